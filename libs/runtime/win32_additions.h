// The Win32 functions the runtime library adds for ported Win32 code.
//
// Two do real work (SetErrorMode, GrayString); two convert through the
// platform's code pages; the other seven answer a fixed result and touch
// nothing. All are exported by name with C linkage.
#pragma once

#include "platform/win32.h"

// In their own namespace: C++ sees them apart from the platform's functions
// of the same names, the linker by their plain names.
namespace vrcrt {
extern "C" {

using VRCRT_GRAYSTRINGPROC = BOOL (*)(HDC dc, LPARAM data, int count);

// Previous mode (0 before the first call); sets the error pop-up flags.
UINT SetErrorMode(UINT mode);
BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count,
                 const INT* dx);
int GetLocaleInfoA(LCID locale, DWORD type, LPSTR data, int size);
LCID GetUserDefaultLCID();
// Convert as the platform does; 0 when nothing was converted.
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideLength, LPSTR multi,
                        int multiLength, LPCSTR defaultChar, LPBOOL usedDefault);
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multi, int multiLength, LPWSTR wide,
                        int wideLength);
void* GetKeyboardLayout(DWORD thread);
BOOL GetScrollInfo(HWND window, int bar, void* info);
// Draws in the grey-text colour and restores the context's colour.
BOOL GrayString(HDC dc, HBRUSH brush, VRCRT_GRAYSTRINGPROC output, LPARAM data, int count, int x,
                int y, int width, int height);
UINT MapVirtualKey(UINT code, UINT mapType);
int SetScrollInfo(HWND window, int bar, const void* info, BOOL redraw);

// The pop-up flags the last SetErrorMode chose: bit 0 hard-error pop-ups
// enabled, bit 1 exception pop-ups disabled.
ULONG VrCrtErrorFlags();
}
} // namespace vrcrt
