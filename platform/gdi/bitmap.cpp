// Bitmaps, DIB decoding and encoding, and the bitmap calls.
//
// DIB layout: a BITMAPINFOHEADER (or the 12-byte core header), for
// BI_BITFIELDS with a 40-byte header three DWORD masks, then the colour
// table (RGBQUADs, or WORD palette indexes with DIB_PAL_COLORS), then rows
// padded to 4 bytes, bottom row first unless biHeight is negative. RLE8 and
// RLE4 streams are byte pairs: (n, c) a run of n pixels; (0, 0) end of row;
// (0, 1) end of bitmap; (0, 2, dx, dy) a jump; (0, n) n literal pixels
// padded to a 16-bit boundary.
#include "platform/gdi/bitmap.h"

#include "platform/gdi/device_context.h"
#include "platform/gdi/palette.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

#if __has_include("platform/win32/resources.h")
#include "platform/win32/resources.h"
#endif

namespace platform::gdi {

namespace {

// Converts device-independent bits to top-down 0x00RRGGBB pixels and back, and builds the bitmap
// calls on that pair. parseDibHeader checks a caller's header and fills a DibFormat, which then
// steers decodeDib and encodeDib. A Bitmap keeps one 32-bit word per pixel, even when monochrome.
// A DIB section also owns bits that the program can touch directly, so pull brings those into the
// pixel store before it is read and push writes the store back after a change. The limit here caps
// a bitmap at 2^28 pixels, 1 GiB of store, and is tested in 64 bits so that width times height
// cannot overflow.
constexpr int64_t kMaxPixels = int64_t(1) << 28;

// Assembles the value byte by byte, so the address needs no alignment. The top byte is widened to
// unsigned first, because shifting a promoted int by 24 could run into the sign bit.
uint32_t readLE32(const BYTE* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}
uint16_t readLE16(const BYTE* p) {
    return uint16_t(p[0] | p[1] << 8);
}

// Scales the masked field to 0..255, rounding down. With mask 0x7C00 the shift is 10 and the
// maximum 31, so a field of 16 gives 16 * 255 / 31 = 131 and a field of 31 gives 255. An empty
// mask yields 0, which also avoids dividing by a zero maximum.
uint32_t channel(uint32_t v, uint32_t mask) {
    if (!mask)
        return 0;
    int shift = std::countr_zero(mask);
    uint32_t max = mask >> shift;
    return ((v & mask) >> shift) * 255u / max;
}

// Inverse of channel, but rounding to nearest so that a decoded value packs back to the field it
// came from. With a 5-bit mask, 131 gives (131 * 31 + 127) / 255 = 16; plain truncation would give
// 15, and repeated pull and push would darken the image.
uint32_t packChannel(uint32_t c8, uint32_t mask) {
    if (!mask)
        return 0;
    int shift = std::countr_zero(mask);
    uint32_t max = mask >> shift;
    return ((c8 * max + 127) / 255) << shift;
}

} // namespace

// Validates the header against the bytes available and fills out with size, depth, masks, colours
// and the offset of the bits. It returns false without setting an error code, which is left to the
// callers. out may already be partly filled when it fails, so its contents count only after true.
bool parseDibHeader(const BITMAPINFO* info, UINT usage, const Palette* palette, DibFormat& out,
                    size_t available) {
    // Four bytes are needed before the header's own size field can be read; the next test then
    // covers the rest of the header.
    if (!info || available < 4)
        return false;
    const BYTE* h = reinterpret_cast<const BYTE*>(info);
    DWORD size = readLE32(h);
    if (available < size)
        return false;
    int width, height, bitCount;
    DWORD compression = BI_RGB, clrUsed = 0;
    size_t tableEntry = usage == DIB_PAL_COLORS ? 2 : 4;
    if (size == sizeof(BITMAPCOREHEADER)) {
        width = readLE16(h + 4);
        // The core header's height is read as signed, so a negative value selects top-down rows
        // here too, while its width stays unsigned.
        height = int16_t(readLE16(h + 6));
        bitCount = readLE16(h + 10);
        if (usage != DIB_PAL_COLORS)
            tableEntry = 3;
    } else if (size >= sizeof(BITMAPINFOHEADER) && size <= 1024) {
        width = int32_t(readLE32(h + 4));
        height = int32_t(readLE32(h + 8));
        bitCount = readLE16(h + 14);
        compression = readLE32(h + 16);
        clrUsed = readLE32(h + 32);
    } else {
        return false;
    }
    // INT32_MIN has no positive counterpart in an int, so it has to go before the height is
    // negated below.
    if (width <= 0 || height == 0 || height == INT32_MIN)
        return false;
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 &&
        bitCount != 32)
        return false;
    out = DibFormat{};
    out.width = width;
    out.topDown = height < 0;
    out.height = height < 0 ? -height : height;
    if (int64_t(out.width) * out.height > kMaxPixels)
        return false;
    out.bitCount = bitCount;
    out.compression = compression;
    switch (compression) {
    case BI_RGB:
        break;
    case BI_RLE8:
        // Run-length streams start at the bottom row, and decodeRle relies on that, so a top-down
        // header is refused.
        if (bitCount != 8 || out.topDown)
            return false;
        break;
    case BI_RLE4:
        if (bitCount != 4 || out.topDown)
            return false;
        break;
    case BI_BITFIELDS:
        if (bitCount != 16 && bitCount != 32)
            return false;
        break;
    default:
        return false;
    }
    size_t offset = size;
    if (compression == BI_BITFIELDS) {
        // The masks follow a 40-byte header and lie inside any larger one:
        // a header between the two sizes holds part of them.
        if (available < 52 || (size != sizeof(BITMAPINFOHEADER) && size < 52))
            return false;
        const BYTE* m = h + 40;
        out.masks[0] = readLE32(m);
        out.masks[1] = readLE32(m + 4);
        out.masks[2] = readLE32(m + 8);
        // With a 40-byte header the three masks sit between header and colour table, which moves
        // the table to offset 52. In a header of 52 bytes or more they are already counted in its
        // size.
        if (size == sizeof(BITMAPINFOHEADER))
            offset += 12;
    } else if (bitCount == 16) {
        out.masks[0] = 0x7C00;
        out.masks[1] = 0x03E0;
        out.masks[2] = 0x001F;
    } else if (bitCount == 32 || bitCount == 24) {
        out.masks[0] = 0xFF0000;
        out.masks[1] = 0x00FF00;
        out.masks[2] = 0x0000FF;
    }
    // A zero clrUsed means a full table: 16 entries at 4 bits. Larger counts are capped, so 300 at
    // 8 bits becomes 256, and no pixel index could reach further. Above 8 bits the count matters
    // just for finding where the pixels begin.
    size_t entries = 0;
    if (bitCount <= 8)
        entries =
            clrUsed ? std::min<size_t>(clrUsed, size_t(1) << bitCount) : size_t(1) << bitCount;
    else if (clrUsed <= 256)
        entries = clrUsed; // an optional optimisation table: skipped, not used
    const BYTE* table = h + offset;
    // Clamping offset to available keeps the unsigned subtraction from wrapping to a huge number,
    // which would let a truncated table pass.
    if (available - std::min(available, offset) < entries * tableEntry)
        return false;
    if (bitCount <= 8) {
        out.colors.resize(entries);
        for (size_t i = 0; i < entries; ++i) {
            const BYTE* e = table + i * tableEntry;
            if (usage == DIB_PAL_COLORS) {
                uint16_t idx = readLE16(e);
                uint32_t c = 0;
                // Indexes past the end of the selected palette, or used with no palette at all,
                // fall back to the default palette, and past that to black.
                if (palette && idx < palette->m_entries.size()) {
                    const PALETTEENTRY& pe = palette->m_entries[idx];
                    c = uint32_t(pe.peRed) << 16 | uint32_t(pe.peGreen) << 8 | pe.peBlue;
                } else if (idx < defaultPaletteEntries().size()) {
                    const PALETTEENTRY& pe = defaultPaletteEntries()[idx];
                    c = uint32_t(pe.peRed) << 16 | uint32_t(pe.peGreen) << 8 | pe.peBlue;
                }
                out.colors[i] = c;
            } else {
                // Table entries are stored blue, green, red. Just three bytes are read, so the
                // same line serves the 3-byte core entries and the 4-byte RGBQUADs.
                out.colors[i] = uint32_t(e[2]) << 16 | uint32_t(e[1]) << 8 | e[0];
            }
        }
    }
    // Doubles as the offset of the pixels in a packed DIB: a 40-byte header with 256 RGBQUADs
    // gives 40 + 1024 = 1064. LoadBitmapA finds its bits this way.
    out.headerSize = offset + entries * tableEntry;
    return true;
}

