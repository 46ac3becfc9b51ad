// The dialog table and the frame procedure.
//
// A dialog started by UIRunDialog leaves its procedure, parameter and
// template id in the pending record; the frame procedure moves them into a
// free table entry at the dialog's first message and frees the entry at
// WM_DESTROY. An entry whose window no longer exists is free too, so a
// dialog that died without WM_DESTROY cannot fill the table. The table grows
// when every entry is taken, so however deep dialogs nest each keeps its own
// procedure; a deque keeps the entries in place while it grows.
#include "shell/dialog_framework.h"

#include "shell/app_environment.h"
#include "shell/debug_trace.h"
#include "shell/error_queue.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

struct Pending {
    bool pending = false;
    DLGPROC procedure = nullptr;
    LPARAM parameter = 0;
    WORD templateId = 0;
};

std::deque<UIDialogEntry> g_dialogs(10);
Pending g_pending;
LONG g_modalCount = 0;

HWND topDialog() {
    for (auto it = g_dialogs.rbegin(); it != g_dialogs.rend(); ++it)
        if (it->window && IsWindow(it->window))
            return it->window;
    return nullptr;
}

UIDialogEntry* claimEntry(HWND window) {
    if (!g_pending.pending)
        return nullptr;
    for (auto& entry : g_dialogs) {
        if (entry.window == nullptr || !IsWindow(entry.window)) {
            entry = {window, g_pending.procedure, g_pending.parameter, g_pending.templateId};
            g_pending.pending = false;
            return &entry;
        }
    }
    g_dialogs.push_back({window, g_pending.procedure, g_pending.parameter, g_pending.templateId});
    g_pending.pending = false;
    return &g_dialogs.back();
}

// Window size from the client area, as the dialog frame and caption add it.
SIZE frameSizeFromClient(HWND window) {
    RECT client;
    GetClientRect(window, &client);
    return {client.right + 2 * GetSystemMetrics(SM_CXDLGFRAME),
            client.bottom + GetSystemMetrics(SM_CYCAPTION) + 3 * GetSystemMetrics(SM_CYDLGFRAME)};
}

void placeDialog(HWND window, int x, int y, SIZE size) {
    RECT rect{x, y, x + size.cx, y + size.cy};
    AppMoveDlgForHelp(&rect);
    MoveWindow(window, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, FALSE);
}

void placeNewDialog(HWND window) {
    SIZE size = frameSizeFromClient(window);
    // On the monitor of the window it belongs to.
    RECT monitor = PlatMonitorRectOf(GetWindow(window, GW_OWNER));
    int screenW = monitor.right - monitor.left;
    int screenH = monitor.bottom - monitor.top;
    int x = monitor.left + (screenW - size.cx) / 2;
    if (DbgGetFlags() & DBG_DIALOG_AT_LEFT) {
        RECT main{};
        if (HWND mainWindow = AppMainWindow())
            GetWindowRect(mainWindow, &main);
        x = main.left + GetSystemMetrics(SM_CXVSCROLL);
    }
    placeDialog(window, x, monitor.top + (screenH - size.cy) / 3, size);
}

// Empties the queue a modal dialog left behind; a WM_QUIT among it is held
// back and posted again so the main loop still ends.
void drainMessages() {
    MSG msg;
    bool quit = false;
    HWND quitWindow = nullptr;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            quit = true;
            quitWindow = msg.hwnd;
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    if (quit) {
        if (quitWindow)
            PostMessageA(quitWindow, WM_QUIT, 0, 0);
        else
            PostQuitMessage(0);
    }
}

} // namespace

INT_PTR UIRunDialog(WORD templateId, DLGPROC procedure, LPARAM parameter, HWND owner) {
    if (ErrPeekQueue(0, nullptr, nullptr))
        ErrShowLast();
    g_pending = {true, procedure, parameter, templateId};
    UIBeginModal();
    INT_PTR result = DialogBoxParamA(ErrResourceModule(), MAKEINTRESOURCEA(templateId), owner,
                                     UIDialogFrameProc, reinterpret_cast<LPARAM>(&g_pending));
    UIEndModal();
    g_pending.pending = false;
    drainMessages();
    return result;
}

