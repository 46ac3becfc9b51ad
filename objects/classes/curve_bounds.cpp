// Curve outlines: flattening into the shared point buffer, the arrowhead
// geometry of the line ends, the frame and outer bounds, hit tests and the
// hit region.
//
// The frame bounds hold the outline with arrowheads and shadow; the outer
// bounds add half the line width or marker size. The outer rectangle is
// always derived from the frame, so asking for the bounds twice never
// widens them twice.
#include "objects/classes/curve_internal.h"
#include "objects/classes/object_classes.h"

#include "objects/core/object_api.h"
#include "objects/core/object_geometry.h"
#include "objects/core/render_geometry.h"
#include "objects/core/view_basics.h"
#include "objects/core/view_device.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Curve whose outline was last flattened into the shared point buffer, or null. Only its address
// is kept, so a curve that goes away has to be forgotten first, or a new one at the same address
// would pass for the buffered one.
const GRClassCurve* g_buffered = nullptr;

ViewContext* viewOf(GRContext* context) {
    return context ? context->view : nullptr;
}

// Truncates toward zero, then keeps the low 16 bits, so 40000.0 wraps to -25536. The 64-bit step
// avoids casting an out-of-range double straight to 16 bits, which has no defined result.
int16_t narrow16(double v) {
    auto t = static_cast<int64_t>(v);
    return static_cast<int16_t>(t);
}

// The y axis points up here: top takes the larger y, bottom the smaller.
void unitePoint(GRRect* r, GRPoint p) {
    r->left = std::min(r->left, p.x);
    r->right = std::max(r->right, p.x);
    r->bottom = std::min(r->bottom, p.y);
    r->top = std::max(r->top, p.y);
}

GRRect boxOf(const GRPoint* p, size_t n) {
    // The seed is inside out, so the first point replaces all four edges; with n of 0 it is
    // returned as it stands. Coordinates are expected within plus or minus 32767.
    GRRect r{32767, -32767, -32767, 32767};
    for (size_t i = 0; i < n; ++i)
        unitePoint(&r, p[i]);
    return r;
}

// Moves just the two edges on the shadow's side and adds the offset with the sign it comes with.
// Direction 0, and the values 5 to 7 that the three-bit mask in GRCurveBounds can yield, leave the
// rectangle alone.
void shadowExtend(GRContext* context, int direction, GRRect* r) {
    if (direction < 1 || direction > 4)
        return;
    GRPoint d{};
    ViewShadowOffset(context, direction, &d);
    switch (direction) {
    case 1:
        r->right += d.x;
        r->bottom += d.y;
        break;
    case 2:
        r->left += d.x;
        r->bottom += d.y;
        break;
    case 3:
        r->right += d.x;
        r->top += d.y;
        break;
    case 4:
        r->left += d.x;
        r->top += d.y;
        break;
    }
}

} // namespace

void GRCurveForgetBuffer(const GRClassCurve* curve) {
    // A curve that is not in the buffer must not wipe out the record of another one that is.
    if (g_buffered == curve)
        g_buffered = nullptr;
}

void GRCurveForgetAnyBuffer() {
    g_buffered = nullptr;
}

const GRClassCurve* GRCurveBuffered() {
    return g_buffered;
}

// Refills the one shared buffer, so whatever a caller still needs from an earlier flattening must
// be used or copied before this call.
void GRCurveFlatten(GRContext* context, GRClassCurve* c) {
    ViewContext* view = viewOf(context);
    HDC dc = ViewGetDC(view);
    DrawPtsBegin();
    DrawMoveTo(dc, c->start);
    for (WORD r = 0; r < c->runCount; ++r) {
        const GRCurveRun& run = c->runs[r];
        // With bit 0 set a run stores three points per segment, two controls and an end point;
        // otherwise it stores one.
        if (run.flags & 1)
            DrawPolyBezierTo(view, size_t{run.segments} * 3, run.points, 0);
        else
            DrawPolygon(dc, run.segments, run.points);
        // Runs store no start point of their own, so the device position is put on the last
        // flattened point, where the next run begins.
        if (dc && DrawPts().count > 0) {
            GRPoint last = DrawPts().points[DrawPts().count - 1];
            MoveToEx(dc, last.x, last.y, nullptr);
        }
    }
    if (dc)
        MoveToEx(dc, c->start.x, c->start.y, nullptr);
    DrawPtsEnd();
    g_buffered = c;
}

