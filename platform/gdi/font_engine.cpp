// The font engine over FreeType and fontconfig: face choice with the table
// of substitutes for old face names, per-size instances with cached
// advances and glyphs. Callers hold fontLock().
#include "platform/gdi/font_engine.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

namespace platform::gdi {

std::recursive_mutex& fontLock() {
    static std::recursive_mutex m;
    return m;
}

namespace {

FT_Library library() {
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        FT_Init_FreeType(&l);
        return l;
    }();
    return lib;
}

int roundPixels(double v) {
    return int(std::lround(v));
}

bool equalNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

enum class Kind : uint8_t { Sans, Serif, Mono, Symbol, Dingbats };

struct Substitute {
    const char* name;
    Kind kind;
};

// Faces that old presentations and dialogs name, and what stands in for them.
constexpr Substitute kSubstitutes[] = {
    {"Arial", Kind::Sans},
    {"Helv", Kind::Sans},
    {"Helvetica", Kind::Sans},
    {"MS Sans Serif", Kind::Sans},
    {"Microsoft Sans Serif", Kind::Sans},
    {"MS Shell Dlg", Kind::Sans},
    {"MS Shell Dlg 2", Kind::Sans},
    {"Swiss", Kind::Sans},
    {"System", Kind::Sans},
    {"Small Fonts", Kind::Sans},
    {"Tahoma", Kind::Sans},
    {"Verdana", Kind::Sans},
    {"Arial Narrow", Kind::Sans},
    {"Univers", Kind::Sans},
    {"Times New Roman", Kind::Serif},
    {"Tms Rmn", Kind::Serif},
    {"Times", Kind::Serif},
    {"Roman", Kind::Serif},
    {"MS Serif", Kind::Serif},
    {"Georgia", Kind::Serif},
    {"Book Antiqua", Kind::Serif},
    {"Garamond", Kind::Serif},
    {"Courier New", Kind::Mono},
    {"Courier", Kind::Mono},
    {"Modern", Kind::Mono},
    {"Fixedsys", Kind::Mono},
    {"Terminal", Kind::Mono},
    {"Lucida Console", Kind::Mono},
    {"Symbol", Kind::Symbol},
    {"Wingdings", Kind::Dingbats},
    {"Monotype Sorts", Kind::Dingbats},
    {"Zapf Dingbats", Kind::Dingbats},
};

const std::vector<const char*>& targetsFor(Kind k) {
    static const std::vector<const char*> sans{"Liberation Sans", "DejaVu Sans"};
    static const std::vector<const char*> serif{"Liberation Serif", "DejaVu Serif"};
    static const std::vector<const char*> mono{"Liberation Mono", "DejaVu Sans Mono"};
    static const std::vector<const char*> symbol{"DejaVu Sans", "Liberation Sans"};
    switch (k) {
    case Kind::Serif:
        return serif;
    case Kind::Mono:
        return mono;
    case Kind::Symbol:
    case Kind::Dingbats:
        return symbol;
    case Kind::Sans:
        break;
    }
    return sans;
}

BYTE pitchFamilyFor(Kind k) {
    switch (k) {
    case Kind::Serif:
        return VARIABLE_PITCH | FF_ROMAN;
    case Kind::Mono:
        return FIXED_PITCH | FF_MODERN;
    case Kind::Symbol:
    case Kind::Dingbats:
        return VARIABLE_PITCH | FF_DECORATIVE;
    case Kind::Sans:
        break;
    }
    return VARIABLE_PITCH | FF_SWISS;
}

const Substitute* findSubstitute(std::string_view face) {
    for (const Substitute& s : kSubstitutes)
        if (equalNoCase(face, s.name))
            return &s;
    return nullptr;
}

// The installed file of a family, or nothing when fontconfig would only
// answer with another family.
bool matchFamily(std::string_view family, int weight, bool italic, FaceChoice& out) {
    FcPattern* pat = FcPatternCreate();
    std::string fam(family);
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(fam.c_str()));
    FcPatternAddInteger(pat, FC_WEIGHT, FcWeightFromOpenType(std::clamp(weight, 1, 1000)));
    FcPatternAddInteger(pat, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult res = FcResultNoMatch;
    FcPattern* m = FcFontMatch(nullptr, pat, &res);
    FcPatternDestroy(pat);
    if (!m)
        return false;
    bool same = false;
    FcChar8* name = nullptr;
    std::string first;
    for (int i = 0; FcPatternGetString(m, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
        if (i == 0)
            first = reinterpret_cast<const char*>(name);
        if (equalNoCase(reinterpret_cast<const char*>(name), family))
            same = true;
    }
    FcChar8* file = nullptr;
    if (same && FcPatternGetString(m, FC_FILE, 0, &file) == FcResultMatch) {
        out.file = reinterpret_cast<const char*>(file);
        int index = 0, w = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN, spacing = FC_PROPORTIONAL;
        FcPatternGetInteger(m, FC_INDEX, 0, &index);
        FcPatternGetInteger(m, FC_WEIGHT, 0, &w);
        FcPatternGetInteger(m, FC_SLANT, 0, &slant);
        FcPatternGetInteger(m, FC_SPACING, 0, &spacing);
        out.index = index;
        out.realFamily = first;
        out.synthBold = weight >= FW_SEMIBOLD && w < FC_WEIGHT_DEMIBOLD;
        out.synthItalic = italic && slant == FC_SLANT_ROMAN;
        if (spacing == FC_MONO)
            out.pitchAndFamily = FIXED_PITCH | FF_MODERN;
        else if (first.find("Serif") != std::string::npos &&
                 first.find("Sans") == std::string::npos)
            out.pitchAndFamily = VARIABLE_PITCH | FF_ROMAN;
        else
            out.pitchAndFamily = VARIABLE_PITCH | FF_SWISS;
    }
    FcPatternDestroy(m);
    return same && !out.file.empty();
}

bool chooseKind(Kind kind, int weight, bool italic, FaceChoice& out) {
    for (const char* target : targetsFor(kind))
        if (matchFamily(target, weight, italic, out)) {
            out.pitchAndFamily = pitchFamilyFor(kind);
            return true;
        }
    return false;
}

Kind kindForPitchFamily(BYTE pf) {
    switch (pf & 0xF0) {
    case FF_ROMAN:
        return Kind::Serif;
    case FF_MODERN:
        return Kind::Mono;
    default:
        break;
    }
    return (pf & 0x03) == FIXED_PITCH ? Kind::Mono : Kind::Sans;
}

// Units per em and the cell of a file, read once.
struct Design {
    int upem = 2048;
    int winAscent = 1854;
    int winDescent = 434;
    int avgWidth = 1000;
};

Design& designOf(const FaceChoice& c) {
    static std::map<std::pair<std::string, int>, Design> cache;
    auto key = std::make_pair(c.file, c.index);
    auto it = cache.find(key);
    if (it != cache.end())
        return it->second;
    Design d;
    FT_Face face = nullptr;
    if (FT_New_Face(library(), c.file.c_str(), c.index, &face) == 0) {
        d.upem = face->units_per_EM ? face->units_per_EM : 2048;
        auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        if (os2 && os2->usWinAscent + os2->usWinDescent > 0) {
            d.winAscent = os2->usWinAscent;
            d.winDescent = os2->usWinDescent;
            d.avgWidth = os2->xAvgCharWidth;
        } else {
            d.winAscent = face->ascender;
            d.winDescent = -face->descender;
            d.avgWidth = d.upem / 2;
        }
        FT_Done_Face(face);
    }
    return cache.emplace(key, d).first->second;
}

// A scalable face that has `ch`, preferring the sans-serif family; cached
// per character. Empty when no installed face has it.
const FaceChoice& fallbackFace(char32_t ch) {
    static std::unordered_map<char32_t, FaceChoice> cache;
    auto it = cache.find(ch);
    if (it != cache.end())
        return it->second;
    FaceChoice c;
    FcPattern* pat = FcPatternCreate();
    FcCharSet* set = FcCharSetCreate();
    FcCharSetAddChar(set, FcChar32(ch));
    FcPatternAddCharSet(pat, FC_CHARSET, set);
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
    FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult res = FcResultNoMatch;
    FcPattern* m = FcFontMatch(nullptr, pat, &res);
    FcPatternDestroy(pat);
    FcCharSetDestroy(set);
    FcCharSet* has = nullptr;
    FcChar8* file = nullptr;
    if (m && FcPatternGetCharSet(m, FC_CHARSET, 0, &has) == FcResultMatch &&
        FcCharSetHasChar(has, FcChar32(ch)) &&
        FcPatternGetString(m, FC_FILE, 0, &file) == FcResultMatch) {
        c.file = reinterpret_cast<const char*>(file);
        FcPatternGetInteger(m, FC_INDEX, 0, &c.index);
        FcChar8* fam = nullptr;
        if (FcPatternGetString(m, FC_FAMILY, 0, &fam) == FcResultMatch)
            c.family = c.realFamily = reinterpret_cast<const char*>(fam);
    }
    if (m)
        FcPatternDestroy(m);
    return cache.emplace(ch, c).first->second;
}

} // namespace

std::string substituteFace(std::string_view face) {
    const Substitute* s = findSubstitute(face);
    return s ? targetsFor(s->kind).front() : std::string();
}

FaceChoice chooseFace(std::string_view face, int weight, bool italic, BYTE pitchAndFamily,
                      BYTE charSet) {
    static std::map<std::string, FaceChoice> cache;
    if (weight == FW_DONTCARE)
        weight = FW_NORMAL;
    std::string key = std::string(face) + '\0' + std::to_string(weight) + '\0' +
                      std::to_string(italic) + '\0' + std::to_string(pitchAndFamily) + '\0' +
                      std::to_string(charSet);
    for (char& ch : key)
        ch = char(std::tolower(static_cast<unsigned char>(ch)));
    auto it = cache.find(key);
    if (it != cache.end())
        return it->second;

    FaceChoice c;
    bool found = false;
    if (const Substitute* s = findSubstitute(face)) {
        found = chooseKind(s->kind, weight, italic, c);
        if (found) {
            c.family = s->name;
            if (s->kind == Kind::Symbol)
                c.symbols = SymbolMap::Symbol;
            else if (s->kind == Kind::Dingbats)
                c.symbols = SymbolMap::Wingdings;
        }
    }
    if (!found && !face.empty() && matchFamily(face, weight, italic, c)) {
        found = true;
        c.family = c.realFamily;
    }
    if (!found) {
        found = chooseKind(kindForPitchFamily(pitchAndFamily), weight, italic, c);
        c.family = c.realFamily;
    }
    if (!found)
        return c; // no scalable font at all
    c.charSet = charSet == DEFAULT_CHARSET ? BYTE(ANSI_CHARSET) : charSet;
    if (c.symbols != SymbolMap::None)
        c.charSet = SYMBOL_CHARSET;
    return cache.emplace(key, c).first->second;
}

const std::vector<FamilyEntry>& enumerableFamilies() {
    static std::vector<FamilyEntry> list = [] {
        std::map<std::string, FamilyEntry> byName;
        FcPattern* pat = FcPatternCreate();
        FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
        FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, FC_SPACING, FC_WEIGHT, FC_SLANT, nullptr);
        FcFontSet* set = FcFontList(nullptr, pat, os);
        FcObjectSetDestroy(os);
        FcPatternDestroy(pat);
        for (int i = 0; set && i < set->nfont; ++i) {
            FcChar8* fam = nullptr;
            if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &fam) != FcResultMatch)
                continue;
            std::string name = reinterpret_cast<const char*>(fam);
            if (name.empty() || name.size() >= size_t(LF_FACESIZE))
                continue;
            int spacing = FC_PROPORTIONAL, w = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
            FcPatternGetInteger(set->fonts[i], FC_SPACING, 0, &spacing);
            FcPatternGetInteger(set->fonts[i], FC_WEIGHT, 0, &w);
            FcPatternGetInteger(set->fonts[i], FC_SLANT, 0, &slant);
            FamilyEntry& e = byName[name];
            e.name = name;
            if (spacing == FC_MONO)
                e.pitchAndFamily = FIXED_PITCH | FF_MODERN;
            else if (name.find("Serif") != std::string::npos &&
                     name.find("Sans") == std::string::npos)
                e.pitchAndFamily = VARIABLE_PITCH | FF_ROMAN;
            else
                e.pitchAndFamily = VARIABLE_PITCH | FF_SWISS;
            e.charSet = ANSI_CHARSET;
            e.hasBold = e.hasBold || w >= FC_WEIGHT_DEMIBOLD;
            e.hasItalic = e.hasItalic || slant != FC_SLANT_ROMAN;
        }
        if (set)
            FcFontSetDestroy(set);
        for (const Substitute& s : kSubstitutes) {
            FaceChoice c;
            if (byName.count(s.name) || !chooseKind(s.kind, FW_NORMAL, false, c))
                continue;
            FamilyEntry e{s.name, pitchFamilyFor(s.kind),
                          BYTE(s.kind == Kind::Symbol || s.kind == Kind::Dingbats ? SYMBOL_CHARSET
                                                                                  : ANSI_CHARSET),
                          true, true};
            byName[s.name] = e;
        }
        std::vector<FamilyEntry> out;
        for (auto& [name, e] : byName)
            out.push_back(e);
        return out;
    }();
    return list;
}

