// Geometry helpers on points and y-up rectangles (top >= bottom).
//
// Intermediate products and sums are taken in 64 bits so that coordinates
// anywhere in the 32-bit range cannot overflow; results are truncated
// toward zero as the integer divisions of the object world are.
#include "objects/core/object_geometry.h"

#include "objects/core/object_api.h"
#include "objects/core/object_core.h"
#include "objects/core/object_edit.h"
#include "objects/core/object_lists.h"

#include "shell/coord_transform.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

using i64 = int64_t;

int32_t half(i64 a, i64 b) {
    return static_cast<int32_t>((a + b) >> 1);
}

i64 cross(GRPoint o, GRPoint a, GRPoint b) {
    return (i64{a.x} - o.x) * (i64{b.y} - o.y) - (i64{a.y} - o.y) * (i64{b.x} - o.x);
}

int sign(i64 v) {
    return (v > 0) - (v < 0);
}

int32_t scaleAxis(int32_t p, int32_t origin, int32_t reference, int32_t target) {
    if (reference == origin)
        return p;
    return static_cast<int32_t>(origin + (i64{p} - origin) * (i64{target} - origin) /
                                             (i64{reference} - origin));
}

bool overlaps(const GRRect& a, const GRRect& b) {
    return a.left <= b.right && b.left <= a.right && a.bottom <= b.top && b.bottom <= a.top;
}

const ViewContext* viewOf(const GRContext* context) {
    return context ? context->view : nullptr;
}

GRPoint mouseOf(const GRContext* context) {
    const ViewContext* view = viewOf(context);
    return view ? view->mouseLog : GRPoint{};
}

} // namespace

// Points and rectangles.

void DrawOffsetPoints(GRPoint* points, size_t n, GRPoint offset) {
    for (size_t i = 0; i < n; ++i) {
        points[i].x += offset.x;
        points[i].y += offset.y;
    }
}

void DrawMirrorPoints(GRPoint centre, int vertical, size_t n, GRPoint* points) {
    for (size_t i = 0; i < n; ++i) {
        if (vertical)
            points[i].x = static_cast<int32_t>(2 * i64{centre.x} - points[i].x);
        else
            points[i].y = static_cast<int32_t>(2 * i64{centre.y} - points[i].y);
    }
}

void DrawScalePoints(GRPoint* out, size_t n, const GRPoint* points, GRPoint origin,
                     GRPoint reference, GRPoint target) {
    for (size_t i = 0; i < n; ++i) {
        out[i].x = scaleAxis(points[i].x, origin.x, reference.x, target.x);
        out[i].y = scaleAxis(points[i].y, origin.y, reference.y, target.y);
    }
}

int32_t DrawScaleCoord(int32_t value, int xAxis, int relative, GRPoint origin, GRPoint reference,
                       GRPoint target) {
    int32_t o = xAxis ? origin.x : origin.y;
    int32_t r = xAxis ? reference.x : reference.y;
    int32_t t = xAxis ? target.x : target.y;
    if (!relative)
        return scaleAxis(value, o, r, t);
    return scaleAxis(static_cast<int32_t>(i64{value} + o), o, r, t) - o;
}

void DrawRectToPoints(const GRRect* rect, GRPoint out[4]) {
    out[0] = {rect->left, rect->bottom};
    out[1] = {rect->right, rect->bottom};
    out[2] = {rect->right, rect->top};
    out[3] = {rect->left, rect->top};
}

void DrawRotatedRect(const GRRect* rect, GRPoint out[4], int32_t angle, GRPoint centre) {
    GRPoint corners[4];
    DrawRectToPoints(rect, corners);
    POINT in[4], rotated[4];
    for (int i = 0; i < 4; ++i)
        in[i] = POINT{corners[i].x, corners[i].y};
    GeoRotatePoints(POINT{centre.x, centre.y}, angle / 10.0 / 57.2957795128, 4, in, rotated);
    for (int i = 0; i < 4; ++i)
        out[i] = GRPoint{rotated[i].x, rotated[i].y};
}

