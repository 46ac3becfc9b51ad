// Layered fills; see layered_fill.h.
#include "platform/gdi/layered_fill.h"

#include "platform/gdi/pen_brush.h"
#include "platform/gdi/raster_ops.h"
#include "platform/gdi/smooth_edges.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace platform::gdi {

namespace {

// A clip larger than this (a printer's page) is not worth a buffer that
// stays allocated: its figures are drawn one by one.
constexpr size_t kMaxLayerPixels = size_t(1) << 22;

// A figure's outline as y-monotone chains of edges, each edge from its top
// point down: a row crosses a chain at most once, found by moving a cursor
// down the chain, so a many-sided figure (a ring of two circles) is
// scanned without sorting its edges. The crossings, and the spans made of
// them, are those the scan converter finds for the same edges.
struct ChainEdge {
    double x0, y0, x1, y1;
};

struct Chain {
    double top, bottom; // rows whose centre lies in [top, bottom) cross it
    int at, end;        // the edge the last row crossed; the chain's end
    int dir;            // +1 where the outline runs downward
};

// One DC collects at a time; its buffers stay for the next one.
struct Layers {
    const DeviceContext* dc = nullptr;
    bool painting = false;
    bool ready = false;             // the buffer matches `clip`
    bool tooLarge = false;          // the clip's box exceeds kMaxLayerPixels
    std::vector<RECT> clip;         // the clip the layers were collected in
    RECT box{0, 0, 0, 0};           // its box: the buffer's extent
    int width = 0;
    std::vector<uint16_t> index;    // per pixel of the box: 0 or the last layer
    std::vector<std::pair<int, int>> extent; // per row: the columns reached
    std::vector<uint32_t> colours;  // per layer; entry 0 unused
    // Rectangles over the same rows whose columns join into one run: only
    // the first row is written until another figure comes, then copied.
    struct {
        int top = 0, bottom = 0, left = 0, right = 0;
        bool open = false;
    } rows;
    std::vector<ChainEdge> edges;   // of the figure being scanned
    std::vector<Chain> chains;
    std::vector<std::pair<double, int>> xs;
    std::vector<int> contourChains; // rings: each contour's first chain
    std::vector<int> cuts;          // rings: a row's pixel boundaries, per contour
    std::vector<int> cutStart;
};

// Out of line: code that inlines it would look the thread's copy up on every use.
[[gnu::noinline]] Layers& layers() {
    static thread_local Layers l;
    return l;
}

bool sameClip(const Layers& l, std::span<const RECT> now) {
    return now.size() == l.clip.size() &&
           (now.empty() || std::memcmp(now.data(), l.clip.data(), now.size_bytes()) == 0);
}

// The buffer for the DC's present clip, empty.
void prepare(Layers& l, DeviceContext& dc) {
    std::span<const RECT> now = dc.deviceClipRects();
    l.clip.assign(now.begin(), now.end());
    l.box = dc.deviceClip().box();
    if (l.box.right <= l.box.left || l.box.bottom <= l.box.top)
        l.box = RECT{0, 0, 0, 0};
    l.width = l.box.right - l.box.left;
    l.tooLarge = size_t(l.width) * size_t(l.box.bottom - l.box.top) > kMaxLayerPixels;
    if (l.tooLarge)
        l.box = RECT{0, 0, 0, 0};
    l.width = l.box.right - l.box.left;
    l.index.assign(size_t(l.width) * size_t(l.box.bottom - l.box.top), 0);
    l.extent.assign(size_t(l.box.bottom - l.box.top), {int(l.box.right), int(l.box.left)});
    l.colours.assign(1, 0);
    l.rows.open = false;
    l.ready = true;
}

// The layer a new figure on dc gets in `color`, the buffer made ready for
// it; 0 when the figure is to be drawn directly.
uint16_t nextLayer(Layers& l, DeviceContext& dc, uint32_t color) {
    if (l.dc != &dc || l.painting)
        return 0;
    if (l.ready && (!sameClip(l, dc.deviceClipRects()) || l.colours.size() > 0xFFFF)) {
        flushLayers(dc);
        l.ready = false;
    }
    if (!l.ready)
        prepare(l, dc);
    if (l.tooLarge)
        return 0;
    l.colours.push_back(color);
    return uint16_t(l.colours.size() - 1);
}

// Where figures land: the buffer's rows, taken once per figure so that
// the per-span work touches no thread-local state.
struct Cover {
    uint16_t* index;
    std::pair<int, int>* extent;
    RECT box;
    int width;
    uint16_t layer;

