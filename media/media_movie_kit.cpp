// Animation items over the movie kit: the kit is bound at the first
// animation item from the "Player" directory and drives one presentation
// per open item, exchanging its settings as one player-data record.
#include "media/media_movie_kit.h"

#include "media/media_item_classes.h"
#include "media/media_playback.h"

#include "shell/app_environment.h"
#include "shell/error_queue.h"
#include "shell/file_system.h"
#include "shell/geometry_utils.h"
#include "shell/registry_paths.h"

#include "platform/win32/gdi.h"
#include "platform/win32/kernel.h"
#include "platform/win32/user.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Null while no show has published its page copy; KeepLastFrame then skips the copying.
HDC gShowMemDC = nullptr;

namespace {

// Posted in two cases: the library did not load, or it loaded but lacks one of the nine entries.
constexpr WORD kLibraryMissing = 9437;
const char kKitFile[] = "gdmpos2.dll";

// One kit serves all animation items. The handle and the nine entries below are filled together by
// loadKit and cleared together by MediaUnloadMovieKit.
HMODULE g_kit = nullptr;
// Set once the library has loaded. Open makes this directory current while the kit creates a
// presentation.
std::string g_kitDir;
MpCreatePresentation g_create = nullptr;
MpKillPresentation g_kill = nullptr;
MpLoadMovie g_load = nullptr;
MpPlayMovie g_play = nullptr;
MpStopMovie g_stop = nullptr;
MpGetPlayerData g_getData = nullptr;
MpSetPlayerData g_setData = nullptr;
MpGetActor g_getActor = nullptr;
MpFree g_free = nullptr;

// By the old Windows convention, a library handle below 32 is an error code and not a module. Null
// falls under the same test.
bool kitLoaded() {
    return reinterpret_cast<uintptr_t>(g_kit) >= 32;
}

// Gives null for a name the library does not export. Nothing checks T against the real function,
// so each type in the header must match its entry exactly.
template <class T> T bind(const char* name) {
    return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(g_kit, name)));
}

// The current directory, saved whole and put back.
class CurrentDir {
public:
    CurrentDir() {
        char buffer[4096] = "";
        FSGetCurDir(buffer, sizeof buffer);
        m_saved = buffer;
    }
    ~CurrentDir() {
        // An empty string means the directory could not be read at the start, so there is nothing
        // to go back to.
        if (!m_saved.empty())
            FSSetCurDir(m_saved.c_str());
    }
    // A copy would restore the directory a second time, at some later moment.
    CurrentDir(const CurrentDir&) = delete;
    CurrentDir& operator=(const CurrentDir&) = delete;

private:
    std::string m_saved;
};

// Fields such as 0x10A are not 4-byte aligned, so values go through memcpy and not through a cast
// pointer. The caller keeps the offset in range: the last field, 0x176, is 374, and its four bytes
// end exactly at 378.
void put32(BYTE* d, int at, int32_t v) {
    std::memcpy(d + at, &v, 4);
}
int32_t get32(const BYTE* d, int at) {
    int32_t v;
    std::memcpy(&v, d + at, 4);
    return v;
}
void put16(BYTE* d, int at, uint16_t v) {
    std::memcpy(d + at, &v, 2);
}

bool loadKit() {
    char dir[4096] = "";
    {
        // Lives only in this inner block, so the old directory is back before any error is posted.
        CurrentDir keep;
        PathFindInstallFile(dir, "Player", kKitFile);
        // Windows also searches the current directory for libraries, so this lets the kit find
        // others that lie beside it.
        if (dir[0])
            FSSetCurDir(dir);
        g_kit = AppLoadComponentLibrary("Player", kKitFile);
    }
    // Runs whether or not the load worked, since a library's start-up code can change the
    // floating-point control state.
    UtilMaskFPExceptions();
    if (!kitLoaded()) {
        // Turns an error code below 32 into a plain null.
        g_kit = nullptr;
        std::string path = std::string(dir) + "\\" + kKitFile;
        if (path.size() > 255)
            path.resize(255);
        ErrPostStr(0, kLibraryMissing, path.c_str());
        return false;
    }
    g_kitDir = dir;
    g_create = bind<MpCreatePresentation>("mpCreatePresentation");
    g_kill = bind<MpKillPresentation>("mpKillPresentation");
    g_load = bind<MpLoadMovie>("mpLoadMovie");
    g_play = bind<MpPlayMovie>("mpPlayMovie");
    g_stop = bind<MpStopMovie>("mpStopMovie");
    g_getData = bind<MpGetPlayerData>("mpGetPlayerData");
    g_setData = bind<MpSetPlayerData>("mpSetPlayerData");
    g_getActor = bind<MpGetActor>("mpGetActor");
    g_free = bind<MpFree>("mpFree");
    // All or nothing: later code tests only kitLoaded before calling most entries, so a partly
    // bound kit must not stay loaded.
    if (!g_create || !g_kill || !g_load || !g_play || !g_stop || !g_getData || !g_setData ||
        !g_getActor || !g_free) {
        // A kit without its entries cannot be driven.
        MediaUnloadMovieKit();
        ErrPostStr(0, kLibraryMissing, kKitFile);
        return false;
    }
    return true;
}

} // namespace

