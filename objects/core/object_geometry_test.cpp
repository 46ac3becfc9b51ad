// Geometry helpers: rectangles and points, hit tests, handles and the grid.
#include "objects/core/object_geometry.h"
#include "objects/core/object_test_fixture.h"

#include <cmath>
#include <numbers>

namespace {

class GeometryTest : public ObjectCoreTest {
protected:
    void mouseAt(int32_t x, int32_t y) { m_view.mouseLog = GRPoint{x, y}; }
};

TEST_F(GeometryTest, HandleRegionsOfARectangle) {
    const GRRect r{0, 100, 100, 0};
    struct Case {
        GRPoint mouse;
        int handle;
    };
    for (Case c : {Case{{50, 50}, 9}, Case{{25, 75}, 1}, Case{{90, 10}, 5}, Case{{50, 99}, 2},
                   Case{{99, 50}, 4}, Case{{0, 50}, 8}, Case{{10, 10}, 7}, Case{{50, 0}, 6},
                   Case{{76, 100}, 3}, Case{{26, 74}, 9}}) {
        mouseAt(c.mouse.x, c.mouse.y);
        EXPECT_EQ(SelHandleFromPoint(&m_ctx, &r), c.handle) << c.mouse.x << "," << c.mouse.y;
    }
}

TEST_F(GeometryTest, HandlePositionsAndFramePoints) {
    const GRRect r{0, 100, 200, 0};
    GRPoint corners[4];
    DrawRectToPoints(&r, corners);
    const GRPoint expect[10] = {{100, 50}, {0, 100}, {100, 100}, {200, 100}, {200, 50},
                                {200, 0},  {100, 0}, {0, 0},     {0, 50},    {100, 50}};
    for (int h = 0; h <= 9; ++h) {
        GRPoint p{}, q{};
        SelHandlePos(h, &r, &p);
        EXPECT_EQ(p.x, expect[h].x) << h;
        EXPECT_EQ(p.y, expect[h].y) << h;
        if (h == 0)
            continue;
        // An unrotated frame gives the same positions.
        SelFramePoint(h, corners, 4, &q);
        EXPECT_EQ(q.x, expect[h].x) << h;
        EXPECT_EQ(q.y, expect[h].y) << h;
    }
    GRPoint other{};
    SelHandlePos(12, &r, &other);
    EXPECT_EQ(other.x, 0);
    EXPECT_EQ(other.y, 100);
}

TEST_F(GeometryTest, HitHandleSetsOrClearsTheCurrentHandle) {
    const GRRect r{0, 100, 100, 0};
    mouseAt(2, 98);
    GRRect pick{-3, 101, 3, 95};
    EXPECT_EQ(SelHitHandle(&m_ctx, &r, &pick, 0x1FF), 1);
    EXPECT_EQ(m_view.currentHandle, 1);
    EXPECT_EQ(SelHitHandle(&m_ctx, &r, &pick, 0x1FE), 0); // handle 1 disabled
    EXPECT_EQ(m_view.currentHandle, 0);
}

TEST_F(GeometryTest, HandleSteppingIsCyclicOverTwentyHandles) {
    const DWORD h1h5 = (1u << 0) | (1u << 4);
    const DWORD h15h20 = (1u << 14) | (1u << 19);
    struct Case {
        int handle, mode;
        DWORD mask;
        int next;
    };
    for (Case c : {Case{20, 2, h1h5, 1}, Case{1, 3, h1h5, 5}, Case{3, 3, h15h20, 20},
                   Case{7, 1, h1h5, 1}, Case{5, 0, h1h5, 5}, Case{5, 2, h1h5, 1},
                   Case{4, 2, 0, 5}}) // nothing enabled: where 20 steps end
        EXPECT_EQ(SelNextHandle(c.handle, c.mode, c.mask), c.next)
            << c.handle << " mode " << c.mode;
}

TEST_F(GeometryTest, HandleAnchorsByHandle) {
    const GRRect r{0, 100, 200, 0};
    struct Case {
        WORD handle;
        GRPoint anchor, moving, dragged;
    };
    for (Case c : {Case{1, {200, 0}, {0, 100}, {5, 107}}, Case{2, {100, 0}, {100, 100}, {100, 107}},
                   Case{4, {0, 50}, {200, 50}, {205, 50}}, Case{5, {0, 100}, {200, 0}, {205, 7}},
                   Case{8, {200, 50}, {0, 50}, {5, 50}}}) {
        m_view.currentHandle = c.handle;
        GRPoint offset{5, 7}, anchor{}, moving{}, dragged{};
        ASSERT_EQ(TrkHandleAnchor(&m_ctx, &r, &offset, &anchor, &moving, &dragged), 1);
        EXPECT_EQ(anchor.x, c.anchor.x) << c.handle;
        EXPECT_EQ(anchor.y, c.anchor.y) << c.handle;
        EXPECT_EQ(moving.x, c.moving.x) << c.handle;
        EXPECT_EQ(moving.y, c.moving.y) << c.handle;
        EXPECT_EQ(dragged.x, c.dragged.x) << c.handle;
        EXPECT_EQ(dragged.y, c.dragged.y) << c.handle;
    }
    GRPoint o{}, a{}, m{}, d{};
    for (WORD h : {WORD{0}, WORD{9}}) {
        m_view.currentHandle = h;
        EXPECT_EQ(TrkHandleAnchor(&m_ctx, &r, &o, &a, &m, &d), 0);
    }
}

TEST_F(GeometryTest, SnapRoundsHalvesAwayFromZero) {
    m_view.snapOn = true;
    m_view.gridSpacing = GRPoint{100, 10};
    struct Case {
        int32_t in, out;
    };
    for (Case c :
         {Case{149, 100}, Case{150, 200}, Case{-150, -200}, Case{-149, -100}, Case{0, 0}}) {
        GRPoint p{};
        GRSnapToGrid(&m_ctx, GRPoint{c.in, 14}, &p);
        EXPECT_EQ(p.x, c.out) << c.in;
        EXPECT_EQ(p.y, 10);
    }
    GRPoint p{};
    m_view.gridOffset = GRPoint{3, 0};
    GRSnapToGrid(&m_ctx, GRPoint{149, 0}, &p);
    EXPECT_EQ(p.x, 97);
    m_view.snapOn = false;
    GRSnapToGrid(&m_ctx, GRPoint{149, 3}, &p);
    EXPECT_EQ(p.x, 149);
    m_view.currentTool = GR_TOOL_TABLE; // always on, 1000 x 400
    m_view.gridOffset = GRPoint{};
    GRSnapToGrid(&m_ctx, GRPoint{1499, 201}, &p);
    EXPECT_EQ(p.x, 1000);
    EXPECT_EQ(p.y, 400);
}

TEST_F(GeometryTest, PolygonInsideAndEdges) {
    const GRPoint square[4] = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
    const GRPoint diamond[4] = {{50, 0}, {100, 50}, {50, 100}, {0, 50}};
    GRRect pick{};
    auto at = [&](int32_t x, int32_t y) {
        mouseAt(x, y);
        pick = GRRect{x - 2, y + 2, x + 2, y - 2};
    };
    at(50, 50);
    EXPECT_EQ(DrawHitPolygon(&m_ctx, square, 4, &pick, 0), -1);
    at(150, 50);
    EXPECT_EQ(DrawHitPolygon(&m_ctx, square, 4, &pick, 0), 0);
    // At the height of a vertex the vertex counts once.
    at(60, 50);
    EXPECT_EQ(DrawHitPolygon(&m_ctx, diamond, 4, &pick, 0), -1);
    at(-10, 50);
    EXPECT_EQ(DrawHitPolygon(&m_ctx, diamond, 4, &pick, 0), 0);
    // Outside but on the closing edge with a line width.
    at(-1, 50);
    EXPECT_EQ(DrawHitPolygon(&m_ctx, square, 4, &pick, 2), 4);
}

TEST_F(GeometryTest, PolylineSegmentsAreNumberedFromOne) {
    const GRPoint line[3] = {{0, 0}, {100, 0}, {100, 100}};
    auto hit = [&](int32_t x, int32_t y, int32_t width, int closed) {
        mouseAt(x, y);
        GRRect pick{x - 1, y + 1, x + 1, y - 1};
        return DrawHitPolyline(&m_ctx, line, 3, &pick, width, closed);
    };
    EXPECT_EQ(hit(50, 0, 0, 0), 1);
    EXPECT_EQ(hit(100, 50, 0, 0), 2);
    EXPECT_EQ(hit(50, 50, 0, 0), 0);
    EXPECT_EQ(hit(50, 50, 0, 1), 3); // the closing segment
    EXPECT_EQ(hit(50, 6, 0, 0), 0);
    EXPECT_EQ(hit(50, 6, 10, 0), 1); // half the width reaches it
}

TEST(GeometryHelpers, PointsAndRectangles) {
    GRRect r{};
    DrawRectFromPoints(GRPoint{10, -5}, GRPoint{-3, 7}, &r);
    EXPECT_TRUE(r.left == -3 && r.top == 7 && r.right == 10 && r.bottom == -5);
    EXPECT_EQ(DrawPtInRect(&r, GRPoint{10, 7}), 1); // edges count
    EXPECT_EQ(DrawPtInRect(&r, GRPoint{11, 7}), 0);
    const GRRect inner{0, 5, 5, 0};
    EXPECT_EQ(DrawRectInRect(&r, &inner), 1);
    EXPECT_EQ(DrawRectInRect(&inner, &r), 0);
    GRRect both{};
    const GRRect far{100, 200, 200, 100};
    EXPECT_EQ(DrawIntersectRect(&both, &r, &inner), 1);
    EXPECT_EQ(DrawRectEqual(&both, &inner), 1);
    EXPECT_EQ(DrawClipRect(&both, &r, &far), 0);
    EXPECT_EQ(both.right, 0);

    GRPoint m{};
    DrawMidpoint(GRPoint{INT32_MAX, -3}, GRPoint{INT32_MAX - 2, 0}, &m);
    EXPECT_EQ(m.x, INT32_MAX - 1);
    EXPECT_EQ(m.y, -2);
    EXPECT_EQ(DrawDistance(GRPoint{0, 0}, GRPoint{3, 4}), 5);
    EXPECT_EQ(DrawDistance(GRPoint{0, 0}, GRPoint{1, 1}), 1);
    EXPECT_EQ(DrawEqualLegs(GRPoint{0, 0}, GRPoint{3, 4}, GRPoint{6, 0}), 1);
    EXPECT_EQ(DrawCollinear(GRPoint{0, 0}, GRPoint{2, 2}, GRPoint{-5, -5}), 1);
    EXPECT_EQ(DrawCollinear(GRPoint{0, 0}, GRPoint{2, 2}, GRPoint{5, 4}), 0);

    GRPoint pts[2] = {{10, 20}, {30, 40}};
    DrawOffsetPoints(pts, 2, GRPoint{1, -1});
    EXPECT_EQ(pts[1].y, 39);
    DrawMirrorPoints(GRPoint{0, 0}, 1, 2, pts);
    EXPECT_EQ(pts[0].x, -11);
    EXPECT_EQ(pts[0].y, 19);
    DrawMirrorPoints(GRPoint{0, 10}, 0, 2, pts);
    EXPECT_EQ(pts[0].y, 1);
}

TEST(GeometryHelpers, ScalingAnglesAndSegments) {
    const GRPoint in[2] = {{10, 10}, {20, 5}};
    GRPoint out[2];
    DrawScalePoints(out, 2, in, GRPoint{0, 0}, GRPoint{10, 0}, GRPoint{30, 50});
    EXPECT_EQ(out[0].x, 30);
    EXPECT_EQ(out[1].x, 60);
    EXPECT_EQ(out[0].y, 10); // reference on the origin's y: axis untouched
    EXPECT_EQ(DrawScaleCoord(5, 1, 1, GRPoint{100, 0}, GRPoint{110, 0}, GRPoint{120, 0}), 10);
    EXPECT_EQ(DrawScaleCoord(105, 1, 0, GRPoint{100, 0}, GRPoint{110, 0}, GRPoint{120, 0}), 110);

    GRPoint v{0, 0};
    EXPECT_NEAR(DrawVectorAngle(v, GRPoint{1, 0}, GRPoint{0, 1}), std::numbers::pi / 2, 1e-9);
    EXPECT_NEAR(DrawVectorAngle(v, GRPoint{0, 1}, GRPoint{1, 0}), -std::numbers::pi / 2, 1e-9);
    EXPECT_EQ(DrawVectorAngle(v, v, GRPoint{1, 0}), 0);

    EXPECT_EQ(DrawSegmentsCross({0, 0}, {10, 10}, {0, 10}, {10, 0}), 1);
    EXPECT_EQ(DrawSegmentsCross({0, 0}, {10, 10}, {0, 1}, {10, 11}), 0); // parallel
    EXPECT_EQ(DrawSegmentsCross({0, 0}, {4, 4}, {6, 0}, {10, -4}), 0);

    GRPoint near{};
    DrawNearestOnSegment(GRPoint{50, 30}, GRPoint{0, 0}, GRPoint{100, 0}, &near);
    EXPECT_EQ(near.y, 0);
    DrawNearestOnSegment(GRPoint{-50, 0}, GRPoint{0, 0}, GRPoint{0, 100}, &near);
    EXPECT_EQ(near.x, 0);
    EXPECT_EQ(near.y, 0); // clamped to the start
}

TEST(GeometryHelpers, RotatedRectangleCorners) {
    const GRRect r{0, 10, 20, 0};
    GRPoint same[4], turned[4];
    DrawRotatedRect(&r, same, 0, GRPoint{5, 5});
    EXPECT_EQ(same[1].x, 20);
    EXPECT_EQ(same[3].y, 10);
    // A quarter turn about the origin takes (20, 0) to (0, 20).
    DrawRotatedRect(&r, turned, 900, GRPoint{0, 0});
    EXPECT_EQ(turned[0].x, 0);
    EXPECT_EQ(turned[0].y, 0);
    EXPECT_EQ(turned[1].x, 0);
    EXPECT_EQ(turned[1].y, 20);
}

TEST(GeometryHelpers, AlignOffsets) {
    const GRRect rect{10, 40, 30, 20};
    const GRRect target{0, 100, 50, 60};
    struct Case {
        BYTE flags;
        GRPoint offset;
    };
    for (Case c :
         {Case{8, {-10, 0}}, Case{4, {20, 0}}, Case{12, {5, 0}}, Case{1, {0, 60}}, Case{2, {0, 40}},
          Case{3, {0, 50}}, Case{8 | 2, {-10, 40}}, Case{0x30, {0, 0}}}) {
        GRPoint out{99, 99};
        DrawAlignOffset(nullptr, &rect, &target, c.flags, &out);
        EXPECT_EQ(out.x, c.offset.x) << int(c.flags);
        EXPECT_EQ(out.y, c.offset.y) << int(c.flags);
    }
}

TEST_F(GeometryTest, WordListsRefuseValuesAtTheLimit) {
    WORD* slot = nullptr;
    const WORD values[] = {1, 4, 9};
    EXPECT_EQ(GRSetWordList(&m_ctx, &slot, 9, 3, values), 0);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(GRSetWordList(&m_ctx, &slot, 10, 3, values), 1);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot[0], 3);
    EXPECT_EQ(GRIdInList(slot, 9), 1);
    EXPECT_EQ(GRIdInList(slot, 2), 0);
    EXPECT_EQ(GRIdInList(nullptr, 2), 0);
    EXPECT_EQ(GRSetWordList(&m_ctx, &slot, 10, 0, nullptr), 1);
    EXPECT_EQ(slot, nullptr);
}

