// Start-up of the library: finding and loading the resource library, the
// registered messages, formats and window classes, and the machinery every
// dialog shares.
#include "libs/oledlg/dialog_common.h"

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace oledlg {

// The static inside the function is built at first use, so code running early in start-up also
// finds it ready. Callers get a reference to the one shared object, not a copy.
ModuleState& state() {
    static ModuleState s;
    return s;
}

namespace {

// The directory this library was loaded from, with a trailing "/".
std::string OwnDirectory() {
    // The module list is asked first. If it gives no path, dladdr finds the file that holds the
    // address of OleUIInitialize, which lies in this same library.
    char path[MAX_PATH + 1] = {};
    HMODULE self = GetModuleHandleA("VROLEDLG.DLL");
    std::string file;
    if (self && GetModuleFileNameA(self, path, sizeof path) > 0)
        file = path;
    if (file.empty()) {
        Dl_info info{};
        if (dladdr(reinterpret_cast<void*>(&OleUIInitialize), &info) && info.dli_fname)
            file = info.dli_fname;
    }
    // Either separator ends the directory: /opt/app/lib.so gives /opt/app/. A bare file name gives
    // an empty string, which OleUIInitialize reports as not found.
    size_t slash = file.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
}

// Registering a name again yields the same number, so running this after each load of the resource
// library does no harm. Until it has run, the message numbers in the state are not usable.
void RegisterNames() {
    ModuleState& s = state();
    s.msgHelp = RegisterWindowMessageA("OLEUI_MSG_HELP");
    s.msgDialogEntry = RegisterWindowMessageA("OLEUI_MSG_DIALOGENTRY");
    s.msgDialogExit = RegisterWindowMessageA("OLEUI_MSG_DIALOGEXIT");
    s.msgEndDialog = RegisterWindowMessageA("OLEUI_MSG_ENDDIALOG");
    s.msgBrowse = RegisterWindowMessageA("OLEUI_MSG_BROWSE");
    s.msgChangeIcon = RegisterWindowMessageA("OLEUI_MSG_CHANGEICON");
    s.msgCloseBusy = RegisterWindowMessageA("OLEUI_MSG_CLOSEBUSYDIALOG");
    s.msgChangeSource = RegisterWindowMessageA("OLEUI_MSG_CHANGESOURCE");
    s.msgBrowseOfn = RegisterWindowMessageA("OLEUI_MSG_BROWSE_OFN");
    s.msgFileOk = RegisterWindowMessageA(FILEOKSTRINGA);
    s.msgCommdlgHelp = RegisterWindowMessageA(HELPMSGSTRINGA);
    s.cfObjectDescriptor = RegisterClipboardFormatA("Object Descriptor");
    s.cfLinkSrcDescriptor = RegisterClipboardFormatA("Link Source Descriptor");
    s.cfEmbedSource = RegisterClipboardFormatA("Embed Source");
    s.cfEmbeddedObject = RegisterClipboardFormatA("Embedded Object");
    s.cfLinkSource = RegisterClipboardFormatA("Link Source");
    s.cfOwnerLink = RegisterClipboardFormatA("OwnerLink");
    s.cfFileName = RegisterClipboardFormatA("FileName");
}

bool RegisterControlClass(const char* name, WNDPROC proc, int extra, HMODULE instance) {
    WNDCLASSA wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = proc;
    // The extra bytes give every window of the class its own storage; the two classes ask for one
    // and two pointer-sized slots.
    wc.cbWndExtra = extra;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.lpszClassName = name;
    return RegisterClassA(&wc) != 0;
}

constexpr const char* kDevices[] = {"LPT1", "LPT2", "LPT3", "COM1", "COM2",
                                    "COM3", "COM4", "CON",  "AUX",  "PRN"};

} // namespace

bool FileIsUsable(const std::string& path) {
    // The whole path is compared, without regard to case, so "con" is refused before the file
    // system is asked about it.
    for (const char* d : kDevices)
        if (strcasecmp(path.c_str(), d) == 0)
            return false;
    DWORD attributes = GetFileAttributesA(path.c_str());
    // Attributes settle the question when they can be read, and a directory is refused. The search
    // below is for a path whose attributes cannot be read although its directory entry can be
    // found.
    if (attributes != INVALID_FILE_ATTRIBUTES)
        return !(attributes & FILE_ATTRIBUTE_DIRECTORY);
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(path.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    FindClose(search);
    return true;
}

// Needs the path set by OleUIInitialize. Returns 1 when the library is ready to use, otherwise an
// OLEUI_ERR code.
UINT ResLibLoad() {
    ModuleState& s = state();
    if (s.resPath.empty())
        return OLEUI_ERR_RESLIBNOTFOUND;
    HMODULE lib = LoadLibraryA(s.resPath.c_str());
    if (!lib)
        return OLEUI_ERR_RESLIBLOAD;
    s.resLib = reinterpret_cast<intptr_t>(lib);
    s.stringsStale = true;

    HRSRC mark = FindResourceA(lib, MAKEINTRESOURCEA(8721), RT_RCDATA);
    const BYTE* bytes =
        mark ? static_cast<const BYTE*>(LockResource(LoadResource(lib, mark))) : nullptr;
    // The size is tested before two bytes are read, so a shorter resource is refused and not read
    // past its end.
    if (!bytes || SizeofResource(lib, mark) < 2)
        return OLEUI_ERR_RESLIBINVALID;
    // The low byte comes first: 0x42 followed by 0x4D gives 0x4D42, which is 19778 and passes the
    // test.
    unsigned value = unsigned(bytes[0]) | unsigned(bytes[1]) << 8;
    if (value != 19778) {
        std::fprintf(stderr, "resource read 0x%X, my value is 0x%X\n", value, 19778u);
        return OLEUI_ERR_RESLIBINVALID;
    }

    RegisterNames();
    HDC screen = GetDC(nullptr);
    int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    // Picks the image strip by screen density: 72 dpi takes 32325, 96 takes 32326, and 120 or more
    // takes 32327.
    WORD strip = dpi < 73 ? 32325 : dpi < 120 ? 32326 : 32327;
    s.resultImage = LoadBitmapA(lib, MAKEINTRESOURCEA(strip));
    if (!s.resultImage)
        return OLEUI_ERR_RESLIBINVALID;
    BITMAP info{};
    GetObjectA(s.resultImage, sizeof info, &info);
    s.imageWidth = info.bmWidth;
    // The strip is seven images stacked vertically, so a bitmap 224 high gives images 32 high. A
    // strip with another number of images would be cut in the wrong places.
    s.imageHeight = info.bmHeight / 7;
    if (!RegisterControlClass("OLE2UIRICLS", ResultImageWndProc, sizeof(LONG_PTR), lib) ||
        !RegisterControlClass("OLE2UIIBCLS", IconBoxWndProc, 2 * sizeof(LONG_PTR), lib))
        return OLEUI_ERR_RESLIBINVALID;
    return 1;
}

// The resource library is loaded at first need, not at initialisation. The state moves from none
// to located to a module handle, and just the middle one triggers a load.
UINT EnsureResLib() {
    ModuleState& s = state();
    if (s.resLib == kResNone)
        return OLEUI_ERR_RESLIBNOTFOUND;
    if (s.resLib == kResLocated)
        return ResLibLoad();
    return 1;
}

// The size counts the terminator, so at most size - 1 characters come back. A missing string gives
// an empty result.
std::string LoadResString(UINT id, int size) {
    std::string text(size_t(size), '\0');
    int n = LoadStringA(resModule(), id, text.data(), size);
    // LoadStringA returns the length without the terminator; cutting to it removes the unused
    // zeros.
    text.resize(size_t(std::max(n, 0)));
    return text;
}

std::string FormatOne(const std::string& format, const std::string& value) {
    // Only "%s" and "%%" are honoured: the texts come from resources.
    std::string out;
    // The value goes in once: "%s: 100%%" with "A" gives "A: 100%". A second "%s", another letter
    // after "%" or a "%" at the end is copied as it stands, and the inserted value is not scanned
    // again.
    bool used = false;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size()) {
            char c = format[i + 1];
            if (c == '%') {
                out += '%';
                ++i;
                continue;
            }
            if (c == 's' && !used) {
                out += value;
                used = true;
                ++i;
                continue;
            }
        }
        out += format[i];
    }
    return out;
}

