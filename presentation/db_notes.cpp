// The database-note item stream and the binding of the groupware client.
#include "presentation/db_notes.h"

#include "platform/groupware/groupware_client.h"
#include "shell/app_environment.h"
#include "shell/debug_trace.h"
#include "shell/error_queue.h"
#include "shell/geometry_utils.h"
#include "shell/memory_manager.h"
#include "shell/path_utils.h"
#include "shell/registry_paths.h"
#include "shell/string_utils.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <unistd.h>

namespace {

// Holds the stream's total length as ten decimal digits, in an item apart from the numbered data
// items. Its presence is also what DbNoteHasStream goes by.
constexpr char kLengthItem[] = "PGT_LEN";
// One count byte and the item's name with its terminator: 1 + 9, as "PGT00000" has eight
// characters. DbItemStreamFlush writes these bytes in front of the data.
constexpr WORD kHeaderBytes = 10;
constexpr int kTranslateSize = 512;

// ---- Binding ------------------------------------------------------------------

enum Entry {
    // The values index Binding::entries; the order is otherwise free, since the group tables name
    // the slot for each entry.
    E_INIT,
    E_TERM,
    E_DB_OPEN,
    E_DB_CLOSE,
    E_NOTE_CREATE,
    E_NOTE_OPEN,
    E_NOTE_UPDATE,
    E_NOTE_CLOSE,
    E_NOTE_DELETE,
    E_NOTE_ID,
    E_ITEM_INFO,
    E_ITEM_APPEND,
    E_ITEM_DELETE,
    E_LOCK,
    E_UNLOCK,
    E_LOAD_STRING,
    E_TRANSLATE,
    // Sizes Binding::entries and so has to stay last. A new entry also needs a line in one of the
    // group tables, or its slot stays null.
    E_COUNT
};

struct EntryName {
    Entry slot;
    const char* name;
};

// Group 1: the client; 2: databases, notes and items; 3: memory, strings
// and the character set; 4: collections and 5: mail, which nothing here
// uses, so they bind no entries.
constexpr EntryName kGroup1[] = {{E_INIT, "TsInit"}, {E_TERM, "TsTerm"}};
constexpr EntryName kGroup2[] = {
    {E_DB_OPEN, "TsDbOpen"},         {E_DB_CLOSE, "TsDbClose"},     {E_NOTE_CREATE, "TsNoteCreate"},
    {E_NOTE_OPEN, "TsNoteOpen"},     {E_NOTE_UPDATE, "TsNoteUpdate"}, {E_NOTE_CLOSE, "TsNoteClose"},
    {E_NOTE_DELETE, "TsNoteDelete"}, {E_NOTE_ID, "TsNoteId"},       {E_ITEM_INFO, "TsItemInfo"},
    {E_ITEM_APPEND, "TsItemAppend"}, {E_ITEM_DELETE, "TsItemDelete"}};
constexpr EntryName kGroup3[] = {{E_LOCK, "TsLockObject"},
                                 {E_UNLOCK, "TsUnlockObject"},
                                 {E_LOAD_STRING, "TsLoadString"},
                                 {E_TRANSLATE, "TsTranslate"}};

// One library to load and the entries to look up in it. The count is written by hand and must
// equal the length of the array it goes with.
struct LibraryRecord {
    const char* library;
    int count;
    const EntryName* entries;
};

// The counts 2, 11 and 4 are the lengths of the three group arrays; change them together. The two
// rows with no entries still have their library loaded, and a failure there fails the binding as
// well.
constexpr LibraryRecord kRuntimeTable[5] = {{"tessary32.dll", 2, kGroup1},
                                            {"tessary32.dll", 11, kGroup2},
                                            {"tessary32.dll", 4, kGroup3},
                                            {"tessary32.dll", 0, nullptr},
                                            {"tessary32.dll", 0, nullptr}};
// Same groups and slots as the table above, under the other library name, so the wrappers need not
// know which client was bound.
constexpr LibraryRecord kFullTable[5] = {{"ntessary.dll", 2, kGroup1},
                                         {"ntessary.dll", 11, kGroup2},
                                         {"ntessary.dll", 4, kGroup3},
                                         {"ntessary.dll", 0, nullptr},
                                         {"ntessary.dll", 0, nullptr}};

struct Binding {
    // Set once TsInit has returned 0 and cleared by TessaryUnload.
    bool initialised = false;
    // Set only when all five rows have loaded. A failed load is therefore tried again in full on
    // the next call, while a failed TsInit repeats only the TsInit call.
    bool attempted = false;
    // 2 for the client in ntessary.dll, 1 for the one in tessary32.dll, 0 before any search. It is
    // set together with table.
    int kind = 0;
    const LibraryRecord* table = nullptr;
    char* translate[2] = {nullptr, nullptr};
    // A null slot means the name was not found. Callers test for it before each call and report
    // through TessaryApiMissing.
    void* entries[E_COUNT] = {};
    char dir[MAX_PATH] = "";
};

Binding g;

// Nothing checks T against the slot: the caller must name the procedure type that belongs to it.
// The result may be null.
template <typename T> T entry(Entry e) {
    return reinterpret_cast<T>(g.entries[e]);
}

void joinPath(char* out, const char* dir, const char* name) {
    std::snprintf(out, MAX_PATH, "%s", dir);
    PathAppend(out, name);
}

// A library's start-up code can change the floating-point control word, so the exceptions are
// masked again after every load attempt.
HMODULE loadMasked(const char* path) {
    HMODULE m = LoadLibraryA(path);
    UtilMaskFPExceptions();
    return m;
}

// Names go to the client in its character set, through one of the two
// translation buffers.
const char* toClient(const char* text, int buffer) {
    // Without a buffer the text is passed on as it is. Otherwise the result lives in the shared
    // buffer and holds only until the next call with the same buffer number.
    if (!g.translate[buffer])
        return text;
    DbTranslate(0, text, WORD(std::strlen(text)), g.translate[buffer], kTranslateSize);
    return g.translate[buffer];
}

// ---- Stream helpers -----------------------------------------------------------

// The value block's bytes after the 2-byte type word, and their count.
struct Value {
    // Non-null bytes mean that the block is locked, and whoever holds the value must unlock it
    // after copying. Null bytes mean there is nothing to unlock.
    DWORD block = 0;
    const BYTE* bytes = nullptr;
    DWORD length = 0;
};

// Returns the client's status. 0 does not promise data: a block that cannot be locked, or one too
// short for the type word, comes back as null bytes and length 0.
WORD lockValue(DWORD note, const char* name, Value* v) {
    WORD type = 0;
    DWORD length = 0;
    WORD status = DbItemInfo(note, name, &type, &v->block, &length);
    if (status)
        return status;
    auto* p = static_cast<const BYTE*>(DbLockObject(v->block));
    if (!p || length < 2) {
        if (p)
            DbUnlockObject(v->block);
        v->bytes = nullptr;
        v->length = 0;
        return 0;
    }
    // A block of 512 bytes yields 510, starting after the type word.
    v->bytes = p + 2;
    v->length = length - 2;
    return 0;
}

// Moves to item `index` with nothing in it yet.
void emptyItem(DbNoteItemStream* s, WORD index) {
    // This also drops the dirty mark, so unsaved bytes must be flushed before the call. The old
    // bytes stay in the buffer; itemLength = 0 is what makes them count for nothing.
    s->itemIndex = index;
    s->position = 0;
    s->itemLength = 0;
    s->dirty = 0;
    s->data = s->buffer + kHeaderBytes;
}

} // namespace

