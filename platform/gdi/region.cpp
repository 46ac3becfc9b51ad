// Region values and the region calls (creation, combination, queries).
// Clip calls that work on a DC live in clipping.cpp.
#include "platform/gdi/region.h"

#include "platform/gdi/layered_fill.h"
#include "platform/gdi/rasterizer.h"

#include <algorithm>

namespace platform::gdi {

namespace {
// Coordinates kept within +-2^29 so widths fit cairo's int.
cairo_rectangle_int_t toCairo(const RECT& r) {
    auto lim = [](LONG v) { return int(std::clamp<LONG>(v, -(1 << 29), 1 << 29)); };
    int l = lim(r.left), t = lim(r.top), rr = lim(r.right), b = lim(r.bottom);
    return cairo_rectangle_int_t{l, t, std::max(0, rr - l), std::max(0, b - t)};
}
} // namespace

RectRegion::RectRegion() : m_region(cairo_region_create()) {}
RectRegion::RectRegion(const RECT& r) {
    cairo_rectangle_int_t c = toCairo(r);
    m_region =
        (c.width > 0 && c.height > 0) ? cairo_region_create_rectangle(&c) : cairo_region_create();
}
RectRegion::RectRegion(const RectRegion& o) : m_region(cairo_region_copy(o.m_region)) {}
RectRegion::RectRegion(RectRegion&& o) noexcept : m_region(o.m_region) {
    o.m_region = cairo_region_create();
}
RectRegion& RectRegion::operator=(const RectRegion& o) {
    if (this != &o) {
        cairo_region_t* c = cairo_region_copy(o.m_region);
        cairo_region_destroy(m_region);
        m_region = c;
    }
    return *this;
}
RectRegion& RectRegion::operator=(RectRegion&& o) noexcept {
    std::swap(m_region, o.m_region);
    return *this;
}
RectRegion::~RectRegion() {
    cairo_region_destroy(m_region);
}

RectRegion RectRegion::fromSpans(std::span<const int> spans) {
    // Rows come in order; equal spans on consecutive rows merge into one
    // rectangle so band counts stay small. The lists are kept for the next
    // region: a shape's clip is made for every fill.
    struct Scratch {
        std::vector<cairo_rectangle_int_t> merged;
        std::vector<size_t> open; // rects of the previous row, by index in merged
        std::vector<size_t> cur;
    };
    static thread_local Scratch s;
    std::vector<cairo_rectangle_int_t>& merged = s.merged;
    std::vector<size_t>& open = s.open;
    std::vector<size_t>& cur = s.cur;
    merged.clear();
    open.clear();
    cur.clear();
    int lastY = INT32_MIN;
    size_t next = 0; // the first rectangle of the row above not yet passed
    for (size_t i = 0; i + 2 < spans.size(); i += 3) {
        if (spans[i + 1] >= spans[i + 2])
            continue;
        const cairo_rectangle_int_t r{spans[i + 1], spans[i], spans[i + 2] - spans[i + 1], 1};
        if (r.y != lastY) {
            if (r.y == lastY + 1)
                open.swap(cur);
            else
                open.clear();
            cur.clear();
            lastY = r.y;
            next = 0;
        }
        // Both rows run left to right, so the row above is walked once.
        while (next < open.size() && merged[open[next]].x < r.x)
            ++next;
        bool joined = false;
        if (next < open.size()) {
            cairo_rectangle_int_t& m = merged[open[next]];
            if (m.x == r.x && m.width == r.width && m.y + m.height == r.y) {
                ++m.height;
                cur.push_back(open[next]);
                ++next;
                joined = true;
            }
        }
        if (!joined) {
            merged.push_back(r);
            cur.push_back(merged.size() - 1);
        }
    }
    return ofRects(merged);
}

RectRegion RectRegion::ofRects(std::span<const cairo_rectangle_int_t> rects) {
    RectRegion out;
    cairo_region_destroy(out.m_region);
    out.m_region = cairo_region_create_rectangles(rects.data(), int(rects.size()));
    return out;
}

RectRegion RectRegion::fromPolygons(std::span<const POINT> points, std::span<const int> counts,
                                    int fillMode) {
    static thread_local std::vector<PointF> pf;
    static thread_local std::vector<int> spans;
    pf.resize(points.size());
    for (size_t i = 0; i < points.size(); ++i)
        pf[i] = {double(points[i].x), double(points[i].y)};
    // An outline of one span a row (a shape's own): rows with the same
    // span join as fromSpans joins them.
    if (counts.size() == 1 && counts[0] >= 0 && size_t(counts[0]) <= points.size()) {
        static thread_local std::vector<cairo_rectangle_int_t> kept;
        // Named once: each use of the thread's own list would look it up.
        std::vector<cairo_rectangle_int_t>& rects = kept;
        rects.clear();
        auto row = [&](int y, int x0, int x1) {
            if (!rects.empty()) {
                cairo_rectangle_int_t& m = rects.back();
                if (m.x == x0 && m.width == x1 - x0 && m.y + m.height == y) {
                    ++m.height;
                    return;
                }
            }
            rects.push_back({x0, y, x1 - x0, 1});
        };
        if (chainPairSpans(std::span(pf.data(), size_t(counts[0])), -kRegionRows, kRegionRows, row))
            return ofRects(rects);
    }
    spans.clear();
    scanPolygons(pf, counts, fillMode, -kRegionRows, kRegionRows, [&](int y, int x0, int x1) {
        spans.insert(spans.end(), {y, x0, x1});
    });
    return fromSpans(spans);
}

bool RectRegion::empty() const {
    return cairo_region_is_empty(m_region);
}
RECT RectRegion::box() const {
    if (empty())
        return RECT{0, 0, 0, 0};
    cairo_rectangle_int_t e;
    cairo_region_get_extents(m_region, &e);
    return RECT{e.x, e.y, e.x + e.width, e.y + e.height};
}
int RectRegion::complexity() const {
    int n = cairo_region_num_rectangles(m_region);
    return n == 0 ? NULLREGION : n == 1 ? SIMPLEREGION : COMPLEXREGION;
}
int RectRegion::rectCount() const {
    return cairo_region_num_rectangles(m_region);
}
RECT RectRegion::rect(int i) const {
    cairo_rectangle_int_t r;
    cairo_region_get_rectangle(m_region, i, &r);
    return RECT{r.x, r.y, r.x + r.width, r.y + r.height};
}
bool RectRegion::contains(int x, int y) const {
    return cairo_region_contains_point(m_region, x, y);
}
bool RectRegion::overlaps(const RECT& r) const {
    cairo_rectangle_int_t c = toCairo(r);
    if (c.width <= 0 || c.height <= 0)
        return false;
    return cairo_region_contains_rectangle(m_region, &c) != CAIRO_REGION_OVERLAP_OUT;
}
bool RectRegion::equals(const RectRegion& o) const {
    return cairo_region_equal(m_region, o.m_region);
}
void RectRegion::intersect(const RectRegion& o) {
    cairo_region_intersect(m_region, o.m_region);
}
void RectRegion::intersect(const RECT& r) {
    cairo_rectangle_int_t c = toCairo(r);
    cairo_region_intersect_rectangle(m_region, &c);
}
void RectRegion::unite(const RectRegion& o) {
    cairo_region_union(m_region, o.m_region);
}
void RectRegion::unite(const RECT& r) {
    cairo_rectangle_int_t c = toCairo(r);
    if (c.width <= 0 || c.height <= 0)
        return;
    cairo_region_union_rectangle(m_region, &c);
}
void RectRegion::subtract(const RectRegion& o) {
    cairo_region_subtract(m_region, o.m_region);
}
void RectRegion::subtract(const RECT& r) {
    cairo_rectangle_int_t c = toCairo(r);
    if (c.width <= 0 || c.height <= 0)
        return;
    cairo_region_subtract_rectangle(m_region, &c);
}
void RectRegion::xorWith(const RectRegion& o) {
    cairo_region_xor(m_region, o.m_region);
}
bool RectRegion::combine(const RectRegion& o, int mode) {
    switch (mode) {
    case RGN_AND:
        intersect(o);
        return true;
    case RGN_OR:
        unite(o);
        return true;
    case RGN_XOR:
        xorWith(o);
        return true;
    case RGN_DIFF:
        subtract(o);
        return true;
    default:
        return false;
    }
}
void RectRegion::translate(int dx, int dy) {
    cairo_region_translate(m_region, dx, dy);
}
void RectRegion::clear() {
    cairo_region_destroy(m_region);
    m_region = cairo_region_create();
}

} // namespace platform::gdi

