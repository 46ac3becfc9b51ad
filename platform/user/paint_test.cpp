// Painting: erase with the class brush, the update region as rcPaint and
// clip, validation, synchronous updates, the frame, own DCs, scrolling and
// the composed screen.
#include "platform/user/window_test_support.h"

using namespace platform::user;
using namespace platform::user::testing;

namespace {

constexpr uint32_t kWhite = 0xFFFFFF, kTeal = 0x008080, kNavy = 0x000080, kRed = 0xFF0000;

uint32_t Rgb(COLORREF c) {
    return (uint32_t(GetRValue(c)) << 16) | (GetGValue(c) << 8) | GetBValue(c);
}

// A window that fills what it is asked to paint with red and records rcPaint.
RECT g_lastPaint;
int g_paints = 0;
LRESULT RedPainter(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        g_lastPaint = ps.rcPaint;
        ++g_paints;
        RECT all{0, 0, 1000, 1000}; // the update region limits this
        HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
        FillRect(dc, &all, red);
        DeleteObject(red);
        EndPaint(hwnd, &ps);
        return 0;
    }
    return RecordingProc(hwnd, msg, wParam, lParam);
}

class PaintTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        WNDCLASSA wc{};
        wc.lpfnWndProc = RedPainter;
        wc.hbrBackground = reinterpret_cast<HBRUSH>(UINT_PTR(COLOR_WINDOW + 1));
        wc.lpszClassName = "RedPainter";
        RegisterClassA(&wc);
        wc.style = CS_OWNDC;
        wc.lpszClassName = "OwnDC";
        RegisterClassA(&wc);
        g_paints = 0;
    }
};

TEST_F(PaintTest, EraseUsesTheClassBrushOfASystemColour) {
    HWND w = Make(WS_POPUP | WS_VISIBLE, 0, 0, 50, 50);
    headless::PumpMessages();
    EXPECT_EQ(headless::ClientPixel(w, 10, 10), kWhite) << "COLOR_WINDOW + 1 is white";
    SetClassLongA(w, GCL_HBRBACKGROUND, LONG_PTR(COLOR_BACKGROUND + 1));
    InvalidateRect(w, nullptr, TRUE);
    headless::PumpMessages();
    EXPECT_EQ(headless::ClientPixel(w, 10, 10), Rgb(GetSysColor(COLOR_BACKGROUND)));
    EXPECT_EQ(Rgb(GetSysColor(COLOR_BACKGROUND)), kTeal);
}

