// Keyboard navigation in dialogs: Tab order, groups and arrows, the default
// button, Escape, mnemonics and what WM_GETDLGCODE lets a control keep.
#include "platform/user/control_test_support.h"
#include "platform/user/dialog_template.h"

#include <string>
#include <vector>

namespace platform::user {
namespace {

using testing::ControlTest;

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

std::vector<std::pair<UINT, WORD>>& Commands() {
    static std::vector<std::pair<UINT, WORD>> c;
    return c;
}

INT_PTR RecordCommands(HWND, UINT msg, WPARAM wParam, LPARAM) {
    if (msg == WM_COMMAND && LOWORD(wParam) != 101) // the edit's own notifications aside
        Commands().push_back({LOWORD(wParam), HIWORD(wParam)});
    return msg == WM_INITDIALOG;
}

// Name edit, two auto radio buttons in a group, a check box, a disabled
// button, OK and Cancel.
DialogTemplateBuilder Form() {
    DialogTemplateBuilder b(WS_POPUP | WS_VISIBLE | WS_CAPTION | DS_MODALFRAME, 10, 10, 200, 120,
                            "Form", 8, "MS Sans Serif");
    b.item(kClassStatic, "&Name:", 100, kChild, 5, 5, 40, 10)
        .item(kClassEdit, "", 101, kChild | WS_TABSTOP | WS_BORDER, 50, 5, 80, 12)
        .item(kClassButton, "&Red", 102, kChild | WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, 5, 25,
              60, 10)
        .item(kClassButton, "&Green", 103, kChild | BS_AUTORADIOBUTTON, 5, 37, 60, 10)
        .item(kClassButton, "&Blue", 104, kChild | BS_AUTORADIOBUTTON, 5, 49, 60, 10)
        .item(kClassButton, "&Loud", 105, kChild | WS_TABSTOP | WS_GROUP | BS_AUTOCHECKBOX, 80, 25,
              60, 10)
        .item(kClassButton, "&Off", 106, kChild | WS_TABSTOP | WS_DISABLED | BS_PUSHBUTTON, 80, 40,
              40, 14)
        .item(kClassButton, "OK", IDOK, kChild | WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON, 40, 90,
              50, 14)
        .item(kClassButton, "Cancel", IDCANCEL, kChild | WS_TABSTOP | BS_PUSHBUTTON, 100, 90, 50,
              14);
    return b;
}

class DialogNavigation : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        Commands().clear();
        DialogTemplateBuilder b = Form();
        dlg = CreateDialogIndirectParamA(nullptr, b.get(), nullptr, RecordCommands, 0);
        ASSERT_NE(dlg, nullptr);
        headless::PumpMessages();
    }
    // Runs the injected input through IsDialogMessage as a modeless
    // dialog's loop does.
    void Run() {
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
            if (!IsDialogMessageA(dlg, &m)) {
                TranslateMessage(&m);
                DispatchMessageA(&m);
            }
    }
    int FocusId() { return GetDlgCtrlID(GetFocus()); }
    HWND dlg = nullptr;
};

TEST_F(DialogNavigation, FirstTabStopHasTheFocusAfterInit) {
    EXPECT_EQ(FocusId(), 101);
}

TEST_F(DialogNavigation, TabAndShiftTabWalkTheTabStopsSkippingDisabledOnes) {
    // The radio group has one tab stop (its first button); the disabled
    // button is skipped; the walk wraps around.
    const int forward[] = {102, 105, IDOK, IDCANCEL, 101, 102};
    for (int expected : forward) {
        headless::PressKey(VK_TAB);
        Run();
        EXPECT_EQ(FocusId(), expected);
    }
    const int backward[] = {101, IDCANCEL, IDOK};
    for (int expected : backward) {
        headless::PressChord({VK_SHIFT, VK_TAB});
        Run();
        EXPECT_EQ(FocusId(), expected);
    }
}

TEST_F(DialogNavigation, ArrowsMoveWithinTheGroupAndCheckAutoRadioButtons) {
    SetFocus(GetDlgItem(dlg, 102));
    struct Step {
        int vk;
        int focus;
    } steps[] = {{VK_DOWN, 103}, {VK_DOWN, 104}, {VK_DOWN, 102}, {VK_UP, 104}, {VK_LEFT, 103}};
    for (const Step& s : steps) {
        headless::PressKey(s.vk);
        Run();
        EXPECT_EQ(FocusId(), s.focus);
        for (int id : {102, 103, 104})
            EXPECT_EQ(IsDlgButtonChecked(dlg, id), id == s.focus ? 1u : 0u) << id;
    }
}