INT_PTR UIRunDialogMain(WORD templateId, DLGPROC procedure, LPARAM parameter) {
    return UIRunDialog(templateId, procedure, parameter, AppMainWindow());
}

void UIBeginModal() {
    if (g_modalCount == 0)
        if (HWND main = AppMainWindow())
            SendMessageA(main, WMU_MODALNET, 1, 0);
    ++g_modalCount;
}

void UIEndModal() {
    if (g_modalCount == 0)
        return;
    if (--g_modalCount == 0)
        if (HWND main = AppMainWindow())
            SendMessageA(main, WMU_MODALNET, 0, 0);
}

LONG UIModalCount() {
    return g_modalCount;
}

void UIRaiseModalCount() {
    ++g_modalCount;
}

void UILowerModalCount() {
    if (g_modalCount > 0)
        --g_modalCount;
}

UIDialogEntry* UIFindDialog(HWND window) {
    if (!window)
        return nullptr;
    for (auto& entry : g_dialogs)
        if (entry.window == window)
            return &entry;
    return nullptr;
}

LPARAM UIGetDialogParam(HWND window) {
    UIDialogEntry* entry = UIFindDialog(window);
    return entry ? entry->parameter : 0;
}

WORD UIGetDialogTemplate(HWND window) {
    UIDialogEntry* entry = UIFindDialog(window);
    return entry ? entry->templateId : 0;
}

HWND UIGetOpenDialog(int index) {
    if (index < 0 || size_t(index) >= g_dialogs.size())
        return nullptr;
    return g_dialogs[index].window;
}

INT_PTR UIDefaultDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG)
        return 1;
    if (message == WM_COMMAND) {
        if (LOWORD(wParam) == IDOK)
            EndDialog(window, 1);
        else if (LOWORD(wParam) == IDCANCEL)
            EndDialog(window, 0);
        else
            return 0;
        return 1;
    }
    return 0;
}

INT_PTR UIDialogFrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    UIDialogEntry* entry = UIFindDialog(window);
    if (message == WM_INITDIALOG && entry) {
        // A stale entry still naming this window belongs to an earlier dialog.
        *entry = {};
        entry = nullptr;
        g_pending.pending = true;
    }
    if (!entry)
        entry = claimEntry(window);
    DLGPROC procedure = entry && entry->procedure ? entry->procedure : UIDefaultDlgProc;
    HWND main = AppMainWindow();

    switch (message) {
    case WM_INITDIALOG:
        SetFocus(window);
        procedure(window, WMU_PREINIT, 0, 0);
        placeNewDialog(window);
        // The dialog's own procedure gets its parameter, not the pending record.
        lParam = entry ? entry->parameter : 0;
        break;
    case WM_COMMAND:
        if (LOWORD(wParam) == 1038 || LOWORD(wParam) == 267) {
            if (main)
                SendMessageA(main, WM_ENTERIDLE, static_cast<WPARAM>(-1),
                             reinterpret_cast<LPARAM>(window));
            return 1;
        }
        break;
    case WM_MENUSELECT:
    case WM_ENTERIDLE:
        if (main && main != window)
            SendMessageA(main, message, wParam, lParam);
        break;
    default:
        break;
    }

    INT_PTR result;
    if (message == WMU_HELPQUERY && entry) {
        // The asker's lParam points at the answer. The default names the
        // dialog; its procedure may refine it there, or (older procedures)
        // in the message result. The answer goes back both ways.
        DWORD local = 0;
        DWORD* answer = lParam ? reinterpret_cast<DWORD*>(lParam) : &local;
        const DWORD named = 0x20000 + entry->templateId;
        *answer = named;
        SetWindowLongPtrA(window, DWLP_MSGRESULT, LONG_PTR(named));
        procedure(window, message, wParam, reinterpret_cast<LPARAM>(answer));
        LONG_PTR byResult = GetWindowLongPtrA(window, DWLP_MSGRESULT);
        if (*answer == named && byResult != LONG_PTR(named))
            *answer = DWORD(byResult);
        if (*answer == 0x20272)
            *answer += 0x8000;
        SetWindowLongPtrA(window, DWLP_MSGRESULT, LONG_PTR(*answer));
        result = 1;
    } else {
        result = procedure(window, message, wParam, lParam);
    }

    if (ErrPeekQueue(0, nullptr, nullptr) && message != WM_DESTROY && IsWindow(window))
        ErrShowLastFor(window);
    if (message == WM_DESTROY)
        if (UIDialogEntry* e = UIFindDialog(window))
            *e = {};
    return result;
}

