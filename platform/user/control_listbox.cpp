// The LISTBOX class: single, multiple (LBS_MULTIPLESEL) and extended
// (LBS_EXTENDEDSEL) selection, sorted lists, owner-drawn items of fixed or
// variable height, item data, and the keyboard and mouse of the classic
// list box.
//
// Items live in m_items in display order. In single-selection mode the
// selection is `cur` (or -1); in the multiple modes each item carries its
// own flag and `caret` is the focus item, `anchor` the start of a shift
// range. Notifications (LBN_*) and the owner-draw messages go to `owner`:
// the parent, or the combo box whose drop-down this list is.
#include "platform/user/control_listbox.h"
#include "platform/user/control_common.h"
#include "platform/user/dialog_manager.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace platform::user {

namespace {

struct Item {
    std::string text;
    ULONG_PTR data = 0;
    bool selected = false;
    int height = 0; // owner-draw variable only
};

struct ListState {
    std::vector<Item> items;
    int cur = -1;
    int caret = 0;
    int anchor = 0;
    int top = 0;
    int itemHeight = 16;
    bool focused = false;
    bool tracking = false;
    bool redraw = true;
    HFONT font = nullptr;
    HWND owner = nullptr;
    UINT ownerId = 0;
    bool vscroll = false; // created with WS_VSCROLL; the bar itself comes and goes
};

DWORD StyleOf(HWND hwnd) {
    return DWORD(GetWindowLongA(hwnd, GWL_STYLE));
}
bool OwnerDraw(DWORD st) {
    return (st & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) != 0;
}
bool HasStrings(DWORD st) {
    return !OwnerDraw(st) || (st & LBS_HASSTRINGS);
}
bool MultiSel(DWORD st) {
    return (st & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0;
}
int Count(const ListState* s) {
    return int(s->items.size());
}

HWND Owner(HWND hwnd, const ListState* s) {
    return s->owner ? s->owner : GetParent(hwnd);
}
UINT OwnerId(HWND hwnd, const ListState* s) {
    return s->owner ? s->ownerId : UINT(GetDlgCtrlID(hwnd));
}

void Notify(HWND hwnd, ListState* s, WORD code) {
    if (!(StyleOf(hwnd) & LBS_NOTIFY) && !s->owner)
        return;
    HWND owner = Owner(hwnd, s);
    if (owner)
        SendMessageA(owner, WM_COMMAND, MAKEWPARAM(WORD(OwnerId(hwnd, s)), code),
                     reinterpret_cast<LPARAM>(hwnd));
}

void Redraw(HWND hwnd, ListState* s) {
    if (s->redraw)
        InvalidateRect(hwnd, nullptr, TRUE);
}

int ItemHeight(const ListState* s, int i, DWORD st) {
    if ((st & LBS_OWNERDRAWVARIABLE) && i >= 0 && i < Count(s) && s->items[size_t(i)].height > 0)
        return s->items[size_t(i)].height;
    return s->itemHeight;
}

int ClientHeight(HWND hwnd) {
    RECT r;
    GetClientRect(hwnd, &r);
    return RectHeight(r);
}

// Number of items that fit from the top index on (at least one).
int PageSize(HWND hwnd, const ListState* s) {
    DWORD st = StyleOf(hwnd);
    int h = ClientHeight(hwnd), n = 0, y = 0;
    for (int i = s->top; i < Count(s); ++i) {
        y += ItemHeight(s, i, st);
        if (y > h)
            break;
        ++n;
    }
    if (!(st & LBS_OWNERDRAWVARIABLE))
        n = std::max(n, h / std::max(1, s->itemHeight));
    return std::max(1, n);
}

void UpdateScroll(HWND hwnd, ListState* s) {
    if (!s->vscroll)
        return;
    SCROLLINFO si{sizeof(si),
                  SIF_RANGE | SIF_PAGE | SIF_POS,
                  0,
                  std::max(0, Count(s) - 1),
                  UINT(PageSize(hwnd, s)),
                  s->top,
                  0};
    if (StyleOf(hwnd) & LBS_DISABLENOSCROLL)
        si.fMask |= SIF_DISABLENOSCROLL;
    SetScrollInfo(hwnd, SB_VERT, &si, TRUE);
}

void SetTop(HWND hwnd, ListState* s, int top) {
    top = std::clamp(top, 0, std::max(0, Count(s) - PageSize(hwnd, s)));
    if (top == s->top)
        return;
    s->top = top;
    Redraw(hwnd, s);
    UpdateScroll(hwnd, s);
}

void MakeVisible(HWND hwnd, ListState* s, int i) {
    if (i < 0 || i >= Count(s))
        return;
    if (i < s->top)
        SetTop(hwnd, s, i);
    else {
        int page = PageSize(hwnd, s);
        if (i >= s->top + page)
            SetTop(hwnd, s, i - page + 1);
    }
}

RECT ItemRect(HWND hwnd, const ListState* s, int i) {
    RECT r;
    GetClientRect(hwnd, &r);
    DWORD st = StyleOf(hwnd);
    int y = 0;
    if (i >= s->top)
        for (int k = s->top; k < i; ++k)
            y += ItemHeight(s, k, st);
    else
        for (int k = i; k < s->top; ++k)
            y -= ItemHeight(s, k, st);
    return RECT{r.left, y, r.right, y + ItemHeight(s, i, st)};
}

int ItemAt(HWND hwnd, const ListState* s, POINT p, bool* outside) {
    DWORD st = StyleOf(hwnd);
    int y = 0;
    *outside = p.y < 0 || p.y >= ClientHeight(hwnd);
    if (p.y < 0)
        return std::max(0, s->top - 1);
    for (int i = s->top; i < Count(s); ++i) {
        int h = ItemHeight(s, i, st);
        if (p.y < y + h)
            return i;
        y += h;
    }
    *outside = true;
    return Count(s) - 1;
}

int Compare(HWND hwnd, ListState* s, const Item& a, int indexA, const Item& b, int indexB) {
    DWORD st = StyleOf(hwnd);
    if (HasStrings(st))
        return strcasecmp(a.text.c_str(), b.text.c_str());
    COMPAREITEMSTRUCT cis{};
    cis.CtlType = s->owner ? ODT_COMBOBOX : ODT_LISTBOX;
    cis.CtlID = OwnerId(hwnd, s);
    cis.hwndItem = s->owner ? s->owner : hwnd;
    cis.itemID1 = UINT(indexA);
    cis.itemData1 = a.data;
    cis.itemID2 = UINT(indexB);
    cis.itemData2 = b.data;
    return int(
        SendMessageA(Owner(hwnd, s), WM_COMPAREITEM, cis.CtlID, reinterpret_cast<LPARAM>(&cis)));
}

void Measure(HWND hwnd, ListState* s, int index, Item& it) {
    DWORD st = StyleOf(hwnd);
    if (!(st & LBS_OWNERDRAWVARIABLE))
        return;
    MEASUREITEMSTRUCT mis{};
    mis.CtlType = s->owner ? ODT_COMBOBOX : ODT_LISTBOX;
    mis.CtlID = OwnerId(hwnd, s);
    mis.itemID = UINT(index);
    mis.itemHeight = UINT(s->itemHeight);
    mis.itemData = it.data;
    SendMessageA(Owner(hwnd, s), WM_MEASUREITEM, mis.CtlID, reinterpret_cast<LPARAM>(&mis));
    it.height = int(mis.itemHeight);
}

int Insert(HWND hwnd, ListState* s, int at, LPARAM lParam, bool sorted) {
    DWORD st = StyleOf(hwnd);
    Item it;
    if (HasStrings(st)) {
        auto* text = reinterpret_cast<LPCSTR>(lParam);
        it.text = text ? text : "";
    } else {
        it.data = ULONG_PTR(lParam);
    }
    int n = Count(s);
    if (sorted) {
        at = n;
        for (int i = 0; i < n; ++i)
            if (Compare(hwnd, s, it, -1, s->items[size_t(i)], i) < 0) {
                at = i;
                break;
            }
    } else if (at < 0 || at > n) {
        if (at != -1)
            return LB_ERR;
        at = n;
    }
    Measure(hwnd, s, at, it);
    s->items.insert(s->items.begin() + at, std::move(it));
    if (s->cur >= at)
        ++s->cur;
    if (s->caret >= at && Count(s) > 1)
        ++s->caret;
    Redraw(hwnd, s);
    UpdateScroll(hwnd, s);
    return at;
}

void SendDelete(HWND hwnd, ListState* s, int i) {
    DWORD st = StyleOf(hwnd);
    const Item& it = s->items[size_t(i)];
    if (!OwnerDraw(st) && !it.data)
        return;
    DELETEITEMSTRUCT dis{};
    dis.CtlType = s->owner ? ODT_COMBOBOX : ODT_LISTBOX;
    dis.CtlID = OwnerId(hwnd, s);
    dis.itemID = UINT(i);
    dis.hwndItem = hwnd;
    dis.itemData = it.data;
    SendMessageA(Owner(hwnd, s), WM_DELETEITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
}

int Delete(HWND hwnd, ListState* s, int i) {
    if (i < 0 || i >= Count(s))
        return LB_ERR;
    SendDelete(hwnd, s, i);
    s->items.erase(s->items.begin() + i);
    if (s->cur == i)
        s->cur = -1;
    else if (s->cur > i)
        --s->cur;
    if (s->caret > i || s->caret >= Count(s))
        s->caret = std::max(0, s->caret - 1);
    if (s->anchor > i)
        --s->anchor;
    s->top = std::clamp(s->top, 0, std::max(0, Count(s) - 1));
    Redraw(hwnd, s);
    UpdateScroll(hwnd, s);
    return Count(s);
}

void Reset(HWND hwnd, ListState* s) {
    for (int i = 0; i < Count(s); ++i)
        SendDelete(hwnd, s, i);
    s->items.clear();
    s->cur = -1;
    s->caret = s->anchor = s->top = 0;
    Redraw(hwnd, s);
    UpdateScroll(hwnd, s);
}

bool IsSelected(HWND hwnd, const ListState* s, int i) {
    if (MultiSel(StyleOf(hwnd)))
        return s->items[size_t(i)].selected;
    return i == s->cur;
}

// Selects `i` the way the user does; true when the selection changed.
bool SelectSingle(HWND hwnd, ListState* s, int i) {
    if (i == s->cur)
        return false;
    s->cur = i;
    if (i >= 0)
        s->caret = i;
    Redraw(hwnd, s);
    return true;
}

bool SetRange(HWND hwnd, ListState* s, int a, int b, bool on, bool clearOthers) {
    if (a > b)
        std::swap(a, b);
    bool changed = false;
    for (int i = 0; i < Count(s); ++i) {
        bool want = (i >= a && i <= b) ? on : (clearOthers ? false : s->items[size_t(i)].selected);
        if (s->items[size_t(i)].selected != want) {
            s->items[size_t(i)].selected = want;
            changed = true;
        }
    }
    if (changed)
        Redraw(hwnd, s);
    return changed;
}

// Moves the focus item by the keyboard or mouse, with the selection rules
// of the style and the modifier keys.
bool UserSelect(HWND hwnd, ListState* s, int i, bool shift, bool ctrl, bool toggle) {
    if (Count(s) == 0)
        return false;
    i = std::clamp(i, 0, Count(s) - 1);
    DWORD st = StyleOf(hwnd);
    bool changed = false;
    if (st & LBS_NOSEL) {
        s->caret = i;
        MakeVisible(hwnd, s, i);
        Redraw(hwnd, s);
        return false;
    }
    if (st & LBS_EXTENDEDSEL) {
        if (shift)
            changed = SetRange(hwnd, s, s->anchor, i, true, !ctrl);
        else if (ctrl && toggle) {
            s->items[size_t(i)].selected = !s->items[size_t(i)].selected;
            s->anchor = i;
            changed = true;
            Redraw(hwnd, s);
        } else if (!ctrl) {
            s->anchor = i;
            changed = SetRange(hwnd, s, i, i, true, true);
        }
        s->caret = i;
    } else if (st & LBS_MULTIPLESEL) {
        if (toggle) {
            s->items[size_t(i)].selected = !s->items[size_t(i)].selected;
            changed = true;
        }
        s->caret = i;
        Redraw(hwnd, s);
    } else {
        changed = SelectSingle(hwnd, s, i);
    }
    MakeVisible(hwnd, s, i);
    return changed;
}

void DrawItem(HWND hwnd, HDC dc, ListState* s, int i, UINT action) {
    DWORD st = StyleOf(hwnd);
    RECT r = ItemRect(hwnd, s, i);
    bool sel = IsSelected(hwnd, s, i);
    bool focus = s->focused && i == s->caret;
    if (OwnerDraw(st)) {
        DRAWITEMSTRUCT dis{};
        dis.CtlType = s->owner ? ODT_COMBOBOX : ODT_LISTBOX;
        dis.CtlID = OwnerId(hwnd, s);
        dis.itemID = UINT(i);
        dis.itemAction = action;
        dis.itemState = (sel ? UINT(ODS_SELECTED) : 0u) | (focus ? UINT(ODS_FOCUS) : 0u) |
                        (IsWindowEnabled(hwnd) ? 0u : UINT(ODS_DISABLED));
        dis.hwndItem = hwnd;
        dis.hDC = dc;
        dis.rcItem = r;
        dis.itemData = s->items[size_t(i)].data;
        SendMessageA(Owner(hwnd, s), WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
        return;
    }
    COLORREF oldText = GetTextColor(dc);
    if (sel) {
        FillSysColor(dc, r, COLOR_HIGHLIGHT);
        SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
    }
    if (!IsWindowEnabled(hwnd))
        SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    RECT t = r;
    t.left += 2;
    const std::string& text = s->items[size_t(i)].text;
    UINT flags = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;
    if (st & LBS_USETABSTOPS)
        flags |= DT_EXPANDTABS;
    DrawTextA(dc, text.c_str(), int(text.size()), &t, flags);
    SetTextColor(dc, oldText);
    if (focus)
        DrawFocusRect(dc, &r);
}

void Paint(HWND hwnd, HDC dc, ListState* s) {
    HGDIOBJ oldFont = SelectObject(dc, s->font ? s->font : DefaultControlFont());
    HBRUSH bg = ControlColors(hwnd, dc, WM_CTLCOLORLISTBOX);
    RECT client;
    GetClientRect(hwnd, &client);
    FillRect(dc, &client, bg);
    SetBkMode(dc, TRANSPARENT);
    int h = RectHeight(client);
    for (int i = s->top; i < Count(s); ++i) {
        RECT r = ItemRect(hwnd, s, i);
        if (r.top >= h)
            break;
        DrawItem(hwnd, dc, s, i, ODA_DRAWENTIRE);
    }
    if (Count(s) == 0 && s->focused && !OwnerDraw(StyleOf(hwnd))) {
        RECT r{client.left, 0, client.right, s->itemHeight};
        DrawFocusRect(dc, &r);
    }
    SelectObject(dc, oldFont);
}

void MeasureFont(HWND hwnd, ListState* s) {
    DWORD st = StyleOf(hwnd);
    HDC dc = GetDC(hwnd);
    HGDIOBJ old = SelectObject(dc, s->font ? s->font : DefaultControlFont());
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(hwnd, dc);
    if (!OwnerDraw(st))
        s->itemHeight = tm.tmHeight > 0 ? int(tm.tmHeight) : 16;
}

void MeasureFixed(HWND hwnd, ListState* s) {
    DWORD st = StyleOf(hwnd);
    if (!(st & LBS_OWNERDRAWFIXED))
        return;
    MEASUREITEMSTRUCT mis{};
    mis.CtlType = s->owner ? ODT_COMBOBOX : ODT_LISTBOX;
    mis.CtlID = OwnerId(hwnd, s);
    mis.itemID = 0;
    mis.itemHeight = UINT(s->itemHeight);
    SendMessageA(Owner(hwnd, s), WM_MEASUREITEM, mis.CtlID, reinterpret_cast<LPARAM>(&mis));
    if (mis.itemHeight > 0)
        s->itemHeight = int(mis.itemHeight);
}

int FindString(HWND hwnd, ListState* s, int after, LPCSTR text, bool exact) {
    int n = Count(s);
    if (n == 0 || !text)
        return LB_ERR;
    DWORD st = StyleOf(hwnd);
    size_t len = std::strlen(text);
    int start = (after < -1 || after >= n) ? 0 : after + 1;
    for (int k = 0; k < n; ++k) {
        int i = (start + k) % n;
        const Item& it = s->items[size_t(i)];
        if (!HasStrings(st)) {
            if (it.data == ULONG_PTR(reinterpret_cast<UINT_PTR>(text)))
                return i;
            continue;
        }
        bool match = exact ? strcasecmp(it.text.c_str(), text) == 0
                           : strncasecmp(it.text.c_str(), text, len) == 0;
        if (match)
            return i;
    }
    return LB_ERR;
}

void KeyDown(HWND hwnd, ListState* s, WPARAM vk) {
    DWORD st = StyleOf(hwnd);
    if (st & LBS_WANTKEYBOARDINPUT) {
        LRESULT r =
            SendMessageA(Owner(hwnd, s), WM_VKEYTOITEM, MAKEWPARAM(WORD(vk), WORD(s->caret)),
                         reinterpret_cast<LPARAM>(hwnd));
        if (r == -2)
            return;
        if (r >= 0) {
            if (UserSelect(hwnd, s, int(r), false, false, false))
                Notify(hwnd, s, LBN_SELCHANGE);
            return;
        }
    }
    bool shift = GetKeyState(VK_SHIFT) < 0;
    bool ctrl = GetKeyState(VK_CONTROL) < 0;
    int from = MultiSel(st) ? s->caret : (s->cur < 0 ? s->caret : s->cur);
    int to;
    int page = PageSize(hwnd, s);
    switch (vk) {
    case VK_UP:
        to = from - 1;
        break;
    case VK_DOWN:
        to = s->cur < 0 && !MultiSel(st) ? 0 : from + 1;
        break;
    case VK_PRIOR:
        to = from - (page - 1 > 0 ? page - 1 : 1);
        break;
    case VK_NEXT:
        to = from + (page - 1 > 0 ? page - 1 : 1);
        break;
    case VK_HOME:
        to = 0;
        break;
    case VK_END:
        to = Count(s) - 1;
        break;
    case VK_SPACE:
        if (MultiSel(st)) {
            if (UserSelect(hwnd, s, s->caret, shift, true, true))
                Notify(hwnd, s, LBN_SELCHANGE);
        }
        return;
    default:
        return;
    }
    bool toggleFree = (st & LBS_MULTIPLESEL) != 0;
    if (UserSelect(hwnd, s, to, shift, ctrl || toggleFree, false))
        Notify(hwnd, s, LBN_SELCHANGE);
}

void CharKey(HWND hwnd, ListState* s, char c) {
    DWORD st = StyleOf(hwnd);
    if ((st & LBS_WANTKEYBOARDINPUT) && !HasStrings(st)) {
        LRESULT r = SendMessageA(Owner(hwnd, s), WM_CHARTOITEM,
                                 MAKEWPARAM(WORD(static_cast<unsigned char>(c)), WORD(s->caret)),
                                 reinterpret_cast<LPARAM>(hwnd));
        if (r >= 0 && UserSelect(hwnd, s, int(r), false, false, false))
            Notify(hwnd, s, LBN_SELCHANGE);
        return;
    }
    if (!HasStrings(st) || static_cast<unsigned char>(c) < 0x20)
        return;
    char prefix[2] = {c, 0};
    int from = MultiSel(st) ? s->caret : s->cur;
    int i = FindString(hwnd, s, from, prefix, false);
    if (i >= 0 && UserSelect(hwnd, s, i, false, false, false))
        Notify(hwnd, s, LBN_SELCHANGE);
}

void MouseSelect(HWND hwnd, ListState* s, LPARAM lParam, WPARAM keys, bool press) {
    POINT p{short(LOWORD(lParam)), short(HIWORD(lParam))};
    bool outside = false;
    int i = ItemAt(hwnd, s, p, &outside);
    if (i < 0)
        return;
    DWORD st = StyleOf(hwnd);
    bool changed;
    if (st & LBS_EXTENDEDSEL)
        changed = UserSelect(hwnd, s, i, (keys & MK_SHIFT) != 0, (keys & MK_CONTROL) != 0,
                             press && (keys & MK_CONTROL));
    else if (st & LBS_MULTIPLESEL)
        changed = press && !outside ? UserSelect(hwnd, s, i, false, false, true) : false;
    else
        changed = UserSelect(hwnd, s, i, false, false, false);
    if (changed)
        Notify(hwnd, s, LBN_SELCHANGE);
}

LRESULT ListBoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    ListState* s = ControlStateFor<ListState>(hwnd, msg);
    if (!s)
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    DWORD st = StyleOf(hwnd);
    switch (msg) {
    case WM_CREATE:
        s->vscroll = (reinterpret_cast<CREATESTRUCTA*>(lParam)->style & WS_VSCROLL) != 0;
        MeasureFont(hwnd, s);
        MeasureFixed(hwnd, s);
        UpdateScroll(hwnd, s);
        return 0;
    case WM_SIZE:
        UpdateScroll(hwnd, s);
        return 0;
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        Paint(hwnd, dc, s);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_ERASEBKGND:
        return 1;
    case WM_SETFONT:
        s->font = reinterpret_cast<HFONT>(wParam);
        MeasureFont(hwnd, s);
        if (LOWORD(lParam))
            Redraw(hwnd, s);
        UpdateScroll(hwnd, s);
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(s->font);
    case WM_SETREDRAW:
        s->redraw = wParam != 0;
        if (s->redraw)
            InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_SETFOCUS:
        s->focused = true;
        Redraw(hwnd, s);
        Notify(hwnd, s, LBN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        s->focused = false;
        Redraw(hwnd, s);
        Notify(hwnd, s, LBN_KILLFOCUS);
        return 0;
    case WM_ENABLE:
        Redraw(hwnd, s);
        return 0;
    case WM_LBUTTONDOWN:
        if (s->owner) {
            // A drop-down holds the capture while open: a press outside it
            // closes it without a choice.
            RECT r;
            GetClientRect(hwnd, &r);
            POINT p{short(LOWORD(lParam)), short(HIWORD(lParam))};
            if (!PtInRect(&r, p)) {
                SendMessageA(s->owner, kComboListChose, 0, 0);
                return 0;
            }
            s->tracking = true;
            MouseSelect(hwnd, s, lParam, 0, true);
            return 0;
        }
        SetFocus(hwnd);
        SetCapture(hwnd);
        s->tracking = true;
        MouseSelect(hwnd, s, lParam, wParam, true);
        return 0;
    case WM_MOUSEMOVE:
        if (s->tracking && (wParam & MK_LBUTTON)) {
            bool multiple = (st & LBS_MULTIPLESEL) != 0;
            if (!multiple)
                MouseSelect(hwnd, s, lParam,
                            (wParam & ~WPARAM(MK_CONTROL)) |
                                ((st & LBS_EXTENDEDSEL) ? WPARAM(MK_SHIFT) : WPARAM(0)),
                            false);
        } else if (s->owner) {
            // A drop-down follows the pointer without a button.
            RECT r;
            GetClientRect(hwnd, &r);
            POINT p{short(LOWORD(lParam)), short(HIWORD(lParam))};
            if (PtInRect(&r, p))
                MouseSelect(hwnd, s, lParam, 0, false);
        }
        return 0;
    case WM_LBUTTONUP:
        if (s->owner) {
            if (s->tracking) {
                s->tracking = false;
                SendMessageA(s->owner, kComboListChose, 1, 0);
            }
            return 0;
        }
        if (s->tracking) {
            s->tracking = false;
            ReleaseCapture();
        }
        return 0;
    case WM_CAPTURECHANGED:
        s->tracking = false;
        return 0;
    case WM_LBUTTONDBLCLK:
        MouseSelect(hwnd, s, lParam, wParam, true);
        Notify(hwnd, s, LBN_DBLCLK);
        return 0;
    case WM_KEYDOWN:
        KeyDown(hwnd, s, wParam);
        return 0;
    case WM_CHAR:
        CharKey(hwnd, s, char(wParam));
        return 0;
    case WM_VSCROLL: {
        int top = s->top, page = PageSize(hwnd, s);
        switch (LOWORD(wParam)) {
        case SB_LINEUP:
            --top;
            break;
        case SB_LINEDOWN:
            ++top;
            break;
        case SB_PAGEUP:
            top -= page;
            break;
        case SB_PAGEDOWN:
            top += page;
            break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION:
            top = short(HIWORD(wParam));
            break;
        case SB_TOP:
            top = 0;
            break;
        case SB_BOTTOM:
            top = Count(s);
            break;
        default:
            return 0;
        }
        SetTop(hwnd, s, top);
        return 0;
    }
    case WM_MOUSEWHEEL:
        SetTop(hwnd, s, s->top - short(HIWORD(wParam)) / 40);
        return 0;

    case LB_ADDSTRING:
        return Insert(hwnd, s, -1, lParam, (st & LBS_SORT) != 0);
    case LB_INSERTSTRING:
        return Insert(hwnd, s, int(wParam), lParam, false);
    case LB_DELETESTRING:
        return Delete(hwnd, s, int(wParam));
    case LB_RESETCONTENT:
        Reset(hwnd, s);
        return LB_OKAY;
    case LB_GETCOUNT:
        return Count(s);
    case LB_GETCURSEL:
        return MultiSel(st) ? s->caret : s->cur;
    case LB_SETCURSEL: {
        if (MultiSel(st))
            return LB_ERR;
        int i = int(wParam);
        if (i < -1 || i >= Count(s)) {
            SelectSingle(hwnd, s, -1);
            return LB_ERR;
        }
        SelectSingle(hwnd, s, i);
        MakeVisible(hwnd, s, i);
        return i < 0 ? LB_ERR : i;
    }
    case LB_GETSEL: {
        int i = int(wParam);
        if (i < 0 || i >= Count(s))
            return LB_ERR;
        return IsSelected(hwnd, s, i) ? 1 : 0;
    }
    case LB_SETSEL: {
        if (!MultiSel(st))
            return LB_ERR;
        int i = int(lParam);
        if (i == -1) {
            SetRange(hwnd, s, 0, Count(s) - 1, wParam != 0, false);
            return LB_OKAY;
        }
        if (i < 0 || i >= Count(s))
            return LB_ERR;
        s->items[size_t(i)].selected = wParam != 0;
        s->caret = i;
        Redraw(hwnd, s);
        return LB_OKAY;
    }
    case LB_SELITEMRANGE:
    case LB_SELITEMRANGEEX: {
        if (!MultiSel(st))
            return LB_ERR;
        int a, b;
        bool on;
        if (msg == LB_SELITEMRANGE) {
            a = LOWORD(lParam);
            b = HIWORD(lParam);
            on = wParam != 0;
        } else {
            a = int(wParam);
            b = int(lParam);
            on = a <= b;
        }
        SetRange(hwnd, s, std::clamp(std::min(a, b), 0, std::max(0, Count(s) - 1)),
                 std::clamp(std::max(a, b), 0, std::max(0, Count(s) - 1)), on, false);
        return LB_OKAY;
    }
    case LB_GETSELCOUNT: {
        if (!MultiSel(st))
            return LB_ERR;
        return std::count_if(s->items.begin(), s->items.end(),
                             [](const Item& i) { return i.selected; });
    }
    case LB_GETSELITEMS: {
        if (!MultiSel(st))
            return LB_ERR;
        auto* out = reinterpret_cast<INT*>(lParam);
        int n = 0;
        for (int i = 0; i < Count(s) && n < int(wParam); ++i)
            if (s->items[size_t(i)].selected) {
                if (out)
                    out[n] = i;
                ++n;
            }
        return n;
    }
    case LB_GETTEXT: {
        int i = int(wParam);
        if (i < 0 || i >= Count(s))
            return LB_ERR;
        if (!HasStrings(st)) {
            if (lParam)
                std::memcpy(reinterpret_cast<void*>(lParam), &s->items[size_t(i)].data,
                            sizeof(ULONG_PTR));
            return sizeof(ULONG_PTR);
        }
        const std::string& t = s->items[size_t(i)].text;
        if (lParam)
            std::memcpy(reinterpret_cast<char*>(lParam), t.c_str(), t.size() + 1);
        return LRESULT(t.size());
    }
    case LB_GETTEXTLEN: {
        int i = int(wParam);
        if (i < 0 || i >= Count(s))
            return LB_ERR;
        return HasStrings(st) ? LRESULT(s->items[size_t(i)].text.size()) : sizeof(ULONG_PTR);
    }
    case LB_GETITEMDATA: {
        int i = int(wParam);
        if (i < 0 || i >= Count(s))
            return LB_ERR;
        return LRESULT(s->items[size_t(i)].data);
    }
    case LB_SETITEMDATA: {
        int i = int(wParam);
        if (i == -1) {
            for (Item& it : s->items)
                it.data = ULONG_PTR(lParam);
            return LB_OKAY;
        }
        if (i < 0 || i >= Count(s))
            return LB_ERR;
        s->items[size_t(i)].data = ULONG_PTR(lParam);
        return LB_OKAY;
    }
    case LB_GETTOPINDEX:
        return s->top;
    case LB_SETTOPINDEX:
        if (int(wParam) < 0 || (int(wParam) >= Count(s) && Count(s) > 0))
            return LB_ERR;
        SetTop(hwnd, s, int(wParam));
        return LB_OKAY;
    case LB_GETITEMHEIGHT:
        if ((st & LBS_OWNERDRAWVARIABLE) && (int(wParam) < 0 || int(wParam) >= Count(s)))
            return Count(s) ? LB_ERR : s->itemHeight;
        return ItemHeight(s, int(wParam), st);
    case LB_SETITEMHEIGHT: {
        int h = LOWORD(lParam);
        if (h <= 0 || h > 255)
            return LB_ERR;
        if (st & LBS_OWNERDRAWVARIABLE) {
            int i = int(wParam);
            if (i < 0 || i >= Count(s))
                return LB_ERR;
            s->items[size_t(i)].height = h;
        } else {
            s->itemHeight = h;
        }
        Redraw(hwnd, s);
        UpdateScroll(hwnd, s);
        return LB_OKAY;
    }
    case LB_GETITEMRECT: {
        int i = int(wParam);
        if (i < 0 || (i >= Count(s) && !(i == 0 && Count(s) == 0)))
            return LB_ERR;
        if (lParam)
            *reinterpret_cast<RECT*>(lParam) = ItemRect(hwnd, s, i);
        return 1;
    }
    case LB_FINDSTRING:
        return FindString(hwnd, s, int(wParam), reinterpret_cast<LPCSTR>(lParam), false);
    case LB_FINDSTRINGEXACT:
        return FindString(hwnd, s, int(wParam), reinterpret_cast<LPCSTR>(lParam), true);
    case LB_SELECTSTRING: {
        int i = FindString(hwnd, s, int(wParam), reinterpret_cast<LPCSTR>(lParam), false);
        if (i < 0)
            return LB_ERR;
        if (MultiSel(st)) {
            s->items[size_t(i)].selected = true;
            s->caret = i;
            Redraw(hwnd, s);
        } else {
            SelectSingle(hwnd, s, i);
        }
        MakeVisible(hwnd, s, i);
        return i;
    }
    case LB_ITEMFROMPOINT: {
        POINT p{short(LOWORD(lParam)), short(HIWORD(lParam))};
        bool outside = false;
        if (Count(s) == 0)
            return MAKELRESULT(0, 1);
        int i = ItemAt(hwnd, s, p, &outside);
        return MAKELRESULT(WORD(i), outside ? 1 : 0);
    }
    case LB_SETCARETINDEX: {
        int i = int(wParam);
        if (i < 0 || i >= Count(s))
            return LB_ERR;
        s->caret = i;
        if (!MultiSel(st))
            SelectSingle(hwnd, s, i);
        MakeVisible(hwnd, s, i);
        Redraw(hwnd, s);
        return LB_OKAY;
    }
    case LB_GETCARETINDEX:
        return Count(s) ? s->caret : 0;
    case LB_SETANCHORINDEX:
        if (int(wParam) < 0 || int(wParam) >= Count(s))
            return LB_ERR;
        s->anchor = int(wParam);
        return LB_OKAY;
    case LB_GETANCHORINDEX:
        return s->anchor;
    case LB_SETTABSTOPS:
        return TRUE;
    case LB_SETHORIZONTALEXTENT:
    case LB_SETCOLUMNWIDTH:
        return 0;
    case LB_GETHORIZONTALEXTENT:
        return 0;
    case LB_INITSTORAGE:
        s->items.reserve(s->items.size() + size_t(wParam));
        return LRESULT(s->items.capacity());
    case kListBoxSetOwner:
        s->owner = reinterpret_cast<HWND>(lParam);
        s->ownerId = UINT(wParam);
        MeasureFixed(hwnd, s);
        return 0;
    case WM_NCDESTROY:
        break;
    case WM_DESTROY:
        Reset(hwnd, s);
        break;
    default:
        break;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

} // namespace

void RegisterListBoxClass() {
    RegisterControlClass("LISTBOX", ListBoxProc, CS_DBLCLKS);
}

} // namespace platform::user
