// The exact-area converter against the one it replaced (kept below as it
// stood, a byte of coverage per pixel): random polygons, strokes, outlines
// and rectangles under both fill rules, cut by the mask's box and painted
// through clip regions, must give the same coverage and the same pixels.
#include "platform/gdi/area_coverage.h"
#include "platform/gdi/canvas_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace oracle {
using namespace platform::gdi;

class AreaMask {
public:
    // `box` in device pixels; points arrive in units of `unit` pixels.
    AreaMask(const RECT& box, double unit);
    ~AreaMask();
    AreaMask(const AreaMask&) = delete;
    AreaMask& operator=(const AreaMask&) = delete;
    const RECT& box() const { return m_box; }
    bool empty() const { return m_box.right <= m_box.left || m_box.bottom <= m_box.top; }

    // Edges of the shape being built.
    void edge(PointF a, PointF b);
    // A closed ring.
    void ring(std::span<const PointF> pts);
    // A closed ring turned so that its inside winds `winding` (+1 or -1):
    // pieces of one stroke, filled non-zero, then make their union, and
    // the overlap of two pieces taken away once counts them once.
    void positiveRing(std::span<const PointF> pts, int winding = 1);
    // An upright rectangle (in units of `unit`) merged into `layer` as a
    // shape of its own, its coverage the product of its rows' and columns'
    // shares: the shape's edges cost nothing then.
    void rect(double l, double t, double r, double b, uint8_t layer);
    // Resolves the shape's edges under ALTERNATE or WINDING into `layer`
    // (LayerFill or LayerPen) and starts the next shape.
    void commit(uint8_t layer, int fillMode);

    // The fill was built to leave out what the pen covers (a shape's fill
    // inside its outline's ring): the two lie side by side in each pixel.
    // Otherwise the pen lies over the fill as if painted after it.
    void setFillBesidePen() { m_besidePen = true; }
    bool fillBesidePen() const { return m_besidePen; }

    // Coverage 0-255 of pixel (x, y) in a layer.
    uint8_t fill(int x, int y) const { return m_fill[index(x, y)]; }
    uint8_t pen(int x, int y) const { return m_pen[index(x, y)]; }
    const uint8_t* fillRow(int y) const { return &m_fill[index(m_box.left, y)]; }
    const uint8_t* penRow(int y) const { return &m_pen[index(m_box.left, y)]; }
    // Columns [first, last) of row y that any layer reached.
    std::pair<int, int> rowExtent(int y) const { return m_extent[size_t(y - m_box.top)]; }

private:
    size_t index(int x, int y) const {
        return size_t(y - m_box.top) * size_t(m_width) + size_t(x - m_box.left);
    }
    void rowPiece(int row, double x0, double y0, double x1, double y1);
    void cellPiece(int row, double x0, double y0, double x1, double y1);
    int nextReached(int row, int from, int last) const;
    void clearReached(int row, int first, int last);

    RECT m_box{0, 0, 0, 0};
    double m_unit = 1;
    bool m_besidePen = false;
    int m_width = 0;
    // Storage kept all zero between shapes and masks (see ~AreaMask).
    struct Storage {
        std::vector<double> acc;       // (width + 2) cells a row
        std::vector<uint64_t> reached; // a bit per cell an edge reached
        std::vector<uint8_t> fill, pen;
    };
    static Storage& spare();
    Storage m_s;
    std::vector<double>& m_acc = m_s.acc;
    std::vector<uint64_t>& m_reached = m_s.reached;
    size_t m_words = 0; // of m_reached a row
    std::vector<uint8_t>& m_fill = m_s.fill;
    std::vector<uint8_t>& m_pen = m_s.pen;
    std::vector<std::pair<int, int>> m_dirty; // cells of each row the shape reached
    std::vector<std::pair<int, int>> m_extent;
};

// A figure's storage is large and mostly untouched: it is kept for the
// next one and only what a figure reached is cleared.
AreaMask::Storage& AreaMask::spare() {
    static thread_local Storage s;
    return s;
}

AreaMask::AreaMask(const RECT& box, double unit) : m_box(box), m_unit(unit) {
    std::swap(m_s, spare());
    if (empty()) {
        m_box = RECT{0, 0, 0, 0};
        return;
    }
    m_width = box.right - box.left;
    const size_t h = size_t(box.bottom - box.top), w = size_t(m_width);
    if (m_acc.size() < h * (w + 2))
        m_acc.resize(h * (w + 2), 0.0);
    m_words = (w + 2 + 63) / 64;
    if (m_reached.size() < h * m_words)
        m_reached.resize(h * m_words, 0);
    if (m_fill.size() < h * w) {
        m_fill.resize(h * w, 0);
        m_pen.resize(h * w, 0);
    }
    m_dirty.assign(h, {m_width + 2, -1});
    m_extent.assign(h, {int(box.right), int(box.left)});
}

