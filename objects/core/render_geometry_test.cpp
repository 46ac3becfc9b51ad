// Point buffer, Bezier flattening and rounded rectangles, checked against
// the true curves and against pixels drawn on a memory DC.
#include "objects/core/render_geometry.h"

#include "objects/core/object_geometry.h"
#include "objects/core/view_device.h"

#include "platform/gdi/canvas_fixture.h"
#include "shell/memory_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

// Returns a copy, so a test can go on to refill the process-wide buffer and still compare the
// points it took before.
std::vector<GRPoint> buffered() {
    const DrawPointBuffer& b = DrawPts();
    return std::vector<GRPoint>(b.points, b.points + b.count);
}

bool samePoint(GRPoint a, GRPoint b) {
    return a.x == b.x && a.y == b.y;
}

// The four-iterator std::equal compares lengths too, so a list that is only the start of the other
// does not pass as equal.
bool samePoints(const std::vector<GRPoint>& a, const std::vector<GRPoint>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), samePoint);
}

// Distance to the segment, not to the endless line through it: t is the projection of p, clamped
// to 0..1. For a (0,0) and b (10,0), p (5,3) gives t 0.5 and distance 3, while p (13,4) gives 1.3,
// clamped to 1, and distance 5. A segment of no length takes t 0, which measures to a and avoids
// dividing by zero. Widening to double comes before the subtraction, so that differences of
// far-apart coordinates do not overflow.
double segmentDistance(GRPoint p, GRPoint a, GRPoint b) {
    double vx = double(b.x) - a.x, vy = double(b.y) - a.y;
    double wx = double(p.x) - a.x, wy = double(p.y) - a.y;
    double len = vx * vx + vy * vy;
    double t = len == 0 ? 0 : std::clamp((wx * vx + wy * vy) / len, 0.0, 1.0);
    return std::hypot(wx - t * vx, wy - t * vy);
}

// A line of fewer than two points has no segment and returns 1e300, so an upper bound checked on
// the result fails instead of passing unnoticed.
double polylineDistance(GRPoint p, const std::vector<GRPoint>& line) {
    double best = 1e300;
    for (size_t i = 0; i + 1 < line.size(); ++i)
        best = std::min(best, segmentDistance(p, line[i], line[i + 1]));
    return best;
}

// Gives each test a view on a memory DC of its own and an empty point buffer. The buffer belongs
// to the process, not to the fixture, so its state has to be reset by hand on both sides of a
// test.
class RenderGeometryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The memory manager outlives a single test, so it is started only by the first one that
        // finds it not ready. The buffer's points come from its heap, so this has to precede the
        // first append.
        if (!MMIsReady()) {
            ASSERT_EQ(MMInit(nullptr), 0);
        }
        ViewSetDC(&m_view, m_canvas.dc());
        // Begin empties the buffer and End clears the collecting flag: together they give the
        // state the tests start from, whatever ran before.
        DrawPtsBegin();
        DrawPtsEnd();
    }
    void TearDown() override {
        // The view lets go of the DC here, while the canvas that supplied it still exists; the
        // members are destroyed only after TearDown.
        ViewSetDC(&m_view, nullptr);
        DrawPtsBegin();
        DrawPtsEnd();
    }
    // Brush and pen are both black, so that fills and outlines alike show up against white. Stock
    // objects need no deleting.
    void selectBlack() {
        SelectObject(m_canvas.dc(), GetStockObject(BLACK_BRUSH));
        SelectObject(m_canvas.dc(), GetStockObject(BLACK_PEN));
    }

    gditest::Canvas m_canvas{200, 200};
    ViewContext m_view{};
};

// --- point buffer -------------------------------------------------------

TEST_F(RenderGeometryTest, AppendStoresRepeatedPointsOnce) {
    struct Case {
        std::vector<GRPoint> in;
        size_t stored;
    };
    // Only direct neighbours are compared: (1,1) (2,2) (1,1) keeps all three points, while (1,1)
    // (1,1) (5,1) (5,1) (5,2) shrinks to three.
    const Case cases[] = {
        {{{1, 1}, {1, 1}}, 1},
        {{{1, 1}, {2, 2}, {1, 1}}, 3},
        {{{1, 1}, {1, 1}, {5, 1}, {5, 1}, {5, 2}}, 3},
    };
    for (const Case& c : cases) {
        DrawPtsBegin();
        // Dropping a repeat is not a failure: the call still returns 1.
        EXPECT_EQ(DrawPtsAdd(c.in.size(), c.in.data()), 1);
        EXPECT_EQ(DrawPts().count, c.stored);
    }
    // A repeat across two calls is dropped too.
    DrawPtsBegin();
    GRPoint a{7, 7};
    DrawPtsAdd(1, &a);
    DrawPtsAdd(1, &a);
    EXPECT_EQ(DrawPts().count, 1);
}