// ---- Stream -------------------------------------------------------------------

void DbItemName(WORD index, char* out) {
    // The digit format is built, never taken from outside.
    char format[16];
    // Gives "%5.5d", so index 12 becomes "00012" and the name "PGT00012". The largest WORD, 65535,
    // still fits the five digits, and eight characters with the terminator fill the 9 bytes that
    // out must have.
    std::snprintf(format, sizeof format, "%%%d.%dd", 5, 5);
    char digits[16];
    std::snprintf(digits, sizeof digits, format, int(index));
    std::snprintf(out, 9, "PGT%.5s", digits);
}

int DbItemStreamOpen(DWORD note, DWORD ownsNote, DbNoteItemStream** out) {
    *out = nullptr;
    void* record = MMAllocTemp(sizeof(DbNoteItemStream), 1);
    auto* buffer = static_cast<BYTE*>(MMAllocTemp(DB_ITEM_BUFFER, 1));
    // Both allocations are tried before either is checked; when one is missing the other is given
    // back and the caller gets no stream.
    if (!record || !buffer) {
        MMFreeTemp(record);
        MMFreeTemp(buffer);
        return DB_FAILED;
    }
    // Built in place in memory from the memory manager, which is why DbItemStreamFree calls the
    // destructor itself.
    auto* s = new (record) DbNoteItemStream;
    s->buffer = buffer;
    s->note = note;
    s->ownsNote = ownsNote;
    DbItemStreamRewind(s);
    int rc = DbItemStreamReadLength(s);
    if (rc == 0) {
        rc = DbItemStreamLoadItem(s);
        // A note without its first data item is a new, empty stream. The status is cleared because
        // DbItemStreamClose would otherwise report it as a failure.
        if (rc == DB_NO_ITEM) {
            s->status = 0;
            rc = 0;
        }
    }
    *out = s;
    // The stream is handed out even when rc tells of a failure, with the client's status in it for
    // DbItemStreamErrorText. The caller still has to free it.
    return rc;
}

