// Device contexts: creation of every kind, device capabilities, the saved
// state stack, the DC attribute calls and the pixel target with its clip.
#include "platform/gdi/device_context.h"
#include "platform/gdi/metafile_recorder.h"

#include "platform/gdi/bitmap.h"
#include "platform/gdi/layered_fill.h"
#include "platform/gdi/palette.h"
#include "platform/gdi/pen_brush.h"
#include "platform/gdi/raster_ops.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform::gdi {

namespace {

// Inlined into every lookup: the call cost more than the lookup.
[[gnu::always_inline]] inline HandleTable<DeviceContext>& dcTable() {
    // Built on first use, so a DC can be created even during static initialization; C++ makes that
    // first construction thread-safe.
    static HandleTable<DeviceContext> table(HandleKind::DeviceContext);
    return table;
}

// A surface that nobody shows: the display before the window layer sets one.
class HeadlessDisplay : public PixelSurface {
public:
    // The size must agree with width(), height() and stridePixels() below: rows are packed without
    // padding. The pixels start as 0, black.
    HeadlessDisplay() : m_pixels(size_t(1024) * 768, 0) {}
    uint32_t* pixels() override { return m_pixels.data(); }
    int width() const override { return 1024; }
    int height() const override { return 768; }
    int stridePixels() const override { return 1024; }

private:
    std::vector<uint32_t> m_pixels;
};

// Guards the pointer g_display, not the pixels of the surface behind it.
std::mutex g_displayMutex;
std::shared_ptr<PixelSurface> g_display;

// Describes the display at the moment of the call. A DC keeps the result by value, so a later
// SetDisplaySurface does not change the description of DCs that already exist.
DeviceDesc displayDesc() {
    auto d = GetDisplaySurface();
    DeviceDesc desc;
    desc.width = d->width();
    desc.height = d->height();
    desc.dpiX = d->dpiX();
    desc.dpiY = d->dpiY();
    return desc;
}

DeviceDesc printerDesc() {
    // A 300 dpi US Letter page with a quarter-inch unprintable margin.
    DeviceDesc desc;
    desc.technology = DT_RASPRINTER;
    desc.dpiX = desc.dpiY = 300;
    desc.physical = SIZE{2550, 3300};
    desc.offset = POINT{75, 75};
    // The printable area is the page less the margin on both sides: 2550 - 2 * 75 = 2400 by 3300 -
    // 2 * 75 = 3150 pixels.
    desc.width = 2550 - 150;
    desc.height = 3300 - 150;
    desc.bitsPixel = 24;
    return desc;
}

// The one list of handles on which a state holds a count. Retaining and releasing both go through
// it, so a new handle field in DcState must be added here or the two get out of balance.
void forEachHandle(const DcState& st, void (*fn)(HGDIOBJ)) {
    fn(st.pen);
    fn(st.brush);
    fn(st.font);
    fn(st.palette);
    fn(st.bitmap);
}

// Sets no bitmap; CreateCompatibleDC puts the stock one into memory DCs itself.
void setDefaults(DcState& st) {
    st.pen = static_cast<HPEN>(GetStockObject(BLACK_PEN));
    st.brush = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    st.font = static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
    st.palette = static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE));
}

} // namespace

// DCs that hold the old surface keep it alive through their shared_ptr and go on drawing there.
// After a null argument the next GetDisplaySurface makes a headless display.
void SetDisplaySurface(std::shared_ptr<PixelSurface> display) {
    std::lock_guard lock(g_displayMutex);
    g_display = std::move(display);
}

// The headless display is stored once made, so DCs created one after another share the same
// pixels.
std::shared_ptr<PixelSurface> GetDisplaySurface() {
    std::lock_guard lock(g_displayMutex);
    if (!g_display)
        g_display = std::make_shared<HeadlessDisplay>();
    return g_display;
}

// The counts are taken after the defaults are in place, to match what the destructor gives back.
DeviceContext::DeviceContext(DcKind kind) : m_kind(kind) {
    setDefaults(m_state);
    forEachHandle(m_state, retainSelection);
}

DeviceContext::~DeviceContext() {
    forgetLayers(*this);
    forEachHandle(m_state, releaseSelection);
    // save() took a set of counts for each pushed state, so states that were not restored must
    // give theirs back here.
    for (const DcState& s : m_saved)
        forEachHandle(s, releaseSelection);
    // The mark is cleared just when it names this DC, so that another DC's hold on the bitmap
    // stays.
    if (Bitmap* bm = lookupAs<Bitmap>(m_state.bitmap))
        if (bm->m_selectedInto == m_handle)
            bm->m_selectedInto = nullptr;
}

// A null handle fails the table's kind test like any other wrong value.
DeviceContext* DeviceContext::fromHandle(HDC dc) {
    return dcTable().get(dc);
}

// The raw pointer stays good after the move, since the object itself does not move. The handle is
// known after add and then stored, because bitmaps are matched against m_handle through
// m_selectedInto.
HDC registerDC(std::unique_ptr<DeviceContext> dc) {
    DeviceContext* raw = dc.get();
    HDC h = static_cast<HDC>(dcTable().add(std::move(dc)));
    raw->m_handle = h;
    return h;
}

// The new page may differ in size, so the cached clip has to go.
void DeviceContext::setPrinterTarget(std::unique_ptr<Bitmap> page) {
    m_page = std::move(page);
    clipChanged();
}

// ---- Mapping ----

// Rounded to the nearest unit and kept within +-2^29, so that sizes and
// differences of any two results still fit 32 bits.
// For a number (not NaN): floor without a library call. Within the clamp,
// truncation is exact and only negative fractions need the step down.
[[gnu::always_inline]] static inline LONG roundFinite(double v) {
    constexpr double kLimit = double(1 << 29);
    const double t = std::min(std::max(v, -kLimit), kLimit) + 0.5;
    const LONG i = LONG(t);
    // -2.6 + 0.5 is -2.1, which truncates to -2; that is above -2.1, so the result steps down to
    // -3. Halves go up: 2.5 gives 3 and -2.5 gives -2.
    return i - LONG(double(i) > t);
}

// A NaN is unequal to itself, which the test uses. It needs its own way out because C++ leaves its
// conversion to an integer undefined.
static LONG roundCoord(double v) {
    if (v != v)
        return std::numeric_limits<LONG>::min(); // what the conversion gave a NaN here
    return roundFinite(v);
}

POINT DeviceContext::toDevice(POINT p) const {
    double x = p.x, y = p.y;
    toDevice(x, y);
    return POINT{roundFinite(x), roundFinite(y)}; // whole input, finite scale
}

