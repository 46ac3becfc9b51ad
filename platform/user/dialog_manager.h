// The dialog manager's internal interface for the controls, the message box
// and the file dialog.
//
// A dialog's private state (font, base units, default button id, the end
// flag and result) lives in a DialogInfo that DefDlgProc owns, pointed to by
// the dialog's window-extra long at kDialogInfoOffset. The window classes of
// the controls and the dialog are registered when this library loads;
// RegisterDialogClasses may be called again at any time and does nothing then.
#pragma once

#include "platform/user/dialog_template.h"
#include "platform/win32/user.h"

namespace platform::user {

constexpr int kDialogInfoOffset = 12; // after DWL_MSGRESULT, DWL_DLGPROC, DWL_USER

struct DialogInfo {
    HFONT font = nullptr;
    bool ownFont = false;
    SIZE baseUnits{8, 16};
    UINT defId = IDOK;
    bool ended = false;
    INT_PTR result = 0;
    HWND lastFocus = nullptr;
    bool modal = false;
    HWND modalOwner = nullptr; // enabled again by EndDialog before the dialog hides
};

void RegisterDialogClasses();
DialogInfo* DialogInfoOf(HWND dialog);

// Creates a dialog from a parsed template; `instance` resolves menus, icons
// and custom classes. Null when a control cannot be created (unless
// DS_NOFAILCREATE) or the window cannot.
HWND CreateDialogFromTemplate(HINSTANCE instance, const DialogTemplate& t, HWND owner, DLGPROC proc,
                              LPARAM param);
// A modal period disables the owner before the dialog is made (so that
// WM_INITDIALOG already sees it disabled); true when it was enabled.
bool DisableModalOwner(HWND owner);
// Runs the modal loop of a dialog made by CreateDialogFromTemplate,
// enables the owner again when `reenableOwner` and destroys the dialog.
INT_PTR RunModalDialog(HWND dialog, HWND owner, bool reenableOwner);

// Base units of a font (average width, height) as dialog layout uses them.
SIZE DialogBaseUnitsOf(HFONT font);

// Class registration of each control (in their own files).
void RegisterButtonClass();
void RegisterStaticClass();
void RegisterEditClass();
void RegisterListBoxClass();
void RegisterComboBoxClass();
void RegisterScrollBarClass();
void RegisterProgressClass();

} // namespace platform::user
