// Painting an object list into a memory DC, checked by pixels: back-to-front
// order, visibility, clipping, the host's veto, the background erase and
// metafile drawing; the pending update area; view and context lifetimes.
#include "objects/core/default_class_proc.h"
#include "objects/core/object_api.h"
#include "objects/core/object_test_fixture.h"
#include "objects/core/port/graphics_port.h"
#include "objects/core/view_context.h"
#include "objects/core/view_device.h"
#include "objects/core/view_drawing.h"
#include "objects/core/view_props.h"

#include "platform/gdi/canvas_fixture.h"

#include "shell/debug_trace.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Tests run the view's painting code against a 100 by 100 pixel memory canvas and then read single
// pixels back. Each tile carries its rectangle and colour in its instance data. ViewPaint calls
// the tile's class procedure, which records the object in g_painted and fills the rectangle on the
// view's DC, so a test can check both the order of calls and the pixels. The host callback counts
// the paint questions and can veto one of them. Because the record is global, the fixture clears
// it in SetUp, and a test that paints twice clears it in between. The later fixture adds a
// graphics port, so that colour numbers become indexes into a four-entry table.
constexpr WORD kTile = 6;
constexpr int kSize = 100;

// A filled rectangle in one colour.
struct TileData {
    // Fields run left, top, right, bottom, and y grows upward, so top is the larger number: {0,
    // 60, 60, 0} covers 0 to 60 in both directions.
    GRRect rect;
    COLORREF colour;
};

// Objects in the order their paint message arrived. A class procedure is a plain function with no
// access to the fixture, hence a global.
std::vector<GRObject*> g_painted;

// Answers bounds and paint itself and passes other object messages on to GRDefaultProc. Painting
// uses logical coordinates directly, so it relies on the mapping the fixture put on the DC.
GRParam tileProc(UINT m, GRContext* c, GRObject* o, GRParam p1, GRParam p2) {
    if (o == nullptr)
        return 0; // class messages (view created, page size ...)
    auto* d = static_cast<TileData*>(o->instance);
    switch (m) {
    case GRM_GETBOUNDS:
        *reinterpret_cast<GRRect*>(p1) = d->rect;
        return 1;
    case GRM_PAINT: {
        g_painted.push_back(o);
        HDC dc = ViewGetDC(c->view);
        HBRUSH b = CreateSolidBrush(d->colour);
        RECT r{d->rect.left, d->rect.top, d->rect.right, d->rect.bottom};
        FillRect(dc, &r, b);
        DeleteObject(b);
        return 1;
    }
    default:
        return GRDefaultProc(m, c, o, p1, p2);
    }
}

struct Host {
    int vetoAt = 0; // the n-th object asked about is painted by the host
    int asked = 0;
    std::vector<UINT> codes;
};

// The question counter advances only for VIEW_NOTIFY_PAINT_OBJECT, since the test of the code
// comes first in the condition. It is at least 1 when compared, so vetoAt 0 never matches and
// means no veto.
GRParam hostProc(void* data, GRContext*, UINT code, GRParam, GRObject*) {
    auto* host = static_cast<Host*>(data);
    host->codes.push_back(code);
    if (code == VIEW_NOTIFY_PAINT_OBJECT && ++host->asked == host->vetoAt)
        return 1;
    return 0;
}

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kRed = RGB(255, 0, 0), kGreen = RGB(0, 255, 0), kBlue = RGB(0, 0, 255);

