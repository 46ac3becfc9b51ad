// A process-local clipboard. Text (CF_TEXT, CF_OEMTEXT read as the same
// text) and registered formats each hold one global-memory block;
// SetClipboardData takes it over and frees the one it replaces. Calls
// outside OpenClipboard/CloseClipboard fail as on Win32. Closing after a
// change tells the first window of the viewer chain (WM_DRAWCLIPBOARD).
//
// The OLE clipboard holds one data object in place of the blocks: its
// global-memory formats are rendered when they are first asked for, except
// text, which is rendered at once while a desktop is open (the desktop
// clipboard takes text, not a promise of it).
#include "platform/user/desktop_clipboard.h"
#include "platform/win32/memory.h"
#include "platform/win32/ole.h"
#include "platform/win32/user.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <strings.h>
#include <vector>

namespace {

bool g_open = false;
bool g_changed = false;
std::map<UINT, HGLOBAL> g_data;
HWND g_viewer = nullptr;
std::vector<std::string> g_formatNames;
IDataObject* g_oleData = nullptr;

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

void DropOleData() {
    if (g_oleData) {
        IDataObject* data = g_oleData;
        g_oleData = nullptr;
        data->Release();
    }
}

void FreeAll() {
    for (auto& [format, data] : g_data)
        GlobalFree(data);
    g_data.clear();
    DropOleData();
}

// Another program's copy on the desktop replaces everything of ours.
void TakeDesktopText() {
    auto text = platform::user::DesktopClipboardForeignText();
    if (!text)
        return;
    FreeAll();
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, text->size() + 1);
    if (!block)
        return;
    if (char* p = static_cast<char*>(GlobalLock(block))) {
        std::memcpy(p, text->c_str(), text->size() + 1);
        GlobalUnlock(block);
    }
    g_data[CF_TEXT] = block;
}

