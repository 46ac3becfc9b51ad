// The help file reader and the help viewer without a communication object.
#include "platform/user/headless_display.h"
#include "platform/user/help_file.h"
#include "platform/user/help_viewer.h"

#include "platform/testkit/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using namespace platform::user;

TEST(HelpFileReader, ReadsPanelsLinksAndTheObject) {
    std::string error;
    auto file = ParseHelpFile("\n# made by hand\nHELP 1\n.title Sample\n"
                              ".object libx.so Entry cpx=10  db=a\n"
                              ".panel 0x10 level=2 group=3 First panel\n.index first\n"
                              "Go [[17|on]] or [[2@OTHER.HLP|away]]\nnow.\n\n"
                              "[[inform:0x0002, 0,257|ask]]\n.panel 17 Next\n",
                              error);
    ASSERT_TRUE(file) << error;
    EXPECT_EQ(file->title, "Sample");
    EXPECT_EQ(file->objectLibrary, "libx.so");
    EXPECT_EQ(file->objectEntry, "Entry");
    EXPECT_EQ(file->objectOptions, "cpx=10  db=a");
    ASSERT_EQ(file->panels.size(), 2u);
    const HelpPanel& p = file->panels[0];
    EXPECT_EQ(p.id, 16u);
    EXPECT_EQ(p.level, 2);
    EXPECT_EQ(p.group, 3u);
    EXPECT_EQ(p.title, "First panel");
    EXPECT_EQ(p.keywords, std::vector<std::string>{"first"});
    ASSERT_EQ(p.paragraphs.size(), 2u);
    const auto& runs = p.paragraphs[0].runs;
    ASSERT_EQ(runs.size(), 5u);
    EXPECT_EQ(runs[0].text, "Go ");
    EXPECT_EQ(runs[1].target, "17");
    EXPECT_EQ(runs[1].text, "on");
    EXPECT_EQ(runs[3].target, "2@OTHER.HLP");
    EXPECT_EQ(runs[4].text, " now."); // lines of a paragraph join with a blank
    const HelpRun& ask = p.paragraphs[1].runs[0];
    EXPECT_EQ(ask.kind, HelpRun::Kind::Inform);
    EXPECT_EQ(ask.words, (std::vector<uint16_t>{2, 0, 257}));
    EXPECT_EQ(file->find(17)->title, "Next");
    EXPECT_EQ(file->find(18), nullptr);
}

