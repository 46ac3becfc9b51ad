// Presentations stored in a note of a groupware database: the record
// stream's bytes are cut into numbered items of the note, PGT00000,
// PGT00001, ..., 15,000 data bytes each (every item but the last full), and
// the item "PGT_LEN" holds the total length as ten decimal digits. Each data
// item's value is byte 9, the item's own name with its terminator, then the
// data. A DbNoteItemStream reads, writes and seeks over them and attaches
// under a record stream (IOOpenOnStorage, DocOpenOnDbItem, DocNewOnDbItem).
//
// Every item and note call goes through the groupware client library, bound
// at run time: the full client from the groupware program's folder when it
// lies inside the installation, else the run-time copy in the installation's
// "tessaryvim" folder.
#pragma once

#include "shell/record_stream.h"

#include <cstdint>

inline constexpr DWORD DB_ITEM_DATA = 15000;
inline constexpr DWORD DB_ITEM_BUFFER = 16010;
inline constexpr WORD DB_STATUS_ITEM_NOT_FOUND = 546;
inline constexpr WORD DB_ITEM_TYPE = 14;
inline constexpr WORD DB_ERR_CLIENT = 9418;
// Stream results.
inline constexpr int DB_FAILED = -1;
inline constexpr int DB_NO_ITEM = -2;
inline constexpr int DB_CLOSE_FAILED = -3;

class DbNoteItemStream final : public DbItemStream {
public:
    DWORD note = 0;
    WORD itemIndex = 0;
    WORD position = 0;
    WORD itemLength = 0;
    BYTE* buffer = nullptr;
    BYTE* data = nullptr;
    DWORD dirty = 0;
    DWORD noteChanged = 0;
    DWORD totalLength = 0;
    WORD status = 0;
    DWORD ownsNote = 0;

    // The record stream's back end: 0, or a message code when the client
    // failed. Close frees the stream.
    int Read(void* buffer, WORD count, WORD* outCount) override;
    int Write(const void* data, WORD count) override;
    int Seek(LONG offset, WORD origin, DWORD* outPosition) override;
    int Reset() override;
    int Close() override;
};

int DbItemStreamOpen(DWORD note, DWORD ownsNote, DbNoteItemStream** out);
void DbItemStreamRewind(DbNoteItemStream* s);
int DbItemStreamReadLength(DbNoteItemStream* s);
int DbItemStreamLoadItem(DbNoteItemStream* s);
int DbItemStreamFlush(DbNoteItemStream* s);
int DbItemStreamWriteLength(DbNoteItemStream* s);
int DbItemStreamWrite(DbNoteItemStream* s, const void* bytes, DWORD count);
int DbItemStreamRead(DbNoteItemStream* s, void* out, WORD count, WORD* outCount);
int DbItemStreamSeek(DbNoteItemStream* s, LONG offset, WORD origin, DWORD* outPosition);
int DbItemStreamReset(DbNoteItemStream* s);
int DbItemStreamClose(DbNoteItemStream* s);
void DbItemStreamFree(DbNoteItemStream* s);
int DbNoteHasStream(DWORD note);
int DbItemStreamErrorText(const DbNoteItemStream* s, char* buffer, int size);
void DbItemName(WORD index, char* out); // 9 bytes with the terminator

// The client binding.
int TessaryEnsureLoaded();
int TessaryBindClient();
int TessaryFindClient(char* outDir);
void DbFindClientDir(char* outDir);
void TessaryUnload();
int TessaryApiMissing();
// Forgets the binding, so the next call binds again (tests only: a run
// binds once).
void TessaryResetBinding();
int DbTranslate(int direction, const char* text, WORD length, char* out, WORD size);

// The entry wrappers; each answers the client's 16-bit status.
WORD DbOpenDatabase(const char* path, DWORD* db);
WORD DbCloseDatabase(DWORD db);
WORD DbNoteCreate(DWORD db, DWORD* note);
WORD DbNoteOpen(DWORD db, DWORD noteId, WORD flags, DWORD* note);
WORD DbNoteUpdate(DWORD note, WORD flags);
WORD DbNoteClose(DWORD note);
WORD DbNoteDelete(DWORD db, DWORD noteId, WORD flags);
WORD DbNoteGetId(DWORD note, DWORD* noteId);
WORD DbItemInfo(DWORD note, const char* name, WORD* type, DWORD* block, DWORD* length);
WORD DbItemAppend(DWORD note, WORD flags, const char* name, WORD type, const void* value,
                  DWORD length);
WORD DbItemDelete(DWORD note, const char* name);
void* DbLockObject(DWORD block);
WORD DbUnlockObject(DWORD block);
WORD DbLoadString(WORD status, char* buffer, WORD size);
