// Layered fills; see layered_fill.h.
#include "platform/gdi/layered_fill.h"

#include "platform/gdi/pen_brush.h"
#include "platform/gdi/raster_ops.h"
#include "platform/gdi/smooth_edges.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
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
    // Where row centre yc crosses it: every scan of chains crosses alike.
    double at(double yc) const {
        const double t = (yc - y0) / (y1 - y0);
        return x0 + t * (x1 - x0);
    }
};

// Puts c into the n crossings of xs, kept sorted by x.
inline void insertCrossing(std::pair<double, int>* xs, size_t& n, std::pair<double, int> c) {
    size_t j = n++;
    for (; j > 0 && c.first < xs[j - 1].first; --j)
        xs[j] = xs[j - 1];
    xs[j] = c;
}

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
    struct {
        const int* cut = nullptr;   // rings painted directly: a row's nested spans
        size_t count = 0;
        int from = 0;               // the first one's contour
    } nested;
    std::vector<uint16_t> rowIndex; // and, for rows they do not suit, a row of layers
    std::vector<std::pair<int, int>> spanRows; // rings: per contour, the table rows it spans
    std::vector<int> spanCut;       // and its span on each, row by row
    std::vector<int> spanFrom;      // per row: the contour holding its extent, or 0
    std::vector<int> spanReach;     // per row: one past the last contour with a span
    std::vector<int> spanLast;      // per row: the first of its nested spans; -2 where not nested
    std::vector<int> rowLeft, rowRight;
    std::vector<RECT> boxes;        // rings of nested upright boxes
    std::vector<int> columnDepth, rowDepth;
    std::vector<uint32_t> columnColour; // per column, its own depth's colour
    std::vector<int> deepFrom, deepTo;  // per depth, the columns at least that deep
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
    // The buffer is all zero between uses: it needs only to be large enough.
    const size_t pixels = size_t(l.width) * size_t(l.box.bottom - l.box.top);
    if (l.index.size() < pixels)
        l.index.resize(pixels);
    l.extent.assign(size_t(l.box.bottom - l.box.top), {int(l.box.right), int(l.box.left)});
    l.colours.assign(1, 0);
    l.rows.open = false;
    l.ready = true;
}

// The buffer emptied, touching only the rows' reached columns.
void empty(Layers& l) {
    l.rows.open = false;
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
}

// n pixels in one colour; the bands' runs are often a few pixels, too
// short to pay for the wide stores' set-up: up to eight are two stores of
// four that may overlap, fewer than four one at a time.
inline void fillRun(uint32_t* d, int n, uint32_t colour) {
    if (n > 8) {
        fillPixels(d, n, colour);
    } else if (n >= 4) {
        const uint32_t four[4] = {colour, colour, colour, colour};
        std::memcpy(d, four, sizeof four);
        std::memcpy(d + n - 4, four, sizeof four);
    } else if (n > 0) {
        d[0] = colour;
        d[n >> 1] = colour;
        d[n - 1] = colour;
    }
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
    Cover(uint16_t* index, std::pair<int, int>* extent, RECT box, int width, uint16_t layer)
        : index(index), extent(extent), box(box), width(width), layer(layer) {}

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
    // The point after i, the last one closing on the first: a compare, where
    // a remainder would divide on every edge.
    auto after = [p, n](int i) { return p[i + 1 < n ? i + 1 : 0]; };
    int i = 0;
    while (i < n) {
        const PointF a = p[i], b = after(i);
        if (a.y == b.y) {
            ++i;
            continue;
        }
        const int dir = a.y < b.y ? 1 : -1;
        const size_t first = l.edges.size();
        // Consecutive edges running the same way; level ones between them
        // keep the chain's rows contiguous.
        for (; i < n; ++i) {
            PointF u = p[i], v = after(i);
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

using scan::ceilOf;

// The rows [y0, y1) whose centres the chains from `first` on cross.
void chainRows(const Layers& l, size_t first, int& y0, int& y1) {
    double top = 1e300, bottom = -1e300;
    for (size_t k = first; k < l.chains.size(); ++k) {
        top = std::min(top, l.chains[k].top);
        bottom = std::max(bottom, l.chains[k].bottom);
    }
    y0 = int(ceilOf(top - 0.5));
    y1 = int(ceilOf(bottom - 0.5));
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
            insertCrossing(xs, n, {e.at(yc), k->dir});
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


// The chains of every contour, each contour's first chain in
// l.contourChains, and the rows [y0, y1) they reach; false when none.
bool ringChains(Layers& l, std::span<const PointF> points, std::span<const int> counts, int& y0,
                int& y1) {
    l.edges.clear();
    l.chains.clear();
    l.contourChains.assign(1, 0);
    size_t base = 0;
    for (int n : counts) {
        if (n >= 0 && base + size_t(n) <= points.size()) {
            addChains(l, points.data() + base, n);
            base += size_t(n);
        }
        l.contourChains.push_back(int(l.chains.size()));
    }
    if (l.chains.empty())
        return false;
    chainRows(l, 0, y0, y1);
    return true;
}

// Every contour's cuts on the row through yc (l.cuts, contour c's from
// l.cutStart[c]); true when each is at most one span there.
bool ringCuts(Layers& l, double yc) {
    const size_t contours = l.contourChains.size() - 1;
    l.cuts.clear();
    l.cutStart.resize(contours + 1);
    bool single = true;
    for (size_t c = 0; c < contours; ++c) {
        l.cutStart[c] = int(l.cuts.size());
        contourCuts(l, int(c), yc);
        const size_t n = l.cuts.size() - size_t(l.cutStart[c]);
        single = single && (n == 0 || n == 2);
    }
    l.cutStart[contours] = int(l.cuts.size());
    return single;
}

// The pixel boundary where edge e crosses row y, as contourCuts finds it.
int crossingCut(const ChainEdge& e, int y) {
    const double yc = y + 0.5;
    const double t = (yc - e.y0) / (e.y1 - e.y0);
    return int(ceilOf(e.x0 + t * (e.x1 - e.x0) - 0.5));
}

// crossingCut row after row without a division. For whole coordinates
// under 2^20 and edges under 2^16 rows the boundary is exactly
// ceil(N / D), N = (2 x0 - 1) H + (2 y + 1 - 2 y0) W, D = 2 H, stepped as a
// quotient and remainder; the rounding of crossingCut cannot differ from
// it by that much, except where N / D is whole, which crossingCut decides.
struct EdgeSteps {
    int64_t q = 0, rem = 0, d = 0, stepQ = 0, stepRem = 0;
    bool exact = false;

    EdgeSteps() = default;
    static bool whole(double v) { return std::fabs(v) < 1048576.0 && double(int64_t(v)) == v; }
    static int64_t floorDiv(int64_t a, int64_t b) { // b > 0
        const int64_t q = a / b;
        return q - (a % b < 0 ? 1 : 0);
    }

    EdgeSteps(const ChainEdge& e, int y) {
        exact = whole(e.x0) && whole(e.x1) && whole(e.y0) && whole(e.y1) && e.y1 - e.y0 < 65536;
        if (!exact)
            return;
        const int64_t h = int64_t(e.y1 - e.y0), w = int64_t(e.x1 - e.x0);
        d = 2 * h;
        const int64_t n = (2 * int64_t(e.x0) - 1) * h + (2 * int64_t(y) + 1 - 2 * int64_t(e.y0)) * w;
        q = floorDiv(n, d);
        rem = n - q * d;
        stepQ = floorDiv(2 * w, d);
        stepRem = 2 * w - stepQ * d;
    }
    void next() {
        q += stepQ;
        rem += stepRem;
        if (rem >= d) {
            rem -= d;
            ++q;
        }
    }
    int cut(const ChainEdge& e, int y) const {
        return exact && rem != 0 ? int(q + 1) : crossingCut(e, y);
    }
};

// The rows [y0, y1) two chains of one contour cover, or false where the
// contour is not two chains over the same rows.
bool chainPairRows(const Chain* chains, int n, int& y0, int& y1) {
    if (n != 2)
        return false;
    y0 = int(ceilOf(chains[0].top - 0.5));
    y1 = int(ceilOf(chains[0].bottom - 0.5));
    return y0 == int(ceilOf(chains[1].top - 0.5)) && y1 == int(ceilOf(chains[1].bottom - 0.5));
}

// The cuts of one chain on rows [y, end), row by row from its edge `at`
// on, at p, p + stride ...; `at` is left at the last edge crossed. The
// crossings are those contourCuts finds: each edge stepped, its state kept
// in registers, or crossed row by row where it is too short to pay for
// the steps' set-up (two divisions).
void chainCuts(const ChainEdge* edges, int& at, int y, int end, int* p, size_t stride) {
    constexpr int kSteppedRows = 2;
    while (y < end) {
        while (edges[at].y1 <= y + 0.5)
            ++at;
        const ChainEdge& e = edges[at];
        const int stop = std::min(end, int(ceilOf(e.y1 - 0.5)));
        const EdgeSteps s = stop - y > kSteppedRows ? EdgeSteps(e, y) : EdgeSteps();
        if (!s.exact) {
            for (; y < stop; ++y, p += stride)
                *p = crossingCut(e, y);
            continue;
        }
        // The carry is taken from the remainder's sign rather than by a
        // branch: it follows the slope's fraction, which no predictor does.
        int64_t q = s.q, rem = s.rem;
        const int64_t stepRem = s.stepRem - s.d, stepQ = s.stepQ + 1;
        for (; y < stop; ++y, p += stride) {
            *p = rem != 0 ? int(q + 1) : crossingCut(e, y);
            rem += stepRem;
            const int64_t borrow = rem >> 63; // -1 where no carry
            rem += borrow & s.d;
            q += stepQ + borrow;
        }
    }
}

// Where each contour is two chains over the same rows (circles, boxes),
// so one span on each of its rows: each one's span on each row, each
// chain stepped down its rows, with the crossings contourCuts finds. The
// contours go from the last one out, and a row is left alone once one
// holds the row's clipped extent [left[r], right[r]) whole: those before it
// cannot show there. The table runs row by row (contour c of row r at
// r * contours + c), so that a row is read in one sweep. Each row learns
// on the way whether its spans from that contour in are nested, each in
// the one before (see tableNested). False, and nothing kept, for any other
// contours.
bool spanTable(Layers& l, int y0, int y1, const int* left, const int* right) {
    // Settled rows fewer than this between others are stepped over: a jump
    // costs each chain its steps' set-up.
    constexpr int kGapRows = 8;
    const size_t contours = l.contourChains.size() - 1;
    const size_t rows = size_t(std::max(y1 - y0, 0));
    l.spanRows.resize(contours);
    if (l.spanCut.size() < 2 * contours * rows)
        l.spanCut.resize(2 * contours * rows);
    l.spanFrom.assign(rows, -1);
    l.spanReach.assign(rows, 0);
    l.spanLast.assign(rows, -1);
    int* settled = l.spanFrom.data();
    int* reach = l.spanReach.data();
    int* last = l.spanLast.data();
    const ChainEdge* edges = l.edges.data();
    for (size_t c = contours; c-- > 0;) {
        const int first = l.contourChains[c];
        int from = 0, to = 0;
        if (!chainPairRows(l.chains.data() + first, l.contourChains[c + 1] - first, from, to))
            return false;
        from = std::max(y0, from);
        to = std::min(y1, to);
        l.spanRows[c] = {from - y0, std::max(from, to) - y0};
        int* const cut = l.spanCut.data() + 2 * c;
        const size_t stride = 2 * contours;
        int atA = l.chains[size_t(first)].at, atB = l.chains[size_t(first) + 1].at;
        for (int y = from; y < to;) {
            // The next rows not yet settled, with settled gaps too short to
            // pay for the chains' fresh steps: [y, end).
            while (y < to && settled[y - y0] >= 0)
                ++y;
            if (y == to)
                break;
            int end = y + 1;
            for (int k = end, gap = 0; k < to && gap <= kGapRows; ++k) {
                gap = settled[k - y0] >= 0 ? gap + 1 : 0;
                if (gap == 0)
                    end = k + 1;
            }
            int* const row = cut + stride * size_t(y - y0);
            chainCuts(edges, atA, y, end, row, stride);
            chainCuts(edges, atB, y, end, row + 1, stride);
            int* p = row;
            for (int k = y; k < end; ++k, p += stride) {
                const size_t r = size_t(k - y0);
                if (settled[r] >= 0)
                    continue;
                const int u = std::min(p[0], p[1]), v = std::max(p[0], p[1]);
                p[0] = u;
                p[1] = v;
                if (reach[r] == 0)
                    reach[r] = int(c) + 1;
                // Nested so far: the spans inside run on from the next
                // contour and lie within this one.
                const int in = last[r];
                const bool nested = in == -1 || (in == int(c) + 1 && p[2] >= u && p[3] <= v);
                last[r] = nested ? int(c) : -2;
                if (u <= left[r] && v >= right[r])
                    settled[r] = int(c);
            }
            y = end;
        }
    }
    for (size_t r = 0; r < rows; ++r)
        settled[r] = std::max(settled[r], 0);
    return true;
}

// Whether contour c has a span on row r of the table.
inline bool hasSpan(const Layers& l, size_t c, size_t r) {
    const auto [lo, hi] = l.spanRows[c];
    return int(r) >= lo && int(r) < hi;
}

// Row r of the table as cuts of contours from..last (contour from + i's
// from l.cutStart[i]).
void tableCuts(Layers& l, size_t r, int from) {
    const size_t contours = l.contourChains.size() - 1;
    const int* cut = l.spanCut.data() + 2 * r * contours;
    l.cuts.clear();
    l.cutStart.resize(contours - size_t(from) + 1);
    for (size_t c = size_t(from); c < contours; ++c) {
        l.cutStart[c - size_t(from)] = int(l.cuts.size());
        if (hasSpan(l, c, r)) {
            l.cuts.push_back(cut[2 * c]);
            l.cuts.push_back(cut[2 * c + 1]);
        }
    }
    l.cutStart[contours - size_t(from)] = int(l.cuts.size());
}

// Whether k spans (span i at cut[2 i]) are each nested in the one before;
// if so they are kept as the row's spans, span i in contour from + i's
// colour (see paintNested).
bool keepNested(Layers& l, const int* cut, size_t k, int from) {
    for (size_t c = 0; c + 1 < k; ++c) {
        const int* o = cut + 2 * c;
        if (o[2] < o[0] || o[3] > o[1])
            return false;
    }
    l.nested = {cut, k, from};
    return true;
}

// Pixels a run of paintNested writes at once, whatever its length.
constexpr int kRunStore = 8;

// Built in a register: an array on the stack would be stored and read
// back on every run.
[[gnu::always_inline]] inline void storeRun(uint32_t* d, uint32_t colour) {
#if defined(__SSE2__)
    static_assert(kRunStore == 8);
    const __m128i v = _mm_set1_epi32(int(colour));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), v);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4), v);
#else
    std::fill_n(d, kRunStore, colour);
#endif
}