TEST_F(RenderGeometryTest, BufferGrowsKeepingPointsAndRefusesPastItsLimit) {
    DrawPtsBegin();
    // 250 single appends go well past DRAW_PTS_INITIAL, so points already stored have to survive
    // the buffer's growth. The negative y tells each point's two coordinates apart.
    for (int32_t i = 0; i < 250; ++i) {
        GRPoint p{i, -i};
        ASSERT_EQ(DrawPtsAdd(1, &p), 1);
    }
    ASSERT_EQ(DrawPts().count, 250);
    EXPECT_GE(DrawPts().capacity, 250);
    for (int32_t i = 0; i < 250; ++i)
        ASSERT_TRUE(samePoint(DrawPts().points[i], GRPoint{i, -i})) << i;

    // 65285 more points bring the count to exactly 65535. Their x values start at 1000 and rise by
    // one, so none equals its predecessor and none is dropped, which would leave the buffer short
    // of its limit.
    std::vector<GRPoint> many(DRAW_PTS_MAX - 250);
    for (size_t i = 0; i < many.size(); ++i)
        many[i] = {int32_t(i) + 1000, 0};
    EXPECT_EQ(DrawPtsAdd(many.size(), many.data()), 1);
    EXPECT_EQ(DrawPts().count, DRAW_PTS_MAX);
    // Differs from the last stored point, so the 0 below comes from the full buffer and not from
    // the handling of repeats.
    GRPoint extra{-5, -5};
    EXPECT_EQ(DrawPtsAdd(1, &extra), 0);
    // The argument counts points on top of those stored: room for one more is refused although the
    // capacity is far above one.
    EXPECT_EQ(DrawPtsReserve(1), 0);
    EXPECT_EQ(DrawPts().count, DRAW_PTS_MAX);
    EXPECT_TRUE(samePoint(DrawPts().points[DRAW_PTS_MAX - 1], many.back()));
}

TEST_F(RenderGeometryTest, OffsetMovesEveryBufferedPoint) {
    DrawPtsBegin();
    const GRPoint in[] = {{0, 0}, {10, -4}};
    DrawPtsAdd(2, in);
    // The shift is added to each point: (10,-4) moved by (3,-2) becomes (13,-6).
    DrawPtsOffset(3, -2);
    auto pts = buffered();
    ASSERT_EQ(pts.size(), 2u);
    EXPECT_TRUE(samePoint(pts[0], GRPoint{3, -2}));
    EXPECT_TRUE(samePoint(pts[1], GRPoint{13, -6}));
}

TEST_F(RenderGeometryTest, LongPolylinesGoPointByPoint) {
    // Polyline leaves the current position alone; the MoveToEx/LineTo path
    // ends at the last point, which tells the two apart.
    for (int n : {1000, 1001}) {
        m_canvas.clear(RGB(255, 255, 255));
        // Parks the current position away from the zigzag, so that finding it unmoved afterwards
        // means Polyline did the drawing.
        MoveToEx(m_canvas.dc(), 150, 150, nullptr);
        DrawPtsBegin();
        for (int i = 0; i < n; ++i) {
            // x alternates between 10 and 11, so neighbours always differ and all n points are
            // stored. y rises by one every six points and ends at 166, which keeps the zigzag on
            // the 200-pixel canvas.
            GRPoint p{10 + i % 2, i / 6};
            DrawPtsAdd(1, &p);
        }
        DrawPtsEnd();
        ASSERT_EQ(DrawPts().count, n);
        DrawPtsPolyline(m_canvas.dc());
        POINT pos;
        GetCurrentPositionEx(m_canvas.dc(), &pos);
        if (n == 1000) {
            EXPECT_EQ(pos.x, 150);
            EXPECT_EQ(pos.y, 150);
        } else {
            EXPECT_EQ(pos.x, 10 + (n - 1) % 2);
            EXPECT_EQ(pos.y, (n - 1) / 6);
        }
        // Points 600 to 605 have y 100, and those with an even index have x 10, so both ways of
        // drawing must mark this pixel.
        EXPECT_NE(m_canvas.at(10, 100), RGB(255, 255, 255)) << n;
    }
}

TEST_F(RenderGeometryTest, DrawHelpersDrawAtOnceOnlyWhenNotCollecting) {
    selectBlack();
    const GRPoint square[] = {{20, 20}, {60, 20}, {60, 60}, {20, 60}};

    DrawPtsBegin();
    DrawPolygon(m_canvas.dc(), 4, square);
    DrawLineTo(m_canvas.dc(), GRPoint{100, 100});
    // The count is of pixels that differ from the given colour, hence 0 on a canvas nobody has
    // drawn on.
    EXPECT_EQ(m_canvas.count(RGB(255, 255, 255)), 0);
    // Four corners and the line's end point: the polygon is appended without a closing copy of its
    // first corner.
    EXPECT_EQ(DrawPts().count, 5);
    EXPECT_EQ(DrawPtsCollecting(), 1);

    DrawPtsEnd();
    DrawPolygon(m_canvas.dc(), 4, square);
    EXPECT_EQ(DrawPtsCollecting(), 0);
    EXPECT_EQ(m_canvas.at(40, 40), RGB(0, 0, 0));
    // The line to (100,100) was only collected earlier; ending the collection does not draw it.
    EXPECT_EQ(m_canvas.at(100, 100), RGB(255, 255, 255));

    DrawMoveTo(m_canvas.dc(), GRPoint{100, 150});
    DrawLineTo(m_canvas.dc(), GRPoint{180, 150});
    EXPECT_EQ(m_canvas.at(140, 150), RGB(0, 0, 0));
}

// --- flattening tolerance ----------------------------------------------

