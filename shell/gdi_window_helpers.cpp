// Drawing and window helpers.
#include "shell/gdi_window_helpers.h"

#include "shell/geometry_utils.h"

#include <algorithm>
#include <cstdlib>

namespace {

RECT downward(const RECT* r) {
    RECT c = *r;
    if (c.top > c.bottom)
        std::swap(c.top, c.bottom);
    return c;
}

bool isGrey(COLORREF c) {
    return GetRValue(c) == GetGValue(c) && GetGValue(c) == GetBValue(c);
}

struct SavedMapping {
    int mode;
    SIZE viewportExt, windowExt;
    POINT viewportOrg, windowOrg;
};

SavedMapping saveMapping(HDC dc) {
    SavedMapping s{};
    s.mode = GetMapMode(dc);
    GetViewportExtEx(dc, &s.viewportExt);
    GetViewportOrgEx(dc, &s.viewportOrg);
    GetWindowExtEx(dc, &s.windowExt);
    GetWindowOrgEx(dc, &s.windowOrg);
    return s;
}

void restoreMapping(HDC dc, const SavedMapping& s) {
    SetMapMode(dc, s.mode);
    SetViewportExtEx(dc, s.viewportExt.cx, s.viewportExt.cy, nullptr);
    SetViewportOrgEx(dc, s.viewportOrg.x, s.viewportOrg.y, nullptr);
    SetWindowExtEx(dc, s.windowExt.cx, s.windowExt.cy, nullptr);
    SetWindowOrgEx(dc, s.windowOrg.x, s.windowOrg.y, nullptr);
}

} // namespace

UINT UIRealizePalette(HDC dc) {
    return RealizePalette(dc);
}

HPALETTE UISelectPalette(HDC dc, HPALETTE palette, BOOL background) {
    if (palette != static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)))
        UnrealizeObject(palette);
    return SelectPalette(dc, palette, background);
}

int UIIntersectClipRect(HDC dc, int left, int top, int right, int bottom) {
    return IntersectClipRect(dc, left, top, right, bottom);
}

BOOL GeoIntersectRect(RECT* out, const RECT* a, const RECT* b) {
    if (a->top < a->bottom)
        return IntersectRect(out, a, b);
    RECT fa = *a, fb = *b;
    std::swap(fa.top, fa.bottom);
    std::swap(fb.top, fb.bottom);
    BOOL r = IntersectRect(out, &fa, &fb);
    std::swap(out->top, out->bottom);
    return r;
}

void UIGetScreenAspect(LONG* numerator, LONG* denominator) {
    HDC dc = GetDC(nullptr);
    int h = dc ? GetDeviceCaps(dc, HORZSIZE) : 0, v = dc ? GetDeviceCaps(dc, VERTSIZE) : 0;
    if (dc)
        ReleaseDC(nullptr, dc);
    *denominator = 216;
    *numerator = v ? LONG(double(h) / double(v) * 216) : 216;
}

void UISetMapping(HDC dc, int mode, POINT vo, POINT ve, POINT wo, POINT we) {
    SetMapMode(dc, mode);
    SetViewportOrgEx(dc, vo.x, vo.y, nullptr);
    SetViewportExtEx(dc, ve.x, ve.y, nullptr);
    SetWindowOrgEx(dc, wo.x, wo.y, nullptr);
    SetWindowExtEx(dc, we.x, we.y, nullptr);
}

void UISetMappingPacked(HDC dc, int mode, DWORD vo, DWORD ve, DWORD wo, DWORD we) {
    auto unpack = [](DWORD v) { return POINT{SHORT(LOWORD(v)), SHORT(HIWORD(v))}; };
    UISetMapping(dc, mode, unpack(vo), unpack(ve), unpack(wo), unpack(we));
}

void UIDevToLogRect(HDC dc, RECT* rect) {
    DPtoLP(dc, reinterpret_cast<POINT*>(rect), 2);
    GeoRectNormalize(rect);
}

