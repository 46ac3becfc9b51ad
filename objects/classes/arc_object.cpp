// The legacy arc (class 16): older files store circular arcs by three
// points on the circle with their Bezier form. The class exists only to
// read them; each arc read is replaced at once by a curve made of the
// stored Bezier segments. The circle helpers (circumcentre, polar angle,
// arc to Bezier) and the arc-to-curve conversions of the metafile
// interpreter live here too.
//
// Record form (types 66 and 1016), little-endian:
//   [3-byte old header before 10.0] line block, colour block,
//   i16 closed, i32 radius, byte Bezier segment count (1 or 2),
//   circle square: two i16 points (top-left, bottom-right),
//   13 i16 points: start, middle, end, centre, two circle points,
//   Bezier start and six Bezier points.
#include "objects/classes/object_classes.h"

#include "objects/core/default_class_proc.h"
#include "objects/core/object_api.h"
#include "objects/core/object_core.h"
#include "objects/core/object_lists.h"

#include "shell/misc_utils.h"
#include "shell/record_stream.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr double kPi = 3.141592653589793;

// Halves the sum rounding toward minus infinity, where plain division would round toward zero: -3
// and 0 give -((3 + 1) / 2) = -2, not -1. The 64-bit sum cannot overflow for point coordinates.
int64_t floorHalf(int64_t a, int64_t b) {
    int64_t s = a + b;
    return s >= 0 ? s / 2 : -((-s + 1) / 2);
}

// The range is limited before the cast, since converting a double that does not fit an int32_t is
// undefined. The cast then drops the fraction toward zero.
int32_t clampCoord(double v) {
    v = std::max(-32767.0, std::min(32767.0, v));
    return static_cast<int32_t>(v);
}

// Twice the signed area of the triangle o, a, b. With y upward it is positive for a
// counterclockwise turn, negative for a clockwise one and 0 when the points are collinear: (0,0),
// (1,0), (0,1) gives 1.
int64_t cross(GRPoint o, GRPoint a, GRPoint b) {
    return (int64_t{a.x} - o.x) * (int64_t{b.y} - o.y) -
           (int64_t{a.y} - o.y) * (int64_t{b.x} - o.x);
}

int sign(int64_t v) {
    return v > 0 ? 1 : (v < 0 ? -1 : 0);
}

bool samePoint(GRPoint a, GRPoint b) {
    return a.x == b.x && a.y == b.y;
}

GRClassArc* arcOf(GRObject* object) {
    return static_cast<GRClassArc*>(GRInstData(GR_CLASS_ARC, object));
}

WORD le16(const BYTE* p) {
    return static_cast<WORD>(p[0] | (p[1] << 8));
}

