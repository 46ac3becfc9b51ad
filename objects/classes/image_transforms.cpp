/*
 * Pixel work on images held whole in memory, each one block of header, colour table and pixel
 * rows. Some transforms change the block in place and return 0, or -1 when refused. Those that
 * change shape or depth, or need the original beside the result, return a new MMAlloc block, or
 * null, and leave the source alone. Rows are taken in stored order, whichever end of the picture
 * comes first. The turn, mirror and row helpers work on bare values and pointers without bounds
 * checks, so their callers must keep indexes and buffers in range.
 */
#include "objects/classes/image_transforms.h"

#include "objects/classes/bitmap_coding.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Top-down bitmaps carry a negative height; the row count is its magnitude.
int areaHeight(const BITMAPINFOHEADER* a) {
    return std::abs(int(a->biHeight));
}

// Maps a setting to an offset, 5 giving 127. Division truncates towards zero, so 1 gives 25 and -1
// gives -25.
int level(int l) {
    return l * 127 / 5;
}

} // namespace

// Below 8 bits the leftmost pixel sits in the highest bits: at 1 bit, x = 10 is bit 5 of byte 1. A
// 24-bit value has its first byte, blue, lowest, the order GRImageSetPixel writes back.
uint32_t GRImageGetPixel(const BYTE* row, int x, int bits) {
    switch (bits) {
    case 1:
        return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4:
        return x & 1 ? row[x >> 1] & 0x0F : row[x >> 1] >> 4;
    case 8:
        return row[x];
    default: {
        const BYTE* p = row + 3 * x;
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    }
    }
}

// Pixels sharing the byte keep their bits. At 1 bit any nonzero v sets the pixel; at 4 bits just
// the low four bits of v count.
void GRImageSetPixel(BYTE* row, int x, int bits, uint32_t v) {
    switch (bits) {
    case 1: {
        BYTE bit = BYTE(0x80 >> (x & 7));
        row[x >> 3] = v ? row[x >> 3] | bit : row[x >> 3] & ~bit;
        break;
    }
    case 4:
        row[x >> 1] = x & 1 ? BYTE((row[x >> 1] & 0xF0) | (v & 0x0F))
                            : BYTE((row[x >> 1] & 0x0F) | (v & 0x0F) << 4);
        break;
    case 8:
        row[x] = BYTE(v);
        break;
    default:
        row[3 * x] = BYTE(v);
        row[3 * x + 1] = BYTE(v >> 8);
        row[3 * x + 2] = BYTE(v >> 16);
    }
}

// The offset uses the header's own biSize, so a block with a header longer than 40 bytes is still
// addressed correctly.
BYTE* GRImageAreaBits(BITMAPINFOHEADER* a) {
    return reinterpret_cast<BYTE*>(a) + a->biSize + GRImageColorTableSize(a);
}

const BYTE* GRImageAreaBits(const BITMAPINFOHEADER* a) {
    return reinterpret_cast<const BYTE*>(a) + a->biSize + GRImageColorTableSize(a);
}

int GRImageAreaRowBytes(const BITMAPINFOHEADER* a) {
    return GRImageRowBytes(int(a->biWidth), a->biBitCount);
}

// The row product is taken in size_t, so a large image does not overflow int.
size_t GRImageAreaSize(const BITMAPINFOHEADER* a) {
    return a->biSize + size_t(GRImageColorTableSize(a)) +
           size_t(GRImageAreaRowBytes(a)) * size_t(areaHeight(a));
}

// The caller owns the block. Its height is positive and its colour table has room for all 2^bits
// entries, though the colours are left for the caller to fill.
BITMAPINFOHEADER* GRImageNewArea(int width, int height, int bits) {
    const int rb = GRImageRowBytes(width, bits);
    if (rb <= 0 || height <= 0)
        return nullptr;
    const size_t size = GR_IMAGE_HEADER_BYTES + 4 * size_t(GRImageColorCount(bits)) +
                        size_t(rb) * size_t(height);
    auto* a = static_cast<BITMAPINFOHEADER*>(MMAlloc(size, 1));
    if (!a)
        return nullptr;
    a->biSize = GR_IMAGE_HEADER_BYTES;
    a->biWidth = width;
    a->biHeight = height;
    a->biPlanes = 1;
    a->biBitCount = WORD(bits);
    a->biSizeImage = DWORD(rb) * DWORD(height);
    a->biClrUsed = DWORD(GRImageColorCount(bits));
    return a;
}

