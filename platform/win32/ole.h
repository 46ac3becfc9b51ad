// Data transfer and embedding interfaces of the platform layer: format
// records, storage media, data objects, OLE objects and links, and the few
// runtime calls that answer questions about them.
//
// Our own declarations with the published method order, flag values and
// record layouts, so that objects built by callers and by our libraries
// share one vtable layout. Strings are 8-bit, in the process code page.
#pragma once

#include "platform/win32/com.h"
#include "platform/win32/storage.h"

// ---------------------------------------------------------------------------
// Format records and media

using CLIPFORMAT = WORD;

struct DVTARGETDEVICE {
    DWORD tdSize; // the whole record, name data and device mode included
    WORD tdDriverNameOffset;
    WORD tdDeviceNameOffset;
    WORD tdPortNameOffset;
    WORD tdExtDevmodeOffset;
    BYTE tdData[1];
};

enum : DWORD {
    DVASPECT_CONTENT = 1,
    DVASPECT_THUMBNAIL = 2,
    DVASPECT_ICON = 4,
    DVASPECT_DOCPRINT = 8
};

enum : DWORD {
    TYMED_NULL = 0,
    TYMED_HGLOBAL = 1,
    TYMED_FILE = 2,
    TYMED_ISTREAM = 4,
    TYMED_ISTORAGE = 8,
    TYMED_GDI = 16,
    TYMED_MFPICT = 32,
    TYMED_ENHMF = 64,
};

struct FORMATETC {
    CLIPFORMAT cfFormat;
    DVTARGETDEVICE* ptd;
    DWORD dwAspect;
    LONG lindex;
    DWORD tymed;
};
using LPFORMATETC = FORMATETC*;

struct STGMEDIUM {
    DWORD tymed;
    union {
        HBITMAP hBitmap;
        HGLOBAL hMetaFilePict;
        HENHMETAFILE hEnhMetaFile;
        HGLOBAL hGlobal;
        LPSTR lpszFileName;
        IStream* pstm;
        IStorage* pstg;
    };
    IUnknown* pUnkForRelease;
};
using LPSTGMEDIUM = STGMEDIUM*;

// Frees what a medium holds (through pUnkForRelease when it has one) and
// clears it to TYMED_NULL.
void ReleaseStgMedium(STGMEDIUM* medium);

enum : DWORD { DATADIR_GET = 1, DATADIR_SET = 2 };

inline constexpr IID IID_IDataObject = pgtOleIid(0x10E);
inline constexpr IID IID_IEnumFORMATETC = pgtOleIid(0x103);
inline constexpr IID IID_IOleObject = pgtOleIid(0x112);
inline constexpr IID IID_IOleLink = pgtOleIid(0x11D);
inline constexpr IID IID_IEnumOLEVERB = pgtOleIid(0x104);

struct IAdviseSink;
struct IEnumSTATDATA;
struct IOleClientSite;
struct IMoniker;

struct IEnumFORMATETC : IUnknown {
    virtual HRESULT Next(ULONG celt, FORMATETC* rgelt, ULONG* pceltFetched) = 0;
    virtual HRESULT Skip(ULONG celt) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumFORMATETC** ppenum) = 0;

protected:
    ~IEnumFORMATETC() = default;
};

struct IDataObject : IUnknown {
    virtual HRESULT GetData(FORMATETC* pformatetcIn, STGMEDIUM* pmedium) = 0;
    virtual HRESULT GetDataHere(FORMATETC* pformatetc, STGMEDIUM* pmedium) = 0;
    virtual HRESULT QueryGetData(FORMATETC* pformatetc) = 0;
    virtual HRESULT GetCanonicalFormatEtc(FORMATETC* pformatectIn, FORMATETC* pformatetcOut) = 0;
    virtual HRESULT SetData(FORMATETC* pformatetc, STGMEDIUM* pmedium, BOOL fRelease) = 0;
    virtual HRESULT EnumFormatEtc(DWORD dwDirection, IEnumFORMATETC** ppenumFormatEtc) = 0;
    virtual HRESULT DAdvise(FORMATETC* pformatetc, DWORD advf, IAdviseSink* pAdvSink,
                            DWORD* pdwConnection) = 0;
    virtual HRESULT DUnadvise(DWORD dwConnection) = 0;
    virtual HRESULT EnumDAdvise(IEnumSTATDATA** ppenumAdvise) = 0;

protected:
    ~IDataObject() = default;
};
using LPDATAOBJECT = IDataObject*;

