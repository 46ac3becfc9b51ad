// Playing a metafile of 10,000 records into a full-HD memory DC, beside
// the same drawing calls made directly (the cost the records add on top
// of drawing them). Goal: under 16 ms a play.
#include "platform/gdi/bench_screen.h"
#include "platform/win32/gdi.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <random>

namespace {

using gdibench::H;
using gdibench::Screen;
using gdibench::W;

// About 10,000 records: colour changes, new brushes, small shapes, lines
// and short polygons over the whole screen.
void scene(HDC dc) {
    std::mt19937 rng(11);
    auto rnd = [&](int n) { return int(rng() % unsigned(n)); };
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 128));
    SelectObject(dc, pen);
    for (int i = 0; i < 1250; ++i) {
        HBRUSH b = CreateSolidBrush(RGB(rnd(256), rnd(256), rnd(256)));
        HGDIOBJ old = SelectObject(dc, b);
        int x = rnd(W - 60), y = rnd(H - 60);
        Rectangle(dc, x, y, x + 20 + rnd(40), y + 20 + rnd(40));
        Ellipse(dc, x, y, x + 30, y + 20);
        POINT tri[3] = {{x, y}, {x + 25, y + 5}, {x + 10, y + 30}};
        Polygon(dc, tri, 3);
        MoveToEx(dc, x, y, nullptr);
        LineTo(dc, x + rnd(80), y + rnd(80));
        SelectObject(dc, old);
        DeleteObject(b);
    }
    SelectObject(dc, GetStockObject(BLACK_PEN));
    DeleteObject(pen);
}

void BM_PlayMetafile10k(benchmark::State& state) {
    HDC mdc = CreateMetaFileA(nullptr);
    scene(mdc);
    HMETAFILE mf = CloseMetaFile(mdc);
    Screen s;
    long records = 0;
    EnumMetaFile(
        s.dc, mf, [](HDC, HANDLETABLE*, METARECORD*, int, LPARAM n) -> int {
            ++*reinterpret_cast<long*>(n);
            return 1;
        },
        LPARAM(&records));
    for (auto _ : state)
        PlayMetaFile(s.dc, mf);
    state.counters["records"] = double(records);
    DeleteMetaFile(mf);
}
BENCHMARK(BM_PlayMetafile10k)->Unit(benchmark::kMillisecond);

// The same play with smoothed edges off: what the records cost when the
// figures are filled without coverage.
void BM_PlayMetafile10kAliased(benchmark::State& state) {
    HDC mdc = CreateMetaFileA(nullptr);
    scene(mdc);
    HMETAFILE mf = CloseMetaFile(mdc);
    Screen s;
    const BOOL smooth = PlatSmoothEdges();
    PlatSetSmoothEdges(FALSE);
    for (auto _ : state)
        PlayMetaFile(s.dc, mf);
    PlatSetSmoothEdges(smooth);
    DeleteMetaFile(mf);
}
BENCHMARK(BM_PlayMetafile10kAliased)->Unit(benchmark::kMillisecond);

void BM_SameCallsDirect(benchmark::State& state) {
    Screen s;
    for (auto _ : state)
        scene(s.dc);
}
BENCHMARK(BM_SameCallsDirect)->Unit(benchmark::kMillisecond);

// The aliased play's peer: with cheaper figures, what the records add
// shows more plainly.
void BM_SameCallsDirectAliased(benchmark::State& state) {
    Screen s;
    const BOOL smooth = PlatSmoothEdges();
    PlatSetSmoothEdges(FALSE);
    for (auto _ : state)
        scene(s.dc);
    PlatSetSmoothEdges(smooth);
}
BENCHMARK(BM_SameCallsDirectAliased)->Unit(benchmark::kMillisecond);

void BM_PlayEnhMetafile10k(benchmark::State& state) {
    HDC edc = CreateEnhMetaFileA(nullptr, nullptr, nullptr, nullptr);
    scene(edc);
    HENHMETAFILE emf = CloseEnhMetaFile(edc);
    ENHMETAHEADER h{};
    GetEnhMetaFileHeader(emf, sizeof h, &h);
    Screen s;
    RECT all{h.rclBounds.left, h.rclBounds.top, h.rclBounds.right, h.rclBounds.bottom};
    for (auto _ : state)
        PlayEnhMetaFile(s.dc, emf, &all);
    state.counters["records"] = h.nRecords;
    DeleteEnhMetaFile(emf);
}
BENCHMARK(BM_PlayEnhMetafile10k)->Unit(benchmark::kMillisecond);

} // namespace
