// Per-object show settings: what a click on an object does during a show,
// the media it plays, and how and when the object builds. Kept as object
// property 16 and stored after the object's own records.
#pragma once

#include "objects/core/object_reader.h"
#include "objects/core/object_types.h"

#include <cstdint>

struct IOStream;
struct MediaItem;

struct ShowObjSettings {
    int16_t clickAction = 255;
    char name[30] = {};
    char targetPage[81] = {};
    char command[256] = {};
    uint16_t buildOrder = 0;
    uint16_t buildEffect = 0;
    MediaItem* clickMedia = nullptr; // owned
    MediaItem* buildSound = nullptr; // owned
    int16_t buildWaitsForClick = 0;
    int32_t buildDelay = 0; // seconds
    int16_t textBuild = 0;  // low byte: by units; high byte: dim built units
    int16_t noBuild = 0;
    int16_t reserved = 0;
    int16_t mediaPlacement = 0;
    uint16_t tutorRole = 0;
    RECT clickRect{};   // device pixels, refreshed at each display
    RECT logicalRect{}; // page coordinates of the same rectangle
};

// Click actions.
enum : int16_t {
    SHOW_CLICK_NEXT = 0,
    SHOW_CLICK_PREV = 1,
    SHOW_CLICK_FIRST = 2,
    SHOW_CLICK_LAST = 3,
    SHOW_CLICK_LAST_VIEWED = 4,
    SHOW_CLICK_END = 5,
    SHOW_CLICK_PAUSE = 6,
    SHOW_CLICK_CHOOSE = 7,
    SHOW_CLICK_NAMED = 8,
    SHOW_CLICK_RUN = 9,
    SHOW_CLICK_PLAY_SELF = 10,
    SHOW_CLICK_SOUND = 11,
    SHOW_CLICK_MOVIE = 12,
    SHOW_CLICK_OPEN = 13,
    SHOW_CLICK_NONE = 255,
};

// Settings kinds of the accessors.
enum : int {
    SS_CLICK_ACTION = 1,
    SS_NAME = 2,
    SS_TARGET = 3,
    SS_COMMAND = 4,
    SS_CLICK_MEDIA = 5,
    SS_BUILD_ORDER = 6,
    SS_BUILD_EFFECT = 7,
    SS_BUILD_SOUND = 8,
    SS_WAITS_CLICK = 9,
    SS_BUILD_DELAY = 10,
    SS_TEXT_BUILD = 11,
    SS_BUILDS = 12,
    SS_DIM = 13,
    SS_PLACEMENT = 14,
    SS_DESCRIBE = 15,
    SS_TUTOR_ROLE = 16,
};

inline constexpr WORD SS_REC_SETTINGS = 1516;
inline constexpr WORD SS_REC_TARGET = 126;
inline constexpr WORD SS_REC_NAME = 127;
inline constexpr WORD SS_REC_COMMAND = 128;
inline constexpr WORD SS_REC_END = 129;
inline constexpr WORD SS_REC_OLD = 119;
inline constexpr WORD SS_REC_390 = 42;
inline constexpr WORD SS_REC_MEDIA = 707;
inline constexpr size_t SS_SETTINGS_BYTES = 26;
inline constexpr size_t SS_OLD_BYTES = 393;
inline constexpr size_t SS_390_BYTES = 390;

int ShowSettingsRegister();
GRParam ShowSettingsProc(UINT message, GRContext* context, GRObject* object, GRParam p1, GRParam p2);

// The object's own record (no selection group), or null.
ShowObjSettings* ShowSettingsOf(const GRObject* object);
GRParam ShowSettingsGet(GRObject* object, int kind);
int ShowSettingsSet(GRObject* object, int kind, GRParam value);
const char* ShowSettingsGetText(GRObject* object, int kind);
int ShowSettingsSetText(GRObject* object, int kind, const char* text);
ShowObjSettings* ShowSettingsCreate(GRObject* object);
ShowObjSettings* ShowSettingsAttach(const ShowObjSettings* settings, GRObject* object);
void ShowSettingsFree(GRObject* object);
const char* ShowSettingsDescribe(GRObject* object, int action);
// By the page list of the object's page: 0 pages, 1 masters, 2 list 2.
uint16_t ShowDefaultBuildOrderFor(int listIndex, bool pushButton);
uint16_t ShowDefaultBuildOrder(GRObject* object);

// Media of the settings; each applies to the object, or to every selected
// object when given the selection group (each then gets its own clone and
// the given item is destroyed). A set replaces and destroys the old item.
void ShowSettingsSetClickMedia(GRObject* object, MediaItem* item);
void ShowSettingsSetBuildSound(GRObject* object, MediaItem* item);
void ShowSettingsClearClickMedia(GRObject* object);
void ShowSettingsClearBuildSound(GRObject* object);
// A clone of the build sound of the object or of the first selected
// object that has one; null when none.
MediaItem* ShowSettingsCloneBuildSound(GRObject* object);
// The item's count, loop, wait, phase and embedding onto the build sound.
void ShowSettingsSetBuildSoundProps(GRObject* object, MediaItem* item);
// File names; over a selection the common one, null when they differ or
// one is missing. The sound and movie forms answer only for that kind.
const char* ShowSettingsClickMediaName(GRObject* object);
const char* ShowSettingsSoundName(GRObject* object);
const char* ShowSettingsMovieName(GRObject* object);
const char* ShowSettingsBuildSoundName(GRObject* object);
// The build sound's file-name part, else the word for no sound.
const char* ShowSettingsBuildSoundTitle(GRObject* object);

int ShowSettingsWrite(GRObject* object, IOStream* stream);
int ShowSettingsWriteOld(GRObject* object, IOStream* stream);
int ShowSettingsRead(GRObject* object, IOStream* stream);
int ShowSettingsReadOld(GRObject* object, IOStream* stream);
int ShowSettingsRead390(GRObject* object, IOStream* stream);

// Record bytes, for the readers and writers above and their tests.
void ShowSettingsToBytes(const ShowObjSettings& s, BYTE out[SS_SETTINGS_BYTES]);
void ShowSettingsFromBytes(const BYTE* data, size_t size, ShowObjSettings* out);
void ShowSettingsToOldBytes(const ShowObjSettings& s, BYTE out[SS_OLD_BYTES]);
void ShowSettingsFromOldBytes(const BYTE* data, size_t size, ShowObjSettings* out);
void ShowSettingsFrom390Bytes(const BYTE* data, size_t size, ShowObjSettings* out);
