// The drawing calls: lines, curves, filled shapes, rectangles, pixels and
// paths. Each figure is converted to device units, scan converted into one
// coverage mask (fill first, then the outline over it) and painted once, so
// drawing a figure twice in XOR mode restores every pixel.
//
// Pens: width 0 or a device width of 1 draws one-pixel lines, styled with
// the dash patterns; wider pens are solid, centred on the outline
// (PS_INSIDEFRAME keeps them inside the bounding box) with round ends and
// joins unless an extended pen asks for flat or square ends or bevel joins.
//
// In copy mode on colour devices figures other than upright rectangles get
// smooth edges (smooth_edges.h): their geometry is carried in units of
// 1/kSmoothScale pixel, and each fill and stroke is scanned by area.
#include "platform/gdi/metafile_recorder.h"
#include "platform/gdi/area_coverage.h"
#include "platform/gdi/bitmap.h"
#include "platform/gdi/device_context.h"
#include "platform/gdi/layered_fill.h"
#include "platform/gdi/pen_brush.h"
#include "platform/gdi/raster_ops.h"
#include "platform/gdi/rasterizer.h"
#include "platform/gdi/smooth_edges.h"
#include "platform/gdi/stroke_outline.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <optional>
#include <utility>

using namespace platform::gdi;

namespace {

constexpr double kPi = 3.14159265358979323846;

DeviceContext* dcOf(HDC h) {
    DeviceContext* dc = DeviceContext::fromHandle(h);
    if (!dc)
        SetLastError(ERROR_INVALID_HANDLE);
    return dc;
}

// A thread_local's address, hidden from the optimiser: in a shared library
// every use it can see through would look the variable up again (a call).
template <class T> T& heldOnce(T& v) {
    T* p = &v;
    asm("" : "+r"(p));
    return *p;
}

struct PenGeom {
    bool null = true;
    int width = 1; // device pixels
    bool cosmetic = true;
    bool insideFrame = false;
    DWORD endCap = PS_ENDCAP_ROUND;
    DWORD join = PS_JOIN_ROUND;
    std::vector<int> dashes; // on, off, on, off ... in pixels; empty = solid
    PenPaint paint;
    int scale = 1; // geometry units per pixel along each axis (smooth edges above 1)
    double centre() const { return 0.5 * scale; }
    // Stroke width in mask units: a one-pixel pen smoothed is a pixel wide.
    double strokeWidth() const { return double(width) * scale; }
};

PenGeom penOf(DeviceContext& dc) {
    PenGeom g;
    Pen* p = lookupPen(dc.state().pen);
    if (!p || p->isNull())
        return g;
    g.null = false;
    g.width = std::max(1, dc.deviceLengthX(p->m_width));
    g.cosmetic = g.width <= 1;
    g.insideFrame = p->style() == PS_INSIDEFRAME;
    if (p->m_extended) {
        g.endCap = p->m_style & PS_ENDCAP_MASK;
        g.join = p->m_style & PS_JOIN_MASK;
    }
    if (g.cosmetic) {
        switch (p->style()) {
        case PS_DASH:
            g.dashes = {18, 6};
            break;
        case PS_DOT:
            g.dashes = {3, 3};
            break;
        case PS_DASHDOT:
            g.dashes = {9, 6, 3, 6};
            break;
        case PS_DASHDOTDOT:
            g.dashes = {9, 3, 3, 3, 3, 3};
            break;
        case PS_ALTERNATE:
            g.dashes = {1, 1};
            break;
        case PS_USERSTYLE:
            for (DWORD d : p->m_userStyle)
                g.dashes.push_back(int(std::max<DWORD>(1, std::min<DWORD>(d, 1u << 16))));
            if (g.dashes.size() % 2)
                g.dashes.push_back(g.dashes.back());
            break;
        }
    }
    const DcState& st = dc.state();
    g.paint.color = dc.devicePixel(p->m_dcPen ? st.dcPenColor : p->m_color);
    g.paint.gap = dc.devicePixel(st.bkColor);
    g.paint.gapOpaque = st.bkMode == OPAQUE;
    return g;
}

// The pen of the DC with the sampling its figures get: smooth edges where
// the device allows them, except for styled one-pixel pens, whose dashes
// count whole pixels.
PenGeom smoothPenOf(DeviceContext& dc) {
    PenGeom g = penOf(dc);
    if (smoothEdgesFor(dc) && (g.null || g.dashes.empty()))
        g.scale = kSmoothScale;
    return g;
}

RECT scaledRect(const RECT& r, int scale) {
    return RECT{r.left * scale, r.top * scale, r.right * scale, r.bottom * scale};
}

// Box of device pixels a figure may touch, limited to the clip's box.
RECT figureBox(DeviceContext& dc, double l, double t, double r, double b, int margin) {
    RECT clip = dc.deviceClip().box();
    auto lim = [](double v) { return std::clamp(v, -1e9, 1e9); };
    RECT box{LONG(std::floor(lim(l))) - margin, LONG(std::floor(lim(t))) - margin,
             LONG(std::ceil(lim(r))) + margin + 1, LONG(std::ceil(lim(b))) + margin + 1};
    return RECT{std::max(box.left, clip.left), std::max(box.top, clip.top),
                std::min(box.right, clip.right), std::min(box.bottom, clip.bottom)};
}

// The mask box of points in units of 1/scale pixel.
RECT boxOfScaledPoints(DeviceContext& dc, const std::vector<POINT>& pts, int margin, int scale) {
    if (pts.empty())
        return RECT{0, 0, 0, 0};
    double l = pts[0].x, r = l, t = pts[0].y, b = t;
    for (const POINT& p : pts) {
        l = std::min(l, double(p.x));
        r = std::max(r, double(p.x));
        t = std::min(t, double(p.y));
        b = std::max(b, double(p.y));
    }
    return scaledRect(figureBox(dc, l / scale, t / scale, r / scale, b / scale, margin), scale);
}

// The box of device points a figure may touch, limited to the clip's box.
RECT boxOfPoints(DeviceContext& dc, const std::vector<POINT>& pts, int margin) {
    return boxOfScaledPoints(dc, pts, margin, 1);
}

auto into(CoverageMask& m, uint8_t layer) {
    return [&m, layer](int y, int x0, int x1) { m.span(y, x0, x1, layer); };
}

// Wide segment: a quadrilateral around it, plus caps.
void wideSegment(CoverageMask& m, PointF a, PointF b, double w, DWORD cap, double c) {
    double dx = b.x - a.x, dy = b.y - a.y, len = std::hypot(dx, dy);
    const RECT& box = m.box();
    if (len == 0)
        return;
    double nx = -dy / len * w / 2, ny = dx / len * w / 2;
    if (cap == PS_ENDCAP_SQUARE) {
        double ex = dx / len * w / 2, ey = dy / len * w / 2;
        a = {a.x - ex, a.y - ey};
        b = {b.x + ex, b.y + ey};
    }
    // Pixel centres sample the outline at +0.5; shift so a segment between
    // integer points is centred on their pixels.
    PointF q[4] = {{a.x + nx + c, a.y + ny + c},
                   {b.x + nx + c, b.y + ny + c},
                   {b.x - nx + c, b.y - ny + c},
                   {a.x - nx + c, a.y - ny + c}};
    int n = 4;
    scanPolygons(q, std::span(&n, 1), WINDING, box.top, box.bottom, into(m, LayerPen));
}

void discAt(CoverageMask& m, PointF p, double w, double c) {
    scanDisc(p.x + c, p.y + c, w, m.box().top, m.box().bottom, into(m, LayerPen));
}

// Outline of a polyline in device pixels into the mask.
void strokePolyline(CoverageMask& m, const std::vector<POINT>& pts, bool closed,
                    const PenGeom& pen) {
    if (pen.null || pts.size() < 2 || m.empty())
        return;
    size_t n = pts.size();
    size_t segs = closed ? n : n - 1;
    if (pen.cosmetic) {
        int period = 0;
        for (int d : pen.dashes)
            period += d;
        long long phase = 0;
        const RECT& box = m.box();
        for (size_t i = 0; i < segs; ++i) {
            POINT a = pts[i], b = pts[(i + 1) % n];
            long long len =
                std::max(std::llabs((long long)b.x - a.x), std::llabs((long long)b.y - a.y));
            traceLine(a, b, box, [&](int x, int y, long long k) {
                uint8_t layer = LayerPen;
                if (period) {
                    long long pos = (phase + k) % period;
                    for (size_t j = 0; j < pen.dashes.size(); ++j) {
                        if (pos < pen.dashes[j]) {
                            layer = (j % 2) ? LayerGap : LayerPen;
                            break;
                        }
                        pos -= pen.dashes[j];
                    }
                }
                m.pixel(x, y, layer);
            });
            phase += len;
        }
        return;
    }
    double w = pen.strokeWidth(), c = pen.centre();
    const DWORD endCap = pen.endCap, join = pen.join;
    for (size_t i = 0; i < segs; ++i) {
        PointF a{double(pts[i].x), double(pts[i].y)};
        PointF b{double(pts[(i + 1) % n].x), double(pts[(i + 1) % n].y)};
        bool first = !closed && i == 0, last = !closed && i == segs - 1;
        DWORD capA = first ? endCap : PS_ENDCAP_FLAT, capB = last ? endCap : PS_ENDCAP_FLAT;
        wideSegment(m, a, b, w,
                    (capA == PS_ENDCAP_SQUARE || capB == PS_ENDCAP_SQUARE) ? PS_ENDCAP_SQUARE
                                                                           : PS_ENDCAP_FLAT,
                    c);
        if ((first && endCap == PS_ENDCAP_ROUND) || (!first && join == PS_JOIN_ROUND))
            discAt(m, a, w, c);
        if (last && endCap == PS_ENDCAP_ROUND)
            discAt(m, b, w, c);
        if (!first && join != PS_JOIN_ROUND) {
            // Bevel: fill the wedge between consecutive segments.
            PointF prev{double(pts[(i + n - 1) % n].x), double(pts[(i + n - 1) % n].y)};
            PointF tri[3] = {{prev.x, prev.y}, {a.x, a.y}, {b.x, b.y}};
            auto offs = [&](PointF p, PointF q) {
                double dx = q.x - p.x, dy = q.y - p.y, len = std::hypot(dx, dy);
                return len == 0 ? PointF{0, 0} : PointF{-dy / len * w / 2, dx / len * w / 2};
            };
            PointF o1 = offs(tri[0], tri[1]), o2 = offs(tri[1], tri[2]);
            PointF wedge[4] = {{a.x + c, a.y + c},
                               {a.x + o1.x + c, a.y + o1.y + c},
                               {a.x + o2.x + c, a.y + o2.y + c},
                               {a.x - o1.x + c, a.y - o1.y + c}};
            int corners = 4;
            scanPolygons(wedge, std::span(&corners, 1), WINDING, m.box().top, m.box().bottom,
                         into(m, LayerPen));
            PointF wedge2[3] = {{a.x + c, a.y + c},
                                {a.x - o1.x + c, a.y - o1.y + c},
                                {a.x - o2.x + c, a.y - o2.y + c}};
            corners = 3;
            scanPolygons(wedge2, std::span(&corners, 1), WINDING, m.box().top, m.box().bottom,
                         into(m, LayerPen));
        }
    }
}

// ---- Smooth figures ----
// Their geometry stays in units of 1/scale pixel; each fill and each
// stroke is one shape of an AreaMask over the figure's pixels.

// The mask over a box in geometry units (whole pixels wide).
RECT pixelBoxOf(const RECT& samples, int scale) {
    return RECT{samples.left / scale, samples.top / scale, samples.right / scale,
                samples.bottom / scale};
}

// Chords of a circle of radius r pixels that keep within a fiftieth of a
// pixel of it.
int circleSegments(double r) {
    double n = kPi * std::sqrt(std::max(r, 0.0) / 0.04);
    return std::isfinite(n) ? int(std::clamp(n, 8.0, 1024.0)) : 8;
}

// A stroke's segment: its ends, direction, half-width normal, and the
// length left for the corners at its ends.
struct StrokeSeg {
    PointF a, b, d, nrm;
    double room;
};
// A bend between two segments: where, the sine and cosine of its turn,
// and the segments before and after it.
struct StrokeBend {
    PointF at;
    double cross, dot;
    size_t prev, next;
};
// An arc's points between its ends hang on its start, turn and radius
// alone, and strokes of one pen meet the same caps and corners again and
// again: those worked out are kept.
struct ArcOffsets {
    PointF from;
    double turn = 0, r = 0;
    int n = 0;
    std::vector<PointF> offsets; // r (cos a, sin a) of each point between
};
// Lists a stroke keeps between figures (one is drawn to its end before the
// next begins), one thread_local found once a stroke and handed down.
struct StrokeScratch {
    std::vector<PointF> points, piece, left, right;
    std::vector<StrokeSeg> segs;
    std::vector<StrokeBend> bends;
    std::array<ArcOffsets, 256> arcs{};
};
StrokeScratch& strokeScratch() {
    static thread_local StrokeScratch s;
    return heldOnce(s);
}

// Arc of radius r around c from the direction `from` (y down) turning by
// `turn` radians; the first and last points are c + from and c + to.
// Backwards appends the same points last to first.
void sectorArc(StrokeScratch& k, std::vector<PointF>& out, PointF c, PointF from, PointF to,
               double turn, double r, double unit, bool backwards = false) {
    const int n =
        std::max(1, int(std::ceil(std::fabs(turn) / (2 * kPi) * circleSegments(r * unit))));
    const PointF first{c.x + from.x, c.y + from.y}, last{c.x + to.x, c.y + to.y};
    out.push_back(backwards ? last : first);
    if (n == 1) {
        out.push_back(backwards ? first : last);
        return;
    }
    // Told apart by their bits: atan2 tells 0 from -0.
    auto bits = [](double v) { return std::bit_cast<uint64_t>(v); };
    const uint64_t key = bits(from.x) ^ std::rotl(bits(from.y), 17) ^ std::rotl(bits(turn), 31) ^
                         std::rotl(bits(r), 47) ^ uint64_t(n);
    ArcOffsets& e = k.arcs[(key * 0x9E3779B97F4A7C15ull) >> 56];
    if (!(e.n == n && bits(e.from.x) == bits(from.x) && bits(e.from.y) == bits(from.y) &&
          bits(e.turn) == bits(turn) && bits(e.r) == bits(r))) {
        e.from = from, e.turn = turn, e.r = r, e.n = n;
        e.offsets.clear();
        const double a0 = std::atan2(from.y, from.x);
        for (int i = 1; i < n; ++i) {
            const double a = a0 + turn * i / n;
            e.offsets.push_back({r * std::cos(a), r * std::sin(a)});
        }
    }
    if (backwards) {
        for (size_t i = e.offsets.size(); i-- > 0;)
            out.push_back({c.x + e.offsets[i].x, c.y + e.offsets[i].y});
    } else {
        for (const PointF& o : e.offsets)
            out.push_back({c.x + o.x, c.y + o.y});
    }
    out.push_back(backwards ? first : last);
}

// The part of convex ring a inside convex ring b.
std::vector<PointF> convexOverlap(std::span<const PointF> a, std::span<const PointF> b) {
    std::vector<PointF> out(a.begin(), a.end()), in;
    double turn = 0;
    for (size_t i = 0; i < b.size(); ++i) {
        const PointF p = b[i], q = b[(i + 1) % b.size()];
        turn += p.x * q.y - q.x * p.y;
    }
    for (size_t i = 0; i < b.size() && !out.empty(); ++i) {
        const PointF p = b[i], q = b[(i + 1) % b.size()];
        auto side = [&](PointF v) { return ((q.x - p.x) * (v.y - p.y) - (q.y - p.y) * (v.x - p.x)) * turn; };
        in.swap(out);
        out.clear();
        for (size_t j = 0; j < in.size(); ++j) {
            const PointF u = in[j], v = in[(j + 1) % in.size()];
            const double su = side(u), sv = side(v);
            if (su >= 0)
                out.push_back(u);
            if ((su < 0) != (sv < 0)) {
                const double t = su / (su - sv);
                out.push_back({u.x + (v.x - u.x) * t, u.y + (v.y - u.y) * t});
            }
        }
    }
    return out;
}

// Rows [from, to) of the mask, in units of `unit`, whose pixels someone
// else paints: vertical edges give them nothing. Empty when from >= to.
struct RowsLeftOut {
    double from = 0, to = 0;
};

// The ring's edges, as AreaMask::ring adds them, less the parts of its
// vertical edges within `out`. Cut at whole rows, the parts left add to
// every other row exactly what the whole edge did, in the same order.
void ringLeavingOut(AreaMask& m, std::span<const PointF> pts, RowsLeftOut out) {
    if (!(out.from < out.to)) {
        m.ring(pts);
        return;
    }
    for (size_t i = 0; i < pts.size(); ++i) {
        const PointF a = pts[i], b = pts[(i + 1) % pts.size()];
        const double lo = std::min(a.y, b.y), hi = std::max(a.y, b.y);
        if (a.x != b.x || hi <= out.from || lo >= out.to) {
            m.edge(a, b);
            continue;
        }
        const double cutA = a.y < b.y ? out.from : out.to, cutB = a.y < b.y ? out.to : out.from;
        const bool beforeCut = a.y < b.y ? lo < out.from : hi > out.to;
        const bool afterCut = a.y < b.y ? hi > out.to : lo < out.from;
        if (beforeCut)
            m.edge(a, PointF{a.x, cutA});
        if (afterCut)
            m.edge(PointF{a.x, cutB}, b);
    }
}

// A stroke's outline as one ring (two for a closed line): each side offset
// by half the width, the outer side of a bend through its join and the
// inner side through the corner where the two offset sides cross. That
// covers what the pieces below do with a fraction of their edges. False
// where a segment is too short for the corners at its ends (sharp bends,
// U-turns): the pieces are drawn then. The ring is k.left; a closed line's
// other side is k.right.
bool outlineRings(StrokeScratch& k, std::span<const PointF> p, bool closed, double hw, double c,
                  bool cosmetic, DWORD endCap, DWORD join, double unit) {
    const size_t n = p.size(), segs = closed ? n : n - 1;
    if (segs < (closed ? 3u : 1u))
        return false;
    using Seg = StrokeSeg;
    std::vector<Seg>& s = k.segs;
    s.resize(segs);
    PointF capA{}, capB{};
    for (size_t i = 0; i < segs; ++i) {
        const size_t j = i + 1 < n ? i + 1 : 0; // no division
        PointF a{p[i].x + c, p[i].y + c}, b{p[j].x + c, p[j].y + c};
        const double len = std::hypot(b.x - a.x, b.y - a.y);
        const PointF d{(b.x - a.x) / len, (b.y - a.y) / len};
        const bool first = !closed && i == 0, last = !closed && i == segs - 1;
        if (cosmetic && first) // as in the pieces: the line's ends move half a pixel back
            a = PointF{a.x - d.x * c, a.y - d.y * c};
        if (cosmetic && last)
            b = PointF{b.x - d.x * c, b.y - d.y * c};
        if (first)
            capA = a;
        if (last)
            capB = b;
        if (first && endCap == PS_ENDCAP_SQUARE)
            a = PointF{a.x - d.x * hw, a.y - d.y * hw};
        if (last && endCap == PS_ENDCAP_SQUARE)
            b = PointF{b.x + d.x * hw, b.y + d.y * hw};
        const double room = (b.x - a.x) * d.x + (b.y - a.y) * d.y;
        if (!(room > 0))
            return false;
        s[i] = Seg{a, b, d, PointF{-d.y * hw, d.x * hw}, room};
    }
    // The bends, each taking its corner's length from the segments beside it.
    using Bend = StrokeBend;
    std::vector<Bend>& bends = k.bends;
    bends.clear();
    for (size_t next = closed ? 0 : 1; next < segs; ++next) {
        const size_t prev = next == 0 ? segs - 1 : next - 1;
        const PointF dp = s[prev].d, d = s[next].d;
        const Bend b{s[next].a, dp.x * d.y - dp.y * d.x, dp.x * d.x + dp.y * d.y, prev, next};
        if (!(b.cross == 0 && b.dot > 0)) {
            if (b.cross == 0 || 1 + b.dot < 1e-6)
                return false;
            const double take = hw * std::sqrt((1 - b.dot) / (1 + b.dot));
            s[prev].room -= take;
            s[next].room -= take;
            if (!(s[prev].room >= 0 && s[next].room >= 0))
                return false;
        }
        bends.push_back(b);
    }
    // Below this tangent of its turn a round join's arc is one chord (its
    // ends only), with room for rounding: no angle needs working out.
    double oneChord = -1;
    auto arcs = [&](const Bend& b) __attribute__((always_inline)) {
        if (join != PS_JOIN_ROUND)
            return false;
        if (!(b.dot > 0 && std::fabs(b.cross) < b.dot)) // an eighth of a turn or more
            return true;
        if (oneChord < 0)
            oneChord = std::tan(2 * kPi / circleSegments(hw * unit)) * (1 - 1e-6);
        return !(std::fabs(b.cross) < b.dot * oneChord);
    };
    // A bend's points on one side (sign +1 left, -1 right), appended to out
    // in the line's direction or, backwards, against it.
    auto side = [&](const Bend& b, double sign, bool backwards, std::vector<PointF>& out)
        __attribute__((always_inline)) {
        const PointF np{s[b.prev].nrm.x * sign, s[b.prev].nrm.y * sign};
        const PointF nn{s[b.next].nrm.x * sign, s[b.next].nrm.y * sign};
        if (b.cross == 0) {
            out.push_back({b.at.x + nn.x, b.at.y + nn.y});
        } else if ((b.cross >= 0) == (sign > 0)) {
            // The inner side: where the two offset sides cross.
            const double f = 1 / (1 + b.dot);
            out.push_back({b.at.x + (np.x + nn.x) * f, b.at.y + (np.y + nn.y) * f});
        } else if (arcs(b)) {
            sectorArc(k, out, b.at, np, nn, std::atan2(b.cross, b.dot), hw, unit, backwards);
        } else {
            // A bevel, or a bend so slight that its arc is one chord.
            const PointF from{b.at.x + np.x, b.at.y + np.y}, to{b.at.x + nn.x, b.at.y + nn.y};
            out.push_back(backwards ? to : from);
            out.push_back(backwards ? from : to);
        }
    };
    std::vector<PointF>&left = k.left, &right = k.right;
    left.clear();
    right.clear();
    if (!closed)
        left.push_back({s[0].a.x + s[0].nrm.x, s[0].a.y + s[0].nrm.y});
    for (const Bend& b : bends)
        side(b, 1, false, left);
    if (closed) {
        for (size_t i = bends.size(); i-- > 0;)
            side(bends[i], -1, true, right);
        return true;
    }
    // An open line's ring goes on round its end, back along its right side
    // and round its start.
    const Seg& e = s[segs - 1];
    left.push_back({e.b.x + e.nrm.x, e.b.y + e.nrm.y});
    if (endCap == PS_ENDCAP_ROUND)
        sectorArc(k, left, capB, e.nrm, {-e.nrm.x, -e.nrm.y}, -kPi, hw, unit);
    left.push_back({e.b.x - e.nrm.x, e.b.y - e.nrm.y});
    for (size_t i = bends.size(); i-- > 0;)
        side(bends[i], -1, true, left);
    left.push_back({s[0].a.x - s[0].nrm.x, s[0].a.y - s[0].nrm.y});
    if (endCap == PS_ENDCAP_ROUND)
        sectorArc(k, left, capA, {-s[0].nrm.x, -s[0].nrm.y}, s[0].nrm, -kPi, hw, unit);
    return true;
}

// The outline's rings as the stroke's shape in the mask.
bool strokeOutline(StrokeScratch& k, AreaMask& m, std::span<const PointF> p, bool closed, double hw,
                   double c, bool cosmetic, DWORD endCap, DWORD join, double unit,
                   RowsLeftOut leaveOut = {}) {
    if (!outlineRings(k, p, closed, hw, c, cosmetic, endCap, join, unit))
        return false;
    if (closed) {
        ringLeavingOut(m, k.left, leaveOut);
        ringLeavingOut(m, k.right, leaveOut);
    } else {
        m.ring(k.left);
    }
    m.commit(LayerPen, WINDING);
    return true;
}

// A stroke along pts as one shape: a quadrilateral per segment, and joins
// and caps only where those leave a gap, so that pieces meet along shared
// edges rather than lie over each other's outline.
// True when the rows of `leaveOut` were left out of a closed stroke's
// vertical edges (see ringLeavingOut); a stroke drawn in pieces keeps them.
bool smoothStroke(AreaMask& m, std::span<const POINT> pts, bool closed, const PenGeom& pen,
                  RowsLeftOut leaveOut = {}) {
    if (pen.null || m.empty())
        return false;
    StrokeScratch& k = strokeScratch();
    std::vector<PointF>&p = k.points, &piece = k.piece;
    // Repeated points dropped.
    if (p.size() < pts.size())
        p.resize(pts.size());
    size_t kept = 0;
    for (size_t i = 0; i < pts.size(); ++i)
        if (i == 0 || pts[i].x != pts[i - 1].x || pts[i].y != pts[i - 1].y)
            p[kept++] = PointF{double(pts[i].x), double(pts[i].y)};
    p.resize(kept);
    if (closed && p.size() > 1 && p.front().x == p.back().x && p.front().y == p.back().y)
        p.pop_back();
    const double w = pen.strokeWidth(), hw = w / 2, c = pen.centre();
    const double unit = 1.0 / pen.scale;
    // A smoothed one-pixel line has no caps, and round joins close its bends.
    const DWORD endCap = pen.cosmetic ? PS_ENDCAP_FLAT : pen.endCap;
    const DWORD join = pen.cosmetic ? PS_JOIN_ROUND : pen.join;
    piece.clear();
    if (p.size() == 1) {
        if (endCap == PS_ENDCAP_ROUND && pts.size() > 1) {
            const PointF at{p[0].x + c, p[0].y + c};
            sectorArc(k, piece, at, {hw, 0}, {hw, 0}, 2 * kPi, hw, unit);
            piece.pop_back();
            m.positiveRing(piece);
            m.commit(LayerPen, WINDING);
        }
        return false;
    }
    if (p.size() < 2)
        return false;
    if (strokeOutline(k, m, p, closed, hw, c, pen.cosmetic, endCap, join, unit, leaveOut))
        return closed;
    const size_t n = p.size(), segs = closed ? n : n - 1;
    auto dirOf = [&](size_t i) {
        const PointF a = p[i], b = p[(i + 1) % n];
        const double len = std::hypot(b.x - a.x, b.y - a.y);
        return PointF{(b.x - a.x) / len, (b.y - a.y) / len};
    };
    PointF prevQuad[4], firstQuad[4];
    for (size_t i = 0; i < segs; ++i) {
        PointF a{p[i].x + c, p[i].y + c}, b{p[(i + 1) % n].x + c, p[(i + 1) % n].y + c};
        const PointF d = dirOf(i), nrm{-d.y * hw, d.x * hw};
        const bool first = !closed && i == 0, last = !closed && i == segs - 1;
        if (pen.cosmetic) {
            // As an aliased line, it covers its first pixel whole and leaves
            // out its last one: both ends move half a pixel back.
            if (first)
                a = PointF{a.x - d.x * c, a.y - d.y * c};
            if (last)
                b = PointF{b.x - d.x * c, b.y - d.y * c};
        }
        PointF qa = a, qb = b;
        if (first && endCap == PS_ENDCAP_SQUARE)
            qa = PointF{a.x - d.x * hw, a.y - d.y * hw};
        if (last && endCap == PS_ENDCAP_SQUARE)
            qb = PointF{b.x + d.x * hw, b.y + d.y * hw};
        const PointF quad[4] = {{qa.x + nrm.x, qa.y + nrm.y},
                                {qb.x + nrm.x, qb.y + nrm.y},
                                {qb.x - nrm.x, qb.y - nrm.y},
                                {qa.x - nrm.x, qa.y - nrm.y}};
        m.positiveRing(quad);
        // Consecutive quadrilaterals overlap inside a bend: counted once.
        if (i > 0)
            m.positiveRing(convexOverlap(quad, prevQuad), -1);
        else
            std::copy(std::begin(quad), std::end(quad), std::begin(firstQuad));
        if (closed && segs > 2 && i == segs - 1)
            m.positiveRing(convexOverlap(quad, firstQuad), -1);
        std::copy(std::begin(quad), std::end(quad), std::begin(prevQuad));
        if (first && endCap == PS_ENDCAP_ROUND) {
            piece.assign(1, a);
            sectorArc(k, piece, a, nrm, {-nrm.x, -nrm.y}, kPi, hw, unit);
            m.positiveRing(piece);
        }
        if (last && endCap == PS_ENDCAP_ROUND) {
            piece.assign(1, b);
            sectorArc(k, piece, b, {-nrm.x, -nrm.y}, nrm, kPi, hw, unit);
            m.positiveRing(piece);
        }
        if (first)
            continue;
        // The join at a fills the outer side of the bend.
        const PointF dp = dirOf((i + n - 1) % n), np{-dp.y * hw, dp.x * hw};
        const double cross = dp.x * d.y - dp.y * d.x, dot = dp.x * d.x + dp.y * d.y;
        if (cross == 0 && dot > 0)
            continue;
        const double turn = std::atan2(cross, dot);
        const PointF o1 = cross >= 0 ? PointF{-np.x, -np.y} : np;
        const PointF o2 = cross >= 0 ? PointF{-nrm.x, -nrm.y} : nrm;
        piece.assign(1, a);
        if (join == PS_JOIN_ROUND) {
            sectorArc(k, piece, a, o1, o2, turn, hw, unit);
        } else {
            piece.push_back({a.x + o1.x, a.y + o1.y});
            piece.push_back({a.x + o2.x, a.y + o2.y});
        }
        m.positiveRing(piece);
    }
    m.commit(LayerPen, WINDING);
    return false;
}

// Points on the ellipse around (cx, cy) at screen angles (counter-clockwise,
// y up) from a0 over `sweep`, ends included.
void ellipseArc(std::vector<PointF>& out, double cx, double cy, double rx, double ry, double a0,
                double sweep, double unit) {
    const int n = std::max(
        2, int(std::ceil(sweep / (2 * kPi) * circleSegments(std::max(rx, ry) * unit))));
    for (int i = 0; i <= n; ++i) {
        const double a = a0 + sweep * i / n;
        const double co = std::cos(a), si = std::sin(a);
        const double t = 1.0 / std::sqrt((co * co) / (rx * rx) + (si * si) / (ry * ry));
        out.push_back({cx + t * co, cy - t * si});
    }
}

// Cosine and sine of (q + i / n) quarter turns, at [q * (n + 1) + i] for
// q in [0, 4) and i in [0, n]. Kept for the smaller n: a shape's outline
// and the inside of its ring come back to the same few.
const std::vector<PointF>& quarterTurns(int n) {
    auto make = [n](std::vector<PointF>& table) -> const std::vector<PointF>& {
        table.clear();
        for (int q = 0; q < 4; ++q)
            for (int i = 0; i <= n; ++i) {
                const double a = (q + double(i) / n) * kPi / 2;
                table.push_back({std::cos(a), std::sin(a)});
            }
        return table;
    };
    static thread_local std::array<std::vector<PointF>, 65> kept;
    static thread_local std::vector<PointF> large;
    if (size_t(n) >= kept.size())
        return make(large);
    std::vector<PointF>& table = kept[size_t(n)];
    return table.empty() ? make(table) : table;
}

// Outline of a smoothed ellipse or rounded rectangle (corner ellipse cw x ch)
// in the box; empty when the box is.
void shapeOutline(std::vector<PointF>& out, bool rounded, double l, double t, double r, double b,
                  double cw, double ch, double unit) {
    out.clear();
    if (r <= l || b <= t)
        return;
    double rx = (r - l) / 2, ry = (b - t) / 2;
    if (rounded) {
        rx = std::min(cw, r - l) / 2;
        ry = std::min(ch, b - t) / 2;
        if (rx <= 0 || ry <= 0) {
            out = {{l, t}, {r, t}, {r, b}, {l, b}};
            return;
        }
    }
    const int n = std::max(2, circleSegments(std::max(rx, ry) * unit) / 4);
    // Quarter turns around the corners' centres, counter-clockwise on screen.
    const PointF centres[4] = {{r - rx, t + ry}, {l + rx, t + ry}, {l + rx, b - ry}, {r - rx, b - ry}};
    const std::vector<PointF>& turns = quarterTurns(n);
    for (int q = 0; q < 4; ++q)
        for (int i = rounded ? 0 : 1; i <= n; ++i) {
            const PointF cs = turns[size_t(q * (n + 1) + i)];
            out.push_back({centres[q].x + rx * cs.x, centres[q].y - ry * cs.y});
        }
}

void paint(DeviceContext& dc, const CoverageMask& m, HBRUSH brush, const PenGeom& pen) {
    paintCoverage(dc, m, brush ? BrushPaint(dc, brush) : BrushPaint(), pen.paint);
}

// Lists a drawing call keeps between figures (one figure is drawn to its
// end before the next begins), told apart by `Tag`.
template <class T, int Tag> std::vector<T>& scratch() {
    static thread_local std::vector<T> list;
    return heldOnce(list);
}

// A logical point in units of 1/scale device pixel: mapped without
// rounding to whole pixels, so a smoothed figure keeps its fine position.
POINT toSamples(DeviceContext& dc, POINT p, int scale) {
    if (scale == 1)
        return dc.toDevice(p);
    double x = p.x, y = p.y;
    dc.toDevice(x, y);
    return POINT{roundToSample(x * scale), roundToSample(y * scale)};
}

// Points in units of 1/scale device pixel into out[0, n), the mapping
// taken once.
void toSamples(DeviceContext& dc, const POINT* pts, size_t n, int scale, POINT* out) {
    if (scale == 1) {
        dc.toDevice(pts, out, n);
        return;
    }
    static thread_local std::vector<double> xy;
    double* mapped = xy.size() >= 2 * n ? xy.data() : (xy.resize(2 * n), xy.data());
    dc.toDevice(pts, mapped, n);
    for (size_t i = 0; i < n; ++i)
        out[i] = POINT{roundToSample(mapped[2 * i] * scale), roundToSample(mapped[2 * i + 1] * scale)};
}

// Points in units of 1/scale device pixel into `out`.
void toSamples(DeviceContext& dc, const POINT* pts, size_t n, int scale, std::vector<POINT>& out) {
    out.resize(n);
    toSamples(dc, pts, n, scale, out.data());
}

// Rings whose edges all run along whole pixels: smoothing would change
// nothing but the cost.
bool onPixelGrid(const std::vector<POINT>& pts, const INT* counts, int rings, int scale) {
    size_t base = 0;
    for (int r = 0; r < rings; ++r) {
        for (int i = 0; i < counts[r]; ++i) {
            POINT a = pts[base + i], b = pts[base + (i + 1) % counts[r]];
            if (a.x % scale || a.y % scale || (a.x != b.x && a.y != b.y))
                return false;
        }
        base += size_t(counts[r]);
    }
    return true;
}

// A convex ring whose closed outline is a round-joined pen so wide that
// every pixel its edges cross lies wholly under the pen: a pixel there is
// at most a diagonal from the edge, and the pen's centre line half a pixel
// each way off it (plus the fiftieth its arcs may fall short). Where the
// pen leaves any of a pixel, the fill then covers it whole or not at all.
bool edgesUnderPen(std::span<const PointF> p, const PenGeom& pen) {
    if (pen.null || pen.cosmetic || pen.join != PS_JOIN_ROUND ||
        pen.strokeWidth() / pen.scale / 2 < std::sqrt(2.0) * 1.5 + 0.1 || p.size() < 3)
        return false;
    // Every turn the same way, and the edges' x direction changing twice
    // at most: once round, not a star.
    int turn = 0, flips = 0;
    double lastDx = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        const PointF a = p[i], b = p[(i + 1) % p.size()], c = p[(i + 2) % p.size()];
        const double cross = (b.x - a.x) * (c.y - b.y) - (b.y - a.y) * (c.x - b.x);
        const int sign = cross > 0 ? 1 : cross < 0 ? -1 : 0;
        if (sign == 0 || (turn && sign != turn))
            return false;
        turn = sign;
        const double dx = b.x - a.x;
        if (dx != 0) {
            flips += lastDx != 0 && (dx > 0) != (lastDx > 0);
            lastDx = dx;
        }
    }
    return flips <= 2;
}

