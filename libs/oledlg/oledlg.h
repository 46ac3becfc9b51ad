// The OLE dialogs library (libvroledlg.so): Edit Links, Manage Links,
// Change Source, Paste Special, Update Links, the verb menu, and the OleStd
// support functions over data objects, format records and storages.
//
// Every dialog request begins with DlgRequestHeader; its size field must be
// sizeof the request the entry expects. Results: 1 OK, 2 Cancel, 101-121
// common errors, 200 and up errors of one dialog (see OleUiResult).
#pragma once

#include "platform/win32.h"
#include "platform/win32/ole.h"

// ---------------------------------------------------------------------------
// Results

enum OleUiResult : UINT {
    OLEUI_OK = 1,
    OLEUI_CANCEL = 2,
    OLEUI_ERR_STRUCTURENULL = 101,
    OLEUI_ERR_STRUCTUREINVALID = 102,
    OLEUI_ERR_CBSTRUCTINCORRECT = 103,
    OLEUI_ERR_HWNDOWNERINVALID = 104,
    OLEUI_ERR_LPSZCAPTIONINVALID = 105,
    OLEUI_ERR_LPFNHOOKINVALID = 106,
    OLEUI_ERR_LPSZTEMPLATEINVALID = 108,
    OLEUI_ERR_HRESOURCEINVALID = 109,
    OLEUI_ERR_FINDTEMPLATEFAILURE = 110,
    OLEUI_ERR_LOADTEMPLATEFAILURE = 111,
    OLEUI_ERR_DIALOGFAILURE = 112,
    OLEUI_ERR_GLOBALMEMALLOC = 114,
    OLEUI_ERR_LOADSTRING = 115,
    OLEUI_ERR_RESLIBLOAD = 117,
    OLEUI_ERR_RESLIBNOTFOUND = 118,
    OLEUI_ERR_RESLIBINVALID = 119,
    OLEUI_ERR_ALREADYINITIALIZED = 120,
    OLEUI_ERR_MEMALLOC = 121,
    OLEUI_ERR_STANDARDMAX = 200,
};

// Paste Special ends with this when the clipboard changes while it is open.
constexpr UINT OLEUI_PSERR_CLIPBOARDCHANGED = 203;

// Dialog ids (also the template numbers of the resource library).
enum : UINT {
    IDD_LINKS_NESTED = 32244,
    IDD_MANAGE_LINKS = 32245,
    IDD_PASTE_SPECIAL = 32251,
    IDD_EDIT_LINKS = 32252,
    IDD_FILE_OPEN = 32253,
    IDD_UPDATE_LINKS = 32255,
    IDD_CHANGE_SOURCE = 32257,
    IDD_PROMPT_LINK_NOT_FOUND = 32265,
    IDD_PROMPT_CHANGE_OTHERS = 32266,
    IDD_PROMPT_BREAK_LINK = 32269,
};

using OleUiHook = UINT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

struct DlgRequestHeader {
    DWORD cbStruct;
    DWORD dwFlags;       // bit 0: show the Help button
    HWND hWndOwner;      // may be null
    LPCSTR lpszCaption;  // null: the template's title
    OleUiHook lpfnHook;  // sees every message first; nonzero stops it
    LPARAM lCustData;    // the hook's WM_INITDIALOG parameter
    HINSTANCE hInstance; // with lpszTemplate: the caller's template
    LPCSTR lpszTemplate; // name, or an id below 0x10000
    HGLOBAL hResource;   // a template the caller loaded (LoadResource)
};

constexpr DWORD OLEUI_SHOWHELP = 0x0001;

// ---------------------------------------------------------------------------
// Links

// The caller's links. Links are 32-bit values the container gives out;
// strings it returns are task memory, freed by the dialogs.
struct IOleUILinkContainer : IUnknown {
    virtual DWORD GetNextLink(DWORD link) = 0; // 0: the first; 0 at the end
    virtual HRESULT SetLinkUpdateOptions(DWORD link, DWORD updateOption) = 0;
    virtual HRESULT GetLinkUpdateOptions(DWORD link, DWORD* updateOption) = 0;
    virtual HRESULT SetLinkSource(DWORD link, LPSTR displayName, ULONG lenFileName, ULONG* eaten,
                                  BOOL validate) = 0;
    virtual HRESULT GetLinkSource(DWORD link, LPSTR* displayName, ULONG* lenFileName,
                                  LPSTR* fullType, LPSTR* shortType, BOOL* sourceAvailable,
                                  BOOL* selected) = 0;
    virtual HRESULT OpenLinkSource(DWORD link) = 0;
    virtual HRESULT UpdateLink(DWORD link, BOOL errorMessage, BOOL reserved) = 0;
    virtual HRESULT CancelLink(DWORD link) = 0;

protected:
    ~IOleUILinkContainer() = default;
};

