// The help bridge over the platform's help manager, on the headless
// display: WinHelpX's commands, the communication object's placement and
// options, and the inform protocol, with help files written per test.
#include "libs/helpbridge/bridge_internal.h"

#include "platform/testkit/temp_dir.h"
#include "platform/user/headless_display.h"
#include "platform/user/help_viewer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

// Drives WinHelpX, the communication object and the inform protocol against help files written to
// a temporary directory, on a 640 by 480 headless screen. The fixture builds a frame with a child
// button. Tests then attach a help instance to that window chain and compare what comes out:
// messages caught by a recording window procedure, message-box text caught by a sink, commands
// counted by the frame, and window rectangles. The recorder and the frame procedure are plain
// callbacks, so they report through globals that SetUp clears in part before a test.
static bool operator==(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
// Together with the comparison above, this stands outside the unnamed namespace, where
// argument-dependent lookup from gtest's templates can find it for RECT. Without it a failed
// comparison would print raw bytes instead of four numbers.
static std::ostream& operator<<(std::ostream& out, const RECT& r) {
    return out << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}

namespace {

namespace headless = platform::user::headless;
using platform::user::HelpList;

// Every help-manager message a help instance receives, as text.
std::vector<std::string> g_seen;
// The procedure that RecordingProc forwards to. There is one slot, so only one instance can be
// recorded at a time.
WNDPROC g_instanceProc = nullptr;

// Notes a message before forwarding it, so messages sent while the original procedure runs are
// listed after the one that caused them. The text lambda reads p1 as a string pointer and is
// called only in cases where p1 carries one; for other messages p1 may be a plain number.
LRESULT RecordingProc(HWND hwnd, UINT msg, WPARAM p1, LPARAM p2) {
    auto text = [&] { return std::string(p1 ? reinterpret_cast<const char*>(p1) : "<null>"); };
    switch (msg) {
    case HM_DISPLAY_HELP:
        g_seen.push_back(p1 || p2 ? "display " + text() : "display using help");
        break;
    case HM_OPEN_LIBRARY:
        g_seen.push_back("open " + text());
        break;
    case HM_HELP_CONTENTS:
        g_seen.push_back("contents");
        break;
    case HM_HELP_INDEX:
        g_seen.push_back("index");
        break;
    case HM_SET_HELP_WINDOW_TITLE:
        g_seen.push_back("title " + text());
        break;
    case HM_SET_HELP_LIBRARY_NAME:
        g_seen.push_back("libraries " + text());
        break;
    }
    return CallWindowProcA(g_instanceProc, hwnd, msg, p1, p2);
}

// Call this once per instance: a second call would store RecordingProc as its own successor and
// recurse without end. Tests call it after registerHelp, so the title and library messages of the
// setup stay out of g_seen.
void recordMessagesOf(HWND instance) {
    g_instanceProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(instance, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(RecordingProc)));
}

int g_commands = 0;
// This and g_lastParameter are not reset between tests, so they mean something only once
// g_commands has gone up.
WPARAM g_lastCommand = 0;
LPARAM g_lastParameter = 0;

// Counts a WM_COMMAND and keeps its parameters, which lets a test tell a delivered command from a
// refused one.
LRESULT FrameProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_COMMAND) {
        ++g_commands;
        g_lastCommand = wParam;
        g_lastParameter = lParam;
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// The numbers here are tied to the tests: cg=9 matches group=9 of panel 300, which is therefore
// closed on opening, and the inform link's last value 0x0101 is 257, the panel it leads to.
const char kMainHelp[] = R"(HELP 1
.title Sample help
.object libvrhelpco.so OnlineInfoCommObject cpx=10 cpy=5 cg=9 db=a+B.hlp
.panel 1 Welcome
.index welcome
Read about [[57|the view]] or [[inform:0x0002,0,0x0101|panel 257 by inform]].
.panel 57 The view
.index view
The view shows pages.
.panel 257 Informed
.panel 300 group=9 Closed as it opens
Never stays.
)";

// Panel 57 also exists in the main file under another title, so the title shown tells which file a
// panel came from.
const char kViewHelp[] = R"(HELP 1
.panel 57 level=1 View panel
.panel 3 level=2 Three
)";

