// Pixel transforms: mirrors and flips of every depth, the transpose,
// brightness and contrast, the smoothing and sharpening filter, the 3-3-2
// conversion, the rotation tables and the samplers.
#include "objects/classes/bitmap_coding.h"
#include "objects/classes/image_transforms.h"

#include "shell/memory_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Checks the pixel operations by building small areas from a formula, running an operation and
// comparing the pixels read back with the same formula or a hand-worked value. The fixture writes
// through GRImageSetPixel and reads through GRImageGetPixel, so the area tests rest on that pair;
// the row samplers and copies work on plain byte arrays instead. Each Area owns its block and
// returns it with MMFree. As unique_ptr skips its deleter on null, a failed allocation can be
// wrapped first and tested afterwards.
struct AreaFree {
    void operator()(BITMAPINFOHEADER* a) const { MMFree(a); }
};
using Area = std::unique_ptr<BITMAPINFOHEADER, AreaFree>;

class TransformTest : public ::testing::Test {
protected:
    void SetUp() override {
        // No teardown ends the memory manager, so this check lets a later test in the same process
        // skip a second MMInit.
        if (!MMIsReady()) {
            ASSERT_EQ(MMInit(nullptr), 0);
        }
    }
    // An area whose pixel (x, y) (rows in memory order) is f(x, y).
    template <class F> Area area(int w, int h, int bits, F f) {
        Area a(GRImageNewArea(w, h, bits));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                GRImageSetPixel(row(a.get(), y), x, bits, f(x, y));
        return a;
    }
    // Steps by the stored row size, padding included: a row of three 8-bit pixels takes 4 bytes,
    // so row 1 starts at byte 4, not 3.
    static BYTE* row(BITMAPINFOHEADER* a, int y) {
        return GRImageAreaBits(a) + size_t(y) * GRImageAreaRowBytes(a);
    }
    static uint32_t px(const BITMAPINFOHEADER* a, int x, int y) {
        return GRImageGetPixel(GRImageAreaBits(a) + size_t(y) * GRImageAreaRowBytes(a), x,
                               a->biBitCount);
    }
};

TEST_F(TransformTest, MirrorsReverseRowsOfEveryWidthExactly) {
    struct Case {
        int width, bits;
    };
    // Widths 13 at 1 bit and 5 at 4 bits end inside a byte, so the mirror must leave the unused
    // tail bits out of the exchange.
    for (Case c : {Case{16, 1}, Case{13, 1}, Case{5, 4}, Case{6, 4}, Case{7, 8}, Case{3, 24}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.bits);
        const uint32_t mask = c.bits == 24 ? 0xFFFFFF : (1u << c.bits) - 1;
        // The product wraps modulo 2^32 as unsigned arithmetic. At 4 bits it reduces to (x + y) &
        // 15: row 1 of width 5 holds 1 2 3 4 5, and after the mirror its pixel 0 must read 5.
        auto value = [&](int x, int y) { return uint32_t(x * 2654435761u + y) & mask; };
        Area a = area(c.width, 2, c.bits, value);
        ASSERT_EQ(GRImageMirrorRows(a.get()), 0);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < c.width; ++x)
                EXPECT_EQ(px(a.get(), x, y), value(c.width - 1 - x, y)) << x;
    }
    Area tall = area(3, 4, 8, [](int x, int y) { return uint32_t(10 * y + x); });
    Area flipped(GRImageFlipRows(tall.get()));
    ASSERT_TRUE(flipped);
    // Row 3 moves to row 0, so pixel (2, 0) now holds 10 * 3 + 2 = 32.
    EXPECT_EQ(px(flipped.get(), 2, 0), 32u);
    EXPECT_EQ(px(flipped.get(), 0, 3), 0u);
}

TEST_F(TransformTest, TransposeTurnsColumnsIntoRows) {
    for (int bits : {1, 4, 8, 24}) {
        const uint32_t mask = bits == 24 ? 0xFFFFFF : (1u << bits) - 1;
        auto value = [&](int x, int y) { return uint32_t(x * 7 + y * 131 + 1) & mask; };
        // Unequal sides make an unswapped width and height visible. At 8 bits, input pixel (2, 1)
        // is 14 + 131 + 1 = 146 and must arrive at (1, 2).
        Area a = area(3, 2, bits, value);
        Area t(GRImageTurn(a.get()));
        ASSERT_TRUE(t);
        EXPECT_EQ(t->biWidth, 2);
        EXPECT_EQ(t->biHeight, 3);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 2; ++j)
                EXPECT_EQ(px(t.get(), j, i), value(i, j)) << bits;
    }
}

