// Connectors, their links and the property that keeps the links.
#include "objects/classes/connector_object.h"

#include "objects/classes/object_classes.h"
#include "objects/classes/shape_library.h"

#include "objects/core/default_class_proc.h"
#include "objects/core/object_api.h"
#include "objects/core/object_core.h"
#include "objects/core/object_edit.h"
#include "objects/core/object_geometry.h"
#include "objects/core/object_lists.h"
#include "objects/core/port/pen_brush_cache.h"
#include "objects/core/property_lists.h"
#include "objects/core/selection_tracking.h"
#include "objects/core/tool_machine.h"
#include "objects/core/view_basics.h"
#include "objects/core/view_context.h"
#include "objects/core/view_device.h"
#include "objects/core/view_drawing.h"
#include "shell/coord_transform.h"
#include "shell/record_stream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

template <class T> T* asPtr(GRParam p) {
    return reinterpret_cast<T*>(p);
}

// The ids answered to GRM_ATTRIDS and the only ones GRM_SETATTRS accepts. attrIds returns their
// number as a literal 11, so the two must change together.
constexpr WORD kAttrIds[11] = {3, 4, 6, 1, 5, 2, 9, 10, 13, 159, 108};
// Both the room of a first link list and the step by which a full one grows: 5, 10, 15.
constexpr int kGrowBy = 5;

int g_defaultKind = 0;
int32_t g_serial = 0;
// The highest connector id at the last GRConnScanIds. While it is not zero, GRConnRenumber leaves
// connectors with higher ids alone.
int32_t g_watermark = 0;

// Depth-first over a context's objects, groups' children last to first.
template <typename Visit> bool walkList(GRObject* first, Visit& visit) {
    // A visitor answers false to stop, and that false travels up through the nested calls so that
    // the whole walk ends.
    for (GRObject* o = first; o; o = o->next) {
        if (!visit(o))
            return false;
        if (o->classId == GR_CLASS_GROUP) {
            GRObject* last = GRGroupChildren(o);
            while (last && last->next)
                last = last->next;
            for (GRObject* c = last; c; c = c->prev) {
                if (!visit(c))
                    return false;
                // Children of a nested group go through the recursive call, which follows next, so
                // that level is visited first to last.
                if (c->classId == GR_CLASS_GROUP && !walkList(GRGroupChildren(c), visit))
                    return false;
            }
        }
    }
    return true;
}

template <typename Visit> void walkContext(GRContext* context, Visit visit) {
    if (context)
        walkList(context->head, visit);
}

// GRConnLinks already has room for one entry, so a capacity of 5 adds four more. A capacity of 0
// is sized like 1.
size_t listBytes(int capacity) {
    return sizeof(GRConnLinks) + sizeof(GRConnLinkEntry) * size_t(std::max(capacity, 1) - 1);
}

// The view's presHeap is preferred and the context's own heap is the fallback. An object without a
// context has no heap, and newList then answers null.
MMHeap heapOf(GRObject* object) {
    GRContext* context = object ? object->context : nullptr;
    if (context && context->view && context->view->presHeap)
        return context->view->presHeap;
    return context ? context->heap : nullptr;
}

// Only the capacity is filled in. Callers that copy entries set count themselves, while a first
// list in GRConnAddLink counts on from what is in the block, so count has to come back as zero.
GRConnLinks* newList(GRObject* object, int capacity) {
    MMHeap heap = heapOf(object);
    if (heap == nullptr)
        return nullptr;
    auto* list = static_cast<GRConnLinks*>(MMHeapAlloc(heap, listBytes(capacity), 1));
    if (list)
        list->capacity = static_cast<WORD>(capacity);
    return list;
}

void markConnector(GRContext* context, GRObject* connector) {
    if (connector)
        GRMarkChanged(context, connector, 1);
}

void notifyLinked(GRContext* context, GRObject* object, UINT message) {
    GRConnLinks* list = GRConnLinksOf(object);
    if (list == nullptr)
        return;
    // Copied first: a connector's answer may change the list.
    std::vector<int32_t> ids;
    for (int i = 0; i < list->count; ++i)
        ids.push_back(list->entries[i].id);
    for (int32_t id : ids) {
        // An id whose connector is not in this context is passed over, so a link may outlive its
        // connector without harm to this loop.
        GRObject* c = GRConnFind(context, id);
        if (c == nullptr)
            continue;
        if (message == GRM_LINKMOVED)
            GRSendMsg(GRM_LINKMOVED, context, c, 0, 0);
        else
            markConnector(context, c);
    }
}

void put16(BYTE* p, int32_t v) {
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(static_cast<uint32_t>(v) >> 8);
}

void put32(BYTE* p, int32_t v) {
    put16(p, v & 0xFFFF);
    put16(p + 2, static_cast<int32_t>(static_cast<uint32_t>(v) >> 16));
}

// Sign-extends, for coordinates: the bytes FE FF give -2 here and 65534 from rd16.
int32_t rd16s(const BYTE* p) {
    return static_cast<int16_t>(p[0] | (p[1] << 8));
}

WORD rd16(const BYTE* p) {
    return static_cast<WORD>(p[0] | (p[1] << 8));
}

int32_t rd32(const BYTE* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(rd16(p)) |
                                (static_cast<uint32_t>(rd16(p + 2)) << 16));
}

// Answers 0 or an error code. The record is a count word, a capacity word and 12 bytes per slot. A
// list already on the object is replaced, not merged.
int readLinks(GRObject* object, IOStream* stream) {
    WORD length = 0;
    BYTE* data = nullptr;
    if (int err = IOReadRec(stream, &length, &data))
        return err;
    // 64 bytes are the two words plus five slots, the least writeLinks produces. This also covers
    // capacities up to 5, so the next check only concerns larger ones: capacity 6 needs 76 bytes.
    if (data == nullptr || length < 64)
        return IO_ERR_BAD_LENGTH;
    int count = rd16(data), capacity = rd16(data + 2);
    if (capacity > 5 && DWORD(length) < 4 + DWORD(capacity) * 12)
        return IO_ERR_BAD_LENGTH;
    int kept = std::max(capacity, 5);
    // With the count held to the capacity, the loop below stays within the bytes just checked and
    // within the new list.
    count = std::min(count, capacity);
    GRConnLinks* list = newList(object, kept);
    if (list == nullptr)
        return 0; // the object stays without links
    list->count = static_cast<WORD>(count);
    for (int i = 0; i < count; ++i) {
        const BYTE* e = data + 4 + i * 12;
        list->entries[i] = GRConnLinkEntry{rd16(e), rd32(e + 2), rd32(e + 6), 0, rd16(e + 10)};
    }
    if (GRPropHas(object, GR_PROP_CONNECTOR_LINKS))
        GRPropRemove(object, GR_PROP_CONNECTOR_LINKS);
    GRPropSet(object, GR_PROP_CONNECTOR_LINKS, reinterpret_cast<GRParam>(list));
    // The property was not taken on, so nothing else holds the list and it is freed here.
    if (!GRPropHas(object, GR_PROP_CONNECTOR_LINKS))
        MMHeapFree(list);
    return 0;
}

// An object without links writes no record. Otherwise all slots up to the capacity are written,
// the unused ones as zeros: capacity 10 makes 4 + 120 = 124 bytes. The savedId field is not
// stored.
int writeLinks(const GRObject* object, IOStream* stream) {
    GRConnLinks* list = GRConnLinksOf(object);
    if (list == nullptr || list->count == 0)
        return 0;
    int capacity = std::max<int>(list->capacity, 5);
    std::vector<BYTE> d(4 + size_t(capacity) * 12, 0);
    put16(d.data(), list->count);
    put16(d.data() + 2, capacity);
    for (int i = 0; i < list->count; ++i) {
        BYTE* e = d.data() + 4 + i * 12;
        put16(e, list->entries[i].kind);
        put32(e + 2, list->entries[i].handle);
        put32(e + 6, list->entries[i].id);
        put16(e + 10, list->entries[i].end);
    }
    return IOWriteRec(const_cast<IOStream*>(stream), GR_REC_CONNECTOR_LINKS,
                      static_cast<WORD>(d.size()), d.data());
}

