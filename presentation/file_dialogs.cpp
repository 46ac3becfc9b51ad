// The open dialog family.
//
// FDlgOpenFile builds the system dialog's record from a request and runs
// it with FileOpenHook. The hook finds its context through the record kept
// in the dialog's user word from WM_INITDIALOG on; everything it adds to
// the system dialog tolerates a template that lacks the control.
//
// The dialog's summary record exists only while a dialog runs; the
// remembered directories live for the run.
#include "presentation/file_dialogs.h"

#include "presentation/document_summary.h"
#include "presentation/page_preview.h"
#include "presentation/presentation.h"
#include "presentation/presentation_reader.h"
#include "shell/app_environment.h"
#include "shell/debug_trace.h"
#include "shell/dialog_framework.h"
#include "shell/document_container.h"
#include "shell/error_queue.h"
#include "shell/file_system.h"
#include "shell/memory_manager.h"
#include "shell/misc_utils.h"
#include "shell/path_utils.h"
#include "shell/preferences.h"
#include "shell/record_stream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

// Where a kind starts when nothing was remembered.
enum class DirSource { Slot, Recent, Preference, SystemParent };

// One row for each dialog kind. source and index say where the dialog starts: index is a slot for
// Slot and SystemParent and a recent list for Recent. recent decides separately where OK stores
// the chosen directory. fallback is the preference used when the source gives nothing; 0 means
// there is none.
struct KindInfo {
    WORD title;    // string of table 23
    WORD templ;    // dialog template
    bool recent;   // directories kept in a recent list
    DirSource source;
    int index;     // slot or recent list
    PrefId fallback;
};

// Marks the pattern reset that OK posts to itself.
constexpr UINT kResetMark = 0x52455354;

constexpr PrefId kPrefImportCodePage = 76;

// Indexed by the kind, so the order of the rows is their meaning. Kind 4, for example, takes title
// 464, template 9058 and starts at the head of recent list 3, else in the media directory.
// FDlgRememberDir and FDlgRecentListOfKind map kinds to slots and lists on their own, so a changed
// index has to be changed there too.
constexpr KindInfo kKinds[FDLG_KINDS] = {
    {461, 9054, false, DirSource::Slot, 0, PREF_WORKING_DIR},    // 0
    {193, 9055, false, DirSource::Slot, 0, PREF_WORKING_DIR},    // 1
    {462, 9056, true, DirSource::Recent, 1, PREF_WORKING_DIR},   // 2
    {463, 9063, true, DirSource::Recent, 2, PREF_WORKING_DIR},   // 3
    {464, 9058, true, DirSource::Recent, 3, PREF_MEDIA_DIR},     // 4
    {465, 9055, false, DirSource::Slot, 1, PREF_TEMPLATE_DIR},   // 5
    {465, 9059, false, DirSource::Slot, 2, PREF_TEMPLATE_DIR},   // 6
    {466, 9060, true, DirSource::Recent, 4, PREF_MEDIA_DIR},     // 7
    {465, 9061, false, DirSource::SystemParent, 5, 0},       // 8
    {467, 9060, true, DirSource::Recent, 4, PREF_MEDIA_DIR},     // 9
    {468, 9058, true, DirSource::Recent, 3, PREF_MEDIA_DIR},     // 10
    {465, 9063, true, DirSource::Recent, 2, PREF_WORKING_DIR},   // 11
    {461, 9055, false, DirSource::Slot, 0, PREF_WORKING_DIR},    // 12
    {465, 9055, false, DirSource::Slot, 3, PREF_TEMPLATE_DIR},   // 13
    {469, 9059, false, DirSource::Slot, 2, PREF_TEMPLATE_DIR},   // 14
    {470, 9059, false, DirSource::Slot, 2, PREF_TEMPLATE_DIR},   // 15
    {471, 9061, false, DirSource::Slot, 4, PREF_WORKING_DIR},    // 16
    {465, 9055, false, DirSource::Slot, 2, PREF_TEMPLATE_DIR},   // 17
    {465, 9055, false, DirSource::Slot, 0, PREF_WORKING_DIR},    // 18
    {465, 9055, false, DirSource::Slot, 0, PREF_WORKING_DIR},    // 19
    {465, 9061, false, DirSource::Slot, 6, PREF_TEMPLATE_DIR},   // 20
    {465, 9061, false, DirSource::Slot, 4, PREF_WORKING_DIR},    // 21
    {465, 9061, false, DirSource::SystemParent, 5, 0},       // 22
    {473, 9061, false, DirSource::Slot, 4, PREF_WORKING_DIR},    // 23
    {465, 9061, false, DirSource::Slot, 0, PREF_WORKING_DIR},    // 24
    {472, 9055, false, DirSource::Slot, 0, PREF_WORKING_DIR},    // 25
    {465, 9055, false, DirSource::Slot, 1, PREF_TEMPLATE_DIR},   // 26
    {474, 9064, true, DirSource::Preference, 0, PREF_WORKING_DIR}, // 27
};

// Movie kinds draw their preview in the dialog through the request's callback, while sound kinds
// only keep an item open. Both hand that item over in the result on OK.
bool isMovieKind(DWORD kind) {
    return kind == 4 || kind == 10;
}

bool isSoundKind(DWORD kind) {
    return kind == 7 || kind == 9;
}

// The last directory used for each slot, kept for the run; an empty string means nothing was
// remembered.
char g_slots[FDLG_SLOTS][256];
// Allocated by FDlgOpenFile and FDlgSaveFile for the time their dialog runs and null otherwise.
// showDocPreview and FDlgGetSummaryFlag test it for that reason.
FDlgSummary* g_summary = nullptr;
// Set while a draw message reads and paints a document, so that a draw message arriving in the
// meantime is turned away.
bool g_previewBusy = false;

// Resource strings of the language library.
std::string resourceString(UINT id, int size = 256) {
    std::string text(size_t(size) + 1, '\0');
    int n = LoadStringA(ErrResourceModule(), id, text.data(), size + 1);
    text.resize(size_t(std::max(n, 0)));
    return text;
}

std::string tableString(WORD table, WORD n) {
    return ErrGetTableStr(table, n);
}

// The buffer starts empty, so a control the template lacks reads as an empty text. Longer texts
// are cut at 511 characters.
std::string itemText(HWND dialog, int id) {
    char text[512] = "";
    GetDlgItemTextA(dialog, id, text, sizeof text);
    return text;
}

bool hasControl(HWND dialog, int id) {
    return GetDlgItem(dialog, id) != nullptr;
}

bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

// A dot counts only behind the last separator: "a/b.prz" gives "prz", while "dir.x/file" and
// "name." both give an empty text.
std::string extensionOf(const std::string& name) {
    size_t slash = name.find_last_of("\\/");
    size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "";
    return name.substr(dot + 1);
}

bool existingDirectory(const std::string& path) {
    int isDir = 0;
    return PathCheck(path.c_str(), &isDir) == 0 && isDir;
}

bool existingPath(const std::string& path) {
    return !path.empty() && PathCheck(path.c_str(), nullptr) == 0;
}

void postAndShow(WORD code, const std::string& argument) {
    ErrPostStr(ERR_STOP, code, argument.c_str());
    ErrShowLast();
}

struct HookState {
    OPENFILENAMEA* ofn;
    FDlgContext* context;
    FDlgRequest* request;
    FDlgResult* result;
};

// A dialog gets messages before WM_INITDIALOG has stored the record in its user word. The state is
// all null then, and the hook has to test ofn before it uses the other members.
HookState stateOf(HWND dialog) {
    auto* ofn = reinterpret_cast<OPENFILENAMEA*>(GetWindowLongPtrA(dialog, GWLP_USERDATA));
    if (!ofn)
        return {};
    auto* context = reinterpret_cast<FDlgContext*>(ofn->lCustData);
    return {ofn, context, context->request, context->result};
}

const FDlgFilterTable* filtersOf(const FDlgRequest* request) {
    return request ? request->filters : nullptr;
}

// Media previews through the request's callback.
LONG_PTR callPreview(FDlgContext* c, int code, LONG_PTR a = 0, LONG_PTR b = 0, LONG_PTR cc = 0,
                     LONG_PTR d = 0, int* acted = nullptr) {
    // The callback is handed a place for its acted flag even when the caller does not want it.
    // Without a callback the answer is 0, which callers take as no path, no item or nothing done.
    int dummy = 0;
    if (!c->request->preview)
        return 0;
    return c->request->preview(code, c->previewItem, a, b, cc, d, acted ? acted : &dummy);
}

// The item is set to 0 after its release, so calling this twice is harmless and a new item can be
// opened into the same field.
void releasePreview(FDlgContext* c) {
    if (c->previewItem) {
        callPreview(c, 4);
        c->previewItem = 0;
    }
}

// Code 0 opens: it is called without an item, the path goes in the last value, and the answer is
// the new item. The old item goes first, since the field holds just one.
void reopenPreview(FDlgContext* c) {
    releasePreview(c);
    int acted = 0;
    if (c->request->preview)
        c->previewItem =
            c->request->preview(0, 0, 0, 0, 0, reinterpret_cast<LONG_PTR>(c->path), &acted);
}

// Code 9 asks the open item for its path. If that equals the context's path the item is kept, with
// whatever state it has; otherwise it is reopened. With no item open, one is opened only if the
// path exists.
void syncPreview(FDlgContext* c) {
    if (c->previewItem) {
        auto* path = reinterpret_cast<const char*>(callPreview(c, 9));
        if (!path || std::strcmp(path, c->path) != 0)
            reopenPreview(c);
    } else if (existingPath(c->path)) {
        reopenPreview(c);
    }
}