// Array form of the single-point mapping, and it must round alike, or points of one figure would
// land apart. Input and output may be the same array, as in LPtoDP, since a point is read before
// its slot is written.
void DeviceContext::toDevice(const POINT* in, POINT* out, size_t n) const {
    // A logical device has no mapping, yet the clamp to +-2^29 still applies.
    if (m_logicalDevice) {
        for (size_t i = 0; i < n; ++i)
            out[i] = POINT{roundFinite(in[i].x), roundFinite(in[i].y)};
        return;
    }
    // The mapping of toDevice(double&, double&), taken once for the array;
    // whole coordinates and a finite scale give no NaN.
    const DcState& s = m_state;
    const double wx = s.windowOrg.x, wy = s.windowOrg.y;
    const double vx = s.viewportOrg.x, vy = s.viewportOrg.y;
    const double sx = scaleX(), sy = scaleY();
    size_t i = 0;
#if defined(__SSE2__)
    // x and y side by side in one register: the same operations in the
    // same order, lane by lane.
    const __m128d org = _mm_set_pd(wy, wx), scale = _mm_set_pd(sy, sx);
    const __m128d vorg = _mm_set_pd(vy, vx);
    const __m128d lo = _mm_set1_pd(-double(1 << 29)), hi = _mm_set1_pd(double(1 << 29));
    const __m128d half = _mm_set1_pd(0.5);
    for (; i < n; ++i) {
        // A POINT is two 32-bit integers, so one 64-bit load brings in x and y, which become two
        // doubles.
        __m128d d = _mm_cvtepi32_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&in[i])));
        d = _mm_add_pd(_mm_mul_pd(_mm_sub_pd(d, org), scale), vorg);
        d = _mm_add_pd(_mm_min_pd(_mm_max_pd(d, lo), hi), half);
        const __m128i t = _mm_cvttpd_epi32(d);
        // One down where truncation went up (negative fractions).
        const __m128i up = _mm_castpd_si128(_mm_cmpgt_pd(_mm_cvtepi32_pd(t), d));
        // The compare leaves 64-bit masks, while the integers sit in the two low 32-bit lanes. The
        // shuffle brings one half of each mask there; a mask of all ones is -1, so adding it does
        // the step down.
        const __m128i r = _mm_add_epi32(t, _mm_shuffle_epi32(up, _MM_SHUFFLE(2, 0, 2, 0)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(&out[i]), r);
    }
#endif
    // Handles the whole array where SSE2 is absent; after the vector loop i equals n and nothing
    // is left to do.
    for (; i < n; ++i) {
        const double x = (in[i].x - wx) * sx + vx;
        const double y = (in[i].y - wy) * sy + vy;
        out[i] = POINT{roundFinite(x), roundFinite(y)};
    }
}

// Keeps the fractions: values are neither rounded nor clamped. x and y alternate in the output,
// which needs room for 2 * n doubles.
void DeviceContext::toDevice(const POINT* in, double* xy, size_t n) const {
    if (m_logicalDevice) {
        for (size_t i = 0; i < n; ++i) {
            xy[2 * i] = in[i].x;
            xy[2 * i + 1] = in[i].y;
        }
        return;
    }
    const DcState& s = m_state;
    const double wx = s.windowOrg.x, wy = s.windowOrg.y;
    const double vx = s.viewportOrg.x, vy = s.viewportOrg.y;
    const double sx = scaleX(), sy = scaleY();
    for (size_t i = 0; i < n; ++i) {
        xy[2 * i] = (in[i].x - wx) * sx + vx;
        xy[2 * i + 1] = (in[i].y - wy) * sy + vy;
    }
}

// A zero scale can turn the division into 0 / 0, so rounding goes through the NaN test here, which
// toDevice does without.
POINT DeviceContext::toLogical(POINT p) const {
    double x = p.x, y = p.y;
    toLogical(x, y);
    return POINT{roundCoord(x), roundCoord(y)};
}

void DeviceContext::toDevice(double& x, double& y) const {
    if (m_logicalDevice)
        return;
    const DcState& s = m_state;
    // With window origin 10, scale 2 and viewport origin 5, x = 30 becomes (30 - 10) * 2 + 5 = 45.
    x = (x - s.windowOrg.x) * scaleX() + s.viewportOrg.x;
    y = (y - s.windowOrg.y) * scaleY() + s.viewportOrg.y;
}

void DeviceContext::toLogical(double& x, double& y) const {
    if (m_logicalDevice)
        return;
    const DcState& s = m_state;
    // Undoes toDevice step by step in reverse: (45 - 5) / 2 + 10 is 30 again.
    x = (x - s.viewportOrg.x) / scaleX() + s.windowOrg.x;
    y = (y - s.viewportOrg.y) / scaleY() + s.windowOrg.y;
}

// MM_TEXT ignores the extents, and a zero window extent also gives 1.0, so there is no division by
// zero. Extents of opposite sign give a negative scale, which flips the axis.
double DeviceContext::scaleX() const {
    if (m_logicalDevice || m_state.mapMode == MM_TEXT || m_state.windowExt.cx == 0)
        return 1.0;
    return double(m_state.viewportExt.cx) / m_state.windowExt.cx;
}

double DeviceContext::scaleY() const {
    if (m_logicalDevice || m_state.mapMode == MM_TEXT || m_state.windowExt.cy == 0)
        return 1.0;
    return double(m_state.viewportExt.cy) / m_state.windowExt.cy;
}

// A length takes neither origin nor sign: 10 units at scale -0.25 give 2.5 + 0.5, truncated to 3.
// Short lengths can come out as 0, and the cap keeps the conversion to int in range.
int DeviceContext::deviceLengthX(int logical) const {
    return int(std::min(std::fabs(logical * scaleX()) + 0.5, double(1 << 20)));
}

void DeviceContext::adjustIsotropic() {
    DcState& s = m_state;
    if (s.mapMode != MM_ISOTROPIC || s.windowExt.cx == 0 || s.windowExt.cy == 0 ||
        s.viewportExt.cx == 0 || s.viewportExt.cy == 0)
        return;
    // Both axes take the smaller magnitude of scale; signs stay.
    double xs = std::fabs(double(s.viewportExt.cx) / s.windowExt.cx);
    double ys = std::fabs(double(s.viewportExt.cy) / s.windowExt.cy);
    // The axis with the larger scale has its viewport extent cut. Window 100 by 100 on viewport
    // 200 by 50 has scales 2 and 0.5, so the viewport width becomes 100 * 0.5 = 50.
    if (xs < ys) {
        long v = std::lround(std::fabs(double(s.windowExt.cy) * xs));
        s.viewportExt.cy = LONG(s.viewportExt.cy < 0 ? -v : v);
    } else if (ys < xs) {
        long v = std::lround(std::fabs(double(s.windowExt.cx) * ys));
        s.viewportExt.cx = LONG(s.viewportExt.cx < 0 ? -v : v);
    }
}

// ---- Device ----

int DeviceContext::dpiX() const {
    return m_device.dpiX;
}
int DeviceContext::dpiY() const {
    return m_device.dpiY;
}
int DeviceContext::deviceWidth() const {
    return m_device.width;
}
int DeviceContext::deviceHeight() const {
    return m_device.height;
}

