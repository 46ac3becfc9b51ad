// The media file dialog's preview callback: the dialog asks the media code
// for items, their sizes, names and properties through numbered codes.
#pragma once

#include "platform/win32/types.h"

// (code, first, second, rectangle, value, window, out result) → object:
// 0 new item, 1 draw, 2 play, 3 stop all, 4 destroy, 5 close, 6 open,
// 7 size, 8 player notification, 9 file name, 10 and 11 properties,
// 12 preview in a window, 13 is an animation, 14 movie event.
LONG_PTR MediaFileDialogProc(int code, LONG_PTR first, LONG_PTR second, LONG_PTR rect,
                             LONG_PTR value, LONG_PTR window, int* result);
