// The player's main window stand-in for the printing tests: records the
// device-mode changes it is told of and runs a step when a modal dialog
// (or message box) goes idle.
#pragma once

#include "platform/win32.h"

#include <functional>
#include <string>
#include <vector>

namespace printtest {

struct MainWindow {
    static inline std::vector<std::string> devModeChanges;
    static inline std::function<void(HWND dialog)> onIdle;
    static LRESULT proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
        if (m == WM_DEVMODECHANGE)
            devModeChanges.emplace_back(reinterpret_cast<const char*>(lp));
        if (m == WM_ENTERIDLE && wp == MSGF_DIALOGBOX && onIdle) {
            auto step = std::move(onIdle);
            onIdle = nullptr;
            step(reinterpret_cast<HWND>(lp));
            return 0;
        }
        return DefWindowProcA(w, m, wp, lp);
    }
    // Registers the class once and makes a visible window of it.
    static HWND create() {
        WNDCLASSA wc{};
        wc.lpfnWndProc = proc;
        wc.lpszClassName = "PrintingTestMain";
        RegisterClassA(&wc);
        devModeChanges.clear();
        onIdle = nullptr;
        return CreateWindowExA(0, "PrintingTestMain", "main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0,
                               0, 400, 300, nullptr, nullptr, nullptr, nullptr);
    }
};

} // namespace printtest