    explicit Cover(Layers& l, uint16_t layer)
        : index(l.index.data()), extent(l.extent.data()), box(l.box), width(l.width),
          layer(layer) {}

    // Row y lies in the box.
    void operator()(int y, int x0, int x1) const {
        x0 = std::max<int>(x0, box.left);
        x1 = std::min<int>(x1, box.right);
        if (x0 >= x1)
            return;
        const size_t row = size_t(y - box.top);
        uint16_t* p = index + row * size_t(width) + (x0 - box.left);
        uint16_t* const end = p + (x1 - x0);
        // Four pixels a store where the run is long enough.
        const uint64_t four = uint64_t(layer) * 0x0001000100010001ull;
        for (; end - p >= 4; p += 4)
            std::memcpy(p, &four, sizeof four);
        for (; p != end; ++p)
            *p = layer;
        auto& e = extent[row];
        e.first = std::min(e.first, x0);
        e.second = std::max(e.second, x1);
    }
};

// The rectangles' first row copied to their other rows.
void settleRows(Layers& l) {
    auto& p = l.rows;
    if (!p.open)
        return;
    p.open = false;
    const size_t first = size_t(p.top - l.box.top), width = size_t(l.width);
    const uint16_t* from = &l.index[first * width + size_t(p.left - l.box.left)];
    const size_t n = size_t(p.right - p.left);
    for (size_t row = first + 1; row < size_t(p.bottom - l.box.top); ++row) {
        std::memcpy(&l.index[row * width + size_t(p.left - l.box.left)], from, n * sizeof *from);
        auto& e = l.extent[row];
        e.first = std::min(e.first, p.left);
        e.second = std::max(e.second, p.right);
    }
}

// The chains of one closed contour, appended to the layers' lists.
void addChains(Layers& l, const PointF* p, int n) {
    int i = 0;
    while (i < n) {
        const PointF a = p[i], b = p[(i + 1) % n];
        if (a.y == b.y) {
            ++i;
            continue;
        }
        const int dir = a.y < b.y ? 1 : -1;
        const size_t first = l.edges.size();
        // Consecutive edges running the same way; level ones between them
        // keep the chain's rows contiguous.
        for (; i < n; ++i) {
            PointF u = p[i], v = p[(i + 1) % n];
            if (u.y == v.y)
                continue;
            if ((u.y < v.y ? 1 : -1) != dir)
                break;
            if (dir < 0)
                std::swap(u, v);
            l.edges.push_back({u.x, u.y, v.x, v.y});
        }
        if (dir < 0)
            std::reverse(l.edges.begin() + ptrdiff_t(first), l.edges.end());
        const size_t end = l.edges.size();
        l.chains.push_back({l.edges[first].y0, l.edges[end - 1].y1, int(first), int(end), dir});
    }
}

// ceil without the library call it costs on the baseline instruction set.
inline double ceilOf(double v) {
    if (std::fabs(v) < 4.0e15) {
        const double t = double((long long)v);
        return t < v ? t + 1 : t;
    }
    return std::ceil(v);
}

// Rows [y0, y1) of the figure in l.chains as `layer`.
void scanChains(Layers& l, int y0, int y1, int fillMode, uint16_t layer) {
    const Cover cover(l, layer);
    const ChainEdge* edges = l.edges.data();
    Chain* const chains = l.chains.data();
    Chain* const chainsEnd = chains + l.chains.size();
    // A row's crossings: on the stack for the usual few chains.
    std::pair<double, int> few[16];
    if (l.chains.size() > std::size(few))
        l.xs.resize(l.chains.size());
    std::pair<double, int>* const xs = l.chains.size() > std::size(few) ? l.xs.data() : few;
    const bool winding = fillMode == WINDING;
    for (int y = y0; y < y1; ++y) {
        const double yc = y + 0.5;
        size_t n = 0;
        bool vertical = true;
        double change = y1; // the first row at which a chain starts or an edge ends
        for (Chain* k = chains; k != chainsEnd; ++k) {
            if (!(k->top <= yc && yc < k->bottom)) {
                if (vertical && k->top > yc)
                    change = std::min(change, ceilOf(k->top - 0.5));
                continue;
            }
            while (edges[k->at].y1 <= yc)
                ++k->at;
            const ChainEdge& e = edges[k->at];
            vertical = vertical && e.x0 == e.x1;
            if (vertical)
                change = std::min(change, ceilOf(e.y1 - 0.5));
            const double t = (yc - e.y0) / (e.y1 - e.y0);
            const std::pair<double, int> c{e.x0 + t * (e.x1 - e.x0), k->dir};
            size_t j = n++;
            for (; j > 0 && c.first < xs[j - 1].first; --j)
                xs[j] = xs[j - 1];
            xs[j] = c;
        }
        // Upright sides cross every row up to the next event alike.
        const int last = vertical ? std::min(y1, int(change)) - 1 : y;
        int count = 0;
        for (size_t i = 0; i + 1 < n; ++i) {
            count += winding ? xs[i].second : 1;
            if (winding ? count == 0 : (count & 1) == 0)
                continue;
            const int a = int(ceilOf(xs[i].first - 0.5)), b = int(ceilOf(xs[i + 1].first - 0.5));
            for (int r = y; r <= last; ++r)
                cover(r, a, b);
        }
        y = last;
    }
}

// The pixel boundaries of contour c on the row through yc, in order: its
// even-odd spans are [cuts[0], cuts[1]), [cuts[2], cuts[3]) ...; the
// crossings are those scanChains finds for the same edges.
void contourCuts(Layers& l, int c, double yc) {
    const ChainEdge* edges = l.edges.data();
    const size_t first = l.cuts.size();
    for (int i = l.contourChains[size_t(c)]; i < l.contourChains[size_t(c) + 1]; ++i) {
        Chain& k = l.chains[size_t(i)];
        if (!(k.top <= yc && yc < k.bottom))
            continue;
        while (edges[k.at].y1 <= yc)
            ++k.at;
        const ChainEdge& e = edges[k.at];
        const double t = (yc - e.y0) / (e.y1 - e.y0);
        const double x = e.x0 + t * (e.x1 - e.x0);
        l.cuts.push_back(int(ceilOf(x - 0.5)));
        for (size_t j = l.cuts.size() - 1; j > first && l.cuts[j] < l.cuts[j - 1]; --j)
            std::swap(l.cuts[j], l.cuts[j - 1]);
    }
}

// Row y of ring `layer`: the pixels inside exactly one of two contours,
// their boundaries in [a0, a1) and [b0, b1).
void xorSpans(const Cover& cover, int y, const int* a0, const int* a1, const int* b0,
              const int* b1) {
    bool inside = false;
    int from = 0;
    while (a0 != a1 || b0 != b1) {
        const int x = (b0 == b1 || (a0 != a1 && *a0 <= *b0)) ? *a0++ : *b0++;
        if (inside)
            cover(y, from, x);
        inside = !inside;
        from = x;
    }
}

} // namespace