Bitmap* DeviceContext::selectedBitmap() const {
    // The lookup is cached under the handle, so a change of m_state.bitmap is noticed by
    // comparing. A failed lookup leaves the key null, which makes the next call try again.
    if (m_bitmapKey != m_state.bitmap || !m_bitmapKey) {
        m_bitmapObject = lookupAs<Bitmap>(m_state.bitmap);
        m_bitmapKey = m_bitmapObject ? m_state.bitmap : nullptr;
        m_bitmapMono = m_bitmapObject && m_bitmapObject->mono();
    }
    return m_bitmapObject;
}

// A memory DC without a usable bitmap counts as monochrome; the other kinds are treated as colour.
bool DeviceContext::isMono() const {
    if (m_kind != DcKind::Memory)
        return false;
    Bitmap* bm = selectedBitmap();
    return !bm || bm->mono();
}

int DeviceContext::bitsPixel() const {
    return m_device.bitsPixel;
}

// ---- Pixels ----

PixelTarget DeviceContext::beginDraw() {
    if (layersCollecting(*this))
        flushLayers(*this); // what was collected comes first
    PixelTarget t = locate();
    // A bitmap is pulled before its pixels are used, and m_drawing tells endDraw which one to push
    // back. A valid target from here must therefore be given back through endDraw.
    if (m_kind == DcKind::Memory && t.valid()) {
        Bitmap* bm = selectedBitmap();
        bm->pull();
        m_drawing = bm;
        t.base = bm->row(0); // the store may have moved
    }
    return t;
}

// Finds the target without flushing layers or pulling a bitmap, so deviceClip can call it outside
// a draw. With nothing to draw on, the default target comes back and callers test valid().
PixelTarget DeviceContext::locate() const {
    PixelTarget t;
    switch (m_kind) {
    case DcKind::Memory: {
        Bitmap* bm = selectedBitmap();
        if (!bm)
            return t;
        t.base = bm->row(0);
        t.stride = bm->stride();
        t.bounds = RECT{0, 0, bm->width(), bm->height()};
        t.mono = bm->mono();
        return t;
    }
    case DcKind::Printer:
        if (!m_page)
            return t;
        t.base = m_page->row(0);
        t.stride = m_page->stride();
        t.bounds = RECT{0, 0, m_page->width(), m_page->height()};
        return t;
    case DcKind::Surface:
    case DcKind::Screen: {
        if (!m_surface)
            return t;
        PixelSurface& s = *m_surface;
        t.stride = s.stridePixels();
        // base points at the DC's own (0, 0), which lies at m_origin on the surface, so device
        // coordinates count from there.
        t.base = s.pixels() + ptrdiff_t(m_origin.y) * t.stride + m_origin.x;
        // Cut to the surface first, so the bounds stay inside its pixels. Then they are made
        // relative: visible {90, 50, 400, 300} with origin (100, 50) gives {-10, 0, 300, 250}, and
        // negative x is valid.
        RECT vis = m_visible;
        vis.left = std::max<LONG>(vis.left, 0);
        vis.top = std::max<LONG>(vis.top, 0);
        vis.right = std::min<LONG>(vis.right, s.width());
        vis.bottom = std::min<LONG>(vis.bottom, s.height());
        t.bounds = RECT{vis.left - m_origin.x, vis.top - m_origin.y, vis.right - m_origin.x,
                        vis.bottom - m_origin.y};
        return t;
    }
    // An Info DC answers queries but has no pixels, so drawing calls stop at valid().
    case DcKind::Info:
        return t;
    }
    return t;
}

void DeviceContext::endDraw(const RECT& touched) {
    // Cleared after the push, so an endDraw without a new beginDraw does not push again.
    if (m_drawing) {
        m_drawing->push();
        m_drawing = nullptr;
    }
    // touched is in device units while the surface counts from its own corner, so the origin is
    // added back. An empty rectangle reports nothing.
    if (m_surface && touched.right > touched.left && touched.bottom > touched.top) {
        RECT r{touched.left + m_origin.x, touched.top + m_origin.y, touched.right + m_origin.x,
               touched.bottom + m_origin.y};
        m_surface->markDirty(r);
    }
}

const RectRegion& DeviceContext::deviceClip() {
    // The target's bounds are checked each time: a bitmap selected in this
    // DC can be replaced behind its back (RestoreDC, a printer target).
    PixelTarget t = locate();
    RECT b = t.valid() ? t.bounds : RECT{0, 0, 0, 0};
    // A RECT is four LONGs without padding, so comparing the bytes compares the values.
    const bool sameBounds = std::memcmp(&m_clipBounds, &b, sizeof b) == 0;
    if (!m_clipValid || !sameBounds) {
        // Without a clip or update region the clip is the bounds: a state
        // put back by RestoreDC mostly gives the one there was.
        const bool plain = !m_state.clip && !m_update;
        // When both the old and the new clip are just the bounds and these are equal, the cached
        // region and its rectangle list still hold and the rebuild is skipped.
        if (!(plain && m_clipPlain && sameBounds)) {
            // The result is the overlap of bounds, clip and update region, which must therefore
            // share device units. A clip or update region that is not set limits nothing.
            m_clipCache = RectRegion(b);
            if (m_state.clip)
                m_clipCache.intersect(*m_state.clip);
            if (m_update)
                m_clipCache.intersect(*m_update);
            m_clipRectsValid = false;
        }
        m_clipPlain = plain;
        m_clipValid = true;
        m_clipBounds = b;
    }
    return m_clipCache;
}

std::span<const RECT> DeviceContext::deviceClipRects() {
    // Copied out only when asked: most clips are only tested against.
    deviceClip();
    // deviceClip clears the flag when it rebuilds the region, so the list is refilled just then.
    // The returned span views m_clipRects and must not be kept across a later refill.
    if (!m_clipRectsValid) {
        m_clipRects.resize(size_t(m_clipCache.rectCount()));
        for (size_t i = 0; i < m_clipRects.size(); ++i)
            m_clipRects[i] = m_clipCache.rect(int(i));
        m_clipRectsValid = true;
    }
    return m_clipRects;
}

COLORREF DeviceContext::resolveColor(COLORREF color) const {
    // A top byte of 0x01 marks a palette index in the low 16 bits. An index past the end takes
    // entry 0; a missing or empty palette gives black.
    if ((color >> 24) == 0x01) {
        const Palette* pal = lookupAs<Palette>(m_state.palette);
        WORD idx = WORD(color & 0xFFFF);
        const PALETTEENTRY* e = nullptr;
        if (pal && idx < pal->m_entries.size())
            e = &pal->m_entries[idx];
        else if (pal && !pal->m_entries.empty())
            e = &pal->m_entries[0];
        return e ? RGB(e->peRed, e->peGreen, e->peBlue) : RGB(0, 0, 0);
    }
    // Other top bytes are dropped and the low 24 bits are taken as the colour.
    return color & 0xFFFFFF;
}

