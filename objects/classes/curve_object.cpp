// The curve (class 13): an open polyline, a closed polygon or a path of
// cubic Bezier segments in runs of one kind, with line ends, markers and a
// drop shadow. This file holds the class procedure, creation, copying,
// the record form, attributes, transformations and vertex editing;
// curve_paint.cpp flattens, paints, bounds and hit-tests.
//
// Invariants: segCount is the sum of the runs' segment counts; pointFlags
// holds segCount + 1 bytes with byte 0 carrying the figure-start mark; a
// line run stores one point per segment, a Bezier run three. Every array
// comes from the context's heap (ghosts: the view's ghost heap).
//
// Record form (types 63 and 1013), little-endian:
//   [3-byte old header before 10.0] line block, colour block,
//   header 8 bytes (10.0+): u16 segments, u16 runs, byte flags
//     (bit 0 closed, 1-2 line ends, 3-6 marker id, 7 markers on),
//     byte arrowhead size bits 8-9 in bits 6-7, byte size bits 0-7, byte 0
//   header 7 bytes (older): u16 segments, u16 runs, byte flags (bit 0
//     closed), byte line ends, byte markers
//   start point, bounds (left, top) (right, bottom): i16 pairs
//   per run: u16 segments, byte flags (bit 0 Bezier)
//   per run: its points as i16 pairs (3 per Bezier segment, else 1)
#include "objects/classes/object_classes.h"

#include "objects/classes/curve_internal.h"

#include "objects/core/default_class_proc.h"
#include "objects/core/object_api.h"
#include "objects/core/object_core.h"
#include "objects/core/object_edit.h"
#include "objects/core/object_geometry.h"
#include "objects/core/object_lists.h"
#include "objects/core/property_lists.h"
#include "objects/core/render_geometry.h"
#include "objects/core/view_basics.h"
#include "objects/core/view_device.h"
#include "objects/core/view_drawing.h"

#include "shell/coord_transform.h"
#include "shell/memory_manager.h"
#include "shell/misc_utils.h"
#include "shell/record_stream.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Message parameters are plain integers that may carry an address. The message decides which type
// stands behind it and nothing here checks that, so each case must cast to the type its sender
// passed.
template <class T> T* asPtr(GRParam p) {
    return reinterpret_cast<T*>(p);
}

// Ghosts take their memory from the view's ghost heap, other curves from the context's heap.
// Without a view a drag request falls back to the context's heap, and without a context the answer
// is null.
MMHeap heapOf(GRContext* context, bool drag) {
    if (drag && context && context->view)
        return context->view->ghostHeap;
    return context ? context->heap : nullptr;
}

// This is also the stride into a run's point array. Segment i of a Bezier run starts at index 3 *
// i with its two controls and has its end vertex at 3 * i + 2, while a line run keeps the vertex
// at i.
int pointsPerSegment(const GRCurveRun& run) {
    return (run.flags & 1) ? 3 : 1;
}

// The start point is not counted, because it lives outside the runs. A line run of 2 segments
// followed by a Bezier run of 2 gives 2 + 6 = 8, and callers that want the start as well add 1.
size_t storedPoints(const GRClassCurve* c) {
    size_t n = 0;
    for (WORD r = 0; r < c->runCount; ++r)
        n += size_t{c->runs[r].segments} * pointsPerSegment(c->runs[r]);
    return n;
}

// Also clears up curves that are only half built. Testing the run table in the loop matters for a
// clone that failed before its table was allocated, since its run count is already copied from the
// source. Afterwards the counts are 0 and the pointers null, so the curve reads as empty.
void freeData(GRClassCurve* c) {
    for (WORD r = 0; c->runs && r < c->runCount; ++r)
        MMHeapFree(c->runs[r].points);
    MMHeapFree(c->runs);
    MMHeapFree(c->pointFlags);
    MMHeapFree(c->handleList);
    MMHeapFree(c->drawState);
    c->drawState = nullptr;
    c->runs = nullptr;
    c->pointFlags = nullptr;
    c->handleList = nullptr;
    c->runCount = 0;
    c->segCount = 0;
}

// Has to follow a change of points or of attributes that affect the bounds. GRM_GETBOUNDS takes
// the mark off again once the fresh bounds have gone into the object itself.
void markStale(GRClassCurve* c) {
    c->curveFlags |= GR_CURVE_STALE;
}

// The outer editing calls report a change through this after they succeed. The inner ones, such as
// GRCurveInsertPoint and GRCurveDeletePoint, just mark the curve stale, so a caller that uses them
// directly has to report the change itself.
void changed(GRObject* object) {
    if (object)
        GRSetChanged(object->context, object, 1);
}

// Calls f on the start point and every stored point.
template <class F> void forEachPoint(GRClassCurve* c, F&& f) {
    // The order is fixed: start first, then the runs in sequence with controls and vertices as
    // stored. gatherPoints and scatterPoints depend on it to match entries by position. f receives
    // references, so it may change the points in place.
    f(c->start);
    for (WORD r = 0; r < c->runCount; ++r) {
        size_t n = size_t{c->runs[r].segments} * pointsPerSegment(c->runs[r]);
        for (size_t i = 0; i < n; ++i)
            f(c->runs[r].points[i]);
    }
}

// Returns a copy in stored order, controls included, with the start at index 0. The vector
// therefore has storedPoints + 1 entries and is not empty even for a curve without segments.
std::vector<GRPoint> gatherPoints(GRClassCurve* c) {
    std::vector<GRPoint> all;
    forEachPoint(c, [&](GRPoint& p) { all.push_back(p); });
    return all;
}

// Writes back a list made by gatherPoints. The list must have the same length and the runs must
// not have changed in between, because entries are matched by position without a length check.
void scatterPoints(GRClassCurve* c, const std::vector<GRPoint>& all) {
    size_t i = 0;
    forEachPoint(c, [&](GRPoint& p) { p = all[i++]; });
}

// The segment holding vertex v > 0: its run and index in the run.
bool locate(const GRClassCurve* c, int v, int* run, int* index) {
    // Vertex v is the end of segment v, so vertex 0 belongs to no segment and is refused. On
    // failure run and index keep their old values.
    if (v < 1 || v > c->segCount)
        return false;
    // first is the vertex number that ends the current run's first segment. With runs of 2 and 3
    // segments, v = 4 fails 4 < 1 + 2, first becomes 3, and 4 < 3 + 3 gives run 1, index 1.
    int first = 1;
    for (WORD r = 0; r < c->runCount; ++r) {
        if (v < first + c->runs[r].segments) {
            *run = r;
            *index = v - first;
            return true;
        }
        first += c->runs[r].segments;
    }
    return false;
}

GRPoint vertexAt(GRClassCurve* c, int v) {
    return GRCurveVertex(c, v);
}

// Call this before segCount is raised, since the number of bytes to keep is taken from it. The new
// array is filled before the old one is released, so a failed allocation leaves the curve's flags
// as they were.
bool growFlags(GRClassCurve* c, MMHeap heap, size_t extra) {
    size_t n = size_t{c->segCount} + 1;
    auto* flags = static_cast<BYTE*>(MMHeapAlloc(heap, n + extra, 1));
    if (flags == nullptr)
        return false;
    if (c->pointFlags)
        std::memcpy(flags, c->pointFlags, n);
    else
        flags[0] = GR_VERTEX_FIGURE;
    MMHeapFree(c->pointFlags);
    c->pointFlags = flags;
    return true;
}

// Appends a run of n segments; 0 when memory is short (nothing changes).
bool addRun(GRClassCurve* c, MMHeap heap, bool bezier, int n, const GRPoint* points) {
    // For a Bezier run, points must hold 3 * n entries. Callers keep the new segment total within
    // 0xFFFF, because segCount is a WORD and the sum is narrowed to it below.
    size_t count = size_t(n) * (bezier ? 3 : 1);
    auto* pts = static_cast<GRPoint*>(MMHeapAlloc(heap, (count ? count : 1) * sizeof(GRPoint), 1));
    auto* runs = static_cast<GRCurveRun*>(
        MMHeapAlloc(heap, (size_t{c->runCount} + 1) * sizeof(GRCurveRun), 1));
    // growFlags comes last in the test because it replaces the curve's flag array. By then the
    // other two allocations are known to have worked, so a failure here has just two loose blocks
    // to give back.
    if (pts == nullptr || runs == nullptr || !growFlags(c, heap, size_t(n))) {
        MMHeapFree(pts);
        MMHeapFree(runs);
        return false;
    }
    // With a null pointer the run gets its room but no points are copied; the caller then has to
    // fill them in.
    if (points)
        std::memcpy(pts, points, count * sizeof(GRPoint));
    if (c->runs)
        std::memcpy(runs, c->runs, size_t{c->runCount} * sizeof(GRCurveRun));
    MMHeapFree(c->runs);
    c->runs = runs;
    // The run takes over the point array, which freeData or removeRun later releases. The older
    // runs were copied with their point pointers, so only the table itself was replaced above, not
    // their points.
    c->runs[c->runCount] = GRCurveRun{static_cast<WORD>(n), static_cast<WORD>(bezier ? 1 : 0), pts};
    c->runCount++;
    c->segCount = static_cast<WORD>(c->segCount + n);
    markStale(c);
    return true;
}

// Inserts one segment's points at segment index `at` of run r.
bool insertIntoRun(GRClassCurve* c, MMHeap heap, int r, int at, const GRPoint* seg) {
    // Changes the run alone. The caller raises segCount and makes room in pointFlags, or the
    // counts no longer agree.
    GRCurveRun& run = c->runs[r];
    int k = pointsPerSegment(run);
    size_t have = size_t{run.segments} * k;
    auto* pts = static_cast<GRPoint*>(MMHeapAlloc(heap, (have + k) * sizeof(GRPoint), 1));
    if (pts == nullptr)
        return false;
    // For a Bezier run of 2 segments and at = 1, k is 3 and split is 3: three points are kept in
    // front, three new ones follow, and the last 6 - 3 = 3 move up behind them. With at equal to
    // the segment count the tail is empty and the segment is appended.
    size_t split = size_t(at) * k;
    std::memcpy(pts, run.points, split * sizeof(GRPoint));
    std::memcpy(pts + split, seg, size_t(k) * sizeof(GRPoint));
    std::memcpy(pts + split + k, run.points + split, (have - split) * sizeof(GRPoint));
    // Released after the copying, so seg may even point into the old array. Pointers the caller
    // holds into the run's points are dead from here on, though the run entry itself stays where
    // it is.
    MMHeapFree(run.points);
    run.points = pts;
    run.segments++;
    return true;
}