class HelpBridge : public ::testing::Test {
protected:
    void SetUp() override {
        headless::UseHeadlessScreen(640, 480);
        // The files are written to this directory and named without a path in the tests, so the
        // variable must point here before any help is asked for.
        setenv("HELP", dir.str().c_str(), 1);
        unsetenv("VRHELPCO");
        // Settings are otherwise read only at load; rereading them after the variable is removed
        // gives the test the defaults whatever the environment held.
        HxReadSettings();
        dir.write("MAIN.HLP", kMainHelp);
        dir.write("VIEW.HLP", kViewHelp);
        // The sink captures this fixture, so TearDown has to remove it before the fixture goes
        // away.
        HxSetMessageSink([this](const std::string& text) { messages.push_back(text); });
        WNDCLASSA wc{};
        wc.lpfnWndProc = FrameProc;
        wc.lpszClassName = "AppFrame";
        WNDCLASSA existing{};
        // A window class outlives the test that registered it, and registering the same name again
        // in one process would fail.
        if (!GetClassInfoA(nullptr, wc.lpszClassName, &existing))
            RegisterClassA(&wc);
        frame = CreateWindowExA(0, "AppFrame", "App", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300,
                                200, nullptr, nullptr, nullptr, nullptr);
        child = CreateWindowExA(0, "BUTTON", "x", WS_CHILD | WS_VISIBLE, 5, 5, 50, 20, frame,
                                nullptr, nullptr, nullptr);
        g_seen.clear();
        g_commands = 0;
    }
    void TearDown() override {
        // The instance is looked up through the frame, so it has to be found and destroyed while
        // the frame still exists.
        HWND help = WinQueryHelpInstanceX(frame, nullptr);
        if (help)
            WinDestroyHelpInstance(help);
        DestroyWindow(frame);
        HxSetMessageSink(nullptr);
        unsetenv("HELP");
        unsetenv("VRHELPCO");
        HxReadSettings();
    }
    // An instance for the frame with both files, title "Sample title".
    HWND registerHelp(const char* files = "MAIN.HLP VIEW.HLP") {
        // Command 9 takes the title as a pointer in its data argument. The checks are EXPECT
        // because ASSERT cannot be used in a function that returns a value, so a caller may still
        // get null.
        EXPECT_EQ(WinHelpX(frame, files, 9, reinterpret_cast<ULONG_PTR>("Sample title")), 1);
        HWND help = WinQueryHelpInstanceX(child, nullptr);
        EXPECT_NE(help, nullptr);
        return help;
    }
    // Gives the window's screen rectangle relative to the parent's client area. A RECT is laid out
    // as two POINTs, hence the count of 2.
    RECT rectIn(HWND window, HWND parent) {
        RECT r;
        GetWindowRect(window, &r);
        MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
        return r;
    }
    testkit::TempDir dir;
    HWND frame = nullptr, child = nullptr;
    std::vector<std::string> messages;
};

// All cases run against one instance, so what command 9 sets stays in force for the cases after
// it.
TEST_F(HelpBridge, CommandsBecomeHelpManagerMessages) {
    HWND help = registerHelp("VIEW.HLP");
    recordMessagesOf(help);
    const std::string many = "WinHelpX: HELP_CONTEXT expects a single filename";
    // The sent list holds the messages the instance must receive, in order, and shown holds the
    // message-box texts.
    struct Case {
        const char* files;
        UINT command;
        ULONG_PTR data;
        BOOL answer;
        std::vector<std::string> sent;
        std::vector<std::string> shown;
    };
    // A single file loses its path and the part from ">" on, is opened, and qualifies the panel
    // number. Several files bring a message but the request still goes out, without an open. The
    // number is not cut to 16 bits: 0x20000 + 201 arrives as 131273. Command 258 fails silently
    // here, while the invalid commands fail with a message.
    const Case cases[] = {
        {"C:\\HELP\\VIEW.HLP>main", 1, 57, 1, {"open VIEW.HLP", "display 57@VIEW.HLP"}, {}},
        {"view.hlp MAIN.HLP", 1, 57, 1, {"display 57@VIEW.HLP MAIN.HLP"}, {many}},
        {"", 1, 3, 1, {"display 3"}, {}},
        {nullptr, 1, 0x20000 + 201, 1, {"display 131273"}, {}},
        {"d:/x/VIEW.HLP", 3, 0, 1, {"open VIEW.HLP", "contents"}, {}},
        {"", 7, 0, 1, {"contents"}, {}},
        {"A.HLP B.HLP",
         3,
         0,
         1,
         {"contents"},
         {"WinHelpX: HELP_CONTENTS expects a single filename"}},
        {"A.HLP B.HLP", 6, 0, 1, {"index"}, {"WinHelpX: HELP_INDEX expects a single filename"}},
        {"", 4, 0, 1, {"display using help"}, {}},
        {"VIEW.HLP", 2, 0, 1, {}, {}},
        {"X.HLP", 9, ULONG_PTR("New title"), 1, {"title New title", "libraries X.HLP"}, {}},
        {"", 9, 0, 1, {}, {}},
        {"", 258, ULONG_PTR("keys"), 0, {}, {}},
        {"", 0, 0, 0, {}, {"WinHelpX: invalid command 0"}},
        {"", 5, 0, 0, {}, {"WinHelpX: invalid command 5"}},
        {"", 8, 0, 0, {}, {"WinHelpX: invalid command 8"}},
        {"", 257, ULONG_PTR("keys"), 0, {}, {"WinHelpX: invalid command 257"}}, // key search
    };
    for (const Case& c : cases) {
        g_seen.clear();
        messages.clear();
        EXPECT_EQ(WinHelpX(child, c.files, c.command, c.data), c.answer) << c.command;
        EXPECT_EQ(g_seen, c.sent) << c.command << " " << (c.files ? c.files : "");
        EXPECT_EQ(messages, c.shown) << c.command;
    }
}

