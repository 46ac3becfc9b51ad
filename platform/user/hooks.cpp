// Hooks of the thread: WH_GETMESSAGE, WH_KEYBOARD, WH_MSGFILTER and
// WH_CALLWNDPROC chains, newest hook first.
//
// A hook may unhook itself or another while it runs, so each call walks a
// snapshot of the chain and CallNextHookEx finds its place again by handle.
#include "platform/kernel/handle_table.h"
#include "platform/user/message_queue.h"
#include "platform/user/window.h"

#include <algorithm>

namespace platform::user {

namespace {

struct Hook {
    int kind;
    HOOKPROC proc;
};

HandleTable<Hook>& Hooks() {
    static HandleTable<Hook> table(HandleKind::Hook);
    return table;
}

std::vector<HHOOK> g_chain; // newest first

bool IsKnownKind(int kind) {
    return kind == WH_MSGFILTER || kind == WH_KEYBOARD || kind == WH_GETMESSAGE ||
           kind == WH_CALLWNDPROC || kind == WH_SYSMSGFILTER;
}

LRESULT CallFrom(size_t start, int kind, int code, WPARAM wParam, LPARAM lParam) {
    for (size_t i = start; i < g_chain.size(); ++i) {
        Hook* h = Hooks().get(g_chain[i]);
        if (h && h->kind == kind)
            return h->proc(code, wParam, lParam);
    }
    return 0;
}

LRESULT CallChain(int kind, int code, WPARAM wParam, LPARAM lParam) {
    return CallFrom(0, kind, code, wParam, lParam);
}

} // namespace

bool HasHooks(int kind) {
    return std::any_of(g_chain.begin(), g_chain.end(), [kind](HHOOK hh) {
        Hook* h = Hooks().get(hh);
        return h && h->kind == kind;
    });
}

bool KeyboardHook(bool removed, WPARAM vk, LPARAM keyData) {
    if (!HasHooks(WH_KEYBOARD))
        return false;
    return CallChain(WH_KEYBOARD, removed ? HC_ACTION : HC_NOREMOVE, vk, keyData) != 0;
}

void GetMessageHook(bool removed, MSG* msg) {
    if (HasHooks(WH_GETMESSAGE))
        CallChain(WH_GETMESSAGE, HC_ACTION, removed ? PM_REMOVE : PM_NOREMOVE,
                  reinterpret_cast<LPARAM>(msg));
}

void CallWndProcHook(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    CWPSTRUCT cwp{lParam, wParam, msg, hwnd};
    CallChain(WH_CALLWNDPROC, HC_ACTION, 0, reinterpret_cast<LPARAM>(&cwp));
}

} // namespace platform::user

using namespace platform::user;
namespace gdi = platform::gdi;

HHOOK SetWindowsHookExA(int kind, HOOKPROC proc, HINSTANCE, DWORD) {
    if (!proc || !IsKnownKind(kind)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HHOOK h = static_cast<HHOOK>(Hooks().add(std::make_unique<Hook>(Hook{kind, proc})));
    g_chain.insert(g_chain.begin(), h);
    return h;
}

BOOL UnhookWindowsHookEx(HHOOK hook) {
    if (!Hooks().remove(hook)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    g_chain.erase(std::remove(g_chain.begin(), g_chain.end(), hook), g_chain.end());
    return TRUE;
}

LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam) {
    Hook* h = Hooks().get(hook);
    if (!h)
        return 0;
    auto it = std::find(g_chain.begin(), g_chain.end(), hook);
    if (it == g_chain.end())
        return 0;
    return CallFrom(size_t(it - g_chain.begin()) + 1, h->kind, code, wParam, lParam);
}

BOOL CallMsgFilterA(LPMSG msg, int code) {
    if (!msg)
        return FALSE;
    if (HasHooks(WH_SYSMSGFILTER) &&
        CallChain(WH_SYSMSGFILTER, code, 0, reinterpret_cast<LPARAM>(msg)))
        return TRUE;
    if (!HasHooks(WH_MSGFILTER))
        return FALSE;
    return CallChain(WH_MSGFILTER, code, 0, reinterpret_cast<LPARAM>(msg)) ? TRUE : FALSE;
}
