// Message orders of creation, showing, destruction and activation, and the
// window and class longs.
#include "platform/user/window_test_support.h"

using namespace platform::user;
using namespace platform::user::testing;

namespace {

struct CreationCase {
    const char* name;
    DWORD style;
    bool child;
    std::vector<UINT> expected;
};

void PrintTo(const CreationCase& c, std::ostream* os) {
    *os << c.name;
}

class CreationOrder : public WindowTest, public ::testing::WithParamInterface<CreationCase> {};

TEST_P(CreationOrder, FollowsWin32) {
    const CreationCase& c = GetParam();
    HWND parent = nullptr;
    if (c.child) {
        parent = Make(WS_POPUP | WS_VISIBLE, 0, 0, 300, 300);
        headless::PumpMessages();
    }
    Log().clear();
    HWND w = Make(c.style, 10, 10, 100, 80, parent);
    ASSERT_TRUE(w);
    std::vector<UINT> got = Messages(w);
    EXPECT_EQ(got, c.expected) << Names(got);
}

INSTANTIATE_TEST_SUITE_P(
    Styles, CreationOrder,
    ::testing::Values(
        CreationCase{"HiddenPopup",
                     WS_POPUP,
                     false,
                     {WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE, WM_MOVE}},
        CreationCase{"HiddenOverlapped",
                     WS_OVERLAPPEDWINDOW,
                     false,
                     {WM_GETMINMAXINFO, WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE}},
        CreationCase{"VisibleOverlapped",
                     WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                     false,
                     {WM_GETMINMAXINFO, WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SHOWWINDOW,
                      WM_WINDOWPOSCHANGING, WM_ACTIVATEAPP, WM_NCACTIVATE, WM_ACTIVATE, WM_SETFOCUS,
                      WM_NCPAINT, WM_ERASEBKGND, WM_WINDOWPOSCHANGED, WM_SIZE, WM_MOVE}},
        CreationCase{"VisiblePopup",
                     WS_POPUP | WS_VISIBLE,
                     false,
                     {WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE, WM_MOVE, WM_SHOWWINDOW,
                      WM_WINDOWPOSCHANGING, WM_ACTIVATEAPP, WM_NCACTIVATE, WM_ACTIVATE, WM_SETFOCUS,
                      WM_NCPAINT, WM_ERASEBKGND, WM_WINDOWPOSCHANGED}},
        CreationCase{"VisibleChild",
                     WS_CHILD | WS_VISIBLE | WS_BORDER,
                     true,
                     {WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE, WM_MOVE, WM_SHOWWINDOW,
                      WM_WINDOWPOSCHANGING, WM_NCPAINT, WM_ERASEBKGND, WM_WINDOWPOSCHANGED}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowTest, OverlappedWindowGetsSizeAndMoveAtFirstShowOnly) {
    HWND w = Make(WS_OVERLAPPEDWINDOW);
    ShowWindow(w, SW_SHOW);
    ShowWindow(w, SW_HIDE);
    Log().clear();
    ShowWindow(w, SW_SHOW);
    std::vector<UINT> got = Messages(w);
    EXPECT_EQ(std::count(got.begin(), got.end(), UINT(WM_SIZE)), 0) << Names(got);
}

TEST_F(WindowTest, ChildCreationNotifiesParent) {
    HWND parent = Make(WS_POPUP);
    Log().clear();
    HWND child = Make(WS_CHILD, 0, 0, 10, 10, parent, 0, "Recorder", 42);
    HWND quiet = Make(WS_CHILD, 0, 0, 10, 10, parent, WS_EX_NOPARENTNOTIFY);
    std::vector<Seen> notes;
    for (const Seen& s : Log())
        if (s.hwnd == parent && s.msg == WM_PARENTNOTIFY)
            notes.push_back(s);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(LOWORD(notes[0].wParam), WM_CREATE);
    EXPECT_EQ(HIWORD(notes[0].wParam), 42);
    EXPECT_EQ(reinterpret_cast<HWND>(notes[0].lParam), child);
    EXPECT_TRUE(quiet);
}

TEST_F(WindowTest, DestroyOrderIsOwnedFirstThenParentDownAndChildrenUp) {
    HWND p = Make(WS_POPUP);
    HWND c1 = Make(WS_CHILD, 0, 0, 50, 50, p, WS_EX_NOPARENTNOTIFY);
    HWND g = Make(WS_CHILD, 0, 0, 10, 10, c1, WS_EX_NOPARENTNOTIFY);
    HWND c2 = Make(WS_CHILD, 0, 0, 50, 50, p, WS_EX_NOPARENTNOTIFY);
    HWND owned = Make(WS_POPUP, 0, 0, 50, 50, p);
    Log().clear();
    ASSERT_TRUE(DestroyWindow(p));
    std::vector<std::pair<HWND, UINT>> got;
    for (const Seen& s : Log())
        if (s.msg == WM_DESTROY || s.msg == WM_NCDESTROY)
            got.emplace_back(s.hwnd, s.msg);
    std::vector<std::pair<HWND, UINT>> expected = {
        {owned, WM_DESTROY}, {owned, WM_NCDESTROY}, {p, WM_DESTROY},    {c2, WM_DESTROY},
        {c1, WM_DESTROY},    {g, WM_DESTROY},       {c2, WM_NCDESTROY}, {g, WM_NCDESTROY},
        {c1, WM_NCDESTROY},  {p, WM_NCDESTROY}};
    EXPECT_EQ(got, expected);
    for (HWND h : {p, c1, g, c2, owned})
        EXPECT_FALSE(IsWindow(h));
    EXPECT_FALSE(IsWindow(p)) << "a destroyed handle must stay invalid";
    EXPECT_EQ(SendMessageA(p, WM_USER, 0, 0), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(WindowTest, FailedCreateReturnsNullAndCleansUp) {
    static int destroyed = 0;
    WNDCLASSA wc{};
    wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_CREATE)
            return -1;
        if (m == WM_NCDESTROY)
            ++destroyed;
        return DefWindowProcA(h, m, w, l);
    };
    wc.lpszClassName = "Refuses";
    ASSERT_TRUE(RegisterClassA(&wc));
    EXPECT_EQ(CreateWindowExA(0, "Refuses", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                              nullptr),
              nullptr);
    EXPECT_EQ(destroyed, 1);
    EXPECT_TRUE(UnregisterClassA("Refuses", nullptr)) << "no window of the class may remain";
}

TEST_F(WindowTest, ActivationOrderBetweenTwoWindows) {
    HWND a = Make(WS_POPUP | WS_VISIBLE);
    headless::PumpMessages();
    Log().clear();
    HWND b = Make(WS_POPUP | WS_VISIBLE);
    std::vector<std::pair<HWND, UINT>> got;
    for (const Seen& s : Log())
        if (s.msg == WM_NCACTIVATE || s.msg == WM_ACTIVATE || s.msg == WM_ACTIVATEAPP ||
            s.msg == WM_SETFOCUS || s.msg == WM_KILLFOCUS)
            got.emplace_back(s.hwnd, s.msg);
    std::vector<std::pair<HWND, UINT>> expected = {{a, WM_NCACTIVATE}, {a, WM_ACTIVATE},
                                                   {b, WM_NCACTIVATE}, {b, WM_ACTIVATE},
                                                   {a, WM_KILLFOCUS},  {b, WM_SETFOCUS}};
    EXPECT_EQ(got, expected);
    EXPECT_EQ(GetActiveWindow(), b);
    EXPECT_EQ(GetFocus(), b);
}

int CountActivateApp(WPARAM value) {
    int n = 0;
    for (const Seen& s : Log())
        n += s.msg == WM_ACTIVATEAPP && s.wParam == value;
    return n;
}

TEST_F(WindowTest, PanelOverFullScreenWindowKeepsApplicationActive) {
    HWND show = Make(WS_POPUP | WS_VISIBLE, 0, 0, 640, 480);
    EXPECT_EQ(CountActivateApp(TRUE), 1);
    Log().clear();
    HWND panel = Make(WS_POPUP | WS_CAPTION | WS_VISIBLE, 100, 100, 200, 100, show);
    HWND dialog = Make(WS_POPUP | WS_CAPTION, 150, 150, 200, 100, show);
    ShowWindow(dialog, SW_SHOW);
    DestroyWindow(dialog);
    EXPECT_EQ(CountActivateApp(TRUE), 0);
    EXPECT_EQ(CountActivateApp(FALSE), 0);
    EXPECT_EQ(GetTopWindow(nullptr), panel) << "the panel lies above the show window";
    EXPECT_EQ(GetActiveWindow(), show) << "activation went back to the dialog's owner";
    EXPECT_EQ(GetWindow(panel, GW_OWNER), show);
}

TEST_F(WindowTest, ActivateAppFollowsTheApplicationFocus) {
    HWND a = Make(WS_POPUP | WS_VISIBLE);
    HWND b = Make(WS_POPUP);
    Log().clear();
    headless::SetApplicationFocus(false);
    EXPECT_EQ(CountActivateApp(FALSE), 2) << "every top-level window hears it";
    EXPECT_EQ(GetActiveWindow(), nullptr);
    EXPECT_EQ(GetFocus(), nullptr);
    Log().clear();
    headless::SetApplicationFocus(true);
    EXPECT_EQ(CountActivateApp(TRUE), 2);
    EXPECT_EQ(GetActiveWindow(), a);
    EXPECT_TRUE(b);
    Log().clear();
    DestroyWindow(a);
    EXPECT_EQ(CountActivateApp(FALSE), 2) << "the last window that could be active went away";
}

TEST_F(WindowTest, ZOrderKeepsTopmostBandAndOwnedAboveOwner) {
    HWND owner = Make(WS_POPUP | WS_VISIBLE);
    HWND owned = Make(WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, owner);
    HWND topmost = Make(WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, WS_EX_TOPMOST);
    HWND other = Make(WS_POPUP | WS_VISIBLE);
    EXPECT_EQ(GetTopWindow(nullptr), topmost)
        << "a normal window never rises above the topmost band";
    BringWindowToTop(owner);
    EXPECT_EQ(GetWindow(topmost, GW_HWNDNEXT), owned) << "the owned window moves up with its owner";
    EXPECT_EQ(GetWindow(owned, GW_HWNDNEXT), owner);
    EXPECT_EQ(GetWindow(owner, GW_HWNDNEXT), other);
    SetWindowPos(owned, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_EQ(GetWindow(owned, GW_HWNDNEXT), owner) << "an owned window stays above its owner";
    SetWindowPos(other, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_TRUE(GetWindowLongA(other, GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_EQ(GetTopWindow(nullptr), other);
}

TEST_F(WindowTest, GeometryOfFramesAndCoordinates) {
    struct Case {
        DWORD style;
        DWORD exStyle;
        RECT inset; // client edges inside the window rectangle
    };
    const Case cases[] = {
        {WS_POPUP, 0, {0, 0, 0, 0}},
        {WS_POPUP | WS_BORDER, 0, {1, 1, 1, 1}},
        {WS_POPUP | WS_DLGFRAME, 0, {3, 3, 3, 3}},
        {WS_POPUP | WS_CAPTION, 0, {3, 3 + 19, 3, 3}},
        {WS_POPUP | WS_CAPTION | WS_THICKFRAME, 0, {4, 4 + 19, 4, 4}},
        {WS_POPUP | WS_CAPTION, WS_EX_TOOLWINDOW, {3, 3 + 15, 3, 3}},
        {WS_POPUP | WS_BORDER | WS_VSCROLL, WS_EX_CLIENTEDGE, {3, 3, 3 + 16, 3}},
    };
    for (const Case& c : cases) {
        HWND w = Make(c.style, 20, 30, 200, 150, nullptr, c.exStyle);
        RECT wr, cr;
        GetWindowRect(w, &wr);
        GetClientRect(w, &cr);
        POINT origin{0, 0};
        ClientToScreen(w, &origin);
        EXPECT_EQ(origin.x - wr.left, c.inset.left) << std::hex << c.style;
        EXPECT_EQ(origin.y - wr.top, c.inset.top) << std::hex << c.style;
        EXPECT_EQ(wr.right - (origin.x + cr.right), c.inset.right) << std::hex << c.style;
        EXPECT_EQ(wr.bottom - (origin.y + cr.bottom), c.inset.bottom) << std::hex << c.style;
        RECT adj = cr;
        if (!(c.style & WS_VSCROLL)) {
            AdjustWindowRectEx(&adj, c.style, FALSE, c.exStyle);
            EXPECT_EQ(adj.right - adj.left, 200) << std::hex << c.style;
            EXPECT_EQ(adj.bottom - adj.top, 150) << std::hex << c.style;
        }
        DestroyWindow(w);
    }
    HWND parent = Make(WS_POPUP | WS_BORDER, 100, 100, 300, 300);
    HWND child = Make(WS_CHILD | WS_VISIBLE, 10, 20, 50, 50, parent);
    POINT p{5, 5};
    MapWindowPoints(child, parent, &p, 1);
    EXPECT_EQ(p.x, 15);
    EXPECT_EQ(p.y, 25);
    ClientToScreen(parent, &p);
    EXPECT_EQ(p.x, 100 + 1 + 15);
    ShowWindow(parent, SW_SHOWNA);
    EXPECT_EQ(WindowFromPoint(POINT{100 + 1 + 15, 100 + 1 + 25}), child);
    EXPECT_EQ(ChildWindowFromPoint(parent, POINT{15, 25}), child);
    EXPECT_EQ(ChildWindowFromPoint(parent, POINT{200, 200}), parent);
    EnableWindow(child, FALSE);
    EXPECT_EQ(WindowFromPoint(POINT{100 + 1 + 15, 100 + 1 + 25}), parent)
        << "a disabled child leaves the point to its parent";
}

TEST_F(WindowTest, WindowLongsExtraBytesAndSubclassing) {
    HWND w = Make(WS_POPUP);
    // Offsets count in 32-bit longs, yet each holds a whole pointer.
    int probe = 0;
    SetWindowLongA(w, 0, reinterpret_cast<LONG_PTR>(&probe));
    SetWindowLongA(w, 4, 7);
    EXPECT_EQ(GetWindowLongA(w, 0), reinterpret_cast<LONG_PTR>(&probe));
    EXPECT_EQ(GetWindowLongA(w, 4), 7);
    SetLastError(0);
    EXPECT_EQ(GetWindowLongA(w, 16), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_INDEX)) << "16 + 4 bytes lie past cbWndExtra";
    SetWindowLongA(w, GWL_USERDATA, 99);
    EXPECT_EQ(GetWindowLongA(w, GWL_USERDATA), 99);

    static WNDPROC previous = nullptr;
    static int seen = 0;
    WNDPROC sub = [](HWND h, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_USER + 1)
            return ++seen, 5;
        return CallWindowProcA(previous, h, m, wp, lp);
    };
    previous =
        reinterpret_cast<WNDPROC>(SetWindowLongA(w, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(sub)));
    EXPECT_EQ(previous, RecordingProc);
    EXPECT_EQ(SendMessageA(w, WM_USER + 1, 0, 0), 5);
    Log().clear();
    SendMessageA(w, WM_USER + 2, 0, 0);
    EXPECT_EQ(Messages(w), std::vector<UINT>{WM_USER + 2}) << "passed on to the original";

    Log().clear();
    SetWindowLongA(w, GWL_STYLE, WS_POPUP | WS_BORDER);
    EXPECT_EQ(Messages(w), (std::vector<UINT>{WM_STYLECHANGING, WM_STYLECHANGED}));
    EXPECT_EQ(GetClassLongA(w, GCL_HBRBACKGROUND), LONG_PTR(COLOR_WINDOW + 1));
    EXPECT_EQ(GetClassLongA(w, GCL_CBWNDEXTRA), 16);
}

TEST_F(WindowTest, ClassRegistrationRules) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "recorder"; // names compare without case
    EXPECT_EQ(RegisterClassA(&wc), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_CLASS_ALREADY_EXISTS));
    HWND w = Make(WS_POPUP);
    EXPECT_FALSE(UnregisterClassA("Recorder", nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_CLASS_HAS_WINDOWS));
    WNDCLASSA info;
    ASSERT_TRUE(GetClassInfoA(nullptr, "RECORDER", &info));
    EXPECT_EQ(info.cbWndExtra, 16);
    char name[32];
    EXPECT_EQ(GetClassNameA(w, name, sizeof name), 8);
    EXPECT_STREQ(name, "Recorder");
    EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                              nullptr),
              nullptr);
}

TEST_F(WindowTest, TextPropertiesAndFind) {
    HWND w = Make(WS_POPUP);
    SetWindowTextA(w, "Player");
    char buf[4];
    EXPECT_EQ(GetWindowTextA(w, buf, sizeof buf), 3) << "truncated and terminated";
    EXPECT_STREQ(buf, "Pla");
    EXPECT_EQ(GetWindowTextLengthA(w), 6);
    EXPECT_EQ(FindWindowA("recorder", "Player"), w);
    EXPECT_EQ(FindWindowA(nullptr, "Nobody"), nullptr);
    int a = 1, b = 2;
    SetPropA(w, "Show", &a);
    SetPropA(w, "show", &b); // same name
    EXPECT_EQ(GetPropA(w, "SHOW"), &b);
    EXPECT_EQ(RemovePropA(w, "Show"), &b);
    EXPECT_EQ(GetPropA(w, "Show"), nullptr);
}

TEST_F(WindowTest, EnableAndVisibilityFollowTheParentChain) {
    HWND parent = Make(WS_POPUP);
    HWND child = Make(WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, parent);
    EXPECT_FALSE(IsWindowVisible(child)) << "the parent is hidden";
    ShowWindow(parent, SW_SHOW);
    EXPECT_TRUE(IsWindowVisible(child));
    EXPECT_TRUE(IsChild(parent, child));
    SetFocus(child);
    EXPECT_EQ(GetFocus(), child);
    Log().clear();
    EXPECT_FALSE(EnableWindow(child, FALSE));
    EXPECT_TRUE(EnableWindow(child, TRUE)) << "answers that it was disabled";
    EXPECT_NE(GetFocus(), child) << "disabling takes the focus away";
    EXPECT_EQ(SetFocus(nullptr), nullptr);
    EnableWindow(child, FALSE);
    EXPECT_EQ(SetFocus(child), nullptr) << "a disabled window cannot take the focus";
}

} // namespace

namespace {

TEST_F(WindowTest, DraggingTheCaptionMovesAndTheFrameSizes) {
    HWND w = Make(WS_POPUP | WS_CAPTION | WS_THICKFRAME | WS_VISIBLE, 100, 100, 200, 150);
    headless::PumpMessages();
    headless::MoveMouse(POINT{150, 110}); // on the caption
    headless::MouseDown();
    headless::MoveMouse(POINT{180, 130});
    headless::MouseUp();
    headless::PumpMessages();
    RECT r;
    GetWindowRect(w, &r);
    EXPECT_EQ(r.left, 130);
    EXPECT_EQ(r.top, 120);
    headless::MoveMouse(POINT{r.right - 2, 200}); // the right border
    headless::MouseDown();
    headless::MoveMouse(POINT{r.right + 48, 200});
    headless::MouseUp();
    headless::PumpMessages();
    GetWindowRect(w, &r);
    EXPECT_EQ(r.right - r.left, 250);
    std::vector<UINT> got = Messages(w);
    EXPECT_NE(std::find(got.begin(), got.end(), UINT(WM_EXITSIZEMOVE)), got.end());
}

} // namespace
