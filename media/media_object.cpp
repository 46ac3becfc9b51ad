#include "media/media_object.h"

#include "media/media_embed.h"
#include "media/media_item.h"

#include "objects/classes/object_classes.h"
#include "objects/core/object_api.h"
#include "objects/core/object_core.h"
#include "objects/core/object_reader.h"
#include "objects/core/port/graphics_port.h"
#include "objects/core/view_context.h"

#include "shell/record_stream.h"

#include "platform/win32/gdi.h"

#include <cstdio>
#include <cstring>

namespace {

template <class T> T* asPtr(GRParam p) {
    return reinterpret_cast<T*>(p);
}

GRClassMedia* dataOf(GRObject* object) {
    if (!object || !GRIsKindOf(object, GR_CLASS_MEDIA))
        return nullptr;
    return static_cast<GRClassMedia*>(GRInstData(GR_CLASS_MEDIA, object));
}

// The shape's attribute that media objects keep at 15.
constexpr WORD kShapeAttr = 13;
constexpr GRParam kShapeAttrValue = 15;

bool labelShown(const ViewContext* view, GPPort* port) {
    if (!view || !port || view->deviceTech == VIEW_DEVICE_METAFILE)
        return false;
    HDC ref = GPGetRefDC(port), dc = GPGetDC(port);
    return ref && dc && GetDeviceCaps(ref, TECHNOLOGY) == DT_RASDISPLAY &&
           GetDeviceCaps(dc, TECHNOLOGY) != DT_METAFILE;
}

void paintLabel(GRContext* context, GRObject* object, GRClassMedia* m) {
    ViewContext* view = context ? context->view : nullptr;
    GPPort* port = view ? view->port : nullptr;
    if (!labelShown(view, port))
        return;
    GRRect box{};
    GRGetGeom(object, 3, &box);
    int32_t w = box.right - box.left, h = box.top - box.bottom;
    GRRect label{};
    label.left = box.left + w / 16;
    label.bottom = box.bottom + h / 16;
    label.right = label.left + 3 * w / 4;
    label.top = label.bottom + 3 * h / 4;
    m->label = label;
    const char* name = reinterpret_cast<const char*>(MediaItemGetProp(m->item, MEDIA_PROP_FILE_NAME));
    bool available = MediaItemGetProp(m->item, MEDIA_PROP_AVAILABLE) != 0;
    char text[MEDIA_NAME_SIZE + 32];
    if (available)
        std::snprintf(text, sizeof text, "%s", MediaFileBase(name ? name : ""));
    else
        std::snprintf(text, sizeof text, "Missing %s:", "Movie");
    GPDrawPlaceholder(port, "", text, available ? 0 : 1, label, MEDIA_LABEL_COLOUR,
                      MEDIA_LABEL_COLOUR, 150);
}

GRParam readObject(GRContext* context, GRObject* object, IOStream* stream, GRClassMedia* m) {
    int rc = IOCatchErrJump(stream, [&]() -> int {
        // The class record carries nothing that is used.
        DWORD length = 0;
        IOGetRecLen(stream, &length);
        BYTE unused[4];
        if (length)
            if (int err = IOReadData(stream, WORD(length < 4 ? length : 4), unused))
                return err;
        return IOSkipRec(stream);
    });
    if (rc != 0)
        return 0;
    if (GRReadFromFile(object, stream, GR_CLASS_SHAPE) != reinterpret_cast<GRParam>(object))
        return 0;
    MediaItem* item = nullptr; // the instance field is only 4-byte aligned
    int read = MediaItemRead(stream, &item);
    m->item = item;
    if (read != 0)
        return 0;
    GRShapeProc(GRM_SETATTR, context, object, kShapeAttr, kShapeAttrValue);
    return reinterpret_cast<GRParam>(object);
}

int writeObject(GRObject* object, IOStream* stream, GRClassMedia* m) {
    BYTE classRecord[4] = {};
    WORD type = IOGetVersion(stream) >= IO_VERSION_10 ? GR_REC_MEDIA : GR_REC_MEDIA_OLD;
    int rc = IOWriteRec(stream, type, sizeof classRecord, classRecord);
    if (rc == 0)
        rc = GRShapeWrite(object, stream);
    if (rc == 0)
        rc = MediaItemWrite(m->item, stream);
    return rc;
}

struct AttrMap {
    WORD attr;
    WORD prop;
    enum { AsIs, Flag, EndMode } form;
    bool settable;
};
constexpr AttrMap kAttrs[] = {
    {801, MEDIA_PROP_LOOP, AttrMap::Flag, true},
    {802, MEDIA_PROP_COUNT, AttrMap::AsIs, true},
    {803, MEDIA_PROP_EMBEDDED, AttrMap::Flag, true},
    {804, MEDIA_PROP_END_MODE, AttrMap::EndMode, true},
    {805, MEDIA_PROP_SPEED, AttrMap::AsIs, true},
    {806, MEDIA_PROP_OPTION12, AttrMap::AsIs, true},
    {807, MEDIA_PROP_IS_ANIMATION, AttrMap::AsIs, false},
};

intptr_t formed(const AttrMap& a, intptr_t v) {
    switch (a.form) {
    case AttrMap::Flag:
        return v == 1 ? 1 : 0;
    case AttrMap::EndMode:
        return v == 1 || v == 2 ? v : 0;
    default:
        return v;
    }
}

const AttrMap* attrOf(GRParam id) {
    for (const AttrMap& a : kAttrs)
        if (a.attr == WORD(id))
            return &a;
    return nullptr;
}

} // namespace

