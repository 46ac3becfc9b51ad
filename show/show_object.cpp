// The show object: creation, options and their file records, the order of
// a run from start to teardown, and freeing.
//
// A show is created per presentation before its file is read (the reader
// hands it the option records 94 and 103), then run by its owner, possibly
// several times, and freed by the owner. A show freed while its window is
// up (the owner opened another presentation meanwhile) leaves the window
// detached and the freed-during-run marker set, so ShowRun returns without
// touching the object again.
#include "show/show.h"

#include "show/show_internal.h"
#include "show/object_builds.h"
#include "show/show_settings.h"

#include "platform/win32/kernel.h"
#include "shell/error_queue.h"
#include "shell/preferences.h"
#include "shell/record_stream.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace show_detail {

// Built on first use, so callers don't depend on the order in which static objects are
// initialised.
ModuleState& Module() {
    static ModuleState state;
    return state;
}

// Answers null for a window whose show was freed, because ShowFree clears this slot; a caller must
// check before using the result.
ShowObj* FromWindow(HWND hwnd) {
    return reinterpret_cast<ShowObj*>(GetWindowLongPtrA(hwnd, 0));
}

// Page numbers index the counts directly. A first draw of page 3 grows an empty list to four
// entries, 0 to 3, and entry 0 stays unused for pages numbered from 1.
void CountDraw(ShowObj* s, WORD page) {
    if (s->drawCounts.size() <= page)
        s->drawCounts.resize(size_t(page) + 1, 0);
    s->drawCounts[page]++;
}

const char* TableText(WORD table, WORD n, const char* fallback) {
    const char* text = ErrGetTableStr(table, n);
    return text && *text ? text : fallback;
}

// Tries the full width first and falls back to the full height when that is too tall. A 1000 by
// 750 page in 1920 by 1080 would need a height of 1440, so the height becomes 1080 and the width
// 1000 * 1080 / 750 = 1440, with 240 left free on each side. Without a pageRect the aspect is 4:3.
RECT FitPage(const ShowObj* s, const RECT& into) {
    RECT page{0, 0, 4, 3};
    if (s->pages && s->pages->pageRect)
        s->pages->pageRect(s->pagesData, &page);
    // The absolute values accept a page rectangle whose axes run the other way, and the wide type
    // keeps the products below from overflowing 32 bits.
    long long pw = std::abs(page.right - page.left), ph = std::abs(page.bottom - page.top);
    long long w = into.right - into.left, h = into.bottom - into.top;
    // An empty page or target would lead to a division by zero or an empty fit, so the target is
    // returned unchanged.
    if (pw <= 0 || ph <= 0 || w <= 0 || h <= 0)
        return into;
    long long fw = w, fh = ph * w / pw;
    if (fh > h) {
        fh = h;
        fw = pw * h / ph;
    }
    RECT r;
    r.left = into.left + LONG((w - fw) / 2);
    r.top = into.top + LONG((h - fh) / 2);
    r.right = r.left + LONG(fw);
    r.bottom = r.top + LONG(fh);
    return r;
}

} // namespace show_detail

using namespace show_detail;

namespace {

// Records are little-endian whatever the machine; the last cast brings back the sign, so bytes FF
// FF read as -1.
int16_t I16(const BYTE* p) {
    return int16_t(uint16_t(p[0] | (p[1] << 8)));
}
uint16_t U16(const BYTE* p) {
    return uint16_t(p[0] | (p[1] << 8));
}
int32_t I32(const BYTE* p) {
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                   uint32_t(p[3]) << 24);
}
// Keeps the low 16 bits only: 70000 is stored as bytes 70 11 hex and reads back as 4464.
void Put16(BYTE* p, int32_t v) {
    p[0] = BYTE(v);
    p[1] = BYTE(v >> 8);
}
void Put32(BYTE* p, int32_t v) {
    for (int i = 0; i < 4; i++)
        p[i] = BYTE(uint32_t(v) >> (8 * i));
}

