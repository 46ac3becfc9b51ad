// The SDL2 display: each visible top-level window is a desktop window of
// its own, and SDL's keyboard and mouse become our input.
//
// Our windows are still composed into one screen image in our z-order; each
// desktop window shows its window's part of it, at the window's place, so
// tracking ghosts drawn on the screen DC show too. The window manager moves
// and sizes windows by our caption and borders (SDL's hit test) and we
// follow it; owned windows are transient for their owner, so they stay
// above it; a window that covers a whole monitor is full screen on it. The
// screen holds every monitor at its place on the desktop.
// A hidden anchor window holds the X connection. Frames reach the windows
// only when the message loop is idle, at most once per frame, or at once
// through PlatPresentNow. Waiting uses SDL_WaitEventTimeout, which sleeps
// until an event or the timeout, never longer than a short slice: a wait on
// a dead X connection spins inside SDL, and the slice bounds that until the
// loss is seen.
//
// A lost X connection ends the program with 1 and one line on standard
// error. Found between calls (the connection is checked around every
// wait), it ends the message loops and nothing here calls SDL again; found
// by Xlib inside a call, whose caller cannot go on sanely, it ends the
// process at once.
#include "platform/user/cursor_icon.h"
#include "platform/user/display.h"
#include "platform/user/input.h"
#include "platform/user/window.h"

#include "platform/user/message_queue.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace platform::user {

namespace {

class ScreenSurface : public gdi::PixelSurface {
public:
    ScreenSurface(int w, int h) : m_w(w), m_h(h), m_px(size_t(w) * size_t(h), 0) {}
    uint32_t* pixels() override { return m_px.data(); }
    int width() const override { return m_w; }
    int height() const override { return m_h; }
    int stridePixels() const override { return m_w; }
    // Drawing on the screen DC shows without composition.
    void markDirty(const RECT& area) override { m_drawn.unite(area); }
    gdi::RectRegion takeDrawn() {
        gdi::RectRegion r = std::move(m_drawn);
        m_drawn = gdi::RectRegion();
        return r;
    }

private:
    int m_w, m_h;
    std::vector<uint32_t> m_px;
    gdi::RectRegion m_drawn;
};

int VirtualKeyOf(const SDL_Keysym& k) {
    SDL_Keycode c = k.sym;
    if (c >= SDLK_a && c <= SDLK_z)
        return 'A' + (c - SDLK_a);
    if (c >= SDLK_0 && c <= SDLK_9)
        return '0' + (c - SDLK_0);
    if (c >= SDLK_F1 && c <= SDLK_F12)
        return VK_F1 + (c - SDLK_F1);
    if (c >= SDLK_KP_1 && c <= SDLK_KP_9)
        return VK_NUMPAD1 + (c - SDLK_KP_1);
    switch (c) {
    case SDLK_KP_0:
        return VK_NUMPAD0;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return VK_RETURN;
    case SDLK_ESCAPE:
        return VK_ESCAPE;
    case SDLK_BACKSPACE:
        return VK_BACK;
    case SDLK_TAB:
        return VK_TAB;
    case SDLK_SPACE:
        return VK_SPACE;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
        return VK_SHIFT;
    case SDLK_LCTRL:
    case SDLK_RCTRL:
        return VK_CONTROL;
    case SDLK_LALT:
    case SDLK_RALT:
        return VK_MENU;
    case SDLK_CAPSLOCK:
        return VK_CAPITAL;
    case SDLK_PAGEUP:
        return VK_PRIOR;
    case SDLK_PAGEDOWN:
        return VK_NEXT;
    case SDLK_END:
        return VK_END;
    case SDLK_HOME:
        return VK_HOME;
    case SDLK_LEFT:
        return VK_LEFT;
    case SDLK_UP:
        return VK_UP;
    case SDLK_RIGHT:
        return VK_RIGHT;
    case SDLK_DOWN:
        return VK_DOWN;
    case SDLK_INSERT:
        return VK_INSERT;
    case SDLK_DELETE:
        return VK_DELETE;
    case SDLK_PAUSE:
        return VK_PAUSE;
    case SDLK_PRINTSCREEN:
        return VK_SNAPSHOT;
    case SDLK_NUMLOCKCLEAR:
        return VK_NUMLOCK;
    case SDLK_SCROLLLOCK:
        return VK_SCROLL;
    case SDLK_KP_MULTIPLY:
        return VK_MULTIPLY;
    case SDLK_KP_PLUS:
        return VK_ADD;
    case SDLK_KP_MINUS:
        return VK_SUBTRACT;
    case SDLK_KP_PERIOD:
        return VK_DECIMAL;
    case SDLK_KP_DIVIDE:
        return VK_DIVIDE;
    case SDLK_SEMICOLON:
        return VK_OEM_1;
    case SDLK_EQUALS:
        return VK_OEM_PLUS;
    case SDLK_COMMA:
        return VK_OEM_COMMA;
    case SDLK_MINUS:
        return VK_OEM_MINUS;
    case SDLK_PERIOD:
        return VK_OEM_PERIOD;
    case SDLK_SLASH:
        return VK_OEM_2;
    case SDLK_BACKQUOTE:
        return VK_OEM_3;
    case SDLK_LEFTBRACKET:
        return VK_OEM_4;
    case SDLK_BACKSLASH:
        return VK_OEM_5;
    case SDLK_RIGHTBRACKET:
        return VK_OEM_6;
    case SDLK_QUOTE:
        return VK_OEM_7;
    case SDLK_APPLICATION:
        return VK_APPS;
    default:
        return 0;
    }
}

SDL_SystemCursor SystemCursorOf(WORD id) {
    switch (id) {
    case 32513:
        return SDL_SYSTEM_CURSOR_IBEAM;
    case 32514:
        return SDL_SYSTEM_CURSOR_WAIT;
    case 32515:
        return SDL_SYSTEM_CURSOR_CROSSHAIR;
    case 32642:
        return SDL_SYSTEM_CURSOR_SIZENWSE;
    case 32643:
        return SDL_SYSTEM_CURSOR_SIZENESW;
    case 32644:
        return SDL_SYSTEM_CURSOR_SIZEWE;
    case 32645:
        return SDL_SYSTEM_CURSOR_SIZENS;
    case 32646:
    case 32640:
        return SDL_SYSTEM_CURSOR_SIZEALL;
    case 32648:
        return SDL_SYSTEM_CURSOR_NO;
    case 32649:
        return SDL_SYSTEM_CURSOR_HAND;
    case 32650:
        return SDL_SYSTEM_CURSOR_WAITARROW;
    default:
        return SDL_SYSTEM_CURSOR_ARROW;
    }
}

int OnXIoError(::Display*) {
    ExitForLostDisplay();
}

// The file descriptor of the X connection, or -1 on another video driver.
int WatchXConnection(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 ||
        !info.info.x11.display)
        return -1;
    XSetIOErrorHandler(OnXIoError);
    return ConnectionNumber(info.info.x11.display);
}

