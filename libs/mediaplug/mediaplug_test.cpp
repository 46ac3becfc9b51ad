// The media plug-in on files made at test time, with the sound going to a
// fake sink that keeps real time: objects, ids, the picture and its size,
// plays with repeats, stops, seeks, and the end message.
#include "libs/mediaplug/mediaplug.h"

#include "libs/mediaplug/media_files_test_support.h"

#include "platform/testkit/temp_dir.h"
#include "platform/user/headless_display.h"
#include "platform/win32/gdi.h"
#include "platform/win32/kernel.h"
#include "platform/win32/user.h"

#include <gtest/gtest.h>


namespace {

constexpr UINT kNotify = WM_USER + 77;
constexpr UINT kVideoNotify = WM_USER; // the video window's notification

// What the window procedures counted for the running test; each test starts with a new record.
struct Seen {
    int ends = 0;      // end messages at the notify window
    WPARAM last = 0;
    int completions = 0; // completions of one play, at the video window
};
// Window procedures are plain functions and reach the test's record through this pointer. It is
// null between tests, and messages are then not counted.
Seen* g_seen = nullptr;
WNDPROC g_videoProc = nullptr;

// Serves the parent and the notify window alike, though only the latter is named to the plug-in as
// the receiver of end messages.
LRESULT NotifyProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == kNotify && g_seen) {
        ++g_seen->ends;
        g_seen->last = wp;
        return 0;
    }
    return DefWindowProcA(w, m, wp, lp);
}

// Counts before passing the message on. The plug-in may send its end message while handling the
// last completion, and the tests expect the count to be up to date by then.
LRESULT CountingVideoProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == kVideoNotify && wp == 0 && g_seen)
        ++g_seen->completions;
    return CallWindowProcA(g_videoProc, w, m, wp, lp);
}

using mediatest::pumpFor;
using mediatest::pumpUntil;

class MediaPlugTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Set before the first object is opened. With sync=true the fake sink uses up sound at
        // playing speed, so a 300 ms tone takes about 300 ms.
        setenv("PGT_AUDIO_SINK", "fakesink sync=true", 1);
        WNDCLASSA wc{};
        wc.lpfnWndProc = NotifyProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "MediaPlugTestNotify";
        RegisterClassA(&wc);
    }
    // Both files last about 300 ms: the tone by its length, the clip by nine frames at 30 a
    // second. The waits and tolerances in the tests are chosen around that figure.
    void SetUp() override {
        g_seen = &m_seen;
        m_tone = m_dir.path() / "tone.wav";
        m_clip = m_dir.path() / "clip.avi";
        std::string failure = mediatest::makeTone(m_tone, 300);
        ASSERT_EQ(failure, "");
        failure = mediatest::makeClip(m_clip, 9);
        ASSERT_EQ(failure, "");
        m_parent = CreateWindowExA(0, "MediaPlugTestNotify", "parent", WS_POPUP | WS_VISIBLE, 0, 0,
                                   640, 480, nullptr, nullptr, nullptr, nullptr);
        m_notify = CreateWindowExA(0, "MediaPlugTestNotify", "notify", WS_POPUP, 0, 0, 1, 1,
                                   nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(m_parent && m_notify);
    }
    // Objects go before the windows they were opened with. An id that a test has already destroyed
    // may still be in the list; destroying it again just answers 0.
    void TearDown() override {
        for (DWORD id : m_ids)
            VmpDestroyMediaObj(id);
        DestroyWindow(m_parent);
        DestroyWindow(m_notify);
        g_seen = nullptr;
    }
    // Remembers the id for TearDown; 0 means that no object was made, so it is not kept. Passing
    // false for notify leaves out the window, which makes play wait for the end.
    DWORD open(const std::filesystem::path& file, bool notify = true) {
        DWORD id = VmpCreateMediaObj(file.c_str(), 0, 1159, m_parent, notify ? m_notify : nullptr,
                                     WORD(kNotify));
        if (id)
            m_ids.push_back(id);
        return id;
    }
    // Call it after opening and before playing, or early completions are missed. A failed ASSERT
    // in here leaves only this helper, not the calling test.
    void countCompletions(DWORD id) {
        auto video = reinterpret_cast<HWND>(VmpMediaQuery(id, VMP_Q_VIDEO_WINDOW, 0));
        ASSERT_TRUE(video && IsWindow(video));
        g_videoProc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(video, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(CountingVideoProc)));
    }

    testkit::TempDir m_dir;
    std::filesystem::path m_tone, m_clip;
    HWND m_parent = nullptr, m_notify = nullptr;
    std::vector<DWORD> m_ids;
    Seen m_seen;
};

