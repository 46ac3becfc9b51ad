// Exact-area scan conversion; see area_coverage.h.
#include "platform/gdi/area_coverage.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

namespace platform::gdi {

namespace {
// Calls fn(x0, x1, ca, cb) for each stretch of [lo, hi) over which the
// coverages of run lists a and b stay the same and either is not zero.
template <class Fn>
void forEachSegment(std::span<const AreaMask::Run> a, std::span<const AreaMask::Run> b, int lo,
                    int hi, Fn&& fn) {
    // Most rows hold one layer: a stroke's, or a fill's away from its outline.
    if (a.empty() || b.empty()) {
        const bool second = a.empty();
        const std::span<const AreaMask::Run> runs = second ? b : a;
        if (runs.empty())
            return;
        if (runs.front().x0 >= lo && runs.back().x1 <= hi) { // the row lies inside
            for (const AreaMask::Run& r : runs) {
                if (second)
                    fn(r.x0, r.x1, uint8_t(0), r.cover);
                else
                    fn(r.x0, r.x1, r.cover, uint8_t(0));
            }
            return;
        }
        for (const AreaMask::Run& r : runs) {
            if (r.x1 <= lo)
                continue;
            if (r.x0 >= hi)
                return;
            const int x0 = std::max(r.x0, lo), x1 = std::min(r.x1, hi);
            if (second)
                fn(x0, x1, uint8_t(0), r.cover);
            else
                fn(x0, x1, r.cover, uint8_t(0));
        }
        return;
    }
    // Each list's coverage at x and where it changes next; a list only
    // moves on where it changes.
    struct Track {
        const AreaMask::Run* at;
        const AreaMask::Run* end;
        int next;
        uint8_t cover;
        [[gnu::always_inline]] void enter(int x) {
            if (at == end) {
                next = std::numeric_limits<int>::max();
                cover = 0;
            } else if (at->x0 <= x) {
                next = at->x1;
                cover = at->cover;
            } else {
                next = at->x0;
                cover = 0;
            }
        }
        [[gnu::always_inline]] void pass(int x) {
            if (at->x1 <= x) // leaving the run, not a gap
                ++at;
            enter(x);
        }
    };
    if (lo >= hi)
        return;
    Track ta{a.data(), a.data() + a.size(), 0, 0}, tb{b.data(), b.data() + b.size(), 0, 0};
    while (ta.at != ta.end && ta.at->x1 <= lo)
        ++ta.at;
    while (tb.at != tb.end && tb.at->x1 <= lo)
        ++tb.at;
    ta.enter(lo);
    tb.enter(lo);
    for (int x = lo;;) {
        const int e = std::min(std::min(ta.next, tb.next), hi);
        if (ta.cover | tb.cover)
            fn(x, e, ta.cover, tb.cover);
        if (e == hi) // before a list past its end is asked for more
            return;
        if (ta.next == e)
            ta.pass(e);
        if (tb.next == e)
            tb.pass(e);
        x = e;
    }
}

// Appends a run to those of a row, which start at `first` in out, joined to
// the last one when they meet at one coverage.
template <class Runs>
[[gnu::always_inline]] inline void appendRun(Runs& out, size_t first, int x0, int x1,
                                             uint8_t cover) {
    if (out.size() > first && out.back().x1 == x0 && out.back().cover == cover)
        out.back().x1 = x1;
    else
        out.push_back({x0, x1, cover});
}
} // namespace

void AreaMask::RunList::grow(size_t need) {
    const size_t capacity = std::max({need, 2 * m_capacity, size_t(256)});
    std::unique_ptr<Run[]> more(new Run[capacity]);
    std::copy(begin(), end(), more.get());
    m_data = std::move(more);
    m_capacity = capacity;
}

// The storage of a figure is kept for the next one: a mask made while
// another lives gets its own.
AreaMask::Storage& AreaMask::spare() {
    static thread_local Storage s;
    return s;
}

AreaMask::AreaMask(const RECT& box, double unit) : m_box(box), m_unit(unit) {
    if (empty()) {
        m_box = RECT{0, 0, 0, 0};
        return;
    }
    m_s = &spare();
    if (m_s->busy) {
        m_own = std::make_unique<Storage>();
        m_s = m_own.get();
    }
    m_s->busy = true;
    m_width = box.right - box.left;
    const size_t h = size_t(box.bottom - box.top), w = size_t(m_width);
    if (m_s->acc.size() < h * (w + 2))
        m_s->acc.resize(h * (w + 2), 0.0);
    m_words = (w + 2 + 63) / 64;
    if (m_s->reached.size() < h * m_words)
        m_s->reached.resize(h * m_words, 0);
    m_s->rows.assign(h, Row{m_width + 2, -1, int(box.right), int(box.left), {0, 0}, {0, 0}});
    m_dirtyTop = int(h);
    m_dirtyBottom = 0;
}

AreaMask::~AreaMask() {
    if (!m_s)
        return;
    // Edges not yet committed.
    for (int row = m_dirtyTop; row < m_dirtyBottom; ++row) {
        const Row& r = m_s->rows[size_t(row)];
        if (r.d0 <= r.d1) {
            std::fill_n(&m_s->acc[size_t(row) * size_t(m_width + 2) + size_t(r.d0)],
                        size_t(r.d1 - r.d0 + 1), 0.0);
            clearReached(row, r.d0, r.d1);
        }
    }
    m_s->pool[0].clear();
    m_s->pool[1].clear();
    m_s->busy = false;
}

uint8_t AreaMask::coverAt(std::span<const Run> runs, int x) {
    for (const Run& r : runs) {
        if (x < r.x0)
            break;
        if (x < r.x1)
            return r.cover;
    }
    return 0;
}

[[gnu::always_inline]] inline AreaMask::RunList& AreaMask::beginRow(int k, int row,
                                                                   size_t& first) {
    const Row& r = m_s->rows[size_t(row)];
    if (r.begin[k] == r.end[k]) {
        first = m_s->pool[k].size();
        return m_s->pool[k];
    }
    m_s->fresh.clear();
    first = 0;
    return m_s->fresh;
}

[[gnu::always_inline]] inline void AreaMask::endRow(int k, int row, size_t first) {
    Row& r = m_s->rows[size_t(row)];
    if (r.begin[k] != r.end[k]) {
        mergeRow(k, r);
        return;
    }
    const RunList& pool = m_s->pool[k];
    if (pool.size() == first)
        return;
    r.e0 = std::min(r.e0, pool[first].x0);
    r.e1 = std::max(r.e1, pool.back().x1);
    r.begin[k] = uint32_t(first);
    r.end[k] = uint32_t(pool.size());
}

// Union of the fresh runs with what the layer holds: the larger coverage.
[[gnu::noinline]] void AreaMask::mergeRow(int k, Row& r) {
    const RunList& fresh = m_s->fresh;
    if (fresh.empty())
        return;
    RunList& pool = m_s->pool[k];
    r.e0 = std::min(r.e0, fresh.front().x0);
    r.e1 = std::max(r.e1, fresh.back().x1);
    RunList& merged = m_s->merged;
    merged.clear();
    forEachSegment(std::span<const Run>(pool.data() + r.begin[k], r.end[k] - r.begin[k]),
                   std::span<const Run>(fresh.begin(), fresh.end()),
                   std::numeric_limits<int>::min(), std::numeric_limits<int>::max(),
                   [&](int x0, int x1, uint8_t a, uint8_t b) {
                       appendRun(merged, 0, x0, x1, std::max(a, b));
                   });
    r.begin[k] = uint32_t(pool.size());
    pool.append(merged.begin(), merged.end());
    r.end[k] = uint32_t(pool.size());
}

namespace {
// What a piece of height dy whose midpoint mid lies in column c adds: the
// area it leaves to its right in the cell, and its full height carried to
// the cells beyond (the running sum adds what the next cell gets). Pieces
// lie in [0, width], so mid - c is at most 1.
[[gnu::always_inline]] inline void addShares(double* a, int c, double mid, double dy) {
    const double fm = mid - c;
    a[c] += dy * (1 - fm);
    a[c + 1] += dy * fm;
}

// addShares' two shares, to add apart.
struct Shares {
    double here, beyond;
};
[[gnu::always_inline]] inline Shares sharesOf(int c, double mid, double dy) {
    const double fm = mid - c;
    return {dy * (1 - fm), dy * fm};
}
} // namespace

// A piece inside one cell. Gives the cell; it and the next are reached.
[[gnu::always_inline]] inline int AreaMask::cellSum(Cells& cells, double x0, double y0, double x1,
                                                    double y1) {
    // The midpoint truncates to its column, and lies at or right of that
    // column's left side.
    const double mid = (x0 + x1) / 2;
    const int c = std::min(int(mid), cells.width - 1);
    addShares(cells.a, c, mid, y1 - y0);
    return c;
}

[[gnu::always_inline]] inline void AreaMask::reachedPair(Cells& cells, int c) {
    cells.row->d0 = std::min(cells.row->d0, c);
    cells.row->d1 = std::max(cells.row->d1, c + 1);
    uint64_t* bits = cells.bits + (c >> 6);
    bits[0] |= 3ull << (c & 63);
    if ((c & 63) == 63)
        bits[1] |= 1;
}

[[gnu::always_inline]] inline void AreaMask::cellPiece(Cells& cells, double x0, double y0,
                                                       double x1, double y1) {
    reachedPair(cells, cellSum(cells, x0, y0, x1, y1));
}

// Cells [first, last] of the row reached at once. A cell marked that no
// piece added to holds zero and leaves the running sum as it is.
[[gnu::always_inline]] inline void AreaMask::reachedSpan(Cells& cells, int first, int last) {
    cells.row->d0 = std::min(cells.row->d0, first);
    cells.row->d1 = std::max(cells.row->d1, last);
    const int i = first >> 6, j = last >> 6;
    const uint64_t head = ~0ull << (first & 63), tail = ~0ull >> (63 - (last & 63));
    if (i == j) {
        cells.bits[i] |= head & tail;
        return;
    }
    cells.bits[i] |= head;
    for (int k = i + 1; k < j; ++k)
        cells.bits[k] = ~0ull;
    cells.bits[j] |= tail;
}

void AreaMask::clearReached(int row, int first, int last) {
    uint64_t* bits = &m_s->reached[size_t(row) * m_words];
    std::fill(bits + (first >> 6), bits + (last >> 6) + 1, 0ull);
}

namespace {
// floor and ceil of v in [0, INT_MAX] as a cast: no library call.
[[gnu::always_inline]] inline int floorOf(double v) { return int(v); }
[[gnu::always_inline]] inline int ceilOf(double v) {
    const int i = int(v);
    return i + (double(i) < v);
}
} // namespace

// Column by column from (xa, ya) to (xb, yb), xa != xb, both in
// [0, width], on the line through (x0, y0) of the given slope. A whole
// column between has its midpoint at its centre: half its height to each
// of its two cells. The cells reached lie between the first and the last
// piece's.
[[gnu::always_inline]] inline void AreaMask::columnPieces(Cells& cells, double x0, double y0,
                                                          double slope, double xa, double ya,
                                                          double xb, double yb) {
    auto yAt = [&](double x) __attribute__((always_inline)) { return y0 + (x - x0) * slope; };
    double* a = cells.a;
    // Each cell between the first and the last column gets a share of the
    // two pieces beside it, the one met first added first: the sum after
    // the first stays in a register (next) rather than going through
    // memory, which would hold up each column until the one before it is
    // stored. The same additions in the same order.
    int first, last;
    if (xb > xa) {
        const int c0 = floorOf(xa), c1 = ceilOf(xb) - 1;
        if (c0 == c1) {
            cellPiece(cells, xa, ya, xb, yb);
            return;
        }
        // The first piece's midpoint lies in [c0, c0 + 1), the last one's
        // in [c1, c1 + 0.5].
        double py = yAt(c0 + 1.0);
        const Shares s0 = sharesOf(c0, (xa + (c0 + 1.0)) / 2, py - ya);
        a[c0] += s0.here;
        double next = a[c0 + 1] + s0.beyond;
        for (int c = c0 + 1; c < c1; ++c) {
            const double qy = yAt(c + 1.0), half = (qy - py) * 0.5;
            a[c] = next + half;
            next = a[c + 1] + half;
            py = qy;
        }
        const Shares s1 = sharesOf(c1, (double(c1) + xb) / 2, yb - py);
        a[c1] = next + s1.here;
        a[c1 + 1] += s1.beyond;
        first = c0;
        last = c1;
    } else {
        const int c0 = ceilOf(xa) - 1, c1 = floorOf(xb);
        if (c0 == c1) {
            cellPiece(cells, xa, ya, xb, yb);
            return;
        }
        // The first piece's midpoint lies in [c0, c0 + 0.5], the last
        // one's in [c1 + 0.5, c1 + 1).
        double py = yAt(double(c0));
        const Shares s0 = sharesOf(c0, (xa + double(c0)) / 2, py - ya);
        a[c0 + 1] += s0.beyond;
        double next = a[c0] + s0.here;
        for (int c = c0 - 1; c > c1; --c) {
            const double qy = yAt(double(c)), half = (qy - py) * 0.5;
            a[c + 1] = next + half;
            next = a[c] + half;
            py = qy;
        }
        const Shares s1 = sharesOf(c1, (c1 + 1.0 + xb) / 2, yb - py);
        a[c1 + 1] = next + s1.beyond;
        a[c1] += s1.here;
        first = c0;
        last = c1;
    }
    reachedSpan(cells, std::min(first, last), std::max(first, last) + 1);
}

// A piece of an edge inside one row; x in pixels from the box's left.
[[gnu::always_inline]] inline void AreaMask::rowPiece(Cells& cells, double x0, double y0, double x1,
                                                      double y1) {
    const double w = cells.width;
    if (x0 >= 0 && x1 >= 0 && x0 < w && x1 < w) {
        // Most pieces stay in one column inside the box.
        if (int(x0) == int(x1))
            cellPiece(cells, x0, y0, x1, y1);
        else
            columnPieces(cells, x0, y0, (y1 - y0) / (x1 - x0), x0, y0, x1, y1);
        return;
    }
    rowPieceAcross(cells, x0, y0, x1, y1);
}

// A piece over a side of the box, or upright outside it.
[[gnu::noinline]] void AreaMask::rowPieceAcross(Cells cells, double x0, double y0, double x1,
                                                double y1) {
    const double w = cells.width;
    if (x0 == x1) {
        if (x0 < w)
            cellPiece(cells, std::max(x0, 0.0), y0, std::max(x1, 0.0), y1);
        return;
    }
    const double slope = (y1 - y0) / (x1 - x0);
    auto yAt = [&](double x) __attribute__((always_inline)) { return y0 + (x - x0) * slope; };
    // Split where the piece leaves the box: left of it the whole height
    // counts at the first cell, right of it nothing does.
    double cuts[4] = {x0, 0, w, x1};
    int n = 1;
    for (double c : {0.0, w})
        if ((x0 < c) != (x1 < c) && c != x0 && c != x1)
            cuts[n++] = c;
    cuts[n++] = x1;
    if (n == 4 && (cuts[2] - cuts[1]) * (x1 - x0) < 0)
        std::swap(cuts[1], cuts[2]);
    for (int i = 0; i + 1 < n; ++i) {
        const double xa = cuts[i], xb = cuts[i + 1];
        const double ya = i == 0 ? y0 : yAt(xa), yb = i + 2 == n ? y1 : yAt(xb);
        const double mid = (xa + xb) / 2;
        if (mid >= w)
            continue;
        if (mid <= 0) {
            cellPiece(cells, 0, ya, 0, yb);
            continue;
        }
        if (xa == xb) {
            cellPiece(cells, xa, ya, xb, yb);
            continue;
        }
        columnPieces(cells, x0, y0, slope, xa, ya, xb, yb);
    }
}

struct AreaMask::Frame {
    double* acc;
    Row* rows;
    uint64_t* reached;
    int width;
    double h;
    ptrdiff_t stride, words;
    int dirtyTop, dirtyBottom;
};

namespace {
// Zero for a point whose coordinates are both finite, NaN otherwise: an
// edge's two sums add to zero only if all four are.
[[gnu::always_inline]] inline double notFinite(double x, double y) { return (x - x) + (y - y); }
} // namespace

// x and y in pixels from the box's top left corner; nf is the sum of both
// points' notFinite.
[[gnu::always_inline]] inline void AreaMask::boxEdge(Frame& f, double x0, double y0, double x1,
                                                     double y1, double nf) {
    const double h = f.h;
    if (!(y0 != y1) || !(nf == 0) || std::max(y0, y1) <= 0 || std::min(y0, y1) >= h)
        return;
    const double dxdy = (x1 - x0) / (y1 - y0);
    auto xAt = [&](double y) __attribute__((always_inline)) { return x0 + (y - y0) * dxdy; };
    const double cy0 = std::clamp(y0, 0.0, h), cy1 = std::clamp(y1, 0.0, h);
    // The edges of a ring go down and up by turns: which way is a number
    // here, not a branch. cy0 != cy1 within [0, h]: both rows lie in the
    // box and every row between gets a piece of some height. Going up, the
    // first row is ceilOf(cy0) - 1; going down, the last is ceilOf(cy1) - 1.
    const int down = cy1 > cy0, dir = 2 * down - 1;
    const int i0 = floorOf(cy0), i1 = floorOf(cy1);
    int r = i0 - (int(!down) & int(double(i0) == cy0));
    const int rEnd = i1 - (down & int(double(i1) == cy1));
    f.dirtyTop = std::min(f.dirtyTop, std::min(r, rEnd));
    f.dirtyBottom = std::max(f.dirtyBottom, std::max(r, rEnd) + 1);
    const double xStart = cy0 == y0 ? x0 : xAt(cy0);
    // Row by row in the edge's direction, piece(cells, xa, ya, xb, yb) for
    // each; a row's bottom point is the next one's top.
    auto rows = [&](auto&& piece) __attribute__((always_inline)) {
        Cells cells{f.acc + r * f.stride, f.rows + r, f.reached + r * f.words, f.width};
        const ptrdiff_t stride = dir * f.stride, words = dir * f.words;
        const double step = dir;
        double ya = cy0, xa = xStart;
        // Rows before the last end on their side, which y1 (at or past cy1)
        // never is.
        double yb = r + down; // whole: steps exactly
        for (; r != rEnd; r += dir, yb += step) {
            const double xb = xAt(yb);
            piece(cells, xa, ya, xb, yb);
            ya = yb;
            xa = xb;
            cells.a += stride;
            cells.row += dir;
            cells.bits += words;
        }
        piece(cells, xa, ya, cy1 == y1 ? x1 : xAt(cy1), cy1);
    };
    if (x0 == x1) {
        // Upright: every row's piece falls in the one pair of cells that
        // rowPiece and cellPiece give a piece of no width at x0.
        if (!(x0 < f.width))
            return;
        const double xc = std::max(x0, 0.0), mid = (xc + xc) / 2;
        const int c = std::min(int(mid), f.width - 1);
        const double fm = std::min(mid - c, 1.0), fl = 1 - fm;
        const int word = c >> 6;
        const uint64_t bit = 3ull << (c & 63);
        const bool carry = (c & 63) == 63;
        auto upright = [&](Cells& cells, double, double ya, double, double yb)
                           __attribute__((always_inline)) {
            const double dy = yb - ya;
            cells.a[c] += dy * fl;
            cells.a[c + 1] += dy * fm;
            cells.row->d0 = std::min(cells.row->d0, c);
            cells.row->d1 = std::max(cells.row->d1, c + 1);
            cells.bits[word] |= bit;
            if (carry)
                cells.bits[word + 1] |= 1;
        };
        rows(upright);
        return;
    }
    if (std::min(x0, x1) >= 1 && std::max(x0, x1) <= f.width - 1) {
        // Well inside the box's sides, so is every row's piece (rounding
        // moves them far less than a pixel): rowPiece's first case always.
        // A piece within one column has its midpoint there too.
        int ia = int(xStart);
        auto inside = [this, &ia](Cells& cells, double xa, double ya, double xb, double yb)
                          __attribute__((always_inline)) {
            const int ib = int(xb);
            if (ia == ib) {
                addShares(cells.a, ia, (xa + xb) / 2, yb - ya);
                reachedPair(cells, ia);
            } else {
                columnPieces(cells, xa, ya, (yb - ya) / (xb - xa), xa, ya, xb, yb);
            }
            ia = ib;
        };
        rows(inside);
        return;
    }
    auto slanted = [this](Cells& cells, double xa, double ya, double xb, double yb)
                       __attribute__((always_inline)) { rowPiece(cells, xa, ya, xb, yb); };
    rows(slanted);
}

void AreaMask::edge(PointF a, PointF b) {
    const PointF pts[2] = {a, b};
    edges(pts, 2, false, false);
}

void AreaMask::edges(const PointF* pts, size_t n, bool closed, bool backwards) {
    if (empty() || n == 0)
        return;
    settle(); // the sums of the shape before are not this one's
    Frame f{m_s->acc.data(),
            m_s->rows.data(),
            m_s->reached.data(),
            m_width,
            double(m_box.bottom - m_box.top),
            m_width + 2,
            ptrdiff_t(m_words),
            m_dirtyTop,
            m_dirtyBottom};
    const double left = m_box.left, top = m_box.top, unit = m_unit;
    const double fx = pts[0].x * unit - left, fy = pts[0].y * unit - top;
    const double fz = notFinite(fx, fy);
    double px = fx, py = fy, pz = fz;
    // The closing edge goes through the same loop: one copy of the edge's
    // code to keep in the instruction cache.
    const size_t last = closed ? n : n - 1;
    for (size_t k = 1; k <= last; ++k) {
        double qx = fx, qy = fy, qz = fz;
        if (k < n) {
            const PointF& q = pts[backwards ? n - k : k];
            qx = q.x * unit - left;
            qy = q.y * unit - top;
            qz = notFinite(qx, qy);
        }
        boxEdge(f, px, py, qx, qy, pz + qz);
        px = qx;
        py = qy;
        pz = qz;
    }
    m_dirtyTop = f.dirtyTop;
    m_dirtyBottom = f.dirtyBottom;
}

namespace {
// The point after pts[i] round a ring, without a division.
size_t nextOf(std::span<const PointF> pts, size_t i) { return i + 1 == pts.size() ? 0 : i + 1; }
} // namespace

void AreaMask::ring(std::span<const PointF> pts) { edges(pts.data(), pts.size(), true, false); }

void AreaMask::positiveRing(std::span<const PointF> pts, int winding) {
    double twice = 0;
    for (size_t i = 0; i < pts.size(); ++i) {
        const PointF p = pts[i], q = pts[nextOf(pts, i)];
        twice += p.x * q.y - q.x * p.y;
    }
    edges(pts.data(), pts.size(), true, (twice <= 0) != (winding > 0));
}

void AreaMask::rect(double l, double t, double r, double b, uint8_t layer) {
    if (empty())
        return;
    settle();
    l = l * m_unit - m_box.left;
    r = r * m_unit - m_box.left;
    t = t * m_unit - m_box.top;
    b = b * m_unit - m_box.top;
    const double w = m_width, h = m_box.bottom - m_box.top;
    l = std::clamp(l, 0.0, w);
    r = std::clamp(r, 0.0, w);
    t = std::clamp(t, 0.0, h);
    b = std::clamp(b, 0.0, h);
    if (!(l < r && t < b))
        return;
    const int c0 = int(l), c1 = std::min(ceilOf(r), m_width);
    const int r0 = int(t), r1 = std::min(ceilOf(b), int(h));
    const int x = m_box.left;
    const int k = layer == LayerPen;
    if (c0 == l && c1 == r && r0 == t && r1 == b) {
        // On whole pixels (as the rows of a fill under a wide pen are):
        // every share is whole, and a row's columns join into one run.
        for (int row = r0; row < r1; ++row) {
            size_t first;
            RunList& out = beginRow(k, row, first);
            out.push_back({x + c0, x + c1, 255});
            endRow(k, row, first);
        }
        return;
    }
    // Each column's share of its pixel; the inner ones are whole.
    auto share = [&](int c) { return std::min(r, c + 1.0) - std::max(l, double(c)); };
    for (int row = r0; row < r1; ++row) {
        const double cy = std::min(b, row + 1.0) - std::max(t, double(row));
        size_t first;
        RunList& out = beginRow(k, row, first);
        for (int c = c0; c < c1; ++c) {
            if (c > c0 && c + 1 < c1) {
                // The inner columns at once.
                if (const int cv = int(cy * 255 + 0.5))
                    appendRun(out, first, x + c, x + c1 - 1, uint8_t(cv));
                c = c1 - 2;
                continue;
            }
            if (const int cv = int(std::min(1.0, share(c) * cy) * 255 + 0.5))
                appendRun(out, first, x + c, x + c + 1, uint8_t(cv));
        }
        endRow(k, row, first);
    }
}

namespace {
// The smaller of a and b without a branch (a minsd): coverage turns often.
[[gnu::always_inline]] inline double minOf(double a, double b) { return b < a ? b : a; }

// Coverage 0-255 of a pixel whose winding integrated over its area is sum.
template <bool Alternate> [[gnu::always_inline]] inline int coverOf(double sum) {
    double v = std::fabs(sum);
    if constexpr (Alternate) {
        if (v >= 2) // exact: below 2 it would give v back
            v = std::fmod(v, 2.0);
        v = minOf(v, 2 - v); // past 1, 2 - v
        return int(v * 255 + 0.5);
    } else {
        // Past 1 the product passes 255 and is held there, as min(v, 1)
        // would hold it: a clamp without a branch (the sum stays far below
        // where 64 bits overflow; a minsd here is compiled as a branch).
        return int(std::min<int64_t>(int64_t(v * 255 + 0.5), 255));
    }
}
} // namespace

// Each row reached: sink.begin(row, most) with the most runs it can give,
// sink.run(x0, x1, cover) left to right (device columns; runs of coverage
// 0 too), then sink.end(row).
template <bool Alternate, class Sink> void AreaMask::resolveRows(Sink sink) {
    const int left = m_box.left;
    const size_t stride = size_t(m_width + 2);
    for (int row = m_dirtyTop; row < m_dirtyBottom; ++row) {
        Row& d = m_s->rows[size_t(row)];
        if (d.d0 > d.d1)
            continue;
        double* a = &m_s->acc[size_t(row) * stride];
        uint64_t* bits = &m_s->reached[size_t(row) * m_words];
        const int last = std::min(d.d1, m_width - 1); // cells past the right side count for nothing
        // A run a cell at most, and the last one.
        sink.begin(row, size_t(std::max(last - d.d0, 0)) + 2);
        // Left to right over the cells an edge reached: from each, coverage
        // stays up to the next. A run is handed over when its coverage ends.
        double sum = 0;
        int from = left, c = 0; // from in device columns
        auto cell = [&](int x) __attribute__((always_inline)) {
            sum += a[x];
            a[x] = 0;
            const int now = coverOf<Alternate>(sum);
            if (now == c)
                return;
            sink.run(from, left + x, c);
            c = now;
            from = left + x;
        };
        if (d.d1 - d.d0 < 64) {
            // A narrow span: its reached bits lie in one word or two, taken
            // as one from d0. Cells not reached hold zero and would keep the
            // sum and the run as they are.
            const int i = d.d0 >> 6, shift = d.d0 & 63;
            uint64_t word = bits[i] >> shift;
            if (d.d1 >> 6 != i)
                word |= bits[i + 1] << (64 - shift);
            const int n = last - d.d0 + 1; // up to 64
            if (n < 64)
                word &= n > 0 ? ~0ull >> (64 - n) : 0;
            for (; word; word &= word - 1)
                cell(d.d0 + std::countr_zero(word));
            for (int x = std::max(d.d0, last + 1); x <= d.d1; ++x)
                a[x] = 0;
            bits[i] = 0;
            bits[d.d1 >> 6] = 0;
        } else {
            // A wide span reaches at least a word's cells inside the box:
            // only the word of its last cell there is cut, and the cells
            // past it are cleared as they are.
            auto cells = [&](uint64_t word, int base) __attribute__((always_inline)) {
                for (; word; word &= word - 1)
                    cell(base + std::countr_zero(word));
            };
            const int lw = last >> 6;
            for (int i = d.d0 >> 6; i < lw; ++i) {
                const uint64_t word = bits[i];
                bits[i] = 0;
                cells(word, i * 64);
            }
            cells(bits[lw] & ~0ull >> (63 - (last & 63)), lw * 64);
            // The box's last cell lies at most two before d1: one word more
            // at most (a loop here would be a call to memset).
            bits[lw] = 0;
            bits[d.d1 >> 6] = 0;
            for (int x = last + 1; x <= d.d1; ++x)
                a[x] = 0;
        }
        sink.run(from, left + m_width, c);
        d.d0 = m_width + 2;
        d.d1 = -1;
        sink.end(row);
    }
    m_dirtyTop = m_box.bottom - m_box.top;
    m_dirtyBottom = 0;
}

// Runs written through a pointer into the room a row reserved: one of
// coverage 0 is written over by the next.
struct AreaMask::PoolSink {
    AreaMask& m;
    int k;
    RunList* out = nullptr;
    Run* o = nullptr;
    size_t first = 0;
    [[gnu::always_inline]] void begin(int row, size_t most) {
        out = &m.beginRow(k, row, first);
        o = out->reserve(most);
    }
    [[gnu::always_inline]] void run(int x0, int x1, int cover) {
        *o = Run{x0, x1, uint8_t(cover)};
        o += cover != 0;
    }
    [[gnu::always_inline]] void end(int row) {
        out->setEnd(o);
        m.endRow(k, row, first);
    }
};

void AreaMask::resolveInto(int k, bool alternate) {
    if (alternate)
        resolveRows<true>(PoolSink{*this, k});
    else
        resolveRows<false>(PoolSink{*this, k});
}

void AreaMask::resolvePending() {
    const int k = m_pending;
    m_pending = -1;
    resolveInto(k, m_pendingAlternate);
}

void AreaMask::commit(uint8_t layer, int fillMode) {
    if (empty())
        return;
    settle();
    const int k = layer == LayerPen;
    if (m_s->pool[0].empty() && m_s->pool[1].empty()) {
        m_pending = k;
        m_pendingAlternate = fillMode == ALTERNATE;
        return;
    }
    resolveInto(k, fillMode == ALTERNATE);
}

namespace {
// mix255 over n pixels, four at a time in 16-bit lanes.
void mixPixels(uint32_t* d, int n, uint32_t fill, uint32_t pen, uint32_t f, uint32_t p) {
    int i = 0;
#if defined(__SSE2__)
    {
        const __m128i zero = _mm_setzero_si128();
        auto wide = [&](uint32_t c) { return _mm_unpacklo_epi8(_mm_set1_epi32(int(c)), zero); };
        auto lanes = [](uint32_t v) { return _mm_set1_epi32(int(v | v << 16)); };
        const __m128i over = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(wide(fill), lanes(f)),
                                                         _mm_mullo_epi16(wide(pen), lanes(p))),
                                           lanes(128));
        const __m128i k = lanes(255 - f - p), rgb = _mm_set1_epi32(0x00FFFFFF);
        auto mix = [&](__m128i v16) {
            const __m128i t = _mm_add_epi16(_mm_mullo_epi16(v16, k), over);
            return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
        };
        for (; i + 4 <= n; i += 4) {
            __m128i* q = reinterpret_cast<__m128i*>(d + i);
            const __m128i v = _mm_loadu_si128(q);
            const __m128i out =
                _mm_packus_epi16(mix(_mm_unpacklo_epi8(v, zero)), mix(_mm_unpackhi_epi8(v, zero)));
            _mm_storeu_si128(q, _mm_and_si128(out, rgb));
        }
    }
#endif
    for (; i < n; ++i)
        d[i] = mix255(d[i], fill, pen, f, p);
}

