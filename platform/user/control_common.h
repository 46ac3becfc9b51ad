// What the standard controls and the dialog manager share: their state slot,
// notifications to the parent, control colours, the dialog font, the classic
// 3-D edges and text helpers.
//
// Every control class keeps a pointer to its own state object in the first
// window-extra slot (offset 0). The state is created at WM_NCCREATE and
// freed at WM_NCDESTROY, so a subclasser that passes messages on (the drag
// list, the visible list) keeps it intact.
#pragma once

#include "platform/win32/gdi.h"
#include "platform/win32/user.h"

#include <string>
#include <string_view>

namespace platform::user {

constexpr int kControlExtraBytes = 8; // one pointer-sized slot at offset 0

// Registers a global control class whose windows keep their state in the
// first extra slot.
void RegisterControlClass(const char* name, WNDPROC proc, UINT style, LPCSTR cursor = IDC_ARROW);

template <class State> State* ControlState(HWND hwnd) {
    return reinterpret_cast<State*>(GetWindowLongPtrA(hwnd, 0));
}

// Creates the state on WM_NCCREATE and frees it on WM_NCDESTROY; returns the
// state for any other message (null before creation or after destruction).
template <class State> State* ControlStateFor(HWND hwnd, UINT msg) {
    if (msg == WM_NCCREATE) {
        auto* s = new State();
        SetWindowLongPtrA(hwnd, 0, reinterpret_cast<LONG_PTR>(s));
        return s;
    }
    State* s = ControlState<State>(hwnd);
    if (msg == WM_NCDESTROY && s) {
        SetWindowLongPtrA(hwnd, 0, 0);
        delete s;
        return nullptr;
    }
    return s;
}

// WM_COMMAND to the parent with the control's id and a notification code.
void NotifyParent(HWND control, WORD code);

// Asks the parent for the control's colours (WM_CTLCOLOR*); the default is
// the window colour for edits and list boxes, the face colour otherwise.
HBRUSH ControlColors(HWND control, HDC dc, UINT ctlColorMsg);
// The default answer to WM_CTLCOLOR*, for DefWindowProc-like callers.
HBRUSH DefaultControlColors(HDC dc, UINT ctlColorMsg);

HFONT DefaultControlFont();
// Text height and average character width of the font selected in `dc`.
SIZE FontCellSize(HDC dc);

enum class Edge { Raised, Sunken, ButtonUp, ButtonDown, Etched, Flat };
// Draws a two-pixel (one for Flat) classic edge inside `rect` and shrinks
// the rectangle by it.
void DrawEdge3D(HDC dc, RECT& rect, Edge edge);
void FillSysColor(HDC dc, const RECT& rect, int sysColor);

// The mnemonic of a text: the character after a single '&', lower-cased,
// or 0 when there is none ("&&" is a literal ampersand).
char MnemonicOf(std::string_view text);
std::string WindowText(HWND hwnd);

// A rectangle helper that does not clash with the Win32 names.
inline RECT MakeRect(int l, int t, int r, int b) {
    return RECT{l, t, r, b};
}
inline int RectWidth(const RECT& r) {
    return r.right - r.left;
}
inline int RectHeight(const RECT& r) {
    return r.bottom - r.top;
}

} // namespace platform::user
