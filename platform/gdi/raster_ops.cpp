// Raster operations; see raster_ops.h.
#include "platform/gdi/raster_ops.h"

#include "platform/gdi/bitmap.h"
#include "platform/gdi/layered_fill.h"
#include "platform/gdi/pen_brush.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#endif

namespace platform::gdi {

uint32_t applyRop2(int rop2, uint32_t p, uint32_t d) {
    // R2 code - 1 is a truth table over (pen, destination): bit (p << 1 | d).
    uint32_t f = uint32_t(rop2 - 1) & 0x0F, r = 0;
    if (f & 1)
        r |= ~p & ~d;
    if (f & 2)
        r |= ~p & d;
    if (f & 4)
        r |= p & ~d;
    if (f & 8)
        r |= p & d;
    return r & 0xFFFFFF;
}

uint32_t applyRop3(uint8_t f, uint32_t p, uint32_t s, uint32_t d) {
    uint32_t r = 0;
    for (int i = 0; i < 8; ++i) {
        if (!(f & (1 << i)))
            continue;
        r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
    }
    return r & 0xFFFFFF;
}

namespace {

template <unsigned F> inline uint32_t evalRop(uint32_t p, uint32_t s, uint32_t d) {
    uint32_t r = 0;
    if constexpr (F & 0x01)
        r |= ~p & ~s & ~d;
    if constexpr (F & 0x02)
        r |= ~p & ~s & d;
    if constexpr (F & 0x04)
        r |= ~p & s & ~d;
    if constexpr (F & 0x08)
        r |= ~p & s & d;
    if constexpr (F & 0x10)
        r |= p & ~s & ~d;
    if constexpr (F & 0x20)
        r |= p & ~s & d;
    if constexpr (F & 0x40)
        r |= p & s & ~d;
    if constexpr (F & 0x80)
        r |= p & s & d;
    return r & 0xFFFFFF;
}

template <unsigned F> void ropRow(uint32_t* d, const uint32_t* s, const uint32_t* p, int n) {
    constexpr bool useS = ropUsesSource(uint8_t(F));
    constexpr bool useP = ropUsesPattern(uint8_t(F));
    for (int i = 0; i < n; ++i) {
        uint32_t pv = 0, sv = 0;
        if constexpr (useP)
            pv = p[i];
        if constexpr (useS)
            sv = s[i];
        d[i] = evalRop<F>(pv, sv, d[i]);
    }
}

// Common codes get shapes the compiler can turn into copies and fills.
void rowSrcCopy(uint32_t* d, const uint32_t* s, const uint32_t*, int n) {
    // Rows of one bitmap may overlap; rows of two never do.
    if (d + n <= s || s + n <= d)
        std::memcpy(d, s, size_t(n) * 4);
    else
        std::memmove(d, s, size_t(n) * 4);
}
void rowPatCopy(uint32_t* d, const uint32_t*, const uint32_t* p, int n) {
    std::memcpy(d, p, size_t(n) * 4);
}
void rowBlack(uint32_t* d, const uint32_t*, const uint32_t*, int n) {
    std::fill(d, d + n, 0u);
}
void rowWhite(uint32_t* d, const uint32_t*, const uint32_t*, int n) {
    std::fill(d, d + n, 0xFFFFFFu);
}
void rowDstInvert(uint32_t* d, const uint32_t*, const uint32_t*, int n) {
    for (int i = 0; i < n; ++i)
        d[i] = ~d[i] & 0xFFFFFF;
}
void rowSrcPaint(uint32_t* d, const uint32_t* s, const uint32_t*, int n) {
    for (int i = 0; i < n; ++i)
        d[i] = (d[i] | s[i]) & 0xFFFFFF;
}
void rowSrcAnd(uint32_t* d, const uint32_t* s, const uint32_t*, int n) {
    for (int i = 0; i < n; ++i)
        d[i] = d[i] & s[i] & 0xFFFFFF;
}
void rowSrcInvert(uint32_t* d, const uint32_t* s, const uint32_t*, int n) {
    for (int i = 0; i < n; ++i)
        d[i] = (d[i] ^ s[i]) & 0xFFFFFF;
}

template <size_t... I> constexpr std::array<RopRowFn, 256> makeKernels(std::index_sequence<I...>) {
    return {&ropRow<unsigned(I)>...};
}

const std::array<RopRowFn, 256> kKernels = [] {
    auto k = makeKernels(std::make_index_sequence<256>{});
    k[0xCC] = rowSrcCopy;
    k[0xF0] = rowPatCopy;
    k[0x00] = rowBlack;
    k[0xFF] = rowWhite;
    k[0x55] = rowDstInvert;
    k[0xEE] = rowSrcPaint;
    k[0x88] = rowSrcAnd;
    k[0x66] = rowSrcInvert;
    return k;
}();

// 8x8 hatch patterns: true where the hatch line is.
bool hatchBit(int hatch, int x, int y) {
    switch (hatch) {
    case HS_HORIZONTAL:
        return y == 0;
    case HS_VERTICAL:
        return x == 0;
    case HS_FDIAGONAL:
        return x == y;
    case HS_BDIAGONAL:
        return x + y == 7;
    case HS_CROSS:
        return x == 0 || y == 0;
    case HS_DIAGCROSS:
        return x == y || x + y == 7;
    }
    return false;
}

int wrap(int v, int m) {
    int r = v % m;
    return r < 0 ? r + m : r;
}

} // namespace

RopRowFn ropRowKernel(uint8_t index) {
    return kKernels[index];
}

BrushPaint::BrushPaint(DeviceContext& dc, HBRUSH h) {
    Brush* b = lookupAs<Brush>(h);
    if (!b || b->m_style == BS_NULL)
        return;
    m_null = false;
    m_org = dc.state().brushOrg;
    const DcState& st = dc.state();
    switch (b->m_style) {
    case BS_SOLID:
        m_color = dc.devicePixel(b->m_dcBrush ? st.dcBrushColor : b->m_color);
        return;
    case BS_HATCHED: {
        m_solid = false;
        m_w = m_h = 8;
        uint32_t fg = dc.devicePixel(b->m_color), bg = dc.devicePixel(st.bkColor);
        m_pixels.resize(64);
        bool transparent = st.bkMode == TRANSPARENT;
        if (transparent)
            m_opaque.resize(64);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                bool on = hatchBit(b->m_hatch, x, y);
                m_pixels[size_t(y * 8 + x)] = on ? fg : bg;
                if (transparent)
                    m_opaque[size_t(y * 8 + x)] = on;
            }
        return;
    }
    default: {
        m_solid = false;
        m_w = b->m_patWidth;
        m_h = b->m_patHeight;
        m_pixels = b->m_pattern;
        if (m_w <= 0 || m_h <= 0 || m_pixels.size() < size_t(m_w) * m_h) {
            m_null = true;
            return;
        }
        if (b->m_patMono) {
            // Monochrome patterns: black bits in the text colour, white in
            // the background colour.
            uint32_t fg = dc.devicePixel(st.textColor), bg = dc.devicePixel(st.bkColor);
            for (auto& px : m_pixels)
                px = px ? bg : fg;
        } else if (dc.isMono()) {
            for (auto& px : m_pixels) {
                int lum = int((px >> 16 & 0xFF) * 30 + (px >> 8 & 0xFF) * 59 + (px & 0xFF) * 11);
                px = lum >= 12800 ? 0xFFFFFF : 0;
            }
        }
        return;
    }
    }
}