// The copy of a list onto a clone, its connectors renumbered where the
// clone's context already holds their ids.
void copyLinks(GRObject* object, GRObject* clone) {
    GRConnLinks* list = GRConnLinksOf(object);
    if (list == nullptr || clone == nullptr)
        return;
    GRContext* own = object->context;
    GRContext* target = clone->context;
    // Renumbering comes before the copy because it also rewrites the ids in the source list.
    // Copying first would leave the clone with ids that belong to other connectors in its context.
    for (int i = 0; i < list->count; ++i) {
        int32_t id = list->entries[i].id;
        GRObject* c = GRConnFind(own, id);
        if (c && target && target != own && GRConnExists(target, id))
            GRConnRenumber(c, target);
    }
    GRConnLinks* copy = newList(clone, list->capacity);
    if (copy == nullptr)
        return;
    copy->count = list->count;
    for (int i = 0; i < list->count; ++i) {
        copy->entries[i] = list->entries[i];
        // A saved id belongs to the source's own save and restore; left in the copy, a later
        // restore would put the old id back.
        copy->entries[i].savedId = 0;
    }
    if (GRPropHas(clone, GR_PROP_CONNECTOR_LINKS))
        GRPropRemove(clone, GR_PROP_CONNECTOR_LINKS);
    GRPropSet(clone, GR_PROP_CONNECTOR_LINKS, reinterpret_cast<GRParam>(copy));
}

// ---- the connector ----

void endsFrame(const GRClassConnector* c, GRPoint out[2]) {
    out[0] = c->ends[0];
    out[1] = c->ends[1];
    if (c->inset) {
        // The inset is a percentage of the span, taken off at both ends. With inset 10, ends (0,0)
        // and (200,100) become (20,10) and (180,90).
        auto ex = static_cast<int16_t>(int64_t{c->inset} * (c->ends[1].x - c->ends[0].x) / 100);
        auto ey = static_cast<int16_t>(int64_t{c->inset} * (c->ends[1].y - c->ends[0].y) / 100);
        out[0] = {c->ends[0].x + ex, c->ends[0].y + ey};
        out[1] = {c->ends[1].x - ex, c->ends[1].y - ey};
    }
}

// req.frame points at the frame array beside it, so a filled Request must stay where it is. A copy
// would still point into the first one.
struct Request {
    GRPoint frame[2];
    ShpRequest req;
};

// Turns the connector into a request for the shape library, used for painting, bounds, hit tests,
// attribute queries and conversion to a group. It walks the context to find the first leg's
// direction, so it is not free of cost on a full page.
void makeRequest(GRObject* object, GRClassConnector* c, Request& r, const GRRect* pick = nullptr) {
    endsFrame(c, r.frame);
    r.req = ShpRequest{};
    r.req.library = 0;
    r.req.index = static_cast<WORD>(c->shape);
    r.req.frame = r.frame;
    r.req.overrides = c->overrides;
    r.req.owner = object;
    r.req.pick = pick;
    r.req.firstHorizontal = static_cast<WORD>(GRConnFirstLegHorizontal(object));
}

// Zero means the attribute has no override: ids 3, 4, 6 and 159 have none, and getAttr and setAttr
// then deal with the connector's own values directly.
int overrideBit(WORD id) {
    switch (id) {
    case 1:
        return SHP_OVERRIDE_LINE_COLOUR;
    case 2:
        return SHP_OVERRIDE_LINE_WIDTH;
    case 5:
        return SHP_OVERRIDE_LINE_STYLE;
    case 9:
        return SHP_OVERRIDE_FILL1;
    case 10:
        return SHP_OVERRIDE_FILL2;
    case 13:
        return SHP_OVERRIDE_FILL_TYPE;
    case 108:
        return SHP_OVERRIDE_SHADOW;
    default:
        return 0;
    }
}

// An overridden attribute is answered from the connector's record, one that is not overridden from
// the shape library. Attributes without an override bit come straight from the record. A null out
// or id 1000 answers 0 and writes nothing.
int getAttr(GRObject* object, GRClassConnector* c, WORD id, void* out) {
    if (out == nullptr || id == 1000)
        return 0;
    // Values travel as 32-bit values, as GRGetLineFillAttr writes them.
    auto value = [out](int32_t v) {
        *static_cast<int32_t*>(out) = v;
        return 1;
    };
    if (id == 159)
        return value(c->inset);
    if (int bit = overrideBit(id)) {
        if (c->overrides & bit) {
            if (id == 108) {
                *static_cast<int32_t*>(out) = c->shadow & 7;
                return 1;
            }
            GRGetLineFillAttr(id, &c->fill, &c->line, &c->flagWord, out);
            return 1;
        }
        // Without an override the shadow comes from row 0 whatever the connector's shape is.
        if (id == 108) {
            *static_cast<int32_t*>(out) = ShpAttrRow(0)[6];
            return 1;
        }
        Request r;
        makeRequest(object, c, r);
        WORD w = 0;
        BYTE b = 0;
        int32_t v = 0;
        // The library writes a value of a different width depending on the id: a byte for 2 and
        // 13, 32 bits for 5, a word for the others. Each is read into a variable of that width and
        // then widened; a refused query gives the value 0.
        if (id == 2 || id == 13)
            return ShpGetAttr(&r.req, id, &b) ? value(b) : value(0);
        if (id == 5)
            return ShpGetAttr(&r.req, id, &v) ? value(v) : value(0);
        return ShpGetAttr(&r.req, id, &w) ? value(w) : value(0);
    }
    GRGetLineFillAttr(id, &c->fill, &c->line, &c->flagWord, out);
    return 1;
}

// Setting an attribute that has an override bit also raises the bit. Without it getAttr would go
// on answering the shape's value instead of the one just stored.
int setAttr(GRClassConnector* c, WORD id, GRParam value) {
    if (id == 1000)
        return 0;
    if (id == 159) {
        c->inset = static_cast<WORD>(value);
        return 1;
    }
    if (id == 108) {
        c->overrides |= SHP_OVERRIDE_SHADOW;
        // Only the low three bits are replaced: 0x0A set to 5 becomes 0x0D. The record on file
        // keeps just those three bits.
        c->shadow = static_cast<BYTE>((c->shadow & ~7) | (value & 7));
        return 1;
    }
    if (int bit = overrideBit(id))
        c->overrides |= static_cast<WORD>(bit);
    return GRSetLineFillAttr(id, &c->fill, &c->line, &c->flagWord, value);
}

bool anyLinkTo(GRContext* context, int32_t id, WORD end) {
    bool found = false;
    walkContext(context, [&](GRObject* o) {
        if (GRConnHasLinkEnd(o, id, end))
            found = true;
        return !found;
    });
    return found;
}

// Serves both the show and the hide message with the same drawing. An end that some object links
// to gets handle style 4, a free end the style in flagWord from bit 13 up, and a pending target is
// marked with style 4 as well.
void drawHandles(GRContext* context, GRObject*, GRClassConnector* c) {
    ViewContext* view = context ? context->view : nullptr;
    if (view == nullptr)
        return;
    GRPoint size{GRClassDevToLog(view, view->handleSize.x),
                 GRClassDevToLog(view, view->handleSize.y)};
    // The view's ready logical size steps in when the device size converts to nothing.
    if (size.x <= 0)
        size = view->handleLogSize;
    int style = c->flagWord >> 13;
    for (int e = 0; e < 2; ++e) {
        WORD end = e == 0 ? GR_CONN_FIRST_END : GR_CONN_SECOND_END;
        int s = anyLinkTo(context, c->id, end) ? 4 : style;
        SelDrawHandle(context, c->ends[e], size, nullptr, s);
        if (c->pending[e].object)
            SelDrawHandle(context, c->pending[e].point, size, nullptr, 4);
    }
}

