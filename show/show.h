// The screen show: one run of a presentation on the whole screen.
//
// ShowObj holds everything a run needs: the pages (through a page source),
// the show window and its device contexts, the page cache, the options,
// the mode and state flags and the transition context. The owner creates
// a show (ShowCreate), runs it (ShowRun: window, nested message loop,
// teardown), possibly several times, and frees it (ShowFree).
//
// Run states: starting (SHOW_STARTING, window up, first page not yet shown)
// -> running -> paused (SHOW_PAUSED) and back -> suspended (paused + stop,
// after deactivation) and back -> quitting (SHOW_QUIT or WM_QUIT) -> torn
// down. The window never draws a page itself: pages are composed in the
// page DC (cache slots), revealed by a transition, and the window repaints
// from the image DC, a copy of what is on the screen.
#pragma once

#include "show/show_pages.h"
#include "show/transitions.h"

#include "platform/win32/gdi.h"
#include "platform/win32/user.h"
#include "shell/coord_transform.h"
#include "shell/memory_manager.h"

#include <cstdint>
#include <string>
#include <vector>

struct PrsDoc;
struct ShowObj;
struct ShowBuildItem;
struct ShowRehearse;
struct TeamSession;

// Owner callback: (owner data, code, argument, argument) -> answer. An
// owner answers 0 to the codes it does not use.
using ShowOwnerProc = uintptr_t (*)(uintptr_t ownerData, UINT code, uintptr_t a, uintptr_t b);

// Owner notification codes.
enum : UINT {
    SHOW_OWNER_SPEAKER_TEXT = 1,      // a panel asks for page a's speaker text
    SHOW_OWNER_REHEARSAL_DONE = 2,    // after SHOW_OWNER_TIMING_ENDS
    SHOW_OWNER_FIRST_TIME_STORED = 3, // the run's first page time was stored
    SHOW_OWNER_RUN_BEGINS = 4,
    SHOW_OWNER_RUN_PHASE = 5,       // a: 0 before the run, 1 after the teardown
    SHOW_OWNER_OPEN_PATH_FIRST = 6, // path a; then SHOW_OWNER_OPEN_PATH
    SHOW_OWNER_OPEN_PATH = 7,       // path a -> its ShowObj, or null
    SHOW_OWNER_FREE_SHOW = 8,       // free this show and its presentation
    SHOW_OWNER_RUN_OVER = 11,
    SHOW_OWNER_TIMING_ENDS = 12,  // a panel ends its timing
    SHOW_OWNER_ENTRY_NAME = 13,   // name of list entry a (1-based), null past the list
    SHOW_OWNER_LIST_INDEX = 14,   // this show's place in the list, 0 outside one
    SHOW_OWNER_REPLAY_ENTRY = 15, // make this show's entry current, from page a
    SHOW_OWNER_OPEN_ENTRY = 16,   // open list entry a -> its ShowObj, or null
};

// Mode and state flags.
enum : uint32_t {
    SHOW_LIST_RUN = 0x02,
    SHOW_PREVIEW = 0x08,
    SHOW_TUTOR = 0x10,
    SHOW_REHEARSE = 0x20,
    SHOW_PRESENTER = 0x40,
    SHOW_AUDIENCE = 0x80,
    SHOW_STARTING = 0x10000,
    SHOW_PAUSED = 0x20000,
    SHOW_STOP = 0x40000,
    SHOW_TUTOR_KEPT = 0x80000, // tour editing allowed: the owner keeps a tutor show
    SHOW_QUIT = 0x100000,
    SHOW_OWNER_FREES = 0x200000,
    SHOW_PLACED = 0x400000,
};
static_assert(SHOW_STOP == TRANS_STOP_BIT);

// Private messages of the show window.
inline constexpr UINT WMU_COMMAND = 1236;
inline constexpr UINT WMU_MEDIANOTIFY = 1530;
inline constexpr UINT WMU_MEDIAEVENT = 1531;
inline constexpr UINT WMU_SHOWQUIT = 1532;

