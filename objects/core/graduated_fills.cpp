// Graduated fills in device pixels; see graduated_fills.h.
//
// The work rectangle always has top < bottom numerically: in device mode y
// grows downward, in no-device mode (metafile or collect) the logical top
// and bottom are exchanged, so the painters pick their edges by the
// no-device flag to make both look the same.
//
// Every painter finishes its last band at the far edge of the rectangle:
// the edge stepping alone stops one step short of it, which would leave an
// unpainted strip.
#include "objects/core/graduated_fills.h"

#include "objects/core/object_core.h"
#include "objects/core/object_geometry.h"
#include "objects/core/port/graphics_port.h"
#include "objects/core/render_geometry.h"
#include "objects/core/view_props.h"

#include "shell/gdi_window_helpers.h"
#include "shell/geometry_utils.h"
#include "shell/memory_manager.h"
#include "shell/misc_utils.h"
#include "shell/scoped_handles.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <span>
#include <vector>

namespace {

constexpr double kQuarterTurn = 1.5707963267948966;

// Three colour components stepping together, clamped after every step.
struct Ramp {
    GeoDdaState state[3];
    LONG value[3];
    LONG error[3];

    Ramp(COLORREF from, COLORREF to, int steps) {
        const LONG a[3] = {GetRValue(from), GetGValue(from), GetBValue(from)};
        const LONG b[3] = {GetRValue(to), GetGValue(to), GetBValue(to)};
        for (int i = 0; i < 3; ++i)
            GeoDdaInit(a[i], b[i], std::max(steps, 1), &state[i], &value[i], &error[i]);
    }
    void step() {
        for (int i = 0; i < 3; ++i) {
            GeoDdaStepInline(&value[i], &error[i], &state[i]);
            value[i] = std::clamp<LONG>(value[i], 0, 255);
        }
    }
    COLORREF colour(GradFillReq* req, GradWork* work) const {
        return GradBandColour(req, work, value[0], value[1], value[2]);
    }
};

// A linear stepping of one coordinate.
struct Edge {
    GeoDdaState state;
    LONG value;
    LONG error;
    Edge(LONG from, LONG to, int steps) {
        GeoDdaInit(from, to, std::max(steps, 1), &state, &value, &error);
    }
    void step() { GeoDdaStepInline(&value, &error, &state); }
};

bool drawing(const GradFillReq* req) {
    return req->collection == nullptr;
}

COLORREF plain(COLORREF c) {
    return c & 0x00FFFFFF;
}

void fillBandRect(const GradWork* w, LONG l, LONG t, LONG r, LONG b) {
    if (l > r)
        std::swap(l, r);
    if (t > b)
        std::swap(t, b);
    if (w->display) {
        PatBlt(w->dc, l, t, r - l + 1, b - t + 1, PATCOPY);
        return;
    }
    const POINT p[5] = {{l, b}, {r, b}, {r, t}, {l, t}, {l, b}};
    Polygon(w->dc, p, 5);
}

void useChecker(GradWork* w, COLORREF colour, COLORREF lastDrawn) {
    SetTextColor(w->dc, colour);
    SetBkColor(w->dc, lastDrawn);
    SelectObject(w->dc, w->checkerBrush);
}

void useBand(GradWork* w) {
    SelectObject(w->dc, w->bandBrush);
}

// One-third-above-the-bottom, as it looks: device y grows downward.
LONG thirdAboveBottom(const GradWork* w) {
    const RECT& r = w->rect;
    return w->noDevice ? r.top + (r.bottom - r.top) / 3 : r.bottom - (r.bottom - r.top) / 3;
}

struct Box {
    LONG l, t, r, b;
};

void ringPolygon(const GradWork* w, const Box& outer, const Box& inner) {
    const POINT p[10] = {{outer.l, outer.t}, {outer.r, outer.t}, {outer.r, outer.b},
                         {outer.l, outer.b}, {outer.l, outer.t}, {inner.l, inner.t},
                         {inner.r, inner.t}, {inner.r, inner.b}, {inner.l, inner.b},
                         {inner.l, inner.t}};
    Polygon(w->dc, p, 10);
}

struct CornerPoints {
    POINT p[6];
};

// The L-shaped band between the remaining box and the next one; `right`
// says the vertical strip runs along the right side (type 20).
CornerPoints cornerPoints(const Box& a, const Box& n, bool right) {
    if (!right)
        return {{{a.l, a.t}, {a.r, a.t}, {a.r, n.t}, {n.l, n.t}, {n.l, a.b}, {a.l, a.b}}};
    return {{{a.l, a.t}, {a.r, a.t}, {a.r, a.b}, {n.r, a.b}, {n.r, n.t}, {a.l, n.t}}};
}

void cornerPolygon(const GradWork* w, const Box& a, const Box& n, bool right) {
    const CornerPoints c = cornerPoints(a, n, right);
    Polygon(w->dc, c.p, 6);
}

Box midBox(const Box& a, const Box& b) {
    return {(a.l + b.l) / 2, (a.t + b.t) / 2, (a.r + b.r) / 2, (a.b + b.b) / 2};
}

std::vector<POINT> circle(GRContext* context, POINT centre, int32_t radius) {
    DrawPtsBegin();
    int n = GradCirclePoints(context, centre, radius);
    const DrawPointBuffer& b = DrawPts();
    std::vector<POINT> out;
    out.reserve(size_t(n));
    for (int i = b.count - n; i < b.count; ++i)
        out.push_back(POINT{b.points[i].x, b.points[i].y});
    return out;
}

void ringBetween(const GradWork* w, const std::vector<POINT>& outer,
                 const std::vector<POINT>& inner) {
    std::vector<POINT> both(outer);
    both.insert(both.end(), inner.begin(), inner.end());
    const INT counts[2] = {INT(outer.size()), INT(inner.size())};
    PolyPolygon(w->dc, both.data(), counts, inner.empty() ? 1 : 2);
}

bool bandsUseDCBrush(GRContext* context, const GradWork* w);

// Straight-edged bands gathered and painted at once where the DC takes
// them (PlatFillBands), else each drawn in turn as it comes.
class BandPlan {
public:
    BandPlan(GRContext* context, GradFillReq* req, GradWork* w)
        : m_context(context), m_w(w),
          m_on(drawing(req) && w->dc && !(w->dither && w->checkerBrush) &&
               bandsUseDCBrush(context, w) && GetMapMode(w->dc) == MM_TEXT) {}
    // Whether bands go to the plan; else the caller draws them.
    bool on() const { return m_on; }
    // Room for about `bands` bands of up to `points` points each.
    void reserve(size_t bands, size_t points) {
        if (!m_on)
            return;
        m_points.reserve(bands * points);
        m_counts.reserve(bands);
        m_colours.reserve(bands);
        m_rect.reserve(bands);
        m_boxes.reserve(bands);
    }

