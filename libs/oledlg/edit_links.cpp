// Edit Links, Manage Links and the nested Links dialog: one procedure over
// an owner-drawn list of the container's links.
#include "libs/oledlg/dialog_common.h"

#include <cstring>
#include <strings.h>
#include <vector>

namespace oledlg {

namespace {

// Runs the links dialogs: RunLinks checks the request, and Init asks the container for its links
// and gives each a LinkItem, kept as item data of the list. The buttons act on the selected lines
// through the container, mark the records they touched, and RefreshMarked re-adds those lines so
// that their details are read afresh. RefreshControls works out from the selection which buttons
// apply. WM_DELETEITEM frees a line's memory, except that ReAdd sets keepOnDelete first to keep
// the record. The container is required, while the site is optional outside Manage Links.
constexpr int kList = 206;
constexpr int kHeadings[4] = {220, 221, 222, 223};
constexpr int kEditLink = 201, kBreakLink = 209, kUpdateNow = 210, kAutomatic = 202, kManual = 212,
              kSourceLabel = 216, kTypeLabel = 217, kHelp = 99, kEndWithOk = 208;
constexpr UINT kBoxStyle = MB_OK | MB_ICONEXCLAMATION; // 48

// One line of the list; its strings are task memory and belong to it.
struct LinkItem {
    DWORD link;
    LPSTR linkName;
    LPSTR displayName;
    LPSTR itemRest; // into displayName: what follows the file part
    LPSTR shortType;
    LPSTR fullType;
    char* updateText; // 10 bytes
    // Number of characters of displayName that make up the file part; in "/data/budget.rdx!Q1" it
    // is 16.
    ULONG lenFileName;
    BOOL sourceAvailable;
    BOOL hasNested;
    LPSTR nestedCaption;
    DWORD nestedKind;
    // LINKCAP bits that decide which buttons the line allows; without a site all of them are set.
    DWORD capabilities;
    BOOL automatic;
    // Set by the actions on lines whose link may have changed; RefreshMarked clears it and re-adds
    // the line.
    BOOL refresh;
    // Tells the next WM_DELETEITEM to free the strings but leave the record, and is cleared there.
    BOOL keepOnDelete;
    // The selection state at the last drawing, which RefreshMarked also counts when it decides
    // whether to select the line again.
    BOOL drawnSelected;
};

struct EditLinksPrivate {
    // Stays first, as the shared dialog code expects the request and the dialog id at the start of
    // the record.
    DlgPrivateHead head;
    BOOL closeShown;
    BOOL sameSource;
    BOOL sameType;
    int count;
    char closeText[50];
    // Left edges of the column headings relative to the list, which place the columns; -1 where a
    // heading is missing.
    int headingLeft[4];
    int fontHeight;
    // Widest character of the font, used as the gap between columns.
    int charWidth;
    BOOL linksVariant;
    BOOL templateTextShown;
    // The template's own text of the kEditLink button, put back when the selection has no nested
    // caption to show.
    char templateText[50];
    DWORD currentDocument;
    HFONT font;

