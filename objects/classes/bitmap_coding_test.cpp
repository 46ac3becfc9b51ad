// The band coder: exact codes for known rows, round trips of every coded
// depth, the full-buffer drop, and refusal of damaged codes.
#include "objects/classes/bitmap_coding.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<BYTE>;

// The default capacity is ample for the rows used here; a small one forces the drop. The answer is
// cut to the position, so after a dropped write it has the full capacity and includes bytes never
// written.
Bytes encodeRow(const Bytes& row, bool pixels, int capacity = 4096) {
    Bytes buf(static_cast<size_t>(capacity));
    GRRleOut out{buf.data(), static_cast<WORD>(capacity), 0};
    if (pixels)
        GRRleEncodePixels(&out, row.data(), static_cast<int>(row.size()));
    else
        GRRleEncodeBytes(&out, row.data(), static_cast<int>(row.size()));
    buf.resize(out.position);
    return buf;
}

Bytes repeat(int n, BYTE v) {
    return Bytes(static_cast<size_t>(n), v);
}

TEST(BitmapCoding, RowsCodeAsTheFilesWritersCodeThem) {
    Bytes distinct300;
    // Neighbouring values differ by 7, or by 244 where the remainder wraps, so no run can form.
    for (int i = 0; i < 300; i++)
        distinct300.push_back(static_cast<BYTE>(i * 7 % 251)); // no two neighbours equal
    // 300 units exceed the largest count, so the literal is split into 255 and 45, each part with
    // its own 0 marker and count.
    Bytes expect300 = {0, 255};
    expect300.insert(expect300.end(), distinct300.begin(), distinct300.begin() + 255);
    expect300.push_back(0);
    expect300.push_back(45);
    expect300.insert(expect300.end(), distinct300.begin() + 255, distinct300.end());
    struct Case {
        const char* name;
        bool pixels;
        Bytes row;
        Bytes coded;
    } cases[] = {
        {"run, literal pair, run", false, {5, 5, 5, 7, 8, 9, 9}, {3, 5, 0, 2, 7, 8, 2, 9}},
        {"300 equal bytes split at 255", false, repeat(300, 7), {255, 7, 45, 7}},
        {"single before a pair", false, {1, 2, 2}, {1, 1, 2, 2}},
        {"all distinct", false, {1, 2, 3}, {0, 3, 1, 2, 3}},
        {"one byte", false, {9}, {1, 9}},
        {"300 distinct bytes split at 255", false, distinct300, expect300},
        {"two pixels, two raw tail bytes", true, {1, 2, 3, 1, 2, 3, 8, 9}, {2, 1, 2, 3, 8, 9}},
        {"distinct pixels literal",
         true,
         {1, 2, 3, 4, 5, 6, 7, 8, 9},
         {0, 3, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes coded = encodeRow(c.row, c.pixels);
        EXPECT_EQ(coded, c.coded);
        Bytes back(c.row.size());
        // The output has exactly the row's size, so decoding succeeds only if the row fits without
        // a spare byte.
        GRRleOut out{back.data(), static_cast<WORD>(back.size()), 0};
        const int rowBytes = static_cast<int>(c.row.size());
        const int used = c.pixels ? GRRleDecodePixels(&out, coded, rowBytes)
                                  : GRRleDecodeBytes(&out, coded, rowBytes);
        // The consumed length matters as much as the bytes, because the band decoder uses it to
        // find where the next row begins.
        EXPECT_EQ(used, static_cast<int>(coded.size()));
        EXPECT_EQ(back, c.row);
    }
}

TEST(BitmapCoding, AWriteThatDoesNotFitFillsTheBufferAndDropsTheRest) {
    // {0, 3, 1, 2, 3} is 5 bytes; the literal's 3 bytes do not fit in 4.
    const Bytes coded = encodeRow({1, 2, 3, 4, 4}, false, 4);
    EXPECT_EQ(coded.size(), 4u);
    // The fill value shows which bytes were touched. The 0 and 3 fit, the literal needs 3 bytes
    // where 2 are left, and the later run {2, 4} is dropped because the position already equals
    // the capacity.
    Bytes buf(4, 0xEE);
    GRRleOut out{buf.data(), 4, 0};
    GRRleEncodeBytes(&out, Bytes{1, 2, 3, 4, 4}.data(), 5);
    EXPECT_EQ(out.position, 4);
    EXPECT_EQ(buf, (Bytes{0, 3, 0xEE, 0xEE})); // the dropped literal wrote nothing
}

// Rows with runs, literals and random noise, so every code kind appears.
Bytes bandRows(const GRBandShape& shape, int rows, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes band(static_cast<size_t>(shape.rowBytes * rows));
    // The inner loop advances i, so stretches of 1 to 40 bytes follow each other without regard to
    // row ends. Padding gets random bytes too, which makes the encoder's rewriting of it visible.
    for (size_t i = 0; i < band.size();) {
        const int len = 1 + static_cast<int>(rng() % 40);
        const BYTE v = static_cast<BYTE>(rng());
        const bool run = rng() % 2 == 0;
        for (int k = 0; k < len && i < band.size(); k++, i++)
            band[i] = run ? v : static_cast<BYTE>(rng());
    }
    return band;
}

TEST(BitmapCoding, BandsOfEveryCodedDepthDecodeToExactlyTheirRows) {
    struct Case {
        int bits;
        int width;
        int rows;
    } cases[] = {{1, 33, 7},  {1, 600, 3}, {4, 9, 5},   {4, 1000, 2},  {8, 1, 4},
                 {8, 257, 9}, {24, 2, 3},  {24, 5, 11}, {24, 1365, 15}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.bits << " bits, " << c.width << " wide");
        const GRBandShape shape{c.width, c.bits, GRImageRowBytes(c.width, c.bits)};
        // The seed comes from the case itself, so each case gets the same rows on every run.
        Bytes rows = bandRows(shape, c.rows, static_cast<unsigned>(c.width * 31 + c.bits));
        // The encoder changes rows in place, so the untouched input is kept for comparison.
        const Bytes original = rows;
        Bytes coded(rows.size());
        GRRleOut out{coded.data(), 0, 0};
        GRBandCode code;
        const int len = GRRleEncodeBand(shape, rows.data(), c.rows, &out, &code);
        EXPECT_EQ(code.rows, c.rows);
        EXPECT_EQ(code.method, GRRleMethodForBits(c.bits));
        // Only the padding after each row's last data byte may change.
        for (int r = 0; r < c.rows; r++)
            for (int b = 0; b < shape.rowBytes; b++) {
                const size_t i = static_cast<size_t>(r * shape.rowBytes + b);
                if (rows[i] != original[i]) {
                    // In a 1-bit row of 33 pixels, byte 4 starts at bit 32 and still holds a
                    // pixel, so it must not change; byte 5 starts at bit 40 and may.
                    ASSERT_GE(b * 8, c.width * c.bits) << "row " << r << " byte " << b;
                }
            }
        if (len >= static_cast<int>(rows.size()))
            continue; // not shorter: such a band is written raw
        // Five marked spare bytes give the decoder more room than it needs, so it must stop by row
        // count and not by capacity.
        Bytes back(rows.size() + 5, 0xAB);
        GRRleOut dec{back.data(), static_cast<WORD>(back.size()), 0};
        BYTE rec[GR_BAND_CODE_BYTES];
        // The record makes a trip through its six bytes, so the decoder works from what a file
        // would hold.
        GRBandCodeWrite(code, rec);
        EXPECT_EQ(GRRleDecodeBand(shape, std::span(coded.data(), static_cast<size_t>(len)),
                                  GRBandCodeRead(rec), &dec),
                  static_cast<int>(rows.size()));
        // The comparison is with the rows as the encoder left them, since their padding may differ
        // from the original.
        EXPECT_EQ(Bytes(back.begin(), back.begin() + static_cast<long>(rows.size())), rows);
        EXPECT_EQ(back[rows.size()], 0xAB);
    }
}

TEST(BitmapCoding, NoiseDoesNotCodeShorterThanRaw) {
    const GRBandShape shape{64, 8, 64};
    // Each row is one literal of 2 + 64 = 66 bytes. Three rows take 198 of the 256 bytes; the
    // fourth writes its marker and count, then its 64 bytes do not fit in the 56 left, so the
    // length becomes 256.
    Bytes rows(64 * 4);
    std::mt19937 rng(5);
    for (size_t i = 0; i < rows.size(); i++) // no two neighbours equal: all literal
        rows[i] = static_cast<BYTE>(i % 2 ? rng() % 128 : 128 + rng() % 128);
    Bytes coded(rows.size());
    GRRleOut out{coded.data(), 0, 0};
    GRBandCode code;
    EXPECT_EQ(GRRleEncodeBand(shape, rows.data(), 4, &out, &code), static_cast<int>(rows.size()));
}

TEST(BitmapCoding, DamagedCodesAreRefusedNotClipped) {
    // A row is 4 bytes without padding, so the counts in the cases can be read directly against 4.
    const GRBandShape shape{4, 8, 4};
    // In the case of a run into the next row, {3, 1} leaves one byte free and the run of 2 is
    // refused although the band has room. In the literal count 0 case, skipping the empty literal
    // would let {4, 1} fill the row, so the test proves it is refused.
    struct Case {
        const char* name;
        DWORD method;
        WORD rows;
        Bytes data;
        int expect;
    } cases[] = {
        {"whole rows", GR_RLE_8BIT, 2, {4, 1, 0, 4, 1, 2, 3, 4}, 8},
        {"run past the row", GR_RLE_8BIT, 1, {5, 1}, -1},
        {"run past the row into the next", GR_RLE_8BIT, 2, {3, 1, 2, 2, 4, 3}, -1},
        {"literal past the row", GR_RLE_8BIT, 1, {0, 5, 1, 2, 3, 4, 5}, -1},
        {"literal count 0", GR_RLE_8BIT, 1, {0, 0, 4, 1}, -1},
        {"literal past the data", GR_RLE_8BIT, 1, {0, 4, 1, 2}, -1},
        {"data ends inside a code", GR_RLE_8BIT, 1, {2, 1, 2}, -1},
        {"data ends before the last row", GR_RLE_8BIT, 2, {4, 1}, -1},
        {"empty data", GR_RLE_8BIT, 1, {}, -1},
        {"no rows", GR_RLE_8BIT, 0, {4, 1}, -1},
        {"band longer than any band", GR_RLE_8BIT, 0xFFFF, {4, 1}, -1},
        {"unknown method decodes nothing", 0x8004, 1, {4, 1}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The good case needs only 8 of these 16 bytes, so the damaged codes are not refused
        // merely for lack of room.
        Bytes back(16);
        GRRleOut out{back.data(), static_cast<WORD>(back.size()), 0};
        EXPECT_EQ(GRRleDecodeBand(shape, c.data, GRBandCode{c.rows, c.method}, &out), c.expect);
    }
    // A pixel band's trailing bytes must be in the data too.
    const GRBandShape rgb{2, 24, 8};
    Bytes back(8);
    GRRleOut out{back.data(), 8, 0};
    // Two pixels fill 6 of the row's 8 bytes, so two raw bytes must follow the run; the data holds
    // only one.
    EXPECT_EQ(GRRleDecodeBand(rgb, Bytes{2, 1, 2, 3, 9}, GRBandCode{1, GR_RLE_24BIT}, &out), -1);
    // A band larger than the output is refused before anything is written.
    GRRleOut small{back.data(), 4, 0};
    // The codes are sound, but two rows need 8 bytes and the capacity is 4.
    EXPECT_EQ(GRRleDecodeBand(shape, Bytes{4, 1, 4, 1}, GRBandCode{2, GR_RLE_8BIT}, &small), -1);
}

TEST(BitmapCoding, RowBytes) {
    // Depths of 16 and 32 bits have a row length although they have no coding method. The last
    // case needs about 6.4 billion bytes, more than an int holds, and so gives 0.
    struct Case {
        int pixels, bits, bytes;
    } cases[] = {{33, 1, 8}, {5, 24, 16}, {1, 1, 4},  {0, 8, 0},          {9, 4, 8},
                 {3, 16, 8}, {3, 32, 12}, {-1, 8, 0}, {0x7FFFFFFF, 24, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(GRImageRowBytes(c.pixels, c.bits), c.bytes) << c.pixels << "x" << c.bits;
}

} // namespace