namespace {

// Allocates an area of the same depth and copies the colour table, so pixel indexes can be moved
// over unchanged. Other header fields, such as the resolution, are not carried across.
BITMAPINFOHEADER* sameShape(const BITMAPINFOHEADER* a, int width, int height) {
    BITMAPINFOHEADER* out = GRImageNewArea(width, height, a->biBitCount);
    if (out)
        std::memcpy(reinterpret_cast<BYTE*>(out) + out->biSize,
                    reinterpret_cast<const BYTE*>(a) + a->biSize, GRImageColorTableSize(a));
    return out;
}

} // namespace

// Complements the stored bytes, including any row padding, and leaves the colour table alone. At 8
// bits it is therefore the index that changes: 3 becomes 252.
int GRImageInvert(BITMAPINFOHEADER* a) {
    if (!a)
        return -1;
    BYTE* p = GRImageAreaBits(a);
    const size_t n = size_t(GRImageAreaRowBytes(a)) * areaHeight(a);
    for (size_t i = 0; i < n; ++i)
        p[i] = BYTE(~p[i]);
    return 0;
}

// Swaps whole pixels from both ends inwards, so the three bytes of a 24-bit pixel keep their
// order. Padding after the last pixel stays where it is.
void GRImageMirrorRow(BYTE* row, int width, int bits) {
    if (bits == 8) {
        std::reverse(row, row + width);
        return;
    }
    if (bits == 24) {
        for (int i = 0, j = width - 1; i < j; ++i, --j)
            for (int k = 0; k < 3; ++k)
                std::swap(row[3 * i + k], row[3 * j + k]);
        return;
    }
    for (int i = 0, j = width - 1; i < j; ++i, --j) {
        uint32_t a = GRImageGetPixel(row, i, bits), b = GRImageGetPixel(row, j, bits);
        GRImageSetPixel(row, i, bits, b);
        GRImageSetPixel(row, j, bits, a);
    }
}

int GRImageMirrorRows(BITMAPINFOHEADER* a) {
    if (!a)
        return -1;
    BYTE* p = GRImageAreaBits(a);
    const int rb = GRImageAreaRowBytes(a);
    for (int r = 0; r < areaHeight(a); ++r)
        GRImageMirrorRow(p + size_t(r) * rb, int(a->biWidth), a->biBitCount);
    return 0;
}

// Row r lands in row h - 1 - r. Both areas have the same width and depth, so one row length serves
// for both.
BITMAPINFOHEADER* GRImageFlipRows(const BITMAPINFOHEADER* a) {
    if (!a)
        return nullptr;
    const int h = areaHeight(a);
    BITMAPINFOHEADER* out = sameShape(a, int(a->biWidth), h);
    if (!out)
        return nullptr;
    const int rb = GRImageAreaRowBytes(a);
    for (int r = 0; r < h; ++r)
        std::memcpy(GRImageAreaBits(out) + size_t(h - 1 - r) * rb,
                    GRImageAreaBits(a) + size_t(r) * rb, rb);
    return out;
}

// Transposes: the pixel in column i of row j goes to column j of row i, so in a 3 x 2 image column
// 2 of row 0 becomes column 0 of row 2. This alone is not a rotation; a mirror or flip completes
// it, which is what GRImageNormaliseTurns puts into the mirror bits.
BITMAPINFOHEADER* GRImageTurn(const BITMAPINFOHEADER* a) {
    if (!a)
        return nullptr;
    const int w = int(a->biWidth), h = areaHeight(a), bits = a->biBitCount;
    BITMAPINFOHEADER* out = sameShape(a, h, w);
    if (!out)
        return nullptr;
    const int inRb = GRImageAreaRowBytes(a), outRb = GRImageAreaRowBytes(out);
    const BYTE* in = GRImageAreaBits(a);
    BYTE* o = GRImageAreaBits(out);
    for (int j = 0; j < h; ++j) {
        const BYTE* row = in + size_t(j) * inRb;
        for (int i = 0; i < w; ++i)
            GRImageSetPixel(o + size_t(i) * outRb, j, bits, GRImageGetPixel(row, i, bits));
    }
    return out;
}

// Contrast is a gain around mid-grey, brightness a shift. At contrast 5, c is 127 and g is 510:
// 100 becomes 199 - 127 = 72, while 200 reaches 271 and is clamped to 255. With both settings 0
// the value is unchanged.
BYTE GRImageAdjustValue(int v, int brightness, int contrast) {
    const int a = level(brightness), c = level(contrast);
    const int g = 256 + 2 * c;
    return BYTE(std::clamp(((g * v) >> 8) + 2 * a - c, 0, 255));
}

