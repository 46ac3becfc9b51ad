// Bitmaps: device-dependent (monochrome or the display's 32-bit colour) and
// DIB sections.
//
// Every bitmap draws through one 32-bit pixel store (0x00RRGGBB rows, row 0
// at the top); a monochrome bitmap holds only 0 (black) and 0xFFFFFF
// (white), so the bitwise raster operations stay exact on it. A DIB section
// of 32 bits per pixel draws straight into the caller's bits; other depths
// keep the caller's bits as the master copy and convert them into the store
// before drawing (pull) and back after it (push).
#pragma once

#include "platform/gdi/gdi_object.h"

#include <memory>
#include <vector>

namespace platform::gdi {

// A decoded device-independent bitmap description.
struct DibFormat {
    int width = 0;
    int height = 0; // positive
    bool topDown = false;
    int bitCount = 0; // 1, 4, 8, 16, 24, 32
    DWORD compression = BI_RGB;
    DWORD masks[3] = {0, 0, 0};   // red, green, blue for 16 and 32 bits
    std::vector<uint32_t> colors; // colour table as 0x00RRGGBB
    size_t headerSize = 0;        // header plus colour table bytes
    size_t stride() const { return ((size_t(width) * bitCount + 31) / 32) * 4; }
    size_t imageSize() const { return stride() * size_t(height); }
};

// Reads the header and colour table of `info`, which holds at least
// `available` bytes (resources and files pass their size; callers of the
// Win32 calls vouch for a whole header). DIB_PAL_COLORS entries are looked
// up in `palette` (the DC's). Answers false on a damaged or short header.
class Palette;
bool parseDibHeader(const BITMAPINFO* info, UINT usage, const Palette* palette, DibFormat& out,
                    size_t available = SIZE_MAX);

// Decodes `bits` into 32-bit rows (row 0 top). `size` bounds the input; an
// RLE stream that runs out or overflows stops cleanly. Answers false when
// the bits are shorter than the format needs.
bool decodeDib(const DibFormat& fmt, const void* bits, size_t size, std::vector<uint32_t>& out);
// Encodes 32-bit rows (row 0 top) into `bits` in the given format.
void encodeDib(const DibFormat& fmt, const uint32_t* pixels, int stridePixels, void* bits);

class Bitmap : public GdiObject {
public:
    static constexpr ObjectKind Kind = ObjectKind::Bitmap;
    Bitmap(int width, int height, bool mono);
    ~Bitmap() override;
    int describe(int size, void* out) const override;

    int width() const { return m_width; }
    int height() const { return m_height; }
    bool mono() const { return m_mono; }
    int bitsPixel() const { return m_dib ? m_dibFormat.bitCount : (m_mono ? 1 : 32); }
    uint32_t* row(int y) { return m_pixels + ptrdiff_t(y) * m_stride; }
    const uint32_t* row(int y) const { return m_pixels + ptrdiff_t(y) * m_stride; }
    uint32_t* pixels() { return m_pixels; }
    int stride() const { return m_stride; }

    // DIB sections only: caller's bits into the store and back.
    void pull();
    void push();

    bool m_dib = false;
    DibFormat m_dibFormat;
    void* m_dibBits = nullptr;
    HDC m_selectedInto = nullptr;
    SIZE m_dimension{0, 0}; // SetBitmapDimensionEx

    // A DIB section's bits: allocated here, freed with the bitmap.
    void makeDibSection(const DibFormat& fmt);

private:
    int m_width;
    int m_height;
    bool m_mono;
    // Page-aligned, so that copies between any two bitmaps see the same
    // relative alignment (the C library's block copy slows down several
    // times for some source/destination offsets).
    struct AlignedFree {
        void operator()(uint32_t* p) const;
    };
    std::unique_ptr<uint32_t[], AlignedFree> m_store;
    size_t m_storeSize = 0;
    uint32_t* m_pixels = nullptr;
    int m_stride = 0;
};

// Whole-pixel helpers shared by the blitters and DIB code.
inline uint32_t monoOf(uint32_t px) {
    return px ? 0xFFFFFFu : 0u;
}

} // namespace platform::gdi