// Resets only what is in memory; the note is not touched, and bytes not yet flushed are dropped.
void DbItemStreamRewind(DbNoteItemStream* s) {
    emptyItem(s, 0);
    s->noteChanged = 0;
    s->totalLength = 0;
}

int DbItemStreamReadLength(DbNoteItemStream* s) {
    Value v;
    WORD status = lockValue(s->note, kLengthItem, &v);
    // A missing length item means an empty stream and is not stored as a status, so that a fresh
    // note can be opened.
    if (status == DB_STATUS_ITEM_NOT_FOUND) {
        s->totalLength = 0;
        return 0;
    }
    if (status) {
        s->status = status;
        return DB_FAILED;
    }
    char digits[11] = "";
    // The stored digits have no terminator. At most ten are copied into eleven zeroed bytes, which
    // leaves one to end the string.
    if (v.bytes)
        std::memcpy(digits, v.bytes, std::min<DWORD>(v.length, 10));
    LONG length = StrToLong(digits);
    s->totalLength = length > 0 ? DWORD(length) : 0;
    if (v.bytes)
        DbUnlockObject(v.block);
    return 0;
}

// Loads the item that itemIndex names, so the caller sets that first. A missing item is reported
// as DB_NO_ITEM but also leaves its status behind, which callers that expect it clear.
int DbItemStreamLoadItem(DbNoteItemStream* s) {
    char name[9];
    DbItemName(s->itemIndex, name);
    Value v;
    WORD status = lockValue(s->note, name, &v);
    if (status) {
        s->status = status;
        return status == DB_STATUS_ITEM_NOT_FOUND ? DB_NO_ITEM : DB_FAILED;
    }
    // A value longer than an item holds is cut; one shorter than its own
    // header holds no data.
    DWORD copied = std::min<DWORD>(v.length, DB_ITEM_BUFFER);
    if (copied)
        std::memcpy(s->buffer, v.bytes, copied);
    if (v.bytes)
        DbUnlockObject(v.block);
    emptyItem(s, s->itemIndex);
    // Has to follow emptyItem, which sets the length to 0. 110 bytes copied give 100 bytes of
    // data; 10 or fewer give none. The header is skipped without being compared with the item's
    // name.
    s->itemLength = WORD(copied > kHeaderBytes ? std::min<DWORD>(copied - kHeaderBytes, DB_ITEM_DATA) : 0);
    return 0;
}