// Pixels [x0, x1) of row d (row y) under fill coverage F and pen coverage P.
struct SegmentPainter {
    const BrushPaint& brush;
    uint32_t fillColor, penColor;
    bool solid, beside;
    uint64_t fillLanes, penLanes;

    SegmentPainter(const BrushPaint& b, const PenPaint& pen, bool besidePen)
        : brush(b), fillColor(b.color()), penColor(pen.color), solid(b.isSolid() && !b.isNull()),
          beside(besidePen),
          // Pixels mixed below have a share of the fill only under a solid
          // brush; without a share its colour adds nothing.
          fillLanes(colourLanes(solid ? b.color() : 0)), penLanes(colourLanes(pen.color)) {}

    [[gnu::always_inline]] void operator()(uint32_t* d, int y, int x0, int x1, uint32_t F,
                                           uint32_t P) const {
        if (P == 255) {
            fillPixels(d + x0, x1 - x0, penColor);
            return;
        }
        // Over the fill, the pen takes its share of what the fill covers:
        // where in the pixel each lies is not known.
        shares(d, y, x0, x1, beside ? std::min(F, 255 - P) : (F * (255 - P) + 127) / 255, P);
    }

    // The same under fill share fs (what the pen left of the fill) and pen
    // coverage P below 255: a fill alone has its coverage as its share.
    [[gnu::always_inline]] void shares(uint32_t* d, int y, int x0, int x1, uint32_t fs,
                                       uint32_t P) const {
        if (fs && !solid) {
            for (int x = x0; x < x1; ++x) {
                uint32_t fc = 0, s = fs;
                if (!brush.at(x, y, fc))
                    s = 0; // a transparent hatch leaves the pixel alone
                if (s == 255)
                    d[x] = fc;
                else if (s + P)
                    d[x] = mix255(d[x], fc, penColor, s, P);
            }
            return;
        }
        if (fs == 255) { // inside a solid fill: most of a figure
            fillPixels(d + x0, x1 - x0, fillColor);
            return;
        }
        if (fs + P == 0)
            return;
        if (x1 - x0 == 1) { // most edge runs
            d[x0] = mixLanes(d[x0], fillLanes, penLanes, fs, P);
        } else if (x1 - x0 < 4) {
            for (int x = x0; x < x1; ++x)
                d[x] = mixLanes(d[x], fillLanes, penLanes, fs, P);
        } else {
            mixPixels(d + x0, x1 - x0, fs ? fillColor : 0, penColor, fs, P);
        }
    }
};
} // namespace