AreaMask::~AreaMask() {
    // Edges not yet committed, then the coverage rows reached.
    for (size_t row = 0; row < m_dirty.size(); ++row) {
        auto [d0, d1] = m_dirty[row];
        if (d0 <= d1) {
            std::fill_n(&m_acc[row * size_t(m_width + 2) + size_t(d0)], size_t(d1 - d0 + 1), 0.0);
            clearReached(int(row), d0, d1);
        }
        auto [e0, e1] = m_extent[row];
        if (e0 < e1) {
            const size_t at = row * size_t(m_width) + size_t(e0 - m_box.left);
            std::fill_n(&m_fill[at], size_t(e1 - e0), uint8_t(0));
            std::fill_n(&m_pen[at], size_t(e1 - e0), uint8_t(0));
        }
    }
    if (m_acc.capacity() >= spare().acc.capacity())
        std::swap(m_s, spare());
}

// A piece inside one cell: the area it leaves to its right in the cell,
// and its full height carried to the cells beyond (the running sum adds
// what the next cell gets).
[[gnu::always_inline]] inline void AreaMask::cellPiece(int row, double x0, double y0, double x1,
                                                       double y1) {
    // Pieces lie in [0, width]: the midpoint truncates to its column.
    const double mid = (x0 + x1) / 2;
    const int c = std::min(int(mid), m_width - 1);
    const double fm = std::clamp(mid - c, 0.0, 1.0);
    const double dy = y1 - y0;
    double* a = &m_acc[size_t(row) * size_t(m_width + 2)];
    a[c] += dy * (1 - fm);
    a[c + 1] += dy * fm;
    auto& d = m_dirty[size_t(row)];
    d.first = std::min(d.first, c);
    d.second = std::max(d.second, c + 1);
    uint64_t* bits = &m_reached[size_t(row) * m_words + size_t(c >> 6)];
    bits[0] |= 3ull << (c & 63);
    if ((c & 63) == 63)
        bits[1] |= 1;
}

// The first cell in [from, last] of the row an edge reached; last + 1 when none.
int AreaMask::nextReached(int row, int from, int last) const {
    const uint64_t* bits = &m_reached[size_t(row) * m_words];
    for (int i = from >> 6; i <= last >> 6; ++i) {
        uint64_t v = bits[i];
        if (i == from >> 6)
            v &= ~0ull << (from & 63);
        if (v)
            return std::min(i * 64 + std::countr_zero(v), last + 1);
    }
    return last + 1;
}

void AreaMask::clearReached(int row, int first, int last) {
    uint64_t* bits = &m_reached[size_t(row) * m_words];
    std::fill(bits + (first >> 6), bits + (last >> 6) + 1, 0ull);
}

// A piece of an edge inside one row; x in pixels from the box's left.
void AreaMask::rowPiece(int row, double x0, double y0, double x1, double y1) {
    const double w = m_width;
    // Most pieces stay in one column inside the box.
    if (x0 >= 0 && x1 >= 0 && x0 < w && x1 < w && int(x0) == int(x1)) {
        cellPiece(row, x0, y0, x1, y1);
        return;
    }
    if (x0 == x1) {
        if (x0 < w)
            cellPiece(row, std::max(x0, 0.0), y0, std::max(x1, 0.0), y1);
        return;
    }
    const double slope = (y1 - y0) / (x1 - x0);
    auto yAt = [&](double x) { return y0 + (x - x0) * slope; };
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
            cellPiece(row, 0, ya, 0, yb);
            continue;
        }
        if (xa == xb) {
            cellPiece(row, xa, ya, xb, yb);
            continue;
        }
        // Column by column.
        const int dir = xb > xa ? 1 : -1;
        int c = dir > 0 ? int(std::floor(xa)) : int(std::ceil(xa)) - 1;
        const int cEnd = dir > 0 ? int(std::ceil(xb)) - 1 : int(std::floor(xb));
        double px = xa, py = ya;
        for (;; c += dir) {
            const bool last = c == cEnd;
            const double qx = last ? xb : (dir > 0 ? c + 1.0 : double(c));
            const double qy = last ? yb : yAt(qx);
            if (qx != px || qy != py)
                cellPiece(row, px, py, qx, qy);
            px = qx;
            py = qy;
            if (last)
                break;
        }
    }
}

void AreaMask::edge(PointF a, PointF b) {
    if (empty())
        return;
    const double x0 = a.x * m_unit - m_box.left, y0 = a.y * m_unit - m_box.top;
    const double x1 = b.x * m_unit - m_box.left, y1 = b.y * m_unit - m_box.top;
    const double h = m_box.bottom - m_box.top;
    if (!(y0 != y1) || !std::isfinite(y0) || !std::isfinite(y1) || !std::isfinite(x0) ||
        !std::isfinite(x1) || std::max(y0, y1) <= 0 || std::min(y0, y1) >= h)
        return;
    const double dxdy = (x1 - x0) / (y1 - y0);
    auto xAt = [&](double y) { return x0 + (y - y0) * dxdy; };
    const double cy0 = std::clamp(y0, 0.0, h), cy1 = std::clamp(y1, 0.0, h);
    const int dir = cy1 > cy0 ? 1 : -1;
    int r = dir > 0 ? int(std::floor(cy0)) : int(std::ceil(cy0)) - 1;
    const int rEnd = dir > 0 ? int(std::ceil(cy1)) - 1 : int(std::floor(cy1));
    for (;; r += dir) {
        const double ya = dir > 0 ? std::max(cy0, double(r)) : std::min(cy0, r + 1.0);
        const double yb = dir > 0 ? std::min(cy1, r + 1.0) : std::max(cy1, double(r));
        if (ya != yb && r >= 0 && r < int(h))
            rowPiece(r, ya == y0 ? x0 : xAt(ya), ya, yb == y1 ? x1 : xAt(yb), yb);
        if (r == rEnd)
            break;
    }
}

