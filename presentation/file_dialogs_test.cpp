// The player's open dialog run modally on the headless display: the
// preview of the file under the cursor, OK completing a name with the
// chosen type's extension, Cancel, a missing folder, the remembered
// folders and the replace question.
#include "presentation/file_dialogs.h"

#include "presentation/document_header.h"
#include "presentation/document_summary.h"
#include "presentation/page_preview.h"
#include "presentation/presentation.h"
#include "shell/app_environment.h"
#include "shell/dialog_framework.h"
#include "shell/error_queue.h"
#include "shell/memory_manager.h"
#include "shell/record_stream_test_support.h"

#include "platform/testkit/png_snapshot.h"
#include "platform/testkit/temp_registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace streamtest;

// Falls back to the current directory when PGT_ROOT is unset, so both the resource library and the
// sample presentation are then looked up relative to where the test is started.
std::string resourceRoot() {
    const char* r = std::getenv("PGT_ROOT");
    return r ? r : ".";
}

// The main window: runs the next test step whenever a modal loop idles.
struct Main {
    // Holds one pending step. It must be set before the dialog call, because that call does not
    // return until a step closes the dialog.
    static inline std::function<void(HWND)> onIdle;
    static LRESULT proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
        // A modal dialog's loop sends WM_ENTERIDLE to the owner window once its queue is empty,
        // with MSGF_DIALOGBOX in wParam and the dialog's handle in lParam. The dialog is therefore
        // already built and shown when the step runs.
        if (m == WM_ENTERIDLE && wp == MSGF_DIALOGBOX && onIdle) {
            // The step is copied out and the slot cleared before it runs. A step may open further
            // idle periods, which would otherwise start it again, and it may store a follow-up
            // step, which clearing afterwards would wipe out.
            auto step = onIdle;
            onIdle = nullptr;
            step(reinterpret_cast<HWND>(lp));
            return 0;
        }
        return DefWindowProcA(w, m, wp, lp);
    }
};

// Builds a record body with a 16-bit title length followed by the title, which the resize pins to
// byte 36. "Quarterly Review" has 16 characters, so its length is written as 16 and the whole body
// is 52 bytes.
std::string summaryRecord(const std::string& title) {
    std::string r(16, '\0');
    for (int i = 0; i < 8; ++i)
        le16(r, 0);
    le16(r, uint16_t(title.size()));
    r.resize(36, '\0');
    return r + title;
}

