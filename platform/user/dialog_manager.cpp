// The dialog manager: dialogs from templates, the dialog class and
// DefDlgProc, the modal loop, keyboard navigation (IsDialogMessage) and the
// GetDlgItem family.
//
// A dialog procedure returns TRUE when it handled a message; DefDlgProc then
// answers DWL_MSGRESULT, except for the messages whose answer is the
// procedure's own return value (WM_CTLCOLOR*, WM_INITDIALOG, WM_COMPAREITEM,
// WM_VKEYTOITEM, WM_CHARTOITEM, WM_QUERYDRAGICON). A modal dialog lives
// between DialogBox's creation and the first check of the end flag after
// EndDialog; the loop nests like any other message loop, and a WM_QUIT that
// reaches it ends the dialog and is posted again for the loop outside.
#include "platform/user/dialog_manager.h"
#include "platform/user/control_common.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <strings.h>

// resources.h and user.h both define the menu flags; the one call we need
// from the resource layer is declared here instead.
namespace platform::resources {
std::span<const BYTE> bytes(HMODULE module, LPCSTR type, LPCSTR name);
}

namespace platform::user {

namespace {

constexpr UINT_PTR kResourceTypeDialog = 5;

bool IsPassThroughResult(UINT msg) {
    switch (msg) {
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
    case WM_INITDIALOG:
    case WM_COMPAREITEM:
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
    case WM_QUERYDRAGICON:
        return true;
    default:
        return false;
    }
}

UINT DlgCode(HWND ctl, MSG* msg) {
    if (!ctl)
        return 0;
    return UINT(
        SendMessageA(ctl, WM_GETDLGCODE, msg ? msg->wParam : 0, reinterpret_cast<LPARAM>(msg)));
}

bool Usable(HWND w) {
    return IsWindowVisible(w) && IsWindowEnabled(w);
}

// The direct child of `dialog` that holds `w`, or null.
HWND ChildOf(HWND dialog, HWND w) {
    while (w && GetParent(w) != dialog) {
        if (!(GetWindowLongA(w, GWL_STYLE) & WS_CHILD))
            return nullptr;
        w = GetParent(w);
    }
    return w;
}

void SelectAllIfEdit(HWND ctl) {
    if (DlgCode(ctl, nullptr) & DLGC_HASSETSEL)
        SendMessageA(ctl, EM_SETSEL, 0, -1);
}

// Moves the focus to `ctl` the way keyboard navigation does: selects an
// edit's text and lets the default push button follow.
void FocusControl(HWND dialog, HWND ctl) {
    if (!ctl)
        return;
    SetFocus(ctl);
    SelectAllIfEdit(ctl);
    (void)dialog;
}

// The default push button follows the focus: a focused push button becomes
// the default look; otherwise the button of DM_GETDEFID has it.
void UpdateDefaultButton(HWND dialog, HWND focus) {
    DialogInfo* info = DialogInfoOf(dialog);
    if (!info)
        return;
    HWND def = GetDlgItem(dialog, int(info->defId));
    UINT focusCode = DlgCode(focus, nullptr);
    bool focusIsPush = (focusCode & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) != 0;
    for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        UINT code = DlgCode(c, nullptr);
        if (!(code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)))
            continue;
        bool want = focusIsPush ? c == focus : c == def;
        bool has = (code & DLGC_DEFPUSHBUTTON) != 0;
        if (want != has) {
            DWORD style = DWORD(GetWindowLongA(c, GWL_STYLE));
            DWORD type = style & BS_TYPEMASK;
            if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON)
                SendMessageA(c, BM_SETSTYLE, want ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
        }
    }
}

void SetFocusFromDialog(HWND dialog, HWND ctl) {
    FocusControl(dialog, ctl);
    UpdateDefaultButton(dialog, GetFocus());
}

HWND FirstTabItem(HWND dialog) {
    return GetNextDlgTabItem(dialog, nullptr, FALSE);
}