void AreaMask::ring(std::span<const PointF> pts) {
    for (size_t i = 0; i < pts.size(); ++i)
        edge(pts[i], pts[(i + 1) % pts.size()]);
}

void AreaMask::positiveRing(std::span<const PointF> pts, int winding) {
    double twice = 0;
    for (size_t i = 0; i < pts.size(); ++i) {
        const PointF p = pts[i], q = pts[(i + 1) % pts.size()];
        twice += p.x * q.y - q.x * p.y;
    }
    if ((twice <= 0) == (winding > 0)) {
        ring(pts);
        return;
    }
    for (size_t i = pts.size(); i-- > 0;)
        edge(pts[(i + 1) % pts.size()], pts[i]);
}

namespace detail {
// out[i] = max(out[i], v) for n bytes.
void maxInto(uint8_t* out, int n, uint8_t v) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i vv = _mm_set1_epi8(char(v));
    for (; i + 16 <= n; i += 16) {
        __m128i* p = reinterpret_cast<__m128i*>(out + i);
        _mm_storeu_si128(p, _mm_max_epu8(_mm_loadu_si128(p), vv));
    }
#endif
    for (; i < n; ++i)
        out[i] = std::max(out[i], v);
}
} // namespace detail
using namespace detail;

void AreaMask::rect(double l, double t, double r, double b, uint8_t layer) {
    if (empty())
        return;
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
    std::vector<uint8_t>& plane = layer == LayerPen ? m_pen : m_fill;
    const int c0 = int(l), c1 = std::min(int(std::ceil(r)), m_width);
    const int r0 = int(t), r1 = std::min(int(std::ceil(b)), int(h));
    // Each column's share of its pixel; the inner ones are whole.
    auto share = [&](int c) { return std::min(r, c + 1.0) - std::max(l, double(c)); };
    for (int row = r0; row < r1; ++row) {
        const double cy = std::min(b, row + 1.0) - std::max(t, double(row));
        uint8_t* out = &plane[size_t(row) * size_t(m_width)];
        int first = m_width, last = -1;
        for (int c = c0; c < c1; ++c) {
            if (c > c0 && c + 1 < c1) {
                // The inner columns at once.
                const int cv = int(cy * 255 + 0.5);
                if (cv) {
                    if (cv == 255)
                        std::memset(out + c, 255, size_t(c1 - 1 - c));
                    else
                        maxInto(out + c, c1 - 1 - c, uint8_t(cv));
                    first = std::min(first, c);
                    last = c1 - 2;
                }
                c = c1 - 2;
                continue;
            }
            const int cv = int(std::min(1.0, share(c) * cy) * 255 + 0.5);
            if (cv) {
                out[c] = std::max(out[c], uint8_t(cv));
                first = std::min(first, c);
                last = c;
            }
        }
        if (first <= last) {
            auto& e = m_extent[size_t(row)];
            e.first = std::min<int>(e.first, m_box.left + first);
            e.second = std::max<int>(e.second, m_box.left + last + 1);
        }
    }
}

void AreaMask::commit(uint8_t layer, int fillMode) {
    if (empty())
        return;
    std::vector<uint8_t>& plane = layer == LayerPen ? m_pen : m_fill;
    const int h = m_box.bottom - m_box.top;
    const bool alternate = fillMode == ALTERNATE;
    for (int row = 0; row < h; ++row) {
        auto& d = m_dirty[size_t(row)];
        if (d.first > d.second)
            continue;
        double* a = &m_acc[size_t(row) * size_t(m_width + 2)];
        uint8_t* out = &plane[size_t(row) * size_t(m_width)];
        double sum = 0;
        int first = m_width, last = -1;
        for (int x = d.first; x < m_width;) {
            if (x <= d.second) {
                sum += a[x];
                a[x] = 0;
            } else if (std::fabs(sum) < 1e-4) {
                break; // the shape's edges all lie left of here
            }
            double v = std::fabs(sum);
            if (alternate) {
                v = std::fmod(v, 2.0);
                if (v > 1)
                    v = 2 - v;
            } else {
                v = std::min(v, 1.0);
            }
            const int c = int(v * 255 + 0.5);
            // Up to the next cell an edge reached, coverage stays.
            int end = x + 1;
            if (end > d.second)
                end = m_width;
            else
                end = nextReached(row, end, d.second);
            end = std::min(end, m_width);
            if (c) {
                const uint8_t cv = uint8_t(c);
                if (cv == 255) // inside the shape: most of a fill's row
                    std::memset(out + x, 255, size_t(end - x));
                else
                    maxInto(out + x, end - x, cv);
                first = std::min(first, x);
                last = end - 1;
            }
            x = end;
        }
        for (int x = std::max(d.first, m_width); x <= d.second; ++x)
            a[x] = 0;
        clearReached(row, d.first, d.second);
        d = {m_width + 2, -1};
        if (first <= last) {
            auto& e = m_extent[size_t(row)];
            e.first = std::min<int>(e.first, m_box.left + first);
            e.second = std::max<int>(e.second, m_box.left + last + 1);
        }
    }
}

