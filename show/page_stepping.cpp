// Page stepping, the show commands and the go-to-page dialog.
//
// A show moves by steps forward and back over the visible pages (hidden
// pages are skipped; in print preview every page counts and stepping
// wraps). At the end of the pages the show loops or ends. The go-to-page
// dialog lists the visible pages by running number and title and lets the
// user end the show or, in a list run, switch to another list entry.
#include "show/show.h"

#include "show/show_internal.h"
#include "show/show_panels.h"

#include "shell/dialog_framework.h"
#include "shell/error_queue.h"
#include "shell/path_utils.h"

#include "presentation/page_preview.h"

#include <cstdio>

using namespace show_detail;

namespace {

// Preview is tested first, so a page's hidden attribute has no effect there and each page up to
// the last counts as visible.
bool Hidden(const ShowObj* show, WORD page) {
    return !Has(show, SHOW_PREVIEW) && PageAttr(show, page, SHOW_PAGE_HIDDEN) != 0;
}

// The last page of the show: option 3, never beyond the pages there are.
WORD LastPage(const ShowObj* show) {
    // A limit of 0 means no limit, and one at or past the count is cut to it. With 10 pages, a
    // limit of 4 gives 4, while 0 and 999 both give 10.
    WORD count = PageCount(show);
    return show->lastPage && show->lastPage < count ? show->lastPage : count;
}

} // namespace

void ShowEndStep(ShowObj* show) {
    // In a list run the window is recorded before the quit is posted.
    if (Has(show, SHOW_LIST_RUN))
        Module().leftWindow = show->window;
    // The flag works at once, while the message waits in the queue: a step arriving in between
    // finds the flag in StepOver and does nothing.
    show->flags |= SHOW_QUIT;
    PostMessageA(show->window, WM_QUIT, 0, 0);
}

namespace {

// The presenter is asked before the end of the pages ends the whole
// networked show; Yes ends the panel's timing.
bool PresenterEnds(ShowObj* show) {
    // No is the default button, so a stray Enter keeps the show running.
    if (UIMessageBox(show->window, TableText(23, 216, "Do you want to end the networked show?"),
                     TableText(23, 11, ""), MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2,
                     0) != IDYES)
        return false;
    // The owner is told before the caller ends the show, and only after a Yes.
    ShowNotifyOwner(show, SHOW_OWNER_TIMING_ENDS, 0, 0);
    return true;
}

} // namespace

// Returns 0 when no visible page follows. Passing 0 starts the search at page 1, which is how the
// first visible page is found.
WORD ShowNextVisiblePage(const ShowObj* show, WORD page) {
    WORD last = LastPage(show);
    if (Has(show, SHOW_PREVIEW))
        return page < last ? WORD(page + 1) : 0;
    // The test for p >= 1 catches the 16-bit wrap: after page 65535 the counter becomes 0 and the
    // loop ends instead of starting over.
    for (WORD p = WORD(page + 1); p >= 1 && p <= last; p++)
        if (!Hidden(show, p))
            return p;
    return 0;
}

WORD ShowPrevVisiblePage(const ShowObj* show, WORD page) {
    if (Has(show, SHOW_PREVIEW))
        return page > 1 ? WORD(page - 1) : 0;
    WORD last = LastPage(show);
    // A start past the end is pulled back so that the last page is tried first: page 9 with a last
    // page of 5 gives min(9, 6) - 1 = 5. The counter is a signed int because page 0 gives -1,
    // which ends the loop; a WORD would wrap to 65535.
    for (int p = std::min<int>(page, last + 1) - 1; p >= 1; p--)
        if (!Hidden(show, WORD(p)))
            return WORD(p);
    return 0;
}

WORD ShowFirstVisiblePage(const ShowObj* show) {
    if (Has(show, SHOW_PREVIEW))
        return LastPage(show) ? 1 : 0;
    // Gives 0 when there are no pages or all of them are hidden, and callers use that as the sign
    // of nothing to show.
    return ShowNextVisiblePage(show, 0);
}

