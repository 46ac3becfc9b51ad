// Property handlers and per-object property lists.
//
// Entries come from the presentation heap of the object's view (the global
// heap when the object has no view) and go back with MMHeapFree. A handler
// is copied into the entry when the entry is made, so registering a handler
// later does not reach entries that exist already.
#include "objects/core/property_lists.h"

#include "shell/record_stream.h"

#include <cstring>

namespace {

GRClassProc g_handlers[GR_PROP_COUNT];

bool hasList(const GRObject* object) {
    return object && (object->state2 & GR_STATE2_HAS_PROPS);
}

GRPropEntry* headOf(const GRObject* object) {
    return hasList(object) ? object->properties : nullptr;
}

void* allocEntry(const GRObject* object) {
    const ViewContext* view = object->context ? object->context->view : nullptr;
    if (view && view->presHeap)
        return MMHeapAlloc(view->presHeap, sizeof(GRPropEntry), 1);
    return MMAlloc(sizeof(GRPropEntry), 1);
}

} // namespace

int GRRegisterProperty(WORD id, GRClassProc handler) {
    if (id < GR_PROP_COUNT)
        g_handlers[id] = handler;
    return 1;
}

GRClassProc GRGetPropHandler(WORD id) {
    return id < GR_PROP_COUNT ? g_handlers[id] : nullptr;
}

GRParam GRSendToPropHandler(UINT message, GRContext* context, GRObject* object, WORD id, GRParam p1,
                            GRParam p2) {
    GRClassProc handler = GRGetPropHandler(id);
    return handler ? handler(message & 0xFFFF, context, object, p1, p2) : 0;
}

GRPropEntry* GRPropFind(const GRObject* object, WORD id) {
    for (GRPropEntry* e = headOf(object); e; e = e->next)
        if (e->id == id)
            return e;
    return nullptr;
}

GRObject* GRPropSet(GRObject* object, WORD id, GRParam value) {
    if (object == nullptr)
        return nullptr;
    if (GRPropEntry* e = GRPropFind(object, id)) {
        e->value = value;
        return object;
    }
    if (!hasList(object))
        object->properties = nullptr;
    object->state2 |= GR_STATE2_HAS_PROPS;
    auto* entry = static_cast<GRPropEntry*>(allocEntry(object));
    if (entry == nullptr)
        return object; // an empty list stays valid
    entry->next = nullptr;
    entry->id = id;
    entry->value = value;
    entry->handler = GRGetPropHandler(id);
    if (GRPropEntry* tail = GRPropTail(object))
        tail->next = entry;
    else
        object->properties = entry;
    return object;
}

GRParam GRPropGet(const GRObject* object, WORD id) {
    const GRPropEntry* e = GRPropFind(object, id);
    return e ? e->value : 0;
}

WORD GRPropGetLow(const GRObject* object, WORD id) {
    return static_cast<WORD>(GRPropGet(object, id) & 0xFFFF);
}

WORD GRPropGetHigh(const GRObject* object, WORD id) {
    return static_cast<WORD>((static_cast<uintptr_t>(GRPropGet(object, id)) >> 16) & 0xFFFF);
}

int GRPropHas(const GRObject* object, WORD id) {
    return GRPropFind(object, id) ? 1 : 0;
}

void GRPropRemove(GRObject* object, WORD id) {
    GRPropEntry* e = GRPropFind(object, id);
    if (e == nullptr)
        return;
    // The handler still finds its value while it frees it.
    if (e->handler)
        e->handler(GRM_FREEDATA, object->context, object, 0, 0);
    GRPropEntry** link = &object->properties;
    while (*link && *link != e)
        link = &(*link)->next;
    if (*link)
        *link = e->next;
    MMHeapFree(e);
    if (object->properties == nullptr)
        object->state2 &= static_cast<BYTE>(~GR_STATE2_HAS_PROPS);
}