// The server closed the connection: the socket reads as ended.
bool ConnectionClosed(int fd) {
    if (fd < 0)
        return false;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0)
        return false;
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL))
        return true;
    char byte;
    return ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

// SDL's displays, in its order, with their places on the desktop and
// refresh rates.
std::vector<Monitor> DesktopMonitors() {
    std::vector<Monitor> list;
    int n = SDL_GetNumVideoDisplays();
    for (int i = 0; i < n; ++i) {
        SDL_Rect b;
        if (SDL_GetDisplayBounds(i, &b) != 0)
            b = SDL_Rect{0, 0, 0, 0};
        SDL_DisplayMode mode;
        int hz = SDL_GetCurrentDisplayMode(i, &mode) == 0 ? mode.refresh_rate : 0;
        list.push_back(Monitor{RECT{b.x, b.y, b.x + b.w, b.y + b.h}, hz});
    }
    return list;
}

constexpr int kWaitSlice = 100;
constexpr Uint32 kFocusSettleMs = 150;

std::string& displayTitle() {
    static std::string title;
    return title;
}

// Where in a desktop window the window manager takes over: our caption
// moves the window, a sizing border sizes it.
SDL_HitTestResult HitTest(SDL_Window*, const SDL_Point* at, void* data) {
    Window* w = WindowFromHandle(static_cast<HWND>(data));
    if (!w || (w->style & WS_DISABLED))
        return SDL_HITTEST_NORMAL;
    RECT sr = ScreenRect(w);
    switch (NcHitTest(w, POINT{sr.left + at->x, sr.top + at->y})) {
    case HTCAPTION:
        return SDL_HITTEST_DRAGGABLE;
    case HTLEFT:
        return SDL_HITTEST_RESIZE_LEFT;
    case HTRIGHT:
        return SDL_HITTEST_RESIZE_RIGHT;
    case HTTOP:
        return SDL_HITTEST_RESIZE_TOP;
    case HTBOTTOM:
        return SDL_HITTEST_RESIZE_BOTTOM;
    case HTTOPLEFT:
        return SDL_HITTEST_RESIZE_TOPLEFT;
    case HTTOPRIGHT:
        return SDL_HITTEST_RESIZE_TOPRIGHT;
    case HTBOTTOMLEFT:
        return SDL_HITTEST_RESIZE_BOTTOMLEFT;
    case HTBOTTOMRIGHT:
        return SDL_HITTEST_RESIZE_BOTTOMRIGHT;
    default:
        return SDL_HITTEST_NORMAL;
    }
}

bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

class SdlDisplay : public Display {
public:
    SdlDisplay(SDL_Window* anchor, int w, int h, std::vector<Monitor> desktop)
        : m_anchor(anchor), m_screen(std::make_shared<ScreenSurface>(w, h)),
          m_desktop(std::move(desktop)), m_xfd(WatchXConnection(anchor)) {
        // Windows are placed on the monitors that lie in the screen; a
        // screen smaller than the desktop's is one monitor of its own.
        std::vector<Monitor> inside;
        for (const Monitor& m : m_desktop)
            if (inScreen(m.rect))
                inside.push_back(m);
        if (inside.empty())
            inside.push_back(
                Monitor{RECT{0, 0, w, h}, m_desktop.empty() ? 0 : m_desktop[0].refreshHz});
        setMonitors(std::move(inside));
        m_wakeEvent = SDL_RegisterEvents(1);
        if (m_xfd >= 0) {
            SDL_SysWMinfo info;
            SDL_VERSION(&info.version);
            if (SDL_GetWindowWMInfo(anchor, &info))
                m_x = info.info.x11.display;
        }
    }
    ~SdlDisplay() override {
        // Without a connection every SDL call would only fail or spin.
        if (m_lost)
            return;
        for (auto& [h, c] : m_cursors)
            SDL_FreeCursor(c);
        for (auto& [h, d] : m_shown)
            SDL_DestroyWindow(d.sdl);
        SDL_DestroyWindow(m_anchor);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    SIZE screenSize() const override { return SIZE{m_screen->width(), m_screen->height()}; }
    std::shared_ptr<gdi::PixelSurface> screen() override { return m_screen; }
    bool isHeadless() const override { return false; }

    void poll() override {
        if (m_lost)
            return;
        SDL_Event e;
        while (!connectionLost() && SDL_PollEvent(&e))
            handle(e);
        settleFocus();
    }

    void wait(int timeoutMs) override {
        if (m_lost)
            return;
        if (connectionLost())
            return;
        SDL_Event e;
        int slice = timeoutMs < 0 ? kWaitSlice : std::min(timeoutMs, kWaitSlice);
        if (SDL_WaitEventTimeout(&e, slice) && !connectionLost())
            handle(e);
        poll();
    }

    void wake() override {
        if (m_lost || m_wakeEvent == Uint32(-1))
            return;
        SDL_Event e{};
        e.type = m_wakeEvent;
        SDL_PushEvent(&e);
    }

    void present(const gdi::RectRegion& composed) override {
        if (connectionLost())
            return;
        gdi::RectRegion area = composed;
        area.unite(m_screen->takeDrawn());
        gdi::RectRegion fresh = syncWindows();
        area.unite(fresh);
        area.intersect(RECT{0, 0, m_screen->width(), m_screen->height()});
        if (area.empty())
            return;
        for (auto& [hwnd, d] : m_shown)
            copyTo(d, area);
    }

    void setCursorShape(HCURSOR cursor, bool visible) override {
        if (m_lost)
            return;
        SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
        const CursorImage* img = CursorImageOf(cursor);
        if (!img)
            return;
        SDL_Cursor*& c = m_cursors[cursor];
        if (!c) {
            if (img->standardId && !img->isIcon) {
                c = SDL_CreateSystemCursor(SystemCursorOf(img->standardId));
            } else {
                SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(
                    const_cast<uint32_t*>(img->argb.data()), img->width, img->height, 32,
                    img->width * 4, SDL_PIXELFORMAT_ARGB8888);
                if (s) {
                    c = SDL_CreateColorCursor(s, img->hotSpot.x, img->hotSpot.y);
                    SDL_FreeSurface(s);
                }
            }
        }
        if (c)
            SDL_SetCursor(c);
    }

    void warpPointer(POINT p) override {
        if (!m_lost)
            SDL_WarpMouseGlobal(p.x, p.y);
    }

private:
    // One desktop window per visible top-level window, at the window's
    // place on the screen.
    struct Shown {
        SDL_Window* sdl = nullptr;
        Uint32 id = 0;
        RECT rect{};
        bool fullScreen = false;
        HWND owner = nullptr;
        std::string title;
    };

    bool connectionLost() {
        if (!m_lost && ConnectionClosed(m_xfd)) {
            m_lost = true;
            DisplayConnectionLost();
        }
        return m_lost;
    }

    // Our screen starts at the desktop's origin: a display left of or
    // above it (never under X, whose root window holds them all) or beyond
    // a screen size set by hand is not used.
    bool inScreen(const RECT& m) const {
        return m.left >= 0 && m.top >= 0 && m.right > m.left && m.bottom > m.top &&
               m.right <= m_screen->width() && m.bottom <= m_screen->height();
    }

    // The desktop monitor a window covers whole and is centred on, or -1.
    int monitorCovered(const RECT& r) const {
        int cx = r.left + (r.right - r.left) / 2, cy = r.top + (r.bottom - r.top) / 2;
        for (size_t i = 0; i < m_desktop.size(); ++i) {
            const RECT& m = m_desktop[i].rect;
            if (!inScreen(m))
                continue;
            if (r.left <= m.left && r.top <= m.top && r.right >= m.right && r.bottom >= m.bottom &&
                cx >= m.left && cx < m.right && cy >= m.top && cy < m.bottom)
                return int(i);
        }
        return -1;
    }
    bool coversMonitor(const RECT& r) const { return monitorCovered(r) >= 0; }

    std::string titleOf(const Window* w) const {
        return w->text.empty() ? displayTitle() : w->text;
    }

    // Brings the desktop windows in line with our top-level windows:
    // creates, moves, sizes, retitles and removes them. Answers the screen
    // area of windows that need their pixels again.
    gdi::RectRegion syncWindows() {
        gdi::RectRegion fresh;
        std::vector<Window*> tops = TopLevelWindows(); // topmost first
        std::map<HWND, bool> wanted;
        // Bottom to top, so an owner exists before what it owns.
        for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
            Window* t = *it;
            if (!IsReallyVisible(t) || t->destroying)
                continue;
            RECT r = ScreenRect(t);
            if (r.right <= r.left || r.bottom <= r.top)
                continue;
            wanted[t->handle] = true;
            auto found = m_shown.find(t->handle);
            if (found == m_shown.end() || found->second.fullScreen != coversMonitor(r)) {
                if (found != m_shown.end())
                    forget(found);
                if (create(t, r))
                    fresh.unite(r);
                continue;
            }
            Shown& d = found->second;
            if (!SameRect(d.rect, r) && !d.fullScreen) {
                if (d.rect.right - d.rect.left != r.right - r.left ||
                    d.rect.bottom - d.rect.top != r.bottom - r.top)
                    SDL_SetWindowSize(d.sdl, r.right - r.left, r.bottom - r.top);
                if (d.rect.left != r.left || d.rect.top != r.top)
                    SDL_SetWindowPosition(d.sdl, r.left, r.top);
                d.rect = r;
                fresh.unite(r);
            }
            if (std::string title = titleOf(t); title != d.title) {
                d.title = title;
                SDL_SetWindowTitle(d.sdl, title.c_str());
            }
        }
        for (auto it = m_shown.begin(); it != m_shown.end();) {
            auto next = std::next(it);
            if (!wanted.count(it->first))
                forget(it);
            it = next;
        }
        // Our topmost window is raised on the desktop too when it changes;
        // a new one is mapped on top already.
        HWND top = nullptr;
        for (Window* t : tops)
            if (m_shown.count(t->handle)) {
                top = t->handle;
                break;
            }
        if (top && top != m_top && !m_changed.count(top))
            SDL_RaiseWindow(m_shown[top].sdl);
        m_top = top;
        // The keyboard stays with our active window. Without a window
        // manager a window takes it when shown and leaves none behind when
        // it goes, so a menu or a closed dialog would leave it nowhere.
        HWND active = GetActiveWindow();
        if (active != m_active || !m_changed.empty()) {
            m_active = active;
            if (auto it = m_shown.find(active); it != m_shown.end())
                SDL_SetWindowInputFocus(it->second.sdl);
        }
        m_changed.clear();
        return fresh;
    }

