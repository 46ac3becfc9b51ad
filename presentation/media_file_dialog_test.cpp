// The media file dialog: its filters, the item the preview callback makes
// for the chosen file, and the callback's arguments as the file dialog
// hands them over.
#include "presentation/media_file_dialog.h"

#include "presentation/file_dialogs.h"

#include "media/media_item.h"

#include "shell/app_environment.h"
#include "shell/dialog_framework.h"
#include "shell/error_queue.h"
#include "shell/memory_manager.h"

#include "platform/testkit/temp_dir.h"
#include "platform/testkit/temp_registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

// Window class for the dialog's owner. A modal dialog that runs out of messages sends its owner
// WM_ENTERIDLE with the dialog's handle in lParam, and that is where a test gets to act while
// MediaChooseFile is still running.
struct Host {
    static inline std::function<void(HWND)> onIdle;
    static LRESULT proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
        if (m == WM_ENTERIDLE && wp == MSGF_DIALOGBOX && onIdle) {
            // The step is copied out and cleared before it runs: it sends messages to the dialog,
            // and a further idle message must not start it again.
            auto step = onIdle;
            onIdle = nullptr;
            step(reinterpret_cast<HWND>(lp));
            return 0;
        }
        return DefWindowProcA(w, m, wp, lp);
    }
};

class MediaFileDialogTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const char* root = std::getenv("PGT_ROOT");
        s_resources = LoadLibraryA((std::string(root ? root : ".") + "/VWRESEN.DLL").c_str());
        WNDCLASSA wc{};
        wc.lpfnWndProc = Host::proc;
        wc.lpszClassName = "MediaFileDialogHost";
        RegisterClassA(&wc);
    }
    void SetUp() override {
        // A failed load in SetUpTestSuite shows up here, before anything uses the module.
        ASSERT_NE(s_resources, nullptr);
        MMInit(nullptr);
        ErrSetModules(s_resources, nullptr);
        ErrLoadStrTable(s_resources, 2, 700);
        ErrLoadStrTable(s_resources, 23, 600);
        // Error boxes are answered with 1 at once, since a real modal box would wait for a user
        // and hang the run.
        ErrSetBoxProc([](HWND, const char*, const char*, UINT, DWORD) { return 1; });
        m_main = CreateWindowExA(0, "MediaFileDialogHost", "main", WS_OVERLAPPEDWINDOW, 0, 0, 300,
                                 200, nullptr, nullptr, nullptr, nullptr);
        AppSetMainWindow(m_main);
        setenv("TMPDIR", m_dir.str().c_str(), 1);
        FDlgForgetRememberedDirs();
    }
    // Undoes SetUp: the main window is withdrawn from the application before it is destroyed, and
    // the string tables go before the memory manager ends. m_dir outlives this, as members are
    // destroyed after TearDown.
    void TearDown() override {
        ErrSetBoxProc(nullptr);
        AppSetMainWindow(nullptr);
        DestroyWindow(m_main);
        ErrReleaseStrTable(2);
        ErrReleaseStrTable(23);
        ErrClearQueue();
        MMTerminate();
        unsetenv("TMPDIR");
    }
    // Each file gets the same eleven bytes whatever its name, so differences in item type between
    // these tests cannot come from the contents.
    std::string file(const std::string& name) {
        std::string path = (m_dir.path() / name).string();
        std::ofstream(path, std::ios::binary) << "media bytes";
        return path;
    }
    // Runs the dialog: the file name typed, then OK; the filter list noted.
    MediaItem* choose(int kind, DWORD dialogKind, const std::string& path, DWORD* option,
                      std::function<void(HWND)> before = nullptr) {
        // The step must be in place before MediaChooseFile is called, because that call returns
        // only once the dialog has closed.
        Host::onIdle = [this, path, before](HWND d) {
            if (before)
                before(d);
            HWND types = GetDlgItem(d, FDLG_IDC_FILETYPES);
            LRESULT n = SendMessageA(types, CB_GETCOUNT, 0, 0);
            for (LRESULT i = 0; i < n; ++i) {
                char text[128] = "";
                SendMessageA(types, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text));
                // Filters are appended, so a test that runs a second dialog and wants its list
                // alone clears m_filters first.
                m_filters.push_back(text);
            }
            // Zeroed first, so that a dialog which does not answer the help query leaves 0 and not
            // the topic of an earlier run.
            m_help = 0;
            SendMessageA(d, WMU_HELPQUERY, 0, reinterpret_cast<LPARAM>(&m_help));
            SetDlgItemTextA(d, FDLG_IDC_FILENAME, path.c_str());
            SendMessageA(d, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(d, IDOK)));
        };
        return MediaChooseFile(kind, option, nullptr, dialogKind, 0, m_main);
    }

    static inline HMODULE s_resources = nullptr;
    testkit::TempRegistry m_registry;
    testkit::TempDir m_dir;
    HWND m_main = nullptr;
    std::vector<std::string> m_filters;
    DWORD m_help = 0;
};

