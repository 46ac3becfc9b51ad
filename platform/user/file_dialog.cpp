// The common file dialogs, GetOpenFileName and GetSaveFileName, over the
// Linux file system, built from the standard controls.
//
// Paths are native: "/" separates directories and there are no drives; the
// drive combo box lists the current directory and its ancestors instead.
// Names reach the controls in the process code page and the file system in
// UTF-8.
//
// The dialog is our own template built in code. With OFN_ENABLETEMPLATE
// (hInstance + lpTemplateName) or OFN_ENABLETEMPLATEHANDLE (hInstance is the
// template) the caller's template joins it: a template that holds the file
// name field (258) replaces the standard layout and supplies every control
// it wants; any other template is laid out below the standard controls,
// which it may replace one by one by using their ids. With OFN_ENABLEHOOK
// the hook sees every message of the dialog before the dialog's own
// handling and stops it by answering nonzero; its WM_INITDIALOG comes after
// the dialog filled its controls and carries the OPENFILENAME. On OK the
// hook is asked with FILEOKSTRING (nonzero refuses the name); a selection in
// the file list is reported with LBSELCHSTRING.
//
// Multiple selection (OFN_ALLOWMULTISELECT) answers the directory and then
// each name, NUL-separated and ended by two NULs; nFileOffset points at the
// first name. A single choice is one full path.
#include "platform/user/control_common.h"
#include "platform/user/dialog_manager.h"

#include "platform/kernel/code_page.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <strings.h>
#include <vector>

namespace platform::resources {
// Finds a resource by module, type and name. Run treats an empty span as "not found" and reports
// CDERR_FINDRESFAILURE.
std::span<const BYTE> bytes(HMODULE module, LPCSTR type, LPCSTR name);
}

