// The queue: priorities, filters, timers, nested loops with WM_QUIT, and
// hooks.
#include "platform/user/window_test_support.h"

#include <thread>

using namespace platform::user;
using namespace platform::user::testing;

namespace {

std::vector<UINT> Drain(HWND only = nullptr) {
    std::vector<UINT> got;
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (!only || m.hwnd == only)
            got.push_back(m.message);
        DispatchMessageA(&m);
    }
    return got;
}

TEST_F(WindowTest, PostedBeforeInputBeforePaintBeforeTimer) {
    HWND w = Make(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    headless::PumpMessages();
    SetTimer(w, 1, 10, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    InvalidateRect(w, nullptr, TRUE);
    headless::KeyDown('A');
    PostMessageA(w, WM_USER, 0, 0);
    std::vector<UINT> got = Drain(w);
    std::vector<UINT> expected{WM_USER, WM_KEYDOWN, WM_PAINT, WM_TIMER};
    EXPECT_EQ(got, expected) << Names(got);
}

TEST_F(WindowTest, TimerMessagesCoalesce) {
    HWND w = Make(WS_POPUP);
    SetTimer(w, 7, 10, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    MSG m;
    int timers = 0;
    while (PeekMessageA(&m, w, WM_TIMER, WM_TIMER, PM_REMOVE)) {
        EXPECT_EQ(m.wParam, 7u);
        ++timers;
    }
    EXPECT_EQ(timers, 1) << "six intervals passed, one WM_TIMER is due";
    EXPECT_TRUE(KillTimer(w, 7));
    EXPECT_FALSE(KillTimer(w, 7));
}

TEST_F(WindowTest, CallbackTimerRunsThroughDispatch) {
    static int calls = 0;
    static UINT_PTR seenId = 0;
    UINT_PTR id = SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR tid, DWORD) {
        ++calls;
        seenId = tid;
    });
    ASSERT_NE(id, 0u);
    MSG m;
    ASSERT_TRUE(GetMessageA(&m, nullptr, 0, 0));
    EXPECT_EQ(m.message, UINT(WM_TIMER));
    DispatchMessageA(&m);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seenId, id);
    KillTimer(nullptr, id);
    // A made-up procedure in a posted WM_TIMER is not called.
    PostMessageA(nullptr, WM_TIMER, 99, reinterpret_cast<LPARAM>(+[](HWND, UINT, UINT_PTR, DWORD) {
                     ADD_FAILURE() << "called an unknown timer procedure";
                 }));
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    DispatchMessageA(&m);
}

