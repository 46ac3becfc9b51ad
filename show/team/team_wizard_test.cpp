// The setup wizard driven page by page on the headless display, over the
// real resource library and connection managers: which pages each start
// offers, where Next and Back lead, what stops a page, and the choices the
// session holds after Finish or Cancel.
#include "show/team/team_session.h"

#include "show/team/prop_sheet.h"
#include "show/show_session.h"

#include "platform/testkit/temp_dir.h"
#include "platform/testkit/temp_registry.h"
#include "platform/user/headless_display.h"
#include "shell/dialog_framework.h"
#include "shell/error_queue.h"
#include "shell/memory_manager.h"
#include "shell/registry_paths.h"
#include "show/team/team_test_registry.h"

#include "libs/vcmtcpen/vcmtcpen.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace headless = platform::user::headless;

namespace {

// Each test gives Run a queue of steps. Whenever the wizard's message loop goes idle, the handler
// takes one step, notes the current page's id in seen and lets the step fill controls and post a
// button command, which the loop handles before the next step. When the wizard returns, the tests
// compare seen, offered, the paths in g_opened and the session's fields. The resource library is
// loaded once for the suite, while g_opened, the session and the owner window are made anew for
// each test.
HMODULE g_resources = nullptr;

// The owner's open calls: a show for a presentation that exists.
struct Opened {
    std::vector<std::string> paths;
    // A deque keeps its elements in place when it grows at the end, so the show pointers Owner has
    // handed out stay valid.
    std::deque<ShowObj> shows;
} g_opened;

LONG_PTR Owner(void*, UINT code, LONG_PTR path, LONG_PTR) {
    if (code != TEAM_OWNER_OPEN)
        return 0;
    std::string p = reinterpret_cast<const char*>(path);
    // Noted before the file check, so refused names appear in the list as well as opened ones.
    g_opened.paths.push_back(p);
    if (!std::filesystem::is_regular_file(p))
        return 0;
    g_opened.shows.emplace_back();
    return reinterpret_cast<LONG_PTR>(&g_opened.shows.back());
}

class TeamWizard : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // A missing PGT_ROOT falls back to the current directory only so that no string is built
        // from null; SetUp then fails each test with a message.
        const char* root = std::getenv("PGT_ROOT");
        g_resources = LoadLibraryA((std::string(root ? root : ".") + "/VWRESEN.DLL").c_str());
    }
    void SetUp() override {
        const char* root = std::getenv("PGT_ROOT");
        ASSERT_NE(root, nullptr) << "PGT_ROOT names the installation";
        ASSERT_NE(g_resources, nullptr) << "the resource library VWRESEN.DLL in PGT_ROOT";
        headless::UseHeadlessScreen(800, 600);
        MMInit(nullptr);
        ErrSetModules(g_resources, g_resources);
        ErrLoadStrTable(g_resources, 23, 600);
        // A fatal failure inside a helper ends only the helper, so this wrapper is needed to end
        // SetUp too.
        ASSERT_NO_FATAL_FAILURE(TeamUseTestRegistry(root));
        g_opened = Opened{};
        // Owner checks only that the file exists, so the contents do not matter to it.
        deck = dir.write("talk.prs", "presentation").string();
        owner = CreateWindowExA(0, "STATIC", "owner", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                nullptr, nullptr);
        session = TeamSessionInit(owner, Owner);
        ASSERT_NE(session, nullptr);
        session->ownerCallback = nullptr; // closing the owner is no business of these tests
    }
    // Runs even when SetUp stopped early, hence the test for a session. The show is detached first
    // because it lives in g_opened and outlasts the session.
    void TearDown() override {
        // The handler holds this fixture's address and stays installed after Run returns, so it
        // must go before the fixture does.
        headless::SetIdleHandler(nullptr);
        if (session) {
            TeamSessionSetShow(session, nullptr);
            TeamConnSetDestroy(session->set);
            // Cleared so that TeamSessionDelete does not find a pointer to the set just destroyed.
            session->set = nullptr;
            TeamSessionDelete(session);
        }
        DestroyWindow(owner);
        ErrReleaseStrTable(23);
        ErrSetModules(nullptr, nullptr);
        PrefResetRegistryCaches();
    }

    // Runs the wizard; each step acts once the loop is idle, on the page
    // then current, whose template id is noted first.
    int Run(int role, std::deque<std::function<void(HWND page)>> steps, const char* path = nullptr) {
        session->ownerCallback = Owner;
        // The handler owns a share of the queue because it outlives this call; a reference to a
        // local would dangle.
        auto left = std::make_shared<std::deque<std::function<void(HWND)>>>(std::move(steps));
        headless::SetIdleHandler([this, left] {
            if (left->empty())
                return false;
            frame = GetActiveWindow();
            uint32_t id = 0;
            // With no wizard page in the active window the handler returns without using up a
            // step.
            HWND page = UIPropSheetPageWindow(frame, &id);
            if (!page)
                return false;
            // Filled once, at the first step, so later choices in the wizard cannot change what
            // the tests compare.
            if (offered.empty())
                for (WORD p : TeamWizardPages(session))
                    offered.push_back(p);
            seen.push_back(id);
            // The step is moved out and removed before it runs, so a nested idle call would take
            // the next step and not repeat this one.
            auto step = std::move(left->front());
            left->pop_front();
            step(page);
            return true;
        });
        // Role -1 leaves the role open and the tests then expect page 883 first; role 0 starts at
        // 899 and role 1 at 900.
        int r = TeamRunWizard(session, role, -1, -1, path);
        session->ownerCallback = nullptr;
        return r;
    }
    // Posted, not sent: the step finishes on its own page and the wizard acts afterwards. Checks
    // of the result therefore belong in the next step.
    void Press(int id) { PostMessageA(frame, WM_COMMAND, id, 0); }
    bool Enabled(int id) { return IsWindowEnabled(GetDlgItem(frame, id)) != 0; }
    static std::string Text(HWND page, int id) {
        char text[256] = "";
        GetDlgItemTextA(page, id, text, sizeof text);
        return text;
    }
    int Expected() {
        TeamConnMgr* m = TeamConnAt(session->set, session->managerIndex);
        // Asks the loaded manager library itself. If the export is absent the result is -1, which
        // no expected count matches.
        auto proc = reinterpret_cast<int (*)(void*)>(
            reinterpret_cast<void*>(GetProcAddress(m->module, "vcmTcpExpectedAudiences")));
        return proc ? proc(m->handle) : -1;
    }

    testkit::TempRegistry registry;
    testkit::TempDir dir;
    std::string deck;
    HWND owner = nullptr;
    HWND frame = nullptr;
    TeamSession* session = nullptr;
    std::vector<uint32_t> offered, seen;
};

