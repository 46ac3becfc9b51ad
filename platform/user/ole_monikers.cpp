// File, item and composite monikers, bind contexts, the running object
// table, and the lookups in the class registrations that go with them.
#include "platform/win32/memory.h"
#include "platform/win32/ole.h"
#include "platform/win32/registry.h"
#include "platform/win32/user.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <strings.h>
#include <vector>

namespace {

class Moniker final : public RefCounted<IMoniker> {
public:
    Moniker(DWORD kind, std::string text, std::string delimiter = "")
        : m_kind(kind), m_text(std::move(text)), m_delimiter(std::move(delimiter)) {}
    explicit Moniker(std::vector<IMoniker*> parts)
        : m_kind(MKSYS_GENERICCOMPOSITE), m_parts(std::move(parts)) {}

    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IMoniker)) {
            *out = static_cast<IMoniker*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT GetClassID(CLSID* clsid) override {
        *clsid = m_kind == MKSYS_FILEMONIKER   ? CLSID_FileMoniker
                 : m_kind == MKSYS_ITEMMONIKER ? CLSID_ItemMoniker
                                               : CLSID_CompositeMoniker;
        return S_OK;
    }
    HRESULT IsDirty() override { return S_FALSE; }
    HRESULT Load(IStream*) override { return E_NOTIMPL; }
    // A file moniker saves its path, an item moniker its delimiter and
    // name (each a length and the bytes with their terminator), a
    // composite the count of its parts and each part with its class.
    HRESULT Save(IStream* stream, BOOL) override {
        if (!stream)
            return E_INVALIDARG;
        if (m_kind == MKSYS_FILEMONIKER)
            return saveText(stream, m_text);
        if (m_kind == MKSYS_ITEMMONIKER) {
            HRESULT hr = saveText(stream, m_delimiter);
            return FAILED(hr) ? hr : saveText(stream, m_text);
        }
        DWORD count = DWORD(m_parts.size());
        HRESULT hr = writeBytes(stream, &count, sizeof count);
        for (IMoniker* p : m_parts)
            if (SUCCEEDED(hr))
                hr = OleSaveToStream(p, stream);
        return hr;
    }
    HRESULT GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT BindToObject(IBindCtx*, IMoniker*, REFIID, void** out) override {
        *out = nullptr;
        return MK_E_UNAVAILABLE;
    }
    HRESULT BindToStorage(IBindCtx*, IMoniker*, REFIID, void** out) override {
        *out = nullptr;
        return MK_E_UNAVAILABLE;
    }
    HRESULT Reduce(IBindCtx*, DWORD, IMoniker**, IMoniker** reduced) override {
        AddRef();
        *reduced = this;
        return S_OK;
    }
    HRESULT ComposeWith(IMoniker* right, BOOL, IMoniker** out) override {
        return CreateGenericComposite(this, right, out);
    }
    HRESULT Enum(BOOL forward, IEnumMoniker** out) override;
    HRESULT IsEqual(IMoniker* other) override {
        if (!other)
            return S_FALSE;
        DWORD kind = 0;
        other->IsSystemMoniker(&kind);
        LPSTR name = nullptr;
        if (kind != m_kind || FAILED(other->GetDisplayName(nullptr, nullptr, &name)))
            return S_FALSE;
        bool same = name && displayName() == name;
        CoTaskMemFree(name);
        return same ? S_OK : S_FALSE;
    }
    HRESULT Hash(DWORD* hash) override {
        DWORD h = 0;
        for (char c : displayName())
            h = h * 31 + BYTE(c);
        *hash = h;
        return S_OK;
    }
    HRESULT IsRunning(IBindCtx*, IMoniker*, IMoniker*) override {
        IRunningObjectTable* rot = nullptr;
        GetRunningObjectTable(0, &rot);
        HRESULT hr = rot->IsRunning(this);
        rot->Release();
        return hr;
    }
    HRESULT GetTimeOfLastChange(IBindCtx*, IMoniker*, FILETIME* time) override {
        IRunningObjectTable* rot = nullptr;
        GetRunningObjectTable(0, &rot);
        HRESULT hr = rot->GetTimeOfLastChange(this, time);
        rot->Release();
        return hr;
    }
    HRESULT Inverse(IMoniker** out) override {
        *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT CommonPrefixWith(IMoniker*, IMoniker** out) override {
        *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT RelativePathTo(IMoniker*, IMoniker** out) override {
        *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetDisplayName(IBindCtx*, IMoniker*, LPSTR* name) override {
        std::string text = displayName();
        *name = static_cast<LPSTR>(CoTaskMemAlloc(text.size() + 1));
        if (!*name)
            return E_OUTOFMEMORY;
        text.copy(*name, text.size());
        (*name)[text.size()] = 0;
        return S_OK;
    }
    HRESULT ParseDisplayName(IBindCtx*, IMoniker*, LPSTR, ULONG*, IMoniker** out) override {
        *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT IsSystemMoniker(DWORD* kind) override {
        *kind = m_kind;
        return S_OK;
    }

    const std::vector<IMoniker*>& parts() const { return m_parts; }

private:
    ~Moniker() override {
        for (IMoniker* p : m_parts)
            p->Release();
    }
    static HRESULT writeBytes(IStream* stream, const void* data, ULONG size) {
        ULONG n = 0;
        HRESULT hr = stream->Write(data, size, &n);
        return FAILED(hr) ? hr : n == size ? S_OK : STG_E_MEDIUMFULL;
    }
    static HRESULT saveText(IStream* stream, const std::string& text) {
        DWORD length = DWORD(text.size() + 1);
        HRESULT hr = writeBytes(stream, &length, sizeof length);
        return FAILED(hr) ? hr : writeBytes(stream, text.c_str(), length);
    }
    std::string displayName() const {
        if (m_kind == MKSYS_FILEMONIKER)
            return m_text;
        if (m_kind == MKSYS_ITEMMONIKER)
            return m_delimiter + m_text;
        std::string all;
        for (IMoniker* p : m_parts) {
            LPSTR n = nullptr;
            if (SUCCEEDED(p->GetDisplayName(nullptr, nullptr, &n)) && n)
                all += n;
            CoTaskMemFree(n);
        }
        return all;
    }
    DWORD m_kind;
    std::string m_text, m_delimiter;
    std::vector<IMoniker*> m_parts;
};

class MonikerEnum final : public RefCounted<IEnumMoniker> {
public:
    explicit MonikerEnum(std::vector<IMoniker*> items) : m_items(std::move(items)) {
        for (IMoniker* m : m_items)
            m->AddRef();
    }
    HRESULT QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT Next(ULONG celt, IMoniker** out, ULONG* fetched) override {
        ULONG n = 0;
        while (n < celt && m_at < m_items.size()) {
            out[n] = m_items[m_at++];
            out[n++]->AddRef();
        }
        if (fetched)
            *fetched = n;
        return n == celt ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG celt) override {
        m_at += celt;
        return m_at <= m_items.size() ? S_OK : S_FALSE;
    }
    HRESULT Reset() override {
        m_at = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumMoniker** out) override {
        *out = new MonikerEnum(m_items);
        return S_OK;
    }

private:
    ~MonikerEnum() override {
        for (IMoniker* m : m_items)
            m->Release();
    }
    std::vector<IMoniker*> m_items;
    size_t m_at = 0;
};

HRESULT Moniker::Enum(BOOL forward, IEnumMoniker** out) {
    if (m_kind != MKSYS_GENERICCOMPOSITE) {
        *out = nullptr;
        return S_OK;
    }
    std::vector<IMoniker*> items = m_parts;
    if (!forward)
        std::reverse(items.begin(), items.end());
    *out = new MonikerEnum(items);
    return S_OK;
}

class RunningObjects final : public IRunningObjectTable {
public:
    HRESULT QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The process's one table lives as long as the process.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT Register(DWORD, IUnknown* object, IMoniker* name, DWORD* cookie) override {
        if (!object || !name || !cookie)
            return E_INVALIDARG;
        object->AddRef();
        name->AddRef();
        FILETIME now{};
        CoFileTimeNow(&now);
        m_entries.push_back(Entry{++m_next, object, name, now});
        *cookie = m_next;
        return S_OK;
    }
    HRESULT Revoke(DWORD cookie) override {
        for (size_t i = 0; i < m_entries.size(); ++i)
            if (m_entries[i].cookie == cookie) {
                m_entries[i].object->Release();
                m_entries[i].name->Release();
                m_entries.erase(m_entries.begin() + long(i));
                return S_OK;
            }
        return E_INVALIDARG;
    }
    HRESULT IsRunning(IMoniker* name) override { return find(name) ? S_OK : S_FALSE; }
    HRESULT GetObject(IMoniker* name, IUnknown** object) override {
        Entry* e = find(name);
        *object = e ? e->object : nullptr;
        if (!e)
            return MK_E_UNAVAILABLE;
        e->object->AddRef();
        return S_OK;
    }
    HRESULT NoteChangeTime(DWORD cookie, FILETIME* time) override {
        for (Entry& e : m_entries)
            if (e.cookie == cookie) {
                e.changed = *time;
                return S_OK;
            }
        return E_INVALIDARG;
    }
    HRESULT GetTimeOfLastChange(IMoniker* name, FILETIME* time) override {
        Entry* e = find(name);
        if (!e)
            return MK_E_UNAVAILABLE;
        *time = e->changed;
        return S_OK;
    }
    HRESULT EnumRunning(IEnumMoniker** out) override {
        std::vector<IMoniker*> names;
        for (Entry& e : m_entries)
            names.push_back(e.name);
        *out = new MonikerEnum(names);
        return S_OK;
    }

private:
    struct Entry {
        DWORD cookie;
        IUnknown* object;
        IMoniker* name;
        FILETIME changed;
    };
    Entry* find(IMoniker* name) {
        for (Entry& e : m_entries)
            if (name && e.name->IsEqual(name) == S_OK)
                return &e;
        return nullptr;
    }
    std::vector<Entry> m_entries;
    DWORD m_next = 0;
};

RunningObjects& Table() {
    static RunningObjects* table = new RunningObjects;
    return *table;
}

class BindContext final : public RefCounted<IBindCtx> {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IBindCtx)) {
            *out = static_cast<IBindCtx*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT RegisterObjectBound(IUnknown*) override { return S_OK; }
    HRESULT RevokeObjectBound(IUnknown*) override { return S_OK; }
    HRESULT ReleaseBoundObjects() override { return S_OK; }
    HRESULT SetBindOptions(void*) override { return S_OK; }
    HRESULT GetBindOptions(void*) override { return E_NOTIMPL; }
    HRESULT GetRunningObjectTable(IRunningObjectTable** rot) override {
        return ::GetRunningObjectTable(0, rot);
    }
    HRESULT RegisterObjectParam(LPSTR, IUnknown*) override { return E_NOTIMPL; }
    HRESULT GetObjectParam(LPSTR, IUnknown** out) override {
        *out = nullptr;
        return E_FAIL;
    }
    HRESULT EnumObjectParam(void** out) override {
        *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT RevokeObjectParam(LPSTR) override { return E_FAIL; }

private:
    ~BindContext() = default;
};

std::string ClsidText(REFCLSID c) {
    char text[39];
    pgtClsidText(c, text);
    return text;
}

// The default value of a key under the class registrations.
bool ClassValue(const std::string& subKey, std::string& value) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, subKey.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return false;
    char text[256] = {};
    DWORD size = sizeof text - 1;
    LONG status =
        RegQueryValueExA(key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(key);
    value = text;
    return status == ERROR_SUCCESS;
}

} // namespace

HRESULT CreateFileMoniker(LPCSTR path, IMoniker** out) {
    if (!out)
        return E_INVALIDARG;
    *out = path ? new Moniker(MKSYS_FILEMONIKER, path) : nullptr;
    return path ? S_OK : E_INVALIDARG;
}

HRESULT CreateItemMoniker(LPCSTR delimiter, LPCSTR item, IMoniker** out) {
    if (!out || !item)
        return E_INVALIDARG;
    *out = new Moniker(MKSYS_ITEMMONIKER, item, delimiter ? delimiter : "!");
    return S_OK;
}

HRESULT CreateGenericComposite(IMoniker* first, IMoniker* rest, IMoniker** out) {
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    if (!first || !rest) {
        IMoniker* only = first ? first : rest;
        if (only)
            only->AddRef();
        *out = only;
        return S_OK;
    }
    std::vector<IMoniker*> parts;
    for (IMoniker* m : {first, rest}) {
        DWORD kind = 0;
        m->IsSystemMoniker(&kind);
        if (kind == MKSYS_GENERICCOMPOSITE) {
            for (IMoniker* p : static_cast<Moniker*>(m)->parts()) {
                p->AddRef();
                parts.push_back(p);
            }
        } else {
            m->AddRef();
            parts.push_back(m);
        }
    }
    *out = new Moniker(std::move(parts));
    return S_OK;
}

HRESULT CreateBindCtx(DWORD, IBindCtx** out) {
    if (!out)
        return E_INVALIDARG;
    *out = new BindContext;
    return S_OK;
}

HRESULT GetRunningObjectTable(DWORD, IRunningObjectTable** out) {
    if (!out)
        return E_INVALIDARG;
    *out = &Table();
    return S_OK;
}

HRESULT MkParseDisplayName(IBindCtx*, LPCSTR name, ULONG* eaten, IMoniker** out) {
    if (eaten)
        *eaten = 0;
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    if (!name || !*name)
        return MK_E_SYNTAX;
    std::string text(name);
    size_t bang = text.find('!');
    IMoniker* result = nullptr;
    CreateFileMoniker(text.substr(0, bang).c_str(), &result);
    while (bang != std::string::npos) {
        size_t next = text.find('!', bang + 1);
        std::string item =
            text.substr(bang + 1, next == std::string::npos ? next : next - bang - 1);
        if (item.empty()) {
            result->Release();
            return MK_E_SYNTAX;
        }
        IMoniker* itemMoniker = nullptr;
        CreateItemMoniker("!", item.c_str(), &itemMoniker);
        IMoniker* joined = nullptr;
        CreateGenericComposite(result, itemMoniker, &joined);
        result->Release();
        itemMoniker->Release();
        result = joined;
        bang = next;
    }
    *out = result;
    if (eaten)
        *eaten = ULONG(text.size());
    return S_OK;
}

HRESULT CoFileTimeNow(FILETIME* now) {
    if (!now)
        return E_INVALIDARG;
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    // 100-nanosecond steps since 1601.
    uint64_t t = (uint64_t(ts.tv_sec) + 11644473600ull) * 10000000ull + uint64_t(ts.tv_nsec) / 100;
    now->dwLowDateTime = DWORD(t);
    now->dwHighDateTime = DWORD(t >> 32);
    return S_OK;
}

BOOL CoIsOle1Class(REFCLSID clsid) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, ("CLSID\\" + ClsidText(clsid) + "\\OLE1Class").c_str(), 0,
                      KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return FALSE;
    RegCloseKey(key);
    return TRUE;
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, LPSTR* progId) {
    if (!progId)
        return E_INVALIDARG;
    *progId = nullptr;
    std::string text;
    if (!ClassValue("CLSID\\" + ClsidText(clsid) + "\\ProgID", text))
        return REGDB_E_CLASSNOTREG;
    *progId = static_cast<LPSTR>(CoTaskMemAlloc(text.size() + 1));
    if (!*progId)
        return E_OUTOFMEMORY;
    std::memcpy(*progId, text.c_str(), text.size() + 1);
    return S_OK;
}

HRESULT CLSIDFromString(LPCSTR text, CLSID* clsid) {
    if (!text || !clsid)
        return E_INVALIDARG;
    *clsid = CLSID_NULL;
    unsigned v[11];
    int used = 0;
    if (std::strlen(text) != 38 ||
        std::sscanf(text, "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}%n", &v[0], &v[1], &v[2], &v[3],
                    &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10], &used) != 11 ||
        used != 38)
        return HRESULT(0x800401F3u); // CO_E_CLASSSTRING
    clsid->Data1 = v[0];
    clsid->Data2 = WORD(v[1]);
    clsid->Data3 = WORD(v[2]);
    for (int i = 0; i < 8; ++i)
        clsid->Data4[i] = BYTE(v[3 + i]);
    return S_OK;
}

