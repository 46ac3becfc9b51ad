// Window placement: SetWindowPos and what is built on it (ShowWindow,
// MoveWindow, BringWindowToTop, placements), the z-order rules, and the
// coordinate queries.
//
// Z-order of top-level windows: WS_EX_TOPMOST windows form a band above the
// others, and a window owned by another always lies above its owner (the
// owned windows move along when their owner is raised). A shown window is
// invalidated with its frame, and its WM_NCPAINT and WM_ERASEBKGND are sent
// before WM_WINDOWPOSCHANGED, as on Win32; WM_PAINT comes later from the
// queue.
#include "platform/user/display.h"
#include "platform/user/window.h"

#include <algorithm>

namespace platform::user {

namespace {

constexpr UINT SWP_NOCLIENTSIZE = 0x0800;
constexpr UINT SWP_NOCLIENTMOVE = 0x1000;

bool OwnedBy(const Window* w, const Window* owner) {
    for (const Window* o = w->owner; o; o = o->owner)
        if (o == owner)
            return true;
    return false;
}

bool IsTopmost(const Window* w) {
    return (w->exStyle & WS_EX_TOPMOST) != 0;
}

void ZOrderChild(Window* w, HWND after) {
    auto& sib = w->parent->children;
    sib.erase(std::remove(sib.begin(), sib.end(), w), sib.end());
    if (after == HWND_BOTTOM) {
        sib.push_back(w);
        return;
    }
    if (after == HWND_TOP || after == HWND_TOPMOST || after == HWND_NOTOPMOST) {
        sib.insert(sib.begin(), w);
        return;
    }
    Window* a = WindowFromHandle(after);
    auto it = std::find(sib.begin(), sib.end(), a);
    sib.insert(it == sib.end() ? sib.begin() : it + 1, w);
}

void RestoreFromState(Window* w) {
    w->style &= ~(WS_MINIMIZE | WS_MAXIMIZE);
}

} // namespace

bool IsTopOfBand(const Window* w) {
    for (const Window* t : DesktopWindow()->children) {
        if (t == w)
            return true;
        if (!t->visibleFlag() || OwnedBy(t, w))
            continue;
        if (IsTopmost(t) && !IsTopmost(w))
            continue;
        return false;
    }
    return false;
}

void ZOrderInsert(Window* w, HWND after) {
    auto& list = DesktopWindow()->children;
    if (after == HWND_TOPMOST)
        w->exStyle |= WS_EX_TOPMOST;
    else if (after == HWND_NOTOPMOST || after == HWND_BOTTOM)
        w->exStyle &= ~WS_EX_TOPMOST;
    if (w->owner && IsTopmost(w->owner))
        w->exStyle |= WS_EX_TOPMOST;

    std::vector<Window*> group; // windows owned by w, in their order
    std::vector<Window*> rest;
    for (Window* t : list) {
        if (t == w)
            continue;
        (OwnedBy(t, w) ? group : rest).push_back(t);
    }
    for (Window* g : group)
        if (IsTopmost(w))
            g->exStyle |= WS_EX_TOPMOST;

    size_t bandStart = 0, bandEnd = rest.size();
    size_t firstPlain = 0;
    while (firstPlain < rest.size() && IsTopmost(rest[firstPlain]))
        ++firstPlain;
    if (IsTopmost(w))
        bandEnd = firstPlain;
    else
        bandStart = firstPlain;

    size_t index = bandStart;
    if (after == HWND_BOTTOM) {
        index = bandEnd;
    } else if (after != HWND_TOP && after != HWND_TOPMOST && after != HWND_NOTOPMOST) {
        Window* a = WindowFromHandle(after);
        auto it = std::find(rest.begin(), rest.end(), a);
        if (it != rest.end())
            index = size_t(it - rest.begin()) + 1;
        index = std::clamp(index, bandStart, bandEnd);
    }
    if (w->owner) {
        auto it = std::find(rest.begin(), rest.end(), w->owner);
        if (it != rest.end())
            index = std::min(index, size_t(it - rest.begin()));
    }
    std::vector<Window*> out(rest.begin(), rest.begin() + long(index));
    out.insert(out.end(), group.begin(), group.end());
    out.push_back(w);
    out.insert(out.end(), rest.begin() + long(index), rest.end());
    list = std::move(out);
}

} // namespace platform::user