// A ring of four points that is an upright rectangle r.
bool uprightRect(std::span<const PointF> p, double& l, double& t, double& r, double& b) {
    if (p.size() != 4)
        return false;
    for (size_t i = 0; i < 4; ++i) {
        const PointF a = p[i], c = p[(i + 1) % 4];
        if (a.x != c.x && a.y != c.y)
            return false;
    }
    l = std::min({p[0].x, p[1].x, p[2].x, p[3].x});
    t = std::min({p[0].y, p[1].y, p[2].y, p[3].y});
    r = std::max({p[0].x, p[1].x, p[2].x, p[3].x});
    b = std::max({p[0].y, p[1].y, p[2].y, p[3].y});
    // One side down the left edge and one down the right, each the whole
    // height: sides folded back along one line would enclose nothing.
    int left = 0, right = 0;
    for (size_t i = 0; i < 4; ++i) {
        const PointF a = p[i], c = p[(i + 1) % 4];
        if (a.x != c.x || std::min(a.y, c.y) != t || std::max(a.y, c.y) != b)
            continue;
        left += a.x == l;
        right += a.x == r;
    }
    return left == 1 && right == 1 && l < r && t < b;
}

// Runs shorter than this are painted a pixel at a time: most are the one
// or two pixels of an edge, where a call costs more than the pixels.
constexpr int kShortRun = 8;

