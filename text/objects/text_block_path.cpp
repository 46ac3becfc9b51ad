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

#include "shell/coord_transform.h"
#include "shell/memory_manager.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr DWORD kHeaderBytes = 14;

int32_t get32(const BYTE* p) {
    return static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
                                uint32_t{p[3]} << 24);
}

void put32(BYTE* p, int32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<BYTE>(static_cast<uint32_t>(v) >> (8 * i));
}

TBPathText* pathOf(GRObject* object) {
    GRClassTextBlock* tb = TBOf(object);
    return tb ? reinterpret_cast<TBPathText*>(tb->pathText) : nullptr;
}

// Record and points in one block of the object's heap.
TBPathText* allocPath(GRObject* object, WORD count) {
    size_t points = size_t(count) * 3 + 1;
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

} // namespace

int TBHasPath(GRObject* object) {
    return GRIsText(object) && pathOf(object) ? 1 : 0;
}

DWORD TBPathSize(GRObject* object) {
    TBPathText* p = TBHasPath(object) ? pathOf(object) : nullptr;
    return p ? 22 + 24 * DWORD(p->count) : 0;
}

int TBGetPath(GRObject* object, BYTE* out) {
    TBPathText* p = TBHasPath(object) ? pathOf(object) : nullptr;
    if (p == nullptr || out == nullptr)
        return 0;
    std::memset(out, 0, TBPathSize(object));
    out[0] = static_cast<BYTE>(p->count);
    out[1] = static_cast<BYTE>(p->count >> 8);
    put32(out + 2, p->value1);
    put32(out + 6, p->value2);
    GRPackPoints(out + kHeaderBytes, p->points, size_t(p->count) * 3 + 1);
    return 1;
}

int TBSetPath(GRObject* object, const BYTE* data, DWORD length) {
    GRClassTextBlock* tb = TBOf(object);
    if (tb == nullptr || tb->text == nullptr)
        return 0;
    if (data == nullptr) {
        TESetPathText(tb->text, nullptr);
        if (tb->pathText) {
            MMHeapFree(tb->pathText);
            tb->pathText = nullptr;
        }
        return 1;
    }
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

void TBInstallPathReader() {
    GRSetPathTextProc(readPathRecord);
}

TBPathText* TBPathCopy(GRObject* target, const TBPathText* source) {
    if (target == nullptr || source == nullptr || source->count == 0)
        return nullptr;
    TBPathText* rec = allocPath(target, source->count);
    if (rec) {
        rec->value1 = source->value1;
        rec->value2 = source->value2;
        std::memcpy(rec->points, source->points, (size_t(source->count) * 3 + 1) * sizeof(GRPoint));
    }
    return rec;
}

void TBPathOffset(GRObject* object, GRPoint offset) {
    TBPathText* p = pathOf(object);
    if (p == nullptr || (offset.x == 0 && offset.y == 0))
        return;
    DrawOffsetPoints(p->points, size_t(p->count) * 3 + 1, offset);
    TESetPathText(TBOf(object)->text, p);
}

void TBPathScale(GRObject* object, const GRPoint three[3]) {
    TBPathText* p = pathOf(object);
    if (p == nullptr || three == nullptr)
        return;
    DrawScalePoints(p->points, size_t(p->count) * 3 + 1, p->points, three[0], three[1], three[2]);
    TESetPathText(TBOf(object)->text, p);
}

void TBPathRotate(GRObject* object, GRPoint centre, double angle) {
    TBPathText* p = pathOf(object);
    if (p == nullptr)
        return;
    size_t n = size_t(p->count) * 3 + 1;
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
    FontPathPoints list{};
    explicit PathPoints(const TBPathText& p) {
        size_t n = size_t(p.count) * 3 + 1;
        points.resize(n);
        for (size_t i = 0; i < n; ++i)
            points[i] = POINT{p.points[i].x, p.points[i].y};
        list.count = p.count;
        list.startFactor = 0.0;
        list.points = points.data();
    }
};

WORD textHeight(TEText* text) {
    RECT t{};
    TEGetBounds(text, &t);
    return static_cast<WORD>(std::clamp<LONG>(t.top - t.bottom, 0, 0x7FFF));
}

} // namespace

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

void TBFitPathToText(GRObject* object) {
    GRClassTextBlock* tb = TBOf(object);
    TBPathText* p = pathOf(object);
    if (tb == nullptr || p == nullptr || tb->text == nullptr)
        return;
    RECT t{};
    TEGetBounds(tb->text, &t);
    int32_t width = t.right - t.left;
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
    int s = 100, step = width < length ? -50 : 50;
    // Halving steps converge on the scale whose length matches the width.
    for (int guard = 0; guard < 64 && (step < -1 || step > 1); ++guard) {
        if (step == -s)
            step /= 2;
        s += step;
        for (size_t i = 0; i < work.points.size(); ++i) {
            work.points[i].x = cx + static_cast<int16_t>((base.points[i].x - cx) * s / 100);
            work.points[i].y = cy + static_cast<int16_t>((base.points[i].y - cy) * s / 100);
        }
        length = FontPathLengthPts(&work.list);
        if ((step < 0 && length < width) || (step > 0 && length > width))
            step = -step / 2;
    }
    for (size_t i = 0; i < work.points.size(); ++i)
        p->points[i] = GRPoint{work.points[i].x, work.points[i].y};
    TESetPathText(tb->text, p);
}
