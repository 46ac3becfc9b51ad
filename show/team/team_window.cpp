// The show window in a networked show: the presenter's waits for its
// audience, the audience's follows its presenter, and the presenter's
// panel at the bottom of the show.
#include "show/team/team_session.h"

#include "show/build_images.h"
#include "show/show_session.h"

#include "media/media_playback.h"
#include "shell/dialog_framework.h"
#include "shell/error_queue.h"

#include <algorithm>
#include <cstring>

namespace {

ShowObj* ShowOf(HWND hwnd) {
    return reinterpret_cast<ShowObj*>(GetWindowLongPtrA(hwnd, 0));
}

LRESULT PassOn(TeamSession* s, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    WNDPROC proc = s && s->savedProc ? s->savedProc : ShowWndProc;
    return CallWindowProcA(proc, hwnd, message, wParam, lParam);
}

// Restores the show window's own procedure as the window goes.
LRESULT Restore(TeamSession* s, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    WNDPROC proc = s && s->savedProc ? s->savedProc : ShowWndProc;
    SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(proc));
    if (s)
        s->savedProc = nullptr;
    return CallWindowProcA(proc, hwnd, message, wParam, lParam);
}

bool IsButtonMessage(UINT m) {
    return m == WM_LBUTTONDOWN || m == WM_LBUTTONUP || m == WM_LBUTTONDBLCLK ||
           m == WM_RBUTTONDOWN || m == WM_RBUTTONUP || m == WM_RBUTTONDBLCLK ||
           m == WM_MBUTTONDOWN || m == WM_MBUTTONUP || m == WM_MBUTTONDBLCLK;
}

bool OnPanel(ShowObj* show, HWND hwnd, LPARAM lParam) {
    HWND panel = show ? show->presenterPanel : nullptr;
    if (!panel)
        return false;
    POINT p{short(LOWORD(lParam)), short(HIWORD(lParam))};
    ClientToScreen(hwnd, &p);
    RECT r{};
    GetWindowRect(panel, &r);
    return PtInRect(&r, p) != 0;
}

void StopMedia(ShowObj* show) {
    if (MediaIsMovieActive() || MediaIsSoundActive())
        MediaStopAll(1);
    (void)show;
}

} // namespace

LRESULT TeamPresenterSubclass(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    ShowObj* show = ShowOf(hwnd);
    TeamSession* s = ShowGetSession(show);
    if (message == WM_DESTROY)
        return Restore(s, hwnd, message, wParam, lParam);
    if (!s)
        return PassOn(s, hwnd, message, wParam, lParam);
    if (message == WM_KEYDOWN) {
        if (!s->waiting) {
            s->escapeConfirmed = 0;
            return PassOn(s, hwnd, message, wParam, lParam);
        }
        if (wParam != VK_ESCAPE)
            return 0;
        if (!s->stopped && !s->escapeConfirmed && !s->ended) {
            char text[512] = "";
            if (ErrLoadMessage(s->resources, 9417, text, sizeof text) <= 0)
                std::strcpy(text, "The audience has not caught up yet. End the show anyway?");
            if (UIMessageBox(hwnd, text, TeamText(11, " Networked Show"),
                             MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2, 0) != IDYES)
                return 0;
            s->escapeConfirmed = 1;
        }
        return PassOn(s, hwnd, message, wParam, lParam);
    }
    if (message == WM_TIMER && s->waiting) {
        KillTimer(hwnd, wParam);
        s->deferredTimer = wParam;
        return 0;
    }
    if (IsButtonMessage(message) && s->waiting && !OnPanel(show, hwnd, lParam))
        return 0;
    return PassOn(s, hwnd, message, wParam, lParam);
}

