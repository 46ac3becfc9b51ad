// Point buffer, Bezier flattening and rounded rectangles; see
// render_geometry.h for the collecting states.
//
// Curves are flattened in equal parameter steps, as many as keep every
// chord within a quarter of a device pixel of the true curve, so the work
// follows the zoom and a symmetric curve gives symmetric points. Products
// and differences are taken in 64 bits: object coordinates may span the
// whole 32-bit range.
#include "objects/core/render_geometry.h"

#include "objects/core/object_geometry.h"
#include "objects/core/view_device.h"

#include "shell/coord_transform.h"
#include "shell/memory_manager.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using i64 = int64_t;

static_assert(sizeof(GRPoint) == sizeof(POINT));
static_assert(offsetof(GRPoint, x) == offsetof(POINT, x));
static_assert(offsetof(GRPoint, y) == offsetof(POINT, y));

DrawPointBuffer g_buffer{};

POINT* asPoints(GRPoint* p) {
    return reinterpret_cast<POINT*>(p);
}

// (a + b) / 2 truncating toward zero.
GRPoint midCorner(GRPoint a, GRPoint b) {
    return {static_cast<int32_t>((i64{a.x} + b.x) / 2), static_cast<int32_t>((i64{a.y} + b.y) / 2)};
}

// The control point of a quarter ellipse from its tangent point a toward
// the corner c: the fraction 4(sqrt 2 - 1)/3 of the way keeps the curve
// within 0.03 % of the true ellipse (half way, it falls 3 % inside).
GRPoint arcControl(GRPoint a, GRPoint c) {
    constexpr double k = 0.5522847498307936;
    return {static_cast<int32_t>(std::lround(a.x + k * (double(c.x) - a.x))),
            static_cast<int32_t>(std::lround(a.y + k * (double(c.y) - a.y)))};
}

// Makes room for n more points: first use allocates DRAW_PTS_INITIAL,
// growth goes to count + n + 10 and never past DRAW_PTS_MAX.
bool ensureRoom(size_t n) {
    DrawPointBuffer& b = g_buffer;
    if (b.points == nullptr) {
        b.points = static_cast<GRPoint*>(MMAlloc(DRAW_PTS_INITIAL * sizeof(GRPoint), 1));
        if (b.points == nullptr)
            return false;
        b.capacity = DRAW_PTS_INITIAL;
    }
    size_t needed = size_t{b.count} + n;
    if (needed < b.capacity)
        return true;
    if (needed > DRAW_PTS_MAX)
        return false;
    size_t grown = needed + 10 > DRAW_PTS_MAX ? DRAW_PTS_MAX : needed + 10;
    if (grown <= b.capacity)
        return true;
    auto* points = static_cast<GRPoint*>(MMReAlloc(b.points, grown * sizeof(GRPoint), 0));
    if (points == nullptr)
        return false;
    b.points = points;
    b.capacity = static_cast<WORD>(grown);
    return true;
}

bool lastPoint(GRPoint* out) {
    if (g_buffer.count == 0)
        return false;
    *out = g_buffer.points[g_buffer.count - 1];
    return true;
}

// std::lround of a point between 32-bit coordinates, without the call: a
// double less its whole part is exact, so halves are seen as lround sees
// them.
int32_t roundHalfAway(double v) {
    const int64_t whole = int64_t(v); // towards zero
    const double part = v - double(whole);
    return int32_t(whole + (part >= 0.5) - (part <= -0.5));
}

// The cubic's four weights at step i of n, for steps 1 to n - 1: they hang
// on n alone, and the corners of a shape and curves of one size share it,
// so those of the last n are kept.
const std::array<double, 4>* stepWeights(int n) {
    static struct {
        int n = 0;
        std::vector<std::array<double, 4>> k;
    } last;
    if (last.n != n) {
        last.n = n;
        last.k.resize(size_t(n));
        for (int i = 1; i < n; ++i) {
            const double t = double(i) / n, u = 1 - t;
            last.k[size_t(i)] = {u * u * u, 3 * u * u * t, 3 * u * t * t, t * t * t};
        }
    }
    return last.k.data();
}