// Fills the arc from the record, then swaps it for a curve. The result is the curve, the arc
// itself when its old header is refused, or 0. On every path except the refused one the object
// passed in is gone afterwards, so the caller must use the result instead.
GRParam readArc(GRContext* context, GRObject* object, IOStream* stream) {
    GRClassArc* arc = arcOf(object);
    DWORD version = IOGetVersion(stream);
    bool refused = false;
    int failure = IOCatchErrJump(stream, [&]() -> int {
        DWORD recLen = 0;
        if (int err = IOGetRecLen(stream, &recLen))
            return err;
        // Taken before the optional old header, so the length check below counts the header's
        // bytes too.
        DWORD base = IOTell(stream);
        if (version < IO_VERSION_10) {
            int old = GRReadOldHeader(stream);
            if (old == -1) {
                refused = true;
                return 0;
            }
            if (old != 0)
                return old;
        }
        if (int err = GRReadLineRec(context, stream, &arc->line))
            return err;
        if (int err = GRReadColorRec(context, stream, &arc->fill))
            return err;
        // The fixed tail needs 7 + 8 + 52 = 67 bytes: the head, two square points and 13 points of
        // 4 bytes each. Checking them together refuses a short record before any of the tail is
        // read.
        if (IOTell(stream) - base + 7 + 8 + 13 * 4 > recLen)
            return IO_ERR_BAD_LENGTH;
        BYTE head[7];
        if (int err = IOReadData(stream, 7, head))
            return err;
        arc->closed = static_cast<int16_t>(le16(head));
        // The upper half is widened to DWORD before the shift, so a negative radius does not shift
        // a bit into the sign of an int.
        arc->radius = static_cast<int32_t>(le16(head + 2) | (DWORD{le16(head + 4)} << 16));
        arc->segments = head[6];
        GRPoint square[2];
        if (int err = GRReadPoints(stream, square, 2))
            return err;
        // The top edge has the larger y. Only the vertical edges are sorted; left and right stay
        // as stored.
        int32_t top = std::max(square[0].y, square[1].y);
        int32_t bottom = std::min(square[0].y, square[1].y);
        arc->square = GRRect{square[0].x, top, square[1].x, bottom};
        arc->drawSquare = arc->square;
        GRPoint pts[13];
        if (int err = GRReadPoints(stream, pts, 13))
            return err;
        arc->start = pts[0];
        arc->middle = pts[1];
        arc->end = pts[2];
        arc->centre = pts[3];
        arc->circleX = pts[4];
        arc->circleY = pts[5];
        arc->bezierStart = pts[6];
        std::copy(pts + 7, pts + 13, arc->bezier);
        // Only one or two Bezier segments are stored.
        if (arc->segments < 1 || arc->segments > 2)
            return IO_ERR_BAD_LENGTH;
        return 0;
    });
    if (refused)
        return reinterpret_cast<GRParam>(object); // stays unconverted, paints nothing
    // A failed read can leave the arc half filled, so it is destroyed rather than converted.
    if (failure != 0) {
        GRDestroyObject(context, &context->head, object);
        return 0;
    }
    arc->flagWord = GR_DEFAULT_FLAG_WORD;
    arc->value = 0;
    arc->state = 0;
    // With start, middle, end and centre all equal there is no arc to draw, so the object is taken
    // out of the context and freed with no curve in its place.
    if (samePoint(arc->start, arc->middle) && samePoint(arc->middle, arc->end) &&
        samePoint(arc->end, arc->centre)) {
        GRRemoveObject(context, object);
        GRFreeObject(context, object);
        return 0;
    }
    // The curve is created while the arc still exists, because the Bezier points, fill and line
    // are passed as pointers into the arc's data.
    GRObject* curve = GRCurveCreate(context, GR_CURVE_BEZIER, arc->bezierStart, arc->segments,
                                    arc->bezier, &arc->fill, &arc->line);
    // Copied out now, since the arc's data must not be read once the object is deleted.
    GRParam closed = arc->closed;
    GRDeleteObject(object);
    if (curve == nullptr)
        return 0;
    // Any nonzero stored value counts as closed and is passed on as 1.
    GRSetAttr(curve, 47, closed ? 1 : 0);
    return reinterpret_cast<GRParam>(curve);
}

} // namespace

// Finds where the perpendicular bisectors of p0-p1 and p1-p2 meet. A horizontal side gives x at
// once as its midpoint and a vertical side gives y; what is left comes from the bisector
// equations. Returns 1 for a computed centre and 2 when the points lie on one line and a
// substitute is stored.
int GRArcCircumcentre(GRPoint p0, GRPoint p1, GRPoint p2, GRPoint* centre) {
    int64_t x0 = p0.x, y0 = p0.y, x1 = p1.x, y1 = p1.y, x2 = p2.x, y2 = p2.y;
    bool xDirect = true, yDirect = true;
    double x = 0, y = 0;
    if (y0 == y1)
        x = double(floorHalf(x0, x1));
    else if (y1 == y2)
        x = double(floorHalf(x1, x2));
    else
        xDirect = false;
    if (x0 == x1)
        y = double(floorHalf(y0, y1));
    else if (x1 == x2)
        y = double(floorHalf(y1, y2));
    else
        yDirect = false;
    if (xDirect && yDirect) {
        *centre = GRPoint{clampCoord(x), clampCoord(y)};
        return 1;
    }
    // m is |p2|² - |p1|² and u is |p1|² - |p0|², the right sides of the two bisector equations; w
    // is their determinant. Doubles hold the products, which could overflow 32-bit integers.
    double m = double(y2 - y1) * double(y1 + y2) - double(x1 - x2) * double(x1 + x2);
    double u = double(y1 - y0) * double(y0 + y1) - double(x0 - x1) * double(x0 + x1);
    double w = double(x0 - x1) * double(y2 - y1) - double(x1 - x2) * double(y1 - y0);
    if (!xDirect) {
        // A zero determinant means collinear points. (0,0), (10,10), (20,20) gives w = -100 + 100
        // = 0, so the substitute (0,10) takes the first x and the mean of the outer y values.
        if (2 * w == 0) {
            *centre = GRPoint{clampCoord(double(x0)), clampCoord(double(y0 + y2) / 2)};
            return 2;
        }
        x = (double(y1 - y0) * m - double(y2 - y1) * u) / (2 * w);
    }
    if (!yDirect) {
        // A horizontal first side has no y in its equation, so the second side supplies it. If
        // that is horizontal too, the substitute is the midpoint of the outer points.
        if (y1 == y0) {
            if (y2 == y1) {
                *centre = GRPoint{clampCoord(double(x0 + x2) / 2), clampCoord(double(y0))};
                return 2;
            }
            y = (m + 2 * x * double(x1 - x2)) / (2 * double(y2 - y1));
        } else {
            y = (u + 2 * x * double(x0 - x1)) / (2 * double(y1 - y0));
        }
    }
    *centre = GRPoint{clampCoord(x), clampCoord(y)};
    return 1;
}