// A solid fill of an upright rectangle (l, t, r, b in units of `unit`)
// without an outline, painted straight into the pixels over `maskBox`:
// the coverage is what AreaMask::rect gives it and the blend what
// paintAreaCoverage does with a fill alone, without a mask to fill, walk
// and clear.
void paintUprightFill(DeviceContext& dc, const RECT& maskBox, double l, double t, double r,
                      double b, double unit, uint32_t color) {
    if (maskBox.right <= maskBox.left || maskBox.bottom <= maskBox.top)
        return;
    const int w = maskBox.right - maskBox.left, h = maskBox.bottom - maskBox.top;
    l = std::clamp(l * unit - maskBox.left, 0.0, double(w));
    r = std::clamp(r * unit - maskBox.left, 0.0, double(w));
    t = std::clamp(t * unit - maskBox.top, 0.0, double(h));
    b = std::clamp(b * unit - maskBox.top, 0.0, double(h));
    if (!(l < r && t < b))
        return;
    const int c0 = int(l), c1 = std::min(int(std::ceil(r)), w);
    const int r0 = int(t), r1 = std::min(int(std::ceil(b)), h);
    auto share = [&](int c) { return std::min(r, c + 1.0) - std::max(l, double(c)); };
    PixelTarget target = dc.beginDraw();
    if (!target.valid())
        return;
    static thread_local std::vector<uint8_t> cover;
    // What a row covered by `cy` of its height paints inside clip columns
    // [ca, cb): its edge columns one pixel each, the columns between (with
    // edge columns wholly covered, as the middle is in a whole row) one run.
    // Every row but the first and the last is covered whole: one pattern
    // serves them all.
    struct Pattern {
        double cy = -1;
        int left = -1, right = -1; // device columns mixed alone, or -1
        uint32_t leftCover = 0, rightCover = 0;
        int x0 = 0, x1 = 0; // the run, device columns
        uint32_t middle = 0;
    };
    auto patternOf = [&](double cy, int ca, int cb) {
        Pattern p;
        p.cy = cy;
        auto coverOf = [&](int c) {
            return uint32_t(int(std::min(1.0, share(c) * cy) * 255 + 0.5));
        };
        auto edge = [&](int c, uint32_t cv, int& at, uint32_t& atCover) {
            if (c < ca || c >= cb || cv == 0)
                return;
            at = maskBox.left + c;
            atCover = cv;
        };
        if (c1 - 1 <= c0) {
            edge(c0, coverOf(c0), p.left, p.leftCover);
            return p;
        }
        const uint32_t middle = uint32_t(int(cy * 255 + 0.5));
        const uint32_t left = coverOf(c0), right = coverOf(c1 - 1);
        const bool joinLeft = middle == 255 && left == 255;
        const bool joinRight = middle == 255 && right == 255;
        if (!joinLeft)
            edge(c0, left, p.left, p.leftCover);
        if (!joinRight)
            edge(c1 - 1, right, p.right, p.rightCover);
        p.x0 = maskBox.left + std::max(joinLeft ? c0 : c0 + 1, ca);
        p.x1 = maskBox.left + std::min(joinRight ? c1 : c1 - 1, cb);
        p.middle = middle;
        if (p.x0 >= p.x1 || middle == 0)
            p.x0 = p.x1 = 0;
        else if (middle != 255 && p.x1 - p.x0 >= kShortRun) {
            if (cover.size() < size_t(p.x1 - p.x0))
                cover.resize(size_t(p.x1 - p.x0));
            std::fill_n(cover.begin(), p.x1 - p.x0, uint8_t(middle));
        }
        return p;
    };
    auto paintRow = [&](uint32_t* d, const Pattern& p) __attribute__((always_inline)) {
        auto pixel = [&](int x, uint32_t cv) __attribute__((always_inline)) {
            d[x] = cv == 255 ? color : mix255(d[x], 0, color, 0, cv);
        };
        if (p.left >= 0)
            pixel(p.left, p.leftCover);
        if (p.right >= 0)
            pixel(p.right, p.rightCover);
        const int n = p.x1 - p.x0;
        if (n <= 0)
            return;
        if (p.middle == 255)
            fillPixels(d + p.x0, n, color);
        else if (n < kShortRun)
            for (int x = p.x0; x < p.x1; ++x)
                d[x] = mix255(d[x], 0, color, 0, p.middle);
        else
            blendCoverageRow(d + p.x0, cover.data(), n, color);
    };
    const RECT touched = forEachClipPiece(dc.deviceClip(), maskBox, [&](const RECT& a) {
        const int ra = std::max(r0, int(a.top - maskBox.top));
        const int rb = std::min(r1, int(a.bottom - maskBox.top));
        const int ca = int(a.left - maskBox.left), cb = int(a.right - maskBox.left);
        const int f0 = maskBox.left + std::max(c0, ca), f1 = maskBox.left + std::min(c1, cb);
        Pattern p;
        for (int row = ra; row < rb; ++row) {
            const double cy = std::min(b, row + 1.0) - std::max(t, double(row));
            if (cy != p.cy)
                p = patternOf(cy, ca, cb);
            if (row + kFetchRowsAhead < rb)
                fetchPixels(target.at(0, maskBox.top + row + kFetchRowsAhead), f0, f1);
            paintRow(target.at(0, maskBox.top + row), p);
        }
    });
    dc.endDraw(touched);
}

