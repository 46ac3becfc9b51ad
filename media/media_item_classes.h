// The media item classes behind the MediaItem* functions: the base item,
// visual items (movies and animations), sounds, and the plug-in player that
// sounds and movies share. Only the media code includes this.
#pragma once

#include "media/media_item.h"

#include "platform/win32/types.h"

#include <string>

struct MediaPlugObj;

struct MediaItem {
    // Which file the item plays.
    enum class Source { None, OwnName, Temp, Other };

    MediaItem(const char* fileName, int itemType);
    MediaItem(const MediaItem& source);
    MediaItem& operator=(const MediaItem&) = delete;
    virtual ~MediaItem();

    virtual bool Init() { return true; }
    virtual intptr_t SetProp(WORD code, intptr_t value);
    virtual intptr_t GetProp(WORD code);
    virtual MediaItem* Clone() const = 0;
    virtual bool Draw(HDC, const RECT*, int /*fit*/) { return true; }
    virtual bool Play(HWND parent, int count, const RECT* rect, int mode, HWND target) = 0;
    virtual bool Preview(HWND, const RECT*, LONG /*position*/, HWND) { return false; }
    virtual void Stop(int close, int rewind) = 0;
    virtual void Rewind() = 0;
    virtual bool Open(HWND window, HWND target) = 0;
    virtual bool Close() {
        open = 0;
        return true;
    }
    virtual bool ReadRecord(const BYTE* r, IOStream* stream);
    virtual void WriteRecord(BYTE* r) const;
    virtual LRESULT OnNotify(UINT, WPARAM, LPARAM, int*) { return 0; }
    virtual LRESULT OnEvent(UINT, WPARAM, LPARAM, int*) { return 0; }
    virtual bool GetRect(RECT* out) {
        *out = RECT{};
        return true;
    }
    virtual bool SetSize(SIZE) { return true; }
    virtual bool IsVisual() const { return false; }
    virtual bool KeepLastFrame(int) { return false; }
    virtual bool CopyFrom(const MediaItem*) { return true; }

    bool HasFile() const { return playPath() && *playPath(); }
    // Stops the other current items and opens this one when needed.
    bool EnsureOpen(HWND window, HWND target);
    const char* playPath() const;
    void setName(const char* s);
    // The item is unusable: posted once, not at every repaint.
    void missing();
    intptr_t embed(intptr_t value);

    int type;
    Source play = Source::OwnName;
    std::string other; // the temporary or given play path
    char name[MEDIA_NAME_SIZE] = {};
    LONG stamp = 0;
    int embedded = 0;
    int reserved = 0;
    HWND parent = nullptr;
    int open = 0;
    intptr_t player = 0;
    int count = 1;
    int wait = 0;
    int phase = 1;
    int loop = 0;
    HWND target = nullptr;
    bool missingPosted = false;
    bool silent = false; // a sound on a machine without sound output
};

struct MediaVisualItem : MediaItem {
    MediaVisualItem(const char* fileName, int itemType, int displayOption)
        : MediaItem(fileName, itemType), display(displayOption) {}
    MediaVisualItem(const MediaVisualItem& s)
        : MediaItem(s), speed(s.speed), display(s.display), reservedV(s.reservedV),
          endMode(s.endMode), option12(s.option12) {}

    intptr_t SetProp(WORD code, intptr_t value) override;
    intptr_t GetProp(WORD code) override;
    bool Close() override;
    bool ReadRecord(const BYTE* r, IOStream* stream) override;
    void WriteRecord(BYTE* r) const override;
    bool IsVisual() const override { return true; }
    // The first frame as a packed bitmap (the movie kit's), or null.
    virtual const void* GetFrameImage(HDC dc, int flag) = 0;
    // Draws a packed bitmap into the rectangle (the whole screen without one).
    static bool DrawPackedBitmap(HDC dc, const void* image, const RECT* rect, int fit);

    int speed = 0;
    int display;
    int reservedV = 0;
    const void* frameImage = nullptr; // belongs to the movie kit
    int hasPlayed = 0;
    int endMode = 0;
    int option12 = 1;
    HWND lastFrameWindow = nullptr;
};

// One plug-in object on the player's side.
struct MediaPlugObj {
    HWND window = nullptr;
    DWORD id = 0;
    int shown = 0;
    LONG caps = 0;
    LONG deviceType = 0;
    HWND notifyWindow = nullptr;
    UINT notifyMessage = 0;
    const RECT* displayRect = nullptr; // screen coordinates
};

// What sounds and movies share: one plug-in object and its natural size.
struct MediaPlugPlayer {
    MediaPlugPlayer() = default;
    MediaPlugPlayer(const MediaPlugPlayer& s)
        : sizeKnown(s.sizeKnown), naturalWidth(s.naturalWidth), naturalHeight(s.naturalHeight) {}
    MediaPlugPlayer& operator=(const MediaPlugPlayer&) = delete;
    ~MediaPlugPlayer();

    bool CreatePlugObj(HWND window);
    LONG GetPosition();
    bool DrawIcon(HDC dc, LONG position);
    bool DrawIconAt(HDC dc, const RECT* rect, LONG position);
    bool PlayPlug(HWND window, int count, const RECT* rect);
    bool ShowPlug(HWND window, const RECT* rect, LONG position);
    void StopPlug();
    void RewindPlug();
    bool OpenPlug(const char* path, HWND window, HWND target);
    bool ClosePlug();
    LRESULT OnPlugNotify(UINT message, WPARAM code, LPARAM second, int* done);
    bool IsEndCode(UINT message, WPARAM code, LPARAM second, int* flag);
    bool GetPlugRect(RECT* out);

