// The shape creation tools: rectangles (5), host-made frames (6 and 7) and
// ellipses (12), each a rubber band in XOR from the press to the pointer.
#include "objects/classes/object_classes.h"

#include "objects/core/object_core.h"
#include "objects/core/object_geometry.h"
#include "objects/core/selection_tracking.h"
#include "objects/core/tool_machine.h"
#include "objects/core/view_basics.h"
#include "objects/core/view_context.h"

namespace {

// Each tool's table names the actions to run, and those actions wrap the GRShapeTrack functions,
// which draw through whichever painter they are given. The press fixes pressPoint, moves stretch
// the band from there to bandLast, and the last step either cancels the band or measures it and
// creates an object. Since drawing is XOR, a band vanishes only when it is drawn again from the
// same points, so these steps must keep their order.
GRParam rectPainter(GRContext* context, GRRect* out) {
    return TrkBandPaint(context, out);
}

// Both sides must exceed the drag threshold: with a threshold of 4 by 4, a band of 5 by 5 passes
// and one of 40 by 4 does not. The height is top minus bottom because y grows upward.
bool bigEnough(const ViewContext* view, const GRRect& r) {
    return r.right - r.left > view->dragThreshold.x && r.top - r.bottom > view->dragThreshold.y;
}

int16_t finish(GRContext* context, TrkPainter painter, bool ellipse) {
    ViewContext* view = context->view;
    GRRect band{};
    // One call takes the band off the screen and fills in its rectangle, so nothing stays drawn
    // even when the band proves too small to create anything.
    TrkUpdateFeedback(context, painter, &band, 0);
    if (!bigEnough(view, band))
        return 1;
    ViewStyleBlock style{};
    ViewDefaultStyle(context, &style);
    const auto* block = reinterpret_cast<const GRStyleBlock*>(&style);
    GRObject* made =
        ellipse ? GREllipseCreate(context, &band, block) : GRShapeCreate(context, &band, block);
    if (made)
        GRNotifyView(context, TRK_NOTIFY_CREATED, view->currentTool,
                     reinterpret_cast<GRObject*>(&made));
    return 1;
}

// Rectangle tool actions.
int16_t rectStart(GRContext* context) {
    return static_cast<int16_t>(GRShapeTrackStart(context));
}
int16_t rectWarp(GRContext* context) {
    TrkWarpCursor(context, context->view->snapped);
    return 1;
}

// The actions of a rubber band drawn by one painter; the rectangle and the
// ellipse tools differ only in it.
template <TrkPainter Paint>
int16_t bandMove(GRContext* context) {
    GRShapeTrackMove(context, Paint);
    return 1;
}
template <TrkPainter Paint>
int16_t bandArrow(GRContext* context) {
    rectWarp(context);
    return bandMove<Paint>(context);
}
template <TrkPainter Paint>
int16_t bandRedraw(GRContext* context) {
    GRShapeTrackXor(context, Paint);
    return 1;
}
template <TrkPainter Paint>
int16_t bandCancel(GRContext* context) {
    GRShapeTrackCancel(context, Paint);
    return 1;
}
template <TrkPainter Paint>
int16_t bandEnd(GRContext* context) {
    return finish(context, Paint, Paint == TrkEllipsePaint);
}

constexpr TrkAction rectArrow = bandArrow<rectPainter>, rectMove = bandMove<rectPainter>,
                    rectRedraw = bandRedraw<rectPainter>, rectCancel = bandCancel<rectPainter>,
                    rectEnd = bandEnd<rectPainter>;

// Ellipse tool actions.
int16_t ellipseBegin(GRContext* context) {
    // The ellipse starts from the constrained point, whereas the rectangle starts from the snapped
    // one.
    context->view->pressPoint = context->view->constrained;
    GRShapeTrackBegin(context, TrkEllipsePaint);
    return 1;
}
constexpr TrkAction ellipseFollow = bandMove<TrkEllipsePaint>,
                    ellipseKeyFollow = bandArrow<TrkEllipsePaint>,
                    ellipseRedraw = bandRedraw<TrkEllipsePaint>,
                    ellipseCancel = bandCancel<TrkEllipsePaint>,
                    ellipseEnd = bandEnd<TrkEllipsePaint>;

constexpr int16_t C1 = 1; // Shift puts the point on a diagonal

// Rows that pair 3 with 7 start the band, those with 7 twice keep it going, and those with 5 in
// third place end or cancel it. Value 16 cancels in a row with 3 but finishes the band in a row
// with 7, while value 7 cancels in both.
const TrkStateRow kRectTable[] = {
    {4, 3, 3, rectWarp, 0, 0, 0},       {513, 3, 7, rectStart, 0, 0, C1},
    {5, 3, 7, rectStart, 0, 0, C1},     {16, 3, 5, rectCancel, 0, 0, C1},
    {7, 3, 5, rectCancel, 0, 0, C1},    {11, 7, 7, rectMove, 0, 0, C1},
    {17, 7, 7, rectMove, 0, 0, C1},     {4, 7, 7, rectArrow, 0, 0, C1},
    {15, 7, 7, rectMove, 0, 0, C1},     {514, 7, 5, rectEnd, 0, 0, C1},
    {6, 7, 5, rectEnd, 0, 0, C1},       {16, 7, 5, rectEnd, 0, 0, C1},
    {7, 7, 5, rectCancel, 0, 0, C1},    {2, 7, 7, rectRedraw, 0, 0, C1},
    {0, 0, 0, nullptr, 0, 0, 0},
};

// The drawing actions are the rectangle's, but TrkBandEnd takes the place of rectEnd, so finish
// does not run and no object is created here.
const TrkStateRow kFrameTable[] = {
    {513, 3, 7, rectStart, 0, 0, C1},   {16, 3, 5, rectCancel, 0, 0, C1},
    {7, 3, 5, rectCancel, 0, 0, C1},    {11, 7, 7, rectMove, 0, 0, C1},
    {15, 7, 7, rectMove, 0, 0, C1},     {514, 7, 5, TrkBandEnd, 0, 0, C1},
    {16, 7, 5, TrkBandEnd, 0, 0, C1},   {6, 7, 5, TrkBandEnd, 0, 0, C1},
    {7, 7, 5, rectCancel, 0, 0, C1},    {2, 7, 7, rectRedraw, 0, 0, C1},
    {0, 0, 0, nullptr, 0, 0, 0},
};

const TrkStateRow kEllipseTable[] = {
    {4, 3, 3, rectWarp, 0, 0, 0},          {513, 3, 7, ellipseBegin, 0, 0, C1},
    {5, 3, 7, ellipseBegin, 0, 0, C1},     {7, 3, 5, ellipseCancel, 0, 0, C1},
    {16, 3, 5, ellipseCancel, 0, 0, C1},   {17, 7, 7, ellipseFollow, 0, 0, C1},
    {4, 7, 7, ellipseKeyFollow, 0, 0, C1}, {11, 7, 7, ellipseFollow, 0, 0, C1},
    {15, 7, 7, ellipseFollow, 0, 0, C1},   {6, 7, 5, ellipseEnd, 0, 0, C1},
    {514, 7, 5, ellipseEnd, 0, 0, C1},     {16, 7, 5, ellipseEnd, 0, 0, C1},
    {7, 7, 5, ellipseCancel, 0, 0, C1},    {2, 7, 7, ellipseRedraw, 0, 0, C1},
    {0, 0, 0, nullptr, 0, 0, 0},
};

} // namespace