TEST_F(MediaFileDialogTest, AChosenMovieBecomesANewItemForItsFile) {
    std::string clip = file("clip.avi");
    DWORD option = 1;
    MediaItem* item = choose(2, 4, clip, &option);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(MediaItemType(item), MEDIA_TYPE_MOVIE);
    // The property value comes back as a number and is read here as a pointer to text, hence the
    // comparison by characters.
    EXPECT_STREQ(reinterpret_cast<const char*>(MediaItemGetProp(item, MEDIA_PROP_FILE_NAME)),
                 clip.c_str());
    EXPECT_EQ(m_filters, (std::vector<std::string>{"All files (*.*)", "Movies (*.mpg)", "Video clips (*.avi)",
                                                   "Animations (*.aim)"}));
    EXPECT_EQ(m_help, 507u) << "the movie dialog's help topic";
    MediaItemDestroy(item);
}

TEST_F(MediaFileDialogTest, ASoundDialogOffersTheSoundFiltersAndAnAnimationIsKnownByItsName) {
    MediaItem* sound = choose(1, 7, file("tone.wav"), nullptr);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(MediaItemType(sound), MEDIA_TYPE_SOUND);
    EXPECT_EQ(m_filters, (std::vector<std::string>{"All files (*.*)", "Wave sounds (*.wav)", "Ogg sounds (*.ogg)"}));
    EXPECT_EQ(m_help, 506u) << "the sound dialog's help topic";
    MediaItemDestroy(sound);
    m_filters.clear();
    // Same kind and dialog kind as for clip.avi, which gives a movie; with equal contents, the
    // .aim name makes the difference.
    MediaItem* anim = choose(2, 4, file("cartoon.aim"), nullptr);
    ASSERT_NE(anim, nullptr);
    EXPECT_EQ(MediaItemType(anim), MEDIA_TYPE_ANIMATION);
    MediaItemDestroy(anim);
}

// The store button decides whether the chosen file goes into the
// presentation; linking also answers the caller's question flag with no.
TEST_F(MediaFileDialogTest, TheStoreButtonDecidesWhetherTheFileIsEmbedded) {
    std::string clip = file("clip.avi");
    struct Case {
        bool store;
        int embedded;
        DWORD option;
    } cases[] = {{true, 1, 1}, {false, 0, 0}};
    for (const Case& c : cases) {
        // Starts at 1 in both cases, so the 0 expected after linking must have been written by the
        // dialog.
        DWORD option = 1;
        MediaItem* item = choose(2, 4, clip, &option, [&](HWND d) {
            EXPECT_EQ(IsDlgButtonChecked(d, FDLG_CHOICE_B), BST_CHECKED) << "stored at first";
            if (!c.store) { // as after clicking Link and answering the question with no
                // CheckDlgButton changes the mark without a click notification, so neither button
                // clears the other and both are set by hand.
                CheckDlgButton(d, FDLG_CHOICE_A, BST_CHECKED);
                CheckDlgButton(d, FDLG_CHOICE_B, BST_UNCHECKED);
            }
        });
        ASSERT_NE(item, nullptr) << c.store;
        EXPECT_EQ(MediaItemGetProp(item, MEDIA_PROP_EMBEDDED), c.embedded) << c.store;
        EXPECT_EQ(option, c.option) << c.store;
        const char* plays = MediaItemPlayPath(item);
        ASSERT_NE(plays, nullptr);
        // One check for both cases: with store true the paths must differ, with store false they
        // must be equal.
        EXPECT_EQ(std::string(plays) == clip, !c.store) << "a stored file plays from its copy";
        MediaItemDestroy(item);
    }
}

TEST_F(MediaFileDialogTest, TheCallbackTakesTheDialogsArgumentsInItsOwnOrder) {
    std::string clip = file("clip.avi");
    // Starts at a value that is neither of the two expected answers, so an untouched flag cannot
    // pass the first check.
    int acted = -1;
    // Open: the path comes last, the item first (none yet).
    LONG_PTR item = MediaDialogPreview(0, 0, 2, 0, 0, reinterpret_cast<LONG_PTR>(clip.c_str()),
                                       &acted);
    ASSERT_NE(item, 0);
    auto* path = reinterpret_cast<const char*>(MediaDialogPreview(9, item, 0, 0, 0, 0, &acted));
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(std::string(path), clip);
    EXPECT_EQ(acted, 1);
    // A result of 0 does not mean the code was ignored: acted is still 1 here, while code 4 below
    // must turn it to 0.
    EXPECT_EQ(MediaDialogPreview(13, item, 0, 0, 0, 0, &acted), 0) << "not an animation";
    EXPECT_EQ(acted, 1);
    MediaDialogPreview(4, item, 0, 0, 0, 0, &acted);
    EXPECT_EQ(acted, 0);
}

} // namespace