// Clicks a button by the keyboard: push buttons notify, check boxes and
// radio buttons take the focus and toggle.
void ClickByKeyboard(HWND dialog, HWND ctl) {
    UINT code = DlgCode(ctl, nullptr);
    if (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) {
        SendMessageA(ctl, BM_CLICK, 0, 0);
        return;
    }
    SetFocusFromDialog(dialog, ctl);
    if (code & DLGC_BUTTON)
        SendMessageA(ctl, BM_CLICK, 0, 0);
}

// Finds the control whose mnemonic is `ch`, starting after the focus.
bool HandleMnemonic(HWND dialog, char ch, HWND focus) {
    ch = char(std::tolower(static_cast<unsigned char>(ch)));
    if (!ch)
        return false;
    std::vector<HWND> all;
    for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        all.push_back(c);
    size_t start = 0;
    HWND fc = ChildOf(dialog, focus);
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i] == fc)
            start = i + 1;
    for (size_t k = 0; k < all.size(); ++k) {
        HWND c = all[(start + k) % all.size()];
        if (!IsWindowVisible(c))
            continue;
        UINT code = DlgCode(c, nullptr);
        DWORD style = DWORD(GetWindowLongA(c, GWL_STYLE));
        bool isStatic = (code & DLGC_STATIC) != 0;
        if (isStatic && (style & SS_NOPREFIX))
            continue;
        if (!isStatic && !(code & DLGC_BUTTON))
            continue;
        if (MnemonicOf(WindowText(c)) != ch)
            continue;
        if (isStatic || (style & BS_TYPEMASK) == BS_GROUPBOX) {
            // A label gives the focus to the next control that can take it.
            for (HWND n = GetWindow(c, GW_HWNDNEXT); n; n = GetWindow(n, GW_HWNDNEXT)) {
                if (!Usable(n))
                    continue;
                UINT nc = DlgCode(n, nullptr);
                if (nc & DLGC_STATIC)
                    continue;
                if (nc & DLGC_BUTTON && !(nc & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) &&
                    (DWORD(GetWindowLongA(n, GWL_STYLE)) & BS_TYPEMASK) == BS_GROUPBOX)
                    continue;
                SetFocusFromDialog(dialog, n);
                break;
            }
            return true;
        }
        if (!IsWindowEnabled(c))
            continue;
        ClickByKeyboard(dialog, c);
        return true;
    }
    return false;
}

LRESULT DialogClassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefDlgProcA(hwnd, msg, wParam, lParam);
}

HFONT CreateTemplateFont(const DialogTemplate& t, HWND owner) {
    LOGFONTA lf{};
    HDC dc = GetDC(owner);
    int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
    if (dc)
        ReleaseDC(owner, dc);
    if (dpi <= 0)
        dpi = 96;
    lf.lfHeight = -((t.pointSize * dpi + 36) / 72);
    lf.lfWeight = t.weight ? LONG(t.weight) : LONG(FW_NORMAL);
    lf.lfItalic = t.italic;
    lf.lfCharSet = t.charset;
    std::strncpy(lf.lfFaceName, t.face.c_str(), sizeof(lf.lfFaceName) - 1);
    return CreateFontIndirectA(&lf);
}

RECT DialogUnitsToPixels(const SIZE& base, int x, int y, int cx, int cy) {
    auto mx = [&](int v) { return int((long(v) * base.cx + (v >= 0 ? 2 : -2)) / 4); };
    auto my = [&](int v) { return int((long(v) * base.cy + (v >= 0 ? 4 : -4)) / 8); };
    RECT r{mx(x), my(y), mx(x + cx), my(y + cy)};
    return r;
}

std::string ResourceNameText(const TemplateName& n) {
    if (n.isOrdinal())
        return "#" + std::to_string(n.ordinal);
    return n.text;
}

struct ClassNameHolder {
    std::string text;
    LPCSTR get(const TemplateName& n) {
        if (n.isOrdinal()) {
            if (LPCSTR p = PredefinedClassName(n.ordinal))
                return p;
            return reinterpret_cast<LPCSTR>(UINT_PTR(n.ordinal));
        }
        text = n.text;
        return text.c_str();
    }
};

const bool g_registered = (RegisterDialogClasses(), true);

} // namespace

