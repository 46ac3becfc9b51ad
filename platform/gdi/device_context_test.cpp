// Device contexts and GDI objects: the kinds of DC and their device
// capabilities, saved states, selection and deletion rules, stock objects
// and object descriptions.
#include "platform/gdi/canvas_fixture.h"
#include "platform/gdi/device_context.h"
#include "platform/gdi/surface.h"

#include <climits>
#include <cstddef>
#include <vector>

using gditest::Canvas;

namespace {

TEST(DeviceContext, CapabilitiesAnswerEachKindConsistently) {
    HDC screen = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    HDC info = CreateICA("display", nullptr, nullptr, nullptr);
    HDC mem = CreateCompatibleDC(screen);
    HDC printer = CreateDCA("printer", "Any printer", nullptr, nullptr);
    ASSERT_TRUE(screen && info && mem && printer);
    for (HDC dc : {screen, info, mem}) {
        EXPECT_EQ(GetDeviceCaps(dc, TECHNOLOGY), DT_RASDISPLAY);
        EXPECT_EQ(GetDeviceCaps(dc, HORZRES), GetDeviceCaps(screen, HORZRES));
        EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 32);
        EXPECT_EQ(GetDeviceCaps(dc, PLANES), 1);
        EXPECT_EQ(GetDeviceCaps(dc, NUMCOLORS), -1);
        EXPECT_EQ(GetDeviceCaps(dc, RASTERCAPS) & RC_PALETTE, 0);
        EXPECT_NE(GetDeviceCaps(dc, RASTERCAPS) & RC_STRETCHDIB, 0);
        EXPECT_EQ(GetDeviceCaps(dc, SIZEPALETTE), 0);
        EXPECT_EQ(GetDeviceCaps(dc, PHYSICALWIDTH), 0);
        int mm = GetDeviceCaps(dc, HORZSIZE);
        EXPECT_NEAR(mm, GetDeviceCaps(dc, HORZRES) * 25.4 / GetDeviceCaps(dc, LOGPIXELSX), 1);
    }
    EXPECT_EQ(GetDeviceCaps(printer, TECHNOLOGY), DT_RASPRINTER);
    EXPECT_EQ(GetDeviceCaps(printer, LOGPIXELSX), 300);
    EXPECT_GT(GetDeviceCaps(printer, PHYSICALWIDTH), GetDeviceCaps(printer, HORZRES));
    EXPECT_EQ(GetDeviceCaps(printer, PHYSICALWIDTH),
              GetDeviceCaps(printer, HORZRES) + 2 * GetDeviceCaps(printer, PHYSICALOFFSETX));
    HDC pmem = CreateCompatibleDC(printer);
    EXPECT_EQ(GetDeviceCaps(pmem, LOGPIXELSX), 300) << "memory DCs describe their device";
    // The printer page takes drawing; the information context has no pixels.
    EXPECT_EQ(SetPixel(printer, 10, 10, RGB(1, 2, 3)), RGB(1, 2, 3));
    EXPECT_EQ(SetPixel(info, 1, 1, 0), CLR_INVALID);
    EXPECT_EQ(GetObjectType(mem), DWORD(OBJ_MEMDC));
    EXPECT_EQ(GetObjectType(screen), DWORD(OBJ_DC));
    EXPECT_EQ(Escape(printer, QUERYESCSUPPORT, 0, nullptr, nullptr), 0);
    for (HDC dc : {pmem, printer, mem, info, screen})
        EXPECT_TRUE(DeleteDC(dc));
    EXPECT_FALSE(DeleteDC(screen));
    EXPECT_EQ(GetDeviceCaps(screen, HORZRES), 0);
}

TEST(DeviceContext, FreshMemoryDcHoldsTheMonochromeStockBitmap) {
    HDC mem = CreateCompatibleDC(nullptr);
    HBITMAP bm = static_cast<HBITMAP>(GetCurrentObject(mem, OBJ_BITMAP));
    BITMAP b{};
    ASSERT_EQ(GetObjectA(bm, sizeof b, &b), int(sizeof b));
    EXPECT_EQ(b.bmWidth, 1);
    EXPECT_EQ(b.bmBitsPixel, 1);
    // A compatible bitmap of a monochrome DC is monochrome, too.
    HBITMAP m = CreateCompatibleBitmap(mem, 8, 8);
    GetObjectA(m, sizeof b, &b);
    EXPECT_EQ(b.bmBitsPixel, 1);
    EXPECT_EQ(b.bmWidthBytes, 2);
    EXPECT_EQ(SelectObject(mem, m), bm);
    // Colours drawn on it come out black or white.
    EXPECT_EQ(SetPixel(mem, 0, 0, RGB(250, 240, 230)), RGB(255, 255, 255));
    EXPECT_EQ(SetPixel(mem, 1, 0, RGB(90, 0, 0)), RGB(0, 0, 0));
    SelectObject(mem, bm);
    DeleteDC(mem);
    DeleteObject(m);
}

