// The rehearse panel: its layout, its clock and the page times it stores
// (see show_panels.h for how the clock counts).
#include "show/show_panels.h"

#include "show/show_internal.h"
#include "show/show_media.h"

#include "shell/error_queue.h"
#include "shell/misc_utils.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

using namespace show_detail;

namespace {

// Null means GetTickCount.
DWORD (*g_clock)() = nullptr;

// Milliseconds with no fixed origin: a reading means something only as the difference from another
// one.
int32_t Now() {
    return int32_t(g_clock ? g_clock() : GetTickCount());
}

constexpr WORD kBitmapPrev = 761, kBitmapNext = 762;
// The panel takes the notes button's size from 133 alone, and 137 is later shown in the same
// space.
constexpr WORD kBitmapNotes = 133, kBitmapNoNotes = 137;

// Seconds stored for the page. -1 stands for no time, also for page 0 or a source without getTime;
// 0 is a real time, so callers test for >= 0.
int32_t PageTime(const ShowObj* show, WORD page) {
    if (!page || !show->pages || !show->pages->getTime)
        return -1;
    return show->pages->getTime(show->pagesData, page);
}

bool HasNotes(const ShowObj* show, WORD page) {
    return page && show->pages && show->pages->hasSpeakerText &&
           show->pages->hasSpeakerText(show->pagesData, page);
}

void ShowNotesState(ShowObj* show, WORD page) {
    IconGrpSetItemBitmapId(show->rehearse->speakerGroup, REHEARSE_NOTES,
                           HasNotes(show, page) ? kBitmapNotes : kBitmapNoNotes);
}

// The button names what a click will do: pauseText ("Continue") shows while paused, runText
// ("Pause") while running.
void SetPauseText(ShowRehearse* r) {
    IconGrpSetItemText(r->clockGroup, REHEARSE_PAUSE, r->paused ? r->pauseText : r->runText);
}

// A second call changes nothing, so pauseStart keeps the moment the clock really stopped.
void Pause(ShowRehearse* r, int32_t now) {
    if (r->paused)
        return;
    r->paused = 1;
    r->pauseStart = now;
    SetPauseText(r);
}

// Moves both starts forward by the length of the pause, which takes it out of both times. With
// pageStart 1000, pauseStart 5000 and now 8000, pageStart becomes 4000 and the page goes on from 4
// seconds.
void Resume(ShowRehearse* r, int32_t now) {
    if (!r->paused)
        return;
    int32_t pause = now - r->pauseStart;
    r->pageStart += pause;
    r->showStart += pause;
    r->paused = 0;
    SetPauseText(r);
}

// While paused this stands still at pauseStart, which freezes the page time and the total
// together.
int32_t ClockNow(const ShowRehearse* r) {
    return r->paused ? r->pauseStart : Now();
}

// The panel's neighbour page `page` takes over the clock: a page timed
// before opens paused at its time, an untimed one runs from 0.
void TakeOver(ShowObj* show, WORD page) {
    ShowRehearse* r = show->rehearse;
    int32_t now = Now();
    r->pageStart = now;
    int32_t t = PageTime(show, page);
    if (t >= 0) {
        Pause(r, now);
        // Counted back from pauseStart, not from now, because Pause keeps an older pauseStart if
        // the clock was already stopped. With pauseStart 50000 and t 12, pageStart is 38000 and
        // the panel shows 12 seconds. showStart stays as it is.
        r->pageStart = r->pauseStart - t * 1000;
    } else {
        Resume(r, now);
    }
    ShowNotesState(show, page);
}

// The background is not erased: ShowRehearsePaint fills the boxes again under the text, so the old
// digits go without a flicker.
void InvalidateTimes(ShowObj* show, bool label = false) {
    if (!show->panelWindow || !show->rehearse)
        return;
    InvalidateRect(show->panelWindow, &show->rehearse->pageTime, FALSE);
    InvalidateRect(show->panelWindow, &show->rehearse->totalTime, FALSE);
    // The label names the page; it changes with it.
    if (label)
        InvalidateRect(show->panelWindow, &show->rehearse->pageLabel, FALSE);
}

// Negative seconds are shown as 0; cast to DWORD, -1 would become 4294967295. No size is passed
// on, so the caller's buffer must hold the whole text.
void FormatSeconds(int32_t seconds, char* out) {
    IntlFormatDuration(DWORD(std::max<int32_t>(seconds, 0)), out);
}

} // namespace

