// The tip box, the drag list and the visible list on the headless display.
#include "shell/custom_controls.h"
#include "shell/memory_manager.h"

#include "platform/user/dialog_template.h"
#include "platform/user/headless_display.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::user::DialogTemplateBuilder;
namespace headless = platform::user::headless;

INT_PTR recordingProc(HWND, UINT m, WPARAM wp, LPARAM);
std::vector<WPARAM> g_commands;

INT_PTR recordingProc(HWND, UINT m, WPARAM wp, LPARAM) {
    if (m == WM_COMMAND)
        g_commands.push_back(wp);
    return m == WM_INITDIALOG;
}

class ListControls : public ::testing::Test {
protected:
    HWND makeDialog(DWORD listStyle, int items, int listHeight = 100) {
        DialogTemplateBuilder t(WS_POPUP | WS_VISIBLE, 0, 0, 200, 200, "Lists");
        t.item(0x83, "", 1000, WS_CHILD | WS_VISIBLE | WS_VSCROLL | listStyle, 0, 0, 120,
               short(listHeight));
        dialog = CreateDialogIndirectParamA(nullptr, t.get(), nullptr, recordingProc, 0);
        list = GetDlgItem(dialog, 1000);
        for (int i = 0; i < items; ++i) {
            std::string text = "item " + std::to_string(i);
            LRESULT at = SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
            SendMessageA(list, LB_SETITEMDATA, at, 100 + i);
        }
        g_commands.clear();
        return dialog;
    }
    void TearDown() override {
        if (dialog)
            DestroyWindow(dialog);
    }
    std::vector<std::string> texts() {
        std::vector<std::string> out;
        int n = int(SendMessageA(list, LB_GETCOUNT, 0, 0));
        for (int i = 0; i < n; ++i) {
            char buf[64] = "";
            SendMessageA(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(buf));
            out.push_back(buf);
        }
        return out;
    }
    // The screen point at the middle of item i.
    POINT itemPoint(int i) {
        RECT r;
        SendMessageA(list, LB_GETITEMRECT, i, reinterpret_cast<LPARAM>(&r));
        POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ClientToScreen(list, &p);
        return p;
    }
    HWND dialog = nullptr;
    HWND list = nullptr;
};

TEST_F(ListControls, DragListMovesAnItemStepByStepAndNotifies) {
    makeDialog(LBS_NOTIFY, 5);
    ASSERT_EQ(UIMakeDragList(dialog, 1000, LoadCursorA(nullptr, IDC_SIZEALL)), 1);
    headless::MoveMouse(itemPoint(0));
    headless::MouseDown();
    headless::PumpMessages();
    for (int i = 1; i <= 3; ++i) {
        headless::MoveMouse(itemPoint(i));
        headless::PumpMessages();
    }
    headless::MouseUp();
    headless::PumpMessages();
    EXPECT_EQ(texts(), (std::vector<std::string>{"item 1", "item 2", "item 3", "item 0", "item 4"}));
    EXPECT_EQ(SendMessageA(list, LB_GETITEMDATA, 3, 0), 100) << "the item keeps its data";
    int moves = 0;
    for (WPARAM wp : g_commands)
        moves += LOWORD(wp) == 1000 && HIWORD(wp) == 6;
    EXPECT_EQ(moves, 3) << "one notification per step";
}

TEST_F(ListControls, DragListWithoutNotifyStyleReordersSilentlyAndIgnoresItself) {
    makeDialog(0, 3);
    ASSERT_EQ(UIMakeDragList(dialog, 1000, nullptr), 1);
    HGLOBAL memory = GetPropA(list, "DragLB");
    ASSERT_NE(memory, nullptr);
    auto* record = static_cast<DragListRecord*>(GlobalLock(memory));
    EXPECT_EQ(DragListMoveItem(record, 1, 1), 0);
    EXPECT_EQ(DragListMoveItem(record, 0, 2), 1);
    GlobalUnlock(memory);
    EXPECT_EQ(texts(), (std::vector<std::string>{"item 2", "item 0", "item 1"}));
    for (WPARAM wp : g_commands)
        EXPECT_NE(HIWORD(wp), 6);
    // Destroying the list box puts its procedure back and drops the record.
    DestroyWindow(dialog);
    dialog = nullptr;
}

