// How the window scroll bars of WS_HSCROLL/WS_VSCROLL windows meet the
// non-client area: the window manager lays the bars out and calls these
// hooks, which the scroll bar code registers, to draw them and to track a
// press on them.
#pragma once

#include "platform/win32/user.h"

namespace platform::user {

struct NcScrollBarHooks {
    // Draws scroll bar `bar` (SB_HORZ or SB_VERT) of `hwnd` in `rect`
    // (coordinates of the window DC `dc`).
    void (*paint)(HWND hwnd, HDC dc, int bar, const RECT& rect) = nullptr;
    // A button went down on the bar at `screenPt` (WM_NCLBUTTONDOWN with
    // HTHSCROLL or HTVSCROLL); runs until the button is released.
    void (*track)(HWND hwnd, int bar, POINT screenPt) = nullptr;
};

void SetNcScrollBarHooks(const NcScrollBarHooks& hooks);

// The rectangle of a window scroll bar in window coordinates; empty when
// the window has none.
RECT NcScrollBarRect(HWND hwnd, int bar);

} // namespace platform::user
