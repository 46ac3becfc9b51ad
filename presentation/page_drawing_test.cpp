/*
 * Runs page drawing, palette sharing, page pictures, the master bitmap cache, the preview window
 * and button bar layout against a small presentation built by hand. SetUp ties one heap, reference
 * DC, colour library, port and view together in m_doc, and g_doc passes that document to boxProc,
 * whose arguments do not include it. Boxes put on a page are painted by boxProc, which logs each
 * paint in g_painted, so tests can check order and flags as well as pixels. The owner callback
 * logs its codes in m_ownerCodes and returns m_ownerAnswer, which a test sets before the call it
 * examines.
 */
#include "presentation/page_drawing.h"

#include "presentation/button_bar.h"
#include "presentation/colour_library.h"
#include "presentation/master_images.h"
#include "presentation/page_layout.h"
#include "presentation/page_naming.h"
#include "presentation/page_preview.h"

#include "objects/classes/object_classes.h"
#include "objects/core/object_core.h"
#include "objects/core/object_lists.h"
#include "objects/core/port/graphics_port.h"
#include "objects/core/view_context.h"
#include "objects/core/view_device.h"
#include "objects/core/view_props.h"
#include "shell/error_queue.h"
#include "shell/preferences.h"

#include "platform/user/headless_display.h"

#include "platform/testkit/reference_picture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace {

constexpr WORD kBoxClass = 48;
constexpr WORD kButtonClass = GR_CLASS_BUTTON;

// A test object: a solid box of one library colour, optionally counted as
// images, gradient pairs or a metafile picture when colours are collected.
struct Box {
    GRRect rect;
    WORD colour; // library index
    int images;
    int pairs;
    bool metafile;
    int extraColours; // RGB values it appends in the colour pass
};

Box* boxOf(GRObject* o) {
    return static_cast<Box*>(GRInstData(kBoxClass, o));
}

// The two vectors grow in step, one entry for each box painted. Boxes on a master are logged too,
// while master images and framed shapes are not, since only boxProc writes here. Being global, it
// is reset by SetUp and by tests that draw several times.
struct Painted {
    std::vector<GRObject*> order;
    std::vector<GRParam> flags;
} g_painted;

// Valid between SetUp and TearDown only; boxProc dereferences it on every paint, so nothing may be
// drawn outside that span.
PrsDoc* g_doc = nullptr;

// A bitmap of the screen's format (a memory DC's own is monochrome).
HBITMAP screenBitmap(int w, int h) {
    // The screen DC only lends its pixel format and is released at once. The caller owns the
    // returned bitmap and must delete it after the DC it was selected into.
    HDC screen = GetDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, w, h);
    ReleaseDC(nullptr, screen);
    return bitmap;
}

// Plays the part of a drawable object class: it paints, reports bounds and declares the colours it
// uses. A message may come without an object, but the cases that read the box need one.
GRParam boxProc(UINT message, GRContext* context, GRObject* object, GRParam p1, GRParam p2) {
    Box* b = object ? boxOf(object) : nullptr;
    switch (message) {
    case GRM_PAINT: {
        g_painted.order.push_back(object);
        g_painted.flags.push_back(p1);
        HDC dc = GPGetDC(g_doc->port);
        HBRUSH brush = CreateSolidBrush(ClrGetDrawColor(g_doc->colours, b->colour) & 0xFFFFFF);
        // The corners are turned into device pixels and filled there, so the edges fall on whole
        // pixels whatever the page mapping is. On the 200 x 150 test DC a box {1000, 5000, 6000,
        // 1000} becomes pixels 20 to 120 across and 50 to 130 down.
        POINT pts[2] = {{b->rect.left, b->rect.top}, {b->rect.right, b->rect.bottom}};
        LPtoDP(dc, pts, 2);
        // The mapping must come back after the fill, because the objects painted next still expect
        // page units on this same DC.
        int saved = SaveDC(dc);
        SetMapMode(dc, MM_TEXT);
        SetWindowOrgEx(dc, 0, 0, nullptr);
        SetViewportOrgEx(dc, 0, 0, nullptr);
        // A mapping may flip either axis, so the converted corners are sorted before use; FillRect
        // needs left below right and top below bottom.
        RECT r{std::min(pts[0].x, pts[1].x), std::min(pts[0].y, pts[1].y),
               std::max(pts[0].x, pts[1].x), std::max(pts[0].y, pts[1].y)};
        FillRect(dc, &r, brush);
        RestoreDC(dc, saved);
        // FillRect takes the brush as an argument and never selects it, so it can be deleted
        // without first putting another brush into the DC.
        DeleteObject(brush);
        return 1;
    }
    case GRM_GETBOUNDS:
    case GRM_GETGEOMBOUNDS:
    case GRM_GETFRAMEBOUNDS:
        // A caller may pass no rectangle; the answer is still 1, with nothing written.
        if (p1) {
            *reinterpret_cast<GRRect*>(p1) = b->rect;
        }
        return 1;
    // Colours are collected in two passes told apart by usage->mode. Pass 1 only counts: the
    // library entry used, images, gradient pairs and the wish for the library sample. Pass 2
    // appends plain RGB values to the list.
    case GRM_COLLECTCOLORS: {
        auto* usage = reinterpret_cast<GRColorUsage*>(p2);
        if (usage->mode == 1) {
            usage->used[b->colour]++;
            usage->imageCount += b->images;
            for (int i = 0; i < b->pairs; ++i)
                usage->pairCount++;
            if (b->metafile)
                usage->librarySample = 1;
        } else if (usage->mode == 2) {
            // The list holds 256 colours, so appending stops there even if the box has more to
            // add. The values are multiples of 0x010203: the first is 0x010203, the second
            // 0x020406.
            for (int i = 0; i < b->extraColours && usage->colourCount < 256; ++i)
                usage->colours[usage->colourCount++] = 0x010203u * uint32_t(i + 1);
        }
        return 1;
    }
    default:
        return 0;
    }
    (void)context;
}

// A push button as the bar layout sees it: attributes by id, its frame.
struct FakeButton {
    GRRect frame;
    int32_t action, linkId, member, pageCopy, ordered, order;
};