TEST(HelpFileReader, RefusesDamageNamingTheLine) {
    struct Case {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"", "line 1: not a help file (no \"HELP 1\" line)"},
        {"HELP 2\n", "line 1: not a help file (no \"HELP 1\" line)"},
        {"HELP 1\ntext\n", "line 2: text before any .panel"},
        {"HELP 1\n.panel x T\n", "line 2: .panel needs a number"},
        {"HELP 1\n.panel 4294967296 T\n", "line 2: .panel needs a number"},
        {"HELP 1\n.panel 1\n", "line 2: .panel needs a title of at most 255 bytes"},
        {"HELP 1\n.panel 1 level=4 T\n", "line 2: a bad level value"},
        {"HELP 1\n.panel 1 A\n.panel 1 B\n", "line 3: panel 1 is defined twice"},
        {"HELP 1\n.panel 1 A\n[[2|x\n", "line 3: a link without \"]]\""},
        {"HELP 1\n.panel 1 A\n[[2]]\n",
         "line 3: a link needs a target and a text: [[target|text]]"},
        {"HELP 1\n.panel 1 A\n[[two|x]]\n", "line 3: a link target is not a panel number"},
        {"HELP 1\n.panel 1 A\n[[inform:65536|x]]\n",
         "line 3: an inform word is not a 16-bit number"},
        {"HELP 1\n.panel 1 A\n[[inform:|x]]\n", "line 3: an inform link without words"},
        {"HELP 1\n.index k\n", "line 2: .index before any .panel"},
        {"HELP 1\n.object lib\n", "line 2: .object needs a library and an entry"},
        {"HELP 1\n.run x\n", "line 2: unknown directive .run"},
        {std::string("HELP 1\n.panel 1 A\nx\0y\n", 20), "line 3: a NUL byte in the text"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(ParseHelpFile(c.text, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
    std::string many = "HELP 1\n.panel 1 A\n[[inform:0";
    for (int i = 0; i < 256; ++i)
        many += ",1";
    many += "|x]]\n";
    std::string error;
    EXPECT_FALSE(ParseHelpFile(many, error));
    EXPECT_EQ(error, "line 3: an inform link has too many words");
}

class HelpViewer : public ::testing::Test {
protected:
    void SetUp() override {
        headless::UseHeadlessScreen(800, 600);
        setenv("HELP", dir.str().c_str(), 1);
        dir.write("Guide.hlp", "HELP 1\n.title The guide\n"
                               ".object ../evil.so Entry\n"
                               ".panel 5 Start\n.index zebra\n.index apple\nSee [[6|more]].\n"
                               ".panel 6 level=2 More\n.index middle\nText.\n");
        HELPINIT init;
        init.pszHelpLibraryName = "GUIDE.HLP";
        help = WinCreateHelpInstance(nullptr, &init);
        ASSERT_NE(help, nullptr);
    }
    void TearDown() override {
        WinDestroyHelpInstance(help);
        unsetenv("HELP");
    }
    std::vector<std::string> items(HelpList list) {
        HWND box = GetDlgItem(HelpListWindow(help, list), 100);
        std::vector<std::string> out;
        for (int i = 0; i < SendMessageA(box, LB_GETCOUNT, 0, 0); ++i) {
            char text[64] = "";
            SendMessageA(box, LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text));
            out.emplace_back(text);
        }
        return out;
    }
    testkit::TempDir dir;
    HWND help = nullptr;
};

TEST_F(HelpViewer, ShowsPanelsByNumberAndSaysWhatIsMissing) {
    EXPECT_EQ(HelpFindFile("GUIDE.HLP"), dir.str() + "/Guide.hlp"); // case ignored
    EXPECT_EQ(HelpFindFile("/elsewhere/GUIDE.HLP"), dir.str() + "/Guide.hlp");
    EXPECT_EQ(HelpFindFile(".."), "");
    struct Case {
        const char* name;
        LRESULT answer;
        bool valid;
        std::string title;
    };
    const Case cases[] = {
        {"5@GUIDE.HLP", 0, true, "Start"},
        {"6", 0, true, "More"},
        {"7", 1, false, "There is no help panel 7."},
        {"5@NONE.HLP", 1, false,
         "There is no help panel 5 in NONE.HLP. The help file NONE.HLP was not found."},
        {"x5", 1, false, "There is no help panel named x5."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            SendMessageA(help, HM_DISPLAY_HELP, reinterpret_cast<WPARAM>(c.name), HM_PANELNAME),
            c.answer)
            << c.name;
        HelpShown shown = HelpShownPanel(help);
        EXPECT_EQ(shown.valid, c.valid) << c.name;
        EXPECT_EQ(shown.title, c.title) << c.name;
    }
    // By resource number, and help on using help.
    EXPECT_EQ(SendMessageA(help, HM_DISPLAY_HELP, 6, HM_RESOURCEID), 0);
    EXPECT_EQ(HelpShownPanel(help).title, "More");
    SendMessageA(help, HM_DISPLAY_HELP, 0, 0);
    EXPECT_EQ(HelpShownPanel(help).title, "Using help");
    // The library's title until one is set.
    char title[64] = "";
    GetWindowTextA(HelpCoverPage(help), title, sizeof title);
    EXPECT_STREQ(title, "The guide");
    SendMessageA(help, HM_SET_HELP_WINDOW_TITLE, reinterpret_cast<WPARAM>("Mine"), 0);
    GetWindowTextA(HelpCoverPage(help), title, sizeof title);
    EXPECT_STREQ(title, "Mine");
}

TEST_F(HelpViewer, ContentsIndexAndHistoryOpenTheirPanels) {
    SendMessageA(help, HM_HELP_CONTENTS, 0, 0);
    EXPECT_EQ(items(HelpList::Contents), (std::vector<std::string>{"Start", "    More"}));
    SendMessageA(help, HM_HELP_INDEX, 0, 0);
    EXPECT_EQ(items(HelpList::Index), (std::vector<std::string>{"apple", "middle", "zebra"}));
    // Choosing an entry shows its panel.
    HWND index = GetDlgItem(HelpListWindow(help, HelpList::Index), 100);
    SendMessageA(index, LB_SETCURSEL, 1, 0);
    SendMessageA(HelpListWindow(help, HelpList::Index), WM_COMMAND, MAKEWPARAM(100, LBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(index));
    EXPECT_EQ(HelpShownPanel(help).id, 6u);
    SendMessageA(help, HM_DISPLAY_HELP, reinterpret_cast<WPARAM>("5"), HM_PANELNAME);
    SendMessageA(HelpCoverPage(help), WM_COMMAND, HELPMENU_HISTORY, 0);
    EXPECT_EQ(items(HelpList::History), (std::vector<std::string>{"Start", "More"}));
    // Back, without an object to take it, goes back through the history.
    SendMessageA(HelpCoverPage(help), WM_COMMAND, HELPCTL_BACK, 0);
    EXPECT_EQ(HelpShownPanel(help).id, 6u);
    // The help file's object named a path: nothing was loaded for it.
    EXPECT_EQ(SendMessageA(help, HM_QUERY, HMQW_OBJCOM_WINDOW, 0), 0);
}

TEST_F(HelpViewer, FramesAnswerWithTheirAssociatedInstance) {
    HWND frame = CreateWindowExA(0, "STATIC", "f", WS_OVERLAPPED, 0, 0, 50, 50, nullptr, nullptr,
                                 nullptr, nullptr);
    EXPECT_EQ(SendMessageA(frame, WM_QUERYHELPINFO, 0, 0), 0);
    EXPECT_TRUE(WinAssociateHelpInstance(help, frame));
    EXPECT_EQ(reinterpret_cast<HWND>(SendMessageA(frame, WM_QUERYHELPINFO, 0, 0)), help);
    EXPECT_TRUE(WinAssociateHelpInstance(nullptr, frame));
    EXPECT_EQ(SendMessageA(frame, WM_QUERYHELPINFO, 0, 0), 0);
    DestroyWindow(frame);
}

} // namespace
