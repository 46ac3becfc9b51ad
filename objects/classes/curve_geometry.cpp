// Plane geometry of the curves: real roots of quadratics and cubics, the
// parameter at which a cubic Bezier segment passes through a point, the
// de Casteljau split there, control-point mirroring and smoothing, and the
// polyline simplification test.
//
// Arithmetic is double; conversions back to coordinates truncate toward
// zero. The solvers answer every real root for every coefficient set:
// degenerate cubics fall back to the quadratic and linear cases, a triple
// root (Q = 0) is answered without the 0/0 of the trigonometric form, and
// acos never sees an argument outside [-1, 1].
#include "objects/classes/object_classes.h"

#include "shell/coord_transform.h"

#include <cmath>
#include <cstdlib>

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kFourPi = 12.566370614359172;

int32_t trunc32(double v) {
    return static_cast<int32_t>(v);
}

// Angle of a direction with exact values along the axes; 0 for no vector.
double directionAngle(double dx, double dy) {
    if (dx == 0 && dy == 0)
        return 0;
    // Exact axis angles keep the difference of two directions exact, so a straight run along an
    // axis turns by exactly 0.
    if (dy == 0)
        return dx > 0 ? 0 : kPi;
    if (dx == 0)
        return dy > 0 ? kPi / 2 : -kPi / 2;
    return std::atan2(dy, dx);
}

GRPoint rotateAbout(GRPoint centre, double angle, GRPoint p) {
    POINT in{p.x, p.y}, out{};
    GeoRotatePoints(POINT{centre.x, centre.y}, angle, 1, &in, &out);
    return {out.x, out.y};
}

// One coordinate of P(t) - X as cubic coefficients.
void coordPoly(double p0, double p1, double p2, double p3, double x, double c[4]) {
    // Expands the Bernstein form into powers of t, highest first. Coordinates 0, 1, 2, 3 with x =
    // 1 give 0, 0, 3, -1, that is 3t - 1, so the leading coefficients may well be zero.
    c[0] = -p0 + 3 * p1 - 3 * p2 + p3;
    c[1] = 3 * p0 - 6 * p1 + 3 * p2;
    c[2] = 3 * p1 - 3 * p0;
    c[3] = p0 - x;
}

double evalPoly(const double c[4], double t) {
    return ((c[0] * t + c[1]) * t + c[2]) * t + c[3];
}

// The ends 0 and 1 are excluded because GRBezierParamAt answers the end points before solving.
int rootsInside(const double c[4], double out[3]) {
    double r[3];
    int n = GRSolveCubic(c[0], c[1], c[2], c[3], &r[0], &r[1], &r[2]);
    int kept = 0;
    for (int i = 0; i < n; ++i)
        if (r[i] > 0 && r[i] < 1)
            out[kept++] = r[i];
    return kept;
}

} // namespace

// The result is a flag, not a count: 1 means both outputs are set, and they are equal for a linear
// equation or a double root. On 0 the outputs are untouched.
int GRSolveQuadratic(double a, double b, double c, double* x1, double* x2) {
    if (a == 0) {
        if (b == 0)
            return 0;
        *x1 = *x2 = -c / b;
        return 1;
    }
    double disc = b * b - 4 * a * c;
    if (disc < 0)
        return 0;
    double root = std::sqrt(disc);
    // The sign is chosen so that b and root add up instead of cancelling, which would lose digits;
    // the second root then follows from the product c / a. For 2x^2 + x, q is -1 and the roots are
    // -0.5 and 0. q is 0 only when b and c both vanish.
    double q = b > 0 ? -0.5 * (b + root) : -0.5 * (b - root);
    *x1 = q / a;
    *x2 = q != 0 ? c / q : *x1;
    return 1;
}

// Returns how many leading outputs to read. Roots come unsorted, and a count of 3 may include
// equal ones.
int GRSolveCubic(double a, double b, double c, double d, double* x1, double* x2, double* x3) {
    if (a == 0) {
        if (!GRSolveQuadratic(b, c, d, x1, x2))
            return 0;
        *x3 = *x2;
        return *x1 == *x2 ? 1 : 2;
    }
    double A = b / a, B = c / a, C = d / a;
    double Q = (A * A - 3 * B) / 9;
    double R = (2 * A * A * A - 9 * A * B + 27 * C) / 54;
    double third = A / 3;
    if (Q == 0 && R == 0) {
        *x1 = *x2 = *x3 = -third;
        return 1;
    }
    // Q is positive here, as Q = 0 would need R = 0, which was answered above; so the division and
    // the square roots hold. For x^3 - 6x^2 + 11x - 6, Q = 1/3 and R = 0, giving the roots 1, 3
    // and 2 in that order.
    if (R * R - Q * Q * Q <= 0) {
        double ratio = R / std::sqrt(Q * Q * Q);
        ratio = ratio > 1 ? 1 : (ratio < -1 ? -1 : ratio);
        double theta = std::acos(ratio);
        double s = -2 * std::sqrt(Q);
        *x1 = s * std::cos(theta / 3) - third;
        *x2 = s * std::cos((theta + kTwoPi) / 3) - third;
        *x3 = s * std::cos((theta + kFourPi) / 3) - third;
        return 3;
    }
    // One real root is left. Adding magnitudes under the cube root avoids cancellation and keeps S
    // above zero for the division. For x^3 + x + 1, R = 0.5 and T is about 0.6823, so the root is
    // about -0.6823.
    double S = std::pow(std::fabs(R) + std::sqrt(R * R - Q * Q * Q), 0.3333333333333333);
    double T = S + Q / S;
    *x1 = (R > 0 ? -T : T) - third;
    *x2 = *x3 = *x1;
    return 1;
}