GRParam hitTest(GRContext* context, GRObject* object, GRClassConnector* c, const GRRect* pick,
                int handlesOnly) {
    ViewContext* view = context ? context->view : nullptr;
    if (pick == nullptr)
        return 0;
    // The box spans the two ends with top above bottom, whichever end is higher or further left.
    GRRect box{std::min(c->ends[0].x, c->ends[1].x), std::max(c->ends[0].y, c->ends[1].y),
               std::max(c->ends[0].x, c->ends[1].x), std::min(c->ends[0].y, c->ends[1].y)};
    // The ends are tried before the line itself, so a press on an end picks its handle even where
    // the line runs through the same spot.
    for (int e = 0; e < 2; ++e) {
        GRPoint p = c->ends[e];
        if (DrawPtInRect(pick, p)) {
            if (view) {
                // Handles are numbered by the corner of the box the end sits on: 1 top left, 3 top
                // right, 5 bottom right, 7 bottom left. With ends (0,0) and (100,50) the first end
                // is 7 and the second 3.
                bool left = p.x == box.left, top = p.y == box.top;
                view->currentHandle = static_cast<WORD>(top ? (left ? 1 : 3) : (left ? 7 : 5));
            }
            return 1;
        }
    }
    if (handlesOnly)
        return 0;
    Request r;
    makeRequest(object, c, r, pick);
    GRParam hit = ShpHitTest(context, &r.req);
    if (view) {
        // These are written whatever ShpHitTest answers, so a caller that only probes must save
        // and restore them, as objectUnder does.
        view->currentHandle = 0;
        view->lastHit = object;
    }
    return hit;
}

// The end at the corner of the ends' rectangle that the view's current
// handle names (0 the first end, 1 the second).
int handleEnd(GRContext* context, const GRClassConnector* c) {
    ViewContext* view = context ? context->view : nullptr;
    WORD h = view ? view->currentHandle : 0;
    GRRect box{std::min(c->ends[0].x, c->ends[1].x), std::max(c->ends[0].y, c->ends[1].y),
               std::max(c->ends[0].x, c->ends[1].x), std::min(c->ends[0].y, c->ends[1].y)};
    GRPoint corner{};
    SelHandlePos(h, &box, &corner);
    // Distances are summed per axis in 64 bits, and a tie goes to the first end.
    int64_t d0 = std::abs(int64_t{corner.x} - c->ends[0].x) + std::abs(int64_t{corner.y} - c->ends[0].y);
    int64_t d1 = std::abs(int64_t{corner.x} - c->ends[1].x) + std::abs(int64_t{corner.y} - c->ends[1].y);
    return d0 <= d1 ? 0 : 1;
}

// From an end to the handle a drag of it began at: the handle sits on the
// corner of the connector's bounds, which reach past the end where an
// arrowhead or a wide line is drawn. Moved by the drag plus this, the end
// lands under the pointer.
GRPoint handleOffset(GRPoint handle, GRPoint end) {
    return GRPoint{handle.x - end.x, handle.y - end.y};
}

// Finds the front-most visible object at p that is neither skip nor a connector. The mouse
// position, last hit and current handle are borrowed from the view for the hit tests and put back
// before returning, so an ongoing interaction does not notice.
GRObject* objectUnder(GRContext* context, GRPoint p, GRObject* skip) {
    ViewContext* view = context ? context->view : nullptr;
    if (view == nullptr)
        return nullptr;
    GRPoint saved = view->mouseLog;
    GRObject* savedHit = view->lastHit;
    WORD savedHandle = view->currentHandle;
    view->mouseLog = p;
    // Half a handle to each side and at least one unit: a handle 8 wide gives p plus and minus 4.
    int32_t s = std::max(1, view->handleLogSize.x / 2);
    GRRect pick{p.x - s, p.y + s, p.x + s, p.y - s};
    GRObject* found = nullptr;
    for (GRObject* o = context->head; o && !found; o = o->next) {
        if (o == skip || o->classId == GR_CLASS_CONNECTOR || !(o->capability & GR_CAP_VISIBLE))
            continue;
        GRRect b{};
        GRObjBounds(context, o, &b);
        // The bounds are checked first, so the full hit test runs only for objects that can
        // contain the point.
        if (DrawPtInRect(&b, p) && GRHitTest(context, o, &pick, 0))
            found = o;
    }
    view->mouseLog = saved;
    view->lastHit = savedHit;
    view->currentHandle = savedHandle;
    return found;
}

// The nearest handle of a nearby object, within the search box around an
// end; none when nothing is near enough.
bool findTarget(GRContext* context, GRObject* ghost, GRPoint end, GRConnTarget* out) {
    ViewContext* view = context ? context->view : nullptr;
    if (view == nullptr)
        return false;
    int32_t bw = std::max(1, view->handleLogSize.x), bh = std::max(1, view->handleLogSize.y);
    // The box is lopsided: with 8 by 8 handles it reaches 16 units left and below the end but 48
    // right and above. The starting distance is then 22.5 * 8 = 180, more than the box allows
    // (about 68 at its far corner), so the box is the real limit.
    GRRect box{end.x - 2 * bw, end.y + 6 * bh, end.x + 6 * bw, end.y - 2 * bh};
    double best = 22.5 * bw;
    bool found = false;
    GRPoint saved = view->mouseLog;
    for (GRObject* o = context->head; o; o = o->next) {
        if (o == ghost || o->classId == GR_CLASS_CONNECTOR || !(o->capability & GR_CAP_VISIBLE) ||
            !(o->capability & GR_CAP_SELECTABLE))
            continue;
        GRRect b{};
        GRObjBounds(context, o, &b);
        if (b.right < box.left || b.left > box.right || b.top < box.bottom || b.bottom > box.top)
            continue;
        // SelHandleFromPoint takes no point, so the end is handed over as the view's mouse
        // position; the real position returns after the loop.
        view->mouseLog = end;
        int h = SelHandleFromPoint(context, &b);
        GRPoint hp{};
        SelHandlePos(h, &b, &hp);
        if (!DrawPtInRect(&box, hp))
            continue;
        double d = std::hypot(double(hp.x - end.x), double(hp.y - end.y));
        // Strictly nearer is required, so of two equally near handles the one on the object
        // earlier in the list stays.
        if (d < best) {
            best = d;
            *out = GRConnTarget{hp, o, 1};
            found = true;
        }
    }
    view->mouseLog = saved;
    return found;
}

void removeLinksTo(GRContext* context, int32_t id) {
    // From the back-most object forward.
    std::vector<GRObject*> all;
    walkContext(context, [&](GRObject* o) {
        all.push_back(o);
        return true;
    });
    // One object may hold several links to the same connector, for instance to both its ends, and
    // GRConnRemoveLink takes one at a time. The objects are gathered beforehand so that links are
    // not removed during the walk.
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        while (GRConnRemoveLink(*it, id)) {
        }
}