// What a link may do, from LinkInfoSite::GetLinkDetails.
enum : DWORD {
    LINKCAP_UPDATE = 0x01,
    LINKCAP_EDIT = 0x04,
    LINKCAP_BREAK = 0x08,
    LINKCAP_UPDATEOPTION = 0x10,
    LINKCAP_ALL = 0x1D,
};

// Names, capabilities and nested documents of the links, beside the
// container.
struct LinkInfoSite : IUnknown {
    virtual HRESULT GetLinkDetails(DWORD link, LPSTR* linkName, LPSTR* displayName,
                                   ULONG* lenFileName, LPSTR* fullType, LPSTR* shortType,
                                   BOOL* sourceAvailable, BOOL* selected, BOOL* hasNested,
                                   DWORD* capabilities) = 0;
    // kind nonzero: the nested document is shown as the Links variant.
    virtual HRESULT GetNestedDetails(DWORD link, LPSTR* caption, DWORD* kind) = 0;
    // Makes the link's document the container's current one.
    virtual HRESULT EnterDocument(DWORD link) = 0;
    virtual HRESULT GetCurrentDocument(DWORD* link) = 0;

protected:
    ~LinkInfoSite() = default;
};

// Edit Links flags.
enum : DWORD {
    ELF_SHOWHELP = 0x01,
    ELF_HIDEUPDATENOW = 0x02,
    ELF_HIDEEDITLINK = 0x08,
    ELF_HIDEBREAKLINK = 0x10,
    ELF_ASKBREAK = 0x20,
};

struct EditLinksRequest {
    DlgRequestHeader header;
    IOleUILinkContainer* container; // required
    LinkInfoSite* site;             // required for Manage Links
    DWORD dialogId;                 // written by the entry
    BOOL automatic;                 // the document's own setting (Links variant)
    DWORD currentDocument;          // 0: asked from the site
};

// Errors of the link entries.
enum : UINT {
    OLEUI_ELERR_LINKCNTRNULL = 200,
    OLEUI_ELERR_LINKCNTRINVALID = 201,
    OLEUI_ELERR_SITEINVALID = 202,
    OLEUI_ELERR_SITEMISSING = 203,
    OLEUI_ELERR_NOCURRENTDOCUMENT = 204,
};

struct ChangeSourceRequest {
    DlgRequestHeader header;
    OPENFILENAMEA* fileDialog; // null on entry
    IOleUILinkContainer* container;
    LinkInfoSite* site;
    DWORD link;
    LPSTR displayName; // in/out; null on entry: asked from the site
    ULONG lenFileName; // in/out: the file part's length
    BOOL sourceValid;  // out; 0 on entry
    LPSTR oldPrefix;   // out, task memory; null on entry
    LPSTR newPrefix;   // out, task memory; null on entry
    UINT endCode;      // the file dialog's hook ends with it
    LPSTR itemText;    // read from the dialog (task memory)
    char delimiter;    // between file and item
};

enum : UINT {
    OLEUI_CSERR_FILEDIALOGNOTNULL = 201,
    OLEUI_CSERR_LINKCNTRINVALID = 202,
    OLEUI_CSERR_LINKCNTRNULL = 203,
    OLEUI_CSERR_SITEINVALID = 204,
    OLEUI_CSERR_SITENULL = 205,
    OLEUI_CSERR_DISPLAYNAMEINVALID = 206,
    OLEUI_CSERR_SOURCEVALIDNOTZERO = 207,
    OLEUI_CSERR_OLDPREFIXNOTNULL = 208,
    OLEUI_CSERR_NEWPREFIXNOTNULL = 209,
    OLEUI_CSERR_SOURCEPARSEERROR = 210,
};

// ---------------------------------------------------------------------------
// Paste Special

// One format the caller accepts. Names and result texts may hold one "%s"
// (the object's type name).
struct PasteEntry {
    FORMATETC fmtetc;
    LPCSTR formatName;
    LPCSTR resultText;
    DWORD flags;     // see below
    DWORD available; // written by OleStdMarkPasteEntryList
};
enum : DWORD {
    OLEUIPASTE_PASTEONLY = 0,
    OLEUIPASTE_LINKTYPE1 = 0x01, // bits 0-7: link type j may be paste-linked
    OLEUIPASTE_PASTE = 0x200,
    OLEUIPASTE_LINKANYTYPE = 0x400,
    OLEUIPASTE_ENABLEICON = 0x800,
};