// The copy comes from the COM task allocator, so whoever receives it frees it with CoTaskMemFree.
// Null is returned for null input and also when memory runs out.
LPSTR TaskCopy(const char* text) {
    if (!text)
        return nullptr;
    size_t n = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(CoTaskMemAlloc(n));
    if (copy)
        std::memcpy(copy, text, n);
    return copy;
}
LPSTR TaskCopy(const std::string& text) {
    return TaskCopy(text.c_str());
}

UINT DlgValidateRequest(const DlgRequestHeader* request, DWORD expectedSize, HGLOBAL* templ) {
    // Cleared before the first check, so an error return does not leave an old template handle
    // with the caller.
    if (templ)
        *templ = nullptr;
    if (!request)
        return OLEUI_ERR_STRUCTURENULL;
    // The memory is probed for the full expected size before cbStruct or another field is read;
    // the later checks rely on this order.
    if (IsBadReadPtr(request, expectedSize) ||
        IsBadWritePtr(const_cast<DlgRequestHeader*>(request), expectedSize))
        return OLEUI_ERR_STRUCTUREINVALID;
    if (request->cbStruct != expectedSize)
        return OLEUI_ERR_CBSTRUCTINCORRECT;
    if (request->hWndOwner && !IsWindow(request->hWndOwner))
        return OLEUI_ERR_HWNDOWNERINVALID;
    if (request->lpszCaption && IsBadReadPtr(request->lpszCaption, 1))
        return OLEUI_ERR_LPSZCAPTIONINVALID;
    if (request->lpfnHook && IsBadReadPtr(reinterpret_cast<const void*>(request->lpfnHook), 1))
        return OLEUI_ERR_LPFNHOOKINVALID;
    // With an instance given, the template name must be a resource number or a readable string,
    // and it is resolved here already so that a bad one is reported before a dialog is attempted.
    if (request->hInstance) {
        LPCSTR name = request->lpszTemplate;
        if (!name || (!IS_INTRESOURCE(name) && IsBadStringPtrA(name, 260)))
            return OLEUI_ERR_LPSZTEMPLATEINVALID;
        // Declared outside the block below because name may point into it until FindResourceA has
        // run.
        std::string cut;
        if (!IS_INTRESOURCE(name)) {
            cut.assign(name, strnlen(name, 260));
            name = cut.c_str();
        }
        HRSRC found = FindResourceA(request->hInstance, name, RT_DIALOG);
        if (!found)
            return OLEUI_ERR_FINDTEMPLATEFAILURE;
        HGLOBAL loaded = LoadResource(request->hInstance, found);
        if (!loaded)
            return OLEUI_ERR_LOADTEMPLATEFAILURE;
        if (templ)
            *templ = loaded;
    }
    if (request->hResource && !LockResource(request->hResource))
        return OLEUI_ERR_HRESOURCEINVALID;
    return OLEUI_OK;
}

