// Export of pages: a page as WMF, EMF and DIB looks like the page drawn
// directly; a lone picture hands out its own metafile; metafile files on
// disk and as an outside reader shows them; native data round trips through
// a temporary file that does not stay behind; the old layout codes.
#include "exchange/page_export.h"

#include "objects/classes/pictures/picture_object.h"
#include "objects/core/object_core.h"
#include "objects/core/object_lists.h"
#include "presentation/page_drawing.h"
#include "presentation/pages.h"
#include "presentation/presentation.h"
#include "shell/document_container.h"
#include "shell/error_queue.h"
#include "shell/memory_manager.h"

#include "platform/gdi/canvas_fixture.h"
#include "platform/testkit/png_snapshot.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

// The fixed probe points below, such as (100, 80) for the yellow box, hold only for a canvas of
// this size. It also matches the limits given to wmf2gd.
constexpr int kW = 400, kH = 300;

using gditest::unmatchedPixels;

// Serves as the base for the pixel allowances: a 300 by 200 rectangle gives 60000, so a limit of
// area / 12 lets fewer than 5000 pixels differ.
long area(const RECT& r) {
    return long(r.right - r.left) * (r.bottom - r.top);
}

// Opens the sample presentation afresh for each test, so a test may delete objects or point `page`
// elsewhere without affecting the next one. Most checks compare an export, played onto a canvas,
// with direct(), the same page drawn without any export.
class PageExport : public ::testing::Test {
protected:
    // Needs PGT_ROOT to name the directory holding VWRESEN.DLL and samples/sample.prs. Memory
    // manager, message resources, object classes and library are set up before the file is opened.
    // A failed assertion here keeps the test body from running.
    void SetUp() override {
        ASSERT_EQ(MMInit(nullptr), 0);
        const char* root = std::getenv("PGT_ROOT");
        ASSERT_NE(root, nullptr);
        resources = LoadLibraryA((std::string(root) + "/VWRESEN.DLL").c_str());
        ErrSetModules(resources, nullptr);
        GRInitClasses();
        PrsInitLibrary();
        doc = PrsOpenFile((std::string(root) + "/samples/sample.prs").c_str(), nullptr, nullptr);
        ASSERT_NE(doc, nullptr);
        page = PrsPageNthPage(doc->lists[PRS_LIST_PAGES], 1);
        ASSERT_NE(page, nullptr);
    }
    void TearDown() override {
        // TearDown runs even after SetUp has failed, when there may be no document yet.
        if (doc)
            PrsDestroy(doc);
        ErrClearQueue();
    }
    // The page's mapping on a canvas: its top-left corner at the canvas's.
    void pageMapping(HDC dc) {
        const GRRect& r = doc->geometry.print.pageRect;
        // The anisotropic mode comes first because window and viewport extents have no effect in
        // the fixed modes. A page rectangle with its top above its bottom gives a negative window
        // height, which turns the upward logical y axis into the canvas's downward one.
        SetMapMode(dc, MM_ANISOTROPIC);
        SetWindowOrgEx(dc, r.left, r.top, nullptr);
        SetWindowExtEx(dc, r.right - r.left, r.bottom - r.top, nullptr);
        SetViewportOrgEx(dc, 0, 0, nullptr);
        SetViewportExtEx(dc, kW, kH, nullptr);
    }
    // The canvas rectangle of logical bounds under the page mapping.
    RECT deviceOf(const GRRect& b) {
        gditest::Canvas c(kW, kH);
        pageMapping(c.dc());
        // Takes two opposite corners through the mapping. On a page with left 0, top 900, right
        // 1200 and bottom 0, the point (300, 600) lands at x = 300 * 400 / 1200 = 100 and y = (600
        // - 900) * 300 / -900 = 100.
        POINT p[2] = {{b.left, b.top}, {b.right, b.bottom}};
        LPtoDP(c.dc(), p, 2);
        // Sorting the corners gives a normal rectangle whichever way the axes run, so width,
        // height and area() come out positive.
        return RECT{std::min(p[0].x, p[1].x), std::min(p[0].y, p[1].y), std::max(p[0].x, p[1].x),
                    std::max(p[0].y, p[1].y)};
    }
    testkit::Image direct() {
        gditest::Canvas c(kW, kH);
        pageMapping(c.dc());
        PrsPageDraw(page, c.dc(), 0, 1);
        return c.image();
    }
    HMODULE resources = nullptr;
    PrsDoc* doc = nullptr;
    PrsPage* page = nullptr;
};

