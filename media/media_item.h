// Media items: one movie, animation or sound that a page can play, stored as
// record 707 (and record 708 with the embedded file's bytes).
//
// Items are reached through the MediaItem* functions below; every one
// answers 0 or null for a null item. MediaItemDestroy is the only way to
// free an item.
#pragma once

#include "platform/win32/types.h"

#include <cstdint>

struct IOStream;
struct MediaItem;

inline constexpr WORD MEDIA_REC_ITEM = 707;
inline constexpr WORD MEDIA_REC_EMBEDDED = 708;
inline constexpr DWORD MEDIA_RECORD_SIZE = 303;
inline constexpr int MEDIA_NAME_SIZE = 255; // 254 characters and the terminator

inline constexpr int MEDIA_TYPE_SOUND = 1;
inline constexpr int MEDIA_TYPE_MOVIE = 2;
inline constexpr int MEDIA_TYPE_ANIMATION = 3;

inline constexpr WORD MEDIA_MSG_MISSING = 9600;  // a media file is missing (name)
inline constexpr WORD MEDIA_MSG_UNREADABLE = 9472; // a file to embed cannot be read

// Property codes of MediaItemGetProp and MediaItemSetProp.
enum MediaProp : WORD {
    MEDIA_PROP_COUNT = 1,
    MEDIA_PROP_LOOP = 2,
    MEDIA_PROP_WAIT = 3,
    MEDIA_PROP_EMBEDDED = 4,
    MEDIA_PROP_FILE_NAME = 5,
    MEDIA_PROP_KIND = 6,
    MEDIA_PROP_DISPLAY = 7,
    MEDIA_PROP_FRAME_IMAGE = 8,
    MEDIA_PROP_PLAYER = 9,
    MEDIA_PROP_PHASE = 10,
    MEDIA_PROP_END_MODE = 11,
    MEDIA_PROP_OPTION12 = 12,
    MEDIA_PROP_SPEED = 13,
    MEDIA_PROP_IS_MOVIE = 14,
    MEDIA_PROP_IS_ANIMATION = 15,
    MEDIA_PROP_LAST_FRAME_WINDOW = 16,
    MEDIA_PROP_AVAILABLE = 17,
    MEDIA_PROP_SIZE_KNOWN = 18,
};

// Factories: each constructs and initialises an item, null on failure.
MediaItem* MediaNewItem(const char* fileName, int kind); // 1 sound, 2 movie or animation
MediaItem* MediaNewSoundItem(const char* fileName);
MediaItem* MediaNewVisualItem(const char* fileName, int type);

intptr_t MediaItemGetProp(MediaItem* item, WORD code);
intptr_t MediaItemSetProp(MediaItem* item, WORD code, intptr_t value);
MediaItem* MediaItemClone(MediaItem* item);
int MediaItemDestroy(MediaItem* item);
int MediaItemOpen(MediaItem* item, HWND window, HWND target);
int MediaItemClose(MediaItem* item, int destroyWindow);
int MediaItemGetSize(MediaItem* item, RECT* out);
int MediaItemSetSize(MediaItem* item, SIZE size);
int MediaItemIsOpen(MediaItem* item);
int MediaItemIsVisual(MediaItem* item);
int MediaItemType(MediaItem* item);
// The play path: the file the item plays, null when it is unusable.
const char* MediaItemPlayPath(MediaItem* item);

// Reads record 707 (and a record 708 after it); -1 for a damaged record, a
// stream's code passed on. A missing media file still gives an item.
int MediaItemRead(IOStream* stream, MediaItem** out);
// Writes record 707 and, once per save, its record 708; nothing before
// file-format version 10.
int MediaItemWrite(MediaItem* item, IOStream* stream);

// Class registration of the media code: the window classes and the object
// class; MediaUnloadLibraries lets go of the players' libraries.
int MediaRegisterClasses();
int MediaUnloadLibraries();