// Null brings back GetTickCount. Stored starts are not converted, so a change during a rehearsal
// would mix readings of two clocks.
void ShowRehearseSetClock(DWORD (*now)()) {
    g_clock = now;
}

// Measures in the default font, whatever font the DC holds, and adds 20 pixels to the width for
// the button around the text.
void ShowMeasureText(HDC dc, const char* text, SIZE* out) {
    *out = SIZE{};
    HFONT font = UICreateDefaultFont();
    HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
    GetTextExtentPoint32A(dc, text, int(std::strlen(text)), out);
    out->cx += 20;
    if (font) {
        // The font must leave the DC before it can be deleted.
        SelectObject(dc, old);
        DeleteObject(font);
    }
}

// The size comes from the bitmap itself, so buttons follow the resource. A bitmap that does not
// load gives a 24 by 24 picture plus borders, and the layout can go on.
void ShowMeasureBitmap(WORD bitmapId, SIZE* out) {
    *out = SIZE{};
    HBITMAP bmp = LoadBitmapA(ErrResourceModule(), reinterpret_cast<LPCSTR>(uintptr_t(bitmapId)));
    BITMAP bm{};
    if (bmp && GetObjectA(bmp, sizeof bm, &bm))
        *out = SIZE{bm.bmWidth + 2 * GetSystemMetrics(SM_CYBORDER), std::abs(bm.bmHeight)};
    else
        *out = SIZE{24 + 2 * GetSystemMetrics(SM_CYBORDER), 24}; // no picture: a button still fits
    if (bmp)
        DeleteObject(bmp);
}

// Whole seconds, rounded down: 12999 ms gives 12. Without a panel the answer is 0.
int32_t ShowRehearsePageSeconds(const ShowObj* show) {
    const ShowRehearse* r = show ? show->rehearse : nullptr;
    return r ? (ClockNow(r) - r->pageStart) / 1000 : 0;
}

int32_t ShowRehearseTotalSeconds(const ShowObj* show) {
    const ShowRehearse* r = show ? show->rehearse : nullptr;
    return r ? (ClockNow(r) - r->showStart) / 1000 : 0;
}

int ShowIsRehearsePaused(const ShowObj* show) {
    return show && Has(show, SHOW_REHEARSE) && show->rehearse ? show->rehearse->paused : 0;
}