TEST_F(PageExport, PageAsMetafilesAndBitmapLooksLikeThePageDrawnDirectly) {
    gditest::AliasedEdges aliased;
    // The first page's shapes and fills; the page of pictures: a bitmap
    // stretched, one turned and mirrored, and a metafile picture.
    PrsPage* pictures = PrsPageNthPage(doc->lists[PRS_LIST_PAGES], 6);
    ASSERT_NE(pictures, nullptr);
    // The list copies both pointers before the body reassigns `page`. With the first page last,
    // `page` is that page again after the loop, as the bitmap checks further down require.
    for (PrsPage* p : {pictures, page}) {
        SCOPED_TRACE(p == page ? "first page" : "page of pictures");
        page = p;
        GRRect bounds{};
        ASSERT_EQ(ClipVisibleBounds(page, &bounds), 1);
        RECT at = deviceOf(bounds);
        // Guards the comparisons: with tiny bounds, a limit of a twelfth of the area would say
        // nothing.
        ASSERT_GT(area(at), 1000);
        testkit::Image want = direct();

        HGLOBAL block = ClipPageToMetafilePict(page, nullptr, CLIP_MF_FULLSIZE);
        ASSERT_NE(block, nullptr);
        auto* mp = static_cast<METAFILEPICT*>(GlobalLock(block));
        EXPECT_EQ(mp->mm, MM_ANISOTROPIC);
        EXPECT_GT(mp->xExt, 0);
        gditest::Canvas viaWmf(kW, kH);
        // The reader of a metafile picture chooses the viewport, so the picture is placed by
        // mapping the canvas to the page's visible bounds before it is played.
        SetMapMode(viaWmf.dc(), MM_ANISOTROPIC);
        SetViewportOrgEx(viaWmf.dc(), at.left, at.top, nullptr);
        SetViewportExtEx(viaWmf.dc(), at.right - at.left, at.bottom - at.top, nullptr);
        ASSERT_TRUE(PlayMetaFile(viaWmf.dc(), mp->hMF));
        // The block holds only a handle to the metafile, and freeing the block does not free it.
        // It is deleted while `mp` is still locked and readable.
        DeleteMetaFile(mp->hMF);
        GlobalUnlock(block);
        GlobalFree(block);
        // Graduated fills are drawn in fewer, wider bands for metafiles.
        EXPECT_LT(unmatchedPixels(viaWmf.image(), want, at, 40), area(at) / 12);

        HENHMETAFILE emf = ClipPageToEnhMetafile(page, nullptr, 0);
        ASSERT_NE(emf, nullptr);
        gditest::Canvas viaEmf(kW, kH);
        // Unlike PlayMetaFile, this call scales the picture into the given rectangle itself, so
        // the canvas needs no mapping.
        ASSERT_TRUE(PlayEnhMetaFile(viaEmf.dc(), emf, &at));
        DeleteEnhMetaFile(emf);
        EXPECT_LT(unmatchedPixels(viaEmf.image(), want, at, 40), area(at) / 12);
    }
    GRRect bounds{};
    ASSERT_EQ(ClipVisibleBounds(page, &bounds), 1);
    RECT at = deviceOf(bounds);
    testkit::Image want = direct();

    HGLOBAL dib = ClipPageToDIB(page, CLIP_CF_DIB);
    ASSERT_NE(dib, nullptr);
    auto* info = static_cast<BITMAPINFO*>(GlobalLock(dib));
    EXPECT_EQ(info->bmiHeader.biSize, 40u);
    EXPECT_GE(info->bmiHeader.biWidth, 10);
    // The bitmap holds the bounds and two pixels around them.
    int w = info->bmiHeader.biWidth, h = info->bmiHeader.biHeight;
    // Canvas pixels per bitmap pixel, used to widen the target by the two-pixel margin. With
    // bounds 300 wide and a bitmap 600 wide, kx is 0.5: the target starts 1 pixel further left and
    // is 302 wide.
    double kx = double(at.right - at.left) / w, ky = double(at.bottom - at.top) / h;
    gditest::Canvas viaDib(kW, kH);
    // This mode drops surplus rows and columns instead of blending them, so the dithered palette
    // colours stay unmixed.
    SetStretchBltMode(viaDib.dc(), COLORONCOLOR);
    // The bits start at byte 104: a 40-byte header and 16 palette entries of 4 bytes each.
    StretchDIBits(viaDib.dc(), at.left - int(2 * kx), at.top - int(2 * ky),
                  at.right - at.left + int(4 * kx), at.bottom - at.top + int(4 * ky), 0, 0, w, h,
                  reinterpret_cast<BYTE*>(info) + 104, info, DIB_RGB_COLORS, SRCCOPY);
    GlobalUnlock(dib);
    GlobalFree(dib);
    // Sixteen colours, dithered: the solid objects keep their colours and
    // places (the yellow box, the red ellipse; the ground is dithered).
    testkit::Image got = viaDib.image();
    auto channels = [](uint32_t p) {
        return std::array<int, 3>{int((p >> 16) & 255), int((p >> 8) & 255), int(p & 255)};
    };
    // The limits are wide enough for dithering but keep the two colours apart: 0xFFFF00 splits
    // into 255, 255, 0 and passes here, while its green of 255 fails reddish.
    auto yellowish = [&](uint32_t p) {
        auto c = channels(p);
        return c[0] > 150 && c[1] > 150 && c[2] < 110;
    };
    auto reddish = [&](uint32_t p) {
        auto c = channels(p);
        return c[0] > 150 && c[1] < 140 && c[2] < 140;
    };
    // Each point is checked in the direct drawing too, so a failure shows whether the sample page
    // or the bitmap is off.
    EXPECT_TRUE(yellowish(want.at(100, 80)));
    EXPECT_TRUE(yellowish(got.at(100, 80)));
    EXPECT_TRUE(reddish(want.at(330, 80)));
    EXPECT_TRUE(reddish(got.at(330, 80)));

    HANDLE bitmap = ClipRenderPage(page, CLIP_CF_BITMAP);
    ASSERT_NE(bitmap, nullptr);
    BITMAP bm{};
    GetObjectA(bitmap, sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, w);
    DeleteObject(bitmap);
    // Format 1 is CF_TEXT, which a page cannot be rendered as.
    EXPECT_EQ(ClipRenderPage(page, 1), nullptr);
}