int DbItemStreamFlush(DbNoteItemStream* s) {
    // Does nothing for an unchanged item, so it can be called before every move to another one.
    if (!s->dirty)
        return 0;
    // The count of the name's bytes that follow, its terminator included: bytes 1 to 9 of the
    // buffer.
    s->buffer[0] = 9;
    DbItemName(s->itemIndex, reinterpret_cast<char*>(s->buffer + 1));
    char name[9];
    DbItemName(s->itemIndex, name);
    DbItemDelete(s->note, name); // absent the first time
    // Writing near the start after a seek back leaves position below itemLength; taking the larger
    // of the two keeps the item's tail.
    DWORD length = DWORD(std::max(s->position, s->itemLength)) + kHeaderBytes;
    // On failure dirty stays set, so a later flush, such as the one in DbItemStreamClose, tries
    // the item again.
    if (WORD status = DbItemAppend(s->note, 0, name, DB_ITEM_TYPE, s->buffer, length)) {
        s->status = status;
        return DB_FAILED;
    }
    s->noteChanged = 1;
    s->dirty = 0;
    return 0;
}

int DbItemStreamWriteLength(DbNoteItemStream* s) {
    char digits[16];
    // A length of 1234 becomes "0000001234". Exactly ten bytes are appended, without the
    // terminator, which is what DbItemStreamReadLength allows for.
    std::snprintf(digits, sizeof digits, "%10.10ld", long(s->totalLength));
    DbItemDelete(s->note, kLengthItem);
    if (WORD status = DbItemAppend(s->note, 0, kLengthItem, DB_ITEM_TYPE, digits, 10)) {
        s->status = status;
        return DB_FAILED;
    }
    s->noteChanged = 1;
    return 0;
}

int DbItemStreamWrite(DbNoteItemStream* s, const void* bytes, DWORD count) {
    const auto* p = static_cast<const BYTE*>(bytes);
    while (count) {
        // A position past the item's end (after a seek) leaves zeros, not
        // what the buffer held before.
        if (s->position > s->itemLength)
            std::memset(s->data + s->itemLength, 0, s->position - s->itemLength);
        // A read that ended exactly at the end of a full item leaves position at DB_ITEM_DATA. n
        // is then 0, and the pass only moves on to the next item, where the bytes go.
        DWORD n = std::min<DWORD>(count, DB_ITEM_DATA - s->position);
        std::memcpy(s->data + s->position, p, n);
        p += n;
        count -= n;
        s->position = WORD(s->position + n);
        s->dirty = 1;
        s->itemLength = std::max(s->itemLength, s->position);
        // A full item is stored at once and the next one loaded rather than started empty, because
        // the write may replace only the first part of an item that already exists.
        if (s->position == DB_ITEM_DATA) {
            if (int rc = DbItemStreamFlush(s))
                return rc;
            // The item number is a WORD; going on would wrap to item 0 and overwrite the start of
            // the stream.
            if (s->itemIndex == 0xFFFF) {
                s->status = TS_ERR_TOO_LARGE;
                return DB_FAILED;
            }
            emptyItem(s, WORD(s->itemIndex + 1));
            int rc = DbItemStreamLoadItem(s);
            if (rc == DB_NO_ITEM) {
                // Running past the last item is normal when a stream grows, so the status must not
                // remain as an error for DbItemStreamClose.
                s->status = 0;
                emptyItem(s, s->itemIndex);
            } else if (rc) {
                return rc;
            }
        }
    }
    // The length only grows: rewriting earlier bytes leaves it alone. With 100 bytes written into
    // item 1 the end is at DB_ITEM_DATA + 100.
    s->totalLength = std::max<DWORD>(s->totalLength, DWORD(s->itemIndex) * DB_ITEM_DATA + s->position);
    // The closing flush and length count: a write they lose is not done.
    if (int rc = DbItemStreamFlush(s))
        return rc;
    return DbItemStreamWriteLength(s);
}

