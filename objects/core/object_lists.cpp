// Sibling lists, the selected-object walk, GRApply, and changes with the
// cached bounds.
//
// Lists are doubly linked: head = front-most, next toward the back. The
// selection group's members are the selected objects of its context; the
// drag group's members are the ghosts whose list its instance field heads.
// GRApply takes the next member before it calls the procedure, so a
// procedure may unlink or destroy the member it is given.
#include "objects/core/object_lists.h"

#include "objects/core/object_core.h"
#include "objects/core/property_lists.h"

#include <limits>

// Maintains the list of a context's objects and two things that hang on it: which objects are
// selected and whether their stored bounds still hold. Selection is a state bit, so the selected
// objects are found by walking the list, while the group's instance field holds the front-most one
// and must be renewed after a bit changes. GRSetChanged hands an object or a group to GRApply,
// which marks each member as needing repaint and stale; GRRefreshBounds later fetches new bounds
// and clears both marks. Restacking unlinks, links again and then reports the change.
void GRLinkFront(GRContext* context, GRObject* object) {
    GRObject* head = context->head;
    object->prev = nullptr;
    object->next = head;
    if (head)
        head->prev = object;
    context->head = object;
}

void GRInsertObject(GRContext* context, GRObject* object) {
    GRLinkFront(context, object);
}

// An object without a prev moves the head only if it is the head, so calling this on an object
// already cleared by GRRemoveObject changes nothing.
void GRListRemove(GRObject** head, GRObject* object) {
    if (object->prev)
        object->prev->next = object->next;
    else if (*head == object)
        *head = object->next;
    if (object->next)
        object->next->prev = object->prev;
}

void GRUnlinkObject(GRObject** head, GRObject* object) {
    GRListRemove(head, object);
}

void GRRemoveObject(GRContext* context, GRObject* object) {
    GRListRemove(&context->head, object);
    object->next = nullptr;
    object->prev = nullptr;
}

GRObject* GRFrontObject(const GRContext* context) {
    return context ? context->head : nullptr;
}

GRObject* GRBackObject(const GRContext* context) {
    GRObject* o = GRFrontObject(context);
    while (o && o->next)
        o = o->next;
    return o;
}

namespace {

GRObject* frontSelected(const GRContext* context) {
    for (GRObject* o = context->head; o; o = o->next)
        if (o->state & GR_STATE_SELECTED)
            return o;
    return nullptr;
}

bool isDragGroup(const GRContext* context, const GRObject* object) {
    return context && context->view && object == &context->view->dragGroup;
}

} // namespace

int GRSelCount(const GRContext* context) {
    if (context == nullptr || context->activeSel == nullptr)
        return 0;
    int n = 0;
    for (GRObject* o = context->head; o; o = o->next)
        n += (o->state & GR_STATE_SELECTED) ? 1 : 0;
    return n;
}

void SelRemoveObject(GRContext* context, GRObject* object) {
    object->state &= static_cast<BYTE>(~GR_STATE_SELECTED);
    // Looked up after the bit is cleared, so the object just taken out cannot be found as the
    // front again.
    GRObject* front = frontSelected(context);
    context->selGroup.instance = front;
    if (front == nullptr)
        context->activeSel = nullptr;
}

// Answers 1 when the object was already selected, and 0 both when its class refuses and when it is
// newly selected; the state bit tells these two apart.
int SelAddObject(GRContext* context, GRObject* object) {
    if (object->state & GR_STATE_SELECTED)
        return 1;
    if (GRSendMsg(GRM_CANSELECT, context, object, 0, 0) == 0)
        return 0;
    object->state |= GR_STATE_SELECTED;
    if (context->view)
        context->view->lastHit = object;
    context->activeSel = &context->selGroup;
    context->selGroup.instance = frontSelected(context);
    return 0;
}

bool GRIsGroupLike(const GRContext* context, const GRObject* object) {
    if (object == nullptr || object->classId != GR_CLASS_SELGROUP)
        return false;
    if (isDragGroup(context, object))
        return true;
    return object->context && object == &object->context->selGroup;
}

GRObject* GRGroupChildren(const GRObject* object) {
    if (object == nullptr || object->instance == nullptr || !GRIsKindOf(object, GR_CLASS_GROUP))
        return nullptr;
    return *static_cast<GRObject* const*>(GRInstData(GR_CLASS_GROUP, object));
}