// Show commands.
inline constexpr WORD SHOWCMD_CLOSE = 1101;
inline constexpr WORD SHOWCMD_GOTO = 1102;
inline constexpr WORD SHOWCMD_PREV = 1103;
inline constexpr WORD SHOWCMD_NEXT = 1104;
inline constexpr WORD SHOWCMD_PRINT = 1108;
inline constexpr WORD SHOWCMD_REDRAW = 1111;

// Timers of the show window.
inline constexpr UINT_PTR SHOW_TIMER_ADVANCE = 1;
inline constexpr UINT_PTR SHOW_TIMER_BUILD = 2;

inline constexpr WORD SHOW_GOTO_DIALOG = 583;
inline constexpr WORD SHOW_ERR_NO_MEMORY = 9718;
inline constexpr WORD SHOW_ERR_NO_LINKED_SHOW = 9403; // no linked presentation in this show
inline constexpr WORD SHOW_ERR_NO_PROGRAM = 9405;     // no program in a networked show
inline constexpr const char* SHOW_WINDOW_CLASS = "PgTShowMain";
inline constexpr int SHOW_CACHE_SLOTS = 3;
inline constexpr int16_t SHOW_SLOT_EMPTY = 0x7FFF;

struct ShowCacheSlot {
    int16_t page = SHOW_SLOT_EMPTY;
    HBITMAP bitmap = nullptr;
    HPALETTE palette = nullptr;
    int32_t viewProp57 = 0;
};

struct ShowObj {
    HINSTANCE instance = nullptr;
    PrsDoc* presentation = nullptr;
    MMHeap heap = nullptr;
    HWND ownerWindow = nullptr;
    HWND window = nullptr;
    HDC windowDC = nullptr;
    // Where the pages come from (the presentation, or a test's source).
    const ShowPageSource* pages = nullptr;
    void* pagesData = nullptr;
    ShowObj* nextShow = nullptr;
    uintptr_t ownerData = 0;
    ShowOwnerProc ownerProc = nullptr;
    WORD currentPage = 0;
    int16_t previousPage = 0;
    HDC pageDC = nullptr;  // pages are composed here
    HDC imageDC = nullptr; // a copy of the screen; the window repaints from it
    HWND taskbar = nullptr;
    int32_t cacheHighest = SHOW_CACHE_SLOTS - 1;
    ShowCacheSlot cache[SHOW_CACHE_SLOTS];
    int32_t showWidth = 0;
    int32_t showHeight = 0;
    TransContext trans;
    TransBuildImages buildImages;
    HPALETTE palette = nullptr;
    HPALETTE retiredPalette = nullptr; // a recycled slot's palette still on the screen
    HGDIOBJ pageDCFirstBitmap = nullptr;
    HBITMAP imageBitmap = nullptr;
    HGDIOBJ imageDCFirstBitmap = nullptr;
    WORD firstPage = 0;     // option 2
    WORD lastPage = 0;      // option 3
    WORD panelPosition = 1; // option 5
    int32_t direction = 1;
    POINT reference{};
    POINT penPoint{};
    int32_t loop = 0;         // option 1
    int32_t controlPanel = 0; // option 4
    int32_t timed = 0;        // option 12
    int32_t penState = 0;     // 0 idle, 1 armed, 2 drawing
    int32_t beep = 0;         // option 6
    int32_t stepMark = 0;     // option 7
    int32_t printRequested = 0;
    // The page's build list while its builds run; steps wait meanwhile.
    ShowBuildItem* builds = nullptr;
    uint16_t buildCount = 0;
    int16_t stepHold = 0;      // 1: the next step request is swallowed
    int32_t drawAllVisible = 0; // page draws keep building objects visible
    int32_t noBuildSounds = 0; // option 11
    int32_t pen = 1;           // option 8
    int16_t lastViewedPage = 0;
    uint32_t flags = 0;
    int32_t reservedOption = 0;
    int32_t secondsPerPage = 3; // option 13
    int32_t penColour = 290;    // option 9
    int32_t penWidth = 3;       // option 10
    int32_t pointerVisible = 0;
    RECT fittedPage{};
    RECT showRect{};
    int32_t runResult = 0;
    XfTransform* transform = nullptr;
    // Nested pumps (a paused step waiting, the rehearse clock): timers that
    // fire meanwhile are held here and replayed once when the pump ends.
    int32_t pumpDepth = 0;
    uint32_t deferredTimers = 0;
    int32_t pausedStepWaiting = 0;
    // What the last display asked of the advance timer (ms, 0 none).
    UINT advanceDelayMs = 0;
    std::vector<int> drawCounts; // off-screen draws per page (diagnostics)
    HWND previewButtons[4] = {}; // previous, next, print, close
    HWND tutorWindow = nullptr;
    // Where linked presentations are looked for when their own path fails:
    // the folder of the first presentation of a chain of linked ones.
    std::string homeDirectory;
    // The control panel, and the panel across the bottom in rehearse mode.
    HWND controlWindow = nullptr;
    HWND panelWindow = nullptr;
    ShowRehearse* rehearse = nullptr;
    // The networked session (show_session.h) and the role bits it gave.
    TeamSession* session = nullptr;
    uint32_t sessionMode = 0;
    // The presenter panel, at the bottom of the show.
    HWND presenterPanel = nullptr;
};

