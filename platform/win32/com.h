// Component-object basics of the platform layer: GUIDs, IUnknown and the
// common HRESULT values.
//
// Our own declarations with the published method order and values, so that
// objects built here and objects built by callers share one vtable layout.
// Interfaces are abstract classes with no virtual destructor: an object dies
// through its own Release, never through delete on an interface pointer.
#pragma once

#include "platform/win32/types.h"

#include <atomic>

struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};
static_assert(sizeof(GUID) == 16);

using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;
using LPGUID = GUID*;
using LPIID = IID*;
using LPCLSID = CLSID*;

constexpr bool IsEqualGUID(REFGUID a, REFGUID b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3)
        return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i])
            return false;
    return true;
}
constexpr bool IsEqualIID(REFIID a, REFIID b) {
    return IsEqualGUID(a, b);
}
constexpr bool IsEqualCLSID(REFCLSID a, REFCLSID b) {
    return IsEqualGUID(a, b);
}
constexpr bool operator==(REFGUID a, REFGUID b) {
    return IsEqualGUID(a, b);
}

inline constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr CLSID CLSID_NULL = GUID_NULL;
inline constexpr IID IID_NULL = GUID_NULL;

// The interface ids of the OLE family: {0000000n-0000-0000-C000-000000000046}.
constexpr IID pgtOleIid(DWORD n) {
    return IID{n, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
}
inline constexpr IID IID_IUnknown = pgtOleIid(0x00);

struct IUnknown {
    virtual HRESULT QueryInterface(REFIID riid, void** ppvObject) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};
using LPUNKNOWN = IUnknown*;

constexpr HRESULT MAKE_HRESULT(DWORD severity, DWORD facility, DWORD code) {
    return HRESULT((severity << 31) | (facility << 16) | code);
}
constexpr DWORD HRESULT_CODE(HRESULT hr) {
    return DWORD(hr) & 0xFFFF;
}
constexpr DWORD HRESULT_FACILITY(HRESULT hr) {
    return (DWORD(hr) >> 16) & 0x1FFF;
}
constexpr HRESULT HRESULT_FROM_WIN32(DWORD e) {
    return e == 0 ? S_OK : HRESULT((e & 0xFFFF) | 0x80070000u);
}

constexpr DWORD FACILITY_STORAGE = 3;
constexpr DWORD FACILITY_WIN32 = 7;

// Common results.
constexpr HRESULT E_UNEXPECTED = HRESULT(0x8000FFFFu);
constexpr HRESULT E_NOTIMPL = HRESULT(0x80004001u);
constexpr HRESULT E_NOINTERFACE = HRESULT(0x80004002u);
constexpr HRESULT E_POINTER = HRESULT(0x80004003u);
constexpr HRESULT E_ABORT = HRESULT(0x80004004u);
constexpr HRESULT E_FAIL = HRESULT(0x80004005u);
constexpr HRESULT E_ACCESSDENIED = HRESULT(0x80070005u);
constexpr HRESULT E_HANDLE = HRESULT(0x80070006u);
constexpr HRESULT E_OUTOFMEMORY = HRESULT(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = HRESULT(0x80070057u);
constexpr HRESULT CLASS_E_NOAGGREGATION = HRESULT(0x80040110u);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = HRESULT(0x80040111u);
constexpr HRESULT REGDB_E_CLASSNOTREG = HRESULT(0x80040154u);

// Structured-storage results (facility 3).
constexpr HRESULT STG_E_INVALIDFUNCTION = HRESULT(0x80030001u);
constexpr HRESULT STG_E_FILENOTFOUND = HRESULT(0x80030002u);
constexpr HRESULT STG_E_PATHNOTFOUND = HRESULT(0x80030003u);
constexpr HRESULT STG_E_TOOMANYOPENFILES = HRESULT(0x80030004u);
constexpr HRESULT STG_E_ACCESSDENIED = HRESULT(0x80030005u);
constexpr HRESULT STG_E_INVALIDHANDLE = HRESULT(0x80030006u);
constexpr HRESULT STG_E_INSUFFICIENTMEMORY = HRESULT(0x80030008u);
constexpr HRESULT STG_E_INVALIDPOINTER = HRESULT(0x80030009u);
constexpr HRESULT STG_E_NOMOREFILES = HRESULT(0x80030012u);
constexpr HRESULT STG_E_DISKISWRITEPROTECTED = HRESULT(0x80030013u);
constexpr HRESULT STG_E_SEEKERROR = HRESULT(0x80030019u);
constexpr HRESULT STG_E_WRITEFAULT = HRESULT(0x8003001Du);
constexpr HRESULT STG_E_READFAULT = HRESULT(0x8003001Eu);
constexpr HRESULT STG_E_SHAREVIOLATION = HRESULT(0x80030020u);
constexpr HRESULT STG_E_LOCKVIOLATION = HRESULT(0x80030021u);
constexpr HRESULT STG_E_FILEALREADYEXISTS = HRESULT(0x80030050u);
constexpr HRESULT STG_E_INVALIDPARAMETER = HRESULT(0x80030057u);
constexpr HRESULT STG_E_MEDIUMFULL = HRESULT(0x80030070u);
constexpr HRESULT STG_E_ABNORMALAPIEXIT = HRESULT(0x800300FAu);
constexpr HRESULT STG_E_INVALIDHEADER = HRESULT(0x800300FBu);
constexpr HRESULT STG_E_INVALIDNAME = HRESULT(0x800300FCu);
constexpr HRESULT STG_E_UNKNOWN = HRESULT(0x800300FDu);
constexpr HRESULT STG_E_UNIMPLEMENTEDFUNCTION = HRESULT(0x800300FEu);
constexpr HRESULT STG_E_INVALIDFLAG = HRESULT(0x800300FFu);
constexpr HRESULT STG_E_INUSE = HRESULT(0x80030100u);
constexpr HRESULT STG_E_NOTCURRENT = HRESULT(0x80030101u);
constexpr HRESULT STG_E_REVERTED = HRESULT(0x80030102u);
constexpr HRESULT STG_E_CANTSAVE = HRESULT(0x80030103u);
constexpr HRESULT STG_E_OLDFORMAT = HRESULT(0x80030104u);
constexpr HRESULT STG_E_OLDDLL = HRESULT(0x80030105u);
constexpr HRESULT STG_E_SHAREREQUIRED = HRESULT(0x80030106u);
constexpr HRESULT STG_E_NOTFILEBASEDSTORAGE = HRESULT(0x80030107u);
constexpr HRESULT STG_E_EXTANTMARSHALLINGS = HRESULT(0x80030108u);
constexpr HRESULT STG_E_DOCFILECORRUPT = HRESULT(0x80030109u);
constexpr HRESULT STG_E_BADBASEADDRESS = HRESULT(0x80030110u);
constexpr HRESULT STG_E_INCOMPLETE = HRESULT(0x80030201u);
constexpr HRESULT STG_E_TERMINATED = HRESULT(0x80030202u);
constexpr HRESULT STG_S_CONVERTED = HRESULT(0x00030200);
constexpr HRESULT STG_S_BLOCK = HRESULT(0x00030201);
constexpr HRESULT STG_S_RETRYNOW = HRESULT(0x00030202);
constexpr HRESULT STG_S_MONITORING = HRESULT(0x00030203);

// The reference count of an object made here: it starts with one
// reference and is deleted by the last Release.
template <class... Interfaces> class RefCounted : public Interfaces... {
public:
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        const ULONG n = --m_refs;
        if (n == 0)
            delete this;
        return n;
    }

protected:
    RefCounted() = default;
    virtual ~RefCounted() = default;

private:
    std::atomic<ULONG> m_refs{1};
};
