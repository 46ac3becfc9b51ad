// The player run as a user starts it, on the headless display: a file on
// the command line is played and the program ends; a missing resource
// library ends start-up with a message and a failing exit value.
#include "player/app_main.h"
#include "player/play_list.h"
#include "show/team/prop_sheet.h"
#include "show/team/team_session.h"

#include "presentation/presentation_test_support.h"
#include "shell/app_environment.h"
#include "shell/debug_trace.h"
#include "shell/error_queue.h"
#include "shell/registry_paths.h"

#include "platform/testkit/temp_registry.h"
#include "platform/user/headless_display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace headless = platform::user::headless;

class PlayerRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(MMInit(nullptr), 0);
        folder = dir.path().string();
        prstest::PresentationBuilder b;
        b.summary()
            .page(prstest::Page("One"))
            .page(prstest::Page("Two"))
            .page(prstest::Page("Three"))
            .end();
        deck = b.write(folder + "/deck.prs");
        ASSERT_FALSE(deck.empty());
        MMTerminate();
        // The tests run beside the installation root, not in it: the
        // player finds its resource library through the library path.
        const char* root = std::getenv("PGT_ROOT");
        ASSERT_NE(root, nullptr);
        AppSetExtLibPath((std::string(root) + ";").c_str());
    }
    void TearDown() override { headless::SetIdleHandler(nullptr); }
    // Each idle turn answers the message box on the screen, counting them.
    static void answerBoxes(int& boxes) {
        headless::SetIdleHandler([&boxes] {
            if (++boxes > 5)
                return false;
            headless::PressKey(VK_RETURN);
            return true;
        });
    }
    testkit::TempDir dir;
    testkit::TempRegistry registry;
    std::string folder, deck;
};

TEST_F(PlayerRun, AFileOnTheCommandLineIsPlayedToTheEnd) {
    int presses = 0;
    headless::SetIdleHandler([&] {
        if (++presses > 40)
            return false; // the show never ended
        // Page Down steps on; past the last page the show ends.
        headless::PressKey(VK_NEXT);
        return true;
    });
    int exitValue = AppMain(GetModuleHandleA(nullptr), nullptr, deck.c_str(), SW_SHOWNORMAL);
    EXPECT_EQ(exitValue, 0) << (AppStartupFailure() ? AppStartupFailure() : "");
    EXPECT_GE(presses, 3) << "each page waited for a key";
    EXPECT_LE(presses, 6);
}

TEST_F(PlayerRun, TheLanguageOptionLoadsItsLibraryOrSaysWhichIsMissing) {
    // English is the library built: -LEN and /len play; German is not there.
    for (std::string option : {"-LEN", "/len"}) {
        int presses = 0;
        headless::SetIdleHandler([&] {
            if (++presses > 40)
                return false;
            headless::PressKey(VK_NEXT);
            return true;
        });
        std::string line = option + " " + deck;
        EXPECT_EQ(AppMain(GetModuleHandleA(nullptr), nullptr, line.c_str(), SW_SHOWNORMAL), 0)
            << option << ": " << (AppStartupFailure() ? AppStartupFailure() : "");
        EXPECT_GE(presses, 3) << option;
    }
    int boxes = 0;
    answerBoxes(boxes);
    testing::internal::CaptureStderr();
    std::string line = "/LDE " + deck;
    int exitValue = AppMain(GetModuleHandleA(nullptr), nullptr, line.c_str(), SW_SHOWNORMAL);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(exitValue, 1);
    EXPECT_NE(err.find("VWRESDE.DLL"), std::string::npos) << err;
    EXPECT_GE(boxes, 1) << "the message was shown";
}

TEST_F(PlayerRun, ThePreferenceTurnsSmoothEdgesOff) {
    for (DWORD value : {0u, 1u}) {
        ASSERT_EQ(MMInit(nullptr), 0);
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, PREF_PLAYER_KEY, 0, nullptr, 0, KEY_WRITE,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExA(key, kPrefSmoothEdges, 0, REG_DWORD,
                                 reinterpret_cast<const BYTE*>(&value), sizeof value),
                  ERROR_SUCCESS);
        RegCloseKey(key);
        PlatSetSmoothEdges(value ? FALSE : TRUE);
        ASSERT_EQ(AppInitCore(), 1);
        EXPECT_EQ(PlatSmoothEdges(), value ? TRUE : FALSE) << value;
        MMTerminate();
    }
    PlatSetSmoothEdges(TRUE);
}

