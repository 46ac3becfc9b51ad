// The dialog framework and the player's message box, run modally on the
// headless display with the English resource library's templates.
#include "shell/app_environment.h"
#include "shell/dialog_framework.h"
#include "shell/error_queue.h"

#include "platform/user/headless_display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

// PGT_ROOT names the directory that holds the resource library; without it the tests look in the
// working directory.
std::string resourceRoot() {
    const char* r = std::getenv("PGT_ROOT");
    return r ? r : ".";
}

// The player's main window stand-in: records what the framework sends it
// and runs a test step whenever a modal loop goes idle.
struct MainWindow {
    // Message and wParam of the two recorded messages; lParam is not kept. The vector is static
    // and outlives a test, so SetUp clears it.
    static inline std::vector<std::pair<UINT, WPARAM>> received;
    // Runs at every idle moment of a modal loop, so a step that must act once has to clear or
    // replace itself.
    static inline std::function<void(HWND dialog)> onIdle;

    // A modal dialog sends its owner WM_ENTERIDLE when its queue runs empty, with the dialog's
    // handle in lParam. That is the moment a test can act as the user, since the test body itself
    // is blocked inside the modal call.
    static LRESULT proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
        if (m == WMU_MODALNET || m == WMU_HELP)
            received.emplace_back(m, wp);
        if (m == WM_ENTERIDLE && wp == MSGF_DIALOGBOX && onIdle) {
            // The step runs from a copy because it may assign onIdle while it runs, which would
            // destroy the closure being executed.
            auto step = onIdle;
            step(reinterpret_cast<HWND>(lp));
            return 0;
        }
        return DefWindowProcA(w, m, wp, lp);
    }
};

