// The document: a presentation file as the player holds it open (path,
// kind, record stream, version and header flag, read-only state) and the
// container storages that carry its embedded objects (records 117 and 118).
#pragma once

#include "shell/file_system.h"
#include "shell/record_stream.h"

#include "platform/win32/storage.h"

// Kinds of document.
inline constexpr LONG DOC_UNTITLED = 0;
inline constexpr LONG DOC_PLAIN = 1;
inline constexpr LONG DOC_IN_STORAGE = 2;
inline constexpr LONG DOC_CLOSED = 3;
inline constexpr LONG DOC_DB_ITEM = 4;

// Records of the embeddings.
inline constexpr WORD DOC_REC_EMBED_INFO = 117;
inline constexpr WORD DOC_REC_EMBEDDINGS = 118;

// Message codes of the document layer.
inline constexpr WORD DOC_ERR_NO_EMBEDDINGS = 9433;
inline constexpr WORD DOC_ERR_BAD_VERSION = 9436;
inline constexpr WORD DOC_ERR_NO_LIBRARY = 9437;
inline constexpr WORD DOC_ERR_NOT_HEADER = 9676;
inline constexpr WORD DOC_ERR_CANNOT_OPEN = 9681;
inline constexpr WORD DOC_ERR_DELETE_FAILED = 9683;
inline constexpr WORD DOC_ERR_BACKUP_FAILED = 9690;
inline constexpr WORD DOC_ERR_TARGET_READ_ONLY = 9691;

// The 15-byte header of the version-10 form, as DocCheckHeader hands it out.
struct DocHeader {
    char tag[9];
    DWORD version;
    WORD flag;
};

struct DocFile {
    char path[256];
    LONG kind;
    BOOL compound;
    LONG lastObject;
    LONG lastScratchObject;
    BOOL readOnly;
    DWORD version;
    BOOL temporary;
    IOStream* stream;
    WORD headerFlag;
    FSFileStatus fileInfo;
    BOOL fresh;
    BOOL deleteOnClose;
    BOOL created;
    IStorage* rootStorage;
    IStorage* embeddings;
    IStorage* scratch;
    IUnknown* fourth;
    char tempContainer[256];
    char displayName[128];
    WCHAR storageName[50];
    LONG embeddedCount;
};

// Opening and creating.
int DocOpen(const char* path, BOOL readOnly, DocFile** out);
int DocOpenPath(DocFile* doc, const char* path, BOOL readOnly);
int DocNew(BOOL compound, DocFile** out);
int DocOpenOnDbItem(DbItemStream* item, DocFile** out);
int DocNewOnDbItem(DbItemStream* item, DocFile** out);
int DocOpenChecked(DocFile* doc, BOOL readOnly);
int DocCheckHeader(IOStream* s, DocHeader* out);
int DocOpenStream(DocFile* doc, BOOL create, BOOL readOnly);

// Closing.
int DocClose(DocFile* doc);
int DocFree(DocFile* doc);
int DocCloseFiles(DocFile* doc, BOOL all);
int DocCloseStream(DocFile* doc, BOOL discard);
void DocReleaseStorages(DocFile* doc, BOOL all);
int DocCloseAll(DocFile* doc, BOOL discard, BOOL all);
void DocRemoveTempFile(DocFile* doc);
int DocReopen(DocFile* doc);

// Saving.
int DocBeginSave(DocFile* doc, BOOL backup);
int DocSaveAs(DocFile* doc, const char* newPath, BOOL compound);
int DocOpenForWrite(DocFile* doc, const char* path);
void* DocCommitStorage(DocFile* doc);
int DocWriteEmbedInfo(DocFile* doc, IOStream* s);
int DocWriteEmbeddings(DocFile* doc, IOStream* s);

// Embedded objects.
void DocObjStorageName(LONG number, char* out);
LONG DocNextObjNumber(DocFile* doc, BOOL scratch);
int DocEnsureStorage(DocFile* doc, BOOL scratch);
LONG DocNewObjStorage(DocFile* doc, IStorage** out, DWORD flags);
LONG DocAttachObjStorage(DocFile* doc, DocFile* source, LONG number, IStorage** out);
void DocReleaseObjNumber(DocFile* doc, LONG number, IStorage* storage);
IStorage* DocGetRootStorage(DocFile* doc);
int DocReadEmbedInfo(DocFile* doc, IOStream* s);
int DocExtractEmbeddings(DocFile* doc, IOStream* s);
int DocCopyEmbeddings(DocFile* doc, IOStream* s);

// Queries.
DWORD DocGetVersion(const DocFile* doc);
IOStream* DocGetStream(const DocFile* doc);
int DocIsReadOnly(const DocFile* doc);
int DocIsCompound(const DocFile* doc);
int DocIsFresh(const DocFile* doc);
int DocIsPlainFile(const DocFile* doc);
int DocIsInStorage(const DocFile* doc);
int DocIsClosed(const DocFile* doc);
int DocIsUntitled(const DocFile* doc);
void DocSetTemporary(DocFile* doc, BOOL temporary);
void DocSetUntitled(DocFile* doc);
const char* DocGetPath(const DocFile* doc);
void DocGetDisplayName(const DocFile* doc, BOOL nameOnly, char* out, int size);
int DocWantsCompound(const DocFile* doc);
int DocIsOle1Native(const DocFile* doc);
int DocSeek(DocFile* doc, DWORD offset, WORD origin, DWORD* outPosition);
DbItemStream* DocGetDbStream(const DocFile* doc);

// The container storage library, bound at run time by name ("VRCONTNR.DLL",
// entries "StgOpenBento" and "StgCreateBento"). Names are 8-bit paths as the
// file layer takes them. Without it a document still opens; its embedded
// objects are unavailable and 9437 is queued once.
using DocStgOpenProc = HRESULT (*)(const char* name, IStorage* priority, DWORD mode, SNB exclude,
                                   DWORD bento, IStorage** out);
using DocStgCreateProc = HRESULT (*)(const char* name, DWORD mode, DWORD bento, IStorage** out);
// Installs the two entries (tests, or a library linked in); null both to
// fall back to the run-time binding.
void DocSetStorageProcs(DocStgOpenProc open, DocStgCreateProc create);
// New containers are compound files of "VRDOCFIL.DLL" (entries
// "StgOpenStorage" and "StgCreateDocfile") while "Use Bento" is 0; an
// existing container is opened by the library its data belongs to (the
// compound-file signature). The same installing for that library.
void DocSetCompoundProcs(DocStgOpenProc open, DocStgCreateProc create);
// "Use Bento" is read again at the next container made (it is kept for the
// run otherwise).
void DocResetStorageChoice();
