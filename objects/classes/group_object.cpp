// The group (class 9) and the selection group (class 1).
//
// A group owns its children: a list of ordinary objects linked by their
// sibling links (head = front-most), each with its parent link on the
// group. It paints them back to front, optionally inside a clip rectangle
// from the context's heap, and moves, scales, mirrors and rotates them as
// one.
//
// The selection group has no data: the context's embedded one stands for
// the selected objects of its context, the view's drag group for its own
// list of drag ghosts; a message to it goes to the objects it stands for.
//
// Record form: record 59 without data, the children as complete object
// records, then an end record 12. Other records between the children
// belong to the group itself. Reading stays in step with the file: a child
// that cannot be read is skipped and the rest of the group still goes into
// the group, never onto the page.
#include "objects/classes/object_classes.h"

#include "objects/core/default_class_proc.h"
#include "objects/core/object_api.h"
#include "objects/core/object_core.h"
#include "objects/core/object_edit.h"
#include "objects/core/object_geometry.h"
#include "objects/core/object_lists.h"
#include "objects/core/object_reader.h"
#include "objects/core/port/pen_brush_cache.h"
#include "objects/core/property_lists.h"
#include "objects/core/selection_tracking.h"
#include "objects/core/view_basics.h"
#include "objects/core/view_context.h"
#include "objects/core/view_device.h"
#include "objects/core/view_drawing.h"

#include "shell/debug_trace.h"
#include "shell/gdi_window_helpers.h"
#include "shell/memory_manager.h"
#include "shell/record_stream.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Deeper nesting than this is skipped whole: a damaged file must not be
// able to exhaust the stack through the recursive reader.
constexpr int kMaxGroupDepth = 32;
// Counts the groups whose children are being read right now. The outermost group sees 0 and the
// 32nd nested one sees 31, so both are read. A 33rd sees 32 and is skipped.
int g_readDepth = 0;

// Holds one level of g_readDepth for as long as a group's children are
// read: an armed error jump may unwind out of the reader at any record.
class ReadDepthLevel {
public:
    ReadDepthLevel() { ++g_readDepth; }
    ~ReadDepthLevel() { --g_readDepth; }
    ReadDepthLevel(const ReadDepthLevel&) = delete;
    ReadDepthLevel& operator=(const ReadDepthLevel&) = delete;
};

// Message parameters carry either a number or an address in the same integer type. Nothing here
// checks which, so the message decides whether this cast is valid.
template <class T> T* asPtr(GRParam p) {
    return reinterpret_cast<T*>(p);
}

// The centre and angle of a rotation message.
GRPoint centreOf(GRParam p1) {
    // A null parameter means the origin here and an angle of 0 in angleOf, so a rotation message
    // may leave out either one.
    return p1 ? *asPtr<const GRPoint>(p1) : GRPoint{};
}
double angleOf(GRParam p2) {
    return p2 ? *asPtr<const double>(p2) : 0.0;
}

ViewContext* viewOf(GRContext* context) {
    return context ? context->view : nullptr;
}

// Inverted starting value for unite: left and bottom are at 32767, right and top at -32767. The
// first rectangle united, say left 10, top 50, right 40, bottom 20, therefore replaces all four
// edges. Starting from zeros would wrongly pull the origin into the result.
constexpr GRRect kEmpty{32767, -32767, -32767, 32767};

// Logical y grows upwards, so the union takes the larger top and the smaller bottom. Both
// rectangles must keep top >= bottom for this to hold.
void unite(GRRect* r, const GRRect& b) {
    r->left = std::min(r->left, b.left);
    r->right = std::max(r->right, b.right);
    r->top = std::max(r->top, b.top);
    r->bottom = std::min(r->bottom, b.bottom);
}

// Edges that merely touch count as overlapping. The callers in this code test this before they
// intersect, so that disjoint rectangles leave their zeroed result as it is.
bool overlaps(const GRRect& a, const GRRect& b) {
    return a.left <= b.right && b.left <= a.right && a.bottom <= b.top && b.bottom <= a.top;
}

// Flags the group itself and neither its parent nor its children. Each operation that changes the
// list, the clip or the geometry ends with this.
void markChanged(GRObject* group) {
    group->state |= GR_STATE_REPAINT;
    group->state2 |= GR_STATE2_STALE;
}

// Walks the whole list, since a group keeps no tail pointer. An empty list gives null, which the
// loops that start here take as nothing to do.
GRObject* lastOf(GRObject* first) {
    GRObject* o = first;
    while (o && o->next)
        o = o->next;
    return o;
}

// Calls f on each child from the last (back-most) to the first.
template <class F> void backToFront(GRClassGroup* g, F&& f) {
    // The neighbour is fetched before the call, so f may unlink, relink or free the child it gets.
    // It must not remove that neighbour, which is visited next.
    for (GRObject* c = lastOf(g->firstChild); c;) {
        GRObject* before = c->prev;
        f(c);
        c = before;
    }
}

template <class F> void frontToBack(GRClassGroup* g, F&& f) {
    for (GRObject* c = g->firstChild; c;) {
        GRObject* after = c->next;
        f(c);
        c = after;
    }
}

// Overwrites the child list and the clip pointer without freeing what they point to, so it belongs
// on data that owns nothing yet.
void groupInit(GRClassGroup* g) {
    *g = GRClassGroup{};
    g->flagWord = GR_DEFAULT_FLAG_WORD;
}

// A clipped group with a non-empty frame answers the frame. Otherwise the answer is the union of
// the children's bounds, cut to the clip if there is one, or all zeros without children. The
// result is also kept in g->bounds, which alignment, handle positions and ghosts read later
// without computing it again.
GRRect* groupBounds(GRContext* context, GRClassGroup* g, GRRect* out) {
    GRRect r{};
    if (g->clip && g->frame.right != g->frame.left && g->frame.top != g->frame.bottom) {
        r = g->frame;
    } else if (g->firstChild) {
        r = kEmpty;
        frontToBack(g, [&](GRObject* c) {
            GRRect b{};
            GRObjBounds(context, c, &b);
            unite(&r, b);
        });
        // Children that lie wholly outside the clip leave nothing visible, and the zeroed cut then
        // becomes the bounds.
        if (g->clip) {
            GRRect cut{};
            if (overlaps(r, *g->clip))
                DrawIntersectRect(&cut, &r, g->clip);
            r = cut;
        }
    }
    g->bounds = r;
    *out = r;
    return out;
}

