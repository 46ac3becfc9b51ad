// The editing tools driven by injected input on a headless view: selecting
// by click and band, moving and resizing by handles, rotating, and the
// shape tools. After each step the screen must equal the page drawn off
// screen, so every XOR ghost has been erased again.
#include "objects/classes/classes_test_fixture.h"
#include "objects/classes/connector_object.h"
#include "objects/classes/table_object.h"

#include "objects/core/object_api.h"
#include "objects/core/object_edit.h"
#include "objects/core/selection_tracking.h"
#include "objects/core/port/graphics_port.h"
#include "objects/core/tool_machine.h"
#include "objects/core/view_device.h"
#include "objects/core/view_drawing.h"
#include "objects/core/view_props.h"
#include "objects/core/view_window.h"
#include "platform/gdi/canvas_fixture.h"
#include "platform/testkit/reference_picture.h"
#include "platform/user/headless_display.h"
#include "platform/win32/user.h"

#include <array>
#include <cmath>
#include <vector>

using namespace classtest;

namespace {

namespace headless = platform::user::headless;

// Side of the square client area in pixels, and also the height of the page in logical units. The
// mapping, the capture loops and the index arithmetic in the tests use this one number, so the
// screen and the off-screen page have the same width and row order.
constexpr int kSize = 200;
constexpr uint32_t kColours[] = {0x000000, 0x0000FF, 0x00FF00, 0xFF0000,
                                 0xFFFFFF, 0x808080, 0x00FFFF, 0x800080};

// One notice as the host received it. The object field is kept raw: for some codes it carries
// something other than an object, such as a flag for a finished band or the address of an object
// pointer for a creation. Check the code before dereferencing it.
struct Heard {
    UINT code;
    GRParam arg;
    GRObject* object;
};
// Grows with each notice the host records. Tests clear it again right before the step they want to
// count, since clicks and selections made while setting up are recorded too.
std::vector<Heard> g_heard;
GRObject* g_created = nullptr;
// The handle under the pointer when the button went down. It is copied at the press so that a test
// can check it later, when the drag has moved on.
WORD g_handleAtPress = 0;
bool g_rotateOnHandle = false; // the host starts rotation on a selected object's handle

// A host that does what an editor does with the framework's notices.
GRParam editorHost(void*, GRContext* c, UINT code, GRParam arg, GRObject* object) {
    // Recording comes before the switch, so notices the host does not act on, such as the drag and
    // angle reports, can still be counted.
    g_heard.push_back({code, arg, object});
    switch (code) {
    // The value returned here names the tool that takes over the press. An empty spot starts a
    // band after dropping the selection, a handle of a selected object starts a resize or a
    // rotation, and anything else starts a move.
    case TRK_NOTIFY_PRESS: {
        g_handleAtPress = c->view->currentHandle;
        if (object == nullptr) {
            SelDeselectAll(c);
            ViewInvalidate(c, nullptr);
            return TRK_TOOL_BAND;
        }
        // Worked out before the selection changes below. A press on an object that was not
        // selected yet therefore gives a move, even if it lands where one of the handles would be.
        bool onHandle = (object->state & GR_STATE_SELECTED) && c->view->currentHandle >= 1 &&
                        c->view->currentHandle <= 8;
        // An unselected object replaces the selection. One that is already selected leaves it
        // alone, so a drag that starts on one of several selected objects takes the others along.
        if (!(object->state & GR_STATE_SELECTED)) {
            SelDeselectAll(c);
            SelSelect(object);
        }
        if (onHandle)
            return g_rotateOnHandle ? TRK_TOOL_ROTATE : TRK_TOOL_RESIZE;
        return TRK_TOOL_MOVE;
    }
    // Two parameters are reused here: arg is the address of the band's rectangle and object is
    // really a number. The value 1 asks for objects that lie wholly inside, which SelInRect takes
    // as its last argument.
    case TRK_NOTIFY_BAND_DONE:
        SelInRect(c, reinterpret_cast<const GRRect*>(arg),
                  reinterpret_cast<GRParam>(object) == 1);
        ViewInvalidate(c, nullptr);
        return 0;
    case TRK_NOTIFY_IN_BAND:
        SelSelect(object);
        return 0;
    // A non-zero answer permits the drag. The default answer of 0 would refuse it, so these two
    // codes need a case of their own.
    case TRK_NOTIFY_MAY_MOVE:
    case TRK_NOTIFY_MAY_RESIZE:
        return 1;
    case TRK_NOTIFY_CREATED:
        // For this code object is the address of an object pointer, so it takes one more step to
        // reach the new object. With null, g_created keeps its value, which is why tests reset it
        // before each creation.
        if (object)
            g_created = *reinterpret_cast<GRObject**>(object);
        ViewInvalidate(c, nullptr);
        return 0;
    case TRK_NOTIFY_MOVED:
    case TRK_NOTIFY_RESIZED:
    case TRK_NOTIFY_ROTATED:
        ViewInvalidate(c, nullptr);
        return 0;
    default:
        return 0;
    }
}

// Puts a real window on the headless screen and joins it to the view of the base fixture. The
// helpers work in pairs: drag leaves the button down so that a test can look at the ghost, and
// release ends the gesture. offScreen and onScreen give the same page from two sources for the
// comparison after a step.
class EditingToolsTest : public ClassesTest {
protected:
    // The order matters. The base class comes first because its heap and context are used here,
    // and the window must exist before its DC can be mapped and given to a port. The view's port,
    // host and metrics are filled in before the window is attached, so the first paint finds them
    // ready.
    void SetUp() override {
        ClassesTest::SetUp();
        headless::UseHeadlessScreen(400, 300);
        g_heard.clear();
        g_created = nullptr;
        g_rotateOnHandle = false;
        TrkRegisterCoreTools();
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "EditingToolsWindow";
        RegisterClassA(&wc);
        m_window = CreateWindowExA(0, "EditingToolsWindow", "page", WS_POPUP | WS_VISIBLE, 0, 0,
                                   kSize, kSize, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(m_window, nullptr);
        headless::PumpMessages();
        m_dc = GetDC(m_window);
        map(m_dc);
        // The colour table and its count are read from members rather than from kColours, so a
        // derived fixture can put a larger table in place before SetUp runs.
        m_port = GPCreate(m_heap, m_dc, m_dc, m_colours, m_colourCount, nullptr, nullptr, nullptr);
        ASSERT_NE(m_port, nullptr);
        ViewInitProps(&m_view);
        m_view.port = m_port;
        m_view.hostProc = editorHost;
        m_view.handleSize = GRPoint{9, 9};
        m_view.dragThreshold = GRPoint{6, 6};
        m_view.defaultLine = GRLineAttr{0, 255, 0, 0};
        m_view.defaultFill = GRFillAttr{3, 3, 1};
        ViewSetDC(&m_view, m_dc);
        ViewUpdateHandleMetrics(&m_view);
        TrkInitViewTools(&m_view);
        ViewAttachWindow(&m_ctx, m_window);
        SetFocus(m_window);
        // Forces one full paint and handles it at once. Without it the first comparison could meet
        // a window that has not been painted yet.
        InvalidateRect(m_window, nullptr, TRUE);
        headless::PumpMessages();
    }
    // Takes things down in the reverse order. The view lets go of the window and the DC before the
    // port and the DC themselves go, and the window is destroyed before its class, because a class
    // with a living window cannot be unregistered. The base class goes last, since the view and
    // the heap are still needed until then.
    void TearDown() override {
        ViewDetachWindow(&m_ctx, m_window);
        ViewSetDC(&m_view, nullptr);
        GPDestroy(m_port);
        ReleaseDC(m_window, m_dc);
        DestroyWindow(m_window);
        headless::PumpMessages();
        UnregisterClassA("EditingToolsWindow", nullptr);
        ClassesTest::TearDown();
    }
    // Gives the DC a page with y pointing up and its origin in the bottom-left corner, one unit to
    // a pixel. Logical (50, 150) becomes device (50, 200 - 150) = (50, 50). The anisotropic mode
    // is needed because Windows honours separate extents with opposite signs for x and y only
    // there. The window and the memory DC both go through here, so their pixels line up.
    static void map(HDC dc) {
        SetMapMode(dc, MM_ANISOTROPIC);
        SetWindowExtEx(dc, 1, 1, nullptr);
        SetViewportExtEx(dc, 1, -1, nullptr);
        SetViewportOrgEx(dc, 0, kSize, nullptr);
    }
    // Pixels of the page painted into a memory DC, as 0x00RRGGBB.
    std::vector<uint32_t> offScreen() {
        // Paints through the same view and object list as the window, by lending the view another
        // port and DC for the length of one call. What is drawn straight onto the window, such as
        // a ghost or a handle mark, is missing from the result, and that difference is what the
        // tests look for.
        gditest::Canvas canvas(kSize, kSize);
        map(canvas.dc());
        // A port of its own, so the window's port keeps its DC state.
        GPPort* port = GPCreate(m_heap, canvas.dc(), canvas.dc(), m_colours, m_colourCount, nullptr,
                                nullptr, nullptr);
        m_view.port = port;
        ViewSetDC(&m_view, canvas.dc());
        // Rectangles are left, top, right, bottom with top above bottom in value, so the whole
        // page is 0, 200, 200, 0.
        GRRect all{0, kSize, kSize, 0};
        ViewPaintArea(&m_ctx, &all, 1, 0);
        // The window's port and DC go back before the temporary port is destroyed. Otherwise the
        // view would hold a dead port, and the next paint of the window would use it.
        m_view.port = m_port;
        ViewSetDC(&m_view, m_dc);
        GPDestroy(port);
        testkit::Image image = canvas.image();
        std::vector<uint32_t> px;
        // Rows run from the top down, so index i stands for x = i % 200 and logical y = 200 - i /
        // 200. Tests that look at single differing pixels turn the index back this way. The mask
        // drops the top byte, which is not part of the colour.
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                px.push_back(image.at(x, y) & 0xFFFFFF);
        return px;
    }
    std::vector<uint32_t> onScreen() {
        // Paints that are still queued must land before the capture, or the picture would lag
        // behind the page.
        headless::PumpMessages();
        auto s = headless::CaptureWindow(m_window);
        std::vector<uint32_t> px;
        // A row in the capture may be longer than the window is wide, so the row offset uses the
        // stride and not kSize.
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                px.push_back(s->pixels()[y * s->stridePixels() + x] & 0xFFFFFF);
        return px;
    }
    // The screen shows the page and nothing else.
    void expectScreenIsPage(const char* step) {
        // The page is painted first, which leaves the view back on the window's port by the time
        // onScreen handles pending paints. The differing pixels are counted so that a failure
        // prints one number and not two lists of 40000 values.
        auto want = offScreen();
        auto got = onScreen();
        size_t differ = 0;
        for (size_t i = 0; i < want.size(); ++i)
            differ += want[i] != got[i];
        EXPECT_EQ(differ, 0u) << step;
    }
    // The same comparison as a plain answer, for the moments when the screen is expected to differ
    // because a ghost, a band or marks are showing.
    bool screenIsPage() {
        return offScreen() == onScreen();
    }
    // Creates a shape and has it painted before returning. Without the repaint the new shape would
    // be on the off-screen page but not in the window, and the next comparison would fail for the
    // wrong reason.
    GRObject* rect(GRRect r) {
        GRStyleBlock s{};
        s.flags = GR_DEFAULT_FLAG_WORD;
        s.line = GRLineAttr{0, 255, 0, 0};
        s.fill = GRFillAttr{1, 1, 1};
        GRObject* o = GRShapeCreate(&m_ctx, &r, &s);
        ViewInvalidate(&m_ctx, nullptr);
        headless::PumpMessages();
        return o;
    }
    // Logical (x, y) as the screen point of the window.
    static POINT at(int x, int y) {
        // The window is a frameless popup at the screen's origin, so client and screen points are
        // the same and only y has to be turned over: at(50, 150) is the screen point (50, 50).
        return POINT{x, kSize - y};
    }
    // Presses at from and moves to to in equal steps, leaving the button down. Messages are
    // handled after each move so that the tool sees them one by one. Multiplying before dividing
    // makes the last step land exactly on the target: from (50, 50) to (80, 70) in four steps goes
    // through (57, 55), (65, 60) and (72, 65).
    void drag(POINT from, POINT to, int steps = 4) {
        headless::MoveMouse(from);
        headless::MouseDown();
        headless::PumpMessages();
        for (int i = 1; i <= steps; ++i) {
            headless::MoveMouse(POINT{from.x + (to.x - from.x) * i / steps,
                                      from.y + (to.y - from.y) * i / steps});
            headless::PumpMessages();
        }
    }
    void release() {
        headless::MouseUp();
        headless::PumpMessages();
    }
    // Counts entries as recorded. A press that pointHost passes on to editorHost is in the list
    // twice, once from each.
    int heardCount(UINT code) const {
        int n = 0;
        for (const Heard& h : g_heard)
            n += h.code == code;
        return n;
    }
    GRRect bounds(GRObject* o) {
        GRRect b{};
        GRGetGeomBounds(&m_ctx, o, &b);
        return b;
    }

    HWND m_window = nullptr;
    HDC m_dc = nullptr;
    GPPort* m_port = nullptr;
    // Shared by the window's port and the off-screen port. Both must use the same table, or equal
    // pages would come out in different colours.
    const uint32_t* m_colours = kColours; // the ports' colour table
    int16_t m_colourCount = 8;
};

// Checks the sides separately, so a failure reports each side that is off. The first argument is
// evaluated four times, which means that bounds(a) is measured again for each side; pass nothing
// that has side effects.
#define EXPECT_RECT(r, l, t, rr, b)                                                               \
    do {                                                                                           \
        EXPECT_EQ((r).left, l);                                                                    \
        EXPECT_EQ((r).top, t);                                                                     \
        EXPECT_EQ((r).right, rr);                                                                  \
        EXPECT_EQ((r).bottom, b);                                                                  \
    } while (0)

TEST_F(EditingToolsTest, ClickSelectsAndDragMovesWithTheGhostErased) {
    gditest::AliasedEdges aliased;
    GRObject* a = rect({20, 180, 80, 120});
    GRObject* b = rect({120, 80, 180, 20});
    expectScreenIsPage("start");
    headless::Click(at(50, 150));
    headless::PumpMessages();
    EXPECT_TRUE(a->state & GR_STATE_SELECTED);
    EXPECT_FALSE(b->state & GR_STATE_SELECTED);
    EXPECT_EQ(m_view.currentTool, TRK_TOOL_POINTER);

    // Moves 30 to the right and 20 down, so a goes from 20, 180, 80, 120 to 50, 160, 110, 100. The
    // button is still down afterwards, and the ghost must be visible until the release.
    drag(at(50, 150), at(80, 130));
    EXPECT_EQ(m_view.currentTool, TRK_TOOL_MOVE);
    EXPECT_FALSE(screenIsPage()); // the ghost is up
    EXPECT_GT(heardCount(TRK_NOTIFY_DRAGGED), 0);
    release();
    EXPECT_EQ(m_view.currentTool, TRK_TOOL_POINTER);
    EXPECT_RECT(bounds(a), 50, 160, 110, 100);
    EXPECT_RECT(bounds(b), 120, 80, 180, 20);
    expectScreenIsPage("after the move");

    // Escape during a move leaves the page as it was.
    drag(at(80, 130), at(100, 100));
    // Escape comes while the button is down. It must give up the mouse capture and go back to the
    // pointer by itself, and the late release below must not carry out the move after all.
    headless::PressKey(VK_ESCAPE);
    headless::PumpMessages();
    EXPECT_EQ(m_view.currentTool, TRK_TOOL_POINTER);
    EXPECT_EQ(GetCapture(), nullptr);
    release();
    EXPECT_RECT(bounds(a), 50, 160, 110, 100);
    expectScreenIsPage("after the cancelled move");
}

TEST_F(EditingToolsTest, BandSelectsWhatItEncloses) {
    gditest::AliasedEdges aliased;
    GRObject* a = rect({20, 180, 60, 140});
    GRObject* b = rect({80, 180, 120, 140});
    GRObject* c = rect({140, 60, 180, 20});
    // The band spans x 10 to 130 and y 130 to 190. It encloses a and b completely and stays clear
    // of c, whose top is at 60.
    drag(at(10, 190), at(130, 130));
    EXPECT_EQ(m_view.currentTool, TRK_TOOL_BAND);
    EXPECT_FALSE(screenIsPage()); // the band is up
    release();
    EXPECT_TRUE(a->state & GR_STATE_SELECTED);
    EXPECT_TRUE(b->state & GR_STATE_SELECTED);
    EXPECT_FALSE(c->state & GR_STATE_SELECTED);
    EXPECT_EQ(heardCount(TRK_NOTIFY_BAND_DONE), 1);
    expectScreenIsPage("after the band");

    // A band touching half of c selects it only when touching counts.
    SelDeselectAll(&m_ctx);
    // c spans x 140 to 180, so a band that begins at 160 covers its right half over the full
    // height. The last argument decides: 1 asks for enclosure and leaves c alone, 0 accepts
    // contact and selects it.
    GRRect half{160, 70, 190, 10};
    SelInRect(&m_ctx, &half, 1);
    EXPECT_FALSE(c->state & GR_STATE_SELECTED);
    SelInRect(&m_ctx, &half, 0);
    EXPECT_TRUE(c->state & GR_STATE_SELECTED);
}

TEST_F(EditingToolsTest, HandleDragResizesAndShiftKeepsTheProportions) {
    gditest::AliasedEdges aliased;
    GRObject* a = rect({40, 160, 120, 120}); // 80 x 40
    headless::Click(at(80, 140));
    headless::PumpMessages();
    ASSERT_TRUE(a->state & GR_STATE_SELECTED);
    // Starts exactly on the corner (120, 120) of a selected shape, so the host answers with a
    // resize. The corner moves by (40, -20) while the top-left stays put, and 80 x 40 becomes 120
    // x 60.
    drag(at(120, 120), at(160, 100)); // the bottom-right handle
    EXPECT_EQ(g_handleAtPress, 5);
    EXPECT_EQ(m_view.currentTool, TRK_TOOL_RESIZE);
    EXPECT_FALSE(screenIsPage());
    release();
    EXPECT_RECT(bounds(a), 40, 160, 160, 100);
    ASSERT_EQ(heardCount(TRK_NOTIFY_RESIZED), 1);
    expectScreenIsPage("after the resize");

    // Shift: a corner drag keeps 120 x 60 = 2:1.
    headless::KeyDown(VK_SHIFT);
    // The pointer alone would give 150 x 70, a ratio of about 2.14. With Shift one side has to
    // give way to bring it back to 2, and the tolerance allows for rounding to whole units.
    drag(at(160, 100), at(190, 90));
    release();
    headless::KeyUp(VK_SHIFT);
    headless::PumpMessages();
    GRRect r = bounds(a);
    EXPECT_EQ(r.left, 40);
    EXPECT_EQ(r.top, 160);
    EXPECT_NEAR(double(r.right - r.left) / double(r.top - r.bottom), 2.0, 0.05);
    expectScreenIsPage("after the proportional resize");

    // The proportional rule itself.
    m_view.currentHandle = 5;
    m_view.startWidth = 200;
    m_view.startHeight = 100;
    m_view.reference = GRPoint{0, 100};
    struct Case {
        GRPoint mouse;
        GRPoint want;
    } cases[] = {{{300, 40}, {300, -50}}, {{220, -100}, {400, -100}}};
    for (const Case& c : cases) {
        m_view.mouseLog = c.mouse;
        TrkKeepAspect(&m_ctx);
        EXPECT_EQ(m_view.constrained.x, c.want.x);
        EXPECT_EQ(m_view.constrained.y, c.want.y);
    }
}

TEST_F(EditingToolsTest, RotationHandleTurnsTheSelectionAndShiftSnaps) {
    gditest::AliasedEdges aliased;
    GRObject* a = rect({60, 120, 140, 80}); // centre (100, 100)
    headless::Click(at(100, 100));
    headless::PumpMessages();
    g_rotateOnHandle = true;
    // Begins on the top-right corner, which the host now answers with the rotate tool. The 80 x 40
    // shape ends up near a quarter turn, so the check below compares height with width and does
    // not need exact corners.
    drag(at(140, 120), at(70, 150), 6); // about 80 degrees round the centre
    EXPECT_EQ(m_view.currentTool, TRK_TOOL_ROTATE);
    EXPECT_GT(heardCount(TRK_NOTIFY_ANGLE), 0);
    EXPECT_FALSE(screenIsPage());
    release();
    ASSERT_EQ(heardCount(TRK_NOTIFY_ROTATED), 1);
    GRRect r = bounds(a);
    EXPECT_GT(r.top - r.bottom, r.right - r.left); // now taller than wide
    expectScreenIsPage("after the rotation");

    // With Shift an angle goes to the nearest multiple of 45 degrees: 30 is closer to 45 than to
    // 0, and -100 is closer to -90. Exactly halfway, 22.5, falls back to 0. An angle beyond half a
    // turn is returned as it came, so 200 stays 200 although 180 is near.
    struct Case {
        double degrees;
        double want;
    } cases[] = {{30, 45}, {22.5, 0}, {-100, -90}, {170, 180}, {200, 200}};
    headless::KeyDown(VK_SHIFT);
    headless::PumpMessages();
    // TrkSnapAngle works in radians and is not told about Shift, so the key must be down, with its
    // message handled, before the loop runs.
    for (const Case& c : cases)
        EXPECT_NEAR(TrkSnapAngle(c.degrees / 180 * 3.1415926536) / 3.1415926536 * 180, c.want,
                    1e-6)
            << c.degrees;
    headless::KeyUp(VK_SHIFT);
    headless::PumpMessages();
    EXPECT_DOUBLE_EQ(TrkSnapAngle(0.5), 0.5);
}

// Runs the three rotation functions directly, with the mouse position written into the view. A
// report is expected when the whole number of degrees changes. From (150, 100) the point (150,
// 140) lies at 38.66 degrees and is told as 38, cut off and not rounded. With Shift it snaps to
// 45, and (150, 130) at about 31 snaps to 45 too, so nothing new is told.
TEST_F(EditingToolsTest, RotationStepsTellWholeDegreesAndTheTurnFollowsTheMouse) {
    struct Case {
        bool shift;
        std::vector<GRPoint> moves; // the mouse round the centre (100, 100)
        std::vector<GRParam> told;  // the angles heard on the way, in degrees
        // Found by turning the offset (40, 20) from the centre. A quarter turn makes it (-20, 40),
        // which is the point (80, 140); a half turn makes it (-40, -20), which is (60, 80).
        GRPoint corner;             // where the corner at (140, 120) went
    };
    const Case cases[] = {
        {false, {{100, 150}, {100, 150}, {50, 100}, {150, 140}, {100, 150}}, {90, 180, 38, 90},
         {80, 140}},
        {true, {{150, 140}, {150, 130}, {100, 150}, {60, 100}}, {45, 90, 180}, {60, 80}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.shift ? "with Shift" : "without Shift");
        GRObject* a = rect({60, 120, 140, 80});
        SelSelect(a);
        if (k.shift)
            headless::KeyDown(VK_SHIFT);
        headless::PumpMessages();
        m_view.mouseLog = {150, 100};
        ASSERT_EQ(TrkRotateStart(&m_ctx), 1);
        TrkRotateStep(&m_ctx); // where the press was: whatever came before is forgotten
        // Cleared after the step at the press point, so that whatever angle this step reports does
        // not end up in the expected list.
        g_heard.clear();
        for (GRPoint p : k.moves) {
            m_view.mouseLog = p;
            EXPECT_EQ(TrkRotateStep(&m_ctx), 1);
        }
        std::vector<GRParam> told;
        for (const Heard& h : g_heard)
            if (h.code == TRK_NOTIFY_ANGLE)
                told.push_back(h.arg);
        EXPECT_EQ(told, k.told);
        EXPECT_EQ(TrkRotateEnd(&m_ctx), 1);
        if (k.shift)
            headless::KeyUp(VK_SHIFT);
        headless::PumpMessages();
        bool found = false;
        for (int i = 0; i < 4; ++i) {
            const GRPoint c = GRShapeOf(a)->corners[i];
            // Any of the four corners may match, so the order in which the shape stores them does
            // not matter. One unit is allowed because turned corners are rounded to whole units.
            found = found || (std::abs(c.x - k.corner.x) <= 1 && std::abs(c.y - k.corner.y) <= 1);
        }
        EXPECT_TRUE(found) << "the shape did not turn the way the mouse went";
        expectScreenIsPage("after the turn");
        SelDeselectAll(&m_ctx);
        // The next case creates the same rectangle again. A leftover turned shape would stay on
        // the page under it, and the selection must be dropped before its object goes.
        GRDeleteObject(a);
    }
}

TEST_F(EditingToolsTest, TheBandIsAnOutlineOrALineAndErasesItself) {
    gditest::AliasedEdges aliased;
    struct Case {
        GRPoint press, last;
        GRPoint on, off; // a point the band covers, one inside it that it leaves
    };
    const Case cases[] = {
        {{20, 20}, {120, 90}, {60, 90}, {60, 50}}, // an outline, hollow
        {{20, 40}, {120, 40}, {60, 40}, {60, 42}}, // no height: a line
        {{30, 10}, {30, 100}, {30, 60}, {32, 60}}, // no width: a line
    };
    // The feedback line every view is made with.
    GRLineAttr feedback{0xFFFE, 255, 0xE1, 0};
    // The view now points at a local variable, so the pointer is set back to null before the test
    // ends and the variable goes out of scope.
    m_view.feedbackLine = &feedback;
    const uint32_t paper = headless::ClientPixel(m_window, 100, 100);
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.last.x << "," << k.last.y);
        // The press and the last point are written into the view directly, so no mouse message or
        // tool takes part. The first case gives a band from (20, 20) to (120, 90), and the
        // rectangle that comes back is ordered: left 20, top 90.
        m_view.pressPoint = k.press;
        m_view.bandLast = k.last;
        GRRect band{};
        TrkUpdateFeedback(&m_ctx, TrkBandPaint, &band, 0);
        EXPECT_EQ(band.left, std::min(k.press.x, k.last.x));
        EXPECT_EQ(band.top, std::max(k.press.y, k.last.y));
        // The line is dashed: some of the 21 pixels about each point.
        auto inked = [&](GRPoint p) {
            int n = 0;
            // Samples run along the line, so a dashed line cannot be missed by hitting a gap. A
            // vertical band is sampled in y and the others in x. For the points that must stay
            // empty, the samples run parallel to the line, two units beside it, or through the
            // hollow middle.
            const bool across = k.press.x == k.last.x;
            for (int d = -10; d <= 10; ++d)
                n += headless::ClientPixel(m_window, p.x + (across ? 0 : d),
                                           kSize - (p.y + (across ? d : 0))) != paper;
            return n;
        };
        EXPECT_GT(inked(k.on), 0);
        EXPECT_EQ(inked(k.off), 0);
        // The same call with the same points draws the same pixels again. With XOR the second
        // drawing cancels the first.
        TrkUpdateFeedback(&m_ctx, TrkBandPaint, &band, 0);
        expectScreenIsPage("the band erased");
    }
    m_view.feedbackLine = nullptr;
}

