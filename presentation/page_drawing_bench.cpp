// Page drawing speed: 200 pages of 50 solid boxes each (over a shared
// master with 5 more), every page drawn into a 1920 x 1080 memory DC the
// way the show draws its off-screen page. Reports pages per second.
#include "presentation/colour_library.h"
#include "presentation/master_images.h"
#include "presentation/page_drawing.h"

#include "objects/classes/object_classes.h"
#include "objects/core/object_core.h"
#include "objects/core/port/graphics_port.h"
#include "objects/core/view_context.h"
#include "objects/core/view_device.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr WORD kBoxClass = 48;
constexpr int kPages = 200;
constexpr int kObjects = 50;

struct Box {
    GRRect rect;
    WORD colour;
};

PrsDoc* g_doc = nullptr;

// Answers GRM_PAINT alone and returns 0 to everything else, so a box reports neither bounds nor
// colours. It draws in the page's logical units on whatever DC the port holds at that moment.
GRParam boxProc(UINT message, GRContext*, GRObject* object, GRParam, GRParam) {
    if (message != GRM_PAINT)
        return 0;
    auto* b = static_cast<Box*>(GRInstData(kBoxClass, object));
    HDC dc = GPGetDC(g_doc->port);
    HBRUSH brush = CreateSolidBrush(ClrGetDrawColor(g_doc->colours, b->colour) & 0xFFFFFF);
    SelectObject(dc, brush);
    SelectObject(dc, GetStockObject(NULL_PEN));
    Rectangle(dc, b->rect.left, b->rect.top, b->rect.right, b->rect.bottom);
    // A brush still selected into a DC cannot be deleted, so a stock brush takes its place first;
    // otherwise each paint would leak a GDI brush.
    SelectObject(dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(brush);
    return 1;
}

struct Deck {
    MMHeap heap = nullptr;
    HDC refDC = nullptr;
    PrsDoc doc{};
    std::vector<PrsPage*> pages;

    PrsPage* page(const char* name) {
        auto* p = static_cast<PrsPage*>(MMHeapAlloc(heap, sizeof(PrsPage), 1));
        p->doc = &doc;
        p->heap = heap;
        p->listIndex = PRS_LIST_NONE;
        p->objects = GRCreateContext(doc.view, heap, p);
        (void)name;
        return p;
    }
    void box(PrsPage* p, int i) {
        GRObject* o = GRNewObject(p->objects, kBoxClass);
        // Spreads the boxes by index and keeps them on the page: x + 1000 stays below 10000 and y
        // + 1000 below 7500. Index 50, for example, gives x = 18650 % 9000 = 650, y = 10550 % 6500
        // = 4050 and colour 17 + 1850 % 216 = 139.
        int x = (i * 373) % 9000, y = (i * 211) % 6500;
        *static_cast<Box*>(GRInstData(kBoxClass, o)) =
            Box{GRRect{x, y + 1000, x + 1000, y}, WORD(17 + (i * 37) % 216)};
        o->capability = GR_CAP_VISIBLE;
    }

    // Builds in order of dependence: classes are registered before objects of them are made, the
    // port takes the library's drawn colours, the view takes the port, and each page's object
    // context takes the view. g_doc must be set before the first paint.
    Deck() {
        MMInit(nullptr);
        ClrInstallBuiltinNames();
        GRInitClasses();
        GRShapeRegister();
        PrsRegisterMasterImageClass();
        GRRegisterClass(kBoxClass, boxProc, 0, sizeof(Box));
        heap = MMHeapCreate("Pres bench", 0x8000, 0x8000, MM_HEAP_NOT_DEFAULT);
        doc.presHeap = heap;
        doc.refDC = refDC = CreateCompatibleDC(nullptr);
        doc.colours = ClrCreate(heap, nullptr, nullptr);
        doc.port = GPCreate(heap, refDC, refDC, doc.colours->drawn, CLR_COLOUR_COUNT, nullptr,
                            nullptr, nullptr);
        ViewCreateBlock block{};
        block.port = doc.port;
        block.ghostHeap = block.presHeap = heap;
        block.refDC = refDC;
        block.pageRect = doc.geometry.print.pageRect = GRRect{0, 7500, 10000, 0};
        block.colorLib = doc.colours;
        doc.view = ViewCreate(0, &block);
        ViewSetDC(doc.view, refDC);
        g_doc = &doc;
        PrsPage* master = page("Master");
        for (int i = 0; i < 5; ++i)
            box(master, 1000 + i);
        for (int n = 0; n < kPages; ++n) {
            PrsPage* p = page("Page");
            for (int i = 0; i < kObjects; ++i)
                box(p, n * kObjects + i);
            GRObject* image = GRNewObject(p->objects, PRS_CLASS_MASTER_IMAGE);
            image->capability = GR_CAP_VISIBLE;
            // At the back of the page.
            GRObject* back = p->objects->head;
            while (back->next)
                back = back->next;
            // The relinking relies on a new object standing at the head of the list: the head
            // moves on to the next object, and the image is hung behind the old tail found by the
            // walk. The boxes made before it guarantee a successor that can become the head.
            if (back != image) {
                p->objects->head = image->next;
                image->next->prev = nullptr;
                back->next = image;
                image->prev = back;
                image->next = nullptr;
            }
            p->master = master;
            p->masterImage = image;
            pages.push_back(p);
        }
    }
};

void BM_DrawPages1080p(benchmark::State& state) {
    // Static, so the pages are built once even though the benchmark library may call this function
    // several times to settle the iteration count.
    static Deck deck;
    HDC screen = GetDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 1920, 1080);
    ReleaseDC(nullptr, screen);
    HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, bitmap);
    // Maps 10000 x 7500 page units to 1440 x 1080 pixels, 0.144 pixel per unit, with y pointing
    // up: y = 0 lands at 1080 and y = 7500 at 0. The 4:3 page takes the left three quarters of the
    // bitmap.
    SetMapMode(dc, MM_ANISOTROPIC);
    SetWindowExtEx(dc, 10000, 7500, nullptr);
    SetViewportOrgEx(dc, 0, 1080, nullptr);
    SetViewportExtEx(dc, 1440, -1080, nullptr);
    RECT all{0, 0, 10000, 7500}; // the page in logical units
    for (auto _ : state) {
        for (PrsPage* p : deck.pages) {
            FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
            PrsPageDraw(p, dc, 0, 1);
        }
    }
    state.counters["pages/s"] = benchmark::Counter(double(kPages) * double(state.iterations()),
                                                   benchmark::Counter::kIsRate);
    // The DC goes first because it still has the bitmap selected, and a selected bitmap cannot be
    // deleted.
    DeleteDC(dc);
    DeleteObject(bitmap);
}
BENCHMARK(BM_DrawPages1080p)->Unit(benchmark::kMillisecond);

} // namespace
