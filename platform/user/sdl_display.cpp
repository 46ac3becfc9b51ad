// The SDL2 display: one SDL window the size of the screen shows the
// composited top-level windows, and SDL's keyboard and mouse become our
// input.
//
// All our top-level windows share that one SDL window, so a dialog or a
// panel over the full-screen show window is just a higher window in our
// z-order and the application keeps the keyboard. Without PGT_SCREEN_SIZE
// the SDL window covers the desktop (full-screen desktop mode); with it, it
// is a plain window of that size. Frames reach the window surface only
// when the message loop is idle, at most once per frame, or at once through
// PlatPresentNow. Waiting uses SDL_WaitEventTimeout, which sleeps until an
// event or the timeout, never longer than a short slice: a wait on a dead X
// connection spins inside SDL, and the slice bounds that until the loss is
// seen.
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

#include <cstring>
#include <map>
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

constexpr int kWaitSlice = 100;

class SdlDisplay : public Display {
public:
    SdlDisplay(SDL_Window* window, int w, int h)
        : m_window(window), m_screen(std::make_shared<ScreenSurface>(w, h)),
          m_xfd(WatchXConnection(window)) {
        m_wakeEvent = SDL_RegisterEvents(1);
    }
    ~SdlDisplay() override {
        // Without a connection every SDL call would only fail or spin.
        if (m_lost)
            return;
        for (auto& [h, c] : m_cursors)
            SDL_FreeCursor(c);
        SDL_DestroyWindow(m_window);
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
        SDL_Surface* target = SDL_GetWindowSurface(m_window);
        if (!target || area.empty())
            return;
        area.intersect(RECT{0, 0, std::min(target->w, m_screen->width()),
                            std::min(target->h, m_screen->height())});
        std::vector<SDL_Rect> rects;
        SDL_LockSurface(target);
        for (int i = 0; i < area.rectCount(); ++i) {
            RECT r = area.rect(i);
            SDL_Rect sr{r.left, r.top, r.right - r.left, r.bottom - r.top};
            const uint32_t* src =
                m_screen->pixels() + size_t(r.top) * size_t(m_screen->width()) + size_t(r.left);
            auto* dst = static_cast<uint8_t*>(target->pixels) +
                        size_t(r.top) * size_t(target->pitch) +
                        size_t(r.left) * target->format->BytesPerPixel;
            SDL_ConvertPixels(sr.w, sr.h, SDL_PIXELFORMAT_RGB888, src, m_screen->width() * 4,
                              target->format->format, dst, target->pitch);
            rects.push_back(sr);
        }
        SDL_UnlockSurface(target);
        SDL_UpdateWindowSurfaceRects(m_window, rects.data(), int(rects.size()));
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
            SDL_WarpMouseInWindow(m_window, p.x, p.y);
    }

private:
    bool connectionLost() {
        if (!m_lost && ConnectionClosed(m_xfd)) {
            m_lost = true;
            DisplayConnectionLost();
        }
        return m_lost;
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
            InputMouseMove(POINT{e.motion.x, e.motion.y});
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            MouseButton b = e.button.button == SDL_BUTTON_RIGHT    ? MouseButton::Right
                            : e.button.button == SDL_BUTTON_MIDDLE ? MouseButton::Middle
                                                                   : MouseButton::Left;
            if (e.type == SDL_MOUSEBUTTONDOWN)
                ApplicationFocus(true);
            InputMouseMove(POINT{e.button.x, e.button.y});
            InputMouseButton(b, e.type == SDL_MOUSEBUTTONDOWN);
            break;
        }
        case SDL_MOUSEWHEEL:
            InputMouseWheel(e.wheel.y * 120);
            break;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
            case SDL_WINDOWEVENT_FOCUS_GAINED:
                ApplicationFocus(true);
                break;
            case SDL_WINDOWEVENT_FOCUS_LOST:
                ApplicationFocus(false);
                break;
            case SDL_WINDOWEVENT_EXPOSED:
            case SDL_WINDOWEVENT_SIZE_CHANGED:
                ScreenDirty(RECT{0, 0, m_screen->width(), m_screen->height()});
                break;
            default:
                break;
            }
            break;
        case SDL_QUIT:
            // The window manager closed the one window every top-level
            // window shows in: the program ends.
            RequestProgramEnd(0);
            break;
        default:
            break;
        }
    }

    SDL_Window* m_window;
    std::shared_ptr<ScreenSurface> m_screen;
    Uint32 m_wakeEvent = Uint32(-1);
    std::map<HCURSOR, SDL_Cursor*> m_cursors;
    int m_xfd = -1;
    bool m_lost = false;
};

std::string& displayTitle() {
    static std::string title;
    return title;
}

} // namespace

std::unique_ptr<Display> CreateSdlDisplay(int width, int height) {
    // Signals belong to the program (PlatEndOnSignals), not to SDL.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return nullptr;
    // Under X the window surface is copied with shared memory; SDL would
    // otherwise put an OpenGL renderer behind it, which without a GPU is a
    // software one that costs a third of a second and 100 MB to start. The
    // environment's SDL_FRAMEBUFFER_ACCELERATION still decides when set.
    if (const char* driver = SDL_GetCurrentVideoDriver(); driver && std::strcmp(driver, "x11") == 0)
        SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
    Uint32 flags = SDL_WINDOW_SHOWN;
    if (width <= 0 || height <= 0) {
        SDL_DisplayMode mode;
        if (SDL_GetDesktopDisplayMode(0, &mode) != 0) {
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            return nullptr;
        }
        width = mode.w;
        height = mode.h;
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_BORDERLESS;
    }
    SDL_Window* window = SDL_CreateWindow(displayTitle().c_str(), 0, 0, width, height, flags);
    if (!window) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    return std::make_unique<SdlDisplay>(window, width, height);
}

} // namespace platform::user

void PlatformSetDisplayTitle(const char* title) {
    platform::user::displayTitle() = title ? title : "";
}
