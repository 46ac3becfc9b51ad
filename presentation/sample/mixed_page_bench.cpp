// Painting speed of a busy page: 500 objects of the real classes (framed
// shapes with graduated fills, Bezier curves, polylines with markers and
// arrowheads, text blocks) on one page of a presentation, drawn into a
// 1920 x 1080 memory DC the way the show draws its off-screen page.
// Reports pages per second. Then a saved presentation of 200 pages of 50
// such objects: opening and reading it, and drawing every page.
#include "exchange/printer_state.h"
#include "objects/classes/object_classes.h"
#include "objects/core/object_core.h"
#include "objects/core/object_lists.h"
#include "presentation/page_drawing.h"
#include "presentation/pages.h"
#include "presentation/presentation.h"
#include "presentation/presentation_writer.h"
#include "shell/error_queue.h"
#include "shell/memory_manager.h"
#include "text/objects/text_objects.h"

#include "platform/testkit/temp_dir.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int kObjects = 500;
constexpr BYTE kGradientFirst = 17;

WORD colour(int i) {
    return WORD(17 + (i * 37) % 216);
}

GRObject* place(GRContext* context, GRObject* object) {
    if (object && GRObjectIndex(object) == 0)
        GRInsertObject(context, object);
    return object;
}

// The process's services and classes, once for all benchmarks.
void initialiseOnce() {
    static const bool done = [] {
        MMInit(nullptr);
        if (const char* root = std::getenv("PGT_ROOT"))
            if (HMODULE resources = LoadLibraryA((std::string(root) + "/VWRESEN.DLL").c_str()))
                ErrSetModules(resources, nullptr);
        // Nobody answers a box here: what it would say goes to standard error.
        ErrSetBoxProc([](HWND, const char* text, const char*, UINT, DWORD) {
            std::fprintf(stderr, "%s\n", text ? text : "");
            return 1;
        });
        GRInitClasses();
        PrnInitLibrary();
        PrsInitLibrary();
        return true;
    }();
    (void)done;
}

// Pages 0-3 hold 500 objects of one kind each, page 4 the four kinds mixed.
constexpr int kKinds = 4;

struct BusyPages {
    PrsDoc* doc = nullptr;
    PrsPage* pages[kKinds + 1] = {};
    GRRect area{};

    GRRect cell(int i, int w, int h) const {
        const int32_t pw = area.right - area.left, ph = area.top - area.bottom;
        int32_t x = area.left + (i * 373) % (pw - w), y = area.bottom + (i * 211) % (ph - h);
        return GRRect{x, y + h, x + w, y};
    }

    // `perPage` objects on each of `count` pages, the kinds taking turns.
    explicit BusyPages(int count = 0, int perPage = 0) {
        initialiseOnce();
        doc = PrsCreate(nullptr, nullptr);
        if (!doc)
            return;
        PrsPageSetup setup{};
        PrsGetPageSetup(doc, &setup);
        area = setup.print.pageRect;
        doc->view->options.flags |= VIEW_FLAG_25; // the curves show their markers
        if (count > 0) {
            for (int n = 0; n < count; ++n) {
                PrsPage* page = n == 0 ? PrsPageNthPage(doc->lists[0], 1) : PrsNewPage(doc, "Deck");
                if (!page)
                    return;
                if (n > 0)
                    PrsAppendPage(doc, 0, page);
                for (int i = 0; i < perPage; ++i)
                    add(page->objects, n * perPage + i, i % kKinds);
            }
            return;
        }
        for (int k = 0; k <= kKinds; ++k) {
            pages[k] = k == 0 ? PrsPageNthPage(doc->lists[0], 1) : PrsNewPage(doc, "Busy");
            if (!pages[k])
                return;
            if (k > 0)
                PrsAppendPage(doc, 0, pages[k]);
            for (int i = 0; i < kObjects; ++i)
                add(pages[k]->objects, i, k < kKinds ? k : i % kKinds);
        }
    }

    void add(GRContext* c, int i, int kind) const {
        const int32_t size = (area.right - area.left) / 12;
        GRRect r = cell(i, size, size * 2 / 3);
        {
            switch (kind) {
            case 0: { // a rectangle, rounded rectangle or ellipse with a graduated fill
                GRStyleBlock s{};
                s.flags = GR_DEFAULT_FLAG_WORD;
                s.line = {colour(i + 1), BYTE(1 + i % 4), 0, 0};
                s.fill = {colour(i), colour(i + 7), BYTE(kGradientFirst + i % 8)};
                s.rounded = i % 3 ? 1 : 0;
                s.roundness = i % 3 == 2 ? 255 : 40;
                place(c, GRShapeCreate(c, &r, &s));
                break;
            }
            case 1: { // a Bezier wave
                GRLineAttr line{colour(i), BYTE(1 + i % 5), 0, 0};
                GRFillAttr fill{colour(i), colour(i), 15};
                GRPoint p[3] = {{r.left + size / 3, r.top}, {r.left + 2 * size / 3, r.bottom}, {r.right, r.top}};
                place(c, GRCurveCreate(c, GR_CURVE_BEZIER, GRPoint{r.left, r.bottom}, 1, p, &fill, &line));
                break;
            }
            case 2: { // a zigzag with markers on its vertices and arrowheads
                GRLineAttr line{colour(i), 2, 0, 0};
                GRFillAttr fill{colour(i), colour(i), 15};
                GRPoint p[3] = {{r.left + size / 3, r.top}, {r.left + 2 * size / 3, r.bottom}, {r.right, r.top}};
                if (GRObject* o = place(c, GRCurveCreate(c, GR_CURVE_POLYLINE, GRPoint{r.left, r.bottom}, 3, p,
                                                         &fill, &line))) {
                    GRCurveOf(o)->lineEnds = 3;
                    GRCurveOf(o)->markers = BYTE(0x80 | (i % 13));
                }
                break;
            }
            default: { // a two-paragraph text block
                GRStyleBlock s{};
                s.flags = GR_DEFAULT_FLAG_WORD;
                s.line = {colour(i), 1, 0, 0};
                s.fill = {colour(i + 3), colour(i + 3), 16};
                if (GRObject* o = TBCreate(c, &r, &s)) {
                    const char16_t text[] = u"Quarterly figures<=Up by a third";
                    TBReplaceText(c, o, text, sizeof text / 2 - 1);
                    place(c, o);
                }
                break;
            }
            }
        }
    }
    ~BusyPages() {
        if (doc)
            PrsDestroy(doc);
    }
};

