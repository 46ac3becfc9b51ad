// Menus: the item calls, templates, TrackPopupMenu driven by injected keys
// and clicks, its notifications, and the menu bar from the keyboard.
#include "platform/user/window_test_support.h"

using namespace platform::user;
using namespace platform::user::testing;

namespace {

HMENU SampleMenu() {
    HMENU more = CreatePopupMenu();
    AppendMenuA(more, MF_STRING, 201, "&Alpha");
    AppendMenuA(more, MF_STRING, 202, "&Beta");
    HMENU m = CreatePopupMenu();
    AppendMenuA(m, MF_STRING, 101, "&Open\tCtrl+O");
    AppendMenuA(m, MF_STRING, 102, "&Save");
    AppendMenuA(m, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(m, MF_STRING | MF_GRAYED, 103, "&Disabled");
    AppendMenuA(m, MF_POPUP, reinterpret_cast<UINT_PTR>(more), "&More");
    return m;
}

struct TrackCase {
    const char* name;
    std::vector<int> keys; // virtual keys; lower-case letters are typed
    UINT expected;
};

void PrintTo(const TrackCase& c, std::ostream* os) {
    *os << c.name;
}

class TrackByKeys : public WindowTest, public ::testing::WithParamInterface<TrackCase> {};

TEST_P(TrackByKeys, ChoosesTheItem) {
    HWND owner = Make(WS_POPUP | WS_VISIBLE, 0, 0, 300, 300);
    headless::PumpMessages();
    for (int k : GetParam().keys) {
        if (k >= 'a' && k <= 'z')
            headless::TypeText(std::string(1, char(k)));
        else
            headless::PressKey(k);
    }
    HMENU menu = SampleMenu();
    UINT got = UINT(TrackPopupMenu(menu, TPM_RETURNCMD, 100, 100, 0, owner, nullptr));
    EXPECT_EQ(got, GetParam().expected);
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(FindWindowA("#32768", nullptr), nullptr) << "the popup windows are gone";
    DestroyMenu(menu);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, TrackByKeys,
    ::testing::Values(
        TrackCase{"DownEnter", {VK_DOWN, VK_RETURN}, 101},
        TrackCase{"SecondItem", {VK_DOWN, VK_DOWN, VK_RETURN}, 102},
        TrackCase{"SeparatorSkipped", {VK_DOWN, VK_DOWN, VK_DOWN, VK_UP, VK_RETURN}, 102},
        TrackCase{"DisabledDoesNothing", {VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN, VK_ESCAPE}, 0},
        TrackCase{"UpWrapsIntoSubmenu", {VK_UP, VK_RIGHT, VK_DOWN, VK_RETURN}, 202},
        TrackCase{"LeftClosesSubmenu", {VK_UP, VK_RIGHT, VK_LEFT, VK_UP, VK_UP, VK_RETURN}, 102},
        TrackCase{"Mnemonic", {'s'}, 102}, TrackCase{"MnemonicIntoSubmenu", {'m', 'b'}, 202},
        TrackCase{"Escape", {VK_ESCAPE}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowTest, TrackPopupMenuNotifiesAndPostsTheCommand) {
    HWND owner = Make(WS_POPUP | WS_VISIBLE, 0, 0, 300, 300);
    headless::PumpMessages();
    headless::PressKey(VK_DOWN);
    headless::PressKey(VK_RETURN);
    HMENU menu = SampleMenu();
    Log().clear();
    EXPECT_TRUE(TrackPopupMenu(menu, 0, 50, 50, 0, owner, nullptr));
    std::vector<UINT> got;
    for (const Seen& s : Log())
        if (s.hwnd == owner && s.msg != WM_NCACTIVATE && s.msg != WM_CAPTURECHANGED)
            got.push_back(s.msg);
    std::vector<UINT> expected{WM_ENTERMENULOOP, WM_INITMENU,   WM_INITMENUPOPUP,
                               WM_MENUSELECT,    WM_MENUSELECT, WM_EXITMENULOOP};
    EXPECT_EQ(got, expected) << Names(got);
    const Seen* closed = nullptr;
    for (const Seen& s : Log())
        if (s.msg == WM_MENUSELECT)
            closed = &s;
    ASSERT_TRUE(closed);
    EXPECT_EQ(HIWORD(closed->wParam), 0xFFFF) << "the last select says the menu closed";
    Log().clear();
    headless::PumpMessages();
    bool command = false;
    for (const Seen& s : Log())
        command |= s.hwnd == owner && s.msg == WM_COMMAND && LOWORD(s.wParam) == 101;
    EXPECT_TRUE(command);
    DestroyMenu(menu);
}

TEST_F(WindowTest, TrackPopupMenuByMouse) {
    HWND owner = Make(WS_POPUP | WS_VISIBLE, 0, 0, 300, 300);
    headless::PumpMessages();
    HMENU menu = SampleMenu();
    // The popup opens at (100, 100); items are 18 pixels high inside a
    // 3-pixel border.
    headless::Click(POINT{110, 100 + 3 + 18 + 9});
    EXPECT_EQ(UINT(TrackPopupMenu(menu, TPM_RETURNCMD, 100, 100, 0, owner, nullptr)), 102u);
    headless::Click(POINT{5, 290}); // outside: closes with nothing chosen
    EXPECT_EQ(UINT(TrackPopupMenu(menu, TPM_RETURNCMD, 100, 100, 0, owner, nullptr)), 0u);
    DestroyMenu(menu);
}

TEST_F(WindowTest, MenuBarFromAltAndMnemonic) {
    HMENU file = CreatePopupMenu();
    AppendMenuA(file, MF_STRING, 300, "&New");
    AppendMenuA(file, MF_STRING, 301, "&Quit");
    HMENU bar = CreateMenu();
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), "&File");
    HWND w = CreateWindowExA(0, "Recorder", "bar", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200,
                             nullptr, bar, nullptr, nullptr);
    headless::PumpMessages();
    RECT wr, cr;
    GetWindowRect(w, &wr);
    POINT origin{0, 0};
    ClientToScreen(w, &origin);
    EXPECT_EQ(origin.y - wr.top, 4 + 19 + 19) << "frame, caption and menu bar";
    GetClientRect(w, &cr);
    headless::KeyDown(VK_MENU);
    headless::PressKey('F');
    headless::KeyUp(VK_MENU);
    headless::PressKey(VK_DOWN);
    headless::PressKey(VK_RETURN);
    Log().clear();
    headless::PumpMessages();
    headless::PumpMessages();
    UINT command = 0;
    for (const Seen& s : Log())
        if (s.hwnd == w && s.msg == WM_COMMAND)
            command = LOWORD(s.wParam);
    EXPECT_EQ(command, 301u);
    EXPECT_EQ(GetMenu(w), bar);
}

TEST_F(WindowTest, MenuItemCalls) {
    HMENU m = SampleMenu();
    EXPECT_EQ(GetMenuItemCount(m), 5);
    EXPECT_EQ(GetMenuItemID(m, 1), 102u);
    EXPECT_EQ(GetMenuItemID(m, 4), UINT(-1)) << "a popup has no id";
    EXPECT_EQ(GetMenuState(m, 103, MF_BYCOMMAND), UINT(MF_GRAYED));
    EXPECT_EQ(GetMenuState(m, 4, MF_BYPOSITION), UINT((2 << 8) | MF_POPUP))
        << "item count in the high byte";
    EXPECT_EQ(GetMenuState(m, 201, MF_BYCOMMAND), 0u) << "commands are found in submenus";
    EXPECT_EQ(CheckMenuItem(m, 102, MF_CHECKED), DWORD(MF_UNCHECKED));
    EXPECT_EQ(CheckMenuItem(m, 102, MF_UNCHECKED), DWORD(MF_CHECKED));
    EXPECT_EQ(EnableMenuItem(m, 103, MF_ENABLED), BOOL(MF_GRAYED));
    EXPECT_EQ(EnableMenuItem(m, 999, MF_ENABLED), -1);
    char text[32];
    EXPECT_EQ(GetMenuStringA(m, 0, text, sizeof text, MF_BYPOSITION), 12);
    EXPECT_STREQ(text, "&Open\tCtrl+O");
    EXPECT_TRUE(InsertMenuA(m, 102, MF_BYCOMMAND | MF_STRING, 150, "Inserted"));
    EXPECT_EQ(GetMenuItemID(m, 1), 150u) << "inserted before the command";
    EXPECT_TRUE(ModifyMenuA(m, 150, MF_BYCOMMAND | MF_STRING, 151, "Changed"));
    EXPECT_EQ(GetMenuItemID(m, 1), 151u);
    HMENU sub = GetSubMenu(m, 5);
    EXPECT_TRUE(RemoveMenu(m, 5, MF_BYPOSITION));
    EXPECT_TRUE(IsMenu(sub)) << "RemoveMenu leaves the submenu alive";
    EXPECT_TRUE(DeleteMenu(m, 151, MF_BYCOMMAND));
    EXPECT_FALSE(DeleteMenu(m, 151, MF_BYCOMMAND));
    EXPECT_TRUE(CheckMenuRadioItem(m, 101, 102, 102, MF_BYCOMMAND));
    EXPECT_EQ(GetMenuState(m, 102, MF_BYCOMMAND) & MF_CHECKED, UINT(MF_CHECKED));
    EXPECT_TRUE(DestroyMenu(m));
    EXPECT_FALSE(IsMenu(m));
    EXPECT_TRUE(DestroyMenu(sub));
    EXPECT_EQ(GetMenuItemCount(m), -1);
}

std::vector<BYTE> MenuTemplate() {
    std::vector<BYTE> t{0, 0, 0, 0};
    auto word = [&](WORD v) {
        t.push_back(BYTE(v));
        t.push_back(BYTE(v >> 8));
    };
    auto text = [&](const char* s) {
        for (; *s; ++s)
            word(WORD(*s));
        word(0);
    };
    word(MF_POPUP | MF_END);
    text("&File");
    word(0);
    word(100);
    text("&Open");
    word(0);
    word(0);
    text(""); // separator
    word(MF_END | MF_GRAYED);
    word(101);
    text("E&xit");
    return t;
}

TEST_F(WindowTest, MenuTemplatesAndDamagedOnes) {
    std::vector<BYTE> t = MenuTemplate();
    HMENU m = LoadMenuIndirectA(t.data());
    ASSERT_TRUE(m);
    EXPECT_EQ(GetMenuItemCount(m), 1);
    HMENU file = GetSubMenu(m, 0);
    ASSERT_TRUE(file);
    EXPECT_EQ(GetMenuItemCount(file), 3);
    EXPECT_EQ(GetMenuState(file, 1, MF_BYPOSITION), UINT(MF_SEPARATOR));
    EXPECT_EQ(GetMenuState(file, 101, MF_BYCOMMAND), UINT(MF_GRAYED));
    DestroyMenu(m);
    // Every truncation of the template fails cleanly.
    for (size_t cut = 0; cut < t.size(); ++cut) {
        std::vector<BYTE> part(t.begin(), t.begin() + long(cut));
        part.resize(cut + 2, 0xFF); // no terminating MF_END in sight
        std::vector<BYTE> padded = part;
        padded.resize(65536 + 8, 0xFF);
        HMENU bad = LoadMenuIndirectA(padded.data());
        if (bad)
            DestroyMenu(bad);
    }
    EXPECT_EQ(LoadMenuA(nullptr, reinterpret_cast<LPCSTR>(4113)), nullptr) << "no such resource";
}

} // namespace

namespace {

TEST_F(WindowTest, AltSpaceOpensTheSystemMenuWhoseCloseClosesTheWindow) {
    HWND w = Make(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 10, 10, 200, 100);
    headless::PumpMessages();
    headless::KeyDown(VK_MENU);
    headless::PressKey(VK_SPACE);
    headless::KeyUp(VK_MENU);
    headless::PressKey(VK_UP); // wraps to the last item, Close
    headless::PressKey(VK_RETURN);
    headless::PumpMessages();
    EXPECT_FALSE(IsWindow(w));
}

} // namespace
