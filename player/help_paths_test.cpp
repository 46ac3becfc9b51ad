// The player's help on the headless display: F1 on the main dialog, the
// Help menu's Contents, an inform link of the help text, F1 in a dialog and
// a message box's Help button open the help viewer on their panels of the
// player's help file.
#include "player/app_main.h"

#include "libs/helpbridge/helpbridge.h"
#include "shell/app_environment.h"
#include "shell/error_queue.h"
#include "shell/memory_manager.h"

#include "platform/testkit/temp_registry.h"
#include "platform/user/headless_display.h"
#include "platform/user/help_file.h"
#include "platform/user/help_viewer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

namespace headless = platform::user::headless;
using platform::user::HelpShown;

TEST(PlayerHelpFiles, AreInstalledAndRead) {
    for (const char* name : {"VWHLPOEN.HLP", "VWHLPZEN.HLP"}) {
        std::string path = std::string(std::getenv("PGT_ROOT")) + "/" + name;
        std::string error;
        auto file = platform::user::LoadHelpFile(path, error);
        // The file is dereferenced just below, so a failed load ends the test here with the
        // loader's own message.
        ASSERT_TRUE(file) << error;
        EXPECT_FALSE(file->panels.empty()) << name;
    }
}

class PlayerHelp : public ::testing::Test {
protected:
    // Runs before each PlayerHelp test, because AppMain starts inside the test body and needs the
    // library path by then. The root is checked first, as building a std::string from a null
    // pointer is undefined.
    void SetUp() override {
        const char* root = std::getenv("PGT_ROOT");
        ASSERT_NE(root, nullptr);
        AppSetExtLibPath((std::string(root) + ";").c_str());
    }
    // The handler captures locals of the test body by reference, so it must be gone before
    // anything could call it after the test has returned.
    void TearDown() override { headless::SetIdleHandler(nullptr); }
    testkit::TempRegistry registry;
};

std::string activeClass() {
    char name[64] = "";
    GetClassNameA(GetActiveWindow(), name, sizeof name);
    return name;
}