TEST_F(HelpBridge, SettingsChangeThePanelNameAndTheDebugMessages) {
    setenv("VRHELPCO", "NO@FILE DEBUG", 1);
    HxReadSettings();
    HWND help = registerHelp();
    recordMessagesOf(help);
    EXPECT_EQ(WinHelpX(frame, "C:\\HELP\\VIEW.HLP>main", 1, 57), 1);
    EXPECT_EQ(g_seen, (std::vector<std::string>{"open VIEW.HLP", "display 57"}));
    EXPECT_EQ(WinHelpX(frame, "", 258, ULONG_PTR("keys")), 0);
    EXPECT_EQ(messages, std::vector<std::string>{"WinHelpX: HELP_COMMAND keys not supported"});

    // The object of MAIN.HLP watches the instance in debug mode, and the
    // viewer shows panel numbers.
    messages.clear();
    EXPECT_EQ(WinHelpX(frame, "MAIN.HLP", 1, 1), 1);
    EXPECT_EQ(messages, std::vector<std::string>{"About to display panel having NAME=1"});
    EXPECT_EQ(platform::user::HelpShownPanel(help).title, "Welcome [1]");
}

TEST_F(HelpBridge, AFreshChainGetsItsInstanceAndTheViewerShowsThePanel) {
    // Context help where no help was set up: an instance without library,
    // the file list dropped, the bare number asked for.
    EXPECT_EQ(WinHelpX(child, "VIEW.HLP", 1, 57), 1);
    HWND help = WinQueryHelpInstanceX(child, nullptr);
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(platform::user::HelpLibraries(help).empty());
    platform::user::HelpShown shown = platform::user::HelpShownPanel(help);
    EXPECT_FALSE(shown.valid);
    EXPECT_EQ(shown.title, "There is no help panel 57.");

    // Files and title, then context help from the files: the right panel,
    // under the title.
    EXPECT_EQ(WinHelpX(frame, "MAIN.HLP VIEW.HLP", 9, ULONG_PTR("Sample title")), 1);
    EXPECT_EQ(platform::user::HelpLibraries(help),
              (std::vector<std::string>{"MAIN.HLP", "VIEW.HLP"}));
    // Both files have a panel 57 and MAIN.HLP comes first in the list, so getting "View panel"
    // shows that the file name steers the lookup.
    EXPECT_EQ(WinHelpX(frame, "VIEW.HLP>main", 1, 57), 1);
    shown = platform::user::HelpShownPanel(help);
    EXPECT_TRUE(shown.valid);
    EXPECT_EQ(shown.id, 57u);
    EXPECT_EQ(shown.file, "VIEW.HLP");
    EXPECT_EQ(shown.title, "View panel");
    HWND cover = platform::user::HelpCoverPage(help);
    ASSERT_NE(cover, nullptr);
    EXPECT_TRUE(IsWindowVisible(cover));
    char title[64] = "";
    GetWindowTextA(cover, title, sizeof title);
    EXPECT_STREQ(title, "Sample title");

    // A window of the chain finds it; the frame is the top-level window.
    HWND found = nullptr;
    EXPECT_EQ(WinQueryHelpInstanceX(child, &found), help);
    EXPECT_EQ(found, frame);
}

