// Painting: update regions, WM_PAINT and its erase and frame steps, window
// device contexts, scrolling, and the composition of top-level buffers
// onto the screen.
//
// Each window keeps its update region in window coordinates, with two
// flags: the background needs erasing, the frame needs painting. Invalidating
// a window without WS_CLIPCHILDREN also invalidates the children under the
// area. A window DC draws into its top-level's buffer, limited to the
// window's visible region (its parent chain's client areas, less the
// siblings above it with WS_CLIPSIBLINGS and its children with
// WS_CLIPCHILDREN), and during WM_PAINT to the update region as well.
//
// The screen is composed from the buffers of the visible top-level windows,
// bottom to top, only where something changed, and handed to the display
// at most once per frame (or at once through PlatPresentNow).
#include "platform/gdi/gdi_object.h"
#include "platform/user/caret.h"
#include "platform/user/display.h"
#include "platform/user/message_queue.h"
#include "platform/user/window.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace platform::user {

namespace {

// The entry for one DC made by MakeDC. own marks a class-owned DC, which ReleaseDC leaves alive.
struct DcRecord {
    HWND hwnd;
    bool windowDC;
    bool own;
};
// Screen DCs are not entered here; ReleaseDC and WindowFromDC tell them apart by that.
std::map<HDC, DcRecord> g_dcs;

// In screen coordinates and clipped to the screen. Being non-empty is what makes a flush due.
gdi::RectRegion g_screenDirty;
DWORD g_lastPresent = 0;

RECT WholeRect(const Window* w) {
    return RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
}

RECT Offset(RECT r, int dx, int dy) {
    OffsetRect(&r, dx, dy);
    return r;
}

HRGN MakeRgn(const gdi::RectRegion& r) {
    return static_cast<HRGN>(gdi::addObject(std::make_unique<gdi::Region>(r)));
}

bool RegionOf(HRGN rgn, gdi::RectRegion* out) {
    gdi::Region* r = gdi::lookupAs<gdi::Region>(rgn);
    if (!r)
        return false;
    *out = r->m_rgn;
    return true;
}

// A DC for the window's client area (or whole window), limited to its
// visible region and, when given, to `limit` (device coordinates).
HDC MakeDC(Window* w, bool windowDC, const gdi::RectRegion* limit) {
    Window* top = IsTopLevel(w) ? w : TopLevelOf(w);
    HDC dc;
    POINT origin;
    gdi::RectRegion vis;
    if (!top || !top->surface) {
        return nullptr;
    }
    origin = SurfaceOrigin(w);
    vis = VisibleRegion(w, !windowDC);
    // A client DC has its zero point at the client's corner. With the client at (4, 24) the origin
    // moves by (4, 24) in the buffer and the region by (-4, -24), so both still name the same
    // pixels.
    if (!windowDC) {
        origin.x += w->client.left;
        origin.y += w->client.top;
        vis.translate(-w->client.left, -w->client.top);
    }
    if (limit)
        vis.intersect(*limit);
    RECT box = vis.empty() ? RECT{0, 0, 0, 0} : vis.box();
    RECT visible = Offset(box, origin.x, origin.y);
    bool own = !windowDC && (w->cls->style & CS_OWNDC);
    // A class-owned DC keeps its handle from call to call; just its place and region are set anew.
    if (own && w->ownDC) {
        dc = w->ownDC;
        gdi::SetSurfaceDCPlacement(dc, origin, visible);
    } else {
        dc = gdi::CreateSurfaceDC(top->surface, origin, visible);
        if (!dc)
            return nullptr;
        g_dcs[dc] = DcRecord{w->handle, windowDC, own};
        if (own)
            w->ownDC = dc;
    }
    HRGN rgn = MakeRgn(vis);
    gdi::SetSurfaceDCUpdateRegion(dc, rgn);
    DeleteObject(rgn);
    return dc;
}

// The flag is cleared before the message, so a frame spoiled again by the handler stays pending.
// The handler may destroy the window; callers look it up again by handle before they go on.
void SendNcPaint(Window* w) {
    w->framePending = false;
    SendTo(w, WM_NCPAINT, 1, 0);
}

// Paints a pending frame and background without taking anything out of the update region, so
// WM_PAINT still follows. With erasePending cleared here, BeginPaint does not erase the same area
// a second time.
void EraseNow(HWND hwnd) {
    Window* w = WindowFromHandle(hwnd);
    if (!w || !IsReallyVisible(w) || w->redrawOff)
        return;
    if (w->framePending) {
        SendNcPaint(w);
        if (!(w = WindowFromHandle(hwnd)))
            return;
    }
    if (w->erasePending) {
        w->erasePending = false;
        gdi::RectRegion area = w->update;
        area.intersect(w->client);
        area.translate(-w->client.left, -w->client.top);
        if (area.empty())
            return;
        HDC dc = MakeDC(w, false, &area);
        if (!dc)
            return;
        SendTo(w, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
        ReleaseDC(hwnd, dc);
    }
}

// Decides between WM_PAINT and a bare frame: unless internal paint is asked for, an update region
// wholly outside the client gives false.
bool ClientNeedsPaint(const Window* w) {
    if (w->internalPaint)
        return true;
    gdi::RectRegion r = w->update;
    r.intersect(w->client);
    return !r.empty();
}

void UpdateNow(HWND hwnd, bool children) {
    Window* w = WindowFromHandle(hwnd);
    if (!w || !IsReallyVisible(w) || w->redrawOff)
        return;
    if (w->framePending && !ClientNeedsPaint(w)) {
        SendNcPaint(w);
        if (!(w = WindowFromHandle(hwnd)))
            return;
    }
    if (ClientNeedsPaint(w) || w->framePending) {
        w->paintedThisDispatch = false;
        SendTo(w, WM_PAINT, 0, 0);
        w = WindowFromHandle(hwnd);
        // A handler that did not call BeginPaint leaves the region as it was, and the same window
        // would be found for painting over and over. Validating the whole window ends that.
        if (w && !w->paintedThisDispatch && NeedsPaint(w))
            ValidateRect(hwnd, nullptr);
    }
    if (!children || !(w = WindowFromHandle(hwnd)))
        return;
    // Works on handles, because a child's handler may destroy windows; UpdateNow drops a handle
    // that no longer resolves.
    for (HWND c : HandlesOf(w->children))
        UpdateNow(c, true);
}

// Depth first, a parent before its children. A hidden window, or one with redraw off, takes its
// whole subtree out of the search. With a filter, that window and its descendants qualify.
Window* FindPaintable(Window* w, HWND filter) {
    if (!w->visibleFlag() || w->redrawOff)
        return nullptr;
    if (NeedsPaint(w) && (!filter || w->handle == filter || IsChild(filter, w->handle)))
        return w;
    for (Window* c : w->children)
        if (Window* found = FindPaintable(c, filter))
            return found;
    return nullptr;
}

void MovePixels(TopLevelSurface& s, const gdi::RectRegion& dest, int dx, int dy) {
    // Rows are copied in the order that never reads a pixel already written.
    uint32_t* px = s.pixels();
    int stride = s.stridePixels();
    int n = dest.rectCount();
    for (int k = 0; k < n; ++k) {
        RECT r = dest.rect(dy > 0 ? n - 1 - k : k);
        // Clips the target so that it and its source both lie in the buffer. At width 100, dx = 30
        // allows columns 30 to 99, and dx = -30 allows 0 to 69.
        r.left = std::max<LONG>(r.left, std::max(0, dx));
        r.right = std::min<LONG>(r.right, std::min(s.width(), s.width() + dx));
        r.top = std::max<LONG>(r.top, std::max(0, dy));
        r.bottom = std::min<LONG>(r.bottom, std::min(s.height(), s.height() + dy));
        if (r.left >= r.right || r.top >= r.bottom)
            continue;
        int width = r.right - r.left;
        for (int i = 0; i < r.bottom - r.top; ++i) {
            // Moving down copies the lowest row first, moving up or sideways the top row first.
            // memmove covers the overlap within a row when dy is 0.
            int y = dy > 0 ? r.bottom - 1 - i : r.top + i;
            std::memmove(px + size_t(y) * stride + r.left,
                         px + size_t(y - dy) * stride + r.left - dx,
                         size_t(width) * sizeof(uint32_t));
        }
        s.markDirty(r);
    }
}

} // namespace

void ScreenDirty(const RECT& r) {
    SIZE s = CurrentDisplay().screenSize();
    RECT clipped;
    RECT screen{0, 0, s.cx, s.cy};
    if (IntersectRect(&clipped, &r, &screen))
        g_screenDirty.unite(clipped);
}

// Adds nothing once w is no longer visible, so the area of a window about to be hidden has to be
// marked beforehand or through ScreenDirty.
void ScreenDirtyWindow(const Window* w) {
    if (IsReallyVisible(w))
        ScreenDirty(ScreenRect(w));
}

// The result is in w's window coordinates. Other top-level windows are not taken out: each has its
// own buffer, and ComposeScreen settles what covers what.
gdi::RectRegion VisibleRegion(const Window* w, bool clientOnly) {
    if (!IsReallyVisible(w))
        return gdi::RectRegion();
    gdi::RectRegion rgn(clientOnly ? w->client : WholeRect(w));
    if (w->style & WS_CLIPCHILDREN)
        for (const Window* c : w->children)
            if (c->visibleFlag())
                rgn.subtract(Offset(c->rect, w->client.left, w->client.top));
    // offX/offY: the current window's origin in w's coordinates.
    int offX = 0, offY = 0;
    for (const Window* cur = w; !IsTopLevel(cur) && cur->parent; cur = cur->parent) {
        const Window* p = cur->parent;
        // Child rectangles count from the parent's client corner, so the parent's origin lies back
        // by both offsets. With cur at left 10 and the parent's client at 4, px is -14, and the
        // parent's client then starts at -14 + 4 = -10.
        int px = offX - cur->rect.left - p->client.left;
        int py = offY - cur->rect.top - p->client.top;
        rgn.intersect(Offset(p->client, px, py));
        if (cur->style & WS_CLIPSIBLINGS) {
            // The list runs from top to bottom, so the siblings before cur are the ones above it.
            // The style is checked again for each ancestor, since whatever covers an ancestor
            // covers w too.
            for (const Window* s : p->children) {
                if (s == cur)
                    break;
                if (s->visibleFlag())
                    rgn.subtract(Offset(s->rect, px + p->client.left, py + p->client.top));
            }
        }
        offX = px;
        offY = py;
    }
    return rgn;
}

void EnsureSurface(Window* w) {
    if (!IsTopLevel(w)) {
        return;
    }
    SIZE screen = CurrentDisplay().screenSize();
    int need_w = w->rect.right - w->rect.left, need_h = w->rect.bottom - w->rect.top;
    if (w->surface && w->surface->width() >= need_w && w->surface->height() >= need_h)
        return;
    // At least the size of the screen, so resizing within the screen needs no new buffer. A 2000 x
    // 500 window on a 1920 x 1080 screen gets 2000 x 1080. The old buffer's size is a lower bound
    // as well, so its pixels fit.
    int cw = std::max<int>(need_w, screen.cx), ch = std::max<int>(need_h, screen.cy);
    if (w->surface) {
        cw = std::max(cw, w->surface->width());
        ch = std::max(ch, w->surface->height());
    }
    auto fresh = std::make_shared<TopLevelSurface>(w->handle, cw, ch);
    if (w->surface) {
        for (int y = 0; y < w->surface->height(); ++y)
            std::memcpy(fresh->pixels() + size_t(y) * cw,
                        w->surface->pixels() + size_t(y) * w->surface->stridePixels(),
                        size_t(w->surface->width()) * sizeof(uint32_t));
    }
    // The class-owned DC follows the window to its new buffer.
    if (w->ownDC) {
        // It was made for the old buffer. The next MakeDC for the client creates a fresh one.
        gdi::ReleaseSurfaceDC(w->ownDC);
        g_dcs.erase(w->ownDC);
        w->ownDC = nullptr;
    }
    w->surface = std::move(fresh);
}

// area is in w's window coordinates. The flags are applied in a fixed order: invalidate, internal
// paint, validate, no internal paint, then the children. With redraw off the whole call is
// dropped, children included.
void InvalidateWindowArea(Window* w, const gdi::RectRegion& area, UINT flags) {
    if (!w || w->redrawOff)
        return;
    if ((flags & RDW_INVALIDATE) && !IsReallyVisible(w))
        return;
    gdi::RectRegion mine = area;
    mine.intersect(WholeRect(w));
    if (flags & RDW_INVALIDATE) {
        gdi::RectRegion add = mine;
        // Without RDW_FRAME just the client part is added. With it the frame is marked pending as
        // a whole, even if area misses it.
        if (!(flags & RDW_FRAME))
            add.intersect(w->client);
        if (flags & RDW_FRAME)
            w->framePending = true;
        if (!add.empty()) {
            w->update.unite(add);
            if (flags & RDW_ERASE)
                w->erasePending = true;
        }
    }
    if (flags & RDW_INTERNALPAINT)
        w->internalPaint = true;
    if (flags & RDW_VALIDATE) {
        gdi::RectRegion sub = mine;
        if (flags & RDW_NOFRAME)
            sub.intersect(w->client);
        w->update.subtract(sub);
        if (flags & RDW_NOERASE)
            w->erasePending = false;
        // A pending frame is dropped here once no piece of the update region is left outside the
        // client.
        gdi::RectRegion frame = w->update;
        frame.subtract(w->client);
        if (frame.empty())
            w->framePending = false;
        if (w->update.empty())
            w->erasePending = false;
    }
    if (flags & RDW_NOINTERNALPAINT)
        w->internalPaint = false;
    // RDW_ALLCHILDREN wins over RDW_NOCHILDREN; with neither, WS_CLIPCHILDREN decides.
    bool children =
        (flags & RDW_ALLCHILDREN) || (!(flags & RDW_NOCHILDREN) && !(w->style & WS_CLIPCHILDREN));
    if (!children)
        return;
    for (Window* c : w->children) {
        if (!c->visibleFlag())
            continue;
        gdi::RectRegion part = mine;
        part.intersect(w->client);
        RECT cr = Offset(c->rect, w->client.left, w->client.top);
        part.intersect(cr);
        if (part.empty())
            continue;
        // Now in the child's own window coordinates. With the client at 4 and the child at left
        // 10, cr.left is 14, and a part from 14 to 100 becomes 0 to 86. RDW_FRAME is added because
        // the child's frame lies in the parent's client and is spoiled with it; a request for
        // internal paint stays with the window it was made for.
        part.translate(-cr.left, -cr.top);
        InvalidateWindowArea(c, part, (flags | RDW_FRAME) & ~RDW_INTERNALPAINT);
    }
}

bool NeedsPaint(const Window* w) {
    return w->visibleFlag() && !w->redrawOff && (w->internalPaint || !w->update.empty());
}

// Takes nothing out of the window it reports: the same WM_PAINT is handed out again until
// BeginPaint or a validation clears the region.
bool PaintTake(MSG* out, HWND filter) {
    for (;;) {
        Window* found = nullptr;
        for (Window* top : TopLevelWindows())
            if ((found = FindPaintable(top, filter)))
                break;
        if (!found)
            return false;
        if (!ClientNeedsPaint(found)) {
            // Only the frame is spoiled: paint it here, no WM_PAINT.
            HWND h = found->handle;
            // Cleared before the frame message, or the search would find this window again.
            // framePending may be clear already if UpdateNow has painted the frame.
            found->update.clear();
            if (found->framePending)
                SendNcPaint(found);
            if (Window* again = WindowFromHandle(h))
                again->framePending = false;
            // The handler may have changed the window tree, so the search starts over.
            continue;
        }
        *out = MSG{found->handle, WM_PAINT, 0, 0, 0, {}};
        return true;
    }
}

// Also drops DCs that were not released by their users. The class-owned DC is among them, hence
// the reset of ownDC at the end.
void ReleaseWindowDCs(Window* w) {
    for (auto it = g_dcs.begin(); it != g_dcs.end();) {
        if (it->second.hwnd == w->handle) {
            gdi::ReleaseSurfaceDC(it->first);
            it = g_dcs.erase(it);
        } else {
            ++it;
        }
    }
    w->ownDC = nullptr;
}

void ComposeScreen(gdi::PixelSurface& screen, const gdi::RectRegion& area) {
    uint32_t* dst = screen.pixels();
    int stride = screen.stridePixels();
    COLORREF bg = GetSysColor(COLOR_BACKGROUND);
    // COLORREF has red in the low byte, the pixels have it in bits 16 to 23: RGB(10, 20, 30)
    // becomes 0x0A141E.
    uint32_t fill =
        (uint32_t(GetRValue(bg)) << 16) | (uint32_t(GetGValue(bg)) << 8) | GetBValue(bg);
    gdi::RectRegion todo = area;
    todo.intersect(RECT{0, 0, screen.width(), screen.height()});
    for (int i = 0; i < todo.rectCount(); ++i) {
        RECT r = todo.rect(i);
        for (int y = r.top; y < r.bottom; ++y)
            std::fill(dst + size_t(y) * stride + r.left, dst + size_t(y) * stride + r.right, fill);
    }
    auto tops = TopLevelWindows();
    // The list starts with the topmost window, so walking it backwards lets upper windows
    // overwrite lower ones.
    for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
        Window* t = *it;
        if (!t->visibleFlag() || !t->surface)
            continue;
        RECT sr = ScreenRect(t);
        gdi::RectRegion part = todo;
        part.intersect(sr);
        const uint32_t* src = t->surface->pixels();
        int sstride = t->surface->stridePixels();
        for (int i = 0; i < part.rectCount(); ++i) {
            RECT r = part.rect(i);
            int sx = r.left - sr.left;
            // The buffer can be smaller than the window's rectangle; what it does not cover keeps
            // the pixels from below.
            int width = std::min<int>(r.right - r.left, t->surface->width() - sx);
            if (width <= 0 || sx < 0)
                continue;
            for (int y = r.top; y < r.bottom; ++y) {
                int sy = y - sr.top;
                if (sy < 0 || sy >= t->surface->height())
                    continue;
                std::memcpy(dst + size_t(y) * stride + r.left, src + size_t(sy) * sstride + sx,
                            size_t(width) * sizeof(uint32_t));
            }
        }
    }
}