// The three channels share one table of 256 results. Clamping loses detail and the pixels are
// overwritten, so a second call adds to the first rather than replacing it.
int GRImageAdjustPixels(BITMAPINFOHEADER* a, int brightness, int contrast) {
    if (!a || a->biBitCount != 24)
        return -1;
    BYTE lut[256];
    for (int v = 0; v < 256; ++v)
        lut[v] = GRImageAdjustValue(v, brightness, contrast);
    BYTE* p = GRImageAreaBits(a);
    const size_t n = size_t(GRImageAreaRowBytes(a)) * areaHeight(a);
    for (size_t i = 0; i < n; ++i)
        p[i] = lut[p[i]];
    return 0;
}

// Colours are computed from the saved table, not the current one, so repeated calls do not build
// up; 24-bit images have no such table and change their pixels. `saved` must hold 2^bits entries.
// Without it, or at 1 bit, nothing changes and the result is still 0.
int GRImageAdjustColors(BITMAPINFOHEADER* a, const RGBQUAD* saved, int brightness, int contrast) {
    if (!a)
        return -1;
    if (a->biBitCount == 24)
        return GRImageAdjustPixels(a, brightness, contrast);
    if (a->biBitCount == 1 || !saved)
        return 0;
    auto* table = reinterpret_cast<RGBQUAD*>(reinterpret_cast<BYTE*>(a) + a->biSize);
    for (int i = 0; i < GRImageColorCount(a->biBitCount); ++i)
        table[i] = RGBQUAD{GRImageAdjustValue(saved[i].rgbBlue, brightness, contrast),
                           GRImageAdjustValue(saved[i].rgbGreen, brightness, contrast),
                           GRImageAdjustValue(saved[i].rgbRed, brightness, contrast), 0};
    return 0;
}

int GRImageCopyColors(int dest, int source) {
    GRImageEntry* d = GRImageAt(dest);
    GRImageEntry* s = GRImageAt(source);
    if (!d || !s || !d->header || !s->header)
        return -1;
    // The smaller table sets the length, so different depths neither overrun the destination nor
    // read past the source.
    const int n = std::min(GRImageColorTableSize(d->header), GRImageColorTableSize(s->header));
    std::memcpy(GRImageColors(d), GRImageColors(s), n);
    // Must precede the adjustment below, which reads savedColors. On failure the copied colours
    // stay in the destination.
    if (GRImageSnapshotColors(dest) != 0)
        return -1;
    if ((s->brightness || s->contrast) && s->header->biBitCount != 24)
        GRImageAdjustColors(d->header, d->savedColors, s->brightness, s->contrast);
    return 0;
}

namespace {

// Smooths in place: each inner value becomes (w × centre + its eight
// neighbours) / (w + 8), neighbours above and to the left already smoothed.
void smooth(BYTE* bits, int rowBytes, int height, int first, int last, int step, int w,
            int nibbles) {
    auto get = [&](int r, int x) -> int {
        BYTE* row = bits + size_t(r) * rowBytes;
        return nibbles ? int(GRImageGetPixel(row, x, 4)) : row[x];
    };
    auto set = [&](int r, int x, int v) {
        BYTE* row = bits + size_t(r) * rowBytes;
        if (nibbles)
            GRImageSetPixel(row, x, 4, uint32_t(v));
        else
            row[x] = BYTE(v);
    };
    // The outermost rows and columns are never written, since they lack neighbours; an image under
    // three pixels either way is left as it is. A step of 3 keeps each 24-bit channel with its own
    // kind. With w = 1, a centre of 90 among neighbours of 9 becomes (90 + 72) / 9 = 18.
    for (int r = 1; r < height - 1; ++r)
        for (int x = first; x < last; ++x) {
            int sum = w * get(r, x);
            for (int dr = -1; dr <= 1; ++dr)
                for (int dx = -step; dx <= step; dx += step)
                    if (dr || dx)
                        sum += get(r + dr, x + dx);
            set(r, x, sum / (w + 8));
        }
}

} // namespace