class DialogFramework : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Loaded once for the whole suite. If the load fails the handle stays null and SetUp's
        // assertion stops each test before its body.
        s_resources = LoadLibraryA((resourceRoot() + "/VWRESEN.DLL").c_str());
        WNDCLASSA wc{};
        wc.lpfnWndProc = MainWindow::proc;
        wc.lpszClassName = "DialogFrameworkMain";
        RegisterClassA(&wc);
    }
    void SetUp() override {
        ASSERT_NE(s_resources, nullptr);
        ErrSetModules(s_resources, nullptr);
        // An error left queued by an earlier test would otherwise be shown ahead of this test's
        // first dialog.
        ErrClearQueue();
        main = CreateWindowExA(0, "DialogFrameworkMain", "main", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                               0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
        AppSetMainWindow(main);
        MainWindow::received.clear();
        MainWindow::onIdle = nullptr;
    }
    void TearDown() override {
        // The box and top-dialog hooks outlive a test, so they are taken out before the window
        // they may refer to is destroyed.
        ErrSetBoxProc(nullptr);
        ErrSetTopDialogProc(nullptr);
        AppSetMainWindow(nullptr);
        DestroyWindow(main);
        MSG msg;
        // Empties the thread's queue, a pending WM_QUIT included, so that nothing posted in one
        // test reaches the modal loop of the next.
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
    static inline HMODULE s_resources = nullptr;
    HWND main = nullptr;
};

struct ButtonState {
    std::vector<int> visible;
    int defaultId = 0;
    int top = 0;
};

// IsWindowVisible also needs the parent to be visible, so this gives a true picture only once the
// box is on the screen, as it is in an idle step. The ids are probed in layout order, with Help
// (1005) last, and `visible` keeps that order.
ButtonState buttonsOf(HWND box) {
    ButtonState state;
    for (int id : {1, 1002, 1003, 1004, 2, 1005}) {
        HWND b = GetDlgItem(box, id);
        if (IsWindowVisible(b))
            state.visible.push_back(id);
    }
    // DM_GETDEFID returns the id in the low word and the DC_HASDEFID mark in the high word, which
    // has to be cut off before comparing.
    state.defaultId = LOWORD(SendMessageA(box, DM_GETDEFID, 0, 0));
    return state;
}

// The low four bits of the style choose the button set and 0x100 moves the default to the second
// button. Style 0x104, for example, shows Yes (1003) and No (1004) with No as the default, and
// pressing Yes returns 6, the system's IDYES.
TEST_F(DialogFramework, MessageBoxButtonsDefaultsAndResults) {
    struct Case {
        UINT style;
        std::vector<int> visible; // in layout order OK, Retry, Yes, No, Cancel
        int defaultId;
        // `press` is a control id of the template, while `result` is the value the system's
        // message box would return: 1002 gives 4, 1003 gives 6 and 1004 gives 7.
        int press;
        int result;
    };
    const Case cases[] = {
        {0x00, {1}, 1, 1, 1},
        {0x01, {1, 2}, 1, 2, 2},
        {0x101, {1, 2}, 2, 1, 1},
        {0x02, {1}, 1, 1, 1}, // an unknown button set shows OK alone
        {0x03, {1003, 1004, 2}, 1003, 1004, 7},
        {0x104, {1003, 1004}, 1004, 1003, 6},
        {0x05, {1002, 2}, 1002, 1002, 4},
        {0x34, {1003, 1004}, 1003, 1004, 7},
    };
    for (const Case& c : cases) {
        ButtonState seen;
        // Three places are enough for the widest set in the table, Yes, No and Cancel.
        int xs[3] = {};
        MainWindow::onIdle = [&](HWND box) {
            seen = buttonsOf(box);
            for (size_t i = 0; i < seen.visible.size() && i < 3; ++i) {
                RECT r;
                GetWindowRect(GetDlgItem(box, seen.visible[i]), &r);
                xs[i] = r.left;
            }
            // Cleared first, so that another idle moment cannot post a second click. The click is
            // posted, not sent, so the box handles it from its own loop after this step has
            // returned.
            MainWindow::onIdle = nullptr;
            PostMessageA(box, WM_COMMAND, MAKEWPARAM(WORD(c.press), BN_CLICKED), 0);
        };
        int result = UIMessageBox(main, "Some text", " Caption", c.style, 0);
        EXPECT_EQ(result, c.result) << "style " << std::hex << c.style;
        EXPECT_EQ(seen.visible, c.visible) << "style " << std::hex << c.style;
        EXPECT_EQ(seen.defaultId, c.defaultId) << "style " << std::hex << c.style;
        for (size_t i = 1; i < seen.visible.size(); ++i)
            EXPECT_LT(xs[i - 1], xs[i]) << "buttons stand in one row, left to right";
    }
}

// A plain caption takes template 69. A first byte of 1 selects template 70 and is stripped from
// the title, and a null caption selects 70 as well.
TEST_F(DialogFramework, MessageBoxTemplateFollowsTheCaption) {
    std::vector<std::pair<WORD, std::string>> seen;
    auto record = [&](HWND box) {
        char title[64] = "";
        GetWindowTextA(box, title, sizeof title);
        seen.emplace_back(UIGetDialogTemplate(box), title);
        PostMessageA(box, WM_COMMAND, MAKEWPARAM(1, BN_CLICKED), 0);
    };
    MainWindow::onIdle = record;
    UIMessageBox(main, "a", "Plain", 0, 0);
    MainWindow::onIdle = record;
    UIMessageBox(main, "b", "\1Marked", 0, 0);
    MainWindow::onIdle = record;
    UIMessageBox(main, "c", nullptr, 0, 0);
    // The recorder does not clear itself, so a size of exactly three also shows that no box went
    // idle twice.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].first, 69);
    EXPECT_EQ(seen[0].second, "Plain");
    EXPECT_EQ(seen[1].first, 70);
    EXPECT_EQ(seen[1].second, "Marked") << "the marker byte is not shown";
    EXPECT_EQ(seen[2].first, 70);
}

TEST_F(DialogFramework, MessageBoxTextGrowsWithItsLinesAndHelpStaysOpen) {
    int shortHeight = 0, longHeight = 0;
    auto measure = [](HWND box) {
        RECT r;
        GetWindowRect(GetDlgItem(box, 1001), &r);
        return int(r.bottom - r.top);
    };
    MainWindow::onIdle = [&](HWND box) {
        shortHeight = measure(box);
        PostMessageA(box, WM_COMMAND, MAKEWPARAM(1, BN_CLICKED), 0);
    };
    UIMessageBox(main, "one line", " C", 0, 0);
    MainWindow::onIdle = [&](HWND box) {
        longHeight = measure(box);
        // Help posts WMU_HELP with the box's help id and leaves it open.
        SendMessageA(box, WM_COMMAND, MAKEWPARAM(1005, BN_CLICKED), 0);
        // Replaces the step that is still running. The next idle moment presses OK, and it can
        // come only if the Help click left the box open.
        MainWindow::onIdle = [](HWND b) { PostMessageA(b, WM_COMMAND, MAKEWPARAM(1, 0), 0); };
    };
    UIMessageBox(main, "one\r\ntwo\r\nthree\r\nfour\r\nfive", " C", 0, 77);
    EXPECT_GT(longHeight, shortHeight);
    // The help message may already have been dispatched to the main window by the modal loop or
    // may still wait in the queue, so both places are searched. Only the queued form still has its
    // lParam, the help id 77.
    bool helped = false;
    for (auto& [m, wp] : MainWindow::received)
        helped |= m == WMU_HELP;
    MSG msg;
    while (PeekMessageA(&msg, main, WMU_HELP, WMU_HELP, PM_REMOVE))
        helped |= msg.lParam == 77;
    EXPECT_TRUE(helped);
}

// A dialog procedure that opens itself again `depth` times, then records
// what the innermost one sees and unwinds.
struct Nest {
    static inline int depth = 0;
    static inline int opened = 0;
    static inline std::vector<LPARAM> params;
    static inline std::vector<HWND> windows;
    static inline std::function<void()> atInnermost;
    static INT_PTR proc(HWND d, UINT m, WPARAM, LPARAM lp) {
        if (m == WM_INITDIALOG) {
            // Counts dialogs opened so far and does not go down when they close, so during
            // unwinding it stays at `depth`.
            ++opened;
            params.push_back(UIGetDialogParam(d));
            windows.push_back(d);
            EXPECT_EQ(lp, UIGetDialogParam(d)) << "the procedure gets its own parameter";
            // The next dialog is opened from a posted message, after this one's WM_INITDIALOG has
            // returned and its setup is complete.
            PostMessageA(d, WM_USER + 5, 0, 0);
            return 1;
        }
        if (m == WM_USER + 5) {
            // The first dialog sees `opened` at 1 and passes 1001 to the second; the eleventh
            // passes 1011 to the twelfth. Each call blocks here until the inner dialogs have
            // ended.
            if (opened < depth)
                UIRunDialog(69, proc, 1000 + opened, d);
            else if (atInnermost)
                atInnermost();
            // By the time any dialog gets here `opened` has its final value, so with a depth of 12
            // all of them, the outermost included, end with 52.
            EndDialog(d, 40 + opened);
            return 1;
        }
        return 0;
    }
};

TEST_F(DialogFramework, TwelveNestedDialogsEachKeepTheirOwnProcedureAndParameter) {
    Nest::depth = 12;
    Nest::opened = 0;
    Nest::params.clear();
    Nest::windows.clear();
    // Static, because the step below captures nothing and can still reach it.
    static std::vector<HWND> tableAtDepth;
    tableAtDepth.clear();
    Nest::atInnermost = [] {
        // Scans at least `depth` entries even across null ones, and goes on while entries are
        // filled, so a gap in the table does not hide a window behind it.
        for (int i = 0; UIGetOpenDialog(i) || i < Nest::depth; ++i)
            tableAtDepth.push_back(UIGetOpenDialog(i));
        // Each open dialog finds its own entry, procedure and parameter.
        for (size_t k = 0; k < Nest::windows.size(); ++k) {
            // A failed ASSERT_NE returns from this lambda only, so the dialogs still unwind and
            // the test goes on to its later checks.
            UIDialogEntry* e = UIFindDialog(Nest::windows[k]);
            ASSERT_NE(e, nullptr) << "dialog " << k + 1;
            EXPECT_EQ(e->procedure, &Nest::proc) << "dialog " << k + 1;
            // The outermost dialog was given 999 by the test; the one at index k was given 1000 +
            // k by its parent.
            EXPECT_EQ(UIGetDialogParam(Nest::windows[k]), k == 0 ? 999 : LPARAM(1000 + k))
                << "dialog " << k + 1;
        }
    };
    MainWindow::onIdle = [&](HWND box) {
        // No dialog should wait for input: each ends itself.
        ADD_FAILURE() << "a dialog waited for input";
        PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    };
    INT_PTR result = UIRunDialog(69, Nest::proc, 999, main);
    Nest::atInnermost = nullptr;
    EXPECT_EQ(result, 40 + 12);
    ASSERT_EQ(Nest::opened, 12) << "every dialog ran its own procedure";
    EXPECT_EQ(Nest::params.front(), 999);
    EXPECT_EQ(Nest::params[11], 1011);
    // Every open window stood in the table, once.
    for (HWND w : Nest::windows)
        EXPECT_EQ(std::count(tableAtDepth.begin(), tableAtDepth.end(), w), 1);
    // The periods nest: one 1341 on, one 1341 off.
    std::vector<std::pair<UINT, WPARAM>> modal;
    for (auto& r : MainWindow::received)
        if (r.first == WMU_MODALNET)
            modal.push_back(r);
    ASSERT_EQ(modal.size(), 2u);
    EXPECT_EQ(modal[0].second, 1u);
    EXPECT_EQ(modal[1].second, 0u);
    EXPECT_EQ(UIModalCount(), 0);
    // An entry may still hold the handle of a closed window. What must not remain is a live window
    // that the table still finds.
    for (int i = 0; UIGetOpenDialog(i) || i < 12; ++i)
        EXPECT_FALSE(IsWindow(UIGetOpenDialog(i)) && UIFindDialog(UIGetOpenDialog(i)));
}

TEST_F(DialogFramework, QueuedErrorShowsFirstAndQuitSurvivesTheDialog) {
    // Both procedures are passed as plain function pointers and so cannot capture; the order is
    // kept in a static.
    static std::vector<std::string> order;
    order.clear();
    ErrSetBoxProc([](HWND owner, const char*, const char*, UINT, DWORD) {
        order.push_back(owner ? "box" : "box-unowned");
        return 1;
    });
    ErrSetMainWindow(main);
    // Queued before the dialog is started, so the box has to appear before the dialog's
    // WM_INITDIALOG.
    ErrPost(ERR_STOP, 9401);
    auto proc = [](HWND d, UINT m, WPARAM, LPARAM) -> INT_PTR {
        if (m == WM_INITDIALOG) {
            order.push_back("dialog");
            // The quit is posted while the dialog is open. The result of 5 shows that the dialog
            // still ended through its own EndDialog.
            PostQuitMessage(3);
            PostMessageA(d, WM_USER + 1, 0, 0);
            return 1;
        }
        if (m == WM_USER + 1) {
            EndDialog(d, 5);
            return 1;
        }
        return 0;
    };
    EXPECT_EQ(UIRunDialog(69, proc, 0, main), 5);
    ASSERT_GE(order.size(), 2u);
    EXPECT_EQ(order[0], "box");
    EXPECT_EQ(order[1], "dialog");
    MSG msg;
    bool quit = false;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        quit |= msg.message == WM_QUIT;
    EXPECT_TRUE(quit) << "a quit posted while the dialog ran is posted again";
}

TEST_F(DialogFramework, DialogIsCentredAndHelpQueryNamesIt) {
    RECT placed{};
    LRESULT help = 0;
    auto proc = [](HWND d, UINT m, WPARAM, LPARAM) -> INT_PTR {
        if (m == WM_INITDIALOG)
            return 1;
        if (m == WM_USER + 2) {
            EndDialog(d, 1);
            return 1;
        }
        return 0;
    };
    // Measured at idle, when the frame has finished placing the dialog.
    MainWindow::onIdle = [&](HWND d) {
        GetWindowRect(d, &placed);
        help = SendMessageA(d, WMU_HELPQUERY, 0, 0);
        MainWindow::onIdle = nullptr;
        PostMessageA(d, WM_USER + 2, 0, 0);
    };
    UIRunDialog(70, proc, 0, main);
    int w = placed.right - placed.left, h = placed.bottom - placed.top;
    EXPECT_EQ(placed.left, (GetSystemMetrics(SM_CXSCREEN) - w) / 2);
    // A third of the spare height goes above the dialog: on a screen 600 high, a dialog of 150
    // stands at 150 with 300 left below.
    EXPECT_EQ(placed.top, (GetSystemMetrics(SM_CYSCREEN) - h) / 3);
    EXPECT_EQ(help, 0x20000 + 70);
}

// F1 and the Help button ask the active dialog for its help id with
// lParam pointing at the answer; a procedure refines the frame's default
// there, or (older procedures) in the message result.
TEST_F(DialogFramework, HelpQueryAnswersThroughTheAskersPointer) {
    struct Case {
        DWORD written;   // through lParam; 0 none
        LONG_PTR result; // as the message result; 0 none
        DWORD answer;
    } cases[] = {
        {0, 0, 0x20000 + 70},  // the frame names the dialog
        {0x30005, 0, 0x30005}, // the procedure's own id
        {0x20272, 0, 0x28272}, // dialog 626's id is raised
        {0, 0x10007, 0x10007}, // an answer given as the message result
    };
    // Static, because the procedure is a plain function pointer and reads the running case through
    // it.
    static const Case* current = nullptr;
    for (const Case& c : cases) {
        current = &c;
        auto proc = [](HWND d, UINT m, WPARAM, LPARAM lp) -> INT_PTR {
            if (m == WM_INITDIALOG)
                return 1;
            if (m == WMU_HELPQUERY) {
                if (current->written)
                    *reinterpret_cast<DWORD*>(lp) = current->written;
                if (current->result)
                    SetWindowLongPtrA(d, DWLP_MSGRESULT, current->result);
                // Claims the message even when nothing was written, so in the first case the
                // frame's own id has to survive a procedure that handles the query without
                // answering it.
                return 1;
            }
            if (m == WM_USER + 2) {
                EndDialog(d, 1);
                return 1;
            }
            return 0;
        };
        DWORD asked = 0;
        LRESULT returned = 0;
        MainWindow::onIdle = [&](HWND d) {
            // Sent, not posted, so `asked` is filled in when the call returns. The pointer and the
            // return value must carry the same id: 0x20272 written by the procedure comes back as
            // 0x28272 in both.
            returned = SendMessageA(d, WMU_HELPQUERY, 2, reinterpret_cast<LPARAM>(&asked));
            MainWindow::onIdle = nullptr;
            PostMessageA(d, WM_USER + 2, 0, 0);
        };
        UIRunDialog(70, proc, 0, main);
        EXPECT_EQ(asked, c.answer) << std::hex << c.answer;
        EXPECT_EQ(returned, LRESULT(c.answer)) << std::hex << c.answer;
    }
    current = nullptr;
}

} // namespace