void drawMediaPreview(HWND dialog, FDlgContext* c) {
    HWND area = GetDlgItem(dialog, FDLG_MEDIA_PREVIEW);
    if (!area || !c->previewItem)
        return;
    RECT r;
    GetClientRect(area, &r);
    HDC dc = GetDC(area);
    int acted = 0;
    callPreview(c, 6, reinterpret_cast<LONG_PTR>(area), reinterpret_cast<LONG_PTR>(&r));
    // The picture at its own size in the middle of the area; one larger
    // than the area is shrunk to fit, keeping its shape.
    RECT size{};
    // The size stays all zero if the callback does not fill it in; the centring below is then
    // skipped and the whole area is used.
    callPreview(c, 7, reinterpret_cast<LONG_PTR>(&size));
    LONG w = size.right - size.left, h = size.bottom - size.top;
    LONG aw = r.right - r.left, ah = r.bottom - r.top;
    if (w > 0 && h > 0 && aw > 0 && ah > 0) {
        if (w > aw || h > ah) {
            // Comparing products finds the tighter side without rounding, in 64 bits so that they
            // cannot overflow. A 320 x 240 picture in a 160 x 160 area: 320 * 160 is more than 240
            // * 160, so the height becomes 240 * 160 / 320 = 120 and the width 160. The height is
            // worked out first because it needs the old width. A very flat picture keeps at least
            // one pixel.
            if (int64_t(w) * ah > int64_t(h) * aw) {
                h = std::max<LONG>(1, LONG(int64_t(h) * aw / w));
                w = aw;
            } else {
                w = std::max<LONG>(1, LONG(int64_t(w) * ah / h));
                h = ah;
            }
        }
        // The spare room is halved on each side: 120 rows in an area of 160 start 20 below its
        // top.
        r = RECT{r.left + (aw - w) / 2, r.top + (ah - h) / 2, 0, 0};
        r.right = r.left + w;
        r.bottom = r.top + h;
    }
    // Code 13 chooses between the two drawing calls. Code 1 is taken only if the callback both
    // acted and answered non-zero; in all other cases code 12 draws.
    LONG_PTR paletted = callPreview(c, 13, 0, 0, 0, 0, &acted);
    if (acted && paletted)
        callPreview(c, 1, reinterpret_cast<LONG_PTR>(dc), reinterpret_cast<LONG_PTR>(&r),
                    reinterpret_cast<LONG_PTR>(area));
    else
        callPreview(c, 12, reinterpret_cast<LONG_PTR>(dc), reinterpret_cast<LONG_PTR>(&r),
                    reinterpret_cast<LONG_PTR>(area));
    ReleaseDC(area, dc);
}

// A directory or a missing file leaves the present preview open and untouched. Otherwise this
// opens with 2 as the first value, where reopenPreview passes 0, and draws at once.
void openMediaPreview(HWND dialog, FDlgContext* c) {
    int isDir = 0;
    if (PathCheck(c->path, &isDir) != 0 || isDir)
        return;
    releasePreview(c);
    if (c->request->preview) {
        int acted = 0;
        c->previewItem =
            c->request->preview(0, 0, 2, 0, 0, reinterpret_cast<LONG_PTR>(c->path), &acted);
    }
    InvalidateRect(GetDlgItem(dialog, FDLG_MEDIA_PREVIEW), nullptr, TRUE);
    drawMediaPreview(dialog, c);
}

// Draws the first page of the presentation at `path` into the preview
// control, as the show would draw it there. Reading it must not leave a
// message behind, so it is tried only with an empty error queue and a file
// that reads with errors draws nothing.
bool drawFirstPage(const std::string& path, const FDlgDrawing& drawing) {
    if (ErrQueueEntry(0))
        return false;
    DocFile* file = nullptr;
    if (DocOpen(path.c_str(), TRUE, &file) != 0 || !file)
        return false;
    PrsCreateBlock block{};
    block.printInit = 1;
    block.doc = file;
    PrsDoc* doc = PrsCreate(&block, nullptr);
    // Until PrsCreate succeeds the file belongs to this function and is freed here. Afterwards
    // PrsDestroy is the one release on the way out, the document having received the file through
    // the block.
    if (!doc) {
        DocFree(file);
        return false;
    }
    bool drawn = false;
    if (IOStream* stream = DocGetStream(file)) {
        PrsSummary summary{};
        int rc = PrsLoad(doc, stream, DocGetPath(file), &summary, 0, nullptr, nullptr);
        PrsPage* first = PrsPageNthPage(PrsGetPageList(doc, PRS_LIST_PAGES), 1);
        // A load can answer 0 and still have posted a message, so the queue is tested as well.
        // Pages count from 1, and a presentation without pages gives null.
        if (rc == 0 && !ErrQueueEntry(0) && first) {
            RECT client;
            GetClientRect(drawing.window, &client);
            PrsDrawPageFitted(first, drawing.dc, client);
            drawn = true;
        }
    }
    // The queue was empty on entry, so clearing it removes just what this attempt posted and loses
    // no message of the caller.
    ErrClearQueue();
    PrsDestroy(doc);
    return drawn;
}

// Answers 1 without a summary record, 0 if there was nothing to read, else the result of the read.
// An empty name skips the reading; the device context is fetched only for a control that exists
// and is released at the end on every path.
int showDocPreview(HWND dialog, const std::string& name, bool draw, bool read) {
    if (!g_summary)
        return 1;
    FDlgDrawing drawing{GetDlgItem(dialog, FDLG_PREVIEW), nullptr};
    if (draw && drawing.window)
        drawing.dc = GetDC(drawing.window);
    int rc = 0;
    if (!name.empty() && read) {
        // A bare name from the file list lies in the folder the dialog shows.
        std::string path = name;
        if (path.find_first_of("\\/") == std::string::npos) {
            std::string current = itemText(dialog, FDLG_IDC_CURRENTDIR);
            if (!current.empty())
                path = current + "/" + name;
        }
        std::string ext = extensionOf(name);
        // Files with the extension of string 8960 keep their previews in other records, so they
        // are read with the old kind. That kind reads no summary texts.
        std::string oldExt = resourceString(8960, 4);
        int kind = !oldExt.empty() && strcasecmp(ext.c_str(), oldExt.c_str()) == 0
                       ? FDLG_READ_PREVIEWS_OLD
                       : FDLG_READ_ALL;
        // The list is taken out of the record before it is freed, so the record does not point at
        // freed memory while the next file is read.
        FDlgPreviewList* before = g_summary->previews;
        g_summary->previews = nullptr;
        FDlgFreePreviewList(before);
        rc = FDlgReadSummary(path.c_str(), g_summary, kind);
        if (rc == 0) {
            if (hasControl(dialog, FDLG_SUMMARY))
                SetDlgItemTextA(dialog, FDLG_SUMMARY, g_summary->title);
            // The stored picture is a small 16-colour one: the page itself
            // is drawn where it reads, the picture only where it does not.
            if (drawing.dc && (kind == FDLG_READ_ALL || g_summary->hasPreview)) {
                FDlgClearPreview(&drawing);
                // For a file read with FDLG_READ_ALL the page is tried first, and the stored
                // picture is drawn only if that fails. For the old kind the page is not tried at
                // all. The control was cleared just before, so if neither works it stays blank.
                if ((kind != FDLG_READ_ALL || !drawFirstPage(path, drawing)) &&
                    g_summary->hasPreview)
                    FDlgDrawPreviewBitmap(g_summary->previews, &drawing, FDLG_PREVIEW, 1);
            }
        }
        // The previews are needed only for this drawing. Title and canShow stay in the record, so
        // FDlgGetSummaryFlag can still answer for the last file while the dialog is up.
        FDlgFreePreviewList(g_summary->previews);
        g_summary->previews = nullptr;
    }
    if (drawing.dc)
        ReleaseDC(drawing.window, drawing.dc);
    return rc;
}

void showCodePages(HWND dialog, bool show) {
    HWND combo = GetDlgItem(dialog, FDLG_CP_COMBO);
    if (!combo)
        return;
    if (show) {
        // The box is refilled at each showing, because its first entry follows the current
        // preference.
        SendMessageA(combo, CB_RESETCONTENT, 0, 0);
        static constexpr struct {
            WORD codePage;
            UINT name;
        } kNames[] = {{437, 8924}, {850, 8925}, {852, 8926}, {860, 8927},
                      {863, 8928}, {865, 8929}, {100, 8930}};
        // The first entry is the name of the current code page plus a note of at most 32
        // characters. The seven pages follow in the order of kNames, so positions 1 to 7 must
        // match kPages in onOK. If the preference names none of them, the first entry is the note
        // alone.
        std::string first;
        WORD current = PrefGetShort(kPrefImportCodePage);
        for (const auto& n : kNames)
            if (n.codePage == current)
                first = resourceString(n.name);
        first += tableString(2, 112).substr(0, 32);
        SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(first.c_str()));
        for (const auto& n : kNames) {
            std::string text = resourceString(n.name);
            SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
        }
        SendMessageA(combo, CB_SETCURSEL, 0, 0);
    }
    ShowWindow(GetDlgItem(dialog, FDLG_CP_LABEL), show ? SW_SHOW : SW_HIDE);
    ShowWindow(combo, show ? SW_SHOW : SW_HIDE);
}

