// A process-local clipboard for text (CF_TEXT, CF_OEMTEXT read as the same
// text). It holds one global-memory block; SetClipboardData takes it over
// and frees the one it replaces. Calls outside OpenClipboard/CloseClipboard
// fail as on Win32.
#include "platform/win32/memory.h"
#include "platform/win32/user.h"

namespace {

bool g_open = false;
HGLOBAL g_text = nullptr;

bool TextFormat(UINT format) {
    return format == CF_TEXT || format == CF_OEMTEXT;
}

} // namespace

BOOL OpenClipboard(HWND) {
    if (g_open) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    g_open = true;
    return TRUE;
}

BOOL CloseClipboard() {
    if (!g_open)
        return FALSE;
    g_open = false;
    return TRUE;
}

BOOL EmptyClipboard() {
    if (!g_open)
        return FALSE;
    if (g_text)
        GlobalFree(g_text);
    g_text = nullptr;
    return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE data) {
    if (!g_open || !TextFormat(format)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (g_text && g_text != data)
        GlobalFree(g_text);
    g_text = data;
    return data;
}

HANDLE GetClipboardData(UINT format) {
    if (!g_open || !TextFormat(format))
        return nullptr;
    return g_text;
}

BOOL IsClipboardFormatAvailable(UINT format) {
    return TextFormat(format) && g_text != nullptr;
}
