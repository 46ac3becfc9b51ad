// Documents: a presentation file held open as a record stream, its header
// check, and the embeddings container that travels inside the stream.
//
// The embeddings are a container file of their own. Saving copies it into
// the stream as record 118 (announced by record 117); reading copies record
// 118 out into a temporary file created exclusively and opens that through
// the container storage library, or through the compound-file library when
// it is a compound file ("Use Bento" 0 makes new containers so). Both are
// bound at run time; while one is missing a presentation still opens and
// reads, the objects it holds are unavailable, and 9437 is queued once for
// the run.
//
// File-header record 256, both forms (little-endian):
//   version 10:  "PAGEANTRA"(9) version(4) flag(2)                 15 bytes
//   older:       "ZUPA"(4) ... version at 18(4) ... flag at 58(2)  64 bytes
#include "shell/document_container.h"

#include "shell/app_environment.h"
#include "shell/debug_trace.h"
#include "shell/error_queue.h"
#include "shell/memory_manager.h"
#include "shell/path_utils.h"
#include "shell/registry_paths.h"
#include "shell/scoped_handles.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// 56 KB, kept below 65536 because piece lengths are passed to the stream and file calls as WORD.
constexpr DWORD kCopyBufferSize = 57344;
// Results that DocCloseFiles tells apart. A short write marks the file as incomplete. The other
// four are ignored for a read-only document, and all of those but kFileNotOpen also keep it from
// trying to delete the file.
constexpr WORD kShortWrite = 9672;
constexpr WORD kNotReady = 9950;
constexpr WORD kNoStream = 9930;
constexpr WORD kFileNotOpen = 9931;
constexpr WORD kNoDevice = 10012;
// Embeddings containers are Bento containers of the container storage
// library, or compound files of the compound-file library: "Use Bento"
// chooses for new containers, the data itself for existing ones.
struct StorageLibrary {
    const char* module;
    const char* openEntry;
    const char* createEntry;
    DocStgOpenProc open = nullptr;
    DocStgCreateProc create = nullptr;
    // Set when entries were handed in through install(); the module is then never loaded.
    bool installed = false;
    // One load was tried, whether or not it worked, so a missing module is not searched for again
    // on each call.
    bool bound = false;
    bool missingReported = false;
};
StorageLibrary g_bento{"VRCONTNR.DLL", "StgOpenBento", "StgCreateBento"};
StorageLibrary g_compound{"VRDOCFIL.DLL", "StgOpenStorage", "StgCreateDocfile"};
// -1 until the preference has been read, then 0 or 1.
int g_useBento = -1;

constexpr BYTE kCompoundSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// Loads the module on first need. The module handle is not kept or freed, because the entry
// pointers taken from it stay in use. A module or entry that is missing leaves its pointer null,
// which haveLibrary tests.
void bindLibrary(StorageLibrary& lib) {
    if (lib.installed || lib.bound)
        return;
    lib.bound = true;
    if (HMODULE module = LoadLibraryA(lib.module)) {
        lib.open = reinterpret_cast<DocStgOpenProc>(
            reinterpret_cast<void*>(GetProcAddress(module, lib.openEntry)));
        lib.create = reinterpret_cast<DocStgCreateProc>(
            reinterpret_cast<void*>(GetProcAddress(module, lib.createEntry)));
        UtilMaskFPExceptions();
    }
}

// The entries, or null after queueing the one message that says they are
// missing.
bool haveLibrary(StorageLibrary& lib, bool forCreate) {
    bindLibrary(lib);
    // Only the entry needed now is tested, so a library that can open but not create still serves
    // existing containers.
    if (forCreate ? lib.create != nullptr : lib.open != nullptr)
        return true;
    if (!lib.missingReported) {
        lib.missingReported = true;
        ErrPostStr(0, DOC_ERR_NO_LIBRARY, lib.module);
    }
    return false;
}

// Reads the preference once and folds any non-zero value to 1. Later changes to the setting are
// seen only after DocResetStorageChoice.
DWORD useBento() {
    if (g_useBento < 0)
        g_useBento = PrefReadPlayerDword(nullptr, "Use Bento", 1) ? 1 : 0;
    return DWORD(g_useBento);
}

// The one routing decision: a new container follows "Use Bento"; an
// existing one, whatever the setting says now, is a compound file when its
// data begins with the compound-file signature and a Bento container
// otherwise.
bool isBento(bool forCreate, const BYTE* head, DWORD length) {
    if (forCreate)
        return useBento() != 0;
    // Data shorter than the signature counts as Bento, so an empty or unreadable file goes to that
    // library. `head` is not touched when creating, which is why createContainer may pass null.
    return length < sizeof kCompoundSignature ||
           std::memcmp(head, kCompoundSignature, sizeof kCompoundSignature) != 0;
}

bool isBentoFile(const char* path) {
    BYTE head[sizeof kCompoundSignature] = {};
    DWORD got = 0;
    // Shares reading and writing so that the look at the first bytes succeeds beside another
    // handle that has the file open for writing.
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        // A failed read counts as no data, which isBento answers with Bento.
        if (!ReadFile(file, head, sizeof head, &got, nullptr))
            got = 0;
        CloseHandle(file);
    }
    return isBento(false, head, got);
}