bool BrushPaint::at(int x, int y, uint32_t& out) const {
    if (m_null)
        return false;
    if (m_solid) {
        out = m_color;
        return true;
    }
    size_t i = size_t(wrap(y - m_org.y, m_h)) * m_w + size_t(wrap(x - m_org.x, m_w));
    if (!m_opaque.empty() && !m_opaque[i])
        return false;
    out = m_pixels[i];
    return true;
}

void BrushPaint::fillRow(int x, int y, int n, uint32_t* out) const {
    if (m_solid || m_null) {
        std::fill(out, out + n, m_color);
        return;
    }
    const uint32_t* row = &m_pixels[size_t(wrap(y - m_org.y, m_h)) * m_w];
    int px = wrap(x - m_org.x, m_w);
    for (int i = 0; i < n; ++i) {
        out[i] = row[px];
        if (++px == m_w)
            px = 0;
    }
}

namespace {

void mixRun(uint32_t* d, int n, uint32_t color, int rop2) {
    switch (rop2) {
    case R2_COPYPEN:
        fillPixels(d, n, color);
        return;
    case R2_XORPEN:
        for (int i = 0; i < n; ++i)
            d[i] = (d[i] ^ color) & 0xFFFFFF;
        return;
    case R2_NOP:
        return;
    default:
        for (int i = 0; i < n; ++i)
            d[i] = applyRop2(rop2, color, d[i]);
    }
}

// Length of the run of zero bytes at p, at most n.
size_t zeroRun(const uint8_t* p, size_t n) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        if (w)
            break;
    }
    while (i < n && p[i] == 0)
        ++i;
    return i;
}

} // namespace