WORD ShowLastVisiblePage(const ShowObj* show) {
    if (Has(show, SHOW_PREVIEW))
        return LastPage(show);
    // Starting one past the end makes the backward search include the last page itself.
    return ShowPrevVisiblePage(show, WORD(LastPage(show) + 1));
}

WORD ShowCountVisiblePages(const ShowObj* show) {
    WORD last = LastPage(show), n = 0;
    // Each visible page adds 1 through the bool. The sum matches the number of rows in the
    // go-to-page list, which walks the same pages.
    for (WORD p = 1; p <= last; p++)
        n += !Hidden(show, p);
    return n;
}

namespace {

// The presenter's panel shows whether the page a step lands on has speaker text.
void PanelSpeakerState(ShowObj* show, int32_t d) {
    // The session and its hook are both optional. StepOver calls this before it moves the current
    // page, so the hook gets the direction and not the new page number.
    if (const ShowSessionHooks* session = ShowSessionOf(show);
        session && session->panelSpeakerState && Has(show, SHOW_PRESENTER))
        session->panelSpeakerState(show, d);
}

// The step proper, once no pause holds it.
void StepOver(ShowObj* show, int32_t d) {
    // A show already told to quit must not draw another page while its quit message is still
    // waiting.
    if (Has(show, SHOW_QUIT))
        return;
    show->penState = 0;
    // The starting page is kept for two uses below: to restore it when no visible page is found,
    // and to see whether the step moved at all.
    WORD before = show->currentPage;
    if (d == 1) {
        // The comparison uses the last visible page, not the last page. With pages 1 to 5 and page
        // 5 hidden, a step from page 4 is already at the end.
        WORD last = ShowLastVisiblePage(show);
        if (show->currentPage < last) {
            // The rehearsal is told of the step while currentPage still names the page being left.
            if (Has(show, SHOW_REHEARSE))
                ShowRehearseStep(show, 1);
            PanelSpeakerState(show, 1);
            show->currentPage = ShowNextVisiblePage(show, show->currentPage);
        } else if (Has(show, SHOW_PREVIEW) || (show->loop && !Has(show, SHOW_REHEARSE))) {
            // A rehearsal does not come here even when the show loops, because it has to reach its
            // finish below.
            show->currentPage = ShowFirstVisiblePage(show);
        } else {
            // A rehearsal is closed without a question. Otherwise a presenter may refuse, and the
            // return leaves page and drawing as they are.
            if (Has(show, SHOW_REHEARSE))
                ShowRehearseFinish(show);
            else if (Has(show, SHOW_PRESENTER) && !PresenterEnds(show))
                return; // the show stays on its last page
            ShowEndStep(show);
            return;
        }
    } else if (Has(show, SHOW_PREVIEW)) {
        WORD first = ShowFirstVisiblePage(show);
        // Preview wraps backward: from page 1 of 6 the step lands on page 6.
        show->currentPage = first < show->currentPage ? ShowPrevVisiblePage(show, show->currentPage)
                                                      : ShowLastVisiblePage(show);
    } else {
        WORD first = ShowFirstVisiblePage(show);
        // On the first visible page a backward step does nothing, even in a looping show; only
        // forward steps loop.
        if (first < show->currentPage) {
            if (Has(show, SHOW_REHEARSE))
                ShowRehearseStep(show, -1);
            PanelSpeakerState(show, -1);
            show->currentPage = ShowPrevVisiblePage(show, show->currentPage);
        }
    }
    // The searches give 0 when every page is hidden, for example when a looping show wraps.
    // Restoring the old number keeps 0 from being presented as a page.
    if (show->currentPage == 0)
        show->currentPage = before;
    // Without a change nothing is redrawn or reported, as when a loop has a single visible page.
    if (show->currentPage == before)
        return;
    ShowSetPointerVisible(show, 0);
    if (const ShowSessionHooks* session = ShowSessionOf(show);
        session && session->pageChanged && Has(show, SHOW_PRESENTER))
        session->pageChanged(show, show->currentPage);
    ShowPresentPage(show, show->currentPage);
}

} // namespace