// Returns the distance rounded to the nearest integer and stores the angle in radians. Points on
// the axes get constants instead of an atan2 result, and the centre itself gets angle 0.
int32_t GRArcPolar(GRPoint point, GRPoint centre, double* angle) {
    double dx = double(point.x) - centre.x, dy = double(point.y) - centre.y;
    if (dx == 0 && dy == 0)
        *angle = 0;
    else if (dy == 0)
        *angle = dx > 0 ? 0 : kPi;
    else if (dx == 0)
        *angle = dy > 0 ? kPi / 2 : -kPi / 2;
    else
        *angle = std::atan2(dy, dx);
    return static_cast<int32_t>(std::sqrt(dx * dx + dy * dy) + 0.5);
}

// Returns the number of Bezier segments. When it is 1, only the first three entries of points are
// written and the caller's last three stay as they were.
int GRArcToBezier(GRPoint start, GRPoint middle, GRPoint end, GRPoint centre, GRPoint* bezierStart,
                  GRPoint points[6]) {
    // The arc is drawn clockwise from its beginning: the end that reaches
    // the other through the middle point turning clockwise.
    bool clockwise = cross(start, middle, end) < 0;
    // For (1000,0), (0,1000), (-1000,0) the cross product is 2,000,000, a counterclockwise turn,
    // so b becomes the end point (-1000,0) and o the start.
    GRPoint b = clockwise ? start : end;
    GRPoint o = clockwise ? end : start;
    double a1 = 0, a2 = 0;
    int32_t r = GRArcPolar(b, centre, &a1);
    GRArcPolar(o, centre, &a2);
    double s = std::fabs(a2 - a1);
    // Two polar angles can differ by more than half a turn; the shorter way round is kept. Angles
    // of -3π/4 and 3π/4 differ by 3π/2, which becomes π/2.
    if (s > kPi)
        s = 2 * kPi - s;
    // The larger part of the circle bulges to the centre's side of the chord.
    int middleSide = sign(cross(b, o, middle));
    // For a half circle the centre lies on the chord and its side is 0, so the arc does not count
    // as larger and one segment is enough.
    int centreSide = sign(cross(b, o, centre));
    bool larger = middleSide != 0 && middleSide == centreSide;
    POINT c{centre.x, centre.y};
    POINT out[4];
    if (!larger) {
        GeoArcToBezier(a1, -s, r, c, out);
        *bezierStart = GRPoint{out[0].x, out[0].y};
        for (int i = 0; i < 3; ++i)
            points[i] = GRPoint{out[i + 1].x, out[i + 1].y};
        return 1;
    }
    // The long way round is split into two equal sweeps. With ends a quarter turn apart, s = π/2
    // and each half sweeps -3π/4.
    double sweep = -(2 * kPi - s) / 2;
    GeoArcToBezier(a1 + sweep, sweep, r, c, out);
    *bezierStart = GRPoint{out[0].x, out[0].y};
    for (int i = 0; i < 3; ++i)
        points[i] = GRPoint{out[i + 1].x, out[i + 1].y};
    GeoArcToBezier(a1, sweep, r, c, out);
    // The first point of this half is not stored, because a following segment starts where the
    // previous one ended.
    for (int i = 0; i < 3; ++i)
        points[i + 3] = GRPoint{out[i + 1].x, out[i + 1].y};
    return 2;
}

// Derives centre, radius and square from the three defining points, so it must run again after any
// of them changes. When the ends coincide the square is emptied, and when start and middle
// coincide it is the box around start and end; neither case touches centre or radius.
void GRArcUpdateCircle(GRClassArc* arc) {
    if (samePoint(arc->start, arc->end)) {
        arc->square = GRRect{};
    } else if (samePoint(arc->start, arc->middle)) {
        arc->square =
            GRRect{std::min(arc->start.x, arc->end.x), std::max(arc->start.y, arc->end.y),
                   std::max(arc->start.x, arc->end.x), std::min(arc->start.y, arc->end.y)};
    } else {
        GRArcCircumcentre(arc->start, arc->middle, arc->end, &arc->centre);
        double angle = 0;
        arc->radius = GRArcPolar(arc->start, arc->centre, &angle);
        if (arc->radius <= 14999) {
            arc->square = GRRect{arc->centre.x - arc->radius, arc->centre.y + arc->radius,
                                 arc->centre.x + arc->radius, arc->centre.y - arc->radius};
        } else {
            // Above a radius of 14999 the middle point is moved onto the end and the square keeps
            // its former value.
            arc->middle = arc->end;
        }
    }
    arc->drawSquare = arc->square;
}