HRESULT openContainer(const char* path, IStorage** out) {
    *out = nullptr;
    const bool bento = isBentoFile(path);
    StorageLibrary& lib = bento ? g_bento : g_compound;
    if (!haveLibrary(lib, false))
        return E_FAIL;
    // A compound file opened for direct reading and writing must be opened exclusively; a Bento
    // container only denies other writers.
    DWORD mode = (bento ? STGM_SHARE_DENY_WRITE : STGM_SHARE_EXCLUSIVE) | STGM_READWRITE;
    return lib.open(path, nullptr, mode, nullptr, bento ? 1 : 0, out);
}

HRESULT createContainer(const char* path, bool temporary, IStorage** out) {
    *out = nullptr;
    const bool bento = isBento(true, nullptr, 0);
    StorageLibrary& lib = bento ? g_bento : g_compound;
    if (!haveLibrary(lib, true))
        return E_FAIL;
    // Both values are STGM_CREATE with STGM_READWRITE; 0x1022 adds deny-write sharing and 0x1012
    // exclusive sharing. STGM_CREATE is needed because makeTempName has already left an empty file
    // under the name. A temporary container also asks for its file to be deleted on the last
    // release.
    DWORD mode = (bento ? 0x1022u : 0x1012u) | (temporary ? DWORD(STGM_DELETEONRELEASE) : 0u);
    return lib.create(path, mode, bento ? 1 : 0, out);
}

// A fresh name in the temporary directory; the naming call creates the file
// exclusively, so nobody else can have placed it there first.
bool makeTempName(char* out) {
    char dir[256];
    // GetTempPathA returns the length written, or the size it would need when the buffer is too
    // small, so a value of 255 or more means `dir` was not filled.
    DWORD n = GetTempPathA(255, dir);
    if (n == 0 || n >= 255)
        return false;
    return GetTempFileNameA(dir, "PGT", 0, out) != 0;
}

// Takes the pointer by reference and clears it, so releasing the same slot twice does nothing the
// second time.
void release(IStorage*& storage) {
    if (storage) {
        storage->Release();
        storage = nullptr;
    }
}

void copyPath(char* dest, const char* src) {
    // strncpy writes no terminator when the source fills all 255 places, hence the next line. A
    // null source gives an empty path and a longer one is cut.
    std::strncpy(dest, src ? src : "", 255);
    dest[255] = 0;
}

} // namespace

namespace {
// Passing at least one entry blocks loading of the module. Passing two nulls returns the library
// to run-time binding, with a new load attempt and a new chance to report it missing.
void install(StorageLibrary& lib, DocStgOpenProc open, DocStgCreateProc create) {
    lib.open = open;
    lib.create = create;
    lib.installed = open || create;
    lib.bound = false;
    lib.missingReported = false;
}
} // namespace

void DocSetStorageProcs(DocStgOpenProc open, DocStgCreateProc create) {
    install(g_bento, open, create);
}

void DocSetCompoundProcs(DocStgOpenProc open, DocStgCreateProc create) {
    install(g_compound, open, create);
}

// Affects only containers created from now on; existing ones are still routed by their own first
// bytes.
void DocResetStorageChoice() {
    g_useBento = -1;
}

// ---------------------------------------------------------------------------
// Opening and creating

int DocOpen(const char* path, BOOL readOnly, DocFile** out) {
    *out = nullptr;
    auto* doc = static_cast<DocFile*>(MMAlloc(sizeof(DocFile), 1));
    if (!doc)
        return MM_ERR_NO_MEMORY;
    if (int rc = DocOpenPath(doc, path, readOnly)) {
        MMFree(doc);
        return rc;
    }
    *out = doc;
    return 0;
}

int DocOpenPath(DocFile* doc, const char* path, BOOL readOnly) {
    // Set before opening because DocOpenStream and DocOpenChecked read `kind` to tell files from
    // documents inside a storage. It falls back to untitled when any step fails.
    doc->kind = DOC_PLAIN;
    if (int rc = PathFullName(path, doc->path)) {
        doc->kind = DOC_UNTITLED;
        return rc;
    }
    int rc = DocOpenChecked(doc, readOnly);
    doc->kind = rc ? DOC_UNTITLED : DOC_PLAIN;
    return rc;
}

// Makes the document only; no file exists and no stream is open until DocSaveAs or DocOpenForWrite
// gives it a path. The preference can turn `compound` on but never off.
int DocNew(BOOL compound, DocFile** out) {
    *out = nullptr;
    auto* doc = static_cast<DocFile*>(MMAlloc(sizeof(DocFile), 1));
    if (!doc)
        return MM_ERR_NO_MEMORY;
    doc->kind = DOC_UNTITLED;
    doc->compound = compound || PrefReadPlayerDword(nullptr, "Use Compound File", 0);
    *out = doc;
    return 0;
}