int DbItemStreamRead(DbNoteItemStream* s, void* out, WORD count, WORD* outCount) {
    auto* p = static_cast<BYTE*>(out);
    WORD done = 0;
    int rc = 0;
    while (count > 0) {
        if (s->position >= s->itemLength) {
            // Only a full item can have a successor, so a shorter one ends the stream. Reading
            // fewer bytes than asked is no error; outCount tells how many came.
            if (s->itemLength < DB_ITEM_DATA || s->itemIndex == 0xFFFF)
                break;
            // The item may hold bytes written before this read, and emptyItem would drop them.
            if ((rc = DbItemStreamFlush(s)) != 0)
                break;
            emptyItem(s, WORD(s->itemIndex + 1));
            rc = DbItemStreamLoadItem(s);
            // The last item was exactly full, so this is the end of the stream and not a failure.
            if (rc == DB_NO_ITEM) {
                s->status = 0;
                rc = 0;
                break;
            }
            if (rc)
                break;
            continue;
        }
        WORD n = std::min<WORD>(count, WORD(s->itemLength - s->position));
        std::memcpy(p + done, s->data + s->position, n);
        s->position = WORD(s->position + n);
        done = WORD(done + n);
        count = WORD(count - n);
    }
    // Set on failure too, with the bytes copied before it happened.
    if (outCount)
        *outCount = done;
    return rc;
}

int DbItemStreamSeek(DbNoteItemStream* s, LONG offset, WORD origin, DWORD* outPosition) {
    long long base;
    switch (origin) {
    case 0:
        base = 0;
        break;
    case 1:
        base = (long long)s->itemIndex * DB_ITEM_DATA + s->position;
        break;
    case 2:
        base = s->totalLength;
        break;
    default:
        return DB_FAILED;
    }
    // From the start the offset counts as unsigned, so -1 means 4294967295 and positions beyond
    // the range of a LONG can be reached. From the current position or the end it is signed.
    long long target = base + (origin == 0 ? (long long)DWORD(offset) : (long long)offset);
    // The item number must fit a WORD. A target outside that range leaves the stream and
    // outPosition as they were.
    if (target < 0 || target / DB_ITEM_DATA > 0xFFFF)
        return DB_FAILED;
    WORD item = WORD(target / DB_ITEM_DATA);
    int rc = 0;
    // Inside the current item only the position changes; the buffer and its dirty mark stay.
    if (item != s->itemIndex) {
        rc = DbItemStreamFlush(s);
        if (rc == 0) {
            emptyItem(s, item);
            rc = DbItemStreamLoadItem(s);
            // The end of a stream whose length fills its items lies in an
            // item not written yet: an empty one.
            if (rc == DB_NO_ITEM) {
                s->status = 0;
                emptyItem(s, item);
                rc = 0;
            }
        }
    }
    // The position may lie past the item's data. Seeking stores nothing and does not change the
    // length; the next write fills the gap with zeros.
    if (rc == 0)
        s->position = WORD(target - (long long)item * DB_ITEM_DATA);
    if (outPosition)
        *outPosition = DWORD(target);
    return rc;
}

int DbItemStreamReset(DbNoteItemStream* s) {
    // The counter is wider than a WORD so that it can pass 0xFFFF and end the loop; a WORD would
    // wrap to 0.
    for (DWORD index = 0; index <= 0xFFFF; ++index) {
        char name[9];
        DbItemName(WORD(index), name);
        // Any status ends the loop, normally that of the number after the last item. The length
        // item is not deleted here; the next write replaces it.
        if (DbItemDelete(s->note, name))
            break;
        s->noteChanged = 1;
    }
    DbItemStreamRewind(s);
    return 0;
}

int DbItemStreamClose(DbNoteItemStream* s) {
    if (s->note) {
        if (DbItemStreamFlush(s))
            return DB_CLOSE_FAILED;
        // Only an owned note is updated here. For a note the caller owns, the items are in place
        // but the update is left to the caller.
        if (s->noteChanged && s->ownsNote)
            if (WORD status = DbNoteUpdate(s->note, 0))
                s->status = status;
        // An owned note is closed even after a failure: nothing else holds
        // its handle.
        if (s->ownsNote)
            DbNoteClose(s->note);
        // Makes a second close skip this part, which matters because DbItemStreamFree closes
        // again.
        s->note = 0;
    }
    // A status kept from any earlier call also makes the close fail, even when the last flush went
    // well.
    return s->status ? DB_CLOSE_FAILED : 0;
}