// For a plain object this is one call, and order and mode have no effect. For a group, order 1
// runs front to back and other values back to front. Mode 1 answers 1, mode 2 stops at the first
// nonzero answer and returns it, and mode 3 joins the answers with OR: answers 1 and 4 give 5.
GRParam GRApply(GRContext* context, GRObject* object, int order, int mode, GRApplyProc proc,
                GRParam argument) {
    if (object == nullptr)
        return 0;
    if (!GRIsGroupLike(context, object))
        return proc(context, object, argument);

    // The members: the drag group's ghost list, or the selected objects of
    // the selection group's context.
    bool ghosts = isDragGroup(context, object);
    GRObject* first = ghosts ? static_cast<GRObject*>(object->instance) : object->context->head;
    auto selectedOrAll = [ghosts](GRObject* o) { return ghosts || (o->state & GR_STATE_SELECTED); };
    GRObject* member = first;
    if (order != 1)
        while (member && member->next)
            member = member->next;
    auto step = [order](GRObject* o) { return order == 1 ? o->next : o->prev; };
    while (member && !selectedOrAll(member))
        member = step(member);

    GRParam result = 0;
    while (member) {
        // This choice stands during the call: the following member is still visited if the
        // procedure deselects it, and the procedure must not destroy it.
        GRObject* following = step(member);
        while (following && !selectedOrAll(following))
            following = step(following);
        GRParam answer = GRApply(context, member, order, mode, proc, argument);
        if (mode == 3)
            result |= answer;
        else if (mode == 2 && answer != 0)
            return answer;
        member = following;
    }
    return mode == 1 ? 1 : result;
}

namespace {

GRParam markChangedProc(GRContext* context, GRObject* object, GRParam widen) {
    GRMarkChanged(context, object, static_cast<int>(widen));
    return 0;
}

} // namespace

GRObject* GRMarkChanged(GRContext* context, GRObject* object, int widen) {
    object->state |= GR_STATE_REPAINT;
    object->state2 |= GR_STATE2_STALE;
    GRSendMsg(GRM_CHANGED, context, object, 0, 0);
    // The widened bit lets repeated changes enlarge the bounds just once until GRRefreshBounds
    // clears it; otherwise two changes in a row could grow them by two handle sizes.
    if (widen && (object->state & (GR_STATE_HANDLES | GR_STATE_FRAME)) &&
        !(object->state2 & GR_STATE2_WIDENED)) {
        object->state2 |= GR_STATE2_WIDENED;
        GRWidenBounds(context, object, 0);
    }
    return nullptr;
}

void GRSetChanged(GRContext* context, GRObject* object, int widen) {
    GRApply(context, object, 1, 1, markChangedProc, widen);
}

void GRObjChanged(GRObject* object) {
    if (object)
        GRSetChanged(object->context, object, 1);
}

void GRWidenBounds(GRContext* context, GRObject* object, int) {
    ViewContext* view = context ? context->view : nullptr;
    if (view == nullptr || view->deviceTech == VIEW_DEVICE_METAFILE)
        return;
    GRRect& b = object->bounds;
    // The y axis points up: top is the larger value. With a handle size of 4 by 4, left 10, right
    // 20, top 30 and bottom 5 become 6, 24, 34 and 1.
    b.left -= view->handleLogSize.x;
    b.right += view->handleLogSize.x;
    b.top += view->handleLogSize.y;
    b.bottom -= view->handleLogSize.y;
}

namespace {

// Bounds from damaged files may sit at the end of the range: the unit is
// then added on the other side.
void atLeastOneUnit(GRRect* r) {
    constexpr auto kMax = std::numeric_limits<decltype(r->right)>::max();
    // An empty width of 5 to 5 becomes 5 to 6. At the largest value adding would overflow, so left
    // goes down instead. Reversed sides are left as they are.
    if (r->right == r->left) {
        if (r->left < kMax)
            r->right = r->left + 1;
        else
            r->left = r->right - 1;
    }
    if (r->top == r->bottom) {
        if (r->bottom < kMax)
            r->top = r->bottom + 1;
        else
            r->bottom = r->top - 1;
    }
}

} // namespace