// A memory DC remembers which object its bitmap handle stands for: every
// way the bitmap changes (selecting, deleting and making a new one in the
// freed slot, a deferred delete, RestoreDC) must send drawing to the bitmap
// the DC holds now, with its own depth.
TEST(DeviceContext, DrawingFollowsTheBitmapSelectedNow) {
    HDC screen = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    HDC mem = CreateCompatibleDC(screen);
    auto colourBitmap = [&] { return CreateCompatibleBitmap(screen, 4, 4); };
    auto pixelOf = [](HBITMAP bm) { return testkit::snapshot(bm)->at(1, 1) & 0xFFFFFF; };
    const COLORREF grey = RGB(90, 90, 90); // black on a monochrome bitmap

    HBITMAP a = colourBitmap();
    HGDIOBJ stockBm = SelectObject(mem, a);
    SetPixel(mem, 1, 1, RGB(255, 0, 0));
    EXPECT_EQ(pixelOf(a), 0xFF0000u);

    // Deselected, deleted, and a new bitmap made, likely in the freed slot.
    SelectObject(mem, stockBm);
    DeleteObject(a);
    HBITMAP b = colourBitmap();
    SelectObject(mem, b);
    SetPixel(mem, 1, 1, RGB(0, 255, 0));
    EXPECT_EQ(pixelOf(b), 0x00FF00u);

    // A monochrome bitmap after a colour one: colours become black or white.
    HBITMAP mono = CreateBitmap(4, 4, 1, 1, nullptr);
    SelectObject(mem, mono);
    EXPECT_EQ(SetPixel(mem, 1, 1, grey), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(mem, 1, 1), RGB(0, 0, 0));

    // RestoreDC brings back the colour bitmap the saved state held.
    SelectObject(mem, b);
    int saved = SaveDC(mem);
    SelectObject(mem, mono);
    EXPECT_TRUE(RestoreDC(mem, saved));
    EXPECT_EQ(GetCurrentObject(mem, OBJ_BITMAP), b);
    EXPECT_EQ(SetPixel(mem, 1, 1, grey), grey);
    EXPECT_EQ(pixelOf(b), 0x5A5A5Au);

    // Deleted while selected: it stays the target until deselected.
    HBITMAP c = colourBitmap();
    SelectObject(mem, c);
    EXPECT_TRUE(DeleteObject(c));
    SetPixel(mem, 2, 2, RGB(0, 0, 255));
    EXPECT_EQ(GetPixel(mem, 2, 2), RGB(0, 0, 255));
    SelectObject(mem, mono);
    EXPECT_EQ(GetObjectType(c), 0u);
    HBITMAP d = colourBitmap();
    SelectObject(mem, d);
    EXPECT_EQ(GetPixel(mem, 2, 2), RGB(0, 0, 0)) << "a fresh bitmap, not the freed one";

    // The same handle value again: a slot's generation wraps after 65535
    // reuses. The DC must not take the new bitmap for the freed one.
    SelectObject(mem, stockBm);
    DeleteObject(d);
    HBITMAP again = nullptr;
    for (int i = 0; i < 70000 && again != d; ++i) {
        if (again)
            DeleteObject(again);
        again = CreateBitmap(4, 4, 1, 1, nullptr);
    }
    ASSERT_EQ(again, d);
    SelectObject(mem, again);
    EXPECT_EQ(SetPixel(mem, 1, 1, grey), RGB(0, 0, 0)) << "the new bitmap is monochrome";

    SelectObject(mem, stockBm);
    DeleteDC(mem);
    DeleteDC(screen);
    for (HBITMAP bm : {b, mono, again})
        DeleteObject(bm);
}