double emSizeForHeight(const FaceChoice& choice, double deviceHeight, int dpiY) {
    if (deviceHeight == 0)
        return 12.0 * dpiY / 72.0;
    if (deviceHeight < 0)
        return std::max(1.0, -deviceHeight);
    const Design& d = designOf(choice);
    return std::max(1.0, deviceHeight * d.upem / double(d.winAscent + d.winDescent));
}

double averageWidthPerEm(const FaceChoice& choice) {
    const Design& d = designOf(choice);
    return double(d.avgWidth) / d.upem;
}

// ---- Instances ----

FontInstance::FontInstance(void* face, std::shared_ptr<const std::vector<uint8_t>> file,
                           const FaceChoice& choice, double ppem, double xScale)
    : m_face(face), m_file(std::move(file)), m_choice(choice), m_ppem(ppem), m_xScale(xScale) {
    auto* f = static_cast<FT_Face>(m_face);
    FT_Set_Char_Size(f, 0, FT_F26Dot6(std::lround(ppem * 64)), 72, 72);
    const Design& d = designOf(choice);
    double s = ppem / d.upem;
    DeviceMetrics& m = m_metrics;
    m.ascent = roundPixels(d.winAscent * s);
    m.descent = roundPixels(d.winDescent * s);
    m.height = m.ascent + m.descent;
    m.internalLeading = std::max(0, m.height - roundPixels(ppem));
    auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(f, FT_SFNT_HHEA));
    if (hhea) {
        int gap =
            hhea->Line_Gap - ((d.winAscent + d.winDescent) - (hhea->Ascender - hhea->Descender));
        m.externalLeading = std::max(0, roundPixels(gap * s));
        m.maxCharWidth = roundPixels(hhea->advance_Width_Max * s * xScale);
    }
    m.aveCharWidth = std::max(1, roundPixels(d.avgWidth * s * xScale));
    m.underlinePosition = std::max(1, roundPixels(-f->underline_position * s));
    m.underlineThickness = std::max(1, roundPixels(f->underline_thickness * s));
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2));
    if (os2 && os2->yStrikeoutSize > 0) {
        m.strikeoutPosition = roundPixels(os2->yStrikeoutPosition * s);
        m.strikeoutThickness = std::max(1, roundPixels(os2->yStrikeoutSize * s));
    } else {
        m.strikeoutPosition = roundPixels(m.ascent / 3.0);
        m.strikeoutThickness = m.underlineThickness;
    }
    for (int i = 0; i < 128; ++i)
        m_asciiAdvance[i] = -1;
}