GRRect* GRObjBounds(GRContext* context, GRObject* object, GRRect* out) {
    // A group is asked every time, stale or not, because its members can change without its own
    // stale bit being set.
    if ((object->state2 & GR_STATE2_STALE) || GRIsGroupLike(context, object)) {
        GRSendMsg(GRM_GETBOUNDS, context, object, reinterpret_cast<GRParam>(out), 0);
        atLeastOneUnit(out);
        // The object stays stale when the caller passed a rectangle of its own, since the stored
        // bounds are still old then; the next call asks the class again.
        if (out == &object->bounds)
            object->state2 &= static_cast<BYTE>(~GR_STATE2_STALE);
        if (GRPropHas(object, GR_PROP_CONNECTOR_LINKS))
            GRPropSend(GRM_CHANGED, context, object, 0, 0);
    } else {
        *out = object->bounds;
    }
    return out;
}

void GRGetBounds(GRObject* object, GRRect* out) {
    if (object == nullptr) {
        *out = GRRect{};
        return;
    }
    GRObjBounds(object->context, object, out);
}

void GRGetFrameBounds(GRObject* object, GRRect* out) {
    if (object == nullptr) {
        *out = GRRect{};
        return;
    }
    GRSendMsg(GRM_GETFRAMEBOUNDS, object->context, object, reinterpret_cast<GRParam>(out), 0);
    atLeastOneUnit(out);
}

void GRGetGeomBounds(GRContext* context, GRObject* object, GRRect* out) {
    GRSendMsg(GRM_GETGEOMBOUNDS, context, object, reinterpret_cast<GRParam>(out), 0);
}

void GRGetGeomBoundsOf(GRObject* object, GRRect* out) {
    if (object == nullptr) {
        *out = GRRect{};
        return;
    }
    GRGetGeomBounds(object->context, object, out);
}

void GRRefreshBounds(GRContext* context, GRObject* object, GRParam) {
    if (!(object->state & GR_STATE_REPAINT))
        return;
    // Writing into the object's own bounds also clears the stale bit. Clearing the widened bit
    // below lets the next change widen the fresh bounds again.
    GRObjBounds(context, object, &object->bounds);
    object->state &= static_cast<BYTE>(~GR_STATE_REPAINT);
    object->state2 &= static_cast<BYTE>(~GR_STATE2_WIDENED);
}

// Placement, restacking and the walks by position.

void GRListLinkBetween(GRObject** head, GRObject* object, GRObject* before, GRObject* after) {
    // Before and after must be direct neighbours; nothing here checks it, and objects between them
    // would drop out of the chain.
    object->prev = before;
    object->next = after;
    if (before)
        before->next = object;
    else
        *head = object;
    if (after)
        after->prev = object;
}

void GRListInsertAt(GRObject** head, GRObject* object, GRObject* reference, int mode) {
    GRMarkChanged(object->context, object, 0);
    if (mode == 1)
        GRListLinkBetween(head, object, reference->prev, reference);
    else
        GRListLinkBetween(head, object, reference, reference->next);
}

int GRRestackIn(GRObject** head, GRObject* object, GRObject* reference, int mode) {
    if (object == nullptr || reference == nullptr || object == reference)
        return 0;
    GRContext* context = object->context;
    if (!GRIsGroupLike(context, object)) {
        // Unlinked first so that the reference's neighbours no longer include it. Moving B in
        // front of C in A B C D would otherwise pass B as its own predecessor.
        GRListRemove(head, object);
        GRListInsertAt(head, object, reference, mode);
        GRSetChanged(context, object, 0);
        return 1;
    }
    // A selected reference would be unlinked with the rest and leave no place to insert at, so
    // nothing moves, and the answer is still 1.
    if (reference->state & GR_STATE_SELECTED)
        return 1;
    int n = GRSelCount(context);
    if (n == 0)
        return 1;
    MMHeap heap = context->view ? context->view->presHeap : nullptr;
    size_t bytes = sizeof(GRObject*) * static_cast<size_t>(n);
    auto** members =
        static_cast<GRObject**>(heap ? MMHeapAlloc(heap, bytes, 0) : MMAlloc(bytes, 0));
    // Checked before anything is unlinked, so a failed allocation leaves the list as it was.
    if (members == nullptr)
        return 0;
    int count = 0;
    // The array has room for n members, counted in the context's list; the bound on count keeps a
    // different list under head from writing past it.
    for (GRObject* o = *head; o && count < n;) {
        GRObject* following = o->next;
        if (o->state & GR_STATE_SELECTED) {
            GRListRemove(head, o);
            members[count++] = o;
        }
        o = following;
    }
    // In front, each member lands between the previous one and the reference: A Y, A B Y, A B C Y.
    // Behind, each lands directly after the reference, so the array is taken backwards: X C, X B
    // C, X A B C.
    if (mode == 1) {
        for (int i = 0; i < count; ++i)
            GRListInsertAt(head, members[i], reference, 1);
    } else {
        for (int i = count; i-- > 0;)
            GRListInsertAt(head, members[i], reference, 2);
    }
    if (heap)
        MMHeapFree(members);
    else
        MMFree(members);
    GRSetChanged(context, object, 0);
    return 1;
}

