// Text along a path: the path-text record a text block holds, its file
// form (record 85), and moving, scaling and rotating it with the block.
//
// File form, little-endian: u16 segment count n; two 32-bit values of the
// path routines (kept as they are); four bytes without meaning (zeros);
// then 3n + 1 points as i16 x, i16 y. Record 85 carries 22 + 24n bytes, of
// which the first 18 + 12n hold the form and the rest is zero filler.
#include "text/objects/text_objects.h"

#include "objects/core/object_api.h"
#include "objects/core/object_core.h"
#include "objects/core/object_geometry.h"
#include "objects/core/object_lists.h"
#include "objects/core/object_reader.h"
#include "objects/core/render_geometry.h"

#include "objects/core/port/text_path.h"
#include "text/engine/engine_platform.h"

#include "shell/code_page_record.h"
#include "shell/coord_transform.h"
#include "shell/error_queue.h"
#include "shell/memory_manager.h"
#include "shell/record_stream.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The count takes 2 bytes, the two values 8 and the meaningless bytes 4, so the points begin at
// offset 2 + 8 + 4 = 14.
constexpr DWORD kHeaderBytes = 14;

// Joins the bytes as unsigned values, so a high byte of 0x80 or more is not shifted into a signed
// int. It reads byte by byte and needs no alignment, which TBPathCharLayout relies on for its
// fields at offsets 41 and 45.
int32_t get32(const BYTE* p) {
    return static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
                                uint32_t{p[3]} << 24);
}

void put32(BYTE* p, int32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<BYTE>(static_cast<uint32_t>(v) >> (8 * i));
}

// Null both for an object that is no text block and for a block without a path, so callers test
// one result for both cases.
TBPathText* pathOf(GRObject* object) {
    GRClassTextBlock* tb = TBOf(object);
    return tb ? reinterpret_cast<TBPathText*>(tb->pathText) : nullptr;
}

// Record and points in one block of the object's heap.
TBPathText* allocPath(GRObject* object, WORD count) {
    // One start point and three more for each segment: 1 segment has 4 points, 3 segments have 10.
    size_t points = size_t(count) * 3 + 1;
    // The points lie directly behind the record, so a single MMHeapFree releases both. The values
    // and the points are left for the caller to fill.
    auto* rec = static_cast<TBPathText*>(
        MMHeapAlloc(object->context->heap, sizeof(TBPathText) + points * sizeof(GRPoint), 1));
    if (rec) {
        rec->count = count;
        rec->points = reinterpret_cast<GRPoint*>(rec + 1);
    }
    return rec;
}

int readPathRecord(GRObject* object, const BYTE* data, DWORD length) {
    return TBSetPath(object, data, length);
}

// Record 85, written by the object core after the block's other records.
int writePathRecord(GRObject* object, IOStream* stream) {
    DWORD size = TBPathSize(object);
    // The size travels to the stream as a WORD. 2729 segments give 65518 bytes and still fit; 2730
    // would give 65542.
    if (size == 0 || size > 0xFFFF)
        return 0;
    auto* buffer = static_cast<BYTE*>(MMAllocTemp(size, 1));
    if (buffer == nullptr) {
        ErrPost(0, GR_ERR_NO_MEMORY);
        return GR_ERR_NO_MEMORY;
    }
    int err = TBGetPath(object, buffer)
                  ? IOWriteRecChain(stream, GR_REC_PATH_TEXT, static_cast<WORD>(size), buffer)
                  : 0;
    MMFreeTemp(buffer);
    return err;
}

} // namespace

int TBHasPath(GRObject* object) {
    return GRIsText(object) && pathOf(object) ? 1 : 0;
}

// One segment gives 46 bytes, though its form fills only the first 30. Zero means there is no path
// to write.
DWORD TBPathSize(GRObject* object) {
    TBPathText* p = TBHasPath(object) ? pathOf(object) : nullptr;
    return p ? 22 + 24 * DWORD(p->count) : 0;
}

