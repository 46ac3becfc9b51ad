// Scan conversion: figures in device units become horizontal spans of
// device pixels, sampled at pixel centres, so that filled figures cover
// [left, right) x [top, bottom) and shapes sharing an edge tile without gap
// or overlap. Lines leave out their last point.
//
// Spans land in a CoverageMask over the figure's box: each pixel holds the
// layer that covers it (fill, pen or pen gap), so a pixel that the fill and
// the outline both reach is written once.
#pragma once

#include "platform/win32/gdi.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

namespace platform::gdi {

struct PointF {
    double x;
    double y;
};

enum Layer : uint8_t { LayerNone = 0, LayerFill = 1, LayerPen = 2, LayerGap = 3 };

class CoverageMask {
public:
    CoverageMask() = default;
    explicit CoverageMask(const RECT& box);
    ~CoverageMask();
    CoverageMask(const CoverageMask&) = delete;
    CoverageMask& operator=(const CoverageMask&) = delete;
    void reset(const RECT& box);
    const RECT& box() const { return m_box; }
    bool empty() const { return m_box.right <= m_box.left || m_box.bottom <= m_box.top; }
    // Covers [x0, x1) on row y with `layer` (clipped to the box).
    void span(int y, int x0, int x1, uint8_t layer);
    void pixel(int x, int y, uint8_t layer) { span(y, x, x + 1, layer); }
    uint8_t at(int x, int y) const {
        return m_data[size_t(y - m_box.top) * m_width + size_t(x - m_box.left)];
    }
    const uint8_t* row(int y) const { return &m_data[size_t(y - m_box.top) * m_width]; }
    // Columns [first, last) of row y that spans reached (first >= last when
    // none did): painting skips the rest of the box.
    std::pair<int, int> rowExtent(int y) const { return m_extent[size_t(y - m_box.top)]; }

private:
    // Blocks of kBlockColumns x kBlockRows counted from the box's corner:
    // bit b of the words for row y says spans reached block b of the rows
    // of y's block; only those are cleared for the next figure.
    static constexpr int kBlockColumns = 32, kBlockRows = 4;
    void clearReached();
    RECT m_box{0, 0, 0, 0};
    int m_width = 0;
    size_t m_blockWords = 0;
    std::vector<uint64_t> m_blocks;
    std::vector<uint8_t> m_data;
    std::vector<std::pair<int, int>> m_extent;
};

// A callable borrowed for the length of one call: no allocation and one
// indirect call per use, where a span sink runs for every row of a figure.
template <class Sig> class FunctionRef;
template <class R, class... A> class FunctionRef<R(A...)> {
public:
    template <class F>
        requires(!std::is_same_v<std::remove_cvref_t<F>, FunctionRef> && std::is_invocable_r_v<R, F&, A...>)
    FunctionRef(F&& f) noexcept // NOLINT: converts like std::function
        : m_object(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
          m_call([](void* o, A... a) -> R {
              return (*static_cast<std::remove_reference_t<F>*>(o))(std::forward<A>(a)...);
          }) {}
    R operator()(A... a) const { return m_call(m_object, std::forward<A>(a)...); }

private:
    void* m_object;
    R (*m_call)(void*, A...);
};

using SpanFn = FunctionRef<void(int y, int x0, int x1)>;

// Polygons (several rings) under ALTERNATE or WINDING; rows limited to
// [yMin, yMax).
void scanPolygons(std::span<const PointF> points, std::span<const int> counts, int fillMode,
                  int yMin, int yMax, const SpanFn& out);

namespace scan {

// std::ceil without the library call it costs on the baseline instruction
// set; exact for every double (the rows of a figure take several each).
[[gnu::always_inline]] inline double ceilOf(double v) {
    if (std::fabs(v) < 4.0e15) {
        double t = double((long long)v);
        return t < v ? t + 1 : t;
    }
    return std::ceil(v);
}

// The first pixel whose centre lies at or right of x.
[[gnu::always_inline]] inline int firstPixelAt(double x) {
    return int(ceilOf(x - 0.5));
}

} // namespace scan

// One ring that every row crosses twice or not at all (a convex one, of
// at most 16 points): the spans scanPolygons gives it under either fill
// mode, without its edge lists, handed to `out(y, x0, x1)` in row order.
// False, after the rows before it, at the first row crossed otherwise: the
// caller then scans the ring in full. Inline, so that a span costs no call.
template <class Out> bool scanConvexRing(std::span<const PointF> ring, int yMin, int yMax, Out&& out) {
    constexpr size_t kMost = 16;
    if (ring.size() > kMost)
        return false;
    // Each edge top down, as scanPolygons takes it, in order of the tops,
    // so that a row finds the edges begun by it.
    struct Edge {
        double x0, y0, x1, y1;
    };
    Edge edges[kMost];
    size_t n = 0;
    double top = 1e300, bottom = -1e300;
    for (size_t i = 0; i < ring.size(); ++i) {
        PointF a = ring[i], b = ring[(i + 1) % ring.size()];
        if (a.y == b.y)
            continue;
        if (a.y > b.y)
            std::swap(a, b);
        size_t j = n++;
        for (; j > 0 && a.y < edges[j - 1].y0; --j)
            edges[j] = edges[j - 1];
        edges[j] = {a.x, a.y, b.x, b.y};
        top = std::min(top, a.y);
        bottom = std::max(bottom, b.y);
    }
    if (n == 0)
        return true;
    const int y0 = std::max(yMin, int(scan::ceilOf(top - 0.5)));
    const int y1 = std::min(yMax, int(scan::ceilOf(bottom - 0.5)));
    // The edges row centre yc crosses: begun (y0 <= yc), not ended
    // (yc < y1). They change only where an edge begins or ends; between
    // those rows the same two cross every row.
    const Edge* live[kMost];
    size_t begun = 0, count = 0;
    double change = -1e300; // the first row centre at which they change
    for (int y = y0; y < y1; ++y) {
        const double yc = y + 0.5;
        if (yc >= change) {
            while (begun < n && edges[begun].y0 <= yc)
                live[count++] = &edges[begun++];
            size_t kept = 0;
            change = begun < n ? edges[begun].y0 : 1e300;
            for (size_t i = 0; i < count; ++i)
                if (yc < live[i]->y1) {
                    live[kept++] = live[i];
                    change = std::min(change, live[i]->y1);
                }
            count = kept;
            if (count != 0 && count != 2)
                return false;
        }
        if (count == 0)
            continue;
        const Edge& e = *live[0];
        const Edge& f = *live[1];
        const double xe = e.x0 + (yc - e.y0) / (e.y1 - e.y0) * (e.x1 - e.x0);
        const double xf = f.x0 + (yc - f.y0) / (f.y1 - f.y0) * (f.x1 - f.x0);
        const int a = scan::firstPixelAt(std::min(xe, xf)), b = scan::firstPixelAt(std::max(xe, xf));
        if (a < b)
            out(y, a, b);
    }
    return true;
}

// Ellipse inscribed in the box (left, top, right, bottom) in device units,
// optionally grown (delta > 0) or shrunk on each side.
void scanEllipse(double left, double top, double right, double bottom, int yMin, int yMax,
                 const SpanFn& out);
// Rounded rectangle with corner ellipse of cw x ch.
void scanRoundRect(double left, double top, double right, double bottom, double cw, double ch,
                   int yMin, int yMax, const SpanFn& out);
// A disc of diameter d around (cx, cy).
void scanDisc(double cx, double cy, double d, int yMin, int yMax, const SpanFn& out);

// One-pixel line from p0 towards p1, leaving out p1: pixel k lies k steps
// along the major axis, on the minor axis at the exact position rounded
// (ties towards +y or +x, so a line and its reverse agree). Only pixels
// inside `limit` are visited, found without stepping through the others,
// so a line of any length costs what its visible part does; `step` gets
// the index k (for pen styles).
void traceLine(POINT p0, POINT p1, const RECT& limit,
               FunctionRef<void(int x, int y, long long index)> step);

// The pixels of that line inside `limit` are those of index [first, end);
// both are the line's length when none is.
struct LineRange {
    long long first, end;
};
LineRange lineRangeWithin(POINT p0, POINT p1, const RECT& limit);

// The first k in [lo, hi) for which `pred` holds, hi when none; `pred` must
// be false and then true along k.
template <class Int, class Pred> Int firstWhere(Int lo, Int hi, Pred pred) {
    while (lo < hi) {
        const Int mid = lo + (hi - lo) / 2;
        if (pred(mid))
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

// Cubic Bezier flattening into `out` (p0 is not added): equal parameter
// steps, as many as keep every chord within `tolerance` of the curve.
void flattenBezier(PointF p0, PointF p1, PointF p2, PointF p3, std::vector<PointF>& out,
                   double tolerance = 0.25);

} // namespace platform::gdi
