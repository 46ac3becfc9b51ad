// Smooth edges: the device test and the blend of samples into pixels; see
// smooth_edges.h.
#include "platform/gdi/smooth_edges.h"

#include "platform/gdi/bitmap.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace platform::gdi {

namespace {

bool g_smooth = true;

// The pixel's 16 samples: nFill, nPen and nGap of them in their colours,
// the rest keeping what the pixel held.
uint32_t mix(uint32_t dst, uint32_t fill, uint32_t pen, uint32_t gap, int nFill, int nPen,
             int nGap) {
    const uint32_t nDst = uint32_t(16 - nFill - nPen - nGap);
    // Red and blue side by side in one word, each sum below 2^16.
    auto lanes = [&](uint32_t mask) {
        return (dst & mask) * nDst + (fill & mask) * uint32_t(nFill) +
               (pen & mask) * uint32_t(nPen) + (gap & mask) * uint32_t(nGap);
    };
    const uint32_t rb = ((lanes(0xFF00FFu) + 0x80008u) >> 4) & 0xFF00FFu;
    const uint32_t g = ((lanes(0xFF00u) + 0x800u) >> 4) & 0xFF00u;
    return rb | g;
}

// How many of the eight bytes have bit 0 set (v holds only bit 0s).
int bytesSet(uint64_t v) {
    return int((v * 0x0101010101010101ull) >> 56);
}

uint64_t load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

uint32_t load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Whether the 32 samples from offset o of each row are all fill.
inline bool wholeFill(const uint8_t* r0, const uint8_t* r1, const uint8_t* r2, const uint8_t* r3,
                      size_t o) {
    constexpr uint64_t fillWord = 0x0101010101010101ull;
    uint64_t all = ~uint64_t(0), any = 0;
    for (const uint8_t* r : {r0, r1, r2, r3})
        for (size_t j = 0; j < 32; j += 8) {
            uint64_t q = load64(r + o + j);
            all &= q;
            any |= q;
        }
    return all == fillWord && any == fillWord;
}

// Layer bytes are 0-3; where no span wrote (0) an implicit fill is fill (1).
inline uint64_t withFill64(uint64_t q) {
    return q | (~(q | q >> 1) & 0x0101010101010101ull);
}
inline uint32_t withFill32(uint32_t w) {
    return w | (~(w | w >> 1) & 0x01010101u);
}

// Pixels [xs, xe) of row y from their four sample rows (r0..r3 hold the
// samples of pixel `left` onwards); `implicit` when they lie inside the
// mask's implicit fill.
inline void paintPixels(int xs, int xe, int y, const uint8_t* r0, const uint8_t* r1,
                        const uint8_t* r2, const uint8_t* r3, size_t left, uint32_t* d,
                        bool solid, const BrushPaint& brush, const PenPaint& pen,
                        const uint32_t* layerColour, bool implicit = false) {
    constexpr uint64_t fillWord = 0x0101010101010101ull;
    for (int x = xs; x < xe; ++x) {
        const size_t o = (size_t(x) - left) * 4;
        if (x + 1 < xe) {
            // Two pixels at a time where all 32 samples of the pair are
            // one layer: outside the figure, inside its pen or a solid fill.
            uint64_t q0 = load64(r0 + o), q1 = load64(r1 + o), q2 = load64(r2 + o),
                     q3 = load64(r3 + o);
            if (implicit) {
                q0 = withFill64(q0);
                q1 = withFill64(q1);
                q2 = withFill64(q2);
                q3 = withFill64(q3);
            }
            if (q0 == q1 && q0 == q2 && q0 == q3) {
                if (q0 == 0) {
                    ++x;
                    continue;
                }
                if (q0 == fillWord && solid) {
                    d[x] = d[x + 1] = brush.color();
                    ++x;
                    continue;
                }
                if (q0 == fillWord * LayerPen) {
                    d[x] = d[x + 1] = pen.color;
                    ++x;
                    continue;
                }
            }
        }
        uint32_t w[4] = {load32(r0 + o), load32(r1 + o), load32(r2 + o), load32(r3 + o)};
        if (implicit)
            for (uint32_t& v : w)
                v = withFill32(v);
        // Most pixels lie wholly inside one layer or outside the figure:
        // their 16 samples are one byte repeated.
        if (w[0] == w[1] && w[0] == w[2] && w[0] == w[3] && w[0] == (w[0] & 0xFF) * 0x01010101u) {
            uint8_t layer = uint8_t(w[0]);
            if (layer == LayerNone || (layer == LayerGap && !pen.gapOpaque))
                continue;
            if (layer == LayerFill) {
                uint32_t c;
                if (brush.at(x, y, c))
                    d[x] = c;
            } else {
                d[x] = layerColour[layer];
            }
            continue;
        }
        // Layer bytes are 0-3: bit 0 marks fill and gap, bit 1 pen and gap.
        const uint64_t lo = uint64_t(w[0]) | uint64_t(w[1]) << 32;
        const uint64_t hi = uint64_t(w[2]) | uint64_t(w[3]) << 32;
        constexpr uint64_t bit0 = 0x0101010101010101ull;
        int n[4];
        n[LayerGap] = bytesSet(lo & (lo >> 1) & bit0) + bytesSet(hi & (hi >> 1) & bit0);
        n[LayerFill] = bytesSet(lo & bit0) + bytesSet(hi & bit0) - n[LayerGap];
        n[LayerPen] = bytesSet((lo >> 1) & bit0) + bytesSet((hi >> 1) & bit0) - n[LayerGap];
        uint32_t fill = 0;
        if (n[LayerFill] && !brush.at(x, y, fill))
            n[LayerFill] = 0; // a transparent hatch leaves the pixel alone
        if (!pen.gapOpaque)
            n[LayerGap] = 0;
        if (n[LayerFill] + n[LayerPen] + n[LayerGap] == 0)
            continue;
        d[x] = mix(d[x], fill, pen.color, pen.gap, n[LayerFill], n[LayerPen], n[LayerGap]);
    }
}

} // namespace