    // A band fillBandRect would draw.
    void rect(COLORREF colour, LONG l, LONG t, LONG r, LONG b) {
        if (l > r)
            std::swap(l, r);
        if (t > b)
            std::swap(t, b);
        // The figure each draws: a blit's pixels, or the polygon's by centres.
        if (m_w->display) {
            const POINT p[4] = {{l, t}, {r + 1, t}, {r + 1, b + 1}, {l, b + 1}};
            add(colour, p, true);
        } else {
            const POINT p[5] = {{l, b}, {r, b}, {r, t}, {l, t}, {l, b}};
            add(colour, p, true);
        }
        m_boxes.push_back({l, t, r, b});
    }
    void polygon(COLORREF colour, const POINT* p, int n) { add(colour, {p, size_t(n)}, false); }

    void paint() const {
        if (m_colours.empty() ||
            PlatFillBands(m_w->dc, m_points.data(), m_counts.data(), int(m_counts.size()),
                          m_colours.data()))
            return;
        size_t at = 0, box = 0;
        for (size_t i = 0; i < m_counts.size(); ++i) {
            GradSetBrush(m_context, m_w, m_w->dc, m_colours[i]);
            if (m_rect[i]) {
                const Box& b = m_boxes[box++];
                fillBandRect(m_w, b.l, b.t, b.r, b.b);
            } else {
                Polygon(m_w->dc, m_points.data() + at, m_counts[i]);
            }
            at += size_t(m_counts[i]);
        }
    }

private:
    void add(COLORREF colour, std::span<const POINT> p, bool rect) {
        m_points.insert(m_points.end(), p.begin(), p.end());
        m_counts.push_back(INT(p.size()));
        m_colours.push_back(colour);
        m_rect.push_back(rect);
    }

    GRContext* m_context;
    GradWork* m_w;
    bool m_on;
    std::vector<POINT> m_points;
    std::vector<INT> m_counts;
    std::vector<COLORREF> m_colours;
    std::vector<uint8_t> m_rect; // whether each band is a rectangle (see m_boxes)
    std::vector<Box> m_boxes;
};

} // namespace

int32_t GradColourDistance(COLORREF a, COLORREF b) {
    return std::abs(int(GetRValue(a)) - GetRValue(b)) + std::abs(int(GetGValue(a)) - GetGValue(b)) +
           std::abs(int(GetBValue(a)) - GetBValue(b));
}

int16_t GradBandCount(COLORREF c1, COLORREF c2, const GradDeviceCaps& caps, BYTE mode,
                      int32_t bandLimit) {
    int32_t m = std::max({std::abs(int(GetRValue(c1)) - GetRValue(c2)),
                          std::abs(int(GetGValue(c1)) - GetGValue(c2)),
                          std::abs(int(GetBValue(c1)) - GetBValue(c2))}) +
                1;
    bool metafile = caps.technology == DT_METAFILE;
    bool display = caps.technology == DT_RASDISPLAY;
    int32_t cap = 256;
    if (!metafile && mode != GRAD_MODE_PLAIN && (caps.rasterCaps & RC_PALETTE))
        cap = bandLimit;
    int32_t divisor = 1;
    if (display || metafile)
        divisor = 4;
    else if (caps.numColors == 2)
        cap = 64;
    if (divisor < m && (metafile || uint32_t(caps.numColors) <= 256))
        m /= divisor;
    m = std::min(m, cap);
    // A zero band limit would leave no band at all; one band still fills.
    return static_cast<int16_t>(std::max(m, 1) - 1);
}

COLORREF GradBandColour(GradFillReq* req, GradWork* work, int32_t r, int32_t g, int32_t b) {
    COLORREF colour = RGB(BYTE(r), BYTE(g), BYTE(b));
    if (work->mode & GRAD_MODE_PLAIN)
        return colour;
    if (work->mode & GRAD_MODE_PALETTE)
        colour |= 0x02000000;
    if (GRColorUsage* list = req->collection) {
        COLORREF last = RGB(BYTE(work->lastCollected[0]), BYTE(work->lastCollected[1]),
                            BYTE(work->lastCollected[2]));
        int count = std::clamp(list->colourCount, 0, GRAD_MAX_COLOURS);
        bool held =
            std::find(list->colours, list->colours + count, plain(colour)) != list->colours + count;
        if (count < GRAD_MAX_COLOURS && !held &&
            GradColourDistance(colour, last) >= req->colourThreshold) {
            list->colours[count] = plain(colour);
            list->colourCount = count + 1;
            work->lastCollected[0] = int16_t(r);
            work->lastCollected[1] = int16_t(g);
            work->lastCollected[2] = int16_t(b);
        }
    }
    return colour;
}

int GradBandTest(const GradFillReq* req, const GradWork* work, COLORREF colour, COLORREF lastDrawn,
                 int band, int lastBand) {
    if (req->collection)
        return 0;
    if (!(work->mode & GRAD_MODE_PALETTE))
        return 1;
    if (GradColourDistance(colour, lastDrawn) >= req->colourThreshold)
        return 1;
    return band == 0 || (band >= 0 && band >= lastBand) ? 1 : 0;
}