void DrawRectFromPoints(GRPoint a, GRPoint b, GRRect* out) {
    out->left = std::min(a.x, b.x);
    out->right = std::max(a.x, b.x);
    out->top = std::max(a.y, b.y);
    out->bottom = std::min(a.y, b.y);
}

void DrawMidpoint(GRPoint a, GRPoint b, GRPoint* out) {
    out->x = half(a.x, b.x);
    out->y = half(a.y, b.y);
}

int32_t DrawDistance(GRPoint a, GRPoint b) {
    double dx = double(b.x) - a.x;
    double dy = double(b.y) - a.y;
    return static_cast<int32_t>(std::sqrt(dx * dx + dy * dy));
}

int DrawCollinear(GRPoint a, GRPoint b, GRPoint c) {
    if ((a.x == b.x && b.x == c.x) || (a.y == b.y && b.y == c.y))
        return 1;
    return cross(a, b, c) == 0 ? 1 : 0;
}

int DrawEqualLegs(GRPoint a, GRPoint b, GRPoint c) {
    return DrawDistance(a, b) == DrawDistance(b, c) ? 1 : 0;
}

double DrawVectorAngle(GRPoint vertex, GRPoint a, GRPoint b) {
    double ux = double(a.x) - vertex.x, uy = double(a.y) - vertex.y;
    double vx = double(b.x) - vertex.x, vy = double(b.y) - vertex.y;
    double lengths = std::sqrt(ux * ux + uy * uy) * std::sqrt(vx * vx + vy * vy);
    if (lengths == 0)
        return 0;
    double angle = std::acos(std::clamp((ux * vx + uy * vy) / lengths, -1.0, 1.0));
    return cross(vertex, a, b) < 0 ? -angle : angle;
}

void DrawNearestOnSegment(GRPoint point, GRPoint start, GRPoint end, GRPoint* out) {
    double dx = double(end.x) - start.x;
    double dy = double(end.y) - start.y;
    if (dx == 0 && dy == 0) {
        *out = start;
        return;
    }
    // A horizontal segment projects as if it were one unit high.
    double py = dy == 0 ? 1 : dy;
    double t =
        ((double(point.x) - start.x) * dx + (double(point.y) - start.y) * py) / (dx * dx + py * py);
    t = std::clamp(t, 0.0, 1.0);
    out->x = static_cast<int32_t>(start.x + t * dx);
    out->y = static_cast<int32_t>(start.y + t * dy);
}

int DrawSegmentsCross(GRPoint a1, GRPoint a2, GRPoint b1, GRPoint b2) {
    GRPoint origin{0, 0};
    GRPoint da{a2.x - a1.x, a2.y - a1.y};
    GRPoint db{b2.x - b1.x, b2.y - b1.y};
    if (cross(origin, da, db) == 0)
        return 0;
    int o1 = sign(cross(a1, a2, b1)), o2 = sign(cross(a1, a2, b2));
    int o3 = sign(cross(b1, b2, a1)), o4 = sign(cross(b1, b2, a2));
    return (o1 * o2 <= 0 && o3 * o4 <= 0) ? 1 : 0;
}

int DrawPtInRect(const GRRect* rect, GRPoint point) {
    return point.x >= rect->left && point.x <= rect->right && point.y >= rect->bottom &&
                   point.y <= rect->top
               ? 1
               : 0;
}

int DrawRectEqual(const GRRect* a, const GRRect* b) {
    return a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom
               ? 1
               : 0;
}

int DrawRectInRect(const GRRect* outer, const GRRect* inner) {
    return inner->left >= outer->left && inner->right <= outer->right && inner->top <= outer->top &&
                   inner->bottom >= outer->bottom
               ? 1
               : 0;
}

int DrawIntersectRect(GRRect* out, const GRRect* a, const GRRect* b) {
    if (!overlaps(*a, *b)) {
        *out = GRRect{};
        return 0;
    }
    *out = GRRect{std::max(a->left, b->left), std::min(a->top, b->top),
                  std::min(a->right, b->right), std::max(a->bottom, b->bottom)};
    return 1;
}