// Line ends.

int GRLineEndPoints(GRObject* object, int first, const GRPoint* points, int n, GRPoint* tip,
                    GRPoint* base) {
    GRClassCurve* c = GRCurveOf(object);
    if (c == nullptr || (c->curveFlags & GR_CURVE_CLOSED) || c->segCount == 0 || n <= 0)
        return 0;
    // In lineEnds the value 2 asks for an arrow at the start of the curve and the value 1 for one
    // at its end.
    if (!(c->lineEnds & (first ? 2 : 1)))
        return 0;
    // The base is the neighbouring flattened point, not the neighbouring vertex, so the arrow
    // follows the local direction of a curved end. With a single point it equals the tip, and
    // GRArrowPolygon then answers 0.
    if (first) {
        *tip = points[0];
        *base = n > 1 ? points[1] : points[0];
    } else {
        *tip = points[n - 1];
        *base = n > 1 ? points[n - 2] : points[n - 1];
    }
    return 1;
}

int GRArrowPolygon(GRContext* context, GRPoint tip, GRPoint base, GRPoint out[4], int widthCode,
                   int sizePercent) {
    const ViewContext* view = viewOf(context);
    double s = sizePercent / 100.0;
    double w = GRLineWidth(view, widthCode);
    if (tip.x == base.x && tip.y == base.y)
        return 0;
    double px = tip.x, py = tip.y, qx = base.x, qy = base.y;
    double a = std::atan2(qy - py, qx - px);
    // For a line with a width, both points move apart along the line by twice that width, so the
    // head reaches past the thick stroke. With tip (0,0), base (100,0) and w = 5 they become
    // (-10,0) and (110,0); the direction is kept apart from truncation.
    if (GRHasLineWidth(view, widthCode)) {
        double o = std::trunc(2 * w * std::cos(a)), r = std::trunc(2 * w * std::sin(a));
        px -= o;
        py -= r;
        qx += o;
        qy += r;
    }
    // W is half the breadth of the head and L its length. The barbs lie L behind the tip and W to
    // either side: tip (100,0), base (0,0), W = 10 and L = 20 give (80,10) and (80,-10). The
    // fourth point repeats the first to close the outline.
    double W = s * (w + GRClassArrowBase(view));
    double L = W * GRClassArrowRatio(view) / 100.0;
    double len = std::hypot(px - qx, py - qy);
    if (len == 0)
        return 0;
    double ux = (px - qx) / len, uy = (py - qy) / len;
    out[0] = {narrow16(px - L * ux - W * uy), narrow16(py - L * uy + W * ux)};
    out[1] = {narrow16(px), narrow16(py)};
    out[2] = {narrow16(px - L * ux + W * uy), narrow16(py - L * uy - W * ux)};
    out[3] = out[0];
    return 1;
}

void GRArrowBounds(GRContext* context, const GRClassCurve* c, GRPoint tip, GRPoint base,
                   GRRect* rect) {
    GRPoint poly[4];
    if (!GRArrowPolygon(context, tip, base, poly, c->line.width, c->arrowSize))
        return;
    for (int i = 0; i < 3; ++i)
        unitePoint(rect, poly[i]);
}

// Bounds.

