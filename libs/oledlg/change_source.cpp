// Change Source: the open-file dialog with an item field, then the new
// source set through the caller's link container.
#include "libs/oledlg/dialog_common.h"

#include <cstring>
#include <strings.h>

namespace oledlg {

namespace {

constexpr int kItemField = 1153;
constexpr int kFileLabel = 1092;
constexpr int kHookHelp = 1038;
// Holds for the path and the title buffer, terminator included.
constexpr DWORD kBufferSize = 261;

// The hook's own data for one dialog. The hook gets it back from DlgEnter as an untyped pointer
// and casts it, so the size given to DlgInitPrivate must be that of this type.
struct ChangeSourcePrivate {
    DlgPrivateHead head;
    char delimiter;
};

// The first failed test decides the error code, so the order is part of the behaviour. Fields that
// carry results, such as sourceValid and the prefixes, must come in empty, because later code sets
// them only in some cases. A null display name is accepted: the site is asked for it afterwards.
UINT Check(ChangeSourceRequest* r) {
    if (r->fileDialog)
        return OLEUI_CSERR_FILEDIALOGNOTNULL;
    if (!r->container)
        return OLEUI_CSERR_LINKCNTRNULL;
    if (IsBadReadPtr(r->container, sizeof(void*)))
        return OLEUI_CSERR_LINKCNTRINVALID;
    if (!r->site)
        return OLEUI_CSERR_SITENULL;
    if (IsBadReadPtr(r->site, sizeof(void*)))
        return OLEUI_CSERR_SITEINVALID;
    if (r->displayName && IsBadStringPtrA(r->displayName, UINT_PTR(-1) >> 1))
        return OLEUI_CSERR_DISPLAYNAMEINVALID;
    if (r->sourceValid)
        return OLEUI_CSERR_SOURCEVALIDNOTZERO;
    if (r->oldPrefix)
        return OLEUI_CSERR_OLDPREFIXNOTNULL;
    if (r->newPrefix)
        return OLEUI_CSERR_NEWPREFIXNOTNULL;
    return OLEUI_OK;
}

// Sets the chosen file (and item) as the link's new source.
void ValidateNewSource(ChangeSourceRequest* r, const OPENFILENAMEA& ofn, bool ownName) {
    std::string path = ofn.lpstrFile ? ofn.lpstrFile : "";
    if (!FileIsUsable(path) && ofn.lpstrFileTitle)
        path = ofn.lpstrFileTitle;
    std::string name = path;
    if (r->itemText && *r->itemText)
        name += std::string(1, r->delimiter) + r->itemText;
    // The name stays as typed: upper-casing would name another file here.
    const char* old = r->displayName ? r->displayName : "";
    // Nothing new was chosen, so the container is not called and sourceValid keeps the zero that
    // Check insisted on.
    if (strcasecmp(name.c_str(), old) == 0)
        return;
    ULONG eaten = 0;
    // The length passed is that of the file part, 8 for "/d/a.rdx!R1", which tells the container
    // where the item begins.
    if (FAILED(
            r->container->SetLinkSource(r->link, name.data(), ULONG(path.size()), &eaten, TRUE))) {
        r->sourceValid = FALSE;
        return;
    }
    r->sourceValid = TRUE;
    // The length comes from the caller or the site, so it is held to the real length of the name.
    std::string oldFile(old, std::min<size_t>(r->lenFileName, std::strlen(old)));
    // The prefixes report a change of file. When only the item differs, both stay null.
    if (r->lenFileName != 0 &&
        (oldFile.size() != path.size() || strcasecmp(oldFile.c_str(), path.c_str()) != 0)) {
        r->oldPrefix = TaskCopy(oldFile);
        r->newPrefix = TaskCopy(path);
        // Without both copies the change is taken back: whichever copy was made is freed, and the
        // link gets its old name again, this time without validation. The old name is still intact
        // here, as it is freed only further down.
        if (!r->oldPrefix || !r->newPrefix) {
            CoTaskMemFree(r->oldPrefix);
            CoTaskMemFree(r->newPrefix);
            r->oldPrefix = r->newPrefix = nullptr;
            r->container->SetLinkSource(r->link, const_cast<LPSTR>(old), r->lenFileName, &eaten,
                                        FALSE);
            r->sourceValid = FALSE;
            return;
        }
    }
    LPSTR copy = TaskCopy(name);
    if (!copy)
        return;
    // A name this call asked the site for is its own to free.
    if (ownName)
        CoTaskMemFree(r->displayName);
    // Name and length change together, since the length marks where the file part of this very
    // string ends.
    r->displayName = copy;
    r->lenFileName = ULONG(path.size());
}

} // namespace

} // namespace oledlg

using namespace oledlg;

