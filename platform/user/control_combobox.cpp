// The COMBOBOX class: simple (an edit over a list that is always shown),
// drop-down (an edit and a button that opens the list) and drop-down list
// (a selection field and the button).
//
// The list is a LISTBOX made by the combo box: a child for CBS_SIMPLE, a
// popup for the drop-down kinds, shown under the field while dropped with
// the mouse captured. It reports to the combo box (kListBoxSetOwner); the
// combo box turns that into CBN_ notifications to its own parent. The edit
// child is subclassed so that the arrow keys and F4 reach the combo box.
#include "platform/user/control_common.h"
#include "platform/user/control_listbox.h"
#include "platform/user/dialog_manager.h"

#include <algorithm>
#include <cstring>

namespace platform::user {

namespace {

constexpr int kEditId = 1001;
constexpr int kListId = 1000;

struct ComboState {
    HWND edit = nullptr;
    HWND list = nullptr;
    WNDPROC editProc = nullptr;
    HFONT font = nullptr;
    int fieldHeight = 20;
    int dropHeight = 100;
    bool dropped = false;
    bool focused = false;
    bool extendedUi = false;
    int selAtDrop = -1;
    bool syncing = false; // the edit's text is ours, not the user's
    bool listScroll = true;
};

DWORD KindOf(HWND hwnd) {
    return DWORD(GetWindowLongA(hwnd, GWL_STYLE)) & 3;
}

int ButtonWidth() {
    return GetSystemMetrics(SM_CXVSCROLL);
}

RECT ButtonRect(HWND hwnd) {
    RECT r;
    GetClientRect(hwnd, &r);
    r.bottom = std::min<LONG>(r.bottom, r.top + LONG(ControlState<ComboState>(hwnd)->fieldHeight));
    InflateRect(&r, -2, -2);
    r.left = r.right - ButtonWidth();
    return r;
}

LRESULT List(ComboState* s, UINT msg, WPARAM w = 0, LPARAM l = 0) {
    return s->list ? SendMessageA(s->list, msg, w, l) : LRESULT(CB_ERR);
}

std::string ItemText(ComboState* s, int i) {
    LRESULT len = List(s, LB_GETTEXTLEN, WPARAM(i));
    if (len < 0)
        return {};
    std::string t(size_t(len) + 1, '\0');
    List(s, LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(t.data()));
    t.resize(size_t(len));
    return t;
}

void Notify(HWND hwnd, WORD code) {
    NotifyParent(hwnd, code);
}

// The field shows the list's selection.
void SyncField(HWND hwnd, ComboState* s) {
    int sel = int(List(s, LB_GETCURSEL));
    if (s->edit) {
        std::string t = sel >= 0 ? ItemText(s, sel) : std::string();
        s->syncing = true;
        SendMessageA(s->edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(t.c_str()));
        s->syncing = false;
        SendMessageA(s->edit, EM_SETSEL, 0, -1);
    }
    InvalidateRect(hwnd, nullptr, FALSE);
}

void CloseUp(HWND hwnd, ComboState* s, bool ok) {
    if (!s->dropped)
        return;
    s->dropped = false;
    if (GetCapture() == s->list)
        ReleaseCapture();
    ShowWindow(s->list, SW_HIDE);
    int sel = int(List(s, LB_GETCURSEL));
    if (!ok && sel != s->selAtDrop) {
        List(s, LB_SETCURSEL, WPARAM(s->selAtDrop));
        sel = s->selAtDrop;
        SyncField(hwnd, s);
    }
    if (ok && sel != s->selAtDrop) {
        SyncField(hwnd, s);
        Notify(hwnd, CBN_SELCHANGE);
    }
    Notify(hwnd, ok ? CBN_SELENDOK : CBN_SELENDCANCEL);
    Notify(hwnd, CBN_CLOSEUP);
    InvalidateRect(hwnd, nullptr, FALSE);
}

void DropDown(HWND hwnd, ComboState* s) {
    if (s->dropped || KindOf(hwnd) == CBS_SIMPLE || !s->list)
        return;
    Notify(hwnd, CBN_DROPDOWN);
    RECT r;
    GetWindowRect(hwnd, &r);
    int items = std::max(1, int(List(s, LB_GETCOUNT)));
    int itemH = std::max(1, int(List(s, LB_GETITEMHEIGHT, 0)));
    int h = std::min(s->dropHeight, items * itemH + 2);
    h = std::max(h, itemH + 2);
    int screenH = GetSystemMetrics(SM_CYSCREEN);
    int top = r.bottom;
    if (top + h > screenH && r.top - h >= 0)
        top = r.top - h;
    SetWindowPos(s->list, HWND_TOPMOST, r.left, top, RectWidth(r), h,
                 SWP_NOACTIVATE | SWP_SHOWWINDOW);
    s->dropped = true;
    s->selAtDrop = int(List(s, LB_GETCURSEL));
    int sel = s->selAtDrop;
    if (sel >= 0)
        List(s, LB_SETTOPINDEX, WPARAM(sel));
    SetCapture(s->list);
    InvalidateRect(hwnd, nullptr, FALSE);
}

// Arrow keys and F4 while closed or open.
bool ComboKey(HWND hwnd, ComboState* s, WPARAM vk) {
    bool alt = GetKeyState(VK_MENU) < 0;
    if (vk == VK_F4 || (alt && (vk == VK_DOWN || vk == VK_UP))) {
        if (s->dropped)
            CloseUp(hwnd, s, true);
        else
            DropDown(hwnd, s);
        return true;
    }
    if (s->dropped && (vk == VK_RETURN || vk == VK_ESCAPE)) {
        CloseUp(hwnd, s, vk == VK_RETURN);
        return true;
    }
    if (vk == VK_UP || vk == VK_DOWN || vk == VK_PRIOR || vk == VK_NEXT ||
        ((vk == VK_HOME || vk == VK_END) && !s->edit)) {
        int n = int(List(s, LB_GETCOUNT));
        if (n <= 0)
            return true;
        int sel = int(List(s, LB_GETCURSEL));
        int page = 8;
        int to = sel;
        switch (vk) {
        case VK_UP:
            to = sel < 0 ? 0 : sel - 1;
            break;
        case VK_DOWN:
            to = sel + 1;
            break;
        case VK_PRIOR:
            to = sel - page;
            break;
        case VK_NEXT:
            to = sel + page;
            break;
        case VK_HOME:
            to = 0;
            break;
        default:
            to = n - 1;
            break;
        }
        to = std::clamp(to, 0, n - 1);
        if (to != sel) {
            List(s, LB_SETCURSEL, WPARAM(to));
            if (!s->dropped) {
                SyncField(hwnd, s);
                Notify(hwnd, CBN_SELCHANGE);
            } else if (s->edit) {
                SyncField(hwnd, s);
            }
        }
        return true;
    }
    return false;
}

LRESULT EditSubclass(HWND edit, UINT msg, WPARAM wParam, LPARAM lParam) {
    HWND combo = GetParent(edit);
    ComboState* s = ControlState<ComboState>(combo);
    if (!s)
        return DefWindowProcA(edit, msg, wParam, lParam);
    WNDPROC next = s->editProc;
    switch (msg) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        if ((msg == WM_KEYDOWN || wParam == VK_DOWN || wParam == VK_UP) &&
            ComboKey(combo, s, wParam))
            return 0;
        break;
    case WM_GETDLGCODE: {
        LRESULT code = CallWindowProcA(next, edit, msg, wParam, lParam);
        if (s->dropped)
            code |= DLGC_WANTALLKEYS;
        return code;
    }
    case WM_KILLFOCUS:
        if (s->dropped)
            CloseUp(combo, s, true);
        s->focused = false;
        Notify(combo, CBN_KILLFOCUS);
        break;
    case WM_SETFOCUS:
        s->focused = true;
        Notify(combo, CBN_SETFOCUS);
        break;
    default:
        break;
    }
    return CallWindowProcA(next, edit, msg, wParam, lParam);
}

void Layout(HWND hwnd, ComboState* s) {
    RECT r;
    GetClientRect(hwnd, &r);
    DWORD kind = KindOf(hwnd);
    if (s->edit) {
        int right = kind == CBS_SIMPLE ? r.right : r.right - ButtonWidth() - 2;
        MoveWindow(s->edit, 3, 3, std::max(0, right - 5), s->fieldHeight - 6, TRUE);
    }
    if (kind == CBS_SIMPLE && s->list)
        MoveWindow(s->list, 0, s->fieldHeight, RectWidth(r),
                   std::max(0, RectHeight(r) - s->fieldHeight), TRUE);
}

void MeasureField(HWND hwnd, ComboState* s) {
    HDC dc = GetDC(hwnd);
    HGDIOBJ old = SelectObject(dc, s->font ? s->font : DefaultControlFont());
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(hwnd, dc);
    s->fieldHeight = int(tm.tmHeight > 0 ? tm.tmHeight : 16) + 8;
}

void Create(HWND hwnd, ComboState* s, const CREATESTRUCTA* cs) {
    DWORD style = DWORD(cs->style);
    DWORD kind = style & 3;
    MeasureField(hwnd, s);
    auto inst = cs->hInstance;
    DWORD listStyle = WS_BORDER | LBS_NOTIFY | (s->listScroll ? DWORD(WS_VSCROLL) : 0u);
    if (style & CBS_SORT)
        listStyle |= LBS_SORT;
    if (style & CBS_OWNERDRAWFIXED)
        listStyle |= LBS_OWNERDRAWFIXED;
    if (style & CBS_OWNERDRAWVARIABLE)
        listStyle |= LBS_OWNERDRAWVARIABLE;
    if (style & CBS_HASSTRINGS)
        listStyle |= LBS_HASSTRINGS;
    if (style & CBS_DISABLENOSCROLL)
        listStyle |= LBS_DISABLENOSCROLL;
    if (kind == CBS_SIMPLE)
        s->list = CreateWindowExA(0, "LISTBOX", "", WS_CHILD | WS_VISIBLE | listStyle, 0, 0, 10, 10,
                                  hwnd, reinterpret_cast<HMENU>(UINT_PTR(kListId)), inst, nullptr);
    else
        s->list =
            CreateWindowExA(WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE, "LISTBOX", "",
                            WS_POPUP | listStyle, 0, 0, 10, 10, hwnd, nullptr, inst, nullptr);
    if (s->list)
        SendMessageA(s->list, kListBoxSetOwner, WPARAM(GetDlgCtrlID(hwnd)),
                     reinterpret_cast<LPARAM>(hwnd));
    if (kind != CBS_DROPDOWNLIST) {
        DWORD es = WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL;
        if (style & CBS_UPPERCASE)
            es |= ES_UPPERCASE;
        if (style & CBS_LOWERCASE)
            es |= ES_LOWERCASE;
        s->edit = CreateWindowExA(0, "EDIT", cs->lpszName ? cs->lpszName : "", es, 0, 0, 10, 10,
                                  hwnd, reinterpret_cast<HMENU>(UINT_PTR(kEditId)), inst, nullptr);
        if (s->edit)
            s->editProc = reinterpret_cast<WNDPROC>(
                SetWindowLongPtrA(s->edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(EditSubclass)));
    }
    if (kind != CBS_SIMPLE) {
        s->dropHeight = std::max(cs->cy - s->fieldHeight, s->fieldHeight);
        SetWindowPos(hwnd, nullptr, 0, 0, cs->cx, s->fieldHeight,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    Layout(hwnd, s);
}

void PaintField(HWND hwnd, HDC dc, ComboState* s) {
    RECT r;
    GetClientRect(hwnd, &r);
    DWORD kind = KindOf(hwnd);
    HGDIOBJ oldFont = SelectObject(dc, s->font ? s->font : DefaultControlFont());
    HBRUSH bg =
        ControlColors(hwnd, dc, kind == CBS_DROPDOWNLIST ? WM_CTLCOLORLISTBOX : WM_CTLCOLOREDIT);
    RECT field = r;
    field.bottom = std::min<LONG>(r.bottom, LONG(s->fieldHeight));
    if (kind == CBS_SIMPLE) {
        FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
        RECT e = field;
        DrawEdge3D(dc, e, Edge::Sunken);
        FillRect(dc, &e, bg);
        SelectObject(dc, oldFont);
        return;
    }
    RECT inner = field;
    DrawEdge3D(dc, inner, Edge::Sunken);
    FillRect(dc, &inner, bg);
    RECT b = ButtonRect(hwnd);
    RECT face = b;
    FillSysColor(dc, face, COLOR_BTNFACE);
    DrawEdge3D(dc, face, s->dropped ? Edge::Flat : Edge::Raised);
    int cx = (b.left + b.right) / 2 + (s->dropped ? 1 : 0);
    int cy = (b.top + b.bottom) / 2 + (s->dropped ? 1 : 0);
    HBRUSH glyph = GetSysColorBrush(IsWindowEnabled(hwnd) ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
    for (int i = 0; i < 4; ++i) {
        RECT row{cx - 3 + i, cy - 1 + i, cx + 4 - i, cy + i};
        FillRect(dc, &row, glyph);
    }
    if (kind == CBS_DROPDOWNLIST) {
        RECT t{inner.left + 1, inner.top + 1, b.left - 1, inner.bottom - 1};
        int sel = int(List(s, LB_GETCURSEL));
        DWORD style = DWORD(GetWindowLongA(hwnd, GWL_STYLE));
        if (style & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) {
            DRAWITEMSTRUCT dis{};
            dis.CtlType = ODT_COMBOBOX;
            dis.CtlID = UINT(GetDlgCtrlID(hwnd));
            dis.itemID = UINT(sel);
            dis.itemAction = ODA_DRAWENTIRE;
            dis.itemState = ODS_COMBOBOXEDIT |
                            (s->focused && !s->dropped ? UINT(ODS_SELECTED | ODS_FOCUS) : 0u);
            dis.hwndItem = hwnd;
            dis.hDC = dc;
            dis.rcItem = t;
            dis.itemData = sel >= 0 ? ULONG_PTR(List(s, LB_GETITEMDATA, WPARAM(sel))) : 0;
            SendMessageA(GetParent(hwnd), WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
        } else {
            bool hot = s->focused && !s->dropped;
            if (hot)
                FillSysColor(dc, t, COLOR_HIGHLIGHT);
            SetTextColor(dc, GetSysColor(!IsWindowEnabled(hwnd) ? COLOR_GRAYTEXT
                                         : hot                  ? COLOR_HIGHLIGHTTEXT
                                                                : COLOR_WINDOWTEXT));
            SetBkMode(dc, TRANSPARENT);
            std::string text = sel >= 0 ? ItemText(s, sel) : std::string();
            RECT tt = t;
            tt.left += 2;
            DrawTextA(dc, text.c_str(), int(text.size()), &tt,
                      DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
            if (hot)
                DrawFocusRect(dc, &t);
        }
    }
    SelectObject(dc, oldFont);
}

LRESULT ComboProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    ComboState* s = ControlStateFor<ComboState>(hwnd, msg);
    if (!s)
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    DWORD kind = KindOf(hwnd);
    switch (msg) {
    case WM_NCCREATE: {
        // The scroll bar styles belong to the list, not to the field.
        LONG_PTR style = GetWindowLongA(hwnd, GWL_STYLE);
        s->listScroll = (style & WS_VSCROLL) != 0;
        SetWindowLongA(hwnd, GWL_STYLE, style & ~LONG_PTR(WS_VSCROLL | WS_HSCROLL));
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
    case WM_CREATE:
        Create(hwnd, s, reinterpret_cast<CREATESTRUCTA*>(lParam));
        return 0;
    case WM_DESTROY:
        if (s->list && kind != CBS_SIMPLE)
            DestroyWindow(s->list);
        s->list = nullptr;
        break;
    case WM_SIZE:
        Layout(hwnd, s);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        PaintField(hwnd, dc, s);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_ERASEBKGND:
        return 1;
    case WM_GETDLGCODE: {
        LRESULT code = DLGC_WANTARROWS | DLGC_WANTCHARS;
        if (s->dropped)
            code |= DLGC_WANTALLKEYS;
        return code;
    }
    case WM_SETFONT:
        s->font = reinterpret_cast<HFONT>(wParam);
        if (s->edit)
            SendMessageA(s->edit, WM_SETFONT, wParam, lParam);
        if (s->list)
            SendMessageA(s->list, WM_SETFONT, wParam, lParam);
        MeasureField(hwnd, s);
        if (kind != CBS_SIMPLE) {
            RECT r;
            GetWindowRect(hwnd, &r);
            SetWindowPos(hwnd, nullptr, 0, 0, RectWidth(r), s->fieldHeight,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        Layout(hwnd, s);
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(s->font);
    case WM_SETFOCUS:
        if (s->edit) {
            SetFocus(s->edit);
            SendMessageA(s->edit, EM_SETSEL, 0, -1);
        } else {
            s->focused = true;
            InvalidateRect(hwnd, nullptr, FALSE);
            Notify(hwnd, CBN_SETFOCUS);
        }
        return 0;
    case WM_KILLFOCUS:
        if (!s->edit) {
            if (s->dropped)
                CloseUp(hwnd, s, true);
            s->focused = false;
            InvalidateRect(hwnd, nullptr, FALSE);
            Notify(hwnd, CBN_KILLFOCUS);
        }
        return 0;
    case WM_ENABLE:
        if (s->edit)
            EnableWindow(s->edit, BOOL(wParam));
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        POINT p{short(LOWORD(lParam)), short(HIWORD(lParam))};
        RECT b = ButtonRect(hwnd);
        if (kind == CBS_SIMPLE)
            return 0;
        if (!s->edit || PtInRect(&b, p)) {
            if (s->edit)
                SetFocus(s->edit);
            else
                SetFocus(hwnd);
            if (s->dropped)
                CloseUp(hwnd, s, true);
            else
                DropDown(hwnd, s);
        }
        return 0;
    }
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        if ((msg == WM_KEYDOWN || wParam == VK_DOWN || wParam == VK_UP) &&
            ComboKey(hwnd, s, wParam))
            return 0;
        break;
    case WM_CHAR:
        if (!s->edit && static_cast<unsigned char>(wParam) >= 0x20) {
            char prefix[2] = {char(wParam), 0};
            int sel = int(List(s, LB_GETCURSEL));
            int i = int(List(s, LB_FINDSTRING, WPARAM(sel), reinterpret_cast<LPARAM>(prefix)));
            if (i >= 0 && i != sel) {
                List(s, LB_SETCURSEL, WPARAM(i));
                SyncField(hwnd, s);
                if (!s->dropped)
                    Notify(hwnd, CBN_SELCHANGE);
            }
            return 0;
        }
        break;
    case WM_COMMAND: {
        HWND from = reinterpret_cast<HWND>(lParam);
        WORD code = HIWORD(wParam);
        if (from == s->edit) {
            if (s->syncing)
                return 0;
            if (code == EN_CHANGE)
                Notify(hwnd, CBN_EDITCHANGE);
            else if (code == EN_UPDATE)
                Notify(hwnd, CBN_EDITUPDATE);
        } else if (from == s->list) {
            if (code == LBN_SELCHANGE && !s->dropped) {
                SyncField(hwnd, s);
                Notify(hwnd, CBN_SELCHANGE);
            } else if (code == LBN_DBLCLK) {
                Notify(hwnd, CBN_DBLCLK);
            }
        }
        return 0;
    }
    case kComboListChose:
        CloseUp(hwnd, s, wParam != 0);
        return 0;
    case WM_CAPTURECHANGED:
        return 0;
    case WM_MEASUREITEM:
    case WM_DRAWITEM:
    case WM_DELETEITEM:
    case WM_COMPAREITEM:
        // From our own list, on its way to our parent.
        return SendMessageA(GetParent(hwnd), msg, wParam, lParam);
    case WM_SETTEXT:
        if (s->edit)
            return SendMessageA(s->edit, WM_SETTEXT, wParam, lParam);
        if (lParam) {
            int i = int(List(s, LB_FINDSTRINGEXACT, WPARAM(-1), lParam));
            if (i < 0)
                return CB_ERR;
            List(s, LB_SETCURSEL, WPARAM(i));
            InvalidateRect(hwnd, nullptr, FALSE);
        }
        return TRUE;
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH: {
        if (s->edit)
            return SendMessageA(s->edit, msg, wParam, lParam);
        int sel = int(List(s, LB_GETCURSEL));
        std::string t = sel >= 0 ? ItemText(s, sel) : std::string();
        if (msg == WM_GETTEXTLENGTH)
            return LRESULT(t.size());
        auto* buf = reinterpret_cast<LPSTR>(lParam);
        if (!buf || !wParam)
            return 0;
        size_t n = std::min(t.size(), size_t(wParam) - 1);
        std::memcpy(buf, t.data(), n);
        buf[n] = 0;
        return LRESULT(n);
    }
    case CB_ADDSTRING:
        return List(s, LB_ADDSTRING, 0, lParam);
    case CB_INSERTSTRING:
        return List(s, LB_INSERTSTRING, wParam, lParam);
    case CB_DELETESTRING: {
        LRESULT r = List(s, LB_DELETESTRING, wParam);
        InvalidateRect(hwnd, nullptr, FALSE);
        return r;
    }
    case CB_RESETCONTENT:
        List(s, LB_RESETCONTENT);
        if (s->edit)
            SendMessageA(s->edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(""));
        InvalidateRect(hwnd, nullptr, FALSE);
        return CB_OKAY;
    case CB_GETCOUNT:
        return List(s, LB_GETCOUNT);
    case CB_GETCURSEL:
        return List(s, LB_GETCURSEL);
    case CB_SETCURSEL: {
        LRESULT r = List(s, LB_SETCURSEL, wParam);
        SyncField(hwnd, s);
        return r;
    }
    case CB_GETLBTEXT:
        return List(s, LB_GETTEXT, wParam, lParam);
    case CB_GETLBTEXTLEN:
        return List(s, LB_GETTEXTLEN, wParam);
    case CB_FINDSTRING:
        return List(s, LB_FINDSTRING, wParam, lParam);
    case CB_FINDSTRINGEXACT:
        return List(s, LB_FINDSTRINGEXACT, wParam, lParam);
    case CB_SELECTSTRING: {
        LRESULT r = List(s, LB_SELECTSTRING, wParam, lParam);
        if (r >= 0)
            SyncField(hwnd, s);
        return r;
    }
    case CB_GETITEMDATA:
        return List(s, LB_GETITEMDATA, wParam);
    case CB_SETITEMDATA:
        return List(s, LB_SETITEMDATA, wParam, lParam);
    case CB_GETTOPINDEX:
        return List(s, LB_GETTOPINDEX);
    case CB_SETTOPINDEX:
        return List(s, LB_SETTOPINDEX, wParam);
    case CB_SETITEMHEIGHT:
        if (int(wParam) == -1) {
            if (int(lParam) <= 0)
                return CB_ERR;
            s->fieldHeight = int(lParam) + 6;
            Layout(hwnd, s);
            InvalidateRect(hwnd, nullptr, TRUE);
            return CB_OKAY;
        }
        return List(s, LB_SETITEMHEIGHT, wParam, lParam);
    case CB_GETITEMHEIGHT:
        if (int(wParam) == -1)
            return s->fieldHeight - 6;
        return List(s, LB_GETITEMHEIGHT, wParam);
    case CB_SHOWDROPDOWN:
        if (wParam)
            DropDown(hwnd, s);
        else
            CloseUp(hwnd, s, true);
        return TRUE;
    case CB_GETDROPPEDSTATE:
        return s->dropped;
    case CB_GETDROPPEDCONTROLRECT: {
        auto* r = reinterpret_cast<RECT*>(lParam);
        if (!r)
            return CB_ERR;
        GetWindowRect(hwnd, r);
        if (kind != CBS_SIMPLE)
            r->bottom = r->top + s->fieldHeight + s->dropHeight;
        return CB_OKAY;
    }
    case CB_LIMITTEXT:
        if (!s->edit)
            return FALSE;
        SendMessageA(s->edit, EM_LIMITTEXT, wParam, 0);
        return TRUE;
    case CB_GETEDITSEL:
        if (!s->edit)
            return CB_ERR;
        return SendMessageA(s->edit, EM_GETSEL, wParam, lParam);
    case CB_SETEDITSEL:
        if (!s->edit)
            return CB_ERR;
        SendMessageA(s->edit, EM_SETSEL, WPARAM(short(LOWORD(lParam))),
                     LPARAM(short(HIWORD(lParam))));
        return TRUE;
    case CB_SETEXTENDEDUI:
        s->extendedUi = wParam != 0;
        return CB_OKAY;
    case CB_GETEXTENDEDUI:
        return s->extendedUi;
    default:
        break;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

} // namespace

void RegisterComboBoxClass() {
    RegisterControlClass("COMBOBOX", ComboProc, CS_DBLCLKS);
}

} // namespace platform::user
