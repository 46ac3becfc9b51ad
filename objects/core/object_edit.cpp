// Moving, shaping and marking objects. Every move honours the movable
// capability bit: an object that may not move does not move in any
// direction. Objects with connector links (property 22) tell their property
// handlers of every change of geometry so that attached connectors follow.
#include "objects/core/object_edit.h"

#include "objects/core/object_api.h"
#include "objects/core/object_core.h"
#include "objects/core/object_lists.h"
#include "objects/core/property_lists.h"
#include "objects/core/view_context.h"
#include "objects/core/view_device.h"
#include "objects/core/view_drawing.h"

#include <cstdint>
#include <limits>

namespace {

// Changes an object's geometry, drags its ghosts, tests it for hits and shows its selection marks,
// leaving the real work to the class through messages. The moving, scaling and handle-dragging
// calls check a capability bit, mark the object changed, message the class and then pass the same
// data to the property handlers if the object has links. Points and rectangles travel as addresses
// of locals, so a receiver must not keep them. Marks are state bits paired with inverting drawing,
// so bit and screen have to change together. Much of the state between calls, such as the current
// handle and the last hit, lives in the view.
template <class T> GRParam P(T* pointer) {
    return reinterpret_cast<GRParam>(pointer);
}

// Keeps value + delta inside the signed 32-bit range.
int32_t clampDelta(int32_t value, int32_t delta) {
    constexpr int64_t hi = std::numeric_limits<int32_t>::max();
    constexpr int64_t lo = std::numeric_limits<int32_t>::min();
    // The sum is taken in 64 bits so it cannot overflow. For value 2147483640 and delta 10 it
    // passes the maximum, and the answer is the 7 that still fits.
    int64_t moved = int64_t{value} + delta;
    if (moved > hi)
        return static_cast<int32_t>(hi - value);
    if (moved < lo)
        return static_cast<int32_t>(lo - value);
    return delta;
}

bool hasLinks(const GRObject* object) {
    return GRPropHas(object, GR_PROP_CONNECTOR_LINKS) != 0;
}

ViewContext* viewOf(const GRContext* context) {
    return context ? context->view : nullptr;
}

} // namespace

GRParam GRMoveBy(GRContext* context, GRObject* object, GRPoint offset) {
    GRRect b;
    GRObjBounds(context, object, &b);
    // Both edges on an axis are clamped in turn. The second clamp can only bring the offset nearer
    // to zero, so the first edge stays in range and the object keeps its size.
    offset.x = clampDelta(b.left, offset.x);
    offset.x = clampDelta(b.right, offset.x);
    offset.y = clampDelta(b.top, offset.y);
    offset.y = clampDelta(b.bottom, offset.y);
    if ((offset.x != 0 || offset.y != 0) && (object->capability & GR_CAP_MOVABLE)) {
        GRSetChanged(context, object, 1);
        GRSendMsg(GRM_MOVE, context, object, P(&offset), 0);
    }
    // The class has handled the move before the links are told, so a handler that asks for the
    // bounds sees the new place. The returned value comes from the handlers, or is 0 without
    // links; it does not say whether the object moved.
    if (hasLinks(object))
        return GRPropSend(GRM_MOVE, context, object, P(&offset), 0);
    return 0;
}

GRParam GRMove(GRObject* object, int32_t dx, int32_t dy) {
    if (object == nullptr)
        return 0;
    return GRMoveBy(object->context, object, GRPoint{dx, dy});
}

GRParam GRScaleBy(GRContext* context, GRObject* object, GRPoint origin, GRPoint reference,
                  GRPoint target) {
    if (!(object->capability & GR_CAP_RESIZABLE))
        return 0;
    // The class and the property handlers both read the points in this order: origin, reference,
    // target.
    GRPoint points[3] = {origin, reference, target};
    GRSetChanged(context, object, 1);
    GRSendMsg(GRM_SCALE, context, object, P(points), 0);
    if (hasLinks(object))
        return GRPropSend(GRM_SCALE, context, object, P(points), 0);
    return 0;
}

GRParam GRScale(GRObject* object, GRPoint origin, GRPoint reference, GRPoint target, int flag) {
    if (object == nullptr)
        return 0;
    ViewContext* view = viewOf(object->context);
    // The flag stands in for the Shift key during this one scaling. The view's real key state is
    // put back afterwards, so a later operation does not inherit it.
    bool saved = view ? view->shiftDown : false;
    if (view)
        view->shiftDown = flag != 0;
    GRParam answer = GRScaleBy(object->context, object, origin, reference, target);
    if (view)
        view->shiftDown = saved;
    return answer;
}

