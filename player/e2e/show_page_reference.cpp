// The reference picture for the end-to-end test: plays a presentation on
// the headless display at a given screen size, steps to one page and
// writes that page as the show drew it off screen (its cache bitmap) to a
// PNG file. The test compares the real screen with it. With "built" the
// page's builds are clicked through first and the screen copy is written:
// the page as it stands once every object has come in. With "goto" the
// go-to-page dialog is opened over the page and the whole dialog window,
// frame and page preview with it, is written.
//
//   show_page_reference WIDTHxHEIGHT PAGE presentation.prs out.png [built|goto]
#include "player/app_main.h"
#include "show/show.h"

#include "platform/testkit/png_snapshot.h"
#include "platform/user/headless_display.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace headless = platform::user::headless;

namespace {

// The show behind the active show window, or null.
ShowObj* ActiveShow() {
    HWND active = GetActiveWindow();
    char name[64] = "";
    GetClassNameA(active, name, sizeof name);
    if (std::string(name) != SHOW_WINDOW_CLASS)
        return nullptr;
    return reinterpret_cast<ShowObj*>(GetWindowLongPtrA(active, 0));
}

bool WritePage(const ShowObj* show, const std::string& path) {
    for (const ShowCacheSlot& slot : show->cache) {
        if (slot.page != int16_t(show->currentPage) || !slot.bitmap)
            continue;
        auto image = testkit::snapshot(slot.bitmap);
        return image && testkit::writePng(path, *image);
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc == 6 ? argv[5] : "";
    if ((argc != 5 && argc != 6) || (argc == 6 && mode != "built" && mode != "goto")) {
        std::fprintf(stderr, "usage: %s WIDTHxHEIGHT PAGE presentation out.png [built|goto]\n",
                     argv[0]);
        return 2;
    }
    const bool built = mode == "built", gotoDialog = mode == "goto";
    bool escaped = false;
    setenv("PGT_DISPLAY", "headless", 1);
    setenv("PGT_SCREEN_SIZE", argv[1], 1);
    const WORD page = WORD(std::atoi(argv[2]));
    const std::string out = argv[4];
    bool written = false;
    int idles = 0;
    headless::SetIdleHandler([&] {
        if (++idles > 200)
            return false;
        ShowObj* show = ActiveShow();
        if (escaped && !written) {
            // The go-to-page dialog over the show, as the screen has it.
            HWND dialog = GetActiveWindow();
            auto image = dialog ? headless::CaptureWindow(dialog, false) : nullptr;
            written = image && testkit::writePng(out, testkit::snapshot(*image));
            PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
            return true;
        }
        if (gotoDialog && written && show) {
            headless::PressChord({VK_CONTROL, 'C'});
            return true;
        }
        if (!show) // an error box, or the show is over
            return written ? false : (headless::PressKey(VK_RETURN), true);
        if (show->currentPage < page) {
            headless::PressKey(VK_NEXT);
            return true;
        }
        if (built && show->currentPage == page && show->buildCount) {
            headless::Click(POINT{1, 1}); // the next build step
            return true;
        }
        if (gotoDialog && show->currentPage == page && !escaped) {
            escaped = true;
            headless::PressKey(VK_ESCAPE);
            return true;
        }
        if (built) {
            auto image = show->currentPage == page ? testkit::snapshotDC(show->imageDC) : std::nullopt;
            written = image && testkit::writePng(out, *image);
        } else {
            written = show->currentPage == page && WritePage(show, out);
        }
        headless::PressChord({VK_CONTROL, 'C'});
        return true;
    });
    AppMain(GetModuleHandleA(nullptr), nullptr, argv[3], SW_SHOWNORMAL);
    if (!written) {
        std::fprintf(stderr, "%s: page %u was not shown\n", argv[0], unsigned(page));
        return 1;
    }
    return 0;
}
