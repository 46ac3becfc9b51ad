// Environment variables (see environment.h). The C library's environment
// is not safe against concurrent change, so every access here is locked.
#include "platform/kernel/environment.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

std::mutex g_mutex;

bool validName(LPCSTR name) {
    return name && *name && !std::strchr(name, '=');
}

} // namespace

DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size) {
    if (!validName(name)) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    std::lock_guard lock(g_mutex);
    const char* value = std::getenv(name);
    if (!value) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    size_t length = std::strlen(value);
    if (!buffer || size <= length)
        return DWORD(length + 1);
    std::memcpy(buffer, value, length + 1);
    if (length == 0)
        SetLastError(ERROR_SUCCESS);
    return DWORD(length);
}

BOOL SetEnvironmentVariableA(LPCSTR name, LPCSTR value) {
    if (!validName(name)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard lock(g_mutex);
    int rc = value ? setenv(name, value, 1) : unsetenv(name);
    if (rc != 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    return TRUE;
}
