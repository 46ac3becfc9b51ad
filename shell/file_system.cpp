// The file layer over the platform's Win32 file calls. It keeps no state:
// handles belong to their callers. Failures become message codes through one
// table of operating-system errors; the second run of that table answers the
// errors the first run does not know (7 to 0xC and the 0x3000/0x4000 ones).
#include "shell/file_system.h"

#include "shell/app_environment.h"
#include "shell/debug_trace.h"
#include "shell/document_container.h"
#include "shell/error_queue.h"
#include "shell/memory_manager.h"
#include "shell/record_stream.h"

#include "platform/kernel/dos_path.h"
#include "platform/kernel/errno_map.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/time_api.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

struct OSErrorEntry {
    LONG osError;
    WORD code;
};

// Searched from the top; the first equal error wins, so the second run only
// answers what the first lacks.
constexpr std::array<OSErrorEntry, 54> kOSErrors{{
    {0x1, 9447},    {0x2, 9681},    {0x3, 9932},    {0x4, 2},       {0x5, 9994},    {0x6, 9447},
    {0xE, 9467},    {0xF, 9944},    {0x10, 9435},   {0x12, 2},      {0x13, 9447},   {0x15, 9950},
    {0x1B, 9956},   {0x20, 9691},   {0x21, 9691},   {0x22, 9930},   {0x24, 9691},   {0x26, 9447},
    {0x27, 9672},   {0x33, 9982},   {0x34, 9982},   {0x35, 9996},   {0x40, 9982},   {0x43, 9982},
    {0x50, 9688},   {0x52, 9687},   {0x6B, 9963},   {0x6E, 9684},   {0x70, 9672},   {0x71, 2},
    {0x7B, 9458},   {0xA1, 9458},   {0xA7, 9691},   {0xB7, 9688},   {0xF0, 9984},   {0x458, 9694},
    {0x1, 9472},    {0x2, 9472},    {0x3, 9472},    {0x4, 9472},    {0x5, 9541},    {0x6, 9541},
    {0x7, 9541},    {0x8, 9541},    {0x9, 9467},    {0xA, 9467},    {0xB, 9472},    {0xC, 9472},
    {0x3000, 9472}, {0x3001, 9472}, {0x3002, 9673}, {0x3003, 9673}, {0x4000, 9472}, {0x4001, 9472},
}};

constexpr WORD kUnknownOSError = 10030;
constexpr WORD kShortWrite = 9672;
constexpr WORD kNotFound = 9681;
constexpr WORD kReadFailed = 9669;
constexpr DWORD kCopyBufferSize = 57344;

HWND g_promptOwner = nullptr;

// DOS packed date and time of a FILETIME, in local time.
void packDosTime(const FILETIME& utc, WORD& date, WORD& time) {
    FILETIME local;
    SYSTEMTIME st;
    date = time = 0;
    if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &st))
        return;
    if (st.wYear < 1980 || st.wYear > 2107)
        return;
    date = WORD(((st.wYear - 1980) << 9) | (st.wMonth << 5) | st.wDay);
    time = WORD((st.wHour << 11) | (st.wMinute << 5) | (st.wSecond / 2));
}

int askYesNo(UINT textId) {
    char* text = ErrAllocString(textId);
    char* caption = ErrAllocString(9304);
    int answer = DbgShowBox(g_promptOwner, text ? text : "", caption ? caption : "",
                            MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND);
    ErrFreeString(text);
    ErrFreeString(caption);
    return answer == IDYES ? 1 : 0;
}

} // namespace

int FSMapOSError(LONG osError) {
    if (osError == 0)
        return 0;
    for (const auto& e : kOSErrors)
        if (e.osError == osError)
            return e.code;
    return kUnknownOSError;
}

int FSPostOSError(LONG osError) {
    int code = FSMapOSError(osError);
    if (code != 0)
        ErrPost(0, WORD(code));
    return code;
}

