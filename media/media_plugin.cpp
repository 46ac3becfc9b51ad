// Sounds and movies over the media plug-in: its binding, the wave probe
// that decides whether sounds can be heard, the plug-in object each item
// holds, and the two item classes.
#include "media/media_item_classes.h"
#include "media/media_playback.h"

#include "libs/mediaplug/mediaplug.h"
#include "libs/waveprob/waveprob.h"

#include "shell/app_environment.h"
#include "shell/error_queue.h"
#include "shell/registry_paths.h"

#include "platform/win32/kernel.h"
#include "platform/win32/user.h"

namespace {

// Posted both when the library cannot be loaded and when it loads but lacks one of the five
// entries.
constexpr WORD kLibraryMissing = 9437;
constexpr WORD kReservedArg = 1159;

// The module and its five entries form one state: g_plugin is set only after all the entries were
// found, so a loaded g_plugin means that each pointer below can be called.
HMODULE g_plugin = nullptr;
VmpCreateMediaObjProc g_create = nullptr;
VmpDestroyMediaObjProc g_destroy = nullptr;
VmpMediaCmdProc g_cmd = nullptr;
VmpMediaQueryProc g_query = nullptr;
VmpMediaConfigProc g_config = nullptr;

// Whether the probe has run, and what it found. A false g_wavePresent means "no device" only when
// g_waveProbed is true.
bool g_waveProbed = false;
bool g_wavePresent = false;

// Looks up an entry and gives null when the library lacks it. The step through void* lets one
// function pointer type be turned into another.
template <class T> T bind(HMODULE module, const char* name) {
    return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// Values below 32 are error codes in the old Windows loading convention, not handles, so a test
// against null alone would let them through.
bool loaded(HMODULE module) {
    return reinterpret_cast<uintptr_t>(module) >= 32;
}

// Answers 0 without a record, an open object or a loaded plug-in, so callers can ask at any time
// and take 0 as "nothing there".
LONG_PTR query(const MediaPlugObj* p, WORD item, LONG_PTR value = 0) {
    return p && p->id && g_query ? g_query(p->id, item, value) : 0;
}

// Also gives 0 when there is no object to command, which looks the same as success. PlayPlug
// therefore tests the id as well.
LONG_PTR command(const MediaPlugObj* p, WORD cmd, LONG_PTR value = 0) {
    return p && p->id && g_cmd ? g_cmd(p->id, cmd, value) : 0;
}

} // namespace

// Loads the plug-in on first need; later calls return at once. After a failure g_plugin stays
// null, so the next open tries again and posts the error again.
bool MediaLoadPlugin() {
    if (loaded(g_plugin))
        return true;
    HMODULE module = AppLoadComponentLibrary("Player", "vrmedplg.dll");
    // A library's startup code can change the floating-point settings, so the exceptions are
    // masked again after the load, whether or not it worked.
    UtilMaskFPExceptions();
    if (!loaded(module)) {
        ErrPostStr(0, kLibraryMissing, "vrmedplg.dll");
        return false;
    }
    g_create = bind<VmpCreateMediaObjProc>(module, "VmpCreateMediaObj");
    g_destroy = bind<VmpDestroyMediaObjProc>(module, "VmpDestroyMediaObj");
    g_cmd = bind<VmpMediaCmdProc>(module, "VmpMediaCmd");
    g_query = bind<VmpMediaQueryProc>(module, "VmpMediaQuery");
    g_config = bind<VmpMediaConfigProc>(module, "VmpMediaConfig");
    if (!g_create || !g_destroy || !g_cmd || !g_query || !g_config) {
        // A library without the entries cannot play anything.
        FreeLibrary(module);
        // The library has just been freed, so these addresses must not stay behind for query() or
        // command() to call.
        g_create = nullptr;
        g_destroy = nullptr;
        g_cmd = nullptr;
        g_query = nullptr;
        g_config = nullptr;
        ErrPostStr(0, kLibraryMissing, "vrmedplg.dll");
        return false;
    }
    g_plugin = module;
    return true;
}

// Afterwards query() and command() answer 0, and destroyPlugObject() can only forget an id without
// releasing its object. Items should therefore be closed before this runs.
void MediaUnloadPlugin() {
    if (loaded(g_plugin))
        FreeLibrary(g_plugin);
    g_plugin = nullptr;
    g_create = nullptr;
    g_destroy = nullptr;
    g_cmd = nullptr;
    g_query = nullptr;
    g_config = nullptr;
}

void MediaProbeWaveDevice() {
    // Set before anything can fail, so that a missing library also counts as an answer: no device.
    // This function doesn't look at the flag itself; a caller that wants a single probe checks
    // MediaWaveProbed() first.
    g_waveProbed = true;
    g_wavePresent = false;
    HMODULE module = AppLoadComponentLibrary("Player", "WAVEPROB.DLL");
    UtilMaskFPExceptions();
    if (reinterpret_cast<uintptr_t>(module) > 32) {
        if (auto probe = bind<Os2QueryWaveDeviceProc>(module, "Os2QueryWaveDevice"))
            g_wavePresent = probe() != 0;
        // Only the answer is kept, so the library goes at once.
        FreeLibrary(module);
        UtilMaskFPExceptions();
    }
}

bool MediaWaveProbed() {
    return g_waveProbed;
}

bool MediaWavePresent() {
    return g_wavePresent;
}

void MediaResetWaveProbe() {
    g_waveProbed = false;
    g_wavePresent = false;
}

// ---- MediaPlugPlayer -------------------------------------------------------

MediaPlugPlayer::~MediaPlugPlayer() {
    // The plug-in's object goes first, since its id is stored in the record deleted next.
    destroyPlugObject();
    delete plug;
}

// Releases the plug-in's object but keeps the record with its windows and rectangle for the next
// open. Clearing the id makes a second call do nothing.
void MediaPlugPlayer::destroyPlugObject() {
    if (plug && plug->id) {
        if (g_destroy)
            g_destroy(plug->id);
        plug->id = 0;
    }
}

// Replaces the record, releasing the object of an earlier one. No file is opened yet; OpenPlug
// does that and fails when there is no record.
bool MediaPlugPlayer::CreatePlugObj(HWND window) {
    if (plug) {
        destroyPlugObject();
        delete plug;
    }
    plug = new MediaPlugObj;
    plug->window = window;
    return true;
}

LONG MediaPlugPlayer::GetPosition() {
    if (plug && query(plug, VMP_Q_MODE) == VMP_MODE_PLAYING)
        return LONG(query(plug, VMP_Q_STATUS, 2));
    return 0;
}

bool MediaPlugPlayer::DrawIcon(HDC dc, LONG position) {
    command(plug, VMP_CMD_SEEK, position);
    // The plug-in does not draw into a context (it answers -1); the
    // media-kind icons have no pictures here, so nothing is drawn.
    return command(plug, VMP_CMD_DRAW, reinterpret_cast<LONG_PTR>(dc)) == 0;
}

bool MediaPlugPlayer::DrawIconAt(HDC dc, const RECT* rect, LONG position) {
    if (plug)
        plug->displayRect = rect;
    return DrawIcon(dc, position);
}

// Puts the picture's window in place and shows it. PlayPlug and ShowPlug set the rectangle and the
// shown flag just before calling; an item without a picture, such as a sound, stops at the first
// test.
void MediaPlugPlayer::showVideo() {
    if (!plug || !plug->shown || !(plug->caps & VMP_CAP_PICTURE_PRESENT))
        return;
    // Both 0 and -1 mean that there is no picture window.
    auto video = reinterpret_cast<HWND>(query(plug, VMP_Q_VIDEO_WINDOW));
    if (!video || video == reinterpret_cast<HWND>(-1) || !IsWindow(video))
        return;
    bool child = (GetWindowLongA(video, GWL_STYLE) & WS_CHILD) != 0;
    HWND parentWindow = GetParent(video);
    if (child && !parentWindow) {
        parentWindow = plug->window ? plug->window : plug->notifyWindow;
        if (parentWindow)
            SetParent(video, parentWindow);
    }
    RECT r{};
    bool haveRect = plug->displayRect != nullptr;
    if (haveRect)
        r = *plug->displayRect;
    if (parentWindow) {
        plug->window = parentWindow;
        if (haveRect) {
            // The rectangle comes in screen coordinates, but a child window is placed in its
            // parent's. With the parent's client area at 100,50, a corner at 140,80 becomes 40,30.
            POINT a{r.left, r.top}, b{r.right, r.bottom};
            ScreenToClient(parentWindow, &a);
            ScreenToClient(parentWindow, &b);
            r = RECT{a.x, a.y, b.x, b.y};
        }
    }
    RECT own{};
    GetWindowRect(video, &own);
    int w = own.right - own.left, h = own.bottom - own.top;
    // A video is stretched to the rectangle, or keeps its size at the parent's corner when none
    // was given. Other devices keep their size in both cases.
    if (plug->deviceType == VMP_DEVICE_VIDEO) {
        if (haveRect)
            MoveWindow(video, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
        else
            MoveWindow(video, 0, 0, w, h, TRUE);
    } else {
        // Centres the window on the rectangle, rounding half its size up. For a rectangle from 0
        // to 100 and a window 33 wide, x = 50 - 17 = 33.
        int x = (r.left + r.right) / 2 - (w + 1) / 2, y = (r.top + r.bottom) / 2 - (h + 1) / 2;
        SetWindowPos(video, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (plug->caps & VMP_CAP_PICTURE)
        ShowWindow(video, SW_SHOW);
}

bool MediaPlugPlayer::PlayPlug(HWND, int n, const RECT* rect) {
    if (!plug)
        return false;
    // While this is set stopItem() does nothing, so a stop that arrives during the play call
    // cannot close the object in use here.
    busy = 1;
    // The plug-in takes 0 as "repeat until stopped", so a count of -1 becomes 0, while 3 stays 3.
    g_config(plug->id, 1, n < 0 ? 0 : n);
    plug->displayRect = rect;
    plug->shown = 1;
    // Placed before the play command, so that the picture doesn't start out in the wrong spot.
    showVideo();
    LONG_PTR rc = command(plug, VMP_CMD_PLAY);
    auto video = reinterpret_cast<HWND>(query(plug, VMP_Q_VIDEO_WINDOW));
    if (video && video != reinterpret_cast<HWND>(-1) && IsWindow(video))
        SetFocus(video);
    busy = 0;
    return plug->id && rc == 0;
}

// Shows the picture without a play command. The position is not used, and the answer is true even
// if there was no picture to show.
bool MediaPlugPlayer::ShowPlug(HWND, const RECT* rect, LONG) {
    if (!plug)
        return false;
    plug->displayRect = rect;
    plug->shown = 1;
    showVideo();
    return true;
}

void MediaPlugPlayer::StopPlug() {
    command(plug, VMP_CMD_STOP);
}

void MediaPlugPlayer::RewindPlug() {
    command(plug, VMP_CMD_SEEK, 1);
}

bool MediaPlugPlayer::OpenPlug(const char* path, HWND window, HWND targetWindow) {
    if (!targetWindow)
        targetWindow = MediaWindow();
    else
        targetWindow = window ? window : targetWindow;
    if (!plug)
        return false;
    plug->notifyWindow = targetWindow;
    plug->notifyMessage = MEDIA_WM_NOTIFY;
    plug->window = window;
    if (!MediaLoadPlugin())
        return false;
    // One record holds one id, so an object from an earlier open must be released before the id is
    // overwritten.
    destroyPlugObject();
    HWND parentWindow = plug->window ? plug->window
                        : plug->notifyWindow ? plug->notifyWindow
                                             : GetActiveWindow();
    if (!parentWindow)
        return false;
    plug->id = g_create(path, 0, kReservedArg, parentWindow, plug->notifyWindow,
                        WORD(MEDIA_WM_NOTIFY));
    if (!plug->id)
        return false;
    // The plug-in can return an object whose file did not open. It is released here, so that a
    // failed open leaves the id at 0.
    if (query(plug, VMP_Q_OPEN) == 0) {
        destroyPlugObject();
        return false;
    }
    // Read once per open; showVideo() and GetPlugRect() use these stored values.
    plug->caps = LONG(query(plug, VMP_Q_CAPS));
    plug->deviceType = LONG(query(plug, VMP_Q_DEVTYPE));
    return true;
}

bool MediaPlugPlayer::ClosePlug() {
    command(plug, VMP_CMD_STOP);
    destroyPlugObject();
    return true;
}

// An end releases the object, so the open query below answers 0 and done is set. Other notices
// leave done alone while the file is still open.
LRESULT MediaPlugPlayer::OnPlugNotify(UINT, WPARAM code, LPARAM, int* done) {
    if (!plug)
        return 0;
    LRESULT result = 0;
    if (code == VMP_NOTIFY_ENDED) {
        destroyPlugObject();
        result = 1;
    }
    if (query(plug, VMP_Q_OPEN))
        return result;
    *done = 1;
    // The picture's window is gone by now, so the window beneath is repainted at once.
    if (plug->window && IsWindow(plug->window)) {
        InvalidateRect(plug->window, nullptr, TRUE);
        UpdateWindow(plug->window);
    }
    return result;
}

// The answer comes through flag, which is set to 1 but never cleared, so the caller must start it
// at 0.
bool MediaPlugPlayer::IsEndCode(UINT, WPARAM code, LPARAM, int* flag) {
    if (plug && code == VMP_NOTIFY_ENDED)
        *flag = 1;
    return false;
}

bool MediaPlugPlayer::GetPlugRect(RECT* out) {
    // Once measured, the size is answered without the plug-in, which also works while the item is
    // closed.
    if (sizeKnown) {
        *out = RECT{0, 0, naturalWidth, naturalHeight};
        return true;
    }
    LONG w = 0, h = 0;
    if (plug && (plug->caps & VMP_CAP_PICTURE_PRESENT)) {
        // Width in the low 16 bits, height in the next 16: 320 by 240 arrives as 0x00F00140.
        LONG_PTR packed = query(plug, VMP_Q_NATURAL_SIZE);
        w = LONG(packed & 0xFFFF);
        h = LONG((packed >> 16) & 0xFFFF);
    }
    // Without a picture size the media-kind icon's would do; it has none.
    if (w == 0 && h == 0)
        return false;
    *out = RECT{0, 0, w, h};
    return true;
}

// ---- What sounds and movies do alike ------------------------------------------

namespace {

// Does nothing while the item is open, even if other windows are passed. The item and the player
// are two sides of the same object.
bool openItem(MediaItem* item, MediaPlugPlayer* p, HWND window, HWND targetWindow) {
    if (item->open)
        return true;
    item->open = item->HasFile() && p->OpenPlug(item->playPath(), window, targetWindow) ? 1 : 0;
    return item->open != 0;
}

// `current` makes the item the current sound or movie.
bool playItem(MediaItem* item, MediaPlugPlayer* p, HWND window, const RECT* rect,
              HWND targetWindow, void (*current)(MediaItem*)) {
    // A looping item ignores its count and passes 0, which plays until stopped.
    int n = item->loop ? 0 : item->count;
    if (!item->EnsureOpen(window, targetWindow)) {
        current(nullptr);
        return false;
    }
    item->parent = window;
    item->target = targetWindow;
    current(item);
    if (!p->PlayPlug(window, n, rect)) {
        // A show waiting for this item would wait forever.
        item->Close();
        return false;
    }
    return true;
}

// Closing wins over rewinding; with neither, the item stays open where it stopped.
void stopItem(MediaItem* item, MediaPlugPlayer* p, int close, int rewind) {
    if (p->busy)
        return;
    p->StopPlug();
    if (close)
        item->Close();
    else if (rewind)
        item->Rewind();
}

} // namespace

// ---- Sounds ----------------------------------------------------------------

MediaItem* MediaSoundItem::Clone() const {
    return MediaCloneOf(*this, &MediaSoundItem::CopyPlugFrom);
}

bool MediaSoundItem::Open(HWND window, HWND targetWindow) {
    return openItem(this, this, window, targetWindow);
}

// The two unnamed numbers are not used here: how often the sound plays comes from the item's own
// loop and count.
bool MediaSoundItem::Play(HWND window, int, const RECT* rect, int, HWND targetWindow) {
    return playItem(this, this, window, rect, targetWindow, MediaSetCurrentSound);
}

void MediaSoundItem::Stop(int close, int rewind) {
    stopItem(this, this, close, rewind);
}

bool MediaSoundItem::Close() {
    ClosePlug();
    open = 0;
    // Closing some other sound must not clear the one that is playing.
    if (MediaCurrentSound() == this)
        MediaSetCurrentSound(nullptr);
    return true;
}

// ---- Movies ----------------------------------------------------------------

MediaItem* MediaVideoItem::Clone() const {
    return MediaCloneOf(*this, &MediaVideoItem::CopyFrom);
}

intptr_t MediaVideoItem::GetProp(WORD code) {
    return code == MEDIA_PROP_SIZE_KNOWN ? sizeKnown : MediaVisualItem::GetProp(code);
}

bool MediaVideoItem::Open(HWND window, HWND targetWindow) {
    if (open)
        return true;
    if (!openItem(this, this, window, targetWindow))
        return false;
    RECT r{};
    // Without a picture size the rectangle stays empty, so the natural size becomes 0 by 0 and
    // counts as unknown.
    sizeKnown = GetPlugRect(&r) ? 1 : 0;
    naturalWidth = r.right - r.left;
    naturalHeight = r.bottom - r.top;
    parent = window;
    target = targetWindow;
    return true;
}

bool MediaVideoItem::Play(HWND window, int, const RECT* rect, int, HWND targetWindow) {
    if (!playItem(this, this, window, rect, targetWindow, MediaSetCurrentMovie))
        return false;
    // Draw() checks this to tell a movie not yet played from one whose end mode applies.
    hasPlayed = 1;
    return true;
}

// Opens the movie if needed and leaves it open with its picture showing. It does not become the
// current movie.
bool MediaVideoItem::Preview(HWND window, const RECT* rect, LONG position, HWND targetWindow) {
    if (!EnsureOpen(window, targetWindow))
        return false;
    return ShowPlug(window, rect, position);
}

void MediaVideoItem::Stop(int close, int rewind) {
    stopItem(this, this, close, rewind);
}

bool MediaVideoItem::Close() {
    ClosePlug();
    return MediaVisualItem::Close();
}

// At the end the movie is rewound rather than closed, and the caller learns of it through both
// done and the result of 1.
LRESULT MediaVideoItem::OnEvent(UINT message, WPARAM a, LPARAM b, int* done) {
    int ended = 0;
    IsEndCode(message, a, b, &ended);
    if (ended) {
        Rewind();
        *done = 1;
    }
    return ended;
}

bool MediaVideoItem::GetRect(RECT* out) {
    if (sizeKnown)
        return GetPlugRect(out);
    bool opened = false;
    if (!open) {
        if (!Open(nullptr, nullptr)) {
            // Clears what the failed open may have left behind; the caller gets an empty
            // rectangle.
            Close();
            *out = RECT{};
            return false;
        }
        opened = true;
    }
    bool ok = GetPlugRect(out);
    // Opened only to be measured: a play opens it again for its own
    // windows, so that its end reaches them.
    if (opened)
        Close();
    return ok;
}

bool MediaVideoItem::Draw(HDC dc, const RECT* rect, int) {
    LONG position = 1;
    // After a play, end mode 0 draws nothing and still counts as success, and mode 2 draws at the
    // player's position. Otherwise position 1, the start, is drawn.
    if (hasPlayed) {
        if (endMode == 0)
            return true;
        if (endMode == 2)
            position = GetPosition();
    }
    bool wasOpen = open != 0;
    if (!wasOpen && !EnsureOpen(nullptr, nullptr))
        return false;
    bool ok = DrawIconAt(dc, rect, position);
    // A movie opened just for this drawing is closed again, while one that was already open is
    // left as it was.
    if (!wasOpen)
        Close();
    return ok;
}