void paintCoverage(DeviceContext& dc, const CoverageMask& mask, const BrushPaint& brush,
                   const PenPaint& pen) {
    if (mask.empty())
        return;
    const RectRegion& clip = dc.deviceClip();
    PixelTarget t = dc.beginDraw();
    if (!t.valid())
        return;
    int rop2 = dc.state().rop2;
    RECT box = mask.box();
    RECT touched = forEachClipPiece(clip, box, [&](const RECT& a) {
        for (int y = a.top; y < a.bottom; ++y) {
            const uint8_t* m = mask.row(y) - box.left;
            uint32_t* d = t.at(0, y);
            int x = a.left;
            while (x < a.right) {
                uint8_t layer = m[x];
                int e = x + 1;
                if (layer == LayerNone) // most of a stroke's box: skip it a word at a time
                    e = x + int(zeroRun(m + x, size_t(a.right - x)));
                while (e < a.right && m[e] == layer)
                    ++e;
                switch (layer) {
                case LayerFill:
                    if (brush.isNull())
                        break;
                    if (brush.isSolid()) {
                        mixRun(d + x, e - x, brush.color(), rop2);
                    } else {
                        for (int px = x; px < e; ++px) {
                            uint32_t c;
                            if (brush.at(px, y, c))
                                d[px] = applyRop2(rop2, c, d[px]);
                        }
                    }
                    break;
                case LayerPen:
                    mixRun(d + x, e - x, pen.color, rop2);
                    break;
                case LayerGap:
                    if (pen.gapOpaque)
                        mixRun(d + x, e - x, pen.gap, rop2);
                    break;
                default:
                    break;
                }
                x = e;
            }
        }
    });
    dc.endDraw(touched);
}