LONG FSOpenFile(const char* path, BOOL readOnly, HANDLE* out) {
    *out = INVALID_HANDLE_VALUE;
    if (!UtilDriveReady(path))
        return FS_OS_NOT_READY;
    if (!readOnly) {
        DWORD attributes = GetFileAttributesA(path);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
            return FS_OS_ACCESS_DENIED;
    }
    DWORD access = readOnly ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
    DWORD share = readOnly ? FILE_SHARE_READ | FILE_SHARE_WRITE : FILE_SHARE_READ;
    HANDLE h =
        CreateFileA(path, access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return LONG(GetLastError());
    *out = h;
    return 0;
}

int FSOpenRead(const char* path, HANDLE* out) {
    return FSPostOSError(FSOpenFile(path, TRUE, out));
}

int FSOpenReadWrite(const char* path, HANDLE* out) {
    return FSPostOSError(FSOpenFile(path, FALSE, out));
}

int FSCreateFile(const char* path, HANDLE* out) {
    *out = INVALID_HANDLE_VALUE;
    if (!UtilDriveReady(path))
        return FSPostOSError(FS_OS_NOT_READY);
    HANDLE h = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return FSPostOSError(LONG(GetLastError()));
    *out = h;
    return 0;
}

int FSRead(HANDLE file, void* buffer, WORD count, WORD* outRead) {
    DWORD got = 0;
    if (!ReadFile(file, buffer, count, &got, nullptr)) {
        *outRead = 0;
        return FSPostOSError(LONG(GetLastError()));
    }
    *outRead = WORD(got);
    return 0;
}

int FSReadFile(HANDLE file, void* buffer, WORD count) {
    DWORD got = 0;
    if (!ReadFile(file, buffer, count, &got, nullptr))
        return FSPostOSError(LONG(GetLastError()));
    return 0;
}

int FSWriteFile(HANDLE file, const void* data, WORD count) {
    DWORD written = 0;
    if (!WriteFile(file, data, count, &written, nullptr)) {
        // A full disk still says so as a short write.
        DWORD error = GetLastError();
        if (written < count && error != ERROR_DISK_FULL && error != ERROR_HANDLE_DISK_FULL)
            return FSPostOSError(LONG(error));
    }
    if (written < count) {
        ErrPost(0, kShortWrite);
        return kShortWrite;
    }
    return 0;
}

int FSSeek(HANDLE file, DWORD position) {
    DWORD dummy;
    return FSSetFilePointer(file, LONG(position), 0, &dummy);
}

int FSSetFilePointer(HANDLE file, LONG offset, WORD origin, DWORD* outPosition) {
    // Positions are unsigned 32-bit; only a move from the current position
    // or the end may go backward.
    LONG high = (origin == 0 || offset >= 0) ? 0 : -1;
    DWORD method = origin == 1 ? FILE_CURRENT : origin == 2 ? FILE_END : FILE_BEGIN;
    DWORD low = SetFilePointer(file, offset, &high, method);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != 0)
        return FSPostOSError(LONG(GetLastError()));
    if (high != 0)
        return FSPostOSError(LONG(ERROR_NEGATIVE_SEEK));
    if (outPosition)
        *outPosition = low;
    return 0;
}

int FSGetFileSize(HANDLE file, DWORD* outSize) {
    DWORD high = 0;
    DWORD size = GetFileSize(file, &high);
    if (size == INVALID_FILE_SIZE && GetLastError() != 0)
        return FSPostOSError(LONG(GetLastError()));
    *outSize = high ? 0xFFFFFFFF : size;
    return 0;
}

int FSCloseFile(HANDLE file) {
    if (!CloseHandle(file))
        return FSPostOSError(LONG(GetLastError()));
    return 0;
}

LONG FSFlushFile(HANDLE file) {
    return FlushFileBuffers(file) ? 0 : LONG(GetLastError());
}

int FSLockRegion(HANDLE file, DWORD offset, DWORD length, BOOL lock) {
    BOOL ok = lock ? LockFile(file, offset, 0, length, 0) : UnlockFile(file, offset, 0, length, 0);
    return ok ? 0 : FSPostOSError(LONG(GetLastError()));
}

int FSCopyFileEx(const char* source, const char* target, BOOL create) {
    auto* buffer = static_cast<BYTE*>(MMAllocTemp(kCopyBufferSize, 1));
    if (!buffer)
        return MM_ERR_NO_MEMORY;
    HANDLE in = INVALID_HANDLE_VALUE;
    HANDLE out = INVALID_HANDLE_VALUE;
    bool deleteTarget = false;
    int result = FSOpenRead(source, &in);
    if (result == 0)
        result = create ? FSCreateFile(target, &out) : FSOpenReadWrite(target, &out);
    if (result == 0) {
        for (;;) {
            WORD got = 0;
            result = FSRead(in, buffer, WORD(kCopyBufferSize), &got);
            if (got == 0)
                break;
            result = FSWriteFile(out, buffer, got);
            if (result != 0) {
                deleteTarget = true;
                break;
            }
        }
    }
    MMFreeTemp(buffer);
    if (in != INVALID_HANDLE_VALUE)
        FSCloseFile(in);
    if (out != INVALID_HANDLE_VALUE)
        FSCloseFile(out);
    if (deleteTarget)
        FSDeleteFile(target);
    return result;
}

int FSCopyFile(const char* source, const char* target) {
    return FSCopyFileEx(source, target, TRUE);
}

