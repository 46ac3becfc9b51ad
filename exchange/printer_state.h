// The program-wide printing state: which print queue is the printer (the
// user's default queue unless one was chosen) and the information contexts
// opened on it, one for portrait and one for landscape output. Where a
// context's paper lies the other way, its horizontal and vertical metrics
// are exchanged here instead of asking the driver to rotate.
//
// Without a configured queue no context exists and the capability flags
// stay 0; the output device then lays pages out for the display.
#pragma once

#include "platform/win32.h"

inline constexpr WORD PRN_CAP_OPENED = 0x1;

int PrnInitLibrary();
void PrnTermLibrary();
void PrnReleaseDCs();
int PrnResolvePrinter();
// The default queue from the user profile ("PM_SPOOLER", "QUEUE"), a
// trailing ";" cut off; the length.
int PrnGetDefaultQueue(char* buffer, int size);
// Chooses a queue (clears the use-default flag); null or "" returns to the
// default queue.
void PrnSetPrinterName(const char* name);
int PrnGetPrinterName(char* buffer, int size);

HDC PrnGetInfoDC(int orientation);
HDC PrnOpenInfoDC(int orientationCode);
int PrnPaperIsPortrait();
WORD PrnGetCapsFlags();
int PrnGetDeviceCaps(HDC dc, int index);
int PrnGetPhysPageSize(HDC dc, POINT* out);
int PrnGetPrintingOffset(HDC dc, POINT* out);
