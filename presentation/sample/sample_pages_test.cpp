// The bundled sample presentation as the build made it: it opens, every
// page draws, and each page shows what it is there to show.
#include "presentation/page_drawing.h"
#include "presentation/pages.h"
#include "presentation/presentation.h"
#include "objects/core/object_core.h"
#include "shell/error_queue.h"
#include "shell/memory_manager.h"

#include "platform/gdi/canvas_fixture.h"
#include "platform/testkit/png_snapshot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

namespace {

// One rendered page together with a tally of its pixel values. Keys are whole pixels in 0xRRGGBB
// form, matched exactly, and the counts add up to the number of pixels in the image.
struct Drawn {
    testkit::Image image;
    std::map<uint32_t, int> colours;
};

class SamplePages : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed assertion here ends SetUp early and skips the test body, but TearDown still
        // runs, so doc may still be null there.
        ASSERT_EQ(MMInit(nullptr), 0);
        const char* root = std::getenv("PGT_ROOT");
        ASSERT_NE(root, nullptr);
        resources = LoadLibraryA((std::string(root) + "/VWRESEN.DLL").c_str());
        ErrSetModules(resources, nullptr);
        GRInitClasses();
        PrsInitLibrary();
        doc = PrsOpenFile((std::string(root) + "/samples/sample.prs").c_str(), nullptr, nullptr);
    }
    void TearDown() override {
        if (doc)
            PrsDestroy(doc);
        ErrClearQueue();
    }
    // Renders one page into a 400 by 300 memory bitmap and tallies its colours. The page rectangle
    // comes from the open document's setup, so doc must be valid.
    Drawn draw(PrsPage* page) {
        PrsPageSetup setup{};
        PrsGetPageSetup(doc, &setup);
        const GRRect& r = setup.print.pageRect;
        const int w = 400, h = 300;
        HDC screen = GetDC(nullptr);
        HDC dc = CreateCompatibleDC(screen);
        // Made from the screen DC because a new memory DC holds a monochrome bitmap, and a bitmap
        // compatible with that would have no colour.
        HBITMAP bitmap = CreateCompatibleBitmap(screen, w, h);
        ReleaseDC(nullptr, screen);
        HGDIOBJ old = SelectObject(dc, bitmap);
        RECT all{0, 0, w, h};
        // Filled while the DC still maps units to pixels one to one. Whatever the page leaves
        // uncovered stays white, which the top-edge check relies on.
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        // The mode has to be set before the extents, which the default MM_TEXT mode ignores. The
        // whole page rectangle is stretched to the bitmap, so (r.right, r.bottom) lands at (400,
        // 300).
        SetMapMode(dc, MM_ANISOTROPIC);
        // The page's top-left corner at the bitmap's, y growing upward.
        SetWindowOrgEx(dc, r.left, r.top, nullptr);
        SetWindowExtEx(dc, r.right - r.left, r.bottom - r.top, nullptr);
        SetViewportOrgEx(dc, 0, 0, nullptr);
        SetViewportExtEx(dc, w, h, nullptr);
        PrsPageDraw(page, dc, 0, 1);
        Drawn out;
        out.image = *testkit::snapshotDC(dc);
        for (uint32_t p : out.image.pixels)
            ++out.colours[p];
        // A bitmap can't be deleted while it is selected into a DC, so the old one goes back
        // first.
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
        return out;
    }
    // Pixels of a colour per thousand.
    int share(const Drawn& d, uint32_t colour) {
        // The division rounds down: of 120000 pixels, 120 give 1 and 119 give 0. A result above 0
        // thus needs at least 120 pixels, and a result of 0 still allows up to 119.
        auto it = d.colours.find(colour);
        return it == d.colours.end() ? 0 : it->second * 1000 / int(d.image.pixels.size());
    }
    HMODULE resources = nullptr;
    PrsDoc* doc = nullptr;
};

