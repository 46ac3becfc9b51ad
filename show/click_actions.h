// Click actions during a show: the object under a click, what its click
// action does, and running a program named by the document.
#pragma once

#include "show/show.h"

#include "objects/core/object_types.h"

#include <string>
#include <vector>

struct PrsPage;

// 0 when a page was placed (the caller steps forward onto it), non-zero
// when the click was handled without a step.
int ShowDoClickAction(ShowObj* show, HWND refocus, const POINT* point, GRObject* object);
GRObject* ShowObjectAtPoint(ShowObj* show, POINT point);
// The front-most object with settings under the logical point, on the page
// or up its master chain.
GRObject* ShowHitClickObject(PrsPage* page, GRPoint point);
GRObject* ShowFindRoleObject(ShowObj* show, int role);
// Objects with settings of the page walk: masters first (deepest first),
// each context from the back-most object to the front.
std::vector<GRObject*> ShowClickObjects(PrsPage* page);

// Hands the show over to the presentation at path (or of that name in the
// home folder): 1 when the owner opened it and this show ends for it, 0
// when it could not be opened (the owner's error is shown).
int ShowOpenLinkedPresentation(ShowObj* show, const char* path);

RECT ShowPlaceMediaRect(const ShowObj* show, RECT* r, const RECT& media, int placement);
// Media from clicks: an object plays its own media into its click
// rectangle (or a build item's rectangle), then the screen comes back from
// the show's copy; a media object is a movie object when its item is one.
GRParam ShowPlayMediaObject(ShowObj* show, GRObject* object, const RECT* itemRect);
void ShowRestoreArea(ShowObj* show, GRObject* object, const RECT* item, int useItem);
int ShowIsMovieObject(GRObject* object);
void ShowStopMedia(ShowObj* show);

// Programs named by documents. The preference "Run programs" (player key,
// default 1) set to 0 turns the action off; otherwise the user is asked
// with the command shown, and on Yes it starts without a shell.
inline constexpr const char* SHOW_PREF_RUN_PROGRAMS = "Run programs";
std::vector<std::string> ShowSplitCommand(const char* command);
// The started process's id, or -1 (refused, declined, or not started).
long ShowRunProgram(ShowObj* show, const char* command);
// Tests answer the question themselves: proc returns IDYES or IDNO.
using ShowConfirmProc = int (*)(HWND owner, const char* text);
void ShowSetConfirmProc(ShowConfirmProc proc);