bool OleOffers(UINT format) {
    FORMATETC f{CLIPFORMAT(format), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    return g_oleData && g_oleData->QueryGetData(&f) == S_OK;
}

// The data object's block of `format`, kept in its slot once rendered.
HGLOBAL RenderOle(UINT format) {
    UINT slot = Slot(format);
    auto it = g_data.find(slot);
    if (it != g_data.end() && it->second)
        return it->second;
    if (!OleOffers(slot))
        return nullptr;
    FORMATETC f{CLIPFORMAT(slot), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    if (g_oleData->GetData(&f, &medium) != S_OK)
        return nullptr;
    HGLOBAL block = nullptr;
    if (medium.tymed == TYMED_HGLOBAL && medium.hGlobal)
        block = medium.pUnkForRelease
                    ? HGLOBAL(OleDuplicateData(medium.hGlobal, CLIPFORMAT(slot), GMEM_MOVEABLE))
                    : medium.hGlobal;
    if (block == medium.hGlobal)
        medium.hGlobal = nullptr;
    ReleaseStgMedium(&medium);
    if (block)
        g_data[slot] = block;
    return block;
}

// Our text, offered to the desktop when the clipboard closes.
void PublishText() {
    if (platform::user::DesktopClipboardActive())
        RenderOle(CF_TEXT);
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
    FreeAll();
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
    if (it != g_data.end() && it->second)
        return it->second;
    return RenderOle(format);
}

BOOL IsClipboardFormatAvailable(UINT format) {
    TakeDesktopText();
    auto it = g_data.find(Slot(format));
    return KnownFormat(format) &&
           ((it != g_data.end() && it->second != nullptr) || OleOffers(Slot(format)));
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

// ---------------------------------------------------------------------------
// The OLE clipboard

namespace {

// What the clipboard holds when no data object is on it: its blocks, as a
// data object. Each GetData hands out a copy.
class ClipboardBlocks final : public RefCounted<IDataObject, IEnumFORMATETC> {
public:
    ClipboardBlocks() {
        for (auto& [format, data] : g_data)
            if (data)
                m_formats.push_back(CLIPFORMAT(format));
    }
    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (!out)
            return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDataObject))
            *out = static_cast<IDataObject*>(this);
        else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    HRESULT GetData(FORMATETC* f, STGMEDIUM* medium) override {
        if (!f || !medium)
            return E_INVALIDARG;
        if (QueryGetData(f) != S_OK)
            return DV_E_FORMATETC;
        HANDLE copy = OleDuplicateData(g_data[Slot(f->cfFormat)], f->cfFormat, GMEM_MOVEABLE);
        if (!copy)
            return E_OUTOFMEMORY;
        medium->tymed = TYMED_HGLOBAL;
        medium->hGlobal = copy;
        medium->pUnkForRelease = nullptr;
        return S_OK;
    }
    HRESULT GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT QueryGetData(FORMATETC* f) override {
        if (!f || !(f->tymed & TYMED_HGLOBAL) || f->dwAspect != DVASPECT_CONTENT)
            return DV_E_FORMATETC;
        auto it = g_data.find(Slot(f->cfFormat));
        bool present = std::find(m_formats.begin(), m_formats.end(), Slot(f->cfFormat)) !=
                       m_formats.end();
        return present && it != g_data.end() && it->second ? S_OK : S_FALSE;
    }
    HRESULT GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
    HRESULT SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override {
        if (!out)
            return E_INVALIDARG;
        *out = nullptr;
        if (direction != DATADIR_GET)
            return E_NOTIMPL;
        auto* e = new (std::nothrow) ClipboardBlocks(*this);
        if (!e)
            return E_OUTOFMEMORY;
        *out = e;
        return S_OK;
    }
    HRESULT DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
        return OLE_E_ADVISENOTSUPPORTED;
    }
    HRESULT DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

    HRESULT Next(ULONG n, FORMATETC* out, ULONG* fetched) override {
        ULONG got = 0;
        while (out && got < n && m_position < m_formats.size())
            out[got++] = FORMATETC{m_formats[m_position++], nullptr, DVASPECT_CONTENT, -1,
                                   TYMED_HGLOBAL};
        if (fetched)
            *fetched = got;
        return got == n ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG n) override {
        m_position = std::min<size_t>(m_position + n, m_formats.size());
        return m_position < m_formats.size() ? S_OK : S_FALSE;
    }
    HRESULT Reset() override {
        m_position = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumFORMATETC** out) override { return EnumFormatEtc(DATADIR_GET, out); }

private:
    ClipboardBlocks(const ClipboardBlocks& other) : m_formats(other.m_formats) {}
    ~ClipboardBlocks() = default;

    std::vector<CLIPFORMAT> m_formats;
    size_t m_position = 0;
};

} // namespace

HRESULT OleSetClipboard(IDataObject* data) {
    if (!OpenClipboard(nullptr))
        return CLIPBRD_E_CANT_OPEN;
    // Taken before the clipboard lets go of what it holds: that may be this
    // object again.
    if (data)
        data->AddRef();
    EmptyClipboard();
    g_oleData = data;
    CloseClipboard();
    return S_OK;
}

HRESULT OleGetClipboard(IDataObject** out) {
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    TakeDesktopText();
    if (g_oleData) {
        g_oleData->AddRef();
        *out = g_oleData;
        return S_OK;
    }
    auto* blocks = new (std::nothrow) ClipboardBlocks;
    if (!blocks)
        return E_OUTOFMEMORY;
    *out = blocks;
    return S_OK;
}

HRESULT OleIsCurrentClipboard(IDataObject* data) {
    TakeDesktopText();
    return data && data == g_oleData ? S_OK : S_FALSE;
}

HRESULT OleFlushClipboard() {
    if (!g_oleData)
        return S_OK;
    IEnumFORMATETC* formats = nullptr;
    if (g_oleData->EnumFormatEtc(DATADIR_GET, &formats) == S_OK && formats) {
        FORMATETC f;
        ULONG n = 0;
        while (formats->Next(1, &f, &n) == S_OK && n == 1)
            if ((f.tymed & TYMED_HGLOBAL) && KnownFormat(f.cfFormat))
                RenderOle(f.cfFormat);
        formats->Release();
    }
    DropOleData();
    return S_OK;
}
