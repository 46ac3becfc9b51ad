// The command line, the file checks and list files of the play list, and
// the show callbacks' answers, over files built record by record.
#include "player/app_main.h"
#include "player/play_list.h"

#include "presentation/document_header.h"
#include "shell/error_queue.h"
#include "shell/memory_manager.h"
#include "shell/record_stream_test_support.h"
#include "show/show.h"

#include "platform/user/dialog_template.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace streamtest;
using platform::user::DialogTemplateBuilder;

// The language option counts only at the front of the line, with exactly two letters and then a
// blank or the end: "-Lit\tx.prs" splits at the tab into "it" and "x.prs", while
// "/Lectures/talk.prs" stays a path and "/L" alone stays the file argument. Letter case is kept as
// typed. Remote mode needs the whole line to match, so "-sssui:rss now" is not remote; either way
// the text is still handed on as the file argument.
TEST(CommandLine, LanguageOptionOnlyLeadsAndRemoteModeIsExact) {
    struct Case {
        const char* line;
        const char* code;
        const char* file;
        bool remote;
    } cases[] = {
        {"/LDE talk.prs", "DE", "talk.prs", false},
        {"-lfr", "fr", "", false},
        {"-Lit\tx.prs", "it", "x.prs", false},
        {"C:\\A-Long\\x.prs", "", "C:\\A-Long\\x.prs", false},
        {"/home/u/-Lxy/a.prs", "", "/home/u/-Lxy/a.prs", false},
        {"/L", "", "/L", false},
        {"/Lectures/talk.prs", "", "/Lectures/talk.prs", false},
        {"-sssui:rss", "", "-sssui:rss", true},
        {"-sssui:rss now", "", "-sssui:rss now", false},
        {"", "", "", false},
    };
    for (const Case& c : cases) {
        AppCommandLine parsed = AppParseCommandLine(c.line);
        EXPECT_STREQ(parsed.languageCode, c.code) << c.line;
        EXPECT_STREQ(parsed.fileArgument, c.file) << c.line;
        EXPECT_EQ(parsed.remote, c.remote) << c.line;
    }
}