TEST_F(PlayerRun, AMissingFileIsReportedAndTheRunFails) {
    int boxes = 0;
    answerBoxes(boxes);
    std::string missing = folder + "/nowhere.prs";
    EXPECT_EQ(AppMain(GetModuleHandleA(nullptr), nullptr, missing.c_str(), SW_SHOWNORMAL), 1);
    EXPECT_GE(boxes, 1) << "the message was shown";
}

// A file that opens as a presentation but breaks off in its records is
// shown as damaged, and the run fails as for a missing file.
TEST_F(PlayerRun, ADamagedPresentationIsReportedAndTheRunFails) {
    std::string bytes;
    {
        std::ifstream in(deck, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ASSERT_GT(bytes.size(), 200u);
    const std::string damaged = folder + "/damaged.prs";
    std::ofstream(damaged, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    int boxes = 0;
    answerBoxes(boxes);
    testing::internal::CaptureStderr();
    EXPECT_EQ(AppMain(GetModuleHandleA(nullptr), nullptr, damaged.c_str(), SW_SHOWNORMAL), 1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_GE(boxes, 1) << "the message was shown";
    EXPECT_NE(err.find(damaged), std::string::npos) << err;
}

// Remote mode asks for the networked show's choices with the setup
// wizard; cancelling it says nothing and closes the remote window.
TEST_F(PlayerRun, RemoteModeRunsTheSetupWizardAndItsCancelClosesQuietly) {
    uint32_t first = 0;
    int idles = 0;
    headless::SetIdleHandler([&] {
        if (++idles > 50)
            return false;
        HWND frame = GetActiveWindow();
        if (!first && UIPropSheetPageWindow(frame, &first))
            PostMessageA(frame, WM_COMMAND, UIPS_CANCEL, 0);
        else
            headless::PressKey(VK_RETURN); // any box that shows
        return true;
    });
    testing::internal::CaptureStderr();
    int exitValue = AppMain(GetModuleHandleA(nullptr), nullptr, "-sssui:rss", SW_SHOWNORMAL);
    std::string err = testing::internal::GetCapturedStderr();
    headless::SetIdleHandler(nullptr);
    EXPECT_EQ(exitValue, 0) << err;
    EXPECT_EQ(first, TEAM_PAGE_ROLE) << "the wizard starts by asking for the role";
    EXPECT_EQ(err, "");
    EXPECT_EQ(AppStartupFailure(), nullptr);
    bool closed = false;
    MSG msg; // the remote window's close, for a loop this test does not run
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        closed |= msg.message == WM_CLOSE && msg.hwnd == AppGlobalsGet()->mainWindow;
    EXPECT_TRUE(closed) << "the remote window was told to close";
}

TEST_F(PlayerRun, StartUpWithoutAGlobalHeapEndsWithItsOneLine) {
    std::vector<MEM_POOL> taken; // every pool in use: no global heap
    while (MEM_POOL p = MemPoolInit(MEM_POOL_DEFAULT))
        taken.push_back(p);
    DbgSetBoxProc([](HWND, const char*, const char*, UINT) { return 1; });
    testing::internal::CaptureStderr();
    int exitValue = AppMain(GetModuleHandleA(nullptr), nullptr, deck.c_str(), SW_SHOWNORMAL);
    std::string err = testing::internal::GetCapturedStderr();
    for (MEM_POOL p : taken)
        MemPoolFree(p);
    DbgSetBoxProc(nullptr);
    EXPECT_EQ(exitValue, 1);
    EXPECT_EQ(err, "pgtview: the memory manager could not start\n");
    EXPECT_EQ(MMIsReady(), 0);
}

// Ends the process when a test has not finished in time: a run that spins
// without pumping messages never reaches an idle handler to stop it.
class HangGuard {
public:
    explicit HangGuard(const char* what, int seconds = 30)
        : m_thread([this, what, seconds] {
              std::unique_lock<std::mutex> lock(m_mutex);
              if (!m_done.wait_for(lock, std::chrono::seconds(seconds),
                                   [this] { return m_over; })) {
                  std::fprintf(stderr, "hang: %s\n", what);
                  std::_Exit(3);
              }
          }) {}
    ~HangGuard() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_over = true;
        }
        m_done.notify_one();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_over = false;
    std::thread m_thread;
};

TEST_F(PlayerRun, APresentationWithEveryPageHiddenEndsTheList) {
    prstest::PageHeader hidden = prstest::header([](prstest::PageHeader& h) { h.flags = 4; });
    ASSERT_EQ(MMInit(nullptr), 0);
    prstest::PresentationBuilder b;
    b.summary()
        .page(prstest::Page("One", {}, "", hidden))
        .page(prstest::Page("Two", {}, "", hidden))
        .end();
    std::string path = b.write(folder + "/hidden.prs");
    MMTerminate();
    ASSERT_FALSE(path.empty());
    int idles = 0;
    headless::SetIdleHandler([&] { return ++idles < 20; });
    HangGuard guard("the list replays a show that cannot start");
    EXPECT_EQ(AppMain(GetModuleHandleA(nullptr), nullptr, path.c_str(), SW_SHOWNORMAL), 0)
        << (AppStartupFailure() ? AppStartupFailure() : "");
    EXPECT_LT(idles, 20) << "the program ended by itself";
}

// The main window takes the program's icon 8192 once it is up, in place of
// its class's first icon.
TEST_F(PlayerRun, TheMainWindowShowsTheProgramsIcon) {
    HMODULE program =
        LoadLibraryA((std::string(std::getenv("PGT_ROOT")) + "/PGTVIEWPROGRAM.DLL").c_str());
    ASSERT_NE(program, nullptr);
    HICON wanted = LoadIconA(program, MAKEINTRESOURCEA(8192));
    ASSERT_NE(wanted, nullptr);
    ASSERT_NE(wanted, LoadIconA(program, "ShowIcon"));
    LONG_PTR icon = 0;
    int idles = 0;
    headless::SetIdleHandler([&] {
        HWND main = AppGlobalsGet()->mainWindow;
        switch (idles++) {
        case 0: // the file dialog of the start without a file
            icon = GetClassLongPtrA(main, GCLP_HICON);
            headless::PressKey(VK_ESCAPE);
            return true;
        case 1:
            PostMessageA(main, WM_COMMAND, 101, 0);
            return true;
        default:
            return idles < 10;
        }
    });
    EXPECT_EQ(AppMain(program, nullptr, "", SW_SHOWNORMAL), 0)
        << (AppStartupFailure() ? AppStartupFailure() : "");
    EXPECT_EQ(icon, reinterpret_cast<LONG_PTR>(wanted));
    FreeLibrary(program);
}

// The player as a user starts it without a file: the file dialog opens at
// once, a presentation is typed into it, the list is played with the Play
// button, the show is stepped to its end, and Close ends the program.
TEST_F(PlayerRun, WithoutAFileTheDialogsAddAndPlayAPresentation) {
    enum class Step { TypeName, ClickPlay, StepShow, ClickClose, Done } step = Step::TypeName;
    int idles = 0;
    std::vector<std::string> listed;
    auto centre = [](HWND w) {
        RECT r;
        GetWindowRect(w, &r);
        return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    };
    headless::SetIdleHandler([&] {
        if (++idles > 60)
            return false;
        HWND active = GetActiveWindow();
        char cls[64] = "";
        GetClassNameA(active, cls, sizeof cls);
        HWND main = AppGlobalsGet()->mainWindow;
        switch (step) {
        case Step::TypeName: {
            // The file dialog: its name field, selected, takes the path.
            HWND name = GetDlgItem(active, FDLG_IDC_FILENAME);
            SetFocus(name);
            SendMessageA(name, EM_SETSEL, 0, -1);
            headless::TypeText(deck);
            headless::PressKey(VK_RETURN);
            step = Step::ClickPlay;
            return true;
        }
        case Step::ClickPlay: {
            HWND list = GetDlgItem(main, 1000);
            for (int i = 0; i < int(SendMessageA(list, LB_GETCOUNT, 0, 0)); ++i) {
                char item[300] = "";
                SendMessageA(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(item));
                listed.push_back(item);
            }
            headless::Click(centre(GetDlgItem(main, 1003)));
            step = Step::StepShow;
            return true;
        }
        case Step::StepShow:
            if (std::string(cls) == "PgTShowMain") {
                headless::PressKey(VK_NEXT);
                return true;
            }
            step = Step::ClickClose;
            [[fallthrough]];
        case Step::ClickClose:
            headless::Click(centre(GetDlgItem(main, 101)));
            step = Step::Done;
            return true;
        case Step::Done:
            return false;
        }
        return false;
    });
    int exitValue = AppMain(GetModuleHandleA(nullptr), nullptr, "", SW_SHOWNORMAL);
    EXPECT_EQ(exitValue, 0) << (AppStartupFailure() ? AppStartupFailure() : "");
    EXPECT_EQ(step, Step::Done);
    EXPECT_EQ(listed, std::vector<std::string>{deck}) << "the chosen file is in the play list";
}

} // namespace
