// Menus: the menu objects and their calls, menu templates from resource
// libraries, the menu bar in the non-client area, and the menu loop that
// TrackPopupMenu and the menu bar run.
//
// The menu loop is modal: it holds the mouse capture on its first popup
// window and reads the queue itself (through CallMsgFilter with MSGF_MENU),
// so keys and clicks reach the menu, not the windows under it. The owner
// hears WM_ENTERMENULOOP, WM_INITMENU, WM_INITMENUPOPUP for every popup
// that opens, WM_MENUSELECT as the selection moves (0xFFFF flags when the
// loop ends) and WM_EXITMENULOOP; the chosen command is posted as
// WM_COMMAND, or returned with TPM_RETURNCMD.
#include "platform/user/menu.h"

#include "platform/kernel/handle_table.h"
#include "platform/user/ui_text.h"
#include "platform/user/window.h"
#include "platform/win32/kernel.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <string>

namespace platform::user {

namespace {

struct MenuItem {
    UINT type = MFT_STRING;
    UINT state = 0;
    UINT id = 0;
    HMENU sub = nullptr;
    std::string text;
    ULONG_PTR data = 0;
};

struct Menu {
    std::vector<MenuItem> items;
};

HandleTable<Menu>& Menus() {
    static HandleTable<Menu> table(HandleKind::Menu);
    return table;
}

Menu* MenuOf(HMENU h) {
    Menu* m = Menus().get(h);
    if (!m)
        SetLastError(ERROR_INVALID_MENU_HANDLE);
    return m;
}

// The item a position or command names; searches submenus by command.
MenuItem* FindItem(HMENU h, UINT pos, UINT flags, HMENU* owner = nullptr, int* index = nullptr,
                   int depth = 0) {
    Menu* m = Menus().get(h);
    if (!m || depth > 16)
        return nullptr;
    if (flags & MF_BYPOSITION) {
        if (pos >= m->items.size())
            return nullptr;
        if (owner)
            *owner = h;
        if (index)
            *index = int(pos);
        return &m->items[pos];
    }
    for (size_t i = 0; i < m->items.size(); ++i) {
        MenuItem& it = m->items[i];
        if (!it.sub && it.id == pos) {
            if (owner)
                *owner = h;
            if (index)
                *index = int(i);
            return &it;
        }
    }
    for (auto& it : m->items)
        if (it.sub)
            if (MenuItem* found = FindItem(it.sub, pos, flags, owner, index, depth + 1))
                return found;
    return nullptr;
}

bool MakeItem(UINT flags, UINT_PTR idNew, LPCSTR text, MenuItem* out) {
    MenuItem it;
    if (flags & MF_POPUP) {
        it.sub = reinterpret_cast<HMENU>(idNew);
        if (!Menus().get(it.sub)) {
            SetLastError(ERROR_INVALID_MENU_HANDLE);
            return false;
        }
        it.id = UINT(-1);
    } else {
        it.id = UINT(idNew);
    }
    if (flags & MF_SEPARATOR) {
        it.type = MFT_SEPARATOR;
    } else if (flags & MF_OWNERDRAW) {
        it.type = MFT_OWNERDRAW;
        it.data = reinterpret_cast<ULONG_PTR>(text);
    } else if (flags & MF_BITMAP) {
        it.type = MFT_BITMAP;
        it.data = reinterpret_cast<ULONG_PTR>(text);
    } else if (text) {
        it.text = text;
    }
    it.type |= flags & (MF_MENUBREAK | MF_MENUBARBREAK | MF_HELP);
    it.state = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_HILITE | MF_DEFAULT);
    *out = std::move(it);
    return true;
}

std::string Narrow(const WCHAR* s, size_t n) {
    if (n == 0)
        return {};
    int len = WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<LPCWSTR>(s), int(n), nullptr, 0,
                                  nullptr, nullptr);
    if (len <= 0) {
        std::string out;
        for (size_t i = 0; i < n; ++i)
            out += s[i] < 256 ? char(s[i]) : '?';
        return out;
    }
    std::string out(size_t(len), '\0');
    WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<LPCWSTR>(s), int(n), out.data(), len, nullptr,
                        nullptr);
    return out;
}

// Reads one level of a menu template; false for damaged data.
bool ParseLevel(const BYTE* data, size_t size, size_t* pos, HMENU menu, int depth) {
    if (depth > 16)
        return false;
    for (;;) {
        if (*pos + 2 > size)
            return false;
        WORD flags = WORD(data[*pos] | (data[*pos + 1] << 8));
        *pos += 2;
        WORD id = 0;
        if (!(flags & MF_POPUP)) {
            if (*pos + 2 > size)
                return false;
            id = WORD(data[*pos] | (data[*pos + 1] << 8));
            *pos += 2;
        }
        std::u16string text;
        for (;;) {
            if (*pos + 2 > size)
                return false;
            char16_t c = char16_t(data[*pos] | (data[*pos + 1] << 8));
            *pos += 2;
            if (!c)
                break;
            text += c;
        }
        std::string narrow = Narrow(reinterpret_cast<const WCHAR*>(text.data()), text.size());
        UINT itemFlags = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_MENUBREAK |
                                  MF_MENUBARBREAK | MF_HELP);
        if (flags & MF_POPUP) {
            HMENU sub = CreatePopupMenu();
            if (!ParseLevel(data, size, pos, sub, depth + 1)) {
                DestroyMenu(sub);
                return false;
            }
            AppendMenuA(menu, itemFlags | MF_POPUP, reinterpret_cast<UINT_PTR>(sub),
                        narrow.c_str());
        } else if (flags == 0 && id == 0 && narrow.empty()) {
            AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
        } else {
            AppendMenuA(menu, itemFlags, id, narrow.c_str());
        }
        if (flags & MF_END)
            return true;
    }
}