// Gives each test a fresh main window, a temporary folder with review.prs and notes.txt, and a
// request offering two file types. A test stores a step in Main::onIdle and then calls a dialog
// function; the step works the controls from inside the modal loop and must end by closing the
// dialog or by leaving another step that does. Error boxes are diverted into shows, so nothing
// waits for a user.
class FileDialogs : public ::testing::Test {
protected:
    // Runs once for the suite, since a window class name can be registered only once per module.
    // The main windows themselves are made for each test in SetUp.
    static void SetUpTestSuite() {
        s_resources = LoadLibraryA((resourceRoot() + "/VWRESEN.DLL").c_str());
        WNDCLASSA wc{};
        wc.lpfnWndProc = Main::proc;
        wc.lpszClassName = "FileDialogsMain";
        RegisterClassA(&wc);
    }
    void SetUp() override {
        ASSERT_NE(s_resources, nullptr);
        MMInit(nullptr);
        ErrSetModules(s_resources, nullptr);
        ErrLoadStrTable(s_resources, 2, 700);
        ErrLoadStrTable(s_resources, 23, 600);
        ErrClearQueue();
        main = CreateWindowExA(0, "FileDialogsMain", "main", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200,
                               nullptr, nullptr, nullptr, nullptr);
        // The idle steps depend on this window: WM_ENTERIDLE goes to a dialog's owner, so a dialog
        // with another owner would sit in its modal loop with no step run.
        AppSetMainWindow(main);
        shows.clear();
        // The box procedure is a plain function pointer, so the lambda can capture nothing and
        // reaches shows only because that is a static member. It answers 1, the value of IDOK.
        ErrSetBoxProc([](HWND, const char* text, const char*, UINT, DWORD) {
            shows.push_back(text);
            return 1;
        });
        // A presentation with a title, and a text file beside it.
        folder = dir.path().string();
        std::string records = shortRec(93, summaryRecord("Quarterly Review")) +
                              shortRec(116, std::string(42, '\0'));
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before a dialog reads it.
        std::ofstream(folder + "/review.prs", std::ios::binary) << header10() << records;
        std::ofstream(folder + "/notes.txt") << "notes";
        // Remembered folders outlast a single dialog call, so those left by an earlier test are
        // dropped here.
        FDlgForgetRememberedDirs();

        table = {};
        const char* exts[] = {"prs", "lst"};
        const char* descs[] = {"Presentations (*.prs)", "Play lists (*.lst)"};
        for (int i = 0; i < 2; ++i) {
            table.marks[i] = 1;
            // Extensions have four bytes a row, just enough for three letters and the NUL; a
            // longer one would run into the next row.
            std::strcpy(table.extensions[i], exts[i]);
            std::strcpy(table.descriptions[i], descs[i]);
        }
        // Initialisation comes first because it fills in defaults such as filterIndex 1; the
        // fields below are then set on top of them.
        FDlgInitRequest(25, &request, &result);
        request.helpId = 3;
        request.filterCount = 2;
        // The request keeps only pointers to the table and the folder text, so both are fixture
        // members that live as long as the test.
        request.filters = &table;
        request.initialPath = folder.c_str();
    }
    void TearDown() override {
        ErrSetBoxProc(nullptr);
        AppSetMainWindow(nullptr);
        DestroyWindow(main);
        ErrReleaseStrTable(2);
        ErrReleaseStrTable(23);
        MMTerminate();
    }
    // Imitates a control's notification: id in the low word, code in the high word, control handle
    // in lParam. SendMessage returns after the dialog has handled it, so a step can read the
    // outcome on its next line.
    static void command(HWND dialog, int id, int code = BN_CLICKED) {
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(WORD(id), WORD(code)),
                     reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
    }
    // Gives an empty string when the control does not exist, and cuts text longer than 511
    // characters.
    static std::string text(HWND dialog, int id) {
        char buf[512] = "";
        GetDlgItemTextA(dialog, id, buf, sizeof buf);
        return buf;
    }
    static inline HMODULE s_resources = nullptr;
    static inline std::vector<std::string> shows;
    testkit::TempDir dir;
    std::string folder;
    HWND main = nullptr;
    FDlgFilterTable table{};
    FDlgRequest request{};
    FDlgResult result{};
};

TEST_F(FileDialogs, PreviewShowsTheTitleAndOkCompletesTheName) {
    std::string title, summary, typeText;
    Main::onIdle = [&](HWND d) {
        char buf[128] = "";
        GetWindowTextA(d, buf, sizeof buf);
        title = buf;
        HWND types = GetDlgItem(d, FDLG_IDC_FILETYPES);
        char type[128] = "";
        SendMessageA(types, CB_GETLBTEXT, SendMessageA(types, CB_GETCURSEL, 0, 0),
                     reinterpret_cast<LPARAM>(type));
        typeText = type;
        HWND files = GetDlgItem(d, FDLG_IDC_FILES);
        LRESULT at = SendMessageA(files, LB_FINDSTRINGEXACT, WPARAM(-1),
                                  reinterpret_cast<LPARAM>("review.prs"));
        // LB_SETCURSEL moves the selection without notifying the parent, so the LBN_SELCHANGE that
        // a click would cause has to be sent by hand to bring up the preview.
        SendMessageA(files, LB_SETCURSEL, at, 0);
        command(d, FDLG_IDC_FILES, LBN_SELCHANGE);
        summary = text(d, FDLG_SUMMARY);
        SetDlgItemTextA(d, FDLG_IDC_FILENAME, "review");
        command(d, IDOK);
    };
    ASSERT_EQ(FDlgOpenFile(&request, &result), 0);
    EXPECT_EQ(title, "Add Presentation to the List");
    EXPECT_EQ(typeText, "Presentations (*.prs)") << "the entry the filter index names";
    EXPECT_EQ(summary, "Quarterly Review");
    EXPECT_EQ(std::string(result.path), folder + "/review.prs");
    // Entries count from 0 in the table's rows, whereas the request's filterIndex counts from 1:
    // index 1 is entry 0, the presentations.
    EXPECT_EQ(result.filterEntry, 0u);
    EXPECT_EQ(result.cancelled, 0u);
    char remembered[256] = "";
    ASSERT_EQ(FDlgGetRememberedDir(0, remembered), 1) << "a presentation's folder is remembered";
    // With position 0, rfind matches only at the start, so this tests for a prefix and accepts
    // anything after the folder name.
    EXPECT_EQ(std::string(remembered).rfind(folder, 0), 0u);
}