namespace {

int openOnDbItem(DbItemStream* item, DocFile** out, bool reading) {
    *out = nullptr;
    // The block owns the document until release() hands it to the caller, so the early returns
    // need no free of their own.
    ScopedGlobalBlock block(MMAlloc(sizeof(DocFile), 1));
    auto* doc = block.get<DocFile>();
    if (!doc)
        return MM_ERR_NO_MEMORY;
    doc->kind = DOC_DB_ITEM;
    if (int rc = IOOpenOnStorage(item, doc, &doc->stream))
        return rc;
    if (reading) {
        DocHeader header{};
        if (int rc = DocCheckHeader(doc->stream, &header)) {
            IOClose(doc->stream, TRUE);
            return rc;
        }
        doc->headerFlag = header.flag;
        doc->version = header.version;
    } else {
        // A new item has no header to read, so flag and version are set here, and the stream is
        // told the version as DocCheckHeader does when reading.
        doc->headerFlag = 1;
        doc->version = IO_VERSION_10_4;
        IOSetVersion(doc->stream, IO_VERSION_10_4);
    }
    *out = static_cast<DocFile*>(block.release());
    return 0;
}

} // namespace

int DocOpenOnDbItem(DbItemStream* item, DocFile** out) {
    return openOnDbItem(item, out, true);
}

int DocNewOnDbItem(DbItemStream* item, DocFile** out) {
    return openOnDbItem(item, out, false);
}

// Opens doc->path as a stream: 24 creates, 17 reads only, 18 reads and writes. `create` wins over
// `readOnly`.
int DocOpenStream(DocFile* doc, BOOL create, BOOL readOnly) {
    WORD mode = create ? 24 : readOnly ? 17 : 18;
    IOStream* s = nullptr;
    int rc = IOOpenEx(nullptr, doc->path, mode, &s, doc);
    doc->stream = s;
    // A file that opened as an existing record stream is not compound, whatever the flag said
    // before. A created file keeps the form its caller chose.
    if (rc == 0 && !create && doc->kind != DOC_IN_STORAGE)
        doc->compound = FALSE;
    return rc;
}

// Identifies the file from its first record and fills `out`. On success the stream has its version
// set and stands behind the bytes read, where the other readers expect it.
int DocCheckHeader(IOStream* s, DocHeader* out) {
    *out = DocHeader{};
    return IOCatchErrJump(s, [&]() -> int {
        WORD type = 0;
        IOGetRecType(s, &type);
        if (type != IO_TYPE_FILE_HEADER)
            return DOC_ERR_NOT_HEADER;
        DWORD length = 0;
        IOGetRecLen(s, &length);
        BYTE head[4];
        IOReadData(s, 4, head);
        // Steps back over the four bytes just peeked at (origin 1 is the current position), so
        // that the whole record can be read from its start at fixed offsets.
        if (int rc = IOSeek(s, DWORD(-4), 1, nullptr))
            return rc;
        size_t tagLen = 0;
        // Only the bytes before a zero, at most four, are compared, so for a full tag "PAGE" or
        // "ZUPA" decides the form.
        while (tagLen < 4 && head[tagLen] != 0)
            ++tagLen;
        if (std::memcmp(head, "PAGEANTRA", tagLen) == 0) {
            if (length < 15)
                return DOC_ERR_NOT_HEADER;
            BYTE rec[15];
            IOReadData(s, sizeof rec, rec);
            std::memcpy(out->tag, rec, 9);
            // Little-endian, major version in the high word: bytes 04 00 0A 00 give 0x000A0004,
            // version 10.4. The cast keeps the top byte from being shifted into the sign bit of an
            // int.
            out->version = rec[9] | (rec[10] << 8) | (rec[11] << 16) | (DWORD(rec[12]) << 24);
            out->flag = WORD(rec[13] | (rec[14] << 8));
        } else if (std::memcmp(head, "ZUPA", tagLen) == 0) {
            if (length < 64)
                return DOC_ERR_NOT_HEADER;
            BYTE rec[64];
            IOReadData(s, sizeof rec, rec);
            std::memcpy(out->tag, rec, 4);
            out->version = rec[18] | (rec[19] << 8) | (rec[20] << 16) | (DWORD(rec[21]) << 24);
            out->flag = WORD(rec[58] | (rec[59] << 8));
        } else {
            return DOC_ERR_NOT_HEADER;
        }
        DWORD v = out->version;
        // Before version 10 just three exact versions are accepted; from 10 on every minor version
        // is. The error is posted here, so DocOpenChecked does not post it again after its first
        // check.
        if (!(v == IO_VERSION_8_0 || v == IO_VERSION_9_1 || v == IO_VERSION_9_4 ||
              (v >> 16) >= 10)) {
            ErrPost(0, DOC_ERR_BAD_VERSION);
            return DOC_ERR_BAD_VERSION;
        }
        IOSetVersion(s, v);
        return 0;
    });
}