void UIClientRectToScreen(HWND window, RECT* out, int upward) {
    GetClientRect(window, out);
    ClientToScreen(window, reinterpret_cast<POINT*>(&out->left));
    ClientToScreen(window, reinterpret_cast<POINT*>(&out->right));
    if (upward && out->top < out->bottom)
        std::swap(out->top, out->bottom);
}

void UIGetClientRectUp(HWND window, RECT* out) {
    GetClientRect(window, out);
    if (out->top < out->bottom)
        std::swap(out->top, out->bottom);
}

void UIScreenToClientRect(HWND window, RECT* rect) {
    ScreenToClient(window, reinterpret_cast<POINT*>(&rect->left));
    ScreenToClient(window, reinterpret_cast<POINT*>(&rect->right));
}

int UIDrawRectOutline(HDC dc, const RECT* r, COLORREF colour) {
    HPEN pen = CreatePen(PS_SOLID, 1, colour);
    if (pen == nullptr)
        return 0;
    HGDIOBJ old = SelectObject(dc, pen);
    MoveToEx(dc, r->left, r->top, nullptr);
    LineTo(dc, r->left, r->bottom);
    LineTo(dc, r->right, r->bottom);
    LineTo(dc, r->right, r->top);
    LineTo(dc, r->left, r->top);
    SelectObject(dc, old);
    DeleteObject(pen);
    return 1;
}

int UIFrameRect(HDC dc, const RECT* rect, HBRUSH brush) {
    RECT c = downward(rect);
    return FrameRect(dc, &c, brush);
}

int UIFillRect(HDC dc, const RECT* rect, HBRUSH brush) {
    RECT c = downward(rect);
    return FillRect(dc, &c, brush);
}

void UISetYUpMapping(HWND window, HDC dc) {
    SetMapMode(dc, MM_ANISOTROPIC);
    RECT r;
    GetClientRect(window, &r);
    LONG w = r.right - r.left, h = r.bottom - r.top;
    if (w != 0 && h != 0) {
        SetWindowExtEx(dc, w, h, nullptr);
        SetViewportExtEx(dc, w, -h, nullptr);
        SetViewportOrgEx(dc, 0, h, nullptr);
    }
}

WORD UINearestColor(const COLORREF* table, WORD count, COLORREF value) {
    if (value & 0xFF000000u)
        return 0;
    LONG best = 0x30000;
    WORD result = 0;
    bool valueGrey = isGrey(value);
    for (WORD i = 0; i < count; ++i) {
        COLORREF e = table[i] & 0xFFFFFF;
        if (e == value)
            return i;
        LONG dr = LONG(GetRValue(e)) - GetRValue(value);
        LONG dg = LONG(GetGValue(e)) - GetGValue(value);
        LONG db = LONG(GetBValue(e)) - GetBValue(value);
        LONG d = dr * dr + dg * dg + db * db;
        if (d < best && !(!valueGrey && isGrey(e))) {
            best = d;
            result = i;
        }
    }
    return result;
}

void UIDrawBitmap(HDC dc, HBITMAP bitmap, int x, int y) {
    HDC memory = CreateCompatibleDC(dc);
    if (memory == nullptr)
        return;
    HGDIOBJ old = SelectObject(memory, bitmap);
    POINT p = {x, y};
    LPtoDP(dc, &p, 1);
    SavedMapping saved = saveMapping(dc);
    SetMapMode(memory, MM_TEXT);
    UISetMapping(dc, MM_TEXT, {0, 0}, {1, 1}, {0, 0}, {1, 1});
    BITMAP info = {};
    GetObjectA(bitmap, sizeof info, &info);
    BitBlt(dc, p.x, p.y, info.bmWidth, info.bmHeight, memory, 0, 0, SRCCOPY);
    restoreMapping(dc, saved);
    SelectObject(memory, old);
    DeleteDC(memory);
}

