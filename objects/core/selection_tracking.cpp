// The selection set, the pointer and band trackers, resizing by handles and
// rotation. All feedback is XOR: each tracker erases before it draws.
#include "objects/core/selection_tracking.h"

#include "objects/core/object_core.h"
#include "objects/core/object_edit.h"
#include "objects/core/object_geometry.h"
#include "objects/core/object_lists.h"
#include "objects/core/port/pen_brush_cache.h"
#include "objects/core/tool_machine.h"
#include "objects/core/view_basics.h"
#include "objects/core/view_context.h"
#include "objects/core/view_drawing.h"
#include "objects/core/view_props.h"

#include "shell/geometry_utils.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Rounded up at the tenth decimal, so it lies a hair above the true value. A computed half turn of
// about 3.14159265359 therefore still passes the closing "a <= kPi" test in TrkSnapAngle.
constexpr double kPi = 3.1415926536;

// Message parameters carry addresses as integers. The receiver works on the caller's own variable,
// often a local, so the address is good for the length of the call. GRGetPoints hands over its
// output buffer this way, so the const here does not promise that nothing is written.
GRParam P(const void* p) {
    return reinterpret_cast<GRParam>(p);
}

// Logical y grows upward, so top is the larger y. A rectangle spanned from right to left or from
// below is put in order here, and meets and contains rely on that before they compare edges. Left
// 30, top 5, right 10, bottom 20 becomes 10, 20, 30, 5.
GRRect normalised(const GRRect& r) {
    return GRRect{std::min(r.left, r.right), std::max(r.top, r.bottom), std::max(r.left, r.right),
                  std::min(r.top, r.bottom)};
}

bool meets(const GRRect& a, const GRRect& b) {
    GRRect x = normalised(a), y = normalised(b);
    // Touching edges count as meeting, because it takes a strict gap on one axis to rule it out:
    // spans 0 to 10 and 10 to 20 meet, 0 to 10 and 11 to 20 do not.
    return !(x.left > y.right || y.left > x.right || x.bottom > y.top || y.bottom > x.top);
}

// Shared edges count as inside, so an object whose bounds equal the outer rectangle is contained.
bool contains(const GRRect& outer, const GRRect& inner) {
    GRRect o = normalised(outer), i = normalised(inner);
    return i.left >= o.left && i.right <= o.right && i.bottom >= o.bottom && i.top <= o.top;
}

void notifySelection(GRContext* context, GRObject* object) {
    GRNotifyView(context, TRK_NOTIFY_SELECTION, 0, object);
}

void deselectOne(GRContext* context, GRObject* object) {
    if (!(object->state & GR_STATE_SELECTED))
        return;
    // Removal comes before lastHit is replaced: GRFrontSelected has to look at the set without
    // this object, or it could hand back the one just dropped.
    SelRemoveObject(context, object);
    ViewContext* view = context->view;
    if (view && view->lastHit == object)
        view->lastHit = GRFrontSelected(context);
}

void dropDragGroup(GRContext* context) {
    TrkDropGhosts(context);
}

// Rotation angle recorded by the last step (process-wide).
bool g_angleRecorded = false;
// Kept in radians at full precision. TrkRotateStep compares it exactly, so a change of less than a
// degree still redraws the ghost, while a snapped angle that stays the same does not.
double g_lastAngle = 0;

// The busy cursor, on a display only.
LONG_PTR beginWait(GRContext* context) {
    return context->view->deviceTech == VIEW_DEVICE_RASTER_DISPLAY ? UIBeginWait(0) : 0;
}
void endWait(GRContext* context, LONG_PTR token) {
    // Repeats the test of beginWait, so the 0 returned for other devices is not passed on as a
    // token. The pair relies on deviceTech staying the same between the two calls.
    if (context->view->deviceTech == VIEW_DEVICE_RASTER_DISPLAY)
        UIEndWait(token);
}

// Truncated to whole degrees, past the noise of the angle's arithmetic: a
// quarter turn must tell 90, not 89.
GRParam wholeDegrees(double angle) {
    const double degrees = angle * 180 / kPi;
    // The nudge goes away from zero, because the cast truncates toward it. A quarter turn comes
    // out of the division as about 89.9999999997; adding 0.000001 lifts it over 90, and a negative
    // quarter turn is pushed past -90 in the same way.
    return static_cast<GRParam>(degrees + (degrees < 0 ? -1e-6 : 1e-6));
}

// The turn from pressPoint to the current mouse position as seen from rotateCentre. TrkRotateStep
// and TrkRotateEnd both use it, so the committed angle follows the same snapping rule as the
// ghost.
double rotationAngle(const ViewContext* view) {
    return TrkSnapAngle(DrawVectorAngle(view->rotateCentre, view->pressPoint, view->mouseLog));
}

} // namespace

// Selection set.

GRObject* SelObjectAt(GRContext* context, GRPoint point) {
    ViewContext* view = context->view;
    // A side effect callers must expect: the tested point replaces the view's current mouse
    // position and is not put back.
    view->mouseLog = point;
    // The box extends five units right and up from the point, so (10, 20) tests x 10 to 15 and y
    // 20 to 25. The bounds check comes first and spares distant objects the hit test. Capability
    // flags are not consulted here, unlike in SelPickAt.
    GRRect box{point.x, point.y + 5, point.x + 5, point.y};
    for (GRObject* o = context->head; o; o = o->next) {
        GRRect b{};
        GRObjBounds(context, o, &b);
        if (meets(b, box) && GRHitTest(context, o, &box, 0) != 0)
            return o;
    }
    return nullptr;
}