GRParam GRShapeTrackXor(GRContext* context, TrkPainter painter) {
    return TrkUpdateFeedback(context, painter, nullptr, 0);
}

GRParam GRShapeTrackBegin(GRContext* context, TrkPainter painter) {
    ViewContext* view = context->view;
    GRNotifyView(context, TRK_NOTIFY_TRACK_BEGAN, static_cast<GRParam>(view->input.message),
                 nullptr);
    // bandLast has to be set before the first drawing, because the band runs from pressPoint to
    // it; the caller must already have set pressPoint.
    view->bandLast = view->constrained;
    return TrkUpdateFeedback(context, painter, nullptr, 0);
}

GRParam GRShapeTrackMove(GRContext* context, TrkPainter painter) {
    ViewContext* view = context->view;
    // An unchanged point returns early, which spares erasing and redrawing an identical band.
    if (view->constrained.x == view->bandLast.x && view->constrained.y == view->bandLast.y)
        return 0;
    return TrkUpdateFeedback(context, painter, nullptr, 1);
}

GRParam GRShapeTrackCancel(GRContext* context, TrkPainter painter) {
    ViewContext* view = context->view;
    // While idle there is no band to remove, and drawing in XOR would leave one behind. The end of
    // the tool is announced either way.
    if (TrkCurrentRowState(view) != TRK_STATE_IDLE)
        TrkUpdateFeedback(context, painter, nullptr, 0);
    return GRNotifyView(context, TRK_NOTIFY_TOOL_ENDS, view->currentTool, nullptr);
}

GRParam GRShapeTrackStart(GRContext* context) {
    context->view->pressPoint = context->view->snapped;
    GRShapeTrackBegin(context, rectPainter);
    return 1;
}

GRParam TrkEllipsePaint(GRContext* context, GRRect* out) {
    ViewContext* view = context->view;
    GRRect r{};
    DrawRectFromPoints(view->pressPoint, view->bandLast, &r);
    // The rectangle is handed back before the device context is tested, so a caller gets its
    // measure even when nothing can be drawn.
    if (out)
        *out = r;
    HDC dc = view->dc;
    if (dc == nullptr)
        return 0;
    if (Ellipse(dc, r.left, r.top, r.right, r.bottom))
        return 1;
    MoveToEx(dc, r.left, r.top, nullptr);
    return LineTo(dc, r.right, r.bottom);
}

GRObject* GREllipseCreate(GRContext* context, const GRRect* rect, const GRStyleBlock* style) {
    return GRCreateObject(context, GR_CLASS_ELLIPSE, reinterpret_cast<GRParam>(rect),
                          reinterpret_cast<GRParam>(style));
}

void GRShapeRegisterTools(int which) {
    // Tool 6 comes with the shape class and tool 7 with the frame class, though both run on
    // kFrameTable. A class not listed here registers nothing.
    switch (which) {
    case GR_CLASS_SHAPE:
        TrkRegisterTool(5, kRectTable, 0, 0);
        TrkRegisterTool(6, kFrameTable, 0, 0);
        break;
    case GR_CLASS_FRAME:
        TrkRegisterTool(7, kFrameTable, 0, 0);
        break;
    case GR_CLASS_ELLIPSE:
        TrkRegisterTool(12, kEllipseTable, 0, 0);
        break;
    default:
        break;
    }
}