GRParam GRFlip(GRContext* context, GRObject* object, GRPoint point, int horizontal) {
    GRSetChanged(context, object, 1);
    GRParam answer = GRSendMsg(GRM_FLIP, context, object, P(&point), horizontal);
    // A nonzero answer means the class has mirrored itself and nothing is left to do.
    if (answer != 0)
        return answer;
    // The class cannot mirror itself: move it to its mirrored place.
    GRRect b;
    GRObjBounds(context, object, &b);
    if (horizontal) {
        int64_t centre = (int64_t{b.left} + b.right) / 2;
        // Moving by twice the distance from centre to axis puts the centre on the other side. For
        // left 10, right 30 and point.x 50 the centre is 20 and the move is 60, giving 70 to 90
        // around centre 80. Going through GRMove keeps the movable check and the links.
        return GRMove(object, static_cast<int32_t>(2 * (point.x - centre)), 0);
    }
    int64_t centre = (int64_t{b.top} + b.bottom) / 2;
    return GRMove(object, 0, static_cast<int32_t>(2 * (point.y - centre)));
}

GRParam GRFlipOf(GRObject* object, GRPoint point, int horizontal) {
    return object ? GRFlip(object->context, object, point, horizontal) : 0;
}

// The context argument is ignored; the object's own context is used.
GRParam GRAlignToIn(GRContext*, GRObject* object, BYTE flags, const GRRect* target) {
    return GRAlignTo(object, flags, target);
}

GRParam GRAlignTo(GRObject* object, BYTE flags, const GRRect* target) {
    if (object == nullptr)
        return 0;
    GRSetChanged(object->context, object, 1);
    return GRObjSendMsg(GRM_ALIGN, object, flags, P(target));
}

GRParam GRDragHandle(GRContext* context, GRObject* object, GRPoint offset) {
    ViewContext* view = viewOf(context);
    // Handle 0 means that no handle is held, so there is nothing to drag. The message carries only
    // the offset; the handle itself is found in view->currentHandle.
    if (!(object->capability & GR_CAP_RESIZABLE) || view == nullptr || view->currentHandle == 0)
        return 0;
    GRSetChanged(context, object, 1);
    GRParam answer = GRSendMsg(GRM_DRAGHANDLE, context, object, P(&offset), 0);
    if (hasLinks(object))
        GRPropSend(GRM_DRAGHANDLE, context, object, P(&offset), 0);
    return answer;
}

GRParam GRDragHandleOf(GRObject* object, WORD handle, int32_t dx, int32_t dy) {
    if (object == nullptr || viewOf(object->context) == nullptr)
        return 0;
    // GRDragHandle takes the handle from the view, so it has to be stored there first.
    object->context->view->currentHandle = handle;
    return GRDragHandle(object->context, object, GRPoint{dx, dy});
}

GRParam GRResizeTo(GRContext* context, GRObject* object, const GRRect* rect, GRPoint offset) {
    GRSetChanged(context, object, 1);
    return GRSendMsg(GRM_FITRECT, context, object, P(rect), P(&offset));
}

GRParam GRHandlePosMsg(GRContext* context, GRObject* object, int handle, GRPoint* out) {
    return GRSendMsg(GRM_HANDLEPOS, context, object, handle, P(out));
}

// Drag ghosts.

GRObject* GRMakeDragGhost(GRContext* context, GRObject* object, BYTE kind, void* out) {
    // The kind is a mask of capability bits, and one bit in common with the object is enough. It
    // is also passed on so the class knows which sort of ghost is wanted.
    if ((object->capability & kind) == 0)
        return nullptr;
    return reinterpret_cast<GRObject*>(GRSendMsg(GRM_MAKEGHOST, context, object, kind, P(out)));
}

GRParam GRDrawDragGhost(GRContext* context, GRObject* object) {
    ViewContext* view = viewOf(context);
    // XOR mode must be on before the class draws and off again afterwards, or later drawing would
    // still be treated as XOR. Without a view the message is sent all the same.
    if (view)
        ViewBeginXor(view);
    GRParam answer = GRSendMsg(GRM_DRAWGHOST, context, object, 0, 0);
    if (view)
        view->xorActive = false;
    return answer;
}

GRParam GRMoveGhost(GRContext* context, GRObject* object, GRPoint offset) {
    GRSetChanged(context, object, 1);
    return GRSendMsg(GRM_MOVEGHOST, context, object, P(&offset), 0);
}