bool DisplayFlushDue(int* waitMs) {
    if (g_screenDirty.empty())
        return false;
    // Unsigned subtraction stays right when the clock wraps around. With a 16 ms frame and 10 ms
    // gone, the wait is 6. *waitMs is set only when the result is true.
    DWORD since = CurrentTime() - g_lastPresent;
    DWORD frame = DisplayFrameIntervalMs();
    *waitMs = since >= frame ? 0 : int(frame - since);
    return true;
}

void FlushDisplay(bool force) {
    if (g_screenDirty.empty() && !force)
        return;
    Display& d = CurrentDisplay();
    auto screen = d.screen();
    // Taken out before composing, so anything marked dirty from here on goes into the next flush.
    // The reset is needed because a moved-from region need not be empty.
    gdi::RectRegion area = std::move(g_screenDirty);
    g_screenDirty = gdi::RectRegion();
    if (!area.empty())
        ComposeScreen(*screen, area);
    d.present(area);
    g_lastPresent = CurrentTime();
}

// Goes through MakeDC's reuse path without a limit, so the handle stays and a restriction to an
// earlier update region is lifted.
void RefreshOwnDC(Window* w) {
    if (w && w->ownDC && !w->redrawOff)
        MakeDC(w, false, nullptr);
}

} // namespace platform::user

