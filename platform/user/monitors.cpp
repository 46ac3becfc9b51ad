// Monitors: which one holds a point, a rectangle or a window, their
// areas, and the frame interval their refresh gives.
//
// A monitor's handle is its place in the display's list plus one, so the
// primary monitor is always 1.
#include "platform/user/display.h"
#include "platform/user/window.h"

#include <algorithm>
#include <climits>

namespace platform::user {

namespace {

constexpr int kFallbackHz = 60;

HMONITOR HandleOf(size_t index) {
    return reinterpret_cast<HMONITOR>(uintptr_t(index + 1));
}

long long OverlapArea(const RECT& a, const RECT& b) {
    long long w = std::min(a.right, b.right) - std::max(a.left, b.left);
    long long h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
    return w > 0 && h > 0 ? w * h : 0;
}

// Squared distance from a rectangle to the nearest point of a monitor.
long long Distance(const RECT& r, const RECT& m) {
    long long dx = r.right <= m.left   ? m.left - r.right + 1
                   : r.left >= m.right ? r.left - m.right + 1
                                       : 0;
    long long dy = r.bottom <= m.top   ? m.top - r.bottom + 1
                   : r.top >= m.bottom ? r.top - m.bottom + 1
                                       : 0;
    return dx * dx + dy * dy;
}

HMONITOR Pick(const RECT& r, DWORD flags) {
    const std::vector<Monitor>& list = CurrentDisplay().monitors();
    long long best = 0;
    size_t bestAt = SIZE_MAX;
    for (size_t i = 0; i < list.size(); ++i)
        if (long long a = OverlapArea(r, list[i].rect); a > best) {
            best = a;
            bestAt = i;
        }
    if (bestAt != SIZE_MAX)
        return HandleOf(bestAt);
    if (flags == MONITOR_DEFAULTTOPRIMARY)
        return HandleOf(0);
    if (flags != MONITOR_DEFAULTTONEAREST || list.empty())
        return nullptr;
    long long nearest = LLONG_MAX;
    for (size_t i = 0; i < list.size(); ++i)
        if (long long d = Distance(r, list[i].rect); d < nearest) {
            nearest = d;
            bestAt = i;
        }
    return HandleOf(bestAt);
}

bool MonitorOf(HMONITOR handle, Monitor* out) {
    const std::vector<Monitor>& list = CurrentDisplay().monitors();
    uintptr_t n = reinterpret_cast<uintptr_t>(handle);
    if (n == 0 || n > list.size())
        return false;
    *out = list[n - 1];
    return true;
}

} // namespace

DWORD FrameIntervalForRefresh(int refreshHz) {
    if (refreshHz < 20 || refreshHz > 500)
        refreshHz = kFallbackHz;
    // Rounded down: a frame never waits past the refresh it belongs to.
    return DWORD(1000 / refreshHz);
}

DWORD DisplayFrameIntervalMs() {
    DWORD best = FrameIntervalForRefresh(0);
    bool first = true;
    for (const Monitor& m : CurrentDisplay().monitors()) {
        DWORD ms = FrameIntervalForRefresh(m.refreshHz);
        if (first || ms < best)
            best = ms;
        first = false;
    }
    return best;
}

} // namespace platform::user

using namespace platform::user;

HMONITOR MonitorFromPoint(POINT point, DWORD flags) {
    RECT r{point.x, point.y, point.x + 1, point.y + 1};
    return Pick(r, flags);
}

HMONITOR MonitorFromRect(const RECT* rect, DWORD flags) {
    if (!rect)
        return flags == MONITOR_DEFAULTTONULL ? nullptr : Pick(RECT{}, MONITOR_DEFAULTTOPRIMARY);
    RECT r = *rect;
    // An empty rectangle still lies somewhere: at its corner.
    if (r.right <= r.left)
        r.right = r.left + 1;
    if (r.bottom <= r.top)
        r.bottom = r.top + 1;
    return Pick(r, flags);
}

HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags) {
    Window* w = hwnd ? WindowFromHandle(hwnd) : nullptr;
    if (!w)
        return flags == MONITOR_DEFAULTTONULL ? nullptr : Pick(RECT{}, MONITOR_DEFAULTTOPRIMARY);
    RECT r = ScreenRect(w);
    return MonitorFromRect(&r, flags);
}

BOOL GetMonitorInfoA(HMONITOR monitor, MONITORINFO* info) {
    Monitor m;
    if (!info || info->cbSize < sizeof(MONITORINFO) || !MonitorOf(monitor, &m))
        return FALSE;
    info->rcMonitor = m.rect;
    info->rcWork = m.rect;
    info->dwFlags = reinterpret_cast<uintptr_t>(monitor) == 1 ? MONITORINFOF_PRIMARY : 0;
    return TRUE;
}

RECT PlatMonitorRectOf(HWND hwnd) {
    MONITORINFO info;
    GetMonitorInfoA(MonitorFromWindow(hwnd, MONITOR_DEFAULTTOPRIMARY), &info);
    return info.rcMonitor;
}

DWORD PlatFrameIntervalMs(HWND hwnd) {
    Monitor m;
    MonitorOf(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &m);
    return FrameIntervalForRefresh(m.refreshHz);
}