// Closes the gap in the table without shrinking its allocation. The segment count is left alone,
// so the run should already be empty or the caller must subtract its segments.
void removeRun(GRClassCurve* c, int r) {
    MMHeapFree(c->runs[r].points);
    for (int i = r; i + 1 < c->runCount; ++i)
        c->runs[i] = c->runs[i + 1];
    c->runCount--;
}

// Removes segment v (its points) from its run.
void removeSegment(GRClassCurve* c, int v) {
    // Takes the segment's end vertex and, for a Bezier segment, both its controls. pointFlags is
    // not touched; removeFlagByte has to follow to bring the bytes back into step with the
    // vertices.
    int r = 0, i = 0;
    if (!locate(c, v, &r, &i))
        return;
    GRCurveRun& run = c->runs[r];
    int k = pointsPerSegment(run);
    size_t have = size_t{run.segments} * k;
    // Closes the gap in place. In a Bezier run of 3 segments with i = 1, the 9 - 6 = 3 points from
    // index 6 move to index 3. For the run's last segment nothing is left to move.
    std::memmove(run.points + size_t(i) * k, run.points + size_t(i + 1) * k,
                 (have - size_t(i + 1) * k) * sizeof(GRPoint));
    run.segments--;
    // An emptied run must leave the table, because readCurve rejects a record in which a run has
    // no segments. The reference run is not usable after this call, as the table entries shift.
    if (run.segments == 0)
        removeRun(c, r);
    c->segCount--;
}

void removeFlagByte(GRClassCurve* c, int v) {
    // The count relies on removeSegment having run first. A curve of 5 segments had 6 bytes;
    // segCount is now 4, so n is 6, and removing byte 2 moves the 3 bytes behind it.
    int n = c->segCount + 2; // bytes before the segment went
    bool figure = (c->pointFlags[v] & GR_VERTEX_FIGURE) != 0;
    std::memmove(c->pointFlags + v, c->pointFlags + v + 1, size_t(n - v - 1));
    // A figure must keep its start mark, so when its first vertex goes the mark passes to the
    // vertex that moves into its place. The last byte has no successor to take it.
    if (figure && v < n - 1)
        c->pointFlags[v] |= GR_VERTEX_FIGURE;
    c->pointFlags[0] |= GR_VERTEX_FIGURE;
}

ViewContext* viewOf(GRContext* context) {
    return context ? context->view : nullptr;
}

// Without a view the index is mapped with a null colour map.
WORD mapColour(GRContext* context, WORD index) {
    const ViewContext* view = viewOf(context);
    return GRMapIndex(view ? view->colorMap : nullptr, index);
}

// The class's full attribute list, as answered to GRM_ATTRIDS; it is the union of the two lists
// below. Ids 9, 10 and 13 occur just for closed curves, while line ends, arrow size and markers
// (16, 17, 109, 39, 40) occur just for open ones. The lengths are repeated as literals in
// listTakes and GRCurveProc, so they must be changed together.
constexpr WORD kAttrIds[15] = {3, 4, 6, 1, 5, 2, 9, 10, 13, 108, 16, 17, 109, 39, 40};
constexpr WORD kClosedIds[7] = {1, 5, 2, 9, 10, 13, 108};
constexpr WORD kOpenIds[12] = {3, 4, 6, 1, 5, 2, 108, 16, 17, 109, 39, 40};

bool inList(const WORD* list, size_t n, WORD id) {
    for (size_t i = 0; i < n; ++i)
        if (list[i] == id)
            return true;
    return false;
}

// An id of 1000 is the mark attrList leaves on a refused entry, so a list that comes back a second
// time has it skipped. Request flags of 0 accept the whole class list; other values go by whether
// this curve is closed.
bool listTakes(const GRClassCurve* c, WORD flags, WORD id) {
    if (id == 1000)
        return false;
    if (flags == 0)
        return inList(kAttrIds, 15, id);
    if (c->curveFlags & GR_CURVE_CLOSED)
        return inList(kClosedIds, 7, id);
    return inList(kOpenIds, 12, id);
}

// Answers 1 when the attribute is known and 0 when it is not, in which case the cases handled here
// leave out untouched. The values written here are int32_t.
int getAttr(GRContext* context, GRObject* object, GRClassCurve* c, WORD id, void* out) {
    auto value = [out](int32_t v) {
        *static_cast<int32_t*>(out) = v;
        return 1;
    };
    // These attributes live in the shared fill, line and flag word fields, so the common routine
    // reads them. The test comes before the switch and therefore wins over a case with the same
    // id.
    if (id == 13 || GRIsLineFillAttr(id) || id == 8 || id == 15 || (id >= 42 && id <= 46))
        return GRGetLineFillAttr(id, &c->fill, &c->line, &c->flagWord, out);
    const ViewContext* view = viewOf(context);
    switch (id) {
    case 16:
    case 17:
        // Both ids answer the whole two-bit field, not one end each, and setAttr stores it the
        // same way.
        return value(c->lineEnds);
    case 39:
        return value(c->markers & 0x7F);
    case 40:
        return value((c->markers & 0x80) ? 1 : 0);
    case 47:
        return value((c->curveFlags & GR_CURVE_CLOSED) ? 1 : 0);
    case 48:
        return value(GRClassPointEditing(view) || GRClassSegmentReporting(view) ? 1 : 0);
    case 97: {
        // Runs up to and including segCount, since there is one more vertex than there are
        // segments.
        for (int i = 0; i <= c->segCount; ++i)
            if (c->pointFlags[i] & GR_VERTEX_SELECTED)
                return value(1);
        return value(0);
    }
    case 102: {
        // A single Bezier run anywhere makes the answer 3, even if the curve is closed or also has
        // line runs. Without one, 1 stands for a closed curve and 4 for an open one.
        for (WORD r = 0; r < c->runCount; ++r)
            if (c->runs[r].flags & 1)
                return value(3);
        return value((c->curveFlags & GR_CURVE_CLOSED) ? 1 : 4);
    }
    case 108:
        return value(c->shadow & 7);
    case 109:
        return value(c->arrowSize);
    default:
        (void)object;
        return 0;
    }
}

// Hides the shown handles around a change that moves the bounds.
template <class F> void aroundHandles(GRObject* object, F&& f) {
    // The handles are inverted marks placed by the bounds, so they must be erased while the old
    // bounds still hold; otherwise the second drawing would land elsewhere and leave the first
    // ones behind. The state is read once so that hiding and showing stay paired.
    bool shown = object && (object->state & GR_STATE_HANDLES);
    if (shown)
        GRObjSendMsg(GRM_HIDEHANDLES, object, 0, 0);
    f();
    if (shown)
        GRObjSendMsg(GRM_SHOWHANDLES, object, 0, 0);
}

// Answers 1 for an attribute it knows and 0 otherwise. Changes that affect the drawing mark the
// curve stale, but reporting the change to the object's owner is left to the caller.
int setAttr(GRContext* context, GRObject* object, GRClassCurve* c, WORD id, GRParam value) {
    switch (id) {
    case 13:
        c->fill.type = static_cast<BYTE>(value);
        // A fill type other than 15 sets the closed flag without adding a segment, unlike
        // attribute 47, which joins the ends. Going back to 15 does not open the curve again.
        if (c->fill.type != 15)
            c->curveFlags |= GR_CURVE_CLOSED;
        markStale(c);
        return 1;
    case 16:
    case 17:
        aroundHandles(object, [&] { c->lineEnds = static_cast<BYTE>(value & 3); });
        markStale(c);
        return 1;
    case 39:
        // Bit 7 says whether markers are shown and the low seven bits hold the id, so the two
        // attributes each keep the other's part. With 0x83 stored, setting the id to 5 gives 0x85,
        // and switching markers off then gives 0x05.
        c->markers = static_cast<BYTE>((c->markers & 0x80) | (value & 0x7F));
        markStale(c);
        return 1;
    case 40:
        c->markers = static_cast<BYTE>(value ? (c->markers | 0x80) : (c->markers & 0x7F));
        markStale(c);
        return 1;
    case 47:
        // While a tool is drawing, the flag is merely switched. Otherwise closing goes through
        // GRCurveClose, which may append a segment, while opening clears the flag and keeps the
        // closing segment as an ordinary one.
        if (c->drawState == nullptr) {
            bool closed = (c->curveFlags & GR_CURVE_CLOSED) != 0;
            if (value && !closed) {
                GRCurveClose(context, object);
                // GRCurveClose returns early for a curve without segments and leaves its flag
                // alone, so the flag is set here as well.
                c->curveFlags |= GR_CURVE_CLOSED | GR_CURVE_STALE;
            } else if (!value && closed) {
                c->curveFlags =
                    static_cast<WORD>((c->curveFlags & ~GR_CURVE_CLOSED) | GR_CURVE_STALE);
            }
        } else {
            c->curveFlags = static_cast<WORD>(value ? (c->curveFlags | GR_CURVE_CLOSED)
                                                    : (c->curveFlags & ~GR_CURVE_CLOSED));
        }
        return 1;
    case 108:
        aroundHandles(object, [&] { c->shadow = static_cast<BYTE>(value & 7); });
        markStale(c);
        return 1;
    case 109:
        // Sizes below 50 are raised to it: 30 is stored as 50. The handles are hidden meanwhile
        // because the arrowhead size can move the bounds.
        aroundHandles(object, [&] { c->arrowSize = static_cast<WORD>(value < 50 ? 50 : value); });
        markStale(c);
        return 1;
    case 122:
        // Only the pointer is kept. freeData does not release it, so the array stays the caller's
        // and has to outlive its use by the ghost.
        c->ghostSizes = asPtr<int32_t>(value);
        return 1;
    case 123:
        c->ghostCount = static_cast<int32_t>(value);
        return 1;
    default:
        if (GRSetLineFillAttr(id, &c->fill, &c->line, &c->flagWord, value)) {
            markStale(c);
            return 1;
        }
        return 0;
    }
}