// ---- Layout and drawing ------------------------------------------------------

constexpr int kItemHeight = 18;
constexpr int kSeparatorHeight = 9;
constexpr int kPopupBorder = 3;
constexpr int kCheckWidth = 18;

bool IsSeparator(const MenuItem& it) {
    return (it.type & MFT_SEPARATOR) != 0;
}
bool IsEnabled(const MenuItem& it) {
    return !(it.state & (MF_GRAYED | MF_DISABLED));
}

std::pair<std::string, std::string> SplitTab(const std::string& text) {
    size_t tab = text.find('\t');
    if (tab == std::string::npos)
        return {text, {}};
    return {text.substr(0, tab), text.substr(tab + 1)};
}

struct PopupLayout {
    std::vector<RECT> items; // client coordinates
    SIZE size{};             // whole window
};

PopupLayout LayoutPopup(HMENU h) {
    PopupLayout l;
    Menu* m = Menus().get(h);
    HDC dc = GetDC(nullptr);
    int textWidth = 0, accelWidth = 0;
    if (m)
        for (auto& it : m->items) {
            if (IsSeparator(it))
                continue;
            auto [label, accel] = SplitTab(it.text);
            textWidth = std::max<int>(textWidth, UiTextSize(dc, label, false).cx);
            if (!accel.empty())
                accelWidth = std::max<int>(accelWidth, UiTextSize(dc, accel, false).cx + 12);
        }
    ReleaseDC(nullptr, dc);
    int width = kCheckWidth + textWidth + accelWidth + kCheckWidth;
    int y = 0;
    if (m)
        for (auto& it : m->items) {
            int h2 = IsSeparator(it) ? kSeparatorHeight : kItemHeight;
            l.items.push_back(RECT{0, y, width, y + h2});
            y += h2;
        }
    l.size = SIZE{width + 2 * kPopupBorder, y + 2 * kPopupBorder};
    return l;
}

std::vector<RECT> LayoutBar(HMENU h, const RECT& bar, HDC dc) {
    std::vector<RECT> rects;
    Menu* m = Menus().get(h);
    if (!m)
        return rects;
    int x = bar.left;
    for (auto& it : m->items) {
        int w = UiTextSize(dc, it.text, false).cx + 16;
        rects.push_back(RECT{x, bar.top + 1, x + w, bar.bottom - 1});
        x += w;
    }
    return rects;
}

void FillSys(HDC dc, RECT r, int color) {
    FillRect(dc, &r, GetSysColorBrush(color));
}

void DrawCheck(HDC dc, RECT box, COLORREF color) {
    int x = box.left + (box.right - box.left) / 2 - 3, y = box.top + (box.bottom - box.top) / 2;
    HBRUSH b = CreateSolidBrush(color);
    for (int i = 0; i < 3; ++i) {
        RECT r{x + i, y - 1 + i, x + i + 1, y + 2 + i};
        FillRect(dc, &r, b);
    }
    for (int i = 0; i < 4; ++i) {
        RECT r{x + 3 + i, y + 1 - i, x + 4 + i, y + 4 - i};
        FillRect(dc, &r, b);
    }
    DeleteObject(b);
}

void DrawArrow(HDC dc, RECT box, COLORREF color) {
    int x = box.right - 10, y = box.top + (box.bottom - box.top) / 2;
    HBRUSH b = CreateSolidBrush(color);
    for (int i = 0; i < 4; ++i) {
        RECT r{x + i, y - 3 + i, x + i + 1, y + 4 - i};
        FillRect(dc, &r, b);
    }
    DeleteObject(b);
}

// ---- The menu loop ---------------------------------------------------------------

struct Level {
    HMENU menu = nullptr;
    HWND wnd = nullptr;
    int sel = -1;
    PopupLayout layout;
};

struct Tracker {
    HWND owner = nullptr;
    UINT flags = 0;
    bool notify = true;
    HMENU bar = nullptr; // menu bar loops only
    int barSel = -1;
    std::vector<RECT> barItems; // screen coordinates
    std::vector<Level> levels;
    UINT chosen = 0;
    bool chose = false;
    bool done = false;
};

Tracker* g_tracker = nullptr;
const char* kPopupClass = "#32768";

void Notify(Tracker& t, UINT msg, WPARAM w, LPARAM l) {
    if (t.notify && IsWindow(t.owner))
        SendMessageA(t.owner, msg, w, l);
}

void SendSelect(Tracker& t, HMENU menu, int index) {
    Menu* m = Menus().get(menu);
    if (!m || index < 0 || size_t(index) >= m->items.size())
        return;
    const MenuItem& it = m->items[size_t(index)];
    UINT flags = it.state | (it.sub ? UINT(MF_POPUP) : 0u) | MF_HILITE | (it.type & MFT_SEPARATOR);
    if (t.bar && menu == t.bar)
        flags |= MF_MOUSESELECT & 0;
    Notify(t, WM_MENUSELECT, MAKEWPARAM(WORD(it.sub ? UINT(index) : it.id), WORD(flags)),
           reinterpret_cast<LPARAM>(menu));
}