void paintSpans(DeviceContext& dc, std::span<const Span> spans, const BrushPaint& brush) {
    if (spans.empty() || brush.isNull())
        return;
    // The clip's rectangles come in bands, top to bottom; a figure clipped
    // to a curved outline meets dozens of them, so each row looks up its
    // own band.
    std::span<const RECT> rects = dc.deviceClipRects();
    if (rects.empty())
        return;
    PixelTarget t = dc.beginDraw();
    if (!t.valid())
        return;
    int rop2 = dc.state().rop2;
    RECT touched{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    auto below = [](const RECT& r, int y) { return r.bottom <= y; };
    auto band = rects.begin();
    int lastY = INT32_MIN;
    for (size_t i = 0; i < spans.size(); ++i) {
        const Span& s = spans[i];
        if (i + kFetchRowsAhead < spans.size()) {
            const Span& ahead = spans[i + kFetchRowsAhead];
            if (ahead.y >= t.bounds.top && ahead.y < t.bounds.bottom)
                fetchPixels(t.at(0, ahead.y), std::max<int>(ahead.x0, t.bounds.left),
                            std::min<int>(ahead.x1, t.bounds.right));
        }
        // Spans come row by row: the band moves on from the last one.
        if (s.y < lastY)
            band = std::lower_bound(rects.begin(), rects.end(), s.y, below);
        while (band != rects.end() && band->bottom <= s.y)
            ++band;
        lastY = s.y;
        for (auto r = band; r != rects.end() && r->top <= s.y; ++r) {
            int x0 = std::max<int>(s.x0, r->left), x1 = std::min<int>(s.x1, r->right);
            if (x0 >= x1)
                continue;
            touched =
                RECT{std::min<LONG>(touched.left, x0), std::min<LONG>(touched.top, s.y),
                     std::max<LONG>(touched.right, x1), std::max<LONG>(touched.bottom, s.y + 1)};
            uint32_t* d = t.at(0, s.y);
            if (brush.isSolid()) {
                mixRun(d + x0, x1 - x0, brush.color(), rop2);
                continue;
            }
            for (int px = x0; px < x1; ++px) {
                uint32_t c;
                if (brush.at(px, s.y, c))
                    d[px] = applyRop2(rop2, c, d[px]);
            }
        }
    }
    dc.endDraw(touched.left < touched.right ? touched : RECT{0, 0, 0, 0});
}

#if defined(__GNUC__) && defined(__x86_64__)
namespace {
// Long runs (a page's background, a shape's inside): 32 bytes a store.
__attribute__((target("avx2"))) int fillPixelsAvx2(uint32_t* d, int n, uint32_t color) {
    const __m256i v = _mm256_set1_epi32(int(color));
    int i = 0;
    for (; i + 32 <= n; i += 32) {
        __m256i* p = reinterpret_cast<__m256i*>(d + i);
        _mm256_storeu_si256(p, v);
        _mm256_storeu_si256(p + 1, v);
        _mm256_storeu_si256(p + 2, v);
        _mm256_storeu_si256(p + 3, v);
    }
    return i;
}
// Read before it is set (a fill from another library's start-up), it is
// false and the plain loop runs.
const bool kFillAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
} // namespace
#endif

void fillPixelsWide(uint32_t* d, int n, uint32_t color) {
    int i = 0;
#if defined(__GNUC__) && defined(__x86_64__)
    if (n >= 64 && kFillAvx2)
        i = fillPixelsAvx2(d, n, color);
#endif
#if defined(__SSE2__)
    const __m128i v = _mm_set1_epi32(int(color));
    auto sixteen = [&](uint32_t* at) {
        __m128i* p = reinterpret_cast<__m128i*>(at);
        _mm_storeu_si128(p, v);
        _mm_storeu_si128(p + 1, v);
        _mm_storeu_si128(p + 2, v);
        _mm_storeu_si128(p + 3, v);
    };
    for (; i + 16 <= n; i += 16)
        sixteen(d + i);
    // The last sixteen, over some already set: n is past sixteen.
    if (i < n)
        sixteen(d + n - 16);
#else
    for (; i < n; ++i)
        d[i] = color;
#endif
}

#if defined(__GNUC__) && defined(__x86_64__)
#define PGT_BLEND_AVX2 1
namespace {

// (c * k + v * (255 - k) + 127) / 255 in 16-bit lanes, as the four-pixel loop
// does it: u / 255 is (u * 0x8081) >> 23 for every u below 65536.
__attribute__((target("avx2"), always_inline)) inline __m256i mix16(__m256i c16, __m256i v16,
                                                                    __m256i k16, __m256i full,
                                                                    __m256i bias) {
    const __m256i u = _mm256_add_epi16(
        _mm256_add_epi16(_mm256_mullo_epi16(c16, k16), _mm256_mullo_epi16(v16, _mm256_sub_epi16(full, k16))),
        bias);
    return _mm256_srli_epi16(_mm256_mulhi_epu16(u, _mm256_set1_epi16(short(0x8081))), 7);
}

// A ground known beforehand, as CoverageBlendTable spreads it into lanes,
// its fourth byte zero: that lane then mixes to zero whatever the coverage.
struct GroundLanes {
    __m256i pixel, a, d, divide;
};

// The mix of mix16 over a known ground: u = a + d * k is the same sum.
__attribute__((target("avx2"), always_inline)) inline __m256i mixOnto16(const GroundLanes& g,
                                                                        __m256i k16) {
    const __m256i u = _mm256_add_epi16(_mm256_mullo_epi16(g.d, k16), g.a);
    return _mm256_srli_epi16(_mm256_mulhi_epu16(u, g.divide), 7);
}

// Eight pixels v at d under coverages k8 (a byte a pixel), with the
// arithmetic of the four-pixel loop below, so the bytes are the same. With a
// ground, eight pixels all of it skip the products of the ground; full eights
// are rare in glyphs, and both mixes give the colour at 255, so there they
// take the mix rather than a test of their own.
template <bool kGround>
__attribute__((target("avx2"), always_inline)) inline void blendEight(uint32_t* d, __m256i v,
                                                                     uint64_t k8, uint32_t solid,
                                                                     const GroundLanes* ground) {
    if (k8 == 0)
        return;
    if constexpr (!kGround) {
        if (k8 == ~uint64_t(0)) {
            std::fill(d, d + 8, solid);
            return;
        }
    } else {
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(v, ground->pixel)) == -1) {
            // Each pixel's coverage to its four lanes, in the unpacked order below.
            constexpr char Z = char(0x80);
            const __m256i low = _mm256_setr_epi8(0, Z, 0, Z, 0, Z, 0, Z, 1, Z, 1, Z, 1, Z, 1, Z, //
                                                 4, Z, 4, Z, 4, Z, 4, Z, 5, Z, 5, Z, 5, Z, 5, Z);
            const __m256i high = _mm256_setr_epi8(2, Z, 2, Z, 2, Z, 2, Z, 3, Z, 3, Z, 3, Z, 3, Z, //
                                                  6, Z, 6, Z, 6, Z, 6, Z, 7, Z, 7, Z, 7, Z, 7, Z);
            const __m256i k = _mm256_set1_epi64x(int64_t(k8));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d),
                                _mm256_packus_epi16(mixOnto16(*ground, _mm256_shuffle_epi8(k, low)),
                                                    mixOnto16(*ground, _mm256_shuffle_epi8(k, high))));
            return;
        }
    }
    const __m256i zero = _mm256_setzero_si256();
    // Each pixel's coverage k goes to its three colour lanes and 255 (k > 0)
    // or 0 to its fourth: mixed with the colour's zero there, a covered pixel
    // loses its fourth byte and an uncovered one keeps it, as k = 0 keeps the
    // rest, with no masks after the mix.
    constexpr char Z = char(0x80);
    const __m256i pickLow = _mm256_setr_epi8(0, Z, 0, Z, 0, Z, 1, Z, 2, Z, 2, Z, 2, Z, 3, Z, //
                                             8, Z, 8, Z, 8, Z, 9, Z, 10, Z, 10, Z, 10, Z, 11, Z);
    const __m256i pickHigh = _mm256_setr_epi8(4, Z, 4, Z, 4, Z, 5, Z, 6, Z, 6, Z, 6, Z, 7, Z, //
                                              12, Z, 12, Z, 12, Z, 13, Z, 14, Z, 14, Z, 14, Z, 15, Z);
    const __m128i k = _mm_cvtsi64_si128(int64_t(k8));
    const __m128i covered = _mm_cmpeq_epi8(_mm_cmpeq_epi8(k, _mm_setzero_si128()), _mm_setzero_si128());
    const __m256i both = _mm256_broadcastsi128_si256(_mm_unpacklo_epi8(k, covered)); // k0 a0 k1 a1 ..
    // Lanes hold pixels (0, 1 | 4, 5) unpacked low and (2, 3 | 6, 7) high.
    const __m256i c16 = _mm256_unpacklo_epi8(_mm256_set1_epi32(int(solid)), zero);
    const __m256i full = _mm256_set1_epi16(255), bias = _mm256_set1_epi16(127);
    const __m256i out = _mm256_packus_epi16(
        mix16(c16, _mm256_unpacklo_epi8(v, zero), _mm256_shuffle_epi8(both, pickLow), full, bias),
        mix16(c16, _mm256_unpackhi_epi8(v, zero), _mm256_shuffle_epi8(both, pickHigh), full, bias));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), out);
}

