// The debug switches and flags dialogs, driven through their controls.
#include "platform/kernel/module_loader.h"
#include "platform/user/dialog_template.h"
#include "platform/user/headless_display.h"
#include "shell/debug_trace.h"
#include "shell/error_queue.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using platform::user::DialogTemplateBuilder;

class DebugDialogs : public ::testing::Test {
protected:
    void TearDown() override {
        if (dialog)
            DestroyWindow(dialog);
        unsetenv("KYMDEBUG");
        unsetenv("PGDB_PALETTE");
        DbgInit();
    }
    HWND dialog = nullptr;
    std::string itemText(int id) {
        char buf[128] = "";
        GetDlgItemTextA(dialog, id, buf, sizeof buf);
        return buf;
    }
    void click(int id) {
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(WORD(id), BN_CLICKED),
                     LPARAM(GetDlgItem(dialog, id)));
    }
};

TEST_F(DebugDialogs, FlagsDialogEditsBitsAndCancelRestores) {
    setenv("KYMDEBUG", "10", 1);
    DbgInit();
    DialogTemplateBuilder t(WS_POPUP, 0, 0, 200, 200, "Flags");
    t.item(0x81, "", 100, WS_CHILD | WS_VISIBLE, 0, 0, 80, 12);
    for (int id = 101; id <= 111; ++id)
        t.item(0x80, "", UINT(id), WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, 0, short(14 * (id - 100)),
               80, 12);
    dialog = CreateDialogIndirectParamA(nullptr, t.get(), nullptr, DbgFlagsDlgProc, 0);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(itemText(100), "10");
    EXPECT_EQ(IsDlgButtonChecked(dialog, 102), UINT(BST_CHECKED));
    EXPECT_EQ(IsDlgButtonChecked(dialog, 106), UINT(BST_UNCHECKED));
    CheckDlgButton(dialog, 106, BST_CHECKED);
    click(106);
    EXPECT_EQ(DbgGetFlags(), 0xFF10u) << "106 stands for every trace bit";
    EXPECT_EQ(itemText(100), "FF10");
    CheckDlgButton(dialog, 102, BST_UNCHECKED);
    click(102);
    EXPECT_EQ(DbgGetFlags(), 0xFF00u);
    click(2);
    EXPECT_EQ(DbgGetFlags(), 0x10u) << "Cancel puts the saved flags back";
    DestroyWindow(dialog);

    dialog = CreateDialogIndirectParamA(nullptr, t.get(), nullptr, DbgFlagsDlgProc, 0);
    SetDlgItemTextA(dialog, 100, "20000");
    click(1);
    EXPECT_EQ(DbgGetFlags(), 0x20000u) << "OK reads the edit as hexadecimal";
}

TEST_F(DebugDialogs, SwitchesDialogSelectsAndStores) {
    setenv("KYMDEBUG", "100", 1);
    setenv("PGDB_PALETTE", "1", 1);
    DbgInit();
    DialogTemplateBuilder t(WS_POPUP, 0, 0, 200, 200, "Switches");
    t.item(0x83, "", 100, WS_CHILD | WS_VISIBLE | LBS_MULTIPLESEL | LBS_NOTIFY, 0, 0, 100, 100);
    t.item(0x82, "", 103, WS_CHILD | WS_VISIBLE, 0, 110, 180, 12);
    dialog = CreateDialogIndirectParamA(nullptr, t.get(), nullptr, DbgSwitchesDlgProc, 0);
    ASSERT_NE(dialog, nullptr);
    HWND list = GetDlgItem(dialog, 100);
    EXPECT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), DBG_SWITCH_COUNT);
    EXPECT_GT(SendMessageA(list, LB_GETSEL, 10, 0), 0) << "PGDB_PALETTE is on";
    EXPECT_EQ(SendMessageA(list, LB_GETSEL, 0, 0), 0);
    SendMessageA(list, LB_SETCARETINDEX, 6, 0);
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(100, LBN_SELCHANGE), LPARAM(list));
    EXPECT_EQ(itemText(103), "Info about file format.");
    click(101);
    click(1);
    for (int i = 0; i < DBG_SWITCH_COUNT; ++i)
        EXPECT_EQ(DbgGetSwitchValue(i), 1u) << i;
    EXPECT_EQ(DbgGetSwitch("PGDB_AUTHOR"), 1u);
}

TEST_F(DebugDialogs, MissingTemplatesFailCleanly) {
    ErrSetModules(nullptr, nullptr);
    EXPECT_EQ(DbgFlagsDialog(nullptr), -1);
}

