// Scroll bars: the range, page and position rules of the Set/GetScroll
// calls, the SCROLLBAR control's mouse and keyboard, and the window bars
// that come and go with their range.
#include "platform/user/control_test_support.h"
#include "platform/user/scrollbar.h"

#include <vector>

namespace platform::user {
namespace {

using testing::ControlTest;
using testing::Log;

TEST(ScrollBarGeometry, ThumbFollowsPositionAndPage) {
    ScrollBarState s;
    s.min = 0;
    s.max = 99;
    s.page = 10;
    RECT r{0, 0, 16, 216}; // arrows of 16, a track of 184
    struct Case {
        int pos;
        int thumbTop;
    } cases[] = {{0, 16}, {90, 216 - 16 - 18}, {45, 16 + (184 - 18) / 2}};
    for (const Case& c : cases) {
        s.pos = c.pos;
        ScrollGeometry g = ScrollBarLayout(s, r, true);
        EXPECT_EQ(g.thumb.top, c.thumbTop) << c.pos;
        EXPECT_EQ(g.thumb.bottom - g.thumb.top, 18) << c.pos; // 184 * 10 / 100
        EXPECT_EQ(ScrollBarHitTest(s, r, true, POINT{8, 5}), ScrollPart::LineUp);
        EXPECT_EQ(ScrollBarHitTest(s, r, true, POINT{8, 210}), ScrollPart::LineDown);
        EXPECT_EQ(ScrollBarHitTest(s, r, true, POINT{8, c.thumbTop + 2}), ScrollPart::Thumb);
    }
    EXPECT_EQ(ScrollBarMaxPos(s), 90);
    // Dragging the thumb by the free track length covers the whole range.
    s.pos = 0;
    EXPECT_EQ(ScrollBarDragPos(s, r, true, POINT{8, 20}, POINT{8, 20 + 166}, 0), 90);
    EXPECT_EQ(ScrollBarDragPos(s, r, true, POINT{8, 20}, POINT{8, 0}, 0), 0);
}

class ScrollTest : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        parent = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300);
    }
    std::vector<WORD> Codes(UINT msg) {
        std::vector<WORD> out;
        for (const auto& s : Log())
            if (s.hwnd == parent && s.msg == msg)
                out.push_back(LOWORD(s.wParam));
        return out;
    }
    HWND parent = nullptr;
};

TEST_F(ScrollTest, InfoIsClampedToRangeAndPage) {
    HWND bar = CreateWindowExA(0, "SCROLLBAR", "", WS_CHILD | WS_VISIBLE | SBS_VERT, 10, 10, 16,
                               200, parent, nullptr, nullptr, nullptr);
    struct Case {
        int min, max;
        UINT page;
        int pos;
        int gotPos;
        UINT gotPage;
    } cases[] = {
        {0, 100, 0, 50, 50, 0}, {0, 100, 0, 150, 100, 0}, {0, 100, 20, 150, 81, 20},
        {10, 20, 0, -5, 10, 0}, {0, 9, 50, 3, 0, 10},     {5, 1, 0, 3, 5, 0},
    };
    for (HWND target : {bar, parent}) {
        int which = target == bar ? SB_CTL : SB_VERT;
        for (const Case& c : cases) {
            SCROLLINFO si{sizeof si, SIF_ALL, c.min, c.max, c.page, c.pos, 0};
            SetScrollInfo(target, which, &si, FALSE);
            SCROLLINFO got{sizeof got, SIF_ALL, 0, 0, 0, 0, 0};
            ASSERT_TRUE(GetScrollInfo(target, which, &got));
            EXPECT_EQ(got.nPos, c.gotPos) << c.min << ".." << c.max << " page " << c.page;
            EXPECT_EQ(got.nPage, c.gotPage);
        }
        SetScrollRange(target, which, 0, 40, FALSE);
        EXPECT_EQ(SetScrollPos(target, which, 30, FALSE), 5); // the old position
        EXPECT_EQ(GetScrollPos(target, which), 30);
        int lo = -1, hi = -1;
        GetScrollRange(target, which, &lo, &hi);
        EXPECT_EQ(lo, 0);
        EXPECT_EQ(hi, 40);
    }
}