// Negative settings just smooth. Positive ones smooth the copy, then push each value away from the
// smoothed one by the same difference. At 4 and 8 bits the arithmetic is on colour-table indexes.
// A setting of 0, or a 1-bit image, gives a plain copy.
BITMAPINFOHEADER* GRImageSharpen(const BITMAPINFOHEADER* a, int sharpness) {
    if (!a)
        return nullptr;
    const size_t size = GRImageAreaSize(a);
    auto* out = static_cast<BITMAPINFOHEADER*>(MMAlloc(size, 0));
    if (!out)
        return nullptr;
    std::memcpy(out, a, size);
    const int bits = a->biBitCount;
    if (bits == 1 || sharpness == 0)
        return out;
    const int s = level(sharpness), rb = GRImageAreaRowBytes(a), h = areaHeight(a);
    const int w = int(a->biWidth);
    BYTE* p = GRImageAreaBits(out);
    const BYTE* orig = GRImageAreaBits(a);
    if (bits == 4) {
        // A stronger setting gives the centre less weight: 1 and -1 give 119 >> 4 = 7, 5 and -5
        // give 17 >> 4 = 1.
        const int weight = s <= 0 ? (144 + s) >> 4 : (144 - s) >> 4;
        smooth(p, rb, h, 1, w - 1, 1, weight, 1);
        if (s > 0)
            for (int r = 0; r < h; ++r)
                for (int x = 0; x < w; ++x) {
                    BYTE* row = p + size_t(r) * rb;
                    int v = 2 * int(GRImageGetPixel(orig + size_t(r) * rb, x, 4)) -
                            int(GRImageGetPixel(row, x, 4));
                    GRImageSetPixel(row, x, 4, uint32_t(std::clamp(v, 0, 15)));
                }
        return out;
    }
    const int step = bits == 24 ? 3 : 1;
    // The same idea on the raw setting: strength 1 gives weight 5, strength 5 gives weight 1.
    const int weight = sharpness < 0 ? sharpness + 6 : 6 - sharpness;
    const int dataBytes = bits == 24 ? 3 * w : w;
    smooth(p, rb, h, step, dataBytes - step, step, weight, 0);
    // An original of 200 smoothed to 180 becomes 220. Border values were not smoothed, so 2v - v
    // leaves them as they were.
    if (s > 0)
        for (int r = 0; r < h; ++r)
            for (int x = 0; x < dataBytes; ++x) {
                BYTE& b = p[size_t(r) * rb + x];
                b = BYTE(std::clamp(2 * orig[size_t(r) * rb + x] - b, 0, 255));
            }
    return out;
}

// Index bits from the top are three red, three green, two blue, each stretched to 0..255. This
// must match the packing in GRImageTo8Bit.
RGBQUAD GRImagePalette332(int i) {
    return RGBQUAD{BYTE((i & 3) * 255 / 3), BYTE(((i >> 2) & 7) * 255 / 7),
                   BYTE(((i >> 5) & 7) * 255 / 7), 0};
}

BITMAPINFOHEADER* GRImageTo8Bit(const BITMAPINFOHEADER* a) {
    if (!a || a->biBitCount != 24)
        return nullptr;
    const int w = int(a->biWidth), h = areaHeight(a);
    BITMAPINFOHEADER* out = GRImageNewArea(w, h, 8);
    if (!out)
        return nullptr;
    auto* table = reinterpret_cast<RGBQUAD*>(reinterpret_cast<BYTE*>(out) + out->biSize);
    for (int i = 0; i < 256; ++i)
        table[i] = GRImagePalette332(i);
    const int inRb = GRImageAreaRowBytes(a), outRb = GRImageAreaRowBytes(out);
    for (int r = 0; r < h; ++r) {
        const BYTE* in = GRImageAreaBits(a) + size_t(r) * inRb;
        BYTE* o = GRImageAreaBits(out) + size_t(r) * outRb;
        for (int x = 0; x < w; ++x) {
            const BYTE b = in[3 * x], g = in[3 * x + 1], rr = in[3 * x + 2];
            // Keeps the top bits of each channel without dithering. Red 200, green 100, blue 50
            // give 192 + 12 + 0 = 204, which the table shows as 218, 109, 0.
            o[x] = BYTE((rr & 0xE0) | ((g >> 3) & 0x1C) | (b >> 6));
        }
    }
    return out;
}

// Folds turns into mirror bits: a half turn becomes both mirrors and no turn, while an odd turn
// keeps its count and toggles one bit to go with a transpose. Calling it again on an odd turn
// undoes the toggle, so it must run once per value.
void GRImageNormaliseTurns(int16_t* q, uint32_t* m) {
    switch (*q & 3) {
    case 1:
        *m ^= 2;
        break;
    case 2:
        *m ^= 3;
        *q = 0;
        break;
    case 3:
        *m ^= 1;
        break;
    default:
        break;
    }
}