namespace {

// A table may be shorter than the depth allows, so a pixel can name an entry that is not there; it
// decodes as black.
uint32_t lookupColor(const DibFormat& fmt, uint32_t idx) {
    return idx < fmt.colors.size() ? fmt.colors[idx] : 0;
}

// RLE streams: pixels skipped by jumps and early row ends keep colour 0.
void decodeRle(const DibFormat& fmt, const BYTE* p, size_t size, std::vector<uint32_t>& out) {
    bool four = fmt.compression == BI_RLE4;
    int x = 0, y = fmt.height - 1; // bottom row first
    size_t i = 0;
    auto put = [&](uint32_t idx) {
        // Pixels beyond the right edge are dropped and do not wrap to the next row; a new row
        // begins with an end-of-row pair or a jump.
        if (x < fmt.width && y >= 0)
            out[size_t(y) * fmt.width + x] = lookupColor(fmt, idx);
        x = std::min(x + 1, fmt.width); // stays bounded however long the runs
    };
    while (i + 1 < size && y >= 0) {
        BYTE n = p[i], c = p[i + 1];
        i += 2;
        if (n > 0) {
            for (int k = 0; k < n; ++k)
                put(four ? ((k & 1) ? (c & 0x0F) : (c >> 4)) : c);
            continue;
        }
        if (c == 0) {
            x = 0;
            --y;
        } else if (c == 1) {
            return;
        } else if (c == 2) {
            if (i + 1 >= size)
                return;
            x = std::min(x + p[i], fmt.width);
            // A jump moves up the image, towards smaller y. It may pass the top row, in which case
            // the loop condition ends decoding.
            y -= p[i + 1];
            i += 2;
        } else {
            size_t bytes = four ? (size_t(c) + 1) / 2 : c;
            if (i + bytes > size)
                return;
            for (int k = 0; k < c; ++k)
                put(four ? ((k & 1) ? (p[i + k / 2] & 0x0F) : (p[i + k / 2] >> 4)) : p[i + k]);
            // Literal data is padded to an even length: three RLE8 pixels take 3 bytes and advance
            // by 4, while three RLE4 pixels take 2 bytes and advance by 2. Without the rounding
            // the next pair would be read one byte off.
            i += (bytes + 1) & ~size_t(1);
        }
    }
}

} // namespace