// A 1920 x 1080 memory DC mapped onto the page area, as the show's
// off-screen page is.
struct Screen1080p {
    explicit Screen1080p(const GRRect& r) : all{r.left, r.bottom, r.right, r.top} {
        HDC screen = GetDC(nullptr);
        bitmap = CreateCompatibleBitmap(screen, 1920, 1080);
        ReleaseDC(nullptr, screen);
        dc = CreateCompatibleDC(nullptr);
        old = SelectObject(dc, bitmap);
        SetMapMode(dc, MM_ANISOTROPIC);
        SetWindowOrgEx(dc, r.left, r.top, nullptr);
        SetWindowExtEx(dc, r.right - r.left, r.bottom - r.top, nullptr);
        SetViewportOrgEx(dc, 0, 0, nullptr);
        SetViewportExtEx(dc, 1920, 1080, nullptr);
    }
    ~Screen1080p() {
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    void clear() { FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH))); }
    RECT all;
    HBITMAP bitmap = nullptr;
    HDC dc = nullptr;
    HGDIOBJ old = nullptr;
};

void BM_DrawBusyPage1080p(benchmark::State& state) {
    static BusyPages busy;
    PrsPage* page = busy.pages[state.range(0)];
    if (!page) {
        state.SkipWithError("the presentation could not be made");
        return;
    }
    Screen1080p screen(busy.area);
    // The second argument draws with smooth edges (1) or aliased (0), the
    // cost of smoothing beside it in the same run.
    BOOL smooth = PlatSmoothEdges();
    PlatSetSmoothEdges(state.range(1) ? TRUE : FALSE);
    for (auto _ : state) {
        screen.clear();
        PrsPageDraw(page, screen.dc, 0, 1);
    }
    PlatSetSmoothEdges(smooth);
    int objects = 0;
    for (GRObject* o = page->objects->head; o; o = o->next)
        ++objects;
    state.counters["pages/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["objects"] = objects;
}
// 0 graduated shapes, 1 Bezier waves, 2 zigzags with markers, 3 text
// blocks, 4 the four mixed; each smoothed and aliased.
BENCHMARK(BM_DrawBusyPage1080p)
    ->ArgsProduct({benchmark::CreateDenseRange(0, kKinds, 1), {1, 0}})
    ->Unit(benchmark::kMillisecond);

constexpr int kDeckPages = 200;
constexpr int kDeckObjects = 50;

// The deck is made once through the object API and saved by the writer.
const std::string& deckPath() {
    static testkit::TempDir dir;
    static std::string path = [] {
        BusyPages deck(kDeckPages, kDeckObjects);
        std::string p = (dir.path() / "deck200.prs").string();
        if (!deck.doc || PrsSaveToFile(deck.doc, p.c_str(), 0, 0) != 0)
            return std::string();
        return p;
    }();
    return path;
}

PrsDoc* openDeck(benchmark::State& state) {
    const std::string& path = deckPath();
    PrsDoc* doc = path.empty() ? nullptr : PrsOpenFile(path.c_str(), nullptr, nullptr);
    if (!doc || PrsPageCount(doc->lists[0]) != kDeckPages) {
        state.SkipWithError("the deck did not save and read back");
        if (doc)
            PrsDestroy(doc);
        return nullptr;
    }
    return doc;
}

void BM_OpenAndReadDeck(benchmark::State& state) {
    for (auto _ : state) {
        PrsDoc* doc = openDeck(state);
        if (!doc)
            break;
        state.PauseTiming();
        PrsDestroy(doc);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenAndReadDeck)->Unit(benchmark::kMillisecond);

// Every page of the read deck in turn, as a show steps through it.
void BM_DrawEveryDeckPage1080p(benchmark::State& state) {
    PrsDoc* doc = openDeck(state);
    if (!doc)
        return;
    PrsPageSetup setup{};
    PrsGetPageSetup(doc, &setup);
    Screen1080p screen(setup.print.pageRect);
    int n = 0;
    for (auto _ : state) {
        screen.clear();
        PrsPageDraw(PrsPageNthPage(doc->lists[0], n + 1), screen.dc, 0, 1);
        n = (n + 1) % kDeckPages;
    }
    state.counters["pages/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    PrsDestroy(doc);
}
BENCHMARK(BM_DrawEveryDeckPage1080p)->Unit(benchmark::kMillisecond);

} // namespace
