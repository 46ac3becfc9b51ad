// Thin wrappers over drawing and window calls with the conventions the
// callers rely on: object rectangles grow upward, window rectangles
// downward, and the stock palette is never unrealised.
#pragma once

#include "platform/win32.h"

UINT UIRealizePalette(HDC dc);
HPALETTE UISelectPalette(HDC dc, HPALETTE palette, BOOL background);
int UIIntersectClipRect(HDC dc, int left, int top, int right, int bottom);
BOOL GeoIntersectRect(RECT* out, const RECT* a, const RECT* b);
void UIGetScreenAspect(LONG* numerator, LONG* denominator);
void UISetMapping(HDC dc, int mode, POINT viewportOrg, POINT viewportExt, POINT windowOrg,
                  POINT windowExt);
void UISetMappingPacked(HDC dc, int mode, DWORD viewportOrg, DWORD viewportExt, DWORD windowOrg,
                        DWORD windowExt);
void UIDevToLogRect(HDC dc, RECT* rect);
void UIClientRectToScreen(HWND window, RECT* out, int upward);
void UIGetClientRectUp(HWND window, RECT* out);
void UIScreenToClientRect(HWND window, RECT* rect);
int UIDrawRectOutline(HDC dc, const RECT* rect, COLORREF colour);
int UIFrameRect(HDC dc, const RECT* rect, HBRUSH brush);
int UIFillRect(HDC dc, const RECT* rect, HBRUSH brush);
void UISetYUpMapping(HWND window, HDC dc);
WORD UINearestColor(const COLORREF* table, WORD count, COLORREF value);
void UIDrawBitmap(HDC dc, HBITMAP bitmap, int x, int y);
int UIDrawBitmapEx(HDC dc, HBITMAP bitmap, const RECT* source, const RECT* destination,
                   UINT flags);

inline constexpr UINT UI_BLIT_AT_SIZE = 0x01;
inline constexpr UINT UI_BLIT_STRETCH = 0x02;
inline constexpr UINT UI_BLIT_ROP_A = 0x04;
inline constexpr UINT UI_BLIT_ROP_B = 0x40;

LONG_PTR UIGetCtrlId(HWND window);
LONG_PTR UISetCtrlId(HWND window, LONG_PTR id);
HWND UIGetOwner(HWND window);
HINSTANCE UIGetWindowInstance(HWND window);
HINSTANCE UISetWindowInstance(HWND window, HINSTANCE instance);
HICON UIGetClassIcon(HWND window);
HICON UISetClassIcon(HWND window, HICON icon);
HBRUSH UIGetClassBackground(HWND window);
HBRUSH UISetClassBackground(HWND window, HBRUSH brush);
HCURSOR UIGetClassCursor(HWND window);
HCURSOR UISetClassCursor(HWND window, HCURSOR cursor);
ATOM UIRegisterClass(const WNDCLASSA* wc);
HWND UISetParent(HWND child, HWND parent);
