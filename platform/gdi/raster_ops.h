// Raster operations: the 16 binary (pen or brush with destination) and the
// 256 ternary (pattern, source, destination) functions, evaluated bitwise
// on 32-bit pixels, and the stage that writes a figure's coverage through
// the DC's clip with its pen, brush and mix mode.
//
// A ternary code's index (bits 16..23 of the DWORD) is its truth table:
// bit (p << 2 | s << 1 | d) of the index is the result for pattern bit p,
// source bit s and destination bit d (P = 0xF0, S = 0xCC, D = 0xAA).
#pragma once

#include "platform/gdi/device_context.h"
#include "platform/gdi/rasterizer.h"

#include <algorithm>
#include <span>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform::gdi {

uint32_t applyRop2(int rop2, uint32_t pen, uint32_t dst);
uint32_t applyRop3(uint8_t index, uint32_t pat, uint32_t src, uint32_t dst);

constexpr uint8_t ropIndex(DWORD rop) {
    return uint8_t(rop >> 16);
}
constexpr bool ropUsesSource(uint8_t f) {
    return ((f >> 2) & 0x33) != (f & 0x33);
}
constexpr bool ropUsesPattern(uint8_t f) {
    return ((f >> 4) & 0x0F) != (f & 0x0F);
}

// Row kernel: d[i] = f(p[i], s[i], d[i]) for n pixels. p or s may be null
// when the function does not read them.
using RopRowFn = void (*)(uint32_t* d, const uint32_t* s, const uint32_t* p, int n);
RopRowFn ropRowKernel(uint8_t index);

// A brush resolved for one DC: its pixel at any device point, with the
// brush origin applied.
class BrushPaint {
public:
    BrushPaint() = default;
    BrushPaint(DeviceContext& dc, HBRUSH brush);
    bool isNull() const { return m_null; }
    bool isSolid() const { return m_solid; }
    uint32_t color() const { return m_color; }
    // Pixel at device (x, y); false when a transparent hatch leaves it alone.
    bool at(int x, int y, uint32_t& out) const;
    bool hasGaps() const { return !m_opaque.empty(); }
    int patternHeight() const { return m_solid || m_null ? 1 : m_h; }
    // Pattern pixels of row y from x for n pixels.
    void fillRow(int x, int y, int n, uint32_t* out) const;

private:
    bool m_null = true;
    bool m_solid = true;
    uint32_t m_color = 0;
    int m_w = 0, m_h = 0;
    POINT m_org{0, 0};
    std::vector<uint32_t> m_pixels;
    std::vector<uint8_t> m_opaque; // hatch foreground flags in TRANSPARENT mode
};

// Pen colours resolved for one DC.
struct PenPaint {
    uint32_t color = 0;
    uint32_t gap = 0;       // background colour for styled gaps
    bool gapOpaque = false; // OPAQUE background mode
};

// The part of `box` inside one rectangle of a clip (empty when none).
inline RECT clipPiece(const RECT& clipRect, const RECT& box) {
    return RECT{std::max(clipRect.left, box.left), std::max(clipRect.top, box.top),
                std::min(clipRect.right, box.right), std::min(clipRect.bottom, box.bottom)};
}

// Calls piece(a) for each non-empty part of `box` inside the clip's
// rectangles; answers their union, the area the drawing touched.
template <class Piece>
RECT forEachClipPiece(const RectRegion& clip, const RECT& box, Piece&& piece) {
    RECT touched{0, 0, 0, 0};
    for (int i = 0; i < clip.rectCount(); ++i) {
        RECT a = clipPiece(clip.rect(i), box);
        if (a.left >= a.right || a.top >= a.bottom)
            continue;
        UnionRect(&touched, &touched, &a);
        piece(a);
    }
    return touched;
}

// Writes the mask through the clip: LayerFill with the brush, LayerPen with
// the pen colour, LayerGap with the background colour when opaque, all
// mixed by the DC's ROP2.
void paintCoverage(DeviceContext& dc, const CoverageMask& mask, const BrushPaint& brush,
                   const PenPaint& pen);

// One row piece of a figure: pixels [x0, x1) of row y, device units.
struct Span {
    int y, x0, x1;
};

// Writes disjoint spans through the clip with the brush, mixed by the DC's
// ROP2: a fill without an outline needs no coverage mask.
void paintSpans(DeviceContext& dc, std::span<const Span> spans, const BrushPaint& brush);

// fillPixels past sixteen pixels.
void fillPixelsWide(uint32_t* d, int n, uint32_t color);

