// The OleStd helpers over embedded objects: their descriptor, the icon in
// their cache, switching the aspect they are shown in, and their advises.
#include "libs/oledlg/dialog_common.h"

#include "platform/win32/registry.h"

#include <cstring>
#include <vector>

using namespace oledlg;

namespace {

// Yields null for a null object as well as for a missing interface, so callers test only the
// result. The pointer passes through void*, so T must be the very interface that iid names; the
// caller releases it.
template <typename T> T* Query(IUnknown* object, REFIID iid) {
    void* out = nullptr;
    return object && SUCCEEDED(object->QueryInterface(iid, &out)) ? static_cast<T*>(out) : nullptr;
}

// Takes over a string allocated by COM: copies it, then frees it. Null becomes an empty string, so
// callers that must tell the two apart record that beforehand.
std::string Take(LPSTR text) {
    std::string s = text ? text : "";
    CoTaskMemFree(text);
    return s;
}

} // namespace

extern "C" {

// Collects class, type name, source name, extent and status for the descriptor. A query that fails
// is replaced by a null id, a null string or zero, so one missing answer does not cost the whole
// descriptor. Without the resource library the result is null, yet the interfaces are still
// released at the end.
HGLOBAL OleStdGetObjectDescriptorDataFromOleObject(IOleObject* object, LPCSTR sourceOfCopy,
                                                   DWORD aspect, POINT position, SIZE* extent) {
    if (!object)
        return nullptr;
    auto* link = Query<IOleLink>(object, IID_IOleLink);
    auto* view = Query<IViewObject2>(object, IID_IViewObject2);
    HGLOBAL result = nullptr;
    if (EnsureResLib() == 1) {
        CLSID clsid = CLSID_NULL;
        if (FAILED(object->GetUserClassID(&clsid)))
            clsid = CLSID_NULL;
        LPSTR typeText = nullptr;
        // Noted before Take frees the text; it later decides between passing the name and passing
        // null.
        bool hasType = SUCCEEDED(object->GetUserType(USERCLASSTYPE_FULL, &typeText)) && typeText;
        std::string type = Take(typeText);
        if (link && hasType) {
            std::string format = LoadResString(32311, 80);
            if (format.empty())
                format = "Linked %s";
            // The type name is cut to 260 characters before it goes into the format.
            type = FormatOne(format, type.substr(0, 260));
        }
        std::string source;
        bool hasSource = false;
        // The source name has an order of preference: a link answers for itself even if
        // sourceOfCopy is given, then the caller's text counts, and only then is the object's own
        // moniker asked for its display name.
        if (link) {
            LPSTR name = nullptr;
            hasSource = SUCCEEDED(link->GetSourceDisplayName(&name)) && name;
            source = Take(name);
        } else if (sourceOfCopy) {
            source = sourceOfCopy;
            hasSource = true;
        } else {
            IMoniker* moniker = nullptr;
            IBindCtx* bc = nullptr;
            if (SUCCEEDED(
                    object->GetMoniker(OLEGETMONIKER_TEMPFORUSER, OLEWHICHMK_OBJFULL, &moniker)) &&
                moniker && SUCCEEDED(CreateBindCtx(0, &bc))) {
                LPSTR name = nullptr;
                hasSource = SUCCEEDED(moniker->GetDisplayName(bc, nullptr, &name)) && name;
                source = Take(name);
            }
            if (bc)
                bc->Release();
            if (moniker)
                moniker->Release();
        }
        SIZE size{0, 0};
        if (extent)
            size = *extent;
        else if (!view || FAILED(view->GetExtent(aspect, -1, nullptr, &size)))
            size = SIZE{0, 0};
        DWORD status = 0;
        if (FAILED(object->GetMiscStatus(aspect, &status)))
            status = 0;
        result = OleStdGetObjectDescriptorData(clsid, aspect, size, position, status,
                                               hasType ? type.c_str() : nullptr,
                                               hasSource ? source.c_str() : nullptr);
    }
    if (view)
        view->Release();
    if (link)
        link->Release();
    return result;
}

// Having no picture or no cache counts as success, since there is nothing to store.
HRESULT OleStdSetIconInCache(IOleObject* object, HGLOBAL picture) {
    if (!picture)
        return S_OK;
    auto* cache = Query<IOleCache>(object, IID_IOleCache);
    if (!cache)
        return S_OK;
    FORMATETC f{3, nullptr, DVASPECT_ICON, -1, TYMED_MFPICT};
    STGMEDIUM medium{};
    medium.tymed = TYMED_MFPICT;
    medium.hMetaFilePict = picture;
    // FALSE leaves the picture with the caller, who still has to free it after this call.
    HRESULT hr = cache->SetData(&f, &medium, FALSE);
    cache->Release();
    return hr;
}

// Adds a cache entry for the new aspect before removing those of the old one. If the entry cannot
// be made, the function returns with *currentAspect and the existing entries unchanged.
HRESULT OleStdSwitchDisplayAspect(IOleObject* object, DWORD* currentAspect, DWORD newAspect,
                                  HGLOBAL picture, BOOL deleteOld, BOOL setupView,
                                  IAdviseSink* sink, BOOL* mustUpdate) {
    auto* cache = Query<IOleCache>(object, IID_IOleCache);
    if (!cache || !currentAspect)
        return E_INVALIDARG;
    if (mustUpdate)
        *mustUpdate = FALSE;
    // The icon aspect without a picture is handled like any other aspect, so the object is asked
    // to supply the data itself.
    bool icon = newAspect == DVASPECT_ICON && picture;
    FORMATETC f{0, nullptr, newAspect, -1, TYMED_NULL};
    DWORD connection = 0;
    // With an icon, ADVF_NODATA keeps the cache from asking the object for data, because the
    // picture is put in by hand below. Otherwise the object has to draw, and mustUpdate tells the
    // caller so.
    HRESULT hr = cache->Cache(&f, icon ? ADVF_NODATA : ADVF_PRIMEFIRST, &connection);
    if (FAILED(hr)) {
        cache->Release();
        return hr;
    }
    // Kept because the next line overwrites the value that the cleanup compares with.
    DWORD old = *currentAspect;
    *currentAspect = newAspect;
    if (icon)
        OleStdSetIconInCache(object, picture);
    else if (mustUpdate)
        *mustUpdate = TRUE;
    if (setupView && sink) {
        if (auto* view = Query<IViewObject>(object, IID_IViewObject)) {
            view->SetAdvise(newAspect, 0, sink);
            view->Release();
        }
    }
    if (deleteOld) {
        IEnumSTATDATA* entries = nullptr;
        if (SUCCEEDED(cache->EnumCache(&entries)) && entries) {
            STATDATA s;
            ULONG got = 0;
            // Connections are gathered first and removed after the enumerator is released, so the
            // cache does not change while it is being walked.
            std::vector<DWORD> stale;
            while (entries->Next(1, &s, &got) == S_OK && got == 1) {
                if (s.formatetc.dwAspect == old)
                    stale.push_back(s.dwConnection);
                // The enumerator passes ownership of the target device to its caller, so it is
                // freed for each entry, stale or not.
                OleStdDeleteTargetDevice(s.formatetc.ptd);
            }
            entries->Release();
            for (DWORD c : stale)
                cache->Uncache(c);
        }
    }
    cache->Release();
    return S_OK;
}

// TRUE needs both the advise and the host names to succeed; an object without IViewObject
// therefore gives FALSE, though its names are still set and it is still marked as contained.
BOOL OleStdSetupAdvises(IOleObject* object, DWORD aspect, LPCSTR containerApp,
                        LPCSTR containerObject, IAdviseSink* sink, BOOL create) {
    if (!object)
        return FALSE;
    bool advised = false;
    if (auto* view = Query<IViewObject>(object, IID_IViewObject)) {
        // On creation ADVF_PRIMEFIRST asks for a first notification at once instead of waiting for
        // a change.
        advised = SUCCEEDED(view->SetAdvise(aspect, create ? DWORD(ADVF_PRIMEFIRST) : 0u, sink));
        view->Release();
    }
    bool named = SUCCEEDED(object->SetHostNames(containerApp, containerObject));
    OleSetContainedObject(object, TRUE);
    return advised && named;
}

} // extern "C"

// Tries the plain call first and touches the registry only when that fails and a type name is at
// hand. Without a name the first error is returned; otherwise the result is that of the second
// attempt.
extern "C" HRESULT OleStdDoTreatAsClass(LPCSTR userTypeName, REFCLSID clsid, REFCLSID newClsid) {
    HRESULT hr = CoTreatAsClass(clsid, newClsid);
    if (SUCCEEDED(hr) || !userTypeName)
        return hr;
    // An unregistered class is registered under its user type first.
    char text[39];
    // The text form of a class id is 38 characters with its braces, which with the terminator
    // fills the 39 bytes exactly.
    pgtClsidText(clsid, text);
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CLASSES_ROOT, (std::string("CLSID\\") + text).c_str(), 0, nullptr, 0,
                        KEY_ALL_ACCESS, nullptr, &key, nullptr) == ERROR_SUCCESS) {
        // A null value name writes the key's default value, and the length includes the
        // terminator.
        RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(userTypeName),
                       DWORD(std::strlen(userTypeName) + 1));
        RegCloseKey(key);
    }
    return CoTreatAsClass(clsid, newClsid);
}
