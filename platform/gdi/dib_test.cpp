// Device-independent bitmaps: round trips through GetDIBits and SetDIBits
// in every depth and both row orders, palette-index colour tables, RLE
// input, the DIB-to-device calls and DIB sections.
#include "platform/gdi/canvas_fixture.h"
#include "platform/win32/kernel.h"
#include "platform/win32/resources.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using gditest::Canvas;

namespace {

struct Dib {
    BITMAPINFOHEADER header{};
    RGBQUAD colors[256]{};
    BITMAPINFO* info() { return reinterpret_cast<BITMAPINFO*>(this); }
};

Dib header(int w, int h, int bits, DWORD compression = BI_RGB) {
    Dib d;
    d.header.biSize = sizeof(BITMAPINFOHEADER);
    d.header.biWidth = w;
    d.header.biHeight = h;
    d.header.biPlanes = 1;
    d.header.biBitCount = WORD(bits);
    d.header.biCompression = compression;
    return d;
}

// Colours each depth holds exactly.
COLORREF sample(int bits, int i) {
    static const COLORREF vga[] = {RGB(0, 0, 0),       RGB(128, 0, 0),  RGB(0, 128, 0),
                                   RGB(255, 255, 0),   RGB(0, 0, 255),  RGB(192, 192, 192),
                                   RGB(255, 255, 255), RGB(0, 255, 255)};
    switch (bits) {
    case 1:
        return (i % 3) ? RGB(255, 255, 255) : RGB(0, 0, 0);
    case 4:
        return vga[i % 8];
    case 8:
        return RGB((i % 6) * 51, ((i / 6) % 6) * 51, ((i / 36) % 6) * 51);
    case 16: { // 5-5-5
        auto c = [](int v) { return BYTE(v * 255 / 31); };
        return RGB(c(i % 32), c((i * 7) % 32), c((i * 13) % 32));
    }
    case 565: {
        auto c = [](int v, int max) { return BYTE(v * 255 / max); };
        return RGB(c(i % 32, 31), c((i * 7) % 64, 63), c((i * 13) % 32, 31));
    }
    default:
        return RGB(i * 37, i * 11, 255 - i * 5);
    }
}

TEST(Dib, RoundTripsInEveryDepthAndRowOrder) {
    const int W = 13, H = 5;
    struct Case {
        int bits;
        DWORD compression;
        DWORD masks[3];
    } cases[] = {
        {1, BI_RGB, {}},
        {4, BI_RGB, {}},
        {8, BI_RGB, {}},
        {16, BI_RGB, {}},
        {16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}},
        {24, BI_RGB, {}},
        {32, BI_RGB, {}},
        {32, BI_BITFIELDS, {0xFF0000, 0xFF00, 0xFF}},
    };
    for (const Case& c : cases) {
        for (bool topDown : {false, true}) {
            Canvas src(W, H);
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x)
                    SetPixel(src.dc(), x, y,
                             sample(c.bits == 16 && c.compression == BI_BITFIELDS ? 565 : c.bits,
                                    y * W + x));
            Dib d = header(W, topDown ? -H : H, c.bits, c.compression);
            if (c.compression == BI_BITFIELDS)
                std::memcpy(d.colors, c.masks, sizeof c.masks);
            std::vector<BYTE> bits(size_t((W * c.bits + 31) / 32 * 4 * H));
            SelectObject(src.dc(), GetStockObject(WHITE_BRUSH));
            HGDIOBJ held = SelectObject(src.dc(), CreateCompatibleBitmap(src.dc(), 1, 1));
            ASSERT_EQ(
                GetDIBits(src.dc(), src.bitmap(), 0, H, bits.data(), d.info(), DIB_RGB_COLORS), H)
                << c.bits;
            DeleteObject(SelectObject(src.dc(), held));
            Canvas dst(W, H, RGB(1, 2, 3));
            ASSERT_EQ(
                SetDIBits(dst.dc(), dst.bitmap(), 0, H, bits.data(), d.info(), DIB_RGB_COLORS), H);
            EXPECT_EQ(testkit::countDifferences(src.image(), dst.image()), 0)
                << c.bits << " bits, compression " << c.compression
                << (topDown ? " top-down" : " bottom-up");
        }
    }
}