// The caller's buffer must hold TBPathSize bytes; nothing here checks it. Returns 0 and leaves the
// buffer alone when there is no path.
int TBGetPath(GRObject* object, BYTE* out) {
    TBPathText* p = TBHasPath(object) ? pathOf(object) : nullptr;
    if (p == nullptr || out == nullptr)
        return 0;
    // Clearing first supplies the zeros for bytes 10 to 13 and for the filler behind the points,
    // which no later line writes.
    std::memset(out, 0, TBPathSize(object));
    out[0] = static_cast<BYTE>(p->count);
    out[1] = static_cast<BYTE>(p->count >> 8);
    put32(out + 2, p->value1);
    put32(out + 6, p->value2);
    GRPackPoints(out + kHeaderBytes, p->points, size_t(p->count) * 3 + 1);
    return 1;
}

// Null data removes the path; other data replaces it. The new record is complete before the old
// one is freed, so a refused or failed call returns 0 and leaves the block with the path it had.
int TBSetPath(GRObject* object, const BYTE* data, DWORD length) {
    GRClassTextBlock* tb = TBOf(object);
    if (tb == nullptr || tb->text == nullptr)
        return 0;
    if (data == nullptr) {
        // The engine keeps the pointer it was given, so it has to let go of the record before the
        // memory is freed.
        TESetPathText(tb->text, nullptr);
        if (tb->pathText) {
            MMHeapFree(tb->pathText);
            tb->pathText = nullptr;
        }
        return 1;
    }
    // The shortest form is the header and one point, 18 bytes; this also makes the reads of the
    // count and the two values below stay inside the data.
    if (length < kHeaderBytes + 4)
        return 0;
    WORD count = static_cast<WORD>(data[0] | (data[1] << 8));
    // The record must hold every point it announces.
    if (count == 0 || kHeaderBytes + (DWORD(count) * 3 + 1) * 4 > length)
        return 0;
    TBPathText* rec = allocPath(object, count);
    if (rec == nullptr)
        return 0;
    rec->value1 = get32(data + 2);
    rec->value2 = get32(data + 6);
    GRUnpackPoints(data + kHeaderBytes, rec->points, size_t(count) * 3 + 1);
    if (tb->pathText)
        MMHeapFree(tb->pathText);
    tb->pathText = reinterpret_cast<BYTE*>(rec);
    TESetPathText(tb->text, rec);
    return 1;
}

// Gives the object core both directions of record 85. The reader and writer are local to this file
// and are reached through these two pointers.
void TBInstallPathRecords() {
    GRSetPathTextProc(readPathRecord);
    GRSetPathTextWriter(writePathRecord);
}

// The copy comes from the target's heap, and the caller owns it until it is stored in a block or
// freed.
TBPathText* TBPathCopy(GRObject* target, const TBPathText* source) {
    if (target == nullptr || source == nullptr || source->count == 0)
        return nullptr;
    TBPathText* rec = allocPath(target, source->count);
    if (rec) {
        rec->value1 = source->value1;
        rec->value2 = source->value2;
        // The points are copied, not the pointer to them. Copying the record as a whole would
        // leave the new one pointing into the source's block.
        std::memcpy(rec->points, source->points, (size_t(source->count) * 3 + 1) * sizeof(GRPoint));
    }
    return rec;
}

void TBPathOffset(GRObject* object, GRPoint offset) {
    TBPathText* p = pathOf(object);
    if (p == nullptr || (offset.x == 0 && offset.y == 0))
        return;
    DrawOffsetPoints(p->points, size_t(p->count) * 3 + 1, offset);
    // The pointer is the same as before but the points behind it have changed, so the record is
    // handed to the engine again. Scaling and rotating end the same way.
    TESetPathText(TBOf(object)->text, p);
}

void TBPathScale(GRObject* object, const GRPoint three[3]) {
    TBPathText* p = pathOf(object);
    if (p == nullptr || three == nullptr)
        return;
    // Source and destination are the same array, so the points are scaled in place. With (10, -5),
    // (110, -5), (210, -5) the first point stays put and the width doubles: x 310 becomes 10 + 300
    // * 2 = 610.
    DrawScalePoints(p->points, size_t(p->count) * 3 + 1, p->points, three[0], three[1], three[2]);
    TESetPathText(TBOf(object)->text, p);
}

