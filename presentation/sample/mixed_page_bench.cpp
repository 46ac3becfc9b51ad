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
#include "objects/core/graduated_fills.h"
#include "objects/core/object_api.h"
#include "objects/core/object_core.h"
#include "objects/core/object_lists.h"
#include "objects/core/port/graphics_port.h"
#include "objects/core/port/marker_symbols.h"
#include "objects/core/port/pen_brush_cache.h"
#include "objects/core/render_geometry.h"
#include "presentation/page_drawing.h"
#include "presentation/pages.h"
#include "presentation/presentation.h"
#include "presentation/presentation_writer.h"
#include "shell/error_queue.h"
#include "shell/memory_manager.h"
#include "text/engine/attribute_sets.h"
#include "text/engine/engine_environment.h"
#include "text/engine/engine_platform.h"
#include "text/engine/layout_boxes.h"
#include "text/objects/text_objects.h"

#include "platform/testkit/png_snapshot.h"
#include "platform/testkit/temp_dir.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

// The peer: each page drawn straight with cairo (antialiased) onto a
// 1920 x 1080 image. What each object draws is worked out once, before the
// timed loop, from the object and the functions our painting uses: the
// shape's corners and roundness, the curve's points, the line width of a
// width code, the arrowhead polygon, the marker symbol's parts, the text
// block's laid-out lines and font, the palette's colours. The loop then
// draws those numbers the way a cairo user draws such a page.

struct PeerRGB {
    double r = 0, g = 0, b = 0;
};

struct PeerPoint {
    double x = 0, y = 0;
};

// A colour ramp: linear from p0 to p1, or radial from the centre p0 out to
// `radius`; confined to a triangle when one is given, else the outline.
struct PeerRamp {
    bool radial = false;
    PeerPoint p0, p1;
    double radius = 0;
    std::vector<std::pair<double, PeerRGB>> stops;
    std::vector<PeerPoint> triangle;
};

// A framed shape: a rectangle or, rounded, a start point and three points
// for each quarter curve; a solid fill or ramps; an outline of a width.
struct PeerShape {
    bool curved = false;
    double l = 0, t = 0, w = 0, h = 0;
    std::vector<PeerPoint> curve;
    PeerRGB fill;
    std::vector<PeerRamp> ramps;
    PeerRGB line;
    double width = 1;
};

// One marker part in device pixels (kinds as in marker_symbols.h).
struct PeerMarkerPart {
    BYTE kind = 0;
    std::vector<PeerPoint> points; // ellipses: centre, then radii
};

struct PeerCurve {
    bool bezier = false;
    std::vector<PeerPoint> points;
    PeerRGB line;
    double width = 1;
    std::vector<std::array<PeerPoint, 3>> arrows;
    std::vector<PeerMarkerPart> markers;
};

struct PeerLine {
    std::string text;
    PeerPoint at; // the baseline's left end
};

struct PeerText {
    PeerShape frame;
    std::string face;
    double size = 0; // pixels to the em
    PeerRGB colour;
    std::vector<PeerLine> lines;
};

struct PeerObject {
    enum class Kind { Shape, Curve, Text } kind = Kind::Shape;
    PeerShape shape;
    PeerCurve curve;
    PeerText text;
};

// Where a logical point lands on the 1920 x 1080 image, as the memory DC
// maps it for smooth edges: unrounded, a pixel's centre half a pixel in.
struct PeerMapping {
    GRRect area;
    double sx, sy;
    explicit PeerMapping(const GRRect& a)
        : area(a), sx(1920.0 / (a.right - a.left)), sy(1080.0 / (a.top - a.bottom)) {}
    double x(double v) const { return (v - area.left) * sx; }
    double y(double v) const { return (area.top - v) * sy; }
    PeerPoint at(GRPoint p) const { return {x(p.x), y(p.y)}; }
    PeerPoint centre(GRPoint p) const { return {x(p.x) + 0.5, y(p.y) + 0.5}; }
    // A pen's width is whole device pixels, never below one.
    double width(int32_t logical) const { return std::max(1.0, std::round(logical * sx)); }
};

// A resolved colour (negative when it does not resolve: black).
PeerRGB peerRGB(int32_t resolved) {
    const COLORREF c = COLORREF(std::max(resolved, 0)) & 0xFFFFFF;
    return {GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0};
}

// A stored colour value through the port's palette.
PeerRGB peerColour(GPPort* port, uint32_t value) {
    return peerRGB(PBCColorToRGB(port, value));
}

