// The curve-drawing tools: tool 8 draws polylines click by click, or
// freehand while the view's freehand bit is on; tool 9 draws smooth Bezier
// paths. Both build the curve in place as the view's edit object, with a
// drawing state on it, and keep or delete it when drawing finishes.
//
// Feedback is XOR in the view's feedback line style 1: the rubber line of
// tool 8, the pending one or two segments of tool 9, and a construction
// line left on screen for every segment added. Drawing a piece twice
// removes it; finishing repaints what the curve covers.
#include "objects/classes/curve_internal.h"
#include "objects/classes/object_classes.h"

#include "objects/core/object_api.h"
#include "objects/core/object_core.h"
#include "objects/core/object_lists.h"
#include "objects/core/tool_machine.h"
#include "objects/core/view_basics.h"
#include "objects/core/view_context.h"

#include "shell/memory_manager.h"

namespace {

constexpr UINT kNotifyPointAdded = 1045;
constexpr UINT kNotifyDrawingDone = 1067;
constexpr int kFeedbackStyle = 1;
constexpr int32_t kFreehandTolerance = 3;

// Tool 8's rubber line, kept so that it is removed exactly once however
// drawing ends; and the freehand stroke's last point.
struct PolyFeedback {
    bool shown = false;
    GRPoint from{}, to{};
    GRPoint freehandStart{};
    bool straight = false; // a Shift-straight piece of a freehand stroke is up
};
PolyFeedback g_poly;

bool same(GRPoint a, GRPoint b) {
    return a.x == b.x && a.y == b.y;
}

void xorLine(ViewContext* view, GRPoint a, GRPoint b) {
    GRCurveXorLine(view, a, b, kFeedbackStyle);
}

void xorBezier(ViewContext* view, GRPoint p0, const GRPoint seg[3]) {
    GRCurveXorBezier(view, p0, seg, kFeedbackStyle);
}

void showRubber(ViewContext* view, GRPoint a, GRPoint b) {
    xorLine(view, a, b);
    g_poly = PolyFeedback{true, a, b, g_poly.freehandStart, g_poly.straight};
}

void hideRubber(ViewContext* view) {
    if (g_poly.shown)
        xorLine(view, g_poly.from, g_poly.to);
    g_poly.shown = false;
}

// The curve being drawn: the edit object when it is a curve with a
// drawing state.
GRClassCurve* drawn(GRContext* context) {
    GRClassCurve* c = GRCurveOf(context->view->editObject);
    return c && c->drawState ? c : nullptr;
}

GRPoint vertex(GRClassCurve* c, int v) {
    return GRCurveVertex(c, v);
}

bool bezierSegment(GRClassCurve* c, int s) {
    return GRCurveBezierControl(c, s, 0) != nullptr;
}

// The construction line of segment s, drawn from vertex s - 1.
void xorSegment(ViewContext* view, GRClassCurve* c, int s) {
    GRCurveXorSegment(view, c, s, kFeedbackStyle);
}

bool freehand(const ViewContext* view) {
    return view->flag50;
}

// The rubber band's fixed end. The trackers move the view's reference
// point on a press or Space, so the anchor is kept here and only handed to
// the view as what Shift constrains against.
GRPoint g_anchor{};

GRPoint anchor(const ViewContext*) {
    return g_anchor;
}

void setAnchor(ViewContext* view, GRPoint p) {
    g_anchor = p;
    view->reference = p;
}

// The pending piece of tool 9 from the last fixed vertex.
void drawTangent(ViewContext* view, const GRCurveDrawState* s) {
    bool one = s->mode == 1 || same(s->second[2], s->pending[2]);
    if (one && same(s->pending[2], s->lastVertex))
        return;
    xorBezier(view, s->lastVertex, s->pending);
    if (!one)
        xorBezier(view, s->pending[2], s->second);
}

// Smooths the pending end between the last vertex and c, which the
// segment after it runs to.
void smoothPending(GRCurveDrawState* s, GRPoint c) {
    GRPoint out[6] = {s->pending[0], s->pending[1], s->pending[2],
                      s->second[0],  s->second[1],  s->second[2]};
    GRSmoothTangents(s->lastVertex, s->pending[2], c, out, 25, 2);
    s->pending[1] = out[1];
    s->second[0] = out[3];
    s->second[1] = c;
    s->second[2] = c;
}

void notifyPointAdded(GRContext* context, GRObject* curve) {
    GRPoint p = context->view->constrained;
    GRNotifyView(context, kNotifyPointAdded, reinterpret_cast<GRParam>(&p), curve);
}

// Ends drawing; *kept receives the curve when it stays on the page.
int16_t finishDrawing(GRContext* context, GRObject** kept) {
    ViewContext* view = context->view;
    GRObject* e = view->editObject;
    hideRubber(view);
    if (kept)
        *kept = nullptr;
    if (GRClassCurve* c = drawn(context)) {
        GRCurveForgetBuffer(c);
        if (c->curveFlags & GR_CURVE_CLOSED)
            GRCurveClose(context, e);
        MMHeapFree(c->drawState);
        c->drawState = nullptr;
        bool keep = false;
        if (c->segCount > 0) {
            GRRect b{};
            GRObjBounds(context, e, &b);
            ViewAddObjectRect(context, e);
            keep = (c->markers & 0x7F) != 0 || b.right - b.left > view->dragThreshold.x ||
                   b.top - b.bottom > view->dragThreshold.y;
            if (keep) {
                GRPoint h{view->handleLogSize.x / 2, view->handleLogSize.y / 2};
                GRRect grown{b.left - h.x, b.top + h.y, b.right + h.x, b.bottom - h.y};
                ViewAddUpdateRect(context, &grown);
            } else if (!freehand(view)) {
                for (int s = 1; s <= c->segCount; ++s)
                    xorSegment(view, c, s);
            }
        }
        if (!keep)
            GRDeleteObject(e);
        else if (kept)
            *kept = e;
        view->editObject = nullptr;
        ViewFlushUpdate(context);
    }
    GRNotifyView(context, kNotifyDrawingDone, 0, nullptr);
    return 5;
}

int16_t curveFinish(GRContext* context) {
    return finishDrawing(context, nullptr);
}

// Starts a curve of the given type at the snapped point, or goes on with
// the one being drawn (0).
int16_t curveStart(GRContext* context, int type) {
    ViewContext* view = context->view;
    if (view->window)
        SetCapture(view->window);
    if (view->editObject)
        return 0;
    GRNotifyView(context, TRK_NOTIFY_TRACK_BEGAN, static_cast<GRParam>(view->input.message),
                 nullptr);
    GRPoint p = view->constrained;
    GRObject* e = GRCurveCreate(context, type, p, 0, nullptr, &view->defaultFill,
                                &view->defaultLine);
    if (e == nullptr)
        return 5;
    auto* state = static_cast<GRCurveDrawState*>(
        MMHeapAlloc(context->heap, sizeof(GRCurveDrawState), 1));
    if (state == nullptr) {
        GRDeleteObject(e);
        return 5;
    }
    state->mode = 1;
    state->lastVertex = p;
    GRCurveOf(e)->drawState = state;
    view->editObject = e;
    setAnchor(view, p);
    GRObject* made = e;
    GRNotifyView(context, TRK_NOTIFY_CREATED, view->currentTool,
                 reinterpret_cast<GRObject*>(&made));
    return 1;
}

int16_t curveNudge(GRContext* context) {
    TrkWarpCursor(context, context->view->snapped);
    return 1;
}

int16_t curveBackspace(GRContext* context) {
    ViewContext* view = context->view;
    GRClassCurve* c = drawn(context);
    if (c == nullptr || view->translatedChar != 8)
        return 1;
    GRObject* e = view->editObject;
    GRCurveDrawState* s = c->drawState;
    int n = c->segCount;
    // The removed segment's first stored point.
    GRPoint* firstControl = GRCurveBezierControl(c, n, 0);
    GRPoint removedFirst = firstControl ? *firstControl : vertex(c, n);
    bool firstAgain = n == 2 && bezierSegment(c, n);
    xorSegment(view, c, n);
    if (firstAgain) {
        // The first segment becomes the pending one again, as it stands
        // on screen, so that removing it later removes what is there.
        const GRPoint* p = GRCurveBezierControl(c, 1, 0);
        setAnchor(view, c->start);
        s->lastVertex = c->start;
        for (int k = 0; k < 3; ++k) {
            s->pending[k] = p[k];
            s->second[k] = p[2];
        }
    }
    if (GRCurveDeletePoint(context, e, n) == 3) {
        // Only the start was left: the curve goes, the tool stays idle.
        c->markers = 0;
        c->curveFlags &= static_cast<WORD>(~GR_CURVE_CLOSED);
        view->bandLast = view->constrained;
        setAnchor(view, view->constrained);
        curveFinish(context);
        return 1;
    }
    GRMarkChanged(context, e, 1);
    if (firstAgain)
        return 1;
    int m = n - 1;
    if (m >= 2 && bezierSegment(c, m)) {
        const GRPoint* p = GRCurveBezierControl(c, m, 0);
        for (int k = 0; k < 3; ++k)
            s->pending[k] = s->second[k] = p[k];
        s->lastVertex = vertex(c, m - 1);
        s->mode = 2;
    } else if (m >= 2 && s->mode == 2) {
        for (int k = 0; k < 3; ++k)
            s->second[k] = s->pending[k];
    } else {
        view->constrained = view->bandLast = m >= 2 ? vertex(c, m) : removedFirst;
        if (m > 0)
            setAnchor(view, vertex(c, m - 1));
        s->lastVertex = anchor(view);
        s->mode = 1;
    }
    return 1;
}

// Tool 8.

int16_t polyStart(GRContext* context) {
    ViewContext* view = context->view;
    if (curveStart(context, GR_CURVE_POLYGON) == 5)
        return 5;
    GRClassCurve* c = drawn(context);
    if (c == nullptr)
        return 1;
    setAnchor(view, vertex(c, c->segCount));
    g_poly.freehandStart = anchor(view);
    g_poly.straight = false;
    view->bandLast = view->constrained;
    if (!freehand(view))
        showRubber(view, anchor(view), view->constrained);
    return 1;
}

int16_t polyTrack(GRContext* context) {
    ViewContext* view = context->view;
    GRClassCurve* c = drawn(context);
    if (c == nullptr)
        return 1;
    if (!freehand(view)) {
        hideRubber(view);
        showRubber(view, anchor(view), view->constrained);
    } else if (view->shiftDown) {
        hideRubber(view);
        showRubber(view, g_poly.freehandStart, view->constrained);
        g_poly.straight = true;
    } else {
        hideRubber(view);
        if (g_poly.straight)
            view->constrained = view->bandLast;
        GRPoint p = view->constrained;
        if (!same(p, g_poly.freehandStart) && view->dc) {
            // The stroke is drawn in the curve's own ink as it goes.
            GRSelectLineFill(view, 1, 0, &c->line, 0);
            MoveToEx(view->dc, g_poly.freehandStart.x, g_poly.freehandStart.y, nullptr);
            LineTo(view->dc, p.x, p.y);
        }
        if (!same(p, g_poly.freehandStart) &&
            GRCurveAppendSegment(context, view->editObject, GR_CURVE_POLYLINE, &p))
            GRMarkChanged(context, view->editObject, 1);
        c->drawState->lastVertex = g_poly.freehandStart = p;
        c->drawState->mode = 1;
        g_poly.straight = false;
    }
    view->bandLast = view->constrained;
    return 1;
}

int16_t polyAddPoint(GRContext* context) {
    ViewContext* view = context->view;
    TrkReleaseCapture(view);
    GRClassCurve* c = drawn(context);
    GRObject* e = view->editObject;
    if (c && !freehand(view)) {
        hideRubber(view);
        GRPoint p = view->constrained;
        if (!same(p, anchor(view))) {
            xorLine(view, anchor(view), p); // the segment's construction line
            if (GRCurveAppendSegment(context, e, GR_CURVE_POLYLINE, &p)) {
                c->drawState->lastVertex = p;
                c->drawState->mode = 1;
            }
        }
        GRMarkChanged(context, e, 1);
        notifyPointAdded(context, e);
        if (c->segCount > 0 && same(p, c->start))
            return curveFinish(context);
        return 1;
    }
    if (c && g_poly.straight) {
        // The straight piece held with Shift is part of the stroke.
        hideRubber(view);
        GRPoint p = view->bandLast;
        if (!same(p, g_poly.freehandStart))
            GRCurveAppendSegment(context, e, GR_CURVE_POLYLINE, &p);
    }
    GRObject* kept = nullptr;
    finishDrawing(context, &kept);
    if (kept) {
        GRCurveSimplifyStats stats{};
        stats.tolerance = kFreehandTolerance;
        GRSimplifyCurves(context, kept, nullptr, &stats);
    }
    return 5;
}

int16_t polyRedraw(GRContext* context) {
    // After a repaint or around a scroll: the line is drawn again as it was.
    if (g_poly.shown)
        xorLine(context->view, g_poly.from, g_poly.to);
    return 1;
}

// Tool 9.

int16_t bezStart(GRContext* context) {
    ViewContext* view = context->view;
    if (curveStart(context, GR_CURVE_BEZIER) == 5)
        return 5;
    GRClassCurve* c = drawn(context);
    if (c == nullptr)
        return 1;
    GRCurveDrawState* s = c->drawState;
    setAnchor(view, vertex(c, c->segCount));
    GRPoint p = view->constrained;
    if (s->mode == 2) {
        drawTangent(view, s);
        smoothPending(s, p);
    } else {
        s->pending[0] = s->lastVertex;
        s->pending[1] = s->pending[2] = p;
    }
    drawTangent(view, s);
    view->bandLast = p;
    return 1;
}

int16_t bezTrack(GRContext* context) {
    ViewContext* view = context->view;
    TrkWarpCursor(context, view->snapped);
    GRClassCurve* c = drawn(context);
    if (c == nullptr)
        return 1;
    GRCurveDrawState* s = c->drawState;
    GRPoint p = view->constrained;
    drawTangent(view, s);
    if (s->mode == 1)
        s->pending[1] = s->pending[2] = p;
    else
        smoothPending(s, p);
    drawTangent(view, s);
    view->bandLast = p;
    return 1;
}

int16_t bezAddSegment(GRContext* context) {
    ViewContext* view = context->view;
    TrkReleaseCapture(view);
    GRClassCurve* c = drawn(context);
    if (c == nullptr)
        return 1;
    GRObject* e = view->editObject;
    GRCurveDrawState* s = c->drawState;
    GRPoint p = view->constrained;
    if (s->mode == 1) {
        if (!same(p, anchor(view))) {
            s->lastVertex = s->pending[0] = anchor(view);
            s->pending[1] = s->pending[2] = s->second[2] = p;
            if (GRCurveAppendSegment(context, e, GR_CURVE_BEZIER, s->pending))
                s->mode = 2;
        }
    } else {
        // The two pieces stay on screen one by one as construction lines.
        drawTangent(view, s);
        xorBezier(view, s->lastVertex, s->pending);
        xorBezier(view, s->pending[2], s->second);
        if (same(s->pending[2], p)) {
            // Released where the pending segment ends: a corner follows.
            s->lastVertex = p;
            s->mode = 1;
            return 1;
        }
        if (GRCurveAppendSegment(context, e, GR_CURVE_BEZIER, s->second)) {
            if (GRPoint* before = GRCurveBezierControl(c, c->segCount - 1, 1))
                *before = s->pending[1];
            s->lastVertex = s->pending[2];
            for (int k = 0; k < 3; ++k)
                s->pending[k] = s->second[k];
            for (GRPoint& q : s->second)
                q = s->pending[2];
        }
    }
    view->bandLast = p;
    notifyPointAdded(context, e);
    GRMarkChanged(context, e, 1);
    if (c->segCount > 1 && same(p, c->start))
        return curveFinish(context);
    return 1;
}

int16_t bezCancel(GRContext* context) {
    GRClassCurve* c = drawn(context);
    if (c == nullptr)
        return 1;
    drawTangent(context->view, c->drawState);
    return curveFinish(context);
}

int16_t bezRedraw(GRContext* context) {
    if (GRClassCurve* c = drawn(context))
        drawTangent(context->view, c->drawState);
    return 1;
}

// Two actions of one row: the second runs unless the first ended the tool.
template <TrkAction first, TrkAction second> int16_t both(GRContext* context) {
    int16_t r = first(context);
    return r == 5 ? r : second(context);
}

// A tool switched away while a curve is drawn finishes it, so that no
// curve is left half drawn in XOR.
constexpr int16_t C2 = 2;
const TrkStateRow kPolyTable[] = {
    {4, 3, 3, curveNudge, 0, 0, 0},         {513, 3, 7, polyStart, 0, 0, C2},
    {5, 3, 7, polyStart, 0, 0, C2},         {6, 3, 5, curveFinish, 0, 0, C2},
    {7, 3, 5, curveFinish, 0, 0, C2},       {10, 3, 3, curveBackspace, 0, 0, C2},
    {515, 3, 5, curveFinish, 0, 0, C2},     {516, 3, 5, curveFinish, 0, 0, C2},
    {16, 3, 5, curveFinish, 0, 0, C2},      {11, 7, 7, polyTrack, 0, 0, C2},
    {17, 7, 7, polyTrack, 0, 0, C2},        {4, 7, 7, (both<curveNudge, polyTrack>), 0, 0, C2},
    {15, 7, 7, polyTrack, 0, 0, C2},        {514, 7, 3, polyAddPoint, 0, 0, C2},
    {5, 7, 3, polyAddPoint, 0, 0, C2},      {6, 7, 5, (both<polyAddPoint, curveFinish>), 0, 0, C2},
    {10, 7, 3, (both<polyAddPoint, curveBackspace>), 0, 0, C2}, {7, 7, 5, curveFinish, 0, 0, C2},
    {2, 7, 7, polyRedraw, 0, 0, C2},        {16, 7, 5, curveFinish, 0, 0, C2},
    {0, 0, 0, nullptr, 0, 0, 0},
};

const TrkStateRow kBezierTable[] = {
    {4, 3, 3, curveNudge, 0, 0, 0},        {513, 3, 7, bezStart, 0, 0, 0},
    {5, 3, 7, bezStart, 0, 0, 0},          {6, 3, 5, curveFinish, 0, 0, 0},
    {7, 3, 5, bezCancel, 0, 0, 0},         {10, 3, 3, curveBackspace, 0, 0, 0},
    {515, 3, 5, curveFinish, 0, 0, 0},     {516, 3, 5, curveFinish, 0, 0, 0},
    {16, 3, 5, curveFinish, 0, 0, 0},      {11, 7, 7, bezTrack, 0, 0, 0},
    {17, 7, 7, bezTrack, 0, 0, 0},         {4, 7, 7, (both<curveNudge, bezTrack>), 0, 0, 0},
    {514, 7, 3, bezAddSegment, 0, 0, 0},   {5, 7, 3, bezAddSegment, 0, 0, 0},
    {6, 7, 5, (both<bezAddSegment, curveFinish>), 0, 0, 0},      {10, 7, 3, (both<bezAddSegment, curveBackspace>), 0, 0, 0},
    {7, 7, 5, bezCancel, 0, 0, 0},         {2, 7, 7, bezRedraw, 0, 0, 0},
    {16, 7, 5, bezCancel, 0, 0, 0},        {0, 0, 0, nullptr, 0, 0, 0},
};

} // namespace

void GRCurveRegisterTools() {
    TrkRegisterTool(8, kPolyTable, 0, 0);
    TrkRegisterTool(9, kBezierTable, 0, 0);
}
