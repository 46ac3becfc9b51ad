// Keyboard and mouse input: the raw event queue, the two key-state tables,
// hit testing, double clicks, WM_SETCURSOR and WM_MOUSEACTIVATE, and
// TranslateMessage.
//
// Keyboard messages go to the focus window; with no focus they go to the
// active window as WM_SYSKEYDOWN/WM_SYSKEYUP, as do keys pressed while Alt
// is down (without Ctrl) and F10. The key data in lParam carries the repeat
// count 1, the scan code, the extended bit, the Alt bit (29), the previous
// state (30) and the transition (31).
#include "platform/user/input.h"

#include "platform/user/display.h"
#include "platform/user/message_queue.h"
#include "platform/user/window.h"

#include <cstdlib>
#include <cstring>
#include <deque>

namespace platform::user {

namespace {

enum class RawKind { Key, Char, Move, Button, Wheel };

struct RawEvent {
    RawKind kind;
    int vk = 0;
    bool down = false;
    int scan = 0;
    bool extended = false;
    unsigned char ch = 0;
    POINT pt{};
    MouseButton button = MouseButton::Left;
    int delta = 0;
    DWORD time = 0;
};

std::deque<RawEvent> g_raw;
BYTE g_keys[256];  // GetKeyState: 0x80 down, 0x01 toggled
BYTE g_async[256]; // GetAsyncKeyState: 0x80 down, 0x01 pressed since asked
POINT g_pointer{0, 0};
RECT g_clip{};
bool g_clipOn = false;
UINT g_doubleClickTime = 500;

struct ClickState {
    UINT message = 0;
    HWND hwnd = nullptr;
    DWORD time = 0;
    POINT pt{};
    bool valid = false;
};
ClickState g_lastClick;
bool g_altCombo = false; // a key went down while Alt was held

DWORD Stamp(DWORD time) {
    return time ? time : CurrentTime();
}

POINT Clamp(POINT p) {
    if (g_clipOn) {
        p.x = std::clamp<LONG>(p.x, g_clip.left, std::max(g_clip.left, g_clip.right - 1));
        p.y = std::clamp<LONG>(p.y, g_clip.top, std::max(g_clip.top, g_clip.bottom - 1));
    }
    return p;
}

int ButtonVk(MouseButton b) {
    switch (b) {
    case MouseButton::Left:
        return VK_LBUTTON;
    case MouseButton::Right:
        return VK_RBUTTON;
    default:
        return VK_MBUTTON;
    }
}

// US scan codes (set 1) of the keys a test or SDL sends.
int DefaultScanCode(int vk) {
    static const char* letters = "\x1E\x30\x2E\x20\x12\x21\x22\x23\x17\x24\x25\x26\x32\x31\x18"
                                 "\x19\x10\x13\x1F\x14\x16\x2F\x11\x2D\x15\x2C";
    if (vk >= 'A' && vk <= 'Z')
        return static_cast<unsigned char>(letters[vk - 'A']);
    if (vk >= '1' && vk <= '9')
        return 0x02 + (vk - '1');
    switch (vk) {
    case '0':
        return 0x0B;
    case VK_ESCAPE:
        return 0x01;
    case VK_BACK:
        return 0x0E;
    case VK_TAB:
        return 0x0F;
    case VK_RETURN:
        return 0x1C;
    case VK_CONTROL:
        return 0x1D;
    case VK_SHIFT:
        return 0x2A;
    case VK_MENU:
        return 0x38;
    case VK_SPACE:
        return 0x39;
    case VK_CAPITAL:
        return 0x3A;
    case VK_HOME:
        return 0x47;
    case VK_UP:
        return 0x48;
    case VK_PRIOR:
        return 0x49;
    case VK_LEFT:
        return 0x4B;
    case VK_RIGHT:
        return 0x4D;
    case VK_END:
        return 0x4F;
    case VK_DOWN:
        return 0x50;
    case VK_NEXT:
        return 0x51;
    case VK_INSERT:
        return 0x52;
    case VK_DELETE:
        return 0x53;
    case VK_OEM_MINUS:
        return 0x0C;
    case VK_OEM_PLUS:
        return 0x0D;
    case VK_OEM_COMMA:
        return 0x33;
    case VK_OEM_PERIOD:
        return 0x34;
    case VK_OEM_2:
        return 0x35;
    default:
        break;
    }
    if (vk >= VK_F1 && vk <= VK_F10)
        return 0x3B + (vk - VK_F1);
    if (vk == VK_F11)
        return 0x57;
    if (vk == VK_F12)
        return 0x58;
    return 0;
}

bool IsExtendedKey(int vk) {
    switch (vk) {
    case VK_INSERT:
    case VK_DELETE:
    case VK_HOME:
    case VK_END:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_LEFT:
    case VK_RIGHT:
    case VK_UP:
    case VK_DOWN:
    case VK_DIVIDE:
    case VK_RCONTROL:
    case VK_RMENU:
    case VK_NUMLOCK:
        return true;
    default:
        return false;
    }
}

void SetKey(BYTE* table, int vk, bool down, bool toggleOnDown) {
    if (down) {
        if (toggleOnDown && !(table[vk] & 0x80))
            table[vk] ^= 0x01;
        table[vk] |= 0x80;
    } else {
        table[vk] &= BYTE(~0x80);
    }
}

void ApplyKeyState(BYTE* table, int vk, bool down, bool toggle) {
    SetKey(table, vk, down, toggle);
    // Left and right keys also count as the generic one, and the reverse.
    switch (vk) {
    case VK_LSHIFT:
    case VK_RSHIFT:
        SetKey(table, VK_SHIFT, down || (table[VK_LSHIFT ^ VK_RSHIFT ^ vk] & 0x80), false);
        break;
    case VK_LCONTROL:
    case VK_RCONTROL:
        SetKey(table, VK_CONTROL, down || (table[VK_LCONTROL ^ VK_RCONTROL ^ vk] & 0x80), false);
        break;
    case VK_LMENU:
    case VK_RMENU:
        SetKey(table, VK_MENU, down || (table[VK_LMENU ^ VK_RMENU ^ vk] & 0x80), false);
        break;
    default:
        break;
    }
}

WPARAM MouseKeys() {
    WPARAM k = 0;
    if (g_keys[VK_LBUTTON] & 0x80)
        k |= MK_LBUTTON;
    if (g_keys[VK_RBUTTON] & 0x80)
        k |= MK_RBUTTON;
    if (g_keys[VK_MBUTTON] & 0x80)
        k |= MK_MBUTTON;
    if (g_keys[VK_SHIFT] & 0x80)
        k |= MK_SHIFT;
    if (g_keys[VK_CONTROL] & 0x80)
        k |= MK_CONTROL;
    return k;
}

// The window under a screen point for mouse input, and its hit-test code.
Window* MouseTarget(POINT pt, int* hit, bool useCapture = true) {
    if (Window* cap = useCapture ? WindowFromHandle(GetCapture()) : nullptr) {
        *hit = HTCLIENT;
        return cap;
    }
    for (Window* top : TopLevelWindows()) {
        if (!top->visibleFlag())
            continue;
        RECT r = ScreenRect(top);
        if (!PtInRect(&r, pt))
            continue;
        if (top->style & WS_DISABLED) {
            *hit = HTERROR;
            return top;
        }
        Window* w = top;
        for (bool descended = true; descended;) {
            descended = false;
            RECT cr = ScreenClientRect(w);
            if (!PtInRect(&cr, pt))
                break;
            for (Window* c : w->children) {
                RECT rc = ScreenRect(c);
                if (!c->visibleFlag() || !PtInRect(&rc, pt))
                    continue;
                if (c->style & WS_DISABLED)
                    break;
                w = c;
                descended = true;
                break;
            }
        }
        for (;;) {
            HWND h = w->handle;
            LRESULT code = SendTo(w, WM_NCHITTEST, 0, MAKELPARAM(WORD(pt.x), WORD(pt.y)));
            w = WindowFromHandle(h);
            if (!w)
                return nullptr;
            if (code == HTTRANSPARENT && w->isChild()) {
                w = w->parent;
                continue;
            }
            *hit = int(code);
            return w;
        }
    }
    return nullptr;
}

struct Converted {
    MSG msg{};
    int hit = HTNOWHERE;
    Window* target = nullptr;
    bool isDouble = false;
    bool eaten = false; // HTERROR: only WM_SETCURSOR goes out
};

UINT ButtonMessage(MouseButton b, bool down, bool dbl, bool client) {
    UINT base = client ? WM_LBUTTONDOWN : WM_NCLBUTTONDOWN;
    int step = b == MouseButton::Left ? 0 : b == MouseButton::Right ? 3 : 6;
    return base + UINT(step) + (down ? (dbl ? 2 : 0) : 1);
}

bool ConvertMouse(const RawEvent& e, Converted* c) {
    POINT pt = e.kind == RawKind::Wheel ? g_pointer : e.pt;
    Window* w = MouseTarget(pt, &c->hit);
    if (!w)
        return false;
    c->target = w;
    c->msg.hwnd = w->handle;
    c->msg.time = e.time;
    c->msg.pt = pt;
    if (e.kind == RawKind::Wheel) {
        Window* focus = WindowFromHandle(GetFocus());
        if (focus) {
            c->target = focus;
            c->msg.hwnd = focus->handle;
        }
        c->msg.message = WM_MOUSEWHEEL;
        c->msg.wParam = MAKEWPARAM(WORD(MouseKeys()), WORD(short(e.delta)));
        c->msg.lParam = MAKELPARAM(WORD(pt.x), WORD(pt.y));
        return true;
    }
    if (c->hit == HTERROR || c->hit == HTNOWHERE) {
        c->eaten = true;
        c->msg.message =
            e.kind == RawKind::Move ? WM_MOUSEMOVE : ButtonMessage(e.button, e.down, false, true);
        return true;
    }
    bool client = c->hit == HTCLIENT;
    WPARAM keys = MouseKeys();
    if (e.kind == RawKind::Button) {
        WPARAM bit = e.button == MouseButton::Left    ? MK_LBUTTON
                     : e.button == MouseButton::Right ? MK_RBUTTON
                                                      : MK_MBUTTON;
        keys = e.down ? (keys | bit) : (keys & ~bit);
    }
    if (e.kind == RawKind::Move) {
        c->msg.message = client ? WM_MOUSEMOVE : WM_NCMOUSEMOVE;
    } else {
        bool dbl = false;
        if (e.down) {
            UINT plain = ButtonMessage(e.button, true, false, client);
            int dx = std::abs(pt.x - g_lastClick.pt.x), dy = std::abs(pt.y - g_lastClick.pt.y);
            bool allowed = !client || (w->cls->style & CS_DBLCLKS);
            dbl = allowed && g_lastClick.valid && g_lastClick.message == plain &&
                  g_lastClick.hwnd == w->handle &&
                  DWORD(e.time - g_lastClick.time) <= g_doubleClickTime &&
                  dx <= GetSystemMetrics(SM_CXDOUBLECLK) / 2 &&
                  dy <= GetSystemMetrics(SM_CYDOUBLECLK) / 2;
        }
        c->isDouble = dbl;
        c->msg.message = ButtonMessage(e.button, e.down, dbl, client);
    }
    if (client) {
        POINT cp = pt;
        ScreenToClient(w->handle, &cp);
        c->msg.wParam = keys;
        c->msg.lParam = MAKELPARAM(WORD(cp.x), WORD(cp.y));
    } else {
        c->msg.wParam = WPARAM(c->hit);
        c->msg.lParam = MAKELPARAM(WORD(pt.x), WORD(pt.y));
    }
    return true;
}

bool ConvertKey(const RawEvent& e, MSG* out) {
    if (e.kind == RawKind::Char) {
        Window* focus = WindowFromHandle(GetFocus());
        if (!focus)
            return false;
        *out = MSG{focus->handle, WM_CHAR, e.ch, 1, e.time, g_pointer};
        return true;
    }
    Window* target = WindowFromHandle(GetFocus());
    bool sys = false;
    if (!target) {
        target = WindowFromHandle(GetActiveWindow());
        sys = true;
    }
    if (!target)
        return false;
    bool alt =
        (g_keys[VK_MENU] & 0x80) != 0 || e.vk == VK_MENU || e.vk == VK_LMENU || e.vk == VK_RMENU;
    if (e.vk == VK_MENU || e.vk == VK_LMENU || e.vk == VK_RMENU)
        alt = e.down;
    bool ctrl = (g_keys[VK_CONTROL] & 0x80) != 0;
    bool isAlt = e.vk == VK_MENU || e.vk == VK_LMENU || e.vk == VK_RMENU;
    if ((alt && !ctrl) || e.vk == VK_F10 || (isAlt && (e.down || !g_altCombo)))
        sys = true;
    bool wasDown = (g_keys[e.vk] & 0x80) != 0;
    LPARAM data = 1 | (LPARAM(e.scan & 0xFF) << 16) | (e.extended ? (LPARAM(1) << 24) : 0);
    if (alt && !ctrl)
        data |= LPARAM(1) << 29;
    if (!e.down || wasDown)
        data |= LPARAM(1) << 30;
    if (!e.down)
        data |= LPARAM(1) << 31;
    UINT msg = e.down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
    *out = MSG{target->handle, msg, WPARAM(e.vk), LPARAM(DWORD(data)), e.time, g_pointer};
    return true;
}

void CommitMouse(const RawEvent& e, const Converted& c) {
    if (e.kind == RawKind::Button) {
        SetKey(g_keys, ButtonVk(e.button), e.down, false);
        if (e.down && !c.eaten) {
            if (c.isDouble) {
                g_lastClick.valid = false;
            } else {
                bool client = c.hit == HTCLIENT;
                g_lastClick = ClickState{ButtonMessage(e.button, true, false, client), c.msg.hwnd,
                                         e.time, e.pt, true};
            }
        }
    }
}

} // namespace

void InputKey(int vk, bool down, DWORD time, int scanCode, bool extended) {
    if (vk <= 0 || vk > 255)
        return;
    RawEvent e{RawKind::Key};
    e.vk = vk;
    e.down = down;
    e.scan = scanCode >= 0 ? scanCode : DefaultScanCode(vk);
    e.extended = extended || IsExtendedKey(vk);
    e.time = Stamp(time);
    if (down && !(g_async[vk] & 0x80))
        g_async[vk] |= 0x01;
    ApplyKeyState(g_async, vk, down, false);
    g_raw.push_back(e);
    NotifyQueueActivity();
}

void InputChar(unsigned char ch, DWORD time) {
    RawEvent e{RawKind::Char};
    e.ch = ch;
    e.time = Stamp(time);
    g_raw.push_back(e);
    NotifyQueueActivity();
}

void InputMouseMove(POINT screenPt, DWORD time) {
    screenPt = Clamp(screenPt);
    g_pointer = screenPt;
    DWORD t = Stamp(time);
    if (!g_raw.empty() && g_raw.back().kind == RawKind::Move) {
        g_raw.back().pt = screenPt;
        g_raw.back().time = t;
        return;
    }
    RawEvent e{RawKind::Move};
    e.pt = screenPt;
    e.time = t;
    g_raw.push_back(e);
    NotifyQueueActivity();
}

void InputMouseButton(MouseButton button, bool down, DWORD time) {
    RawEvent e{RawKind::Button};
    e.button = button;
    e.down = down;
    e.pt = g_pointer;
    e.time = Stamp(time);
    int vk = ButtonVk(button);
    if (down && !(g_async[vk] & 0x80))
        g_async[vk] |= 0x01;
    SetKey(g_async, vk, down, false);
    g_raw.push_back(e);
    NotifyQueueActivity();
}

void InputMouseWheel(int delta, DWORD time) {
    RawEvent e{RawKind::Wheel};
    e.delta = delta;
    e.time = Stamp(time);
    g_raw.push_back(e);
    NotifyQueueActivity();
}

void InputReset() {
    g_raw.clear();
    for (int vk = 0; vk < 256; ++vk) {
        if (vk == VK_CAPITAL || vk == VK_NUMLOCK || vk == VK_SCROLL) {
            g_keys[vk] &= 0x01;
            g_async[vk] &= 0x01;
        } else {
            g_keys[vk] = 0;
            g_async[vk] = 0;
        }
    }
    g_lastClick.valid = false;
}

POINT PointerPosition() {
    return g_pointer;
}

bool InputPending() {
    return !g_raw.empty();
}

bool InputTake(MSG* out, HWND filter, UINT first, UINT last, bool remove) {
    for (size_t i = 0; i < g_raw.size(); ++i) {
        RawEvent e = g_raw[i];
        if (e.kind == RawKind::Key || e.kind == RawKind::Char) {
            MSG m;
            bool ok = ConvertKey(e, &m);
            if (ok && !MessageMatches(m, filter, first, last))
                continue;
            if (!remove && ok) {
                *out = m;
                return true;
            }
            if (!remove)
                continue;
            g_raw.erase(g_raw.begin() + long(i));
            if (e.kind == RawKind::Key) {
                bool isAlt = e.vk == VK_MENU || e.vk == VK_LMENU || e.vk == VK_RMENU;
                if (isAlt && e.down && !(g_keys[VK_MENU] & 0x80))
                    g_altCombo = false;
                else if (!isAlt && e.down && (g_keys[VK_MENU] & 0x80))
                    g_altCombo = true;
                ApplyKeyState(g_keys, e.vk, e.down,
                              e.vk == VK_CAPITAL || e.vk == VK_NUMLOCK || e.vk == VK_SCROLL);
            }
            if (!ok) {
                --i;
                continue;
            }
            *out = m;
            return true;
        }

        Converted c;
        bool ok = ConvertMouse(e, &c);
        if (ok && !c.eaten && !MessageMatches(c.msg, filter, first, last))
            continue;
        if (!remove) {
            if (ok && !c.eaten) {
                *out = c.msg;
                return true;
            }
            continue;
        }
        g_raw.erase(g_raw.begin() + long(i));
        --i;
        if (!ok) {
            if (e.kind == RawKind::Button)
                SetKey(g_keys, ButtonVk(e.button), e.down, false);
            continue;
        }
        CommitMouse(e, c);
        HWND target = c.msg.hwnd;
        bool captured = GetCapture() != nullptr;
        if (!captured && e.kind != RawKind::Wheel) {
            SendMessageA(target, WM_SETCURSOR, WPARAM(target),
                         MAKELPARAM(WORD(c.hit), WORD(c.msg.message)));
        }
        if (c.eaten) {
            if (c.hit == HTERROR && e.kind == RawKind::Button && e.down) {
                // A click on a window disabled by a modal dialog brings the
                // dialog forward.
                Window* w = WindowFromHandle(target);
                if (w)
                    if (HWND popup = GetWindow(w->handle, GW_ENABLEDPOPUP))
                        SetActiveWindow(popup);
            }
            continue;
        }
        if (e.kind == RawKind::Button && e.down && !captured) {
            Window* w = WindowFromHandle(target);
            Window* top = w ? TopLevelOf(w) : nullptr;
            if (top && top->handle != GetActiveWindow() && !(top->exStyle & WS_EX_NOACTIVATE)) {
                LRESULT r = SendMessageA(target, WM_MOUSEACTIVATE, WPARAM(top->handle),
                                         MAKELPARAM(WORD(c.hit), WORD(c.msg.message)));
                if (r == MA_ACTIVATE || r == MA_ACTIVATEANDEAT || r == 0)
                    if (IsWindow(top->handle))
                        ActivateWindow(top, WA_CLICKACTIVE);
                if (r == MA_ACTIVATEANDEAT || r == MA_NOACTIVATEANDEAT)
                    continue;
            }
        }
        if (!IsWindow(target))
            continue;
        *out = c.msg;
        return true;
    }
    return false;
}

int VirtualKeyToChar(int vk, const BYTE* state) {
    bool shift = (state[VK_SHIFT] & 0x80) != 0;
    bool caps = (state[VK_CAPITAL] & 0x01) != 0;
    bool ctrl = (state[VK_CONTROL] & 0x80) != 0;
    bool alt = (state[VK_MENU] & 0x80) != 0;
    if (ctrl && alt)
        return 0;
    if (vk >= 'A' && vk <= 'Z') {
        if (ctrl)
            return vk - 'A' + 1;
        return (shift != caps) ? vk : vk - 'A' + 'a';
    }
    if (ctrl) {
        switch (vk) {
        case VK_OEM_4:
            return 0x1B;
        case VK_OEM_5:
            return 0x1C;
        case VK_OEM_6:
            return 0x1D;
        case VK_BACK:
            return 0x7F;
        case VK_RETURN:
            return '\n';
        default:
            break;
        }
        if (vk != VK_ESCAPE && vk != VK_SPACE && vk != VK_TAB)
            return 0;
    }
    if (vk >= '0' && vk <= '9') {
        static const char shifted[] = ")!@#$%^&*(";
        return shift ? shifted[vk - '0'] : vk;
    }
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9)
        return '0' + (vk - VK_NUMPAD0);
    switch (vk) {
    case VK_SPACE:
        return ' ';
    case VK_RETURN:
        return '\r';
    case VK_BACK:
        return '\b';
    case VK_TAB:
        return '\t';
    case VK_ESCAPE:
        return 0x1B;
    case VK_MULTIPLY:
        return '*';
    case VK_ADD:
        return '+';
    case VK_SUBTRACT:
        return '-';
    case VK_DECIMAL:
        return '.';
    case VK_DIVIDE:
        return '/';
    case VK_OEM_1:
        return shift ? ':' : ';';
    case VK_OEM_PLUS:
        return shift ? '+' : '=';
    case VK_OEM_COMMA:
        return shift ? '<' : ',';
    case VK_OEM_MINUS:
        return shift ? '_' : '-';
    case VK_OEM_PERIOD:
        return shift ? '>' : '.';
    case VK_OEM_2:
        return shift ? '?' : '/';
    case VK_OEM_3:
        return shift ? '~' : '`';
    case VK_OEM_4:
        return shift ? '{' : '[';
    case VK_OEM_5:
        return shift ? '|' : '\\';
    case VK_OEM_6:
        return shift ? '}' : ']';
    case VK_OEM_7:
        return shift ? '"' : '\'';
    default:
        return 0;
    }
}

} // namespace platform::user