    EditLinksRequest* request() const { return reinterpret_cast<EditLinksRequest*>(head.request); }
    bool plainEditLinks() const { return head.dialogId == IDD_EDIT_LINKS; }
};

HWND List(HWND dlg) {
    return GetDlgItem(dlg, kList);
}
int Count(HWND dlg) {
    return int(SendMessageA(List(dlg), LB_GETCOUNT, 0, 0));
}
LinkItem* ItemAt(HWND dlg, int i) {
    LRESULT data = SendMessageA(List(dlg), LB_GETITEMDATA, WPARAM(i), 0);
    return data == LB_ERR ? nullptr : reinterpret_cast<LinkItem*>(data);
}
// Finds a line by its record, as indexes shift whenever a line is deleted or re-added; -1 when it
// is not listed.
int IndexOf(HWND dlg, const LinkItem* item) {
    for (int i = 0, n = Count(dlg); i < n; ++i)
        if (ItemAt(dlg, i) == item)
            return i;
    return -1;
}
// Gives records instead of indexes, so callers can go on while lines are deleted or moved.
// LB_GETSEL is negative on error, hence the test for above zero.
std::vector<LinkItem*> Selection(HWND dlg) {
    std::vector<LinkItem*> items;
    for (int i = 0, n = Count(dlg); i < n; ++i)
        if (SendMessageA(List(dlg), LB_GETSEL, WPARAM(i), 0) > 0)
            items.push_back(ItemAt(dlg, i));
    return items;
}

// The pointers are cleared because a record outlives its strings in ReAdd, and because
// WM_DELETEITEM can pass the same record on to FreeItem, which comes here again. itemRest points
// into displayName, so it is dropped without being freed.
void FreeStrings(LinkItem* item) {
    for (LPSTR* s : {&item->linkName, &item->displayName, &item->shortType, &item->fullType,
                     &item->nestedCaption}) {
        CoTaskMemFree(*s);
        *s = nullptr;
    }
    item->itemRest = nullptr;
}

void FreeItem(LinkItem* item) {
    FreeStrings(item);
    CoTaskMemFree(item->updateText);
    CoTaskMemFree(item);
}

// Adds a line for the link (into `reuse` when given); the line's index, or
// -1 after the error box.
int AddLine(HWND dlg, EditLinksPrivate* priv, DWORD link, LinkItem* reuse) {
    EditLinksRequest* req = priv->request();
    LinkItem* item = reuse;
    if (!item) {
        item = static_cast<LinkItem*>(CoTaskMemAlloc(sizeof(LinkItem)));
        if (!item)
            return -1;
        std::memset(item, 0, sizeof *item);
        item->updateText = static_cast<char*>(CoTaskMemAlloc(10));
        if (!item->updateText) {
            CoTaskMemFree(item);
            return -1;
        }
    }
    item->link = link;
    BOOL selected = FALSE;
    HRESULT hr;
    // Without a site the container describes the link. That call gives no link name, nested list
    // or capabilities, so the line counts as not nested and allows everything.
    if (req->site) {
        hr =
            req->site->GetLinkDetails(link, &item->linkName, &item->displayName, &item->lenFileName,
                                      &item->fullType, &item->shortType, &item->sourceAvailable,
                                      &selected, &item->hasNested, &item->capabilities);
    } else {
        hr = req->container->GetLinkSource(link, &item->displayName, &item->lenFileName,
                                           &item->fullType, &item->shortType,
                                           &item->sourceAvailable, &selected);
        item->hasNested = FALSE;
        item->capabilities = LINKCAP_ALL;
    }
    // The first failure sets the string id and the later steps are skipped, which leaves one place
    // for the error box and the release of memory.
    UINT failure = FAILED(hr) ? 32467 : 0;
    if (!failure && item->hasNested && req->site &&
        FAILED(req->site->GetNestedDetails(link, &item->nestedCaption, &item->nestedKind)))
        failure = 32470;
    DWORD option = 0;
    if (!failure && FAILED(req->container->GetLinkUpdateOptions(link, &option)))
        failure = 32468;
    int index = -1;
    if (!failure) {
        item->automatic = option == OLEUPDATE_ALWAYS;
        // A link whose source is not available gets text 32462 whatever its option; otherwise
        // 32460 stands for automatic and 32461 for manual.
        std::string text =
            LoadResString(item->sourceAvailable ? (item->automatic ? 32460 : 32461) : 32462);
        // strncpy adds no terminator when it copies the full 9 characters, so the tenth byte is
        // set by hand.
        std::strncpy(item->updateText, text.c_str(), 9);
        item->updateText[9] = 0;
        size_t length = item->displayName ? std::strlen(item->displayName) : 0;
        // For "/data/budget.rdx!Q1" the length is 19 and the file part 16, so itemRest points at
        // "!Q1"; a name without an item gives null.
        item->itemRest =
            item->lenFileName < length ? item->displayName + item->lenFileName : nullptr;
        // The list stores the pointer as its item data, which ItemAt and the WM_DRAWITEM and
        // WM_DELETEITEM handlers cast back. From here on the record belongs to the line.
        LRESULT at = SendMessageA(List(dlg), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
        if (at == LB_ERR || at == LB_ERRSPACE)
            failure = 32469;
        else
            index = int(at);
    }
    if (failure) {
        // A reused record loses just its strings below, since ReAdd still holds the record and
        // frees it itself.
        DlgErrorBox(dlg, 32463, failure, kBoxStyle);
        if (reuse)
            FreeStrings(item);
        else
            FreeItem(item);
        return -1;
    }
    if (selected)
        SendMessageA(List(dlg), LB_SETSEL, TRUE, index);
    return index;
}

void RefreshControls(HWND dlg, EditLinksPrivate* priv);

// Deletes the line and adds the link again at the end, keeping its record.
int ReAdd(HWND dlg, EditLinksPrivate* priv, LinkItem* item, bool select) {
    int at = IndexOf(dlg, item);
    if (at < 0)
        return -1;
    // LB_DELETESTRING sends WM_DELETEITEM before it returns, and without this mark the record
    // needed in the next step would be freed there.
    item->keepOnDelete = TRUE;
    SendMessageA(List(dlg), LB_DELETESTRING, WPARAM(at), 0);
    int index = AddLine(dlg, priv, item->link, item);
    if (index < 0) {
        // The record is no line's any more.
        CoTaskMemFree(item->updateText);
        CoTaskMemFree(item);
        return -1;
    }
    if (select) {
        SendMessageA(List(dlg), LB_SETSEL, TRUE, index);
        SendMessageA(List(dlg), LB_SETCARETINDEX, WPARAM(index), 0);
    }
    return index;
}

// The search starts from the top after each re-add, because the line moves and indexes found
// earlier no longer hold. Clearing refresh before ReAdd is what lets the loop end.
void RefreshMarked(HWND dlg, EditLinksPrivate* priv) {
    for (;;) {
        LinkItem* found = nullptr;
        int at = -1;
        for (int i = 0, n = Count(dlg); i < n && !found; ++i) {
            LinkItem* item = ItemAt(dlg, i);
            if (item && item->refresh) {
                found = item;
                at = i;
            }
        }
        if (!found)
            break;
        found->refresh = FALSE;
        bool selected =
            SendMessageA(List(dlg), LB_GETSEL, WPARAM(at), 0) > 0 || found->drawnSelected;
        ReAdd(dlg, priv, found, selected);
    }
    RefreshControls(dlg, priv);
}

// DrawLine runs RefreshControls for the lines it draws, so writing unchanged text again would
// repaint the labels over and over.
void SetTextIfChanged(HWND dlg, int id, const std::string& text) {
    char now[300] = {};
    GetDlgItemTextA(dlg, id, now, sizeof now);
    if (text != now)
        SetDlgItemTextA(dlg, id, text.c_str());
}

// Treats the selection as a whole: the capabilities are those the selected lines share, and the
// source and type labels are filled only when the lines agree. With two automatic lines and one
// manual line selected, autos is 2 and manuals is 1, so neither option button is checked.
void RefreshControls(HWND dlg, EditLinksPrivate* priv) {
    EditLinksRequest* req = priv->request();
    std::vector<LinkItem*> selection = Selection(dlg);
    bool sameSource = true, sameType = true;
    int autos = 0, manuals = 0;
    DWORD caps = LINKCAP_ALL;
    for (LinkItem* item : selection) {
        const LinkItem* first = selection.front();
        auto eq = [](const char* a, const char* b) {
            return std::strcmp(a ? a : "", b ? b : "") == 0;
        };
        sameSource = sameSource && eq(item->displayName, first->displayName);
        sameType = sameType && eq(item->fullType, first->fullType);
        (item->automatic ? autos : manuals)++;
        // Plain Edit Links and requests without a site keep LINKCAP_ALL, so there the number of
        // selected lines alone decides.
        if (req->site && !priv->plainEditLinks())
            caps &= item->capabilities;
    }
    priv->sameSource = sameSource;
    priv->sameType = sameType;
    size_t n = selection.size();
    if (!priv->linksVariant) {
        bool can = n >= 1 && (caps & LINKCAP_UPDATEOPTION);
        EnableWindow(GetDlgItem(dlg, kAutomatic), can);
        EnableWindow(GetDlgItem(dlg, kManual), can);
        CheckDlgButton(dlg, kAutomatic, n > 0 && manuals == 0 ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(dlg, kManual, n > 0 && autos == 0 ? BST_CHECKED : BST_UNCHECKED);
    } else {
        CheckDlgButton(dlg, kAutomatic, req->automatic ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(dlg, kManual, req->automatic ? BST_UNCHECKED : BST_CHECKED);
    }
    DWORD flags = req->header.dwFlags;
    if (!(flags & ELF_HIDEEDITLINK))
        EnableWindow(GetDlgItem(dlg, kEditLink), n == 1 && (caps & LINKCAP_EDIT));
    if (!(flags & ELF_HIDEUPDATENOW))
        EnableWindow(GetDlgItem(dlg, kUpdateNow), n >= 1 && (caps & LINKCAP_UPDATE));
    if (!(flags & ELF_HIDEBREAKLINK))
        EnableWindow(GetDlgItem(dlg, kBreakLink), n >= 1 && (caps & LINKCAP_BREAK));

    std::string source, type;
    if (n > 0 && sameSource && selection.front()->displayName)
        source = DlgFitLinkName(GetDlgItem(dlg, kSourceLabel), 0, selection.front()->displayName,
                                selection.front()->lenFileName, true);
    if (n > 0 && sameType && selection.front()->fullType)
        type = selection.front()->fullType;
    SetTextIfChanged(dlg, kSourceLabel, source);
    SetTextIfChanged(dlg, kTypeLabel, type);

    // A single line with a nested caption lends it to the edit button, so "Sheet" shows as
    // "Sheet..."; any other selection brings the template text back.
    if (n == 1 && selection.front()->nestedCaption && !priv->plainEditLinks()) {
        SetTextIfChanged(dlg, kEditLink, std::string(selection.front()->nestedCaption) + "...");
        priv->templateTextShown = FALSE;
    } else {
        SetTextIfChanged(dlg, kEditLink, priv->templateText);
        priv->templateTextShown = TRUE;
    }
}

// Cancel gets the text loaded by Init once an action has run, since ending the dialog does not
// take back what the container was told.
void ShowClose(HWND dlg, EditLinksPrivate* priv) {
    if (priv->closeShown)
        return;
    SetDlgItemTextA(dlg, IDCANCEL, priv->closeText);
    priv->closeShown = TRUE;
}

// The display name as a prompt shows it: whole up to 30 characters, else
// "..." and the last 27.
std::string PromptName(const char* name) {
    std::string s = name ? name : "";
    // A name of 31 characters loses its first 4 and comes out as 3 + 27 = 30.
    return s.size() <= 30 ? s : "..." + s.substr(s.size() - 27);
}

// A line matches when its file part is as long as the old prefix and equal to it apart from case.
// With "/old/a.rdx" changed to "/new/a.rdx", the line "/old/a.rdx!Q2" becomes "/new/a.rdx!Q2".
void ChangeOtherLinks(HWND dlg, EditLinksPrivate* priv, const char* oldPrefix,
                      const char* newPrefix) {
    size_t oldLength = std::strlen(oldPrefix);
    bool asked = false;
    for (int i = 0, n = Count(dlg); i < n; ++i) {
        LinkItem* item = ItemAt(dlg, i);
        if (!item || !item->displayName || item->lenFileName != oldLength ||
            strncasecmp(item->displayName, oldPrefix, oldLength) != 0)
            continue;
        // The question comes at the first match, so there is no prompt when nothing matches, and
        // one answer covers all the lines.
        if (!asked) {
            asked = true;
            if (DlgPromptUser(IDD_PROMPT_CHANGE_OTHERS, dlg, LoadResString(32465).c_str(),
                              oldPrefix) != IDYES)
                return;
        }
        std::string renamed = std::string(newPrefix) + (item->displayName + oldLength);
        ULONG eaten = 0;
        IOleUILinkContainer* c = priv->request()->container;
        // The first call asks the container to validate the new source; if that fails, the name is
        // set without validation.
        if (FAILED(c->SetLinkSource(item->link, renamed.data(), ULONG(std::strlen(newPrefix)),
                                    &eaten, TRUE)))
            c->SetLinkSource(item->link, renamed.data(), ULONG(std::strlen(newPrefix)), &eaten,
                             FALSE);
        item->refresh = TRUE;
    }
    RefreshMarked(dlg, priv);
}

UINT ChangeSourceOfLine(HWND dlg, EditLinksPrivate* priv, LinkItem* item) {
    EditLinksRequest* req = priv->request();
    // Starts zeroed, because OleUIChangeSource refuses a request whose prefixes, sourceValid or
    // fileDialog are already set.
    ChangeSourceRequest cs{};
    cs.header.cbStruct = sizeof cs;
    cs.header.dwFlags = req->header.dwFlags & OLEUI_SHOWHELP;
    cs.header.hWndOwner = dlg;
    cs.header.lpfnHook = req->header.lpfnHook;
    cs.header.lCustData = req->header.lCustData;
    cs.container = req->container;
    cs.site = req->site;
    cs.link = item->link;
    cs.displayName = item->displayName;
    cs.lenFileName = item->lenFileName;
    UINT result = 0;
    // A hook that answers msgChangeSource with a nonzero value replaces the library's dialog, and
    // its value is taken as the result.
    if (req->header.lpfnHook)
        result = UINT(
            req->header.lpfnHook(dlg, state().msgChangeSource, 0, reinterpret_cast<LPARAM>(&cs)));
    if (result == 0)
        result = OleUIChangeSource(&cs);
    if (result == OLEUI_OK) {
        item->sourceAvailable = cs.sourceValid;
        if (cs.displayName != item->displayName) {
            CoTaskMemFree(item->displayName);
            item->displayName = cs.displayName;
            item->lenFileName = cs.lenFileName;
        }
        // Comes before ChangeOtherLinks, so that this line is already listed with its current
        // source when the others are searched for the old prefix.
        ReAdd(dlg, priv, item, true);
        RefreshControls(dlg, priv);
        if (cs.oldPrefix && cs.newPrefix)
            ChangeOtherLinks(dlg, priv, cs.oldPrefix, cs.newPrefix);
    }
    CoTaskMemFree(cs.oldPrefix);
    CoTaskMemFree(cs.newPrefix);
    return result;
}

void UpdateNow(HWND dlg, EditLinksPrivate* priv) {
    EditLinksRequest* req = priv->request();
    if (priv->linksVariant) {
        // The Links variant updates the whole document in one call, then re-reads all the lines,
        // as any of them may have changed.
        req->container->UpdateLink(priv->currentDocument, TRUE, FALSE);
        for (int i = 0, n = Count(dlg); i < n; ++i)
            if (LinkItem* item = ItemAt(dlg, i))
                item->refresh = TRUE;
        RefreshMarked(dlg, priv);
        ShowClose(dlg, priv);
        return;
    }
    std::vector<LinkItem*> selection = Selection(dlg);
    for (LinkItem* item : selection) {
        HRESULT hr = req->container->UpdateLink(item->link, FALSE, FALSE);
        item->refresh = TRUE;
        if (SUCCEEDED(hr))
            continue;
        // Cancel ends the run, No goes on to the next line, and Yes lets the user choose a new
        // source and tries the update once more, stopping if that fails too.
        INT_PTR answer = DlgPromptUser(IDD_PROMPT_LINK_NOT_FOUND, dlg, LoadResString(32465).c_str(),
                                       PromptName(item->displayName).c_str());
        if (answer == IDCANCEL)
            break;
        if (answer == IDNO)
            continue;
        if (answer == IDYES && ChangeSourceOfLine(dlg, priv, item) == OLEUI_OK &&
            FAILED(req->container->UpdateLink(item->link, FALSE, FALSE)))
            break;
    }
    // Runs after an early stop as well, so lines already updated are shown as the container now
    // has them.
    RefreshMarked(dlg, priv);
    if (!selection.empty())
        ShowClose(dlg, priv);
}

void EditLink(HWND dlg, EditLinksPrivate* priv) {
    EditLinksRequest* req = priv->request();
    std::vector<LinkItem*> selection = Selection(dlg);
    if (selection.size() == 1 && selection.front()->hasNested && req->site) {
        LinkItem* item = selection.front();
        EditLinksRequest nested{};
        nested.header.cbStruct = sizeof nested;
        nested.header.dwFlags = req->header.dwFlags;
        nested.header.hWndOwner = dlg;
        // The caption is borrowed from the record, so the ReAdd that frees it has to wait until
        // DlgRun has returned.
        nested.header.lpszCaption = item->nestedCaption;
        nested.container = req->container;
        nested.site = req->site;
        nested.automatic = item->automatic;
        nested.currentDocument = item->link;
        nested.dialogId = item->nestedKind ? IDD_LINKS_NESTED : IDD_MANAGE_LINKS;
        if (FAILED(req->site->EnterDocument(item->link))) {
            DlgErrorBox(dlg, 32463, 32464, kBoxStyle);
            return;
        }
        UINT result = DlgRun(EditLinksDialogProc, &nested.header, nullptr, nested.dialogId);
        // The site must be back in this dialog's document before ReAdd asks it about the line.
        req->site->EnterDocument(priv->currentDocument);
        ReAdd(dlg, priv, item, true);
        RefreshControls(dlg, priv);
        // OLEUI_OK and OLEUI_CANCEL are the normal ends; a negative value or a higher code means
        // the nested dialog failed.
        if (INT(result) < 0 || result > OLEUI_CANCEL)
            DlgErrorBox(dlg, 32463, 32464, kBoxStyle);
        return;
    }
    for (auto it = selection.rbegin(); it != selection.rend(); ++it) {
        if (ChangeSourceOfLine(dlg, priv, *it) != OLEUI_OK)
            break;
        ShowClose(dlg, priv);
    }
}

void SetOption(HWND dlg, EditLinksPrivate* priv, bool automatic) {
    EditLinksRequest* req = priv->request();
    if (automatic)
        EnableWindow(dlg, FALSE);
    CheckDlgButton(dlg, kAutomatic, automatic ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dlg, kManual, automatic ? BST_UNCHECKED : BST_CHECKED);
    for (LinkItem* item : Selection(dlg)) {
        if (bool(item->automatic) == automatic)
            continue;
        if (FAILED(req->container->SetLinkUpdateOptions(
                item->link, automatic ? OLEUPDATE_ALWAYS : OLEUPDATE_ONCALL))) {
            // Leaves by break and not by return, so that the dialog is enabled again below and the
            // lines already switched are still refreshed.
            DlgErrorBox(dlg, 32463, 32464, kBoxStyle);
            break;
        }
        item->refresh = TRUE;
    }
    if (automatic)
        EnableWindow(dlg, TRUE);
    RefreshMarked(dlg, priv);
    ShowClose(dlg, priv);
}

void BreakLinks(HWND dlg, EditLinksPrivate* priv) {
    EditLinksRequest* req = priv->request();
    if ((req->header.dwFlags & ELF_ASKBREAK) &&
        DlgPromptUser(IDD_PROMPT_BREAK_LINK, dlg, LoadResString(32473).c_str(), "") != IDOK)
        return;
    // Each index is looked up at the moment of deletion, because earlier deletions have moved the
    // lines. Links the container would not cancel stay and are re-read.
    for (LinkItem* item : Selection(dlg)) {
        if (SUCCEEDED(req->container->CancelLink(item->link)))
            SendMessageA(List(dlg), LB_DELETESTRING, WPARAM(IndexOf(dlg, item)), 0);
        else
            item->refresh = TRUE;
    }
    ShowClose(dlg, priv);
    RefreshMarked(dlg, priv);
}

int HeadingLeft(HWND dlg, int id) {
    HWND heading = GetDlgItem(dlg, id);
    if (!heading)
        return -1;
    RECT h{}, list{};
    GetWindowRect(heading, &h);
    GetWindowRect(List(dlg), &list);
    return h.left - list.left;
}

BOOL Init(HWND dlg, EditLinksRequest* req) {
    HFONT font = nullptr;
    auto* priv = static_cast<EditLinksPrivate*>(
        DlgInitPrivate(dlg, sizeof(EditLinksPrivate), true, &font, req->header.hWndOwner));
    if (!priv)
        return TRUE;
    priv->head.request = &req->header;
    priv->head.dialogId = req->dialogId;
    priv->font = font;
    for (int i = 0; i < 4; ++i)
        priv->headingLeft[i] = HeadingLeft(dlg, kHeadings[i]);
    priv->linksVariant = req->dialogId == IDD_LINKS_NESTED;
    priv->currentDocument = req->currentDocument;
    // Zero means no document was named, so the site is asked; a nested dialog is given its link as
    // the document and skips this.
    if (priv->currentDocument == 0 && req->site &&
        FAILED(req->site->GetCurrentDocument(&priv->currentDocument))) {
        PostEnd(dlg, OLEUI_ELERR_NOCURRENTDOCUMENT);
        return TRUE;
    }
    // Saved before RefreshControls first runs, as that may put a nested caption on the button.
    GetDlgItemTextA(dlg, kEditLink, priv->templateText, 49);

    // The walk starts from 0 and ends when the container answers 0, so zero cannot be the id of a
    // link.
    for (DWORD link = req->container->GetNextLink(0); link;
         link = req->container->GetNextLink(link)) {
        if (AddLine(dlg, priv, link, nullptr) < 0)
            return TRUE; // the lines so far stay; nothing else is set up
        ++priv->count;
    }
    std::vector<LinkItem*> selection = Selection(dlg);
    // When the container marked no line as selected, the first one is selected so that the buttons
    // have something to act on.
    if (!selection.empty())
        SendMessageA(List(dlg), LB_SETCARETINDEX, WPARAM(IndexOf(dlg, selection.front())), 0);
    else if (Count(dlg) > 0)
        SendMessageA(List(dlg), LB_SETSEL, TRUE, 0);

    RefreshControls(dlg, priv);
    DWORD flags = req->header.dwFlags;
    if (!(flags & ELF_SHOWHELP))
        DlgShowItem(dlg, kHelp, false);
    if (flags & ELF_HIDEUPDATENOW)
        DlgShowItem(dlg, kUpdateNow, false);
    if (flags & ELF_HIDEEDITLINK)
        DlgShowItem(dlg, kEditLink, false);
    if (flags & ELF_HIDEBREAKLINK)
        DlgShowItem(dlg, kBreakLink, false);
    if (priv->linksVariant) {
        EnableWindow(GetDlgItem(dlg, kAutomatic), FALSE);
        EnableWindow(GetDlgItem(dlg, kManual), FALSE);
    }
    if (LoadStringA(resModule(), 32472, priv->closeText, sizeof priv->closeText) <= 0) {
        PostEnd(dlg, OLEUI_ERR_LOADSTRING);
        return TRUE;
    }
    // The focus is chosen here, which is why Init returns FALSE at its end.
    SetFocus(Count(dlg) == 0 ? GetDlgItem(dlg, IDCANCEL) : List(dlg));

    HDC dc = GetDC(dlg);
    HGDIOBJ old = SelectObject(dc, font ? HGDIOBJ(font) : GetStockObject(SYSTEM_FONT));
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(dlg, dc);
    priv->fontHeight = tm.tmHeight;
    priv->charWidth = tm.tmMaxCharWidth;

    if (req->header.lpszCaption)
        SetWindowTextA(dlg, req->header.lpszCaption);
    if (req->header.lpfnHook)
        req->header.lpfnHook(dlg, WM_INITDIALOG, 0, req->header.lCustData);
    return FALSE;
}

// left counts from the line's left edge, but right is already a position in the device context.
// With line.left 2, edges 0 and 120 and a gap of 8, the caller passes 0 and 114, and the text is
// clipped to 2 through 114.
void DrawColumn(HDC dc, const RECT& line, int left, int right, const std::string& text) {
    RECT clip{line.left + left, line.top, right, line.bottom};
    if (clip.right <= clip.left)
        return;
    ExtTextOutA(dc, clip.left, line.top, ETO_CLIPPED, &clip, text.c_str(), UINT(text.size()),
                nullptr);
}

void DrawLine(HWND dlg, EditLinksPrivate* priv, const DRAWITEMSTRUCT* dis) {
    auto* item = reinterpret_cast<LinkItem*>(dis->itemData);
    // An empty list that has the focus sends item -1, where there is no record to draw from.
    if (dis->itemID == UINT(-1) || !item) {
        if (dis->itemAction & ODA_FOCUS)
            DrawFocusRect(dis->hDC, &dis->rcItem);
        return;
    }
    HDC dc = dis->hDC;
    if (dis->itemAction & (ODA_DRAWENTIRE | ODA_SELECT)) {
        bool selected = dis->itemState & ODS_SELECTED;
        item->drawnSelected = selected;
        HBRUSH back = GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW);
        FillRect(dc, &dis->rcItem, back);
        SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
        SetBkMode(dc, TRANSPARENT);
        HGDIOBJ old = priv->font ? SelectObject(dc, priv->font) : nullptr;
        // Falls back to 5 when there is no usable character width, so that the columns stay apart.
        int gap = priv->charWidth < 1 ? 5 : priv->charWidth;
        const RECT& r = dis->rcItem;
        HWND list = List(dlg);
        // Column texts fitted to the columns between the headings' edges.
        auto edge = [&](int i) { return priv->headingLeft[i] >= 0 ? priv->headingLeft[i] : 0; };
        auto fitted = [&](const std::string& s, int width) {
            return DlgFitFileName(list, std::max(width, 1), s);
        };
        if (priv->plainEditLinks()) {
            int e0 = edge(0), e1 = edge(1), e2 = edge(2);
            DrawColumn(dc, r, e0, r.left + e1 - gap,
                       item->displayName
                           ? DlgFitLinkName(list, std::max(e1 - e0 - gap, 1), item->displayName,
                                            item->lenFileName, false)
                           : "");
            DrawColumn(dc, r, e1, r.left + e2 - gap,
                       fitted(item->shortType ? item->shortType : "", e2 - e1 - gap));
            DrawColumn(dc, r, e2, r.right, item->updateText);
        } else {
            int e0 = edge(0), e1 = edge(1), e2 = edge(2);
            DrawColumn(dc, r, e0, r.left + e1 - gap,
                       fitted(item->linkName ? item->linkName : "", e1 - e0 - gap));
            DrawColumn(dc, r, e1, r.left + e2 - gap,
                       item->displayName
                           ? DlgFitLinkName(list, std::max(e2 - e1 - gap, 1), item->displayName,
                                            item->lenFileName, false)
                           : "");
            if (priv->linksVariant) {
                DrawColumn(dc, r, e2, r.right,
                           fitted(item->shortType ? item->shortType : "", r.right - r.left - e2));
            } else {
                int e3 = edge(3);
                DrawColumn(dc, r, e2, r.left + e3 - gap,
                           fitted(item->shortType ? item->shortType : "", e3 - e2 - gap));
                DrawColumn(dc, r, e3, r.right, item->updateText);
            }
        }
        if (old)
            SelectObject(dc, old);
    }
    // DrawFocusRect inverts, so a second call at the same place removes the frame. A focus change
    // therefore takes one call either way, while a full redraw draws the frame just for the
    // focused line.
    if ((dis->itemAction & ODA_FOCUS) ||
        ((dis->itemAction & ODA_DRAWENTIRE) && (dis->itemState & ODS_FOCUS)))
        DrawFocusRect(dc, &dis->rcItem);
    // Keeps the buttons in step when there is no site, since LBN_SELCHANGE does nothing itself in
    // that case.
    RefreshControls(dlg, priv);
}

} // namespace

} // namespace oledlg

using namespace oledlg;

extern "C" INT_PTR EditLinksDialogProc(HWND dlg, UINT msg, WPARAM w, LPARAM l) {
    UINT_PTR hooked = 0;
    auto* priv = static_cast<EditLinksPrivate*>(DlgEnter(dlg, msg, w, l, &hooked));
    if (hooked)
        return INT_PTR(hooked);
    LRESULT forwarded = 0;
    if (priv && priv->head.request &&
        DlgForwardToOwner(dlg, msg, w, l, &forwarded, priv->head.request->hWndOwner))
        return TRUE;
    // The message id is 0 until it is registered, and the second test keeps WM_NULL from ending
    // the dialog then.
    if (msg == state().msgEndDialog && msg != 0) {
        DlgCleanup(dlg);
        EndDialog(dlg, INT_PTR(w));
        return TRUE;
    }
    switch (msg) {
    case WM_INITDIALOG:
        return Init(dlg, reinterpret_cast<EditLinksRequest*>(l));
    // Can arrive while the list is being created, before WM_INITDIALOG, so the height comes from
    // the dialog's font and not from the private record.
    case WM_MEASUREITEM: {
        auto* mis = reinterpret_cast<MEASUREITEMSTRUCT*>(l);
        HDC dc = GetDC(dlg);
        auto font = reinterpret_cast<HFONT>(SendMessageA(dlg, WM_GETFONT, 0, 0));
        HGDIOBJ old = SelectObject(dc, font ? HGDIOBJ(font) : GetStockObject(SYSTEM_FONT));
        TEXTMETRICA tm{};
        GetTextMetricsA(dc, &tm);
        SelectObject(dc, old);
        ReleaseDC(dlg, dc);
        mis->itemHeight = UINT(tm.tmHeight);
        return TRUE;
    }
    case WM_DRAWITEM:
        if (priv && priv->head.request && w == kList)
            DrawLine(dlg, priv, reinterpret_cast<DRAWITEMSTRUCT*>(l));
        return TRUE;
    // Also sent for the remaining lines when the list is destroyed, after DlgCleanup has run, so
    // it does not use the private record.
    case WM_DELETEITEM: {
        auto* dis = reinterpret_cast<DELETEITEMSTRUCT*>(l);
        auto* item = reinterpret_cast<LinkItem*>(dis->itemData);
        if (!item)
            return TRUE;
        FreeStrings(item);
        if (item->keepOnDelete)
            item->keepOnDelete = FALSE;
        else
            FreeItem(item);
        return TRUE;
    }
    case WM_COMMAND: {
        if (!priv || !priv->head.request)
            return FALSE;
        int id = LOWORD(w), code = HIWORD(w);
        switch (id) {
        case kList:
            if (code == LBN_SELCHANGE && priv->request()->site)
                RefreshControls(dlg, priv);
            else if (code == LBN_DBLCLK)
                EditLink(dlg, priv);
            return TRUE;
        case kUpdateNow:
            UpdateNow(dlg, priv);
            RefreshControls(dlg, priv);
            return TRUE;
        case kEditLink:
            EditLink(dlg, priv);
            RefreshControls(dlg, priv);
            return TRUE;
        case kAutomatic:
            SetOption(dlg, priv, true);
            return TRUE;
        case kManual:
            SetOption(dlg, priv, false);
            return TRUE;
        case kBreakLink:
            BreakLinks(dlg, priv);
            return TRUE;
        case IDCANCEL:
            SendMessageA(dlg, state().msgEndDialog, OLEUI_CANCEL, 0);
            return TRUE;
        case kEndWithOk:
            SendMessageA(dlg, state().msgEndDialog, OLEUI_OK, 0);
            return TRUE;
        case kHelp:
            DlgShowHelp(&priv->head, dlg, priv->head.request->hWndOwner, priv->head.dialogId);
            return TRUE;
        default:
            return FALSE;
        }
    }
    default:
        return FALSE;
    }
}

namespace {

UINT RunLinks(EditLinksRequest* request, UINT dialogId) {
    // Loads the English resources on first use; if that fails, the caller gets OLEUI_CANCEL.
    if (state().resLib == kResNone && OleUIInitialize("en") != 0)
        return OLEUI_CANCEL;
    HGLOBAL templ = nullptr;
    UINT valid =
        DlgValidateRequest(request ? &request->header : nullptr, sizeof(EditLinksRequest), &templ);
    if (valid != OLEUI_OK)
        return valid;
    if (!request->container)
        return OLEUI_ELERR_LINKCNTRNULL;
    if (IsBadReadPtr(request->container, sizeof(void*)))
        return OLEUI_ELERR_LINKCNTRINVALID;
    if (request->site && IsBadReadPtr(request->site, sizeof(void*)))
        return OLEUI_ELERR_SITEINVALID;
    if (dialogId == IDD_MANAGE_LINKS && !request->site)
        return OLEUI_ELERR_SITEMISSING;
    // Init reads the variant from this field, so it has to be set before DlgRun.
    request->dialogId = dialogId;
    return DlgRun(EditLinksDialogProc, &request->header, templ, dialogId);
}

} // namespace

// The site may be null here; the container then supplies the details of the links.
extern "C" UINT OleUIEditLinks(EditLinksRequest* request) {
    return RunLinks(request, IDD_EDIT_LINKS);
}

// Needs a site as well as a container, and answers OLEUI_ELERR_SITEMISSING without one.
extern "C" UINT OleUIVroManageLinks(EditLinksRequest* request) {
    return RunLinks(request, IDD_MANAGE_LINKS);
}
