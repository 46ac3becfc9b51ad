// The print job: device context, cancel dialog and abort procedure. The
// output name is what the dialog shows; a print to file keeps the name as
// given.
#include "exchange/print_job.h"

#include "exchange/printer_setup.h"
#include "exchange/printer_state.h"
#include "exchange/printer_state_record.h"
#include "shell/app_environment.h"
#include "shell/error_queue.h"

#include "platform/user/dialog_template.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <sys/stat.h>

namespace {

// The state of the one job that can run at a time. PrnStartJob fills it, the cancel dialog and
// PrnSetJobStatus change it, and PrnEndJob uses `status` to choose between finishing and aborting
// the document. The printer names, the device context and the `cancelled` flag live in the shared
// PrnState instead.
struct JobState {
    int status = PRN_JOB_NOT_STARTED;
    HWND cancelDlg = nullptr;
    int pageCount = 0;
    int firstPage = 1;
    int currentPage = 1;
    // Twelve bytes hold any 32-bit int: ten digits, a sign and the ending null.
    char pageCountText[12] = {};
};

JobState g_job;

PrnState& S() {
    return PrnStateRecord();
}

// True when the file may be written: a path that stat cannot find needs no question, and an
// existing one needs a Yes.
bool confirmReplace(const char* path) {
    struct stat st {};
    if (stat(path, &st) != 0)
        return true;
    std::string question = PrnLoadText(8910, "The file \"%s\" exists. Replace it?");
    char text[600];
    const char* args[] = {path};
    ErrFormat(text, sizeof text, question.c_str(), 1, args);
    return MessageBoxA(AppMainWindow(), text, "Print", MB_YESNO | MB_ICONQUESTION) == IDYES;
}

void centerWindow(HWND w) {
    RECT r{};
    GetWindowRect(w, &r);
    int cx = r.right - r.left, cy = r.bottom - r.top;
    SetWindowPos(w, nullptr, GetSystemMetrics(SM_CXSCREEN) / 2 - cx / 2,
                 GetSystemMetrics(SM_CYSCREEN) / 2 - cy / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

HWND createCancelDialog(HWND owner) {
    using platform::user::DialogTemplateBuilder;
    using platform::user::kClassButton;
    using platform::user::kClassStatic;
    DWORD style = WS_POPUP | WS_CAPTION | WS_VISIBLE | DS_MODALFRAME | DS_SETFONT;
    DialogTemplateBuilder b(style, 0, 0, 200, 96, "Printing", 8, "MS Sans Serif");
    // SS_NOPREFIX shows an ampersand in a printer name or title as it is, instead of underlining
    // the next letter.
    DWORD text = WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX;
    b.item(kClassStatic, "", PRN_CANCEL_QUEUE, text, 8, 6, 184, 10);
    b.item(kClassStatic, "", PRN_CANCEL_OUTPUT, text, 8, 18, 184, 10);
    b.item(kClassStatic, "", PRN_CANCEL_TITLE, text, 8, 30, 184, 10);
    b.item(kClassStatic, "", PRN_CANCEL_PROGRESS, text, 8, 46, 184, 10);
    b.item(kClassButton, "Cancel", IDCANCEL, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON,
           75, 74, 50, 14);
    // The dialog is modeless, so this returns at once and printing goes on. Its messages are
    // handled by the loop in PrnAbortProc.
    return CreateDialogIndirectParamA(nullptr, b.get(), owner, PrnCancelDlgProc, 0);
}

} // namespace

int PrnGetJobStatus() {
    return g_job.status;
}

int PrnGetCurrentPage() {
    return g_job.currentPage;
}

void PrnSetCurrentPage(int page) {
    g_job.currentPage = page;
    PrnUpdateCancelDlg();
}

const char* PrnGetOutputName() {
    return S().outputName;
}

HWND PrnGetCancelDlg() {
    return g_job.cancelDlg;
}

// Any nonzero `abort` marks the job aborted, which makes PrnEndJob call AbortDoc. Zero sets it to
// not started, and PrnEndJob then neither ends nor aborts the document.
int PrnSetJobStatus(HDC, int abort) {
    g_job.status = abort ? PRN_JOB_ABORTED : PRN_JOB_NOT_STARTED;
    return g_job.status;
}

int PrnGetCancelled() {
    return S().cancelled;
}

void PrnUpdateCancelDlg() {
    if (!g_job.cancelDlg)
        return;
    char text[200];
    if (g_job.pageCount > 0) {
        // Counts from the first page of the job: with firstPage 5 and currentPage 7 the text says
        // page 3. A page count of zero or less gives the plain text without numbers.
        std::string page = std::to_string(g_job.currentPage - g_job.firstPage + 1);
        const char* args[] = {page.c_str(), g_job.pageCountText};
        ErrFormat(text, sizeof text, PrnLoadText(9067, "Printing page %s of %s").c_str(), 2, args);
    } else {
        PrnCopyText(text, sizeof text, PrnLoadText(9068, "Printing"));
    }
    SetDlgItemTextA(g_job.cancelDlg, PRN_CANCEL_PROGRESS, text);
}

INT_PTR PrnCancelDlgProc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
    switch (msg) {
    case WM_INITDIALOG:
        centerWindow(dlg);
        SetDlgItemTextA(dlg, PRN_CANCEL_QUEUE, S().queue);
        SetDlgItemTextA(dlg, PRN_CANCEL_OUTPUT, S().outputName);
        SetDlgItemTextA(dlg, PRN_CANCEL_TITLE, S().documentTitle);
        // WM_INITDIALOG arrives before the create call has returned, so the handle is stored here;
        // otherwise PrnUpdateCancelDlg would find none and leave the progress line empty.
        if (!g_job.cancelDlg)
            g_job.cancelDlg = dlg;
        PrnUpdateCancelDlg();
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wp) == IDCANCEL) {
            // Both marks are needed: the status decides how PrnEndJob closes the document, and
            // `cancelled` stops the message loop and makes PrnAbortProc return FALSE.
            PrnSetJobStatus(nullptr, 1);
            S().cancelled = 1;
            EndDialog(dlg, 0);
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

// Called by GDI during printing. It empties the message queue so that the Cancel button responds,
// and its result tells GDI whether to go on. IsDialogMessageA comes first to give the dialog its
// keyboard handling, such as Esc for Cancel.
BOOL PrnAbortProc(HDC, int) {
    MSG msg;
    while (!S().cancelled && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (g_job.cancelDlg && IsDialogMessageA(g_job.cancelDlg, &msg))
            continue;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return !S().cancelled;
}

// Returns the printer's device context, or null if the job cannot start. The printer, the output
// name and the replace question are settled before the context is created, so a refusal there
// leaves nothing to undo.
HDC PrnStartJob(int orientationCode, int pageCount, int firstPage, int, const char* title,
                int toFile, const char* fileName) {
    PrnState& s = S();
    if (!PrnResolvePrinter())
        return nullptr;
    // Code 1 is portrait and 0 landscape; any other value follows the chosen paper.
    int16_t orientation = orientationCode == 1   ? DMORIENT_PORTRAIT
                          : orientationCode == 0 ? DMORIENT_LANDSCAPE
                          : PrnPaperIsPortrait() ? DMORIENT_PORTRAIT
                                                 : DMORIENT_LANDSCAPE;
    int hasExt = 0, isExt = 0;
    DEVMODEA* dm = PrnGetDevMode(nullptr, &hasExt, &isExt);
    s.setupKind = dm ? 2 : 0;
    if (isExt)
        s.driverModule = 0;
    if (dm) {
        dm->dmOrientation = orientation;
        dm->dmFields |= DM_ORIENTATION;
    }

    std::string output;
    if (toFile) {
        if (!fileName || !*fileName) {
            ErrPost(0, 9775);
            return nullptr;
        }
        if (!confirmReplace(fileName))
            return nullptr;
        output = fileName;
    } else {
        output = s.port;
        // A port with this name needs a file name, and none was asked for here, so the job is
        // refused with the same message as an empty file name.
        if (strcasecmp(output.c_str(), PrnLoadText(8909, "FILE").c_str()) == 0) {
            ErrPost(0, 9775);
            return nullptr;
        }
    }
    PrnCopyText(s.outputName, sizeof s.outputName, output);
    HDC dc = CreateDCA(s.driver[0] ? s.driver : s.queue, s.queue, nullptr, dm);
    s.printDC = dc;
    // Cleared before the abort procedure is installed, since a flag left from an earlier cancelled
    // job would stop this one at once.
    s.cancelled = 0;
    if (!dc) {
        ErrPostStr(0, 9776, s.queue);
        return nullptr;
    }
    g_job.status = PRN_JOB_PRINTING;
    SetAbortProc(dc, PrnAbortProc);
    g_job.pageCount = pageCount;
    std::snprintf(g_job.pageCountText, sizeof g_job.pageCountText, "%d", pageCount);
    g_job.firstPage = firstPage;
    g_job.currentPage = firstPage;
    PrnCopyText(s.documentTitle, sizeof s.documentTitle, title ? title : "");

    // The main window is disabled because PrnAbortProc dispatches its messages during printing,
    // and input there could change the document being printed.
    HWND main = AppMainWindow();
    if (main)
        EnableWindow(main, FALSE);
    g_job.cancelDlg = createCancelDialog(main);
    if (!g_job.cancelDlg) {
        // Undoes the steps above: the main window must be usable again, and the context is
        // released because the caller gets null and cannot pass it to PrnEndJob.
        if (main)
            EnableWindow(main, TRUE);
        DeleteDC(dc);
        s.printDC = nullptr;
        g_job.status = PRN_JOB_NOT_STARTED;
        return nullptr;
    }
    ShowWindow(g_job.cancelDlg, SW_SHOW);
    UpdateWindow(g_job.cancelDlg);
    return dc;
}

int PrnEndPage(HDC dc, int really) {
    // With `really` zero the device is left alone and 1 is returned, a positive value like
    // EndPage's own success.
    return really ? EndPage(dc) : 1;
}

int PrnEndJob(HDC dc) {
    if (!dc)
        return 0;
    if (g_job.status == PRN_JOB_ABORTED)
        AbortDoc(dc);
    else if (g_job.status == PRN_JOB_PRINTING && EndDoc(dc) <= 0)
        ErrPostStr(0, 9776, S().queue); // the document did not reach its output
    // The main window is enabled before the dialog is destroyed, because Windows does not activate
    // a disabled window and would bring another program's window to the front.
    if (HWND main = AppMainWindow())
        EnableWindow(main, TRUE);
    if (g_job.cancelDlg) {
        DestroyWindow(g_job.cancelDlg);
        g_job.cancelDlg = nullptr;
    }
    DeleteDC(dc);
    S().printDC = nullptr;
    g_job.status = PRN_JOB_NOT_STARTED;
    return 0;
}