// The runs of a mask's one shape painted as they are resolved, through one
// rectangle of clip: what paintAreaCoverage paints from the layer's runs.
// Whole when that rectangle holds the mask's box: nothing to cut then.
// Held by value, as the painter and the clip in it: the pixels it writes
// cannot then be where they are kept.
template <bool Whole, bool Pen> struct AreaMask::PixelSink {
    const AreaMask& m;
    const PixelTarget& t;
    const RECT clip;
    const SegmentPainter paint;
    uint32_t* d = nullptr;
    int y = 0;
    bool inside = true;
    [[gnu::always_inline]] void begin(int row, size_t) {
        y = m.m_box.top + row;
        if (!Whole) {
            inside = y >= clip.top && y < clip.bottom;
            if (!inside)
                return;
        }
        d = t.at(0, y);
        if (y + kFetchRowsAhead < clip.bottom && row + kFetchRowsAhead < m.m_dirtyBottom) {
            const Row& below = m.m_s->rows[size_t(row + kFetchRowsAhead)];
            if (below.d0 <= below.d1)
                fetchPixels(t.at(0, y + kFetchRowsAhead),
                           std::max<int>(m.m_box.left + below.d0, clip.left),
                           std::min<int>(m.m_box.left + std::min(below.d1, m.m_width - 1) + 1,
                                         clip.right));
        }
    }
    [[gnu::always_inline]] void run(int x0, int x1, int cover) {
        if (!cover)
            return;
        if (!Whole) {
            if (!inside)
                return;
            x0 = std::max<int>(x0, clip.left);
            x1 = std::min<int>(x1, clip.right);
            if (x0 >= x1)
                return;
        }
        if (Pen)
            paint(d, y, x0, x1, 0, uint32_t(cover));
        else
            paint.shares(d, y, x0, x1, uint32_t(cover), 0);
    }
    void end(int) {}
};

