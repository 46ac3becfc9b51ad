// Scroll bars (see scrollbar.h): the shared geometry and drawing, the
// tracking loop, the SCROLLBAR control, the window scroll bars and the
// Set/GetScroll* calls.
//
// A press runs a small modal loop with the mouse captured: the part under
// the press sends its SB_ code at once and again on a timer while the
// pointer stays on it; the thumb sends SB_THUMBTRACK while it moves and
// SB_THUMBPOSITION at the release; SB_ENDSCROLL ends every press.
#include "platform/user/scrollbar.h"
#include "platform/user/control_common.h"
#include "platform/user/dialog_manager.h"
#include "platform/user/nonclient_hooks.h"

#include <algorithm>
#include <map>
#include <strings.h>

namespace platform::user {

namespace {

constexpr UINT_PTR kRepeatTimer = 0x5C01;
constexpr UINT kFirstDelay = 350;
constexpr UINT kRepeatDelay = 60;

int Range(const ScrollBarState& s) {
    return std::max(0, s.max - s.min);
}

struct Metrics {
    int arrow;
    int trackStart;
    int trackLength;
    int thumbStart;
    int thumbLength;
};

Metrics Measure(const ScrollBarState& s, const RECT& rect, bool vertical) {
    int len = vertical ? RectHeight(rect) : RectWidth(rect);
    int breadth = vertical ? RectWidth(rect) : RectHeight(rect);
    Metrics m{};
    m.arrow = std::min(breadth, len / 2);
    m.trackStart = m.arrow;
    m.trackLength = std::max(0, len - 2 * m.arrow);
    int minThumb = std::max(6, breadth / 2);
    if (m.trackLength < minThumb || Range(s) == 0 || (s.page && int(s.page) > Range(s))) {
        m.thumbLength = 0;
        m.thumbStart = m.trackStart;
        return m;
    }
    if (s.page)
        m.thumbLength =
            std::max(minThumb, int(long(m.trackLength) * long(s.page) / long(Range(s) + 1)));
    else
        m.thumbLength = std::min(breadth, m.trackLength);
    int span = ScrollBarMaxPos(s) - s.min;
    int pos = s.tracking ? s.trackPos : s.pos;
    int free = m.trackLength - m.thumbLength;
    m.thumbStart = m.trackStart + (span > 0 ? int(long(free) * (pos - s.min) / span) : 0);
    return m;
}

RECT Span(const RECT& rect, bool vertical, int from, int to) {
    if (vertical)
        return RECT{rect.left, rect.top + from, rect.right, rect.top + to};
    return RECT{rect.left + from, rect.top, rect.left + to, rect.bottom};
}

void DrawArrowGlyph(HDC dc, const RECT& r, bool vertical, bool up, bool enabled, bool pressed) {
    int cx = (r.left + r.right) / 2 + (pressed ? 1 : 0);
    int cy = (r.top + r.bottom) / 2 + (pressed ? 1 : 0);
    int size = std::max(2, std::min(RectWidth(r), RectHeight(r)) / 4);
    HBRUSH b = GetSysColorBrush(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
    for (int i = 0; i < size; ++i) {
        RECT row;
        int half = i;
        int offset = up ? i - size / 2 : size / 2 - i;
        if (vertical)
            row = RECT{cx - half, cy + offset, cx + half + 1, cy + offset + 1};
        else
            row = RECT{cx + offset, cy - half, cx + offset + 1, cy + half + 1};
        FillRect(dc, &row, b);
    }
}

void DrawButton(HDC dc, RECT r, bool pressed) {
    FillSysColor(dc, r, COLOR_BTNFACE);
    if (RectWidth(r) > 2 && RectHeight(r) > 2)
        DrawEdge3D(dc, r, pressed ? Edge::Flat : Edge::Raised);
}

// ---- Tracking ----------------------------------------------------------------

struct Target {
    HWND window;  // that gets the scroll messages
    HWND control; // the SCROLLBAR control, or null for a window bar
    HWND capture; // window that holds the capture during the press
    int bar;      // SB_HORZ, SB_VERT or SB_CTL
    bool vertical;
};

ScrollBarState* StateOf(const Target& t);
RECT ScreenRectOf(const Target& t);
void RedrawBar(const Target& t, ScrollPart pressed);

void Send(const Target& t, int code, int pos) {
    UINT msg = t.vertical ? WM_VSCROLL : WM_HSCROLL;
    SendMessageA(t.window, msg, MAKEWPARAM(WORD(code), WORD(pos)),
                 reinterpret_cast<LPARAM>(t.control));
}

int CodeOf(ScrollPart p) {
    switch (p) {
    case ScrollPart::LineUp:
        return SB_LINEUP;
    case ScrollPart::PageUp:
        return SB_PAGEUP;
    case ScrollPart::PageDown:
        return SB_PAGEDOWN;
    case ScrollPart::LineDown:
        return SB_LINEDOWN;
    default:
        return -1;
    }
}

void Track(const Target& t, POINT screenPt) {
    ScrollBarState* s = StateOf(t);
    if (!s)
        return;
    RECT rect = ScreenRectOf(t);
    ScrollPart part = ScrollBarHitTest(*s, rect, t.vertical, screenPt);
    if (part == ScrollPart::None)
        return;
    if ((part == ScrollPart::LineUp && (s->disabledArrows & ESB_DISABLE_UP)) ||
        (part == ScrollPart::LineDown && (s->disabledArrows & ESB_DISABLE_DOWN)))
        return;
    SetCapture(t.capture);
    int startPos = s->pos;
    if (part == ScrollPart::Thumb) {
        s->tracking = true;
        s->trackPos = s->pos;
    } else {
        Send(t, CodeOf(part), 0);
        SetTimer(t.capture, kRepeatTimer, kFirstDelay, nullptr);
    }
    RedrawBar(t, part);
    for (;;) {
        if (GetCapture() != t.capture)
            break;
        MSG msg{};
        if (!GetMessageA(&msg, nullptr, 0, 0)) {
            PostQuitMessage(int(msg.wParam));
            break;
        }
        if (CallMsgFilterA(&msg, MSGF_SCROLLBAR))
            continue;
        s = StateOf(t);
        if (!s)
            break;
        if (msg.message == WM_LBUTTONUP)
            break;
        if (msg.message == WM_MOUSEMOVE && part == ScrollPart::Thumb) {
            int pos = ScrollBarDragPos(*s, ScreenRectOf(t), t.vertical, screenPt, msg.pt, startPos);
            if (pos != s->trackPos) {
                s->trackPos = pos;
                RedrawBar(t, part);
                Send(t, SB_THUMBTRACK, pos);
            }
            continue;
        }
        if (msg.message == WM_TIMER && msg.hwnd == t.capture && msg.wParam == kRepeatTimer) {
            SetTimer(t.capture, kRepeatTimer, kRepeatDelay, nullptr);
            ScrollPart now = ScrollBarHitTest(*s, ScreenRectOf(t), t.vertical, msg.pt);
            if (now == part)
                Send(t, CodeOf(part), 0);
            continue;
        }
        if (msg.message >= WM_MOUSEFIRST && msg.message <= WM_MOUSELAST)
            continue;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    KillTimer(t.capture, kRepeatTimer);
    if (GetCapture() == t.capture)
        ReleaseCapture();
    s = StateOf(t);
    if (s && part == ScrollPart::Thumb) {
        int pos = s->trackPos;
        Send(t, SB_THUMBPOSITION, pos);
        if ((s = StateOf(t)))
            s->tracking = false;
    }
    if (IsWindow(t.window))
        Send(t, SB_ENDSCROLL, 0);
    RedrawBar(t, ScrollPart::None);
}

// ---- Window scroll bars ---------------------------------------------------------

struct WindowBars {
    ScrollBarState bar[2];
};

std::map<HWND, WindowBars>& Bars() {
    static std::map<HWND, WindowBars> bars;
    return bars;
}

WindowBars* WindowBarsOf(HWND hwnd, bool create) {
    auto& m = Bars();
    auto it = m.find(hwnd);
    if (it != m.end())
        return &it->second;
    if (!create || !IsWindow(hwnd))
        return nullptr;
    if (m.size() > 64)
        for (auto i = m.begin(); i != m.end();)
            i = IsWindow(i->first) ? std::next(i) : m.erase(i);
    return &m[hwnd];
}

// ---- The SCROLLBAR control --------------------------------------------------------

struct BarControl {
    ScrollBarState bar;
    ScrollPart pressed = ScrollPart::None;
};

ScrollBarState* StateOf(const Target& t) {
    if (!IsWindow(t.control ? t.control : t.window))
        return nullptr;
    if (t.control) {
        auto* cs = ControlState<BarControl>(t.control);
        return cs ? &cs->bar : nullptr;
    }
    WindowBars* b = WindowBarsOf(t.window, true);
    return b ? &b->bar[t.bar == SB_VERT ? 1 : 0] : nullptr;
}

RECT ScreenRectOf(const Target& t) {
    RECT r;
    if (t.control) {
        GetClientRect(t.control, &r);
        MapWindowPoints(t.control, nullptr, reinterpret_cast<POINT*>(&r), 2);
        return r;
    }
    r = NcScrollBarRect(t.window, t.bar);
    RECT wr;
    GetWindowRect(t.window, &wr);
    OffsetRect(&r, wr.left, wr.top);
    return r;
}

void RedrawBar(const Target& t, ScrollPart pressed) {
    if (t.control) {
        if (auto* cs = ControlState<BarControl>(t.control)) {
            cs->pressed = pressed;
            InvalidateRect(t.control, nullptr, FALSE);
            UpdateWindow(t.control);
        }
        return;
    }
    if (IsWindow(t.window))
        RedrawWindow(t.window, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_UPDATENOW);
}

bool IsVerticalControl(HWND hwnd) {
    return (GetWindowLongA(hwnd, GWL_STYLE) & SBS_VERT) != 0;
}

void Clamp(ScrollBarState& s) {
    if (s.max < s.min)
        s.max = s.min;
    s.page = std::min<UINT>(s.page, UINT(Range(s) + 1));
    s.pos = std::clamp(s.pos, s.min, ScrollBarMaxPos(s));
}

int ApplyInfo(ScrollBarState& s, const SCROLLINFO& si) {
    if (si.fMask & SIF_RANGE) {
        s.min = si.nMin;
        s.max = si.nMax;
    }
    if (si.fMask & SIF_PAGE)
        s.page = si.nPage;
    if (si.fMask & SIF_POS)
        s.pos = si.nPos;
    Clamp(s);
    return s.pos;
}

void ReadInfo(const ScrollBarState& s, SCROLLINFO& si) {
    if (si.fMask & SIF_RANGE) {
        si.nMin = s.min;
        si.nMax = s.max;
    }
    if (si.fMask & SIF_PAGE)
        si.nPage = s.page;
    if (si.fMask & SIF_POS)
        si.nPos = s.pos;
    if (si.fMask & SIF_TRACKPOS)
        si.nTrackPos = s.tracking ? s.trackPos : s.pos;
}

LRESULT ScrollBarProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    BarControl* cs = ControlStateFor<BarControl>(hwnd, msg);
    if (!cs)
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    ScrollBarState& s = cs->bar;
    switch (msg) {
    case WM_CREATE:
        s.max = 100;
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        ControlColors(hwnd, dc, WM_CTLCOLORSCROLLBAR);
        RECT r;
        GetClientRect(hwnd, &r);
        ScrollBarPaint(dc, s, r, IsVerticalControl(hwnd), IsWindowEnabled(hwnd), cs->pressed);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_ERASEBKGND:
        return 1;
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        POINT p{short(LOWORD(lParam)), short(HIWORD(lParam))};
        ClientToScreen(hwnd, &p);
        if (GetWindowLongA(hwnd, GWL_STYLE) & WS_TABSTOP)
            SetFocus(hwnd);
        Target t{GetParent(hwnd), hwnd, hwnd, SB_CTL, IsVerticalControl(hwnd)};
        Track(t, p);
        return 0;
    }
    case WM_KEYDOWN: {
        Target t{GetParent(hwnd), hwnd, hwnd, SB_CTL, IsVerticalControl(hwnd)};
        int code = -1;
        switch (wParam) {
        case VK_UP:
        case VK_LEFT:
            code = SB_LINEUP;
            break;
        case VK_DOWN:
        case VK_RIGHT:
            code = SB_LINEDOWN;
            break;
        case VK_PRIOR:
            code = SB_PAGEUP;
            break;
        case VK_NEXT:
            code = SB_PAGEDOWN;
            break;
        case VK_HOME:
            code = SB_TOP;
            break;
        case VK_END:
            code = SB_BOTTOM;
            break;
        default:
            break;
        }
        if (code >= 0) {
            Send(t, code, 0);
            Send(t, SB_ENDSCROLL, 0);
        }
        return 0;
    }
    case WM_ENABLE:
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case SBM_SETPOS: {
        int old = s.pos;
        s.pos = int(wParam);
        Clamp(s);
        if (lParam)
            InvalidateRect(hwnd, nullptr, FALSE);
        return old;
    }
    case SBM_GETPOS:
        return s.pos;
    case SBM_SETRANGE:
    case SBM_SETRANGEREDRAW: {
        int old = s.pos;
        s.min = int(wParam);
        s.max = int(lParam);
        Clamp(s);
        if (msg == SBM_SETRANGEREDRAW)
            InvalidateRect(hwnd, nullptr, FALSE);
        return old;
    }
    case SBM_GETRANGE:
        if (wParam)
            *reinterpret_cast<INT*>(wParam) = s.min;
        if (lParam)
            *reinterpret_cast<INT*>(lParam) = s.max;
        return 0;
    case SBM_ENABLE_ARROWS:
        s.disabledArrows = UINT(wParam);
        InvalidateRect(hwnd, nullptr, FALSE);
        return TRUE;
    case SBM_SETSCROLLINFO: {
        auto* si = reinterpret_cast<const SCROLLINFO*>(lParam);
        if (!si)
            return s.pos;
        int pos = ApplyInfo(s, *si);
        if (wParam)
            InvalidateRect(hwnd, nullptr, FALSE);
        return pos;
    }
    case SBM_GETSCROLLINFO: {
        auto* si = reinterpret_cast<SCROLLINFO*>(lParam);
        if (!si)
            return FALSE;
        ReadInfo(s, *si);
        return TRUE;
    }
    default:
        break;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

void NcPaintHook(HWND hwnd, HDC dc, int bar, const RECT& rect) {
    WindowBars* b = WindowBarsOf(hwnd, true);
    if (!b)
        return;
    ScrollBarPaint(dc, b->bar[bar == SB_VERT ? 1 : 0], rect, bar == SB_VERT, IsWindowEnabled(hwnd),
                   ScrollPart::None);
}

void NcTrackHook(HWND hwnd, int bar, POINT screenPt) {
    Target t{hwnd, nullptr, hwnd, bar, bar == SB_VERT};
    Track(t, screenPt);
}

bool Scrollable(const ScrollBarState& s) {
    return Range(s) > 0 && (s.page == 0 || int(s.page) <= Range(s));
}

// Window bars appear when their range can scroll and go away when it
// cannot, unless the caller asked to keep them (SIF_DISABLENOSCROLL).
void UpdateVisibility(HWND hwnd, int bar, const ScrollBarState& s, UINT mask) {
    DWORD flag = bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL;
    bool shown = (GetWindowLongA(hwnd, GWL_STYLE) & flag) != 0;
    if (!(mask & (SIF_RANGE | SIF_PAGE)))
        return;
    bool want = Scrollable(s) || (shown && (mask & SIF_DISABLENOSCROLL));
    if (want != shown)
        ShowScrollBar(hwnd, bar, want);
}

} // namespace

int ScrollBarMaxPos(const ScrollBarState& s) {
    int span = s.page ? Range(s) - int(s.page) + 1 : Range(s);
    return s.min + std::max(0, span);
}

ScrollGeometry ScrollBarLayout(const ScrollBarState& s, const RECT& rect, bool vertical) {
    Metrics m = Measure(s, rect, vertical);
    int len = vertical ? RectHeight(rect) : RectWidth(rect);
    ScrollGeometry g;
    g.lineUp = Span(rect, vertical, 0, m.arrow);
    g.lineDown = Span(rect, vertical, len - m.arrow, len);
    if (m.thumbLength == 0) {
        g.thumb = RECT{0, 0, 0, 0};
        g.pageUp = Span(rect, vertical, m.trackStart, m.trackStart + m.trackLength);
        g.pageDown = RECT{0, 0, 0, 0};
        if (Range(s) == 0)
            g.pageUp = RECT{0, 0, 0, 0};
        return g;
    }
    g.pageUp = Span(rect, vertical, m.trackStart, m.thumbStart);
    g.thumb = Span(rect, vertical, m.thumbStart, m.thumbStart + m.thumbLength);
    g.pageDown = Span(rect, vertical, m.thumbStart + m.thumbLength, m.trackStart + m.trackLength);
    return g;
}

ScrollPart ScrollBarHitTest(const ScrollBarState& s, const RECT& rect, bool vertical, POINT pt) {
    if (!PtInRect(&rect, pt))
        return ScrollPart::None;
    ScrollGeometry g = ScrollBarLayout(s, rect, vertical);
    if (PtInRect(&g.lineUp, pt))
        return ScrollPart::LineUp;
    if (PtInRect(&g.lineDown, pt))
        return ScrollPart::LineDown;
    if (PtInRect(&g.thumb, pt))
        return ScrollPart::Thumb;
    if (PtInRect(&g.pageUp, pt))
        return ScrollPart::PageUp;
    if (PtInRect(&g.pageDown, pt))
        return ScrollPart::PageDown;
    return ScrollPart::None;
}

int ScrollBarDragPos(const ScrollBarState& s, const RECT& rect, bool vertical, POINT start,
                     POINT pt, int startPos) {
    ScrollBarState fixed = s;
    fixed.tracking = false;
    Metrics m = Measure(fixed, rect, vertical);
    int free = m.trackLength - m.thumbLength;
    if (free <= 0)
        return startPos;
    int delta = vertical ? pt.y - start.y : pt.x - start.x;
    int span = ScrollBarMaxPos(s) - s.min;
    int pos = startPos + int((long(delta) * span + (delta >= 0 ? free / 2 : -free / 2)) / free);
    return std::clamp(pos, s.min, ScrollBarMaxPos(s));
}

void ScrollBarPaint(HDC dc, const ScrollBarState& s, const RECT& rect, bool vertical, bool enabled,
                    ScrollPart pressed) {
    ScrollGeometry g = ScrollBarLayout(s, rect, vertical);
    bool scrollable = enabled && Range(s) > 0;
    DrawButton(dc, g.lineUp, pressed == ScrollPart::LineUp);
    DrawArrowGlyph(dc, g.lineUp, vertical, true, scrollable && !(s.disabledArrows & ESB_DISABLE_UP),
                   pressed == ScrollPart::LineUp);
    DrawButton(dc, g.lineDown, pressed == ScrollPart::LineDown);
    DrawArrowGlyph(dc, g.lineDown, vertical, false,
                   scrollable && !(s.disabledArrows & ESB_DISABLE_DOWN),
                   pressed == ScrollPart::LineDown);
    RECT track = vertical ? RECT{rect.left, g.lineUp.bottom, rect.right, g.lineDown.top}
                          : RECT{g.lineUp.right, rect.top, g.lineDown.left, rect.bottom};
    FillSysColor(dc, track, COLOR_SCROLLBAR);
    if (pressed == ScrollPart::PageUp)
        FillSysColor(dc, g.pageUp, COLOR_3DDKSHADOW);
    if (pressed == ScrollPart::PageDown)
        FillSysColor(dc, g.pageDown, COLOR_3DDKSHADOW);
    if (scrollable && RectWidth(g.thumb) > 0 && RectHeight(g.thumb) > 0)
        DrawButton(dc, g.thumb, false);
}

} // namespace platform::user

using namespace platform::user;

namespace {

const bool g_hooksInstalled = [] {
    NcScrollBarHooks hooks;
    hooks.paint = NcPaintHook;
    hooks.track = NcTrackHook;
    SetNcScrollBarHooks(hooks);
    return true;
}();

bool IsScrollBarControl(HWND hwnd) {
    char cls[16] = {};
    GetClassNameA(hwnd, cls, sizeof(cls));
    return strcasecmp(cls, "SCROLLBAR") == 0;
}

void RepaintWindowBar(HWND hwnd) {
    RedrawWindow(hwnd, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE);
}

} // namespace

namespace platform::user {

void RegisterScrollBarClass() {
    RegisterControlClass("SCROLLBAR", ScrollBarProc, CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW);
    (void)g_hooksInstalled;
}

} // namespace platform::user

int SetScrollInfo(HWND hwnd, int bar, LPCSCROLLINFO info, BOOL redraw) {
    if (!info || !IsWindow(hwnd))
        return 0;
    if (bar == SB_CTL)
        return int(SendMessageA(hwnd, SBM_SETSCROLLINFO, redraw, reinterpret_cast<LPARAM>(info)));
    if (bar != SB_HORZ && bar != SB_VERT)
        return 0;
    WindowBars* b = WindowBarsOf(hwnd, true);
    if (!b)
        return 0;
    ScrollBarState& s = b->bar[bar == SB_VERT ? 1 : 0];
    int pos = ApplyInfo(s, *info);
    UpdateVisibility(hwnd, bar, s, info->fMask);
    if (redraw)
        RepaintWindowBar(hwnd);
    return pos;
}

BOOL GetScrollInfo(HWND hwnd, int bar, LPSCROLLINFO info) {
    if (!info || !IsWindow(hwnd))
        return FALSE;
    if (bar == SB_CTL)
        return BOOL(SendMessageA(hwnd, SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(info)));
    if (bar != SB_HORZ && bar != SB_VERT)
        return FALSE;
    WindowBars* b = WindowBarsOf(hwnd, true);
    if (!b)
        return FALSE;
    ReadInfo(b->bar[bar == SB_VERT ? 1 : 0], *info);
    return TRUE;
}

int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw) {
    SCROLLINFO si{sizeof(si), SIF_POS, 0, 0, 0, 0, 0};
    if (!GetScrollInfo(hwnd, bar, &si))
        return 0;
    int old = si.nPos;
    si.nPos = pos;
    SetScrollInfo(hwnd, bar, &si, redraw);
    return old;
}

int GetScrollPos(HWND hwnd, int bar) {
    SCROLLINFO si{sizeof(si), SIF_POS, 0, 0, 0, 0, 0};
    return GetScrollInfo(hwnd, bar, &si) ? si.nPos : 0;
}

BOOL SetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, BOOL redraw) {
    if (!IsWindow(hwnd))
        return FALSE;
    SCROLLINFO si{sizeof(si), SIF_RANGE, minPos, maxPos, 0, 0, 0};
    SetScrollInfo(hwnd, bar, &si, redraw);
    return TRUE;
}

