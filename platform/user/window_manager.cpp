// Window creation and destruction, window longs, properties, text, and the
// queries over the window tree.
//
// Creation sends, in the Win32 order: WM_GETMINMAXINFO (overlapped or
// sizable windows), WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, then WM_SIZE and
// WM_MOVE for child and popup windows (overlapped windows get them at their
// first show), WM_PARENTNOTIFY, and the show when WS_VISIBLE was asked for.
// Destruction hides the window, destroys the windows it owns, sends
// WM_DESTROY parent first and WM_NCDESTROY children first, then frees.
#include "platform/kernel/handle_table.h"
#include "platform/user/display.h"
#include "platform/user/window.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace platform::user {

namespace {

HandleTable<Window>& Windows() {
    static HandleTable<Window> table(HandleKind::Window);
    return table;
}

Window* g_desktop = nullptr;

LRESULT DesktopProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_ERASEBKGND:
    case WM_PAINT:
    case WM_NCPAINT:
        return 0;
    case WM_CLOSE:
        return 0;
    default:
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}

void NotifyParents(Window* w, UINT event) {
    for (Window* c = w; c && c->isChild() && !(c->exStyle & WS_EX_NOPARENTNOTIFY);) {
        Window* parent = c->parent;
        if (!parent || parent == g_desktop)
            break;
        HWND ph = parent->handle;
        SendTo(parent, WM_PARENTNOTIFY, MAKEWPARAM(WORD(event), WORD(w->id)),
               reinterpret_cast<LPARAM>(w->handle));
        c = WindowFromHandle(ph);
    }
}

void SendDestroyTree(HWND hwnd) {
    Window* w = WindowFromHandle(hwnd);
    if (!w)
        return;
    SendTo(w, WM_DESTROY, 0, 0);
    w = WindowFromHandle(hwnd);
    if (!w)
        return;
    for (HWND child : HandlesOf(w->children))
        SendDestroyTree(child);
}

void FreeTree(HWND hwnd) {
    Window* w = WindowFromHandle(hwnd);
    if (!w)
        return;
    for (HWND child : HandlesOf(w->children))
        FreeTree(child);
    w = WindowFromHandle(hwnd);
    if (!w)
        return;
    SendTo(w, WM_NCDESTROY, 0, 0);
    w = WindowFromHandle(hwnd);
    if (!w)
        return;
    WindowGoingAway(w, true);
    ReleaseWindowDCs(w);
    KillTimersOf(hwnd);
    RemoveMessagesOf(hwnd);
    if (w->parent) {
        auto& sib = w->parent->children;
        sib.erase(std::remove(sib.begin(), sib.end(), w), sib.end());
    }
    for (Window* top : TopLevelWindows())
        if (top->owner == w)
            top->owner = nullptr;
    if (!w->isChild() && w->menu)
        DestroyMenu(w->menu);
    if (w->systemMenu)
        DestroyMenu(w->systemMenu);
    if (IsTopLevel(w))
        ScreenDirtyWindow(w);
    w->cls->windowCount--;
    Windows().remove(hwnd);
}

SIZE DefaultSize() {
    SIZE s = CurrentDisplay().screenSize();
    return SIZE{s.cx * 3 / 4, s.cy * 3 / 4};
}

} // namespace

TopLevelSurface::TopLevelSurface(HWND owner, int width, int height)
    : m_window(owner), m_width(std::max(width, 1)), m_height(std::max(height, 1)),
      m_pixels(size_t(m_width) * size_t(m_height), 0) {}

void TopLevelSurface::markDirty(const RECT& area) {
    Window* w = WindowFromHandle(m_window);
    if (!w || !IsReallyVisible(w))
        return;
    RECT r = area;
    POINT o = ScreenOrigin(w);
    r.left += o.x;
    r.right += o.x;
    r.top += o.y;
    r.bottom += o.y;
    ScreenDirty(r);
}

Window* WindowFromHandle(HWND hwnd) {
    return hwnd ? Windows().get(hwnd) : nullptr;
}

Window* CheckedWindow(HWND hwnd) {
    Window* w = WindowFromHandle(hwnd);
    if (!w)
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return w;
}

