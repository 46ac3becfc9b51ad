// LISTBOX: the LB_ messages, sorting, the three selection modes by keyboard
// and mouse, owner-drawn items and the notifications.
#include "platform/user/control_test_support.h"

#include <cstring>
#include <string>
#include <vector>

namespace platform::user {
namespace {

using testing::ControlTest;
using testing::Log;

class ListBoxTest : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        parent = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300);
    }
    HWND List(DWORD style, std::vector<const char*> items = {}, int h = 100) {
        HWND lb =
            CreateWindowExA(0, "LISTBOX", "", WS_CHILD | WS_VISIBLE | WS_BORDER | style, 10, 10,
                            150, h, parent, reinterpret_cast<HMENU>(UINT_PTR(9)), nullptr, nullptr);
        for (const char* s : items)
            SendMessageA(lb, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
        return lb;
    }
    static std::string Item(HWND lb, int i) {
        char buf[64] = {};
        SendMessageA(lb, LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(buf));
        return buf;
    }
    static std::vector<std::string> Items(HWND lb) {
        std::vector<std::string> out;
        for (int i = 0; i < SendMessageA(lb, LB_GETCOUNT, 0, 0); ++i)
            out.push_back(Item(lb, i));
        return out;
    }
    static std::vector<int> Selected(HWND lb) {
        int items[32];
        int n = int(SendMessageA(lb, LB_GETSELITEMS, 32, reinterpret_cast<LPARAM>(items)));
        return std::vector<int>(items, items + std::max(0, n));
    }
    POINT ItemPoint(HWND lb, int i) {
        RECT r;
        SendMessageA(lb, LB_GETITEMRECT, WPARAM(i), reinterpret_cast<LPARAM>(&r));
        POINT p{r.left + 5, (r.top + r.bottom) / 2};
        ClientToScreen(lb, &p);
        return p;
    }
    int Count(WORD code) {
        int n = 0;
        for (const auto& s : Log())
            if (s.hwnd == parent && s.msg == WM_COMMAND && HIWORD(s.wParam) == code)
                ++n;
        return n;
    }
    HWND parent = nullptr;
};