GRParam hitTest(GRContext* context, GRObject* object, GRClassGroup* g, const GRRect* pick,
                int handlesOnly) {
    ViewContext* view = viewOf(context);
    // The group's own handles come before its children, and a hit on one ends the test. Bits 4 to
    // 12 of flagWord form the mask of nine handles: 0x1FF0 gives 0x1FF, which is all of them.
    if ((object->state & GR_STATE_HANDLES) &&
        SelHitHandle(context, &object->bounds, pick, (g->flagWord >> 4) & 0x1FF))
        return 1;
    if (view)
        view->currentHandle = 0;
    if (handlesOnly || view == nullptr)
        return 0;
    // Testing a child may overwrite lastHit. The earlier value is put back after each child, so a
    // child that is missed leaves no trace, and it also decides below whether a new hit may be
    // recorded.
    GRObject* recorded = view->lastHit;
    bool savedInGroup = view->hitInGroup;
    // The children are tested with this flag off, and the caller's value returns after the loop.
    // An early return from the loop would leave it changed.
    view->hitInGroup = false;
    GRParam answer = 0;
    // Runs from the front-most child and stops at the first hit, so an object in front hides those
    // behind it. Children whose bounds miss the mouse position are not tested at all.
    for (GRObject* c = g->firstChild; c && answer == 0; c = c->next) {
        GRRect b{};
        GRObjBounds(context, c, &b);
        if (!DrawPtInRect(&b, view->mouseLog))
            continue;
        // GRHitTest records the child itself; a nested group may have
        // recorded a table it hit inside in its place. Other classes may
        // leave a temporary object of their own there.
        answer = GRHitTest(context, c, pick, 0);
        GRObject* inside = GRIsKindOf(c, GR_CLASS_GROUP) ? view->lastHit : c;
        view->lastHit = recorded;
        // Something recorded inside a nested group wins. Failing that, the child is recorded if
        // lastHit was empty before or if the child is a table. In other cases the earlier lastHit
        // stays.
        if (answer != 0) {
            if (inside != nullptr && inside != c)
                view->lastHit = inside;
            else if (recorded == nullptr || c->classId == GR_CLASS_TABLE)
                view->lastHit = c;
            view->currentHandle = 0;
        }
    }
    view->hitInGroup = savedInGroup;
    // With this flag set, the empty space between the children counts as part of the group, so a
    // miss on all of them still hits anywhere inside its bounds.
    if (answer == 0 && (g->flags & GR_GROUP_HIT_INSIDE))
        answer = DrawPtInRect(&object->bounds, view->mouseLog);
    return answer;
}

void paintGroup(GRContext* context, GRObject* object, GRClassGroup* g, GRParam flags) {
    ViewContext* view = viewOf(context);
    HDC dc = ViewGetDC(view);
    GRRect clipBox{};
    bool haveBox = false;
    // Clipping needs a device context and is left out for metafiles. The same condition guards
    // SaveDC here and RestoreDC at the end, so it must not change in between.
    bool clipped = g->clip && dc && view->deviceTech != VIEW_DEVICE_METAFILE;
    if (dc) {
        RECT box{};
        // GDI may give the box with either vertical edge larger, depending on the mapping mode,
        // hence the min and max. If the clip region is empty, haveBox stays false and no child is
        // skipped for its position.
        if (GetClipBox(dc, &box) != NULLREGION) {
            clipBox = GRRect{box.left, std::max(box.top, box.bottom), box.right,
                             std::min(box.top, box.bottom)};
            haveBox = true;
        }
    }
    if (clipped) {
        GRRect b{};
        groupBounds(context, g, &b);
        GRRect area = *g->clip;
        if (haveBox) {
            GRRect cut{};
            if (overlaps(clipBox, *g->clip))
                DrawIntersectRect(&cut, &clipBox, g->clip);
            area = cut;
        }
        POINT d[2] = {{area.left, area.top}, {area.right, area.bottom}};
        // A GDI clip rectangle leaves out its right and lower edges. The corner is therefore moved
        // out by one device pixel, which has to happen in device units because a logical unit can
        // be larger or smaller than a pixel.
        LPtoDP(dc, d, 2);
        d[1].x += 1;
        d[1].y += 1;
        DPtoLP(dc, d, 2);
        // The DC's saved state would bring back other pen and brush
        // objects than the port's cache believes selected.
        if (view->port)
            PBCRelease(view->port);
        SaveDC(dc);
        UIIntersectClipRect(dc, d[0].x, d[0].y, d[1].x, d[1].y);
    }
    const bool traced = DbgGetSwitch("PGDB_PAINTOBJECTS") != 0;
    // A plain loop instead of backToFront, because the host can end it early. The children are
    // painted from the back so that those in front cover them.
    for (GRObject* c = lastOf(g->firstChild); c; c = c->prev) {
        // Text-only painting still enters nested groups, since they may hold text. Skipped
        // children keep their repaint marks.
        if (GRClassTextOnly(view) && c->classId != GR_CLASS_TEXTBLOCK &&
            c->classId != GR_CLASS_TEXTARRAY && !GRIsKindOf(c, GR_CLASS_GROUP))
            continue;
        // The host may take over: painting stops here.
        if (GRClassAskHost(view) &&
            ViewNotify(view, context, VIEW_NOTIFY_PAINT_OBJECT, 0, c) != 0) {
            view->paintResult |= VIEW_PAINT_BY_HOST;
            break;
        }
        GRObjBounds(context, c, &c->bounds);
        bool visible = true;
        // Children outside the clip box are left out only on a raster display, and only if the
        // view does not ask to paint everything. On other devices every child that gets this far
        // is painted.
        if (view && view->deviceTech == VIEW_DEVICE_RASTER_DISPLAY &&
            !GRClassViewOptionsOf(view)->paintAll && haveBox)
            visible = overlaps(c->bounds, clipBox);
        if (traced)
            DbgTrace("%s type %d loc %d %d %d %d\r\n", visible ? "Visible" : "Clipped",
                     int(c->classId), int(c->bounds.left), int(c->bounds.bottom),
                     int(c->bounds.right), int(c->bounds.top));
        if (visible)
            GRSendMsg(GRM_PAINT, context, c, flags, 0);
        // The marks are cleared for a child that was clipped away as well as for one that was
        // painted.
        c->state &= static_cast<BYTE>(~GR_STATE_REPAINT);
        c->state2 &= static_cast<BYTE>(~GR_STATE2_STALE);
    }
    if (clipped) {
        // The children may have selected new cached pens and brushes since SaveDC, so the cache
        // lets go of them again before the old DC state returns.
        if (view->port)
            PBCRelease(view->port);
        RestoreDC(dc, -1);
    }
    (void)object;
}

// Mode 1 starts at handle 1, mode 2 after the current one, mode 3 before it, and any other mode at
// the current one itself. Numbers wrap within 1 to 20, but only 1 to 9 can match the mask. With
// all nine set, mode 2 from 9 passes 10 to 20 and returns 1. With an empty mask the current handle
// comes back.
int nextHandle(int current, int mode, DWORD mask) {
    int h = mode == 1 ? 1 : mode == 2 ? current + 1 : mode == 3 ? current - 1 : current;
    int step = mode == 3 ? -1 : 1;
    for (int tries = 0; tries < 20; ++tries) {
        if (h < 1)
            h = 20;
        if (h > 20)
            h = 1;
        if (h <= 9 && (mask & (1u << (h - 1))))
            return h;
        h += step;
    }
    return current;
}

