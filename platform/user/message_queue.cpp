// The message queue of the user-interface thread: posted messages, the quit
// flag, timers, sending and dispatching, and GetMessage/PeekMessage.
//
// Nested loops work as on Win32: every loop reads the same queue, and a
// GetMessage that sees WM_QUIT returns 0 to whichever loop asked; a modal
// loop that wants its caller to end too posts the quit again.
#include "platform/user/message_queue.h"

#include "platform/user/display.h"
#include "platform/user/window.h"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <strings.h>

namespace platform::user {

namespace {

std::mutex g_postMutex; // PostMessage may come from a helper thread
std::deque<MSG> g_posted;
bool g_quit = false;
int g_quitCode = 0;
DWORD g_lastTime = 0;
DWORD g_lastPos = 0;
int g_sendDepth = 0;

struct Timer {
    HWND hwnd;
    UINT_PTR id;
    UINT interval;
    TIMERPROC proc;
    int64_t due;
};
std::vector<Timer> g_timers;
UINT_PTR g_nextThreadTimer = 1;

struct SystemTimer {
    UINT interval;
    int64_t due;
    std::function<void()> fn;
};
std::map<int, SystemTimer> g_systemTimers;

IdleHandler g_idleHandler;

int64_t NowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool PostedTake(MSG* out, HWND filter, UINT first, UINT last, bool remove) {
    std::lock_guard lock(g_postMutex);
    for (auto it = g_posted.begin(); it != g_posted.end(); ++it) {
        if (!MessageMatches(*it, filter, first, last))
            continue;
        *out = *it;
        if (remove)
            g_posted.erase(it);
        return true;
    }
    return false;
}

bool TimerTake(MSG* out, HWND filter, UINT first, UINT last, bool remove) {
    int64_t now = NowMs();
    Timer* best = nullptr;
    for (Timer& t : g_timers) {
        if (t.due > now)
            continue;
        MSG probe{t.hwnd, WM_TIMER, t.id, reinterpret_cast<LPARAM>(t.proc), 0, {}};
        if (!MessageMatches(probe, filter, first, last))
            continue;
        if (!best || t.due < best->due)
            best = &t;
    }
    if (!best)
        return false;
    *out = MSG{best->hwnd, WM_TIMER, best->id, reinterpret_cast<LPARAM>(best->proc), 0, {}};
    if (remove)
        best->due = now + best->interval;
    return true;
}

void RunSystemTimers() {
    int64_t now = NowMs();
    std::vector<std::function<void()>> due;
    for (auto& [key, t] : g_systemTimers)
        if (t.due <= now) {
            t.due = now + t.interval;
            due.push_back(t.fn);
        }
    for (auto& fn : due)
        fn();
}

// Milliseconds to the next due timer, -1 when there is none.
int NextTimerWait(bool withSystemTimers) {
    int64_t now = NowMs();
    int64_t next = -1;
    for (const Timer& t : g_timers)
        next = next < 0 ? t.due : std::min(next, t.due);
    if (withSystemTimers)
        for (const auto& [key, t] : g_systemTimers)
            next = next < 0 ? t.due : std::min(next, t.due);
    if (next < 0)
        return -1;
    return int(std::max<int64_t>(0, next - now));
}

// One pass over every source, in priority order.
bool Retrieve(MSG* out, HWND filter, UINT first, UINT last, UINT flags) {
    bool remove = (flags & PM_REMOVE) != 0;
    CurrentDisplay().poll();
    ProgramEnding(nullptr);
    RunSystemTimers();
    PostReadySockets();
    for (;;) {
        bool got = PostedTake(out, filter, first, last, remove);
        if (!got && g_quit && (!filter || filter == reinterpret_cast<HWND>(-1))) {
            *out = MSG{nullptr, WM_QUIT, WPARAM(g_quitCode), 0, 0, {}};
            if (remove)
                g_quit = false;
            got = true;
        }
        bool input = false;
        if (!got)
            got = input = InputTake(out, filter, first, last, remove);
        if (!got && (!first && !last ? true : (WM_PAINT >= first && WM_PAINT <= last)))
            got = PaintTake(out, filter);
        if (!got)
            got = TimerTake(out, filter, first, last, remove);
        if (!got)
            return false;
        if (!input) {
            out->time = CurrentTime();
            POINT pt;
            GetCursorPos(&pt);
            out->pt = pt;
        }
        if (input && out->message >= WM_KEYFIRST && out->message <= WM_KEYLAST &&
            KeyboardHook(remove, out->wParam, out->lParam)) {
            if (!remove) // a peek must not leave the swallowed key in place
                InputTake(out, filter, first, last, true);
            continue;
        }
        if (remove) {
            g_lastTime = out->time;
            g_lastPos = MAKELONG(WORD(out->pt.x), WORD(out->pt.y));
        }
        GetMessageHook(remove, out);
        return true;
    }
}

void WaitForWork() {
    int frameWait = -1;
    if (DisplayFlushDue(&frameWait) && frameWait == 0)
        FlushDisplay(false);
    Display& display = CurrentDisplay();
    // Headless, only a program timer can bring news: the caret's blink
    // cannot, so without one the test's idle handler must act.
    if (display.isHeadless() && SocketWatchesArmed()) {
        int timeout = NextTimerWait(true);
        if (EndSignalsInstalled())
            timeout = timeout < 0 ? 100 : std::min(timeout, 100);
        WaitForSockets(timeout);
        return;
    }
    if (display.isHeadless() && NextTimerWait(false) < 0 && !DisplayFlushDue(&frameWait)) {
        if (RunIdleHandler())
            return;
        display.wait(-1);
        return;
    }
    int timeout = NextTimerWait(true);
    if (DisplayFlushDue(&frameWait))
        timeout = timeout < 0 ? frameWait : std::min(timeout, frameWait);
    // A caught signal is only seen between waits.
    constexpr int kSignalWait = 100;
    if (EndSignalsInstalled())
        timeout = timeout < 0 ? kSignalWait : std::min(timeout, kSignalWait);
    // The display cannot wait on our descriptors: look at them often.
    constexpr int kSocketWait = 5;
    if (SocketWatchesArmed())
        timeout = timeout < 0 ? kSocketWait : std::min(timeout, kSocketWait);
    display.wait(timeout);
}

} // namespace

bool MessageMatches(const MSG& msg, HWND filter, UINT first, UINT last) {
    if (filter == reinterpret_cast<HWND>(-1)) {
        if (msg.hwnd)
            return false;
    } else if (filter && msg.hwnd != filter && !IsChild(filter, msg.hwnd)) {
        return false;
    }
    if (first == 0 && last == 0)
        return true;
    if (first <= last)
        return msg.message >= first && msg.message <= last;
    // An inverted range asks for everything outside it.
    return msg.message >= first || msg.message <= last;
}

DWORD CurrentTime() {
    return DWORD(NowMs());
}

void NotifyQueueActivity() {
    CurrentDisplay().wake();
}

LRESULT SendTo(Window* w, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!w || !w->proc)
        return 0;
    HWND hwnd = w->handle;
    if (HasHooks(WH_CALLWNDPROC))
        CallWndProcHook(hwnd, msg, wParam, lParam);
    WNDPROC proc = WindowFromHandle(hwnd) ? WindowFromHandle(hwnd)->proc : nullptr;
    if (!proc)
        return 0;
    ++g_sendDepth;
    LRESULT r = proc(hwnd, msg, wParam, lParam);
    --g_sendDepth;
    return r;
}

