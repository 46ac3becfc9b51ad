// Playback bookkeeping: at most one visual item (movie or animation) and
// one sound play at a time. The current items, the media window they play
// in, the preview window of framed animations, and the routing of the
// players' notifications (MEDIA_WM_NOTIFY, MEDIA_WM_EVENT).
#include "media/media_playback.h"

#include "media/media_item_classes.h"

#include "shell/app_environment.h"

#include "platform/win32/gdi.h"
#include "platform/win32/kernel.h"
#include "platform/win32/user.h"

namespace {

// The two current items are borrowed pointers: nothing here deletes them, and null means that
// nothing of that kind plays.
MediaItem* g_movie = nullptr;
MediaItem* g_sound = nullptr;
HWND g_window = nullptr;
// Has three states: null, the marker below while a framed play is being set up, or a real window.
// Use livePreview() before treating it as a window.
HWND g_preview = nullptr;
HPALETTE g_palette = nullptr;
// While set, MediaDestroyWindows does nothing, so the windows survive the setup of a play.
bool g_keepWindow = false;

const char kMediaClass[] = "PgtMedia";
const char kPreviewClass[] = "PgtMediaPreview";
const HWND kPreviewMarker = reinterpret_cast<HWND>(1);

bool livePreview() {
    return g_preview && g_preview != kPreviewMarker && IsWindow(g_preview);
}

// A movie takes precedence; the sound gets notices only when no movie is current.
// MediaOnPlayerNotify closes items in the same order.
MediaItem* notifiedItem() {
    return g_movie ? g_movie : g_sound;
}

// A notification for an item that plays for another window goes there.
bool forward(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool post) {
    // Nothing is forwarded when the target is the window that just received the message, which
    // would send it round in a loop, or when it is the item's parent. A false result leaves the
    // handling to the caller.
    MediaItem* item = notifiedItem();
    if (!item || !item->target || item->target == window || item->target == item->parent)
        return false;
    if (post)
        PostMessageA(item->target, message, wParam, lParam);
    else
        SendMessageA(item->target, message, wParam, lParam);
    return true;
}

// The players draw into the windows: a paint only validates.
void validate(HWND window) {
    PAINTSTRUCT ps;
    // Without this pair the window would stay invalid and WM_PAINT would keep coming.
    BeginPaint(window, &ps);
    EndPaint(window, &ps);
}

} // namespace

LRESULT MediaWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT:
        validate(window);
        return 0;
    case WM_KEYDOWN:
        if (wParam == VK_RETURN || wParam == VK_ESCAPE || wParam == VK_PRIOR || wParam == VK_NEXT)
            MediaStopAll(1);
        return 0;
    // System commands are swallowed, so a request to close, move or minimize the window stops
    // playback instead.
    case WM_SYSCOMMAND:
        MediaStopAll(1);
        return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
        MediaStopAll(1);
        return 0;
    // Handled on the spot, either by the item's target through a sent message or here, but not by
    // both.
    case MEDIA_WM_NOTIFY:
        if (!forward(window, message, wParam, lParam, false))
            MediaOnPlayerNotify(message, wParam, lParam);
        return 0;
    // Events are posted, so they are handled after this call returns. Without a target they go to
    // the live preview, whose procedure passes them on to MediaOnPlayerNotify; with neither, the
    // event is dropped.
    case MEDIA_WM_EVENT:
        if (!forward(window, message, wParam, lParam, true) && livePreview() && notifiedItem())
            PostMessageA(g_preview, message, wParam, lParam);
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

LRESULT MediaPreviewProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT:
        validate(window);
        return 0;
    case WM_KEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
        MediaStopAll(1);
        return 0;
    case MEDIA_WM_EVENT:
        MediaOnPlayerNotify(message, wParam, lParam);
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

// Can be called repeatedly: classes that already exist are skipped, so both window creators call
// it first. Returns 0 at the first class that cannot be registered.
int MediaRegisterClasses() {
    HINSTANCE module = GetModuleHandleA(nullptr);
    struct {
        const char* name;
        UINT style;
        WNDPROC proc;
        bool arrow;
    } classes[] = {{kMediaClass, 0, MediaWindowProc, false},
                   {kPreviewClass, 0x28, MediaPreviewProc, true}};
    for (const auto& c : classes) {
        WNDCLASSA existing{};
        if (GetClassInfoA(module, c.name, &existing))
            continue;
        WNDCLASSA wc{};
        wc.style = c.style;
        wc.lpfnWndProc = c.proc;
        wc.hInstance = module;
        wc.hCursor = c.arrow ? LoadCursorA(nullptr, IDC_ARROW) : nullptr;
        // With no background brush, Windows does not erase the window under the player's picture.
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
        wc.lpszClassName = c.name;
        if (!RegisterClassA(&wc))
            return 0;
    }
    return 1;
}

