// A small program on the real display for the end-to-end test: a
// full-screen window in one colour with a panel over it. R turns the
// full-screen window green, Escape ends the program. It reports on stdout
// what the test waits for, and exits 0 when the panel never took the
// application's activation away. SIGTERM and SIGINT end it with 128 + the
// signal; a lost display with 1 and one line on standard error.
//
// With --windows it shows ordinary windows instead: a captioned main window
// and a dialog it owns, each reporting where it is whenever it moves, for
// the test that runs them under a window manager.
//
// With --monitors it lists the desktop's monitors, each with the refresh
// the desktop reports and the frame interval of a window placed on it.
#include "platform/user/display.h"
#include "platform/win32/gdi.h"
#include "platform/win32/user.h"

#include <cstdio>
#include <cstring>

namespace {

COLORREF g_color = RGB(200, 30, 40);
int g_activateApp = 0;

LRESULT ShowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_ACTIVATEAPP:
        ++g_activateApp;
        break;
    case WM_KEYDOWN:
        if (wParam == 'R') {
            g_color = RGB(30, 180, 60);
            InvalidateRect(hwnd, nullptr, FALSE);
            UpdateWindow(hwnd);
            PlatPresentNow();
            std::printf("GREEN\n");
            std::fflush(stdout);
        } else if (wParam == VK_ESCAPE) {
            PostQuitMessage(0);
        }
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        HBRUSH b = CreateSolidBrush(g_color);
        FillRect(dc, &ps.rcPaint, b);
        DeleteObject(b);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_ERASEBKGND:
        return 1;
    default:
        break;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

LRESULT PlacedProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_WINDOWPOSCHANGED) {
        RECT r;
        GetWindowRect(hwnd, &r);
        char title[64] = "";
        GetWindowTextA(hwnd, title, sizeof title);
        std::printf("POS %s %ld %ld %ld %ld\n", title, long(r.left), long(r.top),
                    long(r.right - r.left), long(r.bottom - r.top));
        std::fflush(stdout);
    } else if (msg == WM_KEYDOWN && wParam == VK_ESCAPE) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

int RunWindows() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = PlacedProc;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = CreateSolidBrush(RGB(40, 90, 200));
    wc.lpszClassName = "ProbeMain";
    RegisterClassA(&wc);
    wc.hbrBackground = CreateSolidBrush(RGB(230, 200, 20));
    wc.lpszClassName = "ProbeDialog";
    RegisterClassA(&wc);
    HWND main = CreateWindowExA(0, "ProbeMain", "probe main",
                                WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 100, 100, 320,
                                200, nullptr, nullptr, nullptr, nullptr);
    HWND dialog = CreateWindowExA(WS_EX_DLGMODALFRAME, "ProbeDialog", "probe dialog",
                                  WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 300, 250, 240,
                                  150, main, nullptr, nullptr, nullptr);
    if (!main || !dialog)
        return 2;
    UpdateWindow(main);
    UpdateWindow(dialog);
    PlatPresentNow();
    std::printf("READY\n");
    std::fflush(stdout);
    MSG m;
    while (GetMessageA(&m, nullptr, 0, 0)) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
    return PlatEndSignal() ? int(m.wParam) : 0;
}

int RunMonitors() {
    const auto& monitors = platform::user::CurrentDisplay().monitors();
    std::printf("MONITORS %d\n", GetSystemMetrics(SM_CMONITORS));
    for (size_t i = 0; i < monitors.size(); ++i) {
        const RECT& r = monitors[i].rect;
        HWND w = CreateWindowExA(0, "Static", "", WS_POPUP, r.left + 10, r.top + 10, 50, 50,
                                 nullptr, nullptr, nullptr, nullptr);
        std::printf("MONITOR %zu %ld %ld %ld %ld %d %lu\n", i, long(r.left), long(r.top),
                    long(r.right - r.left), long(r.bottom - r.top), monitors[i].refreshHz,
                    static_cast<unsigned long>(PlatFrameIntervalMs(w)));
        DestroyWindow(w);
    }
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    PlatEndOnSignals();
    PlatformSetDisplayTitle("sdl probe");
    if (platform::user::CurrentDisplay().isHeadless()) {
        std::fprintf(stderr, "probe: the SDL2 display could not start\n");
        return 1;
    }
    if (argc > 1 && std::strcmp(argv[1], "--windows") == 0)
        return RunWindows();
    if (argc > 1 && std::strcmp(argv[1], "--monitors") == 0)
        return RunMonitors();
    WNDCLASSA wc{};
    wc.lpfnWndProc = ShowProc;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.lpszClassName = "ProbeShow";
    RegisterClassA(&wc);
    wc.lpfnWndProc = DefWindowProcA;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(UINT_PTR(COLOR_WINDOW + 1));
    wc.lpszClassName = "ProbePanel";
    RegisterClassA(&wc);

    int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
    HWND show = CreateWindowExA(0, "ProbeShow", "probe", WS_POPUP | WS_VISIBLE, 0, 0, cx, cy,
                                nullptr, nullptr, nullptr, nullptr);
    HWND panel =
        CreateWindowExA(WS_EX_TOOLWINDOW, "ProbePanel", "panel", WS_POPUP | WS_CAPTION | WS_VISIBLE,
                        40, 40, 200, 120, show, nullptr, nullptr, nullptr);
    if (!show || !panel)
        return 2;
    SetFocus(show);
    UpdateWindow(show);
    UpdateWindow(panel);
    PlatPresentNow();
    std::printf("READY %d %d\n", cx, cy);
    std::fflush(stdout);

    MSG m;
    while (GetMessageA(&m, nullptr, 0, 0)) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
    if (PlatDisplayLost())
        return 1; // the display layer has said so
    if (PlatEndSignal())
        return int(m.wParam);
    std::printf("ACTIVATEAPP %d\n", g_activateApp);
    std::fflush(stdout);
    return g_activateApp == 1 ? 0 : 3;
}