void GradSetBrush(GRContext* context, GradWork* work, HDC dc, COLORREF colour) {
    // Plain colours on a device of more than 256 colours may come from the
    // port's dither brushes, which are shared and never deleted here.
    HBRUSH brush = nullptr;
    BYTE shared = 0;
    GPPort* port = context && context->view ? context->view->port : nullptr;
    if (port && work->mode == GRAD_MODE_PLAIN && !work->metafile &&
        UINT(GetDeviceCaps(dc, NUMCOLORS)) > 256) {
        brush = PBCDitherBrush(port, dc, PBC_DIRECT | (colour & 0xFFFFFF));
        shared = brush ? 1 : 0;
    }
    if (!brush && !work->noDevice) {
        // Pixels need no brush object per band: the DC's brush takes the
        // colour (pictures and colour lists still get one per band).
        COLORREF was = SetDCBrushColor(dc, colour);
        if (was != CLR_INVALID) {
            if (work->dcBrushOwner != dc) {
                GradGiveBackDCBrush(work);
                work->dcBrushOwner = dc;
                work->dcBrushSaved = was;
            }
            brush = static_cast<HBRUSH>(GetStockObject(DC_BRUSH));
            shared = 1;
        }
    }
    if (!brush)
        brush = CreateSolidBrush(colour);
    if (brush == nullptr)
        return; // the previous band brush stays
    SelectObject(dc, brush);
    if (work->bandBrush && !work->brushShared)
        DeleteObject(work->bandBrush);
    work->bandBrush = brush;
    work->brushShared = shared;
}

void GradGiveBackDCBrush(GradWork* work) {
    if (work->dcBrushOwner)
        SetDCBrushColor(work->dcBrushOwner, work->dcBrushSaved);
    work->dcBrushOwner = nullptr;
}

void GradCircleQuarter(POINT c, int32_t radius, POINT out[4]) {
    // The arc's angles never change: their sines and cosines are taken once,
    // from the library at run time as the general arc takes them, and each
    // point is then the general arc's arithmetic on them.
    struct Turn {
        double cosHalf, sinHalf, cosEnd, sinEnd;
    };
    static const Turn turn = [] {
        volatile double half = kQuarterTurn / 2, end = kQuarterTurn;
        return Turn{std::cos(half), std::sin(half), std::cos(end), std::sin(end)};
    }();
    const LONG r = SHORT(radius);
    const double d = double(r) - std::trunc(r * turn.cosHalf);
    const double h = turn.sinHalf != 0 ? std::trunc(d / turn.sinHalf) : 0;
    const LONG l = LONG(std::trunc(h * 4 / 3));
    // Angle end, then angle 0, each control point from its end point.
    out[0] = {c.x + LONG(std::trunc(r * turn.cosEnd)), c.y + LONG(std::trunc(r * turn.sinEnd))};
    out[3] = {c.x + r, c.y};
    out[1] = {out[0].x + l, out[0].y};
    out[2] = {out[3].x + LONG(std::trunc(l * turn.cosEnd)),
              out[3].y + LONG(std::trunc(l * turn.sinEnd))};
    for (int k = 0; k < 4; ++k)
        out[k].y = LONG(SHORT(out[k].y));
}

int GradCirclePoints(GRContext*, POINT centre, int32_t radius) {
    radius = std::clamp(radius, 0, 32767);
    DrawPointBuffer& b = DrawPts();
    if (!b.collecting)
        DrawPtsBegin();
    if (radius == 0) {
        GRPoint c{centre.x, centre.y};
        int before = b.count;
        DrawPtsAdd(1, &c);
        return b.count - before;
    }
    POINT bezier[4];
    GradCircleQuarter(centre, radius, bezier);
    const GRPoint controls[3] = {
        {bezier[1].x, bezier[1].y}, {bezier[2].x, bezier[2].y}, {bezier[3].x, bezier[3].y}};
    // The first point may merge with the point before; count it back in so
    // the circle is complete on its own.
    GRPoint start{bezier[0].x, bezier[0].y};
    int before = b.count;
    if (before > 0 && b.points[before - 1].x == start.x && b.points[before - 1].y == start.y)
        --before;
    DrawPolyBezier(nullptr, 3, controls, 8, start);
    int k = b.count - before;
    if (k <= 0 || !DrawPtsReserve(size_t(3) * k))
        return std::max(k, 0);
    // Each further quarter is the one before it reversed and mirrored about
    // the axis its last point lies on, so that it continues from there.
    for (int copy = 0; copy < 3; ++copy) {
        int from = before + copy * k;
        GRPoint end = b.points[from + k - 1];
        bool mirrorX = std::abs(end.x - centre.x) < std::abs(end.y - centre.y);
        for (int i = k - 1; i >= 0; --i) {
            GRPoint p = b.points[from + i];
            if (mirrorX)
                p.x = 2 * centre.x - p.x;
            else
                p.y = 2 * centre.y - p.y;
            b.points[b.count++] = p;
        }
    }
    return 4 * k;
}

void GradLinear(GRContext* context, GradFillReq* req, GradWork* w, COLORREF first, COLORREF second,
                int twoPart, int thirds, int direction) {
    int s = req->bandCount;
    int positions, firstPart;
    if (!twoPart) {
        firstPart = positions = s + 1;
    } else if (!thirds) {
        firstPart = s + 1;
        positions = 2 * firstPart;
    } else {
        int k = (s + 4) / 3;
        positions = 3 * k + 1;
        firstPart = (direction == 2 || w->noDevice) ? k : 2 * k;
    }
    int secondPart = 0;
    if (twoPart && drawing(req))
        secondPart = thirds ? positions - firstPart : firstPart;
    int lastBand = firstPart + secondPart - 1;

    const RECT& r = w->rect;
    LONG lo = direction == 1 ? r.top : r.left;
    LONG hi = direction == 1 ? r.bottom : r.right;
    Edge edge(lo, hi, positions + 1);
    LONG drawnEdge = lo;
    COLORREF lastDrawn = first;
    int band = 0;
    BandPlan plan(context, req, w);
    plan.reserve(size_t(std::max(firstPart + secondPart, 0)), 5);

    auto part = [&](COLORREF from, COLORREF to, int count, bool skipFirst) {
        Ramp ramp(from, to, skipFirst ? count : count - 1);
        if (skipFirst)
            ramp.step();
        for (int i = 0; i < count; ++i, ++band) {
            edge.step();
            COLORREF colour = ramp.colour(req, w);
            if (GradBandTest(req, w, colour, lastDrawn, band, lastBand)) {
                LONG end = band == lastBand ? hi : edge.value;
                auto draw = [&](LONG a, LONG b) {
                    const Box area =
                        direction == 1 ? Box{r.left, a, r.right, b} : Box{a, r.top, b, r.bottom};
                    if (plan.on())
                        plan.rect(colour, area.l, area.t, area.r, area.b);
                    else
                        fillBandRect(w, area.l, area.t, area.r, area.b);
                };
                if (!plan.on())
                    GradSetBrush(context, w, w->dc, colour);
                LONG split = drawnEdge;
                if (w->dither && w->checkerBrush) {
                    split = drawnEdge + (end - drawnEdge) / 2;
                    useChecker(w, colour, lastDrawn);
                    draw(drawnEdge, split);
                    useBand(w);
                }
                draw(split, end);
                drawnEdge = end;
                lastDrawn = colour;
            }
            ramp.step();
        }
    };
    part(first, second, firstPart, false);
    if (secondPart > 0)
        part(second, first, secondPart, true);
    plan.paint();
}

