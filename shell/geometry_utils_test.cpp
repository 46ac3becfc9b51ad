// Rectangles, angles, line stepping, unit conversion and the busy cursor.
#include "shell/app_environment.h"
#include "shell/geometry_utils.h"

#include <gtest/gtest.h>

#include <numbers>
#include <random>

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

void expectRect(const RECT& r, LONG l, LONG t, LONG rt, LONG b) {
    EXPECT_EQ(r.left, l);
    EXPECT_EQ(r.top, t);
    EXPECT_EQ(r.right, rt);
    EXPECT_EQ(r.bottom, b);
}

TEST(GeoFitRectAspect, KeepsTheAspectInsideTheTarget) {
    RECT aspect = {0, 100, 200, 0}, target = {0, 100, 400, 0}, out;
    GeoFitRectAspect(&aspect, &target, &out);
    expectRect(out, 100, 100, 300, 0);
    RECT tall = {0, 400, 100, 0};
    GeoFitRectAspect(&aspect, &tall, &out);
    expectRect(out, 0, 225, 100, 175);
    RECT same = {0, 50, 100, 0};
    GeoFitRectAspect(&aspect, &same, &out);
    expectRect(out, 0, 50, 100, 0);
}

TEST(GeoWrapAngle, RangesAndSnap) {
    EXPECT_DOUBLE_EQ(GeoWrapAngle(0), kTwoPi);
    EXPECT_NEAR(GeoWrapAngle(-1), kTwoPi - 1, 1e-12);
    EXPECT_NEAR(GeoWrapAngle(3 * kTwoPi + 1), 1, 1e-9);
    EXPECT_EQ(GeoWrapAngleSnap(kTwoPi - 0.001), 0);
    EXPECT_EQ(GeoWrapAngleSnap(-0.001), 0);
    EXPECT_NEAR(GeoWrapAngleSnap(-0.1), 6.1832, 1e-4);
    EXPECT_DOUBLE_EQ(GeoWrapAngleSnap(kTwoPi), 0);
}

TEST(GeoDda, EndsOnTheEndPoint) {
    const struct {
        LONG s, e, n;
    } cases[] = {{0, 10, 4}, {10, 0, 4}, {0, 7, 7}, {-3, 5, 3}, {5, -8, 6}, {0, 0, 3}, {0, 9, 0}};
    for (const auto& c : cases) {
        GeoDdaState st;
        LONG v = 0, err = 0;
        GeoDdaInit(c.s, c.e, c.n, &st, &v, &err);
        EXPECT_EQ(v, c.s);
        LONG steps = c.n > 0 ? c.n : 1;
        LONG previous = v;
        for (LONG i = 0; i < steps; ++i) {
            GeoDdaStep(&v, &err, &st);
            EXPECT_LE(std::abs(v - previous), std::abs(c.e - c.s) / steps + 1);
            previous = v;
        }
        EXPECT_EQ(v, c.e) << c.s << "->" << c.e << " in " << c.n;
    }
}

// The step picks its increments without a branch: every value and error
// along many lines, both ways and of every slope, is that of choosing by
// the error's sign.
TEST(GeoDda, StepsAsChoosingByTheErrorsSign) {
    std::mt19937 rng(1618);
    auto pick = [&](LONG lo, LONG hi) { return std::uniform_int_distribution<LONG>(lo, hi)(rng); };
    for (int trial = 0; trial < 2000; ++trial) {
        const LONG span = trial % 2 ? 300 : 70000;
        const LONG s = pick(-span, span), e = pick(-span, span), n = pick(0, 400);
        GeoDdaState st;
        LONG v = 0, err = 0;
        GeoDdaInit(s, e, n, &st, &v, &err);
        LONG want = v, wantErr = err;
        for (LONG i = 0; i < std::max<LONG>(n, 1); ++i) {
            const bool below = wantErr < 0;
            want += below ? st.baseStep : st.stepOtherwise;
            wantErr += below ? st.incrementNegative : st.incrementOtherwise;
            GeoDdaStep(&v, &err, &st);
            ASSERT_EQ(v, want) << s << "->" << e << " in " << n << ", step " << i;
            ASSERT_EQ(err, wantErr) << s << "->" << e << " in " << n << ", step " << i;
        }
        EXPECT_EQ(v, e);
    }
}

