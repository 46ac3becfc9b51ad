// Font objects and face choice: the substitutes for old face names, the
// fallback by pitch and family, styles, GetObject and GetTextFace, stock
// fonts, symbol fonts and enumeration.
#include "platform/gdi/font_engine.h"
#include "platform/gdi/text_test_fixture.h"

#include <map>
#include <vector>

using gditest::Canvas;
using texttest::SelectedFont;

namespace {

TEST(FontMatch, OldFaceNamesUseTheirSubstitutes) {
    struct Case {
        const char* face;
        const char* family; // the installed family drawn
    } cases[] = {
        {"Helv", "Liberation Sans"},        {"Helvetica", "Liberation Sans"},
        {"Arial", "Liberation Sans"},       {"ms sans serif", "Liberation Sans"},
        {"System", "Liberation Sans"},      {"Swiss", "Liberation Sans"},
        {"Tms Rmn", "Liberation Serif"},    {"Times New Roman", "Liberation Serif"},
        {"Roman", "Liberation Serif"},      {"Courier", "Liberation Mono"},
        {"Courier New", "Liberation Mono"}, {"Modern", "Liberation Mono"},
        {"Symbol", "DejaVu Sans"},          {"Wingdings", "DejaVu Sans"},
        {"DejaVu Serif", "DejaVu Serif"},   {"Liberation Sans", "Liberation Sans"},
    };
    Canvas c(8, 8);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.face);
        std::lock_guard lock(platform::gdi::fontLock());
        platform::gdi::FaceChoice ch = platform::gdi::chooseFace(k.face, FW_NORMAL, false, 0, 0);
        EXPECT_EQ(ch.realFamily, k.family);
        // The name a caller asked for is the face it reads back.
        SelectedFont f(c.dc(), -12, k.face);
        char face[LF_FACESIZE] = {};
        ASSERT_GT(GetTextFaceA(c.dc(), LF_FACESIZE, face), 0);
        EXPECT_STRCASEEQ(face, k.face);
    }
}

TEST(FontMatch, UnknownFacesFallBackByPitchAndFamily) {
    struct Case {
        BYTE pitchAndFamily;
        const char* family;
    } cases[] = {
        {VARIABLE_PITCH | FF_ROMAN, "Liberation Serif"},
        {VARIABLE_PITCH | FF_SWISS, "Liberation Sans"},
        {FIXED_PITCH | FF_MODERN, "Liberation Mono"},
        {FIXED_PITCH, "Liberation Mono"},
        {DEFAULT_PITCH | FF_DONTCARE, "Liberation Sans"},
    };
    Canvas c(8, 8);
    for (const Case& k : cases) {
        SCOPED_TRACE(int(k.pitchAndFamily));
        HFONT f = CreateFontA(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0,
                              k.pitchAndFamily, "No Such Face 1994");
        ASSERT_NE(f, nullptr);
        HGDIOBJ old = SelectObject(c.dc(), f);
        char face[LF_FACESIZE] = {};
        GetTextFaceA(c.dc(), LF_FACESIZE, face);
        EXPECT_STREQ(face, k.family);
        TEXTMETRICA tm{};
        GetTextMetricsA(c.dc(), &tm);
        EXPECT_EQ(tm.tmPitchAndFamily & 0xF0, k.pitchAndFamily & 0xF0 ? k.pitchAndFamily & 0xF0
                                              : (k.pitchAndFamily & 3) == FIXED_PITCH ? FF_MODERN
                                                                                      : FF_SWISS);
        // TMPF_FIXED_PITCH clear means fixed pitch.
        EXPECT_EQ((tm.tmPitchAndFamily & TMPF_FIXED_PITCH) == 0,
                  std::string(k.family) == "Liberation Mono");
        SelectObject(c.dc(), old);
        DeleteObject(f);
    }
}