PeerRamp linearRamp(PeerPoint from, PeerPoint to, std::vector<std::pair<double, PeerRGB>> stops) {
    PeerRamp r;
    r.p0 = from;
    r.p1 = to;
    r.stops = std::move(stops);
    return r;
}

// The bands of each graduated fill type (17-32) on a display, as ramps
// over the device rectangle l, t, r, b: where colour 1 starts, where it
// turns to colour 2 and, for the two-part types, back.
std::vector<PeerRamp> gradientRamps(BYTE type, double l, double t, double r, double b, PeerRGB c1,
                                    PeerRGB c2) {
    const double w = r - l, h = b - t;
    const std::vector<std::pair<double, PeerRGB>> one = {{0, c1}, {1, c2}};
    auto turning = [&](double at) {
        return std::vector<std::pair<double, PeerRGB>>{{0, c1}, {at, c2}, {1, c1}};
    };
    const double third = b - h / 3; // a third above the bottom
    // 45-degree strips from a top corner across to its opposite corner.
    auto diagonal = [&](bool fromRight, std::vector<std::pair<double, PeerRGB>> stops) {
        const double reach = (w + h) / 2;
        const PeerPoint from{fromRight ? r : l, t};
        const PeerPoint to{from.x + (fromRight ? -reach : reach), t + reach};
        return std::vector<PeerRamp>{linearRamp(from, to, std::move(stops))};
    };
    // Bands that shrink onto a point: one ramp per triangle between an
    // edge and the point, across that edge.
    auto toward = [&](PeerPoint apex) {
        const PeerPoint corner[4] = {{l, t}, {r, t}, {r, b}, {l, b}};
        std::vector<PeerRamp> ramps;
        for (int e = 0; e < 4; ++e) {
            const PeerPoint a = corner[e], z = corner[(e + 1) % 4];
            const bool across = e % 2 == 1; // the right and left edges ramp across x
            PeerRamp ramp =
                linearRamp(across ? PeerPoint{a.x, apex.y} : PeerPoint{apex.x, a.y}, apex, one);
            ramp.triangle = {a, z, apex};
            ramps.push_back(std::move(ramp));
        }
        return ramps;
    };
    switch (type) {
    case 17:
    case 18: {
        const PeerPoint c =
            type == 17 ? PeerPoint{(l + r) / 2, (t + b) / 2} : PeerPoint{l + 2 * w / 3, third};
        PeerRamp ramp;
        ramp.radial = true;
        ramp.p0 = c;
        // The outermost ring reaches a little past the top-left corner.
        ramp.radius = std::hypot(c.x - l, c.y - t) * 1.08;
        ramp.stops = {{0, c2}, {1, c1}};
        return {ramp};
    }
    case 19: { // onto the bottom-right corner: across from the left, down from the top
        PeerRamp down = linearRamp({l, t}, {l, b}, one), across = linearRamp({l, t}, {r, t}, one);
        down.triangle = {{l, t}, {r, t}, {r, b}};
        across.triangle = {{l, t}, {l, b}, {r, b}};
        return {down, across};
    }
    case 20: { // onto the bottom-left corner
        PeerRamp down = linearRamp({r, t}, {r, b}, one), across = linearRamp({r, t}, {l, t}, one);
        down.triangle = {{l, t}, {r, t}, {l, b}};
        across.triangle = {{r, t}, {r, b}, {l, b}};
        return {down, across};
    }
    case 21:
        return {linearRamp({l, t}, {l, b}, turning(2.0 / 3))};
    case 22:
        return {linearRamp({l, t}, {r, t}, turning(1.0 / 3))};
    case 23:
        return toward({(l + r) / 2, (t + b) / 2});
    case 24:
        return toward({(l + r) / 2, third});
    case 25:
        return {linearRamp({l, t}, {l, b}, turning(0.5))};
    case 26:
        return {linearRamp({l, t}, {r, t}, turning(0.5))};
    case 27:
        return diagonal(true, turning(0.5));
    case 28:
        return diagonal(false, turning(0.5));
    case 29:
        return {linearRamp({l, t}, {l, b}, one)};
    case 30:
        return {linearRamp({l, t}, {r, t}, one)};
    case 31:
        return diagonal(true, one);
    case 32:
        return diagonal(false, one);
    default:
        return {};
    }
}

