// A show of a few pages played on the headless display: keys, clicks and
// timers step as they should, hidden pages are skipped, the show loops or
// ends at the last page, the page cache draws ahead, nested pumps do not
// double steps or timers, and after every display the window shows exactly
// the page drawn off screen.
#include "show/show.h"
#include "show/print_preview.h"
#include "show/show_session.h"

#include "presentation/page_preview.h"

#include "platform/testkit/png_snapshot.h"
#include "platform/user/headless_display.h"
#include "platform/win32/user_dialogs.h"
#include "shell/error_queue.h"
#include "exchange/output_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace headless = platform::user::headless;
using platform::user::MouseButton;

namespace {

// ---- A small page source -------------------------------------------------------

struct FakePage {
    std::string title;
    COLORREF colour;
    // 100 is also the code that ShowMapTransitionCode gives for codes it has no other mapping for,
    // such as 0 and 200.
    intptr_t transition = 100;
    intptr_t hidden = 0;
    // Counts only for a page that advances by itself. When option 12 times the whole show, the
    // seconds of option 13 are used instead.
    intptr_t seconds = 3;
    intptr_t advances = 0;
};

// The document behind the show's page callbacks. Its address is the data pointer that each
// callback gets back, so it has to outlive the show. Page numbers count from 1 and are turned into
// vector indexes with page - 1.
struct FakePages {
    std::vector<FakePage> pages;
    // One counter per page, raised by each Draw. It must be as long as `pages`, or the at() in
    // Draw throws; MakePages sizes both.
    std::vector<int> draws;
    WORD current = 0;
    std::string path; // of the presentation file; empty: none

    static FakePages* of(void* d) { return static_cast<FakePages*>(d); }
    static WORD Count(void* d) { return WORD(of(d)->pages.size()); }
    static intptr_t GetAttr(void* d, WORD page, int attr) {
        // at() rather than [], so that a page number of 0 or one past the end throws instead of
        // reading foreign memory.
        auto& p = of(d)->pages.at(page - 1);
        switch (attr) {
        case SHOW_PAGE_TRANSITION:
            return p.transition;
        case SHOW_PAGE_SECONDS:
            return p.seconds;
        case SHOW_PAGE_HIDDEN:
            return p.hidden;
        case SHOW_PAGE_ADVANCES:
            return p.advances;
        default:
            return 0;
        }
    }
    // Keeps the transition and drops other attributes. ShowMapTransitionCode stores its mapped
    // code through here, which the transition test reads back from the page.
    static void SetAttr(void* d, WORD page, int attr, intptr_t v) {
        if (attr == SHOW_PAGE_TRANSITION)
            of(d)->pages.at(page - 1).transition = v;
    }
    // A field of the page's colour with a bar whose place tells pages apart.
    static int Draw(void* d, WORD page, HDC dc, const RECT* r) {
        auto* self = of(d);
        self->draws.at(page - 1)++;
        // The brush belongs to this call and is deleted after the fill; the white brush below is a
        // stock object and is left alone.
        HBRUSH b = CreateSolidBrush(self->pages.at(page - 1).colour);
        FillRect(dc, r, b);
        DeleteObject(b);
        // The bar is 40 wide and moves right by 10 for each page: page 1 has it from 10 to 50,
        // page 2 from 20 to 60. Drawing the wrong page thus changes the bar as well as the
        // background.
        RECT bar{r->left + 10 * page, r->top + 20, r->left + 10 * page + 40, r->bottom - 20};
        FillRect(dc, &bar, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        return 1;
    }
    // The pointer leads into the page's title, so it holds only while the pages and their titles
    // are left unchanged.
    static const char* Name(void* d, WORD page) { return of(d)->pages.at(page - 1).title.c_str(); }
    // 1000 by 750 has the 4:3 shape of the 640 by 480, 800 by 600 and 1024 by 768 screens used in
    // these tests.
    static void PageRect(void*, RECT* out) { *out = RECT{0, 0, 1000, 750}; }
    static void SetCurrent(void* d, WORD page) { of(d)->current = page; }
    // Null, and not an empty string, tells the show that there is no file.
    static const char* FilePath(void* d) {
        return of(d)->path.empty() ? nullptr : of(d)->path.c_str();
    }

    // A palette per page: entry 1 is the page's colour.
    static HPALETTE Palette(void* d, WORD page) {
        // LOGPALETTE already contains one entry, so the block has room for 17 and is more than
        // long enough. The vector starts zeroed, which leaves the 15 entries not set below black.
        std::vector<BYTE> block(sizeof(LOGPALETTE) + sizeof(PALETTEENTRY) * 16);
        auto* lp = reinterpret_cast<LOGPALETTE*>(block.data());
        lp->palVersion = 0x300;
        lp->palNumEntries = 16;
        COLORREF c = of(d)->pages.at(page - 1).colour;
        lp->palPalEntry[1] = PALETTEENTRY{GetRValue(c), GetGValue(c), GetBValue(c), 0};
        return CreatePalette(lp);
    }

    // The members are given by position. The eighth, Palette, is null here, and those after
    // FilePath are left null by the initialisation. The table is static, so the pointer stays
    // valid for each show made with it.
    static const ShowPageSource* source() {
        static const ShowPageSource s{&Count,    &GetAttr,    &SetAttr, &Draw,    &Name,
                                      &PageRect, &SetCurrent, nullptr,  &FilePath};
        return &s;
    }
    // The same table with a palette callback in eighth place, for the test that gives each page
    // colours of its own.
    static const ShowPageSource* sourceWithPalettes() {
        static const ShowPageSource s{&Count,    &GetAttr,    &SetAttr, &Draw,    &Name,
                                      &PageRect, &SetCurrent, &Palette, &FilePath};
        return &s;
    }
};

FakePages MakePages(int n) {
    FakePages p;
    // Each page gets its own colour: page 1 is RGB(40, 225, 80), page 2 RGB(80, 195, 100). The
    // green part falls by 30 a page and stays in range up to page 8.
    for (int i = 1; i <= n; i++)
        p.pages.push_back(FakePage{"Page " + std::to_string(i),
                                   RGB(40 * i % 256, 255 - 30 * i, 60 + 20 * i), 100});
    // Draw counts with at(), so the counters must exist before the first page is drawn.
    p.draws.assign(size_t(n), 0);
    return p;
}

// ---- Virtual clocks ------------------------------------------------------------------

DWORD g_now = 0;
DWORD ClockNow(void*) {
    return g_now;
}
// Sleeping only moves the virtual time, so transitions run their full course without taking real
// time.
void ClockSleep(void*, DWORD ms) {
    g_now += ms;
}

// The advance timer as the test sees it: armed or not, with its delay.
struct VirtualTimer {
    bool armed = false;
    UINT elapse = 0;
    int sets = 0;
    int kills = 0;
    HWND hwnd = nullptr;
};
VirtualTimer g_timer;
// Nothing fires by itself: this only records the request, and a test that wants a tick posts
// WM_TIMER. Other timers are accepted unrecorded. The id is returned, as SetTimer returns a
// nonzero value on success.
UINT_PTR TimerSet(HWND hwnd, UINT_PTR id, UINT elapse) {
    if (id == SHOW_TIMER_ADVANCE) {
        g_timer.armed = true;
        g_timer.elapse = elapse;
        g_timer.hwnd = hwnd;
        g_timer.sets++;
    }
    return id;
}
// The delay is left as it was, so `elapse` means something only while `armed` is true; the tests
// read it in that order.
BOOL TimerKill(HWND, UINT_PTR id) {
    if (id == SHOW_TIMER_ADVANCE) {
        g_timer.armed = false;
        g_timer.kills++;
    }
    return TRUE;
}

// ---- The fixture ------------------------------------------------------------------------

class ShowRunTest : public ::testing::Test {
protected:
    using Step = std::function<void(ShowObj*)>;

    // Runs once for the whole suite. A failed load leaves s_resources null, and the tests that
    // open dialogs assert on it first so that they stop with a plain reason.
    static void SetUpTestSuite() {
        const char* root = std::getenv("PGT_ROOT");
        std::string dir = root ? root : ".";
        s_resources = LoadLibraryA((dir + "/VWRESEN.DLL").c_str());
        // The go-to-page dialog holds a page preview, as at start-up.
        PrsRegisterSampleClass(s_resources);
    }

    void SetUp() override {
        headless::UseHeadlessScreen(640, 480);
        ErrSetModules(s_resources, s_resources);
        // The clock and timer tables go in before a test makes its show, so that no run depends on
        // real time. TearDown takes them out again, hence they are set for each test.
        TransClock clock{&ClockNow, &ClockSleep, nullptr, nullptr};
        TransSetClock(&clock);
        ShowTimerApi timers{&TimerSet, &TimerKill};
        ShowSetTimerApi(&timers);
        // A timer left armed by one test would otherwise be read as this test's own. g_now is not
        // reset, as the tests only add to it.
        g_timer = VirtualTimer{};
    }
    void TearDown() override {
        // First of all, since the handler refers to locals of the test body that has just ended.
        headless::SetIdleHandler(nullptr);
        ShowSetTimerApi(nullptr);
        TransSetClock(nullptr);
        ErrSetModules(nullptr, nullptr);
        // A list run leaves its window on the screen. It is removed here so that a later test
        // looking for a show window by its class does not find this one.
        ShowDestroyLeftWindow(0);
    }