// The fill of an upright rectangle in the middle rows of its outline:
// columns [l, r) of the mask (pixels from its left, clamped to it), each
// covered by its share as AreaMask::rect gives a row it covers whole.
struct MiddleFill {
    uint32_t color;
    double l, r;
    uint32_t cover(int c) const {
        const int c0 = int(l), c1 = int(std::ceil(r));
        if (c < c0 || c >= c1)
            return 0;
        if (c > c0 && c + 1 < c1)
            return 255;
        const double share = std::min(r, c + 1.0) - std::max(l, double(c));
        return uint32_t(int(std::min(1.0, share * 1.0) * 255 + 0.5));
    }
};

// The middle rows of an upright rectangle's outline, whose vertical edges
// the mask left out (ringLeavingOut): only the two side bands
// [bands[k][0], bands[k][1]) (pixels) cross them, each pixel covered by its
// share of the bands, as the exact-area scan sums those edges. Painted as
// paintAreaCoverage paints the pen over the fill, if any.
void paintOutlineSides(DeviceContext& dc, const RECT& maskBox, int row0, int row1,
                       const double (&bands)[2][2], uint32_t color,
                       const std::optional<MiddleFill>& fill = {}) {
    const int cx0 = std::max<int>(int(std::floor(bands[0][0])), maskBox.left);
    const int cx1 = std::min<int>(int(std::ceil(bands[1][1])), maskBox.right);
    const RECT area{cx0, std::max<LONG>(row0, maskBox.top), cx1, std::min<LONG>(row1, maskBox.bottom)};
    if (area.left >= area.right || area.top >= area.bottom)
        return;
    // Every row is the same: each column's fill and pen share, once, as
    // runs of one solid colour or of pixels to mix.
    struct Column {
        uint32_t fc, f, p;
        uint64_t lanes; // fc spread for mixLanes
    };
    auto columnAt = [&](int x) {
        double v = 0;
        for (const auto& band : bands)
            v += std::max(0.0, std::min(x + 1.0, band[1]) - std::max(double(x), band[0]));
        const uint32_t P = uint32_t(int(std::min(v, 1.0) * 255 + 0.5));
        const uint32_t F = fill ? fill->cover(x - maskBox.left) : 0;
        const uint32_t fs = (F * (255 - P) + 127) / 255;
        const uint32_t fc = fs ? fill->color : 0;
        return Column{fc, fs, P, colourLanes(fc)};
    };
    // Between the sides no pen reaches, and a fill covers every column
    // whole when it covers both ends of the gap.
    int g0 = std::max<int>(cx0, int(std::ceil(bands[0][1])));
    int g1 = std::min<int>(cx1, int(std::floor(bands[1][0])));
    if (g0 >= g1 || (fill && (fill->cover(g0 - maskBox.left) != 255 ||
                              fill->cover(g1 - 1 - maskBox.left) != 255)))
        g0 = g1 = cx1;
    struct Run {
        int x0, x1;
        bool solid;
        uint32_t color;
    };
    static thread_local std::vector<Column> cols;
    static thread_local std::vector<Run> runs;
    // Only the columns a run holds are read, and each is written first.
    if (cols.size() < size_t(cx1 - cx0))
        cols.resize(size_t(cx1 - cx0));
    runs.clear();
    for (int x = cx0; x < cx1; ++x) {
        if (x == g0) {
            if (fill)
                runs.push_back({g0, g1, true, fill->color});
            x = g1 - 1;
            continue;
        }
        const Column k = cols[size_t(x - cx0)] = columnAt(x);
        if (k.f + k.p == 0)
            continue;
        const bool solid = k.p == 255 || k.f == 255;
        const uint32_t c = k.p == 255 ? color : k.fc;
        if (!runs.empty() && runs.back().x1 == x && runs.back().solid == solid &&
            (!solid || runs.back().color == c))
            ++runs.back().x1;
        else
            runs.push_back({x, x + 1, solid, c});
    }
    PixelTarget target = dc.beginDraw();
    if (!target.valid())
        return;
    const uint64_t penLanes = colourLanes(color);
    const RECT touched = forEachClipPiece(dc.deviceClip(), area, [&](const RECT& a) {
        for (const Run& run : runs) {
            const int x0 = std::max<int>(run.x0, a.left), x1 = std::min<int>(run.x1, a.right);
            if (x0 >= x1)
                continue;
            const Column* k = &cols[size_t(x0 - cx0)];
            const int n = x1 - x0;
            uint32_t* d = target.at(x0, a.top);
            // A side is a few pixels wide: each row's run is painted in
            // place, not through a call a row.
            if (run.solid && n < kShortRun) {
                for (int y = a.top; y < a.bottom; ++y, d += target.stride)
                    std::fill(d, d + n, run.color);
            } else if (run.solid) {
                for (int y = a.top; y < a.bottom; ++y, d += target.stride)
                    fillPixels(d, n, run.color);
            } else {
                for (int y = a.top; y < a.bottom; ++y, d += target.stride)
                    for (int i = 0; i < n; ++i)
                        d[i] = mixLanes(d[i], k[i].lanes, penLanes, k[i].f, k[i].p);
            }
        }
    });
    dc.endDraw(touched);
}

// A solid fill from pixel centres (`spans` in row order, one a row at most,
// as a convex figure's) under a pen of the same colour, the pen's runs in
// `mask`: what paintAreaCoverage makes of the two, without a fill layer to
// build and merge. A pixel the fill covers is the colour whatever the
// pen's share (the shares add to 255 of one colour); elsewhere the pen is
// mixed alone.
void paintFillUnderPen(DeviceContext& dc, const AreaMask& mask, std::span<const Span> spans,
                       uint32_t color) {
    if (mask.empty())
        return;
    PixelTarget target = dc.beginDraw();
    if (!target.valid())
        return;
    const uint64_t lanes = colourLanes(color);
    const RECT touched = forEachClipPiece(dc.deviceClip(), mask.box(), [&](const RECT& a) {
        const Span* s = std::lower_bound(spans.data(), spans.data() + spans.size(), int(a.top),
                                         [](const Span& q, int y) { return q.y < y; });
        const Span* end = spans.data() + spans.size();
        uint32_t* d = target.at(0, a.top);
        for (int y = a.top; y < a.bottom; ++y, d += target.stride) {
            const Span* row = s;
            if (s != end && s->y == y)
                ++s;
            auto pen = [&](int x0, int x1, uint32_t p) __attribute__((always_inline)) {
                if (p == 255)
                    std::fill(d + x0, d + x1, color);
                else
                    for (int x = x0; x < x1; ++x)
                        d[x] = mixLanes(d[x], 0, lanes, 0, p);
            };
            const std::span<const AreaMask::Run> runs = mask.penRuns(y);
            // Only the pen's runs that reach out of the row's span are
            // looked at, from either end. A row without one is all pen.
            // A whole run that meets the span joins it: both are the colour.
            const int f0 = row == s ? INT_MAX : row->x0, f1 = row == s ? INT_MAX : row->x1;
            int lo = f0, hi = f1;
            for (size_t i = 0; i < runs.size() && runs[i].x0 < f0; ++i) {
                if (runs[i].cover == 255 && runs[i].x1 >= f0) {
                    lo = runs[i].x0;
                    break;
                }
                const int x0 = std::max<int>(runs[i].x0, a.left);
                pen(x0, std::max(x0, std::min({runs[i].x1, f0, int(a.right)})), runs[i].cover);
            }
            for (size_t i = runs.size(); i-- > 0 && runs[i].x1 > f1;) {
                if (runs[i].cover == 255 && runs[i].x0 <= f1) {
                    hi = runs[i].x1;
                    break;
                }
                const int x1 = std::min<int>(runs[i].x1, a.right);
                pen(std::min(x1, std::max({runs[i].x0, f1, int(a.left)})), x1, runs[i].cover);
            }
            if (row != s) {
                const int x0 = std::max<int>(lo, a.left), x1 = std::min<int>(hi, a.right);
                if (x1 - x0 >= kShortRun)
                    fillPixels(d + x0, x1 - x0, color);
                else if (x0 < x1)
                    std::fill(d + x0, d + x1, color);
            }
        }
    });
    dc.endDraw(touched);
}