namespace {

// Nested boxes in one pass, each band the ring inside the box before it and
// the last box whole. False where the DC cannot take them at once.
bool fillNestedBoxes(const GradWork* w, const std::vector<Box>& boxes,
                     const std::vector<COLORREF>& colours) {
    std::vector<POINT> points;
    points.reserve(4 * boxes.size());
    for (size_t k = 0; k < boxes.size(); ++k) {
        Box b = boxes[k];
        if (k + 1 == boxes.size() && w->display) {
            // The last is blitted, its far edges included.
            ++b.r;
            ++b.b;
        }
        points.insert(points.end(), {{b.l, b.t}, {b.r, b.t}, {b.r, b.b}, {b.l, b.b}});
    }
    const std::vector<INT> counts(boxes.size(), 4);
    return PlatFillRings(w->dc, points.data(), counts.data(), int(counts.size()), colours.data());
}

// Corner bands as nested boxes sharing the bottom and the far side: band k
// is the L between box k and box k + 1, which is what the ring between them
// covers, pixel centre for pixel centre; the last box lies over them all.
// False where the boxes do not nest so, or the DC cannot take them at once.
bool cornerRings(const GradWork* w, const std::vector<Box>& boxes,
                 const std::vector<COLORREF>& colours, bool right) {
    for (size_t k = 0; k < boxes.size(); ++k) {
        const Box& a = boxes[k];
        if (a.l > a.r || a.t > a.b)
            return false;
        if (k == 0 || k + 1 == boxes.size())
            continue;
        const Box& o = boxes[k - 1];
        if (a.b != o.b || (right ? a.l != o.l : a.r != o.r) || a.l < o.l || a.t < o.t ||
            a.r > o.r)
            return false;
    }
    return fillNestedBoxes(w, boxes, colours);
}

} // namespace

void GradCorner(GRContext* context, GradFillReq* req, GradWork* w, COLORREF c1, COLORREF c2) {
    int s = req->bandCount;
    bool right = req->fillType == 20;
    const RECT& r = w->rect;
    Box remaining{r.left, r.top, r.right, r.bottom};
    Edge side(right ? r.right : r.left, right ? r.left : r.right, s + 1);
    Edge top(r.top, r.bottom, s + 1);
    Ramp ramp(c1, c2, s);
    COLORREF lastDrawn = c1;
    BandPlan plan(context, req, w);
    // With the plan on: the box left before each band, and the last.
    std::vector<Box> boxes;
    std::vector<COLORREF> colours;
    for (int i = 0; i < s; ++i) {
        side.step();
        top.step();
        COLORREF colour = ramp.colour(req, w);
        if (GradBandTest(req, w, colour, lastDrawn, -1, s)) {
            Box next = remaining;
            next.t = top.value;
            (right ? next.r : next.l) = side.value;
            if (plan.on()) {
                boxes.push_back(remaining);
                colours.push_back(colour);
            } else if (w->dither && w->checkerBrush) {
                GradSetBrush(context, w, w->dc, colour);
                Box mid = midBox(remaining, next);
                useChecker(w, colour, lastDrawn);
                cornerPolygon(w, remaining, mid, right);
                useBand(w);
                cornerPolygon(w, mid, next, right);
            } else {
                GradSetBrush(context, w, w->dc, colour);
                cornerPolygon(w, remaining, next, right);
            }
            remaining = next;
            lastDrawn = colour;
        }
        ramp.step();
    }
    COLORREF last = ramp.colour(req, w);
    if (plan.on()) {
        boxes.push_back(remaining);
        colours.push_back(last);
        if (cornerRings(w, boxes, colours, right))
            return;
        for (size_t k = 0; k + 1 < boxes.size(); ++k)
            plan.polygon(colours[k], cornerPoints(boxes[k], boxes[k + 1], right).p, 6);
        plan.rect(last, remaining.l, remaining.t, remaining.r, remaining.b);
        plan.paint();
    } else if (drawing(req)) {
        GradSetBrush(context, w, w->dc, last);
        fillBandRect(w, remaining.l, remaining.t, remaining.r, remaining.b);
    }
}

namespace {

// Nested boxes, each band the ring inside the one before, the last box
// filled whole.
struct BoxRingPlan {
    std::vector<Box> boxes;
    std::vector<COLORREF> colours;

    // All in one pass where the DC can; else band by band as always.
    void paint(GRContext* context, GradWork* w) const {
        if (bandsUseDCBrush(context, w) && fillNestedBoxes(w, boxes, colours))
            return;
        for (size_t c = 0; c + 1 < boxes.size(); ++c) {
            GradSetBrush(context, w, w->dc, colours[c]);
            ringPolygon(w, boxes[c], boxes[c + 1]);
        }
        GradSetBrush(context, w, w->dc, colours.back());
        const Box& m = boxes.back();
        fillBandRect(w, m.l, m.t, m.r, m.b);
    }
};

} // namespace