TEST_F(RenderGeometryTest, FlatnessIsTheLogicalSizeOfOnePixel) {
    struct Case {
        int windowX, windowY, viewportX, viewportY;
        int32_t expected;
    };
    // The expected value is window extent over viewport extent: 2500 / 100 gives 25. With 1000 and
    // 3000 over 100 the axes give 10 and 30, and 30 is taken. 100 / 1000 is a tenth of a unit and
    // comes out as 0, so callers must be ready for a zero.
    const Case cases[] = {
        {1, 1, 1, 1, 1},
        {2500, 2500, 100, 100, 25},
        {2500, 2500, 100, -100, 25}, // y growing upward
        {1000, 3000, 100, 100, 30},  // the larger axis counts
        {100, 100, 1000, 1000, 0},   // zoomed in past one unit per pixel
    };
    HDC dc = m_canvas.dc();
    for (const Case& c : cases) {
        // The mode has to be set first: GDI ignores the extent calls in MM_TEXT.
        SetMapMode(dc, MM_ANISOTROPIC);
        // An origin off zero must not matter, since a pixel's size is a difference between two
        // points and not the position of one.
        SetWindowOrgEx(dc, 37, -12, nullptr);
        SetWindowExtEx(dc, c.windowX, c.windowY, nullptr);
        SetViewportExtEx(dc, c.viewportX, c.viewportY, nullptr);
        EXPECT_EQ(DrawFlatness(&m_view), c.expected) << c.windowX << "/" << c.viewportX;
    }
    EXPECT_EQ(DrawFlatness(nullptr), DRAW_METAFILE_FLATNESS);
    ViewContext detached{};
    EXPECT_EQ(DrawFlatness(&detached), DRAW_METAFILE_FLATNESS);
}

// --- Bezier subdivision ------------------------------------------------

TEST_F(RenderGeometryTest, StraightBeziersAddOnlyTheirEnds) {
    struct Case {
        GRPoint start;
        GRPoint controls[3];
    };
    // The inner controls, 900 and -300, lie outside the span of the ends, 0 to 400 in the first
    // case. Even so only two points are expected, because all four share one column or one row.
    const Case cases[] = {
        {{50, 0}, {{50, 900}, {50, -300}, {50, 400}}},
        {{0, 7}, {{900, 7}, {-300, 7}, {400, 7}}},
    };
    for (const Case& c : cases) {
        GRPoint out[DRAW_BEZIER_STEPS_MAX + 1];
        ASSERT_EQ(DrawBezier(&m_view, c.start, c.controls, out), 2);
        EXPECT_TRUE(samePoint(out[0], c.start));
        EXPECT_TRUE(samePoint(out[1], c.controls[2]));
    }
}

// The true curve, finely sampled without rounding.
double curveDistance(double px, double py, const GRPoint b[4]) {
    double best = 1e300;
    // The nearest of 20001 samples stands in for the nearest point of the curve, so the distance
    // can come out slightly too large but not too small: an error here makes a check stricter.
    for (int i = 0; i <= 20000; ++i) {
        double t = i / 20000.0, u = 1 - t;
        double x = u * u * u * b[0].x + 3 * u * u * t * b[1].x + 3 * u * t * t * b[2].x +
                   t * t * t * b[3].x;
        double y = u * u * u * b[0].y + 3 * u * u * t * b[1].y + 3 * u * t * t * b[2].y +
                   t * t * t * b[3].y;
        best = std::min(best, std::hypot(px - x, py - y));
    }
    return best;
}

TEST_F(RenderGeometryTest, FlattenedBezierStaysWithinAQuarterPixel) {
    // On MM_TEXT one pixel is one unit; on the second DC 20 units. Every
    // chord, at its ends and its middle, lies within a quarter pixel of the
    // true curve (plus the half unit of rounding to whole units).
    const GRPoint curves[][4] = {
        {{0, 0}, {0, 1000}, {1000, 1000}, {1000, 0}},
        {{-300, 200}, {900, -700}, {-400, 600}, {800, 100}},
        {{10, 10}, {60, 80}, {120, 90}, {190, 20}},
    };
    // Curve and pixel grow by the same factor, so the second round asks for the same shape with a
    // tolerance of 5 units instead of a quarter unit.
    for (int unitsPerPixel : {1, 20}) {
        SetMapMode(m_canvas.dc(), MM_ANISOTROPIC);
        SetWindowExtEx(m_canvas.dc(), unitsPerPixel, unitsPerPixel, nullptr);
        SetViewportExtEx(m_canvas.dc(), 1, 1, nullptr);
        for (const auto& c : curves) {
            GRPoint b[4];
            for (int i = 0; i < 4; ++i)
                b[i] = GRPoint{c[i].x * unitsPerPixel, c[i].y * unitsPerPixel};
            std::vector<GRPoint> line(DRAW_BEZIER_STEPS_MAX + 1);
            int n = DrawBezier(&m_view, b[0], &b[1], line.data());
            // Three points mean at least two chords, so the curve was really bent and not reduced
            // to its ends.
            ASSERT_GE(n, 3);
            line.resize(size_t(n));
            EXPECT_TRUE(samePoint(line.front(), b[0]));
            EXPECT_TRUE(samePoint(line.back(), b[3]));
            double worst = 0;
            // Each chord is measured at its start and middle. Its end is the next chord's start,
            // and the last end was compared with b[3] above.
            for (size_t i = 0; i + 1 < line.size(); ++i)
                for (double f : {0.0, 0.5}) {
                    double x = line[i].x + f * (line[i + 1].x - line[i].x);
                    double y = line[i].y + f * (line[i + 1].y - line[i].y);
                    worst = std::max(worst, curveDistance(x, y, b));
                }
            // Rounding by up to half a unit on both axes moves a point by up to 0.71, which the
            // 0.75 covers. The limit is 1 unit at one unit per pixel and 5.75 at twenty.
            EXPECT_LE(worst, 0.25 * unitsPerPixel + 0.75) << unitsPerPixel;
        }
    }
}