// Picks in two passes, both starting at first and following the list. Selected objects get the
// first chance, so a press near one of them reaches it even when an unselected object comes
// earlier in the list. The second pass considers the selectable, visible objects and weighs exact
// hits against near ones.
GRObject* SelPickAt(GRContext* context, GRPoint p, GRObject* first) {
    ViewContext* view = context->view;
    GRRect pick{p.x + view->hitSlop.left, p.y + view->hitSlop.top, p.x + view->hitSlop.right,
                p.y + view->hitSlop.bottom};
    GRRect unit{p.x, p.y + 1, p.x + 1, p.y};
    // Without an active selection the first pass is skipped. Its hit test passes 1 as the last
    // argument, where the second pass uses 0, and it accepts the whole slop box at once.
    if (context->activeSel) {
        for (GRObject* o = first; o; o = o->next) {
            if (!(o->state & GR_STATE_SELECTED))
                continue;
            GRRect b{};
            GRObjBounds(context, o, &b);
            if (meets(b, pick) && GRHitTest(context, o, &pick, 1) != 0)
                return o;
        }
    }
    GRObject* remembered = nullptr;
    for (GRObject* o = first; o; o = o->next) {
        if (!(o->capability & GR_CAP_SELECTABLE) || !(o->capability & GR_CAP_VISIBLE))
            continue;
        GRRect b{};
        GRObjBounds(context, o, &b);
        if (!meets(b, pick))
            continue;
        // An exact hit on the one-unit box ends the search. A near hit within the slop is merely
        // remembered, and only the first one, so an object further down the list that lies right
        // under the point beats an earlier one that is just close.
        if (GRHitTest(context, o, &unit, 0) != 0)
            return o;
        if (remembered == nullptr && GRHitTest(context, o, &pick, 0) != 0)
            remembered = o;
    }
    return remembered;
}

GRObject* SelPickFront(GRContext* context, GRPoint point) {
    return SelPickAt(context, point, context->head);
}

// Silent unless exactly one object is selected. Callers use it in pairs around a change: flag 0
// before it tells the lone object that it stops being alone, flag 1 after it tells whichever
// object is then left alone.
void SelNotifyLone(GRContext* context, GRParam flag) {
    if (GRSelCount(context) == 1)
        GRSendMsg(GRM_SOLESELECT, context, GRFrontSelected(context), flag, 0);
}

void SelSelect(GRObject* object) {
    if (object == nullptr)
        return;
    GRContext* context = object->context;
    // The count is taken before the object is added. From 0, the new object is told that it is the
    // sole selection; from 1, the former sole object is told that it no longer is. Selecting the
    // sole object again sends neither message, but the add and the view notification below still
    // run.
    int count = GRSelCount(context);
    if (count == 0)
        GRSendMsg(GRM_SOLESELECT, context, object, 1, 0);
    else if (count == 1 && !(object->state & GR_STATE_SELECTED))
        GRSendMsg(GRM_SOLESELECT, context, GRFrontSelected(context), 0, 0);
    SelAddObject(context, object);
    notifySelection(context, object);
}

void SelSelectAll(GRContext* context) {
    for (GRObject* o = context->head; o; o = o->next)
        SelSelect(o);
}

// With two objects selected, removing one sends nothing at first and then flag 1 to the survivor.
// With one selected, it gets flag 0 and the second call finds a count of 0 and stays silent.
void SelRemove(GRContext* context, GRObject* object) {
    SelNotifyLone(context, 0);
    // The address of the context's own selGroup stands for the whole selection, so passing it
    // empties the set instead of removing a single object.
    if (object == &context->selGroup) {
        for (GRObject* o = context->head; o; o = o->next)
            deselectOne(context, o);
    } else {
        deselectOne(context, object);
    }
    SelNotifyLone(context, 1);
}

void SelDeselect(GRObject* object) {
    if (object == nullptr)
        return;
    SelRemove(object->context, object);
    // Sent even when the object was not selected, since deselectOne returns quietly in that case.
    // SelRemove and SelDeselectAll do not send this notification themselves.
    notifySelection(object->context, object);
}

void SelDeselectAll(GRContext* context) {
    // One call is enough here: once the loop has run, no lone object is left to be told that it is
    // alone.
    SelNotifyLone(context, 0);
    for (GRObject* o = context->head; o; o = o->next)
        deselectOne(context, o);
}

// Reports objects instead of selecting them: each match becomes lastHit and is passed to the view
// as TRK_NOTIFY_IN_BAND. After the loop lastHit holds the last match in list order, or its former
// value if nothing matched.
void SelInRect(GRContext* context, const GRRect* r, int enclose) {
    ViewContext* view = context->view;
    BYTE kept = view->options.bandMode;
    // The requested mode replaces bandMode for the whole loop, so code reached through the
    // messages and notifications reads the mode of this call. The user's own setting is restored
    // at the end; a return added inside the loop would lose it.
    view->options.bandMode = enclose ? 1 : 2;
    for (GRObject* o = context->head; o; o = o->next) {
        if (!(o->capability & GR_CAP_SELECTABLE))
            continue;
        bool counts;
        // While points are being edited, a curve decides for itself through a message, because its
        // overall bounds do not tell which parts lie in the rectangle. Other objects go by bounds:
        // mode 1 needs them fully inside, mode 2 is content with a touch.
        if (view->pointEditing && o->classId == GR_CLASS_CURVE) {
            counts = GRSendMsg(GRM_INRECT, context, o, P(r), 0) != 0;
        } else {
            GRRect b{};
            GRObjBounds(context, o, &b);
            counts = view->options.bandMode == 1 ? contains(*r, b) : meets(*r, b);
        }
        if (counts) {
            view->lastHit = o;
            GRNotifyView(context, TRK_NOTIFY_IN_BAND, static_cast<GRParam>(view->input.message), o);
        }
    }
    view->options.bandMode = kept;
}

// Marks by kind.

namespace {

// Kind 1 and any number other than 2 and 3 mean handles.
WORD markOfKind(int kind) {
    return kind == 2 ? GR_MARK_FRAME : kind == 3 ? GR_MARK_HIGHLIGHT : GR_MARK_HANDLES;
}

BYTE savedBitOf(WORD mark) {
    return mark == GR_MARK_FRAME       ? GR_STATE2_SAVED_FRAME
           : mark == GR_MARK_HIGHLIGHT ? GR_STATE2_SAVED_HIGHLIGHT
                                       : GR_STATE2_SAVED_HANDLES;
}

// The common gate for the four object mark functions below: a null object, one without a context,
// or a view with mark drawing turned off makes them do nothing.
bool drawsMarks(const GRObject* object) {
    return object && object->context && ViewFlag(object->context->view, VIEW_PROP_DRAW_MARKS);
}

} // namespace

void SelShowObjMarks(GRObject* object, int kind) {
    if (!drawsMarks(object))
        return;
    const WORD mark = markOfKind(kind);
    if (object->context->paintingFlag) {
        // The paint took the shown marks off and draws what it remembers
        // once it is done: drawn now, this one would be painted over.
        object->state2 |= savedBitOf(mark);
        return;
    }
    SelShowMarks(object->context, object, mark);
}