    bool create(Window* t, const RECT& r) {
        int monitor = monitorCovered(r);
        bool full = monitor >= 0;
        Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS;
        if (full)
            flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
        else if ((t->style & WS_THICKFRAME) && !(t->style & WS_MAXIMIZE))
            flags |= SDL_WINDOW_RESIZABLE;
        bool captioned = (t->style & WS_CAPTION) == WS_CAPTION;
        if (!captioned && t->owner && !full)
            flags |= SDL_WINDOW_POPUP_MENU | SDL_WINDOW_SKIP_TASKBAR;
        else if (t->exStyle & WS_EX_TOOLWINDOW)
            flags |= SDL_WINDOW_SKIP_TASKBAR;
        std::string title = titleOf(t);
        // A full-screen window names its monitor, so SDL puts it there.
        int x = full ? int(SDL_WINDOWPOS_CENTERED_DISPLAY(monitor)) : r.left;
        int y = full ? int(SDL_WINDOWPOS_CENTERED_DISPLAY(monitor)) : r.top;
        SDL_Window* sdl =
            SDL_CreateWindow(title.c_str(), x, y, r.right - r.left, r.bottom - r.top, flags);
        if (!sdl)
            return false;
        SDL_SetWindowHitTest(sdl, HitTest, t->handle);
        Shown d;
        d.sdl = sdl;
        d.id = SDL_GetWindowID(sdl);
        d.rect = r;
        d.fullScreen = full;
        d.title = title;
        // An owned window stays above its owner on the desktop.
        Window* owner = t->owner ? TopLevelOf(t->owner) : nullptr;
        if (owner && m_shown.count(owner->handle)) {
            d.owner = owner->handle;
            transientFor(sdl, m_shown[owner->handle].sdl);
        }
        m_byId[d.id] = t->handle;
        m_shown[t->handle] = d;
        m_changed.insert(t->handle);
        show(d);
        return true;
    }