void GRCurveOutlineBounds(GRContext* context, GRObject* object, GRRect* out) {
    GRClassCurve* c = GRCurveOf(object);
    // Flattening comes first because both the box and the arrow directions are read from the
    // shared buffer.
    GRCurveFlatten(context, c);
    const DrawPointBuffer& buffer = DrawPts();
    GRRect r = boxOf(buffer.points, buffer.count);
    const ViewContext* view = viewOf(context);
    // Right and bottom grow by one device pixel, since Windows rectangles exclude those edges. The
    // corner goes to device units and back so that the step is a pixel at any zoom; a metafile
    // gets no such step.
    if (!view || view->deviceTech != VIEW_DEVICE_METAFILE) {
        HDC dc = ViewGetDC(view);
        if (dc) {
            POINT p{r.right, r.bottom};
            LPtoDP(dc, &p, 1);
            p.x += 1;
            p.y += 1;
            DPtoLP(dc, &p, 1);
            r.right = p.x;
            r.bottom = p.y;
        } else {
            // Without a device context the step is one logical unit, and bottom goes down because
            // y points up.
            r.right += 1;
            r.bottom -= 1;
        }
    }
    std::vector<GRPoint> pts(buffer.points, buffer.points + buffer.count);
    GRPoint tip{}, base{};
    if (GRLineEndPoints(object, 0, pts.data(), static_cast<int>(pts.size()), &tip, &base))
        GRArrowBounds(context, c, tip, base, &r);
    if (GRLineEndPoints(object, 1, pts.data(), static_cast<int>(pts.size()), &tip, &base))
        GRArrowBounds(context, c, tip, base, &r);
    // This frame has no shadow yet; GRCurveBounds overwrites it with the extended one.
    c->frame = r;
    *out = r;
}

GRRect* GRCurveBounds(GRContext* context, GRObject* object) {
    GRClassCurve* c = GRCurveOf(object);
    // The cached frame is returned until the curve is marked stale. The flag is not cleared here,
    // and recomputing starts from the points rather than the old frame, so repeated calls do not
    // add the shadow twice.
    if (!(c->curveFlags & GR_CURVE_STALE))
        return &c->frame;
    const ViewContext* view = viewOf(context);
    GRRect r{};
    if (c->segCount == 0 && c->markers == 0x40) {
        GRCurveOutlineBounds(context, object, &r);
        int32_t hx = view ? view->handleLogSize.x / 2 : 0;
        int32_t hy = view ? view->handleLogSize.y / 2 : 0;
        // Half a handle is added on each side of the start point. Uniting two opposite corners
        // works whichever sign the handle size has.
        unitePoint(&r, GRPoint{c->start.x - hx, c->start.y - hy});
        unitePoint(&r, GRPoint{c->start.x + hx, c->start.y + hy});
    } else if (GRClassPointEditing(view)) {
        // While points are edited the box holds the stored points, Bezier controls included, since
        // controls can lie well outside the drawn outline. Arrowheads are left out in this case.
        r = GRRect{32767, -32767, -32767, 32767};
        unitePoint(&r, c->start);
        for (WORD k = 0; k < c->runCount; ++k) {
            size_t n = size_t{c->runs[k].segments} * ((c->runs[k].flags & 1) ? 3 : 1);
            for (size_t i = 0; i < n; ++i)
                unitePoint(&r, c->runs[k].points[i]);
        }
    } else {
        GRCurveOutlineBounds(context, object, &r);
    }
    shadowExtend(context, c->shadow & 7, &r);
    c->frame = r;
    // Outer starts equal to the frame; GRCurveOuterBounds widens it when asked.
    c->outer = r;
    return &c->frame;
}

void GRCurveOuterBounds(GRContext* context, GRObject* object, GRRect* out) {
    GRClassCurve* c = GRCurveOf(object);
    const ViewContext* view = viewOf(context);
    GRRect frame = *GRCurveBounds(context, object);
    int32_t w = GRHasLineWidth(view, c->line.width) ? GRLineWidth(view, c->line.width) : 0;
    // Bit 0x80 together with a nonzero low part makes markers count. The larger of line and marker
    // wins rather than their sum: width 7 with marker 20 adds 10 on each side, width 7 alone adds
    // 3.
    if ((c->markers & 0x80) && (c->markers & 0x7F) != 0) {
        int32_t marker = GRCurveMarkerSize(context, c->markers & 0x7F);
        w = std::max(w, marker);
    }
    GRRect r = frame;
    r.left -= w / 2;
    r.right += w / 2;
    r.top += w / 2;
    r.bottom -= w / 2;
    c->outer = r;
    *out = r;
}

