// MessageBox: a modal dialog built in code with the text, an optional
// system icon and a row of buttons chosen by the MB_ type.
//
// Escape and the close box answer IDCANCEL when the box has a Cancel
// button, IDOK when OK is its only button, and nothing otherwise (Yes/No
// and Abort/Retry/Ignore must be answered). MB_APPLMODAL disables the owner
// for the box's life; MB_TASKMODAL and MB_SYSTEMMODAL disable every enabled
// top-level window of the program, and MB_SYSTEMMODAL also keeps the box
// above all other windows.
#include "platform/user/control_common.h"
#include "platform/user/dialog_manager.h"

#include <algorithm>
#include <vector>

namespace platform::user {

namespace {

constexpr int kTextId = 0xFFFF;
constexpr int kIconId = 0xFFFE;

struct Button {
    int id;
    const char* label;
};

std::vector<Button> ButtonsOf(UINT type) {
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
        return {{IDOK, "OK"}, {IDCANCEL, "Cancel"}};
    case MB_ABORTRETRYIGNORE:
        return {{IDABORT, "&Abort"}, {IDRETRY, "&Retry"}, {IDIGNORE, "&Ignore"}};
    case MB_YESNOCANCEL:
        return {{IDYES, "&Yes"}, {IDNO, "&No"}, {IDCANCEL, "Cancel"}};
    case MB_YESNO:
        return {{IDYES, "&Yes"}, {IDNO, "&No"}};
    case MB_RETRYCANCEL:
        return {{IDRETRY, "&Retry"}, {IDCANCEL, "Cancel"}};
    default:
        return {{IDOK, "OK"}};
    }
}

LPCSTR IconOf(UINT type) {
    switch (type & MB_ICONMASK) {
    case MB_ICONHAND:
        return IDI_HAND;
    case MB_ICONQUESTION:
        return IDI_QUESTION;
    case MB_ICONEXCLAMATION:
        return IDI_EXCLAMATION;
    case MB_ICONASTERISK:
        return IDI_ASTERISK;
    default:
        return nullptr;
    }
}

struct BoxRequest {
    std::string text;
    UINT type;
    std::vector<Button> buttons;
};

void Layout(HWND dlg, BoxRequest* req) {
    HWND textCtl = GetDlgItem(dlg, kTextId);
    HFONT font = reinterpret_cast<HFONT>(SendMessageA(dlg, WM_GETFONT, 0, 0));
    HDC dc = GetDC(dlg);
    HGDIOBJ old = SelectObject(dc, font ? font : DefaultControlFont());
    SIZE cell = FontCellSize(dc);
    // On the monitor of the window the box belongs to.
    RECT monitor = PlatMonitorRectOf(GetWindow(dlg, GW_OWNER));
    int screenW = RectWidth(monitor), screenH = RectHeight(monitor);
    RECT calc{0, 0, std::max(200, screenW * 5 / 8), 0};
    DrawTextA(dc, req->text.c_str(), int(req->text.size()), &calc,
              DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
    SelectObject(dc, old);
    ReleaseDC(dlg, dc);

    int margin = cell.cx * 2;
    int iconSize = IconOf(req->type) ? GetSystemMetrics(SM_CXICON) : 0;
    int textX = margin + (iconSize ? iconSize + margin : 0);
    int textW = RectWidth(calc), textH = std::max<int>(RectHeight(calc), cell.cy);
    int buttonW = cell.cx * 12, buttonH = cell.cy * 7 / 4, gap = cell.cx * 2;
    int n = int(req->buttons.size());
    int rowW = n * buttonW + (n - 1) * gap;
    int contentH = std::max(textH, iconSize);
    int clientW = std::max(textX + textW + margin, rowW + 2 * margin);
    int clientH = margin + contentH + margin + buttonH + margin;
    int textY = margin + (contentH - textH) / 2;
    if (HWND icon = GetDlgItem(dlg, kIconId))
        MoveWindow(icon, margin, margin + (contentH - iconSize) / 2, iconSize, iconSize, FALSE);
    MoveWindow(textCtl, textX, textY, textW + 2, textH, FALSE);
    int x = (clientW - rowW) / 2, y = clientH - margin - buttonH;
    for (const Button& b : req->buttons) {
        MoveWindow(GetDlgItem(dlg, b.id), x, y, buttonW, buttonH, FALSE);
        x += buttonW + gap;
    }
    RECT frame{0, 0, clientW, clientH};
    AdjustWindowRectEx(&frame, DWORD(GetWindowLongA(dlg, GWL_STYLE)), FALSE,
                       DWORD(GetWindowLongA(dlg, GWL_EXSTYLE)));
    int w = RectWidth(frame), h = RectHeight(frame);
    SetWindowPos(dlg, nullptr, monitor.left + (screenW - w) / 2, monitor.top + (screenH - h) / 3, w,
                 h, SWP_NOZORDER | SWP_NOACTIVATE);
}

bool HasButton(const BoxRequest* req, int id) {
    return std::any_of(req->buttons.begin(), req->buttons.end(),
                       [id](const Button& b) { return b.id == id; });
}

INT_PTR BoxProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* req = reinterpret_cast<BoxRequest*>(GetWindowLongPtrA(dlg, DWL_USER));
    switch (msg) {
    case WM_INITDIALOG: {
        req = reinterpret_cast<BoxRequest*>(lParam);
        SetWindowLongPtrA(dlg, DWL_USER, lParam);
        if (LPCSTR icon = IconOf(req->type))
            if (HWND ctl = GetDlgItem(dlg, kIconId))
                SendMessageA(ctl, STM_SETICON, reinterpret_cast<WPARAM>(LoadIconA(nullptr, icon)),
                             0);
        Layout(dlg, req);
        size_t def = (req->type & MB_DEFMASK) >> 8;
        if (def >= req->buttons.size())
            def = 0;
        int defId = req->buttons[def].id;
        SendMessageA(dlg, DM_SETDEFID, WPARAM(defId), 0);
        SendMessageA(dlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dlg, defId)), TRUE);
        return FALSE;
    }
    case WM_COMMAND: {
        int id = LOWORD(wParam);
        if (!req)
            return FALSE;
        if (id == IDCANCEL && !HasButton(req, IDCANCEL)) {
            if (req->buttons.size() == 1 && req->buttons[0].id == IDOK)
                EndDialog(dlg, IDOK);
            return TRUE;
        }
        if (id == IDHELP) {
            HWND owner = GetWindow(dlg, GW_OWNER);
            if (owner)
                SendMessageA(owner, WM_HELP, 0, 0);
            return TRUE;
        }
        if (HasButton(req, id))
            EndDialog(dlg, id);
        return TRUE;
    }
    default:
        return FALSE;
    }
}