constexpr HRESULT DV_E_FORMATETC = HRESULT(0x80040064u);
constexpr HRESULT DV_E_TYMED = HRESULT(0x80040069u);
constexpr HRESULT OLE_E_STATIC = HRESULT(0x8004000Bu);
constexpr HRESULT OLE_S_STATIC = HRESULT(0x00040001);
constexpr HRESULT OLE_E_ADVISENOTSUPPORTED = HRESULT(0x80040003u);
constexpr HRESULT CLIPBRD_E_CANT_OPEN = HRESULT(0x800401D0u);

// ---------------------------------------------------------------------------
// OLE objects, their verbs and links

struct OLEVERB {
    LONG lVerb;
    LPSTR lpszVerbName; // task memory, freed by the receiver
    DWORD fuFlags;      // menu flags
    DWORD grfAttribs;
};
enum : DWORD { OLEVERBATTRIB_NEVERDIRTIES = 1, OLEVERBATTRIB_ONCONTAINERMENU = 2 };

struct IEnumOLEVERB : IUnknown {
    virtual HRESULT Next(ULONG celt, OLEVERB* rgelt, ULONG* pceltFetched) = 0;
    virtual HRESULT Skip(ULONG celt) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumOLEVERB** ppenum) = 0;

protected:
    ~IEnumOLEVERB() = default;
};

enum : DWORD { USERCLASSTYPE_FULL = 1, USERCLASSTYPE_SHORT = 2, USERCLASSTYPE_APPNAME = 3 };
enum : DWORD { OLEUPDATE_ALWAYS = 1, OLEUPDATE_ONCALL = 3 };

struct IOleObject : IUnknown {
    virtual HRESULT SetClientSite(IOleClientSite* pClientSite) = 0;
    virtual HRESULT GetClientSite(IOleClientSite** ppClientSite) = 0;
    virtual HRESULT SetHostNames(LPCSTR szContainerApp, LPCSTR szContainerObj) = 0;
    virtual HRESULT Close(DWORD dwSaveOption) = 0;
    virtual HRESULT SetMoniker(DWORD dwWhichMoniker, IMoniker* pmk) = 0;
    virtual HRESULT GetMoniker(DWORD dwAssign, DWORD dwWhichMoniker, IMoniker** ppmk) = 0;
    virtual HRESULT InitFromData(IDataObject* pDataObject, BOOL fCreation, DWORD dwReserved) = 0;
    virtual HRESULT GetClipboardData(DWORD dwReserved, IDataObject** ppDataObject) = 0;
    virtual HRESULT DoVerb(LONG iVerb, void* lpmsg, IOleClientSite* pActiveSite, LONG lindex,
                           HWND hwndParent, LPCRECT lprcPosRect) = 0;
    virtual HRESULT EnumVerbs(IEnumOLEVERB** ppEnumOleVerb) = 0;
    virtual HRESULT Update() = 0;
    virtual HRESULT IsUpToDate() = 0;
    virtual HRESULT GetUserClassID(CLSID* pClsid) = 0;
    // *pszUserType is task memory, freed by the caller.
    virtual HRESULT GetUserType(DWORD dwFormOfType, LPSTR* pszUserType) = 0;
    virtual HRESULT SetExtent(DWORD dwDrawAspect, SIZE* psizel) = 0;
    virtual HRESULT GetExtent(DWORD dwDrawAspect, SIZE* psizel) = 0;
    virtual HRESULT Advise(IAdviseSink* pAdvSink, DWORD* pdwConnection) = 0;
    virtual HRESULT Unadvise(DWORD dwConnection) = 0;
    virtual HRESULT EnumAdvise(IEnumSTATDATA** ppenumAdvise) = 0;
    virtual HRESULT GetMiscStatus(DWORD dwAspect, DWORD* pdwStatus) = 0;
    virtual HRESULT SetColorScheme(void* pLogpal) = 0;

protected:
    ~IOleObject() = default;
};
using LPOLEOBJECT = IOleObject*;