void ShowStep(ShowObj* show, int32_t d) {
    // The hold swallows exactly one step, in either direction, and is then cleared so that the
    // next one goes through.
    if (show->stepHold == 1) {
        show->stepHold = 0;
        return;
    }
    // While buildCount is not zero the step is dropped, not saved for later.
    if (show->buildCount)
        return;
    // An audience show does not wait on its own pause flag. The others wait here before the page
    // changes.
    if (!Has(show, SHOW_AUDIENCE))
        ShowWaitWhilePaused(show);
    StepOver(show, d);
    // Runs after StepOver whether or not the page changed, but not after the two early returns
    // above.
    ShowReplayDeferredTimers(show);
}

// Returns 1 for a command handled here and 0 for one the caller must deal with.
int ShowOnCommand(ShowObj* show, WORD id) {
    switch (id) {
    case SHOWCMD_CLOSE:
        // The result is set before the quit, so it is in place when the show's message loop ends.
        show->runResult = 1;
        show->flags |= SHOW_QUIT;
        PostMessageA(show->window, WM_QUIT, 0, 0);
        return 1;
    case SHOWCMD_GOTO: {
        // The dialog pauses the show while it is open. The earlier state is remembered so that a
        // show the user had already paused stays paused.
        bool wasPaused = Has(show, SHOW_PAUSED);
        show->flags |= SHOW_PAUSED;
        ShowSetPointerVisible(show, 1);
        WORD n = ShowRunGotoDialog(show);
        // The pause must be lifted before ShowStep below, which waits while the show is paused.
        if (!wasPaused)
            show->flags &= ~uint32_t(SHOW_PAUSED);
        // 0 means no page was chosen. The quit test keeps currentPage from being altered in a show
        // that is ending.
        if (n && !Has(show, SHOW_QUIT)) {
            show->lastViewedPage = int16_t(show->currentPage);
            // The jump is made as a forward step from the page before. For page 7, currentPage
            // becomes 6 and the step lands on 7; for page 1 it starts from 0. This also makes
            // choosing the current page redraw it, since StepOver sees a change.
            show->currentPage = WORD(n - 1);
            show->direction = 1;
            show->previousPage = int16_t(n - 1);
            ShowStep(show, 1);
        }
        return 1;
    }
    case SHOWCMD_PREV:
    case SHOWCMD_NEXT: {
        int d = id == SHOWCMD_NEXT ? 1 : -1;
        // Both are recorded before the step, because StepOver overwrites currentPage.
        show->previousPage = int16_t(show->currentPage);
        show->lastViewedPage = int16_t(show->currentPage);
        show->direction = d;
        ShowStep(show, d);
        return 1;
    }
    case SHOWCMD_PRINT:
        show->printRequested = 1;
        show->flags |= SHOW_QUIT;
        PostMessageA(show->window, WM_QUIT, 0, 0);
        return 1;
    case SHOWCMD_REDRAW:
        ShowPresentPage(show, show->currentPage);
        return 1;
    default:
        return 0;
    }
}

// ---- The go-to-page dialog -----------------------------------------------------------

namespace {

// The file name and extension of the show's presentation file, or "".
const char* FileNameOf(const ShowObj* show) {
    // The page source, its path function and the path may each be missing; all three cases end in
    // the empty string.
    const char* path =
        show->pages && show->pages->filePath ? show->pages->filePath(show->pagesData) : nullptr;
    const char* name = path ? PathFindFileName(path) : nullptr;
    return name ? name : "";
}

} // namespace

