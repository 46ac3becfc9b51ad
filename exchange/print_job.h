// Print jobs on the chosen printer: the printer's device context with its
// driver settings (or a print to a file), a modeless cancel dialog showing
// the progress while the main window is disabled, and an abort procedure
// that pumps messages between pages. Starting the document and its pages
// and drawing them is the caller's.
#pragma once

#include "platform/win32.h"

inline constexpr int PRN_JOB_PRINTING = 0;
inline constexpr int PRN_JOB_ABORTED = 1;
inline constexpr int PRN_JOB_NOT_STARTED = 2;

// Cancel dialog controls.
inline constexpr int PRN_CANCEL_QUEUE = 601;
inline constexpr int PRN_CANCEL_OUTPUT = 602;
inline constexpr int PRN_CANCEL_TITLE = 603;
inline constexpr int PRN_CANCEL_PROGRESS = 604;

HDC PrnStartJob(int orientationCode, int pageCount, int firstPage, int unused, const char* title,
                int toFile, const char* fileName);
int PrnEndPage(HDC dc, int really);
int PrnEndJob(HDC dc);
int PrnSetJobStatus(HDC dc, int abort);
int PrnGetJobStatus();
int PrnGetCancelled();
void PrnUpdateCancelDlg();
HWND PrnGetCancelDlg();
INT_PTR PrnCancelDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PrnAbortProc(HDC dc, int error);
// The page being printed (also the sheet number of the page-number field).
int PrnGetCurrentPage();
void PrnSetCurrentPage(int page);
// The output name of the running job: the file, or the queue's port.
const char* PrnGetOutputName();
