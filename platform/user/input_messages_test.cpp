// Keyboard and mouse input as messages: key data bits, characters,
// double clicks, capture, cursors and key state.
#include "platform/user/window_test_support.h"

using namespace platform::user;
using namespace platform::user::testing;

namespace {

std::vector<MSG> TakeAll() {
    std::vector<MSG> out;
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        out.push_back(m);
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
    return out;
}

std::vector<MSG> Only(const std::vector<MSG>& all, UINT first, UINT last) {
    std::vector<MSG> out;
    for (const MSG& m : all)
        if (m.message >= first && m.message <= last)
            out.push_back(m);
    return out;
}

TEST_F(WindowTest, KeyDataCarriesScanCodeAndStateBits) {
    HWND w = Make(WS_POPUP | WS_VISIBLE);
    TakeAll();
    headless::KeyDown(VK_LEFT);
    headless::KeyDown(VK_LEFT); // auto-repeat
    headless::KeyUp(VK_LEFT);
    headless::KeyDown(VK_MENU);
    headless::PressKey('X');
    headless::KeyUp(VK_MENU);
    struct Expect {
        UINT msg;
        WPARAM vk;
        DWORD data;
    };
    const Expect expected[] = {
        {WM_KEYDOWN, VK_LEFT, 0x014B0001},    // scan 0x4B, extended
        {WM_KEYDOWN, VK_LEFT, 0x414B0001},    // previous state down
        {WM_KEYUP, VK_LEFT, 0xC14B0001},      // transition and previous state
        {WM_SYSKEYDOWN, VK_MENU, 0x20380001}, // Alt: context bit
        {WM_SYSKEYDOWN, 'X', 0x202D0001},     {WM_SYSKEYUP, 'X', 0xE02D0001},
        {WM_KEYUP, VK_MENU, 0xC0380001},
    };
    std::vector<MSG> keys = Only(TakeAll(), WM_KEYDOWN, WM_SYSKEYUP);
    std::vector<MSG> noChars;
    for (const MSG& m : keys)
        if (m.message != WM_CHAR && m.message != WM_SYSCHAR)
            noChars.push_back(m);
    ASSERT_EQ(noChars.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(noChars[i].message, expected[i].msg) << i;
        EXPECT_EQ(noChars[i].wParam, expected[i].vk) << i;
        EXPECT_EQ(DWORD(noChars[i].lParam), expected[i].data) << std::hex << i;
        EXPECT_EQ(noChars[i].hwnd, w);
    }
}

TEST_F(WindowTest, TranslateMessageMakesCharacters) {
    HWND w = Make(WS_POPUP | WS_VISIBLE);
    TakeAll();
    headless::TypeText("aZ1!");
    headless::PressChord({VK_CONTROL, 'C'});
    headless::PressKey(VK_CAPITAL);
    headless::PressKey('Q');
    headless::PressKey(VK_CAPITAL);
    headless::PressKey(VK_RETURN);
    headless::PressKey(VK_LEFT); // no character
    std::string chars;
    for (const MSG& m : TakeAll())
        if (m.message == WM_CHAR) {
            EXPECT_EQ(m.hwnd, w);
            chars += char(m.wParam);
        }
    EXPECT_EQ(chars, std::string("aZ1!\x03Q\r"));
}

TEST_F(WindowTest, KeysWithoutFocusGoToTheActiveWindowAsSystemKeys) {
    HWND w = Make(WS_POPUP | WS_VISIBLE);
    TakeAll();
    SetFocus(nullptr);
    headless::PressKey('K');
    std::vector<MSG> keys = Only(TakeAll(), WM_KEYDOWN, WM_SYSKEYUP);
    ASSERT_FALSE(keys.empty());
    EXPECT_EQ(keys[0].message, UINT(WM_SYSKEYDOWN));
    EXPECT_EQ(keys[0].hwnd, w);
}

struct ClickCase {
    const char* cls;
    DWORD gapMs;
    std::vector<UINT> expected;
};

void PrintTo(const ClickCase& c, std::ostream* os) {
    *os << c.cls;
}

class DoubleClicks : public WindowTest, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(DoubleClicks, ArriveAsDownUpDblclkUp) {
    const ClickCase& c = GetParam();
    HWND w = Make(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, 0, c.cls);
    TakeAll();
    headless::Click(POINT{20, 20});
    headless::AdvanceInputClock(c.gapMs);
    headless::Click(POINT{21, 20});
    headless::AdvanceInputClock(c.gapMs);
    headless::Click(POINT{21, 21});
    std::vector<UINT> got;
    for (const MSG& m : Only(TakeAll(), WM_LBUTTONDOWN, WM_MBUTTONDBLCLK))
        got.push_back(m.message);
    EXPECT_EQ(got, c.expected) << Names(got);
    EXPECT_TRUE(w);
}

INSTANTIATE_TEST_SUITE_P(Classes, DoubleClicks,
                         ::testing::Values(ClickCase{"RecorderDbl",
                                                     0,
                                                     {WM_LBUTTONDOWN, WM_LBUTTONUP,
                                                      WM_LBUTTONDBLCLK, WM_LBUTTONUP,
                                                      WM_LBUTTONDOWN, WM_LBUTTONUP}},
                                           ClickCase{"Recorder",
                                                     0,
                                                     {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDOWN,
                                                      WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP}},
                                           ClickCase{"RecorderDbl",
                                                     2000,
                                                     {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDOWN,
                                                      WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP}}),
                         [](const auto& info) {
                             return std::string(info.param.cls) +
                                    (info.param.gapMs ? "Slow" : "Quick");
                         });

TEST_F(WindowTest, MouseMessagesCarryClientPointsAndKeys) {
    HWND w = Make(WS_POPUP | WS_VISIBLE | WS_CAPTION, 50, 40, 200, 150);
    TakeAll();
    POINT origin{0, 0};
    ClientToScreen(w, &origin);
    headless::MoveMouse(POINT{origin.x + 5, origin.y + 6});
    headless::MoveMouse(POINT{origin.x + 7, origin.y + 8});
    headless::KeyDown(VK_SHIFT);
    headless::Click(POINT{origin.x + 7, origin.y + 8}, MouseButton::Right);
    headless::KeyUp(VK_SHIFT);
    headless::Click(POINT{60, 45}); // on the caption
    std::vector<MSG> all = TakeAll();
    std::vector<MSG> mouse = Only(all, WM_MOUSEFIRST, WM_MOUSELAST);
    for (const MSG& m : Only(all, WM_NCMOUSEMOVE, WM_NCMBUTTONDBLCLK))
        mouse.push_back(m);
    std::vector<std::pair<UINT, LPARAM>> got;
    for (const MSG& m : mouse)
        if (m.message != WM_NCMOUSEMOVE && !(m.message == WM_MOUSEMOVE && got.size() > 0))
            got.emplace_back(m.message, m.message == WM_RBUTTONDOWN ? LPARAM(m.wParam) : m.lParam);
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(got[0], std::make_pair(UINT(WM_MOUSEMOVE), MAKELPARAM(7, 8))) << "moves are merged";
    EXPECT_EQ(got[1], std::make_pair(UINT(WM_RBUTTONDOWN), LPARAM(MK_RBUTTON | MK_SHIFT)));
    bool caption = false;
    for (const MSG& m : mouse)
        if (m.message == WM_NCLBUTTONDOWN && m.wParam == HTCAPTION)
            caption = m.lParam == MAKELPARAM(60, 45);
    EXPECT_TRUE(caption) << "non-client buttons carry the hit code and screen points";
}

TEST_F(WindowTest, CaptureTakesTheMouseAndAnnouncesItsEnd) {
    HWND a = Make(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    HWND b = Make(WS_POPUP | WS_VISIBLE, 200, 0, 100, 100);
    TakeAll();
    EXPECT_EQ(SetCapture(a), nullptr);
    headless::Click(POINT{250, 50}); // over b
    std::vector<MSG> got = Only(TakeAll(), WM_LBUTTONDOWN, WM_LBUTTONUP);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].hwnd, a);
    EXPECT_EQ(got[0].lParam, MAKELPARAM(250, 50)) << "client points of the capture window";
    Log().clear();
    EXPECT_EQ(SetCapture(b), a);
    ReleaseCapture();
    std::vector<std::pair<HWND, LPARAM>> changes;
    for (const Seen& s : Log())
        if (s.msg == WM_CAPTURECHANGED)
            changes.emplace_back(s.hwnd, s.lParam);
    EXPECT_EQ(changes, (std::vector<std::pair<HWND, LPARAM>>{{a, LPARAM(b)}, {b, 0}}));
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(WindowTest, ClickActivatesAndDisabledOwnerSendsItToThePopup) {
    HWND owner = Make(WS_POPUP | WS_VISIBLE, 0, 0, 300, 300);
    HWND other = Make(WS_POPUP | WS_VISIBLE, 400, 0, 100, 100);
    TakeAll();
    EXPECT_EQ(GetActiveWindow(), other);
    Log().clear();
    headless::Click(POINT{10, 10});
    TakeAll();
    EXPECT_EQ(GetActiveWindow(), owner);
    bool mouseActivate = false;
    for (const Seen& s : Log())
        mouseActivate |= s.hwnd == owner && s.msg == WM_MOUSEACTIVATE;
    EXPECT_TRUE(mouseActivate);

    HWND modal = Make(WS_POPUP | WS_VISIBLE, 50, 50, 100, 100, owner);
    EnableWindow(owner, FALSE);
    SetActiveWindow(other);
    TakeAll();
    Log().clear();
    headless::Click(POINT{10, 10});
    TakeAll();
    EXPECT_EQ(GetActiveWindow(), modal) << "a click on the disabled owner brings the modal up";
    for (const Seen& s : Log())
        EXPECT_NE(s.msg, UINT(WM_LBUTTONDOWN)) << "the disabled window gets no click";
}

TEST_F(WindowTest, KeyStateFollowsRetrievalAsyncStateFollowsInput) {
    Make(WS_POPUP | WS_VISIBLE);
    TakeAll();
    headless::KeyDown(VK_SHIFT);
    EXPECT_TRUE(GetAsyncKeyState(VK_SHIFT) & 0x8000);
    EXPECT_FALSE(GetKeyState(VK_SHIFT) & 0x8000) << "not yet taken from the queue";
    TakeAll();
    EXPECT_TRUE(GetKeyState(VK_SHIFT) & 0x8000);
    headless::KeyUp(VK_SHIFT);
    TakeAll();
    EXPECT_FALSE(GetKeyState(VK_SHIFT) & 0x8000);
    headless::PressKey(VK_CAPITAL);
    TakeAll();
    EXPECT_EQ(GetKeyState(VK_CAPITAL) & 1, 1) << "toggled";
    BYTE state[256];
    GetKeyboardState(state);
    EXPECT_EQ(state[VK_CAPITAL] & 1, 1);
}

TEST_F(WindowTest, SetCursorUsesTheClassCursorAndShowCursorCounts) {
    static HCURSOR cross = LoadCursorA(nullptr, IDC_CROSS);
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hCursor = cross;
    wc.lpszClassName = "CrossCursor";
    RegisterClassA(&wc);
    HWND w = CreateWindowExA(0, "CrossCursor", "", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr,
                             nullptr, nullptr, nullptr);
    TakeAll();
    SetCursor(LoadCursorA(nullptr, IDC_ARROW));
    headless::MoveMouse(POINT{50, 50});
    TakeAll();
    EXPECT_EQ(GetCursor(), cross);
    EXPECT_EQ(LoadCursorA(nullptr, IDC_CROSS), cross) << "standard cursors are shared";
    EXPECT_EQ(ShowCursor(FALSE), -1);
    EXPECT_EQ(ShowCursor(FALSE), -2);
    EXPECT_EQ(ShowCursor(TRUE), -1);
    EXPECT_EQ(ShowCursor(TRUE), 0);
    SetCursorPos(30, 40);
    POINT p;
    GetCursorPos(&p);
    EXPECT_EQ(p.x, 30);
    EXPECT_EQ(p.y, 40);
    RECT clip{0, 0, 20, 20};
    ClipCursor(&clip);
    SetCursorPos(100, 100);
    GetCursorPos(&p);
    EXPECT_EQ(p.x, 19) << "held inside the clip rectangle";
    ClipCursor(nullptr);
    DestroyWindow(w);
}

TEST_F(WindowTest, FocusMessagesPairUp) {
    HWND top = Make(WS_POPUP | WS_VISIBLE);
    HWND a = Make(WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, top);
    HWND b = Make(WS_CHILD | WS_VISIBLE, 20, 0, 10, 10, top);
    TakeAll();
    SetFocus(a);
    Log().clear();
    EXPECT_EQ(SetFocus(b), a);
    std::vector<std::pair<HWND, UINT>> got;
    for (const Seen& s : Log())
        if (s.msg == WM_SETFOCUS || s.msg == WM_KILLFOCUS)
            got.emplace_back(s.hwnd, s.msg);
    EXPECT_EQ(got, (std::vector<std::pair<HWND, UINT>>{{a, WM_KILLFOCUS}, {b, WM_SETFOCUS}}));
    DestroyWindow(b);
    EXPECT_EQ(GetFocus(), top) << "the focus goes to the parent of a destroyed child";
}

} // namespace
