// The meeting point of the window layer and the drawing layer.
//
// A PixelSurface is a block of 32-bit pixels in cairo's RGB24 layout
// (0x00RRGGBB in native byte order) that a display owns: the headless
// screen, an SDL2 window's back buffer, or an off-screen window buffer.
// The window layer makes device contexts on it with CreateSurfaceDC; the
// drawing layer draws into it and reports what it touched through
// markDirty, so a display can present only changed areas once per frame.
#pragma once

#include "platform/win32/types.h"

#include <memory>

namespace platform::gdi {

class PixelSurface {
public:
    virtual ~PixelSurface() = default;

    virtual uint32_t* pixels() = 0;
    virtual int width() const = 0;
    virtual int height() const = 0;
    virtual int stridePixels() const = 0; // pixels per row, >= width()
    virtual int dpiX() const { return 96; }
    virtual int dpiY() const { return 96; }

    // Called after drawing with the touched rectangle in surface pixels.
    virtual void markDirty(const RECT& /*area*/) {}
};

// A device context drawing into `surface`: device point (0,0) lands on
// surface pixel `origin`, and nothing is drawn outside `visible` (surface
// pixels; the window layer passes the window's visible client area).
// Release with ReleaseSurfaceDC, not DeleteDC.
HDC CreateSurfaceDC(std::shared_ptr<PixelSurface> surface, POINT origin, const RECT& visible);

// Moves an existing surface DC (the window moved or was uncovered).
BOOL SetSurfaceDCPlacement(HDC dc, POINT origin, const RECT& visible);

// Limits drawing further to `rgn` in device coordinates (the update region
// during WM_PAINT); null lifts the limit. The DC's own clip region stays
// independent of this, as on Win32.
BOOL SetSurfaceDCUpdateRegion(HDC dc, HRGN rgn);

BOOL ReleaseSurfaceDC(HDC dc);

// The screen DC (GetDC(NULL)): device point (0,0) is the display's top-left
// pixel and the whole display is visible. Release with ReleaseSurfaceDC.
HDC CreateScreenDC(std::shared_ptr<PixelSurface> display);

// The display that the screen DC and CreateDC/CreateIC("DISPLAY") describe;
// the window layer sets it when its display opens. Until then a headless
// 1024x768 surface stands in.
void SetDisplaySurface(std::shared_ptr<PixelSurface> display);
std::shared_ptr<PixelSurface> GetDisplaySurface();

} // namespace platform::gdi
