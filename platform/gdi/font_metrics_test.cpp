// Metrics and measurement: text metrics, widths, ABC widths, extents and
// kerning pairs agree with FreeType's unhinted numbers for the face, follow
// the DC's mapping, and double-byte text measures per character.
#include "platform/gdi/text_test_fixture.h"
#include "platform/kernel/code_page.h"

#include <numeric>
#include <vector>

using gditest::Canvas;
using texttest::Reference;
using texttest::SelectedFont;

namespace {

const std::string& sansFile() {
    static std::string f = texttest::fontFile("Liberation Sans");
    return f;
}

TEST(FontMetrics, TextMetricsMatchTheFace) {
    struct Case {
        int height; // LOGFONT height: negative em, positive cell
    } cases[] = {{-12}, {-16}, {-33}, {20}, {48}};
    Canvas c(8, 8);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.height);
        SelectedFont f(c.dc(), k.height, "Liberation Sans");
        Reference probe(sansFile(), 100);
        ASSERT_TRUE(probe.ok());
        double ppem =
            k.height < 0 ? -k.height : double(k.height) * probe.unitsPerEm() / probe.cellDesign();
        Reference ref(sansFile(), std::lround(ppem * 64) / 64.0);
        TEXTMETRICA tm{};
        ASSERT_TRUE(GetTextMetricsA(c.dc(), &tm));
        EXPECT_EQ(tm.tmAscent, ref.ascent());
        EXPECT_EQ(tm.tmDescent, ref.descent());
        EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
        if (k.height > 0)
            EXPECT_NEAR(tm.tmHeight, k.height, 1);
        else
            EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, -k.height);
        EXPECT_EQ(tm.tmAveCharWidth, ref.avgWidth());
        EXPECT_GE(tm.tmMaxCharWidth, tm.tmAveCharWidth);
        EXPECT_EQ(tm.tmWeight, FW_NORMAL);
        EXPECT_EQ(tm.tmPitchAndFamily & 0xF0, FF_SWISS);
        EXPECT_TRUE(tm.tmPitchAndFamily & TMPF_TRUETYPE);
        EXPECT_TRUE(tm.tmPitchAndFamily & TMPF_FIXED_PITCH); // set means variable pitch
        EXPECT_EQ(tm.tmBreakChar, ' ');
    }
}

TEST(FontMetrics, WidthsAndAbcMatchUnhintedAdvances) {
    Canvas c(8, 8);
    for (int height : {-11, -16, -37}) {
        SCOPED_TRACE(height);
        SelectedFont f(c.dc(), height, "Liberation Sans");
        Reference ref(sansFile(), -height);
        int widths[256];
        ABC abc[256];
        ASSERT_TRUE(GetCharWidth32A(c.dc(), 0, 255, widths));
        ASSERT_TRUE(GetCharABCWidthsA(c.dc(), 0, 255, abc));
        for (char32_t ch : U"AVWailjm0 .@") {
            if (!ch)
                continue;
            SCOPED_TRACE(int(ch));
            EXPECT_EQ(widths[ch], ref.advance(ch));
        }
        for (int ch = 0x20; ch < 0x7F; ++ch) {
            SCOPED_TRACE(ch);
            EXPECT_EQ(abc[ch].abcA + int(abc[ch].abcB) + abc[ch].abcC, widths[ch]);
            EXPECT_GE(abc[ch].abcB, 1u);
        }
        // 'j' reaches left of its origin in this face; 'W' fills its box.
        EXPECT_LT(abc['j'].abcA, abc['l'].abcA);
        EXPECT_GT(abc['W'].abcB, abc['i'].abcB);
        int one = 0;
        ASSERT_TRUE(GetCharWidthA(c.dc(), 'W', 'W', &one));
        EXPECT_EQ(one, widths['W']);
    }
}