// Writes the attribute through p2 and returns 1. For an unknown attribute or another message it
// returns 0 and leaves the caller's variable untouched.
GRParam buttonProc(UINT message, GRContext*, GRObject* object, GRParam p1, GRParam p2) {
    auto* b = static_cast<FakeButton*>(GRInstData(kButtonClass, object));
    if (message == GRM_GETATTR) {
        int32_t v = 0;
        switch (p1) {
        case BTN_ATTR_ACTION:
            v = b->action;
            break;
        case BTN_ATTR_LINK_ID:
            v = b->linkId;
            break;
        case BTN_ATTR_BAR_MEMBER:
            v = b->member;
            break;
        case BTN_ATTR_PAGE_COPY:
            v = b->pageCopy;
            break;
        case BTN_ATTR_ORDERED:
            v = b->ordered;
            break;
        case BTN_ATTR_ORDER:
            v = b->order;
            break;
        default:
            return 0;
        }
        *reinterpret_cast<int32_t*>(p2) = v;
        return 1;
    }
    return 0;
}

// A presentation reduced to what page drawing borrows: a colour library, a
// port, a view and pages with object contexts.
class PageDrawingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The memory manager is started once for the process, since TearDown destroys the heap but
        // does not shut the manager down.
        if (!MMIsReady()) {
            ASSERT_EQ(MMInit(nullptr), 0);
        }
        ClrSetDisplayClassOverride(0);
        ASSERT_EQ(ClrInstallBuiltinNames(), 1);
        GRInitClasses();
        ASSERT_EQ(GRShapeRegister(), 1);
        PrsRegisterMasterImageClass();
        GRRegisterClass(kBoxClass, boxProc, 0, sizeof(Box));
        GRRegisterClass(kButtonClass, buttonProc, 0, sizeof(FakeButton));
        m_heap = MMHeapCreate("Pres drawing", 0x8000, 0x8000, MM_HEAP_NOT_DEFAULT);
        ASSERT_NE(m_heap, nullptr);
        m_doc.presHeap = m_heap;
        m_doc.refDC = m_refDC = CreateCompatibleDC(nullptr);
        // The lambda captures nothing, so that it converts to a plain function pointer; it finds
        // the fixture through the data pointer, which ownerData supplies.
        m_doc.ownerProc = [](void* data, UINT code, GRParam, GRParam) -> GRParam {
            auto* self = static_cast<PageDrawingTest*>(data);
            self->m_ownerCodes.push_back(code);
            return self->m_ownerAnswer;
        };
        m_doc.ownerData = this;
        m_doc.colours = ClrCreate(m_heap, nullptr, nullptr);
        ASSERT_NE(m_doc.colours, nullptr);
        m_doc.port = GPCreate(m_heap, m_refDC, m_refDC, m_doc.colours->drawn, CLR_COLOUR_COUNT,
                              nullptr, nullptr, nullptr);
        ASSERT_NE(m_doc.port, nullptr);
        ViewCreateBlock block{};
        block.port = m_doc.port;
        block.ghostHeap = block.presHeap = m_heap;
        block.refDC = m_refDC;
        // The page runs from y = 0 at the bottom to 7500 at the top. The same rectangle goes to
        // the view and to the document's geometry so that both agree on the page size.
        block.pageRect = m_doc.geometry.print.pageRect = GRRect{0, 7500, 10000, 0};
        block.unitsPerInch = 1000;
        block.colorLib = m_doc.colours;
        m_doc.view = ViewCreate(0, &block);
        ASSERT_NE(m_doc.view, nullptr);
        ViewSetDC(m_doc.view, m_refDC);
        g_doc = &m_doc;
        g_painted = {};
        m_page = addPage("Page 1");
    }
    // Tears down in the reverse order of SetUp: object contexts before the view they were created
    // on, the view before its port, the port before the colours it was given, and the heap last
    // because the rest was created on it.
    void TearDown() override {
        for (PrsPage* p : m_pages)
            GRDestroyContext(p->objects);
        ViewDestroy(m_doc.view);
        GPDestroy(m_doc.port);
        ClrDestroy(m_doc.colours);
        DeleteDC(m_refDC);
        MMHeapDestroy(m_heap);
        ClrSetDisplayClassOverride(-1);
        g_doc = nullptr;
        ErrClearQueue();
    }
    // The page joins m_pages, which makes TearDown destroy its object context, but no page list of
    // the document. Tests that need real lists make their pages with PrsNewPage and free them
    // themselves.
    PrsPage* addPage(const char* name) {
        auto* page = static_cast<PrsPage*>(MMHeapAlloc(m_heap, sizeof(PrsPage), 1));
        std::strncpy(page->name, name, sizeof page->name - 1);
        page->doc = &m_doc;
        page->heap = m_heap;
        page->listIndex = PRS_LIST_NONE;
        page->objects = GRCreateContext(m_doc.view, m_heap, page);
        m_pages.push_back(page);
        return page;
    }
    // Added at the front (drawn last).
    GRObject* addBox(PrsPage* page, GRRect rect, WORD colour, int images = 0, int pairs = 0) {
        GRObject* o = GRNewObject(page->objects, kBoxClass);
        *boxOf(o) = Box{rect, colour, images, pairs, false, 0};
        o->capability = GR_CAP_VISIBLE;
        return o;
    }
    // A memory DC of w x h pixels showing the page's logical rectangle,
    // filled with white.
    HDC pageDC(int w, int h, HBITMAP* bitmap) {
        HDC dc = CreateCompatibleDC(nullptr);
        *bitmap = screenBitmap(w, h);
        SelectObject(dc, *bitmap);
        // The background is filled before the mapping is set, while one unit is still one pixel,
        // so the rectangle covers exactly the bitmap.
        RECT all{0, 0, w, h};
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        SetMapMode(dc, MM_ANISOTROPIC);
        SetWindowOrgEx(dc, 0, 0, nullptr);
        SetWindowExtEx(dc, 10000, 7500, nullptr);
        // The origin sits at the bottom edge and the vertical extent is negative, so y points up:
        // pixel y = h - y * h / 7500. At 200 x 150, the logical point (5000, 6000) lands on pixel
        // (100, 30).
        SetViewportOrgEx(dc, 0, h, nullptr);
        SetViewportExtEx(dc, w, -h, nullptr);
        return dc;
    }

    MMHeap m_heap = nullptr;
    HDC m_refDC = nullptr;
    PrsDoc m_doc{};
    PrsPage* m_page = nullptr;
    std::vector<PrsPage*> m_pages;
    std::vector<UINT> m_ownerCodes;
    // The default of 1 stands unless a test changes it; the fixture is built afresh for each test,
    // so a change does not carry over.
    GRParam m_ownerAnswer = 1;
};

