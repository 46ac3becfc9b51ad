#include "platform/user/display.h"
#include "platform/win32.h"
#include "platform/win32/ole.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Runs xclip on the desktop clipboard with `input` (for -i), pumping our
// messages meanwhile so that our side can answer; its output, or nullopt
// when it does not finish in time.
std::optional<std::string> xclip(const std::vector<std::string>& args, const std::string& input,
                                 bool waitForExit) {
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
    if (!waitForExit || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return text;
}

bool onPath(const char* tool) {
    std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

HGLOBAL textBlock(const char* text) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, std::strlen(text) + 1);
    std::strcpy(static_cast<char*>(GlobalLock(h)), text);
    GlobalUnlock(h);
    return h;
}

TEST(DesktopClipboard, TextRoundTripsThroughTheDesktopClipboard) {
    const char* display = std::getenv("DISPLAY");
    ASSERT_TRUE(display && *display) << "needs an X display (run under scripts/with-xvfb.sh)";
    ASSERT_TRUE(onPath("xclip")) << "xclip is missing (install xclip)";
    auto sdl = platform::user::CreateSdlDisplay(640, 480);
    ASSERT_NE(sdl, nullptr) << "SDL2 cannot open the X display";
    platform::user::SetCurrentDisplay(std::move(sdl));

    // Ours to the desktop.
    UINT own = RegisterClipboardFormatA("Desktop Clipboard Test");
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    SetClipboardData(CF_TEXT, textBlock("Copied by the player"));
    SetClipboardData(own, textBlock("private"));
    CloseClipboard();
    auto pasted = xclip({"-o", "-selection", "clipboard"}, "", true);
    ASSERT_TRUE(pasted) << "xclip could not read the clipboard";
    EXPECT_EQ(*pasted, "Copied by the player");
    EXPECT_TRUE(IsClipboardFormatAvailable(own)) << "the desktop still holds our copy";

    // Another program's copy replaces ours.
    int feed[2];
    ASSERT_EQ(pipe(feed), 0);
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
    ASSERT_EQ(write(feed[1], "From the desktop", 16), 16);
    close(feed[1]);
    std::string got;
    for (int i = 0; i < 100 && got != "From the desktop"; ++i) {
        usleep(50000);
        ASSERT_TRUE(OpenClipboard(nullptr));
        if (HANDLE h = GetClipboardData(CF_TEXT)) {
            got = static_cast<const char*>(GlobalLock(h));
            GlobalUnlock(h);
        }
        CloseClipboard();
    }
    EXPECT_EQ(got, "From the desktop");
    EXPECT_FALSE(IsClipboardFormatAvailable(own)) << "another program's copy replaces ours";
    kill(owner, SIGTERM);
    waitpid(owner, nullptr, 0);

    platform::user::SetCurrentDisplay(platform::user::CreateHeadlessDisplay(1024, 768));
}

} // namespace
