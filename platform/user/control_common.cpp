// Shared helpers of the standard controls (see control_common.h).
#include "platform/user/control_common.h"

#include <cctype>

namespace platform::user {

void NotifyParent(HWND control, WORD code) {
    HWND parent = GetParent(control);
    if (!parent)
        return;
    SendMessageA(parent, WM_COMMAND, MAKEWPARAM(WORD(GetDlgCtrlID(control)), code),
                 reinterpret_cast<LPARAM>(control));
}

HBRUSH DefaultControlColors(HDC dc, UINT ctlColorMsg) {
    bool window = ctlColorMsg == WM_CTLCOLOREDIT || ctlColorMsg == WM_CTLCOLORLISTBOX;
    SetTextColor(dc, GetSysColor(window ? COLOR_WINDOWTEXT : COLOR_BTNTEXT));
    SetBkColor(dc, GetSysColor(window ? COLOR_WINDOW : COLOR_BTNFACE));
    if (ctlColorMsg == WM_CTLCOLORSCROLLBAR)
        return GetSysColorBrush(COLOR_SCROLLBAR);
    return GetSysColorBrush(window ? COLOR_WINDOW : COLOR_BTNFACE);
}

HBRUSH ControlColors(HWND control, HDC dc, UINT ctlColorMsg) {
    HWND parent = GetParent(control);
    HBRUSH brush = nullptr;
    if (parent)
        brush = reinterpret_cast<HBRUSH>(SendMessageA(
            parent, ctlColorMsg, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control)));
    if (!brush)
        brush = DefaultControlColors(dc, ctlColorMsg);
    return brush;
}

HFONT DefaultControlFont() {
    return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

SIZE FontCellSize(HDC dc) {
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    // The average width as dialog base units count it: the alphabet's
    // extent over 26, rounded.
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    SIZE ext{};
    GetTextExtentPoint32A(dc, kAlphabet, 52, &ext);
    LONG avg = (ext.cx / 26 + 1) / 2;
    if (avg <= 0)
        avg = tm.tmAveCharWidth > 0 ? tm.tmAveCharWidth : 8;
    return SIZE{avg, tm.tmHeight > 0 ? tm.tmHeight : 16};
}

void FillSysColor(HDC dc, const RECT& rect, int sysColor) {
    FillRect(dc, &rect, GetSysColorBrush(sysColor));
}

namespace {

void Line(HDC dc, int x, int y, int w, int h, int sysColor) {
    if (w <= 0 || h <= 0)
        return;
    RECT r{x, y, x + w, y + h};
    FillSysColor(dc, r, sysColor);
}

// Top-left in `tl`, bottom-right in `br`, one pixel wide.
void Frame(HDC dc, const RECT& r, int tl, int br) {
    int w = RectWidth(r), h = RectHeight(r);
    Line(dc, r.left, r.top, w - 1, 1, tl);
    Line(dc, r.left, r.top, 1, h - 1, tl);
    Line(dc, r.left, r.bottom - 1, w, 1, br);
    Line(dc, r.right - 1, r.top, 1, h, br);
}

void Shrink(RECT& r) {
    r.left++;
    r.top++;
    r.right--;
    r.bottom--;
}

} // namespace

void DrawEdge3D(HDC dc, RECT& rect, Edge edge) {
    switch (edge) {
    case Edge::Raised:
        Frame(dc, rect, COLOR_3DLIGHT, COLOR_3DDKSHADOW);
        Shrink(rect);
        Frame(dc, rect, COLOR_3DHILIGHT, COLOR_3DSHADOW);
        Shrink(rect);
        break;
    case Edge::ButtonUp:
        Frame(dc, rect, COLOR_3DHILIGHT, COLOR_3DDKSHADOW);
        Shrink(rect);
        Frame(dc, rect, COLOR_3DLIGHT, COLOR_3DSHADOW);
        Shrink(rect);
        break;
    case Edge::Sunken:
        Frame(dc, rect, COLOR_3DSHADOW, COLOR_3DHILIGHT);
        Shrink(rect);
        Frame(dc, rect, COLOR_3DDKSHADOW, COLOR_3DLIGHT);
        Shrink(rect);
        break;
    case Edge::ButtonDown:
        Frame(dc, rect, COLOR_3DDKSHADOW, COLOR_3DDKSHADOW);
        Shrink(rect);
        Frame(dc, rect, COLOR_3DSHADOW, COLOR_3DSHADOW);
        Shrink(rect);
        break;
    case Edge::Etched: {
        RECT outer = rect;
        outer.right--;
        outer.bottom--;
        Frame(dc, outer, COLOR_3DSHADOW, COLOR_3DSHADOW);
        RECT inner = rect;
        inner.left++;
        inner.top++;
        Frame(dc, inner, COLOR_3DHILIGHT, COLOR_3DHILIGHT);
        Shrink(rect);
        Shrink(rect);
        break;
    }
    case Edge::Flat:
        Frame(dc, rect, COLOR_WINDOWFRAME, COLOR_WINDOWFRAME);
        Shrink(rect);
        break;
    }
}

char MnemonicOf(std::string_view text) {
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&')
            continue;
        if (text[i + 1] == '&') {
            ++i;
            continue;
        }
        return char(std::tolower(static_cast<unsigned char>(text[i + 1])));
    }
    return 0;
}

std::string WindowText(HWND hwnd) {
    int n = GetWindowTextLengthA(hwnd);
    std::string s(size_t(n > 0 ? n : 0) + 1, '\0');
    int got = GetWindowTextA(hwnd, s.data(), int(s.size()));
    s.resize(size_t(got > 0 ? got : 0));
    return s;
}

void RegisterControlClass(const char* name, WNDPROC proc, UINT style, LPCSTR cursor) {
    WNDCLASSA wc{};
    wc.style = CS_GLOBALCLASS | style;
    wc.lpfnWndProc = proc;
    wc.cbWndExtra = kControlExtraBytes;
    wc.hCursor = LoadCursorA(nullptr, cursor);
    wc.lpszClassName = name;
    RegisterClassA(&wc);
}

} // namespace platform::user
