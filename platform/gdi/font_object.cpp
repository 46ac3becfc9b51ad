// Font objects, stock fonts, font enumeration and the measuring calls
// (metrics, widths, ABC widths, extents, kerning pairs).
#include "platform/gdi/font_object.h"

#include "platform/gdi/text_decode.h"
#include "platform/kernel/code_page.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace platform::gdi {

namespace {
// Every Font gets its own number, counted up from 1 for the life of the process. The atomic
// increment means two threads building fonts at once cannot draw the same one. Zero is never
// handed out until the 64-bit counter wraps.
uint64_t nextFontSerial() {
    static std::atomic<uint64_t> next{1};
    return next++;
}
} // namespace

// Copies the caller's LOGFONT and picks a face for it at once, so a Font's choice is fixed before
// any DC uses it. A constructor cannot answer failure: creators test m_choice.valid() afterwards.
Font::Font(const LOGFONTA& log)
    : GdiObject(ObjectKind::Font), m_log(log), m_serial(nextFontSerial()) {
    // The caller's array may be full with no terminator. It is cut here because the next line
    // passes the name on as a C string.
    m_log.lfFaceName[LF_FACESIZE - 1] = '\0';
    m_choice = chooseFace(m_log.lfFaceName, m_log.lfWeight, m_log.lfItalic != 0,
                          m_log.lfPitchAndFamily, m_log.lfCharSet);
}

// Answers the size needed when there is no buffer. Otherwise it copies as many leading bytes as
// fit: a size of 20 yields the first 20 bytes of the LOGFONTA and answers 20. Pens and brushes
// refuse short buffers instead.
int Font::describe(int size, void* out) const {
    if (!out)
        return int(sizeof(LOGFONTA));
    if (size <= 0)
        return 0;
    int n = std::min(size, int(sizeof(LOGFONTA)));
    std::memcpy(out, &m_log, size_t(n));
    return n;
}

// The character extra is kept in logical units, while runs are summed in device units. An extra of
// 3 at a scale of 1.5 is 4.5, which rounds away from zero to 5.
int RealFont::extraDevice() const {
    return int(std::lround(dc->state().charExtra * sx));
}