class ViewPaintTest : public ObjectCoreTest {
protected:
    void SetUp() override {
        ObjectCoreTest::SetUp();
        g_painted.clear();
        // The same procedure serves both classes, so a text block tile differs from a plain one
        // only in its class id, which is what the text-only filter test needs.
        ASSERT_EQ(GRRegisterClass(kTile, tileProc, 0, sizeof(TileData)), 1);
        ASSERT_EQ(GRRegisterClass(GR_CLASS_TEXTBLOCK, tileProc, 0, sizeof(TileData)), 1);
        ViewInitProps(&m_view);
        m_view.hostProc = hostProc;
        m_view.hostData = &m_host;
        // Logical units are pixels with y growing upward from the bottom.
        HDC dc = m_canvas.dc();
        SetMapMode(dc, MM_ANISOTROPIC);
        SetWindowExtEx(dc, 1, 1, nullptr);
        SetViewportExtEx(dc, 1, -1, nullptr);
        SetViewportOrgEx(dc, 0, kSize, nullptr);
        ViewSetDC(&m_view, dc);
    }
    void TearDown() override {
        // The view is a base class member and outlives the canvas, so the canvas DC is taken out
        // of it here, before the canvas is destroyed.
        ViewSetDC(&m_view, nullptr);
        ObjectCoreTest::TearDown();
    }
    // Tiles are made back to front.
    GRObject* tile(GRRect r, COLORREF colour, WORD classId = kTile) {
        // Creation order is stacking order, so the sequence of tile() calls in a test decides
        // which tile covers which. The instance block has room for TileData because both classes
        // were registered with that size.
        GRObject* o = GRNewObject(&m_ctx, classId);
        *static_cast<TileData*>(o->instance) = TileData{r, colour};
        return o;
    }
    // The pixel at logical (x, y), y above 0.
    COLORREF at(int x, int y) const { return m_canvas.at(x, kSize - y); }

    gditest::Canvas m_canvas{kSize, kSize, kWhite};
    Host m_host;
};

TEST_F(ViewPaintTest, PaintsBackToFrontOnceEach) {
    GRObject* a = tile({0, 60, 60, 0}, kRed);
    GRObject* b = tile({20, 80, 80, 20}, kGreen);
    GRObject* c = tile({40, 100, 100, 40}, kBlue);
    // A null object paints the whole list. The sample points below lie where the tiles overlap:
    // (30, 30) is in a and b and must show b, (50, 50) is in all three and must show c.
    EXPECT_EQ(ViewPaint(&m_ctx, nullptr, 0), VIEW_PAINT_WHOLE);
    EXPECT_EQ(g_painted, (std::vector<GRObject*>{a, b, c}));
    EXPECT_EQ(at(10, 10), kRed);
    EXPECT_EQ(at(30, 30), kGreen);
    EXPECT_EQ(at(50, 50), kBlue);
    EXPECT_EQ(at(90, 10), kWhite);
    EXPECT_FALSE(m_view.painting);
    for (GRObject* o : {a, b, c}) {
        EXPECT_FALSE(o->state & GR_STATE_REPAINT); // bounds refreshed on the way
        EXPECT_EQ(o->bounds.right, static_cast<TileData*>(o->instance)->rect.right);
    }
}

TEST_F(ViewPaintTest, InvisibleAndTextOnlyFiltering) {
    GRObject* hidden = tile({0, 50, 50, 0}, kRed);
    hidden->capability &= BYTE(~GR_CAP_VISIBLE);
    GRObject* shape = tile({50, 50, 100, 0}, kGreen);
    GRObject* text = tile({0, 100, 50, 50}, kBlue, GR_CLASS_TEXTBLOCK);
    ViewPaint(&m_ctx, nullptr, 0);
    EXPECT_EQ(g_painted, (std::vector<GRObject*>{shape, text}));
    EXPECT_EQ(at(10, 10), kWhite);

    g_painted.clear();
    ViewSetProp(&m_view, 28, 1);
    ViewPaint(&m_ctx, nullptr, 0);
    EXPECT_EQ(g_painted, (std::vector<GRObject*>{text}));
    // Property 28 is still on, so the text tile would be painted again if this switch had no
    // effect.
    ViewSetProp(&m_view, 20, 0); // objects not painted at all
    g_painted.clear();
    ViewPaint(&m_ctx, nullptr, 0);
    EXPECT_TRUE(g_painted.empty());
}

