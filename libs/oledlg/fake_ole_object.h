// An embedded object for tests: verbs, user types, a link's source, a view
// with an extent and a cache, logging what is asked of them.
#pragma once

#include "libs/oledlg/fake_data_object.h"

#include <string>
#include <vector>

namespace oledlg::testing {

// An object with verbs and a short type; a link when `link` is set.
class FakeObject final : public IOleObject, public IOleLink, public IViewObject2, public IOleCache {
public:
    // The enumerator shares these name pointers and copies a string only when Next hands it out,
    // so the strings must outlive it.
    std::vector<OLEVERB> verbs;
    std::string shortType = "Sheet";
    std::string fullType = "Sheet Document";
    std::string source = "/data/q1.rdx!Q1"; // a link's source
    bool link = false;
    bool view = true;
    bool cache = true;
    bool draws = false; // the view draws a black box over its bounds
    // In hundredths of a millimetre, the unit of IViewObject2 extents: 25.4 by 12.7 mm, or one
    // inch by half an inch.
    SIZE extent{2540, 1270};
    DWORD miscStatus = 0x10;
    // Log of the calls that tests care about, each as a word followed by its arguments, in the
    // order they came. Methods that only return a value or E_NOTIMPL leave no entry.
    std::vector<std::string> calls;
    // Tests may fill this in advance; Cache appends to it and EnumCache lists it.
    std::vector<STATDATA> cached; // what the cache holds

    // The flags decide which interfaces exist, so a test can take away the link, view or cache
    // side. Other ids, IID_IOleObject among them, get null and E_NOINTERFACE.
    HRESULT QueryInterface(REFIID iid, void** out) override {
        *out = nullptr;
        // The casts matter: each base interface sits at its own address within the object, and
        // storing plain this in a void pointer would give callers the wrong method table.
        if (link && IsEqualIID(iid, IID_IOleLink))
            *out = static_cast<IOleLink*>(this);
        else if (view && (IsEqualIID(iid, IID_IViewObject) || IsEqualIID(iid, IID_IViewObject2)))
            *out = static_cast<IViewObject2*>(this);
        else if (cache && IsEqualIID(iid, IID_IOleCache))
            *out = static_cast<IOleCache*>(this);
        return *out ? S_OK : E_NOINTERFACE;
    }
    // References are not counted, so releasing the object never destroys it; the test that owns it
    // must keep it alive while it is in use.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT SetClientSite(IOleClientSite*) override { return E_NOTIMPL; }
    HRESULT GetClientSite(IOleClientSite**) override { return E_NOTIMPL; }
    HRESULT SetHostNames(LPCSTR app, LPCSTR obj) override {
        calls.push_back(std::string("hosts ") + app + " " + obj);
        return S_OK;
    }
    HRESULT Close(DWORD) override { return E_NOTIMPL; }
    HRESULT SetMoniker(DWORD, IMoniker*) override { return E_NOTIMPL; }
    HRESULT GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
    HRESULT InitFromData(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
    HRESULT GetClipboardData(DWORD, IDataObject**) override { return E_NOTIMPL; }
    HRESULT DoVerb(LONG, void*, IOleClientSite*, LONG, HWND, LPCRECT) override { return E_NOTIMPL; }
    HRESULT EnumVerbs(IEnumOLEVERB** out) override {
        *out = new FakeEnum<IEnumOLEVERB, OLEVERB>(verbs, [](const OLEVERB& v) {
            // The structure is copied first and then its name pointer is replaced, so the receiver
            // frees its own string and not the one in verbs.
            OLEVERB copy = v;
            copy.lpszVerbName = TaskCopy(v.lpszVerbName);
            return copy;
        });
        return S_OK;
    }
    HRESULT Update() override { return E_NOTIMPL; }
    HRESULT IsUpToDate() override { return E_NOTIMPL; }
    // A fixed class id that tests can compare with, {00001234-0005-0006-0708-090A0B0C0D0E} in its
    // usual written form.
    HRESULT GetUserClassID(CLSID* c) override {
        *c = CLSID{0x1234, 5, 6, {7, 8, 9, 10, 11, 12, 13, 14}};
        return S_OK;
    }
    // Only the short and full forms have a name. Another form, such as USERCLASSTYPE_APPNAME,
    // gives null and E_FAIL. The string is a new copy on each call.
    HRESULT GetUserType(DWORD form, LPSTR* out) override {
        *out = form == USERCLASSTYPE_SHORT  ? TaskCopy(shortType)
               : form == USERCLASSTYPE_FULL ? TaskCopy(fullType)
                                            : nullptr;
        return *out ? S_OK : E_FAIL;
    }
    HRESULT SetExtent(DWORD, SIZE*) override { return E_NOTIMPL; }
    // This is the IOleObject version. The size is available only from the view's GetExtent further
    // down, so a caller has to go through IViewObject2.
    HRESULT GetExtent(DWORD, SIZE*) override { return E_NOTIMPL; }
    HRESULT Advise(IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
    HRESULT Unadvise(DWORD) override { return E_NOTIMPL; }
    HRESULT EnumAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }
    HRESULT GetMiscStatus(DWORD, DWORD* status) override {
        *status = miscStatus;
        return S_OK;
    }
    HRESULT SetColorScheme(void*) override { return E_NOTIMPL; }
    HRESULT SetUpdateOptions(DWORD) override { return E_NOTIMPL; }
    HRESULT GetUpdateOptions(DWORD*) override { return E_NOTIMPL; }
    HRESULT SetSourceMoniker(IMoniker*, REFCLSID) override { return E_NOTIMPL; }
    HRESULT GetSourceMoniker(IMoniker**) override { return E_NOTIMPL; }
    HRESULT SetSourceDisplayName(LPCSTR) override { return E_NOTIMPL; }
    // QueryInterface gives out IOleLink only while link is set, so an embedded object's source is
    // not reached that way.
    HRESULT GetSourceDisplayName(LPSTR* name) override {
        *name = TaskCopy(source);
        return S_OK;
    }
    HRESULT BindToSource(DWORD, void*) override { return E_NOTIMPL; }
    HRESULT BindIfRunning() override { return E_NOTIMPL; }
    HRESULT GetBoundSource(IUnknown**) override { return E_NOTIMPL; }
    HRESULT UnbindSource() override { return E_NOTIMPL; }
    // The IOleLink method; the Update without parameters above belongs to IOleObject, and both
    // have to be overridden.
    HRESULT Update(void*) override { return E_NOTIMPL; }

    // IViewObject2
    HRESULT Draw(DWORD aspect, LONG, void*, DVTARGETDEVICE*, HDC, HDC dc, LPCRECT bounds,
                 LPCRECT, BOOL (*)(ULONG_PTR), ULONG_PTR) override {
        // A view that does not draw fails before logging, so a "draw" entry means that the box
        // really was painted.
        if (!draws)
            return E_NOTIMPL;
        calls.push_back("draw " + std::to_string(aspect));
        // A black box over the bounds.
        SelectObject(dc, GetStockObject(BLACK_BRUSH));
        // Rectangle leaves out the right and bottom edges: bounds of 0, 0, 10, 10 cover pixels 0
        // to 9 each way.
        Rectangle(dc, bounds->left, bounds->top, bounds->right, bounds->bottom);
        return S_OK;
    }
    HRESULT GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, void**) override {
        return E_NOTIMPL;
    }
    HRESULT Freeze(DWORD, LONG, void*, DWORD*) override { return E_NOTIMPL; }
    HRESULT Unfreeze(DWORD) override { return E_NOTIMPL; }
    // Records the aspects and flags but does not keep the sink, so no notification will ever reach
    // it.
    HRESULT SetAdvise(DWORD aspects, DWORD advf, IAdviseSink*) override {
        calls.push_back("advise " + std::to_string(aspects) + " " + std::to_string(advf));
        return S_OK;
    }
    HRESULT GetAdvise(DWORD*, DWORD*, IAdviseSink**) override { return E_NOTIMPL; }
    HRESULT GetExtent(DWORD, LONG, DVTARGETDEVICE*, SIZE* size) override {
        *size = extent;
        return S_OK;
    }