void DbItemStreamFree(DbNoteItemStream* s) {
    if (!s)
        return;
    // The result is dropped here, so a caller that needs it calls DbItemStreamClose first.
    DbItemStreamClose(s);
    // Taken out before the destructor runs, as the record must not be read after that.
    BYTE* buffer = s->buffer;
    s->~DbNoteItemStream();
    MMFreeTemp(buffer);
    MMFreeTemp(s);
}

int DbNoteHasStream(DWORD note) {
    WORD type = 0;
    DWORD block = 0, length = 0;
    if (DbItemInfo(note, kLengthItem, &type, &block, &length))
        return 0;
    DbUnlockObject(block);
    return 1;
}

int DbItemStreamErrorText(const DbNoteItemStream* s, char* buffer, int size) {
    // 1 means there is no error and the buffer was not touched; 0 comes back when there is one.
    if (s->status == 0)
        return 1;
    if (size <= 0)
        return 0;
    char text[kTranslateSize] = "";
    // The two top bits of the status are not part of the string number: 0x4204 looks up 0x0204.
    WORD n = DbLoadString(WORD(s->status & 0x3FFF), text, sizeof text);
    DbTranslate(1, text, n, buffer, WORD(std::min(size, 0xFFFF)));
    // Ends the text even when the translation fills the whole buffer.
    buffer[size - 1] = '\0';
    return 0;
}

// The record stream's back end. Client failures become the stream layer's
// message codes: a write that did not reach the note is a short write, a
// read or seek that did not is a read past what exists.
int DbNoteItemStream::Read(void* out, WORD count, WORD* outCount) {
    // Reaching the end of the stream is no failure here: it returns 0 with a smaller outCount.
    return DbItemStreamRead(this, out, count, outCount) ? IO_ERR_EOF : 0;
}
int DbNoteItemStream::Write(const void* bytes, WORD count) {
    return DbItemStreamWrite(this, bytes, count) ? IO_ERR_SHORT_WRITE : 0;
}
int DbNoteItemStream::Seek(LONG offset, WORD origin, DWORD* outPosition) {
    return DbItemStreamSeek(this, offset, origin, outPosition) ? IO_ERR_EOF : 0;
}
int DbNoteItemStream::Reset() {
    return DbItemStreamReset(this);
}
int DbNoteItemStream::Close() {
    // The result has to be taken before the stream is freed. The object frees its own memory, so
    // the caller must not use it after this call.
    int rc = DbItemStreamClose(this);
    DbItemStreamFree(this);
    return rc ? IO_ERR_SHORT_WRITE : 0;
}

// ---- Binding ------------------------------------------------------------------

void DbFindClientDir(char* outDir) {
    // An empty outDir is the answer for "not found", which TessaryFindClient tests for.
    outDir[0] = '\0';
    const char* program = PrefGetComponentPath(6);
    if (!program || !*program)
        return;
    char file[MAX_PATH];
    PathSplit(program, outDir, file);
}

int TessaryFindClient(char* outDir) {
    char dir[MAX_PATH];
    DbFindClientDir(dir);
    // The full client loads only from inside the installation, as every
    // library the settings name.
    if (dir[0] && PrefIsInstalledPath(dir)) {
        char test[MAX_PATH];
        joinPath(test, dir, "ntessary.dll");
        // A trial load only: the library is released again, and TessaryBindClient loads it for
        // use.
        if (HMODULE m = loadMasked(test)) {
            FreeLibrary(m);
            std::snprintf(outDir, MAX_PATH, "%s", dir);
            g.table = kFullTable;
            return g.kind = 2;
        }
    }
    // The fallback is not tried out here. If its library is missing, that shows when
    // TessaryBindClient loads it.
    PathComponentDir("", outDir);
    PathAppend(outDir, "tessaryvim");
    g.table = kRuntimeTable;
    return g.kind = 1;
}

