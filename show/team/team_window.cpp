// The show window in a networked show: the presenter's waits for its
// audience, the audience's follows its presenter, and the presenter's
// panel at the bottom of the show.
#include "show/team/team_session.h"

#include "show/build_images.h"
#include "show/show_session.h"
#include "show/icon_controls.h"
#include "show/show_panels.h"
#include "shell/misc_utils.h"

#include "media/media_playback.h"
#include "shell/dialog_framework.h"
#include "shell/error_queue.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// The show's record is kept in the window's extra bytes at offset 0.
ShowObj* ShowOf(HWND hwnd) {
    return reinterpret_cast<ShowObj*>(GetWindowLongPtrA(hwnd, 0));
}

// Hands a message to the show window's own procedure, past the filters below. Synthetic input must
// go this way: sent to the window instead, it would come back to the subclass and be dropped.
LRESULT PassOn(TeamSession* s, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    WNDPROC proc = s && s->savedProc ? s->savedProc : ShowWndProc;
    return CallWindowProcA(proc, hwnd, message, wParam, lParam);
}

// Restores the show window's own procedure as the window goes.
LRESULT Restore(TeamSession* s, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    WNDPROC proc = s && s->savedProc ? s->savedProc : ShowWndProc;
    SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(proc));
    // Cleared so that anything arriving after this falls back to ShowWndProc.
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
    // The coordinates are signed 16-bit values. Without the casts a point just left of the window,
    // 0xFFFF, would read as 65535 instead of -1. GetWindowRect works in screen coordinates, so the
    // point is converted first.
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

// Filters the presenter's input while the audience is catching up. With waiting set, keys other
// than Escape, timers and clicks off the panel are held back; with it clear, messages reach the
// show's own procedure unchanged.
LRESULT TeamPresenterSubclass(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    ShowObj* show = ShowOf(hwnd);
    TeamSession* s = ShowGetSession(show);
    if (message == WM_DESTROY)
        return Restore(s, hwnd, message, wParam, lParam);
    if (!s)
        return PassOn(s, hwnd, message, wParam, lParam);
    if (message == WM_KEYDOWN) {
        if (!s->waiting) {
            // Forgets the answer as soon as a key comes outside a wait, so Escape in a later wait
            // asks again.
            s->escapeConfirmed = 0;
            return PassOn(s, hwnd, message, wParam, lParam);
        }
        if (wParam != VK_ESCAPE)
            return 0;
        // The question is asked once per wait, and not at all when the session has stopped or
        // ended, since there is then nobody to wait for. No is the default button, so a stray
        // Enter does not end the show.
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
        // Killed so that it does not keep firing through the wait; its id is kept in
        // deferredTimer, so the step it stood for is not lost track of.
        KillTimer(hwnd, wParam);
        s->deferredTimer = wParam;
        return 0;
    }
    if (IsButtonMessage(message) && s->waiting && !OnPanel(show, hwnd, lParam))
        return 0;
    return PassOn(s, hwnd, message, wParam, lParam);
}

