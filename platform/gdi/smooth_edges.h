// Smooth (anti-aliased) edges for the drawing calls.
//
// A figure drawn in copy mode on a colour device keeps its geometry in
// units of 1/kSmoothScale pixel; its fill and its pen are each scanned by
// area (area_coverage.h) and blended into the pixels by coverage, the pen
// over the fill. Every other mix mode (XOR marks, ghosts and the other
// ROP2 codes) stays aliased and exact: drawing the figure twice must give
// the pixels back. So do monochrome and palette bitmaps, styled one-pixel
// pens and paths. PlatSetSmoothEdges (platform/win32/gdi.h) turns
// smoothing off for all.
#pragma once

#include "platform/gdi/device_context.h"

#include <algorithm>
#include <cmath>

namespace platform::gdi {

inline constexpr int kSmoothScale = 4;

// Whether figures drawn on the DC now get smooth edges.
bool smoothEdgesFor(DeviceContext& dc);

// A device coordinate in units of 1/kSmoothScale pixel, held within +-1e9,
// to the nearest whole unit, halves away from zero: std::lround without
// the call. A double less its whole part is exact, so the half is seen as
// lround sees it.
inline LONG roundToSample(double v) {
    v = std::clamp(v, -1e9, 1e9);
    if (!(v == v))
        return LONG(std::lround(v));
    const long long whole = (long long)v; // towards zero
    const double part = v - double(whole);
    return LONG(whole + (part >= 0.5) - (part <= -0.5));
}

} // namespace platform::gdi