// Skips records up to and including the end record of a group whose
// record has been consumed, counting nested groups.
void skipGroupBody(IOStream* stream) {
    // Starts at 1 for the group already entered. A nested group raises the count to 2, its end
    // record brings it back to 1, and the outer end record brings it to 0.
    int depth = 1;
    while (depth > 0) {
        WORD type = 0;
        if (IOGetRecType(stream, &type) != 0 || type == IO_TYPE_NONE)
            return;
        if (type == GR_REC_GROUP)
            ++depth;
        else if (type == GR_REC_GROUP_END || type == IO_TYPE_FAILED)
            --depth;
        // The record is skipped after it has been counted, so the last end record is consumed too
        // and the stream stands on whatever follows the group.
        if (IOSkipRec(stream) != 0)
            return;
    }
}

GRParam readGroup(GRContext* context, GRObject* object, IOStream* stream) {
    GRClassGroup* g = GRGroupOf(object);
    groupInit(g);
    WORD type = 0;
    // The group record may still be next in the stream or may already be consumed. Either way the
    // stream stands on the first child afterwards.
    if (IOGetRecType(stream, &type) == 0 && type == GR_REC_GROUP)
        IOSkipRec(stream);
    // A group nested too deeply becomes an empty group, but its records are still consumed up to
    // the matching end. Without that, its children would be read as members of the group around
    // it.
    if (g_readDepth >= kMaxGroupDepth) {
        skipGroupBody(stream);
        return reinterpret_cast<GRParam>(object);
    }
    ReadDepthLevel level;
    GRGroupReadChildren(context, object, stream);
    return reinterpret_cast<GRParam>(object);
}

bool copyFrom(GRContext* context, GRObject* object, GRClassGroup* g, GRObject* sourceObject) {
    GRClassGroup* s = GRGroupOf(sourceObject);
    if (s == nullptr)
        return false;
    *g = *s;
    // The structure copy above also copied the source's pointers. They are cleared at once, so
    // that a failure further down cannot leave two groups owning the same children or clip.
    g->firstChild = nullptr;
    g->clip = nullptr;
    if (s->clip) {
        g->clip = static_cast<GRRect*>(MMHeapAlloc(context->heap, sizeof(GRRect), 0));
        if (g->clip == nullptr) {
            g->flags &= static_cast<BYTE>(~GR_GROUP_CLIPPED);
            return false;
        }
        *g->clip = *s->clip;
    }
    bool ok = true;
    // GRGroupAddChild puts each copy at the front, so copying from the back keeps the order: for
    // A, B, C the copies arrive as C, B, A and end up as A, B, C.
    backToFront(s, [&](GRObject* c) {
        if (!ok)
            return;
        GRObject* copy = GRClone(context, c, 0);
        if (copy == nullptr) {
            // backToFront cannot be stopped, so this flag turns the remaining calls into no-ops.
            // The copies made so far stay in the new group, which owns them.
            ok = false;
            return;
        }
        GRGroupAddChild(object, copy);
    });
    return ok;
}

GRObject* makeGhost(GRContext* context, GRObject* object, GRClassGroup* g, BYTE kind) {
    void* data = nullptr;
    GRObject* ghost = GRNewDragObject(context, GR_CLASS_GROUP, sizeof(GRClassGroup), &data);
    if (ghost == nullptr)
        return nullptr;
    auto* gg = static_cast<GRClassGroup*>(data);
    groupInit(gg);
    // The ghost is a single rectangle with the group's last computed bounds, not a ghost of each
    // child. Those bounds must be current when the drag starts.
    GRRect b = g->bounds;
    GRStyleBlock style{};
    GRShapeDefaultStyle(context, &style);
    GRObject* temp = GRShapeCreate(context, &b, &style);
    if (temp == nullptr) {
        GRFreeDragGhost(context, ghost);
        return nullptr;
    }
    GRParam flag = 0;
    GRObject* member = GRMakeDragGhost(context, temp, kind, &flag);
    // The temporary rectangle served only as a pattern for the ghost. It is destroyed before the
    // result is checked, so it leaves the page on failure too.
    GRDestroyObject(context, &context->head, temp);
    if (member == nullptr) {
        GRFreeDragGhost(context, ghost);
        return nullptr;
    }
    ViewContext* view = viewOf(context);
    auto* head = static_cast<GRObject*>(view->dragGroup.instance);
    // If making the ghost put it at the head of the view's drag group, it is taken out again. It
    // is to belong to the group ghost alone, and staying in both lists would have it drawn and
    // freed twice.
    if (head == member) {
        view->dragGroup.instance = member->next;
        if (member->next)
            member->next->prev = nullptr;
        member->next = nullptr;
        member->prev = nullptr;
    }
    gg->firstChild = member;
    gg->bounds = b;
    ghost->bounds = b;
    (void)object;
    return ghost;
}

// Argument of the per-member senders.
struct MemberCall {
    UINT message;
    GRParam p1;
    GRParam p2;
};

// One member's part of a message to a selection group, through the
// sender that marks it changed and tells its connector links.
GRParam applyMessage(GRContext* context, GRObject* member, GRParam argument) {
    // The argument points to a MemberCall on the sender's stack, which is valid because the
    // members are handled before the sender returns. What p1 and p2 mean depends on the message:
    // some are addresses, others plain numbers.
    const auto* call = asPtr<const MemberCall>(argument);
    GRParam p1 = call->p1, p2 = call->p2;
    switch (call->message) {
    case GRM_DRAWGHOST:
        return GRDrawDragGhost(context, member);
    case GRM_MOVEGHOST:
        return GRMoveGhost(context, member, *asPtr<const GRPoint>(p1));
    case GRM_FITRECT:
        return GRResizeTo(context, member, asPtr<const GRRect>(p1),
                          p2 ? *asPtr<const GRPoint>(p2) : GRPoint{});
    case GRM_MOVE:
        return GRMoveBy(context, member, *asPtr<const GRPoint>(p1));
    case GRM_DRAGHANDLE:
        return GRDragHandle(context, member, *asPtr<const GRPoint>(p1));
    case GRM_SCALE: {
        // Three points in a row: the fixed anchor, the point being moved and the place it moves
        // to. GRM_DRAGHANDLE in GRGroupProc builds the same array.
        const GRPoint* k = asPtr<const GRPoint>(p1);
        return GRScaleBy(context, member, k[0], k[1], k[2]);
    }
    case GRM_FLIP:
        return GRFlip(context, member, *asPtr<const GRPoint>(p1), static_cast<int>(p2));
    case GRM_SETATTR:
        return GRSetAttrEx(context, member, static_cast<WORD>(p1), p2);
    case GRM_SETSTYLE:
        return GRSetStyle(member, asPtr<const void>(p1));
    case GRM_ALIGN:
        return GRAlignToIn(context, member, static_cast<BYTE>(p1), asPtr<const GRRect>(p2));
    case GRM_SETATTRS: {
        const auto* req = asPtr<const GRAttrListReq>(p1);
        return GRSetAttrs(member, req->count, req->flags, req->ids, asPtr<const void>(p2));
    }
    case GRM_ROTATE:
        return GRRotateBy(context, member, centreOf(p1), angleOf(p2));
    case GRM_ROTATEGHOST:
        return GRRotateCopy(context, member, centreOf(p1), angleOf(p2));
    default:
        return GRSendMsg(call->message, context, member, p1, p2);
    }
}

} // namespace

