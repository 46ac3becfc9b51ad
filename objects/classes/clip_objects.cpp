// Cropping objects to a rectangle: a shape's frame is cut down, a closed
// curve is clipped as a polygon, an open curve is cut into the pieces that
// lie inside and gathered in a group.
#include "objects/classes/object_classes.h"

#include "objects/core/object_api.h"
#include "objects/core/object_core.h"
#include "objects/core/object_lists.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace {

using Points = std::vector<GRPoint>;

// Geometry and frame messages carry their rectangles and point arrays as plain GRParam values, so
// pointers pass through this cast before GRSendMsg.
GRParam P(const void* p) {
    return reinterpret_cast<GRParam>(p);
}

// Bits name the sides that p lies beyond: 1 left, 2 right, 4 below, 8 above, with y growing
// upward. Zero means inside, edges included. With the rectangle 0..100 both ways, (150, -5) gives
// 2 | 4 = 6 and (100, 50) gives 0.
int outcode(GRPoint p, const GRRect& r) {
    int c = 0;
    if (p.x < r.left)
        c |= 1;
    else if (p.x > r.right)
        c |= 2;
    if (p.y < r.bottom)
        c |= 4;
    else if (p.y > r.top)
        c |= 8;
    return c;
}

// Asks for the point count with kind 1, sizes the buffer to it, then has kind 2 fill the buffer. A
// count of zero or above 0xFFFF, or memory running out, is answered with false.
bool readPoints(GRObject* curve, Points* out) {
    int32_t n = 0;
    if (!GRGetGeom(curve, 1, &n) || n <= 0 || n > 0xFFFF)
        return false;
    try {
        out->assign(static_cast<size_t>(n), GRPoint{});
    } catch (const std::bad_alloc&) {
        return false;
    }
    return GRGetGeom(curve, 2, out->data()) != 0;
}

bool anyOutside(const Points& pts, const GRRect& r) {
    return std::any_of(pts.begin(), pts.end(), [&](GRPoint p) { return outcode(p, r) != 0; });
}

// A curve of the points with the source's style; a polygon closes itself.
GRObject* curveLike(GRObject* source, const Points& pts, int type) {
    // A class may write more than the common part of the style block.
    alignas(8) BYTE block[256] = {};
    GRGetStyle(source, block);
    GRStyleBlock style{};
    std::memcpy(&style, block, sizeof style);
    // The start point travels apart from the rest, so pts must not be empty. ClipClosedCurve
    // passes at least three points and ClipOpenCurve at least two.
    GRObject* c = GRCurveCreate(source->context, type, pts[0],
                                static_cast<int>(pts.size() - 1), pts.data() + 1, &style.fill,
                                &style.line);
    if (c)
        GRSetStyle(c, block);
    return c;
}

GRRect cornerBox(GRObject* o) {
    GRRect b{};
    GRGetGeom(o, 3, &b);
    return b;
}

// Rectangles that only touch count as not overlapping, and out is then left as it was.
// {50,150,150,50} against {0,100,100,0} gives {50,100,100,50}.
bool intersect(const GRRect& a, const GRRect& b, GRRect* out) {
    GRRect r{std::max(a.left, b.left), std::min(a.top, b.top), std::min(a.right, b.right),
             std::max(a.bottom, b.bottom)};
    if (r.left >= r.right || r.bottom >= r.top)
        return false;
    *out = r;
    return true;
}

bool inside(const GRRect& inner, const GRRect& outer) {
    return inner.left >= outer.left && inner.right <= outer.right && inner.bottom >= outer.bottom &&
           inner.top <= outer.top;
}

} // namespace

GRParam GRGetFrame(GRObject* object, GRRect* out) {
    if (object == nullptr)
        return 0;
    return GRSendMsg(GRM_GETFRAME, object->context, object, P(out), 0);
}

GRParam GRSetFrameIn(GRContext* context, GRObject* object, const GRRect* rect) {
    GRMarkChanged(context, object, 1);
    return GRSendMsg(GRM_SETFRAME, context, object, P(rect), 0);
}

