// HRESULTs from the engine's statuses and from Win32 file errors.
#pragma once

#include "platform/win32/com.h"

// Status 1000 is success; a status with the top bit set is an HRESULT a
// handler raised; anything not in the table gives `fallback`.
HRESULT BenMapStatus(int status, HRESULT fallback);
HRESULT BenMapWin32(DWORD error);
// The failure of looking a path up.
HRESULT BenMapFindError(DWORD error);
