// The dialog framework: every modal dialog of the player runs through
// UIRunDialog under one frame procedure, which keeps the table of open
// dialogs, places each one on the screen, routes help and shows errors
// posted while the dialog runs. UIMessageBox is the player's own message
// box, laid out like a system one from templates 69 and 70.
#pragma once

#include "platform/win32.h"

// Player messages the frame sends or answers.
inline constexpr UINT WMU_HELPQUERY = 1331;
inline constexpr UINT WMU_HELP = 1332;
inline constexpr UINT WMU_PREINIT = 1338;
inline constexpr UINT WMU_MODALNET = 1341;

struct UIDialogEntry {
    HWND window;
    DLGPROC procedure;
    LPARAM parameter;
    WORD templateId;
};

struct UIMessageBoxRequest {
    WORD templateId;
    const char* text;
    const char* caption;
    WORD style;
    DWORD helpId;
};

INT_PTR UIRunDialog(WORD templateId, DLGPROC procedure, LPARAM parameter, HWND owner);
INT_PTR UIRunDialogMain(WORD templateId, DLGPROC procedure, LPARAM parameter);
INT_PTR UIDialogFrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR UIDefaultDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LPARAM UIGetDialogParam(HWND window);
WORD UIGetDialogTemplate(HWND window);
UIDialogEntry* UIFindDialog(HWND window);
// The window of table entry `index`, or null past the table's end.
HWND UIGetOpenDialog(int index);
void UIBeginModal();
void UIEndModal();
int UIMessageBox(HWND owner, const char* text, const char* caption, UINT style, DWORD helpId);
INT_PTR UIMessageBoxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Installs UIMessageBox as the error queue's box and the topmost open
// dialog as the owner of errors posted while it runs.
void UIInstallDialogFramework();
// The open modal periods (for tests and the networked show), and the
// counter moved without the messages UIBeginModal and UIEndModal send.
LONG UIModalCount();
void UIRaiseModalCount();
void UILowerModalCount();