// What a page of our objects draws, worked out from the objects after our
// page has been drawn once (the text laid out, the port's markers set up).
class PeerPage {
public:
    PeerPage(PrsDoc* doc, PrsPage* page, const GRRect& area) : m_map(area) {
        GRContext* context = page->objects;
        m_view = doc->view;
        m_port = doc->port;
        for (GRObject* o = GRBackObject(context); o; o = o->prev) {
            PeerObject peer;
            if (TBOf(o)) {
                peer.kind = PeerObject::Kind::Text;
                peer.text = textOf(context, o);
            } else if (GRClassCurve* c = GRCurveOf(o)) {
                peer.kind = PeerObject::Kind::Curve;
                peer.curve = curveOf(context, c);
            } else if (GRClassShape* s = GRShapeOf(o)) {
                peer.shape = shapeOf(s);
            } else {
                continue;
            }
            m_objects.push_back(std::move(peer));
        }
    }

    void draw(cairo_t* cr) const {
        const PeerText* font = nullptr;
        for (const PeerObject& o : m_objects) {
            switch (o.kind) {
            case PeerObject::Kind::Shape:
                drawShape(cr, o.shape);
                break;
            case PeerObject::Kind::Curve:
                drawCurve(cr, o.curve);
                break;
            case PeerObject::Kind::Text:
                drawShape(cr, o.text.frame);
                if (!font || font->face != o.text.face || font->size != o.text.size) {
                    cairo_select_font_face(cr, o.text.face.c_str(), CAIRO_FONT_SLANT_NORMAL,
                                           CAIRO_FONT_WEIGHT_NORMAL);
                    cairo_set_font_size(cr, o.text.size);
                    font = &o.text;
                }
                setColour(cr, o.text.colour);
                for (const PeerLine& line : o.text.lines) {
                    cairo_move_to(cr, line.at.x, line.at.y);
                    cairo_show_text(cr, line.text.c_str());
                }
                break;
            }
        }
    }

private:
    static void setColour(cairo_t* cr, const PeerRGB& c) {
        cairo_set_source_rgb(cr, c.r, c.g, c.b);
    }

    static void outline(cairo_t* cr, const PeerShape& s) {
        if (!s.curved) {
            cairo_rectangle(cr, s.l, s.t, s.w, s.h);
            return;
        }
        cairo_move_to(cr, s.curve[0].x, s.curve[0].y);
        for (size_t k = 1; k + 2 < s.curve.size(); k += 3)
            cairo_curve_to(cr, s.curve[k].x, s.curve[k].y, s.curve[k + 1].x, s.curve[k + 1].y,
                           s.curve[k + 2].x, s.curve[k + 2].y);
        cairo_close_path(cr);
    }

    static cairo_pattern_t* pattern(const PeerRamp& r) {
        cairo_pattern_t* p =
            r.radial ? cairo_pattern_create_radial(r.p0.x, r.p0.y, 0, r.p0.x, r.p0.y, r.radius)
                     : cairo_pattern_create_linear(r.p0.x, r.p0.y, r.p1.x, r.p1.y);
        for (const auto& [at, c] : r.stops)
            cairo_pattern_add_color_stop_rgb(p, at, c.r, c.g, c.b);
        return p;
    }

    static void drawShape(cairo_t* cr, const PeerShape& s) {
        outline(cr, s);
        if (s.ramps.empty()) {
            setColour(cr, s.fill);
            cairo_fill_preserve(cr);
        } else if (s.ramps.size() == 1 && s.ramps[0].triangle.empty()) {
            cairo_pattern_t* p = pattern(s.ramps[0]);
            cairo_set_source(cr, p);
            cairo_fill_preserve(cr);
            cairo_pattern_destroy(p);
        } else {
            // Ramps that meet along lines: each fills its triangle within
            // the outline, the triangles unsmoothed so that no seam shows
            // where they meet; the outline's clip smooths the edge.
            cairo_clip(cr);
            cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
            for (const PeerRamp& r : s.ramps) {
                cairo_move_to(cr, r.triangle[0].x, r.triangle[0].y);
                cairo_line_to(cr, r.triangle[1].x, r.triangle[1].y);
                cairo_line_to(cr, r.triangle[2].x, r.triangle[2].y);
                cairo_close_path(cr);
                cairo_pattern_t* p = pattern(r);
                cairo_set_source(cr, p);
                cairo_fill(cr);
                cairo_pattern_destroy(p);
            }
            cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
            cairo_reset_clip(cr);
            outline(cr, s);
        }
        setColour(cr, s.line);
        cairo_set_line_width(cr, s.width);
        cairo_stroke(cr);
    }

