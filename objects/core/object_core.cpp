// The object core: one class table for the process, the senders that look a
// procedure up in it, and the creation and destruction of objects.
//
// Dispatch does nothing but the lookup: a class procedure that does not
// handle a message passes it to its base with GRSendToClass, and a root
// class to GRDefaultProc. The senders tolerate an unregistered class id (a
// null procedure answers 0) so that a damaged class byte cannot jump through
// a null pointer.
#include "objects/core/object_core.h"
#include "objects/core/tool_machine.h"

#include "objects/core/default_class_proc.h"
#include "objects/core/object_lists.h"
#include "objects/core/property_lists.h"
#include "objects/core/view_basics.h"
#include "objects/core/view_context.h"

#include <cstring>

namespace {

// Holds the table that turns a class byte into a procedure, and takes objects from allocation to
// destruction. The senders fetch a procedure from the table and call it through callProc; they
// differ in where the context comes from and in which of the two procedure slots they use. A new
// object is one block, header then instance data, linked into a list before any message reaches
// it. A class must be registered after its base, because its data offset is computed from the
// base's size at that moment.
GRClassEntry g_classes[GR_CLASS_COUNT];

const GRClassEntry* entryOf(WORD id) {
    return id < GR_CLASS_COUNT ? &g_classes[id] : nullptr;
}

GRParam callProc(GRClassProc proc, UINT message, GRContext* context, GRObject* object, GRParam p1,
                 GRParam p2) {
    // The message is cut to its low 16 bits before the call, so 0x12345 arrives as 0x2345.
    return proc ? proc(message & 0xFFFF, context, object, p1, p2) : 0;
}

GRClassProc firstProc(WORD id) {
    const GRClassEntry* e = entryOf(id);
    return e ? e->proc : nullptr;
}

GRClassProc secondProc(WORD id) {
    const GRClassEntry* e = entryOf(id);
    return e ? e->origProc : nullptr;
}

} // namespace

// Registration and class information.

int GRRegisterClass(WORD id, GRClassProc proc, WORD base, WORD ownSize) {
    // Base 0 means no base, so class 0 can be registered but cannot serve as one. A refused
    // registration leaves the entry as it was.
    if (id >= GR_CLASS_COUNT)
        return 0;
    WORD baseSize = 0;
    if (base != 0) {
        if (!GRIsClassRegistered(base))
            return 0;
        baseSize = g_classes[base].totalSize;
    }
    GRClassEntry& e = g_classes[id];
    e.proc = proc;
    e.origProc = proc;
    // The filter is dropped on registration, but the hook is left alone, so a hook set earlier
    // survives. Set a filter after registering, not before.
    e.filter = nullptr;
    // Derived data follows the base's data in the same instance block. With a base total of 12 and
    // an own size of 8, the total is 20 and this class's part starts at offset 12. The sum is kept
    // in 16 bits.
    e.totalSize = static_cast<WORD>(ownSize + baseSize);
    e.dataOffset = baseSize;
    e.baseClass = base;
    return 1;
}

int GRIsClassRegistered(WORD id) {
    return id < GR_CLASS_COUNT && g_classes[id].proc != nullptr;
}

WORD GRClassSize(WORD id) {
    const GRClassEntry* e = entryOf(id);
    return e ? e->totalSize : 0;
}

const GRClassEntry* GRClassEntryOf(WORD id) {
    return entryOf(id);
}

// Gives the part of the instance data that belongs to classId, which may be a base of the object's
// class. The relation is not checked here: with an unrelated class the offset means nothing, so
// use GRIsKindOf first when in doubt.
void* GRInstData(WORD classId, const GRObject* object) {
    const GRClassEntry* e = entryOf(classId);
    if (e == nullptr || object == nullptr)
        return nullptr;
    return static_cast<BYTE*>(object->instance) + e->dataOffset;
}

// Walks from the object's own class towards the root, comparing before each step. Since 0 ends the
// walk, asking for class 0 succeeds only for an object whose own class is 0.
int GRIsKindOf(const GRObject* object, WORD classId) {
    if (object == nullptr)
        return 0;
    WORD id = object->classId;
    // Bounded: a re-registration could in principle close a loop of bases.
    for (int steps = 0; steps < GR_CLASS_COUNT && id < GR_CLASS_COUNT; ++steps) {
        if (id == classId)
            return 1;
        id = g_classes[id].baseClass;
        if (id == 0)
            break;
    }
    return 0;
}