LRESULT PopupProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        Level* level = nullptr;
        if (g_tracker)
            for (auto& l : g_tracker->levels)
                if (l.wnd == hwnd)
                    level = &l;
        RECT client;
        GetClientRect(hwnd, &client);
        FillSys(dc, client, COLOR_MENU);
        if (level) {
            Menu* m = Menus().get(level->menu);
            for (size_t i = 0; m && i < m->items.size(); ++i) {
                const MenuItem& it = m->items[i];
                RECT r = level->layout.items[i];
                OffsetRect(&r, kPopupBorder, kPopupBorder);
                if (IsSeparator(it)) {
                    int y = (r.top + r.bottom) / 2 - 1;
                    FillSys(dc, RECT{r.left + 1, y, r.right - 1, y + 1}, COLOR_BTNSHADOW);
                    FillSys(dc, RECT{r.left + 1, y + 1, r.right - 1, y + 2}, COLOR_BTNHIGHLIGHT);
                    continue;
                }
                bool hot = int(i) == level->sel;
                if (hot)
                    FillSys(dc, r, COLOR_HIGHLIGHT);
                COLORREF ink = GetSysColor(!IsEnabled(it) ? COLOR_GRAYTEXT
                                           : hot          ? COLOR_HIGHLIGHTTEXT
                                                          : COLOR_MENUTEXT);
                auto [label, accel] = SplitTab(it.text);
                RECT text{r.left + kCheckWidth, r.top, r.right - kCheckWidth, r.bottom};
                if (!IsEnabled(it) && !hot) {
                    RECT shadow = text;
                    OffsetRect(&shadow, 1, 1);
                    UiDrawText(dc, label, shadow, GetSysColor(COLOR_BTNHIGHLIGHT), false);
                }
                UiDrawText(dc, label, text, ink, false);
                if (!accel.empty()) {
                    SIZE s = UiTextSize(dc, accel, false);
                    RECT a{text.right - s.cx, r.top, text.right, r.bottom};
                    UiDrawText(dc, accel, a, ink, false);
                }
                if (it.state & MF_CHECKED)
                    DrawCheck(dc, RECT{r.left, r.top, r.left + kCheckWidth, r.bottom}, ink);
                if (it.sub)
                    DrawArrow(dc, r, ink);
            }
        }
        // A raised 3-D border around the items.
        FillSys(dc, RECT{0, 0, client.right, 1}, COLOR_3DLIGHT);
        FillSys(dc, RECT{0, 0, 1, client.bottom}, COLOR_3DLIGHT);
        FillSys(dc, RECT{1, 1, client.right - 1, 2}, COLOR_BTNHIGHLIGHT);
        FillSys(dc, RECT{1, 1, 2, client.bottom - 1}, COLOR_BTNHIGHLIGHT);
        FillSys(dc, RECT{0, client.bottom - 1, client.right, client.bottom}, COLOR_3DDKSHADOW);
        FillSys(dc, RECT{client.right - 1, 0, client.right, client.bottom}, COLOR_3DDKSHADOW);
        FillSys(dc, RECT{1, client.bottom - 2, client.right - 1, client.bottom - 1},
                COLOR_BTNSHADOW);
        FillSys(dc, RECT{client.right - 2, 1, client.right - 1, client.bottom - 1},
                COLOR_BTNSHADOW);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_ERASEBKGND:
        return 1;
    case WM_MOUSEACTIVATE:
        return MA_NOACTIVATE;
    default:
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}

void EnsurePopupClass() {
    static bool done = false;
    if (done)
        return;
    WNDCLASSA wc{};
    wc.style = CS_GLOBALCLASS | CS_SAVEBITS;
    wc.lpfnWndProc = PopupProc;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.lpszClassName = kPopupClass;
    RegisterClassA(&wc);
    done = true;
}

void Repaint(const Level& l) {
    if (IsWindow(l.wnd)) {
        InvalidateRect(l.wnd, nullptr, FALSE);
        UpdateWindow(l.wnd);
    }
}

void OpenLevel(Tracker& t, HMENU menu, int x, int y, int index, UINT align) {
    Notify(t, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), MAKELPARAM(WORD(index), FALSE));
    Level l;
    l.menu = menu;
    l.layout = LayoutPopup(menu);
    SIZE s = l.layout.size;
    if (align & TPM_RIGHTALIGN)
        x -= s.cx;
    else if (align & TPM_CENTERALIGN)
        x -= s.cx / 2;
    if (align & TPM_BOTTOMALIGN)
        y -= s.cy;
    else if (align & TPM_VCENTERALIGN)
        y -= s.cy / 2;
    SIZE screen{GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    x = std::clamp<int>(x, 0, std::max<int>(0, screen.cx - s.cx));
    y = std::clamp<int>(y, 0, std::max<int>(0, screen.cy - s.cy));
    l.wnd = CreateWindowExA(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, kPopupClass, "",
                            WS_POPUP, x, y, s.cx, s.cy, t.owner, nullptr, nullptr, nullptr);
    t.levels.push_back(l);
    ShowWindow(l.wnd, SW_SHOWNA);
    UpdateWindow(l.wnd);
}

void CloseLevelsFrom(Tracker& t, size_t depth) {
    while (t.levels.size() > depth) {
        HWND w = t.levels.back().wnd;
        t.levels.pop_back();
        if (IsWindow(w))
            DestroyWindow(w);
    }
}

void Choose(Tracker& t, const MenuItem& it) {
    t.chosen = it.id;
    t.chose = true;
    t.done = true;
}