    // Without a window manager SDL gives the keyboard to every window it
    // shows, so a menu would take it from the window that opened it (and
    // SDL would replay the held keys to each). A window other than the
    // full-screen one is mapped here instead; our active window gets the
    // keyboard in syncWindows.
    void show(const Shown& d) {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (d.fullScreen || !m_x || !SDL_GetWindowWMInfo(d.sdl, &info)) {
            SDL_ShowWindow(d.sdl);
            return;
        }
        XMapRaised(m_x, info.info.x11.window);
        XFlush(m_x);
    }

    void transientFor(SDL_Window* sdl, SDL_Window* owner) {
        if (!m_x)
            return;
        SDL_SysWMinfo a, b;
        SDL_VERSION(&a.version);
        SDL_VERSION(&b.version);
        if (SDL_GetWindowWMInfo(sdl, &a) && SDL_GetWindowWMInfo(owner, &b))
            XSetTransientForHint(m_x, a.info.x11.window, b.info.x11.window);
    }

    void forget(std::map<HWND, Shown>::iterator it) {
        m_byId.erase(it->second.id);
        SDL_DestroyWindow(it->second.sdl);
        if (m_top == it->first)
            m_top = nullptr;
        m_changed.insert(it->first);
        m_shown.erase(it);
    }

    void copyTo(Shown& d, const gdi::RectRegion& area) {
        gdi::RectRegion part = area;
        part.intersect(d.rect);
        if (part.empty())
            return;
        SDL_Surface* target = SDL_GetWindowSurface(d.sdl);
        if (!target)
            return;
        part.intersect(RECT{d.rect.left, d.rect.top, d.rect.left + target->w, d.rect.top + target->h});
        std::vector<SDL_Rect> rects;
        SDL_LockSurface(target);
        for (int i = 0; i < part.rectCount(); ++i) {
            RECT r = part.rect(i);
            SDL_Rect sr{r.left - d.rect.left, r.top - d.rect.top, r.right - r.left, r.bottom - r.top};
            const uint32_t* src =
                m_screen->pixels() + size_t(r.top) * size_t(m_screen->width()) + size_t(r.left);
            auto* dst = static_cast<uint8_t*>(target->pixels) + size_t(sr.y) * size_t(target->pitch) +
                        size_t(sr.x) * target->format->BytesPerPixel;
            SDL_ConvertPixels(sr.w, sr.h, SDL_PIXELFORMAT_RGB888, src, m_screen->width() * 4,
                              target->format->format, dst, target->pitch);
            rects.push_back(sr);
        }
        SDL_UnlockSurface(target);
        if (!rects.empty())
            SDL_UpdateWindowSurfaceRects(d.sdl, rects.data(), int(rects.size()));
    }

