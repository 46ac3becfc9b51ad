// The print-preview show: asks where to start (the first page or the
// current one) and runs the show in preview mode, in grey when the printer
// shows no colour.
#pragma once

#include "platform/win32.h"

#include <cstdint>

struct ShowObj;
struct PrsDoc;

inline constexpr int PRN_RANGE_FIRST = 145;
inline constexpr int PRN_RANGE_CURRENT = 146;

// The show's result, or 0 when the user cancels. `doc` may be null (a show
// over another page source): no grey mode, no owner notice.
int32_t PrnRunPreview(ShowObj* show, WORD startPage, PrsDoc* doc);
// The range dialog; lParam of WM_INITDIALOG points to an int that takes 0
// (start at page 1) or 1 (start at the current page).
INT_PTR PrnRangeDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