// Here the arguments are judged one by one, before they are joined into the line parsed above. A
// leading slash may start a path, so "/home/u/talk.prs" runs, while an unknown word with a leading
// dash is refused. Help is found in a later position too, but "-LEN" after a file is refused, as
// is "-sssui:rss" with anything behind it.
TEST(CommandLine, UnknownOptionsAreRefusedAndPathsAreNot) {
    struct Case {
        std::vector<const char*> args;
        AppArgsCheck result;
    } cases[] = {
        {{}, APP_ARGS_RUN},
        {{"talk.prs"}, APP_ARGS_RUN},
        {{"/home/u/talk.prs"}, APP_ARGS_RUN},
        {{"-LEN", "talk.prs"}, APP_ARGS_RUN},
        {{"/LDE"}, APP_ARGS_RUN},
        {{"-sssui:rss"}, APP_ARGS_RUN},
        {{"My", "Talk.prs"}, APP_ARGS_RUN}, // a path with a space, split by the shell
        {{"-h"}, APP_ARGS_HELP},
        {{"talk.prs", "--help"}, APP_ARGS_HELP},
        {{"--fullscreen", "talk.prs"}, APP_ARGS_UNKNOWN},
        {{"-x"}, APP_ARGS_UNKNOWN},
        {{"talk.prs", "-LEN"}, APP_ARGS_UNKNOWN}, // the language option leads or is not one
        {{"-LENG"}, APP_ARGS_UNKNOWN},
        {{"-sssui:rss", "now"}, APP_ARGS_UNKNOWN},
    };
    for (const Case& c : cases) {
        // Slot 0 holds the program name, as in main, so the case's own arguments start at index 1.
        std::vector<const char*> argv{"pgtview"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(AppCheckArguments(int(argv.size()), argv.data()), c.result)
            << (c.args.empty() ? "(none)" : c.args[0]);
    }
    EXPECT_NE(std::string(kAppUsage).find("usage: pgtview"), std::string::npos);
}

// Builds a minimal presentation: a header with the given version, a summary record (type 2) and an
// empty record of type 19. Versions 0xA0004 and 0xA0000 pass the file check and 0x90004 is too
// old; a showWord of 1 makes the file one that may not be shown.
std::string presentationFile(uint32_t version, uint16_t showWord) {
    PrsSummary s{};
    s.showWord = showWord;
    BYTE bytes[PRS_SUMMARY_SIZE];
    PrsSummaryToBytes(&s, bytes);
    return header10(version) +
           shortRec(2, std::string(reinterpret_cast<char*>(bytes), PRS_SUMMARY_REC_SIZE)) +
           shortRec(19, "");
}

// Returning TRUE for WM_INITDIALOG lets the dialog manager set the default focus; FALSE for the
// rest leaves those messages to its default handling.
INT_PTR quietProc(HWND, UINT m, WPARAM, LPARAM) {
    return m == WM_INITDIALOG;
}

// Gives each test its own set of files and an empty list box inside a real dialog, so that the
// play list functions work through ordinary list box messages. Tests read results back from two
// places: the box, through items(), and the error queue.
class PlayListFiles : public ::testing::Test {
protected:
    void SetUp() override {
        MMInit(nullptr);
        ErrClearQueue();
        root = dir.path().string();
        write("good.prs", presentationFile(0xA0004, 0));
        write("second.prs", presentationFile(0xA0000, 0));
        write("locked.prs", presentationFile(0xA0004, 1));
        write("old.prs", presentationFile(0x90004, 0));
        write("notes.txt", "just some text\r\nand more\r\n");
        // A name with a space and with Chinese and Cyrillic letters, to show that such a path
        // reaches the file layer intact.
        write("\u5e7b\u706f\u7247 \u0434\u043e\u043a\u043b\u0430\u0434.prs", presentationFile(0xA0004, 0));
        DialogTemplateBuilder t(WS_POPUP, 0, 0, 200, 200, "List");
        // Class 0x83 is the list box in a dialog template. LBS_SORT is left out on purpose of the
        // order checks: items stay where they were inserted instead of being sorted by name.
        t.item(0x83, "", 1000, WS_CHILD | WS_VISIBLE | WS_VSCROLL, 0, 0, 150, 150);
        dialog = CreateDialogIndirectParamA(nullptr, t.get(), nullptr, quietProc, 0);
        list = GetDlgItem(dialog, 1000);
    }
    void TearDown() override {
        // Undoes the set-up in reverse: the window goes first and the memory manager, started
        // before everything else, ends last.
        DestroyWindow(dialog);
        ErrClearQueue();
        MMTerminate();
    }
    std::string write(const std::string& name, const std::string& bytes) {
        std::string path = root + "/" + name;
        // The temporary stream closes at the end of this statement, so the bytes are on disk
        // before the path is returned. Binary mode keeps "\r\n" and "\n" as given, and an existing
        // file of the same name is replaced, which the list file cases rely on for "list.lst".
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    std::string path(const std::string& name) { return root + "/" + name; }
    std::vector<std::string> items() {
        std::vector<std::string> out;
        for (int i = 0; i < int(SendMessageA(list, LB_GETCOUNT, 0, 0)); ++i) {
            // LB_GETTEXT is given no buffer size, so an item must fit in 300 bytes with its
            // terminator.
            char buf[300] = "";
            SendMessageA(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(buf));
            out.push_back(buf);
        }
        return out;
    }
    testkit::TempDir dir;
    std::string root;
    HWND dialog = nullptr;
    HWND list = nullptr;
};

// The check reports through its return value alone and leaves the error queue empty; queuing a
// message is left to the adding. The 300-letter name is refused as a path, not reported as
// missing.
TEST_F(PlayListFiles, CheckNamesWhatIsWrongWithAFile) {
    struct Case {
        std::string path;
        WORD code;
    } cases[] = {
        {path("good.prs"), 0},
        {path("\u5e7b\u706f\u7247 \u0434\u043e\u043a\u043b\u0430\u0434.prs"), 0},
        {path("missing.prs"), PL_MISSING},
        {path("notes.txt"), PL_NOT_PRESENTATION},
        {path("old.prs"), PL_TOO_OLD},
        {path("locked.prs"), PL_NOT_SHOWABLE},
        {std::string(300, 'x'), PL_BAD_PATH},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PlayListCheckFile(c.path.c_str()), c.code) << c.path.substr(0, 60);
        EXPECT_EQ(ErrPeekQueue(0, nullptr, nullptr), 0) << "the check leaves no message";
    }
}

TEST_F(PlayListFiles, SingleFilesAreAddedAfterTheSelection) {
    EXPECT_EQ(PlayListAddFile(list, path("good.prs").c_str()), 1);
    EXPECT_EQ(PlayListAddFile(list, path("second.prs").c_str()), 1);
    // With item 0 selected, the next file goes in at index 1, between good.prs and second.prs, and
    // not at the end.
    SendMessageA(list, LB_SETCURSEL, 0, 0);
    EXPECT_EQ(PlayListAddFile(list, path("locked.prs").c_str()), 1)
        << "a file that may not be shown is added with a notice";
    EXPECT_EQ(queuedCodes(), std::vector<WORD>{PL_NOT_SHOWABLE});
    EXPECT_EQ(items(), (std::vector<std::string>{path("good.prs"), path("locked.prs"),
                                                 path("second.prs")}));
    // Without this the earlier notice would still be queued and the comparison below would see two
    // codes.
    ErrClearQueue();
    EXPECT_EQ(PlayListAddFile(list, path("missing.prs").c_str()), 0);
    EXPECT_EQ(queuedCodes(), std::vector<WORD>{PL_MISSING});
}

TEST_F(PlayListFiles, ListFilesAreTakenWholeOrReported) {
    struct Case {
        std::string lines;
        int result;
        std::vector<WORD> codes;
        std::vector<std::string> added;
    } cases[] = {
        {path("good.prs") + "\n" + path("second.prs") + "\n", 1, {}, {path("good.prs"), path("second.prs")}},
        {path("missing.prs") + "\r\n" + path("good.prs") + "\r\n", 0, {PL_LIST_HAS_BAD}, {path("good.prs")}},
        // A first line the path layer refuses: not a list at all.
        {"Q:\\NOTES\\TALK.PRS\n" + path("good.prs") + "\n", 0, {PL_NOT_PRESENTATION}, {}},
        // A line of text is a name of a file that is not there.
        {"Quarterly results\n" + path("good.prs") + "\n", 0, {PL_LIST_HAS_BAD}, {path("good.prs")}},
        {path("good.prs") + "\n" + path("notes.txt") + "\n" + path("second.prs") + "\n", 0,
         {PL_LIST_HAS_BAD}, {path("good.prs")}},
        {path("locked.prs") + "\n\n" + path("old.prs") + "\n", 0, {PL_LIST_HAS_BAD}, {path("locked.prs")}},
        {path("locked.prs") + "\n", 0, {PL_LIST_HAS_RESTRICTED}, {path("locked.prs")}},
    };
    for (const Case& c : cases) {
        // The cases share one box and one queue, so both are emptied before each list is read.
        SendMessageA(list, LB_RESETCONTENT, 0, 0);
        ErrClearQueue();
        std::string file = write("list.lst", c.lines);
        EXPECT_EQ(PlayListAddFile(list, file.c_str()), c.result) << c.lines;
        EXPECT_EQ(queuedCodes(), c.codes) << c.lines;
        EXPECT_EQ(items(), c.added) << c.lines;
    }
}

// The text the error box shows for the newest queued message.
std::string shownMessage() {
    // The peek's result serves as the number of queued messages, so the newest has that number
    // less one as its index.
    const ErrEntry* e = ErrQueueEntry(ErrPeekQueue(0, nullptr, nullptr) - 1);
    if (!e)
        return "";
    char text[1024] = "", out[2048] = "";
    // The entry holds a code and arguments, not text: the wording comes from the resource module
    // set with ErrSetModules, and the arguments, such as the file name, are filled in afterwards.
    ErrLoadMessage(ErrResourceModule(), e->code, text, sizeof text);
    ErrFormat(out, sizeof out, text, e->count, e->args);
    return out;
}

TEST_F(PlayListFiles, MessagesNameTheFileAndTheCause) {
    // Hides the fixture's root inside this test; path() and write() still use the fixture's
    // folder.
    const char* root = std::getenv("PGT_ROOT");
    ASSERT_NE(root, nullptr) << "PGT_ROOT names the installation with the resource library";
    HMODULE resources = LoadLibraryA((std::string(root) + "/VWRESEN.DLL").c_str());
    ASSERT_NE(resources, nullptr) << "the English resource library";
    ErrSetModules(resources, resources);
    std::filesystem::create_directory(path("talks"));
    write("empty.prs", "");
    write("damaged.prs", "PAGEANTRA\xFF\xFF\xFF\xFF junk that no reader takes");
    // Two empty lines name no file, so this is reported as neither a presentation nor a list, not
    // as a list with bad lines.
    write("blank.lst", "\n\n");
    // One good and one missing line: the message has to name both the list and the file that
    // failed.
    write("gaps.lst", path("good.prs") + "\n" + path("gone.prs") + "\n");
    struct Case {
        std::string file;
        WORD code;
        std::string text;
    } cases[] = {
        {path("missing.prs"), PL_MISSING, "\"" + path("missing.prs") + "\" does not exist."},
        {path("talks"), PL_IS_FOLDER, "\"" + path("talks") + "\" is a folder"},
        {path("empty.prs"), PL_EMPTY, "\"" + path("empty.prs") + "\" is empty"},
        {path("damaged.prs"), PL_DAMAGED, "\"" + path("damaged.prs") + "\" is damaged"},
        {path("old.prs"), PL_TOO_OLD, "\"" + path("old.prs") + "\" is too old"},
        {path("blank.lst"), PL_NOT_PRESENTATION,
         "\"" + path("blank.lst") + "\" is neither a presentation nor a list"},
        {path("gaps.lst"), PL_LIST_HAS_BAD,
         "the list \"" + path("gaps.lst") + "\" can be played. \"" + path("gone.prs") +
             "\" does not exist."},
    };
    for (const Case& c : cases) {
        SendMessageA(list, LB_RESETCONTENT, 0, 0);
        ErrClearQueue();
        EXPECT_EQ(PlayListAddFile(list, c.file.c_str()), 0) << c.file;
        EXPECT_EQ(queuedCodes(), std::vector<WORD>{c.code}) << c.file;
        // A search for part of the text leaves the rest of the resource's wording free to change.
        EXPECT_NE(shownMessage().find(c.text), std::string::npos)
            << c.file << ": " << shownMessage();
    }
    // The error module must let go of the library before it is freed, or it would keep a handle to
    // an unloaded module.
    ErrSetModules(nullptr, nullptr);
    FreeLibrary(resources);
}

// After a removal the selection keeps its index, or moves to the new last item. Removing index 2
// of a, b, c selects index 1; removing index 0 then leaves b selected at index 0.
TEST_F(PlayListFiles, RemoveKeepsASelectionInPlace) {
    for (const char* name : {"a", "b", "c"})
        SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    PlayListRemove(list); // nothing selected: nothing happens
    EXPECT_EQ(items().size(), 3u);
    SendMessageA(list, LB_SETCURSEL, 2, 0);
    PlayListRemove(list);
    EXPECT_EQ(items(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), 1) << "the new last item";
    SendMessageA(list, LB_SETCURSEL, 0, 0);
    PlayListRemove(list);
    EXPECT_EQ(items(), std::vector<std::string>{"b"});
    EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), 0);
}

