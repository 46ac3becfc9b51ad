/*
 * Implements the media items' shared state, their properties and their storage in records 707 and
 * 708. The MediaItem* functions check for null and then call the item's virtual methods; each
 * class handles its own property codes and record fields and passes the rest to its base. What an
 * item plays is decided by its play source: its own name, a shared temporary file, a path given
 * from outside, or nothing. An item playing a temporary file holds one counted use of it, taken
 * when embedding, reading or cloning and given back by the destructor. Saving relies on
 * MediaResetEmbedSaved having been called first, so that each temporary file's bytes go out once.
 */
#include "media/media_item.h"

#include "media/media_item_classes.h"

#include "media/media_embed.h"

#include "shell/error_queue.h"
#include "shell/record_stream.h"

#include "platform/win32/kernel.h"
#include "platform/win32/user.h"

#include <strings.h>

#include <cstring>
#include <string>

namespace {

// Record 707 offsets.
constexpr size_t R_TYPE = 0, R_NAME = 2, R_STAMP = 257, R_DISPLAY = 261, R_EMBEDDED = 263,
                 R_COUNT = 265, R_WAIT = 267, R_PHASE = 269, R_LOOP = 271, R_SPEED = 273,
                 R_END = 275, R_OPT12 = 277, R_NAT_W = 279, R_NAT_H = 283, R_FRAME = 287;

// Stores the low byte first and drops everything above 16 bits: 707 (0x02C3) becomes C3 02.
void put16(BYTE* b, size_t at, intptr_t v) {
    b[at] = BYTE(v);
    b[at + 1] = BYTE(v >> 8);
}
void put32(BYTE* b, size_t at, intptr_t v) {
    put16(b, at, v);
    put16(b, at + 2, v >> 16);
}
// Puts the value together byte by byte, so odd offsets such as 257 need no alignment.
uint16_t get16(const BYTE* b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }
// For fields that may be negative: the bytes FF FF give -1 here, but 65535 from get16.
int16_t gets16(const BYTE* b, size_t at) { return int16_t(get16(b, at)); }
int32_t get32(const BYTE* b, size_t at) { return int32_t(uint32_t(get16(b, at)) | uint32_t(get16(b, at + 2)) << 16); }

// A directory of that name does not count as a file, and a null or empty path is answered without
// asking the system.
bool fileExists(const char* path) {
    if (!path || !*path)
        return false;
    DWORD a = GetFileAttributesA(path);
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// The file's extension names one of the animation kinds, ignoring case.
bool isAnimationName(const char* name) {
    if (!name)
        return false;
    std::string ext = MediaFileExtension(name);
    return strcasecmp(ext.c_str(), "aim") == 0 || strcasecmp(ext.c_str(), "awm") == 0;
}

} // namespace

// A null name leaves the item nameless; MediaItemRead creates its items this way and lets
// ReadRecord fill in the name.
MediaItem::MediaItem(const char* fileName, int itemType) : type(itemType) {
    if (fileName)
        setName(fileName);
}

MediaItem::MediaItem(const MediaItem& source)
    : type(source.type), stamp(source.stamp), embedded(source.embedded), reserved(source.reserved),
      parent(source.parent), open(source.open), player(source.player), count(source.count),
      wait(source.wait), phase(source.phase), loop(source.loop), target(source.target) {
    std::memcpy(name, source.name, sizeof name);
    play = Source::None;
    if (embedded && name[0] && source.play == Source::Temp) {
        play = Source::Temp;
        other = source.other;
        // The clone needs a use of its own; otherwise the first of the two to be destroyed would
        // delete the file the other still plays.
        MediaEmbedAddRef(other.c_str());
    } else if (source.play != Source::None) {
        // A path that was given through MEDIA_PROP_AVAILABLE is not taken over: the clone goes
        // back to its own name. An unusable source gives an unusable clone.
        play = Source::OwnName;
    }
}

// Tests the same three conditions under which the copy constructor takes a use, so that a clone's
// use is matched by one release.
MediaItem::~MediaItem() {
    if (embedded && name[0] && play == Source::Temp)
        MediaEmbedRelease(other.c_str());
}

// The pointer leads into the item itself, so it must not be kept beyond the item's life or a
// change of its name or path.
const char* MediaItem::playPath() const {
    switch (play) {
    case Source::OwnName:
        return name;
    case Source::Temp:
    case Source::Other:
        return other.c_str();
    default:
        return nullptr;
    }
}

// Cuts names to 254 characters. strncpy also fills the rest with zeros, which matters because
// WriteRecord stores all 255 bytes: no tail of a longer earlier name gets into the file.
void MediaItem::setName(const char* s) {
    std::strncpy(name, s, MEDIA_NAME_SIZE - 1);
    name[MEDIA_NAME_SIZE - 1] = 0;
}

void MediaItem::missing() {
    play = Source::None;
    if (!missingPosted)
        ErrPostStr(0, MEDIA_MSG_MISSING, name);
    missingPosted = true;
}

// Embedding goes one way: once the flag is set on a named item, a value of 0 changes nothing. The
// answer is the resulting flag, not success as such. A nameless item just stores the value, with
// no file copied.
intptr_t MediaItem::embed(intptr_t value) {
    if (!name[0]) {
        embedded = int(value);
        return embedded;
    }
    if (!embedded && value) {
        if (!fileExists(name)) {
            play = Source::None;
            return 0;
        }
        LONG s = MediaFileStamp(name);
        // MediaEmbedFile already counts a use for the caller, so no MediaEmbedAddRef follows. If
        // it fails, flag, stamp and play source stay as they were.
        std::string path = MediaEmbedFile(name, s);
        if (!path.empty()) {
            play = Source::Temp;
            other = path;
            embedded = 1;
            stamp = s;
        }
    }
    return embedded;
}

intptr_t MediaItem::SetProp(WORD code, intptr_t value) {
    switch (code) {
    case MEDIA_PROP_COUNT:
        count = int(value);
        break;
    case MEDIA_PROP_LOOP:
        loop = int(value);
        break;
    case MEDIA_PROP_WAIT:
        wait = int(value);
        break;
    case MEDIA_PROP_EMBEDDED:
        return embed(value);
    case MEDIA_PROP_FILE_NAME: {
        const char* s = reinterpret_cast<const char*>(value);
        // An embedded item keeps its name, since name and stamp together identify its data when
        // the presentation is read again.
        if (s && *s && !embedded)
            setName(s);
        break;
    }
    case MEDIA_PROP_PHASE:
        phase = int(value);
        break;
    // Not the counterpart of the value GetProp answers: setting takes a path to play, or null to
    // make the item unusable, while getting answers 0 or 1.
    case MEDIA_PROP_AVAILABLE: {
        const char* s = reinterpret_cast<const char*>(value);
        play = s ? Source::Other : Source::None;
        other = s ? s : "";
        break;
    }
    default:
        break;
    }
    return 0;
}

intptr_t MediaItem::GetProp(WORD code) {
    switch (code) {
    case MEDIA_PROP_COUNT:
        return count;
    case MEDIA_PROP_LOOP:
        return loop;
    case MEDIA_PROP_WAIT:
        return wait;
    case MEDIA_PROP_EMBEDDED:
        return embedded;
    case MEDIA_PROP_FILE_NAME:
        return reinterpret_cast<intptr_t>(name);
    case MEDIA_PROP_PLAYER:
        return player;
    case MEDIA_PROP_PHASE:
        return phase;
    case MEDIA_PROP_IS_MOVIE:
        return type == MEDIA_TYPE_MOVIE;
    case MEDIA_PROP_IS_ANIMATION:
        return type == MEDIA_TYPE_ANIMATION;
    // Asking can change the item: a file that has gone is reported and the play source cleared, so
    // HasFile fails at the next call and 0 is answered quietly. An embedded item is not looked up
    // on disk, and a silent sound answers 0 without being marked missing.
    case MEDIA_PROP_AVAILABLE:
        if (silent)
            return 0;
        if (HasFile() && (embedded || fileExists(playPath())))
            return 1;
        if (HasFile())
            missing();
        return 0;
    case MEDIA_PROP_SIZE_KNOWN:
        return 1;
    default:
        return 0;
    }
}

// Expects a full buffer of MEDIA_RECORD_SIZE bytes, as MediaItemRead supplies, and checks no
// length itself. For an embedded item it also looks at the next record in the stream; false means
// damage, and the caller discards the item.
bool MediaItem::ReadRecord(const BYTE* r, IOStream* stream) {
    char stored[MEDIA_NAME_SIZE];
    std::memcpy(stored, r + R_NAME, MEDIA_NAME_SIZE);
    stored[MEDIA_NAME_SIZE - 1] = 0;
    setName(stored);
    type = get16(r, R_TYPE);
    stamp = get32(r, R_STAMP);
    embedded = gets16(r, R_EMBEDDED);
    count = get16(r, R_COUNT);
    wait = gets16(r, R_WAIT);
    phase = gets16(r, R_PHASE);
    loop = gets16(r, R_LOOP);
    if (!embedded)
        return true;
    WORD next = 0;
    std::string path;
    int peeked = IOCatchErrJump(stream, [&] { return IOGetRecType(stream, &next); });
    // Only the file's end may stand after an item whose data is not there.
    if (peeked != 0 && (peeked != IO_ERR_EOF || IOTell(stream) < IOGetEnd(stream)))
        return false;
    // The data is sought in three places in turn: a record 708 right behind this one, a copy read
    // earlier from the same stream, and last the named file on disk.
    if (peeked == 0 && next == MEDIA_REC_EMBEDDED) {
        path = MediaEmbedRead(stream, name, stamp);
        if (path.empty())
            return false;
    } else {
        path = MediaEmbedFind(stream, name, stamp);
    }
    if (!path.empty()) {
        // MediaEmbedRead and MediaEmbedFind answer a path without a use, so one is added here. The
        // branch below must not do so, as MediaEmbedFile has already counted it.
        MediaEmbedAddRef(path.c_str());
    } else if (fileExists(name)) {
        // The data was not in the file: the named file is copied.
        path = MediaEmbedFile(name, stamp);
    }
    if (path.empty()) {
        // Lost data is no damage: the item goes on as a plain named one, and MediaItemRead then
        // reports the file as missing.
        embedded = 0;
    } else {
        play = Source::Temp;
        other = path;
    }
    return true;
}

// Writes only the base fields and leaves the other bytes as the caller set them. The name fills
// offsets 2 to 256, so the stamp starts at 257.
void MediaItem::WriteRecord(BYTE* r) const {
    put16(r, R_TYPE, type);
    std::memcpy(r + R_NAME, name, MEDIA_NAME_SIZE);
    put32(r, R_STAMP, stamp);
    put16(r, R_EMBEDDED, embedded);
    put16(r, R_COUNT, count);
    put16(r, R_WAIT, wait);
    put16(r, R_PHASE, phase);
    put16(r, R_LOOP, loop);
}

intptr_t MediaVisualItem::SetProp(WORD code, intptr_t value) {
    switch (code) {
    case MEDIA_PROP_DISPLAY:
        display = int(value);
        return 0;
    case MEDIA_PROP_END_MODE:
        // The stored form swaps 1 and 2.
        endMode = value == 1 ? 2 : value == 2 ? 1 : 0;
        return 0;
    case MEDIA_PROP_OPTION12:
        option12 = int(value);
        return 0;
    case MEDIA_PROP_SPEED:
        speed = int(value);
        return 0;
    case MEDIA_PROP_LAST_FRAME_WINDOW:
        lastFrameWindow = reinterpret_cast<HWND>(value);
        return 0;
    default:
        return MediaItem::SetProp(code, value);
    }
}

intptr_t MediaVisualItem::GetProp(WORD code) {
    switch (code) {
    case MEDIA_PROP_KIND:
        return 2;
    case MEDIA_PROP_DISPLAY:
        return display;
    case MEDIA_PROP_FRAME_IMAGE:
        return reinterpret_cast<intptr_t>(frameImage);
    // Swapping twice restores the value: a 1 is stored as 2 and answered as 1. Anything but 1 and
    // 2 is stored as 0.
    case MEDIA_PROP_END_MODE:
        return endMode == 2 ? 1 : endMode == 1 ? 2 : 0;
    case MEDIA_PROP_OPTION12:
        return option12;
    case MEDIA_PROP_SPEED:
        return speed;
    case MEDIA_PROP_LAST_FRAME_WINDOW:
        return reinterpret_cast<intptr_t>(lastFrameWindow);
    default:
        return MediaItem::GetProp(code);
    }
}

bool MediaVisualItem::Close() {
    parent = nullptr;
    target = nullptr;
    open = 0;
    // MediaItemDestroy deletes the item right after closing it, so the current movie must not go
    // on pointing here.
    if (MediaCurrentMovie() == this)
        MediaSetCurrentMovie(nullptr);
    return true;
}

// The base may read on into record 708, but these fields come from the buffer and not from the
// stream, so it can safely go first. The end mode is taken in its stored, swapped form.
bool MediaVisualItem::ReadRecord(const BYTE* r, IOStream* stream) {
    if (!MediaItem::ReadRecord(r, stream))
        return false;
    display = gets16(r, R_DISPLAY);
    speed = get16(r, R_SPEED);
    endMode = get16(r, R_END);
    option12 = gets16(r, R_OPT12);
    return true;
}

void MediaVisualItem::WriteRecord(BYTE* r) const {
    MediaItem::WriteRecord(r);
    put16(r, R_DISPLAY, display);
    put16(r, R_SPEED, speed);
    put16(r, R_END, endMode);
    put16(r, R_OPT12, option12);
}

bool MediaAnimItem::ReadRecord(const BYTE* r, IOStream* stream) {
    if (!MediaVisualItem::ReadRecord(r, stream))
        return false;
    natural = SIZE{get32(r, R_NAT_W), get32(r, R_NAT_H)};
    // Four 32-bit values from offset 287 on end at 303, exactly the record's size.
    frame = RECT{get32(r, R_FRAME), get32(r, R_FRAME + 4), get32(r, R_FRAME + 8),
                 get32(r, R_FRAME + 12)};
    return true;
}

void MediaAnimItem::WriteRecord(BYTE* r) const {
    MediaVisualItem::WriteRecord(r);
    // With either dimension 0 the size and frame are not written, and the buffer keeps the zeros
    // both callers start with.
    if (natural.cx != 0 && natural.cy != 0) {
        put32(r, R_NAT_W, natural.cx);
        put32(r, R_NAT_H, natural.cy);
        put32(r, R_FRAME, frame.left);
        put32(r, R_FRAME + 4, frame.top);
        put32(r, R_FRAME + 8, frame.right);
        put32(r, R_FRAME + 12, frame.bottom);
    }
}

namespace {

// Takes over the new item: if Init fails, the item is deleted here and the factory answers null.
MediaItem* initialised(MediaItem* item) {
    if (item && !item->Init()) {
        delete item;
        return nullptr;
    }
    return item;
}

} // namespace

MediaItem* MediaNewSoundItem(const char* fileName) {
    return initialised(new MediaSoundItem(fileName));
}

MediaItem* MediaNewVisualItem(const char* fileName, int type) {
    if (type == MEDIA_TYPE_ANIMATION)
        return initialised(new MediaAnimItem(fileName));
    if (type == MEDIA_TYPE_MOVIE)
        return initialised(new MediaVideoItem(fileName));
    return nullptr;
}

// For kind 2 the extension decides: "clip.avi" becomes a movie, "x.AWM" an animation. A null name
// counts as a movie, and any other kind gives null.
MediaItem* MediaNewItem(const char* fileName, int kind) {
    if (kind == 1)
        return MediaNewSoundItem(fileName);
    if (kind == 2)
        return MediaNewVisualItem(fileName,
                                  isAnimationName(fileName) ? MEDIA_TYPE_ANIMATION : MEDIA_TYPE_MOVIE);
    return nullptr;
}

intptr_t MediaItemGetProp(MediaItem* item, WORD code) {
    return item ? item->GetProp(code) : 0;
}

intptr_t MediaItemSetProp(MediaItem* item, WORD code, intptr_t value) {
    return item ? item->SetProp(code, value) : 0;
}

MediaItem* MediaItemClone(MediaItem* item) {
    return item ? item->Clone() : nullptr;
}

int MediaItemDestroy(MediaItem* item) {
    if (!item)
        return 0;
    // Closing has to come before the delete, while the virtual Close still reaches the item's real
    // class.
    MediaItemClose(item, 1);
    delete item;
    return 1;
}

int MediaItemOpen(MediaItem* item, HWND window, HWND target) {
    return item && item->Open(window, target) ? 1 : 0;
}

int MediaItemClose(MediaItem* item, int destroyWindow) {
    int rc = item && item->Close() ? 1 : 0;
    // The windows belong to the module and not to the item, so they go even when the item is null
    // or its Close fails.
    if (destroyWindow)
        MediaDestroyWindows();
    return rc;
}

int MediaItemGetSize(MediaItem* item, RECT* out) {
    if (!item || !out)
        return 0;
    int ok = item->GetRect(out) ? 1 : 0;
    // An animation answers 0 whatever GetRect reports, although the rectangle has been asked for
    // by then.
    return item->type == MEDIA_TYPE_ANIMATION ? 0 : ok;
}

int MediaItemSetSize(MediaItem* item, SIZE size) {
    return item && item->SetSize(size) ? 1 : 0;
}

int MediaItemIsOpen(MediaItem* item) {
    return item ? item->open : 0;
}

int MediaItemIsVisual(MediaItem* item) {
    return item && item->IsVisual() ? 1 : 0;
}

int MediaItemType(MediaItem* item) {
    return item ? item->type : 0;
}

const char* MediaItemPlayPath(MediaItem* item) {
    return item ? item->playPath() : nullptr;
}

int MediaItemRead(IOStream* stream, MediaItem** out) {
    if (!out)
        return -1;
    *out = nullptr;
    // The probe must have run before the end of this function, where a sound is made silent if no
    // wave device is present.
    if (!MediaWaveProbed())
        MediaProbeWaveDevice();
    if (!stream)
        return -1;
    BYTE record[MEDIA_RECORD_SIZE] = {};
    DWORD length = 0;
    int rc = IOCatchErrJump(stream, [&]() -> int {
        WORD type = 0;
        if (int err = IOGetRecType(stream, &type))
            return err;
        if (type != MEDIA_REC_ITEM)
            return -1;
        IOGetRecLen(stream, &length);
        // A longer record is read up to the known size and its tail skipped: of 400 bytes, 303 are
        // taken and 97 passed over, which leaves the stream at the next record.
        DWORD take = length < MEDIA_RECORD_SIZE ? length : MEDIA_RECORD_SIZE;
        if (take)
            if (int err = IOReadLarge(stream, take, record))
                return err;
        return MediaSkipData(stream, length - take);
    });
    if (rc != 0)
        return rc;
    // The type takes the first two bytes; with fewer there is no telling which class to create.
    if (length < 2)
        return -1;
    int type = get16(record, R_TYPE);
    MediaItem* item = type == MEDIA_TYPE_SOUND ? MediaNewSoundItem(nullptr)
                      : type == MEDIA_TYPE_MOVIE || type == MEDIA_TYPE_ANIMATION
                          ? MediaNewVisualItem(nullptr, type)
                          : nullptr;
    if (!item)
        return -1;
    // A short record keeps a new item's defaults for its missing tail.
    BYTE merged[MEDIA_RECORD_SIZE] = {};
    // Example: a record of 273 bytes stops before the speed, so speed, end mode and option12 keep
    // the new item's 0, 0 and 1.
    item->WriteRecord(merged);
    std::memcpy(merged, record, length < MEDIA_RECORD_SIZE ? length : MEDIA_RECORD_SIZE);
    if (!item->ReadRecord(merged, stream)) {
        delete item;
        return -1;
    }
    *out = item;
    // Also catches an item whose embedded flag ReadRecord has just cleared. It is reported but
    // still handed out.
    if (!item->embedded && !fileExists(item->name))
        item->missing();
    // Nothing could be heard: the sound is never played, but keeps its file
    // and its embedded data for the next save.
    if (!MediaWavePresent() && item->type == MEDIA_TYPE_SOUND)
        item->silent = true;
    return 0;
}

int MediaItemWrite(MediaItem* item, IOStream* stream) {
    if (!item || !stream || IOGetVersion(stream) < IO_VERSION_10)
        return 0;
    BYTE record[MEDIA_RECORD_SIZE] = {};
    item->WriteRecord(record);
    int rc = IOWriteRec(stream, MEDIA_REC_ITEM, WORD(MEDIA_RECORD_SIZE), record);
    const char* path = item->playPath();
    // Record 708 goes directly behind the 707 of the first item that uses the file, where
    // ReadRecord looks for it. MediaEmbedWrite marks the file, so later items sharing it write
    // only their 707.
    if (rc == 0 && item->embedded && item->play == MediaItem::Source::Temp &&
        !MediaEmbedIsWritten(path))
        rc = MediaEmbedWrite(stream, path);
    return rc;
}

