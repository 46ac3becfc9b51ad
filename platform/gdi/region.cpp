// Region values and the region calls (creation, combination, queries).
// Clip calls that work on a DC live in clipping.cpp.
#include "platform/gdi/region.h"

#include "platform/gdi/layered_fill.h"
#include "platform/gdi/rasterizer.h"

#include <algorithm>
#include <utility>

namespace platform::gdi {

namespace {
// Coordinates kept within +-2^29 so widths fit cairo's int.
cairo_rectangle_int_t toCairo(const RECT& r) {
    auto lim = [](LONG v) { return int(std::clamp<LONG>(v, -(1 << 29), 1 << 29)); };
    int l = lim(r.left), t = lim(r.top), rr = lim(r.right), b = lim(r.bottom);
    return cairo_rectangle_int_t{l, t, std::max(0, rr - l), std::max(0, b - t)};
}
} // namespace

RectRegion::RectRegion() = default;
RectRegion::RectRegion(const RECT& r) {
    cairo_rectangle_int_t c = toCairo(r);
    if (c.width > 0 && c.height > 0)
        m_bands.push_back(RECT{c.x, c.y, c.x + c.width, c.y + c.height});
}
RectRegion::RectRegion(const RectRegion& o)
    : m_region(o.m_region ? cairo_region_copy(o.m_region) : nullptr), m_bands(o.m_bands) {}
RectRegion::RectRegion(RectRegion&& o) noexcept
    : m_region(std::exchange(o.m_region, nullptr)), m_bands(std::move(o.m_bands)) {
    o.m_bands.clear();
}
RectRegion& RectRegion::operator=(const RectRegion& o) {
    if (this != &o) {
        cairo_region_t* c = o.m_region ? cairo_region_copy(o.m_region) : nullptr;
        if (m_region)
            cairo_region_destroy(m_region);
        m_region = c;
        m_bands = o.m_bands;
    }
    return *this;
}
RectRegion& RectRegion::operator=(RectRegion&& o) noexcept {
    std::swap(m_region, o.m_region);
    m_bands.swap(o.m_bands);
    return *this;
}
RectRegion::~RectRegion() {
    if (m_region)
        cairo_region_destroy(m_region);
}

cairo_region_t* RectRegion::cairoRegion() {
    if (m_region)
        return m_region;
    if (m_bands.empty()) {
        m_region = cairo_region_create();
        return m_region;
    }
    std::vector<cairo_rectangle_int_t> rects(m_bands.size());
    for (size_t i = 0; i < rects.size(); ++i) {
        const RECT& b = m_bands[i];
        rects[i] = {int(b.left), int(b.top), int(b.right - b.left), int(b.bottom - b.top)};
    }
    m_region = cairo_region_create_rectangles(rects.data(), int(rects.size()));
    m_bands.clear();
    return m_region;
}

cairo_region_t* RectRegion::cairoOf(const RectRegion& o, RectRegion& held) {
    if (o.m_region)
        return o.m_region;
    held = o;
    return held.cairoRegion();
}

namespace {
// The box of bands that run down the rows.
RECT bandsBox(std::span<const RECT> bands) {
    RECT b{bands.front().left, bands.front().top, bands.front().right, bands.back().bottom};
    for (const RECT& r : bands) {
        b.left = std::min(b.left, r.left);
        b.right = std::max(b.right, r.right);
    }
    return b;
}

bool holds(const RECT& outer, const RECT& inner) {
    return outer.left <= inner.left && outer.top <= inner.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}
} // namespace

void RectRegion::intersectBands(std::span<const RECT> other) {
    if (m_bands.empty())
        return;
    if (other.empty()) {
        m_bands.clear();
        return;
    }
    // A rectangle round the other side leaves it as it is: a shape's clip
    // met with the surface, the surface met with a shape's clip.
    if (other.size() == 1 && holds(other[0], bandsBox(m_bands)))
        return;
    if (m_bands.size() == 1 && holds(m_bands[0], bandsBox(other))) {
        m_bands.assign(other.begin(), other.end());
        return;
    }
    // Both lists run down the rows: each band meets the bands of the other
    // it shares rows with, and a piece that continues the one above with
    // the same span joins it.
    std::vector<RECT> out;
    out.reserve(std::max(m_bands.size(), other.size()));
    size_t i = 0, j = 0;
    while (i < m_bands.size() && j < other.size()) {
        const RECT& a = m_bands[i];
        const RECT& b = other[j];
        const LONG top = std::max(a.top, b.top), bottom = std::min(a.bottom, b.bottom);
        if (top < bottom) {
            const LONG left = std::max(a.left, b.left), right = std::min(a.right, b.right);
            if (left < right) {
                RECT* last = out.empty() ? nullptr : &out.back();
                if (last && last->bottom == top && last->left == left && last->right == right)
                    last->bottom = bottom;
                else
                    out.push_back(RECT{left, top, right, bottom});
            }
        }
        if (a.bottom <= b.bottom)
            ++i;
        if (b.bottom <= a.bottom)
            ++j;
    }
    m_bands.swap(out);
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
        int top = 0, bottom = 0;
        const int* cuts = nullptr;
        if (chainPairCuts(std::span(pf.data(), size_t(counts[0])), -kRegionRows, kRegionRows, top,
                          bottom, cuts)) {
            RectRegion out;
            std::vector<RECT>& bands = out.m_bands;
            bands.reserve(size_t(bottom - top));
            bool inRange = true;
            for (int y = top; y < bottom; ++y, cuts += 2) {
                const int x0 = std::min(cuts[0], cuts[1]), x1 = std::max(cuts[0], cuts[1]);
                if (x0 >= x1)
                    continue;
                inRange = inRange && x0 >= -(1 << 29) && x1 <= (1 << 29);
                if (!bands.empty()) {
                    RECT& m = bands.back();
                    if (m.left == x0 && m.right == x1 && m.bottom == y) {
                        ++m.bottom;
                        continue;
                    }
                }
                bands.push_back(RECT{x0, y, x1, y + 1});
            }
            if (inRange)
                return out;
            // Spans past what cairo's widths hold go to cairo as they are.
            std::vector<cairo_rectangle_int_t> rects;
            for (const RECT& b : bands)
                rects.push_back({int(b.left), int(b.top), int(b.right - b.left),
                                 int(b.bottom - b.top)});
            return ofRects(rects);
        }
    }
    spans.clear();
    scanPolygons(pf, counts, fillMode, -kRegionRows, kRegionRows, [&](int y, int x0, int x1) {
        spans.insert(spans.end(), {y, x0, x1});
    });
    return fromSpans(spans);
}