using namespace platform::user;
namespace gdi = platform::gdi;

void PlatPresentNow() {
    FlushDisplay(true);
}

// Turns client coordinates into window coordinates, the form InvalidateWindowArea expects; null
// means the whole client.
static gdi::RectRegion ClientAreaOf(Window* w, const RECT* rect) {
    if (!rect)
        return gdi::RectRegion(w->client);
    return gdi::RectRegion(Offset(*rect, w->client.left, w->client.top));
}

// A null window means the top-level windows with all their children, and rect and rgn are then
// ignored. Otherwise rgn goes before rect, and with neither the whole window is meant.
// RDW_UPDATENOW goes before RDW_ERASENOW.
BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN rgn, UINT flags) {
    if (!hwnd) {
        for (HWND h : HandlesOf(TopLevelWindows()))
            RedrawWindow(h, nullptr, nullptr, flags | RDW_ALLCHILDREN);
        return TRUE;
    }
    Window* w = CheckedWindow(hwnd);
    if (!w)
        return FALSE;
    gdi::RectRegion area;
    if (rgn) {
        if (!RegionOf(rgn, &area))
            return FALSE;
        area.translate(w->client.left, w->client.top);
    } else if (rect) {
        area = ClientAreaOf(w, rect);
    } else {
        area = gdi::RectRegion(WholeRect(w));
    }
    if (flags & (RDW_INVALIDATE | RDW_VALIDATE | RDW_INTERNALPAINT | RDW_NOINTERNALPAINT))
        InvalidateWindowArea(w, area, flags);
    if (flags & RDW_UPDATENOW) {
        UpdateNow(hwnd, !(flags & RDW_NOCHILDREN));
    } else if (flags & RDW_ERASENOW) {
        EraseNow(hwnd);
        if ((flags & RDW_ALLCHILDREN) && (w = WindowFromHandle(hwnd))) {
            // Handles on a stack, not pointers: an erase handler may destroy windows, so each is
            // looked up again before its children are added.
            std::vector<HWND> stack = HandlesOf(w->children);
            while (!stack.empty()) {
                HWND h = stack.back();
                stack.pop_back();
                EraseNow(h);
                if (Window* c = WindowFromHandle(h))
                    for (HWND g : HandlesOf(c->children))
                        stack.push_back(g);
            }
        }
    }
    return TRUE;
}

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
    if (!hwnd)
        return RedrawWindow(nullptr, nullptr, nullptr,
                            RDW_INVALIDATE | RDW_FRAME | (erase ? UINT(RDW_ERASE) : 0u));
    Window* w = CheckedWindow(hwnd);
    if (!w)
        return FALSE;
    InvalidateWindowArea(w, ClientAreaOf(w, rect), RDW_INVALIDATE | (erase ? UINT(RDW_ERASE) : 0u));
    return TRUE;
}

