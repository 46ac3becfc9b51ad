// Text of the window manager's own drawing (captions, menus), in the
// system's UI font.
#pragma once

#include "platform/win32/gdi.h"

#include <string_view>

namespace platform::user {

enum class UiAlign { Left, Center };

// Draws one line vertically centred in `box`, clipped to it; '&' marks the
// next character's underline and "&&" is a plain '&'. Transparent background.
void UiDrawText(HDC dc, std::string_view text, const RECT& box, COLORREF color, bool bold,
                UiAlign align = UiAlign::Left);
// Width and height of a line as UiDrawText draws it.
SIZE UiTextSize(HDC dc, std::string_view text, bool bold);

} // namespace platform::user
