/*
 * Puts a media item on a page as an object derived from the shape class. MediaObjProc receives the
 * messages: those about views are handled first, without an object, then those for one object, and
 * what it does not handle goes on to GRShapeProc. The object owns its item from creation, reading
 * or copying until GRM_FREEDATA destroys it. Painting stores the label rectangle that hit testing
 * later compares against. Each view holds a page rectangle from the presentation's heap, which
 * places new objects that come without one. The class has to be registered before objects can be
 * created.
 */
#include "media/media_object.h"

#include "media/media_embed.h"
#include "media/media_item.h"
#include "media/media_playback.h"

#include "objects/classes/object_classes.h"
#include "objects/core/object_api.h"
#include "objects/core/object_core.h"
#include "objects/core/object_edit.h"
#include "objects/core/object_lists.h"
#include "objects/core/object_reader.h"
#include "objects/core/port/graphics_port.h"
#include "objects/core/view_context.h"

#include "shell/coord_transform.h"
#include "shell/error_queue.h"
#include "shell/gdi_window_helpers.h"
#include "shell/memory_manager.h"
#include "shell/record_stream.h"

#include "platform/win32/gdi.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Messages carry pointers as integers. Which type is right depends on the message alone, so each
// case must name the type its sender used.
template <class T> T* asPtr(GRParam p) {
    return reinterpret_cast<T*>(p);
}

// Null for a missing object and for one of another class, so callers can pass what they have and
// test the result.
GRClassMedia* dataOf(GRObject* object) {
    if (!object || !GRIsKindOf(object, GR_CLASS_MEDIA))
        return nullptr;
    return static_cast<GRClassMedia*>(GRInstData(GR_CLASS_MEDIA, object));
}

// The shape's attribute that media objects keep at 15.
constexpr WORD kShapeAttr = 13;
// Set at creation, after reading and again before each paint, because GRM_SETATTR hands attribute
// 13 on to the shape, where a sender can change it.
constexpr GRParam kShapeAttrValue = 15;

// Only raster displays get the label, never a metafile. The devices decide:
// the view marks every page the presentation draws (the show's too) as
// drawn from outside, which is no metafile.
bool labelShown(GPPort* port) {
    if (!port)
        return false;
    HDC ref = GPGetRefDC(port), dc = GPGetDC(port);
    // A printer fails the first test, as its reference device is no raster display. The drawing
    // context itself only has to be something other than a metafile.
    return ref && dc && GetDeviceCaps(ref, TECHNOLOGY) == DT_RASDISPLAY &&
           GetDeviceCaps(dc, TECHNOLOGY) != DT_METAFILE;
}

void paintLabel(GRContext* context, GRObject* object, GRClassMedia* m) {
    ViewContext* view = context ? context->view : nullptr;
    GPPort* port = view ? view->port : nullptr;
    if (!labelShown(port))
        return;
    GRRect box{};
    GRGetGeom(object, 3, &box);
    int32_t w = box.right - box.left, h = box.top - box.bottom;
    GRRect label{};
    // The label starts a sixteenth inside the box and covers three quarters of it: a box from 0 to
    // 1600 gives a label from 100 to 1300. Height works the same from the bottom, since y grows
    // upward.
    label.left = box.left + w / 16;
    label.bottom = box.bottom + h / 16;
    label.right = label.left + 3 * w / 4;
    label.top = label.bottom + 3 * h / 4;
    uint32_t colour = MEDIA_LABEL_COLOUR;
    HDC dc = GPGetDC(port);
    if (HBITMAP bitmap = LoadBitmapA(ErrResourceModule(), MAKEINTRESOURCEA(MEDIA_LABEL_BITMAP))) {
        BITMAP info{};
        GetObjectA(bitmap, sizeof info, &info);
        // The bitmap's pixel size in the drawing context's logical units.
        POINT corners[2] = {{0, 0}, {info.bmWidth, info.bmHeight}};
        // Two corners are converted and subtracted so that the context's origin cancels out. The
        // absolute value is needed because the y axes may run in opposite directions.
        DPtoLP(dc, corners, 2);
        int32_t bw = std::abs(corners[1].x - corners[0].x);
        int32_t bh = std::abs(corners[1].y - corners[0].y);
        // The bitmap is used only if it fits the whole box, and the label then shrinks to it.
        // Otherwise the proportional label and the plain colour remain.
        if (bw <= w && bh <= h) {
            label.right = label.left + bw;
            label.top = label.bottom + bh;
            UIDrawBitmap(dc, bitmap, label.left, label.top);
            colour = MEDIA_LABEL_COLOUR_BITMAP;
        }
        DeleteObject(bitmap);
    }
    // Stored after the bitmap has settled the size, so a click is tested against what is on
    // screen.
    m->label = label;
    const char* name = reinterpret_cast<const char*>(MediaItemGetProp(m->item, MEDIA_PROP_FILE_NAME));
    bool available = MediaItemGetProp(m->item, MEDIA_PROP_AVAILABLE) != 0;
    char text[MEDIA_NAME_SIZE + 32];
    // An available file shows its name without the directory. A missing one reads "Missing Movie:"
    // whatever the item's type is.
    if (available)
        std::snprintf(text, sizeof text, "%s", MediaFileBase(name ? name : ""));
    else
        std::snprintf(text, sizeof text, "Missing %s:", "Movie");
    GPDrawPlaceholder(port, "", text, available ? 0 : 1, label, colour, colour, 150);
}