Window* DesktopWindow() {
    InitWindowManager();
    return g_desktop;
}

void InitWindowManager() {
    if (g_desktop)
        return;
    WNDCLASSA wc{};
    wc.style = CS_GLOBALCLASS;
    wc.lpfnWndProc = DesktopProc;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(UINT_PTR(COLOR_BACKGROUND + 1));
    wc.lpszClassName = "#32769";
    RegisterClassA(&wc);
    auto w = std::make_unique<Window>();
    w->cls = FindClass("#32769", nullptr);
    w->cls->windowCount++;
    w->proc = DesktopProc;
    w->style = WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN;
    SIZE s = CurrentDisplay().screenSize();
    w->rect = RECT{0, 0, s.cx, s.cy};
    w->client = w->rect;
    w->shownOnce = true;
    Window* raw = w.get();
    raw->handle = static_cast<HWND>(Windows().add(std::move(w)));
    g_desktop = raw;
}

bool IsDescendant(const Window* ancestor, const Window* w) {
    for (; w; w = w->parent)
        if (w == ancestor)
            return true;
    return false;
}

bool IsTopLevel(const Window* w) {
    return w && w->parent == g_desktop;
}

Window* TopLevelOf(Window* w) {
    while (w && w->parent && w->parent != g_desktop)
        w = w->parent;
    return w == g_desktop ? nullptr : w;
}

bool IsReallyVisible(const Window* w) {
    for (; w && w != g_desktop; w = w->parent)
        if (!w->visibleFlag())
            return false;
    return w != nullptr;
}

POINT ScreenOrigin(const Window* w) {
    POINT p{0, 0};
    for (; w && w != g_desktop; w = w->parent) {
        p.x += w->rect.left;
        p.y += w->rect.top;
        if (w->parent && w->parent != g_desktop) {
            p.x += w->parent->client.left;
            p.y += w->parent->client.top;
        }
    }
    return p;
}

POINT SurfaceOrigin(const Window* w) {
    POINT p{0, 0};
    for (; w && !IsTopLevel(w) && w != g_desktop; w = w->parent) {
        p.x += w->rect.left + w->parent->client.left;
        p.y += w->rect.top + w->parent->client.top;
    }
    return p;
}

RECT ScreenRect(const Window* w) {
    POINT o = ScreenOrigin(w);
    return RECT{o.x, o.y, o.x + (w->rect.right - w->rect.left),
                o.y + (w->rect.bottom - w->rect.top)};
}

RECT ScreenClientRect(const Window* w) {
    POINT o = ScreenOrigin(w);
    return RECT{o.x + w->client.left, o.y + w->client.top, o.x + w->client.right,
                o.y + w->client.bottom};
}

std::vector<Window*> TopLevelWindows() {
    return DesktopWindow()->children;
}

std::vector<HWND> HandlesOf(const std::vector<Window*>& windows) {
    std::vector<HWND> out;
    out.reserve(windows.size());
    for (Window* w : windows)
        out.push_back(w->handle);
    return out;
}

} // namespace platform::user

