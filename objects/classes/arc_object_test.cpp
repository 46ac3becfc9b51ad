// Legacy arcs: circle helpers and the record that becomes a curve.
#include "objects/classes/classes_test_fixture.h"

#include "objects/core/object_api.h"

#include "shell/misc_utils.h"

#include <cmath>

using namespace classtest;

namespace {

class ArcTest : public ClassesTest {};

TEST_F(ArcTest, CircumcentreTable) {
    struct Case {
        GRPoint p0, p1, p2;
        GRPoint centre;
        int answer;
    } cases[] = {
        {{100, 0}, {0, 100}, {-100, 0}, {0, 0}, 1},
        {{0, 0}, {2, 2}, {4, 0}, {2, 0}, 1},
        {{0, 0}, {10, 10}, {20, 20}, {0, 10}, 2},          // collinear fallback
        {{0, 0}, {10, 0}, {20, 0}, {10, 0}, 2},            // one horizontal line
        {{-5, 3}, {-5, 9}, {7, 9}, {1, 6}, 1},             // both follow directly
        {{-3, 0}, {0, 4}, {3, 0}, {0, 0}, 1},              // non-integer y: truncated
        {{30000, 0}, {0, 1}, {-30000, 0}, {0, -32767}, 1}, // clamped
    };
    // In the row with the non-integer y, u = 16 - 9 = 7 and x = 0, so y = 7 / 8 is truncated to 0.
    // In the last row y comes to about -450,000,000 and is clamped to -32767.
    for (const Case& k : cases) {
        GRPoint c{};
        int answer = GRArcCircumcentre(k.p0, k.p1, k.p2, &c);
        EXPECT_EQ(answer, k.answer) << k.p0.x << "," << k.p0.y;
        EXPECT_EQ(c.x, k.centre.x) << k.p0.x << "," << k.p0.y;
        EXPECT_EQ(c.y, k.centre.y) << k.p0.x << "," << k.p0.y;
    }
}

TEST_F(ArcTest, PolarAnglesAreExactOnTheAxes) {
    double a = -1;
    EXPECT_EQ(GRArcPolar({0, 50}, {0, 0}, &a), 50);
    // Exact comparison of doubles works here because the axis branches assign constants.
    EXPECT_EQ(a, 3.141592653589793 / 2);
    EXPECT_EQ(GRArcPolar({-3, 0}, {0, 0}, &a), 3);
    EXPECT_EQ(a, 3.141592653589793);
    EXPECT_EQ(GRArcPolar({0, 0}, {0, 0}, &a), 0);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(GRArcPolar({3, 4}, {0, 0}, &a), 5);
}

// Every flattened point of a converted arc lies on its circle and the
// path passes near the middle point.
void expectArcThrough(GRContext* ctx, GRObject* curve, GRPoint centre, int r, GRPoint middle) {
    ASSERT_NE(curve, nullptr);
    int32_t n = 0;
    // Query 13 gives the point count, which sizes the array before query 14 fills it.
    GRGetGeom(curve, 13, &n);
    std::vector<GRPoint> pts(n);
    GRGetGeom(curve, 14, pts.data());
    double nearest = 1e9;
    for (GRPoint p : pts) {
        double d = std::hypot(p.x - centre.x, p.y - centre.y);
        // One cubic spans up to half a circle: about 2% off the circle there.
        EXPECT_NEAR(d, r, r * 0.025 + 2);
        // Lying on the circle is not enough, since the complementary arc does too. Only the
        // distance to the middle point tells whether the right part was drawn.
        nearest = std::min(nearest, std::hypot(p.x - middle.x, p.y - middle.y));
    }
    EXPECT_LT(nearest, r * 0.1);
    (void)ctx;
}

TEST_F(ArcTest, ThreePointArcsBecomeBezierCurves) {
    struct Case {
        GRPoint start, middle, end;
        int segments;
    } cases[] = {
        {{1000, 0}, {0, 1000}, {-1000, 0}, 1},   // half circle, counterclockwise
        {{-1000, 0}, {0, 1000}, {1000, 0}, 1},   // the same, clockwise
        {{1000, 0}, {707, 707}, {0, 1000}, 1},   // quarter
        {{1000, 0}, {-707, -707}, {0, 1000}, 2}, // three quarters: the larger part
        {{0, 1000}, {-1000, 0}, {707, -707}, 2},
    };
    // Each row's points lie on the circle of radius 1000 around the origin, give or take rounding
    // of 707, which is why that radius is passed below.
    for (const Case& k : cases) {
        GRPoint centre{};
        GRArcCircumcentre(k.start, k.middle, k.end, &centre);
        GRPoint bs{}, pts[6];
        EXPECT_EQ(GRArcToBezier(k.start, k.middle, k.end, centre, &bs, pts), k.segments);
        // The end comes before the middle here, the reverse of the helper call above.
        GRObject* curve = GRArcThreePointCurve(&m_ctx, k.start, k.end, k.middle, nullptr, nullptr);
        expectArcThrough(&m_ctx, curve, centre, 1000, k.middle);
        EXPECT_EQ(GRCurveOf(curve)->segCount, k.segments);
    }
}

// Builds the record data in the order the reader takes it. The square and radius are fixed for a
// circle of 1000 around the origin, so the points passed in should lie on it.
std::string arcData(DWORD version, int16_t closed, BYTE segments, GRPoint start, GRPoint middle,
                    GRPoint end, GRPoint centre) {
    std::string d;
    // Versions before 10 begin with three header bytes.
    if (version < IO_VERSION_10)
        d += std::string("\x03\x00\x00", 3);
    d += lineBlock(9, 2, 0);
    d += colourBlock(1, 2, 16);
    le16(d, uint16_t(closed));
    le32(d, 1000);
    d += char(segments);
    pt(d, -1000, 1000);
    pt(d, 1000, -1000);
    // All six Bezier points are written even for one segment, so the unused three go out as zeros
    // and the fixed tail keeps its length.
    GRPoint bs{}, bz[6] = {};
    GRArcToBezier(start, middle, end, centre, &bs, bz);
    for (GRPoint p : {start, middle, end, centre, GRPoint{1000, 0}, GRPoint{0, 1000}, bs})
        pt(d, p.x, p.y);
    for (GRPoint p : bz)
        pt(d, p.x, p.y);
    return d;
}

TEST_F(ArcTest, RecordBecomesACurve) {
    std::string rec =
        shortRec(66, arcData(IO_VERSION_10_4, 1, 1, {1000, 0}, {0, 1000}, {-1000, 0}, {0, 0}));
    GRObject* o = readRecord(rec, IO_VERSION_10_4);
    ASSERT_NE(o, nullptr);
    ASSERT_EQ(GRGetClass(o), GR_CLASS_CURVE);
    // The arc and its curve are separate objects, so a length of 1 shows that one replaced the
    // other.
    EXPECT_EQ(listLength(), 1); // the arc itself is gone
    GRClassCurve* c = GRCurveOf(o);
    EXPECT_EQ(int(c->line.colour), 9);
    EXPECT_EQ(int(c->fill.type), 16);
    EXPECT_TRUE(c->curveFlags & GR_CURVE_CLOSED);
    EXPECT_EQ(c->segCount, 2); // the arc and its closing segment
    expectArcThrough(&m_ctx, o, {0, 0}, 1000, {0, 1000});
}

TEST_F(ArcTest, DegenerateRefusedAndDamagedRecords) {
    // All defining points equal: no object.
    std::string same = arcData(IO_VERSION_10_4, 0, 1, {5, 5}, {5, 5}, {5, 5}, {5, 5});
    EXPECT_EQ(readRecord(shortRec(66, same), IO_VERSION_10_4), nullptr);
    EXPECT_EQ(listLength(), 0);
    // A refused old record stays an arc that paints nothing.
    std::string old = arcData(0x90004, 0, 1, {1000, 0}, {0, 1000}, {-1000, 0}, {0, 0});
    // Changing the third header byte to 1 makes the old header refused, so the read returns the
    // arc itself.
    old[2] = 1;
    GRObject* kept = readRecord(shortRec(66, old), 0x90004);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(GRGetClass(kept), GR_CLASS_ARC);
    // Removed by hand so that the list is empty again for the length checks below.
    GRDeleteObject(kept);
    // Segment counts other than 1 or 2 and short records are refused.
    std::string good = arcData(IO_VERSION_10_4, 0, 1, {1000, 0}, {0, 1000}, {-1000, 0}, {0, 0});
    std::string badCount = good;
    // The segment count follows 5 bytes of line block, 6 of colour block and 6 for the closed flag
    // and radius, which puts it at index 17.
    badCount[5 + 6 + 6] = 7;
    // The second input is one byte short of the 67-byte tail; the third has only one byte left
    // after the line and colour blocks.
    for (const std::string& bad : {badCount, good.substr(0, good.size() - 1), good.substr(0, 12)}) {
        // The record of type 1234 placed behind the damaged one must come up next, which shows
        // that the stream resumes at the following record.
        WORD next = 0;
        EXPECT_EQ(readRecord(shortRec(66, bad) + shortRec(1234, "z"), IO_VERSION_10_4, &next),
                  nullptr);
        EXPECT_EQ(listLength(), 0);
        EXPECT_EQ(next, 1234);
    }
}

TEST_F(ArcTest, EllipseArcsForPictures) {
    GRRect r{-100, 50, 100, -50};
    const double pi = 3.141592653589793;
    GRObject* four = GRArcEllipseToCurve(&m_ctx, &r, 0, 2 * pi - 0.01, 0, nullptr, nullptr);
    ASSERT_NE(four, nullptr);
    POINT raw[13];
    // The rectangle is centred on the origin with half axes 100 and 50. Calling the conversion
    // directly with those values gives the segment count to expect.
    int n = GeoEllipseArcToBezier(POINT{0, 0}, 100, 50, 0, 2 * pi - 0.01, raw);
    EXPECT_EQ(GRCurveOf(four)->segCount, (n - 1) / 3);
    GRObject* quarter = GRArcEllipseToCurve(&m_ctx, &r, 0, pi / 2, 0, nullptr, nullptr);
    ASSERT_NE(quarter, nullptr);
    EXPECT_EQ(GRCurveOf(quarter)->segCount, 1);
    GRObject* wedge = GRArcEllipseToCurve(&m_ctx, &r, 0, pi / 2, 1, nullptr, nullptr);
    ASSERT_NE(wedge, nullptr);
    GRClassCurve* w = GRCurveOf(wedge);
    // A wedge begins at the ellipse's centre and is closed, unlike the open arcs above.
    EXPECT_EQ(w->start.x, 0);
    EXPECT_EQ(w->start.y, 0);
    EXPECT_TRUE(w->curveFlags & GR_CURVE_CLOSED);
}

TEST_F(ArcTest, OnLineAndCircleUpdate) {
    EXPECT_EQ(GRArcOnLine({0, 0}, {50, 50}, {100, 100}), 1);
    EXPECT_EQ(GRArcOnLine({0, 0}, {50, 52}, {100, 100}), 0);
    EXPECT_EQ(GRArcOnLine({0, 0}, {50, 5}, {100, 3}), 1); // near horizontal band
    EXPECT_EQ(GRArcOnLine({0, 0}, {50, 20}, {100, 3}), 0);
    // The points are given as start, end, middle. The circle through them has centre (0,0) and
    // radius 100, so the square runs from -100 to 100.
    GRObject* o = GRArcCreate(&m_ctx, {100, 0}, {-100, 0}, {0, 100}, nullptr);
    ASSERT_NE(o, nullptr);
    auto* arc = static_cast<GRClassArc*>(GRInstData(GR_CLASS_ARC, o));
    EXPECT_EQ(arc->radius, 100);
    EXPECT_EQ(arc->square.left, -100);
    EXPECT_EQ(arc->square.top, 100);
    arc->middle = {0, 20000};
    arc->end = {100, 1};
    // Changing the fields does not refresh the circle, so the update is called explicitly. The
    // centre's x of -1,999,850 is clamped to -32767, giving a radius of 32867, well over 14999.
    GRArcUpdateCircle(arc);
    EXPECT_EQ(arc->middle.y, 1); // too large a circle: the middle joins the end
}

} // namespace