// The row's nested spans painted over columns [left, right) of d: each
// pixel takes the innermost span holding it. Nested, the spans' left ends
// rise and their right ends fall, so the row is one sweep from left to
// right: a run of each span outside the next, the innermost whole, then
// the other side, each run ending where the next begins.
void paintNested(const Layers& l, uint32_t* d, const uint32_t* colours, int left, int right) {
    const auto [cut, k, from] = l.nested;
    if (k == 0)
        return;
    const uint32_t* own = colours + size_t(from);
    int x = std::max(cut[0], left);
    // The runs are mostly a few pixels, of lengths no predictor follows:
    // each starts with a store of kRunStore pixels whatever its length,
    // those past its end written again by the runs after it, which go on
    // to the outermost span's end. Near that end it goes pixel by pixel.
    const int limit = std::min(cut[1], right);
    auto upTo = [&](int end, uint32_t colour) {
        end = std::min(end, right);
        if (x + kRunStore > limit) {
            for (; x < end; ++x)
                d[x] = colour;
            return;
        }
        storeRun(d + x, colour);
        for (int i = x + kRunStore; i < end; i += kRunStore)
            storeRun(d + std::min(i, end - kRunStore), colour);
        x = std::max(x, end);
    };
    for (size_t c = 1; c < k; ++c)
        upTo(cut[2 * c], own[c - 1]);
    upTo(cut[2 * k - 1], own[k - 1]);
    for (size_t c = k - 1; c-- > 0;)
        upTo(cut[2 * c + 1], own[c]);
}

// Row r of the table as nested spans (see keepNested), from the contour
// that holds the row's extent or the first; false where it is not so nested.
bool tableNested(Layers& l, size_t r, int from) {
    const int k = std::max(l.spanReach[r], from);
    if (l.spanLast[r] != from && k > from)
        return false;
    const size_t contours = l.contourChains.size() - 1;
    l.nested = {l.spanCut.data() + 2 * (r * contours + size_t(from)), size_t(k - from), from};
    return true;
}

// Row y of the rings from the row's cuts, ring i of l.cuts as layer
// first + i.
void ringRow(const Layers& l, Cover cover, int y, bool single, uint16_t first) {
    const int last = int(l.cutStart.size()) - 2;
    const int* cut = l.cuts.data();
    auto from = [&](int c) { return cut + l.cutStart[size_t(c)]; };
    if (single) {
        // A pixel ends in the last band whose outer contour holds it and
        // whose inner one does not: so where each contour is one span on
        // the row (the usual case), a band is its span less the next one.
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
        return;
    }
    for (int c = 0; c < last; ++c) {
        cover.layer = uint16_t(first + c);
        xorSpans(cover, y, from(c), from(c + 1), from(c + 1), from(c + 2));
    }
    cover.layer = uint16_t(first + last);
    xorSpans(cover, y, from(last), from(last + 1), nullptr, nullptr);
}

// The row's cuts as nested spans (see keepNested; contour from + i for
// the cuts' i), where each contour is one span nested in the one before
// and those with no span come last. False for any other row.
bool cutsNested(Layers& l, int from) {
    const size_t contours = l.cutStart.size() - 1;
    size_t k = 0; // contours with a span
    while (k < contours && l.cutStart[k + 1] != l.cutStart[k])
        ++k;
    if (l.cutStart[contours] != l.cutStart[k])
        return false; // a contour with a span after one without
    return keepNested(l, l.cuts.data(), k, from);
}

