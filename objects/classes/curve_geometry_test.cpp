// Root solvers against a brute-force reference, the parameter search and
// split of Bezier segments, control mirroring and smoothing, and polyline
// simplification.
#include "objects/classes/object_classes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

double poly(const std::vector<double>& c, double x) {
    double v = 0;
    for (double k : c)
        v = v * x + k;
    return v;
}

// Distinct real roots of a polynomial (highest coefficient first) in
// [-range, range]: sign changes on a fine grid refined by bisection, plus
// grid points where the polynomial vanishes or touches zero.
std::vector<double> referenceRoots(std::vector<double> c, double range = 50) {
    while (!c.empty() && c.front() == 0)
        c.erase(c.begin());
    std::vector<double> roots;
    if (c.size() <= 1)
        return roots;
    std::vector<double> dc; // derivative, for touching roots
    for (size_t i = 0; i + 1 < c.size(); ++i)
        dc.push_back(c[i] * double(c.size() - 1 - i));
    const int steps = 200000;
    double h = 2 * range / steps;
    auto add = [&](double r) {
        for (double q : roots)
            if (std::fabs(q - r) < 1e-4)
                return;
        roots.push_back(r);
    };
    for (int i = 0; i < steps; ++i) {
        double lo = -range + i * h, hi = lo + h;
        double flo = poly(c, lo), fhi = poly(c, hi);
        if (flo == 0)
            add(lo);
        if ((flo < 0) != (fhi < 0) && flo != 0 && fhi != 0) {
            for (int k = 0; k < 100; ++k) {
                double mid = (lo + hi) / 2;
                if ((poly(c, mid) < 0) == (flo < 0))
                    lo = mid;
                else
                    hi = mid;
            }
            add((lo + hi) / 2);
        }
        // A double root: the derivative changes sign where p is ~0.
        double dlo = poly(dc, lo), dhi = poly(dc, hi);
        if ((dlo < 0) != (dhi < 0)) {
            double a = lo, b = hi;
            for (int k = 0; k < 100; ++k) {
                double mid = (a + b) / 2;
                if ((poly(dc, mid) < 0) == (dlo < 0))
                    a = mid;
                else
                    b = mid;
            }
            double r = (a + b) / 2;
            double scale = 0;
            for (double k : c)
                scale = std::max(scale, std::fabs(k));
            if (std::fabs(poly(c, r)) < 1e-9 * scale)
                add(r);
        }
    }
    std::sort(roots.begin(), roots.end());
    return roots;
}

std::vector<double> distinct(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    std::vector<double> out;
    for (double x : v)
        if (out.empty() || std::fabs(out.back() - x) > 1e-4)
            out.push_back(x);
    return out;
}

void expectSameRoots(const std::vector<double>& coefficients, std::vector<double> got) {
    std::vector<double> want = referenceRoots(coefficients);
    got = distinct(got);
    ASSERT_EQ(got.size(), want.size())
        << "coefficients " << coefficients[0] << " " << coefficients[1] << " " << coefficients[2]
        << " " << (coefficients.size() > 3 ? coefficients[3] : 0);
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_NEAR(got[i], want[i], 1e-5 * std::max(1.0, std::fabs(want[i])));
}

std::vector<double> cubicRoots(double a, double b, double c, double d) {
    double x[3] = {};
    int n = GRSolveCubic(a, b, c, d, &x[0], &x[1], &x[2]);
    return std::vector<double>(x, x + n);
}

TEST(CurveSolvers, QuadraticMatchesReferenceIncludingQMinusOne) {
    struct Case {
        double a, b, c;
    } cases[] = {
        {1, -3, 2}, {1, 2, 1},  {1, 0, 1},   {0, 2, -4}, {0, 0, 3},     {2, 1, 0}, // q = -1
        {-1, 0, 1}, {1, -2, 0}, {0.5, 1, 0}, {3, 0, 0},  {1, 1e-3, -1},
    };
    for (const Case& k : cases) {
        double x1 = 0, x2 = 0;
        int flag = GRSolveQuadratic(k.a, k.b, k.c, &x1, &x2);
        std::vector<double> got;
        if (flag)
            got = {x1, x2};
        expectSameRoots({k.a, k.b, k.c}, got);
    }
    // q is exactly -1 for 2x^2 + x: both roots are answered.
    double x1 = 0, x2 = 0;
    EXPECT_EQ(GRSolveQuadratic(2, 1, 0, &x1, &x2), 1);
    EXPECT_DOUBLE_EQ(x1, -0.5);
    EXPECT_DOUBLE_EQ(x2, 0);
}

