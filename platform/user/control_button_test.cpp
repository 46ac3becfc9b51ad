// BUTTON: what a click does to each style's check state, the BM_ messages
// and the notifications the parent gets.
#include "platform/user/control_test_support.h"

#include <vector>

namespace platform::user {
namespace {

using testing::ControlTest;
using testing::Log;

std::vector<WORD> Notifications(HWND parent, HWND control) {
    std::vector<WORD> out;
    for (const auto& s : Log())
        if (s.hwnd == parent && s.msg == WM_COMMAND && reinterpret_cast<HWND>(s.lParam) == control)
            out.push_back(HIWORD(s.wParam));
    return out;
}

class ButtonTest : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        parent = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300);
    }
    // Each new button goes after the others in the z-order, as dialog
    // controls do, so groups run in creation order.
    HWND Button(DWORD style, int id = 10, int y = 10) {
        HWND b = CreateWindowExA(0, "BUTTON", "&Go", WS_CHILD | WS_VISIBLE | WS_TABSTOP | style, 10,
                                 y, 100, 20, parent, reinterpret_cast<HMENU>(UINT_PTR(id)), nullptr,
                                 nullptr);
        SetWindowPos(b, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        return b;
    }
    POINT Center(HWND h) {
        RECT r;
        GetWindowRect(h, &r);
        return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    HWND parent = nullptr;
};

TEST_F(ButtonTest, ClicksChangeTheCheckStateOnlyOfAutomaticStyles) {
    struct Case {
        DWORD style;
        std::vector<UINT> states; // after each of three clicks
    } cases[] = {
        {BS_PUSHBUTTON, {0, 0, 0}},      {BS_CHECKBOX, {0, 0, 0}},   {BS_AUTOCHECKBOX, {1, 0, 1}},
        {BS_3STATE, {0, 0, 0}},          {BS_AUTO3STATE, {1, 2, 0}}, {BS_RADIOBUTTON, {0, 0, 0}},
        {BS_AUTORADIOBUTTON, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        HWND b = Button(c.style);
        Log().clear();
        for (UINT expected : c.states) {
            headless::AdvanceInputClock(2000); // apart: no double clicks
            headless::Click(Center(b));
            headless::PumpMessages();
            EXPECT_EQ(SendMessageA(b, BM_GETCHECK, 0, 0), LRESULT(expected)) << c.style;
        }
        EXPECT_EQ(Notifications(parent, b), std::vector<WORD>(3, BN_CLICKED)) << c.style;
        DestroyWindow(b);
    }
}

TEST_F(ButtonTest, PressReleasedOutsideIsNoClick) {
    HWND b = Button(BS_AUTOCHECKBOX);
    headless::MoveMouse(Center(b));
    headless::MouseDown();
    headless::PumpMessages();
    EXPECT_TRUE(SendMessageA(b, BM_GETSTATE, 0, 0) & BST_PUSHED);
    headless::MoveMouse(POINT{350, 250});
    headless::MouseUp();
    headless::PumpMessages();
    EXPECT_EQ(SendMessageA(b, BM_GETSTATE, 0, 0) & LRESULT(UINT(BST_PUSHED) | UINT(BST_CHECKED)),
              0);
    EXPECT_TRUE(Notifications(parent, b).empty());
}

TEST_F(ButtonTest, SpaceBarClicksTheFocusedButton) {
    HWND b = Button(BS_AUTOCHECKBOX);
    SetFocus(b);
    headless::PressKey(VK_SPACE);
    headless::PumpMessages();
    EXPECT_EQ(SendMessageA(b, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(SendMessageA(b, BM_GETSTATE, 0, 0), LRESULT(UINT(BST_CHECKED) | UINT(BST_FOCUS)));
}

TEST_F(ButtonTest, AutoRadioUnchecksTheRestOfItsGroupOnly) {
    HWND a = Button(DWORD(BS_AUTORADIOBUTTON) | WS_GROUP, 1, 10);
    HWND b = Button(BS_AUTORADIOBUTTON, 2, 40);
    HWND c = Button(DWORD(BS_AUTORADIOBUTTON) | WS_GROUP, 3, 70); // a new group
    SendMessageA(a, BM_SETCHECK, BST_CHECKED, 0);
    SendMessageA(c, BM_SETCHECK, BST_CHECKED, 0);
    SendMessageA(b, BM_CLICK, 0, 0);
    EXPECT_EQ(SendMessageA(a, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_EQ(SendMessageA(b, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(SendMessageA(c, BM_GETCHECK, 0, 0), BST_CHECKED);
    // The checked radio button is the group's tab stop.
    EXPECT_TRUE(GetWindowLongA(b, GWL_STYLE) & WS_TABSTOP);
    EXPECT_FALSE(GetWindowLongA(a, GWL_STYLE) & WS_TABSTOP);
    CheckRadioButton(parent, 1, 3, 3);
    EXPECT_EQ(IsDlgButtonChecked(parent, 2), 0u);
    EXPECT_EQ(IsDlgButtonChecked(parent, 3), 1u);
}

TEST_F(ButtonTest, MessagesAndCodes) {
    HWND check = Button(BS_CHECKBOX, 1, 10);
    HWND three = Button(BS_3STATE, 2, 40);
    HWND push = Button(BS_PUSHBUTTON, 3, 70);
    // A two-state box takes BST_INDETERMINATE as checked.
    SendMessageA(check, BM_SETCHECK, BST_INDETERMINATE, 0);
    EXPECT_EQ(SendMessageA(check, BM_GETCHECK, 0, 0), BST_CHECKED);
    SendMessageA(three, BM_SETCHECK, BST_INDETERMINATE, 0);
    EXPECT_EQ(SendMessageA(three, BM_GETCHECK, 0, 0), BST_INDETERMINATE);
    // Push buttons have no check state.
    SendMessageA(push, BM_SETCHECK, BST_CHECKED, 0);
    EXPECT_EQ(SendMessageA(push, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    SendMessageA(push, BM_SETSTATE, TRUE, 0);
    EXPECT_EQ(SendMessageA(push, BM_GETSTATE, 0, 0), BST_PUSHED);
    SendMessageA(push, BM_SETSTATE, FALSE, 0);
    EXPECT_EQ(SendMessageA(push, WM_GETDLGCODE, 0, 0), DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON);
    SendMessageA(push, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
    EXPECT_EQ(SendMessageA(push, WM_GETDLGCODE, 0, 0), DLGC_BUTTON | DLGC_DEFPUSHBUTTON);
    Log().clear();
    SendMessageA(push, BM_CLICK, 0, 0);
    EnableWindow(push, FALSE);
    SendMessageA(push, BM_CLICK, 0, 0); // disabled: nothing
    EXPECT_EQ(Notifications(parent, push), std::vector<WORD>{BN_CLICKED});
    CheckDlgButton(parent, 1, BST_UNCHECKED);
    EXPECT_EQ(IsDlgButtonChecked(parent, 1), 0u);
}

TEST_F(ButtonTest, OwnerDrawAsksTheParentToPaint) {
    HWND b = Button(BS_OWNERDRAW, 7);
    Log().clear();
    InvalidateRect(b, nullptr, TRUE);
    UpdateWindow(b);
    bool drawn = false;
    for (const auto& s : Log())
        if (s.hwnd == parent && s.msg == WM_DRAWITEM) {
            auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(s.lParam);
            EXPECT_EQ(s.wParam, 7u);
            (void)dis; // only valid during the call
            drawn = true;
        }
    EXPECT_TRUE(drawn);
}

TEST_F(ButtonTest, GroupBoxTakesNoClicksAndIsStaticForDialogs) {
    HWND g = Button(BS_GROUPBOX);
    EXPECT_EQ(SendMessageA(g, WM_GETDLGCODE, 0, 0), DLGC_STATIC);
    Log().clear();
    SendMessageA(g, BM_CLICK, 0, 0);
    EXPECT_TRUE(Notifications(parent, g).empty());
}

} // namespace
} // namespace platform::user