void GradRings(GRContext* context, GradFillReq* req, GradWork* w, COLORREF c1, COLORREF c2) {
    int s = req->bandCount;
    const RECT& r = w->rect;
    LONG tx = (r.left + r.right) / 2;
    LONG ty = req->fillType == 24 ? thirdAboveBottom(w) : (r.top + r.bottom) / 2;
    Edge left(r.left, tx, s + 1), top(r.top, ty, s + 1), bottom(r.bottom, ty, s + 1);
    Box outer{r.left, r.top, r.right, r.bottom};
    Ramp ramp(c1, c2, s);
    COLORREF lastDrawn = c1;
    SetPolyFillMode(w->dc, ALTERNATE);
    // Checker halves need a pattern brush per band: those are drawn as they come.
    const bool planned = drawing(req) && !(w->dither && w->checkerBrush);
    BoxRingPlan plan;
    if (planned)
        plan.boxes.push_back(outer);
    for (int i = 0; i < s; ++i) {
        left.step();
        top.step();
        bottom.step();
        COLORREF colour = ramp.colour(req, w);
        Box inner{left.value, top.value, 2 * tx - left.value, bottom.value};
        if (GradBandTest(req, w, colour, lastDrawn, -1, s)) {
            bool drawn = true;
            if (planned) {
                plan.boxes.push_back(inner);
                plan.colours.push_back(colour);
            } else if (w->dither && w->checkerBrush) {
                GradSetBrush(context, w, w->dc, colour);
                Box mid = midBox(outer, inner);
                bool touches = mid.l == outer.l || mid.t == outer.t || mid.r == outer.r ||
                               mid.b == outer.b || mid.l == inner.l || mid.t == inner.t ||
                               mid.r == inner.r || mid.b == inner.b;
                if (touches) {
                    drawn = false;
                } else {
                    useChecker(w, colour, lastDrawn);
                    ringPolygon(w, outer, mid);
                    useBand(w);
                    ringPolygon(w, mid, inner);
                }
            } else {
                GradSetBrush(context, w, w->dc, colour);
                ringPolygon(w, outer, inner);
            }
            if (drawn) {
                outer = inner;
                lastDrawn = colour;
            }
        }
        ramp.step();
    }
    COLORREF last = ramp.colour(req, w);
    if (planned) {
        plan.colours.push_back(last);
        plan.paint(context, w);
    } else if (drawing(req)) {
        GradSetBrush(context, w, w->dc, last);
        fillBandRect(w, outer.l, outer.t, outer.r, outer.b);
    }
}

namespace {

// Whether every band's brush is the DC's own, a plain colour: then the
// platform may take the bands' colours as they stand.
bool bandsUseDCBrush(GRContext* context, const GradWork* w) {
    GPPort* port = context && context->view ? context->view->port : nullptr;
    return !w->noDevice &&
           !(port && w->mode == GRAD_MODE_PLAIN && !w->metafile &&
             UINT(GetDeviceCaps(w->dc, NUMCOLORS)) > 256);
}

// Concentric circles, each band the ring inside the one before, the last
// circle filled whole.
struct RingPlan {
    std::vector<POINT> points;
    std::vector<INT> counts;
    std::vector<COLORREF> colours;

    // A circle made straight into the plan's points.
    void add(GRContext* context, POINT centre, int32_t radius) {
        DrawPtsBegin();
        const int n = GradCirclePoints(context, centre, radius);
        const DrawPointBuffer& b = DrawPts();
        points.resize(points.size() + size_t(n));
        POINT* out = points.data() + points.size() - size_t(n);
        for (int i = b.count - n; i < b.count; ++i)
            *out++ = POINT{b.points[i].x, b.points[i].y};
        counts.push_back(INT(n));
    }
    // All in one pass where the DC can; else band by band as always.
    void paint(GRContext* context, GradWork* w) const {
        if (bandsUseDCBrush(context, w) &&
            std::all_of(counts.begin(), counts.end(), [](INT n) { return n >= 2; }) &&
            PlatFillRings(w->dc, points.data(), counts.data(), int(counts.size()),
                          colours.data()))
            return;
        size_t at = 0;
        for (size_t c = 0; c < counts.size(); ++c) {
            const size_t n = size_t(counts[c]);
            const size_t inner = c + 1 < counts.size() ? size_t(counts[c + 1]) : 0;
            GradSetBrush(context, w, w->dc, colours[c]);
            const INT both[2] = {INT(n), INT(inner)};
            PolyPolygon(w->dc, points.data() + at, both, inner ? 2 : 1);
            at += n;
        }
    }
};

} // namespace

void GradRadial(GRContext* context, GradFillReq* req, GradWork* w, COLORREF c1, COLORREF c2) {
    const RECT& r = w->rect;
    POINT centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    if (req->fillType == 18)
        centre = {r.left + 2 * (r.right - r.left) / 3, thirdAboveBottom(w)};

    // Work in a private buffer: the caller may be collecting an outline.
    DrawPointBuffer held{};
    DrawPtsExchange(&held);
    DrawPtsBegin();

    int32_t r0 = int32_t(DrawDistance(GRPoint{centre.x, centre.y}, GRPoint{r.left, r.top}) * 1.08);
    int s = req->bandCount;
    if (r0 < s)
        s = std::max(r0 - 1, 0);
    Edge radius(r0, 0, s + 1);
    Ramp ramp(c1, c2, s);
    COLORREF lastDrawn = c1;
    LONG outerRadius = r0;
    SetPolyFillMode(w->dc, ALTERNATE);
    // Checker halves need a pattern brush per band: those are drawn as they come.
    const bool planned = drawing(req) && !(w->dither && w->checkerBrush);
    RingPlan plan;
    std::vector<POINT> outer;
    if (planned)
        plan.add(context, centre, r0);
    else
        outer = circle(context, centre, r0);
    for (int i = 0; i < s; ++i) {
        radius.step();
        COLORREF colour = ramp.colour(req, w);
        if (GradBandTest(req, w, colour, lastDrawn, -1, s)) {
            if (planned) {
                plan.add(context, centre, radius.value);
                plan.colours.push_back(colour);
            } else {
                std::vector<POINT> inner = circle(context, centre, radius.value);
                GradSetBrush(context, w, w->dc, colour);
                if (w->dither && w->checkerBrush && outerRadius - radius.value >= 2) {
                    std::vector<POINT> mid =
                        circle(context, centre, (outerRadius + radius.value) / 2);
                    useChecker(w, colour, lastDrawn);
                    ringBetween(w, outer, mid);
                    useBand(w);
                    ringBetween(w, mid, inner);
                } else {
                    ringBetween(w, outer, inner);
                }
                outer = std::move(inner);
            }
            outerRadius = radius.value;
            lastDrawn = colour;
        }
        ramp.step();
    }
    COLORREF last = ramp.colour(req, w);
    if (planned) {
        plan.colours.push_back(last);
        plan.paint(context, w);
    } else if (drawing(req)) {
        GradSetBrush(context, w, w->dc, last);
        ringBetween(w, outer, {});
    }

    DrawPtsExchange(&held);
    MMFree(held.points);
}

