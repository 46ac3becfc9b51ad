// Keyboard focus, window activation and mouse capture.
//
// Activating a window B while A is active sends, in this order: A
// WM_NCACTIVATE(FALSE), A WM_ACTIVATE(WA_INACTIVE), WM_ACTIVATEAPP(TRUE) to
// every top-level window when the application had no active window, B
// WM_NCACTIVATE(TRUE), B WM_ACTIVATE; B's default procedure then takes the
// focus (A WM_KILLFOCUS, B WM_SETFOCUS). WM_ACTIVATEAPP is sent only when
// the application as a whole gains or loses the keyboard: when its first
// window activates, when the display's window gains or loses the focus, or
// when the last window that could be active goes away. A dialog or panel
// opened over the full-screen show window therefore never sends it.
#include "platform/user/input.h"
#include "platform/user/window.h"

namespace platform::user {

namespace {

HWND g_active = nullptr;
HWND g_focus = nullptr;
HWND g_capture = nullptr;
HWND g_lastActive = nullptr;
bool g_appActive = false;

void SendActivateApp(BOOL active) {
    for (HWND h : HandlesOf(TopLevelWindows()))
        if (Window* w = WindowFromHandle(h))
            SendTo(w, WM_ACTIVATEAPP, WPARAM(active), 0);
}

bool CanActivate(const Window* w) {
    return w && IsTopLevel(w) && w->visibleFlag() && !(w->style & WS_DISABLED) &&
           !(w->exStyle & WS_EX_NOACTIVATE) && !w->destroying;
}

void Deactivate(HWND old, HWND next) {
    Window* o = WindowFromHandle(old);
    if (!o)
        return;
    WPARAM minimized = (o->style & WS_MINIMIZE) ? 1 : 0;
    SendTo(o, WM_NCACTIVATE, FALSE, reinterpret_cast<LPARAM>(next));
    if ((o = WindowFromHandle(old)))
        SendTo(o, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, WORD(minimized)),
               reinterpret_cast<LPARAM>(next));
}

} // namespace

void ActivateWindow(Window* w, UINT how) {
    w = TopLevelOf(w);
    if (!w)
        return;
    HWND hwnd = w->handle;
    if (hwnd == g_active && g_appActive)
        return;
    HWND old = g_active;
    if (!w->isChild() && !w->destroying && w->visibleFlag() && !IsTopOfBand(w))
        SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    g_active = hwnd;
    if (old && old != hwnd)
        Deactivate(old, hwnd);
    if (g_active != hwnd)
        return;
    if (!g_appActive) {
        g_appActive = true;
        SendActivateApp(TRUE);
    }
    if (!(w = WindowFromHandle(hwnd)) || g_active != hwnd)
        return;
    WPARAM minimized = (w->style & WS_MINIMIZE) ? 1 : 0;
    SendTo(w, WM_NCACTIVATE, TRUE, reinterpret_cast<LPARAM>(old));
    if (!(w = WindowFromHandle(hwnd)) || g_active != hwnd)
        return;
    SendTo(w, WM_ACTIVATE, MAKEWPARAM(WORD(how), WORD(minimized)), reinterpret_cast<LPARAM>(old));
    // Keys must not keep going to a window of the previous active window.
    Window* focus = WindowFromHandle(g_focus);
    if (g_active == hwnd && focus && TopLevelOf(focus) != WindowFromHandle(hwnd))
        SetFocus(nullptr);
}