bool RegisterShowClass(HINSTANCE instance) {
    WNDCLASSA wc{};
    // Registering a class name twice fails, so a class left by an earlier show counts as success.
    if (GetClassInfoA(instance, SHOW_WINDOW_CLASS, &wc))
        return true;
    // CS_DBLCLKS is needed for double-click messages to arrive at all; CS_OWNDC gives the window
    // one DC that keeps its settings between uses.
    wc.style = CS_DBLCLKS | CS_OWNDC;
    wc.lpfnWndProc = &ShowWndProc;
    wc.cbWndExtra = 4;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = SHOW_WINDOW_CLASS;
    return RegisterClassA(&wc) != 0;
}

// Mode bits kept from one run to the next.
constexpr uint32_t KEPT_MODE = SHOW_TUTOR | SHOW_TUTOR_KEPT | SHOW_OWNER_FREES;

} // namespace

// Returns null when the class can't be registered or memory runs out. The source and its data are
// kept as pointers, so both must outlive the show.
ShowObj* ShowCreateWithPages(const ShowPageSource* pages, void* pagesData, HINSTANCE instance,
                             MMHeap heap, uintptr_t ownerData, ShowOwnerProc ownerProc) {
    if (!RegisterShowClass(instance))
        return nullptr;
    ShowSettingsRegister();
    void* block = heap ? MMHeapAlloc(heap, sizeof(ShowObj), 1)
                       : ::operator new(sizeof(ShowObj), std::nothrow);
    if (!block)
        return nullptr;
    auto* show = new (block) ShowObj();
    show->instance = instance;
    // ShowFree chooses the matching release by this field, so it must name the heap the block came
    // from, or be null for operator new.
    show->heap = heap;
    show->pages = pages;
    show->pagesData = pagesData;
    show->ownerData = ownerData;
    show->ownerProc = ownerProc;
    return show;
}

ShowObj* ShowCreate(PrsDoc* presentation, HINSTANCE instance, MMHeap heap, uintptr_t ownerData,
                    ShowOwnerProc ownerProc) {
    // The presentation serves as the page source's data; it is also stored below as itself, which
    // a show made straight from a page source lacks.
    ShowObj* show = ShowCreateWithPages(ShowPresentationPages(), presentation, instance, heap,
                                        ownerData, ownerProc);
    if (show)
        show->presentation = presentation;
    return show;
}

void ShowFree(ShowObj* show) {
    if (!show)
        return;
    if (show->window && IsWindow(show->window)) {
        // The window outlives the object here. With its slot cleared, later messages find null
        // instead of freed memory, and the marker tells ShowRun to leave the object alone.
        SetWindowLongPtrA(show->window, 0, 0);
        Module().freedDuringRun = 1;
    }
    ShowFreeBuildList(show);
    // Read before the destructor runs, since the member is gone afterwards while the block still
    // has to be released.
    MMHeap heap = show->heap;
    show->~ShowObj();
    if (heap)
        MMHeapFree(show);
    else
        ::operator delete(show);
}

// Hands `value` back unchanged whether or not a window was up. The null window in InvalidateRect
// repaints the whole screen, where the show's window had covered the others.
uintptr_t ShowDestroyLeftWindow(uintptr_t value) {
    ModuleState& m = Module();
    if (m.leftWindow) {
        DestroyWindow(m.leftWindow);
        m.leftWindow = nullptr;
        InvalidateRect(nullptr, nullptr, TRUE);
    }
    return value;
}

// Answers 1 when the option was stored, 0 for a null show or an unknown id. Values aren't
// range-checked; ids 2, 3 and 5 keep just the low 16 bits.
int ShowSetOption(ShowObj* show, int id, int32_t value) {
    if (!show)
        return 0;
    switch (id) {
    case 1:
        show->loop = value;
        break;
    case 2:
        show->firstPage = WORD(value);
        break;
    case 3:
        show->lastPage = WORD(value);
        break;
    case 4:
        show->controlPanel = value;
        break;
    case 5:
        show->panelPosition = WORD(value);
        break;
    case 6:
        show->beep = value;
        break;
    case 7:
        show->stepMark = value;
        break;
    case 8:
        show->pen = value;
        break;
    case 9:
        show->penColour = value;
        break;
    case 10:
        show->penWidth = value;
        break;
    case 11:
        show->noBuildSounds = value;
        break;
    case 12:
        show->timed = value;
        break;
    case 13:
        show->secondsPerPage = value;
        break;
    case 14:
        // This option lives as a bit among the run flags, so the other flags must be left as they
        // are.
        if (value)
            show->flags |= SHOW_TUTOR;
        else
            show->flags &= ~uint32_t(SHOW_TUTOR);
        break;
    default:
        return 0;
    }
    return 1;
}