int FSCopyFileByName(const char* source, const char* target) {
    std::string from(source ? source : "", 0, 255);
    std::string to(target ? target : "", 0, 255);
    return FSCopyFile(from.c_str(), to.c_str());
}

int FSDeleteFile(const char* path) {
    DbgTrace("Attempting to delete '%s'\r\n", path ? path : "");
    if (!DeleteFileA(path))
        return FSPostOSError(LONG(GetLastError()));
    return 0;
}

int FSRename(const char* oldPath, const char* newPath) {
    std::string from = platform::hostPath(std::string(oldPath ? oldPath : "", 0, 259).c_str());
    std::string to = platform::hostPath(std::string(newPath ? newPath : "", 0, 259).c_str());
    if (std::rename(from.c_str(), to.c_str()) != 0)
        return FSPostOSError(LONG(platform::win32ErrorFromErrno(errno)));
    return 0;
}

int FSGetFileInfo(const char* path, FSFileStatus* out) {
    HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return kNotFound;
    *out = FSFileStatus{};
    DWORD high = 0;
    DWORD size = GetFileSize(h, &high);
    out->size = out->allocatedSize = high ? 0xFFFFFFFF : size;
    FILETIME created{}, accessed{}, written{};
    if (GetFileTime(h, &created, &accessed, &written)) {
        packDosTime(created, out->creationDate, out->creationTime);
        packDosTime(accessed, out->accessDate, out->accessTime);
        packDosTime(written, out->writeDate, out->writeTime);
    }
    DWORD attributes = GetFileAttributesA(path);
    out->attributes = attributes == INVALID_FILE_ATTRIBUTES ? 0 : attributes;
    CloseHandle(h);
    return 0;
}

int FSSetCurDir(const char* path) {
    UtilSetCurrentDir(path);
    return 0;
}

int FSGetCurDir(char* buffer, WORD size) {
    if (!buffer || size == 0)
        return 0;
    if (size > 256)
        size = 256;
    DWORD n = GetCurrentDirectoryA(size, buffer);
    if (n == 0 || n >= size)
        buffer[0] = 0;
    return 0;
}

int FSGetDriveCurDir(int drive, char* buffer, WORD size) {
    if (!buffer || size == 0)
        return 0;
    if (size > 256)
        size = 256;
    buffer[0] = 0;
    if (drive == 0)
        return FSGetCurDir(buffer, size);
    // A drive other than the default stands for the directory it is mapped to.
    if (drive >= 1 && drive <= 26) {
        if (auto dir = platform::driveMapLookup(char('A' + drive - 1));
            dir && dir->size() < size)
            std::memcpy(buffer, dir->c_str(), dir->size() + 1);
    }
    return 0;
}