// Opens the stream, checks the header and settles whether the document is writable. Writing is
// tried first unless read-only was asked for, then reading alone. The header flag can still turn a
// writable open into a read-only one by closing and opening again. On success the stream stands
// behind the header record.
int DocOpenChecked(DocFile* doc, BOOL readOnly) {
    bool openedReadOnly = false;
    int rc = 1;
    if (!readOnly) {
        rc = DocOpenStream(doc, FALSE, FALSE);
        // A refused write open is no error yet, since reading alone is tried next; its messages
        // must not reach the user.
        ErrClearQueue();
    }
    if (readOnly || rc != 0) {
        rc = DocOpenStream(doc, FALSE, TRUE);
        if (rc == MM_ERR_NO_MEMORY)
            return rc;
        if (rc != 0) {
            // Replaces whatever the failed open queued by one message that names the path.
            ErrClearQueue();
            ErrPostStr(0, DOC_ERR_CANNOT_OPEN, doc->path);
            return DOC_ERR_CANNOT_OPEN;
        }
        openedReadOnly = true;
    }
    doc->readOnly = openedReadOnly;
    DocHeader header{};
    if ((rc = DocCheckHeader(doc->stream, &header)) != 0) {
        DocCloseAll(doc, TRUE, TRUE);
        if (rc != DOC_ERR_BAD_VERSION)
            ErrPost(0, WORD(rc));
        return rc;
    }
    doc->headerFlag = header.flag;
    if (doc->kind != DOC_IN_STORAGE) {
        // Two cases lead to a second, read-only open. Writing was wanted but refused: a header
        // flag of 1 asks the user, and a no ends with DOC_ERR_CANNOT_OPEN, while other flags go on
        // without asking. Or writing succeeded but the flag is 0. A caller who asked for read-only
        // never gets here with `reopen` set.
        bool wantedWrite = !readOnly;
        bool reopen = false;
        if (openedReadOnly && wantedWrite) {
            // Reading and writing was wanted but refused: ask before going on.
            if (header.flag == 1 && !DocAskOpenReadOnly()) {
                DocCloseAll(doc, TRUE, TRUE);
                return DOC_ERR_CANNOT_OPEN;
            }
            reopen = true;
        } else if (!openedReadOnly && header.flag == 0) {
            reopen = true;
        }
        if (reopen) {
            DocCloseAll(doc, TRUE, TRUE);
            doc->readOnly = TRUE;
            if ((rc = DocOpenStream(doc, FALSE, TRUE)) != 0) {
                ErrPostStr(0, WORD(rc), doc->path);
                return rc;
            }
            // Readers expect the stream behind the header record.
            if ((rc = DocCheckHeader(doc->stream, &header)) != 0) {
                DocCloseAll(doc, TRUE, TRUE);
                ErrPost(0, WORD(rc));
                return rc;
            }
        }
    }
    doc->version = header.version;
    if (doc->kind != DOC_IN_STORAGE)
        FSGetFileInfo(doc->path, &doc->fileInfo);
    if (DbgGetSwitch("PGDB_FILEFORMAT"))
        DbgPrint("Opening %s Version %d.%d Readonly %d IsCompound %d\r\n", doc->path,
                 int(doc->version >> 16), int(doc->version & 0xFFFF), int(doc->readOnly),
                 int(doc->compound));
    return 0;
}

// ---------------------------------------------------------------------------
// Closing

int DocCloseStream(DocFile* doc, BOOL discard) {
    if (!doc->stream)
        return 0;
    int rc = IOClose(doc->stream, discard);
    doc->stream = nullptr;
    return rc;
}

// Without `all`, the embeddings and scratch containers stay open. DocSaveAs and DocReopen depend
// on this, since the objects must outlive the change of file.
void DocReleaseStorages(DocFile* doc, BOOL all) {
    if (doc->fourth) {
        doc->fourth->Release();
        doc->fourth = nullptr;
    }
    release(doc->rootStorage);
    if (all) {
        release(doc->embeddings);
        release(doc->scratch);
    }
}

int DocCloseAll(DocFile* doc, BOOL discard, BOOL all) {
    int rc = DocCloseStream(doc, discard);
    DocReleaseStorages(doc, all);
    return rc;
}

// Closes the stream, and the storages too with `all`, then deletes the file if it is temporary,
// marked for deletion or incomplete. With no stream open it releases every storage, whatever `all`
// says, and deletes nothing.
int DocCloseFiles(DocFile* doc, BOOL all) {
    if (!doc->stream) {
        DocReleaseStorages(doc, TRUE);
        return 0;
    }
    bool writeFailed = false;
    // Flushed ahead of the close so that a short write is noticed even if the close itself then
    // reports success.
    if (!doc->readOnly && IOFlush(doc->stream) == kShortWrite)
        writeFailed = true;
    int r = all ? DocCloseAll(doc, FALSE, TRUE) : DocCloseStream(doc, FALSE);
    // Nothing was written through a read-only document, so losing its file or device while closing
    // costs no data and is not reported.
    if (doc->readOnly) {
        if (r == kFileNotOpen)
            r = 0;
        if (r == kNotReady || r == kNoDevice || r == kNoStream) {
            ErrClearQueue();
            r = 0;
        }
    }
    if (r == kShortWrite)
        writeFailed = true;
    bool tried = false;
    int deleteResult = 0;
    // Deletion is skipped when the close says the device or stream is gone. After a short write
    // the file goes because it holds only part of the presentation.
    if ((doc->temporary || writeFailed || doc->deleteOnClose) && r != kNotReady && r != kNoDevice &&
        r != kNoStream && FSFileExists(doc->path)) {
        tried = true;
        deleteResult = FSDeleteFile(doc->path);
        if (deleteResult)
            ErrPostStr(ERR_STOP, DOC_ERR_DELETE_FAILED, doc->path);
        doc->created = FALSE;
    }
    doc->deleteOnClose = FALSE;
    // A short write outranks the result of the deletion, which outranks that of the close. A flush
    // that gives 9672 is returned as 9672 even if the close and the deletion both succeed.
    if (writeFailed)
        return kShortWrite;
    return tried ? deleteResult : r;
}