// AppMain does not return until the player ends, so the script runs from the idle handler. Each
// call does one step and names the next, and what a step brings about is read at the start of a
// later one. The findings are kept in locals and checked after AppMain has returned.
TEST_F(PlayerHelp, F1TheHelpMenuAndHelpLinksOpenTheirPanels) {
    enum class Step {
        CancelFileDialog,
        PressF1,
        FollowAddLink,
        CancelAddedDialog,
        OpenContents,
        OpenAbout,
        F1InAbout,
        CloseAbout,
        ShowError,
        PressHelpInBox,
        CloseBox,
        Close,
        Done
    } step = Step::CancelFileDialog;
    HelpShown onMain, inAbout, forMessage;
    std::string coverTitle, firstContents, afterLink;
    HWND about = nullptr, box = nullptr;
    int idles = 0;
    // Asked for afresh at each use, since the main window exists only while AppMain runs.
    auto help = [] { return WinQueryHelpInstanceX(AppGlobalsGet()->mainWindow, nullptr); };
    headless::SetIdleHandler([&] {
        // Bounds the script: twelve steps of one call each lead to Done, so 40 calls leave ample
        // room, and a run that hangs still comes to an end.
        if (++idles > 40)
            return false;
        HWND main = AppGlobalsGet()->mainWindow;
        switch (step) {
        case Step::CancelFileDialog:
            headless::PressKey(VK_ESCAPE);
            step = Step::PressF1;
            return true;
        case Step::PressF1:
            // The key goes to the active window, so the main dialog is made active first.
            SetActiveWindow(main);
            headless::PressKey(VK_F1);
            step = Step::FollowAddLink;
            return true;
        case Step::FollowAddLink: {
            onMain = platform::user::HelpShownPanel(help());
            char title[64] = "";
            GetWindowTextA(platform::user::HelpCoverPage(help()), title, sizeof title);
            coverTitle = title;
            // The link posts the main dialog's Add command: the file dialog.
            HWND view = platform::user::HelpPanelView(help());
            RECT r = platform::user::HelpLinkRect(help(), "add one now");
            // The link's rectangle is in the view's client coordinates, while the click takes
            // screen coordinates. Its centre is computed first and then converted.
            POINT pt{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
            ClientToScreen(view, &pt);
            headless::Click(pt);
            step = Step::CancelAddedDialog;
            return true;
        }
        case Step::CancelAddedDialog:
            // The class must be read before Escape closes the dialog that the link opened.
            afterLink = activeClass();
            headless::PressKey(VK_ESCAPE);
            step = Step::OpenContents;
            return true;
        case Step::OpenContents:
            PostMessageA(main, WM_COMMAND, 105, 0);
            step = Step::OpenAbout;
            return true;
        case Step::OpenAbout: {
            HWND list = platform::user::HelpListWindow(help(), platform::user::HelpList::Contents);
            char item[64] = "";
            SendMessageA(GetDlgItem(list, 100), LB_GETTEXT, 0, reinterpret_cast<LPARAM>(item));
            // A hidden list leaves the string empty, so the later comparison fails even if the
            // list holds the right item.
            firstContents = IsWindowVisible(list) ? item : "";
            // Posted, not sent: the about box runs a modal loop inside this command, and a sent
            // message would keep this handler from returning until the box closed.
            PostMessageA(main, WM_COMMAND, 103, 0);
            step = Step::F1InAbout;
            return true;
        }
        case Step::F1InAbout:
            // The handle is kept because the next step must close this very box, whichever window
            // is active once help has opened.
            about = GetActiveWindow();
            headless::PressKey(VK_F1);
            step = Step::CloseAbout;
            return true;
        case Step::CloseAbout:
            inAbout = platform::user::HelpShownPanel(help());
            PostMessageA(about, WM_COMMAND, IDOK, 0);
            step = Step::ShowError;
            return true;
        case Step::ShowError:
            // Posting an error only queues it. The box appears when the main dialog receives
            // WMU_SHOWERRORS and calls ErrShowLast.
            ErrPostStr(0, 10126, "gone.prs");
            PostMessageA(main, WMU_SHOWERRORS, 0, 0);
            step = Step::PressHelpInBox;
            return true;
        case Step::PressHelpInBox:
            box = GetActiveWindow();
            SendMessageA(box, WM_COMMAND, 1005, 0); // the box's Help button
            step = Step::CloseBox;
            return true;
        case Step::CloseBox:
            forMessage = platform::user::HelpShownPanel(help());
            PostMessageA(box, WM_COMMAND, IDOK, 0);
            step = Step::Close;
            return true;
        case Step::Close:
            PostMessageA(main, WM_COMMAND, 101, 0);
            step = Step::Done;
            return true;
        case Step::Done:
            // Lets the player go on idling while it closes down, up to the same limit of calls.
            return idles < 40;
        }
        return false;
    });
    EXPECT_EQ(AppMain(GetModuleHandleA(nullptr), nullptr, "", SW_SHOWNORMAL), 0)
        << (AppStartupFailure() ? AppStartupFailure() : "");
    // Catches a script that stopped half way, which would leave the later findings at their
    // initial values.
    EXPECT_EQ(step, Step::Done);
    EXPECT_TRUE(onMain.valid);
    // 2 is the id the main dialog's procedure gives in answer to WMU_HELPQUERY.
    EXPECT_EQ(onMain.id, 2u);
    EXPECT_EQ(onMain.file, "VWHLPOEN.HLP");
    EXPECT_EQ(onMain.title, "The main dialog");
    EXPECT_EQ(coverTitle, "Presentation Player Help");
    EXPECT_EQ(afterLink, "#32770") << "the link's Add command opens the file dialog";
    EXPECT_EQ(firstContents, "The main dialog");
    // Dialog ids are 0x20000 plus the dialog's number: the about box is dialog 4114 (0x1012),
    // which makes 0x21012. Message ids below are built the same way on 0x30000.
    EXPECT_EQ(inAbout.id, 0x20000u + 4114);
    EXPECT_EQ(inAbout.title, "About Presentation Player");
    EXPECT_EQ(forMessage.id, 0x30000u + 10126);
    EXPECT_EQ(forMessage.title, "The file does not exist");
}

} // namespace