MediaItem* MediaObjGetItem(GRObject* object) {
    GRClassMedia* m = dataOf(object);
    return m ? m->item : nullptr;
}

int MediaRegisterObjClass() {
    return GRRegisterClass(GR_CLASS_MEDIA, MediaObjProc, GR_CLASS_SHAPE, WORD(sizeof(GRClassMedia)));
}

GRParam MediaObjProc(UINT message, GRContext* context, GRObject* object, GRParam p1, GRParam p2) {
    GRClassMedia* m = dataOf(object);
    if (!m)
        return GRShapeProc(message, context, object, p1, p2);
    switch (message) {
    case GRM_PAINT:
        GRShapeProc(GRM_SETATTR, context, object, kShapeAttr, kShapeAttrValue);
        paintLabel(context, object, m);
        return 0;
    case GRM_HITTEST: {
        if (GRParam hit = GRShapeProc(message, context, object, p1, p2))
            return hit;
        const GRRect* r = asPtr<const GRRect>(p1);
        if (p2 || !r)
            return 0;
        const GRRect& l = m->label;
        // y grows upward: top is the larger value.
        return r->left <= l.right && l.left <= r->right && r->bottom <= l.top && l.bottom <= r->top;
    }
    case GRM_GETATTR: {
        const AttrMap* a = attrOf(p1);
        auto* out = asPtr<int32_t>(p2);
        if (!a || !m->item || !out)
            return 0;
        *out = int32_t(formed(*a, MediaItemGetProp(m->item, a->prop)));
        return 1;
    }
    case GRM_SETATTR: {
        const AttrMap* a = attrOf(p1);
        if (!a || !m->item)
            return GRShapeProc(message, context, object, p1, p2);
        if (a->settable)
            MediaItemSetProp(m->item, a->prop, formed(*a, p2));
        return 1;
    }
    case GRM_COPYFROM: {
        GRParam answer = GRShapeProc(message, context, object, p1, p2);
        MediaItem* source = MediaObjGetItem(asPtr<GRObject>(p1));
        m->item = source ? MediaItemClone(source) : nullptr;
        return source && !m->item ? 0 : answer;
    }
    case GRM_READ:
        return readObject(context, object, asPtr<IOStream>(p1), m);
    case GRM_WRITE:
        return writeObject(object, asPtr<IOStream>(p1), m);
    case GRM_FREEDATA:
        if (m->item) {
            MediaItemDestroy(m->item);
            m->item = nullptr;
        }
        return 0;
    case 128:
        return 1;
    case GRM_MEDIA_EMBED:
        if (m->item && !MediaItemGetProp(m->item, MEDIA_PROP_EMBEDDED))
            MediaItemSetProp(m->item, MEDIA_PROP_EMBEDDED, 1);
        return 0;
    case GRM_MEDIA_COUNT_LINKED:
        if (m->item && !MediaItemGetProp(m->item, MEDIA_PROP_EMBEDDED))
            if (auto* counter = asPtr<int>(p1))
                ++*counter;
        return 0;
    default:
        return GRShapeProc(message, context, object, p1, p2);
    }
}