// Works through parallel arrays: ids in the request, one 32-bit slot for each id in values. A
// missing request counts as handled. Refused ids leave their slot as it was, and the answer is 1
// even if some were refused.
GRParam attrList(GRContext* context, GRObject* object, GRClassCurve* c, bool set,
                 GRAttrListReq* req, GRParam values) {
    if (req == nullptr)
        return 1;
    auto* slots = asPtr<int32_t>(values);
    auto* ids = const_cast<WORD*>(req->ids);
    for (WORD i = 0; i < req->count; ++i) {
        if (!listTakes(c, req->flags, ids[i])) {
            // When reading with flags of 1, the refused id is overwritten with 1000 in the
            // caller's own array, which is why the const is cast away above. Writing and the other
            // flag values leave the ids unchanged.
            if (!set && req->flags == 1)
                ids[i] = 1000;
            continue;
        }
        if (set)
            setAttr(context, object, c, ids[i], slots[i]);
        else
            getAttr(context, object, c, ids[i], &slots[i]);
    }
    return 1;
}

// Unpacks the marker byte into an id and a switch; setStyle packs them again. The arrow size is
// not part of the block, so carrying a style over does not carry that.
void getStyle(const GRClassCurve* c, GRCurveStyleBlock* s) {
    s->fill = c->fill;
    s->line = c->line;
    s->flagWord = c->flagWord;
    s->closed = (c->curveFlags & GR_CURVE_CLOSED) ? 1 : 0;
    s->lineEnds = c->lineEnds;
    s->markersOn = (c->markers & 0x80) ? 1 : 0;
    s->markerId = static_cast<BYTE>(c->markers & 0x7F);
    s->shadow = c->shadow;
}

// Sets the closed flag directly and adds no closing segment, so the caller must see to it that the
// geometry fits the flag.
void setStyle(GRClassCurve* c, const GRCurveStyleBlock* s) {
    c->fill = s->fill;
    c->line = s->line;
    c->flagWord = s->flagWord;
    c->curveFlags = static_cast<WORD>(s->closed ? (c->curveFlags | GR_CURVE_CLOSED)
                                                : (c->curveFlags & ~GR_CURVE_CLOSED));
    c->lineEnds = static_cast<BYTE>(s->lineEnds & 3);
    // Marker ids from 12 upwards fall back to 0 while the switch is kept: id 14 with markers on is
    // stored as 0x80.
    BYTE id = s->markerId < 12 ? s->markerId : 0;
    c->markers = static_cast<BYTE>(id | (s->markersOn ? 0x80 : 0));
    c->shadow = static_cast<BYTE>(s->shadow & 7);
    markStale(c);
}

// Reading.

WORD le16(const BYTE* p) {
    // Built byte by byte, so neither the host's byte order nor the alignment of p matters.
    return static_cast<WORD>(p[0] | (p[1] << 8));
}

// Fills an object that already exists. Errors leave the inner function as a nonzero code; the
// object is then destroyed and 0 returned, so the caller must not use its pointer after a 0.
GRParam readCurve(GRContext* context, GRObject* object, IOStream* stream) {
    auto* c = GRCurveOf(object);
    DWORD version = IOGetVersion(stream);
    MMHeap heap = heapOf(context, false);
    int failure = IOCatchErrJump(stream, [&]() -> int {
        // The stream lets a reader run past its record; the run table and
        // points are checked against the record length first.
        DWORD recLen = 0;
        if (int err = IOGetRecLen(stream, &recLen))
            return err;
        // Distances from this position are compared with the record length below. It is taken
        // before the old header, so those three bytes count as part of the record.
        DWORD base = IOTell(stream);
        if (version < IO_VERSION_10) {
            int old = GRReadOldHeader(stream);
            if (old != 0)
                return old;
        }
        if (int err = GRReadLineRec(context, stream, &c->line))
            return err;
        if (int err = GRReadColorRec(context, stream, &c->fill))
            return err;
        BYTE h[8] = {};
        bool v10 = version >= IO_VERSION_10;
        if (int err = IOReadData(stream, v10 ? 8 : 7, h))
            return err;
        WORD segs = le16(h), runs = le16(h + 2);
        c->curveFlags = (h[4] & 1) ? GR_CURVE_CLOSED : 0;
        if (v10) {
            // A flag byte of 0xAD reads as closed, line ends 2 (bits 1-2) and marker id 5 (bits
            // 3-6) with markers on (bit 7), so markers becomes 0x85.
            c->lineEnds = static_cast<BYTE>((h[4] >> 1) & 3);
            c->markers = static_cast<BYTE>(((h[4] >> 3) & 0x0F) | (h[4] & 0x80));
            c->arrowSize = static_cast<WORD>(((h[5] >> 6) << 8) | h[6]);
        } else {
            c->lineEnds = h[5];
            c->markers = h[6];
            // These headers have no room for the size, so it starts at 100; GRCurveWrite puts a
            // different size into a separate record behind the curve.
            c->arrowSize = 100;
        }
        // In this range of versions a marker id above 10 is reset to 0, while bit 7, the switch,
        // stays as read.
        if (version >= 0x90000 && version <= 0x90003 && (c->markers & 0x7F) > 10)
            c->markers &= 0x80;
        // Twelve bytes are the start and the two bounds corners at 4 bytes each, plus 3 bytes per
        // run. With 2 runs, 18 more bytes must fit in the record before the table is allocated and
        // read.
        if (IOTell(stream) - base + 12 + DWORD{runs} * 3 > recLen)
            return IO_ERR_BAD_LENGTH;
        GRPoint pts[3];
        if (int err = GRReadPoints(stream, pts, 3))
            return err;
        c->start = pts[0];
        GRRect b{pts[1].x, pts[1].y, pts[2].x, pts[2].y};
        // Keeps top as the larger y value whichever way round the record has it; GRCurveWrite
        // orders the corners likewise.
        if (b.bottom > b.top)
            std::swap(b.top, b.bottom);
        c->outer = c->frame = b;
        // A run table that does not add up to the segment count, or runs
        // without segments, mean a damaged record.
        std::vector<BYTE> table(size_t{runs} * 3);
        if (runs > 0)
            if (int err = IOReadLarge(stream, static_cast<DWORD>(table.size()), table.data()))
                return err;
        // The sum cannot overflow: 65535 runs of 65535 segments still fit in 32 bits. Once it
        // equals segs, the curve has at most 65535 segments, which bounds the point count below to
        // 196605.
        DWORD total = 0;
        for (WORD r = 0; r < runs; ++r) {
            WORD n = le16(&table[size_t{r} * 3]);
            if (n == 0)
                return IO_ERR_BAD_LENGTH;
            total += n;
        }
        if (total != segs)
            return IO_ERR_BAD_LENGTH;
        unsigned long long points = 0;
        for (WORD r = 0; r < runs; ++r)
            points += (unsigned long long)le16(&table[size_t{r} * 3]) *
                      ((table[size_t{r} * 3 + 2] & 1) ? 3 : 1);
        // Each point takes 4 bytes. Testing this before the allocations keeps a wrong count from
        // reserving memory for, or reading, points that lie beyond the record.
        if (IOTell(stream) - base + points * 4 > recLen)
            return IO_ERR_BAD_LENGTH;
        c->pointFlags = static_cast<BYTE*>(MMHeapAlloc(heap, size_t{segs} + 1, 1));
        if (c->pointFlags == nullptr)
            return GR_ERR_NO_MEMORY;
        // The record holds neither selection nor figure marks, so the whole curve is read as one
        // figure that begins at the start point.
        c->pointFlags[0] = GR_VERTEX_FIGURE;
        if (runs > 0) {
            c->runs =
                static_cast<GRCurveRun*>(MMHeapAlloc(heap, size_t{runs} * sizeof(GRCurveRun), 1));
            if (c->runs == nullptr)
                return GR_ERR_NO_MEMORY;
        }
        for (WORD r = 0; r < runs; ++r) {
            GRCurveRun& run = c->runs[r];
            run.segments = le16(&table[size_t{r} * 3]);
            run.flags = table[size_t{r} * 3 + 2] & 1;
            size_t n = size_t{run.segments} * pointsPerSegment(run);
            run.points = static_cast<GRPoint*>(MMHeapAlloc(heap, n * sizeof(GRPoint), 1));
            // Raised run by run, after the entry's pointer is assigned, so that freeData visits
            // just the entries filled so far if an allocation or a read fails midway.
            c->runCount = static_cast<WORD>(r + 1);
            if (run.points == nullptr)
                return GR_ERR_NO_MEMORY;
            if (int err = GRReadPoints(stream, run.points, n))
                return err;
        }
        c->segCount = segs;
        return 0;
    });
    if (failure != 0) {
        // The arrays go first, while the curve's data can still be reached through the object.
        freeData(c);
        GRDestroyObject(context, &context->head, object);
        return 0;
    }
    // The curve record does not carry the following fields, so they get their starting values
    // here. The shadow has a record of its own behind the curve and is 0 until that is applied.
    c->flagWord = GR_DEFAULT_FLAG_WORD;
    c->drawState = nullptr;
    c->ctrlHit = 0;
    c->ghostCount = 0;
    c->ghostSizes = nullptr;
    c->shadow = 0;
    markStale(c);
    return reinterpret_cast<GRParam>(object);
}

void putLe16(BYTE* p, WORD v) {
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
}

// Transformations.

void rotatePoints(GRClassCurve* c, GRPoint centre, double angle) {
    // The geometry routine works on POINT arrays, hence the copies in and out. Controls turn
    // together with the vertices, so the Bezier pieces keep their shape apart from rounding.
    std::vector<GRPoint> all = gatherPoints(c);
    std::vector<POINT> in(all.size()), out(all.size());
    for (size_t i = 0; i < all.size(); ++i)
        in[i] = POINT{all[i].x, all[i].y};
    // The count is passed as a WORD, so long curves are turned in batches about the same centre:
    // 70000 points go as 65535 and then 4465.
    for (size_t i = 0; i < in.size(); i += 0xFFFF) {
        WORD n = static_cast<WORD>(std::min<size_t>(0xFFFF, in.size() - i));
        GeoRotatePoints(POINT{centre.x, centre.y}, angle, n, &in[i], &out[i]);
    }
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = GRPoint{out[i].x, out[i].y};
    scatterPoints(c, all);
}