void SelHideObjMarks(GRObject* object, int kind) {
    if (!drawsMarks(object))
        return;
    const WORD mark = markOfKind(kind);
    // Hidden during a paint, it must not come back after it either.
    if (object->context->paintingFlag)
        object->state2 &= static_cast<BYTE>(~savedBitOf(mark));
    // Runs during a paint too, unlike the showing side, which returns early once it has recorded
    // the bit.
    SelHideMarks(object->context, object, mark);
}

void SelSetObjMarks(GRObject* object, int kind) {
    if (drawsMarks(object))
        SelSetMarks(object->context, object, markOfKind(kind));
}

void SelForgetObjMarks(GRObject* object, int kind) {
    if (drawsMarks(object))
        SelClearMarks(object->context, object, markOfKind(kind));
}

void SelShowHandles(GRContext* context) {
    if (context && context->activeSel)
        SelShowObjMarks(context->activeSel, 1);
}

void SelHideHandles(GRContext* context) {
    if (context && context->activeSel)
        SelHideObjMarks(context->activeSel, 1);
}

// A null context gives an empty walk. No selection test is made here; every object in the list is
// passed on to SelShowObjMarks.
void SelShowAllHandles(GRContext* context) {
    for (GRObject* o = context ? context->head : nullptr; o; o = o->next)
        SelShowObjMarks(o, 1);
}

void SelHideAllHandles(GRContext* context) {
    for (GRObject* o = context ? context->head : nullptr; o; o = o->next)
        SelHideObjMarks(o, 1);
}

// The pointer and the band.

int16_t TrkSelectDown(GRContext* context) {
    ViewContext* view = context->view;
    // The press starts at the snapped point, but the pick below uses the raw mouseLog. Snapping
    // the pick as well could move it off the object the user pointed at.
    view->pressPoint = view->snapped;
    GRPoint d[1] = {view->pressPoint};
    ViewLPtoDP(view, d, 1);
    view->pressScreen = POINT{d[0].x, d[0].y};
    // Kept in screen pixels, because TrkDragThreshold converts the later position the same way.
    // The distance is then a real pointer movement, whatever the zoom or scroll position.
    if (view->window)
        ClientToScreen(view->window, &view->pressScreen);
    view->dragMode = 1;
    // Cleared before the pick, so values left by an earlier press cannot be reported with this
    // one.
    view->hitResult = 0;
    view->hitDetail = 0;
    view->lastHit = SelPickAt(context, view->mouseLog, context->head);
    TrkPressInfo info{};
    info.hitStatus = view->lastHit ? (view->hitResult & 0x07) : 0;
    info.handle = view->currentHandle;
    info.hitDetail = static_cast<WORD>(view->hitDetail);
    info.selectable = view->lastHit ? view->lastHit->capability : 0;
    info.message = view->input.message;
    info.mode = view->lastHit ? static_cast<BYTE>(view->hitResult & 0x07) : 0;
    // hitResult packs two fields: the low three bits are the mode and the next six are mode2. A
    // value of 43, binary 101011, gives mode 3 and mode2 5. Without a hit object the mode is
    // forced to 0.
    info.mode2 = static_cast<BYTE>((view->hitResult >> 3) & 0x3F);
    info.value = view->hitResult;
    info.point = view->mouseLog;
    GRParam answer = GRNotifyView(context, TRK_NOTIFY_PRESS, P(&info), view->lastHit);
    // The host's answer names the tool to run next. Negative values, zero and numbers from
    // TRK_TOOL_COUNT up are stored as 0, so TrkSelectTool is not handed a number outside the tool
    // range.
    view->pendingTool = answer > 0 && answer < TRK_TOOL_COUNT ? static_cast<WORD>(answer) : 0;
    // These two tools start with the press itself. Others stay in pendingTool until
    // TrkDragThreshold sees enough movement.
    if (view->pendingTool == 15 || view->pendingTool == 16) {
        TrkSelectTool(context, view->pendingTool);
        view->pendingTool = 0;
        return 1;
    }
    return view->pendingTool ? 1 : 2;
}

int16_t TrkDragThreshold(GRContext* context) {
    ViewContext* view = context->view;
    POINT s{view->mouseDev.x, view->mouseDev.y};
    if (view->window)
        ClientToScreen(view->window, &s);
    // Both axes must stay within their limits for the press to remain a click; exceeding either
    // one starts the drag. With limits of 4 and 4, a movement of 5 across and 0 down is enough.
    if (std::abs(s.x - view->pressScreen.x) <= view->dragThreshold.x &&
        std::abs(s.y - view->pressScreen.y) <= view->dragThreshold.y)
        return 1;
    WORD tool = view->pendingTool;
    if (tool == 0)
        return 1;
    // A refusal leaves pendingTool set, so the next move past the threshold asks the host again.
    // Moving asks about the last object of the drag group, resizing about the object that was hit.
    if (tool == TRK_TOOL_MOVE &&
        GRNotifyView(context, TRK_NOTIFY_MAY_MOVE, 1, GRDragGroupLast(context)) == 0)
        return 1;
    if (tool == TRK_TOOL_RESIZE &&
        GRNotifyView(context, TRK_NOTIFY_MAY_RESIZE, 1, view->lastHit) == 0)
        return 1;
    // Emptied before the switch, so the choice made for this press is used once.
    view->pendingTool = 0;
    TrkSelectTool(context, tool);
    return 1;
}

// The painter draws from view->bandLast, and the first call XORs the old shape away. Modes 1 and 2
// then move bandLast to the constrained or the raw mouse position and paint again. Mode 0 paints
// once, which draws a shape that is not on screen or erases one that is. After modes 1 and 2 data
// holds the new shape, because the second call overwrites it.
GRParam TrkUpdateFeedback(GRContext* context, TrkPainter painter, GRRect* data, int mode) {
    ViewContext* view = context->view;
    ViewBeginXor(view);
    // Bands are outlines: whatever brush the DC holds stays out of them.
    if (view->port)
        PBCSetFill(view->port, PBC_FILL_HOLLOW, 0, 0);
    else if (view->dc)
        SelectObject(view->dc, GetStockObject(NULL_BRUSH));
    GRRect scratch{};
    GRRect* out = data ? data : &scratch;
    GRParam result = painter(context, out);
    if (mode == 1 || mode == 2) {
        view->bandLast = mode == 1 ? view->constrained : view->mouseLog;
        result = painter(context, out);
    }
    view->xorActive = false;
    return result;
}