// The document itself stays allocated and is marked closed, so a second DocClose returns 0 and
// DocFree can still follow.
int DocClose(DocFile* doc) {
    if (!doc)
        return 0;
    int rc = 0;
    if (doc->kind != DOC_CLOSED)
        rc = DocCloseFiles(doc, TRUE);
    doc->kind = DOC_CLOSED;
    if (rc)
        ErrPost(0, WORD(rc));
    return rc;
}

int DocFree(DocFile* doc) {
    if (!doc)
        return 0;
    int rc = doc->kind != DOC_CLOSED ? DocClose(doc) : 0;
    MMFree(doc);
    return rc;
}

// For a container that DocExtractEmbeddings wrote out, which is not opened with delete-on-release.
// The document must be closed first, because an open container still uses the file. A failed
// deletion is kept from the user.
void DocRemoveTempFile(DocFile* doc) {
    if (doc && doc->kind == DOC_CLOSED && doc->tempContainer[0] &&
        FSFileExists(doc->tempContainer)) {
        if (FSDeleteFile(doc->tempContainer))
            ErrClearQueue();
    }
}

int DocReopen(DocFile* doc) {
    // Closing a temporary or delete-on-close document would remove the file before it could be
    // opened again. Database items and documents in a storage are not opened by path. These cases
    // return 0 with nothing changed.
    if (doc->deleteOnClose || doc->temporary || doc->kind == DOC_IN_STORAGE ||
        doc->kind == DOC_DB_ITEM)
        return 0;
    // FALSE keeps the embeddings open across the reopening.
    DocCloseFiles(doc, FALSE);
    return DocOpenChecked(doc, FALSE);
}

// ---------------------------------------------------------------------------
// Saving

int DocBeginSave(DocFile* doc, BOOL backup) {
    if (!doc)
        return 0;
    if (backup && !doc->fresh && doc->stream) {
        // A failed backup is shown at once but does not stop the save.
        if (IOBackupFile(doc->stream, nullptr)) {
            ErrPost(ERR_STOP, DOC_ERR_BACKUP_FAILED);
            ErrShowLast();
        }
    }
    if (!doc->fresh) {
        if (doc->compound) {
            DocCloseStream(doc, TRUE);
            release(doc->rootStorage);
            if (int rc = DocOpenStream(doc, TRUE, FALSE))
                return rc;
        } else if (doc->stream) {
            if (int rc = IOTruncate(doc->stream))
                return rc;
        }
    }
    // From here on the file counts as used, so the next save will back it up on request and empty
    // it. Clearing deleteOnClose lets the saved file survive the close.
    doc->fresh = FALSE;
    doc->deleteOnClose = FALSE;
    return 0;
}

int DocSaveAs(DocFile* doc, const char* newPath, BOOL compound) {
    if (!doc)
        return 0;
    DWORD attributes = GetFileAttributesA(newPath);
    // Tested before anything is closed, so a refused target leaves the document as it was. A path
    // with no file yet returns INVALID_FILE_ATTRIBUTES and passes.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
        ErrPostStr(ERR_STOP, DOC_ERR_TARGET_READ_ONLY, newPath);
        ErrShowLast();
        return DOC_ERR_TARGET_READ_ONLY;
    }
    doc->compound = compound;
    if (doc->stream) {
        // Closes without discarding and keeps the embeddings, which still have to be copied into
        // the new file.
        DocCloseAll(doc, FALSE, FALSE);
        if (doc->temporary && FSFileExists(doc->path))
            FSDeleteFile(doc->path);
    }
    char full[256] = {};
    if (int rc = PathFullName(newPath, full))
        return rc;
    // Cleared only after the old temporary file has been deleted; left set, it would make
    // DocCloseFiles delete the newly saved file.
    doc->temporary = FALSE;
    if (int rc = DocOpenForWrite(doc, full)) {
        ErrPostStr(0, WORD(rc), full);
        return rc;
    }
    doc->kind = DOC_PLAIN;
    return 0;
}

int DocOpenForWrite(DocFile* doc, const char* path) {
    copyPath(doc->path, path);
    doc->kind = DOC_PLAIN;
    // An existing file is opened for reading and writing; only a missing one is created.
    int rc = DocOpenStream(doc, FSFileExists(path) ? FALSE : TRUE, FALSE);
    if (rc != 0)
        return rc;
    if ((rc = DocMakeWritable(doc)) != 0)
        return rc;
    // Tells DocBeginSave to skip the backup and the emptying for the first save.
    doc->fresh = TRUE;
    doc->created = TRUE;
    doc->deleteOnClose = FALSE;
    return 0;
}

void* DocCommitStorage(DocFile* doc) {
    if (doc && doc->rootStorage)
        doc->rootStorage->Commit(0);
    return nullptr;
}

// Writes the eight bytes DocReadEmbedInfo reads back: the last object number, then the object
// count, both little-endian. Last number 3 and count 2 give 03 00 00 00 02 00 00 00. Streams older
// than version 10 get no record and no error.
int DocWriteEmbedInfo(DocFile* doc, IOStream* s) {
    if (IOGetVersion(s) < IO_VERSION_10)
        return 0;
    BYTE rec[8];
    DWORD last = DWORD(doc->lastObject);
    DWORD count = DWORD(doc->embeddedCount);
    for (int i = 0; i < 4; ++i) {
        rec[i] = BYTE(last >> (8 * i));
        rec[4 + i] = BYTE(count >> (8 * i));
    }
    return IOWriteRec(s, DOC_REC_EMBED_INFO, sizeof rec, rec);
}

