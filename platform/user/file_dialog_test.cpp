// The file dialogs over a temporary directory, driven by injected keys from
// the hook's WM_INITDIALOG: choosing, refusing and confirming names, moving
// between directories, multiple selection, a custom template, and the
// errors reported by CommDlgExtendedError.
#include "platform/testkit/temp_dir.h"
#include "platform/user/control_test_support.h"
#include "platform/user/dialog_template.h"

#include <array>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace platform::user {
namespace {

using testing::ControlTest;

constexpr char kFilter[] = "Shows (*.prs)\0*.prs\0All files\0*.*\0";
constexpr int kTemplateCheck = 418;

struct HookRun {
    std::function<void()> atInit; // injects the keys
    OPENFILENAMEA* ofn = nullptr;
    bool initSawRecord = false;
    int fileOk = 0;
    bool templateControlFound = false;
    std::vector<std::string> filesListed;
    UINT fileOkMsg = 0;
};
HookRun* g_hook = nullptr;

UINT_PTR Hook(HWND dlg, UINT msg, WPARAM, LPARAM lParam) {
    if (msg == WM_INITDIALOG) {
        g_hook->initSawRecord = reinterpret_cast<OPENFILENAMEA*>(lParam) == g_hook->ofn;
        g_hook->templateControlFound = GetDlgItem(dlg, kTemplateCheck) != nullptr;
        HWND files = GetDlgItem(dlg, FDLG_IDC_FILES);
        for (LRESULT i = 0; i < SendMessageA(files, LB_GETCOUNT, 0, 0); ++i) {
            char buf[64] = {};
            SendMessageA(files, LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(buf));
            g_hook->filesListed.push_back(buf);
        }
        if (g_hook->atInit)
            g_hook->atInit();
        return TRUE;
    }
    if (msg == g_hook->fileOkMsg && msg) {
        ++g_hook->fileOk;
        return 0;
    }
    return 0;
}

class FileDialogTest : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        dir.write("a.txt", "a");
        dir.write("b.prs", "b");
        dir.write("c.prs", "c");
        std::filesystem::create_directory(dir.path() / "sub");
        dir.write("sub/d.prs", "d");
        owner = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200);
        run.fileOkMsg = RegisterWindowMessageA(FILEOKSTRINGA);
        g_hook = &run;
        std::memset(&ofn, 0, sizeof ofn);
        file.fill('\0');
        ofn.lStructSize = sizeof ofn;
        ofn.hwndOwner = owner;
        ofn.lpstrFilter = kFilter;
        ofn.nFilterIndex = 1;
        ofn.lpstrFile = file.data();
        ofn.nMaxFile = DWORD(file.size());
        initialDir = dir.str();
        ofn.lpstrInitialDir = initialDir.c_str();
        ofn.Flags = OFN_ENABLEHOOK | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
        ofn.lpfnHook = Hook;
        run.ofn = &ofn;
    }
    void TearDown() override {
        g_hook = nullptr;
        ControlTest::TearDown();
    }
    void Keys(std::vector<std::string> steps) {
        // Text steps are typed; "\n", "\t" and "\x1b" are Enter, Tab and Escape.
        run.atInit = [steps] {
            for (const std::string& s : steps) {
                if (s == "\n")
                    headless::PressKey(VK_RETURN);
                else if (s == "\t")
                    headless::PressKey(VK_TAB);
                else if (s == "\x1b")
                    headless::PressKey(VK_ESCAPE);
                else if (s == "shift-down")
                    headless::PressChord({VK_SHIFT, VK_DOWN});
                else if (s == "home")
                    headless::PressKey(VK_HOME);
                else
                    headless::TypeText(s);
            }
        };
    }
    std::string Path(const std::string& name) { return (dir.path() / name).string(); }

    testkit::TempDir dir;
    std::string initialDir;
    HWND owner = nullptr;
    HookRun run;
    OPENFILENAMEA ofn{};
    std::array<char, 512> file{};
};

TEST_F(FileDialogTest, TypedNameIsChosenAndTheHookSeesTheDialog) {
    Keys({"c.prs", "\n"});
    ASSERT_TRUE(GetOpenFileNameA(&ofn));
    EXPECT_EQ(std::string(file.data()), Path("c.prs"));
    EXPECT_EQ(std::string(file.data() + ofn.nFileOffset), "c.prs");
    EXPECT_EQ(std::string(file.data() + ofn.nFileExtension), "prs");
    EXPECT_TRUE(run.initSawRecord);
    EXPECT_EQ(run.fileOk, 1);
    // The first filter lists only its own files.
    EXPECT_EQ(run.filesListed, (std::vector<std::string>{"b.prs", "c.prs"}));
    EXPECT_TRUE(IsWindowEnabled(owner));
}

