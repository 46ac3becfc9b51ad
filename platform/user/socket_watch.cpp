// Socket watches: descriptors whose readiness becomes a posted message.
#include "platform/user/message_queue.h"

#include <poll.h>

#include <map>
#include <vector>

namespace platform::user {
namespace {

struct Watch {
    HWND hwnd;
    UINT message;
    bool armed;
};

std::map<int, Watch> g_watches;

std::vector<pollfd> ArmedDescriptors() {
    std::vector<pollfd> fds;
    for (const auto& [fd, w] : g_watches)
        if (w.armed)
            fds.push_back(pollfd{fd, POLLIN, 0});
    return fds;
}

} // namespace

void PostReadySockets() {
    std::vector<pollfd> fds = ArmedDescriptors();
    if (fds.empty() || poll(fds.data(), fds.size(), 0) <= 0)
        return;
    for (const pollfd& p : fds) {
        if (!p.revents)
            continue;
        auto it = g_watches.find(p.fd);
        if (it == g_watches.end())
            continue;
        it->second.armed = false;
        // A window that went away takes its watch with it.
        if (!PostMessageA(it->second.hwnd, it->second.message, WPARAM(p.fd), 0))
            g_watches.erase(it);
    }
}

bool SocketWatchesArmed() {
    for (const auto& [fd, w] : g_watches)
        if (w.armed)
            return true;
    return false;
}

void WaitForSockets(int timeoutMs) {
    std::vector<pollfd> fds = ArmedDescriptors();
    poll(fds.data(), fds.size(), timeoutMs);
}

} // namespace platform::user

BOOL PlatWatchSocket(int fd, HWND hwnd, UINT message) {
    if (fd < 0)
        return FALSE;
    if (!hwnd) {
        platform::user::g_watches.erase(fd);
        return TRUE;
    }
    platform::user::g_watches[fd] = platform::user::Watch{hwnd, message, true};
    return TRUE;
}