// `pixel` is the logical size of one device pixel. A chord of n equal
// steps strays at most 3/4 * max|second difference| / n^2 from the cubic.
void subdivide(const GRPoint b[4], int32_t pixel) {
    bool sameX = b[0].x == b[1].x && b[1].x == b[2].x && b[2].x == b[3].x;
    bool sameY = b[0].y == b[1].y && b[1].y == b[2].y && b[2].y == b[3].y;
    if (sameX || sameY) {
        GRPoint ends[2] = {b[0], b[3]};
        DrawPtsAdd(2, ends);
        return;
    }
    double x[4], y[4];
    for (int i = 0; i < 4; ++i) {
        x[i] = b[i].x;
        y[i] = b[i].y;
    }
    double bend = std::max(std::hypot(x[0] - 2 * x[1] + x[2], y[0] - 2 * y[1] + y[2]),
                           std::hypot(x[1] - 2 * x[2] + x[3], y[1] - 2 * y[2] + y[3]));
    double tolerance = std::max(1, pixel) / 4.0;
    double steps = std::ceil(std::sqrt(0.75 * bend / tolerance));
    int n = int(std::clamp(steps, 1.0, double(DRAW_BEZIER_STEPS_MAX)));
    // Room for all n + 1 points at once; where that would pass the buffer's
    // limit, point by point as far as it goes.
    const bool room = ensureRoom(size_t(n) + 1);
    auto add = [room](GRPoint p) {
        DrawPointBuffer& buf = g_buffer;
        if (!room)
            DrawPtsAdd(1, &p);
        else if (buf.count == 0 || buf.points[buf.count - 1].x != p.x ||
                 buf.points[buf.count - 1].y != p.y)
            buf.points[buf.count++] = p;
    };
    add(b[0]);
    const std::array<double, 4>* w = stepWeights(n);
    for (int i = 1; i < n; ++i) {
        const auto [k0, k1, k2, k3] = w[i];
        add(GRPoint{roundHalfAway(k0 * x[0] + k1 * x[1] + k2 * x[2] + k3 * x[3]),
                    roundHalfAway(k0 * y[0] + k1 * y[1] + k2 * y[2] + k3 * y[3])});
    }
    add(b[3]);
}

int32_t truncatedLength(GRPoint a, GRPoint b) {
    double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
    return static_cast<int32_t>(std::sqrt(dx * dx + dy * dy));
}

} // namespace

DrawPointBuffer& DrawPts() {
    return g_buffer;
}

void DrawPtsExchange(DrawPointBuffer* other) {
    DrawPointBuffer held = g_buffer;
    g_buffer = *other;
    *other = held;
}

void DrawPtsBegin() {
    g_buffer.count = 0;
    g_buffer.collecting = 1;
}

void DrawPtsEnd() {
    g_buffer.collecting = 0;
}

int DrawPtsCollecting() {
    return g_buffer.collecting;
}

int DrawPtsReserve(size_t n) {
    return ensureRoom(n) ? 1 : 0;
}

int DrawPtsAdd(size_t n, const GRPoint* points) {
    if (!ensureRoom(n))
        return 0;
    DrawPointBuffer& b = g_buffer;
    for (size_t i = 0; i < n; ++i) {
        if (b.count > 0) {
            const GRPoint& last = b.points[b.count - 1];
            if (last.x == points[i].x && last.y == points[i].y)
                continue;
        }
        b.points[b.count++] = points[i];
    }
    return 1;
}

void DrawPtsOffset(int32_t dx, int32_t dy) {
    for (WORD i = 0; i < g_buffer.count; ++i) {
        g_buffer.points[i].x += dx;
        g_buffer.points[i].y += dy;
    }
}

void DrawPtsPolyline(HDC dc) {
    const DrawPointBuffer& b = g_buffer;
    if (b.count == 0)
        return;
    if (b.count <= DRAW_POLYLINE_MAX && Polyline(dc, asPoints(b.points), b.count))
        return;
    // Long outlines go point by point: some drivers limit Polyline.
    MoveToEx(dc, b.points[0].x, b.points[0].y, nullptr);
    for (WORD i = 1; i < b.count; ++i)
        LineTo(dc, b.points[i].x, b.points[i].y);
}

void DrawPtsPolygon(HDC dc) {
    if (g_buffer.count == 0)
        return;
    Polygon(dc, asPoints(g_buffer.points), g_buffer.count);
}

void DrawMoveTo(HDC dc, GRPoint point) {
    DrawPtsAdd(1, &point);
    if (!g_buffer.collecting)
        MoveToEx(dc, point.x, point.y, nullptr);
}

void DrawLineTo(HDC dc, GRPoint point) {
    DrawPtsAdd(1, &point);
    if (!g_buffer.collecting)
        LineTo(dc, point.x, point.y);
}

void DrawPolygon(HDC dc, size_t n, const GRPoint* points) {
    bool wasCollecting = g_buffer.collecting != 0;
    if (!wasCollecting)
        DrawPtsBegin();
    DrawPtsAdd(n, points);
    if (!wasCollecting) {
        DrawPtsEnd();
        DrawPtsPolygon(dc);
    }
}

