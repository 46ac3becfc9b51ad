// Handles, the highlight outline, grid dots and the cross marker on a memory
// DC, and the distance conversions under a scaled mapping.
#include "objects/core/default_class_proc.h"
#include "objects/core/object_edit.h"
#include "objects/core/object_test_fixture.h"
#include "objects/core/port/graphics_port.h"
#include "objects/core/view_context.h"
#include "objects/core/view_device.h"
#include "objects/core/view_drawing.h"
#include "objects/core/view_props.h"

#include "platform/gdi/canvas_fixture.h"

namespace {

constexpr int kSize = 120;
constexpr COLORREF kWhite = RGB(255, 255, 255);

class ViewDrawingTest : public ObjectCoreTest {
protected:
    void SetUp() override {
        ObjectCoreTest::SetUp();
        ViewInitProps(&m_view);
        m_view.handleSize = GRPoint{9, 9};
        map(1);
    }
    void TearDown() override {
        ViewSetDC(&m_view, nullptr);
        ObjectCoreTest::TearDown();
    }
    // scale logical units per device pixel, y upward from the bottom.
    void map(int scale) {
        HDC dc = m_canvas.dc();
        SetMapMode(dc, MM_ANISOTROPIC);
        SetWindowExtEx(dc, scale, scale, nullptr);
        SetViewportExtEx(dc, 1, -1, nullptr);
        SetViewportOrgEx(dc, 0, kSize, nullptr);
        ViewSetDC(&m_view, dc);
        ViewUpdateHandleMetrics(&m_view);
    }
    long changed() const { return m_canvas.count(kWhite); }

