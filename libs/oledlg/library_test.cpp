// Start-up of the library: finding the resource library, its identity
// check, strings, request validation, placing dialogs and help.
#include "libs/oledlg/oledlg_test_support.h"

#include "platform/win32/gdi.h"

#include <sys/mman.h>
#include <unistd.h>

namespace oledlg::testing {
namespace {

// Checks how the dialog library comes up and goes down, and a few internal helpers that need it
// up. The tests share the one state record behind state(): OleUIInitialize only records paths,
// ResLibLoad or the first string request opens the resource library, and OleUIUnInitialize clears
// the record again. The helpers that check requests, place dialogs and send help notices are
// called directly, without running a dialog, so those tests initialise and load by hand first.
// Since the record outlives a test, the fixture tears the library down around each one.
class Library : public ::testing::Test {
protected:
    void SetUp() override {
        headless::UseHeadlessScreen(1024, 768);
        // A state left set by an earlier test would make the next OleUIInitialize answer 120.
        if (state().resLib != kResNone)
            OleUIUnInitialize();
    }
    void TearDown() override { OleUIUnInitialize(); }
};

TEST_F(Library, InitialisationTakesATwoLetterCodeInEitherCase) {
    // Null gives 101 and a wrong length 102, both about the argument itself; zz has the right
    // shape but no library to find, hence 118.
    struct Case {
        const char* code;
        UINT result;
    } cases[] = {{"en", 0},    {"EN", 0}, {"eN", 0},      {"e", 102},
                 {"eng", 102}, {"", 102}, {nullptr, 101}, {"zz", 118}};
    for (const Case& c : cases) {
        EXPECT_EQ(OleUIInitialize(c.code), c.result) << (c.code ? c.code : "null");
        if (c.result == 0) {
            EXPECT_EQ(state().resLib, kResLocated); // found, nothing loaded yet
            EXPECT_NE(state().resPath.find("/libvrdlg13en.so"), std::string::npos);
            EXPECT_NE(state().helpPath.find("/VRDLX13EN.HLP"), std::string::npos);
        } else {
            EXPECT_EQ(state().resLib, kResNone);
        }
        // Un-initialising answers 1 after a refused start too.
        EXPECT_EQ(OleUIUnInitialize(), 1u);
        EXPECT_TRUE(state().resPath.empty());
    }
}

TEST_F(Library, ASecondInitialisationIsRefusedAndChangesNothing) {
    ASSERT_EQ(OleUIInitialize("en"), 0u);
    std::string path = state().resPath;
    // The paths are compared afterwards because a refusal must not swap in those of the second
    // language.
    EXPECT_EQ(OleUIInitialize("de"), 120u);
    EXPECT_EQ(state().resPath, path);
}

TEST_F(Library, StringsLoadOnFirstNeedAndNotBeforeInitialisation) {
    // Filled beforehand so that the empty string below proves the failing call wrote a terminator.
    char text[64] = "untouched";
    EXPECT_EQ(OleUIVroLoadString(32472, text, sizeof text), 0u);
    EXPECT_STREQ(text, "");
    ASSERT_EQ(OleUIInitialize("en"), 0u);
    EXPECT_EQ(OleUIVroLoadString(32472, text, sizeof text), 5u);
    EXPECT_STREQ(text, "Close");
    EXPECT_NE(state().resLib, kResLocated); // loaded now
    EXPECT_NE(state().msgEndDialog, 0u);
    EXPECT_NE(state().cfObjectDescriptor, 0u);
    // Five bytes hold four characters and the terminator; the result counts the characters only.
    EXPECT_EQ(OleUIVroLoadString(32465, text, 5), 4u); // cut to the buffer
    EXPECT_STREQ(text, "Edit");
    EXPECT_EQ(OleUIVroLoadString(4242, text, sizeof text), 0u);

    // The screen's resolution chooses the picture strip: 96 dpi, images 60 x 40.
    EXPECT_EQ(state().imageWidth, 60);
    EXPECT_EQ(state().imageHeight, 40);
    WNDCLASSA wc;
    EXPECT_TRUE(GetClassInfoA(resModule(), "OLE2UIRICLS", &wc));
    EXPECT_TRUE(GetClassInfoA(resModule(), "OLE2UIIBCLS", &wc));
    // Kept from before the teardown, so the class is looked up under the handle it was registered
    // with.
    HMODULE lib = resModule();
    OleUIUnInitialize();
    EXPECT_FALSE(GetClassInfoA(lib, "OLE2UIRICLS", &wc));
}

TEST_F(Library, AResourceLibraryWithoutItsMarkIsRefusedButStaysLoaded) {
    ModuleState& s = state();
    s.resPath = std::string(std::getenv("PGT_ROOT")) + "/libpgttestres.so";
    // Setting the path and this mark by hand gives ResLibLoad a library that OleUIInitialize would
    // not have chosen.
    s.resLib = kResLocated;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(ResLibLoad(), 119u);
    ::testing::internal::GetCapturedStderr();
    EXPECT_NE(resModule(), nullptr);
    s.resPath = "/nowhere/libvrdlg13en.so";
    // The load above left a module in the state, so it is set back to located before the next try.
    s.resLib = kResLocated;
    EXPECT_EQ(ResLibLoad(), 117u);
    s.resPath.clear();
    EXPECT_EQ(ResLibLoad(), 118u);
    s.resLib = kResNone;
}

TEST_F(Library, DialogsArePlacedAThirdDownTheOwnerAndNeverLeftOfOrAboveIt) {
    ASSERT_EQ(OleUIInitialize("en"), 0u);
    // Success is 1 here, while OleUIInitialize answers 0 for it.
    ASSERT_EQ(ResLibLoad(), 1u);
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "OleDlgPlacement";
    RegisterClassA(&wc);
    struct Case {
        RECT owner;
        SIZE window;
        POINT expected;
    } cases[] = {
        {{100, 100, 500, 400}, {200, 90}, {200, 170}},  // (100+500-200)/2, 100+(300-90)/3
        {{100, 100, 300, 200}, {400, 300}, {100, 100}}, // bigger than the owner
        {{-50, 0, 151, 99}, {100, 30}, {0, 23}},        // odd widths halve downwards
    };
    // For the second case the sums give x = (100+300-400)/2 = 0 and y = 100+(100-300)/3 = 34, left
    // of and above the owner, so both are raised to its corner at 100, 100.
    for (const Case& c : cases) {
        HWND owner = CreateWindowExA(0, "OleDlgPlacement", "", WS_POPUP, c.owner.left, c.owner.top,
                                     c.owner.right - c.owner.left, c.owner.bottom - c.owner.top,
                                     nullptr, nullptr, nullptr, nullptr);
        HWND w = CreateWindowExA(0, "OleDlgPlacement", "", WS_POPUP, 0, 0, c.window.cx, c.window.cy,
                                 nullptr, nullptr, nullptr, nullptr);
        DlgCenterOnOwner(w, owner);
        RECT r;
        GetWindowRect(w, &r);
        EXPECT_EQ(r.left, c.expected.x);
        EXPECT_EQ(r.top, c.expected.y);
        EXPECT_EQ(r.right - r.left, c.window.cx);
        DestroyWindow(w);
        DestroyWindow(owner);
    }
}

TEST_F(Library, RequestHeadersAreCheckedInOrder) {
    ASSERT_EQ(OleUIInitialize("en"), 0u);
    ASSERT_EQ(ResLibLoad(), 1u);
    long page = sysconf(_SC_PAGESIZE);
    // Two pages, the second closed to all access, give an address that is certain to be
    // unreadable.
    auto* block = static_cast<char*>(mmap(nullptr, size_t(page) * 2, PROT_READ | PROT_WRITE,
                                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(block, MAP_FAILED);
    char* hole = block + page;
    ASSERT_EQ(mprotect(hole, size_t(page), PROT_NONE), 0);
    // A request whose end runs into the hole.
    auto* cut = reinterpret_cast<DlgRequestHeader*>(hole - sizeof(DlgRequestHeader));
    *cut = DlgRequestHeader{};
    // Claims eight bytes more than lie before the hole, so the header itself can be read but not
    // the whole request.
    cut->cbStruct = sizeof(DlgRequestHeader) + 8;

    HMODULE res = resModule();
    HGLOBAL manage = LoadResource(res, FindResourceA(res, MAKEINTRESOURCEA(32245), RT_DIALOG));
    struct Case {
        const char* what;
        std::function<void(DlgRequestHeader&)> change;
        UINT result;
    } cases[] = {
        {"good", [](DlgRequestHeader&) {}, 1},
        {"size", [](DlgRequestHeader& h) { h.cbStruct = 8; }, 103},
        {"owner", [](DlgRequestHeader& h) { h.hWndOwner = reinterpret_cast<HWND>(0x99); }, 104},
        {"caption", [&](DlgRequestHeader& h) { h.lpszCaption = hole; }, 105},
        {"hook", [&](DlgRequestHeader& h) { h.lpfnHook = reinterpret_cast<OleUiHook>(hole); }, 106},
        {"template name missing", [&](DlgRequestHeader& h) { h.hInstance = res; }, 108},
        {"template not there",
         [&](DlgRequestHeader& h) {
             h.hInstance = res;
             h.lpszTemplate = "NOSUCHDIALOG";
         },
         110},
        {"template by number",
         [&](DlgRequestHeader& h) {
             h.hInstance = res;
             h.lpszTemplate = MAKEINTRESOURCEA(32251);
         },
         1},
        {"loaded template", [&](DlgRequestHeader& h) { h.hResource = manage; }, 1},
        {"bad loaded template",
         [&](DlgRequestHeader& h) { h.hResource = reinterpret_cast<HGLOBAL>(0x77); }, 109},
    };
    for (const Case& c : cases) {
        // A fresh header for each case, so that one wrong field stands alone and its code cannot
        // come from an earlier case.
        DlgRequestHeader h{};
        h.cbStruct = sizeof h;
        c.change(h);
        HGLOBAL templ = nullptr;
        EXPECT_EQ(DlgValidateRequest(&h, sizeof h, &templ), c.result) << c.what;
    }
    EXPECT_EQ(DlgValidateRequest(nullptr, sizeof(DlgRequestHeader), nullptr), 101u);
    // The size asked for equals cbStruct, so 102 comes from the unreadable tail and not from a
    // size mismatch, which would be 103.
    EXPECT_EQ(DlgValidateRequest(cut, sizeof(DlgRequestHeader) + 8, nullptr), 102u);
    munmap(block, size_t(page) * 2);
}

// An owner that answers the help notice keeps the help file closed; one
// that does not leaves it to the help bridge.
TEST_F(Library, TheOwnerMayAnswerHelpItself) {
    ASSERT_EQ(OleUIInitialize("en"), 0u);
    ASSERT_EQ(ResLibLoad(), 1u);
    // Static, because a lambda that serves as a window procedure cannot capture locals.
    static std::vector<UINT> seen;
    static LRESULT answer = 0;
    seen.clear();
    WNDCLASSA wc{};
    wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        // The number is known only at run time, once the library is loaded; wParam carries the
        // dialog's id.
        if (m == state().msgHelp) {
            seen.push_back(UINT(w));
            return answer;
        }
        return DefWindowProcA(h, m, w, l);
    };
    wc.lpszClassName = "OleDlgHelpOwner";
    RegisterClassA(&wc);
    HWND owner = CreateWindowExA(0, "OleDlgHelpOwner", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                 nullptr, nullptr);
    DlgRequestHeader h{};
    h.hWndOwner = owner;
    DlgPrivateHead head{&h, IDD_PASTE_SPECIAL};
    // The owner must hear the notice both times, whatever it answered before.
    for (LRESULT a : {LRESULT(1), LRESULT(0)}) {
        answer = a;
        DlgShowHelp(&head, owner, owner, IDD_PASTE_SPECIAL);
    }
    EXPECT_EQ(seen, (std::vector<UINT>{IDD_PASTE_SPECIAL, IDD_PASTE_SPECIAL}));
    // No help bridge is installed here, so nothing else happens.
    EXPECT_FALSE(CallHelpBridge(owner, state().helpPath.c_str(), 1, IDD_PASTE_SPECIAL));
    DestroyWindow(owner);
}

} // namespace
} // namespace oledlg::testing