GRParam GRSetFrame(GRObject* object, const GRRect* rect) {
    return object ? GRSetFrameIn(object->context, object, rect) : 0;
}

GRParam GRSetGeomIn(GRContext* context, GRObject* object, WORD kind, const void* data) {
    GRMarkChanged(context, object, 1);
    return GRSendMsg(GRM_SETGEOM, context, object, kind, P(data));
}

GRParam GRSetGeom(GRObject* object, WORD kind, const void* data) {
    return object ? GRSetGeomIn(object->context, object, kind, data) : 0;
}

// One Sutherland-Hodgman pass: keeps what lies to the right of the line from e0 to e1. The line
// must be horizontal or vertical, and target must be another vector than source, since it is
// cleared first.
void ClipPolygonEdge(const std::vector<GRPoint>& source, std::vector<GRPoint>* target, GRPoint e0,
                     GRPoint e1) {
    target->clear();
    if (source.empty())
        return;
    // The test is strict, so a point on the line counts as outside and a crossing stands in for
    // it. That is why (0,50), between inside neighbours, comes out twice when clipped against x =
    // 0.
    auto in = [&](GRPoint p) {
        return int64_t(p.y - e0.y) * (e1.x - e0.x) - int64_t(e1.y - e0.y) * (p.x - e0.x) < 0;
    };
    auto crossing = [&](GRPoint q, GRPoint p) {
        if (e0.x == e1.x)
            return GRPoint{e0.x, q.y + (p.x == q.x ? 0 : (p.y - q.y) * (e0.x - q.x) / (p.x - q.x))};
        return GRPoint{q.x + (p.y == q.y ? 0 : (p.x - q.x) * (e0.y - q.y) / (p.y - q.y)), e0.y};
    };
    // Starting from the last point makes the closing edge take part like the others.
    GRPoint prev = source.back();
    for (GRPoint p : source) {
        if (in(p)) {
            if (!in(prev))
                target->push_back(crossing(prev, p));
            target->push_back(p);
        } else if (in(prev)) {
            target->push_back(crossing(prev, p));
        }
        prev = p;
    }
}

// Cohen-Sutherland: an outside end is moved to one side of the rectangle at a time until both
// codes are zero. (-50,50) to (150,50) becomes (0,50) to (100,50) for the 0..100 rectangle. The
// ends may have been changed even when the answer is 0.
int ClipSegment(GRPoint* a, GRPoint* b, const GRRect* r) {
    int ca = outcode(*a, *r), cb = outcode(*b, *r);
    while (ca != 0 || cb != 0) {
        // A shared bit puts both ends beyond the same side, so no part of the segment can be
        // inside.
        if (ca & cb)
            return 0;
        bool moveA = ca != 0;
        GRPoint* m = moveA ? a : b;
        int c = moveA ? ca : cb;
        GRPoint q{};
        if (c & 3) {
            q.x = (c & 1) ? r->left : r->right;
            q.y = a->y + (b->x == a->x ? 0 : int32_t(int64_t(q.x - a->x) * (b->y - a->y) / (b->x - a->x)));
        } else {
            q.y = (c & 4) ? r->bottom : r->top;
            q.x = a->x + (b->y == a->y ? 0 : int32_t(int64_t(q.y - a->y) * (b->x - a->x) / (b->y - a->y)));
        }
        *m = q;
        if (moveA)
            ca = outcode(*a, *r);
        else
            cb = outcode(*b, *r);
    }
    // A segment that shrank to one point, such as a touched corner, counts as nothing left.
    return (a->x == b->x && a->y == b->y) ? 0 : 1;
}

// Changes the shape in place when it overlaps the rectangle. Null means no overlap, which
// GRClipToRect turns into keeping the shape untouched.
GRObject* ClipShapeFrame(GRObject* shape, const GRRect* r) {
    GRRect b = cornerBox(shape);
    if (inside(b, *r))
        return shape;
    GRRect cut{};
    if (!intersect(b, *r, &cut))
        return nullptr;
    GRSetGeom(shape, 3, &cut);
    return shape;
}

