// Media playback: the entries through which the show (and an editing host)
// starts, stops and polls media, and the players' notifications.
#pragma once

#include "platform/win32/types.h"

struct MediaItem;

inline constexpr UINT MEDIA_WM_NOTIFY = 1530; // from the media plug-in
inline constexpr UINT MEDIA_WM_EVENT = 1531;  // from the movie kit

// Plays the item in `window` (a new media window when null); count -1 plays
// until stopped. 0 when the item cannot play.
int MediaItemPlay(HWND parent, HWND window, MediaItem* item, int count, const RECT* rect, int mode);
// Stops the current movie and the current sound (and closes them).
int MediaStopAll(int close);
int MediaStopPlayback();
int MediaIsMovieActive();
int MediaIsSoundActive();
HPALETTE MediaGetPalette();
void MediaSetPalette(HPALETTE palette);
LRESULT MediaOnPlayerNotify(UINT message, WPARAM wParam, LPARAM lParam);