// Lets the presenter's commands drive the show while local input is cut off. Commands are turned
// into the clicks, timer ticks and page changes the show understands and given to its own
// procedure through PassOn, which bypasses the filters at the top. Escape is the one local key let
// through.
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
    // Local timers would advance the page by themselves; build steps come as TEAMCMD_BUILDSTEP
    // instead.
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
        // The payload is owned by this handler and freed whatever its size; one under 8 bytes
        // cannot hold both coordinates and causes no click.
        auto* p = reinterpret_cast<TeamPayload*>(lParam);
        if (!p)
            return 0;
        if (p->size >= 8) {
            int32_t x = int32_t(TeamGetU32(p->bytes)), y = int32_t(TeamGetU32(p->bytes + 4));
            // A rectangle of no extent carries the point through the mapping from the presenter's
            // coordinates to this window's, so the click falls on the same spot of the page when
            // the windows differ in size.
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
            // Page 0 is no page, and a number above 0xFFFF would be cut by the cast to WORD:
            // 0x10001 would turn into page 1.
            if (lParam == 0 || lParam > 0xFFFF)
                return 0;
            if (show->builds) {
                // The page's builds end first; then the page changes.
                show->flags |= SHOW_STOP;
                // The same command goes back into the queue and is tried again until the builds
                // are over, which lets them unwind in between. Only then is SHOW_STOP cleared, so
                // the new page does not start with it set.
                PostMessageA(hwnd, WMU_COMMAND, wParam, lParam);
                return 0;
            }
            show->flags &= ~uint32_t(SHOW_STOP);
            ShowGotoPage(show, WORD(lParam));
            return 0;
        case TEAMCMD_ADVANCE:
            StopMedia(show);
            // The show's own procedure takes a button release as the signal to go on, so an
            // advance is passed to it as one.
            PassOn(s, hwnd, WM_LBUTTONUP, 0, 0);
            return 0;
        case TEAMCMD_BUILDSTEP:
            StopMedia(show);
            // Stands in for the local build timer, whose real ticks are dropped above.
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
        // Whether a movie was running has to be asked before the message is handled. If it was and
        // no longer is, this message ended it, and the focus comes back to the show window.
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
constexpr int kGap = 8;

// Null until WM_CREATE has stored the record and again once TeamPanelDestroy has cleared it, so
// callers must check.
TeamPanel* PanelRecord(HWND panel) {
    return panel ? reinterpret_cast<TeamPanel*>(GetWindowLongPtrA(panel, 0)) : nullptr;
}

// Page 0 has no notes, and neither does a show whose page source offers no hasSpeakerText
// function.
bool HasNotes(const ShowObj* show, WORD page) {
    return page && show->pages && show->pages->hasSpeakerText &&
           show->pages->hasSpeakerText(show->pagesData, page);
}

void SetSpeakerIcon(TeamPanel* p, WORD page) {
    // The group is missing in a run with SHOW_LIST_RUN, where the panel is built without a notes
    // button.
    if (p->speaker)
        IconGrpSetItemBitmapId(p->speaker, TEAM_PANEL_SPEAKER,
                               HasNotes(p->show, page) ? TEAM_ICON_NOTES : TEAM_ICON_NO_NOTES);
}

SIZE TextExtent(HDC dc, const std::string& text) {
    SIZE s{};
    // DrawLabel uses the same font, so the boxes laid out from these sizes fit the text drawn
    // later. Without a font the DC's current one is measured.
    HFONT font = UICreateDefaultFont();
    HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
    GetTextExtentPoint32A(dc, text.c_str(), int(text.size()), &s);
    if (font) {
        // A font must not be deleted while it is selected in a DC, so the old object goes back
        // first.
        SelectObject(dc, old);
        DeleteObject(font);
    }
    return s;
}

void DrawLabel(HDC dc, const std::string& text, RECT r, UINT align = DT_LEFT) {
    HFONT font = UICreateDefaultFont();
    HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
    DrawTextA(dc, text.c_str(), -1, &r, align | DT_VCENTER | DT_SINGLELINE);
    if (font) {
        SelectObject(dc, old);
        DeleteObject(font);
    }
}

void PanelPaint(HWND panel, TeamPanel* p) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(panel, &ps);
    TeamSession* s = ShowGetSession(p->show);
    // Exactly one lamp is lit: red in the upper row during a wait, green in the lower one
    // otherwise. Without a session the green lamp shows and the status box stays blank.
    bool waiting = s && s->waiting;
    SetBkColor(dc, RGB(192, 192, 192));
    SetTextColor(dc, RGB(0, 0, 0));
    FillRect(dc, &p->statusBox, static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH)));
    if (s)
        DrawLabel(dc, s->status, p->statusBox, DT_CENTER);
    for (int i = 0; i < 2; i++) {
        FillRect(dc, &p->labels[i], static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH)));
        DrawLabel(dc, p->labelText[i], p->labels[i]);
    }
    HBRUSH grey = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0)), green = CreateSolidBrush(RGB(0, 255, 0));
    FillRect(dc, &p->lamps[0], waiting ? red : grey);
    FillRect(dc, &p->lamps[1], waiting ? grey : green);
    // The two solid brushes are made for each paint and must be deleted; the grey ones are stock
    // objects and are not.
    DeleteObject(red);
    DeleteObject(green);
    EndPaint(panel, &ps);
}

// Carries out a panel button. The page buttons become key presses sent to the show window, so they
// take the same path as the keyboard. The End button has no check for waiting and asks nothing,
// unlike Escape in TeamPresenterSubclass.
void PanelCommand(TeamPanel* p, int id) {
    ShowObj* show = p->show;
    TeamSession* s = ShowGetSession(show);
    HWND w = ShowGetWindow(show);
    if (!s || !w)
        return;
    switch (id) {
    case TEAM_PANEL_PREV:
    case TEAM_PANEL_NEXT:
        if (!s->waiting)
            SendMessageA(w, WM_KEYDOWN, id == TEAM_PANEL_PREV ? VK_PRIOR : VK_NEXT, 0);
        break;
    case TEAM_PANEL_SPEAKER:
        ShowNotifyOwner(show, SHOW_OWNER_SPEAKER_TEXT, show->currentPage, 0);
        // Direction 0 looks at the current page again, so notes added or removed through the owner
        // show in the icon.
        TeamPanelSpeakerState(show, 0);
        break;
    case TEAM_PANEL_END:
        show->flags &= ~uint32_t(SHOW_PAUSED);
        ShowEndStep(show);
        TeamSendStop(s);
        ShowNotifyOwner(show, SHOW_OWNER_TIMING_ENDS, 0, 0);
        PostMessageA(w, WM_QUIT, 0, 0);
        return; // the show window is on its way out
    default:
        break;
    }
    // A click on a button must not keep the keyboard from the show, so the focus goes back to its
    // window.
    SetFocus(w);
}