using namespace platform::user;
namespace gdi = platform::gdi;

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parentHandle, HMENU menu, HINSTANCE instance,
                     LPVOID param) {
    InitWindowManager();
    WindowClass* cls = FindClass(className, instance);
    if (!cls) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return nullptr;
    }
    Window* parent = nullptr;
    Window* owner = nullptr;
    if (parentHandle == HWND_MESSAGE)
        parentHandle = nullptr;
    if (style & WS_CHILD) {
        parent = CheckedWindow(parentHandle);
        if (!parent) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
    } else {
        parent = g_desktop;
        if (parentHandle) {
            Window* o = CheckedWindow(parentHandle);
            if (!o)
                return nullptr;
            owner = TopLevelOf(o);
        }
        if (!(style & WS_POPUP)) {
            style |= WS_CLIPSIBLINGS | WS_CAPTION;
            exStyle |= WS_EX_WINDOWEDGE;
        }
    }

    bool overlapped = !(style & (WS_CHILD | WS_POPUP));
    SIZE screen = CurrentDisplay().screenSize();
    if (overlapped) {
        static int cascade = 0;
        if (x == CW_USEDEFAULT) {
            x = y = 24 * (cascade++ % 8);
        }
        if (width == CW_USEDEFAULT) {
            SIZE d = DefaultSize();
            width = d.cx;
            height = d.cy;
        }
    } else {
        if (x == CW_USEDEFAULT)
            x = y = 0;
        if (width == CW_USEDEFAULT)
            width = height = 0;
    }

    auto owned = std::make_unique<Window>();
    Window* w = owned.get();
    w->cls = cls;
    w->proc = cls->proc;
    w->style = style & ~WS_VISIBLE;
    w->exStyle = exStyle;
    w->instance = instance;
    w->parent = parent;
    w->owner = owner;
    w->extra.assign((cls->wndExtra + 3) / 4, 0);
    w->needSize = overlapped;
    if (style & WS_CHILD)
        w->id = reinterpret_cast<UINT_PTR>(menu);
    HWND hwnd = static_cast<HWND>(Windows().add(std::move(owned)));
    w->handle = hwnd;
    cls->windowCount++;

    if (parent == g_desktop) {
        ZOrderInsert(w, HWND_TOP);
        EnsureSurface(w);
    } else {
        parent->children.insert(parent->children.begin(), w);
    }

    if (!(style & WS_CHILD)) {
        if (menu)
            w->menu = menu;
        else if (cls->menuName)
            w->menu = LoadMenuA(cls->instance, cls->menuName);
    }

    if ((style & WS_THICKFRAME) || overlapped) {
        MINMAXINFO mm{};
        mm.ptMaxSize = POINT{screen.cx, screen.cy};
        mm.ptMaxPosition = POINT{0, 0};
        mm.ptMinTrackSize = POINT{GetSystemMetrics(SM_CXMINTRACK), GetSystemMetrics(SM_CYMINTRACK)};
        mm.ptMaxTrackSize = POINT{GetSystemMetrics(SM_CXMAXTRACK), GetSystemMetrics(SM_CYMAXTRACK)};
        SendTo(w, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mm));
        if (!(w = WindowFromHandle(hwnd)))
            return nullptr;
        width = std::clamp<int>(width, mm.ptMinTrackSize.x,
                                std::max(mm.ptMinTrackSize.x, mm.ptMaxTrackSize.x));
        height = std::clamp<int>(height, mm.ptMinTrackSize.y,
                                 std::max(mm.ptMinTrackSize.y, mm.ptMaxTrackSize.y));
    }
    width = std::max(width, 0);
    height = std::max(height, 0);
    w->rect = RECT{x, y, x + width, y + height};
    w->client = RECT{0, 0, width, height};
    w->normalRect = w->rect;
    EnsureSurface(w);

    CREATESTRUCTA cs{param, instance, menu,        parentHandle, height,    width,
                     y,     x,        LONG(style), windowName,   className, exStyle};
    if (!SendTo(w, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
        if (WindowFromHandle(hwnd)) {
            WindowFromHandle(hwnd)->destroying = true;
            FreeTree(hwnd);
        }
        return nullptr;
    }
    if (!(w = WindowFromHandle(hwnd)))
        return nullptr;

    RECT calc = w->rect;
    SendTo(w, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&calc));
    if (!(w = WindowFromHandle(hwnd)))
        return nullptr;
    w->client = RECT{calc.left - w->rect.left, calc.top - w->rect.top, calc.right - w->rect.left,
                     calc.bottom - w->rect.top};
    if (w->client.right < w->client.left)
        w->client.right = w->client.left;
    if (w->client.bottom < w->client.top)
        w->client.bottom = w->client.top;

    if (SendTo(w, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    if (!(w = WindowFromHandle(hwnd)))
        return nullptr;

    if (!w->needSize) {
        SendTo(w, WM_SIZE, SIZE_RESTORED,
               MAKELPARAM(WORD(w->client.right - w->client.left),
                          WORD(w->client.bottom - w->client.top)));
        if (!(w = WindowFromHandle(hwnd)))
            return nullptr;
        SendTo(w, WM_MOVE, 0,
               MAKELPARAM(WORD(w->rect.left + w->client.left), WORD(w->rect.top + w->client.top)));
        if (!(w = WindowFromHandle(hwnd)))
            return nullptr;
    }

    NotifyParents(w, WM_CREATE);
    if (!WindowFromHandle(hwnd))
        return nullptr;

    if (style & WS_VISIBLE) {
        int cmd = SW_SHOW;
        if (style & WS_MAXIMIZE)
            cmd = SW_SHOWMAXIMIZED;
        else if (style & WS_MINIMIZE)
            cmd = SW_SHOWMINIMIZED;
        ShowWindow(hwnd, cmd);
    }
    return WindowFromHandle(hwnd) ? hwnd : nullptr;
}

BOOL DestroyWindow(HWND hwnd) {
    Window* w = CheckedWindow(hwnd);
    if (!w || w == g_desktop)
        return FALSE;
    if (w->destroying)
        return TRUE;
    w->destroying = true;

    if (w->isChild())
        NotifyParents(w, WM_DESTROY);
    if (!(w = WindowFromHandle(hwnd)))
        return TRUE;
    if (w->visibleFlag()) {
        UINT flags = SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER;
        if (w->isChild())
            flags |= SWP_NOACTIVATE;
        SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, flags);
        if (!(w = WindowFromHandle(hwnd)))
            return TRUE;
    }
    if (!w->isChild()) {
        for (HWND other : HandlesOf(TopLevelWindows())) {
            Window* o = WindowFromHandle(other);
            if (o && o->owner == w)
                DestroyWindow(other);
        }
    }
    WindowGoingAway(w, true);
    SendDestroyTree(hwnd);
    FreeTree(hwnd);
    return TRUE;
}