// The first parameter is the entry whose show is asking, while the argument may name another one
// by its 1-based position: asked by entry 1 for name 2, the callback answers b. A replay request
// instead takes the asking entry, storing its position 2 as current and the argument 4 as the
// start page.
TEST_F(PlayListFiles, ShowCallbacksAnswerForTheListAndCheckPositions) {
    PlayList record{};
    char a[] = "/x/a.prs", b[] = "/x/b.prs";
    PlayListEntry entries[2] = {{a, nullptr, nullptr, 1}, {b, nullptr, nullptr, 2}};
    record.count = 2;
    record.entries = entries;
    // An entry has no pointer to its list, so the callback needs the list set as current to look
    // up positions.
    PlayListSetCurrent(&record);
    EXPECT_STREQ(reinterpret_cast<const char*>(PlayListShowCallback(&entries[0], SHOW_OWNER_ENTRY_NAME, 2)), b);
    EXPECT_EQ(PlayListShowCallback(&entries[0], SHOW_OWNER_ENTRY_NAME, 3), 0);
    EXPECT_EQ(PlayListShowCallback(&entries[1], SHOW_OWNER_LIST_INDEX, 0), 2);
    EXPECT_EQ(PlayListShowCallback(&entries[1], SHOW_OWNER_REPLAY_ENTRY, 4), 0);
    EXPECT_EQ(record.current, 2);
    EXPECT_EQ(record.startPage, 4);
    EXPECT_EQ(PlayListShowCallback(&entries[0], SHOW_OWNER_OPEN_ENTRY, 0), 0) << "position 0 is outside";
    EXPECT_EQ(PlayListShowCallback(&entries[0], SHOW_OWNER_OPEN_ENTRY, 9), 0) << "past the list";
    // An unknown code also answers 0, the same value as a refused position.
    EXPECT_EQ(PlayListShowCallback(&entries[0], 99, 1), 0);
    // Opening a path that is no presentation makes no entry.
    EXPECT_EQ(PlayListShowCallback(&entries[0], SHOW_OWNER_OPEN_PATH,
                                   reinterpret_cast<LONG_PTR>(path("notes.txt").c_str())),
              0);
    // The record lives on this test's stack, so the pointer to it must be dropped before
    // returning.
    PlayListSetCurrent(nullptr);
}

} // namespace
