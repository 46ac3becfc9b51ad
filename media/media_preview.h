// The media file dialog's preview callback: the dialog asks the media code
// for items, their sizes, names and properties through numbered codes.
#pragma once

#include "platform/win32/types.h"

// (code, first, second, rectangle, value, window, out result) → object.
// Codes that play (2, 3, 8, 12, 14) join with playback; until then they
// answer null with result 0.
LONG_PTR MediaFileDialogProc(int code, LONG_PTR first, LONG_PTR second, LONG_PTR rect,
                             LONG_PTR value, LONG_PTR window, int* result);