void fillRecentDirs(HWND dialog, DWORD kind) {
    int list = FDlgRecentListOfKind(kind);
    HWND combo = GetDlgItem(dialog, FDLG_RECENT);
    // List 0 holds files and is also the answer for kinds without a list, so it is not shown as
    // directories.
    if (list < 1 || !combo)
        return;
    // Goes from the oldest entry to the newest and inserts each at position 0, so entry 0 ends up
    // on top and is the one selected below.
    for (int n = FDLG_RECENT_WRITTEN - 1; n >= 0; --n) {
        char name[256] = "";
        if (FDlgRecentGetName(list, n, name) && name[0])
            SendMessageA(combo, CB_INSERTSTRING, 0, reinterpret_cast<LPARAM>(name));
    }
    SendMessageA(combo, CB_SETCURSEL, 0, 0);
}

// The name field's extension follows the chosen file type.
void applyFilterExt(HWND dialog, const HookState& st) {
    int entry = FDlgCurFilter(dialog, st.request);
    // With the all-files entry chosen there is no extension to apply and the name stays as typed.
    if (entry < 0 || !st.request->filters)
        return;
    std::string name = itemText(dialog, FDLG_IDC_FILENAME);
    size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || name.size() >= 215)
        return;
    name = name.substr(0, dot + 1) + st.request->filters->extensions[entry];
    // With a three-letter extension only that part becomes lower case: "Show.PRZ" changes to
    // "Show.prz".
    for (size_t i = name.size() >= 3 ? name.size() - 3 : 0; i < name.size(); ++i)
        name[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
    SetDlgItemTextA(dialog, FDLG_IDC_FILENAME, name.c_str());
}

// The 3 gives Yes, No and Cancel buttons. Callers compare the answer with the Windows codes: 6 for
// Yes, 7 for No, 2 for Cancel.
int askYesNoCancel(HWND owner, const std::string& text, const std::string& caption, UINT icon) {
    return UIMessageBox(owner, text.c_str(), caption.c_str(), 3 | icon, 0);
}

// A bare name in the name field lies in the folder the dialog shows.
std::string inDialogFolder(HWND dialog, const std::string& name) {
    if (name.empty() || name.find_first_of("\\/") != std::string::npos)
        return name;
    std::string current = itemText(dialog, FDLG_IDC_CURRENTDIR);
    return current.empty() ? name : current + "/" + name;
}

std::string fullPathOf(const std::string& name) {
    char full[512] = "";
    if (PathFullName(name.c_str(), full) == 0)
        return full;
    return name;
}

// Copies what the user chose into the result; it does not close the dialog. The hook answers 0
// afterwards, so the system dialog goes on with its own OK. A cancel answered to one of the
// questions is noted only in the result, and FDlgOpenFile turns it into a failure at the end.
void onOK(HWND dialog, const HookState& st) {
    FDlgResult* result = st.result;
    FDlgRequest* request = st.request;
    const FDlgFilterTable* filters = filtersOf(request);
    int entry = FDlgCurFilter(dialog, request);
    // The all-files entry gives -1 and is stored as 0, so from here on the first table entry
    // supplies extension, description and disposition.
    result->filterEntry = DWORD(std::max(entry, 0));

    std::string name = itemText(dialog, FDLG_IDC_FILENAME);
    size_t sep = name.find_last_of("\\/");
    if (sep != std::string::npos) {
        // Cutting before the separator would lose a root: "/x.prz" leaves an empty text and
        // "C:\x.prz" leaves "C:". In both cases the separator is kept, giving "/" and "C:\". A
        // directory without root or drive is taken from the folder the dialog shows.
        std::string dir = name.substr(0, sep);
        if (dir.empty() || (dir.size() == 2 && dir[1] == ':'))
            dir = name.substr(0, sep + 1);
        if (!isSeparator(dir[0]) && !(dir.size() >= 2 && dir[1] == ':'))
            dir = itemText(dialog, FDLG_IDC_CURRENTDIR) + "/" + dir;
        if (!existingDirectory(dir)) {
            postAndShow(9693, dir);
            SetDlgItemTextA(dialog, FDLG_IDC_FILENAME, "/");
            // Posted, not called, so the pattern returns to the field only after this command has
            // been dealt with.
            PostMessageA(dialog, FDLG_MSG_RESET_PATTERN, kResetMark, kResetMark);
            return;
        }
    }
    // An empty field, a pattern or a text ending in a separator names no file. The result gets no
    // path and the pattern is put back.
    if (name.empty() || name[0] == '*' || isSeparator(name.back())) {
        PostMessageA(dialog, FDLG_MSG_RESET_PATTERN, kResetMark, kResetMark);
        return;
    }
    name = inDialogFolder(dialog, name);
    const char* chosenExt = filters ? filters->extensions[result->filterEntry] : "";
    char completed[512];
    PathSetExt(name.c_str(), chosenExt, completed, 0);
    // An extension the user typed wins. The completed name is used only if there is none: "talk"
    // with "prz" chosen takes the new extension, "talk.old" stays.
    if (extensionOf(name).empty() && chosenExt[0])
        name = completed;
    char full[512] = "";
    if (PathFullName(name.c_str(), full) == 0)
        std::snprintf(result->path, sizeof result->path, "%s", full);
    else
        std::snprintf(result->path, sizeof result->path, "%s", name.c_str());

    // A hidden check box was not offered to the user, so the result keeps the value it came with.
    if (IsWindowVisible(GetDlgItem(dialog, FDLG_CHECK)))
        result->checkState = IsDlgButtonChecked(dialog, FDLG_CHECK) == BST_CHECKED;
    if (filters && FDlgIsTextType(filters->descriptions[result->filterEntry])) {
        // Runs parallel to the entries of showCodePages: position 0, the current page, is stored
        // as 0, and position 3, for example, as 852. No selection gives 0 too.
        static constexpr DWORD kPages[] = {0, 437, 850, 852, 860, 863, 865, 100};
        LRESULT sel = SendDlgItemMessageA(dialog, FDLG_CP_COMBO, CB_GETCURSEL, 0, 0);
        result->codePage = sel >= 0 && sel < 8 ? kPages[sel] : 0;
    }

    if (filters) {
        std::string extA = resourceString(9180, 4), extB = resourceString(9181, 4);
        bool isA = !extA.empty() && strcasecmp(chosenExt, extA.c_str()) == 0;
        bool isB = !extB.empty() && strcasecmp(chosenExt, extB.c_str()) == 0;
        WORD disposition = filters->dispositions[result->filterEntry];
        // Each of the two questions has its own answer field, where Yes stores 0 and No stores 1.
        // An extension match comes before disposition 2, so at most one of them is asked.
        if (isA || isB) {
            int a = askYesNoCancel(dialog, resourceString(1213), resourceString(1214), 0x20);
            if (a == 2)
                result->cancelled = 1;
            else
                result->answer1 = a == 6 ? 0 : 1;
        } else if (disposition == 2) {
            int a = askYesNoCancel(dialog, resourceString(1215), resourceString(1216), 0x20);
            if (a == 2)
                result->cancelled = 1;
            else
                result->answer2 = a == 6 ? 0 : 1;
        }
        int driveType = 0;
        PathGetDriveType(result->path, &driveType);
        // Drive types 2 and 5 set the choice to 1 without a question and without looking at the
        // choice buttons.
        if (driveType == 2 || driveType == 5) {
            result->openChoice = 1;
        } else if (request->kind == 0) {
            // Asked only if the template has no choice buttons. Yes sets the choice to 1, No sets
            // it to 0 and drops the question flag as well, and closing the box counts as cancel.
            if (disposition == 1 && !hasControl(dialog, FDLG_CHOICE_B)) {
                std::string text = resourceString(result->questionFlag ? 1212 : 1211);
                int a = askYesNoCancel(dialog, text, resourceString(1206), 0x20);
                if (a == 6) {
                    result->openChoice = 1;
                } else if (a == 7) {
                    result->openChoice = 0;
                    result->questionFlag = 0;
                } else {
                    result->cancelled = 1;
                }
            }
        } else if (hasControl(dialog, FDLG_CHOICE_B)) {
            result->openChoice = IsDlgButtonChecked(dialog, FDLG_CHOICE_B) == BST_CHECKED;
            if (!result->openChoice)
                result->questionFlag = 0;
        }
    }
    // From here WM_DESTROY leaves the preview item open. For media kinds the item is handed to the
    // caller below, and releasing it with the dialog would leave the result with a dead item.
    st.context->running = 0;

    if (isMovieKind(request->kind) || isSoundKind(request->kind)) {
        // A movie keeps the item already open if it still fits the context's path, which a click
        // in the list has set; with no such path the result's path is used. A sound is always
        // opened anew, with one more try if that gave no item.
        if (isMovieKind(request->kind)) {
            if (!st.context->path[0])
                std::snprintf(st.context->path, sizeof st.context->path, "%s", result->path);
            syncPreview(st.context);
        } else {
            reopenPreview(st.context);
            if (!st.context->previewItem)
                syncPreview(st.context);
        }
        callPreview(st.context, 5);
        // The item now belongs to the caller. The context still holds its value, but running is 0,
        // so the dialog does not release it.
        result->previewItem = st.context->previewItem;
        // The preference counts file types from 1, as filterIndex does: entry 0 is stored as 1.
        PrefSetShort(isMovieKind(request->kind) ? PREF_MOVIE_TYPE : PREF_SOUND_TYPE,
                     WORD(result->filterEntry + 1));
        result->openChoice = IsDlgButtonChecked(dialog, FDLG_CHOICE_B) == BST_CHECKED;
    }
    if (kKinds[request->kind].recent)
        FDlgRememberRecentDir(request, result->path);
    else
        FDlgRememberDir(request->kind, result->path);
}