using namespace platform::user;
namespace gdi = platform::gdi;

BOOL SetWindowPos(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags) {
    Window* w = CheckedWindow(hwnd);
    if (!w || w == DesktopWindow())
        return FALSE;
    bool wasVisible = w->visibleFlag();
    if (wasVisible)
        flags &= ~SWP_SHOWWINDOW;
    else
        flags &= ~SWP_HIDEWINDOW;
    WINDOWPOS wp{hwnd, after, x, y, cx, cy, flags};
    if (flags & SWP_NOMOVE) {
        wp.x = w->rect.left;
        wp.y = w->rect.top;
    }
    if (flags & SWP_NOSIZE) {
        wp.cx = w->rect.right - w->rect.left;
        wp.cy = w->rect.bottom - w->rect.top;
    }
    if (!(flags & SWP_NOSENDCHANGING)) {
        SendTo(w, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&wp));
        if (!(w = WindowFromHandle(hwnd)))
            return FALSE;
        flags = wp.flags;
    }
    wp.cx = std::max(wp.cx, 0);
    wp.cy = std::max(wp.cy, 0);

    RECT oldRect = w->rect;
    RECT oldClient = w->client;
    RECT oldScreen = ScreenRect(w);
    RECT newRect{wp.x, wp.y, wp.x + wp.cx, wp.y + wp.cy};
    bool sized = (newRect.right - newRect.left) != (oldRect.right - oldRect.left) ||
                 (newRect.bottom - newRect.top) != (oldRect.bottom - oldRect.top);
    bool moved = newRect.left != oldRect.left || newRect.top != oldRect.top;

    if (sized || moved || (flags & SWP_FRAMECHANGED)) {
        NCCALCSIZE_PARAMS p{};
        p.rgrc[0] = newRect;
        p.rgrc[1] = oldRect;
        p.rgrc[2] = RECT{oldRect.left + oldClient.left, oldRect.top + oldClient.top,
                         oldRect.left + oldClient.right, oldRect.top + oldClient.bottom};
        p.lppos = &wp;
        w->rect = newRect;
        if (sized || (flags & SWP_FRAMECHANGED)) {
            SendTo(w, WM_NCCALCSIZE, TRUE, reinterpret_cast<LPARAM>(&p));
            if (!(w = WindowFromHandle(hwnd)))
                return FALSE;
            RECT c = p.rgrc[0];
            w->client = RECT{c.left - newRect.left, c.top - newRect.top, c.right - newRect.left,
                             c.bottom - newRect.top};
            w->client.right = std::max(w->client.right, w->client.left);
            w->client.bottom = std::max(w->client.bottom, w->client.top);
        }
    }
    if (!(flags & SWP_NOZORDER)) {
        if (IsTopLevel(w))
            ZOrderInsert(w, wp.hwndInsertAfter);
        else
            ZOrderChild(w, wp.hwndInsertAfter);
    }
    if (flags & SWP_SHOWWINDOW)
        w->style |= WS_VISIBLE;
    if (flags & SWP_HIDEWINDOW)
        w->style &= ~WS_VISIBLE;
    EnsureSurface(w);

    bool top = IsTopLevel(w);
    bool nowVisible = w->visibleFlag();
    bool clientSized = (w->client.right - w->client.left) != (oldClient.right - oldClient.left) ||
                       (w->client.bottom - w->client.top) != (oldClient.bottom - oldClient.top);
    bool clientMoved = moved || w->client.left != oldClient.left || w->client.top != oldClient.top;

    // Drawing through a kept DC follows the new layout: the window's own,
    // and its parent's, which leaves its visible children out.
    if (sized || moved || wasVisible != nowVisible || !(flags & SWP_NOZORDER)) {
        RefreshOwnDC(w);
        if (!top)
            RefreshOwnDC(w->parent);
    }

    // What the change uncovered or spoiled.
    if (top) {
        if (wasVisible)
            ScreenDirty(oldScreen);
        if (nowVisible)
            ScreenDirtyWindow(w);
    } else if (wasVisible && (moved || sized || !nowVisible || !(flags & SWP_NOZORDER))) {
        gdi::RectRegion uncovered(
            RECT{oldRect.left + w->parent->client.left, oldRect.top + w->parent->client.top,
                 oldRect.right + w->parent->client.left, oldRect.bottom + w->parent->client.top});
        if (nowVisible)
            uncovered.subtract(RECT{
                w->rect.left + w->parent->client.left, w->rect.top + w->parent->client.top,
                w->rect.right + w->parent->client.left, w->rect.bottom + w->parent->client.top});
        if (!(flags & SWP_NOREDRAW))
            InvalidateWindowArea(w->parent, uncovered,
                                 RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    }
    if (nowVisible && !(flags & SWP_NOREDRAW)) {
        RECT whole{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
        UINT rdw = RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN;
        if (!wasVisible || (!top && (moved || sized)) || (flags & SWP_FRAMECHANGED)) {
            InvalidateWindowArea(w, gdi::RectRegion(whole), rdw);
        } else if (sized) {
            UINT cs = w->cls->style;
            bool wholeClient = ((cs & CS_HREDRAW) && (w->client.right - w->client.left) !=
                                                         (oldClient.right - oldClient.left)) ||
                               ((cs & CS_VREDRAW) && (w->client.bottom - w->client.top) !=
                                                         (oldClient.bottom - oldClient.top));
            gdi::RectRegion area(whole);
            if (!wholeClient) {
                // Keep the client part that was already there.
                RECT kept{w->client.left, w->client.top,
                          w->client.left + std::min(w->client.right - w->client.left,
                                                    oldClient.right - oldClient.left),
                          w->client.top + std::min(w->client.bottom - w->client.top,
                                                   oldClient.bottom - oldClient.top)};
                area.subtract(kept);
            }
            InvalidateWindowArea(w, area, rdw);
        }
    }

    if (top && (flags & SWP_SHOWWINDOW) && !(flags & SWP_NOACTIVATE))
        ActivateWindow(w, WA_ACTIVE);
    else if (top && !(flags & SWP_NOACTIVATE) && nowVisible && !(flags & SWP_HIDEWINDOW) &&
             !(flags & SWP_NOZORDER))
        ActivateWindow(w, WA_ACTIVE);
    if (!(w = WindowFromHandle(hwnd)))
        return TRUE;

    if (nowVisible && !(flags & SWP_NOREDRAW))
        RedrawWindow(hwnd, nullptr, nullptr, RDW_ERASENOW | RDW_ALLCHILDREN);
    if (!(w = WindowFromHandle(hwnd)))
        return TRUE;

    wp.x = w->rect.left;
    wp.y = w->rect.top;
    wp.cx = w->rect.right - w->rect.left;
    wp.cy = w->rect.bottom - w->rect.top;
    wp.flags = flags | (clientSized ? 0u : UINT(SWP_NOCLIENTSIZE)) |
               (clientMoved ? 0u : UINT(SWP_NOCLIENTMOVE));
    SendTo(w, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&wp));
    if (!(w = WindowFromHandle(hwnd)))
        return TRUE;
    if (flags & SWP_HIDEWINDOW)
        WindowGoingAway(w, false);
    return TRUE;
}

