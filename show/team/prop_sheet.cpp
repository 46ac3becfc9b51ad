/*
 * Runs a modal wizard made of one frame dialog and up to 100 page dialogs that become its
 * children. UIPropertySheet builds the windows, attaches a state record on its own stack to the
 * frame as a window property, then pumps messages until a posted WM_CLOSE or a quit. Button
 * commands reach UIPropSheetProc, which asks the pages through Notify and changes page in Move.
 * Pages answer through DWLP_MSGRESULT and send messages back to the frame. The property must be
 * set before the first page is activated and removed before the frame is destroyed.
 */
#include "show/team/prop_sheet.h"

#include "shell/error_queue.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr char kStateProp[] = "PgtSheetState";
constexpr char kPageProp[] = "PgtSheetPage";

struct SheetState {
    int current = 0;
    UIPropSheetHeader* header = nullptr;
    std::vector<std::string> titles;
    // Indexed by button id minus UIPS_BACK: 0 Back, 1 Next, 2 Cancel, 3 Finish, 4 Help.
    HWND buttons[5] = {};
    std::vector<HWND> pages;
};

// Null until UIPropertySheet sets the property and again after it removes it, so callers must cope
// with a frame that has no state.
SheetState* StateOf(HWND frame) {
    return static_cast<SheetState*>(GetPropA(frame, kStateProp));
}

const char* Text23(WORD n, const char* fallback) {
    const char* t = ErrGetTableStr(23, n);
    return t && *t ? t : fallback;
}

// Returns the page's stored answer, or 0 when the page is null or ignores the message. Since 0
// reads as no objection, Move can pass through a page that was never created.
LONG_PTR Notify(HWND frame, HWND page, int code) {
    if (!page)
        return 0;
    // Cleared first so that an answer left from an earlier notification is not read as the answer
    // to this one.
    SetWindowLongPtrA(page, DWLP_MSGRESULT, 0);
    UIPSNotify n{frame, page, code};
    if (!SendMessageA(page, WMU_PSNOTIFY, 0, reinterpret_cast<LPARAM>(&n)))
        return 0;
    return GetWindowLongPtrA(page, DWLP_MSGRESULT);
}

// Every page's messages go to its own procedure, once its record is known.
INT_PTR UIPropSheetPageInit(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* record = reinterpret_cast<UIPropSheetPage*>(lParam);
        // The window keeps a pointer to the caller's record, so the header's page array must
        // outlive the page windows. The page's own procedure gets record->param as its lParam, as
        // if it had been created directly.
        SetPropA(page, kPageProp, record);
        return record && record->proc ? record->proc(page, message, wParam, record->param) : TRUE;
    }
    auto* record = static_cast<UIPropSheetPage*>(GetPropA(page, kPageProp));
    if (message == WM_NCDESTROY)
        RemovePropA(page, kPageProp);
    return record && record->proc ? record->proc(page, message, wParam, lParam) : FALSE;
}

void StripFrameControls(HWND page) {
    for (int id = 32770; id <= 32775; id++)
        if (HWND c = GetDlgItem(page, id))
            DestroyWindow(c);
}

// Finish and Next share one place, so bit 4 decides which is visible. With 5, Back is enabled and
// Finish replaces Next; with 3, Back and Next are enabled and Finish is hidden.
void ShowButtonsFor(SheetState* st, LPARAM bits) {
    EnableWindow(st->buttons[0], (bits & 1) != 0);
    EnableWindow(st->buttons[1], (bits & 2) != 0);
    EnableWindow(st->buttons[3], (bits & 4) != 0);
    ShowWindow(st->buttons[3], (bits & 4) ? SW_SHOW : SW_HIDE);
    ShowWindow(st->buttons[1], (bits & 4) ? SW_HIDE : SW_SHOW);
}

// The current page's answer picks the target: -1 stays, 0 takes the neighbour, and another value
// is looked up as a template id. An id without a match leaves target at -1, as does stepping back
// from page 0, and the sheet stays where it is.
void Move(HWND frame, SheetState* st, bool forward) {
    int count = int(st->pages.size());
    HWND page = st->pages[size_t(st->current)];
    LONG_PTR r = Notify(frame, page, forward ? UIPSN_WIZNEXT : UIPSN_WIZBACK);
    if (r == -1)
        return;
    int target = -1;
    if (r != 0) {
        for (int i = 0; i < count; i++)
            if (st->header->pages[i].templateId == uint32_t(r))
                target = i;
    } else {
        target = st->current + (forward ? 1 : -1);
        if (target >= count)
            target = -1;
    }
    if (target < 0 || target == st->current)
        return;
    if (Notify(frame, st->pages[size_t(target)], UIPSN_SETACTIVE) == -1)
        return;
    if (Notify(frame, page, UIPSN_KILLACTIVE) != 0)
        return;
    if (st->pages[size_t(target)])
        ShowWindow(st->pages[size_t(target)], SW_SHOW);
    if (page)
        ShowWindow(page, SW_HIDE);
    SetWindowTextA(frame, st->titles[size_t(target)].c_str());
    // Changed after the notifications, so a page that calls UIPropSheetCurrent while handling them
    // still gets the index of the page being left.
    st->current = target;
    EnableWindow(st->buttons[4], (st->header->pages[target].flags & UIPSP_HASHELP) != 0);
}

} // namespace