GRParam TrkBandPaint(GRContext* context, GRRect* out) {
    ViewContext* view = context->view;
    GRRect r{};
    // The rectangle is worked out and stored before the DC check, so TrkBandDone and TrkBandEnd
    // get their band even when nothing can be drawn.
    DrawRectFromPoints(view->pressPoint, view->bandLast, &r);
    if (out)
        *out = r;
    HDC dc = view->dc;
    if (dc == nullptr)
        return 0;
    // A band without width or height is drawn as a single line from corner to corner, since a
    // rectangle would have no area to outline.
    if (r.left != r.right && r.top != r.bottom)
        return RoundRect(dc, r.left, r.top, r.right, r.bottom, 0, 0);
    MoveToEx(dc, r.left, r.top, nullptr);
    return LineTo(dc, r.right, r.bottom);
}

int16_t TrkBandFollow(GRContext* context) {
    TrkUpdateFeedback(context, TrkBandPaint, nullptr, 2);
    return 1;
}

// A single XOR pass, so its effect depends on the screen: it removes a visible band, and it brings
// back one that a repaint has wiped. The band table uses it for both.
int16_t TrkBandErase(GRContext* context) {
    TrkUpdateFeedback(context, TrkBandPaint, nullptr, 0);
    return 1;
}

int16_t TrkBandDone(GRContext* context) {
    GRRect band{};
    // The band is taken off the screen before the host is told, so whatever the host draws in
    // reply does not mix with the XOR outline. bandMode travels as a plain number in the object
    // argument and must not be followed as a pointer.
    TrkUpdateFeedback(context, TrkBandPaint, &band, 0);
    GRNotifyView(context, TRK_NOTIFY_BAND_DONE, P(&band),
                 reinterpret_cast<GRObject*>(static_cast<GRParam>(context->view->options.bandMode)));
    return 1;
}

int16_t TrkBandEnd(GRContext* context) {
    GRRect band{};
    TrkUpdateFeedback(context, TrkBandPaint, &band, 0);
    GRParam result = P(&band);
    if (context->toolData) {
        auto proc = reinterpret_cast<GRParam (*)(GRContext*, GRRect*)>(context->toolData);
        // Cleared before the call, so the procedure runs once and may store a new toolData of its
        // own. Its result goes to the host in the object argument; without a procedure the address
        // of the local band goes instead, valid until this function returns.
        context->toolData = nullptr;
        result = proc(context, &band);
    }
    GRNotifyView(context, TRK_NOTIFY_CREATED, context->view->currentTool,
                 reinterpret_cast<GRObject*>(result));
    return 1;
}

void TrkFrameMarks(GRContext* context, const GRRect* rect, int style) {
    ViewContext* view = context->view;
    if (view->dc == nullptr || view->feedbackLine == nullptr)
        return;
    // The line attributes are shared with other feedback, so they are copied whole and put back
    // after drawing. Only the low four bits of the style change: 0x31 with style 0 becomes 0x39,
    // keeping the high bits.
    GRLineAttr kept = *view->feedbackLine;
    view->feedbackLine->width = static_cast<BYTE>(view->lineUnit);
    view->feedbackLine->style =
        static_cast<BYTE>((view->feedbackLine->style & 0xF0) | (style == 0 ? 9 : style & 0x0F));
    ViewBeginXor(view);
    // The gap is two device pixels expressed in logical units, plus half the line width, so the
    // frame stays clear of the object at any zoom.
    int32_t g = ViewDevToLogDist(view, 2) + view->lineUnit / 2;
    RoundRect(view->dc, rect->left - g, rect->top + g, rect->right + g + 2, rect->bottom - g, 0, 0);
    view->xorActive = false;
    *view->feedbackLine = kept;
}

void TrkHandleFrame(GRContext* context, const GRRect* rect) {
    ViewContext* view = context->view;
    if (view->dc == nullptr || view->feedbackLine == nullptr)
        return;
    GRLineAttr kept = *view->feedbackLine;
    view->feedbackLine->style = static_cast<BYTE>((view->feedbackLine->style & 0xF0) | 5);
    ViewBeginXor(view);
    // Grows the rectangle by one handle size on each side. As y points up, top gains hy and bottom
    // loses it.
    int32_t hx = view->handleLogSize.x, hy = view->handleLogSize.y;
    Rectangle(view->dc, rect->left - hx, rect->top + hy, rect->right + hx, rect->bottom - hy);
    view->xorActive = false;
    *view->feedbackLine = kept;
}

// Handles 1 to 8 run clockwise from the top left corner, and 9 moves all four edges. With an
// active grid the moving edges jump to the snapped points p1 and p2; otherwise d is added to them.
// Handle 3 with d (20, 10) turns top 100, right 100 into top 110, right 120. The opposite edges
// stay put.
int TrkResizeRect(GRContext* context, GRRect* rect, GRPoint d, GRPoint p1, GRPoint p2) {
    ViewContext* view = context->view;
    GRSnapToGrid(context, p1, &p1);
    GRSnapToGrid(context, p2, &p2);
    GRRect r = *rect;
    if (view->snapOn && view->gridSpacing.x != 0 && view->gridSpacing.y != 0) {
        switch (view->currentHandle) {
        case 1: r.left = p1.x; r.top = p1.y; break;
        case 2: r.top = p1.y; break;
        case 3: r.top = p1.y; r.right = p2.x; break;
        case 4: r.right = p2.x; break;
        case 5: r.bottom = p2.y; r.right = p2.x; break;
        case 6: r.bottom = p2.y; break;
        case 7: r.left = p1.x; r.bottom = p2.y; break;
        case 8: r.left = p1.x; break;
        case 9: r.left = p1.x; r.top = p1.y; r.right = p2.x; r.bottom = p2.y; break;
        default: break;
        }
    } else {
        switch (view->currentHandle) {
        case 1: r.left += d.x; r.top += d.y; break;
        case 2: r.top += d.y; break;
        case 3: r.top += d.y; r.right += d.x; break;
        case 4: r.right += d.x; break;
        case 5: r.bottom += d.y; r.right += d.x; break;
        case 6: r.bottom += d.y; break;
        case 7: r.left += d.x; r.bottom += d.y; break;
        case 8: r.left += d.x; break;
        // Opposite edges move in opposite directions, so the rectangle grows or shrinks about its
        // centre: d (5, 5) adds 10 to both the width and the height.
        case 9: r.left -= d.x; r.bottom -= d.y; r.top += d.y; r.right += d.x; break;
        default: break;
        }
    }
    // Refused, with *rect left untouched, only when it is turned over on both axes. A flip on one
    // axis is accepted, so callers can get left greater than right or bottom greater than top.
    if (r.right < r.left && r.top < r.bottom)
        return 0;
    *rect = r;
    return 1;
}

