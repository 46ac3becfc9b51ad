// The media file dialog, for an editing host (the player never opens it):
// the open dialog with the media filters and a preview of the chosen movie
// or sound through the media code.
#pragma once

#include "platform/win32/types.h"

struct MediaItem;

// mediaKind 1 sounds, 2 movies and animations; *option is the dialog's
// question flag going in and coming back. A new item for the chosen file,
// or null.
MediaItem* MediaChooseFile(int mediaKind, DWORD* option, void* ownerData, DWORD dialogKind,
                           LONG initialValue, HWND owner);
// The dialog's preview callback in terms of the media code's.
LONG_PTR MediaDialogPreview(int code, LONG_PTR item, LONG_PTR a, LONG_PTR b, LONG_PTR c,
                            LONG_PTR d, int* acted);
