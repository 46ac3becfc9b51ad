// The view's window: painting on WM_PAINT, the object under the mouse, tool
// input, the pending update area reaching the window, attach and detach.
#include "objects/core/default_class_proc.h"
#include "objects/core/object_test_fixture.h"
#include "objects/core/view_context.h"
#include "objects/core/view_device.h"
#include "objects/core/view_drawing.h"
#include "objects/core/view_props.h"
#include "objects/core/view_window.h"

#include "platform/user/headless_display.h"
#include "platform/win32/user.h"

#include <algorithm>
#include <vector>

namespace {

namespace headless = platform::user::headless;

// Drives a real window on a headless screen through ViewWndProc and checks what reaches the
// objects, the host, the tools and the window's own procedure. Spot objects, plain blue
// rectangles, give painting and hit testing something to find. Three global logs record the
// messages, notices and tool inputs, and SetUp empties them before each test. The fixture attaches
// no window itself: each test attaches a context when it is ready, and TearDown detaches whatever
// is left before the window is destroyed.
constexpr WORD kSpot = 8;
constexpr int kSize = 100;

struct SpotData {
    GRRect rect;
};

GRParam spotProc(UINT m, GRContext* c, GRObject* o, GRParam p1, GRParam p2) {
    if (o == nullptr)
        return 0;
    auto* d = static_cast<SpotData*>(o->instance);
    switch (m) {
    // The caller passes the address of its rectangle in p1, so the bounds are written through it.
    case GRM_GETBOUNDS:
        *reinterpret_cast<GRRect*>(p1) = d->rect;
        return 1;
    case GRM_PAINT: {
        HDC dc = ViewGetDC(c->view);
        // The rectangle is in logical units, where top is greater than bottom; the mapping mode of
        // the DC turns it into pixels.
        RECT r{d->rect.left, d->rect.top, d->rect.right, d->rect.bottom};
        HBRUSH b = CreateSolidBrush(RGB(0, 0, 255));
        FillRect(dc, &r, b);
        DeleteObject(b);
        return 1;
    }
    case GRM_HITTEST:
        return -1; // inside, wherever the pick lands on the bounds
    default:
        return GRDefaultProc(m, c, o, p1, p2);
    }
}

std::vector<UINT> g_reachedHost; // messages that reached the window's own procedure

// Only these three messages are logged, so the expected lists do not depend on the other traffic a
// window receives.
LRESULT hostWindowProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_KEYDOWN || m == WM_MOUSEMOVE || m == WM_PAINT)
        g_reachedHost.push_back(m);
    return DefWindowProcA(w, m, wp, lp);
}

// The info is held by value because mouseMove builds it on its stack and it is gone once the
// notice returns.
struct Heard {
    UINT code;
    ViewMouseInfo info;
    GRObject* object;
};
std::vector<Heard> g_heard;

GRParam hostNotify(void*, GRContext*, UINT code, GRParam arg, GRObject* object) {
    Heard h{code, {}, object};
    // Other codes pass different things in the same argument, such as the flags of a repaint
    // notice, so only a mouse move is read as ViewMouseInfo. For the rest info stays zero.
    if (code == VIEW_NOTIFY_MOUSE_MOVED && arg)
        h.info = *reinterpret_cast<const ViewMouseInfo*>(arg);
    g_heard.push_back(h);
    return 0;
}

std::vector<UINT> g_toolInput;

