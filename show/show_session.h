// The show's side of a networked session: the show reports page changes,
// clicks, builds and media stops through these calls, which the session's
// module installs. Without a session (or without the module) the show
// plays on its own.
#pragma once

#include "show/show.h"

struct TeamSession;

struct ShowSessionHooks {
    // The window is up: the role's window subclass goes in; the presenter
    // waits for the first page and tells its audience the show starts.
    void (*started)(ShowObj* show, WORD firstPage);
    // The run ends: the presenter says so; the session ends and is freed.
    void (*ending)(ShowObj* show);
    // Presenter: a page change, sent and waited for.
    void (*pageChanged)(ShowObj* show, WORD page);
    // Audience: a page is on the screen.
    void (*pageShown)(ShowObj* show, WORD page);
    // Presenter: a click that runs a click action, in page coordinates.
    void (*click)(ShowObj* show, POINT pagePoint);
    // Presenter: a build waiting for a click, or a timed build, went on.
    void (*advance)(ShowObj* show);
    void (*buildStep)(ShowObj* show);
    // Audience: a build step is on the screen.
    void (*buildDone)(ShowObj* show);
    // Presenter: media were stopped.
    void (*stopMedia)(ShowObj* show);
    // Escape in a networked show; 1 when the session took it.
    int (*escape)(ShowObj* show);
    // Presenter: the panel at the bottom of the show; 0 when it could not be made.
    int (*panelCreate)(ShowObj* show, WORD page);
    void (*panelDestroy)(ShowObj* show);
    // Presenter: a step in `direction` is about to change the page.
    void (*panelSpeakerState)(ShowObj* show, int direction);
};

void ShowSetSessionHooks(const ShowSessionHooks* hooks);
// The hooks when the show has a session, else null.
const ShowSessionHooks* ShowSessionOf(const ShowObj* show);

// With a session: stores it and adds the mode bits (SHOW_PRESENTER or
// SHOW_AUDIENCE); with null: clears the session and both bits.
void ShowAttachSession(ShowObj* show, TeamSession* session, uint32_t modeBits);
TeamSession* ShowGetSession(const ShowObj* show);
