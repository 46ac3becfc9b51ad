// DrawText: word breaking and DT_CALCRECT, alignment in the rectangle,
// prefixes, tabs, ellipsis and clipping.
#include "platform/gdi/text_test_fixture.h"

using gditest::Canvas;
using gditest::rectString;
using texttest::SelectedFont;

namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);

int extent(HDC dc, const char* s) {
    SIZE e{};
    GetTextExtentPoint32A(dc, s, int(std::strlen(s)), &e);
    return e.cx;
}

TEST(DrawText, CalcRectMeasuresLinesAndWordBreaks) {
    Canvas c(8, 8);
    SelectedFont f(c.dc(), -16, "Liberation Sans");
    TEXTMETRICA tm{};
    GetTextMetricsA(c.dc(), &tm);
    int two = extent(c.dc(), "alpha beta");
    int pairWidth = std::max(two, extent(c.dc(), "gamma delta")) + 2;
    struct Case {
        const char* text;
        UINT format;
        int width; // of the rectangle given
        int lines;
        int right; // expected width of the result, -1: at most `width`
    } cases[] = {
        {"alpha beta", DT_SINGLELINE, 10, 1, two},
        {"alpha beta gamma delta", DT_WORDBREAK, pairWidth, 2, -1},
        {"alpha beta gamma delta", DT_WORDBREAK, extent(c.dc(), "alpha") + 1, 4, -2},
        {"alpha beta gamma delta", DT_WORDBREAK, 1000, 1, extent(c.dc(), "alpha beta gamma delta")},
        {"one\ntwo\r\nthree", 0, 1000, 3, extent(c.dc(), "three")},
        {"one\ntwo", DT_SINGLELINE, 1000, 1, -2},
        {"", 0, 100, 1, 0},
        // A word wider than the rectangle stays whole on its own line.
        {"a incomprehensibilities b", DT_WORDBREAK, 30, 3, extent(c.dc(), "incomprehensibilities")},
        {"&File", 0, 1000, 1, extent(c.dc(), "File")},
        {"&File", DT_NOPREFIX, 1000, 1, extent(c.dc(), "&File")},
        {"a&&b", 0, 1000, 1, extent(c.dc(), "a&b")},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        RECT r{10, 20, 10 + k.width, 25};
        int h = DrawTextA(c.dc(), k.text, -1, &r, k.format | DT_CALCRECT);
        EXPECT_EQ(h, k.lines * tm.tmHeight);
        EXPECT_EQ(r.top, 20);
        EXPECT_EQ(r.bottom, 20 + h);
        if (k.right >= 0) {
            EXPECT_EQ(r.right - r.left, k.right);
        } else if (k.right == -1) {
            EXPECT_LE(r.right - r.left, k.width);
        }
    }
    // Nothing is drawn while measuring.
    RECT r{0, 0, 8, 8};
    DrawTextA(c.dc(), "x", 1, &r, DT_CALCRECT);
    EXPECT_EQ(c.count(kWhite), 0);
    EXPECT_EQ(DrawTextA(c.dc(), nullptr, 1, &r, 0), 0);
}

TEST(DrawText, WrappedLinesAreDrawnInsideTheRectangle) {
    Canvas c(300, 200);
    SelectedFont f(c.dc(), -16, "Liberation Sans");
    SetBkMode(c.dc(), TRANSPARENT);
    TEXTMETRICA tm{};
    GetTextMetricsA(c.dc(), &tm);
    RECT r{20, 10, 140, 190};
    const char* text = "the quick brown fox jumps over the lazy dog";
    RECT calc = r;
    int h = DrawTextA(c.dc(), text, -1, &calc, DT_WORDBREAK | DT_CALCRECT);
    EXPECT_EQ(DrawTextA(c.dc(), text, -1, &r, DT_WORDBREAK), h);
    RECT box;
    c.count(kWhite, &box);
    EXPECT_GE(box.left, 20);
    EXPECT_LE(box.right, 140);
    EXPECT_GE(box.top, 10);
    EXPECT_LE(box.bottom, 10 + h + 1);
    EXPECT_GT(box.bottom, 10 + h - tm.tmHeight); // the last line is drawn
}

TEST(DrawText, SingleLineAlignsInTheRectangle) {
    Canvas c(300, 120);
    SelectedFont f(c.dc(), -20, "Liberation Sans");
    SetBkMode(c.dc(), OPAQUE);
    SetBkColor(c.dc(), RGB(0, 200, 0));
    TEXTMETRICA tm{};
    GetTextMetricsA(c.dc(), &tm);
    int w = extent(c.dc(), "Centre");
    RECT r{10, 10, 290, 110};
    // With an opaque background the drawn cell is the line's box.
    struct Case {
        UINT format;
        RECT cell;
    } cases[] = {
        {DT_LEFT | DT_TOP, {10, 10, 10 + w, 10 + tm.tmHeight}},
        {DT_RIGHT, {290 - w, 10, 290, 10 + tm.tmHeight}},
        {DT_CENTER | DT_VCENTER,
         {10 + (280 - w) / 2, 10 + (100 - tm.tmHeight) / 2, 10 + (280 - w) / 2 + w,
          10 + (100 - tm.tmHeight) / 2 + tm.tmHeight}},
        {DT_BOTTOM, {10, 110 - tm.tmHeight, 10 + w, 110}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.format);
        c.clear(kWhite);
        RECT rr = r;
        int h = DrawTextA(c.dc(), "Centre", -1, &rr, k.format | DT_SINGLELINE);
        EXPECT_EQ(h, k.cell.bottom - 10);
        RECT box;
        c.count(kWhite, &box);
        box.bottom = std::min(box.bottom, k.cell.bottom); // descender shading below the cell
        EXPECT_EQ(rectString(box), rectString(k.cell));
    }
}