// Writes rows top-down whatever their order in memory, so callers index the result as y * width +
// x. fmt must have passed parseDibHeader or been filled with equal care, since sizes and depth are
// not tested again.
bool decodeDib(const DibFormat& fmt, const void* bits, size_t size, std::vector<uint32_t>& out) {
    if (!bits)
        return false;
    out.assign(size_t(fmt.width) * fmt.height, 0);
    const BYTE* src = static_cast<const BYTE*>(bits);
    if (fmt.compression == BI_RLE8 || fmt.compression == BI_RLE4) {
        decodeRle(fmt, src, size, out);
        return true;
    }
    size_t stride = fmt.stride();
    // Uncompressed rows have a known total size, so short input fails as a whole, before any row
    // is read. A compressed stream is bounded inside decodeRle instead.
    if (size < fmt.imageSize())
        return false;
    for (int r = 0; r < fmt.height; ++r) {
        const BYTE* row = src + size_t(r) * stride;
        int y = fmt.topDown ? r : fmt.height - 1 - r;
        uint32_t* dst = &out[size_t(y) * fmt.width];
        switch (fmt.bitCount) {
        case 1:
            for (int x = 0; x < fmt.width; ++x)
                dst[x] = lookupColor(fmt, (row[x >> 3] >> (7 - (x & 7))) & 1);
            break;
        case 4:
            for (int x = 0; x < fmt.width; ++x)
                dst[x] = lookupColor(fmt, (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4));
            break;
        case 8:
            for (int x = 0; x < fmt.width; ++x)
                dst[x] = lookupColor(fmt, row[x]);
            break;
        case 16:
            for (int x = 0; x < fmt.width; ++x) {
                uint32_t v = readLE16(row + 2 * x);
                dst[x] = channel(v, fmt.masks[0]) << 16 | channel(v, fmt.masks[1]) << 8 |
                         channel(v, fmt.masks[2]);
            }
            break;
        case 24:
            for (int x = 0; x < fmt.width; ++x) {
                const BYTE* px = row + 3 * x;
                dst[x] = uint32_t(px[2]) << 16 | uint32_t(px[1]) << 8 | px[0];
            }
            break;
        case 32:
            // Plain 32-bit pixels already have the target layout, so dropping the unused top byte
            // is enough and the divisions in channel are avoided.
            if (fmt.compression == BI_RGB) {
                for (int x = 0; x < fmt.width; ++x)
                    dst[x] = readLE32(row + 4 * x) & 0xFFFFFF;
            } else {
                for (int x = 0; x < fmt.width; ++x) {
                    uint32_t v = readLE32(row + 4 * x);
                    dst[x] = channel(v, fmt.masks[0]) << 16 | channel(v, fmt.masks[1]) << 8 |
                             channel(v, fmt.masks[2]);
                }
            }
            break;
        }
    }
    return true;
}

// Writes fmt.imageSize() bytes to bits, taking pixels as top-down rows that lie stridePixels
// apart. Rows are laid out by bit depth and compression is not consulted, so run-length formats
// must be kept out beforehand, as GetDIBits and CreateDIBSection do.
void encodeDib(const DibFormat& fmt, const uint32_t* pixels, int stridePixels, void* bits) {
    BYTE* out = static_cast<BYTE*>(bits);
    size_t stride = fmt.stride();
    // Nearest-index cache for palette depths: pages repeat few colours.
    uint32_t cacheKey[256];
    uint32_t cacheVal[256];
    // Keys are 24-bit colours, so all ones can never match one and marks a free slot. cacheVal
    // needs no initial values because it is read only after its key has been set.
    std::fill(std::begin(cacheKey), std::end(cacheKey), 0xFFFFFFFFu);
    auto indexOf = [&](uint32_t rgb) {
        rgb &= 0xFFFFFF;
        // The top 8 bits of the product pick one of 256 slots. Two colours sharing a slot just
        // evict each other, which costs a new search but never gives a wrong index.
        uint32_t h = (rgb * 2654435761u) >> 24;
        if (cacheKey[h] != rgb) {
            cacheKey[h] = rgb;
            cacheVal[h] = nearestColorIndex(fmt.colors, rgb);
        }
        return cacheVal[h];
    };
    for (int r = 0; r < fmt.height; ++r) {
        BYTE* row = out + size_t(r) * stride;
        // The 1-bit and 4-bit cases OR their pixels in, so the row must start at zero; this also
        // clears the padding at its end.
        std::memset(row, 0, stride);
        int y = fmt.topDown ? r : fmt.height - 1 - r;
        const uint32_t* src = pixels + ptrdiff_t(y) * stridePixels;
        for (int x = 0; x < fmt.width; ++x) {
            uint32_t px = src[x] & 0xFFFFFF;
            switch (fmt.bitCount) {
            case 1:
                if (indexOf(px) & 1)
                    row[x >> 3] |= BYTE(0x80 >> (x & 7));
                break;
            case 4:
                row[x >> 1] |= BYTE((indexOf(px) & 0x0F) << ((x & 1) ? 0 : 4));
                break;
            case 8:
                row[x] = BYTE(indexOf(px));
                break;
            case 16:
            case 32: {
                uint32_t v = packChannel(px >> 16 & 0xFF, fmt.masks[0]) |
                             packChannel(px >> 8 & 0xFF, fmt.masks[1]) |
                             packChannel(px & 0xFF, fmt.masks[2]);
                if (fmt.bitCount == 16) {
                    row[2 * x] = BYTE(v);
                    row[2 * x + 1] = BYTE(v >> 8);
                } else {
                    std::memcpy(row + 4 * x, &v, 4);
                }
                break;
            }
            case 24:
                row[3 * x] = BYTE(px);
                row[3 * x + 1] = BYTE(px >> 8);
                row[3 * x + 2] = BYTE(px >> 16);
                break;
            }
        }
    }
}

