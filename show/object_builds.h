// Object builds: which objects of a page build, in which order, and the
// timing of each step.
#pragma once

#include "show/show.h"
#include "show/show_settings.h"

#include <vector>

struct PrsPage;

struct ShowBuildItem {
    RECT rect{};        // where the item is revealed, show-window pixels
    RECT logicalRect{}; // the object's logical rectangle at display time
    int32_t effect = 0;
    GRObject* object = nullptr;
    int16_t kind = 0; // 0 whole object, 1 movie object, 2 text unit
    int16_t unit = 0;
    MediaItem* sound = nullptr;
    int32_t delayMs = 0; // -1 while an immediate step is pending
    int32_t waitsForClick = 0;
    int32_t soundToEnd = 0;
    int32_t movieInWindow = 0;
    int32_t noBuild = 0;
};

// Settings of an object that builds, or null; the second form leaves out
// push buttons, which are always drawn with their page.
ShowObjSettings* ShowBuildSettings(GRObject* object);
ShowObjSettings* ShowBuildSettingsNoButton(GRObject* object);
// The building objects of the page and its masters in build order.
std::vector<GRObject*> ShowBuildObjects(PrsPage* page);
GRObject* ShowNthBuildObject(PrsPage* page, int n, ShowObjSettings** settings);
int ShowContextHasBuildObjects(const GRContext* context);

// Makes the current page's build list: 1 when made or nothing builds, 0
// when it could not be made (the list is then empty).
int ShowBuildList(ShowObj* show);
void ShowFreeBuildList(ShowObj* show);
void ShowBuildInitItem(ShowObj* show, GRObject* object, const ShowObjSettings* settings,
                       ShowBuildItem* item, int unit);
// Clears (hide) or sets the visible bit of the page's building objects.
void ShowHideBuildObjects(PrsPage* page, int hide);
// Arms the trigger of an item that does not wait for a click: an
// immediate timer message, or the build timer with the whole delay.
void ShowArmBuildStep(ShowObj* show, ShowBuildItem* item);

// ---- Playing the builds -------------------------------------------------------------

// Computes (compute) the click rectangles of the page's objects with show
// settings, in show-window pixels grown by one and back in page units, and
// hides (hide) or shows the building objects for the page bitmap.
void ShowPrepareClickRects(ShowObj* show, PrsPage* page, int hide, int compute);
// Runs the page's build list item by item; the list is freed at the end.
int ShowRunBuilds(ShowObj* show);
// Mode 0: waits for the item's trigger (a click, its timer, or Escape);
// mode 1: waits while its sound or movie plays.
void ShowWaitBuildStep(ShowObj* show, ShowBuildItem* item, int mode);
// Milliseconds waited on the clock, one pending message dispatched per
// pass when pump is set.
DWORD ShowWaitMs(DWORD ms, int pump);
void ShowBuildMakeImages(ShowObj* show, ShowBuildItem* item, HDC screenDC);
void ShowFreeBuildImages(ShowObj* show);
void ShowBuildSetArea(ShowObj* show, const ShowBuildItem* item);
void ShowBuildPause(ShowObj* show, const ShowBuildItem* item);
