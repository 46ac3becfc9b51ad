// The communication object: one window of class "VRHELPCO" per help
// instance, made the instance's object communication window.
//
// It places the help windows as the help file's option string says (the
// cover page in percent of the screen, the contents in percent of the
// cover page, the other lists cascaded from the contents), keeps the cover
// page shown while its owner hides, and carries out inform requests, which
// the help text sends one 16-bit word at a time:
//   header    low byte: the number n of values that follow; high byte: the
//             command
//   values    the k-th of n lands in word n - k + 1
//   command 0 show panel word1 + word2 * 65536
//   command 1 post command word1 with parameter word2 + word3 * 65536 to
//             the window of the class spelt by words 4..n (low byte first);
//             only classes and commands the application allowed
#include "libs/helpbridge/bridge_internal.h"

#include "platform/user/help_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr char kClassName[] = "VRHELPCO";
constexpr UINT kFirstHelpMessage = 0x0221;
constexpr UINT kLastHelpMessage = 0x0244;
constexpr int kMaxCascade = 16;

std::set<std::pair<std::string, UINT>>& allowedCommands() {
    static std::set<std::pair<std::string, UINT>> allowed;
    return allowed;
}

HelpInstanceData* recordOf(HWND window) {
    return reinterpret_cast<HelpInstanceData*>(GetWindowLongPtrA(window, 0));
}

uint32_t percentOf(unsigned long value, uint32_t whole) {
    return uint32_t(value) * whole / 100; // 32-bit, the multiplication first
}

// Shows and places a help window; the caller answers 1.
LRESULT place(HWND window, uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
    SetWindowPos(window, HWND_TOP, int(x), int(y), int(width), int(height), SWP_SHOWWINDOW);
    return 1;
}

// Removes the two items from the Options popup of the cover page's menu.
void trimCoverMenu(HWND cover) {
    HMENU bar = GetMenu(cover);
    if (!bar)
        return;
    std::vector<HMENU> pending{bar};
    while (!pending.empty()) {
        HMENU menu = pending.back();
        pending.pop_back();
        int n = GetMenuItemCount(menu);
        for (int i = 0; i < n; ++i) {
            MENUITEMINFOA info{};
            info.cbSize = sizeof info;
            info.fMask = MIIM_ID | MIIM_SUBMENU;
            if (!GetMenuItemInfoA(menu, UINT(i), TRUE, &info) || !info.hSubMenu)
                continue;
            if (info.wID == HELPMENU_OPTIONS) {
                DeleteMenu(info.hSubMenu, HELPMENU_PANEL_IDS, MF_BYCOMMAND);
                DeleteMenu(info.hSubMenu, HELPMENU_HISTORY, MF_BYCOMMAND);
                return;
            }
            pending.push_back(info.hSubMenu);
        }
    }
}

void informComplete(HelpInstanceData& d) {
    if (d.informCommand == 0) {
        char panel[16];
        std::snprintf(panel, sizeof panel, "%lu",
                      static_cast<unsigned long>(d.informWords[1] + d.informWords[2] * 65536u));
        SendMessageA(d.hwndHelpInstance, HM_DISPLAY_HELP, reinterpret_cast<WPARAM>(panel),
                     HM_PANELNAME);
    } else if (d.informCommand == 1) {
        SendMessageA(d.hwndCoverClient, WM_COMMAND, HELPCMD_HIDE, 0);
        // The class name lies in this request's own words only.
        std::string className;
        for (uint32_t w = 4; w <= d.informTotal; ++w) {
            char low = char(d.informWords[w] & 0xFF), high = char(d.informWords[w] >> 8);
            if (!low)
                break;
            className += low;
            if (!high)
                break;
            className += high;
        }
        HxPostCommand(className, d.informWords[1], d.informWords[2] + d.informWords[3] * 65536u);
    }
}

void inform(HelpInstanceData& d, uint16_t value) {
    if (d.informCount == 0) {
        d.informCount = value & 0xFF;
        d.informCommand = (value >> 8) & 0xFF;
        d.informTotal = d.informCount;
    } else {
        d.informWords[d.informCount] = value;
        --d.informCount;
    }
    if (d.informCount == 0)
        informComplete(d);
}

