// Metafiles: recording DCs of both formats, playing them back into a DC,
// the conversions between the formats, damaged bits, and a reading of our
// placeable files by an outside reader (wmf2gd).
#include "platform/gdi/canvas_fixture.h"
#include "platform/win32/gdi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

using gditest::AliasedEdges;
using gditest::Canvas;

namespace {

// A drawing that touches pens, brushes, fonts, shapes, lines, blits,
// clipping and saved states.
void drawScene(HDC dc) {
    HPEN pen = CreatePen(PS_SOLID, 3, RGB(0, 0, 160));
    HBRUSH red = CreateSolidBrush(RGB(220, 30, 30));
    HBRUSH hatch = CreateHatchBrush(HS_CROSS, RGB(0, 128, 0));
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HGDIOBJ oldBrush = SelectObject(dc, red);
    Rectangle(dc, 10, 10, 70, 50);
    SelectObject(dc, hatch);
    Ellipse(dc, 80, 10, 150, 60);
    int saved = SaveDC(dc);
    IntersectClipRect(dc, 0, 70, 60, 110);
    SelectObject(dc, GetStockObject(BLACK_BRUSH));
    Ellipse(dc, 20, 65, 100, 115); // cut at x = 60
    RestoreDC(dc, saved);
    POINT tri[3] = {{100, 110}, {150, 70}, {150, 110}};
    SelectObject(dc, red);
    Polygon(dc, tri, 3);
    MoveToEx(dc, 5, 115, nullptr);
    LineTo(dc, 155, 115);
    RECT band{160, 10, 190, 110};
    FillRect(dc, &band, hatch);
    PatBlt(dc, 165, 50, 20, 20, BLACKNESS);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(pen);
    DeleteObject(red);
    DeleteObject(hatch);
}

std::vector<uint8_t> wmfBits(HMETAFILE mf) {
    std::vector<uint8_t> bits(GetMetaFileBitsEx(mf, 0, nullptr));
    GetMetaFileBitsEx(mf, UINT(bits.size()), bits.data());
    return bits;
}

HMETAFILE recordWmf(const std::function<void(HDC)>& draw) {
    HDC mdc = CreateMetaFileA(nullptr);
    EXPECT_NE(mdc, nullptr);
    draw(mdc);
    return CloseMetaFile(mdc);
}

testkit::Image direct(const std::function<void(HDC)>& draw, int w = 200, int h = 120) {
    Canvas c(w, h);
    draw(c.dc());
    return c.image();
}

// Pixels whose colour differs by more than `tolerance` in a channel.
long farPixels(const testkit::Image& a, const testkit::Image& b, int tolerance) {
    if (a.width != b.width || a.height != b.height)
        return -1;
    long n = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
        for (int s : {0, 8, 16})
            if (std::abs(int((a.pixels[i] >> s) & 255) - int((b.pixels[i] >> s) & 255)) >
                tolerance) {
                ++n;
                break;
            }
    return n;
}

// Both ways, over the whole of `a`.
long unmatched(const testkit::Image& a, const testkit::Image& b, int tolerance) {
    if (a.width != b.width || a.height != b.height)
        return -1;
    return gditest::unmatchedPixels(a, b, RECT{0, 0, a.width, a.height}, tolerance);
}

TEST(MetafileTest, RecordedWindowsMetafilePlaysLikeTheDirectDrawing) {
    AliasedEdges aliased;
    HMETAFILE mf = recordWmf(drawScene);
    ASSERT_NE(mf, nullptr);
    Canvas played(200, 120);
    ASSERT_TRUE(PlayMetaFile(played.dc(), mf));
    EXPECT_EQ(testkit::countDifferences(played.image(), direct(drawScene)), 0);
    DeleteMetaFile(mf);
}

TEST(MetafileTest, PatternBrushesAndBitmapsTravelAsDeviceIndependentBitmaps) {
    AliasedEdges aliased;
    // A striped 8 x 8 pattern and a small picture blitted from a memory DC.
    auto draw = [](HDC dc) {
        Canvas tile(8, 8, RGB(255, 255, 0));
        RECT stripe{0, 0, 8, 3};
        HBRUSH blue = CreateSolidBrush(RGB(0, 0, 200));
        FillRect(tile.dc(), &stripe, blue);
        HBRUSH pattern = CreatePatternBrush(tile.bitmap());
        RECT area{10, 10, 90, 90};
        FillRect(dc, &area, pattern);
        Canvas photo(20, 10, RGB(200, 0, 0));
        RECT half{0, 0, 10, 10};
        FillRect(photo.dc(), &half, blue);
        BitBlt(dc, 120, 20, 20, 10, photo.dc(), 0, 0, SRCCOPY);
        StretchBlt(dc, 120, 50, 40, 20, photo.dc(), 0, 0, 20, 10, SRCCOPY);
        DeleteObject(pattern);
        DeleteObject(blue);
    };
    HMETAFILE mf = recordWmf(draw);
    std::vector<WORD> functions;
    Canvas played(200, 120);
    EnumMetaFile(
        played.dc(), mf,
        [](HDC, HANDLETABLE*, METARECORD* r, int, LPARAM data) -> int {
            reinterpret_cast<std::vector<WORD>*>(data)->push_back(r->rdFunction);
            return 1;
        },
        LPARAM(&functions));
    auto has = [&](WORD f) { return std::count(functions.begin(), functions.end(), f); };
    EXPECT_EQ(has(META_DIBCREATEPATTERNBRUSH), 1);
    EXPECT_EQ(has(META_STRETCHDIB), 2);
    played.clear(RGB(255, 255, 255));
    ASSERT_TRUE(PlayMetaFile(played.dc(), mf));
    EXPECT_EQ(testkit::countDifferences(played.image(), direct(draw)), 0);
    DeleteMetaFile(mf);
    HDC edc = CreateEnhMetaFileA(nullptr, nullptr, nullptr, nullptr);
    draw(edc);
    HENHMETAFILE emf = CloseEnhMetaFile(edc);
    ENHMETAHEADER h;
    GetEnhMetaFileHeader(emf, sizeof h, &h);
    Canvas viaEmf(200, 120);
    RECT at = h.rclBounds;
    PlayEnhMetaFile(viaEmf.dc(), emf, &at);
    EXPECT_LT(farPixels(viaEmf.image(), direct(draw), 0), 300);
    DeleteEnhMetaFile(emf);
}

TEST(MetafileTest, RecordingDcAnswersStateQueriesAndIsAMetafileDevice) {
    HDC mdc = CreateMetaFileA(nullptr);
    EXPECT_EQ(GetDeviceCaps(mdc, TECHNOLOGY), DT_METAFILE);
    SetTextColor(mdc, RGB(1, 2, 3));
    EXPECT_EQ(GetTextColor(mdc), RGB(1, 2, 3));
    SetMapMode(mdc, MM_ANISOTROPIC);
    SetWindowExtEx(mdc, 1000, 1000, nullptr);
    SIZE ext{};
    GetWindowExtEx(mdc, &ext);
    EXPECT_EQ(ext.cx, 1000);
    MoveToEx(mdc, 3, 4, nullptr);
    LineTo(mdc, 30, 40);
    POINT pos{};
    GetCurrentPositionEx(mdc, &pos);
    EXPECT_EQ(pos.x, 30);
    HMETAFILE mf = CloseMetaFile(mdc);
    ASSERT_NE(mf, nullptr);
    std::vector<uint8_t> bits = wmfBits(mf);
    METAHEADER h;
    std::memcpy(&h, bits.data(), sizeof h);
    EXPECT_EQ(h.mtType, 1);
    EXPECT_EQ(h.mtHeaderSize, 9);
    EXPECT_EQ(size_t(h.mtSize) * 2, bits.size());
    DeleteMetaFile(mf);
    EXPECT_FALSE(DeleteMetaFile(mf)); // a handle is deleted once
}

TEST(MetafileTest, PlaybackUsesTheTargetMappingAndRestoresTheDc) {
    AliasedEdges aliased;
    HMETAFILE mf = recordWmf([](HDC dc) {
        SelectObject(dc, GetStockObject(BLACK_BRUSH));
        Rectangle(dc, 0, 0, 50, 50);
    });
    Canvas c(200, 200);
    SetMapMode(c.dc(), MM_ANISOTROPIC);
    SetWindowExtEx(c.dc(), 50, 50, nullptr);
    SetViewportExtEx(c.dc(), 100, 100, nullptr);
    HGDIOBJ brush = GetCurrentObject(c.dc(), OBJ_BRUSH);
    PlayMetaFile(c.dc(), mf);
    EXPECT_EQ(GetCurrentObject(c.dc(), OBJ_BRUSH), brush);
    RECT box;
    SetMapMode(c.dc(), MM_TEXT);
    EXPECT_GT(c.count(RGB(255, 255, 255), &box), 0);
    EXPECT_EQ(box.right, 100);
    EXPECT_EQ(box.bottom, 100);
    DeleteMetaFile(mf);
}

TEST(MetafileTest, PlacedMetafileCannotLeaveItsClipOrPopTheCallersStates) {
    AliasedEdges aliased;
    HMETAFILE mf = recordWmf([](HDC dc) {
        SelectClipRgn(dc, nullptr);
        RestoreDC(dc, -3);
        SelectObject(dc, GetStockObject(BLACK_BRUSH));
        PatBlt(dc, 0, 0, 100, 100, PATCOPY);
    });
    Canvas c(100, 100);
    int outer = SaveDC(c.dc());
    IntersectClipRect(c.dc(), 10, 10, 20, 20);
    PlayMetaFile(c.dc(), mf);
    RECT box;
    EXPECT_EQ(c.count(RGB(255, 255, 255), &box), 100);
    EXPECT_EQ(box.left, 10);
    EXPECT_TRUE(RestoreDC(c.dc(), outer)); // still there
    DeleteMetaFile(mf);
}

TEST(MetafileTest, EnumerationHandsOutEveryRecordAndMayStop) {
    HMETAFILE mf = recordWmf(drawScene);
    struct Seen {
        int records = 0;
        bool sawRectangle = false;
    } seen;
    auto proc = [](HDC, HANDLETABLE*, METARECORD* r, int, LPARAM data) -> int {
        auto* s = reinterpret_cast<Seen*>(data);
        ++s->records;
        s->sawRectangle |= r->rdFunction == META_RECTANGLE;
        return 1;
    };
    Canvas c(200, 120);
    EXPECT_TRUE(EnumMetaFile(c.dc(), mf, proc, LPARAM(&seen)));
    EXPECT_GT(seen.records, 10);
    EXPECT_TRUE(seen.sawRectangle);
    int calls = 0;
    auto stop = [](HDC, HANDLETABLE*, METARECORD*, int, LPARAM data) -> int {
        return ++*reinterpret_cast<int*>(data) < 2;
    };
    EXPECT_FALSE(EnumMetaFile(c.dc(), mf, stop, LPARAM(&calls)));
    EXPECT_EQ(calls, 2);
    DeleteMetaFile(mf);
}

TEST(MetafileTest, EnhancedMetafileFillsTheRectangleItIsPlayedInto) {
    AliasedEdges aliased;
    HDC edc = CreateEnhMetaFileA(nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(edc, nullptr);
    drawScene(edc);
    HENHMETAFILE emf = CloseEnhMetaFile(edc);
    ASSERT_NE(emf, nullptr);
    ENHMETAHEADER h;
    ASSERT_EQ(GetEnhMetaFileHeader(emf, sizeof h, &h), sizeof h);
    EXPECT_EQ(h.dSignature, ENHMETA_SIGNATURE);
    EXPECT_EQ(h.rclBounds.left, 5); // the line's start
    EXPECT_EQ(h.rclBounds.right, 190);
    // Played into the rectangle of its own bounds it draws what was drawn.
    Canvas c(200, 120);
    RECT at = h.rclBounds;
    ASSERT_TRUE(PlayEnhMetaFile(c.dc(), emf, &at));
    EXPECT_LT(farPixels(c.image(), direct(drawScene), 0), 400);
    // Into a rectangle twice as wide it stretches.
    Canvas wide(400, 120);
    RECT twice{2 * at.left, at.top, 2 * at.right, at.bottom};
    PlayEnhMetaFile(wide.dc(), emf, &twice);
    RECT box;
    wide.count(RGB(255, 255, 255), &box);
    EXPECT_NEAR(box.right, 2 * 190, 4);
    DeleteEnhMetaFile(emf);
}

TEST(MetafileTest, ConversionsBetweenTheFormatsKeepThePicture) {
    AliasedEdges aliased;
    HMETAFILE mf = recordWmf([](HDC dc) {
        SetMapMode(dc, MM_ANISOTROPIC);
        SetWindowOrgEx(dc, 0, 0, nullptr);
        SetWindowExtEx(dc, 200, 120, nullptr);
        drawScene(dc);
    });
    std::vector<uint8_t> bits = wmfBits(mf);
    METAFILEPICT pict{MM_ANISOTROPIC, 200 * 2540 / 96, 120 * 2540 / 96, nullptr};
    HENHMETAFILE emf = SetWinMetaFileBits(UINT(bits.size()), bits.data(), nullptr, &pict);
    ASSERT_NE(emf, nullptr);
    Canvas viaEmf(200, 120);
    RECT all{0, 0, 200, 120};
    PlayEnhMetaFile(viaEmf.dc(), emf, &all);
    testkit::Image want = direct(drawScene);
    EXPECT_LT(farPixels(viaEmf.image(), want, 0), 1200);

    UINT size = GetWinMetaFileBits(emf, 0, nullptr, MM_ANISOTROPIC, nullptr);
    ASSERT_GT(size, 18u);
    std::vector<uint8_t> back(size);
    GetWinMetaFileBits(emf, size, back.data(), MM_ANISOTROPIC, nullptr);
    HMETAFILE again = SetMetaFileBitsEx(size, back.data());
    ASSERT_NE(again, nullptr);
    Canvas viaWmf(200, 120);
    SetMapMode(viaWmf.dc(), MM_ANISOTROPIC);
    SetViewportExtEx(viaWmf.dc(), 200, 120, nullptr);
    PlayMetaFile(viaWmf.dc(), again);
    EXPECT_LT(farPixels(viaWmf.image(), want, 0), 2400);
    DeleteMetaFile(mf);
    DeleteMetaFile(again);
    DeleteEnhMetaFile(emf);
}

TEST(MetafileTest, DamagedBitsAreRefusedOrPlayedWithoutReadingOutside) {
    EXPECT_EQ(SetMetaFileBitsEx(4, reinterpret_cast<const BYTE*>("abcd")), nullptr);
    EXPECT_EQ(SetEnhMetaFileBits(4, reinterpret_cast<const BYTE*>("abcd")), nullptr);
    HMETAFILE mf = recordWmf(drawScene);
    std::vector<uint8_t> bits = wmfBits(mf);
    DeleteMetaFile(mf);
    Canvas c(200, 120);
    // Cut anywhere, every size word claiming too much, counts overflowing.
    for (size_t cut = 18; cut < bits.size(); cut += 7) {
        HMETAFILE part = SetMetaFileBitsEx(UINT(cut), bits.data());
        ASSERT_NE(part, nullptr);
        EXPECT_TRUE(PlayMetaFile(c.dc(), part));
        DeleteMetaFile(part);
    }
    for (size_t at = 18; at + 6 < bits.size(); at += 2) {
        std::vector<uint8_t> bad = bits;
        bad[at] = 0xFF;
        bad[at + 1] = 0x7F;
        HMETAFILE m = SetMetaFileBitsEx(UINT(bad.size()), bad.data());
        PlayMetaFile(c.dc(), m);
        DeleteMetaFile(m);
    }
    // A record the player does not know is skipped by its size.
    std::vector<uint8_t> unknown(bits.begin(), bits.begin() + 18);
    const uint8_t rec[] = {4, 0, 0, 0, 0x77, 0x07, 0, 0};
    unknown.insert(unknown.end(), rec, rec + sizeof rec);
    unknown.insert(unknown.end(), bits.begin() + 18, bits.end());
    HMETAFILE withUnknown = SetMetaFileBitsEx(UINT(unknown.size()), unknown.data());
    Canvas u(200, 120);
    {
        AliasedEdges aliased;
        PlayMetaFile(u.dc(), withUnknown);
        EXPECT_EQ(testkit::countDifferences(u.image(), direct(drawScene)), 0);
    }
    DeleteMetaFile(withUnknown);
}

TEST(MetafileTest, SavedStatesOfAMetafileAreBoundedAndUndone) {
    std::vector<uint8_t> bits(18, 0);
    auto rec = [&](WORD fn, std::vector<int16_t> p) {
        uint32_t words = uint32_t(3 + p.size());
        for (int i = 0; i < 4; ++i)
            bits.push_back(uint8_t(words >> (8 * i)));
        bits.push_back(uint8_t(fn));
        bits.push_back(uint8_t(fn >> 8));
        for (int16_t v : p) {
            bits.push_back(uint8_t(v));
            bits.push_back(uint8_t(uint16_t(v) >> 8));
        }
    };
    for (int i = 0; i < 100000; ++i)
        rec(META_SAVEDC, {});
    rec(META_SETMAPMODE, {MM_ANISOTROPIC});
    rec(0, {});
    METAHEADER h{1, 9, 0x300, DWORD(bits.size() / 2), 0, 6, 0};
    std::memcpy(bits.data(), &h, sizeof h);
    HMETAFILE mf = SetMetaFileBitsEx(UINT(bits.size()), bits.data());
    ASSERT_NE(mf, nullptr);
    Canvas c(10, 10);
    int level = SaveDC(c.dc());
    EXPECT_TRUE(PlayMetaFile(c.dc(), mf));
    EXPECT_EQ(GetMapMode(c.dc()), MM_TEXT);
    EXPECT_EQ(SaveDC(c.dc()), level + 1); // every state the metafile saved is gone
    DeleteMetaFile(mf);
}

// The placeable file of a recording, as a metafile file on disk holds it.
std::vector<uint8_t> placeable(const std::vector<uint8_t>& bits, RECT box, int inch) {
    std::vector<uint16_t> w(11, 0);
    w[0] = 0xCDD7;
    w[1] = 0x9AC6;
    w[3] = uint16_t(box.left);
    w[4] = uint16_t(box.top);
    w[5] = uint16_t(box.right);
    w[6] = uint16_t(box.bottom);
    w[7] = uint16_t(inch);
    for (int i = 0; i < 10; ++i)
        w[10] ^= w[i];
    std::vector<uint8_t> out(22);
    std::memcpy(out.data(), w.data(), 22);
    out.insert(out.end(), bits.begin(), bits.end());
    return out;
}

// What the outside reader draws as we do: solid fills, pens, polygons,
// lines and pattern blits over a background that spans the picture (it
// scales the drawn extent, not the header's box, to the image). Its
// raster output leaves filled ellipses empty, so the ellipse is hollow.
void oracleScene(HDC dc) {
    SetMapMode(dc, MM_ANISOTROPIC);
    SetWindowOrgEx(dc, 0, 0, nullptr);
    SetWindowExtEx(dc, 200, 120, nullptr);
    SelectObject(dc, GetStockObject(NULL_PEN));
    SelectObject(dc, GetStockObject(WHITE_BRUSH));
    Rectangle(dc, 0, 0, 200, 120);
    HPEN pen = CreatePen(PS_SOLID, 3, RGB(0, 0, 160));
    HBRUSH red = CreateSolidBrush(RGB(220, 30, 30));
    HBRUSH green = CreateSolidBrush(RGB(20, 160, 40));
    SelectObject(dc, pen);
    SelectObject(dc, red);
    Rectangle(dc, 10, 10, 70, 50);
    SelectObject(dc, GetStockObject(NULL_BRUSH));
    Ellipse(dc, 80, 10, 150, 60);
    SelectObject(dc, green);
    Rectangle(dc, 100, 25, 130, 45);
    POINT tri[3] = {{100, 110}, {150, 70}, {150, 110}};
    SelectObject(dc, red);
    Polygon(dc, tri, 3);
    POINT zig[4] = {{10, 70}, {30, 100}, {50, 70}, {70, 100}};
    Polyline(dc, zig, 4);
    MoveToEx(dc, 5, 115, nullptr);
    LineTo(dc, 155, 115);
    PatBlt(dc, 165, 50, 20, 20, BLACKNESS);
    SelectObject(dc, GetStockObject(BLACK_PEN));
    SelectObject(dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(pen);
    DeleteObject(red);
    DeleteObject(green);
}

// wmf2gd's rendering of a metafile file at width x height; none on failure.
std::optional<testkit::Image> outsideRendering(const std::string& wmf, int width, int height) {
    char dir[] = "/tmp/pgt-wmf-XXXXXX";
    if (!mkdtemp(dir))
        return std::nullopt;
    std::string png = std::string(dir) + "/out.png";
    std::string cmd = "wmf2gd -t png --maxwidth=" + std::to_string(width) +
                      " --maxheight=" + std::to_string(height) + " --maxsize -o " + png + " " +
                      wmf + " > /dev/null 2>&1";
    std::optional<testkit::Image> image;
    if (std::system(cmd.c_str()) == 0)
        image = testkit::readPng(png);
    std::remove(png.c_str());
    rmdir(dir);
    return image;
}

bool haveOutsideReader() {
    return std::system("command -v wmf2gd > /dev/null 2>&1") == 0;
}

// The box of the pixels that are not white.
RECT drawnBox(const testkit::Image& image) {
    RECT box{image.width, image.height, 0, 0};
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if ((image.at(x, y) & 0xFFFFFF) != 0xFFFFFF) {
                box.left = std::min<LONG>(box.left, x);
                box.top = std::min<LONG>(box.top, y);
                box.right = std::max<LONG>(box.right, x + 1);
                box.bottom = std::max<LONG>(box.bottom, y + 1);
            }
    return box;
}

// The outside reader scales what a metafile draws, not its window, to the
// image; ours is placed the same way for the comparison: played once large
// to find the drawn box, then so that the box fills the image.
TEST(MetafileTest, OfficeSuiteMetafilesPlayLikeTheOutsideReaderShowsThem) {
    if (!haveOutsideReader())
        FAIL() << "wmf2gd (Debian libwmf-bin) is missing: scripts/install-deps.sh installs it";
    std::string dir = PGT_GDI_TESTDATA "/office/";
    std::optional<testkit::Image> theirs = outsideRendering(dir + "shapes.wmf", 200, 120);
    ASSERT_TRUE(theirs.has_value());
    int w = theirs->width, h = theirs->height;
    long limit = long(theirs->pixels.size() / 25);
    AliasedEdges aliased;
    const int big = 1000;

    HMETAFILE wmf = GetMetaFileA((dir + "shapes.wmf").c_str());
    ASSERT_NE(wmf, nullptr);
    auto noWindow = [](HDC dc, HANDLETABLE* t, METARECORD* r, int n, LPARAM) -> int {
        if (r->rdFunction != META_SETWINDOWORG && r->rdFunction != META_SETWINDOWEXT)
            PlayMetaFileRecord(dc, t, r, UINT(n));
        return 1;
    };
    auto playWmf = [&](Canvas& c, RECT window) {
        SetMapMode(c.dc(), MM_ANISOTROPIC);
        SetWindowOrgEx(c.dc(), window.left, window.top, nullptr);
        SetWindowExtEx(c.dc(), window.right - window.left, window.bottom - window.top, nullptr);
        SetViewportExtEx(c.dc(), c.width(), c.height(), nullptr);
        EnumMetaFile(c.dc(), wmf, noWindow, 0);
    };
    Canvas large(big, big);
    playWmf(large, RECT{-1000, -1000, 9000, 9000});
    RECT px = drawnBox(large.image());
    RECT window{-1000 + px.left * 10, -1000 + px.top * 10, -1000 + px.right * 10,
                -1000 + px.bottom * 10};
    Canvas viaWmf(w, h);
    playWmf(viaWmf, window);
    EXPECT_LT(unmatched(viaWmf.image(), *theirs, 60) + unmatched(*theirs, viaWmf.image(), 60),
              limit);

    HENHMETAFILE emf = GetEnhMetaFileA((dir + "shapes.emf").c_str());
    ASSERT_NE(emf, nullptr);
    Canvas largeEmf(big, big);
    RECT scratch{100, 100, 900, 900};
    PlayEnhMetaFile(largeEmf.dc(), emf, &scratch);
    RECT box = drawnBox(largeEmf.image());
    double kx = double(w) / (box.right - box.left), ky = double(h) / (box.bottom - box.top);
    RECT placed{LONG((scratch.left - box.left) * kx), LONG((scratch.top - box.top) * ky),
                LONG((scratch.right - box.left) * kx), LONG((scratch.bottom - box.top) * ky)};
    Canvas viaEmf(w, h);
    ASSERT_TRUE(PlayEnhMetaFile(viaEmf.dc(), emf, &placed));
    EXPECT_LT(unmatched(viaEmf.image(), *theirs, 60) + unmatched(*theirs, viaEmf.image(), 60),
              limit);
    DeleteMetaFile(wmf);
    DeleteEnhMetaFile(emf);
}

TEST(MetafileTest, PlaceableFilesWeWriteReadTheSameInAnOutsideReader) {
    if (!haveOutsideReader())
        FAIL() << "wmf2gd (Debian libwmf-bin) is missing: scripts/install-deps.sh installs it";
    HMETAFILE mf = recordWmf(oracleScene);
    std::vector<uint8_t> file = placeable(wmfBits(mf), RECT{0, 0, 200, 120}, 96);
    char dir[] = "/tmp/pgt-wmf-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string wmf = std::string(dir) + "/scene.wmf", png = std::string(dir) + "/scene.png";
    std::ofstream(wmf, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                std::streamsize(file.size()));
    std::string cmd = "wmf2gd -t png --maxwidth=200 --maxheight=120 --maxsize -o " + png + " " +
                      wmf + " 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::optional<testkit::Image> theirs = testkit::readPng(png);
    ASSERT_TRUE(theirs.has_value());
    // Ours, played from the same file into the same size.
    HMETAFILE fromFile = SetMetaFileBitsEx(UINT(file.size()), file.data());
    ASSERT_NE(fromFile, nullptr);
    AliasedEdges aliased;
    Canvas ours(theirs->width, theirs->height);
    SetMapMode(ours.dc(), MM_ANISOTROPIC);
    SetViewportExtEx(ours.dc(), theirs->width, theirs->height, nullptr);
    PlayMetaFile(ours.dc(), fromFile);
    long far = unmatched(ours.image(), *theirs, 60) + unmatched(*theirs, ours.image(), 60);


    EXPECT_LT(far, long(theirs->pixels.size() / 25))
        << "pictures differ in " << far << " of " << theirs->pixels.size() << " pixels";
    std::remove(wmf.c_str());
    std::remove(png.c_str());
    rmdir(dir);
    DeleteMetaFile(mf);
    DeleteMetaFile(fromFile);
}

} // namespace
