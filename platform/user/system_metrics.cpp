// System metrics, the classic 3-D colour scheme, SystemParametersInfo and
// MessageBeep.
//
// The metrics are those of the classic look at 96 dpi; the screen metrics
// follow the display. System colour brushes are made once and never freed,
// so callers may keep them (deleting one does no harm either).
#include "platform/user/display.h"
#include "platform/user/window.h"

#include <array>

namespace {

constexpr int kColors = 31;

std::array<COLORREF, kColors>& Colors() {
    static std::array<COLORREF, kColors> colors = [] {
        std::array<COLORREF, kColors> c{};
        c[COLOR_SCROLLBAR] = RGB(0xC0, 0xC0, 0xC0);
        c[COLOR_BACKGROUND] = RGB(0x00, 0x80, 0x80);
        c[COLOR_ACTIVECAPTION] = RGB(0x00, 0x00, 0x80);
        c[COLOR_INACTIVECAPTION] = RGB(0x80, 0x80, 0x80);
        c[COLOR_MENU] = RGB(0xC0, 0xC0, 0xC0);
        c[COLOR_WINDOW] = RGB(0xFF, 0xFF, 0xFF);
        c[COLOR_WINDOWFRAME] = RGB(0x00, 0x00, 0x00);
        c[COLOR_MENUTEXT] = RGB(0x00, 0x00, 0x00);
        c[COLOR_WINDOWTEXT] = RGB(0x00, 0x00, 0x00);
        c[COLOR_CAPTIONTEXT] = RGB(0xFF, 0xFF, 0xFF);
        c[COLOR_ACTIVEBORDER] = RGB(0xC0, 0xC0, 0xC0);
        c[COLOR_INACTIVEBORDER] = RGB(0xC0, 0xC0, 0xC0);
        c[COLOR_APPWORKSPACE] = RGB(0x80, 0x80, 0x80);
        c[COLOR_HIGHLIGHT] = RGB(0x00, 0x00, 0x80);
        c[COLOR_HIGHLIGHTTEXT] = RGB(0xFF, 0xFF, 0xFF);
        c[COLOR_BTNFACE] = RGB(0xC0, 0xC0, 0xC0);
        c[COLOR_BTNSHADOW] = RGB(0x80, 0x80, 0x80);
        c[COLOR_GRAYTEXT] = RGB(0x80, 0x80, 0x80);
        c[COLOR_BTNTEXT] = RGB(0x00, 0x00, 0x00);
        c[COLOR_INACTIVECAPTIONTEXT] = RGB(0xC0, 0xC0, 0xC0);
        c[COLOR_BTNHIGHLIGHT] = RGB(0xFF, 0xFF, 0xFF);
        c[COLOR_3DDKSHADOW] = RGB(0x00, 0x00, 0x00);
        c[COLOR_3DLIGHT] = RGB(0xDF, 0xDF, 0xDF);
        c[COLOR_INFOTEXT] = RGB(0x00, 0x00, 0x00);
        c[COLOR_INFOBK] = RGB(0xFF, 0xFF, 0xE1);
        c[25] = RGB(0xB5, 0xB5, 0xB5);
        c[COLOR_HOTLIGHT] = RGB(0x00, 0x00, 0xFF);
        c[COLOR_GRADIENTACTIVECAPTION] = RGB(0x10, 0x84, 0xD0);
        c[COLOR_GRADIENTINACTIVECAPTION] = RGB(0xB5, 0xB5, 0xB5);
        c[29] = RGB(0x00, 0x00, 0x80);
        c[30] = RGB(0xC0, 0xC0, 0xC0);
        return c;
    }();
    return colors;
}

std::array<HBRUSH, kColors> g_brushes{};

} // namespace

