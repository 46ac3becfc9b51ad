// What drawing through the port costs on a full-HD memory bitmap: pen and
// fill requests that hit the cache, requests that change it, wide dashed
// outlines through the cache's own painter, and marker symbols.
#include "objects/core/port/graphics_port.h"
#include "objects/core/port/marker_symbols.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

// Times four kinds of drawing request on a port built over a 1920 x 1080 memory bitmap. Each
// benchmark constructs its own Page ahead of the timing loop, so set-up and teardown stay out of
// the measured iterations and no cache state carries over from one benchmark to the next.
constexpr int W = 1920, H = 1080;
constexpr uint32_t kColours[4] = {0x000000, 0x0000FF, 0x00FF00, 0xFF0000};

struct Page {
    HDC dc;
    HBITMAP bm;
    HGDIOBJ old;
    MMHeap heap;
    GPPort* port;
    Page() {
        if (!MMIsReady())
            MMInit(nullptr);
        HDC display = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
        dc = CreateCompatibleDC(display);
        // Made from the display DC, not from dc: a new memory DC holds a monochrome bitmap, and a
        // bitmap compatible with it would be monochrome too.
        bm = CreateCompatibleBitmap(display, W, H);
        DeleteDC(display);
        old = SelectObject(dc, bm);
        PatBlt(dc, 0, 0, W, H, WHITENESS);
        heap = MMHeapCreate("PortBench", 0x4000, 0x4000, MM_HEAP_NOT_DEFAULT);
        port = GPCreate(heap, dc, dc, kColours, 4, nullptr, nullptr, nullptr);
    }
    ~Page() {
        // The port goes before the heap and DC it was created with, and the bitmap is deselected
        // before it is deleted.
        GPDestroy(port);
        MMHeapDestroy(heap);
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(bm);
    }
};

void BM_CachedPenAndFill(benchmark::State& state) {
    Page p;
    for (auto _ : state) {
        benchmark::DoNotOptimize(PBCSetPen(p.port, 7, 3, 1));
        benchmark::DoNotOptimize(PBCSetFill(p.port, 16, 2, 2));
    }
}
BENCHMARK(BM_CachedPenAndFill);

void BM_ChangingPenAndFill(benchmark::State& state) {
    Page p;
    int i = 0;
    for (auto _ : state) {
        // Consecutive iterations never repeat a request: i = 5 asks for pen (7, 2, 2) and fill 14,
        // i = 6 for pen (7, 3, 1) and fill 15.
        PBCSetPen(p.port, 7, 1 + (i & 3), 1 + (i & 1));
        PBCSetFill(p.port, BYTE(9 + (i % 8)), 2, 3);
        ++i;
    }
}
BENCHMARK(BM_ChangingPenAndFill);

void BM_WideDashedOutline(benchmark::State& state) {
    Page p;
    const POINT box[4] = {{100, 100}, {1800, 100}, {1800, 1000}, {100, 1000}};
    for (auto _ : state) {
        PBCSetPen(p.port, 5, 5, 1);
        benchmark::DoNotOptimize(PBCStyledPolyline(p.port, box, 4, 1));
    }
    state.SetItemsProcessed(state.iterations() * 2 * (1700 + 900));
}
BENCHMARK(BM_WideDashedOutline);

void BM_Markers(benchmark::State& state) {
    Page p;
    int32_t size[2] = {60, 60};
    GPSetMarkerXform(p.port, GP_MXF_SIZE, reinterpret_cast<intptr_t>(size));
    GPSetMarkerXform(p.port, GP_MXF_ROTATION, 300);
    // The fixed seed gives each run the same markers and positions.
    std::mt19937 rng(3);
    for (auto _ : state) {
        POINT at{LONG(rng() % (W - 100) + 50), LONG(rng() % (H - 100) + 50)};
        benchmark::DoNotOptimize(GPMarkerDraw(p.port, int(rng() % 35), at, 3));
    }
}
BENCHMARK(BM_Markers);

} // namespace