// Controls and vertices go through the same call, so they stay in proportion to one another.
// Neither the stale mark nor the flattening buffer is handled here; the callers do that.
void scalePoints(GRClassCurve* c, GRPoint origin, GRPoint reference, GRPoint target) {
    std::vector<GRPoint> all = gatherPoints(c);
    std::vector<GRPoint> out(all.size());
    DrawScalePoints(out.data(), all.size(), all.data(), origin, reference, target);
    scatterPoints(c, out);
}

// A ghost's source is the object its previous link names (the drag code
// links it so); only a curve of the same shape can lend its points.
GRClassCurve* ghostSource(GRObject* ghost, GRClassCurve* c) {
    // Null means that there is no usable source, and the callers then go on from the ghost's own
    // points.
    GRClassCurve* s = ghost->prev ? GRCurveOf(ghost->prev) : nullptr;
    if (s == nullptr || s == c || s->segCount != c->segCount || storedPoints(s) != storedPoints(c))
        return nullptr;
    return s;
}

void copyPointsFrom(GRClassCurve* c, GRClassCurve* s) {
    c->start = s->start;
    for (WORD r = 0; r < c->runCount && r < s->runCount; ++r)
        std::memcpy(c->runs[r].points, s->runs[r].points,
                    size_t{c->runs[r].segments} * pointsPerSegment(c->runs[r]) * sizeof(GRPoint));
}

// Looks for the nearest vertex without a distance limit, so the caller has to judge whether it is
// near enough. Handles are numbered from 1: vertex 0 is handle 1.
GRParam nearHandle(GRClassCurve* c, const GRPoint* p, WORD* out) {
    double best = 0;
    int bestV = -1;
    for (int v = 0; v <= c->segCount; ++v) {
        GRPoint q = vertexAt(c, v);
        // Converted before subtracting, so coordinates far apart do not overflow 32 bits.
        double dx = double(q.x) - p->x, dy = double(q.y) - p->y;
        double d = std::sqrt(dx * dx + dy * dy);
        // A tie keeps the lower number. On a closed curve whose last vertex lies on the start, the
        // start's handle 1 is therefore the one found.
        if (bestV < 0 || d < best) {
            best = d;
            bestV = v;
        }
    }
    if (out)
        *out = static_cast<WORD>(bestV + 1);
    return 1;
}

} // namespace

// Doubles as the type check: null comes back for a null object and for one of a different class,
// so callers test the result instead of the class.
GRClassCurve* GRCurveOf(GRObject* object) {
    if (object == nullptr || object->classId != GR_CLASS_CURVE)
        return nullptr;
    return static_cast<GRClassCurve*>(GRInstData(GR_CLASS_CURVE, object));
}

// Reports kind 1 for a plain point and 3 for the end of a Bezier segment; the start counts as kind
// 1 in run -1. Both outputs may be null and are not written if v is out of range. The pointer
// leads into the curve's own storage and dies with the next insertion or removal in that run.
GRPoint* GRCurvePointRef(GRClassCurve* c, int v, int* kind, int* run) {
    if (v == 0) {
        if (kind)
            *kind = 1;
        if (run)
            *run = -1;
        return &c->start;
    }
    int r = 0, i = 0;
    if (!locate(c, v, &r, &i))
        return nullptr;
    bool bezier = c->runs[r].flags & 1;
    if (kind)
        *kind = bezier ? 3 : 1;
    if (run)
        *run = r;
    // The vertex is the third point of its Bezier segment: index 1 in the run gives points[5].
    return bezier ? &c->runs[r].points[size_t(i) * 3 + 2] : &c->runs[r].points[i];
}

// n counts segments, not points, so for a Bezier curve points must hold 3 * n entries. With n = 0
// the result is a curve of just the start point, ready to have runs added.
GRObject* GRCurveCreate(GRContext* context, int type, GRPoint start, int n, const GRPoint* points,
                        const GRFillAttr* fill, const GRLineAttr* line) {
    if (context == nullptr || n < 0 || n > 0xFFFF)
        return nullptr;
    void* data = nullptr;
    GRObject* object = GRNewObjectSized(context, GR_CLASS_CURVE, sizeof(GRClassCurve), &data);
    if (object == nullptr)
        return nullptr;
    auto* c = static_cast<GRClassCurve*>(data);
    bool bezier = type == GR_CURVE_BEZIER;
    // The byte for vertex 0 is allocated up front, so the flags exist even for a curve without
    // segments.
    c->pointFlags = static_cast<BYTE*>(MMHeapAlloc(context->heap, 1, 1));
    bool ok = c->pointFlags != nullptr;
    if (ok) {
        c->pointFlags[0] = GR_VERTEX_FIGURE;
        if (n > 0) {
            // For other types with n above 0 the run is allocated but points is ignored, leaving
            // the caller to fill it.
            bool copies = type == GR_CURVE_POLYGON || type == GR_CURVE_POLYLINE || bezier;
            ok = addRun(c, context->heap, bezier, n, copies ? points : nullptr);
        }
    }
    if (!ok) {
        freeData(c);
        GRRemoveObject(context, object);
        GRFreeObject(context, object);
        return nullptr;
    }
    const ViewContext* view = context->view;
    // Given attributes win, then the view's defaults, then fixed values for a context without a
    // view.
    c->fill = fill ? *fill : (view ? view->defaultFill : GRFillAttr{0, 0, 16});
    c->line = line ? *line : (view ? view->defaultLine : GRLineAttr{0, 255, 0, 0});
    c->start = start;
    c->flagWord = GR_DEFAULT_FLAG_WORD;
    c->curveFlags = GR_CURVE_STALE;
    c->arrowSize = 100;
    GRSetChanged(context, object, 0);
    GRRect b;
    // Needs start and attributes to be in place, since the bounds are worked out from them and
    // kept in the object.
    GRObjBounds(context, object, &object->bounds);
    (void)b;
    // Closing waits until start is set, because GRCurveClose compares the last vertex with it. The
    // change is reported again since a closing segment may have been added.
    if (type == GR_CURVE_POLYGON) {
        GRCurveClose(context, object);
        GRSetChanged(context, object, 0);
    }
    return object;
}

// The run goes on from the current last vertex, so points must not repeat it. Null means that
// nothing was added: not a curve, n not positive, a total beyond 65535 segments, or no memory.
GRClassCurve* GRCurveAddRun(GRObject* object, int type, int n, const GRPoint* points) {
    GRClassCurve* c = GRCurveOf(object);
    if (c == nullptr || n <= 0 || size_t{c->segCount} + n > 0xFFFF)
        return nullptr;
    if (!addRun(c, object->context->heap, type == GR_CURVE_BEZIER, n, points))
        return nullptr;
    changed(object);
    return c;
}

GRObject* GRCurveFromEllipseArc(GRContext* context, GRPoint centre, int32_t rx, int32_t ry,
                                double start, double sweep, const GRFillAttr* fill,
                                const GRLineAttr* line) {
    // Thirteen points hold up to four Bezier segments: one starting point and three more for each
    // segment.
    POINT pts[13];
    int n = GeoEllipseArcToBezier(POINT{centre.x, centre.y}, static_cast<SHORT>(rx),
                                  static_cast<SHORT>(ry), start, sweep, pts);
    if (n < 4)
        return nullptr;
    GRPoint g[13];
    for (int i = 0; i < n; ++i)
        g[i] = GRPoint{pts[i].x, pts[i].y};
    // The first point is shared, so 13 points make (13 - 1) / 3 = 4 segments and 7 points make 2.
    int k = (n - 1) / 3;
    GRObject* curve = nullptr;
    // The limits are two pi less and plus half a degree. Outside them the arc becomes a pie slice:
    // from the centre a line to the arc's start, then the Bezier run, and closing below adds the
    // line back to the centre. A full turn needs no centre and starts on the ellipse itself.
    if (sweep < 6.274458660919586 || sweep > 6.291911953439587) {
        curve = GRCurveCreate(context, GR_CURVE_POLYLINE, centre, 1, &g[0], fill, line);
        if (curve && !GRCurveAddRun(curve, GR_CURVE_BEZIER, k, &g[1])) {
            GRDeleteObject(curve);
            return nullptr;
        }
    } else {
        curve = GRCurveCreate(context, GR_CURVE_BEZIER, g[0], k, &g[1], fill, line);
    }
    // Goes through the attribute so that GRCurveClose joins the ends where they do not already
    // meet.
    if (curve)
        GRSetAttr(curve, 47, 1);
    return curve;
}