BOOL ShowWindow(HWND hwnd, int cmd) {
    Window* w = CheckedWindow(hwnd);
    if (!w)
        return FALSE;
    BOOL wasVisible = w->visibleFlag() ? TRUE : FALSE;
    UINT flags = SWP_NOSIZE | SWP_NOMOVE;
    bool show = true;
    RECT target = w->rect;
    bool place = false;
    SIZE screen = CurrentDisplay().screenSize();
    if (w->isChild())
        flags |= SWP_NOACTIVATE | SWP_NOZORDER;

    switch (cmd) {
    case SW_HIDE:
        if (!wasVisible)
            return FALSE;
        show = false;
        flags |= SWP_HIDEWINDOW;
        if (hwnd != GetActiveWindow())
            flags |= SWP_NOACTIVATE | SWP_NOZORDER;
        break;
    case SW_SHOWMINNOACTIVE:
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_FORCEMINIMIZE:
        if (!(w->style & WS_MINIMIZE)) {
            if (!(w->style & WS_MAXIMIZE))
                w->normalRect = w->rect;
            RestoreFromState(w);
            w->style |= WS_MINIMIZE;
            int cw = GetSystemMetrics(SM_CXMINIMIZED), ch = GetSystemMetrics(SM_CYMINIMIZED);
            target = RECT{0, screen.cy - ch, cw, screen.cy};
            place = true;
        }
        flags |= SWP_SHOWWINDOW;
        if (cmd != SW_SHOWMINIMIZED)
            flags |= SWP_NOACTIVATE | SWP_NOZORDER;
        break;
    case SW_SHOWMAXIMIZED:
        if (!(w->style & WS_MAXIMIZE)) {
            if (!(w->style & WS_MINIMIZE))
                w->normalRect = w->rect;
            RestoreFromState(w);
            w->style |= WS_MAXIMIZE;
            RECT r{0, 0, screen.cx, screen.cy};
            if (!w->isChild()) {
                RECT probe{0, 0, 0, 0};
                AdjustWindowRectEx(&probe, w->style & ~WS_CAPTION, FALSE, w->exStyle);
                InflateRect(&r, -probe.left, -probe.top);
            }
            target = r;
            place = true;
        }
        flags |= SWP_SHOWWINDOW;
        break;
    case SW_SHOWNA:
    case SW_SHOWNOACTIVATE:
    case SW_SHOW:
    case SW_SHOWNORMAL:
    case SW_RESTORE:
    case SW_SHOWDEFAULT:
    default:
        if ((cmd == SW_SHOWNORMAL || cmd == SW_RESTORE || cmd == SW_SHOWDEFAULT ||
             cmd == SW_SHOWNOACTIVATE) &&
            (w->style & (WS_MINIMIZE | WS_MAXIMIZE))) {
            if ((w->style & WS_MINIMIZE) && !SendTo(w, WM_QUERYOPEN, 0, 0))
                return wasVisible;
            if (!(w = WindowFromHandle(hwnd)))
                return wasVisible;
            RestoreFromState(w);
            target = w->normalRect;
            place = true;
        }
        flags |= SWP_SHOWWINDOW;
        if (cmd == SW_SHOWNA || cmd == SW_SHOWNOACTIVATE)
            flags |= SWP_NOACTIVATE;
        if (cmd == SW_SHOWNA)
            flags |= SWP_NOZORDER;
        break;
    }

    if (bool(show) != bool(wasVisible)) {
        SendTo(w, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
        if (!(w = WindowFromHandle(hwnd)))
            return wasVisible;
    }
    if (place)
        flags &= ~(SWP_NOSIZE | SWP_NOMOVE);
    SetWindowPos(hwnd, HWND_TOP, target.left, target.top, target.right - target.left,
                 target.bottom - target.top, flags);
    if (!(w = WindowFromHandle(hwnd)))
        return wasVisible;
    if (show && (w->needSize || place)) {
        w->needSize = false;
        WPARAM how = (w->style & WS_MINIMIZE)   ? SIZE_MINIMIZED
                     : (w->style & WS_MAXIMIZE) ? SIZE_MAXIMIZED
                                                : SIZE_RESTORED;
        SendTo(w, WM_SIZE, how,
               MAKELPARAM(WORD(w->client.right - w->client.left),
                          WORD(w->client.bottom - w->client.top)));
        if ((w = WindowFromHandle(hwnd)))
            SendTo(
                w, WM_MOVE, 0,
                MAKELPARAM(WORD(w->rect.left + w->client.left), WORD(w->rect.top + w->client.top)));
    }
    if ((w = WindowFromHandle(hwnd)) && (w->style & WS_MINIMIZE) && hwnd == GetActiveWindow())
        WindowGoingAway(w, false);
    return wasVisible;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
    return SetWindowPos(hwnd, nullptr, x, y, width, height,
                        SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0u : UINT(SWP_NOREDRAW)));
}

