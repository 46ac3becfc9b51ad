#include "platform/win32.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

constexpr UINT kReady = WM_APP + 7;

struct Seen {
    int count = 0;
    WPARAM fd = 0;
};
Seen g_seen;

LRESULT Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == kReady) {
        ++g_seen.count;
        g_seen.fd = wParam;
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

HWND MakeWindow() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = "SocketWatchTest";
    RegisterClassA(&wc);
    return CreateWindowExA(0, "SocketWatchTest", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                           nullptr);
}

void Drain() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&msg);
}

TEST(SocketWatch, ReadinessPostsOneMessageUntilArmedAgain) {
    g_seen = {};
    HWND w = MakeWindow();
    ASSERT_NE(w, nullptr);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_TRUE(PlatWatchSocket(fds[0], w, kReady));
    Drain();
    EXPECT_EQ(g_seen.count, 0) << "nothing to read yet";
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    Drain();
    Drain();
    EXPECT_EQ(g_seen.count, 1);
    EXPECT_EQ(g_seen.fd, WPARAM(fds[0]));
    // Still readable, armed again: one more.
    ASSERT_TRUE(PlatWatchSocket(fds[0], w, kReady));
    Drain();
    EXPECT_EQ(g_seen.count, 2);
    // GetMessage wakes for the descriptor, with no timer to bring news.
    char c;
    ASSERT_EQ(read(fds[0], &c, 1), 1);
    ASSERT_TRUE(PlatWatchSocket(fds[0], w, kReady));
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(write(fds[1], "y", 1), 1);
    });
    MSG msg;
    ASSERT_TRUE(GetMessageA(&msg, nullptr, 0, 0));
    writer.join();
    EXPECT_EQ(msg.message, kReady);
    // A removed watch stays quiet.
    ASSERT_TRUE(PlatWatchSocket(fds[0], nullptr, 0));
    Drain();
    EXPECT_FALSE(PlatWatchSocket(-1, w, kReady));
    DestroyWindow(w);
    close(fds[0]);
    close(fds[1]);
}

} // namespace