// Cheap once the kit is loaded. After a failure nothing is remembered, so the next call searches
// again and posts its message again.
bool MediaEnsureMovieKit() {
    return kitLoaded() || loadKit();
}

// Also runs on a kit with missing entries. Stop, Close and the destructor test the entry they
// need, so an item that outlives the kit makes no call through a null pointer.
void MediaUnloadMovieKit() {
    if (kitLoaded())
        FreeLibrary(g_kit);
    g_kit = nullptr;
    g_create = nullptr;
    g_kill = nullptr;
    g_load = nullptr;
    g_play = nullptr;
    g_stop = nullptr;
    g_getData = nullptr;
    g_setData = nullptr;
    g_getActor = nullptr;
    g_free = nullptr;
}

// The image came from the kit's g_getActor, so it must go back through the kit's own g_free and
// not through delete or free.
MediaAnimItem::~MediaAnimItem() {
    if (firstFrame && g_free)
        g_free(firstFrame);
    firstFrame = nullptr;
    frameImage = nullptr; // the same image: not freed twice
}

bool MediaAnimItem::Init() {
    // Without the kit the item stays on its page with its label, unusable.
    if (!MediaItem::Init())
        return false;
    // Opening without a window lets the first frame be fetched early. Neither result is checked,
    // because only a failure of the base Init makes the item fail.
    if (MediaEnsureMovieKit()) {
        Open(nullptr, nullptr);
        GetFrameImage(nullptr, 0);
    }
    return true;
}

MediaItem* MediaAnimItem::Clone() const {
    MediaAnimItem* copy = MediaCloneOf(*this, &MediaAnimItem::CopyFrom);
    // Close zeroes the copy's player, so the clone does not go on using a presentation carried
    // over by the copying.
    if (copy)
        copy->Close();
    return copy;
}

// Creates the presentation if needed, hands over the settings, then loads the file. If a later
// step fails, the player is kept and the next Open reuses it; open is set only after a successful
// load.
bool MediaAnimItem::Open(HWND window, HWND) {
    if (!kitLoaded() && !MediaEnsureMovieKit())
        return false;
    if (!HasFile())
        return false;
    // An open item keeps the settings it was opened with; Play writes its own window and placement
    // afterwards.
    if (open)
        return true;
    if (!player) {
        CurrentDir keep;
        if (!g_kitDir.empty())
            FSSetCurDir(g_kitDir.c_str());
        player = g_create(GetModuleHandleA(nullptr));
    }
    if (!player)
        return false;
    BYTE data[MOVIE_PLAYER_DATA_SIZE] = {};
    // Reads the kit's current record first, so fields not set below go back unchanged.
    g_getData(player, data, MOVIE_PLAYER_DATA_SIZE);
    // The field has 32 bits, which is enough because Windows handles carry no more than 32
    // significant bits, even in a 64-bit process.
    put32(data, MPD_WINDOW, int32_t(reinterpret_cast<uintptr_t>(window)));
    for (int i = 0; i < 4; ++i)
        put32(data, MPD_PLACEMENT + 4 * i, 0);
    put16(data, MPD_EVENT_MESSAGE, MOVIE_EVENT_MESSAGE);
    put32(data, MPD_OPENED_1, 1);
    put32(data, MPD_OPENED_0, 0);
    put32(data, MPD_PLAY_1, 1);
    int32_t rw = 0, rh = 0;
    int32_t fw = frame.right - frame.left, fh = frame.bottom - frame.top;
    bool framed = MediaPreviewWindow() != nullptr;
    bool asIs = displaySize.cx == 0 || displaySize.cy == 0 ||
                (fw == displaySize.cx && fh == displaySize.cy);
    // Asks for a scaled movie when the display size differs from the frame and there is no preview
    // window. With natural and frame size 320 by 240 and a display size of 1600 by 480, sx is 5
    // capped to 4 and sy is 2, so the request is 1280 by 480.
    if (!framed && !asIs && fw != 0 && fh != 0) {
        double sx = std::min(double(displaySize.cx) / fw, 4.0);
        double sy = std::min(double(displaySize.cy) / fh, 3.0);
        rw = int32_t(natural.cx * sx);
        rh = int32_t(natural.cy * sy);
        // Differences under 7 pixels in total count as none: 322 by 243 against 320 by 240 gives 2
        // + 3 = 5, so the request is dropped and the display size cleared.
        if ((rw != 0 || rh != 0) &&
            std::abs(displaySize.cx - fw) + std::abs(displaySize.cy - fh) < 7) {
            displaySize = SIZE{0, 0};
            rw = rh = 0;
        }
    }
    put32(data, MPD_REQUEST_W, rw);
    put32(data, MPD_REQUEST_H, rh);
    if (!g_setData(player, data, MOVIE_PLAYER_DATA_SIZE))
        return false;
    if (!g_load(player, playPath()))
        return false;
    open = 1;
    return true;
}