TEST_F(EditingToolsTest, ASelectedObjectsHandleWinsOverAnObjectInFront) {
    GRObject* back = rect({10, 50, 50, 10});
    GRObject* front = rect({40, 90, 90, 40}); // covers back's top-right corner
    ASSERT_TRUE(back && front);
    // The trackers pick at the view's mouse point.
    auto pick = [&](int x, int y) {
        // The view's mouse point is set as well as passed on, because the handle test looks there.
        // Without this a handle would be judged by where the mouse was last.
        m_view.mouseLog = {x, y};
        return SelPickFront(&m_ctx, m_view.mouseLog);
    };
    EXPECT_EQ(pick(50, 50), front);
    SelSelect(back);
    SelSetMarks(&m_ctx, back, GR_MARK_HANDLES);
    // The point (50, 50) is the top-right corner of back and also lies inside front. Front wins
    // while back shows no handles; once back is selected and its handles are marked, its handle 3
    // takes the point.
    EXPECT_EQ(pick(50, 50), back);
    EXPECT_EQ(m_view.currentHandle, 3);
    EXPECT_EQ(pick(70, 70), front); // no handle there
    EXPECT_EQ(pick(150, 150), nullptr);
}

TEST_F(EditingToolsTest, ShapeToolsCreateTheDraggedShape) {
    gditest::AliasedEdges aliased;
    struct Case {
        WORD tool;
        WORD classId;
        bool shift;
        POINT to;
        // With Shift the longer side counts for both. From (30, 150) to (130, 120) is 100 x 30, so
        // the ellipse becomes 100 x 100 with its bottom at 50. From (30, 150) to (40, 60) is 10 x
        // 90, so the rectangle becomes 90 x 90 with its right side at 120.
        GRRect want;
    } cases[] = {
        {5, GR_CLASS_SHAPE, false, at(110, 60), {30, 150, 110, 60}},
        {12, GR_CLASS_ELLIPSE, false, at(110, 60), {30, 150, 110, 60}},
        {12, GR_CLASS_ELLIPSE, true, at(130, 120), {30, 150, 130, 50}}, // a circle
        {5, GR_CLASS_SHAPE, true, at(40, 60), {30, 150, 120, 60}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        g_created = nullptr;
        // The tool is chosen anew for each case, because making a shape puts the view back on the
        // pointer.
        ASSERT_EQ(TrkSelectTool(&m_ctx, c.tool), c.tool);
        if (c.shift)
            headless::KeyDown(VK_SHIFT);
        drag(at(30, 150), c.to);
        // The rubber band is up. (The very first XOR band of a fresh port
        // is left out: its pen cache hands the window DC a null pen.)
        if (&c != &cases[0]) {
            EXPECT_FALSE(screenIsPage());
        }
        release();
        if (c.shift) {
            headless::KeyUp(VK_SHIFT);
            headless::PumpMessages();
        }
        ASSERT_NE(g_created, nullptr);
        EXPECT_EQ(g_created->classId, c.classId);
        GRRect r = bounds(g_created);
        EXPECT_RECT(r, c.want.left, c.want.top, c.want.right, c.want.bottom);
        EXPECT_EQ(m_view.currentTool, TRK_TOOL_POINTER);
        expectScreenIsPage("after creating");
    }

    // Escape aborts; a drag within the thresholds makes nothing.
    int before = listLength();
    TrkSelectTool(&m_ctx, 12);
    drag(at(10, 40), at(60, 10));
    headless::PressKey(VK_ESCAPE);
    release();
    TrkSelectTool(&m_ctx, 5);
    // This drag spans 6 across and 10 down. Being well past the limit in one direction does not
    // save it, and no shape is expected.
    drag(at(10, 40), at(16, 30));
    release();
    EXPECT_EQ(listLength(), before);
    expectScreenIsPage("after the aborted tools");

    // The frame tool leaves the making to the host.
    g_heard.clear();
    TrkSelectTool(&m_ctx, 7);
    drag(at(10, 40), at(60, 10));
    release();
    EXPECT_EQ(listLength(), before);
    // The host is told about a finished frame although the object list has not grown. The record
    // was cleared before the drag, so the earlier shapes do not count here.
    ASSERT_EQ(heardCount(TRK_NOTIFY_CREATED), 1);
    expectScreenIsPage("after the frame tool");
}

} // namespace

