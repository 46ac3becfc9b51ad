// Test support: a headless screen per test, a window class whose procedure
// records the messages it sees, and clean-up of every window a test left.
#pragma once

#include "platform/user/headless_display.h"
#include "platform/win32/gdi.h"
#include "platform/win32/user.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform::user::testing {

struct Seen {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};

inline std::vector<Seen>& Log() {
    static std::vector<Seen> log;
    return log;
}

// Messages that every window gets in passing; left out of the log so the
// tables list what a test is about.
inline bool IsNoise(UINT msg) {
    switch (msg) {
    case WM_NCHITTEST:
    case WM_SETCURSOR:
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH:
    case WM_GETICON:
        return true;
    default:
        return false;
    }
}

inline LRESULT RecordingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!IsNoise(msg))
        Log().push_back(Seen{hwnd, msg, wParam, lParam});
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// The messages of the log (for one window, or all), in order.
inline std::vector<UINT> Messages(HWND only = nullptr) {
    std::vector<UINT> out;
    for (const Seen& s : Log())
        if (!only || s.hwnd == only)
            out.push_back(s.msg);
    return out;
}

// Name and value of a message for readable failures.
inline std::string Names(const std::vector<UINT>& msgs) {
    std::string out;
    for (UINT m : msgs) {
        char buf[16];
        snprintf(buf, sizeof buf, "0x%04X ", m);
        out += buf;
    }
    return out;
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        headless::UseHeadlessScreen(640, 480);
        Log().clear();
        WNDCLASSA wc{};
        wc.lpfnWndProc = RecordingProc;
        wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
        wc.hbrBackground = reinterpret_cast<HBRUSH>(UINT_PTR(COLOR_WINDOW + 1));
        wc.lpszClassName = "Recorder";
        wc.cbWndExtra = 16;
        RegisterClassA(&wc);
        wc.style = CS_DBLCLKS;
        wc.lpszClassName = "RecorderDbl";
        RegisterClassA(&wc);
    }

    void TearDown() override {
        if (GetCapture())
            ReleaseCapture();
        std::vector<HWND> tops;
        for (HWND h = GetTopWindow(nullptr); h; h = GetWindow(h, GW_HWNDNEXT))
            tops.push_back(h);
        for (HWND h : tops)
            if (IsWindow(h))
                DestroyWindow(h);
        headless::PumpMessages();
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        }
        headless::SetIdleHandler(nullptr);
        UnregisterClassA("Recorder", nullptr);
        UnregisterClassA("RecorderDbl", nullptr);
    }

    HWND Make(DWORD style, int x = 10, int y = 10, int w = 200, int h = 150, HWND parent = nullptr,
              DWORD exStyle = 0, const char* cls = "Recorder", UINT_PTR id = 0) {
        return CreateWindowExA(exStyle, cls, "test", style, x, y, w, h, parent,
                               reinterpret_cast<HMENU>(id), nullptr, nullptr);
    }
};

} // namespace platform::user::testing