TEST_F(TransformTest, BrightnessAndContrast) {
    EXPECT_EQ(GRImageAdjustValue(0, 5, 0), 254);
    EXPECT_EQ(GRImageAdjustValue(10, 5, 0), 255);
    // 128 is the fixed point of contrast: level 5 pushes 200 away from it into the upper limit,
    // level -5 draws 50 in to 127.
    EXPECT_EQ(GRImageAdjustValue(128, 0, 5), 128);
    EXPECT_EQ(GRImageAdjustValue(200, 0, 5), 255);
    EXPECT_EQ(GRImageAdjustValue(50, 0, -5), 127);
    EXPECT_EQ(GRImageAdjustValue(100, -5, 0), 0);
    Area a = area(2, 1, 24, [](int, int) { return 0x102030u; });
    GRImageAdjustPixels(a.get(), 1, 0); // +50 on every component
    EXPECT_EQ(px(a.get(), 1, 0), 0x425262u);
    Area p = area(2, 1, 4, [](int x, int) { return uint32_t(x); });
    RGBQUAD saved[16] = {};
    // Contrast 5 about doubles the distance from 128: 100 lies 28 below and ends 56 below at 72,
    // 150 goes to 171, and 200 would pass 255 and is limited. The reserved byte 7 must come out as
    // 0.
    saved[3] = RGBQUAD{100, 150, 200, 7};
    GRImageAdjustColors(p.get(), saved, 0, 5);
    // The colour table follows the 40-byte BITMAPINFOHEADER directly.
    const auto* table = reinterpret_cast<RGBQUAD*>(reinterpret_cast<BYTE*>(p.get()) + 40);
    EXPECT_EQ(table[3].rgbBlue, 72);
    EXPECT_EQ(table[3].rgbGreen, 171);
    EXPECT_EQ(table[3].rgbRed, 255);
    EXPECT_EQ(table[3].rgbReserved, 0);
}

TEST_F(TransformTest, SharpnessSmoothsOrSharpensColourPictures) {
    // A single bright dot on grey.
    auto dot = [](int x, int y) { return x == 2 && y == 2 ? 200u : 100u; };
    Area a = area(5, 5, 8, dot);
    Area same(GRImageSharpen(a.get(), 0));
    EXPECT_EQ(px(same.get(), 2, 2), 200u);
    Area soft(GRImageSharpen(a.get(), -5)); // weight 1: the dot spreads
    EXPECT_LT(px(soft.get(), 2, 2), 130u);
    EXPECT_GT(px(soft.get(), 2, 2), 100u);
    EXPECT_GT(px(soft.get(), 1, 1), 100u);
    EXPECT_EQ(px(soft.get(), 0, 0), 100u); // borders are left alone
    Area sharp(GRImageSharpen(a.get(), 3));
    EXPECT_GT(px(sharp.get(), 2, 2), 200u); // the dot stands out further
    // The dot raises the smoothed value s of its neighbour above 100, so 2 x 100 - s falls below
    // 100.
    EXPECT_LT(px(sharp.get(), 1, 2), 100u); // and its ring darkens
    EXPECT_EQ(px(sharp.get(), 0, 0), 100u);
    // A 1-bit area must come back as an identical block, header and colour table included, even at
    // the highest level.
    Area mono = area(8, 3, 1, [](int x, int) { return uint32_t(x & 1); });
    Area kept(GRImageSharpen(mono.get(), 5));
    EXPECT_EQ(GRImageAreaSize(kept.get()), GRImageAreaSize(mono.get()));
    EXPECT_EQ(0, std::memcmp(kept.get(), mono.get(), GRImageAreaSize(mono.get())));
}