struct IOleLink : IUnknown {
    virtual HRESULT SetUpdateOptions(DWORD dwUpdateOpt) = 0;
    virtual HRESULT GetUpdateOptions(DWORD* pdwUpdateOpt) = 0;
    virtual HRESULT SetSourceMoniker(IMoniker* pmk, REFCLSID rclsid) = 0;
    virtual HRESULT GetSourceMoniker(IMoniker** ppmk) = 0;
    virtual HRESULT SetSourceDisplayName(LPCSTR pszStatusText) = 0;
    // *ppszDisplayName is task memory, freed by the caller.
    virtual HRESULT GetSourceDisplayName(LPSTR* ppszDisplayName) = 0;
    virtual HRESULT BindToSource(DWORD bindflags, void* pbc) = 0;
    virtual HRESULT BindIfRunning() = 0;
    virtual HRESULT GetBoundSource(IUnknown** ppunk) = 0;
    virtual HRESULT UnbindSource() = 0;
    virtual HRESULT Update(void* pbc) = 0;

protected:
    ~IOleLink() = default;
};

// ---------------------------------------------------------------------------
// Runtime questions about data objects

// S_OK when the data can make an embedded object: it offers "Embedded
// Object", "Embed Source", "FileName" or a picture (metafile, bitmap, DIB).
HRESULT OleQueryCreateFromData(IDataObject* data);
// S_OK when the data offers "Link Source", else S_FALSE.
HRESULT OleQueryLinkFromData(IDataObject* data);
// A copy of a global-memory block (format other than bitmap and metafile
// pictures) with the given GlobalAlloc flags; null on failure.
HANDLE OleDuplicateData(HANDLE source, CLIPFORMAT format, UINT flags);

// ---------------------------------------------------------------------------
// The OLE clipboard (one data object on the process clipboard)

// Empties the clipboard and puts the object on it (one reference taken);
// null only empties it. Its global-memory formats are rendered when a
// reader of the clipboard first asks; text goes to the desktop at once.
HRESULT OleSetClipboard(IDataObject* data);
// The object on the clipboard with one more reference, or, when there is
// none (another program copied since), a new object over what the
// clipboard holds.
HRESULT OleGetClipboard(IDataObject** out);
// S_OK while `data` is the object on the clipboard, else S_FALSE.
HRESULT OleIsCurrentClipboard(IDataObject* data);
// Renders the object's formats into the clipboard and lets the object go.
HRESULT OleFlushClipboard();

// ---------------------------------------------------------------------------
// Clipboard format names and the clipboard viewer chain

// Registered formats are numbered from 0xC000; a name registered twice (any
// case) gets the same number. 0 for a null or empty name.
UINT RegisterClipboardFormatA(LPCSTR name);
int GetClipboardFormatNameA(UINT format, LPSTR buffer, int size);
inline UINT RegisterClipboardFormat(LPCSTR name) {
    return RegisterClipboardFormatA(name);
}

// ---------------------------------------------------------------------------
// Class ids of registered classes

// "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" (hex digits in either case).
HRESULT CLSIDFromString(LPCSTR text, CLSID* clsid);
// The "CLSID" sub-key of the program id's key under HKEY_CLASSES_ROOT;
// REGDB_E_CLASSNOTREG when it is not registered.
HRESULT CLSIDFromProgID(LPCSTR progId, CLSID* clsid);

// ---------------------------------------------------------------------------
// Monikers, bind contexts and the running object table
//
// Our monikers are file monikers (a path), item monikers ("!" and a name)
// and generic composites of them. Display names are the path followed by
// "!item" for each item.