GRObject* GRCurveClone(GRContext* context, const GRClassCurve* s, int drag) {
    void* data = nullptr;
    GRObject* object = drag
                           ? GRNewDragObject(context, GR_CLASS_CURVE, sizeof(GRClassCurve), &data)
                           : GRNewObjectSized(context, GR_CLASS_CURVE, sizeof(GRClassCurve), &data);
    if (object == nullptr)
        return nullptr;
    auto* c = static_cast<GRClassCurve*>(data);
    *c = *s;
    // The structure copy brought the source's pointers along. They must be cleared before the
    // first allocation, or a failure would make freeData release arrays the source still uses.
    c->handleList = nullptr;
    c->drawState = nullptr;
    c->pointFlags = nullptr;
    c->runs = nullptr;
    MMHeap heap = heapOf(context, drag != 0);
    bool ok = true;
    c->pointFlags = static_cast<BYTE*>(MMHeapAlloc(heap, size_t{s->segCount} + 1, 1));
    if (c->pointFlags)
        std::memcpy(c->pointFlags, s->pointFlags, size_t{s->segCount} + 1);
    else
        ok = false;
    if (ok && s->runCount > 0) {
        c->runs = static_cast<GRCurveRun*>(
            MMHeapAlloc(heap, size_t{s->runCount} * sizeof(GRCurveRun), 1));
        ok = c->runs != nullptr;
        for (WORD r = 0; ok && r < s->runCount; ++r) {
            size_t n = size_t{s->runs[r].segments} * pointsPerSegment(s->runs[r]);
            // Copies segment count and flags, and for a moment the source's point pointer too,
            // which the next statement replaces with the clone's own block.
            c->runs[r] = s->runs[r];
            c->runs[r].points =
                static_cast<GRPoint*>(MMHeapAlloc(heap, (n ? n : 1) * sizeof(GRPoint), 0));
            if (c->runs[r].points == nullptr) {
                // Cuts the count to the runs that are complete; the entries from r on have no
                // points of their own to release.
                c->runCount = r;
                ok = false;
                break;
            }
            std::memcpy(c->runs[r].points, s->runs[r].points, n * sizeof(GRPoint));
        }
    }
    // The list's first word is its length and the words follow it. Ghosts do without the list.
    if (ok && !drag && s->handleList)
        ok = GRSetWordList(context, &c->handleList, static_cast<WORD>(s->segCount + 1),
                           s->handleList[0], s->handleList + 1) != 0;
    if (!ok) {
        freeData(c);
        if (drag) {
            // A ghost hangs in the view's drag group rather than in the context's object list, so
            // it is unlinked there. The head is written back because the removed object may have
            // been the first.
            GRObject* dragHead = static_cast<GRObject*>(context->view->dragGroup.instance);
            GRListRemove(&dragHead, object);
            context->view->dragGroup.instance = dragHead;
        } else {
            GRRemoveObject(context, object);
        }
        GRFreeObject(context, object);
        return nullptr;
    }
    // A ghost keeps the flags of its source, while a lasting copy has its bounds worked out
    // afresh.
    if (!drag)
        c->curveFlags |= GR_CURVE_STALE;
    return object;
}

// The array answers do not check the room behind out. Ask for the count first: kind 1 for the
// stored points of kind 2, kind 7 for the vertices of kind 6, kind 13 for the flattened points of
// kind 14.
GRParam GRCurveGetGeom(GRContext* context, GRClassCurve* c, int kind, void* out) {
    auto put32 = [out](int32_t v) {
        *static_cast<int32_t*>(out) = v;
        return GRParam{1};
    };
    switch (kind) {
    case 1:
        return put32(static_cast<int32_t>(storedPoints(c) + 1));
    case 2: {
        std::vector<GRPoint> all = gatherPoints(c);
        std::memcpy(out, all.data(), all.size() * sizeof(GRPoint));
        return 1;
    }
    case 6: {
        auto* o = static_cast<GRPoint*>(out);
        for (int v = 0; v <= c->segCount; ++v)
            o[v] = vertexAt(c, v);
        return 1;
    }
    case 7:
        return put32(c->segCount + 1);
    case 8:
        return put32(c->runCount);
    case 13:
        // The flattened points lie in a buffer shared by the curves, so the curve is flattened
        // again for each request instead of trusting what an earlier call left there.
        GRCurveFlatten(context, c);
        return put32(DrawPts().count);
    case 14:
        GRCurveFlatten(context, c);
        std::memcpy(out, DrawPts().points, size_t{DrawPts().count} * sizeof(GRPoint));
        return 1;
    default:
        return 0;
    }
}

GRParam GRCurveGetPoints(GRClassCurve* c, DWORD kindIndex, void* out) {
    // The kind is in the high word and the index in the low word: 0x00020003 asks for kind 2,
    // segment 3.
    int kind = static_cast<int>(kindIndex >> 16);
    int index = static_cast<int>(kindIndex & 0xFFFF);
    switch (kind) {
    case 2: {
        auto* o = static_cast<GRPoint*>(out);
        if (index == 0) {
            o[0] = c->start;
            return 1;
        }
        int r = 0, i = 0;
        if (!locate(c, index, &r, &i))
            return 0;
        // A Bezier segment answers three points, a line segment one, so out needs room for three
        // unless the kind is known. Index 0 was answered above with the start alone.
        int k = pointsPerSegment(c->runs[r]);
        std::memcpy(o, c->runs[r].points + size_t(i) * k, size_t(k) * sizeof(GRPoint));
        return 1;
    }
    case 6:
        if (index > c->segCount)
            return 0;
        *static_cast<GRPoint*>(out) = vertexAt(c, index);
        return 1;
    case 9:
        if (index >= c->runCount)
            return 0;
        *static_cast<BYTE*>(out) = (c->runs[index].flags & 1) ? 3 : 1;
        return 1;
    case 10:
        if (index >= c->runCount)
            return 0;
        *static_cast<int32_t*>(out) = c->runs[index].segments;
        return 1;
    default:
        return 0;
    }
}

int GRCurveWrite(GRContext* context, GRObject* object, IOStream* stream) {
    GRClassCurve* c = GRCurveOf(object);
    if (c == nullptr)
        return IO_ERR_USAGE;
    DWORD version = IOGetVersion(stream);
    bool v10 = version >= IO_VERSION_10;
    size_t points = storedPoints(c);
    // The form has to be chosen before the record begins, so the size is estimated from the
    // counts. One line run of 20000 segments gives 64 + 3 + 80000 = 80067, which is above 65535
    // and takes the long form. Begin and end must be given the same choice.
    size_t estimate = 64 + size_t{c->runCount} * 3 + points * 4;
    BOOL longForm = estimate > 0xFFFF ? TRUE : FALSE;
    DWORD at = IOBeginRec(stream, longForm);
    // The first error is kept and the later writes are skipped, so the caller learns the original
    // cause.
    int err = 0;
    if (!v10)
        err = GRWriteOldHeader(stream, GR_CLASS_CURVE);
    if (!err)
        err = GRWriteLineRec(context, stream, &c->line);
    if (!err)
        err = GRWriteColorRec(context, stream, &c->fill);
    BYTE h[8] = {};
    putLe16(h, c->segCount);
    putLe16(h + 2, c->runCount);
    bool closed = (c->curveFlags & GR_CURVE_CLOSED) != 0;
    if (v10) {
        h[4] = static_cast<BYTE>((closed ? 1 : 0) | ((c->lineEnds & 3) << 1) |
                                 ((c->markers & 0x0F) << 3) | (c->markers & 0x80));
        // A size of 600 is 0x258: its upper bits, 2, go into h[5] as 0x80 and the rest, 0x58, into
        // h[6]. readCurve puts them together as 512 + 88.
        h[5] = static_cast<BYTE>(((c->arrowSize >> 8) & 3) << 6);
        h[6] = static_cast<BYTE>(c->arrowSize & 0xFF);
    } else {
        h[4] = closed ? 1 : 0;
        h[5] = c->lineEnds;
        h[6] = c->markers;
    }
    if (!err)
        err = IOWrite(stream, v10 ? 8 : 7, h);
    // The cached bounds may predate the last change of the points.
    GRRect b{};
    GRCurveOuterBounds(context, object, &b);
    if (b.bottom > b.top)
        std::swap(b.top, b.bottom);
    GRPoint head[3] = {c->start, {b.left, b.top}, {b.right, b.bottom}};
    if (!err)
        err = GRWritePoints(stream, head, 3);
    for (WORD r = 0; !err && r < c->runCount; ++r) {
        BYTE run[3];
        putLe16(run, c->runs[r].segments);
        run[2] = static_cast<BYTE>(c->runs[r].flags & 1);
        err = IOWrite(stream, 3, run);
    }
    for (WORD r = 0; !err && r < c->runCount; ++r)
        err = GRWritePoints(stream, c->runs[r].points,
                            size_t{c->runs[r].segments} * pointsPerSegment(c->runs[r]));
    if (!err)
        err = IOEndRec(stream, at, GR_REC_CURVE, longForm);
    // The version 10 header already holds the size, and 100 is what readCurve assumes for older
    // ones, so the extra record is written just for a different size in an old version.
    if (!err && !v10 && c->arrowSize != 100) {
        BYTE v[2];
        putLe16(v, c->arrowSize);
        err = IOWriteRec(stream, GR_REC_CURVE_ARROWSIZE, 2, v);
    }
    // The shadow has no place in the curve record of either form, so it follows separately when it
    // is not 0.
    if (!err && (c->shadow & 7)) {
        BYTE v[2];
        putLe16(v, static_cast<WORD>(c->shadow & 7));
        err = IOWriteRec(stream, GR_REC_CURVE_SHADOW, 2, v);
    }
    return err;
}

// Editing.

int GRCurveAppendSegment(GRContext* context, GRObject* object, int kind, const GRPoint* points) {
    GRClassCurve* c = GRCurveOf(object);
    if (c == nullptr || c->segCount == 0xFFFF)
        return 0;
    MMHeap heap = heapOf(context, false);
    bool bezier = kind == GR_CURVE_BEZIER;
    // A segment of the same kind as the last run extends that run; a change of kind opens a new
    // one. Kinds other than Bezier are stored as lines.
    if (c->runCount > 0 && ((c->runs[c->runCount - 1].flags & 1) != 0) == bezier) {
        int r = c->runCount - 1;
        // If the flags grow but the points cannot, the curve is still consistent: the flag array
        // merely has a spare byte, since segCount has not been raised.
        if (!growFlags(c, heap, 1) || !insertIntoRun(c, heap, r, c->runs[r].segments, points))
            return 0;
        c->segCount++;
    } else if (!addRun(c, heap, bezier, 1, points)) {
        return 0;
    }
    markStale(c);
    return 1;
}