// Runs as the hook of the open-file dialog, and a nonzero result keeps that dialog from handling
// the message itself. DlgEnter sees each message first and may settle it. There is no private data
// before WM_INITDIALOG, so priv and req can be null.
extern "C" UINT_PTR ChangeSourceHookProc(HWND dlg, UINT msg, WPARAM w, LPARAM l) {
    UINT_PTR hooked = 0;
    auto* priv = static_cast<ChangeSourcePrivate*>(DlgEnter(dlg, msg, w, l, &hooked));
    if (hooked)
        return hooked;
    auto* req = priv ? reinterpret_cast<ChangeSourceRequest*>(priv->head.request) : nullptr;
    // The number is looked up at run time. The test against 0 keeps an unset number from turning
    // every WM_NULL into an end request.
    if (msg == state().msgEndDialog && msg != 0) {
        if (req)
            req->endCode = UINT(w);
        DlgCleanup(dlg);
        EndDialog(dlg, INT_PTR(w));
        return TRUE;
    }
    switch (msg) {
    case WM_INITDIALOG: {
        auto* ofn = reinterpret_cast<OPENFILENAMEA*>(l);
        // The request travels in the custom data of the OPENFILENAMEA, the only way to it until
        // the private data exists.
        auto* r = reinterpret_cast<ChangeSourceRequest*>(ofn->lCustData);
        auto* p = static_cast<ChangeSourcePrivate*>(
            DlgInitPrivate(dlg, sizeof(ChangeSourcePrivate), false, nullptr, r->header.hWndOwner));
        if (!p)
            return TRUE;
        p->head.request = &r->header;
        p->head.dialogId = IDD_CHANGE_SOURCE;
        const char* name = r->displayName ? r->displayName : "";
        size_t length = std::strlen(name);
        // For "/d/a.rdx!R1" with a file length of 8, name[8] is the delimiter '!' and the item
        // "R1" starts at 9. A length of 0, or one that covers the whole name, means no item, and
        // '!' is then used for one typed later.
        bool hasItem = r->lenFileName != 0 && r->lenFileName < length;
        p->delimiter = hasItem ? name[r->lenFileName] : '!';
        r->delimiter = p->delimiter;
        // With a file length of 0 the whole name goes into the item field; with a length equal to
        // the name's the field stays empty.
        if (r->lenFileName < length)
            SetDlgItemTextA(dlg, kItemField,
                            r->lenFileName == 0 ? name : name + r->lenFileName + 1);
        // A template brought by the caller may lack this label, so its absence is accepted.
        if (HWND label = GetDlgItem(dlg, kFileLabel))
            SetWindowTextA(
                label, DlgFitLinkName(label, 0,
                                      std::string(name, std::min<size_t>(r->lenFileName, length)),
                                      r->lenFileName, true)
                           .c_str());
        DlgCenterOnOwner(dlg, r->header.hWndOwner);
        // The caller's hook comes last, so it finds the fields filled and can change them. It gets
        // the caller's own custom data, not the OPENFILENAMEA.
        if (r->header.lpfnHook)
            r->header.lpfnHook(dlg, WM_INITDIALOG, w, r->header.lCustData);
        return TRUE;
    }
    case WM_COMMAND:
        if (!req)
            return 0;
        // The item field is gone once the file dialog returns, so its text is copied now. OK can
        // come more than once if the dialog refuses a file name, hence the release of the earlier
        // copy. Returning 0 lets the dialog go on with its own handling of OK.
        if (LOWORD(w) == IDOK) {
            int n = GetWindowTextLengthA(GetDlgItem(dlg, kItemField));
            auto* text = static_cast<char*>(CoTaskMemAlloc(size_t(n) + 1));
            if (!text) {
                // The end is posted and 1 returned, so the file dialog does not act on OK in the
                // meantime.
                PostEnd(dlg, OLEUI_ERR_MEMALLOC);
                return 1;
            }
            GetDlgItemTextA(dlg, kItemField, text, n + 1);
            CoTaskMemFree(req->itemText);
            req->itemText = text;
            return 0;
        }
        if (LOWORD(w) == kHookHelp) {
            DlgShowHelp(&priv->head, dlg, req->header.hWndOwner, IDD_CHANGE_SOURCE);
            return 1;
        }
        return 0;
    default:
        return 0;
    }
}