void Select(Tracker& t, size_t depth, int index) {
    if (depth >= t.levels.size())
        return;
    Level& l = t.levels[depth];
    if (l.sel == index)
        return;
    l.sel = index;
    Repaint(l);
    SendSelect(t, l.menu, index);
}

void OpenSub(Tracker& t, size_t depth) {
    Level& l = t.levels[depth];
    Menu* m = Menus().get(l.menu);
    if (!m || l.sel < 0 || !m->items[size_t(l.sel)].sub || !IsEnabled(m->items[size_t(l.sel)]))
        return;
    RECT r;
    GetWindowRect(l.wnd, &r);
    RECT item = l.layout.items[size_t(l.sel)];
    HMENU sub = m->items[size_t(l.sel)].sub;
    int index = l.sel;
    CloseLevelsFrom(t, depth + 1);
    OpenLevel(t, sub, r.right - 3, r.top + item.top, index, 0);
}

void MoveSel(Tracker& t, int step) {
    Level& l = t.levels.back();
    Menu* m = Menus().get(l.menu);
    if (!m || m->items.empty())
        return;
    int n = int(m->items.size());
    int i = l.sel;
    for (int k = 0; k < n; ++k) {
        i = (i < 0) ? (step > 0 ? 0 : n - 1) : (i + step + n) % n;
        if (!IsSeparator(m->items[size_t(i)]))
            break;
    }
    Select(t, t.levels.size() - 1, i);
}

void DrawBarNow(Tracker& t) {
    if (t.bar && IsWindow(t.owner))
        RedrawWindow(t.owner, nullptr, nullptr,
                     RDW_FRAME | RDW_INVALIDATE | RDW_UPDATENOW | RDW_NOCHILDREN);
}

void OpenBarItem(Tracker& t, int index, bool openPopup) {
    Menu* bar = Menus().get(t.bar);
    if (!bar || index < 0 || size_t(index) >= bar->items.size())
        return;
    CloseLevelsFrom(t, 0);
    t.barSel = index;
    DrawBarNow(t);
    SendSelect(t, t.bar, index);
    const MenuItem& it = bar->items[size_t(index)];
    if (openPopup && it.sub && IsEnabled(it)) {
        RECT r = t.barItems[size_t(index)];
        OpenLevel(t, it.sub, r.left, r.bottom, index, 0);
    }
}

// Mnemonic: the item whose text has "&c"; -1 when none.
int FindMnemonic(HMENU h, int ch) {
    Menu* m = Menus().get(h);
    if (!m)
        return -1;
    for (size_t i = 0; i < m->items.size(); ++i) {
        const std::string& s = m->items[i].text;
        for (size_t k = 0; k + 1 < s.size(); ++k) {
            if (s[k] == '&' && s[k + 1] != '&' &&
                std::tolower(static_cast<unsigned char>(s[k + 1])) == std::tolower(ch))
                return int(i);
            if (s[k] == '&')
                ++k;
        }
    }
    return -1;
}

void Activate(Tracker& t, size_t depth, int index) {
    Level& l = t.levels[depth];
    Menu* m = Menus().get(l.menu);
    if (!m || index < 0 || size_t(index) >= m->items.size())
        return;
    Select(t, depth, index);
    const MenuItem& it = m->items[size_t(index)];
    if (it.sub)
        OpenSub(t, depth);
    else if (IsEnabled(it) && !IsSeparator(it))
        Choose(t, it);
}

void OnKey(Tracker& t, int vk) {
    switch (vk) {
    case VK_UP:
        if (!t.levels.empty())
            MoveSel(t, -1);
        break;
    case VK_DOWN:
        if (t.levels.empty() && t.bar)
            OpenBarItem(t, t.barSel, true);
        if (!t.levels.empty())
            MoveSel(t, 1);
        break;
    case VK_RIGHT:
        if (!t.levels.empty()) {
            Level& l = t.levels.back();
            Menu* m = Menus().get(l.menu);
            if (m && l.sel >= 0 && m->items[size_t(l.sel)].sub) {
                OpenSub(t, t.levels.size() - 1);
                MoveSel(t, 1);
                break;
            }
        }
        if (t.bar) {
            int n = GetMenuItemCount(t.bar);
            if (n > 0)
                OpenBarItem(t, (t.barSel + 1) % n, !t.levels.empty());
        }
        break;
    case VK_LEFT:
        if (t.levels.size() > 1) {
            CloseLevelsFrom(t, t.levels.size() - 1);
        } else if (t.bar) {
            int n = GetMenuItemCount(t.bar);
            if (n > 0)
                OpenBarItem(t, (t.barSel - 1 + n) % n, !t.levels.empty());
        }
        break;
    case VK_RETURN:
        if (!t.levels.empty())
            Activate(t, t.levels.size() - 1, t.levels.back().sel);
        else if (t.bar)
            OpenBarItem(t, t.barSel, true);
        break;
    case VK_ESCAPE:
        if (t.levels.size() > 1 || (t.bar && !t.levels.empty()))
            CloseLevelsFrom(t, t.levels.size() - 1);
        else
            t.done = true;
        break;
    case VK_MENU:
    case VK_F10:
        t.done = true;
        break;
    default:
        break;
    }
}