uint32_t DeviceContext::devicePixelSlow(COLORREF color) const {
    COLORREF c = resolveColor(color);
    // COLORREF keeps red in its lowest byte and a pixel keeps it in bits 16 to 23, so red and blue
    // trade places: 0x0000FF becomes 0xFF0000.
    uint32_t px = uint32_t(GetRValue(c)) << 16 | uint32_t(GetGValue(c)) << 8 | GetBValue(c);
    if (isMono()) {
        // Nearest of black and white by luminance.
        int lum = GetRValue(c) * 30 + GetGValue(c) * 59 + GetBValue(c) * 11;
        // The weights add up to 100, so 12800 stands for grey 128. Pure red gives 255 * 30 = 7650
        // and turns black; pure green gives 255 * 59 = 15045 and turns white.
        return lum >= 12800 ? 0xFFFFFF : 0;
    }
    return px;
}

void DeviceContext::blendCoverage(int x, int y, int width, int height, const uint8_t* coverage,
                                  ptrdiff_t coverageStride, COLORREF color) {
    if (!coverage || width <= 0 || height <= 0)
        return;
    const RectRegion& clip = deviceClip();
    PixelTarget t = beginDraw();
    if (!t.valid())
        return;
    // The rectangle returned by the blend goes straight to endDraw, which reports it to the
    // surface.
    endDraw(blendCoverageInto(t, clip, x, y, width, height, coverage, coverageStride,
                              devicePixel(color)));
}

// Leaves beginDraw and endDraw to the caller, so one such pair can serve several masks. x and y
// are the device position of the mask's first pixel, c is already a device pixel, and an empty
// mask touches nothing.
RECT DeviceContext::blendCoverageInto(const PixelTarget& t, const RectRegion& clip, int x, int y,
                                      int width, int height, const uint8_t* coverage,
                                      ptrdiff_t coverageStride, uint32_t c,
                                      CoverageBlendTable* onto) {
    if (!coverage || width <= 0 || height <= 0)
        return RECT{0, 0, 0, 0};
    RECT box{x, y, x + width, y + height};
    // A monochrome target takes the full colour or nothing, so a table of blended shades is of no
    // use there.
    if (t.mono)
        onto = nullptr;
    bool chosen = false;
    return forEachClipPiece(clip, box, [&](const RECT& a) {
        if (onto) {
            // One ground a mask, from the middle of its top row (its left end
            // may lie on a frame's line): pixels over another blend as they
            // would without.
            uint32_t* d = t.at(a.left, a.top);
            // The ground is picked once for the mask, even if the clip cuts it into pieces. The
            // table is rebuilt when colour or ground differs from its last build, so a run of
            // masks on one ground shares it.
            if (!chosen) {
                const uint32_t ground = d[(a.right - a.left) / 2];
                if (!onto->valid || onto->color != c || onto->background != ground)
                    onto->build(c, ground);
                chosen = true;
            }
            // Skips the part of the mask that was clipped away: a mask at (10, 20) with stride 8
            // and a piece starting at (13, 22) begins at 2 * 8 + 3 = 19.
            blendCoverageRect(d, t.stride, coverage + ptrdiff_t(a.top - y) * coverageStride + (a.left - x),
                              coverageStride, a.right - a.left, a.bottom - a.top, c, *onto);
            return;
        }
        for (int py = a.top; py < a.bottom; ++py) {
            const uint8_t* m = coverage + ptrdiff_t(py - y) * coverageStride;
            uint32_t* d = t.at(0, py);
            if (!t.mono) {
                blendCoverageRow(d + a.left, m + (a.left - x), a.right - a.left, c);
                continue;
            }
            // A monochrome target takes the colour where coverage is half or more.
            for (int px = a.left; px < a.right; ++px)
                if (m[px - x] >= 128)
                    d[px] = c;
        }
    });
}

// box is in device units with right and bottom exclusive. The colour is converted once before the
// loop, which on a monochrome target already makes it black or white.
void DeviceContext::fillDeviceRect(const RECT& box, COLORREF color) {
    const RectRegion& clip = deviceClip();
    PixelTarget t = beginDraw();
    if (!t.valid())
        return;
    uint32_t c = devicePixel(color);
    RECT touched = forEachClipPiece(clip, box, [&](const RECT& a) {
        for (int py = a.top; py < a.bottom; ++py)
            std::fill(t.at(a.left, py), t.at(a.right, py), c);
    });
    endDraw(touched);
}

// ---- Saved states ----

int DeviceContext::save() {
    m_saved.push_back(m_state);
    // The pushed copy names the same handles as the live state, so they need a second count. The
    // returned level is the new depth, 1 for the first save.
    forEachHandle(m_state, retainSelection);
    return int(m_saved.size());
}

bool DeviceContext::restore(int level) {
    int depth = int(m_saved.size());
    // With three states saved, -1 gives 3 - 1 + 1 = 3, the newest, and -3 gives 1, the oldest.
    // Zero or a level outside the stack is refused before anything changes.
    int target = level < 0 ? depth + level + 1 : level; // the level to pop back to
    if (level == 0 || target < 1 || target > depth)
        return false;
    flushLayers(*this); // the state put back may hold another bitmap
    // States above the target are dropped unused, so their counts go back first.
    while (int(m_saved.size()) > target) {
        forEachHandle(m_saved.back(), releaseSelection);
        m_saved.pop_back();
    }
    HBITMAP before = m_state.bitmap;
    // The live state gives up its counts before it is overwritten. The saved state's counts come
    // along with the move, which is why nothing is retained here.
    forEachHandle(m_state, releaseSelection);
    m_state = std::move(m_saved.back());
    m_saved.pop_back();
    // m_selectedInto has to follow the bitmap: the old one is freed if it was marked for this DC,
    // and the new one is marked. A stock bitmap stays unmarked because many memory DCs hold it at
    // once.
    if (before != m_state.bitmap) {
        if (Bitmap* old = lookupAs<Bitmap>(before))
            if (old->m_selectedInto == m_handle)
                old->m_selectedInto = nullptr;
        if (Bitmap* now = lookupAs<Bitmap>(m_state.bitmap))
            if (!now->isStock())
                now->m_selectedInto = m_handle;
    }
    clipChanged();
    return true;
}

void DeviceContext::retain(HGDIOBJ object) {
    retainSelection(object);
}
void DeviceContext::release(HGDIOBJ object) {
    releaseSelection(object);
}

} // namespace platform::gdi

using namespace platform::gdi;