extern "C" UINT OleUIChangeSource(ChangeSourceRequest* request) {
    if (state().resLib == kResLocated)
        if (UINT loaded = ResLibLoad(); loaded != 1)
            return loaded;
    UINT valid = DlgValidateRequest(request ? &request->header : nullptr,
                                    sizeof(ChangeSourceRequest), nullptr);
    if (valid != OLEUI_OK)
        return valid;
    if (UINT checked = Check(request); checked != OLEUI_OK)
        return checked;
    // Noted before the site fills in the name: it decides whether ValidateNewSource may free the
    // old string, which otherwise belongs to the caller.
    bool ownName = !request->displayName;
    if (!request->displayName) {
        if (FAILED(request->site->GetLinkDetails(request->link, nullptr, &request->displayName,
                                                 &request->lenFileName, nullptr, nullptr, nullptr,
                                                 nullptr, nullptr, nullptr)) ||
            !request->displayName)
            return OLEUI_CSERR_SOURCEPARSEERROR;
    }
    HCURSOR previous = DlgBusyCursor();
    std::string file(kBufferSize, '\0'), title(kBufferSize, '\0');
    std::string filter = LoadResString(32320, 261);
    if (filter.empty()) {
        DlgRestoreCursor(previous);
        return OLEUI_ERR_LOADSTRING;
    }
    // The last character is the separator: "Worksheet (*.rdx*)|*.rdx*|" becomes two strings, each
    // ended by a zero, and the zero added below closes the list. The character is copied, as the
    // loop overwrites the original too.
    char separator = filter.back();
    for (char& c : filter)
        if (c == separator)
            c = '\0';
    filter.push_back('\0');

    std::string initialDir;
    ULONG len = request->lenFileName;
    if (len != 0) {
        std::string path(request->displayName,
                         std::min<size_t>(len, std::strlen(request->displayName)));
        // "/d/a.rdx" is cut at index 2, giving the starting directory "/d" and the file name
        // "a.rdx" to begin with.
        size_t cut = path.find_last_of("/:\\");
        std::string base = cut == std::string::npos ? path : path.substr(cut + 1);
        if (cut != std::string::npos)
            initialDir = path.substr(0, cut);
        // The buffer is filled with zeros and one place is held back, so even a name that is too
        // long stays terminated.
        base.copy(file.data(), std::min<size_t>(base.size(), kBufferSize - 1));
    }
    std::string caption = LoadResString(32465);

    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = request->header.hWndOwner;
    ofn.lpstrFilter = filter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = kBufferSize;
    ofn.lpstrFileTitle = title.data();
    ofn.nMaxFileTitle = kBufferSize - 1;
    ofn.lpstrInitialDir = initialDir.empty() ? nullptr : initialDir.c_str();
    ofn.lpstrTitle = caption.c_str();
    ofn.Flags = OFN_HIDEREADONLY | OFN_ENABLEHOOK;
    if (request->header.dwFlags & OLEUI_SHOWHELP)
        ofn.Flags |= OFN_SHOWHELP;
    ofn.lCustData = reinterpret_cast<LPARAM>(request);
    ofn.lpfnHook = ChangeSourceHookProc;
    const DlgRequestHeader& h = request->header;
    // The template comes from one of three places, in this order: a resource the caller has
    // already loaded, one named in the caller's module, or the library's own. Each needs its
    // matching flag, and for a loaded resource hInstance carries the template itself instead of a
    // module.
    if (h.hInstance && h.hResource) {
        ofn.hInstance = static_cast<HINSTANCE>(LockResource(h.hResource));
        ofn.Flags |= OFN_ENABLETEMPLATEHANDLE;
    } else if (h.hInstance) {
        ofn.hInstance = h.hInstance;
        ofn.lpTemplateName = h.lpszTemplate;
        ofn.Flags |= OFN_ENABLETEMPLATE;
    } else {
        ofn.hInstance = resModule();
        ofn.lpTemplateName = MAKEINTRESOURCEA(IDD_CHANGE_SOURCE);
        ofn.Flags |= OFN_ENABLETEMPLATE;
    }
    // Points to a local, so it must be null again before this function returns. While it is set,
    // Check turns away a second call with the same request.
    request->fileDialog = &ofn;
    HWND owner = h.hWndOwner;
    // Sent when the structure is complete and the dialog not yet open, so whatever the owner
    // changes in it takes effect.
    if (owner)
        SendMessageA(owner, state().msgBrowseOfn, 1, reinterpret_cast<LPARAM>(&ofn));
    request->endCode = 0;
    if (owner)
        SendMessageA(owner, state().msgDialogEntry, IDD_CHANGE_SOURCE, helpPathParam());
    DlgRestoreCursor(previous);
    // Returns once the dialog is closed. Until then it uses the buffers and strings above through
    // bare pointers, so they must stay alive and unmoved.
    BOOL ok = GetOpenFileNameA(&ofn);
    if (ok)
        ValidateNewSource(request, ofn, ownName);
    if (owner)
        SendMessageA(owner, state().msgDialogExit, IDD_CHANGE_SOURCE, 0);
    // Freed only now, as ValidateNewSource reads it; a cancelled dialog can leave one behind too.
    CoTaskMemFree(request->itemText);
    request->itemText = nullptr;
    request->fileDialog = nullptr;
    // A code set through the end message goes first, so running out of memory in the hook is not
    // reported as a plain cancel.
    if (request->endCode)
        return request->endCode;
    // OK says that a file was chosen; whether the link took it is told by sourceValid.
    return ok ? OLEUI_OK : OLEUI_CANCEL;
}