void GRFreeDragGhost(GRContext* context, GRObject* ghost) {
    ViewContext* view = viewOf(context);
    if (ghost == nullptr || view == nullptr)
        return;
    GRObject& group = view->dragGroup;
    // The list head is the group's instance pointer, as GRNewDragObject set it up. Taking its
    // address lets GRListRemove update the head when the first ghost goes.
    auto* head = reinterpret_cast<GRObject**>(&group.instance);
    // Passing the group itself frees every listed ghost; the group stays, being part of the view.
    // A single ghost is unlinked before GRM_FREE, while its links can still be read.
    if (ghost != &group) {
        // One ghost: the others stay listed.
        GRListRemove(head, ghost);
        GRSendMsg(GRM_FREE, context, ghost, 0, 0);
        return;
    }
    for (GRObject* g = *head; g;) {
        // The next pointer is saved first because GRM_FREE may release g.
        GRObject* following = g->next;
        GRSendMsg(GRM_FREE, context, g, 0, 0);
        g = following;
    }
    *head = nullptr;
}

GRObject* GRDragGroupLast(GRContext* context) {
    ViewContext* view = viewOf(context);
    if (view == nullptr)
        return nullptr;
    // New ghosts are put in front, so the last one is the oldest. An empty list gives null.
    auto* g = static_cast<GRObject*>(view->dragGroup.instance);
    while (g && g->next)
        g = g->next;
    return g;
}

// Hit test.

GRParam GRHitTest(GRContext* context, GRObject* object, const GRRect* pick, int handlesOnly) {
    const GRObject* judged = object;
    // For a group-like object the frontmost selected object decides whether it can be hit, but the
    // hit test message still goes to the object itself.
    if (GRIsGroupLike(context, object))
        judged = GRFrontSelected(context);
    if (judged == nullptr || !(judged->capability & GR_CAP_SELECTABLE))
        return 0;
    ViewContext* view = viewOf(context);
    // Recorded before the test, so lastHit names the last object tried, even on a miss. An object
    // that is not selectable leaves both lastHit and hitResult unchanged.
    if (view)
        view->lastHit = object;
    GRParam answer = GRSendMsg(GRM_HITTEST, context, object, P(pick), handlesOnly);
    if (view == nullptr)
        return answer;
    switch (answer) {
    case 0:
        view->hitResult = GR_HIT_NONE;
        break;
    case -1:
        view->hitResult = GR_HIT_INSIDE;
        break;
    case -2:
    case -3:
    case -4:
        view->hitResult = static_cast<BYTE>(2 - answer); // 4, 5, 6
        break;
    default:
        if (answer > 0)
            view->hitResult = view->currentHandle
                                  ? GR_HIT_TOOL_HANDLE
                                  : static_cast<BYTE>(GR_HIT_PART | ((answer & 0x0F) << 3));
        break;
    }
    return answer;
}

// Selection marks.

void SelDrawFrame(GRContext* context, const GRRect* rect) {
    HDC dc = ViewGetDC(viewOf(context));
    if (dc == nullptr)
        return;
    // R2_NOT inverts the pixels whatever the pen colour, so a second identical call restores them.
    // The null brush keeps the inside untouched.
    int rop = SetROP2(dc, R2_NOT);
    HGDIOBJ brush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    HGDIOBJ pen = SelectObject(dc, GetStockObject(BLACK_PEN));
    Rectangle(dc, rect->left, rect->top, rect->right, rect->bottom);
    SelectObject(dc, pen);
    SelectObject(dc, brush);
    SetROP2(dc, rop);
}

namespace {

// Handles and Frame have their bits in state, Highlight in state2; the helpers below hide that
// difference.
enum class Mark { Handles, Frame, Highlight };

bool shows(const GRObject* o, Mark m) {
    switch (m) {
    case Mark::Handles:
        return o->state & GR_STATE_HANDLES;
    case Mark::Frame:
        return o->state & GR_STATE_FRAME;
    default:
        return o->state2 & GR_STATE2_HIGHLIGHT;
    }
}

// Changes only the bit and draws nothing; the caller has to bring the screen into step.
void setShown(GRObject* o, Mark m, bool on) {
    BYTE* byte = m == Mark::Highlight ? &o->state2 : &o->state;
    BYTE bit = m == Mark::Handles ? GR_STATE_HANDLES
               : m == Mark::Frame ? GR_STATE_FRAME
                                  : GR_STATE2_HIGHLIGHT;
    if (on)
        *byte |= bit;
    else
        *byte &= static_cast<BYTE>(~bit);
}

bool asked(WORD kinds, Mark m) {
    switch (m) {
    case Mark::Handles:
        return kinds & GR_MARK_HANDLES;
    case Mark::Frame:
        return kinds & GR_MARK_FRAME;
    default:
        return kinds & GR_MARK_HIGHLIGHT;
    }
}

// SelShowMarks and SelHideMarks stop at the first mark they handle, so this order is also their
// priority.
constexpr Mark kMarkOrder[] = {Mark::Handles, Mark::Frame, Mark::Highlight};

// The object's handle style (attribute 44), which the highlight outline
// takes as its line style; 0 when the object has none.
int handleStyle(GRObject* object) {
    int32_t style = 0;
    return GRGetAttr(object, 44, &style) ? style : 0;
}

} // namespace

