// Modal dialogs and message boxes: the loop, the owner while it runs,
// nesting, WM_QUIT, the idle message and the message filter hook, the
// DefDlgProc slots, and MessageBox answering injected keys.
#include "platform/user/control_test_support.h"
#include "platform/user/dialog_template.h"

#include <string>
#include <vector>

namespace platform::user {
namespace {

using testing::ControlTest;
using testing::Log;

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr UINT kRunInner = WM_APP + 1;

DialogTemplateBuilder OkCancel(const char* title = "Modal") {
    DialogTemplateBuilder b(WS_POPUP | WS_CAPTION | DS_MODALFRAME, 20, 20, 160, 60, title, 8,
                            "MS Sans Serif");
    b.item(kClassEdit, "7", 50, kChild | WS_TABSTOP | WS_BORDER, 5, 5, 60, 12)
        .item(kClassButton, "OK", IDOK, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, 20, 40, 50, 14)
        .item(kClassButton, "Cancel", IDCANCEL, kChild | WS_TABSTOP, 90, 40, 50, 14);
    return b;
}

struct ModalRun {
    std::vector<std::string> events;
    HWND owner = nullptr;
    HWND outer = nullptr;
    int keyAtInit = 0;
};
ModalRun* g_run = nullptr;

INT_PTR EndOnCommand(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
    switch (msg) {
    case WM_INITDIALOG:
        if (g_run->keyAtInit)
            headless::PressKey(g_run->keyAtInit);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)
            EndDialog(dlg, LOWORD(wParam));
        return TRUE;
    default:
        return FALSE;
    }
}

INT_PTR Inner(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_INITDIALOG) {
        g_run->events.push_back(std::string("inner init, outer ") +
                                (IsWindowEnabled(g_run->outer) ? "enabled" : "disabled") +
                                ", owner " +
                                (IsWindowEnabled(g_run->owner) ? "enabled" : "disabled"));
        headless::PressKey(VK_RETURN);
        return TRUE;
    }
    return EndOnCommand(dlg, msg, wParam, lParam);
}

INT_PTR Outer(HWND dlg, UINT msg, WPARAM, LPARAM) {
    switch (msg) {
    case WM_INITDIALOG:
        g_run->outer = dlg;
        PostMessageA(dlg, kRunInner, 0, 0);
        return TRUE;
    case kRunInner: {
        DialogTemplateBuilder b = OkCancel("Inner");
        INT_PTR r = DialogBoxIndirectParamA(nullptr, b.get(), dlg, Inner, 0);
        g_run->events.push_back("inner returned " + std::to_string(r) + ", outer " +
                                (IsWindowEnabled(dlg) ? "enabled" : "disabled"));
        EndDialog(dlg, 70 + r);
        return TRUE;
    }
    case WM_COMMAND:
        return TRUE;
    default:
        return FALSE;
    }
}

class ModalTest : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        run = ModalRun{};
        g_run = &run;
        owner = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300);
        run.owner = owner;
    }
    void TearDown() override {
        g_run = nullptr;
        ControlTest::TearDown();
    }
    ModalRun run;
    HWND owner = nullptr;
};

TEST_F(ModalTest, KeysEndTheDialogWithItsResultAndTheOwnerComesBack) {
    struct Case {
        int key;
        INT_PTR result;
    } cases[] = {{VK_RETURN, IDOK}, {VK_ESCAPE, IDCANCEL}};
    for (const Case& c : cases) {
        run.keyAtInit = c.key;
        DialogTemplateBuilder b = OkCancel();
        EXPECT_EQ(DialogBoxIndirectParamA(nullptr, b.get(), owner, EndOnCommand, 0), c.result);
        EXPECT_TRUE(IsWindowEnabled(owner));
    }
}

TEST_F(ModalTest, NestedModalDialogsDisableTheirOwnersAndUnwindInOrder) {
    DialogTemplateBuilder b = OkCancel("Outer");
    INT_PTR r = DialogBoxIndirectParamA(nullptr, b.get(), owner, Outer, 0);
    EXPECT_EQ(r, 70 + IDOK);
    std::vector<std::string> want = {"inner init, outer disabled, owner disabled",
                                     "inner returned 1, outer enabled"};
    EXPECT_EQ(run.events, want);
    EXPECT_TRUE(IsWindowEnabled(owner));
    EXPECT_FALSE(IsWindow(run.outer));
}

INT_PTR QuitAtInit(HWND, UINT msg, WPARAM, LPARAM) {
    if (msg == WM_INITDIALOG) {
        PostQuitMessage(3);
        return TRUE;
    }
    return FALSE;
}