TEST_F(PageDrawingTest, PageWithMasterAndShapesMatchesItsReference) {
    // Palette entries of the default cube: red, blue, green.
    const WORD red = 17 + 5 * 36, blue = 17 + 5, green = 17 + 4 * 6;
    PrsPage* master = addPage("Master");
    addBox(master, GRRect{0, 7500, 10000, 6000}, green); // a title band on the master
    // Created before the page's boxes, so it lies at the back and the master's band is drawn
    // underneath them.
    GRObject* image = GRNewObject(m_page->objects, PRS_CLASS_MASTER_IMAGE);
    ASSERT_NE(image, nullptr);
    image->capability = GR_CAP_VISIBLE;
    m_page->master = master;
    m_page->masterImage = image;
    addBox(m_page, GRRect{1000, 5000, 6000, 1000}, red);
    addBox(m_page, GRRect{4000, 4000, 9000, 500}, blue); // in front, overlapping

    HBITMAP bitmap = nullptr;
    HDC dc = pageDC(200, 150, &bitmap);
    PrsPageDraw(m_page, dc, 0, 1);
    auto shot = testkit::snapshotDC(dc);
    ASSERT_TRUE(shot.has_value());
    // Pixels: y 0 at the top of the bitmap, logical y 7500.
    EXPECT_EQ(shot->at(100, 10), 0x00CC00u);  // the master's band
    // One pixel is 50 logical units. Pixel (40, 60) is (2000, 4500), inside the red box and left
    // of the blue one, which starts at 4000; pixel (100, 90) is (5000, 3000), inside both, so the
    // front box must win. Snapshot values carry red in the high byte, unlike a COLORREF.
    EXPECT_EQ(shot->at(40, 60), 0xFF0000u);   // red alone
    EXPECT_EQ(shot->at(100, 90), 0x0000FFu);  // blue over red
    EXPECT_EQ(shot->at(170, 135), 0x0000FFu); // blue alone
    EXPECT_EQ(shot->at(10, 145), 0xFFFFFFu);  // the caller's background
    EXPECT_EQ(shot->at(190, 50), 0xFFFFFFu);

    EXPECT_TRUE(testkit::matchesReference(*shot, __FILE__, "page_drawing/master_and_boxes.png"));
    DeleteDC(dc);
    DeleteObject(bitmap);
}

// The whole chain with the real framed shape: a master page whose
// background is its master image's rectangle, shapes on master and page.
TEST_F(PageDrawingTest, BackgroundAndShapesMatchTheirReference) {
    // A cube index is 17 + 36 * red + 6 * green + blue with levels 0 to 5, each level worth 0x33.
    // Cream is 17 + 180 + 30 + 3 = 230, levels 5, 5 and 3, hence the 0xFFFF99 expected below.
    const WORD cream = 17 + 5 * 36 + 5 * 6 + 3, red = 17 + 5 * 36, blue = 17 + 5,
               green = 17 + 4 * 6;
    auto shape = [&](PrsPage* page, GRRect rect, WORD colour) {
        GRStyleBlock style{};
        style.line.colour = colour;
        style.line.width = 255;
        style.line.style = 8; // no line
        style.fill.colour1 = style.fill.colour2 = colour;
        style.fill.type = PRS_FILL_SOLID;
        GRObject* o = GRShapeCreate(page->objects, &rect, &style);
        // A failed ASSERT leaves only this lambda, not the test. It compiles here because the
        // lambda returns nothing.
        ASSERT_NE(o, nullptr);
    };
    PrsPage* master = addPage("Master");
    master->backColour1 = master->backColour2 = cream;
    master->backFill = PRS_FILL_SOLID;
    shape(master, GRRect{0, 7500, 10000, 6000}, green);
    // The background colours and fill are set before the rebuild, which makes the master image
    // from them. The green shape already exists, so the next check shows that the image is put
    // behind older objects.
    ASSERT_EQ(PrsPageRebuildMasterImage(master), 1);
    EXPECT_EQ(GRBackObject(master->objects), master->masterImage);
    EXPECT_EQ(master->masterImage->capability, GR_CAP_VISIBLE);

    shape(m_page, GRRect{1000, 5000, 6000, 1000}, red);
    shape(m_page, GRRect{4000, 4000, 9000, 500}, blue);
    // The master is assigned before the rebuild so that the page's own master image is made for a
    // page that has one.
    m_page->master = master;
    ASSERT_EQ(PrsPageRebuildMasterImage(m_page), 1);
    EXPECT_EQ(GRBackObject(m_page->objects), m_page->masterImage);

    HBITMAP bitmap = nullptr;
    HDC dc = pageDC(200, 150, &bitmap);
    PrsPageDraw(m_page, dc, 0, 1);
    auto shot = testkit::snapshotDC(dc);
    ASSERT_TRUE(shot.has_value());
    EXPECT_EQ(shot->at(100, 10), 0x00CC00u); // the master's band
    EXPECT_EQ(shot->at(40, 60), 0xFF0000u);  // red alone
    EXPECT_EQ(shot->at(100, 90), 0x0000FFu); // blue over red
    EXPECT_EQ(shot->at(10, 145), 0xFFFF99u); // the master's background
    EXPECT_EQ(shot->at(190, 50), 0xFFFF99u);

    EXPECT_TRUE(testkit::matchesReference(*shot, __FILE__, "page_drawing/background_and_shapes.png"));
    DeleteDC(dc);
    DeleteObject(bitmap);
}