void OnChar(Tracker& t, int ch) {
    if (t.levels.empty()) {
        int i = FindMnemonic(t.bar, ch);
        if (i >= 0)
            OpenBarItem(t, i, true);
        if (!t.levels.empty())
            MoveSel(t, 1);
        return;
    }
    Level& l = t.levels.back();
    int i = FindMnemonic(l.menu, ch);
    if (i < 0) {
        LRESULT r = 0;
        if (t.notify && IsWindow(t.owner))
            r = SendMessageA(t.owner, WM_MENUCHAR, MAKEWPARAM(WORD(ch), MF_POPUP),
                             reinterpret_cast<LPARAM>(l.menu));
        if (HIWORD(r) == MNC_EXECUTE || HIWORD(r) == MNC_SELECT)
            i = LOWORD(r);
        else if (HIWORD(r) == MNC_CLOSE)
            t.done = true;
        if (i < 0 || HIWORD(r) == MNC_SELECT) {
            if (i >= 0)
                Select(t, t.levels.size() - 1, i);
            return;
        }
    }
    Activate(t, t.levels.size() - 1, i);
}

// Which level and item lie under a screen point; depth -1 for none.
bool HitLevel(Tracker& t, POINT pt, size_t* depth, int* item) {
    for (size_t d = t.levels.size(); d-- > 0;) {
        RECT r;
        GetWindowRect(t.levels[d].wnd, &r);
        if (!PtInRect(&r, pt))
            continue;
        *depth = d;
        *item = -1;
        POINT c{pt.x - r.left - kPopupBorder, pt.y - r.top - kPopupBorder};
        for (size_t i = 0; i < t.levels[d].layout.items.size(); ++i)
            if (PtInRect(&t.levels[d].layout.items[i], c))
                *item = int(i);
        return true;
    }
    return false;
}

int HitBar(Tracker& t, POINT pt) {
    for (size_t i = 0; i < t.barItems.size(); ++i)
        if (PtInRect(&t.barItems[i], pt))
            return int(i);
    return -1;
}

void OnMouse(Tracker& t, const MSG& m) {
    size_t depth = 0;
    int item = -1;
    bool inLevel = HitLevel(t, m.pt, &depth, &item);
    int barItem = t.bar ? HitBar(t, m.pt) : -1;
    bool down = m.message == WM_LBUTTONDOWN || m.message == WM_RBUTTONDOWN ||
                m.message == WM_NCLBUTTONDOWN || m.message == WM_NCRBUTTONDOWN;
    bool up = m.message == WM_LBUTTONUP || m.message == WM_RBUTTONUP ||
              m.message == WM_NCLBUTTONUP || m.message == WM_NCRBUTTONUP;
    if (inLevel) {
        if (item >= 0) {
            Menu* mm = Menus().get(t.levels[depth].menu);
            CloseLevelsFrom(t, depth + 1);
            Select(t, depth, item);
            if (mm && mm->items[size_t(item)].sub)
                OpenSub(t, depth);
            else if (up && mm && IsEnabled(mm->items[size_t(item)]) &&
                     !IsSeparator(mm->items[size_t(item)]))
                Choose(t, mm->items[size_t(item)]);
        }
        return;
    }
    if (barItem >= 0) {
        if ((down && barItem == t.barSel && !t.levels.empty()))
            t.done = true;
        else if (barItem != t.barSel || (down && t.levels.empty()))
            OpenBarItem(t, barItem, true);
        return;
    }
    if (down)
        t.done = true;
}

void RunLoop(Tracker& t) {
    HWND captureWnd = t.levels.empty() ? t.owner : t.levels.front().wnd;
    SetCapture(captureWnd);
    while (!t.done) {
        if (!t.levels.empty() && GetCapture() != t.levels.front().wnd && GetCapture() != t.owner) {
            if (GetCapture() == nullptr || !IsWindow(GetCapture()))
                SetCapture(t.levels.front().wnd);
        }
        MSG m;
        if (!GetMessageA(&m, nullptr, 0, 0)) {
            PostQuitMessage(int(m.wParam));
            break;
        }
        if (CallMsgFilterA(&m, MSGF_MENU))
            continue;
        if (!IsWindow(t.owner))
            break;
        switch (m.message) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            TranslateMessage(&m);
            OnKey(t, int(m.wParam));
            break;
        case WM_CHAR:
        case WM_SYSCHAR:
            OnChar(t, int(m.wParam));
            break;
        case WM_KEYUP:
        case WM_SYSKEYUP:
            break;
        case WM_MOUSEMOVE:
        case WM_NCMOUSEMOVE:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
        case WM_NCLBUTTONDOWN:
        case WM_NCLBUTTONUP:
        case WM_LBUTTONDBLCLK:
            OnMouse(t, m);
            break;
        default:
            TranslateMessage(&m);
            DispatchMessageA(&m);
            break;
        }
        if (!t.levels.empty() && GetCapture() != t.levels.front().wnd)
            SetCapture(t.levels.front().wnd);
    }
}

void Finish(Tracker& t) {
    CloseLevelsFrom(t, 0);
    if (GetCapture())
        ReleaseCapture();
    t.barSel = -1;
    g_tracker = nullptr;
    DrawBarNow(t);
    Notify(t, WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
    Notify(t, WM_EXITMENULOOP, t.bar ? FALSE : TRUE, 0);
}

} // namespace