TEST_F(TransformTest, TwentyFourBitsToThe332Palette) {
    Area a = area(1, 1, 24, [](int, int) { return 0x4080FFu; }); // b FF, g 80, r 40
    Area e(GRImageTo8Bit(a.get()));
    ASSERT_TRUE(e);
    // Red 0x40 keeps its top three bits 010, green 0x80 keeps 100 and blue 0xFF its top two 11;
    // together 01010011 is 0x53.
    EXPECT_EQ(px(e.get(), 0, 0), 0x53u);
    EXPECT_EQ(GRImagePalette332(0xFF).rgbRed, 255);
    EXPECT_EQ(GRImagePalette332(0x53).rgbBlue, 255);
    EXPECT_EQ(GRImagePalette332(0x53).rgbGreen, 4 * 255 / 7);
}

TEST_F(TransformTest, RotationTables) {
    struct Case {
        int16_t q;
        uint32_t m;
        int16_t fullQ;
        uint32_t fullM;
        int16_t bandQ;
        uint32_t bandM;
    };
    // The full and band results differ only where an odd turn meets a mirror bit, as in {1, 1} and
    // {3, 1}. A half turn becomes both mirrors, so {2, 1} leaves mirror bits 1 ^ 3 = 2 and no
    // turn.
    const Case cases[] = {{0, 1, 0, 1, 0, 1}, {1, 0, 1, 2, 1, 2}, {1, 1, 1, 3, 3, 3},
                          {2, 1, 0, 2, 0, 2}, {3, 0, 3, 1, 3, 1}, {3, 1, 3, 0, 1, 2}};
    for (const Case& c : cases) {
        int16_t q = c.q;
        uint32_t m = c.m;
        GRImageNormaliseTurns(&q, &m);
        EXPECT_EQ(q, c.fullQ);
        EXPECT_EQ(m, c.fullM);
        // Both functions rewrite their arguments, so the inputs are restored before the second
        // call.
        q = c.q;
        m = c.m;
        GRImageNormaliseBandTurns(&q, &m);
        EXPECT_EQ(q, c.bandQ) << c.q << "," << c.m;
        EXPECT_EQ(m, c.bandM) << c.q << "," << c.m;
    }
}

TEST_F(TransformTest, SamplersKeepTheEdgesOfEnlargedRows) {
    const BYTE src[4] = {1, 2, 3, 4};
    BYTE out[10] = {};
    // The step is 26214; pixel 9 takes source (9 * 26214) >> 16 = 3, the last column.
    GRBmpSample8(src, out, (4u << 16) / 10, 10);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[9], 4);
    const BYTE bits[1] = {0xA0}; // 1 0 1 0
    BYTE wide[1] = {};
    GRBmpSample1(bits, wide, (4u << 16) / 8, 8);
    EXPECT_EQ(wide[0], 0xCC);
    const BYTE nibbles[2] = {0x12, 0x34};
    BYTE n[2] = {};
    // A step of two whole pixels picks nibbles 0 and 2, which are 1 and 3.
    GRBmpSample4(nibbles, n, 2u << 16, 2);
    EXPECT_EQ(n[0], 0x13);
    const BYTE pixels[6] = {1, 2, 3, 4, 5, 6};
    BYTE p[6] = {};
    GRBmpSample24(pixels, p, 1u << 15, 2); // half steps repeat the first
    EXPECT_EQ(p[3], 1);
    BYTE s1[1] = {};
    // Here the step has 8 fraction bits, so 128 is one half and each source bit appears twice.
    GRImageScaleRow1(bits, s1, 128, 8);
    EXPECT_EQ(s1[0], 0xCC);
    BYTE copy[3] = {};
    // Partial bytes count as whole ones: 3 nibbles take 2 bytes, and so do 9 bits.
    EXPECT_EQ(GRImageCopyRow4(nibbles, copy, 3), 2);
    EXPECT_EQ(GRImageCopyRow1(nibbles, copy, 9), 2);
}

TEST_F(TransformTest, InvertComplementsEveryByte) {
    Area a = area(3, 2, 8, [](int x, int y) { return uint32_t(x + 10 * y); });
    GRImageInvert(a.get());
    EXPECT_EQ(px(a.get(), 2, 1), 255u - 12u);
}

} // namespace