Bitmap::Bitmap(int width, int height, bool mono)
    : GdiObject(Kind), m_width(width), m_height(height), m_mono(mono) {
    // The byte count is rounded up to whole 4096-byte blocks, since aligned_alloc wants a multiple
    // of the alignment: 10 x 10 pixels need 400 bytes and get 4096. The minimum of 1 gives an
    // empty bitmap a block too. Clearing makes a new bitmap black.
    m_storeSize = size_t(width) * size_t(height);
    size_t bytes = (std::max<size_t>(m_storeSize * 4, 1) + 4095) & ~size_t(4095);
    m_store.reset(static_cast<uint32_t*>(std::aligned_alloc(4096, bytes)));
    if (!m_store)
        throw std::bad_alloc();
    std::memset(m_store.get(), 0, bytes);
    m_pixels = m_store.get();
    m_stride = width;
}

void Bitmap::AlignedFree::operator()(uint32_t* p) const {
    // Memory from std::aligned_alloc has to go back through std::free; delete would not match it.
    std::free(p);
}

Bitmap::~Bitmap() {
    // The section's bits come from ::operator new, so they are released the same way. The pointer
    // handed out by CreateDIBSection dies with the bitmap.
    if (m_dib)
        ::operator delete(m_dibBits);
}

// Gives the bitmap bits of its own in the layout of fmt, whose width and height must equal those
// it was constructed with. For most formats the pixel store stays beside them and pull and push
// translate between the two.
void Bitmap::makeDibSection(const DibFormat& fmt) {
    m_dib = true;
    m_dibFormat = fmt;
    m_dibBits = ::operator new(std::max<size_t>(fmt.imageSize(), 4));
    std::memset(m_dibBits, 0, fmt.imageSize());
    m_mono = false;
    if (fmt.bitCount == 32 && fmt.compression == BI_RGB) {
        // Drawn in place: the caller's bits are the pixel store.
        m_store.reset();
        m_storeSize = 0;
        auto* base = static_cast<uint32_t*>(m_dibBits);
        // In a bottom-up section the top row lies last in memory, so m_pixels points there and the
        // stride is negative. With width 4 and height 3, row 0 is at base + 8 and row 2 at base +
        // 0.
        m_stride = fmt.topDown ? m_width : -m_width;
        m_pixels = fmt.topDown ? base : base + ptrdiff_t(m_height - 1) * m_width;
    }
}

// Refreshes the store from section bits the program may have written. It does nothing for ordinary
// bitmaps, or for sections drawn in place, which have no store. Reading pixels without it could
// return stale ones.
void Bitmap::pull() {
    if (!m_dib || !m_store)
        return;
    std::vector<uint32_t> px;
    if (decodeDib(m_dibFormat, m_dibBits, m_dibFormat.imageSize(), px) && px.size() == m_storeSize)
        std::memcpy(m_store.get(), px.data(), px.size() * 4);
}

// Rewrites the entire section from the store. At palette depths each pixel becomes the nearest
// table entry, so a later pull may return a slightly different colour than was drawn.
void Bitmap::push() {
    if (!m_dib || !m_store)
        return;
    encodeDib(m_dibFormat, m_store.get(), m_width, m_dibBits);
}