TEST(DrawText, PrefixUnderlinesItsCharacter) {
    Canvas c(200, 60);
    SelectedFont f(c.dc(), -20, "Liberation Sans");
    SetBkMode(c.dc(), TRANSPARENT);
    TEXTMETRICA tm{};
    GetTextMetricsA(c.dc(), &tm);
    RECT r{10, 10, 190, 50};
    int wS = extent(c.dc(), "S");
    int wO = extent(c.dc(), "o");
    DrawTextA(c.dc(), "S&ox", -1, &r, DT_SINGLELINE);
    // The underline row: inked across 'o' only.
    int row = 10 + tm.tmAscent + 1;
    testkit::Image img = c.image();
    int inked = 0;
    for (int x = 10 + wS; x < 10 + wS + wO; ++x)
        inked += img.at(x, row) != 0xFFFFFF;
    EXPECT_EQ(inked, wO);
    c.clear(kWhite);
    DrawTextA(c.dc(), "S&ox", -1, &r, DT_SINGLELINE | DT_NOPREFIX);
    img = c.image();
    inked = 0;
    for (int x = 10 + wS; x < 10 + wS + wO; ++x)
        inked += img.at(x, row) != 0xFFFFFF;
    EXPECT_LT(inked, wO);
}

TEST(DrawText, TabsExpandToStops) {
    Canvas c(300, 40);
    SelectedFont f(c.dc(), -16, "Liberation Sans");
    TEXTMETRICA tm{};
    GetTextMetricsA(c.dc(), &tm);
    int wb = extent(c.dc(), "b");
    int wa = extent(c.dc(), "a");
    int ave = tm.tmAveCharWidth;
    // Stops every n average characters; "aa" is wider than one average
    // character, so a one-character stop lands on the second stop.
    struct Case {
        int tabChars; // 0: DrawTextA's default of 8
        int stop;
    } cases[] = {{0, 8 * ave}, {4, 4 * ave}, {1, (2 * wa / ave + 1) * ave}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.tabChars);
        RECT r{0, 0, 1000, 10};
        char text[] = "aa\tb";
        if (k.tabChars == 0) {
            DrawTextA(c.dc(), text, -1, &r, DT_EXPANDTABS | DT_CALCRECT | DT_SINGLELINE);
        } else {
            DRAWTEXTPARAMS p{sizeof(DRAWTEXTPARAMS), k.tabChars, 0, 0, 0};
            DrawTextExA(c.dc(), text, -1, &r, DT_EXPANDTABS | DT_CALCRECT | DT_SINGLELINE, &p);
            EXPECT_EQ(p.uiLengthDrawn, 4u);
        }
        EXPECT_EQ(r.right, k.stop + wb);
    }
    // DT_TABSTOP carries the stop in bits 8..15 (so it cannot measure):
    // the 'b' is drawn at the fourth average character.
    SetBkMode(c.dc(), TRANSPARENT);
    RECT r{0, 0, 300, 40};
    DrawTextA(c.dc(), "\tb", -1, &r, DT_EXPANDTABS | DT_TABSTOP | (4 << 8) | DT_SINGLELINE);
    RECT box;
    c.count(kWhite, &box);
    EXPECT_GE(box.left, 4 * ave - 1);
    EXPECT_LE(box.right, 4 * ave + wb + 1);
}

TEST(DrawText, EllipsisAndClipping) {
    Canvas c(300, 60);
    SelectedFont f(c.dc(), -16, "Liberation Sans");
    SetBkMode(c.dc(), TRANSPARENT);
    const char* text = "a sentence far too long for its little box";
    RECT r{10, 10, 90, 40};
    RECT calc = r;
    DrawTextA(c.dc(), text, -1, &calc, DT_SINGLELINE | DT_END_ELLIPSIS | DT_CALCRECT);
    EXPECT_LE(calc.right - calc.left, 80);
    EXPECT_GT(calc.right - calc.left, 80 - extent(c.dc(), "W..."));

    DrawTextA(c.dc(), text, -1, &r, DT_SINGLELINE);
    RECT box;
    c.count(kWhite, &box);
    EXPECT_LE(box.right, 90);
    c.clear(kWhite);
    DrawTextA(c.dc(), text, -1, &r, DT_SINGLELINE | DT_NOCLIP);
    c.count(kWhite, &box);
    EXPECT_GT(box.right, 90);
}

} // namespace