// The pixels of a window's client area, as the screen shows them.
testkit::Image clientPixels(HWND window) {
    RECT r;
    GetClientRect(window, &r);
    HDC wdc = GetDC(window);
    HDC mem = CreateCompatibleDC(wdc);
    HBITMAP bm = CreateCompatibleBitmap(wdc, r.right, r.bottom);
    HGDIOBJ old = SelectObject(mem, bm);
    BitBlt(mem, 0, 0, r.right, r.bottom, wdc, 0, 0, SRCCOPY);
    auto shot = testkit::snapshotDC(mem);
    // The bitmap has to be out of the DC before it is deleted, because GDI does not delete a
    // bitmap that is still selected.
    SelectObject(mem, old);
    DeleteObject(bm);
    DeleteDC(mem);
    ReleaseDC(window, wdc);
    return shot.value_or(testkit::Image{});
}

// The preview shows the file's first page drawn at the control's size, not
// the small 16-colour picture stored in the file.
TEST_F(FileDialogs, PreviewDrawsTheFirstPageItself) {
    std::string sample = resourceRoot() + "/samples/sample.prs";
    ASSERT_TRUE(std::filesystem::exists(sample)) << sample << " is built with the player";
    std::filesystem::copy_file(sample, folder + "/sample.prs");
    testkit::Image shown;
    Main::onIdle = [&](HWND d) {
        HWND files = GetDlgItem(d, FDLG_IDC_FILES);
        LRESULT at = SendMessageA(files, LB_FINDSTRINGEXACT, WPARAM(-1),
                                  reinterpret_cast<LPARAM>("sample.prs"));
        SendMessageA(files, LB_SETCURSEL, at, 0);
        command(d, FDLG_IDC_FILES, LBN_SELCHANGE);
        // Taken inside the step, since the preview control is gone once the dialog closes.
        shown = clientPixels(GetDlgItem(d, FDLG_PREVIEW));
        command(d, IDCANCEL);
    };
    FDlgOpenFile(&request, &result);
    ASSERT_GT(shown.width, 20);
    EXPECT_TRUE(ErrQueueEntry(0) == nullptr) << "reading the preview leaves no message";

    PrsDoc* doc = PrsOpenFile((folder + "/sample.prs").c_str(), nullptr, nullptr);
    ASSERT_NE(doc, nullptr);
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    // Made from the screen DC because a new memory DC holds a monochrome bitmap, and one
    // compatible with it would have no colours.
    HBITMAP bm = CreateCompatibleBitmap(screen, shown.width, shown.height);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(mem, bm);
    RECT all{0, 0, shown.width, shown.height};
    // A fitted page can leave margins, and the comparison covers the whole control, so the
    // background must be the same button colour.
    FillRect(mem, &all, GetSysColorBrush(COLOR_BTNFACE));
    PrsDrawPageFitted(PrsPageNthPage(PrsGetPageList(doc, PRS_LIST_PAGES), 1), mem, all);
    auto expected = testkit::snapshotDC(mem);
    SelectObject(mem, old);
    DeleteObject(bm);
    DeleteDC(mem);
    PrsDestroy(doc);
    ASSERT_TRUE(expected);
    EXPECT_EQ(testkit::countDifferences(shown, *expected), 0);
    COLORREF face = GetSysColor(COLOR_BTNFACE);
    // COLORREF keeps red in the low byte, while the image's pixels are compared as 0xRRGGBB:
    // RGB(1, 2, 3) is 0x030201 as a COLORREF and becomes 0x010203. The check below keeps two
    // equally blank pictures from passing as a match.
    uint32_t faceRgb = uint32_t(GetRValue(face)) << 16 | uint32_t(GetGValue(face)) << 8 | GetBValue(face);
    EXPECT_NE(shown.at(shown.width / 2, shown.height / 2), faceRgb)
        << "the page fills the middle of the control";
}

TEST_F(FileDialogs, CancelLeavesThePathEmpty) {
    Main::onIdle = [&](HWND d) { command(d, IDCANCEL); };
    EXPECT_EQ(FDlgOpenFile(&request, &result), 1);
    EXPECT_STREQ(result.path, "");
    EXPECT_EQ(result.cancelled, 1u);
}

