// Paste Special: the formats and links a data object can supply, in two
// modes, with a sentence and a picture telling what pasting does.
#include "libs/oledlg/dialog_common.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace oledlg {

namespace {

// Runs the Paste Special dialog from validated request to filled-in answer. Init fills two hidden
// lists, one for pasting and one for linking, and SwitchMode copies the current one into the
// visible list; UpdateResult then turns the selected line into the chosen entry, a sentence and a
// picture. The hidden lists own the item data that the visible list merely points to. Endings go
// through the registered end message to Finish, which releases everything and leaves the clipboard
// viewer chain. ResultImageWndProc draws the picture by its index in a vertical strip.
constexpr int kPasteRadio = 500, kLinkRadio = 501, kSourceText = 502, kPasteLines = 503,
              kLinkLines = 504, kVisibleList = 505, kIcon = 507, kPicture = 509, kResultText = 510,
              kHelp = 99;
// These bits are also read from and written back to the caller's header.dwFlags, so their values
// are part of the interface.
constexpr DWORD kModePaste = 0x02, kModeLink = 0x04, kModeIcon = 0x08;
// Needs a value of its own because null already means being the last window in the clipboard
// viewer chain.
const HANDLE kNotInChain = reinterpret_cast<HANDLE>(0xFFFF);
constexpr const char* kNextViewer = "NextCBViewer";

// Item data of a list line, allocated with CoTaskMemAlloc and released by FreeLines on the hidden
// list that holds it.
struct PasteListItem {
    int entry;
    BOOL asIcon;
};

struct PastePrivate {
    DlgPrivateHead head;
    DWORD modeFlags;
    // Selected line of each mode, kept while the other mode is shown so that switching back
    // restores it.
    int pasteLine;
    int linkLine;
    // Index into the request's entries, not a line number; lines and entries differ when entries
    // are skipped or put on top.
    int chosen;
    BOOL linkMode;
    int currentMode; // 0 none, else kModePaste or kModeLink
    HGLOBAL scratch;
    UINT scratchSize;
    char typeName[100];
    char sourceName[100];
    char appName[100];
    HFONT font;

