// The display under the window manager: the screen surface, its input, and
// the presentation of composited frames.
//
// Two displays exist. The headless one keeps the screen in memory and takes
// its input from tests (headless_display.h). The SDL2 one shows each
// top-level window as a desktop window of its own and turns SDL's keyboard
// and mouse into our input. The choice is made once, at the first call that
// needs the display:
//   PGT_DISPLAY=headless            -> headless
//   PGT_DISPLAY=sdl                 -> SDL2 (headless when SDL cannot start)
//   otherwise DISPLAY or WAYLAND_DISPLAY set -> SDL2, else headless
// PGT_SCREEN_SIZE=WxH sets the screen size (headless default 1024x768; the
// SDL2 display defaults to the desktop's: every monitor, side by side as
// the desktop has them, in one screen whose origin is the desktop's).
#pragma once

#include "platform/gdi/region.h"
#include "platform/gdi/surface.h"
#include "platform/win32/user.h"

#include <memory>
#include <vector>

namespace platform::user {

// One monitor: its part of the screen and its refresh (0: not known).
struct Monitor {
    RECT rect{};
    int refreshHz = 0;
};

// Milliseconds between frames for a refresh rate; rates no display runs
// at (unknown, or outside 20 to 500 a second) count as 60 a second.
DWORD FrameIntervalForRefresh(int refreshHz);

class Display {
public:
    virtual ~Display() = default;

    virtual SIZE screenSize() const = 0;
    // The monitors, the primary one first; together inside the screen.
    // One monitor covering the screen unless the display set them.
    const std::vector<Monitor>& monitors() const {
        if (m_monitors.empty()) {
            SIZE s = screenSize();
            m_monitors.push_back(Monitor{RECT{0, 0, s.cx, s.cy}, 0});
        }
        return m_monitors;
    }
    void setMonitors(std::vector<Monitor> monitors) { m_monitors = std::move(monitors); }
    virtual int dpi() const { return 96; }
    virtual std::shared_ptr<gdi::PixelSurface> screen() = 0;
    virtual bool isHeadless() const = 0;

    // Takes pending events from the platform and feeds them to the input
    // queue without waiting.
    virtual void poll() = 0;
    // Waits until an event arrives or timeoutMs passes (negative: no limit).
    virtual void wait(int timeoutMs) = 0;
    // Wakes a wait() from another thread.
    virtual void wake() {}
    // The composited screen changed in `area`; show it.
    virtual void present(const gdi::RectRegion& area) = 0;

    virtual void setCursorShape(HCURSOR /*cursor*/, bool /*visible*/) {}
    virtual void warpPointer(POINT /*screenPt*/) {}
    virtual void beep() {}

private:
    mutable std::vector<Monitor> m_monitors;
};

// The shortest frame interval of the display's monitors: how often the
// screen is shown, so that no monitor misses a frame.
DWORD DisplayFrameIntervalMs();

// The display in use; chosen on first use.
Display& CurrentDisplay();
// Replaces the display (tests); the old one is destroyed.
void SetCurrentDisplay(std::unique_ptr<Display> display);
std::unique_ptr<Display> CreateHeadlessDisplay(int width, int height);
std::unique_ptr<Display> CreateSdlDisplay(int width, int height); // null when SDL fails

} // namespace platform::user