int32_t ShowGetOption(const ShowObj* show, int id) {
    if (!show)
        return 0;
    switch (id) {
    case 1:
        return show->loop;
    case 2:
        return show->firstPage;
    case 3:
        return show->lastPage;
    case 4:
        return show->controlPanel;
    case 5:
        return show->panelPosition;
    case 6:
        return show->beep;
    case 7:
        return show->stepMark;
    case 8:
        return show->pen;
    case 9:
        return show->penColour;
    case 10:
        return show->penWidth;
    case 11:
        return show->noBuildSounds;
    case 12:
        return show->timed;
    case 13:
        return show->secondsPerPage;
    case 14:
        // The bit itself, not 1: compare with zero.
        return int32_t(show->flags & SHOW_TUTOR);
    default:
        return 0;
    }
}

// Each size check comes before the first assignment, so a short record answers -1 and leaves the
// options as they were. Other record types are ignored with 0. Both known types carry the seconds
// per page, so whichever is read later decides it.
int ShowReadOptionBytes(ShowObj* show, WORD type, const BYTE* d, size_t size) {
    if (!show)
        return -1;
    if (type == 94) {
        if (!d || size < 22)
            return -1;
        show->controlPanel = I16(d + 0);
        show->panelPosition = WORD(I16(d + 2));
        show->penWidth = I16(d + 4);
        show->penColour = I32(d + 6);
        show->reservedOption = I16(d + 10);
        show->secondsPerPage = I16(d + 12);
        show->beep = I16(d + 14);
        show->stepMark = I16(d + 16);
        // Only a stored 1 switches the option on; any other value, 2 for instance, clears it.
        ShowSetOption(show, 14, I16(d + 18) == 1);
        show->pen = I16(d + 20);
    } else if (type == 103) {
        if (!d || size < 10)
            return -1;
        show->loop = I16(d + 0);
        show->timed = I16(d + 2);
        show->secondsPerPage = U16(d + 4);
        WORD first = U16(d + 6);
        WORD last = U16(d + 8);
        // A stored first page of 0 becomes 1. A last page below 999 is raised to it: 12 reads as
        // 999, while 1200 stays.
        show->firstPage = first == 0 ? 1 : first;
        show->lastPage = last < 999 ? 999 : last;
    }
    return 0;
}

// The offsets must stay in step with ShowReadOptionBytes. The show must not be null here;
// ShowWriteOptionRecords checks that first.
void ShowWriteOptionBytes(const ShowObj* show, BYTE r103[10], BYTE r94[22]) {
    Put16(r103 + 0, show->loop);
    Put16(r103 + 2, show->timed);
    Put16(r103 + 4, show->secondsPerPage);
    Put16(r103 + 6, show->firstPage);
    Put16(r103 + 8, show->lastPage);
    Put16(r94 + 0, show->controlPanel);
    Put16(r94 + 2, show->panelPosition);
    Put16(r94 + 4, show->penWidth);
    Put32(r94 + 6, show->penColour);
    Put16(r94 + 10, show->reservedOption);
    Put16(r94 + 12, show->secondsPerPage);
    Put16(r94 + 14, show->beep);
    Put16(r94 + 16, show->stepMark);
    Put16(r94 + 18, (show->flags & SHOW_TUTOR) ? 1 : 0);
    Put16(r94 + 20, show->pen);
}

// A 0 can mean that there is no owner procedure as well as that the owner answered 0.
uintptr_t ShowNotifyOwner(ShowObj* show, UINT code, uintptr_t a, uintptr_t b) {
    if (!show || !show->ownerProc)
        return 0;
    return show->ownerProc(show->ownerData, code, a, b);
}