HMENU LoadMenuFromBytes(const BYTE* data, size_t size) {
    if (!data || size < 4 || data[0] != 0 || data[1] != 0) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    size_t pos = 4 + size_t(data[2] | (data[3] << 8));
    HMENU menu = CreateMenu();
    if (!ParseLevel(data, size, &pos, menu, 0)) {
        DestroyMenu(menu);
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    return menu;
}

int MenuBarHeight(HMENU menu, int) {
    return Menus().get(menu) ? GetSystemMetrics(SM_CYMENU) : 0;
}

void MenuBarDraw(HWND hwnd, HDC dc, const RECT& rect) {
    Window* w = WindowFromHandle(hwnd);
    if (!w)
        return;
    FillSys(dc, rect, COLOR_MENU);
    std::vector<RECT> items = LayoutBar(w->menu, rect, dc);
    Menu* m = Menus().get(w->menu);
    int hot = (g_tracker && g_tracker->owner == hwnd && g_tracker->bar) ? g_tracker->barSel : -1;
    for (size_t i = 0; m && i < m->items.size() && i < items.size(); ++i) {
        const MenuItem& it = m->items[i];
        RECT r = items[i];
        bool isHot = int(i) == hot;
        if (isHot)
            FillSys(dc, r, COLOR_HIGHLIGHT);
        COLORREF ink = GetSysColor(!IsEnabled(it) ? COLOR_GRAYTEXT
                                   : isHot        ? COLOR_HIGHLIGHTTEXT
                                                  : COLOR_MENUTEXT);
        UiDrawText(dc, it.text, r, ink, false, UiAlign::Center);
    }
}

void MenuBarTrack(HWND hwnd, bool mouse, POINT pt, int key) {
    Window* w = WindowFromHandle(hwnd);
    if (!w || !w->menu || g_tracker)
        return;
    EnsurePopupClass();
    Tracker t;
    t.owner = hwnd;
    t.bar = w->menu;
    RECT bar = NcMenuBarRect(w);
    RECT sr = ScreenRect(w);
    HDC dc = GetWindowDC(hwnd);
    t.barItems = LayoutBar(w->menu, bar, dc);
    ReleaseDC(hwnd, dc);
    for (RECT& r : t.barItems)
        OffsetRect(&r, sr.left, sr.top);
    g_tracker = &t;
    Notify(t, WM_ENTERMENULOOP, FALSE, 0);
    Notify(t, WM_INITMENU, reinterpret_cast<WPARAM>(t.bar), 0);
    if (mouse) {
        int i = HitBar(t, pt);
        OpenBarItem(t, i < 0 ? 0 : i, true);
    } else if (key) {
        int i = FindMnemonic(t.bar, key);
        if (i < 0) {
            MessageBeep(0);
            t.done = true;
        } else {
            OpenBarItem(t, i, true);
            if (!t.levels.empty())
                MoveSel(t, 1);
        }
    } else {
        OpenBarItem(t, 0, false);
    }
    if (!t.done)
        RunLoop(t);
    Finish(t);
    if (t.chose && IsWindow(hwnd))
        PostMessageA(hwnd, WM_COMMAND, MAKEWPARAM(WORD(t.chosen), 0), 0);
}

} // namespace platform::user

using namespace platform::user;
namespace gdi = platform::gdi;

HMENU CreateMenu() {
    return static_cast<HMENU>(Menus().add(std::make_unique<Menu>()));
}
HMENU CreatePopupMenu() {
    return CreateMenu();
}

BOOL DestroyMenu(HMENU menu) {
    auto m = Menus().remove(menu);
    if (!m) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    for (auto& it : m->items)
        if (it.sub)
            DestroyMenu(it.sub);
    return TRUE;
}

BOOL IsMenu(HMENU menu) {
    return Menus().get(menu) != nullptr;
}

BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR idNew, LPCSTR text) {
    Menu* m = MenuOf(menu);
    MenuItem it;
    if (!m || !MakeItem(flags, idNew, text, &it))
        return FALSE;
    m->items.push_back(std::move(it));
    return TRUE;
}

BOOL InsertMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR idNew, LPCSTR text) {
    Menu* m = MenuOf(menu);
    MenuItem it;
    if (!m || !MakeItem(flags, idNew, text, &it))
        return FALSE;
    if (flags & MF_BYPOSITION) {
        size_t at = position >= m->items.size() ? m->items.size() : position;
        m->items.insert(m->items.begin() + long(at), std::move(it));
        return TRUE;
    }
    HMENU owner;
    int index;
    if (!FindItem(menu, position, MF_BYCOMMAND, &owner, &index)) {
        m->items.push_back(std::move(it));
        return TRUE;
    }
    Menu* om = Menus().get(owner);
    om->items.insert(om->items.begin() + index, std::move(it));
    return TRUE;
}