enum : DWORD {
    PSF_SHOWHELP = 0x01,
    PSF_SELECTPASTE = 0x02,
    PSF_SELECTPASTELINK = 0x04,
    PSF_CHECKDISPLAYASICON = 0x08
};

struct PasteSpecialRequest {
    DlgRequestHeader header;
    IDataObject* dataObject; // required
    PasteEntry* entries;     // required
    int entryCount;
    UINT* linkTypes;   // clipboard formats; link type j is linkTypes[j]
    int linkTypeCount; // at most 8
    int excludedCount;
    CLSID* excluded;
    int selectedIndex;   // out
    BOOL link;           // out
    HGLOBAL iconPicture; // out; 0 from this dialog
    SIZE size;           // out; 0 x 0 from this dialog
};

enum : UINT {
    OLEUI_IOERR_SRCDATAOBJECTINVALID = 200,
    OLEUI_IOERR_ARRPASTEENTRIESINVALID = 201,
    OLEUI_IOERR_ARRLINKTYPESINVALID = 202,
    OLEUI_IOERR_EXCLUDEDINVALID = 208,
};

// Messages of the result picture ("OLE2UIRICLS") and the icon box
// ("OLE2UIIBCLS").
enum : UINT {
    RIM_IMAGESET = 1064,
    RIM_IMAGEQUERY = 1065,
    IBXM_IMAGESET = 1054,
    IBXM_IMAGEGET = 1055,
    IBXM_IMAGEFREE = 1056,
    IBXM_LABELENABLE = 1057,
};

// ---------------------------------------------------------------------------
// Exports