// Returns 1 when b counts as lying on the line from a to c. Steep and flat lines get a band of 8
// units and b must stay between the ends; other lines need exact collinearity, with no check of
// the ends.
int GRArcOnLine(GRPoint a, GRPoint b, GRPoint c) {
    constexpr int64_t tolerance = 8;
    int64_t dx = std::llabs(int64_t{c.x} - a.x), dy = std::llabs(int64_t{c.y} - a.y);
    if (dx >= tolerance && dy >= tolerance)
        return cross(a, b, c) == 0 ? 1 : 0;
    // A pair closer than 8 units in both directions is handled here as well.
    if (dx < tolerance) { // nearly vertical
        int64_t lo = std::min(a.y, c.y), hi = std::max(a.y, c.y);
        return std::llabs(int64_t{b.x} - a.x) <= tolerance && b.y >= lo && b.y <= hi ? 1 : 0;
    }
    int64_t lo = std::min(a.x, c.x), hi = std::max(a.x, c.x);
    return std::llabs(int64_t{b.y} - a.y) <= tolerance && b.x >= lo && b.x <= hi ? 1 : 0;
}

// The middle point comes last here, while the circle helpers take it second. Without a line
// argument the view's default line is used; without a view either, the new object's own line
// stays.
GRObject* GRArcCreate(GRContext* context, GRPoint start, GRPoint end, GRPoint middle,
                      const GRLineAttr* line) {
    GRObject* object = GRNewObject(context, GR_CLASS_ARC);
    if (object == nullptr)
        return nullptr;
    GRClassArc* arc = arcOf(object);
    arc->start = start;
    arc->end = end;
    arc->middle = middle;
    if (line)
        arc->line = *line;
    else if (context->view)
        arc->line = context->view->defaultLine;
    arc->flagWord = GR_DEFAULT_FLAG_WORD;
    arc->segments = 1;
    // Needs all three points in place, as it computes the circle from them.
    GRArcUpdateCircle(arc);
    return object;
}

GRObject* GRArcThreePointCurve(GRContext* context, GRPoint start, GRPoint end, GRPoint middle,
                               const GRFillAttr* fill, const GRLineAttr* line) {
    GRPoint centre{};
    GRArcCircumcentre(start, middle, end, &centre);
    GRPoint bezierStart{}, points[6];
    int segments = GRArcToBezier(start, middle, end, centre, &bezierStart, points);
    return GRCurveCreate(context, GR_CURVE_BEZIER, bezierStart, segments, points, fill, line);
}

// The angles are normalised first and the sweep is their difference. A wedge is left to the
// ellipse arc helper; an open arc is turned into Bezier points here. Returns null when no complete
// segment results.
GRObject* GRArcEllipseToCurve(GRContext* context, const GRRect* rect, double startAngle,
                              double endAngle, int wedge, const GRFillAttr* fill,
                              const GRLineAttr* line) {
    GRPoint centre{static_cast<int32_t>((int64_t{rect->left} + rect->right) / 2),
                   static_cast<int32_t>((int64_t{rect->top} + rect->bottom) / 2)};
    // Absolute differences let the rectangle's edges come in either order. The halved size must
    // fit 16 bits.
    auto rx = static_cast<int16_t>(std::llabs(int64_t{rect->right} - rect->left) / 2);
    auto ry = static_cast<int16_t>(std::llabs(int64_t{rect->top} - rect->bottom) / 2);
    double a = GeoNormalizeAngle(startAngle);
    double b = GeoNormalizeAngle(endAngle);
    double sweep = b - a;
    if (wedge)
        return GRCurveFromEllipseArc(context, centre, rx, ry, a, sweep, fill, line);
    // Room for one start point and four segments of three points each.
    POINT pts[13];
    int n = GeoEllipseArcToBezier(POINT{centre.x, centre.y}, rx, ry, a, sweep, pts);
    if (n < 4)
        return nullptr;
    GRPoint g[13];
    for (int i = 0; i < n; ++i)
        g[i] = GRPoint{pts[i].x, pts[i].y};
    // The first point is the start and each segment takes three more, so n = 13 gives four
    // segments.
    return GRCurveCreate(context, GR_CURVE_BEZIER, g[0], (n - 1) / 3, g + 1, fill, line);
}

// Only reading is special: p1 then carries the stream, and the returned object can differ from the
// one passed in. Other messages go to the default procedure, and a null object gives 0.
GRParam GRArcProc(UINT message, GRContext* context, GRObject* object, GRParam p1, GRParam p2) {
    if (message == GRM_READ && object)
        return readArc(context, object, reinterpret_cast<IOStream*>(p1));
    return object ? GRDefaultProc(message, context, object, p1, p2) : 0;
}

int GRArcRegister() {
    GRArcRegisterTools();
    return GRRegisterClass(GR_CLASS_ARC, GRArcProc, 0, sizeof(GRClassArc));
}
