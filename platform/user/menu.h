// Menus as the rest of the window manager sees them: the menu bar in the
// non-client area and the menu loop behind it.
#pragma once

#include "platform/win32/user.h"

#include <cstddef>

namespace platform::user {

// Height of the menu bar of `menu` laid out in `width` pixels (one row per
// SM_CYMENU).
int MenuBarHeight(HMENU menu, int width);
// Draws the bar into `rect` of the window DC; `hilite` is the highlighted
// item or -1.
void MenuBarDraw(HWND hwnd, HDC dc, const RECT& rect);
// Runs the menu loop on the menu bar of `hwnd`: from a click at `screenPt`
// (mouse) or from the keyboard (`key` is 0 for Alt or F10, else the
// mnemonic character).
void MenuBarTrack(HWND hwnd, bool mouse, POINT screenPt, int key);

// A menu from the bytes of a menu template; null (ERROR_INVALID_DATA) for
// a damaged one.
HMENU LoadMenuFromBytes(const BYTE* data, size_t size);

} // namespace platform::user
