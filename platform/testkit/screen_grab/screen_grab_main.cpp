// Grabs the whole X screen as fast as the server hands it out, for the
// end-to-end tests that must see what a user sees while something moves.
//
//   screen_grab <milliseconds> <last.png>
//
// Grabs for the given time (after printing "GRABBING"), then reports on
// stdout one line:
//   grabs G changes C first F last L distinct D
// G pictures were taken; C of them differed from the one before; the first
// change came F ms and the last L ms after the start; D distinct pictures
// were seen from the first change to the last (both included). The last
// picture is written to last.png. Exit 1 when the display cannot be read.
#include "platform/testkit/png_snapshot.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string_view>
#include <vector>

namespace {

uint64_t HashOf(const XImage* img) {
    // FNV-1a over the rows; the pad bytes beyond each row are left out.
    uint64_t h = 1469598103934665603ull;
    const size_t row = size_t(img->width) * 4;
    for (int y = 0; y < img->height; ++y) {
        const auto* p = reinterpret_cast<const unsigned char*>(img->data) + size_t(y) * img->bytes_per_line;
        for (size_t i = 0; i < row; i += 4) {
            h = (h ^ (p[i] | (p[i + 1] << 8) | (p[i + 2] << 16))) * 1099511628211ull;
        }
    }
    return h;
}

testkit::Image ImageOf(const XImage* img) {
    testkit::Image out;
    out.width = img->width;
    out.height = img->height;
    out.pixels.resize(size_t(img->width) * img->height);
    for (int y = 0; y < img->height; ++y)
        for (int x = 0; x < img->width; ++x)
            out.pixels[size_t(y) * img->width + x] = uint32_t(XGetPixel(const_cast<XImage*>(img), x, y)) & 0xFFFFFF;
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: screen_grab <milliseconds> <last.png>\n");
        return 2;
    }
    const long ms = std::strtol(argv[1], nullptr, 10);
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "screen_grab: no X display to grab\n");
        return 1;
    }
    const int screen = DefaultScreen(dpy);
    const Window root = RootWindow(dpy, screen);
    const int w = DisplayWidth(dpy, screen), h = DisplayHeight(dpy, screen);
    if (!XShmQueryExtension(dpy) || DefaultDepth(dpy, screen) != 24) {
        std::fprintf(stderr, "screen_grab: the display needs MIT-SHM and a 24-bit screen\n");
        return 1;
    }
    XShmSegmentInfo shm{};
    XImage* img = XShmCreateImage(dpy, DefaultVisual(dpy, screen), 24, ZPixmap, nullptr, &shm, w, h);
    if (!img) {
        std::fprintf(stderr, "screen_grab: no shared image\n");
        return 1;
    }
    shm.shmid = shmget(IPC_PRIVATE, size_t(img->bytes_per_line) * h, IPC_CREAT | 0600);
    shm.shmaddr = img->data = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
    shm.readOnly = False;
    XShmAttach(dpy, &shm);
    XSync(dpy, False);
    shmctl(shm.shmid, IPC_RMID, nullptr);

    std::printf("GRABBING\n");
    std::fflush(stdout);
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    auto since = [&] {
        return long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
    };
    struct Grab {
        long at;
        uint64_t hash;
    };
    std::vector<Grab> grabs;
    while (since() < ms) {
        if (!XShmGetImage(dpy, root, img, 0, 0, AllPlanes)) {
            std::fprintf(stderr, "screen_grab: the screen could not be read\n");
            return 1;
        }
        grabs.push_back(Grab{since(), HashOf(img)});
    }
    long first = -1, last = -1;
    size_t firstIndex = 0, lastIndex = 0;
    int changes = 0;
    for (size_t i = 1; i < grabs.size(); ++i) {
        if (grabs[i].hash == grabs[i - 1].hash)
            continue;
        ++changes;
        if (first < 0) {
            first = grabs[i].at;
            firstIndex = i;
        }
        last = grabs[i].at;
        lastIndex = i;
    }
    std::set<uint64_t> distinct;
    if (first >= 0)
        for (size_t i = firstIndex; i <= lastIndex; ++i)
            distinct.insert(grabs[i].hash);
    std::printf("grabs %zu changes %d first %ld last %ld distinct %zu\n", grabs.size(), changes, first,
                last, distinct.size());
    bool written = testkit::writePng(argv[2], ImageOf(img));
    XShmDetach(dpy, &shm);
    XDestroyImage(img);
    shmdt(shm.shmaddr);
    XCloseDisplay(dpy);
    return written ? 0 : 1;
}