PrsDoc* ShowGetPresentation(const ShowObj* show) {
    return show ? show->presentation : nullptr;
}
uintptr_t ShowGetOwnerData(const ShowObj* show) {
    return show ? show->ownerData : 0;
}
HWND ShowGetWindow(const ShowObj* show) {
    return show ? show->window : nullptr;
}
WORD ShowGetCurrentPageNumber(const ShowObj* show) {
    return show ? show->currentPage : 0;
}
// Page 0 stands for no current page and gets null, as does a source without the optional
// pageRecord member.
PrsPage* ShowGetPageRecord(const ShowObj* show, WORD page) {
    if (!show || !page || !show->pages || !show->pages->pageRecord)
        return nullptr;
    return show->pages->pageRecord(show->pagesData, page);
}
PrsPage* ShowGetCurrentPage(const ShowObj* show) {
    return show ? ShowGetPageRecord(show, show->currentPage) : nullptr;
}
int ShowIsTutor(const ShowObj* show) {
    return show && Has(show, SHOW_TUTOR);
}
// The second condition is the one by which ShowRun sets SHOW_OWNER_FREES, so a tutor show answers
// the same before its run has set the flag.
int ShowIsOwnerFreed(const ShowObj* show) {
    return show &&
           (Has(show, SHOW_OWNER_FREES) || (Has(show, SHOW_TUTOR) && !Has(show, SHOW_TUTOR_KEPT)));
}
int ShowHasWindow(const ShowObj* show) {
    return show && show->window && IsWindow(show->window);
}

// Sets the position one page short and lets ShowStep go forward from there: for page 5 the three
// page fields become 4 before the step of 1.
int ShowGotoPage(ShowObj* show, WORD page) {
    if (!show)
        return -1;
    show->currentPage = WORD(page - 1);
    show->previousPage = int16_t(page - 1);
    show->lastViewedPage = int16_t(page - 1);
    show->direction = 1;
    ShowStep(show, 1);
    return 0;
}

void ShowSendKey(ShowObj* show, UINT key) {
    if (!show || !show->window)
        return;
    // Sent rather than posted, so the window has handled the key before the current page is
    // compared below and the panel is told.
    SendMessageA(show->window, WM_KEYDOWN, key, 0);
    // The panel's clock and speaker button follow the key's page.
    if (Has(show, SHOW_REHEARSE) && show->panelWindow)
        PostMessageA(show->panelWindow, WM_COMMAND, 104, 0);
    else if (Has(show, SHOW_PRESENTER) && show->presenterPanel &&
             show->currentPage < ShowLastVisiblePage(show))
        PostMessageA(show->presenterPanel, WM_COMMAND, 104, 0);
}

// The view ends where the panel begins: with a window down to 1080 and a panel whose top is at
// 1000, the bottom becomes 1000. Without a panel it is the whole window.
void ShowGetViewRect(const ShowObj* show, RECT* out) {
    if (!show || !out)
        return;
    *out = RECT{};
    if (show->window)
        GetWindowRect(show->window, out);
    RECT panel{};
    const bool rehearsePanel = Has(show, SHOW_REHEARSE) && show->panelWindow &&
                               GetWindowRect(show->panelWindow, &panel);
    if (rehearsePanel || (Has(show, SHOW_PRESENTER) && show->presenterPanel &&
                          GetWindowRect(show->presenterPanel, &panel)))
        out->bottom = panel.top;
}

