/*
 * Fetches a page's sound from the page source, starts it in the phase it asks for, and can hold
 * the caller in a nested message loop until it ends. Nothing is remembered between starting and
 * waiting, so both calls need the same page and phase. The wait watches whether sound is active at
 * all, not this particular item.
 */
#include "show/show_media.h"

#include "show/show.h"
#include "show/show_internal.h"

#include "media/media_item.h"
#include "media/media_movie_kit.h"
#include "media/media_playback.h"

using namespace show_detail;

namespace {

MediaItem* pageSound(ShowObj* show, WORD page) {
    return reinterpret_cast<MediaItem*>(PageAttr(show, page, SHOW_PAGE_SOUND));
}

} // namespace

// A value of 2 passes both tests, so that sound starts before the transition and again after it.
int ShowSoundInPhase(MediaItem* sound, int phase) {
    intptr_t when = MediaItemGetProp(sound, MEDIA_PROP_PHASE);
    return (phase == 0 ? when != 0 : when != 1) ? 1 : 0;
}

int ShowPlayPageSound(ShowObj* show, WORD page, int phase) {
    MediaItem* sound = pageSound(show, page);
    if (!sound || !ShowSoundInPhase(sound, phase))
        return 0;
    return MediaItemPlay(show->window, show->window, sound, 1, nullptr, 3) ? 1 : 0;
}

void ShowPumpWhilePlaying(ShowObj* show, int (*playing)()) {
    show->pumpDepth++;
    // The player's end arrives from its own thread; a tick keeps the wait
    // from resting on an empty queue meanwhile.
    UINT_PTR tick = SetTimer(nullptr, 0, 100, nullptr);
    MSG msg;
    while (playing() && !Has(show, SHOW_QUIT)) {
        // GetMessageA has taken the quit message off the queue; posting it again lets the outer
        // message loop end too, and the flag ends the show.
        if (!GetMessageA(&msg, nullptr, 0, 0)) {
            PostQuitMessage(int(msg.wParam));
            show->flags |= SHOW_QUIT;
            break;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    KillTimer(nullptr, tick);
    show->pumpDepth--;
}

int ShowWaitPageSound(ShowObj* show, WORD page, int phase) {
    MediaItem* sound = pageSound(show, page);
    if (!sound || !ShowSoundInPhase(sound, phase) || !MediaItemGetProp(sound, MEDIA_PROP_WAIT))
        return 0;
    // Answers as if it had waited, while the sound plays on.
    if (Has(show, SHOW_AUDIENCE))
        return 1;
    ShowPumpWhilePlaying(show, MediaIsSoundActive);
    return 1;
}

int ShowStopPlayingMedia(ShowObj* show) {
    if (!MediaIsMovieActive() && !MediaIsSoundActive())
        return 0;
    MediaStopAll(1);
    if (const ShowSessionHooks* session = ShowSessionOf(show);
        session && session->stopMedia && Has(show, SHOW_PRESENTER))
        session->stopMedia(show);
    return 1;
}

LRESULT ShowOnMediaMessage(ShowObj*, UINT message, WPARAM wParam, LPARAM lParam) {
    return MediaOnPlayerNotify(message, wParam, lParam);
}

void ShowPublishScreenCopy(ShowObj* show) {
    gShowMemDC = show ? show->imageDC : nullptr;
}
