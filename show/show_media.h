// Media in the show: the page's sound, started before or after the
// transition as the sound asks, and the wait for a sound that must play to
// its end; the media's notifications reaching the show window.
#pragma once

#include "platform/win32/types.h"

struct MediaItem;
struct ShowObj;

inline constexpr int SHOW_PAGE_SOUND = 13; // the page's sound (a media item)

// Property 10 says when a page's or a build's sound starts: not 0 before
// the transition or reveal (phase 0), not 1 after it (phase 1).
int ShowSoundInPhase(MediaItem* sound, int phase);
// Phase 0 is before the transition, 1 after. 1 when a sound was started.
int ShowPlayPageSound(ShowObj* show, WORD page, int phase);
// Pumps messages while the page's sound plays, when it asks to be waited
// for in this phase; 1 when it waited (or would have, for the audience).
int ShowWaitPageSound(ShowObj* show, WORD page, int phase);
// Pumps messages while `playing` answers nonzero and the show goes on.
void ShowPumpWhilePlaying(ShowObj* show, int (*playing)());
// Stops every movie and sound when one plays; 1 when something played.
int ShowStopPlayingMedia(ShowObj* show);
// WMU_MEDIANOTIFY and WMU_MEDIAEVENT at the show window.
LRESULT ShowOnMediaMessage(ShowObj* show, UINT message, WPARAM wParam, LPARAM lParam);
// Publishes the screen copy to the media code (null when the show ends).
void ShowPublishScreenCopy(ShowObj* show);