int DocWriteEmbeddings(DocFile* doc, IOStream* s) {
    if (doc->embeddedCount == 0 || IOGetVersion(s) < IO_VERSION_10)
        return 0;
    if (doc->embeddings)
        doc->embeddings->Commit(0);
    return DocCopyEmbeddings(doc, s);
}

// Appends the embeddings container to the stream as one long record, by reading its temporary file
// as plain bytes. A compound document writes no such record.
int DocCopyEmbeddings(DocFile* doc, IOStream* s) {
    if (!doc->embeddings)
        return 0;
    DocFile* owner = IOGetDoc(s);
    // The stream belongs to another document: the objects are first copied into that document's
    // own container, and the record is then written from there.
    if (owner && owner != doc) {
        if (!DocEnsureStorage(owner, FALSE))
            return -1;
        doc->embeddings->Commit(0);
        if (FAILED(doc->embeddings->CopyTo(0, nullptr, nullptr, owner->embeddings)))
            return -1;
        doc = owner;
    }
    if (doc->compound)
        return 0;
    auto* buffer = static_cast<BYTE*>(MMAlloc(kCopyBufferSize, 1));
    if (!buffer)
        return MM_ERR_NO_MEMORY;
    // The file is read by name below, past the storage object, so pending changes must be in it
    // first.
    doc->embeddings->Commit(0);
    HANDLE file = INVALID_HANDLE_VALUE;
    int rc = FSOpenRead(doc->tempContainer, &file);
    DWORD size = 0;
    if (rc == 0)
        rc = FSGetFileSize(file, &size);
    // The header carries the full length and goes out before the data. A container of 100000 bytes
    // then follows in pieces of 57344 and 42656.
    if (rc == 0)
        rc = IOWriteRecHdrLong(s, DOC_REC_EMBEDDINGS, size);
    DWORD copied = 0;
    while (rc == 0 && copied < size) {
        WORD got = 0;
        rc = FSRead(file, buffer, WORD(kCopyBufferSize), &got);
        if (rc || got == 0)
            break;
        // The header promised `size` bytes; a file that grew meanwhile is cut.
        DWORD take = std::min<DWORD>(got, size - copied);
        rc = IOWriteLarge(s, take, buffer);
        copied += take;
    }
    MMFree(buffer);
    if (file != INVALID_HANDLE_VALUE)
        FSCloseFile(file);
    return rc;
}

// ---------------------------------------------------------------------------
// Embedded objects

void DocObjStorageName(LONG number, char* out) {
    std::sprintf(out, "Object%ld", long(number));
}

// Counts up before returning, and scratch objects have their own sequence, so their numbers do not
// use up those that are saved.
LONG DocNextObjNumber(DocFile* doc, BOOL scratch) {
    return scratch ? ++doc->lastScratchObject : ++doc->lastObject;
}

// Returns 1 when the container is there and 0 on failure, the reverse of the functions that return
// an error code.
int DocEnsureStorage(DocFile* doc, BOOL scratch) {
    IStorage*& slot = scratch ? doc->scratch : doc->embeddings;
    if (slot)
        return 1;
    char local[256] = {};
    // The name of the embeddings file is kept in the document because DocCopyEmbeddings reads the
    // file by name. A scratch container is never saved, so its name is dropped.
    char* name = scratch ? local : doc->tempContainer;
    if (!makeTempName(name))
        return 0;
    IStorage* storage = nullptr;
    if (FAILED(createContainer(name, true, &storage)) || !storage) {
        // The naming call left an empty file behind.
        DeleteFileA(name);
        if (!scratch)
            doc->tempContainer[0] = 0;
        return 0;
    }
    slot = storage;
    return 1;
}

// Hands out the container itself, not a storage for the one object, and without adding a
// reference: the document still owns it. Returns the new number, or 0 on failure. Bit 0 of `flags`
// selects the scratch container, whose objects are left out of embeddedCount and so out of the
// saved count.
LONG DocNewObjStorage(DocFile* doc, IStorage** out, DWORD flags) {
    bool scratch = flags & 1;
    *out = nullptr;
    if (!DocEnsureStorage(doc, scratch))
        return 0;
    *out = scratch ? doc->scratch : doc->embeddings;
    LONG n = DocNextObjNumber(doc, scratch);
    if (!scratch)
        ++doc->embeddedCount;
    return n;
}