// Group operations.

GRClassGroup* GRGroupOf(GRObject* object) {
    // Answers null for a null object and for anything that is not a group. The group functions
    // rely on this as their type check, so they can be called with any object.
    if (object == nullptr || !GRIsKindOf(object, GR_CLASS_GROUP))
        return nullptr;
    return static_cast<GRClassGroup*>(GRInstData(GR_CLASS_GROUP, object));
}

GRObject* GRGroupCreate(GRContext* context) {
    if (context == nullptr)
        return nullptr;
    void* data = nullptr;
    GRObject* object = GRNewObjectSized(context, GR_CLASS_GROUP, sizeof(GRClassGroup), &data);
    if (object)
        groupInit(static_cast<GRClassGroup*>(data));
    return object;
}

int GRGroupWrite(GRObject* object, IOStream* stream) {
    GRClassGroup* g = GRGroupOf(object);
    if (g == nullptr)
        return IO_ERR_USAGE;
    // The group record, its children from the back-most, then the end.
    int err = IOWriteRec(stream, GR_REC_GROUP, 0, nullptr);
    // The reader puts each child it reads in front of the earlier ones, so writing the back-most
    // first restores the same order. After the first error the remaining children and the end
    // record are left out, and that error is returned.
    backToFront(g, [&](GRObject* c) {
        if (err == 0)
            err = GRWriteToFile(c, stream, 0);
    });
    if (err == 0)
        err = IOWriteRec(stream, GR_REC_GROUP_END, 0, nullptr);
    return err;
}

GRObject* GRGroupFirstChild(GRObject* object) {
    GRClassGroup* g = GRGroupOf(object);
    return g ? g->firstChild : nullptr;
}

GRObject* GRGroupChildList(GRObject* object) {
    return GRGroupFirstChild(object);
}

GRObject* GRGroupLastChild(GRObject* object) {
    return lastOf(GRGroupFirstChild(object));
}

GRObject* GRGroupNextChild(GRObject* child) {
    return child ? child->next : nullptr;
}

GRObject* GRGroupPrevChild(GRObject* child) {
    return child ? child->prev : nullptr;
}

GRObject* GRGroupParent(GRObject* object) {
    return object ? object->parent : nullptr;
}

// Puts the object in front of the other children and returns 0, or 1 if the group or the object is
// unusable.
int GRGroupAddChild(GRObject* group, GRObject* object) {
    GRClassGroup* g = GRGroupOf(group);
    if (g == nullptr || object == nullptr)
        return 1;
    GRContext* context = object->context;
    // An object without a parent is still in the page's list and must leave it before its links
    // are overwritten. One that has a parent must already be out of its old list, since it is not
    // unlinked here.
    if (object->parent == nullptr)
        GRListRemove(&context->head, object);
    object->next = g->firstChild;
    object->prev = nullptr;
    if (g->firstChild)
        g->firstChild->prev = object;
    g->firstChild = object;
    object->parent = group;
    markChanged(group);
    return 0;
}

int GRGroupRemoveChild(GRObject* group, GRObject* child) {
    GRClassGroup* g = GRGroupOf(group);
    if (g == nullptr || child == nullptr || child->parent != group)
        return 0;
    // The child leaves the group's list while its links still describe that list. Only then is it
    // relinked as an object without a parent. A child of another group is left alone, and the
    // answer is 0 either way.
    GRListRemove(&g->firstChild, child);
    child->parent = nullptr;
    GRLinkFront(child->context, child);
    markChanged(group);
    return 0;
}

int GRGroupRestack(GRObject* group, GRObject* child, GRObject* target, int mode) {
    GRClassGroup* g = GRGroupOf(group);
    // Only the group's own children are in its list: relinking anything
    // else through it would break the list the object really is in.
    if (g == nullptr || child == nullptr || target == nullptr || child->parent != group ||
        target->parent != group || (mode != 1 && mode != 2))
        return 0;
    // The answer is 1 only if the order really changed, and only then is the group marked for
    // repainting.
    if (GRRestackIn(&g->firstChild, child, target, mode) == 0)
        return 0;
    markChanged(group);
    return 1;
}

int GRGroupGetClip(GRObject* group, GRRect* out) {
    GRClassGroup* g = GRGroupOf(group);
    if (g == nullptr || g->clip == nullptr)
        return 0;
    *out = *g->clip;
    return 1;
}

// The group keeps its own copy of the rectangle in the context's heap and reuses that block on
// later calls. Null removes the clip. The answer is 0, or -1 if the object is not a group or
// memory runs out, in which case nothing has changed.
int GRGroupSetClip(GRObject* group, const GRRect* rect) {
    GRClassGroup* g = GRGroupOf(group);
    if (g == nullptr)
        return -1;
    if (rect == nullptr) {
        MMHeapFree(g->clip);
        g->clip = nullptr;
        g->flags &= static_cast<BYTE>(~GR_GROUP_CLIPPED);
    } else {
        if (g->clip == nullptr) {
            g->clip = static_cast<GRRect*>(MMHeapAlloc(group->context->heap, sizeof(GRRect), 0));
            if (g->clip == nullptr)
                return -1;
        }
        *g->clip = *rect;
        g->flags |= GR_GROUP_CLIPPED;
    }
    markChanged(group);
    return 0;
}

int GRGroupUngroup(GRObject* group) {
    GRClassGroup* g = GRGroupOf(group);
    if (g == nullptr)
        return 1;
    GRContext* context = group->context;
    // Read before the group's marks are hidden and it leaves the selection, because it decides
    // below whether the children take over its place in the selection.
    bool shown = (group->state & GR_STATE_HANDLES) != 0;
    if (shown)
        SelHideMarks(context, group, GR_MARK_HANDLES);
    if (group->state & GR_STATE_SELECTED)
        SelRemoveObject(context, group);
    frontToBack(g, [&](GRObject* c) {
        if (shown) {
            c->state2 |= GR_STATE2_STALE;
            GRObjBounds(context, c, &c->bounds);
            SelAddObject(context, c);
            SelShowMarks(context, c, GR_MARK_HANDLES);
        }
        // Without the clip, parts of a child that were cut off can come into view, so each child
        // is reported as changed.
        if (g->clip)
            GRSetChanged(context, c, 1);
        c->parent = nullptr;
    });
    GRClassGroup* parent = GRGroupOf(group->parent);
    // The group sits either in its parent's child list or in the page's list. The head of that
    // list has to change if the group was its first entry.
    GRObject** head = parent ? &parent->firstChild : &context->head;
    GRObject* first = g->firstChild;
    GRObject* last = lastOf(first);
    // The children take the group's exact place in the stacking order: X, G, Y with children A and
    // B becomes X, A, B, Y. The chain between A and B needs no change.
    if (first) {
        first->prev = group->prev;
        last->next = group->next;
        if (group->next)
            group->next->prev = last;
        if (group->prev)
            group->prev->next = first;
        else
            *head = first;
        // The loop stops at the group's old successor, so the siblings behind it are not touched.
        // The new parent is the group's own parent, which is null on the page.
        for (GRObject* c = first; c != last->next; c = c->next)
            c->parent = group->parent;
    } else {
        GRListRemove(head, group);
    }
    // The children now live in the outer list. The group must forget them before it is freed, or
    // freeing it could take them along.
    g->firstChild = nullptr;
    MMHeapFree(g->clip);
    g->clip = nullptr;
    GRPropFreeAll(group);
    GRFreeObject(context, group);
    return 0;
}