namespace detail {
uint64_t load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// dst with fill and pen over it in shares f and p of 255 (f + p <= 255).
uint32_t mix255(uint32_t dst, uint32_t fill, uint32_t pen, uint32_t f, uint32_t p) {
    const uint32_t k = 255 - f - p;
    auto lanes = [&](uint32_t mask) {
        return (dst & mask) * k + (fill & mask) * f + (pen & mask) * p;
    };
    // Rounded division by 255 in each 16-bit lane.
    uint32_t rb = lanes(0xFF00FFu) + 0x800080u;
    rb = ((rb + ((rb >> 8) & 0xFF00FFu)) >> 8) & 0xFF00FFu;
    uint32_t g = lanes(0xFF00u) >> 8;
    g = g + 0x80u;
    g = ((g + (g >> 8)) >> 8) & 0xFFu;
    return rb | g << 8;
}
} // namespace detail
using namespace detail;

void paintAreaCoverage(DeviceContext& dc, const AreaMask& mask, const BrushPaint& brush,
                       const PenPaint& pen) {
    if (mask.empty())
        return;
    const RECT& box = mask.box();
    const RectRegion& clip = dc.deviceClip();
    PixelTarget t = dc.beginDraw();
    if (!t.valid())
        return;
    const bool solid = brush.isSolid() && !brush.isNull();
    const bool beside = mask.fillBesidePen();
    RECT touched = forEachClipPiece(clip, box, [&](const RECT& a) {
        for (int y = a.top; y < a.bottom; ++y) {
            auto [e0, e1] = mask.rowExtent(y);
            const int x0 = std::max<int>(e0, a.left), x1 = std::min<int>(e1, a.right);
            if (x0 >= x1)
                continue;
            const uint8_t* f = mask.fillRow(y) - box.left;
            const uint8_t* p = mask.penRow(y) - box.left;
            uint32_t* d = t.at(0, y);
            for (int x = x0; x < x1; ++x) {
                // Runs outside every layer, and runs wholly inside a solid
                // fill, eight pixels at a time.
                while (x + 8 <= x1 && (load64(f + x) | load64(p + x)) == 0)
                    x += 8;
                if (x >= x1)
                    break;
                if (solid && f[x] == 255 && p[x] == 0) {
                    int e = x + 1;
                    while (e + 8 <= x1 && load64(f + e) == ~0ull && load64(p + e) == 0)
                        e += 8;
                    while (e < x1 && f[e] == 255 && p[e] == 0)
                        ++e;
                    std::fill(d + x, d + e, brush.color());
                    x = e - 1;
                    continue;
                }
                const uint32_t P = p[x], F = f[x];
                if (P == 255) {
                    d[x] = pen.color;
                    continue;
                }
                // Over the fill, the pen takes its share of what the fill
                // covers: where in the pixel each lies is not known.
                uint32_t fs = beside ? std::min(F, 255 - P) : (F * (255 - P) + 127) / 255, fc = 0;
                if (fs) {
                    if (solid)
                        fc = brush.color();
                    else if (!brush.at(x, y, fc))
                        fs = 0; // a transparent hatch leaves the pixel alone
                }
                if (fs == 255) {
                    d[x] = fc;
                    continue;
                }
                if (fs + P == 0)
                    continue;
                d[x] = mix255(d[x], fc, pen.color, fs, P);
            }
        }
    });
    dc.endDraw(touched);
}

} // namespace oracle

namespace {

using gditest::Canvas;
using platform::gdi::AreaMask;
using platform::gdi::DeviceContext;
using platform::gdi::LayerFill;
using platform::gdi::LayerPen;
using platform::gdi::PointF;

constexpr double kPi = 3.14159265358979323846;

// One call on a mask.
struct Op {
    enum Kind { Ring, Positive, Rect, Commit, Beside } kind;
    explicit Op(Kind k) : kind(k) {}
    std::vector<PointF> pts;
    int winding = 1;
    double l = 0, t = 0, r = 0, b = 0;
    uint8_t layer = LayerFill;
    int mode = WINDING;