    gditest::Canvas m_canvas{kSize, kSize, kWhite};
};

TEST_F(ViewDrawingTest, DistancesFollowTheMapping) {
    EXPECT_EQ(ViewDevToLogDist(&m_view, 8), 8);
    map(3);
    EXPECT_EQ(ViewDevToLogDist(&m_view, 8), 24);
    EXPECT_EQ(ViewDevToLogDistY(&m_view, 8), 24);
    EXPECT_EQ(ViewLogToDevDist(&m_view, 30), 10);
    EXPECT_EQ(m_view.handleLogSize.x, 27);
    EXPECT_EQ(m_view.hitSlop.right, 13);
    EXPECT_EQ(m_view.hitSlop.bottom, -13);
    GRRect r{0, 30, 30, 0};
    ViewWidenPixel(&m_ctx, &r);
    EXPECT_EQ(r.right, 33);
    EXPECT_EQ(r.bottom, -3);
    m_view.deviceTech = VIEW_DEVICE_METAFILE;
    ViewWidenPixel(&m_ctx, &r);
    EXPECT_EQ(r.right, 33);
}

TEST_F(ViewDrawingTest, HandlesInvertAndDrawingTwiceErases) {
    GRRect r{20, 100, 100, 20};
    SelDrawHandles(&m_ctx, 0x1FF0, &r, 0, nullptr, nullptr); // handles 1-9
    EXPECT_EQ(changed(), 9 * 81);
    EXPECT_NE(m_canvas.at(20, kSize - 100), kWhite); // handle 1 at the top-left corner
    SelDrawHandles(&m_ctx, 0x1FF0, &r, 0, nullptr, nullptr);
    EXPECT_EQ(changed(), 0);

    SelDrawHandles(&m_ctx, 0x0010, &r, 0, nullptr, nullptr); // handle 1 only
    EXPECT_EQ(changed(), 81);
    SelDrawHandles(&m_ctx, 0x0010, &r, 0, nullptr, nullptr);

    // Hollow handles (style 2) are half size with their middle restored.
    SelDrawHandles(&m_ctx, 0x4010, &r, 0, nullptr, nullptr);
    long hollow = changed();
    EXPECT_GT(hollow, 0);
    EXPECT_LT(hollow, 81 / 4 + 1);

    // A clip leaves out handles outside it.
    m_canvas.clear(kWhite);
    GRRect clip{0, 50, 50, 0};
    SelDrawHandles(&m_ctx, 0x1FF0, &r, 0, nullptr, &clip);
    EXPECT_EQ(changed(), 81); // only handle 7, the bottom-left corner

    // A rectangle no larger than a handle gets one handle at its centre.
    m_canvas.clear(kWhite);
    GRRect tiny{50, 54, 54, 50};
    SelDrawHandles(&m_ctx, 0x1FF0, &tiny, 0, nullptr, nullptr);
    EXPECT_EQ(changed(), 81);
}

// The highlight outline lies two pixels outside the bounds (the right side
// two units further); drawing it again erases it.
TEST_F(ViewDrawingTest, HighlightOutlineLiesOutsideTheBounds) {
    const GRRect r{20, 100, 100, 20}; // device 20..100 both ways
    for (bool withPort : {false, true}) {
        const uint32_t table[2] = {0x000000, 0xFFFFFF};
        GPPort* port = withPort ? GPCreate(m_heap, m_canvas.dc(), m_canvas.dc(), table, 2, nullptr,
                                           nullptr, nullptr)
                                : nullptr;
        ASSERT_EQ(port != nullptr, withPort);
        m_view.port = port;
        m_canvas.clear(kWhite);
        SelDrawHighlight(&m_ctx, &r, 0);
        for (int y : {30, 60, 90}) {
            EXPECT_NE(m_canvas.at(18, y), kWhite) << withPort << " " << y;
            EXPECT_EQ(m_canvas.at(20, y), kWhite) << withPort << " " << y; // the bounds
            EXPECT_EQ(m_canvas.at(60, y), kWhite) << withPort << " " << y;
        }
        EXPECT_NE(m_canvas.at(60, 18), kWhite) << withPort;  // top
        EXPECT_NE(m_canvas.at(103, 60), kWhite) << withPort; // right
        SelDrawHighlight(&m_ctx, &r, 0);
        EXPECT_EQ(changed(), 0) << withPort;
        m_view.port = nullptr;
        if (port)
            GPDestroy(port);
    }
}

// Through the port the outline takes the line style it is given: solid for
// 0, dotted for 2.
TEST_F(ViewDrawingTest, HighlightOutlineTakesItsLineStyle) {
    const uint32_t table[2] = {0x000000, 0xFFFFFF};
    GPPort* port =
        GPCreate(m_heap, m_canvas.dc(), m_canvas.dc(), table, 2, nullptr, nullptr, nullptr);
    ASSERT_NE(port, nullptr);
    m_view.port = port;
    const GRRect r{20, 100, 100, 20};
    auto gapsAlongTheLeftSide = [&] {
        int gaps = 0;
        for (int y = 30; y < 90; ++y)
            gaps += m_canvas.at(18, y) == kWhite;
        return gaps;
    };
    SelDrawHighlight(&m_ctx, &r, 0);
    EXPECT_EQ(gapsAlongTheLeftSide(), 0);
    SelDrawHighlight(&m_ctx, &r, 0);
    SelDrawHighlight(&m_ctx, &r, 2);
    EXPECT_GT(gapsAlongTheLeftSide(), 10);
    EXPECT_LT(gapsAlongTheLeftSide(), 50);
    SelDrawHighlight(&m_ctx, &r, 2);
    EXPECT_EQ(changed(), 0);
    m_view.port = nullptr;
    GPDestroy(port);
}

constexpr WORD kOutlined = 6;

// A box whose handle style (attribute 44) is 2.
GRParam outlinedProc(UINT m, GRContext* c, GRObject* o, GRParam p1, GRParam p2) {
    switch (m) {
    case GRM_GETBOUNDS:
        *reinterpret_cast<GRRect*>(p1) = GRRect{20, 100, 100, 20};
        return 1;
    case GRM_GETATTR:
        if (p1 != 44)
            return 0;
        *reinterpret_cast<int32_t*>(p2) = 2;
        return 1;
    default:
        return GRDefaultProc(m, c, o, p1, p2);
    }
}

TEST_F(ViewDrawingTest, HighlightMarkIsAnOutlineInTheObjectsHandleStyle) {
    ASSERT_EQ(GRRegisterClass(kOutlined, outlinedProc, 0, 0), 1);
    GRObject* o = GRNewObject(&m_ctx, kOutlined);
    ASSERT_NE(o, nullptr);
    const uint32_t table[2] = {0x000000, 0xFFFFFF};
    GPPort* port =
        GPCreate(m_heap, m_canvas.dc(), m_canvas.dc(), table, 2, nullptr, nullptr, nullptr);
    ASSERT_NE(port, nullptr);
    m_view.port = port;
    SelShowMarks(&m_ctx, o, GR_MARK_HIGHLIGHT);
    EXPECT_TRUE(o->state2 & GR_STATE2_HIGHLIGHT);
    int drawn = 0, gaps = 0;
    for (int y = 30; y < 90; ++y) {
        EXPECT_EQ(m_canvas.at(20, y), kWhite) << y; // not on the bounds
        (m_canvas.at(18, y) == kWhite ? gaps : drawn) += 1;
    }
    EXPECT_GT(drawn, 10); // dotted
    EXPECT_GT(gaps, 10);
    SelHideMarks(&m_ctx, o, GR_MARK_HIGHLIGHT);
    EXPECT_FALSE(o->state2 & GR_STATE2_HIGHLIGHT);
    EXPECT_EQ(changed(), 0);
    m_view.port = nullptr;
    GPDestroy(port);
}

TEST_F(ViewDrawingTest, RotatedHandlesReportTheFrame) {
    GRRect r{20, 100, 100, 60}; // 80 wide, 40 high, centre (60, 80)
    GRPoint frame[4];
    SelDrawHandles(&m_ctx, 0x0010, &r, 90, frame, nullptr);
    // A quarter turn: 40 wide and 80 high about the same centre.
    for (const GRPoint& p : frame) {
        EXPECT_TRUE(p.x == 40 || p.x == 80) << p.x;
        EXPECT_TRUE(p.y == 40 || p.y == 120) << p.y;
    }
    EXPECT_EQ(changed(), 81);
}

TEST_F(ViewDrawingTest, GridDotsAtTheSpacingAndNotWhenTooDense) {
    ViewSetProp(&m_view, 11, 1);
    ViewSetProp(&m_view, 14, 10);
    ViewSetProp(&m_view, 15, 10);
    ViewSetProp(&m_view, 18, 0x4000000 | 0xFF); // direct red dots
    GRRect area{0, kSize, kSize, 0};
    ViewDrawGrid(&m_ctx, &area);
    EXPECT_EQ(m_canvas.at(30, kSize - 40), RGB(255, 0, 0));
    EXPECT_EQ(m_canvas.at(35, kSize - 40), kWhite);
    long dots = changed();
    EXPECT_GE(dots, 11 * 11);
    EXPECT_LE(dots, 13 * 13);

    m_canvas.clear(kWhite);
    ViewSetProp(&m_view, 14, 4); // 4 pixels apart: too dense
    ViewDrawGrid(&m_ctx, &area);
    EXPECT_EQ(changed(), 0);

    // Painting draws the grid only with the grid flag and grid shown.
    m_canvas.clear(kWhite);
    ViewSetProp(&m_view, 14, 10);
    ViewSetProp(&m_view, 23, 0);
    ViewPaint(&m_ctx, nullptr, 0);
    EXPECT_GT(changed(), 0);
    m_canvas.clear(kWhite);
    ViewSetProp(&m_view, 21, 0);
    ViewPaint(&m_ctx, nullptr, 0);
    EXPECT_EQ(changed(), 0);
}

TEST_F(ViewDrawingTest, MarkerShownMovedAndHidden) {
    SetROP2(m_canvas.dc(), R2_NOT); // callers draw the marker in XOR
    ViewShowMarker(&m_ctx, 1, GRPoint{50, 50});
    EXPECT_TRUE(m_view.markerShown);
    long shown = changed();
    EXPECT_GT(shown, 0);
    EXPECT_NE(m_canvas.at(50 + 6, kSize - 50), kWhite);
    ViewMoveMarker(&m_ctx, GRPoint{80, 80});
    EXPECT_EQ(m_view.markerPoint.x, 80);
    EXPECT_EQ(m_canvas.at(50 + 6, kSize - 50), kWhite);
    EXPECT_EQ(changed(), shown);
    ViewHideMarker(&m_ctx, 1, m_view.markerPoint);
    EXPECT_FALSE(m_view.markerShown);
    EXPECT_EQ(changed(), 0);

    // Kind 2 is remembered but not drawn.
    ViewShowMarker(&m_ctx, 2, GRPoint{50, 50});
    EXPECT_EQ(changed(), 0);
}

TEST_F(ViewDrawingTest, BlitModes) {
    gditest::Canvas source{kSize, kSize, RGB(0, 0, 0)};
    RECT white{10, 10, 20, 20};
    FillRect(source.dc(), &white, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    struct Case {
        int mode;
        RECT destination;
        RECT from;
        POINT blackAt;
        POINT whiteAt;
    } cases[] = {
        {1, {50, 50, 60, 60}, {10, 10, 20, 20}, {0, 0}, {55, 55}}, // from the source corner
        {2, {10, 10, 20, 20}, {80, 80, 90, 90}, {0, 0}, {15, 15}}, // from the destination's own
        {4, {40, 40, 80, 80}, {0, 0, 30, 30}, {42, 42}, {65, 65}}, // stretched 30 -> 40
    };
    for (const Case& c : cases) {
        gditest::Canvas target{kSize, kSize, RGB(0, 255, 0)};
        RECT rects[2] = {c.destination, c.from};
        ASSERT_TRUE(DrawBlit(target.dc(), source.dc(), c.mode, rects, SRCCOPY));
        EXPECT_EQ(target.at(c.whiteAt.x, c.whiteAt.y), kWhite) << c.mode;
        if (c.blackAt.x) {
            EXPECT_EQ(target.at(c.blackAt.x, c.blackAt.y), RGB(0, 0, 0)) << c.mode;
        }
        EXPECT_EQ(target.at(5, 5), RGB(0, 255, 0)) << c.mode; // outside: untouched
    }
}

} // namespace