TEST(FontMetrics, ExtentIsTheSumOfWidthsPlusExtraWithoutKerning) {
    Canvas c(8, 8);
    SelectedFont f(c.dc(), -24, "Liberation Sans");
    const char* text = "AVAWAY To, Wa.";
    int widths[256];
    ASSERT_TRUE(GetCharWidth32A(c.dc(), 0, 255, widths));
    int sum = 0;
    for (const char* p = text; *p; ++p)
        sum += widths[BYTE(*p)];
    int n = int(std::strlen(text));
    struct Case {
        int extra;
    } cases[] = {{0}, {3}, {-1}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.extra);
        SetTextCharacterExtra(c.dc(), k.extra);
        SIZE s{};
        ASSERT_TRUE(GetTextExtentPoint32A(c.dc(), text, n, &s));
        EXPECT_EQ(s.cx, sum + k.extra * n);
        TEXTMETRICA tm{};
        GetTextMetricsA(c.dc(), &tm);
        EXPECT_EQ(s.cy, tm.tmHeight);
    }
    SetTextCharacterExtra(c.dc(), 0);

    // Running extents and the fit count.
    int dx[32];
    int fit = -1;
    SIZE s{};
    int limit = widths['A'] + widths['V'] + widths['A'];
    ASSERT_TRUE(GetTextExtentExPointA(c.dc(), text, n, limit, &fit, dx, &s));
    EXPECT_EQ(fit, 3);
    EXPECT_EQ(dx[0], widths['A']);
    EXPECT_EQ(dx[n - 1], s.cx);
    SIZE empty{-1, -1};
    ASSERT_TRUE(GetTextExtentPoint32A(c.dc(), "", 0, &empty));
    EXPECT_EQ(empty.cx, 0);
    EXPECT_FALSE(GetTextExtentPoint32A(c.dc(), nullptr, 3, &s));
    EXPECT_FALSE(GetTextExtentPoint32A(nullptr, "a", 1, &s));
}

TEST(FontMetrics, KerningPairsComeFromTheFace) {
    Canvas c(8, 8);
    SelectedFont f(c.dc(), -40, "Liberation Sans");
    Reference ref(sansFile(), 40);
    DWORD n = GetKerningPairs(c.dc(), 0, nullptr);
    ASSERT_GT(n, 0u);
    std::vector<KERNINGPAIR> pairs(n + 4);
    ASSERT_EQ(GetKerningPairs(c.dc(), DWORD(pairs.size()), pairs.data()), n);
    bool sawAV = false;
    for (DWORD i = 0; i < n; ++i) {
        EXPECT_NE(pairs[i].iKernAmount, 0);
        // Ascending by first + 256 * second, so the table can be halved.
        if (i > 0) {
            EXPECT_LT(pairs[i - 1].wFirst + 256 * pairs[i - 1].wSecond,
                      pairs[i].wFirst + 256 * pairs[i].wSecond);
        }
        if (pairs[i].wFirst == 'A' && pairs[i].wSecond == 'V') {
            sawAV = true;
            EXPECT_EQ(pairs[i].iKernAmount, ref.kerning('A', 'V'));
        }
    }
    EXPECT_TRUE(sawAV);
    EXPECT_LT(ref.kerning('A', 'V'), 0);
    // A short buffer takes what fits.
    KERNINGPAIR two[2];
    EXPECT_EQ(GetKerningPairs(c.dc(), 2, two), 2u);

    // A face without a kerning table reports none.
    SelectedFont mono(c.dc(), -40, "Liberation Mono");
    EXPECT_EQ(GetKerningPairs(c.dc(), 0, nullptr), 0u);
}

TEST(FontMetrics, MappingScalesHeightsAndWidthsToLogicalUnits) {
    Canvas c(8, 8);
    SelectedFont device(c.dc(), -32, "Liberation Sans");
    TEXTMETRICA at32{};
    SIZE ext32{};
    GetTextMetricsA(c.dc(), &at32);
    GetTextExtentPoint32A(c.dc(), "Mapping", 7, &ext32);

    // Two device pixels per logical unit, y up: a 16-unit font is the
    // 32-pixel font, reported in halves.
    SetMapMode(c.dc(), MM_ANISOTROPIC);
    SetWindowExtEx(c.dc(), 100, 100, nullptr);
    SetViewportExtEx(c.dc(), 200, -200, nullptr);
    SelectedFont logical(c.dc(), -16, "Liberation Sans");
    TEXTMETRICA tm{};
    SIZE ext{};
    GetTextMetricsA(c.dc(), &tm);
    GetTextExtentPoint32A(c.dc(), "Mapping", 7, &ext);
    EXPECT_EQ(tm.tmAscent, std::lround(at32.tmAscent / 2.0));
    EXPECT_EQ(tm.tmDescent, std::lround(at32.tmDescent / 2.0));
    EXPECT_EQ(ext.cx, std::lround(ext32.cx / 2.0));
    SetMapMode(c.dc(), MM_TEXT);

    // A printer measures at its own resolution: half an inch in
    // MM_LOENGLISH is 150 pixels at 300 dpi, the same font as -150 pixels
    // on any other DC, reported in hundredths of an inch.
    HDC printer = CreateDCA("WINSPOOL", "Printer", nullptr, nullptr);
    ASSERT_NE(printer, nullptr);
    int dpi = GetDeviceCaps(printer, LOGPIXELSY);
    SetMapMode(printer, MM_LOENGLISH);
    SIZE paper{};
    {
        SelectedFont f(printer, -50, "Liberation Sans");
        GetTextExtentPoint32A(printer, "Mapping", 7, &paper);
    }
    DeleteDC(printer);
    SelectedFont big(c.dc(), -50 * dpi / 100, "Liberation Sans");
    SIZE screen{};
    GetTextExtentPoint32A(c.dc(), "Mapping", 7, &screen);
    EXPECT_EQ(paper.cx, std::lround(screen.cx * 100.0 / dpi));
}

