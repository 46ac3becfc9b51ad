// Scan conversion at pixel centres; see rasterizer.h.
#include "platform/gdi/rasterizer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace platform::gdi {

namespace {
// Storage of finished masks, kept for the next figure: a smoothed figure's
// mask is large, and fresh memory for each one costs page faults.
std::vector<uint8_t>& spareStorage() {
    static thread_local std::vector<uint8_t> spare;
    return spare;
}
} // namespace

CoverageMask::CoverageMask(const RECT& box) {
    m_data.swap(spareStorage());
    reset(box);
}

CoverageMask::~CoverageMask() {
    clearReached();
    if (m_data.capacity() > spareStorage().capacity())
        m_data.swap(spareStorage());
}

// Zeroes the blocks spans reached, so that the storage is all zero again
// without clearing the whole box (most of a stroke's box is never reached).
void CoverageMask::clearReached() {
    const int height = m_box.bottom - m_box.top;
    for (size_t g = 0; m_blockWords && g < m_blocks.size() / m_blockWords; ++g) {
        const int y0 = int(g) * kBlockRows, y1 = std::min(height, y0 + kBlockRows);
        for (size_t wi = 0; wi < m_blockWords; ++wi) {
            // Runs of reached blocks, each cleared at once.
            uint64_t word = m_blocks[g * m_blockWords + wi];
            while (word) {
                const int start = std::countr_zero(word);
                const int run = std::countr_one(word >> start);
                word = run + start >= 64 ? 0 : word & (~uint64_t(0) << (start + run));
                const int x0 = int(wi * 64 + size_t(start)) * kBlockColumns;
                const int x1 = std::min(m_width, x0 + run * kBlockColumns);
                for (int y = y0; y < y1; ++y)
                    std::memset(&m_data[size_t(y) * m_width + x0], 0, size_t(x1 - x0));
            }
        }
    }
    std::fill(m_blocks.begin(), m_blocks.end(), 0);
}

void CoverageMask::reset(const RECT& box) {
    clearReached();
    m_box = box;
    if (empty()) {
        m_box = RECT{0, 0, 0, 0};
        m_width = 0;
        m_data.clear();
        m_extent.clear();
        m_blocks.clear();
        m_blockWords = 0;
        return;
    }
    m_width = box.right - box.left;
    // The storage holds zeros wherever no span reached (see clearReached).
    if (m_data.size() < size_t(m_width) * size_t(box.bottom - box.top))
        m_data.resize(size_t(m_width) * size_t(box.bottom - box.top), 0);
    m_extent.assign(size_t(box.bottom - box.top), {int(box.right), int(box.left)});
    m_blockWords = (size_t(m_width) + kBlockColumns * 64 - 1) / (kBlockColumns * 64);
    m_blocks.assign(m_blockWords * ((size_t(box.bottom - box.top) + kBlockRows - 1) / kBlockRows), 0);
}

void CoverageMask::span(int y, int x0, int x1, uint8_t layer) {
    // Offsets from the box's corner, unsigned: the divisions below are shifts.
    const unsigned row = unsigned(y) - unsigned(m_box.top);
    if (y < m_box.top || y >= m_box.bottom)
        return;
    x0 = std::max(x0, int(m_box.left));
    x1 = std::min(x1, int(m_box.right));
    if (x0 >= x1)
        return;
    const unsigned c0 = unsigned(x0) - unsigned(m_box.left), c1 = unsigned(x1) - unsigned(m_box.left);
    uint8_t* p = &m_data[size_t(row) * size_t(m_width) + c0];
    const size_t n = c1 - c0;
    // Most spans of a stroke are a few pixels long: two
    // overlapping stores instead of a call.
    if (n >= 8 && n <= 16) {
        const uint64_t v = uint64_t(layer) * 0x0101010101010101ull;
        std::memcpy(p, &v, 8);
        std::memcpy(p + n - 8, &v, 8);
    } else if (n >= 4 && n < 8) {
        const uint32_t v = uint32_t(layer) * 0x01010101u;
        std::memcpy(p, &v, 4);
        std::memcpy(p + n - 4, &v, 4);
    } else {
        std::memset(p, layer, n);
    }
    auto& e = m_extent[row];
    e.first = std::min(e.first, x0);
    e.second = std::max(e.second, x1);
    uint64_t* words = &m_blocks[size_t(row / kBlockRows) * m_blockWords];
    const unsigned b0 = c0 / kBlockColumns, b1 = (c1 - 1) / kBlockColumns;
    const uint64_t first = ~uint64_t(0) << (b0 & 63), last = ~uint64_t(0) >> (63 - (b1 & 63));
    if (b0 >> 6 == b1 >> 6) {
        words[b0 >> 6] |= first & last;
        return;
    }
    words[b0 >> 6] |= first;
    for (unsigned w = (b0 >> 6) + 1; w < b1 >> 6; ++w)
        words[w] = ~uint64_t(0);
    words[b1 >> 6] |= last;
}