void GRGroupForEachChild(GRObject* group, GRApplyProc function, GRParam argument) {
    GRClassGroup* g = GRGroupOf(group);
    if (g == nullptr || function == nullptr)
        return;
    // Each child is passed with its own context, and what the function answers is ignored. The
    // function may remove the child it is given.
    backToFront(g, [&](GRObject* c) { function(c->context, c, argument); });
}

// Answers 1 once an end record has been found and consumed, and 0 if the stream ends or cannot go
// on. The children added up to then stay in the group in both cases.
int GRGroupReadChildren(GRContext* context, GRObject* group, IOStream* stream) {
    for (;;) {
        WORD type = 0;
        if (IOGetRecType(stream, &type) != 0 || type == IO_TYPE_NONE || type == IO_TYPE_FAILED)
            return 0;
        if (type == GR_REC_GROUP_END || type == 14)
            break;
        // The position is remembered so that the check at the end of the loop can tell whether the
        // record was consumed. If neither the position nor the record type has changed, the record
        // is skipped here, as otherwise the loop would meet it forever.
        DWORD before = IOTell(stream);
        if (GRClassFromRecType(type) != 0) {
            GRObject* child = GRReadObject(context, stream, type);
            if (child)
                GRGroupAddChild(group, child);
        } else {
            GRReadExtraRec(stream, context, group);
        }
        WORD now = 0;
        if (IOTell(stream) == before && IOGetRecType(stream, &now) == 0 && now == type &&
            (IOSkipRec(stream) != 0 || IOTell(stream) == before))
            return 0; // a record that cannot be passed ends the group
    }
    IOSkipRec(stream);
    return 1;
}