// Measures all texts and pictures first, then places the parts from left to right in one centred
// row. Needs show->rehearse to be set. On failure it returns 0 and leaves what it has made so far;
// ShowRehearseDestroy copes with that state.
int ShowRehearseCreatePanel(ShowObj* show) {
    ShowRehearse* r = show->rehearse;
    const char* pageLabel = TableText(23, 293, "Page %d");
    const char* totalLabel = TableText(23, 294, "Total");
    const char* notesText = TableText(23, 378, "Notes");
    const char* restartText = TableText(23, 383, "Restart");
    r->runText = TableText(23, 384, "Pause");
    r->pauseText = TableText(23, 385, "Continue");
    const char* endText = TableText(23, 386, "End");

    HDC screen = GetDC(nullptr);
    char longest[32];
    // 36000 seconds are 10 hours; the width of that text is the room each time gets.
    IntlFormatDuration(36000, longest);
    HFONT font = UICreateDefaultFont();
    HGDIOBJ oldFont = font ? SelectObject(screen, font) : nullptr;
    auto extent = [&](const char* text) {
        SIZE s{};
        GetTextExtentPoint32A(screen, text, int(std::strlen(text)), &s);
        return s;
    };
    SIZE timeSize = extent(longest), pageSize = extent(pageLabel), totalSize = extent(totalLabel);
    if (font) {
        SelectObject(screen, oldFont);
        DeleteObject(font);
    }
    // Each column fits the wider of its label and its time, as the two stand one above the other.
    int P = std::max(pageSize.cx, timeSize.cx), T = std::max(totalSize.cx, timeSize.cx);
    SIZE B{}, A{}, restart{}, end{}, run{}, pause{};
    ShowMeasureBitmap(kBitmapNotes, &B);
    ShowMeasureBitmap(kBitmapPrev, &A);
    ShowMeasureText(screen, restartText, &restart);
    ShowMeasureText(screen, endText, &end);
    ShowMeasureText(screen, r->runText, &run);
    ShowMeasureText(screen, r->pauseText, &pause);
    ReleaseDC(nullptr, screen);
    // K fits both texts of the pause button, so switching between them needs no new layout.
    int R = restart.cx, E = end.cx, K = std::max(run.cx, pause.cx);

    WNDCLASSA existing{};
    // A class name can be registered only once per instance, and a second rehearsal finds it still
    // there.
    if (!GetClassInfoA(show->instance, REHEARSE_PANEL_CLASS, &existing)) {
        WNDCLASSA wc{};
        wc.lpfnWndProc = &ShowRehearseProc;
        wc.cbWndExtra = 4;
        wc.hInstance = show->instance;
        wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(DKGRAY_BRUSH));
        wc.lpszClassName = REHEARSE_PANEL_CLASS;
        if (!RegisterClassA(&wc))
            return 0;
    }
    if (!IconBoxRegisterClasses(show->instance))
        return 0;

    // The panel is 8 pixels higher than its buttons. If two rows of text need more, the buttons
    // grow with it: with B.cy 24 and text 13 high, labelRows is 38, so H becomes 38 and B.cy 30.
    int H = B.cy + 8;
    int labelRows = 2 * totalSize.cy + 12;
    if (labelRows > H) {
        H = labelRows;
        B.cy = H - 8;
    }
    // The panel lies along the bottom edge of the show window. The last argument reaches
    // ShowRehearseProc in WM_CREATE, before this call returns.
    show->panelWindow = CreateWindowExA(0, REHEARSE_PANEL_CLASS, "", WS_CHILD | WS_VISIBLE, 0,
                                        show->showHeight - H, show->showWidth, H, show->window,
                                        reinterpret_cast<HMENU>(uintptr_t(REHEARSE_PANEL_ID)),
                                        show->instance, show);
    if (!show->panelWindow)
        return 0;

    HWND panel = show->panelWindow;
    HMODULE res = ErrResourceModule();
    // The 70 is the sum of the fixed gaps below: 15 + 10 before the restart button, 10 after it,
    // 20 inside the total box and 5 before each of the three parts that follow. Change a gap and
    // this sum must change too, or the row is no longer centred.
    int W = P + T + R + K + B.cx + E + 2 * A.cx + 70;
    int x0 = (show->showWidth - W) / 2;
    int y = (H - B.cy) / 2, mid = H / 2, th = pageSize.cy;
    // This box also encloses the restart button and ends 5 pixels past it. The right and bottom
    // edges of both boxes belong to the box; the painting code relies on that.
    r->pageBox = RECT{x0, y, x0 + R + P + 30, y + B.cy - 1};
    // Labels end at the panel's middle line and times begin there.
    r->pageLabel = RECT{x0 + 1, mid - th, x0 + 15 + P, mid};
    r->pageTime = RECT{x0 + 15, mid, x0 + 15 + P, mid + th};

    // The restart button is lower than the others because it sits inside the page box.
    int restartX = x0 + 15 + P + 10, restartH = B.cy - 9;
    HWND restartGroup =
        IconGrpCreate(panel, show->instance, 1, restartX, (H - restartH) / 2, R, restartH);
    IconGrpAddItem(restartGroup, res, ICON_TEXT_FACE, 0, REHEARSE_RESTART, 0, 0, R, restartH);
    IconGrpSetItemText(restartGroup, REHEARSE_RESTART, restartText);

    int totalX = restartX + R + 10;
    r->totalBox = RECT{totalX, y, totalX + T + 20, y + B.cy - 1};
    r->totalLabel = RECT{totalX + 10, mid - totalSize.cy, totalX + 10 + T, mid};
    r->totalTime = RECT{totalX + 10, mid, totalX + 10 + T, mid + totalSize.cy};

    int clockX = r->totalBox.right + 5, clockW = K + 2 * A.cx;
    // Previous, pause and next share one group without gaps, so its width is K plus two arrow
    // widths.
    r->clockGroup = IconGrpCreate(panel, show->instance, 3, clockX, y, clockW, B.cy);
    IconGrpAddItem(r->clockGroup, res, ICON_COPY_BITMAP, kBitmapPrev, REHEARSE_PREV, 0, 0, A.cx,
                   B.cy);
    IconGrpAddItem(r->clockGroup, res, ICON_TEXT_FACE, 0, REHEARSE_PAUSE, A.cx, 0, K, B.cy);
    IconGrpAddItem(r->clockGroup, res, ICON_COPY_BITMAP, kBitmapNext, REHEARSE_NEXT, A.cx + K, 0,
                   A.cx, B.cy);
    IconGrpSetItemText(r->clockGroup, REHEARSE_PAUSE, r->runText);

    int notesX = clockX + clockW + 5;
    r->speakerGroup = IconGrpCreate(panel, show->instance, 1, notesX, y, B.cx, B.cy);
    IconGrpAddItem(r->speakerGroup, res, 0x3100, kBitmapNotes, REHEARSE_NOTES, 0, 0, B.cx, B.cy);
    IconGrpSetItemText(r->speakerGroup, REHEARSE_NOTES, notesText);

    int endX = notesX + B.cx + 5;
    HWND endGroup = IconGrpCreate(panel, show->instance, 1, endX, y, E, B.cy);
    IconGrpAddItem(endGroup, res, ICON_TEXT_FACE, 0, REHEARSE_END, 0, 0, E, B.cy);
    IconGrpSetItemText(endGroup, REHEARSE_END, endText);

    // One missing group fails the whole panel.
    if (!restartGroup || !r->clockGroup || !r->speakerGroup || !endGroup)
        return 0;
    ShowWindow(panel, SW_SHOW);
    return 1;
}