// Rows [y0, y1) of the rings in l's chains painted through the clip's
// bands; answers the area written.
RECT paintRingRows(Layers& l, const PixelTarget& t, std::span<const RECT> clip, int y0, int y1,
                   const uint32_t* colours) {
    RECT touched{0, 0, 0, 0};
    if (clip.empty())
        return touched;
    // Each row's clipped extent, for the table to know what hides what.
    const int tableTop = std::max<int>(y0, clip.front().top);
    const int tableBottom = std::max(tableTop, std::min<int>(y1, clip.back().bottom));
    l.rowLeft.assign(size_t(tableBottom - tableTop), INT_MAX);
    l.rowRight.assign(size_t(tableBottom - tableTop), INT_MIN);
    for (const RECT& c : clip) {
        for (int y = std::max<int>(c.top, tableTop); y < std::min<int>(c.bottom, tableBottom); ++y) {
            const size_t r = size_t(y - tableTop);
            l.rowLeft[r] = std::min<int>(l.rowLeft[r], c.left);
            l.rowRight[r] = std::max<int>(l.rowRight[r], c.right);
        }
    }
    const bool table =
        spanTable(l, tableTop, tableBottom, l.rowLeft.data(), l.rowRight.data());
    // What is written lies in the clip's box over the figure's rows.
    for (const RECT& c : clip) {
        const RECT piece = clipPiece(c, RECT{c.left, tableTop, c.right, tableBottom});
        if (piece.left < piece.right && piece.top < piece.bottom)
            UnionRect(&touched, &touched, &piece);
    }
    for (size_t i = 0; i < clip.size();) {
        size_t j = i + 1;
        while (j < clip.size() && clip[j].top == clip[i].top)
            ++j;
        const RECT* band = clip.data() + i;
        const RECT* bandEnd = clip.data() + j;
        const int top = std::max<int>(y0, band->top), bottom = std::min<int>(y1, band->bottom);
        i = j;
        const int left = band->left, right = (bandEnd - 1)->right;
        for (int y = top; y < bottom; ++y) {
            int from = 0;
            bool single = true, nested;
            if (table) {
                const size_t r = size_t(y - tableTop);
                from = l.spanFrom[r];
                nested = tableNested(l, r, from);
                if (!nested)
                    tableCuts(l, r, from);
            } else {
                single = ringCuts(l, y + 0.5);
                nested = single && cutsNested(l, 0);
            }
            uint32_t* d = t.at(0, y);
            if (nested) {
                for (const RECT* c = band; c != bandEnd; ++c)
                    paintNested(l, d, colours, c->left, c->right);
                continue;
            }
            // Anything else as layers over one row, then painted.
            l.rowIndex.resize(size_t(right - left));
            std::pair<int, int> reach{right, left};
            Cover cover{l.rowIndex.data(), &reach, RECT{left, y, right, y + 1}, right - left, 1};
            ringRow(l, cover, y, single, uint16_t(1 + from));
            const uint16_t* src = l.rowIndex.data() - left;
            for (const RECT* c = band; c != bandEnd; ++c) {
                const int x0 = std::max<int>(int(c->left), reach.first);
                const int x1 = std::min<int>(int(c->right), reach.second);
                for (int x = x0; x < x1;) {
                    const uint16_t k = src[x];
                    int e = x + 1;
                    while (e < x1 && src[e] == k)
                        ++e;
                    if (k)
                        fillRun(d + x, e - x, colours[k - 1]);
                    x = e;
                }
            }
            if (reach.first < reach.second)
                std::fill(l.rowIndex.begin() + (reach.first - left),
                          l.rowIndex.begin() + (reach.second - left), uint16_t(0));
        }
    }
    return touched;
}


// Contours that are all upright boxes, each inside the one before but
// the last, as their pixels' extents [left, right) x [top, bottom); false
// for any other.
bool nestedBoxes(std::span<const PointF> points, std::span<const int> counts,
                 std::vector<RECT>& boxes) {
    boxes.clear();
    if (points.size() != 4 * counts.size())
        return false;
    for (size_t c = 0; c < counts.size(); ++c) {
        const PointF* p = points.data() + 4 * c;
        const bool across = p[0].y == p[1].y && p[1].x == p[2].x && p[2].y == p[3].y &&
                            p[3].x == p[0].x;
        const bool down = p[0].x == p[1].x && p[1].y == p[2].y && p[2].x == p[3].x &&
                          p[3].y == p[0].y;
        if (counts[c] != 4 || !(across || down))
            return false;
        // A box's rows and columns are those whose centres lie inside it.
        const RECT b{int(ceilOf(std::min(p[0].x, p[2].x) - 0.5)),
                     int(ceilOf(std::min(p[0].y, p[2].y) - 0.5)),
                     int(ceilOf(std::max(p[0].x, p[2].x) - 0.5)),
                     int(ceilOf(std::max(p[0].y, p[2].y) - 0.5))};
        if (c > 0 && c + 1 < counts.size()) {
            const RECT& o = boxes.back();
            if (b.left < o.left || b.top < o.top || b.right > o.right || b.bottom > o.bottom)
                return false;
        }
        boxes.push_back(b);
    }
    return true;
}

// For each of [from, to), how many of the first n nested boxes hold it
// between their `lo` and `hi` sides: with the boxes nested, those are the
// first ones, and no fewer than hold it on either side alone.
void boxDepths(const RECT* boxes, int n, LONG RECT::*lo, LONG RECT::*hi, int from, int to,
               std::vector<int>& depth) {
    depth.resize(size_t(std::max(to - from, 0)));
    int low = 0, high = n; // boxes with lo <= v; boxes with hi > v
    for (int v = from; v < to; ++v) {
        while (low < n && boxes[low].*lo <= v)
            ++low;
        while (high > 0 && boxes[high - 1].*hi <= v)
            --high;
        depth[size_t(v - from)] = std::min(low, high);
    }
}

// Nested boxes painted through the clip's rectangles: a pixel takes the
// last box holding it, the one both its column and its row reach; the
// last box lies over them all.
RECT paintBoxRows(Layers& l, const PixelTarget& t, std::span<const RECT> clip,
                  const uint32_t* colours) {
    const RECT* boxes = l.boxes.data();
    const int nested = int(l.boxes.size()) - 1;
    const RECT& top = l.boxes.back();
    RECT reach = boxes[0];
    UnionRect(&reach, &boxes[0], &top);
    RECT area{0, 0, 0, 0};
    for (const RECT& c : clip) {
        RECT piece = clipPiece(c, reach);
        if (piece.left < piece.right && piece.top < piece.bottom)
            UnionRect(&area, &area, &piece);
    }
    if (area.left >= area.right)
        return area;
    boxDepths(boxes, nested, &RECT::left, &RECT::right, area.left, area.right, l.columnDepth);
    boxDepths(boxes, nested, &RECT::top, &RECT::bottom, area.top, area.bottom, l.rowDepth);
    const int* column = l.columnDepth.data() - area.left;
    // A column's depth rises, then falls (boxes it is right of, boxes it
    // is left of): those at least v deep are the columns [from[v], to[v]).
    // A row of depth v is then the columns' own colours up to from[v], v's
    // colour to to[v], and the columns' colours again.
    const int width = area.right - area.left;
    l.columnColour.resize(size_t(width));
    l.deepFrom.assign(size_t(nested) + 2, area.right);
    l.deepTo.assign(size_t(nested) + 2, area.left);
    for (int x = area.left, deepest = 0; x < area.right; ++x) {
        const int k = column[x];
        l.columnColour[size_t(x - area.left)] = k ? colours[k - 1] : 0;
        for (; deepest < k; ++deepest)
            l.deepFrom[size_t(deepest) + 1] = x;
    }
    for (int x = area.right - 1, deepest = 0; x >= area.left; --x)
        for (; deepest < column[x]; ++deepest)
            l.deepTo[size_t(deepest) + 1] = x + 1;
    const uint32_t* columnColour = l.columnColour.data() - area.left;
    const uint32_t last = colours[nested];
    for (const RECT& c : clip) {
        const RECT piece = clipPiece(c, area);
        for (int y = piece.top; y < piece.bottom; ++y) {
            const int rowDepth = l.rowDepth[size_t(y - area.top)];
            uint32_t* d = t.at(0, y);
            // Columns [x, end) of the row; columns of no depth stay as they are.
            auto depths = [&](int x, int end) {
                const int shown = std::max(x, l.deepFrom[1]), shownEnd = std::min(end, l.deepTo[1]);
                const int deep = std::max(shown, l.deepFrom[size_t(rowDepth)]);
                const int deepEnd = std::min(shownEnd, l.deepTo[size_t(rowDepth)]);
                auto copy = [&](int a, int b) {
                    if (a < b)
                        std::memcpy(d + a, columnColour + a, size_t(b - a) * sizeof *d);
                };
                if (deep < deepEnd) {
                    copy(shown, deep);
                    fillRun(d + deep, deepEnd - deep, colours[rowDepth - 1]);
                    copy(deepEnd, shownEnd);
                } else {
                    copy(shown, shownEnd);
                }
            };
            if (y < top.top || y >= top.bottom || top.left >= top.right) {
                if (rowDepth)
                    depths(piece.left, piece.right);
                continue;
            }
            const int x0 = std::clamp<int>(top.left, piece.left, piece.right);
            const int x1 = std::clamp<int>(top.right, x0, piece.right);
            if (rowDepth)
                depths(piece.left, x0);
            fillRun(d + x0, x1 - x0, last);
            if (rowDepth)
                depths(x1, piece.right);
        }
    }
    return area;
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
    int y0 = 0, y1 = 0;
    if (!ringChains(l, points, counts, y0, y1))
        return true;
    y0 = std::max<int>(l.box.top, y0);
    y1 = std::min<int>(l.box.bottom, y1);
    Cover cover(l, first);
    for (int y = y0; y < y1; ++y)
        ringRow(l, cover, y, ringCuts(l, y + 0.5), first);
    return true;
}