TEST_F(FileDialogs, MissingFolderIsReportedAndTheDialogStays) {
    std::string after;
    Main::onIdle = [&](HWND d) {
        SetDlgItemTextA(d, FDLG_IDC_FILENAME, (folder + "/nowhere/x.prs").c_str());
        command(d, IDOK);
        // The first OK is refused and the dialog stays open, so a second step is needed to read
        // the field and cancel; without it FDlgOpenFile would not return.
        Main::onIdle = [&](HWND d2) {
            after = text(d2, FDLG_IDC_FILENAME);
            command(d2, IDCANCEL);
        };
    };
    EXPECT_EQ(FDlgOpenFile(&request, &result), 1);
    ASSERT_FALSE(shows.empty());
    EXPECT_NE(shows.front().find("nowhere"), std::string::npos);
    EXPECT_EQ(after, "*.prs") << "the name field is put back to the type's pattern";
}

TEST_F(FileDialogs, RememberedFoldersFollowKindAndExtension) {
    std::string prz = folder + "/a.prz", txt = folder + "/b.txt", mas = folder + "/c.mas";
    for (const std::string& f : {prz, txt, mas})
        std::ofstream(f) << "x";
    // The slot depends on kind and extension together: .txt goes to slot 6 for kind 20, to slot 4
    // for kind 16 and nowhere for kind 25, while .mas shares slot 1 between kinds 5 and 13.
    struct Case {
        DWORD kind;
        std::string path;
        int slot; // -1: nothing remembered
    } cases[] = {{25, txt, -1}, {25, prz, 0}, {5, mas, 1}, {13, mas, 1}, {20, txt, 6}, {16, txt, 4}};
    for (const Case& c : cases) {
        // Starting from empty slots lets the loop below also prove that no other slot was written.
        FDlgForgetRememberedDirs();
        FDlgRememberDir(c.kind, c.path.c_str());
        for (int slot = 0; slot < FDLG_SLOTS; ++slot) {
            char out[256] = "";
            EXPECT_EQ(FDlgGetRememberedDir(slot, out), slot == c.slot ? 1 : 0)
                << "kind " << c.kind << " " << c.path << " slot " << slot;
        }
    }
    // Slot 7 is one past the last of the FDLG_SLOTS, and must be refused even with no buffer to
    // write to.
    EXPECT_EQ(FDlgGetRememberedDir(7, nullptr), 0);
    FDlgRequest r{};
    FDlgResult res{};
    // Kind 40 lies beyond FDLG_KINDS, which is 28, and is expected to come back as kind 0 with the
    // usual defaults.
    FDlgInitRequest(40, &r, &res);
    EXPECT_EQ(r.kind, 0u);
    EXPECT_EQ(r.filterIndex, 1u);
    EXPECT_EQ(res.openChoice, 1u);
}

TEST_F(FileDialogs, FilterTextListsEachEntryAndEndsWithTwoNuls) {
    char out[200];
    int n = FDlgBuildFilter(&table, 2, out, sizeof out);
    static constexpr char kExpected[] = "Presentations (*.prs)\0*.prs\0Play lists (*.lst)\0*.lst\0";
    // The explicit size is needed because a string built from the bare pointer would stop at the
    // first NUL. The two entries take 28 and 25 bytes, so with the closing NUL the count must be
    // 54.
    std::string expected(kExpected, sizeof kExpected); // the literal's own NUL is the second
    EXPECT_EQ(std::string(out, size_t(n)), expected);
    // Ten bytes cannot hold even the first description, which has 21 characters; the returned
    // count must still stay within the buffer.
    char small[10];
    n = FDlgBuildFilter(&table, 2, small, sizeof small);
    EXPECT_LE(n, int(sizeof small));
}

TEST_F(FileDialogs, ReplaceAsksOnlyForExistingFilesAndHonoursTheAnswer) {
    std::string target = folder + "/notes.txt";
    EXPECT_EQ(FDlgConfirmReplace(nullptr, nullptr, (folder + "/new.txt").c_str(), 0), 0)
        << "a new file needs no question";
    // Cancel gives 2, and button 244 gives 0, the same value a new file gets without any question.
    struct Case {
        int button;
        int expected;
    } cases[] = {{IDCANCEL, 2}, {244, 0}};
    for (const Case& c : cases) {
        std::string shown;
        // Starts at a value the count cannot be expected to have, so a step that did not run shows
        // up as a failure.
        LONG modalInside = -1;
        Main::onIdle = [&](HWND d) {
            shown = text(d, 224);
            modalInside = UIModalCount();
            command(d, c.button);
        };
        EXPECT_EQ(FDlgConfirmReplace("Save As", nullptr, target.c_str(), 0), c.expected);
        EXPECT_NE(shown.find("notes.txt"), std::string::npos);
        EXPECT_EQ(modalInside, 2) << "the dialog counts one more modal period";
        EXPECT_EQ(UIModalCount(), 0);
    }
}

} // namespace