TEST_F(ViewPaintTest, ClippedObjectsAreSkippedButRefreshed) {
    GRObject* inside = tile({0, 40, 40, 0}, kRed);
    GRObject* outside = tile({60, 100, 100, 60}, kGreen);
    // The clip is given in logical units and covers 0 to 50 both ways. The first tile lies within
    // it and the second starts at 60, so they do not meet.
    IntersectClipRect(m_canvas.dc(), 0, 50, 50, 0);
    ViewPaint(&m_ctx, nullptr, 0);
    EXPECT_EQ(g_painted, (std::vector<GRObject*>{inside}));
    EXPECT_FALSE(outside->state & GR_STATE_REPAINT);
    EXPECT_EQ(at(80, 80), kWhite);

    // On a metafile every object counts as visible and nothing is erased.
    g_painted.clear();
    // The clip region is still set on the DC, yet the tile outside it now gets its paint message
    // too.
    ViewSetExternalDraw(&m_ctx, 0);
    ViewPaint(&m_ctx, nullptr, 0);
    EXPECT_EQ(g_painted, (std::vector<GRObject*>{inside, outside}));
}

std::vector<std::string> g_trace;

TEST_F(ViewPaintTest, TraceSwitchReportsVisibleAndClippedObjects) {
    // The variables are set before DbgInit, and DbgInit runs again after they are removed, so that
    // tracing does not stay on for the tests that follow.
    setenv("KYMDEBUG", "100", 1);
    setenv("PGDB_PAINTOBJECTS", "1", 1);
    DbgInit();
    g_trace.clear();
    // A lambda without captures converts to a plain function pointer, which is why the text goes
    // to a global. The output procedure is taken out again before the checks.
    DbgSetOutputProc([](const char* text) { g_trace.push_back(text); });
    tile({0, 40, 40, 0}, kRed);
    GRObject* outside = tile({60, 100, 100, 60}, kGreen);
    // Has the same rectangle as the first tile, so a second "loc 0 0 40 40" in the trace could
    // only come from this one.
    GRObject* hidden = tile({0, 40, 40, 0}, kBlue);
    hidden->capability &= BYTE(~GR_CAP_VISIBLE);
    IntersectClipRect(m_canvas.dc(), 0, 50, 50, 0);
    ViewPaint(&m_ctx, nullptr, 0);
    DbgSetOutputProc(nullptr);
    unsetenv("PGDB_PAINTOBJECTS");
    unsetenv("KYMDEBUG");
    DbgInit();

    // Joined into one string, so the searches do not depend on how the trace text was split
    // between calls. Rectangles are printed with the smaller y before the larger: {60, 100, 100,
    // 60} appears as 60 60 100 100.
    std::string all;
    for (const std::string& line : g_trace)
        all += line;
    EXPECT_NE(all.find("Painting: clip area 0 0 50 50"), std::string::npos) << all;
    EXPECT_NE(all.find("Visible type 6 loc 0 0 40 40"), std::string::npos) << all;
    EXPECT_NE(all.find("Clipped type 6 loc 60 60 100 100"), std::string::npos) << all;
    size_t first = all.find("loc 0 0 40 40");
    EXPECT_EQ(all.find("loc 0 0 40 40", first + 1), std::string::npos); // the invisible one
    EXPECT_FALSE(outside->state & GR_STATE_REPAINT);
    EXPECT_EQ(g_painted.size(), 1u);
}

TEST_F(ViewPaintTest, HostVetoStopsTheWalk) {
    tile({0, 10, 10, 0}, kRed);
    tile({10, 20, 20, 10}, kGreen);
    GRObject* front = tile({20, 30, 30, 20}, kBlue);
    ViewSetProp(&m_view, 24, 1);
    // The first tile is painted, the veto falls on the second, and the third is not reached, so
    // its place at (25, 25) stays white.
    m_host.vetoAt = 2;
    EXPECT_EQ(ViewPaint(&m_ctx, nullptr, 0), VIEW_PAINT_BY_HOST);
    EXPECT_EQ(g_painted.size(), 1u);
    EXPECT_EQ(at(25, 25), kWhite);

    // One object: the host's veto is the whole answer.
    g_painted.clear();
    // The counter stands at 2 after the walk. Without this reset the next question would be number
    // 3 and the veto at 1 would not fire.
    m_host.asked = 0;
    m_host.vetoAt = 1;
    EXPECT_EQ(ViewPaint(&m_ctx, front, 0), VIEW_PAINT_BY_HOST);
    EXPECT_TRUE(g_painted.empty());
    m_host.vetoAt = 0;
    EXPECT_EQ(ViewPaint(&m_ctx, front, 0), 0);
    EXPECT_EQ(g_painted, (std::vector<GRObject*>{front}));
}