void endDrag(GRContext* context, GRObject* object, GRClassConnector* c, GRPoint reference,
             GRPoint target) {
    // A drag that ended where it began leaves the existing links alone.
    if (reference.x == target.x && reference.y == target.y)
        return;
    double d0 = std::hypot(double(c->ends[0].x - target.x), double(c->ends[0].y - target.y));
    double d1 = std::hypot(double(c->ends[1].x - target.x), double(c->ends[1].y - target.y));
    // The end nearest to target is the one dragged; an exact tie picks the second end.
    int e = d0 < d1 ? 0 : 1;
    WORD end = e == 0 ? GR_CONN_FIRST_END : GR_CONN_SECOND_END;
    GRConnTarget pending = c->pending[e];
    // A handle found during the drag wins over the pointer position: the end jumps onto it, and
    // the note is cleared so that a later drag does not use it again.
    if (pending.object) {
        c->ends[e] = pending.point;
        c->pending[e] = GRConnTarget{};
    }
    // The old link of this end goes before the new one is added. If it stayed, GRConnReroute would
    // pull the end back to the object it was dragged from.
    walkContext(context, [&](GRObject* o) {
        if (GRConnHasLinkEnd(o, c->id, end))
            GRConnRemoveLink(o, c->id);
        return true;
    });
    if (pending.object)
        GRConnAttach(object, pending.object, c->ends[e], end);
    GRConnReroute(object);
}

// Only the view's default line is taken over, not its fill. Without ends the connector starts with
// the values of an empty record.
int initConnector(GRContext* context, GRClassConnector* c, const GRPoint* ends) {
    *c = GRClassConnector{};
    if (ends) {
        c->ends[0] = ends[0];
        c->ends[1] = ends[1];
    }
    if (context && context->view)
        c->line = context->view->defaultLine;
    c->flagWord = GR_DEFAULT_FLAG_WORD;
    c->shape = g_defaultKind;
    // Ids start at 1, because GRConnId uses 0 for anything that is not a connector.
    c->id = 1 + GRConnMaxId(context);
    return 1;
}

// On failure the object is destroyed here and 0 is returned, so the caller must not touch it
// again. Longer records are accepted, with just the first GR_CONN_RECORD_SIZE bytes read.
GRParam readConnector(GRContext* context, GRObject* object, GRClassConnector* c,
                      IOStream* stream) {
    BYTE d[GR_CONN_RECORD_SIZE];
    int failure = IOCatchErrJump(stream, [&]() -> int {
        DWORD length = 0;
        if (int err = IOGetRecLen(stream, &length))
            return err;
        if (length < GR_CONN_RECORD_SIZE)
            return IO_ERR_BAD_LENGTH;
        return IOReadData(stream, GR_CONN_RECORD_SIZE, d);
    });
    if (failure) {
        GRDestroyObject(context, &context->head, object);
        return 0;
    }
    *c = GRClassConnector{};
    std::memcpy(&c->line, d, 5);
    std::memcpy(&c->fill, d + 5, 5);
    c->id = rd32(d + 10);
    c->ends[0] = {rd16s(d + 14), rd16s(d + 16)};
    c->ends[1] = {rd16s(d + 18), rd16s(d + 20)};
    c->shape = rd16(d + 22);
    c->overrides = rd16(d + 24);
    c->inset = rd16(d + 26);
    c->shadow = static_cast<BYTE>(d[28] & 7);
    // The flag word is not part of the record, so a connector that was read starts with the
    // default.
    c->flagWord = GR_DEFAULT_FLAG_WORD;
    return reinterpret_cast<GRParam>(object);
}

int writeConnector(const GRClassConnector* c, IOStream* stream) {
    BYTE d[GR_CONN_RECORD_SIZE] = {};
    std::memcpy(d, &c->line, 5);
    std::memcpy(d + 5, &c->fill, 5);
    put32(d + 10, c->id);
    put16(d + 14, c->ends[0].x);
    put16(d + 16, c->ends[0].y);
    put16(d + 18, c->ends[1].x);
    put16(d + 20, c->ends[1].y);
    put16(d + 22, c->shape);
    put16(d + 24, c->overrides);
    put16(d + 26, c->inset);
    d[28] = static_cast<BYTE>(c->shadow & 7);
    return IOWriteRec(stream, GR_REC_CONNECTOR, GR_CONN_RECORD_SIZE, d);
}

// A null out still answers the count, so a caller can size its buffer first.
GRParam attrIds(WORD* out) {
    if (out)
        std::copy(std::begin(kAttrIds), std::end(kAttrIds), out);
    return 11;
}

void rotateEnds(GRClassConnector* c, GRPoint centre, double angle) {
    POINT in[2] = {{c->ends[0].x, c->ends[0].y}, {c->ends[1].x, c->ends[1].y}}, out[2];
    GeoRotatePoints(POINT{centre.x, centre.y}, angle, 2, in, out);
    c->ends[0] = {out[0].x, out[0].y};
    c->ends[1] = {out[1].x, out[1].y};
}

// A connector selected alone may change its links when moved or resized; one moved along with
// others keeps them.
bool onlySelected(GRContext* context, GRObject* object) {
    return GRIsSelected(object) && GRSelCount(context) == 1;
}

} // namespace

// Null for any other class, which makes this the type check that the functions taking a plain
// object rely on.
GRClassConnector* GRConnOf(GRObject* object) {
    if (object == nullptr || object->classId != GR_CLASS_CONNECTOR)
        return nullptr;
    return static_cast<GRClassConnector*>(GRInstData(GR_CLASS_CONNECTOR, object));
}

// The list stays owned by the property. The pointer must not be kept across GRConnAddLink, which
// may replace the list, or across the removal of the last link.
GRConnLinks* GRConnLinksOf(const GRObject* object) {
    if (object == nullptr || !GRPropHas(object, GR_PROP_CONNECTOR_LINKS))
        return nullptr;
    return reinterpret_cast<GRConnLinks*>(GRPropGet(object, GR_PROP_CONNECTOR_LINKS));
}

void GRConnSetDefaultKind(int shape) {
    g_defaultKind = shape;
}

int GRConnDefaultKind() {
    return g_defaultKind;
}

int32_t GRConnId(const GRObject* object) {
    if (object == nullptr || object->classId != GR_CLASS_CONNECTOR)
        return 0;
    return static_cast<const GRClassConnector*>(GRInstData(GR_CLASS_CONNECTOR, object))->id;
}

// A plain counter, unrelated to the connector ids in a context.
int32_t GRConnNextSerial() {
    return ++g_serial;
}

// Ask only for ids from 1 up: GRConnId answers 0 for every object that is not a connector, so a
// search for 0 would match one of those. The first match in walk order is returned.
GRObject* GRConnFind(GRContext* context, int32_t id) {
    GRObject* found = nullptr;
    walkContext(context, [&](GRObject* o) {
        if (GRConnId(o) == id)
            found = o;
        return found == nullptr;
    });
    return found;
}

int GRConnExists(GRContext* context, int32_t id) {
    return GRConnFind(context, id) != nullptr;
}

int32_t GRConnMaxId(GRContext* context) {
    int32_t most = 0;
    walkContext(context, [&](GRObject* o) {
        most = std::max(most, GRConnId(o));
        return true;
    });
    return most;
}

void GRConnRenameAll(GRContext* context, int32_t oldId, int32_t newId) {
    walkContext(context, [&](GRObject* o) {
        GRConnRenameLink(o, oldId, newId);
        return true;
    });
}

void GRConnRemoveAll(GRContext* context, int32_t id) {
    removeLinksTo(context, id);
}

void GRConnScanIds(GRContext* context) {
    g_watermark = GRConnMaxId(context);
}

// Gives the connector an id unused in both its own context and the given one, and renames the
// links in its own context to match. With highest ids 4 and 9 the new id is 10.
void GRConnRenumber(GRObject* connector, GRContext* context) {
    GRClassConnector* c = GRConnOf(connector);
    if (c == nullptr)
        return;
    // This also keeps a connector from being renumbered twice: with the mark at 4, id 3 becomes
    // 10, and a second call finds 10 above the mark and returns.
    if (c->id > g_watermark && g_watermark != 0)
        return;
    int32_t fresh = 1 + std::max(GRConnMaxId(connector->context), GRConnMaxId(context));
    // The links are renamed while c->id still holds the old id they are searched by.
    GRConnRenameAll(connector->context, c->id, fresh);
    c->id = fresh;
}

