// The debug switches and flags dialogs, driven through their controls.
#include "platform/user/dialog_template.h"
#include "shell/debug_trace.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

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
    EXPECT_EQ(DbgFlagsDialog(nullptr), -1);
}

} // namespace