bool paintLayerRings(DeviceContext& dc, std::span<const PointF> points,
                     std::span<const int> counts, std::span<const uint32_t> colors) {
    const size_t contours = counts.size();
    if (contours == 0 || colors.size() != contours || contours >= 0xFFFF)
        return false;
    Layers& l = layers();
    if (l.dc != &dc || l.painting)
        return false;
    flushLayers(dc); // what was collected lies below
    int y0 = 0, y1 = 0;
    const bool boxes = nestedBoxes(points, counts, l.boxes);
    if (!boxes && !ringChains(l, points, counts, y0, y1))
        return true;
    l.painting = true;
    PixelTarget t = dc.beginDraw();
    RECT touched{0, 0, 0, 0};
    if (t.valid())
        touched = boxes ? paintBoxRows(l, t, dc.deviceClipRects(), colors.data())
                        : paintRingRows(l, t, dc.deviceClipRects(), y0, y1, colors.data());
    dc.endDraw(touched);
    l.painting = false;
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
    int y0, y1;
    chainRows(l, 0, y0, y1);
    scanChains(l, std::max<int>(l.box.top, y0), std::min<int>(l.box.bottom, y1), fillMode, layer);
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
                int x = x0;
                // Four at a time where none of the four is empty.
                for (; x + 4 <= x1; x += 4) {
                    uint64_t four;
                    std::memcpy(&four, src + x, sizeof four);
                    if (((four - 0x0001000100010001ull) & ~four & 0x8000800080008000ull) == 0) {
                        d[x] = colours[src[x]];
                        d[x + 1] = colours[src[x + 1]];
                        d[x + 2] = colours[src[x + 2]];
                        d[x + 3] = colours[src[x + 3]];
                        continue;
                    }
                    for (int i = x; i < x + 4; ++i)
                        if (uint16_t k = src[i])
                            d[i] = colours[k];
                }
                for (; x < x1; ++x)
                    if (uint16_t k = src[x])
                        d[x] = colours[k];
            }
        }
    }
    dc.endDraw(touched);
    empty(l);
    l.painting = false;
}

bool chainPairCuts(std::span<const PointF> contour, int yMin, int yMax, int& top, int& bottom,
                   const int*& cuts) {
    // Lists of its own: a region is made while figures may be collecting.
    static thread_local Layers scratch;
    Layers& l = scratch;
    top = bottom = 0;
    cuts = nullptr;
    l.edges.clear();
    l.chains.clear();
    if (contour.size() < 2 || contour.size() > size_t(INT_MAX))
        return false;
    addChains(l, contour.data(), int(contour.size()));
    int y0 = 0, y1 = 0;
    if (!chainPairRows(l.chains.data(), int(l.chains.size()), y0, y1))
        return false;
    if (std::max(y0, yMin) >= std::min(y1, yMax))
        return true;
    top = std::max(y0, yMin);
    bottom = std::min(y1, yMax);
    // Each chain's cuts down the rows.
    l.cuts.resize(2 * size_t(bottom - top));
    int atA = l.chains[0].at, atB = l.chains[1].at;
    chainCuts(l.edges.data(), atA, top, bottom, l.cuts.data(), 2);
    chainCuts(l.edges.data(), atB, top, bottom, l.cuts.data() + 1, 2);
    cuts = l.cuts.data();
    return true;
}

