// Handles, grid dots and the cross marker on a memory DC, and the distance
// conversions under a scaled mapping.
#include "objects/core/object_test_fixture.h"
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