int DrawClipRect(GRRect* out, const GRRect* a, const GRRect* b) {
    return DrawIntersectRect(out, a, b);
}

GRPoint* DrawAlignOffset(GRContext*, const GRRect* rect, const GRRect* target, BYTE flags,
                         GRPoint* out) {
    out->x = 0;
    out->y = 0;
    switch (flags & 12) {
    case 8:
        out->x = target->left - rect->left;
        break;
    case 4:
        out->x = target->right - rect->right;
        break;
    case 12:
        out->x = static_cast<int32_t>((i64{target->left} + target->right) / 2 -
                                      (i64{rect->left} + rect->right) / 2);
        break;
    default:
        break;
    }
    switch (flags & 3) {
    case 1:
        out->y = target->top - rect->top;
        break;
    case 2:
        out->y = target->bottom - rect->bottom;
        break;
    case 3:
        out->y = static_cast<int32_t>((i64{target->top} + target->bottom) / 2 -
                                      (i64{rect->top} + rect->bottom) / 2);
        break;
    default:
        break;
    }
    return out;
}

int GRIdInList(const WORD* list, WORD value) {
    if (list == nullptr)
        return 0;
    for (WORD i = 0; i < list[0]; ++i)
        if (list[1 + i] == value)
            return 1;
    return 0;
}

void ViewShadowOffset(GRContext* context, int direction, GRPoint* out) {
    const ViewContext* view = viewOf(context);
    int32_t d = view ? view->shadowDistance : 0;
    switch (direction) {
    case 1:
        *out = {d, -d};
        break;
    case 2:
        *out = {-d, -d};
        break;
    case 3:
        *out = {d, d};
        break;
    case 4:
        *out = {-d, d};
        break;
    default:
        break;
    }
}

int32_t GRLineWidthEx(const ViewContext* view, int code, int kind) {
    int32_t width = GRLineWidth(view, code);
    if (kind == 3 && GRHasLineWidth(view, code))
        width = static_cast<int32_t>((i64{width} * 751942 + 0x80000) >> 16);
    return width;
}

int GRSetWordList(GRContext* context, WORD** slot, WORD limit, WORD count, const WORD* values) {
    for (WORD i = 0; values && i < count; ++i)
        if (values[i] >= limit)
            return 0;
    if (*slot)
        MMHeapFree(*slot);
    *slot = nullptr;
    if (count == 0 || values == nullptr)
        return 1;
    // The count, then room for two values more than given.
    auto* list =
        static_cast<WORD*>(MMHeapAlloc(context->heap, (size_t{count} + 3) * sizeof(WORD), 1));
    if (list == nullptr)
        return 0;
    list[0] = count;
    std::copy(values, values + count, list + 1);
    *slot = list;
    return 1;
}

// Hit tests.

int DrawHitPolyline(GRContext* context, const GRPoint* points, size_t n, const GRRect* pick,
                    int32_t lineWidth, int closed) {
    if (n < 2)
        return 0;
    GRPoint mouse = mouseOf(context);
    int32_t hw = lineWidth / 2;
    auto hits = [&](GRPoint a, GRPoint b) {
        GRPoint near{};
        DrawNearestOnSegment(mouse, a, b, &near);
        GRRect grown{near.x - hw, near.y + hw, near.x + hw, near.y - hw};
        return overlaps(grown, *pick);
    };
    for (size_t i = 0; i + 1 < n; ++i)
        if (hits(points[i], points[i + 1]))
            return static_cast<int>(i + 1);
    if (closed && hits(points[n - 1], points[0]))
        return static_cast<int>(n);
    return 0;
}