TEST_F(ModalTest, QuitEndsTheLoopAndIsPostedAgain) {
    DialogTemplateBuilder b = OkCancel();
    DialogBoxIndirectParamA(nullptr, b.get(), owner, QuitAtInit, 0);
    MSG m{};
    ASSERT_TRUE(PeekMessageA(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(m.wParam, 3u);
    EXPECT_TRUE(IsWindowEnabled(owner));
}

std::vector<int>* g_filterCodes = nullptr;
HHOOK g_hook = nullptr;
LRESULT FilterHook(int code, WPARAM wParam, LPARAM lParam) {
    if (g_filterCodes && code >= 0)
        g_filterCodes->push_back(code);
    return CallNextHookEx(g_hook, code, wParam, lParam);
}

// An owner that answers the dialog's first idle message with Escape, so the
// dialog ends only if WM_ENTERIDLE arrives.
int g_idleMessages = 0;
LRESULT IdleOwnerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_ENTERIDLE && wParam == MSGF_DIALOGBOX &&
        IsWindow(reinterpret_cast<HWND>(lParam))) {
        if (g_idleMessages++ == 0)
            headless::PressKey(VK_ESCAPE);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

TEST_F(ModalTest, IdleMessageGoesToTheOwnerAndTheFilterHookSeesTheLoop) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = IdleOwnerProc;
    wc.lpszClassName = "IdleOwner";
    RegisterClassA(&wc);
    HWND idleOwner = CreateWindowExA(0, "IdleOwner", "", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                     300, 200, nullptr, nullptr, nullptr, nullptr);
    g_idleMessages = 0;
    std::vector<int> codes;
    g_filterCodes = &codes;
    g_hook = SetWindowsHookExA(WH_MSGFILTER, FilterHook, nullptr, 0);
    DialogTemplateBuilder b = OkCancel();
    EXPECT_EQ(DialogBoxIndirectParamA(nullptr, b.get(), idleOwner, EndOnCommand, 0), IDCANCEL);
    UnhookWindowsHookEx(g_hook);
    g_filterCodes = nullptr;
    EXPECT_GE(g_idleMessages, 1);
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes.front(), MSGF_DIALOGBOX);
}

INT_PTR Slots(HWND dlg, UINT msg, WPARAM, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG:
        SetWindowLongPtrA(dlg, DWL_USER, lParam);
        return TRUE;
    case WM_APP:
        SetWindowLongPtrA(dlg, DWL_MSGRESULT, 42);
        return TRUE;
    case WM_CTLCOLORSTATIC:
        return 1234; // answered as it stands
    default:
        return FALSE;
    }
}

TEST_F(ModalTest, DefDlgProcSlotsAndItemHelpers) {
    DialogTemplateBuilder b = OkCancel();
    HWND dlg = CreateDialogIndirectParamA(nullptr, b.get(), owner, Slots, 99);
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(GetWindowLongPtrA(dlg, DWL_USER), 99);
    EXPECT_EQ(SendMessageA(dlg, WM_APP, 0, 0), 42);
    EXPECT_EQ(SendMessageA(dlg, WM_CTLCOLORSTATIC, 0, 0), 1234);
    EXPECT_EQ(GetWindowLongPtrA(dlg, DWL_DLGPROC), reinterpret_cast<LONG_PTR>(Slots));
    EXPECT_NE(SendMessageA(dlg, WM_GETFONT, 0, 0), 0);
    struct Case {
        const char* text;
        BOOL isSigned;
        UINT value;
        BOOL ok;
    } cases[] = {
        {"123", FALSE, 123, TRUE},       {" -45 ", TRUE, UINT(-45), TRUE},
        {"-45", FALSE, 0, FALSE},        {"12a", FALSE, 0, FALSE},
        {"", FALSE, 0, FALSE},           {"4294967295", FALSE, 0xFFFFFFFFu, TRUE},
        {"4294967296", FALSE, 0, FALSE}, {"2147483648", TRUE, 0, FALSE},
    };
    for (const Case& c : cases) {
        SetDlgItemTextA(dlg, 50, c.text);
        BOOL ok = -1;
        EXPECT_EQ(GetDlgItemInt(dlg, 50, &ok, c.isSigned), c.value) << c.text;
        EXPECT_EQ(ok, c.ok) << c.text;
    }
    SetDlgItemInt(dlg, 50, UINT(-8), TRUE);
    char text[16];
    GetDlgItemTextA(dlg, 50, text, sizeof text);
    EXPECT_STREQ(text, "-8");
    EXPECT_EQ(GetDlgCtrlID(GetDlgItem(dlg, IDOK)), IDOK);
    EXPECT_EQ(GetDlgItem(dlg, 999), nullptr);
    EXPECT_EQ(SendDlgItemMessageA(dlg, 50, WM_GETTEXTLENGTH, 0, 0), 2);
    RECT r{0, 0, 4, 8};
    ASSERT_TRUE(MapDialogRect(dlg, &r));
    EXPECT_GT(r.right, 0);
    EXPECT_GT(r.bottom, 0);
    DestroyWindow(dlg);
}