TEST_F(PaintTest, UpdateRegionIsRcPaintAndClipsDrawing) {
    HWND w = Make(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, 0, "RedPainter");
    headless::PumpMessages();
    RECT white{0, 0, 100, 100};
    HDC dc = GetDC(w);
    FillRect(dc, &white, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    ReleaseDC(w, dc);
    RECT a{10, 10, 20, 20}, b{50, 50, 60, 70};
    InvalidateRect(w, &a, FALSE);
    InvalidateRect(w, &b, FALSE);
    RECT pending;
    EXPECT_TRUE(GetUpdateRect(w, &pending, FALSE));
    EXPECT_EQ(pending.left, 10);
    EXPECT_EQ(pending.bottom, 70);
    g_paints = 0;
    headless::PumpMessages();
    EXPECT_EQ(g_paints, 1) << "one WM_PAINT for both areas";
    EXPECT_EQ(g_lastPaint.left, 10);
    EXPECT_EQ(g_lastPaint.top, 10);
    EXPECT_EQ(g_lastPaint.right, 60);
    EXPECT_EQ(g_lastPaint.bottom, 70);
    EXPECT_EQ(headless::ClientPixel(w, 15, 15), kRed);
    EXPECT_EQ(headless::ClientPixel(w, 55, 65), kRed);
    EXPECT_EQ(headless::ClientPixel(w, 30, 30), kWhite) << "between the two areas: not painted";
    EXPECT_FALSE(GetUpdateRect(w, nullptr, FALSE));
}

TEST_F(PaintTest, ValidateAndUpdateWindow) {
    HWND w = Make(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, 0, "RedPainter");
    headless::PumpMessages();
    InvalidateRect(w, nullptr, TRUE);
    ValidateRect(w, nullptr);
    g_paints = 0;
    headless::PumpMessages();
    EXPECT_EQ(g_paints, 0);
    InvalidateRect(w, nullptr, TRUE);
    Log().clear();
    UpdateWindow(w);
    EXPECT_EQ(g_paints, 1) << "sent at once";
    EXPECT_EQ(Messages(w), std::vector<UINT>{WM_ERASEBKGND}) << "erase from BeginPaint";
    MSG m;
    EXPECT_FALSE(PeekMessageA(&m, nullptr, WM_PAINT, WM_PAINT, PM_NOREMOVE));
    UpdateWindow(w);
    EXPECT_EQ(g_paints, 1) << "nothing left to paint";
}

TEST_F(PaintTest, ProcedureWithoutBeginPaintDoesNotLoop) {
    HWND w = Make(WS_POPUP | WS_VISIBLE, 0, 0, 40, 40);
    SetWindowLongA(
        w, GWL_WNDPROC,
        reinterpret_cast<LONG_PTR>(+[](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; }));
    InvalidateRect(w, nullptr, FALSE);
    EXPECT_LT(headless::PumpMessages(), 5);
}

TEST_F(PaintTest, ParentPaintStaysOutOfClipChildrenChildren) {
    HWND parent =
        Make(WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 100, 100, nullptr, 0, "RedPainter");
    HWND child = Make(WS_CHILD | WS_VISIBLE, 10, 10, 30, 30, parent);
    headless::PumpMessages();
    EXPECT_EQ(headless::ClientPixel(parent, 5, 5), kRed);
    EXPECT_EQ(headless::ClientPixel(parent, 20, 20), kWhite) << "the child's white, not red";
    EXPECT_EQ(headless::ClientPixel(child, 0, 0), kWhite);
    // Without WS_CLIPCHILDREN an invalidated parent also repaints the child.
    SetWindowLongA(parent, GWL_STYLE, WS_POPUP | WS_VISIBLE);
    Log().clear();
    InvalidateRect(parent, nullptr, TRUE);
    headless::PumpMessages();
    std::vector<UINT> childMsgs = Messages(child);
    EXPECT_NE(std::find(childMsgs.begin(), childMsgs.end(), UINT(WM_PAINT)), childMsgs.end());
    EXPECT_EQ(headless::ClientPixel(child, 0, 0), kWhite) << "the child paints after its parent";
}

TEST_F(PaintTest, FrameOfAnActiveCaptionWindow) {
    HWND w = Make(WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 20, 20, 200, 100);
    headless::PumpMessages();
    auto shot = headless::CaptureWindow(w, false);
    ASSERT_TRUE(shot);
    auto px = [&](int x, int y) { return shot->pixels()[y * shot->stridePixels() + x] & 0xFFFFFF; };
    EXPECT_EQ(px(0, 0), Rgb(GetSysColor(COLOR_3DLIGHT))) << "outer raised edge";
    EXPECT_EQ(px(1, 1), kWhite) << "inner highlight";
    EXPECT_EQ(px(199, 99), 0u) << "dark shadow";
    EXPECT_EQ(px(100, 8), kNavy) << "active caption";
    HWND other = Make(WS_POPUP | WS_VISIBLE, 300, 300, 10, 10);
    headless::PumpMessages();
    shot = headless::CaptureWindow(w, false);
    EXPECT_EQ(px(100, 8), Rgb(GetSysColor(COLOR_INACTIVECAPTION))) << "repainted inactive";
    EXPECT_TRUE(other);
}

TEST_F(PaintTest, OwnDCIsKeptAndFollowsTheWindow) {
    HWND w = Make(WS_POPUP | WS_VISIBLE, 0, 0, 60, 60, nullptr, 0, "OwnDC");
    headless::PumpMessages();
    HDC a = GetDC(w);
    ReleaseDC(w, a);
    HDC b = GetDC(w);
    EXPECT_EQ(a, b);
    EXPECT_EQ(WindowFromDC(b), w);
    SetWindowPos(w, nullptr, 100, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    RECT r{0, 0, 5, 5};
    FillRect(GetDC(w), &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    EXPECT_EQ(headless::ClientPixel(w, 2, 2), 0u);
    auto screen = headless::CaptureScreen();
    EXPECT_EQ(screen->pixels()[102 * screen->stridePixels() + 102] & 0xFFFFFF, 0u)
        << "the screen shows the window at its new place";
    EXPECT_EQ(screen->pixels()[2 * screen->stridePixels() + 2] & 0xFFFFFF, kTeal)
        << "the desktop shows where it was";
}

TEST_F(PaintTest, ScrollWindowMovesPixelsAndInvalidatesTheUncoveredStrip) {
    HWND w = Make(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, 0, "RedPainter");
    headless::PumpMessages();
    HDC dc = GetDC(w);
    RECT all{0, 0, 100, 100}, mark{0, 0, 10, 10};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    FillRect(dc, &mark, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    ReleaseDC(w, dc);
    RECT update;
    ScrollWindowEx(w, 20, 30, nullptr, nullptr, nullptr, &update, SW_INVALIDATE);
    EXPECT_EQ(headless::ClientPixel(w, 25, 35), 0u) << "the mark moved with the content";
    EXPECT_EQ(headless::ClientPixel(w, 35, 45), kWhite);
    EXPECT_EQ(update.left, 0);
    EXPECT_EQ(update.top, 0);
    EXPECT_EQ(update.right, 100);
    EXPECT_EQ(update.bottom, 100) << "the L-shaped strip's box";
    g_paints = 0;
    headless::PumpMessages();
    EXPECT_EQ(g_paints, 1);
    EXPECT_EQ(headless::ClientPixel(w, 5, 5), kRed) << "the uncovered strip was repainted";
    EXPECT_EQ(headless::ClientPixel(w, 50, 50), kWhite) << "the moved part was not";
}

TEST_F(PaintTest, RedrawOffKeepsTheWindowOnScreenWithoutPaints) {
    HWND w = Make(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, 0, "RedPainter");
    headless::PumpMessages();
    SendMessageA(w, WM_SETREDRAW, FALSE, 0);
    InvalidateRect(w, nullptr, TRUE);
    g_paints = 0;
    headless::PumpMessages();
    EXPECT_EQ(g_paints, 0);
    EXPECT_TRUE(IsWindowVisible(w));
    auto screen = headless::CaptureScreen();
    EXPECT_EQ(screen->pixels()[50 * screen->stridePixels() + 50] & 0xFFFFFF, kRed);
}

} // namespace
