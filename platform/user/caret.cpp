// The thread's one caret: a block inverted on its window and blinked by a
// timer of the window manager.
//
// A caret starts hidden; ShowCaret and HideCaret nest like a counter. It is
// drawn by inverting its rectangle, so drawing it twice takes it away; the
// drawn state is tracked so a hide never inverts a caret that is not there.
#include "platform/user/caret.h"

#include "platform/user/message_queue.h"
#include "platform/user/window.h"

namespace platform::user {

namespace {

constexpr int kBlinkTimer = 1;

struct Caret {
    HWND hwnd = nullptr;
    int width = 0;
    int height = 0;
    POINT pos{0, 0};
    int hideCount = 1;
    bool drawn = false;
    bool pausedForPaint = false;
};
Caret g_caret;
UINT g_blinkTime = 530;

void Invert() {
    HDC dc = GetDC(g_caret.hwnd);
    if (!dc)
        return;
    PatBlt(dc, g_caret.pos.x, g_caret.pos.y, g_caret.width, g_caret.height, DSTINVERT);
    ReleaseDC(g_caret.hwnd, dc);
    g_caret.drawn = !g_caret.drawn;
}

void Erase() {
    if (g_caret.drawn && IsWindow(g_caret.hwnd))
        Invert();
    g_caret.drawn = false;
}

void Blink() {
    if (!IsWindow(g_caret.hwnd)) {
        g_caret = Caret{};
        KillSystemTimer(kBlinkTimer);
        return;
    }
    if (g_caret.hideCount == 0 && !g_caret.pausedForPaint)
        Invert();
}

void Restart() {
    SetSystemTimer(kBlinkTimer, g_blinkTime, Blink);
}

} // namespace

void CaretHideForPaint(HWND hwnd) {
    if (g_caret.hwnd != hwnd || g_caret.pausedForPaint)
        return;
    Erase();
    g_caret.pausedForPaint = true;
}

void CaretShowAfterPaint(HWND hwnd) {
    if (g_caret.hwnd != hwnd || !g_caret.pausedForPaint)
        return;
    g_caret.pausedForPaint = false;
    if (g_caret.hideCount == 0) {
        Invert();
        Restart();
    }
}

} // namespace platform::user

using namespace platform::user;
namespace gdi = platform::gdi;

BOOL CreateCaret(HWND hwnd, HBITMAP bitmap, int width, int height) {
    if (!CheckedWindow(hwnd))
        return FALSE;
    DestroyCaret();
    BITMAP bm;
    // A real bitmap gives its size; (HBITMAP)0 and 1 are the solid and gray
    // carets of the given size.
    if (reinterpret_cast<UINT_PTR>(bitmap) > 1 && GetObjectA(bitmap, sizeof(bm), &bm)) {
        width = bm.bmWidth;
        height = bm.bmHeight;
    }
    g_caret.hwnd = hwnd;
    g_caret.width = width > 0 ? width : GetSystemMetrics(SM_CXBORDER);
    g_caret.height = height > 0 ? height : GetSystemMetrics(SM_CYBORDER);
    g_caret.hideCount = 1;
    return TRUE;
}

BOOL DestroyCaret() {
    if (!g_caret.hwnd)
        return FALSE;
    Erase();
    g_caret = Caret{};
    KillSystemTimer(kBlinkTimer);
    return TRUE;
}

BOOL ShowCaret(HWND hwnd) {
    if (!g_caret.hwnd || (hwnd && hwnd != g_caret.hwnd) || g_caret.hideCount == 0)
        return FALSE;
    if (--g_caret.hideCount == 0 && !g_caret.pausedForPaint) {
        Invert();
        Restart();
    }
    return TRUE;
}

BOOL HideCaret(HWND hwnd) {
    if (!g_caret.hwnd || (hwnd && hwnd != g_caret.hwnd))
        return FALSE;
    Erase();
    ++g_caret.hideCount;
    return TRUE;
}

BOOL SetCaretPos(int x, int y) {
    if (!g_caret.hwnd)
        return FALSE;
    if (g_caret.pos.x == x && g_caret.pos.y == y)
        return TRUE;
    bool wasDrawn = g_caret.drawn;
    Erase();
    g_caret.pos = POINT{x, y};
    if (wasDrawn || (g_caret.hideCount == 0 && !g_caret.pausedForPaint)) {
        Invert();
        Restart();
    }
    return TRUE;
}

BOOL GetCaretPos(LPPOINT point) {
    if (!point || !g_caret.hwnd)
        return FALSE;
    *point = g_caret.pos;
    return TRUE;
}

UINT GetCaretBlinkTime() {
    return g_blinkTime;
}

BOOL SetCaretBlinkTime(UINT ms) {
    g_blinkTime = ms ? ms : 530;
    if (g_caret.hwnd && g_caret.hideCount == 0)
        Restart();
    return TRUE;
}