// Hit testing.

static int hitOutline(GRContext* context, GRObject* object, GRClassCurve* c, const GRRect* pick);

namespace {

// Vertex and control picking while the view edits points.
bool pickVertex(GRContext* context, GRObject* object, GRClassCurve* c) {
    ViewContext* view = viewOf(context);
    bool ctrl = GetKeyState(VK_CONTROL) < 0;
    c->ctrlHit = 0;
    // A closed curve ends on its first vertex, which must not be tested twice. Four segments give
    // vertices 0 to 4 when open and 0 to 3 when closed.
    int last = c->segCount - ((c->curveFlags & GR_CURVE_CLOSED) ? 1 : 0);
    for (int v = 0; v <= last; ++v) {
        GRPoint p{};
        GRPoint *in = nullptr, *out = nullptr;
        GRCurveNeighbours(c, v, &p, &in, &out);
        bool nearVertex = SelNearMouse(context, p) != 0;
        // Controls can be picked only at selected vertices. Bit 1 of ctrlHit stands for the
        // incoming control and bit 2 for the outgoing one.
        if (c->pointFlags[v] & GR_VERTEX_SELECTED) {
            if (in && SelNearMouse(context, *in))
                c->ctrlHit |= 1;
            if (out && SelNearMouse(context, *out))
                c->ctrlHit |= 2;
        }
        if (!nearVertex && c->ctrlHit == 0)
            continue;
        // Where a vertex and its control overlap, the vertex wins unless Ctrl is held.
        if (!ctrl && nearVertex)
            c->ctrlHit = 0;
        if (c->ctrlHit)
            GRCurveForgetControlDrag(view);
        // Handles are numbered from 1, as 0 means that nothing was picked.
        view->currentHandle = static_cast<WORD>(v + 1);
        // A vertex drags every selected vertex of the selected curves, a
        // control point only itself.
        if (nearVertex) {
            view->hitResult = 3;
            view->dragMode = 3;
            ViewNotify(view, context, GR_NOTIFY_CURVE_VERTEX, GRCurveVertexArg(view, v),
                       view->lastHit);
        } else {
            view->hitResult = 2;
            view->dragMode = 2;
        }
        if (GRClassSegmentReporting(view) && (object->state & GR_STATE_HANDLES) && c->ctrlHit == 0)
            view->hitResult = 3;
        return true;
    }
    return false;
}

} // namespace

int GRCurveHitTest(GRContext* context, GRObject* object, const GRRect* pick, int handlesOnly) {
    GRClassCurve* c = GRCurveOf(object);
    ViewContext* view = viewOf(context);
    // Cleared up front so that a miss does not leave the handle of an earlier test behind.
    if (view)
        view->currentHandle = 0;
    if (view && GRClassPointEditing(view)) {
        if (pickVertex(context, object, c))
            return 1;
        if (handlesOnly)
            return 0;
        return hitOutline(context, object, c, pick);
    }
    if ((object->state & GR_STATE_HANDLES) && c->segCount > 0) {
        GRRect outer{};
        GRCurveOuterBounds(context, object, &outer);
        if (SelHitHandle(context, &outer, pick, (c->flagWord >> 4) & 0x1FF)) {
            int32_t b = GRClassDevToLog(view, 2);
            WORD& h = view->currentHandle;
            // On a box narrower than two device pixels the left and right handles coincide.
            // Corners turn into the middle handles 2 and 6, and the side handles 4 and 8 into 0,
            // so a drag cannot stretch a width that is hardly there. A flat box is treated the
            // same way with 8 and 4.
            if (outer.right - outer.left < b) {
                if (h == 1 || h == 3)
                    h = 2;
                else if (h == 5 || h == 7)
                    h = 6;
                else if (h == 4 || h == 8)
                    h = 0;
            } else if (outer.top - outer.bottom < b) {
                if (h == 1 || h == 7)
                    h = 8;
                else if (h == 3 || h == 5)
                    h = 4;
                else if (h == 2 || h == 6)
                    h = 0;
            }
            return 1;
        }
        if (handlesOnly)
            return 0;
    }
    if (c->segCount == 0 && view && !handlesOnly)
        return DrawPtInRect(pick, view->mouseLog);
    if (handlesOnly)
        return 0;
    return hitOutline(context, object, c, pick);
}