// Puts the pattern of the chosen type into the name field, "*.prz" for the extension "prz", or
// "*.*" for the all-files entry, and brings filterEntry into line with it.
void resetPattern(HWND dialog, const HookState& st) {
    int entry = FDlgCurFilter(dialog, st.request);
    if (entry >= 0 && st.request->filters) {
        std::string pattern = std::string("*.") + st.request->filters->extensions[entry];
        SetDlgItemTextA(dialog, FDLG_IDC_FILENAME, pattern.c_str());
        st.result->filterEntry = DWORD(entry);
    } else {
        SetDlgItemTextA(dialog, FDLG_IDC_FILENAME, "*.*");
        st.result->filterEntry = 0;
    }
}

// Handles the controls of the open dialog. A case that returns is finished; other controls fall
// through to the end, where the request's validate callback decides about the accept button.
void onCommand(HWND dialog, const HookState& st, int id, int code) {
    FDlgContext* c = st.context;
    switch (id) {
    case 1:
        onOK(dialog, st);
        DbgTimeMark("[DB] OK at FileOpen Dlg");
        return;
    case 2:
        st.result->cancelled = 1;
        return;
    case FDLG_PLAY:
    case FDLG_PREVIEW_BUTTON: {
        std::string name = inDialogFolder(dialog, itemText(dialog, FDLG_IDC_FILENAME));
        if (!existingPath(name)) {
            postAndShow(9486, name);
            return;
        }
        // The Preview button starts afresh: with the item released, syncPreview opens the file
        // again even if the same path was open before.
        if (id == FDLG_PREVIEW_BUTTON)
            releasePreview(c);
        std::snprintf(c->path, sizeof c->path, "%s", fullPathOf(name).c_str());
        // Play always opens a new item and then starts it with code 2; Preview only opens it and
        // has the area repainted.
        if (id == FDLG_PLAY) {
            reopenPreview(c);
            callPreview(c, 2);
        } else {
            syncPreview(c);
            InvalidateRect(GetDlgItem(dialog, FDLG_MEDIA_PREVIEW), nullptr, TRUE);
        }
        return;
    }
    case FDLG_IDC_FILETYPES:
        if (code == CBN_SELCHANGE) {
            applyFilterExt(dialog, st);
            SetDlgItemTextA(dialog, FDLG_SUMMARY, "");
            int entry = FDlgCurFilter(dialog, st.request);
            if (entry >= 0 && st.request->filters) {
                // The system dialog gets a pointer into the request's filter table, not a copy
                // made here, so the table has to outlive the dialog.
                st.ofn->lpstrDefExt = st.request->filters->extensions[entry];
                showCodePages(dialog,
                              FDlgIsTextType(st.request->filters->descriptions[entry]) != 0);
            } else {
                showCodePages(dialog, false);
            }
        }
        return;
    case FDLG_IDC_DIRECTORIES:
        if (code == LBN_DBLCLK)
            resetPattern(dialog, st);
        // Done at each notification of the directory list, so relative names resolve against the
        // folder shown. FDlgOpenFile puts the old directory back at the end.
        FSSetCurDir(itemText(dialog, FDLG_IDC_CURRENTDIR).c_str());
        return;
    case FDLG_IDC_FILES:
        if (code == LBN_SELCHANGE) {
            HWND files = GetDlgItem(dialog, FDLG_IDC_FILES);
            LRESULT sel = SendMessageA(files, LB_GETCURSEL, 0, 0);
            char name[256] = "";
            if (sel >= 0)
                SendMessageA(files, LB_GETTEXT, sel, reinterpret_cast<LPARAM>(name));
            // Media kinds come back to this path on OK and when the preview is brought up to date,
            // so it is set before any preview is opened.
            std::snprintf(c->path, sizeof c->path, "%s", inDialogFolder(dialog, name).c_str());
            if (isMovieKind(st.request->kind)) {
                std::string special = resourceString(9195, 4);
                std::string full = fullPathOf(name);
                // Files of this one extension are refused with a message if the full path has more
                // than 127 characters: 127 passes, 128 does not. Other extensions have no such
                // limit here.
                if (!special.empty() && strcasecmp(extensionOf(name).c_str(), special.c_str()) == 0 &&
                    full.size() > 127)
                    postAndShow(9419, full);
                else
                    openMediaPreview(dialog, c);
            } else if (isSoundKind(st.request->kind)) {
                reopenPreview(c);
            } else {
                showDocPreview(dialog, name, true, true);
            }
        }
        return;
    case FDLG_RECENT:
        if (code == CBN_SELCHANGE) {
            HWND combo = GetDlgItem(dialog, FDLG_RECENT);
            LRESULT sel = SendMessageA(combo, CB_GETCURSEL, 0, 0);
            char dir[512] = "";
            // The call answers the length of the text, so the test catches an error and an empty
            // entry alike; text.back() below needs at least one character.
            if (sel < 0 || SendMessageA(combo, CB_GETLBTEXT, sel, reinterpret_cast<LPARAM>(dir)) <= 0)
                return;
            FSSetCurDir(dir);
            std::string text = dir;
            if (!isSeparator(text.back()))
                text += '/';
            const char* pattern = st.ofn->lpstrFile;
            if (pattern && pattern[0] == '*' && text.size() + std::strlen(pattern) <= 255)
                text += pattern;
            SetDlgItemTextA(dialog, FDLG_IDC_FILENAME, text.c_str());
            SendMessageA(dialog, WM_COMMAND, IDOK, 0);
        }
        return;
    case FDLG_CHOICE_A:
        // The two choices are switched by hand and exclude each other. While the question flag is
        // set, picking A asks first, and a Yes (6) moves the check and the focus to B.
        CheckDlgButton(dialog, FDLG_CHOICE_A, BST_CHECKED);
        CheckDlgButton(dialog, FDLG_CHOICE_B, BST_UNCHECKED);
        if (st.result->questionFlag) {
            std::string text = tableString(2, 195), caption = tableString(23, 7);
            if (UIMessageBox(dialog, text.c_str(), caption.c_str(), 4 | 0x30, 0) == 6) {
                CheckDlgButton(dialog, FDLG_CHOICE_B, BST_CHECKED);
                CheckDlgButton(dialog, FDLG_CHOICE_A, BST_UNCHECKED);
                SetFocus(GetDlgItem(dialog, FDLG_CHOICE_B));
            }
        }
        return;
    case FDLG_CHOICE_B:
        CheckDlgButton(dialog, FDLG_CHOICE_B, BST_CHECKED);
        CheckDlgButton(dialog, FDLG_CHOICE_A, BST_UNCHECKED);
        return;
    case FDLG_IDC_HELP:
        // The -1 marks a request for help by button; the hook passes the same mark on when a
        // WM_ENTERIDLE with it reaches the dialog.
        if (HWND main = AppMainWindow())
            PostMessageA(main, WM_ENTERIDLE, static_cast<WPARAM>(-1),
                         reinterpret_cast<LPARAM>(dialog));
        return;
    default:
        break;
    }
    // Any other control: the accept button follows what the name field holds.
    if (!st.request->validate)
        return;
    if (id == FDLG_ACCEPT) {
        HWND files = GetDlgItem(dialog, FDLG_IDC_FILES);
        LRESULT sel = files ? SendMessageA(files, LB_GETCURSEL, 0, 0) : LRESULT(LB_ERR);
        std::string dir = itemText(dialog, FDLG_IDC_CURRENTDIR);
        std::string name;
        // A file selected in the list goes before the text in the name field. Either way the
        // callback gets a name with a directory, unless the typed one already contains a
        // separator.
        if (sel >= 0) {
            char item[256] = "";
            SendMessageA(files, LB_GETTEXT, sel, reinterpret_cast<LPARAM>(item));
            name = dir + "/" + item;
        } else {
            name = itemText(dialog, FDLG_IDC_FILENAME);
            if (name.find_first_of("\\/") == std::string::npos)
                name = dir + "/" + name;
        }
        // validate answers 0 to accept. Its second argument tells the two uses apart: 0 with a
        // whole name here, 1 with just an extension when the button is updated below. On
        // acceptance the name goes into the system dialog's own buffer and an OK is posted.
        if (st.request->validate(dialog, 0, name.c_str(), st.request->validateData) == 0) {
            st.result->filterEntry = DWORD(std::max(FDlgCurFilter(dialog, st.request), 0));
            std::snprintf(st.ofn->lpstrFile, st.ofn->nMaxFile, "%s", name.c_str());
            PostMessageA(dialog, WM_COMMAND, IDOK, 0);
        }
        return;
    }
    std::string text = itemText(dialog, FDLG_IDC_FILENAME);
    size_t dot = text.find('.');
    // A name without a dot or with wildcards turns the button off without asking the callback.
    bool ok = dot != std::string::npos && text.find_first_of("*?") == std::string::npos &&
              st.request->validate(dialog, 1, text.c_str() + dot + 1, st.request->validateData) == 0;
    EnableWindow(GetDlgItem(dialog, FDLG_ACCEPT), ok);
}

} // namespace

void FDlgInitRequest(DWORD kind, FDlgRequest* request, FDlgResult* result) {
    // An unknown kind becomes 0, so that it can index kKinds. filterIndex counts from 1 and
    // therefore starts at 1, not 0.
    if (kind >= FDLG_KINDS)
        kind = 0;
    *request = {};
    request->kind = kind;
    request->filterIndex = 1;
    request->filterCount = 1;
    request->initialChoice = 1;
    request->questionFlag = 1;
    *result = {};
    result->openChoice = 1;
    result->questionFlag = 1;
}