int GRRestack(GRObject* object, GRObject* reference, int mode) {
    if (object == nullptr || object->context == nullptr)
        return 0;
    return GRRestackIn(&object->context->head, object, reference, mode);
}

void GRFreeChain(void* first) {
    while (first) {
        void* next = *static_cast<void**>(first);
        MMFreeTemp(first);
        first = next;
    }
}

GRObject* GRListTail(const GRContext* context) {
    return GRBackObject(context);
}

namespace {

GRObject* backSelected(const GRContext* context) {
    GRObject* last = nullptr;
    for (GRObject* o = context->head; o; o = o->next)
        if (o->state & GR_STATE_SELECTED)
            last = o;
    return last;
}

} // namespace

GRObject* GRNextObject(GRObject* object, int direction) {
    if (object == nullptr)
        return nullptr;
    GRContext* context = object->context;
    if (context && object == &context->selGroup) {
        // The group's neighbours lie outside the selection: with D and A selected in C D A B,
        // toward the front gives C and toward the back gives B.
        GRObject* end = direction == 1 ? frontSelected(context) : backSelected(context);
        if (end == nullptr)
            return nullptr;
        return direction == 1 ? end->prev : end->next;
    }
    return direction == 1 ? object->prev : object->next;
}

GRObject* GRFrontSelected(const GRContext* context) {
    return context && context->activeSel ? frontSelected(context) : nullptr;
}

GRObject* GRBackSelected(const GRContext* context) {
    return context && context->activeSel ? backSelected(context) : nullptr;
}

GRObject* GRNextSelected(GRObject* object, int direction) {
    if (object == nullptr || GRIsGroupLike(object->context, object))
        return nullptr;
    GRObject* o = direction == 1 ? object->prev : object->next;
    while (o && !(o->state & GR_STATE_SELECTED))
        o = direction == 1 ? o->prev : o->next;
    return o;
}

int GRObjectIndex(const GRObject* object) {
    if (object == nullptr || object->context == nullptr)
        return 0;
    int position = 0;
    bool found = false;
    int total = 0;
    for (GRObject* o = object->context->head; o; o = o->next) {
        ++total;
        if (o == object) {
            found = true;
            position = total;
        }
    }
    // The walk goes on to the end because the total is needed to count from the back: in C D A B,
    // D is second of 4, so 4 - 2 + 1 = 3.
    return found ? total - position + 1 : 0;
}

int GRClassOrdinal(const GRObject* object) {
    if (object == nullptr || object->context == nullptr)
        return 0;
    int n = 0;
    for (GRObject* o = GRBackObject(object->context); o; o = o->prev) {
        if (o->classId != object->classId)
            continue;
        ++n;
        if (o == object)
            return n;
    }
    return 0;
}

GRObject* GRObjectAt(const GRContext* context, int n) {
    if (n < 1)
        return nullptr;
    for (GRObject* o = GRBackObject(context); o; o = o->prev)
        if (--n == 0)
            return o;
    return nullptr;
}

void GRApplyAll(GRContext* context, GRApplyProc proc, GRParam argument, int order) {
    if (context == nullptr)
        return;
    GRObject* o = order == 1 ? context->head : GRBackObject(context);
    while (o) {
        // Taken before the call so that the procedure may destroy the object it is given, but not
        // this following one.
        GRObject* following = order == 1 ? o->next : o->prev;
        GRApply(context, o, order, 1, proc, argument);
        o = following;
    }
}