TEST_F(ListBoxTest, StringMessages) {
    HWND lb = List(LBS_NOTIFY, {"pear", "apple"});
    EXPECT_EQ(SendMessageA(lb, LB_INSERTSTRING, 1, reinterpret_cast<LPARAM>("fig")), 1);
    EXPECT_EQ(SendMessageA(lb, LB_INSERTSTRING, 9, reinterpret_cast<LPARAM>("x")), LB_ERR);
    EXPECT_EQ(Items(lb), (std::vector<std::string>{"pear", "fig", "apple"}));
    EXPECT_EQ(SendMessageA(lb, LB_GETTEXTLEN, 2, 0), 5);
    EXPECT_EQ(SendMessageA(lb, LB_GETTEXTLEN, 3, 0), LB_ERR);
    struct Find {
        UINT msg;
        int after;
        const char* text;
        int result;
    } finds[] = {
        {LB_FINDSTRING, -1, "AP", 2},        {LB_FINDSTRING, -1, "f", 1},
        {LB_FINDSTRING, 1, "p", 0}, // wraps around after the start
        {LB_FINDSTRINGEXACT, -1, "PEAR", 0}, {LB_FINDSTRINGEXACT, -1, "pea", LB_ERR},
        {LB_FINDSTRING, -1, "z", LB_ERR},
    };
    for (const Find& f : finds)
        EXPECT_EQ(SendMessageA(lb, f.msg, WPARAM(f.after), reinterpret_cast<LPARAM>(f.text)),
                  f.result)
            << f.text;
    EXPECT_EQ(SendMessageA(lb, LB_SELECTSTRING, WPARAM(-1), reinterpret_cast<LPARAM>("fi")), 1);
    EXPECT_EQ(SendMessageA(lb, LB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(SendMessageA(lb, LB_SETITEMDATA, 2, 77), LB_OKAY);
    EXPECT_EQ(SendMessageA(lb, LB_GETITEMDATA, 2, 0), 77);
    // Deleting the selected item leaves no selection; the data moves with
    // its item.
    EXPECT_EQ(SendMessageA(lb, LB_DELETESTRING, 1, 0), 2);
    EXPECT_EQ(SendMessageA(lb, LB_GETCURSEL, 0, 0), LB_ERR);
    EXPECT_EQ(SendMessageA(lb, LB_GETITEMDATA, 1, 0), 77);
    EXPECT_EQ(SendMessageA(lb, LB_DELETESTRING, 5, 0), LB_ERR);
    SendMessageA(lb, LB_RESETCONTENT, 0, 0);
    EXPECT_EQ(SendMessageA(lb, LB_GETCOUNT, 0, 0), 0);
}

TEST_F(ListBoxTest, SortedListInsertsInCaseBlindOrder) {
    HWND lb = List(LBS_SORT, {"pear", "Apple", "fig", "banana"});
    EXPECT_EQ(Items(lb), (std::vector<std::string>{"Apple", "banana", "fig", "pear"}));
    // LB_INSERTSTRING places where told, even in a sorted list.
    SendMessageA(lb, LB_INSERTSTRING, 0, reinterpret_cast<LPARAM>("zz"));
    EXPECT_EQ(Item(lb, 0), "zz");
}

TEST_F(ListBoxTest, SingleSelectionByKeysAndMouse) {
    HWND lb = List(LBS_NOTIFY, {"a", "b", "c", "d", "e"});
    SetFocus(lb);
    Log().clear();
    struct Step {
        int vk;
        int sel;
    } steps[] = {{VK_DOWN, 0}, {VK_DOWN, 1}, {VK_END, 4}, {VK_UP, 3}, {VK_HOME, 0}, {VK_UP, 0}};
    for (const Step& s : steps) {
        headless::PressKey(s.vk);
        headless::PumpMessages();
        EXPECT_EQ(SendMessageA(lb, LB_GETCURSEL, 0, 0), s.sel);
    }
    EXPECT_EQ(Count(LBN_SELCHANGE), 5); // the last Up changed nothing
    headless::TypeText("c");
    headless::PumpMessages();
    EXPECT_EQ(SendMessageA(lb, LB_GETCURSEL, 0, 0), 2);
    headless::Click(ItemPoint(lb, 3));
    headless::PumpMessages();
    EXPECT_EQ(SendMessageA(lb, LB_GETCURSEL, 0, 0), 3);
    headless::AdvanceInputClock(2000);
    headless::DoubleClick(ItemPoint(lb, 1));
    headless::PumpMessages();
    EXPECT_EQ(Count(LBN_DBLCLK), 1);
    // Programmatic changes do not notify; the multiple-selection messages fail.
    Log().clear();
    SendMessageA(lb, LB_SETCURSEL, 4, 0);
    EXPECT_EQ(Count(LBN_SELCHANGE), 0);
    EXPECT_EQ(SendMessageA(lb, LB_SETSEL, TRUE, 1), LB_ERR);
    EXPECT_EQ(SendMessageA(lb, LB_GETSELCOUNT, 0, 0), LB_ERR);
    EXPECT_EQ(SendMessageA(lb, LB_GETSEL, 4, 0), 1);
}

TEST_F(ListBoxTest, DragWithTheButtonDownMovesTheSelection) {
    HWND lb = List(LBS_NOTIFY, {"a", "b", "c", "d"});
    headless::MoveMouse(ItemPoint(lb, 0));
    headless::MouseDown();
    headless::PumpMessages();
    for (int i : {1, 2, 3}) {
        headless::MoveMouse(ItemPoint(lb, i));
        headless::PumpMessages();
        EXPECT_EQ(SendMessageA(lb, LB_GETCURSEL, 0, 0), i);
    }
    headless::MouseUp();
    headless::PumpMessages();
}

TEST_F(ListBoxTest, MultipleSelectionTogglesEachClickedItem) {
    HWND lb = List(LBS_MULTIPLESEL | LBS_NOTIFY, {"a", "b", "c", "d"});
    for (int i : {0, 2, 0, 3}) {
        headless::Click(ItemPoint(lb, i));
        headless::AdvanceInputClock(2000);
    }
    headless::PumpMessages();
    EXPECT_EQ(Selected(lb), (std::vector<int>{2, 3}));
    EXPECT_EQ(SendMessageA(lb, LB_GETSELCOUNT, 0, 0), 2);
    EXPECT_EQ(SendMessageA(lb, LB_SETSEL, TRUE, -1), LB_OKAY);
    EXPECT_EQ(SendMessageA(lb, LB_GETSELCOUNT, 0, 0), 4);
    SendMessageA(lb, LB_SELITEMRANGE, FALSE, MAKELPARAM(1, 2));
    EXPECT_EQ(Selected(lb), (std::vector<int>{0, 3}));
    EXPECT_EQ(SendMessageA(lb, LB_SETCURSEL, 1, 0), LB_ERR);
}

TEST_F(ListBoxTest, ExtendedSelectionWithShiftAndControl) {
    HWND lb = List(LBS_EXTENDEDSEL | LBS_NOTIFY, {"a", "b", "c", "d", "e", "f"});
    SetFocus(lb);
    headless::Click(ItemPoint(lb, 1));
    headless::AdvanceInputClock(2000);
    headless::KeyDown(VK_SHIFT);
    headless::Click(ItemPoint(lb, 3));
    headless::KeyUp(VK_SHIFT);
    headless::AdvanceInputClock(2000);
    headless::PumpMessages();
    EXPECT_EQ(Selected(lb), (std::vector<int>{1, 2, 3}));
    headless::KeyDown(VK_CONTROL);
    headless::Click(ItemPoint(lb, 5));
    headless::AdvanceInputClock(2000);
    headless::Click(ItemPoint(lb, 2));
    headless::KeyUp(VK_CONTROL);
    headless::PumpMessages();
    EXPECT_EQ(Selected(lb), (std::vector<int>{1, 3, 5}));
    // A plain click starts again; Shift+Down extends by keyboard.
    headless::AdvanceInputClock(2000);
    headless::Click(ItemPoint(lb, 0));
    headless::PressChord({VK_SHIFT, VK_DOWN});
    headless::PumpMessages();
    EXPECT_EQ(Selected(lb), (std::vector<int>{0, 1}));
    EXPECT_EQ(SendMessageA(lb, LB_GETCARETINDEX, 0, 0), 1);
}

TEST_F(ListBoxTest, TopIndexAndItemGeometry) {
    std::vector<const char*> many;
    std::vector<std::string> names;
    for (int i = 0; i < 30; ++i)
        names.push_back("item " + std::to_string(i));
    for (auto& n : names)
        many.push_back(n.c_str());
    HWND lb = List(DWORD(WS_VSCROLL) | LBS_NOINTEGRALHEIGHT, many, 80);
    int h = int(SendMessageA(lb, LB_GETITEMHEIGHT, 0, 0));
    ASSERT_GT(h, 0);
    SendMessageA(lb, LB_SETITEMHEIGHT, 0, 20);
    EXPECT_EQ(SendMessageA(lb, LB_GETITEMHEIGHT, 0, 0), 20);
    EXPECT_EQ(SendMessageA(lb, LB_SETTOPINDEX, 10, 0), LB_OKAY);
    EXPECT_EQ(SendMessageA(lb, LB_GETTOPINDEX, 0, 0), 10);
    RECT r;
    SendMessageA(lb, LB_GETITEMRECT, 12, reinterpret_cast<LPARAM>(&r));
    EXPECT_EQ(r.top, 40);
    EXPECT_EQ(r.bottom, 60);
    EXPECT_EQ(SendMessageA(lb, LB_ITEMFROMPOINT, 0, MAKELPARAM(5, 45)), MAKELRESULT(12, 0));
    // Selecting an item out of view scrolls it in.
    SendMessageA(lb, LB_SETCURSEL, 2, 0);
    EXPECT_EQ(SendMessageA(lb, LB_GETTOPINDEX, 0, 0), 2);
    SendMessageA(lb, WM_VSCROLL, SB_LINEDOWN, 0);
    EXPECT_EQ(SendMessageA(lb, LB_GETTOPINDEX, 0, 0), 3);
    EXPECT_EQ(GetScrollPos(lb, SB_VERT), 3);
    // The top index never leaves fewer items than fit.
    SendMessageA(lb, WM_VSCROLL, SB_BOTTOM, 0);
    LRESULT top = SendMessageA(lb, LB_GETTOPINDEX, 0, 0);
    RECT client;
    GetClientRect(lb, &client);
    EXPECT_EQ(top, 30 - client.bottom / 20);
}

// Owner-drawn lists: measured and drawn by the parent, which also compares
// and hears of deletions.
struct OwnerLog {
    std::vector<std::string> events;
};
OwnerLog* g_owner = nullptr;

LRESULT OwnerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_MEASUREITEM: {
        auto* m = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
        m->itemHeight = 10 + UINT(m->itemData);
        g_owner->events.push_back("measure " + std::to_string(m->itemData));
        return TRUE;
    }
    case WM_DRAWITEM: {
        auto* d = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
        g_owner->events.push_back("draw " + std::to_string(d->itemData) +
                                  ((d->itemState & ODS_SELECTED) ? " selected" : ""));
        return TRUE;
    }
    case WM_DELETEITEM:
        g_owner->events.push_back(
            "delete " + std::to_string(reinterpret_cast<DELETEITEMSTRUCT*>(lParam)->itemData));
        return TRUE;
    case WM_COMPAREITEM: {
        auto* c = reinterpret_cast<COMPAREITEMSTRUCT*>(lParam);
        return c->itemData1 < c->itemData2 ? -1 : c->itemData1 > c->itemData2 ? 1 : 0;
    }
    case WM_VKEYTOITEM:
        g_owner->events.push_back("vkey " + std::to_string(LOWORD(wParam)));
        return LOWORD(wParam) == 'X' ? 0 : -1;
    default:
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}

TEST_F(ListBoxTest, OwnerDrawVariableMeasuresComparesDrawsAndDeletes) {
    OwnerLog log;
    g_owner = &log;
    WNDCLASSA wc{};
    wc.lpfnWndProc = OwnerProc;
    wc.lpszClassName = "ListOwner";
    RegisterClassA(&wc);
    HWND owner = CreateWindowExA(0, "ListOwner", "", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300,
                                 300, nullptr, nullptr, nullptr, nullptr);
    HWND lb = CreateWindowExA(
        0, "LISTBOX", "",
        WS_CHILD | WS_VISIBLE | LBS_OWNERDRAWVARIABLE | LBS_SORT | LBS_WANTKEYBOARDINPUT, 0, 0, 200,
        200, owner, reinterpret_cast<HMENU>(UINT_PTR(3)), nullptr, nullptr);
    for (LPARAM data : {30, 10, 20})
        SendMessageA(lb, LB_ADDSTRING, 0, data);
    EXPECT_EQ(SendMessageA(lb, LB_GETITEMDATA, 0, 0), 10);
    EXPECT_EQ(SendMessageA(lb, LB_GETITEMDATA, 2, 0), 30);
    EXPECT_EQ(SendMessageA(lb, LB_GETITEMHEIGHT, 0, 0), 20);
    EXPECT_EQ(SendMessageA(lb, LB_GETITEMHEIGHT, 2, 0), 40);
    RECT r;
    SendMessageA(lb, LB_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&r));
    EXPECT_EQ(r.top, 20 + 30);
    SendMessageA(lb, LB_SETCURSEL, 1, 0);
    UpdateWindow(owner);
    log.events.clear();
    InvalidateRect(lb, nullptr, TRUE);
    UpdateWindow(lb);
    EXPECT_EQ(log.events, (std::vector<std::string>{"draw 10", "draw 20 selected", "draw 30"}));
    log.events.clear();
    SetFocus(lb);
    headless::PressKey('X');     // the owner answers 0: item 0
    headless::PressKey(VK_DOWN); // -1: the list moves on its own
    headless::PumpMessages();
    EXPECT_EQ(SendMessageA(lb, LB_GETCURSEL, 0, 0), 1);
    log.events.clear();
    SendMessageA(lb, LB_DELETESTRING, 0, 0);
    SendMessageA(lb, LB_RESETCONTENT, 0, 0);
    EXPECT_EQ(log.events, (std::vector<std::string>{"delete 10", "delete 20", "delete 30"}));
    DestroyWindow(owner);
    g_owner = nullptr;
}

} // namespace
} // namespace platform::user
