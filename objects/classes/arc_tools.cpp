// The arc tool (13): a press and drag place the start and end, a second
// press places the middle point; the finished arc becomes a Bezier curve.
// The arc under construction is the view's edit object, drawn in XOR.
#include "objects/classes/object_classes.h"

#include "objects/core/object_core.h"
#include "objects/core/tool_machine.h"
#include "objects/core/view_basics.h"
#include "objects/core/view_context.h"

#include <algorithm>

namespace {

// The three points of a finished arc (1038).
struct ArcPoints {
    GRPoint start, middle, end;
};

// Compares both coordinates exactly; the tool uses it to tell whether two of the arc's points
// coincide.
bool same(GRPoint a, GRPoint b) {
    return a.x == b.x && a.y == b.y;
}

// Answers null both when nothing is being edited and when the edit object is of another class, so
// the handlers below use this one test for whether an arc is under construction.
GRClassArc* editArc(GRContext* context) {
    GRObject* e = context->view->editObject;
    return e && e->classId == GR_CLASS_ARC ? static_cast<GRClassArc*>(e->instance) : nullptr;
}

// Drawing is XOR, so calling this twice with the same arc removes what the first call drew. Each
// change to the arc must therefore sit between one call that erases the old shape and one that
// draws the new one.
void feedback(GRContext* context) {
    if (GRClassArc* arc = editArc(context))
        GRArcDrawFeedback(context, arc);
}

int16_t arcWarp(GRContext* context) {
    TrkWarpCursor(context, context->view->snapped);
    return 1;
}

int16_t arcMove(GRContext* context) {
    GRClassArc* arc = editArc(context);
    if (arc == nullptr)
        return 1;
    // Erases with the old points. Once a point has changed, the old shape can no longer be
    // reproduced and would stay on the screen.
    feedback(context);
    // State 1 means the end is still being dragged; in any other state the pointer moves the
    // middle, and the circle has to be recomputed from it before the redraw.
    if (arc->state == 1) {
        arc->end = context->view->constrained;
    } else {
        arc->middle = context->view->constrained;
        GRArcUpdateCircle(arc);
    }
    feedback(context);
    return 1;
}

int16_t arcStart(GRContext* context) {
    ViewContext* view = context->view;
    if (view->window)
        SetCapture(view->window);
    view->pressPoint = view->constrained;
    // An arc already exists, so this is the press for the middle point. The two XOR drawings
    // cancel out, leaving the arc visible for arcMove to erase and redraw.
    if (editArc(context)) {
        feedback(context);
        feedback(context);
        return arcMove(context);
    }
    GRNotifyView(context, TRK_NOTIFY_TRACK_BEGAN, static_cast<GRParam>(view->input.message),
                 nullptr);
    GRPoint p = view->constrained;
    // All three points start at the press point, so the first feedback draws nothing until the end
    // moves away from the start.
    GRObject* o = GRArcCreate(context, p, p, p, &view->defaultLine);
    if (o == nullptr)
        return 2;
    view->editObject = o;
    editArc(context)->state = 1;
    feedback(context);
    return 1;
}

int16_t arcArrow(GRContext* context) {
    arcWarp(context);
    return arcMove(context);
}

int16_t arcCancel(GRContext* context) {
    if (editArc(context)) {
        // The erase needs the arc's points, so it comes before the object is deleted.
        feedback(context);
        GRNotifyView(context, TRK_NOTIFY_TOOL_ENDS, context->view->currentTool, nullptr);
        GRDeleteObject(context->view->editObject);
        context->view->editObject = nullptr;
    }
    return 1;
}

int16_t arcFinish(GRContext* context) {
    ViewContext* view = context->view;
    GRClassArc* arc = editArc(context);
    if (arc == nullptr)
        return 5;
    feedback(context);
    GRPoint s = arc->start, m = arc->middle, e = arc->end;
    // Two equal points, or three on one line, define no circle. In that case no curve is made, but
    // the arc under construction is still deleted below.
    bool distinct = !same(s, m) && !same(m, e) && !same(s, e);
    if (distinct && !GRArcOnLine(s, m, e)) {
        GRObject* curve = GRArcThreePointCurve(context, s, e, m, &arc->fill, &arc->line);
        if (curve) {
            ViewInvalidate(context, curve);
            // The points live on this stack frame, so the receiver may read them only while the
            // notification call lasts.
            ArcPoints pts{s, m, e};
            GRNotifyView(context, TRK_NOTIFY_CREATED, 13, reinterpret_cast<GRObject*>(&pts));
        }
    }
    GRDeleteObject(view->editObject);
    view->editObject = nullptr;
    return 5;
}

int16_t arcRelease(GRContext* context) {
    ViewContext* view = context->view;
    // Capture is released before the arc is looked up, so it is given up even when there is no
    // arc.
    TrkReleaseCapture(view);
    GRClassArc* arc = editArc(context);
    if (arc == nullptr)
        return 1;
    GRPoint p = view->constrained;
    if (arc->state == 1) {
        feedback(context);
        arc->end = p;
        // A release at the start point leaves state 1, so the next drag still moves the end. The
        // state changes between the two feedback calls because drawing depends on it.
        if (!same(p, arc->start))
            arc->state = 2;
        feedback(context);
        return 1;
    }
    // A middle point that cannot define a circle is refused with 2, and the arc stays unchanged as
    // the edit object.
    if (!same(p, arc->start) && !same(p, arc->end) && !GRArcOnLine(arc->start, p, arc->end)) {
        feedback(context);
        arc->middle = p;
        GRArcUpdateCircle(arc);
        feedback(context);
        return arcFinish(context);
    }
    return 2;
}

int16_t arcRedraw(GRContext* context) {
    // A single draw, not a pair: it puts back feedback that is no longer on the screen, and would
    // erase feedback that still is.
    feedback(context);
    return 1;
}

constexpr int16_t C2 = 2;
// The first two columns together pick the handler: 5 with 3 runs arcStart, while 5 with 7 runs
// arcRelease. The table is registered without a row count, and its last row is all zero.
const TrkStateRow kArcTable[] = {
    {4, 3, 3, arcWarp, 0, 0, 0},        {513, 3, 7, arcStart, 0, 0, C2},
    {5, 3, 7, arcStart, 0, 0, C2},      {6, 3, 7, arcStart, 0, 0, C2},
    {7, 3, 5, arcCancel, 0, 0, C2},     {16, 3, 5, arcCancel, 0, 0, C2},
    {515, 3, 5, arcFinish, 0, 0, C2},   {17, 7, 7, arcMove, 0, 0, C2},
    {11, 7, 7, arcMove, 0, 0, C2},      {4, 7, 7, arcArrow, 0, 0, C2},
    {514, 7, 3, arcRelease, 0, 0, C2},  {6, 7, 3, arcRelease, 0, 0, C2},
    {5, 7, 3, arcRelease, 0, 0, C2},    {2, 7, 7, arcRedraw, 0, 0, C2},
    {7, 7, 5, arcCancel, 0, 0, C2},     {16, 7, 5, arcFinish, 0, 0, C2},
    {0, 0, 0, nullptr, 0, 0, 0},
};

} // namespace