bool MediaAnimItem::Play(HWND window, int n, const RECT* rect, int mode, HWND targetWindow) {
    parent = window;
    target = targetWindow;
    // Only mode 3 plays at the item's display size. Other modes clear it just for the Open call,
    // and both outcomes put it back.
    SIZE kept = displaySize;
    if (mode != 3)
        displaySize = SIZE{0, 0};
    if (!Open(window, nullptr)) {
        displaySize = kept;
        MediaSetCurrentMovie(nullptr);
        return false;
    }
    displaySize = kept;
    // Translates the play count for the kit: 1 becomes 0, -1 and below become 1 for endless play,
    // and 3 becomes -2, the negated number of repeats. A count of 0 also gives 1.
    int32_t repeat = n == 1 ? 0 : n <= -1 ? 1 : 1 - n;
    BYTE data[MOVIE_PLAYER_DATA_SIZE] = {};
    g_getData(player, data, MOVIE_PLAYER_DATA_SIZE);
    put32(data, MPD_PLAY_1, 1);
    int32_t x = rect ? rect->left : 0, y = rect ? rect->top : 0;
    int32_t nw = get32(data, MPD_NATURAL_W), nh = get32(data, MPD_NATURAL_H);
    // The placement is the movie's rectangle shifted by the target's corner. For a 320 by 240
    // movie and a corner at (100, 50) it is -100, -50, 220, 190.
    put32(data, MPD_PLACEMENT, -x);
    put32(data, MPD_PLACEMENT + 4, -y);
    put32(data, MPD_PLACEMENT + 8, nw - x);
    put32(data, MPD_PLACEMENT + 12, nh - y);
    put32(data, MPD_WINDOW, int32_t(reinterpret_cast<uintptr_t>(window)));
    put32(data, MPD_DISPLAY_OPTION, display);
    put32(data, MPD_REPEAT, repeat);
    // Speeds other than 1 and 3 give the middle value 20, including the 0 of an item that had no
    // speed set.
    put16(data, MPD_SPEED, speed == 1 ? 10 : speed == 3 ? 30 : 20);
    g_setData(player, data, MOVIE_PLAYER_DATA_SIZE);
    if (window)
        ShowWindow(window, SW_SHOWNORMAL);
    // Registered before the start, so the item is already the current movie while g_play runs; a
    // refused start takes that back and closes the item.
    MediaSetCurrentMovie(this);
    if (!g_play(player, 1, 0)) {
        MediaSetCurrentMovie(nullptr);
        Close();
    }
    return true;
}

void MediaAnimItem::Stop(int close, int) {
    if (player && g_stop)
        g_stop(player);
    if (close)
        Close();
}

// Player and open flag are handled separately, because a failed load leaves a player behind on an
// item that was never open. The handle is zeroed so a second Close does not kill it again.
bool MediaAnimItem::Close() {
    if (player && g_kill)
        g_kill(player);
    player = 0;
    if (open)
        MediaVisualItem::Close();
    return true;
}