GRParam GRGroupProc(UINT message, GRContext* context, GRObject* object, GRParam p1, GRParam p2) {
    GRClassGroup* g = GRGroupOf(object);
    if (g == nullptr)
        return message == GRM_ATTRIDS
                   ? 0
                   : (object ? GRDefaultProc(message, context, object, p1, p2) : 0);
    switch (message) {
    case GRM_PAINT:
        // The notification comes in addition to the normal painting: the host is told first, then
        // the children are painted over whatever it drew.
        if (g->flags & GR_GROUP_HOST_DRAWS)
            GRNotifyView(context, 1043, reinterpret_cast<GRParam>(&object->bounds), object);
        paintGroup(context, object, g, p1);
        return 1;
    case GRM_GETBOUNDS:
    case GRM_GETGEOMBOUNDS:
        groupBounds(context, g, asPtr<GRRect>(p1));
        return 1;
    case GRM_HITTEST:
        return hitTest(context, object, g, asPtr<const GRRect>(p1), p2 != 0);
    case GRM_NEXTHANDLE:
        return nextHandle(static_cast<int>(p1), static_cast<int>(p2), (g->flagWord >> 4) & 0x1FF);
    case GRM_HANDLEPOS:
        SelHandlePos(static_cast<int>(p1), &g->bounds, asPtr<GRPoint>(p2));
        return 1;
    case GRM_SHOWHANDLES:
    case GRM_HIDEHANDLES: {
        // The top three bits of flagWord choose the marks: 0x6000 gives 3, which draws corner
        // marks, while 1 and 2 draw handles. Other values draw nothing for the group itself, but
        // the children are still visited.
        int style = g->flagWord >> 13;
        if (style == 3)
            TrkCornerMarks(context, asPtr<const GRRect>(p1));
        else if ((style == 1 || style == 2) && p1)
            SelDrawHandles(context, g->flagWord, asPtr<const GRRect>(p1), 0, nullptr, nullptr);
        frontToBack(g, [&](GRObject* c) {
            if (!(c->state & GR_STATE_HANDLES) && message == GRM_HIDEHANDLES)
                return;
            if (message == GRM_SHOWHANDLES && (c->state & GR_STATE_HANDLES))
                SelShowMarks(context, c, GR_MARK_HANDLES);
            else if (message == GRM_HIDEHANDLES)
                SelHideMarks(context, c, GR_MARK_HANDLES);
        });
        return 1;
    }
    case GRM_FREE:
        if (g->firstChild)
            GRSendMsg(GRM_FREE, context, g->firstChild, 0, 0);
        GRFreeObject(context, object);
        return 0;
    case GRM_MAKEGHOST:
        if (auto* flag = asPtr<GRParam>(p2))
            *flag = 0;
        return reinterpret_cast<GRParam>(makeGhost(context, object, g, static_cast<BYTE>(p1)));
    case GRM_DRAWGHOST:
        frontToBack(g, [&](GRObject* c) { GRDrawDragGhost(context, c); });
        return 1;
    case GRM_MOVE:
    case GRM_MOVEGHOST: {
        GRPoint d = *asPtr<const GRPoint>(p1);
        // The clip and the frame are in the same coordinates as the children. If they stayed
        // behind, the children would slide out from under their window.
        if (g->clip) {
            g->clip->left += d.x;
            g->clip->right += d.x;
            g->clip->top += d.y;
            g->clip->bottom += d.y;
        }
        g->frame.left += d.x;
        g->frame.right += d.x;
        g->frame.top += d.y;
        g->frame.bottom += d.y;
        backToFront(g, [&](GRObject* c) {
            if (message == GRM_MOVEGHOST)
                GRMoveGhost(context, c, d);
            else
                GRMoveBy(context, c, d);
        });
        markChanged(object);
        return 1;
    }
    case GRM_DRAGHANDLE: {
        GRRect b{};
        groupBounds(context, g, &b);
        GRPoint offset = *asPtr<const GRPoint>(p1), anchor{}, moving{}, dragged{};
        // Dragging a handle becomes a scaling of the whole group around the anchor that belongs to
        // that handle. If no anchor is found, the answer is 0 and nothing changes.
        if (!TrkHandleAnchor(context, &b, &offset, &anchor, &moving, &dragged))
            return 0;
        GRPoint k[3] = {anchor, moving, dragged};
        return GRGroupProc(GRM_SCALE, context, object, reinterpret_cast<GRParam>(k), 0);
    }
    case GRM_FITRECT:
        if (g->firstChild)
            return GRSendToClass(GRM_FITRECT, g->firstChild, GR_CLASS_SHAPE, p1, p2);
        return 0;
    case GRM_GETATTR: {
        auto* out = asPtr<int32_t>(p2);
        if (p1 == 55)
            *out = (g->flags & GR_GROUP_HOST_DRAWS) ? 1 : 0;
        else if (p1 == 101)
            *out = (g->flags & GR_GROUP_HIT_INSIDE) ? 1 : 0;
        else
            return 0;
        return 1;
    }
    case GRM_SETATTR:
        // Attributes 46, 44 and 101 concern the group alone and stop here. Number 55 sets the
        // group's flag and then goes on to the children, as do all attributes not handled here.
        if (p1 == 46) {
            g->flagWord = static_cast<WORD>(p2);
            return 1;
        }
        if (p1 == 44) {
            // Replaces the top three bits and keeps the handle mask below them: 0x1FF0 with a
            // value of 3 becomes 0x7FF0.
            g->flagWord = static_cast<WORD>((g->flagWord & 0x1FFF) | ((p2 & 7) << 13));
            return 1;
        }
        if (p1 == 101) {
            g->flags = static_cast<BYTE>((p2 & 1) ? (g->flags | GR_GROUP_HIT_INSIDE)
                                                  : (g->flags & ~GR_GROUP_HIT_INSIDE));
            return 1;
        }
        if (p1 == 55)
            g->flags = static_cast<BYTE>((p2 & 1) ? (g->flags | GR_GROUP_HOST_DRAWS)
                                                  : (g->flags & ~GR_GROUP_HOST_DRAWS));
        backToFront(g, [&](GRObject* c) { GRSetAttrEx(context, c, static_cast<WORD>(p1), p2); });
        markChanged(object);
        return 1;
    case GRM_GETSTYLE:
    case GRM_SETSTYLE:
    case GRM_GETPOINTS:
    case GRM_GETFRAME:
    case GRM_SETFRAME:
    case 43:
    case 44:
        return 1;
    case GRM_GETGEOM:
        if (p1 != 3)
            return 0;
        *asPtr<GRRect>(p2) = g->frame;
        return 1;
    case GRM_SETGEOM:
        if (p1 != 3)
            return 0;
        g->frame = *asPtr<const GRRect>(p2);
        // The frame replaces an existing clip but never creates one. The children stay where they
        // are, so this moves the window over them and not the contents.
        if (g->clip)
            *g->clip = g->frame;
        markChanged(object);
        return 1;
    case GRM_ALIGN: {
        GRPoint offset{};
        DrawAlignOffset(context, &g->bounds, asPtr<const GRRect>(p2), static_cast<BYTE>(p1),
                        &offset);
        // A zero offset means the group is already in place, and the answer 0 tells the caller
        // that nothing moved. A real move goes through GRMoveBy, as a move asked for from outside
        // would.
        if (offset.x == 0 && offset.y == 0)
            return 0;
        GRMoveBy(context, object, offset);
        return 1;
    }
    case GRM_DATASIZE: {
        // The group's own fixed share is 53, and each child adds its answer. Children answering
        // 100 and 40 give 193, and a nested group adds its own 53 as well.
        GRParam size = 53;
        frontToBack(g, [&](GRObject* c) { size += GRSendMsg(GRM_DATASIZE, context, c, 0, 0); });
        return size;
    }
    case GRM_SCALE: {
        const GRPoint* k = asPtr<const GRPoint>(p1);
        frontToBack(g, [&](GRObject* c) { GRScaleBy(context, c, k[0], k[1], k[2]); });
        auto scaleRect = [&](GRRect* r) {
            GRPoint pts[2] = {{r->left, r->top}, {r->right, r->bottom}}, out[2];
            DrawScalePoints(out, 2, pts, k[0], k[1], k[2]);
            *r = GRRect{out[0].x, out[0].y, out[1].x, out[1].y};
            // Scaling past the anchor mirrors the rectangle, so that left 0 and right 10 may come
            // back as 0 and -10. Swapping restores left <= right and top >= bottom, on which the
            // bounds and overlap tests depend.
            if (r->right < r->left)
                std::swap(r->left, r->right);
            if (r->top < r->bottom)
                std::swap(r->top, r->bottom);
        };
        if (g->clip)
            scaleRect(g->clip);
        scaleRect(&g->frame);
        markChanged(object);
        return 1;
    }
    case GRM_FLIP:
    case GRM_ROTATE:
    case GRM_ROTATEGHOST:
        // Nothing here turns the clip rectangle, so a clipped group refuses to be flipped or
        // rotated and answers 0. The ghost form is let through.
        if (message != GRM_ROTATEGHOST && (g->flags & GR_GROUP_CLIPPED))
            return 0;
        // Children that cannot turn themselves still go round the centre.
        frontToBack(g, [&](GRObject* c) {
            if (message == GRM_FLIP)
                GRFlip(context, c, *asPtr<const GRPoint>(p1), static_cast<int>(p2));
            else if (message == GRM_ROTATE)
                GRRotateBy(context, c, centreOf(p1), angleOf(p2));
            else
                GRRotateCopy(context, c, centreOf(p1), angleOf(p2));
        });
        markChanged(object);
        return 1;
    case GRM_INIT:
        groupInit(g);
        return 1;
    case GRM_COPYFROM:
        return copyFrom(context, object, g, asPtr<GRObject>(p1)) ? 1 : 0;
    case GRM_READ:
        return readGroup(context, object, asPtr<IOStream>(p1));
    case GRM_WRITE:
        return GRParam(GRGroupWrite(object, asPtr<IOStream>(p1)));
    case GRM_FREEDATA:
        // Ends because GRDestroyObject takes the child out of the list whose head it is given,
        // which moves firstChild on to the next one. Clearing the clip pointer afterwards lets the
        // message arrive twice without a second free.
        while (g->firstChild)
            GRDestroyObject(context, &g->firstChild, g->firstChild);
        MMHeapFree(g->clip);
        g->clip = nullptr;
        return 0;
    case GRM_RESTYLED:
        backToFront(g, [&](GRObject* c) { GRSendMsg(message, context, c, p1, p2); });
        return 1;
    case GRM_COLLECTCOLORS:
        backToFront(g, [&](GRObject* c) { GRCollectColors(context, c, asPtr<GRColorUsage>(p2)); });
        return 1;
    case GRM_ATTRIDS:
    case GRM_GETATTRS:
        return 0;
    case GRM_SETATTRS:
    case GRM_SETTEXTATTR:
    case GRM_GETTEXTATTR: {
        GRParam answer = 0;
        // Each call overwrites the answer, so the front-most child, asked last, decides the
        // result. An empty group answers 0.
        backToFront(g, [&](GRObject* c) { answer = GRSendMsg(message, context, c, p1, p2); });
        return answer;
    }
    default:
        return GRDefaultProc(message, context, object, p1, p2);
    }
}