LRESULT notify(HWND self, HelpInstanceData& d, WPARAM p1, HWND window) {
    switch (LOWORD(p1)) {
    case HN_COVERPAGE_OPENED: {
        d.hwndCoverpage = window;
        d.hwndCoverClient = GetDlgItem(window, FID_CLIENT);
        d.oldCoverProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(
            window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(coverpagesubclassproc)));
        d.firstAdjust = 1;
        trimCoverMenu(window);
        return place(window, d.coverX, d.coverY, d.coverWidth, d.coverHeight);
    }
    case HN_PAGE_OPENED:
    case HN_PAGE_SWAPPED: {
        auto group = ULONG(SendMessageA(d.hwndHelpInstance, HM_QUERY, HMQW_GROUP_VIEWPORT,
                                        reinterpret_cast<LPARAM>(window)));
        if (group != 0 && group == d.closeGroup) {
            SendMessageA(window, WM_CLOSE, 0, 0);
            return 1;
        }
        return 0;
    }
    case HN_CONTENTS_OPENED:
        return place(window, d.tocX, d.tocY, d.tocWidth, d.tocHeight);
    case HN_INDEX_OPENED:
    case HN_HISTORY_OPENED:
    case HN_SEARCH_OPENED:
    case HN_LIBRARIES_OPENED: {
        static constexpr int kCascadeEntry[] = {0, 1, 3, 2}; // index, history, search, libraries
        int32_t offset = d.cascade[kCascadeEntry[LOWORD(p1) - HN_INDEX_OPENED]];
        return place(window, d.tocX + uint32_t(offset), d.tocY - uint32_t(offset), d.tocWidth,
                     d.tocHeight);
    }
    case HN_INSTANCE_ENDING:
        // The windows we subclassed outlive the record: they get their own
        // procedures back first.
        if (d.hwndCoverpage && IsWindow(d.hwndCoverpage) && d.oldCoverProc)
            SetWindowLongPtrA(d.hwndCoverpage, GWLP_WNDPROC,
                              reinterpret_cast<LONG_PTR>(d.oldCoverProc));
        if (d.oldInstanceProc && IsWindow(d.hwndHelpInstance))
            SetWindowLongPtrA(d.hwndHelpInstance, GWLP_WNDPROC,
                              reinterpret_cast<LONG_PTR>(d.oldInstanceProc));
        DestroyWindow(self);
        HxFreeInstanceData(&d);
        return 0;
    case HN_CONTROL_PRESSED:
        if (HIWORD(p1) == HELPCTL_BACK)
            SendMessageA(d.hwndCoverClient, WM_COMMAND, HELPCMD_BACK, 0);
        return 0;
    }
    return 0;
}

} // namespace