namespace {

DeviceContext* dcOf(HDC h) {
    DeviceContext* dc = DeviceContext::fromHandle(h);
    if (!dc)
        SetLastError(ERROR_INVALID_HANDLE);
    return dc;
}

// Ignores the case of ASCII letters. The closing zero is compared as well, so "display" matches
// while "DISP" and "DISPLAY1" do not.
bool isDisplayName(LPCSTR s) {
    if (!s)
        return false;
    const char* name = "DISPLAY";
    for (int i = 0;; ++i) {
        char c = s[i];
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        if (c != name[i])
            return false;
        if (!c)
            return true;
    }
}

// A display name yields an Info or a Screen DC, and any other name is taken as a printer. The
// display name may stand in device when driver is null; with both null the call fails.
HDC createDC(LPCSTR driver, LPCSTR device, bool info, const void* devmode) {
    if (isDisplayName(driver) || (!driver && isDisplayName(device))) {
        if (info) {
            auto dc = std::make_unique<DeviceContext>(DcKind::Info);
            dc->m_device = displayDesc();
            return registerDC(std::move(dc));
        }
        return CreateScreenDC(GetDisplaySurface());
    }
    if (!driver && !device) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto dc = std::make_unique<DeviceContext>(info ? DcKind::Info : DcKind::Printer);
    dc->m_device = printerDesc();
    // Runs before the page is made, because the page takes its size from m_device.
    ApplyPrinterDevMode(dc->m_device, devmode);
    dc->m_printerName = device ? device : driver;
    // An Info DC gets the same description but no page, so it can be queried and not drawn on.
    if (!info)
        dc->m_page = std::make_unique<Bitmap>(dc->m_device.width, dc->m_device.height, false);
    // The page starts as white paper, whatever the new bitmap held.
    if (dc->m_page)
        std::fill(dc->m_page->pixels(),
                  dc->m_page->pixels() + size_t(dc->m_device.width) * dc->m_device.height,
                  0xFFFFFFu);
    return registerDC(std::move(dc));
}

} // namespace

namespace platform::gdi {

HDC CreateSurfaceDC(std::shared_ptr<PixelSurface> surface, POINT origin, const RECT& visible) {
    if (!surface) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto dc = std::make_unique<DeviceContext>(DcKind::Surface);
    // The size comes from the whole display and the resolution from the surface itself; what can
    // be painted is limited by m_visible instead.
    dc->m_device = displayDesc();
    dc->m_device.dpiX = surface->dpiX();
    dc->m_device.dpiY = surface->dpiY();
    dc->m_surface = std::move(surface);
    dc->m_origin = origin;
    dc->m_visible = visible;
    return registerDC(std::move(dc));
}

HDC CreateScreenDC(std::shared_ptr<PixelSurface> display) {
    if (!display) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto dc = std::make_unique<DeviceContext>(DcKind::Screen);
    dc->m_device.width = display->width();
    dc->m_device.height = display->height();
    dc->m_device.dpiX = display->dpiX();
    dc->m_device.dpiY = display->dpiY();
    dc->m_visible = RECT{0, 0, display->width(), display->height()};
    // Moved last, since display is null afterwards and the lines above still read from it.
    dc->m_surface = std::move(display);
    return registerDC(std::move(dc));
}

BOOL SetSurfaceDCPlacement(HDC hdc, POINT origin, const RECT& visible) {
    DeviceContext* dc = dcOf(hdc);
    if (!dc || (dc->kind() != DcKind::Surface && dc->kind() != DcKind::Screen))
        return FALSE;
    flushLayers(*dc); // collected figures belong to the old placement
    dc->m_origin = origin;
    dc->m_visible = visible;
    // The cached clip was built for the old placement.
    dc->clipChanged();
    return TRUE;
}

BOOL SetSurfaceDCUpdateRegion(HDC hdc, HRGN rgn) {
    DeviceContext* dc = dcOf(hdc);
    if (!dc || (dc->kind() != DcKind::Surface && dc->kind() != DcKind::Screen))
        return FALSE;
    if (!rgn) {
        dc->m_update.reset();
    } else {
        Region* r = lookupAs<Region>(rgn);
        if (!r) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        // Assigned by value, so the caller may change or delete its region afterwards. It must be
        // in device units, as deviceClip intersects it with the bounds directly. A bad handle
        // leaves the previous update region in force.
        dc->m_update = r->m_rgn;
    }
    dc->clipChanged();
    return TRUE;
}

BOOL ReleaseSurfaceDC(HDC hdc) {
    DeviceContext* dc = dcOf(hdc);
    if (!dc || (dc->kind() != DcKind::Surface && dc->kind() != DcKind::Screen))
        return FALSE;
    // Destroyed outside the table's lock: the DC releases objects.
    auto owned = dcTable().remove(hdc);
    owned.reset();
    return TRUE;
}

} // namespace platform::gdi

HDC CreateDCA(LPCSTR driver, LPCSTR device, LPCSTR, const void* devmode) {
    return createDC(driver, device, false, devmode);
}

HDC CreateICA(LPCSTR driver, LPCSTR device, LPCSTR, const void* devmode) {
    return createDC(driver, device, true, devmode);
}

HDC CreateCompatibleDC(HDC hdc) {
    auto dc = std::make_unique<DeviceContext>(DcKind::Memory);
    if (hdc) {
        DeviceContext* ref = dcOf(hdc);
        if (!ref)
            return nullptr;
        // The description is copied, so a memory DC made from a printer DC reports the printer's
        // resolution and capabilities.
        dc->m_device = ref->m_device;
    } else {
        dc->m_device = displayDesc();
    }
    HBITMAP bm = stockBitmap();
    // The constructor took its counts before this bitmap was there, so the bitmap needs one of its
    // own to match the release in the destructor.
    retainSelection(bm);
    dc->state().bitmap = bm;
    return registerDC(std::move(dc));
}

void forgetSavedClips(HDC hdc);

BOOL DeleteDC(HDC hdc) {
    DeviceContext* dc = dcOf(hdc);
    if (!dc)
        return FALSE;
    // Saved clips are keyed by handle value. Left behind, they would stay allocated and pass to a
    // later DC that got the same value.
    forgetSavedClips(hdc);
    auto owned = dcTable().remove(hdc);
    owned.reset();
    return TRUE;
}

int SaveDC(HDC hdc) {
    // A recording DC notes the save and also performs it, so its state stack keeps step with the
    // record.
    if (DcRecorder* rec = DcRecorder::of(hdc))
        rec->saveDC();
    DeviceContext* dc = dcOf(hdc);
    return dc ? dc->save() : 0;
}