// Rotation.

GRParam GRRotateBy(GRContext* context, GRObject* object, GRPoint centre, double angle) {
    GRMarkChanged(context, object, 1);
    GRParam r = GRSendMsg(GRM_ROTATE, context, object, P(&centre), P(&angle));
    // A nonzero answer means the object has turned itself. With 0 the fallback below leaves its
    // shape as it is and carries the centre of its bounds around the rotation centre.
    if (r != 0)
        return r;
    GRRect b{};
    GRObjBounds(context, object, &b);
    // Widened to 64 bits, so adding two large coordinates cannot overflow before the halving.
    double cx = static_cast<double>((int64_t{b.left} + b.right) / 2),
           cy = static_cast<double>((int64_t{b.top} + b.bottom) / 2);
    double c = std::cos(angle), s = std::sin(angle);
    // Rounded: a quarter turn's cosine is not quite 0, and truncating would
    // leave the object a unit short of where the turned shapes go.
    auto nx = static_cast<int32_t>(std::lround(centre.x + (cx - centre.x) * c - (cy - centre.y) * s));
    // With centre (0, 0), an object centred on (10, 0) and a quarter turn, nx is 0 and ny is 10,
    // so the object moves by (-10, 10).
    auto ny = static_cast<int32_t>(std::lround(centre.y + (cy - centre.y) * c + (cx - centre.x) * s));
    return GRMove(object, nx - static_cast<int32_t>(cx), ny - static_cast<int32_t>(cy));
}

GRParam GRRotateCopy(GRContext* context, GRObject* ghost, GRPoint centre, double angle) {
    return GRSendMsg(GRM_ROTATEGHOST, context, ghost, P(&centre), P(&angle));
}

GRParam GRRotate(GRObject* object, GRPoint centre, double angle) {
    if (object == nullptr)
        return 0;
    return GRRotateBy(object->context, object, centre, angle);
}

// Acts while Shift is down and rounds to the nearest eighth of a turn, working on the size and
// restoring the sign: -50 degrees lies between 22.5 and 67.5 and becomes -45. A size beyond kPi
// passes through unrounded.
double TrkSnapAngle(double x) {
    if (!(GetKeyState(VK_SHIFT) & 0x8000))
        return x;
    double sign = x < 0 ? -1 : 1;
    double a = std::fabs(x);
    if (a <= kPi / 8)
        a = 0;
    else if (a <= 3 * kPi / 8)
        a = kPi / 4;
    else if (a <= 5 * kPi / 8)
        a = kPi / 2;
    else if (a <= 7 * kPi / 8)
        a = 3 * kPi / 4;
    else if (a <= kPi)
        a = kPi;
    return sign * a;
}

GRObject* TrkRotateSetup(GRContext* context) {
    ViewContext* view = context->view;
    GRObject* sel = context->activeSel;
    if (sel == nullptr)
        return nullptr;
    view->dragMode = 1;
    GRRect b{};
    GRObjBounds(context, sel, &b);
    int resizable = 0;
    for (GRObject* o = GRFrontSelected(context); o; o = GRNextSelected(o, 1))
        if (o->capability & GR_CAP_RESIZABLE)
            ++resizable;
    GRObject* ghost = nullptr;
    // With fewer than two resizable objects the selection itself is ghosted. Otherwise a temporary
    // object with the selection's bounds serves as the model; it is destroyed as soon as the ghost
    // exists, so it does not stay in the object list.
    if (resizable < 2) {
        ghost = GRMakeDragGhost(context, sel, GR_DRAG_RESIZE, nullptr);
    } else {
        ViewStyleBlock style{};
        ViewDefaultStyle(context, &style);
        GRObject* box = GRCreateObject(context, 2, P(&b), P(&style));
        if (box) {
            ghost = GRMakeDragGhost(context, box, GR_DRAG_RESIZE, nullptr);
            GRDestroyObject(context, &context->head, box);
        }
    }
    if (ghost == nullptr)
        return nullptr;
    // The pointer returned by GRMakeDragGhost serves as a success test; the drag itself works on
    // the view's own dragGroup.
    view->dragGroupCurrent = &view->dragGroup;
    ghost = view->dragGroupCurrent;
    view->rotateCentre = GRPoint{(b.left + b.right) >> 1, (b.top + b.bottom) >> 1};
    // The angle is measured from here, so the drag starts at zero wherever the user grabbed.
    view->pressPoint = view->mouseLog;
    return ghost;
}

int16_t TrkRotateStart(GRContext* context) {
    GRObject* ghost = TrkRotateSetup(context);
    if (ghost == nullptr)
        return 2;
    GRDrawDragGhost(context, context->view->dragGroupCurrent);
    GRNotifyView(context, TRK_NOTIFY_ROTATE_BEGAN, 0, context->activeSel);
    return 1;
}

int16_t TrkRotateStep(GRContext* context) {
    ViewContext* view = context->view;
    double angle = rotationAngle(view);
    if (g_angleRecorded && angle != g_lastAngle && view->dragGroupCurrent) {
        // XOR order: the ghost is drawn once to erase it, turned, and drawn again. Turning it
        // first would leave the old outline on screen. The angle passed is the whole turn since
        // the press, not the difference from the last step.
        GRDrawDragGhost(context, view->dragGroupCurrent);
        GRRotateCopy(context, view->dragGroupCurrent, view->rotateCentre, angle);
        GRDrawDragGhost(context, view->dragGroupCurrent);
        GRNotifyView(context, TRK_NOTIFY_ANGLE, wholeDegrees(angle), nullptr);
    }
    g_angleRecorded = true;
    g_lastAngle = angle;
    view->bandLast = view->mouseLog;
    return 1;
}

int16_t TrkRotateGhost(GRContext* context) {
    return TrkRedrawGhosts(context);
}

int16_t TrkRotateEnd(GRContext* context) {
    ViewContext* view = context->view;
    // The ghosts go before the object is altered, so their outlines are not left over the
    // repainted area.
    dropDragGroup(context);
    double angle = rotationAngle(view);
    if (context->activeSel) {
        LONG_PTR wait = beginWait(context);
        // A zero turn skips GRRotate, which would mark the object changed. The host is still told,
        // with an angle of 0.
        if (angle != 0)
            GRRotate(context->activeSel, view->rotateCentre, angle);
        TrkRotateResult result{angle, view->rotateCentre};
        GRNotifyView(context, TRK_NOTIFY_ROTATED, P(&result), context->activeSel);
        endWait(context, wait);
    }
    return 1;
}