TEST(CurveSolvers, CubicMatchesReferenceOnTablesAndRandomCoefficients) {
    struct Case {
        double a, b, c, d;
    } cases[] = {
        {1, -6, 11, -6}, // 1, 2, 3
        {1, 0, 1, 1},    // one root near -0.6823
        {1, 0, 0, 0},    // triple root: Q = R = 0
        {1, -3, 3, -1},  // triple root at 1
        {1, -4, 5, -2},  // double root 1, simple root 2
        {0, 1, -3, 2},   // degenerate: quadratic with two roots
        {0, 0, 3, -1},   // linear
        {0, 0, 0, 5},    // no root
        {0, 2, 1, 0},    // quadratic with q = -1
        {-2, 0, 8, 0},   // -2, 0, 2
        {1, 1, 1, 1},
    };
    for (const Case& k : cases)
        expectSameRoots({k.a, k.b, k.c, k.d}, cubicRoots(k.a, k.b, k.c, k.d));
    auto one = cubicRoots(1, 0, 1, 1);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_NEAR(one[0], -0.6823278, 1e-6);

    std::mt19937 rng(7);
    std::uniform_int_distribution<int> small(-6, 6);
    for (int i = 0; i < 300; ++i) {
        // Integer coefficients like those the Bezier polynomials produce,
        // with zeros common so that degenerate cases come up.
        double a = small(rng) / 2.0, b = small(rng), c = small(rng), d = small(rng);
        if (i % 5 == 0)
            a = 0;
        expectSameRoots({a, b, c, d}, cubicRoots(a, b, c, d));
    }
}

TEST(CurveSolvers, BezierParameterOfAPointOnTheSegment) {
    double t = -1;
    // Straight segment: x degenerates to 3t - 1, y has no root.
    const GRPoint line[3] = {{1, 0}, {2, 0}, {3, 0}};
    ASSERT_EQ(GRBezierParamAt({0, 0}, line, {1, 0}, &t), 1);
    EXPECT_NEAR(t, 1.0 / 3, 1e-12);
    // End points answer without solving.
    ASSERT_EQ(GRBezierParamAt({0, 0}, line, {3, 0}, &t), 1);
    EXPECT_EQ(t, 1.0);
    ASSERT_EQ(GRBezierParamAt({0, 0}, line, {0, 0}, &t), 1);
    EXPECT_EQ(t, 0.0);
    // A point off a straight segment.
    EXPECT_EQ(GRBezierParamAt({0, 0}, line, {0, 5}, &t), 0);
    // A real curve: the parameter of a point computed from t = 0.3.
    const GRPoint arc[3] = {{0, 1000}, {1000, 1000}, {1000, 0}};
    double u = 0.3, v = 1 - u;
    GRPoint x{int32_t(3 * v * u * u * 1000 + u * u * u * 1000),
              int32_t(v * v * v * 0 + 3 * v * v * u * 1000 + 3 * v * u * u * 1000)};
    ASSERT_EQ(GRBezierParamAt({0, 0}, arc, x, &t), 1);
    EXPECT_NEAR(t, 0.3, 2e-3);
}

TEST(CurveSolvers, SplitKeepsTheShapeAndTheVertex) {
    GRPoint p0{0, 0};
    const GRPoint seg[3] = {{0, 1000}, {1000, 1000}, {1000, 0}};
    double u = 0.5;
    GRPoint x{int32_t(0.375 * 1000 + 0.125 * 1000), int32_t(0.375 * 1000 + 0.375 * 1000)};
    GRPoint first[3] = {seg[0], {0, 0}, x};
    GRPoint second[3] = {{0, 0}, seg[1], seg[2]};
    ASSERT_EQ(GRBezierSplitAt(p0, first, second), 1);
    (void)u;
    // De Casteljau at 0.5 with truncation.
    EXPECT_EQ(first[0].x, 0);
    EXPECT_EQ(first[0].y, 500);
    EXPECT_EQ(first[1].x, 250);
    EXPECT_EQ(first[1].y, 750);
    EXPECT_EQ(first[2].x, x.x);
    EXPECT_EQ(first[2].y, x.y);
    EXPECT_EQ(second[0].x, 750);
    EXPECT_EQ(second[0].y, 750);
    EXPECT_EQ(second[1].x, 1000);
    EXPECT_EQ(second[1].y, 500);
    EXPECT_EQ(second[2].x, 1000);
    EXPECT_EQ(second[2].y, 0);
    // A point off the segment changes nothing.
    GRPoint f2[3] = {seg[0], {0, 0}, {5000, 5000}};
    GRPoint s2[3] = {{0, 0}, seg[1], seg[2]};
    EXPECT_EQ(GRBezierSplitAt(p0, f2, s2), 0);
    EXPECT_EQ(f2[0].y, 1000);
}

