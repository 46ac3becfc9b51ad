// Raster operations through the public calls: every ternary code against
// its truth table, the named codes against their formulas, the binary mix
// modes, and colour conversion between monochrome and colour bitmaps.
#include "platform/gdi/canvas_fixture.h"
#include "platform/gdi/raster_ops.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

using gditest::Canvas;

namespace {

// A brush whose column x has pattern bit (x >> 2) & 1 in every channel.
HBRUSH patternColumns() {
    HBITMAP bm = CreateBitmap(8, 8, 1, 32, nullptr);
    std::vector<uint32_t> px(64);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            px[size_t(y * 8 + x)] = ((x >> 2) & 1) ? 0xFFFFFF : 0;
    SetBitmapBits(bm, 64 * 4, px.data());
    HBRUSH b = CreatePatternBrush(bm);
    DeleteObject(bm);
    return b;
}

TEST(RasterOps, EveryTernaryCodeFollowsItsTruthTable) {
    // Pixel i carries pattern bit i>>2, source bit i>>1 and destination
    // bit i, so one 8-pixel row exercises the whole truth table.
    Canvas src(8, 1), dst(8, 1);
    for (int i = 0; i < 8; ++i)
        SetPixel(src.dc(), i, 0, ((i >> 1) & 1) ? RGB(255, 255, 255) : RGB(0, 0, 0));
    HBRUSH pat = patternColumns();
    SelectObject(dst.dc(), pat);
    for (int code = 0; code < 256; ++code) {
        for (int i = 0; i < 8; ++i)
            SetPixel(dst.dc(), i, 0, (i & 1) ? RGB(255, 255, 255) : RGB(0, 0, 0));
        ASSERT_TRUE(BitBlt(dst.dc(), 0, 0, 8, 1, src.dc(), 0, 0, DWORD(code) << 16));
        for (int i = 0; i < 8; ++i) {
            COLORREF want = ((code >> i) & 1) ? RGB(255, 255, 255) : RGB(0, 0, 0);
            ASSERT_EQ(dst.at(i, 0), want) << "code 0x" << std::hex << code << " pixel " << i;
        }
    }
    SelectObject(dst.dc(), GetStockObject(WHITE_BRUSH));
    DeleteObject(pat);
}

TEST(RasterOps, NamedCodesMatchTheirFormulas) {
    const uint32_t P = 0x3C5AF0, S = 0x66CC0F, D = 0xA5AA33;
    struct Case {
        DWORD rop;
        std::function<uint32_t(uint32_t, uint32_t, uint32_t)> f;
    } cases[] = {
        {SRCCOPY, [](auto, auto s, auto) { return s; }},
        {SRCPAINT, [](auto, auto s, auto d) { return s | d; }},
        {SRCAND, [](auto, auto s, auto d) { return s & d; }},
        {SRCINVERT, [](auto, auto s, auto d) { return s ^ d; }},
        {SRCERASE, [](auto, auto s, auto d) { return s & ~d; }},
        {NOTSRCCOPY, [](auto, auto s, auto) { return ~s; }},
        {NOTSRCERASE, [](auto, auto s, auto d) { return ~(s | d); }},
        {MERGECOPY, [](auto p, auto s, auto) { return p & s; }},
        {MERGEPAINT, [](auto, auto s, auto d) { return ~s | d; }},
        {PATCOPY, [](auto p, auto, auto) { return p; }},
        {PATPAINT, [](auto p, auto s, auto d) { return p | ~s | d; }},
        {PATINVERT, [](auto p, auto, auto d) { return p ^ d; }},
        {DSTINVERT, [](auto, auto, auto d) { return ~d; }},
        {BLACKNESS, [](auto, auto, auto) { return 0u; }},
        {WHITENESS, [](auto, auto, auto) { return 0xFFFFFFu; }},
        {0x00B8074A, [](auto p, auto s, auto d) { return ((d ^ p) & s) ^ p; }},
        {0x00E20746, [](auto p, auto s, auto d) { return ((p ^ d) & s) ^ d; }},
    };
    auto ref = [](uint32_t v) { return RGB(BYTE(v >> 16), BYTE(v >> 8), BYTE(v)); };
    Canvas src(3, 2, ref(S)), dst(3, 2);
    HBRUSH brush = CreateSolidBrush(ref(P));
    SelectObject(dst.dc(), brush);
    for (const Case& c : cases) {
        dst.clear(ref(D));
        ASSERT_TRUE(BitBlt(dst.dc(), 0, 0, 3, 2, src.dc(), 0, 0, c.rop));
        EXPECT_EQ(dst.at(2, 1), ref(c.f(P, S, D) & 0xFFFFFF)) << std::hex << c.rop;
    }
    SelectObject(dst.dc(), GetStockObject(WHITE_BRUSH));
    DeleteObject(brush);
}

TEST(RasterOps, BinaryMixModesCombinePenAndDestination) {
    const uint32_t P = 0x0FF055, D = 0x33CC99;
    auto ref = [](uint32_t v) { return RGB(BYTE(v >> 16), BYTE(v >> 8), BYTE(v)); };
    uint32_t expect[17] = {0,     0,        ~(P | D), ~P & D, ~P, P & ~D, ~D,    P ^ D,   ~(P & D),
                           P & D, ~(P ^ D), D,        ~P | D, P,  P | ~D, P | D, 0xFFFFFF};
    Canvas c(4, 4);
    HPEN pen = CreatePen(PS_SOLID, 0, ref(P));
    SelectObject(c.dc(), pen);
    for (int mode = R2_BLACK; mode <= R2_WHITE; ++mode) {
        c.clear(ref(D));
        SetROP2(c.dc(), mode);
        MoveToEx(c.dc(), 0, 1, nullptr);
        LineTo(c.dc(), 4, 1);
        EXPECT_EQ(c.at(2, 1), ref(expect[mode] & 0xFFFFFF)) << "mode " << mode;
        EXPECT_EQ(c.at(2, 2), ref(D)) << "mode " << mode;
    }
    EXPECT_EQ(SetROP2(c.dc(), 0), 0) << "out of range";
    SelectObject(c.dc(), GetStockObject(BLACK_PEN));
    DeleteObject(pen);
}

TEST(RasterOps, MonochromeAndColourConvertThroughTextAndBackground) {
    // Mono -> colour: black bits take the text colour, white bits the
    // background colour of the destination DC.
    Canvas mono(2, 1, RGB(255, 255, 255), true);
    SetPixel(mono.dc(), 0, 0, RGB(0, 0, 0));
    Canvas colour(2, 1);
    SetTextColor(colour.dc(), RGB(200, 10, 10));
    SetBkColor(colour.dc(), RGB(10, 10, 200));
    BitBlt(colour.dc(), 0, 0, 2, 1, mono.dc(), 0, 0, SRCCOPY);
    EXPECT_EQ(colour.at(0, 0), RGB(200, 10, 10));
    EXPECT_EQ(colour.at(1, 0), RGB(10, 10, 200));

    // Colour -> mono: the source's background colour becomes white, every
    // other colour black (the mask for a transparent blit).
    Canvas pic(3, 1, RGB(0, 255, 0));
    SetPixel(pic.dc(), 1, 0, RGB(255, 0, 0));
    SetPixel(pic.dc(), 2, 0, RGB(255, 255, 255));
    SetBkColor(pic.dc(), RGB(0, 255, 0));
    Canvas mask(3, 1, RGB(0, 0, 0), true);
    BitBlt(mask.dc(), 0, 0, 3, 1, pic.dc(), 0, 0, SRCCOPY);
    EXPECT_EQ(mask.at(0, 0), RGB(255, 255, 255));
    EXPECT_EQ(mask.at(1, 0), RGB(0, 0, 0));
    EXPECT_EQ(mask.at(2, 0), RGB(0, 0, 0));
}

TEST(RasterOps, MaskedTransparentBlitWithAndThenPaint) {
    // The classic two-step: AND the mask, then OR the image whose
    // transparent area was blacked out.
    Canvas dst(4, 1, RGB(10, 20, 30));
    Canvas mask(4, 1, RGB(255, 255, 255), true);
    SetPixel(mask.dc(), 1, 0, RGB(0, 0, 0));
    Canvas img(4, 1, RGB(0, 0, 0));
    SetPixel(img.dc(), 1, 0, RGB(250, 0, 0));
    SetTextColor(dst.dc(), RGB(0, 0, 0));
    SetBkColor(dst.dc(), RGB(255, 255, 255));
    BitBlt(dst.dc(), 0, 0, 4, 1, mask.dc(), 0, 0, SRCAND);
    BitBlt(dst.dc(), 0, 0, 4, 1, img.dc(), 0, 0, SRCPAINT);
    EXPECT_EQ(dst.at(0, 0), RGB(10, 20, 30));
    EXPECT_EQ(dst.at(1, 0), RGB(250, 0, 0));
    EXPECT_EQ(dst.at(3, 0), RGB(10, 20, 30));
}

TEST(RasterOps, MaskBltChoosesTheCodeByMaskBit) {
    Canvas src(4, 1, RGB(200, 0, 0)), dst(4, 1, RGB(0, 0, 90));
    HBITMAP mask = CreateBitmap(4, 1, 1, 1, nullptr);
    HDC mdc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(mdc, mask);
    PatBlt(mdc, 0, 0, 4, 1, WHITENESS);
    SetPixel(mdc, 2, 0, RGB(0, 0, 0));
    SelectObject(mdc, old);
    DeleteDC(mdc);
    // White mask bits copy the source, black ones keep the destination.
    ASSERT_TRUE(
        MaskBlt(dst.dc(), 0, 0, 4, 1, src.dc(), 0, 0, mask, 0, 0, MAKEROP4(SRCCOPY, 0x00AA0029)));
    EXPECT_EQ(dst.at(0, 0), RGB(200, 0, 0));
    EXPECT_EQ(dst.at(2, 0), RGB(0, 0, 90));
    EXPECT_EQ(dst.at(3, 0), RGB(200, 0, 0));
    DeleteObject(mask);
}

TEST(RasterOps, StretchModesAndMirroring) {
    // A 4x1 source shrunk to 2x1: BLACKONWHITE keeps black, WHITEONBLACK
    // keeps white, COLORONCOLOR drops pixels.
    Canvas src(4, 1, RGB(255, 255, 255));
    SetPixel(src.dc(), 1, 0, RGB(0, 0, 0));
    struct {
        int mode;
        COLORREF first;
    } cases[] = {{BLACKONWHITE, RGB(0, 0, 0)},
                 {WHITEONBLACK, RGB(255, 255, 255)},
                 {COLORONCOLOR, RGB(255, 255, 255)},
                 {HALFTONE, RGB(127, 127, 127)}};
    for (auto c : cases) {
        Canvas dst(2, 1, RGB(1, 2, 3));
        SetStretchBltMode(dst.dc(), c.mode);
        StretchBlt(dst.dc(), 0, 0, 2, 1, src.dc(), 0, 0, 4, 1, SRCCOPY);
        EXPECT_EQ(dst.at(0, 0), c.first) << "mode " << c.mode;
        EXPECT_EQ(dst.at(1, 0), RGB(255, 255, 255)) << "mode " << c.mode;
    }
    // Opposite signs of the widths mirror the image.
    Canvas seq(3, 1);
    SetPixel(seq.dc(), 0, 0, RGB(255, 0, 0));
    SetPixel(seq.dc(), 2, 0, RGB(0, 0, 255));
    Canvas dst(3, 1);
    StretchBlt(dst.dc(), 2, 0, -3, 1, seq.dc(), 0, 0, 3, 1, SRCCOPY);
    EXPECT_EQ(dst.at(0, 0), RGB(0, 0, 255));
    EXPECT_EQ(dst.at(2, 0), RGB(255, 0, 0));
    // Doubling: each source pixel becomes two.
    Canvas big(6, 1);
    StretchBlt(big.dc(), 0, 0, 6, 1, seq.dc(), 0, 0, 3, 1, SRCCOPY);
    EXPECT_EQ(big.at(0, 0), RGB(255, 0, 0));
    EXPECT_EQ(big.at(1, 0), RGB(255, 0, 0));
    EXPECT_EQ(big.at(2, 0), RGB(255, 255, 255));
    EXPECT_EQ(big.at(5, 0), RGB(0, 0, 255));
}

TEST(RasterOps, OverlappingBlitWithinOneBitmap) {
    Canvas c(6, 6);
    for (int x = 0; x < 6; ++x)
        for (int y = 0; y < 6; ++y)
            SetPixel(c.dc(), x, y, RGB(x * 40, y * 40, 0));
    BitBlt(c.dc(), 1, 1, 5, 5, c.dc(), 0, 0, SRCCOPY);
    EXPECT_EQ(c.at(5, 5), RGB(160, 160, 0));
    EXPECT_EQ(c.at(1, 1), RGB(0, 0, 0));
    BitBlt(c.dc(), 0, 0, 5, 5, c.dc(), 1, 1, SRCCOPY);
    EXPECT_EQ(c.at(0, 0), RGB(0, 0, 0));
    EXPECT_EQ(c.at(4, 4), RGB(160, 160, 0));
}

TEST(RasterOps, PatBltRefusesSourceCodesAndUsesBrushOrigin) {
    Canvas c(8, 1);
    EXPECT_FALSE(PatBlt(c.dc(), 0, 0, 8, 1, SRCCOPY));
    HBRUSH pat = patternColumns(); // columns 4..7 white, 0..3 black
    SelectObject(c.dc(), pat);
    SetBrushOrgEx(c.dc(), 2, 0, nullptr);
    PatBlt(c.dc(), 0, 0, 8, 1, PATCOPY);
    EXPECT_EQ(c.at(2, 0), RGB(0, 0, 0));
    EXPECT_EQ(c.at(1, 0), RGB(255, 255, 255)) << "pattern column 7 lands at x 1";
    EXPECT_EQ(c.at(6, 0), RGB(255, 255, 255));
    SelectObject(c.dc(), GetStockObject(WHITE_BRUSH));
    DeleteObject(pat);
}

} // namespace