TEST_F(ViewPaintTest, EraseLeavesOutTheBackMostObject) {
    // Green is also the tile's colour. As the tile is hidden, green at (10, 10) afterwards means
    // that the erase left this area alone, and red means that it was erased.
    m_canvas.clear(kGreen);
    tile({0, 50, 50, 0}, kGreen); // the page background, painted in green
    GRObject* back = GRBackObject(&m_ctx);
    back->capability &= BYTE(~GR_CAP_VISIBLE);      // so only the erase shows
    ViewSetProp(&m_view, 34, 0x4000000 | 0x0000FF); // direct red
    ViewSetProp(&m_view, 27, 0);                    // on by default
    ViewPaint(&m_ctx, nullptr, 0);
    EXPECT_EQ(at(10, 10), kGreen); // under the background object: not erased
    EXPECT_EQ(at(70, 70), kRed);

    ViewSetProp(&m_view, 27, 1); // erase everything again
    m_canvas.clear(kGreen);
    ViewPaint(&m_ctx, nullptr, 0);
    EXPECT_EQ(at(10, 10), kRed);

    ViewSetProp(&m_view, 23, 0); // no erase
    m_canvas.clear(kGreen);
    ViewPaint(&m_ctx, nullptr, 0);
    EXPECT_EQ(at(70, 70), kGreen);
}

TEST_F(ViewPaintTest, PageFrameDrawnOnlyWithItsDisplaySetting) {
    constexpr COLORREF kBlack = RGB(0, 0, 0);
    ViewSetProp(&m_view, VIEW_PROP_BACKGROUND, 0x4000000 | 0xFFFFFF); // direct white
    GRRect frame{10, 90, 90, 10};
    // The property takes the rectangle's address in a GRParam. The local stays in scope for all
    // the paints below.
    ViewSetProp(&m_view, VIEW_PROP_PAGE_FRAME_RECT, reinterpret_cast<GRParam>(&frame));
    ViewSetProp(&m_view, VIEW_PROP_DRAW_GRID, 1);
    for (bool on : {true, false}) {
        SCOPED_TRACE(on);
        m_canvas.clear(kWhite);
        ViewSetProp(&m_view, VIEW_PROP_PAGE_FRAME, on ? 1 : 0);
        ViewPaint(&m_ctx, nullptr, 0);
        EXPECT_EQ(at(10, 50), on ? kBlack : kWhite); // the left edge
        EXPECT_EQ(at(50, 50), kWhite);               // inside stays clear
    }
    // With the frame on but grid and frame drawing off, nothing is drawn.
    ViewSetProp(&m_view, VIEW_PROP_PAGE_FRAME, 1);
    ViewSetProp(&m_view, VIEW_PROP_DRAW_GRID, 0);
    m_canvas.clear(kWhite);
    ViewPaint(&m_ctx, nullptr, 0);
    EXPECT_EQ(at(10, 50), kWhite);
}