    // Runs the show; each time its loop runs dry, the screen is checked
    // against the page drawn off screen, the page recorded, and the next
    // step acts. Steps running out end the show with Ctrl+C.
    int32_t play(FakePages& pages, std::vector<Step> steps, WORD start = 1, uint32_t mode = 0,
                 ShowObj** out = nullptr) {
        // The fixture's address travels as the owner data and comes back in Owner, which records
        // the codes there.
        ShowObj* show =
            ShowCreateWithPages(m_source, &pages, nullptr, nullptr, uintptr_t(this), &Owner);
        EXPECT_NE(show, nullptr);
        // -99 is a result that none of the tests expect, so a show that could not be made fails
        // the caller's check too.
        if (!show)
            return -99;
        m_show = show;
        m_queue.assign(steps.begin(), steps.end());
        int32_t result = runSteps(
            show, m_queue, mode,
            [this, show] {
                // A turn may come when the show has no window; such a turn is neither recorded nor
                // compared with a page.
                if (show->window && IsWindow(show->window)) {
                    m_seen.push_back(show->currentPage);
                    if (m_checkScreens)
                        checkScreen(show);
                }
            },
            start);
        // With `out` the caller gets the show and has to free it; without it the show is gone when
        // play returns, and only what the steps recorded is left.
        if (out)
            *out = show;
        else
            ShowFree(show);
        return result;
    }

    // Runs the show, one step of `queue` per idle turn after `look` has
    // looked; steps running out end the show with Ctrl+C.
    static int32_t runSteps(ShowObj* show, std::deque<Step>& queue, uint32_t mode = 0,
                            std::function<void()> look = {}, WORD start = 1,
                            ShowObj** next = nullptr, HWND owner = nullptr) {
        // The handler holds `look`, `queue` and `show` by reference. That works because ShowRun
        // returns only when the show is over and the handler is removed before this function
        // returns.
        headless::SetIdleHandler([&]() {
            if (look)
                look();
            if (queue.empty()) {
                // The queue stays empty, so a Ctrl+C that reaches a dialog or a waiting step is
                // followed by another on the next idle turn.
                headless::PressChord({VK_CONTROL, 'C'});
                return true;
            }
            // Copied and taken off the queue before it runs. Pumps nest here: a paused step or a
            // dialog gives idle turns of its own, and each must find the next step at the front.
            Step s = queue.front();
            queue.pop_front();
            s(show);
            return true;
        });
        int32_t result = ShowRun(show, owner, start, mode, next);
        headless::SetIdleHandler(nullptr);
        return result;
    }

    // The window, the screen copy and the cached page bitmap agree (above
    // `rows`, when the window has controls below them).
    void checkScreen(ShowObj* show, int rows = -1) {
        // Looks the page up by number in the cache; the cast matches the signed 16-bit page number
        // of a slot.
        const ShowCacheSlot* slot = nullptr;
        for (const ShowCacheSlot& s : show->cache)
            if (s.page == int16_t(show->currentPage))
                slot = &s;
        // A failure leaves only this function, before m_checks is raised.
        // KeysAndClicksStepOverVisiblePages compares that count with the pages seen, so a
        // comparison that was cut short shows there too.
        ASSERT_NE(slot, nullptr) << "page " << show->currentPage << " not in the cache";
        auto page = testkit::snapshot(slot->bitmap);
        auto image = testkit::snapshotDC(show->imageDC);
        auto window = headless::CaptureWindow(show->window);
        ASSERT_TRUE(page && image && window);
        testkit::Image screen = testkit::snapshot(*window);
        // Pixels are stored row by row from the top, so shortening the vector keeps the upper
        // rows: 408 rows of a 640 wide window are 640 * 408 pixels. `rows` must not exceed the
        // height, or resize would add pixels instead.
        if (rows >= 0) {
            page->pixels.resize(size_t(page->width) * rows);
            page->height = rows;
            screen.pixels.resize(size_t(screen.width) * rows);
            screen.height = rows;
            image->pixels.resize(size_t(image->width) * rows);
            image->height = rows;
        }
        // The cached page is the reference for both comparisons, so a failure tells whether the
        // window or the screen copy has drifted from it.
        EXPECT_EQ(testkit::countDifferences(*page, screen), 0) << "page " << show->currentPage;
        EXPECT_EQ(testkit::countDifferences(*page, *image), 0) << "page " << show->currentPage;
        m_checks++;
    }

    // Answers 0 to every code and only records it. For code 14 that means this show is not an
    // entry of a play list, which is why the go-to-page dialog names the file.
    static uintptr_t Owner(uintptr_t data, UINT code, uintptr_t a, uintptr_t) {
        auto* self = reinterpret_cast<ShowRunTest*>(data);
        self->m_ownerCodes.push_back(int(code));
        if (code == 14)
            return 0;
        (void)a;
        return 0;
    }

    // The key is captured by value, since the step runs long after this call has returned.
    static Step Key(int vk) {
        return [vk](ShowObj*) { headless::PressKey(vk); };
    }
    static Step ClickAt(int x, int y, MouseButton b = MouseButton::Left) {
        return [x, y, b](ShowObj*) { headless::Click(POINT{x, y}, b); };
    }
    static Step FireTimer() {
        // Plays one tick of the advance timer: the virtual time moves on by the whole delay, then
        // WM_TIMER is posted as the system would. It needs an armed timer, and a tick without one
        // fails the test.
        return [](ShowObj* show) {
            ASSERT_TRUE(g_timer.armed);
            g_now += g_timer.elapse;
            PostMessageA(show->window, WM_TIMER, SHOW_TIMER_ADVANCE, 0);
        };
    }