// ---- Paths ----

bool recording(DeviceContext& dc) {
    return dc.m_path.state == DcPath::State::Open;
}

void pathMoveTo(DeviceContext& dc, POINT p) {
    dc.m_path.points.push_back(p);
    dc.m_path.types.push_back(PT_MOVETO);
}
void pathLineTo(DeviceContext& dc, POINT p) {
    if (dc.m_path.points.empty())
        pathMoveTo(dc, dc.toDevice(dc.state().currentPos));
    dc.m_path.points.push_back(p);
    dc.m_path.types.push_back(PT_LINETO);
}
void pathClose(DeviceContext& dc) {
    if (!dc.m_path.types.empty())
        dc.m_path.types.back() |= PT_CLOSEFIGURE;
}
void pathPolygon(DeviceContext& dc, const std::vector<POINT>& dev) {
    if (dev.empty())
        return;
    pathMoveTo(dc, dev[0]);
    for (size_t i = 1; i < dev.size(); ++i)
        pathLineTo(dc, dev[i]);
    pathClose(dc);
}

// Device polygon of an ellipse arc for paths (closed shapes as polygons).
std::vector<POINT> ellipsePolygon(double l, double t, double r, double b) {
    std::vector<POINT> out;
    double cx = (l + r) / 2, cy = (t + b) / 2, rx = (r - l) / 2, ry = (b - t) / 2;
    double wanted = (std::fabs(rx) + std::fabs(ry)) * 2;
    int n = std::isfinite(wanted) ? int(std::clamp(wanted, 8.0, 720.0)) : 8;
    for (int i = 0; i < n; ++i) {
        double a = 2 * kPi * i / n;
        out.push_back(POINT{LONG(std::lround(cx + rx * std::cos(a))),
                            LONG(std::lround(cy - ry * std::sin(a)))});
    }
    return out;
}

struct Figures {
    std::vector<PointF> points;
    std::vector<int> counts;
    std::vector<bool> closed;
};

// Path -> figures of line points (Beziers flattened).
Figures pathFigures(const DcPath& path) {
    Figures f;
    std::vector<PointF> cur;
    bool closed = false;
    auto flush = [&]() {
        if (!cur.empty()) {
            f.points.insert(f.points.end(), cur.begin(), cur.end());
            f.counts.push_back(int(cur.size()));
            f.closed.push_back(closed);
        }
        cur.clear();
        closed = false;
    };
    for (size_t i = 0; i < path.points.size(); ++i) {
        BYTE t = path.types[i] & ~PT_CLOSEFIGURE;
        PointF p{double(path.points[i].x), double(path.points[i].y)};
        if (t == PT_MOVETO) {
            flush();
            cur.push_back(p);
        } else if (t == PT_BEZIERTO && i + 2 < path.points.size() && !cur.empty()) {
            PointF p2{double(path.points[i + 1].x), double(path.points[i + 1].y)};
            PointF p3{double(path.points[i + 2].x), double(path.points[i + 2].y)};
            flattenBezier(cur.back(), p, p2, p3, cur);
            i += 2;
        } else {
            if (cur.empty())
                cur.push_back(p);
            else
                cur.push_back(p);
        }
        if (path.types[std::min(i, path.types.size() - 1)] & PT_CLOSEFIGURE) {
            closed = true;
            flush();
        }
    }
    flush();
    return f;
}

std::vector<POINT> roundPoints(const PointF* p, int n) {
    std::vector<POINT> out;
    out.reserve(size_t(n));
    for (int i = 0; i < n; ++i)
        out.push_back(POINT{LONG(std::lround(p[i].x)), LONG(std::lround(p[i].y))});
    return out;
}

// An open line through pts (in units of 1/scale pixel), without fill.
void drawOpenStroke(DeviceContext& dc, const std::vector<POINT>& pts, const PenGeom& pen) {
    const RECT box = boxOfScaledPoints(dc, pts, pen.width + 1, pen.scale);
    if (pen.scale > 1) {
        AreaMask m(pixelBoxOf(box, pen.scale), 1.0 / pen.scale);
        smoothStroke(m, pts, false, pen);
        paintAreaCoverage(dc, m, BrushPaint(), pen.paint);
        return;
    }
    CoverageMask m(box);
    strokePolyline(m, pts, false, pen);
    paint(dc, m, nullptr, pen);
}

BOOL drawPolyline(HDC hdc, const POINT* points, size_t count, bool updateCp) {
    DeviceContext* dc = dcOf(hdc);
    if (!dc)
        return FALSE;
    if (!points && count) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Paths record whole device pixels; a drawn line maps its points once,
    // in the units its pen samples them.
    const bool path = recording(*dc);
    const PenGeom pen = path ? PenGeom{} : smoothPenOf(*dc);
    const int scale = path ? 1 : pen.scale;
    std::vector<POINT>& dev = scratch<POINT, 0>();
    const POINT start = dc->state().currentPos;
    dev.resize(count + (updateCp ? 1 : 0));
    if (updateCp)
        dev[0] = toSamples(*dc, start, scale);
    toSamples(*dc, points, count, scale, dev.data() + (updateCp ? 1 : 0));
    if (updateCp && count)
        dc->state().currentPos = points[count - 1];
    if (path) {
        if (!updateCp && !dev.empty())
            pathMoveTo(*dc, dev[0]);
        for (size_t i = 1; i < dev.size(); ++i)
            pathLineTo(*dc, dev[i]);
        return TRUE;
    }
    if (dev.size() < 2)
        return TRUE;
    drawOpenStroke(*dc, dev, pen);
    return TRUE;
}