TEST_F(FileDialogTest, MissingFileIsRefusedWithAMessageAndCancelReturnsFalse) {
    ofn.Flags |= OFN_FILEMUSTEXIST;
    Keys({"missing.prs", "\n", "\n", "\x1b"}); // the second Enter closes the message
    EXPECT_FALSE(GetOpenFileNameA(&ofn));
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    EXPECT_EQ(run.fileOk, 0);
}

TEST_F(FileDialogTest, DirectoryNamesAreEnteredAndDefaultExtensionAdded) {
    ofn.lpstrDefExt = "prs";
    Keys({"sub", "\n", "d", "\n"});
    ASSERT_TRUE(GetOpenFileNameA(&ofn));
    EXPECT_EQ(std::string(file.data()), Path("sub/d.prs"));
}

TEST_F(FileDialogTest, MultipleSelectionAnswersDirectoryThenNames) {
    ofn.Flags |= OFN_ALLOWMULTISELECT;
    Keys({"\t", "home", "shift-down", "\n"}); // Tab reaches the file list
    ASSERT_TRUE(GetOpenFileNameA(&ofn));
    std::vector<std::string> parts;
    for (const char* p = file.data(); *p; p += std::strlen(p) + 1)
        parts.push_back(p);
    EXPECT_EQ(parts, (std::vector<std::string>{std::filesystem::path(initialDir).string(), "b.prs",
                                               "c.prs"}));
    EXPECT_EQ(std::string(file.data() + ofn.nFileOffset), "b.prs");
}

TEST_F(FileDialogTest, SaveAsksBeforeReplacing) {
    ofn.Flags |= OFN_OVERWRITEPROMPT;
    ofn.lpstrDefExt = "prs";
    Keys({"b.prs", "\n", "n", "new", "\n"}); // "n" answers No
    ASSERT_TRUE(GetSaveFileNameA(&ofn));
    EXPECT_EQ(std::string(file.data()), Path("new.prs"));
}

TEST_F(FileDialogTest, CustomTemplateJoinsTheStandardControls) {
    DialogTemplateBuilder extra(WS_CHILD | DS_CONTROL, 0, 0, 200, 30, "", 8, "MS Sans Serif");
    extra.item(kClassButton, "&Preview", kTemplateCheck,
               WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 6, 6, 80, 12);
    ofn.Flags |= OFN_ENABLETEMPLATEHANDLE;
    ofn.hInstance = reinterpret_cast<HINSTANCE>(const_cast<DLGTEMPLATE*>(extra.get()));
    Keys({"b.prs", "\n"});
    ASSERT_TRUE(GetOpenFileNameA(&ofn));
    EXPECT_TRUE(run.templateControlFound);
    EXPECT_EQ(std::string(file.data()), Path("b.prs"));
}

TEST_F(FileDialogTest, BadRequestsAreReported) {
    struct Case {
        std::function<void(OPENFILENAMEA&)> spoil;
        DWORD error;
    } cases[] = {
        {[](OPENFILENAMEA& o) { o.lStructSize = 0; }, CDERR_STRUCTSIZE},
        {[](OPENFILENAMEA& o) { o.lpfnHook = nullptr; }, CDERR_NOHOOK},
        {[](OPENFILENAMEA& o) { o.lpstrFile = nullptr; }, FNERR_INVALIDFILENAME},
        {[](OPENFILENAMEA& o) {
             o.Flags |= OFN_ENABLETEMPLATE;
             o.lpTemplateName = "NO_SUCH_TEMPLATE";
         },
         CDERR_FINDRESFAILURE},
    };
    for (const Case& c : cases) {
        OPENFILENAMEA copy = ofn;
        c.spoil(copy);
        EXPECT_FALSE(GetOpenFileNameA(&copy));
        EXPECT_EQ(CommDlgExtendedError(), c.error);
    }
    // A buffer too small for the answer holds the size needed. (The name
    // field takes no more than the buffer could hold.)
    ofn.nMaxFile = 4;
    Keys({"x.p", "\n"});
    EXPECT_FALSE(GetOpenFileNameA(&ofn));
    EXPECT_EQ(CommDlgExtendedError(), DWORD(FNERR_BUFFERTOOSMALL));
    WORD need = 0;
    std::memcpy(&need, file.data(), sizeof need);
    EXPECT_EQ(need, WORD(Path("x.p").size() + 1));
}

} // namespace
} // namespace platform::user
