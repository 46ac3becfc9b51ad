// Painting speed of a busy page: 500 objects of the real classes (framed
// shapes with every kind of graduated fill, Bezier curves, polylines with
// markers and arrowheads, text blocks, plain rectangles) on one page of a
// presentation, drawn into a 1920 x 1080 memory DC the way the show draws
// its off-screen page. Reports pages per second, beside the same geometry
// drawn straight with cairo, antialiased, on an image of the same size.
// Then a saved presentation of 200 pages of 50 such objects: opening and
// reading it, and drawing every page.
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
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int kObjects = 500;
constexpr BYTE kGradientFirst = 17;
constexpr int kGradientKinds = 16;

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

// Pages 0-4 hold 500 objects of one kind each, page 5 the five kinds mixed.
constexpr int kKinds = 5;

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
                s.fill = {colour(i), colour(i + 7), BYTE(kGradientFirst + i % kGradientKinds)};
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
            case 4: { // a plain rectangle
                GRStyleBlock s{};
                s.flags = GR_DEFAULT_FLAG_WORD;
                s.line = {colour(i + 1), 1, 0, 0};
                s.fill = {colour(i), colour(i), 16};
                place(c, GRShapeCreate(c, &r, &s));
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

// The pages of one kind each and the mixed page, made once.
BusyPages& busyPages() {
    static BusyPages busy;
    return busy;
}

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
    BusyPages& busy = busyPages();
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
// blocks, 4 plain rectangles, 5 the five mixed; each smoothed and aliased.
BENCHMARK(BM_DrawBusyPage1080p)
    ->ArgsProduct({benchmark::CreateDenseRange(0, kKinds, 1), {1, 0}})
    ->Unit(benchmark::kMillisecond);

// The peer: each page's geometry drawn straight with cairo (antialiased)
// onto a 1920 x 1080 image, with the same fills, strokes and text.
struct CairoPage {
    GRRect area;
    double sx, sy;
    explicit CairoPage(const GRRect& a)
        : area(a), sx(1920.0 / (a.right - a.left)), sy(1080.0 / (a.top - a.bottom)) {}
    double x(int32_t v) const { return (v - area.left) * sx; }
    double y(int32_t v) const { return (area.top - v) * sy; }
    static void rgb(cairo_t* cr, int i) {
        cairo_set_source_rgb(cr, (i * 37 % 256) / 255.0, (i * 91 % 256) / 255.0,
                             (i * 53 % 256) / 255.0);
    }
    static void rgbStop(cairo_pattern_t* p, double at, int i) {
        cairo_pattern_add_color_stop_rgb(p, at, (i * 37 % 256) / 255.0, (i * 91 % 256) / 255.0,
                                         (i * 53 % 256) / 255.0);
    }
    void outline(cairo_t* cr, int i, const GRRect& r) const {
        double l = x(r.left), t = y(r.top), w = x(r.right) - l, h = y(r.bottom) - t;
        if (i % 3 == 2) {
            cairo_save(cr);
            cairo_translate(cr, l + w / 2, t + h / 2);
            cairo_scale(cr, w / 2, h / 2);
            cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
            cairo_restore(cr);
        } else if (i % 3 == 1) {
            double k = std::min(w, h) * 0.15;
            cairo_new_sub_path(cr);
            cairo_arc(cr, l + w - k, t + k, k, -M_PI / 2, 0);
            cairo_arc(cr, l + w - k, t + h - k, k, 0, M_PI / 2);
            cairo_arc(cr, l + k, t + h - k, k, M_PI / 2, M_PI);
            cairo_arc(cr, l + k, t + k, k, M_PI, 3 * M_PI / 2);
            cairo_close_path(cr);
        } else {
            cairo_rectangle(cr, l, t, w, h);
        }
    }
    // Linear fills across, down and along either diagonal, two-part ones
    // with a middle stop, and radial ones from the middle.
    cairo_pattern_t* gradient(int i, const GRRect& r) const {
        double l = x(r.left), t = y(r.top), rr = x(r.right), b = y(r.bottom);
        int kind = i % kGradientKinds;
        cairo_pattern_t* p;
        switch (kind % 4) {
        case 0: p = cairo_pattern_create_linear(l, t, rr, t); break;
        case 1: p = cairo_pattern_create_linear(l, t, l, b); break;
        case 2: p = cairo_pattern_create_radial((l + rr) / 2, (t + b) / 2, 0, (l + rr) / 2,
                                                (t + b) / 2, std::hypot(rr - l, b - t) / 2); break;
        default: p = cairo_pattern_create_linear(l, t, rr, b); break;
        }
        rgbStop(p, 0, i);
        if (kind >= 8)
            rgbStop(p, 0.5, i + 7);
        rgbStop(p, 1, kind >= 8 ? i : i + 7);
        return p;
    }
    void draw(cairo_t* cr, int i, int kind, const GRRect& r) const {
        const int32_t size = (area.right - area.left) / 12;
        switch (kind) {
        case 0: {
            outline(cr, i, r);
            cairo_pattern_t* g = gradient(i, r);
            cairo_set_source(cr, g);
            cairo_fill_preserve(cr);
            cairo_pattern_destroy(g);
            rgb(cr, i + 1);
            cairo_set_line_width(cr, 1 + i % 4);
            cairo_stroke(cr);
            break;
        }
        case 1:
            cairo_move_to(cr, x(r.left), y(r.bottom));
            cairo_curve_to(cr, x(r.left + size / 3), y(r.top), x(r.left + 2 * size / 3), y(r.bottom),
                           x(r.right), y(r.top));
            rgb(cr, i);
            cairo_set_line_width(cr, 1 + i % 5);
            cairo_stroke(cr);
            break;
        case 2: {
            const double px[4] = {x(r.left), x(r.left + size / 3), x(r.left + 2 * size / 3), x(r.right)};
            const double py[4] = {y(r.bottom), y(r.top), y(r.bottom), y(r.top)};
            rgb(cr, i);
            cairo_move_to(cr, px[0], py[0]);
            for (int k = 1; k < 4; ++k)
                cairo_line_to(cr, px[k], py[k]);
            cairo_set_line_width(cr, 2);
            cairo_stroke(cr);
            for (int k = 0; k < 4; ++k) { // a marker on every vertex
                cairo_rectangle(cr, px[k] - 4, py[k] - 4, 8, 8);
                cairo_fill(cr);
            }
            for (int end = 0; end < 2; ++end) { // an arrowhead at each end
                int tip = end ? 3 : 0, from = end ? 2 : 1;
                double dx = px[tip] - px[from], dy = py[tip] - py[from], len = std::hypot(dx, dy);
                dx /= len;
                dy /= len;
                cairo_move_to(cr, px[tip], py[tip]);
                cairo_line_to(cr, px[tip] - 12 * dx - 5 * dy, py[tip] - 12 * dy + 5 * dx);
                cairo_line_to(cr, px[tip] - 12 * dx + 5 * dy, py[tip] - 12 * dy - 5 * dx);
                cairo_close_path(cr);
                cairo_fill(cr);
            }
            break;
        }
        case 3: {
            cairo_rectangle(cr, x(r.left), y(r.top), x(r.right) - x(r.left), y(r.bottom) - y(r.top));
            rgb(cr, i + 3);
            cairo_fill_preserve(cr);
            rgb(cr, i);
            cairo_set_line_width(cr, 1);
            cairo_stroke(cr);
            cairo_set_source_rgb(cr, 0, 0, 0);
            cairo_move_to(cr, x(r.left) + 4, y(r.top) + 20);
            cairo_show_text(cr, "Quarterly figures");
            cairo_move_to(cr, x(r.left) + 4, y(r.top) + 42);
            cairo_show_text(cr, "Up by a third");
            break;
        }
        default:
            cairo_rectangle(cr, x(r.left), y(r.top), x(r.right) - x(r.left), y(r.bottom) - y(r.top));
            rgb(cr, i);
            cairo_fill_preserve(cr);
            rgb(cr, i + 1);
            cairo_set_line_width(cr, 1);
            cairo_stroke(cr);
            break;
        }
    }
};

void BM_CairoBusyPage1080p(benchmark::State& state) {
    BusyPages& busy = busyPages();
    const int page = int(state.range(0));
    const int32_t size = (busy.area.right - busy.area.left) / 12;
    CairoPage painter(busy.area);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1920, 1080);
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    cairo_select_font_face(cr, "Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 16);
    for (auto _ : state) {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        for (int i = 0; i < kObjects; ++i)
            painter.draw(cr, i, page < kKinds ? page : i % kKinds, busy.cell(i, size, size * 2 / 3));
        cairo_surface_flush(surface);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    state.counters["pages/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CairoBusyPage1080p)->DenseRange(0, kKinds)->Unit(benchmark::kMillisecond);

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