// ---- Show object and run -------------------------------------------------------

// The presentation's pages are reached through the presentation's page
// source (ShowPresentationPages); ShowCreateWithPages takes any source.
ShowObj* ShowCreate(PrsDoc* presentation, HINSTANCE instance, MMHeap heap, uintptr_t ownerData,
                    ShowOwnerProc ownerProc);
const ShowPageSource* ShowPresentationPages(); // data: the PrsDoc
ShowObj* ShowCreateWithPages(const ShowPageSource* pages, void* pagesData, HINSTANCE instance,
                             MMHeap heap, uintptr_t ownerData, ShowOwnerProc ownerProc);
int32_t ShowRun(ShowObj* show, HWND ownerWindow, WORD startPage, uint32_t mode, ShowObj** next);
void ShowFree(ShowObj* show);
uintptr_t ShowDestroyLeftWindow(uintptr_t value);
int ShowSetOption(ShowObj* show, int id, int32_t value);
int32_t ShowGetOption(const ShowObj* show, int id);
uintptr_t ShowNotifyOwner(ShowObj* show, UINT code, uintptr_t a, uintptr_t b);
PrsDoc* ShowGetPresentation(const ShowObj* show);
uintptr_t ShowGetOwnerData(const ShowObj* show);
HWND ShowGetWindow(const ShowObj* show);
WORD ShowGetCurrentPageNumber(const ShowObj* show);
// The current page's record; null without one or outside a page.
PrsPage* ShowGetCurrentPage(const ShowObj* show);
// The record of page n of the show; null when the source has none.
PrsPage* ShowGetPageRecord(const ShowObj* show, WORD page);
int ShowIsTutor(const ShowObj* show);
int ShowIsOwnerFreed(const ShowObj* show);
int ShowHasWindow(const ShowObj* show);
int ShowGotoPage(ShowObj* show, WORD page);
void ShowSendKey(ShowObj* show, UINT key);
void ShowGetViewRect(const ShowObj* show, RECT* out);

// The reader callback for the option records (94 and 103; other types are
// left alone): returns the stream's code, or -1 for a short record.
struct IOStream;
int ShowReadOptionRecord(ShowObj* show, IOStream* stream, WORD type);
// Option records 94 and 103 (little-endian fields), from a record's bytes.
// A record shorter than its size changes nothing and answers -1.
int ShowReadOptionBytes(ShowObj* show, WORD type, const BYTE* data, size_t size);
// Both records' bytes: record 103 (10 bytes) then 94 (22 bytes).
void ShowWriteOptionBytes(const ShowObj* show, BYTE out103[10], BYTE out94[22]);
// Writes record 103, then 94, to the stream; the first failing write's code
// (the later record is then not written), else 0.
int ShowWriteOptionRecords(const ShowObj* show, IOStream* stream);

// ---- Window, loop and input ------------------------------------------------------