bool FSFileExists(const char* path) {
    if (!path || !*path)
        return false;
    DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// ---------------------------------------------------------------------------
// Stream back end: a database-item stream, else an IStream, else the handle.

int IOBackRead(IOStream* s, void* buffer, WORD count, WORD* outCount) {
    *outCount = 0;
    if (s->dbStream)
        return s->dbStream->Read(buffer, count, outCount);
    if (s->istream) {
        ULONG got = 0;
        HRESULT hr = s->istream->Read(buffer, count, &got);
        *outCount = WORD(got > count ? count : got);
        if (FAILED(hr)) {
            ErrPost(0, kReadFailed);
            return kReadFailed;
        }
        return 0;
    }
    return FSRead(s->file, buffer, count, outCount);
}

int IOBackWrite(IOStream* s, const void* data, WORD count) {
    if (s->dbStream)
        return s->dbStream->Write(data, count);
    if (s->istream) {
        ULONG written = 0;
        HRESULT hr = s->istream->Write(data, count, &written);
        if (FAILED(hr) || written < count) {
            ErrPost(0, kShortWrite);
            return kShortWrite;
        }
        return 0;
    }
    return FSWriteFile(s->file, data, count);
}

int IOBackSeek(IOStream* s, LONG offset, WORD origin, DWORD* outPosition) {
    if (s->dbStream)
        return s->dbStream->Seek(offset, origin, outPosition);
    if (s->istream) {
        DWORD method = origin == 0   ? STREAM_SEEK_SET
                       : origin == 2 ? STREAM_SEEK_END
                                     : STREAM_SEEK_CUR;
        ULARGE_INTEGER pos{};
        HRESULT hr = s->istream->Seek(pgtMakeLarge(LONGLONG(DWORD(offset))), method, &pos);
        if (FAILED(hr)) {
            ErrPost(0, kReadFailed);
            return kReadFailed;
        }
        if (outPosition)
            *outPosition = pos.LowPart;
        return 0;
    }
    return FSSetFilePointer(s->file, offset, origin, outPosition);
}

int IOBackTruncate(IOStream* s) {
    if (s->dbStream) {
        DWORD pos = 0;
        IOBackSeek(s, 0, 0, &pos);
        return s->dbStream->Reset();
    }
    if (s->istream) {
        s->istream->SetSize(pgtMakeUlarge(0));
        return 0;
    }
    DWORD pos = 0;
    if (int rc = FSSetFilePointer(s->file, 0, 0, &pos))
        return rc;
    return SetEndOfFile(s->file) ? 0 : LONG(GetLastError());
}

int IOBackFlush(IOStream* s) {
    if (s->dbStream)
        return 0;
    // The IStream's owner commits it; there is no handle to flush then.
    if (s->istream)
        return 0;
    return FSFlushFile(s->file);
}

int IOBackClose(IOStream* s) {
    if (s->dbStream)
        return s->dbStream->Close();
    if (s->istream)
        return 0;
    if (s->file == INVALID_HANDLE_VALUE)
        return 0;
    int rc = FSCloseFile(s->file);
    s->file = INVALID_HANDLE_VALUE;
    return rc;
}

int IOBackOpenRead(const char* path, IOStream* s) {
    if (s->dbStream || s->istream)
        return 0;
    return FSOpenRead(path, &s->file);
}

int IOBackCreate(const char* path, IOStream* s) {
    if (s->dbStream || s->istream)
        return 0;
    return FSCreateFile(path, &s->file);
}

int IOBackOpenReadWrite(const char* path, IOStream* s) {
    if (s->dbStream || s->istream)
        return 0;
    return FSOpenReadWrite(path, &s->file);
}

// ---------------------------------------------------------------------------
// Document read-only switching.

WORD DocGetHeaderFlag(const DocFile* doc) {
    return doc ? doc->headerFlag : 0;
}

void DocSetHeaderFlag(DocFile* doc, WORD flag) {
    if (doc)
        doc->headerFlag = flag;
}

int DocIsWritable(const DocFile* doc) {
    return doc && !doc->readOnly ? 1 : 0;
}

void DocSetPromptOwner(HWND owner) {
    g_promptOwner = owner;
}

int DocAskOpenReadOnly() {
    return askYesNo(9302);
}

int DocAskReload() {
    return askYesNo(9303);
}

int DocMakeWritable(DocFile* doc) {
    WORD access = 0;
    if (doc->stream)
        IOGetAccess(doc->stream, &access);
    if (!doc->stream || access == 1) {
        DocCloseAll(doc, TRUE, TRUE);
        if (int rc = DocOpenStream(doc, FALSE, FALSE)) {
            ErrClearQueue();
            DocOpenStream(doc, FALSE, TRUE);
            ErrPostStr(0, WORD(rc), doc->path);
            return rc;
        }
    }
    doc->readOnly = 0;
    doc->headerFlag = 1;
    FSGetFileInfo(doc->path, &doc->fileInfo);
    return 0;
}

int DocMakeReadOnly(DocFile* doc) {
    int flushResult = 0;
    int closeResult = 0;
    if (DocIsWritable(doc) && doc->stream) {
        flushResult = IOFlush(doc->stream);
        if (flushResult)
            ErrClearQueue();
        closeResult = DocCloseAll(doc, FALSE, TRUE);
    }
    if (flushResult == kShortWrite) {
        FSDeleteFile(doc->path);
        ErrClearQueue();
        return kShortWrite;
    }
    if (closeResult == 9930)
        ErrClearQueue();
    if (int rc = FSGetFileInfo(doc->path, &doc->fileInfo))
        return rc;
    if (closeResult != 9950) {
        if (int rc = DocOpenStream(doc, FALSE, TRUE)) {
            ErrPostStr(0, WORD(rc), doc->path);
            return rc;
        }
    }
    doc->readOnly = 1;
    return 0;
}

int DocSetWritable(DocFile* doc, BOOL writable) {
    if (!doc)
        return -1;
    if ((writable ? 1 : 0) == (doc->readOnly ? 0 : 1))
        return 0;
    if (!writable)
        return DocMakeReadOnly(doc);
    if (FSFileExists(doc->path)) {
        FSFileStatus now{};
        FSGetFileInfo(doc->path, &now);
        if (now.writeDate != doc->fileInfo.writeDate || now.writeTime != doc->fileInfo.writeTime) {
            if (!DocAskReload())
                return 0;
        }
    } else if (!doc->fresh) {
        ErrPostStr(0, kNotFound, doc->path);
        return kNotFound;
    }
    return DocMakeWritable(doc);
}