// Answers 1 when a closing segment was added. A 0 can mean that there are no segments, that the
// ends already met and just the flag was set, or that memory ran out.
int GRCurveClose(GRContext* context, GRObject* object) {
    GRClassCurve* c = GRCurveOf(object);
    if (c == nullptr || c->segCount == 0)
        return 0;
    // Compares with the end of the first figure, the one that holds vertex 0.
    GRPoint last = vertexAt(c, GRCurveFigureEnd(c, 0));
    if (last.x == c->start.x && last.y == c->start.y) {
        c->curveFlags |= GR_CURVE_CLOSED | GR_CURVE_STALE;
        return 0;
    }
    c->curveFlags |= GR_CURVE_CLOSED | GR_CURVE_STALE;
    bool firstLine = !(c->runs[0].flags & 1);
    GRCurveRun& lastRun = c->runs[c->runCount - 1];
    // While a tool draws the curve, its drawing state tells what the last
    // piece is.
    bool lastLine = c->drawState ? c->drawState->mode == 1 : !(lastRun.flags & 1);
    // A straight piece at either end of the gap is closed with a line; a Bezier segment is built
    // below just when both neighbours are Bezier.
    if (firstLine || lastLine)
        return GRCurveAppendSegment(context, object, GR_CURVE_POLYLINE, &c->start);
    GRPoint seg[3];
    if (c->segCount == 1) {
        // With one segment there are no further vertices to take tangents from. The closing
        // controls are made from the segment's own: the first from p[1] at the end vertex, the
        // second from p[0] at the start.
        const GRPoint* p = c->runs[0].points;
        GRMirrorControl(p[2], p[1], &seg[0], 0);
        GRMirrorControl(c->start, p[0], &seg[1], 0);
        seg[2] = c->start;
        return GRCurveAppendSegment(context, object, GR_CURVE_BEZIER, seg);
    }
    int n = c->segCount;
    GRPoint prev = vertexAt(c, n - 1), lastV = vertexAt(c, n), v1 = vertexAt(c, 1);
    GRPoint atLast[6] = {}, atStart[6] = {};
    // Of each result, entry 1 is used as the control arriving at the middle vertex and entry 3 as
    // the one leaving it. The closing segment thus leaves the last vertex by atLast[3] and reaches
    // the start by atStart[1].
    GRSmoothTangents(prev, lastV, c->start, atLast, 25, 10);
    GRSmoothTangents(lastV, c->start, v1, atStart, 25, 9);
    if (c->drawState) {
        // The pieces drawn so far take the smoothed tangents at the gap.
        if (lastRun.flags & 1)
            lastRun.points[size_t(lastRun.segments) * 3 - 2] = atLast[1];
        c->runs[0].points[0] = atStart[3];
    }
    seg[0] = atLast[3];
    seg[1] = atStart[1];
    seg[2] = c->start;
    // Appending comes last because it may replace the run's point array or the run table, which
    // lastRun refers to.
    return GRCurveAppendSegment(context, object, GR_CURVE_BEZIER, seg);
}

// Splits segment v at x. The new point becomes vertex v and the former vertex v becomes v + 1.
// Vertex 0 is refused because no segment leads to it.
int GRCurveInsertPoint(GRContext* context, GRObject* object, int v, GRPoint x) {
    GRClassCurve* c = GRCurveOf(object);
    if (c == nullptr || v < 1 || v > c->segCount || c->segCount == 0xFFFF)
        return 0;
    int r = 0, i = 0;
    locate(c, v, &r, &i);
    MMHeap heap = heapOf(context, false);
    GRCurveRun& run = c->runs[r];
    if (run.flags & 1) {
        GRPoint p0 = vertexAt(c, v - 1);
        GRPoint* old = run.points + size_t(i) * 3;
        // Both halves are copied out of the curve before anything is reallocated, with x as the
        // joint. The split routine adjusts their controls.
        GRPoint first[3] = {old[0], x, x};
        GRPoint second[3] = {x, old[1], old[2]};
        GRBezierSplitAt(p0, first, second);
        // The old segment takes the second half only once the first half
        // is in: a failed allocation leaves the curve as it was.
        if (!growFlags(c, heap, 1) || !insertIntoRun(c, heap, r, i, first))
            return 0;
        // Taken from run.points again, because old points into the array that insertIntoRun has
        // released. The end vertex of the second half is unchanged and needs no copying.
        GRPoint* rest = run.points + size_t(i + 1) * 3;
        rest[0] = second[0];
        rest[1] = second[1];
    } else {
        if (!growFlags(c, heap, 1) || !insertIntoRun(c, heap, r, i, &x))
            return 0;
    }
    // The new vertex v gets a flag byte of its own.
    size_t n = size_t{c->segCount} + 2;
    // There are now segCount + 2 bytes in use. With 4 segments and v = 2, the 6 - 2 - 1 = 3 bytes
    // from index 2 move up by one, so selection and figure marks stay with their vertices.
    std::memmove(c->pointFlags + v + 1, c->pointFlags + v, n - size_t(v) - 1);
    c->pointFlags[v] = 0;
    c->segCount++;
    markStale(c);
    if (ViewContext* view = viewOf(context)) {
        // Handles count from 1, so vertex v is handle v + 1. It is set before the notification, so
        // that a receiver already finds the new vertex current.
        view->currentHandle = static_cast<WORD>(v + 1);
        ViewNotify(view, context, GR_NOTIFY_CURVE_VERTEX, GRCurveVertexArg(view, v), view->lastHit);
    }
    return 1;
}

// Answers 2 when the vertex went and 3 when there was nothing to delete. Control points are
// adjusted first, then the segment goes and then its flag byte, as each step relies on the
// numbering left by the one before.
int GRCurveDeletePoint(GRContext*, GRObject* object, int v) {
    GRClassCurve* c = GRCurveOf(object);
    if (c == nullptr || c->segCount == 0 || v < 0 || v > c->segCount)
        return 3;
    // Whichever end is deleted, the other one survives as the start of a curve without segments.
    if (c->segCount == 1) {
        if (v == 0)
            c->start = vertexAt(c, 1);
        removeSegment(c, 1);
        c->pointFlags[0] = GR_VERTEX_FIGURE;
        markStale(c);
        return 2;
    }
    if (v == 0) {
        // The following Bezier segment's first control moves with the start.
        GRPoint was = c->start;
        c->start = vertexAt(c, 1);
        int r2 = 0, i2 = 0;
        if (locate(c, 2, &r2, &i2) && (c->runs[r2].flags & 1)) {
            GRPoint& c1 = c->runs[r2].points[size_t(i2) * 3];
            c1.x += c->start.x - was.x;
            c1.y += c->start.y - was.y;
        }
        removeSegment(c, 1);
    } else if (v == c->segCount) {
        // The last vertex takes just its own segment with it; no neighbour needs adjusting.
        removeSegment(c, v);
    } else {
        // Segment v + 1 will lead from v - 1 to v + 1, so if it is a Bezier its first control must
        // suit the new starting vertex. Both segments are located before the removal shifts them.
        int rv = 0, iv = 0, rn = 0, in = 0;
        locate(c, v, &rv, &iv);
        locate(c, v + 1, &rn, &in);
        bool bezierV = c->runs[rv].flags & 1;
        if (c->runs[rn].flags & 1) {
            GRPoint& c1 = c->runs[rn].points[size_t(in) * 3];
            if (bezierV) {
                // Takes over the control that left vertex v - 1, so the curve keeps its direction
                // there.
                c1 = c->runs[rv].points[size_t(iv) * 3];
            } else {
                GRPoint before = vertexAt(c, v - 1), at = vertexAt(c, v);
                // After a line, the control keeps its offset from the segment's start. With before
                // (0, 0), at (10, 0) and a control at (12, 5), it moves to (2, 5).
                c1.x += before.x - at.x;
                c1.y += before.y - at.y;
            }
        }
        removeSegment(c, v);
    }
    removeFlagByte(c, v);
    markStale(c);
    return 2;
}

// Answers 0 when nothing is selected, 1 when too few vertices would remain, 3 when none would, and
// otherwise the answer of GRCurveDeletePoint.
int GRCurveDeleteSelected(GRContext* context, GRObject* object, int wrap) {
    GRClassCurve* c = GRCurveOf(object);
    if (c == nullptr)
        return 0;
    bool wrapping = false;
    if (wrap && c->segCount > 0 && (c->pointFlags[0] & GR_VERTEX_SELECTED)) {
        int end = GRCurveFigureEnd(c, 0);
        GRPoint e = vertexAt(c, end);
        if ((c->curveFlags & GR_CURVE_CLOSED) && e.x == c->start.x && e.y == c->start.y) {
            // Start and end are the same place on such a curve, so the end is left out of the
            // count and the deletion. It is moved onto the new start afterwards.
            c->pointFlags[end] &= static_cast<BYTE>(~GR_VERTEX_SELECTED);
            wrapping = true;
        }
    }
    int n = 0;
    for (int i = 0; i <= c->segCount; ++i)
        if (c->pointFlags[i] & GR_VERTEX_SELECTED)
            ++n;
    if (n == 0)
        return 0;
    bool closed = (c->curveFlags & GR_CURVE_CLOSED) != 0;
    // A closed curve repeats its start, so r is the number of distinct vertices that stay; an open
    // one keeps r + 1. A closed curve thus needs 3 and an open one 2: removing one corner of a
    // four-sided polygon leaves 3 and is allowed, removing two is answered with 1.
    int r = c->segCount - n;
    if ((closed && r == 0) || (!closed && r == -1))
        return 3;
    if ((closed && r < 3) || (!closed && r < 1))
        return 1;
    int answer = 0;
    // Goes downwards so that a deletion does not renumber the vertices still to be looked at.
    for (int i = c->segCount; i >= 0; --i)
        if (i <= c->segCount && (c->pointFlags[i] & GR_VERTEX_SELECTED))
            answer = GRCurveDeletePoint(context, object, i);
    if (wrapping && c->segCount > 0) {
        int last = c->segCount;
        int lastKind = 0, firstKind = 0;
        GRCurvePointRef(c, last, &lastKind, nullptr);
        GRCurvePointRef(c, 1, &firstKind, nullptr);
        // Where Bezier segments meet at the joint, the control arriving at the start is derived
        // from the one leaving it, because the old one belonged to the deleted vertex.
        if (lastKind == 3 && firstKind == 3) {
            int rl = 0, il = 0, rf = 0, jf = 0;
            locate(c, last, &rl, &il);
            locate(c, 1, &rf, &jf);
            GRPoint& c2 = c->runs[rl].points[size_t(il) * 3 + 1];
            GRMirrorControl(c->start, c->runs[rf].points[0], &c2, 1);
        }
        *GRCurvePointRef(c, last, nullptr, nullptr) = c->start;
        c->pointFlags[0] = GR_VERTEX_FIGURE;
    }
    markStale(c);
    return answer;
}

