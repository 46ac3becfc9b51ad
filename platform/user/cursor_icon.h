// Cursors and icons: 32-bit images with alpha and a hot spot.
//
// Resource images (RT_CURSOR, RT_ICON) are a WORD hot spot x and y, then a
// packed DIB of 32 bits per pixel, BI_RGB, B G R A per pixel, bottom-up
// unless the height is negative, with no mask rows. The standard cursors
// (IDC_) carry their id so a display can show its own matching pointer.
#pragma once

#include "platform/win32/user.h"

#include <cstdint>
#include <span>
#include <vector>

namespace platform::user {

struct CursorImage {
    int width = 0;
    int height = 0;
    POINT hotSpot{0, 0};
    std::vector<uint32_t> argb; // 0xAARRGGBB, top row first
    WORD standardId = 0;        // IDC_ or IDI_ id, 0 for others
    bool isIcon = false;
    bool shared = false; // from LoadCursor/LoadIcon: DestroyCursor leaves it
};

const CursorImage* CursorImageOf(HCURSOR cursor);
// Parses a resource image; false for damaged data.
bool ParseCursorResource(std::span<const BYTE> data, CursorImage* out);

} // namespace platform::user