TEST(Dib, BottomUpRowsAndPackedPixelsAreLaidOutAsStored) {
    // Two rows of 4 pixels at 4 bits: the first stored row is the bottom one.
    Dib d = header(4, 2, 4);
    d.colors[1] = RGBQUAD{0, 0, 255, 0}; // red
    d.colors[2] = RGBQUAD{255, 0, 0, 0}; // blue
    BYTE bits[8] = {0x12, 0x00, 0, 0, 0x21, 0x10, 0, 0};
    Canvas cv(4, 2);
    ASSERT_EQ(SetDIBitsToDevice(cv.dc(), 0, 0, 4, 2, 0, 0, 0, 2, bits, d.info(), DIB_RGB_COLORS),
              2);
    EXPECT_EQ(cv.at(0, 1), RGB(255, 0, 0));
    EXPECT_EQ(cv.at(1, 1), RGB(0, 0, 255));
    EXPECT_EQ(cv.at(0, 0), RGB(0, 0, 255));
    EXPECT_EQ(cv.at(2, 0), RGB(255, 0, 0));
    EXPECT_EQ(cv.at(3, 0), RGB(0, 0, 0));
}

TEST(Dib, PaletteIndexColourTablesUseTheSelectedPalette) {
    struct {
        WORD ver = 0x300, count = 2;
        PALETTEENTRY e[2] = {{10, 20, 30, 0}, {200, 150, 100, 0}};
    } lp;
    HPALETTE pal = CreatePalette(reinterpret_cast<LOGPALETTE*>(&lp));
    Canvas cv(2, 1);
    SelectPalette(cv.dc(), pal, FALSE);
    RealizePalette(cv.dc());
    Dib d = header(2, 1, 8);
    WORD idx[2] = {1, 0};
    std::memcpy(d.colors, idx, sizeof idx);
    BYTE bits[4] = {0, 1, 0, 0};
    SetDIBitsToDevice(cv.dc(), 0, 0, 2, 1, 0, 0, 0, 1, bits, d.info(), DIB_PAL_COLORS);
    EXPECT_EQ(cv.at(0, 0), RGB(200, 150, 100));
    EXPECT_EQ(cv.at(1, 0), RGB(10, 20, 30));
    // PALETTEINDEX colours resolve through the same palette.
    EXPECT_EQ(SetPixel(cv.dc(), 0, 0, PALETTEINDEX(1)), RGB(200, 150, 100));
    EXPECT_EQ(SetPixel(cv.dc(), 1, 0, PALETTERGB(1, 2, 3)), RGB(1, 2, 3));
    SelectPalette(cv.dc(), static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), FALSE);
    DeleteObject(pal);
}