BOOL drawPolyPolygon(HDC hdc, const POINT* points, const INT* counts, int polygons) {
    DeviceContext* dc = dcOf(hdc);
    if (!dc)
        return FALSE;
    if (!points || !counts || polygons <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    size_t total = 0;
    for (int i = 0; i < polygons; ++i) {
        if (counts[i] < 2) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        total += size_t(counts[i]);
    }
    std::vector<POINT>& dev = scratch<POINT, 0>();
    if (recording(*dc)) {
        toSamples(*dc, points, total, 1, dev);
        size_t base = 0;
        for (int i = 0; i < polygons; ++i) {
            pathPolygon(*dc,
                        std::vector<POINT>(dev.begin() + base, dev.begin() + base + counts[i]));
            base += size_t(counts[i]);
        }
        return TRUE;
    }
    // Mapped once, to whole pixels only where smoothing would change nothing.
    PenGeom pen = smoothPenOf(*dc);
    if (pen.scale > 1) {
        toSamples(*dc, points, total, pen.scale, dev);
        if ((pen.null || pen.cosmetic) && onPixelGrid(dev, counts, polygons, pen.scale))
            pen.scale = 1;
    }
    if (pen.scale == 1)
        toSamples(*dc, points, total, 1, dev);
    RECT box = boxOfScaledPoints(*dc, dev, pen.width + 1, pen.scale);
    if (box.left >= box.right || box.top >= box.bottom)
        return TRUE;
    std::vector<PointF>& pf = scratch<PointF, 0>();
    pf.clear();
    for (const POINT& p : dev)
        pf.push_back({double(p.x), double(p.y)});
    if (pen.null && pen.scale == 1 && layersCollecting(*dc) && dc->state().rop2 == R2_COPYPEN) {
        BrushPaint brush(*dc, dc->state().brush);
        if (brush.isNull())
            return TRUE;
        if (brush.isSolid() &&
            collectLayerPolygons(*dc, pf, std::span(counts, size_t(polygons)),
                                 dc->state().polyFillMode, brush.color()))
            return TRUE;
    }
    if (pen.null && pen.scale == 1) {
        // Without an outline the fill's spans never overlap: no mask needed.
        std::vector<Span>& spans = scratch<Span, 0>();
        spans.clear();
        scanPolygons(pf, std::span(counts, size_t(polygons)), dc->state().polyFillMode, box.top,
                     box.bottom, [&](int y, int x0, int x1) { spans.push_back({y, x0, x1}); });
        HBRUSH brush = dc->state().brush;
        paintSpans(*dc, spans, brush ? BrushPaint(*dc, brush) : BrushPaint());
        return TRUE;
    }
    const BrushPaint fill(*dc, dc->state().brush);
    // Smoothed, the fill and the outline are each scanned by area and the
    // pen painted over the fill.
    if (pen.scale > 1) {
        double l, t, r, b;
        if (pen.null && fill.isSolid() && !fill.isNull() && polygons == 1 &&
            uprightRect(pf, l, t, r, b)) {
            paintUprightFill(*dc, pixelBoxOf(box, pen.scale), l, t, r, b, 1.0 / pen.scale,
                             fill.color());
            return TRUE;
        }
        AreaMask m(pixelBoxOf(box, pen.scale), 1.0 / pen.scale);
        const bool solidFill = fill.isSolid() && !fill.isNull();
        if ((fill.isNull() || solidFill) && !pen.null && polygons == 1 &&
            uprightRect(pf, l, t, r, b)) {
            // A frame: its middle rows are crossed by its sides alone (and
            // the inside of a solid fill), and those are painted straight
            // rather than scanned.
            const double c = pen.centre(), hw = pen.strokeWidth() / 2, unit = 1.0 / pen.scale;
            const int row0 = int(std::ceil((t + c + hw) * unit));
            const int row1 = int(std::floor((b + c - hw) * unit));
            const RowsLeftOut middle{double(row0) * pen.scale, double(row1) * pen.scale};
            const bool leftOut = smoothStroke(m, dev, true, pen, middle) && row0 < row1;
            if (solidFill && leftOut) {
                // The fill's rows above and below the middle, cut at whole
                // rows: each keeps the coverage the whole rectangle gives it.
                m.rect(l, t, r, double(row0) * pen.scale, LayerFill);
                m.rect(l, double(row1) * pen.scale, r, b, LayerFill);
            } else if (solidFill) {
                m.rect(l, t, r, b, LayerFill);
            }
            paintAreaCoverage(*dc, m, fill, pen.paint);
            const double bands[2][2] = {{(l + c - hw) * unit, (l + c + hw) * unit},
                                        {(r + c - hw) * unit, (r + c + hw) * unit}};
            std::optional<MiddleFill> inside;
            if (solidFill) {
                const RECT& mb = m.box();
                const double w = mb.right - mb.left;
                inside = MiddleFill{fill.color(), std::clamp(l * unit - mb.left, 0.0, w),
                                    std::clamp(r * unit - mb.left, 0.0, w)};
            }
            if (leftOut)
                paintOutlineSides(*dc, m.box(), row0, row1, bands, pen.paint.color, inside);
            return TRUE;
        }
        size_t base = 0;
        const bool underPen = solidFill && polygons == 1 && edgesUnderPen(pf, pen);
        if (!fill.isNull() && polygons == 1 && uprightRect(pf, l, t, r, b)) {
            m.rect(l, t, r, b, LayerFill);
        } else if (!fill.isNull() && !underPen) {
            for (int i = 0; i < polygons; ++i) {
                m.ring(std::span(pf).subspan(base, size_t(counts[i])));
                base += size_t(counts[i]);
            }
            m.commit(LayerFill, dc->state().polyFillMode);
        }
        base = 0;
        bool outlined = false;
        for (int i = 0; i < polygons; ++i) {
            outlined = smoothStroke(m, std::span(dev).subspan(base, size_t(counts[i])), true, pen);
            base += size_t(counts[i]);
        }
        if (underPen && outlined) {
            // Only pixels wholly inside or outside show the fill: their
            // centres say which.
            std::vector<PointF>& px = pf;
            for (PointF& q : px)
                q = PointF{q.x / pen.scale, q.y / pen.scale};
            const double s = pen.scale;
            const uint32_t color = fill.color();
            if (color == pen.paint.color && color <= 0xFFFFFFu) { // an arrowhead
                std::vector<Span>& spans = scratch<Span, 0>();
                spans.clear();
                const RECT& mb = m.box();
                auto keep = [&](int y, int x0, int x1) {
                    x0 = std::max<int>(x0, mb.left);
                    x1 = std::min<int>(x1, mb.right);
                    if (x0 < x1)
                        spans.push_back({y, x0, x1});
                };
                // A convex ring's spans come one a row, in order.
                bool convex = scanConvexRing(px, mb.top, mb.bottom, keep);
                if (!convex) {
                    spans.clear();
                    convex = true;
                    scanPolygons(px, std::span(counts, 1), dc->state().polyFillMode, mb.top,
                                 mb.bottom, [&](int y, int x0, int x1) {
                                     convex = convex && (spans.empty() || spans.back().y < y);
                                     keep(y, x0, x1);
                                 });
                }
                if (convex) {
                    paintFillUnderPen(*dc, m, spans, color);
                    return TRUE;
                }
            }
            scanPolygons(px, std::span(counts, 1), dc->state().polyFillMode, m.box().top,
                         m.box().bottom, [&](int y, int x0, int x1) {
                             m.rect(x0 * s, y * s, x1 * s, (y + 1) * s, LayerFill);
                         });
        } else if (underPen) {
            m.ring(pf);
            m.commit(LayerFill, dc->state().polyFillMode);
        }
        paintAreaCoverage(*dc, m, fill, pen.paint);
        return TRUE;
    }
    CoverageMask m(box);
    if (!fill.isNull()) // a hollow outline's inside is not worth scanning
        scanPolygons(pf, std::span(counts, size_t(polygons)), dc->state().polyFillMode,
                     m.box().top, m.box().bottom, into(m, LayerFill));
    size_t base = 0;
    for (int i = 0; i < polygons; ++i) {
        std::vector<POINT> ring(dev.begin() + base, dev.begin() + base + counts[i]);
        strokePolyline(m, ring, true, pen);
        base += size_t(counts[i]);
    }
    paint(*dc, m, dc->state().brush, pen);
    return TRUE;
}

// Bounding box of a shape in device units, ordered.
struct DevBox {
    double l, t, r, b;
};
DevBox deviceBox(DeviceContext& dc, int left, int top, int right, int bottom, int scale = 1) {
    POINT a = toSamples(dc, POINT{left, top}, scale), c = toSamples(dc, POINT{right, bottom}, scale);
    return DevBox{double(std::min(a.x, c.x)), double(std::min(a.y, c.y)),
                  double(std::max(a.x, c.x)), double(std::max(a.y, c.y))};
}

// The mask box of a shape's device box in units of 1/scale pixel.
RECT shapeMaskBox(DeviceContext& dc, DevBox b, int margin, int scale) {
    return scaledRect(figureBox(dc, b.l / scale, b.t / scale, b.r / scale, b.b / scale, margin),
                      scale);
}

// Ring thickness split for a centred pen: `lo` pixels outward, `hi` inward.
void penInsets(const PenGeom& pen, double& outward, double& inward) {
    if (pen.insideFrame || pen.cosmetic) {
        outward = 0;
        inward = pen.width * pen.scale;
        return;
    }
    outward = double((pen.width - 1) / 2) * pen.scale;
    inward = pen.width * pen.scale - outward;
}

enum class Shape { Rect, Ellipse, RoundRect };

void scanShape(Shape s, DevBox b, double cw, double ch, const RECT& box, const SpanFn& out) {
    switch (s) {
    case Shape::Rect: {
        int l = int(std::lround(b.l)), r = int(std::lround(b.r));
        for (int y = std::max<int>(int(std::lround(b.t)), box.top);
             y < std::min<int>(int(std::lround(b.b)), box.bottom); ++y)
            if (l < r)
                out(y, l, r);
        break;
    }
    case Shape::Ellipse:
        scanEllipse(b.l, b.t, b.r, b.b, box.top, box.bottom, out);
        break;
    case Shape::RoundRect:
        scanRoundRect(b.l, b.t, b.r, b.b, cw, ch, box.top, box.bottom, out);
        break;
    }
}

// Outline ring of a closed shape: inside the outer shape, outside the inner.
void shapeRing(CoverageMask& m, Shape s, DevBox b, double cw, double ch, const PenGeom& pen,
               uint8_t layerOverride = 0) {
    double out, in;
    penInsets(pen, out, in);
    DevBox outer{b.l - out, b.t - out, b.r + out, b.b + out};
    DevBox inner{b.l + in, b.t + in, b.r - in, b.b - in};
    // The shapes are convex: one span per row, so the ring is at most two.
    const RECT& box = m.box();
    std::vector<std::pair<int, int>> innerRows(size_t(std::max<LONG>(0, box.bottom - box.top)),
                                               {0, 0});
    scanShape(s, inner, std::max(0.0, cw - 2 * in), std::max(0.0, ch - 2 * in), box,
              [&](int y, int x0, int x1) {
                  if (y >= box.top && y < box.bottom)
                      innerRows[size_t(y - box.top)] = {x0, x1};
              });
    uint8_t layer = layerOverride ? layerOverride : uint8_t(LayerPen);
    scanShape(s, outer, cw + 2 * out, ch + 2 * out, box, [&](int y, int x0, int x1) {
        if (y < box.top || y >= box.bottom)
            return;
        auto [i0, i1] = innerRows[size_t(y - box.top)];
        if (i0 >= i1) {
            m.span(y, x0, x1, layer);
            return;
        }
        m.span(y, x0, std::min(x1, i0), layer);
        m.span(y, std::max(x0, i1), x1, layer);
    });
}

BOOL drawShape(HDC hdc, Shape s, int left, int top, int right, int bottom, int cw, int ch) {
    DeviceContext* dc = dcOf(hdc);
    if (!dc)
        return FALSE;
    DevBox b = deviceBox(*dc, left, top, right, bottom);
    double dcw = std::fabs(cw * dc->scaleX()), dch = std::fabs(ch * dc->scaleY());
    if (recording(*dc)) {
        if (s == Shape::Rect)
            pathPolygon(*dc, {POINT{LONG(b.l), LONG(b.t)}, POINT{LONG(b.l), LONG(b.b)},
                              POINT{LONG(b.r), LONG(b.b)}, POINT{LONG(b.r), LONG(b.t)}});
        else
            pathPolygon(*dc, ellipsePolygon(b.l, b.t, b.r, b.b));
        return TRUE;
    }
    PenGeom pen = penOf(*dc);
    if (s != Shape::Rect) { // an upright rectangle has no edge to smooth
        pen = smoothPenOf(*dc);
        if (pen.scale > 1) {
            b = deviceBox(*dc, left, top, right, bottom, pen.scale);
            dcw *= pen.scale;
            dch *= pen.scale;
        }
    }
    if (pen.scale > 1) {
        AreaMask m(pixelBoxOf(shapeMaskBox(*dc, b, pen.width + 1, pen.scale), pen.scale),
                   1.0 / pen.scale);
        if (m.empty())
            return TRUE;
        const bool rounded = s == Shape::RoundRect;
        const BrushPaint fill(*dc, dc->state().brush);
        const double unit = 1.0 / pen.scale;
        std::vector<PointF> outline, inner;
        if (pen.null) {
            shapeOutline(inner, rounded, b.l, b.t, b.r, b.b, dcw, dch, unit);
        } else {
            // The ring between the outline grown and shrunk by the pen; the
            // fill shows inside it.
            double out, in;
            penInsets(pen, out, in);
            shapeOutline(outline, rounded, b.l - out, b.t - out, b.r + out, b.b + out, dcw + 2 * out,
                         dch + 2 * out, unit);
            shapeOutline(inner, rounded, b.l + in, b.t + in, b.r - in, b.b - in,
                         std::max(0.0, dcw - 2 * in), std::max(0.0, dch - 2 * in), unit);
            m.ring(outline);
            m.ring(inner);
            m.commit(LayerPen, ALTERNATE);
            m.setFillBesidePen();
        }
        if (!fill.isNull()) {
            m.ring(inner);
            m.commit(LayerFill, WINDING);
        }
        paintAreaCoverage(*dc, m, fill, pen.paint);
        return TRUE;
    }
    const RECT box = shapeMaskBox(*dc, b, pen.width + 1, pen.scale);
    if (s == Shape::Rect && pen.null) {
        // Without an outline its rows never overlap: no mask needed.
        static thread_local std::vector<Span> spans;
        spans.clear();
        const int l = std::max<int>(int(std::lround(b.l)), box.left);
        const int r = std::min<int>(int(std::lround(b.r)), box.right);
        scanShape(s, b, 0, 0, box, [&](int y, int, int) {
            if (l < r)
                spans.push_back({y, l, r});
        });
        paintSpans(*dc, spans, BrushPaint(*dc, dc->state().brush));
        return TRUE;
    }
    CoverageMask m(box);
    if (m.empty())
        return TRUE;
    if (!BrushPaint(*dc, dc->state().brush).isNull())
        scanShape(s, b, dcw, dch, m.box(), into(m, LayerFill));
    if (!pen.null) {
        PenGeom solid = pen;
        solid.dashes.clear(); // styled closed shapes are drawn by their outline path below
        if (pen.cosmetic && !pen.dashes.empty() && s == Shape::Rect) {
            int l = int(b.l), t = int(b.t), r = int(b.r) - 1, bt = int(b.b) - 1;
            strokePolyline(m, {POINT{l, t}, POINT{r, t}, POINT{r, bt}, POINT{l, bt}}, true, pen);
        } else {
            shapeRing(m, s, b, dcw, dch, solid);
        }
    }
    paint(*dc, m, dc->state().brush, pen);
    return TRUE;
}

enum class ArcKind { Arc, Chord, Pie };

// Angle of a device point seen from the centre, counter-clockwise on
// screen, in [0, 2 pi).
double screenAngle(double cx, double cy, double x, double y) {
    double a = std::atan2(-(y - cy), x - cx);
    return a < 0 ? a + 2 * kPi : a;
}

PointF onEllipse(double cx, double cy, double rx, double ry, double a) {
    double c = std::cos(a), s = std::sin(a);
    double t = 1.0 / std::sqrt((c * c) / (rx * rx) + (s * s) / (ry * ry));
    return PointF{cx + t * c, cy - t * s};
}

BOOL drawArc(HDC hdc, ArcKind kind, int left, int top, int right, int bottom, int xs, int ys,
             int xe, int ye, bool arcTo) {
    DeviceContext* dc = dcOf(hdc);
    if (!dc)
        return FALSE;
    // Geometry in units of 1/scale pixel; paths record whole pixels.
    PenGeom pen = recording(*dc) ? penOf(*dc) : smoothPenOf(*dc);
    const int scale = pen.scale;
    DevBox b = deviceBox(*dc, left, top, right, bottom, scale);
    POINT ps = toSamples(*dc, POINT{xs, ys}, scale), pe = toSamples(*dc, POINT{xe, ye}, scale);
    double cx = (b.l + b.r) / 2, cy = (b.t + b.b) / 2, rx = (b.r - b.l) / 2, ry = (b.b - b.t) / 2;
    if (rx <= 0 || ry <= 0)
        return TRUE;
    double a0 = screenAngle(cx, cy, ps.x, ps.y), a1 = screenAngle(cx, cy, pe.x, pe.y);
    // The arc direction is counted in logical space: a flipped axis turns it.
    bool clockwise = dc->state().arcDirection == AD_CLOCKWISE;
    if (dc->scaleX() * dc->scaleY() < 0)
        clockwise = !clockwise;
    if (clockwise)
        std::swap(a0, a1);
    double sweep = a1 - a0;
    if (sweep <= 0)
        sweep += 2 * kPi;
    auto inSweep = [&](double a) {
        double d = a - a0;
        if (d < 0)
            d += 2 * kPi;
        return d <= sweep;
    };
    PointF sp = onEllipse(cx, cy, rx, ry, clockwise ? a1 : a0);
    PointF ep = onEllipse(cx, cy, rx, ry, clockwise ? a0 : a1);
    POINT spi{LONG(std::lround(sp.x)), LONG(std::lround(sp.y))},
        epi{LONG(std::lround(ep.x)), LONG(std::lround(ep.y))};
    if (arcTo) {
        POINT cur = toSamples(*dc, dc->state().currentPos, scale);
        if (!recording(*dc))
            drawOpenStroke(*dc, {cur, spi}, pen);
        double ex = ep.x / scale, ey = ep.y / scale;
        dc->toLogical(ex, ey);
        dc->state().currentPos = POINT{LONG(std::lround(ex)), LONG(std::lround(ey))};
    }
    if (recording(*dc)) {
        // Radii from a file may be anything: the segment count is bounded
        // before it becomes an integer.
        double wanted = (rx + ry) * sweep / 2;
        int n = std::isfinite(wanted) ? int(std::clamp(wanted, 4.0, 720.0)) : 4;
        std::vector<POINT> pts;
        for (int i = 0; i <= n; ++i) {
            double a = clockwise ? a1 - sweep * i / n : a0 + sweep * i / n;
            PointF p = onEllipse(cx, cy, rx, ry, a);
            pts.push_back(POINT{LONG(std::lround(p.x)), LONG(std::lround(p.y))});
        }
        if (kind == ArcKind::Pie)
            pts.push_back(POINT{LONG(std::lround(cx)), LONG(std::lround(cy))});
        if (kind == ArcKind::Arc) {
            pathMoveTo(*dc, pts[0]);
            for (size_t i = 1; i < pts.size(); ++i)
                pathLineTo(*dc, pts[i]);
        } else {
            pathPolygon(*dc, pts);
        }
        return TRUE;
    }
    if (scale > 1) {
        AreaMask m(pixelBoxOf(shapeMaskBox(*dc, b, pen.width + 1, scale), scale), 1.0 / scale);
        if (m.empty())
            return TRUE;
        const double unit = 1.0 / scale;
        const BrushPaint fill = kind == ArcKind::Arc ? BrushPaint() : BrushPaint(*dc, dc->state().brush);
        std::vector<PointF> outline;
        if (!fill.isNull()) {
            // A chord closes the arc straight; a pie through the centre.
            ellipseArc(outline, cx, cy, rx, ry, a0, sweep, unit);
            if (kind == ArcKind::Pie)
                outline.push_back({cx, cy});
            m.ring(outline);
            m.commit(LayerFill, WINDING);
        }
        if (!pen.null) {
            // The ring's part within the sweep, seen from the centre.
            double out, in;
            penInsets(pen, out, in);
            outline.clear();
            ellipseArc(outline, cx, cy, rx + out, ry + out, a0, sweep, unit);
            std::vector<PointF> inner;
            if (rx - in > 0 && ry - in > 0)
                ellipseArc(inner, cx, cy, rx - in, ry - in, a0, sweep, unit);
            else
                inner.push_back({cx, cy});
            outline.insert(outline.end(), inner.rbegin(), inner.rend());
            m.positiveRing(outline);
            m.commit(LayerPen, WINDING);
            POINT c{LONG(std::lround(cx)), LONG(std::lround(cy))};
            if (kind == ArcKind::Pie)
                smoothStroke(m, std::array{epi, c, spi}, false, pen);
            else if (kind == ArcKind::Chord)
                smoothStroke(m, std::array{epi, spi}, false, pen);
        }
        paintAreaCoverage(*dc, m, fill, pen.paint);
        return TRUE;
    }
    CoverageMask m(shapeMaskBox(*dc, b, pen.width + 1, scale));
    if (m.empty())
        return TRUE;
    auto sweepFilter = [&](CoverageMask& target, uint8_t layer, bool chordSide) {
        PointF mid = onEllipse(cx, cy, rx, ry, a0 + sweep / 2);
        double side = (ep.x - sp.x) * (mid.y - sp.y) - (ep.y - sp.y) * (mid.x - sp.x);
        return [&target, layer, chordSide, side, sp, ep, cx, cy, &inSweep](int y, int x0, int x1) {
            // Only the pixels the mask holds are tested: a huge ellipse's
            // rows run far past it.
            x0 = std::max<int>(x0, target.box().left);
            x1 = std::min<int>(x1, target.box().right);
            for (int x = x0; x < x1; ++x) {
                double px = x + 0.5, py = y + 0.5;
                bool keep;
                if (chordSide) {
                    double s = (ep.x - sp.x) * (py - sp.y) - (ep.y - sp.y) * (px - sp.x);
                    keep = (s >= 0) == (side >= 0);
                } else {
                    keep = inSweep(screenAngle(cx, cy, px, py));
                }
                if (keep)
                    target.pixel(x, y, layer);
            }
        };
    };
    if (kind != ArcKind::Arc)
        scanEllipse(b.l, b.t, b.r, b.b, m.box().top, m.box().bottom,
                    sweepFilter(m, LayerFill, kind == ArcKind::Chord));
    if (!pen.null) {
        CoverageMask ring(m.box());
        PenGeom solid = pen;
        shapeRing(ring, Shape::Ellipse, b, 0, 0, solid, LayerPen);
        const RECT& rb = ring.box();
        for (int y = rb.top; y < rb.bottom; ++y)
            for (int x = rb.left; x < rb.right; ++x)
                if (ring.at(x, y) && inSweep(screenAngle(cx, cy, x + 0.5, y + 0.5)))
                    m.pixel(x, y, LayerPen);
        POINT c{LONG(std::lround(cx)), LONG(std::lround(cy))};
        if (kind == ArcKind::Pie)
            strokePolyline(m, {epi, c, spi}, false, solid);
        else if (kind == ArcKind::Chord)
            strokePolyline(m, {epi, spi}, false, solid);
    }
    paint(*dc, m, kind == ArcKind::Arc ? nullptr : dc->state().brush, pen);
    return TRUE;
}

BOOL bezier(HDC hdc, const POINT* points, DWORD count, bool to) {
    DeviceContext* dc = dcOf(hdc);
    if (!dc)
        return FALSE;
    if (!points || (to ? count % 3 != 0 : (count < 1 || (count - 1) % 3 != 0))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<POINT> ctl;
    ctl.reserve(size_t(count) + 1);
    if (to)
        ctl.push_back(dc->state().currentPos);
    for (DWORD i = 0; i < count; ++i)
        ctl.push_back(points[i]);
    std::vector<PointF> dev;
    for (const POINT& p : ctl) {
        double x = p.x, y = p.y;
        dc->toDevice(x, y);
        dev.push_back({x, y});
    }
    if (to && count)
        dc->state().currentPos = points[count - 1];
    if (recording(*dc)) {
        if (!to)
            pathMoveTo(*dc, dc->toDevice(ctl[0]));
        else if (dc->m_path.points.empty())
            pathMoveTo(*dc, dc->toDevice(ctl[0]));
        for (size_t i = 1; i < ctl.size(); ++i) {
            dc->m_path.points.push_back(dc->toDevice(ctl[i]));
            dc->m_path.types.push_back(PT_BEZIERTO);
        }
        return TRUE;
    }
    PenGeom pen = smoothPenOf(*dc);
    for (PointF& p : dev)
        p = PointF{p.x * pen.scale, p.y * pen.scale};
    std::vector<PointF> flat{dev[0]};
    for (size_t i = 0; i + 3 < dev.size(); i += 3)
        flattenBezier(dev[i], dev[i + 1], dev[i + 2], dev[i + 3], flat, 0.25 * pen.scale);
    std::vector<POINT> pts = roundPoints(flat.data(), int(flat.size()));
    pts.erase(std::unique(pts.begin(), pts.end(),
                          [](POINT a, POINT b) { return a.x == b.x && a.y == b.y; }),
              pts.end());
    drawOpenStroke(*dc, pts, pen);
    return TRUE;
}

} // namespace

bool platform::gdi::strokeOutlineRings(std::span<const PointF> p, bool closed, double hw, double c,
                                       bool cosmetic, DWORD endCap, DWORD join, double unit,
                                       std::vector<PointF>& ring, std::vector<PointF>& inner) {
    StrokeScratch& k = strokeScratch();
    if (!outlineRings(k, p, closed, hw, c, cosmetic, endCap, join, unit))
        return false;
    ring = k.left;
    inner = k.right;
    return true;
}

BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT old) {
    DeviceContext* dc = dcOf(hdc);
    if (!dc)
        return FALSE;
    if (old)
        *old = dc->state().currentPos;
    dc->state().currentPos = POINT{x, y};
    if (recording(*dc))
        pathMoveTo(*dc, dc->toDevice(POINT{x, y}));
    return TRUE;
}