using scan::ceilOf;
using scan::firstPixelAt;

namespace {
struct Edge {
    double x0, y0, x1, y1;
    int dir;
};

// The spans of one row from its crossings (x, direction) in order of x.
template <class Push>
void rowSpans(const std::pair<double, int>* xs, size_t n, int fillMode, Push push) {
    int winding = 0;
    for (size_t i = 0; i + 1 < n; ++i) {
        winding += fillMode == WINDING ? xs[i].second : 1;
        bool inside = fillMode == WINDING ? winding != 0 : (winding & 1) != 0;
        if (!inside)
            continue;
        int a = firstPixelAt(xs[i].first), b = firstPixelAt(xs[i + 1].first);
        if (a < b)
            push(a, b);
    }
}

// A figure of a few edges (a stroke's segment, a join's wedge): each row
// tests them all, which costs less than keeping an active list. The
// crossings and spans are those of the general scan below.
constexpr size_t kFewEdges = 8;
void scanFewEdges(const std::vector<Edge>& edges, int fillMode, int y0, int y1, const SpanFn& out) {
    std::pair<double, int> xs[kFewEdges];
    std::pair<int, int> row[kFewEdges];
    for (int y = y0; y < y1; ++y) {
        const double yc = y + 0.5;
        size_t n = 0;
        bool vertical = true;
        double change = y1; // the first row at which an edge starts or ends
        for (const Edge& e : edges) {
            if (!(e.y0 <= yc && yc < e.y1)) {
                if (e.y0 > yc)
                    change = std::min(change, ceilOf(e.y0 - 0.5));
                continue;
            }
            change = std::min(change, ceilOf(e.y1 - 0.5));
            double t = (yc - e.y0) / (e.y1 - e.y0);
            std::pair<double, int> c{e.x0 + t * (e.x1 - e.x0), e.dir};
            vertical = vertical && e.x0 == e.x1;
            size_t j = n++;
            for (; j > 0 && c.first < xs[j - 1].first; --j)
                xs[j] = xs[j - 1];
            xs[j] = c;
        }
        size_t spans = 0;
        rowSpans(xs, n, fillMode, [&](int a, int b) { row[spans++] = {a, b}; });
        // Upright sides cross every row up to the next edge event alike.
        const int last = vertical ? std::min(y1, int(change)) - 1 : y;
        for (; y <= last; ++y)
            for (size_t i = 0; i < spans; ++i)
                out(y, row[i].first, row[i].second);
        --y;
    }
}
} // namespace

