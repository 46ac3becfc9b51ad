// Painting speed of a large picture: a 4000 x 3000 24-bit bitmap object
// drawn stretched over a whole 1920 x 1080 page of a memory DC, the way the
// show composes its off-screen page, resampled band by band from the
// image's temporary file. Beside it, in the same run, cairo scales the same
// pixels held in memory onto an image of the same size: nearest neighbour
// (what the bitmap painter does) and cairo's default filter.
#include "objects/classes/bitmap_object.h"
#include "objects/classes/object_classes.h"

#include "objects/core/object_api.h"
#include "objects/core/object_core.h"
#include "objects/core/object_lists.h"
#include "objects/core/port/graphics_port.h"
#include "objects/core/view_device.h"

#include "shell/memory_manager.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cstdint>
#include <vector>

namespace {

// Runs three timed loops that share one generated pixel array, so a difference in their rates
// comes from the painting and not from the picture. The array is built on first use, and that
// happens while a benchmark is still setting up, outside its timed loop. One benchmark builds a
// complete object context around a memory DC and paints a bitmap object through it. The other two
// pass a filter to a common cairo routine, which first converts the array to cairo's layout.
constexpr int kImageW = 4000, kImageH = 3000;
constexpr int kPageW = 1920, kPageH = 1080;

// A picture with detail everywhere, bottom row first, 24 bits.
const std::vector<BYTE>& pixels() {
    static const std::vector<BYTE> rows = [] {
        // Rows are padded to a multiple of four bytes, as a DIB requires; here 4000 * 3 = 12000
        // needs no padding. cairoScale repeats this formula, so the two must change together.
        const int rb = (kImageW * 3 + 3) / 4 * 4;
        std::vector<BYTE> out(size_t(rb) * kImageH);
        for (int y = 0; y < kImageH; ++y)
            for (int x = 0; x < kImageW; ++x) {
                BYTE* p = out.data() + size_t(y) * rb + 3 * size_t(x);
                // Bytes go in blue, green, red order, and each cast keeps only the low eight bits:
                // x = 40, y = 0 gives 280, stored as 24.
                p[0] = BYTE(x * 7 + y);
                p[1] = BYTE(y * 3 ^ x);
                p[2] = BYTE((x + y) / 16);
            }
        return out;
    }();
    return rows;
}

// Owns everything one paint needs. The context points at the view inside the same Page, so a
// copied or moved Page would still refer to the old one.
struct Page {
    MMHeap heap = nullptr;
    ViewContext view{};
    GRContext ctx{};
    HBITMAP bitmap = nullptr;
    HDC dc = nullptr;
    GPPort* port = nullptr;
    GRObject* picture = nullptr;
    std::vector<uint32_t> colours = std::vector<uint32_t>(GR_COLOR_LIB_SIZE, 0xFFFFFF);