TEST_F(ViewPaintTest, WholeWindowPaintKeepsTheCrosshair) {
    constexpr COLORREF kBlack = RGB(0, 0, 0), kCyan = RGB(0, 255, 255);
    ViewSetProp(&m_view, 34, 0x4000000 | 0xFFFFFF); // direct white
    m_view.window = reinterpret_cast<HWND>(0x10);
    m_view.clientSize = GRPoint{kSize, kSize};
    // Both ways matter because the lines are drawn by inversion. With the erase the old lines are
    // gone and must be drawn anew; without it they are still on the canvas, and drawing them once
    // more would remove them.
    for (bool erase : {true, false}) {
        m_canvas.clear(kWhite);
        ViewSetProp(&m_view, 23, erase ? 1 : 0);
        GRObject* o = tile({0, 20, 100, 0}, kRed);
        m_view.mouseLog = GRPoint{30, 50};
        // Switching the crosshair on draws it at once at mouseLog, before any paint, so the line
        // is already on the canvas when ViewPaint starts.
        ViewSetProp(&m_view, 30, 1);
        ASSERT_EQ(at(30, 80), kBlack) << erase;
        EXPECT_EQ(ViewPaint(&m_ctx, nullptr, 0), VIEW_PAINT_WHOLE);
        EXPECT_TRUE(m_view.crosshairShown) << erase;
        EXPECT_EQ(at(30, 80), kBlack) << erase; // the vertical line
        EXPECT_EQ(at(80, 50), kBlack) << erase; // the horizontal line
        // Inverting red (255, 0, 0) gives cyan (0, 255, 255). Plain red here would mean that the
        // tile was painted over the line and the line not put back.
        EXPECT_EQ(at(30, 10), kCyan) << erase;  // drawn over the object
        EXPECT_EQ(at(80, 80), kWhite) << erase;
        // Hides the crosshair and deletes the tile, so the second pass starts with an empty list
        // and no lines.
        ViewSetProp(&m_view, 30, 0);
        GRDeleteObject(o);
    }
    m_view.window = nullptr;
}

TEST_F(ViewPaintTest, PendingUpdateAreaKeepsTwoRectangles) {
    m_view.window = reinterpret_cast<HWND>(0x10);
    m_view.attachedContext = &m_ctx;
    GRRect a{0, 10, 10, 0}, b{50, 60, 60, 50}, c{80, 90, 90, 80};
    // Adding the same rectangle twice takes one slot. b is apart from a and takes the second, so c
    // arrives with both in use. Afterwards slot 0 ends at b's right edge, 60, and slot 1 starts at
    // c's left edge, 80.
    ViewAddUpdateRect(&m_ctx, &a);
    ViewAddUpdateRect(&m_ctx, &a);
    EXPECT_EQ(m_ctx.updateCount, 1);
    ViewAddUpdateRect(&m_ctx, &b);
    ViewAddUpdateRect(&m_ctx, &c);
    EXPECT_EQ(m_ctx.updateCount, 2);
    EXPECT_EQ(m_ctx.updateRects[0].right, 60);
    EXPECT_EQ(m_ctx.updateRects[1].left, 80);
    GRRect empty{5, 5, 5, 5};
    ViewAddUpdateRect(&m_ctx, &empty);
    EXPECT_EQ(m_ctx.updateCount, 2);

    // Only the attached context of a view with a window collects.
    GRContext other{};
    other.view = &m_view;
    ViewAddUpdateRect(&other, &a);
    EXPECT_EQ(other.updateCount, 0);

    // Even with no DC to paint on, the flush must leave the list empty.
    ViewSetDC(&m_view, nullptr);
    ViewFlushUpdate(&m_ctx);
    EXPECT_EQ(m_ctx.updateCount, 0);
    m_view.window = nullptr;
}

