// The tool machine on a headless window: event mapping, row selection,
// aborts, re-dispatch, tool switching, the Shift constraint and autoscroll.
#include "objects/core/tool_machine.h"

#include "objects/core/object_test_fixture.h"
#include "objects/core/view_context.h"
#include "objects/core/view_device.h"
#include "objects/core/view_drawing.h"
#include "objects/core/view_props.h"
#include "objects/core/view_window.h"

#include "platform/user/headless_display.h"
#include "platform/win32/user.h"

#include <string>
#include <vector>

namespace {

namespace headless = platform::user::headless;

constexpr int kSize = 200;

std::vector<std::string> g_log;
std::vector<std::pair<UINT, GRParam>> g_heard;
GRParam g_toolAnswer = 0;                 // the host's answer to 1040
int g_scrollSteps = 0;                    // scroll steps the host still allows
std::function<void(int)> g_onScrollStep;  // runs at each step (the virtual clock)

GRParam host(void*, GRContext*, UINT code, GRParam arg, GRObject*) {
    g_heard.push_back({code, arg});
    if (code == TRK_NOTIFY_TOOL_CHANGE)
        return g_toolAnswer;
    if (code == TRK_NOTIFY_HSCROLL || code == TRK_NOTIFY_VSCROLL) {
        if (g_onScrollStep)
            g_onScrollStep(g_scrollSteps);
        return g_scrollSteps-- > 0 ? 1 : 0;
    }
    return 0;
}

int16_t logged(GRContext* c, const char* name, int16_t answer) {
    ViewContext* v = c->view;
    g_log.push_back(std::string(name) + "@" + std::to_string(v->currentTool) + ":" +
                    std::to_string(v->constrained.x) + "," + std::to_string(v->constrained.y));
    return answer;
}
int16_t aStart(GRContext* c) {
    return logged(c, "start", 1);
}
int16_t aPress(GRContext* c) {
    return logged(c, "press", 1);
}
int16_t aDrag(GRContext* c) {
    return logged(c, "drag", 1);
}
int16_t aUp(GRContext* c) {
    return logged(c, "up", 1);
}
int16_t aAbort(GRContext* c) {
    return logged(c, "abort", 2);
}
int16_t aCancel(GRContext* c) {
    return logged(c, "cancel", 1);
}
int16_t aSwitch(GRContext* c) {
    logged(c, "switch", 1);
    TrkSelectTool(c, 14);
    return 1;
}
int16_t aGone(GRContext* c) {
    return logged(c, "gone", 1);
}
int16_t aKey(GRContext* c) {
    return logged(c, "key", 1);
}
int16_t aChar(GRContext* c) {
    return logged(c, "char", 1);
}

// Tool 13: press -> 7, drags with Shift constraint 2, release ends; Space
// aborts; Tab switches to tool 14 and passes the input on.
const TrkStateRow kTestTable[] = {
    {1, 3, 3, aStart, 0, 0, 2},          {513, 3, 7, aPress, 0, 0, 2},
    {5, 3, 3, aAbort, 0, 0, 2},          {7, 3, 5, aCancel, 0, 0, 2},
    {16, 3, 5, aGone, 0, 0, 2},          {10, 3, 3, aKey, 0, 0, 2},
    {11, 7, 7, aDrag, 0, 0, 2},          {514, 7, 5, aUp, 0, 0, 2},
    {7, 7, 5, aCancel, 0, 0, 2},         {6, 7, 7, aSwitch, 0, TRK_ROW_REDISPATCH, 2},
    {16, 7, 5, aGone, 0, 0, 2},          {0, 0, 0, nullptr, 0, 0, 0},
};
// Tool 14: a text-entry state that takes the re-dispatched input too.
const TrkStateRow kTextTable[] = {
    {9, 3, 3, aChar, 0, 0, TRK_MODE_TEXT}, {10, 3, 3, aKey, 0, 0, TRK_MODE_TEXT},
    {6, 3, 3, aKey, 0, 0, TRK_MODE_TEXT},  {16, 3, 5, aGone, 0, 0, TRK_MODE_TEXT},
    {0, 0, 0, nullptr, 0, 0, 0},
};

class ToolMachineTest : public ObjectCoreTest {
protected:
    void SetUp() override {
        ObjectCoreTest::SetUp();
        headless::UseHeadlessScreen(400, 300);
        g_log.clear();
        g_heard.clear();
        g_toolAnswer = 0;
        g_scrollSteps = 0;
        g_onScrollStep = nullptr;
        TrkRegisterCoreTools();
        TrkRegisterTool(13, kTestTable, 0, 0);
        TrkRegisterTool(14, kTextTable, 1, 0);
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "ToolHostWindow";
        RegisterClassA(&wc);
        m_window = CreateWindowExA(0, "ToolHostWindow", "tools", WS_POPUP | WS_VISIBLE, 0, 0,
                                   kSize, kSize, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(m_window, nullptr);
        headless::PumpMessages();
        ViewInitProps(&m_view);
        m_view.handleSize = GRPoint{9, 9};
        m_view.hostProc = host;
        m_dc = GetDC(m_window);
        SetMapMode(m_dc, MM_ANISOTROPIC);
        SetWindowExtEx(m_dc, 1, 1, nullptr);
        SetViewportExtEx(m_dc, 1, -1, nullptr);
        SetViewportOrgEx(m_dc, 0, kSize, nullptr);
        ViewSetDC(&m_view, m_dc);
        TrkInitViewTools(&m_view);
        ViewAttachWindow(&m_ctx, m_window);
        SetFocus(m_window);
        headless::PumpMessages();
    }
    void TearDown() override {
        ViewDetachWindow(&m_ctx, m_window);
        ViewSetDC(&m_view, nullptr);
        ReleaseDC(m_window, m_dc);
        DestroyWindow(m_window);
        headless::PumpMessages();
        UnregisterClassA("ToolHostWindow", nullptr);
        ObjectCoreTest::TearDown();
    }
    void start(WORD tool) {
        ASSERT_EQ(TrkStartTool(&m_ctx, tool), 1);
    }
    HWND m_window = nullptr;
    HDC m_dc = nullptr;
};

TEST_F(ToolMachineTest, KeysMapToEventsByStateAndModifiers) {
    const TrkStateRow* plain = &kTestTable[0];
    const TrkStateRow* text = &kTextTable[0];
    struct Case {
        UINT message;
        WPARAM key;
        LPARAM data;
        const TrkStateRow* first;
        int16_t event;
    } cases[] = {
        {WM_KEYDOWN, VK_LEFT, 0, plain, TRK_EV_ARROW},
        {WM_KEYDOWN, VK_CONTROL, 0, plain, TRK_EV_NONE},
        {WM_KEYDOWN, 'A', 0, plain, TRK_EV_NONE}, // not a navigation key
        {WM_CHAR, 'A', 0, plain, TRK_EV_KEY},
        {WM_CHAR, 'A', 0, text, TRK_EV_CHAR},
        {WM_CHAR, 'A', 0x800000, text, TRK_EV_KEY}, // extended: bit 0 clear
        {WM_CHAR, ' ', 0, plain, TRK_EV_SPACE},
        {WM_CHAR, 27, 0, plain, TRK_EV_CANCEL},
        {WM_CHAR, 13, 0, plain, TRK_EV_ACCEPT},
        {WM_CHAR, 46, 0, plain, TRK_EV_DELETE},
        {WM_KEYUP, VK_SHIFT, 0xC0800000, plain, TRK_EV_SHIFT},
        {WM_KEYUP, VK_DELETE, 0xC0800000, plain, TRK_EV_ACCEPT},
        {WM_KEYUP, VK_SHIFT, 0xC0000000, plain, TRK_EV_NONE},
        {WM_KEYUP, 'A', 0xC0000000, plain, TRK_EV_NONE},
        {WM_KEYUP, 'A', 0xC0000000, text, TRK_EV_KEY},
        {WM_MOUSEMOVE, MK_LBUTTON, 0, plain, TRK_EV_DRAG},
        {WM_MOUSEMOVE, MK_RBUTTON, 0, plain, TRK_EV_RDRAG},
        {WM_MOUSEMOVE, 0, 0, plain, TRK_EV_HOVER},
        {WM_RBUTTONDBLCLK, 0, 0, plain, 518},
        {0, TRK_IN_INTERRUPTED, 0, plain, TRK_EV_ACCEPT},
        {0, TRK_IN_CANCEL, 0, plain, TRK_EV_CANCEL},
        {0, 12, 0, plain, TRK_EV_NONE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TrkMapEvent(&m_ctx, c.first, c.message, c.key, c.data), c.event)
            << "message " << c.message << " key " << c.key;
    EXPECT_EQ(TrkNavKey('A'), 0);
    EXPECT_EQ(TrkNavKey(VK_F1), VK_F1);
}

TEST_F(ToolMachineTest, AToolRunsFromPressToReleaseThroughInjectedInput) {
    start(13);
    headless::MoveMouse({20, 20});
    headless::MouseDown();
    headless::MoveMouse({60, 40});
    headless::MouseUp();
    headless::PumpMessages();
    EXPECT_EQ(g_log, (std::vector<std::string>{"start@13:0,0", "press@13:20,180",
                                               "drag@13:60,160", "up@13:60,160"}));
    EXPECT_EQ(m_view.currentTool, TRK_TOOL_POINTER); // ended and does not stay
    EXPECT_EQ(m_view.toolState, TRK_STATE_IDLE);
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(ToolMachineTest, ShiftConstrainsAndReplaysTheLastMove) {
    start(13);
    headless::MoveMouse({0, 199}); // logical (0, 1)
    headless::MouseDown();
    headless::MoveMouse({100, 169}); // (100, 31) from the press: horizontal
    headless::PumpMessages();
    ASSERT_FALSE(g_log.empty());
    headless::KeyDown(VK_SHIFT);
    headless::PumpMessages();
    EXPECT_EQ(g_log.back(), "drag@13:100,1");
    headless::MoveMouse({100, 139}); // (100, 61): 45 degrees
    headless::PumpMessages();
    EXPECT_EQ(g_log.back(), "drag@13:100,101");
    headless::KeyUp(VK_SHIFT);
    headless::MouseUp();
    headless::PumpMessages();

    struct Case {
        int mode;
        GRPoint p;
        GRPoint want;
    } cases[] = {{2, {100, 30}, {100, 0}},  {2, {100, 60}, {100, 100}}, {2, {-30, 100}, {0, 100}},
                 {2, {-60, 100}, {-100, 100}}, {1, {100, 5}, {100, 100}}, {1, {5, -100}, {100, -100}}};
    m_view.reference = GRPoint{0, 0};
    for (const Case& c : cases) {
        GRPoint out{};
        TrkConstrainPoint(&m_view, c.mode, c.p, &out);
        EXPECT_EQ(out.x, c.want.x) << c.p.x << "," << c.p.y;
        EXPECT_EQ(out.y, c.want.y) << c.p.x << "," << c.p.y;
    }
}

TEST_F(ToolMachineTest, AbortFeedsCancelAndEscapeEndsTheTool) {
    headless::MoveMouse({10, 10});
    headless::PumpMessages();
    start(13);
    SendMessageA(m_window, WM_CHAR, ' ', 0); // Space: the action aborts
    EXPECT_EQ(g_log, (std::vector<std::string>{"start@13:0,0", "abort@13:10,190", "cancel@13:10,190"}));
    EXPECT_EQ(m_view.currentTool, TRK_TOOL_POINTER);

    g_log.clear();
    start(13);
    headless::MoveMouse({20, 20});
    headless::MouseDown();
    headless::PressKey(VK_ESCAPE);
    headless::PumpMessages();
    EXPECT_EQ(g_log.back(), "cancel@13:20,180");
    EXPECT_EQ(m_view.currentTool, TRK_TOOL_POINTER);
    EXPECT_EQ(GetCapture(), nullptr);
    headless::MouseUp();
    headless::PumpMessages();
}

TEST_F(ToolMachineTest, SwitchingToolsEndsTheOldOneAndPassesTheInputOn) {
    start(13);
    headless::MoveMouse({20, 20});
    headless::MouseDown();
    headless::PumpMessages();
    g_log.clear();
    g_heard.clear();
    SendMessageA(m_window, WM_CHAR, 13, 0); // Enter: the action selects tool 14
    EXPECT_EQ(m_view.currentTool, 14);
    EXPECT_EQ(m_view.previousTool, 13);
    EXPECT_EQ(g_log, (std::vector<std::string>{"switch@13:20,180", "gone@13:20,180",
                                               "char@14:20,180"}));
    ASSERT_FALSE(g_heard.empty());
    EXPECT_EQ(g_heard[0].first, TRK_NOTIFY_TOOL_CHANGE);
    EXPECT_EQ(g_heard[0].second, 13);
    headless::MouseUp();
    headless::PumpMessages();

    // The host names the tool that becomes current; a tool without a table
    // is the empty tool.
    g_toolAnswer = 13;
    EXPECT_EQ(TrkSelectTool(&m_ctx, 3), 13);
    g_toolAnswer = 0;
    EXPECT_EQ(TrkSelectTool(&m_ctx, 17), TRK_TOOL_EMPTY);
    EXPECT_EQ(TrkSelectTool(&m_ctx, 14), 14);
    TrkEndTool(&m_ctx); // tool 14 stays selected
    EXPECT_EQ(m_view.currentTool, 14);
}

TEST_F(ToolMachineTest, AutoscrollStepsUntilTheMouseMovesOnAVirtualClock) {
    int caption = GetSystemMetrics(SM_CYCAPTION);
    start(13);
    headless::MoveMouse({100, 100});
    headless::MouseDown();
    headless::PumpMessages();
    g_heard.clear();
    // Each scroll step is a tick; at the third the mouse moves on.
    g_scrollSteps = 100;
    g_onScrollStep = [](int left) {
        if (left == 98)
            headless::MoveMouse({100, 100});
    };
    headless::MoveMouse({100, caption}); // at client top + margin
    headless::PumpMessages();
    int steps = 0;
    for (auto& h : g_heard)
        if (h.first == TRK_NOTIFY_VSCROLL) {
            EXPECT_EQ(h.second, 1003);
            ++steps;
        }
    EXPECT_EQ(steps, 3);
    EXPECT_FALSE(m_view.autoScrolling);

    // A corner: horizontal wins; the host stops after two steps.
    g_heard.clear();
    g_onScrollStep = nullptr;
    g_scrollSteps = 2;
    headless::MoveMouse({0, 0});
    headless::PumpMessages();
    steps = 0;
    for (auto& h : g_heard) {
        EXPECT_NE(h.first, TRK_NOTIFY_VSCROLL);
        if (h.first == TRK_NOTIFY_HSCROLL) {
            EXPECT_EQ(h.second, 1001);
            ++steps;
        }
    }
    EXPECT_EQ(steps, 3); // two answered non-zero, the third ended it
    headless::MoveMouse({100, 100});
    headless::MouseUp();
    headless::PumpMessages();
}

} // namespace