    static inline HMODULE s_resources = nullptr;
    // A test may put another table here before it calls play, as the palette test does.
    const ShowPageSource* m_source = FakePages::source();
    ShowObj* m_show = nullptr;
    std::deque<Step> m_queue; // the idle handler may be copied: its state lives here
    // Turned off where something besides the page is drawn on the window, such as a pen stroke or
    // the panel.
    bool m_checkScreens = true;
    // play adds to this list and does not clear it, so a test that plays more than once has to
    // empty it in between.
    std::vector<WORD> m_seen;
    std::vector<int> m_ownerCodes;
    int m_checks = 0;
};

TEST_F(ShowRunTest, KeysAndClicksStepOverVisiblePages) {
    FakePages pages = MakePages(5);
    pages.pages[2].hidden = 1; // page 3
    // Codes other than 100, so that the window is also compared after transitions, which build the
    // page up in parts.
    pages.pages[1].transition = 103;
    pages.pages[3].transition = 116;
    pages.pages[4].transition = 119;
    int32_t r = play(pages, {Key(VK_NEXT), Key(VK_NEXT), Key(VK_BACK), Key(VK_PRIOR), Key(VK_PRIOR),
                             Key(VK_SPACE), Key(VK_SPACE), Key(VK_HOME), Key(VK_END),
                             ClickAt(100, 100), ClickAt(100, 100, MouseButton::Right),
                             Key(VK_RETURN), Key(VK_NEXT), Key(VK_NEXT)});
    EXPECT_EQ(r, 0);
    // 1, then 2, 4 (3 hidden), back 2, 1, 1 again; Space twice, Home and End
    // change nothing; click forward, right click back; Enter, Page Down to 5.
    std::vector<WORD> want{1, 2, 4, 2, 1, 1, 1, 1, 1, 1, 2, 1, 2, 4, 5};
    EXPECT_EQ(m_seen, want);
    // 14 steps give 15 looks, because the last turn looks at the screen before it finds the queue
    // empty. Each look must also have come to the end of checkScreen.
    EXPECT_EQ(m_checks, int(want.size()));
    EXPECT_EQ(pages.current, 5); // the shown page becomes the document's current one
}

TEST_F(ShowRunTest, LastPageEndsTheShowOrLoops) {
    FakePages pages = MakePages(3);
    ShowObj* show = nullptr;
    // The third Page Down comes on page 3, the last, and ends the show by itself, so no fourth
    // page is recorded and Ctrl+C is not needed.
    int32_t r = play(pages, {Key(VK_NEXT), Key(VK_NEXT), Key(VK_NEXT)}, 1, 0, &show);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(m_seen, (std::vector<WORD>{1, 2, 3}));
    EXPECT_FALSE(ShowHasWindow(show));
    ShowFree(show);

    m_seen.clear();
    pages = MakePages(3);
    pages.pages[0].hidden = 1;
    std::vector<Step> steps{Key(VK_NEXT), Key(VK_NEXT), Key(VK_NEXT)};
    // Made by hand and not through play, because the option has to be set between making the show
    // and running it.
    ShowObj* s2 =
        ShowCreateWithPages(FakePages::source(), &pages, nullptr, nullptr, uintptr_t(this), &Owner);
    // Option 1 makes the show loop. It then no longer ends at the last page, and the Ctrl+C after
    // the three steps stops it.
    ShowSetOption(s2, 1, 1);
    std::deque<Step> q(steps.begin(), steps.end());
    EXPECT_EQ(runSteps(s2, q, 0,
                       [&] {
                           m_seen.push_back(s2->currentPage);
                           checkScreen(s2);
                       }),
              0);
    ShowFree(s2);
    // Starts at the first visible page (2), loops from 3 back to 2.
    EXPECT_EQ(m_seen, (std::vector<WORD>{2, 3, 2, 3}));
}

TEST_F(ShowRunTest, TimedShowAdvancesOnTheVirtualTimer) {
    FakePages pages = MakePages(3);
    ShowObj* show = ShowCreateWithPages(FakePages::source(), &pages, nullptr, nullptr, 0, nullptr);
    ShowSetOption(show, 12, 1);
    // The pages themselves ask for 3 seconds and do not advance by themselves. The delay of 2000
    // ms thus shows that options 12 and 13 override both.
    ShowSetOption(show, 13, 2);
    std::vector<UINT> delays;
    int fired = 0;
    headless::SetIdleHandler([&]() {
        m_seen.push_back(show->currentPage);
        checkScreen(show);
        // 0 stands for a timer that is not armed, so one list records both whether a page is timed
        // and for how long.
        delays.push_back(g_timer.armed ? g_timer.elapse : 0);
        // Pages 1, 2 and 3 each get one tick, and the one on page 3 ends the show. Ctrl+C is the
        // way out if the timer is not armed or the show goes on too long.
        if (fired++ < 3 && g_timer.armed) {
            PostMessageA(show->window, WM_TIMER, SHOW_TIMER_ADVANCE, 0);
            return true;
        }
        headless::PressChord({VK_CONTROL, 'C'});
        return true;
    });
    EXPECT_EQ(ShowRun(show, nullptr, 1, 0, nullptr), 0);
    ShowFree(show);
    EXPECT_EQ(m_seen, (std::vector<WORD>{1, 2, 3}));
    EXPECT_EQ(delays, (std::vector<UINT>{2000, 2000, 2000}));
}

TEST_F(ShowRunTest, OnlyPagesThatAdvanceByThemselvesSetTheTimer) {
    FakePages pages = MakePages(3);
    pages.pages[1].advances = 1;
    pages.pages[1].seconds = 7;
    std::vector<UINT> delays;
    ShowObj* show = ShowCreateWithPages(FakePages::source(), &pages, nullptr, nullptr, 0, nullptr);
    // Page Down leads to page 2, the only page that is timed, and the tick leads on to page 3.
    std::deque<Step> q{Key(VK_NEXT), FireTimer()};
    EXPECT_EQ(runSteps(show, q, 0,
                       [&] {
                           m_seen.push_back(show->currentPage);
                           delays.push_back(g_timer.armed ? g_timer.elapse : 0);
                       }),
              0);
    ShowFree(show);
    EXPECT_EQ(m_seen, (std::vector<WORD>{1, 2, 3}));
    // The 7 seconds of page 2 become 7000 ms. The 0 for page 3 proves that the timer is stopped on
    // leaving page 2 and not just left unused.
    EXPECT_EQ(delays, (std::vector<UINT>{0, 7000, 0}));
}

TEST_F(ShowRunTest, EveryPageChangeRestartsTheAdvanceTimerForTheNewPage) {
    // Page 5 advances after 5 s, page 4 after 3 s, the others not: stepping
    // back from 5 must not leave its timer running on pages 4 and 3.
    FakePages pages = MakePages(5);
    pages.pages[3].advances = 1;
    pages.pages[3].seconds = 3;
    pages.pages[4].advances = 1;
    pages.pages[4].seconds = 5;
    std::vector<UINT> delays;
    ShowObj* show = ShowCreateWithPages(FakePages::source(), &pages, nullptr, nullptr, 0, nullptr);
    // Four steps forward reach page 5 and two back end on page 3, so both timed pages are entered,
    // page 4 from either side.
    std::deque<Step> q{Key(VK_NEXT), Key(VK_NEXT), Key(VK_NEXT), Key(VK_NEXT), Key(VK_PRIOR),
                       Key(VK_PRIOR)};
    EXPECT_EQ(runSteps(show, q, 0,
                       [&] {
                           m_seen.push_back(show->currentPage);
                           delays.push_back(g_timer.armed ? g_timer.elapse : 0);
                       }),
              0);
    ShowFree(show);
    EXPECT_EQ(m_seen, (std::vector<WORD>{1, 2, 3, 4, 5, 4, 3}));
    EXPECT_EQ(delays, (std::vector<UINT>{0, 0, 0, 3000, 5000, 3000, 0}));
}

TEST_F(ShowRunTest, CacheDrawsEachPageOnceForwardAndRedrawsARecycledSlotBack) {
    FakePages pages = MakePages(4);
    play(pages,
         {Key(VK_NEXT), Key(VK_NEXT), Key(VK_NEXT), Key(VK_PRIOR), Key(VK_PRIOR), Key(VK_PRIOR)});
    EXPECT_EQ(m_seen, (std::vector<WORD>{1, 2, 3, 4, 3, 2, 1}));
    // Forward: each page drawn once (ahead of its step). Back at page 1,
    // whose slot was recycled for page 4, it is drawn again.
    EXPECT_EQ(pages.draws, (std::vector<int>{2, 1, 1, 1}));
}

TEST_F(ShowRunTest, KeyDuringAPausedStepStepsOnce) {
    FakePages pages = MakePages(4);
    // Space pauses; the click's step waits in its pump; Page Down inside
    // that pump ends the pause and lets the waiting step go on, once.
    std::vector<WORD> inPump;
    play(pages, {Key(VK_SPACE), ClickAt(50, 50), [&](ShowObj* s) {
                     // This step runs inside the pump of the click that is still waiting, so the
                     // show is looked at in the middle of a step. The counter is 1 because one
                     // step waits there.
                     inPump.push_back(WORD(s->pausedStepWaiting));
                     headless::PressKey(VK_NEXT);
                 }});
    EXPECT_EQ(inPump, (std::vector<WORD>{1}));
    // Page 2 and not 3: the key releases the waiting click and does not add a step of its own.
    EXPECT_EQ(m_seen.back(), 2);
}

TEST_F(ShowRunTest, TimerDuringANestedPumpIsHeldAndReplayedOnce) {
    // Space pauses; a click (forward) or right click (back) waits in its
    // pump; two ticks arrive there and are held; Space ends the pause.
    struct Case {
        MouseButton button;
        std::vector<WORD> seen;
    } cases[] = {
        // Forward: the waiting step shows page 2, which gets its own
        // time; the ticks held for page 1 do not cut it short.
        {MouseButton::Left, {1, 1, 1, 1, 2, 3}},
        // Back at page 1 moves nothing: the held ticks, replayed once,
        // advance page 1 by one page.
        {MouseButton::Right, {1, 1, 1, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        FakePages pages = MakePages(5);
        // With every page timed, a held tick that was wrongly replayed would move the show on and
        // be seen in the list of pages.
        for (auto& p : pages.pages) {
            p.advances = 1;
            p.seconds = 1;
        }
        // play is run once for each button and adds to the same list.
        m_seen.clear();
        int heldInPump = 0;
        bool page2Timed = false;
        play(pages, {Key(VK_SPACE), ClickAt(50, 50, c.button),
                     [&](ShowObj* s) {
                         // Two ticks, so that the replay can be told from a simple queue:
                         // replaying both would take the show one page further than expected.
                         PostMessageA(s->window, WM_TIMER, SHOW_TIMER_ADVANCE, 0);
                         PostMessageA(s->window, WM_TIMER, SHOW_TIMER_ADVANCE, 0);
                     },
                     [&](ShowObj* s) {
                         // Any value but 0 means that ticks are being held; the page must still be
                         // 1, so they have not acted inside the pump.
                         heldInPump = int(s->deferredTimers != 0);
                         EXPECT_EQ(s->currentPage, 1);
                         headless::PressKey(VK_SPACE); // the pause ends; the step goes on
                     },
                     [&](ShowObj* s) {
                         // Page 2 must have a fresh timer with its full 1000 ms whichever way it
                         // was reached, by the waiting click or by the held ticks.
                         page2Timed =
                             s->currentPage == 2 && g_timer.armed && g_timer.elapse == 1000;
                         FireTimer()(s);
                     }});
        EXPECT_EQ(heldInPump, 1) << int(c.button);
        EXPECT_TRUE(page2Timed) << int(c.button);
        // Six looks: before Space, before the click, twice inside the pump, on page 2, and on page
        // 3 after the fired timer.
        EXPECT_EQ(m_seen, c.seen) << int(c.button);
    }
}

TEST_F(ShowRunTest, ThePaletteOfTheShownPageStaysTheShowPalette) {
    // Each page has a palette of its own; drawing the next page ahead must
    // not make its palette the one F9, a palette query or a resume realize.
    m_source = FakePages::sourceWithPalettes();
    FakePages pages = MakePages(4);
    std::vector<WORD> wrong;
    auto check = [&](ShowObj* s) {
        // The palette belonging to the shown page is taken from its cache slot and not from the
        // show, since show->palette is what is being tested.
        HPALETTE own = nullptr;
        for (const ShowCacheSlot& slot : s->cache)
            if (slot.page == int16_t(s->currentPage))
                own = slot.palette;
        // Three places must agree: the slot of the shown page, the show's palette and the palette
        // selected into the window's DC. Pages that fail are collected, so that the run goes on to
        // its end.
        if (!own || s->palette != own || GetCurrentObject(s->windowDC, OBJ_PAL) != own)
            wrong.push_back(s->currentPage);
    };
    // The key is handled only after this step has returned, so the effect of F9 is checked by the
    // `check` in the next turn.
    Step checkThenF9 = [&](ShowObj* s) {
        check(s);
        headless::PressKey(VK_F9);
    };
    play(pages, {checkThenF9, check, Key(VK_NEXT), checkThenF9, check, Key(VK_NEXT), checkThenF9,
                 check, Key(VK_PRIOR), checkThenF9, check});
    EXPECT_EQ(m_seen, (std::vector<WORD>{1, 1, 1, 2, 2, 2, 3, 3, 3, 2, 2, 2}));
    EXPECT_TRUE(wrong.empty()) << "wrong palette on page " << (wrong.empty() ? 0 : wrong[0]);
}

TEST_F(ShowRunTest, EscapeOpensTheGotoDialogListingVisiblePages) {
    ASSERT_NE(s_resources, nullptr);
    FakePages pages = MakePages(4);
    pages.pages[1].hidden = 1;
    pages.pages[2].hidden = 1;
    pages.path = "/decks/talk.prs";
    std::vector<std::string> lines;
    char fileText[64] = {};
    play(pages, {Key(VK_ESCAPE), [&](ShowObj*) {
                     HWND dlg = GetActiveWindow();
                     // The path is "/decks/talk.prs" and the dialog shows only its last part,
                     // "talk.prs".
                     GetDlgItemTextA(dlg, SHOW_GOTO_FILE, fileText, sizeof fileText);
                     HWND list = GetDlgItem(dlg, SHOW_GOTO_LIST);
                     ASSERT_NE(list, nullptr);
                     int n = int(SendMessageA(list, LB_GETCOUNT, 0, 0));
                     for (int i = 0; i < n; i++) {
                         // LB_GETTEXT is not told the size of the buffer, so 64 bytes have to hold
                         // the longest line of the list.
                         char text[64] = {};
                         SendMessageA(list, LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text));
                         lines.push_back(text);
                     }
                     SendMessageA(list, LB_SETCURSEL, 1, 0);
                     PostMessageA(dlg, WM_COMMAND, IDOK, 0);
                 }});
    EXPECT_EQ(lines, (std::vector<std::string>{"1 Page 1", "2 Page 4"}));
    EXPECT_STREQ(fileText, "talk.prs");              // outside a list the dialog names the file
    EXPECT_EQ(m_seen, (std::vector<WORD>{1, 1, 4})); // the middle one while the dialog is up
}

TEST_F(ShowRunTest, TheShowFillsTheMonitorItsOwnerIsOn) {
    ASSERT_NE(s_resources, nullptr);
    const RECT second{640, 0, 1440, 600};
    // The second monitor begins at x = 640, right of the first, and is 800 by 600. The different
    // size shows which monitor the show measured.
    headless::UseHeadlessMonitors({{RECT{0, 0, 640, 480}, 60}, {second, 75}});
    // The owner covers x from 900 to 1100 and y from 200 to 300, which lies wholly on the second
    // monitor.
    HWND owner = CreateWindowExA(0, "Static", "Owner", WS_POPUP | WS_VISIBLE, 900, 200, 200, 100,
                                 nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(owner, nullptr);
    auto inSecond = [&](HWND w) {
        RECT r;
        GetWindowRect(w, &r);
        return r.left >= second.left && r.top >= second.top && r.right <= second.right &&
               r.bottom <= second.bottom;
    };
    FakePages pages = MakePages(2);
    ShowObj* show =
        ShowCreateWithPages(m_source, &pages, nullptr, nullptr, uintptr_t(this), &Owner);
    ASSERT_NE(show, nullptr);
    RECT shown{};
    bool dialogThere = false;
    std::deque<Step> q{[&](ShowObj* s) {
                           // Taken while the show runs, because the window does not outlive the
                           // run.
                           GetWindowRect(s->window, &shown);
                           checkScreen(s);
                           headless::PressKey(VK_ESCAPE);
                       },
                       [&](ShowObj* s) {
                           HWND dlg = GetActiveWindow();
                           // The active window must be a dialog and not the show itself, whose own
                           // window would pass the position check as well.
                           dialogThere = dlg && dlg != s->window && inSecond(dlg);
                           PostMessageA(dlg, WM_COMMAND, IDCANCEL, 0);
                       }};
    EXPECT_EQ(runSteps(show, q, 0, {}, 1, nullptr, owner), 0);
    EXPECT_EQ(shown.left, second.left);
    EXPECT_EQ(shown.top, second.top);
    EXPECT_EQ(shown.right, second.right);
    EXPECT_EQ(shown.bottom, second.bottom);
    EXPECT_EQ(show->showWidth, 800);
    EXPECT_EQ(show->showHeight, 600);
    EXPECT_TRUE(dialogThere) << "the go-to-page dialog is not on the show's monitor";
    ShowFree(show);
    DestroyWindow(owner);
    headless::UseHeadlessScreen(640, 480);
}

TEST_F(ShowRunTest, EndShowButtonEndsAListRunWithResultOne) {
    ASSERT_NE(s_resources, nullptr);
    FakePages pages = MakePages(3);
    int32_t r = play(pages,
                     {Key(VK_NEXT), Key(VK_ESCAPE),
                      [&](ShowObj*) {
                          HWND dlg = GetActiveWindow();
                          PostMessageA(dlg, WM_COMMAND, SHOW_GOTO_END_SHOW, 0);
                      }},
                     1, SHOW_LIST_RUN);
    EXPECT_EQ(r, 1);
    // The second 2 is the turn in which the dialog is open over page 2.
    EXPECT_EQ(m_seen, (std::vector<WORD>{1, 2, 2}));
    // Owner told before and after the run, and asked to free the list's show.
    EXPECT_EQ(m_ownerCodes.front(), 4);
    EXPECT_NE(std::find(m_ownerCodes.begin(), m_ownerCodes.end(), 11), m_ownerCodes.end());
    EXPECT_EQ(m_ownerCodes.back(), 8);
}

TEST_F(ShowRunTest, CloseCommandAndGotoCommand) {
    FakePages pages = MakePages(4);
    // Next is tried once as WMU_COMMAND and once as WM_COMMAND, and both step. From 1 the show
    // goes to 2, 3 and back to 2; the redraw keeps 2, and close ends it.
    int32_t r = play(pages,
                     {[](ShowObj* s) { PostMessageA(s->window, WMU_COMMAND, SHOWCMD_NEXT, 0); },
                      [](ShowObj* s) { PostMessageA(s->window, WM_COMMAND, SHOWCMD_NEXT, 0); },
                      [](ShowObj* s) { PostMessageA(s->window, WM_COMMAND, SHOWCMD_PREV, 0); },
                      [](ShowObj* s) { PostMessageA(s->window, WM_COMMAND, SHOWCMD_REDRAW, 0); },
                      [](ShowObj* s) { PostMessageA(s->window, WM_COMMAND, SHOWCMD_CLOSE, 0); }},
                     1, SHOW_LIST_RUN);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(m_seen, (std::vector<WORD>{1, 2, 3, 2, 2}));
}

TEST_F(ShowRunTest, NoVisiblePageMeansNoShow) {
    // A list run answers how the list goes on (0: the next entry), never
    // the failure, which a list would take for "play again".
    struct Case {
        uint32_t mode;
        int32_t result;
    } cases[] = {{0, -1}, {SHOW_LIST_RUN, 0}};
    for (const Case& c : cases) {
        FakePages pages = MakePages(2);
        pages.pages[0].hidden = pages.pages[1].hidden = 1;
        ShowObj* show =
            ShowCreateWithPages(FakePages::source(), &pages, nullptr, nullptr, 0, nullptr);
        // No idle handler is set, so the run has to return before it enters its message loop;
        // nothing here would end a show that started.
        EXPECT_EQ(ShowRun(show, nullptr, 1, c.mode, nullptr), c.result) << c.mode;
        // With no visible page the show does not leave a window behind.
        EXPECT_FALSE(ShowHasWindow(show));
        ShowFree(show);
    }
}

TEST_F(ShowRunTest, PenStrokeDrawsOnTheScreenOnlyAndDoesNotStep) {
    FakePages pages = MakePages(3);
    // The stroke makes the window differ from the page, so the comparison is made by hand in the
    // last step instead.
    m_checkScreens = false;
    uint32_t onStroke = 0, pagePixel = 0;
    play(pages, {[](ShowObj*) {
                     headless::MoveMouse(POINT{300, 300});
                 }, // wakes the pointer
                 [](ShowObj*) { headless::MouseDown(); },
                 [](ShowObj*) {
                     headless::MoveMouse(POINT{320, 300});
                 },
                 [](ShowObj*) { headless::MouseUp(); },
                 [&](ShowObj* s) {
                     // (310, 300) is half way along the stroke from (300, 300) to (320, 300). The
                     // same point in the screen copy still has the page's colour.
                     onStroke = headless::ClientPixel(s->window, 310, 300);
                     auto image = testkit::snapshotDC(s->imageDC);
                     pagePixel = image->at(310, 300);
                     headless::Click(POINT{320, 300}); // a click without a stroke steps
                 },
                 [&](ShowObj* s) { checkScreen(s); }});
    EXPECT_NE(onStroke, pagePixel); // the stroke is on the window, not in the screen copy
    // Pressing, moving and releasing the button leave page 1 up; only the later click brings page
    // 2, and the last step checks that the stroke has not come along.
    EXPECT_EQ(m_seen, (std::vector<WORD>{1, 1, 1, 1, 1, 2, 2}));
}

TEST_F(ShowRunTest, SwitchingAwayAndBackSwallowsTheNextClick) {
    FakePages pages = MakePages(3);
    uint32_t flagsAway = 0;
    // Losing the focus pauses the show; getting it back leaves the page as it is. The first click
    // after that is taken only as the return to the show, and the second one steps.
    play(pages, {[](ShowObj*) { headless::SetApplicationFocus(false); },
                 [&](ShowObj* s) {
                     flagsAway = s->flags;
                     headless::SetApplicationFocus(true);
                 },
                 ClickAt(100, 100), ClickAt(100, 100)});
    // Comparing with the whole mask requires both bits; a test for nonzero would pass with just
    // one of them.
    EXPECT_EQ(flagsAway & (SHOW_PAUSED | SHOW_STOP), uint32_t(SHOW_PAUSED | SHOW_STOP));
    EXPECT_EQ(m_seen, (std::vector<WORD>{1, 1, 1, 1, 2}));
}

TEST_F(ShowRunTest, SystemCloseActsAsEscapeAndCKeyTogglesThePanel) {
    ASSERT_NE(s_resources, nullptr);
    FakePages pages = MakePages(3);
    pages.pages[1].advances = 1;
    m_checkScreens = false; // the panel covers a corner of the page (checked in the panels' tests)
    HWND dialogSeen = nullptr;
    std::vector<int32_t> panel;
    // The system uses the low four bits of a WM_SYSCOMMAND parameter for itself. The added 3
    // checks that they are masked off before the comparison with SC_CLOSE.
    play(pages, {[](ShowObj* s) { PostMessageA(s->window, WM_SYSCOMMAND, SC_CLOSE | 3, 0); },
                 [&](ShowObj* s) {
                     dialogSeen = GetActiveWindow();
                     EXPECT_NE(dialogSeen, s->window);
                     PostMessageA(dialogSeen, WM_COMMAND, IDCANCEL, 0);
                 },
                 Key('C'),
                 [&](ShowObj* s) {
                     panel.push_back(ShowGetOption(s, 4));
                     headless::PressKey(VK_NEXT);
                 },
                 Key('C'), // not on a page that advances by itself
                 [&](ShowObj* s) { panel.push_back(ShowGetOption(s, 4)); }});
    EXPECT_NE(dialogSeen, nullptr);
    // The first 1 is the panel switched on at page 1. Page 2 advances by itself and ignores the
    // key there; had it toggled, the second value would be 0.
    EXPECT_EQ(panel, (std::vector<int32_t>{1, 1}));
    EXPECT_EQ(m_seen, (std::vector<WORD>{1, 1, 1, 1, 2, 2, 2}));
}

TEST_F(ShowRunTest, PrintPreviewCountsEveryPageWrapsAndEndsWithAPrintRequest) {
    FakePages pages = MakePages(3);
    pages.pages[1].hidden = 1;
    pages.pages[1].transition = 116; // no transitions in a preview
    ShowObj* show = ShowCreateWithPages(FakePages::source(), &pages, nullptr, nullptr, 0, nullptr);
    // Options 12 and 6 are set to prove that a preview suspends timing and beeps and puts both
    // options back afterwards.
    ShowSetOption(show, 12, 1);
    ShowSetOption(show, 6, 1);
    std::vector<int> buttonXs;
    std::deque<Step> q{
        Key(VK_NEXT), Key(VK_NEXT), Key(VK_NEXT), Key(VK_PRIOR), [&](ShowObj* s) {
            // The order of the list is the order expected on the screen from left to right. A
            // button that is not found gives -1, which fails the check for 0 or more below.
            for (int id : {SHOWCMD_PREV, SHOWCMD_NEXT, SHOWCMD_PRINT, SHOWCMD_CLOSE}) {
                HWND b = GetDlgItem(s->window, id);
                RECT r{};
                GetWindowRect(b, &r);
                buttonXs.push_back(b ? int(r.left) : -1);
            }
            PostMessageA(s->window, WM_COMMAND, SHOWCMD_PRINT, 0);
        }};
    // The counter runs on over all tests, so only a comparison with its value before the run tells
    // anything.
    int beeps = headless::BeepCount();
    EXPECT_EQ(runSteps(show, q, SHOW_PREVIEW,
                       [&] {
                           m_seen.push_back(show->currentPage);
                           // 480 * 85 / 100 gives 408, so the upper 408 rows are compared and the
                           // 72 below, where the buttons are, are left out.
                           checkScreen(show, 480 * 85 / 100); // the buttons sit in the bottom band
                           EXPECT_FALSE(g_timer.armed);       // no timed advance in a preview
                       }),
              1);
    EXPECT_EQ(m_seen, (std::vector<WORD>{1, 2, 3, 1, 3}));
    EXPECT_EQ(headless::BeepCount(), beeps); // option 6 is off during the preview
    ASSERT_EQ(buttonXs.size(), 4u);
    for (int i = 0; i < 4; i++)
        EXPECT_GE(buttonXs[i], 0) << i;
    EXPECT_LT(buttonXs[0], buttonXs[1]);
    EXPECT_LT(buttonXs[1], buttonXs[2]);
    EXPECT_LT(buttonXs[2], buttonXs[3]);
    EXPECT_EQ(ShowGetOption(show, 12), 1); // restored after the run
    EXPECT_EQ(ShowGetOption(show, 6), 1);
    // The preview shows page 2 without its transition but must not store that in the page.
    EXPECT_EQ(pages.pages[1].transition, 116);
    ShowFree(show);
}

TEST_F(ShowRunTest, TutorShowIsCentredOnABlackFrame) {
    headless::UseHeadlessScreen(1024, 768);
    FakePages pages = MakePages(2);
    ShowObj* show = ShowCreateWithPages(FakePages::source(), &pages, nullptr, nullptr, 0, nullptr);
    ShowSetOption(show, 14, 1);
    RECT window{}, frame{};
    bool frameVisible = false;
    std::deque<Step> q{ClickAt(500, 400, MouseButton::Right), [&](ShowObj* s) {
                           // Both rectangles are read during the run, since tutorWindow is null
                           // once the run is over.
                           GetWindowRect(s->window, &window);
                           GetWindowRect(s->tutorWindow, &frame);
                           frameVisible = IsWindowVisible(s->tutorWindow);
                           headless::PressChord({VK_CONTROL, 'C'});
                       }};
    EXPECT_EQ(runSteps(show, q, 0, [&] { m_seen.push_back(show->currentPage); }), 0);
    // The show is 640 by 480 on a screen of 1024 by 768, so its left edge is (1024 - 640) / 2 =
    // 192 and its top (768 - 480) / 2 = 144.
    EXPECT_EQ(window.left, 192);
    EXPECT_EQ(window.top, 144);
    EXPECT_EQ(window.right - window.left, 640);
    EXPECT_EQ(window.bottom - window.top, 480);
    EXPECT_EQ(frame.right - frame.left, 1024);
    EXPECT_TRUE(frameVisible);
    EXPECT_EQ(m_seen, (std::vector<WORD>{1, 1})); // the right button does nothing
    EXPECT_EQ(show->tutorWindow, nullptr);
    ShowFree(show);
}

TEST_F(ShowRunTest, StepMarkGoesOnTheWindowOnly) {
    FakePages pages = MakePages(3);
    ShowObj* show = ShowCreateWithPages(FakePages::source(), &pages, nullptr, nullptr, 0, nullptr);
    ShowSetOption(show, 7, 1);
    // -1 is outside what a count can be, so a run in which the handler was not called fails the
    // check below.
    long differences = -1;
    headless::SetIdleHandler([&]() {
        // Compared with the screen copy this time, as that is what later repaints rely on; the
        // mark must not get into it.
        auto image = testkit::snapshotDC(show->imageDC);
        auto window = headless::CaptureWindow(show->window);
        testkit::Image screen = testkit::snapshot(*window);
        differences = testkit::countDifferences(*image, screen);
        headless::PressChord({VK_CONTROL, 'C'});
        return true;
    });
    EXPECT_EQ(ShowRun(show, nullptr, 1, 0, nullptr), 0);
    // A mark in the bottom right corner; the screen copy keeps the page.
    EXPECT_GT(differences, 0);
    // The mark may change at most a square of 64 by 64, that is fewer than 4096 pixels. A page
    // that was drawn wrongly would change far more.
    EXPECT_LT(differences, 64 * 64);
    ShowFree(show);
}

TEST_F(ShowRunTest, BeepOptionSoundsOncePerDisplay) {
    FakePages pages = MakePages(3);
    ShowObj* show = ShowCreateWithPages(FakePages::source(), &pages, nullptr, nullptr, 0, nullptr);
    ShowSetOption(show, 6, 1);
    int before = headless::BeepCount();
    std::deque<Step> q{Key(VK_NEXT), Key(VK_NEXT), Key(VK_NEXT)};
    EXPECT_EQ(runSteps(show, q), 0);
    // Three displays, pages 1, 2 and 3, give three beeps. The third Page Down ends the show and
    // displays nothing, so it adds none.
    EXPECT_EQ(headless::BeepCount() - before, 3);
    ShowFree(show);
}

// The owner of a two-entry play list: this show is entry 1, entry 2 is
// another show with pages of its own.
struct ListOwner {
    // The show of entry 2. The owner only hands it out; the test that made it frees it.
    ShowObj* other = nullptr;
    uintptr_t home = 1; // 0: this show is not one of the list's entries
    // Each call with its code and first argument, in order, so that the tests can look for a code
    // and check the entry or page sent with it.
    std::vector<std::pair<UINT, uintptr_t>> calls;
    static uintptr_t Proc(uintptr_t data, UINT code, uintptr_t a, uintptr_t) {
        auto* self = reinterpret_cast<ListOwner*>(data);
        self->calls.push_back({code, a});
        switch (code) {
        // The names of the entries, which count from 1. The 0 for entry 3 ends the list, so the
        // dialog shows two.
        case 13:
            return a == 1 ? uintptr_t("first.prs") : a == 2 ? uintptr_t("second.prs") : 0;
        case 14:
            return self->home;
        // Opens an entry. Only entry 2 has a show to give; entry 1 is the show already running and
        // is answered with 0.
        case 16:
            return a == 2 ? reinterpret_cast<uintptr_t>(self->other) : 0;
        default:
            return 0;
        }
    }
};

TEST_F(ShowRunTest, GotoDialogSwitchesToAnotherListEntry) {
    ASSERT_NE(s_resources, nullptr);
    FakePages pages = MakePages(2), otherPages = MakePages(3);
    otherPages.pages[0].title = "Other 1";
    otherPages.pages[2].title = "Other 3";
    ListOwner owner;
    // Both shows answer to the list's owner (code 15 goes through the shown one).
    owner.other = ShowCreateWithPages(FakePages::source(), &otherPages, nullptr, nullptr,
                                      reinterpret_cast<uintptr_t>(&owner), &ListOwner::Proc);
    ShowObj* show = ShowCreateWithPages(FakePages::source(), &pages, nullptr, nullptr,
                                        reinterpret_cast<uintptr_t>(&owner), &ListOwner::Proc);
    int entries = 0;
    std::string lastLine;
    std::deque<Step> q{
        Key(VK_ESCAPE), [&](ShowObj*) {
            HWND dlg = GetActiveWindow();
            HWND combo = GetDlgItem(dlg, SHOW_GOTO_ENTRIES);
            entries = int(SendMessageA(combo, CB_GETCOUNT, 0, 0));
            // Index 1 is entry 2, because here the entries are the whole content of the box.
            // CB_SETCURSEL does not notify the dialog, so the selection change is sent below; it
            // fills the page list anew.
            SendMessageA(combo, CB_SETCURSEL, 1, 0);
            SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(SHOW_GOTO_ENTRIES, CBN_SELCHANGE),
                         reinterpret_cast<LPARAM>(combo));
            HWND list = GetDlgItem(dlg, SHOW_GOTO_LIST);
            int n = int(SendMessageA(list, LB_GETCOUNT, 0, 0));
            char text[64] = {};
            // The last line is taken from the newly filled list, so its text shows whether the
            // pages are those of the other show.
            SendMessageA(list, LB_GETTEXT, WPARAM(n - 1), reinterpret_cast<LPARAM>(text));
            lastLine = text;
            SendMessageA(list, LB_SETCURSEL, WPARAM(n - 1), 0);
            PostMessageA(dlg, WM_COMMAND, IDOK, 0);
        }};
    // 2 is the number of the entry to play next, not an error or a page.
    EXPECT_EQ(runSteps(show, q, SHOW_LIST_RUN), 2);
    EXPECT_EQ(entries, 2);
    EXPECT_EQ(lastLine, "3 Other 3");
    // Entry 2 becomes current and starts at its page 3.
    auto it =
        std::find_if(owner.calls.begin(), owner.calls.end(), [](auto& c) { return c.first == 15; });
    // Asserted before `it` is used below, since the end of the vector must not be read.
    ASSERT_NE(it, owner.calls.end());
    EXPECT_EQ(it->second, 3u);
    ShowFree(owner.other);
    ShowFree(show);
}

TEST_F(ShowRunTest, GotoDialogListsAShowOutsideTheListFirstByItsFileName) {
    ASSERT_NE(s_resources, nullptr);
    FakePages pages = MakePages(2), otherPages = MakePages(3);
    pages.path = "/decks/linked.prs";
    ListOwner owner;
    // With 0 as the answer to code 14 the running show has no entry number of its own. The dialog
    // therefore adds it in front of the two entries.
    owner.home = 0; // opened by a click action, not from the list
    owner.other = ShowCreateWithPages(FakePages::source(), &otherPages, nullptr, nullptr,
                                      reinterpret_cast<uintptr_t>(&owner), &ListOwner::Proc);
    ShowObj* show = ShowCreateWithPages(FakePages::source(), &pages, nullptr, nullptr,
                                        reinterpret_cast<uintptr_t>(&owner), &ListOwner::Proc);
    std::vector<std::string> items;
    LRESULT selected = -1;
    std::deque<Step> q{
        Key(VK_ESCAPE), [&](ShowObj*) {
            HWND dlg = GetActiveWindow();
            HWND combo = GetDlgItem(dlg, SHOW_GOTO_ENTRIES);
            selected = SendMessageA(combo, CB_GETCURSEL, 0, 0);
            int chosen = -1;
            // The entry is looked up by its text because the added first line shifts the indexes:
            // "second.prs" is now at 2, and an index is no longer simply the entry number less
            // one.
            for (int i = 0; i < int(SendMessageA(combo, CB_GETCOUNT, 0, 0)); i++) {
                char text[64] = {};
                SendMessageA(combo, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text));
                items.push_back(text);
                if (items.back() == "second.prs")
                    chosen = i;
            }
            SendMessageA(combo, CB_SETCURSEL, WPARAM(chosen), 0);
            SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(SHOW_GOTO_ENTRIES, CBN_SELCHANGE),
                         reinterpret_cast<LPARAM>(combo));
            PostMessageA(dlg, WM_COMMAND, IDOK, 0);
        }};
    // Choosing "second.prs" opens list entry 2, which the show hands on.
    EXPECT_EQ(runSteps(show, q, SHOW_LIST_RUN), 2);
    EXPECT_EQ(items, (std::vector<std::string>{"linked.prs", "first.prs", "second.prs"}));
    // The first line is chosen when the dialog opens, as it stands for the show on the screen.
    EXPECT_EQ(selected, 0);
    auto opened =
        std::find_if(owner.calls.begin(), owner.calls.end(), [](auto& c) { return c.first == 16; });
    ASSERT_NE(opened, owner.calls.end());
    EXPECT_EQ(opened->second, 2u);
    ShowFree(owner.other);
    ShowFree(show);
}

TEST_F(ShowRunTest, ListRunLeavesItsWindowUpForTheNextShow) {
    FakePages pages = MakePages(2);
    ShowObj* show = nullptr;
    // The second Page Down goes past the last page and ends the run. The show is handed out, so
    // that its window pointer can be read after the run.
    play(pages, {Key(VK_NEXT), Key(VK_NEXT)}, 1, SHOW_LIST_RUN, &show);
    HWND left = show->window; // cleared by the teardown
    EXPECT_EQ(left, nullptr);
    // The window stays on the screen (no redraw) until the play list is done.
    HWND found = FindWindowA(SHOW_WINDOW_CLASS, nullptr);
    EXPECT_NE(found, nullptr);
    // The argument comes back as the result, so a caller can pass a play list's result through
    // while it removes the window.
    EXPECT_EQ(ShowDestroyLeftWindow(42), 42u);
    EXPECT_FALSE(IsWindow(found));
    ShowFree(show);
}

TEST_F(ShowRunTest, ShowFreedDuringItsRunIsNotTouchedAgain) {
    FakePages pages = MakePages(3);
    HWND detached = nullptr;
    ShowObj* show = ShowCreateWithPages(FakePages::source(), &pages, nullptr, nullptr, 0, nullptr);
    std::deque<Step> q{Key(VK_NEXT), [&](ShowObj* s) {
                           detached = s->window;
                           ShowFree(s); // the owner opened another presentation meanwhile
                           // The message gives the loop something to return with, so that it gets
                           // to see that its show is gone.
                           PostMessageA(detached, WM_NULL, 0, 0);
                       }};
    // Starts as a pointer that is not null, so that the null found afterwards must have been
    // written by ShowRun.
    ShowObj* next = reinterpret_cast<ShowObj*>(1);
    // The look is left empty on purpose: one that read show->currentPage would touch the freed
    // show on the next idle turn.
    EXPECT_EQ(runSteps(show, q, 0, {}, 1, &next), 0);
    EXPECT_EQ(next, nullptr);
    ASSERT_TRUE(IsWindow(detached));
    // The window keeps its show's pointer in this slot. With 0 there, messages that still arrive
    // do not lead to the freed object.
    EXPECT_EQ(GetWindowLongPtrA(detached, 0), 0); // detached from the freed object
    // ShowFree has let go of the window, so the test removes it itself.
    DestroyWindow(detached);
}

TEST_F(ShowRunTest, GotoPageStepsToThePageGiven) {
    FakePages pages = MakePages(4);
    play(pages, {[](ShowObj* s) { EXPECT_EQ(ShowGotoPage(s, 3), 0); },
                 [](ShowObj* s) { EXPECT_EQ(s->lastViewedPage, 2); }});
    EXPECT_EQ(m_seen, (std::vector<WORD>{1, 3, 3}));
    // A null show is answered with -1 and not followed.
    EXPECT_EQ(ShowGotoPage(nullptr, 1), -1);
}

TEST(ShowPalette, BlackAndWhiteEndUpAtTheEnds) {
    // Makes a palette of n entries in brownish filler colours, none of them black or white, and
    // then puts the given entries in place. Each black or white in it is thus one the test has
    // chosen.
    auto make = [](int n, std::vector<std::pair<int, PALETTEENTRY>> set) {
        std::vector<BYTE> block(sizeof(LOGPALETTE) + sizeof(PALETTEENTRY) * size_t(n));
        auto* lp = reinterpret_cast<LOGPALETTE*>(block.data());
        lp->palVersion = 0x300;
        lp->palNumEntries = WORD(n);
        for (int i = 0; i < n; i++)
            lp->palPalEntry[i] = PALETTEENTRY{BYTE(100 + i % 50), 90, 80, 0};
        for (auto& [i, e] : set)
            lp->palPalEntry[i] = e;
        return CreatePalette(lp);
    };
    auto entries = [](HPALETTE p) {
        std::vector<PALETTEENTRY> e(256);
        // Fewer than 256 entries fail here, so reading a palette back also checks its length.
        EXPECT_EQ(GetPaletteEntries(p, 0, 256, e.data()), 256u);
        return e;
    };
    // Leaves out the flags of an entry, since only the colours are compared.
    auto rgb = [](const PALETTEENTRY& e) { return RGB(e.peRed, e.peGreen, e.peBlue); };

    HPALETTE p = make(256, {{0, {10, 20, 30, 0}},
                            {7, {0, 0, 0, 0}},
                            {9, {255, 255, 255, 0}},
                            {255, {255, 255, 255, 0}}});
    // The palette is changed in place and the handle stays the same, so it is still the one to
    // read and delete.
    ShowFixPaletteEnds(p);
    auto e = entries(p);
    EXPECT_EQ(rgb(e[0]), RGB(0, 0, 0));
    EXPECT_EQ(rgb(e[7]), RGB(10, 20, 30));    // the old entry 0 moved where black was
    EXPECT_EQ(rgb(e[9]), RGB(254, 254, 254)); // a second pure white is kept apart
    EXPECT_EQ(rgb(e[255]), RGB(255, 255, 255));
    DeleteObject(p);

    // A short palette is made 256 long first.
    p = make(16, {{3, {250, 250, 250, 0}}});
    // The palette has 16 entries, no black, and only a near white of 250. It still ends with black
    // at 0 and pure white at 255, so both ends are set whether or not the colours were there.
    ShowFixPaletteEnds(p);
    e = entries(p);
    EXPECT_EQ(rgb(e[0]), RGB(0, 0, 0));
    EXPECT_EQ(rgb(e[255]), RGB(255, 255, 255));
    DeleteObject(p);
}

TEST(ShowOptions, DefaultsRecordsAndRanges) {
    FakePages pages = MakePages(1);
    ShowObj* show = ShowCreateWithPages(FakePages::source(), &pages, nullptr, nullptr, 0, nullptr);
    ASSERT_NE(show, nullptr);
    struct Default {
        int id;
        int32_t value;
    } defaults[] = {{1, 0}, {4, 0}, {5, 1}, {8, 1}, {9, 290}, {10, 3}, {12, 0}, {13, 3}, {14, 0}};
    for (auto d : defaults)
        EXPECT_EQ(ShowGetOption(show, d.id), d.value) << "option " << d.id;
    // Option 15 and option 0 lie outside the range. Both are refused with 0, as is a null show,
    // while an accepted option gives 1.
    EXPECT_EQ(ShowSetOption(show, 15, 1), 0);
    EXPECT_EQ(ShowSetOption(show, 0, 1), 0);
    EXPECT_EQ(ShowSetOption(nullptr, 1, 1), 0);
    EXPECT_EQ(ShowSetOption(show, 14, 1), 1);
    // Option 14 is read back as 16 after being set to 1. Callers may ask whether it is zero, but
    // must not compare it with 1.
    EXPECT_EQ(ShowGetOption(show, 14), 16);

    // Record 103: last page below 999 becomes 999, first page 0 becomes 1.
    const BYTE r103[10] = {1, 0, 0xFF, 0xFF, 7, 0, 0, 0, 5, 0};
    // The record is a row of 16-bit words, low byte first: 1 for option 1, 0xFFFF for option 12, 7
    // for option 13, 0 for the first page and 5 for the last page.
    EXPECT_EQ(ShowReadOptionBytes(show, 103, r103, sizeof r103), 0);
    EXPECT_EQ(ShowGetOption(show, 1), 1);
    EXPECT_EQ(ShowGetOption(show, 12), -1); // sign-extended
    EXPECT_EQ(ShowGetOption(show, 13), 7);
    EXPECT_EQ(ShowGetOption(show, 2), 1);
    EXPECT_EQ(ShowGetOption(show, 3), 999);
    // Record 94 round trip, tutor bit from offset 18.
    BYTE r94[22] = {1, 0, 3, 0, 5, 0, 0x2C, 0x01, 0, 0, 9, 0, 4, 0, 1, 0, 1, 0, 0, 0, 0, 0};
    // The bytes 0x2C, 0x01 make 0x012C, which is the 300 of option 9. The word at offset 18 is 0,
    // which clears the option 14 set further up.
    EXPECT_EQ(ShowReadOptionBytes(show, 94, r94, sizeof r94), 0);
    EXPECT_EQ(ShowGetOption(show, 4), 1);
    EXPECT_EQ(ShowGetOption(show, 5), 3);
    EXPECT_EQ(ShowGetOption(show, 10), 5);
    EXPECT_EQ(ShowGetOption(show, 9), 300);
    EXPECT_EQ(ShowGetOption(show, 14), 0);
    EXPECT_EQ(ShowGetOption(show, 8), 0);
    BYTE out103[10], out94[22];
    ShowWriteOptionBytes(show, out103, out94);
    // All 22 bytes are compared, so words that the checks above do not look at have to survive
    // reading and writing as well.
    EXPECT_EQ(std::vector<BYTE>(out94, out94 + 22), std::vector<BYTE>(r94, r94 + 22));
    // Short records change nothing.
    EXPECT_EQ(ShowReadOptionBytes(show, 94, r94, 21), -1);
    EXPECT_EQ(ShowReadOptionBytes(show, 103, r103, 3), -1);
    EXPECT_EQ(ShowGetOption(show, 4), 1);
    ShowFree(show);
}

TEST(ShowTransitionCodes, OldCodesAreMappedAndStoredInThePage) {
    FakePages pages = MakePages(1);
    ShowObj* show = ShowCreateWithPages(FakePages::source(), &pages, nullptr, nullptr, 0, nullptr);
    struct Case {
        WORD old, mapped;
    } cases[] = {{1, 101},  {2, 103},  {3, 102},  {12, 100}, {19, 120}, {20, 119}, {21, 122},
                 {22, 121}, {23, 100}, {24, 124}, {27, 127}, {28, 100}, {0, 100},  {200, 100}};
    // The old numbers do not map in order: 2 and 3 become 103 and 102, and 19 and 20 become 120
    // and 119. Codes without a counterpart, such as 0 and 200, become 100.
    for (auto c : cases) {
        EXPECT_EQ(ShowMapTransitionCode(show, 1, c.old), c.mapped) << c.old;
        EXPECT_EQ(pages.pages[0].transition, c.mapped) << c.old;
    }
    ShowFree(show);
}

// The print preview draws each page as it comes out of the printer: the
// presentation's header over the page and the paper's shadow beside it.
PrnPresFields g_previewFields{};
// The device and the fields point at each other once the test has set them up. They are at file
// scope because PreviewFields hands out a pointer that the show uses during its run.
PrsDevice g_previewDevice{};
const PrnPresFields* PreviewFields(void*) {
    return &g_previewFields;
}

TEST_F(ShowRunTest, PrintPreviewDrawsPagesAsOnPaper) {
    g_previewDevice = PrsDevice{};
    // An information context can be asked about the device but not drawn on, which is enough to
    // stand for the printer here.
    g_previewDevice.dc = CreateICA("DISPLAY", nullptr, nullptr, nullptr);
    g_previewDevice.presentation = &g_previewFields;
    std::strcpy(g_previewDevice.header, "|PREVIEW HEADER");
    g_previewFields.device = &g_previewDevice;
    // Filled by position: no palette, the file path, an empty place, and then the callback that
    // supplies the header and the paper. The tables in FakePages end before these last two.
    static const ShowPageSource source{&FakePages::Count,     &FakePages::GetAttr,
                                       &FakePages::SetAttr,   &FakePages::Draw,
                                       &FakePages::Name,      &FakePages::PageRect,
                                       &FakePages::SetCurrent, nullptr,
                                       &FakePages::FilePath,  nullptr,
                                       &PreviewFields};
    FakePages pages = MakePages(1);
    // On a white page, where the bar is white too, black pixels near the top can only come from
    // the header.
    pages.pages[0].colour = RGB(255, 255, 255);
    ShowObj* show = ShowCreateWithPages(&source, &pages, nullptr, nullptr, 0, nullptr);
    int headerInk = -1, shadow = -1;
    std::deque<Step> q{[&](ShowObj* s) {
        auto window = headless::CaptureWindow(s->window);
        ASSERT_TRUE(window);
        testkit::Image img = testkit::snapshot(*window);
        // The page's own area, without the shadow, so that the header can be looked for inside it
        // and the shadow just beyond its right edge.
        RECT f = s->showRect;
        int h = f.bottom - f.top, w = f.right - f.left;
        headerInk = shadow = 0;
        // Counts black pixels in the top sixth and the middle third of the page, where a centred
        // header falls. The mask drops the high byte, which is not part of the colour.
        for (int y = f.top; y < f.top + h / 6; ++y)
            for (int x = f.left + w / 3; x < f.right - w / 3; ++x)
                headerInk += (img.pixels[size_t(y) * img.width + x] & 0xFFFFFF) == 0;
        // Follows a single column 3 pixels right of the page. It starts 20 rows down because a
        // shadow begins below the top edge. The grey has three equal parts, so the byte order of
        // the pixels does not matter.
        for (int y = f.top + 20; y < f.bottom; ++y)
            shadow += (img.pixels[size_t(y) * img.width + f.right + 3] & 0xFFFFFF) == RGB(96, 96, 96);
    }};
    runSteps(show, q, SHOW_PREVIEW);
    EXPECT_GT(headerInk, 10) << "the centred header";
    EXPECT_GT(shadow, 20) << "the shadow right of the page";
    ShowFree(show);
    DeleteDC(g_previewDevice.dc);
}

TEST_F(ShowRunTest, PrintPreviewAsksWhereToStart) {
    FakePages pages = MakePages(3);
    ShowObj* show = ShowCreateWithPages(FakePages::source(), &pages, nullptr, nullptr, 0, nullptr);
    struct Run {
        int press;            // the range dialog's button, or 0 for Cancel
        int32_t result;
        WORD firstShown;
    };
    // Page 3 is passed as the current page. First starts the show at 1, Current at 3, and Cancel
    // starts none. All three return 0, so only the pages shown tell them apart.
    for (Run run : {Run{PRN_RANGE_FIRST, 0, 1}, Run{PRN_RANGE_CURRENT, 0, 3}, Run{0, 0, 0}}) {
        std::vector<WORD> shown;
        bool inDialog = true;
        headless::SetIdleHandler([&]() {
            // The first idle turn of a run belongs to the range dialog and the later ones to the
            // show. The flag is cleared before the messages are sent, so a turn that comes while
            // they are handled counts as the show's.
            if (inDialog) {
                HWND dlg = GetActiveWindow();
                inDialog = false;
                if (run.press) {
                    EXPECT_EQ(IsDlgButtonChecked(dlg, PRN_RANGE_CURRENT), 1u) << "the default";
                    // Sent as the button's own command, so the dialog takes in the choice before
                    // IDOK reads it.
                    SendMessageA(dlg, WM_COMMAND, run.press, 0);
                    SendMessageA(dlg, WM_COMMAND, IDOK, 0);
                } else {
                    SendMessageA(dlg, WM_COMMAND, IDCANCEL, 0);
                }
                return true;
            }
            shown.push_back(show->currentPage);
            headless::PressChord({VK_CONTROL, 'C'});
            return true;
        });
        EXPECT_EQ(PrnRunPreview(show, 3, nullptr), run.result);
        headless::SetIdleHandler(nullptr);
        if (run.firstShown) {
            // Asserted because the next line reads the first element.
            ASSERT_FALSE(shown.empty());
            EXPECT_EQ(shown[0], run.firstShown);
        } else {
            EXPECT_TRUE(shown.empty()) << "cancelled: no show";
        }
    }
    ShowFree(show);
}

} // namespace