static int hitOutline(GRContext* context, GRObject* object, GRClassCurve* c, const GRRect* pick) {
    ViewContext* view = viewOf(context);
    GRCurveFlatten(context, c);
    const DrawPointBuffer& buffer = DrawPts();
    int32_t w = GRLineWidth(view, c->line.width);
    int segment = DrawHitPolyline(context, buffer.points, buffer.count, pick, w, 0);
    bool hit = segment != 0;
    // The interior counts only for a closed curve whose fill type is not 15; otherwise just the
    // line itself can be hit.
    if (!hit && (c->curveFlags & GR_CURVE_CLOSED) && c->fill.type != 15)
        hit = DrawHitPolygon(context, buffer.points, buffer.count, pick, 0) == -1;
    if (!hit)
        return 0;
    if (segment && GRClassSegmentReporting(view)) {
        // Which stored segment holds the flattened piece that was hit.
        int last = c->segCount - ((c->curveFlags & GR_CURVE_CLOSED) ? 1 : 0);
        // Counts the stored vertices that appear, in order, before the hit piece. With vertices at
        // buffer positions 0, 4 and 9 and piece 6 hit, the first two are found, so the answer is
        // segment 2.
        int from = 0, found = 0;
        for (int v = 0; v <= last; ++v) {
            int kind = 0;
            GRPoint p = *GRCurvePointRef(c, v, &kind, nullptr);
            int at = -1;
            for (int i = from; i < segment && i < buffer.count; ++i)
                if (buffer.points[i].x == p.x && buffer.points[i].y == p.y) {
                    at = i;
                    break;
                }
            if (at < 0)
                break;
            // Searching on from the next point keeps two vertices at the same place from matching
            // one buffer entry.
            from = at + 1;
            ++found;
        }
        if (view)
            GRClassViewOptionsOf(view)->hitSegment = static_cast<WORD>(found);
    }
    if (view) {
        view->currentHandle = 0;
        if (segment && GRClassSegmentReporting(view) && (object->state & GR_STATE_HANDLES) &&
            c->ctrlHit == 0)
            view->hitResult = 3;
    }
    return 1;
}

HRGN GRCurveHitRegion(GRContext* context, GRObject* object) {
    GRClassCurve* c = GRCurveOf(object);
    HDC dc = ViewGetDC(viewOf(context));
    GRCurveFlatten(context, c);
    DrawPointBuffer& buffer = DrawPts();
    if (buffer.count < 3)
        return nullptr;
    std::vector<POINT> device(buffer.count);
    for (WORD i = 0; i < buffer.count; ++i)
        device[i] = POINT{buffer.points[i].x, buffer.points[i].y};
    int mode = ALTERNATE;
    // Regions are in device units, so a copy of the points is converted and the shared buffer
    // stays logical. Without a device context the points are used unconverted with the alternate
    // fill mode.
    if (dc) {
        LPtoDP(dc, device.data(), static_cast<int>(device.size()));
        mode = GetPolyFillMode(dc);
    }
    // The caller owns the region and has to delete it; the result is null for fewer than three
    // points or if creation fails.
    HRGN region = CreatePolygonRgn(device.data(), static_cast<int>(device.size()), mode);
    GRCurveFlatten(context, c);
    return region;
}
