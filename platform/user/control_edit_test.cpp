// EDIT: typing and keyboard editing, the selection, the EM_ messages, the
// styles that refuse or change input, the clipboard and the notifications.
#include "platform/user/control_test_support.h"
#include "platform/win32/memory.h"

#include <algorithm>
#include <string>
#include <vector>

namespace platform::user {
namespace {

using testing::ControlTest;
using testing::Log;

class EditTest : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        parent = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300);
    }
    HWND Edit(DWORD style, const char* text = "", int w = 200, int h = 24) {
        HWND e =
            CreateWindowExA(0, "EDIT", text, WS_CHILD | WS_VISIBLE | WS_BORDER | style, 10, 10, w,
                            h, parent, reinterpret_cast<HMENU>(UINT_PTR(5)), nullptr, nullptr);
        SetFocus(e);
        return e;
    }
    static std::string Text(HWND e) {
        char buf[512] = {};
        GetWindowTextA(e, buf, sizeof buf);
        return buf;
    }
    static std::pair<DWORD, DWORD> Sel(HWND e) {
        DWORD a = 0, b = 0;
        SendMessageA(e, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
        return {a, b};
    }
    std::vector<WORD> Notifications() {
        std::vector<WORD> out;
        for (const auto& s : Log())
            if (s.hwnd == parent && s.msg == WM_COMMAND)
                out.push_back(HIWORD(s.wParam));
        return out;
    }
    HWND parent = nullptr;
};

TEST_F(EditTest, KeyboardEditing) {
    struct Case {
        const char* initial;
        std::vector<int> keys; // virtual keys, or -c for a typed character c
        const char* text;
        std::pair<DWORD, DWORD> sel;
    } cases[] = {
        {"", {-'a', -'b', -'c'}, "abc", {3, 3}},
        {"abc", {VK_HOME, -'x'}, "xabc", {1, 1}},
        {"abc", {VK_END, VK_BACK, VK_BACK}, "a", {1, 1}},
        {"abc", {VK_HOME, VK_DELETE}, "bc", {0, 0}},
        {"hello world", {VK_END, VK_SHIFT, VK_HOME, -'z'}, "z", {1, 1}}, // shift held: see below
        {"abc", {VK_LEFT, VK_LEFT, -'-'}, "a-bc", {2, 2}},
    };
    for (const Case& c : cases) {
        HWND e = Edit(ES_AUTOHSCROLL, c.initial);
        SendMessageA(e, EM_SETSEL, WPARAM(-1), 0);
        SendMessageA(e, EM_SETSEL, 99, 99);
        bool shift = false;
        for (int k : c.keys) {
            if (k == VK_SHIFT) {
                headless::KeyDown(VK_SHIFT);
                shift = true;
            } else if (k < 0) {
                if (shift) {
                    headless::KeyUp(VK_SHIFT);
                    shift = false;
                }
                headless::TypeText(std::string(1, char(-k)));
            } else {
                headless::PressKey(k);
            }
        }
        headless::PumpMessages();
        EXPECT_EQ(Text(e), c.text) << c.initial;
        EXPECT_EQ(Sel(e), c.sel) << c.initial;
        DestroyWindow(e);
    }
}

TEST_F(EditTest, SelectionMessages) {
    HWND e = Edit(ES_AUTOHSCROLL, "abcdef");
    struct Case {
        long start, end;
        std::pair<DWORD, DWORD> sel;
    } cases[] = {
        {1, 3, {1, 3}},
        {4, 2, {2, 4}},
        {0, -1, {0, 6}},
        {2, 100, {2, 6}},
    };
    for (const Case& c : cases) {
        SendMessageA(e, EM_SETSEL, WPARAM(c.start), LPARAM(c.end));
        EXPECT_EQ(Sel(e), c.sel) << c.start << "," << c.end;
    }
    SendMessageA(e, EM_SETSEL, 1, 3);
    SendMessageA(e, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>("XYZ"));
    EXPECT_EQ(Text(e), "aXYZdef");
    EXPECT_EQ(Sel(e), (std::pair<DWORD, DWORD>{4, 4}));
    EXPECT_TRUE(SendMessageA(e, EM_CANUNDO, 0, 0));
    SendMessageA(e, EM_UNDO, 0, 0);
    EXPECT_EQ(Text(e), "abcdef");
    // Shift+arrows extend from the anchor.
    SendMessageA(e, EM_SETSEL, 2, 2);
    headless::KeyDown(VK_SHIFT);
    headless::PressKey(VK_RIGHT);
    headless::PressKey(VK_RIGHT);
    headless::KeyUp(VK_SHIFT);
    headless::PumpMessages();
    EXPECT_EQ(Sel(e), (std::pair<DWORD, DWORD>{2, 4}));
}

