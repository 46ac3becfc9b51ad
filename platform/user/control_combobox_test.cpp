// COMBOBOX: the CB_ messages over its list, the field of each kind, the
// drop-down by keyboard and mouse, and the CBN_ notifications.
#include "platform/user/control_test_support.h"

#include <string>
#include <vector>

namespace platform::user {
namespace {

using testing::ControlTest;
using testing::Log;

class ComboTest : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        parent = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300);
    }
    HWND Combo(DWORD kind, std::vector<const char*> items = {"red", "green", "blue"}) {
        HWND c = CreateWindowExA(0, "COMBOBOX", "", WS_CHILD | WS_VISIBLE | WS_VSCROLL | kind, 10,
                                 10, 150, 120, parent, reinterpret_cast<HMENU>(UINT_PTR(4)),
                                 nullptr, nullptr);
        for (const char* s : items)
            SendMessageA(c, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
        return c;
    }
    static std::string Text(HWND c) {
        char buf[64] = {};
        GetWindowTextA(c, buf, sizeof buf);
        return buf;
    }
    std::vector<WORD> Notes() {
        std::vector<WORD> out;
        for (const auto& s : Log())
            if (s.hwnd == parent && s.msg == WM_COMMAND && LOWORD(s.wParam) == 4)
                out.push_back(HIWORD(s.wParam));
        return out;
    }
    HWND parent = nullptr;
};

TEST_F(ComboTest, ListMessagesAndTheFieldOfEachKind) {
    for (DWORD kind : {DWORD(CBS_SIMPLE), DWORD(CBS_DROPDOWN), DWORD(CBS_DROPDOWNLIST)}) {
        HWND c = Combo(kind | CBS_SORT);
        EXPECT_EQ(SendMessageA(c, CB_GETCOUNT, 0, 0), 3);
        char buf[16] = {};
        SendMessageA(c, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(buf));
        EXPECT_STREQ(buf, "blue") << kind;
        EXPECT_EQ(SendMessageA(c, CB_GETLBTEXTLEN, 1, 0), 5);
        EXPECT_EQ(SendMessageA(c, CB_FINDSTRINGEXACT, WPARAM(-1), reinterpret_cast<LPARAM>("RED")),
                  2);
        EXPECT_EQ(SendMessageA(c, CB_GETCURSEL, 0, 0), CB_ERR);
        EXPECT_EQ(SendMessageA(c, CB_SETCURSEL, 1, 0), 1);
        EXPECT_EQ(Text(c), "green") << kind;
        EXPECT_EQ(SendMessageA(c, CB_SELECTSTRING, WPARAM(-1), reinterpret_cast<LPARAM>("r")), 2);
        EXPECT_EQ(Text(c), "red") << kind;
        SendMessageA(c, CB_SETITEMDATA, 2, 5);
        EXPECT_EQ(SendMessageA(c, CB_GETITEMDATA, 2, 0), 5);
        SendMessageA(c, CB_DELETESTRING, 0, 0);
        EXPECT_EQ(SendMessageA(c, CB_GETCOUNT, 0, 0), 2);
        SendMessageA(c, CB_RESETCONTENT, 0, 0);
        EXPECT_EQ(SendMessageA(c, CB_GETCOUNT, 0, 0), 0);
        DestroyWindow(c);
    }
}

TEST_F(ComboTest, DropDownListFieldIsTheSelection) {
    HWND c = Combo(CBS_DROPDOWNLIST);
    EXPECT_EQ(SetWindowTextA(c, "blue"), TRUE);
    EXPECT_EQ(SendMessageA(c, CB_GETCURSEL, 0, 0), 2);
    EXPECT_EQ(SendMessageA(c, CB_LIMITTEXT, 3, 0), FALSE); // no edit to limit
    EXPECT_EQ(SendMessageA(c, CB_GETEDITSEL, 0, 0), CB_ERR);
    // The field is just its height; the drop-down keeps the rest.
    RECT r, dropped;
    GetWindowRect(c, &r);
    SendMessageA(c, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped));
    EXPECT_LT(r.bottom - r.top, 120);
    EXPECT_EQ(dropped.bottom - dropped.top, 120);
}