GRObject* ClipClosedCurve(GRObject* curve, const GRRect* r) {
    Points a;
    if (!readPoints(curve, &a))
        return nullptr;
    if (!anyOutside(a, *r))
        return curve;
    Points b;
    // The four edges run clockwise, because each pass keeps the right-hand side. The buffers swap
    // roles each time, and after four passes the result is back in a.
    ClipPolygonEdge(a, &b, {r->left, r->bottom}, {r->left, r->top});
    ClipPolygonEdge(b, &a, {r->left, r->top}, {r->right, r->top});
    ClipPolygonEdge(a, &b, {r->right, r->top}, {r->right, r->bottom});
    ClipPolygonEdge(b, &a, {r->right, r->bottom}, {r->left, r->bottom});
    if (a.size() <= 2)
        return nullptr;
    GRObject* c = curveLike(curve, a, GR_CURVE_POLYGON);
    if (c)
        GRSetAttr(c, 47, 1);
    return c;
}

// Walks the segments and gathers inside points in piece; leaving the rectangle ends a piece. The
// path (10,10) (50,50) (150,50) (150,60) (50,60) (60,90) clipped to 0..100 yields (10,10) (50,50)
// (100,50) and (100,60) (50,60) (60,90).
GRObject* ClipOpenCurve(GRObject* curve, const GRRect* r) {
    Points pts;
    if (!readPoints(curve, &pts))
        return nullptr;
    if (!anyOutside(pts, *r))
        return curve;
    GRObject* group = GRGroupCreate(curve->context);
    if (group == nullptr)
        return nullptr;
    Points piece;
    int emitted = 0;
    auto emit = [&]() {
        if (piece.size() > 1)
            if (GRObject* c = curveLike(curve, piece, GR_CURVE_POLYLINE)) {
                GRGroupAddChild(group, c);
                ++emitted;
            }
        piece.clear();
    };
    for (size_t i = 0; i + 1 < pts.size(); ++i) {
        bool last = i + 2 == pts.size();
        GRPoint a = pts[i], b = pts[i + 1];
        bool aIn = outcode(a, *r) == 0;
        if (outcode(b, *r) != 0) {
            if (aIn)
                piece.push_back(a);
            // When a sits on the edge and the rest is outside, ClipSegment answers 0 and the a
            // already pushed ends the piece.
            if (ClipSegment(&a, &b, r)) {
                if (!aIn)
                    piece.push_back(a);
                piece.push_back(b);
            }
            if (!last)
                emit();
        } else if (aIn || ClipSegment(&a, &b, r)) {
            // Only the start of the segment is stored, as its end is the start of the next one;
            // the last segment has no successor and stores both.
            piece.push_back(a);
            if (last)
                piece.push_back(b);
        }
    }
    emit();
    if (emitted == 0) {
        GRDeleteObject(group);
        return nullptr;
    }
    GRRect bounds{};
    GRObjBounds(group->context, group, &bounds);
    return group;
}

// The caller must go on with the returned object: when a new curve or group takes over, the
// original is deleted here. Null from a helper means nothing usable was left, and the original is
// then kept whole.
GRObject* GRClipToRect(GRObject* o, const GRRect* r) {
    if (o == nullptr || r == nullptr || (r->right == r->left && r->bottom == r->top))
        return o;
    GRObject* kept = o;
    switch (o->classId) {
    case GR_CLASS_SHAPE:
        kept = ClipShapeFrame(o, r);
        break;
    case 4:
    case 14:
    case 30:
        break; // tested against the rectangle, kept either way
    case GR_CLASS_CURVE: {
        int32_t kind = 0;
        GRGetAttr(o, 102, &kind);
        if (kind == 1)
            kept = ClipClosedCurve(o, r);
        else if (kind == 4)
            kept = ClipOpenCurve(o, r);
        break;
    }
    default:
        break;
    }
    if (kept == nullptr)
        return o;
    if (kept != o)
        GRDeleteObject(o);
    return kept;
}