// Each point between a curve's ends is its cubic at i/n rounded as
// std::lround rounds (halves away from zero), repeats dropped: over curves
// whose points fall on halves, both signs and the far ends of 32 bits.
TEST_F(RenderGeometryTest, FlattenedPointsAreTheCubicRoundedHalvesAwayFromZero) {
    // A fixed seed repeats the same curves on each run, so a trial number in a failure message can
    // be looked up again.
    std::mt19937 rng(28);
    auto in = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const int32_t pixel = DrawFlatness(&m_view);
    for (int trial = 0; trial < 400; ++trial) {
        // Out of four trials one spans a billion units either way, one only 40 and two 3000. A
        // billion leaves room in 32 bits for the small offsets added below, and the tiny spread
        // makes neighbouring points round to the same place.
        const int32_t spread = trial % 4 == 0 ? 1000000000 : trial % 4 == 1 ? 40 : 3000;
        GRPoint b[4];
        for (GRPoint& q : b)
            q = GRPoint{in(-spread, spread), in(-spread, spread)};
        if (trial % 3 == 0) // halves at t = 1/2: odd sums over even controls
            b[1] = GRPoint{b[0].x + 2 * in(-9, 9) + 1, -b[0].y + 1};
        double x[4], y[4];
        for (int i = 0; i < 4; ++i)
            x[i] = b[i].x, y[i] = b[i].y;
        // The larger second difference of the controls bounds how strongly the curve bends. A
        // chord over 1/n of the curve strays at most 0.75 * bend / n² from it, and solving for a
        // quarter pixel gives n. For (0,0) (0,1000) (1000,1000) (1000,0) bend is 1414.2, and the
        // root of 0.75 * 1414.2 / 0.25 is 65.1, so 66 chords. The clamp gives an unbent curve one
        // chord and stops a huge one at the limit.
        const double bend = std::max(std::hypot(x[0] - 2 * x[1] + x[2], y[0] - 2 * y[1] + y[2]),
                                     std::hypot(x[1] - 2 * x[2] + x[3], y[1] - 2 * y[2] + y[3]));
        const int n = int(std::clamp(std::ceil(std::sqrt(0.75 * bend / (std::max(1, pixel) / 4.0))),
                                     1.0, double(DRAW_BEZIER_STEPS_MAX)));
        std::vector<GRPoint> expected{b[0]};
        // Drops repeats just as the buffer does; without this the lists would differ in length on
        // small curves.
        auto add = [&](GRPoint q) {
            if (!samePoint(expected.back(), q))
                expected.push_back(q);
        };
        for (int i = 1; i < n; ++i) {
            // Whether a value lands exactly on a half can hang on the last bit of the double, so
            // the order of these products and sums matters: an algebraically equal form may round
            // a point one unit away.
            const double t = double(i) / n, u = 1 - t;
            const double k0 = u * u * u, k1 = 3 * u * u * t, k2 = 3 * u * t * t, k3 = t * t * t;
            add(GRPoint{int32_t(std::lround(k0 * x[0] + k1 * x[1] + k2 * x[2] + k3 * x[3])),
                        int32_t(std::lround(k0 * y[0] + k1 * y[1] + k2 * y[2] + k3 * y[3]))});
        }
        // The end is taken as given, not computed, so it carries no rounding.
        add(b[3]);
        if (b[0].x == b[1].x && b[1].x == b[2].x && b[2].x == b[3].x)
            continue; // straight: its ends only
        std::vector<GRPoint> line(DRAW_BEZIER_STEPS_MAX + 1);
        // DrawBezier writes while the vector still has its full size; only then does resize cut it
        // to the returned count, which keeps the points in place.
        line.resize(size_t(DrawBezier(&m_view, b[0], &b[1], line.data())));
        // Must be fatal, because the loop below indexes both lists by the length of the first.
        ASSERT_EQ(line.size(), expected.size()) << "trial " << trial;
        for (size_t i = 0; i < line.size(); ++i)
            ASSERT_TRUE(samePoint(line[i], expected[i])) << "trial " << trial << " point " << i;
    }
}

// Near the buffer's limit a curve adds what fits, point by point.
TEST_F(RenderGeometryTest, CurvesStopAtTheBuffersLimit) {
    const GRPoint arch[4] = {{0, 0}, {0, 3000}, {3000, 3000}, {3000, 0}};
    // Flattened on its own first, as the reference: DrawBezier starts a fresh buffer and would
    // wipe the filling if it came later.
    std::vector<GRPoint> alone(DRAW_BEZIER_STEPS_MAX + 1);
    alone.resize(size_t(DrawBezier(&m_view, arch[0], &arch[1], alone.data())));
    ASSERT_GT(alone.size(), 3u);
    DrawPtsBegin();
    std::vector<GRPoint> fill;
    // Leaves room for exactly three points. The last filler, (65532,1), differs from the arch's
    // start, so that start takes a slot of its own.
    for (int i = 0; i < DRAW_PTS_MAX - 3; ++i)
        fill.push_back(GRPoint{i + 1, 1});
    ASSERT_EQ(DrawPtsAdd(fill.size(), fill.data()), 1);
    // Takes the same tolerance as the reference curve, so the three points that still fit must be
    // the first three of that curve, its start included.
    DrawBezierSubdivide(arch, DrawFlatness(&m_view));
    const std::vector<GRPoint> all = buffered();
    DrawPtsEnd();
    ASSERT_EQ(all.size(), size_t(DRAW_PTS_MAX));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(samePoint(all[size_t(DRAW_PTS_MAX - 3 + i)], alone[size_t(i)])) << i;
}

