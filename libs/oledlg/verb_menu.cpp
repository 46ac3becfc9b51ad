// The object item of a container's Edit menu, the icon box control and the
// two-line icon label.
#include "libs/oledlg/dialog_common.h"

#include <algorithm>
#include <cstring>

namespace oledlg {

namespace {

// The verb menu's texts, loaded again after each load of the resources.
struct VerbStrings {
    std::string object, oneLinked, one, manyLinked, many, convert;
    bool convertMissing = false;
};
VerbStrings g_verbs;

// Fills the texts once per load of the resources. If a required text is missing, the stale mark
// stays set and the next call tries again. A missing Convert text only fails callers who want that
// item.
bool LoadVerbStrings(bool wantConvert) {
    ModuleState& s = state();
    if (s.stringsStale) {
        g_verbs = VerbStrings{};
        bool ok = true;
        // Notes a missing text but keeps going, so the outcome is judged once after all of them.
        auto load = [&](UINT id, std::string* into) {
            std::string text = LoadResString(id);
            if (text.empty())
                ok = false;
            if (into)
                *into = text;
        };
        load(32309, &g_verbs.object);
        load(32305, &g_verbs.oneLinked);
        load(32306, &g_verbs.one);
        load(32307, &g_verbs.manyLinked);
        load(32308, &g_verbs.many);
        // This text and the next only have to exist; their content is not kept.
        load(32300, nullptr);
        load(32303, nullptr);
        if (!ok)
            return false;
        g_verbs.convert = LoadResString(32304);
        g_verbs.convertMissing = g_verbs.convert.empty();
        s.stringsStale = false;
    }
    return !(wantConvert && g_verbs.convertMissing);
}

// Removes every ampersand, so "&Edit" becomes "Edit".
std::string DropAmpersands(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c != '&')
            out += c;
    return out;
}

// The one-verb form: "0" first takes the verb first and the type second.
std::string OneVerbText(const std::string& format, const std::string& verb,
                        const std::string& type) {
    // Without a format the item is just the verb.
    if (format.empty())
        return verb;
    // The first character is an order mark and not part of the text. With "0%s %s", Play and Sheet
    // give "Play Sheet"; any other mark gives "Sheet Play". Each FormatOne call fills one place.
    bool verbFirst = format[0] == '0';
    std::string proper = format.substr(1);
    const std::string& a = verbFirst ? verb : type;
    const std::string& b = verbFirst ? type : verb;
    std::string once = FormatOne(proper, a);
    return FormatOne(once, b);
}

// The label buffer of the icon label: 39 characters at most.
char g_label[40];

} // namespace

} // namespace oledlg

using namespace oledlg;