namespace {

int g_panelUpdates = 0;
LRESULT PanelProbe(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Counts the one command that updates the speaker button and passes every message on, so the
    // probe otherwise acts as an ordinary window.
    if (message == WM_COMMAND && LOWORD(wParam) == 104)
        g_panelUpdates++;
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

} // namespace

// A presenter's keys update its panel's speaker button while pages remain;
// stepping past the last page asks first: No stays, Yes ends the show and
// the panel's timing.
TEST_F(ShowRunTest, APresenterIsAskedBeforeTheLastPageEndsTheNetworkedShow) {
    ASSERT_NE(s_resources, nullptr);
    FakePages pages = MakePages(3);
    ShowObj* show =
        ShowCreateWithPages(m_source, &pages, nullptr, nullptr, uintptr_t(this), &Owner);
    ASSERT_NE(show, nullptr);
    int session = 0; // the show only carries it
    // Empty hooks, so the session's address is not followed through them; it is only that of a
    // local int. The table is static and stays valid for as long as the show may use it.
    static const ShowSessionHooks kNone{};
    ShowSetSessionHooks(&kNone);
    ShowAttachSession(show, reinterpret_cast<TeamSession*>(&session), SHOW_PRESENTER);
    WNDCLASSA wc{};
    wc.lpfnWndProc = PanelProbe;
    wc.lpszClassName = "PgtPanelProbe";
    RegisterClassA(&wc);
    // Made without WS_VISIBLE, so that it does not get in the way of GetActiveWindow, which has to
    // find the message box.
    HWND probe = CreateWindowExA(0, "PgtPanelProbe", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                 nullptr, nullptr);
    g_panelUpdates = 0;
    std::vector<std::string> asked;
    std::vector<WORD> pagesAsked;
    // Makes a step that answers the open question. The button is copied because the parameter is
    // gone when the step runs; the two lists are locals of the test and are captured by reference.
    auto answer = [&](int button) {
        return [&, button](ShowObj* s) {
            HWND box = GetActiveWindow();
            char text[200] = "";
            GetDlgItemTextA(box, 1001, text, sizeof text);
            asked.push_back(text);
            pagesAsked.push_back(s->currentPage);
            PostMessageA(box, WM_COMMAND, button, 0);
        };
    };
    std::deque<Step> q{
        [&](ShowObj* s) { s->presenterPanel = probe; ShowSendKey(s, VK_NEXT); }, // 1 -> 2
        [&](ShowObj* s) { ShowSendKey(s, VK_NEXT); },                            // 2 -> 3, the last
        Key(VK_NEXT), answer(1004),                                              // No
        Key(VK_NEXT), answer(1003),                                              // Yes
    };
    // Codes sent while the show was set up are dropped, so the count at the end covers this run
    // alone.
    m_ownerCodes.clear();
    EXPECT_EQ(runSteps(show, q), 0);
    // The probe is the test's own window, destroyed below, so it is taken away from the show
    // before the show is freed.
    show->presenterPanel = nullptr;
    // The step from 1 to 2 leaves page 3 to come and posts one update. The step to page 3 leaves
    // none, and neither do the two keys after it.
    EXPECT_EQ(g_panelUpdates, 1) << "posted only while a page is left";
    EXPECT_EQ(asked, (std::vector<std::string>(2, "Do you want to end the networked show?")));
    // Both questions come on page 3: the No left the show where it was, so the next Page Down had
    // to ask again.
    EXPECT_EQ(pagesAsked, (std::vector<WORD>{3, 3}));
    EXPECT_EQ(std::count(m_ownerCodes.begin(), m_ownerCodes.end(), SHOW_OWNER_TIMING_ENDS), 1);
    EXPECT_FALSE(ShowHasWindow(show));
    // The session is detached and the hooks withdrawn while the show still exists, so that freeing
    // it no longer involves either.
    ShowAttachSession(show, nullptr, 0);
    ShowSetSessionHooks(nullptr);
    ShowFree(show);
    DestroyWindow(probe);
}