TEST_F(MediaPlugTest, AMovieOpensWithItsPictureSizeAndLength) {
    DWORD id = open(m_clip);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(VmpMediaQuery(id, VMP_Q_OPEN, 0), 1);
    EXPECT_EQ(VmpMediaQuery(id, VMP_Q_DEVTYPE, 0), VMP_DEVICE_VIDEO);
    // Height in the high word, width in the low one: 240 * 65536 + 320 = 15728960.
    EXPECT_EQ(VmpMediaQuery(id, VMP_Q_NATURAL_SIZE, 0), (240 << 16) | 320);
    LONG_PTR caps = VmpMediaQuery(id, VMP_Q_CAPS, 0);
    EXPECT_TRUE(caps & VMP_CAP_PICTURE_PRESENT);
    EXPECT_TRUE(caps & VMP_CAP_MOVING_PRESENT);
    EXPECT_FALSE(caps & VMP_CAP_AUDIO);
    auto video = reinterpret_cast<HWND>(VmpMediaQuery(id, VMP_Q_VIDEO_WINDOW, 0));
    ASSERT_TRUE(IsWindow(video));
    EXPECT_EQ(GetParent(video), m_parent);
    RECT r;
    GetClientRect(video, &r);
    EXPECT_EQ(r.right, 320);
    EXPECT_EQ(r.bottom, 240);
    // Nine frames at 30 a second.
    EXPECT_NEAR(double(VmpMediaQuery(id, VMP_Q_STATUS, 2)), 300.0, 40.0);
    EXPECT_EQ(VmpMediaQuery(id, VMP_Q_STATUS, 1), 0);
    EXPECT_EQ(VmpMediaQuery(id, VMP_Q_MODE, 0), VMP_MODE_STOPPED);
}

// With a = 1 and b = 2, destroying 1 does not free its number: the next object gets 3. A stale id
// can therefore never reach a newer object.
TEST_F(MediaPlugTest, IdsCountFromOneAndAreNeverGivenAgain) {
    DWORD a = open(m_tone), b = open(m_tone);
    ASSERT_NE(a, 0u);
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(VmpDestroyMediaObj(a), 1);
    EXPECT_EQ(VmpDestroyMediaObj(a), 0);
    DWORD c = open(m_tone);
    EXPECT_EQ(c, b + 1);
    // An unknown id answers 0 everywhere; unknown requests -1 (config 0).
    EXPECT_EQ(VmpMediaCmd(a, VMP_CMD_PLAY, 0), 0);
    EXPECT_EQ(VmpMediaQuery(a, VMP_Q_OPEN, 0), 0);
    EXPECT_EQ(VmpMediaConfig(a, 1, 3), 0);
    EXPECT_EQ(VmpMediaCmd(c, 9, 0), -1);
    EXPECT_EQ(VmpMediaCmd(c, VMP_CMD_DRAW, 0), -1);
    EXPECT_EQ(VmpMediaQuery(c, 8, 0), -1);
    EXPECT_EQ(VmpMediaConfig(c, 2, 0), 0);
    EXPECT_EQ(VmpMediaConfig(c, 1, 2), 1);
}

TEST_F(MediaPlugTest, ASoundHasNoPictureButAHiddenWindowForItsEnd) {
    DWORD id = open(m_tone);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(VmpMediaQuery(id, VMP_Q_DEVTYPE, 0), VMP_DEVICE_WAVE);
    // A sound does have a window for its completions, but the query does not give it out: -1 here
    // means no picture.
    EXPECT_EQ(VmpMediaQuery(id, VMP_Q_VIDEO_WINDOW, 0), -1);
    EXPECT_EQ(VmpMediaQuery(id, VMP_Q_NATURAL_SIZE, 0), 0);
    EXPECT_EQ(VmpMediaQuery(id, VMP_Q_CAPS, 0) & VMP_CAP_AUDIO, VMP_CAP_AUDIO);
    EXPECT_EQ(VmpMediaCmd(id, VMP_CMD_PLAY, 0), 0);
    // Still playing right after the command, which shows that play did not wait: a notify window
    // was given.
    EXPECT_EQ(VmpMediaQuery(id, VMP_Q_MODE, 0), VMP_MODE_PLAYING);
    ASSERT_TRUE(pumpUntil([&] { return m_seen.ends > 0; }));
    EXPECT_EQ(m_seen.last, VMP_NOTIFY_ENDED);
    EXPECT_EQ(VmpMediaQuery(id, VMP_Q_MODE, 0), VMP_MODE_STOPPED);
}