int GRCurveDeletePointAt(GRObject* object, int v) {
    if (GRCurveOf(object) == nullptr)
        return 0;
    // A negative v stands for the selected vertices, with the joint of a closed curve treated as
    // one point.
    int answer = v < 0 ? GRCurveDeleteSelected(object->context, object, 1)
                       : GRCurveDeletePoint(object->context, object, v);
    // Just a real deletion, answer 2, is reported; the refusals leave nothing to redraw.
    if (answer == 2)
        changed(object);
    return answer;
}

int GRCurveInsertPointAt(GRObject* object, int v, GRPoint point) {
    if (object == nullptr)
        return 0;
    int answer = GRCurveInsertPoint(object->context, object, v, point);
    if (answer)
        changed(object);
    return answer;
}

// Adds line segments whatever the type says; the type merely decides whether the curve ends up
// closed. Answers how many points went in, which can be fewer than n if memory runs short.
int GRCurveAppendPoints(GRObject* object, int type, int n, const GRPoint* points) {
    GRClassCurve* c = GRCurveOf(object);
    if (c == nullptr || n <= 0)
        return 0;
    int before = (c->curveFlags & GR_CURVE_CLOSED) ? 1 : 0;
    // Clearing attribute 47 keeps the closing segment, so it is deleted separately. New points
    // then follow the last vertex before it, and closing below joins the new end to the start.
    if (before) {
        GRSetAttr(object, 47, 0);
        GRCurveDeletePoint(object->context, object, c->segCount);
    }
    int appended = 0;
    for (int i = 0; i < n; ++i)
        appended += GRCurveAppendSegment(object->context, object, GR_CURVE_POLYLINE, &points[i]);
    // Polygon closes and polyline leaves open, while other types restore what the curve was
    // before.
    GRSetAttr(object, 47, type == GR_CURVE_POLYGON ? 1 : type == GR_CURVE_POLYLINE ? 0 : before);
    changed(object);
    return appended;
}

// Simplification of polylines drawn freehand.

void GRSimplifyObject(GRContext* context, GRObject* object, GRObject* group,
                      GRCurveSimplifyStats* stats) {
    if (object == nullptr || stats == nullptr)
        return;
    if (GRIsKindOf(object, GR_CLASS_GROUP)) {
        // Children from the last to the first; a child may be replaced.
        std::vector<GRObject*> children;
        // The children are listed first, since replacing one takes it out of the chain being
        // walked.
        for (GRObject* c = GRGroupFirstChild(object); c; c = c->next)
            children.push_back(c);
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            GRSimplifyObject(context, *it, object, stats);
        return;
    }
    GRClassCurve* c = GRCurveOf(object);
    if (c == nullptr)
        return;
    int32_t flat = 0;
    GRCurveGetGeom(context, c, 13, &flat);
    // The curve is left alone when flattening gives a different number of points than it stores,
    // start included. For a polyline of 5 segments both numbers are 6.
    if (size_t(flat) != storedPoints(c) + 1) {
        stats->leftAlone++;
        return;
    }
    stats->simplified++;
    GRCurveStyleBlock style{};
    getStyle(c, &style);
    stats->pointsBefore += flat;
    std::vector<GRPoint> pts(static_cast<size_t>(flat));
    GRCurveGetGeom(context, c, 14, pts.data());
    // Works in place and answers how many points remain at the front of the array. The first
    // becomes the start, which leaves n - 1 segments for the new curve.
    int n = GRSimplifyPoints(pts.data(), flat, stats->tolerance);
    stats->pointsAfter = static_cast<WORD>(stats->pointsAfter + n);
    bool closed = style.closed != 0;
    GRObject* made = GRCurveCreate(context, closed ? GR_CURVE_POLYGON : GR_CURVE_POLYLINE, pts[0],
                                   n - 1, pts.data() + 1, &c->fill, &c->line);
    if (made == nullptr)
        return;
    // Creation takes just fill and line; line ends, markers and shadow come with the style.
    GRSetStyle(made, &style);
    if (group) {
        GRGroupAddChild(group, made);
        // Placed relative to the original while that is still in the group or list, so it has to
        // happen before the original is removed.
        GRGroupRestack(group, made, object, 2);
    } else {
        GRRestack(made, object, 2);
        SelAddObject(context, made);
        SelShowMarks(context, made, GR_MARK_HANDLES);
    }
    if (GRPropHas(object, 23))
        GRPropSet(made, 23, GRPropGet(object, 23));
    if (group)
        GRGroupRemoveChild(group, object);
    // Deleted last, because its attributes and property are read up to here.
    GRDeleteObject(object);
}

GRCurveSimplifyStats* GRSimplifyCurves(GRContext* context, GRObject* object, GRObject* group,
                                       GRCurveSimplifyStats* stats) {
    if (stats == nullptr)
        return nullptr;
    // The tolerance is the input in an otherwise outgoing block, so it is saved while the counters
    // are reset. That makes the counters cover this call alone.
    WORD tolerance = stats->tolerance;
    *stats = GRCurveSimplifyStats{};
    stats->tolerance = tolerance;
    GRSimplifyObject(context, object, group, stats);
    return stats;
}

// The class procedure.

namespace {

// Selection handles: where they are, drawing them, the one near a point.
GRParam curveHandles(UINT message, GRContext* context, GRObject* object, GRClassCurve* c,
                     GRParam p1, GRParam p2) {
    switch (message) {
    case GRM_NEXTHANDLE:
        if (GRClassPointEditing(viewOf(context)))
            return GRCurveNextHandle(c, static_cast<WORD>(p1), static_cast<int>(p2));
        // Outside point editing the handles are those of the bounding rectangle, and nine bits of
        // the flag word, from bit 4 on, are passed along with the request.
        return SelNextHandle(static_cast<int>(p1 & 0xFFFF), static_cast<int>(p2),
                             (c->flagWord >> 4) & 0x1FF);
    case GRM_HANDLEPOS: {
        auto* out = asPtr<GRPoint>(p2);
        // Handle 0 is the middle of the bounds in both modes. The sums are made in 64 bits because
        // two large coordinates can exceed 32 bits before being halved.
        if (p1 == 0) {
            GRRect* f = GRCurveBounds(context, object);
            *out = GRPoint{static_cast<int32_t>((int64_t{f->left} + f->right) >> 1),
                           static_cast<int32_t>((int64_t{f->top} + f->bottom) >> 1)};
        } else if (GRClassPointEditing(viewOf(context))) {
            // Handle numbers are one above vertex numbers, so the highest valid one is segCount +
            // 1.
            if (p1 - 1 > c->segCount)
                return 0;
            *out = vertexAt(c, static_cast<int>(p1 - 1));
        } else {
            SelHandlePos(static_cast<int>(p1), GRCurveBounds(context, object), out);
        }
        return 1;
    }
    case GRM_SHOWHANDLES:
    case GRM_HIDEHANDLES:
        // Both draw the same inverted marks; drawing them again erases them.
        return GRCurveShowHandles(context, object, p1);
    case GRM_NEARHANDLE:
        return nearHandle(c, asPtr<const GRPoint>(p1), asPtr<WORD>(p2));
    default:
        return GRDefaultProc(message, context, object, p1, p2);
    }
}

// Moving, scaling, fitting, mirroring, rotating and aligning the points.

// While the view edits points and a vertex is current, drags move points.
bool editingPoint(GRContext* context, const GRClassCurve* c) {
    const ViewContext* view = viewOf(context);
    // Handle 0 means that none is current. The range test covers a current handle left over from a
    // curve with more vertices.
    return GRClassPointEditing(view) && view->currentHandle != 0 &&
           view->currentHandle - 1 <= c->segCount;
}

GRParam dragPoints(UINT message, GRContext* context, GRObject* object, GRClassCurve* c,
                   GRParam p1) {
    // A picked control moves alone; otherwise the selected vertices do.
    if (c->ctrlHit & 3) {
        GRCurveMoveControl(context, object, message == GRM_FITRECT);
    } else if (message == GRM_DRAGHANDLE) {
        GRCurveMovePoints(c, *asPtr<const GRPoint>(p1));
    } else {
        const ViewContext* view = viewOf(context);
        GRCurveMovePoints(c, GRPoint{view->constrained.x - view->bandLast.x,
                                     view->constrained.y - view->bandLast.y});
    }
    // The points changed in place, so a flattening remembered for this curve would still show the
    // old shape.
    GRCurveForgetAnyBuffer();
    return 1;
}

GRParam curveTransform(UINT message, GRContext* context, GRObject* object, GRClassCurve* c,
                       GRParam p1, GRParam p2) {
    switch (message) {
    case GRM_MOVE:
    case GRM_MOVEGHOST: {
        const GRPoint d = *asPtr<const GRPoint>(p1);
        forEachPoint(c, [&](GRPoint& p) {
            p.x += d.x;
            p.y += d.y;
        });
        markStale(c);
        return 1;
    }
    case GRM_DRAGHANDLE: {
        if (editingPoint(context, c))
            return dragPoints(message, context, object, c, p1);
        GRRect f = *GRCurveBounds(context, object);
        GRPoint offset = *asPtr<const GRPoint>(p1), anchor{}, moving{}, dragged{};
        // If the handle allows no drag, the answer is 0 and the points stay as they were.
        if (!TrkHandleAnchor(context, &f, &offset, &anchor, &moving, &dragged))
            return 0;
        scalePoints(c, anchor, moving, dragged);
        markStale(c);
        return 1;
    }
    case GRM_FITRECT: {
        if (editingPoint(context, c))
            return dragPoints(message, context, object, c, p1);
        GRPoint offset = *asPtr<const GRPoint>(p2), anchor{}, moving{}, dragged{};
        if (!TrkHandleAnchor(context, asPtr<const GRRect>(p1), &offset, &anchor, &moving, &dragged))
            return 0;
        // Each step starts from the source's points instead of the ghost's last state, so rounding
        // does not add up during the drag and the offset can be the whole distance from its
        // beginning.
        if (GRClassCurve* s = ghostSource(object, c))
            copyPointsFrom(c, s);
        // Scaled from where the drag started, by the offset as the handle
        // allows it (an edge handle keeps one coordinate).
        GRPoint reference = viewOf(context)->dragAnchor;
        GRPoint target{reference.x + offset.x, reference.y + offset.y};
        scalePoints(c, anchor, reference, target);
        markStale(c);
        GRCurveForgetAnyBuffer();
        return 1;
    }
    case GRM_ALIGN: {
        GRRect b;
        // Aligns by the outline, not by the outer bounds. An offset of zero is answered with 0 and
        // nothing is moved.
        GRCurveOutlineBounds(context, object, &b);
        GRPoint offset{};
        DrawAlignOffset(context, &b, asPtr<const GRRect>(p2), static_cast<BYTE>(p1), &offset);
        if (offset.x == 0 && offset.y == 0)
            return 0;
        GRMoveBy(context, object, offset);
        return 1;
    }
    case GRM_SCALE: {
        const GRPoint* s = asPtr<const GRPoint>(p1);
        scalePoints(c, s[0], s[1], s[2]);
        markStale(c);
        return 1;
    }
    case GRM_FLIP: {
        std::vector<GRPoint> all = gatherPoints(c);
        DrawMirrorPoints(*asPtr<const GRPoint>(p1), p2 != 0, all.size(), all.data());
        scatterPoints(c, all);
        markStale(c);
        return 1;
    }
    case GRM_ROTATE:
    case GRM_ROTATEGHOST: {
        // A missing angle counts as 0, which is accepted but changes nothing.
        double angle = p2 ? *asPtr<const double>(p2) : 0.0;
        if (angle == 0)
            return 1;
        // As when fitting, a ghost is turned from its source's points, so the angle is measured
        // from the original position and not from the previous step.
        if (message == GRM_ROTATEGHOST)
            if (GRClassCurve* s = ghostSource(object, c))
                copyPointsFrom(c, s);
        rotatePoints(c, *asPtr<const GRPoint>(p1), angle);
        markStale(c);
        return 1;
    }
    default:
        return GRDefaultProc(message, context, object, p1, p2);
    }
}

// The colours the curve uses, mapped through the context, and their collection.
GRParam curveColours(UINT message, GRContext* context, GRObject* object, GRClassCurve* c,
                     GRParam p1, GRParam p2) {
    switch (message) {
    case GRM_GETCOLORS: {
        auto* out = asPtr<WORD>(p1);
        out[0] = mapColour(context, c->line.colour);
        out[1] = mapColour(context, c->fill.colour1);
        out[2] = mapColour(context, c->fill.colour2);
        // The size in bytes: three colours of two bytes each. GRM_SETCOLORS takes a block just
        // when it is given this same size, and otherwise changes nothing.
        return 6;
    }
    case GRM_SETCOLORS:
        if (p2 == 6) {
            const auto* in = asPtr<const WORD>(p1);
            c->line.colour = mapColour(context, in[0]);
            c->fill.colour1 = mapColour(context, in[1]);
            c->fill.colour2 = mapColour(context, in[2]);
        }
        return 1;
    case GRM_COLLECTCOLORS:
        if (GRCurveCollectColors(context, c, asPtr<GRColorUsage>(p2)))
            return 1;
        return GRDefaultProc(message, context, object, p1, p2);
    default:
        return GRDefaultProc(message, context, object, p1, p2);
    }
}

} // namespace