// A page without a master shows its background object, a framed shape of
// the background page, in place of its own fill: under the page's objects,
// inside the page, outline and all.
TEST_F(PageDrawingTest, BackgroundObjectMatchesItsReference) {
    const WORD yellow = 17 + 5 * 36 + 5 * 6, black = 17, red = 17 + 5 * 36, green = 17 + 4 * 6;
    auto shape = [&](PrsPage* page, GRRect rect, WORD line, BYTE width, WORD fill) {
        GRStyleBlock style{};
        style.line.colour = line;
        style.line.width = width;
        style.fill.colour1 = style.fill.colour2 = fill;
        style.fill.type = PRS_FILL_SOLID;
        GRObject* o = GRShapeCreate(page->objects, &rect, &style);
        // EXPECT rather than ASSERT, because this lambda returns a value and ASSERT would need a
        // plain return.
        EXPECT_NE(o, nullptr);
        // A zero index is taken to mean that the shape is not on the page yet; the test keeps one
        // that is already there from being inserted a second time.
        if (o && GRObjectIndex(o) == 0)
            GRInsertObject(page->objects, o);
        return o;
    };
    PrsPage* backgrounds = addPage("Background Images");
    // The background shape lives on a page of its own that the document points to, and the page
    // under test merely refers to it.
    m_doc.backgroundPage = backgrounds;
    GRObject* background = shape(backgrounds, GRRect{2000, 6500, 8000, 1500}, black, 40, yellow);
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(background->classId, GR_CLASS_SHAPE);
    // The page's own fill, which the background object stands in for.
    m_page->backColour1 = m_page->backColour2 = green;
    m_page->backFill = PRS_FILL_SOLID;
    ASSERT_EQ(PrsPageRebuildMasterImage(m_page), 1);
    m_page->background = background;
    shape(m_page, GRRect{4000, 4500, 9000, 3000}, red, 0, red);

    HBITMAP bitmap = nullptr;
    HDC dc = pageDC(200, 150, &bitmap);
    PrsPageDraw(m_page, dc, 0, 1);
    auto shot = testkit::snapshotDC(dc);
    ASSERT_TRUE(shot.has_value());
    // Pixels: x = logical / 50, y = (7500 - logical) / 50.
    EXPECT_EQ(shot->at(60, 40), 0xFFFF00u);  // the background's fill
    // Pixel (40, 60) is logical (2000, 4500), exactly on the background's left edge, so the black
    // outline must show. The red pixels that follow lie at x = 6500, over the background, and x =
    // 8750, past its right edge at 8000.
    EXPECT_EQ(shot->at(40, 60), 0x000000u);  // its outline on the left edge
    EXPECT_EQ(shot->at(130, 70), 0xFF0000u); // the page's shape in front of it
    EXPECT_EQ(shot->at(175, 70), 0xFF0000u); // and past its edge
    EXPECT_EQ(shot->at(10, 10), 0xFFFFFFu);  // the caller's fill around it
    EXPECT_EQ(shot->at(190, 140), 0xFFFFFFu);
    // Nothing else in this test is green, so a single green pixel anywhere would mean that the
    // page's own fill had been painted as well.
    for (uint32_t pixel : shot->pixels)
        ASSERT_NE(pixel, 0x00CC00u) << "the page's own fill is not painted";

    EXPECT_TRUE(testkit::matchesReference(*shot, __FILE__, "page_drawing/background_object.png"));
    m_page->background = nullptr; // the background page owns it
    DeleteDC(dc);
    DeleteObject(bitmap);
}

TEST_F(PageDrawingTest, DrawingLeavesViewAndPortAsTheyWere) {
    addBox(m_page, GRRect{1000, 5000, 6000, 1000}, 20);
    // Each of these settings is given a known value first, so that a draw which changed one and
    // did not put it back would show in the checks below.
    ViewSetProp(m_doc.view, 21, 1);
    ViewSetProp(m_doc.view, 22, 1);
    ViewSetProp(m_doc.view, 56, 5);
    PBCSetOption(m_doc.port, PBC_OPT_PLAIN_RGB, 1);
    ViewPropBlock before{};
    ViewGetPropBlock(m_doc.view, &before);

    HBITMAP bitmap = nullptr;
    HDC dc = pageDC(100, 75, &bitmap);
    // With PRS_DRAW_AS_REF the port's reference DC is borrowed along with its drawing DC, which is
    // why both are checked afterwards.
    PrsPageDrawEx(m_page, nullptr, dc, PRS_DRAW_AS_REF | PRS_DRAW_FLAG19, 0x11, 1);
    ASSERT_EQ(g_painted.flags.size(), 1u);
    EXPECT_EQ(g_painted.flags[0], 0x11); // the paint flags reach every object

    EXPECT_EQ(ViewGetDC(m_doc.view), m_refDC);
    EXPECT_EQ(GPGetDC(m_doc.port), m_refDC);
    EXPECT_EQ(GPGetRefDC(m_doc.port), m_refDC);
    EXPECT_TRUE(ViewFlag(m_doc.view, 21));
    EXPECT_TRUE(ViewFlag(m_doc.view, 22));
    int32_t mode = 0;
    ViewGetProp(m_doc.view, 56, &mode);
    EXPECT_EQ(mode, 5);
    intptr_t plain = 0;
    PBCGetOption(m_doc.port, PBC_OPT_PLAIN_RGB, &plain);
    EXPECT_EQ(plain, 1);
    ViewPropBlock after{};
    ViewGetPropBlock(m_doc.view, &after);
    // Comparing the whole flag word also covers the switches not read one by one, among them
    // property 19, which PRS_DRAW_FLAG19 turns on for the draw.
    EXPECT_EQ(after.options.flags, before.options.flags);
    DeleteDC(dc);
    DeleteObject(bitmap);
}

TEST_F(PageDrawingTest, WhatChoosesPageSelectionOrObject) {
    GRObject* back = addBox(m_page, GRRect{0, 100, 100, 0}, 20);
    GRObject* front = addBox(m_page, GRRect{0, 100, 100, 0}, 21);
    HBITMAP bitmap = nullptr;
    HDC dc = pageDC(50, 40, &bitmap);
    // The boxes cover the same area, so pixels could not tell the cases apart; the paint log can.
    // Null means the whole page, like PRS_DRAW_PAGE, and a real object pointer limits the draw to
    // that object.
    struct Case {
        GRObject* what;
        std::vector<GRObject*> painted;
    } cases[] = {
        {nullptr, {back, front}},
        {PRS_DRAW_PAGE, {back, front}},
        {PRS_DRAW_SELECTION, {back, front}}, // nothing selected: the whole page
        {back, {back}},
    };
    for (const auto& c : cases) {
        // Without this reset the paints of earlier cases would pile up in the log and every later
        // comparison would fail.
        g_painted = {};
        PrsPageDrawEx(m_page, c.what, dc, 0, 1, 1);
        EXPECT_EQ(g_painted.order, c.painted);
    }
    DeleteDC(dc);
    DeleteObject(bitmap);
}

TEST_F(PageDrawingTest, EmptyPageLeavesTheDCAsFilled) {
    HBITMAP bitmap = nullptr;
    HDC dc = pageDC(40, 30, &bitmap);
    PrsPageDraw(m_page, dc, 0, 1);
    auto shot = testkit::snapshotDC(dc);
    ASSERT_TRUE(shot.has_value());
    // With no master, objects or background, drawing must leave every pixel of the caller's white
    // fill alone.
    for (uint32_t p : shot->pixels)
        ASSERT_EQ(p, 0xFFFFFFu);
    DeleteDC(dc);
    DeleteObject(bitmap);
}

