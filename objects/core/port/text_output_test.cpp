// Text output: widths measured on the 600-dpi text DC and imposed on the
// drawing device, hand-drawn underlines, shadows, super- and subscript,
// small text as a line, rotation, runs outside a printer's clip box, and the
// shadow offset.
#include "objects/core/port/port_text_fixture.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

class TextOutput : public TextPortTest {
protected:
    void draw(const char* text, POINT at) {
        GPTextOutAt(m_port, text, WORD(std::strlen(text)), at);
    }
    int32_t measure(const char* text) {
        GPSetTextPos(m_port, POINT{0, 0});
        GPMeasureText(m_port, text, WORD(std::strlen(text)));
        return GPGetTextAdvance(m_port);
    }
    // Non-white pixels of one device row.
    int rowInk(int y) const {
        testkit::Image img = m_canvas->image();
        int n = 0;
        for (int x = 0; x < m_width; ++x)
            n += (img.at(x, y) & 0xFFFFFF) != 0xFFFFFF ? 1 : 0;
        return n;
    }
    int countColour(COLORREF c) const {
        int n = 0;
        testkit::Image img = m_canvas->image();
        for (uint32_t p : img.pixels)
            n += RGB(BYTE(p >> 16), BYTE(p >> 8), BYTE(p)) == c ? 1 : 0;
        return n;
    }
};

TEST_F(TextOutput, WidthsAreTheSameOnEveryDevice) {
    ASSERT_EQ(FontSelect(m_port, "Liberation Serif", 180, 0, 0), 1);
    const char* text = "Widths measured on the text device.";
    int32_t width = measure(text);
    ASSERT_GT(width, 0);
    // On the 96-dpi canvas: the ink spans the measured width.
    draw(text, POINT{120, 600});
    RECT screen = ink();
    int32_t screenLeft = screen.left * kLogicalPerInch / m_dpi;
    int32_t screenRight = (screen.right + 1) * kLogicalPerInch / m_dpi;
    // On a canvas at 300 pixels per inch.
    gditest::Canvas fine(1600, 300);
    mapLogical(fine.dc(), 300, 300);
    GPSetDC(m_port, fine.dc());
    GPTextOutAt(m_port, text, WORD(std::strlen(text)), POINT{120, 600});
    RECT f{1600, 300, -1, -1};
    testkit::Image img = fine.image();
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 1600; ++x)
            if ((img.at(x, y) & 0xFFFFFF) != 0xFFFFFF) {
                f.left = std::min<LONG>(f.left, x);
                f.right = std::max<LONG>(f.right, x);
            }
    int32_t fineLeft = f.left * kLogicalPerInch / 300;
    int32_t fineRight = (f.right + 1) * kLogicalPerInch / 300;
    GPSetDC(m_port, dc());
    // The run starts and ends at the same logical places on both devices,
    // within a pixel of the coarser one (plus the last glyph's side bearing).
    int32_t pixel = kLogicalPerInch / m_dpi + 1;
    EXPECT_NEAR(screenLeft, fineLeft, 2 * pixel);
    EXPECT_NEAR(screenRight, fineRight, 2 * pixel);
    EXPECT_NEAR(fineRight - fineLeft, width, 4 * pixel);
}

TEST_F(TextOutput, NothingToDrawAndNoFont) {
    EXPECT_EQ(FontTextOut(u"x", 1), 0); // no current font
    ASSERT_EQ(FontSelect(m_port, "Liberation Sans", 240, 0, 0), 1);
    GPMakeCurrent(m_port);
    EXPECT_EQ(FontTextOut(u"", 0), 1);
    EXPECT_EQ(ink().right, -1);
}

TEST_F(TextOutput, UnderlineDrawnByHandAtTheOffset) {
    setConstantUnderline(1);
    GPSetUnderlineOffset(m_port, 120);
    ASSERT_EQ(FontSelect(m_port, "Liberation Sans", 240, FONT_STYLE_UNDERLINE, 0), 1);
    draw("mmmmmm", POINT{120, 600});
    setConstantUnderline(0);
    int row = m_height - px(600 - 120);
    int best = std::max({rowInk(row - 1), rowInk(row), rowInk(row + 1)});
    int32_t width = measure("mmmmmm");
    EXPECT_GE(best, px(width) * 9 / 10);
    // Without the underline style the same row stays empty ("m" has no
    // descender).
    m_canvas->clear(RGB(255, 255, 255));
    ASSERT_EQ(FontSelect(m_port, "Liberation Sans", 240, 0, 0), 1);
    draw("mmmmmm", POINT{120, 600});
    EXPECT_EQ(rowInk(row - 1) + rowInk(row) + rowInk(row + 1), 0);
}

TEST_F(TextOutput, ShadowInItsOwnColourOffsetByDirection) {
    ASSERT_EQ(FontSelect(m_port, "Liberation Sans", 360, FONT_STYLE_BOLD, 0), 1);
    GPSetTextShadow(m_port, 3, 2, 1); // right and up, deepest, red
    draw("HH", POINT{240, 480});
    GPSetTextShadow(m_port, 0, 0, 0);
    EXPECT_GT(countColour(RGB(255, 0, 0)), 10);
    EXPECT_GT(countColour(RGB(0, 0, 0)), 10);
    // The red pixels lie right of and above the black ones.
    long redX = 0, redY = 0, blackX = 0, blackY = 0, nr = 0, nb = 0;
    testkit::Image img = m_canvas->image();
    for (int y = 0; y < m_height; ++y)
        for (int x = 0; x < m_width; ++x) {
            uint32_t p = img.at(x, y) & 0xFFFFFF;
            if (p == 0xFF0000) { // red in the bitmap's byte order
                redX += x, redY += y, ++nr;
            } else if (p == 0) {
                blackX += x, blackY += y, ++nb;
            }
        }
    ASSERT_GT(nr, 0);
    ASSERT_GT(nb, 0);
    EXPECT_GT(redX / nr, blackX / nb);
    EXPECT_LT(redY / nr, blackY / nb);
}