int FDlgBuildFilter(const FDlgFilterTable* table, int count, char* out, int size) {
    int at = 0;
    auto put = [&](const char* text, size_t n) {
        // Room for the text, its zero and the zero that ends the whole list must remain. With a
        // size of 10 a first text of 8 characters fits: it takes 9 bytes and the list's end the
        // tenth. A text that does not fit is not written at all.
        if (at + int(n) + 1 >= size)
            return false;
        std::memcpy(out + at, text, n);
        at += int(n);
        out[at++] = '\0';
        return true;
    };
    for (int i = 0; table && i < std::min(count, FDLG_FILTERS); ++i) {
        std::string pattern = std::string("*.") + table->extensions[i];
        // Each entry is two texts, description and pattern. The description is read for at most 40
        // characters, so one that fills its field needs no closing zero.
        if (!put(table->descriptions[i], strnlen(table->descriptions[i], 40)) ||
            !put(pattern.c_str(), pattern.size()))
            break;
    }
    if (at < size)
        out[at++] = '\0';
    return at;
}

int FDlgFindFilter(HWND dialog, const char* description) {
    HWND types = GetDlgItem(dialog, FDLG_IDC_FILETYPES);
    if (!types || !description)
        return 0;
    // Searching from -1 covers the whole list. The answer counts from 1, as nFilterIndex does: a
    // description right behind the all-files entry, at position 1, gives 2. 0 means not found.
    LRESULT found = SendMessageA(types, CB_FINDSTRINGEXACT, WPARAM(-1),
                                 reinterpret_cast<LPARAM>(description));
    return found >= 0 ? int(found) + 1 : 0;
}

int FDlgCurFilter(HWND dialog, const FDlgRequest* request) {
    HWND types = GetDlgItem(dialog, FDLG_IDC_FILETYPES);
    LRESULT sel = types ? SendMessageA(types, CB_GETCURSEL, 0, 0) : -1;
    // Position 0 is the all-files entry, and CB_ERR is -1; both give -1, no table entry.
    if (sel < 1)
        return -1;
    char text[256] = "";
    SendMessageA(types, CB_GETLBTEXT, sel, reinterpret_cast<LPARAM>(text));
    // Found by its text, not by its position in the box, and compared within both filterCount and
    // the table's size. A text the table does not have counts as entry 0.
    for (DWORD i = 0; request && request->filters && i < std::min<DWORD>(request->filterCount, FDLG_FILTERS); ++i)
        if (std::strcmp(text, request->filters->descriptions[i]) == 0)
            return int(i);
    return 0;
}

int FDlgIsTextType(const char* description) {
    if (!description || !description[0])
        return 0;
    // Text types are known by their description alone, compared exactly with two strings of the
    // language library. An empty resource string is passed over.
    for (UINT id : {8975u, 9079u}) {
        std::string text = resourceString(id, 41);
        if (!text.empty() && text == description)
            return 1;
    }
    return 0;
}

// The list numbers have to agree with the index of the Recent rows in kKinds, or a dialog would
// start from one list and store into another. 0 stands for no directory list.
int FDlgRecentListOfKind(DWORD kind) {
    switch (kind) {
    case 2: return 1;
    case 3: case 11: return 2;
    case 4: case 10: return 3;
    case 7: case 9: return 4;
    default: return 0;
    }
}

// out has to hold 256 characters. The kind's own source is asked first and the preference only if
// it gave nothing; the result may still be empty, and FDlgOpenFile then passes no directory at
// all.
void FDlgInitialDir(DWORD kind, char* out) {
    out[0] = '\0';
    const KindInfo& k = kKinds[kind < FDLG_KINDS ? kind : 0];
    switch (k.source) {
    case DirSource::Slot:
        std::strcpy(out, g_slots[k.index]);
        break;
    case DirSource::Recent:
        FDlgRecentGetName(k.index, 0, out);
        break;
    case DirSource::SystemParent:
        std::strcpy(out, g_slots[k.index]);
        if (!out[0]) {
            // No system directory here: the installation root stands in.
            char root[256] = "";
            PathGetProgramDir(root);
            std::snprintf(out, 256, "%s/%s", root, tableString(2, 110).c_str());
        }
        // These kinds leave here, so the preference below does not apply to them.
        return;
    case DirSource::Preference:
        break;
    }
    if (!out[0] && k.fallback)
        if (const char* pref = PrefGetString(k.fallback))
            std::snprintf(out, 256, "%s", pref);
}

void FDlgRememberDir(DWORD kind, const char* path) {
    if (!path || !existingPath(path))
        return;
    std::string ext = extensionOf(path);
    auto is = [&](const char* e) { return strcasecmp(ext.c_str(), e) == 0; };
    int slot = 0;
    switch (kind) {
    case 0: case 1: case 12: case 18: case 19: case 24: case 25:
        // Slot 0 is shared by the presentation kinds, and only a presentation's extension may
        // change it. Opening some other file type leaves the remembered directory as it was.
        if (!is("PRZ") && !is("PRE") && !is(resourceString(9174, 3).c_str()))
            return;
        slot = 0;
        break;
    // For these kinds the extension decides the slot: "MAS" goes to 1, "SMC" to 3 and anything
    // else to 0, so templates and presentations chosen in one dialog do not mix their directories.
    case 5: case 26: slot = is("MAS") ? 1 : is("SMC") ? 3 : 0; break;
    case 6: case 14: case 15: case 17: slot = 2; break;
    case 8: case 22: slot = 5; break;
    case 13: slot = is("SMC") ? 3 : is("MAS") ? 1 : 0; break;
    case 16: case 21: case 23: slot = 4; break;
    case 20: slot = 6; break;
    default: slot = 0; break;
    }
    char dir[256] = "";
    PathGetDir(path, dir);
    std::snprintf(g_slots[slot], sizeof g_slots[slot], "%s", dir);
}

int FDlgGetRememberedDir(int slot, char* out) {
    // A slot out of range and an empty one both answer 0 and leave out untouched. Otherwise out
    // has to hold 256 characters.
    if (slot < 0 || slot >= FDLG_SLOTS || !g_slots[slot][0])
        return 0;
    std::strcpy(out, g_slots[slot]);
    return 1;
}

void FDlgForgetRememberedDirs() {
    for (auto& slot : g_slots)
        slot[0] = '\0';
}

void FDlgRememberRecentDir(const FDlgRequest* request, const char* path) {
    // A recentValue of 0 means that the caller wants nothing recorded, and a path that no longer
    // exists is not remembered either.
    if (!request || !request->recentValue || !path || !existingPath(path))
        return;
    char dir[256] = "";
    PathGetDir(path, dir);
    FDlgRecentAdd(FDlgRecentListOfKind(request->kind), request->recentValue, dir);
}

int FDlgGetSummaryFlag() {
    // Tells whether the file last read in the running dialog may be shown; with no dialog up the
    // answer is 0.
    return g_summary ? int(g_summary->canShow) : 0;
}

int FDlgIsPreviewBusy() {
    return g_previewBusy ? 1 : 0;
}