TEST_F(ListControls, VisibleListKeepsTheSelectionInView) {
    makeDialog(LBS_NOTIFY, 30, 60);
    ASSERT_EQ(UIMakeVisibleListBox(list), 1);
    int itemHeight = int(SendMessageA(list, LB_GETITEMHEIGHT, 0, 0));
    RECT client;
    GetClientRect(list, &client);
    int v = (client.bottom - client.top) / itemHeight;
    ASSERT_GT(v, 1);

    struct Case {
        int selection, top, code, position;
        int expected; // the selection afterwards
        int result;
    };
    const Case cases[] = {
        {3, 0, SB_LINEUP, 0, 2, 1},             // at the top the selection moves up
        {0, 0, SB_LINEUP, 0, 0, 1},             // and stops at the first item
        {5, 10, SB_TOP, 0, 10, 1},              // top: kept inside the view
        {0, 0, SB_BOTTOM, 0, 29, 1},            // bottom: the last item
        {2, 0, SB_THUMBTRACK, 0, 2, 0},         // tracking changes nothing
        {2, 0, SB_THUMBPOSITION, 4, 4, 1},      // the thumb position is the selection
        {1, 0, SB_PAGEDOWN, 0, v, 1},           // a page on (the list scrolls with it)
    };
    for (const Case& c : cases) {
        SendMessageA(list, LB_SETTOPINDEX, c.top, 0);
        SendMessageA(list, LB_SETCURSEL, c.selection, 0);
        int top = int(SendMessageA(list, LB_GETTOPINDEX, 0, 0));
        int r = VisibleListScroll(1000, dialog, c.code, c.position);
        int expected = c.code == SB_TOP ? top : c.expected;
        EXPECT_EQ(r, c.result) << "code " << c.code;
        EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), expected) << "code " << c.code;
    }
    // Through the window procedure the parent hears of the change.
    SendMessageA(list, LB_SETTOPINDEX, 0, 0);
    SendMessageA(list, LB_SETCURSEL, 3, 0);
    g_commands.clear();
    SendMessageA(list, WM_VSCROLL, MAKEWPARAM(SB_LINEUP, 0), 0);
    EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), 2);
    ASSERT_FALSE(g_commands.empty());
    EXPECT_EQ(g_commands.back(), MAKEWPARAM(1000, LBN_SELCHANGE));
}

TEST(TipBox, PaintsFrameFillAndShadowAndItsText) {
    MMInit(nullptr); // the text is read into the second heap
    ASSERT_EQ(UIRegisterTipBox(nullptr), 1);
    HWND tip = CreateWindowExA(0, "TipBox", "", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 10, 10, 120, 40, nullptr,
                               nullptr, nullptr, nullptr);
    ASSERT_NE(tip, nullptr);
    HWND text = CreateWindowExA(0, "TipBoxText", "Next page", WS_CHILD | WS_VISIBLE | TBS_CENTER,
                                4, 4, 110, 30, tip, nullptr, nullptr, nullptr);
    ASSERT_NE(text, nullptr);
    UpdateWindow(tip);
    UpdateWindow(text);
    headless::PumpMessages();
    EXPECT_EQ(headless::ClientPixel(tip, 2, 36), 0xFFFFC0u) << "light yellow inside";
    EXPECT_EQ(headless::ClientPixel(tip, 0, 20), 0x000000u) << "black frame";
    EXPECT_EQ(headless::ClientPixel(tip, 118, 20), 0x808080u) << "grey shadow on the right";
    EXPECT_EQ(headless::ClientPixel(tip, 60, 39), 0x808080u) << "grey shadow below";
    // Some dark text pixels in the middle band, on the yellow.
    int dark = 0;
    for (int y = 10; y < 30; ++y)
        for (int x = 20; x < 100; ++x)
            dark += headless::ClientPixel(tip, x, y) < 0x808080u;
    EXPECT_GT(dark, 10);
    DestroyWindow(tip);
    MMTerminate();
}

} // namespace