namespace {

TEST_F(EditingToolsTest, PolylineToolAddsAPointPerClickAndFinishes) {
    gditest::AliasedEdges aliased;
    ASSERT_EQ(TrkSelectTool(&m_ctx, 8), 8);
    const POINT clicks[] = {at(20, 20), at(120, 20), at(120, 120)};
    // The first click sets the start and the next two add a segment each, so three clicks make two
    // segments. The small move of 3 units and back, made while the button is down, must not be
    // taken for a drag or add a point.
    for (POINT p : clicks) {
        headless::MoveMouse(p);
        headless::MouseDown();
        headless::PumpMessages();
        headless::MoveMouse(POINT{p.x + 3, p.y});
        headless::MoveMouse(p);
        headless::MouseUp();
        headless::PumpMessages();
    }
    ASSERT_NE(m_view.editObject, nullptr);
    GRObject* curve = m_view.editObject;
    EXPECT_EQ(GRCurveOf(curve)->segCount, 2);
    // A fourth point is pending here with the button held. Escape must drop it and keep the two
    // finished segments, and the release that follows must add nothing.
    headless::MoveMouse(at(60, 150));
    headless::MouseDown();
    headless::MoveMouse(at(70, 160));
    headless::PumpMessages();
    EXPECT_FALSE(screenIsPage()); // the rubber line
    headless::PressKey(VK_ESCAPE); // finishes without the pending point
    headless::MouseUp();
    headless::PumpMessages();
    EXPECT_EQ(m_view.editObject, nullptr);
    EXPECT_EQ(m_view.currentTool, TRK_TOOL_POINTER);
    EXPECT_EQ(GRCurveOf(curve)->segCount, 2);
    EXPECT_EQ(m_ctx.head, curve);
    expectScreenIsPage("after the polyline");

    // A click that adds nothing leaves no curve behind.
    TrkSelectTool(&m_ctx, 8);
    // One click sets a start and no segment, so Return has nothing to keep. The list still holds
    // just the curve from before.
    headless::Click(at(50, 50));
    headless::PumpMessages();
    headless::PressKey(VK_RETURN);
    headless::PumpMessages();
    EXPECT_EQ(listLength(), 1);
    expectScreenIsPage("after the empty polyline");
}

} // namespace