    static void drawCurve(cairo_t* cr, const PeerCurve& c) {
        setColour(cr, c.line);
        cairo_set_line_width(cr, c.width);
        cairo_move_to(cr, c.points[0].x, c.points[0].y);
        if (c.bezier) {
            for (size_t k = 1; k + 2 < c.points.size(); k += 3)
                cairo_curve_to(cr, c.points[k].x, c.points[k].y, c.points[k + 1].x,
                               c.points[k + 1].y, c.points[k + 2].x, c.points[k + 2].y);
        } else {
            for (size_t k = 1; k < c.points.size(); ++k)
                cairo_line_to(cr, c.points[k].x, c.points[k].y);
        }
        cairo_stroke(cr);
        for (const auto& a : c.arrows) {
            cairo_move_to(cr, a[0].x, a[0].y);
            cairo_line_to(cr, a[1].x, a[1].y);
            cairo_line_to(cr, a[2].x, a[2].y);
            cairo_close_path(cr);
            cairo_fill_preserve(cr);
            cairo_stroke(cr);
        }
        if (c.markers.empty())
            return;
        // Markers are drawn with a one-pixel pen.
        cairo_set_line_width(cr, 1);
        for (const PeerMarkerPart& m : c.markers) {
            if (m.kind == GP_PART_FILLED_ELLIPSE || m.kind == GP_PART_HOLLOW_ELLIPSE) {
                cairo_save(cr);
                cairo_translate(cr, m.points[0].x, m.points[0].y);
                cairo_scale(cr, m.points[1].x, m.points[1].y);
                cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
                cairo_restore(cr);
            } else {
                cairo_move_to(cr, m.points[0].x, m.points[0].y);
                for (size_t k = 1; k < m.points.size(); ++k)
                    cairo_line_to(cr, m.points[k].x, m.points[k].y);
                if (m.kind != GP_PART_POLYLINE)
                    cairo_close_path(cr);
            }
            if (m.kind == GP_PART_FILLED || m.kind == GP_PART_FILLED_ELLIPSE) {
                cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
                cairo_fill_preserve(cr);
                cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
            }
            cairo_stroke(cr);
        }
    }

    PeerShape shapeOf(const GRClassShape* s) const {
        PeerShape out;
        const GRPoint* c = s->corners;
        out.line = peerColour(m_port, s->style.line.colour);
        out.width = m_map.width(GRLineWidth(m_view, s->style.line.width));
        if (s->style.roundness != 0) {
            // Quarter curves between the sides' middles, as our outline
            // takes them from the corners the diameter leaves.
            const int32_t diameter = DrawRoundDiameter(s->style.roundness);
            out.curved = true;
            constexpr int kWalk[4][4] = {{4, 3, 2, 0}, {1, 0, 3, 1}, {2, 1, 0, 2}, {3, 2, 1, 3}};
            constexpr double kControl = 0.5522847498307936; // 4(sqrt 2 - 1)/3
            for (const auto& walk : kWalk) {
                GRPoint o[4];
                DrawCornerPoints(c, o, diameter, walk[0]);
                const GRPoint v = o[walk[1]];
                auto mid = [&](GRPoint a) {
                    return GRPoint{int32_t((int64_t(a.x) + v.x) / 2),
                                   int32_t((int64_t(a.y) + v.y) / 2)};
                };
                auto control = [&](GRPoint a) {
                    return PeerPoint{m_map.x(a.x + kControl * (double(v.x) - a.x)) + 0.5,
                                     m_map.y(a.y + kControl * (double(v.y) - a.y)) + 0.5};
                };
                const GRPoint e1 = mid(o[walk[2]]), e2 = mid(o[walk[3]]);
                if (out.curve.empty())
                    out.curve.push_back(m_map.centre(e1));
                out.curve.push_back(control(e1));
                out.curve.push_back(control(e2));
                out.curve.push_back(m_map.centre(e2));
            }
        } else {
            out.l = m_map.x(c[3].x) + 0.5;
            out.t = m_map.y(c[3].y) + 0.5;
            out.w = m_map.x(c[1].x) - m_map.x(c[3].x);
            out.h = m_map.y(c[1].y) - m_map.y(c[3].y);
        }
        const GRFillAttr& fill = s->style.fill;
        out.fill = peerColour(m_port, fill.colour1);
        const PeerRGB other = peerColour(m_port, fill.colour2);
        const bool same = out.fill.r == other.r && out.fill.g == other.g && out.fill.b == other.b;
        if (fill.type >= GRAD_FIRST_TYPE && fill.type <= GRAD_LAST_TYPE && !same) {
            double l = 1e9, t = 1e9, r = -1e9, b = -1e9;
            for (int k = 0; k < 4; ++k) {
                l = std::min(l, m_map.x(c[k].x)), r = std::max(r, m_map.x(c[k].x));
                t = std::min(t, m_map.y(c[k].y)), b = std::max(b, m_map.y(c[k].y));
            }
            out.ramps = gradientRamps(fill.type, l, t, r + 1, b + 1, out.fill, other);
        }
        return out;
    }