    Shown* shownById(Uint32 id, HWND* hwnd = nullptr) {
        auto it = m_byId.find(id);
        if (it == m_byId.end())
            return nullptr;
        if (hwnd)
            *hwnd = it->second;
        auto s = m_shown.find(it->second);
        return s == m_shown.end() ? nullptr : &s->second;
    }

    // Event coordinates are the desktop window's; ours are the screen's.
    POINT toScreen(Uint32 windowId, int x, int y) {
        if (Shown* d = shownById(windowId))
            return POINT{d->rect.left + x, d->rect.top + y};
        return POINT{x, y};
    }

    // Focus moving between two of our windows arrives as a loss and, a
    // little later, a gain; only a loss that no gain follows within a
    // moment deactivates the application.
    void settleFocus() {
        if (!m_focusLeft || SDL_GetTicks() - m_focusLeftAt < kFocusSettleMs)
            return;
        m_focusLeft = false;
        SDL_Window* focused = SDL_GetKeyboardFocus();
        if (!focused || !shownById(SDL_GetWindowID(focused)))
            ApplicationFocus(false);
    }

    // The window manager focused one of our windows: it becomes the active
    // window, unless a modal dialog disables it, which is raised instead.
    void focusGained(Uint32 id) {
        m_focusLeft = false;
        ApplicationFocus(true);
        HWND hwnd = nullptr;
        if (!shownById(id, &hwnd))
            return;
        Window* w = WindowFromHandle(hwnd);
        if (!w)
            return;
        if (w->style & WS_DISABLED) {
            for (Window* t : TopLevelWindows())
                if (t->owner && TopLevelOf(t->owner) == w && !(t->style & WS_DISABLED) &&
                    m_shown.count(t->handle)) {
                    SDL_RaiseWindow(m_shown[t->handle].sdl);
                    break;
                }
            return;
        }
        if (GetActiveWindow() != hwnd && !(w->exStyle & WS_EX_NOACTIVATE))
            ActivateWindow(w, WA_CLICKACTIVE);
    }