void GradDiagonal(GRContext* context, GradFillReq* req, GradWork* w, COLORREF first,
                  COLORREF second, int twoPart, int angle) {
    const RECT& r = w->rect;
    const double q = std::sin(0.7853981634013183);
    LONG width = r.right - r.left, height = r.bottom - r.top;
    double d = q * (width + 1) + q * (height + 1);
    // A few pixels more than the exact cover, so that rounding in the rotation
    // cannot leave the rectangle's outermost corner pixels unpainted.
    LONG side = LONG(d) + 5;
    LONG dx = (side - (width + 1)) >> 1, dy = (side - (height + 1)) >> 1;
    GRRect square{r.left - dx, r.top - dy, r.right + dx, r.bottom + dy};
    GRPoint corners[4];
    DrawRotatedRect(&square, corners, -10 * angle,
                    GRPoint{(square.left + square.right) / 2, (square.top + square.bottom) / 2});

    int s = req->bandCount;
    LONG n = twoPart ? 2 * s + 2 : s;
    double e = d * q;
    n = std::min<LONG>(n, LONG(e));
    LONG t = std::max<LONG>(LONG(e / (n + 1)) + 1, 2);
    if (LONG(e) < n * t)
        n = LONG(e) / t + 1;
    LONG vx = angle == 225 ? t : -t;
    int perPart = int(twoPart ? n / 2 : n);
    int total = perPart * (twoPart ? 2 : 1);
    // The strip must reach the far corner however the steps round.
    LONG reach = std::max<LONG>(LONG(total) * t, LONG(e) + 5);

    POINT a{corners[0].x, corners[0].y}, b{corners[1].x, corners[1].y};
    LONG travelled = 0;
    int band = 0;
    COLORREF lastDrawn = first;
    BandPlan plan(context, req, w);
    plan.reserve(size_t(std::max(total, 0)), 4);
    auto strip = [&](LONG from, LONG to, COLORREF colour) {
        LONG sx = vx / t;
        const POINT p[4] = {{a.x + sx * from, a.y + from},
                            {b.x + sx * from, b.y + from},
                            {b.x + sx * to, b.y + to},
                            {a.x + sx * to, a.y + to}};
        if (plan.on())
            plan.polygon(colour, p, 4);
        else
            Polygon(w->dc, p, 4);
    };
    auto part = [&](COLORREF from, COLORREF to, int count, bool skipFirst) {
        Ramp ramp(from, to, skipFirst ? count : count - 1);
        if (skipFirst)
            ramp.step();
        for (int i = 0; i < count; ++i, ++band) {
            COLORREF colour = ramp.colour(req, w);
            LONG next = band == total - 1 ? reach : travelled + t;
            if (drawing(req)) {
                if (!plan.on())
                    GradSetBrush(context, w, w->dc, colour);
                LONG split = travelled;
                if (w->dither && w->checkerBrush) {
                    split = travelled + (t + 1) / 2;
                    useChecker(w, colour, lastDrawn);
                    strip(travelled, split, colour);
                    useBand(w);
                }
                strip(split, next, colour);
            }
            travelled = next;
            lastDrawn = colour;
            ramp.step();
        }
    };
    part(first, second, perPart, false);
    if (twoPart)
        part(second, first, perPart, true);
    plan.paint();
}

void GradDispatch(GRContext* context, GradFillReq* req, GradWork* w) {
    COLORREF c1 = w->c1, c2 = w->c2;
    if (w->dc) {
        SelectObject(w->dc, GetStockObject(HOLLOW_BRUSH));
        SelectObject(w->dc, GetStockObject(NULL_PEN));
    }
    if (plain(c1) == plain(c2)) {
        COLORREF colour = GradBandColour(req, w, GetRValue(c1), GetGValue(c1), GetBValue(c1));
        if (drawing(req) && w->dc) {
            HBRUSH brush = CreateSolidBrush(colour);
            FillRect(w->dc, &w->rect, brush);
            DeleteObject(brush);
        }
        return;
    }
    bool nd = w->noDevice != 0;
    // The bands stack up to 256 deep: collected and painted once, each pixel
    // in the colour of the last band over it.
    const bool layered = drawing(req) && w->dc && !nd && PlatBeginLayers(w->dc);
    switch (req->fillType) {
    case 17:
    case 18:
        GradRadial(context, req, w, c1, c2);
        break;
    case 19:
    case 20:
        GradCorner(context, req, w, c1, c2);
        break;
    case 21:
        GradLinear(context, req, w, c1, c2, 1, 1, 1);
        break;
    case 22:
        GradLinear(context, req, w, c1, c2, 1, 1, 2);
        break;
    case 23:
    case 24:
        GradRings(context, req, w, c1, c2);
        break;
    case 25:
        GradLinear(context, req, w, c1, c2, 1, 0, 1);
        break;
    case 26:
        GradLinear(context, req, w, c1, c2, 1, 0, 2);
        break;
    case 27:
        GradDiagonal(context, req, w, c1, c2, 1, nd ? 225 : 135);
        break;
    case 28:
        GradDiagonal(context, req, w, c1, c2, 1, nd ? 135 : 225);
        break;
    case 29:
        if (nd)
            GradLinear(context, req, w, c2, c1, 0, 0, 1);
        else
            GradLinear(context, req, w, c1, c2, 0, 0, 1);
        break;
    case 30:
        GradLinear(context, req, w, c1, c2, 0, 0, 2);
        break;
    case 31:
        if (nd)
            GradDiagonal(context, req, w, c2, c1, 0, 225);
        else
            GradDiagonal(context, req, w, c1, c2, 0, 135);
        break;
    case 32:
        if (nd)
            GradDiagonal(context, req, w, c2, c1, 0, 135);
        else
            GradDiagonal(context, req, w, c1, c2, 0, 225);
        break;
    default:
        break;
    }
    if (layered)
        PlatEndLayers(w->dc);
}

