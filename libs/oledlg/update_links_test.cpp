// Updating links behind the progress dialog, and the prompt dialogs.
#include "libs/oledlg/oledlg_test_support.h"

namespace oledlg::testing {
namespace {

class UpdateLinks : public OleDlgTest {
protected:
    // Four links, of which 2 is manual and 3 fails its update, so three updates are attempted.
    void links4() {
        links.links = {
            {1, "/d/a.rdx", 8}, {2, "/d/b.rdx", 8}, {3, "/d/c.rdx", 8}, {4, "/d/e.rdx", 8}};
        links.links[1].option = OLEUPDATE_ONCALL;
        links.links[2].updateFails = true;
    }
    // The percentage the dialog shows when each update starts.
    void watchProgress() {
        // This runs inside the update call, before the dialog counts that link, so the text it
        // records is the one left by the previous update.
        links.onUpdate = [this](DWORD link) {
            shown.push_back(std::to_string(link) + ":" + Text(906));
            caption = Caption(Active());
        };
    }
    FakeLinks links;
    std::vector<std::string> shown;
    std::string caption;
};

TEST_F(UpdateLinks, AutomaticLinksAreUpdatedWithProgressAndAFailureIsReported) {
    links4();
    watchProgress();
    char title[] = "Opening budget";
    // The count is 3 because the manual link is not part of it. Link 3 makes the result FALSE but
    // does not keep link 4 from being updated.
    EXPECT_FALSE(OleUIUpdateLinks(&links, nullptr, title, 3));
    EXPECT_EQ(links.calls, (std::vector<std::string>{"update 1", "update 3", "update 4"}));
    // Nothing is shown yet at link 1. One of three gives 33%, and the failed link 3 still counts,
    // giving 66% at link 4.
    EXPECT_EQ(shown, (std::vector<std::string>{"1:", "3:33%", "4:66%"}));
    EXPECT_EQ(caption, "Opening budget");
}

TEST_F(UpdateLinks, PercentagesPastAHundredAreNotShown) {
    links4();
    links.links[2].updateFails = false;
    watchProgress();
    // With 1 expected, the first update shows 100%. The second would be 200%, which is skipped, so
    // link 4 still sees 100%.
    EXPECT_TRUE(OleUIUpdateLinks(&links, nullptr, nullptr, 1));
    EXPECT_EQ(shown, (std::vector<std::string>{"1:", "3:100%", "4:100%"}));
}

TEST_F(UpdateLinks, ManualLinksAloneEndAfterTheFirstStepWithoutProgress) {
    links.links = {{1, "/d/a.rdx", 8}, {2, "/d/b.rdx", 8}};
    // No link is automatic, so the container is never asked to update and the result stays TRUE.
    for (FakeLink& l : links.links)
        l.option = OLEUPDATE_ONCALL;
    EXPECT_TRUE(OleUIUpdateLinks(&links, nullptr, nullptr, 2));
    EXPECT_TRUE(links.calls.empty());
}

TEST_F(UpdateLinks, StopBeforeTheFirstTickUpdatesNothing) {
    links4();
    // A timer without a window fires from the dialog's own message loop. At 10 ms it comes well
    // before the 2000 ms start timer, so Stop is pressed before any step, and it kills itself to
    // press only once.
    SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR id, DWORD) {
        KillTimer(nullptr, id);
        ClickItem(907);
    });
    // Being stopped is not a failure, so the answer is TRUE although no link was touched.
    EXPECT_TRUE(OleUIUpdateLinks(&links, nullptr, nullptr, 3));
    EXPECT_TRUE(links.calls.empty());
}

TEST_F(UpdateLinks, PromptsShowTheirMessageWithTheValueAndAnswerWithTheirButton) {
    struct Case {
        UINT id;
        const char* message;
        // What Enter answers, which shows the default button of each prompt.
        INT_PTR enter;
    } cases[] = {
        {32256, "Some links could not be updated because their sources are presently unavailable.",
         IDOK},
        {32260,
         "This action cannot be completed because the selected link's source is presently "
         "unavailable.",
         IDOK},
        {32261,
         "The application necessary to activate this Sheet is unavailable. You may convert it to "
         "or activate it as another type of object using Convert...",
         902},
        {32262,
         "The link is no longer a Sheet. Please choose a different command offered by the new "
         "type.",
         IDOK},
        {32264, "Out of memory!", IDOK},
        {32265,
         "This link cannot be updated because the source cannot be found.\r\rSource: Sheet\r\rDo "
         "you want to change the source?",
         IDYES},
        {32266,
         "The source file for this link has been changed.  This document contains other links to "
         "the same source file: \r\rSheet\r\rDo you want to change the other links as well?",
         IDYES},
        {32269,
         "Breaking this link will prevent you from updating it or editing it in the future.  Are "
         "you certain you wish to break this link?",
         IDCANCEL},
    };
    for (const Case& c : cases) {
        // Capturing the loop variable by reference works because the step runs inside the modal
        // call of the same iteration.
        then([&] {
            EXPECT_EQ(Caption(Active()), "Asking");
            EXPECT_EQ(Text(901), c.message) << c.id;
            headless::PressKey(VK_RETURN);
        });
        EXPECT_EQ(DlgPromptUser(c.id, nullptr, "Asking", "Sheet"), c.enter) << c.id;
    }
    // A button other than the default comes back as its own id; the null caption is allowed and
    // shown as empty.
    then([&] { ClickItem(IDNO); });
    EXPECT_EQ(DlgPromptUser(32265, nullptr, nullptr, "x"), IDNO);
    // There is no dialog with this id, so no window opens and no step is needed.
    EXPECT_EQ(DlgPromptUser(4711, nullptr, "none", "x"), INT_PTR(OLEUI_ERR_DIALOGFAILURE));
}

} // namespace
} // namespace oledlg::testing