void GRPropFreeAll(GRObject* object) {
    if (object == nullptr)
        return;
    while (GRPropEntry* e = headOf(object)) {
        if (e->handler)
            e->handler(GRM_FREEDATA, object->context, object, 0, 0);
        object->properties = e->next;
        MMHeapFree(e);
    }
    object->properties = nullptr;
    object->state2 &= static_cast<BYTE>(~GR_STATE2_HAS_PROPS);
}

GRParam GRPropSend(UINT message, GRContext* context, GRObject* object, GRParam p1, GRParam p2) {
    GRParam last = 0;
    GRPropEntry* e = headOf(object);
    while (e) {
        // Taken first: a handler may remove its own entry.
        GRPropEntry* following = e->next;
        last = e->handler ? e->handler(message & 0xFFFF, context, object, p1, p2) : 0;
        e = following;
    }
    return last;
}

int GRPropSetHandler(GRObject* object, WORD id, GRClassProc handler) {
    GRPropEntry* e = GRPropFind(object, id);
    if (e == nullptr)
        return 0;
    e->handler = handler;
    return 1;
}

int GRPropNth(const GRObject* object, int n, WORD* outId, GRParam* outValue) {
    int i = 1;
    for (GRPropEntry* e = headOf(object); e; e = e->next, ++i) {
        if (i == n) {
            *outId = e->id;
            *outValue = e->value;
            return 1;
        }
    }
    *outId = 0;
    *outValue = 0;
    return 0;
}

GRPropEntry* GRPropTail(const GRObject* object) {
    GRPropEntry* e = headOf(object);
    while (e && e->next)
        e = e->next;
    return e;
}

GRPropEntry* GRGetPropList(const GRObject* object) {
    return object ? object->properties : nullptr;
}

void GRSetPropList(GRObject* object, GRPropEntry* head) {
    if (object)
        object->properties = head;
}

// String property.

int GRRegisterStringProp() {
    return GRRegisterProperty(GR_PROP_STRING, GRStringPropHandler);
}

const char* GRGetStringProp(const GRObject* object) {
    return reinterpret_cast<const char*>(GRPropGet(object, GR_PROP_STRING));
}

int GRSetStringProp(GRObject* object, const char* string) {
    GRPropRemove(object, GR_PROP_STRING);
    if (string == nullptr || *string == '\0')
        return 1;
    size_t n = strlen(string) + 1;
    auto* copy = static_cast<char*>(MMAlloc(n, 0));
    if (copy == nullptr)
        return 0;
    memcpy(copy, string, n);
    GRPropSet(object, GR_PROP_STRING, reinterpret_cast<GRParam>(copy));
    if (!GRPropHas(object, GR_PROP_STRING)) {
        MMFree(copy); // no entry could be made
        return 0;
    }
    return 1;
}

GRParam GRStringPropHandler(UINT message, GRContext*, GRObject* object, GRParam p1, GRParam) {
    switch (message) {
    case GRM_READ: {
        auto* stream = reinterpret_cast<IOStream*>(p1);
        WORD length = 0;
        BYTE* data = nullptr;
        int err = IOReadRec(stream, &length, &data);
        if (err != 0)
            return err;
        // File data: a string without its terminating zero is refused.
        if (data == nullptr || memchr(data, 0, length) == nullptr)
            return IO_ERR_BAD_LENGTH;
        return GRSetStringProp(object, reinterpret_cast<const char*>(data)) ? 0 : MM_ERR_NO_MEMORY;
    }
    case GRM_FREEDATA:
        if (GRPropEntry* e = GRPropFind(object, GR_PROP_STRING)) {
            MMFree(reinterpret_cast<void*>(e->value));
            e->value = 0;
        }
        return 0;
    case GRM_COPYPROP:
        return GRSetStringProp(reinterpret_cast<GRObject*>(p1), GRGetStringProp(object));
    default:
        return 0;
    }
}