BOOL InvalidateRgn(HWND hwnd, HRGN rgn, BOOL erase) {
    if (!rgn)
        return InvalidateRect(hwnd, nullptr, erase);
    return RedrawWindow(hwnd, nullptr, rgn, RDW_INVALIDATE | (erase ? UINT(RDW_ERASE) : 0u));
}

BOOL ValidateRect(HWND hwnd, const RECT* rect) {
    Window* w = CheckedWindow(hwnd);
    if (!w)
        return FALSE;
    // A null rect covers the frame too and also cancels a pending internal paint; with a rect,
    // internal paint stays.
    gdi::RectRegion area = rect ? ClientAreaOf(w, rect) : gdi::RectRegion(WholeRect(w));
    InvalidateWindowArea(w, area,
                         RDW_VALIDATE | RDW_NOCHILDREN | (rect ? 0u : UINT(RDW_NOINTERNALPAINT)));
    return TRUE;
}

BOOL ValidateRgn(HWND hwnd, HRGN rgn) {
    if (!rgn)
        return ValidateRect(hwnd, nullptr);
    return RedrawWindow(hwnd, nullptr, rgn, RDW_VALIDATE | RDW_NOCHILDREN);
}

BOOL UpdateWindow(HWND hwnd) {
    if (!CheckedWindow(hwnd))
        return FALSE;
    UpdateNow(hwnd, true);
    return TRUE;
}

HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT ps) {
    Window* w = CheckedWindow(hwnd);
    if (!w || !ps)
        return nullptr;
    // Tells UpdateNow that the handler did its part.
    w->paintedThisDispatch = true;
    CaretHideForPaint(hwnd);
    if (w->framePending) {
        SendNcPaint(w);
        if (!(w = WindowFromHandle(hwnd)))
            return nullptr;
    }
    gdi::RectRegion area = w->update;
    area.intersect(w->client);
    area.translate(-w->client.left, -w->client.top);
    bool erase = w->erasePending;
    // The state is cleared before WM_ERASEBKGND goes out, so that what a handler invalidates
    // meanwhile is kept for the next WM_PAINT. area and erase hold the old state.
    w->update.clear();
    w->internalPaint = false;
    w->erasePending = false;
    w->framePending = false;
    std::memset(ps, 0, sizeof(*ps));
    HDC dc = MakeDC(w, false, &area);
    ps->hdc = dc;
    ps->rcPaint = area.empty() ? RECT{0, 0, 0, 0} : area.box();
    ps->fErase = TRUE;
    // A nonzero answer means the handler erased the background, so fErase becomes FALSE; zero
    // leaves the erasing to the caller of BeginPaint.
    if (erase && dc)
        ps->fErase = SendTo(w, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) ? FALSE : TRUE;
    else
        ps->fErase = FALSE;
    return dc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
    if (!ps)
        return FALSE;
    if (ps->hdc) {
        ReleaseDC(hwnd, ps->hdc);
        Window* w = WindowFromHandle(hwnd);
        // A class-owned DC outlives the paint but is still limited to the update region from
        // BeginPaint; this gives it the full visible region again.
        if (w && ps->hdc == w->ownDC)
            RefreshOwnDC(w);
    }
    CaretShowAfterPaint(hwnd);
    return TRUE;
}

BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL erase) {
    Window* w = CheckedWindow(hwnd);
    if (!w)
        return FALSE;
    // Worked out before EraseNow, whose handlers may destroy the window; w is not used after that
    // call. The update region itself is not validated.
    gdi::RectRegion area = w->update;
    area.intersect(w->client);
    area.translate(-w->client.left, -w->client.top);
    if (rect)
        *rect = area.empty() ? RECT{0, 0, 0, 0} : area.box();
    if (erase && !area.empty())
        EraseNow(hwnd);
    return area.empty() ? FALSE : TRUE;
}

int GetUpdateRgn(HWND hwnd, HRGN rgn, BOOL erase) {
    Window* w = CheckedWindow(hwnd);
    gdi::Region* out = gdi::lookupAs<gdi::Region>(rgn);
    if (!w || !out)
        return ERROR;
    gdi::RectRegion area = w->update;
    area.intersect(w->client);
    area.translate(-w->client.left, -w->client.top);
    out->m_rgn = area;
    if (erase && !area.empty())
        EraseNow(hwnd);
    return area.complexity();
}

HDC GetDCEx(HWND hwnd, HRGN clip, DWORD flags) {
    if (!hwnd)
        return gdi::CreateScreenDC(CurrentDisplay().screen());
    Window* w = CheckedWindow(hwnd);
    if (!w)
        return nullptr;
    if (w == DesktopWindow())
        return gdi::CreateScreenDC(CurrentDisplay().screen());
    gdi::RectRegion limit;
    bool useLimit = false;
    if (clip && (flags & (DCX_INTERSECTRGN | DCX_EXCLUDERGN))) {
        gdi::RectRegion r;
        if (RegionOf(clip, &r)) {
            // The region comes in screen coordinates.
            RECT origin = (flags & DCX_WINDOW) ? ScreenRect(w) : ScreenClientRect(w);
            r.translate(-origin.left, -origin.top);
            if (flags & DCX_INTERSECTRGN) {
                limit = r;
            } else {
                // Starts from a square of -16384 to 16384 and cuts the excluded region out of it,
                // so exclusion too can be passed to MakeDC as an area to intersect with.
                limit = gdi::RectRegion(RECT{-0x4000, -0x4000, 0x4000, 0x4000});
                limit.subtract(r);
            }
            useLimit = true;
        }
    }
    return MakeDC(w, (flags & DCX_WINDOW) != 0, useLimit ? &limit : nullptr);
}