void WindowGoingAway(Window* w, bool destroying) {
    HWND hwnd = w->handle;
    if (Window* cap = WindowFromHandle(g_capture); cap && IsDescendant(w, cap))
        ReleaseCapture();
    if (!(w = WindowFromHandle(hwnd)))
        return;
    if (Window* focus = WindowFromHandle(g_focus); focus && IsDescendant(w, focus)) {
        if (w->isChild() && w->parent && !w->parent->destroying)
            SetFocus(w->parent->handle);
        else
            SetFocus(nullptr);
    }
    if (!(w = WindowFromHandle(hwnd)))
        return;
    if (g_lastActive == hwnd && destroying)
        g_lastActive = nullptr;
    if (g_active != hwnd)
        return;
    // Activation passes to the owner, else to the topmost window that can
    // take it.
    Window* next = nullptr;
    if (w->owner && CanActivate(w->owner))
        next = w->owner;
    for (Window* t : TopLevelWindows()) {
        if (next)
            break;
        if (t != w && t->owner != w && CanActivate(t))
            next = t;
    }
    if (next) {
        ActivateWindow(next, WA_ACTIVE);
        return;
    }
    g_active = nullptr;
    Deactivate(hwnd, nullptr);
    if (g_appActive) {
        g_appActive = false;
        SendActivateApp(FALSE);
    }
}

void ApplicationFocus(bool gained) {
    if (!gained) {
        if (!g_appActive)
            return;
        HWND old = g_active;
        g_lastActive = old;
        g_active = nullptr;
        Deactivate(old, nullptr);
        g_appActive = false;
        SendActivateApp(FALSE);
        if (g_focus)
            SetFocus(nullptr);
        if (g_capture)
            ReleaseCapture();
        InputReset();
        return;
    }
    if (g_appActive)
        return;
    Window* target = WindowFromHandle(g_lastActive);
    if (!CanActivate(target)) {
        target = nullptr;
        for (Window* t : TopLevelWindows())
            if (CanActivate(t)) {
                target = t;
                break;
            }
    }
    if (target)
        ActivateWindow(target, WA_ACTIVE);
}

} // namespace platform::user

using namespace platform::user;
namespace gdi = platform::gdi;

HWND SetFocus(HWND hwnd) {
    HWND old = g_focus;
    if (hwnd) {
        Window* w = CheckedWindow(hwnd);
        if (!w)
            return nullptr;
        for (Window* a = w; a && a != DesktopWindow(); a = a->parent)
            if (a->style & (WS_DISABLED | WS_MINIMIZE))
                return nullptr;
        Window* top = TopLevelOf(w);
        if (top && (top->handle != g_active || !g_appActive)) {
            ActivateWindow(top, WA_ACTIVE);
            if (!IsWindow(hwnd))
                return nullptr;
            old = g_focus;
        }
    }
    if (old == hwnd)
        return old;
    g_focus = hwnd;
    if (Window* o = WindowFromHandle(old))
        SendTo(o, WM_KILLFOCUS, WPARAM(hwnd), 0);
    if (hwnd && g_focus == hwnd)
        if (Window* w = WindowFromHandle(hwnd))
            SendTo(w, WM_SETFOCUS, WPARAM(WindowFromHandle(old) ? old : nullptr), 0);
    return WindowFromHandle(old) ? old : nullptr;
}

HWND GetFocus() {
    return WindowFromHandle(g_focus) ? g_focus : nullptr;
}

HWND SetActiveWindow(HWND hwnd) {
    HWND old = GetActiveWindow();
    Window* w = CheckedWindow(hwnd);
    if (!w)
        return nullptr;
    ActivateWindow(w, WA_ACTIVE);
    return old;
}

HWND GetActiveWindow() {
    return WindowFromHandle(g_active) ? g_active : nullptr;
}

BOOL SetForegroundWindow(HWND hwnd) {
    Window* w = CheckedWindow(hwnd);
    if (!w)
        return FALSE;
    ActivateWindow(w, WA_ACTIVE);
    return TRUE;
}

HWND GetForegroundWindow() {
    return GetActiveWindow();
}

HWND SetCapture(HWND hwnd) {
    HWND old = GetCapture();
    if (hwnd && !CheckedWindow(hwnd))
        return nullptr;
    g_capture = hwnd;
    if (old && old != hwnd)
        if (Window* o = WindowFromHandle(old))
            SendTo(o, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
    return old;
}

BOOL ReleaseCapture() {
    HWND old = GetCapture();
    g_capture = nullptr;
    if (Window* o = WindowFromHandle(old))
        SendTo(o, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

HWND GetCapture() {
    return WindowFromHandle(g_capture) ? g_capture : nullptr;
}