TEST_F(PageExport, APageWithOnlyOnePictureDrawsItAndHandsOutItsOwnMetafile) {
    // The page's objects go; a picture of known bits takes their place.
    std::vector<GRObject*> gone;
    // Objects are collected first and deleted afterwards, since deleting one during the walk would
    // lose its `next` link. The master image stays on the page.
    for (GRObject* o = page->objects->head; o; o = o->next)
        if (o != page->masterImage)
            gone.push_back(o);
    for (GRObject* o : gone)
        GRDeleteObject(o);
    HDC mdc = CreateMetaFileA(nullptr);
    SetMapMode(mdc, MM_ANISOTROPIC);
    SetWindowOrgEx(mdc, 0, 0, nullptr);
    SetWindowExtEx(mdc, 50, 30, nullptr);
    SelectObject(mdc, GetStockObject(BLACK_BRUSH));
    Ellipse(mdc, 0, 0, 50, 30);
    HMETAFILE mf = CloseMetaFile(mdc);
    // The first call, without a buffer, only returns the size; the second copies the bits, kept
    // for the comparison at the end.
    std::vector<BYTE> bits(GetMetaFileBitsEx(mf, 0, nullptr));
    GetMetaFileBitsEx(mf, UINT(bits.size()), bits.data());
    DeleteMetaFile(mf);
    HGLOBAL global = nullptr;
    BYTE* copy = GRPictAllocBits(page->objects, DWORD(bits.size()), &global);
    std::memcpy(copy, bits.data(), bits.size());
    // The extents 5000 by 3000, the window 50 by 30 and the rectangle 500 by 300 all have the
    // ratio 5:3, so the ellipse fills the picture undistorted.
    GRPictHeader h{MM_ANISOTROPIC, 5000, 3000, 0};
    GRRect r{100, 900, 600, 600};
    ASSERT_NE(GRPictNew(page->objects, global, copy, DWORD(bits.size()), &h, &r, 0, 0, 0, 0),
              nullptr);

    // The page draws the picture in its rectangle.
    RECT at = deviceOf(r);
    testkit::Image drawn = direct();
    EXPECT_EQ(drawn.at((at.left + at.right) / 2, (at.top + at.bottom) / 2), 0u);
    EXPECT_NE(drawn.at(at.left + 1, at.top + 1), 0u); // outside the ellipse

    HGLOBAL block = ClipPageToMetafilePict(page, nullptr, 0);
    ASSERT_NE(block, nullptr);
    auto* mp = static_cast<METAFILEPICT*>(GlobalLock(block));
    // The extents equal those of the picture's header and the bits match byte for byte, which
    // shows that the picture's metafile was handed out rather than the page recorded anew.
    EXPECT_EQ(mp->xExt, 5000);
    std::vector<BYTE> out(GetMetaFileBitsEx(mp->hMF, 0, nullptr));
    GetMetaFileBitsEx(mp->hMF, UINT(out.size()), out.data());
    EXPECT_EQ(out, bits);
    DeleteMetaFile(mp->hMF);
    GlobalUnlock(block);
    GlobalFree(block);
}