// The link at the first end decides: handles 2 and 6 give 0, other handles 1. A connector whose
// first end is free also gets 1.
int GRConnFirstLegHorizontal(GRObject* connector) {
    int32_t id = GRConnId(connector);
    int result = 1;
    if (id == 0 || connector->context == nullptr)
        return result;
    walkContext(connector->context, [&](GRObject* o) {
        GRConnLinks* list = GRConnLinksOf(o);
        for (int i = 0; list && i < list->count; ++i)
            if (list->entries[i].id == id && list->entries[i].end == GR_CONN_FIRST_END) {
                int h = list->entries[i].handle;
                result = (h == 2 || h == 6) ? 0 : 1;
                return false;
            }
        return true;
    });
    return result;
}

// Moves each linked end onto its handle as the linked object's bounds are now; an end without a
// link stays where it is. Nothing is stored about the route, so calling this again is harmless.
void GRConnReroute(GRObject* connector) {
    GRClassConnector* c = GRConnOf(connector);
    if (c == nullptr)
        return;
    // An object's bounds may need this connector's (a link from a group
    // that holds it, or from itself, in a damaged file): such a route is
    // not followed again while it is being found.
    static std::vector<GRObject*> routing;
    if (std::find(routing.begin(), routing.end(), connector) != routing.end())
        return;
    routing.push_back(connector);
    GRContext* context = connector->context;
    walkContext(context, [&](GRObject* o) {
        // Links held by connectors are ignored, so one connector does not steer another.
        if (o->classId == GR_CLASS_CONNECTOR)
            return true;
        GRConnLinks* list = GRConnLinksOf(o);
        for (int i = 0; list && i < list->count; ++i) {
            const GRConnLinkEntry& l = list->entries[i];
            if (l.id != c->id)
                continue;
            GRRect b{};
            // Asking for bounds can lead back here through GRM_GETBOUNDS of other connectors, for
            // instance when o is a group. Those nested calls push and pop in balance, which is why
            // removing the last entry below removes this connector.
            GRObjBounds(context, o, &b);
            GRPoint p{};
            SelHandlePos(l.handle, &b, &p);
            c->ends[l.end == GR_CONN_FIRST_END ? 0 : 1] = p;
        }
        return true;
    });
    routing.pop_back();
}

// Adds without looking for an existing link, so an object tied to both ends holds two entries. A
// full list is replaced by one five slots larger.
int GRConnAddLink(GRObject* object, int32_t id, int32_t handle, WORD end) {
    if (object == nullptr)
        return 0;
    GRConnLinks* list = GRConnLinksOf(object);
    if (list == nullptr || list->count >= list->capacity) {
        int capacity = list ? list->capacity + kGrowBy : kGrowBy;
        GRConnLinks* grown = newList(object, capacity);
        if (grown == nullptr)
            return 0;
        if (list) {
            grown->count = list->count;
            std::copy(list->entries, list->entries + list->count, grown->entries);
            GRPropEntry* e = GRPropFind(object, GR_PROP_CONNECTOR_LINKS);
            // The property entry is pointed at the larger list before the old one is freed, so it
            // does not refer to freed memory in between.
            e->value = reinterpret_cast<GRParam>(grown);
            MMHeapFree(list);
        } else {
            GRPropSet(object, GR_PROP_CONNECTOR_LINKS, reinterpret_cast<GRParam>(grown));
            if (!GRPropHas(object, GR_PROP_CONNECTOR_LINKS)) {
                MMHeapFree(grown);
                return 0;
            }
        }
        list = grown;
    }
    list->entries[list->count++] = GRConnLinkEntry{1, handle, id, 0, end};
    // Sent after the entry is in place; the connector marks itself changed and finds its new end
    // when it is next measured.
    if (GRObject* c = GRConnFind(object->context, id))
        GRSendMsg(GRM_LINKMOVED, object->context, c, 0, 0);
    return 1;
}

// Removes the first entry with this id and closes the gap, keeping the order. With the last entry
// gone the property goes too, so an existing list normally means at least one link. Callers that
// want all links gone repeat the call until it answers 0.
int GRConnRemoveLink(GRObject* object, int32_t id) {
    GRConnLinks* list = GRConnLinksOf(object);
    if (list == nullptr)
        return 0;
    for (int i = 0; i < list->count; ++i) {
        if (list->entries[i].id != id)
            continue;
        std::copy(list->entries + i + 1, list->entries + list->count, list->entries + i);
        --list->count;
        if (list->count == 0)
            GRPropRemove(object, GR_PROP_CONNECTOR_LINKS);
        return 1;
    }
    return 0;
}

int GRConnLinkHandle(const GRObject* object, int32_t id, int32_t* out) {
    GRConnLinks* list = GRConnLinksOf(object);
    for (int i = 0; list && i < list->count; ++i)
        if (list->entries[i].id == id) {
            if (out)
                *out = list->entries[i].handle;
            return 1;
        }
    return 0;
}

int GRConnHasLink(const GRObject* object, int32_t id) {
    return GRConnLinkHandle(object, id, nullptr);
}

// The first entry with this id decides, the same one GRConnRemoveLink would take. endDrag relies
// on this when it tests an end and then removes the link.
int GRConnHasLinkEnd(const GRObject* object, int32_t id, WORD end) {
    GRConnLinks* list = GRConnLinksOf(object);
    for (int i = 0; list && i < list->count; ++i)
        if (list->entries[i].id == id)
            return list->entries[i].end == end ? 1 : 0;
    return 0;
}

int GRConnRenameLink(GRObject* object, int32_t oldId, int32_t newId) {
    GRConnLinks* list = GRConnLinksOf(object);
    for (int i = 0; list && i < list->count; ++i)
        if (list->entries[i].id == oldId) {
            list->entries[i].id = newId;
            return 1;
        }
    return 0;
}

void GRConnClearLinks(GRObject* object) {
    if (object && GRPropHas(object, GR_PROP_CONNECTOR_LINKS))
        GRPropRemove(object, GR_PROP_CONNECTOR_LINKS);
}

// With save set, each link's id is set aside; otherwise it is put back and the saved copy cleared.
// A saved id of 0 means nothing was saved, so restoring twice changes nothing.
void GRConnSaveIds(GRObject* object, int save) {
    GRConnLinks* list = GRConnLinksOf(object);
    for (int i = 0; list && i < list->count; ++i) {
        GRConnLinkEntry& l = list->entries[i];
        if (save) {
            l.savedId = l.id;
        } else if (l.savedId) {
            l.id = l.savedId;
            l.savedId = 0;
        }
    }
}

// The counterpart for the connector itself. Links and own ids are saved and restored together by
// the group and context walks, because a link finds its connector only while the two ids agree.
void GRConnSaveOwnId(GRObject* object, int save) {
    GRClassConnector* c = GRConnOf(object);
    if (c == nullptr)
        return;
    if (save) {
        c->savedId = c->id;
    } else if (c->savedId) {
        c->id = c->savedId;
        c->savedId = 0;
    }
}

void GRConnSaveIdsInGroup(GRObject* group, int save) {
    for (GRObject* o = GRGroupChildren(group); o; o = o->next) {
        GRConnSaveIds(o, save);
        GRConnSaveOwnId(o, save);
        if (o->classId == GR_CLASS_GROUP)
            GRConnSaveIdsInGroup(o, save);
    }
}

void GRConnSaveIdsInContext(GRContext* context, int save) {
    for (GRObject* o = context ? context->head : nullptr; o; o = o->next) {
        GRConnSaveIds(o, save);
        GRConnSaveOwnId(o, save);
        if (o->classId == GR_CLASS_GROUP)
            GRConnSaveIdsInGroup(o, save);
    }
}