// The same dialogs opened modally from the English resource library and
// answered with injected input, so the templates' ids and styles must fit
// what the dialog procedures expect.
class DebugDialogsFromResources : public ::testing::Test {
protected:
    using Step = std::function<void(HWND)>;
    static void SetUpTestSuite() {
        const char* root = std::getenv("PGT_ROOT");
        std::string dir = root ? root : platform::programDirectory() + "/../root";
        s_resources = LoadLibraryA((dir + "/VWRESEN.DLL").c_str());
    }
    void SetUp() override {
        ASSERT_NE(s_resources, nullptr);
        ErrSetModules(s_resources, s_resources);
    }
    void TearDown() override {
        platform::user::headless::SetIdleHandler(nullptr);
        ErrSetModules(nullptr, nullptr);
        unsetenv("KYMDEBUG");
        unsetenv("PGDB_PALETTE");
        DbgInit();
    }
    // Each time the modal loop runs dry the next step acts on the active
    // dialog; running out of steps stops the loop instead of hanging.
    void answerWith(std::vector<Step> steps) {
        m_steps = std::move(steps);
        m_next = 0;
        platform::user::headless::SetIdleHandler([this] {
            if (m_next >= m_steps.size())
                return false;
            m_steps[m_next++](GetActiveWindow());
            return true;
        });
    }
    size_t stepsTaken() const { return m_next; }
    static std::string text(HWND dialog, int id) {
        char buf[128] = "";
        GetDlgItemTextA(dialog, id, buf, sizeof buf);
        return buf;
    }
    static void clickItem(HWND dialog, int id) {
        RECT r{};
        GetWindowRect(GetDlgItem(dialog, id), &r);
        platform::user::headless::Click({(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    }
    static void clickListEntry(HWND dialog, int id, int index) {
        HWND list = GetDlgItem(dialog, id);
        RECT r{};
        SendMessageA(list, LB_GETITEMRECT, WPARAM(index), LPARAM(&r));
        POINT pt{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ClientToScreen(list, &pt);
        platform::user::headless::Click(pt);
    }
    static HMODULE s_resources;

private:
    std::vector<Step> m_steps;
    size_t m_next = 0;
};
HMODULE DebugDialogsFromResources::s_resources = nullptr;

TEST_F(DebugDialogsFromResources, SwitchesDialogTogglesByClickAndStoresOnEnter) {
    setenv("KYMDEBUG", "FF00", 1);
    setenv("PGDB_PALETTE", "1", 1);
    DbgInit();
    answerWith({
        [](HWND d) {
            HWND list = GetDlgItem(d, 100);
            ASSERT_NE(list, nullptr);
            EXPECT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), DBG_SWITCH_COUNT);
            EXPECT_GT(SendMessageA(list, LB_GETSEL, 10, 0), 0);
            for (int id : {101, 102, 103, 105})
                EXPECT_NE(GetDlgItem(d, id), nullptr) << id;
            clickItem(d, 102);
        },
        [](HWND d) {
            EXPECT_EQ(SendMessageA(GetDlgItem(d, 100), LB_GETSELCOUNT, 0, 0), 0) << "none selected";
            clickListEntry(d, 100, 6);
        },
        [](HWND d) {
            EXPECT_EQ(text(d, 103), "Info about file format.");
            platform::user::headless::PressKey(VK_RETURN);
        },
    });
    EXPECT_EQ(DbgSwitchesDialog(nullptr), 1);
    EXPECT_EQ(stepsTaken(), 3u);
    EXPECT_EQ(DbgGetSwitch("PGDB_FILEFORMAT"), 1u);
    EXPECT_EQ(DbgGetSwitch("PGDB_PALETTE"), 0u);
}

TEST_F(DebugDialogsFromResources, FlagsDialogOpensFromSwitchesAndEscapeCancelsEach) {
    setenv("KYMDEBUG", "10", 1);
    DbgInit();
    HWND switches = nullptr;
    answerWith({
        [&](HWND d) {
            switches = d;
            clickItem(d, 105);
        },
        [&](HWND d) {
            EXPECT_NE(d, switches) << "the flags dialog is on top";
            EXPECT_EQ(GetWindow(d, GW_OWNER), switches);
            EXPECT_EQ(text(d, 100), "10");
            for (int id = 101; id <= 111; ++id)
                EXPECT_EQ(IsDlgButtonChecked(d, id), UINT(id == 102 ? BST_CHECKED : BST_UNCHECKED))
                    << id;
            clickItem(d, 106);
        },
        [](HWND d) {
            EXPECT_EQ(IsDlgButtonChecked(d, 106), UINT(BST_CHECKED)) << "an automatic check box";
            EXPECT_EQ(text(d, 100), "FF10");
            EXPECT_EQ(DbgGetFlags(), 0xFF10u);
            platform::user::headless::PressKey(VK_ESCAPE);
        },
        [&](HWND d) {
            EXPECT_EQ(d, switches);
            EXPECT_EQ(DbgGetFlags(), 0x10u) << "Cancel put the saved flags back";
            platform::user::headless::PressKey(VK_ESCAPE);
        },
    });
    EXPECT_EQ(DbgSwitchesDialog(nullptr), 0);
    EXPECT_EQ(stepsTaken(), 4u);
}

TEST_F(DebugDialogsFromResources, FlagsDialogReadsTypedHexOnEnter) {
    answerWith({
        [](HWND d) {
            SendDlgItemMessageA(d, 100, EM_SETSEL, 0, -1);
            SetFocus(GetDlgItem(d, 100));
            platform::user::headless::TypeText("20000");
        },
        [](HWND) { platform::user::headless::PressKey(VK_RETURN); },
    });
    EXPECT_EQ(DbgFlagsDialog(nullptr), 1);
    EXPECT_EQ(DbgGetFlags(), 0x20000u);
}

} // namespace