extern "C" {

UINT OleUIInitialize(LPCSTR language);
UINT OleUIUnInitialize();
UINT OleUIVroLoadString(UINT id, LPSTR buffer, UINT size);

UINT OleUIEditLinks(EditLinksRequest* request);
UINT OleUIVroManageLinks(EditLinksRequest* request);
UINT OleUIChangeSource(ChangeSourceRequest* request);
UINT OleUIPasteSpecial(PasteSpecialRequest* request);
BOOL OleUIUpdateLinks(IOleUILinkContainer* container, HWND owner, LPSTR caption, int links);

INT_PTR EditLinksDialogProc(HWND, UINT, WPARAM, LPARAM);
UINT_PTR ChangeSourceHookProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR PasteSpecialDialogProc(HWND, UINT, WPARAM, LPARAM);
LRESULT ResultImageWndProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR UpdateLinksDlgProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR PromptUserDlgProc(HWND, UINT, WPARAM, LPARAM);
LRESULT IconBoxWndProc(HWND, UINT, WPARAM, LPARAM);

BOOL OleUIAddVerbMenu(IOleObject* object, LPCSTR shortType, HMENU menu, UINT position,
                      UINT firstVerb, UINT lastVerb, BOOL addConvert, UINT convertId,
                      HMENU* cascade);
int OleStdIconLabelTextOut(HDC dc, HFONT font, int x, int y, UINT options, RECT* rect, LPCSTR label,
                           int count, int* spacing);

// Task memory and strings.
LPVOID OleStdMalloc(ULONG size);
LPVOID OleStdRealloc(LPVOID block, ULONG size);
void OleStdFree(LPVOID block);
ULONG OleStdGetSize(LPVOID block);
LPSTR OleStdCopyString(LPCSTR text, IMalloc* allocator);
void OleStdFreeString(LPSTR text, IMalloc* allocator);

// Interfaces.
LPUNKNOWN OleStdQueryInterface(LPUNKNOWN object, REFIID iid);
ULONG OleStdRelease(LPUNKNOWN object);
ULONG OleStdVerifyRelease(LPUNKNOWN object, LPCSTR message);
BOOL OleStdIsOleLink(LPUNKNOWN object);
BOOL OleStdInitVtbl(LPVOID table, UINT size);
BOOL OleStdCheckVtbl(LPVOID table, UINT size);

// Storages.
BOOL OleStdCommitStorage(IStorage* storage);
IStorage* OleStdOpenChildStorage(IStorage* storage, LPCSTR name, DWORD mode);
IStorage* OleStdCreateChildStorage(IStorage* storage, LPCSTR name);
HRESULT OleStdDestroyAllElements(IStorage* storage);
// Whether the storage holds an object of another class than the
// application's that can be treated as it: 1 with its class, format and
// user type (task memory, the caller frees it).
BOOL OleStdGetTreatAsFmtUserType(REFCLSID appClass, IStorage* storage, CLSID* outClass,
                                 CLIPFORMAT* outFormat, LPSTR* outUserType);
// Gives the stored object the new class, keeping its format, and marks it
// for conversion; a failure puts the old class, format and user type back.
HRESULT OleStdDoConvert(IStorage* storage, REFCLSID newClass);

// Clipboard data, format records and target devices.
HGLOBAL OleStdGetData(IDataObject* data, CLIPFORMAT format, DVTARGETDEVICE* device, DWORD aspect,
                      STGMEDIUM* medium);
// "Link Source" data: the moniker and then the class, in a stream (a new
// one on global memory for an untyped medium).
HRESULT OleStdGetLinkSourceData(IMoniker* moniker, CLSID* clsid, FORMATETC* format,
                                STGMEDIUM* medium);
HGLOBAL OleStdGetObjectDescriptorData(CLSID clsid, DWORD aspect, SIZE extent, POINT position,
                                      DWORD status, LPCSTR fullUserTypeName, LPCSTR sourceOfCopy);
HGLOBAL OleStdFillObjectDescriptorFromData(IDataObject* data, STGMEDIUM* medium,
                                           CLIPFORMAT* format);
void OleStdMarkPasteEntryList(IDataObject* data, PasteEntry* entries, int count);
int OleStdGetPriorityClipboardFormat(IDataObject* data, PasteEntry* entries, int count);
BOOL OleStdIsDuplicateFormat(FORMATETC* format, FORMATETC* array, int count);
int OleStdCompareFormatEtc(FORMATETC* a, FORMATETC* b);
BOOL OleStdCompareTargetDevice(DVTARGETDEVICE* a, DVTARGETDEVICE* b);
BOOL OleStdCopyFormatEtc(FORMATETC* destination, FORMATETC* source);
DVTARGETDEVICE* OleStdCopyTargetDevice(DVTARGETDEVICE* device);
BOOL OleStdDeleteTargetDevice(DVTARGETDEVICE* device);
// From a print dialog record (size, owner, device mode, device names, ...).
DVTARGETDEVICE* OleStdCreateTargetDevice(const void* printDialog);
// A null device: the display.
HDC OleStdCreateDC(DVTARGETDEVICE* device);
HDC OleStdCreateIC(DVTARGETDEVICE* device);
ULONG OleStdGetItemToken(LPCSTR source, LPSTR destination, int maximum);

// Embedded objects: descriptor, icon in the cache, aspect, advises.
HGLOBAL OleStdGetObjectDescriptorDataFromOleObject(IOleObject* object, LPCSTR sourceOfCopy,
                                                   DWORD aspect, POINT position, SIZE* extent);
HRESULT OleStdSetIconInCache(IOleObject* object, HGLOBAL picture);
HRESULT OleStdSwitchDisplayAspect(IOleObject* object, DWORD* currentAspect, DWORD newAspect,
                                  HGLOBAL picture, BOOL deleteOld, BOOL setupView,
                                  IAdviseSink* sink, BOOL* mustUpdate);
BOOL OleStdSetupAdvises(IOleObject* object, DWORD aspect, LPCSTR containerApp,
                        LPCSTR containerObject, IAdviseSink* sink, BOOL create);

// The object drawn into a metafile picture (anisotropic, extent in 0.01 mm:
// the given one, else the view's); null without a view or memory.
HGLOBAL OleStdGetMetafilePictFromOleObject(IOleObject* object, DWORD aspect, SIZE* extent,
                                           DVTARGETDEVICE* device);

// Treats a class as another, registering it under its user type when needed.
HRESULT OleStdDoTreatAsClass(LPCSTR userTypeName, REFCLSID clsid, REFCLSID newClsid);

// Monikers and the running object table.
HRESULT OleStdMkParseDisplayName(const CLSID* clsid, IBindCtx* bc, LPSTR name, ULONG* eaten,
                                 IMoniker** out);
IMoniker* OleStdGetFirstMoniker(IMoniker* moniker);
ULONG OleStdGetLenFilePrefixOfMoniker(IMoniker* moniker);
BOOL OleStdCreateTempFileMoniker(LPCSTR prefix, UINT* number, LPSTR name, IMoniker** out);
void OleStdRegisterAsRunning(IUnknown* object, IMoniker* moniker, DWORD* registration);
void OleStdRevokeAsRunning(DWORD* registration);
void OleStdNoteObjectChangeTime(DWORD registration);
void OleStdNoteFileChangeTime(LPCSTR file, DWORD registration);

} // extern "C"