// Works in two stages: find and load the libraries once, then call TsInit. Returns 0 when the
// client is ready, and otherwise -1 with DB_ERR_CLIENT posted.
int TessaryBindClient() {
    if (g.initialised)
        return 0;
    int rc = 0;
    std::string kept;
    if (!g.attempted) {
        for (char*& b : g.translate)
            if (!b)
                b = static_cast<char*>(MMAllocTemp(kTranslateSize, 1));
        UIBeginWait(0);
        // getcwd allocates the string here, so it goes back through free and not through the
        // memory manager.
        if (char* cwd = getcwd(nullptr, 0)) {
            kept = cwd;
            std::free(cwd);
        }
        TessaryFindClient(g.dir);
        if (chdir(g.dir) != 0) {
            // The libraries load by full path; the folder is only current
            // for what they load in turn.
        }
        for (int r = 0; r < 5 && rc == 0; ++r) {
            const LibraryRecord& record = g.table[r];
            char path[MAX_PATH];
            joinPath(path, g.dir, record.library);
            HMODULE m = loadMasked(path);
            // Leaves attempted unset, so the next call searches and loads again from the first
            // row.
            if (!m) {
                rc = -1;
                break;
            }
            for (int i = 0; i < record.count; ++i) {
                const EntryName& e = record.entries[i];
                g.entries[e.slot] = reinterpret_cast<void*>(GetProcAddress(m, e.name));
                // A missing entry does not fail the binding: its slot stays null and the call that
                // needs it reports it. The box appears only when debug flags are set.
                if (!g.entries[e.slot] && DbgGetFlags() != 0) {
                    std::string title = std::string(e.name) + " not found";
                    DbgShowBox(nullptr, "not found", title.c_str(), MB_OK);
                }
            }
        }
        if (rc == 0)
            g.attempted = true;
        // Reached after a failed load as well, so the caller gets its folder back either way.
        if (!kept.empty() && chdir(kept.c_str()) != 0) {
            // Keeping the caller's folder failed; nothing depends on it here.
        }
        UIEndWait(0);
    }
    // Also runs when the libraries were loaded by an earlier call, for example after
    // TessaryUnload, which keeps the entries. A client without TsInit counts as failed.
    if (rc == 0) {
        auto init = entry<TsInitProc>(E_INIT);
        if (init && init() == 0)
            g.initialised = true;
        else
            rc = -1;
    }
    if (rc)
        ErrPost(ERR_STOP, DB_ERR_CLIENT);
    return rc;
}

int TessaryEnsureLoaded() {
    // 0 stands for failure here, the reverse of TessaryBindClient; otherwise the result is 1 or 2
    // for the kind of client.
    if (TessaryBindClient())
        return 0;
    return g.kind;
}

void TessaryUnload() {
    if (!g.initialised)
        return;
    // The entries, the table and attempted are kept, so a later bind goes straight to TsInit.
    if (auto term = entry<TsTermProc>(E_TERM))
        term();
    for (char*& b : g.translate) {
        MMFreeTemp(b);
        b = nullptr;
    }
    g.initialised = false;
}

void TessaryResetBinding() {
    TessaryUnload();
    // TessaryUnload returns early when the client never got initialised, yet a failed bind may
    // have allocated these buffers. They have to go before g is overwritten, or their addresses
    // are lost.
    for (char*& b : g.translate) {
        MMFreeTemp(b);
        b = nullptr;
    }
    g = Binding{};
}

int TessaryApiMissing() {
    // The wrappers pass this result on as the client's status, cut to a WORD, so it has to be
    // nonzero for their callers to see a failure.
    return DbgShowBox(nullptr, "[DB] Tessary API not available", "API", MB_OK);
}

// Direction 0 turns text into the client's character set, 1 turns the client's text back.
int DbTranslate(int direction, const char* text, WORD length, char* out, WORD size) {
    auto translate = entry<TsTranslateProc>(E_TRANSLATE);
    if (!translate)
        return TessaryApiMissing();
    return translate(WORD(direction), text, length, out, size);
}

// ---- Entry wrappers -------------------------------------------------------------

#define DB_CALL(slot, Proc, ...)                                                                   \
    do {                                                                                           \
        auto fn = entry<Proc>(slot);                                                               \
        return fn ? fn(__VA_ARGS__) : WORD(TessaryApiMissing());                                   \
    } while (0)