// Sets the flags and size for this run, lets ShowStart play it, then tears down, restores the
// changed options and tells the owner. The owner may free the show during ShowStart or at the last
// notification, so the object is left alone after either.
int32_t ShowRun(ShowObj* show, HWND ownerWindow, WORD startPage, uint32_t mode, ShowObj** next) {
    if (!show)
        return -1;
    ModuleState& m = Module();
    int32_t savedPanel = show->controlPanel;
    m.showsRunning++;
    if (PrefGetFlag(PREF_ALLOW_TOUR_EDITING) == 1)
        show->flags |= SHOW_TUTOR_KEPT;
    // Drops what the last run left, such as SHOW_QUIT, except the kept bits. The preference is
    // applied first because SHOW_TUTOR_KEPT is one of those.
    show->flags = mode | (show->flags & KEPT_MODE);
    if (((show->flags & SHOW_TUTOR) && !(show->flags & SHOW_TUTOR_KEPT)) || (mode & SHOW_LIST_RUN))
        show->flags |= SHOW_OWNER_FREES;
    show->runResult = 0;
    int32_t savedTimed = show->timed, savedBeep = show->beep, savedStepMark = show->stepMark;
    bool preview = mode & SHOW_PREVIEW;
    if (preview) {
        // A preview plays without timing, beep or step mark; the saved values return after the
        // run. printRequested is cleared because it becomes the preview's result.
        show->timed = show->beep = show->stepMark = 0;
        show->controlPanel = 0;
        show->printRequested = 0;
    }
    if (mode & SHOW_REHEARSE)
        show->controlPanel = 0;
    show->tutorWindow = nullptr;
    if (Has(show, SHOW_TUTOR)) {
        show->ownerWindow = ownerWindow;
        // Without its tutor window the show loses the flag and goes on as an ordinary one, sized
        // to the monitor below instead of 640 by 480.
        if (!ShowCreateTutorWindow(show))
            show->flags &= ~uint32_t(SHOW_TUTOR);
    }
    if (Has(show, SHOW_TUTOR)) {
        show->showWidth = 640;
        show->showHeight = 480;
    } else {
        RECT monitor = PlatMonitorRectOf(ownerWindow);
        show->showWidth = monitor.right - monitor.left;
        show->showHeight = monitor.bottom - monitor.top;
    }
    ShowNotifyOwner(show, SHOW_OWNER_RUN_BEGINS, 0, 0);
    ShowNotifyOwner(show, SHOW_OWNER_RUN_PHASE, 0, 0);
    // Cleared right before the start, so a show freed earlier with its window up isn't mistaken
    // for this one.
    m.freedDuringRun = 0;
    int32_t result = ShowStart(show, ownerWindow, startPage);
    if (m.freedDuringRun) {
        // The owner freed the object during the run; it is gone.
        m.showsRunning--;
        if (next)
            *next = nullptr;
        return result;
    }
    ShowTeardown(show);
    ShowNotifyOwner(show, SHOW_OWNER_RUN_PHASE, 1, 0);
    // Lowered before the final notification, so an owner reacting to it no longer finds this run
    // counted.
    m.showsRunning--;
    ShowNotifyOwner(show, SHOW_OWNER_RUN_OVER, 0, 0);
    if (preview) {
        show->timed = savedTimed;
        show->beep = savedBeep;
        show->stepMark = savedStepMark;
    }
    show->controlPanel = savedPanel;
    // A list run answers only how the list goes on, even when the show
    // could not start: a list treats anything else as "play this again".
    if (preview)
        result = show->printRequested;
    else if (mode & SHOW_LIST_RUN)
        result = show->runResult;
    // Read before the owner is asked to free the show, since the field may be gone after that. A
    // show that stays has it cleared, so its next run doesn't hand on the same follower again.
    ShowObj* following = show->nextShow;
    if (next)
        *next = following;
    if (show->flags & SHOW_OWNER_FREES)
        ShowNotifyOwner(show, SHOW_OWNER_FREE_SHOW, 0, 0);
    else
        show->nextShow = nullptr;
    return result;
}

int ShowWriteOptionRecords(const ShowObj* show, IOStream* stream) {
    if (!show || !stream)
        return -1;
    BYTE r103[10], r94[22];
    ShowWriteOptionBytes(show, r103, r94);
    int rc = IOWriteRec(stream, 103, sizeof r103, r103);
    // The first failure is returned and record 94 is then not written.
    return rc ? rc : IOWriteRec(stream, 94, sizeof r94, r94);
}

int ShowReadOptionRecord(ShowObj* show, IOStream* stream, WORD type) {
    // Another record type answers 0 with the stream untouched, so its data is still there to be
    // read.
    if (!show || !stream || (type != 94 && type != 103))
        return 0;
    // The whole record, through the record layer: a record file has no
    // plain byte reads.
    WORD length = 0;
    BYTE* record = nullptr;
    // A stream error is passed on as it is; a record that was read but is too short gives -1 from
    // ShowReadOptionBytes.
    if (int rc = IOReadRec(stream, &length, &record))
        return rc;
    return ShowReadOptionBytes(show, type, record, length);
}
