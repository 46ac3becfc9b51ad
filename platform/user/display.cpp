// Choosing the display at start, from the environment (see display.h).
#include "platform/user/display.h"

#include "platform/user/window.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform::user {

namespace {

std::unique_ptr<Display>& Slot() {
    static std::unique_ptr<Display> display;
    return display;
}

bool ScreenSizeFromEnv(int* w, int* h) {
    const char* s = std::getenv("PGT_SCREEN_SIZE");
    int a = 0, b = 0;
    if (!s || std::sscanf(s, "%dx%d", &a, &b) != 2 || a < 64 || b < 64 || a > 16384 || b > 16384)
        return false;
    *w = a;
    *h = b;
    return true;
}

std::unique_ptr<Display> Choose() {
    int w = 1024, h = 768;
    bool sized = ScreenSizeFromEnv(&w, &h);
    const char* mode = std::getenv("PGT_DISPLAY");
    bool wantSdl;
    if (mode && std::strcmp(mode, "headless") == 0)
        wantSdl = false;
    else if (mode && std::strcmp(mode, "sdl") == 0)
        wantSdl = true;
    else
        wantSdl = (std::getenv("DISPLAY") && *std::getenv("DISPLAY")) ||
                  (std::getenv("WAYLAND_DISPLAY") && *std::getenv("WAYLAND_DISPLAY"));
    if (wantSdl) {
        if (auto d = CreateSdlDisplay(sized ? w : 0, sized ? h : 0))
            return d;
        std::fprintf(stderr, "display: SDL2 could not start; using the headless display\n");
    }
    return CreateHeadlessDisplay(w, h);
}

void Adopt() {
    gdi::SetDisplaySurface(Slot()->screen());
}

} // namespace

Display& CurrentDisplay() {
    if (!Slot()) {
        Slot() = Choose();
        Adopt();
    }
    return *Slot();
}

void SetCurrentDisplay(std::unique_ptr<Display> display) {
    Slot() = std::move(display);
    Adopt();
    SIZE s = Slot()->screenSize();
    Window* desk = DesktopWindow();
    desk->rect = RECT{0, 0, s.cx, s.cy};
    desk->client = desk->rect;
    ScreenDirty(desk->rect);
}

} // namespace platform::user