int GRBezierParamAt(GRPoint p0, const GRPoint seg[3], GRPoint x, double* t) {
    if (x.x == p0.x && x.y == p0.y) {
        *t = 0;
        return 1;
    }
    if (x.x == seg[2].x && x.y == seg[2].y) {
        *t = 1;
        return 1;
    }
    double cx[4], cy[4];
    coordPoly(p0.x, seg[0].x, seg[1].x, seg[2].x, x.x, cx);
    coordPoly(p0.y, seg[0].y, seg[1].y, seg[2].y, x.y, cy);
    double tx[3], ty[3];
    int nx = rootsInside(cx, tx);
    int ny = rootsInside(cy, ty);
    if (nx == 0 && ny == 0)
        return 0;
    // Each axis offers its own candidates, and rounded coordinates seldom make them agree exactly.
    // The closest pair is taken and averaged, with no limit on how far apart the two may be.
    if (nx > 0 && ny > 0) {
        double best = 1e100;
        for (int i = 0; i < nx; ++i)
            for (int j = 0; j < ny; ++j)
                if (std::fabs(tx[i] - ty[j]) < best) {
                    best = std::fabs(tx[i] - ty[j]);
                    *t = (tx[i] + ty[j]) / 2;
                }
        return 1;
    }
    // Only one axis crosses the point, as on a horizontal segment where y is constant. Among its
    // roots the one with the smallest offset on the other axis wins; evalPoly gives that offset
    // directly, because x is already subtracted in the constant term.
    const double* roots = nx > 0 ? tx : ty;
    const double* other = nx > 0 ? cy : cx;
    int n = nx > 0 ? nx : ny;
    int bestIndex = 0;
    double bestValue = std::fabs(evalPoly(other, roots[0]));
    for (int i = 1; i < n; ++i) {
        double v = std::fabs(evalPoly(other, roots[i]));
        if (v < bestValue) {
            bestValue = v;
            bestIndex = i;
        }
    }
    *t = roots[bestIndex];
    return 1;
}

// The difference is taken in double so that it cannot overflow 32 bits. Truncation pulls the
// result toward a: a quarter of the way from 0 to -10 is -2.
void GRLerpPoint(GRPoint a, GRPoint b, double t, GRPoint* out) {
    out->x = a.x + trunc32(t * (double(b.x) - a.x));
    out->y = a.y + trunc32(t * (double(b.y) - a.y));
}

int GRBezierSplitAt(GRPoint p0, GRPoint first[3], GRPoint second[3]) {
    // The old segment was P0, first[0] (P1), second[1] (P2), second[2] (P3);
    // X = first[2] is the new vertex.
    GRPoint p1 = first[0], p2 = second[1], p3 = second[2], x = first[2];
    // The inputs are copied out first because the results overwrite the same arrays. If no
    // parameter is found, both arrays stay as they were.
    const GRPoint seg[3] = {p1, p2, p3};
    double t = 0;
    if (!GRBezierParamAt(p0, seg, x, &t))
        return 0;
    GRPoint q1, h, q3, q2, r1;
    GRLerpPoint(p0, p1, t, &q1);
    GRLerpPoint(p1, p2, t, &h);
    GRLerpPoint(p2, p3, t, &q3);
    GRLerpPoint(q1, h, t, &q2);
    GRLerpPoint(h, q3, t, &r1);
    first[0] = q1;
    first[1] = q2;
    // The requested vertex is stored as given instead of the computed curve point, so rounding
    // cannot shift it.
    first[2] = x;
    second[0] = r1;
    second[1] = q3;
    second[2] = p3;
    return 1;
}

void GRMirrorControl(GRPoint v, GRPoint c, GRPoint* o, int keepLength) {
    GRPoint mirrored{static_cast<int32_t>(2 * int64_t{v.x} - c.x),
                     static_cast<int32_t>(2 * int64_t{v.y} - c.y)};
    if (!keepLength) {
        *o = mirrored;
        return;
    }
    double ox = double(o->x) - v.x, oy = double(o->y) - v.y;
    double mx = double(mirrored.x) - v.x, my = double(mirrored.y) - v.y;
    double oldLen = ox * ox + oy * oy;
    double newLen = mx * mx + my * my;
    // Without an old length or a direction to mirror along there is
    // nothing to keep; the control stays where it is.
    if (oldLen == 0 || newLen == 0)
        return;
    // The lengths are squared, hence the root of their ratio. With v (10,10), c (10,15) and the
    // old control (10,20), the mirror is (10,5), k is 2 and the control becomes (10,0).
    double k = std::sqrt(oldLen / newLen);
    o->x = v.x + trunc32(mx * k);
    o->y = v.y + trunc32(my * k);
}

