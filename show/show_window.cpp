// The show window, its message loop and its input.
//
// During a run the show owns one full-screen popup window and runs its own
// message loop inside ShowRun until the quit bit or WM_QUIT. Keys, clicks
// and the advance timer become steps (page_stepping.cpp); the window paints
// only from the image DC.
//
// Two guards keep nested pumps from stacking up:
// - a step that waits while the show is paused pumps messages; a WM_TIMER
//   arriving meanwhile is not handled inside that pump but noted (its timer
//   killed) and replayed once, by a posted WM_TIMER, when the step is over.
//   An advance tick is dropped instead when the step showed a page: that
//   page has set its own advance timer, and the tick of the page before
//   would take its display time;
// - a step key or click given while a step is waiting only lets that step
//   go on; it does not request a second step.
#include "show/show.h"

#include "show/show_internal.h"
#include "show/click_actions.h"
#include "show/show_media.h"
#include "show/show_panels.h"

#include "media/media_playback.h"

#include "presentation/colour_library.h"
#include "presentation/presentation.h"
#include "shell/error_queue.h"
#include "shell/geometry_utils.h"

#include <cstdio>
#include <cstdlib>

using namespace show_detail;

namespace {
// While this table is empty, the two wrappers below use the system's SetTimer and KillTimer.
ShowTimerApi g_timerApi{};
}

// A table is taken only if it has both functions; a null or half-filled one puts the system timers
// back. So a timer is not set through one side and killed through the other because a member was
// absent. The struct is copied, so the caller's table need not outlive the call.
void ShowSetTimerApi(const ShowTimerApi* api) {
    g_timerApi = api && api->set && api->kill ? *api : ShowTimerApi{};
}