void TBPathRotate(GRObject* object, GRPoint centre, double angle) {
    TBPathText* p = pathOf(object);
    if (p == nullptr)
        return;
    size_t n = size_t(p->count) * 3 + 1;
    // The rotation routine takes POINT arrays, so the points are converted into one buffer, turned
    // into another, and written back to the record.
    std::vector<POINT> in(n), out(n);
    for (size_t i = 0; i < n; ++i)
        in[i] = POINT{p->points[i].x, p->points[i].y};
    GeoRotatePoints(POINT{centre.x, centre.y}, angle, static_cast<WORD>(n), in.data(), out.data());
    for (size_t i = 0; i < n; ++i)
        p->points[i] = GRPoint{out[i].x, out[i].y};
    TESetPathText(TBOf(object)->text, p);
}

namespace {

// The path's points in the form of the port's path routines.
struct PathPoints {
    std::vector<POINT> points;
    // Points into the vector above, so it is valid only while this object lives and the vector
    // keeps its size. A copy of the struct would still refer to the first one's points;
    // TBFitPathToText therefore needs two built separately.
    FontPathPoints list{};
    explicit PathPoints(const TBPathText& p) {
        size_t n = size_t(p.count) * 3 + 1;
        points.resize(n);
        for (size_t i = 0; i < n; ++i)
            points[i] = POINT{p.points[i].x, p.points[i].y};
        list.count = p.count;
        // Starts at the beginning of the path; TBPathCharLayout replaces this with the engine's
        // own factor.
        list.startFactor = 0.0;
        list.points = points.data();
    }
};

WORD textHeight(TEText* text) {
    RECT t{};
    TEGetBounds(text, &t);
    // Y grows upward, so top minus bottom is the height. The clamp keeps a negative or very large
    // difference from wrapping in the WORD.
    return static_cast<WORD>(std::clamp<LONG>(t.top - t.bottom, 0, 0x7FFF));
}

} // namespace

// The area depends on the text height as well as on the curve. On failure the result is 0 and out
// is not written.
int TBPathBounds(GRObject* object, GRRect* out) {
    TBPathText* p = pathOf(object);
    if (p == nullptr || out == nullptr)
        return 0;
    PathPoints pts(*p);
    RECT r{};
    if (!FontPathBoundsPts(&pts.list, textHeight(TBOf(object)->text), &r))
        return 0;
    *out = GRRect{std::min(r.left, r.right), std::max(r.top, r.bottom), std::max(r.left, r.right),
                  std::min(r.top, r.bottom)};
    return 1;
}

// Scales the path about the centre of its bounds, in whole percent, until its length is close to
// the text's width. The text itself is not changed; TBAttachCurvePath goes the other way and fits
// the fonts to the path.
void TBFitPathToText(GRObject* object) {
    GRClassTextBlock* tb = TBOf(object);
    TBPathText* p = pathOf(object);
    if (tb == nullptr || p == nullptr || tb->text == nullptr)
        return;
    RECT t{};
    TEGetBounds(tb->text, &t);
    int32_t width = t.right - t.left;
    // Text without width gives no length to aim at, so the path keeps its size and is just handed
    // to the engine.
    if (width <= 0) {
        TESetPathText(tb->text, p);
        return;
    }
    PathPoints base(*p);
    RECT box{};
    FontPathBoundsPts(&base.list, 1, &box);
    int32_t cx = static_cast<int16_t>((box.left + box.right) / 2);
    int32_t cy = static_cast<int16_t>((box.top + box.bottom) / 2);
    PathPoints work(*p);
    int32_t length = FontPathLengthPts(&base.list);
    // For a length of 330 and a width of 100 the scale runs 100, 50, 25, 37, 31, 25, 28, 31
    // percent. It ends there because the step has shrunk to -1, with a length of about 102.
    int s = 100, step = width < length ? -50 : 50;
    // Halving steps converge on the scale whose length matches the width.
    for (int guard = 0; guard < 64 && (step < -1 || step > 1); ++guard) {
        // A step of -s would make the scale 0 and put all points on the centre. At 50 percent with
        // a step of -50, the step becomes -25 and the scale 25.
        if (step == -s)
            step /= 2;
        s += step;
        for (size_t i = 0; i < work.points.size(); ++i) {
            // Scaled from the untouched base each time, so the rounding of one step does not add
            // to that of the next.
            work.points[i].x = cx + static_cast<int16_t>((base.points[i].x - cx) * s / 100);
            work.points[i].y = cy + static_cast<int16_t>((base.points[i].y - cy) * s / 100);
        }
        length = FontPathLengthPts(&work.list);
        // The scale has passed the target, so the search turns round with half the step. While it
        // has not, the step stays as it is.
        if ((step < 0 && length < width) || (step > 0 && length > width))
            step = -step / 2;
    }
    for (size_t i = 0; i < work.points.size(); ++i)
        p->points[i] = GRPoint{work.points[i].x, work.points[i].y};
    TESetPathText(tb->text, p);
}