bool smoothEdgesFor(DeviceContext& dc) {
    if (!g_smooth || dc.state().rop2 != R2_COPYPEN || dc.isMono())
        return false;
    if (dc.kind() == DcKind::Memory) {
        Bitmap* bm = lookupAs<Bitmap>(dc.state().bitmap);
        if (!bm || bm->bitsPixel() < 16)
            return false;
    }
    int tech = GetDeviceCaps(dc.handle(), TECHNOLOGY);
    return tech == DT_RASDISPLAY || tech == DT_RASPRINTER;
}

void paintSmoothCoverage(DeviceContext& dc, const CoverageMask& samples, int scale,
                         const BrushPaint& brush, const PenPaint& pen) {
    static_assert(kSmoothScale == 4, "a pixel's samples of one row are one 32-bit word");
    if (samples.empty() || scale != kSmoothScale)
        return;
    const RECT& sb = samples.box();
    // The pixels the samples fall in (the box is whole pixels wide).
    RECT box{sb.left / 4, sb.top / 4, sb.right / 4, sb.bottom / 4};
    const RectRegion& clip = dc.deviceClip();
    PixelTarget t = dc.beginDraw();
    if (!t.valid())
        return;
    const uint32_t layerColour[4] = {0, 0, pen.color, pen.gapOpaque ? pen.gap : 0};
    // The mask's implicit fill in pixels (only a solid brush leaves one).
    const RECT& fi = samples.implicitFill();
    const RECT fillIn{fi.left / 4, fi.top / 4, fi.right / 4, fi.bottom / 4};
    RECT touched{0, 0, 0, 0};
    for (int i = 0; i < clip.rectCount(); ++i) {
        RECT a = clipPiece(clip.rect(i), box);
        if (a.left >= a.right || a.top >= a.bottom)
            continue;
        UnionRect(&touched, &touched, &a);
        for (int y = a.top; y < a.bottom; ++y) {
            // Only the pixels the four sample rows reached.
            int from = a.right, to = a.left;
            for (int k = 0; k < 4; ++k) {
                auto [e0, e1] = samples.rowExtent(y * 4 + k);
                if (e0 < e1) {
                    from = std::min(from, e0 >> 2);
                    to = std::max(to, (e1 + 3) >> 2);
                }
            }
            from = std::max<int>(from, a.left);
            to = std::min<int>(to, a.right);
            if (from >= to)
                continue;
            // Four sample rows, read as whole words: a pixel's samples of
            // one row are one 32-bit word, a pair's one 64-bit word.
            const uint8_t* r0 = samples.row(y * 4);
            const uint8_t* r1 = samples.row(y * 4 + 1);
            const uint8_t* r2 = samples.row(y * 4 + 2);
            const uint8_t* r3 = samples.row(y * 4 + 3);
            uint32_t* d = t.at(0, y);
            const bool solid = brush.isSolid() && !brush.isNull();
            // Only the blocks of eight pixels that spans reached.
            const uint64_t* reached = samples.blocks(y * 4);
            auto visitReached = [&](int x0, int x1) {
                if (x0 >= x1)
                    return;
                const int bFirst = (x0 - box.left) / 8, bLast = (x1 - 1 - box.left) / 8;
                for (int wi = bFirst >> 6; wi <= bLast >> 6; ++wi) {
                    uint64_t word = reached[wi];
                    if (wi == bFirst >> 6)
                        word &= ~0ull << (bFirst & 63);
                    if (wi == bLast >> 6 && (bLast & 63) != 63)
                        word &= (1ull << ((bLast & 63) + 1)) - 1;
                    while (word) {
                        const int b = wi * 64 + std::countr_zero(word);
                        word &= word - 1;
                        const int xs = std::max(x0, int(box.left) + b * 8);
                        const int xe = std::min(x1, int(box.left) + b * 8 + 8);
                        if (solid && xe - xs == 8 &&
                            wholeFill(r0, r1, r2, r3, size_t(xs - box.left) * 4)) {
                            // Inside a solid fill: the block's 128 samples are all fill.
                            std::fill(d + xs, d + xe, brush.color());
                            continue;
                        }
                        paintPixels(xs, xe, y, r0, r1, r2, r3, size_t(box.left), d, solid, brush,
                                    pen, layerColour);
                    }
                }
            };
            if (y < fillIn.top || y >= fillIn.bottom) {
                visitReached(from, to);
                continue;
            }
            // Inside the implicit fill every block counts: those no span
            // reached are fill through and through.
            const int in0 = std::clamp<int>(fillIn.left, from, to);
            const int in1 = std::clamp<int>(fillIn.right, from, to);
            visitReached(from, in0);
            for (int xs = in0; xs < in1;) {
                const int b = (xs - box.left) / 8;
                const int xe = std::min(in1, int(box.left) + b * 8 + 8);
                if (reached[b >> 6] >> (b & 63) & 1)
                    paintPixels(xs, xe, y, r0, r1, r2, r3, size_t(box.left), d, solid, brush, pen,
                                layerColour, true);
                else
                    std::fill(d + xs, d + xe, brush.color());
                xs = xe;
            }
            visitReached(in1, to);
        }
    }
    dc.endDraw(touched);
}

} // namespace platform::gdi

using namespace platform::gdi;

void PlatSetSmoothEdges(BOOL on) {
    g_smooth = on != FALSE;
}

BOOL PlatSmoothEdges() {
    return g_smooth ? TRUE : FALSE;
}