void RemoveMessagesOf(HWND hwnd) {
    std::lock_guard lock(g_postMutex);
    g_posted.erase(std::remove_if(g_posted.begin(), g_posted.end(),
                                  [hwnd](const MSG& m) { return m.hwnd == hwnd; }),
                   g_posted.end());
}

void KillTimersOf(HWND hwnd) {
    g_timers.erase(std::remove_if(g_timers.begin(), g_timers.end(),
                                  [hwnd](const Timer& t) { return t.hwnd == hwnd; }),
                   g_timers.end());
}

void SetSystemTimer(int key, UINT interval, std::function<void()> fn) {
    g_systemTimers[key] = SystemTimer{interval, NowMs() + interval, std::move(fn)};
}

void KillSystemTimer(int key) {
    g_systemTimers.erase(key);
}

void SetIdleHandler(IdleHandler handler) {
    g_idleHandler = std::move(handler);
}

bool RunIdleHandler() {
    if (!g_idleHandler)
        return false;
    IdleHandler h = g_idleHandler; // the handler may replace itself
    return h();
}

// Posts a message produced by TranslateMessage ahead of everything else, so
// the character follows its key at once.
void PostFront(const MSG& msg) {
    std::lock_guard lock(g_postMutex);
    g_posted.push_front(msg);
}

} // namespace platform::user

using namespace platform::user;
namespace gdi = platform::gdi;

LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (hwnd == HWND_BROADCAST) {
        for (HWND h : HandlesOf(TopLevelWindows()))
            if (Window* w = WindowFromHandle(h))
                SendTo(w, msg, wParam, lParam);
        return 0;
    }
    Window* w = CheckedWindow(hwnd);
    return w ? SendTo(w, msg, wParam, lParam) : 0;
}

BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (hwnd == HWND_BROADCAST) {
        for (HWND h : HandlesOf(TopLevelWindows()))
            PostMessageA(h, msg, wParam, lParam);
        return TRUE;
    }
    if (hwnd && !CheckedWindow(hwnd))
        return FALSE;
    MSG m{hwnd, msg, wParam, lParam, CurrentTime(), {}};
    GetCursorPos(&m.pt);
    {
        std::lock_guard lock(g_postMutex);
        g_posted.push_back(m);
    }
    NotifyQueueActivity();
    return TRUE;
}

BOOL PostThreadMessageA(DWORD, UINT msg, WPARAM wParam, LPARAM lParam) {
    return PostMessageA(nullptr, msg, wParam, lParam);
}

void PostQuitMessage(int exitCode) {
    g_quit = true;
    g_quitCode = exitCode;
    NotifyQueueActivity();
}