// Fills out with the control after a, the control before v, v, the control after v, the control
// before c, and c. Flag 1 asks for out[0], 2 for out[4] and out[5], 4 for straight controls on the
// first segment only, and 8 for smoothed outer controls. Entries not asked for keep the caller's
// values.
void GRSmoothTangents(GRPoint a, GRPoint v, GRPoint c, GRPoint out[6], int tension, int flags) {
    if (tension == 0 || (flags & 4)) {
        out[0] = a;
        out[1] = v;
        out[2] = v;
        if (flags & 4)
            return;
        out[3] = v;
        out[4] = c;
        out[5] = c;
        return;
    }
    if (tension > 100)
        tension = 100;
    double f = tension / 100.0;
    bool sameAV = a.x == v.x && a.y == v.y;
    bool sameVC = v.x == c.x && v.y == c.y;
    // A neighbour on the vertex gives no direction, so both controls collapse onto the vertex.
    if (sameAV || sameVC)
        f = 0;
    double theta = directionAngle(double(c.x) - v.x, double(c.y) - v.y) -
                   directionAngle(double(v.x) - a.x, double(v.y) - a.y);
    if (theta > kPi)
        theta -= kTwoPi;
    else if (theta < -kPi)
        theta += kTwoPi;
    // Turns sharper than a right angle shorten the controls, down to nothing at a full reversal.
    // At 135 degrees a tension of 25 acts like about 17.7.
    if (std::fabs(theta) > 1.5707963267948966)
        f *= std::sin(std::fabs(theta));
    GRPoint p;
    GRLerpPoint(v, a, f, &p);
    // The two controls turn by half the bend in opposite senses, which puts them on one line
    // through v and makes the join smooth. At a right angle each turns by 45 degrees.
    out[1] = rotateAbout(v, theta / 2, p);
    out[2] = v;
    GRLerpPoint(v, c, f, &p);
    out[3] = rotateAbout(v, -theta / 2, p);
    if (flags & 1) {
        if (flags & 8) {
            GRLerpPoint(a, v, f, &p);
            out[0] = rotateAbout(a, -theta / 2, p);
        } else {
            out[0] = a;
        }
    }
    if (flags & 2) {
        if (flags & 8) {
            GRLerpPoint(c, v, f, &p);
            out[4] = rotateAbout(c, theta / 2, p);
        } else {
            out[4] = c;
        }
        out[5] = c;
    }
}

// Answers 1 if b, the point between a and c, can be dropped within tolerance e. Note that c comes
// before b in the parameters.
int GRSimplifyTest(GRPoint a, GRPoint c, GRPoint b, int32_t e) {
    int64_t bax = int64_t{b.x} - a.x, bay = int64_t{b.y} - a.y;
    int64_t cax = int64_t{c.x} - a.x, cay = int64_t{c.y} - a.y;
    if (std::llabs(bax) <= e && std::llabs(bay) <= e)
        return 1;
    if (std::llabs(int64_t{b.x} - c.x) <= e && std::llabs(int64_t{b.y} - c.y) <= e)
        return 1;
    // A point that lies behind a, or past c on either axis, marks a turn and has to stay unless it
    // was already near an end.
    if ((bax < 0) != (cax < 0) || (bay < 0) != (cay < 0))
        return 0;
    int64_t h = std::llabs(bax), m = std::llabs(bay);
    int64_t bw = std::llabs(cax), ch = std::llabs(cay);
    if (bw < h || ch < m)
        return 0;
    int64_t deviation;
    // Deviation is measured along the minor axis of a-c, with integer division. For a (0,0), c
    // (20,3) and b (10,2), the line is at 10 * 3 / 20 = 1, so the deviation is 1.
    if (ch < bw)
        deviation = m - h * ch / bw;
    else if (ch == 0)
        return e >= 0 ? 1 : 0;
    else
        deviation = h - bw * m / ch;
    return e >= std::llabs(deviation) ? 1 : 0;
}

int GRSimplifyPoints(GRPoint* points, int n, int32_t tolerance) {
    bool removed = true;
    while (removed) {
        removed = false;
        // Works in place and keeps both end points. After a removal j still moves on, so the new
        // neighbours are tested in the next pass; passes repeat until one removes nothing.
        for (int j = 0; j < n - 2; ++j) {
            if (GRSimplifyTest(points[j], points[j + 2], points[j + 1], tolerance)) {
                for (int k = j + 1; k < n - 1; ++k)
                    points[k] = points[k + 1];
                --n;
                removed = true;
            }
        }
    }
    return n;
}
