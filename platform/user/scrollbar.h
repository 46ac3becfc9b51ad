// Scroll bars: the geometry, drawing and mouse tracking shared by the
// SCROLLBAR control and the window scroll bars of WS_HSCROLL/WS_VSCROLL
// windows.
//
// A bar is a line arrow at each end, the track between them and a thumb in
// the track whose length shows the page (SCROLLINFO nPage) against the range
// (nMin..nMax). The window bars' state is kept here by window and bar;
// the non-client code of the window manager draws and tracks them through
// the hooks of nonclient_hooks.h, which this module installs.
#pragma once

#include "platform/win32/user.h"

namespace platform::user {

struct ScrollBarState {
    int min = 0;
    int max = 100;
    UINT page = 0;
    int pos = 0;
    int trackPos = 0;
    UINT disabledArrows = ESB_ENABLE_BOTH;
    bool tracking = false;
};

enum class ScrollPart { None, LineUp, PageUp, Thumb, PageDown, LineDown };

struct ScrollGeometry {
    RECT lineUp, pageUp, thumb, pageDown, lineDown;
};

// Lays a bar out in `rect`.
ScrollGeometry ScrollBarLayout(const ScrollBarState& s, const RECT& rect, bool vertical);
ScrollPart ScrollBarHitTest(const ScrollBarState& s, const RECT& rect, bool vertical, POINT pt);
void ScrollBarPaint(HDC dc, const ScrollBarState& s, const RECT& rect, bool vertical, bool enabled,
                    ScrollPart pressed);
// The position a thumb dragged to `pt` (after a press at `start` on a thumb
// that began at position `startPos`) stands for.
int ScrollBarDragPos(const ScrollBarState& s, const RECT& rect, bool vertical, POINT start,
                     POINT pt, int startPos);

// The largest position the range and page allow.
int ScrollBarMaxPos(const ScrollBarState& s);

} // namespace platform::user