// Takes an object into this document, copying its storage when it comes from another one. A number
// can come back even though the copy failed, so success shows in `out`, not in the result. As in
// DocNewObjStorage, `out` is the container, still owned by the document.
LONG DocAttachObjStorage(DocFile* doc, DocFile* source, LONG number, IStorage** out) {
    *out = nullptr;
    LONG n = number;
    if (source && source != doc) {
        if (!source->embeddings)
            return 0;
        char name[32];
        DocObjStorageName(number, name);
        IStorage* from = nullptr;
        if (FAILED(source->embeddings->OpenStorage(name, nullptr, 0, nullptr, 0, &from)) || !from)
            return number;
        char target[32];
        std::strcpy(target, name);
        // The number may already be taken here. With lastObject at 5, object 3 is copied as
        // "Object6"; with lastObject at 2 it keeps its number, and lastObject is raised to 3 at
        // the end.
        if (doc->lastObject >= number) {
            n = DocNextObjNumber(doc, FALSE);
            DocObjStorageName(n, target);
        }
        if (!DocEnsureStorage(doc, FALSE)) {
            from->Release();
            return 0;
        }
        IStorage* to = nullptr;
        HRESULT hr = doc->embeddings->CreateStorage(target, STGM_READWRITE, 0, 0, &to);
        // Each step runs only if the one before it worked, and both storages are released whatever
        // the outcome.
        if (SUCCEEDED(hr) && to)
            hr = from->CopyTo(0, nullptr, nullptr, to);
        if (SUCCEEDED(hr) && to)
            hr = to->Commit(0);
        if (SUCCEEDED(hr))
            hr = doc->embeddings->Commit(0);
        from->Release();
        if (to)
            to->Release();
        if (FAILED(hr))
            return n;
    }
    if (!doc->embeddings)
        return 0;
    *out = doc->embeddings;
    ++doc->embeddedCount;
    if (doc->lastObject < n)
        doc->lastObject = n;
    return n;
}

// Only the highest number is given back: with lastObject at 6, releasing 6 makes it 5, while
// releasing 4 leaves a gap. A null storage counts as an embedded object.
void DocReleaseObjNumber(DocFile* doc, LONG number, IStorage* storage) {
    bool scratch = storage && storage == doc->scratch;
    if (!scratch && doc->embeddedCount > 0)
        --doc->embeddedCount;
    LONG& last = scratch ? doc->lastScratchObject : doc->lastObject;
    if (last == number)
        --last;
    // With no objects left the container is closed; one made by DocEnsureStorage then loses its
    // file too. The next object starts a new container.
    if (doc->embeddedCount == 0)
        release(doc->embeddings);
}

// Creates the storage at the document's own path on first use, replacing a file already there. The
// document owns the result. A failure returns null and the next call tries again.
IStorage* DocGetRootStorage(DocFile* doc) {
    if (!doc->rootStorage) {
        IStorage* storage = nullptr;
        if (SUCCEEDED(createContainer(doc->path, false, &storage)))
            doc->rootStorage = storage;
    }
    return doc->rootStorage;
}

int DocReadEmbedInfo(DocFile* doc, IOStream* s) {
    // Remembered because the search for the embeddings runs ahead in the stream; afterwards
    // reading resumes at the record behind this one.
    DWORD at = IOGetRecPos(s);
    DocFile* owner = IOGetDoc(s);
    if (owner && owner != doc)
        doc = owner;
    BYTE rec[8] = {};
    DWORD length = 0;
    int rc = IOGetRecLen(s, &length);
    // A record shorter than eight bytes leaves the rest zero, so a missing count reads as no
    // objects.
    if (rc == 0)
        rc = IOReadData(s, WORD(std::min<DWORD>(length, 8)), rec);
    doc->lastObject = LONG(rec[0] | (rec[1] << 8) | (rec[2] << 16) | (DWORD(rec[3]) << 24));
    DWORD count = rec[4] | (rec[5] << 8) | (rec[6] << 16) | (DWORD(rec[7]) << 24);
    if (count == 0 || doc->compound)
        return rc;
    // The result is not passed on: a presentation whose objects cannot be read still opens.
    DocExtractEmbeddings(doc, s);
    IOGotoRec(s, at);
    IOSkipRec(s);
    return 0;
}

// Skips forward to the embeddings record, copies it to a temporary file and opens that as the
// container. The stream is left wherever the copy ended, so the caller must restore its position.
// A return of 0 does not promise a container; doc->embeddings stays unset when the library is
// missing or the file does not open.
int DocExtractEmbeddings(DocFile* doc, IOStream* s) {
    if (doc->compound)
        return 0;
    for (;;) {
        WORD type = 0;
        if (int rc = IOGetRecType(s, &type))
            return rc;
        if (type == IO_TYPE_FAILED || type == IO_TYPE_NONE) {
            ErrPost(0, DOC_ERR_NO_EMBEDDINGS);
            return DOC_ERR_NO_EMBEDDINGS;
        }
        if (type == DOC_REC_EMBEDDINGS)
            break;
        if (int rc = IOSkipRec(s))
            return rc;
    }
    DWORD length = 0;
    if (int rc = IOGetRecLen(s, &length))
        return rc;
    auto* buffer = static_cast<BYTE*>(MMAlloc(kCopyBufferSize, 1));
    if (!buffer)
        return MM_ERR_NO_MEMORY;
    // The first piece tells which library the container belongs to; without
    // that library the objects stay unavailable and nothing is written out.
    WORD piece = WORD(std::min<DWORD>(length, kCopyBufferSize));
    int rc = IOReadLarge(s, piece, buffer);
    if (rc == 0 && !haveLibrary(isBento(false, buffer, piece) ? g_bento : g_compound, false)) {
        MMFree(buffer);
        return 0;
    }
    HANDLE file = INVALID_HANDLE_VALUE;
    if (rc == 0 && !makeTempName(doc->tempContainer)) {
        // An empty name keeps DocRemoveTempFile from looking for a file that was never made.
        doc->tempContainer[0] = 0;
        rc = FSPostOSError(LONG(GetLastError()));
    } else if (rc == 0) {
        rc = FSOpenReadWrite(doc->tempContainer, &file);
    }
    while (rc == 0) {
        // The first piece is already in the buffer, so each round writes before it reads. No piece
        // is longer than what remains, so `length` reaches exactly 0: 60000 bytes go out as 57344
        // and 2656.
        rc = FSWriteFile(file, buffer, piece);
        length -= piece;
        if (rc != 0 || length == 0)
            break;
        piece = WORD(std::min<DWORD>(length, kCopyBufferSize));
        rc = IOReadLarge(s, piece, buffer);
    }
    if (file != INVALID_HANDLE_VALUE)
        FSCloseFile(file);
    MMFree(buffer);
    if (rc != 0)
        return rc;
    IStorage* storage = nullptr;
    if (SUCCEEDED(openContainer(doc->tempContainer, &storage)))
        doc->embeddings = storage;
    return 0;
}

