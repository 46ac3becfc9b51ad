// Logical palettes. The devices are true colour, so a palette is data: it
// answers PALETTEINDEX colours and nearest-index questions and is kept for
// the GetPaletteEntries callers, but realizing it changes no pixels.
#pragma once

#include "platform/gdi/gdi_object.h"

#include <vector>

namespace platform::gdi {

class Palette : public GdiObject {
public:
    static constexpr ObjectKind Kind = ObjectKind::Palette;
    Palette() : GdiObject(Kind) {}
    int describe(int size, void* out) const override;

    UINT nearestIndex(COLORREF color) const;

    std::vector<PALETTEENTRY> m_entries;
};

// The 20 static colours of the default palette.
const std::vector<PALETTEENTRY>& defaultPaletteEntries();

} // namespace platform::gdi

namespace platform::gdi {

// Colour tables that GetDIBits hands out for 4 and 8 bits per pixel when
// the DC has no palette of its own (0x00RRGGBB).
const std::vector<uint32_t>& vgaColors();
const std::vector<uint32_t>& halftoneColors();

// Index of the nearest colour of `table` to `rgb` (0x00RRGGBB): exact match
// first, then the smallest squared distance, earlier entries on ties.
uint32_t nearestColorIndex(const std::vector<uint32_t>& table, uint32_t rgb);

} // namespace platform::gdi