bool collectLayerRings(DeviceContext& dc, std::span<const PointF> points,
                       std::span<const int> counts, std::span<const uint32_t> colors) {
    const size_t contours = counts.size();
    if (contours == 0 || colors.size() != contours)
        return false;
    Layers& l = layers();
    if (l.ready && l.colours.size() + contours > 0xFFFF)
        flushLayers(dc);
    const uint16_t first = nextLayer(l, dc, colors[0]);
    if (!first)
        return false;
    for (size_t c = 1; c < contours; ++c)
        l.colours.push_back(colors[c]);
    settleRows(l);
    l.edges.clear();
    l.chains.clear();
    l.contourChains.assign(1, 0);
    size_t base = 0;
    double top = 1e300, bottom = -1e300;
    for (int n : counts) {
        if (n >= 0 && base + size_t(n) <= points.size()) {
            addChains(l, points.data() + base, n);
            base += size_t(n);
        }
        l.contourChains.push_back(int(l.chains.size()));
    }
    for (const Chain& k : l.chains) {
        top = std::min(top, k.top);
        bottom = std::max(bottom, k.bottom);
    }
    if (l.chains.empty())
        return true;
    const int y0 = std::max<int>(l.box.top, int(ceilOf(top - 0.5)));
    const int y1 = std::min<int>(l.box.bottom, int(ceilOf(bottom - 0.5)));
    Cover cover(l, first);
    l.cutStart.resize(contours + 1);
    const int last = int(contours) - 1;
    for (int y = y0; y < y1; ++y) {
        const double yc = y + 0.5;
        l.cuts.clear();
        // A pixel ends in the last band whose outer contour holds it and
        // whose inner one does not: so where each contour is one span on
        // the row (the usual case), a band is its span less the next one.
        bool single = true;
        for (int c = 0; c <= last; ++c) {
            l.cutStart[size_t(c)] = int(l.cuts.size());
            contourCuts(l, c, yc);
            const size_t n = l.cuts.size() - size_t(l.cutStart[size_t(c)]);
            single = single && (n == 0 || n == 2);
        }
        l.cutStart[contours] = int(l.cuts.size());
        const int* cut = l.cuts.data();
        auto from = [&](int c) { return cut + l.cutStart[size_t(c)]; };
        if (single) {
            for (int c = 0; c <= last; ++c) {
                if (from(c + 1) == from(c))
                    continue;
                cover.layer = uint16_t(first + c);
                const int* o = from(c);
                if (c < last && from(c + 2) != from(c + 1)) {
                    const int* i = from(c + 1);
                    cover(y, o[0], std::min(o[1], i[0]));
                    cover(y, std::max(o[0], i[1]), o[1]);
                } else {
                    cover(y, o[0], o[1]);
                }
            }
            continue;
        }
        for (int c = 0; c < last; ++c) {
            cover.layer = uint16_t(first + c);
            xorSpans(cover, y, from(c), from(c + 1), from(c + 1), from(c + 2));
        }
        cover.layer = uint16_t(first + last);
        xorSpans(cover, y, from(last), from(last + 1), nullptr, nullptr);
    }
    return true;
}