// The hook works beside the system dialog: an answer of 0 lets the dialog go on with the message,
// 1 says that it was dealt with. WM_INITDIALOG has to come first, since it stores the record
// through which the later messages find request, result and context.
UINT_PTR FileOpenHook(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* ofn = reinterpret_cast<OPENFILENAMEA*>(lParam);
        SetWindowLongPtrA(dialog, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(ofn));
        HookState st = stateOf(dialog);
        if (st.request->filters)
            ofn->nFilterIndex = DWORD(FDlgFindFilter(dialog, st.request->filters->descriptions[0]));
        // Paired with UIEndModal in WM_DESTROY; the two calls have to stay balanced.
        UIBeginModal();
        RECT r;
        GetWindowRect(dialog, &r);
        // The rectangle may be moved here. Only its corner is used afterwards, since SWP_NOSIZE
        // keeps the size of the dialog.
        AppMoveDlgForHelp(&r);
        SetWindowPos(dialog, nullptr, r.left, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        if (kKinds[st.request->kind].recent)
            fillRecentDirs(dialog, st.request->kind);
        if (st.request->hideCheck)
            ShowWindow(GetDlgItem(dialog, FDLG_CHECK), SW_HIDE);
        else
            CheckDlgButton(dialog, FDLG_CHECK, st.request->checkState ? BST_CHECKED : BST_UNCHECKED);
        // Kind 2 starts with the accept button off; onCommand turns it on once the name field
        // holds an extension that validate accepts.
        if (st.request->kind == 2)
            EnableWindow(GetDlgItem(dialog, FDLG_ACCEPT), FALSE);
        bool second = st.request->initialChoice != 0;
        CheckDlgButton(dialog, FDLG_CHOICE_A, second ? BST_UNCHECKED : BST_CHECKED);
        CheckDlgButton(dialog, FDLG_CHOICE_B, second ? BST_CHECKED : BST_UNCHECKED);
        showCodePages(dialog, false);
        DbgTimeMark("[DB] End of WM_INITDIALOG for FileOpenHook");
        return 1;
    }
    HookState st = stateOf(dialog);
    if (!st.ofn)
        return 0;
    switch (message) {
    case WM_DESTROY:
        // running is still 1 if the dialog closes without a completed OK. The item has no new
        // owner then and has to be released here.
        if (st.context->previewItem && st.context->running)
            releasePreview(st.context);
        UIEndModal();
        return 0;
    case WM_DRAWITEM: {
        auto* item = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
        std::string name = itemText(dialog, FDLG_IDC_FILENAME);
        if (!item || (item->CtlID != FDLG_PREVIEW && item->CtlID != FDLG_MEDIA_PREVIEW) ||
            name.empty() || g_previewBusy)
            return 0;
        if (isMovieKind(st.request->kind)) {
            drawMediaPreview(dialog, st.context);
        } else {
            // The read can take a while and may bring further draw messages. The flag makes those
            // return above instead of starting a second read into the same summary record.
            g_previewBusy = true;
            showDocPreview(dialog, name, true, true);
            g_previewBusy = false;
        }
        return 1;
    }
    case WM_COMMAND:
        onCommand(dialog, st, LOWORD(wParam), HIWORD(wParam));
        return 0;
    case WM_ENTERIDLE:
        if (HWND main = AppMainWindow()) {
            // The main window hears of two cases: the -1 mark, and an idle message from a dialog
            // (0) while F1 is down without Alt. Other idle messages go no further.
            if (wParam == static_cast<WPARAM>(-1) ||
                (wParam == 0 && GetKeyState(VK_F1) < 0 && GetKeyState(VK_MENU) >= 0))
                SendMessageA(main, WM_ENTERIDLE, wParam, lParam);
        }
        return 0;
    case FDLG_MSG_RESET_PATTERN:
        // The number is also DM_GETDEFID, which the dialog manager sends on
        // Enter: only the marked post is ours.
        if (wParam != WPARAM(kResetMark) || lParam != LPARAM(kResetMark))
            return 0;
        resetPattern(dialog, st);
        return 1;
    case FDLG_MSG_ERROR:
        if (wParam == 1131) {
            char title[65] = "";
            GetWindowTextA(dialog, title, sizeof title);
            char text[512] = "";
            ErrLoadMessage(ErrResourceModule(), 9480, text, sizeof text);
            std::string name = itemText(dialog, FDLG_IDC_FILENAME);
            const char* args[] = {name.c_str()};
            char formatted[768];
            ErrFormat(formatted, sizeof formatted, text, 1, args);
            UIMessageBox(dialog, formatted, title, 0x4030, 0);
            return 1;
        }
        return 0;
    case WMU_HELPQUERY:
        // The help number goes back both through the pointer, if there is one, and as the dialog's
        // message result. A request without a number of its own uses 505.
        if (lParam)
            *reinterpret_cast<DWORD*>(lParam) = st.request->helpId ? st.request->helpId : 505;
        SetWindowLongPtrA(dialog, DWLP_MSGRESULT, st.request->helpId ? st.request->helpId : 505);
        return 1;
    case WMU_MEDIANOTIFY:
    case WMU_MEDIAEVENT: {
        int acted = 0;
        // The item gets notifications under code 14 and events under code 8. Only an event the
        // item acted on repaints the dialog.
        callPreview(st.context, message == WMU_MEDIANOTIFY ? 14 : 8, LONG_PTR(wParam), lParam, 0, 0,
                    &acted);
        if (message == WMU_MEDIAEVENT && acted)
            InvalidateRect(dialog, nullptr, TRUE);
        return 0;
    }
    default:
        return 0;
    }
}

// Answers 0 with the path in the result, or 1 if the user cancelled or the dialog could not run.
// Request, result and the context on this stack are used by the hook until the dialog returns.
int FDlgOpenFile(FDlgRequest* request, FDlgResult* result) {
    if (!request || !result)
        return 1;
    if (request->kind >= FDLG_KINDS)
        request->kind = 0;
    const KindInfo& kind = kKinds[request->kind];
    FDlgContext context{};
    context.running = 1;
    context.request = request;
    context.result = result;

    char initialDir[256] = "";
    FDlgInitialDir(request->kind, initialDir);
    // A given path goes before the remembered directory. A directory is used as it stands; of
    // anything else, an existing file or a name not yet there, only the directory part is taken.
    if (request->initialPath && request->initialPath[0] && !existingDirectory(request->initialPath))
        PathGetDir(request->initialPath, initialDir);
    else if (request->initialPath && request->initialPath[0])
        std::snprintf(initialDir, sizeof initialDir, "%s", request->initialPath);

    std::string title = tableString(23, kind.title);
    if (request->kind == 7 && request->extraTitle)
        title += request->extraTitle;

    // The file-type combo box begins with the all-files entry, as the
    // hook's filter positions expect; the table's entries follow it.
    DWORD count = std::min<DWORD>(request->filterCount, FDLG_FILTERS);
    static constexpr char kAllFiles[] = "All files (*.*)\0*.*\0";
    // The literal ends in a written zero and the compiler's own; leaving out the last byte keeps
    // two complete texts. One more zero here would end the filter list before the request's
    // entries.
    std::string filter(kAllFiles, sizeof kAllFiles - 1);
    std::string entries(46 * (count + 1) + 2, '\0');
    int used = FDlgBuildFilter(request->filters, int(count), entries.data(), int(entries.size()));
    filter.append(entries.data(), size_t(used));
    result->questionFlag = request->questionFlag;

    char file[256] = "*.";
    const char* defaultExt = "";
    if (request->filters && request->filterIndex >= 1 && request->filterIndex <= count) {
        defaultExt = request->filters->extensions[request->filterIndex - 1];
        std::snprintf(file, sizeof file, "*.%s", defaultExt);
    }

    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = request->owner ? request->owner : AppMainWindow();
    ofn.hInstance = ErrResourceModule();
    ofn.lpstrFilter = filter.c_str();
    // One more than the request's number, because the all-files entry was put in front: type 1 of
    // the request is type 2 of the dialog.
    ofn.nFilterIndex = request->filterIndex + 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = 255;
    ofn.lpstrInitialDir = initialDir[0] ? initialDir : nullptr;
    ofn.lpstrTitle = title.c_str();
    ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_ENABLETEMPLATE | OFN_ENABLEHOOK |
                OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
    ofn.lpstrDefExt = defaultExt;
    ofn.lCustData = reinterpret_cast<LPARAM>(&context);
    ofn.lpfnHook = FileOpenHook;
    ofn.lpTemplateName = MAKEINTRESOURCEA(kind.templ);

    g_summary = static_cast<FDlgSummary*>(MMAllocTemp(sizeof(FDlgSummary), 1));
    if (!g_summary)
        return 1;
    // The dialog and its hook change the current directory as the user moves about, so it is saved
    // before and restored afterwards.
    char saved[256] = "";
    FSGetCurDir(saved, sizeof saved);
    int rc = 1;
    if (UIGetOpenFileName(&ofn)) {
        // The system dialog's final name replaces the path the hook had stored.
        std::snprintf(result->path, sizeof result->path, "%s", file);
        rc = 0;
    }
    // Tested after the dialog's own answer, since a Cancel in one of the hook's questions leaves
    // the system dialog free to report success. The path is emptied so that no caller uses it.
    if (result->cancelled) {
        rc = 1;
        result->path[0] = '\0';
    }
    if (saved[0])
        FSSetCurDir(saved);
    // The preview list hangs on the record and has to go first. The pointer is then cleared, which
    // marks that no dialog is running.
    FDlgFreePreviewList(g_summary->previews);
    MMFreeTemp(g_summary);
    g_summary = nullptr;
    return rc;
}

// Replacing an existing file.

namespace {

// Lives on the stack of FDlgConfirmReplace and is reached through the dialog's user word. answer
// is the number of the button pressed: 2 cancels, 244 replaces, 254 replaces after a backup.
struct ReplaceParam {
    char name[64];
    const char* target;
    int answer;
};

} // namespace

INT_PTR FDlgReplaceDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: {
        auto* p = reinterpret_cast<ReplaceParam*>(lParam);
        SetWindowLongPtrA(dialog, GWLP_USERDATA, lParam);
        UIRaiseModalCount();
        RECT r;
        GetWindowRect(dialog, &r);
        int w = r.right - r.left, h = r.bottom - r.top;
        // Centres the dialog on the screen: 400 wide on a screen of 1024 starts at (1024 - 400) /
        // 2 = 312.
        SetWindowPos(dialog, nullptr, (GetSystemMetrics(SM_CXSCREEN) - w) / 2,
                     (GetSystemMetrics(SM_CYSCREEN) - h) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        ShowWindow(GetDlgItem(dialog, 224), SW_SHOW);
        ShowWindow(GetDlgItem(dialog, 264), SW_HIDE);
        char shown[256] = "";
        if (p && p->target) {
            char relative[256] = "";
            PathMakeRelToDefault(p->target, nullptr, nullptr, relative);
            // The name is shown relative to the default directory, and one of more than 48
            // characters is shortened for the field.
            if (std::strlen(relative) > 48)
                PathAbbreviate(relative, shown, 48);
            else
                std::strcpy(shown, relative);
        }
        SetDlgItemTextA(dialog, 224, shown);
        if (p && p->name[0])
            SetWindowTextA(dialog, p->name);
        return 1;
    }
    case WM_COMMAND: {
        auto* p = reinterpret_cast<ReplaceParam*>(GetWindowLongPtrA(dialog, GWLP_USERDATA));
        int id = LOWORD(wParam);
        if (id != 2 && id != 244 && id != 254)
            return 0;
        if (p)
            p->answer = id;
        EndDialog(dialog, id == 2 ? 0 : 1);
        return 1;
    }
    case WM_DESTROY:
        UILowerModalCount();
        return 0;
    default:
        return 0;
    }
}

