// The help viewer: the windows of a help instance.
//
//   cover page   a frame: Back button, Options menu, the panel view (id
//                FID_CLIENT) and, as child windows over the view, the
//                contents, index and history lists
// The cover page and the lists are made on first need and hidden, never
// destroyed, when closed; WinDestroyHelpInstance ends them all. Every
// window that opens is announced to the object communication window with
// HM_NOTIFY; a non-zero answer means the object placed it, else the viewer
// places it itself.
#include "platform/user/help_instance.h"

#include "platform/user/control_common.h"
#include "platform/user/dialog_manager.h"
#include "platform/user/display.h"
#include "platform/win32/gdi.h"

#include <algorithm>

namespace platform::user::help {

namespace {

constexpr char kCoverClass[] = "#HelpCover";
constexpr char kPanelClass[] = "#HelpPanel";
constexpr char kListClass[] = "#HelpList";
constexpr int kListBoxId = 100;
constexpr int kMargin = 8;
constexpr COLORREF kLinkColour = RGB(0, 0, 170);

// A non-zero answer leaves position and size alone and only shows a window that is still hidden.
// IsWindow is asked in both cases, as the object may have destroyed the window while it handled
// the note.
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
    // All three fonts come from one LOGFONTA, so the underline is taken off again before the title
    // font is made. The title is half as high again, and the product works for either sign of
    // lfHeight: -12 gives -18.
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

// Lays the shown panel out in `width` pixels: words wrap at blanks, a word
// wider than the line stands alone on it.
void layout(Instance& in, HDC dc, int width) {
    // Pieces are rebuilt from nothing, in window coordinates with the scroll offset already taken
    // off, so a change of width, panel, title or offset needs a new layout. Each piece of a
    // paragraph points at a run inside the shown panel and is good only as long as that panel.
    in.pieces.clear();
    int x = kMargin, y = kMargin - in.scroll, lineHeight = 0;
    int right = std::max(width - kMargin, kMargin + 1);
    auto place = [&](HFONT font, const std::string& word, const HelpRun* run, bool title) {
        HGDIOBJ old = SelectObject(dc, font);
        SIZE ext{};
        GetTextExtentPoint32A(dc, word.c_str(), int(word.size()), &ext);
        SelectObject(dc, old);
        bool blank = word == " ";
        // With the right edge at 192, a word 50 wide at x 150 would end at 200, so it moves to x 8
        // on the next line. The test on x keeps a word wider than the line from leaving an empty
        // line before it. A blank that causes the break is dropped, so the new line does not start
        // with it.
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
    // A group of blanks counts as one, so "a   b" gives "a", " " and "b". Each run is cut by
    // itself, so a line may also break where a link meets the text after it.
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
    // Adding the offset back gives a height that does not depend on scrolling: at offset 40 the
    // layout starts at y -32, and if it ends at 460 the content is 500 high. scrollTo takes its
    // limit from this.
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
    // Content 900 high in a view of 300 scrolls from 0 to 600, and content that fits stays at 0.
    // An unchanged offset skips the layout, so a key pressed at either end repaints nothing.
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
        // These must be the fonts that layout measured with, or the words would no longer fit
        // their rectangles.
        SelectObject(dc, title ? fonts().title : link ? fonts().link : fonts().body);
        SetTextColor(dc, link ? kLinkColour : GetSysColor(COLOR_WINDOWTEXT));
        TextOutA(dc, p.rect.left, p.rect.top, p.text.c_str(), int(p.text.size()));
    }
    SelectObject(dc, fonts().body);
}

// Blanks inside a link are drawn underlined but do not count as a hit. The run belongs to the
// shown panel, so a caller that may replace the panel copies it first.
const HelpRun* linkAt(const Instance& in, POINT pt) {
    for (const Piece& p : in.pieces)
        if (p.run && p.run->kind != HelpRun::Kind::Text && p.text != " " && PtInRect(&p.rect, pt))
            return p.run;
    return nullptr;
}

// The last history entry is the panel remembered last, so a step back needs two: from A, B, C it
// drops C and shows B. With fewer, the cover page is hidden and the history kept. B is not
// remembered anew because it already ends the history.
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
    // With the library named, findPanel searches no other. If what is shown has no library, the
    // name stays empty and the ordinary search applies. A failed search shows its message, which
    // showShown does not remember.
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
        // The high word is signed: one notch of 120 scrolls 60 pixels, upwards for a positive
        // value.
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
            // A page keeps 20 pixels of the old view in sight: at a height of 400 it moves by 380.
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
// Both arrays are indexed by HelpList, as is Instance::lists, so their order must stay that of its
// values.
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

// A window not seen yet gets an empty entry. The reference lasts only until another window is
// added, as that may move the entries.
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
    // Contents and index follow the library of the shown panel, else the current one, else the
    // first.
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
        // Each level below the first indents by four blanks: level 1 gets none, level 3 gets
        // eight.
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
        // byWindow cannot find the instance yet, as openList stores the handle only after
        // creation, so the wish for sorting comes as the creation parameter. Only null or not null
        // matters.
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
                // The item is copied before the call to showShown, which refills a visible History
                // list and so clears the items it came from.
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
        // A later window may get the same handle and must not inherit these items.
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
    // With a cell of 8 by 16 the bar is 28 high and the button 80 by 20, placed 4 pixels from the
    // top. A changed size brings the view WM_SIZE, which lays the panel out for the new width.
    int bar = cell.cy + 12;
    MoveWindow(in.back, 4, 4, cell.cx * 10, bar - 8, TRUE);
    MoveWindow(in.view, 0, bar, r.right, std::max<LONG>(r.bottom - bar, 0), TRUE);
}

LRESULT CoverProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Instance* in = byWindow(hwnd);
    switch (msg) {
    case WM_SIZE:
        // The instance is not found while the page is being created; ensureCover calls layoutCover
        // itself once the button and the view exist.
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
            // An object can answer 0 and still have gone back by itself, for example by closing
            // the view, which calls goBack. The changed history size shows this and prevents a
            // second step.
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
            // The number is part of the title's text and can change where it wraps, so a repaint
            // alone would not do.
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
    // AppendMenuA takes the popup's handle where an id would go, so the id is set afterwards, on
    // the item at position 0.
    SetMenuItemInfoA(bar, 0, TRUE, &info);
    return bar;
}

// showShown and openList start here, so a cover page that was destroyed, for instance together
// with its owner, is built again on the next use. The button and the view must exist before
// layoutCover, which moves both.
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
    // A new view has shown nothing yet, so showShown must announce its first panel with
    // HN_PAGE_OPENED again.
    in.viewShownOnce = false;
    SIZE screen = CurrentDisplay().screenSize();
    LRESULT placed = notify(in, HN_COVERPAGE_OPENED, in.cover);
    // The default place is the right half and the upper three quarters of the screen: 1024 by 768
    // gives 512, 0, 1024, 576.
    placeIfNotPlaced(in.cover, placed, RECT{screen.cx / 2, 0, screen.cx, screen.cy * 3 / 4});
}

} // namespace

