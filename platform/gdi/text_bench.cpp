// Text throughput: 100 runs of mixed sizes, faces and alignments into a
// full-HD memory bitmap, and measuring a 40-character string.
#include "platform/win32/gdi.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

void BM_TextRuns(benchmark::State& state) {
    HDC display = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    HDC dc = CreateCompatibleDC(display);
    HBITMAP bm = CreateCompatibleBitmap(display, kWidth, kHeight);
    DeleteDC(display);
    HGDIOBJ oldBitmap = SelectObject(dc, bm);
    PatBlt(dc, 0, 0, kWidth, kHeight, WHITENESS);
    SetBkMode(dc, TRANSPARENT);

    const char* faces[] = {"Arial", "Times New Roman", "Courier New"};
    const int sizes[] = {-10, -14, -18, -24, -36, -48, -72};
    std::vector<HFONT> fonts;
    for (const char* face : faces)
        for (int size : sizes)
            fonts.push_back(
                CreateFontA(size, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, face));
    std::mt19937 rng(11);
    struct Run {
        HFONT font;
        int x, y;
    };
    std::vector<Run> runs;
    for (int i = 0; i < 100; ++i)
        runs.push_back({fonts[rng() % fonts.size()], int(rng() % (kWidth - 400)),
                        int(rng() % (kHeight - 80))});
    static const char text[] = "The quick brown fox jumps over 13 lazy dogs.";
    HGDIOBJ oldFont = SelectObject(dc, fonts[0]);
    for (auto _ : state) {
        for (const Run& r : runs) {
            SelectObject(dc, r.font);
            SetTextColor(dc, RGB(r.x & 0xFF, r.y & 0xFF, 0x40));
            TextOutA(dc, r.x, r.y, text, int(sizeof text - 1));
        }
    }
    state.SetItemsProcessed(state.iterations() * int64_t(runs.size()));
    SelectObject(dc, oldFont);
    for (HFONT f : fonts)
        DeleteObject(f);
    SelectObject(dc, oldBitmap);
    DeleteObject(bm);
    DeleteDC(dc);
}
BENCHMARK(BM_TextRuns)->Unit(benchmark::kMillisecond);

void BM_TextExtent40(benchmark::State& state) {
    HDC dc = CreateCompatibleDC(nullptr);
    HFONT f = CreateFontA(-16, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Arial");
    HGDIOBJ old = SelectObject(dc, f);
    static const char text[] = "Measure forty characters of text, please"; // 40 bytes
    static_assert(sizeof text - 1 == 40);
    SIZE s{};
    for (auto _ : state) {
        GetTextExtentPoint32A(dc, text, 40, &s);
        benchmark::DoNotOptimize(s);
    }
    SelectObject(dc, old);
    DeleteObject(f);
    DeleteDC(dc);
}
BENCHMARK(BM_TextExtent40);

} // namespace