void scanPolygons(std::span<const PointF> points, std::span<const int> counts, int fillMode,
                  int yMin, int yMax, const SpanFn& out) {
    // The lists live on for the next figure (a stroke scans one per
    // segment); a sink that scans again meanwhile makes its own.
    struct Scratch {
        std::vector<Edge> edges;
        std::vector<const Edge*> active;
        std::vector<std::pair<double, int>> xs;
        std::vector<std::pair<int, int>> row;
    };
    static thread_local Scratch spare;
    struct Borrowed {
        Scratch s;
        Borrowed() { std::swap(s, spare); }
        ~Borrowed() {
            s.edges.clear();
            s.active.clear();
            std::swap(s, spare);
        }
    } scratch;
    std::vector<Edge>& edges = scratch.s.edges;
    double top = 1e300, bottom = -1e300;
    size_t base = 0;
    for (int n : counts) {
        if (n < 0 || base + size_t(n) > points.size())
            break;
        for (int i = 0; i < n; ++i) {
            PointF a = points[base + i];
            PointF b = points[base + (i + 1) % n];
            if (a.y == b.y)
                continue;
            int dir = a.y < b.y ? 1 : -1;
            if (dir < 0)
                std::swap(a, b);
            edges.push_back({a.x, a.y, b.x, b.y, dir});
            top = std::min(top, a.y);
            bottom = std::max(bottom, b.y);
        }
        base += size_t(n);
    }
    if (edges.empty())
        return;
    int y0 = std::max(yMin, int(ceilOf(top - 0.5)));
    int y1 = std::min(yMax, int(ceilOf(bottom - 0.5)));
    if (edges.size() <= kFewEdges) {
        scanFewEdges(edges, fillMode, y0, y1, out);
        return;
    }
    // Edges in order of their tops; a row looks only at the edges it
    // crosses, which matters for many-sided outlines such as circles.
    std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.y0 < b.y0; });
    std::vector<const Edge*>& active = scratch.s.active;
    size_t next = 0;
    std::vector<std::pair<double, int>>& xs = scratch.s.xs;
    std::vector<std::pair<int, int>>& row = scratch.s.row; // the spans of the current row
    for (int y = y0; y < y1; ++y) {
        double yc = y + 0.5;
        while (next < edges.size() && edges[next].y0 <= yc)
            active.push_back(&edges[next++]);
        std::erase_if(active, [&](const Edge* e) { return yc >= e->y1; });
        xs.clear();
        bool vertical = true;
        for (const Edge* e : active) {
            double t = (yc - e->y0) / (e->y1 - e->y0);
            xs.emplace_back(e->x0 + t * (e->x1 - e->x0), e->dir);
            vertical = vertical && e->x0 == e->x1;
        }
        double change = y1; // the first row at which an edge starts or ends
        if (vertical) {
            if (next < edges.size())
                change = std::min(change, ceilOf(edges[next].y0 - 0.5));
            for (const Edge* e : active)
                change = std::min(change, ceilOf(e->y1 - 0.5));
        }
        // A row mostly crosses few edges: insertion sort beats the general one.
        if (xs.size() <= 16) {
            for (size_t i = 1; i < xs.size(); ++i)
                for (size_t j = i; j > 0 && xs[j].first < xs[j - 1].first; --j)
                    std::swap(xs[j], xs[j - 1]);
        } else {
            std::sort(xs.begin(), xs.end(),
                      [](const auto& a, const auto& b) { return a.first < b.first; });
        }
        row.clear();
        rowSpans(xs.data(), xs.size(), fillMode, [&](int a, int b) { row.emplace_back(a, b); });
        // Between two edge events vertical edges cross every row at the
        // same place: the rows up to the next event repeat this one.
        int last = vertical ? std::min(y1, int(change)) - 1 : y;
        for (; y <= last; ++y)
            for (auto [a, b] : row)
                out(y, a, b);
        --y;
    }
}

// Half-width of an ellipse of radii (rx, ry) at vertical offset dy.
static double ellipseHalfWidth(double rx, double ry, double dy) {
    if (rx <= 0 || ry <= 0)
        return -1;
    double q = dy / ry;
    double v = 1.0 - q * q;
    return v < 0 ? -1 : rx * std::sqrt(v);
}

void scanEllipse(double left, double top, double right, double bottom, int yMin, int yMax,
                 const SpanFn& out) {
    double cx = (left + right) / 2, cy = (top + bottom) / 2;
    double rx = (right - left) / 2, ry = (bottom - top) / 2;
    if (rx <= 0 || ry <= 0)
        return;
    int y0 = std::max(yMin, firstPixelAt(top)), y1 = std::min(yMax, firstPixelAt(bottom));
    for (int y = y0; y < y1; ++y) {
        double hw = ellipseHalfWidth(rx, ry, y + 0.5 - cy);
        if (hw < 0)
            continue;
        int a = firstPixelAt(cx - hw), b = firstPixelAt(cx + hw);
        if (a < b)
            out(y, a, b);
    }
}

void scanRoundRect(double left, double top, double right, double bottom, double cw, double ch,
                   int yMin, int yMax, const SpanFn& out) {
    if (right <= left || bottom <= top)
        return;
    double rx = std::min(cw, right - left) / 2, ry = std::min(ch, bottom - top) / 2;
    int y0 = std::max(yMin, firstPixelAt(top)), y1 = std::min(yMax, firstPixelAt(bottom));
    for (int y = y0; y < y1; ++y) {
        double yc = y + 0.5;
        double inset = 0;
        if (rx > 0 && ry > 0) {
            double dy = 0;
            if (yc < top + ry)
                dy = top + ry - yc;
            else if (yc > bottom - ry)
                dy = yc - (bottom - ry);
            if (dy > 0) {
                double hw = ellipseHalfWidth(rx, ry, dy);
                if (hw < 0)
                    continue;
                inset = rx - hw;
            }
        }
        int a = firstPixelAt(left + inset), b = firstPixelAt(right - inset);
        if (a < b)
            out(y, a, b);
    }
}