TEST_F(SamplePages, EveryPageDrawsWhatItShows) {
    ASSERT_NE(doc, nullptr);
    // Shares of exact colours: edges drawn aliased, so a thin curve or a
    // small dot keeps its colour on every pixel it covers.
    gditest::AliasedEdges aliased;
    EXPECT_EQ(PrsPageCount(doc->lists[0]), 8);
    std::vector<Drawn> pages;
    // Page numbers start at 1 and the vector at 0, so pages[4] holds page 5. A null page ends the
    // loop.
    for (int i = 1; PrsPage* p = PrsPageNthPage(doc->lists[0], i); ++i) {
        pages.push_back(draw(p));
        if (const char* out = std::getenv("SAMPLE_PNG_DIR"))
            testkit::writePng(std::string(out) + "/page" + std::to_string(i) + ".png", pages.back().image);
    }
    // Fatal on a mismatch, because the checks below index up to pages[7].
    ASSERT_EQ(pages.size(), 8u);
    // Graduated backgrounds show many colours; the curves' page is mostly
    // its solid pale yellow.
    EXPECT_GT(pages[0].colours.size(), 40u) << "a graduated background";
    for (const Drawn& d : pages)
        EXPECT_NE(d.image.at(200, 1), 0xFFFFFFu) << "the page reaches the top edge";
    EXPECT_GT(share(pages[0], 0xFFCC00), 50) << "the yellow rounded rectangle";
    // A raw pixel count, unlike the per-thousand shares around it.
    int text = 0;
    for (const auto& [colour, n] : pages[1].colours)
        if ((colour & 0xFF) < 0x60 && ((colour >> 8) & 0xFF) < 0x60)
            text += n;
    EXPECT_GT(text, 500) << "the title and its points in dark text";
    EXPECT_GT(share(pages[1], 0x000066), 3) << "the navy title and bullets";
    EXPECT_EQ(share(pages[1], 0xFFFFFF), 0) << "the page shows behind the text, no white box";
    EXPECT_GT(share(pages[2], 0xFFFFCC), 500);
    EXPECT_GT(share(pages[2], 0x0000CC), 10) << "the blue zigzag";
    EXPECT_GT(share(pages[2], 0xCC0000), 5) << "the red wave";
    EXPECT_GT(share(pages[2], 0x00CC66), 10) << "the green triangle";
    EXPECT_GT(share(pages[2], 0x000000), 0) << "the triangle's black outline";
    EXPECT_GT(pages[3].colours.size(), 40u);
    EXPECT_GT(share(pages[3], 0xFFFFFF), 20) << "the white badges of the grouped cards";
    EXPECT_GT(share(pages[4], 0xFFFFFF), 5) << "the row of dots";
    EXPECT_GT(pages[5].colours.size(), 200u) << "the pictures' sky and hills";
    EXPECT_GT(share(pages[5], 0xFFE678), 3) << "the sun of both pictures";
    EXPECT_GT(share(pages[5], 0xE6B428), 3) << "the gold star of the metafile picture";
    EXPECT_GT(share(pages[6], 0x003399), 10) << "the table's header row";
    EXPECT_GT(share(pages[6], 0x33CC33), 10) << "the bars";
    EXPECT_GT(share(pages[6], 0x3399FF), 10) << "the connected ellipse";
    int navy = 0; // the connector, its edges smoothed
    // A range rather than one exact value, to take in blended edge pixels. 0x000080 counts, while
    // the header's 0x003399 fails on both green and blue.
    for (const auto& [colour, n] : pages[6].colours)
        if ((colour >> 16 & 0xFF) < 0x30 && (colour >> 8 & 0xFF) < 0x30 && (colour & 0xFF) >= 0x50 &&
            (colour & 0xFF) <= 0x90)
            navy += n;
    EXPECT_GT(navy, 20) << "the navy connector";
    // The builds page drawn whole (as a printout): its shapes and text; the
    // push button is for the screen only.
    EXPECT_GT(share(pages[7], 0xFF3300), 20) << "the orange rectangle";
    EXPECT_GT(share(pages[7], 0x0066FF), 20) << "the blue ellipse";
    int points = 0;
    // The green limit keeps out the ellipse's 0x0066FF.
    for (const auto& [colour, n] : pages[7].colours)
        if ((colour >> 16 & 0xFF) < 0x40 && (colour >> 8 & 0xFF) < 0x40 && (colour & 0xFF) > 0x40)
            points += n;
    EXPECT_GT(points, 300) << "the three points in navy";
    COLORREF face = GetSysColor(COLOR_BTNFACE);
    // GetSysColor returns red in the low byte, while image pixels hold it in the high one, so the
    // channels are swapped: 0xC8D0D4 becomes 0xD4D0C8.
    EXPECT_EQ(share(pages[7], (GetRValue(face) << 16) | (GetGValue(face) << 8) | GetBValue(face)), 0);
    int buttons = 0;
    // Shows that the button does exist on the page, so its missing face colour above comes from
    // the drawing and not from an absent object.
    for (GRObject* o = PrsPageNthPage(doc->lists[0], 8)->objects->head; o; o = o->next)
        buttons += GRGetClass(o) == GR_CLASS_BUTTON;
    EXPECT_EQ(buttons, 1);
    // Only the timed page advances by itself, after its five seconds.
    for (int i = 1; i <= 8; ++i) {
        PrsPage* p = PrsPageNthPage(doc->lists[0], i);
        EXPECT_EQ(PrsPageGetAttr(p, PRS_ATTR_FLAG8), i == 5 ? 1 : 0) << "page " << i;
    }
    EXPECT_EQ(PrsPageGetAttr(PrsPageNthPage(doc->lists[0], 5), PRS_ATTR_ADVANCE), 5);
}

} // namespace