// Returns 0 on failure with show->rehearse, and perhaps the panel window, still set for
// ShowRehearseDestroy. A start page that already has a time opens paused at that time.
int ShowRehearseCreate(ShowObj* show, WORD startPage) {
    show->rehearse = new (std::nothrow) ShowRehearse;
    if (!show->rehearse || !ShowRehearseCreatePanel(show))
        return 0;
    ShowRehearse* r = show->rehearse;
    if (!SetShowTimer(show->panelWindow, REHEARSE_TIMER, 1000))
        return 0;
    r->firstTimeStored = 0;
    int32_t now = Now();
    int32_t t = PageTime(show, startPage);
    r->pageStart = now;
    if (t >= 0) {
        Pause(r, now);
        r->pageStart = now - t * 1000;
    }
    ShowNotesState(show, startPage);
    int64_t stored = 0;
    // The test for 0 ends the loop if the count is 65535, where p++ wraps and p <= count would
    // stay true.
    for (WORD p = 1; p <= PageCount(show) && p != 0; p++)
        if (int32_t pt = PageTime(show, p); pt >= 0)
            stored += pt;
    // The total opens at the sum of the stored times: pages of 12 and 30 seconds put showStart 42
    // seconds back. The product is taken in 64 bits, so a large sum does not overflow.
    r->showStart = int32_t(now - stored * 1000);
    return 1;
}

// Works on a half-made panel too, and a second call finds nothing to do.
void ShowRehearseDestroy(ShowObj* show) {
    if (show->panelWindow) {
        KillShowTimer(show->panelWindow, REHEARSE_TIMER);
        // Cleared first, so that messages sent during DestroyWindow get default handling instead
        // of reaching the show.
        SetWindowLongPtrA(show->panelWindow, 0, 0);
        DestroyWindow(show->panelWindow);
        show->panelWindow = nullptr;
    }
    delete show->rehearse;
    show->rehearse = nullptr;
}