TEST(FontMatch, StylesPickTheMatchingFiles) {
    struct Case {
        int weight;
        bool italic;
        const char* fileEnd;
    } cases[] = {
        {FW_NORMAL, false, "LiberationSans-Regular.ttf"},
        {FW_BOLD, false, "LiberationSans-Bold.ttf"},
        {FW_NORMAL, true, "LiberationSans-Italic.ttf"},
        {FW_HEAVY, true, "LiberationSans-BoldItalic.ttf"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.fileEnd);
        std::lock_guard lock(platform::gdi::fontLock());
        auto ch = platform::gdi::chooseFace("Arial", k.weight, k.italic, 0, 0);
        ASSERT_GE(ch.file.size(), std::strlen(k.fileEnd));
        EXPECT_EQ(ch.file.substr(ch.file.size() - std::strlen(k.fileEnd)), k.fileEnd);
        EXPECT_FALSE(ch.synthBold);
        EXPECT_FALSE(ch.synthItalic);
    }
    // Bold text is wider than regular text of the same face.
    Canvas c(8, 8);
    SIZE regular{}, bold{};
    {
        SelectedFont f(c.dc(), -20, "Arial");
        GetTextExtentPoint32A(c.dc(), "Boldness", 8, &regular);
    }
    {
        SelectedFont f(c.dc(), -20, "Arial", FW_BOLD);
        GetTextExtentPoint32A(c.dc(), "Boldness", 8, &bold);
        TEXTMETRICA tm{};
        GetTextMetricsA(c.dc(), &tm);
        EXPECT_EQ(tm.tmWeight, FW_BOLD);
    }
    EXPECT_GT(bold.cx, regular.cx);
}

TEST(FontMatch, FontObjectsDescribeTheirLogfont) {
    LOGFONTA lf{};
    lf.lfHeight = -27;
    lf.lfWidth = 9;
    lf.lfEscapement = 450;
    lf.lfOrientation = 450;
    lf.lfWeight = FW_BOLD;
    lf.lfItalic = 1;
    lf.lfUnderline = 1;
    lf.lfCharSet = ANSI_CHARSET;
    lf.lfPitchAndFamily = VARIABLE_PITCH | FF_ROMAN;
    std::strcpy(lf.lfFaceName, "Tms Rmn");
    HFONT f = CreateFontIndirectA(&lf);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(GetObjectType(f), DWORD(OBJ_FONT));
    EXPECT_EQ(GetObjectA(f, 0, nullptr), int(sizeof(LOGFONTA)));
    LOGFONTA back{};
    ASSERT_EQ(GetObjectA(f, sizeof back, &back), int(sizeof back));
    EXPECT_EQ(std::memcmp(&back, &lf, sizeof lf), 0);

    // lfWidth sets the average character width.
    Canvas c(8, 8);
    HGDIOBJ old = SelectObject(c.dc(), f);
    TEXTMETRICA tm{};
    GetTextMetricsA(c.dc(), &tm);
    EXPECT_NEAR(tm.tmAveCharWidth, 9, 1);
    EXPECT_EQ(tm.tmItalic, 1);
    EXPECT_EQ(tm.tmUnderlined, 1);
    SelectObject(c.dc(), old);
    EXPECT_TRUE(DeleteObject(f));
    EXPECT_EQ(GetObjectType(f), 0u);
    EXPECT_EQ(CreateFontIndirectA(nullptr), nullptr);
}

TEST(FontMatch, StockFontsAreFontsThatMeasure) {
    Canvas c(8, 8);
    for (int index : {SYSTEM_FONT, ANSI_VAR_FONT, ANSI_FIXED_FONT, OEM_FIXED_FONT,
                      SYSTEM_FIXED_FONT, DEFAULT_GUI_FONT, DEVICE_DEFAULT_FONT}) {
        SCOPED_TRACE(index);
        HGDIOBJ f = GetStockObject(index);
        ASSERT_EQ(GetObjectType(f), DWORD(OBJ_FONT));
        EXPECT_TRUE(DeleteObject(f)); // stock objects survive
        EXPECT_EQ(GetObjectType(f), DWORD(OBJ_FONT));
        HGDIOBJ old = SelectObject(c.dc(), f);
        TEXTMETRICA tm{};
        ASSERT_TRUE(GetTextMetricsA(c.dc(), &tm));
        EXPECT_GT(tm.tmHeight, 8);
        SelectObject(c.dc(), old);
    }
    // A fresh DC holds the system font.
    EXPECT_EQ(GetCurrentObject(c.dc(), OBJ_FONT), GetStockObject(SYSTEM_FONT));
}