TEST_F(EditTest, StylesThatFilterInput) {
    struct Case {
        DWORD style;
        const char* typed;
        const char* text;
    } cases[] = {
        {ES_NUMBER, "1a2-3", "123"},
        {ES_UPPERCASE, "Hello", "HELLO"},
        {ES_LOWERCASE, "Hello", "hello"},
        {ES_READONLY, "abc", "seed"},
    };
    for (const Case& c : cases) {
        HWND e = Edit(c.style | ES_AUTOHSCROLL, c.style == ES_READONLY ? "seed" : "");
        headless::TypeText(c.typed);
        headless::PumpMessages();
        EXPECT_EQ(Text(e), c.text) << c.style;
        DestroyWindow(e);
    }
    HWND e = Edit(ES_AUTOHSCROLL, "abc");
    SendMessageA(e, EM_SETREADONLY, TRUE, 0);
    EXPECT_TRUE(GetWindowLongA(e, GWL_STYLE) & ES_READONLY);
    SendMessageA(e, EM_SETREADONLY, FALSE, 0);
    EXPECT_FALSE(GetWindowLongA(e, GWL_STYLE) & ES_READONLY);
}

TEST_F(EditTest, LimitStopsTypingAndReportsMaxText) {
    HWND e = Edit(ES_AUTOHSCROLL);
    SendMessageA(e, EM_LIMITTEXT, 3, 0);
    EXPECT_EQ(SendMessageA(e, EM_GETLIMITTEXT, 0, 0), 3);
    Log().clear();
    headless::TypeText("abcd");
    headless::PumpMessages();
    EXPECT_EQ(Text(e), "abc");
    std::vector<WORD> n = Notifications();
    EXPECT_EQ(std::count(n.begin(), n.end(), EN_CHANGE), 3);
    EXPECT_EQ(std::count(n.begin(), n.end(), EN_MAXTEXT), 1);
    // A replacement is cut to the room left.
    SendMessageA(e, EM_SETSEL, 0, 1);
    SendMessageA(e, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>("XYZ"));
    EXPECT_EQ(Text(e), "Xbc");
}

TEST_F(EditTest, PasswordShowsStarsButKeepsTheTextAndRefusesCopy) {
    HWND e = Edit(ES_PASSWORD | ES_AUTOHSCROLL);
    EXPECT_EQ(SendMessageA(e, EM_GETPASSWORDCHAR, 0, 0), '*');
    headless::TypeText("pw");
    headless::PumpMessages();
    EXPECT_EQ(Text(e), "pw");
    // Put something else on the clipboard, then try to copy the password.
    HWND other = Edit(ES_AUTOHSCROLL, "plain");
    SendMessageA(other, EM_SETSEL, 0, -1);
    SendMessageA(other, WM_COPY, 0, 0);
    SendMessageA(e, EM_SETSEL, 0, -1);
    SendMessageA(e, WM_COPY, 0, 0);
    SendMessageA(other, EM_SETSEL, 5, 5);
    SendMessageA(other, WM_PASTE, 0, 0);
    EXPECT_EQ(Text(other), "plainplain");
}

TEST_F(EditTest, ClipboardCutCopyPasteByKeys) {
    HWND e = Edit(ES_AUTOHSCROLL, "one two");
    SendMessageA(e, EM_SETSEL, 0, 3);
    headless::PressChord({VK_CONTROL, 'X'});
    headless::PumpMessages();
    EXPECT_EQ(Text(e), " two");
    SendMessageA(e, EM_SETSEL, 4, 4);
    headless::PressChord({VK_CONTROL, 'V'});
    headless::PressChord({VK_SHIFT, VK_INSERT});
    headless::PumpMessages();
    EXPECT_EQ(Text(e), " twooneone");
    ASSERT_TRUE(OpenClipboard(nullptr));
    auto* p = static_cast<const char*>(GlobalLock(GetClipboardData(CF_TEXT)));
    EXPECT_STREQ(p, "one");
    GlobalUnlock(GetClipboardData(CF_TEXT));
    CloseClipboard();
}