TEST(CurveGeometry, MirrorAndLerp) {
    GRPoint out;
    GRLerpPoint({0, 0}, {10, -10}, 0.25, &out);
    EXPECT_EQ(out.x, 2); // trunc(2.5)
    EXPECT_EQ(out.y, -2);
    GRPoint o{0, 0};
    GRMirrorControl({10, 10}, {13, 14}, &o, 0);
    EXPECT_EQ(o.x, 7);
    EXPECT_EQ(o.y, 6);
    // Keep-length: the old distance 10 along the mirrored direction.
    o = {10, 20};
    GRMirrorControl({10, 10}, {10, 15}, &o, 1);
    EXPECT_EQ(o.x, 10);
    EXPECT_EQ(o.y, 0);
    // An old control on the vertex stays.
    o = {10, 10};
    GRMirrorControl({10, 10}, {10, 15}, &o, 1);
    EXPECT_EQ(o.x, 10);
    EXPECT_EQ(o.y, 10);
    // A control on the vertex gives no direction: nothing changes.
    o = {3, 3};
    GRMirrorControl({10, 10}, {10, 10}, &o, 1);
    EXPECT_EQ(o.x, 3);
}

TEST(CurveGeometry, SmoothTangentsAreCollinearThroughTheVertex) {
    GRPoint out[6] = {};
    GRSmoothTangents({0, 0}, {1000, 0}, {1000, 1000}, out, 25, 3);
    GRPoint v = out[2];
    EXPECT_EQ(v.x, 1000);
    // incoming and outgoing on one line through V along the bisector (1, 1)
    int64_t cross =
        int64_t(out[1].x - v.x) * (out[3].y - v.y) - int64_t(out[1].y - v.y) * (out[3].x - v.x);
    EXPECT_LE(std::llabs(cross), 2000);
    EXPECT_LT(out[1].x, v.x);
    EXPECT_LT(out[1].y, v.y);
    EXPECT_GT(out[3].x, v.x);
    EXPECT_GT(out[3].y, v.y);
    EXPECT_EQ(out[0].x, 0); // bit 3 clear: the ends are themselves
    EXPECT_EQ(out[4].x, 1000);
    EXPECT_EQ(out[5].y, 1000);
    // Zero tension: no smoothing.
    GRSmoothTangents({0, 0}, {5, 5}, {9, 0}, out, 0, 0);
    EXPECT_EQ(out[1].x, 5);
    EXPECT_EQ(out[3].x, 5);
    EXPECT_EQ(out[4].x, 9);
    // A straight run keeps the controls on the line.
    GRSmoothTangents({0, 0}, {100, 0}, {200, 0}, out, 25, 0);
    EXPECT_EQ(out[1].y, 0);
    EXPECT_EQ(out[1].x, 75);
    EXPECT_EQ(out[3].x, 125);
}

TEST(CurveGeometry, SimplifyTestTable) {
    struct Case {
        GRPoint a, c, b;
        int32_t e;
        int drop;
    } cases[] = {
        {{0, 0}, {20, 3}, {10, 2}, 3, 1},  // deviation 1
        {{0, 0}, {20, 0}, {10, 1}, 3, 0},  // beyond the far end in y
        {{0, 0}, {5, 5}, {10, 10}, 3, 0},  // beyond the far end
        {{0, 0}, {100, 0}, {2, 2}, 3, 1},  // near A
        {{0, 0}, {100, 0}, {99, 2}, 3, 1}, // near C
        {{0, 0}, {100, 100}, {50, 30}, 3, 0}, {{0, 0}, {100, 100}, {50, 48}, 3, 1},
        {{0, 0}, {-100, 10}, {50, 5}, 3, 0}, // opposite direction
    };
    for (const Case& k : cases)
        EXPECT_EQ(GRSimplifyTest(k.a, k.c, k.b, k.e), k.drop)
            << k.b.x << "," << k.b.y << " between " << k.a.x << "," << k.a.y << " and " << k.c.x
            << "," << k.c.y;
}

TEST(CurveGeometry, SimplifyPointsRepeatsUntilStable) {
    GRPoint p[] = {{0, 0}, {10, 1}, {20, 2}, {30, 3}, {40, 4}, {40, 50}};
    int n = GRSimplifyPoints(p, 6, 2);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(p[0].x, 0);
    EXPECT_EQ(p[1].x, 40);
    EXPECT_EQ(p[1].y, 4);
    EXPECT_EQ(p[2].y, 50);
    // A middle point beyond the far end in y stays.
    GRPoint bump[] = {{0, 0}, {10, 1}, {20, 0}};
    EXPECT_EQ(GRSimplifyPoints(bump, 3, 2), 3);
    GRPoint two[] = {{0, 0}, {1, 1}};
    EXPECT_EQ(GRSimplifyPoints(two, 2, 5), 2);
}

} // namespace
