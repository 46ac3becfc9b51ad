// The desktop clipboard as another program sees it, through xclip: reading
// it while our messages are pumped (so that our side can answer), and
// owning it with a text of its own.
#pragma once

#include "platform/win32.h"
// Before fcntl.h, whose LOCK_ macros would hide the storage lock types.
#include "platform/win32/storage.h"
#include "platform/user/display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace testkit {

inline bool ToolOnPath(const char* tool) {
    std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// Runs xclip with `args` and `input` on its standard input; its output, or
// nullopt when it fails or does not finish within 5 s.
inline std::optional<std::string> Xclip(const std::vector<std::string>& args,
                                        const std::string& input = "") {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0)
        return std::nullopt;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        close(in[1]);
        close(out[0]);
        std::vector<char*> argv{const_cast<char*>("xclip")};
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp("xclip", argv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    if (!input.empty() && write(in[1], input.data(), input.size()) < 0)
        return std::nullopt;
    close(in[1]);
    fcntl(out[0], F_SETFL, O_NONBLOCK);
    std::string text;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status = 0;
    bool exited = false;
    while (std::chrono::steady_clock::now() < until) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
        char buf[256];
        ssize_t n;
        while ((n = read(out[0], buf, sizeof buf)) > 0)
            text.append(buf, size_t(n));
        if (waitpid(pid, &status, WNOHANG) == pid) {
            exited = true;
            break;
        }
        usleep(10000);
    }
    close(out[0]);
    if (!exited) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        return std::nullopt;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return text;
}

inline std::optional<std::string> XclipReadClipboard() {
    return Xclip({"-o", "-selection", "clipboard"});
}

// Another program owning the clipboard with `text` until the returned
// process ends (kill it with SIGTERM and wait for it); -1 on failure.
inline pid_t XclipOwnClipboard(const std::string& text) {
    int feed[2];
    if (pipe(feed) != 0)
        return -1;
    pid_t owner = fork();
    if (owner == 0) {
        dup2(feed[0], 0);
        close(feed[1]);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execlp("xclip", "xclip", "-i", "-selection", "clipboard", "-quiet",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(feed[0]);
    bool written = write(feed[1], text.data(), text.size()) == ssize_t(text.size());
    close(feed[1]);
    if (!written) {
        kill(owner, SIGTERM);
        waitpid(owner, nullptr, 0);
        return -1;
    }
    return owner;
}

inline void XclipRelease(pid_t owner) {
    if (owner > 0) {
        kill(owner, SIGTERM);
        waitpid(owner, nullptr, 0);
    }
}

// Our clipboard on the desktop's: an SDL display on the X server (the
// tests run under scripts/with-xvfb.sh). Fails saying what is missing.
// Tests run side by side share the display's one clipboard: each holds a
// lock on it until its process ends.
inline void UseDesktopClipboard() {
    const char* display = std::getenv("DISPLAY");
    ASSERT_TRUE(display && *display) << "needs an X display (run under scripts/with-xvfb.sh)";
    static int lock = -1;
    if (lock < 0) {
        std::string name = "/tmp/pgt-clipboard-" + std::to_string(getuid()) + "-" + display;
        std::replace(name.begin() + 5, name.end(), ':', '_');
        lock = open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(lock, 0) << "cannot open " << name;
        ASSERT_EQ(flock(lock, LOCK_EX), 0);
    }
    ASSERT_TRUE(ToolOnPath("xclip")) << "xclip is missing (install xclip)";
    auto sdl = platform::user::CreateSdlDisplay(640, 480);
    ASSERT_NE(sdl, nullptr) << "SDL2 cannot open the X display";
    platform::user::SetCurrentDisplay(std::move(sdl));
}

} // namespace testkit
