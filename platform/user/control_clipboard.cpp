// A process-local clipboard. Text (CF_TEXT, CF_OEMTEXT read as the same
// text) and registered formats each hold one global-memory block;
// SetClipboardData takes it over and frees the one it replaces. Calls
// outside OpenClipboard/CloseClipboard fail as on Win32. Closing after a
// change tells the first window of the viewer chain (WM_DRAWCLIPBOARD).
#include "platform/user/desktop_clipboard.h"
#include "platform/win32/memory.h"
#include "platform/win32/ole.h"
#include "platform/win32/user.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <strings.h>
#include <vector>

namespace {

bool g_open = false;
bool g_changed = false;
std::map<UINT, HGLOBAL> g_data;
HWND g_viewer = nullptr;
std::vector<std::string> g_formatNames;

constexpr UINT kFirstRegistered = 0xC000;

bool TextFormat(UINT format) {
    return format == CF_TEXT || format == CF_OEMTEXT;
}
bool KnownFormat(UINT format) {
    return TextFormat(format) ||
           (format >= kFirstRegistered && format < kFirstRegistered + g_formatNames.size());
}
UINT Slot(UINT format) {
    return TextFormat(format) ? UINT(CF_TEXT) : format;
}

// Another program's copy on the desktop replaces everything of ours.
void TakeDesktopText() {
    auto text = platform::user::DesktopClipboardForeignText();
    if (!text)
        return;
    for (auto& [format, data] : g_data)
        GlobalFree(data);
    g_data.clear();
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, text->size() + 1);
    if (!block)
        return;
    if (char* p = static_cast<char*>(GlobalLock(block))) {
        std::memcpy(p, text->c_str(), text->size() + 1);
        GlobalUnlock(block);
    }
    g_data[CF_TEXT] = block;
}

// Our text, offered to the desktop when the clipboard closes.
void PublishText() {
    auto it = g_data.find(CF_TEXT);
    std::string text;
    if (it != g_data.end() && it->second) {
        SIZE_T size = GlobalSize(it->second);
        if (const char* p = static_cast<const char*>(GlobalLock(it->second))) {
            text.assign(p, strnlen(p, size));
            GlobalUnlock(it->second);
        }
    }
    platform::user::DesktopClipboardPublish(text);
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
    if (g_changed) {
        g_changed = false;
        PublishText();
        if (g_viewer && IsWindow(g_viewer))
            SendMessageA(g_viewer, WM_DRAWCLIPBOARD, 0, 0);
    }
    return TRUE;
}

BOOL EmptyClipboard() {
    if (!g_open)
        return FALSE;
    for (auto& [format, data] : g_data)
        GlobalFree(data);
    g_data.clear();
    g_changed = true;
    return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE data) {
    if (!g_open || !KnownFormat(format)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HGLOBAL& slot = g_data[Slot(format)];
    if (slot && slot != data)
        GlobalFree(slot);
    slot = data;
    g_changed = true;
    return data;
}

HANDLE GetClipboardData(UINT format) {
    if (!g_open || !KnownFormat(format))
        return nullptr;
    TakeDesktopText();
    auto it = g_data.find(Slot(format));
    return it == g_data.end() ? nullptr : it->second;
}

BOOL IsClipboardFormatAvailable(UINT format) {
    TakeDesktopText();
    auto it = g_data.find(Slot(format));
    return KnownFormat(format) && it != g_data.end() && it->second != nullptr;
}

HWND SetClipboardViewer(HWND viewer) {
    HWND next = g_viewer;
    g_viewer = viewer;
    return next;
}

BOOL ChangeClipboardChain(HWND remove, HWND next) {
    if (!g_viewer)
        return FALSE;
    if (g_viewer == remove) {
        g_viewer = next;
        return TRUE;
    }
    // The chain's members pass the notice on themselves.
    if (IsWindow(g_viewer))
        SendMessageA(g_viewer, WM_CHANGECBCHAIN, reinterpret_cast<WPARAM>(remove),
                     reinterpret_cast<LPARAM>(next));
    return TRUE;
}

UINT RegisterClipboardFormatA(LPCSTR name) {
    if (!name || !*name)
        return 0;
    for (size_t i = 0; i < g_formatNames.size(); ++i)
        if (strcasecmp(g_formatNames[i].c_str(), name) == 0)
            return kFirstRegistered + UINT(i);
    g_formatNames.emplace_back(name);
    return kFirstRegistered + UINT(g_formatNames.size() - 1);
}

int GetClipboardFormatNameA(UINT format, LPSTR buffer, int size) {
    if (format < kFirstRegistered || format - kFirstRegistered >= g_formatNames.size() || !buffer ||
        size < 1)
        return 0;
    const std::string& n = g_formatNames[format - kFirstRegistered];
    size_t len = std::min(n.size(), size_t(size - 1));
    n.copy(buffer, len);
    buffer[len] = 0;
    return int(len);
}