int32_t TBPathLength(GRObject* object) {
    TBPathText* p = pathOf(object);
    if (p == nullptr)
        return 0;
    PathPoints pts(*p);
    return FontPathLengthPts(&pts.list);
}

namespace {

// The corners become the area the text covers along the path.
void cornersToPath(GRObject* object) {
    GRRect r{};
    // When the bounds cannot be found, the corners keep their old values.
    if (TBPathBounds(object, &r))
        DrawRectToPoints(&r, GRShapeOf(object)->corners);
}

void changedAndShown(GRObject* object, GRClassTextBlock* tb) {
    GRMarkChanged(object->context, object, 1);
    ++tb->changes;
    ViewInvalidate(object->context, object);
}

} // namespace

// A null record removes the path and collapses the frame. Otherwise the block gets its own copy,
// shrunk or stretched to the text, moved to the text's place and used for the corners.
int TBSetPathFromRecord(GRObject* object, const TBPathText* record) {
    GRClassTextBlock* tb = TBOf(object);
    if (tb == nullptr || tb->text == nullptr || GRShapeOf(object) == nullptr)
        return 0;
    GRContext* context = object->context;
    // Copied before the old path is removed: a failed allocation then changes nothing, and the
    // record may even be the block's own path.
    TBPathText* copy = record ? TBPathCopy(object, record) : nullptr;
    if (record && copy == nullptr)
        return 0;
    TBSetPath(object, nullptr, 0);
    // A failed copy has already returned, so null here means that removal was asked for.
    if (copy == nullptr) {
        TBCollapseFrame(object);
        GRMarkChanged(context, object, 1);
        ++tb->changes;
        return 1;
    }
    // The block owns the copy from here on, but the engine does not get it until TBFitPathToText,
    // which finds it through this field.
    tb->pathText = reinterpret_cast<BYTE*>(copy);
    tb->rotation = 0;
    // Lines are counted before the engine lays the text along the path.
    TBPrepareForPath(object);
    TESetRotation(tb->text, 0);
    TBCollapseFrame(object);
    TBUpdateFrame(context, object);
    TBFitPathToText(object);
    // The path moves to where the text stands.
    RECT t{};
    TEGetBounds(tb->text, &t);
    PathPoints pts(*copy);
    RECT r{};
    FontPathBoundsPts(&pts.list, textHeight(tb->text), &r);
    // Brings the top left of the path's area onto the top left of the text. With the text at x 500
    // and the path's area at -1900, the path moves by 2400.
    GRPoint by{static_cast<int16_t>(t.left - std::min(r.left, r.right)),
               static_cast<int16_t>(t.top - std::max(r.top, r.bottom))};
    DrawOffsetPoints(copy->points, size_t(copy->count) * 3 + 1, by);
    TESetPathText(tb->text, copy);
    // Comes after the last change to the points, since the corners are taken from the path's
    // bounds.
    cornersToPath(object);
    changedAndShown(object, tb);
    return 1;
}