TEST_F(HelpBridge, TheCommunicationObjectPlacesTheHelpWindows) {
    HWND help = registerHelp("MAIN.HLP");
    recordMessagesOf(help);
    EXPECT_EQ(WinHelpX(frame, "MAIN.HLP", 1, 1), 1);
    // The object opened its files in order before the panel was shown.
    EXPECT_EQ(g_seen, (std::vector<std::string>{"open MAIN.HLP", "open A.HLP", "open B.HLP",
                                                "display 1@MAIN.HLP"}));
    HelpInstanceData* d = HxFindInstanceData(help);
    ASSERT_NE(d, nullptr);
    HWND cover = platform::user::HelpCoverPage(help);
    EXPECT_EQ(d->hwndCoverpage, cover);
    EXPECT_EQ(d->hwndCoverClient, platform::user::HelpPanelView(help));
    RECT r;
    // Positions and sizes are percentages of the screen: cpx=10 of 640 is 64 and cpy=5 of 480 is
    // 24. With no size given, the cover takes half the width, 320, and three quarters of the
    // height, 360.
    GetWindowRect(cover, &r);
    EXPECT_EQ(r.left, 64);
    EXPECT_EQ(r.top, 24);
    EXPECT_EQ(r.right - r.left, 320);
    EXPECT_EQ(r.bottom - r.top, 360);

    EXPECT_EQ(WinHelpX(frame, "", 3, 0), 1);
    HWND contents = platform::user::HelpListWindow(help, HelpList::Contents);
    ASSERT_NE(contents, nullptr);
    EXPECT_TRUE(IsWindowVisible(contents));
    // The contents window is measured against the cover, not the screen: its defaults are an
    // offset of 30 by 30, half of 320 and three quarters of 360.
    RECT c = rectIn(contents, cover);
    EXPECT_EQ(c.left, 30);
    EXPECT_EQ(c.top, 30);
    EXPECT_EQ(c.right - c.left, 160);
    EXPECT_EQ(c.bottom - c.top, 270);

    // The Options menu lost the two items the object removes.
    HMENU options = GetSubMenu(GetMenu(cover), 0);
    EXPECT_EQ(GetMenuState(options, HELPMENU_HISTORY, MF_BYCOMMAND), UINT(-1));
    EXPECT_EQ(GetMenuState(options, HELPMENU_PANEL_IDS, MF_BYCOMMAND), UINT(-1));
    // GetMenuState answers -1 for a missing item. Finding the index item shows that the two
    // results above do not come from a bad menu handle.
    EXPECT_NE(GetMenuState(options, HELPMENU_INDEX, MF_BYCOMMAND), UINT(-1));

    // A panel of the closing group is closed as it opens: the one before
    // comes back.
    EXPECT_EQ(WinHelpX(frame, "", 1, 300), 1);
    EXPECT_EQ(platform::user::HelpShownPanel(help).id, 1u);
    // The streamed text is evaluated only when the check fails, so front() is never called on an
    // empty vector.
    EXPECT_TRUE(messages.empty()) << messages.front();
}

