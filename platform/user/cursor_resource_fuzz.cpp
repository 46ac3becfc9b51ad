// Damaged cursor and icon resources must be refused, never read past.
#include "platform/user/cursor_icon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::user::CursorImage img;
    platform::user::ParseCursorResource(std::span<const BYTE>(data, size), &img);
    return 0;
}