// Turns the text into a single line without indents, which is what can run along a path. The fonts
// are scaled first, while the original lines can still be counted.
void TBPrepareForPath(GRObject* object) {
    GRClassTextBlock* tb = TBOf(object);
    if (tb == nullptr || tb->text == nullptr)
        return;
    TEText* text = tb->text;
    TESelectUnit(text, 7, 1, 0);
    int lines = TESelUnitCount(text, 1);
    // Fewer than three lines leave the fonts alone. Otherwise they shrink by the multiple of three
    // below the line count: 8 lines give 2 thirds, a width of 10000 / 6 and so a sixth of the
    // size.
    if (int thirds = lines / 3) {
        GRRect wide{0, 0, 10000, 0};
        TBScaleToWidth(object, 10000.0 / (3 * thirds), &wide);
    }
    // The attribute list holds the address of this variable, so it must outlive the calls that set
    // the styles.
    int32_t zero = 0;
    TEAttrList indents{};
    for (int n : {kTEFirstIndent, kTEParaIndent, kTEParaRindent})
        indents.slot[n] = {reinterpret_cast<intptr_t>(&zero), kTEKindSet};
    for (TEStyle* style : tb->levels)
        if (style)
            TESetStyleAttrs(style, &indents);
    RECT laid{};
    TEGetBounds(text, &laid);
    // Each step removes a unit, so the text's length bounds the walks.
    uint32_t guard = TEGetTextLength(text) + 1;
    TESelectUnit(text, 7, 1, 0);
    // Together the two walks put a space where the text was broken: "a<=b<=c" ends as "a b c".
    if (TESelUnitCount(text, 5) > 1) {
        TEMoveCaret(text, 7, 0, 1);
        for (uint32_t i = 0; i < guard && TEMoveCaret(text, 5, 1, 1); ++i) {
            TEDelete(text, 0, 1);
            TETypeChar(text, ' ');
        }
        TEDelete(text, 0, 0);
    }
    // The edits above moved the caret, so the whole text is selected again before its lines are
    // counted.
    TESelectUnit(text, 7, 1, 0);
    if (TESelUnitCount(text, 1) > 1) {
        TEMoveCaret(text, 7, 0, 1);
        for (uint32_t i = 0; i < guard && TEMoveCaret(text, 1, 1, 1); ++i) {
            // Deleting and typing disturb the selection; saving and restoring it lets the walk go
            // on from where it stood.
            TEPushSel(text);
            TEDelete(text, 0, 0);
            TETypeChar(text, ' ');
            TEPopSel(text);
        }
    }
    TEMoveCaret(text, 7, 0, 1);
}

// The record lies in the curve's heap and belongs to the caller, who frees it with MMHeapFree.
// Null for an object that is no curve or has fewer than two nodes.
TBPathText* TBPathFromCurve(GRObject* curve) {
    if (curve == nullptr || GRCurveOf(curve) == nullptr)
        return nullptr;
    int32_t n = 0;
    GRGetGeom(curve, 7, &n);
    // At most 51 nodes are used, which makes 50 segments and 151 points; the rest of a longer
    // curve is left out.
    n = std::min<int32_t>(n, 51);
    if (n < 2)
        return nullptr;
    TBPathText* rec = allocPath(curve, static_cast<WORD>((3 * n - 3) / 3));
    if (rec == nullptr)
        return nullptr;
    rec->value1 = rec->value2 = 0;
    GRObjSendMsg(GRM_GETPOINTS, curve, 2 << 16, reinterpret_cast<GRParam>(&rec->points[0]));
    // Segments are numbered across the runs; a run's kind says how many
    // points each of its segments gives (3 Bezier, 1 line).
    int32_t runs = 0;
    GRGetGeom(curve, 8, &runs);
    // Node 0 is the start point, already stored, so segments count from 1. Stopping below n keeps
    // the last write at index 3n - 3, the end of the allocation.
    int32_t segment = 1;
    for (int32_t r = 0; r < runs && segment < n; ++r) {
        BYTE kind = 1;
        int32_t count = 0;
        GRObjSendMsg(GRM_GETPOINTS, curve, (9 << 16) | r, reinterpret_cast<GRParam>(&kind));
        GRObjSendMsg(GRM_GETPOINTS, curve, (10 << 16) | r, reinterpret_cast<GRParam>(&count));
        for (int32_t k = 0; k < count && segment < n; ++k, ++segment) {
            GRPoint three[3]{};
            GRObjSendMsg(GRM_GETPOINTS, curve, (2 << 16) | segment,
                         reinterpret_cast<GRParam>(three));
            // Segment 1 fills points 1 to 3, segment 3 fills points 7 to 9.
            GRPoint* out = rec->points + 3 * (segment - 1) + 1;
            if (kind == 3) {
                out[0] = three[0], out[1] = three[1], out[2] = three[2];
            } else {
                // A line has just an end point, so it stands in for both control points too; the
                // loop below then separates the equal ones.
                out[0] = out[1] = out[2] = three[0];
            }
        }
    }
    // The path routines need every point distinct from the one before.
    for (size_t i = 1; i < size_t(3 * n - 2); ++i) {
        // Compared with the neighbour as already moved. Three times (200, 0) becomes (200, 0),
        // (201, 1), (200, 0): the third differs from the second and stays.
        GRPoint& p = rec->points[i];
        if (p.x == rec->points[i - 1].x && p.y == rec->points[i - 1].y)
            p = GRPoint{p.x + 1, p.y + 1};
    }
    return rec;
}