// Replaces the menu item at the given position. No usable item gives a grayed entry, exactly one
// goes directly into the menu, and several become a submenu. TRUE means the new item is enabled.
extern "C" BOOL OleUIAddVerbMenu(IOleObject* object, LPCSTR shortType, HMENU menu, UINT position,
                                 UINT firstVerb, UINT lastVerb, BOOL addConvert, UINT convertId,
                                 HMENU* cascade) {
    // Cleared first so that each early return leaves the caller without a submenu.
    if (cascade)
        *cascade = nullptr;
    bool wantConvert = addConvert && convertId != 0;
    if (EnsureResLib() != 1 || !LoadVerbStrings(wantConvert))
        return FALSE;
    // The old item goes only after the texts are known to be there. From here on each path tries
    // to insert a replacement, which keeps the neighbours' positions.
    DeleteMenu(menu, position, MF_BYPOSITION);

    BOOL result = FALSE;
    bool done = false;
    LPSTR fetchedType = nullptr;
    std::string lastName;
    IEnumOLEVERB* verbs = nullptr;
    // Without an object there is no submenu, and the code falls through to the grayed item at the
    // end.
    HMENU popup = object ? CreatePopupMenu() : nullptr;
    if (object && popup) {
        std::string type = shortType ? shortType : "";
        // The object is asked for its type name only when the caller gave none. That string is
        // freed at the end of the function.
        if (!shortType && SUCCEEDED(object->GetUserType(USERCLASSTYPE_SHORT, &fetchedType)) &&
            fetchedType)
            type = fetchedType;
        bool link = OleStdIsOleLink(object);
        if (cascade)
            *cascade = popup;
        bool failed = false;
        int count = 0;
        UINT itemId = firstVerb;
        if (SUCCEEDED(object->EnumVerbs(&verbs)) && verbs) {
            OLEVERB verb;
            ULONG got = 0;
            while (verbs->Next(1, &verb, &got) == S_OK && got == 1) {
                std::string name = verb.lpszVerbName ? verb.lpszVerbName : "";
                // The name has been copied by now; the enumerator's string belongs to the caller
                // and must be freed even for a verb that is then skipped.
                CoTaskMemFree(verb.lpszVerbName);
                // Negative numbers are OLE's predefined verbs, and the flag marks those meant for
                // a container's menu.
                if (verb.lVerb < 0 || !(verb.grfAttribs & OLEVERBATTRIB_ONCONTAINERMENU))
                    continue;
                // A last id of 0 means no limit. With first and last both 100, verb 0 gets id 100
                // and stays, while verb 1 would get 101 and is skipped.
                if (lastVerb != 0 && firstVerb + UINT(verb.lVerb) > lastVerb)
                    continue;
                if (!AppendMenuA(popup, verb.fuFlags | MF_STRING, firstVerb + UINT(verb.lVerb),
                                 name.substr(0, 260).c_str())) {
                    failed = true;
                    break;
                }
                ++count;
                lastName = name;
                // The single item carries its own verb's id, not the first verb's.
                itemId = firstVerb + UINT(verb.lVerb);
            }
        }
        if (!failed && wantConvert) {
            if (count == 0) {
                // The mnemonic stays: it marks the item's own key here.
                lastName = g_verbs.convert.substr(0, g_verbs.convert.find('.'));
                itemId = convertId;
            } else if (!AppendMenuA(popup, MF_SEPARATOR, 0, nullptr)) {
                // The separator is needed only when verbs stand above the Convert item.
                failed = true;
            }
            if (!failed && !AppendMenuA(popup, MF_STRING, convertId, g_verbs.convert.c_str()))
                failed = true;
            // Convert counts as an item, so one verb plus Convert makes two and leads to a
            // submenu.
            ++count;
        }
        if (!failed) {
            std::string text;
            UINT flags = MF_BYPOSITION | MF_STRING;
            UINT_PTR id = itemId;
            // Nothing to run: the item names the type but is grayed.
            if (count == 0) {
                text = FormatOne(link ? g_verbs.manyLinked : g_verbs.many, type);
                flags |= MF_GRAYED;
            } else if (count == 1) {
                // If Convert is wanted and there is one item, that item is Convert. A verb loses
                // its own ampersand instead, so that it does not compete with the mnemonic in the
                // format.
                std::string verbName = wantConvert ? lastName : DropAmpersands(lastName);
                text = OneVerbText(link ? g_verbs.oneLinked : g_verbs.one, verbName, type);
                if (wantConvert)
                    text += "...";
            } else {
                text = FormatOne(link ? g_verbs.manyLinked : g_verbs.many, type);
                flags |= MF_POPUP;
                // For a submenu, InsertMenuA takes the menu handle in place of an id.
                id = reinterpret_cast<UINT_PTR>(popup);
            }
            // An item inserted directly does not use the submenu, so it is destroyed, and both
            // references are cleared to keep the fallback below from destroying it again.
            if (!(flags & MF_POPUP)) {
                DestroyMenu(popup);
                popup = nullptr;
                if (cascade)
                    *cascade = nullptr;
            }
            // Once inserted, the submenu belongs to the menu and is destroyed with it.
            if (InsertMenuA(menu, position, flags, id, text.c_str())) {
                done = true;
                result = (flags & MF_GRAYED) ? FALSE : TRUE;
            }
        }
    }
    // Reached without an object, or when building or inserting the item failed.
    if (!done) {
        if (popup)
            DestroyMenu(popup);
        if (cascade)
            *cascade = nullptr;
        InsertMenuA(menu, position, MF_BYPOSITION | MF_STRING | MF_GRAYED, firstVerb,
                    g_verbs.object.c_str());
        result = FALSE;
    }
    CoTaskMemFree(fetchedType);
    if (verbs)
        verbs->Release();
    return result;
}

