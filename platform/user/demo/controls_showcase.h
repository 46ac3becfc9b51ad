// A dialog that holds one of every standard control, for the demo program
// and the snapshot test.
#pragma once

#include "platform/user/dialog_template.h"
#include "platform/win32/gdi.h"
#include "platform/win32/user.h"

namespace platform::user::showcase {

enum : int {
    kGroup = 100,
    kPush,
    kCheck,
    kThreeState,
    kRadioA,
    kRadioB,
    kLeftText,
    kCenterText,
    kRightText,
    kIcon,
    kEtched,
    kEdit,
    kPassword,
    kMultiLine,
    kList,
    kCombo,
    kSimpleCombo,
    kScroll,
    kProgress,
    kOwnerDraw,
    kFrame,
};

inline DialogTemplateBuilder Template() {
    constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
    DialogTemplateBuilder b(WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 0, 0,
                            290, 196, "Every control", 8, "MS Sans Serif");
    b.item(kClassButton, "Buttons", kGroup, kChild | BS_GROUPBOX, 6, 4, 90, 112)
        .item(kClassButton, "&Push", kPush, kChild | WS_TABSTOP | BS_PUSHBUTTON, 12, 16, 36, 14)
        .item(kClassButton, "OK", IDOK, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, 52, 16, 38, 14)
        .item(kClassButton, "&Check", kCheck, kChild | WS_TABSTOP | BS_AUTOCHECKBOX, 12, 36, 78, 10)
        .item(kClassButton, "&Three state", kThreeState, kChild | WS_TABSTOP | BS_AUTO3STATE, 12,
              50, 78, 10)
        .item(kClassButton, "Radio &A", kRadioA,
              kChild | WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, 12, 64, 78, 10)
        .item(kClassButton, "Radio &B", kRadioB, kChild | BS_AUTORADIOBUTTON | BS_LEFTTEXT, 12, 78,
              78, 10)
        .item(kClassButton, "", kOwnerDraw, kChild | WS_TABSTOP | WS_GROUP | BS_OWNERDRAW, 12, 94,
              78, 16)
        .item(kClassStatic, "Left", kLeftText, kChild | SS_LEFT, 104, 6, 56, 9)
        .item(kClassStatic, "Centre", kCenterText, kChild | SS_CENTER, 104, 16, 56, 9)
        .item(kClassStatic, "Right", kRightText, kChild | SS_RIGHT, 104, 26, 56, 9)
        .item(kClassStatic, "", kIcon, kChild | SS_ICON, 168, 6, 20, 20)
        .item(kClassStatic, "", kEtched, kChild | SS_ETCHEDHORZ, 104, 38, 180, 2)
        .item(kClassStatic, "", kFrame, kChild | SS_BLACKFRAME, 196, 6, 20, 20)
        .item(kClassEdit, "Single line", kEdit, kChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL,
              104, 44, 86, 12)
        .item(kClassEdit, "secret", kPassword,
              kChild | WS_TABSTOP | WS_BORDER | ES_PASSWORD | ES_AUTOHSCROLL, 196, 44, 88, 12)
        .item(kClassEdit, "Several lines\r\nof text\r\nin an edit", kMultiLine,
              kChild | WS_TABSTOP | WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL, 104, 60,
              86, 40)
        .item(kClassListBox, "", kList,
              kChild | WS_TABSTOP | WS_BORDER | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT, 196,
              60, 88, 40)
        .item(kClassComboBox, "", kCombo, kChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 104,
              106, 86, 60)
        .item(kClassComboBox, "", kSimpleCombo, kChild | WS_TABSTOP | CBS_SIMPLE, 196, 106, 88, 44)
        .item(kClassScrollBar, "", kScroll, kChild | SBS_HORZ, 6, 124, 90, 10)
        .item(PROGRESS_CLASSA, "", kProgress, kChild, 6, 140, 90, 10)
        .item(kClassButton, "Cancel", IDCANCEL, kChild | WS_TABSTOP | BS_PUSHBUTTON, 234, 176, 50,
              14);
    return b;
}

// Fills the controls that take their content at run time.
inline void Fill(HWND dlg) {
    CheckDlgButton(dlg, kCheck, BST_CHECKED);
    CheckDlgButton(dlg, kThreeState, BST_INDETERMINATE);
    CheckRadioButton(dlg, kRadioA, kRadioB, kRadioB);
    SendDlgItemMessageA(dlg, kIcon, STM_SETICON,
                        reinterpret_cast<WPARAM>(LoadIconA(nullptr, IDI_ASTERISK)), 0);
    for (const char* s : {"Alpha", "Beta", "Gamma", "Delta", "Epsilon"}) {
        SendDlgItemMessageA(dlg, kList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
        SendDlgItemMessageA(dlg, kCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
        SendDlgItemMessageA(dlg, kSimpleCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    }
    SendDlgItemMessageA(dlg, kList, LB_SETCURSEL, 1, 0);
    SendDlgItemMessageA(dlg, kCombo, CB_SETCURSEL, 2, 0);
    SendDlgItemMessageA(dlg, kSimpleCombo, CB_SETCURSEL, 0, 0);
    SCROLLINFO si{sizeof si, SIF_ALL, 0, 100, 20, 30, 0};
    SetScrollInfo(GetDlgItem(dlg, kScroll), SB_CTL, &si, TRUE);
    SendDlgItemMessageA(dlg, kProgress, PBM_SETPOS, 60, 0);
}

// The owner-drawn button: a blue bar with a white frame.
inline void DrawOwnerButton(const DRAWITEMSTRUCT& dis) {
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 160));
    FillRect(dis.hDC, &dis.rcItem, blue);
    DeleteObject(blue);
    FrameRect(dis.hDC, &dis.rcItem, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
}

} // namespace platform::user::showcase