namespace {

void saveMapping(GradWork* w) {
    w->savedMapMode = GetMapMode(w->dc);
    GetViewportOrgEx(w->dc, &w->savedViewportOrg);
    GetWindowOrgEx(w->dc, &w->savedWindowOrg);
    GetViewportExtEx(w->dc, &w->savedViewportExt);
    GetWindowExtEx(w->dc, &w->savedWindowExt);
}

void restoreMapping(const GradWork* w) {
    SetMapMode(w->dc, w->savedMapMode);
    SetWindowExtEx(w->dc, w->savedWindowExt.cx, w->savedWindowExt.cy, nullptr);
    SetViewportExtEx(w->dc, w->savedViewportExt.cx, w->savedViewportExt.cy, nullptr);
    SetWindowOrgEx(w->dc, w->savedWindowOrg.x, w->savedWindowOrg.y, nullptr);
    SetViewportOrgEx(w->dc, w->savedViewportOrg.x, w->savedViewportOrg.y, nullptr);
}

void toDevice(HDC dc, RECT* r) {
    POINT p[2] = {{r->left, r->top}, {r->right, r->bottom}};
    LPtoDP(dc, p, 2);
    *r = {std::min(p[0].x, p[1].x), std::min(p[0].y, p[1].y), std::max(p[0].x, p[1].x),
          std::max(p[0].y, p[1].y)};
}

} // namespace

int GradSetupDevice(GradFillReq* req, GradWork* w, HDC dc, BYTE mode, int32_t bandLimit,
                    COLORREF c1, COLORREF c2) {
    *w = GradWork{};
    w->dc = dc;
    w->mode = mode;
    w->bandLimit = bandLimit;
    int technology = dc ? GetDeviceCaps(dc, TECHNOLOGY) : DT_METAFILE;
    w->metafile = technology == DT_METAFILE;
    w->noDevice = w->metafile || req->collection != nullptr || dc == nullptr;
    w->display = technology == DT_RASDISPLAY;

    const GRRect& g = req->rect;
    w->rect = {g.left, g.top, g.right, g.bottom};
    if (!w->noDevice) {
        int32_t clipEscape = CLIP_TO_PATH;
        w->pathFlag = Escape(dc, QUERYESCSUPPORT, sizeof clipEscape,
                             reinterpret_cast<LPCSTR>(&clipEscape), nullptr) > 0;
        saveMapping(w);
        toDevice(dc, &w->rect);
        GetClipBox(dc, &w->clipBox);
        toDevice(dc, &w->clipBox);
        if (w->display) {
            ++w->rect.right;
            ++w->rect.bottom;
        } else {
            --w->rect.right;
            --w->rect.bottom;
        }
    } else {
        std::swap(w->rect.top, w->rect.bottom);
        w->clipBox = w->rect;
    }

    if (req->rectClip) {
        w->rectClipFlag = 1;
        w->pathFlag = 0;
    } else if (w->display) {
        w->regionFlag = 1;
        w->pathFlag = 0;
    } else if (!w->pathFlag) {
        w->xorFlag = 1;
    }
    w->dither = w->display && (mode & GRAD_MODE_PALETTE) ? 1 : 0;

    if (!w->noDevice) {
        RECT& c = w->clipBox;
        --c.right;
        --c.bottom;
        RECT both{std::max(c.left, w->rect.left), std::max(c.top, w->rect.top),
                  std::min(c.right, w->rect.right), std::min(c.bottom, w->rect.bottom)};
        if (both.left > both.right || both.top > both.bottom) {
            GradCleanup(nullptr, req, w);
            return 0;
        }
        c = both;
    }
    // Only dithered bands use the checkerboard's halves.
    if (req->collection == nullptr && w->dither) {
        static const WORD rows[8] = {0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA};
        w->checkerBitmap = CreateBitmap(8, 8, 1, 1, rows);
        if (w->checkerBitmap)
            w->checkerBrush = CreatePatternBrush(w->checkerBitmap);
    }
    w->c1 = plain(c1);
    w->c2 = plain(c2);
    w->lastCollected[0] = GetRValue(c1);
    w->lastCollected[1] = GetGValue(c1);
    w->lastCollected[2] = GetBValue(c1);
    req->colourThreshold = bandLimit ? GradColourDistance(c1, c2) / bandLimit : 0;
    GradDeviceCaps caps{technology, 0, 0};
    if (dc) {
        caps.rasterCaps = GetDeviceCaps(dc, RASTERCAPS);
        caps.numColors = GetDeviceCaps(dc, NUMCOLORS);
    }
    req->bandCount = GradBandCount(c1, c2, caps, mode, bandLimit);
    return 1;
}

void GradPaintDirect(GRContext* context, GradFillReq* req, GradWork* w) {
    if (w->dc) {
        SelectObject(w->dc, GetStockObject(NULL_PEN));
        if (!w->noDevice) {
            SetMapMode(w->dc, MM_TEXT);
            SetWindowOrgEx(w->dc, 0, 0, nullptr);
            SetViewportOrgEx(w->dc, 0, 0, nullptr);
        }
    }
    if (w->dc || req->collection) {
        // The bands tile: smoothed, each band's edge would let the one
        // below show through as a seam. The shape's outline, drawn later,
        // smooths the figure's own edge.
        BOOL smooth = PlatSmoothEdges();
        PlatSetSmoothEdges(FALSE);
        GradDispatch(context, req, w);
        PlatSetSmoothEdges(smooth);
    }
    if (w->dc) {
        SelectObject(w->dc, GetStockObject(HOLLOW_BRUSH));
        if (w->bandBrush && !w->brushShared)
            DeleteObject(w->bandBrush);
        w->bandBrush = nullptr;
        GradGiveBackDCBrush(w);
        if (!w->noDevice)
            restoreMapping(w);
    }
}

void GradCleanup(GRContext*, GradFillReq*, GradWork* w) {
    if (w->dc) {
        if (!w->noDevice)
            restoreMapping(w);
        SelectObject(w->dc, GetStockObject(HOLLOW_BRUSH));
        SelectObject(w->dc, GetStockObject(NULL_PEN));
    }
    if (w->bandBrush && !w->brushShared)
        DeleteObject(w->bandBrush);
    w->bandBrush = nullptr;
    GradGiveBackDCBrush(w);
    if (w->checkerBrush)
        DeleteObject(w->checkerBrush);
    if (w->checkerBitmap)
        DeleteObject(w->checkerBitmap);
    w->checkerBrush = nullptr;
    w->checkerBitmap = nullptr;
}