__attribute__((target("avx2"), always_inline)) inline __m256i eightPixels(const uint32_t* at) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

// All n pixels (n at least 8), eight at a time, then the last eight again
// past the whole eights. Those last eight are read before any is written:
// the pixels they share with the eight before come out the same from the
// same pixel and coverage, and the read waits on no write just made.
template <bool kGround>
__attribute__((target("avx2"), always_inline)) inline void blendEightsOf(uint32_t* d, const uint8_t* coverage,
                                                                        int n, uint32_t solid,
                                                                        const GroundLanes* ground) {
    const __m256i last = eightPixels(d + n - 8);
    uint64_t k8;
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        std::memcpy(&k8, coverage + i, 8);
        blendEight<kGround>(d + i, eightPixels(d + i), k8, solid, ground);
    }
    if (i < n) {
        std::memcpy(&k8, coverage + n - 8, 8);
        blendEight<kGround>(d + n - 8, last, k8, solid, ground);
    }
}

__attribute__((target("avx2"))) void blendEights(uint32_t* d, const uint8_t* coverage, int n,
                                                 uint32_t solid) {
    blendEightsOf<false>(d, coverage, n, solid, nullptr);
}

// Rows of a mask over the table's ground, its lanes spread once.
__attribute__((target("avx2"))) void blendEightsOnto(uint32_t* d, ptrdiff_t dStride,
                                                     const uint8_t* coverage, ptrdiff_t cStride,
                                                     int n, int rows, uint32_t solid,
                                                     const CoverageBlendTable& onto) {
    const GroundLanes ground{_mm256_set1_epi32(int(onto.background)),
                             _mm256_loadu_si256(reinterpret_cast<const __m256i*>(onto.lanes)),
                             _mm256_loadu_si256(reinterpret_cast<const __m256i*>(onto.lanes + 16)),
                             _mm256_set1_epi16(short(0x8081))};
    for (int r = 0; r < rows; ++r, d += dStride, coverage += cStride)
        blendEightsOf<true>(d, coverage, n, solid, &ground);
}

} // namespace
#endif

