// Font objects (the LOGFONT a caller made, with the face chosen for it) and
// their realisation on a DC: the font engine instance at the DC's device
// size, the mapping scales and the device angle of the baseline.
//
// Angles: lfEscapement turns the baseline from the device's +x axis, so an
// unturned run reads left to right under any mapping. It turns
// counter-clockwise on the device when the mapping keeps the axes' sense
// (MM_TEXT, both axes flipped) and clockwise when it flips one axis (a y-up
// mapping: callers in y-up space that want a counter-clockwise run pass
// minus the angle, with or without CLIP_LH_ANGLES). lfOrientation follows
// the escapement. Glyphs always stand upright relative to their baseline,
// never mirrored by the mapping.
#pragma once

#include "platform/gdi/device_context.h"
#include "platform/gdi/font_engine.h"
#include "platform/gdi/gdi_object.h"
#include "platform/win32/gdi_text.h"

#include <cmath>

namespace platform::gdi {

class Font : public GdiObject {
public:
    static constexpr ObjectKind Kind = ObjectKind::Font;
    explicit Font(const LOGFONTA& log);
    int describe(int size, void* out) const override;

    LOGFONTA m_log;
    FaceChoice m_choice;
    // Unique over the process's life: a DC's realised font names its font
    // by this, never by an address a later font may take.
    const uint64_t m_serial;
    // The instance last realised, so repeated calls at one size skip the
    // engine's cache lookup.
    std::shared_ptr<FontInstance> m_last;
    long m_lastPpem64 = 0;
    long m_lastXScale1024 = 0;
};

// The DC's font made ready for measuring or drawing. Callers hold
// fontLock() while they use one.
struct RealFont {
    DeviceContext* dc = nullptr;
    Font* font = nullptr;
    std::shared_ptr<FontInstance> instance;
    double sx = 1; // device units per logical unit, magnitudes
    double sy = 1;
    int angle = 0; // baseline on the device, tenths of a degree counter-clockwise

    int toLogicalX(double device) const { return int(std::lround(device / sx)); }
    int toLogicalY(double device) const { return int(std::lround(device / sy)); }
    int extraDevice() const; // SetTextCharacterExtra in device units
};

// False (with the last error set) for a bad DC or a DC without a usable font.
bool realizeFont(HDC dc, RealFont& out);

void fillTextMetrics(const RealFont& rf, TEXTMETRICA& tm);

} // namespace platform::gdi