TEST_F(ModalTest, ControlThatCannotBeMadeFailsTheDialogUnlessAsked) {
    for (DWORD extra : {DWORD(0), DWORD(DS_NOFAILCREATE)}) {
        DialogTemplateBuilder b(WS_POPUP | extra, 0, 0, 100, 50, "Bad", 8, "MS Sans Serif");
        b.item("NoSuchClass", "", 5, kChild, 0, 0, 10, 10)
            .item(kClassButton, "OK", IDOK, kChild, 0, 20, 40, 14);
        HWND dlg = CreateDialogIndirectParamA(nullptr, b.get(), nullptr, EndOnCommand, 0);
        if (extra) {
            ASSERT_NE(dlg, nullptr);
            EXPECT_NE(GetDlgItem(dlg, IDOK), nullptr);
            DestroyWindow(dlg);
        } else {
            EXPECT_EQ(dlg, nullptr);
        }
    }
    EXPECT_EQ(DialogBoxParamA(nullptr, "NO_SUCH_TEMPLATE", owner, EndOnCommand, 0), -1);
}

TEST_F(ModalTest, TopLevelDialogIsMovedOntoTheScreen) {
    struct Case {
        short x, y;
    } cases[] = {{-200, -200}, {0, 0}, {2000, 2000}};
    for (const Case& c : cases) {
        DialogTemplateBuilder b(WS_POPUP | WS_CAPTION | DS_MODALFRAME, c.x, c.y, 100, 50, "Off", 8,
                                "MS Sans Serif");
        HWND dlg = CreateDialogIndirectParamA(nullptr, b.get(), nullptr, EndOnCommand, 0);
        ASSERT_NE(dlg, nullptr);
        RECT r;
        GetWindowRect(dlg, &r);
        EXPECT_GE(r.left, 0) << c.x;
        EXPECT_GE(r.top, 0) << c.y;
        EXPECT_LE(r.right, GetSystemMetrics(SM_CXSCREEN)) << c.x;
        EXPECT_LE(r.bottom, GetSystemMetrics(SM_CYSCREEN)) << c.y;
        DestroyWindow(dlg);
    }
}

// ---- MessageBox -------------------------------------------------------------

TEST_F(ModalTest, MessageBoxAnswersKeysByButtonSetAndDefault) {
    struct Case {
        UINT type;
        std::vector<std::vector<int>> keys; // chords, in order
        int result;
    } cases[] = {
        {MB_OK, {{VK_RETURN}}, IDOK},
        {MB_OK, {{VK_ESCAPE}}, IDOK},
        {MB_OKCANCEL, {{VK_ESCAPE}}, IDCANCEL},
        {MB_OKCANCEL | MB_DEFBUTTON2, {{VK_RETURN}}, IDCANCEL},
        {MB_YESNO, {{VK_ESCAPE}, {'N'}}, IDNO}, // Escape means nothing here
        {MB_YESNO | MB_DEFBUTTON2 | MB_ICONEXCLAMATION, {{VK_RETURN}}, IDNO},
        {MB_YESNOCANCEL | MB_ICONQUESTION, {{'Y'}}, IDYES},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, {{VK_RETURN}}, IDCANCEL},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3 | MB_ICONHAND, {{VK_RETURN}}, IDIGNORE},
        {MB_ABORTRETRYIGNORE, {{VK_MENU, 'R'}}, IDRETRY},
        {MB_RETRYCANCEL | MB_ICONASTERISK, {{VK_TAB}, {VK_RETURN}}, IDCANCEL},
    };
    for (const Case& c : cases) {
        for (const auto& chord : c.keys) {
            if (chord.size() == 2)
                headless::PressChord({chord[0], chord[1]});
            else
                headless::PressKey(chord[0]);
        }
        EXPECT_EQ(MessageBoxA(owner, "Text of the box", "Caption", c.type), c.result) << c.type;
        EXPECT_TRUE(IsWindowEnabled(owner));
    }
}

std::vector<std::string>* g_states = nullptr;
HWND g_other = nullptr;
LRESULT StateHook(int code, WPARAM wParam, LPARAM lParam) {
    if (g_states && code == MSGF_DIALOGBOX && g_states->empty())
        g_states->push_back(std::string("owner ") +
                            (IsWindowEnabled(g_run->owner) ? "enabled" : "disabled") + ", other " +
                            (IsWindowEnabled(g_other) ? "enabled" : "disabled"));
    return CallNextHookEx(g_hook, code, wParam, lParam);
}

TEST_F(ModalTest, MessageBoxModality) {
    g_other = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 300, 200, 100, 100);
    struct Case {
        UINT mode;
        HWND boxOwner;
        const char* during;
    } cases[] = {
        {MB_APPLMODAL, owner, "owner disabled, other enabled"},
        {MB_TASKMODAL, nullptr, "owner disabled, other disabled"},
        {MB_SYSTEMMODAL, owner, "owner disabled, other disabled"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> states;
        g_states = &states;
        g_hook = SetWindowsHookExA(WH_MSGFILTER, StateHook, nullptr, 0);
        headless::PressKey(VK_RETURN);
        EXPECT_EQ(MessageBoxA(c.boxOwner, "Modal?", "Mode", MB_OK | c.mode), IDOK);
        UnhookWindowsHookEx(g_hook);
        g_states = nullptr;
        ASSERT_EQ(states.size(), 1u);
        EXPECT_EQ(states[0], c.during) << c.mode;
        EXPECT_TRUE(IsWindowEnabled(owner));
        EXPECT_TRUE(IsWindowEnabled(g_other));
    }
}

} // namespace
} // namespace platform::user