TEST(DeviceContext, SaveAndRestoreRelativeAndAbsolute) {
    Canvas cv(4, 4);
    HDC dc = cv.dc();
    HPEN red = CreatePen(PS_SOLID, 0, RGB(255, 0, 0));
    SetTextColor(dc, RGB(1, 1, 1));
    int l1 = SaveDC(dc);
    SetTextColor(dc, RGB(2, 2, 2));
    SelectObject(dc, red);
    SetMapMode(dc, MM_ANISOTROPIC);
    int l2 = SaveDC(dc);
    SetTextColor(dc, RGB(3, 3, 3));
    SaveDC(dc);
    EXPECT_EQ(l1, 1);
    EXPECT_EQ(l2, 2);
    EXPECT_TRUE(RestoreDC(dc, -1));
    EXPECT_EQ(GetTextColor(dc), RGB(3, 3, 3));
    EXPECT_TRUE(RestoreDC(dc, -1));
    EXPECT_EQ(GetTextColor(dc), RGB(2, 2, 2));
    EXPECT_EQ(GetCurrentObject(dc, OBJ_PEN), red);
    EXPECT_TRUE(RestoreDC(dc, 1));
    EXPECT_EQ(GetTextColor(dc), RGB(1, 1, 1));
    EXPECT_EQ(GetMapMode(dc), MM_TEXT);
    EXPECT_NE(GetCurrentObject(dc, OBJ_PEN), red);
    EXPECT_FALSE(RestoreDC(dc, 1)) << "nothing saved any more";
    EXPECT_FALSE(RestoreDC(dc, 0));
    EXPECT_TRUE(DeleteObject(red));
}

TEST(DeviceContext, SelectedObjectsOutliveDeleteObject) {
    Canvas cv(4, 4);
    HBRUSH b = CreateSolidBrush(RGB(9, 8, 7));
    HGDIOBJ old = SelectObject(cv.dc(), b);
    EXPECT_TRUE(DeleteObject(b)); // deferred while selected
    RECT r{0, 0, 4, 4};
    EXPECT_TRUE(PatBlt(cv.dc(), 0, 0, 4, 4, PATCOPY));
    EXPECT_EQ(cv.at(1, 1), RGB(9, 8, 7));
    SelectObject(cv.dc(), old);
    EXPECT_EQ(GetObjectType(b), 0u) << "freed once deselected";
    (void)r;

    // A bitmap lives in one memory DC at a time.
    HDC other = CreateCompatibleDC(nullptr);
    EXPECT_EQ(SelectObject(other, cv.bitmap()), nullptr);
    DeleteDC(other);
}

TEST(DeviceContext, StockObjectsAndDescriptions) {
    for (int i : {WHITE_BRUSH, LTGRAY_BRUSH, GRAY_BRUSH, DKGRAY_BRUSH, BLACK_BRUSH, NULL_BRUSH,
                  WHITE_PEN, BLACK_PEN, NULL_PEN, DEFAULT_PALETTE, DC_BRUSH, DC_PEN}) {
        HGDIOBJ o = GetStockObject(i);
        ASSERT_NE(o, nullptr) << i;
        EXPECT_TRUE(DeleteObject(o));
        EXPECT_NE(GetObjectType(o), 0u) << "stock objects survive DeleteObject";
    }
    EXPECT_EQ(GetStockObject(99), nullptr);
    LOGBRUSH lb{};
    ASSERT_EQ(GetObjectA(GetStockObject(LTGRAY_BRUSH), sizeof lb, &lb), int(sizeof lb));
    EXPECT_EQ(lb.lbColor, RGB(192, 192, 192));
    HPEN p = CreatePen(PS_DASH, 3, RGB(1, 2, 3));
    LOGPEN lp{};
    ASSERT_EQ(GetObjectA(p, sizeof lp, &lp), int(sizeof lp));
    EXPECT_EQ(lp.lopnStyle, UINT(PS_DASH));
    EXPECT_EQ(lp.lopnWidth.x, 3);
    EXPECT_EQ(GetObjectType(p), DWORD(OBJ_PEN));
    EXPECT_EQ(CreatePen(42, 1, 0), nullptr);
    HPEN widest = CreatePen(PS_SOLID, INT_MIN, 0);
    ASSERT_EQ(GetObjectA(widest, sizeof lp, &lp), int(sizeof lp));
    EXPECT_EQ(lp.lopnWidth.x, INT_MAX) << "a negative width is its magnitude, saturated";
    DeleteObject(widest);
    EXPECT_EQ(CreateHatchBrush(17, 0), nullptr);
    DeleteObject(p);
    EXPECT_EQ(GetObjectA(p, sizeof lp, &lp), 0);
    EXPECT_EQ(SelectObject(nullptr, GetStockObject(BLACK_PEN)), nullptr);
    // The DC pen and brush take their colour from the DC.
    Canvas cv(2, 2);
    SelectObject(cv.dc(), GetStockObject(DC_BRUSH));
    SetDCBrushColor(cv.dc(), RGB(5, 6, 7));
    PatBlt(cv.dc(), 0, 0, 2, 2, PATCOPY);
    EXPECT_EQ(cv.at(0, 0), RGB(5, 6, 7));
    SelectObject(cv.dc(), GetStockObject(WHITE_BRUSH));
}