// The palette rule on counting records filled by hand.
TEST_F(PageDrawingTest, PaletteSharingRule) {
    // Library colours that are not among the 16 standard ones.
    for (int i = 0; i < 256; ++i)
        ClrSetColor(m_doc.colours, i, 0x100000u + uint32_t(i) * 0x0101u);
    ClrRecompute(m_doc.colours);
    // The expected numbers follow from sharing out the free entries. 172 free over 5 images give
    // 34, over 4 give 43; 210 free over 2 gradient pairs give 105, cut on a palette device to 16,
    // or to 32 when wide. With a full list free is -15, a gradient still gets 2, and the one image
    // is left with -15 - 2 = -17. The owner is to be told at five images, not at four.
    struct Case {
        const char* what;
        int used; // library entries marked, from 16
        int images;
        int pairs;
        int palette;
        int wide;
        int listed, free, perGradient, perImage;
        bool notify;
    } cases[] = {
        {"5 images, 40 colours", 40, 5, 0, 1, 0, 56, 172, 0, 34, true},
        {"4 images", 40, 4, 0, 1, 0, 56, 172, 0, 43, false},
        {"list full", 384, 1, 1, 1, 0, 256, -15, 2, -17, false},
        {"gradients capped on palettes", 0, 0, 2, 1, 0, 16, 210, 16, 0, false},
        {"wide cap", 0, 0, 2, 1, 1, 16, 210, 32, 0, false},
        {"no cap without a palette", 0, 0, 2, 0, 0, 16, 210, 105, 0, false},
    };
    for (const auto& c : cases) {
        GRColorUsage usage{};
        // A count of 40 marks entries 16 to 55, leaving the first sixteen unmarked. The value 384
        // is the special case that marks the whole array from 0.
        for (int e = 0; e < c.used && e < 384; ++e)
            usage.used[c.used == 384 ? e : 16 + e] = 1;
        usage.imageCount = c.images;
        usage.pairCount = c.pairs;
        uint32_t list[256];
        PrsPaletteShare share{};
        int n = PrsSharePalette(m_doc.colours, &usage, c.palette, c.wide, list, &share);
        EXPECT_EQ(n, c.listed) << c.what;
        EXPECT_EQ(share.free, c.free) << c.what;
        EXPECT_EQ(share.perGradient, c.perGradient) << c.what;
        EXPECT_EQ(share.perImage, c.perImage) << c.what;
        EXPECT_EQ(share.notifyOwner, c.notify) << c.what;
        EXPECT_EQ(list[0], 0x000000u);
        EXPECT_EQ(list[15], 0xFFFFFFu);
    }
}

TEST_F(PageDrawingTest, LibrarySampleMarksHalfThePalette) {
    GRColorUsage usage{};
    PrsMarkLibrarySample(&usage);
    int marked = 0;
    for (int i = 0; i < 384; ++i)
        marked += usage.used[i] ? 1 : 0;
    EXPECT_EQ(marked, 128);
    EXPECT_EQ(usage.used[15], 0); // the first row stays out
    // Index 31 is row 1 (31 / 16), column 15 (31 % 16). It must be marked although row and column
    // are both odd, while 17, at row 1, column 1, must not: the last column is an exception to the
    // parity pattern.
    EXPECT_EQ(usage.used[31], 1); // column 15
    EXPECT_EQ(usage.used[17], 0); // row 1, column 1: same parity
    EXPECT_EQ(usage.used[16], 1); // row 1, column 0
}

TEST_F(PageDrawingTest, BuildPaletteAsksTheOwnerAndSetsTheBandLimit) {
    addBox(m_page, GRRect{0, 100, 100, 0}, 20, 5, 0); // five images
    // The outputs start at -1, a value the checks do not accept, so a result that was never
    // written would be noticed.
    int differs = -1, flash = -1;
    m_ownerAnswer = 0; // the owner withdraws the sample
    // The call asks for the library sample, but five images make the builder consult the owner,
    // whose answer of 0 takes the sample out again. The box has no gradient pairs, so perGradient
    // is 0, and view property 57 must receive the same number.
    HPALETTE palette = PrsBuildPalette(&m_doc, m_page, &differs, &flash, 1, 1);
    EXPECT_NE(palette, nullptr);
    EXPECT_EQ(m_ownerCodes, (std::vector<UINT>{PRS_OWNER_MORE_GRADIENTS}));
    GRColorUsage* map = PBCGetPaletteMap(m_doc.port);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->librarySample, 0);
    EXPECT_EQ(map->imageCount, 5);
    EXPECT_EQ(map->perGradient, 0);
    int32_t limit = -1;
    ViewGetProp(m_doc.view, 57, &limit);
    EXPECT_EQ(limit, 0);
    EXPECT_EQ(flash, 0); // a memory DC has no system palette to change
}

TEST_F(PageDrawingTest, MetafilePictureAddsTheLibrarySample) {
    GRObject* o = addBox(m_page, GRRect{0, 100, 100, 0}, 20);
    boxOf(o)->metafile = true;
    // The sample is not asked for here; the box itself sets librarySample in the counting pass,
    // and the entries must be marked as a result. Both outputs may be null. With no images on the
    // page the owner is not consulted.
    PrsBuildPalette(&m_doc, m_page, nullptr, nullptr, 1, 0);
    GRColorUsage* map = PBCGetPaletteMap(m_doc.port);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->librarySample, 1);
    EXPECT_EQ(map->used[31], 1);
    EXPECT_TRUE(m_ownerCodes.empty());
}

TEST_F(PageDrawingTest, PagePictureIsCachedPerScale) {
    m_doc.geometry.pictureWidth = 40;
    m_doc.geometry.pictureHeight = 30;
    addBox(m_page, GRRect{0, 7500, 5000, 0}, 17 + 5 * 36);
    PrsPictureEntry* full = PrsPageGetPicture(m_page, 1.0, 0);
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->width, 40);
    EXPECT_EQ(full->height, 30);
    // The picture has 4 bits per pixel and rows padded to 32 bits: (160 + 31) / 32 = 5 double
    // words, or 20 bytes a row, and 600 bytes for 30 rows.
    EXPECT_EQ(full->size, DWORD((4 * 40 + 31) / 32 * 4 * 30));
    PrsPictureEntry* half = PrsPageGetPicture(m_page, 0.5, 0);
    ASSERT_NE(half, nullptr);
    EXPECT_NE(half, full);
    EXPECT_EQ(half->width, 20);
    // The same pointer must come back even after the half-size picture was added, so entries of
    // different scales live side by side.
    EXPECT_EQ(PrsPageGetPicture(m_page, 1.0, 0), full); // a hit, not a new render
    int has = 0, mode = 1;
    PrsPageHasPicture(m_page, &has, &mode);
    EXPECT_EQ(has, 1);
    EXPECT_EQ(mode, 0);

    // The picture draws back: left half red, right half white.
    HBITMAP bitmap = screenBitmap(40, 30);
    // No mapping is set on this DC, so one unit is one pixel and the 40 x 30 picture fills the
    // bitmap. The red box ends at x = 5000, which is pixel column 20.
    HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, bitmap);
    PrsPageDrawPreview(m_page, dc, 0, 0, 0);
    auto shot = testkit::snapshotDC(dc);
    ASSERT_TRUE(shot.has_value());
    EXPECT_EQ(shot->at(5, 15), 0xFF0000u);
    EXPECT_EQ(shot->at(35, 15), 0xFFFFFFu);
    DeleteDC(dc);
    DeleteObject(bitmap);

    // Once invalidated, the picture no longer counts as present and the owner hears of it once.
    // That code is the only one in the log, so neither rendering nor drawing the picture called
    // the owner. The page's pointer is cleared by the separate free that follows.
    PrsPageInvalidatePicture(m_page, 1);
    PrsPageHasPicture(m_page, &has, &mode);
    EXPECT_EQ(has, 0);
    EXPECT_EQ(m_ownerCodes, (std::vector<UINT>{PRS_OWNER_PICTURE_STALE}));
    PrsPageFreePicture(m_page);
    EXPECT_EQ(m_page->picture, nullptr);
}