TEST_F(TextOutput, SuperAndSubscriptMoveTheRun) {
    ASSERT_EQ(FontSelect(m_port, "Liberation Sans", 360, 0, 0), 1);
    auto topAndBottom = [&](DWORD mode) {
        m_canvas->clear(RGB(255, 255, 255));
        GPSetTextScript(m_port, mode);
        draw("xx", POINT{240, 800});
        GPSetTextScript(m_port, 0);
        RECT r = ink();
        return std::pair<int, int>(r.top, r.bottom);
    };
    auto plain = topAndBottom(0);
    auto super = topAndBottom(FONT_SCRIPT_SUPER);
    auto sub = topAndBottom(FONT_SCRIPT_SUB);
    TEXTMETRICA tm{};
    ASSERT_TRUE(GetTextMetricsA(dc(), &tm));
    EXPECT_NEAR(plain.first - super.first, px(tm.tmAscent / 2), 1);
    EXPECT_NEAR(sub.second - plain.second, px(tm.tmDescent), 1);
    EXPECT_EQ(plain.second - plain.first, super.second - super.first);
}

TEST_F(TextOutput, UnreadablySmallTextIsALine) {
    ASSERT_EQ(FontSelect(m_port, "Liberation Sans", 4, 0, 0), 1);
    draw("a run of tiny text", POINT{120, 600});
    RECT r = ink();
    ASSERT_GE(r.right, 0);
    EXPECT_EQ(r.top, r.bottom); // one row
    EXPECT_EQ(r.top, m_height - px(600));
    GPMakeCurrent(m_port);
    EXPECT_NEAR(r.right - r.left, px(measure("a run of tiny text")), 2);
}

TEST_F(TextOutput, RotatedRunStandsUp) {
    ASSERT_EQ(FontSelect(m_port, "Liberation Sans", 240, 0, 0), 1);
    GPSetTextAngle(m_port, 900);
    draw("mmmmmmmm", POINT{2400, 200});
    GPSetTextAngle(m_port, 0);
    RECT r = ink();
    ASSERT_GE(r.right, 0);
    EXPECT_GT(r.bottom - r.top, 2 * (r.right - r.left));
    // It starts at the text position and runs upward.
    EXPECT_NEAR(r.bottom, m_height - px(200), px(240));
}

TEST_F(TextOutput, PrinterRunsOutsideTheClipBoxAreNotSent) {
    HDC printer = CreateDCA("PRINTER", "Test Printer", nullptr, nullptr);
    ASSERT_NE(printer, nullptr);
    mapLogical(printer, 300, 3000);
    GPSetRefDC(m_port, printer);
    GPSetDC(m_port, printer);
    ASSERT_EQ(FontSelect(m_port, "Liberation Sans", 240, 0, 0), 1);
    // The clip box: logical x 2400 to 4800.
    IntersectClipRect(printer, 2400, 6000, 4800, 0);
    auto at = [&](int32_t x, const char* text) {
        GPSetTextPos(m_port, POINT{x, 1200});
        return GPTextOut(m_port, text, WORD(std::strlen(text))), GPGetTextAdvance(m_port);
    };
    GPMakeCurrent(m_port);
    GPSetTextPos(m_port, POINT{0, 1200});
    EXPECT_EQ(FontTextOut(u"left", 4), 1);
    GPSetTextPos(m_port, POINT{6000, 1200});
    EXPECT_EQ(FontTextOut(u"right", 5), 1);
    // A run that crosses is still measured whole: the pending advance
    // reaches the end of the text.
    int32_t whole = measure("crossing the right edge of the box");
    EXPECT_EQ(at(4000, "crossing the right edge of the box"), whole);
    GPSetRefDC(m_port, dc());
    GPSetDC(m_port, dc());
    DeleteDC(printer);
}

TEST_F(TextOutput, ShadowOffsetByDepthAndDirection) {
    HDC mem = CreateCompatibleDC(nullptr);
    SetMapMode(mem, MM_ANISOTROPIC);
    SetWindowExtEx(mem, 3, 3, nullptr); // one device pixel is 3 logical units
    SetViewportExtEx(mem, 1, 1, nullptr);
    struct Case {
        SHORT direction, depth;
        int32_t ave;
        POINT expect;
    } cases[] = {
        {1, 1, 8, {106, 94}},                          // 8 / 10 = 0, at least 2 x 3
        {2, 0, 100, {95, 95}},                         // 100 / 20 = 5, at least 3
        {3, 2, 100, {115, 115}}, {4, 2, 8, {91, 109}}, // at least 3 x 3
        {4, 9, 8, {91, 109}},                          // deeper than 2: as depth 2
        {0, 1, 8, {100, 100}},   {5, 1, 8, {100, 100}},
    };
    for (const Case& c : cases) {
        POINT p = FontShadowOffset(mem, c.direction, c.depth, POINT{100, 100}, c.ave);
        EXPECT_EQ(p.x, c.expect.x) << c.direction << "/" << c.depth;
        EXPECT_EQ(p.y, c.expect.y) << c.direction << "/" << c.depth;
    }
    DeleteDC(mem);
}

} // namespace
