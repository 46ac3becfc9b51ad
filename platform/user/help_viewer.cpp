// The help manager and its viewer.
//
// A help instance owns its libraries (help files, read on first need), the
// panel shown, a history of shown panels and its windows:
//   instance window  hidden; answers the HM_ messages
//   cover page       a frame: Back button, Options menu, the panel view
//                    (id FID_CLIENT) and, as child windows over the view,
//                    the contents, index and history lists
// The cover page and the lists are made on first need and hidden, never
// destroyed, when closed; WinDestroyHelpInstance ends them all. Every
// window that opens is announced to the object communication window with
// HM_NOTIFY; a non-zero answer means the object placed it, else the viewer
// places it itself.
#include "platform/user/help_viewer.h"

#include "platform/kernel/dos_path.h"
#include "platform/user/control_common.h"
#include "platform/user/dialog_manager.h"
#include "platform/user/display.h"
#include "platform/user/help_file.h"
#include "platform/win32/gdi.h"

#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

namespace platform::user {

namespace {

constexpr char kInstanceClass[] = "#HelpInstance";
constexpr char kCoverClass[] = "#HelpCover";
constexpr char kPanelClass[] = "#HelpPanel";
constexpr char kListClass[] = "#HelpList";
constexpr int kListBoxId = 100;
constexpr int kMargin = 8;
constexpr COLORREF kLinkColour = RGB(0, 0, 170);

struct Library {
    std::string name; // as asked for, upper case
    bool loaded = false;
    std::optional<HelpFile> file;
    std::string error;
    bool objectCalled = false;
};

struct Shown {
    int library = -1;
    const HelpPanel* panel = nullptr;
    std::string message; // shown instead of a panel
};

struct Piece {
    RECT rect;
    std::string text;
    const HelpRun* run; // null for the title
};

struct Instance {
    HWND window = nullptr;
    std::string title;
    std::vector<Library> libraries;
    int current = -1;
    HWND objcom = nullptr;
    HWND cover = nullptr, view = nullptr, back = nullptr;
    HWND lists[3] = {};
    bool showIds = false;
    bool viewShownOnce = false;
    std::vector<Shown> history;
    Shown shown;
    std::vector<Piece> pieces; // the view's layout, at its scroll offset
    int scroll = 0, contentHeight = 0;
    HWND frame = nullptr; // the last window associated
};

std::vector<std::unique_ptr<Instance>> g_instances;

Instance* byWindow(HWND hwnd) {
    if (!hwnd)
        return nullptr;
    for (auto& in : g_instances)
        if (in->window == hwnd || in->cover == hwnd || in->view == hwnd ||
            std::find(std::begin(in->lists), std::end(in->lists), hwnd) != std::end(in->lists))
            return in.get();
    return nullptr;
}

std::string baseName(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string programDirectory() {
    char buffer[4096];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return ".";
    std::string path(buffer, size_t(n));
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// ---- libraries and panels ---------------------------------------------------

int libraryIndex(Instance& in, std::string name, bool add) {
    // Names may come with the blanks of an option string around them.
    name.erase(0, name.find_first_not_of(' '));
    name.erase(name.find_last_not_of(' ') + 1);
    std::string key = UpperHelpName(baseName(name));
    for (size_t i = 0; i < in.libraries.size(); ++i)
        if (UpperHelpName(baseName(in.libraries[i].name)) == key)
            return int(i);
    if (!add || name.empty())
        return -1;
    Library lib;
    lib.name = UpperHelpName(name);
    in.libraries.push_back(std::move(lib));
    return int(in.libraries.size() - 1);
}

void callObject(Instance& in, Library& lib) {
    if (lib.objectCalled || !lib.file || lib.file->objectLibrary.empty())
        return;
    lib.objectCalled = true;
    // Only a bare file name, from our own directories: a help file never
    // chooses which code runs.
    const std::string& name = lib.file->objectLibrary;
    if (name.find('/') != std::string::npos || name == "." || name == "..")
        return;
    std::vector<std::string> dirs{programDirectory()};
    if (const char* root = std::getenv("PGT_ROOT"))
        dirs.emplace_back(root);
    for (const std::string& dir : dirs) {
        std::string path = dir + "/" + name;
        if (access(path.c_str(), R_OK) != 0)
            continue;
        void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module)
            continue;
        auto entry = reinterpret_cast<COMMOBJECTPROC>(dlsym(module, lib.file->objectEntry.c_str()));
        if (!entry)
            return;
        ACVP acvp;
        acvp.hWndParent = in.window;
        acvp.hWndOwner = in.frame && IsWindow(in.frame) ? in.frame : in.window;
        entry(&acvp, lib.file->objectOptions.c_str());
        return; // the module stays loaded: its windows live on
    }
}

Library* loadLibrary(Instance& in, int index) {
    if (index < 0 || index >= int(in.libraries.size()))
        return nullptr;
    Library& lib = in.libraries[size_t(index)];
    if (!lib.loaded) {
        lib.loaded = true;
        std::string path = HelpFindFile(lib.name);
        if (path.empty())
            lib.error = "The help file " + lib.name + " was not found.";
        else
            lib.file = LoadHelpFile(path, lib.error);
    }
    // The object may ask for more libraries: `lib` may move.
    callObject(in, in.libraries[size_t(index)]);
    return &in.libraries[size_t(index)];
}

std::string libraryName(const Instance& in, int index) {
    return index >= 0 && index < int(in.libraries.size()) ? in.libraries[size_t(index)].name : "";
}

// A panel by number: in the named file, else the current library first.
Shown findPanel(Instance& in, uint32_t id, const std::string& file) {
    Shown s;
    std::vector<int> order;
    if (!file.empty()) {
        order.push_back(libraryIndex(in, file, true));
    } else {
        if (in.current >= 0)
            order.push_back(in.current);
        for (int i = 0; i < int(in.libraries.size()); ++i)
            if (i != in.current)
                order.push_back(i);
    }
    std::string firstError;
    for (int i : order) {
        Library* lib = loadLibrary(in, i);
        if (!lib)
            continue;
        if (!lib->file) {
            if (firstError.empty())
                firstError = lib->error;
            continue;
        }
        if (const HelpPanel* p = lib->file->find(id)) {
            s.library = i;
            s.panel = p;
            return s;
        }
    }
    s.message = "There is no help panel " + std::to_string(id) +
                (file.empty() ? "" : " in " + UpperHelpName(file)) + ".";
    if (!firstError.empty())
        s.message += " " + firstError;
    return s;
}

// ---- notifications ------------------------------------------------------------

LRESULT notify(Instance& in, WORD code, HWND window, WORD control = 0) {
    if (!in.objcom || !IsWindow(in.objcom))
        return 0;
    return SendMessageA(in.objcom, HM_NOTIFY, WPARAM(MAKELONG(code, control)),
                        reinterpret_cast<LPARAM>(window));
}

void placeIfNotPlaced(HWND window, LRESULT placed, const RECT& where) {
    if (!placed && IsWindow(window))
        SetWindowPos(window, HWND_TOP, where.left, where.top, where.right - where.left,
                     where.bottom - where.top, SWP_SHOWWINDOW);
    else if (IsWindow(window) && !IsWindowVisible(window))
        ShowWindow(window, SW_SHOW);
}

// ---- the panel view -----------------------------------------------------------

struct Fonts {
    HFONT body, link, title;
    Fonts() {
        LOGFONTA lf{};
        GetObjectA(DefaultControlFont(), sizeof lf, &lf);
        body = CreateFontIndirectA(&lf);
        lf.lfUnderline = 1;
        link = CreateFontIndirectA(&lf);
        lf.lfUnderline = 0;
        lf.lfWeight = FW_BOLD;
        lf.lfHeight = lf.lfHeight * 3 / 2;
        title = CreateFontIndirectA(&lf);
    }
    ~Fonts() {
        DeleteObject(body);
        DeleteObject(link);
        DeleteObject(title);
    }
};

Fonts& fonts() {
    static Fonts f;
    return f;
}

std::string shownTitle(const Instance& in) {
    if (!in.shown.panel)
        return in.shown.message;
    std::string t = in.shown.panel->title;
    if (in.showIds)
        t += " [" + std::to_string(in.shown.panel->id) + "]";
    return t;
}

// Lays the shown panel out in `width` pixels: words wrap at blanks, a word
// wider than the line stands alone on it.
void layout(Instance& in, HDC dc, int width) {
    in.pieces.clear();
    int x = kMargin, y = kMargin - in.scroll, lineHeight = 0;
    int right = std::max(width - kMargin, kMargin + 1);
    auto place = [&](HFONT font, const std::string& word, const HelpRun* run, bool title) {
        HGDIOBJ old = SelectObject(dc, font);
        SIZE ext{};
        GetTextExtentPoint32A(dc, word.c_str(), int(word.size()), &ext);
        SelectObject(dc, old);
        bool blank = word == " ";
        if (x + ext.cx > right && x > kMargin) {
            y += lineHeight;
            x = kMargin;
            lineHeight = 0;
            if (blank)
                return;
        }
        lineHeight = std::max<int>(lineHeight, ext.cy);
        in.pieces.push_back(Piece{RECT{x, y, x + ext.cx, y + ext.cy}, word, title ? nullptr : run});
        x += ext.cx;
    };
    auto words = [&](const std::string& text, auto&& each) {
        size_t i = 0;
        while (i < text.size()) {
            if (text[i] == ' ') {
                each(std::string(" "));
                while (i < text.size() && text[i] == ' ')
                    ++i;
                continue;
            }
            size_t e = text.find(' ', i);
            if (e == std::string::npos)
                e = text.size();
            each(text.substr(i, e - i));
            i = e;
        }
    };
    words(shownTitle(in), [&](const std::string& w) { place(fonts().title, w, nullptr, true); });
    y += lineHeight + kMargin;
    if (in.shown.panel) {
        for (const HelpParagraph& para : in.shown.panel->paragraphs) {
            x = kMargin;
            lineHeight = 0;
            for (const HelpRun& run : para.runs) {
                HFONT font = run.kind == HelpRun::Kind::Text ? fonts().body : fonts().link;
                words(run.text, [&](const std::string& w) { place(font, w, &run, false); });
            }
            y += lineHeight + kMargin;
        }
    }
    in.contentHeight = y + in.scroll;
}

void relayout(Instance& in) {
    if (!in.view)
        return;
    RECT r;
    GetClientRect(in.view, &r);
    HDC dc = GetDC(in.view);
    layout(in, dc, r.right);
    ReleaseDC(in.view, dc);
    InvalidateRect(in.view, nullptr, TRUE);
}

void scrollTo(Instance& in, int offset) {
    RECT r;
    GetClientRect(in.view, &r);
    int most = std::max(0, in.contentHeight - int(r.bottom));
    offset = std::clamp(offset, 0, most);
    if (offset != in.scroll) {
        in.scroll = offset;
        relayout(in);
    }
}

void paintView(Instance& in, HDC dc) {
    SetBkMode(dc, TRANSPARENT);
    for (const Piece& p : in.pieces) {
        bool title = !p.run;
        bool link = p.run && p.run->kind != HelpRun::Kind::Text;
        SelectObject(dc, title ? fonts().title : link ? fonts().link : fonts().body);
        SetTextColor(dc, link ? kLinkColour : GetSysColor(COLOR_WINDOWTEXT));
        TextOutA(dc, p.rect.left, p.rect.top, p.text.c_str(), int(p.text.size()));
    }
    SelectObject(dc, fonts().body);
}

const HelpRun* linkAt(const Instance& in, POINT pt) {
    for (const Piece& p : in.pieces)
        if (p.run && p.run->kind != HelpRun::Kind::Text && p.text != " " && PtInRect(&p.rect, pt))
            return p.run;
    return nullptr;
}

void showShown(Instance& in, Shown s, bool remember);

void goBack(Instance& in) {
    if (in.history.size() < 2) {
        if (in.cover)
            ShowWindow(in.cover, SW_HIDE);
        return;
    }
    in.history.pop_back();
    Shown previous = in.history.back();
    showShown(in, previous, false);
}

void sendInform(Instance& in, const std::vector<uint16_t>& words) {
    if (!in.objcom || !IsWindow(in.objcom)) {
        MessageBeep(0);
        return;
    }
    for (uint16_t w : words)
        SendMessageA(in.objcom, HM_INFORM, w, 0);
}

void follow(Instance& in, const HelpRun& run) {
    if (run.kind == HelpRun::Kind::Inform) {
        sendInform(in, run.words);
        return;
    }
    uint32_t id = 0;
    std::string file;
    if (!SplitPanelName(run.target, id, file))
        return;
    // A link without a file stays in the library it was followed from.
    if (file.empty())
        file = libraryName(in, in.shown.library);
    showShown(in, findPanel(in, id, file), true);
}

LRESULT PanelProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Instance* in = byWindow(hwnd);
    if (!in)
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    switch (msg) {
    case WM_SIZE:
        relayout(*in);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        paintView(*in, dc);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_LBUTTONDOWN: {
        SetFocus(hwnd);
        POINT pt{short(LOWORD(lParam)), short(HIWORD(lParam))};
        if (const HelpRun* run = linkAt(*in, pt)) {
            HelpRun copy = *run; // following may replace the panel
            follow(*in, copy);
        }
        return 0;
    }
    case WM_SETCURSOR: {
        POINT pt;
        GetCursorPos(&pt);
        ScreenToClient(hwnd, &pt);
        SetCursor(LoadCursorA(nullptr, linkAt(*in, pt) ? IDC_HAND : IDC_ARROW));
        return TRUE;
    }
    case WM_MOUSEWHEEL:
        scrollTo(*in, in->scroll - short(HIWORD(wParam)) / 2);
        return 0;
    case WM_KEYDOWN: {
        RECT r;
        GetClientRect(hwnd, &r);
        switch (wParam) {
        case VK_BACK:
            goBack(*in);
            break;
        case VK_ESCAPE:
            ShowWindow(in->cover, SW_HIDE);
            break;
        case VK_UP:
        case VK_DOWN:
            scrollTo(*in, in->scroll + (wParam == VK_UP ? -20 : 20));
            break;
        case VK_PRIOR:
        case VK_NEXT:
            scrollTo(*in, in->scroll + (wParam == VK_PRIOR ? -1 : 1) * (r.bottom - 20));
            break;
        }
        return 0;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == HELPCMD_BACK)
            goBack(*in);
        else if (LOWORD(wParam) == HELPCMD_HIDE && in->cover)
            ShowWindow(in->cover, SW_HIDE);
        return 0;
    case WM_CLOSE: // the communication object closes the page it was shown
        goBack(*in);
        return 0;
    case WM_ERASEBKGND: {
        RECT r;
        GetClientRect(hwnd, &r);
        FillSysColor(reinterpret_cast<HDC>(wParam), r, COLOR_WINDOW);
        return 1;
    }
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// ---- the lists ----------------------------------------------------------------

const char* const kListTitles[] = {"Contents", "Index", "History"};
constexpr WORD kListNotes[] = {HN_CONTENTS_OPENED, HN_INDEX_OPENED, HN_HISTORY_OPENED};

struct ListItem {
    int library;
    const HelpPanel* panel;
};

// What each line of a list window shows, by window.
std::vector<std::pair<HWND, std::vector<ListItem>>>& allListItems() {
    static std::vector<std::pair<HWND, std::vector<ListItem>>> all;
    return all;
}

std::vector<ListItem>& listItems(HWND list) {
    auto& all = allListItems();
    for (auto& [h, items] : all)
        if (h == list)
            return items;
    all.emplace_back(list, std::vector<ListItem>{});
    return all.back().second;
}

void fillList(Instance& in, HelpList kind) {
    HWND list = in.lists[int(kind)];
    HWND box = GetDlgItem(list, kListBoxId);
    SendMessageA(box, LB_RESETCONTENT, 0, 0);
    auto& items = listItems(list);
    items.clear();
    auto add = [&](const std::string& text, ListItem item) {
        LRESULT at = SendMessageA(box, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
        if (at >= 0) {
            SendMessageA(box, LB_SETITEMDATA, WPARAM(at), LPARAM(items.size()));
            items.push_back(item);
        }
    };
    int lib = in.shown.library >= 0 ? in.shown.library : std::max(in.current, 0);
    Library* library = loadLibrary(in, lib);
    if (kind == HelpList::History) {
        for (auto it = in.history.rbegin(); it != in.history.rend(); ++it)
            if (it->panel)
                add(it->panel->title, ListItem{it->library, it->panel});
        return;
    }
    if (!library || !library->file)
        return;
    for (const HelpPanel& p : library->file->panels) {
        if (kind == HelpList::Contents)
            add(std::string(size_t(p.level - 1) * 4, ' ') + p.title, ListItem{lib, &p});
        else
            for (const std::string& k : p.keywords)
                add(k, ListItem{lib, &p});
    }
}

LRESULT ListProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Instance* in = byWindow(hwnd);
    switch (msg) {
    case WM_CREATE: {
        auto* cs = reinterpret_cast<CREATESTRUCTA*>(lParam);
        bool sorted = cs->lpCreateParams != nullptr;
        CreateWindowExA(0, "LISTBOX", "",
                        WS_CHILD | WS_VISIBLE | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT |
                            (sorted ? DWORD(LBS_SORT) : 0u),
                        0, 0, 10, 10, hwnd, reinterpret_cast<HMENU>(intptr_t(kListBoxId)), nullptr,
                        nullptr);
        return 0;
    }
    case WM_SIZE:
        MoveWindow(GetDlgItem(hwnd, kListBoxId), 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
        return 0;
    case WM_SETFOCUS:
        SetFocus(GetDlgItem(hwnd, kListBoxId));
        return 0;
    case WM_COMMAND:
        if (in && LOWORD(wParam) == kListBoxId && HIWORD(wParam) == LBN_SELCHANGE) {
            HWND box = GetDlgItem(hwnd, kListBoxId);
            LRESULT sel = SendMessageA(box, LB_GETCURSEL, 0, 0);
            if (sel < 0)
                return 0;
            size_t n = size_t(SendMessageA(box, LB_GETITEMDATA, WPARAM(sel), 0));
            auto& items = listItems(hwnd);
            if (n < items.size()) {
                Shown s;
                s.library = items[n].library;
                s.panel = items[n].panel;
                showShown(*in, s, true);
            }
        }
        return 0;
    case WM_CLOSE:
        ShowWindow(hwnd, SW_HIDE);
        return 0;
    case WM_DESTROY:
        std::erase_if(allListItems(), [&](const auto& entry) { return entry.first == hwnd; });
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// ---- the cover page -------------------------------------------------------------

void layoutCover(Instance& in) {
    RECT r;
    GetClientRect(in.cover, &r);
    SIZE cell{8, 16};
    HDC dc = GetDC(in.cover);
    SelectObject(dc, DefaultControlFont());
    cell = FontCellSize(dc);
    ReleaseDC(in.cover, dc);
    int bar = cell.cy + 12;
    MoveWindow(in.back, 4, 4, cell.cx * 10, bar - 8, TRUE);
    MoveWindow(in.view, 0, bar, r.right, std::max<LONG>(r.bottom - bar, 0), TRUE);
}

void openList(Instance& in, HelpList kind);

LRESULT CoverProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Instance* in = byWindow(hwnd);
    switch (msg) {
    case WM_SIZE:
        if (in)
            layoutCover(*in);
        return 0;
    case WM_COMMAND:
        if (!in)
            return 0;
        switch (LOWORD(wParam)) {
        case HELPCTL_BACK: {
            // The object may take the press; otherwise Back is ours.
            size_t before = in->history.size();
            LRESULT taken = notify(*in, HN_CONTROL_PRESSED, hwnd, HELPCTL_BACK);
            if (!taken && in->history.size() == before)
                goBack(*in);
            SetFocus(in->view);
            break;
        }
        case HELPMENU_CONTENTS:
            openList(*in, HelpList::Contents);
            break;
        case HELPMENU_INDEX:
            openList(*in, HelpList::Index);
            break;
        case HELPMENU_HISTORY:
            openList(*in, HelpList::History);
            break;
        case HELPMENU_PANEL_IDS:
            in->showIds = !in->showIds;
            relayout(*in);
            break;
        }
        return 0;
    case WM_SETFOCUS:
        if (in && in->view)
            SetFocus(in->view);
        return 0;
    case WM_CLOSE:
        ShowWindow(hwnd, SW_HIDE);
        return 0;
    case WM_OWNERPOSCHANGE: {
        // By default the cover page goes and comes with its owner.
        auto* owner = reinterpret_cast<WINDOWPOS*>(lParam);
        auto* self = reinterpret_cast<WINDOWPOS*>(wParam);
        if (owner && self && (owner->flags & SWP_HIDEWINDOW))
            self->flags |= SWP_HIDEWINDOW;
        return 0;
    }
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

HMENU coverMenu() {
    HMENU bar = CreateMenu();
    HMENU options = CreatePopupMenu();
    AppendMenuA(options, MF_STRING, HELPMENU_CONTENTS, "&Contents");
    AppendMenuA(options, MF_STRING, HELPMENU_INDEX, "&Index");
    AppendMenuA(options, MF_STRING, HELPMENU_HISTORY, "&History");
    AppendMenuA(options, MF_STRING, HELPMENU_PANEL_IDS, "&Panel numbers");
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(options), "&Options");
    // The popup's own id, so that its owner can find it by id.
    MENUITEMINFOA info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_ID;
    info.wID = HELPMENU_OPTIONS;
    SetMenuItemInfoA(bar, 0, TRUE, &info);
    return bar;
}

std::string coverTitle(Instance& in) {
    if (!in.title.empty())
        return in.title;
    if (Library* lib = loadLibrary(in, std::max(in.current, 0)))
        if (lib->file && !lib->file->title.empty())
            return lib->file->title;
    return "Help";
}

void ensureCover(Instance& in) {
    if (in.cover && IsWindow(in.cover))
        return;
    HWND owner = in.frame && IsWindow(in.frame) ? in.frame : nullptr;
    in.cover = CreateWindowExA(0, kCoverClass, coverTitle(in).c_str(),
                               WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0, 100, 100, owner,
                               coverMenu(), nullptr, nullptr);
    in.back = CreateWindowExA(0, "BUTTON", "&Back", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 0, 0, 10,
                              10, in.cover, reinterpret_cast<HMENU>(intptr_t(HELPCTL_BACK)),
                              nullptr, nullptr);
    SendMessageA(in.back, WM_SETFONT, reinterpret_cast<WPARAM>(DefaultControlFont()), 0);
    in.view =
        CreateWindowExA(0, kPanelClass, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, 10, 10,
                        in.cover, reinterpret_cast<HMENU>(intptr_t(FID_CLIENT)), nullptr, nullptr);
    layoutCover(in);
    in.viewShownOnce = false;
    SIZE screen = CurrentDisplay().screenSize();
    LRESULT placed = notify(in, HN_COVERPAGE_OPENED, in.cover);
    placeIfNotPlaced(in.cover, placed, RECT{screen.cx / 2, 0, screen.cx, screen.cy * 3 / 4});
}

void openList(Instance& in, HelpList kind) {
    ensureCover(in);
    HWND& list = in.lists[int(kind)];
    bool fresh = !list || !IsWindow(list);
    if (fresh) {
        void* sorted = kind == HelpList::Index ? &in : nullptr;
        list = CreateWindowExA(0, kListClass, kListTitles[int(kind)],
                               WS_CHILD | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_CLIPSIBLINGS,
                               0, 0, 10, 10, in.cover, nullptr, nullptr, sorted);
    }
    fillList(in, kind);
    LRESULT placed = notify(in, kListNotes[int(kind)], list);
    RECT r;
    GetClientRect(in.cover, &r);
    int n = int(kind) * 24;
    placeIfNotPlaced(list, placed,
                     RECT{30 + n, 30 + n, 30 + n + r.right / 2, 30 + n + r.bottom * 3 / 4});
    SetWindowPos(list, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    if (!IsWindowVisible(in.cover))
        ShowWindow(in.cover, SW_SHOW);
    SetActiveWindow(in.cover);
    SetFocus(list);
}

void showShown(Instance& in, Shown s, bool remember) {
    ensureCover(in);
    in.shown = s;
    if (s.library >= 0)
        in.current = s.library;
    if (remember && s.panel && (in.history.empty() || in.history.back().panel != s.panel))
        in.history.push_back(s);
    in.scroll = 0;
    relayout(in);
    if (in.lists[int(HelpList::History)] && IsWindowVisible(in.lists[int(HelpList::History)]))
        fillList(in, HelpList::History);
    WORD code = in.viewShownOnce ? HN_PAGE_SWAPPED : HN_PAGE_OPENED;
    in.viewShownOnce = true;
    notify(in, code, in.view);
    if (!IsWindowVisible(in.cover))
        ShowWindow(in.cover, SW_SHOW);
    SetActiveWindow(in.cover);
    SetFocus(in.view);
}

// ---- the instance window --------------------------------------------------------

void setLibraries(Instance& in, const std::string& names) {
    for (const std::string& name : SplitHelpNames(names, " "))
        libraryIndex(in, name, true);
    if (in.current < 0 && !in.libraries.empty())
        in.current = 0;
}

const char kUsingHelp[] =
    "Using help: the panel shows the help for what you asked about. Underlined words are links: "
    "click one to see its panel. Back returns to the panel before. The Options menu opens the "
    "contents, the index and the history of the panels you saw.";

LRESULT displayHelp(Instance& in, WPARAM p1, LPARAM p2) {
    if (p1 == 0 && p2 == 0) {
        Shown s;
        s.message = "Using help";
        static HelpPanel usage = [] {
            HelpPanel p;
            p.title = "Using help";
            HelpParagraph para;
            para.runs.push_back(HelpRun{HelpRun::Kind::Text, kUsingHelp, "", {}});
            p.paragraphs.push_back(para);
            return p;
        }();
        s.panel = &usage;
        showShown(in, s, false);
        return 0;
    }
    uint32_t id = 0;
    std::string file;
    if (p2 == HM_PANELNAME) {
        const char* name = reinterpret_cast<const char*>(p1);
        if (!name || !SplitPanelName(name, id, file)) {
            Shown s;
            s.message = std::string("There is no help panel named ") + (name ? name : "") + ".";
            showShown(in, s, false);
            return 1;
        }
    } else {
        id = uint32_t(p1);
    }
    Shown s = findPanel(in, id, file);
    showShown(in, s, true);
    return s.panel ? 0 : 1;
}

LRESULT InstanceProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Instance* in = byWindow(hwnd);
    if (!in)
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    switch (msg) {
    case HM_DISPLAY_HELP:
        return displayHelp(*in, wParam, lParam);
    case HM_SET_HELP_WINDOW_TITLE:
        in->title = wParam ? reinterpret_cast<const char*>(wParam) : "";
        if (in->cover)
            SetWindowTextA(in->cover, coverTitle(*in).c_str());
        return 0;
    case HM_HELP_CONTENTS:
        openList(*in, HelpList::Contents);
        return 0;
    case HM_HELP_INDEX:
        openList(*in, HelpList::Index);
        return 0;
    case HM_SET_HELP_LIBRARY_NAME:
        in->libraries.clear();
        in->current = -1;
        setLibraries(*in, wParam ? reinterpret_cast<const char*>(wParam) : "");
        return 0;
    case HM_OPEN_LIBRARY: {
        const char* name = reinterpret_cast<const char*>(wParam);
        int i = name ? libraryIndex(*in, name, true) : -1;
        if (i < 0)
            return 1;
        // Libraries its object opens on the way do not take its place.
        Library* lib = loadLibrary(*in, i);
        in->current = i;
        return lib && lib->file ? 0 : 1;
    }
    case HM_SET_OBJCOM_WINDOW: {
        HWND previous = in->objcom;
        in->objcom = reinterpret_cast<HWND>(wParam);
        return reinterpret_cast<LRESULT>(previous);
    }
    case HM_UPDATE_OBJCOM_WINDOW_CHAIN:
        // The object at the head of the chain leaves: its predecessor comes back.
        if (reinterpret_cast<HWND>(wParam) == in->objcom)
            in->objcom = reinterpret_cast<HWND>(lParam);
        return 0;
    case HM_QUERY:
        switch (LOWORD(wParam)) {
        case HMQW_INSTANCE:
            return reinterpret_cast<LRESULT>(hwnd);
        case HMQW_OBJCOM_WINDOW:
            return reinterpret_cast<LRESULT>(in->objcom);
        case HMQW_GROUP_VIEWPORT:
            return reinterpret_cast<HWND>(lParam) == in->view && in->shown.panel
                       ? LRESULT(in->shown.panel->group)
                       : 0;
        }
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

void registerClasses() {
    static bool done = false;
    if (done)
        return;
    done = true;
    RegisterDialogClasses(); // the standard controls the viewer uses
    struct Class {
        const char* name;
        WNDPROC proc;
        int background;
        UINT style;
    };
    const Class classes[] = {
        {kInstanceClass, InstanceProc, 0, 0},
        {kCoverClass, CoverProc, COLOR_BTNFACE + 1, 0},
        {kPanelClass, PanelProc, 0, CS_DBLCLKS},
        {kListClass, ListProc, COLOR_BTNFACE + 1, 0},
    };
    for (const Class& c : classes) {
        WNDCLASSA wc{};
        wc.style = CS_GLOBALCLASS | c.style;
        wc.lpfnWndProc = c.proc;
        wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
        wc.hbrBackground =
            c.background ? reinterpret_cast<HBRUSH>(intptr_t(c.background)) : nullptr;
        wc.lpszClassName = c.name;
        RegisterClassA(&wc);
    }
}

Instance* instanceOf(HWND helpInstance) {
    Instance* in = byWindow(helpInstance);
    return in && in->window == helpInstance ? in : nullptr;
}

} // namespace

// ---- the interface ------------------------------------------------------------------

HWND HelpCoverPage(HWND helpInstance) {
    Instance* in = instanceOf(helpInstance);
    return in ? in->cover : nullptr;
}

HWND HelpPanelView(HWND helpInstance) {
    Instance* in = instanceOf(helpInstance);
    return in ? in->view : nullptr;
}

HWND HelpListWindow(HWND helpInstance, HelpList list) {
    Instance* in = instanceOf(helpInstance);
    return in ? in->lists[int(list)] : nullptr;
}

HelpShown HelpShownPanel(HWND helpInstance) {
    HelpShown out;
    Instance* in = instanceOf(helpInstance);
    if (!in)
        return out;
    out.title = shownTitle(*in);
    if (in->shown.panel && in->shown.library >= 0) {
        out.valid = true;
        out.id = in->shown.panel->id;
        out.file = libraryName(*in, in->shown.library);
    }
    return out;
}

std::vector<std::string> HelpLibraries(HWND helpInstance, int* current) {
    std::vector<std::string> out;
    Instance* in = instanceOf(helpInstance);
    if (current)
        *current = in ? in->current : -1;
    if (in)
        for (const Library& lib : in->libraries)
            out.push_back(lib.name);
    return out;
}

RECT HelpLinkRect(HWND helpInstance, const std::string& text) {
    Instance* in = instanceOf(helpInstance);
    if (in)
        for (const Piece& p : in->pieces)
            if (p.run && p.run->kind != HelpRun::Kind::Text && p.run->text == text && p.text != " ")
                return p.rect;
    return RECT{};
}

std::vector<std::string> HelpSearchDirectories() {
    std::vector<std::string> dirs{programDirectory()};
    if (const char* root = std::getenv("PGT_ROOT"))
        dirs.emplace_back(root);
    if (const char* help = std::getenv("HELP"))
        for (const std::string& dir : SplitHelpNames(help, ":"))
            dirs.push_back(dir);
    dirs.emplace_back(".");
    return dirs;
}

std::string HelpFindFile(const std::string& name) {
    // Only the name counts: a help file never chooses where others are read.
    std::string base = baseName(name);
    if (base.empty() || base == "." || base == "..")
        return "";
    for (const std::string& dir : HelpSearchDirectories()) {
        DIR* d = opendir(dir.c_str());
        if (!d)
            continue;
        std::string found;
        while (dirent* e = readdir(d)) {
            if (pathNameEqualsNoCase(e->d_name, base)) {
                found = dir + "/" + e->d_name;
                break;
            }
        }
        closedir(d);
        if (!found.empty())
            return found;
    }
    return "";
}

} // namespace platform::user

using platform::user::g_instances;

HWND WinCreateHelpInstance(HINSTANCE, HELPINIT* init) {
    using namespace platform::user;
    registerClasses();
    HWND window = CreateWindowExA(0, kInstanceClass, "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                  nullptr, nullptr);
    if (!window) {
        if (init)
            init->ulReturnCode = 1;
        return nullptr;
    }
    auto in = std::make_unique<Instance>();
    in->window = window;
    if (init) {
        init->ulReturnCode = 0;
        if (init->pszHelpWindowTitle)
            in->title = init->pszHelpWindowTitle;
        in->showIds = init->fShowPanelId != 0;
        if (init->pszHelpLibraryName)
            setLibraries(*in, init->pszHelpLibraryName);
    }
    g_instances.push_back(std::move(in));
    return window;
}

BOOL WinDestroyHelpInstance(HWND helpInstance) {
    using namespace platform::user;
    Instance* in = instanceOf(helpInstance);
    if (!in)
        return FALSE;
    notify(*in, HN_INSTANCE_ENDING, helpInstance);
    for (HWND list : in->lists)
        if (list && IsWindow(list))
            DestroyWindow(list);
    if (in->cover && IsWindow(in->cover))
        DestroyWindow(in->cover);
    DestroyWindow(helpInstance);
    g_instances.erase(std::find_if(g_instances.begin(), g_instances.end(),
                                   [&](const auto& p) { return p.get() == in; }));
    return TRUE;
}

namespace {
std::vector<std::pair<HWND, HWND>>& associations() {
    static std::vector<std::pair<HWND, HWND>> all; // frame, instance
    return all;
}
} // namespace

BOOL WinAssociateHelpInstance(HWND helpInstance, HWND frame) {
    using namespace platform::user;
    if (!frame || !IsWindow(frame))
        return FALSE;
    auto& all = associations();
    std::erase_if(all, [&](const auto& a) { return a.first == frame || !IsWindow(a.first); });
    if (!helpInstance)
        return TRUE;
    Instance* in = instanceOf(helpInstance);
    if (!in)
        return FALSE;
    all.emplace_back(frame, helpInstance);
    in->frame = frame;
    return TRUE;
}

HWND WinQueryAssociatedHelpInstance(HWND frame) {
    for (const auto& [f, instance] : associations())
        if (f == frame && IsWindow(instance))
            return instance;
    return nullptr;
}

BOOL Beep(DWORD, DWORD) {
    platform::user::CurrentDisplay().beep();
    return TRUE;
}