using namespace platform::user;
namespace gdi = platform::gdi;

HWND WindowFromPoint(POINT point) {
    int hit;
    Window* w = MouseTarget(point, &hit, false);
    return w ? w->handle : nullptr;
}

BOOL TranslateMessage(const MSG* msg) {
    if (!msg)
        return FALSE;
    switch (msg->message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
        int ch = VirtualKeyToChar(int(msg->wParam), g_keys);
        if (ch) {
            UINT charMsg = msg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR;
            PostFront(MSG{msg->hwnd, charMsg, WPARAM(ch), msg->lParam, msg->time, msg->pt});
        }
        return TRUE;
    }
    case WM_KEYUP:
    case WM_SYSKEYUP:
        return TRUE;
    default:
        return FALSE;
    }
}

SHORT GetKeyState(int vk) {
    if (vk < 0 || vk > 255)
        return 0;
    SHORT s = (g_keys[vk] & 0x80) ? SHORT(0xFF80) : 0;
    return SHORT(s | (g_keys[vk] & 0x01));
}

SHORT GetAsyncKeyState(int vk) {
    if (vk < 0 || vk > 255)
        return 0;
    SHORT s = (g_async[vk] & 0x80) ? SHORT(0x8000) : 0;
    if (g_async[vk] & 0x01)
        s |= 1;
    g_async[vk] &= BYTE(~0x01);
    if (vk == VK_CAPITAL || vk == VK_NUMLOCK || vk == VK_SCROLL)
        g_async[vk] |= g_keys[vk] & 0x01;
    return s;
}