struct DisabledWindows {
    std::vector<HWND> windows;
    static BOOL Collect(HWND hwnd, LPARAM p) {
        auto* self = reinterpret_cast<DisabledWindows*>(p);
        if (IsWindowVisible(hwnd) && IsWindowEnabled(hwnd))
            self->windows.push_back(hwnd);
        return TRUE;
    }
    void disableAll() {
        EnumWindows(Collect, reinterpret_cast<LPARAM>(this));
        for (HWND w : windows)
            EnableWindow(w, FALSE);
    }
    ~DisabledWindows() {
        for (HWND w : windows)
            if (IsWindow(w))
                EnableWindow(w, TRUE);
    }
};

} // namespace

} // namespace platform::user

using namespace platform::user;

int MessageBoxExA(HWND owner, LPCSTR text, LPCSTR caption, UINT type, WORD) {
    BoxRequest req;
    req.text = text ? text : "";
    req.type = type;
    req.buttons = ButtonsOf(type);
    if (type & MB_HELP)
        req.buttons.push_back({IDHELP, "Help"});
    DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
    DialogTemplateBuilder b(style, 0, 0, 100, 50, caption ? caption : "Error", 8, "MS Sans Serif");
    b.exStyle(WS_EX_DLGMODALFRAME |
              ((type & (MB_SYSTEMMODAL | MB_TOPMOST)) ? DWORD(WS_EX_TOPMOST) : DWORD(0)));
    if (IconOf(type))
        b.item(kClassStatic, "", kIconId, WS_CHILD | WS_VISIBLE | SS_ICON, 0, 0, 20, 20);
    b.item(kClassStatic, req.text, kTextId, WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 0, 0, 10,
           10);
    bool first = true;
    for (const Button& bt : req.buttons) {
        b.item(kClassButton, bt.label, UINT(bt.id),
               WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON |
                   (first ? DWORD(WS_GROUP) : DWORD(0)),
               0, 0, 40, 14);
        first = false;
    }
    DisabledWindows disabled;
    bool taskModal = (type & (MB_TASKMODAL | MB_SYSTEMMODAL)) != 0;
    if (taskModal)
        disabled.disableAll();
    switch (type & MB_ICONMASK) {
    case MB_ICONHAND:
    case MB_ICONQUESTION:
    case MB_ICONEXCLAMATION:
    case MB_ICONASTERISK:
        MessageBeep(type & MB_ICONMASK);
        break;
    default:
        break;
    }
    INT_PTR r = DialogBoxIndirectParamA(nullptr, b.get(), taskModal ? nullptr : owner, BoxProc,
                                        reinterpret_cast<LPARAM>(&req));
    return int(r);
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    return MessageBoxExA(owner, text, caption, type, 0);
}
