// Plays a movie on the real display for the end-to-end test: a black
// full-screen window, the movie in the rectangle given, repeated until the
// time is up. Prints "PLAYING" once the movie plays.
//
//   media_movie_probe <movie> <left> <top> <seconds>
#include "media/media_item.h"
#include "media/media_playback.h"

#include "shell/registry_paths.h"

#include "libs/mediaplug/media_files_test_support.h"

#include "platform/win32/gdi.h"
#include "platform/win32/kernel.h"
#include "platform/win32/user.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// The players come from the installation root the script names.
HMODULE fromRoot(const char* path) {
    // Only the file name of the requested path is kept: with PGT_ROOT=/opt/show, a request for
    // lib/x.so loads /opt/show/player/x.so. Without the variable the root is the current
    // directory.
    const char* root = std::getenv("PGT_ROOT");
    std::string base = std::filesystem::path(path).filename().string();
    return LoadLibraryA((std::string(root ? root : ".") + "/player/" + base).c_str());
}

// Passes the player's messages on to the media code and paints the uncovered screen black.
// BeginPaint and EndPaint also validate the area; without them WM_PAINT would keep coming.
LRESULT HostProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == MEDIA_WM_NOTIFY || m == MEDIA_WM_EVENT)
        return MediaOnPlayerNotify(m, wp, lp);
    if (m == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(w, &ps);
        FillRect(dc, &ps.rcPaint, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        EndPaint(w, &ps);
        return 0;
    }
    return DefWindowProcA(w, m, wp, lp);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: media_movie_probe <movie> <left> <top> <seconds>\n");
        return 2;
    }
    // Set before the media calls, so that the players they load are looked up through fromRoot.
    AppSetLibraryLoader(&fromRoot);
    MediaRegisterClasses();
    WNDCLASSA wc{};
    wc.lpfnWndProc = HostProc;
    wc.lpszClassName = "MovieProbeHost";
    RegisterClassA(&wc);
    int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
    HWND host = CreateWindowExA(0, "MovieProbeHost", "movie probe", WS_POPUP | WS_VISIBLE, 0, 0,
                                cx, cy, nullptr, nullptr, nullptr, nullptr);
    if (!host) {
        std::fprintf(stderr, "no window\n");
        return 1;
    }
    UpdateWindow(host);
    MediaItem* movie = MediaNewVisualItem(argv[1], MEDIA_TYPE_MOVIE);
    RECT size{};
    if (!movie || !MediaItemGetSize(movie, &size)) {
        std::fprintf(stderr, "the movie cannot be opened\n");
        return 1;
    }
    int left = std::atoi(argv[2]), top = std::atoi(argv[3]);
    // The host has no border and sits at 0,0, so its client coordinates equal the screen's. A 160
    // by 120 movie at 100,50 takes 100,50 to 260,170.
    RECT at{left, top, left + size.right, top + size.bottom};
    MediaItemSetProp(movie, MEDIA_PROP_LOOP, 1);
    if (!MediaItemPlay(host, host, movie, -1, &at, 3)) {
        std::fprintf(stderr, "the movie does not play\n");
        return 1;
    }
    std::printf("PLAYING %d %d\n", int(size.right), int(size.bottom));
    // Output to a pipe is buffered in blocks; without the flush a waiting script would see the
    // line only when the program ends.
    std::fflush(stdout);
    int seconds = std::atoi(argv[4]);
    // Ends early once no movie is active, so a movie that stops does not hold up the run.
    mediatest::pumpUntil([] { return !MediaIsMovieActive(); }, seconds * 1000);
    // Playback stops before the item, the window and the libraries go away.
    MediaStopAll(1);
    MediaItemDestroy(movie);
    DestroyWindow(host);
    MediaUnloadLibraries();
    return 0;
}