TEST_F(RenderGeometryTest, SymmetricCurvesFlattenSymmetrically) {
    // A quarter of an ellipse mirrored: the two halves' points mirror too.
    const GRPoint half[4] = {{-400, 0}, {-400, 300}, {400, 300}, {400, 0}};
    std::vector<GRPoint> line(DRAW_BEZIER_STEPS_MAX + 1);
    int n = DrawBezier(&m_view, half[0], &half[1], line.data());
    ASSERT_GT(n, 8);
    for (int i = 0; i < n; ++i) {
        // Point i mirrors point n-1-i only if rounding is symmetric about zero: -2.5 must go to -3
        // as 2.5 goes to 3. Rounding halves upward would give -2 and 3.
        EXPECT_EQ(line[size_t(i)].x, -line[size_t(n - 1 - i)].x) << i;
        EXPECT_EQ(line[size_t(i)].y, line[size_t(n - 1 - i)].y) << i;
    }
}

TEST_F(RenderGeometryTest, FlatteningStopsAtItsStepLimit) {
    // The bend here is about 5.1 million units, which would ask for some 3900 chords at a quarter
    // unit. The limit cuts that to 1024, hence 1025 points.
    const GRPoint s[4] = {{0, 0}, {2000000, 0}, {-1000000, 1000000}, {1000000, 1000000}};
    std::vector<GRPoint> out(DRAW_BEZIER_STEPS_MAX + 1);
    int n = DrawBezier(&m_view, s[0], &s[1], out.data());
    EXPECT_EQ(n, DRAW_BEZIER_STEPS_MAX + 1);
}