    // The window manager moved or sized one of our windows.
    void followDesktop(Uint32 id) {
        HWND hwnd = nullptr;
        Shown* d = shownById(id, &hwnd);
        if (!d || d->fullScreen)
            return;
        int x, y, w, h;
        SDL_GetWindowPosition(d->sdl, &x, &y);
        SDL_GetWindowSize(d->sdl, &w, &h);
        RECT r{x, y, x + w, y + h};
        if (SameRect(r, d->rect))
            return;
        d->rect = r;
        SetWindowPos(hwnd, nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
    }

    void handle(const SDL_Event& e) {
        switch (e.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            int vk = VirtualKeyOf(e.key.keysym);
            // SDL hands keys only to a window with the keyboard, whatever
            // focus events came before.
            if (e.type == SDL_KEYDOWN)
                ApplicationFocus(true);
            if (vk)
                InputKey(vk, e.type == SDL_KEYDOWN, 0, -1, false);
            break;
        }
        case SDL_TEXTINPUT: {
            // Keys give the ASCII characters; only other text comes this way.
            const auto* s = reinterpret_cast<const unsigned char*>(e.text.text);
            if (s[0] >= 0xC2 && s[0] <= 0xC3 && s[1] >= 0x80 && s[1] <= 0xBF && !s[2])
                InputChar(static_cast<unsigned char>(((s[0] & 0x1F) << 6) | (s[1] & 0x3F)));
            break;
        }
        case SDL_MOUSEMOTION:
            InputMouseMove(toScreen(e.motion.windowID, e.motion.x, e.motion.y));
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            MouseButton b = e.button.button == SDL_BUTTON_RIGHT    ? MouseButton::Right
                            : e.button.button == SDL_BUTTON_MIDDLE ? MouseButton::Middle
                                                                   : MouseButton::Left;
            if (e.type == SDL_MOUSEBUTTONDOWN)
                ApplicationFocus(true);
            InputMouseMove(toScreen(e.button.windowID, e.button.x, e.button.y));
            InputMouseButton(b, e.type == SDL_MOUSEBUTTONDOWN);
            break;
        }
        case SDL_MOUSEWHEEL:
            InputMouseWheel(e.wheel.y * 120);
            break;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
            case SDL_WINDOWEVENT_FOCUS_GAINED:
                focusGained(e.window.windowID);
                break;
            case SDL_WINDOWEVENT_FOCUS_LOST:
                if (!m_focusLeft)
                    m_focusLeftAt = SDL_GetTicks();
                m_focusLeft = true;
                break;
            case SDL_WINDOWEVENT_MOVED:
            case SDL_WINDOWEVENT_SIZE_CHANGED:
                followDesktop(e.window.windowID);
                if (Shown* d = shownById(e.window.windowID))
                    ScreenDirty(d->rect);
                break;
            case SDL_WINDOWEVENT_EXPOSED:
                if (Shown* d = shownById(e.window.windowID))
                    ScreenDirty(d->rect);
                break;
            case SDL_WINDOWEVENT_CLOSE: {
                // The window manager's close asks the window, as our own
                // close box does.
                HWND hwnd = nullptr;
                if (shownById(e.window.windowID, &hwnd))
                    PostMessageA(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
                break;
            }
            default:
                break;
            }
            break;
        case SDL_QUIT:
            // Asked to quit from outside (the session ends).
            RequestProgramEnd(0);
            break;
        default:
            break;
        }
    }

    SDL_Window* m_anchor; // hidden: holds the X connection open and answers for it
    std::shared_ptr<ScreenSurface> m_screen;
    std::vector<Monitor> m_desktop; // SDL's displays, in its order
    std::map<HWND, Shown> m_shown;
    std::map<Uint32, HWND> m_byId;
    HWND m_top = nullptr;
    HWND m_active = nullptr;
    std::set<HWND> m_changed; // created or removed since the last sync
    bool m_focusLeft = false;
    Uint32 m_focusLeftAt = 0;
    Uint32 m_wakeEvent = Uint32(-1);
    std::map<HCURSOR, SDL_Cursor*> m_cursors;
    int m_xfd = -1;
    ::Display* m_x = nullptr;
    bool m_lost = false;
};

} // namespace

std::unique_ptr<Display> CreateSdlDisplay(int width, int height) {
    // Signals belong to the program (PlatEndOnSignals), not to SDL.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Closing a window asks that window; the program decides when it ends.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return nullptr;
    // Under X the window surface is copied with shared memory; SDL would
    // otherwise put an OpenGL renderer behind it, which without a GPU is a
    // software one that costs a third of a second and 100 MB to start. The
    // environment's SDL_FRAMEBUFFER_ACCELERATION still decides when set.
    if (const char* driver = SDL_GetCurrentVideoDriver(); driver && std::strcmp(driver, "x11") == 0)
        SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
    std::vector<Monitor> desktop = DesktopMonitors();
    if (desktop.empty()) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    if (width <= 0 || height <= 0) {
        width = height = 0;
        for (const Monitor& m : desktop) {
            if (m.rect.left < 0 || m.rect.top < 0)
                continue;
            width = std::max<int>(width, m.rect.right);
            height = std::max<int>(height, m.rect.bottom);
        }
        if (width < 1 || height < 1) {
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            return nullptr;
        }
    }
    SDL_Window* anchor =
        SDL_CreateWindow(displayTitle().c_str(), 0, 0, 1, 1, SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS);
    if (!anchor) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    return std::make_unique<SdlDisplay>(anchor, width, height, std::move(desktop));
}

} // namespace platform::user

void PlatformSetDisplayTitle(const char* title) {
    platform::user::displayTitle() = title ? title : "";
}
