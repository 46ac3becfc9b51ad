// The show's panels. The rehearse panel: in rehearse mode a panel across the bottom of the
// show window times each page and stores the time in the page.
//
// The clock runs or is paused; a pause counts neither for the page nor for
// the total. Times are kept as starts on the millisecond counter:
//   page time  = (pause start when paused, else now) - page start
//   total time = (the same) - show start
// so pausing stops both, and resuming moves both starts on by the pause.
// A page that already has a stored time opens with the clock paused at
// that time; the next step stores the page's time (ShowRehearseStore).
#pragma once

#include "show/icon_controls.h"
#include "show/show.h"

// Commands of the panel's items.
enum : WORD {
    REHEARSE_PREV = 101,
    REHEARSE_NEXT = 102,
    REHEARSE_PAUSE = 103,
    REHEARSE_NOTES = 104,
    REHEARSE_END = 105,
    REHEARSE_RESTART = 106,
};
inline constexpr UINT_PTR REHEARSE_TIMER = 3;
inline constexpr int REHEARSE_PANEL_ID = 1001;
inline constexpr const char* REHEARSE_PANEL_CLASS = "RehearsePanel";

struct ShowRehearse {
    RECT pageBox{}, pageLabel{}, pageTime{};
    RECT totalBox{}, totalLabel{}, totalTime{};
    int32_t timerId = REHEARSE_TIMER;
    int32_t firstTimeStored = 0;
    int32_t pageStart = 0; // ms of the counter
    int32_t showStart = 0;
    int32_t pauseStart = 0;
    HWND clockGroup = nullptr;   // previous, pause/resume, next
    HWND speakerGroup = nullptr; // the speaker text item
    int32_t paused = 0;
    const char* runText = nullptr;
    const char* pauseText = nullptr;
    WORD skipStore = 0; // a page a jump passed over: its next store is skipped
};

int ShowRehearseCreate(ShowObj* show, WORD startPage);
int ShowRehearseCreatePanel(ShowObj* show);
void ShowRehearseDestroy(ShowObj* show);
LRESULT ShowRehearseProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
void ShowRehearsePaint(ShowObj* show);
void ShowRehearseCommand(ShowObj* show, WORD id);
void ShowRehearseStore(ShowObj* show);
void ShowRehearseStep(ShowObj* show, int32_t direction);
void ShowRehearseJump(ShowObj* show, WORD page);
void ShowRehearseFinish(ShowObj* show);
int ShowIsRehearsePaused(const ShowObj* show);
// The page's and the total's seconds as the panel shows them now.
int32_t ShowRehearsePageSeconds(const ShowObj* show);
int32_t ShowRehearseTotalSeconds(const ShowObj* show);
void ShowMeasureText(HDC dc, const char* text, SIZE* out);
void ShowMeasureBitmap(WORD bitmapId, SIZE* out);
// The show's end: a list run keeps the window up until the next one shows.
void ShowEndStep(ShowObj* show);

// The millisecond counter the clock reads; tests put in a virtual one.
// Null restores GetTickCount.
void ShowRehearseSetClock(DWORD (*now)());

// The control panel: four items over the show (previous, go to page,
// next, end) whose clicks reach the show window as show commands.
int ShowCreateControlPanel(ShowObj* show);
void ShowPlaceControlPanel(ShowObj* show);
// Shows or hides the control panel, when there is one.
void ShowShowControlPanel(ShowObj* show, int visible);