LRESULT TeamAudienceSubclass(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    ShowObj* show = ShowOf(hwnd);
    TeamSession* s = ShowGetSession(show);
    if (message == WM_DESTROY)
        return Restore(s, hwnd, message, wParam, lParam);
    if (!s || !show)
        return PassOn(s, hwnd, message, wParam, lParam);
    // The presenter drives this show: local input does not.
    if (message == WM_MOUSEMOVE || IsButtonMessage(message) || message == WM_SYSKEYDOWN ||
        message == WM_ACTIVATEAPP)
        return DefWindowProcA(hwnd, message, wParam, lParam);
    if (message == WM_TIMER)
        return 0;
    if (message == WM_KEYDOWN) {
        if (wParam != VK_ESCAPE)
            return 0;
        if (!s->stopped)
            StopMedia(show);
        return PassOn(s, hwnd, message, wParam, lParam);
    }
    if (message == WM_COMMAND && LOWORD(wParam) == TEAMCMD_CLICK) {
        auto* p = reinterpret_cast<TeamPayload*>(lParam);
        if (!p)
            return 0;
        if (p->size >= 8) {
            int32_t x = int32_t(TeamGetU32(p->bytes)), y = int32_t(TeamGetU32(p->bytes + 4));
            RECT at = TransBuildMapRect(show, GRRect{x, y, x, y});
            LPARAM where = MAKELPARAM(at.left, at.top);
            PassOn(s, hwnd, WM_LBUTTONDOWN, MK_LBUTTON, where);
            PassOn(s, hwnd, WM_LBUTTONUP, 0, where);
        }
        TeamFreePayload(lParam);
        return 0;
    }
    if (message == WMU_COMMAND) {
        switch (wParam) {
        case TEAMCMD_GOTOPAGE:
            if (lParam == 0 || lParam > 0xFFFF)
                return 0;
            if (show->builds) {
                // The page's builds end first; then the page changes.
                show->flags |= SHOW_STOP;
                PostMessageA(hwnd, WMU_COMMAND, wParam, lParam);
                return 0;
            }
            show->flags &= ~uint32_t(SHOW_STOP);
            ShowGotoPage(show, WORD(lParam));
            return 0;
        case TEAMCMD_ADVANCE:
            StopMedia(show);
            PassOn(s, hwnd, WM_LBUTTONUP, 0, 0);
            return 0;
        case TEAMCMD_BUILDSTEP:
            StopMedia(show);
            PassOn(s, hwnd, WM_TIMER, SHOW_TIMER_BUILD, 0);
            return 0;
        case TEAMCMD_STOPMEDIA:
            StopMedia(show);
            return 0;
        default:
            break;
        }
    }
    if (message == WMU_MEDIANOTIFY || message == WMU_MEDIAEVENT) {
        bool movie = MediaIsMovieActive();
        LRESULT r = PassOn(s, hwnd, message, wParam, lParam);
        if (movie && !MediaIsMovieActive()) {
            SetFocus(hwnd);
            s->buildObject = nullptr;
        }
        return r;
    }
    return PassOn(s, hwnd, message, wParam, lParam);
}

// ---- The presenter panel ---------------------------------------------------------------

namespace {

constexpr char kPanelClass[] = "PgTTeamPanel";
constexpr int kLamp = 18;

enum : int {
    PANEL_PREV = 101,
    PANEL_NEXT = 102,
    PANEL_SPEAKER = 104,
    PANEL_END = 105,
};

RECT LampRect(HWND panel, int which) {
    RECT c{};
    GetClientRect(panel, &c);
    int h = c.bottom - c.top;
    int half = std::max(2, (h - 6) / 2);
    int top = 3 + which * half;
    return RECT{8, top, 8 + kLamp, top + half - 2};
}

void PanelPaint(HWND panel, ShowObj* show) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(panel, &ps);
    TeamSession* s = ShowGetSession(show);
    RECT c{};
    GetClientRect(panel, &c);
    HBRUSH grey = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
    bool waiting = s && s->waiting;
    HBRUSH red = CreateSolidBrush(RGB(200, 0, 0)), green = CreateSolidBrush(RGB(0, 160, 0));
    RECT upper = LampRect(panel, 0), lower = LampRect(panel, 1);
    FillRect(dc, &upper, waiting ? red : grey);
    FillRect(dc, &lower, waiting ? grey : green);
    DeleteObject(red);
    DeleteObject(green);
    SetBkColor(dc, RGB(192, 192, 192));
    RECT box{upper.right + 8, c.top + 3, upper.right + 8 + 220, c.bottom - 3};
    FillRect(dc, &box, static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH)));
    if (s)
        DrawTextA(dc, s->status.c_str(), -1, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    EndPaint(panel, &ps);
}