int16_t TrkRotateCancel(GRContext* context) {
    // A zero parameter and a null object set a cancelled rotation apart from a finished one, which
    // carries a result and the selection.
    GRNotifyView(context, TRK_NOTIFY_ROTATED, 0, nullptr);
    dropDragGroup(context);
    GRNotifyView(context, TRK_NOTIFY_TOOL_ENDS, context->view->currentTool, nullptr);
    return 1;
}

// The resize tool.

GRParam GRNextHandle(GRContext* context, GRObject* object, WORD handle, int mode) {
    if (object == nullptr)
        return 0;
    return GRSendMsg(GRM_NEXTHANDLE, context, object, handle, mode);
}

GRParam GRGetPoints(GRObject* object, WORD kind, WORD index, void* out) {
    if (object == nullptr)
        return 0;
    // Kind fills the upper 16 bits and index the lower 16: kind 2 with index 5 is sent as
    // 0x00020005. GRSetPoints packs them the same way.
    return GRSendMsg(GRM_GETPOINTS, object->context, object,
                     static_cast<GRParam>((DWORD(kind) << 16) | index), P(out));
}

GRParam GRSetPoints(GRObject* object, WORD kind, WORD index, void* data) {
    if (object == nullptr)
        return 0;
    // Marked before the points are sent, while the object still has its old geometry.
    GRMarkChanged(object->context, object, 1);
    return GRSendMsg(25, object->context, object, static_cast<GRParam>((DWORD(kind) << 16) | index),
                     P(data));
}

void TrkKeepAspect(GRContext* context) {
    ViewContext* view = context->view;
    WORD h = view->currentHandle;
    // Only corner handles keep the aspect; edge handles follow the mouse freely.
    if (h != 1 && h != 3 && h != 5 && h != 7) {
        view->constrained = view->mouseLog;
        return;
    }
    int32_t dx = view->mouseLog.x - view->reference.x;
    int32_t dy = view->mouseLog.y - view->reference.y;
    if (dx == 0)
        dx = 1;
    if (dy == 0)
        dy = 1;
    // Compares the shape at the start with the one being dragged, and lets the side that grew more
    // in proportion lead. Starting from 200 by 100, a drag of 50 by 10 gives 2 against 5, so the
    // width leads and the height becomes 50 * 100 / 200 = 25. The divisions are sound because
    // TrkResizeBegin keeps both start sizes at 1 or more and dx and dy are never 0 here.
    double f = std::fabs(double(view->startWidth)) / std::fabs(double(view->startHeight));
    double g = std::fabs(double(dx)) / std::fabs(double(dy));
    // At handles 1 and 5 the corner lies on the falling diagonal from the reference, so dx and dy
    // have opposite signs. For handle 1, dx -50 gives -25, which is negated to place the corner 25
    // above the reference.
    bool negate = h == 1 || h == 5;
    if (f < g) {
        int32_t hh = dx * view->startHeight / view->startWidth;
        if (negate)
            hh = -hh;
        view->constrained = GRPoint{view->mouseLog.x, view->reference.y + hh};
    } else if (f > g) {
        int32_t hh = dy * view->startWidth / view->startHeight;
        if (negate)
            hh = -hh;
        view->constrained = GRPoint{view->reference.x + hh, view->mouseLog.y};
    }
}

int16_t TrkResizeBegin(GRContext* context) {
    ViewContext* view = context->view;
    if (context->activeSel == nullptr)
        return 2;
    GRObject* ghost = GRMakeDragGhost(context, context->activeSel, GR_DRAG_RESIZE, nullptr);
    if (ghost == nullptr) {
        GRNotifyView(context, TRK_NOTIFY_TOOL_ENDS, view->currentTool, nullptr);
        TrkEndTool(context);
        return 2;
    }
    view->dragGroupCurrent = &view->dragGroup;
    GRDrawDragGhost(context, view->dragGroupCurrent);
    GRRect b{};
    GRGetGeomBounds(context, context->activeSel, &b);
    GRPoint h{};
    if (view->pointEditing)
        GRHandlePosMsg(context, view->lastHit, view->currentHandle, &h);
    else
        SelHandlePos(view->currentHandle, &b, &h);
    // All positions start at the handle itself, not where the mouse pressed, so the first offset
    // is zero and the object does not jump by the distance between the two.
    view->constrained = h;
    view->mouseLog = h;
    view->bandLast = h;
    view->pressPoint = h;
    view->startWidth = std::max(1, b.right - b.left);
    view->startHeight = std::max(1, b.top - b.bottom);
    WORD hd = view->currentHandle;
    // The reference is the corner opposite the handle, which stays fixed in TrkKeepAspect: the
    // bottom right handle 5 refers to the top left, handle 1 to the bottom right.
    view->reference.x = (hd == 3 || hd == 5) ? b.left : b.right;
    view->reference.y = (hd == 5 || hd == 7) ? b.top : b.bottom;
    view->dragAnchor = h;
    return 1;
}

int16_t TrkResizeStep(GRContext* context) {
    ViewContext* view = context->view;
    if (view->shiftDown && !view->pointEditing)
        TrkKeepAspect(context);
    if (view->constrained.x == view->bandLast.x && view->constrained.y == view->bandLast.y)
        return 1;
    if (view->dragGroupCurrent == nullptr || context->activeSel == nullptr)
        return 1;
    // Offset and bounds are both taken from the start of the drag: the real object is unchanged
    // until TrkResizeEnd. Each step thus computes the ghost afresh, and rounding does not build
    // up.
    GRPoint offset{view->constrained.x - view->pressPoint.x,
                   view->constrained.y - view->pressPoint.y};
    GRDrawDragGhost(context, view->dragGroupCurrent);
    GRRect b{};
    GRObjBounds(context, context->activeSel, &b);
    GRResizeTo(context, view->dragGroupCurrent, &b, offset);
    GRDrawDragGhost(context, view->dragGroupCurrent);
    GRNotifyView(context, TRK_NOTIFY_RESIZE_STEP, TrkCurrentRowState(view) == 6 ? 1 : 0,
                 view->dragGroupCurrent);
    view->bandLast = view->constrained;
    return 1;
}