TEST_F(GeometryTest, ShadowLineWidthAndNearMouse) {
    m_view.shadowDistance = 4;
    struct Case {
        int direction;
        GRPoint offset;
    };
    for (Case c : {Case{1, {4, -4}}, Case{2, {-4, -4}}, Case{3, {4, 4}}, Case{4, {-4, 4}},
                   Case{7, {9, 9}}}) {
        GRPoint out{9, 9};
        ViewShadowOffset(&m_ctx, c.direction, &out);
        EXPECT_EQ(out.x, c.offset.x) << c.direction;
        EXPECT_EQ(out.y, c.offset.y) << c.direction;
    }
    m_view.lineUnit = 10;
    EXPECT_EQ(GRLineWidthEx(&m_view, 2, 3), (20 * 751942 + 0x80000) >> 16);
    EXPECT_EQ(GRLineWidthEx(&m_view, 255, 3), 10);
    EXPECT_EQ(GRLineWidthEx(&m_view, 2, 1), 20);

    m_view.handleLogSize = GRPoint{10, 6};
    mouseAt(100, 100);
    EXPECT_EQ(SelNearMouse(&m_ctx, GRPoint{105, 97}), 1);
    EXPECT_EQ(SelNearMouse(&m_ctx, GRPoint{106, 100}), 0);
    EXPECT_EQ(SelNearMouse(&m_ctx, GRPoint{100, 104}), 0);
}

} // namespace