extern "C" LRESULT IconBoxWndProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
    // Two pointer-sized slots in the window's extra bytes hold the picture and the label flag, so
    // the window class has to reserve room for both.
    constexpr int kPicture = 0, kShowLabel = int(sizeof(LONG_PTR));
    switch (msg) {
    case WM_CREATE:
        SetWindowLongPtrA(hwnd, kPicture, 0);
        SetWindowLongPtrA(hwnd, kShowLabel, 1);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // The empty paint still has to be done: BeginPaint marks the area as valid, and without it
        // WM_PAINT would keep coming.
        HDC dc = BeginPaint(hwnd, &ps);
        // Icon pictures are never drawn here: the drawing entry does nothing.
        EndPaint(hwnd, &ps);
        (void)dc;
        return 0;
    }
    case WM_ERASEBKGND: {
        HWND parent = GetParent(hwnd);
        // Asks the parent for its dialog background brush, so the box blends in with the dialog
        // around it.
        auto brush = reinterpret_cast<HBRUSH>(
            SendMessageA(parent, WM_CTLCOLORDLG, w, reinterpret_cast<LPARAM>(parent)));
        if (!brush)
            return 0;
        auto dc = reinterpret_cast<HDC>(w);
        int saved = SaveDC(dc);
        // Fixes where a pattern brush starts; the saved state is restored afterwards because the
        // device context belongs to the sender.
        SetBrushOrgEx(dc, 0, 0, nullptr);
        RECT r;
        GetClientRect(hwnd, &r);
        FillRect(dc, &r, brush);
        RestoreDC(dc, saved);
        return 1;
    }
    case IBXM_IMAGESET: {
        // With l zero the old picture is handed back to the caller. With l set the caller gets 0
        // instead.
        LONG_PTR previous = GetWindowLongPtrA(hwnd, kPicture);
        SetWindowLongPtrA(hwnd, kPicture, LONG_PTR(w));
        InvalidateRect(hwnd, nullptr, TRUE);
        UpdateWindow(hwnd);
        // Freeing a picture does nothing in this library.
        return l ? 0 : previous;
    }
    case IBXM_IMAGEGET:
        return GetWindowLongPtrA(hwnd, kPicture);
    case IBXM_IMAGEFREE:
        return 1;
    case IBXM_LABELENABLE: {
        LONG_PTR previous = GetWindowLongPtrA(hwnd, kShowLabel);
        SetWindowLongPtrA(hwnd, kShowLabel, LONG_PTR(w));
        // Returns the old flag, which is 1 for a new box, so a caller can put it back.
        return previous;
    }
    default:
        return DefWindowProcA(hwnd, msg, w, l);
    }
}

namespace {

bool IsSeparator(char c) {
    return c == ' ' || c == '\t' || c == '\\' || c == '/' || c == '!' || c == ':';
}

} // namespace

// Draws a label on one line, or on two if it is too wide. Returns 0 for a single line or when not
// even one character fits, otherwise the index where the second line starts.
extern "C" int OleStdIconLabelTextOut(HDC dc, HFONT font, int x, int y, UINT options, RECT* rect,
                                      LPCSTR label, int count, int* spacing) {
    std::strncpy(g_label, label ? label : "", 39);
    // strncpy adds no terminator when the source fills the whole length, so the last byte is set
    // by hand.
    g_label[39] = 0;
    int length = int(std::strlen(g_label));
    // The caller's count may exceed the cut label: 50 becomes 39. A negative count becomes 0.
    count = std::clamp(count, 0, length);
    RECT area = rect ? *rect : RECT{0, 0, 0, 0};
    int available = area.right - area.left;
    // Widths are measured on the screen, so the break can be worked out even without a target to
    // draw on.
    HDC screen = GetDC(nullptr);
    HGDIOBJ oldScreen = font ? SelectObject(screen, font) : nullptr;
    HGDIOBJ oldTarget = (dc && font) ? SelectObject(dc, font) : nullptr;
    auto width = [&](const char* text, int n) {
        SIZE size{};
        GetTextExtentPoint32A(screen, text, n, &size);
        return int(size.cx);
    };
    TEXTMETRICA tm{};
    GetTextMetricsA(screen, &tm);
    auto draw = [&](const char* text, int n, int at, const int* dx) {
        // Centres the text. One wider than the space is treated as exactly that wide, so it starts
        // at the left and not before it.
        if (dc)
            ExtTextOutA(dc, x + (area.right - std::min(width(text, n), available)) / 2, at, options,
                        rect, text, UINT(n), dx);
    };
    int result = 0;
    int full = width(g_label, count);
    if (full <= available) {
        if (dc)
            ExtTextOutA(dc, x + (area.right - full) / 2, y, options, rect, g_label, UINT(count),
                        nullptr);
    } else {
        int split = -1;
        // Searches from the end, so the last separator that still fits wins and stays on the first
        // line. In "/data/Budget" with room for "/data/" that is index 5, giving a split of 6. A
        // separator at index 0 is not a break.
        for (int i = count - 1; i >= 1; --i)
            if (IsSeparator(g_label[i]) && width(g_label, i + 1) <= available) {
                split = i + 1;
                break;
            }
        // No separator fits, so the word itself is cut: "Budgetary" with room for "Budg" splits at
        // 4. If n falls to 0, nothing is drawn.
        if (split < 0) {
            int n = count;
            while (n > 0 && width(g_label, n) > available)
                --n;
            split = n;
        }
        if (split > 0) {
            int first = split, second = count - split;
            if (dc) {
                ExtTextOutA(dc, x + (area.right - width(g_label, first)) / 2, y, options, rect,
                            g_label, UINT(first), spacing);
                // The rest goes one text height lower and is not broken again.
                draw(g_label + first, second, y + tm.tmHeight, spacing);
            }
            result = split;
        }
    }
    // The fonts are put back before the screen is released; the font stays the caller's.
    if (oldTarget)
        SelectObject(dc, oldTarget);
    if (oldScreen)
        SelectObject(screen, oldScreen);
    ReleaseDC(nullptr, screen);
    return result;
}