TEST_F(ViewPaintTest, UpdateObjectAddsOldAndNewBounds) {
    m_view.window = reinterpret_cast<HWND>(0x10);
    m_view.attachedContext = &m_ctx;
    GRObject* o = tile({0, 10, 10, 0}, kRed);
    // Stores the old bounds in the object before the rectangle changes. Without this step there
    // would be no record of the place the tile is leaving.
    GRRefreshBounds(&m_ctx, o, 0);
    static_cast<TileData*>(o->instance)->rect = GRRect{5, 15, 15, 5};
    GRObjChanged(o);
    ViewUpdateObject(&m_ctx, o, 0);
    // Old {0, 10, 10, 0} and new {5, 15, 15, 5} share the square from 5 to 10. The joined
    // rectangle takes its left, 0, from the old bounds and its top, 15, from the new.
    ASSERT_EQ(m_ctx.updateCount, 1); // they overlap: one rectangle
    EXPECT_EQ(m_ctx.updateRects[0].left, 0);
    EXPECT_EQ(m_ctx.updateRects[0].top, 15);
    EXPECT_EQ(o->bounds.left, 5);
    m_ctx.updateCount = 0;
    m_view.window = nullptr;
}

TEST_F(ViewPaintTest, DeviceFlagsFromTheDC) {
    EXPECT_EQ(m_view.deviceTech, DT_RASDISPLAY);
    EXPECT_TRUE(m_view.deviceFlags & VIEW_DEVFLAG_NOT_METAFILE);
    EXPECT_FALSE(m_view.deviceFlags & VIEW_DEVFLAG_HIGH_RES);
    int32_t perMetre = 0;
    ASSERT_EQ(ViewDevCaps(m_canvas.dc(), LOGPIXELSX, &perMetre), 1);
    // Dots per inch become dots per metre: 96 / 0.0254 = 3779.5, with the fraction dropped.
    EXPECT_EQ(perMetre, 3779); // 96 dpi
}

TEST_F(ViewPaintTest, ViewAndContextLifetimes) {
    ViewCreateBlock block{};
    EXPECT_EQ(ViewCreate(0, &block), nullptr); // no heap
    block.presHeap = m_heap;
    block.ghostHeap = m_heap;
    block.string1 = "first";
    block.refDC = m_canvas.dc();
    block.value62 = 62;
    // Counts are compared with this starting value, so the test does not depend on how many views
    // already exist.
    int live = ViewLiveCount();
    ViewContext* view = ViewCreate(0, &block);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(ViewLiveCount(), live + 1);
    EXPECT_STREQ(view->string1, "first");
    EXPECT_EQ(view->string2, nullptr);
    EXPECT_EQ(view->feedbackFill->colour1, 0xFFFE);
    EXPECT_EQ(view->feedbackFill->type, 5);
    EXPECT_EQ(view->feedbackLine->style, 0xE1);
    EXPECT_EQ(view->currentTool, 1);
    EXPECT_EQ(view->toolState, 3);
    EXPECT_EQ(view->handleSize.x, 9); // 96 dpi * 3 / 32
    EXPECT_EQ(view->dragThreshold.x, 6);
    GRParam v62 = 0;
    ViewGetProp(view, 62, &v62);
    EXPECT_EQ(v62, 62);
    EXPECT_EQ(view->dc, m_canvas.dc());

    int owner = 0;
    GRContext* ctx = GRCreateContext(view, m_heap, &owner);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(GRGetOwner(ctx), &owner);
    EXPECT_EQ(GRGetView(ctx), view);
    EXPECT_EQ(GRGetHeap(ctx), m_heap);
    EXPECT_EQ(view->dragGroup.context, ctx);
    for (int i = 0; i < 3; ++i)
        GRNewObject(ctx, kTile);
    // Clearing removes the objects but keeps the context usable, as the next GRNewObject shows.
    // That object is left in the list so that destroying the context has something to free.
    GRClearContext(ctx);
    EXPECT_EQ(ctx->head, nullptr);
    GRNewObject(ctx, kTile);
    GRDestroyContext(ctx); // the sanitizer build checks that nothing leaks
    // The view's drag group pointed at this context, so destroying the context must reset the
    // pointer. The context goes first, while its view still exists.
    EXPECT_EQ(view->dragGroup.context, nullptr);
    ViewDestroy(view);
    EXPECT_EQ(ViewLiveCount(), live);
}