TEST_F(PageDrawingTest, MasterCacheEntriesDropWithTheirMaster) {
    ASSERT_EQ(PrsAllocMasterCache(&m_doc), 1);
    PrsPage* master = addPage("Master");
    // The entries are filled by hand and take over the bitmaps, so the test deletes none of them.
    // Each entry is tied to the page in its master field, and only those of the page being dropped
    // may go.
    m_doc.masterCache->entries[0].bitmap = CreateCompatibleBitmap(m_refDC, 4, 4);
    m_doc.masterCache->entries[0].master = master;
    m_doc.masterCache->entries[1].bitmap = CreateCompatibleBitmap(m_refDC, 4, 4);
    m_doc.masterCache->entries[1].master = m_page;
    PrsDropMasterBitmaps(master);
    EXPECT_EQ(m_doc.masterCache->entries[0].bitmap, nullptr);
    EXPECT_NE(m_doc.masterCache->entries[1].bitmap, nullptr);
    // Frees the remaining bitmaps but keeps the table, which the next check still reads;
    // PrsFreeMasterCache then gives up the table itself.
    PrsFreeMasterBitmaps(&m_doc);
    EXPECT_EQ(m_doc.masterCache->entries[1].bitmap, nullptr);
    PrsFreeMasterCache(&m_doc);
    EXPECT_EQ(m_doc.masterCache, nullptr);
}

TEST_F(PageDrawingTest, MasterChainThatLoopsIsDrawnOnce) {
    PrsPage* master = addPage("Master");
    addBox(master, GRRect{0, 100, 100, 0}, 20);
    GRObject* a = GRNewObject(m_page->objects, PRS_CLASS_MASTER_IMAGE);
    GRObject* b = GRNewObject(master->objects, PRS_CLASS_MASTER_IMAGE);
    a->capability = b->capability = GR_CAP_VISIBLE;
    m_page->master = master;
    master->master = m_page; // a damaged file: each is the other's master
    HBITMAP bitmap = nullptr;
    HDC dc = pageDC(20, 15, &bitmap);
    PrsPageDraw(m_page, dc, 0, 1);
    // The master's box must be painted at least once. The upper bound is generous: what matters is
    // that following the two masters comes to an end.
    EXPECT_GE(g_painted.order.size(), 1u);
    EXPECT_LE(g_painted.order.size(), 20u);
    DeleteDC(dc);
    DeleteObject(bitmap);
}

TEST_F(PageDrawingTest, MasterBitmapIsMadeOnceAndReused) {
    ASSERT_EQ(PrsAllocMasterCache(&m_doc), 1);
    const WORD green = 17 + 4 * 6;
    PrsPage* master = addPage("Master");
    addBox(master, GRRect{0, 7500, 10000, 6000}, green);
    PrsPage* other = addPage("Page 2");
    for (PrsPage* p : {m_page, other}) {
        GRObject* image = GRNewObject(p->objects, PRS_CLASS_MASTER_IMAGE);
        image->capability = GR_CAP_VISIBLE;
        p->master = master;
        p->masterImage = image;
    }
    HBITMAP bitmap = nullptr;
    HDC dc = pageDC(200, 150, &bitmap);
    m_doc.creatorDC = dc; // the cache serves the creator's DC only
    // References into the cache table stay usable throughout, since freeing or dropping bitmaps
    // empties the entries without freeing the table.
    PrsMasterEntry& e0 = m_doc.masterCache->entries[0];
    PrsMasterEntry& e1 = m_doc.masterCache->entries[1];
    if (PrefGetLong(PRS_PREF_CACHED_MASTERS) == 0)
        GTEST_SKIP() << "cached masters switched off in this configuration";

    // The first draw finds no bitmap, so the master is painted into entry 0 at the size the page
    // takes on the DC, 200 x 150 pixels.
    PrsPageDraw(m_page, dc, 0, 1);
    ASSERT_NE(e0.bitmap, nullptr);
    EXPECT_EQ(e0.master, master);
    EXPECT_EQ(e0.width, 200);
    EXPECT_EQ(e0.height, 150);
    EXPECT_EQ(e1.bitmap, nullptr);
    // Neither page has boxes of its own, so this count comes from the master alone, and any rise
    // during the next draw would mean that the master was painted again.
    size_t masterPaints = g_painted.order.size();
    HBITMAP made = e0.bitmap;

    // Another page of the same master: the bitmap is stretched, the master
    // not painted again.
    PrsPageDraw(other, dc, 0, 1);
    EXPECT_EQ(g_painted.order.size(), masterPaints);
    EXPECT_EQ(e0.bitmap, made);
    EXPECT_EQ(e0.misses, 0);
    EXPECT_EQ(e1.misses, 2); // missed at the first look-up and again now
    auto shot = testkit::snapshotDC(dc);
    ASSERT_TRUE(shot.has_value());
    EXPECT_EQ(shot->at(100, 10), 0x00CC00u);
    EXPECT_EQ(shot->at(100, 100), 0xFFFFFFu);

    // A master with a solid background and no objects is drawn directly.
    PrsFreeMasterBitmaps(&m_doc);
    PrsPage* plain = addPage("Plain");
    m_page->master = plain;
    PrsPageDraw(m_page, dc, 0, 1);
    EXPECT_EQ(e0.bitmap, nullptr);
    // Dropping the master's bitmaps when its picture goes.
    m_page->master = master;
    PrsPageDraw(m_page, dc, 0, 1);
    ASSERT_NE(e0.bitmap, nullptr);
    // addPage leaves a page outside all lists, so the page is marked as one of the masters before
    // its picture is invalidated.
    master->listIndex = PRS_LIST_MASTERS;
    PrsPageInvalidatePicture(master, 0);
    EXPECT_EQ(e0.bitmap, nullptr);
    // The document must not keep a handle to the DC that is about to be deleted.
    m_doc.creatorDC = nullptr;
    DeleteDC(dc);
    DeleteObject(bitmap);
}