bool layersCollecting(const DeviceContext& dc) {
    const Layers& l = layers();
    return l.dc == &dc && !l.painting;
}

bool collectLayerPolygons(DeviceContext& dc, std::span<const PointF> points,
                          std::span<const int> counts, int fillMode, uint32_t color) {
    Layers& l = layers();
    const uint16_t layer = nextLayer(l, dc, color);
    if (!layer)
        return false;
    settleRows(l);
    l.edges.clear();
    l.chains.clear();
    size_t base = 0;
    for (int n : counts) {
        if (n < 0 || base + size_t(n) > points.size())
            break;
        addChains(l, points.data() + base, n);
        base += size_t(n);
    }
    if (l.chains.empty())
        return true;
    double top = 1e300, bottom = -1e300;
    for (const Chain& c : l.chains) {
        top = std::min(top, c.top);
        bottom = std::max(bottom, c.bottom);
    }
    scanChains(l, std::max<int>(l.box.top, int(ceilOf(top - 0.5))),
               std::min<int>(l.box.bottom, int(ceilOf(bottom - 0.5))), fillMode, layer);
    return true;
}

bool collectLayerRect(DeviceContext& dc, const RECT& r, uint32_t color) {
    Layers& l = layers();
    const uint16_t layer = nextLayer(l, dc, color);
    if (!layer)
        return false;
    const int top = std::max<int>(r.top, l.box.top), bottom = std::min<int>(r.bottom, l.box.bottom);
    const int left = std::max<int>(r.left, l.box.left), right = std::min<int>(r.right, l.box.right);
    if (top >= bottom || left >= right)
        return true;
    auto& p = l.rows;
    if (p.open && (top != p.top || bottom != p.bottom || right < p.left || left > p.right))
        settleRows(l);
    if (!p.open)
        p = {top, bottom, left, right, true};
    p.left = std::min(p.left, left);
    p.right = std::max(p.right, right);
    Cover(l, layer)(top, left, right);
    return true;
}

