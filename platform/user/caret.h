// The caret, as painting sees it: BeginPaint takes the caret off the window
// it paints and EndPaint puts it back, so painting never leaves half a caret.
#pragma once

#include "platform/win32/user.h"

namespace platform::user {

void CaretHideForPaint(HWND hwnd);
void CaretShowAfterPaint(HWND hwnd);

} // namespace platform::user