BOOL RestoreDC(HDC hdc, int saved) {
    if (DcRecorder* rec = DcRecorder::of(hdc))
        rec->restoreDC(saved);
    DeviceContext* dc = dcOf(hdc);
    if (!dc)
        return FALSE;
    if (!dc->restore(saved)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

int GetDeviceCaps(HDC hdc, int index) {
    DeviceContext* dc = dcOf(hdc);
    if (!dc)
        return 0;
    const DeviceDesc& d = dc->m_device;
    // Judged by technology and not by DcKind, so Info and memory DCs that carry a printer's
    // description answer as printers too.
    bool printer = d.technology == DT_RASPRINTER;
    // Pixels to whole millimetres: 2400 pixels at 300 dpi are 203.2 mm, reported as 203.
    // SetMapMode builds its extents on these rounded sizes.
    auto mm = [](int pixels, int dpi) { return int(std::lround(pixels * 25.4 / dpi)); };
    switch (index) {
    case DRIVERVERSION:
        return 0x4000;
    case TECHNOLOGY:
        return d.technology;
    case HORZSIZE:
        return mm(d.width, d.dpiX);
    case VERTSIZE:
        return mm(d.height, d.dpiY);
    case HORZRES:
        return d.width;
    case VERTRES:
        return d.height;
    case DESKTOPHORZRES:
        return d.width;
    case DESKTOPVERTRES:
        return d.height;
    case LOGPIXELSX:
        return d.dpiX;
    case LOGPIXELSY:
        return d.dpiY;
    case BITSPIXEL:
        return d.bitsPixel;
    case PLANES:
        return 1;
    case NUMBRUSHES:
    case NUMPENS:
    case NUMCOLORS:
        return -1; // true colour: more than a table can list
    case NUMMARKERS:
    case NUMFONTS:
        return 0;
    case PDEVICESIZE:
        return int(sizeof(DeviceContext));
    case CURVECAPS:
        return 0x01FF; // circles, pies, chords, ellipses, wide, styled, round rects
    case LINECAPS:
        return 0x00FE;
    case POLYGONALCAPS:
        return 0x00FF;
    case TEXTCAPS:
        return 0x7807; // rotation-capable raster text
    case CLIPCAPS:
        return 1;
    case RASTERCAPS:
        return RC_BITBLT | RC_BITMAP64 | RC_GDI20_OUTPUT | RC_DI_BITMAP | RC_DIBTODEV |
               RC_STRETCHBLT | RC_STRETCHDIB | (printer ? RC_BANDING : 0);
    case ASPECTX:
    case ASPECTY:
        // The three aspect values belong together: 51 is the rounded diagonal of 36 by 36, and at
        // 300 dpi a printer gives 300, 300 and 424.
        return printer ? d.dpiX : 36;
    case ASPECTXY:
        return printer ? int(std::lround(std::sqrt(2.0) * d.dpiX)) : 51;
    case SIZEPALETTE:
    case NUMRESERVED:
        return 0; // no hardware palette
    case COLORRES:
        return 24;
    case PHYSICALWIDTH:
        return printer ? d.physical.cx : 0;
    case PHYSICALHEIGHT:
        return printer ? d.physical.cy : 0;
    case PHYSICALOFFSETX:
        return printer ? d.offset.x : 0;
    case PHYSICALOFFSETY:
        return printer ? d.offset.y : 0;
    case SCALINGFACTORX:
    case SCALINGFACTORY:
        return 0;
    case VREFRESH:
        return printer ? 0 : 60;
    case BLTALIGNMENT:
        return 0;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
}

// Printer DCs answer the path escapes the way PostScript drivers did:
// BEGIN_PATH opens a path, CLIP_TO_PATH saves the clip (0), restores it
// (1) or clips to the path inclusively (2) or exclusively (3), END_PATH
// closes the path. Other devices and other escapes answer "not supported".
namespace {

// Held through the whole of clipToPath and forgetSavedClips. std::mutex is not recursive, so
// nothing called under it may come back here, as DeleteDC on a DC would.
std::mutex g_savedClipsMutex;
// One stack of saved clips for a DC, newest last. The map owns the regions, and a null entry
// stands for "no clip".
std::map<HDC, std::vector<HRGN>>& savedClips() {
    static std::map<HDC, std::vector<HRGN>> clips;
    return clips;
}

bool pathEscape(int escape) {
    return escape == BEGIN_PATH || escape == CLIP_TO_PATH || escape == END_PATH;
}

int clipToPath(HDC hdc, int mode) {
    std::lock_guard lock(g_savedClipsMutex);
    auto& stack = savedClips()[hdc];
    switch (mode) {
    case 0: { // save
        HRGN copy = CreateRectRgn(0, 0, 0, 0);
        if (GetClipRgn(hdc, copy) != 1) {
            DeleteObject(copy);
            copy = nullptr; // no clip region: restoring clears the clip
        }
        stack.push_back(copy);
        return 1;
    }
    case 1: { // restore
        if (stack.empty())
            return 0;
        HRGN saved = stack.back();
        stack.pop_back();
        // A null region clears the clip, as it was when saved. SelectClipRgn copies the region
        // into the DC, so the saved one can be deleted right after.
        SelectClipRgn(hdc, saved);
        if (saved)
            DeleteObject(saved);
        // The stack reference dies with the map entry, so this comes last.
        if (stack.empty())
            savedClips().erase(hdc);
        return 1;
    }
    case 2:
    case 3:
        EndPath(hdc); // the path may still be open
        return SelectClipPath(hdc, mode == 2 ? RGN_AND : RGN_DIFF) ? 1 : 0;
    default:
        return 0;
    }
}

} // namespace

// Deletes regions that were saved and not restored. DCs that saved none have no entry and return
// early.
void forgetSavedClips(HDC hdc) {
    std::lock_guard lock(g_savedClipsMutex);
    auto it = savedClips().find(hdc);
    if (it == savedClips().end())
        return;
    for (HRGN r : it->second)
        if (r)
            DeleteObject(r);
    savedClips().erase(it);
}

int Escape(HDC hdc, int escape, int inCount, LPCSTR in, LPVOID) {
    DeviceContext* dc = dcOf(hdc);
    if (!dc)
        return -1;
    bool printer = dc->kind() == DcKind::Printer;
    if (escape == QUERYESCSUPPORT) {
        if (!printer || !in || inCount < int(sizeof(int16_t)))
            return 0;
        // The asked number may come as 16 or 32 bits and the byte count decides: 4 or more reads
        // 32 bits, 2 or 3 reads 16.
        int asked = inCount >= int(sizeof(int32_t)) ? *reinterpret_cast<const int32_t*>(in)
                                                    : *reinterpret_cast<const int16_t*>(in);
        return pathEscape(asked) || asked == QUERYESCSUPPORT ? 1 : 0;
    }
    if (!printer || !pathEscape(escape))
        return 0; // unsupported escape
    switch (escape) {
    case BEGIN_PATH:
        return BeginPath(hdc) ? 1 : 0;
    case END_PATH:
        // Render mode 0 (the only one callers use) keeps the path for
        // clipping and draws nothing.
        if (dc->m_path.state == DcPath::State::Open)
            EndPath(hdc);
        return 1;
    case CLIP_TO_PATH: {
        int16_t mode = 0;
        // Copied byte by byte because the input need not be aligned. With too little input the
        // mode stays 0, which saves the clip.
        if (in && inCount >= int(sizeof mode))
            std::memcpy(&mode, in, sizeof mode);
        return clipToPath(hdc, mode);
    }
    default:
        return 0;
    }
}

namespace {
// The member pointer lets one body serve the plain attributes. The old value is returned, and a
// bad handle gives the caller's own failure value.
template <typename T> T setField(HDC hdc, T DcState::*field, T value, T invalid) {
    DeviceContext* dc = dcOf(hdc);
    return dc ? std::exchange(dc->state().*field, value) : invalid;
}
template <typename T> T getField(HDC hdc, T DcState::*field, T invalid) {
    DeviceContext* dc = dcOf(hdc);
    return dc ? dc->state().*field : invalid;
}
// Zero and small negative spacings are valid results, so failure is reported as the lowest int.
constexpr int kNoExtra = int(0x80000000);
} // namespace

COLORREF SetTextColor(HDC dc, COLORREF c) {
    return setField(dc, &DcState::textColor, c, CLR_INVALID);
}
COLORREF GetTextColor(HDC dc) {
    return getField(dc, &DcState::textColor, CLR_INVALID);
}
COLORREF SetBkColor(HDC dc, COLORREF c) {
    return setField(dc, &DcState::bkColor, c, CLR_INVALID);
}
COLORREF GetBkColor(HDC dc) {
    return getField(dc, &DcState::bkColor, CLR_INVALID);
}
UINT SetTextAlign(HDC dc, UINT a) {
    return setField(dc, &DcState::textAlign, a, GDI_ERROR);
}
UINT GetTextAlign(HDC dc) {
    return getField(dc, &DcState::textAlign, GDI_ERROR);
}
int SetTextCharacterExtra(HDC dc, int e) {
    return setField(dc, &DcState::charExtra, e, kNoExtra);
}
int GetTextCharacterExtra(HDC dc) {
    return getField(dc, &DcState::charExtra, kNoExtra);
}

namespace {
// Setters of enumerated modes refuse values out of range with 0.
int setMode(HDC hdc, int DcState::*field, int value, int lo, int hi) {
    DeviceContext* dc = dcOf(hdc);
    if (!dc)
        return 0;
    if (value < lo || value > hi) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    int old = dc->state().*field;
    dc->state().*field = value;
    return old;
}
int getMode(HDC hdc, int DcState::*field) {
    DeviceContext* dc = dcOf(hdc);
    return dc ? dc->state().*field : 0;
}
} // namespace

int SetBkMode(HDC hdc, int mode) {
    return setMode(hdc, &DcState::bkMode, mode, TRANSPARENT, OPAQUE);
}
int GetBkMode(HDC hdc) {
    return getMode(hdc, &DcState::bkMode);
}
int SetROP2(HDC hdc, int rop2) {
    // The R2 codes run without gaps from R2_BLACK to R2_WHITE, so a range test is enough to
    // validate them.
    return setMode(hdc, &DcState::rop2, rop2, R2_BLACK, R2_WHITE);
}
int GetROP2(HDC hdc) {
    return getMode(hdc, &DcState::rop2);
}
int SetPolyFillMode(HDC hdc, int mode) {
    return setMode(hdc, &DcState::polyFillMode, mode, ALTERNATE, WINDING);
}
int GetPolyFillMode(HDC hdc) {
    return getMode(hdc, &DcState::polyFillMode);
}
int SetStretchBltMode(HDC hdc, int mode) {
    return setMode(hdc, &DcState::stretchMode, mode, BLACKONWHITE, HALFTONE);
}
int GetStretchBltMode(HDC hdc) {
    return getMode(hdc, &DcState::stretchMode);
}
int SetArcDirection(HDC hdc, int dir) {
    return setMode(hdc, &DcState::arcDirection, dir, AD_COUNTERCLOCKWISE, AD_CLOCKWISE);
}
int GetArcDirection(HDC hdc) {
    return getMode(hdc, &DcState::arcDirection);
}

COLORREF SetDCBrushColor(HDC hdc, COLORREF color) {
    DeviceContext* dc = dcOf(hdc);
    if (!dc)
        return CLR_INVALID;
    return std::exchange(dc->state().dcBrushColor, color);
}

COLORREF SetDCPenColor(HDC hdc, COLORREF color) {
    DeviceContext* dc = dcOf(hdc);
    if (!dc)
        return CLR_INVALID;
    return std::exchange(dc->state().dcPenColor, color);
}

// ---- Mapping ----

int SetMapMode(HDC hdc, int mode) {
    DeviceContext* dc = dcOf(hdc);
    if (!dc)
        return 0;
    if (mode < MM_TEXT || mode > MM_ANISOTROPIC) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    DcState& s = dc->state();
    int old = s.mapMode;
    s.mapMode = mode;
    // Fixed modes: logical units of a physical size, y growing upward.
    int hmm = GetDeviceCaps(hdc, HORZSIZE), vmm = GetDeviceCaps(hdc, VERTSIZE);
    // The negative height makes scaleY negative, which is what turns y upward in the fixed modes.
    SIZE device{dc->deviceWidth(), -dc->deviceHeight()};
    switch (mode) {
    case MM_TEXT:
        s.windowExt = SIZE{1, 1};
        s.viewportExt = SIZE{1, 1};
        break;
    case MM_LOMETRIC:
        // Ten units a millimetre. On a display 1024 pixels and 271 mm wide, 2710 units span 1024
        // pixels, so 100 units map to about 37.8 pixels.
        s.windowExt = SIZE{hmm * 10, vmm * 10};
        s.viewportExt = device;
        break;
    case MM_HIMETRIC:
        s.windowExt = SIZE{hmm * 100, vmm * 100};
        s.viewportExt = device;
        break;
    case MM_LOENGLISH:
        // Hundredths of an inch: 271 mm * 100 / 25.4 rounds to 1067 units. The next two modes
        // differ in the factor alone, 1000 and 1440 to the inch.
        s.windowExt =
            SIZE{LONG(std::lround(hmm * 100 / 25.4)), LONG(std::lround(vmm * 100 / 25.4))};
        s.viewportExt = device;
        break;
    case MM_HIENGLISH:
        s.windowExt =
            SIZE{LONG(std::lround(hmm * 1000 / 25.4)), LONG(std::lround(vmm * 1000 / 25.4))};
        s.viewportExt = device;
        break;
    case MM_TWIPS:
        s.windowExt =
            SIZE{LONG(std::lround(hmm * 1440 / 25.4)), LONG(std::lround(vmm * 1440 / 25.4))};
        s.viewportExt = device;
        break;
    case MM_ISOTROPIC:
        // Coming from MM_ANISOTROPIC the caller's extents are kept and just evened out; from other
        // modes the start is tenths of a millimetre.
        if (old != MM_ANISOTROPIC) {
            s.windowExt = SIZE{hmm * 10, vmm * 10};
            s.viewportExt = device;
        }
        dc->adjustIsotropic();
        break;
    // Keeps the extents of the mode before, so a caller can start from a fixed mode and then
    // change them.
    case MM_ANISOTROPIC:
        break;
    }
    return old;
}

int GetMapMode(HDC hdc) {
    DeviceContext* dc = dcOf(hdc);
    return dc ? dc->state().mapMode : 0;
}

namespace {
bool scalable(const DeviceContext& dc) {
    // Windows-metafile DCs keep extents in any mode: they are recorded.
    return dc.state().mapMode == MM_ISOTROPIC || dc.state().mapMode == MM_ANISOTROPIC ||
           dc.m_logicalDevice;
}
template <typename T> void store(T* out, const T& v) {
    if (out)
        *out = v;
}
} // namespace

// The stored clip is in device units, so moving an origin leaves it in place and needs no
// clipChanged.
BOOL SetWindowOrgEx(HDC hdc, int x, int y, LPPOINT old) {
    DeviceContext* dc = dcOf(hdc);
    if (!dc)
        return FALSE;
    store(old, dc->state().windowOrg);
    dc->state().windowOrg = POINT{x, y};
    return TRUE;
}

BOOL GetWindowOrgEx(HDC hdc, LPPOINT org) {
    DeviceContext* dc = dcOf(hdc);
    if (!dc || !org)
        return FALSE;
    *org = dc->state().windowOrg;
    return TRUE;
}

BOOL SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT old) {
    DeviceContext* dc = dcOf(hdc);
    if (!dc)
        return FALSE;
    store(old, dc->state().viewportOrg);
    dc->state().viewportOrg = POINT{x, y};
    return TRUE;
}

BOOL GetViewportOrgEx(HDC hdc, LPPOINT org) {
    DeviceContext* dc = dcOf(hdc);
    if (!dc || !org)
        return FALSE;
    *org = dc->state().viewportOrg;
    return TRUE;
}

BOOL SetWindowExtEx(HDC hdc, int cx, int cy, LPSIZE old) {
    DeviceContext* dc = dcOf(hdc);
    if (!dc)
        return FALSE;
    store(old, dc->state().windowExt);
    // The old extent has been handed out by now, so in a fixed mode the call works as a query and
    // still succeeds.
    if (!scalable(*dc))
        return TRUE; // other modes fix their extents
    // A zero extent would flatten the axis and leave toLogical without a usable scale.
    if (cx == 0 || cy == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    dc->state().windowExt = SIZE{cx, cy};
    // In MM_ISOTROPIC this can shrink the viewport extent, though the call changes the window.
    dc->adjustIsotropic();
    return TRUE;
}

BOOL GetWindowExtEx(HDC hdc, LPSIZE ext) {
    DeviceContext* dc = dcOf(hdc);
    if (!dc || !ext)
        return FALSE;
    *ext = dc->state().windowExt;
    return TRUE;
}

BOOL SetViewportExtEx(HDC hdc, int cx, int cy, LPSIZE old) {
    DeviceContext* dc = dcOf(hdc);
    if (!dc)
        return FALSE;
    store(old, dc->state().viewportExt);
    if (!scalable(*dc))
        return TRUE;
    if (cx == 0 || cy == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    dc->state().viewportExt = SIZE{cx, cy};
    // In MM_ISOTROPIC the stored extent may end up smaller than the one asked for, and
    // GetViewportExtEx reports the adjusted value.
    dc->adjustIsotropic();
    return TRUE;
}

BOOL GetViewportExtEx(HDC hdc, LPSIZE ext) {
    DeviceContext* dc = dcOf(hdc);
    if (!dc || !ext)
        return FALSE;
    *ext = dc->state().viewportExt;
    return TRUE;
}

BOOL OffsetWindowOrgEx(HDC hdc, int dx, int dy, LPPOINT old) {
    DeviceContext* dc = dcOf(hdc);
    if (!dc)
        return FALSE;
    POINT& o = dc->state().windowOrg;
    store(old, o);
    o.x += dx;
    o.y += dy;
    return TRUE;
}

BOOL OffsetViewportOrgEx(HDC hdc, int dx, int dy, LPPOINT old) {
    DeviceContext* dc = dcOf(hdc);
    if (!dc)
        return FALSE;
    POINT& o = dc->state().viewportOrg;
    store(old, o);
    o.x += dx;
    o.y += dy;
    return TRUE;
}

static BOOL scaleExt(HDC hdc, SIZE DcState::*field, int xn, int xd, int yn, int yd, LPSIZE old) {
    DeviceContext* dc = dcOf(hdc);
    if (!dc)
        return FALSE;
    SIZE& e = dc->state().*field;
    store(old, e);
    if (!scalable(*dc))
        return TRUE;
    if (xd == 0 || yd == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Multiplied in 64 bits before dividing, so the product does not overflow and less is lost:
    // 100 * 2 / 3 gives 66.
    SIZE n{LONG(int64_t(e.cx) * xn / xd), LONG(int64_t(e.cy) * yn / yd)};
    // Truncation can reach zero, as 1 * 1 / 2 does. Such a result is refused and the old extent
    // stays.
    if (n.cx == 0 || n.cy == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    e = n;
    dc->adjustIsotropic();
    return TRUE;
}

BOOL ScaleViewportExtEx(HDC hdc, int xn, int xd, int yn, int yd, LPSIZE old) {
    return scaleExt(hdc, &DcState::viewportExt, xn, xd, yn, yd, old);
}

BOOL ScaleWindowExtEx(HDC hdc, int xn, int xd, int yn, int yd, LPSIZE old) {
    return scaleExt(hdc, &DcState::windowExt, xn, xd, yn, yd, old);
}

BOOL LPtoDP(HDC hdc, LPPOINT points, int count) {
    DeviceContext* dc = dcOf(hdc);
    // A null array is accepted when count is 0, as nothing is read then.
    if (!dc || (count > 0 && !points) || count < 0)
        return FALSE;
    dc->toDevice(points, points, size_t(count));
    return TRUE;
}

BOOL DPtoLP(HDC hdc, LPPOINT points, int count) {
    DeviceContext* dc = dcOf(hdc);
    if (!dc || (count > 0 && !points) || count < 0)
        return FALSE;
    // Goes point by point through toLogical, which rounds to whole units, so LPtoDP followed by
    // this need not give back the starting values.
    for (int i = 0; i < count; ++i)
        points[i] = dc->toLogical(points[i]);
    return TRUE;
}

BOOL SetBrushOrgEx(HDC hdc, int x, int y, LPPOINT old) {
    DeviceContext* dc = dcOf(hdc);
    if (!dc)
        return FALSE;
    store(old, dc->state().brushOrg);
    dc->state().brushOrg = POINT{x, y};
    return TRUE;
}

BOOL GetBrushOrgEx(HDC hdc, LPPOINT org) {
    DeviceContext* dc = dcOf(hdc);
    if (!dc || !org)
        return FALSE;
    *org = dc->state().brushOrg;
    return TRUE;
}