// Pens and brushes reuse freed storage: each new one must be itself, and
// a deleted one's handle must stay dead however its storage is reused.
TEST(DeviceContext, ObjectsMadeAfterDeletionsAreThemselves) {
    std::vector<HGDIOBJ> kept, dead;
    for (int i = 0; i < 60; ++i) {
        const DWORD dashes[] = {DWORD(i + 1), 2};
        LOGBRUSH lb{BS_SOLID, RGB(i, 0, 0), 0};
        HPEN ext = ExtCreatePen(PS_GEOMETRIC | PS_USERSTYLE, 2, &lb, 2, dashes);
        HPEN pen = CreatePen(PS_DOT, i % 5, RGB(0, i, 0));
        HBRUSH brush = CreateHatchBrush(HS_CROSS, RGB(0, 0, i));
        ASSERT_TRUE(ext && pen && brush);
        LOGPEN lp{};
        ASSERT_EQ(GetObjectA(pen, sizeof lp, &lp), int(sizeof lp));
        EXPECT_EQ(lp.lopnStyle, UINT(PS_DOT)) << i;
        EXPECT_EQ(lp.lopnWidth.x, i % 5) << i;
        EXPECT_EQ(lp.lopnColor, RGB(0, i, 0)) << i;
        EXPECT_EQ(GetObjectA(pen, 0, nullptr), int(sizeof(LOGPEN)))
            << "a plain pen in an extended pen's storage is plain";
        EXPECT_EQ(GetObjectA(ext, 0, nullptr),
                  int(offsetof(EXTLOGPEN, elpStyleEntry) + 2 * sizeof(DWORD)));
        LOGBRUSH got{};
        ASSERT_EQ(GetObjectA(brush, sizeof got, &got), int(sizeof got));
        EXPECT_EQ(got.lbStyle, UINT(BS_HATCHED));
        EXPECT_EQ(got.lbColor, RGB(0, 0, i));
        // Some live on while others go: more than any kept store holds.
        for (HGDIOBJ o : {HGDIOBJ(ext), HGDIOBJ(pen), HGDIOBJ(brush)}) {
            if (i % 3 == 0) {
                kept.push_back(o);
            } else {
                EXPECT_TRUE(DeleteObject(o));
                dead.push_back(o);
            }
        }
        for (HGDIOBJ o : dead)
            ASSERT_EQ(GetObjectType(o), 0u) << "deleted at step " << i;
    }
    for (HGDIOBJ o : kept) {
        EXPECT_NE(GetObjectType(o), 0u);
        EXPECT_TRUE(DeleteObject(o));
    }
}