UINT DlgRun(DLGPROC proc, DlgRequestHeader* request, HGLOBAL callerTemplate, UINT dialogId) {
    UINT loaded = EnsureResLib();
    if (loaded != 1)
        return loaded;
    HMODULE lib = resModule();
    // A template found by DlgValidateRequest comes first, then the caller's hResource, and last
    // the library's own dialog with this number.
    HGLOBAL chosen = callerTemplate ? callerTemplate : request->hResource;
    if (!chosen) {
        HRSRC found = FindResourceA(lib, MAKEINTRESOURCEA(dialogId), RT_DIALOG);
        if (!found)
            return OLEUI_ERR_FINDTEMPLATEFAILURE;
        chosen = LoadResource(lib, found);
        if (!chosen)
            return OLEUI_ERR_LOADTEMPLATEFAILURE;
    }
    auto* templ = static_cast<LPCDLGTEMPLATEA>(LockResource(chosen));
    if (!templ)
        return OLEUI_ERR_LOADTEMPLATEFAILURE;
    // The owner hears of the dialog only once the template is locked, so the early error returns
    // above send no entry message that would lack its exit message.
    HWND owner = request->hWndOwner;
    if (owner)
        SendMessageA(owner, state().msgDialogEntry, dialogId, helpPathParam());
    INT_PTR result =
        DialogBoxIndirectParamA(lib, templ, owner, proc, reinterpret_cast<LPARAM>(request));
    if (owner)
        SendMessageA(owner, state().msgDialogExit, dialogId, 0);
    // -1 is how the system reports that the dialog could not be created; other values are what the
    // dialog ended with.
    return result == -1 ? UINT(OLEUI_ERR_DIALOGFAILURE) : UINT(result);
}

