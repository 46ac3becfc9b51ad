// Media files for tests, made with gst-launch-1.0: a tone as WAV and a
// moving test picture as a JPEG-in-AVI file, both of a known length. Each
// maker answers an empty text, or what went wrong (a missing tool fails the
// test that asked). And a message pump that waits for playback.
#pragma once

#include "platform/win32/user.h"

#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

namespace mediatest {

inline std::string runGst(const std::string& pipeline, const std::filesystem::path& out) {
    std::string cmd = "gst-launch-1.0 -q " + pipeline + " > /dev/null 2>&1";
    if (std::system("command -v gst-launch-1.0 > /dev/null 2>&1") != 0)
        return "gst-launch-1.0 is missing (Debian package gstreamer1.0-tools)";
    if (std::system(cmd.c_str()) != 0 || !std::filesystem::exists(out) ||
        std::filesystem::file_size(out) == 0)
        return "gst-launch-1.0 could not make " + out.string() + " (gstreamer1.0-plugins-good?)";
    return "";
}

// A 440 Hz tone of `ms` milliseconds (in steps of 10 ms).
inline std::string makeTone(const std::filesystem::path& out, int ms) {
    return runGst("audiotestsrc num-buffers=" + std::to_string(ms / 10) +
                      " samplesperbuffer=441 ! audio/x-raw,rate=44100,channels=1 ! wavenc ! "
                      "filesink location=\"" + out.string() + "\"",
                  out);
}

// A moving ball of `width` by `height` at 30 frames a second, `frames` long.
inline std::string makeClip(const std::filesystem::path& out, int frames, int width = 320,
                            int height = 240) {
    return runGst("videotestsrc num-buffers=" + std::to_string(frames) +
                      " pattern=ball ! video/x-raw,width=" + std::to_string(width) +
                      ",height=" + std::to_string(height) +
                      ",framerate=30/1 ! jpegenc ! avimux ! filesink location=\"" + out.string() +
                      "\"",
                  out);
}

inline int64_t nowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Dispatches messages until `done` or the limit (a bound, not a timing check).
inline bool pumpUntil(const std::function<bool()>& done, int limitMs = 10000) {
    int64_t end = nowMs() + limitMs;
    while (!done()) {
        if (nowMs() > end)
            return false;
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        timespec pause{0, 2000000};
        nanosleep(&pause, nullptr);
    }
    return true;
}

inline void pumpFor(int ms) {
    int64_t end = nowMs() + ms;
    pumpUntil([&] { return nowMs() >= end; }, ms + 1000);
}

// Counts the completions of plays while it lives, as the plug-in posts
// them to itself (one counter at a time).
class CompletionCounter {
public:
    CompletionCounter() {
        s_count = 0;
        m_hook = SetWindowsHookExA(WH_GETMESSAGE, &Count, nullptr, 0);
    }
    ~CompletionCounter() { UnhookWindowsHookEx(m_hook); }
    CompletionCounter(const CompletionCounter&) = delete;
    CompletionCounter& operator=(const CompletionCounter&) = delete;
    int count() const { return s_count; }

private:
    static LRESULT Count(int code, WPARAM wp, LPARAM lp) {
        auto* msg = reinterpret_cast<MSG*>(lp);
        if (code >= 0 && msg && msg->message == 0x0500 && msg->wParam == 0 && wp == PM_REMOVE)
            ++s_count;
        return CallNextHookEx(nullptr, code, wp, lp);
    }
    static inline int s_count = 0;
    HHOOK m_hook;
};

} // namespace mediatest