TEST(Dib, RunLengthEncodedInput) {
    // RLE8, 6x2: a run of 3 of colour 1, 3 literals, end of line; a jump
    // right by 4 then a run of 2 of colour 2, end of bitmap.
    Dib d = header(6, 2, 8, BI_RLE8);
    d.colors[1] = RGBQUAD{0, 0, 255, 0};
    d.colors[2] = RGBQUAD{0, 255, 0, 0};
    BYTE rle8[] = {3, 1, 0, 3, 2, 1, 2, 0, 0, 0, 0, 2, 4, 0, 2, 2, 0, 1};
    d.header.biSizeImage = sizeof rle8;
    Canvas cv(6, 2);
    SetDIBitsToDevice(cv.dc(), 0, 0, 6, 2, 0, 0, 0, 2, rle8, d.info(), DIB_RGB_COLORS);
    EXPECT_EQ(cv.at(0, 1), RGB(255, 0, 0));
    EXPECT_EQ(cv.at(2, 1), RGB(255, 0, 0));
    EXPECT_EQ(cv.at(3, 1), RGB(0, 255, 0));
    EXPECT_EQ(cv.at(4, 1), RGB(255, 0, 0));
    EXPECT_EQ(cv.at(4, 0), RGB(0, 255, 0));
    EXPECT_EQ(cv.at(5, 0), RGB(0, 255, 0));
    EXPECT_EQ(cv.at(3, 0), RGB(0, 0, 0)) << "skipped pixels take colour 0";

    // RLE4: a run alternates its two nibbles.
    Dib d4 = header(5, 1, 4, BI_RLE4);
    d4.colors[1] = RGBQUAD{0, 0, 255, 0};
    d4.colors[2] = RGBQUAD{255, 0, 0, 0};
    BYTE rle4[] = {5, 0x12, 0, 1};
    d4.header.biSizeImage = sizeof rle4;
    HBITMAP bm = CreateDIBitmap(cv.dc(), &d4.header, CBM_INIT, rle4, d4.info(), DIB_RGB_COLORS);
    ASSERT_NE(bm, nullptr);
    Canvas probe(5, 1);
    HDC mem = CreateCompatibleDC(probe.dc());
    HGDIOBJ old = SelectObject(mem, bm);
    BitBlt(probe.dc(), 0, 0, 5, 1, mem, 0, 0, SRCCOPY);
    SelectObject(mem, old);
    DeleteDC(mem);
    DeleteObject(bm);
    EXPECT_EQ(probe.at(0, 0), RGB(255, 0, 0));
    EXPECT_EQ(probe.at(1, 0), RGB(0, 0, 255));
    EXPECT_EQ(probe.at(4, 0), RGB(255, 0, 0));

    // A stream cut short stops cleanly; a wrong depth is refused.
    BYTE cut[] = {0, 9, 1};
    d.header.biSizeImage = sizeof cut;
    SetDIBitsToDevice(cv.dc(), 0, 0, 6, 2, 0, 0, 0, 2, cut, d.info(), DIB_RGB_COLORS);
    Dib bad = header(6, 2, 4, BI_RLE8);
    EXPECT_EQ(SetDIBitsToDevice(cv.dc(), 0, 0, 6, 2, 0, 0, 0, 2, rle8, bad.info(), DIB_RGB_COLORS),
              0);
}

TEST(Dib, StretchDibitsScalesAndCountsFromTheBottom) {
    Dib d = header(2, 2, 24);
    // Bottom row first: red, green / top row: blue, white.
    BYTE bits[16] = {0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0};
    Canvas cv(4, 4);
    ASSERT_EQ(
        StretchDIBits(cv.dc(), 0, 0, 4, 4, 0, 0, 2, 2, bits, d.info(), DIB_RGB_COLORS, SRCCOPY), 2);
    EXPECT_EQ(cv.at(0, 0), RGB(0, 0, 255));
    EXPECT_EQ(cv.at(3, 1), RGB(255, 255, 255));
    EXPECT_EQ(cv.at(1, 3), RGB(255, 0, 0));
    EXPECT_EQ(cv.at(2, 2), RGB(0, 255, 0));
    // The source origin counts from the bottom-left: (0, 1) is the top row.
    Canvas one(1, 1);
    StretchDIBits(one.dc(), 0, 0, 1, 1, 1, 1, 1, 1, bits, d.info(), DIB_RGB_COLORS, SRCCOPY);
    EXPECT_EQ(one.at(0, 0), RGB(255, 255, 255));
}

TEST(Dib, SectionsShareBitsWithDrawing) {
    for (int bits : {8, 32}) {
        Dib d = header(4, -2, bits); // top-down
        for (int i = 0; i < 256; ++i)
            d.colors[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
        void* p = nullptr;
        HBITMAP sec = CreateDIBSection(nullptr, d.info(), DIB_RGB_COLORS, &p, nullptr, 0);
        ASSERT_NE(sec, nullptr);
        ASSERT_NE(p, nullptr);
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, sec);
        SetPixel(dc, 1, 0, RGB(200, 200, 200));
        GdiFlush();
        if (bits == 8)
            EXPECT_EQ(static_cast<BYTE*>(p)[1], 200);
        else
            EXPECT_EQ(static_cast<uint32_t*>(p)[1] & 0xFFFFFF, 0xC8C8C8u);
        // Writing the bits shows in the next drawing call.
        if (bits == 8)
            static_cast<BYTE*>(p)[4 + 2] = 77;
        else
            static_cast<uint32_t*>(p)[4 + 2] = 0x4D4D4D;
        EXPECT_EQ(GetPixel(dc, 2, 1), RGB(77, 77, 77)) << bits;
        DIBSECTION ds{};
        EXPECT_EQ(GetObjectA(sec, sizeof ds, &ds), int(sizeof ds));
        EXPECT_EQ(ds.dsBm.bmBits, p);
        EXPECT_EQ(ds.dsBmih.biBitCount, bits);
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(sec);
    }
}