TEST(FontMatch, SymbolFontsMapTheirBytes) {
    Canvas c(8, 8);
    HFONT sym = CreateFontA(-20, 0, 0, 0, FW_NORMAL, 0, 0, 0, SYMBOL_CHARSET, 0, 0, 0, 0, "Symbol");
    HGDIOBJ old = SelectObject(c.dc(), sym);
    TEXTMETRICA tm{};
    GetTextMetricsA(c.dc(), &tm);
    EXPECT_EQ(tm.tmCharSet, SYMBOL_CHARSET);
    int alpha = 0, bullet = 0;
    GetCharWidth32A(c.dc(), 'a', 'a', &alpha);
    GetCharWidth32A(c.dc(), 0xB7, 0xB7, &bullet);
    SelectObject(c.dc(), old);
    DeleteObject(sym);
    // The same characters measured in the face behind the symbol font.
    texttest::Reference ref(texttest::fontFile("DejaVu Sans"), 20);
    ASSERT_TRUE(ref.ok());
    EXPECT_EQ(alpha, ref.advance(U'α'));
    EXPECT_EQ(bullet, ref.advance(U'•'));
}

struct Seen {
    std::vector<std::string> faces;
    std::map<std::string, DWORD> types;
    int stopAfter = -1;
};

int CollectFaces(const LOGFONTA* lf, const TEXTMETRICA* tm, DWORD type, LPARAM data) {
    auto* seen = reinterpret_cast<Seen*>(data);
    seen->faces.push_back(lf->lfFaceName);
    seen->types[lf->lfFaceName] = type;
    EXPECT_GT(tm->tmHeight, 0);
    EXPECT_EQ(lf->lfPitchAndFamily & 0xF0, tm->tmPitchAndFamily & 0xF0);
    return seen->stopAfter < 0 || int(seen->faces.size()) < seen->stopAfter;
}

TEST(FontMatch, EnumerationListsFamiliesAndTheirStyles) {
    Canvas c(8, 8);
    Seen all;
    EXPECT_NE(EnumFontFamiliesA(c.dc(), nullptr, CollectFaces, LPARAM(&all)), 0);
    for (const char* f : {"Liberation Sans", "Liberation Serif", "DejaVu Sans", "Arial",
                          "Times New Roman", "Courier New", "Helv"}) {
        SCOPED_TRACE(f);
        ASSERT_EQ(all.types.count(f), 1u);
        EXPECT_EQ(all.types[f], DWORD(TRUETYPE_FONTTYPE));
    }
    EXPECT_EQ(std::count(all.faces.begin(), all.faces.end(), "Arial"), 1);

    // One family: each style once.
    Seen one;
    EnumFontFamiliesA(c.dc(), "Liberation Sans", CollectFaces, LPARAM(&one));
    EXPECT_EQ(one.faces.size(), 4u);

    // A callback answering 0 stops the walk, and its answer comes back.
    Seen stop;
    stop.stopAfter = 2;
    EXPECT_EQ(EnumFontFamiliesA(c.dc(), nullptr, CollectFaces, LPARAM(&stop)), 0);
    EXPECT_EQ(stop.faces.size(), 2u);

    // The Ex form filters by character set.
    Seen symbols;
    LOGFONTA lf{};
    lf.lfCharSet = SYMBOL_CHARSET;
    EnumFontFamiliesExA(c.dc(), &lf, CollectFaces, LPARAM(&symbols), 0);
    EXPECT_EQ(symbols.types.count("Symbol"), 1u);
    EXPECT_EQ(symbols.types.count("Arial"), 0u);

    Seen none;
    EXPECT_EQ(EnumFontFamiliesA(c.dc(), "No Such Face 1994", CollectFaces, LPARAM(&none)), 0);
    EXPECT_TRUE(none.faces.empty());
    EXPECT_EQ(EnumFontFamiliesA(nullptr, nullptr, CollectFaces, 0), 0);
}

} // namespace

namespace {

TEST(FontMatch, CharactersTheFaceLacksComeFromAFallback) {
    using namespace platform::gdi;
    std::lock_guard lock(fontLock());
    FaceChoice sans = chooseFace("Liberation Sans", FW_NORMAL, false, 0, 0);
    auto inst = fontInstance(sans, 30, 1.0);
    ASSERT_TRUE(inst);
    // U+2756 is not in the face; a face that has it measures and draws it.
    FontInstance* other = inst->drawing(U'\u2756');
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, inst.get());
    EXPECT_EQ(other->drawing(U'\u2756'), other);
    texttest::Reference ref(other->choice().file, 30);
    EXPECT_EQ(inst->advance(U'\u2756'), ref.advance(U'\u2756'));
    const GlyphImage* g = inst->glyph(U'\u2756', 0, false);
    ASSERT_NE(g, nullptr);
    EXPECT_GT(g->width, 10);
    // Characters of the face stay with it.
    EXPECT_EQ(inst->drawing(U'A'), inst.get());
    EXPECT_EQ(inst->drawing(U'\u00E9'), inst.get());
}

} // namespace