void SelShowMarks(GRContext* context, GRObject* object, WORD kinds) {
    bool group = GRIsGroupLike(context, object);
    for (Mark m : kMarkOrder) {
        // Marks already shown are skipped, since inverting them again would erase them. A group's
        // handles are the exception and are sent every time. With handles and frame asked for on a
        // plain unmarked object, the first call shows the handles and the second the frame.
        if (!asked(kinds, m) || (shows(object, m) && !(group && m == Mark::Handles)))
            continue;
        setShown(object, m, true);
        GRRect b;
        GRObjBounds(context, object, &b);
        if (m == Mark::Handles)
            GRSendMsg(GRM_SHOWHANDLES, context, object, P(&b), 0);
        else if (m == Mark::Frame)
            SelDrawFrame(context, &b);
        else
            SelDrawHighlight(context, &b, handleStyle(object));
        return;
    }
}

void SelHideMarks(GRContext* context, GRObject* object, WORD kinds) {
    bool group = GRIsGroupLike(context, object);
    for (Mark m : kMarkOrder) {
        // A mark that is not shown is skipped, because inverting it would draw it. As above, one
        // call hides one mark, and a group's handles are always sent.
        if (!asked(kinds, m) || (!shows(object, m) && !(group && m == Mark::Handles)))
            continue;
        setShown(object, m, false);
        GRRect b;
        // Bounds and style are read afresh, so the erasing matches only if neither has changed
        // since the mark was drawn. Hide marks before moving or restyling the object.
        GRObjBounds(context, object, &b);
        // XOR: drawing the frame or the outline again erases it.
        if (m == Mark::Handles)
            GRSendMsg(GRM_HIDEHANDLES, context, object, P(&b), 0);
        else if (m == Mark::Frame)
            SelDrawFrame(context, &b);
        else
            SelDrawHighlight(context, &b, handleStyle(object));
        return;
    }
}

// Unlike SelShowMarks, this sets every kind asked for in one call and draws no frame or highlight
// itself. Only handles cause a message to the class.
void SelSetMarks(GRContext* context, GRObject* object, WORD kinds) {
    for (Mark m : kMarkOrder) {
        if (!asked(kinds, m))
            continue;
        setShown(object, m, true);
        if (m == Mark::Handles)
            GRSendMsg(GRM_MARKHANDLES, context, object, 0, 0);
    }
}

// Drops the bits without erasing anything, for use when the marks are no longer on screen.
void SelClearMarks(GRContext*, GRObject* object, WORD kinds) {
    for (Mark m : kMarkOrder)
        if (asked(kinds, m))
            setShown(object, m, false);
}

void SelSaveMarks(GRContext* context, GRObject* object, int clear) {
    constexpr BYTE saved =
        GR_STATE2_SAVED_HANDLES | GR_STATE2_SAVED_FRAME | GR_STATE2_SAVED_HIGHLIGHT;
    // Old saved bits are dropped first, so each save replaces the one before. Saving twice with
    // clear set loses the marks: the second pass finds the live bits off and records none.
    object->state2 &= static_cast<BYTE>(~saved);
    if (shows(object, Mark::Handles))
        object->state2 |= GR_STATE2_SAVED_HANDLES;
    if (shows(object, Mark::Frame))
        object->state2 |= GR_STATE2_SAVED_FRAME;
    if (shows(object, Mark::Highlight))
        object->state2 |= GR_STATE2_SAVED_HIGHLIGHT;
    if (clear)
        for (Mark m : kMarkOrder)
            setShown(object, m, false);
    for (GRObject* child = GRGroupChildren(object); child; child = child->next)
        SelSaveMarks(context, child, clear);
}

void SelReshowMarks(GRContext* context, GRObject* object, GRParam) {
    BYTE saved = object->state2;
    // Each kind gets its own SelShowMarks call because that function stops after one mark. It
    // skips a frame or highlight whose live bit is still on, so they are redrawn only if
    // SelSaveMarks was called with clear set.
    if (saved & GR_STATE2_SAVED_HANDLES) {
        SelShowMarks(context, object, GR_MARK_HANDLES);
        // A group's children show their marks inside its handles.
        for (GRObject* child = GRGroupChildren(object); child; child = child->next)
            SelReshowMarks(context, child, 0);
    }
    if (saved & GR_STATE2_SAVED_FRAME)
        SelShowMarks(context, object, GR_MARK_FRAME);
    if (saved & GR_STATE2_SAVED_HIGHLIGHT)
        SelShowMarks(context, object, GR_MARK_HIGHLIGHT);
    object->state2 &= static_cast<BYTE>(
        ~(GR_STATE2_SAVED_HANDLES | GR_STATE2_SAVED_FRAME | GR_STATE2_SAVED_HIGHLIGHT));
}