TEST_F(ViewPaintTest, ColourMapsAndSlots) {
    // The first word is the number of entries and index 0 is the word after it. This map turns 0
    // into 7 and 1 into 8; the file map turns 0, 1, 2 into 1, 2, 3.
    const WORD map[] = {2, 7, 8};
    const WORD fileMap[] = {3, 1, 2, 3};
    ViewSetFileColorMap(&m_view, fileMap);
    EXPECT_EQ(ViewMapIndex(&m_view, 2), 3);
    ViewSetColorMap(&m_view, map);
    EXPECT_EQ(ViewMapIndex(&m_view, 1), 8);
    // The file map would give 3 here. An index beyond the colour map comes back unchanged instead
    // of falling through to the file map.
    EXPECT_EQ(ViewMapIndex(&m_view, 2), 2); // past the map's count
    EXPECT_EQ(ViewMapColor(&m_view, 0), 7);
    ViewSetColorMap(&m_view, nullptr);
    EXPECT_EQ(ViewMapColor(&m_view, 0), 0);

    int data = 0;
    ViewSetClassData(&m_view, 14, &data);
    EXPECT_EQ(ViewGetClassData(&m_view, 14), &data);
    ViewSetClassData(&m_view, 50, &data); // beyond the table: ignored
    EXPECT_EQ(ViewGetClassData(&m_view, 50), nullptr);
    ViewSetSlot(&m_view, 20, 5);
    // Slot 20 is the last one that stores a value. Writing to 21 is ignored and reading it gives
    // 0.
    ViewSetSlot(&m_view, 21, 6);
    EXPECT_EQ(ViewGetSlot(&m_view, 20), 5);
    EXPECT_EQ(ViewGetSlot(&m_view, 21), 0);
}

// Through a graphics port: colours are resolved from the port's table.
class ViewPortPaintTest : public ViewPaintTest {
protected:
    void SetUp() override {
        ViewPaintTest::SetUp();
        m_port =
            GPCreate(m_heap, m_canvas.dc(), m_canvas.dc(), kColours, 4, nullptr, nullptr, nullptr);
        ASSERT_NE(m_port, nullptr);
        ASSERT_NE(m_port->cache, nullptr);
        m_view.port = m_port;
    }
    void TearDown() override {
        // The port was made on the fixture's heap and canvas DC, so it is destroyed before the
        // base TearDown runs.
        GPDestroy(m_port);
        ViewPaintTest::TearDown();
    }
    // Red is in the low byte, so entries 0 to 3 are black, red, green and blue.
    static constexpr uint32_t kColours[] = {0x000000, 0x0000FF, 0x00FF00, 0xFF0000};
    GPPort* m_port = nullptr;
};

TEST_F(ViewPortPaintTest, ColoursCompareByTheirRGB) {
    struct Case {
        WORD a, b;
        int equal;
    } cases[] = {{1, 1, 1}, {1, 2, 0}, {0, 0, 1}, {3, 2, 0}};
    for (const Case& c : cases) {
        const WORD pair[2] = {c.a, c.b};
        EXPECT_EQ(ViewColorsEqual(&m_ctx, pair), c.equal) << c.a << " " << c.b;
    }
    ViewStyleBlock style{};
    m_view.defaultLine = GRLineAttr{3, 2, 7, 0};
    ViewDefaultStyle(&m_ctx, &style);
    // In the handle flag layout, 0x2FF0 sets bits 4 to 11, which enable handles 1 to 8, and bit
    // 13, which gives style 1. Bit 12 is clear, so handle 9 is off.
    EXPECT_EQ(style.flags, 0x2FF0);
    EXPECT_EQ(style.line.colour, 3);
    EXPECT_EQ(style.fill.type, 16);
    EXPECT_EQ(style.roundness, 0);
}

TEST_F(ViewPortPaintTest, EraseWithATableColour) {
    // Without the 0x4000000 bit the number is an index into the port's table and not a direct RGB
    // value.
    ViewSetProp(&m_view, 34, 3); // table entry 3: blue
    ViewSetProp(&m_view, 35, 3);
    ViewPaint(&m_ctx, nullptr, 0);
    EXPECT_EQ(at(50, 50), kBlue);
}