GRParam GRCurveProc(UINT message, GRContext* context, GRObject* object, GRParam p1, GRParam p2) {
    GRClassCurve* c = object ? GRCurveOf(object) : nullptr;
    // Some messages ask about the class, not an object. The attribute list can be answered without
    // one; an object of a different class goes to the default procedure.
    if (c == nullptr) {
        if (message == GRM_ATTRIDS) {
            if (auto* out = asPtr<WORD>(p1))
                std::memcpy(out, kAttrIds, sizeof kAttrIds);
            return 15;
        }
        if (message == GRM_GETATTRS || message == GRM_SETATTRS)
            return 1;
        return object ? GRDefaultProc(message, context, object, p1, p2) : 0;
    }
    switch (message) {
    case GRM_PAINT:
        GRCurvePaint(context, object);
        return 1;
    case GRM_GETBOUNDS: {
        auto* out = asPtr<GRRect>(p1);
        GRCurveOuterBounds(context, object, out);
        // The mark comes off just when the object's own bounds were filled. A caller asking into a
        // rectangle of its own leaves them as old as before.
        if (out == &object->bounds)
            c->curveFlags &= static_cast<WORD>(~GR_CURVE_STALE);
        return 1;
    }
    case GRM_GETGEOMBOUNDS:
        GRCurveOutlineBounds(context, object, asPtr<GRRect>(p1));
        return 1;
    case GRM_HITTEST:
        return GRCurveHitTest(context, object, asPtr<const GRRect>(p1), p2 != 0);
    case GRM_DESTROY:
    case GRM_FREE:
        if (message == GRM_FREE)
            GRCurveFreeGhostMarks(context, object);
        // The buffer remembers the curve by address, so it must forget it before the memory goes.
        // The arrays are released next and the object last, because c belongs to it.
        GRCurveForgetBuffer(c);
        freeData(c);
        GRFreeObject(context, object);
        return 0;
    case GRM_MAKEGHOST:
        if (auto* flag = asPtr<GRParam>(p2))
            *flag = 0;
        return reinterpret_cast<GRParam>(GRCurveClone(context, c, 1));
    case GRM_DRAWGHOST:
        GRCurveDrawGhost(context, object);
        return 1;
    case GRM_INRECT:
        // While points are edited, the rectangle selects vertices instead of testing the whole
        // object.
        if (GRClassPointEditing(viewOf(context)))
            return GRCurveRubberSelect(context, object, asPtr<const GRRect>(p1));
        return GRDefaultProc(message, context, object, p1, p2);
    case GRM_CLONE:
        return reinterpret_cast<GRParam>(GRCurveClone(context, c, 0));
    case GRM_GETATTR:
    case 43:
        return getAttr(context, object, c, static_cast<WORD>(p1), asPtr<void>(p2));
    case GRM_SETATTR:
    case 44:
        return setAttr(context, object, c, static_cast<WORD>(p1), p2);
    case GRM_GETSTYLE:
        getStyle(c, asPtr<GRCurveStyleBlock>(p1));
        return 1;
    case GRM_SETSTYLE:
        setStyle(c, asPtr<const GRCurveStyleBlock>(p1));
        return 1;
    case GRM_GETGEOM:
        if (p1 == 16 || p1 == 17) {
            // The tip is taken from the flattened curve, so the arrowhead also follows a Bezier
            // end. Kind 16 and kind 17 choose between the two ends, and 0 is answered where there
            // is none.
            GRCurveFlatten(context, c);
            GRPoint tip{}, base{};
            if (!GRLineEndPoints(object, p1 == 16, DrawPts().points, DrawPts().count, &tip, &base))
                return 0;
            return GRArrowPolygon(context, tip, base, asPtr<GRPoint>(p2), c->line.width,
                                  c->arrowSize);
        }
        return GRCurveGetGeom(context, c, static_cast<int>(p1), asPtr<void>(p2));
    case GRM_SETGEOM:
    case GRM_GETFRAME:
    case GRM_SETFRAME:
        return 0;
    case GRM_GETPOINTS:
        return GRCurveGetPoints(c, static_cast<DWORD>(p1), asPtr<void>(p2));
    case GRM_DATASIZE:
        // Four bytes per stored point and three per run on top of a fixed 31: one run of 2 lines
        // gives 8 + 3 + 31 = 42.
        return static_cast<GRParam>(4 * storedPoints(c) + 3 * size_t{c->runCount} + 31);
    case GRM_SETWORDLIST:
        // The list is sized for one entry per vertex.
        return GRSetWordList(context, &c->handleList, static_cast<WORD>(c->segCount + 1),
                             static_cast<WORD>(p1), asPtr<const WORD>(p2));
    case GRM_CHANGED:
        markStale(c);
        return 0;
    case GRM_READ:
        return readCurve(context, object, asPtr<IOStream>(p1));
    case GRM_WRITE:
        return GRParam(GRCurveWrite(context, object, asPtr<IOStream>(p1)));
    case GRM_TOCURVE:
        // The object is a curve already, so a duplicate is the conversion; the flag, where wanted,
        // tells whether it is closed.
        if (auto* flag = asPtr<int>(p2))
            *flag = (c->curveFlags & GR_CURVE_CLOSED) ? 1 : 0;
        return reinterpret_cast<GRParam>(GRDuplicate(context, object, 0));
    case GRM_HITREGION: {
        HRGN region = GRCurveHitRegion(context, object);
        // The output and the answer name the same region, so it must not be released twice.
        if (auto* out = asPtr<HRGN>(p2))
            *out = region;
        return reinterpret_cast<GRParam>(region);
    }
    case GRM_ATTRIDS:
        if (auto* out = asPtr<WORD>(p1))
            std::memcpy(out, kAttrIds, sizeof kAttrIds);
        return 15;
    case GRM_GETATTRS:
        return attrList(context, object, c, false, asPtr<GRAttrListReq>(p1), p2);
    case GRM_SETATTRS:
        return attrList(context, object, c, true, asPtr<GRAttrListReq>(p1), p2);
    case GRM_NEXTHANDLE:
    case GRM_HANDLEPOS:
    case GRM_SHOWHANDLES:
    case GRM_HIDEHANDLES:
    case GRM_NEARHANDLE:
        return curveHandles(message, context, object, c, p1, p2);
    case GRM_MOVE:
    case GRM_MOVEGHOST:
    case GRM_DRAGHANDLE:
    case GRM_FITRECT:
    case GRM_ALIGN:
    case GRM_SCALE:
    case GRM_FLIP:
    case GRM_ROTATE:
    case GRM_ROTATEGHOST:
        return curveTransform(message, context, object, c, p1, p2);
    case GRM_GETCOLORS:
    case GRM_SETCOLORS:
    case GRM_COLLECTCOLORS:
        return curveColours(message, context, object, c, p1, p2);
    default:
        return GRDefaultProc(message, context, object, p1, p2);
    }
}

int GRCurveRegister() {
    // The drawing tools are registered along with the class, and the answer is that of the class
    // registration alone.
    GRCurveRegisterTools();
    return GRRegisterClass(GR_CLASS_CURVE, GRCurveProc, 0, sizeof(GRClassCurve));
}