// Curve drawing and point editing.
namespace {

// A curve with n segments has n + 1 vertices, hence the loop up to and including segCount. Objects
// that are not curves give null and are skipped.
void clearVertexSelection(GRContext* c) {
    for (GRObject* o = c->head; o; o = o->next)
        if (GRClassCurve* k = GRCurveOf(o))
            for (int v = 0; v <= k->segCount; ++v)
                k->pointFlags[v] &= static_cast<BYTE>(~GR_VERTEX_SELECTED);
}

// An editor that edits points: a picked vertex becomes the selected one
// unless it already is, a band adds the vertices inside it, and a press on
// a vertex or a control drags it.
GRParam pointHost(void* data, GRContext* c, UINT code, GRParam arg, GRObject* object) {
    switch (code) {
    case GR_NOTIFY_CURVE_VERTEX: {
        g_heard.push_back({code, arg, object});
        GRClassCurve* k = GRCurveOf(object);
        // The vertex number is in the upper half of the argument, from bit 16 up. The band notice
        // below packs it the same way.
        int v = int(arg >> 16);
        // A vertex that is already selected leaves the others selected too. Without this test,
        // grabbing one of several banded vertices would drop the rest, and the drag would move
        // that one alone.
        if (k && !(k->pointFlags[v] & GR_VERTEX_SELECTED)) {
            clearVertexSelection(c);
            k->pointFlags[v] |= GR_VERTEX_SELECTED;
        }
        return 0;
    }
    case GR_NOTIFY_CURVE_IN_BAND:
        g_heard.push_back({code, arg, object});
        if (GRClassCurve* k = GRCurveOf(object))
            k->pointFlags[arg >> 16] |= GR_VERTEX_SELECTED;
        return 0;
    case TRK_NOTIFY_PRESS:
        g_heard.push_back({code, arg, object});
        // Any non-zero handle counts here, where editorHost accepts 1 to 8, because the handles of
        // a curve are its vertices and controls. The curve is selected first if it was not, and
        // the resize tool then drags the point.
        if (object && GRCurveOf(object) && c->view->currentHandle != 0) {
            if (!(object->state & GR_STATE_SELECTED))
                SelSelect(object);
            return TRK_TOOL_RESIZE;
        }
        // A press away from the points drops the vertex selection, and editorHost then decides
        // between a band and a move. The band fills the vertex selection again through its own
        // notice.
        clearVertexSelection(c);
        return editorHost(data, c, code, arg, object);
    // Recorded and answered here without going on to editorHost, so a finished point drag is
    // counted once.
    case TRK_NOTIFY_RESIZED:
        g_heard.push_back({code, arg, object});
        // The marks were left where the drag put them: they go before the repaint.
        for (GRObject* o = c->head; o; o = o->next)
            SelHideMarks(c, o, GR_MARK_HANDLES);
        ViewInvalidate(c, nullptr);
        return 0;
    default:
        return editorHost(data, c, code, arg, object);
    }
}

GRPoint vertexOf(GRObject* o, int v) {
    GRPoint p{};
    GRCurveGetPoints(GRCurveOf(o), (6u << 16) | unsigned(v), &p);
    return p;
}

// The distance from p to the cubic from p0 through s.
double toBezier(GRPoint p, GRPoint p0, const GRPoint s[3]) {
    // Tries 401 evenly spaced parameter values and keeps the smallest distance, where s holds the
    // two controls and the end point. The result is never smaller than the true distance, and for
    // curves of about 100 units the samples are close enough to test against a limit of 2.
    double best = 1e9;
    for (int i = 0; i <= 400; ++i) {
        double t = i / 400.0, u = 1 - t;
        double x = u * u * u * p0.x + 3 * u * u * t * s[0].x + 3 * u * t * t * s[1].x +
                   t * t * t * s[2].x;
        double y = u * u * u * p0.y + 3 * u * u * t * s[0].y + 3 * u * t * t * s[1].y +
                   t * t * t * s[2].y;
        best = std::min(best, std::hypot(x - p.x, y - p.y));
    }
    return best;
}

// a -> b -> c turn by less than the 4 degrees that whole-unit controls
// about 20 units long may be off by.
bool smoothThrough(GRPoint a, GRPoint b, GRPoint c) {
    // The dot product must be positive, so a path that doubles back fails. The cross product
    // divided by both lengths is the sine of the turn, and 0.07 is about 4 degrees. If two points
    // coincide, the dot product is 0 and the answer is false, so a control sitting on its vertex
    // does not count as smooth.
    double ux = b.x - a.x, uy = b.y - a.y, vx = c.x - b.x, vy = c.y - b.y;
    return ux * vx + uy * vy > 0 &&
           std::abs(ux * vy - uy * vx) < 0.07 * std::hypot(ux, uy) * std::hypot(vx, vy);
}

TEST_F(EditingToolsTest, PointEditingDragsPickedAndBandedVertices) {
    gditest::AliasedEdges aliased;
    const GRPoint pts[3] = {{100, 30}, {100, 100}, {170, 100}};
    GRObject* curve = GRCurveCreate(&m_ctx, GR_CURVE_POLYLINE, {30, 30}, 3, pts, nullptr, nullptr);
    ViewInvalidate(&m_ctx, nullptr);
    headless::PumpMessages();
    m_view.pointEditing = true;
    m_view.hostProc = pointHost;

    // A picked vertex drags alone.
    drag(at(100, 30), at(120, 50));
    EXPECT_EQ(m_view.currentTool, TRK_TOOL_RESIZE);
    EXPECT_FALSE(screenIsPage()); // the moved segments
    release();
    ASSERT_GE(heardCount(GR_NOTIFY_CURVE_VERTEX), 1);
    EXPECT_EQ(heardCount(TRK_NOTIFY_RESIZED), 1);
    std::vector<GRPoint> want = {{30, 30}, {120, 50}, {100, 100}, {170, 100}};
    auto got = curvePoints(curve);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].x, want[i].x) << i;
        EXPECT_EQ(got[i].y, want[i].y) << i;
    }
    expectScreenIsPage("after the vertex drag");

    // A band over the last two vertices; dragging one of them moves both.
    drag(at(90, 120), at(190, 90));
    release();
    EXPECT_EQ(heardCount(GR_NOTIFY_CURVE_IN_BAND), 2);
    drag(at(170, 100), at(170, 80));
    release();
    want = {{30, 30}, {120, 50}, {100, 80}, {170, 80}};
    got = curvePoints(curve);
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].x, want[i].x) << i;
        EXPECT_EQ(got[i].y, want[i].y) << i;
    }
    expectScreenIsPage("after the banded drag");

    // Escape during a drag leaves the curve and the screen as they were.
    drag(at(30, 30), at(60, 10));
    headless::PressKey(VK_ESCAPE);
    release();
    EXPECT_EQ(curvePoints(curve)[0].x, 30);
    EXPECT_EQ(GetCapture(), nullptr);
    expectScreenIsPage("after the cancelled drag");
}