// ---------------------------------------------------------------------------
// Queries

DWORD DocGetVersion(const DocFile* doc) {
    return doc ? doc->version : 0;
}
IOStream* DocGetStream(const DocFile* doc) {
    return doc ? doc->stream : nullptr;
}
int DocIsReadOnly(const DocFile* doc) {
    return doc && doc->readOnly ? 1 : 0;
}
int DocIsCompound(const DocFile* doc) {
    return doc && doc->compound ? 1 : 0;
}
// No document counts as fresh, and likewise as untitled in DocIsUntitled; the other yes-or-no
// queries here answer 0 for null.
int DocIsFresh(const DocFile* doc) {
    return !doc || doc->fresh ? 1 : 0;
}
int DocIsPlainFile(const DocFile* doc) {
    return doc && doc->kind == DOC_PLAIN ? 1 : 0;
}
int DocIsInStorage(const DocFile* doc) {
    return doc && doc->kind == DOC_IN_STORAGE ? 1 : 0;
}
int DocIsClosed(const DocFile* doc) {
    return doc && doc->kind == DOC_CLOSED ? 1 : 0;
}
int DocIsUntitled(const DocFile* doc) {
    return !doc || doc->kind == DOC_UNTITLED ? 1 : 0;
}
void DocSetTemporary(DocFile* doc, BOOL temporary) {
    if (doc)
        doc->temporary = temporary;
}
void DocSetUntitled(DocFile* doc) {
    if (doc)
        doc->kind = DOC_UNTITLED;
}
// Gives a path only for a plain file. Other kinds get an empty string, never null, even if
// doc->path still holds text.
const char* DocGetPath(const DocFile* doc) {
    return doc && doc->kind == DOC_PLAIN ? doc->path : "";
}

// Builds the name for display: the stored name inside a storage, otherwise the bare file name or a
// relative path, with the full path as fallback. Read-only files get string 9307 added, at most 64
// characters of it. The result is cut to `size` and always terminated.
void DocGetDisplayName(const DocFile* doc, BOOL nameOnly, char* out, int size) {
    if (!doc || !out || size <= 0)
        return;
    std::string text;
    if (doc->kind == DOC_IN_STORAGE) {
        text = doc->displayName;
    } else if (doc->kind == DOC_UNTITLED) {
        text = "(unresourced) Untitled";
    } else if (nameOnly) {
        text = PathFindFileName(doc->path);
    } else {
        char rel[256] = {};
        if (PathMakeRelative(nullptr, doc->path, rel) == 0 && rel[0])
            text = rel;
        else
            text = doc->path;
    }
    if (doc->kind != DOC_IN_STORAGE && doc->kind != DOC_UNTITLED && doc->readOnly) {
        if (char* suffix = ErrAllocString(9307)) {
            text += std::string(suffix).substr(0, 64);
            ErrFreeString(suffix);
        }
    }
    std::snprintf(out, size_t(size), "%s", text.c_str());
}

// True for an open, titled, non-compound document when the preference asks for compound files. The
// version must be above 0x9FFFF, which means 10.0 (0xA0000) or later.
int DocWantsCompound(const DocFile* doc) {
    return doc && PrefReadPlayerDword(nullptr, "Use Compound File", 0) &&
                   doc->kind != DOC_UNTITLED && !doc->compound && doc->stream &&
                   IOGetVersion(doc->stream) > 0x9FFFF
               ? 1
               : 0;
}

int DocIsOle1Native(const DocFile* doc) {
    static const WCHAR kNative[] = {1, 'O', 'l', 'e', '1', '0', 'N', 'a', 't', 'i', 'v', 'e', 0};
    if (!doc || doc->kind != DOC_IN_STORAGE)
        return 0;
    // The closing zero is compared too, so a longer name with the same beginning does not match.
    // The loop stops at the first difference and so does not read past the end of a shorter name.
    for (size_t i = 0; i < sizeof kNative / sizeof kNative[0]; ++i)
        if (doc->storageName[i] != kNative[i])
            return 0;
    return 1;
}

// Unlike the queries above, this needs a document; null is not checked for.
int DocSeek(DocFile* doc, DWORD offset, WORD origin, DWORD* outPosition) {
    return IOSeek(doc->stream, offset, origin, outPosition);
}

DbItemStream* DocGetDbStream(const DocFile* doc) {
    return doc ? IOGetDbStream(doc->stream) : nullptr;
}