TEST_F(ScrollTest, ControlSendsCodesForItsParts) {
    HWND bar = CreateWindowExA(0, "SCROLLBAR", "", WS_CHILD | WS_VISIBLE | SBS_HORZ, 10, 10, 200,
                               16, parent, nullptr, nullptr, nullptr);
    SetScrollRange(bar, SB_CTL, 0, 10, FALSE);
    RECT r;
    GetWindowRect(bar, &r);
    Log().clear();
    // Presses on the right arrow, then on the track right of the thumb.
    headless::Click(POINT{r.right - 4, r.top + 8});
    headless::AdvanceInputClock(2000);
    headless::Click(POINT{r.right - 40, r.top + 8});
    headless::PumpMessages();
    std::vector<WORD> want = {SB_LINERIGHT, SB_ENDSCROLL, SB_PAGERIGHT, SB_ENDSCROLL};
    EXPECT_EQ(Codes(WM_HSCROLL), want);
    for (const auto& s : Log())
        if (s.msg == WM_HSCROLL) {
            EXPECT_EQ(reinterpret_cast<HWND>(s.lParam), bar);
        }
    Log().clear();
    SetFocus(bar);
    headless::PressKey(VK_HOME);
    headless::PumpMessages();
    EXPECT_EQ(Codes(WM_HSCROLL), (std::vector<WORD>{SB_TOP, SB_ENDSCROLL}));
}

TEST_F(ScrollTest, DraggingTheThumbTracksThenSetsThePosition) {
    HWND bar = CreateWindowExA(0, "SCROLLBAR", "", WS_CHILD | WS_VISIBLE | SBS_VERT, 10, 10, 16,
                               216, parent, nullptr, nullptr, nullptr);
    SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 99, 10, 0, 0};
    SetScrollInfo(bar, SB_CTL, &si, FALSE);
    RECT r;
    GetWindowRect(bar, &r);
    Log().clear();
    headless::MoveMouse(POINT{r.left + 8, r.top + 20});
    headless::MouseDown();
    headless::MoveMouse(POINT{r.left + 8, r.top + 20 + 83});
    headless::MouseUp();
    headless::PumpMessages();
    std::vector<WORD> codes = Codes(WM_VSCROLL);
    ASSERT_GE(codes.size(), 3u);
    EXPECT_EQ(codes.front(), SB_THUMBTRACK);
    EXPECT_EQ(codes[codes.size() - 2], SB_THUMBPOSITION);
    EXPECT_EQ(codes.back(), SB_ENDSCROLL);
    WPARAM last = 0;
    for (const auto& s : Log())
        if (s.msg == WM_VSCROLL && LOWORD(s.wParam) == SB_THUMBPOSITION)
            last = s.wParam;
    EXPECT_EQ(HIWORD(last), 45);
}

TEST_F(ScrollTest, WindowBarsAppearWithAScrollableRange) {
    HWND w = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 20, 200, 150, nullptr);
    RECT before;
    GetClientRect(w, &before);
    SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE, 0, 100, 10, 0, 0};
    SetScrollInfo(w, SB_VERT, &si, TRUE);
    EXPECT_TRUE(GetWindowLongA(w, GWL_STYLE) & WS_VSCROLL);
    RECT with;
    GetClientRect(w, &with);
    EXPECT_EQ(with.right, before.right - GetSystemMetrics(SM_CXVSCROLL));
    si.nMax = 5;
    SetScrollInfo(w, SB_VERT, &si, TRUE); // the page holds the range now
    EXPECT_FALSE(GetWindowLongA(w, GWL_STYLE) & WS_VSCROLL);
    si.fMask |= SIF_DISABLENOSCROLL;
    ShowScrollBar(w, SB_VERT, TRUE);
    SetScrollInfo(w, SB_VERT, &si, TRUE);
    EXPECT_TRUE(GetWindowLongA(w, GWL_STYLE) & WS_VSCROLL);
}

TEST_F(ScrollTest, ClickOnAWindowBarArrowScrollsTheWindow) {
    SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE, 0, 100, 10, 0, 0};
    SetScrollInfo(parent, SB_VERT, &si, TRUE);
    RECT wr, client;
    GetWindowRect(parent, &wr);
    GetClientRect(parent, &client);
    POINT bottomRight{client.right, client.bottom};
    ClientToScreen(parent, &bottomRight);
    Log().clear();
    headless::Click(POINT{bottomRight.x + 4, bottomRight.y - 4}); // the down arrow
    headless::PumpMessages();
    std::vector<WORD> want = {SB_LINEDOWN, SB_ENDSCROLL};
    EXPECT_EQ(Codes(WM_VSCROLL), want);
    for (const auto& s : Log())
        if (s.msg == WM_VSCROLL) {
            EXPECT_EQ(s.lParam, 0);
        }
}

} // namespace
} // namespace platform::user