WORD ShowGotoDlgSelectedPage(HWND dialog, const ShowObj* show) {
    // A row number is not a page number, since hidden pages have no row. With page 2 hidden, row 1
    // is page 3. The show passed in must be the one that filled the list.
    LRESULT k = SendDlgItemMessageA(dialog, SHOW_GOTO_LIST, LB_GETCURSEL, 0, 0);
    // With no selection the list box answers -1, which is treated as the first row.
    if (k < 0)
        k = 0;
    // Walking the visible pages repeats the order used to fill the list. The result is 0 if there
    // is no visible page.
    WORD page = ShowFirstVisiblePage(show);
    for (LRESULT i = 0; i < k && page; i++)
        page = ShowNextVisiblePage(show, page);
    return page;
}

// The preview control draws the page in its window words: the shown show's
// presentation and the record of the page selected in the list.
void ShowGotoDlgPreview(HWND dialog, const ShowObj* show) {
    HWND preview = GetDlgItem(dialog, SHOW_GOTO_PREVIEW);
    if (!preview)
        return;
    PrsPage* page = ShowGetPageRecord(show, ShowGotoDlgSelectedPage(dialog, show));
    SetWindowLongPtrA(preview, PRS_SAMPLE_DOC, reinterpret_cast<LONG_PTR>(show->presentation));
    SetWindowLongPtrA(preview, PRS_SAMPLE_PAGE, reinterpret_cast<LONG_PTR>(page));
    // Both window words are set before the repaint, so the control does not draw a page of one
    // show with the presentation of another.
    InvalidateRect(preview, nullptr, TRUE);
    UpdateWindow(preview);
}

void ShowGotoDlgFill(HWND dialog, ShowGotoDlgData* data, ShowObj* show) {
    data->shownShow = show;
    // The owner is asked about the show being listed, which may be an opened entry and not the one
    // that is running.
    data->shownIndex = uint32_t(ShowNotifyOwner(show, SHOW_OWNER_LIST_INDEX, 0, 0));
    WORD selected = show->currentPage ? show->currentPage : 1;
    HWND list = GetDlgItem(dialog, SHOW_GOTO_LIST);
    SendMessageA(list, LB_RESETCONTENT, 0, 0);
    int line = 0, selLine = 0;
    // The rows must stay in page order, because ShowGotoDlgSelectedPage finds the page by counting
    // them.
    for (WORD p = ShowFirstVisiblePage(show); p; p = ShowNextVisiblePage(show, p)) {
        const char* title = show->pages && show->pages->displayName
                                ? show->pages->displayName(show->pagesData, p)
                                : "";
        char text[128];
        // The number is the running row number: with page 3 hidden, page 4 is listed as 3. Titles
        // too long for the buffer are cut short.
        std::snprintf(text, sizeof text, "%d %s", line + 1, title ? title : "");
        SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        // The last visible page not after the current one is selected. If page 3 is current but
        // hidden, the row of page 2 is chosen.
        if (p <= selected)
            selLine = line;
        line++;
    }
    SendMessageA(list, LB_SETCURSEL, WPARAM(selLine), 0);
    // Selecting a row by message sends no LBN_SELCHANGE, so the preview has to be drawn directly.
    ShowGotoDlgPreview(dialog, show);
}

void ShowGotoDlgRelease(ShowGotoDlgData* data) {
    // Only a show opened from the dialog is given back; the running show is never freed here.
    // Resetting the fields to it makes a second call harmless.
    if (data->shownShow && data->shownShow != data->show)
        ShowNotifyOwner(data->shownShow, SHOW_OWNER_FREE_SHOW, 0, 0);
    data->shownShow = data->show;
    data->shownIndex = data->homeIndex;
}

