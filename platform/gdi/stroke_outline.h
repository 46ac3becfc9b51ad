// The outline a smoothed stroke is drawn by: the rings drawing feeds the
// stroke's mask, in the mask's units. Declared for the tests, which hold
// their points to those of the construction they replaced.
#pragma once

#include "platform/gdi/rasterizer.h"

#include <span>
#include <vector>

namespace platform::gdi {

// A stroke through p (no point repeated) of half-width hw, every point
// moved by c along both axes, its ends and bends as endCap and join name
// them. False where the stroke is drawn in pieces instead; otherwise the
// ring into `ring` and, for a closed line, its inner side into `inner`.
bool strokeOutlineRings(std::span<const PointF> p, bool closed, double hw, double c, bool cosmetic,
                        DWORD endCap, DWORD join, double unit, std::vector<PointF>& ring,
                        std::vector<PointF>& inner);

} // namespace platform::gdi