// Long enough to pass the 8 character minimum that the five letters of "short" fail.
constexpr char kPass[] = "correct horse battery staple";

TEST_F(TeamWizard, APresenterChoosesEverythingAndTheSessionHoldsIt) {
    std::string typed = (dir.path() / "talk").string(); // the extension is added
    std::string passField;
    int r = Run(-1, {
        [&](HWND p) {
            EXPECT_FALSE(Enabled(UIPS_BACK));
            DWORD help = 0;
            SendMessageA(p, WMU_HELPQUERY, 0, reinterpret_cast<LPARAM>(&help));
            EXPECT_EQ(help, 131955u) << "the role page's help";
            // This sets the buttons without a click notification, so the choice counts only if the
            // page reads the buttons itself.
            CheckRadioButton(p, 1025, 1026, 1025);
            Press(UIPS_NEXT);
        },
        [&](HWND) { EXPECT_TRUE(Enabled(UIPS_BACK)); Press(UIPS_NEXT); },
        [&](HWND p) { SetDlgItemTextA(p, 1040, typed.c_str()); Press(UIPS_NEXT); },
        [&](HWND p) {
            EXPECT_EQ(IsDlgButtonChecked(p, 1032), BST_CHECKED) << "the file is sent by default";
            Press(UIPS_NEXT);
        },
        [&](HWND p) {
            // No NetBIOS here: only TCP/IP can be chosen, and it is.
            EXPECT_FALSE(IsWindowEnabled(GetDlgItem(p, 1027)));
            EXPECT_EQ(IsDlgButtonChecked(p, 1028), BST_CHECKED);
            EXPECT_FALSE(Text(p, 1038).empty());
            Press(UIPS_NEXT);
        },
        [&](HWND p) {
            SetDlgItemTextA(p, kVcmCtlPort, "0");
            SetDlgItemTextA(p, kVcmCtlAudiences, "3");
            SetDlgItemTextA(p, kVcmCtlPassphrase, kPass);
            Press(UIPS_NEXT);
        },
        [&](HWND) { Press(UIPS_BACK); }, // to the manager's page, the passphrase taken
        [&](HWND p) { passField = Text(p, kVcmCtlPassphrase); Press(UIPS_NEXT); },
        [&](HWND) { EXPECT_FALSE(IsWindowVisible(GetDlgItem(frame, UIPS_NEXT))); Press(UIPS_FINISH); },
    });
    EXPECT_EQ(r, 0);
    EXPECT_EQ(offered, (std::vector<uint32_t>{883, 899, 900, 881, 885, 901, 882, kVcmPagePresenter,
                                              kVcmPageAudience, 884, 898}));
    EXPECT_EQ(seen, (std::vector<uint32_t>{883, 899, 881, 885, 882, kVcmPagePresenter, 884,
                                           kVcmPagePresenter, 884}));
    EXPECT_EQ(session->role, 0);
    // Modes follow the buttons from 1030: the default 1032 gives 2, and 1031 gives 1 in the test
    // that cancels.
    EXPECT_EQ(session->mode, 2);
    EXPECT_EQ(session->managerIndex, 1);
    // The name was typed without its extension, so this also proves the extension was added. The
    // canonical form resolves any links in the temporary path.
    EXPECT_EQ(session->path, std::filesystem::canonical(deck).string());
    EXPECT_EQ(session->sendName, "talk.prs");
    ASSERT_EQ(g_opened.shows.size(), 1u);
    EXPECT_EQ(session->show, &g_opened.shows.back());
    EXPECT_EQ(ShowGetSession(session->show), session);
    EXPECT_TRUE(session->show->flags & SHOW_PRESENTER);
    EXPECT_EQ(Expected(), 3);
    EXPECT_EQ(passField, "") << "the passphrase does not stay in its field";
    EXPECT_EQ(session->managerPages[0][0], kVcmPagePresenter);
}