INT_PTR ShowGotoDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* data = reinterpret_cast<ShowGotoDlgData*>(GetWindowLongPtrA(dialog, DWLP_USER));
    switch (msg) {
    case WM_INITDIALOG: {
        // The window long is still empty at this message, so the data comes from lParam and is
        // stored for later messages.
        data = reinterpret_cast<ShowGotoDlgData*>(lParam);
        SetWindowLongPtrA(dialog, DWLP_USER, lParam);
        if (!data)
            return TRUE;
        ShowObj* show = data->show;
        bool preview = Has(show, SHOW_PREVIEW);
        SetWindowTextA(dialog, preview ? TableText(23, 299, "Go to Page")
                                       : TableText(23, 301, "Go to Page"));
        SetDlgItemTextA(dialog, SHOW_GOTO_END_SHOW,
                        preview ? TableText(23, 300, "End &Preview")
                                : TableText(23, 302, "&End Show"));
        SetDlgItemTextA(dialog, IDCANCEL,
                        preview ? TableText(23, 196, "Cancel") : TableText(23, 197, "Cancel"));
        ShowGotoDlgFill(dialog, data, show);
        const char* fileName = FileNameOf(show);
        if (Has(show, SHOW_LIST_RUN)) {
            HWND combo = GetDlgItem(dialog, SHOW_GOTO_ENTRIES);
            SendMessageA(combo, CB_RESETCONTENT, 0, 0);
            // A show outside the list's entries stands first, under its
            // file name: the entries then sit at their own index.
            if (data->homeIndex == 0) {
                SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(fileName));
                SendMessageA(combo, CB_SETCURSEL, 0, 0);
            }
            // Entries are numbered from 1 and the first missing name ends the list. Without the
            // extra row, entry n stands at row n - 1.
            for (uint32_t n = 1;; n++) {
                auto* name = reinterpret_cast<const char*>(ShowNotifyOwner(show, SHOW_OWNER_ENTRY_NAME, n, 0));
                if (!name)
                    break;
                SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
                if (n == data->homeIndex)
                    SendMessageA(combo, CB_SETCURSEL, n - 1, 0);
            }
            ShowWindow(GetDlgItem(dialog, SHOW_GOTO_FILE), SW_HIDE);
        } else {
            SetDlgItemTextA(dialog, SHOW_GOTO_FILE, fileName);
            ShowWindow(GetDlgItem(dialog, SHOW_GOTO_ENTRIES), SW_HIDE);
            ShowWindow(GetDlgItem(dialog, SHOW_GOTO_END_PRES), SW_HIDE);
        }
        return TRUE;
    }
    case WM_COMMAND: {
        // A command can arrive before WM_INITDIALOG has stored the data.
        if (!data)
            return FALSE;
        WORD id = LOWORD(wParam), code = HIWORD(wParam);
        ShowObj* show = data->show;
        switch (id) {
        case IDCANCEL:
            // An entry opened for browsing is freed before the dialog closes. The other two ending
            // buttons do the same.
            ShowGotoDlgRelease(data);
            data->selectedPage = -1;
            EndDialog(dialog, 0);
            return TRUE;
        case SHOW_GOTO_END_SHOW:
            ShowGotoDlgRelease(data);
            data->selectedPage = 0;
            EndDialog(dialog, 0);
            // This result is what sets ending the show apart from SHOW_GOTO_END_PRES, which quits
            // without touching runResult.
            show->runResult = 1;
            show->flags |= SHOW_QUIT;
            PostMessageA(show->window, WM_QUIT, 0, 0);
            return TRUE;
        case SHOW_GOTO_END_PRES:
            ShowGotoDlgRelease(data);
            data->selectedPage = 0;
            EndDialog(dialog, 0);
            show->flags |= SHOW_QUIT;
            PostMessageA(show->window, WM_QUIT, 0, 0);
            return TRUE;
        case SHOW_GOTO_LIST:
            // The rows may belong to another list entry, so the preview uses the show on display
            // and not the running one.
            if (code == LBN_SELCHANGE)
                ShowGotoDlgPreview(dialog, data->shownShow ? data->shownShow : show);
            else if (code == LBN_DBLCLK)
                SendMessageA(dialog, WM_COMMAND, IDOK, 0);
            return TRUE;
        case IDOK:
            if (data->shownShow == show || !data->shownShow) {
                // A pending hold would swallow the step that ShowOnCommand makes to reach the
                // chosen page.
                show->stepHold = 0;
                WORD page = ShowGotoDlgSelectedPage(dialog, show);
                data->selectedPage = int16_t(page);
                // A limit of 0 also falls below a chosen page and becomes 999. LastPage cuts that
                // to the page count, so a 10-page show still ends at page 10.
                if (show->lastPage < page)
                    show->lastPage = 999;
                EndDialog(dialog, 1);
            } else {
                // The chosen page belongs to another entry. That show is not released: it goes to
                // the owner with the page to start on, and the running show quits.
                show->runResult = 2;
                WORD page = ShowGotoDlgSelectedPage(dialog, data->shownShow);
                ShowNotifyOwner(data->shownShow, SHOW_OWNER_REPLAY_ENTRY, page, 0);
                // With 0 here ShowRunGotoDialog reports no page, so the running show does not step
                // although the dialog ended with 1.
                data->selectedPage = 0;
                EndDialog(dialog, 1);
                show->flags |= SHOW_QUIT;
                PostMessageA(show->window, WM_QUIT, 0, 0);
            }
            return TRUE;
        case SHOW_GOTO_ENTRIES:
            if (code == CBN_SELCHANGE) {
                LRESULT sel = SendDlgItemMessageA(dialog, SHOW_GOTO_ENTRIES, CB_GETCURSEL, 0, 0);
                // Turns the combo row into an entry number. With homeIndex 0 the extra first row
                // makes row 2 entry 2; with homeIndex 3 row 2 is entry 3, the running show itself.
                uint32_t index = uint32_t(sel + (data->homeIndex ? 1 : 0));
                if (sel < 0 || index == data->shownIndex)
                    return TRUE;
                // The previous entry is released before the next is opened, so at most one besides
                // the running show is held.
                ShowGotoDlgRelease(data);
                ShowObj* other =
                    index == data->homeIndex
                        ? show
                        : reinterpret_cast<ShowObj*>(ShowNotifyOwner(show, SHOW_OWNER_OPEN_ENTRY, index, 0));
                if (!other)
                    return TRUE; // the dialog stays on the current entry
                // The full page range is set before filling, so the list offers all visible pages
                // of the entry. This also applies when the user returns to the running show.
                other->firstPage = 1;
                other->lastPage = PageCount(other);
                ShowGotoDlgFill(dialog, data, other);
            }
            return TRUE;
        default:
            return FALSE;
        }
    }
    case WMU_HELPQUERY:
        if (lParam)
            *reinterpret_cast<DWORD*>(lParam) = 1;
        return 1;
    default:
        return FALSE;
    }
}