bool RectRegion::empty() const {
    return ownBands() ? m_bands.empty() : cairo_region_is_empty(m_region);
}
RECT RectRegion::box() const {
    if (empty())
        return RECT{0, 0, 0, 0};
    if (ownBands())
        return bandsBox(m_bands);
    cairo_rectangle_int_t e;
    cairo_region_get_extents(m_region, &e);
    return RECT{e.x, e.y, e.x + e.width, e.y + e.height};
}
int RectRegion::complexity() const {
    int n = rectCount();
    return n == 0 ? NULLREGION : n == 1 ? SIMPLEREGION : COMPLEXREGION;
}
int RectRegion::rectCount() const {
    return ownBands() ? int(m_bands.size()) : cairo_region_num_rectangles(m_region);
}
RECT RectRegion::rect(int i) const {
    if (ownBands())
        return m_bands[size_t(i)];
    cairo_rectangle_int_t r;
    cairo_region_get_rectangle(m_region, i, &r);
    return RECT{r.x, r.y, r.x + r.width, r.y + r.height};
}
bool RectRegion::contains(int x, int y) const {
    if (!ownBands())
        return cairo_region_contains_point(m_region, x, y);
    auto band = std::upper_bound(m_bands.begin(), m_bands.end(), y,
                                 [](int v, const RECT& r) { return v < r.bottom; });
    return band != m_bands.end() && band->top <= y && band->left <= x && x < band->right;
}
bool RectRegion::overlaps(const RECT& r) const {
    cairo_rectangle_int_t c = toCairo(r);
    if (c.width <= 0 || c.height <= 0)
        return false;
    if (!ownBands())
        return cairo_region_contains_rectangle(m_region, &c) != CAIRO_REGION_OVERLAP_OUT;
    for (const RECT& b : m_bands)
        if (b.top < c.y + c.height && c.y < b.bottom && b.left < c.x + c.width && c.x < b.right)
            return true;
    return false;
}
bool RectRegion::equals(const RectRegion& o) const {
    if (!ownBands() && !o.ownBands())
        return cairo_region_equal(m_region, o.m_region);
    // Both banded alike: the same pixels are the same rectangles.
    const int n = rectCount();
    if (n != o.rectCount())
        return false;
    for (int i = 0; i < n; ++i) {
        const RECT a = rect(i), b = o.rect(i);
        if (a.left != b.left || a.top != b.top || a.right != b.right || a.bottom != b.bottom)
            return false;
    }
    return true;
}
void RectRegion::intersect(const RectRegion& o) {
    if (ownBands() && o.ownBands()) {
        intersectBands(o.m_bands);
        return;
    }
    RectRegion held;
    cairo_region_t* theirs = cairoOf(o, held);
    cairo_region_intersect(cairoRegion(), theirs);
}
void RectRegion::intersect(const RECT& r) {
    if (ownBands()) {
        cairo_rectangle_int_t c = toCairo(r);
        if (c.width <= 0 || c.height <= 0) {
            m_bands.clear();
            return;
        }
        const RECT one{c.x, c.y, c.x + c.width, c.y + c.height};
        intersectBands(std::span(&one, 1));
        return;
    }
    cairo_rectangle_int_t c = toCairo(r);
    cairo_region_intersect_rectangle(m_region, &c);
}
void RectRegion::unite(const RectRegion& o) {
    RectRegion held;
    cairo_region_t* theirs = cairoOf(o, held);
    cairo_region_union(cairoRegion(), theirs);
}
void RectRegion::unite(const RECT& r) {
    cairo_rectangle_int_t c = toCairo(r);
    if (c.width <= 0 || c.height <= 0)
        return;
    cairo_region_union_rectangle(cairoRegion(), &c);
}
void RectRegion::subtract(const RectRegion& o) {
    RectRegion held;
    cairo_region_t* theirs = cairoOf(o, held);
    cairo_region_subtract(cairoRegion(), theirs);
}
void RectRegion::subtract(const RECT& r) {
    cairo_rectangle_int_t c = toCairo(r);
    if (c.width <= 0 || c.height <= 0)
        return;
    cairo_region_subtract_rectangle(cairoRegion(), &c);
}
void RectRegion::xorWith(const RectRegion& o) {
    RectRegion held;
    cairo_region_t* theirs = cairoOf(o, held);
    cairo_region_xor(cairoRegion(), theirs);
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
    cairo_region_translate(cairoRegion(), dx, dy);
}
void RectRegion::clear() {
    if (m_region)
        cairo_region_destroy(m_region);
    m_region = nullptr;
    m_bands.clear();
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