HDC GetDC(HWND hwnd) {
    return GetDCEx(hwnd, nullptr, 0);
}
HDC GetWindowDC(HWND hwnd) {
    return GetDCEx(hwnd, nullptr, DCX_WINDOW);
}

// The window argument is ignored; g_dcs decides. For a class-owned DC this reports success but
// frees nothing: it lives until ReleaseWindowDCs runs or EnsureSurface replaces the buffer.
int ReleaseDC(HWND, HDC dc) {
    auto it = g_dcs.find(dc);
    if (it == g_dcs.end())
        return gdi::ReleaseSurfaceDC(dc) ? 1 : 0; // the screen DC
    if (it->second.own)
        return 1;
    gdi::ReleaseSurfaceDC(dc);
    g_dcs.erase(it);
    return 1;
}

HWND WindowFromDC(HDC dc) {
    auto it = g_dcs.find(dc);
    return it == g_dcs.end() ? nullptr : it->second.hwnd;
}

int ScrollWindowEx(HWND hwnd, int dx, int dy, const RECT* scroll, const RECT* clip, HRGN update,
                   LPRECT updateRect, UINT flags) {
    Window* w = CheckedWindow(hwnd);
    if (!w)
        return ERROR;
    // Client coordinates throughout, then window coordinates for the pixels.
    RECT client{0, 0, w->client.right - w->client.left, w->client.bottom - w->client.top};
    RECT src = scroll ? *scroll : client;
    RECT lim = clip ? *clip : client;
    IntersectRect(&lim, &lim, &client);
    gdi::RectRegion area(src);
    area.intersect(lim);
    // With a client of 100 rows and dy = -10, area is rows 0 to 99, moved is rows 0 to 89, and
    // rows 90 to 99 end up in invalid.
    gdi::RectRegion moved = area;
    moved.translate(dx, dy);
    moved.intersect(lim);
    gdi::RectRegion vis = VisibleRegion(w, true);
    vis.translate(-w->client.left, -w->client.top);
    gdi::RectRegion dest = moved;
    dest.intersect(vis);
    // Pixels whose source is hidden cannot be moved; they are repainted.
    gdi::RectRegion hiddenSrc = area;
    // If rows 50 to 59 are covered and dy is -10, rows 40 to 49 have no source. They are taken out
    // of dest and so fall into invalid.
    hiddenSrc.subtract(vis);
    hiddenSrc.translate(dx, dy);
    dest.subtract(hiddenSrc);

    Window* top = IsTopLevel(w) ? w : TopLevelOf(w);
    if (top && top->surface && IsReallyVisible(w)) {
        POINT o = SurfaceOrigin(w);
        gdi::RectRegion d = dest;
        d.translate(o.x + w->client.left, o.y + w->client.top);
        MovePixels(*top->surface, d, dx, dy);
    }
    gdi::RectRegion invalid = area;
    invalid.subtract(dest);
    // The pending update moves with the picture.
    gdi::RectRegion pending = w->update;
    pending.translate(-w->client.left, -w->client.top);
    gdi::RectRegion pendingIn = pending;
    pendingIn.intersect(area);
    pendingIn.translate(dx, dy);
    pendingIn.intersect(lim);
    invalid.unite(pendingIn);

    if (flags & SW_SCROLLCHILDREN) {
        for (HWND ch : HandlesOf(w->children)) {
            Window* c = WindowFromHandle(ch);
            if (!c)
                continue;
            RECT r = c->rect;
            RECT probe;
            if (scroll && !IntersectRect(&probe, &r, scroll))
                continue;
            // The move itself repaints nothing; the child is invalidated as a whole below, frame
            // and descendants included.
            SetWindowPos(ch, nullptr, r.left + dx, r.top + dy, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
            if (Window* again = WindowFromHandle(ch))
                InvalidateWindowArea(
                    again, gdi::RectRegion(RECT{0, 0, r.right - r.left, r.bottom - r.top}),
                    RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
        }
    }
    // Moving the children may run handlers that destroy the window, so it is looked up again.
    // Without SW_INVALIDATE the area is just reported through update and updateRect.
    if ((w = WindowFromHandle(hwnd)) && (flags & SW_INVALIDATE)) {
        gdi::RectRegion inWindow = invalid;
        inWindow.translate(w->client.left, w->client.top);
        InvalidateWindowArea(w, inWindow,
                             RDW_INVALIDATE | ((flags & SW_ERASE) ? UINT(RDW_ERASE) : 0u) |
                                 ((flags & SW_SCROLLCHILDREN) ? UINT(RDW_ALLCHILDREN) : 0u));
    }
    if (gdi::Region* u = gdi::lookupAs<gdi::Region>(update))
        u->m_rgn = invalid;
    if (updateRect)
        *updateRect = invalid.empty() ? RECT{0, 0, 0, 0} : invalid.box();
    return invalid.complexity();
}

BOOL ScrollWindow(HWND hwnd, int dx, int dy, const RECT* scroll, const RECT* clip) {
    // Children move along only when no scroll rectangle is given, that is, when the whole client
    // scrolls.
    UINT flags = SW_INVALIDATE | SW_ERASE | (scroll ? 0u : UINT(SW_SCROLLCHILDREN));
    return ScrollWindowEx(hwnd, dx, dy, scroll, clip, nullptr, nullptr, flags) != ERROR;
}

BOOL ScrollDC(HDC dc, int dx, int dy, const RECT* scroll, const RECT* clip, HRGN update,
              LPRECT updateRect) {
    RECT box;
    if (GetClipBox(dc, &box) == ERROR)
        return FALSE;
    RECT src = scroll ? *scroll : box;
    RECT lim = clip ? *clip : box;
    gdi::RectRegion area(src);
    area.intersect(lim);
    gdi::RectRegion dest = area;
    dest.translate(dx, dy);
    dest.intersect(lim);
    // Copy through a scratch bitmap so overlapping areas come out right.
    RECT db = dest.empty() ? RECT{0, 0, 0, 0} : dest.box();
    if (!dest.empty()) {
        HDC mem = CreateCompatibleDC(dc);
        HBITMAP bmp = CreateCompatibleBitmap(dc, db.right - db.left, db.bottom - db.top);
        HGDIOBJ old = SelectObject(mem, bmp);
        // The scratch bitmap has the size of the target's box, and the source lies at the target
        // less (dx, dy): a target starting at column 10 with dx = 10 is read from column 0.
        BitBlt(mem, 0, 0, db.right - db.left, db.bottom - db.top, dc, db.left - dx, db.top - dy,
               SRCCOPY);
        HRGN clipRgn = MakeRgn(dest);
        // The clip to dest is temporary; RestoreDC brings the caller's back.
        SaveDC(dc);
        ExtSelectClipRgn(dc, clipRgn, RGN_AND);
        BitBlt(dc, db.left, db.top, db.right - db.left, db.bottom - db.top, mem, 0, 0, SRCCOPY);
        RestoreDC(dc, -1);
        DeleteObject(clipRgn);
        // The bitmap has to be out of the DC before it can be deleted.
        SelectObject(mem, old);
        DeleteObject(bmp);
        DeleteDC(mem);
    }
    // No window is invalidated here; the uncovered part is just reported, and repainting it is up
    // to the caller.
    gdi::RectRegion invalid = area;
    invalid.subtract(dest);
    if (gdi::Region* u = gdi::lookupAs<gdi::Region>(update))
        u->m_rgn = invalid;
    if (updateRect)
        *updateRect = invalid.empty() ? RECT{0, 0, 0, 0} : invalid.box();
    return TRUE;
}
