// The polyline tool (8): click by click, with an XOR rubber line from the
// last vertex to the pointer; the curve is built in place as the view's
// edit object and kept or deleted when the tool finishes.
#include "objects/classes/curve_internal.h"
#include "objects/classes/object_classes.h"

#include "objects/core/object_api.h"
#include "objects/core/object_core.h"
#include "objects/core/object_lists.h"
#include "objects/core/port/pen_brush_cache.h"
#include "objects/core/tool_machine.h"
#include "objects/core/view_basics.h"
#include "objects/core/view_context.h"

namespace {

constexpr UINT kNotifyVertexAdded = 1045;
constexpr UINT kNotifyCurveDone = 1067;

// The curve being drawn: the rubber line's fixed end and the pointer end
// last drawn.
struct PolyState {
    GRPoint anchor;
    GRPoint previous;
};
PolyState g_poly;

bool same(GRPoint a, GRPoint b) {
    return a.x == b.x && a.y == b.y;
}

void xorLine(GRContext* context, GRPoint a, GRPoint b) {
    ViewContext* view = context->view;
    if (view->dc == nullptr || same(a, b))
        return;
    ViewBeginXor(view);
    MoveToEx(view->dc, a.x, a.y, nullptr);
    LineTo(view->dc, b.x, b.y);
    view->xorActive = false;
}

GRClassCurve* editCurve(GRContext* context) {
    GRObject* e = context->view->editObject;
    return e && e->classId == GR_CLASS_CURVE ? GRCurveOf(e) : nullptr;
}

GRPoint lastVertex(GRObject* curve) {
    int32_t n = 0;
    GRGetGeom(curve, 7, &n);
    std::vector<GRPoint> v(static_cast<size_t>(n > 0 ? n : 1));
    if (n > 0)
        GRGetGeom(curve, 6, v.data());
    return v.back();
}

int16_t curveFinish(GRContext* context) {
    ViewContext* view = context->view;
    GRObject* e = view->editObject;
    if (e && TrkCurrentRowState(view) == 7)
        xorLine(context, g_poly.anchor, g_poly.previous); // the rubber line goes too
    if (GRClassCurve* c = editCurve(context)) {
        GRCurveForgetBuffer(c);
        if (c->segCount > 0) {
            GRRect b{};
            GRObjBounds(context, e, &b);
            ViewAddObjectRect(context, e);
            bool keep = (c->markers & 0x7F) != 0 || b.right - b.left > view->dragThreshold.x ||
                        b.top - b.bottom > view->dragThreshold.y;
            if (keep) {
                GRRect grown{b.left - view->handleLogSize.x / 2, b.top + view->handleLogSize.y / 2,
                             b.right + view->handleLogSize.x / 2,
                             b.bottom - view->handleLogSize.y / 2};
                ViewAddUpdateRect(context, &grown);
            } else {
                GRDeleteObject(e);
            }
        } else {
            GRDeleteObject(e);
        }
        view->editObject = nullptr;
        ViewFlushUpdate(context);
    }
    GRNotifyView(context, kNotifyCurveDone, 0, nullptr);
    return 5;
}

int16_t curveNudge(GRContext* context) {
    TrkWarpCursor(context, context->view->snapped);
    return 1;
}

int16_t polyStart(GRContext* context) {
    ViewContext* view = context->view;
    if (view->window)
        SetCapture(view->window);
    if (view->editObject == nullptr) {
        GRNotifyView(context, TRK_NOTIFY_TRACK_BEGAN, static_cast<GRParam>(view->input.message),
                     nullptr);
        GRObject* c = GRCurveCreate(context, GR_CURVE_POLYLINE, view->constrained, 0, nullptr,
                                    &view->defaultFill, &view->defaultLine);
        if (c == nullptr)
            return 5;
        view->editObject = c;
        GRObject* made = c;
        GRNotifyView(context, TRK_NOTIFY_CREATED, view->currentTool,
                     reinterpret_cast<GRObject*>(&made));
    }
    g_poly.anchor = lastVertex(view->editObject);
    g_poly.previous = view->constrained;
    xorLine(context, g_poly.anchor, g_poly.previous);
    return 1;
}

int16_t polyTrack(GRContext* context) {
    ViewContext* view = context->view;
    if (view->editObject == nullptr)
        return 1;
    xorLine(context, g_poly.anchor, g_poly.previous);
    xorLine(context, g_poly.anchor, view->constrained);
    g_poly.previous = view->constrained;
    return 1;
}

int16_t polyNudgeTrack(GRContext* context) {
    curveNudge(context);
    return polyTrack(context);
}

int16_t polyAddPoint(GRContext* context) {
    ViewContext* view = context->view;
    TrkReleaseCapture(view);
    GRObject* e = view->editObject;
    if (e == nullptr)
        return curveFinish(context);
    xorLine(context, g_poly.anchor, g_poly.previous);
    GRPoint p = view->constrained;
    if (!same(p, g_poly.anchor)) {
        GRCurveAppendSegment(context, e, GR_CURVE_POLYLINE, &p);
        GRMarkChanged(context, e, 1);
        ViewInvalidate(context, e);
        g_poly.anchor = p;
    }
    g_poly.previous = p;
    GRNotifyView(context, kNotifyVertexAdded, reinterpret_cast<GRParam>(&p), e);
    GRClassCurve* c = editCurve(context);
    if (c && c->segCount > 0 && same(p, c->start))
        return curveFinish(context);
    return 1;
}

int16_t curveBackspace(GRContext* context) {
    ViewContext* view = context->view;
    GRClassCurve* c = editCurve(context);
    if (c == nullptr || view->translatedChar != 8)
        return 1;
    GRObject* e = view->editObject;
    if (GRCurveDeletePoint(context, e, c->segCount) == 3) {
        c->markers = 0;
        curveFinish(context);
        return 1;
    }
    GRMarkChanged(context, e, 1);
    ViewInvalidate(context, nullptr);
    g_poly.anchor = lastVertex(e);
    g_poly.previous = g_poly.anchor;
    return 1;
}

int16_t polyAddFinish(GRContext* context) {
    int16_t r = polyAddPoint(context);
    return r == 5 ? r : curveFinish(context);
}

int16_t polyAddBackspace(GRContext* context) {
    int16_t r = polyAddPoint(context);
    return r == 5 ? r : curveBackspace(context);
}

int16_t polyRedraw(GRContext* context) {
    xorLine(context, g_poly.anchor, g_poly.previous);
    return 1;
}

constexpr int16_t C2 = 2;
const TrkStateRow kPolyTable[] = {
    {4, 3, 3, curveNudge, 0, 0, 0},         {513, 3, 7, polyStart, 0, 0, C2},
    {5, 3, 7, polyStart, 0, 0, C2},         {6, 3, 5, curveFinish, 0, 0, C2},
    {7, 3, 5, curveFinish, 0, 0, C2},       {10, 3, 3, curveBackspace, 0, 0, C2},
    {515, 3, 5, curveFinish, 0, 0, C2},     {516, 3, 5, curveFinish, 0, 0, C2},
    {11, 7, 7, polyTrack, 0, 0, C2},        {17, 7, 7, polyTrack, 0, 0, C2},
    {4, 7, 7, polyNudgeTrack, 0, 0, C2},    {15, 7, 7, polyTrack, 0, 0, C2},
    {514, 7, 3, polyAddPoint, 0, 0, C2},    {5, 7, 3, polyAddPoint, 0, 0, C2},
    {6, 7, 5, polyAddFinish, 0, 0, C2},     {10, 7, 3, polyAddBackspace, 0, 0, C2},
    {7, 7, 5, curveFinish, 0, 0, C2},       {2, 7, 7, polyRedraw, 0, 0, C2},
    {0, 0, 0, nullptr, 0, 0, 0},
};

} // namespace

void GRCurveRegisterTools() {
    TrkRegisterTool(8, kPolyTable, 0, 0);
}