// The blend of a coverage row, four pixels at a time where it can, against
// the rounded mix of each channel by the pixel: every coverage value on
// rows of every length up to 9, each pixel with its fourth byte set.
TEST(RasterOps, CoverageBlendIsTheRoundedMixOfEachChannel) {
    const uint32_t colours[] = {0x000000, 0xFFFFFF, 0x12A4F7, 0x80017F};
    const uint32_t grounds[] = {0xFF000000, 0x7FFFFFFF, 0xAA5BC30E, 0x01FE02FD};
    auto want = [](uint32_t colour, uint32_t ground, uint32_t k) {
        if (k == 0)
            return ground;
        uint32_t out = 0;
        for (int shift : {0, 8, 16}) {
            double mix = ((colour >> shift & 0xFF) * k + (ground >> shift & 0xFF) * (255 - k)) / 255.0;
            out |= uint32_t(std::floor(mix + 0.5)) << shift;
        }
        return out;
    };
    for (uint32_t colour : colours)
        for (uint32_t ground : grounds)
            for (int n = 1; n <= 9; ++n)
                for (int k0 = 0; k0 < 256; k0 += n) {
                    std::vector<uint8_t> coverage(static_cast<size_t>(n));
                    std::vector<uint32_t> row(static_cast<size_t>(n), ground);
                    for (int i = 0; i < n; ++i)
                        coverage[size_t(i)] = uint8_t(std::min(255, k0 + i * 37 % 256));
                    if (k0 == 0)
                        coverage.assign(size_t(n), n % 2 ? 0 : 255); // empty and full runs
                    platform::gdi::blendCoverageRow(row.data(), coverage.data(), n, colour);
                    for (int i = 0; i < n; ++i)
                        ASSERT_EQ(row[size_t(i)], want(colour, ground, coverage[size_t(i)]))
                            << std::hex << "colour " << colour << " ground " << ground << " coverage "
                            << int(coverage[size_t(i)]) << " of " << std::dec << n;
                }
}

