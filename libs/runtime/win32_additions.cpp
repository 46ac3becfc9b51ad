// The runtime library's Win32 additions and its load and unload routines.
//
// The library keeps one process-wide value, the last error mode. Loading
// and unloading both end by masking every floating-point exception, as the
// callers that load it expect the control word to be left.
#include "libs/runtime/win32_additions.h"

#include <cfenv>

#define VRCRT_EXPORT __attribute__((visibility("default")))

namespace {

constexpr UINT kFailCriticalErrors = 1; // SEM_FAILCRITICALERRORS
constexpr UINT kNoGpFaultErrorBox = 2;  // SEM_NOGPFAULTERRORBOX
constexpr ULONG kHardErrorsEnabled = 1;
constexpr ULONG kExceptionsDisabled = 2;

UINT g_errorMode = 0;
ULONG g_errorFlags = kHardErrorsEnabled;

void maskFloatingPointExceptions() {
    fedisableexcept(FE_ALL_EXCEPT);
}

__attribute__((constructor)) void vrcrtLoad() {
    maskFloatingPointExceptions();
}

__attribute__((destructor)) void vrcrtUnload() {
    maskFloatingPointExceptions();
}

} // namespace

namespace vrcrt {
extern "C" {

VRCRT_EXPORT UINT SetErrorMode(UINT mode) {
    UINT previous = g_errorMode;
    g_errorMode = mode;
    ULONG flags = 0;
    if (!(mode & kFailCriticalErrors))
        flags |= kHardErrorsEnabled;
    if (mode & kNoGpFaultErrorBox)
        flags |= kExceptionsDisabled;
    g_errorFlags = flags;
    return previous;
}

VRCRT_EXPORT ULONG VrCrtErrorFlags() {
    return g_errorFlags;
}

VRCRT_EXPORT BOOL ExtTextOutW(HDC, int, int, UINT, const RECT*, LPCWSTR, UINT, const INT*) {
    return 0;
}

VRCRT_EXPORT int GetLocaleInfoA(LCID, DWORD, LPSTR, int) {
    return 0;
}

VRCRT_EXPORT LCID GetUserDefaultLCID() {
    return 0;
}

VRCRT_EXPORT int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideLength,
                                     LPSTR multi, int multiLength, LPCSTR defaultChar,
                                     LPBOOL usedDefault) {
    return ::WideCharToMultiByte(codePage, flags, wide, wideLength, multi, multiLength, defaultChar,
                                 usedDefault);
}

VRCRT_EXPORT int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multi, int multiLength,
                                     LPWSTR wide, int wideLength) {
    return ::MultiByteToWideChar(codePage, flags, multi, multiLength, wide, wideLength);
}

VRCRT_EXPORT void* GetKeyboardLayout(DWORD) {
    return nullptr;
}

VRCRT_EXPORT BOOL GetScrollInfo(HWND, int, void*) {
    return 0;
}

VRCRT_EXPORT BOOL GrayString(HDC dc, HBRUSH, VRCRT_GRAYSTRINGPROC output, LPARAM data, int count,
                             int x, int y, int, int) {
    COLORREF old = SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    BOOL drawn = output ? output(dc, data, count)
                        : TextOutA(dc, x, y, reinterpret_cast<LPCSTR>(data), count);
    SetTextColor(dc, old);
    return drawn;
}

VRCRT_EXPORT UINT MapVirtualKey(UINT, UINT) {
    return 0;
}

VRCRT_EXPORT int SetScrollInfo(HWND, int, const void*, BOOL) {
    return 0;
}
}
} // namespace vrcrt