TEST_F(WindowTest, PeekFiltersByWindowRangeAndRemoval) {
    HWND a = Make(WS_POPUP);
    HWND b = Make(WS_POPUP);
    HWND child = Make(WS_CHILD, 0, 0, 10, 10, a);
    PostMessageA(b, WM_USER + 1, 0, 0);
    PostMessageA(child, WM_USER + 2, 0, 0);
    PostMessageA(nullptr, WM_USER + 3, 0, 0);
    PostMessageA(a, WM_APP, 0, 0);
    MSG m;
    ASSERT_TRUE(PeekMessageA(&m, a, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.message, UINT(WM_USER + 2)) << "a window filter also takes its children's messages";
    ASSERT_TRUE(PeekMessageA(&m, a, WM_APP, WM_APP, PM_REMOVE));
    EXPECT_EQ(m.hwnd, a);
    ASSERT_TRUE(PeekMessageA(&m, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, UINT(WM_USER + 3)) << "-1 takes thread messages only";
    EXPECT_EQ(Drain(), (std::vector<UINT>{WM_USER + 1, WM_USER + 2}));
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
}

// A modal loop as dialogs and menus run it: it ends on its own message, and
// a WM_QUIT it takes is posted again for the loops outside.
int g_depthReached = 0;
bool RunNested(int depth) {
    g_depthReached = std::max(g_depthReached, depth);
    MSG m;
    while (GetMessageA(&m, nullptr, 0, 0)) {
        if (m.message == WM_USER + depth)
            return true;
        if (m.message == WM_USER + 100 && depth < 3) {
            PostMessageA(nullptr, WM_USER + 100, 0, 0);
            if (!RunNested(depth + 1))
                return false; // the inner loop already posted the quit again
            continue;
        }
        DispatchMessageA(&m);
    }
    PostQuitMessage(int(m.wParam));
    return false;
}

TEST_F(WindowTest, NestedLoopsEndOnQuitAndReportItOutward) {
    PostMessageA(nullptr, WM_USER + 100, 0, 0);
    PostQuitMessage(17);
    MSG m;
    int outer = 0;
    bool quit = false;
    while (!quit) {
        BOOL r = GetMessageA(&m, nullptr, 0, 0);
        if (!r) {
            quit = true;
            break;
        }
        if (m.message == WM_USER + 100) {
            PostMessageA(nullptr, WM_USER + 100, 0, 0);
            if (!RunNested(1))
                continue;
        }
        ++outer;
    }
    EXPECT_EQ(g_depthReached, 3);
    EXPECT_EQ(m.message, UINT(WM_QUIT));
    EXPECT_EQ(m.wParam, 17u) << "the exit code survives every re-post";
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
        << "the quit was taken once at the top";
}

TEST_F(WindowTest, QuitWaitsForPostedMessagesAndIgnoresWindowFilters) {
    HWND w = Make(WS_POPUP);
    PostQuitMessage(3);
    PostMessageA(w, WM_USER, 0, 0);
    MSG m;
    EXPECT_FALSE(PeekMessageA(&m, w, WM_QUIT, WM_QUIT, PM_NOREMOVE)) << "WM_QUIT has no window";
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, UINT(WM_USER));
    ASSERT_TRUE(PeekMessageA(&m, nullptr, WM_USER, WM_USER, PM_REMOVE));
    EXPECT_EQ(m.message, UINT(WM_QUIT)) << "retrieved whatever the range";
    EXPECT_EQ(m.wParam, 3u);
}

TEST_F(WindowTest, HooksSeeAndStopMessages) {
    HWND w = Make(WS_POPUP | WS_VISIBLE);
    headless::PumpMessages();
    static std::vector<std::string> trail;
    static HHOOK first = nullptr, second = nullptr;
    first = SetWindowsHookExA(
        WH_GETMESSAGE,
        [](int code, WPARAM wp, LPARAM lp) -> LRESULT {
            auto* m = reinterpret_cast<MSG*>(lp);
            trail.push_back("first:" + std::to_string(m->message) + ":" + std::to_string(wp));
            return CallNextHookEx(first, code, wp, lp);
        },
        nullptr, 0);
    second = SetWindowsHookExA(
        WH_GETMESSAGE,
        [](int code, WPARAM wp, LPARAM lp) -> LRESULT {
            auto* m = reinterpret_cast<MSG*>(lp);
            trail.push_back("second:" + std::to_string(m->message));
            if (m->message == WM_USER + 1)
                m->message = WM_USER + 2; // a hook may change the message
            return CallNextHookEx(second, code, wp, lp);
        },
        nullptr, 0);
    PostMessageA(w, WM_USER + 1, 0, 0);
    MSG m;
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, UINT(WM_USER + 2));
    EXPECT_EQ(trail, (std::vector<std::string>{"second:1025", "first:1026:1"}))
        << "newest hook first, the chain passes the changed message on";
    UnhookWindowsHookEx(first);
    UnhookWindowsHookEx(second);

    // A keyboard hook that answers non-zero swallows the key.
    HHOOK kb = SetWindowsHookExA(
        WH_KEYBOARD, [](int, WPARAM vk, LPARAM) -> LRESULT { return vk == VK_F1 ? 1 : 0; }, nullptr,
        0);
    headless::PressKey(VK_F1);
    headless::PressKey('B');
    std::vector<std::pair<UINT, WPARAM>> keys;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
        if (m.message == WM_KEYDOWN || m.message == WM_KEYUP)
            keys.emplace_back(m.message, m.wParam);
    EXPECT_EQ(keys, (std::vector<std::pair<UINT, WPARAM>>{{WM_KEYDOWN, 'B'}, {WM_KEYUP, 'B'}}));
    EXPECT_TRUE(UnhookWindowsHookEx(kb));
    EXPECT_FALSE(UnhookWindowsHookEx(kb));

    static int filtered = 0;
    HHOOK mf = SetWindowsHookExA(
        WH_MSGFILTER,
        [](int code, WPARAM, LPARAM) -> LRESULT {
            if (code == MSGF_MENU)
                ++filtered;
            return code == MSGF_MENU;
        },
        nullptr, 0);
    MSG probe{w, WM_KEYDOWN, VK_DOWN, 0, 0, {}};
    EXPECT_TRUE(CallMsgFilterA(&probe, MSGF_MENU));
    EXPECT_FALSE(CallMsgFilterA(&probe, MSGF_DIALOGBOX));
    EXPECT_EQ(filtered, 1);
    UnhookWindowsHookEx(mf);
}

TEST_F(WindowTest, SendMessageCallsAtOnceAndCallWndProcHookSeesIt) {
    HWND w = Make(WS_POPUP);
    static UINT hooked = 0;
    HHOOK h = SetWindowsHookExA(
        WH_CALLWNDPROC,
        [](int, WPARAM, LPARAM lp) -> LRESULT {
            hooked = reinterpret_cast<CWPSTRUCT*>(lp)->message;
            return 0;
        },
        nullptr, 0);
    Log().clear();
    SendMessageA(w, WM_USER + 5, 1, 2);
    EXPECT_EQ(Messages(w), std::vector<UINT>{WM_USER + 5});
    EXPECT_EQ(hooked, UINT(WM_USER + 5));
    UnhookWindowsHookEx(h);
    MSG m;
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE)) << "nothing was queued";
}

TEST_F(WindowTest, GetMessageWaitsForATimerWithoutSpinning) {
    HWND w = Make(WS_POPUP);
    SetTimer(w, 1, 30, nullptr);
    MSG m;
    ASSERT_TRUE(GetMessageA(&m, nullptr, 0, 0));
    EXPECT_EQ(m.message, UINT(WM_TIMER));
    EXPECT_GE(GetMessageTime(), 0);
}

TEST_F(WindowTest, IdleHandlerFeedsALoopThatWouldWaitForever) {
    HWND w = Make(WS_POPUP | WS_VISIBLE);
    headless::PumpMessages();
    int calls = 0;
    headless::SetIdleHandler([&] {
        ++calls;
        PostMessageA(w, WM_CLOSE, 0, 0);
        return true;
    });
    MSG m;
    ASSERT_TRUE(GetMessageA(&m, nullptr, 0, 0));
    EXPECT_EQ(m.message, UINT(WM_CLOSE));
    EXPECT_EQ(calls, 1);
}

} // namespace