    static Op shape(Kind k, std::vector<PointF> pts, int winding = 1) {
        Op op{k};
        op.pts = std::move(pts);
        op.winding = winding;
        return op;
    }
    static Op commit(uint8_t layer, int mode) {
        Op op{Commit};
        op.layer = layer;
        op.mode = mode;
        return op;
    }
};

template <class Mask> void build(Mask& m, const std::vector<Op>& ops) {
    for (const Op& op : ops) {
        switch (op.kind) {
        case Op::Ring:
            m.ring(op.pts);
            break;
        case Op::Positive:
            m.positiveRing(op.pts, op.winding);
            break;
        case Op::Rect:
            m.rect(op.l, op.t, op.r, op.b, op.layer);
            break;
        case Op::Commit:
            m.commit(op.layer, op.mode);
            break;
        case Op::Beside:
            m.setFillBesidePen();
            break;
        }
    }
}

// Random figures of the kinds drawing makes: polygons, strokes of pieces,
// outlines with their fill beside them, rectangles. Points fall on quarter
// or whole pixels often, where a rounding is likeliest to tip.
class Figures {
public:
    explicit Figures(unsigned seed) : m_rng(seed) {}

    RECT box;
    double unit = 1;
    std::vector<Op> ops;
    bool awkward = false;    // mix in the edges of awkward()
    bool wholeRects = false; // rectangles on whole pixels often
    bool notFinite = false;  // awkward coordinates are now and then infinite or NaN
    bool nearLevel = false;  // only thin strokes and slivers a few pixels off level
    bool steep = false;      // only short edges inside the box, at most a few columns a row
    bool single = false;     // one shape a figure