// Sets n pixels to `color`, sixteen bytes a store: the plain loop is not
// vectorised at this optimisation level, and solid fills are most of a
// page's stores. Most runs are short: inline, and stores that overlap
// instead of a loop and a tail.
[[gnu::always_inline]] inline void fillPixels(uint32_t* d, int n, uint32_t color) {
#if defined(__SSE2__)
    if (n >= 4) {
        if (n > 16) {
            fillPixelsWide(d, n, color);
            return;
        }
        const __m128i v = _mm_set1_epi32(int(color));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), v);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + n - 4), v);
        if (n > 8) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4), v);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + n - 8), v);
        }
        return;
    }
#endif
    for (int i = 0; i < n; ++i)
        d[i] = color;
}

// How many rows below the one it paints a filling loop fetches.
constexpr int kFetchRowsAhead = 4;

// A page does not stay in the caches and a figure's rows are far apart:
// pixels [x0, x1) of a row a few below are fetched while this one is
// painted, every line of them up to kFetchWholeLines, past that their two
// ends (edge pixels are read before they are written; the stores between
// stream). The ends go without a loop: most rows lie in a line or two.
[[gnu::always_inline]] inline void fetchPixels(const uint32_t* row, int x0, int x1) {
#if defined(__SSE2__)
    constexpr ptrdiff_t kLine = 64, kFetchWholeLines = 32;
    if (x0 >= x1)
        return;
    const char* first = reinterpret_cast<const char*>(row + x0);
    const char* last = reinterpret_cast<const char*>(row + x1 - 1);
    _mm_prefetch(first, _MM_HINT_T0);
    _mm_prefetch(last, _MM_HINT_T0);
    if (last - first <= kLine * kFetchWholeLines)
        for (const char* c = first + kLine; c < last; c += kLine)
            _mm_prefetch(c, _MM_HINT_T0);
#else
    (void)row, (void)x0, (void)x1;
#endif
}

// A colour's blue, red and green in 16-bit lanes of one word, for mixLanes.
[[gnu::always_inline]] inline uint64_t colourLanes(uint32_t c) {
    return uint64_t(c & 0xFF00FFu) | uint64_t(c & 0xFF00u) << 24;
}

// mix255 with fill and pen already in lanes: a painter that mixes many
// pixels in the same two colours spreads them once. No lane passes
// 255 * 255 + 128, so none carries into the next.
[[gnu::always_inline]] inline uint32_t mixLanes(uint32_t dst, uint64_t fill, uint64_t pen,
                                               uint32_t f, uint32_t p) {
    constexpr uint64_t kLow = 0x000000FF00FF00FFull;
    uint64_t t = colourLanes(dst) * (255 - f - p) + fill * f + pen * p + 0x0000008000800080ull;
    // Rounded division by 255 in each lane.
    t = ((t + ((t >> 8) & kLow)) >> 8) & kLow;
    return uint32_t(t) | uint32_t(t >> 24);
}

// dst with fill and pen over it in shares f and p of 255 (f + p <= 255),
// each channel rounded to nearest: (sum + 127) / 255.
[[gnu::always_inline]] inline uint32_t mix255(uint32_t dst, uint32_t fill, uint32_t pen, uint32_t f,
                                              uint32_t p) {
    return mixLanes(dst, colourLanes(fill), colourLanes(pen), f, p);
}

// Blends `color` over n pixels by 8-bit coverage (0 leaves a pixel alone,
// 255 replaces it), each channel rounded to nearest; written so that the
// compiler vectorises it (glyph runs).
void blendCoverageRow(uint32_t* d, const uint8_t* coverage, int n, uint32_t color);

// One colour's blend over one background pixel, c * k + v * (255 - k) + 127
// as v * 255 + 127 + (c - v) * k: text on a plain fill blends most of its
// pixels over the same ground, and half the products are then known.
struct CoverageBlendTable {
    uint32_t color = 0, background = 0;
    bool valid = false;
    uint16_t lanes[32]; // v * 255 + 127, then c - v (modulo 2^16), per channel lane
    void build(uint32_t color, uint32_t background);
};

// Blends `rows` rows of n pixels, each `dStride` pixels and its coverage
// `cStride` bytes past the last, as blendCoverageRow does each; eight pixels
// at a time that all hold the table's ground (its fourth byte zero) skip its
// products, for the same bytes.
void blendCoverageRect(uint32_t* d, ptrdiff_t dStride, const uint8_t* coverage, ptrdiff_t cStride,
                       int n, int rows, uint32_t color, const CoverageBlendTable& onto);

// Applies a ternary raster operation to a device rectangle with the DC's
// brush and no source (PatBlt).
void patternRect(DeviceContext& dc, const RECT& area, DWORD rop, const BrushPaint& brush);

} // namespace platform::gdi