TEST_F(HelpBridge, OptionsSetTheRecord) {
    HWND help = registerHelp();
    recordMessagesOf(help);
    struct Case {
        const char* options;
        RECT cover; // x, y, width, height
        RECT toc;
        std::vector<std::string> opened;
        uint32_t closeGroup;
        int floating;
        int32_t cascade[4];
    };
    // Numbers follow C notation: cpw=0x64 is 100 percent, and cph=010 is octal 8, so 8 percent of
    // 480 is 38.4, cut to 38. The contents values are percentages of the cover: tocx=50 of 640 is
    // 320, and tocy=10 of 38 gives 3. File names are upper-cased and get .HLP when it is absent; a
    // blank after "+" or a closing quote counts as a name of its own.
    const Case cases[] = {
        {"cpx=10 cpy=5 db=a+B.hlp",
         {64, 24, 320, 360},
         {30, 30, 160, 270},
         {"open A.HLP", "open B.HLP"},
         0,
         0,
         {0, 0, 0, 0}},
        // A value runs to the next key, blanks included.
        {"db=a+ cpx=10",
         {64, 0, 320, 360},
         {30, 30, 160, 270},
         {"open A.HLP", "open  .HLP"},
         0,
         0,
         {0, 0, 0, 0}},
        {"db=\"x.HLP\" cpw=0x64 cph=010 tocx=50 tocy=10 tocw=25 toch=100 cg=4 cpf",
         {0, 0, 640, 38},
         {320, 3, 160, 38},
         {"open X.HLP", "open  .HLP"},
         4,
         1,
         {0, 0, 0, 0}},
        {"co=7 -3 \"5\" 9 gb=\"ignored\" cpx=50",
         {320, 0, 320, 360},
         {30, 30, 160, 270},
         {},
         0,
         0,
         {7, -3, 5, 9}},
    };
    for (const Case& c : cases) {
        g_seen.clear();
        // A fresh record per case, so keys missing from the string show their defaults and not the
        // previous case's values.
        HelpInstanceData d;
        HxReadOptions(d, help, c.options);
        EXPECT_EQ(d.cxScreen, 640u);
        EXPECT_EQ(d.cyScreen, 480u);
        EXPECT_EQ((RECT{LONG(d.coverX), LONG(d.coverY), LONG(d.coverWidth), LONG(d.coverHeight)}),
                  c.cover)
            << c.options;
        EXPECT_EQ((RECT{LONG(d.tocX), LONG(d.tocY), LONG(d.tocWidth), LONG(d.tocHeight)}), c.toc)
            << c.options;
        EXPECT_EQ(g_seen, c.opened) << c.options;
        EXPECT_EQ(d.closeGroup, c.closeGroup) << c.options;
        EXPECT_EQ(d.floatingCover, c.floating) << c.options;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(d.cascade[i], c.cascade[i]) << c.options << " " << i;
    }
}

TEST_F(HelpBridge, InformRequestsShowPanelsAndPostAllowedCommands) {
    HWND help = registerHelp("MAIN.HLP");
    ASSERT_EQ(WinHelpX(frame, "MAIN.HLP", 1, 1), 1);
    auto objcom = reinterpret_cast<HWND>(SendMessageA(help, HM_QUERY, HMQW_OBJCOM_WINDOW, 0));
    ASSERT_NE(HxObjcomData(objcom), nullptr);
    // The first word is a header: its low byte is the number of words to follow and its high byte
    // the command, so 0x0107 announces seven words for command 1. Pumping afterwards delivers
    // whatever the request posted.
    auto send = [&](std::vector<uint16_t> words) {
        for (uint16_t w : words)
            SendMessageA(objcom, HM_INFORM, w, 0);
        headless::PumpMessages();
    };
    // Two values, command 0: the second value received is word 1.
    send({0x0002, 0x0000, 0x0101});
    EXPECT_EQ(platform::user::HelpShownPanel(help).id, 257u);

    // Command 1 to "AppFrame": id 100, parameter 5 + 1 * 65536; the words
    // arrive last first.
    WinHelpXAllowCommand("AppFrame", 100);
    // Read from the end, word 1 is the id 100, word 2 the low half 5 and word 3 the high half 1 of
    // the parameter, giving 65541. The class name follows from word 4, low byte first: "Ap", "pF",
    // "ra", "me".
    const std::vector<uint16_t> post = {
        0x0107, 'e' << 8 | 'm', 'a' << 8 | 'r', 'F' << 8 | 'p', 'p' << 8 | 'A', 1, 5, 100};
    // Minimized first, so that the IsIconic check below proves the restore.
    ShowWindow(frame, SW_MINIMIZE);
    send(post);
    EXPECT_EQ(g_commands, 1);
    EXPECT_EQ(g_lastCommand, 100u);
    EXPECT_EQ(g_lastParameter, 5 + 65536);
    EXPECT_FALSE(IsIconic(frame)); // restored to take the command
    EXPECT_FALSE(IsWindowVisible(platform::user::HelpCoverPage(help)));

    // Commands and classes nobody allowed, and too few words for a class,
    // only beep.
    struct Case {
        const char* what;
        std::vector<uint16_t> words;
    };
    // These must run after the allowed request, because the first case relies on its words still
    // being in the record.
    const Case refused[] = {
        // The allowed request's words are still there, but not its own.
        {"a request of no words", {0x0100}},
        {"a command not allowed",
         {0x0107, 'e' << 8 | 'm', 'a' << 8 | 'r', 'F' << 8 | 'p', 'p' << 8 | 'A', 0, 0, 101}},
        {"an unknown class", {0x0104, 'x' << 8 | 'Y', 0, 0, 100}},
        {"no class words", {0x0103, 0, 0, 100}},
    };
    for (const Case& c : refused) {
        // The beep count keeps growing, so each case compares against its own starting value.
        int beeps = headless::BeepCount();
        send(c.words);
        EXPECT_EQ(g_commands, 1) << c.what;
        EXPECT_EQ(headless::BeepCount(), beeps + 1) << c.what;
    }
}