LRESULT ShowRehearseProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_CREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(hwnd, 0, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
        return 0;
    }
    auto* show = reinterpret_cast<ShowObj*>(GetWindowLongPtrA(hwnd, 0));
    // Covers messages that come before WM_CREATE and those that come during teardown.
    if (!show || !show->rehearse)
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    switch (msg) {
    case WM_PAINT:
        ShowRehearsePaint(show);
        return 0;
    case WM_COMMAND:
    case WMU_COMMAND:
        // Only clicks: hover and double-click notes are not commands.
        if (msg == WM_COMMAND || lParam == ICON_NOTIFY_CLICK)
            ShowRehearseCommand(show, LOWORD(wParam));
        return 0;
    case WM_TIMER:
        // A stopped clock shows the same digits, so there is nothing to repaint.
        if (!show->rehearse->paused)
            InvalidateTimes(show);
        return 0;
    default:
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}

// Computes both times afresh at each paint; the timer only asks for the repaint and keeps no
// count, so a late tick costs no time.
void ShowRehearsePaint(ShowObj* show) {
    ShowRehearse* r = show->rehearse;
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(show->panelWindow, &ps);
    int saved = SaveDC(dc);
    SelectObject(dc, GetStockObject(LTGRAY_BRUSH));
    SetBkColor(dc, RGB(192, 192, 192));
    // Rectangle leaves out the right and bottom edges, while the stored boxes include them, hence
    // the + 1.
    for (const RECT* box : {&r->pageBox, &r->totalBox})
        Rectangle(dc, box->left, box->top, box->right + 1, box->bottom + 1);
    HFONT font = UICreateDefaultFont();
    if (font)
        SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    char text[64];
    FormatSeconds(ShowRehearsePageSeconds(show), text);
    DrawTextA(dc, text, -1, &r->pageTime, DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
    FormatSeconds(ShowRehearseTotalSeconds(show), text);
    DrawTextA(dc, text, -1, &r->totalTime, DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
    char label[128];
    // The label takes the page number where its text has one place for it.
    const char* format = TableText(23, 293, "Page %d");
    const char* place = std::strchr(format, '%');
    // The text comes from a table and serves as a format only if its first % starts %d and no
    // other % follows. Something like "%d of %d" would read an argument that is not passed, so it
    // is printed as it stands.
    if (place && place[1] == 'd' && !std::strchr(place + 1, '%'))
        std::snprintf(label, sizeof label, format, int(show->currentPage));
    else
        std::snprintf(label, sizeof label, "%s", format);
    DrawTextA(dc, label, -1, &r->pageLabel, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    DrawTextA(dc, TableText(23, 294, "Total"), -1, &r->totalLabel,
              DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    // Takes the font and brush out of the DC; only then can the font be deleted.
    RestoreDC(dc, saved);
    if (font)
        DeleteObject(font);
    EndPaint(show->panelWindow, &ps);
}

void ShowRehearseCommand(ShowObj* show, WORD id) {
    ShowRehearse* r = show->rehearse;
    if (!r)
        return;
    switch (id) {
    case REHEARSE_PREV:
        // The arrow buttons act as Page Up and Page Down, so a click takes the same way through
        // the show window as the key.
        SendMessageA(show->window, WM_KEYDOWN, VK_PRIOR, 0);
        break;
    case REHEARSE_NEXT:
        SendMessageA(show->window, WM_KEYDOWN, VK_NEXT, 0);
        break;
    case REHEARSE_PAUSE:
        if (r->paused)
            Resume(r, Now());
        else
            Pause(r, Now());
        InvalidateTimes(show);
        break;
    case REHEARSE_NOTES:
        // Builds still running are cancelled before the owner is called.
        if (show->buildCount)
            ShowCancelPage(show);
        ShowNotifyOwner(show, SHOW_OWNER_SPEAKER_TEXT, show->currentPage, 0);
        // Looked up again after the owner's call, as the page's text may have changed meanwhile.
        ShowNotesState(show, show->currentPage);
        break;
    case REHEARSE_END:
        // Both timers stop first, so no new advance or clock tick is raised while the show is
        // being ended.
        KillShowTimer(show->window, SHOW_TIMER_ADVANCE);
        KillShowTimer(show->panelWindow, REHEARSE_TIMER);
        ShowStopPlayingMedia(show);
        if (show->buildCount)
            ShowCancelPage(show);
        // Stores the last page's time and tells the owner, while currentPage is still valid and
        // before the quit flag is set.
        ShowRehearseFinish(show);
        // ShowRehearseFinish leaves the clock paused. SHOW_PAUSED must go as well, since a step
        // waiting in ShowWaitWhilePaused pumps messages as long as it is set.
        r->paused = 0;
        show->flags &= ~uint32_t(SHOW_PAUSED);
        show->flags |= SHOW_QUIT;
        PostMessageA(show->window, WM_QUIT, 0, 0);
        break;
    case REHEARSE_RESTART: {
        int32_t now = Now();
        int32_t spent = ClockNow(r) - r->pageStart;
        // The page's time also leaves the total. With showStart 0, pageStart 20000, pauseStart
        // 50000 and now 60000, spent is 30000 and the pause adds 10000: showStart is 40000, so the
        // total falls from 50 to 20 seconds and the page starts at 0.
        r->showStart += spent;
        if (r->paused) {
            // The pause so far is over with the page's time.
            r->showStart += now - r->pauseStart;
            r->paused = 0;
            SetPauseText(r);
        }
        r->pageStart = now;
        InvalidateTimes(show);
        break;
    }
    default:
        break;
    }
}

// Hands the time of currentPage to the page source, so it must run before currentPage moves on and
// before TakeOver sets a new pageStart.
void ShowRehearseStore(ShowObj* show) {
    ShowRehearse* r = show->rehearse;
    if (!r || show->currentPage == 0)
        return;
    // The mark works once: it is cleared even when it names another page, and only a match leaves
    // the time unstored.
    if (r->skipStore) {
        bool skip = r->skipStore == show->currentPage;
        r->skipStore = 0;
        if (skip)
            return;
    }
    int32_t now = Now();
    // Moves the starts past the pause so far but stays paused. With pageStart 0, pauseStart 12000
    // and now 20000, pageStart becomes 8000 and 12 seconds are stored, not 20. The new pauseStart
    // keeps the same stretch from being counted twice.
    if (r->paused) {
        int32_t pause = now - r->pauseStart;
        r->pageStart += pause;
        r->showStart += pause;
        r->pauseStart = now;
    }
    if (show->pages && show->pages->setTime)
        show->pages->setTime(show->pagesData, show->currentPage, (now - r->pageStart) / 1000);
    // The owner hears this once per panel; ShowRehearseCreate resets the mark.
    if (!r->firstTimeStored) {
        r->firstTimeStored = 1;
        ShowNotifyOwner(show, SHOW_OWNER_FIRST_TIME_STORED, 0, 0);
    }
}

// Call it while currentPage is still the page being left. Any direction not above 0 goes back.
void ShowRehearseStep(ShowObj* show, int32_t direction) {
    if (!show->rehearse)
        return;
    ShowRehearseStore(show);
    // The neighbour is the page the step lands on: hidden pages are passed.
    WORD next = direction > 0 ? ShowNextVisiblePage(show, show->currentPage)
                              : ShowPrevVisiblePage(show, show->currentPage);
    TakeOver(show, next);
    // The repaint is only queued: the label reads currentPage when it is drawn, so it can show the
    // page set after this call.
    InvalidateTimes(show, true);
}

void ShowRehearseJump(ShowObj* show, WORD page) {
    if (!show->rehearse)
        return;
    ShowRehearseStore(show);
    // Page 0 means the first page.
    WORD from = page ? page : 1;
    TakeOver(show, from);
    // The step onto the page after stores this page's time again; a page
    // the jump passed over without a time keeps having none.
    show->rehearse->skipStore = PageTime(show, from) < 0 ? from : 0;
    InvalidateTimes(show, true);
}

// Stores the last time before the owner is told, so the owner finds complete page times.
// SHOW_OWNER_REHEARSAL_DONE has to come second.
void ShowRehearseFinish(ShowObj* show) {
    ShowRehearse* r = show->rehearse;
    if (!r)
        return;
    ShowRehearseStore(show);
    // Pause returns at once on a clock already paused; clearing the flag makes it take the new
    // moment and set the button text.
    r->paused = 0;
    Pause(r, Now());
    ShowNotifyOwner(show, SHOW_OWNER_TIMING_ENDS, 0, 0);
    ShowNotifyOwner(show, SHOW_OWNER_REHEARSAL_DONE, 0, 0);
}