WORD GRGetClass(const GRObject* object) {
    return object ? object->classId : 0;
}

// Changes only the byte that selects the procedure. The instance block keeps its size and content,
// so the new class must be able to work with the data already there.
void GRSetClassId(GRObject* object, WORD id) {
    object->classId = static_cast<BYTE>(id);
}

// Replaces the second slot only; GRSendMsg and its relatives still reach the first. Like the hook
// and filter setters below, it answers 1 even for an id outside the table, where nothing is
// stored.
int GRSetClassOrigProc(WORD id, GRClassProc proc) {
    if (id < GR_CLASS_COUNT)
        g_classes[id].origProc = proc;
    return 1;
}

int GRSetClassHook(WORD id, GRHookProc proc) {
    if (id < GR_CLASS_COUNT)
        g_classes[id].hook = proc;
    return 1;
}

int GRSetClassFilter(WORD id, GRFilterProc proc) {
    if (id < GR_CLASS_COUNT)
        g_classes[id].filter = proc;
    return 1;
}

GRParam GRCallClassHook(WORD id, WORD value, GRParam p1, GRParam p2) {
    const GRClassEntry* e = entryOf(id);
    return e && e->hook ? e->hook(value, p1, p2) : 0;
}

// Answers 2 when there is no object or its class has no filter. Only the object's own class is
// looked at; a filter of its base is not inherited.
int GRFilterWinMsg(GRObject* object, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (object == nullptr)
        return 2;
    const GRClassEntry* e = entryOf(object->classId);
    if (e == nullptr || e->filter == nullptr)
        return 2;
    return e->filter(window, object, message, wParam, lParam);
}

GRContext* GRGetContext(const GRObject* object) {
    return object->context;
}

GRContext* GRContextOf(const GRObject* object) {
    return object ? object->context : nullptr;
}

// Sending.

GRParam GRSendMsg(UINT message, GRContext* context, GRObject* object, GRParam p1, GRParam p2) {
    // The context given here may differ from object->context, which copyInto relies on to have a
    // copy made elsewhere. The object must not be null, since its class byte is read first.
    return callProc(firstProc(object->classId), message, context, object, p1, p2);
}

GRParam GRObjSendMsg(UINT message, GRObject* object, GRParam p1, GRParam p2) {
    return callProc(firstProc(object->classId), message, object->context, object, p1, p2);
}

GRParam GRSendOrigMsg(UINT message, GRObject* object, GRParam p1, GRParam p2) {
    return callProc(secondProc(object->classId), message, object->context, object, p1, p2);
}

GRParam GRSendOrigMsgEx(UINT message, GRContext* context, GRObject* object, GRParam p1,
                        GRParam p2) {
    return callProc(secondProc(object->classId), message, context, object, p1, p2);
}

GRParam GRSendToClass(UINT message, GRObject* object, WORD classId, GRParam p1, GRParam p2) {
    // Selects the procedure by classId and not by the object, which is how a class reaches its
    // base. The object may be null, and the context is then null too.
    return callProc(firstProc(classId), message, object ? object->context : nullptr, object, p1,
                    p2);
}

GRParam GRSendClassMsg(UINT message, GRContext* context, WORD classId, GRParam p1, GRParam p2) {
    return callProc(firstProc(classId), message, context, nullptr, p1, p2);
}

GRParam GRSendClassOrigMsg(UINT message, WORD classId, GRParam p1, GRParam p2) {
    return callProc(secondProc(classId), message, nullptr, nullptr, p1, p2);
}

// Calls each registered class in ascending id order with a null object, so a procedure must not
// touch the object for a broadcast message. Only the answer of the last table slot is returned; it
// is 0 when that slot is unregistered.
GRParam GRBroadcast(UINT message, GRContext* context, GRParam p1, GRParam p2) {
    GRParam last = 0;
    for (WORD id = 0; id < GR_CLASS_COUNT; ++id) {
        if (!GRIsClassRegistered(id))
            continue;
        GRParam answer = GRSendClassMsg(message, context, id, p1, p2);
        if (id == GR_CLASS_COUNT - 1)
            last = answer;
    }
    return last;
}