using namespace platform::gdi;

namespace {

// Win32 orders the corners of region rectangles.
RECT ordered(int l, int t, int r, int b) {
    return RECT{std::min(l, r), std::min(t, b), std::max(l, r), std::max(t, b)};
}

HRGN newRegion(RectRegion r) {
    return static_cast<HRGN>(addObject(std::make_unique<Region>(std::move(r))));
}

RectRegion* regionOf(HRGN h) {
    Region* r = lookupAs<Region>(h);
    if (!r) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return &r->m_rgn;
}

RectRegion scanToRegion(FunctionRef<void(const SpanFn&)> scan) {
    std::vector<int> spans;
    scan([&](int y, int x0, int x1) { spans.insert(spans.end(), {y, x0, x1}); });
    return RectRegion::fromSpans(spans);
}

} // namespace

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
    return newRegion(RectRegion(ordered(left, top, right, bottom)));
}

HRGN CreateRectRgnIndirect(const RECT* rect) {
    if (!rect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom);
}

HRGN CreateEllipticRgn(int left, int top, int right, int bottom) {
    RECT r = ordered(left, top, right, bottom);
    return newRegion(scanToRegion([&](const SpanFn& out) {
        scanEllipse(r.left, r.top, r.right, r.bottom, r.top, r.bottom, out);
    }));
}