// Returns the bytes written, or those needed when out is null. A DIB section answers with the
// larger DIBSECTION if there is room for it, and with the plain BITMAP if size covers just that.
// Smaller buffers get 0 and stay untouched.
int Bitmap::describe(int size, void* out) const {
    BITMAP bm{};
    bm.bmType = 0;
    bm.bmWidth = m_width;
    bm.bmHeight = m_height;
    bm.bmPlanes = 1;
    bm.bmBitsPixel = WORD(bitsPixel());
    // Section rows are padded to 4 bytes, other rows to 2. A monochrome bitmap 10 pixels wide
    // reports (10 + 15) / 16 * 2 = 2 bytes.
    bm.bmWidthBytes =
        m_dib ? LONG(m_dibFormat.stride()) : LONG(((m_width * bm.bmBitsPixel + 15) / 16) * 2);
    bm.bmBits = m_dib ? m_dibBits : nullptr;
    if (m_dib && (!out || size >= int(sizeof(DIBSECTION)))) {
        if (!out)
            return int(sizeof(DIBSECTION));
        DIBSECTION ds{};
        ds.dsBm = bm;
        ds.dsBmih.biSize = sizeof(BITMAPINFOHEADER);
        ds.dsBmih.biWidth = m_width;
        ds.dsBmih.biHeight = m_dibFormat.topDown ? -m_height : m_height;
        ds.dsBmih.biPlanes = 1;
        ds.dsBmih.biBitCount = WORD(m_dibFormat.bitCount);
        ds.dsBmih.biCompression = m_dibFormat.compression;
        ds.dsBmih.biSizeImage = DWORD(m_dibFormat.imageSize());
        ds.dsBmih.biClrUsed = DWORD(m_dibFormat.colors.size());
        std::copy(std::begin(m_dibFormat.masks), std::end(m_dibFormat.masks), ds.dsBitfields);
        std::memcpy(out, &ds, sizeof ds);
        return int(sizeof ds);
    }
    if (!out)
        return int(sizeof(BITMAP));
    if (size < int(sizeof(BITMAP)))
        return 0;
    std::memcpy(out, &bm, sizeof bm);
    return int(sizeof bm);
}

} // namespace platform::gdi

using namespace platform::gdi;

namespace {

Bitmap* bitmapOf(HBITMAP h) {
    Bitmap* b = lookupAs<Bitmap>(h);
    if (!b)
        SetLastError(ERROR_INVALID_HANDLE);
    return b;
}

// Common entry for the creating calls. For a zero size the handle is the shared stock bitmap, not
// a new one, so callers must compare with stockBitmap() before they write pixels.
HBITMAP newBitmap(int width, int height, bool mono) {
    if (width < 0 || height < 0 || int64_t(width) * height > kMaxPixels) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Win32 answers a zero size with the stock 1x1 bitmap.
    if (width == 0 || height == 0)
        return stockBitmap();
    return static_cast<HBITMAP>(addObject(std::make_unique<Bitmap>(width, height, mono)));
}

// Null when the DC is unknown or has no palette; parseDibHeader then resolves palette indexes
// through the default one.
const Palette* dcPalette(HDC hdc) {
    DeviceContext* dc = DeviceContext::fromHandle(hdc);
    return dc ? lookupAs<Palette>(dc->state().palette) : nullptr;
}

// Device-dependent bits: monochrome rows of 1 bit padded to 16 bits, colour
// rows of 32-bit pixels (the display's format).
size_t ddbStride(const Bitmap& bm) {
    return bm.mono() ? size_t((bm.width() + 15) / 16) * 2 : size_t(bm.width()) * 4;
}

} // namespace

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
    if (planes != 1 || (bitsPerPixel != 1 && bitsPerPixel != 4 && bitsPerPixel != 8 &&
                        bitsPerPixel != 16 && bitsPerPixel != 24 && bitsPerPixel != 32)) {
        if (planes * bitsPerPixel != 1 && planes * bitsPerPixel != 32) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
    }
    bool mono = planes * bitsPerPixel == 1;
    HBITMAP h = newBitmap(width, height, mono);
    // Initial bits are not copied into the stock bitmap, because it is shared by whoever asked for
    // a zero size.
    if (h && bits && h != stockBitmap()) {
        Bitmap* bm = lookupAs<Bitmap>(h);
        if (mono || bitsPerPixel == 32) {
            SetBitmapBits(h, DWORD(ddbStride(*bm) * height), bits);
        } else {
            // Other depths arrive in the DIB layout of that depth (top-down,
            // rows padded to 16 bits).
            DibFormat fmt;
            fmt.width = width;
            fmt.height = height;
            fmt.topDown = true;
            fmt.bitCount = int(bitsPerPixel);
            if (bitsPerPixel <= 8)
                fmt.colors = bitsPerPixel == 4 ? vgaColors() : halftoneColors();
            fmt.masks[0] = bitsPerPixel == 16 ? 0x7C00 : 0xFF0000;
            fmt.masks[1] = bitsPerPixel == 16 ? 0x03E0 : 0xFF00;
            fmt.masks[2] = bitsPerPixel == 16 ? 0x001F : 0xFF;
            std::vector<uint32_t> px;
            if (decodeDib(fmt, bits, fmt.imageSize(), px))
                std::memcpy(bm->pixels(), px.data(), px.size() * 4);
        }
    }
    return h;
}

HBITMAP CreateBitmapIndirect(const BITMAP* bitmap) {
    if (!bitmap) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return CreateBitmap(bitmap->bmWidth, bitmap->bmHeight, bitmap->bmPlanes, bitmap->bmBitsPixel,
                        bitmap->bmBits);
}

HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height) {
    DeviceContext* dc = DeviceContext::fromHandle(hdc);
    if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return newBitmap(width, height, dc->isMono());
}