void GRArcDrawFeedback(GRContext* context, GRClassArc* arc) {
    ViewContext* view = context->view;
    if (view->dc == nullptr)
        return;
    GRPoint d[3] = {arc->start, arc->middle, arc->end};
    ViewLPtoDP(view, d, 3);
    ViewBeginXor(view);
    if (!GRArcOnLine(d[0], d[1], d[2]) && arc->state != 1 && arc->radius <= 15000 &&
        arc->square.left != arc->square.right) {
        // Arc draws counter-clockwise in device space: start from the end
        // that reaches the other through the middle point.
        int64_t side = int64_t(d[2].x - d[0].x) * (d[1].y - d[0].y) -
                       int64_t(d[2].y - d[0].y) * (d[1].x - d[0].x);
        // With start (0,0), end (10,0) and middle (5,-5), side is 10 * -5 = -50, so drawing begins
        // at the end and runs over the top to the start.
        GRPoint a = side > 0 ? arc->start : arc->end;
        GRPoint b = side > 0 ? arc->end : arc->start;
        const GRRect& q = arc->drawSquare;
        Arc(view->dc, q.left, q.top, q.right, q.bottom, a.x, a.y, b.x, b.y);
    } else if (!same(arc->start, arc->end)) {
        MoveToEx(view->dc, arc->start.x, arc->start.y, nullptr);
        LineTo(view->dc, arc->end.x, arc->end.y);
    }
    view->xorActive = false;
}

void GRArcRegisterTools() {
    TrkRegisterTool(13, kArcTable, 0, 0);
}
