// The band coder against ImageMagick: ImageMagick draws pictures of every
// coded depth as bitmap files, their rows go through our coder band by band
// as a presentation file stores them, and a bitmap file rebuilt from the
// decoded rows must show ImageMagick the very same pixels.
#include "objects/classes/bitmap_coding.h"
#include "objects/classes/imagemagick_tool.h"

#include "platform/testkit/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<BYTE>;

// Only the top byte needs the unsigned cast, because the other three cannot reach the sign bit.
// The caller must make sure that four bytes exist at the offset.
uint32_t le32(const Bytes& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

void put16(Bytes& b, size_t at, uint32_t v) {
    b[at] = static_cast<BYTE>(v);
    b[at + 1] = static_cast<BYTE>(v >> 8);
}

// The low half goes first, so 0x12345678 is stored as 78 56 34 12.
void put32(Bytes& b, size_t at, uint32_t v) {
    put16(b, at, v);
    put16(b, at + 2, v >> 16);
}

// An uncompressed bitmap file: its header and colours, and rows bottom first.
struct BmpFile {
    Bytes head; // file header, info header and colour table
    GRBandShape shape;
    int height = 0;
    Bytes rows;
};

BmpFile parseBmp(const Bytes& file) {
    BmpFile bmp;
    // The 14-byte file header and 40-byte info header make 54 bytes, so the fixed offsets read
    // below are in range. A file refused here keeps a bit count of 0, which the test's depth check
    // reports.
    if (file.size() < 54 || file[0] != 'B' || file[1] != 'M')
        return bmp;
    const uint32_t offset = le32(file, 10);
    const int width = static_cast<int>(le32(file, 18));
    const int height = static_cast<int>(le32(file, 22));
    const int bits = file[28] | file[29] << 8;
    // Only uncompressed files are taken. A height that is not positive is refused as well, which
    // leaves out top-down bitmaps, whose height is negative.
    if (le32(file, 30) != 0 || width <= 0 || height <= 0 || offset > file.size())
        return bmp;
    bmp.shape = {width, bits, GRImageRowBytes(width, bits)};
    bmp.height = height;
    const size_t bytes = static_cast<size_t>(bmp.shape.rowBytes) * static_cast<size_t>(height);
    // The offset was checked against the file size above, so this subtraction cannot wrap.
    if (file.size() - offset < bytes)
        return bmp;
    bmp.head.assign(file.begin(), file.begin() + offset);
    bmp.rows.assign(file.begin() + offset, file.begin() + static_cast<long>(offset + bytes));
    return bmp;
}

Bytes writeBmp(const BmpFile& bmp, const Bytes& rows) {
    Bytes file = bmp.head;
    file.insert(file.end(), rows.begin(), rows.end());
    // The file size at 2 and the image size at 34 are rewritten to match the new rows; the rest of
    // the header and the colours stay as ImageMagick wrote them.
    put32(file, 2, static_cast<uint32_t>(file.size()));
    put32(file, 34, static_cast<uint32_t>(rows.size()));
    return file;
}

// The rows coded band by band and decoded again; raw bands pass unchanged,
// as the file would keep them. Counts the bands that were coded.
Bytes throughBands(const GRBandShape& shape, int height, Bytes rows, int* codedBands) {
    // As many whole rows as fit the band limit. For 1201 pixels of 24 bits a row is 3604 bytes, so
    // a band holds 18 rows, and 300 rows make 16 full bands and one of 12.
    const int perBand = std::min(height, GR_BAND_MAX_BYTES / shape.rowBytes);
    Bytes result;
    for (int first = 0; first < height; first += perBand) {
        const int count = std::min(perBand, height - first);
        const size_t raw = static_cast<size_t>(count * shape.rowBytes);
        // The encoder overwrites padding in the rows it is given. A band kept raw carries that
        // changed padding into the result, which is why the test compares pixels and not bitmap
        // bytes.
        Bytes band(rows.begin() + first * shape.rowBytes,
                   rows.begin() + first * shape.rowBytes + static_cast<long>(raw));
        Bytes coded(raw);
        // The capacity can start at 0 because the encoder sets it to the raw band length.
        GRRleOut out{coded.data(), 0, 0};
        GRBandCode code;
        const int len = GRRleEncodeBand(shape, band.data(), count, &out, &code);
        // A length equal to raw may mean that writes were dropped, so only a strictly shorter band
        // can be decoded.
        if (len < static_cast<int>(raw)) {
            Bytes back(raw);
            GRRleOut dec{back.data(), static_cast<WORD>(raw), 0};
            EXPECT_EQ(GRRleDecodeBand(shape, std::span(coded.data(), static_cast<size_t>(len)),
                                      code, &dec),
                      static_cast<int>(raw));
            // The decoder's output replaces the input, so a decoding error ends up in the rebuilt
            // picture.
            band = back;
            (*codedBands)++;
        }
        result.insert(result.end(), band.begin(), band.end());
    }
    return result;
}

TEST(BitmapCodingInterop, ImageMagickSeesTheSamePixelsAfterOurCoder) {
    // Without ImageMagick the test fails; it is not skipped.
    ASSERT_TRUE(imtool::present());
    const testkit::TempDir dir;
    struct Case {
        const char* name;
        int bits;
        std::string draw;
    } cases[] = {
        {"1 bit", 1,
         "-size 203x31 xc:white -fill black -draw 'rectangle 20,5 120,25' -type Bilevel"},
        {"4 bits", 4,
         "-size 97x45 xc:white -fill red -draw 'rectangle 5,5 40,30' -fill blue "
         "-draw 'circle 70,22 85,22' -colors 8 -type Palette"},
        {"8 bits", 8, "-size 121x67 gradient:red-blue -colors 200 -type Palette"},
        {"24 bits", 24,
         "-size 61x23 xc:yellow -fill green -draw 'rectangle 10,3 30,19' -type TrueColor"},
        {"24 bits, bands of many rows", 24, "-size 1201x300 gradient:white-navy -type TrueColor"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto theirs = dir.path() / "theirs.bmp";
        const auto ours = dir.path() / "ours.bmp";
        ASSERT_EQ(imtool::run("convert " + c.draw + " -compress none BMP3:" + theirs.string()), 0);
        const BmpFile bmp = parseBmp(imtool::slurp(theirs));
        ASSERT_EQ(bmp.shape.bitCount, c.bits) << "ImageMagick chose another depth";
        int coded = 0;
        const Bytes rows = throughBands(bmp.shape, bmp.height, bmp.rows, &coded);
        // If every band stayed raw, the pixels would match without the decoder having run at all.
        EXPECT_GT(coded, 0) << "no band coded shorter than raw";
        {
            const Bytes file = writeBmp(bmp, rows);
            // The stream is a temporary, so the file is flushed and closed at the end of this
            // statement, before ImageMagick opens it.
            std::ofstream(ours, std::ios::binary)
                .write(reinterpret_cast<const char*>(file.data()), static_cast<long>(file.size()));
        }
        // Both bitmaps are converted to PPM, which has no row padding, so equal files mean equal
        // pixels.
        ASSERT_EQ(imtool::run("convert " + theirs.string() +
                              " ppm:" + (dir.path() / "theirs.ppm").string()),
                  0);
        ASSERT_EQ(
            imtool::run("convert " + ours.string() + " ppm:" + (dir.path() / "ours.ppm").string()),
            0);
        const Bytes a = imtool::slurp(dir.path() / "theirs.ppm");
        // Two empty files would compare equal, so one of them is checked to have content.
        EXPECT_FALSE(a.empty());
        EXPECT_TRUE(a == imtool::slurp(dir.path() / "ours.ppm")) << "pixels differ after coding";
    }
}

} // namespace