LRESULT TeamPanelProc(HWND panel, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CREATE) {
        // Messages that arrive before this one, such as WM_NCCREATE, find no record and take the
        // default path.
        SetWindowLongPtrA(panel, 0,
                          reinterpret_cast<LONG_PTR>(
                              reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams));
        return 0;
    }
    TeamPanel* p = PanelRecord(panel);
    switch (message) {
    case WM_PAINT:
        if (p) {
            PanelPaint(panel, p);
            return 0;
        }
        break;
    case WM_COMMAND:
    case WMU_COMMAND:
        if (p)
            PanelCommand(p, LOWORD(wParam));
        return 0;
    default:
        break;
    }
    return DefWindowProcA(panel, message, wParam, lParam);
}

// Builds the panel window and its groups; false leaves nothing behind.
bool TeamPanelBuild(ShowObj* show, TeamPanel* p) {
    WNDCLASSA wc{};
    const char* className = TeamText(67, kPanelClass);
    // The class is registered once per instance; later panels find it here. Its extra bytes hold
    // one pointer, the TeamPanel record.
    if (!GetClassInfoA(show->instance, className, &wc)) {
        wc.lpfnWndProc = TeamPanelProc;
        wc.cbWndExtra = sizeof(void*);
        wc.hInstance = show->instance;
        wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(DKGRAY_BRUSH));
        wc.lpszClassName = className;
        if (!RegisterClassA(&wc))
            return false;
    }
    if (!IconBoxRegisterClasses(show->instance))
        return false;
    TeamSession* s = ShowGetSession(show);
    p->labelText[0] = TeamText(68, "Sending");
    p->labelText[1] = TeamText(69, "Receiving");
    p->endText = TeamText(70, "End Show");
    const char* notesText = TeamText(378, "Notes");

    HDC screen = GetDC(nullptr);
    SIZE status{};
    // The box is sized for the largest of the four status texts, so the layout need not change
    // when the status does.
    for (int i = 0; s && i < 4; i++) {
        SIZE t = TextExtent(screen, s->statusTexts[i]);
        status.cx = std::max(status.cx, t.cx);
        status.cy = std::max(status.cy, t.cy);
    }
    SIZE label[2] = {TextExtent(screen, p->labelText[0]), TextExtent(screen, p->labelText[1])};
    SIZE arrow{}, notes{}, end{};
    ShowMeasureBitmap(TEAM_ICON_PREV, &arrow);
    ShowMeasureBitmap(TEAM_ICON_NOTES, &notes);
    ShowMeasureText(screen, p->endText.c_str(), &end);
    ReleaseDC(nullptr, screen);

    const bool withNotes = !(show->flags & SHOW_LIST_RUN);
    // The two label rows count together with the 2 pixels between them. With texts 16 high and
    // bitmaps 24 high the candidates are 16, 34, 24, 24 and 24, so tallest is 34 and the panel 40
    // high.
    int tallest = std::max({status.cy, label[0].cy + label[1].cy + 2, arrow.cy, end.cy + 8,
                            withNotes ? notes.cy : 0});
    int H = tallest + 6;
    int statusW = status.cx + 20;
    int labelW = std::max(label[0].cx, label[1].cx) + 4;
    // This sum must follow the steps of x below, piece by piece, or the row is no longer centred.
    int W = statusW + kGap + kLamp + 4 + labelW + kGap + 2 * arrow.cx + kGap +
            (withNotes ? notes.cx + kGap : 0) + end.cx;

    RECT area{};
    GetClientRect(show->window, &area);
    HWND panel = CreateWindowExA(0, className, "", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0,
                                 area.bottom - H, area.right - area.left, H, show->window,
                                 reinterpret_cast<HMENU>(intptr_t(TEAM_PANEL_ID)), show->instance,
                                 p);
    if (!panel)
        return false;
    p->height = H;
    // In a window 800 wide a row of 600 starts at 100. One wider than the window would start at a
    // negative x, so it begins at the left edge instead.
    int x = std::max(0, (int(area.right - area.left) - W) / 2);
    int top = 3, bottom = H - 3, mid = H / 2;
    p->statusBox = RECT{x, top, x + statusW, bottom};
    x += statusW + kGap;
    // The rows meet around mid with a gap of 2. In a panel 40 high, mid is 20 and a row may be at
    // most 20 - 3 - 1 = 16 high: the upper lamp then spans 3 to 19, the lower 21 to 37.
    int lh = std::min<int>(std::max(label[0].cy, label[1].cy), mid - top - 1);
    p->lamps[0] = RECT{x, mid - 1 - lh, x + kLamp, mid - 1};
    p->lamps[1] = RECT{x, mid + 1, x + kLamp, mid + 1 + lh};
    x += kLamp + 4;
    p->labels[0] = RECT{x, p->lamps[0].top, x + labelW, p->lamps[0].bottom};
    p->labels[1] = RECT{x, p->lamps[1].top, x + labelW, p->lamps[1].bottom};
    x += labelW + kGap;

    HMODULE res = ErrResourceModule();
    int by = (H - tallest) / 2;
    p->arrows = IconGrpCreate(panel, show->instance, 2, x, by, 2 * arrow.cx, tallest);
    IconGrpAddItem(p->arrows, res, ICON_COPY_BITMAP, TEAM_ICON_PREV, TEAM_PANEL_PREV, 0, 0,
                   arrow.cx, tallest);
    IconGrpAddItem(p->arrows, res, ICON_COPY_BITMAP, TEAM_ICON_NEXT, TEAM_PANEL_NEXT, arrow.cx, 0,
                   arrow.cx, tallest);
    x += 2 * arrow.cx + kGap;
    if (withNotes) {
        p->speaker = IconGrpCreate(panel, show->instance, 1, x, by, notes.cx, tallest);
        IconGrpAddItem(p->speaker, res, ICON_COPY_BITMAP | ICON_BITMAP_FACE | ICON_TEXT_FACE,
                       TEAM_ICON_NOTES, TEAM_PANEL_SPEAKER, 0, 0, notes.cx, tallest);
        IconGrpSetItemText(p->speaker, TEAM_PANEL_SPEAKER, notesText);
        x += notes.cx + kGap;
    }
    p->end = IconGrpCreate(panel, show->instance, 1, x, by, end.cx, tallest);
    IconGrpAddItem(p->end, res, ICON_TEXT_FACE, 0, TEAM_PANEL_END, 0, 0, end.cx, tallest);
    IconGrpSetItemText(p->end, TEAM_PANEL_END, p->endText.c_str());
    if (!p->arrows || (withNotes && !p->speaker) || !p->end) {
        // Destroying the panel takes any group already created in it along. The record is left to
        // TeamPanelCreate, which deletes it.
        DestroyWindow(panel);
        return false;
    }
    // Set last, so TeamPanelOf and OnPanel never see a half-built panel.
    show->presenterPanel = panel;
    return true;
}

} // namespace