void blendCoverageRow(uint32_t* d, const uint8_t* coverage, int n, uint32_t color) {
#if PGT_BLEND_AVX2
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2 && n >= 8) {
        blendEights(d, coverage, n, color & 0xFFFFFF);
        return;
    }
#endif
    const uint32_t cr = color >> 16 & 0xFF, cg = color >> 8 & 0xFF, cb = color & 0xFF;
    const uint32_t solid = cr << 16 | cg << 8 | cb;
    int i = 0;
#if defined(__SSE2__)
    // Four pixels at a time in 16-bit lanes; (t + (t >> 8)) >> 8 with
    // t = x + 128 is the scalar (x + 127) / 255 below for every x that occurs.
    const __m128i zero = _mm_setzero_si128();
    const __m128i c16 = _mm_unpacklo_epi8(_mm_set1_epi32(int(solid)), zero);
    const __m128i full = _mm_set1_epi16(255), half = _mm_set1_epi16(128);
    const __m128i rgb = _mm_set1_epi32(0x00FFFFFF);
    auto blend = [&](__m128i v16, __m128i k16) {
        __m128i t = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(c16, k16),
                                                _mm_mullo_epi16(v16, _mm_sub_epi16(full, k16))),
                                  half);
        return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
    };
    for (; i + 4 <= n; i += 4) {
        uint32_t k4;
        std::memcpy(&k4, coverage + i, 4);
        // A glyph's box is mostly empty or wholly covered.
        if (k4 == 0)
            continue;
        if (k4 == ~uint32_t(0)) {
            std::fill(d + i, d + i + 4, solid);
            continue;
        }
        __m128i k = _mm_cvtsi32_si128(int(k4));
        k = _mm_unpacklo_epi8(k, k);
        k = _mm_unpacklo_epi16(k, k); // each pixel's coverage in its four bytes
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        __m128i out =
            _mm_packus_epi16(blend(_mm_unpacklo_epi8(v, zero), _mm_unpacklo_epi8(k, zero)),
                             blend(_mm_unpackhi_epi8(v, zero), _mm_unpackhi_epi8(k, zero)));
        // Blended pixels lose the fourth byte; uncovered ones keep it.
        const __m128i none = _mm_cmpeq_epi32(k, zero);
        out = _mm_or_si128(_mm_and_si128(none, v), _mm_andnot_si128(none, _mm_and_si128(out, rgb)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), out);
    }