int MediaUnloadLibraries() {
    MediaUnloadMovieKit();
    MediaUnloadPlugin();
    return 1;
}

int MediaIsMovieActive() {
    return g_movie != nullptr;
}

int MediaIsSoundActive() {
    return g_sound != nullptr;
}

HPALETTE MediaGetPalette() {
    return g_palette;
}

// Only the handle is stored. The previous palette is not deleted, and the new one must stay valid
// as long as MediaCreateWindow may select it.
void MediaSetPalette(HPALETTE palette) {
    g_palette = palette;
}

MediaItem* MediaCurrentMovie() {
    return g_movie;
}

MediaItem* MediaCurrentSound() {
    return g_sound;
}

HWND MediaWindow() {
    return g_window;
}

void MediaSetMediaWindow(HWND window) {
    g_window = window;
}

HWND MediaPreviewWindow() {
    return g_preview;
}

void MediaSetPreviewWindow(HWND window) {
    g_preview = window;
}

void MediaSetCurrentSound(MediaItem* item) {
    g_sound = item;
    // The end of a sound takes the media window with it. The hold is lifted first, because
    // MediaDestroyWindows would otherwise return at once.
    if (!item) {
        g_keepWindow = false;
        MediaDestroyWindows();
    }
}

void MediaSetCurrentMovie(MediaItem* item) {
    if (!item && g_window) {
        // The parent has to be found before the window is destroyed, since the handle gives no
        // answer afterwards. It is then repainted at once to fill the area the window covered.
        HWND parent = IsWindow(g_window) ? GetParent(g_window) : nullptr;
        if (!parent && IsWindow(g_window))
            parent = GetWindow(g_window, GW_OWNER);
        g_keepWindow = false;
        MediaDestroyWindows();
        if (parent && IsWindow(parent)) {
            InvalidateRect(parent, nullptr, TRUE);
            UpdateWindow(parent);
        }
    }
    // Changed last, so while the parent repaints inside UpdateWindow, MediaIsMovieActive still
    // returns 1.
    g_movie = item;
}

void MediaDestroyWindows() {
    if (g_keepWindow)
        return;
    if (g_window && IsWindow(g_window)) {
        if (HDC dc = GetDC(g_window)) {
            // Puts the stock palette back, so that g_palette is no longer selected into a window
            // about to go.
            SelectPalette(dc, static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), TRUE);
            ReleaseDC(g_window, dc);
        }
        DestroyWindow(g_window);
        if (livePreview())
            DestroyWindow(g_preview);
        g_preview = nullptr;
    }
    // Cleared even when the window had already gone, so that a stale handle is not kept.
    g_window = nullptr;
}

// Returns the single media window, moving the existing one or creating it, or null if creation
// fails. With neither a rectangle nor show it is a hidden 1 by 1 window, just enough for a player
// to attach to.
HWND MediaCreateWindow(HWND parent, const RECT* rect, int show) {
    // Without a place, a shown window covers the monitor the program is on.
    RECT r = rect   ? *rect
             : show ? PlatMonitorRectOf(parent ? parent : AppMainWindow())
                    : RECT{0, 0, 1, 1};
    if (g_window && IsWindow(g_window)) {
        MoveWindow(g_window, r.left, r.top, r.right - r.left, r.bottom - r.top, FALSE);
        if (!show) {
            ShowWindow(g_window, SW_HIDE);
            return g_window;
        }
    } else {
        MediaRegisterClasses();
        g_window = CreateWindowExA(
            0, kMediaClass, nullptr, WS_POPUP, r.left, r.top, r.right - r.left, r.bottom - r.top,
            parent ? parent : AppMainWindow(), nullptr, GetModuleHandleA(nullptr), nullptr);
        if (!g_window || !show)
            return g_window;
    }
    if (HDC dc = GetDC(g_window)) {
        // The palette is realized before the window is shown, so its colours are ready when it
        // appears.
        if (g_palette) {
            SelectPalette(dc, g_palette, TRUE);
            RealizePalette(dc);
        }
        ReleaseDC(g_window, dc);
    }
    ShowWindow(g_window, SW_SHOWNORMAL);
    return g_window;
}