TEST_F(MediaPlugTest, WithoutANotifyWindowPlayReturnsAtTheEnd) {
    DWORD id = open(m_tone, false);
    ASSERT_NE(id, 0u);
    // Returns only when the tone is over, so the mode is already stopped on the next line without
    // any pumping by the test.
    EXPECT_EQ(VmpMediaCmd(id, VMP_CMD_PLAY, 0), 0);
    EXPECT_EQ(VmpMediaQuery(id, VMP_Q_MODE, 0), VMP_MODE_STOPPED);
    // Status item 0 is the position in milliseconds. It stays at the end after a play and is not
    // wound back to 0.
    EXPECT_NEAR(double(VmpMediaQuery(id, VMP_Q_STATUS, 0)), 300.0, 40.0);
    // Gives a stray end message time to arrive before its absence is checked.
    pumpFor(50);
    EXPECT_EQ(m_seen.ends, 0);
}

TEST_F(MediaPlugTest, RepeatThreePlaysThreeTimesThenEnds) {
    DWORD id = open(m_clip);
    ASSERT_NE(id, 0u);
    countCompletions(id);
    // Setting 1 is the number of plays in all, not of extra ones: 3 gives three completions and a
    // single end message.
    VmpMediaConfig(id, 1, 3);
    ASSERT_EQ(VmpMediaCmd(id, VMP_CMD_PLAY, 0), 0);
    ASSERT_TRUE(pumpUntil([&] { return m_seen.ends > 0; }));
    EXPECT_EQ(m_seen.completions, 3);
    EXPECT_EQ(m_seen.last, VMP_NOTIFY_ENDED);
    // A second end message would come in this time; without the wait the count of one would prove
    // little.
    pumpFor(100);
    EXPECT_EQ(m_seen.ends, 1);
}

TEST_F(MediaPlugTest, RepeatZeroGoesOnUntilStopped) {
    DWORD id = open(m_clip);
    ASSERT_NE(id, 0u);
    countCompletions(id);
    VmpMediaConfig(id, 1, 0);
    ASSERT_EQ(VmpMediaCmd(id, VMP_CMD_PLAY, 0), 0);
    // Three completions with no end message show that 0 means endless, not once or never.
    ASSERT_TRUE(pumpUntil([&] { return m_seen.completions >= 3; }));
    EXPECT_EQ(m_seen.ends, 0);
    EXPECT_EQ(VmpMediaCmd(id, VMP_CMD_STOP, 0), 1);
    int completions = m_seen.completions;
    // Longer than one 300 ms play, so a repeat that slipped through the stop would complete within
    // it and change the count.
    pumpFor(500);
    EXPECT_EQ(m_seen.completions, completions);
    EXPECT_EQ(m_seen.ends, 0);
}

TEST_F(MediaPlugTest, AStopDuringARepeatEndsTheRequestAtTheNextCompletion) {
    DWORD id = open(m_clip);
    ASSERT_NE(id, 0u);
    countCompletions(id);
    VmpMediaConfig(id, 1, 3);
    ASSERT_EQ(VmpMediaCmd(id, VMP_CMD_PLAY, 0), 0);
    ASSERT_TRUE(pumpUntil([&] { return m_seen.completions >= 1; }));
    EXPECT_EQ(VmpMediaCmd(id, VMP_CMD_STOP, 0), 1);
    pumpFor(500);
    EXPECT_EQ(m_seen.completions, 1) << "no further repeat starts";
    EXPECT_EQ(m_seen.ends, 0);
    // A completion that was still under way ends the request.
    auto video = reinterpret_cast<HWND>(VmpMediaQuery(id, VMP_Q_VIDEO_WINDOW, 0));
    // A sent message is handled before the call returns, so the end count can be read at once. It
    // passes through the counting procedure to the plug-in, which takes it as the end of the
    // stopped request, although only one of three plays was done.
    SendMessageA(video, kVideoNotify, 0, 0);
    EXPECT_EQ(m_seen.ends, 1);
    EXPECT_EQ(m_seen.last, VMP_NOTIFY_ENDED);
}