#endif
    for (; i < n; ++i) {
        const uint32_t k = coverage[i], rest = 255 - k, v = d[i];
        // (x + 127) / 255 for x up to 255 * 255 + 127, as a multiply and shift.
        const uint32_t r = ((cr * k + (v >> 16 & 0xFF) * rest + 127) * 32897u) >> 23;
        const uint32_t g = ((cg * k + (v >> 8 & 0xFF) * rest + 127) * 32897u) >> 23;
        const uint32_t b = ((cb * k + (v & 0xFF) * rest + 127) * 32897u) >> 23;
        d[i] = k ? (r << 16 | g << 8 | b) : v;
    }
}

void CoverageBlendTable::build(uint32_t c, uint32_t ground) {
    // Lanes as the eight-pixel blend unpacks a pixel: blue, green, red, fourth.
    for (int i = 0; i < 16; ++i) {
        const int shift = 8 * (i % 4);
        const uint32_t v = ground >> shift & 0xFF, k = i % 4 == 3 ? 0 : c >> shift & 0xFF;
        lanes[i] = uint16_t(v * 255 + 127);
        lanes[16 + i] = uint16_t(k - v);
    }
    color = c;
    background = ground;
    valid = true;
}

void blendCoverageRect(uint32_t* d, ptrdiff_t dStride, const uint8_t* coverage, ptrdiff_t cStride,
                       int n, int rows, uint32_t color, const CoverageBlendTable& onto) {
#if PGT_BLEND_AVX2
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2 && n >= 8 && onto.valid && onto.color == color && onto.background >> 24 == 0) {
        blendEightsOnto(d, dStride, coverage, cStride, n, rows, color & 0xFFFFFF, onto);
        return;
    }
#endif
    for (int r = 0; r < rows; ++r, d += dStride, coverage += cStride)
        blendCoverageRow(d, coverage, n, color);
}

void patternRect(DeviceContext& dc, const RECT& area, DWORD rop, const BrushPaint& brush) {
    uint8_t f = ropIndex(rop);
    if (ropUsesPattern(f) && brush.isNull())
        f = uint8_t((f & 0x0F) | (f & 0x0F) << 4); // a null brush acts as black
    if (f == ropIndex(PATCOPY) && brush.isSolid() && !brush.isNull() &&
        collectLayerRect(dc, area, brush.color()))
        return;
    const RectRegion& clip = dc.deviceClip();
    PixelTarget t = dc.beginDraw();
    if (!t.valid())
        return;
    RopRowFn kernel = ropRowKernel(f);
    bool needP = ropUsesPattern(f);
    RECT touched{0, 0, 0, 0};
    std::vector<uint32_t> pat;
    for (int i = 0; i < clip.rectCount(); ++i) {
        RECT r = clip.rect(i);
        RECT a{std::max(r.left, area.left), std::max(r.top, area.top),
               std::min(r.right, area.right), std::min(r.bottom, area.bottom)};
        if (a.left >= a.right || a.top >= a.bottom)
            continue;
        UnionRect(&touched, &touched, &a);
        int n = a.right - a.left;
        pat.resize(size_t(n));
        if (needP && brush.isSolid())
            brush.fillRow(a.left, a.top, n, pat.data());
        for (int y = a.top; y < a.bottom; ++y) {
            if (needP && !brush.isSolid())
                brush.fillRow(a.left, y, n, pat.data());
            kernel(t.at(a.left, y), nullptr, pat.data(), n);
        }
    }
    dc.endDraw(touched);
}

} // namespace platform::gdi
