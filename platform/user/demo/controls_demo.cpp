// Shows a dialog with every standard control on the display in use (the
// SDL2 window when a display is present). "--close-after-ms N" ends it by
// itself, for running it as a test.
#include "platform/user/demo/controls_showcase.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

UINT g_closeAfter = 0;
constexpr UINT_PTR kCloseTimer = 1;

INT_PTR DemoProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    using namespace platform::user;
    switch (msg) {
    case WM_INITDIALOG:
        showcase::Fill(dlg);
        if (g_closeAfter)
            SetTimer(dlg, kCloseTimer, g_closeAfter, nullptr);
        return TRUE;
    case WM_TIMER:
        if (wParam == kCloseTimer) {
            KillTimer(dlg, kCloseTimer);
            EndDialog(dlg, IDOK);
        }
        return TRUE;
    case WM_DRAWITEM:
        if (wParam == UINT(showcase::kOwnerDraw)) {
            showcase::DrawOwnerButton(*reinterpret_cast<DRAWITEMSTRUCT*>(lParam));
            return TRUE;
        }
        return FALSE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)
            EndDialog(dlg, LOWORD(wParam));
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--close-after-ms") == 0)
            g_closeAfter = UINT(std::atoi(argv[i + 1]));
    platform::user::DialogTemplateBuilder t = platform::user::showcase::Template();
    INT_PTR r = DialogBoxIndirectParamA(nullptr, t.get(), nullptr, DemoProc, 0);
    if (r < 0) {
        std::fprintf(stderr, "controls demo: the dialog could not be made\n");
        return 1;
    }
    return 0;
}
