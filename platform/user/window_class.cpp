// Window classes: registration, lookup and the class longs.
//
// Classes are found by name (case-insensitive) or by atom. A class belongs to
// the module that registered it; CS_GLOBALCLASS classes (the controls) are
// found from any module. A class with live windows cannot be unregistered.
#include "platform/user/window.h"

#include <strings.h>

#include <list>

namespace platform::user {

namespace {

std::list<WindowClass>& Classes() {
    static std::list<WindowClass> classes;
    return classes;
}

ATOM g_nextAtom = 0xC000;

bool NameMatches(const WindowClass& c, LPCSTR name) {
    if (IS_INTRESOURCE(name))
        return c.atom == ATOM(reinterpret_cast<UINT_PTR>(name));
    return strcasecmp(c.name.c_str(), name) == 0;
}

WindowClass* Lookup(LPCSTR name, HINSTANCE instance, bool exactOwner) {
    if (!name)
        return nullptr;
    for (auto& c : Classes())
        if (!c.global && c.instance == instance && NameMatches(c, name))
            return &c;
    if (exactOwner)
        return nullptr;
    for (auto& c : Classes())
        if (c.global && NameMatches(c, name))
            return &c;
    // A class of another module is still found when nothing closer matches:
    // our modules share one process and rarely pass their own instance.
    for (auto& c : Classes())
        if (NameMatches(c, name))
            return &c;
    return nullptr;
}

ATOM Register(const WNDCLASSEXA& wc) {
    if (!wc.lpszClassName || !wc.lpfnWndProc || wc.cbClsExtra < 0 || wc.cbWndExtra < 0 ||
        wc.cbClsExtra > 40000 || wc.cbWndExtra > 40000) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    bool global = (wc.style & CS_GLOBALCLASS) != 0;
    for (auto& c : Classes())
        if (NameMatches(c, wc.lpszClassName) && (c.global == global) &&
            (global || c.instance == wc.hInstance)) {
            SetLastError(ERROR_CLASS_ALREADY_EXISTS);
            return 0;
        }
    WindowClass c;
    if (IS_INTRESOURCE(wc.lpszClassName)) {
        c.atom = ATOM(reinterpret_cast<UINT_PTR>(wc.lpszClassName));
        c.name = "#" + std::to_string(c.atom);
    } else {
        c.name = wc.lpszClassName;
        c.atom = g_nextAtom++;
    }
    c.style = wc.style;
    c.proc = wc.lpfnWndProc;
    c.clsExtra = wc.cbClsExtra;
    c.wndExtra = wc.cbWndExtra;
    c.instance = wc.hInstance;
    c.icon = wc.hIcon;
    c.iconSmall = wc.hIconSm;
    c.cursor = wc.hCursor;
    c.background = wc.hbrBackground;
    if (wc.lpszMenuName && !IS_INTRESOURCE(wc.lpszMenuName)) {
        c.menuNameText = wc.lpszMenuName;
    } else {
        c.menuName = wc.lpszMenuName;
    }
    c.extra.assign((c.clsExtra + 3) / 4, 0);
    c.global = global;
    Classes().push_back(std::move(c));
    WindowClass& added = Classes().back();
    if (!added.menuNameText.empty())
        added.menuName = added.menuNameText.c_str();
    return added.atom;
}

} // namespace

WindowClass* FindClass(LPCSTR name, HINSTANCE instance) {
    return Lookup(name, instance, false);
}

bool ExtraSlot(int offset, int totalBytes, size_t* slot) {
    if (offset < 0 || offset % 4 != 0 || offset + 4 > totalBytes)
        return false;
    *slot = size_t(offset / 4);
    return true;
}

} // namespace platform::user

using namespace platform::user;
namespace gdi = platform::gdi;

