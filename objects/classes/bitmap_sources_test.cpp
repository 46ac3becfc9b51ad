// Bitmaps that come in as device-independent bitmaps (the clipboard, a
// host, the sample): every depth, both row orders and the run-length
// compressions become images of the store's own depths with the very
// colours of the source, survive a save and a read, and bitmap files that
// ImageMagick writes come in with the pixels ImageMagick itself sees.
#include "objects/classes/bitmap_test_support.h"
#include "objects/classes/image_transforms.h"
#include "objects/classes/imagemagick_tool.h"

#include "objects/core/object_api.h"
#include "objects/core/object_core.h"

#include "platform/testkit/temp_dir.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <iterator>

using namespace bmptest;

namespace {

using Bytes = std::vector<BYTE>;

// The picture every source shows: colour of (x, y from the top).
uint32_t rgbAt(int x, int y) {
    return uint32_t((x * 37 + y * 11) & 0xFF) << 16 | uint32_t((y * 53) & 0xFF) << 8 |
           uint32_t((x / 3 * 29) & 0xFF);
}

// Palette pictures index a table of 2^bits colours: runs of three on the
// left, a new index every pixel on the right (literal stretches when coded).
int indexAt(int x, int y, int bits) {
    return (x < 15 ? x / 3 + y : x * 7 + y) % (1 << bits);
}

RGBQUAD tableColour(int i) {
    return RGBQUAD{BYTE(i * 17), BYTE(255 - i * 5), BYTE(i * 41), 0};
}

uint32_t rgbOf(RGBQUAD q) {
    return uint32_t(q.rgbRed) << 16 | uint32_t(q.rgbGreen) << 8 | q.rgbBlue;
}

void put(Bytes& b, uint32_t v, int n) {
    for (int i = 0; i < n; ++i)
        b.push_back(BYTE(v >> (8 * i)));
}

struct Source {
    const char* name;
    int bits;
    DWORD compression;
    bool topDown;
    uint32_t masks[3];
};

// What a 16-bit pixel of these masks keeps of a colour, as 8-bit channels.
uint32_t through16(uint32_t rgb, const uint32_t masks[3]) {
    uint32_t out = 0;
    for (int c = 0; c < 3; ++c) {
        const uint32_t v = rgb >> (16 - 8 * c) & 0xFF;
        const int shift = __builtin_ctz(masks[c]);
        const uint32_t max = masks[c] >> shift;
        const uint32_t kept = (v * max + 127) / 255;
        out |= (kept * 255 / max) << (16 - 8 * c);
    }
    return out;
}

// A run-length coded palette picture, coded here on its own: runs of equal
// pixels, literal stretches of three or more differing ones (padded to a
// word), the end of each row and the end of the picture.
Bytes rleRows(int w, int h, int bits) {
    Bytes out;
    for (int y = h - 1; y >= 0; --y) {
        int x = 0;
        while (x < w) {
            int n = 1;
            while (x + n < w && n < 255 && indexAt(x + n, y, bits) == indexAt(x, y, bits))
                ++n;
            if (n >= 2 || w - x < 3) {
                const int v = indexAt(x, y, bits);
                out.push_back(BYTE(n));
                out.push_back(BYTE(bits == 4 ? v << 4 | v : v));
                x += n;
                continue;
            }
            n = 3;
            const int lit = std::min(n, w - x);
            out.push_back(0);
            out.push_back(BYTE(lit));
            Bytes pixels;
            for (int i = 0; i < lit; ++i) {
                const int v = indexAt(x + i, y, bits);
                if (bits == 8)
                    pixels.push_back(BYTE(v));
                else if (i % 2 == 0)
                    pixels.push_back(BYTE(v << 4));
                else
                    pixels.back() |= BYTE(v);
            }
            if (pixels.size() % 2)
                pixels.push_back(0);
            out.insert(out.end(), pixels.begin(), pixels.end());
            x += lit;
        }
        out.push_back(0);
        out.push_back(0);
    }
    out.back() = 1; // the last end of row ends the picture
    return out;
}

// The packed bitmap of a source: header, masks, colours, bits.
Bytes packedSource(const Source& s, int w, int h) {
    const bool rle = s.compression == BI_RLE8 || s.compression == BI_RLE4;
    const int rb = GRImageRowBytes(w, s.bits);
    Bytes bits;
    if (rle) {
        bits = rleRows(w, h, s.bits);
    } else {
        bits.assign(size_t(rb) * h, 0);
        for (int y = 0; y < h; ++y) {
            BYTE* row = bits.data() + size_t(s.topDown ? y : h - 1 - y) * rb;
            for (int x = 0; x < w; ++x) {
                const uint32_t c = rgbAt(x, y);
                switch (s.bits) {
                case 1:
                case 4:
                case 8:
                    GRImageSetPixel(row, x, s.bits, uint32_t(indexAt(x, y, s.bits)));
                    break;
                case 16: {
                    uint32_t v = 0;
                    for (int k = 0; k < 3; ++k) {
                        const int shift = __builtin_ctz(s.masks[k]);
                        const uint32_t max = s.masks[k] >> shift;
                        v |= ((c >> (16 - 8 * k) & 0xFF) * max + 127) / 255 << shift;
                    }
                    row[2 * x] = BYTE(v);
                    row[2 * x + 1] = BYTE(v >> 8);
                    break;
                }
                default: {
                    const int n = s.bits / 8;
                    row[n * x] = BYTE(c);
                    row[n * x + 1] = BYTE(c >> 8);
                    row[n * x + 2] = BYTE(c >> 16);
                    if (n == 4)
                        row[n * x + 3] = 0x7F; // alpha, not kept
                }
                }
            }
        }
    }
    Bytes out;
    put(out, 40, 4);
    put(out, uint32_t(w), 4);
    put(out, uint32_t(s.topDown ? -h : h), 4);
    put(out, 1, 2);
    put(out, uint32_t(s.bits), 2);
    put(out, s.compression, 4);
    put(out, uint32_t(bits.size()), 4);
    out.insert(out.end(), 16, 0);
    if (s.compression == BI_BITFIELDS)
        for (uint32_t m : s.masks)
            put(out, m, 4);
    for (int i = 0; s.bits <= 8 && i < (1 << s.bits); ++i) {
        const RGBQUAD q = tableColour(i);
        out.insert(out.end(), {q.rgbBlue, q.rgbGreen, q.rgbRed, 0});
    }
    out.insert(out.end(), bits.begin(), bits.end());
    return out;
}

uint32_t expectedAt(const Source& s, int x, int y) {
    if (s.bits <= 8)
        return rgbOf(tableColour(indexAt(x, y, s.bits)));
    return s.bits == 16 ? through16(rgbAt(x, y), s.masks) : rgbAt(x, y);
}

// The colours of an entry's stored picture, top row first.
std::vector<uint32_t> storedColours(int index) {
    const GRImageEntry* e = GRImageAt(index);
    const Bytes rows = storedRows(index);
    std::vector<uint32_t> out;
    if (!e || rows.empty())
        return out;
    const int bits = e->header->biBitCount;
    for (int y = 0; y < e->imageHeight; ++y) {
        const BYTE* row = rows.data() + size_t(e->imageHeight - 1 - y) * e->rowBytes;
        for (int x = 0; x < e->imageWidth; ++x) {
            if (bits == 24)
                out.push_back(uint32_t(row[3 * x + 2]) << 16 | uint32_t(row[3 * x + 1]) << 8 |
                              row[3 * x]);
            else
                out.push_back(rgbOf(GRImageColors(e)[GRImageGetPixel(row, x, bits)]));
        }
    }
    return out;
}

class BitmapSourcesTest : public BitmapTest {
protected:
    // The object written in the new form and read back.
    GRObject* throughFile(GRObject* o) {
        IOStream* s = open("w.pgt", 24);
        EXPECT_NE(s, nullptr);
        IOSetVersion(s, IO_VERSION_10_4);
        EXPECT_EQ(GRSendMsg(GRM_WRITE, &m_ctx, o, reinterpret_cast<GRParam>(s), 0), 0);
        IOClose(s, FALSE);
        return readRecord(streamtest::readFile(path("w.pgt")), IO_VERSION_10_4);
    }
};

TEST_F(BitmapSourcesTest, EveryDepthOrderAndCompressionComesInWithItsColours) {
    const Source sources[] = {
        {"1 bit", 1, BI_RGB, false, {}},
        {"1 bit top-down", 1, BI_RGB, true, {}},
        {"4 bits", 4, BI_RGB, false, {}},
        {"4 bits top-down", 4, BI_RGB, true, {}},
        {"4 bits RLE4", 4, BI_RLE4, false, {}},
        {"8 bits", 8, BI_RGB, false, {}},
        {"8 bits top-down", 8, BI_RGB, true, {}},
        {"8 bits RLE8", 8, BI_RLE8, false, {}},
        {"16 bits 555", 16, BI_RGB, false, {0x7C00, 0x03E0, 0x001F}},
        {"16 bits 565 top-down", 16, BI_BITFIELDS, true, {0xF800, 0x07E0, 0x001F}},
        {"24 bits", 24, BI_RGB, false, {}},
        {"24 bits top-down", 24, BI_RGB, true, {}},
        {"32 bits", 32, BI_RGB, false, {}},
        {"32 bits fields top-down", 32, BI_BITFIELDS, true, {0xFF0000, 0xFF00, 0xFF}},
    };
    const int w = 29, h = 7;
    for (const Source& s : sources) {
        SCOPED_TRACE(s.name);
        const Bytes packed = packedSource(s, w, h);
        std::vector<uint32_t> expected;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                expected.push_back(expectedAt(s, x, y));
        const int index = GRImageFromSource("in", packed.data(), packed.size(), GR_SOURCE_PACKED);
        ASSERT_GE(index, 0);
        EXPECT_EQ(GRImageAt(index)->header->biBitCount, s.bits <= 8 ? s.bits : 24);
        EXPECT_EQ(storedColours(index), expected);
        GRImageFree(index);
        // The same bitmap handed to the object maker, saved and read again.
        const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(packed.data());
        const size_t at = 40 + size_t(GRImageDibColorBytes(header));
        GRRect r{0, 100, 290, 30};
        GRObject* o = GRBmpCreate(&m_ctx, &r, header, packed.data() + at, "EMBEDDED");
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(storedColours(GRBmpGetIndex(o)), expected);
        GRObject* again = throughFile(o);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(storedColours(GRBmpGetIndex(again)), expected);
        GRDeleteObject(again);
        GRDeleteObject(o);
    }
    EXPECT_EQ(tempFiles(), 0);
}

TEST_F(BitmapSourcesTest, DamagedSourcesAreRefused) {
    const Source rle8{"", 8, BI_RLE8, false, {}};
    const Source plain{"", 24, BI_RGB, false, {}};
    auto with = [](Bytes b, size_t at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            b.at(at + size_t(i)) = BYTE(v >> (8 * i));
        return b;
    };
    const Bytes good = packedSource(rle8, 20, 5), rgb = packedSource(plain, 20, 5);
    const Bytes cases[] = {
        with(good, 20, 100000, 4),         // coded length past the data
        with(good, 20, 0, 4),              // coded length unknown
        with(good, 8, uint32_t(-5), 4),    // coded rows top-down
        with(good, 32, 300, 4),            // more colours than the depth has
        with(rgb, 14, 12, 2),              // a depth no bitmap has
        with(rgb, 16, BI_RLE8, 4),         // compression of another depth
        with(rgb, 4, 0, 4),                // no width
        Bytes(rgb.begin(), rgb.end() - 1), // rows cut short
        with(rgb, 0, 20, 4),               // header shorter than its fields
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(GRImageFromSource("x", cases[i].data(), cases[i].size(), GR_SOURCE_PACKED), -1);
    }
    EXPECT_EQ(GRImageCapacity(), 0);
    EXPECT_EQ(tempFiles(), 0);
}

// The pixels of a binary PPM file, top row first.
std::vector<uint32_t> ppmPixels(const Bytes& file, int* w, int* h) {
    std::vector<uint32_t> out;
    size_t at = 0;
    auto number = [&]() {
        while (at < file.size() && std::isspace(file[at]))
            ++at;
        int v = 0;
        while (at < file.size() && std::isdigit(file[at]))
            v = v * 10 + (file[at++] - '0');
        return v;
    };
    if (file.size() < 2 || file[0] != 'P' || file[1] != '6')
        return out;
    at = 2;
    *w = number();
    *h = number();
    if (number() != 255)
        return out;
    ++at;
    for (; at + 2 < file.size() && out.size() < size_t(*w) * size_t(*h); at += 3)
        out.push_back(uint32_t(file[at]) << 16 | uint32_t(file[at + 1]) << 8 | file[at + 2]);
    return out;
}

TEST_F(BitmapSourcesTest, BitmapFilesImageMagickWritesComeInAsImageMagickSeesThem) {
    ASSERT_TRUE(imtool::present());
    const testkit::TempDir dir;
    struct Case {
        const char* name;
        std::string make;
        int bits, compression;
    } cases[] = {
        {"RLE8", "-size 83x41 gradient:red-blue -colors 40 -type Palette -compress RLE BMP3:", 8,
         BI_RLE8},
        {"RLE8 with long runs",
         "-size 300x20 xc:white -fill navy -draw 'rectangle 10,2 280,15' -type Palette "
         "-compress RLE BMP3:",
         8, BI_RLE8},
        {"16 bits 565", "-size 45x19 gradient:yellow-purple -define bmp:subtype=RGB565 BMP:", 16,
         BI_BITFIELDS},
        {"16 bits 555", "-size 45x19 gradient:green-white -define bmp:subtype=RGB555 BMP:", 16,
         BI_BITFIELDS},
        {"32 bits with alpha",
         "-size 33x17 gradient:orange-teal -alpha on -channel A -evaluate set 60% +channel BMP:",
         32, BI_BITFIELDS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bmp = dir.path() / "in.bmp";
        const auto ppm = dir.path() / "in.ppm";
        ASSERT_EQ(imtool::run("convert " + c.make + bmp.string()), 0);
        ASSERT_EQ(
            imtool::run("convert " + bmp.string() + " -alpha off -depth 8 ppm:" + ppm.string()), 0);
        const Bytes file = imtool::slurp(bmp);
        ASSERT_GT(file.size(), 54u);
        BITMAPINFOHEADER h;
        std::memcpy(&h, file.data() + 14, sizeof h);
        ASSERT_EQ(h.biBitCount, c.bits) << "ImageMagick chose another depth";
        ASSERT_EQ(h.biCompression, DWORD(c.compression)) << "ImageMagick chose another form";
        int w = 0, ht = 0;
        const std::vector<uint32_t> theirs = ppmPixels(imtool::slurp(ppm), &w, &ht);
        ASSERT_EQ(theirs.size(), size_t(w) * size_t(ht));
        // The file without its 14-byte file header is a packed bitmap.
        const int index =
            GRImageFromSource("in", file.data() + 14, file.size() - 14, GR_SOURCE_PACKED);
        ASSERT_GE(index, 0);
        EXPECT_EQ(GRImageAt(index)->imageWidth, w);
        EXPECT_EQ(GRImageAt(index)->imageHeight, ht);
        // Five and six bits widen to eight by rounding there, by truncation
        // here: one level apart at most.
        const int slack = c.bits == 16 ? 1 : 0;
        const std::vector<uint32_t> ours = storedColours(index);
        ASSERT_EQ(ours.size(), theirs.size());
        size_t differing = 0;
        for (size_t i = 0; i < ours.size(); ++i)
            for (int shift : {0, 8, 16})
                if (std::abs(int(ours[i] >> shift & 0xFF) - int(theirs[i] >> shift & 0xFF)) >
                    slack) {
                    ++differing;
                    break;
                }
        EXPECT_EQ(differing, 0u) << "pixels differ from ImageMagick's";
        GRImageFree(index);
    }
}

} // namespace