inline constexpr IID IID_IMoniker = pgtOleIid(0x0F);
inline constexpr IID IID_IBindCtx = pgtOleIid(0x0E);
inline constexpr IID IID_IRunningObjectTable = pgtOleIid(0x10);
inline constexpr IID IID_IEnumMoniker = pgtOleIid(0x102);

enum : DWORD {
    MKSYS_NONE = 0,
    MKSYS_GENERICCOMPOSITE = 1,
    MKSYS_FILEMONIKER = 2,
    MKSYS_ITEMMONIKER = 4
};
enum : DWORD { OLEWHICHMK_CONTAINER = 1, OLEWHICHMK_OBJREL = 2, OLEWHICHMK_OBJFULL = 3 };
enum : DWORD {
    OLEGETMONIKER_ONLYIFTHERE = 1,
    OLEGETMONIKER_FORCEASSIGN = 2,
    OLEGETMONIKER_UNASSIGN = 3,
    OLEGETMONIKER_TEMPFORUSER = 4
};
constexpr HRESULT MK_E_SYNTAX = HRESULT(0x800401E4u);
constexpr HRESULT MK_E_UNAVAILABLE = HRESULT(0x800401E3u);

struct IBindCtx;
struct IEnumMoniker;

inline constexpr IID IID_IPersist = pgtOleIid(0x10C);
inline constexpr IID IID_IPersistStream = pgtOleIid(0x109);
// The classes our monikers save themselves under.
inline constexpr CLSID CLSID_FileMoniker = pgtOleIid(0x303);
inline constexpr CLSID CLSID_ItemMoniker = pgtOleIid(0x304);
inline constexpr CLSID CLSID_CompositeMoniker = pgtOleIid(0x309);

struct IPersist : IUnknown {
    virtual HRESULT GetClassID(CLSID* clsid) = 0;

protected:
    ~IPersist() = default;
};

struct IPersistStream : IPersist {
    virtual HRESULT IsDirty() = 0;
    virtual HRESULT Load(IStream* stream) = 0;
    virtual HRESULT Save(IStream* stream, BOOL clearDirty) = 0;
    virtual HRESULT GetSizeMax(ULARGE_INTEGER* size) = 0;

protected:
    ~IPersistStream() = default;
};

struct IMoniker : IPersistStream {
    virtual HRESULT BindToObject(IBindCtx* bc, IMoniker* left, REFIID iid, void** out) = 0;
    virtual HRESULT BindToStorage(IBindCtx* bc, IMoniker* left, REFIID iid, void** out) = 0;
    virtual HRESULT Reduce(IBindCtx* bc, DWORD howFar, IMoniker** toLeft, IMoniker** reduced) = 0;
    virtual HRESULT ComposeWith(IMoniker* right, BOOL onlyIfNotGeneric, IMoniker** composite) = 0;
    virtual HRESULT Enum(BOOL forward, IEnumMoniker** out) = 0;
    virtual HRESULT IsEqual(IMoniker* other) = 0;
    virtual HRESULT Hash(DWORD* hash) = 0;
    virtual HRESULT IsRunning(IBindCtx* bc, IMoniker* left, IMoniker* newlyRunning) = 0;
    virtual HRESULT GetTimeOfLastChange(IBindCtx* bc, IMoniker* left, FILETIME* time) = 0;
    virtual HRESULT Inverse(IMoniker** out) = 0;
    virtual HRESULT CommonPrefixWith(IMoniker* other, IMoniker** prefix) = 0;
    virtual HRESULT RelativePathTo(IMoniker* other, IMoniker** path) = 0;
    // *name is task memory, freed by the caller.
    virtual HRESULT GetDisplayName(IBindCtx* bc, IMoniker* left, LPSTR* name) = 0;
    virtual HRESULT ParseDisplayName(IBindCtx* bc, IMoniker* left, LPSTR name, ULONG* eaten,
                                     IMoniker** out) = 0;
    virtual HRESULT IsSystemMoniker(DWORD* kind) = 0;

protected:
    ~IMoniker() = default;
};
using LPMONIKER = IMoniker*;

struct IEnumMoniker : IUnknown {
    virtual HRESULT Next(ULONG celt, IMoniker** out, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG celt) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumMoniker** out) = 0;

