// The wizard frame over three page dialogs of the resource library: page
// order, jumps by template id, the buttons the pages set, Cancel's reset
// and a quit that ends the sheet.
#include "show/team/prop_sheet.h"

#include "platform/user/headless_display.h"
#include "shell/error_queue.h"
#include "shell/memory_manager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace headless = platform::user::headless;

namespace {

HMODULE g_module = nullptr;

// What each page heard, and what it answers to Next.
struct PageLog {
    std::vector<int> codes;
    // Returned for UIPSN_WIZNEXT: 0 goes to the neighbour, -1 stays, and another value names a
    // template id.
    LONG_PTR nextAnswer = 0;
};
PageLog g_pages[3];
// Learned from the first notification, since UIPropertySheet does not hand its frame to the
// caller. The start page's UIPSN_SETACTIVE arrives before the loop runs, so the steps can rely on
// it.
HWND g_frame = nullptr;

// One procedure per page, so that N selects the log without any per-window data.
template <int N> INT_PTR PageProc(HWND page, UINT message, WPARAM, LPARAM lParam) {
    if (message != WMU_PSNOTIFY)
        return FALSE;
    auto* n = reinterpret_cast<UIPSNotify*>(lParam);
    g_frame = n->frame;
    g_pages[N].codes.push_back(n->code);
    LONG_PTR result = n->code == UIPSN_WIZNEXT ? g_pages[N].nextAnswer : 0;
    // The last page asks for Back and Finish, the other two for Back and Next.
    if (n->code == UIPSN_SETACTIVE)
        SendMessageA(GetParent(page), UIPSM_SETWIZBUTTONS, 0, N == 2 ? 1 | 4 : 1 | 2);
    SetWindowLongPtrA(page, DWLP_MSGRESULT, result);
    return TRUE;
}

class PropSheet : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const char* root = std::getenv("PGT_ROOT");
        g_module = LoadLibraryA((std::string(root ? root : ".") + "/VWRESEN.DLL").c_str());
    }
    void SetUp() override {
        ASSERT_NE(g_module, nullptr) << "the resource library VWRESEN.DLL in PGT_ROOT";
        headless::UseHeadlessScreen(800, 600);
        for (PageLog& p : g_pages)
            p = PageLog{};
        g_frame = nullptr;
        const WORD ids[3] = {886, 887, 888};
        const DLGPROC procs[3] = {PageProc<0>, PageProc<1>, PageProc<2>};
        for (int i = 0; i < 3; i++) {
            pages[i].module = g_module;
            pages[i].templateId = ids[i];
            pages[i].proc = procs[i];
            // Only the middle page has the help flag.
            pages[i].flags = i == 1 ? UIPSP_HASHELP : 0;
        }
        header.module = g_module;
        header.pageCount = 3;
        header.pages = pages;
    }
    void TearDown() override { headless::SetIdleHandler(nullptr); }
    // Runs the sheet; each step acts on the frame when the loop is idle.
    int Run(std::deque<std::function<void()>> steps) {
        // The loop calls a copy of the handler: the steps live outside it.
        auto left = std::make_shared<std::deque<std::function<void()>>>(std::move(steps));
        // Takes one step per call and returns false once none are left. The final step has to
        // close the sheet or post a quit, because the modal loop in UIPropertySheet ends no other
        // way.
        headless::SetIdleHandler([left] {
            if (left->empty())
                return false;
            auto step = std::move(left->front());
            left->pop_front();
            step();
            return true;
        });
        return UIPropertySheet(&header);
    }
    // Posts the command straight to the frame, so it works even on a disabled button; the enabled
    // check belongs to UIPSM_PRESSBUTTON alone.
    void Press(int id) { PostMessageA(g_frame, WM_COMMAND, id, 0); }
    UIPropSheetPage pages[3];
    UIPropSheetHeader header;
    std::vector<int> seen;
};