TEST_F(EditingToolsTest, AControlDragMovesTheControlAndACancelPutsTheMarksBack) {
    gditest::AliasedEdges aliased;
    // Vertex 1 at (100, 100), controls at (70, 100) and (130, 100).
    const GRPoint seg[6] = {{40, 60}, {70, 100}, {100, 100}, {130, 100}, {160, 60}, {170, 40}};
    GRObject* curve = GRCurveCreate(&m_ctx, GR_CURVE_BEZIER, {30, 40}, 2, seg, nullptr, nullptr);
    ViewInvalidate(&m_ctx, nullptr);
    headless::PumpMessages();
    m_view.pointEditing = true;
    m_view.hostProc = pointHost;
    SelSelect(curve);
    // The vertex is marked as selected by hand, in place of a click, before the marks are shown.
    // The drags below start at the control that leaves this vertex.
    GRCurveOf(curve)->pointFlags[1] |= GR_VERTEX_SELECTED;
    SelShowMarks(&m_ctx, curve, GR_MARK_HANDLES);
    EXPECT_FALSE(screenIsPage()); // the vertex marks

    drag(at(130, 100), at(130, 130));
    EXPECT_EQ(m_view.currentTool, TRK_TOOL_RESIZE);
    headless::PressKey(VK_ESCAPE);
    release();
    EXPECT_EQ(curvePoints(curve)[4].y, 100);
    // The marks are XOR-drawn, so hiding them erases them only if the cancelled drag has put them
    // back. Were they missing, this call would draw them and the comparison would fail.
    SelHideMarks(&m_ctx, curve, GR_MARK_HANDLES);
    expectScreenIsPage("after the cancelled control drag");

    // Dragged for real, the other control mirrors through the vertex.
    SelShowMarks(&m_ctx, curve, GR_MARK_HANDLES);
    drag(at(130, 100), at(130, 130));
    release();
    // The points come as the start followed by three for each segment, so vertex i is at 3i with
    // its controls at 3i - 1 and 3i + 1. For vertex 1 these are 3, 2 and 4.
    auto got = curvePoints(curve);
    EXPECT_EQ(got[4].x, 130);
    EXPECT_EQ(got[4].y, 130);
    // The dragged control ends at (30, 30) from the vertex, at 45 degrees. The opposite one must
    // turn to point the other way but keep its length of 30, which puts it near (79, 79).
    EXPECT_TRUE(smoothThrough(got[2], got[3], got[4]));
    EXPECT_NEAR(std::hypot(got[2].x - 100.0, got[2].y - 100.0), 30, 1); // its own length
    expectScreenIsPage("after the control drag");
}

TEST_F(EditingToolsTest, PolylineBackspaceRemovesVerticesAndTheStartFinishes) {
    gditest::AliasedEdges aliased;
    auto click = [](POINT p) {
        // The input clock moves on before each click, which keeps the clicks apart in time so that
        // two of them are not paired into a double click.
        headless::AdvanceInputClock(1000);
        headless::Click(p);
        headless::PumpMessages();
    };
    auto backspace = [] {
        headless::PressKey(VK_BACK);
        headless::PumpMessages();
    };
    ASSERT_EQ(TrkSelectTool(&m_ctx, 8), 8);
    for (POINT p : {at(20, 20), at(100, 20), at(100, 100)})
        click(p);
    GRObject* curve = m_view.editObject;
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(GRCurveOf(curve)->segCount, 2);
    // Three clicks gave two segments. Backspace takes them off one at a time, then leaves the bare
    // start, and on the third press removes the curve itself. The tool stays active throughout, so
    // drawing can begin again at once.
    struct Step {
        int segments; // after the Backspace
        bool curveLeft;
    } steps[] = {{1, true}, {0, true}, {0, false}};
    for (const Step& s : steps) {
        backspace();
        EXPECT_EQ(m_view.currentTool, 8);
        // After this Backspace the curve is gone, so the local pointer must not be used any more
        // and the loop ends.
        if (!s.curveLeft) {
            EXPECT_EQ(m_view.editObject, nullptr);
            EXPECT_EQ(listLength(), 0);
            break;
        }
        ASSERT_EQ(m_view.editObject, curve);
        EXPECT_EQ(GRCurveOf(curve)->segCount, s.segments);
    }
    expectScreenIsPage("after backspacing the curve away");

    // The next click starts a new curve; clicking its start finishes it open.
    for (POINT p : {at(30, 30), at(130, 30), at(130, 130), at(30, 30)})
        click(p);
    EXPECT_EQ(m_view.currentTool, TRK_TOOL_POINTER);
    EXPECT_EQ(m_view.editObject, nullptr);
    ASSERT_EQ(listLength(), 1);
    GRClassCurve* c = GRCurveOf(m_ctx.head);
    ASSERT_NE(c, nullptr);
    // The click on the start adds the third segment and then ends the tool. The last point lies on
    // the first, yet the closed flag stays off, so the curve is open as far as its flags go.
    EXPECT_EQ(c->segCount, 3);
    EXPECT_FALSE(c->curveFlags & GR_CURVE_CLOSED);
    EXPECT_EQ(c->drawState, nullptr);
    expectScreenIsPage("after the polyline");

    // A polyline within the smallest object size is not kept.
    TrkSelectTool(&m_ctx, 8);
    click(at(60, 150));
    // Start and end are 3 and 2 units apart, which is too small to keep. Return then removes the
    // curve, and the list still holds the one before it.
    click(at(63, 152));
    headless::PressKey(VK_RETURN);
    headless::PumpMessages();
    EXPECT_EQ(listLength(), 1);
    expectScreenIsPage("after the tiny polyline");
}

