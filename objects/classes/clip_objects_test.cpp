// Cropping objects to a rectangle, as a table of shapes and curves.
#include "objects/classes/classes_test_fixture.h"

#include "objects/core/object_api.h"

#include <vector>

using namespace classtest;

namespace {

class ClipTest : public ClassesTest {
protected:
    GRObject* curve(int type, std::vector<GRPoint> pts) {
        GRLineAttr line{1, 255, 0, 0};
        GRFillAttr fill{2, 2, 1};
        return GRCurveCreate(&m_ctx, type, pts[0], int(pts.size() - 1), pts.data() + 1, &fill,
                             &line);
    }
    std::vector<GRPoint> points(GRObject* c) { return curvePoints(c); }
    GRObject* box(GRRect r) {
        return GRShapeCreate(&m_ctx, &r, nullptr);
    }
};

const GRRect kClip{0, 100, 100, 0};

bool same(const std::vector<GRPoint>& a, const std::vector<GRPoint>& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].x != b[i].x || a[i].y != b[i].y)
            return false;
    return true;
}

TEST_F(ClipTest, ShapesKeepTheirFrameCutOrStayAsTheyAre) {
    struct Case {
        GRRect frame;
        GRRect want;
    } cases[] = {
        {{10, 90, 90, 10}, {10, 90, 90, 10}},       // inside: untouched
        {{50, 150, 150, 50}, {50, 100, 100, 50}},   // across a corner: cut
        {{200, 300, 300, 200}, {200, 300, 300, 200}}, // outside: kept as it was
    };
    for (const Case& c : cases) {
        GRObject* o = box(c.frame);
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(GRClipToRect(o, &kClip), o);
        GRRect b{};
        GRGetGeom(o, 3, &b);
        EXPECT_EQ(b.left, c.want.left);
        EXPECT_EQ(b.top, c.want.top);
        EXPECT_EQ(b.right, c.want.right);
        EXPECT_EQ(b.bottom, c.want.bottom);
    }
    GRRect empty{5, 5, 5, 5};
    GRObject* o = box({50, 150, 150, 50});
    EXPECT_EQ(GRClipToRect(o, &empty), o);
}

TEST_F(ClipTest, ClosedCurvesAreClippedAsPolygons) {
    // A square half outside: its inside corners and two crossings.
    GRObject* sq = curve(GR_CURVE_POLYGON, {{50, 50}, {150, 50}, {150, 80}, {50, 80}, {50, 50}});
    int before = listLength();
    GRObject* got = GRClipToRect(sq, &kClip);
    ASSERT_NE(got, nullptr);
    ASSERT_NE(got, sq);
    EXPECT_EQ(listLength(), before); // the new curve replaced the old one
    std::vector<GRPoint> p = points(got);
    for (GRPoint q : p) {
        EXPECT_GE(q.x, 50);
        EXPECT_LE(q.x, 100);
    }
    int onEdge = 0;
    for (GRPoint q : p)
        onEdge += q.x == 100;
    EXPECT_GE(onEdge, 2);
    int32_t closed = 0;
    GRGetAttr(got, 47, &closed);
    EXPECT_EQ(closed, 1);

    // Entirely outside: kept; entirely inside: itself.
    GRObject* far = curve(GR_CURVE_POLYGON, {{200, 200}, {300, 200}, {300, 300}, {200, 200}});
    EXPECT_EQ(GRClipToRect(far, &kClip), far);
    GRObject* in = curve(GR_CURVE_POLYGON, {{10, 10}, {20, 10}, {20, 20}, {10, 10}});
    EXPECT_EQ(GRClipToRect(in, &kClip), in);

    // An edge point counts as outside for the polygon passes.
    std::vector<GRPoint> src{{0, 50}, {50, 50}, {50, 60}};
    std::vector<GRPoint> out;
    ClipPolygonEdge(src, &out, {0, 0}, {0, 100});
    EXPECT_TRUE(same(out, {{0, 50}, {0, 50}, {50, 50}, {50, 60}}));
}

TEST_F(ClipTest, OpenCurvesBecomeAGroupOfTheInsidePieces) {
    // A zigzag that leaves the rectangle once and comes back.
    GRObject* z =
        curve(GR_CURVE_POLYLINE, {{10, 10}, {50, 50}, {150, 50}, {150, 60}, {50, 60}, {60, 90}});
    GRObject* got = GRClipToRect(z, &kClip);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->classId, GR_CLASS_GROUP);
    std::vector<std::vector<GRPoint>> pieces;
    for (GRObject* c = GRGroupChildList(got); c; c = GRGroupNextChild(c))
        pieces.push_back(points(c));
    ASSERT_EQ(pieces.size(), 2u);
    // The group's children are in front-first order; find each piece.
    bool first = false, second = false;
    for (auto& p : pieces) {
        first |= same(p, {{10, 10}, {50, 50}, {100, 50}});
        second |= same(p, {{100, 60}, {50, 60}, {60, 90}});
    }
    EXPECT_TRUE(first);
    EXPECT_TRUE(second);

    GRPoint a{-50, 50}, b{150, 50};
    EXPECT_EQ(ClipSegment(&a, &b, &kClip), 1);
    EXPECT_EQ(a.x, 0);
    EXPECT_EQ(b.x, 100);
    GRPoint c{-50, 150}, d{-10, 200};
    EXPECT_EQ(ClipSegment(&c, &d, &kClip), 0);
}

} // namespace