TEST_F(TeamWizard, AnAudienceWithItsRoleChosenSeesOnlyItsPages) {
    int r = Run(1, {
        [&](HWND) { EXPECT_FALSE(Enabled(UIPS_BACK)); Press(UIPS_NEXT); },
        [&](HWND) { Press(UIPS_BACK); },
        [&](HWND) { Press(UIPS_NEXT); },
        [&](HWND) { Press(UIPS_NEXT); },
        [&](HWND p) {
            // Without the presenter's address the page stays and says why.
            SetDlgItemTextA(p, kVcmCtlPassphrase, kPass);
            Press(UIPS_NEXT);
        },
        [&](HWND p) {
            EXPECT_NE(Text(p, kVcmCtlProblem), "");
            SetDlgItemTextA(p, kVcmCtlHost, "127.0.0.1");
            SetDlgItemTextA(p, kVcmCtlPassphrase, "short");
            Press(UIPS_NEXT);
        },
        [&](HWND p) {
            EXPECT_NE(Text(p, kVcmCtlProblem).find("8 characters"), std::string::npos);
            SetDlgItemTextA(p, kVcmCtlPassphrase, kPass);
            Press(UIPS_NEXT);
        },
        [&](HWND) { Press(UIPS_BACK); },
        [&](HWND) { Press(UIPS_BACK); }, // the manager's page goes back to the transport page
        [&](HWND) { Press(UIPS_NEXT); },
        [&](HWND) { Press(UIPS_NEXT); }, // the key kept with the field left empty
        [&](HWND) { Press(UIPS_FINISH); },
    });
    EXPECT_EQ(r, 0);
    // Both of the manager's pages are offered whatever the role; the role decides which one is
    // shown, so the presenter's page never appears in seen.
    EXPECT_EQ(offered, (std::vector<uint32_t>{900, 882, kVcmPagePresenter, kVcmPageAudience, 898}));
    const uint32_t m = kVcmPageAudience;
    // A refused Next leaves the page current and the next step notes it again: three m in a row
    // are one page with two refusals, first the missing address, then the short passphrase.
    EXPECT_EQ(seen, (std::vector<uint32_t>{900, 882, 900, 882, m, m, m, 898, m, 882, m, 898}));
    EXPECT_EQ(session->role, 1);
    EXPECT_EQ(session->managerIndex, 1);
    EXPECT_EQ(session->show, nullptr);
    EXPECT_TRUE(g_opened.paths.empty());
}