TEST_F(MediaPlugTest, SeekMovesThePositionAndPlayGoesOnFromThere) {
    DWORD id = open(m_tone);
    ASSERT_NE(id, 0u);
    // Seeking works before any play, and the position answers with the new place straight away.
    EXPECT_EQ(VmpMediaCmd(id, VMP_CMD_SEEK, 200), 1);
    EXPECT_NEAR(double(VmpMediaQuery(id, VMP_Q_STATUS, 0)), 200.0, 30.0);
    ASSERT_EQ(VmpMediaCmd(id, VMP_CMD_PLAY, 0), 0);
    ASSERT_TRUE(pumpUntil([&] { return m_seen.ends > 0; }));
    // Played from 200 ms: back to the start and again plays the whole tone.
    EXPECT_EQ(VmpMediaCmd(id, VMP_CMD_SEEK, 0), 1);
    EXPECT_LT(VmpMediaQuery(id, VMP_Q_STATUS, 0), 30);
}

TEST_F(MediaPlugTest, TheVideoWindowShowsChangingFrames) {
    DWORD id = open(m_clip);
    ASSERT_NE(id, 0u);
    auto video = reinterpret_cast<HWND>(VmpMediaQuery(id, VMP_Q_VIDEO_WINDOW, 0));
    ShowWindow(video, SW_SHOW);
    ASSERT_EQ(VmpMediaCmd(id, VMP_CMD_PLAY, 0), 0);
    std::vector<COLORREF> seen;
    // The ball moves: the picture's pixels change from frame to frame.
    ASSERT_TRUE(pumpUntil([&] {
        // Reads every eighth pixel both ways, 40 * 30 = 1200 in all, and folds them into one
        // number. Multiplying by 31 makes the order count, so a ball that only moves changes the
        // result; overflow simply wraps, as COLORREF is unsigned.
        HDC dc = GetDC(video);
        COLORREF sum = 0;
        for (int x = 0; x < 320; x += 8)
            for (int y = 0; y < 240; y += 8)
                sum = sum * 31 + GetPixel(dc, x, y);
        ReleaseDC(video, dc);
        // Polling is not in step with the frames, so the same picture read twice in a row is kept
        // once.
        if (seen.empty() || seen.back() != sum)
            seen.push_back(sum);
        // The end message stops the wait as well, so a picture that never changes fails on the
        // count below instead of waiting out the time limit.
        return seen.size() >= 3 || m_seen.ends > 0;
    }));
    EXPECT_GE(seen.size(), 3u);
}

TEST_F(MediaPlugTest, AFileThatCannotBeOpenedShowsTheErrorAndGivesNoObject) {
    // Static because the hook has to be a plain function and cannot capture locals. Cleared
    // because statics keep their values when the test is repeated in one process.
    static std::string caption, text;
    caption.clear();
    text.clear();
    // The error box runs its own message loop inside open(), which does not return until the box
    // is closed. The hook therefore has to be in place first, and reads and closes the box from
    // within that loop.
    HHOOK hook = SetWindowsHookExA(
        WH_MSGFILTER,
        [](int code, WPARAM wp, LPARAM lp) -> LRESULT {
            auto* msg = reinterpret_cast<MSG*>(lp);
            (void)msg;
            HWND box = FindWindowA(nullptr, "MCI Error");
            // An empty caption means the box has not been read yet, so its texts are taken and OK
            // is pressed only once.
            if (code == MSGF_DIALOGBOX && caption.empty() && box) {
                char buf[512] = "";
                GetWindowTextA(box, buf, sizeof buf);
                caption = buf;
                EnumChildWindows(
                    box,
                    [](HWND child, LPARAM) -> BOOL {
                        char t[512] = "";
                        GetWindowTextA(child, t, sizeof t);
                        if (std::string(t).find("Error ID") != std::string::npos)
                            text = t;
                        return TRUE;
                    },
                    0);
                // Posted rather than sent, so the hook returns before the box acts on OK and goes
                // away.
                PostMessageA(box, WM_COMMAND, IDOK, 0);
            }
            return CallNextHookEx(nullptr, code, wp, lp);
        },
        nullptr, 0);
    // A tick lets the box's loop reach the hook.
    UINT_PTR tick = SetTimer(nullptr, 0, 10, nullptr);
    EXPECT_EQ(open(m_dir.path() / "missing.wav"), 0u);
    KillTimer(nullptr, tick);
    UnhookWindowsHookEx(hook);
    EXPECT_EQ(caption, "MCI Error");
    // rfind with position 0 tests for a prefix: what follows the first line of the message is left
    // open.
    EXPECT_EQ(text.rfind("MCI_OPEN failed : Error ID 5018\n", 0), 0u) << text;
}

} // namespace