BOOL GetKeyboardState(BYTE* state) {
    if (!state)
        return FALSE;
    std::memcpy(state, g_keys, 256);
    return TRUE;
}

BOOL SetKeyboardState(const BYTE* state) {
    if (!state)
        return FALSE;
    std::memcpy(g_keys, state, 256);
    return TRUE;
}

UINT MapVirtualKeyA(UINT code, UINT mapType) {
    switch (mapType) {
    case 0:
        return UINT(DefaultScanCode(int(code & 0xFF)));
    case 1:
        for (int vk = 1; vk < 256; ++vk)
            if (DefaultScanCode(vk) == int(code))
                return UINT(vk);
        return 0;
    case 2: {
        BYTE none[256] = {};
        int ch = VirtualKeyToChar(int(code & 0xFF), none);
        return ch >= 'a' && ch <= 'z' ? UINT(ch - 'a' + 'A') : UINT(ch);
    }
    default:
        return 0;
    }
}

SHORT VkKeyScanA(CHAR ch) {
    BYTE state[256] = {};
    for (int shift = 0; shift < 2; ++shift) {
        state[VK_SHIFT] = shift ? 0x80 : 0;
        for (int vk = 1; vk < 256; ++vk)
            if (VirtualKeyToChar(vk, state) == static_cast<unsigned char>(ch))
                return SHORT(vk | (shift << 8));
    }
    return -1;
}