TEST_F(EditingToolsTest, SpaceAddsPolylinePointsWhereThePointerIs) {
    gditest::AliasedEdges aliased;
    auto space = [] {
        headless::PressKey(VK_SPACE);
        headless::PumpMessages();
    };
    ASSERT_EQ(TrkSelectTool(&m_ctx, 8), 8);
    headless::MoveMouse(at(20, 100));
    headless::PumpMessages();
    space(); // starts at the pointer
    ASSERT_NE(m_view.editObject, nullptr);
    // The rubber line follows the pointer, and it is all that is drawn.
    headless::MoveMouse(at(120, 100));
    headless::PumpMessages();
    auto page = offScreen();
    auto screen = onScreen();
    int onLine = 0;
    for (size_t i = 0; i < page.size(); ++i) {
        if (page[i] == screen[i])
            continue;
        // Turns the pixel index back into a page point. Each differing pixel must lie on the
        // horizontal from (20, 100) to (120, 100), which shows that no older position of the
        // rubber line was left behind.
        GRPoint q{int(i % kSize), kSize - int(i / kSize)};
        EXPECT_TRUE(q.y == 100 && q.x >= 20 && q.x <= 120) << q.x << "," << q.y;
        ++onLine;
    }
    EXPECT_GT(onLine, 40); // dotted: half of its 100 pixels
    for (POINT p : {at(120, 100), at(120, 40)}) {
        headless::MoveMouse(p);
        headless::PumpMessages();
        // Two presses at one place: the first ends the running piece, the second begins the next
        // from there. After the second point a piece without length is pending, and Return must
        // drop it, so two segments remain.
        space(); // adds the point
        space(); // and starts the next piece there
    }
    headless::PressKey(VK_RETURN);
    headless::PumpMessages();
    ASSERT_EQ(listLength(), 1);
    GRObject* curve = m_ctx.head;
    ASSERT_EQ(GRCurveOf(curve)->segCount, 2);
    EXPECT_EQ(vertexOf(curve, 1).x, 120);
    EXPECT_EQ(vertexOf(curve, 2).y, 40);
    EXPECT_EQ(m_view.currentTool, TRK_TOOL_POINTER);
    expectScreenIsPage("after the keyboard polyline");
}

TEST_F(EditingToolsTest, AFreehandStrokeIsSimplifiedWhenItEnds) {
    gditest::AliasedEdges aliased;
    m_view.flag50 = true; // freehand
    ASSERT_EQ(TrkSelectTool(&m_ctx, 8), 8);
    headless::MoveMouse(at(20, 20));
    headless::MouseDown();
    headless::PumpMessages();
    // Nearly along y = 20, then nearly up x = 150: every point but the
    // corner is within 3 units of the line through its neighbours.
    for (int x = 24; x <= 150; x += 6) {
        headless::MoveMouse(at(x, 20 + x / 40));
        headless::PumpMessages();
    }
    for (int y = 30; y <= 150; y += 6) {
        headless::MoveMouse(at(150 + y / 40, y));
        headless::PumpMessages();
    }
    release();
    EXPECT_EQ(m_view.currentTool, TRK_TOOL_POINTER);
    ASSERT_EQ(listLength(), 1);
    GRObject* curve = m_ctx.head;
    GRClassCurve* c = GRCurveOf(curve);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->segCount, 2); // the corner alone is left of the wobble
    GRPoint corner = vertexOf(curve, 1);
    EXPECT_EQ(corner.x, 150);
    EXPECT_EQ(corner.y, 23);
    EXPECT_TRUE(curve->state & GR_STATE_SELECTED);
    // The finished stroke is left selected with its marks showing. They are not part of the page,
    // so they must go before the comparison.
    SelHideMarks(&m_ctx, curve, GR_MARK_HANDLES);
    expectScreenIsPage("after the freehand stroke");
}

TEST_F(EditingToolsTest, BezierToolSmoothsEachVertexAndAReleaseOnTheEndMakesACorner) {
    gditest::AliasedEdges aliased;
    ASSERT_EQ(TrkSelectTool(&m_ctx, 9), 9);
    const GRPoint a{20, 40}, v{80, 40}, c{140, 100};
    drag(at(a.x, a.y), at(v.x, v.y));
    release();
    GRObject* curve = m_view.editObject;
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(GRCurveOf(curve)->segCount, 1);

    // Rubber-banding the next segment shows both pieces around the
    // smoothed vertex, and nothing else.
    drag(at(c.x, c.y), at(c.x, c.y), 1);
    // Works out the expected shape with the same smoothing function the tool is measured against.
    // The array holds both segments as control, control, end; afterwards entry 1 is the control
    // arriving at v and entry 3 the one leaving it.
    GRPoint smooth[6] = {a, v, v, v, c, c};
    GRSmoothTangents(a, v, c, smooth, 25, 2);
    const GRPoint first[3] = {a, smooth[1], v};
    const GRPoint second[3] = {smooth[3], c, c};
    const GRPoint straight[3] = {a, v, v}; // the curve as the page paints it now
    auto page = offScreen();
    auto screen = onScreen();
    int nearEnd = 0;
    for (size_t i = 0; i < page.size(); ++i) {
        if (page[i] == screen[i])
            continue;
        GRPoint p{int(i % kSize), kSize - int(i / kSize)};
        // A differing pixel may belong to the new first piece, the new second piece, or the
        // straight first segment that the page still paints. Anything more than 2 units from all
        // three is stray drawing.
        double d = std::min({toBezier(p, a, first), toBezier(p, v, second),
                             toBezier(p, a, straight)});
        EXPECT_LT(d, 2.0) << p.x << "," << p.y;
        // Counts changed pixels close to the new end. Without this the loop would also pass if
        // nothing at all had been drawn.
        nearEnd += std::hypot(p.x - c.x, p.y - c.y) < 15;
    }
    EXPECT_GT(nearEnd, 3);
    release();
    GRClassCurve* k = GRCurveOf(curve);
    ASSERT_EQ(k->segCount, 2);
    auto got = curvePoints(curve);
    EXPECT_TRUE(smoothThrough(got[2], got[3], got[4])); // through vertex 1
    EXPECT_EQ(got[6].x, c.x);

    // Pressing and releasing on the end adds nothing; the next segment
    // leaves the vertex as a corner.
    headless::AdvanceInputClock(1000);
    headless::Click(at(c.x, c.y));
    headless::PumpMessages();
    // A click on the end adds no segment but is remembered in the drawing state, which the next
    // segment reads.
    EXPECT_EQ(k->segCount, 2);
    EXPECT_EQ(k->drawState->mode, 1);
    drag(at(c.x, c.y), at(40, 160));
    release();
    ASSERT_EQ(k->segCount, 3);
    got = curvePoints(curve);
    // Entry 7 is the control leaving vertex 2. Lying on the vertex itself, it gives the new
    // segment no tangent there, and the corner stays sharp.
    EXPECT_EQ(got[7].x, c.x); // the new segment leaves straight from the corner
    EXPECT_EQ(got[7].y, c.y);

    // Escape keeps what was drawn and ends the tool.
    headless::PressKey(VK_ESCAPE);
    headless::PumpMessages();
    EXPECT_EQ(m_view.currentTool, TRK_TOOL_POINTER);
    EXPECT_EQ(m_view.editObject, nullptr);
    EXPECT_EQ(k->segCount, 3);
    expectScreenIsPage("after the Bezier path");

    // Coming back to the start finishes a path of two segments or more.
    TrkSelectTool(&m_ctx, 9);
    drag(at(30, 160), at(90, 160));
    release();
    drag(at(90, 110), at(90, 110), 1);
    release();
    headless::AdvanceInputClock(1000);
    // The third segment returns to the start at (30, 160) and ends the tool. The new path is
    // expected at the head of the list, in front of the first one.
    drag(at(30, 160), at(30, 160), 1);
    release();
    EXPECT_EQ(m_view.currentTool, TRK_TOOL_POINTER);
    ASSERT_EQ(listLength(), 2);
    EXPECT_EQ(GRCurveOf(m_ctx.head)->segCount, 3);
    expectScreenIsPage("after the closing click");
}