    void next() {
        if (nearLevel) {
            nearLevelStrokes();
            return;
        }
        if (steep) {
            steepRings();
            return;
        }
        const bool wide = pick(5) == 0; // rows of more than one word of cells
        const int w = 1 + pick(wide ? 180 : 40), h = 1 + pick(wide ? 100 : 40);
        const int x = -10 + pick(wide ? 20 : 150), y = -10 + pick(wide ? 20 : 70);
        box = RECT{x, y, x + w, y + h};
        static const double units[] = {1, 0.25, 0.0625};
        unit = units[pick(3)];
        ops.clear();
        for (int n = single ? 1 : 1 + pick(4); n-- > 0;) {
            if (awkward && pick(2) == 0) {
                awkwardShape();
                continue;
            }
            switch (pick(5)) {
            case 0:
                polygon();
                break;
            case 1:
                stroke();
                break;
            case 2:
                outline();
                break;
            case 3:
                rect();
                break;
            default: // edges left uncommitted at the end must not reach the next mask
                polygon();
                if (n == 0)
                    ops.pop_back();
                break;
            }
        }
    }

private:
    int pick(int n) { return int(m_rng() % unsigned(n)); }
    double real(double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(m_rng);
    }
    // A coordinate in pixels, as units.
    double at(double lo, double hi) {
        double v = real(lo, hi);
        switch (pick(6)) {
        case 0:
            v = std::round(v);
            break;
        case 1:
        case 2:
            v = std::round(v * 4) / 4;
            break;
        default:
            break;
        }
        return v / unit;
    }
    PointF point(double margin = 8) {
        if (pick(40) == 0) // far out past a side
            return {at(-4000, 4000), at(box.top - margin, box.bottom + margin)};
        return {at(box.left - margin, box.right + margin),
                at(box.top - margin, box.bottom + margin)};
    }
    void polygon() {
        for (int rings = 1 + pick(3); rings-- > 0;) {
            Op op{Op::Ring};
            for (int k = 3 + pick(7); k-- > 0;)
                op.pts.push_back(point());
            ops.push_back(op);
        }
        const uint8_t layer = pick(2) ? LayerPen : LayerFill;
        ops.push_back(Op::commit(layer, pick(2) ? WINDING : ALTERNATE));
    }
    // Quadrilaterals along a line, with wedges at its bends and, taken away
    // once, a triangle where two pieces lie over each other.
    void stroke() {
        const double hw = real(0.3, 4) / unit;
        std::vector<PointF> line;
        for (int k = 2 + pick(4); k-- > 0;)
            line.push_back(point(2));
        for (size_t i = 0; i + 1 < line.size(); ++i) {
            const PointF a = line[i], b = line[i + 1];
            const double len = std::hypot(b.x - a.x, b.y - a.y);
            if (len == 0)
                continue;
            const PointF n{-(b.y - a.y) / len * hw, (b.x - a.x) / len * hw};
            ops.push_back(Op::shape(Op::Positive, {{a.x + n.x, a.y + n.y},
                                                   {b.x + n.x, b.y + n.y},
                                                   {b.x - n.x, b.y - n.y},
                                                   {a.x - n.x, a.y - n.y}}));
            if (i > 0) {
                ops.push_back(
                    Op::shape(Op::Positive, {a, {a.x + n.x, a.y + n.y}, {a.x - n.y, a.y + n.x}}));
                ops.push_back(Op::shape(
                    Op::Positive, {a, {a.x + n.x / 2, a.y + n.y / 2}, {a.x - n.x / 2, a.y}}, -1));
            }
        }
        ops.push_back(Op::commit(LayerPen, WINDING));
    }
    // Strokes or filled slivers across most of a wide box, their ends a few
    // pixels apart in height.
    void nearLevelStrokes() {
        box = RECT{-6 + pick(12), -3 + pick(6), 1380 + pick(30), 35 + pick(10)};
        unit = pick(2) ? 0.25 : 1;
        ops.clear();
        for (int n = single ? 1 : 1 + pick(4); n-- > 0;) {
            const double hw = real(0.2, 2.5) / unit;
            std::vector<PointF> line;
            double x = at(-20, 300);
            for (int k = 2 + pick(4); k-- > 0; x += at(50, 900))
                line.push_back({x, at(0, 36)});
            for (PointF& p : line)
                p.y = line[0].y + (p.y - line[0].y) / (4 + pick(40)); // a few pixels off level
            const uint8_t layer = pick(2) ? LayerPen : LayerFill;
            for (size_t i = 0; i + 1 < line.size(); ++i) {
                const PointF a = line[i], b = line[i + 1];
                const double len = std::hypot(b.x - a.x, b.y - a.y);
                const PointF m{-(b.y - a.y) / len * hw, (b.x - a.x) / len * hw};
                ops.push_back(Op::shape(Op::Positive, {{a.x + m.x, a.y + m.y},
                                                       {b.x + m.x, b.y + m.y},
                                                       {b.x - m.x, b.y - m.y},
                                                       {a.x - m.x, a.y - m.y}}));
            }
            ops.push_back(Op::commit(layer, WINDING));
        }
    }
    // Rings of short edges that cross a few column sides a row at most, as
    // arrowheads, markers and the sides of strokes do; their points on
    // sides, corners and quarters of cells often, so that pieces start and
    // end on a column's side going either way.
    void steepRings() {
        const int w = 4 + pick(70), h = 2 + pick(40);
        box = RECT{-5 + pick(10), -5 + pick(10), 0, 0};
        box.right = box.left + w;
        box.bottom = box.top + h;
        static const double units[] = {1, 0.25, 0.0625};
        unit = units[pick(3)];
        ops.clear();
        static const double tilts[] = {0, 1e-9, 0.1, 0.5, 1, 1.5, 2, 2.5, 3.5};
        for (int n = 1 + pick(4); n-- > 0;) {
            for (int rings = 1 + pick(3); rings-- > 0;) {
                Op op{Op::Ring};
                double x = real(1, w - 1), y = real(-2, h + 2);
                for (int k = 3 + pick(8); k-- > 0;) {
                    op.pts.push_back({grid(box.left + x) / unit, grid(box.top + y) / unit});
                    const double dy = (pick(2) ? 1 : -1) * real(0.01, pick(4) ? 6 : 2 * h);
                    const double dx = (pick(2) ? 1 : -1) * tilts[pick(9)] * std::fabs(dy);
                    x = std::clamp(x + dx, 1.0, w - 1.0);
                    y += dy;
                }
                ops.push_back(op);
            }
            const uint8_t layer = pick(2) ? LayerPen : LayerFill;
            ops.push_back(Op::commit(layer, pick(2) ? WINDING : ALTERNATE));
        }
    }
    // v on a cell's side, its middle, a quarter, or a hair off a side.
    double grid(double v) {
        switch (pick(6)) {
        case 0:
            return std::round(v);
        case 1:
            return std::round(v * 2) / 2;
        case 2:
            return std::round(v * 4) / 4;
        case 3:
            return std::round(v) + (pick(2) ? 1e-12 : -1e-12);
        default:
            return v;
        }
    }
    // An ellipse's ring of pen, its inside filled beside it.
    void outline() {
        const PointF c = point(0);
        const double rx = real(0.5, 30) / unit, ry = real(0.5, 30) / unit, pw = real(0.5, 5) / unit;
        auto ellipse = [&](double ax, double ay) {
            std::vector<PointF> out;
            const int n = 8 + pick(40);
            for (int i = 0; i < n; ++i)
                out.push_back(
                    {c.x + ax * std::cos(2 * kPi * i / n), c.y - ay * std::sin(2 * kPi * i / n)});
            return out;
        };
        const std::vector<PointF> inner = ellipse(std::max(0.1, rx - pw), std::max(0.1, ry - pw));
        ops.push_back(Op::shape(Op::Ring, ellipse(rx, ry)));
        ops.push_back(Op::shape(Op::Ring, inner));
        ops.push_back(Op::commit(LayerPen, ALTERNATE));
        ops.push_back(Op{Op::Beside});
        ops.push_back(Op::shape(Op::Ring, inner));
        ops.push_back(Op::commit(LayerFill, WINDING));
    }
    // A coordinate in pixels from the box's start at lo, of a length of
    // size, as units: on a cell border, a hair off one, at or past a side,
    // or huge.
    double awkwardAt(double lo, double size) {
        static const double hairs[] = {1e-13, 1e-9, 1e-6, 1.0 / 64};
        const double border = lo + pick(int(size) + 1);
        if (notFinite && pick(5) == 0) {
            static const double bad[] = {std::numeric_limits<double>::infinity(),
                                         -std::numeric_limits<double>::infinity(),
                                         std::numeric_limits<double>::quiet_NaN()};
            return bad[pick(3)];
        }
        switch (pick(8)) {
        case 0:
            return border / unit;
        case 1:
            return (border + hairs[pick(4)]) / unit;
        case 2:
            return (border - hairs[pick(4)]) / unit;
        case 3:
            return (pick(2) ? lo : lo + size) / unit;
        case 4: {
            static const double far[] = {1e4, 1e7, 1e9};
            return (pick(2) ? -1 : 1) * far[pick(3)] / unit;
        }
        case 5:
            return (lo - 2 + pick(3)) / unit;
        default:
            return real(lo - 2, lo + size + 2) / unit;
        }
    }
    PointF awkwardPoint() {
        return {awkwardAt(box.left, box.right - box.left), awkwardAt(box.top, box.bottom - box.top)};
    }
    // Rings of the edges a converter takes apart: upright ones, ones within
    // one column, slivers near level across many columns, ones along cell
    // borders, and any of those at awkward coordinates.
    void awkwardShape() {
        for (int rings = 1 + pick(3); rings-- > 0;) {
            Op op{Op::Ring};
            const PointF p = awkwardPoint(), q = awkwardPoint();
            switch (pick(4)) {
            case 0: // steps: upright and level edges by turns
                op.pts.push_back(p);
                for (int k = 1 + pick(4); k-- > 0;) {
                    const PointF s = awkwardPoint();
                    op.pts.push_back({op.pts.back().x, s.y});
                    op.pts.push_back({s.x, s.y});
                }
                op.pts.push_back({op.pts.back().x, p.y});
                break;
            case 1: { // within one column
                const double c = std::floor(p.x * unit);
                for (int k = 3 + pick(4); k-- > 0;)
                    op.pts.push_back({(c + real(0, 1)) / unit, awkwardPoint().y});
                break;
            }
            case 2: { // a sliver across columns, its sides a hair from level
                static const double tilts[] = {0, 1e-12, 1e-7, 1e-3, 0.05};
                const double t = tilts[pick(5)] / unit, d = tilts[pick(5)] / unit;
                op.pts = {p, {q.x, p.y + t}, {q.x, p.y + t + d}, {p.x, p.y + d * (pick(2) ? 1 : 2)}};
                break;
            }
            default:
                for (int k = 3 + pick(5); k-- > 0;)
                    op.pts.push_back(awkwardPoint());
                break;
            }
            ops.push_back(op);
        }
        const uint8_t layer = pick(2) ? LayerPen : LayerFill;
        ops.push_back(Op::commit(layer, pick(2) ? WINDING : ALTERNATE));
    }
    void rect() {
        const PointF a = point(), b = point();
        Op op{Op::Rect};
        op.l = std::min(a.x, b.x);
        op.t = std::min(a.y, b.y);
        op.r = std::max(a.x, b.x);
        op.b = std::max(a.y, b.y);
        op.layer = pick(2) ? LayerPen : LayerFill;
        if (wholeRects && pick(2) == 0) {
            for (double* v : {&op.l, &op.t, &op.r, &op.b})
                *v = std::round(*v * unit) / unit;
        }
        if (pick(8) == 0)
            std::swap(op.l, op.r); // nothing
        ops.push_back(op);
    }