    // IOleCache
    HRESULT Cache(FORMATETC* f, DWORD advf, DWORD* connection) override {
        // Connections are numbered from the size of the list: the first entry gets 1, and after
        // two preset entries the next gets 3. Uncache does not shrink the list, so these numbers
        // do not repeat.
        calls.push_back("cache " + std::to_string(f->dwAspect) + " " + std::to_string(advf));
        *connection = DWORD(cached.size() + 1);
        cached.push_back(STATDATA{*f, advf, nullptr, *connection});
        return S_OK;
    }
    HRESULT Uncache(DWORD connection) override {
        // Only the request is logged. The entry stays in cached, so tests check removals through
        // calls and not through the list.
        calls.push_back("uncache " + std::to_string(connection));
        return S_OK;
    }
    HRESULT EnumCache(IEnumSTATDATA** out) override;
    HRESULT InitCache(IDataObject*) override { return E_NOTIMPL; }
    HRESULT SetData(FORMATETC* f, STGMEDIUM* m, BOOL) override {
        // The entry holds format, aspect and medium: a CF_METAFILEPICT picture for
        // DVASPECT_CONTENT in TYMED_MFPICT reads "set 3 1 32".
        calls.push_back("set " + std::to_string(f->cfFormat) + " " + std::to_string(f->dwAspect) +
                        " " + std::to_string(m->tymed));
        return S_OK;
    }
};

// The enumerator works on its own copy of the list, so entries cached while a caller is still
// enumerating do not show up in that run.
inline HRESULT FakeObject::EnumCache(IEnumSTATDATA** out) {
    *out = new FakeEnum<IEnumSTATDATA, STATDATA>(cached);
    return S_OK;
}

} // namespace oledlg::testing