void RegisterDialogClasses() {
    static bool done = false;
    if (done)
        return;
    done = true;
    WNDCLASSA wc{};
    wc.style = CS_GLOBALCLASS | CS_DBLCLKS | CS_SAVEBITS;
    wc.lpfnWndProc = DialogClassProc;
    wc.cbWndExtra = DLGWINDOWEXTRA;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.lpszClassName = "#32770";
    RegisterClassA(&wc);
    RegisterButtonClass();
    RegisterStaticClass();
    RegisterEditClass();
    RegisterListBoxClass();
    RegisterComboBoxClass();
    RegisterScrollBarClass();
    RegisterProgressClass();
}

DialogInfo* DialogInfoOf(HWND dialog) {
    if (!IsWindow(dialog))
        return nullptr;
    WNDCLASSA wc{};
    (void)wc;
    return reinterpret_cast<DialogInfo*>(GetWindowLongPtrA(dialog, kDialogInfoOffset));
}

SIZE DialogBaseUnitsOf(HFONT font) {
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font ? font : GetStockObject(SYSTEM_FONT));
    SIZE s = FontCellSize(dc);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    return s;
}

// ---- Creation ------------------------------------------------------------------

HWND CreateDialogFromTemplate(HINSTANCE instance, const DialogTemplate& t, HWND owner, DLGPROC proc,
                              LPARAM param) {
    RegisterDialogClasses();
    auto info = std::make_unique<DialogInfo>();
    if (t.style & DS_SETFONT) {
        info->font = CreateTemplateFont(t, owner);
        info->ownFont = info->font != nullptr;
    }
    if (!info->font)
        info->font = static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
    info->baseUnits = DialogBaseUnitsOf(info->font);

    DWORD style = t.style & ~DWORD(WS_VISIBLE);
    bool child = (style & WS_CHILD) != 0;
    RECT client = DialogUnitsToPixels(info->baseUnits, t.x, t.y, t.cx, t.cy);
    RECT frame{0, 0, RectWidth(client), RectHeight(client)};
    DWORD exStyle = t.exStyle;
    if (style & DS_MODALFRAME)
        exStyle |= WS_EX_DLGMODALFRAME;
    if (style & DS_CONTROL)
        exStyle |= WS_EX_CONTROLPARENT;
    if (style & DS_SYSMODAL)
        exStyle |= WS_EX_TOPMOST;
    AdjustWindowRectEx(&frame, style, !t.menu.empty(), exStyle);
    int x = client.left + frame.left;
    int y = client.top + frame.top;
    int w = RectWidth(frame), h = RectHeight(frame);
    if (style & DS_CENTER) {
        // Centred on the owner's monitor (a child: in its parent).
        RECT area = PlatMonitorRectOf(owner);
        if (child && owner)
            GetClientRect(owner, &area);
        x = area.left + (RectWidth(area) - w) / 2;
        y = area.top + (RectHeight(area) - h) / 2;
    } else if (!child && owner && !(style & DS_ABSALIGN)) {
        // Template positions are relative to the owner's client area.
        POINT p{client.left, client.top};
        ClientToScreen(owner, &p);
        x = p.x + frame.left;
        y = p.y + frame.top;
    }

    if (!child) {
        // A top-level dialog is moved to lie wholly on the monitor it is on.
        RECT at{x, y, x + w, y + h};
        MONITORINFO info;
        GetMonitorInfoA(MonitorFromRect(&at, MONITOR_DEFAULTTONEAREST), &info);
        const RECT& m = info.rcWork;
        x = std::max<int>(m.left, std::min<int>(x, m.right - w));
        y = std::max<int>(m.top, std::min<int>(y, m.bottom - h));
    }

    HMENU menu = nullptr;
    if (!t.menu.empty()) {
        std::string name = ResourceNameText(t.menu);
        menu = LoadMenuA(instance, t.menu.isOrdinal()
                                       ? reinterpret_cast<LPCSTR>(UINT_PTR(t.menu.ordinal))
                                       : name.c_str());
    }
    ClassNameHolder clsName;
    LPCSTR cls = t.cls.empty() ? "#32770" : clsName.get(t.cls);
    HWND dlg = CreateWindowExA(exStyle, cls, t.title.c_str(), style, x, y, w, h,
                               child ? owner : owner, child ? nullptr : menu, instance, nullptr);
    if (!dlg) {
        if (info->ownFont)
            DeleteObject(info->font);
        return nullptr;
    }
    DialogInfo* raw = info.release();
    SetWindowLongPtrA(dlg, kDialogInfoOffset, reinterpret_cast<LONG_PTR>(raw));
    SetWindowLongPtrA(dlg, DWL_DLGPROC, reinterpret_cast<LONG_PTR>(proc));
    if (t.style & DS_SETFONT)
        SendMessageA(dlg, WM_SETFONT, reinterpret_cast<WPARAM>(raw->font), FALSE);

    for (const DialogItem& it : t.items) {
        if (!IsWindow(dlg))
            return nullptr;
        RECT r = DialogUnitsToPixels(raw->baseUnits, it.x, it.y, it.cx, it.cy);
        ClassNameHolder itemCls;
        LPCSTR icls = itemCls.get(it.cls);
        std::string title =
            it.title.isOrdinal() ? "#" + std::to_string(it.title.ordinal) : it.title.text;
        const void* data = it.creationData.empty() ? nullptr : it.creationData.data();
        HWND c = CreateWindowExA(
            it.exStyle | WS_EX_NOPARENTNOTIFY, icls, title.c_str(),
            (it.style | WS_CHILD) & ~DWORD(WS_POPUP), r.left, r.top, RectWidth(r), RectHeight(r),
            dlg, reinterpret_cast<HMENU>(UINT_PTR(it.id)), instance, const_cast<void*>(data));
        if (!c) {
            if (t.style & DS_NOFAILCREATE)
                continue;
            DestroyWindow(dlg);
            return nullptr;
        }
        // Controls keep template order in the z-order, which is the tab order.
        SetWindowPos(c, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        SendMessageA(c, WM_SETFONT, reinterpret_cast<WPARAM>(raw->font), FALSE);
        if ((DlgCode(c, nullptr) & DLGC_DEFPUSHBUTTON) && raw->defId == IDOK)
            raw->defId = it.id;
    }
    if (!IsWindow(dlg))
        return nullptr;

    HWND first = FirstTabItem(dlg);
    LRESULT focusIt = SendMessageA(dlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param);
    if (!IsWindow(dlg))
        return nullptr;
    if (focusIt && first && IsWindow(first) &&
        !(style & WS_CHILD && !IsWindowVisible(dlg) && false))
        SetFocusFromDialog(dlg, first);
    else
        UpdateDefaultButton(dlg, GetFocus());
    DialogInfo* after = DialogInfoOf(dlg);
    if ((t.style & WS_VISIBLE) && after && !after->ended) {
        ShowWindow(dlg, SW_SHOWNORMAL);
        UpdateWindow(dlg);
    }
    return dlg;
}

bool DisableModalOwner(HWND owner) {
    if (!owner || !IsWindowEnabled(owner))
        return false;
    EnableWindow(owner, FALSE);
    return true;
}

INT_PTR RunModalDialog(HWND dialog, HWND owner, bool disabledOwner) {
    DialogInfo* info = DialogInfoOf(dialog);
    if (!info) {
        if (disabledOwner && IsWindow(owner))
            EnableWindow(owner, TRUE);
        return -1;
    }
    info->modal = true;
    info->modalOwner = disabledOwner ? owner : nullptr;
    if (!info->ended && !IsWindowVisible(dialog)) {
        ShowWindow(dialog, SW_SHOWNORMAL);
        UpdateWindow(dialog);
    }
    bool idleSent = false;
    DWORD style = DWORD(GetWindowLongA(dialog, GWL_STYLE));
    INT_PTR result = 0;
    for (;;) {
        info = DialogInfoOf(dialog);
        if (!info)
            break;
        if (info->ended) {
            result = info->result;
            break;
        }
        MSG msg{};
        if (!PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
            if (!idleSent && owner && !(style & DS_NOIDLEMSG)) {
                idleSent = true;
                SendMessageA(owner, WM_ENTERIDLE, MSGF_DIALOGBOX, reinterpret_cast<LPARAM>(dialog));
                continue;
            }
        }
        if (!GetMessageA(&msg, nullptr, 0, 0)) {
            PostQuitMessage(int(msg.wParam));
            if ((info = DialogInfoOf(dialog)) && info->ended)
                result = info->result;
            break;
        }
        idleSent = false;
        if (!CallMsgFilterA(&msg, MSGF_DIALOGBOX) && !IsDialogMessageA(dialog, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    info = DialogInfoOf(dialog);
    if (disabledOwner && IsWindow(owner) && (!info || info->modalOwner))
        EnableWindow(owner, TRUE);
    if (IsWindow(dialog)) {
        if (owner && IsWindow(owner) && GetActiveWindow() == dialog)
            SetActiveWindow(owner);
        DestroyWindow(dialog);
    }
    return result;
}

} // namespace platform::user

using namespace platform::user;

LONG GetDialogBaseUnits() {
    static SIZE s = DialogBaseUnitsOf(nullptr);
    return LONG(MAKELONG(WORD(s.cx), WORD(s.cy)));
}

BOOL MapDialogRect(HWND dialog, LPRECT rect) {
    DialogInfo* info = DialogInfoOf(dialog);
    if (!info || !rect) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    *rect = DialogUnitsToPixels(info->baseUnits, rect->left, rect->top, rect->right - rect->left,
                                rect->bottom - rect->top);
    return TRUE;
}

namespace {

bool LoadTemplate(HINSTANCE instance, LPCSTR name, DialogTemplate& t) {
    std::span<const BYTE> bytes =
        platform::resources::bytes(instance, reinterpret_cast<LPCSTR>(kResourceTypeDialog), name);
    if (bytes.empty()) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return false;
    }
    if (!ParseDialogTemplate(bytes, t)) {
        SetLastError(ERROR_INVALID_DATA);
        return false;
    }
    return true;
}

bool ReadIndirect(LPCDLGTEMPLATEA p, DialogTemplate& t) {
    if (!p) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    // The caller's template has no length: the reader stops at its end.
    std::span<const BYTE> bytes(reinterpret_cast<const BYTE*>(p), 0x10000);
    if (!ParseDialogTemplate(bytes, t)) {
        SetLastError(ERROR_INVALID_DATA);
        return false;
    }
    return true;
}

HWND ModalOwner(HWND owner) {
    if (!owner)
        return nullptr;
    HWND root = GetAncestor(owner, GA_ROOT);
    return root ? root : owner;
}

} // namespace

HWND CreateDialogParamA(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC proc, LPARAM param) {
    DialogTemplate t;
    if (!LoadTemplate(instance, name, t))
        return nullptr;
    return CreateDialogFromTemplate(instance, t, owner, proc, param);
}

HWND CreateDialogIndirectParamA(HINSTANCE instance, LPCDLGTEMPLATEA p, HWND owner, DLGPROC proc,
                                LPARAM param) {
    DialogTemplate t;
    if (!ReadIndirect(p, t))
        return nullptr;
    return CreateDialogFromTemplate(instance, t, owner, proc, param);
}

INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC proc, LPARAM param) {
    DialogTemplate t;
    if (!LoadTemplate(instance, name, t))
        return -1;
    owner = ModalOwner(owner);
    t.style &= ~DWORD(WS_CHILD);
    t.style &= ~DWORD(WS_VISIBLE);
    bool disabled = DisableModalOwner(owner);
    HWND dlg = CreateDialogFromTemplate(instance, t, owner, proc, param);
    return RunModalDialog(dlg, owner, disabled);
}

INT_PTR DialogBoxIndirectParamA(HINSTANCE instance, LPCDLGTEMPLATEA p, HWND owner, DLGPROC proc,
                                LPARAM param) {
    DialogTemplate t;
    if (!ReadIndirect(p, t))
        return -1;
    owner = ModalOwner(owner);
    t.style &= ~DWORD(WS_CHILD | WS_VISIBLE);
    bool disabled = DisableModalOwner(owner);
    HWND dlg = CreateDialogFromTemplate(instance, t, owner, proc, param);
    return RunModalDialog(dlg, owner, disabled);
}

BOOL EndDialog(HWND dialog, INT_PTR result) {
    DialogInfo* info = DialogInfoOf(dialog);
    if (!info) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    info->ended = true;
    info->result = result;
    if (info->modal) {
        // The owner comes back first so that the activation can go to it
        // when the dialog hides; the modal loop destroys the dialog once
        // the procedure returns.
        if (info->modalOwner && IsWindow(info->modalOwner))
            EnableWindow(info->modalOwner, TRUE);
        info->modalOwner = nullptr;
        ShowWindow(dialog, SW_HIDE);
        PostMessageA(dialog, WM_NULL, 0, 0);
    }
    return TRUE;
}

// ---- DefDlgProc -------------------------------------------------------------------

LRESULT DefDlgProcA(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto proc = reinterpret_cast<DLGPROC>(GetWindowLongPtrA(dialog, DWL_DLGPROC));
    if (proc) {
        SetWindowLongPtrA(dialog, DWL_MSGRESULT, 0);
        INT_PTR handled = proc(dialog, msg, wParam, lParam);
        if (!IsWindow(dialog))
            return handled;
        if (IsPassThroughResult(msg) && (handled || msg == WM_INITDIALOG))
            return handled;
        if (handled)
            return GetWindowLongPtrA(dialog, DWL_MSGRESULT);
    }
    DialogInfo* info = DialogInfoOf(dialog);
    switch (msg) {
    case WM_ERASEBKGND: {
        HDC dc = reinterpret_cast<HDC>(wParam);
        HBRUSH brush = reinterpret_cast<HBRUSH>(
            SendMessageA(dialog, WM_CTLCOLORDLG, wParam, reinterpret_cast<LPARAM>(dialog)));
        if (!brush)
            brush = GetSysColorBrush(COLOR_BTNFACE);
        RECT r;
        GetClientRect(dialog, &r);
        FillRect(dc, &r, brush);
        return 1;
    }
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
        return reinterpret_cast<LRESULT>(DefaultControlColors(reinterpret_cast<HDC>(wParam), msg));
    case WM_SETFONT:
        if (info && wParam) {
            if (info->ownFont && info->font != reinterpret_cast<HFONT>(wParam))
                DeleteObject(info->font);
            info->ownFont = info->ownFont && info->font == reinterpret_cast<HFONT>(wParam);
            info->font = reinterpret_cast<HFONT>(wParam);
        }
        return 0;
    case WM_GETFONT:
        return info ? reinterpret_cast<LRESULT>(info->font) : 0;
    case WM_CLOSE: {
        HWND cancel = GetDlgItem(dialog, IDCANCEL);
        if (!cancel || IsWindowEnabled(cancel))
            PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                         reinterpret_cast<LPARAM>(cancel));
        return 0;
    }
    case WM_ACTIVATE:
        if (info) {
            if (LOWORD(wParam) == WA_INACTIVE) {
                HWND f = GetFocus();
                if (f && IsChild(dialog, f))
                    info->lastFocus = f;
            } else if (info->lastFocus && IsWindow(info->lastFocus) &&
                       IsChild(dialog, info->lastFocus)) {
                SetFocus(info->lastFocus);
            } else {
                SetFocusFromDialog(dialog, FirstTabItem(dialog));
            }
        }
        return 0;
    case WM_SETFOCUS: {
        HWND target =
            info && info->lastFocus && IsWindow(info->lastFocus) && IsChild(dialog, info->lastFocus)
                ? info->lastFocus
                : FirstTabItem(dialog);
        if (target)
            SetFocusFromDialog(dialog, target);
        return 0;
    }
    case WM_NEXTDLGCTL: {
        HWND target;
        if (LOWORD(lParam))
            target = reinterpret_cast<HWND>(wParam);
        else
            target = GetNextDlgTabItem(dialog, GetFocus(), wParam != 0);
        if (target)
            SetFocusFromDialog(dialog, target);
        return 0;
    }
    case DM_GETDEFID:
        if (info && info->defId)
            return MAKELRESULT(WORD(info->defId), DC_HASDEFID);
        return 0;
    case DM_SETDEFID:
        if (info) {
            info->defId = UINT(wParam);
            UpdateDefaultButton(dialog, GetFocus());
        }
        return TRUE;
    case WM_GETDLGCODE:
        return 0;
    case WM_INITDIALOG:
        return 0;
    case WM_NCDESTROY:
        if (info) {
            SetWindowLongPtrA(dialog, kDialogInfoOffset, 0);
            if (info->ownFont)
                DeleteObject(info->font);
            delete info;
        }
        return DefWindowProcA(dialog, msg, wParam, lParam);
    case WM_COMMAND:
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
    case WM_DELETEITEM:
    case WM_COMPAREITEM:
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
        return msg == WM_VKEYTOITEM || msg == WM_CHARTOITEM ? -1 : 0;
    default:
        return DefWindowProcA(dialog, msg, wParam, lParam);
    }
}