TEST_F(ViewPortPaintTest, SelectLineFillPensAndBrushes) {
    GRFillAttr fill{2, 2, 16};                               // solid green
    ASSERT_EQ(GRSelectLineFill(&m_view, 4, 0, &fill, 4), 1); // with the null pen
    Rectangle(m_canvas.dc(), 10, 30, 30, 10);
    EXPECT_EQ(at(20, 20), kGreen);

    GRLineAttr line{1, 255, 7, 0}; // thinnest solid red
    GRSelectLineFill(&m_view, 1, 0, &line, 0);
    POINT across[2] = {{0, 50}, {100, 50}};
    Polyline(m_canvas.dc(), across, 2);
    EXPECT_EQ(at(60, 50), kRed);

    // XOR drawing: black pen in not-XOR mode; drawing twice restores.
    GRSelectLineFill(&m_view, 1, 0, &line, 1);
    POINT down[2] = {{70, 0}, {70, 100}};
    Polyline(m_canvas.dc(), down, 2);
    EXPECT_NE(at(70, 80), kWhite);
    Polyline(m_canvas.dc(), down, 2);
    EXPECT_EQ(at(70, 80), kWhite);

    // Kind 0 has no record and selects only what the flags ask: here the
    // null pen, so a fill after a red line has no red outline.
    GRSelectLineFill(&m_view, 1, 0, &line, 0);
    ASSERT_EQ(GRSelectLineFill(&m_view, 0, 0, nullptr, 4), 1);
    GRSelectLineFill(&m_view, 4, 0, &fill, 0);
    Rectangle(m_canvas.dc(), 40, 90, 60, 70);
    // This point is on the rectangle's left edge, where a red outline would show if the earlier
    // pen were still selected.
    EXPECT_EQ(at(40, 80), kGreen);
    EXPECT_EQ(at(50, 80), kGreen);
}

// Reports a fill whose type (attribute 13) comes from the instance data and whose colours
// (attributes 9 and 10) are table entries 1 and 3. The collect message is answered without adding
// anything, so a recorded pair can only come from these attributes.
GRParam gradientProc(UINT m, GRContext* c, GRObject* o, GRParam p1, GRParam p2) {
    if (o && m == GRM_GETATTR) {
        auto* out = reinterpret_cast<int32_t*>(p2);
        switch (p1) {
        case 13:
            *out = *static_cast<int32_t*>(o->instance);
            return 1;
        case 9:
            *out = 1;
            return 1;
        case 10:
            *out = 3;
            return 1;
        default:
            return 0;
        }
    }
    if (o && m == GRM_COLLECTCOLORS)
        return 1;
    return GRDefaultProc(m, c, o, p1, p2);
}

TEST_F(ViewPortPaintTest, GraduatedFillsAddTheirColourPair) {
    constexpr WORD kGradient = 7;
    ASSERT_EQ(GRRegisterClass(kGradient, gradientProc, 0, sizeof(int32_t)), 1);
    // Shared by all cases and not reset, so the expected counts are running totals: type 16 adds
    // nothing, 17 adds the pair, and 32 and 33 leave the total at 1.
    GRColorUsage usage{};
    struct Case {
        int32_t type;
        int pairs;
    } cases[] = {{16, 0}, {17, 1}, {32, 1}, {33, 1}};
    for (const Case& c : cases) {
        GRObject* o = GRNewObject(&m_ctx, kGradient);
        *static_cast<int32_t*>(o->instance) = c.type;
        GRCollectColors(&m_ctx, o, &usage);
        EXPECT_EQ(usage.pairCount, c.pairs) << c.type;
    }
    // The pair is stored as resolved RGB values, red for entry 1 and blue for entry 3, and not as
    // table indexes.
    EXPECT_EQ(usage.pairs[0][0], 0x0000FF);
    EXPECT_EQ(usage.pairs[0][1], 0xFF0000);
}

} // namespace
