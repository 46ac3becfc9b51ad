// Win32 error numbers for errno values: the one table every kernel call
// that fails in the C library goes through.
#pragma once

#include "platform/win32/types.h"

namespace platform {

// ERROR_GEN_FAILURE for an errno without its own entry; 0 for 0.
DWORD win32ErrorFromErrno(int error);
// SetLastError(win32ErrorFromErrno(error)).
void setLastErrorFromErrno(int error);

} // namespace platform