// The mix of fill and pen over a pixel, against each channel's rounded
// quotient: every pair of shares, over colours that change with the pair,
// the ground's fourth byte set (it is dropped).
TEST(RasterOps, MixOfFillAndPenIsTheRoundedSumOfEachChannel) {
    std::mt19937 rng(255);
    const uint32_t edges[] = {0x000000, 0xFFFFFF, 0xFF00FF, 0x00FF00};
    for (uint32_t f = 0; f <= 255; ++f)
        for (uint32_t p = 0; f + p <= 255; ++p)
            for (int k = 0; k < 6; ++k) {
                const uint32_t dst = k < 4 ? edges[k] | 0xFF000000u : uint32_t(rng());
                const uint32_t fill = k < 4 ? edges[3 - k] : uint32_t(rng()) & 0xFFFFFF;
                const uint32_t pen = k < 4 ? edges[k ^ 1] : uint32_t(rng()) & 0xFFFFFF;
                uint32_t want = 0;
                for (int shift : {0, 8, 16}) {
                    auto c = [shift](uint32_t v) { return v >> shift & 0xFF; };
                    want |= (c(dst) * (255 - f - p) + c(fill) * f + c(pen) * p + 127) / 255 << shift;
                }
                ASSERT_EQ(platform::gdi::mix255(dst, fill, pen, f, p), want)
                    << std::hex << dst << " " << fill << " " << pen << std::dec << " shares " << f
                    << " " << p;
            }
}