void HxReadOptions(HelpInstanceData& d, HWND helpInstance, const char* options) {
    d.cxScreen = uint32_t(GetSystemMetrics(SM_CXSCREEN)) & 0xFFFF;
    d.cyScreen = uint32_t(GetSystemMetrics(SM_CYSCREEN)) & 0xFFFF;
    std::vector<char> text(options, options + std::strlen(options) + 1);
    static constexpr const char* kKeys[] = {
        "db=", "gb=",   "cpx=",  "cpy=",  "cpw=",  "cph=", "cg=",
        "cpf", "tocx=", "tocy=", "tocw=", "toch=", "co="};
    constexpr size_t kKeyCount = std::size(kKeys);
    const char* value[kKeyCount] = {};
    // Every key is found first; then each value ends where the next key
    // begins, because the keys' first characters become terminators.
    for (size_t k = 0; k < kKeyCount; ++k)
        if (char* at = std::strstr(text.data(), kKeys[k]))
            value[k] = at + std::strlen(kKeys[k]);
    for (size_t k = 0; k < kKeyCount; ++k)
        if (value[k])
            const_cast<char*>(value[k])[-long(std::strlen(kKeys[k]))] = '\0';
    auto number = [&](size_t k) { return std::strtoul(value[k], nullptr, 0); };
    enum { DB, GB, CPX, CPY, CPW, CPH, CG, CPF, TOCX, TOCY, TOCW, TOCH, CO };

    if (value[GB])
        if (char* quote = std::strchr(const_cast<char*>(value[GB]), '"'))
            *quote = '\0';
    d.coverX = value[CPX] ? percentOf(number(CPX), d.cxScreen) : 0;
    d.coverY = value[CPY] ? percentOf(number(CPY), d.cyScreen) : 0;
    d.coverWidth = percentOf(value[CPW] ? number(CPW) : 50, d.cxScreen);
    d.coverHeight = percentOf(value[CPH] ? number(CPH) : 75, d.cyScreen);
    d.closeGroup = value[CG] ? uint32_t(number(CG)) : 0;
    d.floatingCover = value[CPF] ? 1 : 0;
    d.tocX = value[TOCX] ? percentOf(number(TOCX), d.coverWidth) : 30;
    d.tocY = value[TOCY] ? percentOf(number(TOCY), d.coverHeight) : 30;
    d.tocWidth = percentOf(value[TOCW] ? number(TOCW) : 50, d.coverWidth);
    d.tocHeight = percentOf(value[TOCH] ? number(TOCH) : 75, d.coverHeight);
    if (value[CO]) {
        const char* p = value[CO];
        for (int i = 0; i < kMaxCascade && *p; ++i) {
            while (*p == ' ' || *p == '"')
                ++p;
            if (!*p)
                break;
            char* end = nullptr;
            d.cascade[i] = int32_t(std::strtol(p, &end, 10));
            if (end == p)
                break;
            p = end;
        }
    }
    if (value[DB]) {
        for (std::string name : platform::user::SplitHelpNames(value[DB], "+\"")) {
            name = platform::user::UpperHelpName(name);
            if (name.find(".HLP") == std::string::npos)
                name += ".HLP";
            SendMessageA(helpInstance, HM_OPEN_LIBRARY, reinterpret_cast<WPARAM>(name.c_str()), 0);
        }
    }
}

void HxPostCommand(const std::string& className, uint16_t commandId, uint32_t parameter) {
    HWND target = nullptr;
    if (allowedCommands().count({className, commandId}))
        target = FindWindowA(className.c_str(), nullptr);
    if (!target) {
        Beep(750, 250);
        return;
    }
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    if (GetWindowPlacement(target, &placement) && (placement.showCmd & 6)) {
        placement.showCmd = SW_RESTORE;
        SetWindowPlacement(target, &placement);
    }
    PostMessageA(target, WM_COMMAND, commandId, LPARAM(parameter));
}

HelpInstanceData* HxObjcomData(HWND window) {
    char name[16] = "";
    if (!window || !IsWindow(window) || !GetClassNameA(window, name, sizeof name) ||
        std::strcmp(name, kClassName) != 0)
        return nullptr;
    return recordOf(window);
}