TEST(Dib, DamagedHeadersAreRefused) {
    BYTE bits[64] = {};
    Canvas cv(4, 4);
    struct {
        int w, h, bpp;
        DWORD comp;
    } bad[] = {{0, 4, 8, BI_RGB},   {4, 0, 8, BI_RGB},
               {4, 4, 7, BI_RGB},   {4, 4, 24, BI_BITFIELDS},
               {4, -4, 8, BI_RLE8}, {1 << 20, 1 << 20, 8, BI_RGB},
               {4, 4, 8, 99}};
    for (auto b : bad) {
        Dib d = header(b.w, b.h, b.bpp, b.comp);
        EXPECT_EQ(
            SetDIBitsToDevice(cv.dc(), 0, 0, 4, 4, 0, 0, 0, 4, bits, d.info(), DIB_RGB_COLORS), 0)
            << b.w << "x" << b.h << "@" << b.bpp;
    }
    // Bit-field masks cut through by the header's end: nothing past it is read.
    Dib f = header(4, 4, 32, BI_BITFIELDS);
    std::vector<BYTE> cut(46);
    std::memcpy(cut.data(), &f.header, 40);
    cut[0] = 46;
    EXPECT_EQ(SetDIBitsToDevice(cv.dc(), 0, 0, 4, 4, 0, 0, 0, 4, bits,
                                reinterpret_cast<const BITMAPINFO*>(cut.data()), DIB_RGB_COLORS),
              0);
    Dib d = header(4, 4, 8);
    d.header.biSize = 7;
    EXPECT_EQ(
        StretchDIBits(cv.dc(), 0, 0, 4, 4, 0, 0, 4, 4, bits, d.info(), DIB_RGB_COLORS, SRCCOPY), 0);
}

TEST(Dib, GetDibitsReportsTheFormat) {
    Canvas cv(7, 3);
    Dib d = header(0, 0, 0);
    EXPECT_EQ(GetDIBits(cv.dc(), cv.bitmap(), 0, 3, nullptr, d.info(), DIB_RGB_COLORS), 3);
    EXPECT_EQ(d.header.biWidth, 7);
    EXPECT_EQ(d.header.biHeight, 3);
    EXPECT_EQ(d.header.biBitCount, 32);
    EXPECT_EQ(d.header.biSizeImage, 7u * 4 * 3);
    BITMAP bm;
    GetObjectA(cv.bitmap(), sizeof bm, &bm);
    EXPECT_EQ(bm.bmBitsPixel, 32);
    EXPECT_EQ(bm.bmWidthBytes, 28);
}

} // namespace

namespace {

TEST(Dib, LoadBitmapFromAResourceLibrary) {
    // The test library in the installation root: PGT_ROOT, else beside the
    // tests folder.
    const char* root = std::getenv("PGT_ROOT");
    std::string path = (root ? std::string(root) : platform::programDirectory() + "/../root") +
                       "/libpgtgditestres.so";
    HMODULE lib = LoadLibraryA(path.c_str());
    ASSERT_NE(lib, nullptr) << path;
    HBITMAP bm = LoadBitmapA(lib, MAKEINTRESOURCEA(96));
    ASSERT_NE(bm, nullptr);
    BITMAP info{};
    GetObjectA(bm, sizeof info, &info);
    EXPECT_EQ(info.bmWidth, 4);
    EXPECT_EQ(info.bmHeight, 3);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bm);
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 0, 0)) << "the top row of the script";
    EXPECT_EQ(GetPixel(dc, 3, 0), RGB(0, 255, 0));
    EXPECT_EQ(GetPixel(dc, 1, 1), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(dc, 3, 2), RGB(255, 0, 0));
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bm);
    EXPECT_EQ(LoadBitmapA(lib, MAKEINTRESOURCEA(4711)), nullptr);
    FreeLibrary(lib);
}

} // namespace