BOOL BringWindowToTop(HWND hwnd) {
    return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* p) {
    Window* w = CheckedWindow(hwnd);
    if (!w || !p)
        return FALSE;
    p->length = sizeof(WINDOWPLACEMENT);
    p->flags = 0;
    p->showCmd = (w->style & WS_MINIMIZE)   ? SW_SHOWMINIMIZED
                 : (w->style & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED
                                            : SW_SHOWNORMAL;
    p->ptMinPosition = POINT{-1, -1};
    p->ptMaxPosition = POINT{-1, -1};
    p->rcNormalPosition = (w->style & (WS_MINIMIZE | WS_MAXIMIZE)) ? w->normalRect : w->rect;
    return TRUE;
}

BOOL SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* p) {
    Window* w = CheckedWindow(hwnd);
    if (!w || !p)
        return FALSE;
    w->normalRect = p->rcNormalPosition;
    if (!(w->style & (WS_MINIMIZE | WS_MAXIMIZE))) {
        const RECT& r = p->rcNormalPosition;
        SetWindowPos(hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
    ShowWindow(hwnd, int(p->showCmd));
    return TRUE;
}

BOOL OpenIcon(HWND hwnd) {
    return ShowWindow(hwnd, SW_RESTORE), TRUE;
}
BOOL CloseWindow(HWND hwnd) {
    return ShowWindow(hwnd, SW_MINIMIZE), TRUE;
}

BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
    Window* w = CheckedWindow(hwnd);
    if (!w || !rect)
        return FALSE;
    *rect = ScreenRect(w);
    return TRUE;
}

BOOL GetClientRect(HWND hwnd, LPRECT rect) {
    Window* w = CheckedWindow(hwnd);
    if (!w || !rect)
        return FALSE;
    *rect = RECT{0, 0, w->client.right - w->client.left, w->client.bottom - w->client.top};
    return TRUE;
}

BOOL ClientToScreen(HWND hwnd, LPPOINT point) {
    Window* w = CheckedWindow(hwnd);
    if (!w || !point)
        return FALSE;
    RECT c = ScreenClientRect(w);
    point->x += c.left;
    point->y += c.top;
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, LPPOINT point) {
    Window* w = CheckedWindow(hwnd);
    if (!w || !point)
        return FALSE;
    RECT c = ScreenClientRect(w);
    point->x -= c.left;
    point->y -= c.top;
    return TRUE;
}

int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count) {
    POINT a{0, 0}, b{0, 0};
    if (from && !ClientToScreen(from, &a))
        return 0;
    if (to) {
        Window* t = CheckedWindow(to);
        if (!t)
            return 0;
        RECT c = ScreenClientRect(t);
        b = POINT{c.left, c.top};
    }
    int dx = a.x - b.x, dy = a.y - b.y;
    for (UINT i = 0; points && i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    SetLastError(0);
    return int(MAKELONG(WORD(short(dx)), WORD(short(dy))));
}

HWND ChildWindowFromPointEx(HWND parentHandle, POINT pt, UINT flags) {
    Window* p = CheckedWindow(parentHandle);
    if (!p)
        return nullptr;
    RECT c = ScreenClientRect(p);
    RECT wr = ScreenRect(p);
    POINT s{pt.x + c.left, pt.y + c.top};
    if (!PtInRect(&wr, s))
        return nullptr;
    for (Window* ch : p->children) {
        if ((flags & CWP_SKIPINVISIBLE) && !ch->visibleFlag())
            continue;
        if ((flags & CWP_SKIPDISABLED) && (ch->style & WS_DISABLED))
            continue;
        if ((flags & CWP_SKIPTRANSPARENT) && (ch->exStyle & WS_EX_TRANSPARENT))
            continue;
        RECT r = ScreenRect(ch);
        if (PtInRect(&r, s))
            return ch->handle;
    }
    return parentHandle;
}

HWND ChildWindowFromPoint(HWND parent, POINT pt) {
    return ChildWindowFromPointEx(parent, pt, CWP_ALL);
}
