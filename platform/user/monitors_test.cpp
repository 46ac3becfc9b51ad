// Monitors: which one holds a point, a rectangle or a window, the screen
// metrics they give, the frame interval of their refresh, and dialogs and
// message boxes placed on their owner's monitor.
#include "platform/user/dialog_template.h"
#include "platform/user/display.h"
#include "platform/user/window_test_support.h"

namespace platform::user {
namespace {

// A primary monitor at 60 a second and one to its right, smaller and lower,
// at 75.
const std::vector<Monitor> kTwo{{RECT{0, 0, 640, 480}, 60}, {RECT{640, 100, 1440, 700}, 75}};

class MonitorTest : public testing::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        headless::UseHeadlessMonitors(kTwo);
    }
    void TearDown() override {
        WindowTest::TearDown();
        headless::UseHeadlessScreen(640, 480);
    }
    static RECT AreaOf(HMONITOR m) {
        MONITORINFO info;
        EXPECT_TRUE(GetMonitorInfoA(m, &info));
        return info.rcMonitor;
    }
    static bool Same(const RECT& a, const RECT& b) {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    }
};

TEST(FrameInterval, FollowsTheRefreshAndFallsBackTo60) {
    struct Case {
        int hz;
        DWORD ms;
    } cases[] = {
        {0, 16},  {-5, 16}, {19, 16}, {20, 50}, {30, 33}, {50, 20}, {59, 16},  {60, 16},
        {75, 13}, {85, 11}, {120, 8}, {144, 6}, {240, 4}, {500, 2}, {501, 16}, {100000, 16},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FrameIntervalForRefresh(c.hz), c.ms) << c.hz << " Hz";
}

TEST_F(MonitorTest, PointsRectanglesAndWindowsFindTheirMonitor) {
    HMONITOR primary = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTONULL);
    HMONITOR second = MonitorFromPoint(POINT{700, 200}, MONITOR_DEFAULTTONULL);
    ASSERT_NE(primary, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(primary, second);
    EXPECT_TRUE(Same(AreaOf(primary), kTwo[0].rect));
    EXPECT_TRUE(Same(AreaOf(second), kTwo[1].rect));
    MONITORINFO info;
    GetMonitorInfoA(primary, &info);
    EXPECT_EQ(info.dwFlags, MONITORINFOF_PRIMARY);
    GetMonitorInfoA(second, &info);
    EXPECT_EQ(info.dwFlags, 0u);

    // Off every monitor (below the primary, above the second's top): the
    // flags decide.
    POINT off{300, 600};
    EXPECT_EQ(MonitorFromPoint(off, MONITOR_DEFAULTTONULL), nullptr);
    EXPECT_EQ(MonitorFromPoint(off, MONITOR_DEFAULTTOPRIMARY), primary);
    EXPECT_EQ(MonitorFromPoint(off, MONITOR_DEFAULTTONEAREST), primary);
    EXPECT_EQ(MonitorFromPoint(POINT{1000, 20}, MONITOR_DEFAULTTONEAREST), second);

    // A rectangle across both belongs to the one holding more of it.
    RECT mostlyRight{600, 150, 900, 300}, mostlyLeft{400, 150, 700, 300};
    EXPECT_EQ(MonitorFromRect(&mostlyRight, MONITOR_DEFAULTTONULL), second);
    EXPECT_EQ(MonitorFromRect(&mostlyLeft, MONITOR_DEFAULTTONULL), primary);

    HWND w = Make(WS_POPUP | WS_VISIBLE, 900, 300, 200, 100);
    EXPECT_EQ(MonitorFromWindow(w, MONITOR_DEFAULTTONULL), second);
    SetWindowPos(w, nullptr, 20, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    EXPECT_EQ(MonitorFromWindow(w, MONITOR_DEFAULTTONULL), primary);
    EXPECT_EQ(MonitorFromWindow(nullptr, MONITOR_DEFAULTTOPRIMARY), primary);
    EXPECT_EQ(MonitorFromWindow(nullptr, MONITOR_DEFAULTTONULL), nullptr);

    EXPECT_FALSE(GetMonitorInfoA(nullptr, &info));
    EXPECT_FALSE(GetMonitorInfoA(reinterpret_cast<HMONITOR>(uintptr_t(3)), &info));
}

TEST_F(MonitorTest, ScreenMetricsArePrimaryTheVirtualScreenHoldsAll) {
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 640);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 480);
    EXPECT_EQ(GetSystemMetrics(SM_CXVIRTUALSCREEN), 1440);
    EXPECT_EQ(GetSystemMetrics(SM_CYVIRTUALSCREEN), 700);
    EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 2);
}

TEST_F(MonitorTest, FrameIntervalIsThatOfTheWindowsMonitor) {
    HWND left = Make(WS_POPUP | WS_VISIBLE, 10, 10, 100, 100);
    HWND right = Make(WS_POPUP | WS_VISIBLE, 700, 200, 100, 100);
    EXPECT_EQ(PlatFrameIntervalMs(left), 16u);
    EXPECT_EQ(PlatFrameIntervalMs(right), 13u);
    EXPECT_EQ(PlatFrameIntervalMs(nullptr), 16u);
    // The screen is shown as often as its fastest monitor needs.
    EXPECT_EQ(DisplayFrameIntervalMs(), 13u);
    RECT r = PlatMonitorRectOf(right);
    EXPECT_TRUE(Same(r, kTwo[1].rect));
}

INT_PTR KeepOpen(HWND, UINT msg, WPARAM, LPARAM) {
    return msg == WM_INITDIALOG;
}

TEST_F(MonitorTest, DialogsAndBoxesOpenOnTheirOwnersMonitor) {
    HWND owner = Make(WS_POPUP | WS_VISIBLE, 700, 200, 300, 200);
    const RECT& m = kTwo[1].rect;
    auto inside = [&](HWND w) {
        RECT r;
        GetWindowRect(w, &r);
        return r.left >= m.left && r.top >= m.top && r.right <= m.right && r.bottom <= m.bottom;
    };

    // Centred on the owner's monitor.
    DialogTemplateBuilder centred(WS_POPUP | WS_CAPTION | DS_CENTER, 0, 0, 120, 60, "Centred", 8,
                                  "MS Sans Serif");
    HWND a = CreateDialogIndirectParamA(nullptr, centred.get(), owner, KeepOpen, 0);
    ASSERT_NE(a, nullptr);
    RECT r;
    GetWindowRect(a, &r);
    EXPECT_NEAR((r.left + r.right) / 2, (m.left + m.right) / 2, 1);
    EXPECT_NEAR((r.top + r.bottom) / 2, (m.top + m.bottom) / 2, 1);

    // Placed past the monitor's edge by its template: moved back onto it,
    // not onto the primary monitor.
    DialogTemplateBuilder far(WS_POPUP | WS_CAPTION | DS_ABSALIGN, 700, 20, 120, 60, "Far", 8,
                              "MS Sans Serif");
    HWND b = CreateDialogIndirectParamA(nullptr, far.get(), owner, KeepOpen, 0);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(inside(b));

    // A message box over the owner.
    bool checked = false;
    headless::SetIdleHandler([&] {
        HWND box = GetActiveWindow();
        if (!checked && box && box != owner) {
            EXPECT_TRUE(inside(box));
            checked = true;
        }
        headless::PressKey(VK_RETURN);
        return true;
    });
    MessageBoxA(owner, "On the second monitor", "Box", MB_OK);
    headless::SetIdleHandler(nullptr);
    EXPECT_TRUE(checked);
}

} // namespace
} // namespace platform::user