WORD DbOpenDatabase(const char* path, DWORD* db) {
    // The path gets a buffer of its own, so opening a database leaves the shared name buffers
    // alone.
    char own[kTranslateSize];
    DbTranslate(0, path, WORD(std::strlen(path)), own, sizeof own);
    // Stays 0 when the entry is missing, and the caller's handle is set from it in every case.
    uint32_t h = 0;
    auto fn = entry<TsDbOpenProc>(E_DB_OPEN);
    WORD status = fn ? fn(own, &h) : WORD(TessaryApiMissing());
    *db = h;
    return status;
}
WORD DbCloseDatabase(DWORD db) {
    DB_CALL(E_DB_CLOSE, TsDbCloseProc, db);
}
WORD DbNoteCreate(DWORD db, DWORD* note) {
    uint32_t h = 0;
    auto fn = entry<TsNoteCreateProc>(E_NOTE_CREATE);
    WORD status = fn ? fn(db, &h) : WORD(TessaryApiMissing());
    *note = h;
    return status;
}
WORD DbNoteOpen(DWORD db, DWORD noteId, WORD flags, DWORD* note) {
    uint32_t h = 0;
    auto fn = entry<TsNoteOpenProc>(E_NOTE_OPEN);
    WORD status = fn ? fn(db, noteId, flags, &h) : WORD(TessaryApiMissing());
    *note = h;
    return status;
}
WORD DbNoteUpdate(DWORD note, WORD flags) {
    DB_CALL(E_NOTE_UPDATE, TsNoteUpdateProc, note, flags);
}
WORD DbNoteClose(DWORD note) {
    DB_CALL(E_NOTE_CLOSE, TsNoteCloseProc, note);
}
WORD DbNoteDelete(DWORD db, DWORD noteId, WORD flags) {
    DB_CALL(E_NOTE_DELETE, TsNoteDeleteProc, db, noteId, flags);
}
WORD DbNoteGetId(DWORD note, DWORD* noteId) {
    uint32_t id = 0;
    auto fn = entry<TsNoteIdProc>(E_NOTE_ID);
    WORD status = fn ? fn(note, &id) : WORD(TessaryApiMissing());
    *noteId = id;
    return status;
}
WORD DbItemInfo(DWORD note, const char* name, WORD* type, DWORD* block, DWORD* length) {
    const char* n = toClient(name, 0);
    uint16_t t = 0;
    uint32_t b = 0, l = 0;
    auto fn = entry<TsItemInfoProc>(E_ITEM_INFO);
    // The length is measured on the translated name, as translating can change the number of
    // bytes.
    WORD status = fn ? fn(note, n, WORD(std::strlen(n)), &t, &b, &l) : WORD(TessaryApiMissing());
    *type = t;
    *block = b;
    *length = l;
    return status;
}
WORD DbItemAppend(DWORD note, WORD flags, const char* name, WORD type, const void* value,
                  DWORD length) {
    const char* n = toClient(name, 0);
    // The value goes in without a type word, since the type is a separate argument; a value read
    // back has the word in front, which lockValue skips.
    DB_CALL(E_ITEM_APPEND, TsItemAppendProc, note, flags, n, WORD(std::strlen(n)), type, value, length);
}
WORD DbItemDelete(DWORD note, const char* name) {
    const char* n = toClient(name, 0);
    DB_CALL(E_ITEM_DELETE, TsItemDeleteProc, note, n, WORD(std::strlen(n)));
}
void* DbLockObject(DWORD block) {
    auto fn = entry<TsLockObjectProc>(E_LOCK);
    if (!fn) {
        TessaryApiMissing();
        // lockValue takes the null for a value without data.
        return nullptr;
    }
    return fn(block);
}
WORD DbUnlockObject(DWORD block) {
    DB_CALL(E_UNLOCK, TsUnlockObjectProc, block);
}
WORD DbLoadString(WORD status, char* buffer, WORD size) {
    DB_CALL(E_LOAD_STRING, TsLoadStringProc, status, buffer, size);
}