    PeerCurve curveOf(GRContext* context, GRClassCurve* c) const {
        PeerCurve out;
        out.line = peerColour(m_port, c->line.colour);
        out.width = m_map.width(GRLineWidth(m_view, c->line.width));
        std::vector<GRPoint> vertices{c->start};
        out.points.push_back(m_map.centre(c->start));
        for (WORD k = 0; k < c->runCount; ++k) {
            const GRCurveRun& run = c->runs[k];
            out.bezier = out.bezier || (run.flags & 1);
            const int per = (run.flags & 1) ? 3 : 1;
            for (int p = 0; p < run.segments * per; ++p) {
                out.points.push_back(m_map.centre(run.points[p]));
                if ((p + 1) % per == 0)
                    vertices.push_back(run.points[p]);
            }
        }
        const int n = int(vertices.size());
        auto arrow = [&](GRPoint tip, GRPoint base) {
            GRPoint poly[4];
            if (GRArrowPolygon(context, tip, base, poly, c->line.width, c->arrowSize))
                out.arrows.push_back(
                    {m_map.centre(poly[0]), m_map.centre(poly[1]), m_map.centre(poly[2])});
        };
        if (!out.bezier && n > 1) {
            if (c->lineEnds & 2)
                arrow(vertices[0], vertices[1]);
            if (c->lineEnds & 1)
                arrow(vertices[n - 1], vertices[n - 2]);
        }
        if ((c->markers & 0x80) && GRClassMarkersShown(m_view)) {
            const int from = (c->lineEnds & 2) ? 1 : 0;
            const int to = (c->lineEnds & 1) ? n - 2 : n - 1;
            for (int v = from; v <= to; ++v)
                addMarker(out, BYTE(c->markers & 0x7F), vertices[v]);
        }
        return out;
    }

    // The symbol's parts, sized by the port's marker transform.
    void addMarker(PeerCurve& out, BYTE marker, GRPoint at) const {
        const GPMarkerDef* def = marker < GP_PLOT_MARKERS ? GPMarkerSymbol(marker) : nullptr;
        int32_t size[2] = {}, scale[2] = {};
        if (!def || !GPGetMarkerXform(m_port, GP_MXF_SIZE, size) ||
            !GPGetMarkerXform(m_port, GP_MXF_SCALE, scale))
            return;
        auto place = [&](const GPMarkerPoint& p) {
            int32_t bx = p.x, by = p.y;
            if (def->scaleAdjust != 0) {
                bx = (def->scaleAdjust + 100) * bx / 100;
                by = (def->scaleAdjust + 100) * by / 100;
            }
            return GRPoint{at.x + int32_t(std::trunc(size[0] / 100.0 * scale[0] / 100.0 * bx)),
                           at.y + int32_t(std::trunc(size[1] / 100.0 * scale[1] / 100.0 * by))};
        };
        for (int k = 0; k < def->partCount; ++k) {
            const GPMarkerPart& part = def->parts[k];
            PeerMarkerPart m;
            m.kind = part.kind;
            if (part.kind == GP_PART_FILLED_ELLIPSE || part.kind == GP_PART_HOLLOW_ELLIPSE) {
                const GRPoint a = place(part.points[0]), b = place(part.points[1]);
                m.points = {
                    m_map.centre(at),
                    {std::abs(m_map.x(b.x) - m_map.x(a.x)), std::abs(m_map.y(b.y) - m_map.y(a.y))}};
                out.markers.push_back(std::move(m));
                break; // an ellipse symbol is its first part
            }
            for (int i = 0; i < part.count; ++i)
                m.points.push_back(m_map.centre(place(part.points[i])));
            out.markers.push_back(std::move(m));
        }
    }