WORD ShowRunGotoDialog(ShowObj* show) {
    // Here a plain question replaces the dialog. Yes posts the quit and returns 0; No returns the
    // current page, which ShowOnCommand then steps onto again.
    if (Has(show, SHOW_TUTOR) && !Has(show, SHOW_TUTOR_KEPT)) {
        int answer =
            UIMessageBox(GetActiveWindow(), TableText(23, 303, "Do you want to end the show?"), "",
                         MB_ICONQUESTION | MB_YESNO, 0);
        if (answer == IDYES) {
            PostMessageA(show->window, WMU_SHOWQUIT, 0, 0);
            return 0;
        }
        return show->currentPage;
    }
    // The data lives on this stack frame, which works because the dialog is modal and is over
    // before the function returns.
    ShowGotoDlgData data;
    data.show = show;
    data.homeIndex = uint32_t(ShowNotifyOwner(show, SHOW_OWNER_LIST_INDEX, 0, 0));
    data.shownShow = show;
    data.shownIndex = data.homeIndex;
    data.selectedPage = int16_t(show->currentPage);
    INT_PTR result = UIRunDialog(SHOW_GOTO_DIALOG, &ShowGotoDlgProc,
                                 reinterpret_cast<LPARAM>(&data), show->window);
    // Both tests are needed: replaying another entry also ends with 1 but leaves the page at 0.
    if (result == 1 && data.selectedPage > 0)
        return WORD(data.selectedPage);
    return 0;
}