// Answers 0 to go ahead, 2 if the user cancelled and 9691 if the document's own file cannot be
// written; otherwise the result of the backup. It writes nothing to the target itself.
int FDlgConfirmReplace(const char* defaultName, DocFile* doc, const char* target, int append) {
    if (!target)
        return 0;
    bool exists = existingPath(target);
    // Appending is not taken as saving a document over its own file, even if the paths are equal.
    bool ownFile = doc && !append && PathCompare(DocGetPath(doc), target) == 0;
    if (doc && exists && ownFile && !DocIsWritable(doc)) {
        postAndShow(9691, target);
        return 9691;
    }
    // The low two bits set the backup habit: 0 asks, 1 backs up without asking, the other values
    // do neither.
    int mode = PrefGetShort(PREF_BACKUP_FLAGS) & 3;
    bool backup = mode == 1;
    // A document saved over its own existing file asks only in mode 0. Another existing file, or
    // one to append to, asks in every mode. A target that does not exist never asks.
    bool ask = (append && exists) || (exists && !ownFile) || (mode == 0 && exists && !append);
    if (ask) {
        ReplaceParam p{};
        if (defaultName)
            std::snprintf(p.name, sizeof p.name, "%s", defaultName);
        p.target = target;
        // Starts as cancel, so a dialog that fails to open does not count as permission to
        // replace.
        p.answer = 2;
        UIRunDialogMain(20, FDlgReplaceDlgProc, reinterpret_cast<LPARAM>(&p));
        if (p.answer == 2)
            return 2;
        // The user's button overrides the mode: in mode 1 a plain replace (244) makes no backup.
        backup = p.answer == 254;
    }
    if (!backup)
        return 0;
    if (doc && doc->stream) {
        const char* dir = PrefGetString(PREF_BACKUP_DIR);
        // If the backup directory is missing the user is told, and the answer 0 lets the save go
        // on without a backup.
        if (dir && dir[0] && !existingDirectory(dir)) {
            postAndShow(9690, dir);
            return 0;
        }
        char name[256] = "";
        return IOBackupFile(doc->stream, name);
    }
    // With no document stream at hand the target is opened just for its backup and closed again. A
    // failure to open it is returned and stops the caller, as does a failed backup.
    if (exists && !append) {
        IOStream* s = nullptr;
        if (int rc = IOOpen(target, IO_READ | IO_RECORD_FILE, &s))
            return rc;
        char name[256] = "";
        int rc = IOBackupFile(s, name);
        IOClose(s, TRUE);
        return rc;
    }
    return 0;
}

// The save dialog.

namespace {

constexpr UINT kSaveTemplate = 9065;

struct SaveContext {
    FDlgSaveRequest* request;
    FDlgSaveResult* result;
};

SaveContext* saveContextOf(HWND dialog) {
    auto* ofn = reinterpret_cast<OPENFILENAMEA*>(GetWindowLongPtrA(dialog, GWLP_USERDATA));
    return ofn ? reinterpret_cast<SaveContext*>(ofn->lCustData) : nullptr;
}

bool optionAllowed(const FDlgSaveRequest* request, int entry) {
    // The list of types with options ends at the first negative number; a null list allows none.
    for (const LONG* t = request->optionTypes; t && *t >= 0; ++t)
        if (*t == entry)
            return true;
    return false;
}

// The entry the file-type combo box shows (the all-files entry first).
int saveEntry(HWND dialog) {
    LRESULT sel = SendDlgItemMessageA(dialog, FDLG_IDC_FILETYPES, CB_GETCURSEL, 0, 0);
    // Takes off the all-files entry: position 1 is table entry 0. Unlike FDlgCurFilter this gives
    // 0, not -1, for all files or no selection, so the result can always index the table.
    return sel >= 1 ? int(sel) - 1 : 0;
}

void saveTypeChanged(HWND dialog, SaveContext* c) {
    int entry = saveEntry(dialog);
    const char* ext = c->request->filters ? c->request->filters->extensions[entry] : "";
    std::string name = itemText(dialog, FDLG_IDC_FILENAME);
    size_t dot = name.find_last_of('.');
    // "talk.old" becomes "talk.prz" when "prz" is chosen. A name without a dot and one with
    // wildcards stay as they are.
    if (dot != std::string::npos && name.find_first_of("*?") == std::string::npos)
        name = name.substr(0, dot + 1) + ext;
    // Setting the field reports a change of it, which comes back here.
    static bool setting = false;
    if (!setting && name != itemText(dialog, FDLG_IDC_FILENAME)) {
        setting = true;
        SetDlgItemTextA(dialog, FDLG_IDC_FILENAME, name.c_str());
        setting = false;
    }
    EnableWindow(GetDlgItem(dialog, FDLG_SAVE_OPTIONS), optionAllowed(c->request, entry));
    // The check box belongs to one document type only. Hiding it also keeps its state out of the
    // result, because OK reads it only while it is visible.
    bool document = strcasecmp(ext, resourceString(9174, 3).c_str()) == 0;
    ShowWindow(GetDlgItem(dialog, FDLG_SAVE_CHECK), document ? SW_SHOW : SW_HIDE);
}

// A typed extension, also "*.*" and "???", picks the file type it names.
void saveMatchType(HWND dialog, SaveContext* c) {
    std::string name = itemText(dialog, FDLG_IDC_FILENAME);
    std::string ext = extensionOf(name);
    if (ext.empty() || ext == "*" || ext == "???")
        return;
    int count = int(std::min<DWORD>(c->request->filterCount, FDLG_FILTERS));
    int entry = FDlgFindExt(c->request->filters, count, ext.c_str());
    if (entry < 0)
        return;
    c->request->filters->marks[entry] = 1;
    // One more than the table entry, for the all-files entry in front. CB_SETCURSEL sends no
    // CBN_SELCHANGE, so the rest of the dialog is brought up to date by a direct call.
    SendDlgItemMessageA(dialog, FDLG_IDC_FILETYPES, CB_SETCURSEL, WPARAM(entry + 1), 0);
    saveTypeChanged(dialog, c);
}

} // namespace

void FDlgInitSaveRequest(DWORD kind, FDlgSaveRequest* request, FDlgSaveResult* result) {
    *request = {};
    request->kind = kind < FDLG_KINDS ? kind : 0;
    request->helpId = 527;
    request->filterCount = 1;
    request->filterIndex = 1;
    *result = {};
}

void FDlgDefaultDir(DWORD kind, char* out) {
    const char* pref = PrefGetString(kind == 3 ? PREF_TEMPLATE_DIR : PREF_WORKING_DIR);
    std::snprintf(out, 256, "%s", pref ? pref : "");
}

// Ignores case and takes the first match. A null table or extension gives -1, so a caller that
// gets an entry knows the table exists.
int FDlgFindExt(const FDlgFilterTable* table, int count, const char* ext) {
    for (int i = 0; table && ext && i < std::min(count, FDLG_FILTERS); ++i)
        if (strcasecmp(table->extensions[i], ext) == 0)
            return i;
    return -1;
}

// The save dialog's counterpart of FileOpenHook, with a smaller context. It too answers 0 to OK
// and Cancel, so the system dialog finishes them after the result has been filled in.
UINT_PTR FileSaveHook(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrA(dialog, GWLP_USERDATA, lParam);
        SaveContext* c = saveContextOf(dialog);
        UIBeginModal();
        CheckDlgButton(dialog, FDLG_SAVE_CHECK, c->request->checkState ? BST_CHECKED : BST_UNCHECKED);
        saveTypeChanged(dialog, c);
        return 1;
    }
    SaveContext* c = saveContextOf(dialog);
    if (!c)
        return 0;
    switch (message) {
    case WM_DESTROY:
        UIEndModal();
        return 0;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK: {
            // Runs before the entry is read: a typed extension may still change the type, and the
            // entry has to be the one the name stands for.
            saveMatchType(dialog, c);
            int entry = saveEntry(dialog);
            std::string name = itemText(dialog, FDLG_IDC_FILENAME);
            if (!name.empty() && name.find_first_of("*?") == std::string::npos &&
                extensionOf(name).empty() && c->request->filters) {
                // The field itself is changed, because the system dialog reads its text after
                // this: "talk" with "prz" chosen becomes "talk.prz".
                name += std::string(".") + c->request->filters->extensions[entry];
                SetDlgItemTextA(dialog, FDLG_IDC_FILENAME, name.c_str());
            }
            c->result->filterEntry = DWORD(entry);
            if (IsWindowVisible(GetDlgItem(dialog, FDLG_SAVE_CHECK)))
                c->result->checkState = IsDlgButtonChecked(dialog, FDLG_SAVE_CHECK) == BST_CHECKED;
            return 0;
        }
        case IDCANCEL:
            c->result->cancelled = 1;
            return 0;
        case FDLG_IDC_FILETYPES:
            if (HIWORD(wParam) == CBN_SELCHANGE)
                saveTypeChanged(dialog, c);
            return 0;
        case FDLG_IDC_FILENAME:
            if (HIWORD(wParam) == EN_CHANGE)
                saveMatchType(dialog, c);
            return 0;
        case FDLG_IDC_FILES:
            if (HIWORD(wParam) == LBN_SELCHANGE) {
                HWND files = GetDlgItem(dialog, FDLG_IDC_FILES);
                LRESULT sel = SendMessageA(files, LB_GETCURSEL, 0, 0);
                char name[256] = "";
                if (sel >= 0)
                    SendMessageA(files, LB_GETTEXT, sel, reinterpret_cast<LPARAM>(name));
                showDocPreview(dialog, name, true, true);
            }
            return 0;
        default:
            return 0;
        }
    case WMU_HELPQUERY:
        SetWindowLongPtrA(dialog, DWLP_MSGRESULT, c->request->helpId);
        return 1;
    default:
        return 0;
    }
}

