// The view's window: attaching a page's context to a window, the window
// procedure that turns window messages into painting, hit testing and tool
// input, and the coordinate helpers of the window.
//
// The attached context is kept in a window property rather than a window
// word, so any window class can carry a view.
#pragma once

#include "objects/core/object_types.h"

inline constexpr UINT VIEW_NOTIFY_MOUSE_MOVED = 1057;
inline constexpr UINT VIEW_NOTIFY_BUTTON_UP = 1060;
inline constexpr UINT VIEW_NOTIFY_BUTTON_DOWN = 1077;
// Internal inputs of the tool machine (message 0, the input in wParam).
inline constexpr WPARAM VIEW_INPUT_CANCEL = 7;
inline constexpr WPARAM VIEW_INPUT_REDRAW_FEEDBACK = 15;

// What the host hears with a mouse move (1057).
struct ViewMouseInfo {
    int32_t hitKind; // 0 when nothing is under the mouse
    int32_t handle;
    GRObject* object;
    GRParam value; // the view's hit byte
};

// The tool machine's entry: window messages, or message 0 with an internal
// input in wParam. The tool module installs it; without one, tool input is
// dropped.
using ViewToolDispatchProc = void (*)(GRContext* context, UINT message, WPARAM wParam,
                                      LPARAM lParam);
void ViewSetToolDispatch(ViewToolDispatchProc proc);

WNDPROC ViewSubclassWindow(HWND window, WNDPROC proc);
void ViewAttachWindow(GRContext* context, HWND window);
void ViewDetachWindow(GRContext* context, HWND window);
// The context attached to window, or null.
GRContext* ViewWindowContext(HWND window);
int GRIsInActiveView(const GRObject* object);
LRESULT ViewWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

void ViewGetCursorPos(ViewContext* view, GRPoint* out);
void ViewScreenToClient(HWND window, GRPoint* points, int n);
HDC ViewBeginPaint(HWND window, PAINTSTRUCT* paint);