namespace {
// One pixel of colour over ground at coverage k, each channel rounded as
// (sum + 127) / 255: what the blends of many pixels are held to.
uint32_t blendOnePixel(uint32_t colour, uint32_t ground, uint32_t k) {
    if (k == 0)
        return ground;
    uint32_t out = 0;
    for (int shift : {0, 8, 16}) {
        uint32_t x = (colour >> shift & 0xFF) * k + (ground >> shift & 0xFF) * (255 - k) + 127;
        out |= (x * 32897u >> 23) << shift;
    }
    return out;
}
} // namespace

// Long rows take the eight-pixel path: over random rows of random lengths,
// with runs of empty and full coverage mixed in and a different ground
// under every pixel, each pixel is what the one-pixel loop makes of it.
TEST(RasterOps, CoverageBlendOfLongRowsMatchesThePixelByPixelLoop) {
    std::mt19937 rng(28);
    for (int round = 0; round < 3000; ++round) {
        const int n = int(rng() % 70) + 1;
        const uint32_t colour = rng() & 0xFFFFFF;
        std::vector<uint8_t> coverage(static_cast<size_t>(n));
        for (int i = 0; i < n;) {
            const int run = int(rng() % 12) + 1;
            const uint32_t kind = rng() % 4; // empty, full or mixed runs
            for (int j = 0; j < run && i < n; ++j, ++i)
                coverage[size_t(i)] = kind == 0 ? 0 : kind == 1 ? 255 : uint8_t(rng());
        }
        std::vector<uint32_t> ground(static_cast<size_t>(n)), row(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            ground[size_t(i)] = row[size_t(i)] = uint32_t(rng());
        platform::gdi::blendCoverageRow(row.data(), coverage.data(), n, colour);
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(row[size_t(i)], blendOnePixel(colour, ground[size_t(i)], coverage[size_t(i)]))
                << std::hex << "colour " << colour << " ground " << ground[size_t(i)]
                << " coverage " << std::dec << int(coverage[size_t(i)]) << " at " << i << " of "
                << n;
    }
}

// A mask blended with a ground's table gives the bytes of blending each row
// alone: rows mostly of the table's ground with other pixels strewn in (its
// fourth byte set or not), masks of every width from 1 to 40 with empty,
// full and mixed runs, and tables made for another colour or ground.
TEST(RasterOps, MasksBlendedOverAKnownGroundMatchRowByRowBlends) {
    std::mt19937 rng(0x28);
    for (int round = 0; round < 4000; ++round) {
        const int n = int(rng() % 40) + 1, rows = int(rng() % 4) + 1;
        const uint32_t colour = rng() & 0xFFFFFF;
        uint32_t ground = rng() & 0xFFFFFF;
        if (round % 7 == 0)
            ground |= 0x5A000000; // a fourth byte: the table is not used
        platform::gdi::CoverageBlendTable table;
        table.build(round % 11 == 0 ? colour ^ 1 : colour, round % 13 == 0 ? ground ^ 0x100 : ground);
        const ptrdiff_t stride = n + 3;
        std::vector<uint8_t> coverage(size_t(stride) * rows);
        std::vector<uint32_t> image(size_t(stride) * rows);
        for (size_t i = 0; i < image.size();) {
            const int run = int(rng() % 12) + 1;
            const uint32_t kind = rng() % 4; // empty, full or mixed runs
            for (int j = 0; j < run && i < image.size(); ++j, ++i) {
                coverage[i] = kind == 0 ? 0 : kind == 1 ? 255 : uint8_t(rng());
                image[i] = rng() % 9 == 0 ? uint32_t(rng()) : ground;
            }
        }
        std::vector<uint32_t> want = image;
        for (int r = 0; r < rows; ++r)
            platform::gdi::blendCoverageRow(want.data() + r * stride, coverage.data() + r * stride, n,
                                            colour);
        platform::gdi::blendCoverageRect(image.data(), stride, coverage.data(), stride, n, rows, colour,
                                         table);
        ASSERT_EQ(image, want) << "round " << round << " width " << n << " rows " << rows;
    }
}

// Glyph planes over a plain fill: masks of whole empty, whole full and mixed
// eights (and runs that straddle them) over the table's ground, with pixels
// of another colour or with a fourth byte strewn in, on rows of 8 to 200
// pixels, each blended pixel against the one-pixel formula: full eights over
// the ground take the ground's mix, a row's last eight overlaps the one before.
TEST(RasterOps, GlyphMasksOverAPlainGroundMatchThePixelByPixelFormula) {
    std::mt19937 rng(0x1080);
    for (int round = 0; round < 3000; ++round) {
        const int n = int(rng() % 193) + 8, rows = int(rng() % 5) + 1;
        const uint32_t colour = round % 5 == 0 ? 0 : rng() & 0xFFFFFF;
        const uint32_t ground = round % 5 == 1 ? 0xFFFFFF : rng() & 0xFFFFFF;
        platform::gdi::CoverageBlendTable table;
        table.build(colour, ground);
        const ptrdiff_t stride = n + int(rng() % 9);
        std::vector<uint8_t> coverage(size_t(stride) * rows);
        std::vector<uint32_t> image(size_t(stride) * rows, ground);
        const uint32_t strewn = rng() % 4; // none, a few, many, most pixels off the ground
        for (size_t i = 0; i < image.size();) {
            // Aligned eights most of the time, as a glyph's blank columns are.
            const int run = rng() % 3 ? 8 : int(rng() % 20) + 1;
            const uint32_t kind = rng() % 4; // empty, full or mixed runs
            for (int j = 0; j < run && i < image.size(); ++j, ++i) {
                coverage[i] = kind == 0 ? 0 : kind == 1 ? 255 : uint8_t(rng());
                if (strewn && rng() % (strewn == 1 ? 97 : strewn == 2 ? 9 : 2) == 0)
                    image[i] = rng() % 2 ? uint32_t(rng()) : ground | 0x01000000;
            }
        }
        std::vector<uint32_t> want = image;
        for (int r = 0; r < rows; ++r)
            for (int i = 0; i < n; ++i) {
                const size_t at = size_t(r * stride + i);
                want[at] = blendOnePixel(colour, image[at], coverage[at]);
            }
        platform::gdi::blendCoverageRect(image.data(), stride, coverage.data(), stride, n, rows, colour,
                                         table);
        if (image != want) {
            const size_t at = size_t(std::mismatch(image.begin(), image.end(), want.begin()).first -
                                     image.begin());
            FAIL() << "round " << round << " width " << n << " rows " << rows << " at " << at
                   << std::hex << ": " << image[at] << " against " << want[at] << " coverage "
                   << int(coverage[at]);
        }
    }
}

// A colour blended over a pixel by coverage is what mix255 makes of it as a
// pen alone or as a fill alone, for every ground channel, colour channel and
// coverage, in each of the blend's paths: rows of three pixels (one at a
// time), of four (four at a time), of 256 (eight at a time) and of thirteen
// (eight, then the last eight again). Each channel sees the triples in its
// own order, and the ground's fourth byte is kept only where nothing covers.
TEST(RasterOps, CoverageBlendGivesTheMixOfAPenOrAFillAloneForEveryChannel) {
    std::vector<uint8_t> coverage(256);
    for (int k = 0; k < 256; ++k)
        coverage[size_t(k)] = uint8_t(k);
    auto spread = [](uint32_t v) { return (255 - v) << 16 | (v ^ 0xA5) << 8 | v; };
    std::vector<uint32_t> want(256), row(256);
    for (uint32_t c = 0; c < 256; ++c) {
        const uint32_t colour = spread(c);
        for (uint32_t g = 0; g < 256; ++g) {
            const uint32_t ground = spread(g) | (g ^ 0x3C) << 24;
            for (uint32_t k = 0; k < 256; ++k) {
                const uint32_t asPen = platform::gdi::mix255(ground, 0, colour, 0, k);
                ASSERT_EQ(asPen, platform::gdi::mix255(ground, colour, 0, k, 0));
                want[k] = k ? asPen : ground;
            }
            for (int piece : {3, 4, 256, 13}) {
                row.assign(256, ground);
                for (int i = 0; i < 256; i += piece)
                    platform::gdi::blendCoverageRow(row.data() + i, coverage.data() + i,
                                                    std::min(piece, 256 - i), colour);
                if (row != want) {
                    const size_t k = size_t(std::mismatch(row.begin(), row.end(), want.begin()).first -
                                            row.begin());
                    FAIL() << std::hex << "colour " << colour << " ground " << ground << " coverage "
                           << std::dec << k << " in rows of " << piece << ": " << std::hex << row[k]
                           << " against " << want[k];
                }
            }
        }
    }
}

// Runs of every length up to past the wide stores' threshold, from every
// alignment: each sets exactly its own pixels, the fourth byte too.
TEST(RasterOps, SolidRunsSetTheirPixelsAndNoneBeside) {
    constexpr uint32_t kGround = 0xA5A5A5A5u, kColour = 0x0012F0E1u;
    for (int start = 0; start < 8; ++start)
        for (int n = 0; n <= 200; ++n) {
            std::vector<uint32_t> row(size_t(start + n + 8), kGround);
            platform::gdi::fillPixels(row.data() + start, n, kColour);
            for (int i = 0; i < int(row.size()); ++i)
                ASSERT_EQ(row[size_t(i)], i >= start && i < start + n ? kColour : kGround)
                    << "pixel " << i << " of a run of " << n << " from " << start;
        }
}