class ViewWindowTest : public ObjectCoreTest {
protected:
    void SetUp() override {
        ObjectCoreTest::SetUp();
        headless::UseHeadlessScreen(320, 240);
        g_reachedHost.clear();
        g_heard.clear();
        g_toolInput.clear();
        ASSERT_EQ(GRRegisterClass(kSpot, spotProc, 0, sizeof(SpotData)), 1);
        WNDCLASSA wc{};
        wc.lpfnWndProc = hostWindowProc;
        wc.lpszClassName = "ViewHostWindow";
        RegisterClassA(&wc);
        m_window = CreateWindowExA(0, "ViewHostWindow", "view", WS_POPUP | WS_VISIBLE, 0, 0, kSize,
                                   kSize, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(m_window, nullptr);
        // Delivers the messages left from creating the window while it is still unattached, so
        // they go to hostWindowProc and not to the view.
        headless::PumpMessages();
        ViewInitProps(&m_view);
        m_view.handleSize = GRPoint{9, 9};
        m_view.hostProc = hostNotify;
        m_dc = GetDC(m_window);
        // Puts the logical origin at the bottom left with y upward, one unit per pixel: device y =
        // 100 - logical y, so logical 80 is device 20.
        SetMapMode(m_dc, MM_ANISOTROPIC);
        SetWindowExtEx(m_dc, 1, 1, nullptr);
        SetViewportExtEx(m_dc, 1, -1, nullptr);
        SetViewportOrgEx(m_dc, 0, kSize, nullptr);
        ViewSetDC(&m_view, m_dc);
        ViewSetToolDispatch([](GRContext*, UINT m, WPARAM wp, LPARAM) {
            // Internal inputs arrive as message 0 and are logged as 0x10000 plus the input, above
            // the range of window messages: VIEW_INPUT_CANCEL becomes 0x10007.
            g_toolInput.push_back(m ? m : UINT(0x10000 + wp));
        });
    }
    void TearDown() override {
        ViewSetToolDispatch(nullptr);
        // A test may have detached already, which leaves m_view.window null. Otherwise the
        // window's own procedure must be back before DestroyWindow sends its last messages.
        if (m_view.window)
            ViewDetachWindow(&m_ctx, m_window);
        // The view lets go of the DC before it is released, so it never holds a dead handle.
        ViewSetDC(&m_view, nullptr);
        ReleaseDC(m_window, m_dc);
        DestroyWindow(m_window);
        headless::PumpMessages();
        UnregisterClassA("ViewHostWindow", nullptr);
        ObjectCoreTest::TearDown();
    }
    // Takes the rectangle in logical units as left, top, right, bottom. An object created later
    // lies in front of the earlier ones.
    GRObject* spot(GRRect r) {
        GRObject* o = GRNewObject(&m_ctx, kSpot);
        static_cast<SpotData*>(o->instance)->rect = r;
        return o;
    }
    HWND m_window = nullptr;
    HDC m_dc = nullptr;
};

TEST_F(ViewWindowTest, PaintMessagePaintsTheObjects) {
    spot({10, 90, 40, 60});
    ViewAttachWindow(&m_ctx, m_window);
    EXPECT_EQ(ViewWindowContext(m_window), &m_ctx);
    EXPECT_EQ(m_view.clientSize.x, kSize);
    InvalidateRect(m_window, nullptr, FALSE);
    headless::PumpMessages();
    // The spot covers device 10 to 40 both ways, so (20,20) lies inside it, while (70,70) is
    // logical (70,30) and outside. ClientPixel puts red in the high byte, so blue reads 0x0000FF,
    // not 0xFF0000 as in a COLORREF.
    EXPECT_EQ(headless::ClientPixel(m_window, 20, 20), 0x0000FFu);
    EXPECT_EQ(headless::ClientPixel(m_window, 70, 70), 0xFFFFFFu); // erased to white
    ASSERT_FALSE(g_heard.empty());
    EXPECT_EQ(g_heard[0].code, VIEW_NOTIFY_REPAINT);
    EXPECT_FALSE(m_view.painting);
    EXPECT_EQ(m_view.handleLogSize.x, 9); // recomputed after the paint
}

TEST_F(ViewWindowTest, MouseMoveFindsTheObjectAndFeedsTheTools) {
    GRObject* back = spot({0, 100, 100, 0});
    GRObject* front = spot({10, 90, 40, 60});
    ViewAttachWindow(&m_ctx, m_window);
    // A paint normally ends with this call, but none has run since the window was attached, so the
    // test makes it before any hit testing.
    ViewUpdateHandleMetrics(&m_view);
    SendMessageA(m_window, WM_MOUSEMOVE, 0, MAKELPARAM(20, 20)); // logical (20, 80)
    EXPECT_EQ(m_view.mouseLog.x, 20);
    EXPECT_EQ(m_view.mouseLog.y, 80);
    ASSERT_EQ(g_heard.size(), 1u);
    EXPECT_EQ(g_heard[0].code, VIEW_NOTIFY_MOUSE_MOVED);
    // Nothing is selected, so the first search finds no object and the second takes the frontmost
    // of the two spots that cover the point.
    EXPECT_EQ(g_heard[0].object, front);
    EXPECT_EQ(g_heard[0].info.hitKind, 1);
    SendMessageA(m_window, WM_MOUSEMOVE, 0, MAKELPARAM(80, 80)); // only the back one
    EXPECT_EQ(g_heard.back().object, back);
    // Without this capability the front spot is passed over, and the same point now finds the one
    // behind it.
    front->capability &= BYTE(~GR_CAP_SELECTABLE);
    SendMessageA(m_window, WM_MOUSEMOVE, 0, MAKELPARAM(20, 20));
    EXPECT_EQ(g_heard.back().object, back);

    SendMessageA(m_window, WM_KEYDOWN, 'A', 0);
    EXPECT_EQ(g_toolInput,
              (std::vector<UINT>{WM_MOUSEMOVE, WM_MOUSEMOVE, WM_MOUSEMOVE, WM_KEYDOWN}));
    // The window's own procedure still sees every message.
    EXPECT_EQ(std::count_if(g_reachedHost.begin(), g_reachedHost.end(),
                            [](UINT m) { return m != WM_PAINT; }),
              4);
}

TEST_F(ViewWindowTest, PendingUpdateReachesTheWindow) {
    ViewAttachWindow(&m_ctx, m_window);
    headless::PumpMessages();
    // Empties the update region, so that GetUpdateRect below reports only what ViewFlushUpdate
    // adds.
    ValidateRect(m_window, nullptr);
    GRRect r{10, 90, 20, 80}; // device 10..20 x 10..20
    ViewAddUpdateRect(&m_ctx, &r);
    ViewFlushUpdate(&m_ctx);
    RECT pending{};
    ASSERT_TRUE(GetUpdateRect(m_window, &pending, FALSE));
    EXPECT_EQ(pending.left, 10);
    EXPECT_EQ(pending.top, 10);
    EXPECT_EQ(pending.right, 21); // grown one pixel right and down
    EXPECT_EQ(pending.bottom, 21);
    EXPECT_EQ(m_ctx.updateCount, 0);
}

TEST_F(ViewWindowTest, AttachAnotherContextDetachesTheFirst) {
    GRObject* o = spot({0, 10, 10, 0});
    ViewAttachWindow(&m_ctx, m_window);
    EXPECT_EQ(GRIsInActiveView(o), 1);
    // Both contexts share m_view, so the second attachment finds the first still recorded there
    // and detaches it.
    GRContext other{};
    other.view = &m_view;
    ViewAttachWindow(&other, m_window);
    EXPECT_EQ(ViewWindowContext(m_window), &other);
    EXPECT_EQ(GRIsInActiveView(o), 0);
    EXPECT_EQ(m_ctx.prevWndProc, nullptr);
    ViewDetachWindow(&other, m_window);
    EXPECT_EQ(ViewWindowContext(m_window), nullptr);
    // Getting hostWindowProc back shows that the second attachment saved the real procedure and
    // not ViewWndProc.
    EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrA(m_window, GWLP_WNDPROC)), hostWindowProc);
    SendMessageA(m_window, WM_KEYDOWN, 'A', 0);
    EXPECT_TRUE(g_toolInput.empty());
}

TEST_F(ViewWindowTest, DestroyingTheAttachedContextGivesTheWindowBack) {
    GRContext* page = GRCreateContext(&m_view, m_heap, nullptr);
    ASSERT_NE(page, nullptr);
    ViewAttachWindow(page, m_window);
    ASSERT_EQ(ViewWindowContext(m_window), page);
    // The window must lose both the property and ViewWndProc here, or its next message would reach
    // a destroyed context.
    GRDestroyContext(page);
    EXPECT_EQ(ViewWindowContext(m_window), nullptr);
    EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrA(m_window, GWLP_WNDPROC)), hostWindowProc);
    EXPECT_EQ(m_view.window, nullptr);
    EXPECT_EQ(m_view.attachedContext, nullptr);
    // Later messages go straight to the window's own procedure.
    g_reachedHost.clear();
    SendMessageA(m_window, WM_KEYDOWN, 'A', 0);
    EXPECT_TRUE(g_toolInput.empty());
    EXPECT_EQ(g_reachedHost, std::vector<UINT>{WM_KEYDOWN});
}

} // namespace