int32_t ShowStart(ShowObj* show, HWND ownerWindow, WORD startPage);
LRESULT ShowWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
int ShowOnKey(ShowObj* show, UINT vk);
void ShowPause(ShowObj* show, int stopMedia, int mode);
int ShowCancelPage(ShowObj* show);
void ShowOnEscape(ShowObj* show);
void ShowSetPointerVisible(ShowObj* show, int visible);
void ShowSetTaskbarVisible(ShowObj* show, int visible);
void ShowResetInput(ShowObj* show);
void ShowBlitImage(ShowObj* show, HDC source, HDC dest, const RECT* rect);
void ShowTeardown(ShowObj* show);
// Pumps messages while the paused bit is set (a step waiting for a key).
void ShowWaitWhilePaused(ShowObj* show);
// Posts once each timer held while a nested pump waited, once no pump runs.
void ShowReplayDeferredTimers(ShowObj* show);

// The advance timer's calls; tests put in a virtual clock of their own.
// Null, or a table missing either call, restores SetTimer and KillTimer.
struct ShowTimerApi {
    UINT_PTR (*set)(HWND hwnd, UINT_PTR id, UINT elapse);
    BOOL (*kill)(HWND hwnd, UINT_PTR id);
};
void ShowSetTimerApi(const ShowTimerApi* api);

// ---- Page display ------------------------------------------------------------------

int ShowPresentPage(ShowObj* show, WORD page);
int ShowDisplayPage(ShowObj* show, WORD page, WORD code);
int ShowDrawPage(ShowObj* show, HDC dc, WORD page, int blacken);
int ShowCacheLookup(ShowObj* show, WORD page, int* blacken);
int ShowCreatePageCache(ShowObj* show);
void ShowRunTransition(ShowObj* show, WORD code);
void ShowSelectCachePalette(ShowObj* show, WORD page, int slot);
// Makes the palette 256 entries long with black at entry 0 and white at 255.
void ShowFixPaletteEnds(HPALETTE palette);
// Selects the palette into the DC as a background palette and realizes it.
void ShowSelectPalette(HPALETTE palette, HDC dc);
WORD ShowMapTransitionCode(ShowObj* show, WORD page, WORD code);
void ShowRevealWindow(ShowObj* show);
void ShowAfterDisplay(ShowObj* show);
void ShowCreatePreviewButtons(ShowObj* show);
void ShowDrawStepMark(ShowObj* show);
// The black full-screen frame behind a tutor show; 1 when made or not
// wanted (Shift held), 0 on failure.
int ShowCreateTutorWindow(ShowObj* show);
// Times each page was drawn off screen (diagnostics and tests).
int ShowPageDrawCount(const ShowObj* show, WORD page);

// ---- Stepping, commands and the go-to-page dialog ------------------------------------

void ShowStep(ShowObj* show, int32_t direction);
WORD ShowNextVisiblePage(const ShowObj* show, WORD page);
WORD ShowPrevVisiblePage(const ShowObj* show, WORD page);
WORD ShowFirstVisiblePage(const ShowObj* show);
WORD ShowLastVisiblePage(const ShowObj* show);
WORD ShowCountVisiblePages(const ShowObj* show);
int ShowOnCommand(ShowObj* show, WORD id);
WORD ShowRunGotoDialog(ShowObj* show);

struct ShowGotoDlgData {
    ShowObj* show = nullptr;
    uint32_t homeIndex = 0;
    ShowObj* shownShow = nullptr;
    uint32_t shownIndex = 0;
    int16_t selectedPage = 0;
};
INT_PTR ShowGotoDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);
void ShowGotoDlgFill(HWND dialog, ShowGotoDlgData* data, ShowObj* show);
// Points the page preview at the page selected in the list and repaints it.
void ShowGotoDlgPreview(HWND dialog, const ShowObj* show);
WORD ShowGotoDlgSelectedPage(HWND dialog, const ShowObj* show);
void ShowGotoDlgRelease(ShowGotoDlgData* data);

// Control ids of the go-to-page dialog.
inline constexpr int SHOW_GOTO_PREVIEW = 15;
inline constexpr int SHOW_GOTO_LIST = 918;
inline constexpr int SHOW_GOTO_ENTRIES = 2023;
inline constexpr int SHOW_GOTO_FILE = 1110;
inline constexpr int SHOW_GOTO_END_SHOW = 911;
inline constexpr int SHOW_GOTO_END_PRES = 1109;
