// Scan conversion at pixel centres; see rasterizer.h.
#include "platform/gdi/rasterizer.h"

#include <algorithm>
#include <cmath>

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
    if (m_data.capacity() > spareStorage().capacity())
        m_data.swap(spareStorage());
}

void CoverageMask::reset(const RECT& box) {
    m_box = box;
    if (empty()) {
        m_box = RECT{0, 0, 0, 0};
        m_width = 0;
        m_data.clear();
        m_extent.clear();
        return;
    }
    m_width = box.right - box.left;
    m_data.assign(size_t(m_width) * size_t(box.bottom - box.top), 0);
    m_extent.assign(size_t(box.bottom - box.top), {int(box.right), int(box.left)});
}

void CoverageMask::span(int y, int x0, int x1, uint8_t layer) {
    if (y < m_box.top || y >= m_box.bottom)
        return;
    x0 = std::max(x0, int(m_box.left));
    x1 = std::min(x1, int(m_box.right));
    if (x0 >= x1)
        return;
    uint8_t* r = &m_data[size_t(y - m_box.top) * m_width];
    std::fill(r + (x0 - m_box.left), r + (x1 - m_box.left), layer);
    auto& e = m_extent[size_t(y - m_box.top)];
    e.first = std::min(e.first, x0);
    e.second = std::max(e.second, x1);
}

// The first pixel whose centre lies at or right of x.
static int firstPixelAt(double x) {
    return int(std::ceil(x - 0.5));
}

void scanPolygons(std::span<const PointF> points, std::span<const int> counts, int fillMode,
                  int yMin, int yMax, const SpanFn& out) {
    struct Edge {
        double x0, y0, x1, y1;
        int dir;
    };
    std::vector<Edge> edges;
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
    int y0 = std::max(yMin, int(std::ceil(top - 0.5)));
    int y1 = std::min(yMax, int(std::ceil(bottom - 0.5)));
    // Edges in order of their tops; a row looks only at the edges it
    // crosses, which matters for many-sided outlines such as circles.
    std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.y0 < b.y0; });
    std::vector<const Edge*> active;
    size_t next = 0;
    std::vector<std::pair<double, int>> xs;
    std::vector<std::pair<int, int>> row; // the spans of the current row
    for (int y = y0; y < y1; ++y) {
        double yc = y + 0.5;
        while (next < edges.size() && edges[next].y0 <= yc)
            active.push_back(&edges[next++]);
        std::erase_if(active, [&](const Edge* e) { return yc >= e->y1; });
        xs.clear();
        bool vertical = true;
        double change = y1; // the first row at which an edge starts or ends
        if (next < edges.size())
            change = std::min(change, std::ceil(edges[next].y0 - 0.5));
        for (const Edge* e : active) {
            double t = (yc - e->y0) / (e->y1 - e->y0);
            xs.emplace_back(e->x0 + t * (e->x1 - e->x0), e->dir);
            vertical = vertical && e->x0 == e->x1;
            change = std::min(change, std::ceil(e->y1 - 0.5));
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
        int winding = 0;
        for (size_t i = 0; i + 1 < xs.size(); ++i) {
            winding += fillMode == WINDING ? xs[i].second : 1;
            bool inside = fillMode == WINDING ? winding != 0 : (winding & 1) != 0;
            if (!inside)
                continue;
            int a = firstPixelAt(xs[i].first), b = firstPixelAt(xs[i + 1].first);
            if (a < b)
                row.emplace_back(a, b);
        }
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
// floor(num / den) for den > 0.
long long floorDiv(long long num, long long den) {
    long long q = num / den;
    return (num % den != 0 && num < 0) ? q - 1 : q;
}
} // namespace

void traceLine(POINT p0, POINT p1, const RECT& limit,
               const std::function<void(int, int, int)>& step) {
    long long dx = (long long)p1.x - p0.x, dy = (long long)p1.y - p0.y;
    long long adx = std::llabs(dx), ady = std::llabs(dy);
    if (adx == 0 && ady == 0)
        return;
    bool xMajor = adx >= ady;
    long long major = xMajor ? adx : ady;
    long long minorD = xMajor ? dy : dx; // signed minor delta
    int majorSign = (xMajor ? dx : dy) > 0 ? 1 : -1;
    long long m0 = xMajor ? p0.x : p0.y, n0 = xMajor ? p0.y : p0.x;
    long long lo = xMajor ? limit.left : limit.top, hi = xMajor ? limit.right : limit.bottom;
    // Steps k with m0 + majorSign * k in [lo, hi).
    long long kMin = 0, kMax = major;
    if (majorSign > 0) {
        kMin = std::max(kMin, lo - m0);
        kMax = std::min(kMax, hi - m0);
    } else {
        kMin = std::max(kMin, m0 - hi + 1);
        kMax = std::min(kMax, m0 - lo + 1);
    }
    for (long long k = kMin; k < kMax; ++k) {
        // minor = n0 + round(k * minorD / major), halves rounded upward.
        long long n = n0 + floorDiv(2 * k * minorD + major, 2 * major);
        long long m = m0 + majorSign * k;
        if (xMajor)
            step(int(m), int(n), int(k));
        else
            step(int(n), int(m), int(k));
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