TEST_F(RenderGeometryTest, NearChordCases) {
    struct Case {
        GRPoint a, b, q;
        int32_t t;
        int expected;
    };
    // (150,150) lies on the line through the chord, so only the check against its ends can reject
    // it. (60,40) is 8.9 units off a chord that passes (60,30). The last case needs products near
    // 1e18, which fit in 64 bits but not in 32.
    const Case cases[] = {
        {{0, 0}, {100, 100}, {1, 1}, 2, 1},     // close to the start
        {{0, 0}, {100, 100}, {99, 100}, 2, 1},  // close to the end
        {{0, 0}, {100, 100}, {-10, 10}, 2, 0},  // behind the start
        {{0, 0}, {100, 100}, {150, 150}, 2, 0}, // past the end
        {{0, 0}, {100, 50}, {60, 30}, 2, 1},    // on the chord
        {{0, 0}, {100, 50}, {60, 40}, 2, 0},    // off it
        {{0, 0}, {0, 100}, {0, 50}, 2, 1},      // vertical chord
        {{0, 0}, {2000000000, 1000000000}, {1000000000, 500000000}, 2, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DrawPointNearChord(c.a, c.b, c.q, c.t), c.expected) << c.q.x << "," << c.q.y;
}

TEST_F(RenderGeometryTest, BezierRestoresTheCollectingFlag) {
    const GRPoint controls[3] = {{0, 100}, {100, 100}, {100, 0}};
    DrawPtsBegin();
    // Passing null for out leaves the points in the buffer only.
    DrawBezier(&m_view, GRPoint{0, 0}, controls, nullptr);
    EXPECT_EQ(DrawPtsCollecting(), 1);
    DrawPtsEnd();
    DrawBezier(&m_view, GRPoint{0, 0}, controls, nullptr);
    EXPECT_EQ(DrawPtsCollecting(), 0);
}

TEST_F(RenderGeometryTest, PolyBezierDrawsOrAppends) {
    selectBlack();
    // Two segments: up an arch and back down along a straight line.
    const GRPoint pts[6] = {{20, 180}, {180, 180}, {180, 20}, {140, 20}, {100, 20}, {60, 20}};
    int added = DrawPolyBezier(&m_view, 6, pts, 0, GRPoint{20, 20});
    EXPECT_EQ(DrawPtsCollecting(), 0);
    // The buffer was not collecting, so it was started afresh and holds just this curve, its start
    // point included.
    EXPECT_EQ(added, DrawPts().count);
    EXPECT_TRUE(samePoint(DrawPts().points[0], GRPoint{20, 20}));
    EXPECT_TRUE(samePoint(DrawPts().points[added - 1], GRPoint{60, 20}));
    EXPECT_EQ(m_canvas.at(100, 20), RGB(0, 0, 0)); // the straight segment
    // This pixel lies under the arch and stays white although a black brush is selected: the curve
    // is drawn as an open line and not filled.
    EXPECT_EQ(m_canvas.at(100, 100), RGB(255, 255, 255));
    EXPECT_GT(m_canvas.count(RGB(255, 255, 255)), 300);

    m_canvas.clear(RGB(255, 255, 255));
    DrawPtsBegin();
    GRPoint first{5, 5};
    DrawPtsAdd(1, &first);
    added = DrawPolyBezier(&m_view, 6, pts, 0, GRPoint{20, 20});
    // The point already there is kept, and the start (20,20) is appended after it because the two
    // differ.
    EXPECT_EQ(DrawPts().count, added + 1);
    EXPECT_EQ(DrawPtsCollecting(), 1);
    EXPECT_EQ(m_canvas.count(RGB(255, 255, 255)), 0);
}

TEST_F(RenderGeometryTest, PolyBezierToStartsAtTheLastPointOrTheCurrentPosition) {
    const GRPoint line[3] = {{40, 30}, {80, 30}, {120, 30}};
    MoveToEx(m_canvas.dc(), 10, 30, nullptr);
    DrawPtsBegin();
    // The buffer is collecting but empty, so there is no last point and the DC's position (10,30)
    // is the start. From there all controls lie on y 30, which leaves just the two ends.
    DrawPolyBezierTo(&m_view, 3, line, 0);
    auto pts = buffered();
    ASSERT_EQ(pts.size(), 2u);
    EXPECT_TRUE(samePoint(pts[0], GRPoint{10, 30}));

    DrawPtsBegin();
    GRPoint last{120, 90};
    DrawPtsAdd(1, &last);
    DrawPolyBezierTo(&m_view, 3, line, 0);
    pts = buffered();
    ASSERT_GE(pts.size(), 2u);
    // The start is the point already stored, so it appears once, as the first.
    EXPECT_TRUE(samePoint(pts[0], last));
    EXPECT_TRUE(samePoint(pts.back(), GRPoint{120, 30}));
}

// --- corners and rounded rectangles ------------------------------------

TEST_F(RenderGeometryTest, PointTowardCases) {
    struct Case {
        GRPoint q;
        int32_t d;
        GRPoint expected;
    };
    // The distance is measured along the direction to q and may run past it: 100 toward (10,10) is
    // 70.7 on each axis, rounded to 71. When q equals p there is no direction and p itself is
    // returned.
    const Case cases[] = {
        {{5, 0}, 3, {3, 0}},         {{-5, 0}, 3, {-3, 0}},      {{0, 5}, 3, {0, 3}},
        {{0, -5}, 3, {0, -3}},       {{0, 0}, 3, {0, 0}},        {{10, 10}, 100, {71, 71}},
        {{-10, 10}, 100, {-71, 71}}, {{30, -40}, 50, {30, -40}},
    };
    for (const Case& c : cases) {
        GRPoint out;
        DrawPointToward(GRPoint{0, 0}, c.q, c.d, &out);
        EXPECT_TRUE(samePoint(out, c.expected))
            << c.q.x << "," << c.q.y << " -> " << out.x << "," << out.y;
    }
}

TEST_F(RenderGeometryTest, CornerPointsAreTheSquareAtTheVertex) {
    const GRPoint p[4] = {{0, 0}, {1000, 0}, {1000, 500}, {0, 500}};
    struct Case {
        int32_t r;
        int k;
        GRPoint expected[4];
    };
    // The square reaches inward from the vertex along both sides: diameter 100 at corner 2, vertex
    // (1000,0), covers x 900 to 1000 and y 0 to 100. Its four points keep the order of the
    // rectangle's own corners, whichever vertex it sits at. A side shorter than the diameter
    // limits only its own direction, so 2000 at corner 3 gives the whole rectangle.
    const Case cases[] = {
        {100, 1, {{0, 0}, {100, 0}, {100, 100}, {0, 100}}},
        {100, 2, {{900, 0}, {1000, 0}, {1000, 100}, {900, 100}}},
        {100, 3, {{900, 400}, {1000, 400}, {1000, 500}, {900, 500}}},
        {100, 4, {{0, 400}, {100, 400}, {100, 500}, {0, 500}}},
        // Side b shorter than the diameter: the corner keeps all of it.
        {600, 1, {{0, 0}, {600, 0}, {600, 500}, {0, 500}}},
        {2000, 3, {{0, 0}, {1000, 0}, {1000, 500}, {0, 500}}},
    };
    for (const Case& c : cases) {
        GRPoint o[4];
        DrawCornerPoints(p, o, c.r, c.k);
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(samePoint(o[i], c.expected[i]))
                << "r " << c.r << " k " << c.k << " point " << i << ": " << o[i].x << "," << o[i].y;
    }
}

TEST_F(RenderGeometryTest, RoundnessGivesTheCornerDiameter) {
    // 254 * 200 is 50800, but 255 does not continue the series: it has a fixed value of its own.
    const std::pair<int, int32_t> cases[] = {{0, 0}, {1, 200}, {254, 50800}, {255, 31000}};
    for (auto [n, r] : cases)
        EXPECT_EQ(DrawRoundDiameter(n), r) << n;
}

TEST_F(RenderGeometryTest, UnroundedRotatedRectangleReducesToItsVertices) {
    // Rotated by 90 degrees: not axis-aligned in the angle test, so the
    // outline is built from corners that collapse onto the vertices.
    const GRPoint p[4] = {{100, 0}, {100, 100}, {0, 100}, {0, 0}};
    EXPECT_EQ(DrawRoundRect(nullptr, p, 0, 0, 0), nullptr);
    auto pts = buffered();
    ASSERT_EQ(pts.size(), 4u);
    // The outline begins at P3 and runs on through P0, P1 and P2. With diameter 0 the points of a
    // corner coincide, and dropping repeats leaves one for each vertex.
    const GRPoint order[4] = {p[3], p[0], p[1], p[2]};
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(samePoint(pts[i], order[i])) << i;
    EXPECT_EQ(DrawPtsCollecting(), 1);
}

TEST_F(RenderGeometryTest, RotatedRoundRectCutsEachCornerByHalfTheDiameter) {
    GRRect rect{0, 100000, 200000, 0};
    GRPoint p[4];
    DrawRotatedRect(&rect, p, 300, GRPoint{100000, 50000});
    const int32_t r = DrawRoundDiameter(100);
    DrawRoundRect(nullptr, p, 100, 0, 0);
    auto pts = buffered();
    ASSERT_GT(pts.size(), 8u);
    std::vector<GRPoint> outline(p, p + 4);
    // Repeating the first corner closes the outline; otherwise distances to the fourth side would
    // not be measured.
    outline.push_back(p[0]);
    for (int k = 0; k < 4; ++k) {
        double nearest = 1e300;
        for (GRPoint q : pts)
            nearest = std::min(nearest, std::hypot(double(q.x) - p[k].x, double(q.y) - p[k].y));
        // The corner curve's middle lies 0.44 half-diameters from the vertex.
        EXPECT_GT(nearest, 0.40 * r / 2) << k;
        // Roundness 100 means a diameter of 20000, so the nearest point must lie between 4000 and
        // 5000 units from the vertex. An uncut corner would come out near 0.
        EXPECT_LT(nearest, 0.50 * r / 2) << k;
    }
    // Every point is on the rectangle or inside its corners.
    GRPoint centre{100000, 50000};
    // 111804 is half the diagonal, the root of 100000² + 50000², and turning about the centre does
    // not change it. The 2 allows for rounding.
    for (GRPoint q : pts)
        EXPECT_LE(std::hypot(double(q.x) - centre.x, double(q.y) - centre.y), 111804.0 + 2);
    // The segments start and end on the sides, r/2 from the vertices.
    for (GRPoint q : {pts.front(), pts.back()})
        EXPECT_LE(polylineDistance(q, outline), 2.0);
}

TEST_F(RenderGeometryTest, OutlineAskedForAgainIsTheOneWorkedOut) {
    // The last outline is kept: asked for again it must be what working it
    // out gives, and a change of corners, roundness or zoom must not
    // answer with the kept one.
    GRRect rect{0, 60000, 90000, 0};
    // The same rectangle at two angles: b serves to push a's outline out of the place where the
    // last one is kept.
    GRPoint a[4], b[4];
    DrawRotatedRect(&rect, a, 300, GRPoint{45000, 30000});
    DrawRotatedRect(&rect, b, 450, GRPoint{45000, 30000});
    HDC dc = m_canvas.dc();
    auto outline = [&](const GRPoint* p, int roundness, int windowExt) {
        SetMapMode(dc, MM_ANISOTROPIC);
        SetWindowExtEx(dc, windowExt, windowExt, nullptr);
        SetViewportExtEx(dc, 100, 100, nullptr);
        DrawRoundRectPoints(&m_view, p, roundness);
        // DrawRoundRectPoints leaves the buffer collecting, so the flag is cleared here before the
        // points are copied.
        DrawPtsEnd();
        return buffered();
    };
    // Against the first case the second changes only the zoom, the third only the roundness and
    // the fourth both, so a kept outline matched on too little is noticed.
    struct Case {
        int roundness, windowExt;
    } const cases[] = {{40, 1000}, {40, 250}, {120, 1000}, {255, 4000}};
    for (const Case& c : cases) {
        outline(b, c.roundness, c.windowExt);
        const auto worked = outline(a, c.roundness, c.windowExt); // after another: worked out
        EXPECT_TRUE(samePoints(outline(a, c.roundness, c.windowExt), worked)) << c.roundness;
        for (const Case& o : cases) {
            if (&o == &c)
                continue;
            outline(b, o.roundness, o.windowExt);
            // The reference for o, worked out because b's outline came just before.
            const auto fresh = outline(a, o.roundness, o.windowExt);
            // Now a's outline for c is the last one, so the next request differs from it in
            // roundness or zoom alone, with the same corners.
            outline(a, c.roundness, c.windowExt);
            EXPECT_TRUE(samePoints(outline(a, o.roundness, o.windowExt), fresh))
                << c.roundness << "/" << c.windowExt << " then " << o.roundness << "/"
                << o.windowExt;
        }
        // Two angles must give different points, otherwise the comparisons above would prove
        // nothing.
        EXPECT_FALSE(samePoints(outline(b, c.roundness, c.windowExt), worked));
    }
}

TEST_F(RenderGeometryTest, RotatedEllipseStaysCloseToTheCircle) {
    GRRect square{-10000, 10000, 10000, -10000};
    GRPoint p[4];
    DrawRotatedRect(&square, p, 450, GRPoint{0, 0});
    DrawRoundRect(nullptr, p, 255, 0, 0);
    auto pts = buffered();
    ASSERT_GT(pts.size(), 16u);
    // Without a DC a pixel is 10 units: every point lies within a quarter
    // of it of the four Bezier arcs, which stray 0.03 % from the circle.
    for (GRPoint q : pts) {
        double radius = std::hypot(double(q.x), double(q.y));
        // The square's inscribed circle has radius 10000. A quarter pixel is 2.5 units and the
        // arcs' own stray about 3, so both bounds leave a little room for rounding.
        EXPECT_GT(radius, 9995.0) << q.x << "," << q.y;
        EXPECT_LT(radius, 10010.0) << q.x << "," << q.y;
    }
}

TEST_F(RenderGeometryTest, AxisAlignedEllipseMatchesItsCurveOutline) {
    selectBlack();
    GRRect rect{20, 180, 180, 20};
    GRPoint p[4];
    DrawRectToPoints(&rect, p);
    DrawRoundRect(&m_view, p, 255, 0, 0);
    long system = m_canvas.count(RGB(255, 255, 255));
    EXPECT_EQ(m_canvas.at(100, 100), RGB(0, 0, 0));
    EXPECT_EQ(m_canvas.at(25, 25), RGB(255, 255, 255));
    EXPECT_EQ(DrawPts().count, 0); // the system ellipse used no points

    m_canvas.clear(RGB(255, 255, 255));
    // The last argument forces the curve path for a shape that would otherwise go to the system
    // ellipse.
    DrawRoundRect(&m_view, p, 255, 0, 1);
    long curved = m_canvas.count(RGB(255, 255, 255));
    EXPECT_GT(DrawPts().count, 16);
    EXPECT_EQ(m_canvas.at(100, 100), RGB(0, 0, 0));
    EXPECT_EQ(m_canvas.at(25, 25), RGB(255, 255, 255));
    // The two rasterise edge pixels differently, so up to 4 % of the area may differ: about 800 of
    // some 20100 pixels.
    EXPECT_LT(std::labs(system - curved), system / 25);
}

TEST_F(RenderGeometryTest, AxisAlignedRoundRectDrawsRoundedCorners) {
    selectBlack();
    GRRect rect{20, 180, 180, 20};
    GRPoint p[4];
    DrawRectToPoints(&rect, p);
    DrawRoundRect(&m_view, p, 0, 0, 0); // square corners
    EXPECT_EQ(m_canvas.at(21, 21), RGB(0, 0, 0));
    m_canvas.clear(RGB(255, 255, 255));
    // 200 units per step on a 1:1 DC needs a larger logical page.
    SetMapMode(m_canvas.dc(), MM_ANISOTROPIC);
    SetWindowExtEx(m_canvas.dc(), 100, 100, nullptr);
    SetViewportExtEx(m_canvas.dc(), 10, 10, nullptr);
    // At 10 units per pixel this covers pixels 20 to 180, the same place as the square drawn
    // before.
    GRRect big{200, 1800, 1800, 200};
    DrawRectToPoints(&big, p);
    DrawRoundRect(&m_view, p, 2, 0, 0); // diameter 400 units = 40 pixels
    // The corner's arc has a radius of 20 pixels about (40,40), and (21,21) is 26.9 away from it,
    // so it stays white. It was black with square corners.
    EXPECT_EQ(m_canvas.at(21, 21), RGB(255, 255, 255));
    EXPECT_EQ(m_canvas.at(100, 21), RGB(0, 0, 0));
    EXPECT_EQ(m_canvas.at(100, 100), RGB(0, 0, 0));
}

TEST_F(RenderGeometryTest, RegionsOfRoundRects) {
    HDC dc = m_canvas.dc();
    SetMapMode(dc, MM_ANISOTROPIC);
    SetWindowExtEx(dc, 1000, 1000, nullptr);
    SetViewportExtEx(dc, 100, -100, nullptr);
    // Logical y runs upward from device row 200: y 100 lands on row 190 and y 1900 on row 10, so
    // the region spans 10 to 190 both ways.
    SetViewportOrgEx(dc, 0, 200, nullptr); // y up, 10 units per pixel

    GRRect rect{100, 1900, 1900, 100};
    GRPoint p[4];
    DrawRectToPoints(&rect, p);
    HRGN axis = DrawRoundRect(&m_view, p, 2, 1, 0);
    ASSERT_NE(axis, nullptr);
    RECT box;
    GetRgnBox(axis, &box);
    EXPECT_EQ(box.left, 10);
    EXPECT_EQ(box.right, 190);
    EXPECT_TRUE(PtInRegion(axis, 100, 100));
    EXPECT_FALSE(PtInRegion(axis, 11, 11)); // rounded corner
    // The region belongs to the caller, who has to delete it.
    DeleteObject(axis);

    HRGN curved = DrawRoundRect(&m_view, p, 2, 1, 1);
    ASSERT_NE(curved, nullptr);
    EXPECT_TRUE(PtInRegion(curved, 100, 100));
    EXPECT_FALSE(PtInRegion(curved, 11, 11));
    // Close to the edge but midway along the side, where the rounding does not reach.
    EXPECT_TRUE(PtInRegion(curved, 100, 12));
    DeleteObject(curved);

    // One pixel high on the device: no region.
    GRRect thin{100, 110, 1900, 100};
    DrawRectToPoints(&thin, p);
    EXPECT_EQ(DrawRoundRect(&m_view, p, 2, 1, 0), nullptr);
}

} // namespace