// Links the target's handle nearest to the given point, as the view picks it, to one end of the
// connector. The end itself does not move until the next GRConnReroute. Without a view the link
// goes to handle 0.
int GRConnAttach(GRObject* connector, GRObject* target, GRPoint end, WORD whichEnd) {
    GRClassConnector* c = GRConnOf(connector);
    if (c == nullptr || target == nullptr)
        return 0;
    GRContext* context = connector->context;
    ViewContext* view = context ? context->view : nullptr;
    GRRect b{};
    GRSendMsg(GRM_GETBOUNDS, context, target, reinterpret_cast<GRParam>(&b), 0);
    int handle = 0;
    if (view) {
        GRPoint saved = view->mouseLog;
        view->mouseLog = end;
        handle = SelHandleFromPoint(context, &b);
        view->mouseLog = saved;
    }
    return GRConnAddLink(target, c->id, handle, whichEnd);
}

GRObject* GRConnCreate(GRContext* context, GRPoint first, GRPoint second) {
    GRPoint ends[2] = {first, second};
    return GRCreateObject(context, GR_CLASS_CONNECTOR, reinterpret_cast<GRParam>(ends), 0);
}

// The kind used is the current default; shape counts only when makeDefault stores it first.
GRObject* GRConnNewDefault(GRContext* context, int shape, GRPoint p, int makeDefault) {
    if (makeDefault)
        GRConnSetDefaultKind(shape);
    int kind = g_defaultKind;
    GRPoint a = p, b{p.x + 1100, p.y + 1100};
    // The kind decides which diagonal the ends take. The first group runs from lower right to
    // upper left, the second from upper left to lower right, and the remaining kinds from lower
    // left to upper right.
    switch (kind) {
    case 9:
    case 16:
    case 17:
    case 20:
    case 21:
    case 22:
        a = {p.x + 1100, p.y};
        b = {p.x, p.y + 1100};
        break;
    case 6:
    case 8:
    case 10:
    case 11:
    case 14:
    case 15:
        a = {p.x, p.y + 1100};
        b = {p.x + 1100, p.y};
        break;
    default:
        break;
    }
    if (!makeDefault) {
        // Hanging below the point: the higher end moves to where the lower
        // one was, the other 1100 units below it.
        int32_t dy = std::max(a.y, b.y) - std::min(a.y, b.y);
        // For p = (0,0) and a kind outside both groups, the ends (0,0) and (1100,1100) become
        // (0,-1100) and (1100,0).
        a.y -= dy;
        b.y -= dy;
    }
    return GRConnCreate(context, a, b);
}

GRObject* GRConnLink(GRObject* a, GRObject* b) {
    if (a == nullptr || b == nullptr || a->context == nullptr)
        return nullptr;
    GRContext* context = a->context;
    GRObject* c = GRConnCreate(context, GRPoint{0, 0}, GRPoint{0, 0});
    GRClassConnector* conn = GRConnOf(c);
    if (conn == nullptr)
        return nullptr;
    // The zero ends given at creation are placeholders: both links name handle 0, and
    // GRConnReroute then moves the ends there. It searches the context of a, so b has to be in the
    // same one for its end to be found.
    GRConnAddLink(a, conn->id, 0, GR_CONN_FIRST_END);
    GRConnAddLink(b, conn->id, 0, GR_CONN_SECOND_END);
    GRConnReroute(c);
    GRMarkChanged(context, c, 1);
    if (context->view)
        ViewInvalidate(context, c);
    return c;
}

void GRConnSetKind(GRObject* connector, int shape) {
    if (GRClassConnector* c = GRConnOf(connector)) {
        c->shape = shape;
        connector->state |= GR_STATE_REPAINT;
        // The stale mark makes the next paint find the route again before drawing.
        connector->state2 |= GR_STATE2_STALE;
    }
}

namespace {

// The connector tool (18): a rubber line in XOR from the press to the
// pointer; on release a connector is made along it.

// The line from the anchor to the last point drawn; its two points go to
// out as (left, top) and (right, bottom).
GRParam rubberLine(GRContext* context, GRRect* out) {
    ViewContext* view = context->view;
    GRPoint a = view->pressPoint, b = view->bandLast;
    // Filled in before the early return, so toolEnd gets the points even when nothing can be
    // drawn. They are not sorted: the first stays the press and the second the pointer, which
    // fixes the connector's direction.
    if (out)
        *out = GRRect{a.x, a.y, b.x, b.y};
    if (view->dc == nullptr || (a.x == b.x && a.y == b.y))
        return 0;
    MoveToEx(view->dc, a.x, a.y, nullptr);
    return LineTo(view->dc, b.x, b.y);
}

int16_t toolStart(GRContext* context) {
    // The line starts at the snapped position, and this must be set before tracking begins because
    // rubberLine draws from it.
    context->view->pressPoint = context->view->snapped;
    GRShapeTrackBegin(context, rubberLine);
    return 1;
}

int16_t toolMove(GRContext* context) {
    GRShapeTrackMove(context, rubberLine);
    return 1;
}

// A repaint under the drag took the line away: it is drawn again, so the
// next move's erase does not leave it behind.
int16_t toolRedraw(GRContext* context) {
    GRShapeTrackXor(context, rubberLine);
    return 1;
}

int16_t toolEnd(GRContext* context) {
    GRRect line{};
    // The drawing function also reports the line, so the two ends come from the same points that
    // were last drawn.
    TrkUpdateFeedback(context, rubberLine, &line, 0);
    GRConnToolFinish(context, GRPoint{line.left, line.top}, GRPoint{line.right, line.bottom});
    return 1;
}

constexpr int16_t C1 = 1; // Shift puts the pointer end on a diagonal
// A press takes the tool from state 3 to 7, moves and redraws stay in 7, and each way of ending
// goes from 7 to 5 through toolEnd. The row of zeros closes the table.
const TrkStateRow kToolTable[] = {
    {513, 3, 7, toolStart, 0, 0, C1}, {17, 7, 7, toolMove, 0, 0, C1},
    {11, 7, 7, toolMove, 0, 0, C1},   {514, 7, 5, toolEnd, 0, 0, C1},
    {6, 7, 5, toolEnd, 0, 0, C1},     {16, 7, 5, toolEnd, 0, 0, C1},
    {2, 7, 7, toolRedraw, 0, 0, C1},  {0, 0, 0, nullptr, 0, 0, 0},
};

} // namespace

// Makes the connector, tells the view, then ties each end to the object lying under it. Answers
// null when no connector could be made.
GRObject* GRConnToolFinish(GRContext* context, GRPoint a, GRPoint b) {
    if (context == nullptr)
        return nullptr;
    ViewContext* view = context->view;
    int32_t minW = view ? GRClassDevToLog(view, std::max<int32_t>(view->dragThreshold.x, 1)) : 1;
    int32_t minH = minW;
    GRObject* c = nullptr;
    // A press that hardly moved becomes a connector of standard size at a. With a threshold of 3,
    // a drag by (3,2) counts as a click, one by (4,0) as a line.
    if (std::abs(b.x - a.x) > minW || std::abs(b.y - a.y) > minH)
        c = GRConnCreate(context, a, b);
    else
        c = GRConnNewDefault(context, g_defaultKind, a, 0);
    GRClassConnector* conn = GRConnOf(c);
    if (conn == nullptr)
        return nullptr;
    GRObject* made = c;
    GRNotifyView(context, TRK_NOTIFY_CREATED, view ? view->currentTool : GR_CONN_TOOL,
                 reinterpret_cast<GRObject*>(&made));
    for (int e = 0; e < 2; ++e) {
        GRPoint end = conn->ends[e];
        if (GRObject* under = objectUnder(context, end, c))
            GRConnAttach(c, under, end, e == 0 ? GR_CONN_FIRST_END : GR_CONN_SECOND_END);
    }
    // With the links in place the ends move from where they were dropped onto the exact handles.
    GRConnReroute(c);
    GRMarkChanged(context, c, 1);
    if (view)
        ViewInvalidate(context, nullptr);
    return c;
}