void GRShutdownClasses() {
    GRBroadcast(GRM_SHUTDOWN, nullptr, 0, 0);
}

// Creation and destruction.

void GRInitHeader(GRObject* object, WORD classId, GRContext* context, void* instance) {
    // Sets every header field here except next, which allocObject clears itself. A caller that
    // uses this on its own must take care of next.
    object->prev = nullptr;
    object->classId = static_cast<BYTE>(classId);
    object->context = context;
    object->state = GR_STATE_REPAINT;
    object->state2 = GR_STATE2_WIDENED | GR_STATE2_STALE;
    object->spare = 0;
    // All capability bits start on, so the object can be moved, resized and selected until
    // something clears a bit.
    object->capability = 0xFF;
    object->bounds = GRRect{};
    object->properties = nullptr;
    object->parent = nullptr;
    object->instance = instance;
}

namespace {

GRObject* allocObject(MMHeap heap, GRContext* context, WORD classId, size_t size) {
    // One allocation holds both parts, and instance points just past the header. Freeing the
    // object therefore frees its instance data, which must not be freed separately.
    void* block = MMHeapAlloc(heap, sizeof(GRObject) + size, 1);
    if (block == nullptr)
        return nullptr;
    auto* object = static_cast<GRObject*>(block);
    GRInitHeader(object, classId, context, object + 1);
    object->next = nullptr;
    return object;
}

} // namespace

// Allocates and links the object but sends no GRM_INIT; GRCreateObject adds that step.
GRObject* GRNewObject(GRContext* context, WORD classId) {
    if (!GRIsClassRegistered(classId))
        return nullptr;
    GRObject* object = allocObject(context->heap, context, classId, GRClassSize(classId));
    if (object != nullptr)
        GRLinkFront(context, object);
    return object;
}

// Takes the size from the caller and does not check that the class is registered. On failure
// outData receives null as well.
GRObject* GRNewObjectSized(GRContext* context, WORD classId, WORD size, void** outData) {
    GRObject* object = allocObject(context->heap, context, classId, size);
    if (object != nullptr)
        GRLinkFront(context, object);
    if (outData)
        *outData = object ? object->instance : nullptr;
    return object;
}

GRObject* GRNewDragObject(GRContext* context, WORD classId, WORD size, void** outData) {
    ViewContext* view = context->view;
    GRObject* ghost = allocObject(view->ghostHeap, context, classId, size);
    if (outData)
        *outData = ghost ? ghost->instance : nullptr;
    if (ghost == nullptr)
        return nullptr;
    // The group's instance pointer serves as the head of the ghost list. The new ghost goes in
    // front: with A listed, G gets next = A, A gets prev = G and the head becomes G. G's own prev
    // is already null from GRInitHeader.
    GRObject& group = view->dragGroup;
    view->dragGroupCurrent = &group;
    auto* first = static_cast<GRObject*>(group.instance);
    ghost->next = first;
    if (first)
        first->prev = ghost;
    group.instance = ghost;
    group.context = context;
    return ghost;
}

GRObject* GRCreateObject(GRContext* context, WORD classId, GRParam p1, GRParam p2) {
    GRObject* object = GRNewObject(context, classId);
    if (object == nullptr)
        return nullptr;
    // A zero answer means initialisation failed. The object is then destroyed the normal way, so
    // the class gets GRM_DESTROY for data it may have only partly set up.
    if (GRSendMsg(GRM_INIT, context, object, p1, p2) == 0) {
        GRDestroyObject(context, &context->head, object);
        return nullptr;
    }
    return object;
}

GRObject* GRCreateCopyAs(GRContext* context, GRObject* source, WORD classId) {
    GRObject* object = GRNewObject(context, classId);
    if (object == nullptr)
        return nullptr;
    // The source's class does the conversion, although the object it receives is of classId. It
    // has to know the layout of the class it fills.
    if (GRSendToClass(GRM_COPYFROM, object, source->classId, reinterpret_cast<GRParam>(source),
                      0) == 0) {
        GRDestroyObject(context, &context->head, object);
        return nullptr;
    }
    return object;
}

GRObject* GRClone(GRContext* context, GRObject* object, WORD flags) {
    auto* copy = reinterpret_cast<GRObject*>(GRSendMsg(GRM_CLONE, context, object, flags, 0));
    // Properties are copied in a second step, after the class has produced the copy, so a class
    // need not copy them in GRM_CLONE.
    if (copy != nullptr)
        GRPropSend(GRM_COPYPROP, object->context, object, reinterpret_cast<GRParam>(copy), flags);
    return copy;
}

