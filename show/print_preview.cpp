/*
 * Asks the user where a print preview should start and runs the show from there. PrnRunPreview
 * passes the address of its local choice through runRangeDialog to PrnRangeDlgProc, which writes
 * to it on OK. The show then runs in preview mode, in grey when the printer has no colour, and the
 * presentation's owner is told once it is over.
 */
#include "show/print_preview.h"

#include "exchange/print_job.h"
#include "presentation/colour_library.h"
#include "presentation/presentation.h"
#include "show/show.h"

#include "platform/user/dialog_template.h"

namespace {

constexpr UINT kPreviewEnded = 10;

// The result is 1 for OK, 0 for Cancel and -1 when Windows cannot make the dialog.
INT_PTR runRangeDialog(HWND owner, int* choice) {
    using platform::user::DialogTemplateBuilder;
    using platform::user::kClassButton;
    DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_CENTER;
    DialogTemplateBuilder b(style, 0, 0, 160, 70, "Print Preview", 8, "MS Sans Serif");
    b.item(kClassButton, "Start at the &first page", PRN_RANGE_FIRST,
           WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_RADIOBUTTON, 10, 8, 140, 12);
    b.item(kClassButton, "Start at the &current page", PRN_RANGE_CURRENT,
           WS_CHILD | WS_VISIBLE | BS_RADIOBUTTON, 10, 22, 140, 12);
    // WS_GROUP ends the radio buttons' group, so the arrow keys stay between those two.
    b.item(kClassButton, "OK", IDOK,
           WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON, 25, 48, 50, 14);
    b.item(kClassButton, "Cancel", IDCANCEL, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 85,
           48, 50, 14);
    return DialogBoxIndirectParamA(nullptr, b.get(), owner, PrnRangeDlgProc,
                                   reinterpret_cast<LPARAM>(choice));
}

} // namespace

INT_PTR PrnRangeDlgProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_INITDIALOG:
        SetWindowLongPtrA(dlg, DWLP_USER, lp);
        CheckRadioButton(dlg, PRN_RANGE_FIRST, PRN_RANGE_CURRENT, PRN_RANGE_CURRENT);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wp)) {
        case PRN_RANGE_FIRST:
        case PRN_RANGE_CURRENT:
            // BS_RADIOBUTTON does not check itself, so the click has to move the mark here.
            CheckRadioButton(dlg, PRN_RANGE_FIRST, PRN_RANGE_CURRENT, LOWORD(wp));
            return TRUE;
        case IDOK:
            if (auto* choice = reinterpret_cast<int*>(GetWindowLongPtrA(dlg, DWLP_USER)))
                *choice = IsDlgButtonChecked(dlg, PRN_RANGE_FIRST) ? 0 : 1;
            EndDialog(dlg, 1);
            return TRUE;
        case IDCANCEL:
            EndDialog(dlg, 0);
            return TRUE;
        default:
            return FALSE;
        }
    default:
        return FALSE;
    }
}

int32_t PrnRunPreview(ShowObj* show, WORD startPage, PrsDoc* doc) {
    if (!show)
        return 0;
    int choice = 1;
    if (runRangeDialog(doc ? doc->hostWindow : nullptr, &choice) != 1)
        return 0;
    // Page 0 becomes 1, which also keeps start - 1 below from wrapping.
    WORD start = choice == 0 || startPage == 0 ? 1 : startPage;
    PrnSetCurrentPage(start - 1);
    ClrLib* colours = doc ? doc->colours : nullptr;
    // False when grey mode is already on, so the reset after the run undoes only what this call
    // switched.
    bool grey = colours && !doc->geometry.print.colorDevice && !ClrIsGrayMode(colours);
    if (grey)
        ClrSetGrayMode(colours, 1, 0);
    int32_t result = ShowRun(show, nullptr, start, SHOW_PREVIEW, nullptr);
    if (grey)
        ClrSetGrayMode(colours, 0, 0);
    if (doc)
        PrsNotifyOwner(doc, kPreviewEnded, 0, 0);
    return result;
}