namespace {

TEST_F(FileDialogs, SaveCompletesTheNameAndTypedExtensionsPickTheType) {
    FDlgSaveRequest save{};
    FDlgSaveResult saved{};
    FDlgInitSaveRequest(1, &save, &saved);
    save.filterCount = 2;
    save.filters = &table;
    // Entry 1, the play lists, enables the options button; the negative value ends the list.
    LONG options[] = {1, -1};
    save.optionTypes = options;
    save.initialName = (folder + "/draft").c_str();
    std::string name = folder + "/draft";
    save.initialName = name.c_str();
    // Starts as the opposite of what the first save expects, so the check also fails if the step
    // did not run. The second save then expects it to turn true again.
    bool optionsEnabled = true;
    Main::onIdle = [&](HWND d) {
        optionsEnabled = IsWindowEnabled(GetDlgItem(d, FDLG_SAVE_OPTIONS));
        command(d, IDOK);
    };
    ASSERT_EQ(FDlgSaveFile(&save, &saved), 0);
    EXPECT_EQ(std::string(saved.path), folder + "/draft.prs");
    EXPECT_FALSE(optionsEnabled) << "the options button belongs to the listed types";

    int typeAfter = -1;
    Main::onIdle = [&](HWND d) {
        SetDlgItemTextA(d, FDLG_IDC_FILENAME, "set.lst");
        command(d, FDLG_IDC_FILENAME, EN_CHANGE);
        typeAfter = int(SendDlgItemMessageA(d, FDLG_IDC_FILETYPES, CB_GETCURSEL, 0, 0));
        optionsEnabled = IsWindowEnabled(GetDlgItem(d, FDLG_SAVE_OPTIONS));
        command(d, IDOK);
    };
    // Cleared so that the later check shows the save itself marking the chosen type.
    table.marks[1] = 0;
    ASSERT_EQ(FDlgSaveFile(&save, &saved), 0);
    EXPECT_EQ(typeAfter, 2) << "the combo box's third item: after all files and presentations";
    EXPECT_TRUE(optionsEnabled);
    EXPECT_EQ(table.marks[1], 1u);
    // The combo box position 2 becomes table entry 1, because the all-files item in front has no
    // row in the table.
    EXPECT_EQ(saved.filterEntry, 1u);
    EXPECT_EQ(std::string(saved.path), folder + "/set.lst");

    Main::onIdle = [&](HWND d) { command(d, IDCANCEL); };
    EXPECT_EQ(FDlgSaveFile(&save, &saved), 1);
    // The result still held set.lst from the save before, so this shows that cancelling empties
    // the path.
    EXPECT_STREQ(saved.path, "");
}

TEST_F(FileDialogs, FileListsShowNamesAndKeepExtensions) {
    for (const char* f : {"b.smc", "a.smc", "c.mas", "d.txt"})
        std::ofstream(folder + "/" + f) << "x";
    HWND list = CreateWindowExA(0, "LISTBOX", "", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr,
                                nullptr);
    // The name to select is given without its extension, matching how a .mas file is listed.
    EXPECT_EQ(FDlgFillListFiles(list, folder.c_str(), "mas", "c"), 1);
    char name[64], ext[4];
    ASSERT_EQ(FDlgGetListFile(list, 0, name, ext), 1);
    EXPECT_STREQ(name, "c");
    EXPECT_STREQ(ext, "mas");
    EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), 0);
    // Emptied so that item 0 below comes from the second fill and not from c.mas.
    SendMessageA(list, LB_RESETCONTENT, 0, 0);
    EXPECT_EQ(FDlgFillListFiles(list, folder.c_str(), "smc", nullptr), 2);
    FDlgGetListFile(list, 0, name, ext);
    // b.smc was created first, so finding a.smc at index 0 also checks that the names come in
    // order.
    EXPECT_STREQ(name, "a.smc") << "chart styles keep their whole name";
    DestroyWindow(list);
    // The extension is matched without regard to case and gives the table row; -1 means that no
    // row has it.
    EXPECT_EQ(FDlgFindExt(&table, 2, "LST"), 1);
    EXPECT_EQ(FDlgFindExt(&table, 2, "doc"), -1);
}

} // namespace