// The clip a DC keeps for drawing, as a region and as rectangles, after
// each kind of change, with both asked for in either order.
TEST(DeviceContext, TheKeptClipFollowsEveryChange) {
    Canvas cv(8, 6);
    HDC dc = cv.dc();
    auto* d = platform::gdi::DeviceContext::fromHandle(dc);
    ASSERT_NE(d, nullptr);
    auto rectsOf = [&] {
        std::string out;
        for (const RECT& r : d->deviceClipRects())
            out += gditest::rectString(r);
        return out;
    };
    auto boxOf = [&] { return gditest::rectString(d->deviceClip().box()); };
    EXPECT_EQ(boxOf(), "{0,0,8,6}");
    EXPECT_EQ(rectsOf(), "{0,0,8,6}");

    IntersectClipRect(dc, 1, 1, 4, 3);
    EXPECT_EQ(boxOf(), "{1,1,4,3}") << "the region first, the rectangles after";
    EXPECT_EQ(rectsOf(), "{1,1,4,3}");

    int saved = SaveDC(dc);
    ExcludeClipRect(dc, 2, 1, 3, 3);
    EXPECT_EQ(rectsOf(), "{1,1,2,3}{3,1,4,3}") << "the rectangles first";
    EXPECT_EQ(boxOf(), "{1,1,4,3}");
    RestoreDC(dc, saved);
    EXPECT_EQ(rectsOf(), "{1,1,4,3}");

    SelectClipRgn(dc, nullptr);
    EXPECT_EQ(boxOf(), "{0,0,8,6}") << "no clip after a clip";
    EXPECT_EQ(rectsOf(), "{0,0,8,6}");

    // A state with a clip put back to one without: twice over, and the
    // rectangles read only at the end.
    for (int i = 0; i < 2; ++i) {
        saved = SaveDC(dc);
        IntersectClipRect(dc, 5, 2, 7, 4);
        EXPECT_EQ(boxOf(), "{5,2,7,4}");
        RestoreDC(dc, saved);
        EXPECT_EQ(boxOf(), "{0,0,8,6}");
    }
    EXPECT_EQ(rectsOf(), "{0,0,8,6}");

    // Another bitmap: the bounds change with no clip call.
    HDC screen = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    HBITMAP small = CreateCompatibleBitmap(screen, 3, 2);
    DeleteDC(screen);
    HGDIOBJ was = SelectObject(dc, small);
    EXPECT_EQ(boxOf(), "{0,0,3,2}");
    EXPECT_EQ(rectsOf(), "{0,0,3,2}");
    SelectObject(dc, was);
    EXPECT_EQ(rectsOf(), "{0,0,8,6}");
    DeleteObject(small);
}

TEST(DeviceContext, PalettesAreData) {
    struct {
        WORD ver = 0x300, count = 3;
        PALETTEENTRY e[3] = {{255, 0, 0, 0}, {0, 255, 0, 0}, {0, 0, 255, PC_RESERVED}};
    } lp;
    HPALETTE pal = CreatePalette(reinterpret_cast<LOGPALETTE*>(&lp));
    ASSERT_NE(pal, nullptr);
    EXPECT_EQ(GetNearestPaletteIndex(pal, RGB(10, 200, 30)), 1u);
    EXPECT_TRUE(ResizePalette(pal, 5));
    EXPECT_EQ(GetPaletteEntries(pal, 0, 0, nullptr), 5u);
    PALETTEENTRY e{9, 9, 9, 0};
    EXPECT_EQ(SetPaletteEntries(pal, 4, 3, &e), 1u);
    PALETTEENTRY got[5];
    EXPECT_EQ(GetPaletteEntries(pal, 0, 5, got), 5u);
    EXPECT_EQ(got[4].peRed, 9);
    PALETTEENTRY anim{7, 7, 7, PC_RESERVED};
    AnimatePalette(pal, 0, 1, &anim);
    AnimatePalette(pal, 2, 1, &anim);
    GetPaletteEntries(pal, 0, 5, got);
    EXPECT_EQ(got[0].peRed, 255) << "only reserved entries animate";
    EXPECT_EQ(got[2].peRed, 7);
    Canvas cv(2, 2);
    HPALETTE old = SelectPalette(cv.dc(), pal, TRUE);
    EXPECT_EQ(old, GetStockObject(DEFAULT_PALETTE));
    EXPECT_EQ(RealizePalette(cv.dc()), 0u);
    EXPECT_EQ(GetNearestColor(cv.dc(), PALETTEINDEX(1)), RGB(0, 255, 0));
    PALETTEENTRY sys[20];
    EXPECT_EQ(GetSystemPaletteEntries(cv.dc(), 0, 20, sys), 20u);
    EXPECT_EQ(sys[0].peRed, 0);
    SelectPalette(cv.dc(), old, FALSE);
    EXPECT_EQ(SelectObject(cv.dc(), pal), nullptr) << "palettes go through SelectPalette";
    DeleteObject(pal);
}

class CountingSurface : public platform::gdi::PixelSurface {
public:
    CountingSurface() : m_px(size_t(32) * 16, 0) {}
    uint32_t* pixels() override { return m_px.data(); }
    int width() const override { return 32; }
    int height() const override { return 16; }
    int stridePixels() const override { return 32; }
    void markDirty(const RECT& r) override { m_dirty.push_back(r); }
    std::vector<uint32_t> m_px;
    std::vector<RECT> m_dirty;
};