// ---- IsDialogMessage ---------------------------------------------------------------

BOOL IsDialogMessageA(HWND dialog, LPMSG msg) {
    if (!dialog || !msg || !IsWindow(dialog))
        return FALSE;
    if (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd))
        return FALSE;
    HWND target = msg->hwnd;
    bool shift = GetKeyState(VK_SHIFT) < 0;
    switch (msg->message) {
    case WM_KEYDOWN: {
        UINT code = DlgCode(target, msg);
        if (code & DLGC_WANTALLKEYS)
            break;
        switch (msg->wParam) {
        case VK_TAB:
            if (code & DLGC_WANTTAB)
                break;
            SendMessageA(dialog, WM_NEXTDLGCTL, shift ? 1 : 0, 0);
            return TRUE;
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN: {
            if (code & DLGC_WANTARROWS)
                break;
            bool back = msg->wParam == VK_LEFT || msg->wParam == VK_UP;
            HWND from = ChildOf(dialog, target);
            HWND next = GetNextDlgGroupItem(dialog, from, back);
            if (next && next != from) {
                SetFocusFromDialog(dialog, next);
                UINT nc = DlgCode(next, nullptr);
                DWORD type = DWORD(GetWindowLongA(next, GWL_STYLE)) & BS_TYPEMASK;
                if ((nc & DLGC_RADIOBUTTON) && type == BS_AUTORADIOBUTTON)
                    SendMessageA(next, BM_CLICK, 0, 0);
            }
            return TRUE;
        }
        case VK_RETURN: {
            HWND button = nullptr;
            UINT id = 0;
            if (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) {
                button = target;
                id = UINT(GetDlgCtrlID(target));
            } else {
                LRESULT def = SendMessageA(dialog, DM_GETDEFID, 0, 0);
                id = HIWORD(def) == DC_HASDEFID ? UINT(LOWORD(def)) : UINT(IDOK);
                button = GetDlgItem(dialog, int(id));
            }
            if (button && !IsWindowEnabled(button))
                return TRUE;
            SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(WORD(id), BN_CLICKED),
                         reinterpret_cast<LPARAM>(button));
            return TRUE;
        }
        case VK_ESCAPE: {
            HWND cancel = GetDlgItem(dialog, IDCANCEL);
            if (cancel && !IsWindowEnabled(cancel))
                return TRUE;
            SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                         reinterpret_cast<LPARAM>(cancel));
            return TRUE;
        }
        default:
            break;
        }
        break;
    }
    case WM_CHAR: {
        UINT code = DlgCode(target, msg);
        if (code & (DLGC_WANTCHARS | DLGC_WANTALLKEYS))
            break;
        if (msg->wParam == '\t' || msg->wParam == '\r' || msg->wParam == 27)
            return TRUE;
        if (HandleMnemonic(dialog, char(msg->wParam), GetFocus()))
            return TRUE;
        if (code & DLGC_WANTMESSAGE)
            break;
        return TRUE;
    }
    case WM_SYSCHAR:
        if (HandleMnemonic(dialog, char(msg->wParam), GetFocus()))
            return TRUE;
        break;
    default:
        break;
    }
    TranslateMessage(msg);
    DispatchMessageA(msg);
    return TRUE;
}