FontInstance::~FontInstance() {
    FT_Done_Face(static_cast<FT_Face>(m_face));
}

bool FontInstance::fixedPitch() const {
    return FT_IS_FIXED_WIDTH(static_cast<FT_Face>(m_face));
}

bool FontInstance::hasKerning() const {
    return FT_HAS_KERNING(static_cast<FT_Face>(m_face));
}

FontInstance* FontInstance::drawing(char32_t ch) {
    if (ch < 0x80 || glyphIndex(ch) != 0)
        return this;
    const FaceChoice& fb = fallbackFace(ch);
    if (!fb.valid() || (fb.file == m_choice.file && fb.index == m_choice.index))
        return nullptr;
    std::string key = fb.file + '#' + std::to_string(fb.index);
    auto it = m_fallbacks.find(key);
    if (it == m_fallbacks.end()) {
        // The fallback file is a regular style: slant and embolden it as the
        // primary face is.
        auto* f = static_cast<FT_Face>(m_face);
        FaceChoice styled = fb;
        styled.synthBold = m_choice.synthBold || (f->style_flags & FT_STYLE_FLAG_BOLD);
        styled.synthItalic = m_choice.synthItalic || (f->style_flags & FT_STYLE_FLAG_ITALIC);
        it = m_fallbacks.emplace(key, fontInstance(styled, m_ppem, m_xScale)).first;
    }
    return it->second.get();
}