TEST_F(EditTest, MultiLineLinesAndLineMessages) {
    HWND e = Edit(ES_MULTILINE | ES_AUTOVSCROLL | ES_AUTOHSCROLL, "first\r\nsecond\r\n\r\nlast",
                  200, 100);
    EXPECT_EQ(SendMessageA(e, EM_GETLINECOUNT, 0, 0), 4);
    struct Line {
        int index;
        int start;
        int length;
        const char* text;
    } lines[] = {{0, 0, 5, "first"}, {1, 7, 6, "second"}, {2, 15, 0, ""}, {3, 17, 4, "last"}};
    for (const Line& l : lines) {
        EXPECT_EQ(SendMessageA(e, EM_LINEINDEX, WPARAM(l.index), 0), l.start);
        EXPECT_EQ(SendMessageA(e, EM_LINELENGTH, WPARAM(l.start), 0), l.length);
        EXPECT_EQ(SendMessageA(e, EM_LINEFROMCHAR, WPARAM(l.start), 0), l.index);
        char buf[32] = {};
        *reinterpret_cast<WORD*>(buf) = sizeof buf - 1;
        LRESULT n = SendMessageA(e, EM_GETLINE, WPARAM(l.index), reinterpret_cast<LPARAM>(buf));
        EXPECT_EQ(std::string(buf, size_t(n)), l.text);
    }
    EXPECT_EQ(SendMessageA(e, EM_LINEINDEX, 9, 0), -1);
    // Enter in a multi-line edit breaks the line; arrows move between lines.
    SendMessageA(e, EM_SETSEL, 2, 2);
    headless::PressKey(VK_DOWN);
    headless::PumpMessages();
    EXPECT_EQ(SendMessageA(e, EM_LINEFROMCHAR, WPARAM(-1), 0), 1);
    headless::PressKey(VK_HOME);
    headless::PressKey(VK_RETURN);
    headless::PumpMessages();
    EXPECT_EQ(SendMessageA(e, EM_GETLINECOUNT, 0, 0), 5);
}

TEST_F(EditTest, MultiLineWrapsLongTextToTheWidth) {
    HWND e = Edit(ES_MULTILINE, "", 80, 200);
    std::string text = "word word word word word word word word word word";
    SetWindowTextA(e, text.c_str());
    LRESULT lines = SendMessageA(e, EM_GETLINECOUNT, 0, 0);
    EXPECT_GT(lines, 2);
    // Wrapped lines begin at word starts and together hold every character.
    LRESULT total = 0;
    for (LRESULT i = 0; i < lines; ++i) {
        LRESULT start = SendMessageA(e, EM_LINEINDEX, WPARAM(i), 0);
        EXPECT_TRUE(start == 0 || text[size_t(start) - 1] == ' ') << start;
        total += SendMessageA(e, EM_LINELENGTH, WPARAM(start), 0);
    }
    EXPECT_EQ(total, LRESULT(text.size()));
}

TEST_F(EditTest, ModifyFlagAndNotificationsOfSetText) {
    HWND e = Edit(ES_AUTOHSCROLL);
    EXPECT_FALSE(SendMessageA(e, EM_GETMODIFY, 0, 0));
    headless::TypeText("x");
    headless::PumpMessages();
    EXPECT_TRUE(SendMessageA(e, EM_GETMODIFY, 0, 0));
    Log().clear();
    SetWindowTextA(e, "new");
    EXPECT_FALSE(SendMessageA(e, EM_GETMODIFY, 0, 0));
    EXPECT_EQ(Notifications(), (std::vector<WORD>{EN_UPDATE, EN_CHANGE}));
    EXPECT_EQ(GetWindowTextLengthA(e), 3);
    // A single-line edit keeps only the first line of what it is given.
    SetWindowTextA(e, "one\r\ntwo");
    EXPECT_EQ(Text(e), "one");
}

TEST_F(EditTest, MouseClickPlacesTheCaretAndDragSelects) {
    HWND e = Edit(ES_AUTOHSCROLL, "abcdefgh");
    LRESULT p3 = SendMessageA(e, EM_POSFROMCHAR, 3, 0);
    LRESULT p6 = SendMessageA(e, EM_POSFROMCHAR, 6, 0);
    POINT a{short(LOWORD(p3)) + 1, short(HIWORD(p3)) + 4};
    POINT b{short(LOWORD(p6)) + 1, short(HIWORD(p6)) + 4};
    ClientToScreen(e, &a);
    ClientToScreen(e, &b);
    headless::MoveMouse(a);
    headless::MouseDown();
    headless::MoveMouse(b);
    headless::MouseUp();
    headless::PumpMessages();
    EXPECT_EQ(Sel(e), (std::pair<DWORD, DWORD>{3, 6}));
}

} // namespace
} // namespace platform::user