int DrawHitPolygon(GRContext* context, const GRPoint* points, size_t n, const GRRect* pick,
                   int32_t lineWidth) {
    if (n == 0)
        return 0;
    GRPoint mouse = mouseOf(context);
    // Even-odd rule along a ray from x = -32767 to the mouse; a vertex on
    // the ray's height counts as lying one unit above it.
    auto lifted = [&](GRPoint p) {
        if (p.y == mouse.y)
            ++p.y;
        return p;
    };
    bool inside = false;
    for (size_t i = 0; i < n; ++i) {
        GRPoint a = lifted(points[i]);
        GRPoint b = lifted(points[(i + 1) % n]);
        if ((a.y > mouse.y) == (b.y > mouse.y))
            continue;
        double x = a.x + (double(mouse.y) - a.y) * (double(b.x) - a.x) / (double(b.y) - a.y);
        if (x >= -32767 && x <= mouse.x)
            inside = !inside;
    }
    if (inside)
        return -1;
    if (lineWidth != 0)
        return DrawHitPolyline(context, points, n, pick, lineWidth, 1);
    return 0;
}

int SelNearMouse(GRContext* context, GRPoint point) {
    const ViewContext* view = viewOf(context);
    if (view == nullptr)
        return 0;
    GRPoint mouse = view->mouseLog;
    return std::abs(i64{point.x} - mouse.x) <= view->handleLogSize.x / 2 &&
                   std::abs(i64{point.y} - mouse.y) <= view->handleLogSize.y / 2
               ? 1
               : 0;
}

// Handles.

void SelHandlePos(int handle, const GRRect* r, GRPoint* out) {
    int32_t cx = half(r->left, r->right);
    int32_t cy = half(r->top, r->bottom);
    switch (handle) {
    case 1:
        *out = {r->left, r->top};
        break;
    case 2:
        *out = {cx, r->top};
        break;
    case 3:
        *out = {r->right, r->top};
        break;
    case 4:
        *out = {r->right, cy};
        break;
    case 5:
        *out = {r->right, r->bottom};
        break;
    case 6:
        *out = {cx, r->bottom};
        break;
    case 7:
        *out = {r->left, r->bottom};
        break;
    case 8:
        *out = {r->left, cy};
        break;
    case 0:
    case 9:
        *out = {cx, cy};
        break;
    default:
        *out = {r->left, r->top};
        break;
    }
}

void SelFramePoint(int handle, const GRPoint frame[4], size_t n, GRPoint* out) {
    // Frame order: (left, bottom), (right, bottom), (right, top), (left, top).
    const GRPoint& leftTop = frame[3];
    const GRPoint& rightTop = frame[2];
    const GRPoint& rightBottom = frame[1];
    const GRPoint& leftBottom = frame[0];
    switch (handle) {
    case 1:
        *out = leftTop;
        break;
    case 3:
        *out = rightTop;
        break;
    case 5:
        *out = rightBottom;
        break;
    case 7:
        *out = leftBottom;
        break;
    case 2:
        DrawMidpoint(leftTop, rightTop, out);
        break;
    case 4:
        DrawMidpoint(rightTop, rightBottom, out);
        break;
    case 6:
        DrawMidpoint(rightBottom, leftBottom, out);
        break;
    case 8:
        DrawMidpoint(leftBottom, leftTop, out);
        break;
    case 9: {
        GRRect box{frame[0].x, frame[0].y, frame[0].x, frame[0].y};
        for (size_t i = 1; i < n; ++i) {
            box.left = std::min(box.left, frame[i].x);
            box.right = std::max(box.right, frame[i].x);
            box.top = std::max(box.top, frame[i].y);
            box.bottom = std::min(box.bottom, frame[i].y);
        }
        SelHandlePos(9, &box, out);
        break;
    }
    default:
        *out = leftTop;
        break;
    }
}

int SelHandleFromPoint(GRContext* context, const GRRect* r) {
    GRPoint mouse = mouseOf(context);
    i64 qx = (i64{r->right} - r->left) / 4;
    i64 qy = (i64{r->top} - r->bottom) / 4;
    int column = mouse.x <= r->left + qx ? 0 : mouse.x >= r->right - qx ? 2 : 1;
    int row = mouse.y >= r->top - qy ? 0 : mouse.y <= r->bottom + qy ? 2 : 1;
    static constexpr int kHandles[3][3] = {{1, 8, 7}, {2, 9, 6}, {3, 4, 5}};
    return kHandles[column][row];
}