int16_t TrkResizeEnd(GRContext* context) {
    ViewContext* view = context->view;
    dropDragGroup(context);
    if (context->activeSel) {
        LONG_PTR wait = beginWait(context);
        if (view->shiftDown && !view->pointEditing)
            TrkKeepAspect(context);
        TrkResizeResult r{};
        r.handle = view->currentHandle;
        r.dx = view->constrained.x - view->pressPoint.x;
        r.dy = view->constrained.y - view->pressPoint.y;
        GRObject* sel = context->activeSel;
        if (view->dragMode == 1 || (view->dragMode == 3 && !view->pointEditing)) {
            GRRect b{};
            GRObjBounds(context, sel, &b);
            GRPoint offset{r.dx, r.dy}, anchor{}, moving{}, dragged{};
            // The offset goes in by address and is read back into dx and dy, so the commit uses
            // whatever TrkHandleAnchor leaves there. The target is then built from these values,
            // which is why it comes after this call.
            TrkHandleAnchor(context, &b, &offset, &anchor, &moving, &dragged);
            r.dx = offset.x;
            r.dy = offset.y;
            r.origin = anchor;
            r.reference = view->pressPoint;
            r.target = GRPoint{view->pressPoint.x + r.dx, view->pressPoint.y + r.dy};
            if (view->dragMode == 1) {
                // A click without movement does not scale the object, though the host still gets
                // TRK_NOTIFY_RESIZED with zero distances.
                if (r.dx != 0 || r.dy != 0)
                    GRScale(sel, r.origin, r.reference, r.target, view->shiftDown ? 1 : 0);
            } else {
                GRDragHandleOf(sel, view->currentHandle, r.dx, r.dy);
            }
        } else if (view->dragMode == 2) {
            // The handle belongs to the object that was hit, which need not be the active
            // selection.
            GRDragHandleOf(view->lastHit, view->currentHandle, r.dx, r.dy);
        } else if (view->dragMode == 3) {
            r.reference = view->pressPoint;
            r.target = GRPoint{view->pressPoint.x + r.dx, view->pressPoint.y + r.dy};
            GRDragHandleOf(sel, view->currentHandle, r.dx, r.dy);
        }
        GRNotifyView(context, TRK_NOTIFY_RESIZED, P(&r), sel);
        endWait(context, wait);
    }
    if (view->markerShown)
        ViewHideMarker(context, view->markerKind, view->markerPoint);
    context->consumed = true;
    view->dragGroupCurrent = nullptr;
    return 1;
}

int16_t TrkResizeCancel(GRContext* context) {
    ViewContext* view = context->view;
    WORD tool = view->currentTool;
    view->currentTool = TRK_NOTIFY_TOOL_ENDS; // a cancelled point drag tells by this value
    dropDragGroup(context);
    // Put back before the host is told, since the swapped value is meant for the ghost removal
    // alone.
    view->currentTool = tool;
    if (view->markerShown)
        ViewHideMarker(context, view->markerKind, view->markerPoint);
    GRNotifyView(context, TRK_NOTIFY_TOOL_ENDS, tool, nullptr);
    return 1;
}

int16_t TrkResizeRedraw(GRContext* context) {
    return TrkRedrawGhosts(context);
}

int16_t TrkKeySelectHandle(GRContext* context) {
    ViewContext* view = context->view;
    // Point editing works on the object that was hit; otherwise a lone object is addressed
    // directly and several through the active selection.
    GRObject* target = view->pointEditing          ? view->lastHit
                       : GRSelCount(context) <= 1 ? GRFrontSelected(context)
                                                  : context->activeSel;
    if (target == nullptr)
        return 2;
    GRObject* front = GRFrontSelected(context);
    // Asks for the first handle by starting from 0. A curve in point editing skips this and keeps
    // the handle already current. An answer of 0 means there is no handle to use, and the function
    // gives up.
    if (!(view->pointEditing && front && front->classId == GR_CLASS_CURVE)) {
        view->handleStepMode = 1;
        view->currentHandle = static_cast<WORD>(GRNextHandle(context, target, 0, 1));
    }
    if (view->currentHandle == 0)
        return 2;
    if (GRNotifyView(context, TRK_NOTIFY_MAY_RESIZE, 1, view->lastHit) == 0)
        return 2;
    GRPoint h{};
    GRHandlePosMsg(context, target, view->currentHandle, &h);
    view->constrained = h;
    ViewShowMarker(context, 1, h);
    view->mouseLog = h;
    view->bandLast = h;
    view->pressPoint = h;
    return 1;
}

int16_t TrkNextHandle(GRContext* context) {
    ViewContext* view = context->view;
    GRObject* target = view->dragGroupCurrent
                           ? static_cast<GRObject*>(view->dragGroupCurrent->instance)
                           : nullptr;
    if (target == nullptr)
        target = view->dragGroupCurrent;
    if (target == nullptr)
        return 2;
    // Steps on from the current handle, in the mode TrkKeySelectHandle set. The ghost's instance
    // is asked if it has one, otherwise the ghost itself.
    view->currentHandle =
        static_cast<WORD>(GRNextHandle(context, target, view->currentHandle, view->handleStepMode));
    GRPoint h{};
    GRHandlePosMsg(context, target, view->currentHandle, &h);
    view->constrained = h;
    view->mouseLog = h;
    view->bandLast = h;
    view->pressPoint = h;
    view->reference = h;
    ViewMoveMarker(context, h);
    return 1;
}

// The tables.