    Page() {
        MMInit(nullptr);
        GRInitClasses();
        GRRegisterObjectClasses();
        heap = MMHeapCreate("BitmapBench", 0x4000, 0x4000, MM_HEAP_NOT_DEFAULT);
        view.ghostHeap = view.presHeap = heap;
        view.lineUnit = 1;
        ctx.view = &view;
        ctx.heap = heap;
        GRInitHeader(&ctx.selGroup, GR_CLASS_SELGROUP, &ctx, nullptr);
        GRInitHeader(&view.dragGroup, GR_CLASS_SELGROUP, &ctx, nullptr);
        HDC screen = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
        // Made from the screen DC because a new memory DC holds a monochrome bitmap, and a bitmap
        // compatible with that would be monochrome too.
        bitmap = CreateCompatibleBitmap(screen, kPageW, kPageH);
        DeleteDC(screen);
        dc = CreateCompatibleDC(nullptr);
        SelectObject(dc, bitmap);
        // Page units, y upward, 10 units a pixel.
        SetMapMode(dc, MM_ANISOTROPIC);
        // The extents take effect only once the anisotropic mode is set. With the origin below,
        // logical y = 0 lands on pixel row 1079 and y = 10790 on row 0.
        SetWindowExtEx(dc, kPageW * 10, kPageH * 10, nullptr);
        SetViewportExtEx(dc, kPageW, -kPageH, nullptr);
        SetViewportOrgEx(dc, 0, kPageH - 1, nullptr);
        port = GPCreate(heap, dc, dc, colours.data(), int16_t(colours.size()), nullptr, nullptr,
                        nullptr);
        view.port = port;
        ViewSetDC(&view, dc);
        // A positive height declares the rows bottom-up, matching pixels(); BI_RGB allows the
        // image size to stay 0.
        BITMAPINFOHEADER h{40, kImageW, kImageH, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
        GRRect r{0, kPageH * 10, kPageW * 10, 0};
        picture = GRBmpCreate(&ctx, &r, &h, pixels().data(), "EMBEDDED");
    }
    // Tears down in reverse: objects go while their heap and port still exist, and the DC goes
    // before the bitmap, which cannot be deleted while selected.
    ~Page() {
        while (ctx.head)
            GRDestroyObject(&ctx, &ctx.head, ctx.head);
        ViewSetDC(&view, nullptr);
        GPDestroy(port);
        DeleteDC(dc);
        DeleteObject(bitmap);
        MMHeapDestroy(heap);
    }
};

void BM_BitmapObjectStretchedOverPage(benchmark::State& state) {
    Page page;
    // Returning here still runs Page's destructor.
    if (!page.picture) {
        state.SkipWithError("the bitmap object could not be made");
        return;
    }
    for (auto _ : state) {
        GRPaint(&page.ctx, page.picture, 0);
        benchmark::ClobberMemory();
    }
    state.counters["pages/s"] = benchmark::Counter(double(state.iterations()),
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BitmapObjectStretchedOverPage)->Unit(benchmark::kMillisecond);

void cairoScale(benchmark::State& state, cairo_filter_t filter) {
    const std::vector<BYTE>& rows = pixels();
    const int rb = (kImageW * 3 + 3) / 4 * 4;
    cairo_surface_t* source = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kImageW, kImageH);
    const int stride = cairo_image_surface_get_stride(source);
    BYTE* data = cairo_image_surface_get_data(source);
    for (int y = 0; y < kImageH; ++y) {
        // Cairo's first row is the top one, so y = 0 reads stored row 2999.
        const BYTE* in = rows.data() + size_t(kImageH - 1 - y) * rb;
        auto* out = reinterpret_cast<uint32_t*>(data + size_t(y) * stride);
        for (int x = 0; x < kImageW; ++x)
            out[x] = uint32_t(in[3 * x]) | uint32_t(in[3 * x + 1]) << 8 |
                     uint32_t(in[3 * x + 2]) << 16;
    }
    // Cairo must be told that its pixels were written directly, or it may use stale cached
    // contents.
    cairo_surface_mark_dirty(source);
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kPageW, kPageH);
    cairo_t* cr = cairo_create(target);
    for (auto _ : state) {
        // Scaling multiplies into the current matrix, so without the save and restore a second
        // pass would scale by 0.48 * 0.48 across instead of 0.48.
        cairo_save(cr);
        cairo_scale(cr, double(kPageW) / kImageW, double(kPageH) / kImageH);
        cairo_set_source_surface(cr, source, 0, 0);
        // The filter belongs to the pattern that the previous call has just created, so it has to
        // be set again on each pass.
        cairo_pattern_set_filter(cairo_get_source(cr), filter);
        cairo_paint(cr);
        cairo_restore(cr);
        // Completes any pending drawing inside the timed pass.
        cairo_surface_flush(target);
        benchmark::ClobberMemory();
    }
    state.counters["pages/s"] = benchmark::Counter(double(state.iterations()),
                                                   benchmark::Counter::kIsRate);
    cairo_destroy(cr);
    cairo_surface_destroy(target);
    cairo_surface_destroy(source);
}

void BM_CairoScalesNearest(benchmark::State& state) {
    cairoScale(state, CAIRO_FILTER_NEAREST);
}
BENCHMARK(BM_CairoScalesNearest)->Unit(benchmark::kMillisecond);

void BM_CairoScalesDefaultFilter(benchmark::State& state) {
    cairoScale(state, CAIRO_FILTER_GOOD);
}
BENCHMARK(BM_CairoScalesDefaultFilter)->Unit(benchmark::kMillisecond);

} // namespace