TEST(GeoRects, BoundsOverlapUnionAndNormalise) {
    RECT r;
    GeoBoundPoints(nullptr, 0, &r);
    expectRect(r, 32767, -32767, -32767, 32767);
    POINT one = {4, 7};
    GeoBoundPoints(&one, 1, &r);
    expectRect(r, 4, 7, 4, 7);
    RECT a = {0, 10, 10, 0}, b = {10, 20, 20, 10}, c = {11, 20, 20, 11};
    EXPECT_EQ(GeoRectsOverlap(&a, &b), 1) << "touching counts";
    EXPECT_EQ(GeoRectsOverlap(&a, &c), 0);
    RECT wa = {0, 0, 10, 10}, wb = {10, 10, 20, 20};
    EXPECT_EQ(GeoWinRectsOverlap(&wa, &wb), 1);
    GeoRectUnion(&r, &a, &c);
    expectRect(r, 0, 20, 20, 0);
    RECT n = {10, 0, 0, 10};
    GeoRectNormalize(&n);
    expectRect(n, 0, 10, 10, 0);
    GeoWinRectNormalize(&n);
    expectRect(n, 0, 0, 10, 10);
    EXPECT_EQ(GeoPtInRect(&a, 10, 0), 1);
    EXPECT_EQ(GeoPtInRect(&a, 11, 0), 0);
    RECT stored;
    GeoRectToStored(&stored, &a);
    expectRect(stored, 0, 0, 10, 10);
}

TEST(GeoUnits, LoMetricAndPixels) {
    g_uiMetrics.pixelsPerInchX = 96;
    g_uiMetrics.pixelsPerInchY = 120;
    POINT p[1] = {{254, 254}};
    GeoLoMetricToPixels(1, p);
    EXPECT_EQ(p[0].x, 96);
    EXPECT_EQ(p[0].y, 120);
    GeoPixelsToLoMetric(1, p);
    EXPECT_EQ(p[0].x, 254);
    EXPECT_EQ(p[0].y, 254);
}

TEST(StrDoubleAmpersands, DoublesEachAmpersand) {
    char out[32];
    char* end = StrDoubleAmpersands("a&b&&", out);
    EXPECT_STREQ(out, "a&&b&&&&");
    EXPECT_EQ(end, out + 8);
    EXPECT_EQ(UtilByteSum("\x01\xFF\x02", 3), 2);
}

TEST(BusyCursor, NestsAndRestoresTheCursorInForce) {
    UIInitCursors();
    HCURSOR wait = UICurrentCursor();
    HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
    UISetCursor(arrow);
    EXPECT_EQ(UIEndWait(5), 5);
    EXPECT_EQ(UIWaitDepth(), 0) << "an unmatched end changes nothing";
    UIBeginWait(0);
    UIBeginWait(0);
    EXPECT_EQ(UICurrentCursor(), wait);
    HCURSOR other = LoadCursorA(nullptr, IDC_WAIT);
    EXPECT_EQ(UISetCursor(other), arrow) << "while busy the kept cursor answers";
    UIEndWait(0);
    EXPECT_EQ(UICurrentCursor(), wait);
    UIEndWait(0);
    EXPECT_EQ(UICurrentCursor(), arrow);
    UIEnableWaitCursor(0);
    UIBeginWait(0);
    EXPECT_EQ(UICurrentCursor(), arrow) << "switched off";
    UIEnableWaitCursor(1);
    EXPECT_EQ(UIWaitDepth(), 0);
}

} // namespace