TEST_F(HelpBridge, LinksOfTheViewerReachTheirPanelsAndTheObject) {
    HWND help = registerHelp("MAIN.HLP");
    ASSERT_EQ(WinHelpX(frame, "MAIN.HLP", 1, 1), 1);
    headless::PumpMessages();
    HWND view = platform::user::HelpPanelView(help);
    // Clicks the middle of the link, converted to screen coordinates. A failed ASSERT leaves only
    // this lambda; the test itself goes on.
    auto clickLink = [&](const char* text) {
        RECT r = platform::user::HelpLinkRect(help, text);
        ASSERT_FALSE(IsRectEmpty(&r)) << text;
        POINT pt{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ClientToScreen(view, &pt);
        headless::Click(pt);
        headless::PumpMessages();
    };
    clickLink("the view");
    EXPECT_EQ(platform::user::HelpShownPanel(help).id, 57u);
    EXPECT_EQ(platform::user::HelpShownPanel(help).file, "MAIN.HLP");
    headless::PressKey(VK_BACK);
    headless::PumpMessages();
    EXPECT_EQ(platform::user::HelpShownPanel(help).id, 1u);
    clickLink("panel 257 by inform");
    EXPECT_EQ(platform::user::HelpShownPanel(help).id, 257u);
    // Back through the object: the Back button's press reaches it first.
    SendMessageA(platform::user::HelpCoverPage(help), WM_COMMAND, HELPCTL_BACK, 0);
    EXPECT_EQ(platform::user::HelpShownPanel(help).id, 1u);
    EXPECT_TRUE(messages.empty());
}

TEST_F(HelpBridge, TheCoverPageKeepsItsPlaceAndStaysWithItsOwner) {
    HWND help = registerHelp("MAIN.HLP");
    ASSERT_EQ(WinHelpX(frame, "MAIN.HLP", 1, 1), 1);
    HWND cover = platform::user::HelpCoverPage(help);
    // Shown again after the user moved it: back at its place.
    ShowWindow(cover, SW_HIDE);
    MoveWindow(cover, 200, 200, 100, 100, TRUE);
    ShowWindow(cover, SW_SHOW);
    RECT r;
    GetWindowRect(cover, &r);
    // The right and bottom edges are 64 + 320 and 24 + 360, both 384.
    EXPECT_EQ(r, (RECT{64, 24, 384, 384}));

    struct Case {
        const char* variable;
        UINT ownerFlags;
        UINT expect; // flags of the cover's own record afterwards
    };
    const Case cases[] = {
        {"", SWP_HIDEWINDOW, SWP_SHOWWINDOW | SWP_HIDEWINDOW},
        {"HIDE", SWP_HIDEWINDOW, SWP_HIDEWINDOW}, // goes with its owner
        {"", SWP_OWNER_MINIMIZED, SWP_HIDEWINDOW},
        {"", SWP_OWNER_RESTORED, 0},
    };
    for (const Case& c : cases) {
        HelpInstanceData* d = HxFindInstanceData(help);
        // Nothing is put in the environment here; the variable column only selects the value
        // written straight into the record.
        d->keepVisible = std::string(c.variable) == "HIDE" ? 0 : 1;
        WINDOWPOS self{}, owner{};
        owner.flags = c.ownerFlags;
        // The restored case starts with the hide flag set, so the expected 0 shows that the flag
        // was cleared.
        if (c.ownerFlags == SWP_OWNER_RESTORED)
            self.flags = SWP_HIDEWINDOW;
        SendMessageA(cover, WM_OWNERPOSCHANGE, reinterpret_cast<WPARAM>(&self),
                     reinterpret_cast<LPARAM>(&owner));
        EXPECT_EQ(self.flags, c.expect) << c.variable << " " << c.ownerFlags;
    }
    // Kept visible: the owner's owner (none) became the cover's owner.
    EXPECT_EQ(GetWindow(cover, GW_OWNER), nullptr);
    EXPECT_TRUE(messages.empty());
}

} // namespace