TeamPanel* TeamPanelOf(const ShowObj* show) {
    return show ? PanelRecord(show->presenterPanel) : nullptr;
}

// The result is 1 on every path, so it does not tell whether a panel came up; TeamPanelOf does. On
// success the record belongs to the panel until TeamPanelDestroy deletes it.
int TeamPanelCreate(ShowObj* show, WORD page) {
    if (!show || !show->window)
        return 1;
    auto* p = new (std::nothrow) TeamPanel;
    if (!p)
        return 1;
    p->show = show;
    if (!TeamPanelBuild(show, p)) {
        delete p; // the show runs without a panel
        return 1;
    }
    SetSpeakerIcon(p, page);
    return 1;
}

void TeamPanelDestroy(ShowObj* show) {
    if (!show || !show->presenterPanel)
        return;
    TeamPanel* p = PanelRecord(show->presenterPanel);
    // The slot is cleared before the window goes, so messages sent during DestroyWindow find no
    // record and nothing uses it once it is deleted. A second call returns at the top because
    // presenterPanel is null.
    SetWindowLongPtrA(show->presenterPanel, 0, 0);
    DestroyWindow(show->presenterPanel);
    show->presenterPanel = nullptr;
    delete p;
}

// Shows whether a page has notes: the current one for 0, the next visible one for a positive
// direction, the previous one for a negative. currentPage itself is not changed.
void TeamPanelSpeakerState(ShowObj* show, int direction) {
    TeamPanel* p = TeamPanelOf(show);
    if (!p)
        return;
    WORD page = show->currentPage;
    if (direction > 0)
        page = ShowNextVisiblePage(show, page);
    else if (direction < 0)
        page = ShowPrevVisiblePage(show, page);
    SetSpeakerIcon(p, page);
    InvalidateRect(show->presenterPanel, nullptr, TRUE);
}