BOOL IsWindow(HWND hwnd) {
    return WindowFromHandle(hwnd) != nullptr;
}
BOOL IsWindowUnicode(HWND) {
    return FALSE;
}

LRESULT CallWindowProcA(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return proc ? proc(hwnd, msg, wParam, lParam) : 0;
}

LONG_PTR GetWindowLongA(HWND hwnd, int index) {
    Window* w = CheckedWindow(hwnd);
    if (!w)
        return 0;
    switch (index) {
    case GWL_WNDPROC:
        return reinterpret_cast<LONG_PTR>(w->proc);
    case GWL_HINSTANCE:
        return reinterpret_cast<LONG_PTR>(w->instance);
    case GWL_HWNDPARENT:
        if (w->isChild())
            return reinterpret_cast<LONG_PTR>(w->parent->handle);
        return reinterpret_cast<LONG_PTR>(w->owner ? w->owner->handle : nullptr);
    case GWL_ID:
        return LONG_PTR(w->isChild() ? w->id : reinterpret_cast<UINT_PTR>(w->menu));
    case GWL_STYLE:
        return LONG_PTR(w->style);
    case GWL_EXSTYLE:
        return LONG_PTR(w->exStyle);
    case GWL_USERDATA:
        return w->userData;
    default:
        break;
    }
    size_t slot;
    if (!ExtraSlot(index, w->cls->wndExtra, &slot)) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    return w->extra[slot];
}

LONG_PTR SetWindowLongA(HWND hwnd, int index, LONG_PTR value) {
    Window* w = CheckedWindow(hwnd);
    if (!w)
        return 0;
    LONG_PTR old = GetWindowLongA(hwnd, index);
    switch (index) {
    case GWL_WNDPROC:
        if (!value) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        w->proc = reinterpret_cast<WNDPROC>(value);
        return old;
    case GWL_HINSTANCE:
        w->instance = reinterpret_cast<HINSTANCE>(value);
        return old;
    case GWL_HWNDPARENT:
        if (!w->isChild()) {
            Window* o = WindowFromHandle(reinterpret_cast<HWND>(value));
            w->owner = o ? TopLevelOf(o) : nullptr;
            if (w->owner == w)
                w->owner = nullptr;
        }
        return old;
    case GWL_ID:
        if (w->isChild())
            w->id = UINT_PTR(value);
        return old;
    case GWL_USERDATA:
        w->userData = value;
        return old;
    case GWL_STYLE:
    case GWL_EXSTYLE: {
        STYLESTRUCT ss{DWORD(old), DWORD(value)};
        SendTo(w, WM_STYLECHANGING, WPARAM(index), reinterpret_cast<LPARAM>(&ss));
        if (!(w = WindowFromHandle(hwnd)))
            return old;
        if (index == GWL_STYLE)
            w->style = ss.styleNew;
        else
            w->exStyle = ss.styleNew;
        SendTo(w, WM_STYLECHANGED, WPARAM(index), reinterpret_cast<LPARAM>(&ss));
        return old;
    }
    default:
        break;
    }
    size_t slot;
    if (!ExtraSlot(index, w->cls->wndExtra, &slot)) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    w->extra[slot] = value;
    return old;
}