// A file that cannot be opened gives an empty vector, which the size checks of the callers catch.
std::vector<BYTE> readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(PageExport, MetafileFilesAreWrittenAndAnOutsideReaderShowsThePage) {
    if (std::system("command -v wmf2gd > /dev/null 2>&1") != 0)
        FAIL() << "wmf2gd (Debian libwmf-bin) is missing: scripts/install-deps.sh installs it";
    // A writable array, because mkdtemp replaces the X's in place.
    char dir[] = "/tmp/pgt-export-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string wmf = std::string(dir) + "/page.wmf", emf = std::string(dir) + "/page.emf";
    ASSERT_EQ(ClipWriteWmfFile(page, wmf.c_str()), 0);
    ASSERT_EQ(ClipWriteEmfFile(page, emf.c_str()), 0);
    std::vector<BYTE> file = readAll(wmf);
    ASSERT_GT(file.size(), 40u);
    // A placeable metafile starts with a 22-byte header whose last word, at bytes 20 and 21, is
    // the XOR of the ten words before it.
    WORD sum = 0;
    for (int i = 0; i < 10; ++i)
        sum ^= WORD(file[2 * i] | (file[2 * i + 1] << 8));
    EXPECT_EQ(WORD(file[20] | (file[21] << 8)), sum);
    std::vector<BYTE> e = readAll(emf);
    ASSERT_GT(e.size(), 88u);
    // The signature of an enhanced metafile follows the record type, the record size and two
    // 16-byte rectangles: 4 + 4 + 16 + 16 = 40.
    EXPECT_EQ(e[40] | (e[41] << 8) | (e[42] << 16) | (e[43] << 24), int(ENHMETA_SIGNATURE));

    // The outside reader draws the page's colours where we do. It does not
    // clip (the page background and the bands of graduated fills spill
    // out of their clips), so its picture is compared by the colours of
    // the page's objects: the yellow box, the red ellipse, the blue ground.
    std::string png = std::string(dir) + "/page.png";
    std::string cmd = "wmf2gd -t png --maxwidth=400 --maxheight=300 --maxsize -o " + png + " " +
                      wmf + " > /dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::optional<testkit::Image> theirs = testkit::readPng(png);
    ASSERT_TRUE(theirs.has_value());
    testkit::Image want = direct();
    // The fraction of pixels whose three channels each lie within 24 of `colour`. Being a
    // fraction, it compares pictures of different sizes: 1200 close pixels out of 120000 give
    // 0.01.
    auto share = [](const testkit::Image& img, uint32_t colour) {
        long n = 0;
        for (uint32_t p : img.pixels) {
            bool close = true;
            for (int s : {0, 8, 16})
                close &= std::abs(int((p >> s) & 255) - int((colour >> s) & 255)) <= 24;
            n += close;
        }
        return double(n) / double(img.pixels.size());
    };
    // The reference colours are sampled from our own drawing. The limits are loose because spilled
    // fills cover part of the reader's picture: a third of our yellow share, and half a percent of
    // blue.
    uint32_t yellow = want.at(60, 50), blue = want.at(10, kH / 2);
    EXPECT_GT(share(*theirs, yellow), share(want, yellow) / 3);
    EXPECT_GT(share(*theirs, blue), 0.005);
    std::filesystem::remove_all(dir);
}

TEST_F(PageExport, NativeDataRoundTripsAndLeavesNoTemporaryFile) {
    HGLOBAL block = ClipSaveNative(doc);
    ASSERT_NE(block, nullptr);
    EXPECT_GT(GlobalSize(block), 100u);
    PrsDoc* back = ClipLoadNative(block);
    ASSERT_NE(back, nullptr);
    ASSERT_NE(back->doc, nullptr);
    // Copied because it is needed after PrsDestroy(back), which must delete the file. Until then
    // the loaded document keeps its file on disk.
    std::string path = back->doc->path;
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(std::filesystem::path(path).parent_path(), std::filesystem::temp_directory_path());
    EXPECT_TRUE(back->doc->temporary);
    EXPECT_NE(PrsPageNthPage(back->lists[PRS_LIST_PAGES], 1), nullptr);
    PrsDestroy(back);
    EXPECT_FALSE(std::filesystem::exists(path));
    GlobalFree(block);
}

// Needs no document, so it runs without the fixture. Letters with no code of their own, here 'a',
// '{' and 0, give 12.
TEST(PageExportCodes, OldLayoutCodesAndRectangles) {
    struct Case {
        int letter, code;
    } cases[] = {{'e', 1}, {'f', 3}, {'g', 2}, {'p', 0}, {'q', 13}, {'w', 20}, {'x', 19},
                 {'y', 22}, {'z', 21}, {'|', 24}, {127, 27}, {'a', 12}, {'{', 12}, {0, 12}};
    for (const Case& c : cases)
        EXPECT_EQ(PrsPageTypeToOldCode(c.letter), c.code) << c.letter;
    GRRect outer{0, 100, 100, 0};
    // Tops lie above bottoms here, and `out` leaves `outer` only by its top, 110 against 100.
    GRRect in{10, 90, 90, 10}, out{10, 110, 90, 10};
    EXPECT_EQ(ClipRectInside(&outer, &in), 1);
    EXPECT_EQ(ClipRectInside(&outer, &out), 0);
}

} // namespace
