// DefWindowProc: what a window does with the messages its procedure passes
// on.
#include "platform/win32/help.h"
#include "platform/user/menu.h"
#include "platform/user/window.h"

#include <algorithm>
#include <cstring>

namespace platform::user {

namespace {

HCURSOR CursorForHit(int hit) {
    switch (hit) {
    case HTLEFT:
    case HTRIGHT:
        return LoadCursorA(nullptr, IDC_SIZEWE);
    case HTTOP:
    case HTBOTTOM:
        return LoadCursorA(nullptr, IDC_SIZENS);
    case HTTOPLEFT:
    case HTBOTTOMRIGHT:
    case HTGROWBOX:
        return LoadCursorA(nullptr, IDC_SIZENWSE);
    case HTTOPRIGHT:
    case HTBOTTOMLEFT:
        return LoadCursorA(nullptr, IDC_SIZENESW);
    default:
        return LoadCursorA(nullptr, IDC_ARROW);
    }
}

HBRUSH ClassBrush(const Window* w) {
    UINT_PTR v = reinterpret_cast<UINT_PTR>(w->cls->background);
    if (v == 0)
        return nullptr;
    // Values 1..31 stand for a system colour plus one.
    if (v <= 31)
        return GetSysColorBrush(int(v - 1));
    return w->cls->background;
}

// Follows a press on a caption button until release; true when released
// over it.
bool TrackButton(HWND hwnd, int hit) {
    SetCapture(hwnd);
    bool inside = true;
    for (;;) {
        MSG m;
        if (!GetMessageA(&m, nullptr, 0, 0)) {
            PostQuitMessage(int(m.wParam));
            inside = false;
            break;
        }
        if (m.message == WM_LBUTTONUP || m.message == WM_NCLBUTTONUP) {
            Window* w = WindowFromHandle(hwnd);
            inside = w && NcHitTest(w, m.pt) == hit;
            break;
        }
        if (m.message == WM_KEYDOWN && m.wParam == VK_ESCAPE) {
            inside = false;
            break;
        }
        if (m.message != WM_MOUSEMOVE && m.message != WM_NCMOUSEMOVE) {
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
        if (GetCapture() != hwnd) {
            inside = false;
            break;
        }
    }
    if (GetCapture() == hwnd)
        ReleaseCapture();
    return inside;
}

// Moves (HTCAPTION) or sizes (a border code) the window with the mouse
// until the button is released; Escape puts it back.
void TrackMoveSize(HWND hwnd, int hit, POINT start) {
    Window* w = WindowFromHandle(hwnd);
    if (!w || (w->style & WS_MAXIMIZE))
        return;
    RECT orig = w->rect;
    SendMessageA(hwnd, WM_ENTERSIZEMOVE, 0, 0);
    SetCapture(hwnd);
    bool cancelled = false;
    int minW = GetSystemMetrics(SM_CXMINTRACK), minH = GetSystemMetrics(SM_CYMINTRACK);
    for (;;) {
        MSG m;
        if (!GetMessageA(&m, nullptr, 0, 0)) {
            PostQuitMessage(int(m.wParam));
            break;
        }
        if (CallMsgFilterA(&m, MSGF_USER))
            continue;
        if (m.message == WM_KEYDOWN && m.wParam == VK_ESCAPE) {
            cancelled = true;
            break;
        }
        if (m.message == WM_LBUTTONUP || GetCapture() != hwnd)
            break;
        if (m.message != WM_MOUSEMOVE) {
            TranslateMessage(&m);
            DispatchMessageA(&m);
            continue;
        }
        int dx = m.pt.x - start.x, dy = m.pt.y - start.y;
        RECT r = orig;
        if (hit == HTCAPTION) {
            OffsetRect(&r, dx, dy);
        } else {
            if (hit == HTLEFT || hit == HTTOPLEFT || hit == HTBOTTOMLEFT)
                r.left = std::min<LONG>(r.left + dx, r.right - minW);
            if (hit == HTRIGHT || hit == HTTOPRIGHT || hit == HTBOTTOMRIGHT)
                r.right = std::max<LONG>(r.right + dx, r.left + minW);
            if (hit == HTTOP || hit == HTTOPLEFT || hit == HTTOPRIGHT)
                r.top = std::min<LONG>(r.top + dy, r.bottom - minH);
            if (hit == HTBOTTOM || hit == HTBOTTOMLEFT || hit == HTBOTTOMRIGHT)
                r.bottom = std::max<LONG>(r.bottom + dy, r.top + minH);
        }
        SetWindowPos(hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        if (!IsWindow(hwnd))
            return;
    }
    if (GetCapture() == hwnd)
        ReleaseCapture();
    if (cancelled && IsWindow(hwnd))
        SetWindowPos(hwnd, nullptr, orig.left, orig.top, orig.right - orig.left,
                     orig.bottom - orig.top, SWP_NOZORDER | SWP_NOACTIVATE);
    if (IsWindow(hwnd))
        SendMessageA(hwnd, WM_EXITSIZEMOVE, 0, 0);
}

// The system menu under the caption's left corner; its choice comes back
// as WM_SYSCOMMAND.
void TrackSystemMenu(HWND hwnd) {
    HMENU sys = GetSystemMenu(hwnd, FALSE);
    RECT r;
    GetWindowRect(hwnd, &r);
    POINT at{r.left + GetSystemMetrics(SM_CXFRAME), r.top + GetSystemMetrics(SM_CYCAPTION) + 2};
    UINT cmd = UINT(TrackPopupMenu(sys, TPM_RETURNCMD, at.x, at.y, 0, hwnd, nullptr));
    if (cmd && IsWindow(hwnd))
        SendMessageA(hwnd, WM_SYSCOMMAND, cmd, 0);
}

LRESULT SysCommand(HWND hwnd, Window* w, WPARAM wParam, LPARAM lParam) {
    switch (wParam & 0xFFF0) {
    case SC_CLOSE:
        return SendMessageA(hwnd, WM_CLOSE, 0, 0);
    case SC_MINIMIZE:
        ShowWindow(hwnd, SW_MINIMIZE);
        return 0;
    case SC_MAXIMIZE:
        ShowWindow(hwnd, SW_MAXIMIZE);
        return 0;
    case SC_RESTORE:
        ShowWindow(hwnd, SW_RESTORE);
        return 0;
    case SC_MOUSEMENU:
        MenuBarTrack(hwnd, true, POINT{short(LOWORD(lParam)), short(HIWORD(lParam))}, 0);
        return 0;
    case SC_KEYMENU:
        if (lParam == ' ' && (w->style & WS_SYSMENU))
            TrackSystemMenu(hwnd);
        else if (w->menu && !w->isChild())
            MenuBarTrack(hwnd, false, POINT{0, 0}, int(lParam));
        else if (lParam && lParam != ' ')
            MessageBeep(0);
        return 0;
    default:
        return 0;
    }
}

} // namespace

} // namespace platform::user

using namespace platform::user;
namespace gdi = platform::gdi;

LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Window* w = WindowFromHandle(hwnd);
    if (!w)
        return 0;
    switch (msg) {
    case WM_NCCREATE: {
        auto* cs = reinterpret_cast<CREATESTRUCTA*>(lParam);
        if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName))
            w->text = cs->lpszName;
        return TRUE;
    }
    case WM_NCCALCSIZE: {
        auto* r = reinterpret_cast<RECT*>(lParam);
        if (r)
            *r = NcClientRect(w, *r);
        return 0;
    }
    case WM_NCHITTEST:
        return NcHitTest(w, POINT{short(LOWORD(lParam)), short(HIWORD(lParam))});
    case WM_NCPAINT:
        NcPaint(w);
        return 0;
    case WM_NCACTIVATE:
        if (!w->isChild() && IsReallyVisible(w))
            RedrawWindow(hwnd, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_NOCHILDREN);
        return TRUE;
    case WM_SETTEXT: {
        auto text = reinterpret_cast<LPCSTR>(lParam);
        w->text = text ? text : "";
        if ((w->style & WS_CAPTION) == WS_CAPTION && IsReallyVisible(w))
            RedrawWindow(hwnd, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_NOCHILDREN);
        return TRUE;
    }
    case WM_GETTEXT: {
        auto* buf = reinterpret_cast<LPSTR>(lParam);
        if (!buf || wParam == 0)
            return 0;
        size_t n = std::min(w->text.size(), size_t(wParam) - 1);
        std::memcpy(buf, w->text.data(), n);
        buf[n] = '\0';
        return LRESULT(n);
    }
    case WM_GETTEXTLENGTH:
        return LRESULT(w->text.size());
    case WM_QUERYHELPINFO:
        return reinterpret_cast<LRESULT>(WinQueryAssociatedHelpInstance(hwnd));
    case WM_PAINT: {
        PAINTSTRUCT ps;
        BeginPaint(hwnd, &ps);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_ERASEBKGND: {
        HBRUSH b = ClassBrush(w);
        if (!b)
            return 0;
        RECT r;
        GetClipBox(reinterpret_cast<HDC>(wParam), &r);
        FillRect(reinterpret_cast<HDC>(wParam), &r, b);
        return 1;
    }
    case WM_ICONERASEBKGND:
        return DefWindowProcA(hwnd, WM_ERASEBKGND, wParam, lParam);
    case WM_SETCURSOR: {
        int hit = short(LOWORD(lParam));
        if (w->isChild() && w->parent) {
            if (SendMessageA(w->parent->handle, WM_SETCURSOR, wParam, lParam))
                return TRUE;
            if (!(w = WindowFromHandle(hwnd)))
                return FALSE;
        }
        if (hit == HTERROR) {
            UINT m = HIWORD(lParam);
            if (m == WM_LBUTTONDOWN || m == WM_RBUTTONDOWN || m == WM_MBUTTONDOWN)
                MessageBeep(0);
            return FALSE;
        }
        if (hit == HTCLIENT) {
            if (w->cls->cursor) {
                SetCursor(w->cls->cursor);
                return TRUE;
            }
            return FALSE;
        }
        SetCursor(CursorForHit(hit));
        return TRUE;
    }
    case WM_MOUSEACTIVATE:
        if (w->isChild() && w->parent) {
            LRESULT r = SendMessageA(w->parent->handle, WM_MOUSEACTIVATE, wParam, lParam);
            if (r)
                return r;
        }
        return MA_ACTIVATE;
    case WM_ACTIVATE:
        if (LOWORD(wParam) != WA_INACTIVE && !(w->style & WS_MINIMIZE)) {
            Window* focus = WindowFromHandle(GetFocus());
            if (!focus || !IsDescendant(w, focus))
                SetFocus(hwnd);
        }
        return 0;
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_SYSCOMMAND:
        return SysCommand(hwnd, w, wParam, lParam);
    case WM_NCLBUTTONDOWN: {
        int hit = int(wParam);
        POINT pt{short(LOWORD(lParam)), short(HIWORD(lParam))};
        switch (hit) {
        case HTCLOSE:
        case HTMINBUTTON:
        case HTMAXBUTTON:
            if (TrackButton(hwnd, hit) && IsWindow(hwnd))
                SendMessageA(hwnd, WM_SYSCOMMAND,
                             hit == HTCLOSE       ? SC_CLOSE
                             : hit == HTMINBUTTON ? SC_MINIMIZE
                             : IsZoomed(hwnd)     ? SC_RESTORE
                                                  : SC_MAXIMIZE,
                             lParam);
            return 0;
        case HTMENU:
            SendMessageA(hwnd, WM_SYSCOMMAND, SC_MOUSEMENU, lParam);
            return 0;
        case HTSYSMENU:
            if (w->style & WS_SYSMENU)
                TrackSystemMenu(hwnd);
            return 0;
        case HTCAPTION:
            if (!(w->style & WS_MAXIMIZE))
                TrackMoveSize(hwnd, HTCAPTION, pt);
            return 0;
        case HTLEFT:
        case HTRIGHT:
        case HTTOP:
        case HTBOTTOM:
        case HTTOPLEFT:
        case HTTOPRIGHT:
        case HTBOTTOMLEFT:
        case HTBOTTOMRIGHT:
            if (w->style & WS_THICKFRAME)
                TrackMoveSize(hwnd, hit, pt);
            return 0;
        case HTHSCROLL:
            NcTrackScrollBar(hwnd, SB_HORZ, pt);
            return 0;
        case HTVSCROLL:
            NcTrackScrollBar(hwnd, SB_VERT, pt);
            return 0;
        default:
            return 0;
        }
    }
    case WM_NCLBUTTONDBLCLK:
        if (wParam == HTCAPTION && (w->style & WS_MAXIMIZEBOX))
            SendMessageA(hwnd, WM_SYSCOMMAND, IsZoomed(hwnd) ? SC_RESTORE : SC_MAXIMIZE, lParam);
        else if (wParam == HTSYSMENU && (w->style & WS_SYSMENU))
            SendMessageA(hwnd, WM_SYSCOMMAND, SC_CLOSE, lParam);
        return 0;
    case WM_SYSKEYDOWN:
        if (wParam == VK_F4 && (lParam & (LPARAM(1) << 29))) {
            Window* top = TopLevelOf(w);
            if (top)
                PostMessageA(top->handle, WM_SYSCOMMAND, SC_CLOSE, 0);
        }
        return 0;
    case WM_SYSKEYUP:
        // Alt or F10 pressed and released alone opens the menu bar.
        if ((wParam == VK_MENU || wParam == VK_F10) && !w->isChild())
            SendMessageA(hwnd, WM_SYSCOMMAND, SC_KEYMENU, 0);
        return 0;
    case WM_SYSCHAR: {
        Window* top = TopLevelOf(w);
        if (top && (lParam & (LPARAM(1) << 29)) && wParam != VK_TAB && wParam != VK_ESCAPE)
            SendMessageA(top->handle, WM_SYSCOMMAND, SC_KEYMENU, LPARAM(wParam));
        return 0;
    }
    case WM_CONTEXTMENU:
    case WM_HELP:
        if (w->isChild() && w->parent)
            return SendMessageA(w->parent->handle, msg, wParam, lParam);
        return 0;
    case WM_WINDOWPOSCHANGED: {
        auto* wp = reinterpret_cast<WINDOWPOS*>(lParam);
        if (!wp)
            return 0;
        constexpr UINT kNoClientSize = 0x0800, kNoClientMove = 0x1000;
        if (!(wp->flags & kNoClientMove))
            SendMessageA(
                hwnd, WM_MOVE, 0,
                MAKELPARAM(WORD(w->rect.left + w->client.left), WORD(w->rect.top + w->client.top)));
        if (!(wp->flags & kNoClientSize) && (w = WindowFromHandle(hwnd))) {
            WPARAM how = (w->style & WS_MINIMIZE)   ? SIZE_MINIMIZED
                         : (w->style & WS_MAXIMIZE) ? SIZE_MAXIMIZED
                                                    : SIZE_RESTORED;
            SendMessageA(hwnd, WM_SIZE, how,
                         MAKELPARAM(WORD(w->client.right - w->client.left),
                                    WORD(w->client.bottom - w->client.top)));
        }
        return 0;
    }
    case WM_SETREDRAW:
        if (wParam) {
            w->redrawOff = false;
        } else {
            w->redrawOff = true;
            w->update.clear();
            w->erasePending = w->framePending = w->internalPaint = false;
        }
        return 0;
    case WM_CANCELMODE:
        if (GetCapture() == hwnd)
            ReleaseCapture();
        return 0;
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC: {
        HDC dc = reinterpret_cast<HDC>(wParam);
        bool window = msg == WM_CTLCOLOREDIT || msg == WM_CTLCOLORLISTBOX;
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        SetBkColor(dc, GetSysColor(window ? COLOR_WINDOW : COLOR_BTNFACE));
        if (msg == WM_CTLCOLORSCROLLBAR)
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_SCROLLBAR));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(window ? COLOR_WINDOW : COLOR_BTNFACE));
    }
    case WM_QUERYOPEN:
    case WM_QUERYENDSESSION:
        return TRUE;
    case WM_GETICON:
        return reinterpret_cast<LRESULT>(wParam ? w->cls->icon : w->cls->iconSmall);
    case WM_QUERYDRAGICON:
        return reinterpret_cast<LRESULT>(w->cls->icon);
    case WM_SHOWWINDOW:
    case WM_GETMINMAXINFO:
    default:
        return 0;
    }
}
