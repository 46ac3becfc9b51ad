// What the combo box needs from the list box beyond the LB_ messages.
#pragma once

#include "platform/win32/user.h"

namespace platform::user {

// Makes a list box the drop-down of a combo box: notifications and the
// owner-draw messages go to the combo box (lParam) under its id (wParam),
// and releasing the mouse button reports a choice to it.
constexpr UINT kListBoxSetOwner = WM_USER + 0x7E00;
// Sent by such a list box to its combo box when the user picked an item.
constexpr UINT kComboListChose = WM_USER + 0x7F00;

} // namespace platform::user
