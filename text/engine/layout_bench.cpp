// Laying out and drawing text blocks of five paragraphs (word wrap, a tab,
// bullets) into a 1920x1080 memory DC with a real face.
#include "engine_environment.h"
#include "layout_boxes.h"
#include "line_layout.h"
#include "platform/win32/gdi.h"
#include "shell/memory_manager.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// All eight entries are black, so an index from 0 to 7 gives black; the white background set below
// carries the direct-RGB bit and bypasses this table.
const COLORREF kPalette[8] = {0, 0, 0, 0, 0, 0, 0, RGB(0, 0, 0)};

struct Fixture {
    Fixture() {
        MMInit(nullptr);
        heap = MMHeapCreate("text", 0, 0, MM_HEAP_NOT_DEFAULT);
        page = MMHeapCreate("page", 0, 0, MM_HEAP_NOT_DEFAULT);
        dc = CreateCompatibleDC(nullptr);
        // A new memory DC holds a monochrome bitmap, so a bitmap made compatible with it would be
        // monochrome too; the display DC supplies the colour format.
        HDC screen = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
        bitmap = CreateCompatibleBitmap(screen, 1920, 1080);
        DeleteDC(screen);
        old = SelectObject(dc, bitmap);
        // One logical unit is one pixel with y pointing up from the bottom edge: logical y 1060
        // lands on device row 1080 - 1060 = 20.
        SetMapMode(dc, MM_ANISOTROPIC);
        SetWindowExtEx(dc, 1, 1, nullptr);
        SetViewportExtEx(dc, 1, -1, nullptr);
        SetViewportOrgEx(dc, 0, 1080, nullptr);
        port.primaryDC = dc;
        port.colours = kPalette;
        port.colourCount = 8;
        TEPlatformInfo info;
        info.heap = heap;
        info.port = &port;
        env = TECreateEnv(info, nullptr);
        context = TECreateContext(env, &page);
    }
    // The environment goes first because its platform record points at the port; the font must
    // leave the DC before the DC is deleted, and the bitmap must be deselected before it can be
    // deleted.
    ~Fixture() {
        TEDestroyEnv(env);
        TEPortRelease(&port);
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    MMHeap heap, page;
    HDC dc;
    HBITMAP bitmap;
    HGDIOBJ old;
    TEPort port;
    TEEnv* env;
    TEContext* context;
};

void BM_LayOutAndDrawBlocks(benchmark::State& state) {
    static Fixture f;
    const std::u16string text =
        u"The first paragraph has enough words to wrap over a few lines of the block.\r"
        u"Second paragraph, shorter.\r"
        u"A third one with a tab\there and more words following the tab stop.\r"
        u"Fourth paragraph of the block with mixed words and punctuation, etc.\r"
        u"Fifth and last paragraph.";
    int blocks = 0;
    for (auto _ : state) {
        TEText* t = TECreateText(f.context, text.data(), static_cast<uint32_t>(text.size()), 0);
        {
            TEEntryScope scope(f.env);
            TEStyleSheet& sheet = t->story->sheet;
            sheet.SetAttr(sheet.Default(), reinterpret_cast<intptr_t>(u"DejaVu Sans"), kTEFontName);
            sheet.SetAttr(sheet.Default(), 18, kTEFontSize);
            // The fixture sets no graphics port, so this bullet is measured but not drawn.
            sheet.SetAttr(sheet.Default(), reinterpret_cast<intptr_t>(u"\\5"), kTEBulletString);
            t->minWidth = 400;
            TETextSetBackColor(*t, kTEColorDirect | 0xFFFFFF);
            // Blocks cycle through four columns and three rows: block 5 is anchored at x = 480, y
            // = 720, and block 12 returns to the first place.
            TETextSetAnchorPoint(*f.env, *t,
                                 POINT{(blocks % 4) * 460 + 20, 1060 - (blocks / 4 % 3) * 340});
            TETextLayoutLines(*f.env, *t);
            TETextPaintLines(*f.env, *t, false);
        }
        TEDestroyText(t);
        ++blocks;
    }
    // The rate divides the count by the measured time: 1000 blocks in 2 seconds give 500.
    state.counters["blocks/s"] = benchmark::Counter(blocks, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_LayOutAndDrawBlocks)->Iterations(1000)->Unit(benchmark::kMillisecond);

} // namespace