namespace platform::user {

namespace {

// One value for the whole process, read by CommDlgExtendedError. Run clears it on entry, so 0
// after a FALSE answer means the user cancelled rather than that something failed.
DWORD g_lastError = 0;

// The labels have ids of their own so that MergeTemplate can drop one when the caller's template
// brings an item with the same id.
constexpr int kLabelName = 1090;
constexpr int kLabelFolders = 1091;
constexpr int kLabelTypes = 1092;
constexpr int kLabelPlaces = 1093;

// One entry of the file type list. An entry whose pattern list came out empty matches every name,
// see Matches.
struct Filter {
    std::string description;
    std::vector<std::string> patterns;
};

// State of one dialog. It lives on the stack of Run, which blocks until the dialog ends; the
// window reaches it through a property, so it needs no freeing.
struct FileDialog {
    // The caller's record, not a copy: the filter index, the flags and the file buffer are written
    // straight into it.
    OPENFILENAMEA* ofn = nullptr;
    bool save = false;
    std::string dir; // native, process code page, no trailing "/" except the root
    std::vector<Filter> filters;
    // Comes from the chosen filter, or from wildcards typed in the name field or passed in
    // lpstrFile. Empty lets every name through.
    std::vector<std::string> pattern; // in use
    // The three message numbers are registered by name at run time. Each is tested for 0 before
    // use, so a message that could not be registered is not sent.
    UINT fileOkMsg = 0;
    UINT selChangeMsg = 0;
    UINT helpMsg = 0;
};

// Paths are converted only at the system calls (stat, opendir, chdir); everything kept in
// FileDialog stays in the process code page.
std::string ToFs(const std::string& s) {
    return platform::hostName(s);
}
std::string FromFs(const std::string& s) {
    return platform::nativeName(s);
}

// stat follows symbolic links, so a link to a directory counts as one. Any failure, a missing path
// or no permission, answers false.
bool IsDir(const std::string& path) {
    struct stat st {};
    return ::stat(ToFs(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
// True for directories as well as files.
bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(ToFs(path).c_str(), &st) == 0;
}

// An absolute name ignores dir: Join("/usr", "/tmp/a") is "/tmp/a". The test for a trailing "/"
// keeps the root from doubling it: Join("/", "tmp") is "/tmp".
std::string Join(const std::string& dir, const std::string& name) {
    if (name.empty())
        return dir;
    if (name[0] == '/')
        return name;
    if (dir.empty() || dir.back() == '/')
        return dir + name;
    return dir + "/" + name;
}

// Removes "." and ".." components and repeated separators.
std::string Normalize(const std::string& path) {
    // Works on the text alone and does not resolve links. "/a/./b//../c" pushes a and b, ".." pops
    // b, and the result is "/a/c". A ".." at the root is dropped, and the result starts with "/"
    // even for relative input, so callers join with the current directory first.
    std::vector<std::string> parts;
    size_t i = 0;
    // "<=" lets the last component through when no "/" follows it. At i == size the part is empty
    // and gets skipped, then i passes the end.
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos)
            j = path.size();
        std::string part = path.substr(i, j - i);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string out;
    for (const auto& p : parts)
        out += "/" + p;
    return out.empty() ? "/" : out;
}

// "/a/b" gives "/a", "/a" gives "/", and a name without a slash gives an empty string, which
// callers must not take for the root.
std::string DirOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool HasWildcards(const std::string& s) {
    return s.find_first_of("*?") != std::string::npos;
}

// "*.c; *.h" gives "*.c" and "*.h". Spaces around a pattern are cut, spaces inside it stay, and
// empty pieces as in "a;;b" are skipped.
std::vector<std::string> SplitPatterns(const std::string& s) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i <= s.size()) {
        size_t j = s.find(';', i);
        if (j == std::string::npos)
            j = s.size();
        std::string p = s.substr(i, j - i);
        while (!p.empty() && p.front() == ' ')
            p.erase(p.begin());
        while (!p.empty() && p.back() == ' ')
            p.pop_back();
        if (!p.empty())
            out.push_back(p);
        i = j + 1;
    }
    return out;
}

std::vector<Filter> ParseFilters(LPCSTR text) {
    std::vector<Filter> out;
    if (!text)
        return out;
    // "Text\0*.txt;*.log\0All\0*.*\0\0" yields two filters, the first with two patterns. At most
    // 256 pairs are read.
    const char* p = text;
    // Pairs of NUL-terminated texts, ended by an empty one.
    for (int guard = 0; *p && guard < 256; ++guard) {
        Filter f;
        f.description = p;
        p += std::strlen(p) + 1;
        // A description with no pattern text after it ends the list and is itself dropped.
        if (!*p)
            break;
        f.patterns = SplitPatterns(p);
        p += std::strlen(p) + 1;
        out.push_back(std::move(f));
    }
    return out;
}

bool Matches(const std::vector<std::string>& patterns, const std::string& name) {
    if (patterns.empty())
        return true;
    for (const auto& p : patterns) {
        // "*.*" has to match names without a dot, such as "README", which fnmatch would refuse
        // because it takes the dot literally.
        if (p == "*.*" || p == "*")
            return true;
        // Case is ignored as callers of this API expect. FNM_PERIOD makes a leading dot match only
        // a dot written in the pattern.
        if (fnmatch(p.c_str(), name.c_str(), FNM_CASEFOLD | FNM_PERIOD) == 0)
            return true;
    }
    return false;
}

// Null until WM_INITDIALOG has stored the state and again after WM_NCDESTROY; FileDlgProc leaves
// such messages alone.
FileDialog* StateOf(HWND dlg) {
    return reinterpret_cast<FileDialog*>(GetPropA(dlg, "#pgt.filedialog"));
}

// Rebuilds the lists, the directory text and the ancestor combo from d->dir and d->pattern, so
// callers set those first. The list boxes and the combo may be null, since a caller's full
// template can leave them out.
void Fill(HWND dlg, FileDialog* d) {
    HWND files = GetDlgItem(dlg, FDLG_IDC_FILES);
    HWND dirs = GetDlgItem(dlg, FDLG_IDC_DIRECTORIES);
    HWND places = GetDlgItem(dlg, FDLG_IDC_DRIVES);
    if (files)
        SendMessageA(files, LB_RESETCONTENT, 0, 0);
    if (dirs) {
        SendMessageA(dirs, LB_RESETCONTENT, 0, 0);
        // The root has no parent to go to, so it gets no ".." entry.
        if (d->dir != "/")
            SendMessageA(dirs, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(".."));
    }
    if (DIR* h = ::opendir(ToFs(d->dir).c_str())) {
        while (dirent* e = ::readdir(h)) {
            std::string name = FromFs(e->d_name);
            if (name == "." || name == "..")
                continue;
            bool hidden = name[0] == '.';
            // Asks stat instead of the entry's type field, so that a link to a directory lands in
            // the folder list.
            bool isDir = IsDir(Join(d->dir, name));
            // Patterns apply to files only: folders stay visible under any filter, or the user
            // could not browse through them. Names starting with a dot appear in neither list.
            if (isDir && dirs && !hidden)
                SendMessageA(dirs, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
            else if (!isDir && files && !hidden && Matches(d->pattern, name))
                SendMessageA(files, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
        }
        ::closedir(h);
    }
    SetDlgItemTextA(dlg, FDLG_IDC_CURRENTDIR, d->dir.c_str());
    if (places) {
        SendMessageA(places, CB_RESETCONTENT, 0, 0);
        // Each step cuts the path at the next "/". For "/usr/share" the combo gets "/", "/usr" and
        // "/usr/share"; for the root the loop does not run and "/" stands alone.
        std::string at = "/";
        SendMessageA(places, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("/"));
        size_t i = 1;
        while (i < d->dir.size()) {
            size_t j = d->dir.find('/', i);
            if (j == std::string::npos)
                j = d->dir.size();
            at = d->dir.substr(0, j);
            SendMessageA(places, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(at.c_str()));
            i = j + 1;
        }
        // The last entry added is the current directory itself, so that one is selected.
        LRESULT n = SendMessageA(places, CB_GETCOUNT, 0, 0);
        SendMessageA(places, CB_SETCURSEL, WPARAM(n - 1), 0);
    }
}

// Tests the target before touching the state, so a failed change leaves directory and lists as
// they were. Choosing ".." works through Normalize: "/usr/share/.." becomes "/usr".
bool ChangeDir(HWND dlg, FileDialog* d, const std::string& to) {
    std::string n = Normalize(to);
    if (!IsDir(n))
        return false;
    d->dir = n;
    Fill(dlg, d);
    return true;
}

// The reverse of SplitPatterns: "*.c" and "*.h" become "*.c;*.h", a text that OnOk can split
// again.
std::string PatternText(const std::vector<std::string>& patterns) {
    std::string s;
    for (const auto& p : patterns)
        s += (s.empty() ? "" : ";") + p;
    return s;
}

// CB_GETCURSEL answers a negative value when nothing is selected, which the range test drops. The
// record counts filters from 1, the combo from 0. The index is stored at once, not only on OK.
void SelectFilter(HWND dlg, FileDialog* d, int index) {
    if (index < 0 || index >= int(d->filters.size()))
        return;
    d->pattern = d->filters[size_t(index)].patterns;
    d->ofn->nFilterIndex = DWORD(index + 1);
    Fill(dlg, d);
}

// Answers 0 when there is no hook, which callers read as "not handled, not refused".
UINT_PTR CallHook(HWND dlg, FileDialog* d, UINT msg, WPARAM w, LPARAM l) {
    if (!(d->ofn->Flags & OFN_ENABLEHOOK) || !d->ofn->lpfnHook)
        return 0;
    return d->ofn->lpfnHook(dlg, msg, w, l);
}

void Complain(HWND dlg, const std::string& text, UINT type = MB_OK | MB_ICONEXCLAMATION) {
    std::string title = WindowText(dlg);
    MessageBoxA(dlg, text.c_str(), title.c_str(), type);
}

// Writes the result into the caller's record; false when the buffer is
// too small (its first two bytes then hold the size needed).
bool WriteResult(FileDialog* d, const std::vector<std::string>& names, bool readOnly) {
    OPENFILENAMEA* o = d->ofn;
    std::string out;
    WORD fileOffset = 0, extOffset = 0;
    // Names "a" and "b" in "/tmp" give "/tmp\0a\0b\0" with fileOffset 5, just past the directory's
    // NUL. The extension offset stays 0 for several names.
    if (names.size() > 1) {
        out = d->dir;
        out.push_back('\0');
        fileOffset = WORD(out.size());
        for (const auto& n : names) {
            out += n;
            out.push_back('\0');
        }
    } else {
        // names must not be empty here. "/tmp/a.txt" has its last slash at 4 and its dot at 6, so
        // fileOffset is 5 and extOffset 7.
        out = Join(d->dir, names.front());
        size_t slash = out.rfind('/');
        fileOffset = WORD(slash + 1);
        size_t dot = out.rfind('.');
        // A dot before the last slash belongs to a directory: "/a.d/b" has no extension and gets
        // 0.
        extOffset = dot != std::string::npos && dot > slash ? WORD(dot + 1) : WORD(0);
    }
    // Ends a single path, or adds the second NUL that closes a list of names. It is part of the
    // size compared with nMaxFile.
    out.push_back('\0');
    if (out.size() > o->nMaxFile) {
        if (o->nMaxFile >= 2) {
            // The size is reported in a WORD, so larger needs are capped at 0xFFFF. memcpy avoids
            // assuming that the char buffer is aligned for a WORD.
            WORD need = WORD(std::min<size_t>(out.size(), 0xFFFF));
            std::memcpy(o->lpstrFile, &need, sizeof(need));
        }
        g_lastError = FNERR_BUFFERTOOSMALL;
        return false;
    }
    std::memcpy(o->lpstrFile, out.data(), out.size());
    o->nFileOffset = fileOffset;
    o->nFileExtension = extOffset;
    if (o->lpstrFileTitle && o->nMaxFileTitle > 0) {
        std::string title = names.front();
        // Cuts the title to leave room for its NUL; a short title buffer is not an error, unlike a
        // short file buffer.
        size_t n = std::min<size_t>(title.size(), o->nMaxFileTitle - 1);
        std::memcpy(o->lpstrFileTitle, title.data(), n);
        o->lpstrFileTitle[n] = 0;
    }
    if (readOnly)
        o->Flags |= OFN_READONLY;
    else
        o->Flags &= ~DWORD(OFN_READONLY);
    o->Flags &= ~DWORD(OFN_EXTENSIONDIFFERENT);
    // The offset points past the dot, so lpstrDefExt is compared without one, ignoring case. Names
    // without an extension, and multiple results, leave the flag clear.
    if (o->lpstrDefExt && *o->lpstrDefExt && extOffset &&
        strcasecmp(out.c_str() + extOffset, o->lpstrDefExt) != 0)
        o->Flags |= OFN_EXTENSIONDIFFERENT;
    return true;
}

std::string ListText(HWND list, LRESULT i) {
    LRESULT len = SendMessageA(list, LB_GETTEXTLEN, WPARAM(i), 0);
    if (len < 0)
        return {};
    // LB_GETTEXT also writes a NUL, so the string is one longer for the call and then cut back.
    std::string t(size_t(len) + 1, '\0');
    SendMessageA(list, LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(t.data()));
    t.resize(size_t(len));
    return t;
}

std::vector<std::string> SelectedFiles(HWND dlg) {
    std::vector<std::string> names;
    HWND files = GetDlgItem(dlg, FDLG_IDC_FILES);
    if (!files)
        return names;
    LRESULT count = SendMessageA(files, LB_GETSELCOUNT, 0, 0);
    // LB_GETSELCOUNT answers LB_ERR on a single-selection list. That tells the two list styles
    // apart, whichever template supplied the control.
    if (count == LB_ERR) {
        LRESULT i = SendMessageA(files, LB_GETCURSEL, 0, 0);
        if (i >= 0)
            names.push_back(ListText(files, i));
        return names;
    }
    std::vector<INT> items(size_t(std::max<LRESULT>(count, 0)));
    SendMessageA(files, LB_GETSELITEMS, WPARAM(items.size()),
                 reinterpret_cast<LPARAM>(items.data()));
    for (INT i : items)
        names.push_back(ListText(files, i));
    return names;
}

// Shows a text in the file name field, selected, so that typing replaces it.
void SetNameField(HWND dlg, const std::string& text) {
    SetDlgItemTextA(dlg, FDLG_IDC_FILENAME, text.c_str());
    SendDlgItemMessageA(dlg, FDLG_IDC_FILENAME, EM_SETSEL, 0, -1);
}

// Tries the meanings of OK in turn: open the focused folder, take a multiple selection, apply
// wildcards, enter a directory, and only then accept a file name. The early cases refresh or
// complain and keep the dialog open; only a finished answer, or one too long for the buffer, ends
// it.
void OnOk(HWND dlg, FileDialog* d) {
    OPENFILENAMEA* o = d->ofn;
    // Enter in the folder list opens the folder.
    HWND dirs = GetDlgItem(dlg, FDLG_IDC_DIRECTORIES);
    if (dirs && GetFocus() == dirs) {
        LRESULT i = SendMessageA(dirs, LB_GETCURSEL, 0, 0);
        if (i >= 0) {
            ChangeDir(dlg, d, Join(d->dir, ListText(dirs, i)));
            return;
        }
    }
    std::string name = WindowText(GetDlgItem(dlg, FDLG_IDC_FILENAME));
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    while (!name.empty() && name.front() == ' ')
        name.erase(name.begin());
    std::vector<std::string> names;
    // Matches StandardTemplate, which gives the list extended selection only when opening.
    bool multi = (o->Flags & OFN_ALLOWMULTISELECT) && !d->save;
    if (multi) {
        std::vector<std::string> sel = SelectedFiles(dlg);
        // The selection counts only while the name field still seems to show it: empty, equal to
        // the first name, or holding a space as OnFileSelection writes it. Another single name
        // typed over it wins. One selected file takes the ordinary path below.
        if (sel.size() > 1 &&
            (name.empty() || name == sel.front() || name.find(' ') != std::string::npos))
            names = sel;
    }
    if (names.empty()) {
        if (name.empty())
            return;
        if (HasWildcards(name)) {
            std::string full = Join(d->dir, name);
            std::string dir = DirOf(full);
            // The pattern is replaced only after the directory change succeeded, so a wrong path
            // leaves the old filter in force.
            if (!dir.empty() && dir != d->dir && !ChangeDir(dlg, d, dir)) {
                Complain(dlg, dir + "\nPath not found.");
                return;
            }
            d->pattern = SplitPatterns(NameOf(full));
            Fill(dlg, d);
            SetNameField(dlg, NameOf(full));
            return;
        }
        std::string full = Normalize(Join(d->dir, name));
        // Normalize removes a trailing "/", so the typed name is tested for it: "foo/" asks for a
        // directory and must not be accepted as a file called "foo".
        if (IsDir(full) || name.back() == '/') {
            if (!ChangeDir(dlg, d, full))
                Complain(dlg, full + "\nPath not found.");
            else
                SetNameField(dlg, PatternText(d->pattern));
            return;
        }
        std::string dir = DirOf(full);
        std::string leaf = NameOf(full);
        // With default extension "txt", "notes" becomes "notes.txt". When opening, an existing
        // "notes" is taken as typed; when saving, the extension is added even then.
        if (o->lpstrDefExt && *o->lpstrDefExt && leaf.find('.') == std::string::npos &&
            !(Exists(full) && !d->save))
            leaf += std::string(".") + o->lpstrDefExt;
        if (!IsDir(dir)) {
            Complain(dlg, dir + "\nPath not found. Check the path and try again.");
            return;
        }
        // The checks below use the name with its default extension, the same name the caller will
        // receive.
        std::string path = Join(dir, leaf);
        if (!d->save && (o->Flags & OFN_FILEMUSTEXIST) && !Exists(path)) {
            Complain(dlg, path + "\nFile not found. Check the file name and try again.");
            return;
        }
        if (d->save && (o->Flags & OFN_OVERWRITEPROMPT) && Exists(path)) {
            if (MessageBoxA(dlg, (path + " already exists.\nDo you want to replace it?").c_str(),
                            WindowText(dlg).c_str(), MB_YESNO | MB_ICONEXCLAMATION) != IDYES)
                return;
        }
        // Comes after the OFN_FILEMUSTEXIST test, so with both flags set a missing file is refused
        // without offering to create it.
        if (!d->save && (o->Flags & OFN_CREATEPROMPT) && !Exists(path)) {
            if (MessageBoxA(dlg, (path + "\nThis file does not exist.\nCreate the file?").c_str(),
                            WindowText(dlg).c_str(), MB_YESNO | MB_ICONQUESTION) != IDYES)
                return;
        }
        // Set only once every check and question has passed, because WriteResult builds the path
        // from d->dir.
        d->dir = dir;
        names.push_back(leaf);
    }
    bool readOnly = IsDlgButtonChecked(dlg, FDLG_IDC_READONLY) == BST_CHECKED;
    std::vector<std::string> saved(names);
    // Let the hook see the answer first; it may refuse it.
    OPENFILENAMEA before = *o;
    // The hook has to see the finished answer in the caller's own record, so record and buffer are
    // saved before WriteResult overwrites them.
    std::vector<char> buffer(o->lpstrFile, o->lpstrFile + o->nMaxFile);
    if (!WriteResult(d, names, readOnly)) {
        // Ends the dialog rather than letting the user try again: the caller learns the needed
        // size from the buffer and FNERR_BUFFERTOOSMALL from CommDlgExtendedError.
        EndDialog(dlg, IDABORT);
        return;
    }
    if (d->fileOkMsg && CallHook(dlg, d, d->fileOkMsg, 0, reinterpret_cast<LPARAM>(o))) {
        // On refusal everything but Flags goes back, so changes the hook made to the flags
        // survive, and the dialog stays open.
        DWORD flags = o->Flags;
        *o = before;
        o->Flags = flags;
        std::memcpy(o->lpstrFile, buffer.data(), buffer.size());
        return;
    }
    // Changes the directory of the whole process, so the next dialog starts there. Cancelling
    // never gets here.
    if (!(o->Flags & OFN_NOCHANGEDIR))
        (void)::chdir(ToFs(d->dir).c_str());
    EndDialog(dlg, IDOK);
}

// Copies the selection into the name field, joined by spaces, which OnOk looks for to recognise a
// multiple selection. With nothing selected the field keeps its text.
void OnFileSelection(HWND dlg, FileDialog* d) {
    HWND files = GetDlgItem(dlg, FDLG_IDC_FILES);
    std::vector<std::string> sel = SelectedFiles(dlg);
    std::string text;
    for (const auto& n : sel)
        text += (text.empty() ? "" : " ") + n;
    if (!sel.empty())
        SetDlgItemTextA(dlg, FDLG_IDC_FILENAME, text.c_str());
    LRESULT caret = SendMessageA(files, LB_GETCARETINDEX, 0, 0);
    // The low word carries the caret item and the high word tells whether anything is selected.
    // The hook's answer is not used.
    if (d->selChangeMsg)
        CallHook(
            dlg, d, d->selChangeMsg, FDLG_IDC_FILES,
            MAKELPARAM(WORD(caret), sel.empty() ? WORD(CD_LBSELNOITEMS) : WORD(CD_LBSELCHANGE)));
}

// Order matters: the filter sets the pattern, the initial directory sets d->dir, then a path or
// wildcard in lpstrFile may override both, and only then does Fill read them.
void Init(HWND dlg, FileDialog* d) {
    OPENFILENAMEA* o = d->ofn;
    if (o->lpstrTitle)
        SetWindowTextA(dlg, o->lpstrTitle);
    HWND types = GetDlgItem(dlg, FDLG_IDC_FILETYPES);
    for (const Filter& f : d->filters)
        if (types)
            SendMessageA(types, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(f.description.c_str()));
    // The record counts from 1: 2 selects entry 1. 0, or a number past the list, falls back to the
    // first filter.
    int index = o->nFilterIndex ? int(o->nFilterIndex) - 1 : 0;
    if (index >= int(d->filters.size()))
        index = 0;
    if (!d->filters.empty()) {
        d->pattern = d->filters[size_t(index)].patterns;
        o->nFilterIndex = DWORD(index + 1);
    }
    if (types)
        SendMessageA(types, CB_SETCURSEL, WPARAM(index), 0);
    // strnlen stops at nMaxFile, so a buffer without a NUL is not read past its end.
    std::string initial =
        o->lpstrFile ? std::string(o->lpstrFile, strnlen(o->lpstrFile, o->nMaxFile)) : "";
    // A relative initial directory is taken from the current one. One that does not exist is
    // ignored.
    if (o->lpstrInitialDir && IsDir(o->lpstrInitialDir))
        d->dir = Normalize(o->lpstrInitialDir[0] == '/' ? o->lpstrInitialDir
                                                        : Join(d->dir, o->lpstrInitialDir));
    std::string field = initial;
    if (!initial.empty()) {
        std::string full = Join(d->dir, initial);
        std::string dir = DirOf(full);
        // "/tmp/a.txt" opens "/tmp" with "a.txt" in the field, overriding lpstrInitialDir. If the
        // directory is missing, the full text stays in the field.
        if (initial.find('/') != std::string::npos && IsDir(dir)) {
            d->dir = Normalize(dir);
            field = NameOf(full);
        }
        if (HasWildcards(field))
            d->pattern = SplitPatterns(field);
    }
    // With no name given the field shows the pattern in use; pressing OK on it merely refreshes
    // the list.
    if (field.empty())
        field = PatternText(d->pattern);
    HWND name = GetDlgItem(dlg, FDLG_IDC_FILENAME);
    if (name) {
        // Leaves room for the NUL within the caller's buffer.
        SendMessageA(name, EM_LIMITTEXT, o->nMaxFile ? o->nMaxFile - 1 : 0, 0);
        SetWindowTextA(name, field.c_str());
    }
    if (HWND ro = GetDlgItem(dlg, FDLG_IDC_READONLY)) {
        if (o->Flags & OFN_HIDEREADONLY)
            ShowWindow(ro, SW_HIDE);
        // Set even when the box is hidden, because WriteResult takes OFN_READONLY from the box and
        // would otherwise lose the caller's flag.
        CheckDlgButton(dlg, FDLG_IDC_READONLY, (o->Flags & OFN_READONLY) ? UINT(BST_CHECKED) : 0u);
    }
    if (HWND help = GetDlgItem(dlg, FDLG_IDC_HELP))
        if (!(o->Flags & OFN_SHOWHELP))
            ShowWindow(help, SW_HIDE);
    Fill(dlg, d);
    // Centre over the owner, or the screen.
    RECT r, area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    GetWindowRect(dlg, &r);
    if (o->hwndOwner && IsWindowVisible(o->hwndOwner))
        GetWindowRect(o->hwndOwner, &area);
    // With an owner at 100, 200 wide, and a dialog 400 wide, x is 100 + (200 - 400) / 2 = 0.
    // Anything smaller is raised to 0, so the left and top edges stay on the screen.
    int x = std::max<int>(0, area.left + (RectWidth(area) - RectWidth(r)) / 2);
    int y = std::max<int>(0, area.top + (RectHeight(area) - RectHeight(r)) / 2);
    SetWindowPos(dlg, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR FileDlgProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_INITDIALOG) {
        auto* d = reinterpret_cast<FileDialog*>(lParam);
        // Stored before Init, so that messages arriving while the controls are filled already find
        // the state.
        SetPropA(dlg, "#pgt.filedialog", d);
        Init(dlg, d);
        HWND name = GetDlgItem(dlg, FDLG_IDC_FILENAME);
        // CallHook also answers 0 without a hook, hence the second test: only a real hook's 0
        // means that it placed the focus.
        if (CallHook(dlg, d, WM_INITDIALOG, wParam, reinterpret_cast<LPARAM>(d->ofn)) == 0 &&
            (d->ofn->Flags & OFN_ENABLEHOOK)) {
            // The hook set the focus itself.
            return FALSE;
        }
        if (name) {
            // Sets the focus through the dialog manager, which also keeps the default button
            // right. FALSE then stops it from moving the focus to the first tab stop.
            SendMessageA(dlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(name), TRUE);
            return FALSE;
        }
        return TRUE;
    }
    FileDialog* d = StateOf(dlg);
    if (!d)
        return FALSE;
    // Handled before the hook is called, so the hook does not see this message.
    if (msg == WM_NCDESTROY) {
        RemovePropA(dlg, "#pgt.filedialog");
        return FALSE;
    }
    if (UINT_PTR r = CallHook(dlg, d, msg, wParam, lParam)) {
        // The hook's own answer goes into the message result, while TRUE tells the dialog manager
        // that the message is handled.
        SetWindowLongPtrA(dlg, DWL_MSGRESULT, LONG_PTR(r));
        return TRUE;
    }
    // The hook may have destroyed the dialog even though it answered 0; its controls must not be
    // used then.
    if (!IsWindow(dlg))
        return TRUE;
    if (msg != WM_COMMAND)
        return FALSE;
    WORD id = LOWORD(wParam), code = HIWORD(wParam);
    switch (id) {
    case IDOK:
        OnOk(dlg, d);
        return TRUE;
    case IDCANCEL:
        EndDialog(dlg, IDCANCEL);
        return TRUE;
    case FDLG_IDC_HELP:
        // Help is the owner's business: it gets the registered message with the dialog and the
        // record.
        if (d->helpMsg && d->ofn->hwndOwner)
            SendMessageA(d->ofn->hwndOwner, d->helpMsg, reinterpret_cast<WPARAM>(dlg),
                         reinterpret_cast<LPARAM>(d->ofn));
        return TRUE;
    case FDLG_IDC_FILES:
        if (code == LBN_SELCHANGE)
            OnFileSelection(dlg, d);
        else if (code == LBN_DBLCLK) {
            // The name field must hold the clicked file first, since OnOk reads the name from
            // there.
            OnFileSelection(dlg, d);
            OnOk(dlg, d);
        }
        return TRUE;
    case FDLG_IDC_DIRECTORIES:
        if (code == LBN_DBLCLK) {
            HWND dirs = GetDlgItem(dlg, FDLG_IDC_DIRECTORIES);
            LRESULT i = SendMessageA(dirs, LB_GETCURSEL, 0, 0);
            if (i >= 0)
                ChangeDir(dlg, d, Join(d->dir, ListText(dirs, i)));
        }
        return TRUE;
    case FDLG_IDC_FILETYPES:
        if (code == CBN_SELCHANGE) {
            SelectFilter(dlg, d, int(SendDlgItemMessageA(dlg, id, CB_GETCURSEL, 0, 0)));
            std::string field = WindowText(GetDlgItem(dlg, FDLG_IDC_FILENAME));
            // Replaces an empty field or an old pattern, but keeps a file name the user has typed.
            if (field.empty() || HasWildcards(field))
                SetDlgItemTextA(dlg, FDLG_IDC_FILENAME, PatternText(d->pattern).c_str());
        }
        return TRUE;
    case FDLG_IDC_DRIVES:
        if (code == CBN_SELCHANGE) {
            HWND places = GetDlgItem(dlg, FDLG_IDC_DRIVES);
            LRESULT i = SendMessageA(places, CB_GETCURSEL, 0, 0);
            LRESULT len = SendMessageA(places, CB_GETLBTEXTLEN, WPARAM(i), 0);
            if (i >= 0 && len >= 0) {
                std::string t(size_t(len) + 1, '\0');
                SendMessageA(places, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(t.data()));
                t.resize(size_t(len));
                // The entries are full paths, so no Join is needed.
                ChangeDir(dlg, d, t);
            }
        }
        return TRUE;
    default:
        return FALSE;
    }
}

DialogTemplate StandardTemplate(const OPENFILENAMEA* o, bool save) {
    DialogTemplateBuilder b(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_3DLOOK, 0, 0,
                            280, 134, save ? "Save As" : "Open", 8, "MS Sans Serif");
    const DWORD child = WS_CHILD | WS_VISIBLE;
    DWORD fileList =
        child | WS_TABSTOP | WS_VSCROLL | WS_BORDER | LBS_SORT | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT;
    if ((o->Flags & OFN_ALLOWMULTISELECT) && !save)
        fileList |= LBS_EXTENDEDSEL;
    // The order of items is the tab order, and each label stands before its control so that its
    // mnemonic leads there. SS_NOPREFIX on the directory text keeps a "&" in a path from turning
    // into an underline.
    b.item(kClassStatic, "File &name:", kLabelName, child | SS_LEFT, 6, 6, 90, 9)
        .item(kClassEdit, "", FDLG_IDC_FILENAME,
              child | WS_TABSTOP | WS_BORDER | WS_GROUP | ES_AUTOHSCROLL, 6, 16, 90, 12)
        .item(kClassListBox, "", FDLG_IDC_FILES, fileList, 6, 32, 90, 68)
        .item(kClassStatic, "&Folders:", kLabelFolders, child | SS_LEFT | WS_GROUP, 110, 6, 96, 9)
        .item(kClassStatic, "", FDLG_IDC_CURRENTDIR, child | SS_LEFTNOWORDWRAP | SS_NOPREFIX, 110,
              16, 100, 9)
        .item(kClassListBox, "", FDLG_IDC_DIRECTORIES,
              child | WS_TABSTOP | WS_VSCROLL | WS_BORDER | LBS_SORT | LBS_NOTIFY |
                  LBS_NOINTEGRALHEIGHT,
              110, 28, 100, 72)
        .item(kClassStatic, "List files of &type:", kLabelTypes, child | SS_LEFT | WS_GROUP, 6, 104,
              90, 9)
        .item(kClassComboBox, "", FDLG_IDC_FILETYPES,
              child | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 6, 114, 90, 60)
        .item(kClassStatic, "&Look in:", kLabelPlaces, child | SS_LEFT | WS_GROUP, 110, 104, 96, 9)
        .item(kClassComboBox, "", FDLG_IDC_DRIVES,
              child | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 110, 114, 100, 60)
        .item(kClassButton, save ? "&Save" : "&Open", IDOK,
              child | WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON, 222, 6, 50, 14)
        .item(kClassButton, "Cancel", IDCANCEL, child | WS_TABSTOP | BS_PUSHBUTTON, 222, 24, 50, 14)
        .item(kClassButton, "&Help", FDLG_IDC_HELP, child | WS_TABSTOP | BS_PUSHBUTTON, 222, 46, 50,
              14)
        .item(kClassButton, "&Read only", FDLG_IDC_READONLY, child | WS_TABSTOP | BS_AUTOCHECKBOX,
              222, 68, 54, 12);
    // Parsed back from bytes so that MergeTemplate handles both templates in the same form.
    DialogTemplate t;
    ParseDialogTemplate(b.bytes(), t);
    return t;
}

// Joins the caller's template to the standard one (see the file comment).
void MergeTemplate(DialogTemplate& standard, const DialogTemplate& custom) {
    bool full = std::any_of(custom.items.begin(), custom.items.end(),
                            [](const DialogItem& i) { return i.id == FDLG_IDC_FILENAME; });
    if (full) {
        DialogTemplate t = custom;
        // The caller's template may have been written as a child; here it becomes the dialog
        // itself, so it must be a popup, and it stays hidden at first.
        t.style &= ~DWORD(WS_VISIBLE | WS_CHILD);
        t.style |= WS_POPUP;
        standard = t;
        return;
    }
    // Taken before cy grows below. With the standard height of 134, a custom item at y 5 moves to
    // 139, and a custom height of 40 makes 174 in all.
    short offset = standard.cy;
    auto used = [&](UINT id) {
        // 0xFFFF is the id that unnamed items share, so it does not count as replacing a standard
        // control.
        return std::any_of(custom.items.begin(), custom.items.end(),
                           [id](const DialogItem& i) { return i.id == id && id != 0xFFFF; });
    };
    // Must run before the custom items are appended, or they would be removed along with the ones
    // they replace.
    std::erase_if(standard.items, [&](const DialogItem& i) { return used(i.id); });
    for (DialogItem it : custom.items) {
        it.y = short(it.y + offset);
        standard.items.push_back(it);
    }
    standard.cx = std::max(standard.cx, custom.cx);
    standard.cy = short(standard.cy + custom.cy);
}

// Checks the record, builds the template, then creates the dialog and runs it modally. Each
// failure sets g_lastError and returns before the owner is disabled, except a failed creation,
// which enables it again.
BOOL Run(LPOPENFILENAMEA o, bool save) {
    g_lastError = 0;
    if (!o || o->lStructSize < sizeof(OPENFILENAMEA)) {
        g_lastError = CDERR_STRUCTSIZE;
        return FALSE;
    }
    if (!o->lpstrFile || o->nMaxFile == 0) {
        g_lastError = FNERR_INVALIDFILENAME;
        return FALSE;
    }
    if ((o->Flags & OFN_ENABLEHOOK) && !o->lpfnHook) {
        g_lastError = CDERR_NOHOOK;
        return FALSE;
    }
    DialogTemplate t = StandardTemplate(o, save);
    // Tested first, so the handle wins if both template flags are set.
    if (o->Flags & OFN_ENABLETEMPLATEHANDLE) {
        DialogTemplate custom;
        if (!o->hInstance) {
            g_lastError = CDERR_NOHINSTANCE;
            return FALSE;
        }
        std::span<const BYTE> bytes(reinterpret_cast<const BYTE*>(o->hInstance), 0x10000);
        if (!ParseDialogTemplate(bytes, custom)) {
            g_lastError = CDERR_LOADRESFAILURE;
            return FALSE;
        }
        MergeTemplate(t, custom);
    } else if (o->Flags & OFN_ENABLETEMPLATE) {
        if (!o->lpTemplateName) {
            g_lastError = CDERR_NOTEMPLATE;
            return FALSE;
        }
        std::span<const BYTE> bytes = platform::resources::bytes(
            o->hInstance, reinterpret_cast<LPCSTR>(UINT_PTR(5)), o->lpTemplateName);
        if (bytes.empty()) {
            g_lastError = CDERR_FINDRESFAILURE;
            return FALSE;
        }
        DialogTemplate custom;
        if (!ParseDialogTemplate(bytes, custom)) {
            g_lastError = CDERR_LOADRESFAILURE;
            return FALSE;
        }
        MergeTemplate(t, custom);
    }
    FileDialog d;
    d.ofn = o;
    d.save = save;
    d.filters = ParseFilters(o->lpstrFilter);
    char cwd[4096];
    // The starting point for relative paths; if the current directory cannot be read, the root
    // serves instead.
    d.dir = ::getcwd(cwd, sizeof(cwd)) ? FromFs(cwd) : std::string("/");
    // Registering the same texts yields the same numbers in the hook and the owner, which is how
    // they recognise these messages.
    d.fileOkMsg = RegisterWindowMessageA(FILEOKSTRINGA);
    d.selChangeMsg = RegisterWindowMessageA(LBSELCHSTRINGA);
    d.helpMsg = RegisterWindowMessageA(HELPMSGSTRINGA);
    // Keeps the window hidden while Init fills and centres it.
    t.style &= ~DWORD(WS_VISIBLE);
    // With OFN_ENABLETEMPLATEHANDLE alone, hInstance is a template and not a module, so it must
    // not be passed on as one.
    HINSTANCE inst = (o->Flags & OFN_ENABLETEMPLATE) ? o->hInstance : nullptr;
    // The caller may name a child window; the top-level window around it is the one to disable.
    HWND owner = o->hwndOwner ? GetAncestor(o->hwndOwner, GA_ROOT) : nullptr;
    bool disabled = DisableModalOwner(owner);
    HWND dlg = CreateDialogFromTemplate(inst, t, owner, FileDlgProc, reinterpret_cast<LPARAM>(&d));
    if (!dlg) {
        // Enables the owner only if this call disabled it, so an owner that was already disabled
        // stays so.
        if (disabled)
            EnableWindow(owner, TRUE);
        g_lastError = CDERR_DIALOGFAILURE;
        return FALSE;
    }
    INT_PTR r = RunModalDialog(dlg, owner, disabled);
    // Cancel and the IDABORT of a short buffer both become FALSE; CommDlgExtendedError tells them
    // apart.
    return r == IDOK ? TRUE : FALSE;
}

} // namespace

} // namespace platform::user

BOOL GetOpenFileNameA(LPOPENFILENAMEA ofn) {
    return platform::user::Run(ofn, false);
}
BOOL GetSaveFileNameA(LPOPENFILENAMEA ofn) {
    return platform::user::Run(ofn, true);
}
// Describes the latest dialog call only, since each new one clears the value; ask before opening
// another dialog.
DWORD CommDlgExtendedError() {
    return platform::user::g_lastError;
}