// ---- Items -------------------------------------------------------------------------

HWND GetDlgItem(HWND dialog, int id) {
    for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        if (GetDlgCtrlID(c) == id)
            return c;
    return nullptr;
}

int GetDlgCtrlID(HWND control) {
    if (!IsWindow(control))
        return 0;
    return int(GetWindowLongA(control, GWL_ID));
}

BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text) {
    HWND c = GetDlgItem(dialog, id);
    return c ? SetWindowTextA(c, text) : FALSE;
}

UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int size) {
    HWND c = GetDlgItem(dialog, id);
    if (!c) {
        if (buffer && size > 0)
            buffer[0] = 0;
        return 0;
    }
    return UINT(GetWindowTextA(c, buffer, size));
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
    std::string s = isSigned ? std::to_string(int(value)) : std::to_string(value);
    return SetDlgItemTextA(dialog, id, s.c_str());
}

UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned) {
    if (translated)
        *translated = FALSE;
    char buf[64];
    HWND c = GetDlgItem(dialog, id);
    if (!c)
        return 0;
    GetWindowTextA(c, buf, sizeof(buf));
    const char* p = buf;
    while (*p == ' ')
        ++p;
    bool neg = false;
    if (isSigned && (*p == '-' || *p == '+')) {
        neg = *p == '-';
        ++p;
    }
    if (*p < '0' || *p > '9')
        return 0;
    unsigned long long v = 0;
    while (*p >= '0' && *p <= '9') {
        v = v * 10 + unsigned(*p - '0');
        if (v > (isSigned ? 0x80000000ull : 0xFFFFFFFFull))
            return 0;
        ++p;
    }
    while (*p == ' ')
        ++p;
    if (*p)
        return 0;
    if (isSigned && !neg && v > 0x7FFFFFFFull)
        return 0;
    if (translated)
        *translated = TRUE;
    return neg ? UINT(-(long long)v) : UINT(v);
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
    HWND c = GetDlgItem(dialog, id);
    if (!c)
        return FALSE;
    SendMessageA(c, BM_SETCHECK, check, 0);
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
    HWND c = GetDlgItem(dialog, id);
    return c ? UINT(SendMessageA(c, BM_GETCHECK, 0, 0)) : 0;
}

