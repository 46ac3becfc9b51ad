// The main dialog with a filled play list, and the presentation file
// dialog, each compared with its PNG reference. PGT_UPDATE_SNAPSHOTS=1
// rewrites the references.
#include "player/app_main.h"
#include "player/main_dialog.h"

#include "presentation/file_dialogs.h"
#include "shell/app_environment.h"
#include "shell/error_queue.h"
#include "shell/memory_manager.h"

#include "platform/testkit/reference_picture.h"
#include "platform/testkit/temp_dir.h"
#include "platform/testkit/temp_registry.h"
#include "platform/user/headless_display.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace headless = platform::user::headless;

// A mismatch is recorded with EXPECT and the caller goes on, so the file dialog test still posts
// its cancel after a failed comparison and the modal call can return.
void compareWithReference(HWND window, const char* name) {
    testkit::Image shot = testkit::snapshot(*headless::CaptureWindow(window, false));
    EXPECT_TRUE(testkit::matchesReference(shot, __FILE__, name));
}

// Brings up just what the dialogs need without running AppMain: the memory manager, the English
// resource library, two string tables and the resource modules in the globals. A failed ASSERT in
// SetUp skips the test body, but TearDown still runs.
class DialogSnapshots : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(MMInit(nullptr), 0);
        const char* root = std::getenv("PGT_ROOT");
        ASSERT_NE(root, nullptr);
        resources = LoadLibraryA((std::string(root) + "/VWRESEN.DLL").c_str());
        ASSERT_NE(resources, nullptr);
        ErrSetModules(resources, nullptr);
        ErrLoadStrTable(resources, 2, 700);
        ErrLoadStrTable(resources, 23, 600);
        AppGlobalsGet()->resourceModule = resources;
        AppGlobalsGet()->resourceModule2 = resources;
    }
    void TearDown() override {
        // The file dialog test's handler holds a reference to a local of its body, so it must not
        // stay installed for a later test.
        headless::SetIdleHandler(nullptr);
        // Both tables go back while the memory manager is still up; the ids match those loaded in
        // SetUp.
        ErrReleaseStrTable(2);
        ErrReleaseStrTable(23);
        MMTerminate();
    }
    testkit::TempRegistry registry;
    HMODULE resources = nullptr;
};

TEST_F(DialogSnapshots, MainDialogWithItsPlayList) {
    // A run of the player earlier in this process leaves its program module
    // and its main class, registered for a resource module of its own, with
    // the program's icon; the reference shows a fresh class without one.
    char name[64] = "PgtViewMainDialog";
    LoadStringA(resources, 44100, name, sizeof name);
    // The lookup fills in the module that owns the class, which UnregisterClassA needs. The loop
    // ends when no class of that name is left or when one cannot be removed, so it cannot spin on
    // a class still in use.
    for (WNDCLASSA old{};
         GetClassInfoA(nullptr, name, &old) && UnregisterClassA(name, old.hInstance);)
        old = {};
    AppGlobalsGet()->programModule = nullptr;
    ASSERT_EQ(AppRegisterClasses(), 1);
    HWND dialog = CreateDialogParamA(resources, MAKEINTRESOURCEA(201), nullptr, AppMainDlgProc, 0);
    ASSERT_NE(dialog, nullptr);
    // Sent, not posted, so the late initialisation has finished before the list is filled.
    SendMessageA(dialog, WMU_LATEINIT, 0, 0);
    HWND list = GetDlgItem(dialog, 1000);
    for (const char* item : {"/shows/opening.prs", "/shows/results.prs", "/shows/outlook.lst"})
        SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
    // Rows count from zero: 1 selects the second.
    SendMessageA(list, LB_SETCURSEL, 1, 0);
    ShowWindow(dialog, SW_SHOWNORMAL);
    UpdateWindow(dialog);
    headless::PumpMessages();
    compareWithReference(dialog, "main_dialog.png");
    DestroyWindow(dialog);
}

TEST_F(DialogSnapshots, PresentationFileDialog) {
    testkit::TempDir dir;
    std::string folder = dir.path().string();
    // notes.txt matches neither filter extension, prs or lst.
    for (const char* f : {"budget.prs", "launch.prs", "notes.txt"})
        std::ofstream(folder + "/" + f) << "x";
    // Entries with the same index belong together, and filterCount must equal the number filled
    // in, here 2. The request keeps pointers to this table and to the folder string, so both must
    // outlive the FDlgOpenFile call.
    FDlgFilterTable filters{};
    std::strcpy(filters.extensions[0], "prs");
    std::strcpy(filters.descriptions[0], "Presentations (*.prs)");
    std::strcpy(filters.extensions[1], "lst");
    std::strcpy(filters.descriptions[1], "Play lists (*.lst)");
    FDlgRequest request{};
    FDlgResult result{};
    FDlgInitRequest(25, &request, &result);
    request.filterCount = 2;
    request.filters = &filters;
    request.initialPath = folder.c_str();
    bool shown = false;
    // FDlgOpenFile does not return until the dialog closes, so the picture and the cancel have to
    // come from this handler. The first idle turn does both; a second would return false.
    headless::SetIdleHandler([&] {
        if (shown)
            return false;
        shown = true;
        HWND d = GetActiveWindow();
        // The folder's name depends on where the test runs: a fixed one is shown.
        SetDlgItemTextA(d, FDLG_IDC_CURRENTDIR, "/shows");
        HWND drives = GetDlgItem(d, FDLG_IDC_DRIVES);
        SendMessageA(drives, CB_RESETCONTENT, 0, 0);
        SendMessageA(drives, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("/shows"));
        SendMessageA(drives, CB_SETCURSEL, 0, 0);
        UpdateWindow(d);
        compareWithReference(d, "file_dialog.png");
        // Posted, so the handler returns before the dialog acts on the cancel.
        PostMessageA(d, WM_COMMAND, IDCANCEL, 0);
        return true;
    });
    // A cancelled dialog also gives 1, so this value does not mean that a file was chosen.
    EXPECT_EQ(FDlgOpenFile(&request, &result), 1);
    EXPECT_TRUE(shown);
}

} // namespace