    std::mt19937 m_rng;
};

// The first pixel or row where the two masks differ, as text; empty when none.
template <class Mask> std::string difference(const Mask& now, const oracle::AreaMask& before) {
    const RECT& box = before.box();
    if (now.box().left != box.left || now.box().top != box.top || now.box().right != box.right ||
        now.box().bottom != box.bottom)
        return "box";
    for (int y = box.top; y < box.bottom; ++y) {
        if (now.rowExtent(y) != before.rowExtent(y))
            return "extent of row " + std::to_string(y);
        for (int x = box.left; x < box.right; ++x)
            if (now.fill(x, y) != before.fill(x, y) || now.pen(x, y) != before.pen(x, y))
                return "pixel " + std::to_string(x) + "," + std::to_string(y) + ": fill " +
                       std::to_string(now.fill(x, y)) + " against " +
                       std::to_string(before.fill(x, y)) + ", pen " +
                       std::to_string(now.pen(x, y)) + " against " +
                       std::to_string(before.pen(x, y));
    }
    return {};
}

// count figures of f against the converter before, cell by cell; every
// nested-th (none when 0) also in a mask made while another lives.
void compareFigures(Figures& f, int count, int nested) {
    for (int i = 0; i < count; ++i) {
        f.next();
        SCOPED_TRACE("figure " + std::to_string(i));
        AreaMask now(f.box, f.unit);
        oracle::AreaMask before(f.box, f.unit);
        build(now, f.ops);
        build(before, f.ops);
        ASSERT_EQ(difference(now, before), "");
        if (nested && i % nested == 0) {
            // A mask made while another lives works apart from it.
            AreaMask inner(f.box, f.unit);
            build(inner, f.ops);
            ASSERT_EQ(difference(inner, before), "");
        }
    }
}

TEST(AreaCoverageCompare, RandomFiguresGiveTheCoverageTheyGaveBefore) {
    Figures f(20261227);
    compareFigures(f, 6000, 9);
}

TEST(AreaCoverageCompare, AwkwardEdgesGiveTheCoverageTheyGaveBefore) {
    Figures f(5);
    f.awkward = true;
    compareFigures(f, 8000, 0);
}

// An edge with a coordinate that is not finite adds nothing; the ring's
// other edges still count.
TEST(AreaCoverageCompare, EdgesWithPointsNotFiniteGiveTheCoverageTheyGaveBefore) {
    Figures f(77);
    f.awkward = true;
    f.notFinite = true;
    compareFigures(f, 3000, 5);
}

TEST(AreaCoverageCompare, SteepShortEdgesGiveTheCoverageTheyGaveBefore) {
    Figures f(1909);
    f.steep = true;
    compareFigures(f, 20000, 0);
}

TEST(AreaCoverageCompare, WholePixelRectanglesGiveTheCoverageTheyGaveBefore) {
    Figures f(31);
    f.wholeRects = true;
    compareFigures(f, 4000, 7);
}

// count figures of f painted on a w x h canvas of noise, through random
// clips of up to clipRects rectangles, by the painter and by the one before
// it: the same pixels.
void comparePainting(Figures& f, int count, int w, int h, int clipRects = 4) {
    std::mt19937 rng(11);
    Canvas now(w, h), before(w, h);
    DeviceContext* dcNow = DeviceContext::fromHandle(now.dc());
    DeviceContext* dcBefore = DeviceContext::fromHandle(before.dc());
    ASSERT_TRUE(dcNow && dcBefore);
    for (int i = 0; i < count; ++i) {
        f.next();
        SCOPED_TRACE("figure " + std::to_string(i));
        // The same noise under both.
        for (DeviceContext* dc : {dcNow, dcBefore}) {
            std::mt19937 noise{unsigned(i)};
            platform::gdi::PixelTarget t = dc->beginDraw();
            ASSERT_TRUE(t.valid());
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    *t.at(x, y) = noise() & 0xFFFFFF;
            dc->endDraw(RECT{0, 0, w, h});
        }
        // No clip, or a few rectangles of one.
        HRGN clip = nullptr;
        if (rng() % 3) {
            clip = CreateRectRgn(0, 0, 0, 0);
            for (int k = 1 + int(rng() % unsigned(clipRects)); k-- > 0;) {
                const int x = int(rng() % unsigned(w)), y = int(rng() % unsigned(h));
                HRGN r = CreateRectRgn(x, y, x + 1 + int(rng() % unsigned(w * 3 / 5)),
                                       y + 1 + int(rng() % unsigned(h * 2 / 3)));
                CombineRgn(clip, clip, r, RGN_OR);
                DeleteObject(r);
            }
        }
        const COLORREF colour = RGB(rng() % 256, rng() % 256, rng() % 256);
        HBRUSH brush = nullptr;
        const int kind = int(rng() % 4);
        if (kind == 0)
            brush = CreateSolidBrush(colour);
        else if (kind == 1)
            brush = CreateHatchBrush(int(rng() % 6), colour);
        const int bkMode = rng() % 2 ? OPAQUE : TRANSPARENT;
        const platform::gdi::PenPaint pen{uint32_t(rng() & 0xFFFFFF)};
        for (Canvas* c : {&now, &before}) {
            SelectClipRgn(c->dc(), clip);
            SetBkMode(c->dc(), bkMode);
            SetBkColor(c->dc(), RGB(10, 200, 30));
        }
        const platform::gdi::BrushPaint fillNow =
            brush ? platform::gdi::BrushPaint(*dcNow, brush) : platform::gdi::BrushPaint();
        const platform::gdi::BrushPaint fillBefore =
            brush ? platform::gdi::BrushPaint(*dcBefore, brush) : platform::gdi::BrushPaint();
        {
            AreaMask m(f.box, f.unit);
            build(m, f.ops);
            platform::gdi::paintAreaCoverage(*dcNow, m, fillNow, pen);
        }
        {
            oracle::AreaMask m(f.box, f.unit);
            build(m, f.ops);
            oracle::paintAreaCoverage(*dcBefore, m, fillBefore, pen);
        }
        if (brush)
            DeleteObject(brush);
        if (clip)
            DeleteObject(clip);
        ASSERT_TRUE(now.image() == before.image());
    }
}

TEST(AreaCoverageCompare, RandomFiguresPaintThePixelsTheyPaintedBefore) {
    Figures f(7);
    comparePainting(f, 1500, 200, 120);
}

// A mask of one shape is painted from its sums, without runs, where one
// rectangle of clip or none meets it.
TEST(AreaCoverageCompare, OneShapePaintsThePixelsItsRunsPaint) {
    Figures f(23);
    f.single = true;
    comparePainting(f, 1500, 200, 120, 1);
    Figures awkward(29);
    awkward.single = true;
    awkward.awkward = true;
    comparePainting(awkward, 1000, 200, 120, 1);
    Figures thin(31);
    thin.single = true;
    thin.nearLevel = true;
    comparePainting(thin, 300, 1400, 40, 1);
}

// Thin strokes near level across a wide canvas: rows of hundreds of short
// runs side by side, some longer than a stretch painted at once, others
// with gaps between them, partly clipped.
TEST(AreaCoverageCompare, LongRowsOfShortRunsPaintThePixelsTheyPaintedBefore) {
    Figures f(12);
    f.nearLevel = true;
    comparePainting(f, 600, 1400, 40);
}

} // namespace