// Keeps the curve's size and place and fits the fonts to it. The old path survives until the new
// one is ready, so a failure changes nothing.
int TBAttachCurvePath(GRObject* object, GRObject* curve) {
    GRClassTextBlock* tb = TBOf(object);
    if (tb == nullptr || tb->text == nullptr || GRShapeOf(object) == nullptr)
        return 0;
    TBPathText* made = TBPathFromCurve(curve);
    // The first record is in the curve's heap, but the block must own one from its own; the first
    // is freed even when the copy fails.
    TBPathText* path = made ? TBPathCopy(object, made) : nullptr;
    if (made)
        MMHeapFree(made);
    if (path == nullptr)
        return 0;
    TBSetPath(object, nullptr, 0);
    tb->pathText = reinterpret_cast<BYTE*>(path);
    TESetPathText(tb->text, path);
    tb->rotation = 0;
    TESetRotation(tb->text, 0);
    TBPrepareForPath(object);
    // The block is anchored where the path begins.
    tb->anchor = path->points[0];
    TBCollapseFrame(object);
    TBUpdateFrame(object->context, object);
    TBFitFontsToPath(object);
    cornersToPath(object);
    changedAndShown(object, tb);
    return 1;
}

// Lays one text run along the path and returns how many entries it wrote to out, 0 on failure. The
// entries are for characters, not bytes, and never exceed capacity.
int TBPathCharLayout(GRObject* object, const BYTE* run, FontPathLayoutEntry* out, WORD capacity) {
    GRClassTextBlock* tb = TBOf(object);
    TBPathText* p = pathOf(object);
    ViewContext* view = object && object->context ? object->context->view : nullptr;
    GPPort* port = view ? view->port : nullptr;
    if (!tb || !tb->text || !p || !port || !run || !out || get32(run) != 4)
        return 0;
    // Kind, x, face[32], size, emphasis, colour, text length, then the text.
    const DWORD bytes = static_cast<DWORD>(get32(run + 45));
    if (bytes == 0 || bytes > 0xFFFF)
        return 0;
    const char* native = reinterpret_cast<const char*>(run + 49);
    std::vector<WCHAR> text(size_t(bytes) + 1, 0);
    if (IntlNativeToTextN(text.data(), text.size(), native, WORD(bytes)) != 0) {
        // The cast to BYTE prevents sign extension: 0xE9 becomes 0x00E9, not 0xFFE9.
        for (DWORD i = 0; i < bytes; ++i) // as the engine wrote it without the library
            text[i] = static_cast<BYTE>(native[i]);
    }
    WORD count = 0;
    // A multi-byte code page gives fewer characters than bytes, so the first zero ends the text.
    // The extra element of the vector is always zero.
    while (count < bytes && text[count])
        ++count;
    count = std::min(count, capacity);
    if (count == 0)
        return 0;
    // One byte more than the field, so a name that fills all 32 still ends in a zero.
    char face[33] = {};
    std::memcpy(face, run + 6, 32);
    const auto get16 = [](const BYTE* at) { return static_cast<SHORT>(at[0] | at[1] << 8); };
    if (!FontSelect(port, face, get16(run + 38), run[40], static_cast<DWORD>(get32(run + 41))))
        return 0;
    PathPoints pts(*p);
    // Set before FontPathCreate, which receives the list with it.
    pts.list.startFactor = TEPathStartFactor(*p);
    FontPathRecord* record = FontPathCreate(port, &pts.list);
    if (!record)
        return 0;
    RECT t{};
    TEGetBounds(tb->text, &t);
    GPSetTextPos(port, POINT{p->points[0].x, p->points[0].y});
    // The run's x is measured from the text's left edge: a run at 150 in a text starting at 100
    // begins 50 along from the path's start.
    GPAddTextAdvance(port, int32_t{get16(run + 4)} - t.left);
    const int laid = FontPathLayout(port, text.data(), count, record, 0, out);
    FontPathFree(port, record);
    return laid ? count : 0;
}