BOOL CheckRadioButton(HWND dialog, int first, int last, int check) {
    bool found = false;
    for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        int id = GetDlgCtrlID(c);
        if (id < first || id > last)
            continue;
        found = true;
        SendMessageA(c, BM_SETCHECK, id == check ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    return found;
}

LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT msg, WPARAM wParam, LPARAM lParam) {
    HWND c = GetDlgItem(dialog, id);
    return c ? SendMessageA(c, msg, wParam, lParam) : 0;
}

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
    std::vector<HWND> all;
    for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        all.push_back(c);
    if (all.empty())
        return nullptr;
    HWND from = ChildOf(dialog, control);
    long start = -1;
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i] == from)
            start = long(i);
    long n = long(all.size());
    for (long k = 1; k <= n; ++k) {
        long i;
        if (start < 0)
            i = previous ? n - k : k - 1;
        else
            i = ((start + (previous ? -k : k)) % n + n) % n;
        HWND c = all[size_t(i)];
        if ((GetWindowLongA(c, GWL_STYLE) & WS_TABSTOP) && Usable(c))
            return c;
    }
    return from;
}

HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous) {
    std::vector<HWND> all;
    for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        all.push_back(c);
    HWND from = ChildOf(dialog, control);
    long at = -1;
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i] == from)
            at = long(i);
    if (at < 0)
        return all.empty() ? nullptr : all.front();
    // The group: from the nearest WS_GROUP at or before the control to the
    // control before the next WS_GROUP.
    long first = at;
    while (first > 0 && !(GetWindowLongA(all[size_t(first)], GWL_STYLE) & WS_GROUP))
        --first;
    long last = at;
    while (last + 1 < long(all.size()) &&
           !(GetWindowLongA(all[size_t(last + 1)], GWL_STYLE) & WS_GROUP))
        ++last;
    long size = last - first + 1;
    for (long k = 1; k < size; ++k) {
        long i = first + (((at - first) + (previous ? -k : k)) % size + size) % size;
        if (Usable(all[size_t(i)]))
            return all[size_t(i)];
    }
    return from;
}