BOOL LineTo(HDC hdc, int x, int y) {
    if (DcRecorder* rec = DcRecorder::of(hdc))
        return rec->lineTo(x, y);
    POINT p{x, y};
    return drawPolyline(hdc, &p, 1, true);
}

BOOL GetCurrentPositionEx(HDC hdc, LPPOINT pos) {
    DeviceContext* dc = dcOf(hdc);
    if (!dc || !pos)
        return FALSE;
    *pos = dc->state().currentPos;
    return TRUE;
}

BOOL Polyline(HDC hdc, const POINT* points, int count) {
    if (DcRecorder* rec = DcRecorder::of(hdc))
        return rec->poly(false, points, count);
    if (count < 2 || !points) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return drawPolyline(hdc, points, size_t(count), false);
}

BOOL PolylineTo(HDC hdc, const POINT* points, DWORD count) {
    if (DcRecorder* rec = DcRecorder::of(hdc))
        return count <= 0x7FFFFFFF && rec->polylineTo(points, int(count));
    return drawPolyline(hdc, points, count, true);
}

BOOL PolyPolyline(HDC hdc, const POINT* points, const DWORD* counts, DWORD polylines) {
    if (DcRecorder* rec = DcRecorder::of(hdc))
        return rec->polyPolyline(points, counts, polylines);
    if (!points || !counts) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    size_t base = 0;
    for (DWORD i = 0; i < polylines; ++i) {
        if (!Polyline(hdc, points + base, int(counts[i])))
            return FALSE;
        base += counts[i];
    }
    return TRUE;
}

BOOL Polygon(HDC hdc, const POINT* points, int count) {
    if (DcRecorder* rec = DcRecorder::of(hdc))
        return rec->poly(true, points, count);
    return drawPolyPolygon(hdc, points, &count, 1);
}

BOOL PolyPolygon(HDC hdc, const POINT* points, const INT* counts, int polygons) {
    if (DcRecorder* rec = DcRecorder::of(hdc))
        return rec->polyPolygon(points, counts, polygons);
    return drawPolyPolygon(hdc, points, counts, polygons);
}

BOOL PolyBezier(HDC hdc, const POINT* points, DWORD count) {
    if (DcRecorder* rec = DcRecorder::of(hdc))
        return rec->polyBezier(points, count, false);
    return bezier(hdc, points, count, false);
}
BOOL PolyBezierTo(HDC hdc, const POINT* points, DWORD count) {
    if (DcRecorder* rec = DcRecorder::of(hdc))
        return rec->polyBezier(points, count, true);
    return bezier(hdc, points, count, true);
}

BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) {
    if (DcRecorder* rec = DcRecorder::of(hdc))
        return rec->shape(DcRecorder::Shape::Rect, left, top, right, bottom, 0, 0);
    return drawShape(hdc, Shape::Rect, left, top, right, bottom, 0, 0);
}

BOOL RoundRect(HDC hdc, int left, int top, int right, int bottom, int width, int height) {
    if (DcRecorder* rec = DcRecorder::of(hdc))
        return rec->shape(DcRecorder::Shape::RoundRect, left, top, right, bottom, width, height);
    return drawShape(hdc, Shape::RoundRect, left, top, right, bottom, width, height);
}

BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom) {
    if (DcRecorder* rec = DcRecorder::of(hdc))
        return rec->shape(DcRecorder::Shape::Ellipse, left, top, right, bottom, 0, 0);
    return drawShape(hdc, Shape::Ellipse, left, top, right, bottom, 0, 0);
}