int GRGroupRegister() {
    return GRRegisterClass(GR_CLASS_GROUP, GRGroupProc, 0, sizeof(GRClassGroup));
}

// The selection group.

GRObject* GRSelGroupGet(GRContext* context) {
    return context ? context->activeSel : nullptr;
}

GRObject* GRSelGroupFirst(GRContext* context) {
    // The selection is no list of its own but a flag on the objects in the page's list. Children
    // inside a group are not in that list and so are not found here.
    for (GRObject* o = context ? context->head : nullptr; o; o = o->next)
        if (o->state & GR_STATE_SELECTED)
            return o;
    return nullptr;
}

GRObject* GRSelGroupLast(GRContext* context) {
    GRObject* last = nullptr;
    // Has to run to the end of the list, because the page's list is entered from the front and the
    // back-most selected object is wanted.
    for (GRObject* o = context ? context->head : nullptr; o; o = o->next)
        if (o->state & GR_STATE_SELECTED)
            last = o;
    return last;
}

GRObject* GRSelGroupNext(GRObject* object) {
    // Starts from the object's own sibling link, so the object itself need not be selected but
    // must still be linked. A loop that removes objects has to fetch the next one first.
    for (GRObject* o = object ? object->next : nullptr; o; o = o->next)
        if (o->state & GR_STATE_SELECTED)
            return o;
    return nullptr;
}

GRObject* GRSelGroupPrev(GRObject* object) {
    for (GRObject* o = object ? object->prev : nullptr; o; o = o->prev)
        if (o->state & GR_STATE_SELECTED)
            return o;
    return nullptr;
}

namespace {

GRParam countProc(GRContext*, GRObject* object, GRParam mask) {
    // A mask of 0 accepts every object. Otherwise one common bit is enough: capability 6 passes
    // for mask 2 and fails for mask 1.
    return mask == 0 || (object->capability & mask) ? 1 : 0;
}

struct Counter {
    int n = 0;
    BYTE mask = 0;
};

GRParam countInto(GRContext*, GRObject* object, GRParam argument) {
    auto* c = asPtr<Counter>(argument);
    if (c->mask == 0 || (object->capability & c->mask))
        ++c->n;
    return 0;
}

GRParam boundsInto(GRContext* context, GRObject* object, GRParam argument) {
    auto* r = asPtr<GRRect>(argument);
    GRRect b{};
    GRObjBounds(context, object, &b);
    unite(r, b);
    return 0;
}

GRParam geomBoundsInto(GRContext* context, GRObject* object, GRParam argument) {
    auto* r = asPtr<GRRect>(argument);
    GRRect b{};
    GRGetGeomBounds(context, object, &b);
    unite(r, b);
    return 0;
}

} // namespace

int GRSelGroupCount(GRContext* context, GRObject* object) {
    return GRSelGroupCountFlags(context, object, 0);
}

int GRSelGroupCountFlags(GRContext* context, GRObject* object, BYTE mask) {
    if (object == nullptr)
        return 0;
    // An ordinary object counts as a selection of one, or of none if it lacks the wanted
    // capability.
    if (!GRIsGroupLike(context, object))
        return static_cast<int>(countProc(context, object, mask));
    Counter c;
    c.mask = mask;
    GRApply(context, object, 1, 1, countInto, reinterpret_cast<GRParam>(&c));
    return c.n;
}