void PanelCommand(ShowObj* show, int id) {
    TeamSession* s = ShowGetSession(show);
    HWND w = ShowGetWindow(show);
    if (!s || !w)
        return;
    switch (id) {
    case PANEL_PREV:
    case PANEL_NEXT:
        if (!s->waiting)
            SendMessageA(w, WM_KEYDOWN, id == PANEL_PREV ? VK_PRIOR : VK_NEXT, 0);
        break;
    case PANEL_SPEAKER:
        ShowNotifyOwner(show, SHOW_OWNER_SPEAKER_TEXT, show->currentPage, 0);
        break;
    case PANEL_END:
        show->flags &= ~uint32_t(SHOW_PAUSED);
        TeamSendStop(s);
        ShowNotifyOwner(show, SHOW_OWNER_TIMING_ENDS, 0, 0);
        show->flags |= SHOW_QUIT;
        PostMessageA(w, WM_QUIT, 0, 0);
        break;
    default:
        break;
    }
    SetFocus(w);
}

LRESULT TeamPanelProc(HWND panel, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* show = reinterpret_cast<ShowObj*>(GetWindowLongPtrA(panel, 0));
    switch (message) {
    case WM_CREATE:
        SetWindowLongPtrA(panel, 0,
                          reinterpret_cast<LONG_PTR>(
                              reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams));
        return 0;
    case WM_PAINT:
        if (show) {
            PanelPaint(panel, show);
            return 0;
        }
        break;
    case WM_COMMAND:
    case WMU_COMMAND:
        if (show)
            PanelCommand(show, LOWORD(wParam));
        return 0;
    default:
        break;
    }
    return DefWindowProcA(panel, message, wParam, lParam);
}

} // namespace

int TeamPanelCreate(ShowObj* show, WORD page) {
    if (!show || !show->window)
        return 1;
    WNDCLASSA wc{};
    if (!GetClassInfoA(show->instance, kPanelClass, &wc)) {
        wc.lpfnWndProc = TeamPanelProc;
        wc.cbWndExtra = sizeof(void*);
        wc.hInstance = show->instance;
        wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(DKGRAY_BRUSH));
        wc.lpszClassName = kPanelClass;
        if (!RegisterClassA(&wc))
            return 1; // the show runs without a panel
    }
    RECT c{};
    GetClientRect(show->window, &c);
    const int height = 36;
    HWND panel = CreateWindowExA(0, kPanelClass, "", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0,
                                 c.bottom - height, c.right - c.left, height, show->window,
                                 reinterpret_cast<HMENU>(intptr_t(TEAM_PANEL_ID)), show->instance,
                                 show);
    if (!panel)
        return 1;
    show->presenterPanel = panel;
    struct Button {
        int id;
        const char* text;
        int width;
    };
    const Button buttons[] = {{PANEL_PREV, "<", 40},
                              {PANEL_NEXT, ">", 40},
                              {PANEL_SPEAKER, TeamText(378, "Notes"), 70},
                              {PANEL_END, TeamText(70, "End Show"), 90}};
    int x = (c.right - c.left) / 2;
    for (const Button& b : buttons) {
        CreateWindowExA(0, "BUTTON", b.text, WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, x, 4, b.width,
                        height - 8, panel, reinterpret_cast<HMENU>(intptr_t(b.id)), show->instance,
                        nullptr);
        x += b.width + 6;
    }
    TeamPanelSpeakerState(show, 0);
    (void)page;
    return 1;
}

void TeamPanelDestroy(ShowObj* show) {
    if (show && show->presenterPanel) {
        DestroyWindow(show->presenterPanel);
        show->presenterPanel = nullptr;
    }
}

void TeamPanelSpeakerState(ShowObj* show, int /*direction*/) {
    if (show && show->presenterPanel)
        InvalidateRect(show->presenterPanel, nullptr, TRUE);
}