int GetSystemMetrics(int index) {
    platform::user::Display& display = platform::user::CurrentDisplay();
    // The screen metrics are the primary monitor's; the virtual screen holds them all.
    RECT primary = display.monitors().front().rect;
    SIZE s{primary.right - primary.left, primary.bottom - primary.top};
    switch (index) {
    case SM_CXSCREEN:
    case SM_CXFULLSCREEN:
        return s.cx;
    case SM_CYSCREEN:
        return s.cy;
    case SM_CXVIRTUALSCREEN:
        return display.screenSize().cx;
    case SM_CYVIRTUALSCREEN:
        return display.screenSize().cy;
    case SM_CMONITORS:
        return int(display.monitors().size());
    case SM_CYFULLSCREEN:
        return s.cy - 19;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVTHUMB:
    case SM_CXHTHUMB:
    case SM_CYVSCROLL:
    case SM_CXHSCROLL:
        return 16;
    case SM_CYCAPTION:
    case SM_CYMENU:
        return 19;
    case SM_CXBORDER:
    case SM_CYBORDER:
        return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME:
        return 3;
    case SM_CXFRAME:
    case SM_CYFRAME:
        return 4;
    case SM_CXEDGE:
    case SM_CYEDGE:
        return 2;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR:
        return 32;
    case SM_CXSMICON:
    case SM_CYSMICON:
        return 16;
    case SM_CYSMCAPTION:
        return 15;
    case SM_CXSMSIZE:
        return 12;
    case SM_CYSMSIZE:
        return 14;
    case SM_CXSIZE:
    case SM_CYSIZE:
    case SM_CXMENUSIZE:
    case SM_CYMENUSIZE:
        return 18;
    case SM_CXMIN:
    case SM_CXMINTRACK:
        return 112;
    case SM_CYMIN:
    case SM_CYMINTRACK:
        return 27;
    case SM_CXMAXTRACK:
        return s.cx + 12;
    case SM_CYMAXTRACK:
        return s.cy + 12;
    case SM_CXMAXIMIZED:
        return s.cx + 8;
    case SM_CYMAXIMIZED:
        return s.cy + 8;
    case SM_CXMINIMIZED:
        return 160;
    case SM_CYMINIMIZED:
        return 24;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
    case SM_CXDRAG:
    case SM_CYDRAG:
        return 4;
    case SM_CXICONSPACING:
    case SM_CYICONSPACING:
        return 75;
    case SM_CXMENUCHECK:
    case SM_CYMENUCHECK:
        return 13;
    case SM_MOUSEPRESENT:
    case SM_MOUSEWHEELPRESENT:
        return 1;
    case SM_CMOUSEBUTTONS:
        return 3;
    case SM_XVIRTUALSCREEN:
    case SM_YVIRTUALSCREEN:
    case SM_DEBUG:
    case SM_SWAPBUTTON:
    case SM_DBCSENABLED:
    case SM_MENUDROPALIGNMENT:
    case SM_CYKANJIWINDOW:
    case SM_SECURE:
    case SM_NETWORK:
    case SM_CLEANBOOT:
    case SM_SHOWSOUNDS:
    case SM_SLOWMACHINE:
    case SM_MIDEASTENABLED:
        return 0;
    default:
        return 0;
    }
}

DWORD GetSysColor(int index) {
    if (index < 0 || index >= kColors)
        return 0;
    return Colors()[size_t(index)];
}

HBRUSH GetSysColorBrush(int index) {
    if (index < 0 || index >= kColors)
        return nullptr;
    HBRUSH& b = g_brushes[size_t(index)];
    if (!b)
        b = CreateSolidBrush(Colors()[size_t(index)]);
    return b;
}

BOOL SetSysColors(int count, const INT* indices, const COLORREF* colors) {
    if (count < 0 || (count && (!indices || !colors)))
        return FALSE;
    for (int i = 0; i < count; ++i) {
        int k = indices[i];
        if (k < 0 || k >= kColors)
            continue;
        Colors()[size_t(k)] = colors[i];
        if (g_brushes[size_t(k)]) {
            // Brushes handed out before keep their colour; new ones get the new one.
            g_brushes[size_t(k)] = nullptr;
        }
    }
    for (HWND h : platform::user::HandlesOf(platform::user::TopLevelWindows())) {
        SendMessageA(h, WM_SYSCOLORCHANGE, 0, 0);
        RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
    }
    return TRUE;
}

BOOL SystemParametersInfoA(UINT action, UINT uiParam, PVOID pv, UINT) {
    auto setInt = [pv](int v) {
        if (!pv)
            return FALSE;
        *static_cast<int*>(pv) = v;
        return TRUE;
    };
    auto setBool = [pv](BOOL v) {
        if (!pv)
            return FALSE;
        *static_cast<BOOL*>(pv) = v;
        return TRUE;
    };
    switch (action) {
    case SPI_GETWORKAREA: {
        if (!pv)
            return FALSE;
        SIZE s = platform::user::CurrentDisplay().screenSize();
        *static_cast<RECT*>(pv) = RECT{0, 0, s.cx, s.cy};
        return TRUE;
    }
    case SPI_GETBEEP:
        return setBool(TRUE);
    case SPI_GETMOUSE: {
        if (!pv)
            return FALSE;
        int* m = static_cast<int*>(pv);
        m[0] = 6;
        m[1] = 10;
        m[2] = 1;
        return TRUE;
    }
    case SPI_GETBORDER:
        return setInt(1);
    case SPI_GETKEYBOARDSPEED:
        return setInt(31);
    case SPI_GETKEYBOARDDELAY:
        return setInt(1);
    case SPI_ICONHORIZONTALSPACING:
    case SPI_ICONVERTICALSPACING:
        return pv ? setInt(75) : TRUE;
    case SPI_GETSCREENSAVETIMEOUT:
        return setInt(0);
    case SPI_GETSCREENSAVEACTIVE:
        return setBool(FALSE);
    case SPI_SETSCREENSAVEACTIVE:
        return TRUE; // there is no screen saver to switch
    case SPI_GETICONTITLEWRAP:
        return setBool(TRUE);
    case SPI_GETMENUDROPALIGNMENT:
        return setBool(FALSE);
    case SPI_SETDOUBLECLICKTIME:
        return SetDoubleClickTime(uiParam);
    case SPI_GETDRAGFULLWINDOWS:
    case SPI_GETSHOWSOUNDS:
    case SPI_GETSCREENREADER:
    case SPI_GETFONTSMOOTHING:
        return setBool(FALSE);
    case SPI_GETWHEELSCROLLLINES:
        return pv ? (*static_cast<UINT*>(pv) = 3, TRUE) : FALSE;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
}

BOOL MessageBeep(UINT) {
    platform::user::CurrentDisplay().beep();
    return TRUE;
}