int SelHitHandle(GRContext* context, const GRRect* rect, const GRRect* pick, DWORD mask) {
    int handle = SelHandleFromPoint(context, rect);
    GRPoint at{};
    SelHandlePos(handle, rect, &at);
    bool hit = (mask & (1u << (handle - 1))) && DrawPtInRect(pick, at);
    if (context && context->view)
        context->view->currentHandle = static_cast<WORD>(hit ? handle : 0);
    return hit ? 1 : 0;
}

int SelNextHandle(int handle, int mode, DWORD mask) {
    constexpr int kLast = 20;
    auto wrap = [](int h) { return h > kLast ? 1 : h < 1 ? kLast : h; };
    int step = mode == 3 ? -1 : 1;
    int current = mode == 1 ? 1 : mode == 2 ? handle + 1 : mode == 3 ? handle - 1 : handle;
    current = wrap(current);
    for (int tries = 0; tries < kLast; ++tries) {
        if (mask & (1u << (current - 1)))
            return current;
        current = wrap(current + step);
    }
    return current;
}

int TrkHandleAnchor(GRContext* context, const GRRect* r, GRPoint* offset, GRPoint* anchor,
                    GRPoint* moving, GRPoint* dragged) {
    int h = context && context->view ? context->view->currentHandle : 0;
    if (h < 1 || h > 8)
        return 0;
    int32_t cx = half(r->left, r->right);
    int32_t cy = half(r->top, r->bottom);
    if (h == 2 || h == 6) {
        offset->x = 0;
        anchor->x = moving->x = cx;
    } else if (h == 1 || h == 7 || h == 8) {
        anchor->x = r->right;
        moving->x = r->left;
    } else {
        anchor->x = r->left;
        moving->x = r->right;
    }
    if (h == 4 || h == 8) {
        offset->y = 0;
        anchor->y = moving->y = cy;
    } else if (h == 1 || h == 2 || h == 3) {
        anchor->y = r->bottom;
        moving->y = r->top;
    } else {
        anchor->y = r->top;
        moving->y = r->bottom;
    }
    dragged->x = moving->x + offset->x;
    dragged->y = moving->y + offset->y;
    return 1;
}

// Grid.

void GRSnapToGrid(GRContext* context, GRPoint point, GRPoint* out) {
    const ViewContext* view = viewOf(context);
    *out = point;
    if (view == nullptr)
        return;
    GRPoint spacing = view->gridSpacing;
    bool active = view->snapOn && spacing.x != 0 && spacing.y != 0;
    if (view->currentTool == GR_TOOL_TABLE) {
        spacing = GRPoint{1000, 400};
        active = true;
    }
    if (!active)
        return;
    auto snap = [](int32_t v, int32_t step, int32_t offset) {
        i64 rounded = (i64{v} + sign(v) * (i64{step} / 2)) / step;
        return static_cast<int32_t>(step * rounded - offset);
    };
    out->x = snap(point.x, spacing.x, view->gridOffset.x);
    out->y = snap(point.y, spacing.y, view->gridOffset.y);
}

namespace {

GRParam alignProc(GRContext*, GRObject* object, GRParam argument) {
    auto* request = reinterpret_cast<const std::pair<BYTE, GRRect>*>(argument);
    GRAlignTo(object, request->first, &request->second);
    return 0;
}

} // namespace

int GRAlignSelection(GRObject* selection, BYTE flags) {
    if (selection == nullptr || !GRIsGroupLike(selection->context, selection))
        return 0;
    std::pair<BYTE, GRRect> request{flags, GRRect{}};
    GRGetGeomBounds(selection->context, selection, &request.second);
    GRApply(selection->context, selection, 1, 1, alignProc, reinterpret_cast<GRParam>(&request));
    return 1;
}