TEST_F(EditingToolsTest, BezierBackspaceTakesSegmentsBackAndDrawingGoesOn) {
    gditest::AliasedEdges aliased;
    // A click made of a press, one move to the same place and a release, with the clock moved on
    // first so that neighbouring clicks are not paired.
    auto clickAt = [this](GRPoint p) {
        headless::AdvanceInputClock(1000);
        drag(at(p.x, p.y), at(p.x, p.y), 1);
        release();
    };
    auto backspace = [] {
        headless::PressKey(VK_BACK);
        headless::PumpMessages();
    };
    ASSERT_EQ(TrkSelectTool(&m_ctx, 9), 9);
    drag(at(20, 40), at(80, 40));
    release();
    clickAt({140, 100});
    clickAt({160, 160});
    GRObject* curve = m_view.editObject;
    ASSERT_NE(curve, nullptr);
    GRClassCurve* k = GRCurveOf(curve);
    ASSERT_EQ(k->segCount, 3);
    backspace();
    ASSERT_EQ(k->segCount, 2);
    // Drawing on smooths the vertex the last segment ends at again.
    clickAt({40, 160});
    ASSERT_EQ(k->segCount, 3);
    auto got = curvePoints(curve);
    // The last segment now starts at vertex 2, (140, 100), whose points are entries 5, 6 and 7.
    // Its tangents were set for the segment that was taken back, so they have to be worked out
    // again for the new direction.
    EXPECT_TRUE(smoothThrough(got[5], got[6], got[7]));
    EXPECT_EQ(got[6].x, 140);
    EXPECT_EQ(got[9].x, 40);
    for (int left : {2, 1, 0}) {
        backspace();
        ASSERT_EQ(m_view.editObject, curve);
        EXPECT_EQ(k->segCount, left);
    }
    // With no segments left the curve still exists as a bare start. This Backspace deletes it, so
    // neither curve nor k may be used from here on.
    backspace(); // only the start was left
    EXPECT_EQ(m_view.editObject, nullptr);
    EXPECT_EQ(listLength(), 0);
    EXPECT_EQ(m_view.currentTool, 9);
    expectScreenIsPage("after taking the path back");

    // Any other key while the button is held adds the segment and ends the press.
    drag(at(30, 30), at(90, 60));
    // The key ends the press in place of the release: the segment is added and the capture is
    // given up. The release afterwards finds no press in progress and must not add a second
    // segment.
    headless::PressKey('A');
    headless::PumpMessages();
    ASSERT_NE(m_view.editObject, nullptr);
    EXPECT_EQ(GRCurveOf(m_view.editObject)->segCount, 1);
    EXPECT_EQ(GetCapture(), nullptr);
    release();
    headless::PressKey(VK_RETURN);
    headless::PumpMessages();
    EXPECT_EQ(listLength(), 1);
    EXPECT_EQ(m_view.currentTool, TRK_TOOL_POINTER);
    expectScreenIsPage("after the keyed segment");
}

} // namespace

namespace {

TEST_F(EditingToolsTest, ArcToolPlacesStartEndAndMiddle) {
    gditest::AliasedEdges aliased;
    ASSERT_EQ(TrkSelectTool(&m_ctx, 13), 13);
    drag(at(40, 100), at(160, 100)); // the chord (first XOR of a fresh port: see above)
    release();
    EXPECT_EQ(m_view.currentTool, 13);
    // The drag fixed both ends of the chord, and this click gives the point the arc passes
    // through. Half the chord is 60 and the height 40, so the radius is (3600 + 1600) / 80 = 65
    // with the centre at (100, 75). The centre lies below the chord, so the arc does not bulge
    // past its ends and the bounds stay at 40 and 160.
    headless::MoveMouse(at(100, 140));
    headless::MouseDown();
    headless::PumpMessages();
    headless::MouseUp();
    headless::PumpMessages();
    EXPECT_EQ(m_view.editObject, nullptr);
    EXPECT_EQ(m_view.currentTool, TRK_TOOL_POINTER);
    ASSERT_EQ(listLength(), 1);
    EXPECT_EQ(m_ctx.head->classId, GR_CLASS_CURVE);
    GRRect b = bounds(m_ctx.head);
    EXPECT_NEAR(b.left, 40, 2);
    EXPECT_NEAR(b.right, 160, 2);
    EXPECT_NEAR(b.top, 140, 2);
    expectScreenIsPage("after the arc");

    // Escape while placing drops the arc.
    TrkSelectTool(&m_ctx, 13);
    drag(at(40, 40), at(90, 40));
    headless::PressKey(VK_ESCAPE);
    release();
    EXPECT_EQ(listLength(), 1);
    EXPECT_EQ(m_view.editObject, nullptr);
    expectScreenIsPage("after the cancelled arc");
}

} // namespace

namespace {

// The connector tool, the table tools, and connectors resized alone and
// among other objects.
class ConnectorToolsTest : public EditingToolsTest {
protected:
    // Connector shapes take their colours from the scheme (256 and up).
    ConnectorToolsTest() {
        // Done in the constructor because SetUp creates the window's port from these members. The
        // pointer leads into this object, so the table lives as long as the fixture.
        std::copy(std::begin(kColours), std::end(kColours), m_schemeColours.begin());
        m_colours = m_schemeColours.data();
        m_colourCount = int16_t(m_schemeColours.size());
    }
    void SetUp() override {
        EditingToolsTest::SetUp();
        ASSERT_EQ(GRConnRegisterLinks(), 1);
        ASSERT_EQ(GRConnRegister(), 1);
        ASSERT_EQ(GRTableRegister(), 1);
        GRConnSetDefaultKind(0);
        // The base class already ran this, but before the connector and table classes were
        // registered. It runs again now that their tools exist.
        TrkInitViewTools(&m_view);
        // The feedback line a view is made with: XOR ghosts and rubber
        // lines are drawn with it, not with whatever pen the DC holds.
        m_view.feedbackLine = &m_feedbackLine;
    }
    void TearDown() override {
        // The line belongs to this derived fixture, so the view gives it up before the base class
        // takes over.
        m_view.feedbackLine = nullptr;
        EditingToolsTest::TearDown();
    }
    testkit::Image screen() {
        return testkit::Image{kSize, kSize, onScreen()};
    }
    static GRPoint end(GRObject* connector, int e) {
        return GRConnOf(connector)->ends[e];
    }