    int reservedP = 0;
    MediaPlugObj* plug = nullptr;
    int sizeKnown = 0;
    LONG naturalWidth = 0;
    LONG naturalHeight = 0;
    int busy = 0;

private:
    void showVideo();
    void destroyPlugObject();
};

struct MediaAnimItem final : MediaVisualItem {
    explicit MediaAnimItem(const char* fileName)
        : MediaVisualItem(fileName, MEDIA_TYPE_ANIMATION, 1) {}
    MediaAnimItem(const MediaAnimItem& s)
        : MediaVisualItem(s), natural(s.natural), frame(s.frame) {}
    ~MediaAnimItem() override;

    bool Init() override;
    MediaItem* Clone() const override;
    bool Play(HWND parent, int count, const RECT* rect, int mode, HWND target) override;
    void Stop(int close, int rewind) override;
    void Rewind() override {}
    bool Open(HWND window, HWND target) override;
    bool Close() override;
    bool ReadRecord(const BYTE* r, IOStream* stream) override;
    void WriteRecord(BYTE* r) const override;
    bool GetRect(RECT* out) override;
    bool SetSize(SIZE s) override {
        displaySize = s;
        return true;
    }
    bool KeepLastFrame(int code) override;
    bool Draw(HDC dc, const RECT* rect, int fit) override;
    const void* GetFrameImage(HDC dc, int flag) override;

    SIZE displaySize{};
    SIZE natural{};
    RECT frame{};
    int reservedA = 0;
    void* firstFrame = nullptr; // the kit's, freed with its mpFree
    RECT displayRect{};
};

struct MediaVideoItem final : MediaVisualItem, MediaPlugPlayer {
    explicit MediaVideoItem(const char* fileName) : MediaVisualItem(fileName, MEDIA_TYPE_MOVIE, 1) {}
    MediaVideoItem(const MediaVideoItem& s) : MediaVisualItem(s), MediaPlugPlayer(s) {}

    bool Init() override { return CreatePlugObj(parent); }
    MediaItem* Clone() const override;
    intptr_t GetProp(WORD code) override;
    bool Draw(HDC dc, const RECT* rect, int fit) override;
    bool Play(HWND parent, int count, const RECT* rect, int mode, HWND target) override;
    bool Preview(HWND window, const RECT* rect, LONG position, HWND target) override;
    void Stop(int close, int rewind) override;
    void Rewind() override { RewindPlug(); }
    bool Open(HWND window, HWND target) override;
    bool Close() override;
    LRESULT OnNotify(UINT m, WPARAM a, LPARAM b, int* done) override {
        return OnPlugNotify(m, a, b, done);
    }
    LRESULT OnEvent(UINT m, WPARAM a, LPARAM b, int* done) override;
    bool GetRect(RECT* out) override;
    bool CopyFrom(const MediaItem* source) override { return source && plug; }
    const void* GetFrameImage(HDC, int) override { return nullptr; }
};

struct MediaSoundItem final : MediaItem, MediaPlugPlayer {
    explicit MediaSoundItem(const char* fileName) : MediaItem(fileName, MEDIA_TYPE_SOUND) {}
    MediaSoundItem(const MediaSoundItem& s) : MediaItem(s), MediaPlugPlayer(s) {}

    bool Init() override { return CreatePlugObj(parent); }
    MediaItem* Clone() const override;
    intptr_t GetProp(WORD code) override {
        return code == MEDIA_PROP_KIND ? 1 : MediaItem::GetProp(code);
    }
    bool Play(HWND parent, int count, const RECT* rect, int mode, HWND target) override;
    void Stop(int close, int rewind) override;
    void Rewind() override { RewindPlug(); }
    bool Open(HWND window, HWND target) override;
    bool Close() override;
    LRESULT OnNotify(UINT m, WPARAM a, LPARAM b, int* done) override {
        return OnPlugNotify(m, a, b, done);
    }
    bool CopyPlugFrom(const MediaItem* source) { return source && plug; }
};

// A new, initialised copy that took what it copies from `source` (its
// CopyFrom, or the sound's CopyPlugFrom); null when it cannot be made ready.
template <class T, class Copy> T* MediaCloneOf(const T& source, Copy copyFrom) {
    auto* copy = new T(source);
    if (!copy->Init() || !(copy->*copyFrom)(&source)) {
        delete copy;
        return nullptr;
    }
    return copy;
}

// Module state of playback (media_playback.cpp).
MediaItem* MediaCurrentMovie();
MediaItem* MediaCurrentSound();
void MediaSetCurrentMovie(MediaItem* item);
void MediaSetCurrentSound(MediaItem* item);
void MediaDestroyWindows();
HWND MediaCreateWindow(HWND parent, const RECT* rect, int show);
HWND MediaCreatePreviewWindow(const RECT* rect);
HWND MediaWindow();
// The preview window: a window, the marker 1 while a framed animation is
// set up, or null.
HWND MediaPreviewWindow();
void MediaSetPreviewWindow(HWND window);
void MediaSetMediaWindow(HWND window);

// The plug-in and the wave probe (media_plugin.cpp).
bool MediaLoadPlugin();
void MediaUnloadPlugin();
void MediaProbeWaveDevice();
bool MediaWaveProbed();
bool MediaWavePresent();
void MediaResetWaveProbe(); // the next read probes again

// The movie kit (media_movie_kit.cpp).
bool MediaEnsureMovieKit();
void MediaUnloadMovieKit();