// Unlike GRImageNormaliseTurns, this ties the odd turn to the mirror bits: afterwards it is 3
// exactly when bit 1 is set. A turn of 1 with bits 1 ends as 3 with bits 3.
void GRImageNormaliseBandTurns(int16_t* q, uint32_t* m) {
    switch (*q & 3) {
    case 1:
        *m ^= 2;
        if (*m & 1)
            *q = 3;
        break;
    case 2:
        *m ^= 3;
        *q = 0;
        break;
    case 3:
        *m ^= 1;
        if (!(*m & 1)) {
            *q = 1;
            *m ^= 2;
        }
        break;
    default:
        break;
    }
}

// Returns the bytes copied, without row padding. A partly used last byte is copied whole: 10
// pixels take 2 bytes.
int GRImageCopyRow1(const BYTE* s, BYTE* d, int n) {
    const int bytes = (n + 7) / 8;
    std::memcpy(d, s, bytes);
    return bytes;
}
int GRImageCopyRow4(const BYTE* s, BYTE* d, int n) {
    const int bytes = (n + 1) / 2;
    std::memcpy(d, s, bytes);
    return bytes;
}
int GRImageCopyRow8(const BYTE* s, BYTE* d, int n) {
    std::memcpy(d, s, n);
    return n;
}
int GRImageCopyRow24(const BYTE* s, BYTE* d, int n) {
    std::memcpy(d, s, 3 * size_t(n));
    return 3 * n;
}

// Copies the full stored row with its padding, so the buffer needs GRImageAreaRowBytes bytes, not
// just the pixel data.
void GRImageGetRow(const BITMAPINFOHEADER* a, BYTE* buffer, int row) {
    const int rb = GRImageAreaRowBytes(a);
    std::memcpy(buffer, GRImageAreaBits(a) + size_t(row) * rb, rb);
}

void GRImagePutRow(BITMAPINFOHEADER* a, const BYTE* buffer, int row) {
    const int rb = GRImageAreaRowBytes(a);
    std::memcpy(GRImageAreaBits(a) + size_t(row) * rb, buffer, rb);
}

// Here the step has 8 fraction bits, not the 16 of the samplers below: 512 takes every second
// pixel. The 64-bit product keeps long rows from overflowing.
void GRImageScaleRow1(const BYTE* s, BYTE* d, int step, int n) {
    std::memset(d, 0, size_t((n + 7) / 8));
    for (int k = 0; k < n; ++k) {
        const int x = int((int64_t(k) * step) >> 8);
        if ((s[x >> 3] >> (7 - (x & 7))) & 1)
            d[k >> 3] |= BYTE(1 << (7 - (k & 7)));
    }
}

// The output is cleared first because the loop just sets bits, so s and d must not be the same
// row. The 64-bit position keeps counting past source pixel 65535, where 32 bits would wrap. A
// step of 0x8000 doubles the row: pixels 0, 0, 1, 1.
void GRBmpSample1(const BYTE* s, BYTE* d, uint32_t step, int n) {
    std::memset(d, 0, size_t((n + 7) / 8));
    uint64_t acc = 0;
    for (int k = 0; k < n; ++k, acc += step) {
        const size_t x = size_t(acc >> 16);
        if ((s[x >> 3] >> (7 - (x & 7))) & 1)
            d[k >> 3] |= BYTE(1 << (7 - (k & 7)));
    }
}

void GRBmpSample4(const BYTE* s, BYTE* d, uint32_t step, int n) {
    uint64_t acc = 0;
    for (int k = 0; k < n; ++k, acc += step) {
        const size_t x = size_t(acc >> 16);
        const BYTE v = x & 1 ? s[x >> 1] & 0x0F : s[x >> 1] >> 4;
        // An even pixel writes the whole byte and zeroes the low half, so the output needs no
        // clearing and an odd count ends with a zero nibble.
        d[k >> 1] = k & 1 ? BYTE((d[k >> 1] & 0xF0) | v) : BYTE(v << 4);
    }
}

void GRBmpSample8(const BYTE* s, BYTE* d, uint32_t step, int n) {
    uint64_t acc = 0;
    for (int k = 0; k < n; ++k, acc += step)
        d[k] = s[acc >> 16];
}

// The source must reach pixel ((n - 1) * step) >> 16, and the output needs 3n bytes; no padding is
// written.
void GRBmpSample24(const BYTE* s, BYTE* d, uint32_t step, int n) {
    uint64_t acc = 0;
    for (int k = 0; k < n; ++k, acc += step) {
        const BYTE* p = s + 3 * (acc >> 16);
        d[0] = p[0];
        d[1] = p[1];
        d[2] = p[2];
        d += 3;
    }
}