// The ends hold because Move finds no target there: Back from 0 gives -1, and Next from 2 gives 3,
// which is past the last index.
TEST_F(PropSheet, BackAndNextStopAtTheEndsAndJumpsGoByTemplateId) {
    auto at = [&] { seen.push_back(UIPropSheetCurrent(g_frame)); };
    int r = Run({[&] { Press(UIPS_BACK); }, at,                        // first page: stays
                 [&] { Press(UIPS_NEXT); }, at,                        // 1
                 [&] { Press(UIPS_NEXT); }, at,                        // 2
                 [&] { Press(UIPS_NEXT); }, at,                        // last: stays
                 [&] { Press(UIPS_BACK); }, at,                        // 1
                 [&] { g_pages[1].nextAnswer = 4242; Press(UIPS_NEXT); }, at, // no such page
                 [&] { g_pages[1].nextAnswer = 886; Press(UIPS_NEXT); }, at,  // jump back to 0
                 [&] { g_pages[0].nextAnswer = -1; Press(UIPS_NEXT); }, at,   // the page says stay
                 [&] { Press(UIPS_FINISH); }});
    EXPECT_EQ(r, 1);
    // The third step pair reaches page 2 and the fourth stays there. Answer 4242 matches no page
    // and stays on 1, 886 goes to 0, and -1 stays on 0.
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 2, 1, 1, 0, 0}));
    // Leaving a page asks it first; the page reached hears set active.
    EXPECT_EQ(g_pages[2].codes, (std::vector<int>{UIPSN_SETACTIVE, UIPSN_WIZNEXT, UIPSN_WIZBACK,
                                                  UIPSN_KILLACTIVE}));
}

// Page 2 is never shown, yet it must still hear UIPSN_RESET. The query goes only to page 1, where
// the sheet stands when Cancel is pressed, and comes just before its reset.
TEST_F(PropSheet, CancelAsksTheCurrentPageThenResetsEveryPage) {
    int r = Run({[&] { Press(UIPS_NEXT); }, [&] { Press(UIPS_CANCEL); }});
    EXPECT_EQ(r, 1);
    for (const PageLog& p : g_pages)
        EXPECT_EQ(p.codes.back(), UIPSN_RESET);
    EXPECT_EQ(g_pages[1].codes[g_pages[1].codes.size() - 2], UIPSN_QUERYCANCEL);
}

TEST_F(PropSheet, PressButtonActsOnlyOnEnabledButtonsAndAQuitEndsTheSheetAndTheLoop) {
    // Page 0 enables Back and Next but not Finish: pressing Finish does nothing.
    int r = Run({[&] { SendMessageA(g_frame, UIPSM_PRESSBUTTON, 2, 0); },
                 [&] { seen.push_back(UIPropSheetCurrent(g_frame)); },
                 [&] { SendMessageA(g_frame, UIPSM_PRESSBUTTON, 1, 0); },
                 [&] { seen.push_back(UIPropSheetCurrent(g_frame)); },
                 [&] { PostQuitMessage(7); }});
    // A quit gives the same result as a close; the caller learns of it from the reposted WM_QUIT.
    EXPECT_EQ(r, 1);
    EXPECT_EQ(seen, (std::vector<int>{0, 1}));
    for (const PageLog& p : g_pages)
        for (int code : p.codes)
            EXPECT_NE(code, UIPSN_WIZFINISH);
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "the quit was not passed on";
    // The exit code must survive the trip through the sheet's own loop.
    EXPECT_EQ(msg.wParam, 7u);
}

// The expected labels contain ampersands that the built-in fallbacks lack, so a match shows that
// the text came from the string table.
TEST_F(PropSheet, TheButtonsCarryTheLabelsOfTheStringTable) {
    MMInit(nullptr);
    ErrSetModules(g_module, g_module);
    ErrLoadStrTable(g_module, 23, 600);
    std::vector<std::string> labels;
    Run({[&] {
             for (int id = UIPS_BACK; id <= UIPS_HELP; id++) {
                 char text[40] = "";
                 GetWindowTextA(GetDlgItem(g_frame, id), text, sizeof text);
                 labels.push_back(text);
             }
         },
         [&] { Press(UIPS_CANCEL); }});
    ErrReleaseStrTable(23);
    ErrSetModules(nullptr, nullptr);
    EXPECT_EQ(labels, (std::vector<std::string>{"< &Back", "&Next >", "Cancel", "&Finish", "&Help"}));
}

// 101 is the first count over the limit. The call returns before it creates a frame, so no steps
// or closing command are needed.
TEST_F(PropSheet, MoreThanAHundredPagesAreRefused) {
    std::vector<UIPropSheetPage> many(101);
    header.pageCount = 101;
    header.pages = many.data();
    EXPECT_EQ(UIPropertySheet(&header), -1);
}

} // namespace