TEST(DeviceContext, SurfaceDcsDrawInsideTheirVisibleAndUpdateArea) {
    auto s = std::make_shared<CountingSurface>();
    HDC dc = platform::gdi::CreateSurfaceDC(s, POINT{10, 2}, RECT{10, 2, 20, 12});
    ASSERT_NE(dc, nullptr);
    RECT all{-50, -50, 50, 50};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    long n = 0;
    for (uint32_t p : s->m_px)
        n += p != 0;
    EXPECT_EQ(n, 100) << "only the visible 10x10";
    EXPECT_EQ(s->m_px[2 * 32 + 10], 0xFFFFFFu);
    ASSERT_FALSE(s->m_dirty.empty());
    EXPECT_EQ(gditest::rectString(s->m_dirty.back()), "{10,2,20,12}");
    // The update region limits further; the DC's own clip stays apart.
    HRGN upd = CreateRectRgn(0, 0, 2, 2);
    platform::gdi::SetSurfaceDCUpdateRegion(dc, upd);
    std::fill(s->m_px.begin(), s->m_px.end(), 0);
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    n = 0;
    for (uint32_t p : s->m_px)
        n += p != 0;
    EXPECT_EQ(n, 4);
    HRGN clip = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(GetClipRgn(dc, clip), 0);
    platform::gdi::SetSurfaceDCPlacement(dc, POINT{0, 0}, RECT{0, 0, 32, 16});
    platform::gdi::SetSurfaceDCUpdateRegion(dc, nullptr);
    EXPECT_EQ(GetPixel(dc, 10, 2), RGB(255, 255, 255));
    EXPECT_TRUE(platform::gdi::ReleaseSurfaceDC(dc));
    DeleteObject(upd);
    DeleteObject(clip);
    HDC scr = platform::gdi::CreateScreenDC(s);
    EXPECT_EQ(GetDeviceCaps(scr, HORZRES), 32);
    platform::gdi::ReleaseSurfaceDC(scr);
}

} // namespace

TEST(DeviceContext, PrinterPathEscapesClipToTheRecordedPath) {
    HDC printer = CreateDCA("PSCRIPT", "Printer", nullptr, nullptr);
    ASSERT_NE(printer, nullptr);
    for (int32_t e : {int32_t(BEGIN_PATH), int32_t(CLIP_TO_PATH), int32_t(END_PATH)})
        EXPECT_EQ(Escape(printer, QUERYESCSUPPORT, sizeof e, reinterpret_cast<LPCSTR>(&e), nullptr),
                  1);
    int32_t other = 7777;
    EXPECT_EQ(
        Escape(printer, QUERYESCSUPPORT, sizeof other, reinterpret_cast<LPCSTR>(&other), nullptr),
        0);
    HDC memory = CreateCompatibleDC(nullptr);
    int32_t clip = CLIP_TO_PATH;
    EXPECT_EQ(
        Escape(memory, QUERYESCSUPPORT, sizeof clip, reinterpret_cast<LPCSTR>(&clip), nullptr), 0)
        << "only printers offer the path escapes";
    DeleteDC(memory);

    // Save the clip, record a rectangle as the path, clip to it, paint the
    // page black: only the rectangle turns black. Restoring lifts the clip.
    auto mode = [](int16_t m) { return std::string(reinterpret_cast<const char*>(&m), sizeof m); };
    RECT page{0, 0, 200, 200};
    FillRect(printer, &page, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    EXPECT_EQ(Escape(printer, CLIP_TO_PATH, 2, mode(0).data(), nullptr), 1);
    EXPECT_EQ(Escape(printer, BEGIN_PATH, 0, nullptr, nullptr), 1);
    Rectangle(printer, 50, 50, 100, 100);
    EXPECT_EQ(Escape(printer, CLIP_TO_PATH, 2, mode(2).data(), nullptr), 1);
    BYTE record[36] = {};
    EXPECT_EQ(Escape(printer, END_PATH, sizeof record, reinterpret_cast<LPCSTR>(record), nullptr),
              1);
    FillRect(printer, &page, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    EXPECT_EQ(GetPixel(printer, 20, 20), CLR_INVALID) << "outside the clip";
    EXPECT_EQ(Escape(printer, CLIP_TO_PATH, 2, mode(1).data(), nullptr), 1);
    EXPECT_EQ(GetPixel(printer, 75, 75), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(printer, 20, 20), RGB(255, 255, 255));
    FillRect(printer, &page, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    EXPECT_EQ(GetPixel(printer, 20, 20), RGB(0, 0, 0));
    EXPECT_EQ(Escape(printer, CLIP_TO_PATH, 2, mode(1).data(), nullptr), 0)
        << "nothing left to restore";
    DeleteDC(printer);
}
