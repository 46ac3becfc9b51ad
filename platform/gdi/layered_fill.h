// Layered fills (PlatBeginLayers .. PlatEndLayers): figures filled on one
// DC in copy mode with a solid brush and no outline are not painted one by
// one but collected into a layer buffer over the clip's box, each pixel
// holding the index of the last figure that covered it; the end paints
// every pixel once through the clip, its colour from the figures' table.
// The result is that of drawing the figures in turn (the same scan
// conversion gives the same pixels), without clipping each figure's spans
// against the clip or writing pixels a later figure covers again. A stack
// of many bands (graduated fills) costs about what one figure does.
//
// Anything else that reads or writes the DC's pixels meanwhile (blits,
// text, other figures) first paints what was collected, so the order of
// drawing holds. So does a change of the clip, of the selected bitmap, of
// the saved state or of a surface DC's placement. A clip whose box holds
// more than about four million pixels (a printer page) collects nothing.
#pragma once

#include "platform/gdi/device_context.h"
#include "platform/gdi/rasterizer.h"

namespace platform::gdi {

// Whether figures drawn on dc now go to its layer buffer.
bool layersCollecting(const DeviceContext& dc);

// The figure's spans (device units) as the next layer in `color` (a device
// pixel); false when this DC collects nothing.
bool collectLayerPolygons(DeviceContext& dc, std::span<const PointF> points,
                          std::span<const int> counts, int fillMode, uint32_t color);
bool collectLayerRect(DeviceContext& dc, const RECT& r, uint32_t color);

// Contours 0..n-1 as n layers: layer c the even-odd ring between contours
// c and c + 1, the last the even-odd fill of the last contour, as if drawn
// as figures in turn; false when this DC collects nothing.
bool collectLayerRings(DeviceContext& dc, std::span<const PointF> points,
                       std::span<const int> counts, std::span<const uint32_t> colors);

// The same rings painted straight into the pixels, after whatever was
// collected: the pixels collectLayerRings and flushLayers give, without
// the buffer. False when this DC collects nothing.
bool paintLayerRings(DeviceContext& dc, std::span<const PointF> points,
                     std::span<const int> counts, std::span<const uint32_t> colors);

// Figures (one contour each, device units) painted in turn, figure i in
// colours[i] (a device pixel), straight into the DC's pixels through its
// clip: the pixels of filling each in turn. False (nothing drawn) for a
// figure a row may cross more than 16 times.
bool paintBands(DeviceContext& dc, std::span<const PointF> points, std::span<const int> counts,
                std::span<const uint32_t> colours, int fillMode);

// The rows [yMin, yMax) inside one closed contour that is two y-monotone
// chains over the same rows (a convex outline, a circle), as scanPolygons
// finds them under either fill rule: rows [top, bottom), row y's two cuts
// at cuts[2 * (y - top)] in either order, its span between them where
// they differ; the cuts stay until the thread's next call. False, and no
// rows, for any other contour.
bool chainPairCuts(std::span<const PointF> contour, int yMin, int yMax, int& top, int& bottom,
                   const int*& cuts);
// Paints and empties the buffer; the DC keeps collecting. Called before any
// other pixel access to the DC.
void flushLayers(DeviceContext& dc);

// The DC goes away: whatever it collected is dropped.
void forgetLayers(const DeviceContext& dc);

} // namespace platform::gdi
