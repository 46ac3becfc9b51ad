// Smooth (anti-aliased) edges for the drawing calls.
//
// A figure drawn in copy mode on a colour device is scan converted at
// kSmoothScale times the device resolution in each direction, so each
// pixel holds kSmoothScale² samples; the samples of the fill, the pen and
// the pen's gaps are then blended into the pixel in their share. Every
// other mix mode (XOR marks, ghosts and the other ROP2 codes) stays
// aliased and exact: drawing the figure twice must give the pixels back.
// So do monochrome and palette bitmaps, styled one-pixel pens and paths.
// PlatSetSmoothEdges (platform/win32/gdi.h) turns smoothing off for all.
#pragma once

#include "platform/gdi/device_context.h"
#include "platform/gdi/raster_ops.h"
#include "platform/gdi/rasterizer.h"

namespace platform::gdi {

inline constexpr int kSmoothScale = 4;

// Whether figures drawn on the DC now get smooth edges.
bool smoothEdgesFor(DeviceContext& dc);

// Writes a mask of samples (its box in units of 1/scale pixel) through the
// clip in copy mode: each pixel gets its layers' colours in proportion to
// their samples over what it held.
void paintSmoothCoverage(DeviceContext& dc, const CoverageMask& samples, int scale,
                         const BrushPaint& brush, const PenPaint& pen);

} // namespace platform::gdi