    static std::string fontFamily(const std::string& stored, int16_t size) {
        HDC dc = CreateCompatibleDC(nullptr);
        HFONT font = CreateFontA(-std::abs(size), 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET,
                                 OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                 DEFAULT_PITCH, stored.c_str());
        HGDIOBJ old = SelectObject(dc, font);
        char family[LF_FACESIZE] = {};
        GetTextFaceA(dc, LF_FACESIZE, family);
        SelectObject(dc, old);
        DeleteObject(font);
        DeleteDC(dc);
        return family;
    }

    PeerText textOf(GRContext* context, GRObject* o) const {
        PeerText out;
        out.frame = shapeOf(GRShapeOf(o));
        TEText* text = TBOf(o)->text;
        auto* textContext = static_cast<TEContext*>(context->textContext);
        TEEnv* env = textContext ? textContext->env : static_cast<TEEnv*>(m_view->textEnv);
        if (!text || !env)
            return out;
        TEStoryText& story = text->story->text;
        for (TELine* line = TELineFirst(*text); line; line = TELineNext(line)) {
            TEPos p = TEBoxStart(line);
            if (out.lines.empty()) {
                const TEAttrSet a = TEEnvEffective(*env, p.run->range->attrs);
                // The family our font engine settles on for the stored name.
                std::string stored;
                for (char16_t u : TEAttrString(a, kTEFontName))
                    stored += char(u);
                out.face = fontFamily(stored, a.fontSize);
                out.size = std::abs(a.fontSize) * m_map.sy;
                if (env->platform)
                    out.colour =
                        peerRGB(TEPortColorToRGB(env->platform->port, uint32_t(a.fontColor)));
            }
            const TEPos end = TEBoxEnd(TELineLastSeg(line));
            PeerLine l;
            while (!(p == end) && p.offset < p.run->length) {
                l.text += char(TEPosUnit(story, p));
                if (!TEPosStep(story, p, 1))
                    break;
            }
            const POINT at = TEFramePointToPage(text->frame, line->x - line->shift, line->baseline);
            l.at = m_map.at(GRPoint{at.x, at.y});
            out.lines.push_back(std::move(l));
        }
        return out;
    }

    PeerMapping m_map;
    ViewContext* m_view = nullptr;
    GPPort* m_port = nullptr;
    std::vector<PeerObject> m_objects;
};

// A channel apart by more than this is a different picture, not the
// antialiasing of the same one.
constexpr int kChannelTolerance = 64;

bool channelsApart(uint32_t a, uint32_t b) {
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > kChannelTolerance)
            return true;
    return false;
}

// Our page drawn once, smoothed, as the show draws it: its text is laid
// out and the port's markers are set up after this.
std::optional<testkit::Image> ourPicture(BusyPages& busy, int page) {
    Screen1080p screen(busy.area);
    BOOL smooth = PlatSmoothEdges();
    PlatSetSmoothEdges(TRUE);
    screen.clear();
    PrsPageDraw(busy.pages[page], screen.dc, 0, 1);
    PlatSetSmoothEdges(smooth);
    return testkit::snapshot(screen.bitmap);
}

// The share of pixels where the peer's picture is not ours. With
// PGT_BENCH_PICTURES naming a folder both pictures are written there.
double differingShare(const testkit::Image& ours, int page, cairo_surface_t* surface) {
    cairo_surface_flush(surface);
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    if (ours.width != width || ours.height != height)
        return 1;
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    long apart = 0;
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * stride);
        for (int x = 0; x < width; ++x)
            apart += channelsApart(row[x], ours.at(x, y));
    }
    if (const char* folder = std::getenv("PGT_BENCH_PICTURES")) {
        const std::string stem = std::string(folder) + "/page" + std::to_string(page);
        testkit::writePng(stem + "-ours.png", ours);
        cairo_surface_write_to_png(surface, (stem + "-peer.png").c_str());
    }
    return double(apart) / (double(width) * height);
}

void BM_CairoBusyPage1080p(benchmark::State& state) {
    BusyPages& busy = busyPages();
    const int page = int(state.range(0));
    if (!busy.pages[page]) {
        state.SkipWithError("the presentation could not be made");
        return;
    }
    std::optional<testkit::Image> ours = ourPicture(busy, page);
    const PeerPage painter(busy.doc, busy.pages[page], busy.area);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1920, 1080);
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    // Our pens end and join round.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    for (auto _ : state) {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        painter.draw(cr);
        cairo_surface_flush(surface);
    }
    state.counters["differs"] = ours ? differingShare(*ours, page, surface) : 1;
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    state.counters["pages/s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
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