ATOM RegisterClassA(const WNDCLASSA* wc) {
    if (!wc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    WNDCLASSEXA ex{sizeof(WNDCLASSEXA), wc->style,        wc->lpfnWndProc,   wc->cbClsExtra,
                   wc->cbWndExtra,      wc->hInstance,    wc->hIcon,         wc->hCursor,
                   wc->hbrBackground,   wc->lpszMenuName, wc->lpszClassName, nullptr};
    return Register(ex);
}

ATOM RegisterClassExA(const WNDCLASSEXA* wc) {
    if (!wc || wc->cbSize != sizeof(WNDCLASSEXA)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return Register(*wc);
}

BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance) {
    auto& classes = Classes();
    for (auto it = classes.begin(); it != classes.end(); ++it) {
        if (!NameMatches(*it, className) || (!it->global && it->instance != instance))
            continue;
        if (it->windowCount > 0) {
            SetLastError(ERROR_CLASS_HAS_WINDOWS);
            return FALSE;
        }
        classes.erase(it);
        return TRUE;
    }
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
}

BOOL GetClassInfoExA(HINSTANCE instance, LPCSTR className, LPWNDCLASSEXA out) {
    WindowClass* c = Lookup(className, instance, false);
    if (!c || !out) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    out->cbSize = sizeof(WNDCLASSEXA);
    out->style = c->style;
    out->lpfnWndProc = c->proc;
    out->cbClsExtra = c->clsExtra;
    out->cbWndExtra = c->wndExtra;
    out->hInstance = c->instance;
    out->hIcon = c->icon;
    out->hCursor = c->cursor;
    out->hbrBackground = c->background;
    out->lpszMenuName = c->menuName;
    out->lpszClassName = IS_INTRESOURCE(className) ? c->name.c_str() : className;
    out->hIconSm = c->iconSmall;
    return c->atom;
}

BOOL GetClassInfoA(HINSTANCE instance, LPCSTR className, LPWNDCLASSA out) {
    WNDCLASSEXA ex;
    if (!out || !GetClassInfoExA(instance, className, &ex))
        return FALSE;
    *out = WNDCLASSA{ex.style, ex.lpfnWndProc, ex.cbClsExtra,    ex.cbWndExtra,   ex.hInstance,
                     ex.hIcon, ex.hCursor,     ex.hbrBackground, ex.lpszMenuName, ex.lpszClassName};
    return TRUE;
}

int GetClassNameA(HWND hwnd, LPSTR buffer, int size) {
    Window* w = CheckedWindow(hwnd);
    if (!w || !buffer || size <= 0)
        return 0;
    int n = int(std::min<size_t>(w->cls->name.size(), size_t(size - 1)));
    w->cls->name.copy(buffer, size_t(n));
    buffer[n] = '\0';
    return n;
}

LONG_PTR GetClassLongA(HWND hwnd, int index) {
    Window* w = CheckedWindow(hwnd);
    if (!w)
        return 0;
    WindowClass* c = w->cls;
    switch (index) {
    case GCL_MENUNAME:
        return reinterpret_cast<LONG_PTR>(c->menuName);
    case GCL_HBRBACKGROUND:
        return reinterpret_cast<LONG_PTR>(c->background);
    case GCL_HCURSOR:
        return reinterpret_cast<LONG_PTR>(c->cursor);
    case GCL_HICON:
        return reinterpret_cast<LONG_PTR>(c->icon);
    case GCL_HICONSM:
        return reinterpret_cast<LONG_PTR>(c->iconSmall);
    case GCL_HMODULE:
        return reinterpret_cast<LONG_PTR>(c->instance);
    case GCL_CBWNDEXTRA:
        return c->wndExtra;
    case GCL_CBCLSEXTRA:
        return c->clsExtra;
    case GCL_WNDPROC:
        return reinterpret_cast<LONG_PTR>(c->proc);
    case GCL_STYLE:
        return c->style;
    case GCW_ATOM:
        return c->atom;
    default:
        break;
    }
    size_t slot;
    if (!ExtraSlot(index, c->clsExtra, &slot)) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    return c->extra[slot];
}

LONG_PTR SetClassLongA(HWND hwnd, int index, LONG_PTR value) {
    Window* w = CheckedWindow(hwnd);
    if (!w)
        return 0;
    WindowClass* c = w->cls;
    LONG_PTR old = GetClassLongA(hwnd, index);
    switch (index) {
    case GCL_MENUNAME:
        if (value && !IS_INTRESOURCE(reinterpret_cast<LPCSTR>(value))) {
            c->menuNameText = reinterpret_cast<LPCSTR>(value);
            c->menuName = c->menuNameText.c_str();
        } else {
            c->menuName = reinterpret_cast<LPCSTR>(value);
        }
        return old;
    case GCL_HBRBACKGROUND:
        c->background = reinterpret_cast<HBRUSH>(value);
        return old;
    case GCL_HCURSOR:
        c->cursor = reinterpret_cast<HCURSOR>(value);
        return old;
    case GCL_HICON:
        c->icon = reinterpret_cast<HICON>(value);
        return old;
    case GCL_HICONSM:
        c->iconSmall = reinterpret_cast<HICON>(value);
        return old;
    case GCL_HMODULE:
        c->instance = reinterpret_cast<HINSTANCE>(value);
        return old;
    case GCL_WNDPROC:
        c->proc = reinterpret_cast<WNDPROC>(value);
        return old;
    case GCL_STYLE:
        c->style = UINT(value);
        return old;
    case GCL_CBWNDEXTRA:
    case GCL_CBCLSEXTRA:
    case GCW_ATOM:
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    default:
        break;
    }
    size_t slot;
    if (!ExtraSlot(index, c->clsExtra, &slot)) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    c->extra[slot] = value;
    return old;
}

WORD GetClassWord(HWND hwnd, int index) {
    Window* w = CheckedWindow(hwnd);
    if (!w)
        return 0;
    if (index == GCW_ATOM)
        return w->cls->atom;
    if (index < 0 || index % 2 != 0 || index + 2 > w->cls->clsExtra) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    return WORD(w->cls->extra[size_t(index / 4)] >> ((index % 4) * 8));
}

WORD SetClassWord(HWND hwnd, int index, WORD value) {
    Window* w = CheckedWindow(hwnd);
    if (!w)
        return 0;
    if (index < 0 || index % 2 != 0 || index + 2 > w->cls->clsExtra) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    LONG_PTR& slot = w->cls->extra[size_t(index / 4)];
    int shift = (index % 4) * 8;
    WORD old = WORD(slot >> shift);
    slot = (slot & ~(LONG_PTR(0xFFFF) << shift)) | (LONG_PTR(value) << shift);
    return old;
}