namespace {

// The class makes the copy where the target context keeps its objects: the
// message goes to it in that context, which is also p1.
GRObject* copyInto(UINT message, GRObject* object, GRContext* target, GRParam extra) {
    if (object == nullptr || target == nullptr)
        return nullptr;
    auto* copy = reinterpret_cast<GRObject*>(
        GRSendMsg(message, target, object, reinterpret_cast<GRParam>(target), extra));
    if (copy == nullptr)
        return nullptr;
    copy->capability = object->capability;
    // The property handlers run in the source's context, while the copy was made in the target's.
    GRPropSend(GRM_COPYPROP, object->context, object, reinterpret_cast<GRParam>(copy), 0);
    return copy;
}

} // namespace

GRObject* GRCopyInto(GRContext*, GRObject* object, GRContext* target) {
    return copyInto(GRM_COPYINTO, object, target, 0);
}

GRObject* GRCopyIntoEx(GRContext*, GRObject* object, GRContext* target, GRParam extra) {
    return copyInto(GRM_COPYINTOEX, object, target, extra);
}

GRObject* GRDuplicate(GRContext* context, GRObject* object, WORD flags) {
    if (object == nullptr)
        return nullptr;
    GRObject* copy = GRClone(context, object, flags);
    // A clone may come back as another class; it then keeps the capability byte it was given.
    if (copy != nullptr && copy->classId == object->classId)
        copy->capability = object->capability;
    return copy;
}

GRParam GRDestroyObject(GRContext* context, GRObject** head, GRObject* object) {
    // Properties go first, while the object is still whole, and GRM_DESTROY goes last because the
    // class may release the memory. Do not use the object afterwards. The head must belong to the
    // list that holds the object; a selection group is not unlinked at all.
    GRPropFreeAll(object);
    if (object->classId != GR_CLASS_SELGROUP) {
        if (object->state & GR_STATE_SELECTED)
            SelRemoveObject(context, object);
        GRListRemove(head, object);
    }
    return GRSendMsg(GRM_DESTROY, context, object, 0, 0);
}

int GRDeleteObject(GRObject* object) {
    if (object == nullptr)
        return 0;
    GRContext* context = object->context;
    GRSetChanged(context, object, 1);
    GRRect bounds;
    // The bounds must be read before the destruction, as the area to repaint cannot be asked of
    // the object later.
    GRObjBounds(context, object, &bounds);
    if (context->view) {
        ViewAddPendingUpdate(context->view, bounds);
        // The attached window repaints where the object was.
        ViewAddUpdateRect(context, &bounds);
    }
    GRDestroyObject(context, &context->head, object);
    return 1;
}

int GRDeleteIfAllowed(GRObject* object) {
    if (object == nullptr)
        return 0;
    if (GRObjSendMsg(GRM_CANDELETE, object, 0, 0) == 0)
        return 0;
    // Only the class can refuse the deletion; the property handlers are told, but their answer is
    // ignored.
    GRPropSend(GRM_CANDELETE, object->context, object, 0, 0);
    return GRDeleteObject(object);
}

void GRFreeObject(GRContext* context, GRObject* object) {
    // Clears the view's edit pointer so that it does not dangle. The object is not unlinked here,
    // so that must be done before.
    if (context && context->view && context->view->editObject == object)
        context->view->editObject = nullptr;
    MMHeapFree(object);
}

int GRClearRepaint(GRParam, GRObject* object) {
    // Clears the repaint and widened bits but leaves GR_STATE2_STALE as it is.
    object->state &= static_cast<BYTE>(~GR_STATE_REPAINT);
    object->state2 &= static_cast<BYTE>(~GR_STATE2_WIDENED);
    return 0;
}

int GRInitClasses() {
    static bool done = false;
    if (done)
        return 0;
    // Set before the registrations, so a nested call returns 0 at once.
    done = true;
    // The classes themselves live in the layers above and register from
    // their own start-up (GRRegisterObjectClasses, TBRegisterClasses).
    GRRegisterStringProp();
    TrkRegisterCoreTools();
    return 1;
}