protected:
    ~IEnumMoniker() = default;
};

struct IRunningObjectTable : IUnknown {
    virtual HRESULT Register(DWORD flags, IUnknown* object, IMoniker* name, DWORD* cookie) = 0;
    virtual HRESULT Revoke(DWORD cookie) = 0;
    virtual HRESULT IsRunning(IMoniker* name) = 0;
    virtual HRESULT GetObject(IMoniker* name, IUnknown** object) = 0;
    virtual HRESULT NoteChangeTime(DWORD cookie, FILETIME* time) = 0;
    virtual HRESULT GetTimeOfLastChange(IMoniker* name, FILETIME* time) = 0;
    virtual HRESULT EnumRunning(IEnumMoniker** out) = 0;

protected:
    ~IRunningObjectTable() = default;
};

struct IBindCtx : IUnknown {
    virtual HRESULT RegisterObjectBound(IUnknown* object) = 0;
    virtual HRESULT RevokeObjectBound(IUnknown* object) = 0;
    virtual HRESULT ReleaseBoundObjects() = 0;
    virtual HRESULT SetBindOptions(void* options) = 0;
    virtual HRESULT GetBindOptions(void* options) = 0;
    virtual HRESULT GetRunningObjectTable(IRunningObjectTable** rot) = 0;
    virtual HRESULT RegisterObjectParam(LPSTR key, IUnknown* object) = 0;
    virtual HRESULT GetObjectParam(LPSTR key, IUnknown** object) = 0;
    virtual HRESULT EnumObjectParam(void** out) = 0;
    virtual HRESULT RevokeObjectParam(LPSTR key) = 0;

protected:
    ~IBindCtx() = default;
};

HRESULT CreateFileMoniker(LPCSTR path, IMoniker** out);
HRESULT CreateItemMoniker(LPCSTR delimiter, LPCSTR item, IMoniker** out);
HRESULT CreateGenericComposite(IMoniker* first, IMoniker* rest, IMoniker** out);
HRESULT CreateBindCtx(DWORD reserved, IBindCtx** out);
// The process's one table.
HRESULT GetRunningObjectTable(DWORD reserved, IRunningObjectTable** out);
// "path", "path!item", "path!item!item"; "@progid!rest" names the class's
// document. *eaten is the characters taken (all on success).
HRESULT MkParseDisplayName(IBindCtx* bc, LPCSTR name, ULONG* eaten, IMoniker** out);
HRESULT CoFileTimeNow(FILETIME* now);
// The object's class (WriteClassStm) and then its data (Save); a null
// object writes the null class.
HRESULT OleSaveToStream(IPersistStream* object, IStream* stream);
// Whether the class is registered as an OLE 1 class ("OLE1Class" under its id).
BOOL CoIsOle1Class(REFCLSID clsid);
// The program id of a registered class (task memory), from "ProgID" under its id.
HRESULT ProgIDFromCLSID(REFCLSID clsid, LPSTR* progId);

// ---------------------------------------------------------------------------
// Views and caches of objects

inline constexpr IID IID_IViewObject = pgtOleIid(0x10D);
inline constexpr IID IID_IViewObject2 = pgtOleIid(0x127);
inline constexpr IID IID_IOleCache = pgtOleIid(0x11E);
inline constexpr IID IID_IRunnableObject = pgtOleIid(0x126);

enum : DWORD { ADVF_NODATA = 1, ADVF_PRIMEFIRST = 2, ADVF_ONLYONCE = 4 };

struct STATDATA {
    FORMATETC formatetc;
    DWORD advf;
    IAdviseSink* pAdvSink;
    DWORD dwConnection;
};

struct IEnumSTATDATA : IUnknown {
    virtual HRESULT Next(ULONG celt, STATDATA* out, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG celt) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumSTATDATA** out) = 0;

protected:
    ~IEnumSTATDATA() = default;
};