LRESULT OnlineInfoControlProc(HWND window, UINT message, WPARAM p1, LPARAM p2) {
    if (message == WM_CREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTA*>(p2);
        SetWindowLongPtrA(window, 0, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
        return 0;
    }
    HelpInstanceData* d = recordOf(window);
    bool helpMessage = message >= kFirstHelpMessage && message <= kLastHelpMessage;
    if (!d) {
        // Before WM_CREATE and after the record went, only the window's own
        // upkeep arrives; a help message then is a fault.
        HX_ASSERT(!helpMessage);
        return DefWindowProcA(window, message, p1, p2);
    }
    switch (message) {
    case WM_DESTROY:
        // The instance takes back the window this one replaced.
        SendMessageA(d->hwndHelpInstance, HM_UPDATE_OBJCOM_WINDOW_CHAIN,
                     reinterpret_cast<WPARAM>(window), reinterpret_cast<LPARAM>(d->prevObjcom));
        SetWindowLongPtrA(window, 0, 0);
        return 0;
    case WM_CLOSE:
        HX_ASSERT(IsWindow(window));
        DestroyWindow(window);
        return 0;
    case HM_ERROR:
        HX_ASSERT(0);
        return SendMessageA(d->prevObjcom, message, p1, p2);
    case HM_UPDATE_OBJCOM_WINDOW_CHAIN:
        if (reinterpret_cast<HWND>(p1) == d->prevObjcom) {
            d->prevObjcom = reinterpret_cast<HWND>(p2);
            return 0;
        }
        return d->prevObjcom ? SendMessageA(d->prevObjcom, message, p1, p2) : 0;
    case HM_INFORM:
        inform(*d, uint16_t(p1));
        return 0;
    case HM_NOTIFY:
        return notify(window, *d, p1, reinterpret_cast<HWND>(p2));
    }
    if (helpMessage)
        return d->prevObjcom ? SendMessageA(d->prevObjcom, message, p1, p2) : 0;
    return DefWindowProcA(window, message, p1, p2);
}

LRESULT coverpagesubclassproc(HWND window, UINT message, WPARAM p1, LPARAM p2) {
    HelpInstanceData* d = HxFindCoverData(window);
    if (!d) {
        d = HxFindInstanceData(WinQueryHelpInstanceX(window, nullptr));
        if (!d) {
            HxMessage("coverpagesubclassproc: pidata=0");
            return 0;
        }
        HX_ASSERT(d->hwndCoverpage == 0);
        d->hwndCoverpage = window;
    }
    WNDPROC old = d->oldCoverProc;
    switch (message) {
    case WM_DESTROY:
        SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(old));
        d->hwndCoverpage = nullptr;
        d->hwndCoverClient = nullptr;
        break;
    case WM_WINDOWPOSCHANGING: {
        auto* pos = reinterpret_cast<WINDOWPOS*>(p2);
        if (d->firstAdjust) {
            d->firstAdjust = 0;
            if (d->floatingCover)
                SetWindowLongPtrA(window, GWLP_HWNDPARENT, 0);
        }
        if (!d->floatingCover && !GetWindow(window, GW_OWNER)) {
            HWND frame = nullptr;
            if (WinQueryHelpInstanceX(d->hwndHelpInstance, &frame))
                SetWindowLongPtrA(window, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(frame));
        }
        if (!pos)
            break;
        if (d->keepVisible && (pos->flags & SWP_SHOWWINDOW) && (pos->flags & SWP_HIDEWINDOW)) {
            pos->flags &= ~(SWP_HIDEWINDOW | SWP_NOACTIVATE);
        } else if (pos->flags & SWP_SHOWWINDOW) {
            pos->x = int(d->coverX);
            pos->y = int(d->coverY);
            pos->cx = int(d->coverWidth);
            pos->cy = int(d->coverHeight);
            pos->flags &= ~(SWP_NOMOVE | SWP_NOSIZE);
        }
        break;
    }
    case WM_OWNERPOSCHANGE: {
        auto* self = reinterpret_cast<WINDOWPOS*>(p1);
        auto* owner = reinterpret_cast<WINDOWPOS*>(p2);
        if (!self || !owner)
            break;
        if (d->keepVisible && (owner->flags & SWP_HIDEWINDOW)) {
            HWND ownerWindow = GetWindow(window, GW_OWNER);
            HWND grand = ownerWindow ? GetWindow(ownerWindow, GW_OWNER) : nullptr;
            SetWindowLongPtrA(window, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(grand));
            self->flags |= SWP_SHOWWINDOW | SWP_HIDEWINDOW;
        }
        if (owner->flags & SWP_OWNER_MAXIMIZED) {
            HX_ASSERT(!(self->flags & (SWP_OWNER_RESTORED | SWP_OWNER_MINIMIZED)));
            self->x = int(d->coverX);
            self->y = int(d->coverY);
            self->cx = int(d->coverWidth);
            self->cy = int(d->coverHeight);
        } else if (owner->flags & SWP_OWNER_MINIMIZED) {
            HX_ASSERT(!(self->flags & (SWP_OWNER_RESTORED | SWP_OWNER_MAXIMIZED)));
            self->flags |= SWP_HIDEWINDOW;
        } else if (owner->flags & SWP_OWNER_RESTORED) {
            HX_ASSERT(!(self->flags & (SWP_OWNER_MINIMIZED | SWP_OWNER_MAXIMIZED)));
            self->flags &= ~SWP_HIDEWINDOW;
        }
        break;
    }
    }
    return old ? CallWindowProcA(old, window, message, p1, p2)
               : DefWindowProcA(window, message, p1, p2);
}