    GRLineAttr m_feedbackLine{0xFFFE, 255, 0xE1, 0};
    std::array<uint32_t, 320> m_schemeColours{}; // black beyond the first eight
};

#define EXPECT_POINT(p, px, py)                                                                    \
    do {                                                                                           \
        EXPECT_EQ((p).x, px);                                                                      \
        EXPECT_EQ((p).y, py);                                                                      \
    } while (0)

TEST_F(ConnectorToolsTest, ConnectorToolDrawsARubberLineAndConnectsWhatItEndsOn) {
    gditest::AliasedEdges aliased;
    GRObject* a = rect({20, 180, 80, 120});
    GRObject* b = rect({120, 80, 180, 20});
    ASSERT_EQ(TrkSelectTool(&m_ctx, GR_CONN_TOOL), GR_CONN_TOOL);
    drag(at(70, 150), at(130, 50));
    EXPECT_EQ(heardCount(TRK_NOTIFY_TRACK_BEGAN), 1);
    EXPECT_TRUE(testkit::matchesReference(screen(), __FILE__, "connector_tool_line.png"));
    // A repaint's redraw events take the line away and put it back.
    TrkDispatch(&m_ctx, 0, TRK_IN_REDRAW, 0);
    expectScreenIsPage("the line taken away");
    TrkDispatch(&m_ctx, 0, TRK_IN_REDRAW, 0);
    EXPECT_FALSE(screenIsPage());
    release();

    ASSERT_NE(g_created, nullptr);
    EXPECT_EQ(g_created->classId, GR_CLASS_CONNECTOR);
    EXPECT_EQ(heardCount(TRK_NOTIFY_CREATED), 1);
    EXPECT_EQ(m_view.currentTool, TRK_TOOL_POINTER);
    int32_t id = GRConnId(g_created);
    // The links are kept on the shapes, looked up by the connector's id, and tell which of its
    // ends is attached.
    EXPECT_EQ(GRConnHasLinkEnd(a, id, GR_CONN_FIRST_END), 1);
    EXPECT_EQ(GRConnHasLinkEnd(b, id, GR_CONN_SECOND_END), 1);
    // Each end sits at the handle of the region it was dropped in.
    EXPECT_POINT(end(g_created, 0), 80, 150);
    // The pointer was let go inside the shapes, at (70, 150) and (130, 50), but the ends go to the
    // nearest side handles: the middle of a's right side and the middle of b's left side. Moving b
    // up by 60 takes the second end along to (120, 110).
    EXPECT_POINT(end(g_created, 1), 120, 50);
    expectScreenIsPage("after the connector");
    EXPECT_TRUE(testkit::matchesReference(screen(), __FILE__, "connector_tool_made.png"));

    GRMoveBy(&m_ctx, b, GRPoint{0, 60});
    ViewInvalidate(&m_ctx, nullptr);
    headless::PumpMessages();
    EXPECT_POINT(end(g_created, 1), 120, 110);
    expectScreenIsPage("after moving a connected shape");
}

TEST_F(ConnectorToolsTest, ConnectorToolMakesTheDefaultOnAClickAndFinishesOnAToolChange) {
    gditest::AliasedEdges aliased;
    struct Case {
        const char* what;
        POINT from, to;
        bool shift;
        WORD switchTo; // chosen while dragging, 0 for a release
        // A click, or a drag of 4 by 3, gives a default box of 1100 x 1100 with its top-left at
        // the press. Its ends are at (40, 150 - 1100) and (40 + 1100, 150). With Shift the drag of
        // 10 by 90 is widened to 90 by 90, so the second end is at (120, 60).
        GRPoint first, second;
    } cases[] = {
        {"a line", at(30, 100), at(150, 60), false, 0, {30, 100}, {150, 60}},
        {"a click", at(40, 150), at(40, 150), false, 0, {40, -950}, {1140, 150}},
        {"within the minimum size", at(40, 150), at(44, 147), false, 0, {40, -950}, {1140, 150}},
        {"Shift keeps to a diagonal", at(30, 150), at(40, 60), true, 0, {30, 150}, {120, 60}},
        {"another tool chosen", at(30, 100), at(150, 60), false, 5, {30, 100}, {150, 60}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_created = nullptr;
        ASSERT_EQ(TrkSelectTool(&m_ctx, GR_CONN_TOOL), GR_CONN_TOOL);
        if (c.shift)
            headless::KeyDown(VK_SHIFT);
        drag(c.from, c.to);
        // Choosing another tool in mid-drag finishes the connector where the pointer is. The
        // release that follows belongs to no press of the new tool and must make nothing more.
        if (c.switchTo) {
            EXPECT_EQ(TrkSelectTool(&m_ctx, c.switchTo), c.switchTo);
            EXPECT_EQ(m_view.currentTool, c.switchTo);
        }
        release();
        if (c.shift) {
            headless::KeyUp(VK_SHIFT);
            headless::PumpMessages();
        }
        ASSERT_NE(g_created, nullptr);
        EXPECT_POINT(end(g_created, 0), c.first.x, c.first.y);
        EXPECT_POINT(end(g_created, 1), c.second.x, c.second.y);
        EXPECT_EQ(GRConnLinksOf(g_created), nullptr);
        expectScreenIsPage("after the tool");
        TrkSelectTool(&m_ctx, TRK_TOOL_POINTER);
    }
}

// The connector's ghost among the drag ghosts.
GRObject* connectorGhost(ViewContext* view) {
    // Walks the drag group's list and returns the first connector in it, or null if there is none.
    // The ghost is a separate object from the connector on the page, so its ends can be read while
    // the original is still unchanged.
    for (auto* g = static_cast<GRObject*>(view->dragGroup.instance); g; g = g->next)
        if (g->classId == GR_CLASS_CONNECTOR)
            return g;
    return nullptr;
}

TEST_F(ConnectorToolsTest, ADraggedEndFollowsThePointerAndAttachesWhereItIsDropped) {
    gditest::AliasedEdges aliased;
    rect({20, 180, 80, 120});
    GRObject* b = rect({120, 80, 180, 20});
    GRObject* c = GRConnCreate(&m_ctx, GRPoint{100, 160}, GRPoint{140, 120});
    ASSERT_NE(c, nullptr);
    int32_t id = GRConnId(c);
    ViewInvalidate(&m_ctx, nullptr);
    headless::Click(at(120, 140));
    headless::PumpMessages();
    ASSERT_TRUE(c->state & GR_STATE_SELECTED);

    drag(at(140, 120), at(150, 70)); // the second end into the top third of b
    EXPECT_TRUE(testkit::matchesReference(screen(), __FILE__, "connector_end_ghost.png"));
    EXPECT_EQ(m_view.currentTool, TRK_TOOL_RESIZE);
    // During the drag the ghost's end stays at the pointer, (150, 70), while the shape it would
    // attach to is already noted as pending. The end goes to the handle at (150, 80) on release.
    GRObject* ghost = connectorGhost(&m_view);
    ASSERT_NE(ghost, nullptr);
    EXPECT_POINT(end(ghost, 0), 100, 160);
    EXPECT_POINT(end(ghost, 1), 150, 70);
    EXPECT_EQ(GRConnOf(c)->pending[1].object, b);
    release();
    EXPECT_POINT(end(c, 0), 100, 160);
    EXPECT_POINT(end(c, 1), 150, 80); // b's top middle
    EXPECT_EQ(GRConnHasLinkEnd(b, id, GR_CONN_SECOND_END), 1);
    int32_t handle = 0;
    GRConnLinkHandle(b, id, &handle);
    EXPECT_EQ(handle, 2);
    expectScreenIsPage("after attaching the end");

    // Dropped far from everything, the end comes free where it lands.
    drag(at(150, 80), at(60, 40));
    EXPECT_EQ(GRConnOf(c)->pending[1].object, nullptr);
    release();
    EXPECT_POINT(end(c, 1), 60, 40);
    EXPECT_EQ(GRConnHasLink(b, id), 0);
    expectScreenIsPage("after freeing the end");

    // A move of the connector alone takes it off the shapes it touched.
    GRConnAttach(c, b, GRPoint{150, 80}, GR_CONN_SECOND_END);
    // Starts at the middle of the line from (100, 160) to (150, 80), away from the end handles, so
    // the host answers with a move. Both ends shift by (30, 30), and the link to b is dropped
    // because the connector no longer lies near it.
    drag(at(125, 120), at(155, 150)); // into the empty top right
    EXPECT_EQ(m_view.currentTool, TRK_TOOL_MOVE);
    release();
    EXPECT_EQ(GRConnHasLink(b, id), 0);
    EXPECT_POINT(end(c, 0), 130, 190);
    EXPECT_POINT(end(c, 1), 180, 110);
    expectScreenIsPage("after a move");
    // Dropped near b, the second end takes b's nearest handle.
    drag(at(155, 150), at(145, 125));
    release();
    // The move by (-10, -25) would put the second end at (170, 85). The nearest handle of b is its
    // top-right corner, (180, 80), so that end is pulled there while the first stays at (120,
    // 165).
    EXPECT_POINT(end(c, 1), 180, 80);
    GRConnLinkHandle(b, id, &handle);
    EXPECT_EQ(handle, 3);
    expectScreenIsPage("after a move near b");

    // With an arrowhead the bounds, and so the handle a drag starts from,
    // reach past the end; the end still lands under the pointer.
    GRConnSetKind(c, 10);
    ViewInvalidate(&m_ctx, nullptr);
    GRRect b10 = bounds(c);
    ASSERT_GT(b10.right, 180);
    drag(at(180, 80), at(170, 100));
    EXPECT_EQ(m_view.currentTool, TRK_TOOL_RESIZE);
    release();
    EXPECT_POINT(end(c, 0), 120, 165);
    EXPECT_POINT(end(c, 1), 170, 100);
    EXPECT_EQ(GRConnHasLink(b, id), 0);
}

TEST_F(ConnectorToolsTest, AmongSeveralSelectedAConnectorScalesWithTheOthers) {
    gditest::AliasedEdges aliased;
    m_view.ghostEachObject = true;
    GRObject* a = rect({20, 180, 60, 140});
    GRObject* b = rect({140, 60, 180, 20});
    GRObject* c = GRConnCreate(&m_ctx, GRPoint{80, 120}, GRPoint{120, 80});
    ASSERT_NE(c, nullptr);
    ViewInvalidate(&m_ctx, nullptr);
    drag(at(10, 190), at(190, 10));
    release();
    ASSERT_EQ(GRSelCount(&m_ctx), 3);

    // b's bottom-right corner is the selection's: half the size about (20, 180).
    drag(at(180, 20), at(100, 100));
    EXPECT_EQ(m_view.currentTool, TRK_TOOL_RESIZE);
    GRObject* ghost = connectorGhost(&m_view);
    ASSERT_NE(ghost, nullptr);
    EXPECT_POINT(end(ghost, 0), 50, 150);
    EXPECT_POINT(end(ghost, 1), 70, 130);
    EXPECT_TRUE(testkit::matchesReference(screen(), __FILE__, "connector_fit_ghosts.png"));
    release();
    EXPECT_POINT(end(c, 0), 50, 150);
    EXPECT_POINT(end(c, 1), 70, 130);
    EXPECT_RECT(bounds(a), 20, 180, 40, 160);
    EXPECT_RECT(bounds(b), 80, 120, 100, 100);
    expectScreenIsPage("after the resize");
}

TEST_F(ConnectorToolsTest, TableToolsTakeNoInput) {
    gditest::AliasedEdges aliased;
    GRObject* a = rect({20, 180, 80, 120});
    for (WORD tool = GR_TABLE_TOOL_FIRST; tool <= GR_TABLE_TOOL_LAST; ++tool) {
        SCOPED_TRACE(tool);
        ASSERT_EQ(TrkSelectTool(&m_ctx, tool), tool);
        // Cleared after the tool has been chosen, so that what is left in the list comes from the
        // input alone.
        g_heard.clear();
        headless::Click(at(50, 150));
        drag(at(50, 150), at(120, 60));
        release();
        // Escape is among the keys on purpose: unlike the drawing tools, a table tool must not go
        // back to the pointer on it.
        for (WORD key : {VK_SPACE, VK_RETURN, VK_LEFT, VK_ESCAPE})
            headless::PressKey(key);
        headless::PumpMessages();
        EXPECT_EQ(m_view.currentTool, tool);
        for (const Heard& h : g_heard) // the window's own mouse notices aside
            if (h.code != VIEW_NOTIFY_MOUSE_MOVED && h.code != VIEW_NOTIFY_BUTTON_DOWN)
                ADD_FAILURE() << "the host heard " << h.code;
        EXPECT_FALSE(a->state & GR_STATE_SELECTED);
        EXPECT_EQ(listLength(), 1);
        EXPECT_RECT(bounds(a), 20, 180, 80, 120);
        expectScreenIsPage("after input to a table tool");
    }
    // The counter-check: the same click that did nothing in the loop selects the shape with the
    // pointer tool, so the input did reach the window.
    ASSERT_EQ(TrkSelectTool(&m_ctx, TRK_TOOL_POINTER), TRK_TOOL_POINTER);
    headless::Click(at(50, 150));
    headless::PumpMessages();
    EXPECT_TRUE(a->state & GR_STATE_SELECTED);
}

} // namespace