struct IViewObject : IUnknown {
    virtual HRESULT Draw(DWORD aspect, LONG index, void* aspectInfo, DVTARGETDEVICE* device,
                         HDC targetDC, HDC drawDC, LPCRECT bounds, LPCRECT wBounds,
                         BOOL (*cont)(ULONG_PTR), ULONG_PTR contParam) = 0;
    virtual HRESULT GetColorSet(DWORD aspect, LONG index, void* aspectInfo, DVTARGETDEVICE* device,
                                HDC targetDC, void** colorSet) = 0;
    virtual HRESULT Freeze(DWORD aspect, LONG index, void* aspectInfo, DWORD* freeze) = 0;
    virtual HRESULT Unfreeze(DWORD freeze) = 0;
    virtual HRESULT SetAdvise(DWORD aspects, DWORD advf, IAdviseSink* sink) = 0;
    virtual HRESULT GetAdvise(DWORD* aspects, DWORD* advf, IAdviseSink** sink) = 0;

protected:
    ~IViewObject() = default;
};

struct IViewObject2 : IViewObject {
    virtual HRESULT GetExtent(DWORD aspect, LONG index, DVTARGETDEVICE* device, SIZE* size) = 0;

protected:
    ~IViewObject2() = default;
};

struct IOleCache : IUnknown {
    virtual HRESULT Cache(FORMATETC* format, DWORD advf, DWORD* connection) = 0;
    virtual HRESULT Uncache(DWORD connection) = 0;
    virtual HRESULT EnumCache(IEnumSTATDATA** out) = 0;
    virtual HRESULT InitCache(IDataObject* data) = 0;
    virtual HRESULT SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) = 0;

protected:
    ~IOleCache() = default;
};

struct IRunnableObject : IUnknown {
    virtual HRESULT GetRunningClass(CLSID* clsid) = 0;
    virtual HRESULT Run(IBindCtx* bc) = 0;
    virtual BOOL IsRunning() = 0;
    virtual HRESULT LockRunning(BOOL lock, BOOL lastUnlockCloses) = 0;
    virtual HRESULT SetContainedObject(BOOL contained) = 0;

protected:
    ~IRunnableObject() = default;
};

// Tells a runnable object that it is embedded (S_OK for other objects).
HRESULT OleSetContainedObject(IUnknown* object, BOOL contained);

// Makes the old class be treated as the new one ("TreatAs" under the old
// class's id); REGDB_E_CLASSNOTREG when the old class is not registered.
// The null class as the new one removes the treatment.
HRESULT CoTreatAsClass(REFCLSID oldClass, REFCLSID newClass);
// "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" in upper case, into 39 bytes.
void pgtClsidText(REFCLSID clsid, char text[39]);

// ---------------------------------------------------------------------------
// Structured storage helpers: a storage's class, its clipboard format and
// user type (the "\1CompObj" stream), its convert mark (the "\1Ole"
// stream), class ids in streams, and streams over global memory.

HRESULT ReadClassStg(IStorage* storage, CLSID* clsid);
HRESULT WriteClassStg(IStorage* storage, REFCLSID clsid);
HRESULT ReadClassStm(IStream* stream, CLSID* clsid);
HRESULT WriteClassStm(IStream* stream, REFCLSID clsid);
// The user type may be null (none is written).
HRESULT WriteFmtUserTypeStg(IStorage* storage, CLIPFORMAT format, LPCSTR userType);
// *userType is task memory (null when the stream names none); format 0 when
// it names none. STG_E_FILENOTFOUND without the stream, STG_E_READFAULT or
// STG_E_INVALIDHEADER for a damaged one.
HRESULT ReadFmtUserTypeStg(IStorage* storage, CLIPFORMAT* format, LPSTR* userType);
// Marks the object for conversion on its next load, or clears the mark.
HRESULT SetConvertStg(IStorage* storage, BOOL convert);
// S_OK when marked, S_FALSE when not (or without the stream).
HRESULT GetConvertStg(IStorage* storage);
// A stream over the block (a new empty one when null) that grows it as it
// is written; the block is freed with the stream when asked.
HRESULT CreateStreamOnHGlobal(HGLOBAL block, BOOL deleteOnRelease, IStream** out);