// out is also an input: four values of -1 ask for the movie's natural size. A display rectangle
// found earlier answers first, without asking the kit.
bool MediaAnimItem::GetRect(RECT* out) {
    if (displayRect.right != displayRect.left && displayRect.bottom != displayRect.top) {
        *out = displayRect;
        return true;
    }
    if (!open && !Open(nullptr, nullptr)) {
        // Unusable: the size its record keeps still places it.
        *out = RECT{0, 0, natural.cx, natural.cy};
        return false;
    }
    BYTE data[MOVIE_PLAYER_DATA_SIZE] = {};
    g_getData(player, data, MOVIE_PLAYER_DATA_SIZE);
    if (out->left == -1 && out->top == -1 && out->right == -1 && out->bottom == -1) {
        *out = RECT{0, 0, get32(data, MPD_NATURAL_W), get32(data, MPD_NATURAL_H)};
        return true;
    }
    RECT r{get32(data, MPD_DISPLAY_RECT), get32(data, MPD_DISPLAY_RECT + 4),
           get32(data, MPD_DISPLAY_RECT + 8), get32(data, MPD_DISPLAY_RECT + 12)};
    *out = r;
    displayRect = r;
    // Fills only what is still empty, so a frame or natural size read from the record is not
    // overwritten by the kit's values.
    if (frame.left == 0 && frame.right == 0)
        frame = r;
    if (natural.cx == 0)
        natural = SIZE{get32(data, MPD_NATURAL_W), get32(data, MPD_NATURAL_H)};
    return true;
}

// Fetched once and then kept. The item owns the image, so callers must not free it, and without a
// player there is nothing to fetch.
const void* MediaAnimItem::GetFrameImage(HDC, int) {
    if (firstFrame)
        return firstFrame;
    if (player && g_getActor) {
        firstFrame = g_getActor(player, GetSysColor(15), 1);
        return firstFrame;
    }
    return nullptr;
}

// Works once for each window noted in lastFrameWindow, and only with end mode 2.
bool MediaAnimItem::KeepLastFrame(int) {
    if (endMode != 2 || !lastFrameWindow)
        return false;
    // Gives the window the chance to realize its palette before its pixels are copied.
    SendMessageA(lastFrameWindow, WM_QUERYNEWPALETTE, 0, 0);
    HWND media = MediaWindow();
    if (media && IsWindow(media) && gShowMemDC) {
        RECT r{};
        GetWindowRect(media, &r);
        HDC dc = GetDC(media);
        // The page copy is addressed in screen coordinates, so the picture lands where the window
        // stood.
        BitBlt(gShowMemDC, r.left, r.top, r.right - r.left, r.bottom - r.top, dc, 0, 0, SRCCOPY);
        ReleaseDC(media, dc);
    }
    lastFrameWindow = nullptr;
    return true;
}

bool MediaAnimItem::Draw(HDC dc, const RECT* rect, int fit) {
    const void* image = frameImage;
    if (!image) {
        // The result can be ignored: if opening fails and no frame was fetched before,
        // GetFrameImage returns null and the next test ends the drawing.
        Open(nullptr, nullptr);
        image = GetFrameImage(dc, 1);
    }
    if (!image)
        return false;
    frameImage = image;
    return DrawPackedBitmap(dc, image, rect, fit);
}

bool MediaVisualItem::DrawPackedBitmap(HDC dc, const void* image, const RECT* rect, int fit) {
    const auto* header = static_cast<const BITMAPINFOHEADER*>(image);
    int bits = header->biBitCount;
    // A packed bitmap holds header, colour table and pixels in one block. With 8 bits the table
    // has 256 entries of 4 bytes, so after a 40-byte header the pixels start at 1064; from 24 bits
    // up there is no table.
    size_t colours = bits >= 24 ? 0 : size_t(1) << bits;
    const BYTE* pixels = static_cast<const BYTE*>(image) + header->biSize + colours * 4;
    int w = int16_t(header->biWidth), h = int16_t(header->biHeight);
    RECT place = rect ? *rect
                      : RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    RECT to = place;
    int pw = place.right - place.left, ph = place.bottom - place.top;
    // With fit, an image too large for the place is shrunk in proportion and a smaller one is
    // centred unscaled: 100 by 50 in 300 by 200 starts at (100, 75). Without fit it is stretched
    // over the whole place.
    if (fit) {
        if (w > pw || h > ph) {
            RECT shape{0, 0, w, h};
            GeoFitRectAspect(&shape, &place, &to);
        } else {
            to.left = place.left + (pw - w) / 2;
            to.top = place.top + (ph - h) / 2;
            to.right = to.left + w;
            to.bottom = to.top + h;
        }
    }
    StretchDIBits(dc, to.left, to.top, to.right - to.left, to.bottom - to.top, 0, 0, w,
                  std::abs(h), pixels, reinterpret_cast<const BITMAPINFO*>(image), DIB_RGB_COLORS,
                  SRCCOPY);
    return true;
}