unsigned FontInstance::glyphIndex(char32_t ch) {
    return FT_Get_Char_Index(static_cast<FT_Face>(m_face), FT_ULong(ch));
}

int FontInstance::advance(char32_t ch) {
    if (ch < 128 && m_asciiAdvance[ch] >= 0)
        return m_asciiAdvance[ch];
    if (ch >= 128) {
        auto it = m_advances.find(ch);
        if (it != m_advances.end())
            return it->second;
    }
    FontInstance* owner = drawing(ch);
    if (owner && owner != this) {
        int v = owner->advance(ch);
        m_advances.emplace(ch, v);
        return v;
    }
    FT_Fixed adv = 0;
    FT_Get_Advance(static_cast<FT_Face>(m_face), glyphIndex(ch), FT_LOAD_NO_HINTING, &adv);
    double px = adv / 65536.0 * m_xScale;
    if (m_choice.synthBold)
        px += m_ppem / 32.0;
    int v = std::max(0, roundPixels(px));
    if (ch < 128)
        m_asciiAdvance[ch] = v;
    else
        m_advances.emplace(ch, v);
    return v;
}

void FontInstance::abc(char32_t ch, int& a, int& b, int& c) {
    FontInstance* owner = drawing(ch);
    if (owner && owner != this) {
        owner->abc(ch, a, b, c);
        return;
    }
    int adv = advance(ch);
    auto* f = static_cast<FT_Face>(m_face);
    FT_Set_Transform(f, nullptr, nullptr);
    a = 0;
    b = std::max(1, adv);
    if (FT_Load_Glyph(f, glyphIndex(ch), FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0 &&
        f->glyph->format == FT_GLYPH_FORMAT_OUTLINE && f->glyph->outline.n_points > 0) {
        FT_BBox box;
        FT_Outline_Get_CBox(&f->glyph->outline, &box);
        double x0 = box.xMin / 64.0 * m_xScale, x1 = box.xMax / 64.0 * m_xScale;
        a = int(std::floor(x0));
        b = std::max(1, int(std::ceil(x1)) - a);
    }
    c = adv - a - int(b);
}

int FontInstance::kerning(char32_t first, char32_t second) {
    auto* f = static_cast<FT_Face>(m_face);
    if (!FT_HAS_KERNING(f))
        return 0;
    FT_Vector k{0, 0};
    if (FT_Get_Kerning(f, glyphIndex(first), glyphIndex(second), FT_KERNING_UNSCALED, &k) != 0)
        return 0;
    return roundPixels(k.x * m_ppem / f->units_per_EM * m_xScale);
}

const GlyphImage* FontInstance::glyph(char32_t ch, int angle, bool aliased) {
    FontInstance* owner = drawing(ch);
    if (owner && owner != this)
        return owner->glyph(ch, angle, aliased);
    angle = ((angle % 3600) + 3600) % 3600;
    unsigned gi = glyphIndex(ch);
    uint64_t key = uint64_t(gi) | uint64_t(angle) << 32 | uint64_t(aliased) << 48;
    auto it = m_glyphs.find(key);
    if (it != m_glyphs.end())
        return it->second.get();

    auto* f = static_cast<FT_Face>(m_face);
    double a = angle * M_PI / 1800.0;
    double cs = std::cos(a), sn = std::sin(a);
    double shear = m_choice.synthItalic ? 0.2 : 0.0;
    // Rotation after the horizontal scale and slant: [cs -sn; sn cs] * [x sh; 0 1].
    FT_Matrix mat;
    mat.xx = FT_Fixed(std::lround(cs * m_xScale * 65536));
    mat.xy = FT_Fixed(std::lround((cs * shear - sn) * 65536));
    mat.yx = FT_Fixed(std::lround(sn * m_xScale * 65536));
    mat.yy = FT_Fixed(std::lround((sn * shear + cs) * 65536));
    FT_Set_Transform(f, &mat, nullptr);
    auto img = std::make_unique<GlyphImage>();
    FT_Int32 flags = FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP;
    if (FT_Load_Glyph(f, gi, flags) == 0 && f->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
        if (m_choice.synthBold)
            FT_Outline_Embolden(&f->glyph->outline, FT_Pos(std::lround(m_ppem / 32.0 * 64)));
        if (FT_Render_Glyph(f->glyph, aliased ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) == 0) {
            const FT_Bitmap& bm = f->glyph->bitmap;
            img->left = f->glyph->bitmap_left;
            img->top = f->glyph->bitmap_top;
            img->width = int(bm.width);
            img->height = int(bm.rows);
            img->coverage.resize(size_t(img->width) * img->height);
            for (int y = 0; y < img->height; ++y) {
                const unsigned char* row = bm.buffer + ptrdiff_t(y) * bm.pitch;
                uint8_t* out = img->coverage.data() + size_t(y) * img->width;
                for (int x = 0; x < img->width; ++x)
                    out[x] = bm.pixel_mode == FT_PIXEL_MODE_MONO
                                 ? ((row[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0)
                                 : row[x];
            }
        }
    }
    FT_Set_Transform(f, nullptr, nullptr);
    // Text turned through many angles must not grow the cache without end.
    if (m_glyphs.size() >= 4096)
        m_glyphs.clear();
    return m_glyphs.emplace(key, std::move(img)).first->second.get();
}

std::shared_ptr<FontInstance> fontInstance(const FaceChoice& choice, double ppem, double xScale) {
    struct Key {
        std::string file;
        int index;
        long ppem64;
        long xScale1024;
        bool bold, italic;
        auto operator<=>(const Key&) const = default;
    };
    struct Slot {
        std::shared_ptr<FontInstance> instance;
        uint64_t lastUse = 0;
    };
    static std::map<Key, Slot> cache;
    static uint64_t clock = 0;
    constexpr size_t kKeep = 64;

    ppem = std::clamp(ppem, 1.0, 4000.0);
    Key key{choice.file,      choice.index,      std::lround(ppem * 64), std::lround(xScale * 1024),
            choice.synthBold, choice.synthItalic};
    auto it = cache.find(key);
    if (it != cache.end()) {
        it->second.lastUse = ++clock;
        return it->second.instance;
    }
    // Faces share one copy of their file in memory: every size of every
    // face opened from disk would otherwise hold a descriptor.
    static std::map<std::string, std::shared_ptr<const std::vector<uint8_t>>> files;
    auto& bytes = files[choice.file];
    if (!bytes) {
        std::FILE* fp = std::fopen(choice.file.c_str(), "rb");
        if (!fp)
            return nullptr;
        auto data = std::make_shared<std::vector<uint8_t>>();
        uint8_t buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0)
            data->insert(data->end(), buf, buf + n);
        std::fclose(fp);
        bytes = std::move(data);
    }
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(library(), bytes->data(), FT_Long(bytes->size()), choice.index, &face) !=
        0)
        return nullptr;
    auto inst = std::make_shared<FontInstance>(face, bytes, choice, key.ppem64 / 64.0, xScale);
    if (cache.size() >= kKeep) {
        // Drop the least recently used instance that no font object holds.
        auto victim = cache.end();
        for (auto i = cache.begin(); i != cache.end(); ++i)
            if (i->second.instance.use_count() == 1 &&
                (victim == cache.end() || i->second.lastUse < victim->second.lastUse))
                victim = i;
        if (victim != cache.end())
            cache.erase(victim);
    }
    cache.emplace(key, Slot{inst, ++clock});
    return inst;
}

} // namespace platform::gdi