HRESULT CLSIDFromProgID(LPCSTR progId, CLSID* clsid) {
    if (!progId || !clsid)
        return E_INVALIDARG;
    *clsid = CLSID_NULL;
    std::string text;
    if (!ClassValue(std::string(progId) + "\\CLSID", text))
        return REGDB_E_CLASSNOTREG;
    return CLSIDFromString(text.c_str(), clsid);
}

void pgtClsidText(REFCLSID c, char text[39]) {
    std::snprintf(text, 39, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", unsigned(c.Data1),
                  c.Data2, c.Data3, c.Data4[0], c.Data4[1], c.Data4[2], c.Data4[3], c.Data4[4],
                  c.Data4[5], c.Data4[6], c.Data4[7]);
}

HRESULT CoTreatAsClass(REFCLSID oldClass, REFCLSID newClass) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, ("CLSID\\" + ClsidText(oldClass)).c_str(), 0,
                      KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return REGDB_E_CLASSNOTREG;
    LONG status;
    if (IsEqualCLSID(newClass, CLSID_NULL)) {
        status = RegDeleteKeyA(key, "TreatAs");
        if (status == ERROR_FILE_NOT_FOUND)
            status = ERROR_SUCCESS;
    } else {
        HKEY treat = nullptr;
        status = RegCreateKeyExA(key, "TreatAs", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &treat,
                                 nullptr);
        if (status == ERROR_SUCCESS) {
            std::string text = ClsidText(newClass);
            status =
                RegSetValueExA(treat, nullptr, 0, REG_SZ,
                               reinterpret_cast<const BYTE*>(text.c_str()), DWORD(text.size() + 1));
            RegCloseKey(treat);
        }
    }
    RegCloseKey(key);
    return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(DWORD(status));
}