WORD GetWindowWord(HWND hwnd, int index) {
    Window* w = CheckedWindow(hwnd);
    if (!w)
        return 0;
    if (index < 0 || index % 2 != 0 || index + 2 > w->cls->wndExtra) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    return WORD(w->extra[size_t(index / 4)] >> ((index % 4) * 8));
}

WORD SetWindowWord(HWND hwnd, int index, WORD value) {
    Window* w = CheckedWindow(hwnd);
    if (!w)
        return 0;
    if (index < 0 || index % 2 != 0 || index + 2 > w->cls->wndExtra) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    LONG_PTR& slot = w->extra[size_t(index / 4)];
    int shift = (index % 4) * 8;
    WORD old = WORD(slot >> shift);
    slot = (slot & ~(LONG_PTR(0xFFFF) << shift)) | (LONG_PTR(value) << shift);
    return old;
}

// Property names are atoms or strings; an atom name matches "#<atom>".
static std::string PropKey(LPCSTR name) {
    if (IS_INTRESOURCE(name))
        return "#" + std::to_string(reinterpret_cast<UINT_PTR>(name));
    std::string key(name);
    for (char& c : key)
        c = char(toupper(static_cast<unsigned char>(c)));
    return key;
}

BOOL SetPropA(HWND hwnd, LPCSTR name, HANDLE data) {
    Window* w = CheckedWindow(hwnd);
    if (!w || !name)
        return FALSE;
    std::string key = PropKey(name);
    for (auto& p : w->props)
        if (p.first == key) {
            p.second = data;
            return TRUE;
        }
    w->props.emplace_back(key, data);
    return TRUE;
}

HANDLE GetPropA(HWND hwnd, LPCSTR name) {
    Window* w = WindowFromHandle(hwnd);
    if (!w || !name)
        return nullptr;
    std::string key = PropKey(name);
    for (auto& p : w->props)
        if (p.first == key)
            return p.second;
    return nullptr;
}

HANDLE RemovePropA(HWND hwnd, LPCSTR name) {
    Window* w = WindowFromHandle(hwnd);
    if (!w || !name)
        return nullptr;
    std::string key = PropKey(name);
    for (auto it = w->props.begin(); it != w->props.end(); ++it)
        if (it->first == key) {
            HANDLE h = it->second;
            w->props.erase(it);
            return h;
        }
    return nullptr;
}

int EnumPropsExA(HWND hwnd, PROPENUMPROCEXA proc, LPARAM param) {
    Window* w = WindowFromHandle(hwnd);
    if (!w || !proc)
        return -1;
    auto props = w->props; // the callback may remove properties
    int result = -1;
    for (auto& p : props) {
        std::string name = p.first;
        result = proc(hwnd, name.data(), p.second, ULONG_PTR(param));
        if (!result)
            break;
    }
    return result;
}

int EnumPropsA(HWND hwnd, PROPENUMPROCA proc) {
    Window* w = WindowFromHandle(hwnd);
    if (!w || !proc)
        return -1;
    auto props = w->props;
    int result = -1;
    for (auto& p : props) {
        result = proc(hwnd, p.first.c_str(), p.second);
        if (!result)
            break;
    }
    return result;
}

BOOL SetWindowTextA(HWND hwnd, LPCSTR text) {
    Window* w = CheckedWindow(hwnd);
    if (!w)
        return FALSE;
    return SendTo(w, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : "")) ? TRUE : FALSE;
}