namespace show_detail {

UINT_PTR SetShowTimer(HWND hwnd, UINT_PTR id, UINT elapse) {
    return g_timerApi.set ? g_timerApi.set(hwnd, id, elapse) : SetTimer(hwnd, id, elapse, nullptr);
}

BOOL KillShowTimer(HWND hwnd, UINT_PTR id) {
    return g_timerApi.kill ? g_timerApi.kill(hwnd, id) : KillTimer(hwnd, id);
}

void RemoveMouseInput(ShowObj* show) {
    MSG msg;
    // The window is tested on each round because PeekMessageA can also deliver sent messages, and
    // with a null handle it would take the mouse input of the thread's other windows too.
    while (show->window &&
           PeekMessageA(&msg, show->window, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE)) {
    }
}

void RemoveKeyInput(ShowObj* show) {
    MSG msg;
    while (show->window && PeekMessageA(&msg, show->window, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
    }
}

// An audience show keeps its input. Otherwise the mouse queue is emptied unless keysOnly is set.
// SHOW_STOP works once here: if it is set, this call clears it and leaves the queued keys for the
// message loop; if not, the keys are removed.
void Drain(ShowObj* show, bool keysOnly) {
    if (Has(show, SHOW_AUDIENCE))
        return;
    if (!keysOnly)
        RemoveMouseInput(show);
    if (Has(show, SHOW_STOP))
        show->flags &= ~uint32_t(SHOW_STOP);
    else
        RemoveKeyInput(show);
}

} // namespace show_detail

namespace {

POINT PointOf(LPARAM lParam) {
    // Both halves are signed, since a client position left of or above the window is negative:
    // lParam 0x0014FFF6 gives x = -10, y = 20.
    return POINT{int16_t(lParam & 0xFFFF), int16_t((lParam >> 16) & 0xFFFF)};
}

// A step request from a key or click. While a step already waits for the
// pause to end, the request only ends the pause: that step goes on.
void RequestStep(ShowObj* show, int32_t direction) {
    // The count is above zero while ShowWaitWhilePaused runs further up the stack. The key handler
    // has cleared SHOW_PAUSED by now, so that loop ends once this message returns, and its step
    // carries on.
    if (show->pausedStepWaiting)
        return;
    show->previousPage = int16_t(show->currentPage);
    show->direction = direction;
    // SHOW_PLACED holds for one request: it keeps lastViewedPage as it stands and is then used up.
    // Without it the page being left becomes the last viewed one.
    if (Has(show, SHOW_PLACED))
        show->flags &= ~uint32_t(SHOW_PLACED);
    else
        show->lastViewedPage = int16_t(show->currentPage);
    ShowStep(show, direction);
}

bool PageAdvancesByItself(const ShowObj* show) {
    return show->timed || PageAttr(show, show->currentPage, SHOW_PAGE_ADVANCES) != 0;
}

// The pen's colour is an entry of the presentation's colour library; a
// show without a presentation draws in red.
COLORREF PenColour(const ShowObj* show) {
    ClrLib* lib = show->presentation ? PrsGetColorLib(show->presentation) : nullptr;
    if (!lib)
        return RGB(255, 0, 0);
    return ClrGetColor(lib, show->penColour ? show->penColour : 290);
}

// Draws from penPoint to the given point, on the window alone. The image DC does not get the line,
// so the next full blit from it wipes the pen marks. The caller moves penPoint on afterwards.
void DrawPenLine(ShowObj* show, POINT to) {
    HPEN pen = CreatePen(PS_SOLID, show->penWidth, PenColour(show));
    HGDIOBJ old = SelectObject(show->windowDC, pen);
    MoveToEx(show->windowDC, show->penPoint.x, show->penPoint.y, nullptr);
    LineTo(show->windowDC, to.x, to.y);
    // The old pen goes back first, because GDI does not delete a pen properly while a DC still has
    // it selected.
    SelectObject(show->windowDC, old);
    DeleteObject(pen);
}

} // namespace

namespace {

// Called from the timer handler, it holds that tick on the stack and pumps messages until the
// rehearsal clock runs again or the show stops or quits. The raised pumpDepth makes further ticks
// be noted instead of entering here a second time.
void WaitWhileRehearsalPaused(ShowObj* show) {
    if (!ShowIsRehearsePaused(show) || Has(show, SHOW_STOP))
        return;
    show->pumpDepth++;
    MSG msg;
    while (ShowIsRehearsePaused(show) && !Has(show, SHOW_STOP) && !Has(show, SHOW_QUIT)) {
        if (!GetMessageA(&msg, nullptr, 0, 0)) {
            // GetMessageA has taken WM_QUIT off the queue, so it is posted again. SHOW_QUIT then
            // ends the loop in ShowStart before it reads another message, which leaves the WM_QUIT
            // to the program's own loop.
            PostQuitMessage(int(msg.wParam));
            show->flags |= SHOW_QUIT;
            break;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    show->pumpDepth--;
    // This must follow the decrement, as the replay does nothing while pumpDepth is above zero.
    ShowReplayDeferredTimers(show);
}

} // namespace

// Blocks the calling step until SHOW_PAUSED is cleared or the show quits. pumpDepth makes timer
// ticks wait, and pausedStepWaiting makes RequestStep ignore new requests. Unlike the rehearsal
// wait it does not replay the held timers, so ShowReplayDeferredTimers has to be called once the
// step is over.
void ShowWaitWhilePaused(ShowObj* show) {
    if (!Has(show, SHOW_PAUSED))
        return;
    show->pumpDepth++;
    show->pausedStepWaiting++;
    MSG msg;
    while (Has(show, SHOW_PAUSED) && !Has(show, SHOW_QUIT)) {
        if (!GetMessageA(&msg, nullptr, 0, 0)) {
            PostQuitMessage(int(msg.wParam)); // the outer loop ends the show
            show->flags |= SHOW_QUIT;
            break;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    show->pausedStepWaiting--;
    show->pumpDepth--;
}

// Bit n stands for timer id n, so a mask of 0x0A posts ticks for ids 1 and 3. Inside a nested pump
// the bits are kept for a later call. The timers themselves were killed when noted, so each posted
// message is a single tick.
void ShowReplayDeferredTimers(ShowObj* show) {
    if (show->pumpDepth != 0 || !show->deferredTimers || !show->window)
        return;
    for (UINT id = 1; id < 32; id++)
        if (show->deferredTimers & (1u << id))
            PostMessageA(show->window, WM_TIMER, id, 0);
    show->deferredTimers = 0;
}

void ShowSetPointerVisible(ShowObj* show, int visible) {
    if (!visible) {
        // ShowCursor changes a counter, and the pointer is drawn while that is 0 or more. From 2,
        // three calls are needed to reach -1. Each hide lowers it at least once, so two hides in a
        // row may leave -2; the loop for showing makes up for that by counting until 0.
        while (ShowCursor(FALSE) >= 0) {
        }
    } else if (!Has(show, SHOW_AUDIENCE)) {
        // For an audience show the counter is left alone, though pointerVisible below still
        // records the request.
        while (ShowCursor(TRUE) < 0) {
        }
    }
    show->pointerVisible = visible;
}

void ShowSetTaskbarVisible(ShowObj* show, int visible) {
    if (!show->taskbar)
        return;
    // SW_SHOWNOACTIVATE brings the taskbar back without taking the activation from the current
    // window.
    ShowWindow(show->taskbar, visible ? SW_SHOWNOACTIVATE : SW_HIDE);
    UpdateWindow(show->taskbar);
}

void ShowResetInput(ShowObj* show) {
    if (show->tutorWindow && Has(show, SHOW_TUTOR))
        show->pen = 0;
    show->flags &= ~uint32_t(SHOW_PAUSED);
    show->pointerVisible = 1;
    show->penState = 0;
    show->previousPage = 0;
    show->direction = 1;
    // The starting point for the distance the mouse must travel before WM_MOUSEMOVE shows a hidden
    // pointer again.
    GetCursorPos(&show->reference);
}

// The same rectangle is used in source and destination, so both DCs must share the show's
// coordinates. A null rect copies the whole show area.
void ShowBlitImage(ShowObj* show, HDC source, HDC dest, const RECT* rect) {
    RECT r = rect ? *rect : RECT{0, 0, show->showWidth, show->showHeight};
    BitBlt(dest, r.left, r.top, r.right - r.left, r.bottom - r.top, source, r.left, r.top, SRCCOPY);
}

// Sets up the window and its DCs, presents the first page and stays in the message loop until the
// show ends. It returns 0 after a run, SHOW_ERR_NO_MEMORY if the page cache or image bitmap fails,
// and -1 for other failures. Handles made before a late failure stay in the show, where
// ShowTeardown tests and releases them.
int32_t ShowStart(ShowObj* show, HWND ownerWindow, WORD startPage) {
    const ShowSessionHooks* session = ShowSessionOf(show);
    if (session) {
        show->flags |= show->sessionMode;
        show->controlPanel = 0;
    }
    show->taskbar = FindWindowA("Shell_TrayWnd", nullptr);
    ShowSetTaskbarVisible(show, 0);
    show->flags |= SHOW_STARTING;
    show->lastViewedPage = 0;
    UIBeginWait(0);

    show->lastPage = PageCount(show);
    WORD first = startPage ? startPage : 1;
    // A start page of 0 means page 1. A page past the end, or a hidden one outside preview, is
    // handed to ShowNextVisiblePage: with page 3 hidden, a start at 3 asks for the next visible
    // page after it. A result of 0 or beyond lastPage means there is nothing to show.
    if (first > show->lastPage ||
        (!Has(show, SHOW_PREVIEW) && PageAttr(show, first, SHOW_PAGE_HIDDEN)))
        first = ShowNextVisiblePage(show, first);
    if (first == 0 || first > show->lastPage) {
        UIEndWait(0);
        return -1;
    }
    show->palette = nullptr;
    show->ownerWindow = ownerWindow;
    show->firstPage = first;

    RECT monitor = PlatMonitorRectOf(ownerWindow);
    int screenW = monitor.right - monitor.left, screenH = monitor.bottom - monitor.top;
    int x = monitor.left, y = monitor.top;
    // Centres the show on the owner's monitor: 1024 x 768 on 1920 x 1080 is moved by 448 and 156.
    // If just one side is smaller than the monitor, the other offset is negative and the overhang
    // is split: 1280 x 720 on 1024 x 768 gives -128 and 24.
    if (screenW > show->showWidth || screenH > show->showHeight) {
        x += (screenW - show->showWidth) / 2;
        y += (screenH - show->showHeight) / 2;
    }
    DWORD style = WS_POPUP | WS_CLIPSIBLINGS;
    // In these modes the show has further windows on top; clipping keeps blits to the window DC
    // from painting over its children.
    if (Has(show, SHOW_REHEARSE) || show->controlPanel || Has(show, SHOW_PRESENTER) ||
        Has(show, SHOW_PREVIEW))
        style |= WS_CLIPCHILDREN;
    // The last argument reaches ShowWndProc in WM_CREATE, which stores it in the window so that
    // later messages find their show.
    HWND hwnd = CreateWindowExA(0, SHOW_WINDOW_CLASS, TableText(23, 479, "Screen Show"), style, x,
                                y, show->showWidth, show->showHeight, ownerWindow, nullptr,
                                show->instance, show);
    if (!hwnd) {
        UIEndWait(0);
        return -1;
    }
    show->window = hwnd;
    show->windowDC = GetDC(hwnd);
    if (!show->windowDC) {
        UIEndWait(0);
        return -1;
    }

    show->pageDC = CreateCompatibleDC(nullptr);
    bool ok = show->pageDC && ShowCreatePageCache(show);
    if (ok) {
        show->imageDC = CreateCompatibleDC(show->windowDC);
        // The bitmap is made to match the window DC. A new memory DC holds a monochrome 1 x 1
        // bitmap, so asking for one compatible with imageDC would give a monochrome image.
        show->imageBitmap = show->imageDC ? CreateCompatibleBitmap(show->windowDC, show->showWidth,
                                                                   show->showHeight)
                                          : nullptr;
        ok = show->imageBitmap != nullptr;
        if (ok) {
            // The DC's first bitmap is kept so that ShowTeardown can select it back before
            // deleting ours.
            show->imageDCFirstBitmap = SelectObject(show->imageDC, show->imageBitmap);
            ShowPublishScreenCopy(show);
            // A new bitmap has undefined contents, and a WM_PAINT before the first page would copy
            // them to the screen.
            PatBlt(show->imageDC, 0, 0, show->showWidth, show->showHeight, BLACKNESS);
        }
    }
    if (!ok) {
        ErrPost(0, SHOW_ERR_NO_MEMORY);
        UIEndWait(0);
        return SHOW_ERR_NO_MEMORY;
    }

    ShowResetInput(show);
    if (show->controlPanel && ShowCreateControlPanel(show))
        ShowPlaceControlPanel(show);
    if (Has(show, SHOW_PREVIEW))
        ShowCreatePreviewButtons(show);
    if (Has(show, SHOW_REHEARSE) && !ShowRehearseCreate(show, first)) {
        UIEndWait(0);
        return -1;
    }
    if (session && Has(show, SHOW_PRESENTER) && session->panelCreate &&
        !session->panelCreate(show, first)) {
        UIEndWait(0);
        return -1;
    }
    // Input queued during the setup is dropped, so that an early click or key does not step past
    // the first page.
    RemoveMouseInput(show);
    RemoveKeyInput(show);
    if (session && session->started)
        session->started(show, first);
    ShowPresentPage(show, first);

    ModuleState& m = Module();
    // ShowTeardown can leave a finished show's window standing. It is destroyed here, after the
    // new show has presented its first page, so the old window stays up during the setup.
    if (m.leftWindow && m.leftWindow != hwnd) {
        DestroyWindow(m.leftWindow);
        m.leftWindow = nullptr;
    }
    if (m.leftTutorWindow) {
        DestroyWindow(m.leftTutorWindow);
        m.leftTutorWindow = nullptr;
    }

    // An owner may free the show while a message is handled (it opened
    // another presentation); the marker says so before the object is read.
    MSG msg;
    while (!m.freedDuringRun && !Has(show, SHOW_QUIT) && GetMessageA(&msg, nullptr, 0, 0)) {
        // WM_CLOSE is caught before dispatch, because DefWindowProcA would destroy the window
        // while the show still holds its DCs. The run result of 1 marks this way of ending.
        if (msg.message == WM_CLOSE && msg.hwnd == show->window) {
            show->flags |= SHOW_QUIT;
            show->runResult = 1;
            PostQuitMessage(0);
            break;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    // Our own loop consumed the show's WM_QUIT; one posted for the program
    // stays for the program's loop (only a WM_CLOSE above posts one here).
    return 0;
}

// Returns 1 if the key was dealt with and 0 if it should go on to DefWindowProcA. Clearing
// SHOW_PAUSED is what lets a step waiting in ShowWaitWhilePaused continue, so most branches do
// that first.
int ShowOnKey(ShowObj* show, UINT vk) {
    switch (vk) {
    case VK_BACK:
    case VK_PRIOR:
    case VK_RETURN:
    case VK_NEXT: {
        show->flags &= ~uint32_t(SHOW_PAUSED);
        bool forward = vk == VK_RETURN || vk == VK_NEXT;
        if (Has(show, SHOW_TUTOR)) {
            // A tutor page moves only where its role objects point.
            GRObject* role = ShowFindRoleObject(show, forward ? 1 : 2);
            // A nonzero result means the object's action has already dealt with the key, and no
            // step follows.
            if (role == nullptr || ShowDoClickAction(show, show->window, nullptr, role) != 0)
                return 1;
            RequestStep(show, 1);
            return 1;
        }
        RequestStep(show, forward ? 1 : -1);
        return 1;
    }
    case VK_ESCAPE:
        show->flags &= ~uint32_t(SHOW_PAUSED);
        ShowSetPointerVisible(show, 1);
        // Escape works in stages: while media plays or builds are pending, ShowCancelPage ends
        // those and returns 0. Only an Escape with nothing left to cancel goes on to ShowOnEscape.
        if (ShowCancelPage(show) == 1)
            ShowOnEscape(show);
        return 1;
    case VK_SPACE:
        show->flags ^= SHOW_PAUSED;
        return 1;
    case 'C':
    case VK_NUMPAD3:
        if (GetKeyState(VK_CONTROL) < 0) {
            RemoveKeyInput(show);
            show->flags |= SHOW_QUIT;
            PostMessageA(show->window, WM_QUIT, 0, 0);
        } else if (!PageAdvancesByItself(show)) {
            show->controlPanel = !show->controlPanel;
            // A show started without the panel makes it the first time it is asked for.
            if (show->controlPanel && !show->controlWindow && ShowCreateControlPanel(show))
                ShowPlaceControlPanel(show);
            ShowShowControlPanel(show, show->controlPanel);
            if (show->controlPanel)
                ShowSetPointerVisible(show, 1);
        }
        return 1;
    // Selects the show's palette again and repaints from the image DC, which also removes pen
    // lines.
    case VK_F9:
        ShowSelectPalette(show->palette, show->windowDC);
        ShowSelectPalette(show->palette, show->imageDC);
        ShowBlitImage(show, show->imageDC, show->windowDC, nullptr);
        return 1;
    case VK_F12:
        return 1;
    // Modifier keys leave a pause as it is, unlike the default case, so pressing Ctrl or Shift
    // alone does not resume the show.
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_CAPITAL:
        return 0;
    default:
        show->flags &= ~uint32_t(SHOW_PAUSED);
        return 1;
    }
}

namespace {

// The current page with every object into the screen copy, while builds run.
void RedrawWholePage(ShowObj* show) {
    if (show->buildCount == 0 || !show->imageDC)
        return;
    // The flag is on for this one drawing call; left on, later drawing would also treat every
    // object as visible.
    show->drawAllVisible = 1;
    ShowDrawPage(show, show->imageDC, show->currentPage, 1);
    show->drawAllVisible = 0;
}

} // namespace

// With stopMedia set, media stops and mode 0 also shows the finished page. Without it, mode 0
// returns to the show, as on activation or a click after a stop, and any other mode suspends it
// and brings the taskbar back. The advance timer is killed in all these cases; preview is left
// untouched.
void ShowPause(ShowObj* show, int stopMedia, int mode) {
    if (Has(show, SHOW_PREVIEW))
        return;
    KillShowTimer(show->window, SHOW_TIMER_ADVANCE);
    if (stopMedia) {
        ShowStopPlayingMedia(show);
        // Builds still to come are shown at once: the whole page.
        if (mode == 0) {
            RedrawWholePage(show);
            ShowBlitImage(show, show->imageDC, show->windowDC, nullptr);
        }
        return;
    }
    if (mode == 0) {
        ShowSetTaskbarVisible(show, 0);
        BringWindowToTop(show->window);
        if (!Has(show, SHOW_AUDIENCE)) {
            RemoveMouseInput(show);
            RemoveKeyInput(show);
        }
        show->flags &= ~uint32_t(SHOW_PAUSED | SHOW_STOP);
        ShowBlitImage(show, show->imageDC, show->windowDC, nullptr);
        ShowSetPointerVisible(show, 1);
        // While this is set, the right button does not step back and the left one does not start a
        // pen line. A build timer tick or ShowCancelPage clears it.
        show->stepHold = 1;
    } else {
        ShowStopPlayingMedia(show);
        // The two bits work apart: SHOW_PAUSED makes steps wait and advance ticks be ignored,
        // while SHOW_STOP makes the next click resume the show instead of stepping.
        show->flags |= SHOW_PAUSED | SHOW_STOP;
        RedrawWholePage(show);
        ShowBlitImage(show, show->imageDC, show->windowDC, nullptr);
        ShowSetTaskbarVisible(show, 1);
    }
}

// Returns 0 if there was something to cancel, either playing media or a page with builds, and 1 if
// the page was already at rest. Media comes first, so on a page with both, the first Escape stops
// the media and the next one completes the builds.
int ShowCancelPage(ShowObj* show) {
    KillShowTimer(show->window, SHOW_TIMER_ADVANCE);
    if (!Has(show, SHOW_AUDIENCE))
        RemoveKeyInput(show);
    if (ShowStopPlayingMedia(show))
        return 0;
    if (show->buildCount == 0)
        return 1;
    show->flags |= SHOW_STOP;
    show->stepHold = 0;
    ShowPause(show, 1, 0);
    return 0;
}

void ShowOnEscape(ShowObj* show) {
    // The goto dialog and the session's escape hook may run while timers still tick; with this bit
    // set the timer handler does not advance the page.
    show->flags |= SHOW_PAUSED;
    ShowSetPointerVisible(show, 1);
    if (const ShowSessionHooks* session = ShowSessionOf(show); session && session->escape) {
        session->escape(show);
        show->flags &= ~uint32_t(SHOW_PAUSED);
        return;
    }
    WORD chosen = 0;
    if (!Has(show, SHOW_REHEARSE))
        chosen = ShowRunGotoDialog(show);
    show->flags &= ~uint32_t(SHOW_PAUSED);
    if (chosen && !Has(show, SHOW_QUIT)) {
        // The current page is saved before it is replaced. It is then set one before the choice,
        // so that the normal forward step arrives there: choosing 7 sets 6 and steps by 1.
        show->lastViewedPage = int16_t(show->currentPage);
        show->currentPage = WORD(chosen - 1);
        show->direction = 1;
        show->previousPage = int16_t(chosen - 1);
        ShowStep(show, 1);
    }
}

LRESULT ShowWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_CREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(hwnd, 0, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
        return 0;
    }
    // Messages sent before WM_CREATE, or after ShowTeardown has cleared the stored pointer, find
    // no show and get default handling.
    ShowObj* show = FromWindow(hwnd);
    if (!show)
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    switch (msg) {
    case WM_DESTROY:
        ShowSetPointerVisible(show, 1);
        break;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // BeginPaint runs even if a movie is active and nothing is copied: it validates the update
        // region, without which WM_PAINT would keep coming.
        HDC dc = BeginPaint(hwnd, &ps);
        // A playing movie draws itself.
        if (show->imageDC && !MediaIsMovieActive())
            ShowBlitImage(show, show->imageDC, dc, &ps.rcPaint);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_ERASEBKGND:
        if (Has(show, SHOW_STARTING))
            break;
        // Reporting the background as erased avoids a flash before the image is copied. During the
        // start there may be no picture yet, so the default erase is used.
        return 1;
    case WM_ACTIVATEAPP:
        // wParam is nonzero when the program gains activation, which resumes the show (mode 0),
        // and zero when it loses it (mode 1).
        if (!Has(show, SHOW_STARTING))
            ShowPause(show, 0, wParam ? 0 : 1);
        break;
    case WM_KEYDOWN:
        if (ShowOnKey(show, UINT(wParam)))
            return 0;
        break;
    case WM_SYSKEYDOWN:
        ShowPause(show, 0, 1);
        break;
    case WM_COMMAND:
    case WMU_COMMAND:
        if (ShowOnCommand(show, LOWORD(wParam)))
            return 0;
        break;
    case WM_SYSCOMMAND:
        // The system uses the low four bits of wParam itself, so they are masked off: 0xF063 still
        // compares equal to SC_CLOSE, 0xF060. Closing then takes the same staged path as Escape.
        if ((wParam & 0xFFF0) == SC_CLOSE) {
            PostMessageA(hwnd, WM_KEYDOWN, VK_ESCAPE, 0);
            return 0;
        }
        break;
    case WM_TIMER: {
        UINT id = UINT(wParam);
        if (show->pumpDepth > 0) {
            // Inside a nested pump: hold the tick and replay it once later.
            KillShowTimer(hwnd, id);
            // The mask has 32 bits, so a larger id cannot be noted and the shift stays in range.
            if (id < 32)
                show->deferredTimers |= 1u << id;
            return 0;
        }
        // A paused rehearsal clock holds the page's timers until it runs again.
        if (!Has(show, SHOW_PRESENTER) && !Has(show, SHOW_AUDIENCE))
            WaitWhileRehearsalPaused(show);
        if (id == SHOW_TIMER_BUILD)
            show->stepHold = 0;
        if (id == SHOW_TIMER_ADVANCE && !Has(show, SHOW_PAUSED)) {
            show->previousPage = int16_t(show->currentPage);
            show->lastViewedPage = int16_t(show->currentPage);
            show->direction = 1;
            // The kill must come before the step: ShowStep may set a timer with the same id for
            // the next page, and a later kill would remove that one.
            KillShowTimer(hwnd, SHOW_TIMER_ADVANCE);
            ShowStep(show, 1);
        }
        return 0;
    }
    case WM_LBUTTONDOWN: {
        POINT p = PointOf(lParam);
        show->reference = p;
        // penState is 0 for no stroke, 1 for a pressed pen that has not drawn and 2 once a line
        // exists. The release handler uses it to tell a click from a stroke.
        if (Has(show, SHOW_TUTOR) || show->stepHold || Has(show, SHOW_PREVIEW) || !show->pen) {
            show->penState = 0;
        } else {
            show->penState = 1;
            show->penPoint = p;
        }
        return 0;
    }
    case WM_MOUSEMOVE: {
        POINT p = PointOf(lParam);
        if (show->penState) {
            // The distance is measured from the press point, so a shaky click draws nothing:
            // pressed at x = 100, a move to 106 is ignored and one to 107 draws. A release before
            // that still counts as a click.
            if ((std::abs(p.x - show->reference.x) > 6 || std::abs(p.y - show->reference.y) > 6) &&
                show->pointerVisible) {
                DrawPenLine(show, p);
                show->penPoint = p;
                show->penState = 2;
            }
        } else {
            POINT screen;
            GetCursorPos(&screen);
            if ((std::abs(screen.x - show->reference.x) > 150 ||
                 std::abs(screen.y - show->reference.y) > 150) &&
                !Has(show, SHOW_STARTING) && !show->pointerVisible)
                ShowSetPointerVisible(show, 1);
        }
        return 0;
    }
    case WM_LBUTTONUP:
        // After a stop, the click only resumes the show; neither its click action nor a step is
        // run.
        if (Has(show, SHOW_STOP)) {
            show->penState = 0;
            ShowPause(show, 0, 0);
            return 0;
        }
        // This release ends a drawn line, so it must not turn the page.
        if (show->penState == 2) {
            show->penState = 0;
            return 0;
        }
        show->penState = 0;
        if (!Has(show, SHOW_PREVIEW)) {
            // Any release is a click, the corner (0, 0) included.
            POINT at = show->reference;
            if (ShowDoClickAction(show, hwnd, &at, nullptr) != 0)
                return 0;
        }
        RequestStep(show, 1);
        return 0;
    case WM_RBUTTONDOWN:
        if (Has(show, SHOW_TUTOR))
            return 0;
        if (Has(show, SHOW_STOP))
            ShowPause(show, 0, 0);
        else if (show->stepHold == 0)
            RequestStep(show, -1);
        return 0;
    case WM_QUERYNEWPALETTE:
        if (Has(show, SHOW_STARTING))
            return 0;
        if (show->palette && !MediaIsMovieActive()) {
            SelectPalette(show->windowDC, show->palette, FALSE);
            RealizePalette(show->windowDC);
            SelectPalette(show->imageDC, show->palette, FALSE);
            RealizePalette(show->imageDC);
        }
        return 1;
    case WM_PALETTECHANGED:
        // A movie's palette must not hide the panel the presenter works with.
        if (MediaIsMovieActive() && show->panelWindow &&
            (Has(show, SHOW_REHEARSE) || Has(show, SHOW_PRESENTER)))
            BringWindowToTop(show->panelWindow);
        // Realizing a palette sends this message to the windows again, so the show must skip the
        // one it caused itself or it would answer without end. Here the palette is realized as a
        // background one, and a repaint follows only if entries changed.
        if (reinterpret_cast<HWND>(wParam) != hwnd && show->palette) {
            SelectPalette(show->windowDC, show->palette, TRUE);
            UINT changed = RealizePalette(show->windowDC);
            SelectPalette(show->imageDC, show->palette, TRUE);
            changed += RealizePalette(show->imageDC);
            if (changed)
                InvalidateRect(hwnd, nullptr, FALSE);
        }
        return 0;
    case WMU_MEDIANOTIFY:
    case WMU_MEDIAEVENT:
        return ShowOnMediaMessage(show, msg, wParam, lParam);
    case WMU_SHOWQUIT:
        show->flags |= SHOW_QUIT;
        return 0;
    default:
        break;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// Releases what ShowStart made, in an order that matters: session hooks first, while the show is
// still whole, then media and panels, then GDI objects, and the window last. window is null
// afterwards, so a second call stops at the test below.
void ShowTeardown(ShowObj* show) {
    if (const ShowSessionHooks* session = ShowSessionOf(show)) {
        if (Has(show, SHOW_PRESENTER) && session->panelDestroy)
            session->panelDestroy(show);
        if (session->ending)
            session->ending(show);
        ShowAttachSession(show, nullptr, 0);
    }
    show->homeDirectory.clear();
    if (!show->window)
        return;
    ShowStopPlayingMedia(show);
    ShowSetPointerVisible(show, 1);
    if (show->pages && show->pages->setCurrent && show->currentPage)
        show->pages->setCurrent(show->pagesData, show->currentPage);
    ShowSetTaskbarVisible(show, 1);
    if (Has(show, SHOW_REHEARSE) || show->rehearse)
        ShowRehearseDestroy(show);
    if (show->controlWindow)
        DestroyWindow(show->controlWindow);
    show->controlWindow = nullptr;
    // The stock palette replaces the show's in all three DCs, so that the show's palettes are no
    // longer selected when they are deleted below.
    HPALETTE def = static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE));
    if (show->imageDC)
        SelectPalette(show->imageDC, def, TRUE);
    if (show->pageDC)
        SelectPalette(show->pageDC, def, TRUE);
    if (show->windowDC)
        SelectPalette(show->windowDC, def, TRUE);
    if (show->pageDC && show->pageDCFirstBitmap)
        SelectObject(show->pageDC, show->pageDCFirstBitmap);
    show->pageDCFirstBitmap = nullptr;
    show->palette = nullptr;
    if (show->retiredPalette)
        DeleteObject(show->retiredPalette);
    show->retiredPalette = nullptr;
    for (ShowCacheSlot& slot : show->cache) {
        if (slot.bitmap)
            DeleteObject(slot.bitmap);
        if (slot.palette)
            DeleteObject(slot.palette);
        slot = ShowCacheSlot{};
    }
    if (show->pageDC)
        DeleteDC(show->pageDC);
    show->pageDC = nullptr;
    // The published copy is withdrawn before its DC and bitmap are deleted, so nobody is left with
    // a dead handle.
    ShowPublishScreenCopy(nullptr);
    if (show->imageDC) {
        if (show->imageDCFirstBitmap)
            SelectObject(show->imageDC, show->imageDCFirstBitmap);
        DeleteDC(show->imageDC);
    }
    if (show->imageBitmap)
        DeleteObject(show->imageBitmap);
    show->imageDC = nullptr;
    show->imageBitmap = nullptr;
    show->imageDCFirstBitmap = nullptr;
    if (show->windowDC)
        ReleaseDC(show->window, show->windowDC);
    show->windowDC = nullptr;
    // From here on ShowWndProc no longer finds the show, so messages sent during destruction
    // cannot reach it. That includes WM_DESTROY, which is why the pointer was made visible
    // earlier.
    SetWindowLongPtrA(show->window, 0, 0);
    KillShowTimer(show->window, SHOW_TIMER_ADVANCE);
    // A window registered as leftWindow stays up with redrawing switched off, and the next
    // ShowStart destroys it. The tutor window below follows the same rule.
    if (Module().leftWindow == show->window)
        SendMessageA(show->window, WM_SETREDRAW, 0, 0);
    else
        DestroyWindow(show->window);
    show->window = nullptr;
    if (show->tutorWindow) {
        SetWindowLongPtrA(show->tutorWindow, 0, 0);
        if (Module().leftWindow)
            Module().leftTutorWindow = show->tutorWindow;
        else
            DestroyWindow(show->tutorWindow);
        show->tutorWindow = nullptr;
    }
    for (HWND& b : show->previewButtons)
        b = nullptr; // children of the show window, gone with it
    show->trans = TransContext{};
}

namespace {

LRESULT ShowTutorProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_CREATE: {
        auto* cs = reinterpret_cast<CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(hwnd, 0, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
        return 0;
    }
    case WM_SETFOCUS:
        // The tutor window does not keep the focus; passing it on means that keys still arrive in
        // ShowWndProc.
        if (ShowObj* show = FromWindow(hwnd); show && show->window)
            SetFocus(show->window);
        return 0;
    case WM_PAINT:
        // Nothing is drawn here, but the region must be validated or WM_PAINT would be sent again
        // and again.
        ValidateRect(hwnd, nullptr);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
        return 0;
    default:
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}

} // namespace

// Returns 0 on failure and 1 otherwise. Holding Shift skips the window and still returns 1, so
// success does not mean that tutorWindow is set; users of it have to test it.
int ShowCreateTutorWindow(ShowObj* show) {
    if (GetKeyState(VK_SHIFT) < 0)
        return 1;
    WNDCLASSA wc{};
    if (!GetClassInfoA(show->instance, "PgTShowTutor", &wc)) {
        // The failed lookup may have touched the struct, so it is cleared before being filled. The
        // class is registered once and found by GetClassInfoA on later calls.
        wc = WNDCLASSA{};
        wc.style = CS_OWNDC;
        wc.lpfnWndProc = &ShowTutorProc;
        wc.cbWndExtra = 4;
        wc.hInstance = show->instance;
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
        wc.lpszClassName = "PgTShowTutor";
        if (!RegisterClassA(&wc))
            return 0;
    }
    RECT monitor = PlatMonitorRectOf(show->ownerWindow);
    show->tutorWindow = CreateWindowExA(0, "PgTShowTutor", "", WS_POPUP, monitor.left, monitor.top,
                                        monitor.right - monitor.left, monitor.bottom - monitor.top,
                                        show->ownerWindow, nullptr, show->instance, show);
    return show->tutorWindow ? 1 : 0;
}
