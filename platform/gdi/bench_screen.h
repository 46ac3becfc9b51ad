// For the drawing benchmarks: a 1920x1080 memory DC compatible with the
// display, cleared to white.
#pragma once

#include "platform/win32.h"

namespace gdibench {

constexpr int W = 1920, H = 1080;

struct Screen {
    HDC dc;
    HBITMAP bm;
    HGDIOBJ old;
    Screen() {
        HDC display = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
        dc = CreateCompatibleDC(display);
        bm = CreateCompatibleBitmap(display, W, H);
        DeleteDC(display);
        old = SelectObject(dc, bm);
        PatBlt(dc, 0, 0, W, H, WHITENESS);
    }
    ~Screen() {
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(bm);
    }
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;
};

} // namespace gdibench