UINT GetDoubleClickTime() {
    return g_doubleClickTime;
}

BOOL SetDoubleClickTime(UINT ms) {
    g_doubleClickTime = ms ? ms : 500;
    return TRUE;
}

BOOL SwapMouseButton(BOOL) {
    return FALSE;
}

BOOL GetCursorPos(LPPOINT point) {
    if (!point)
        return FALSE;
    *point = g_pointer;
    return TRUE;
}

BOOL SetCursorPos(int x, int y) {
    POINT p = Clamp(POINT{x, y});
    CurrentDisplay().warpPointer(p);
    InputMouseMove(p);
    return TRUE;
}

BOOL ClipCursor(const RECT* rect) {
    if (rect) {
        g_clip = *rect;
        g_clipOn = true;
        g_pointer = Clamp(g_pointer);
    } else {
        g_clipOn = false;
    }
    return TRUE;
}

BOOL GetClipCursor(LPRECT rect) {
    if (!rect)
        return FALSE;
    if (g_clipOn) {
        *rect = g_clip;
    } else {
        SIZE s = CurrentDisplay().screenSize();
        *rect = RECT{0, 0, s.cx, s.cy};
    }
    return TRUE;
}

BOOL TrackMouseEvent(TRACKMOUSEEVENT* event) {
    if (!event || event->cbSize != sizeof(TRACKMOUSEEVENT)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Hover and leave notices are not produced; the caller learns so.
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return FALSE;
}

BOOL DragDetect(HWND hwnd, POINT point) {
    if (!IsWindow(hwnd))
        return FALSE;
    ClientToScreen(hwnd, &point);
    int cx = GetSystemMetrics(SM_CXDRAG), cy = GetSystemMetrics(SM_CYDRAG);
    SetCapture(hwnd);
    BOOL dragged = FALSE;
    for (;;) {
        MSG m;
        if (!GetMessageA(&m, nullptr, 0, 0)) {
            PostQuitMessage(int(m.wParam));
            break;
        }
        if (m.message == WM_MOUSEMOVE) {
            if (std::abs(m.pt.x - point.x) > cx || std::abs(m.pt.y - point.y) > cy) {
                dragged = TRUE;
                break;
            }
        } else if (m.message == WM_LBUTTONUP || m.message == WM_RBUTTONUP ||
                   (m.message == WM_KEYDOWN && m.wParam == VK_ESCAPE)) {
            break;
        } else {
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
    }
    if (GetCapture() == hwnd)
        ReleaseCapture();
    return dragged;
}