// Answers 0 with the path, else 1 with an empty path. It does not ask about replacing a file;
// FDlgConfirmReplace does that for a caller who wants it.
int FDlgSaveFile(FDlgSaveRequest* request, FDlgSaveResult* result) {
    if (!request || !result)
        return 1;
    SaveContext context{request, result};
    char dir[256] = "";
    char file[256] = "";
    if (request->initialName && request->initialName[0]) {
        // The given name is split: its directory is where the dialog opens, the rest fills the
        // name field. A name without a directory falls back to the kind's default one.
        PathGetDir(request->initialName, dir);
        std::snprintf(file, sizeof file, "%s", PathFindFileName(request->initialName));
    }
    if (!dir[0])
        FDlgDefaultDir(request->kind, dir);

    DWORD count = std::min<DWORD>(request->filterCount, FDLG_FILTERS);
    static constexpr char kAllFiles[] = "All files (*.*)\0*.*\0";
    std::string filter(kAllFiles, sizeof kAllFiles - 1);
    std::string entries(46 * (count + 1) + 2, '\0');
    int used = FDlgBuildFilter(request->filters, int(count), entries.data(), int(entries.size()));
    filter.append(entries.data(), size_t(used));
    const char* defaultExt = "";
    if (request->filters && request->filterIndex >= 1 && request->filterIndex <= count)
        defaultExt = request->filters->extensions[request->filterIndex - 1];
    std::string title = tableString(23, 460);

    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = request->owner ? request->owner : AppMainWindow();
    ofn.hInstance = ErrResourceModule();
    ofn.lpstrFilter = filter.c_str();
    ofn.nFilterIndex = request->filterIndex + 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = 255;
    ofn.lpstrInitialDir = dir[0] ? dir : nullptr;
    ofn.lpstrTitle = title.c_str();
    ofn.Flags = OFN_PATHMUSTEXIST | OFN_ENABLETEMPLATE | OFN_ENABLEHOOK | OFN_HIDEREADONLY;
    ofn.lpstrDefExt = defaultExt;
    ofn.lCustData = reinterpret_cast<LPARAM>(&context);
    ofn.lpfnHook = FileSaveHook;
    ofn.lpTemplateName = MAKEINTRESOURCEA(kSaveTemplate);

    // Unlike in FDlgOpenFile, a failed allocation does not stop the dialog; showDocPreview then
    // just shows nothing.
    g_summary = static_cast<FDlgSummary*>(MMAllocTemp(sizeof(FDlgSummary), 1));
    char saved[256] = "";
    FSGetCurDir(saved, sizeof saved);
    int rc = 1;
    if (UIGetSaveFileName(&ofn) && !result->cancelled) {
        std::snprintf(result->path, sizeof result->path, "%s", file);
        rc = 0;
        // A document that may not be written cannot be saved over its own file. The message is
        // shown here, and the path is emptied below as after a cancel.
        if (request->doc && PathCompare(DocGetPath(request->doc), result->path) == 0 &&
            !DocIsWritable(request->doc)) {
            postAndShow(9691, result->path);
            rc = 1;
        }
    }
    if (rc != 0)
        result->path[0] = '\0';
    if (saved[0])
        FSSetCurDir(saved);
    if (g_summary) {
        FDlgFreePreviewList(g_summary->previews);
        MMFreeTemp(g_summary);
        g_summary = nullptr;
    }
    return rc;
}

int FDlgAskSaveFormat(HWND owner) {
    char text[512] = "";
    ErrLoadMessage(ErrResourceModule(), 9703, text, sizeof text);
    std::string caption = resourceString(9305);
    int answer = UIMessageBox(owner, text, caption.empty() ? tableString(23, 460).c_str() : caption.c_str(),
                              3 | 0x20, 0);
    // Cancel becomes 9685; Yes and No come back as the message box gave them, 6 and 7.
    return answer == 2 ? 9685 : answer;
}

int FDlgAskSaveMode(HWND owner) {
    std::string text = resourceString(9301);
    int answer = UIMessageBox(owner, text.c_str(), tableString(23, 460).c_str(), 3 | 0x20, 0);
    return answer == 2 ? 9685 : answer;
}

namespace {

// Files of one extension in a folder: names without extension, the
// extension packed in the item data; "SMC" files keep their full name.
std::vector<std::pair<std::string, std::string>> filesOf(const char* dir, const char* ext) {
    std::vector<std::pair<std::string, std::string>> out;
    std::string pattern = std::string(dir) + "/*." + ext;
    WIN32_FIND_DATAA found{};
    HANDLE find = FindFirstFileA(pattern.c_str(), &found);
    if (find == INVALID_HANDLE_VALUE)
        return out;
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            continue;
        std::string name = found.cFileName;
        std::string e = extensionOf(name);
        // "plan.mas" is listed as "plan" with "mas" beside it, while "plan.smc" keeps its full
        // name. The extra 1 taken off is the dot.
        if (strcasecmp(e.c_str(), "SMC") != 0 && !e.empty())
            name = name.substr(0, name.size() - e.size() - 1);
        out.emplace_back(name, e);
    } while (FindNextFileA(find, &found));
    FindClose(find);
    // The search promises no order, so the files are sorted by name and, for equal names, by
    // extension.
    std::sort(out.begin(), out.end());
    return out;
}

// Puts up to three characters into one number, the first in the lowest byte: "mas" (6D, 61, 73)
// becomes 0x73616D. Further characters are dropped.
LPARAM packExt(const std::string& ext) {
    DWORD v = 0;
    for (size_t i = 0; i < ext.size() && i < 3; ++i)
        v |= DWORD(BYTE(ext[i])) << (8 * i);
    return LPARAM(v);
}

// The reverse of packExt; ext has to hold four characters. A shorter extension left zero bytes in
// the number, which end the text early.
void unpackExt(LPARAM packed, char* ext) {
    for (int i = 0; i < 3; ++i)
        ext[i] = char((DWORD(packed) >> (8 * i)) & 0xFF);
    ext[3] = '\0';
}

// The messages for combo boxes and list boxes differ only in number, so they are passed as
// template arguments. The answer is the number of files found, even if the control refused one.
template <UINT Add, UINT SetData, UINT Select, UINT FindExact>
int fillFiles(HWND control, const char* dir, const char* ext, const char* select) {
    if (!control || !dir || !ext)
        return 0;
    int n = 0;
    for (const auto& [name, e] : filesOf(dir, ext)) {
        LRESULT at = SendMessageA(control, Add, 0, reinterpret_cast<LPARAM>(name.c_str()));
        // The extension goes to the position the control answered, since a sorting control may not
        // place the text last.
        if (at >= 0)
            SendMessageA(control, SetData, WPARAM(at), packExt(e));
        ++n;
    }
    if (select) {
        LRESULT at = SendMessageA(control, FindExact, WPARAM(-1), reinterpret_cast<LPARAM>(select));
        // A name that is not in the control selects the first entry instead. A null select leaves
        // the selection alone.
        SendMessageA(control, Select, at >= 0 ? WPARAM(at) : 0, 0);
    }
    return n;
}

} // namespace

int FDlgFillComboFiles(HWND combo, const char* dir, const char* ext, const char* select) {
    return fillFiles<CB_ADDSTRING, CB_SETITEMDATA, CB_SETCURSEL, CB_FINDSTRINGEXACT>(combo, dir, ext,
                                                                                  select);
}

int FDlgFillListFiles(HWND list, const char* dir, const char* ext, const char* select) {
    return fillFiles<LB_ADDSTRING, LB_SETITEMDATA, LB_SETCURSEL, LB_FINDSTRINGEXACT>(list, dir, ext,
                                                                                  select);
}

int FDlgGetComboFile(HWND combo, int index, char* name, char* ext) {
    // An index out of range gives an error below 0; the answer is 0 then and ext stays untouched.
    // name has to be long enough for any entry.
    if (!combo || SendMessageA(combo, CB_GETLBTEXT, WPARAM(index), reinterpret_cast<LPARAM>(name)) < 0)
        return 0;
    unpackExt(SendMessageA(combo, CB_GETITEMDATA, WPARAM(index), 0), ext);
    return 1;
}

int FDlgGetListFile(HWND list, int index, char* name, char* ext) {
    if (!list || SendMessageA(list, LB_GETTEXT, WPARAM(index), reinterpret_cast<LPARAM>(name)) < 0)
        return 0;
    // The first row may hold a special text, string 598 of table 2, in place of a file. It is
    // answered as string 457 with an empty extension, and its item data is not read.
    if (index == 0 && tableString(2, 598) == name) {
        std::strcpy(name, tableString(2, 457).c_str());
        ext[0] = '\0';
        return 1;
    }
    unpackExt(SendMessageA(list, LB_GETITEMDATA, WPARAM(index), 0), ext);
    return 1;
}

void FDlgShowSummaryTitle(HWND control, const char* path) {
    auto* summary = static_cast<FDlgSummary*>(MMAllocTemp(sizeof(FDlgSummary), 1));
    const char* title = "";
    // Only the title is wanted, so the short read is used. On any failure the control gets an
    // empty text instead of keeping the last file's title.
    if (summary && path && FDlgReadSummary(path, summary, FDLG_READ_SUMMARY) == 0)
        title = summary->title;
    // title may point into the summary record, so the control has to receive it before the record
    // is freed.
    SetWindowTextA(control, title);
    if (summary) {
        FDlgFreePreviewList(summary->previews);
        MMFreeTemp(summary);
    }
}