LONG GetBitmapBits(HBITMAP bitmap, LONG size, LPVOID bits) {
    Bitmap* bm = bitmapOf(bitmap);
    if (!bm || size < 0)
        return 0;
    bm->pull();
    size_t stride = ddbStride(*bm);
    if (!bits)
        return LONG(stride * bm->height());
    BYTE* out = static_cast<BYTE*>(bits);
    // Rows are copied whole. A monochrome bitmap 20 pixels wide has 4-byte rows, so a buffer of 30
    // bytes receives 7 rows and the result is 28.
    int rows = int(std::min<size_t>(size_t(size) / stride, size_t(bm->height())));
    for (int y = 0; y < rows; ++y) {
        BYTE* row = out + size_t(y) * stride;
        const uint32_t* src = bm->row(y);
        if (bm->mono()) {
            std::memset(row, 0, stride);
            for (int x = 0; x < bm->width(); ++x)
                if (src[x])
                    row[x >> 3] |= BYTE(0x80 >> (x & 7));
        } else {
            for (int x = 0; x < bm->width(); ++x) {
                uint32_t v = src[x] & 0xFFFFFF;
                std::memcpy(row + 4 * x, &v, 4);
            }
        }
    }
    return LONG(size_t(rows) * stride);
}

LONG SetBitmapBits(HBITMAP bitmap, DWORD size, const void* bits) {
    Bitmap* bm = bitmapOf(bitmap);
    if (!bm || !bits || bm->isStock())
        return 0;
    size_t stride = ddbStride(*bm);
    const BYTE* in = static_cast<const BYTE*>(bits);
    int rows = int(std::min<size_t>(size / stride, size_t(bm->height())));
    for (int y = 0; y < rows; ++y) {
        const BYTE* row = in + size_t(y) * stride;
        uint32_t* dst = bm->row(y);
        for (int x = 0; x < bm->width(); ++x) {
            if (bm->mono()) {
                dst[x] = (row[x >> 3] & (0x80 >> (x & 7))) ? 0xFFFFFF : 0;
            } else {
                uint32_t v;
                std::memcpy(&v, row + 4 * x, 4);
                dst[x] = v & 0xFFFFFF;
            }
        }
    }
    // In a DIB section the new pixels would otherwise stay in the store, unseen through the
    // program's own pointer.
    bm->push();
    return LONG(size_t(rows) * stride);
}