int UIPropSheetCurrent(HWND frame) {
    SheetState* st = frame ? StateOf(frame) : nullptr;
    return st ? st->current : -1;
}

// The template id is written only when there is a state with pages. The returned window can still
// be null if the current page could not be created.
HWND UIPropSheetPageWindow(HWND frame, uint32_t* templateId) {
    SheetState* st = frame ? StateOf(frame) : nullptr;
    if (!st || st->pages.empty())
        return nullptr;
    if (templateId)
        *templateId = st->header->pages[st->current].templateId;
    return st->pages[size_t(st->current)];
}

INT_PTR UIPropSheetProc(HWND frame, UINT message, WPARAM wParam, LPARAM lParam) {
    SheetState* st = StateOf(frame);
    switch (message) {
    case WM_INITDIALOG:
        return TRUE;
    case WM_COMMAND: {
        int id = LOWORD(wParam);
        if (!st || id < UIPS_BACK || id > UIPS_HELP)
            return FALSE;
        HWND page = st->pages[size_t(st->current)];
        switch (id) {
        case UIPS_CANCEL:
            if (Notify(frame, page, UIPSN_QUERYCANCEL) == 1)
                return TRUE;
            for (HWND p : st->pages)
                Notify(frame, p, UIPSN_RESET);
            // Posted, not sent: the loop in UIPropertySheet looks for WM_CLOSE among queued
            // messages, and a sent one would bypass it.
            PostMessageA(frame, WM_CLOSE, 0, 0);
            return TRUE;
        case UIPS_FINISH:
            if (Notify(frame, page, UIPSN_WIZFINISH) == 0)
                PostMessageA(frame, WM_CLOSE, 0, 0);
            return TRUE;
        case UIPS_HELP:
            Notify(frame, page, UIPSN_HELP);
            return TRUE;
        default:
            Move(frame, st, id == UIPS_NEXT);
            return TRUE;
        }
    }
    case UIPSM_SETTITLE: {
        std::string text = lParam ? reinterpret_cast<const char*>(lParam) : "";
        if (wParam & 1)
            text = Text23(496, "") + text;
        SetWindowTextA(frame, text.c_str());
        // Stored as well as shown, so Move restores the changed title when the user comes back to
        // this page.
        if (st)
            st->titles[size_t(st->current)] = text;
        return TRUE;
    }
    case UIPSM_SETWIZBUTTONS:
        if (st)
            ShowButtonsFor(st, lParam);
        return TRUE;
    case UIPSM_PRESSBUTTON: {
        static const int ids[7] = {UIPS_BACK, UIPS_NEXT, UIPS_FINISH, 0, 0, UIPS_CANCEL, UIPS_HELP};
        if (!st || wParam > 6 || !ids[wParam])
            return TRUE;
        // The table turns a button number into an id, and the id into a slot: 2 gives UIPS_FINISH,
        // 30003, so slot 3. Numbers 3 and 4 have no button and were dropped above.
        int slot = ids[wParam] - UIPS_BACK;
        if (IsWindowEnabled(st->buttons[slot]))
            PostMessageA(frame, WM_COMMAND, ids[wParam], 0);
        return TRUE;
    }
    case UIPSM_SETFINISHTEXT:
        if (st) {
            if (lParam)
                SetWindowTextA(st->buttons[3], reinterpret_cast<const char*>(lParam));
            EnableWindow(st->buttons[3], TRUE);
            ShowWindow(st->buttons[3], SW_SHOW);
            ShowWindow(st->buttons[1], SW_HIDE);
        }
        return TRUE;
    default:
        return FALSE;
    }
}