// With numbers on, panel 2 named "The main dialog" becomes "The main dialog [2]". Without a panel
// the message stands in the title's place, and layout puts no paragraphs under it.
std::string shownTitle(const Instance& in) {
    if (!in.shown.panel)
        return in.shown.message;
    std::string t = in.shown.panel->title;
    if (in.showIds)
        t += " [" + std::to_string(in.shown.panel->id) + "]";
    return t;
}

// The title set by the program wins over that of the current library. Asking for the latter can
// read the file and start its communication object. Without libraries loadLibrary gives null and
// "Help" remains.
std::string coverTitle(Instance& in) {
    if (!in.title.empty())
        return in.title;
    if (Library* lib = loadLibrary(in, std::max(in.current, 0)))
        if (lib->file && !lib->file->title.empty())
            return lib->file->title;
    return "Help";
}

// The list is filled before the note, so the object is told of a complete window. The variable
// `list` refers to the slot in in.lists, so a new handle is stored in the instance and byWindow
// finds it.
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
    // Kinds 0, 1 and 2 start at 30, 54 and 78, so lists at their default places do not cover each
    // other wholly. In a client area of 800 by 600 each is 400 by 450.
    int n = int(kind) * 24;
    placeIfNotPlaced(list, placed,
                     RECT{30 + n, 30 + n, 30 + n + r.right / 2, 30 + n + r.bottom * 3 / 4});
    SetWindowPos(list, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    if (!IsWindowVisible(in.cover))
        ShowWindow(in.cover, SW_SHOW);
    SetActiveWindow(in.cover);
    SetFocus(list);
}

// The cover page comes first, since the rest needs the view. The new state is stored before the
// layout that reads it, and the object is notified after the layout, when it can already query the
// new panel.
void showShown(Instance& in, Shown s, bool remember) {
    ensureCover(in);
    in.shown = s;
    // The next search by number then starts in this panel's library; a message has library -1 and
    // leaves the current one alone.
    if (s.library >= 0)
        in.current = s.library;
    // Only an immediate repeat is left out: A, A is kept once, but A, B, A makes three entries.
    // Messages are not kept.
    if (remember && s.panel && (in.history.empty() || in.history.back().panel != s.panel))
        in.history.push_back(s);
    in.scroll = 0;
    relayout(in);
    if (in.lists[int(HelpList::History)] && IsWindowVisible(in.lists[int(HelpList::History)]))
        fillList(in, HelpList::History);
    WORD code = in.viewShownOnce ? HN_PAGE_SWAPPED : HN_PAGE_OPENED;
    // Set before the note, as the object may show another panel while handling it, and that one
    // counts as a swap.
    in.viewShownOnce = true;
    notify(in, code, in.view);
    if (!IsWindowVisible(in.cover))
        ShowWindow(in.cover, SW_SHOW);
    SetActiveWindow(in.cover);
    SetFocus(in.view);
}

void RegisterHelpClasses() {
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
    // With CS_DBLCLKS the second click of a fast pair comes as WM_LBUTTONDBLCLK, which PanelProc
    // does not handle, so it cannot follow a link in the panel that the first click brought up. A
    // background of 0 means no brush; PanelProc fills its window in WM_ERASEBKGND.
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

} // namespace platform::user::help

namespace platform::user {

using namespace help;

// Null until the first panel or list is opened; hiding the page does not clear the handle.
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

// The text is compared with the whole text of a link, but the rectangle is that of its first word:
// "a link" gives the place of "a". It is in view coordinates at the present scroll offset, and
// empty when the layout holds no such link.
RECT HelpLinkRect(HWND helpInstance, const std::string& text) {
    Instance* in = instanceOf(helpInstance);
    if (in)
        for (const Piece& p : in->pieces)
            if (p.run && p.run->kind != HelpRun::Kind::Text && p.run->text == text && p.text != " ")
                return p.rect;
    return RECT{};
}

} // namespace platform::user