// Only the size of the rectangle is used, not its position. Three pixels are added on each side
// for the frame, so 64 by 48 gives a window of 70 by 54.
HWND MediaCreatePreviewWindow(const RECT* rect) {
    int w = rect->right - rect->left + 6, h = rect->bottom - rect->top + 6;
    // Centred on the monitor of the program's main window, where its show is.
    RECT m = PlatMonitorRectOf(AppMainWindow());
    int x = ((m.left + m.right) >> 1) - ((rect->right - rect->left) >> 1);
    int y = ((m.top + m.bottom) >> 1) - ((rect->bottom - rect->top) >> 1);
    MediaRegisterClasses();
    HWND window = CreateWindowExA(0, kPreviewClass, nullptr, WS_POPUP, x, y, w, h, nullptr, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
    if (!window)
        return nullptr;
    // The window must be visible before the frame is drawn, because drawing on a hidden window is
    // lost and WM_PAINT does not draw it again.
    ShowWindow(window, SW_SHOWNORMAL);
    HDC dc = GetDC(window);
    RECT all{0, 0, w, h};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    RECT frame{1, 1, w - 1, h - 1};
    FrameRect(dc, &frame, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    ReleaseDC(window, dc);
    g_preview = window;
    return window;
}

// Stops whatever is current before opening. An item that is itself current is stopped with 0, so
// that it need not be closed and opened again; another item is stopped with 1.
bool MediaItem::EnsureOpen(HWND window, HWND targetWindow) {
    if (g_sound)
        g_sound->Stop(g_sound == this ? 0 : 1, 1);
    if (g_movie)
        g_movie->Stop(g_movie == this ? 0 : 1, 1);
    return open ? true : Open(window, targetWindow);
}

int MediaItemPlay(HWND parent, HWND window, MediaItem* item, int count, const RECT* rect,
                  int mode) {
    g_keepWindow = true;
    // Lowers the hold on every way out, including the early returns.
    struct KeepEnds {
        ~KeepEnds() { g_keepWindow = false; }
    } keepEnds;
    if (!item)
        return 0;
    // -1 and 0 pass through unchanged; anything lower, such as -5, becomes a single play.
    if (count < -1)
        count = 1;
    if (!item->GetProp(MEDIA_PROP_AVAILABLE))
        return 0;
    if (item->type != MEDIA_TYPE_ANIMATION) {
        // Movies and sounds without a window of their own get the hidden media window.
        if (!window)
            window = MediaCreateWindow(parent, nullptr, 0);
        if (!window)
            return 0;
        if (!item->Play(parent, count, rect, mode, window))
            return 0;
        // Focus moves only after a successful start, so that key presses reach the window that
        // plays.
        SetFocus(window);
        return 1;
    }
    if (!rect)
        return 0;
    RECT r = *rect;
    // Mode 3 plays the animation unframed, scaled to the caller's rectangle. Other modes show it
    // in a centred preview frame.
    if (mode == 3) {
        item->SetSize(SIZE{r.right - r.left, r.bottom - r.top});
        HWND media = MediaCreateWindow(parent, &r, 0);
        if (!media)
            return 0;
        g_preview = nullptr;
        return item->Play(media, count, &r, mode, window) ? 1 : 0;
    }
    g_preview = kPreviewMarker;
    item->GetRect(&r);
    // The hold is lifted just for the close, so that windows of an earlier play can go, and is
    // raised again before new ones are made.
    g_keepWindow = false;
    MediaItemClose(item, 1);
    g_keepWindow = true;
    HWND preview = MediaCreatePreviewWindow(&r);
    if (!preview)
        return 0;
    // Takes the preview's real position on screen and steps in by the 3-pixel frame, so 70 by 54
    // becomes 64 by 48 again and the media window fits inside it.
    GetWindowRect(preview, &r);
    InflateRect(&r, -3, -3);
    HWND media = MediaCreateWindow(nullptr, &r, 0);
    if (!media)
        return 0;
    return item->Play(media, count, &r, mode, window) ? 1 : 0;
}

int MediaStopAll(int close) {
    if (g_movie)
        g_movie->Stop(close, 1);
    if (g_sound)
        g_sound->Stop(close, 1);
    return 0;
}

int MediaStopPlayback() {
    // Capture is released only if the media window holds it, so another window's capture is left
    // alone.
    if (g_window && GetCapture() == g_window)
        ReleaseCapture();
    if (g_movie)
        g_movie->Stop(0, 0);
    if (g_sound)
        g_sound->Stop(0, 0);
    return 0;
}

LRESULT MediaOnPlayerNotify(UINT message, WPARAM wParam, LPARAM lParam) {
    int done = 0;
    LRESULT result = 0;
    if (message == MEDIA_WM_NOTIFY) {
        if (MediaItem* item = notifiedItem())
            result = item->OnNotify(message, wParam, lParam, &done);
    } else if (message == MEDIA_WM_EVENT) {
        // Only events with wParam 7 finish the play; others return 0 and change nothing.
        done = wParam == 7;
        result = done;
    }
    if (done) {
        // The current item is looked up again, because handling the notice may have changed it.
        // The last frame is dealt with before Close, and a sound is closed only when no movie is
        // current.
        if (g_movie) {
            g_movie->KeepLastFrame(-1);
            g_movie->Close();
        } else if (g_sound) {
            g_sound->Close();
        }
    }
    return result;
}