// Called for the object that carries the links, not for the connector. What happens to that object
// is passed on to the linked connectors; the list is also read, written, copied and freed here.
GRParam GRConnLinksProc(UINT message, GRContext* context, GRObject* object, GRParam p1, GRParam) {
    switch (message) {
    case GRM_MOVE:
    case GRM_DRAGHANDLE:
    case GRM_SCALE:
    case GRM_FLIP:
    case GRM_ROTATE:
    case GRM_RESTYLED:
        notifyLinked(context ? context : object->context, object, GRM_LINKMOVED);
        return 1;
    case GRM_CHANGED:
        notifyLinked(context ? context : object->context, object, GRM_CHANGED);
        return 1;
    case GRM_READ:
        return readLinks(object, asPtr<IOStream>(p1));
    case GRM_WRITE:
        return writeLinks(object, asPtr<IOStream>(p1));
    case GRM_COPYPROP:
        copyLinks(object, asPtr<GRObject>(p1));
        return 1;
    case GRM_FREEDATA:
        if (GRPropEntry* e = GRPropFind(object, GR_PROP_CONNECTOR_LINKS)) {
            if (e->value)
                MMHeapFree(reinterpret_cast<void*>(e->value));
            // Clearing the value keeps a second GRM_FREEDATA from freeing the same list again.
            e->value = 0;
        }
        return 1;
    default:
        return 1;
    }
}