void* DlgInitPrivate(HWND dialog, UINT size, bool wantFont, HFONT* font, HWND owner) {
    // Sizes up to 3 and a wanted font without a place to put it are treated like failed
    // allocation. GHND zeroes the block, so the request pointer in it is null until the caller
    // fills it in.
    HGLOBAL block = (size <= 3 || (wantFont && !font)) ? nullptr : GlobalAlloc(GHND, size);
    void* record = block ? GlobalLock(block) : nullptr;
    if (!record) {
        if (block)
            GlobalFree(block);
        PostEnd(dialog, OLEUI_ERR_GLOBALMEMALLOC);
        return nullptr;
    }
    // The block stays locked while it hangs on the window: DlgEnter reads this pointer with every
    // message, and DlgCleanup unlocks and frees it.
    SetPropA(dialog, "Structure", record);
    if (wantFont) {
        *font = nullptr;
        auto current = reinterpret_cast<HFONT>(SendMessageA(dialog, WM_GETFONT, 0, 0));
        LOGFONTA lf{};
        if (current && GetObjectA(current, sizeof lf, &lf)) {
            // A copy of the dialog's font at normal weight. It is stored as a property so that
            // DlgCleanup can delete it; the caller's handle must not be used after that.
            lf.lfWeight = FW_NORMAL;
            *font = CreateFontIndirectA(&lf);
            if (*font)
                SetPropA(dialog, "Font", *font);
        }
    }
    DlgCenterOnOwner(dialog, owner);
    return record;
}

void* DlgEnter(HWND dialog, UINT msg, WPARAM w, LPARAM l, UINT_PTR* hookResult) {
    *hookResult = 0;
    // The record must start with a DlgPrivateHead. Messages that arrive before DlgInitPrivate has
    // attached it, or after DlgCleanup, give null, and the hook is not called for them.
    auto* head = static_cast<DlgPrivateHead*>(GetPropA(dialog, "Structure"));
    if (!head)
        return nullptr;
    // WM_INITDIALOG is left out, so the hook is not called here for it even when a record is
    // already attached.
    if (msg != WM_INITDIALOG && head->request && head->request->lpfnHook)
        *hookResult = head->request->lpfnHook(dialog, msg, w, l);
    return head;
}

bool DlgForwardToOwner(HWND dialog, UINT msg, WPARAM w, LPARAM l, LRESULT* result, HWND owner) {
    const ModuleState& s = state();
    if (msg != s.msgHelp && msg != s.msgDialogEntry && msg != s.msgDialogExit)
        return false;
    *result = owner ? SendMessageA(owner, msg, w, l) : 0;
    // A dialog procedure's own return value only says whether a message was handled, so the
    // owner's answer has to travel through this slot.
    SetWindowLongPtrA(dialog, DWLP_MSGRESULT, *result);
    return true;
}

bool CallHelpBridge(HWND window, LPCSTR helpFile, UINT command, DWORD_PTR data) {
    using WinHelpEntry = BOOL (*)(HWND, LPCSTR, UINT, DWORD_PTR);
    // Loaded at the first call and kept; a failed load is kept too, so help then stays unavailable
    // until the process restarts.
    static HMODULE bridge = LoadLibraryA("VRHELPCO.DLL");
    auto entry = bridge ? reinterpret_cast<WinHelpEntry>(
                              reinterpret_cast<void*>(GetProcAddress(bridge, "WinHelpX")))
                        : nullptr;
    return entry && entry(window, helpFile, command, data);
}

// The hook is asked first, then the owner, then the help bridge. The first nonzero answer ends the
// search.
void DlgShowHelp(const DlgPrivateHead* priv, HWND dialog, HWND owner, UINT dialogId) {
    const ModuleState& s = state();
    if (priv && priv->request && priv->request->lpfnHook &&
        priv->request->lpfnHook(dialog, s.msgHelp, dialogId, helpPathParam()))
        return;
    if (owner && SendMessageA(owner, s.msgHelp, dialogId, helpPathParam()))
        return;
    CallHelpBridge(dialog, s.helpPath.c_str(), 1, dialogId);
}

void DlgCleanup(HWND dialog) {
    // RemovePropA returns the handle and detaches it, so a second call finds nothing and frees
    // nothing twice.
    if (HANDLE font = RemovePropA(dialog, "Font"))
        DeleteObject(font);
    if (void* record = RemovePropA(dialog, "Structure")) {
        // The property holds the locked address, not the handle, so the handle is looked up from
        // it before unlocking and freeing. Pointers from DlgEnter are dead from here on.
        HGLOBAL block = GlobalHandle(record);
        GlobalUnlock(block);
        GlobalFree(block);
    }
}

void DlgShowItem(HWND dialog, int id, bool show) {
    HWND item = GetDlgItem(dialog, id);
    ShowWindow(item, show ? SW_SHOWNORMAL : SW_HIDE);
    // Disabled as well as hidden, because a hidden control can still be reached by its keyboard
    // shortcut.
    EnableWindow(item, show);
}