TEST_F(DialogNavigation, EnterPressesTheDefaultOrFocusedPushButton) {
    headless::PressKey(VK_RETURN); // focus in the edit: the default button
    Run();
    SetFocus(GetDlgItem(dlg, IDCANCEL));
    headless::PressKey(VK_RETURN); // a focused push button answers for itself
    Run();
    SendMessageA(dlg, DM_SETDEFID, IDCANCEL, 0);
    SetFocus(GetDlgItem(dlg, 101));
    headless::PressKey(VK_RETURN);
    Run();
    std::vector<std::pair<UINT, WORD>> want = {
        {IDOK, BN_CLICKED}, {IDCANCEL, BN_CLICKED}, {IDCANCEL, BN_CLICKED}};
    EXPECT_EQ(Commands(), want);
    EXPECT_EQ(SendMessageA(dlg, DM_GETDEFID, 0, 0), MAKELRESULT(IDCANCEL, DC_HASDEFID));
}

TEST_F(DialogNavigation, DefaultLookFollowsTheFocusedPushButton) {
    auto isDefault = [&](int id) {
        return (GetWindowLongA(GetDlgItem(dlg, id), GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
    };
    EXPECT_TRUE(isDefault(IDOK));
    SendMessageA(dlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dlg, IDCANCEL)), TRUE);
    EXPECT_TRUE(isDefault(IDCANCEL));
    EXPECT_FALSE(isDefault(IDOK));
    SendMessageA(dlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dlg, 105)), TRUE);
    EXPECT_TRUE(isDefault(IDOK));
    EXPECT_FALSE(isDefault(IDCANCEL));
}

TEST_F(DialogNavigation, EscapeSendsCancel) {
    headless::PressKey(VK_ESCAPE);
    Run();
    std::vector<std::pair<UINT, WORD>> want = {{IDCANCEL, BN_CLICKED}};
    EXPECT_EQ(Commands(), want);
}

TEST_F(DialogNavigation, MnemonicsClickButtonsAndLabelsFocusTheNextControl) {
    struct Case {
        std::vector<int> keys; // a chord
        int focus;
        int checked; // a button that must be checked after, or 0
    } cases[] = {
        // Letters typed into the edit stay there; Alt reaches the mnemonics.
        {{VK_MENU, 'G'}, 103, 103},
        {{'L'}, 105, 105}, // outside the edit a bare letter works
        {{'N'}, 101, 0},   // a label gives the focus to the edit after it
        {{VK_MENU, 'B'}, 104, 104},
        {{VK_MENU, 'O'}, 104, 0}, // a disabled button ignores its mnemonic
    };
    for (const Case& c : cases) {
        if (c.keys.size() == 1)
            headless::PressKey(c.keys[0]);
        else
            headless::PressChord({c.keys[0], c.keys[1]});
        Run();
        EXPECT_EQ(FocusId(), c.focus);
        if (c.checked) {
            EXPECT_EQ(IsDlgButtonChecked(dlg, c.checked), 1u);
        }
    }
    char text[16] = {};
    GetDlgItemTextA(dlg, 101, text, sizeof text);
    EXPECT_STREQ(text, "");
}

TEST_F(DialogNavigation, EditKeepsItsCharactersAndArrows) {
    headless::TypeText("ab");
    headless::PressKey(VK_LEFT);
    headless::TypeText("X");
    Run();
    char text[16] = {};
    GetDlgItemTextA(dlg, 101, text, sizeof text);
    EXPECT_STREQ(text, "aXb");
    EXPECT_EQ(FocusId(), 101);
}

TEST_F(DialogNavigation, GetNextDlgGroupItemStaysInTheGroup) {
    HWND red = GetDlgItem(dlg, 102), blue = GetDlgItem(dlg, 104);
    EXPECT_EQ(GetNextDlgGroupItem(dlg, blue, FALSE), red);
    EXPECT_EQ(GetNextDlgGroupItem(dlg, red, TRUE), blue);
    EXPECT_EQ(GetNextDlgTabItem(dlg, blue, FALSE), GetDlgItem(dlg, 105));
}

} // namespace
} // namespace platform::user