// Reads in the order writeObject wrote: class record, shape, media item. Any failure answers 0;
// success answers the object itself.
GRParam readObject(GRContext* context, GRObject* object, IOStream* stream, GRClassMedia* m) {
    // Stream errors that jump out of the lambda end here as a return code, so they do not leave
    // this function half way.
    int rc = IOCatchErrJump(stream, [&]() -> int {
        // The class record carries nothing that is used.
        DWORD length = 0;
        IOGetRecLen(stream, &length);
        BYTE unused[4];
        // Reads at most 4 bytes and lets IOSkipRec pass over the rest, so an empty or a longer
        // class record is accepted too.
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
    // Stored before the result is checked. A refused record leaves the item null, so GRM_FREEDATA
    // then finds nothing to destroy.
    m->item = item;
    if (read != 0)
        return 0;
    GRShapeProc(GRM_SETATTR, context, object, kShapeAttr, kShapeAttrValue);
    return reinterpret_cast<GRParam>(object);
}

int writeObject(GRObject* object, IOStream* stream, GRClassMedia* m) {
    BYTE classRecord[4] = {};
    // The record type depends on the stream's version. Below the item's version gate
    // MediaItemWrite succeeds without output, so such a stream gets the class record and the shape
    // only.
    WORD type = IOGetVersion(stream) >= IO_VERSION_10 ? GR_REC_MEDIA : GR_REC_MEDIA_OLD;
    int rc = IOWriteRec(stream, type, sizeof classRecord, classRecord);
    if (rc == 0)
        rc = GRShapeWrite(object, stream);
    if (rc == 0)
        rc = MediaItemWrite(m->item, stream);
    return rc;
}

// Ties one object attribute to one item property. form says which values may pass, and settable is
// false for what follows from the item itself.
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

// Used for reading and for setting, so both sides see the same range. A flag is 1 only for exactly
// 1, so 2 or -1 turns into 0; an end mode of 3 also becomes 0.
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

// Compares only the low 16 bits of the id. Null means the attribute is not one of the media class.
const AttrMap* attrOf(GRParam id) {
    for (const AttrMap& a : kAttrs)
        if (a.attr == WORD(id))
            return &a;
    return nullptr;
}

// The rectangle the class keeps for each view.
GRRect* viewRect(const ViewContext* view) {
    return view ? static_cast<GRRect*>(ViewGetClassData(view, GR_CLASS_MEDIA)) : nullptr;
}

GRParam announceView(ViewContext* view, const ViewCreateBlock* block) {
    if (!view || !block)
        return 0;
    // Taken from the presentation's heap and held by the view until GRM_VIEWDESTROYED frees it.
    // Without memory the view gets no rectangle and the answer is 0.
    auto* r = static_cast<GRRect*>(MMHeapAlloc(block->presHeap, sizeof(GRRect), 1));
    if (!r)
        return 0;
    *r = block->pageRect;
    ViewSetClassData(view, GR_CLASS_MEDIA, r);
    return 1;
}

GRParam playObject(GRObject* object, GRClassMedia* m, const MediaPlayRequest* request) {
    if (!m->item)
        return 0;
    // Looping wins over the stored count and is passed on as -1, which an animation plays
    // endlessly.
    int count = MediaItemGetProp(m->item, MEDIA_PROP_LOOP)
                    ? -1
                    : int(MediaItemGetProp(m->item, MEDIA_PROP_COUNT));
    MediaPlayRequest r = request ? *request : MediaPlayRequest{};
    // Without a request the object plays in mode 1, with the other fields at their defaults.
    if (!request)
        r.mode = 1;
    RECT place{};
    const RECT* rect = r.rect;
    // An all-zero rectangle counts as none given, and the object's own box is used if there is a
    // device context to convert it.
    bool empty = !rect || (rect->left == 0 && rect->top == 0 && rect->right == 0 && rect->bottom == 0);
    if (empty && r.dc) {
        GRRect box{};
        GRGetGeom(object, 3, &box);
        POINT corners[2] = {{box.left, box.top}, {box.right, box.bottom}};
        // The window and viewport extents scale freely only in this mapping mode, so it is set for
        // the conversion and the old mode is put back at once.
        int mode = SetMapMode(r.dc, MM_ANISOTROPIC);
        LPtoDP(r.dc, corners, 2);
        SetMapMode(r.dc, mode);
        // Turning y over can swap top and bottom, so the smaller value is taken for left and top
        // and the larger for right and bottom.
        place = RECT{std::min(corners[0].x, corners[1].x), std::min(corners[0].y, corners[1].y),
                     std::max(corners[0].x, corners[1].x), std::max(corners[0].y, corners[1].y)};
        rect = &place;
    }
    // Counts below -1 have no meaning here and play once; -1 itself stays endless.
    return MediaItemPlay(r.parent, r.window, m->item, count < -1 ? 1 : count, rect, r.mode);
}

// A new object around an item: at the given rectangle, else at the item's
// natural size standing on the view rectangle's bottom-left corner.
GRParam initObject(GRContext* context, GRObject* object, GRClassMedia* m, MediaItem* item,
                   const GRRect* given) {
    GRRect r{};
    if (given) {
        r = *given;
    } else {
        RECT natural{};
        MediaItemGetSize(item, &natural);
        POINT size{natural.right - natural.left, natural.bottom - natural.top};
        const GRRect* v = viewRect(context ? context->view : nullptr);
        GRRect base = v ? *v : GRRect{};
        RECT logical{base.left, base.top, base.right, base.bottom};
        // Converts the size from pixels to the view's logical units. Without a view the size stays
        // as it is and the object stands at the origin.
        if (v)
            XfScreenDeltaToLogical(&logical, &size);
        // With the base's corner at (0, 0) and a size of 320 by 240, the object gets left 0, top
        // 240, right 320, bottom 0.
        r = GRRect{base.left, base.bottom + size.y, base.left + size.x, base.bottom};
    }
    // On failure the item has not been taken over, so it still belongs to the caller.
    if (!GRShapeProc(GRM_INIT, context, object, reinterpret_cast<GRParam>(&r), 0))
        return 0;
    GRShapeProc(GRM_SETATTR, context, object, kShapeAttr, kShapeAttrValue);
    m->item = item;
    // Asking for the size may have opened the item, so it is closed here and opens again when it
    // is played.
    MediaItemClose(item, 1);
    return 1;
}

} // namespace

// Passes no rectangle, so the new object takes the item's natural size. It ends as the only
// selected object. The context must not be null, since its object list is walked.
GRObject* MediaCreateObject(GRContext* context, MediaItem* item) {
    GRObject* object = GRCreateObject(context, GR_CLASS_MEDIA, reinterpret_cast<GRParam>(item), 0);
    if (!object)
        return nullptr;
    GRObjChanged(object);
    // Handles are hidden in a pass of their own while the selection is still whole; only then are
    // the other objects taken out of it.
    for (GRObject* o = context->head; o; o = o->next)
        if (SelIsSelected(o))
            SelHideMarks(context, o, GR_MARK_HANDLES);
    for (GRObject* o = context->head; o; o = o->next)
        if (o != object && SelIsSelected(o))
            SelRemoveObject(context, o);
    SelAddObject(context, object);
    SelShowMarks(context, object, GR_MARK_HANDLES);
    return object;
}

// The item still belongs to the object, so the caller must not destroy it and should not hold it
// beyond the object's life.
MediaItem* MediaObjGetItem(GRObject* object) {
    GRClassMedia* m = dataOf(object);
    return m ? m->item : nullptr;
}

int MediaRegisterObjClass() {
    return GRRegisterClass(GR_CLASS_MEDIA, MediaObjProc, GR_CLASS_SHAPE, WORD(sizeof(GRClassMedia)));
}

GRParam MediaObjProc(UINT message, GRContext* context, GRObject* object, GRParam p1, GRParam p2) {
    // Class messages arrive without an object.
    switch (message) {
    case GRM_VIEWCREATED:
        return announceView(asPtr<ViewContext>(p1), asPtr<const ViewCreateBlock>(p2));
    case GRM_PAGESIZE:
        // Overwrites the view's rectangle in place. A view without one, or a message without a new
        // size, changes nothing.
        if (GRRect* r = viewRect(asPtr<const ViewContext>(p1)); r && p2)
            std::memcpy(r, asPtr<const GRRect>(p2), sizeof *r);
        return 0;
    case GRM_VIEWDESTROYED:
        if (auto* view = asPtr<ViewContext>(p1)) {
            // The rectangle is freed before the view forgets it, and the message still goes on to
            // the shape class.
            MMHeapFree(viewRect(view));
            ViewSetClassData(view, GR_CLASS_MEDIA, nullptr);
        }
        return GRShapeProc(message, context, object, p1, p2);
    default:
        break;
    }
    GRClassMedia* m = dataOf(object);
    if (!m)
        return GRShapeProc(message, context, object, p1, p2);
    switch (message) {
    case GRM_INIT:
        return initObject(context, object, m, asPtr<MediaItem>(p1), asPtr<const GRRect>(p2));
    case GRM_PAINT:
        GRShapeProc(GRM_SETATTR, context, object, kShapeAttr, kShapeAttrValue);
        paintLabel(context, object, m);
        return 0;
    case GRM_HITTEST: {
        // The shape's own answer comes first. The label is tried only if that fails and p2 is
        // zero, because the label can be hit where the shape reports nothing.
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
        // Setting a read-only attribute such as 807 still answers 1: it is recognised here and
        // does not go on to the shape.
        if (a->settable)
            MediaItemSetProp(m->item, a->prop, formed(*a, p2));
        return 1;
    }
    case GRM_COPYFROM: {
        GRParam answer = GRShapeProc(message, context, object, p1, p2);
        MediaItem* source = MediaObjGetItem(asPtr<GRObject>(p1));
        // The copy gets a clone because each object destroys its own item at GRM_FREEDATA; a
        // shared one would be destroyed twice.
        m->item = source ? MediaItemClone(source) : nullptr;
        // Copying from an object without an item is no failure and keeps the shape's answer. Only
        // a clone that could not be made turns it into 0.
        return source && !m->item ? 0 : answer;
    }
    case GRM_PLAY:
        return playObject(object, m, asPtr<const MediaPlayRequest>(p1));
    case GRM_READ:
        return readObject(context, object, asPtr<IOStream>(p1), m);
    case GRM_WRITE:
        return writeObject(object, asPtr<IOStream>(p1), m);
    case GRM_FREEDATA:
        if (m->item) {
            MediaItemDestroy(m->item);
            // Cleared so that a second GRM_FREEDATA, or any later message, finds no item.
            m->item = nullptr;
        }
        return 0;
    case 128:
        return 1;
    case GRM_MEDIA_EMBED:
        // Items already embedded are left alone, so sending the message again does no further
        // work.
        if (m->item && !MediaItemGetProp(m->item, MEDIA_PROP_EMBEDDED))
            MediaItemSetProp(m->item, MEDIA_PROP_EMBEDDED, 1);
        return 0;
    case GRM_MEDIA_COUNT_LINKED:
        // The total goes through the sender's counter and not the answer, so one counter can be
        // passed to object after object. The sender sets its starting value.
        if (m->item && !MediaItemGetProp(m->item, MEDIA_PROP_EMBEDDED))
            if (auto* counter = asPtr<int>(p1))
                ++*counter;
        return 0;
    default:
        return GRShapeProc(message, context, object, p1, p2);
    }
}
