// Drawing throughput on a full-HD memory bitmap: mixed shapes, a
// full-screen copy, a full-screen ternary blit and, for comparison, a
// memcpy of the same bytes.
#include "platform/gdi/bench_screen.h"
#include "platform/win32/gdi.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

using gdibench::H;
using gdibench::Screen;
using gdibench::W;

// Draws 1000 shapes per iteration, 200 of each of five kinds, with object creation kept outside
// the timed loop. Pen changes are inside it, so their cost is part of the result.
void BM_MixedShapes(benchmark::State& state) {
    Screen s;
    // A fixed seed gives each run the same sequence of shapes, so results can be compared.
    std::mt19937 rng(7);
    auto rnd = [&](int n) { return int(rng() % unsigned(n)); };
    HPEN thin = CreatePen(PS_SOLID, 0, RGB(0, 0, 128));
    HPEN wide = CreatePen(PS_SOLID, 6, RGB(128, 0, 0));
    HBRUSH brush = CreateSolidBrush(RGB(0, 160, 80));
    SelectObject(s.dc, brush);
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            // Sizes run from 20 to 199 and corners stop at W - 201 and H - 201, so a shape's box
            // stays on the screen. The polygon's left corner may reach 49 pixels beyond the left
            // edge.
            int x = rnd(W - 200), y = rnd(H - 200), w = 20 + rnd(180), h = 20 + rnd(180);
            switch (i % 5) {
            case 0: {
                SelectObject(s.dc, thin);
                POINT p[] = {
                    {x, y}, {x + w, y + h / 3}, {x + w / 2, y + h}, {x - w / 4, y + h / 2}};
                Polygon(s.dc, p, 4);
                break;
            }
            case 1:
                SelectObject(s.dc, thin);
                Ellipse(s.dc, x, y, x + w, y + h);
                break;
            case 2:
                SelectObject(s.dc, wide);
                RoundRect(s.dc, x, y, x + w, y + h, 24, 24);
                break;
            case 3:
                SelectObject(s.dc, thin);
                MoveToEx(s.dc, x, y, nullptr);
                LineTo(s.dc, x + w, y + h);
                break;
            case 4:
                SelectObject(s.dc, wide);
                MoveToEx(s.dc, x, y + h, nullptr);
                LineTo(s.dc, x + w, y);
                break;
            }
        }
    }
    // DeleteObject only marks an object that is still selected, so stock objects take the places
    // first and the three deletions then act at once.
    SelectObject(s.dc, GetStockObject(BLACK_PEN));
    SelectObject(s.dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(thin);
    DeleteObject(wide);
    DeleteObject(brush);
    // One item is one shape, so the rate reads as shapes per second.
    state.SetItemsProcessed(int64_t(state.iterations()) * 1000);
}
BENCHMARK(BM_MixedShapes)->Unit(benchmark::kMillisecond);

void BM_BitBltSrcCopy(benchmark::State& state) {
    Screen a, b;
    for (auto _ : state) {
        BitBlt(b.dc, 0, 0, W, H, a.dc, 0, 0, SRCCOPY);
        // Makes the compiler treat the written memory as read, so the copies cannot be dropped as
        // unused.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * W * H * 4);
}
BENCHMARK(BM_BitBltSrcCopy)->Unit(benchmark::kMillisecond);

void BM_BitBltRop3(benchmark::State& state) {
    Screen a, b;
    HBRUSH brush = CreateHatchBrush(HS_DIAGCROSS, RGB(200, 30, 60));
    // The pattern of a blit comes from the destination DC, so the brush is selected into `b`, not
    // `a`.
    SelectObject(b.dc, brush);
    for (auto _ : state) {
        BitBlt(b.dc, 0, 0, W, H, a.dc, 0, 0, 0x00B8074A);
        benchmark::ClobberMemory();
    }
    SelectObject(b.dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(brush);
    state.SetBytesProcessed(int64_t(state.iterations()) * W * H * 4);
}
BENCHMARK(BM_BitBltRop3)->Unit(benchmark::kMillisecond);

void BM_Memcpy(benchmark::State& state) {
    // Both buffers are filled before timing starts, so first-touch page costs stay out of the
    // loop.
    std::vector<uint32_t> a(size_t(W) * H, 0xFFFFFF), b(size_t(W) * H);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size() * 4);
        benchmark::ClobberMemory();
    }
    // Counts four bytes per pixel like the blit benchmarks, so the throughputs compare directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * W * H * 4);
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

} // namespace