BOOL Arc(HDC hdc, int l, int t, int r, int b, int xs, int ys, int xe, int ye) {
    if (DcRecorder* rec = DcRecorder::of(hdc))
        return rec->arc(DcRecorder::Arc::Arc, l, t, r, b, xs, ys, xe, ye);
    return drawArc(hdc, ArcKind::Arc, l, t, r, b, xs, ys, xe, ye, false);
}
BOOL ArcTo(HDC hdc, int l, int t, int r, int b, int xs, int ys, int xe, int ye) {
    if (DcRecorder* rec = DcRecorder::of(hdc))
        return rec->arc(DcRecorder::Arc::ArcTo, l, t, r, b, xs, ys, xe, ye);
    return drawArc(hdc, ArcKind::Arc, l, t, r, b, xs, ys, xe, ye, true);
}
BOOL Chord(HDC hdc, int l, int t, int r, int b, int xs, int ys, int xe, int ye) {
    if (DcRecorder* rec = DcRecorder::of(hdc))
        return rec->arc(DcRecorder::Arc::Chord, l, t, r, b, xs, ys, xe, ye);
    return drawArc(hdc, ArcKind::Chord, l, t, r, b, xs, ys, xe, ye, false);
}
BOOL Pie(HDC hdc, int l, int t, int r, int b, int xs, int ys, int xe, int ye) {
    if (DcRecorder* rec = DcRecorder::of(hdc))
        return rec->arc(DcRecorder::Arc::Pie, l, t, r, b, xs, ys, xe, ye);
    return drawArc(hdc, ArcKind::Pie, l, t, r, b, xs, ys, xe, ye, false);
}

namespace {
RECT deviceRect(DeviceContext& dc, const RECT& r) {
    POINT a = dc.toDevice(POINT{r.left, r.top}), b = dc.toDevice(POINT{r.right, r.bottom});
    return RECT{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}
} // namespace

int FillRect(HDC hdc, const RECT* rect, HBRUSH brush) {
    if (DcRecorder* rec = DcRecorder::of(hdc))
        return rec->fillRect(rect, brush);
    DeviceContext* dc = dcOf(hdc);
    if (!dc || !rect || !lookupAs<Brush>(brush)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Corners are ordered in device space, so a y-up world's rectangle
    // fills whichever way its top and bottom are given.
    patternRect(*dc, deviceRect(*dc, *rect), PATCOPY, BrushPaint(*dc, brush));
    return TRUE;
}

int FrameRect(HDC hdc, const RECT* rect, HBRUSH brush) {
    if (DcRecorder* rec = DcRecorder::of(hdc))
        return rec->frameRect(rect, brush);
    DeviceContext* dc = dcOf(hdc);
    if (!dc || !rect || !lookupAs<Brush>(brush)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    RECT r = deviceRect(*dc, *rect);
    int wx = std::max(1, dc->deviceLengthX(1));
    int wy = std::max(1, int(std::lround(std::fabs(dc->scaleY()))));
    CoverageMask m(figureBox(*dc, r.left, r.top, r.right, r.bottom, 0));
    for (int y = std::max(r.top, m.box().top); y < std::min(r.bottom, m.box().bottom); ++y) {
        if (y < r.top + wy || y >= r.bottom - wy)
            m.span(y, r.left, r.right, LayerFill);
        else {
            m.span(y, r.left, r.left + wx, LayerFill);
            m.span(y, r.right - wx, r.right, LayerFill);
        }
    }
    // Frames paint with the brush in copy mode whatever the ROP2.
    int rop2 = std::exchange(dc->state().rop2, R2_COPYPEN);
    paintCoverage(*dc, m, BrushPaint(*dc, brush), PenPaint{});
    dc->state().rop2 = rop2;
    return TRUE;
}

BOOL InvertRect(HDC hdc, const RECT* rect) {
    if (DcRecorder* rec = DcRecorder::of(hdc))
        return rect && rec->patBlt(rect->left, rect->top, rect->right - rect->left,
                                   rect->bottom - rect->top, DSTINVERT);
    DeviceContext* dc = dcOf(hdc);
    if (!dc || !rect)
        return FALSE;
    patternRect(*dc, deviceRect(*dc, *rect), DSTINVERT, BrushPaint());
    return TRUE;
}

BOOL DrawFocusRect(HDC hdc, const RECT* rect) {
    DeviceContext* dc = dcOf(hdc);
    if (!dc || !rect)
        return FALSE;
    RECT r = deviceRect(*dc, *rect);
    CoverageMask m(figureBox(*dc, r.left, r.top, r.right, r.bottom, 0));
    // Every other pixel of the frame, inverted: drawing it again erases it.
    auto dot = [&](int x, int y) {
        if (((x + y) & 1) == 0)
            m.pixel(x, y, LayerPen);
    };
    const RECT& box = m.box();
    for (int x = std::max(r.left, box.left); x < std::min(r.right, box.right); ++x) {
        dot(x, r.top);
        if (r.bottom - 1 > r.top)
            dot(x, r.bottom - 1);
    }
    for (int y = std::max(r.top + 1, box.top); y < std::min(r.bottom - 1, box.bottom); ++y) {
        dot(r.left, y);
        if (r.right - 1 > r.left)
            dot(r.right - 1, y);
    }
    int rop2 = std::exchange(dc->state().rop2, R2_XORPEN);
    PenPaint white{0xFFFFFF, 0, false};
    paintCoverage(*dc, m, BrushPaint(), white);
    dc->state().rop2 = rop2;
    return TRUE;
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color) {
    if (DcRecorder* rec = DcRecorder::of(hdc))
        return rec->setPixel(x, y, color) ? color : CLR_INVALID;
    DeviceContext* dc = dcOf(hdc);
    if (!dc)
        return CLR_INVALID;
    POINT p = dc->toDevice(POINT{x, y});
    if (!dc->deviceClip().contains(p.x, p.y))
        return CLR_INVALID;
    PixelTarget t = dc->beginDraw();
    uint32_t px = dc->devicePixel(color);
    *t.at(p.x, p.y) = px;
    dc->endDraw(RECT{p.x, p.y, p.x + 1, p.y + 1});
    return RGB(BYTE(px >> 16), BYTE(px >> 8), BYTE(px));
}

BOOL SetPixelV(HDC hdc, int x, int y, COLORREF color) {
    return SetPixel(hdc, x, y, color) != CLR_INVALID;
}

COLORREF GetPixel(HDC hdc, int x, int y) {
    DeviceContext* dc = dcOf(hdc);
    if (!dc)
        return CLR_INVALID;
    POINT p = dc->toDevice(POINT{x, y});
    if (!dc->deviceClip().contains(p.x, p.y))
        return CLR_INVALID;
    PixelTarget t = dc->beginDraw();
    uint32_t px = *t.at(p.x, p.y);
    dc->endDraw(RECT{0, 0, 0, 0});
    return RGB(BYTE(px >> 16), BYTE(px >> 8), BYTE(px));
}

BOOL LineDDA(int xs, int ys, int xe, int ye, LINEDDAPROC proc, LPARAM data) {
    RECT all{INT32_MIN / 2, INT32_MIN / 2, INT32_MAX / 2, INT32_MAX / 2};
    return platform::lineDDAWithin(xs, ys, xe, ye, all, proc, data, nullptr);
}

BOOL platform::lineDDAWithin(int xs, int ys, int xe, int ye, const RECT& limit, LINEDDAPROC proc,
                             LPARAM data, LineDDARange* range) {
    POINT a{xs, ys}, b{xe, ye};
    if (range) {
        LineRange r = lineRangeWithin(a, b, limit);
        *range =
            LineDDARange{r.first, r.end,
                         std::max(std::llabs((long long)xe - xs), std::llabs((long long)ye - ys))};
    }
    if (!proc)
        return range != nullptr;
    traceLine(a, b, limit, [&](int x, int y, long long) { proc(x, y, data); });
    return TRUE;
}

// ---- Paths ----

BOOL BeginPath(HDC hdc) {
    DeviceContext* dc = dcOf(hdc);
    if (!dc)
        return FALSE;
    dc->m_path = DcPath{};
    dc->m_path.state = DcPath::State::Open;
    return TRUE;
}

BOOL EndPath(HDC hdc) {
    DeviceContext* dc = dcOf(hdc);
    if (!dc || dc->m_path.state != DcPath::State::Open) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    dc->m_path.state = DcPath::State::Closed;
    return TRUE;
}

BOOL AbortPath(HDC hdc) {
    DeviceContext* dc = dcOf(hdc);
    if (!dc)
        return FALSE;
    dc->m_path = DcPath{};
    return TRUE;
}

BOOL CloseFigure(HDC hdc) {
    DeviceContext* dc = dcOf(hdc);
    if (!dc || dc->m_path.state != DcPath::State::Open) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    pathClose(*dc);
    return TRUE;
}

namespace {

bool takeClosedPath(DeviceContext& dc, Figures& out) {
    if (dc.m_path.state != DcPath::State::Closed) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    out = pathFigures(dc.m_path);
    dc.m_path = DcPath{};
    return true;
}

BOOL renderPath(HDC hdc, bool fill, bool stroke) {
    DeviceContext* dc = dcOf(hdc);
    Figures f;
    if (!dc || !takeClosedPath(*dc, f))
        return FALSE;
    PenGeom pen = stroke ? penOf(*dc) : PenGeom{};
    std::vector<POINT> all = roundPoints(f.points.data(), int(f.points.size()));
    CoverageMask m(boxOfPoints(*dc, all, pen.width + 1));
    if (m.empty())
        return TRUE;
    if (fill) {
        std::vector<PointF> shifted = f.points;
        scanPolygons(shifted, f.counts, dc->state().polyFillMode, m.box().top, m.box().bottom,
                     into(m, LayerFill));
    }
    if (stroke) {
        size_t base = 0;
        for (size_t i = 0; i < f.counts.size(); ++i) {
            std::vector<POINT> ring(all.begin() + base, all.begin() + base + f.counts[i]);
            strokePolyline(m, ring, f.closed[i] || fill, pen);
            base += size_t(f.counts[i]);
        }
    }
    paint(*dc, m, fill ? dc->state().brush : nullptr, pen);
    return TRUE;
}

} // namespace

BOOL FillPath(HDC hdc) {
    return renderPath(hdc, true, false);
}
BOOL StrokePath(HDC hdc) {
    return renderPath(hdc, false, true);
}
BOOL StrokeAndFillPath(HDC hdc) {
    return renderPath(hdc, true, true);
}

HRGN PathToRegion(HDC hdc) {
    DeviceContext* dc = dcOf(hdc);
    Figures f;
    if (!dc || !takeClosedPath(*dc, f))
        return nullptr;
    std::vector<int> spans;
    // Rows far above or below what the DC can show clip nothing more.
    int top = -kRegionRows, bottom = kRegionRows;
    if (std::span<const RECT> shown = dc->deviceClipRects(); !shown.empty()) {
        int h = shown.back().bottom - shown.front().top;
        top = std::max(top, int(shown.front().top) - h);
        bottom = std::min(bottom, int(shown.back().bottom) + h);
    }
    scanPolygons(f.points, f.counts, dc->state().polyFillMode, top, bottom,
                 [&](int y, int x0, int x1) {
                     spans.insert(spans.end(), {y, x0, x1});
                 });
    return static_cast<HRGN>(addObject(std::make_unique<Region>(RectRegion::fromSpans(spans))));
}

BOOL SelectClipPath(HDC hdc, int mode) {
    HRGN rgn = PathToRegion(hdc);
    if (!rgn)
        return FALSE;
    // The region is in device units, as ExtSelectClipRgn expects.
    int r = ExtSelectClipRgn(hdc, rgn, mode);
    DeleteObject(rgn);
    return r != ERROR;
}

BOOL FlattenPath(HDC hdc) {
    DeviceContext* dc = dcOf(hdc);
    if (!dc || dc->m_path.state != DcPath::State::Closed) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Figures f = pathFigures(dc->m_path);
    DcPath flat;
    flat.state = DcPath::State::Closed;
    size_t base = 0;
    for (size_t i = 0; i < f.counts.size(); ++i) {
        for (int k = 0; k < f.counts[i]; ++k) {
            PointF p = f.points[base + k];
            flat.points.push_back(POINT{LONG(std::lround(p.x)), LONG(std::lround(p.y))});
            flat.types.push_back(k == 0 ? PT_MOVETO : PT_LINETO);
        }
        if (f.closed[i])
            flat.types.back() |= PT_CLOSEFIGURE;
        base += size_t(f.counts[i]);
    }
    dc->m_path = std::move(flat);
    return TRUE;
}

int GetPath(HDC hdc, LPPOINT points, LPBYTE types, int count) {
    DeviceContext* dc = dcOf(hdc);
    if (!dc || dc->m_path.state != DcPath::State::Closed) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    int n = int(dc->m_path.points.size());
    if (count == 0)
        return n;
    if (count < n || !points || !types) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    for (int i = 0; i < n; ++i) {
        points[i] = dc->toLogical(dc->m_path.points[size_t(i)]);
        types[i] = dc->m_path.types[size_t(i)];
    }
    return n;
}