namespace {

void clipToPath(HDC dc, int16_t mode) {
    Escape(dc, CLIP_TO_PATH, sizeof mode, reinterpret_cast<LPCSTR>(&mode), nullptr);
}

// END_PATH record: render mode 0 (no display), alternate fill, transparent
// background; render mode 0 ignores the pen and brush fields, left zero.
void endPath(HDC dc) {
    BYTE record[36] = {};
    record[2] = 1; // fill mode: alternate
    record[3] = 1; // background mode: transparent
    Escape(dc, END_PATH, sizeof record, reinterpret_cast<LPCSTR>(record), nullptr);
}

} // namespace

void GradPaint(GRContext* context, GradFillReq* req, GradWork* w) {
    if (w->pathFlag && w->dc && !w->noDevice) {
        clipToPath(w->dc, 2);
        endPath(w->dc);
        GradPaintDirect(context, req, w);
        return;
    }
    if (!w->display || w->noDevice || w->bandLimit == 0) {
        GradPaintDirect(context, req, w);
        return;
    }
    // Off-screen over the band area only (not the whole screen), so the
    // bands never flicker and the copy cannot touch pixels around them.
    HDC target = w->dc;
    ScopedMemoryDC offscreen(target);
    HDC memory = offscreen.get();
    if (memory == nullptr)
        return;
    const RECT& c = w->clipBox;
    ScopedGdiObject bitmap(
        CreateCompatibleBitmap(target, c.right - c.left + 1, c.bottom - c.top + 1));
    if (!bitmap) {
        GradPaintDirect(context, req, w);
        return;
    }
    ScopedSelect selectBitmap(memory, bitmap.get());
    GPPort* port = context && context->view ? context->view->port : nullptr;
    HPALETTE palette = PBCGetPalette(port);
    if (palette) {
        SelectPalette(memory, palette, TRUE);
        RealizePalette(memory);
    }
    SetViewportOrgEx(memory, -c.left, -c.top, nullptr);
    w->dc = memory;
    SelectObject(memory, GetStockObject(NULL_PEN));
    GradDispatch(context, req, w);
    SelectObject(memory, GetStockObject(HOLLOW_BRUSH));
    GradGiveBackDCBrush(w);
    w->dc = target;
    SaveDC(target);
    SetMapMode(target, MM_TEXT);
    SetWindowOrgEx(target, 0, 0, nullptr);
    SetViewportOrgEx(target, 0, 0, nullptr);
    BitBlt(target, c.left, c.top, c.right - c.left + 1, c.bottom - c.top + 1, memory, c.left, c.top,
           SRCCOPY);
    RestoreDC(target, -1);
    if (palette)
        SelectPalette(memory, static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), TRUE);
    if (w->bandBrush && !w->brushShared)
        DeleteObject(w->bandBrush);
    w->bandBrush = nullptr;
}

void GradFillOnDC(GRContext* context, GRObject* object, GradFillReq* req, GradWork* w,
                  GradOutlinePainter painter, void* data, HDC dc, BYTE mode, int32_t bandLimit,
                  COLORREF c1, COLORREF c2, int* result) {
    if (dc)
        SaveDC(dc);
    for (int pass = 1; pass <= 2; ++pass) {
        if (pass == 2 && !(object && w->xorFlag))
            break;
        int ok = GradSetupDevice(req, w, dc, mode, bandLimit, c1, c2);
        if (result)
            *result = ok;
        if (!ok)
            break;
        bool drawn = req->collection == nullptr && dc != nullptr;
        HRGN region = nullptr;
        if (drawn) {
            if (w->rectClipFlag && object) {
                GRRect& r = req->rect;
                if (r.right - r.left < 30)
                    r.right = r.left + 30;
                if (r.top - r.bottom < 30)
                    r.top = r.bottom + 30;
                UIIntersectClipRect(dc, r.left, r.top, r.right, r.bottom);
            }
            if (w->regionFlag && object) {
                GRSendMsg(GRM_HITREGION, context, object, 0, reinterpret_cast<GRParam>(&region));
                if (region)
                    ExtSelectClipRgn(dc, region, RGN_AND);
            }
            if (w->pathFlag) {
                clipToPath(dc, 0);
                Escape(dc, BEGIN_PATH, 0, nullptr, nullptr);
                if (painter)
                    painter(context, w, data);
            } else if (w->xorFlag) {
                SetROP2(dc, R2_XORPEN);
            }
        }
        GradPaint(context, req, w);
        if (drawn) {
            if (w->pathFlag)
                clipToPath(dc, 1);
            if (w->xorFlag && pass == 1 && object && painter) {
                GradSetBrush(context, w, dc, RGB(0, 0, 0));
                SetROP2(dc, R2_COPYPEN);
                painter(context, w, data);
                SetROP2(dc, R2_XORPEN);
            }
        }
        GradCleanup(context, req, w);
        if (region)
            DeleteObject(region);
    }
    if (dc)
        RestoreDC(dc, -1);
}

void DrawGradientFill(GRContext* context, GRObject* object, GradFillReq* req, GradWork* work,
                      GradOutlinePainter painter, void* data, int* result) {
    if (result)
        *result = 0;
    ViewContext* view = context ? context->view : nullptr;
    if (!view || !req || !work)
        return;
    GPPort* port = view->port;
    PBCRelease(port);
    int32_t mode = 0, bandLimit = 0;
    ViewGetProp(view, VIEW_PROP_GRADIENT_MODE, &mode);
    ViewGetProp(view, VIEW_PROP_GRADIENT_BAND_LIMIT, &bandLimit);
    const int32_t c1 = PBCColorToRGB(port, req->colour1);
    const int32_t c2 = PBCColorToRGB(port, req->colour2);
    // A colour that does not resolve has nothing to step between.
    if (c1 != -1 && c2 != -1)
        GradFillOnDC(context, object, req, work, painter, data, view->dc, BYTE(mode), bandLimit,
                     COLORREF(c1), COLORREF(c2), result);
    PBCRelease(port);
}