int UIDrawBitmapEx(HDC dc, HBITMAP bitmap, const RECT* source, const RECT* destination,
                   UINT flags) {
    HDC memory = CreateCompatibleDC(dc);
    if (memory == nullptr)
        return 0;
    HGDIOBJ old = SelectObject(memory, bitmap);
    POINT dst[2] = {{destination->left, destination->top},
                    {destination->right, destination->bottom}};
    LPtoDP(dc, dst, 2);
    POINT src[2] = {{0, 0}, {0, 0}};
    if (source != nullptr) {
        src[0] = {source->left, source->top};
        src[1] = {source->right, source->bottom};
        LPtoDP(memory, src, 2);
    }
    SavedMapping saved = saveMapping(dc);
    SetMapMode(dc, MM_TEXT);
    SetMapMode(memory, MM_TEXT);
    SetViewportOrgEx(dc, 0, 0, nullptr);
    DWORD rop;
    if (flags & UI_BLIT_ROP_B)
        rop = (flags & UI_BLIT_ROP_A) ? SRCCOPY : NOTSRCCOPY;
    else
        rop = (flags & UI_BLIT_ROP_A) ? SRCINVERT : SRCCOPY;
    BITMAP info = {};
    GetObjectA(bitmap, sizeof info, &info);
    POINT origin = {std::min(src[0].x, src[1].x), std::min(src[0].y, src[1].y)};
    LONG sw = source ? std::labs(src[1].x - src[0].x) : info.bmWidth;
    LONG sh = source ? std::labs(src[1].y - src[0].y) : info.bmHeight;
    if (flags & UI_BLIT_AT_SIZE)
        BitBlt(dc, dst[0].x, dst[0].y, info.bmWidth, info.bmHeight, memory, origin.x, origin.y,
               rop);
    else if (flags & UI_BLIT_STRETCH)
        StretchBlt(dc, std::min(dst[0].x, dst[1].x), std::min(dst[0].y, dst[1].y),
                   std::labs(dst[1].x - dst[0].x), std::labs(dst[1].y - dst[0].y), memory,
                   origin.x, origin.y, sw, sh, rop);
    restoreMapping(dc, saved);
    SelectObject(memory, old);
    DeleteDC(memory);
    return 1;
}

LONG_PTR UIGetCtrlId(HWND w) { return GetWindowLongPtrA(w, GWL_ID); }
LONG_PTR UISetCtrlId(HWND w, LONG_PTR id) { return SetWindowLongPtrA(w, GWL_ID, id); }
HWND UIGetOwner(HWND w) { return reinterpret_cast<HWND>(GetWindowLongPtrA(w, GWL_HWNDPARENT)); }
HINSTANCE UIGetWindowInstance(HWND w) {
    return reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(w, GWL_HINSTANCE));
}
HINSTANCE UISetWindowInstance(HWND w, HINSTANCE i) {
    return reinterpret_cast<HINSTANCE>(SetWindowLongPtrA(w, GWL_HINSTANCE, LONG_PTR(i)));
}
HICON UIGetClassIcon(HWND w) { return reinterpret_cast<HICON>(GetClassLongPtrA(w, GCL_HICON)); }
HICON UISetClassIcon(HWND w, HICON i) {
    return reinterpret_cast<HICON>(SetClassLongPtrA(w, GCL_HICON, LONG_PTR(i)));
}
HBRUSH UIGetClassBackground(HWND w) {
    return reinterpret_cast<HBRUSH>(GetClassLongPtrA(w, GCL_HBRBACKGROUND));
}
HBRUSH UISetClassBackground(HWND w, HBRUSH b) {
    return reinterpret_cast<HBRUSH>(SetClassLongPtrA(w, GCL_HBRBACKGROUND, LONG_PTR(b)));
}
HCURSOR UIGetClassCursor(HWND w) {
    return reinterpret_cast<HCURSOR>(GetClassLongPtrA(w, GCL_HCURSOR));
}
HCURSOR UISetClassCursor(HWND w, HCURSOR c) {
    return reinterpret_cast<HCURSOR>(SetClassLongPtrA(w, GCL_HCURSOR, LONG_PTR(c)));
}
ATOM UIRegisterClass(const WNDCLASSA* wc) { return RegisterClassA(wc); }
HWND UISetParent(HWND child, HWND parent) { return SetParent(child, parent); }
