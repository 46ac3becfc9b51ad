// Draws the help viewer as F1 on the player's main dialog opens it, off
// screen, for the end-to-end test: writes the cover page's pixels to a PNG
// and prints where it stands ("x y width height").
//
//   help_viewer_reference WIDTHxHEIGHT out.png
#include "libs/helpbridge/helpbridge.h"
#include "platform/testkit/png_snapshot.h"
#include "platform/user/headless_display.h"
#include "platform/user/help_viewer.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    int width = 0, height = 0;
    if (argc != 3 || std::sscanf(argv[1], "%dx%d", &width, &height) != 2 || width <= 0 ||
        height <= 0) {
        std::fprintf(stderr, "usage: help_viewer_reference WIDTHxHEIGHT out.png\n");
        return 2;
    }
    setenv("PGT_DISPLAY", "headless", 1);
    platform::user::headless::UseHeadlessScreen(width, height);
    HWND frame = CreateWindowExA(0, "STATIC", "Presentation Player", WS_OVERLAPPEDWINDOW, 0, 0, 300,
                                 200, nullptr, nullptr, nullptr, nullptr);
    // What the player asks at start-up and for F1 on its main dialog.
    WinHelpX(frame, "VWHLPZEN.HLP VWHLPOEN.HLP", 9,
             reinterpret_cast<ULONG_PTR>("Presentation Player Help"));
    WinHelpX(frame, "VWHLPOEN.HLP>main", 1, 2);
    platform::user::headless::PumpMessages();
    HWND cover = platform::user::HelpCoverPage(WinQueryHelpInstanceX(frame, nullptr));
    if (!cover || !IsWindowVisible(cover)) {
        std::fprintf(stderr, "help_viewer_reference: the help viewer did not open\n");
        return 1;
    }
    RECT r;
    GetWindowRect(cover, &r);
    testkit::Image shot = testkit::snapshot(*platform::user::headless::CaptureWindow(cover, false));
    if (!testkit::writePng(argv[2], shot)) {
        std::fprintf(stderr, "help_viewer_reference: %s cannot be written\n", argv[2]);
        return 1;
    }
    std::printf("%ld %ld %ld %ld\n", long(r.left), long(r.top), long(r.right - r.left),
                long(r.bottom - r.top));
    return 0;
}
