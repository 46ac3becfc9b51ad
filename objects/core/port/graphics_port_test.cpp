// The graphics port: its DC fields, what each retargeting tells the cache,
// and the placeholder frame.
#include "objects/core/port/graphics_port.h"
#include "objects/core/port/marker_symbols.h"
#include "objects/core/port/port_test_fixture.h"
#include "objects/core/port/port_text_fixture.h"

#include <cstring>
#include <vector>

namespace {

class GraphicsPortTest : public PortTest {
protected:
    // A dither fill leaves the shared dither brushes behind until a detach.
    void makeDitherBrush() {
        static const std::vector<BYTE> table(64, 0x80);
        ASSERT_EQ(
            PBCSetOption(m_port, PBC_OPT_DITHER_TABLE, reinterpret_cast<intptr_t>(table.data())),
            0);
        ASSERT_EQ(PBCSetFill(m_port, 16, 0x4102030, 0x4102030), 0);
    }
};

TEST_F(GraphicsPortTest, CreationFillsTheFields) {
    EXPECT_EQ(GPGetDC(m_port), dc());
    EXPECT_EQ(GPGetRefDC(m_port), dc());
    EXPECT_EQ(GPGetTextDC(m_port), nullptr);
    EXPECT_EQ(m_port->altDC, nullptr);
    EXPECT_EQ(m_port->textState, nullptr); // no text DC, no text state
    EXPECT_EQ(GPGetTextXform(m_port), nullptr);
    ASSERT_NE(m_port->markers, nullptr);
    EXPECT_EQ(GPGetUserData(m_port), 0u);
    EXPECT_EQ(GPSetUserData(m_port, 0xCAFE), m_port);
    EXPECT_EQ(GPGetUserData(m_port), 0xCAFEu);
    // The cache starts with copy-pen, opaque, black on white.
    EXPECT_EQ(PBCGetROP2(m_port), R2_COPYPEN);
    EXPECT_EQ(PBCGetBkMode(m_port), OPAQUE);
    EXPECT_EQ(PBCGetTextColor(m_port), 0);
    EXPECT_EQ(PBCGetBackColor(m_port), 0xFFFFFF);
    EXPECT_EQ(GetBkColor(dc()), RGB(255, 255, 255));
    EXPECT_EQ(GPDestroy(nullptr), nullptr);
    EXPECT_EQ(GPClearDCs(nullptr), nullptr);
}

TEST_F(GraphicsPortTest, AlternateDCSwitchingTellsNobody) {
    gditest::Canvas off(32, 32);
    GPSetAltDC(m_port, off.dc()); // not current: the cache does not look at it
    EXPECT_EQ(GPGetDC(m_port), dc());
    EXPECT_EQ(GPUseAltDC(m_port, 1), off.dc());
    EXPECT_EQ(GPGetDC(m_port), off.dc());
    EXPECT_EQ(GPUseAltDC(m_port, 0), dc());

    // With the alternate current, setting it again retargets the cache.
    GPUseAltDC(m_port, 1);
    m_port->cache->technology = 77;
    gditest::Canvas other(32, 32);
    GPSetAltDC(m_port, other.dc());
    EXPECT_EQ(GPGetDC(m_port), other.dc());
    EXPECT_EQ(m_port->cache->technology, DT_RASDISPLAY);

    // A null alternate while it is current: no current DC, cache detached.
    makeDitherBrush();
    const size_t before = gdiObjectCount();
    GPSetAltDC(m_port, nullptr);
    EXPECT_EQ(GPGetDC(m_port), nullptr);
    EXPECT_EQ(m_port->cache->brush, nullptr);
    EXPECT_LT(gdiObjectCount(), before); // the dither brush went
    // Drawing without a DC fails quietly.
    EXPECT_EQ(PBCSetPen(m_port, 7, 1, 1), 1);
    GPUseAltDC(m_port, 0);
    EXPECT_EQ(GPGetDC(m_port), dc());
}

TEST_F(GraphicsPortTest, SettingTheSamePrimaryOnlyReleases) {
    gditest::Canvas other(32, 32);
    makeDitherBrush();
    ASSERT_EQ(PBCSetPen(m_port, 7, 2, 1), 0);
    const size_t before = gdiObjectCount();
    GPSetDC(m_port, dc());
    EXPECT_EQ(m_port->cache->pen, nullptr);
    EXPECT_EQ(m_port->cache->brush, nullptr);
    EXPECT_EQ(gdiObjectCount(), before - 1); // the pen; the shared dither brush stays

    // Detach flag 0: only a release even though the DC changes.
    GPSetDCEx(m_port, other.dc(), 0);
    EXPECT_EQ(gdiObjectCount(), before - 1);
    EXPECT_EQ(GPGetDC(m_port), other.dc());

    // Detach flag 1 and a new DC: the dither brushes go too.
    GPSetDC(m_port, dc());
    EXPECT_LT(gdiObjectCount(), before - 1);
}

TEST_F(GraphicsPortTest, ClearDCsTouchesOnlyTheFields) {
    ASSERT_EQ(PBCSetPen(m_port, 7, 2, 1), 0);
    GPClearDCs(m_port);
    EXPECT_EQ(GPGetDC(m_port), nullptr);
    EXPECT_EQ(GPGetRefDC(m_port), nullptr);
    EXPECT_NE(m_port->cache->pen, nullptr); // nobody was told
    GPSetRefDC(m_port, dc());
    GPSetDC(m_port, dc());
}

TEST_F(GraphicsPortTest, PlaceholderFrameAndDiagonals) {
    gditest::AliasedEdges aliased; // the diagonals' exact pixels
    // Object rectangles grow upward: left 10, bottom 20, right 90, top 100.
    GRRect r{10, 100, 90, 20};
    GPDrawPlaceholder(m_port, "one", "two", 0, r, 3, 0x4000000, 40);
    const COLORREF blue = RGB(0, 0, 255);
    EXPECT_EQ(at(50, 20), blue);
    EXPECT_EQ(at(50, 100), blue);
    EXPECT_EQ(at(10, 60), blue);
    EXPECT_EQ(at(90, 60), blue);
    EXPECT_FALSE(painted(30, 40)); // no diagonal

    canvas().clear(RGB(255, 255, 255));
    GPDrawPlaceholder(m_port, "one", "two", 1, r, 3, 0x4000000, 40);
    EXPECT_EQ(at(50, 60), blue); // the two diagonals cross in the middle
    EXPECT_EQ(at(30, 40), blue);
    EXPECT_EQ(at(30, 80), blue);
}

TEST_F(GraphicsPortTest, PortWithoutCacheStillAnswers) {
    GPPort bare{};
    bare.currentDC = dc();
    EXPECT_EQ(PBCSetPen(&bare, 7, 1, 1), 1);
    EXPECT_EQ(PBCSetFill(&bare, 16, 1, 1), 2);
    EXPECT_EQ(PBCRelease(&bare), -1);
    EXPECT_EQ(PBCSetTextColor(&bare, 1), -1);
    EXPECT_EQ(PBCGetROP2(&bare), -1);
    EXPECT_EQ(PBCQueryPalette(&bare), -1);
    EXPECT_EQ(PBCGetPalette(&bare), nullptr);
    EXPECT_EQ(PBCStyledPolyline(&bare, nullptr, 0, 0), 0);
    EXPECT_EQ(GPDrawMarker(&bare, 8, POINT{1, 1}, 1), 0); // no marker state either
}

class PlaceholderText : public TextPortTest {
protected:
    // The logical width of a text in "Helv" at a size.
    int32_t widthAt(const char* text, int32_t size) {
        EXPECT_EQ(FontSelect(m_port, "Helv", SHORT(size), 0, 0), 1);
        GPSetTextPos(m_port, POINT{0, 0});
        GPMeasureText(m_port, text, WORD(std::strlen(text)));
        return GPGetTextAdvance(m_port);
    }
    // The size the placeholder should end with: 3/4 steps from `size` while
    // the text is too wide and the next size stays above 4.
    int32_t fittedSize(const char* text, int32_t size, int32_t width) {
        for (;;) {
            if (widthAt(text, size) <= width)
                return size;
            if (size * 3 / 4 <= 4)
                return size;
            size = size * 3 / 4;
        }
    }
};

TEST_F(PlaceholderText, FontShrinksUntilTheLongerLineFits) {
    const char* longLine = "Picture not available here";
    GRRect r{100, 1000, 1300, 100}; // 1200 logical units wide
    const int32_t expected = fittedSize(longLine, 400, 1200);
    ASSERT_LT(expected, 400); // the text had to shrink
    m_canvas->clear(RGB(255, 255, 255));
    GPDrawPlaceholder(m_port, "short", longLine, 0, r, 3, 0x4000000, 400);
    EXPECT_EQ(GPGetFontSize(m_port), expected);
    EXPECT_LE(widthAt(longLine, expected), 1200);
    EXPECT_EQ(GPGetTextAngle(m_port), 0);
    // Both lines drawn inside the frame, in the text colour.
    RECT box = ink();
    EXPECT_GE(box.left, px(100) - 1);
    EXPECT_LE(box.right, px(1300) + 1);

    // A text that never fits stops above size 4: 40, 30, 22, 16, 12, 9, 6.
    GRRect tiny{100, 1000, 110, 100};
    GPDrawPlaceholder(m_port, "x", "a much longer line than ten units", 0, tiny, 3, 0x4000000, 40);
    EXPECT_EQ(GPGetFontSize(m_port), 6);
}

TEST_F(PlaceholderText, EqualLengthsLetTheSecondLineDecide) {
    const char* narrow = "iiiiiiii";
    const char* wide = "WWWWWWWW";
    ASSERT_EQ(std::strlen(narrow), std::strlen(wide));
    GRRect r{100, 1000, 700, 100};
    const int32_t byWide = fittedSize(wide, 400, 600);
    const int32_t byNarrow = fittedSize(narrow, 400, 600);
    ASSERT_NE(byWide, byNarrow);
    GPDrawPlaceholder(m_port, narrow, wide, 0, r, 3, 0x4000000, 400);
    EXPECT_EQ(GPGetFontSize(m_port), byWide);
    GPDrawPlaceholder(m_port, wide, narrow, 0, r, 3, 0x4000000, 400);
    EXPECT_EQ(GPGetFontSize(m_port), byNarrow);
}

TEST_F(PlaceholderText, TextDCAndMappingRebindTheTextState) {
    ASSERT_EQ(FontSelect(m_port, "Helv", 240, 0, 0), 1);
    HDC other = CreateICA("DISPLAY", nullptr, nullptr, nullptr);
    ASSERT_NE(other, nullptr);
    GPTextXform x = FontDefaultTextXform(600);
    GPSetTextDC(m_port, other, &x);
    EXPECT_EQ(GPGetTextDC(m_port), other);
    ASSERT_NE(GPGetTextXform(m_port), nullptr);
    EXPECT_EQ(GPGetTextXform(m_port)->windowExtX, x.windowExtX);
    EXPECT_EQ(ts()->cacheCount, 0); // the font cache was emptied

    GPTextXform y = FontDefaultTextXform(2400);
    GPSetTextXform(m_port, &y);
    EXPECT_EQ(GPGetTextXform(m_port)->windowExtX, y.windowExtX);
    EXPECT_EQ(GPGetTextXform(m_port)->viewportExtX, y.viewportExtX);
    GPSetTextDC(m_port, m_textDC, &m_xform);
    DeleteDC(other);
}

} // namespace