namespace {

// Pointer (1): a press asks the host which tool takes over past the drag
// threshold; the same move then goes on to that tool.
const TrkStateRow kPointerTable[] = {
    {513, 3, 7, TrkSelectDown, 0, 0, 0},
    {7, 3, 5, nullptr, 0, 0, 0},
    {16, 3, 5, nullptr, 0, 0, 0},
    {11, 7, 7, TrkDragThreshold, 0, TRK_ROW_REDISPATCH, 0},
    {514, 7, 5, nullptr, 0, 0, 0},
    {6, 7, 5, nullptr, 0, 0, 0},
    {7, 7, 5, nullptr, 0, 0, 0},
    {16, 7, 5, nullptr, 0, 0, 0},
    {0, 0, 0, nullptr, 0, 0, 0},
};

int16_t bandBegin(GRContext* context) {
    ViewContext* view = context->view;
    // Set before painting, because the painter reads it. Nothing is on screen yet, so a single
    // pass draws the band.
    view->bandLast = view->mouseLog;
    TrkUpdateFeedback(context, TrkBandPaint, nullptr, 0);
    return 1;
}

int16_t bandCancel(GRContext* context) {
    // Erased before the host hears that the tool ends; no TRK_NOTIFY_BAND_DONE is sent, so the
    // band selects nothing.
    TrkBandErase(context);
    GRNotifyView(context, TRK_NOTIFY_TOOL_ENDS, context->view->currentTool, nullptr);
    return 1;
}

// Band (2): the rubber band from the press point.
const TrkStateRow kBandTable[] = {
    {11, 3, 7, bandBegin, 0, 0, 0},
    {7, 3, 5, nullptr, 0, 0, 0},
    {16, 3, 5, nullptr, 0, 0, 0},
    {514, 3, 5, nullptr, 0, 0, 0},
    {11, 7, 7, TrkBandFollow, 0, 0, 0},
    {514, 7, 5, TrkBandDone, 0, 0, 0},
    {6, 7, 5, TrkBandDone, 0, 0, 0},
    {7, 7, 5, bandCancel, 0, 0, 0},
    {2, 7, 7, TrkBandErase, 0, 0, 0},
    {16, 7, 5, bandCancel, 0, 0, 0},
    {0, 0, 0, nullptr, 0, 0, 0},
};

constexpr int16_t M2 = 2;
constexpr uint16_t F1 = TRK_ROW_REDISPATCH;
constexpr uint16_t F4 = TRK_ROW_REPLAY;

// State 9 is for choosing a handle: TrkKeySelectHandle enters it and TrkNextHandle stays in it.
// State 6 follows steps begun from 3 or 9, and state 7 is the drag begun by TrkResizeBegin.
// Leaving 9 other than through a step cancels, while 6 and 7 commit on every ending except 7,
// their one cancel row. TrkResizeStep tells the host whether the state is 6, so renumbering it
// means changing that test too.
const TrkStateRow kResizeTable[] = {
    {1, 3, 3, TrkResizeBegin, 0, F4, M2},
    {514, 3, 5, TrkResizeCancel, 0, 0, M2},
    {11, 3, 7, TrkResizeBegin, 0, 0, M2},
    {8, 3, 9, TrkKeySelectHandle, 1, 0, M2},
    {6, 3, 5, TrkResizeCancel, 0, 0, M2},
    {7, 3, 5, TrkResizeCancel, 0, 0, M2},
    {4, 3, 6, TrkResizeStep, 1, F4, M2},
    {2, 3, 3, TrkResizeRedraw, 1, 0, M2},
    {16, 3, 5, TrkResizeCancel, 0, 0, M2},
    {8, 9, 9, TrkNextHandle, 1, 0, M2},
    {4, 9, 6, TrkResizeStep, 1, F4, M2},
    {7, 9, 5, TrkResizeCancel, 0, 0, M2},
    {10, 9, 5, TrkResizeCancel, 0, 0, M2},
    {9, 9, 5, TrkResizeCancel, 0, 0, M2},
    {6, 9, 5, TrkResizeCancel, 0, 0, M2},
    {513, 9, 5, TrkResizeCancel, 0, F1, M2},
    {516, 9, 5, TrkResizeCancel, 0, F1, M2},
    {2, 9, 9, TrkResizeRedraw, 1, 0, M2},
    {16, 9, 5, TrkResizeCancel, 0, 0, M2},
    {11, 7, 7, TrkResizeStep, 0, 0, M2},
    {15, 7, 7, TrkResizeStep, 0, 0, M2},
    {514, 7, 5, TrkResizeEnd, 0, 0, M2},
    {6, 7, 5, TrkResizeEnd, 0, 0, M2},
    {7, 7, 5, TrkResizeCancel, 0, 0, M2},
    {10, 7, 5, TrkResizeEnd, 0, 0, M2},
    {9, 7, 5, TrkResizeEnd, 0, 0, M2},
    {2, 7, 7, TrkResizeRedraw, 0, 0, M2},
    {16, 7, 5, TrkResizeEnd, 0, 0, M2},
    {4, 6, 6, TrkResizeStep, 1, 0, M2},
    {15, 6, 6, TrkResizeStep, 1, 0, M2},
    {6, 6, 5, TrkResizeEnd, 1, 0, M2},
    {7, 6, 5, TrkResizeCancel, 1, 0, M2},
    {10, 6, 5, TrkResizeEnd, 1, 0, M2},
    {9, 6, 5, TrkResizeEnd, 1, 0, M2},
    {513, 6, 5, TrkResizeEnd, 1, F1, M2},
    {516, 6, 5, TrkResizeEnd, 1, F1, M2},
    {2, 6, 6, TrkResizeRedraw, 1, 0, M2},
    {16, 6, 5, TrkResizeEnd, 1, 0, M2},
    {0, 0, 0, nullptr, 0, 0, 0},
};

// Rotate (10): a press or the move that switched to it starts the drag.
const TrkStateRow kRotateTable[] = {
    {513, 3, 7, TrkRotateStart, 0, 0, 0},
    {11, 3, 7, TrkRotateStart, 0, 0, 0},
    {7, 3, 5, nullptr, 0, 0, 0},
    {16, 3, 5, nullptr, 0, 0, 0},
    {11, 7, 7, TrkRotateStep, 0, 0, 0},
    {15, 7, 7, TrkRotateStep, 0, 0, 0},
    {514, 7, 5, TrkRotateEnd, 0, 0, 0},
    {6, 7, 5, TrkRotateEnd, 0, 0, 0},
    {7, 7, 5, TrkRotateCancel, 0, 0, 0},
    {2, 7, 7, TrkRotateGhost, 0, 0, 0},
    {16, 7, 5, TrkRotateCancel, 0, 0, 0},
    {0, 0, 0, nullptr, 0, 0, 0},
};

} // namespace

// The tables are constants with static lifetime, so the pointers handed over stay valid for as
// long as the program runs. Each ends with an all-zero row, which has to stay last.
void TrkRegisterSelectionTools() {
    TrkRegisterTool(TRK_TOOL_POINTER, kPointerTable, 0, 0);
    TrkRegisterTool(TRK_TOOL_BAND, kBandTable, 0, 0);
    TrkRegisterTool(TRK_TOOL_RESIZE, kResizeTable, 0, 0);
    TrkRegisterTool(TRK_TOOL_ROTATE, kRotateTable, 0, 0);
}