int32_t DrawFlatness(const ViewContext* view) {
    HDC dc = ViewGetDC(view);
    if (dc == nullptr || GetDeviceCaps(dc, TECHNOLOGY) == DT_METAFILE)
        return DRAW_METAFILE_FLATNESS;
    POINT p[2] = {{0, 0}, {0, 0}};
    LPtoDP(dc, p, 1);
    p[1] = {p[0].x + 10, p[0].y + 10};
    DPtoLP(dc, p, 2);
    i64 dx = std::llabs(i64{p[1].x} - p[0].x);
    i64 dy = std::llabs(i64{p[1].y} - p[0].y);
    return static_cast<int32_t>((dx > dy ? dx : dy) / 10);
}

int DrawPointNearChord(GRPoint a, GRPoint b, GRPoint q, int32_t t) {
    i64 qax = i64{q.x} - a.x, qay = i64{q.y} - a.y;
    i64 bax = i64{b.x} - a.x, bay = i64{b.y} - a.y;
    i64 dx = std::llabs(qax), dy = std::llabs(qay);
    if (dx < t && dy < t)
        return 1;
    if (std::llabs(i64{q.x} - b.x) < t && std::llabs(i64{q.y} - b.y) < t)
        return 1;
    if ((qax < 0) != (bax < 0) || (qay < 0) != (bay < 0))
        return 0;
    i64 bx = std::llabs(bax), by = std::llabs(bay);
    if (bx < dx || by < dy)
        return 0;
    i64 deviation;
    if (by < bx)
        deviation = dy - dx * by / bx;
    else
        deviation = by == 0 ? 0 : dx - dy * bx / by;
    return std::llabs(deviation) < t ? 1 : 0;
}

int DrawBezierIsFlat(const GRPoint b[4], int32_t t) {
    return DrawPointNearChord(b[0], b[3], b[1], t) && DrawPointNearChord(b[0], b[3], b[2], t);
}

void DrawBezierSubdivide(const GRPoint bezier[4], int32_t tolerance) {
    subdivide(bezier, tolerance);
}

int DrawBezier(const ViewContext* view, GRPoint start, const GRPoint controls[3], GRPoint* out) {
    int32_t t = DrawFlatness(view);
    BYTE wasCollecting = g_buffer.collecting;
    DrawPtsBegin();
    const GRPoint segment[4] = {start, controls[0], controls[1], controls[2]};
    subdivide(segment, t);
    DrawPtsEnd();
    g_buffer.collecting = wasCollecting;
    if (out != nullptr && g_buffer.count > 0)
        std::memcpy(out, g_buffer.points, size_t{g_buffer.count} * sizeof(GRPoint));
    return g_buffer.count;
}

int DrawPolyBezier(const ViewContext* view, size_t n, const GRPoint* points, int32_t tolerance,
                   GRPoint start) {
    if (tolerance == 0)
        tolerance = DrawFlatness(view);
    bool wasCollecting = g_buffer.collecting != 0;
    if (!wasCollecting)
        DrawPtsBegin();
    int before = g_buffer.count;
    GRPoint current = start;
    for (size_t i = 0; i + 2 < n; i += 3) {
        const GRPoint segment[4] = {current, points[i], points[i + 1], points[i + 2]};
        subdivide(segment, tolerance);
        current = points[i + 2];
    }
    int added = g_buffer.count - before;
    if (!wasCollecting) {
        DrawPtsEnd();
        if (HDC dc = ViewGetDC(view))
            DrawPtsPolyline(dc);
    }
    return added;
}

int DrawPolyBezierTo(const ViewContext* view, size_t n, const GRPoint* points, int32_t tolerance) {
    GRPoint start{0, 0};
    if (!lastPoint(&start)) {
        POINT position{0, 0};
        if (HDC dc = ViewGetDC(view))
            GetCurrentPositionEx(dc, &position);
        start = {position.x, position.y};
    }
    return DrawPolyBezier(view, n, points, tolerance, start);
}

void DrawPointToward(GRPoint p, GRPoint q, int32_t d, GRPoint* out) {
    i64 dx = i64{q.x} - p.x, dy = i64{q.y} - p.y;
    if (dx != 0 && dy != 0) {
        POINT in{p.x + d, p.y}, rotated;
        GeoRotatePoints(POINT{p.x, p.y}, std::atan2(double(dy), double(dx)), 1, &in, &rotated);
        *out = {rotated.x, rotated.y};
    } else if (dx != 0) {
        *out = {dx > 0 ? p.x + d : p.x - d, p.y};
    } else if (dy != 0) {
        *out = {p.x, dy > 0 ? p.y + d : p.y - d};
    } else {
        *out = p;
    }
}