BOOL PeekMessageA(LPMSG msg, HWND hwnd, UINT first, UINT last, UINT flags) {
    if (!msg)
        return FALSE;
    if (hwnd && hwnd != reinterpret_cast<HWND>(-1) && !CheckedWindow(hwnd))
        return FALSE;
    if (Retrieve(msg, hwnd, first, last, flags))
        return TRUE;
    // An empty queue is idle time: a frame due now is presented.
    int wait;
    if (DisplayFlushDue(&wait) && wait == 0)
        FlushDisplay(false);
    return FALSE;
}

BOOL GetMessageA(LPMSG msg, HWND hwnd, UINT first, UINT last) {
    if (!msg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    if (hwnd && hwnd != reinterpret_cast<HWND>(-1) && !CheckedWindow(hwnd))
        return -1;
    for (;;) {
        // An ending program quits every loop, however many ask and
        // whatever they filter for.
        int code = 0;
        if (ProgramEnding(&code)) {
            *msg = MSG{nullptr, WM_QUIT, WPARAM(code), 0, CurrentTime(), {}};
            return FALSE;
        }
        if (Retrieve(msg, hwnd, first, last, PM_REMOVE))
            break;
        WaitForWork();
    }
    return msg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL WaitMessage() {
    MSG m;
    while (!ProgramEnding(nullptr) && !Retrieve(&m, nullptr, 0, 0, PM_NOREMOVE))
        WaitForWork();
    return TRUE;
}

DWORD GetQueueStatus(UINT flags) {
    DWORD status = 0;
    {
        std::lock_guard lock(g_postMutex);
        if (!g_posted.empty())
            status |= QS_POSTMESSAGE;
    }
    if (InputPending())
        status |= QS_INPUT;
    MSG m;
    if (PaintTake(&m, nullptr))
        status |= QS_PAINT;
    int64_t now = NowMs();
    for (const Timer& t : g_timers)
        if (t.due <= now)
            status |= QS_TIMER;
    status &= flags;
    return MAKELONG(WORD(status), WORD(status));
}

LRESULT DispatchMessageA(const MSG* msg) {
    if (!msg)
        return 0;
    if (msg->message == WM_TIMER && msg->lParam) {
        // Only a procedure some timer was set with is called: lParam may be
        // anything a program posted.
        auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
        bool known = std::any_of(g_timers.begin(), g_timers.end(), [&](const Timer& t) {
            return t.proc == proc && t.hwnd == msg->hwnd && t.id == msg->wParam;
        });
        if (!known)
            return 0;
        proc(msg->hwnd, WM_TIMER, msg->wParam, CurrentTime());
        return 0;
    }
    Window* w = WindowFromHandle(msg->hwnd);
    if (!w) {
        if (msg->hwnd)
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (msg->message == WM_PAINT)
        w->paintedThisDispatch = false;
    LRESULT r = w->proc ? w->proc(msg->hwnd, msg->message, msg->wParam, msg->lParam) : 0;
    if (msg->message == WM_PAINT) {
        // A procedure that never calls BeginPaint would get WM_PAINT forever.
        Window* again = WindowFromHandle(msg->hwnd);
        if (again && !again->paintedThisDispatch && NeedsPaint(again))
            ValidateRect(msg->hwnd, nullptr);
    }
    return r;
}

LONG GetMessageTime() {
    return LONG(g_lastTime);
}
DWORD GetMessagePos() {
    return g_lastPos;
}
BOOL InSendMessage() {
    return FALSE;
}

UINT RegisterWindowMessageA(LPCSTR name) {
    static std::map<std::string, UINT> registered;
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string key(name);
    for (char& c : key)
        c = char(toupper(static_cast<unsigned char>(c)));
    auto it = registered.find(key);
    if (it != registered.end())
        return it->second;
    UINT id = UINT(0xC000 + registered.size());
    if (id > 0xFFFF)
        return 0;
    registered[key] = id;
    return id;
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
    if (hwnd && !CheckedWindow(hwnd))
        return 0;
    elapse = std::clamp<UINT>(elapse, 10, 0x7FFFFFFF);
    if (!hwnd) {
        // A thread timer keeps its id when the caller names an existing one.
        bool exists = id && std::any_of(g_timers.begin(), g_timers.end(),
                                        [&](const Timer& t) { return !t.hwnd && t.id == id; });
        if (!exists)
            id = g_nextThreadTimer++;
    }
    for (Timer& t : g_timers)
        if (t.hwnd == hwnd && t.id == id) {
            t.interval = elapse;
            t.proc = proc;
            t.due = NowMs() + elapse;
            return hwnd ? (id ? id : 1) : id;
        }
    g_timers.push_back(Timer{hwnd, id, elapse, proc, NowMs() + elapse});
    return hwnd ? (id ? id : 1) : id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
    auto it = std::find_if(g_timers.begin(), g_timers.end(),
                           [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
    if (it == g_timers.end())
        return FALSE;
    g_timers.erase(it);
    // A WM_TIMER already posted by hand stays; none is pending from us.
    return TRUE;
}