TEST_F(TeamWizard, APresentationThatDoesNotOpenKeepsThePageUntilOneDoes) {
    std::string missing = (dir.path() / "nowhere.prs").string();
    int r = Run(0, {
        [&](HWND) { EXPECT_FALSE(Enabled(UIPS_BACK)) << "no role page to go back to"; Press(UIPS_NEXT); },
        [&](HWND p) { SetDlgItemTextA(p, 1040, missing.c_str()); Press(UIPS_NEXT); },
        [&](HWND p) {
            EXPECT_FALSE(Enabled(UIPS_NEXT));
            EXPECT_TRUE(Enabled(UIPS_BACK));
            // The edit control reports its change before this call returns, so Next can be checked
            // straight away.
            SetDlgItemTextA(p, 1040, deck.c_str()); // a new name lets Next try again
            EXPECT_TRUE(Enabled(UIPS_NEXT));
            Press(UIPS_NEXT);
        },
        [&](HWND p) { CheckRadioButton(p, 1030, 1032, 1030); Press(UIPS_NEXT); },
        [&](HWND) {
            // A presentation on this machine's disk by its own path: the
            // network path page, with nothing to choose, leads only back.
            EXPECT_FALSE(Enabled(UIPS_NEXT));
            Press(UIPS_BACK);
        },
        [&](HWND p) { CheckRadioButton(p, 1030, 1032, 1031); Press(UIPS_NEXT); },
        [&](HWND) { Press(UIPS_BACK); },
        [&](HWND) { Press(UIPS_CANCEL); },
    });
    EXPECT_EQ(r, TEAM_CANCELLED);
    EXPECT_EQ(seen, (std::vector<uint32_t>{899, 881, 881, 885, 901, 885, 882, 885}));
    // The deck appears once: moving back and forth among the later pages does not open it again.
    EXPECT_EQ(g_opened.paths, (std::vector<std::string>{missing, deck}));
    EXPECT_EQ(session->finished, 0);
    // Cancel does not undo choices already taken; the mode from the last Next remains.
    EXPECT_EQ(session->mode, 1);
    EXPECT_EQ(session->sendName, "talk.prs");
}

TEST_F(TeamWizard, AGivenPresentationIsOpenedFirstAndItsPageLeftOut) {
    int r = Run(0, {[&](HWND) { Press(UIPS_NEXT); }, [&](HWND) { Press(UIPS_CANCEL); }},
                deck.c_str());
    EXPECT_EQ(r, TEAM_CANCELLED);
    // Page 881, where the name is typed, is missing because the path came with the call, so 899
    // leads straight to 885.
    EXPECT_EQ(offered, (std::vector<uint32_t>{899, 885, 901, 882, kVcmPagePresenter,
                                              kVcmPageAudience, 884}));
    EXPECT_EQ(seen, (std::vector<uint32_t>{899, 885}));
    EXPECT_EQ(g_opened.paths, (std::vector<std::string>{deck}));
}

TEST_F(TeamWizard, FurtherManagersBringTheirOwnPageBeforeTheStandardOnes) {
    // Three entries are written, one naming a library that does not exist. With the standard
    // connections last, the list should have four rows.
    ASSERT_TRUE(PrefWritePlayerString(TEAM_CONN_KEY, "Loopback", "VCMTCPEN"));
    ASSERT_TRUE(PrefWritePlayerString(TEAM_CONN_KEY, "VCMTCPEN", "1"));
    ASSERT_TRUE(PrefWritePlayerString(TEAM_CONN_KEY, "Gone", "NOSUCHLIB"));
    // Needed after the writes, so that values cached earlier do not hide the new entries.
    PrefResetRegistryCaches();
    std::vector<std::string> listed;
    int r = Run(1, {
        [&](HWND) { Press(UIPS_NEXT); },
        [&](HWND p) {
            HWND list = GetDlgItem(p, 1039);
            for (int i = 0; i < int(SendMessageA(list, LB_GETCOUNT, 0, 0)); i++) {
                char text[128] = "";
                SendMessageA(list, LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text));
                listed.push_back(text);
            }
            // With four rows this selects index 3. The message sends no selection notice, so the
            // page has to read the list itself.
            SendMessageA(list, LB_SETCURSEL, WPARAM(listed.size() - 1), 0); // the standard ones
            Press(UIPS_NEXT);
        },
        [&](HWND) { Press(UIPS_BACK); },
        [&](HWND) { Press(UIPS_CANCEL); },
    });
    EXPECT_EQ(r, TEAM_CANCELLED);
    // Fatal, because the next line reads index 3.
    ASSERT_EQ(listed.size(), 4u);
    EXPECT_EQ(listed[3], "The standard connections");
    int unavailable = 0;
    for (const std::string& l : listed)
        unavailable += l.find("(not available)") != std::string::npos;
    EXPECT_GE(unavailable, 1) << "the manager whose library is missing";
    EXPECT_EQ(seen, (std::vector<uint32_t>{900, 893, 882, 893}));
}

} // namespace
