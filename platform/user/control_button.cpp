// The BUTTON class: push and default push buttons, check boxes (two- and
// three-state, manual and automatic), radio buttons (automatic ones uncheck
// the rest of their group), group boxes and owner-drawn buttons.
//
// A click is a press and a release inside the button, by the mouse (with
// capture) or by the space bar; BM_CLICK does the same in one step. Only
// the automatic styles change their own check state; every click sends
// BN_CLICKED to the parent.
#include "platform/user/control_common.h"
#include "platform/user/dialog_manager.h"

namespace platform::user {

namespace {

struct ButtonState {
    UINT check = BST_UNCHECKED;
    bool pushed = false;
    bool focused = false;
    bool tracking = false; // mouse captured after a press
    bool spaceDown = false;
    HFONT font = nullptr;
    HANDLE image = nullptr;
};

DWORD TypeOf(HWND hwnd) {
    return DWORD(GetWindowLongA(hwnd, GWL_STYLE)) & BS_TYPEMASK;
}

bool IsPush(DWORD t) {
    return t == BS_PUSHBUTTON || t == BS_DEFPUSHBUTTON || t == BS_PUSHBOX || t == BS_USERBUTTON;
}
bool IsCheck(DWORD t) {
    return t == BS_CHECKBOX || t == BS_AUTOCHECKBOX || t == BS_3STATE || t == BS_AUTO3STATE;
}
bool IsRadio(DWORD t) {
    return t == BS_RADIOBUTTON || t == BS_AUTORADIOBUTTON;
}

void Redraw(HWND hwnd) {
    InvalidateRect(hwnd, nullptr, TRUE);
}

void SetCheck(HWND hwnd, ButtonState* s, UINT check) {
    DWORD t = TypeOf(hwnd);
    if (!IsCheck(t) && !IsRadio(t))
        return;
    if (check == BST_INDETERMINATE && t != BS_3STATE && t != BS_AUTO3STATE)
        check = BST_CHECKED;
    if (check > BST_INDETERMINATE)
        check = BST_CHECKED;
    if (IsRadio(t)) {
        // The checked radio button of a group is its tab stop.
        LONG_PTR style = GetWindowLongA(hwnd, GWL_STYLE);
        if (check && !(style & WS_TABSTOP))
            SetWindowLongA(hwnd, GWL_STYLE, style | WS_TABSTOP);
        else if (!check && (style & WS_TABSTOP) && t == BS_AUTORADIOBUTTON)
            SetWindowLongA(hwnd, GWL_STYLE, style & ~LONG_PTR(WS_TABSTOP));
    }
    if (s->check != check) {
        s->check = check;
        Redraw(hwnd);
    }
}

// Unchecks the other automatic radio buttons of the group.
void UncheckGroup(HWND hwnd) {
    HWND parent = GetParent(hwnd);
    if (!parent)
        return;
    for (HWND c = GetNextDlgGroupItem(parent, hwnd, FALSE); c && c != hwnd;
         c = GetNextDlgGroupItem(parent, c, FALSE)) {
        DWORD t = TypeOf(c);
        if (t == BS_AUTORADIOBUTTON)
            SendMessageA(c, BM_SETCHECK, BST_UNCHECKED, 0);
    }
}

void Click(HWND hwnd, ButtonState* s) {
    switch (TypeOf(hwnd)) {
    case BS_AUTOCHECKBOX:
        SetCheck(hwnd, s, s->check ? BST_UNCHECKED : BST_CHECKED);
        break;
    case BS_AUTO3STATE:
        SetCheck(hwnd, s, (s->check + 1) % 3);
        break;
    case BS_AUTORADIOBUTTON:
        SetCheck(hwnd, s, BST_CHECKED);
        UncheckGroup(hwnd);
        break;
    default:
        break;
    }
    NotifyParent(hwnd, BN_CLICKED);
}

void SetPushed(HWND hwnd, ButtonState* s, bool pushed) {
    if (s->pushed == pushed)
        return;
    s->pushed = pushed;
    Redraw(hwnd);
    if (GetWindowLongA(hwnd, GWL_STYLE) & BS_NOTIFY)
        NotifyParent(hwnd, pushed ? BN_HILITE : BN_UNHILITE);
}

void DrawLabel(HDC dc, HWND hwnd, RECT r, UINT flags, bool enabled) {
    std::string text = WindowText(hwnd);
    if (text.empty())
        return;
    SetBkMode(dc, TRANSPARENT);
    if (!enabled) {
        COLORREF old = SetTextColor(dc, GetSysColor(COLOR_3DHILIGHT));
        RECT shifted = r;
        OffsetRect(&shifted, 1, 1);
        DrawTextA(dc, text.c_str(), int(text.size()), &shifted, flags);
        SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
        DrawTextA(dc, text.c_str(), int(text.size()), &r, flags);
        SetTextColor(dc, old);
        return;
    }
    DrawTextA(dc, text.c_str(), int(text.size()), &r, flags);
}

UINT AlignFlags(DWORD style, UINT defaultH) {
    UINT f = 0;
    switch (style & BS_CENTER) {
    case BS_LEFT:
        f |= DT_LEFT;
        break;
    case BS_RIGHT:
        f |= DT_RIGHT;
        break;
    case BS_CENTER:
        f |= DT_CENTER;
        break;
    default:
        f |= defaultH;
    }
    if (style & BS_MULTILINE)
        f |= DT_WORDBREAK;
    else
        f |= DT_SINGLELINE | DT_VCENTER;
    return f;
}

void PaintPush(HWND hwnd, HDC dc, ButtonState* s, DWORD style) {
    RECT r;
    GetClientRect(hwnd, &r);
    bool enabled = IsWindowEnabled(hwnd);
    bool def = (style & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
    FillSysColor(dc, r, COLOR_BTNFACE);
    if (def) {
        RECT outer = r;
        FrameRect(dc, &outer, GetSysColorBrush(COLOR_WINDOWFRAME));
        InflateRect(&r, -1, -1);
    }
    bool down = s->pushed || (s->check && (style & BS_PUSHLIKE));
    DrawEdge3D(dc, r, down ? Edge::ButtonDown : Edge::ButtonUp);
    RECT text = r;
    if (down)
        OffsetRect(&text, 1, 1);
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    DrawLabel(dc, hwnd, text, AlignFlags(style, DT_CENTER), enabled);
    if (s->focused) {
        RECT f = r;
        InflateRect(&f, -1, -1);
        DrawFocusRect(dc, &f);
    }
}

void DrawCheckMark(HDC dc, const RECT& box, COLORREF color) {
    // Seven columns of a classic check mark, three pixels tall each.
    static const int kRise[7] = {2, 3, 4, 3, 2, 1, 0};
    HBRUSH b = CreateSolidBrush(color);
    int x0 = box.left + (RectWidth(box) - 7) / 2;
    int y0 = box.top + (RectHeight(box) - 7) / 2;
    for (int i = 0; i < 7; ++i) {
        RECT col{x0 + i, y0 + kRise[i] + 1, x0 + i + 1, y0 + kRise[i] + 4};
        FillRect(dc, &col, b);
    }
    DeleteObject(b);
}

void PaintCheckOrRadio(HWND hwnd, HDC dc, ButtonState* s, DWORD style, HBRUSH bg) {
    RECT r;
    GetClientRect(hwnd, &r);
    FillRect(dc, &r, bg);
    bool enabled = IsWindowEnabled(hwnd);
    const int box = 13;
    bool leftText = (style & BS_LEFTTEXT) != 0;
    int top = r.top + (RectHeight(r) - box) / 2;
    RECT b = leftText ? RECT{r.right - box, top, r.right, top + box}
                      : RECT{r.left, top, r.left + box, top + box};
    bool radio = IsRadio(style & BS_TYPEMASK);
    COLORREF mark = GetSysColor(enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT);
    if (radio) {
        HBRUSH fill = GetSysColorBrush(s->pushed || !enabled ? COLOR_BTNFACE : COLOR_WINDOW);
        HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_3DSHADOW));
        HGDIOBJ op = SelectObject(dc, pen);
        HGDIOBJ ob = SelectObject(dc, fill);
        Ellipse(dc, b.left, b.top, b.right - 1, b.bottom - 1);
        SelectObject(dc, op);
        SelectObject(dc, ob);
        DeleteObject(pen);
        if (s->check) {
            HBRUSH dot = CreateSolidBrush(mark);
            HGDIOBJ ob2 = SelectObject(dc, dot);
            HGDIOBJ op2 = SelectObject(dc, GetStockObject(NULL_PEN));
            Ellipse(dc, b.left + 4, b.top + 4, b.left + 9, b.top + 9);
            SelectObject(dc, ob2);
            SelectObject(dc, op2);
            DeleteObject(dot);
        }
    } else {
        RECT inner = b;
        DrawEdge3D(dc, inner, Edge::Sunken);
        bool gray = s->pushed || !enabled || s->check == BST_INDETERMINATE;
        FillSysColor(dc, inner, gray ? COLOR_BTNFACE : COLOR_WINDOW);
        if (s->check)
            DrawCheckMark(dc, inner,
                          s->check == BST_INDETERMINATE ? GetSysColor(COLOR_3DSHADOW) : mark);
    }
    RECT text = r;
    if (leftText)
        text.right = b.left - 4;
    else
        text.left = b.right + 4;
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    DrawLabel(dc, hwnd, text, AlignFlags(style, DT_LEFT), enabled);
    if (s->focused) {
        RECT calc = text;
        std::string t = WindowText(hwnd);
        DrawTextA(dc, t.c_str(), int(t.size()), &calc, DT_CALCRECT | DT_SINGLELINE);
        int h = RectHeight(calc);
        RECT f{text.left - 1, r.top + (RectHeight(r) - h) / 2 - 1, text.left + RectWidth(calc) + 1,
               r.top + (RectHeight(r) + h) / 2 + 1};
        if (!t.empty())
            DrawFocusRect(dc, &f);
    }
}

void PaintGroup(HWND hwnd, HDC dc, HBRUSH bg) {
    RECT r;
    GetClientRect(hwnd, &r);
    SIZE cell = FontCellSize(dc);
    RECT frame = r;
    frame.top += cell.cy / 2;
    DrawEdge3D(dc, frame, Edge::Etched);
    std::string text = WindowText(hwnd);
    if (text.empty())
        return;
    RECT t{r.left + 8, r.top, r.right - 8, r.top + cell.cy};
    RECT calc = t;
    DrawTextA(dc, text.c_str(), int(text.size()), &calc, DT_CALCRECT | DT_SINGLELINE);
    RECT clear{t.left - 2, t.top, t.left + RectWidth(calc) + 2, t.bottom};
    FillRect(dc, &clear, bg);
    SetTextColor(dc, GetSysColor(IsWindowEnabled(hwnd) ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    SetBkMode(dc, TRANSPARENT);
    DrawTextA(dc, text.c_str(), int(text.size()), &t, DT_LEFT | DT_SINGLELINE);
}

void PaintOwnerDraw(HWND hwnd, HDC dc, ButtonState* s, UINT action) {
    DRAWITEMSTRUCT dis{};
    dis.CtlType = ODT_BUTTON;
    dis.CtlID = UINT(GetDlgCtrlID(hwnd));
    dis.itemAction = action;
    dis.itemState = (s->pushed ? UINT(ODS_SELECTED) : 0u) | (s->focused ? UINT(ODS_FOCUS) : 0u) |
                    (IsWindowEnabled(hwnd) ? 0u : UINT(ODS_DISABLED));
    dis.hwndItem = hwnd;
    dis.hDC = dc;
    GetClientRect(hwnd, &dis.rcItem);
    SendMessageA(GetParent(hwnd), WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
}

void Paint(HWND hwnd, HDC dc, ButtonState* s) {
    DWORD style = DWORD(GetWindowLongA(hwnd, GWL_STYLE));
    DWORD t = style & BS_TYPEMASK;
    HGDIOBJ oldFont = SelectObject(dc, s->font ? s->font : DefaultControlFont());
    if (t == BS_OWNERDRAW) {
        PaintOwnerDraw(hwnd, dc, s, ODA_DRAWENTIRE);
    } else if (IsPush(t) || (style & BS_PUSHLIKE)) {
        ControlColors(hwnd, dc, WM_CTLCOLORBTN);
        PaintPush(hwnd, dc, s, style);
    } else {
        HBRUSH bg = ControlColors(hwnd, dc, WM_CTLCOLORSTATIC);
        if (t == BS_GROUPBOX)
            PaintGroup(hwnd, dc, bg);
        else
            PaintCheckOrRadio(hwnd, dc, s, style, bg);
    }
    SelectObject(dc, oldFont);
}

LRESULT ButtonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    ButtonState* s = ControlStateFor<ButtonState>(hwnd, msg);
    if (!s)
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    DWORD t = TypeOf(hwnd);
    switch (msg) {
    case WM_GETDLGCODE:
        if (t == BS_GROUPBOX)
            return DLGC_STATIC;
        if (IsRadio(t))
            return DLGC_BUTTON | DLGC_RADIOBUTTON;
        if (t == BS_DEFPUSHBUTTON)
            return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
        if (IsPush(t) || t == BS_OWNERDRAW)
            return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
        return DLGC_BUTTON;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        Paint(hwnd, dc, s);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_ERASEBKGND:
        return 1;
    case WM_SETFONT:
        s->font = reinterpret_cast<HFONT>(wParam);
        if (LOWORD(lParam))
            Redraw(hwnd);
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(s->font);
    case WM_SETTEXT: {
        LRESULT r = DefWindowProcA(hwnd, msg, wParam, lParam);
        Redraw(hwnd);
        return r;
    }
    case WM_ENABLE:
        Redraw(hwnd);
        return 0;
    case WM_SETFOCUS:
        s->focused = true;
        Redraw(hwnd);
        if (GetWindowLongA(hwnd, GWL_STYLE) & BS_NOTIFY)
            NotifyParent(hwnd, BN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        s->focused = false;
        s->spaceDown = false;
        if (s->tracking) {
            s->tracking = false;
            ReleaseCapture();
        }
        SetPushed(hwnd, s, false);
        Redraw(hwnd);
        if (GetWindowLongA(hwnd, GWL_STYLE) & BS_NOTIFY)
            NotifyParent(hwnd, BN_KILLFOCUS);
        return 0;
    case WM_LBUTTONDBLCLK:
        if (IsRadio(t) || t == BS_OWNERDRAW || (GetWindowLongA(hwnd, GWL_STYLE) & BS_NOTIFY)) {
            NotifyParent(hwnd, BN_DOUBLECLICKED);
            return 0;
        }
        [[fallthrough]];
    case WM_LBUTTONDOWN:
        if (t == BS_GROUPBOX)
            return 0;
        SetCapture(hwnd);
        s->tracking = true;
        SetFocus(hwnd);
        SetPushed(hwnd, s, true);
        return 0;
    case WM_MOUSEMOVE:
        if (s->tracking) {
            RECT r;
            GetClientRect(hwnd, &r);
            POINT p{short(LOWORD(lParam)), short(HIWORD(lParam))};
            SetPushed(hwnd, s, PtInRect(&r, p));
        }
        return 0;
    case WM_LBUTTONUP:
        if (s->tracking) {
            s->tracking = false;
            bool inside = s->pushed;
            SetPushed(hwnd, s, false);
            ReleaseCapture();
            if (inside)
                Click(hwnd, s);
        }
        return 0;
    case WM_CAPTURECHANGED:
        if (s->tracking && reinterpret_cast<HWND>(lParam) != hwnd) {
            s->tracking = false;
            SetPushed(hwnd, s, false);
        }
        return 0;
    case WM_KEYDOWN:
        if (wParam == VK_SPACE && t != BS_GROUPBOX) {
            s->spaceDown = true;
            SetPushed(hwnd, s, true);
            return 0;
        }
        break;
    case WM_KEYUP:
        if (wParam == VK_SPACE && s->spaceDown) {
            s->spaceDown = false;
            SetPushed(hwnd, s, false);
            Click(hwnd, s);
            return 0;
        }
        break;
    case BM_GETCHECK:
        return s->check;
    case BM_SETCHECK:
        SetCheck(hwnd, s, UINT(wParam));
        return 0;
    case BM_GETSTATE:
        return s->check | (s->pushed ? UINT(BST_PUSHED) : 0u) | (s->focused ? UINT(BST_FOCUS) : 0u);
    case BM_SETSTATE:
        SetPushed(hwnd, s, wParam != 0);
        return 0;
    case BM_SETSTYLE: {
        LONG_PTR style = GetWindowLongA(hwnd, GWL_STYLE);
        style = (style & ~LONG_PTR(0xFFFF)) | LONG_PTR(wParam & 0xFFFF);
        SetWindowLongA(hwnd, GWL_STYLE, style);
        if (LOWORD(lParam))
            Redraw(hwnd);
        return 0;
    }
    case BM_CLICK:
        if (!IsWindowEnabled(hwnd) || t == BS_GROUPBOX)
            return 0;
        SetPushed(hwnd, s, true);
        SetPushed(hwnd, s, false);
        Click(hwnd, s);
        return 0;
    case BM_SETIMAGE: {
        HANDLE old = s->image;
        s->image = reinterpret_cast<HANDLE>(lParam);
        Redraw(hwnd);
        return reinterpret_cast<LRESULT>(old);
    }
    case BM_GETIMAGE:
        return reinterpret_cast<LRESULT>(s->image);
    default:
        break;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

} // namespace

void RegisterButtonClass() {
    RegisterControlClass("BUTTON", ButtonProc, CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW);
}

} // namespace platform::user