void scanDisc(double cx, double cy, double d, int yMin, int yMax, const SpanFn& out) {
    double r = d / 2;
    scanEllipse(cx - r, cy - r, cx + r, cy + r, yMin, yMax, out);
}

namespace {
// floor(num / den) for den > 0; the product in a line's step can pass 64 bits.
long long floorDiv(__int128 num, long long den) {
    __int128 q = num / den;
    return (long long)((num % den != 0 && num < 0) ? q - 1 : q);
}

// A line stepped along its major axis: pixel k sits at major m0 + sign * k
// and minor n0 + round(k * minorD / major), halves rounded upward.
struct LineSteps {
    bool xMajor;
    long long major, minorD, m0, n0;
    int sign;

    LineSteps(POINT p0, POINT p1) {
        long long dx = (long long)p1.x - p0.x, dy = (long long)p1.y - p0.y;
        xMajor = std::llabs(dx) >= std::llabs(dy);
        major = xMajor ? std::llabs(dx) : std::llabs(dy);
        minorD = xMajor ? dy : dx;
        sign = (xMajor ? dx : dy) > 0 ? 1 : -1;
        m0 = xMajor ? p0.x : p0.y;
        n0 = xMajor ? p0.y : p0.x;
    }
    long long minorAt(long long k) const {
        return n0 + floorDiv(__int128(2) * k * minorD + major, 2 * major);
    }
};
} // namespace

LineRange lineRangeWithin(POINT p0, POINT p1, const RECT& limit) {
    LineSteps l(p0, p1);
    if (l.major == 0)
        return {0, 0};
    long long lo = l.xMajor ? limit.left : limit.top, hi = l.xMajor ? limit.right : limit.bottom;
    long long nlo = l.xMajor ? limit.top : limit.left, nhi = l.xMajor ? limit.bottom : limit.right;
    // Steps whose major coordinate falls in [lo, hi).
    long long kMin = 0, kMax = l.major;
    if (l.sign > 0) {
        kMin = std::max(kMin, lo - l.m0);
        kMax = std::min(kMax, hi - l.m0);
    } else {
        kMin = std::max(kMin, l.m0 - hi + 1);
        kMax = std::min(kMax, l.m0 - lo + 1);
    }
    if (kMin >= kMax || nlo >= nhi)
        return {l.major, l.major};
    // The minor coordinate moves one way only, so the steps inside
    // [nlo, nhi) are one run of them.
    auto below = [&](long long k, long long bound) { return l.minorAt(k) < bound; };
    long long first, end;
    if (l.minorD >= 0) {
        first = firstWhere(kMin, kMax, [&](long long k) { return !below(k, nlo); });
        end = firstWhere(first, kMax, [&](long long k) { return !below(k, nhi); });
    } else {
        first = firstWhere(kMin, kMax, [&](long long k) { return below(k, nhi); });
        end = firstWhere(first, kMax, [&](long long k) { return below(k, nlo); });
    }
    if (first >= end)
        return {l.major, l.major};
    return {first, end};
}

void traceLine(POINT p0, POINT p1, const RECT& limit,
               FunctionRef<void(int, int, long long)> step) {
    LineSteps l(p0, p1);
    LineRange r = lineRangeWithin(p0, p1, limit);
    for (long long k = r.first; k < r.end; ++k) {
        long long n = l.minorAt(k);
        long long m = l.m0 + l.sign * k;
        if (l.xMajor)
            step(int(m), int(n), k);
        else
            step(int(n), int(m), k);
    }
}

void flattenBezier(PointF p0, PointF p1, PointF p2, PointF p3, std::vector<PointF>& out,
                   double tolerance) {
    // A chord of n equal steps strays at most 3/4 * max|second difference|
    // / n^2 from the cubic.
    double m = std::max(std::hypot(p0.x - 2 * p1.x + p2.x, p0.y - 2 * p1.y + p2.y),
                        std::hypot(p1.x - 2 * p2.x + p3.x, p1.y - 2 * p2.y + p3.y));
    double steps = std::sqrt(0.75 * m / std::max(tolerance, 1e-6));
    int n = std::clamp(int(std::ceil(std::min(steps, 4096.0))), 1, 4096);
    for (int i = 1; i <= n; ++i) {
        double t = double(i) / n, u = 1 - t;
        double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
        out.push_back(
            {a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y});
    }
}

} // namespace platform::gdi