HRGN CreateEllipticRgnIndirect(const RECT* rect) {
    if (!rect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return CreateEllipticRgn(rect->left, rect->top, rect->right, rect->bottom);
}

HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int width, int height) {
    RECT r = ordered(left, top, right, bottom);
    return newRegion(scanToRegion([&](const SpanFn& out) {
        scanRoundRect(r.left, r.top, r.right, r.bottom, std::abs(width), std::abs(height), r.top,
                      r.bottom, out);
    }));
}

HRGN CreatePolygonRgn(const POINT* points, int count, int fillMode) {
    return CreatePolyPolygonRgn(points, &count, 1, fillMode);
}

HRGN CreatePolyPolygonRgn(const POINT* points, const INT* counts, int polygons, int fillMode) {
    if (!points || !counts || polygons <= 0 || (fillMode != ALTERNATE && fillMode != WINDING)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    size_t total = 0;
    for (int i = 0; i < polygons; ++i) {
        if (counts[i] < 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        total += size_t(counts[i]);
    }
    return newRegion(RectRegion::fromPolygons(std::span(points, total),
                                              std::span(counts, size_t(polygons)), fillMode));
}

int CombineRgn(HRGN dest, HRGN a, HRGN b, int mode) {
    RectRegion* d = regionOf(dest);
    RectRegion* ra = regionOf(a);
    if (!d || !ra)
        return ERROR;
    if (mode == RGN_COPY) {
        *d = *ra;
        return d->complexity();
    }
    RectRegion* rb = regionOf(b);
    if (!rb)
        return ERROR;
    RectRegion result = *ra;
    if (!result.combine(*rb, mode)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return ERROR;
    }
    *d = std::move(result);
    return d->complexity();
}

BOOL EqualRgn(HRGN a, HRGN b) {
    RectRegion* ra = regionOf(a);
    RectRegion* rb = regionOf(b);
    if (!ra || !rb)
        return ERROR;
    return ra->equals(*rb) ? TRUE : FALSE;
}

int OffsetRgn(HRGN rgn, int dx, int dy) {
    RectRegion* r = regionOf(rgn);
    if (!r)
        return ERROR;
    r->translate(dx, dy);
    return r->complexity();
}

int GetRgnBox(HRGN rgn, LPRECT box) {
    RectRegion* r = regionOf(rgn);
    if (!r || !box)
        return ERROR;
    *box = r->box();
    return r->complexity();
}

BOOL SetRectRgn(HRGN rgn, int left, int top, int right, int bottom) {
    RectRegion* r = regionOf(rgn);
    if (!r)
        return FALSE;
    *r = RectRegion(ordered(left, top, right, bottom));
    return TRUE;
}

BOOL PtInRegion(HRGN rgn, int x, int y) {
    RectRegion* r = regionOf(rgn);
    return r && r->contains(x, y) ? TRUE : FALSE;
}

BOOL RectInRegion(HRGN rgn, const RECT* rect) {
    RectRegion* r = regionOf(rgn);
    if (!r || !rect)
        return FALSE;
    return r->overlaps(ordered(rect->left, rect->top, rect->right, rect->bottom)) ? TRUE : FALSE;
}

DWORD GetRegionData(HRGN rgn, DWORD size, RGNDATA* data) {
    RectRegion* r = regionOf(rgn);
    if (!r)
        return 0;
    DWORD n = DWORD(r->rectCount());
    DWORD need = DWORD(sizeof(RGNDATAHEADER) + n * sizeof(RECT));
    if (!data)
        return need;
    if (size < need) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    data->rdh = RGNDATAHEADER{sizeof(RGNDATAHEADER), 1, n, n * DWORD(sizeof(RECT)), r->box()};
    RECT* out = reinterpret_cast<RECT*>(data->Buffer);
    for (DWORD i = 0; i < n; ++i)
        out[i] = r->rect(int(i));
    return need;
}