void flushLayers(DeviceContext& dc) {
    Layers& l = layers();
    if (l.dc != &dc || l.painting || !l.ready || l.colours.size() <= 1)
        return;
    settleRows(l);
    l.painting = true;
    PixelTarget t = dc.beginDraw();
    RECT touched{0, 0, 0, 0};
    if (t.valid()) {
        const uint32_t* colours = l.colours.data();
        for (const RECT& c : l.clip) {
            RECT a = clipPiece(c, l.box);
            for (int y = a.top; y < a.bottom; ++y) {
                auto [e0, e1] = l.extent[size_t(y - l.box.top)];
                int x0 = std::max<int>(a.left, e0), x1 = std::min<int>(a.right, e1);
                if (x0 >= x1)
                    continue;
                RECT piece{x0, y, x1, y + 1};
                UnionRect(&touched, &touched, &piece);
                const uint16_t* src = &l.index[size_t(y - l.box.top) * size_t(l.width)] - l.box.left;
                uint32_t* d = t.at(0, y);
                for (int x = x0; x < x1; ++x)
                    if (uint16_t k = src[x])
                        d[x] = colours[k];
            }
        }
    }
    dc.endDraw(touched);
    // Empty again, touching only the rows' reached columns.
    for (size_t row = 0; row < l.extent.size(); ++row) {
        auto& [e0, e1] = l.extent[row];
        if (e0 < e1) {
            uint16_t* p = &l.index[row * size_t(l.width)];
            std::fill(p + (e0 - l.box.left), p + (e1 - l.box.left), uint16_t(0));
        }
        e0 = l.box.right;
        e1 = l.box.left;
    }
    l.colours.assign(1, 0);
    l.painting = false;
}

void forgetLayers(const DeviceContext& dc) {
    Layers& l = layers();
    if (l.dc == &dc) {
        l.dc = nullptr;
        l.ready = false;
    }
}

} // namespace platform::gdi

using namespace platform::gdi;

BOOL PlatBeginLayers(HDC hdc) {
    DeviceContext* dc = DeviceContext::fromHandle(hdc);
    if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    int tech = GetDeviceCaps(hdc, TECHNOLOGY);
    if (dc->kind() == DcKind::Info || (tech != DT_RASDISPLAY && tech != DT_RASPRINTER))
        return FALSE;
    Layers& l = layers();
    if (l.dc && l.dc != dc) {
        // One DC at a time: the other paints what it holds and stops.
        flushLayers(*const_cast<DeviceContext*>(l.dc));
        l.dc = nullptr;
    }
    if (l.dc == dc)
        return TRUE;
    l.dc = dc;
    l.ready = false;
    return TRUE;
}

BOOL PlatEndLayers(HDC hdc) {
    DeviceContext* dc = DeviceContext::fromHandle(hdc);
    Layers& l = layers();
    if (!dc || l.dc != dc)
        return FALSE;
    flushLayers(*dc);
    l.dc = nullptr;
    l.ready = false;
    return TRUE;
}

BOOL PlatFillRings(HDC hdc, const POINT* points, const INT* counts, int contours,
                   const COLORREF* colours) {
    DeviceContext* dc = DeviceContext::fromHandle(hdc);
    if (!dc || !points || !counts || !colours || contours <= 0 || !layersCollecting(*dc))
        return FALSE;
    const DcState& st = dc->state();
    const Pen* pen = lookupPen(st.pen);
    if ((pen && !pen->isNull()) || st.rop2 != R2_COPYPEN || st.polyFillMode != ALTERNATE ||
        dc->m_path.state == DcPath::State::Open || smoothEdgesFor(*dc))
        return FALSE;
    size_t total = 0;
    for (int i = 0; i < contours; ++i) {
        if (counts[i] < 2)
            return FALSE;
        total += size_t(counts[i]);
    }
    // Each colour as the DC's brush would paint it; anything but a solid
    // colour is drawn figure by figure.
    std::vector<uint32_t> pixels(static_cast<size_t>(contours));
    const HBRUSH brush = static_cast<HBRUSH>(GetStockObject(DC_BRUSH));
    COLORREF was = CLR_INVALID;
    bool solid = true;
    for (int i = 0; i < contours && solid; ++i) {
        const COLORREF before = SetDCBrushColor(hdc, colours[i]);
        if (before == CLR_INVALID) {
            solid = false;
            break;
        }
        if (i == 0)
            was = before;
        BrushPaint paint(*dc, brush);
        solid = paint.isSolid() && !paint.isNull();
        pixels[size_t(i)] = paint.color();
    }
    if (was != CLR_INVALID)
        SetDCBrushColor(hdc, was);
    if (!solid)
        return FALSE;
    std::vector<PointF> dev(total);
    for (size_t i = 0; i < total; ++i) {
        const POINT p = dc->toDevice(points[i]);
        dev[i] = {double(p.x), double(p.y)};
    }
    return collectLayerRings(*dc, dev, std::span(counts, size_t(contours)), pixels) ? TRUE
                                                                                    : FALSE;
}