// Decodes the band of scan lines that bits holds, then copies it in with the DIB's top row on the
// bitmap's top row. Parts outside the bitmap are clipped, yet the result still counts all lines of
// the band.
int SetDIBits(HDC hdc, HBITMAP bitmap, UINT start, UINT lines, const void* bits,
              const BITMAPINFO* info, UINT usage) {
    Bitmap* bm = bitmapOf(bitmap);
    DibFormat fmt;
    if (!bm || !bits || bm->isStock() || !parseDibHeader(info, usage, dcPalette(hdc), fmt)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    bool rle = fmt.compression == BI_RLE8 || fmt.compression == BI_RLE4;
    if (rle) {
        // A compressed stream cannot be entered at an arbitrary row, so the caller's band is
        // replaced by the whole image.
        start = 0;
        lines = UINT(fmt.height);
    }
    if (start >= UINT(fmt.height))
        return 0;
    lines = std::min<UINT>(lines, UINT(fmt.height) - start);
    DibFormat part = fmt;
    // With the height cut to the band, decodeDib expects and reads just those rows; fmt keeps the
    // full height for placing them.
    part.height = int(lines);
    std::vector<uint32_t> px;
    size_t avail = rle ? info->bmiHeader.biSizeImage : part.imageSize();
    if (rle && avail == 0) {
        // A compressed stream's length is only known from the header.
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (!decodeDib(part, bits, avail, px))
        return 0;
    // The band may replace just some of the pixels while push rewrites all of them, so the rest
    // must be current first.
    bm->pull();
    // Row j of the part (top-down) is scan line start + j counted from the
    // top for top-down bits, from the bottom otherwise.
    for (int j = 0; j < part.height; ++j) {
        int scan = int(start) + (fmt.topDown ? j : part.height - 1 - j);
        int y = fmt.topDown ? scan : fmt.height - 1 - scan;
        if (y < 0 || y >= bm->height())
            continue;
        int w = std::min(fmt.width, bm->width());
        uint32_t* dst = bm->row(y);
        const uint32_t* src = &px[size_t(j) * fmt.width];
        for (int x = 0; x < w; ++x) {
            uint32_t c = src[x];
            if (bm->mono()) {
                // Monochrome targets keep the DIB's own 1-bit meaning where
                // it has two colours; otherwise the nearest of black/white.
                int lum = int((c >> 16 & 0xFF) * 30 + (c >> 8 & 0xFF) * 59 + (c & 0xFF) * 11);
                // The weights add up to 100, so the threshold is a brightness of 128 out of 255.
                // Grey 128 gives 12800 and turns white, 127 turns black; pure green (15045)
                // becomes white and pure red (7650) black.
                c = lum >= 12800 ? 0xFFFFFF : 0;
            }
            dst[x] = c;
        }
    }
    bm->push();
    return int(lines);
}

// Works in stages: fill in what the header leaves open, choose masks or colours, write the colour
// table, then encode the requested lines. With null bits it stops after the header and table and
// returns the bitmap's height, so a caller can size its buffer from biSizeImage.
int GetDIBits(HDC hdc, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, LPBITMAPINFO info,
              UINT usage) {
    Bitmap* bm = bitmapOf(bitmap);
    if (!bm || !info || info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    BITMAPINFOHEADER& h = info->bmiHeader;
    if (h.biBitCount == 0) {
        // Asked for the format only.
        h.biWidth = bm->width();
        h.biHeight = bm->height();
        h.biPlanes = 1;
        h.biBitCount = WORD(bm->bitsPixel());
        h.biCompression = BI_RGB;
        h.biSizeImage = DWORD(((size_t(bm->width()) * h.biBitCount + 31) / 32) * 4 * bm->height());
        h.biClrUsed = 0;
        // When bits are given as well, the call goes on and uses the format just filled in.
        if (!bits)
            return bm->height();
    }
    if (h.biCompression != BI_RGB && h.biCompression != BI_BITFIELDS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (h.biWidth == 0)
        h.biWidth = bm->width();
    if (h.biHeight == 0)
        h.biHeight = bm->height();
    DibFormat fmt;
    fmt.width = h.biWidth;
    fmt.topDown = h.biHeight < 0;
    fmt.height = std::abs(h.biHeight);
    fmt.bitCount = h.biBitCount;
    fmt.compression = h.biCompression;
    if (fmt.width <= 0 || int64_t(fmt.width) * fmt.height > kMaxPixels ||
        (fmt.bitCount != 1 && fmt.bitCount != 4 && fmt.bitCount != 8 && fmt.bitCount != 16 &&
         fmt.bitCount != 24 && fmt.bitCount != 32)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (fmt.compression == BI_BITFIELDS) {
        const BYTE* m = reinterpret_cast<const BYTE*>(info) + h.biSize;
        // The masks are thus found at byte 40 in both cases: straight after a 40-byte header, or
        // inside a longer one.
        if (h.biSize > sizeof(BITMAPINFOHEADER))
            m = reinterpret_cast<const BYTE*>(info) + 40;
        fmt.masks[0] = readLE32(m);
        fmt.masks[1] = readLE32(m + 4);
        fmt.masks[2] = readLE32(m + 8);
        if (!fmt.masks[0] && !fmt.masks[1] && !fmt.masks[2]) {
            // Filling in the masks for the caller: 565 at 16 bits.
            bool b16 = fmt.bitCount == 16;
            fmt.masks[0] = b16 ? 0xF800 : 0xFF0000;
            fmt.masks[1] = b16 ? 0x07E0 : 0xFF00;
            fmt.masks[2] = b16 ? 0x001F : 0xFF;
            BYTE* w = reinterpret_cast<BYTE*>(info) + 40;
            std::memcpy(w, fmt.masks, 12);
        }
    } else if (fmt.bitCount == 16) {
        fmt.masks[0] = 0x7C00;
        fmt.masks[1] = 0x03E0;
        fmt.masks[2] = 0x001F;
    } else {
        fmt.masks[0] = 0xFF0000;
        fmt.masks[1] = 0xFF00;
        fmt.masks[2] = 0xFF;
    }
    if (fmt.bitCount <= 8) {
        const Palette* pal = dcPalette(hdc);
        if (fmt.bitCount == 1) {
            // The order of choice matters: a section of the same depth lends its own colours, so
            // its pixels map back to exact entries. A palette selected into the DC comes next, for
            // 8 bits only, and the fixed sets last.
            fmt.colors = {0x000000, 0xFFFFFF};
        } else if (bm->m_dib && bm->m_dibFormat.bitCount == fmt.bitCount) {
            fmt.colors = bm->m_dibFormat.colors;
        } else if (fmt.bitCount == 8 && pal && !pal->isStock()) {
            for (const auto& e : pal->m_entries)
                fmt.colors.push_back(uint32_t(e.peRed) << 16 | uint32_t(e.peGreen) << 8 | e.peBlue);
        } else {
            fmt.colors = fmt.bitCount == 4 ? vgaColors() : halftoneColors();
        }
        // The table is brought to exactly 2 to the power of the depth, padded with black, so the
        // caller needs room for 256 entries at 8 bits. biClrUsed = 0 below announces that full
        // size.
        fmt.colors.resize(size_t(1) << fmt.bitCount, 0);
        for (size_t i = 0; i < fmt.colors.size(); ++i) {
            if (usage == DIB_PAL_COLORS) {
                // Index i simply names palette entry i, so the pixel values serve as palette
                // indexes directly.
                WORD idx = WORD(i);
                std::memcpy(reinterpret_cast<BYTE*>(info->bmiColors) + 2 * i, &idx, 2);
            } else {
                uint32_t c = fmt.colors[i];
                info->bmiColors[i] = RGBQUAD{BYTE(c), BYTE(c >> 8), BYTE(c >> 16), 0};
            }
        }
        h.biClrUsed = 0;
    }
    // Covers the full height, not just the requested lines.
    h.biSizeImage = DWORD(fmt.imageSize());
    if (!bits)
        return bm->height();
    if (start >= UINT(fmt.height))
        return 0;
    lines = std::min<UINT>(lines, UINT(fmt.height) - start);
    bm->pull();
    // Scan lines [start, start + lines) in DIB order, from a full-height
    // image of the requested width (pixels beyond the bitmap are black).
    std::vector<uint32_t> image(size_t(fmt.width) * lines, 0);
    for (UINT j = 0; j < lines; ++j) {
        int scan = int(start + j);
        int y = fmt.topDown ? scan : fmt.height - 1 - scan;
        int outRow = fmt.topDown ? int(j) : int(lines - 1 - j);
        if (y < 0 || y >= bm->height())
            continue;
        int w = std::min(fmt.width, bm->width());
        std::memcpy(&image[size_t(outRow) * fmt.width], bm->row(y), size_t(w) * 4);
    }
    DibFormat part = fmt;
    part.height = int(lines);
    encodeDib(part, image.data(), fmt.width, bits);
    return int(lines);
}

// header decides the bitmap's size, while info describes the bits; they are separate arguments and
// may differ.
HBITMAP CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER* header, DWORD init, const void* bits,
                       const BITMAPINFO* info, UINT usage) {
    if (!header) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    int width = header->biWidth;
    int height = std::abs(header->biHeight);
    if (header->biSize == sizeof(BITMAPCOREHEADER)) {
        auto* core = reinterpret_cast<const BITMAPCOREHEADER*>(header);
        // In the core header, width and height are 16-bit fields that share the four bytes read as
        // biWidth above, so both are taken again through the right type.
        width = core->bcWidth;
        height = std::abs(int16_t(core->bcHeight));
    }
    // The bitmap takes the DC's format, as on Win32: a monochrome DC gives
    // a monochrome bitmap, the display a colour one.
    DeviceContext* dc = DeviceContext::fromHandle(hdc);
    HBITMAP h = newBitmap(width, height, dc ? dc->isMono() : false);
    if (!h)
        return nullptr;
    // SetDIBits refuses stock bitmaps, so without that test a zero size combined with initial bits
    // would end as a failure.
    if ((init & CBM_INIT) && bits && info && h != stockBitmap()) {
        if (SetDIBits(hdc, h, 0, UINT(height), bits, info, usage) == 0) {
            // No handle is returned on failure, so the new bitmap has to be deleted here or it
            // would leak.
            DeleteObject(h);
            return nullptr;
        }
    }
    return h;
}

HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                         DWORD) {
    DibFormat fmt;
    // Bits inside a file mapping are not supported, and run-length formats are refused because
    // push could not write them back.
    if (section || !parseDibHeader(info, usage, dcPalette(hdc), fmt) ||
        (fmt.compression != BI_RGB && fmt.compression != BI_BITFIELDS)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        if (bits)
            *bits = nullptr;
        return nullptr;
    }
    if (fmt.bitCount <= 8)
        fmt.colors.resize(size_t(1) << fmt.bitCount, 0);
    auto bm = std::make_unique<Bitmap>(fmt.width, fmt.height, false);
    bm->makeDibSection(fmt);
    // Taken before the bitmap moves into the object table. The bitmap goes on owning this memory,
    // so the program must not free it.
    void* p = bm->m_dibBits;
    HBITMAP h = static_cast<HBITMAP>(addObject(std::move(bm)));
    if (bits)
        *bits = p;
    return h;
}

BOOL GdiFlush() {
    return TRUE;
}

HBITMAP LoadBitmapA(HINSTANCE instance, LPCSTR name) {
#if __has_include("platform/win32/resources.h")
    // The resource's size travels along as the bound for both header parsing and decoding, unlike
    // in the calls that get bare pointers.
    std::span<const BYTE> res = platform::resources::bitmapDib(instance, name);
    const void* data = res.data();
    size_t size = res.size();
    if (!data || size < sizeof(BITMAPINFOHEADER)) {
        // An error that is already set is kept; the general one fills in when there is none.
        if (GetLastError() == ERROR_SUCCESS)
            SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    // A bitmap resource is a packed DIB: header, colour table, bits.
    auto* info = static_cast<const BITMAPINFO*>(data);
    DibFormat fmt;
    // The offset test keeps the subtraction below from wrapping.
    if (!parseDibHeader(info, DIB_RGB_COLORS, nullptr, fmt, size) || fmt.headerSize > size) {
        SetLastError(ERROR_BAD_FORMAT);
        return nullptr;
    }
    const BYTE* pixels = static_cast<const BYTE*>(data) + fmt.headerSize;
    size_t avail = size - fmt.headerSize;
    std::vector<uint32_t> px;
    if (!decodeDib(fmt, pixels, avail, px)) {
        SetLastError(ERROR_BAD_FORMAT);
        return nullptr;
    }
    // A monochrome bitmap can hold just black and white, so a 1-bit resource becomes one only if
    // its table is exactly black, then white. Other colour pairs, and the reversed order, give a
    // colour bitmap that keeps the decoded colours.
    bool mono = fmt.bitCount == 1 && fmt.colors.size() == 2 && fmt.colors[0] == 0 &&
                fmt.colors[1] == 0xFFFFFF;
    HBITMAP h = newBitmap(fmt.width, fmt.height, mono);
    Bitmap* bm = lookupAs<Bitmap>(h);
    if (bm && !bm->isStock())
        std::memcpy(bm->pixels(), px.data(), px.size() * 4);
    return h;
#else
    (void)instance;
    (void)name;
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
#endif
}
