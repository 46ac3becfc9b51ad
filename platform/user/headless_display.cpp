// The headless display: a memory screen, input from tests, and pixel
// read-back.
#include "platform/user/headless_display.h"

#include "platform/user/display.h"
#include "platform/user/message_queue.h"
#include "platform/user/window.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace platform::user {

namespace {

class MemorySurface : public gdi::PixelSurface {
public:
    MemorySurface(int w, int h)
        : m_w(std::max(w, 1)), m_h(std::max(h, 1)), m_px(size_t(m_w) * size_t(m_h), 0) {}
    uint32_t* pixels() override { return m_px.data(); }
    int width() const override { return m_w; }
    int height() const override { return m_h; }
    int stridePixels() const override { return m_w; }

private:
    int m_w, m_h;
    std::vector<uint32_t> m_px;
};

int g_beeps = 0;
DWORD g_inputSkew = 0;

class HeadlessDisplay : public Display {
public:
    HeadlessDisplay(int w, int h) : m_screen(std::make_shared<MemorySurface>(w, h)) {}
    SIZE screenSize() const override { return SIZE{m_screen->width(), m_screen->height()}; }
    std::shared_ptr<gdi::PixelSurface> screen() override { return m_screen; }
    bool isHeadless() const override { return true; }
    void poll() override {}
    void wait(int timeoutMs) override {
        if (timeoutMs >= 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
            return;
        }
        std::fprintf(stderr, "headless display: a message loop waits for input that will never "
                             "come (no timer, nothing queued, no idle handler)\n");
        std::abort();
    }
    void present(const gdi::RectRegion&) override {}
    void beep() override { ++g_beeps; }

private:
    std::shared_ptr<MemorySurface> m_screen;
};

DWORD InputTime() {
    return CurrentTime() + g_inputSkew;
}

} // namespace

std::unique_ptr<Display> CreateHeadlessDisplay(int width, int height) {
    return std::make_unique<HeadlessDisplay>(width, height);
}

namespace headless {

void UseHeadlessScreen(int width, int height) {
    SetCurrentDisplay(CreateHeadlessDisplay(width, height));
}

void UseHeadlessMonitors(const std::vector<Monitor>& monitors) {
    int w = 1, h = 1;
    for (const Monitor& m : monitors) {
        w = std::max<int>(w, m.rect.right);
        h = std::max<int>(h, m.rect.bottom);
    }
    auto display = CreateHeadlessDisplay(w, h);
    display->setMonitors(monitors);
    SetCurrentDisplay(std::move(display));
}

void KeyDown(int vk) {
    InputKey(vk, true, InputTime());
}
void KeyUp(int vk) {
    InputKey(vk, false, InputTime());
}
void PressKey(int vk) {
    KeyDown(vk);
    KeyUp(vk);
}

void PressChord(std::initializer_list<int> vks) {
    for (int vk : vks)
        KeyDown(vk);
    for (auto it = std::rbegin(vks); it != std::rend(vks); ++it)
        KeyUp(*it);
}

void TypeText(std::string_view text) {
    for (char ch : text) {
        SHORT scan = VkKeyScanA(ch);
        if (scan == -1) {
            InputChar(static_cast<unsigned char>(ch), InputTime());
            continue;
        }
        int vk = scan & 0xFF;
        bool shift = (scan >> 8) & 1;
        if (shift)
            KeyDown(VK_SHIFT);
        PressKey(vk);
        if (shift)
            KeyUp(VK_SHIFT);
    }
}

void MoveMouse(POINT p) {
    InputMouseMove(p, InputTime());
}
void MouseDown(MouseButton b) {
    InputMouseButton(b, true, InputTime());
}
void MouseUp(MouseButton b) {
    InputMouseButton(b, false, InputTime());
}

void Click(POINT p, MouseButton b) {
    MoveMouse(p);
    MouseDown(b);
    MouseUp(b);
}

void DoubleClick(POINT p, MouseButton b) {
    Click(p, b);
    Click(p, b);
}

void AdvanceInputClock(DWORD ms) {
    g_inputSkew += ms;
}

void SetApplicationFocus(bool focused) {
    ApplicationFocus(focused);
}

int PumpMessages() {
    int count = 0;
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (m.message == WM_QUIT) {
            PostQuitMessage(int(m.wParam));
            break;
        }
        TranslateMessage(&m);
        DispatchMessageA(&m);
        ++count;
    }
    return count;
}

void SetIdleHandler(std::function<bool()> handler) {
    platform::user::SetIdleHandler(std::move(handler));
}

uint32_t ClientPixel(HWND hwnd, int x, int y) {
    Window* w = WindowFromHandle(hwnd);
    if (!w)
        return 0;
    Window* top = IsTopLevel(w) ? w : TopLevelOf(w);
    if (!top || !top->surface)
        return 0;
    POINT o = SurfaceOrigin(w);
    int sx = o.x + w->client.left + x, sy = o.y + w->client.top + y;
    if (sx < 0 || sy < 0 || sx >= top->surface->width() || sy >= top->surface->height())
        return 0;
    return top->surface->pixels()[size_t(sy) * size_t(top->surface->stridePixels()) + size_t(sx)] &
           0xFFFFFF;
}

std::shared_ptr<gdi::PixelSurface> CaptureWindow(HWND hwnd, bool clientOnly) {
    Window* w = WindowFromHandle(hwnd);
    if (!w)
        return nullptr;
    Window* top = IsTopLevel(w) ? w : TopLevelOf(w);
    if (!top || !top->surface)
        return nullptr;
    RECT area = clientOnly ? w->client
                           : RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
    POINT o = SurfaceOrigin(w);
    int width = area.right - area.left, height = area.bottom - area.top;
    auto out = std::make_shared<MemorySurface>(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int sx = o.x + area.left + x, sy = o.y + area.top + y;
            uint32_t v = 0;
            if (sx >= 0 && sy >= 0 && sx < top->surface->width() && sy < top->surface->height())
                v = top->surface
                        ->pixels()[size_t(sy) * size_t(top->surface->stridePixels()) + size_t(sx)];
            out->pixels()[size_t(y) * size_t(width) + size_t(x)] = v & 0xFFFFFF;
        }
    return out;
}

std::shared_ptr<gdi::PixelSurface> CaptureScreen() {
    FlushDisplay(true);
    auto screen = CurrentDisplay().screen();
    auto out = std::make_shared<MemorySurface>(screen->width(), screen->height());
    for (int y = 0; y < screen->height(); ++y)
        std::memcpy(out->pixels() + size_t(y) * size_t(screen->width()),
                    screen->pixels() + size_t(y) * size_t(screen->stridePixels()),
                    size_t(screen->width()) * sizeof(uint32_t));
    return out;
}

int BeepCount() {
    return g_beeps;
}

} // namespace headless

} // namespace platform::user