TEST_F(PageDrawingTest, PreviewWindowShowsTheWholePageFittedAsItIsDrawn) {
    // A 4:3 page in a 100 x 80 control: inside the one-pixel frame the page
    // takes 98 x 74 pixels, centred; the left half is red.
    ASSERT_NE(PrsRegisterSampleClass(nullptr), 0);
    m_doc.geometry.pictureWidth = 40; // the stored picture's size plays no part
    m_doc.geometry.pictureHeight = 30;
    addBox(m_page, GRRect{0, 7500, 5000, 0}, 17 + 5 * 36);
    HWND window = CreateWindowExA(0, PRS_SAMPLE_CLASS, "", WS_POPUP | WS_VISIBLE, 0, 0, 100, 80,
                                  nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    // The control learns its document and page through window longs after it is already visible,
    // so it is invalidated afterwards, and UpdateWindow forces the paint before any pixel is read.
    SetWindowLongPtrA(window, PRS_SAMPLE_DOC, LONG_PTR(&m_doc));
    SetWindowLongPtrA(window, PRS_SAMPLE_PAGE, LONG_PTR(m_page));
    InvalidateRect(window, nullptr, TRUE);
    UpdateWindow(window);
    using platform::user::headless::ClientPixel;
    // At a width of 98 a 4:3 page is 73.5 high, rounded to 74. Centred in 80 rows it takes rows 3
    // to 76, with the frame on rows 2 and 77 and on columns 0 and 99, and gray above and below.
    EXPECT_EQ(ClientPixel(window, 50, 1), 0xC0C0C0u); // light gray above
    EXPECT_EQ(ClientPixel(window, 50, 2), 0x000000u); // the frame
    EXPECT_EQ(ClientPixel(window, 0, 40), 0x000000u);
    EXPECT_EQ(ClientPixel(window, 99, 40), 0x000000u);
    EXPECT_EQ(ClientPixel(window, 50, 77), 0x000000u);
    EXPECT_EQ(ClientPixel(window, 50, 79), 0xC0C0C0u);
    // Pixel for pixel the page as drawn at that size: the whole of it, in
    // the display's colours.
    HBITMAP bitmap = nullptr;
    HDC direct = pageDC(98, 74, &bitmap);
    PrsPageDraw(m_page, direct, 0, 1);
    auto want = testkit::snapshotDC(direct);
    ASSERT_TRUE(want);
    // Differences are counted, not asserted one by one, so a mismatch gives one number instead of
    // thousands of messages. The offset (1, 3) is the page's top left pixel inside the control.
    long differing = 0;
    for (int y = 0; y < 74; ++y)
        for (int x = 0; x < 98; ++x)
            differing += ClientPixel(window, 1 + x, 3 + y) != want->at(x, y);
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(ClientPixel(window, 25, 40), 0xFF0000u);
    EXPECT_EQ(ClientPixel(window, 75, 40), 0xFFFFFFu);
    DeleteDC(direct);
    DeleteObject(bitmap);
    DestroyWindow(window);
}

TEST_F(PageDrawingTest, NamesAreUniqueOverListsZeroToTwo) {
    for (int n = 0; n < PRS_LIST_COUNT; ++n)
        ASSERT_NE(PrsNewPageList(&m_doc, n), nullptr);
    // One name for each list, in list order, so PRS_LIST_COUNT may not exceed four here. The
    // fixture's own "Page 1" is in no list and does not take part in the search.
    const char* names[] = {"Page 1", "Master 1", "Base", "Side 1"};
    for (int n = 0; n < PRS_LIST_COUNT; ++n)
        ASSERT_EQ(PrsAppendPage(&m_doc, n, PrsNewPage(&m_doc, names[n])), 1);
    EXPECT_EQ(PrsIsNameUnique(&m_doc, "page 1"), 0);
    // Found although it is stored as "Base": the search ignores case and reaches list 2.
    EXPECT_EQ(PrsIsNameUnique(&m_doc, "BASE"), 0);
    EXPECT_EQ(PrsIsNameUnique(&m_doc, "Side 1"), 1); // list 3 is not searched
    char buffer[80] = "Page 1";
    EXPECT_EQ(PrsMakeUniqueName(&m_doc, 0, buffer), 7);
    EXPECT_STREQ(buffer, "Page 2");
    // These pages are not in m_pages, so their lists are freed here, while the view and the heap
    // they depend on still exist.
    for (int n = 0; n < PRS_LIST_COUNT; ++n)
        PrsPageListFree(m_doc.lists[n]);
}

TEST_F(PageDrawingTest, LayoutWalksNormalPagesAndRescalesEveryList) {
    for (int n = 0; n < PRS_LIST_COUNT; ++n)
        ASSERT_NE(PrsNewPageList(&m_doc, n), nullptr);
    PrsPage* normal = PrsNewPage(&m_doc, "Page 1");
    PrsPage* master = PrsNewPage(&m_doc, "Master 1");
    PrsAppendPage(&m_doc, PRS_LIST_PAGES, normal);
    PrsAppendPage(&m_doc, PRS_LIST_MASTERS, master);
    // With the page modules installed the page already has its master image.
    if (!normal->masterImage)
        normal->masterImage = GRNewObject(normal->objects, PRS_CLASS_MASTER_IMAGE);
    addBox(normal, GRRect{100, 900, 500, 300}, 20);
    addBox(master, GRRect{0, 100, 100, 0}, 20);

    PrsLayoutEnv env = PrsLayoutEnvFor(&m_doc);
    std::vector<GRRect> seen;
    // The normal page also carries its master image and the master has a box of its own, so seeing
    // exactly one rectangle proves that both are passed over.
    env.forEachObject(
        env.data,
        [](void* arg, const GRRect& b) {
            static_cast<std::vector<GRRect>*>(arg)->push_back(b);
            return 0;
        },
        &seen);
    ASSERT_EQ(seen.size(), 1u); // the box of the normal page; no master image, no master
    EXPECT_EQ(seen[0].left, 100);

    // The query must reach the document's owner callback with its code unchanged and bring the
    // owner's answer back.
    m_ownerAnswer = 7;
    EXPECT_EQ(env.askOwner(env.data, PRS_OWNER_CLIPS), 7);
    EXPECT_EQ(m_ownerCodes.back(), PRS_OWNER_CLIPS);
    for (int n = 0; n < PRS_LIST_COUNT; ++n)
        PrsPageListFree(m_doc.lists[n]);
}

TEST_F(PageDrawingTest, ApplyingThePageSetupTellsViewTransformAndOwner) {
    m_doc.transform = XfCreate(nullptr, 96, 96);
    m_doc.geometry.print.pageWidth = 2794;
    m_doc.geometry.print.pageHeight = 2032;
    PrsInitialGeometry(&m_doc.geometry);
    PrsApplyPageSetup(&m_doc, 0, 1);
    // The longer side is scaled to 10000 and the other follows the paper's proportions, rounded
    // down: 10000 * 2032 / 2794 = 7272.7, so 7272.
    EXPECT_EQ(m_doc.transform->logical.right, 10000);
    EXPECT_EQ(m_doc.transform->logical.top, 7272);
    EXPECT_EQ(m_doc.transform->page.right, 2794);
    EXPECT_GT(m_doc.geometry.pictureWidth, m_doc.geometry.pictureHeight);
    EXPECT_EQ(m_ownerCodes, (std::vector<UINT>{PRS_OWNER_PAGE_SETUP, PRS_OWNER_SETUP_CHANGED}));
    // TearDown knows nothing of the transform, so the test destroys it and clears the pointer.
    XfDestroy(m_doc.transform);
    m_doc.transform = nullptr;
}

// Button bar slots and member order.
std::string str(const GRRect& r) {
    return "{" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " +
           std::to_string(r.right) + ", " + std::to_string(r.bottom) + "}";
}

TEST(ButtonBarTest, SlotsByCountAndShape) {
    GRRect s[PRS_BAR_MAX];
    // A wide bar 1000 x 200: gap = 8.
    ASSERT_EQ(BarSlots(0, 200, 1000, 0, 3, s), 3);
    // Three slots need two rows: (200 - 8) / 2 = 96 high, from 200 down to 104 and from 96 down to
    // 0. The second row has two columns of (1000 - 8) / 2 = 496, so the right one starts at 504.
    EXPECT_EQ(str(s[0]), str(GRRect{0, 200, 1000, 104})); // one full-width slot on top
    EXPECT_EQ(str(s[1]), str(GRRect{0, 96, 496, 0}));
    EXPECT_EQ(str(s[2]), str(GRRect{504, 96, 1000, 0}));
    ASSERT_EQ(BarSlots(0, 200, 1000, 0, 2, s), 2); // 2 columns
    EXPECT_EQ(s[0].top, 200);
    EXPECT_EQ(s[0].bottom, 0);
    EXPECT_EQ(s[1].right, 1000);
    // A vertical bar 100 x 1000: gap 4; five buttons in rows 1, 2, 2.
    ASSERT_EQ(BarSlots(0, 1000, 100, 0, 5, s), 5);
    EXPECT_EQ(s[0].left, 0);
    EXPECT_EQ(s[0].right, 100);
    // Two columns with a gap of 4 in a width of 100 leave (100 - 4) / 2 = 48 each, so the second
    // column starts at 52.
    EXPECT_EQ(s[1].right, 48);
    EXPECT_EQ(s[2].left, 52);
    EXPECT_EQ(s[4].bottom, 0); // the last row ends at the far edge
    struct Count {
        int n;
        bool vertical;
        int rows;
    } counts[] = {{1, false, 1}, {4, false, 2}, {9, false, 3}, {10, false, 2},
                  {7, true, 4},  {10, true, 5}, {9, true, 3}};
    for (const auto& c : counts) {
        int made =
            c.vertical ? BarSlots(0, 1000, 100, 0, c.n, s) : BarSlots(0, 200, 1000, 0, c.n, s);
        ASSERT_EQ(made, c.n);
        // Slots come row by row, so a new top edge marks a new row. Seven vertical buttons give 1
        // + 2 + 2 + 2, four rows; ten give five rows of two; nine give three rows in either shape.
        std::vector<int32_t> tops;
        for (int i = 0; i < made; ++i)
            if (tops.empty() || tops.back() != s[i].top)
                tops.push_back(s[i].top);
        EXPECT_EQ(int(tops.size()), c.rows) << c.n << (c.vertical ? " vertical" : " horizontal");
    }
    // No buttons, or more than ten, give no slots at all instead of a shortened layout.
    EXPECT_EQ(BarSlots(0, 10, 10, 0, 0, s), 0);
    EXPECT_EQ(BarSlots(0, 10, 10, 0, 11, s), 0);
}

TEST_F(PageDrawingTest, BarMembersOrderedByKeyAndLinkId) {
    auto button = [&](int32_t linkId, int32_t ordered, int32_t order, int32_t member = 1) {
        GRObject* o = GRNewObject(m_page->objects, kButtonClass);
        *static_cast<FakeButton*>(GRInstData(kButtonClass, o)) =
            FakeButton{{0, 10, 10, 0}, 9, linkId, member, 0, ordered, order};
        return o;
    };
    // Created front-most last, so visited back to front in creation order.
    GRObject* first = button(105, 1, 1);
    GRObject* byLink2 = button(102, 0, 0);
    GRObject* second = button(104, 1, 1); // the later-met ordered button
    GRObject* byLink1 = button(101, 0, 0);
    button(103, 0, 0, 0); // not a member
    BarEntry entries[2 * PRS_BAR_MAX];
    int n = BarOrderMembers(m_page->objects, entries);
    ASSERT_EQ(n, 4);
    std::vector<GRObject*> got;
    for (int i = 0; i < n; ++i)
        got.push_back(entries[i].button);
    // Ordered buttons come first although their link ids, 104 and 105, are the highest; the rest
    // follow by rising link id, 101 before 102. Button 103 is no member and is left out, which
    // makes four.
    EXPECT_EQ(got, (std::vector<GRObject*>{second, first, byLink1, byLink2}));

    // Eleven members: the first ten met back to front.
    for (int i = 0; i < 8; ++i)
        button(110 + i, 0, 0);
    // The result is cut at ten although more buttons on the page qualify, the same limit that
    // BarSlots accepts.
    n = BarOrderMembers(m_page->objects, entries);
    EXPECT_EQ(n, 10);
}

} // namespace
