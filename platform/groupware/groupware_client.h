// The groupware client library: databases of notes, each note a set of
// named, typed items, kept in an SQLite file. The player binds its entries
// by name at run time (the database-note storage of presentations); the
// entries are plain C functions that answer a 16-bit status, 0 on success.
//
// Handles are 32-bit numbers the library hands out: a database, a note open
// in memory, and the value block of an item. A note's items change in
// memory until TsNoteUpdate writes them all in one transaction. An item's
// value block holds the 2-byte data type and then the value; it stays valid
// until that item changes or its note closes.
#pragma once

#include <cstdint>

// Statuses.
inline constexpr uint16_t TS_OK = 0;
inline constexpr uint16_t TS_ERR_ITEM_NOT_FOUND = 546;
inline constexpr uint16_t TS_ERR_BAD_HANDLE = 0x0101;
inline constexpr uint16_t TS_ERR_DATABASE = 0x0102;
inline constexpr uint16_t TS_ERR_NO_MEMORY = 0x0103;
inline constexpr uint16_t TS_ERR_NOTE_NOT_FOUND = 0x0104;
inline constexpr uint16_t TS_ERR_NOT_INITIALISED = 0x0105;
inline constexpr uint16_t TS_ERR_TOO_LARGE = 0x0106;

// The data type of user data, which the player stores its items as.
inline constexpr uint16_t TS_TYPE_USER_DATA = 14;

extern "C" {
// Group 1: the client itself.
using TsInitProc = uint16_t (*)();
using TsTermProc = uint16_t (*)();
// Group 2: databases, notes and items. Names are counted, not terminated.
using TsDbOpenProc = uint16_t (*)(const char* path, uint32_t* db); // creates a missing file
using TsDbCloseProc = uint16_t (*)(uint32_t db);
using TsNoteCreateProc = uint16_t (*)(uint32_t db, uint32_t* note);
using TsNoteOpenProc = uint16_t (*)(uint32_t db, uint32_t noteId, uint16_t flags, uint32_t* note);
using TsNoteUpdateProc = uint16_t (*)(uint32_t note, uint16_t flags);
using TsNoteCloseProc = uint16_t (*)(uint32_t note);
using TsNoteDeleteProc = uint16_t (*)(uint32_t db, uint32_t noteId, uint16_t flags);
using TsNoteIdProc = uint16_t (*)(uint32_t note, uint32_t* noteId);
using TsItemInfoProc = uint16_t (*)(uint32_t note, const char* name, uint16_t nameLength,
                                    uint16_t* type, uint32_t* valueBlock, uint32_t* valueLength);
using TsItemAppendProc = uint16_t (*)(uint32_t note, uint16_t flags, const char* name,
                                      uint16_t nameLength, uint16_t type, const void* value,
                                      uint32_t valueLength);
using TsItemDeleteProc = uint16_t (*)(uint32_t note, const char* name, uint16_t nameLength);
// Group 3: memory, strings and the character set.
using TsLockObjectProc = void* (*)(uint32_t block);
using TsUnlockObjectProc = uint16_t (*)(uint32_t block);
using TsLoadStringProc = uint16_t (*)(uint16_t status, char* buffer, uint16_t size);
// mode 0: native to the client's set, 1: back; answers the length written.
using TsTranslateProc = uint16_t (*)(uint16_t mode, const char* text, uint16_t length, char* out,
                                     uint16_t size);
}