void forgetLayers(const DeviceContext& dc) {
    Layers& l = layers();
    if (l.dc == &dc) {
        if (l.ready)
            empty(l);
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

namespace {

// Whether figures go straight into the pixels: layers collecting, no pen,
// the copy mode, no open path, aliased edges, and at least two points a
// figure; `total` their points.
bool figuresGoStraight(DeviceContext* dc, const POINT* points, const INT* counts, int figures,
                       const COLORREF* colours, size_t& total) {
    if (!dc || !points || !counts || !colours || figures <= 0 || !layersCollecting(*dc))
        return false;
    const DcState& st = dc->state();
    const Pen* pen = lookupPen(st.pen);
    if ((pen && !pen->isNull()) || st.rop2 != R2_COPYPEN ||
        dc->m_path.state == DcPath::State::Open || smoothEdgesFor(*dc))
        return false;
    total = 0;
    for (int i = 0; i < figures; ++i) {
        if (counts[i] < 2)
            return false;
        total += size_t(counts[i]);
    }
    return true;
}

// Device pixels as the scan's doubles.
void figurePoints(std::span<const POINT> mapped, std::vector<PointF>& out) {
    out.resize(mapped.size());
    for (size_t i = 0; i < mapped.size(); ++i)
        out[i] = {double(mapped[i].x), double(mapped[i].y)};
}

// The figures' points in device pixels, rounded as every drawing call
// rounds them.
void figurePoints(DeviceContext& dc, const POINT* points, size_t total, std::vector<PointF>& out) {
    static thread_local std::vector<POINT> mapped;
    mapped.resize(total);
    dc.toDevice(points, mapped.data(), total);
    figurePoints(mapped, out);
}

} // namespace

BOOL PlatFillRings(HDC hdc, const POINT* points, const INT* counts, int contours,
                   const COLORREF* colours) {
    DeviceContext* dc = DeviceContext::fromHandle(hdc);
    size_t total = 0;
    if (!figuresGoStraight(dc, points, counts, contours, colours, total) ||
        dc->state().polyFillMode != ALTERNATE)
        return FALSE;
    // Each colour as the DC's brush would paint it; anything but a solid
    // colour is drawn figure by figure.
    std::vector<uint32_t> pixels(static_cast<size_t>(contours));
    const HBRUSH brush = static_cast<HBRUSH>(GetStockObject(DC_BRUSH));
    COLORREF was = CLR_INVALID;
    bool solid = true;
    // The DC's brush paints its colour as the device pixel of that colour:
    // once the first colour shows that, the others need no brush.
    int brushed = contours;
    for (int i = 0; i < brushed && solid; ++i) {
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
        if (i == 0 && pixels[0] == dc->devicePixel(colours[0]))
            brushed = 1;
    }
    if (was != CLR_INVALID)
        SetDCBrushColor(hdc, was);
    if (!solid)
        return FALSE;
    for (int i = brushed; i < contours; ++i)
        pixels[size_t(i)] = dc->devicePixel(colours[i]);
    std::vector<PointF> dev;
    figurePoints(*dc, points, total, dev);
    return paintLayerRings(*dc, dev, std::span(counts, size_t(contours)), pixels) ? TRUE : FALSE;
}

namespace platform::gdi {

namespace {

// A row crosses a band's outline at most this often.
constexpr size_t kBandChains = 16;

// One band of paintBands: its chains in the scratch lists and its rows.
struct BandFigure {
    int chain0, chain1;
    int y0, y1;
    uint32_t colour;
    // Upright figures keep their spans until a chain starts or an edge ends.
    bool upright;
    int until;     // the first row the kept spans do not hold for
    int spans;     // how many of its spans hold
    int spanAt;    // where they are kept in the band scratch's spans
    int run;       // a run of strips (see StripRun), or -1
};

// An edge of a strip, from its top point down.
struct StripEdge {
    double x0, y0, x1, y1;
    int dir; // +1 where the strip's outline runs downward along it
    // Whether row centre yc crosses it, and where.
    bool crosses(double yc) const { return y0 <= yc && yc < y1; }
    double at(double yc) const { return x0 + (yc - y0) / (y1 - y0) * (x1 - x0); }
};

// Quadrilaterals side by side, each sharing its first side with the third
// of the one before ({A0, B0, B1, A1}, {A1, B1, B2, A2} ...): a row finds
// each shared side's crossing once, for both strips.
struct StripRun {
    size_t edges; // into the strip edges: count + 1 sides, count B ends, count A ends
    int count;
    size_t colours; // into the strip colours
    // Rows from `top` on: the strips an end of which the row crosses, those
    // of row top + r at ends[endRows[rows + r] .. endRows[rows + r + 1]).
    int top, rowCount;
    size_t rows;
    // Every side the first moved along one way, further each time: a row
    // crosses a run of consecutive sides, in order along the row.
    bool ordered;
    // Ordered, and every side's boundary exact as EdgeSteps finds it: the
    // sides share one quotient a row (see SideCuts), of the first side's
    // numerator n0 + step * y over d.
    bool shared = false;
    int64_t n0 = 0, step = 0, d = 1;
    // The last row's window (see stripWindow): the next row's is near it.
    struct {
        int row = INT_MIN;
        int c0 = 0, c1 = 0, jl = 0, jr = 0;
    } window{};
};

// The boundaries of sides that are the first one moved by whole offsets
// (o_j): side j's numerator in EdgeSteps is the first's plus
// c_j = 2 (ox_j H - oy_j W), so one division a row gives every side's
// quotient and remainder, side j's from c_j's own (kept as q_j D + r_j).
struct SideCuts {
    const ChainEdge* edges; // the sides, for the crossings decided in doubles
    const int64_t* q;
    const int64_t* r;
    int64_t d, rowQ, rowR;
    int y;

    // ceil(N_j / D): side j's boundary, or one less where N_j / D is whole
    // (there the crossing in doubles decides).
    int exact(int j) const {
        const int64_t s = rowR + r[j];
        return int(rowQ + q[j] + (s > 0) + (s > d));
    }
    // Side j's boundary, as crossingCut gives it.
    int operator()(int j) const {
        const int64_t s = rowR + r[j];
        if (s == 0 || s == d) [[unlikely]]
            return crossingCut(edges[j], y);
        return int(rowQ + q[j] + 1 + (s > d));
    }
};

struct BandScratch {
    std::vector<BandFigure> figures;
    std::vector<std::pair<int, int>> spans;  // kept by upright figures, kBandChains each
    std::vector<std::pair<int, int>> pieces; // a row's painted columns
    std::vector<std::pair<int, int>> row;    // a row's clip intervals
    std::vector<uint32_t> pixels;            // per figure
    std::vector<PointF> points;              // in device units
    std::vector<uint32_t> buffer;            // a row's colours over the clip's box
    std::vector<int> events;                 // rows where figures begin or end
    std::vector<int> tops, bottoms;          // the rows figures begin and end at, sorted
    std::vector<int> active;                 // the figures over the row, in order
    std::vector<int> order;                  // the figures by their first row
    std::vector<StripRun> runs;
    std::vector<StripEdge> stripEdges;
    std::vector<uint32_t> stripColours;
    std::vector<double> sideX;               // a row's crossing of each side of a run
    std::vector<ChainEdge> sides;            // per strip edge, as a chain edge
    std::vector<int64_t> sideQ, sideR;       // shared runs: per side, c_j / D (see SideCuts)
    std::vector<int> endRows, ends;
    std::vector<uint8_t> atEnd;              // per strip of a run: an end crosses the row
    std::vector<POINT> mapped;               // the figures' points in device pixels
    std::vector<RECT> boxes;                 // figures that are upright boxes
    std::vector<uint32_t> boxColours;
    std::vector<int> rowBox;                 // per row: the last box over it, or -1
};

[[gnu::noinline]] BandScratch& bandScratch() {
    static thread_local BandScratch s;
    return s;
}

// How many figures from figure f (its points from `base`) form a run of
// strips.
size_t stripsFrom(std::span<const PointF> points, std::span<const int> counts, size_t base,
                  size_t f) {
    auto same = [](PointF a, PointF b) { return a.x == b.x && a.y == b.y; };
    size_t k = 0;
    while (f + k < counts.size() && counts[f + k] == 4 &&
           base + 4 * (k + 1) <= points.size()) {
        const PointF* q = points.data() + base + 4 * k;
        if (k > 0 && !(same(q[0], q[-1]) && same(q[1], q[-2])))
            break;
        ++k;
    }
    return k;
}

StripEdge stripEdge(PointF u, PointF v) {
    if (u.y < v.y)
        return {u.x, u.y, v.x, v.y, 1};
    return {v.x, v.y, u.x, u.y, u.y == v.y ? 0 : -1}; // level: crossed by no row
}

// Whether the k + 1 sides A_j B_j of the strips from q are the first moved
// by offsets o_j, each no higher than the one before and no nearer along
// the row: then the sides a row crosses are consecutive and their
// crossings ordered along it, up to rounding.
bool sidesInOrder(const PointF* q, size_t k) {
    auto a = [&](size_t j) { return j < k ? q[4 * j] : q[4 * k - 1]; };
    auto b = [&](size_t j) { return j < k ? q[4 * j + 1] : q[4 * k - 2]; };
    const double dx = b(0).x - a(0).x, dy = b(0).y - a(0).y;
    if (dy == 0 || std::fabs(dx) > 1e7 || std::fabs(dy) > 1e7)
        return false;
    int way = 0; // of the offsets' distance across the sides
    double along = 0;
    for (size_t j = 1; j <= k; ++j) {
        const PointF p = a(j), r = b(j);
        if (r.x - p.x != dx || r.y - p.y != dy || p.y < a(j - 1).y ||
            std::fabs(p.x - a(0).x) > 1e7 || std::fabs(p.y - a(0).y) > 1e7)
            return false;
        // Whole numbers below 2^53: exact.
        const double across = (p.x - a(0).x) * dy - (p.y - a(0).y) * dx;
        const int step = across > along ? 1 : across < along ? -1 : 0;
        if (step && way && step != way)
            return false;
        way = way ? way : step;
        along = across;
    }
    return true;
}

// Whether the n sides from `first`, each the first moved, all have exact
// boundaries; if so their offsets' shares of the row's quotient are kept,
// and the first side's numerator in the run.
bool shareSides(BandScratch& s, StripRun& run, size_t first, size_t n) {
    const StripEdge* side = &s.stripEdges[first];
    for (size_t j = 0; j < n; ++j)
        if (!EdgeSteps(ChainEdge{side[j].x0, side[j].y0, side[j].x1, side[j].y1}, 0).exact)
            return false;
    const int64_t h = int64_t(side[0].y1 - side[0].y0), w = int64_t(side[0].x1 - side[0].x0);
    const int64_t d = 2 * h;
    run.n0 = (2 * int64_t(side[0].x0) - 1) * h + (1 - 2 * int64_t(side[0].y0)) * w;
    run.step = 2 * w;
    run.d = d;
    s.sideQ.resize(first + n);
    s.sideR.resize(first + n);
    for (size_t j = 0; j < n; ++j) {
        const int64_t ox = int64_t(side[j].x0 - side[0].x0), oy = int64_t(side[j].y0 - side[0].y0);
        const int64_t c = 2 * (ox * h - oy * w);
        s.sideQ[first + j] = EdgeSteps::floorDiv(c, d);
        s.sideR[first + j] = c - s.sideQ[first + j] * d;
    }
    return true;
}

// k strips from q as one figure of the bands.
void addRun(BandScratch& s, const PointF* q, size_t k, std::span<const uint32_t> colours) {
    StripRun run{s.stripEdges.size(), int(k), s.stripColours.size(), 0, 0, 0,
                 sidesInOrder(q, k)};
    for (size_t i = 0; i < k; ++i)
        s.stripEdges.push_back(stripEdge(q[4 * i], q[4 * i + 1]));
    s.stripEdges.push_back(stripEdge(q[4 * k - 1], q[4 * k - 2]));
    for (size_t i = 0; i < k; ++i)
        s.stripEdges.push_back(stripEdge(q[4 * i + 1], q[4 * i + 2]));
    for (size_t i = 0; i < k; ++i)
        s.stripEdges.push_back(stripEdge(q[4 * i + 3], q[4 * i]));
    s.stripColours.insert(s.stripColours.end(), colours.begin(), colours.end());
    if (run.ordered)
        run.shared = shareSides(s, run, run.edges, k + 1);
    double top = 1e300, bottom = -1e300;
    for (size_t e = run.edges; e < s.stripEdges.size(); ++e) {
        const StripEdge& g = s.stripEdges[e];
        if (g.dir != 0) {
            top = std::min(top, g.y0);
            bottom = std::max(bottom, g.y1);
        }
    }
    BandFigure fig{0, 0, int(ceilOf(top - 0.5)), int(ceilOf(bottom - 0.5)), 0, false, INT_MIN, 0,
                   0, int(s.runs.size())};
    // Each end crosses the rows its own edge does: listed by row.
    run.top = fig.y0;
    run.rowCount = std::max(fig.y1 - fig.y0, 0);
    run.rows = s.endRows.size();
    s.endRows.resize(run.rows + size_t(run.rowCount) + 1, 0);
    int* count = &s.endRows[run.rows];
    auto rowsOf = [&](const StripEdge& e, auto each) {
        if (e.dir == 0)
            return;
        const int r0 = std::max(int(ceilOf(e.y0 - 0.5)), fig.y0);
        const int r1 = std::min(int(ceilOf(e.y1 - 0.5)), fig.y1);
        for (int r = r0; r < r1; ++r)
            each(r - fig.y0);
    };
    const StripEdge* bEnd = &s.stripEdges[run.edges + k + 1];
    const StripEdge* aEnd = bEnd + k;
    for (size_t i = 0; i < k; ++i)
        for (const StripEdge* e : {&bEnd[i], &aEnd[i]})
            rowsOf(*e, [&](int r) { ++count[r + 1]; });
    for (int r = 0; r < run.rowCount; ++r)
        count[r + 1] += count[r];
    const size_t base = s.ends.size();
    s.ends.resize(base + size_t(count[run.rowCount]));
    for (size_t i = 0; i < k; ++i)
        for (const StripEdge* e : {&bEnd[i], &aEnd[i]})
            rowsOf(*e, [&](int r) { s.ends[base + size_t(count[r]++)] = int(i); });
    // The fill moved each row's start to the next row's: put them back.
    for (int r = run.rowCount; r > 0; --r)
        count[r] = count[r - 1] + int(base);
    count[0] = int(base);
    s.runs.push_back(run);
    if (fig.y0 < fig.y1)
        s.figures.push_back(fig);
}

// Whether the n points (device pixels, or their doubles) are an upright
// rectangle on whole pixels (closed or not), and which.
template <class Point> bool uprightBox(const Point* p, int n, RECT& r) {
    if (n == 5 && (p[4].x != p[0].x || p[4].y != p[0].y))
        return false;
    if (n != 4 && n != 5)
        return false;
    const bool across = p[0].y == p[1].y && p[1].x == p[2].x && p[2].y == p[3].y && p[3].x == p[0].x;
    const bool down = p[0].x == p[1].x && p[1].y == p[2].y && p[2].x == p[3].x && p[3].y == p[0].y;
    if (!across && !down)
        return false;
    const auto l = std::min(p[0].x, p[2].x), rt = std::max(p[0].x, p[2].x);
    const auto t = std::min(p[0].y, p[2].y), b = std::max(p[0].y, p[2].y);
    if constexpr (std::is_floating_point_v<decltype(l)>) {
        // Whole numbers below 2^30: the truncation gives them back.
        auto whole = [](double v) { return std::fabs(v) <= 1e9 && double(int64_t(v)) == v; };
        if (!whole(l) || !whole(rt) || !whole(t) || !whole(b))
            return false;
    }
    r = RECT{LONG(l), LONG(t), LONG(rt), LONG(b)};
    return true;
}

// The figures of `counts` as chains and bands; false for one a row may
// cross too often.
bool planBands(Layers& l, BandScratch& s, std::span<const PointF> points,
               std::span<const int> counts, std::span<const uint32_t> colours, const RECT& box) {
    l.edges.clear();
    l.chains.clear();
    s.figures.clear();
    s.spans.clear();
    s.runs.clear();
    s.stripEdges.clear();
    s.stripColours.clear();
    s.endRows.clear();
    s.ends.clear();
    size_t base = 0;
    for (size_t f = 0; f < counts.size(); ++f) {
        const int n = counts[f];
        if (n < 0 || base + size_t(n) > points.size())
            return false;
        if (const size_t k = stripsFrom(points, counts, base, f); k >= 2) {
            addRun(s, points.data() + base, k, colours.subspan(f, k));
            base += 4 * k;
            f += k - 1;
            continue;
        }
        if (RECT r; uprightBox(points.data() + base, n, r)) {
            // Its upright sides cross every row it covers at their own columns.
            base += size_t(n);
            if (r.top >= r.bottom)
                continue;
            const int a = std::max<int>(r.left, box.left), b = std::min<int>(r.right, box.right);
            s.figures.push_back({0, 0, int(r.top), int(r.bottom), colours[f], true, int(r.bottom),
                                 a < b ? 1 : 0, int(s.spans.size()), -1});
            s.spans.emplace_back(a, b);
            continue;
        }
        const int first = int(l.chains.size());
        const size_t firstEdge = l.edges.size();
        addChains(l, points.data() + base, n);
        base += size_t(n);
        if (int(l.chains.size()) == first)
            continue;
        if (l.chains.size() - size_t(first) > kBandChains)
            return false;
        int y0, y1;
        chainRows(l, size_t(first), y0, y1);
        BandFigure fig{first, int(l.chains.size()), y0, y1, colours[f], true, INT_MIN, 0,
                       int(s.spans.size()), -1};
        if (fig.y0 >= fig.y1)
            continue;
        s.spans.resize(s.spans.size() + kBandChains);
        for (size_t e = firstEdge; e < l.edges.size(); ++e)
            fig.upright = fig.upright && l.edges[e].x0 == l.edges[e].x1;
        s.figures.push_back(fig);
    }
    s.sides.resize(s.stripEdges.size());
    for (size_t e = 0; e < s.sides.size(); ++e) {
        const StripEdge& g = s.stripEdges[e];
        s.sides[e] = {g.x0, g.y0, g.x1, g.y1};
    }
    return true;
}

// Bands side by side join the last piece, whichever way they run.
[[gnu::always_inline]] inline void addPiece(std::vector<std::pair<int, int>>& pieces, int a,
                                            int b) {
    if (!pieces.empty() && a <= pieces.back().second && b >= pieces.back().first) {
        pieces.back().first = std::min(pieces.back().first, a);
        pieces.back().second = std::max(pieces.back().second, b);
        return;
    }
    pieces.emplace_back(a, b);
}

// The pieces painted on a row, sorted and joined.
void joinPieces(std::vector<std::pair<int, int>>& pieces) {
    std::sort(pieces.begin(), pieces.end());
    size_t m = 0;
    for (size_t i = 1; i < pieces.size(); ++i) {
        if (pieces[i].first <= pieces[m].second)
            pieces[m].second = std::max(pieces[m].second, pieces[i].second);
        else
            pieces[++m] = pieces[i];
    }
    pieces.resize(m + 1);
}

// The strips of an ordered run that may show in [left, right) away from
// their ends: [i0, i1). The sides the row crosses are consecutive; their
// boundaries `bound` run one way along the row, each within one of the
// next in order, so a search finds those near the columns. Two pixels'
// margin covers that and a boundary one more than its bound.
// Row after row the window moves a step or so: each edge of it is
// searched from where it was on the row before, stepping.
template <class Bound>
void stripWindow(StripRun& run, const StripEdge* side, int y, int left, int right, Bound bound,
                 int& i0, int& i1) {
    const int count = run.count;
    const double yc = y + 0.5;
    auto& last = run.window;
    const bool near = last.row == y - 1;
    last.row = y;
    // firstWhere, from the last row's answer where there is one.
    auto search = [&](int lo, int hi, int was, auto pred) {
        if (!near)
            return firstWhere(lo, hi, pred);
        int k = std::clamp(was, lo, hi);
        while (k > lo && pred(k - 1))
            --k;
        while (k < hi && !pred(k))
            ++k;
        return k;
    };
    const int c0 = last.c0 = search(0, count + 1, last.c0, [&](int j) { return side[j].y1 > yc; });
    const int c1 = last.c1 = search(c0, count + 1, last.c1, [&](int j) { return side[j].y0 > yc; });
    if (c1 - c0 < 2) {
        i0 = i1 = 0;
        return;
    }
    const int way = bound(c1 - 1) >= bound(c0) ? 1 : -1;
    const int lo = way > 0 ? left - 2 : -(right + 2), hi = way > 0 ? right + 2 : -(left - 2);
    const int jl = last.jl = search(c0, c1, last.jl, [&](int j) { return way * bound(j) >= lo; });
    const int jr = last.jr = search(jl, c1, last.jr, [&](int j) { return way * bound(j) > hi; });
    i0 = std::max(c0, jl - 1);
    i1 = std::min(c1 - 1, jr);
    if (i1 < i0)
        i1 = i0;
}

// Strips [from, to) of an ordered run away from their ends into the row
// buffer over [left, right), strip i between side i's boundary cut(i) and
// side i + 1's. The spans join: answers the piece of the row they make.
// Its own function, so that the loop keeps its state in registers.
template <class Cut>
std::pair<int, int> stripsBetween(Cut cut, const uint32_t* colour, int from, int to, int left,
                                  int right, uint32_t* buffer) {
    int lo = INT_MAX, hi = INT_MIN;
    int u = cut(from);
    for (int i = from; i < to; ++i) {
        const int v = cut(i + 1);
        const int a = std::max(std::min(u, v), left), b = std::min(std::max(u, v), right);
        u = v;
        if (a >= b)
            continue;
        fillRun(buffer + a, b - a, colour[i]);
        lo = std::min(lo, a);
        hi = std::max(hi, b);
    }
    return {lo, hi};
}

// Row yc of a run of strips into the row buffer, each strip's spans those
// of its own four edges, a later strip over an earlier one.
void stripRow(BandScratch& s, StripRun& run, int y, bool winding, int left, int right,
              uint32_t* buffer) {
    const double yc = y + 0.5;
    const StripEdge* side = &s.stripEdges[run.edges];
    const StripEdge* bEnd = side + run.count + 1;
    const StripEdge* aEnd = bEnd + run.count;
    const uint32_t* colour = &s.stripColours[run.colours];
    constexpr double kOff = std::numeric_limits<double>::quiet_NaN();
    auto sideAt = [&](int j) { return side[j].crosses(yc) ? side[j].at(yc) : kOff; };
    int i0 = 0, i1 = run.count;
    const ChainEdge* sides = &s.sides[run.edges];
    SideCuts shared{sides, nullptr, nullptr, 0, 0, 0, y};
    if (run.shared) {
        const int64_t n = run.n0 + run.step * y, q = EdgeSteps::floorDiv(n, run.d);
        shared = {sides, &s.sideQ[run.edges], &s.sideR[run.edges], run.d, q, n - q * run.d, y};
    }
    // An ordered run's sides in the window all cross the row.
    if (run.ordered) {
        if (run.shared)
            stripWindow(run, side, y, left, right, [&](int j) { return shared.exact(j); }, i0,
                        i1);
        else
            stripWindow(run, side, y, left, right, [&](int j) { return crossingCut(sides[j], y); },
                        i0, i1);
    }
    double* x = nullptr;
    if (!run.ordered) {
        s.sideX.resize(size_t(run.count) + 1);
        x = s.sideX.data();
        for (int j = 0; j <= run.count; ++j)
            x[j] = sideAt(j);
    }
    auto fill = [&](int a, int b, uint32_t c) {
        a = std::max(a, left);
        b = std::min(b, right);
        if (a >= b)
            return;
        fillRun(buffer + a, b - a, c);
        addPiece(s.pieces, a, b);
    };
    s.atEnd.resize(size_t(run.count));
    uint8_t* const atEnd = s.atEnd.data();
    const int* endsFrom = nullptr;
    const int* endsTo = nullptr;
    if (y >= run.top && y < run.top + run.rowCount) {
        endsFrom = s.ends.data() + s.endRows[run.rows + size_t(y - run.top)];
        endsTo = s.ends.data() + s.endRows[run.rows + size_t(y - run.top) + 1];
    }
    for (const int* e = endsFrom; e != endsTo; ++e)
        atEnd[*e] = 1;
    auto atAnEnd = [&](int i) {
        std::pair<double, int> few[4];
        size_t n = 0;
        auto add = [&](double cx, int dir) { insertCrossing(few, n, {cx, dir}); };
        // The first side runs A to B, the third B to A.
        if (const double a = sideAt(i); a == a)
            add(a, side[i].dir);
        if (bEnd[i].crosses(yc))
            add(bEnd[i].at(yc), bEnd[i].dir);
        if (const double b = sideAt(i + 1); b == b)
            add(b, -side[i + 1].dir);
        if (aEnd[i].crosses(yc))
            add(aEnd[i].at(yc), aEnd[i].dir);
        int count = 0;
        for (size_t k = 0; k + 1 < n; ++k) {
            count += winding ? few[k].second : 1;
            if (winding ? count == 0 : (count & 1) == 0)
                continue;
            fill(int(ceilOf(few[k].first - 0.5)), int(ceilOf(few[k + 1].first - 0.5)), colour[i]);
        }
    };
    // Strips [from, to) of the window, none at an end. Away from its ends a
    // strip lies between its two sides: one span under either fill rule,
    // none where a side does not reach the row.
    auto between = [&](int from, int to) {
        if (!run.ordered) {
            for (int i = from; i < to; ++i) {
                if (x[i] != x[i] || x[i + 1] != x[i + 1])
                    continue;
                const double lo = std::min(x[i], x[i + 1]), hi = std::max(x[i], x[i + 1]);
                if (hi < left - 1 || lo > right + 1)
                    continue;
                fill(int(ceilOf(lo - 0.5)), int(ceilOf(hi - 0.5)), colour[i]);
            }
            return;
        }
        const auto [lo, hi] =
            run.shared ? stripsBetween(shared, colour, from, to, left, right, buffer)
                       : stripsBetween([&](int j) { return crossingCut(sides[j], y); }, colour, from,
                                       to, left, right, buffer);
        if (lo < hi)
            addPiece(s.pieces, lo, hi);
    };
    // The window's strips and those an end of which the row crosses, in
    // order: the ends' list is sorted, a strip in it once or twice.
    int from = i0;
    for (const int* e = endsFrom; e != endsTo; ++e) {
        const int i = *e;
        if (atEnd[i] != 1)
            continue;
        atEnd[i] = 2;
        if (from < i1 && i >= from) {
            between(from, std::min(i, i1));
            from = std::min(i + 1, i1);
        }
        atAnEnd(i);
    }
    if (from < i1)
        between(from, i1);
    for (const int* e = endsFrom; e != endsTo; ++e)
        atEnd[*e] = 0;
}

// The box of the rows painted, row by row.
struct Touched {
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
    void add(int l, int r, int y) {
        left = std::min(left, l);
        right = std::max(right, r);
        top = std::min(top, y);
        bottom = std::max(bottom, y + 1);
    }
    RECT rect() const { return left < right ? RECT{left, top, right, bottom} : RECT{0, 0, 0, 0}; }
};

// The clip's rectangles in bands of equal rows, left to right, met row by
// row downward: the band over row y, or none.
struct ClipRows {
    std::span<const RECT> clip;
    size_t band = 0;
    // [first, end) of the band over y, empty where none; false past the last.
    bool at(int y, size_t& first, size_t& end) {
        while (band < clip.size() && clip[band].bottom <= y)
            ++band;
        if (band == clip.size())
            return false;
        first = end = band;
        if (clip[band].top > y)
            return true;
        while (end < clip.size() && clip[end].top == clip[band].top)
            ++end;
        return true;
    }
};

// The row's pieces of the row buffer into d through clip rectangles
// [first, end); the columns written go to `touched`.
void copyPieces(uint32_t* d, const uint32_t* buffer, std::span<const std::pair<int, int>> pieces,
                const RECT* first, const RECT* end, int y, Touched& touched) {
    int left = INT_MAX, right = INT_MIN;
    size_t piece = 0;
    for (const RECT* c = first; c != end; ++c) {
        while (piece < pieces.size() && pieces[piece].second <= c->left)
            ++piece;
        for (size_t p = piece; p < pieces.size() && pieces[p].first < c->right; ++p) {
            const int x0 = std::max<int>(pieces[p].first, c->left);
            const int x1 = std::min<int>(pieces[p].second, c->right);
            if (x0 >= x1)
                continue;
            std::memcpy(d + x0, buffer + x0, size_t(x1 - x0) * sizeof *d);
            left = std::min(left, x0);
            right = std::max(right, x1);
        }
    }
    if (left < right)
        touched.add(left, right, y);
}

// Figures that are all upright boxes on whole pixels (device pixels), all
// over the same rows or all over the same columns, as straight graduated
// fills draw their bands, painted without scanning them: one row of
// colours, or one colour a row, from the boxes in turn, through the clip.
// The pixels of filling each in turn. False, nothing drawn, for any other
// figures.
bool paintBoxBands(DeviceContext& dc, std::span<const POINT> points, std::span<const int> counts,
                   std::span<const uint32_t> colours) {
    BandScratch& s = bandScratch();
    s.boxes.clear();
    s.boxColours.clear();
    bool sameRows = true, sameColumns = true;
    size_t base = 0;
    for (size_t f = 0; f < counts.size(); ++f) {
        const int n = counts[f];
        RECT r;
        if (n < 0 || base + size_t(n) > points.size() || !uprightBox(points.data() + base, n, r))
            return false;
        base += size_t(n);
        if (r.left >= r.right || r.top >= r.bottom)
            continue; // no pixel centre inside
        if (!s.boxes.empty()) {
            const RECT& a = s.boxes.front();
            sameRows = sameRows && r.top == a.top && r.bottom == a.bottom;
            sameColumns = sameColumns && r.left == a.left && r.right == a.right;
            if (!sameRows && !sameColumns)
                return false;
        }
        s.boxes.push_back(r);
        s.boxColours.push_back(colours[f]);
    }
    const RECT box = dc.deviceClip().box();
    PixelTarget t = dc.beginDraw();
    Touched touched;
    std::span<const RECT> clip = dc.deviceClipRects();
    if (!t.valid() || s.boxes.empty() || clip.empty()) {
        dc.endDraw(touched.rect());
        return true;
    }
    ClipRows rows{clip};
    if (sameRows) {
        const int top = std::max<int>(s.boxes.front().top, box.top);
        const int bottom = std::min<int>(s.boxes.front().bottom, box.bottom);
        s.buffer.resize(size_t(box.right - box.left));
        uint32_t* const buffer = s.buffer.data() - box.left; // indexed by device column
        s.pieces.clear();
        for (size_t i = 0; i < s.boxes.size(); ++i) {
            const int a = std::max<int>(s.boxes[i].left, box.left);
            const int b = std::min<int>(s.boxes[i].right, box.right);
            if (a >= b)
                continue;
            fillRun(buffer + a, b - a, s.boxColours[i]);
            addPiece(s.pieces, a, b);
        }
        if (s.pieces.size() > 1)
            joinPieces(s.pieces);
        for (int y = top; y < bottom; ++y) {
            size_t first, end;
            if (!rows.at(y, first, end))
                break;
            copyPieces(t.at(0, y), buffer, s.pieces, clip.data() + first, clip.data() + end, y,
                       touched);
        }
    } else {
        int top = INT_MAX, bottom = INT_MIN;
        for (const RECT& r : s.boxes) {
            top = std::min<int>(top, r.top);
            bottom = std::max<int>(bottom, r.bottom);
        }
        top = std::max<int>(top, box.top);
        bottom = std::min<int>(bottom, box.bottom);
        const int left = s.boxes.front().left, right = s.boxes.front().right;
        if (top < bottom) {
            s.rowBox.assign(size_t(bottom - top), -1);
            for (size_t i = 0; i < s.boxes.size(); ++i)
                for (int y = std::max<int>(s.boxes[i].top, top);
                     y < std::min<int>(s.boxes[i].bottom, bottom); ++y)
                    s.rowBox[size_t(y - top)] = int(i);
        }
        for (int y = top; y < bottom; ++y) {
            const int i = s.rowBox[size_t(y - top)];
            size_t first, end;
            if (!rows.at(y, first, end))
                break;
            if (i < 0)
                continue;
            uint32_t* const d = t.at(0, y);
            int l = INT_MAX, r = INT_MIN;
            for (size_t c = first; c < end; ++c) {
                const int x0 = std::max<int>(left, clip[c].left);
                const int x1 = std::min<int>(right, clip[c].right);
                if (x0 >= x1)
                    continue;
                fillRun(d + x0, x1 - x0, s.boxColours[size_t(i)]);
                l = std::min(l, x0);
                r = std::max(r, x1);
            }
            if (l < r)
                touched.add(l, r, y);
        }
    }
    dc.endDraw(touched.rect());
    return true;
}

} // namespace

// Figures painted in turn straight into the pixels, a row at a time: each
// figure's spans are those scanChains gives for its own edges, a later
// figure's span overwrites an earlier one's in a row buffer, and the row
// goes to the pixels through the clip. Where every crossing is an upright
// edge the row repeats until the next edge or figure begins or ends: it is
// scanned once and copied through each row's clip.
bool paintBands(DeviceContext& dc, std::span<const PointF> points, std::span<const int> counts,
                std::span<const uint32_t> colours, int fillMode) {
    Layers& l = layers();
    BandScratch& s = bandScratch();
    const RECT box = dc.deviceClip().box();
    if (!planBands(l, s, points, counts, colours, box))
        return false;
    PixelTarget t = dc.beginDraw();
    Touched touched;
    std::span<const RECT> clip = dc.deviceClipRects();
    if (!t.valid() || s.figures.empty() || clip.empty()) {
        dc.endDraw(touched.rect());
        return true;
    }
    s.buffer.resize(size_t(box.right - box.left));
    uint32_t* const buffer = s.buffer.data() - box.left; // indexed by device column
    // Rows at which a figure begins or ends: between them the same figures
    // are active, in their order.
    // Bands mostly come in order already: sorted only where they do not.
    s.order.resize(s.figures.size());
    for (size_t f = 0; f < s.order.size(); ++f)
        s.order[f] = int(f);
    auto byTop = [&](int a, int b) { return s.figures[size_t(a)].y0 < s.figures[size_t(b)].y0; };
    if (!std::is_sorted(s.order.begin(), s.order.end(), byTop))
        std::stable_sort(s.order.begin(), s.order.end(), byTop);
    s.tops.clear();
    s.bottoms.clear();
    for (int f : s.order)
        s.tops.push_back(s.figures[size_t(f)].y0);
    for (const BandFigure& fig : s.figures)
        s.bottoms.push_back(fig.y1);
    if (!std::is_sorted(s.bottoms.begin(), s.bottoms.end()))
        std::sort(s.bottoms.begin(), s.bottoms.end());
    s.events.resize(s.tops.size() + s.bottoms.size());
    std::merge(s.tops.begin(), s.tops.end(), s.bottoms.begin(), s.bottoms.end(), s.events.begin());
    s.active.clear();
    size_t starting = 0; // the first of `order` not yet active
    const ChainEdge* edges = l.edges.data();
    Chain* const chains = l.chains.data();
    std::pair<double, int> few[kBandChains];
    const bool winding = fillMode == WINDING;
    ClipRows rows{clip};
    size_t event = 0; // the first event past the row
    const int yEnd = std::min<int>(s.events.back(), box.bottom);
    for (int y = std::max<int>(s.events.front(), box.top); y < yEnd; ++y) {
        size_t band, bandEnd;
        if (!rows.at(y, band, bandEnd))
            break;
        if (band == bandEnd) {
            y = clip[band].top - 1;
            continue;
        }
        if (event < s.events.size() && s.events[event] <= y) {
            while (event < s.events.size() && s.events[event] <= y)
                ++event;
            // Ended figures leave; begun ones join in their order.
            std::erase_if(s.active, [&](int f) { return s.figures[size_t(f)].y1 <= y; });
            for (; starting < s.order.size() && s.figures[size_t(s.order[starting])].y0 <= y;
                 ++starting) {
                const int f = s.order[starting];
                if (s.figures[size_t(f)].y1 <= y)
                    continue;
                s.active.insert(std::upper_bound(s.active.begin(), s.active.end(), f), f);
            }
        }
        const int rowLeft = clip[band].left, rowRight = clip[bandEnd - 1].right;
        const double yc = y + 0.5;
        double change = event < s.events.size() ? std::min(s.events[event], yEnd) : yEnd;
        bool vertical = true;
        s.pieces.clear();
        for (int f : s.active) {
            BandFigure& fig = s.figures[size_t(f)];
            if (fig.run >= 0) {
                vertical = false;
                // Copied to no other row: only the row's own clip matters.
                stripRow(s, s.runs[size_t(fig.run)], y, winding, rowLeft, rowRight, buffer);
                continue;
            }
            if (fig.upright && y < fig.until) {
                change = std::min<double>(change, fig.until);
                for (int i = 0; i < fig.spans; ++i) {
                    const auto [a, b] = s.spans[size_t(fig.spanAt + i)];
                    fillRun(buffer + a, b - a, fig.colour);
                    addPiece(s.pieces, a, b);
                }
                continue;
            }
            fig.spans = 0;
            double figChange = yEnd;
            size_t n = 0;
            for (Chain* k = chains + fig.chain0; k != chains + fig.chain1; ++k) {
                if (!(k->top <= yc && yc < k->bottom)) {
                    if (k->top > yc)
                        figChange = std::min(figChange, ceilOf(k->top - 0.5));
                    continue;
                }
                while (edges[k->at].y1 <= yc)
                    ++k->at;
                const ChainEdge& e = edges[k->at];
                if (e.x0 == e.x1)
                    figChange = std::min(figChange, ceilOf(e.y1 - 0.5));
                else
                    vertical = false;
                insertCrossing(few, n, {e.at(yc), k->dir});
            }
            int count = 0;
            for (size_t i = 0; i + 1 < n; ++i) {
                count += winding ? few[i].second : 1;
                if (winding ? count == 0 : (count & 1) == 0)
                    continue;
                const int a = std::max<int>(int(ceilOf(few[i].first - 0.5)), box.left);
                const int b = std::min<int>(int(ceilOf(few[i + 1].first - 0.5)), box.right);
                if (a >= b)
                    continue;
                fillRun(buffer + a, b - a, fig.colour);
                addPiece(s.pieces, a, b);
                s.spans[size_t(fig.spanAt + fig.spans++)] = {a, b};
            }
            change = std::min(change, figChange);
            fig.until = fig.upright ? int(std::min(figChange, double(fig.y1))) : INT_MIN;
        }
        const int last = vertical ? std::max(y, int(change) - 1) : y;
        if (s.pieces.empty()) {
            y = last;
            continue;
        }
        if (s.pieces.size() > 1)
            joinPieces(s.pieces);
        // Each row of the run through its own clip.
        for (int r = y; r <= last; ++r) {
            size_t first, end;
            if (!rows.at(r, first, end))
                break;
            copyPieces(t.at(0, r), buffer, s.pieces, clip.data() + first, clip.data() + end, r,
                       touched);
        }
        y = last;
    }
    dc.endDraw(touched.rect());
    return true;
}

} // namespace platform::gdi

using namespace platform::gdi;

BOOL PlatFillBands(HDC hdc, const POINT* points, const INT* counts, int figures,
                   const COLORREF* colours) {
    DeviceContext* dc = DeviceContext::fromHandle(hdc);
    size_t total = 0;
    if (!figuresGoStraight(dc, points, counts, figures, colours, total))
        return FALSE;
    // The DC's own brush is solid: each colour as it paints it.
    std::vector<uint32_t>& pixels = bandScratch().pixels;
    pixels.resize(size_t(figures));
    for (int i = 0; i < figures; ++i)
        pixels[size_t(i)] = i > 0 && colours[i] == colours[i - 1] ? pixels[size_t(i) - 1]
                                                                  : dc->devicePixel(colours[i]);
    BandScratch& s = bandScratch();
    s.mapped.resize(total);
    dc->toDevice(points, s.mapped.data(), total);
    const std::span<const int> figureCounts(counts, size_t(figures));
    if (paintBoxBands(*dc, s.mapped, figureCounts, pixels))
        return TRUE;
    figurePoints(s.mapped, s.points);
    return paintBands(*dc, s.points, figureCounts, pixels, dc->state().polyFillMode) ? TRUE : FALSE;
}
