// The player run as a user starts it, on the headless display: a file on
// the command line is played and the program ends; a missing resource
// library ends start-up with a message and a failing exit value.
#include "shell/player/app_main.h"

#include "presentation/presentation_test_support.h"
#include "shell/app_environment.h"
#include "shell/error_queue.h"

#include "platform/testkit/temp_registry.h"
#include "platform/user/headless_display.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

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
    testkit::TempDir dir;
    testkit::TempRegistry registry;
    std::string folder, deck;
};

TEST_F(PlayerRun, AFileOnTheCommandLineIsPlayedToTheEnd) {
    int presses = 0;
    headless::SetIdleHandler([&] {
        if (++presses > 40)
            return false; // the show never ended
        char cls[64] = "", title[64] = "";
        HWND a = GetActiveWindow();
        GetClassNameA(a, cls, 64);
        GetWindowTextA(a, title, 64);
        fprintf(stderr, "idle %d active %s '%s'\n", presses, cls, title);
        headless::PressKey(VK_SPACE);
        return true;
    });
    int exitValue = AppMain(GetModuleHandleA(nullptr), nullptr, deck.c_str(), SW_SHOWNORMAL);
    EXPECT_EQ(exitValue, 0) << (AppStartupFailure() ? AppStartupFailure() : "");
    EXPECT_GE(presses, 3) << "each page waited for a key";
    EXPECT_LE(presses, 6);
}

TEST_F(PlayerRun, AMissingFileIsReportedAndTheRunFails) {
    int boxes = 0;
    headless::SetIdleHandler([&] {
        if (++boxes > 5)
            return false;
        headless::PressKey(VK_RETURN); // the error box
        return true;
    });
    std::string missing = folder + "/nowhere.prs";
    EXPECT_EQ(AppMain(GetModuleHandleA(nullptr), nullptr, missing.c_str(), SW_SHOWNORMAL), 1);
    EXPECT_GE(boxes, 1) << "the message was shown";
}

} // namespace