void DlgCenterOnOwner(HWND window, HWND owner) {
    RECT own{};
    if (owner && IsWindow(owner)) {
        GetWindowRect(owner, &own);
    } else {
        // Without an owner: the screen stands in for it.
        own = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    }
    RECT me{};
    GetWindowRect(window, &me);
    int w = me.right - me.left, h = me.bottom - me.top;
    // For an owner from 0,0 to 800,600 and a dialog of 400 by 300, x is 200 and y is 100: centred
    // across, a third of the free height down.
    int x = (own.left + own.right - w) >> 1;
    int y = own.top + (own.bottom - own.top - h) / 3;
    // A dialog larger than its owner would start left of it or above it; 1000 wide over 800 gives
    // x = -100, which is raised to the owner's left edge.
    x = std::max(x, int(own.left));
    y = std::max(y, int(own.top));
    SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOREDRAW);
}

int DlgErrorBox(HWND window, UINT titleId, UINT textId, UINT style) {
    std::string title = LoadResString(titleId), text = LoadResString(textId);
    return MessageBoxA(window, text.c_str(), title.c_str(), style);
}

HCURSOR DlgBusyCursor() {
    HCURSOR previous = SetCursor(LoadCursorA(nullptr, IDC_WAIT));
    // ShowCursor keeps a counter, so each call here needs one DlgRestoreCursor with the returned
    // cursor, on error paths too.
    ShowCursor(TRUE);
    return previous;
}

void DlgRestoreCursor(HCURSOR previous) {
    ShowCursor(FALSE);
    SetCursor(previous);
}

} // namespace oledlg

using namespace oledlg;

extern "C" UINT OleUIInitialize(LPCSTR language) {
    if (!language)
        return OLEUI_ERR_STRUCTURENULL;
    // Readability is tested before the length is taken. Exactly two characters are accepted, and
    // strnlen stops at 3, so a longer string is not walked.
    if (IsBadStringPtrA(language, 3) || strnlen(language, 3) != 2)
        return OLEUI_ERR_STRUCTUREINVALID;
    ModuleState& s = state();
    if (s.resLib != kResNone)
        return OLEUI_ERR_ALREADYINITIALIZED;
    // The cast to uint8_t matters because toupper is undefined for negative values, which a plain
    // char can hold. "en" becomes "EN" and asks for VRDLG13EN.DLL.
    std::string code = {char(std::toupper(uint8_t(language[0]))),
                        char(std::toupper(uint8_t(language[1])))};
    // Only the installation directory: the library is data, and a copy in
    // the working directory or a registry-named one must not be taken.
    std::string dir = OwnDirectory();
    if (dir.empty())
        return OLEUI_ERR_RESLIBNOTFOUND;
    std::string path = platform::libraryFileName(dir + "VRDLG13" + code + ".DLL");
    if (!FileIsUsable(path))
        return OLEUI_ERR_RESLIBNOTFOUND;
    // The state changes only after the checks have passed, so a failed call can be repeated with
    // another language. Success is 0 here, while OleUIUnInitialize and ResLibLoad return 1.
    s.resPath = path;
    s.resLib = kResLocated;
    s.helpPath = dir + "VRDLX13" + code + ".HLP";
    return 0;
}

extern "C" UINT OleUIUnInitialize() {
    ModuleState& s = state();
    HMODULE lib = resModule();
    // The classes were registered under the library's handle, so they are removed while that
    // handle is still valid. Leaving them would make a later registration under the same handle
    // fail.
    UnregisterClassA("OLE2UIIBCLS", lib);
    if (s.resultImage)
        DeleteObject(s.resultImage);
    s.resultImage = nullptr;
    UnregisterClassA("OLE2UIRICLS", lib);
    if (lib)
        FreeLibrary(lib);
    // Back to the first state, so OleUIInitialize is accepted again. The path is cleared with it,
    // which makes ResLibLoad refuse to run until then.
    s.resLib = kResNone;
    s.resPath.clear();
    return 1;
}

extern "C" UINT OleUIVroLoadString(UINT id, LPSTR buffer, UINT size) {
    if (!buffer || size == 0)
        return 0;
    // The buffer holds an empty string on the failure returns that follow, so the caller can use
    // it without testing the result.
    buffer[0] = 0;
    // A text may be wanted before a dialog has been opened, so this call can be the one that loads
    // the library.
    if (state().resLib == kResLocated && ResLibLoad() != 1)
        return 0;
    // Before OleUIInitialize there is no library to read from.
    HMODULE lib = resModule();
    if (!lib)
        return 0;
    return UINT(std::max(LoadStringA(lib, id, buffer, int(size)), 0));
}
