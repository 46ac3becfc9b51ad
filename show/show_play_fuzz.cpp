// Damaged presentations played: the file is read as the player reads one
// and shown on a small headless screen, stepping through its pages (a timed
// page's advance timer fires at once, transitions and zooms run on a clock
// that never waits) and back once, until the show ends or the steps run out and the
// show is closed. Every input must end the show and free it.
#include "show/show.h"

#include "presentation/fuzz_support.h"
#include "presentation/pages.h"
#include "shell/coord_transform.h"

#include "platform/user/headless_display.h"

#include <cstdint>

namespace headless = platform::user::headless;

namespace {

DWORD g_now = 0;
DWORD clockNow(void*) {
    return g_now;
}
void clockSleep(void*, DWORD ms) {
    g_now += ms;
}

// The advance timer: due at the next idle turn.
HWND g_timerWindow = nullptr;
UINT_PTR timerSet(HWND hwnd, UINT_PTR id, UINT) {
    if (id == SHOW_TIMER_ADVANCE)
        g_timerWindow = hwnd;
    return id;
}
BOOL timerKill(HWND, UINT_PTR id) {
    if (id == SHOW_TIMER_ADVANCE)
        g_timerWindow = nullptr;
    return TRUE;
}

bool setUp() {
    headless::UseHeadlessScreen(160, 120);
    static const TransClock clock{&clockNow, &clockSleep, nullptr, nullptr};
    TransSetClock(&clock);
    static const UIZoomClock zoom{&clockNow, &clockSleep, nullptr};
    UIZoomRectSetClock(&zoom);
    static const ShowTimerApi timers{&timerSet, &timerKill};
    ShowSetTimerApi(&timers);
    return prsfuzz::setUp();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = setUp();
    if (!ready)
        return 0;
    PrsDoc* doc = prsfuzz::open(data, size);
    if (!doc)
        return 0;
    if (ShowObj* show = ShowCreate(doc, nullptr, nullptr, 0, nullptr)) {
        const int pages = PrsPageCount(PrsGetPageList(doc, PRS_LIST_PAGES));
        int turns = 0;
        g_timerWindow = nullptr;
        headless::SetIdleHandler([&]() {
            ++turns;
            if (g_timerWindow && turns % 2 == 0) {
                HWND w = g_timerWindow;
                g_timerWindow = nullptr;
                PostMessageA(w, WM_TIMER, SHOW_TIMER_ADVANCE, 0);
            } else if (turns == pages + 2) {
                headless::PressKey(VK_PRIOR);
            } else if (turns <= 2 * pages + 6) {
                headless::PressKey(VK_NEXT);
            } else {
                headless::PressChord({VK_CONTROL, 'C'});
            }
            return turns < 4 * pages + 40;
        });
        ShowRun(show, nullptr, 1, 0, nullptr);
        headless::SetIdleHandler(nullptr);
        ShowFree(show);
    }
    prsfuzz::close(doc);
    return 0;
}
