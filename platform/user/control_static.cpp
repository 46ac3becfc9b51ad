// The STATIC class: text (left, centred, right, simple, no word wrap; '&'
// marks a mnemonic unless SS_NOPREFIX; tabs expand), icons, bitmaps, filled
// rectangles, frames and etched lines. With SS_NOTIFY it reports clicks.
#include "platform/user/control_common.h"
#include "platform/user/dialog_manager.h"

namespace platform::user {

namespace {

struct StaticState {
    HFONT font = nullptr;
    HICON icon = nullptr;
    HBITMAP bitmap = nullptr;
};

DWORD TypeOf(DWORD style) {
    return style & SS_TYPEMASK;
}

void PaintText(HWND hwnd, HDC dc, DWORD style, HBRUSH bg) {
    RECT r;
    GetClientRect(hwnd, &r);
    FillRect(dc, &r, bg);
    std::string text = WindowText(hwnd);
    if (text.empty())
        return;
    UINT flags = DT_EXPANDTABS;
    switch (TypeOf(style)) {
    case SS_CENTER:
        flags |= DT_CENTER | DT_WORDBREAK;
        break;
    case SS_RIGHT:
        flags |= DT_RIGHT | DT_WORDBREAK;
        break;
    case SS_SIMPLE:
        flags |= DT_SINGLELINE;
        break;
    case SS_LEFTNOWORDWRAP:
        break;
    default:
        flags |= DT_LEFT | DT_WORDBREAK;
        break;
    }
    if (style & SS_NOPREFIX)
        flags |= DT_NOPREFIX;
    if (style & SS_CENTERIMAGE)
        flags = (flags & ~UINT(DT_WORDBREAK)) | DT_SINGLELINE | DT_VCENTER;
    SetBkMode(dc, TRANSPARENT);
    if (!IsWindowEnabled(hwnd))
        SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    DrawTextA(dc, text.c_str(), int(text.size()), &r, flags);
}

void PaintRect(HWND hwnd, HDC dc, DWORD type) {
    RECT r;
    GetClientRect(hwnd, &r);
    int color = COLOR_WINDOWFRAME;
    if (type == SS_GRAYRECT || type == SS_GRAYFRAME)
        color = COLOR_3DSHADOW;
    else if (type == SS_WHITERECT || type == SS_WHITEFRAME)
        color = COLOR_3DHILIGHT;
    if (type <= SS_WHITERECT)
        FillSysColor(dc, r, color);
    else
        FrameRect(dc, &r, GetSysColorBrush(color));
}

void PaintEtched(HWND hwnd, HDC dc, DWORD type) {
    RECT r;
    GetClientRect(hwnd, &r);
    if (type == SS_ETCHEDHORZ)
        r.bottom = r.top + 2;
    else if (type == SS_ETCHEDVERT)
        r.right = r.left + 2;
    if (type == SS_ETCHEDFRAME) {
        DrawEdge3D(dc, r, Edge::Etched);
        return;
    }
    RECT a = r, b = r;
    if (type == SS_ETCHEDHORZ) {
        a.bottom = a.top + 1;
        b.top = b.bottom - 1;
    } else {
        a.right = a.left + 1;
        b.left = b.right - 1;
    }
    FillSysColor(dc, a, COLOR_3DSHADOW);
    FillSysColor(dc, b, COLOR_3DHILIGHT);
}

void PaintBitmap(HWND hwnd, HDC dc, StaticState* s, DWORD style, HBRUSH bg) {
    RECT r;
    GetClientRect(hwnd, &r);
    FillRect(dc, &r, bg);
    if (!s->bitmap)
        return;
    BITMAP bm{};
    if (!GetObjectA(s->bitmap, sizeof(bm), &bm))
        return;
    HDC mem = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(mem, s->bitmap);
    int x = 0, y = 0;
    if (style & SS_CENTERIMAGE) {
        x = (RectWidth(r) - bm.bmWidth) / 2;
        y = (RectHeight(r) - bm.bmHeight) / 2;
    }
    BitBlt(dc, x, y, bm.bmWidth, bm.bmHeight, mem, 0, 0, SRCCOPY);
    SelectObject(mem, old);
    DeleteDC(mem);
}

void Paint(HWND hwnd, HDC dc, StaticState* s) {
    DWORD style = DWORD(GetWindowLongA(hwnd, GWL_STYLE));
    DWORD type = TypeOf(style);
    HGDIOBJ oldFont = SelectObject(dc, s->font ? s->font : DefaultControlFont());
    HBRUSH bg = ControlColors(hwnd, dc, WM_CTLCOLORSTATIC);
    switch (type) {
    case SS_ICON: {
        RECT r;
        GetClientRect(hwnd, &r);
        FillRect(dc, &r, bg);
        if (s->icon)
            DrawIcon(dc, 0, 0, s->icon);
        break;
    }
    case SS_BITMAP:
        PaintBitmap(hwnd, dc, s, style, bg);
        break;
    case SS_BLACKRECT:
    case SS_GRAYRECT:
    case SS_WHITERECT:
    case SS_BLACKFRAME:
    case SS_GRAYFRAME:
    case SS_WHITEFRAME:
        PaintRect(hwnd, dc, type);
        break;
    case SS_ETCHEDHORZ:
    case SS_ETCHEDVERT:
    case SS_ETCHEDFRAME:
        PaintEtched(hwnd, dc, type);
        break;
    case SS_OWNERDRAW: {
        DRAWITEMSTRUCT dis{};
        dis.CtlType = ODT_STATIC;
        dis.CtlID = UINT(GetDlgCtrlID(hwnd));
        dis.itemAction = ODA_DRAWENTIRE;
        dis.hwndItem = hwnd;
        dis.hDC = dc;
        GetClientRect(hwnd, &dis.rcItem);
        SendMessageA(GetParent(hwnd), WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
        break;
    }
    default:
        PaintText(hwnd, dc, style, bg);
        break;
    }
    if (style & SS_SUNKEN) {
        RECT r;
        GetClientRect(hwnd, &r);
        DrawEdge3D(dc, r, Edge::Sunken);
    }
    SelectObject(dc, oldFont);
}

// The image named by the window text ("#id" or a name) of the module.
void LoadImageFromText(HWND hwnd, StaticState* s, DWORD type, LPCSTR text) {
    if (!text || !*text)
        return;
    auto inst = reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(hwnd, GWLP_HINSTANCE));
    LPCSTR name = text;
    if (text[0] == '#')
        name = reinterpret_cast<LPCSTR>(UINT_PTR(std::atoi(text + 1)));
    if (type == SS_ICON) {
        s->icon = LoadIconA(inst, name);
        if (!s->icon)
            s->icon = LoadIconA(nullptr, name);
    } else {
        s->bitmap = LoadBitmapA(inst, name);
    }
}

LRESULT StaticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    StaticState* s = ControlStateFor<StaticState>(hwnd, msg);
    if (!s)
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    DWORD style = DWORD(GetWindowLongA(hwnd, GWL_STYLE));
    DWORD type = TypeOf(style);
    switch (msg) {
    case WM_CREATE: {
        auto* cs = reinterpret_cast<CREATESTRUCTA*>(lParam);
        if (type == SS_ICON || type == SS_BITMAP) {
            LoadImageFromText(hwnd, s, type, cs->lpszName);
            if (type == SS_ICON && s->icon && !(style & SS_CENTERIMAGE)) {
                int cx = GetSystemMetrics(SM_CXICON), cy = GetSystemMetrics(SM_CYICON);
                SetWindowPos(hwnd, nullptr, 0, 0, cx, cy,
                             SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            }
        }
        return 0;
    }
    case WM_GETDLGCODE:
        return DLGC_STATIC;
    case WM_NCHITTEST:
        if (!(style & SS_NOTIFY))
            return HTTRANSPARENT;
        break;
    case WM_LBUTTONDOWN:
        if (style & SS_NOTIFY)
            NotifyParent(hwnd, STN_CLICKED);
        return 0;
    case WM_LBUTTONDBLCLK:
        if (style & SS_NOTIFY)
            NotifyParent(hwnd, STN_DBLCLK);
        return 0;
    case WM_ENABLE:
        if (style & SS_NOTIFY)
            NotifyParent(hwnd, wParam ? STN_ENABLE : STN_DISABLE);
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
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
            InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(s->font);
    case WM_SETTEXT: {
        if (type == SS_ICON || type == SS_BITMAP) {
            LoadImageFromText(hwnd, s, type, reinterpret_cast<LPCSTR>(lParam));
            InvalidateRect(hwnd, nullptr, TRUE);
            return TRUE;
        }
        LRESULT r = DefWindowProcA(hwnd, msg, wParam, lParam);
        InvalidateRect(hwnd, nullptr, TRUE);
        return r;
    }
    case STM_SETICON: {
        HICON old = s->icon;
        s->icon = reinterpret_cast<HICON>(wParam);
        InvalidateRect(hwnd, nullptr, TRUE);
        return reinterpret_cast<LRESULT>(old);
    }
    case STM_GETICON:
        return reinterpret_cast<LRESULT>(s->icon);
    case STM_SETIMAGE: {
        LRESULT old;
        if (wParam == IMAGE_BITMAP) {
            old = reinterpret_cast<LRESULT>(s->bitmap);
            s->bitmap = reinterpret_cast<HBITMAP>(lParam);
        } else {
            old = reinterpret_cast<LRESULT>(s->icon);
            s->icon = reinterpret_cast<HICON>(lParam);
        }
        InvalidateRect(hwnd, nullptr, TRUE);
        return old;
    }
    case STM_GETIMAGE:
        return wParam == IMAGE_BITMAP ? reinterpret_cast<LRESULT>(s->bitmap)
                                      : reinterpret_cast<LRESULT>(s->icon);
    default:
        break;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

} // namespace

void RegisterStaticClass() {
    RegisterControlClass("STATIC", StaticProc, CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW);
}

} // namespace platform::user