BOOL GetScrollRange(HWND hwnd, int bar, LPINT minPos, LPINT maxPos) {
    SCROLLINFO si{sizeof(si), SIF_RANGE, 0, 0, 0, 0, 0};
    if (!GetScrollInfo(hwnd, bar, &si))
        return FALSE;
    if (minPos)
        *minPos = si.nMin;
    if (maxPos)
        *maxPos = si.nMax;
    return TRUE;
}

BOOL ShowScrollBar(HWND hwnd, int bar, BOOL show) {
    if (!IsWindow(hwnd))
        return FALSE;
    if (bar == SB_CTL || IsScrollBarControl(hwnd)) {
        ShowWindow(hwnd, show ? SW_SHOWNA : SW_HIDE);
        return TRUE;
    }
    DWORD flags = bar == SB_HORZ   ? WS_HSCROLL
                  : bar == SB_VERT ? WS_VSCROLL
                                   : WS_HSCROLL | WS_VSCROLL;
    LONG_PTR style = GetWindowLongA(hwnd, GWL_STYLE);
    LONG_PTR want = show ? style | LONG_PTR(flags) : style & ~LONG_PTR(flags);
    if (want != style) {
        SetWindowLongA(hwnd, GWL_STYLE, want);
        SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    }
    return TRUE;
}

BOOL EnableScrollBar(HWND hwnd, UINT bar, UINT arrows) {
    if (!IsWindow(hwnd))
        return FALSE;
    if (bar == SB_CTL)
        return BOOL(SendMessageA(hwnd, SBM_ENABLE_ARROWS, arrows, 0));
    WindowBars* b = WindowBarsOf(hwnd, true);
    if (!b)
        return FALSE;
    if (bar == SB_HORZ || bar == SB_BOTH)
        b->bar[0].disabledArrows = arrows;
    if (bar == SB_VERT || bar == SB_BOTH)
        b->bar[1].disabledArrows = arrows;
    RepaintWindowBar(hwnd);
    return TRUE;
}