int UIPropertySheet(UIPropSheetHeader* h) {
    if (!h || h->pageCount > UIPS_MAX_PAGES)
        return -1;
    HWND frame = CreateDialogParamA(h->module, MAKEINTRESOURCEA(UIPS_FRAME_TEMPLATE), h->owner,
                                    UIPropSheetProc, 0);
    if (!frame)
        return -1;
    // Lives on this stack frame for the whole modal loop. Until the property is set below,
    // messages a page sends from its WM_INITDIALOG find no state, so button changes made there
    // have no effect.
    SheetState st;
    st.header = h;
    int count = int(h->pageCount);
    st.titles.resize(size_t(count));
    st.pages.assign(size_t(count), nullptr);
    int maxW = 0, maxH = 0;
    for (int i = 0; i < count; i++) {
        UIPropSheetPage& p = h->pages[i];
        HWND page = CreateDialogParamA(p.module, MAKEINTRESOURCEA(p.templateId), frame,
                                       UIPropSheetPageInit, reinterpret_cast<LPARAM>(&p));
        st.pages[size_t(i)] = page; // a page that cannot be made stays null
        if (!page)
            continue;
        char caption[81] = "";
        if ((p.flags & UIPSP_USETITLE) && p.title)
            std::snprintf(caption, sizeof caption, "%s", p.title);
        else
            GetWindowTextA(page, caption, sizeof caption);
        st.titles[size_t(i)] = caption;
        StripFrameControls(page);
        LONG_PTR style = GetWindowLongPtrA(page, GWL_STYLE);
        // A page template may describe a popup with a caption. WS_POPUP has to give way to
        // WS_CHILD before SetParent, which does not change these styles itself.
        style &= ~LONG_PTR(WS_POPUP | WS_CAPTION | WS_THICKFRAME | WS_SYSMENU | WS_DLGFRAME | WS_BORDER);
        style |= WS_CHILD | WS_GROUP | WS_TABSTOP;
        SetWindowLongPtrA(page, GWL_STYLE, style);
        SetParent(page, frame);
        SetWindowPos(page, nullptr, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
        RECT r{};
        GetWindowRect(page, &r);
        maxW = std::max(maxW, int(r.right - r.left));
        maxH = std::max(maxH, int(r.bottom - r.top));
    }
    // Sized for the largest page. Pages up to 300 by 200 ask for a client area of 324 by 260; with
    // 48 taken off for the buttons, such a page is then centred at 12, 6.
    RECT outer{0, 0, maxW + 24, maxH + 60};
    AdjustWindowRect(&outer, WS_POPUP | WS_CAPTION, FALSE);
    int fw = outer.right - outer.left, fh = outer.bottom - outer.top;
    SetWindowPos(frame, nullptr, (GetSystemMetrics(SM_CXSCREEN) - fw) / 2,
                 (GetSystemMetrics(SM_CYSCREEN) - fh) / 2, fw, fh, SWP_NOZORDER);
    RECT client{};
    GetClientRect(frame, &client);
    const int areaH = client.bottom - 48;
    for (HWND page : st.pages) {
        if (!page)
            continue;
        RECT r{};
        GetWindowRect(page, &r);
        int w = r.right - r.left, hgt = r.bottom - r.top;
        SetWindowPos(page, nullptr, (client.right - w) / 2, std::max(0, (areaH - hgt) / 2), 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER);
    }
    static const char* const fallbacks[5] = {"< Back", "Next >", "Cancel", "Finish", "Help"};
    std::string labels[5];
    // Distance from the client's right edge to each button's right edge. In a client 500 wide,
    // Back starts at 500 - 276 - 80 = 144, and Next and Finish both at 224.
    static const int rights[5] = {276, 196, 104, 196, 12};
    for (int i = 0; i < 5; i++) {
        DWORD style = WS_CHILD | WS_TABSTOP | (i == 3 ? 0 : WS_VISIBLE) | (i == 0 ? WS_GROUP : 0);
        int x = client.right - rights[i] - 80;
        labels[i] = Text23(WORD(497 + i), fallbacks[i]);
        st.buttons[i] = CreateWindowExA(0, "BUTTON", labels[i].c_str(), style, x, client.bottom - 48, 80,
                                        36, frame, reinterpret_cast<HMENU>(intptr_t(UIPS_BACK + i)),
                                        nullptr, nullptr);
    }
    // Clamped to the last page: 7 with three pages becomes 2, and an empty sheet gives 0.
    int start = int(std::min<uint32_t>(h->startPage, uint32_t(std::max(0, count - 1))));
    st.current = start;
    for (int i = 0; i < count; i++)
        if (st.pages[size_t(i)])
            ShowWindow(st.pages[size_t(i)], i == start ? SW_SHOW : SW_HIDE);
    if (count)
        SetWindowTextA(frame, st.titles[size_t(start)].c_str());
    else if (h->caption)
        SetWindowTextA(frame, h->caption);
    // Must come before UIPSN_SETACTIVE, because a page may answer that by setting the wizard
    // buttons, which needs the state.
    SetPropA(frame, kStateProp, &st);
    ShowWindow(frame, SW_SHOW);
    if (count) {
        Notify(frame, st.pages[size_t(start)], UIPSN_SETACTIVE);
        EnableWindow(st.buttons[4], (h->pages[start].flags & UIPSP_HASHELP) != 0);
    }
    if (h->owner)
        EnableWindow(h->owner, FALSE);
    MSG msg;
    bool quit = false;
    for (;;) {
        if (!GetMessageA(&msg, nullptr, 0, 0)) {
            quit = true;
            break;
        }
        if (msg.message == WM_CLOSE && msg.hwnd == frame)
            break;
        if (!IsDialogMessageA(frame, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    // Enabled before the frame goes away, so that the owner can take the activation back.
    if (h->owner)
        EnableWindow(h->owner, TRUE);
    ShowWindow(frame, SW_HIDE);
    // Removed first, so messages sent while the windows are being destroyed find no state.
    RemovePropA(frame, kStateProp);
    DestroyWindow(frame);
    if (quit)
        PostQuitMessage(int(msg.wParam));
    return 1;
}