// The message box.

namespace {

constexpr int kButtonOrder[] = {IDOK, 1002, 1003, 1004, IDCANCEL};

// The buttons a style shows, in the order they are laid out.
std::vector<int> visibleButtons(UINT style) {
    switch (style & 0x0F) {
    case 1: return {IDOK, IDCANCEL};
    case 3: return {1003, 1004, IDCANCEL};
    case 4: return {1003, 1004};
    case 5: return {1002, IDCANCEL};
    default: return {IDOK};
    }
}

LPCSTR styleIcon(UINT style) {
    switch (style & 0xF0) {
    case 0x10: return IDI_HAND;
    case 0x20: return IDI_QUESTION;
    case 0x30: return IDI_EXCLAMATION;
    case 0x40: return IDI_ASTERISK;
    default: return nullptr;
    }
}

RECT childRect(HWND dialog, int id) {
    RECT rect{};
    GetWindowRect(GetDlgItem(dialog, id), &rect);
    return rect;
}

int fontHeight(HWND control) {
    HDC dc = GetDC(control);
    HFONT font = reinterpret_cast<HFONT>(SendMessageA(control, WM_GETFONT, 0, 0));
    HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
    TEXTMETRICA metrics{};
    GetTextMetricsA(dc, &metrics);
    if (old)
        SelectObject(dc, old);
    ReleaseDC(control, dc);
    return metrics.tmHeight;
}

void layoutMessageBox(HWND dialog, const UIMessageBoxRequest& request) {
    std::vector<int> shown = visibleButtons(request.style);
    std::vector<int> ordered;
    for (int id : kButtonOrder)
        if (std::find(shown.begin(), shown.end(), id) != shown.end())
            ordered.push_back(id);
    for (int id : {int(IDOK), int(IDCANCEL), 1002, 1003, 1004, 1005, 1038}) {
        if (std::find(ordered.begin(), ordered.end(), id) == ordered.end()) {
            HWND button = GetDlgItem(dialog, id);
            EnableWindow(button, FALSE);
            ShowWindow(button, SW_HIDE);
        }
    }
    if (request.caption)
        SetWindowTextA(dialog, request.caption);

    // The hidden edit counts the lines the text wraps to.
    HWND edit = GetDlgItem(dialog, 1006);
    HWND text = GetDlgItem(dialog, 1001);
    ShowWindow(edit, SW_HIDE);
    const char* body = request.text ? request.text : "";
    SetWindowTextA(edit, body);
    int lines = std::max<int>(2, static_cast<int>(SendMessageA(edit, EM_GETLINECOUNT, 0, 0)));
    int h = fontHeight(edit);
    RECT editRect = childRect(dialog, 1006);
    POINT editTop{editRect.left, editRect.top};
    ScreenToClient(dialog, &editTop);
    SetWindowTextA(text, body);
    MoveWindow(text, editTop.x, editTop.y, editRect.right - editRect.left, (lines + 1) * h, FALSE);
    int spare = std::max(0, static_cast<int>(editRect.bottom - editRect.top) - lines * h);

    RECT client;
    GetClientRect(dialog, &client);
    RECT first = childRect(dialog, ordered.front());
    RECT ok = childRect(dialog, IDOK);
    int w = ok.right - ok.left;
    int buttonH = first.bottom - first.top;
    int W = client.right;
    RECT window;
    GetWindowRect(dialog, &window);
    int y = (first.top - window.top) - buttonH - spare;
    std::vector<int> xs;
    switch (ordered.size()) {
    case 1: xs = {W / 2 - w / 2}; break;
    case 2: xs = {W / 2 - w - w / 8, W / 2 + w / 8}; break;
    default: xs = {W / 2 - w / 2 - w / 5 - w, W / 2 - w / 2, W / 2 + w / 5 + w / 2}; break;
    }
    for (size_t i = 0; i < ordered.size() && i < xs.size(); ++i)
        MoveWindow(GetDlgItem(dialog, ordered[i]), xs[i], y, w, buttonH, FALSE);

    size_t defaultIndex = ((request.style & 0xF00) == 0x100 && ordered.size() > 1) ? 1 : 0;
    int defaultId = ordered[defaultIndex];
    for (int id : ordered)
        SendDlgItemMessageA(dialog, id, BM_SETSTYLE,
                            id == defaultId ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
    SendMessageA(dialog, DM_SETDEFID, defaultId, 0);
    SetFocus(GetDlgItem(dialog, defaultId));

    // Shrink by the spare height and size the frame from the client area.
    SIZE size{client.right + 2 * GetSystemMetrics(SM_CXDLGFRAME),
              client.bottom - spare + GetSystemMetrics(SM_CYCAPTION) +
                  3 * GetSystemMetrics(SM_CYDLGFRAME)};
    RECT monitor = PlatMonitorRectOf(GetWindow(dialog, GW_OWNER));
    int x = monitor.left + (monitor.right - monitor.left - size.cx) / 2;
    int top = monitor.top + (monitor.bottom - monitor.top - size.cy) / 2;
    RECT rect{x, top, x + size.cx, top + size.cy};
    AppMoveDlgForHelp(&rect);
    MoveWindow(dialog, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, FALSE);
}

void drawStyleIcon(HWND dialog, const UIMessageBoxRequest& request) {
    LPCSTR name = styleIcon(request.style);
    if (!name)
        return;
    HICON icon = LoadIconA(nullptr, name);
    RECT window;
    GetWindowRect(dialog, &window);
    RECT text = childRect(dialog, 1001);
    int divisor = request.templateId == 69 ? 18 : 26;
    HDC dc = GetDC(dialog);
    TEXTMETRICA metrics{};
    GetTextMetricsA(dc, &metrics);
    int x = 5 * (text.left - window.left) / divisor;
    int y = text.top - window.top + metrics.tmAscent;
    POINT at{window.left + x, window.top + y};
    ScreenToClient(dialog, &at);
    DrawIcon(dc, at.x, at.y, icon);
    ReleaseDC(dialog, dc);
}

constexpr UINT kDrawIcon = 1024;

} // namespace

INT_PTR UIMessageBoxProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* request = reinterpret_cast<UIMessageBoxRequest*>(UIGetDialogParam(dialog));
    switch (message) {
    case WM_INITDIALOG:
        if (request)
            layoutMessageBox(dialog, *request);
        return 0; // the focus is set on the default button
    case WM_PAINT:
        PostMessageA(dialog, kDrawIcon, 0, 0);
        return 0;
    case kDrawIcon:
        // The number is also DM_GETDEFID, which the dialog manager must
        // still answer.
        if (request)
            drawStyleIcon(dialog, *request);
        return 0;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK: EndDialog(dialog, 1); return 1;
        case IDCANCEL: EndDialog(dialog, 2); return 1;
        case 1002: EndDialog(dialog, 4); return 1;
        case 1003: EndDialog(dialog, 6); return 1;
        case 1004: EndDialog(dialog, 7); return 1;
        case 1005:
            if (HWND main = AppMainWindow())
                PostMessageA(main, WMU_HELP, 0, request ? request->helpId : 0);
            return 1;
        default: return 0;
        }
    case WMU_HELPQUERY:
        if (lParam)
            *reinterpret_cast<DWORD*>(lParam) = 0x20000;
        SetWindowLongPtrA(dialog, DWLP_MSGRESULT, 0x20000);
        return 1;
    case WMU_PREINIT:
        return 1;
    default:
        return 0;
    }
}

int UIMessageBox(HWND owner, const char* text, const char* caption, UINT style, DWORD helpId) {
    UIMessageBoxRequest request{69, text, caption, static_cast<WORD>(style), helpId};
    if (!caption || caption[0] == '\1') {
        request.templateId = 70;
        if (caption)
            request.caption = caption[1] ? caption + 1 : nullptr;
    }
    return static_cast<int>(UIRunDialog(request.templateId, UIMessageBoxProc,
                                        reinterpret_cast<LPARAM>(&request), owner));
}

void UIInstallDialogFramework() {
    ErrSetBoxProc(UIMessageBox);
    ErrSetTopDialogProc(topDialog);
}