    // The cast holds because Init stores the address of the header inside a PasteSpecialRequest
    // here.
    PasteSpecialRequest* request() const {
        return reinterpret_cast<PasteSpecialRequest*>(head.request);
    }
};

HWND Item(HWND dlg, int id) {
    return GetDlgItem(dlg, id);
}

// For the two hidden lists only. Called on the visible list it would free item data that a hidden
// list still holds.
void FreeLines(HWND list) {
    int n = int(SendMessageA(list, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
        LRESULT data = SendMessageA(list, LB_GETITEMDATA, WPARAM(i), 0);
        if (data != LB_ERR && data)
            CoTaskMemFree(reinterpret_cast<void*>(data));
    }
    SendMessageA(list, LB_RESETCONTENT, 0, 0);
}

std::string LineText(const PasteEntry& e, const char* typeName) {
    // Reads at most 260 characters of the name; a missing name counts as empty.
    std::string name = e.formatName ? std::string(e.formatName, strnlen(e.formatName, 260)) : "";
    return FormatOne(name, typeName);
}

bool Excluded(const PasteSpecialRequest* r, const CLSID& cls) {
    for (int i = 0; i < r->excludedCount && r->excluded; ++i)
        if (IsEqualCLSID(r->excluded[i], cls))
            return true;
    return false;
}

// Adds the entry's line; false when its item data could not be made.
bool AddLine(HWND list, const PasteSpecialRequest* r, int index, bool onTop, const char* typeName,
             int& first) {
    const PasteEntry& e = r->entries[index];
    std::string text = LineText(e, typeName);
    // A text already in the list is no failure: the earlier entry keeps the line and this one is
    // left out. The list box compares without regard to case.
    if (SendMessageA(list, LB_FINDSTRINGEXACT, WPARAM(-1),
                     reinterpret_cast<LPARAM>(text.c_str())) != LB_ERR)
        return true;
    auto* item = static_cast<PasteListItem*>(CoTaskMemAlloc(sizeof(PasteListItem)));
    if (!item)
        return false;
    item->entry = index;
    item->asIcon = (e.flags & OLEUIPASTE_ENABLEICON) ? TRUE : FALSE;
    LRESULT at =
        onTop ? SendMessageA(list, LB_INSERTSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()))
              : SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    // LB_ERR and LB_ERRSPACE are both negative. The list never took the item, so it is freed here.
    if (at < 0) {
        CoTaskMemFree(item);
        return false;
    }
    SendMessageA(list, LB_SETITEMDATA, WPARAM(at), reinterpret_cast<LPARAM>(item));
    if (first < 0)
        first = int(at);
    else if (onTop)
        ++first;
    return true;
}

// Gathers the entries that can be pasted. False means there is nothing to show, either because no
// entry fits or because adding a line failed, and Init then disables the mode.
bool FillPasteList(HWND dlg, PastePrivate* p) {
    const PasteSpecialRequest* r = p->request();
    const ModuleState& s = state();
    HWND list = Item(dlg, kPasteLines);
    bool objectSeen = false;
    int first = -1;
    for (int i = 0; i < r->entryCount; ++i) {
        const PasteEntry& e = r->entries[i];
        // Flags of 0 mean paste only, so such an entry belongs here although it lacks the paste
        // bit.
        if (e.flags != 0 && !(e.flags & OLEUIPASTE_PASTE))
            continue;
        UINT f = e.fmtetc.cfFormat;
        // These three formats all stand for the embedded object, so they share one line, taken
        // from the first such entry and placed on top.
        bool object = f == s.cfFileName || f == s.cfEmbeddedObject || f == s.cfEmbedSource;
        if (object) {
            if (objectSeen)
                continue;
            objectSeen = true;
            if (Excluded(r, CLSID_NULL))
                continue;
        }
        if (!e.available)
            continue;
        if (!AddLine(list, r, i, object, p->typeName, first)) {
            FreeLines(list);
            return false;
        }
    }
    // first is still -1 when no line was added.
    p->pasteLine = std::max(first, 0);
    return SendMessageA(list, LB_GETCOUNT, 0, 0) > 0;
}

// Gathers the entries that can be linked. It needs link types from the caller, a link on offer and
// at least one link type the data object accepts; otherwise the link mode is disabled.
bool FillLinkList(HWND dlg, PastePrivate* p) {
    const PasteSpecialRequest* r = p->request();
    const ModuleState& s = state();
    HWND list = Item(dlg, kLinkLines);
    if (!r->linkTypes || r->linkTypeCount <= 0)
        return false;
    bool offers = OleQueryLinkFromData(r->dataObject) == S_OK ||
                  IsClipboardFormatAvailable(RegisterClipboardFormatA("Link"));
    if (!offers)
        return false;
    // Bit j is set when the data object accepts link type j. The low eight flag bits of an entry
    // name the link types it takes, hence the limit of 8.
    DWORD offered = 0;
    for (int j = 0; j < std::min(r->linkTypeCount, 8); ++j) {
        // Index -1 asks for the whole content and the all-ones medium for any storage medium.
        FORMATETC f{CLIPFORMAT(r->linkTypes[j]), nullptr, DVASPECT_CONTENT, -1, DWORD(-1)};
        if (r->dataObject->QueryGetData(&f) == S_OK)
            offered |= 1u << j;
    }
    if (!offered)
        return false;
    bool objectSeen = false;
    int first = -1;
    for (int i = 0; i < r->entryCount; ++i) {
        const PasteEntry& e = r->entries[i];
        // If types 0 and 2 are accepted, offered is 5: an entry with flag 0x04 qualifies and one
        // with only 0x02 does not. The any-type flag skips this match, but at least one type must
        // still have been accepted above.
        bool qualifies = (e.flags & OLEUIPASTE_LINKANYTYPE) || (e.flags & offered & 0xFF);
        UINT f = e.fmtetc.cfFormat;
        bool object = f == s.cfFileName || f == s.cfLinkSource;
        if (object) {
            if (objectSeen)
                continue;
            objectSeen = true;
        }
        if (!qualifies || !e.available)
            continue;
        if (!AddLine(list, r, i, object, p->typeName, first)) {
            FreeLines(list);
            return false;
        }
    }
    p->linkLine = std::max(first, 0);
    return SendMessageA(list, LB_GETCOUNT, 0, 0) > 0;
}

// Relies on currentMode, so SwitchMode sets that first. Without a selection it leaves chosen,
// sentence and picture unchanged.
void UpdateResult(HWND dlg, PastePrivate* p) {
    HWND list = Item(dlg, kVisibleList);
    LRESULT sel = SendMessageA(list, LB_GETCURSEL, 0, 0);
    if (sel == LB_ERR)
        return;
    auto* item =
        reinterpret_cast<PasteListItem*>(SendMessageA(list, LB_GETITEMDATA, WPARAM(sel), 0));
    if (!item)
        return;
    p->chosen = item->entry;
    const PasteEntry& e = p->request()->entries[p->chosen];
    // A "%s" in the format name marks an entry whose line includes the object's type name; such
    // entries get different sentences.
    bool hasName = e.formatName && std::strstr(e.formatName, "%s");
    bool icon = p->modeFlags & kModeIcon;
    UINT sentence = 32416;
    WPARAM picture = 0;
    if (p->currentMode == kModePaste) {
        // Pasting an entry with "%s" in its name, not as an icon, gives sentence 32411 and picture
        // 1; linking the same entry gives 32414 and picture 3.
        sentence = !hasName ? 32410 : icon ? 32412 : 32411;
        picture = !hasName ? 0 : icon ? 2 : 1;
    } else if (p->currentMode == kModeLink) {
        sentence = !hasName ? 32413 : icon ? 32415 : 32414;
        picture = !hasName ? 3 : icon ? 4 : 3;
    }
    // Two substitutions: the type name goes into the entry's result text, and that result goes
    // into the sentence loaded below.
    std::string result = FormatOne(e.resultText ? e.resultText : "", p->typeName);
    std::string text = LoadResString(sentence, int(std::max<UINT>(p->scratchSize / 4, 1)));
    SetDlgItemTextA(dlg, kResultText, text.empty() ? "" : FormatOne(text, result).c_str());
    SendDlgItemMessageA(dlg, kPicture, RIM_IMAGESET, picture, 0);
}

// Shows the lines of the given mode. Choosing the mode already shown returns at once, so a
// repeated click on its radio button keeps the selection.
void SwitchMode(HWND dlg, PastePrivate* p, DWORD mode) {
    if (p->currentMode == int(mode))
        return;
    p->modeFlags = (p->modeFlags & ~(kModePaste | kModeLink)) | mode;
    // Identical names are shown once rather than on two lines.
    std::string names = std::strcmp(p->typeName, p->sourceName) == 0
                            ? std::string(p->sourceName)
                            : std::string(p->typeName) + "\n" + p->sourceName;
    SetDlgItemTextA(dlg, kSourceText, names.c_str());
    SendDlgItemMessageA(dlg, kIcon, IBXM_IMAGESET, 0, 0);
    DlgShowItem(dlg, kIcon, false);

    HWND visible = Item(dlg, kVisibleList);
    // Must happen before the visible list is cleared below, or the old mode's selection would be
    // lost. On the first call there is no old mode to save.
    if (p->currentMode) {
        LRESULT cur = SendMessageA(visible, LB_GETCURSEL, 0, 0);
        (p->currentMode == kModePaste ? p->pasteLine : p->linkLine) = cur == LB_ERR ? 0 : int(cur);
    }
    p->currentMode = int(mode);
    p->linkMode = mode == kModeLink;
    HWND source = Item(dlg, mode == kModeLink ? kLinkLines : kPasteLines);
    // Redrawing is off while the lines are replaced, which avoids flicker; the list is then
    // invalidated to paint it once.
    SendMessageA(visible, WM_SETREDRAW, FALSE, 0);
    SendMessageA(visible, LB_RESETCONTENT, 0, 0);
    int n = int(SendMessageA(source, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
        int len = int(SendMessageA(source, LB_GETTEXTLEN, WPARAM(i), 0));
        // LB_GETTEXT also writes the terminating zero, hence the extra character, which resize
        // then drops.
        std::string text(size_t(std::max(len, 0)) + 1, '\0');
        SendMessageA(source, LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text.data()));
        text.resize(size_t(std::max(len, 0)));
        LRESULT at = SendMessageA(visible, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
        // Copies only the pointer, so the hidden list has to keep its items as long as the visible
        // one shows them.
        SendMessageA(visible, LB_SETITEMDATA, WPARAM(at),
                     SendMessageA(source, LB_GETITEMDATA, WPARAM(i), 0));
    }
    SendMessageA(visible, LB_SETCURSEL, WPARAM(mode == kModeLink ? p->linkLine : p->pasteLine), 0);
    SendMessageA(visible, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(visible, nullptr, TRUE);
    SetFocus(visible);
    // LB_SETCURSEL sends no LBN_SELCHANGE, so the sentence and picture are brought up to date by
    // hand.
    UpdateResult(dlg, p);
}

// Order matters here: names and scratchSize are needed by the first UpdateResult, the entries are
// marked before the lists are filled, and both lists exist before a mode is chosen. Returns FALSE
// on success because it has set the focus itself.
BOOL Init(HWND dlg, PasteSpecialRequest* r) {
    HCURSOR previous = DlgBusyCursor();
    HFONT font = nullptr;
    auto* p = static_cast<PastePrivate*>(
        DlgInitPrivate(dlg, sizeof(PastePrivate), true, &font, r->header.hWndOwner));
    if (!p) {
        DlgRestoreCursor(previous);
        return TRUE;
    }
    p->head.request = &r->header;
    p->head.dialogId = IDD_PASTE_SPECIAL;
    p->modeFlags = r->header.dwFlags;
    p->font = font;
    if (font) {
        SendDlgItemMessageA(dlg, kSourceText, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
        SendDlgItemMessageA(dlg, kResultText, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
    }
    if (!(r->header.dwFlags & PSF_SHOWHELP))
        DlgShowItem(dlg, kHelp, false);
    // The icon choice starts off, even if the caller's flags have it set.
    p->modeFlags &= ~kModeIcon;
    if (r->header.lpszCaption)
        SetWindowTextA(dlg, r->header.lpszCaption);

    if (LoadStringA(resModule(), 32417, p->typeName, sizeof p->typeName) <= 0 ||
        LoadStringA(resModule(), 32418, p->sourceName, sizeof p->sourceName) <= 0) {
        PostEnd(dlg, OLEUI_ERR_LOADSTRING);
        DlgRestoreCursor(previous);
        return TRUE;
    }
    size_t longest = 0;
    for (int i = 0; i < r->entryCount; ++i) {
        const PasteEntry& e = r->entries[i];
        longest = std::max({longest, e.formatName ? std::strlen(e.formatName) : size_t(0),
                            e.resultText ? std::strlen(e.resultText) : size_t(0)});
    }
    size_t names = std::max(std::strlen(p->typeName), std::strlen(p->sourceName));
    // UpdateResult allows a sentence a quarter of this. With names of at most 10 characters and a
    // longest text of 20, the size is 4 * 543 = 2172 and the limit 543.
    p->scratchSize = UINT(4 * (names + longest + 513));
    p->scratch = GlobalAlloc(GHND, p->scratchSize);
    if (!p->scratch) {
        PostEnd(dlg, OLEUI_ERR_GLOBALMEMALLOC);
        DlgRestoreCursor(previous);
        return TRUE;
    }
    // Exactly one mode bit is set from here on; paste is the default when the caller does not ask
    // for link.
    p->modeFlags = (p->modeFlags & ~(kModePaste | kModeLink)) |
                   ((r->header.dwFlags & PSF_SELECTPASTELINK) ? kModeLink : kModePaste);
    // Both fill functions read each entry's available field, so this has to run before them.
    OleStdMarkPasteEntryList(r->dataObject, r->entries, r->entryCount);
    bool pasteLines = FillPasteList(dlg, p);
    if (!pasteLines) {
        p->modeFlags &= ~kModePaste;
        EnableWindow(Item(dlg, kPasteRadio), FALSE);
    }
    bool linkLines = FillLinkList(dlg, p);
    if (!linkLines) {
        p->modeFlags &= ~kModeLink;
        EnableWindow(Item(dlg, kLinkRadio), FALSE);
    }
    // Falls back to the mode that has lines. If link was asked for but only paste lines exist, the
    // flags go from 0x04 to 0 above and to 0x02 here. When both lists have lines, the requested
    // mode stays.
    if (pasteLines && !linkLines)
        p->modeFlags |= kModePaste;
    if (linkLines && !pasteLines)
        p->modeFlags |= kModeLink;
    if (p->modeFlags & kModePaste) {
        CheckRadioButton(dlg, kPasteRadio, kLinkRadio, kPasteRadio);
        SwitchMode(dlg, p, kModePaste);
    } else if (p->modeFlags & kModeLink) {
        CheckRadioButton(dlg, kPasteRadio, kLinkRadio, kLinkRadio);
        SwitchMode(dlg, p, kModeLink);
    } else {
        UpdateResult(dlg, p);
    }
    SetFocus(Item(dlg, kVisibleList));
    // The chain sends its first notice while the dialog is still outside it.
    SetPropA(dlg, kNextViewer, kNotInChain);
    // Replaces the marker with the next viewer, or null at the end of the chain. From now on a
    // clipboard change closes the dialog.
    SetPropA(dlg, kNextViewer, SetClipboardViewer(dlg));
    // Called late so that the hook finds the lists, mode and selection already in place.
    if (r->header.lpfnHook)
        r->header.lpfnHook(dlg, WM_INITDIALOG, 0, r->header.lCustData);
    DlgRestoreCursor(previous);
    return FALSE;
}

// May be called more than once: the marker set at the end makes a second call do nothing, which
// also covers a dialog that WM_DRAWCLIPBOARD already took out of the chain.
void LeaveChain(HWND dlg) {
    HANDLE next = GetPropA(dlg, kNextViewer);
    if (next != kNotInChain) {
        ChangeClipboardChain(dlg, static_cast<HWND>(next));
        SetPropA(dlg, kNextViewer, kNotInChain);
    }
}

// The common end for OK, cancel and errors. The private data may be null, but the lists and the
// chain are still dealt with.
void Finish(HWND dlg, PastePrivate* p, WPARAM code) {
    FreeLines(Item(dlg, kPasteLines));
    FreeLines(Item(dlg, kLinkLines));
    // The visible list shared the hidden lists' item data.
    SendMessageA(Item(dlg, kVisibleList), LB_RESETCONTENT, 0, 0);
    if (p && p->scratch)
        GlobalFree(p->scratch);
    // Has to come before RemovePropA, because it reads the next viewer from that property.
    LeaveChain(dlg);
    RemovePropA(dlg, kNextViewer);
    DlgCleanup(dlg);
    EndDialog(dlg, INT_PTR(code));
}

} // namespace

} // namespace oledlg

using namespace oledlg;

extern "C" INT_PTR PasteSpecialDialogProc(HWND dlg, UINT msg, WPARAM w, LPARAM l) {
    UINT_PTR hooked = 0;
    auto* p = static_cast<PastePrivate*>(DlgEnter(dlg, msg, w, l, &hooked));
    // A nonzero result from the hook ends the handling of this message.
    if (hooked)
        return INT_PTR(hooked);
    LRESULT forwarded = 0;
    if (p && p->head.request &&
        DlgForwardToOwner(dlg, msg, w, l, &forwarded, p->head.request->hWndOwner))
        return TRUE;
    // A registered message cannot be a case label. The test for 0 keeps WM_NULL from ending the
    // dialog if the registration gave no number.
    if (msg == state().msgEndDialog && msg != 0) {
        Finish(dlg, p, w);
        return TRUE;
    }
    switch (msg) {
    case WM_INITDIALOG:
        return Init(dlg, reinterpret_cast<PasteSpecialRequest*>(l));
    case WM_DRAWCLIPBOARD: {
        HANDLE next = GetPropA(dlg, kNextViewer);
        // Either the notice sent during SetClipboardViewer, when the dialog is not yet linked in,
        // or one arriving after it has left.
        if (next == kNotInChain)
            return TRUE;
        // The next viewer is told first, since the dialog leaves the chain right after and could
        // no longer pass the notice on.
        if (next)
            SendMessageA(static_cast<HWND>(next), WM_DRAWCLIPBOARD, w, l);
        // Marked as outside before the chain is changed, so a WM_CHANGECBCHAIN arriving during
        // that call is not forwarded and Finish does not leave a second time.
        SetPropA(dlg, kNextViewer, kNotInChain);
        ChangeClipboardChain(dlg, static_cast<HWND>(next));
        // While this property is set the dialog stays open in spite of the change, though it has
        // already left the chain.
        if (!GetPropA(dlg, "HWND_CIDLG")) {
            SendDlgItemMessageA(dlg, kIcon, IBXM_IMAGEFREE, 0, 0);
            SendMessageA(dlg, state().msgEndDialog, OLEUI_PSERR_CLIPBOARDCHANGED, 0);
        }
        return TRUE;
    }
    case WM_CHANGECBCHAIN: {
        HANDLE next = GetPropA(dlg, kNextViewer);
        // w is the window leaving and l its successor. If our neighbour leaves, its successor
        // takes its place; otherwise the message is passed along until it reaches the window
        // concerned.
        if (reinterpret_cast<HANDLE>(w) == next)
            SetPropA(dlg, kNextViewer, reinterpret_cast<HANDLE>(l));
        else if (next && next != kNotInChain)
            SendMessageA(static_cast<HWND>(next), WM_CHANGECBCHAIN, w, l);
        return TRUE;
    }
    case WM_COMMAND: {
        if (!p || !p->head.request)
            return FALSE;
        PasteSpecialRequest* r = p->request();
        switch (LOWORD(w)) {
        case kPasteRadio:
        case kLinkRadio:
            if (HIWORD(w) == BN_CLICKED) {
                bool link = LOWORD(w) == kLinkRadio;
                CheckRadioButton(dlg, kPasteRadio, kLinkRadio, LOWORD(w));
                SwitchMode(dlg, p, link ? kModeLink : kModePaste);
            }
            return TRUE;
        case kVisibleList:
            if (HIWORD(w) == LBN_SELCHANGE)
                UpdateResult(dlg, p);
            else if (HIWORD(w) == LBN_DBLCLK)
                SendMessageA(dlg, WM_COMMAND, IDOK, 0);
            return TRUE;
        case IDOK:
            // Only the mode bits are replaced; the caller's other flags stay. Flags of 0x03 with
            // link mode chosen become 0x01 | 0x04 = 0x05.
            r->header.dwFlags = (r->header.dwFlags & ~(kModePaste | kModeLink | kModeIcon)) |
                                (p->modeFlags & (kModePaste | kModeLink));
            r->selectedIndex = p->chosen;
            r->link = p->linkMode;
            // On OK the picture handle passes to the caller, whereas cancelling and a clipboard
            // change free it.
            r->iconPicture =
                reinterpret_cast<HGLOBAL>(SendDlgItemMessageA(dlg, kIcon, IBXM_IMAGEGET, 0, 0));
            r->size = SIZE{0, 0};
            SendMessageA(dlg, state().msgEndDialog, OLEUI_OK, 0);
            return TRUE;
        case IDCANCEL:
            SendDlgItemMessageA(dlg, kIcon, IBXM_IMAGEFREE, 0, 0);
            SendMessageA(dlg, state().msgEndDialog, OLEUI_CANCEL, 0);
            return TRUE;
        case kHelp:
            DlgShowHelp(&p->head, dlg, r->header.hWndOwner, IDD_PASTE_SPECIAL);
            return TRUE;
        default:
            return FALSE;
        }
    }
    default:
        return FALSE;
    }
}

// Loads the library on demand, validates the request and then runs the dialog until it ends. The
// request has to stay valid throughout, since the dialog reads its entries and writes the answer
// into it.
extern "C" UINT OleUIPasteSpecial(PasteSpecialRequest* request) {
    if (state().resLib == kResNone && OleUIInitialize("en") != 0)
        return OLEUI_CANCEL;
    HGLOBAL templ = nullptr;
    UINT valid = DlgValidateRequest(request ? &request->header : nullptr,
                                    sizeof(PasteSpecialRequest), &templ);
    if (valid != OLEUI_OK)
        return valid;
    // Every check runs; the last failing one decides.
    UINT failed = OLEUI_OK;
    // If both the data object and the entries are bad, the entries error is returned. Link types
    // and excluded classes may be null and are then not checked.
    if (!request->dataObject || IsBadReadPtr(request->dataObject, sizeof(void*)))
        failed = OLEUI_IOERR_SRCDATAOBJECTINVALID;
    if (!request->entries || IsBadReadPtr(request->entries, sizeof(PasteEntry)))
        failed = OLEUI_IOERR_ARRPASTEENTRIESINVALID;
    if (request->linkTypes && IsBadReadPtr(request->linkTypes, sizeof(UINT)))
        failed = OLEUI_IOERR_ARRLINKTYPESINVALID;
    if (request->excluded && request->excludedCount > 0 &&
        IsBadReadPtr(request->excluded, sizeof(CLSID) * UINT_PTR(request->excludedCount)))
        failed = OLEUI_IOERR_EXCLUDEDINVALID;
    if (failed != OLEUI_OK)
        return failed;
    return DlgRun(PasteSpecialDialogProc, &request->header, templ, IDD_PASTE_SPECIAL);
}

// ---------------------------------------------------------------------------
// The result picture

extern "C" LRESULT ResultImageWndProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
    constexpr LONG_PTR kNone = 0xFFFF;
    switch (msg) {
    case WM_CREATE:
        // The picture index lives in the window's extra bytes, so the window class must reserve
        // room for a LONG_PTR.
        SetWindowLongPtrA(hwnd, 0, kNone);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        LONG_PTR index = GetWindowLongPtrA(hwnd, 0);
        const ModuleState& s = state();
        if (index != kNone && s.resultImage && s.imageHeight > 0) {
            RECT rc;
            GetClientRect(hwnd, &rc);
            HWND parent = GetParent(hwnd);
            // Asks the dialog for its background as a control would, so a colour changed by the
            // dialog or a hook shows here too; the button face colour is the fallback.
            auto brush = reinterpret_cast<HBRUSH>(SendMessageA(parent, WM_CTLCOLORDLG,
                                                               reinterpret_cast<WPARAM>(dc),
                                                               reinterpret_cast<LPARAM>(parent)));
            COLORREF back = GetSysColor(COLOR_BTNFACE);
            LOGBRUSH lb{};
            if (brush && GetObjectA(brush, sizeof lb, &lb))
                back = lb.lbColor;
            int w = s.imageWidth, h = s.imageHeight;
            // Centres the picture: a client width of 100 and a picture width of 32 give x = 34.
            int x = (rc.left + rc.right - w) / 2, y = (rc.top + rc.bottom - h) / 2;
            HDC strip = CreateCompatibleDC(dc);
            HGDIOBJ oldStrip = SelectObject(strip, s.resultImage);
            // The colours are replaced in a separate bitmap, which leaves the shared strip
            // unchanged for later paints.
            HDC work = CreateCompatibleDC(dc);
            HBITMAP workBits = CreateCompatibleBitmap(dc, w, h);
            HGDIOBJ oldWork = SelectObject(work, workBits);
            // The pictures lie one below the other, so index 2 at a height of 20 starts at row 40
            // of the strip.
            BitBlt(work, 0, 0, w, h, strip, 0, int(index) * h, SRCCOPY);
            // Cyan is the pictures' background: it takes the dialog's colour.
            for (int py = 0; py < h; ++py)
                for (int px = 0; px < w; ++px)
                    if (GetPixel(work, px, py) == RGB(0, 255, 255))
                        SetPixel(work, px, py, back);
            BitBlt(dc, x, y, w, h, work, 0, 0, SRCCOPY);
            // A bitmap must be out of its device context before it is deleted. The strip is
            // deselected too, because a bitmap can be in only one context at a time and later
            // paints need it.
            SelectObject(work, oldWork);
            DeleteObject(workBits);
            DeleteDC(work);
            SelectObject(strip, oldStrip);
            DeleteDC(strip);
        }
        // Runs even when nothing was drawn; without it the window would stay invalid and keep
        // receiving WM_PAINT.
        EndPaint(hwnd, &ps);
        return 0;
    }
    case RIM_IMAGESET: {
        LONG_PTR previous = GetWindowLongPtrA(hwnd, 0);
        // Accepts 0 to 6 and the value for no picture; anything else leaves the current one. The
        // previous index is returned either way.
        if (w > 6 && w != WPARAM(kNone))
            return previous;
        SetWindowLongPtrA(hwnd, 0, LONG_PTR(w));
        // Erasing is needed when the picture is removed, since WM_PAINT then draws nothing over
        // the old one.
        InvalidateRect(hwnd, nullptr, TRUE);
        UpdateWindow(hwnd);
        return previous;
    }
    case RIM_IMAGEQUERY:
        return GetWindowLongPtrA(hwnd, 0);
    default:
        return DefWindowProcA(hwnd, msg, w, l);
    }
}