void paintAreaCoverage(DeviceContext& dc, const AreaMask& mask, const BrushPaint& brush,
                       const PenPaint& pen) {
    if (mask.empty())
        return;
    const RECT& box = mask.box();
    const RectRegion& clip = dc.deviceClip();
    PixelTarget t = dc.beginDraw();
    if (!t.valid())
        return;
    const SegmentPainter paint(brush, pen, mask.fillBesidePen());
    if (mask.m_pending >= 0) {
        // One shape alone, through one rectangle of clip: painted from its
        // sums, without runs written and read back.
        RECT only{0, 0, 0, 0};
        int pieces = 0;
        for (int i = 0; i < clip.rectCount() && pieces < 2; ++i) {
            const RECT a = clipPiece(clip.rect(i), box);
            if (a.left < a.right && a.top < a.bottom)
                only = a, ++pieces;
        }
        if (pieces < 2) {
            AreaMask& m = const_cast<AreaMask&>(mask); // spent by this painting
            const bool alternate = m.m_pendingAlternate, onPen = m.m_pending == 1;
            m.m_pending = -1; // with no piece, resolved all the same: its sums are cleared
            auto resolve = [&](auto sink) {
                if (alternate)
                    m.resolveRows<true>(sink);
                else
                    m.resolveRows<false>(sink);
            };
            auto onLayer = [&]<bool Whole>() {
                if (onPen)
                    resolve(AreaMask::PixelSink<Whole, true>{m, t, only, paint});
                else
                    resolve(AreaMask::PixelSink<Whole, false>{m, t, only, paint});
            };
            if (only.left == box.left && only.top == box.top && only.right == box.right &&
                only.bottom == box.bottom)
                onLayer.template operator()<true>();
            else
                onLayer.template operator()<false>();
            dc.endDraw(only);
            return;
        }
    }
    RECT touched = forEachClipPiece(clip, box, [&](const RECT& a) {
        for (int y = a.top; y < a.bottom; ++y) {
            uint32_t* d = t.at(0, y);
            if (y + kFetchRowsAhead < a.bottom) {
                const auto [e0, e1] = mask.rowExtent(y + kFetchRowsAhead);
                fetchPixels(t.at(0, y + kFetchRowsAhead), std::max<int>(e0, a.left),
                           std::min<int>(e1, a.right));
            }
            forEachSegment(mask.fillRuns(y), mask.penRuns(y), int(a.left), int(a.right),
                           [&](int x0, int x1, uint32_t F, uint32_t P)
                               __attribute__((always_inline)) { paint(d, y, x0, x1, F, P); });
        }
    });
    dc.endDraw(touched);
}

} // namespace platform::gdi