// Turns the DC's selected font into an engine instance, scales and a baseline angle. It tries the
// DC's own cache first, then the font's last instance, then fontInstance(). On failure `rf` may be
// partly filled, so callers must drop it.
bool realizeFont(HDC hdc, RealFont& rf) {
    DeviceContext* dc = DeviceContext::fromHandle(hdc);
    if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    // If the DC's handle does not lead to a live Font, the stock system font stands in, so text
    // calls still have something to measure.
    Font* font = lookupAs<Font>(dc->state().font);
    if (!font)
        font = lookupAs<Font>(GetStockObject(SYSTEM_FONT));
    if (!font || !font->m_choice.valid()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    rf.dc = dc;
    rf.font = font;
    double scx = dc->scaleX(), scy = dc->scaleY();
    // Only magnitudes are kept for measuring, and the floor keeps the divisions in toLogicalX and
    // toLogicalY away from zero. The signed scales stay in scx and scy for the angle.
    rf.sx = std::max(1e-6, std::fabs(scx));
    rf.sy = std::max(1e-6, std::fabs(scy));
    DeviceContext::RealisedFont& last = dc->m_realised;
    // The cache matches on the signed scales because a flipped axis leaves the size alone but
    // changes the angle. The serial guards against another font at the same address, and the
    // instance test keeps an unfilled entry from matching.
    if (last.fontSerial == font->m_serial && last.scaleX == scx && last.scaleY == scy &&
        last.dpiY == dc->dpiY() && last.instance) {
        rf.instance = last.instance;
        rf.angle = last.angle;
        return true;
    }
    const LOGFONTA& lf = font->m_log;
    // The requested height goes in already scaled to device units but with its sign kept: -16 at a
    // vertical scale of 2 is passed as -32.
    double ppem = emSizeForHeight(font->m_choice, lf.lfHeight * rf.sy, dc->dpiY());
    double xScale = 1.0;
    // A width of zero keeps the face's natural proportions. Otherwise the glyphs are stretched so
    // that the average width meets the request: a width of 10 at scale 1 against a natural 8 gives
    // 1.25. The sign of the width is ignored.
    if (lf.lfWidth != 0) {
        double natural = averageWidthPerEm(font->m_choice) * ppem;
        if (natural > 0)
            xScale = std::clamp(std::fabs(lf.lfWidth * rf.sx) / natural, 0.05, 20.0);
    }
    // Sizes are compared as whole numbers, in 64ths of a pixel and 1024ths of the stretch, so tiny
    // floating-point differences do not cause a new request. A size of 16 becomes 1024 and a
    // stretch of 1.25 becomes 1280.
    long ppem64 = std::lround(std::clamp(ppem, 1.0, 4000.0) * 64);
    long xs1024 = std::lround(xScale * 1024);
    if (!font->m_last || font->m_lastPpem64 != ppem64 || font->m_lastXScale1024 != xs1024) {
        font->m_last = fontInstance(font->m_choice, ppem, xScale);
        font->m_lastPpem64 = ppem64;
        font->m_lastXScale1024 = xs1024;
    }
    rf.instance = font->m_last;
    if (!rf.instance) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    // The baseline starts from the device's +x axis, so text always reads
    // left to right, and turns the way the mapping's axes turn: against the
    // clock on the device unless the mapping flips one axis.
    double e = lf.lfEscapement * M_PI / 1800.0;
    double dx = std::cos(e);
    // Device y grows downwards, hence the minus for a counter-clockwise turn. Exactly one negative
    // scale reverses it; two cancel out. An escapement of 900 gives dy = -1 when unflipped and +1
    // with one axis flipped.
    double dy = -std::sin(e) * ((scx < 0) != (scy < 0) ? -1 : 1);
    rf.angle = int(std::lround(std::atan2(-dy, dx) * 1800.0 / M_PI));
    // atan2 answers from -1800 to 1800 in these units, so the result is folded into 0 to 3599.
    // With one axis flipped, an escapement of 900 comes out as -900 and is stored as 2700.
    rf.angle = ((rf.angle % 3600) + 3600) % 3600;
    // Stored only after everything has succeeded, so a failed call leaves the DC's previous entry
    // as it was.
    last = DeviceContext::RealisedFont{font->m_serial, scx, scy, dc->dpiY(), rf.instance, rf.angle};
    return true;
}

// Converts the instance's device metrics to logical units and takes the style flags from the
// LOGFONT. It needs an `rf` that realizeFont filled successfully, since the instance is used
// unchecked.
void fillTextMetrics(const RealFont& rf, TEXTMETRICA& tm) {
    const DeviceMetrics& m = rf.instance->metrics();
    const LOGFONTA& lf = rf.font->m_log;
    const FaceChoice& c = rf.font->m_choice;
    tm = TEXTMETRICA{};
    tm.tmAscent = rf.toLogicalY(m.ascent);
    tm.tmDescent = rf.toLogicalY(m.descent);
    // The height is the sum of the two rounded parts, so ascent plus descent equals it exactly. At
    // a scale of 1.5, 13 and 4 become 9 and 3, giving 12, whereas 17 converted directly would give
    // 11.
    tm.tmHeight = tm.tmAscent + tm.tmDescent;
    tm.tmInternalLeading = std::max(0, rf.toLogicalY(m.internalLeading));
    tm.tmExternalLeading = rf.toLogicalY(m.externalLeading);
    tm.tmAveCharWidth = rf.toLogicalX(m.aveCharWidth);
    tm.tmMaxCharWidth = rf.toLogicalX(m.maxCharWidth);
    tm.tmWeight = lf.lfWeight == FW_DONTCARE ? FW_NORMAL : lf.lfWeight;
    tm.tmOverhang = 0;
    tm.tmDigitizedAspectX = rf.dc->dpiX();
    tm.tmDigitizedAspectY = rf.dc->dpiY();
    bool symbol = c.symbols != SymbolMap::None;
    tm.tmFirstChar = symbol ? 0x20 : 0x1E;
    tm.tmLastChar = 0xFF;
    tm.tmDefaultChar = 0x1F;
    tm.tmBreakChar = 0x20;
    tm.tmItalic = lf.lfItalic ? 1 : 0;
    tm.tmUnderlined = lf.lfUnderline ? 1 : 0;
    tm.tmStruckOut = lf.lfStrikeOut ? 1 : 0;
    // Only the family in the high four bits is taken from the chosen face. The low four bits are
    // rebuilt from the technology and pitch flags.
    BYTE family = c.pitchAndFamily & 0xF0;
    bool fixed = rf.instance->fixedPitch();
    // TMPF_FIXED_PITCH means the reverse of its name in this field: the bit is set for a
    // variable-pitch font and clear for a fixed one.
    tm.tmPitchAndFamily =
        BYTE(family | TMPF_VECTOR | TMPF_TRUETYPE | (fixed ? 0 : int(TMPF_FIXED_PITCH)));
    // This is the character set of the chosen face, which need not be the one the LOGFONT asked
    // for.
    tm.tmCharSet = c.charSet;
}

namespace {

// Device advances of a run, one per decoded character, with the character
// extra; answers their sum.
long runAdvances(RealFont& rf, const std::vector<TextUnit>& units, std::vector<int>* out) {
    // The extra is rounded once for the whole run, so each character gets the same number of
    // device pixels. The last character gets it too.
    int extra = rf.extraDevice();
    long sum = 0;
    if (out)
        out->resize(units.size());
    for (size_t i = 0; i < units.size(); ++i) {
        int a = rf.instance->advance(units[i].ch) + extra;
        if (out)
            (*out)[i] = a;
        sum += a;
    }
    return sum;
}

// Finds the character behind a code given to the width, ABC and kerning calls, by the same symbol
// map or decoder that text runs use.
char32_t characterOf(const RealFont& rf, UINT code) {
    SymbolMap sm = rf.font->m_choice.symbols;
    // A symbol font maps each byte directly, without the code page. Larger codes have no place in
    // such a map and are decoded as ordinary text.
    if (sm != SymbolMap::None && code < 256)
        return symbolCharacter(sm, BYTE(code));
    char bytes[2];
    std::string_view text;
    // A code above 0xFF is a double-byte character with its lead byte in the high half: 0x8140
    // becomes the bytes 0x81, 0x40. Bits above the low 16 are dropped.
    if (code > 0xFF) {
        bytes[0] = char(code >> 8);
        bytes[1] = char(code);
        text = std::string_view(bytes, 2);
    } else {
        bytes[0] = char(code);
        text = std::string_view(bytes, 1);
    }
    std::vector<TextUnit> u = decodeText(text, SymbolMap::None);
    // Only the first decoded character counts, and an empty result becomes the replacement
    // character.
    return u.empty() ? char32_t(0xFFFD) : u[0].ch;
}

// One entry of a font enumeration: the LOGFONT and NEWTEXTMETRIC of a face
// at a nominal size on `dc`.
struct EnumRecord {
    // Both parts start zeroed, which the bounded string copies in makeEnumRecord rely on: they
    // stop one byte short, and the remaining zero is the terminator.
    ENUMLOGFONTEXA elf{};
    NEWTEXTMETRICEXA ntm{};
};

// Describes one style of a family at a fixed 16 pixels per em, whatever the DC's mapping. Answers
// false when no face or instance can be had, and the caller then skips that style. The caller
// holds fontLock().
bool makeEnumRecord(HDC hdc, const FamilyEntry& fam, bool bold, bool italic, EnumRecord& r) {
    LOGFONTA& lf = r.elf.elfLogFont;
    // A negative height asks for the em size rather than the cell height, which agrees with the 16
    // pixels per em measured below.
    lf.lfHeight = -16;
    lf.lfWeight = bold ? FW_BOLD : FW_NORMAL;
    lf.lfItalic = italic;
    lf.lfCharSet = fam.charSet;
    lf.lfOutPrecision = OUT_STROKE_PRECIS;
    lf.lfClipPrecision = CLIP_STROKE_PRECIS;
    lf.lfQuality = DRAFT_QUALITY;
    lf.lfPitchAndFamily = fam.pitchAndFamily;
    std::strncpy(lf.lfFaceName, fam.name.c_str(), LF_FACESIZE - 1);
    std::string full = fam.name;
    const char* style = "Regular";
    if (bold)
        style = italic ? "Bold Italic" : "Bold";
    else if (italic)
        style = "Italic";
    // The plain style adds nothing to the full name, although its style field still reads
    // "Regular". A family "Foo" gives "Foo" and "Foo Bold Italic".
    if (bold || italic)
        full += std::string(" ") + style;
    std::strncpy(reinterpret_cast<char*>(r.elf.elfFullName), full.c_str(), LF_FULLFACESIZE - 1);
    std::strncpy(reinterpret_cast<char*>(r.elf.elfStyle), style, LF_FACESIZE - 1);
    std::strncpy(reinterpret_cast<char*>(r.elf.elfScript),
                 fam.charSet == SYMBOL_CHARSET ? "Symbol" : "Western", LF_FACESIZE - 1);

    // A temporary Font is enough to run the face choice. It never enters the object table, so it
    // has no handle and goes away on return.
    Font font(lf);
    if (!font.m_choice.valid())
        return false;
    DeviceContext* dc = DeviceContext::fromHandle(hdc);
    int dpiX = dc ? dc->dpiX() : 96, dpiY = dc ? dc->dpiY() : 96;
    double ppem = 16;
    auto inst = fontInstance(font.m_choice, ppem, 1.0);
    if (!inst)
        return false;
    const DeviceMetrics& m = inst->metrics();
    NEWTEXTMETRICA& t = r.ntm.ntmTm;
    t.tmAscent = m.ascent;
    t.tmDescent = m.descent;
    t.tmHeight = m.height;
    t.tmInternalLeading = m.internalLeading;
    t.tmExternalLeading = m.externalLeading;
    t.tmAveCharWidth = m.aveCharWidth;
    t.tmMaxCharWidth = m.maxCharWidth;
    t.tmWeight = lf.lfWeight;
    t.tmDigitizedAspectX = dpiX;
    t.tmDigitizedAspectY = dpiY;
    t.tmFirstChar = 0x20;
    t.tmLastChar = 0xFF;
    t.tmDefaultChar = 0x1F;
    t.tmBreakChar = 0x20;
    t.tmItalic = italic;
    t.tmPitchAndFamily = BYTE((fam.pitchAndFamily & 0xF0) | TMPF_VECTOR | TMPF_TRUETYPE |
                              (inst->fixedPitch() ? 0 : int(TMPF_FIXED_PITCH)));
    t.tmCharSet = fam.charSet;
    t.ntmFlags = (bold ? DWORD(NTM_BOLD) : 0u) | (italic ? DWORD(NTM_ITALIC) : 0u) |
                 (!bold && !italic ? DWORD(NTM_REGULAR) : 0u);
    // The em is reported as 2048 units, so pixel sizes measured at 16 per em are scaled by 2048 /
    // 16: a height of 19 becomes 2432.
    t.ntmSizeEM = 2048;
    t.ntmCellHeight = UINT(m.height * 2048 / 16);
    t.ntmAvgWidth = UINT(m.aveCharWidth * 2048 / 16);
    // The signature names one code page only: bit 31 stands for symbol fonts and bit 0 for Latin
    // 1.
    r.ntm.ntmFontSig.fsCsb[0] = fam.charSet == SYMBOL_CHARSET ? 0x80000000u : 0x00000001u;
    return true;
}

// Compares byte by byte without regard to case, after the lengths have been found equal. The casts
// matter because tolower is undefined for negative values, which bytes above 0x7F would be in a
// signed char.
bool sameFace(const std::string& a, const char* b) {
    if (a.size() != std::strlen(b))
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Calls `proc` for each family (or each style of `family`); answers the
// last callback result, 0 when nothing was reported.
int enumerate(HDC dc, const char* family, BYTE charSet, FONTENUMPROCA proc, LPARAM data) {
    if (!proc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (!DeviceContext::fromHandle(dc)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // Copy what the callbacks need first: a callback may create fonts.
    std::vector<EnumRecord> records;
    {
        // The guard ends with this block, so the callbacks further down run without this function
        // holding the lock.
        std::lock_guard lock(fontLock());
        for (const FamilyEntry& fam : enumerableFamilies()) {
            if (family && *family && !sameFace(fam.name, family))
                continue;
            // DEFAULT_CHARSET acts as a wildcard; any other value must match the family's own
            // character set.
            if (charSet != DEFAULT_CHARSET && charSet != fam.charSet)
                continue;
            // A listing of all families reports only the plain style of each. A named family tries
            // four, with bit 0 of `s` for bold and bit 1 for italic, so 3 is bold italic. Styles
            // the family lacks are skipped.
            int styles = family && *family ? 4 : 1;
            for (int s = 0; s < styles; ++s) {
                bool bold = s & 1, italic = s & 2;
                if ((bold && !fam.hasBold) || (italic && !fam.hasItalic))
                    continue;
                EnumRecord r;
                if (makeEnumRecord(dc, fam, bold, italic, r))
                    records.push_back(r);
            }
        }
    }
    int result = 0;
    for (EnumRecord& r : records) {
        // The extended structures begin with the plain ones, so a callback that knows the extended
        // forms can cast the pointers back. They point into `records` and are good only during the
        // enumeration.
        result = proc(&r.elf.elfLogFont, reinterpret_cast<const TEXTMETRICA*>(&r.ntm),
                      TRUETYPE_FONTTYPE, data);
        if (result == 0)
            break;
    }
    return result;
}

} // namespace

// Builds the font for one stock index, and answers null for an index that is not a font.
HGDIOBJ createStockFont(int index) {
    // Zeroed, so fields a case leaves out have defined values: no weight means FW_DONTCARE, and no
    // character set means ANSI_CHARSET. A positive height asks for a cell height, a negative one
    // for an em size.
    LOGFONTA lf{};
    const char* face = "System";
    switch (index) {
    case SYSTEM_FONT:
    case DEVICE_DEFAULT_FONT:
        lf.lfHeight = 16;
        lf.lfWeight = FW_BOLD;
        lf.lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
        break;
    case ANSI_VAR_FONT:
        lf.lfHeight = 12;
        lf.lfWeight = FW_NORMAL;
        lf.lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
        face = "MS Sans Serif";
        break;
    case DEFAULT_GUI_FONT:
        lf.lfHeight = -11;
        lf.lfWeight = FW_NORMAL;
        lf.lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
        face = "MS Shell Dlg";
        break;
    case ANSI_FIXED_FONT:
        lf.lfHeight = 12;
        lf.lfWeight = FW_NORMAL;
        lf.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
        face = "Courier";
        break;
    case OEM_FIXED_FONT:
        lf.lfHeight = 12;
        lf.lfCharSet = OEM_CHARSET;
        lf.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
        face = "Terminal";
        break;
    case SYSTEM_FIXED_FONT:
        lf.lfHeight = 16;
        lf.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
        face = "Fixedsys";
        break;
    default:
        return nullptr;
    }
    std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    std::lock_guard lock(fontLock());
    auto f = std::make_unique<Font>(lf);
    // Marked before it gets a handle, so DeleteObject leaves it in place from the start.
    f->markStock();
    return addObject(std::move(f));
}

} // namespace platform::gdi

using namespace platform::gdi;

HFONT CreateFontIndirectA(const LOGFONTA* font) {
    if (!font) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::lock_guard lock(fontLock());
    auto f = std::make_unique<Font>(*font);
    // A font without a usable face is refused here, and the unique_ptr frees it, so it never
    // receives a handle.
    if (!f->m_choice.valid()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return static_cast<HFONT>(addObject(std::move(f)));
}

// Packs its arguments into a LOGFONTA and leaves checking and creation to CreateFontIndirectA. The
// flag arguments narrow to bytes because that is how the structure holds them.
HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision,
                  DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily, LPCSTR face) {
    LOGFONTA lf{};
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfEscapement = escapement;
    lf.lfOrientation = orientation;
    lf.lfWeight = weight;
    lf.lfItalic = BYTE(italic);
    lf.lfUnderline = BYTE(underline);
    lf.lfStrikeOut = BYTE(strikeOut);
    lf.lfCharSet = BYTE(charSet);
    lf.lfOutPrecision = BYTE(outPrecision);
    lf.lfClipPrecision = BYTE(clipPrecision);
    lf.lfQuality = BYTE(quality);
    lf.lfPitchAndFamily = BYTE(pitchAndFamily);
    // A null face leaves the name empty. A long one is cut to 31 characters, and the zeroed last
    // byte ends it.
    if (face)
        std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    return CreateFontIndirectA(&lf);
}

int EnumFontFamiliesA(HDC dc, LPCSTR family, FONTENUMPROCA proc, LPARAM data) {
    return enumerate(dc, family, DEFAULT_CHARSET, proc, data);
}

// Of the LOGFONT, only the face name and character set filter the results. An empty name lists the
// families, and a given name lists that family's styles.
int EnumFontFamiliesExA(HDC dc, LOGFONTA* font, FONTENUMPROCA proc, LPARAM data, DWORD) {
    if (!font) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Works on a terminated copy because the name is later measured with strlen, and the caller's
    // array may be full.
    char face[LF_FACESIZE];
    std::memcpy(face, font->lfFaceName, LF_FACESIZE);
    face[LF_FACESIZE - 1] = '\0';
    return enumerate(dc, face, font->lfCharSet, proc, data);
}

int EnumFontsA(HDC dc, LPCSTR face, FONTENUMPROCA proc, LPARAM data) {
    return enumerate(dc, face, DEFAULT_CHARSET, proc, data);
}

int GetTextFaceA(HDC dc, int count, LPSTR face) {
    std::lock_guard lock(fontLock());
    RealFont rf;
    if (!realizeFont(dc, rf))
        return 0;
    // This is the family actually chosen, which can differ from the face name the LOGFONT asked
    // for.
    const std::string& name = rf.font->m_choice.family;
    // The two answers count differently: without a buffer the terminator is included, with one it
    // is not. "Courier" gives 8 for a null buffer, and 3 with "Cou" written for a count of 4.
    if (!face)
        return int(name.size()) + 1;
    if (count <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t n = std::min(name.size(), size_t(count - 1));
    std::memcpy(face, name.data(), n);
    face[n] = '\0';
    return int(n);
}

BOOL GetTextMetricsA(HDC dc, LPTEXTMETRICA metrics) {
    if (!metrics) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard lock(fontLock());
    RealFont rf;
    if (!realizeFont(dc, rf))
        return FALSE;
    fillTextMetrics(rf, *metrics);
    return TRUE;
}

// Measures a run in device units and reports it in logical ones: the whole size, and on request
// the running extents and how many bytes fit. The other extent calls end up here.
BOOL GetTextExtentExPointA(HDC dc, LPCSTR text, int count, int maxExtent, LPINT fit, LPINT dx,
                           LPSIZE size) {
    // A null text is accepted when the count is zero; the size is then zero wide but still one
    // line high.
    if (!size || count < 0 || (!text && count > 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard lock(fontLock());
    RealFont rf;
    if (!realizeFont(dc, rf))
        return FALSE;
    std::vector<TextUnit> units =
        decodeText(std::string_view(text ? text : "", size_t(count)), rf.font->m_choice.symbols);
    std::vector<int> adv;
    long total = runAdvances(rf, units, &adv);
    // Running extents per byte: a double-byte character's trail byte ends
    // where the character does.
    long pos = 0;
    int fitted = 0;
    for (size_t i = 0; i < units.size(); ++i) {
        pos += adv[i];
        // The running sum is converted, not each advance, so rounding errors do not pile up. Three
        // advances of 5 at a scale of 2 give 3, 5 and 8; rounded one by one they would end at 9.
        int logical = rf.toLogicalX(double(pos));
        // The fit is counted in bytes and moves by whole characters, so it never splits a
        // double-byte one. A negative limit leaves it at 0.
        if (fit && maxExtent >= 0 && logical <= maxExtent)
            fitted = units[i].byte + units[i].bytes;
        if (dx)
            for (int b = 0; b < units[i].bytes; ++b)
                dx[units[i].byte + b] = logical;
    }
    if (fit)
        *fit = fitted;
    size->cx = rf.toLogicalX(double(total));
    size->cy = rf.toLogicalY(rf.instance->metrics().height);
    return TRUE;
}

// No fit or running extents are wanted, so the limit of -1 has no effect.
BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int count, LPSIZE size) {
    return GetTextExtentExPointA(dc, text, count, -1, nullptr, nullptr, size);
}

BOOL GetTextExtentPointA(HDC dc, LPCSTR text, int count, LPSIZE size) {
    return GetTextExtentPoint32A(dc, text, count, size);
}

BOOL GetCharWidth32A(HDC dc, UINT first, UINT last, LPINT widths) {
    // The range includes both ends, so the limit allows 65536 codes at most. `widths` must have
    // room for last - first + 1 values.
    if (!widths || last < first || last - first > 0xFFFF) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard lock(fontLock());
    RealFont rf;
    if (!realizeFont(dc, rf))
        return FALSE;
    for (UINT c = first; c <= last; ++c)
        widths[c - first] = rf.toLogicalX(rf.instance->advance(characterOf(rf, c)));
    return TRUE;
}

BOOL GetCharWidthA(HDC dc, UINT first, UINT last, LPINT widths) {
    return GetCharWidth32A(dc, first, last, widths);
}

BOOL GetCharABCWidthsA(HDC dc, UINT first, UINT last, LPABC widths) {
    if (!widths || last < first || last - first > 0xFFFF) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard lock(fontLock());
    RealFont rf;
    if (!realizeFont(dc, rf))
        return FALSE;
    for (UINT c = first; c <= last; ++c) {
        int a, b, cc;
        rf.instance->abc(characterOf(rf, c), a, b, cc);
        // Converted as positions so that A + B + C stays the width.
        int la = rf.toLogicalX(a), lab = rf.toLogicalX(a + b), labc = rf.toLogicalX(a + b + cc);
        // At a scale of 2, parts of 1, 5 and 1 give positions 1, 3 and 4, so A, B and C are 1, 2
        // and 1. Rounded separately they would add up to 5. B is unsigned, so a negative
        // difference is held at 0 instead of wrapping.
        widths[c - first] = ABC{la, UINT(std::max(0, lab - la)), labc - lab};
    }
    return TRUE;
}

// With no buffer it answers how many pairs there are; otherwise it copies at most `count` and
// answers how many it wrote. Both calls build the same filtered list, so the counts agree while
// the DC is unchanged.
DWORD GetKerningPairsA(HDC dc, DWORD count, LPKERNINGPAIR pairs) {
    std::lock_guard lock(fontLock());
    RealFont rf;
    if (!realizeFont(dc, rf))
        return 0;
    if (!rf.instance->hasKerning())
        return 0;
    // Pairs between the single-byte characters of the code page (or the
    // symbol font's bytes), ascending by first + 256 * second: callers
    // search the table by halving on that key.
    std::vector<char32_t> chars(256);
    // Control codes are stored as 0, which the usable() test below treats as no character.
    for (UINT c = 0; c < 256; ++c)
        chars[c] = c < 0x20 ? 0 : characterOf(rf, c);
    UINT cp = platform::processCodePage();
    // Leaves out bytes that stand for no character by themselves: those that do not decode, and
    // the lead bytes of a double-byte code page.
    auto usable = [&](UINT c) {
        return chars[c] && chars[c] != 0xFFFD && !platform::isLeadByte(cp, BYTE(c));
    };
    std::vector<KERNINGPAIR> found;
    // The second character drives the outer loop because it weighs most in the key, so the list
    // comes out sorted without a sort. The pair 0x41, 0x56 has the key 0x5641.
    for (UINT second = 0x20; second < 256; ++second) {
        if (!usable(second))
            continue;
        for (UINT first = 0x20; first < 256; ++first) {
            if (!usable(first))
                continue;
            int k = rf.instance->kerning(chars[first], chars[second]);
            if (k != 0)
                found.push_back(
                    KERNINGPAIR{WORD(first), WORD(second), int(std::lround(k / rf.sx))});
        }
    }
    // A small device amount can vanish in logical units: 1 at a scale of 4 rounds to 0. Such pairs
    // are dropped before counting.
    std::erase_if(found, [](const KERNINGPAIR& p) { return p.iKernAmount == 0; });
    if (!pairs)
        return DWORD(found.size());
    DWORD n = std::min<DWORD>(count, DWORD(found.size()));
    std::copy_n(found.begin(), n, pairs);
    return n;
}