// A DC keeps the font it realised last: the same font under a new
// mapping, and a new font made after the old one was deleted (it may take
// the old one's place), are realised afresh.
TEST(FontMetrics, ARealisedFontFollowsTheMappingAndTheFontSelected) {
    Canvas c(8, 8);
    HFONT small = CreateFontA(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0,
                              "Liberation Sans");
    HGDIOBJ old = SelectObject(c.dc(), small);
    TEXTMETRICA at12{};
    ASSERT_TRUE(GetTextMetricsA(c.dc(), &at12));
    SetMapMode(c.dc(), MM_ANISOTROPIC);
    SetWindowExtEx(c.dc(), 100, 100, nullptr);
    SetViewportExtEx(c.dc(), 300, 300, nullptr);
    // Three pixels a unit: the 36-pixel font, reported in thirds (the
    // 12-pixel one would report a third of its height).
    TEXTMETRICA scaled{};
    ASSERT_TRUE(GetTextMetricsA(c.dc(), &scaled));
    EXPECT_NEAR(scaled.tmAscent, at12.tmAscent, 1);
    SetMapMode(c.dc(), MM_TEXT);
    SelectObject(c.dc(), old);
    DeleteObject(small);
    for (int height : {-40, -12, -24}) {
        SCOPED_TRACE(height);
        HFONT f = CreateFontA(height, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0,
                              "Liberation Sans");
        SelectObject(c.dc(), f);
        TEXTMETRICA tm{};
        ASSERT_TRUE(GetTextMetricsA(c.dc(), &tm));
        EXPECT_NEAR(double(tm.tmAscent), at12.tmAscent * height / -12.0, 2.0);
        SelectObject(c.dc(), old);
        DeleteObject(f);
    }
}

TEST(FontMetrics, DoubleByteTextMeasuresPerCharacter) {
    platform::setProcessCodePage(932);
    Canvas c(8, 8);
    SelectedFont f(c.dc(), -20, "Liberation Sans");
    // "\x82\xA0\x82\xA2" is two hiragana; 'A' is a single byte between them.
    const char text[] = "\x82\xA0"
                        "A"
                        "\x82\xA2";
    int wa = 0, wi = 0, wA = 0;
    ASSERT_TRUE(GetCharWidth32A(c.dc(), 0x82A0, 0x82A0, &wa));
    ASSERT_TRUE(GetCharWidth32A(c.dc(), 0x82A2, 0x82A2, &wi));
    ASSERT_TRUE(GetCharWidth32A(c.dc(), 'A', 'A', &wA));
    int dx[5];
    SIZE s{};
    ASSERT_TRUE(GetTextExtentExPointA(c.dc(), text, 5, -1, nullptr, dx, &s));
    EXPECT_EQ(s.cx, wa + wA + wi);
    // The trail byte ends where its character does.
    EXPECT_EQ(dx[0], wa);
    EXPECT_EQ(dx[1], wa);
    EXPECT_EQ(dx[2], wa + wA);
    EXPECT_EQ(dx[4], s.cx);
    // A lone lead byte at the end still measures (as one replacement).
    SIZE lone{};
    EXPECT_TRUE(GetTextExtentPoint32A(c.dc(), "A\x82", 2, &lone));
    EXPECT_GT(lone.cx, wA);
    // In 1252 the same bytes are five characters.
    platform::setProcessCodePage(1252);
    SIZE west{};
    GetTextExtentPoint32A(c.dc(), text, 5, &west);
    int singles[256];
    GetCharWidth32A(c.dc(), 0, 255, singles);
    int sum = 0;
    for (int i = 0; i < 5; ++i)
        sum += singles[BYTE(text[i])];
    EXPECT_EQ(west.cx, sum);
}

} // namespace
