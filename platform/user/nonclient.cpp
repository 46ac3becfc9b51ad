// The non-client area: frame sizes by style, the client rectangle that
// WM_NCCALCSIZE answers, hit testing by geometry, and the classic 3-D
// drawing of borders, caption, menu bar and scroll bar places.
//
// Frame thickness: 1 for WS_BORDER, 3 for WS_DLGFRAME (and WS_CAPTION,
// which holds it) or WS_EX_DLGMODALFRAME, 4 with WS_THICKFRAME; the caption
// adds SM_CYCAPTION (SM_CYSMCAPTION for tool windows) including its bottom
// line, a menu bar SM_CYMENU, WS_EX_CLIENTEDGE 2 on each side, and each
// scroll bar 16.
#include "platform/user/menu.h"
#include "platform/user/nonclient_hooks.h"
#include "platform/user/ui_text.h"
#include "platform/user/window.h"

#include <algorithm>

namespace platform::user {

namespace {

NcScrollBarHooks g_scrollHooks;

int OuterFrame(DWORD style, DWORD exStyle) {
    int adjust = 0;
    if ((exStyle & (WS_EX_STATICEDGE | WS_EX_DLGMODALFRAME)) == WS_EX_STATICEDGE)
        adjust = 1;
    else if ((exStyle & WS_EX_DLGMODALFRAME) || (style & (WS_THICKFRAME | WS_DLGFRAME)))
        adjust = 2;
    if (style & WS_THICKFRAME)
        adjust += GetSystemMetrics(SM_CXFRAME) - GetSystemMetrics(SM_CXDLGFRAME);
    if ((style & (WS_BORDER | WS_DLGFRAME)) || (exStyle & WS_EX_DLGMODALFRAME))
        adjust++;
    return adjust;
}

bool HasCaption(DWORD style) {
    return (style & WS_CAPTION) == WS_CAPTION;
}

int CaptionHeight(DWORD exStyle) {
    return (exStyle & WS_EX_TOOLWINDOW) ? GetSystemMetrics(SM_CYSMCAPTION)
                                        : GetSystemMetrics(SM_CYCAPTION);
}

struct Layout {
    int frame = 0;
    RECT caption{}; // without its bottom line
    RECT menuBar{};
    RECT vscroll{};
    RECT hscroll{};
    RECT edge{}; // the client edge's outer rectangle
    RECT client{};
};

Layout Compute(const Window* w, const RECT& windowRect) {
    Layout l;
    int width = windowRect.right - windowRect.left, height = windowRect.bottom - windowRect.top;
    RECT r{0, 0, width, height};
    if (w->style & WS_MINIMIZE) {
        l.client = RECT{0, 0, 0, 0};
        return l;
    }
    l.frame = OuterFrame(w->style, w->exStyle);
    InflateRect(&r, -l.frame, -l.frame);
    if (HasCaption(w->style)) {
        int ch = CaptionHeight(w->exStyle);
        l.caption = RECT{r.left, r.top, r.right, r.top + ch - 1};
        r.top += ch;
    }
    if (w->menu && !w->isChild()) {
        int mh = MenuBarHeight(w->menu, r.right - r.left);
        l.menuBar = RECT{r.left, r.top, r.right, r.top + mh};
        r.top += mh;
    }
    l.edge = r;
    if (w->exStyle & WS_EX_CLIENTEDGE)
        InflateRect(&r, -GetSystemMetrics(SM_CXEDGE), -GetSystemMetrics(SM_CYEDGE));
    if (w->style & WS_VSCROLL) {
        int sw = GetSystemMetrics(SM_CXVSCROLL);
        l.vscroll = RECT{r.right - sw, r.top, r.right, r.bottom};
        r.right -= sw;
    }
    if (w->style & WS_HSCROLL) {
        int sh = GetSystemMetrics(SM_CYHSCROLL);
        l.hscroll = RECT{r.left, r.bottom - sh, r.right, r.bottom};
        r.bottom -= sh;
        if (w->style & WS_VSCROLL)
            l.vscroll.bottom -= sh;
    }
    r.right = std::max(r.right, r.left);
    r.bottom = std::max(r.bottom, r.top);
    l.client = r;
    return l;
}

// Caption buttons, right to left: close, then maximise and minimise.
struct CaptionButtons {
    RECT close{}, maximize{}, minimize{}, sysMenu{};
};

CaptionButtons Buttons(const Window* w, const Layout& l) {
    CaptionButtons b;
    if (!HasCaption(w->style))
        return b;
    int h = l.caption.bottom - l.caption.top;
    int bh = h - 4, bw = h - 2;
    int x = l.caption.right - 2;
    int y = l.caption.top + 2;
    if (w->style & WS_SYSMENU) {
        b.close = RECT{x - bw, y, x, y + bh};
        x -= bw + 2;
        if (!(w->exStyle & WS_EX_TOOLWINDOW) && (w->style & (WS_MAXIMIZEBOX | WS_MINIMIZEBOX))) {
            b.maximize = RECT{x - bw, y, x, y + bh};
            x -= bw;
            b.minimize = RECT{x - bw, y, x, y + bh};
        }
        if (!(w->exStyle & (WS_EX_TOOLWINDOW | WS_EX_DLGMODALFRAME)))
            b.sysMenu =
                RECT{l.caption.left + 1, l.caption.top, l.caption.left + 1 + h, l.caption.bottom};
    }
    return b;
}

void Fill(HDC dc, RECT r, int color) {
    FillRect(dc, &r, GetSysColorBrush(color));
}

// Two-pixel 3-D edge: outer colours, then inner colours.
void Edge(HDC dc, RECT r, int outerTL, int outerBR, int innerTL, int innerBR) {
    auto box = [dc](RECT q, int tl, int br) {
        Fill(dc, RECT{q.left, q.top, q.right - 1, q.top + 1}, tl);
        Fill(dc, RECT{q.left, q.top, q.left + 1, q.bottom - 1}, tl);
        Fill(dc, RECT{q.left, q.bottom - 1, q.right, q.bottom}, br);
        Fill(dc, RECT{q.right - 1, q.top, q.right, q.bottom}, br);
    };
    box(r, outerTL, outerBR);
    InflateRect(&r, -1, -1);
    box(r, innerTL, innerBR);
}

void DrawButton(HDC dc, RECT r, int glyph) {
    if (IsRectEmpty(&r))
        return;
    Fill(dc, r, COLOR_BTNFACE);
    Edge(dc, r, COLOR_BTNHIGHLIGHT, COLOR_3DDKSHADOW, COLOR_3DLIGHT, COLOR_BTNSHADOW);
    int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    HBRUSH ink = GetSysColorBrush(COLOR_BTNTEXT);
    auto dot = [&](int x, int y, int wdt, int hgt) {
        RECT q{x, y, x + wdt, y + hgt};
        FillRect(dc, &q, ink);
    };
    switch (glyph) {
    case 0: // close: a cross of 2-pixel strokes
        for (int i = -3; i <= 3; ++i) {
            dot(cx + i - 1, cy + i - 1, 2, 1);
            dot(cx - i - 1, cy + i - 1, 2, 1);
        }
        break;
    case 1: // maximise: a box with a heavy top
        dot(cx - 4, cy - 4, 9, 2);
        dot(cx - 4, cy + 3, 9, 1);
        dot(cx - 4, cy - 4, 1, 8);
        dot(cx + 4, cy - 4, 1, 8);
        break;
    default: // minimise: a bar at the bottom
        dot(cx - 4, cy + 2, 6, 2);
        break;
    }
}

bool IsActiveLooking(const Window* w) {
    HWND active = GetActiveWindow();
    if (w->handle == active)
        return true;
    // Owned tool windows and panels keep their owner's caption lit.
    Window* a = WindowFromHandle(active);
    for (; a; a = a->owner)
        if (a == w)
            return true;
    return false;
}

} // namespace

void SetNcScrollBarHooks(const NcScrollBarHooks& hooks) {
    g_scrollHooks = hooks;
}

RECT NcScrollBarRect(HWND hwnd, int bar) {
    Window* w = WindowFromHandle(hwnd);
    if (!w)
        return RECT{0, 0, 0, 0};
    Layout l = Compute(w, w->rect);
    return bar == SB_VERT ? l.vscroll : l.hscroll;
}

RECT NcClientRect(const Window* w, const RECT& windowRect) {
    Layout l = Compute(w, windowRect);
    return RECT{windowRect.left + l.client.left, windowRect.top + l.client.top,
                windowRect.left + l.client.right, windowRect.top + l.client.bottom};
}

RECT NcMenuBarRect(const Window* w) {
    return Compute(w, w->rect).menuBar;
}

LRESULT NcHitTest(Window* w, POINT screenPt) {
    RECT sr = ScreenRect(w);
    if (!PtInRect(&sr, screenPt))
        return HTNOWHERE;
    POINT p{screenPt.x - sr.left, screenPt.y - sr.top};
    if (w->style & WS_MINIMIZE)
        return HTCAPTION;
    Layout l = Compute(w, w->rect);
    if (PtInRect(&l.client, p))
        return HTCLIENT;
    int width = sr.right - sr.left, height = sr.bottom - sr.top;
    if ((w->style & WS_THICKFRAME) && !(w->style & WS_MAXIMIZE)) {
        int f = l.frame;
        int corner = GetSystemMetrics(SM_CYCAPTION) + f;
        bool left = p.x < f, right = p.x >= width - f, top = p.y < f, bottom = p.y >= height - f;
        if (left || right || top || bottom) {
            bool nearLeft = p.x < corner, nearRight = p.x >= width - corner;
            bool nearTop = p.y < corner, nearBottom = p.y >= height - corner;
            if ((top && nearLeft) || (left && nearTop))
                return HTTOPLEFT;
            if ((top && nearRight) || (right && nearTop))
                return HTTOPRIGHT;
            if ((bottom && nearLeft) || (left && nearBottom))
                return HTBOTTOMLEFT;
            if ((bottom && nearRight) || (right && nearBottom))
                return HTBOTTOMRIGHT;
            return left ? HTLEFT : right ? HTRIGHT : top ? HTTOP : HTBOTTOM;
        }
    }
    RECT captionRow = l.caption;
    captionRow.bottom += 1;
    if (PtInRect(&captionRow, p)) {
        CaptionButtons b = Buttons(w, l);
        if (PtInRect(&b.close, p))
            return HTCLOSE;
        if (PtInRect(&b.maximize, p))
            return HTMAXBUTTON;
        if (PtInRect(&b.minimize, p))
            return HTMINBUTTON;
        if (PtInRect(&b.sysMenu, p))
            return HTSYSMENU;
        return HTCAPTION;
    }
    if (PtInRect(&l.menuBar, p))
        return HTMENU;
    if (PtInRect(&l.vscroll, p))
        return HTVSCROLL;
    if (PtInRect(&l.hscroll, p))
        return HTHSCROLL;
    if ((w->style & (WS_HSCROLL | WS_VSCROLL)) == (WS_HSCROLL | WS_VSCROLL)) {
        RECT grow{l.vscroll.left, l.hscroll.top, l.vscroll.right, l.hscroll.bottom};
        if (PtInRect(&grow, p))
            return (w->style & WS_THICKFRAME) ? HTGROWBOX : HTBORDER;
    }
    return HTBORDER;
}

void NcPaint(Window* w) {
    HWND hwnd = w->handle;
    HDC dc = GetWindowDC(hwnd);
    if (!dc)
        return;
    Layout l = Compute(w, w->rect);
    RECT whole{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
    // Keep the client area out of reach of the frame drawing.
    ExcludeClipRect(dc, l.client.left, l.client.top, l.client.right, l.client.bottom);

    DWORD st = w->style, ex = w->exStyle;
    bool raised = (ex & WS_EX_DLGMODALFRAME) || (st & (WS_THICKFRAME | WS_DLGFRAME));
    if (raised) {
        Edge(dc, whole, COLOR_3DLIGHT, COLOR_3DDKSHADOW, COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW);
        RECT inner = whole;
        InflateRect(&inner, -2, -2);
        RECT band = inner;
        InflateRect(&band, -(l.frame - 2), -(l.frame - 2));
        int color = (st & WS_THICKFRAME) ? COLOR_ACTIVEBORDER : COLOR_BTNFACE;
        Fill(dc, RECT{inner.left, inner.top, inner.right, band.top}, color);
        Fill(dc, RECT{inner.left, band.bottom, inner.right, inner.bottom}, color);
        Fill(dc, RECT{inner.left, band.top, band.left, band.bottom}, color);
        Fill(dc, RECT{band.right, band.top, inner.right, band.bottom}, color);
    } else if ((ex & WS_EX_STATICEDGE) && !(st & WS_BORDER)) {
        Edge(dc, whole, COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT);
    } else if (st & WS_BORDER) {
        FrameRect(dc, &whole, GetSysColorBrush(COLOR_WINDOWFRAME));
    }

    if (HasCaption(st)) {
        bool active = IsActiveLooking(w);
        Fill(dc, l.caption, active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION);
        Fill(dc, RECT{l.caption.left, l.caption.bottom, l.caption.right, l.caption.bottom + 1},
             COLOR_BTNFACE);
        CaptionButtons b = Buttons(w, l);
        DrawButton(dc, b.close, 0);
        DrawButton(dc, b.maximize, 1);
        DrawButton(dc, b.minimize, 2);
        RECT text = l.caption;
        text.left += IsRectEmpty(&b.sysMenu) ? 3 : (b.sysMenu.right - b.sysMenu.left) + 3;
        if (!IsRectEmpty(&b.sysMenu)) {
            HICON icon = w->cls->iconSmall ? w->cls->iconSmall : w->cls->icon;
            if (icon)
                DrawIconEx(dc, b.sysMenu.left + 1, b.sysMenu.top + 1, icon, 16, 16, 0, nullptr, 3);
        }
        int right = !IsRectEmpty(&b.minimize) ? b.minimize.left
                    : !IsRectEmpty(&b.close)  ? b.close.left
                                              : l.caption.right;
        text.right = right - 2;
        UiDrawText(dc, w->text, text,
                   GetSysColor(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT), true);
    }
    if (!IsRectEmpty(&l.menuBar))
        MenuBarDraw(hwnd, dc, l.menuBar);
    if (ex & WS_EX_CLIENTEDGE)
        Edge(dc, l.edge, COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT, COLOR_3DDKSHADOW, COLOR_3DLIGHT);
    for (int bar : {SB_HORZ, SB_VERT}) {
        RECT r = bar == SB_VERT ? l.vscroll : l.hscroll;
        if (IsRectEmpty(&r))
            continue;
        if (g_scrollHooks.paint)
            g_scrollHooks.paint(hwnd, dc, bar, r);
        else
            Fill(dc, r, COLOR_SCROLLBAR);
    }
    if ((st & (WS_HSCROLL | WS_VSCROLL)) == (WS_HSCROLL | WS_VSCROLL))
        Fill(dc, RECT{l.vscroll.left, l.hscroll.top, l.vscroll.right, l.hscroll.bottom},
             COLOR_BTNFACE);
    ReleaseDC(hwnd, dc);
}

void NcTrackScrollBar(HWND hwnd, int bar, POINT pt) {
    if (g_scrollHooks.track)
        g_scrollHooks.track(hwnd, bar, pt);
}

} // namespace platform::user

using namespace platform::user;
namespace gdi = platform::gdi;

BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle) {
    if (!rect)
        return FALSE;
    int f = OuterFrame(style, exStyle);
    InflateRect(rect, f, f);
    if (HasCaption(style))
        rect->top -= CaptionHeight(exStyle);
    if (menu)
        rect->top -= GetSystemMetrics(SM_CYMENU);
    if (exStyle & WS_EX_CLIENTEDGE)
        InflateRect(rect, GetSystemMetrics(SM_CXEDGE), GetSystemMetrics(SM_CYEDGE));
    return TRUE;
}

BOOL AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu) {
    return AdjustWindowRectEx(rect, style, menu, 0);
}