BOOL ModifyMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR idNew, LPCSTR text) {
    MenuItem* old = FindItem(menu, position, flags);
    MenuItem it;
    if (!old || !MakeItem(flags & ~MF_BYPOSITION, idNew, text, &it)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (old->sub && old->sub != it.sub)
        DestroyMenu(old->sub);
    *old = std::move(it);
    return TRUE;
}

static BOOL TakeOut(HMENU menu, UINT position, UINT flags, bool destroy) {
    HMENU owner;
    int index;
    if (!FindItem(menu, position, flags, &owner, &index)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Menu* om = Menus().get(owner);
    HMENU sub = om->items[size_t(index)].sub;
    om->items.erase(om->items.begin() + index);
    if (destroy && sub)
        DestroyMenu(sub);
    return TRUE;
}

BOOL DeleteMenu(HMENU menu, UINT position, UINT flags) {
    return TakeOut(menu, position, flags, true);
}
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags) {
    return TakeOut(menu, position, flags, false);
}

HMENU GetSubMenu(HMENU menu, int position) {
    Menu* m = Menus().get(menu);
    if (!m || position < 0 || size_t(position) >= m->items.size())
        return nullptr;
    return m->items[size_t(position)].sub;
}

int GetMenuItemCount(HMENU menu) {
    Menu* m = MenuOf(menu);
    return m ? int(m->items.size()) : -1;
}

UINT GetMenuItemID(HMENU menu, int position) {
    Menu* m = Menus().get(menu);
    if (!m || position < 0 || size_t(position) >= m->items.size())
        return UINT(-1);
    const MenuItem& it = m->items[size_t(position)];
    return it.sub ? UINT(-1) : it.id;
}

UINT GetMenuState(HMENU menu, UINT id, UINT flags) {
    MenuItem* it = FindItem(menu, id, flags);
    if (!it)
        return UINT(-1);
    UINT state = it->state | (it->type & (MFT_SEPARATOR | MFT_BITMAP | MFT_OWNERDRAW |
                                          MFT_MENUBREAK | MFT_MENUBARBREAK));
    if (it->sub) {
        Menu* sm = Menus().get(it->sub);
        return (UINT(sm ? sm->items.size() : 0) << 8) | (state & 0xFF) | MF_POPUP;
    }
    return state;
}

int GetMenuStringA(HMENU menu, UINT id, LPSTR buffer, int size, UINT flags) {
    MenuItem* it = FindItem(menu, id, flags);
    if (!it)
        return 0;
    if (!buffer || size <= 0)
        return int(it->text.size());
    int n = int(std::min<size_t>(it->text.size(), size_t(size - 1)));
    std::memcpy(buffer, it->text.data(), size_t(n));
    buffer[n] = '\0';
    return n;
}

DWORD CheckMenuItem(HMENU menu, UINT id, UINT check) {
    MenuItem* it = FindItem(menu, id, check);
    if (!it)
        return DWORD(-1);
    DWORD old = it->state & MF_CHECKED;
    it->state = (it->state & ~MF_CHECKED) | (check & MF_CHECKED);
    return old;
}

BOOL CheckMenuRadioItem(HMENU menu, UINT first, UINT last, UINT check, UINT flags) {
    bool found = false;
    for (UINT i = first; i <= last; ++i) {
        MenuItem* it = FindItem(menu, i, flags);
        if (!it)
            continue;
        if (i == check) {
            it->state |= MF_CHECKED;
            it->type |= MFT_RADIOCHECK;
            found = true;
        } else {
            it->state &= ~MF_CHECKED;
        }
        if (i == last)
            break;
    }
    return found ? TRUE : FALSE;
}

BOOL EnableMenuItem(HMENU menu, UINT id, UINT enable) {
    MenuItem* it = FindItem(menu, id, enable);
    if (!it)
        return -1;
    UINT old = it->state & (MF_GRAYED | MF_DISABLED);
    it->state = (it->state & ~(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
    return BOOL(old);
}

BOOL HiliteMenuItem(HWND hwnd, HMENU menu, UINT id, UINT hilite) {
    MenuItem* it = FindItem(menu, id, hilite);
    if (!it)
        return FALSE;
    it->state = (it->state & ~MF_HILITE) | (hilite & MF_HILITE);
    DrawMenuBar(hwnd);
    return TRUE;
}

BOOL SetMenuDefaultItem(HMENU menu, UINT item, UINT byPosition) {
    Menu* m = MenuOf(menu);
    if (!m)
        return FALSE;
    for (auto& it : m->items)
        it.state &= ~MF_DEFAULT;
    if (item == UINT(-1))
        return TRUE;
    MenuItem* it = FindItem(menu, item, byPosition ? MF_BYPOSITION : MF_BYCOMMAND);
    if (!it)
        return FALSE;
    it->state |= MF_DEFAULT;
    return TRUE;
}

static void FillInfo(const MenuItem& it, LPMENUITEMINFOA info) {
    if (info->fMask & (MIIM_STATE))
        info->fState = it.state;
    if (info->fMask & MIIM_ID)
        info->wID = it.id;
    if (info->fMask & MIIM_SUBMENU)
        info->hSubMenu = it.sub;
    if (info->fMask & MIIM_DATA)
        info->dwItemData = it.data;
    if (info->fMask & (MIIM_TYPE | MIIM_FTYPE))
        info->fType = it.type;
    if (info->fMask & (MIIM_TYPE | MIIM_STRING)) {
        if (info->dwTypeData && info->cch > 0) {
            UINT n = std::min<UINT>(UINT(it.text.size()), info->cch - 1);
            std::memcpy(info->dwTypeData, it.text.data(), n);
            info->dwTypeData[n] = '\0';
            info->cch = n;
        } else {
            info->cch = UINT(it.text.size());
        }
    }
}

static void ApplyInfo(MenuItem& it, LPCMENUITEMINFOA info) {
    if (info->fMask & MIIM_STATE)
        it.state = info->fState;
    if (info->fMask & MIIM_ID)
        it.id = info->wID;
    if ((info->fMask & MIIM_SUBMENU) && (!info->hSubMenu || Menus().get(info->hSubMenu)))
        it.sub = info->hSubMenu;
    if (info->fMask & MIIM_DATA)
        it.data = info->dwItemData;
    if (info->fMask & (MIIM_TYPE | MIIM_FTYPE))
        it.type = info->fType;
    if ((info->fMask & (MIIM_TYPE | MIIM_STRING)) && !(it.type & (MFT_SEPARATOR | MFT_BITMAP)))
        it.text = info->dwTypeData ? info->dwTypeData : "";
}

BOOL InsertMenuItemA(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOA info) {
    Menu* m = MenuOf(menu);
    if (!m || !info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    MenuItem it;
    ApplyInfo(it, info);
    if (byPosition || !FindItem(menu, item, MF_BYCOMMAND)) {
        size_t at = byPosition && item < m->items.size() ? item : m->items.size();
        m->items.insert(m->items.begin() + long(at), std::move(it));
        return TRUE;
    }
    HMENU owner;
    int index;
    FindItem(menu, item, MF_BYCOMMAND, &owner, &index);
    Menu* om = Menus().get(owner);
    om->items.insert(om->items.begin() + index, std::move(it));
    return TRUE;
}

BOOL GetMenuItemInfoA(HMENU menu, UINT item, BOOL byPosition, LPMENUITEMINFOA info) {
    MenuItem* it = FindItem(menu, item, byPosition ? MF_BYPOSITION : MF_BYCOMMAND);
    if (!it || !info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    FillInfo(*it, info);
    return TRUE;
}

BOOL SetMenuItemInfoA(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOA info) {
    MenuItem* it = FindItem(menu, item, byPosition ? MF_BYPOSITION : MF_BYCOMMAND);
    if (!it || !info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ApplyInfo(*it, info);
    return TRUE;
}

HMENU LoadMenuIndirectA(const void* menuTemplate) {
    if (!menuTemplate) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Without a size the template is read up to its last MF_END; a damaged
    // one is limited to 64 KB.
    auto* data = static_cast<const BYTE*>(menuTemplate);
    size_t pos = 4 + size_t(data[2] | (data[3] << 8));
    HMENU menu = CreateMenu();
    if (!ParseLevel(data, 65536, &pos, menu, 0)) {
        DestroyMenu(menu);
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    return menu;
}

HMENU LoadMenuA(HINSTANCE instance, LPCSTR name) {
    auto data = platform::resources::menuTemplate(instance, name);
    if (data.empty())
        return nullptr;
    return LoadMenuFromBytes(data.data(), data.size());
}

BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND hwnd, TPMPARAMS*) {
    if (!Menus().get(menu) || !CheckedWindow(hwnd)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (g_tracker) // one menu loop at a time
        return FALSE;
    EnsurePopupClass();
    Tracker t;
    t.owner = hwnd;
    t.flags = flags;
    t.notify = !(flags & TPM_NONOTIFY);
    g_tracker = &t;
    Notify(t, WM_ENTERMENULOOP, TRUE, 0);
    Notify(t, WM_INITMENU, reinterpret_cast<WPARAM>(menu), 0);
    OpenLevel(t, menu, x, y, 0, flags);
    RunLoop(t);
    Finish(t);
    if (!t.chose)
        return FALSE;
    if (flags & TPM_RETURNCMD)
        return BOOL(t.chosen);
    if (IsWindow(hwnd))
        PostMessageA(hwnd, WM_COMMAND, MAKEWPARAM(WORD(t.chosen), 0), 0);
    return TRUE;
}

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND hwnd, const RECT*) {
    return TrackPopupMenuEx(menu, flags, x, y, hwnd, nullptr);
}

BOOL EndMenu() {
    if (!g_tracker)
        return FALSE;
    g_tracker->done = true;
    PostMessageA(nullptr, WM_NULL, 0, 0); // wakes the loop
    return TRUE;
}

BOOL SetMenu(HWND hwnd, HMENU menu) {
    Window* w = CheckedWindow(hwnd);
    if (!w || w->isChild() || (menu && !Menus().get(menu)))
        return FALSE;
    w->menu = menu;
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                 SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    return TRUE;
}

HMENU GetMenu(HWND hwnd) {
    Window* w = CheckedWindow(hwnd);
    return w && !w->isChild() ? w->menu : nullptr;
}

BOOL DrawMenuBar(HWND hwnd) {
    Window* w = CheckedWindow(hwnd);
    if (!w || !w->menu)
        return FALSE;
    RedrawWindow(hwnd, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_NOCHILDREN);
    return TRUE;
}

HMENU GetSystemMenu(HWND hwnd, BOOL revert) {
    Window* w = CheckedWindow(hwnd);
    if (!w)
        return nullptr;
    if (revert) {
        if (w->systemMenu)
            DestroyMenu(w->systemMenu);
        w->systemMenu = nullptr;
        return nullptr;
    }
    if (!w->systemMenu) {
        w->systemMenu = CreatePopupMenu();
        AppendMenuA(w->systemMenu, MF_STRING, SC_RESTORE, "&Restore");
        AppendMenuA(w->systemMenu, MF_STRING, SC_MOVE, "&Move");
        AppendMenuA(w->systemMenu, MF_STRING, SC_SIZE, "&Size");
        AppendMenuA(w->systemMenu, MF_STRING, SC_MINIMIZE, "Mi&nimize");
        AppendMenuA(w->systemMenu, MF_STRING, SC_MAXIMIZE, "Ma&ximize");
        AppendMenuA(w->systemMenu, MF_SEPARATOR, 0, nullptr);
        AppendMenuA(w->systemMenu, MF_STRING, SC_CLOSE, "&Close\tAlt+F4");
    }
    return w->systemMenu;
}

DWORD GetMenuCheckMarkDimensions() {
    return MAKELONG(WORD(GetSystemMetrics(SM_CXMENUCHECK)), WORD(GetSystemMetrics(SM_CYMENUCHECK)));
}