GRParam GRConnProc(UINT message, GRContext* context, GRObject* object, GRParam p1, GRParam p2) {
    GRClassConnector* c = GRConnOf(object);
    // The attribute ids can be asked for without an object; other messages without connector data
    // go to the default handling, or answer 0 when there is no object.
    if (c == nullptr) {
        if (message == GRM_ATTRIDS)
            return attrIds(asPtr<WORD>(p1));
        return object ? GRDefaultProc(message, context, object, p1, p2) : 0;
    }
    switch (message) {
    case GRM_PAINT: {
        // While dragging, the ends follow the pointer, and rerouting would pull them back to the
        // linked objects.
        if ((object->state2 & GR_STATE2_STALE) && !c->dragging)
            GRConnReroute(object);
        Request r;
        makeRequest(object, c, r);
        ShpPaint(context, &r.req);
        return 1;
    }
    case GRM_GETBOUNDS:
    case GRM_GETGEOMBOUNDS: {
        // Bounds are measured on a fresh route, so a connector follows its objects even when
        // nobody told it they moved. GRConnReroute's own guard stops the loop this could start.
        if (!c->dragging)
            GRConnReroute(object);
        Request r;
        makeRequest(object, c, r);
        GRRect b{};
        ShpGetBounds(context, &r.req, &b);
        // When the shape reports no extent, the box around the two ends takes its place.
        if (b.left == b.right && b.top == b.bottom)
            b = GRRect{std::min(c->ends[0].x, c->ends[1].x), std::max(c->ends[0].y, c->ends[1].y),
                       std::max(c->ends[0].x, c->ends[1].x), std::min(c->ends[0].y, c->ends[1].y)};
        if (auto* out = asPtr<GRRect>(p1))
            *out = b;
        return 1;
    }
    case GRM_HITTEST:
        return hitTest(context, object, c, asPtr<const GRRect>(p1), p2 != 0);
    case GRM_SHOWHANDLES:
    case GRM_HIDEHANDLES:
        drawHandles(context, object, c);
        return 1;
    case GRM_MAKEGHOST: {
        // The ghost is a full copy of the record, id included. The drag messages depend on that id
        // to find the source connector again.
        void* data = nullptr;
        GRObject* ghost = GRNewDragObject(context, GR_CLASS_CONNECTOR,
                                          static_cast<WORD>(sizeof(GRClassConnector)), &data);
        if (ghost == nullptr)
            return 0;
        *static_cast<GRClassConnector*>(data) = *c;
        if (auto* flag = asPtr<GRParam>(p2))
            *flag = 0;
        return reinterpret_cast<GRParam>(ghost);
    }
    case GRM_DRAWGHOST: {
        ViewContext* view = context ? context->view : nullptr;
        if (view && view->port) {
            // While dragging, a straight line between the ends stands for the connector, whatever
            // its shape.
            POINT pts[2] = {{c->ends[0].x, c->ends[0].y}, {c->ends[1].x, c->ends[1].y}};
            PBCStyledPolyline(view->port, pts, 2, 0);
        }
        return 1;
    }
    case GRM_MOVE: {
        GRPoint d = p1 ? *asPtr<GRPoint>(p1) : GRPoint{};
        DrawOffsetPoints(c->ends, 2, d);
        if (onlySelected(context, object)) {
            // The old links are dropped before the pending ones are attached, since this removal
            // goes by id and would take the new ones as well.
            removeLinksTo(context, c->id);
            for (int e = 0; e < 2; ++e)
                if (c->pending[e].object) {
                    GRConnAttach(object, c->pending[e].object, c->pending[e].point,
                                 e == 0 ? GR_CONN_FIRST_END : GR_CONN_SECOND_END);
                    c->pending[e] = GRConnTarget{};
                }
        }
        c->dragging = 0;
        return 1;
    }
    case GRM_MOVEGHOST: {
        GRPoint d = p1 ? *asPtr<GRPoint>(p1) : GRPoint{};
        c->dragging = 1;
        DrawOffsetPoints(c->ends, 2, d);
        if (GRSelCount(context) == 1) {
            GRObject* source = GRConnFind(context, c->id);
            GRClassConnector* s = GRConnOf(source);
            for (int e = 0; s && e < 2; ++e) {
                GRConnTarget t{};
                // Kept on the source and not on the ghost, because GRM_MOVE is handled with the
                // source's record at the drop. An empty target is stored when nothing is near,
                // which clears a handle passed earlier in the drag.
                s->pending[e] = findTarget(context, object, c->ends[e], &t) ? t : GRConnTarget{};
            }
        }
        return 1;
    }
    case GRM_DRAGHANDLE: {
        GRRect b{std::min(c->ends[0].x, c->ends[1].x), std::max(c->ends[0].y, c->ends[1].y),
                 std::max(c->ends[0].x, c->ends[1].x), std::min(c->ends[0].y, c->ends[1].y)};
        GRPoint offset = p1 ? *asPtr<GRPoint>(p1) : GRPoint{}, anchor{}, moving{}, dragged{};
        if (TrkHandleAnchor(context, &b, &offset, &anchor, &moving, &dragged))
            DrawScalePoints(c->ends, 2, c->ends, anchor, moving, dragged);
        return 1;
    }
    case GRM_FITRECT: {
        c->dragging = 1;
        GRObject* source = GRConnFind(context, c->id);
        GRClassConnector* s = GRConnOf(source);
        // Starting over from the source's ends each time keeps the offsets from adding up, as each
        // one counts from the start of the drag.
        if (s) {
            c->ends[0] = s->ends[0];
            c->ends[1] = s->ends[1];
        }
        ViewContext* view = context ? context->view : nullptr;
        const auto* rect = asPtr<const GRRect>(p1);
        GRPoint offset = p2 ? *asPtr<GRPoint>(p2) : GRPoint{};
        if (GRSelCount(context) > 1 || (source && source->parent)) {
            // One of several: scaled with the others about the fixed corner.
            GRPoint anchor{}, moving{}, dragged{};
            if (view && rect &&
                TrkHandleAnchor(context, rect, &offset, &anchor, &moving, &dragged)) {
                GRPoint target{view->dragAnchor.x + offset.x, view->dragAnchor.y + offset.y};
                GRPoint in[2] = {c->ends[0], c->ends[1]};
                DrawScalePoints(c->ends, 2, in, anchor, view->dragAnchor, target);
            }
            return 1;
        }
        int e = handleEnd(context, c);
        // With the drag begun at (105,50), the end at (100,50) and an offset of (20,0), the shift
        // is (5,0) and the end lands at (125,50), under the pointer.
        GRPoint shift = handleOffset(view ? view->dragAnchor : c->ends[e], c->ends[e]);
        c->ends[e].x += offset.x + shift.x;
        c->ends[e].y += offset.y + shift.y;
        if (s && view && GRSelCount(context) == 1) {
            GRConnTarget t{};
            s->pending[e] = findTarget(context, object, view->mouseLog, &t) ? t : GRConnTarget{};
        }
        return 1;
    }
    case GRM_CLONE: {
        GRContext* target = context;
        // When the id is already used in the other context, the source is renumbered rather than
        // the copy. Both then carry the same id, so links copied along with other objects still
        // match.
        if (target != object->context && GRConnExists(target, c->id))
            GRConnRenumber(object, target);
        // A copy beside its source in one context gets an id of its own.
        int32_t fresh = GRConnExists(target, c->id) ? 1 + GRConnMaxId(target) : 0;
        GRObject* copy = GRNewObject(target, GR_CLASS_CONNECTOR);
        if (copy == nullptr)
            return 0;
        // A failed copy is destroyed again, so no half-made connector stays in the target context.
        if (!GRSendMsg(GRM_COPYFROM, target, copy, reinterpret_cast<GRParam>(object), 0)) {
            GRDestroyObject(target, &target->head, copy);
            return 0;
        }
        // The copy has just taken over the source's id. The replacement was worked out before the
        // copy existed, as the test would otherwise have found the copy itself.
        if (fresh)
            GRConnOf(copy)->id = fresh;
        return reinterpret_cast<GRParam>(copy);
    }
    case GRM_GETATTR:
        return getAttr(object, c, static_cast<WORD>(p1), asPtr<void>(p2));
    case GRM_SETATTR:
        return setAttr(c, static_cast<WORD>(p1), p2);
    case GRM_SCALE: {
        const GRPoint* k = asPtr<const GRPoint>(p1);
        if (k == nullptr)
            return 0;
        if (onlySelected(context, object) && object->parent == nullptr) {
            int e = handleEnd(context, c);
            GRPoint before = c->ends[e];
            // k holds the fixed point, the handle's old place and its new one. The shift cancels
            // the gap between end and handle: end (100,50), k[1] (105,50) and k[2] (125,60) put
            // the end exactly at (125,60).
            GRPoint shift = handleOffset(k[1], before);
            c->ends[e].x += k[2].x - k[1].x + shift.x;
            c->ends[e].y += k[2].y - k[1].y + shift.y;
            endDrag(context, object, c, before, c->ends[e]);
        } else {
            DrawScalePoints(c->ends, 2, c->ends, k[0], k[1], k[2]);
        }
        c->dragging = 0;
        return 1;
    }
    case GRM_FLIP:
        // Rerouting after the mirroring puts linked ends back on their handles, so only free ends
        // keep the mirrored position.
        if (!c->dragging && p1) {
            DrawMirrorPoints(*asPtr<const GRPoint>(p1), p2 != 0, 2, c->ends);
            GRConnReroute(object);
        }
        return 1;
    case GRM_ROTATE: {
        GRPoint centre = p1 ? *asPtr<const GRPoint>(p1) : GRPoint{};
        double angle = p2 ? *asPtr<const double>(p2) : 0.0;
        if (!c->dragging) {
            rotateEnds(c, centre, angle);
        } else {
            // In this case the linked objects are turned instead, and the connector follows
            // through the reroute below. They are collected first, then sent the message in
            // reverse walk order.
            std::vector<GRObject*> linked;
            walkContext(context, [&](GRObject* o) {
                if (GRConnHasLink(o, c->id))
                    linked.push_back(o);
                return true;
            });
            for (auto it = linked.rbegin(); it != linked.rend(); ++it)
                GRSendMsg(GRM_ROTATE, context, *it, p1, p2);
        }
        c->dragging = 0;
        GRConnReroute(object);
        return 1;
    }
    case GRM_ROTATEGHOST: {
        // The angle is applied to the source's ends each time, so repeated messages replace the
        // rotation instead of adding to it.
        if (GRClassConnector* s = GRConnOf(GRConnFind(context, c->id))) {
            c->ends[0] = s->ends[0];
            c->ends[1] = s->ends[1];
        }
        c->dragging = 1;
        GRPoint centre = p1 ? *asPtr<const GRPoint>(p1) : GRPoint{};
        rotateEnds(c, centre, p2 ? *asPtr<const double>(p2) : 0.0);
        return 1;
    }
    case GRM_INIT:
        return initConnector(context, c, asPtr<const GRPoint>(p1));
    case GRM_COPYFROM: {
        GRClassConnector* s = GRConnOf(asPtr<GRObject>(p1));
        if (s == nullptr)
            return 0;
        *c = *s;
        // The saved id and the pending targets belong to the source's own state and must not take
        // effect on the copy.
        c->savedId = 0;
        c->pending[0] = c->pending[1] = GRConnTarget{};
        return 1;
    }
    case GRM_READ:
        return readConnector(context, object, c, asPtr<IOStream>(p1));
    case GRM_WRITE:
        return writeConnector(c, asPtr<IOStream>(p1));
    case GRM_FREEDATA:
        // Links elsewhere must go while c can still be read. Left behind, they would name an id
        // that a new connector may receive later, since new ids follow the highest one in use.
        removeLinksTo(context, c->id);
        return GRDefaultProc(message, context, object, p1, p2);
    // Only marks the connector; its ends are worked out when its bounds are next asked for.
    case GRM_LINKMOVED:
        GRMarkChanged(context, object, 1);
        return 1;
    case GRM_ATTRIDS:
        return attrIds(asPtr<WORD>(p1));
    case GRM_GETATTRS:
    case GRM_SETATTRS: {
        const auto* req = asPtr<const GRAttrListReq>(p1);
        auto* values = asPtr<int32_t>(p2);
        if (req == nullptr || values == nullptr)
            return 0;
        for (WORD i = 0; i < req->count; ++i) {
            WORD id = req->ids[i];
            bool known = std::find(std::begin(kAttrIds), std::end(kAttrIds), id) != std::end(kAttrIds);
            if (message == GRM_GETATTRS) {
                // An attribute that getAttr refuses is reported as 0, so no slot of values is left
                // unset. When setting, ids outside kAttrIds are skipped silently.
                int32_t v = 0;
                getAttr(object, c, id, &v);
                values[i] = v;
            } else if (known) {
                setAttr(c, id, values[i]);
            }
        }
        return 1;
    }
    case GRM_HOSTNOTIFY: {
        Request r;
        makeRequest(object, c, r);
        return reinterpret_cast<GRParam>(ShpToGroup(context, &r.req));
    }
    default:
        return GRDefaultProc(message, context, object, p1, p2);
    }
}

int GRConnRegister() {
    TrkRegisterTool(GR_CONN_TOOL, kToolTable, 0, 0);
    return GRRegisterClass(GR_CLASS_CONNECTOR, GRConnProc, 0,
                           static_cast<WORD>(sizeof(GRClassConnector)));
}

// Registered apart from the connector class because objects of other classes carry this property.
int GRConnRegisterLinks() {
    return GRRegisterProperty(GR_PROP_CONNECTOR_LINKS, GRConnLinksProc);
}