TEST_F(ComboTest, ArrowsChangeTheSelectionWhileClosed) {
    HWND c = Combo(CBS_DROPDOWNLIST);
    SetFocus(c);
    Log().clear();
    headless::PressKey(VK_DOWN);
    headless::PressKey(VK_DOWN);
    headless::PressKey(VK_UP);
    headless::TypeText("b");
    headless::PumpMessages();
    EXPECT_EQ(SendMessageA(c, CB_GETCURSEL, 0, 0), 2);
    std::vector<WORD> n = Notes();
    EXPECT_EQ(std::count(n.begin(), n.end(), CBN_SELCHANGE), 4);
}

TEST_F(ComboTest, DropDownByKeyboardChoosesOnEnterAndKeepsOnEscape) {
    HWND c = Combo(CBS_DROPDOWN);
    SetFocus(c);
    headless::PressKey(VK_F4);
    headless::PumpMessages();
    EXPECT_TRUE(SendMessageA(c, CB_GETDROPPEDSTATE, 0, 0));
    headless::PressKey(VK_DOWN);
    headless::PressKey(VK_DOWN);
    headless::PressKey(VK_RETURN);
    headless::PumpMessages();
    EXPECT_FALSE(SendMessageA(c, CB_GETDROPPEDSTATE, 0, 0));
    EXPECT_EQ(SendMessageA(c, CB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(Text(c), "green");
    Log().clear();
    headless::PressChord({VK_MENU, VK_DOWN});
    headless::PressKey(VK_DOWN);
    headless::PressKey(VK_ESCAPE);
    headless::PumpMessages();
    EXPECT_EQ(SendMessageA(c, CB_GETCURSEL, 0, 0), 1);
    std::vector<WORD> want = {CBN_DROPDOWN, CBN_SELENDCANCEL, CBN_CLOSEUP};
    EXPECT_EQ(Notes(), want);
}

TEST_F(ComboTest, MouseOpensTheListAndAClickChooses) {
    HWND c = Combo(CBS_DROPDOWNLIST);
    RECT r;
    GetWindowRect(c, &r);
    headless::MoveMouse(POINT{r.right - 5, (r.top + r.bottom) / 2});
    headless::MouseDown();
    headless::PumpMessages();
    headless::MouseUp();
    headless::PumpMessages();
    ASSERT_TRUE(SendMessageA(c, CB_GETDROPPEDSTATE, 0, 0));
    int itemH = int(SendMessageA(c, CB_GETITEMHEIGHT, 0, 0));
    Log().clear();
    headless::AdvanceInputClock(2000);
    headless::Click(POINT{r.left + 10, r.bottom + 1 + itemH * 2 + itemH / 2});
    headless::PumpMessages();
    EXPECT_FALSE(SendMessageA(c, CB_GETDROPPEDSTATE, 0, 0));
    EXPECT_EQ(SendMessageA(c, CB_GETCURSEL, 0, 0), 2);
    std::vector<WORD> n = Notes();
    EXPECT_EQ(std::count(n.begin(), n.end(), CBN_SELCHANGE), 1);
    // A press outside the open list closes it without a choice.
    headless::AdvanceInputClock(2000);
    headless::Click(POINT{r.right - 5, (r.top + r.bottom) / 2});
    headless::AdvanceInputClock(2000);
    headless::Click(POINT{380, 280});
    headless::PumpMessages();
    EXPECT_FALSE(SendMessageA(c, CB_GETDROPPEDSTATE, 0, 0));
    EXPECT_EQ(SendMessageA(c, CB_GETCURSEL, 0, 0), 2);
}

TEST_F(ComboTest, EditOfADropDownReportsItsChanges) {
    HWND c = Combo(CBS_DROPDOWN);
    SetFocus(c);
    Log().clear();
    headless::TypeText("gr");
    headless::PumpMessages();
    EXPECT_EQ(Text(c), "gr");
    std::vector<WORD> n = Notes();
    EXPECT_EQ(std::count(n.begin(), n.end(), CBN_EDITCHANGE), 2);
    EXPECT_EQ(std::count(n.begin(), n.end(), CBN_EDITUPDATE), 2);
    SendMessageA(c, CB_SETEDITSEL, 0, MAKELPARAM(0, 1));
    DWORD a = 0, b = 0;
    SendMessageA(c, CB_GETEDITSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
    EXPECT_EQ(a, 0u);
    EXPECT_EQ(b, 1u);
}

} // namespace
} // namespace platform::user
