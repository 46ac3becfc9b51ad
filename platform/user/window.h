// The window manager's own state: classes, windows and the window tree.
//
// Every window lives in the window handle table; the tree links (parent,
// owner, children) are plain pointers that DestroyWindow unhooks before it
// frees a window. The desktop window is the root: top-level windows are its
// children. Sibling lists run in z-order, topmost first. A window's
// rectangle is kept in its parent's client coordinates; the client rectangle
// in the window's own coordinates (0,0 = the window's top-left corner).
//
// Each visible top-level window draws into its own pixel buffer (a
// TopLevelSurface); the display composites those buffers onto the screen in
// z-order once per frame. Children draw into their top-level's buffer.
//
// A window procedure can destroy any window while we send it a message, so
// code that sends a message and then goes on looks the window up again by
// handle (WindowFromHandle) instead of trusting an earlier pointer.
#pragma once

#include "platform/gdi/region.h"
#include "platform/gdi/surface.h"
#include "platform/win32/user.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform::user {

struct WindowClass {
    std::string name; // as registered; looked up case-insensitively
    ATOM atom = 0;
    UINT style = 0;
    WNDPROC proc = nullptr;
    int clsExtra = 0;
    int wndExtra = 0;
    HINSTANCE instance = nullptr;
    HICON icon = nullptr;
    HICON iconSmall = nullptr;
    HCURSOR cursor = nullptr;
    HBRUSH background = nullptr;
    LPCSTR menuName = nullptr; // an id or a pointer into menuNameText
    std::string menuNameText;
    std::vector<LONG_PTR> extra; // one pointer-sized slot per 4 bytes
    bool global = false;
    int windowCount = 0;
    HDC classDC = nullptr; // CS_CLASSDC
};

class TopLevelSurface;

struct Window {
    HWND handle = nullptr;
    WindowClass* cls = nullptr;
    WNDPROC proc = nullptr;
    DWORD style = 0;
    DWORD exStyle = 0;
    std::string text;
    HINSTANCE instance = nullptr;
    UINT_PTR id = 0; // child id, or the menu of a top-level window
    HMENU menu = nullptr;
    HMENU systemMenu = nullptr;
    LONG_PTR userData = 0;
    std::vector<LONG_PTR> extra; // one pointer-sized slot per 4 bytes
    std::vector<std::pair<std::string, HANDLE>> props;

    Window* parent = nullptr;
    Window* owner = nullptr;
    std::vector<Window*> children; // z-order, topmost first

    RECT rect{};       // in the parent's client coordinates
    RECT client{};     // in window coordinates
    RECT normalRect{}; // restored placement while minimised or maximised

    // Painting state, in window coordinates.
    gdi::RectRegion update;
    bool erasePending = false;
    bool framePending = false;
    bool internalPaint = false;
    bool paintedThisDispatch = false;
    bool redrawOff = false; // WM_SETREDRAW FALSE: stays on screen, gets no paints

    bool destroying = false;
    bool needSize = false; // overlapped windows get WM_SIZE/WM_MOVE at first show
    bool shownOnce = false;

    HDC ownDC = nullptr;                      // CS_OWNDC
    std::shared_ptr<TopLevelSurface> surface; // top-level windows only

    bool isChild() const { return (style & WS_CHILD) != 0; }
    bool visibleFlag() const { return (style & WS_VISIBLE) != 0; }
};

// The pixel buffer of one top-level window. It is at least the screen's size
// so that resizing rarely replaces it (DCs keep pointing at their buffer).
class TopLevelSurface : public gdi::PixelSurface {
public:
    TopLevelSurface(HWND owner, int width, int height);
    uint32_t* pixels() override { return m_pixels.data(); }
    int width() const override { return m_width; }
    int height() const override { return m_height; }
    int stridePixels() const override { return m_width; }
    void markDirty(const RECT& area) override;

    HWND window() const { return m_window; }

private:
    HWND m_window;
    int m_width;
    int m_height;
    std::vector<uint32_t> m_pixels;
};

// ---- Lookups and the tree ----------------------------------------------------

Window* WindowFromHandle(HWND hwnd);
// Sets ERROR_INVALID_WINDOW_HANDLE when the handle is bad.
Window* CheckedWindow(HWND hwnd);
Window* DesktopWindow();
WindowClass* FindClass(LPCSTR name, HINSTANCE instance);
void InitWindowManager();

bool IsDescendant(const Window* ancestor, const Window* w);
Window* TopLevelOf(Window* w);
// Visible in the sense of IsWindowVisible: it and all its ancestors.
bool IsReallyVisible(const Window* w);
bool IsTopLevel(const Window* w);

// Window origin (its top-left corner) in screen coordinates and in its
// top-level's buffer.
POINT ScreenOrigin(const Window* w);
POINT SurfaceOrigin(const Window* w);
RECT ScreenRect(const Window* w);
RECT ScreenClientRect(const Window* w);

// Every top-level window in z-order, topmost first.
std::vector<Window*> TopLevelWindows();
// Snapshot of handles (safe to iterate while windows are destroyed).
std::vector<HWND> HandlesOf(const std::vector<Window*>& windows);

// Places a top-level window in the z-order by the owner and topmost rules.
void ZOrderInsert(Window* w, HWND insertAfter);
bool IsTopOfBand(const Window* w);

// ---- Messages (message_queue.cpp) -------------------------------------------

LRESULT SendTo(Window* w, UINT msg, WPARAM wParam, LPARAM lParam);
void RemoveMessagesOf(HWND hwnd);
void KillTimersOf(HWND hwnd);
DWORD CurrentTime();
void NotifyQueueActivity();

// ---- Focus and activation (focus.cpp) -----------------------------------------

void ActivateWindow(Window* w, UINT how);
// The application as a whole gained or lost the keyboard (display focus).
void ApplicationFocus(bool gained);
// Called while a window is hidden or destroyed: passes activation, focus
// and capture on.
void WindowGoingAway(Window* w, bool destroying);

// ---- Painting (paint.cpp) --------------------------------------------------------

void InvalidateWindowArea(Window* w, const gdi::RectRegion& area, UINT flags);
void ScreenDirty(const RECT& screenRect);
void ScreenDirtyWindow(const Window* w);
void ReleaseWindowDCs(Window* w);
bool NeedsPaint(const Window* w);
// Region the window may draw into, in window coordinates.
gdi::RectRegion VisibleRegion(const Window* w, bool clientOnly);
void EnsureSurface(Window* w);
// A class-owned DC is kept from one GetDC to the next: after a paint, or
// after windows moved, shown or hidden, it takes the window's whole visible
// region again (a paint limits it to the update region only until EndPaint).
void RefreshOwnDC(Window* w);
void ComposeScreen(gdi::PixelSurface& screen, const gdi::RectRegion& area);
void FlushDisplay(bool force);
bool DisplayFlushDue(int* waitMs);

// ---- Non-client area (nonclient.cpp) ------------------------------------------------

RECT NcClientRect(const Window* w, const RECT& windowRect);
LRESULT NcHitTest(Window* w, POINT screenPt);
void NcPaint(Window* w);
RECT NcMenuBarRect(const Window* w); // window coordinates; empty without a menu bar
void NcTrackScrollBar(HWND hwnd, int bar, POINT screenPt);

// ---- Extra-byte helpers --------------------------------------------------------------

// Offsets are counted in the 32-bit layout; a long at offset i occupies slot i/4.
bool ExtraSlot(int offset, int totalBytes, size_t* slot);

} // namespace platform::user