int GetWindowTextA(HWND hwnd, LPSTR buffer, int size) {
    Window* w = CheckedWindow(hwnd);
    if (!w || !buffer || size <= 0)
        return 0;
    buffer[0] = '\0';
    return int(SendTo(w, WM_GETTEXT, WPARAM(size), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLengthA(HWND hwnd) {
    Window* w = CheckedWindow(hwnd);
    return w ? int(SendTo(w, WM_GETTEXTLENGTH, 0, 0)) : 0;
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
    Window* w = CheckedWindow(hwnd);
    if (!w)
        return FALSE;
    BOOL wasDisabled = (w->style & WS_DISABLED) ? TRUE : FALSE;
    if (enable && wasDisabled) {
        w->style &= ~WS_DISABLED;
        SendTo(w, WM_ENABLE, TRUE, 0);
    } else if (!enable && !wasDisabled) {
        SendTo(w, WM_CANCELMODE, 0, 0);
        if (!(w = WindowFromHandle(hwnd)))
            return wasDisabled;
        w->style |= WS_DISABLED;
        Window* focus = WindowFromHandle(GetFocus());
        if (focus && IsDescendant(w, focus))
            SetFocus(nullptr);
        Window* capture = WindowFromHandle(GetCapture());
        if (capture && IsDescendant(w, capture))
            ReleaseCapture();
        if ((w = WindowFromHandle(hwnd)))
            SendTo(w, WM_ENABLE, FALSE, 0);
    }
    return wasDisabled;
}

BOOL IsWindowEnabled(HWND hwnd) {
    Window* w = WindowFromHandle(hwnd);
    return w && !(w->style & WS_DISABLED);
}

BOOL IsWindowVisible(HWND hwnd) {
    return IsReallyVisible(WindowFromHandle(hwnd));
}

BOOL IsIconic(HWND hwnd) {
    Window* w = WindowFromHandle(hwnd);
    return w && (w->style & WS_MINIMIZE);
}

BOOL IsZoomed(HWND hwnd) {
    Window* w = WindowFromHandle(hwnd);
    return w && (w->style & WS_MAXIMIZE);
}

static bool ClassMatches(const Window* w, LPCSTR className) {
    if (!className)
        return true;
    if (IS_INTRESOURCE(className))
        return w->cls->atom == ATOM(reinterpret_cast<UINT_PTR>(className));
    return strcasecmp(w->cls->name.c_str(), className) == 0;
}

HWND FindWindowExA(HWND parentHandle, HWND childAfter, LPCSTR className, LPCSTR windowName) {
    Window* parent = parentHandle ? CheckedWindow(parentHandle) : DesktopWindow();
    if (!parent)
        return nullptr;
    bool started = childAfter == nullptr;
    for (Window* c : parent->children) {
        if (!started) {
            started = c->handle == childAfter;
            continue;
        }
        if (ClassMatches(c, className) && (!windowName || c->text == windowName))
            return c->handle;
    }
    return nullptr;
}

HWND FindWindowA(LPCSTR className, LPCSTR windowName) {
    return FindWindowExA(nullptr, nullptr, className, windowName);
}

HWND GetWindow(HWND hwnd, UINT cmd) {
    Window* w = CheckedWindow(hwnd);
    if (!w)
        return nullptr;
    if (cmd == GW_OWNER)
        return w->owner ? w->owner->handle : nullptr;
    if (cmd == GW_CHILD)
        return w->children.empty() ? nullptr : w->children.front()->handle;
    if (cmd == GW_ENABLEDPOPUP) {
        for (Window* t : TopLevelWindows())
            if (t->owner == w && t->visibleFlag() && !(t->style & WS_DISABLED))
                return t->handle;
        return nullptr;
    }
    if (!w->parent)
        return nullptr;
    auto& sib = w->parent->children;
    auto it = std::find(sib.begin(), sib.end(), w);
    switch (cmd) {
    case GW_HWNDFIRST:
        return sib.front()->handle;
    case GW_HWNDLAST:
        return sib.back()->handle;
    case GW_HWNDNEXT:
        return (it + 1) != sib.end() ? (*(it + 1))->handle : nullptr;
    case GW_HWNDPREV:
        return it != sib.begin() ? (*(it - 1))->handle : nullptr;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
}

HWND GetParent(HWND hwnd) {
    Window* w = CheckedWindow(hwnd);
    if (!w)
        return nullptr;
    if (w->isChild())
        return w->parent->handle;
    if ((w->style & WS_POPUP) && w->owner)
        return w->owner->handle;
    return nullptr;
}

HWND GetAncestor(HWND hwnd, UINT flags) {
    Window* w = CheckedWindow(hwnd);
    if (!w || w == g_desktop)
        return nullptr;
    switch (flags) {
    case GA_PARENT:
        return w->parent ? w->parent->handle : nullptr;
    case GA_ROOT:
        return TopLevelOf(w)->handle;
    case GA_ROOTOWNER: {
        Window* t = TopLevelOf(w);
        while (t->owner)
            t = t->owner;
        return t->handle;
    }
    default:
        return nullptr;
    }
}

HWND SetParent(HWND childHandle, HWND newParentHandle) {
    Window* w = CheckedWindow(childHandle);
    if (!w || w == g_desktop)
        return nullptr;
    Window* np = newParentHandle ? CheckedWindow(newParentHandle) : DesktopWindow();
    if (!np || IsDescendant(w, np)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    Window* old = w->parent;
    HWND oldHandle = old->handle;
    bool wasVisible = w->visibleFlag();
    if (wasVisible)
        ShowWindow(childHandle, SW_HIDE);
    if (!(w = WindowFromHandle(childHandle)))
        return nullptr;
    auto& sib = old->children;
    sib.erase(std::remove(sib.begin(), sib.end(), w), sib.end());
    w->parent = np;
    if (np == g_desktop) {
        ZOrderInsert(w, HWND_TOP);
        EnsureSurface(w);
    } else {
        np->children.insert(np->children.begin(), w);
        ReleaseWindowDCs(w);
        w->surface.reset();
    }
    if (wasVisible)
        ShowWindow(childHandle, SW_SHOWNA);
    return oldHandle;
}

HWND GetDesktopWindow() {
    return DesktopWindow()->handle;
}

HWND GetTopWindow(HWND hwnd) {
    Window* w = hwnd ? CheckedWindow(hwnd) : DesktopWindow();
    if (!w || w->children.empty())
        return nullptr;
    return w->children.front()->handle;
}

HWND GetLastActivePopup(HWND hwnd) {
    Window* w = CheckedWindow(hwnd);
    if (!w)
        return nullptr;
    Window* active = WindowFromHandle(GetActiveWindow());
    for (Window* o = active; o; o = o->owner)
        if (o->owner == w)
            return active->handle;
    return hwnd;
}

BOOL EnumWindows(WNDENUMPROC proc, LPARAM param) {
    if (!proc)
        return FALSE;
    for (HWND h : HandlesOf(TopLevelWindows()))
        if (IsWindow(h) && !proc(h, param))
            return FALSE;
    return TRUE;
}

BOOL EnumThreadWindows(DWORD, WNDENUMPROC proc, LPARAM param) {
    return EnumWindows(proc, param);
}

static bool EnumChildren(HWND parent, WNDENUMPROC proc, LPARAM param) {
    Window* w = WindowFromHandle(parent);
    if (!w)
        return true;
    for (HWND h : HandlesOf(w->children)) {
        if (!IsWindow(h))
            continue;
        if (!proc(h, param))
            return false;
        if (!EnumChildren(h, proc, param))
            return false;
    }
    return true;
}

BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM param) {
    if (!proc)
        return FALSE;
    if (!parent)
        return EnumWindows(proc, param);
    if (!CheckedWindow(parent))
        return FALSE;
    return EnumChildren(parent, proc, param) ? TRUE : FALSE;
}

BOOL IsChild(HWND parentHandle, HWND hwnd) {
    Window* p = WindowFromHandle(parentHandle);
    Window* w = WindowFromHandle(hwnd);
    if (!p || !w || p == w)
        return FALSE;
    for (Window* c = w; c && c->isChild(); c = c->parent)
        if (c->parent == p)
            return TRUE;
    return FALSE;
}

DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId) {
    if (!CheckedWindow(hwnd))
        return 0;
    if (processId)
        *processId = DWORD(getpid());
    return DWORD(gettid());
}
