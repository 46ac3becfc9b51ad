// The file layer: operating-system errors as message codes, file handles,
// copies and renames by name, the current directory, the file-status record
// of a document and switching a document between read-only and writable.
//
// Handle operations map and post a failure once (FSPostOSError) and return
// the code; FSOpenFile and FSFlushFile return the raw operating-system error
// and post nothing; FSGetFileInfo returns 9681 without posting.
#pragma once

#include "platform/win32/types.h"

struct DocFile;

// Operating-system error numbers handed out by this layer.
inline constexpr LONG FS_OS_NOT_READY = 21;    // drive not ready
inline constexpr LONG FS_OS_ACCESS_DENIED = 5; // read-only attribute

// The status of a file as a document records it; dates and times are the
// packed DOS form of local time.
struct FSFileStatus {
    WORD creationDate;
    WORD creationTime;
    WORD accessDate;
    WORD accessTime;
    WORD writeDate;
    WORD writeTime;
    DWORD size;
    DWORD allocatedSize;
    DWORD attributes;
};

// Errors.
int FSMapOSError(LONG osError);
int FSPostOSError(LONG osError);

// File handles; INVALID_HANDLE_VALUE is "no file".
LONG FSOpenFile(const char* path, BOOL readOnly, HANDLE* out);
int FSOpenRead(const char* path, HANDLE* out);
int FSOpenReadWrite(const char* path, HANDLE* out);
int FSCreateFile(const char* path, HANDLE* out);
int FSRead(HANDLE file, void* buffer, WORD count, WORD* outRead);
int FSReadFile(HANDLE file, void* buffer, WORD count);
int FSWriteFile(HANDLE file, const void* data, WORD count);
int FSSeek(HANDLE file, DWORD position);
int FSSetFilePointer(HANDLE file, LONG offset, WORD origin, DWORD* outPosition);
int FSGetFileSize(HANDLE file, DWORD* outSize);
int FSCloseFile(HANDLE file);
LONG FSFlushFile(HANDLE file);
int FSLockRegion(HANDLE file, DWORD offset, DWORD length, BOOL lock);

// Files by name.
int FSCopyFileEx(const char* source, const char* target, BOOL create);
int FSCopyFile(const char* source, const char* target);
int FSCopyFileByName(const char* source, const char* target);
int FSDeleteFile(const char* path);
int FSRename(const char* oldPath, const char* newPath);
int FSGetFileInfo(const char* path, FSFileStatus* out);
int FSSetCurDir(const char* path);
int FSGetCurDir(char* buffer, WORD size);
int FSGetDriveCurDir(int drive, char* buffer, WORD size);

// True when the file exists (any kind but a directory).
bool FSFileExists(const char* path);

// Document read-only switching.
WORD DocGetHeaderFlag(const DocFile* doc);
void DocSetHeaderFlag(DocFile* doc, WORD flag);
int DocIsWritable(const DocFile* doc);
int DocAskOpenReadOnly();
int DocAskReload();
int DocMakeWritable(DocFile* doc);
int DocMakeReadOnly(DocFile* doc);
int DocSetWritable(DocFile* doc, BOOL writable);

// The window that owns the Yes/No boxes of the document layer (shown
// through DbgShowBox, so tests answer them with DbgSetBoxProc).
void DocSetPromptOwner(HWND owner);