void DrawCornerPoints(const GRPoint p[4], GRPoint o[4], int32_t r, int k) {
    int32_t a = truncatedLength(p[0], p[1]);
    int32_t b = truncatedLength(p[1], p[2]);
    for (int i = 0; i < 4; ++i)
        o[i] = p[i];
    if (a < r && b < r)
        return;
    if (r < a) {
        if (k == 1 || k == 4) {
            DrawPointToward(o[0], o[1], r, &o[1]);
            DrawPointToward(o[3], o[2], r, &o[2]);
        } else {
            DrawPointToward(o[1], o[0], r, &o[0]);
            DrawPointToward(o[2], o[3], r, &o[3]);
        }
    }
    if (r < b) {
        if (k == 1 || k == 2) {
            DrawPointToward(o[0], o[3], r, &o[3]);
            DrawPointToward(o[1], o[2], r, &o[2]);
        } else {
            DrawPointToward(o[3], o[0], r, &o[0]);
            DrawPointToward(o[2], o[1], r, &o[1]);
        }
    }
}

int32_t DrawRoundDiameter(int roundness) {
    if (roundness >= 255)
        return 31000;
    return roundness <= 0 ? 0 : roundness * 200;
}

void DrawRoundRectPoints(const ViewContext* view, const GRPoint p[4], int roundness) {
    // Corner vertex and its two neighbours, per corner in drawing order.
    struct CornerWalk {
        int k, vertex, before, after;
    };
    static constexpr CornerWalk walk[4] = {{4, 3, 2, 0}, {1, 0, 3, 1}, {2, 1, 0, 2}, {3, 2, 1, 3}};
    int32_t t = DrawFlatness(view);
    int32_t r = DrawRoundDiameter(roundness);
    DrawPtsBegin();
    // A shape asks for its outline for the fill's clip and again for its
    // pen: the points depend on the corners, the diameter and the
    // flatness alone, so the last outline is kept.
    static struct {
        GRPoint corners[4];
        int32_t diameter = -1, flatness = 0;
        std::vector<GRPoint> points;
    } last;
    const bool same = last.diameter == r && last.flatness == t &&
                      std::memcmp(last.corners, p, sizeof last.corners) == 0;
    if (same && !last.points.empty() && ensureRoom(last.points.size())) {
        std::memcpy(g_buffer.points, last.points.data(), last.points.size() * sizeof(GRPoint));
        g_buffer.count = WORD(last.points.size());
        return;
    }
    for (const CornerWalk& c : walk) {
        GRPoint o[4];
        DrawCornerPoints(p, o, r, c.k);
        GRPoint vertex = o[c.vertex];
        GRPoint e1 = midCorner(o[c.before], vertex);
        GRPoint e2 = midCorner(o[c.after], vertex);
        const GRPoint segment[4] = {e1, arcControl(e1, vertex), arcControl(e2, vertex), e2};
        subdivide(segment, t);
    }
    std::memcpy(last.corners, p, sizeof last.corners);
    last.diameter = r;
    last.flatness = t;
    last.points.assign(g_buffer.points, g_buffer.points + g_buffer.count);
}

HRGN DrawRoundRect(const ViewContext* view, const GRPoint p[4], int roundness, int wantRegion,
                   int forceCurve) {
    double angle = DrawVectorAngle(p[0], GRPoint{p[0].x + 1, p[0].y}, p[1]);
    int32_t r = DrawRoundDiameter(roundness);
    HDC dc = ViewGetDC(view);

    if (dc != nullptr && !forceCurve && (angle == 0.0 || angle == 3.141592653589793)) {
        if (wantRegion) {
            POINT d[4] = {{p[0].x, p[0].y}, {p[2].x, p[2].y}, {r, 0}, {0, 0}};
            LPtoDP(dc, d, 4);
            if (std::llabs(i64{d[1].x} - d[0].x) <= 1 || std::llabs(i64{d[1].y} - d[0].y) <= 1)
                return nullptr;
            int w = static_cast<int>(std::llabs(i64{d[2].x} - d[3].x));
            return CreateRoundRectRgn(d[0].x, d[0].y, d[1].x, d[1].y, w, w);
        }
        if (roundness >= 255)
            Ellipse(dc, p[0].x, p[0].y, p[2].x, p[2].y);
        else
            RoundRect(dc, p[0].x, p[0].y, p[2].x, p[2].y, r, r);
        return nullptr;
    }

    DrawRoundRectPoints(view, p, roundness);
    HRGN region = nullptr;
    if (dc != nullptr && g_buffer.count > 0) {
        if (wantRegion) {
            LPtoDP(dc, asPoints(g_buffer.points), g_buffer.count);
            region = CreatePolygonRgn(asPoints(g_buffer.points), g_buffer.count, ALTERNATE);
        } else {
            DrawPtsPolygon(dc);
        }
    }
    return region;
}