LRESULT helpinstancesubclassproc(HWND window, UINT message, WPARAM p1, LPARAM p2) {
    HelpInstanceData* d = HxFindInstanceData(window);
    if (!d) {
        HxMessage("helpinstancesubclassproc: pidata=0");
        return 0;
    }
    WNDPROC old = d->oldInstanceProc;
    char text[320];
    switch (message) {
    case WM_DESTROY:
        SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(old));
        break;
    case WM_CLOSE:
        HX_ASSERT(0);
        break;
    case HM_DISPLAY_HELP:
        if (p2 == HM_RESOURCEID)
            std::snprintf(text, sizeof text, "About to display panel having RES=%d", int(p1));
        else if (p2 == HM_PANELNAME)
            std::snprintf(text, sizeof text, "About to display panel having NAME=%.256s",
                          p1 ? reinterpret_cast<const char*>(p1) : "");
        else
            std::snprintf(text, sizeof text, "HM_DISPLAY_HELP received ( 0x%x, 0x%x )",
                          unsigned(p1), unsigned(p2));
        HxMessage(text);
        break;
    case HM_ERROR:
        std::snprintf(text, sizeof text, "HM_ERROR: mp1=0x%x mp2=0x%x", unsigned(p1), unsigned(p2));
        HxMessage(text);
        break;
    }
    return old ? CallWindowProcA(old, window, message, p1, p2)
               : DefWindowProcA(window, message, p1, p2);
}

extern "C" {

HX_EXPORT void WinHelpXAllowCommand(const char* className, UINT commandId) {
    if (className)
        allowedCommands().insert({className, commandId});
}

HX_EXPORT ULONG OnlineInfoCommObject(ACVP* viewport, const char* options) {
    if (!viewport || !IsWindow(viewport->hWndParent) || !IsWindow(viewport->hWndOwner))
        return 1;
    auto help =
        reinterpret_cast<HWND>(SendMessageA(viewport->hWndParent, HM_QUERY, HMQW_INSTANCE, 0));
    if (HxFindInstanceData(help))
        return 0;

    static bool registered = false;
    if (!registered) {
        WNDCLASSA wc{};
        wc.lpfnWndProc = OnlineInfoControlProc;
        wc.cbWndExtra = sizeof(void*);
        wc.lpszClassName = kClassName;
        WNDCLASSA existing{};
        registered = GetClassInfoA(nullptr, kClassName, &existing) || RegisterClassA(&wc);
        if (!registered) {
            HxMessage("unable to register class VRHELPCO");
            return 1;
        }
    }
    auto* d = new HelpInstanceData();
    d->hwndHelpInstance = help;
    HWND window = CreateWindowExA(0, kClassName, "", WS_POPUP, 0, 0, 0, 0, viewport->hWndOwner,
                                  nullptr, nullptr, d);
    if (!window) {
        HxMessage("unable to create object window");
        delete d;
        return 1;
    }
    viewport->hWndACVP = window;
    HxAppendInstanceData(d);

    d->prevObjcom = reinterpret_cast<HWND>(SendMessageA(viewport->hWndParent, HM_SET_OBJCOM_WINDOW,
                                                        reinterpret_cast<WPARAM>(window), 0));
    if (reinterpret_cast<HWND>(
            SendMessageA(viewport->hWndParent, HM_QUERY, HMQW_OBJCOM_WINDOW, 0)) != window) {
        HxMessage("Cannot set object communication window");
        return 1;
    }
    HxReadOptions(*d, help, options ? options : "");
    const char* env = std::getenv("VRHELPCO");
    if (env && std::strstr(env, "NOHIDE"))
        d->keepVisible = 1;
    else if (env && std::strstr(env, "HIDE"))
        d->keepVisible = 0;

    if (HxGetSettings().debugMode) {
        auto proc = reinterpret_cast<LONG_PTR>(helpinstancesubclassproc);
        if (GetWindowLongPtrA(help, GWLP_WNDPROC) != proc) {
            d->oldInstanceProc =
                reinterpret_cast<WNDPROC>(SetWindowLongPtrA(help, GWLP_WNDPROC, proc));
            if (GetWindowLongPtrA(help, GWLP_WNDPROC) != proc)
                HxMessage("Subclassing of HelpInstance failed");
        }
    }
    return 0;
}

} // extern "C"