namespace {

// A ghost and the object it stands for. The links are set once every
// ghost is made: making a ghost relinks the previous link of the ghost
// listed before it.
struct GhostSource {
    GRObject* ghost;
    GRObject* source;
};

GRObject* ghostOf(GRContext* context, GRObject* object, BYTE kind, std::vector<GhostSource>* made) {
    GRParam flag = 0;
    GRObject* ghost = GRMakeDragGhost(context, object, kind, &flag);
    // A ghost reported with a non-zero flag is still returned, but it is not noted here and so
    // gets no link to its source.
    if (ghost && flag == 0)
        made->push_back({ghost, object});
    return ghost;
}

void linkSources(const std::vector<GhostSource>& made) {
    // From here on the ghost's previous link names the object it stands for and no longer the
    // ghost before it, so the drag group can be walked forwards only.
    for (const GhostSource& m : made)
        m.ghost->prev = m.source;
}

// The ghost of a temporary rectangle around the selection; it keeps no
// link, since the rectangle is gone once the ghost exists.
GRObject* boundsGhost(GRContext* context, const GRRect& bounds, BYTE kind) {
    GRStyleBlock style{};
    GRShapeDefaultStyle(context, &style);
    GRRect b = bounds;
    GRObject* temp = GRShapeCreate(context, &b, &style);
    if (temp == nullptr)
        return nullptr;
    GRParam flag = 0;
    GRObject* ghost = GRMakeDragGhost(context, temp, kind, &flag);
    GRDestroyObject(context, &context->head, temp);
    return ghost;
}

bool sameRect(const GRRect& a, const GRRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

} // namespace

// Drag mode 2 makes a ghost of the hit object alone, mode 3 one for each selected curve. Other
// modes make one for each selected object or a single rectangle around them all. The answer is the
// last ghost made, or null if there is none.
GRObject* GRSelGroupMakeGhosts(GRContext* context, BYTE kind) {
    ViewContext* view = viewOf(context);
    if (view == nullptr)
        return nullptr;
    std::vector<GhostSource> made;
    GRObject* answer = nullptr;
    switch (view->dragMode) {
    case 2:
        if (view->lastHit)
            answer = ghostOf(context, view->lastHit, kind, &made);
        break;
    case 3:
        for (GRObject* o = GRSelGroupFirst(context); o; o = GRSelGroupNext(o)) {
            if (!GRIsKindOf(o, GR_CLASS_CURVE))
                continue;
            answer = ghostOf(context, o, kind, &made);
            // Here one failure ends the loop and makes the whole answer null. The default mode
            // instead goes on with the other objects and keeps the last ghost that worked.
            if (answer == nullptr)
                break;
        }
        break;
    default: {
        GRObject* sel = &context->selGroup;
        // With fewer than two objects capable of this kind of drag, a common rectangle would gain
        // nothing, so each object gets its own ghost. The view can ask for that with larger
        // selections too.
        if (view->ghostEachObject || GRSelGroupCountFlags(context, sel, kind) < 2) {
            for (GRObject* o = GRSelGroupFirst(context); o; o = GRSelGroupNext(o))
                if (GRObject* ghost = ghostOf(context, o, kind, &made))
                    answer = ghost;
            break;
        }
        GRRect selBounds{}, hitBounds{};
        GRObjBounds(context, sel, &selBounds);
        GRObject* hitGhost = nullptr;
        if (view->lastHit) {
            GRObjBounds(context, view->lastHit, &hitBounds);
            // The hit object gets its own ghost inside the large rectangle, unless its bounds
            // equal those of the selection and the two outlines would coincide.
            if (!sameRect(selBounds, hitBounds))
                hitGhost = ghostOf(context, view->lastHit, kind, &made);
        }
        answer = boundsGhost(context, selBounds, kind);
        // Without the rectangle the drag cannot start, so the hit object's ghost goes as well. The
        // list is emptied first, or linkSources would write into a freed ghost.
        if (answer == nullptr && hitGhost) {
            // Still the head of the drag group, its previous link unset.
            made.clear();
            GRFreeDragGhost(context, hitGhost);
        }
        break;
    }
    }
    linkSources(made);
    return answer;
}

GRParam GRSelGroupProc(UINT message, GRContext* context, GRObject* object, GRParam p1, GRParam p2) {
    if (object == nullptr || context == nullptr)
        return 0;
    // Lives on this stack frame and is handed to the members by address, which works because
    // GRApply is done with it when it returns.
    MemberCall call{message, p1, p2};
    auto each = [&](int order, int mode) {
        return GRApply(context, object, order, mode, applyMessage,
                       reinterpret_cast<GRParam>(&call));
    };
    switch (message) {
    case GRM_PAINT:
        each(2, 1);
        return 1;
    case GRM_GETBOUNDS:
    case GRM_GETGEOMBOUNDS: {
        // Without members the inverted rectangle itself is the answer, with left 32767 and right
        // -32767, whereas an empty group answers zeros.
        GRRect r = kEmpty;
        GRApply(context, object, 1, 1, message == GRM_GETBOUNDS ? boundsInto : geomBoundsInto,
                reinterpret_cast<GRParam>(&r));
        // The handle positions below are taken from this stored value, so the bounds have to be
        // asked for again after the members have moved.
        object->bounds = r;
        if (auto* out = asPtr<GRRect>(p1))
            *out = r;
        return 1;
    }
    case GRM_HITTEST:
        call.message = GRM_HITTEST;
        return GRApply(
            context, object, 1, 3,
            [](GRContext* c, GRObject* o, GRParam a) -> GRParam {
                const auto* mc = reinterpret_cast<const MemberCall*>(a);
                return GRHitTest(c, o, reinterpret_cast<const GRRect*>(mc->p1),
                                 static_cast<int>(mc->p2));
            },
            reinterpret_cast<GRParam>(&call));
    case GRM_NEXTHANDLE:
        return SelNextHandle(static_cast<int>(p1), static_cast<int>(p2), 0xFF);
    case GRM_HANDLEPOS:
        if (p1 > 0) {
            SelHandlePos(static_cast<int>(p1), &object->bounds, asPtr<GRPoint>(p2));
        } else {
            // A handle number of 0 or less asks for the centre. The sum is formed in 64 bits,
            // since 2000000000 and 2100000000 together exceed 32 bits although their middle,
            // 2050000000, fits.
            const GRRect& b = object->bounds;
            *asPtr<GRPoint>(p2) = GRPoint{static_cast<int32_t>((int64_t{b.left} + b.right) / 2),
                                          static_cast<int32_t>((int64_t{b.top} + b.bottom) / 2)};
        }
        return 1;
    case GRM_SHOWHANDLES:
    case GRM_HIDEHANDLES:
    case GRM_MARKHANDLES:
        // The message number itself is the argument here, so one callback can serve all three
        // messages.
        GRApply(
            context, object, 1, 1,
            [](GRContext* c, GRObject* o, GRParam m) -> GRParam {
                if (m == GRM_SHOWHANDLES)
                    SelShowMarks(c, o, GR_MARK_HANDLES);
                else if (m == GRM_HIDEHANDLES)
                    SelHideMarks(c, o, GR_MARK_HANDLES);
                else
                    SelSetMarks(c, o, GR_MARK_HANDLES);
                return 0;
            },
            static_cast<GRParam>(message));
        return 1;
    case GRM_DESTROY:
        GRApply(
            context, object, 1, 1,
            [](GRContext* c, GRObject* o, GRParam) -> GRParam {
                // The member is gone when the callback returns, so the walk must not read its
                // links afterwards. This destroys the real objects, while GRM_FREE below frees
                // drag ghosts and leaves their sources alone.
                GRDestroyObject(c, &c->head, o);
                return 0;
            },
            0);
        return 0;
    case GRM_FREE:
        GRApply(
            context, object, 1, 1,
            [](GRContext* c, GRObject* o, GRParam) -> GRParam {
                GRFreeDragGhost(c, o);
                return 0;
            },
            0);
        return 0;
    case GRM_MAKEGHOST:
        if (auto* flag = asPtr<GRParam>(p2))
            *flag = 0;
        return reinterpret_cast<GRParam>(GRSelGroupMakeGhosts(context, static_cast<BYTE>(p1)));
    case GRM_DRAWGHOST:
    case GRM_MOVEGHOST:
    case GRM_FITRECT:
    case GRM_ROTATEGHOST:
    case GRM_MOVE:
    case GRM_SCALE:
    case GRM_FLIP:
    case GRM_ROTATE:
        // The members' answers are dropped: the selection answers 1 even if one of them refused,
        // as a clipped group does with a rotation.
        each(1, 1);
        return 1;
    case GRM_DRAGHANDLE:
        // Drag mode 2 drags a handle of the edit object only, mode 3 the
        // handles of curves only.
        GRApply(
            context, object, 1, 1,
            [](GRContext* c, GRObject* o, GRParam a) -> GRParam {
                const auto* mc = reinterpret_cast<const MemberCall*>(a);
                ViewContext* v = viewOf(c);
                // The filter answers 0 for members that take no part in this drag. Without a view
                // neither test applies, and each member's handle is dragged.
                if (v && v->dragMode == 2 && o != v->editObject)
                    return 0;
                if (v && v->dragMode == 3 && !GRIsKindOf(o, GR_CLASS_CURVE))
                    return 0;
                return GRDragHandle(c, o, *reinterpret_cast<const GRPoint*>(mc->p1));
            },
            reinterpret_cast<GRParam>(&call));
        return 1;
    case GRM_GETATTR:
    case GRM_GETSTYLE:
    case GRM_GETATTRS: {
        // The first selected object on the page speaks for the whole selection, even if the
        // message was sent to the drag group. With nothing selected the answer is 0 and the
        // caller's buffer stays as it was.
        GRObject* first = GRSelGroupFirst(context);
        return first ? GRSendMsg(message, context, first, p1, p2) : 0;
    }
    case GRM_ATTRIDS: {
        GRObject* first = GRSelGroupFirst(context);
        return first ? GRClassAttrIds(first->classId, asPtr<WORD>(p1)) : 0;
    }
    case GRM_SETATTR:
    case GRM_SETSTYLE:
    case GRM_ALIGN:
    case GRM_SETATTRS:
        // Unlike the moves above, these pass on the answer of GRApply, so the caller can learn
        // what the members said.
        return each(1, 3);
    default:
        return 0;
    }
}

int GRSelGroupRegister() {
    // The instance size is 0: the members are found through the context, so there is nothing to
    // allocate, copy or free.
    return GRRegisterClass(GR_CLASS_SELGROUP, GRSelGroupProc, 0, 0);
}
