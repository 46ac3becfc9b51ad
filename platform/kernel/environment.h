// Environment variables of the process, with the Win32 buffer rules.
#pragma once

#include "platform/win32/types.h"

// Value fits (size > length): copies it with its NUL and returns its length.
// Too small: leaves the buffer alone and returns length + 1. Missing: 0 and
// ERROR_ENVVAR_NOT_FOUND (an empty value gives 0 with ERROR_SUCCESS).
DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size);
// A null value removes the variable. Names are non-empty without '='.
BOOL SetEnvironmentVariableA(LPCSTR name, LPCSTR value);

inline DWORD GetEnvironmentVariable(LPCSTR name, LPSTR buffer, DWORD size) {
    return GetEnvironmentVariableA(name, buffer, size);
}
inline BOOL SetEnvironmentVariable(LPCSTR name, LPCSTR value) {
    return SetEnvironmentVariableA(name, value);
}
