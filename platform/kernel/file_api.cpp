// Files over POSIX descriptors, find handles, and the CloseHandle dispatch.
//
// Every open file is an OpenFile in the File table. g_filesMutex guards the
// share and lock bookkeeping that spans entries: a new open is checked
// against the other handles of the same device and inode before anything
// is created or truncated, and a lock against the ranges of every handle of
// that file. The descriptor's own lock is an open-file-description lock;
// a file system without them falls back to process locks.
#include "platform/kernel/file_api.h"

#include "platform/kernel/code_page.h"
#include "platform/kernel/dos_path.h"
#include "platform/kernel/errno_map.h"
#include "platform/win32/kernel.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr DWORD kErrorNotLocked = 158;

struct LockRange {
    uint64_t offset;
    uint64_t length;
};

struct OpenFile {
    int fd = -1;
    bool canRead = false;
    bool canWrite = false;
    DWORD share = 0;
    dev_t dev = 0;
    ino_t ino = 0;
    std::string path; // UTF-8, for delete-on-close
    bool deleteOnClose = false;
    std::vector<LockRange> locks;
};

struct FindState {
    std::vector<WIN32_FIND_DATAA> entries;
    size_t next = 0;
};

HandleTable<OpenFile>& files() {
    static HandleTable<OpenFile> table(HandleKind::File);
    return table;
}

HandleTable<FindState>& finds() {
    static HandleTable<FindState> table(HandleKind::FindFile);
    return table;
}

std::mutex g_filesMutex;

std::array<std::atomic<CloseHandler>, 256>& closeHandlers() {
    static std::array<std::atomic<CloseHandler>, 256> handlers{};
    return handlers;
}

bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::string parentOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// ENOENT means a missing directory when the parent is not there.
void setPathError(int error, const std::string& path) {
    if (error == ENOENT && !exists(parentOf(path)))
        SetLastError(ERROR_PATH_NOT_FOUND);
    else
        setLastErrorFromErrno(error);
}

OpenFile* fileOf(HANDLE h) {
    OpenFile* f = files().get(h);
    if (!f)
        SetLastError(ERROR_INVALID_HANDLE);
    return f;
}

// Whether handle `e` lets a new open with this access and share mode in.
bool shareAllows(const OpenFile& e, bool read, bool write, DWORD share) {
    if (read && !(e.share & FILE_SHARE_READ))
        return false;
    if (write && !(e.share & FILE_SHARE_WRITE))
        return false;
    if (e.canRead && !(share & FILE_SHARE_READ))
        return false;
    if (e.canWrite && !(share & FILE_SHARE_WRITE))
        return false;
    return true;
}

// Called with g_filesMutex held.
bool anyOpenWithout(dev_t dev, ino_t ino, DWORD shareBit) {
    bool found = false;
    files().forEach([&](void*, OpenFile* e) {
        if (e->dev == dev && e->ino == ino && !(e->share & shareBit))
            found = true;
    });
    return found;
}

constexpr uint64_t kEpochDifference = 11644473600ULL; // 1601-01-01 to 1970-01-01, seconds

FILETIME toFileTime(const struct timespec& t) {
    uint64_t v = (uint64_t(t.tv_sec) + kEpochDifference) * 10000000ULL + uint64_t(t.tv_nsec) / 100;
    return FILETIME{DWORD(v & 0xFFFFFFFF), DWORD(v >> 32)};
}

struct timespec toTimespec(const FILETIME& t) {
    uint64_t v = (uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    int64_t seconds = int64_t(v / 10000000ULL) - int64_t(kEpochDifference);
    return timespec{time_t(seconds), long(v % 10000000ULL) * 100};
}

DWORD attributesOf(const struct stat& st, const std::string& name) {
    DWORD a = 0;
    if (S_ISDIR(st.st_mode))
        a |= FILE_ATTRIBUTE_DIRECTORY;
    if ((st.st_mode & 0222) == 0)
        a |= FILE_ATTRIBUTE_READONLY;
    if (!name.empty() && name[0] == '.' && name != "." && name != "..")
        a |= FILE_ATTRIBUTE_HIDDEN;
    return a ? a : FILE_ATTRIBUTE_NORMAL;
}

// Copies `text` into a Win32 buffer: the length on success, else the size
// needed with the terminator.
DWORD copyOut(const std::string& text, LPSTR buffer, DWORD length) {
    if (!buffer || text.size() + 1 > length)
        return DWORD(text.size() + 1);
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return DWORD(text.size());
}

// "*" any run, "?" one character; on folded code points.
bool wildcardMatch(const std::u32string& p, size_t pi, const std::u32string& s, size_t si) {
    while (pi < p.size()) {
        if (p[pi] == U'*') {
            while (pi < p.size() && p[pi] == U'*')
                ++pi;
            if (pi == p.size())
                return true;
            for (size_t k = si; k <= s.size(); ++k)
                if (wildcardMatch(p, pi, s, k))
                    return true;
            return false;
        }
        if (si == s.size() || (p[pi] != U'?' && p[pi] != s[si]))
            return false;
        ++pi;
        ++si;
    }
    return si == s.size();
}

bool patternMatches(const std::string& pattern, const std::string& name) {
    std::u32string p = foldedName(pattern == "*.*" ? "*" : pattern);
    std::u32string s = foldedName(name);
    if (wildcardMatch(p, 0, s, 0))
        return true;
    // "name.*" also matches a name without an extension.
    if (p.size() >= 2 && p.substr(p.size() - 2) == U".*" && s.find(U'.') == std::u32string::npos)
        return wildcardMatch(p.substr(0, p.size() - 2), 0, s, 0);
    return false;
}

bool fillFindData(const std::string& dir, const std::string& name, WIN32_FIND_DATAA& out) {
    struct stat st;
    std::string full = dir == "/" ? "/" + name : dir + "/" + name;
    if (stat(full.c_str(), &st) != 0 && lstat(full.c_str(), &st) != 0)
        return false;
    std::string native = nativeName(name);
    if (native.size() >= MAX_PATH)
        return false;
    std::memset(&out, 0, sizeof out);
    out.dwFileAttributes = attributesOf(st, name);
    out.ftCreationTime = toFileTime(st.st_mtim);
    out.ftLastAccessTime = toFileTime(st.st_atim);
    out.ftLastWriteTime = toFileTime(st.st_mtim);
    if (!S_ISDIR(st.st_mode)) {
        out.nFileSizeHigh = DWORD(uint64_t(st.st_size) >> 32);
        out.nFileSizeLow = DWORD(uint64_t(st.st_size) & 0xFFFFFFFF);
    }
    std::memcpy(out.cFileName, native.c_str(), native.size() + 1);
    return true;
}

int setLock(int fd, short type, uint64_t offset, uint64_t length) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = off_t(offset);
    fl.l_len = off_t(length);
    if (fcntl(fd, F_OFD_SETLK, &fl) == 0)
        return 0;
    if (errno != EINVAL)
        return errno;
    return fcntl(fd, F_SETLK, &fl) == 0 ? 0 : errno;
}

bool rangeArgs(DWORD offLow, DWORD offHigh, DWORD lenLow, DWORD lenHigh, uint64_t& offset,
               uint64_t& length) {
    offset = (uint64_t(offHigh) << 32) | offLow;
    length = (uint64_t(lenHigh) << 32) | lenLow;
    constexpr uint64_t kMax = uint64_t(INT64_MAX);
    // fcntl reads a zero length as "to the end of the file".
    if (length == 0 || offset > kMax || length > kMax - offset) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return true;
}

bool copyContents(int from, int to) {
    char buffer[65536];
    for (;;) {
        ssize_t n = read(from, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        for (ssize_t done = 0; done < n;) {
            ssize_t w = write(to, buffer + done, size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0)
                return false;
            done += w;
        }
    }
}

} // namespace

void registerCloseHandler(HandleKind kind, CloseHandler handler) {
    closeHandlers()[size_t(kind)].store(handler);
}

HandleKind handleKindOf(const void* handle) {
    auto v = reinterpret_cast<uintptr_t>(handle);
    // The layout of handle_table.h: kind in bits 48..55, nothing above.
    if ((v >> 56) != 0 || (v & 0xFFFFFFFF) == 0)
        return HandleKind(0);
    return HandleKind((v >> 48) & 0xFF);
}

int fileDescriptor(HANDLE file) {
    OpenFile* f = files().get(file);
    return f ? f->fd : -1;
}

std::string hostPath(const char* path) {
    if (!path)
        return {};
    auto mapDrive = [](std::string p) {
        if (char drive = dosPathDrive(p)) {
            if (auto dir = driveMapLookup(drive))
                p = *dir + "/" + p.substr(p.size() > 2 && p[2] == '/' ? 3 : 2);
        }
        return p;
    };
    std::string converted = mapDrive(dosPathNormalise(hostName(path)));
    std::string matched = matchPathCase(converted);
    if (!exists(matched)) {
        // A name that came from Linux unconverted (already UTF-8) still opens.
        std::string raw = matchPathCase(mapDrive(dosPathNormalise(path)));
        if (raw != matched && exists(raw))
            return raw;
    }
    return matched;
}

} // namespace platform

using namespace platform;

HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES,
                   DWORD disposition, DWORD flagsAndAttributes, HANDLE) {
    if (!fileName || !*fileName) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    bool read = desiredAccess & (GENERIC_READ | GENERIC_ALL | GENERIC_EXECUTE);
    bool write = desiredAccess & (GENERIC_WRITE | GENERIC_ALL);
    int flags = O_CLOEXEC | (read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY);
    switch (disposition) {
    case CREATE_NEW:
        flags |= O_CREAT | O_EXCL;
        break;
    case CREATE_ALWAYS:
        flags |= O_CREAT | O_TRUNC;
        break;
    case OPEN_EXISTING:
        break;
    case OPEN_ALWAYS:
        flags |= O_CREAT;
        break;
    case TRUNCATE_EXISTING:
        if (!write) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return INVALID_HANDLE_VALUE;
        }
        flags |= O_TRUNC;
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::string path = hostPath(fileName);
    mode_t mode = (flagsAndAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;

    std::lock_guard lock(g_filesMutex);
    struct stat before;
    bool existed = stat(path.c_str(), &before) == 0;
    if (existed) {
        if (S_ISDIR(before.st_mode)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
        bool refused = false;
        files().forEach([&](void*, OpenFile* e) {
            if (e->dev == before.st_dev && e->ino == before.st_ino &&
                !shareAllows(*e, read, write, shareMode))
                refused = true;
        });
        if (refused) {
            SetLastError(ERROR_SHARING_VIOLATION);
            return INVALID_HANDLE_VALUE;
        }
        if (disposition == CREATE_NEW) {
            SetLastError(ERROR_FILE_EXISTS);
            return INVALID_HANDLE_VALUE;
        }
    }
    int fd = open(path.c_str(), flags, mode);
    if (fd < 0) {
        setPathError(errno, path);
        return INVALID_HANDLE_VALUE;
    }
    struct stat st;
    fstat(fd, &st);
    auto f = std::make_unique<OpenFile>();
    f->fd = fd;
    f->canRead = read;
    f->canWrite = write;
    f->share = shareMode;
    f->dev = st.st_dev;
    f->ino = st.st_ino;
    f->path = path;
    f->deleteOnClose = flagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE;
    HANDLE h = files().add(std::move(f));
    // Win32 reports an existing file that was opened or overwritten.
    bool reportsExisting = existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS);
    SetLastError(reportsExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return h;
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD bytesRead, LPVOID overlapped) {
    if (bytesRead)
        *bytesRead = 0;
    OpenFile* f = fileOf(file);
    if (!f)
        return FALSE;
    if (overlapped || (!buffer && toRead)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!f->canRead) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    DWORD done = 0;
    while (done < toRead) {
        ssize_t n = read(f->fd, static_cast<char*>(buffer) + done, toRead - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            setLastErrorFromErrno(errno);
            if (bytesRead)
                *bytesRead = done;
            return FALSE;
        }
        if (n == 0)
            break;
        done += DWORD(n);
    }
    if (bytesRead)
        *bytesRead = done;
    return TRUE;
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD bytesWritten,
               LPVOID overlapped) {
    if (bytesWritten)
        *bytesWritten = 0;
    OpenFile* f = fileOf(file);
    if (!f)
        return FALSE;
    if (overlapped || (!buffer && toWrite)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!f->canWrite) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    DWORD done = 0;
    while (done < toWrite) {
        ssize_t n = write(f->fd, static_cast<const char*>(buffer) + done, toWrite - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            setLastErrorFromErrno(n < 0 ? errno : ENOSPC);
            if (bytesWritten)
                *bytesWritten = done;
            return FALSE;
        }
        done += DWORD(n);
    }
    if (bytesWritten)
        *bytesWritten = done;
    return TRUE;
}

DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD moveMethod) {
    OpenFile* f = fileOf(file);
    if (!f)
        return INVALID_SET_FILE_POINTER;
    int64_t offset = distanceHigh
                         ? int64_t((uint64_t(uint32_t(*distanceHigh)) << 32) | uint32_t(distance))
                         : int64_t(distance);
    int64_t base = 0;
    if (moveMethod == FILE_CURRENT) {
        base = lseek(f->fd, 0, SEEK_CUR);
    } else if (moveMethod == FILE_END) {
        struct stat st;
        base = fstat(f->fd, &st) == 0 ? st.st_size : -1;
    } else if (moveMethod != FILE_BEGIN) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (base < 0) {
        setLastErrorFromErrno(errno);
        return INVALID_SET_FILE_POINTER;
    }
    if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0) {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return INVALID_SET_FILE_POINTER;
    }
    int64_t target = base + offset;
    // Without a high half the caller could not see a position past 4 GiB - 2.
    if (!distanceHigh && target >= int64_t(INVALID_SET_FILE_POINTER)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (lseek(f->fd, off_t(target), SEEK_SET) < 0) {
        setLastErrorFromErrno(errno);
        return INVALID_SET_FILE_POINTER;
    }
    if (distanceHigh)
        *distanceHigh = LONG(uint64_t(target) >> 32);
    SetLastError(ERROR_SUCCESS);
    return DWORD(uint64_t(target) & 0xFFFFFFFF);
}

DWORD GetFileSize(HANDLE file, LPDWORD high) {
    OpenFile* f = fileOf(file);
    struct stat st;
    if (!f)
        return INVALID_FILE_SIZE;
    if (fstat(f->fd, &st) != 0) {
        setLastErrorFromErrno(errno);
        return INVALID_FILE_SIZE;
    }
    if (high)
        *high = DWORD(uint64_t(st.st_size) >> 32);
    SetLastError(ERROR_SUCCESS);
    return DWORD(uint64_t(st.st_size) & 0xFFFFFFFF);
}

BOOL SetEndOfFile(HANDLE file) {
    OpenFile* f = fileOf(file);
    if (!f)
        return FALSE;
    if (!f->canWrite) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    off_t at = lseek(f->fd, 0, SEEK_CUR);
    if (at < 0 || ftruncate(f->fd, at) != 0) {
        setLastErrorFromErrno(errno);
        return FALSE;
    }
    return TRUE;
}

BOOL FlushFileBuffers(HANDLE file) {
    OpenFile* f = fileOf(file);
    if (!f)
        return FALSE;
    if (fsync(f->fd) != 0 && errno != EINVAL) {
        setLastErrorFromErrno(errno);
        return FALSE;
    }
    return TRUE;
}

BOOL CloseHandle(HANDLE object) {
    HandleKind kind = handleKindOf(object);
    if (kind == HandleKind::File) {
        std::unique_ptr<OpenFile> f;
        {
            std::lock_guard lock(g_filesMutex);
            f = files().remove(object);
        }
        if (!f) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        if (f->deleteOnClose)
            unlink(f->path.c_str());
        if (close(f->fd) != 0 && errno != EINTR) {
            setLastErrorFromErrno(errno);
            return FALSE;
        }
        return TRUE;
    }
    if (kind == HandleKind::FindFile)
        return FindClose(object);
    if (kind != HandleKind(0)) {
        if (CloseHandler handler = closeHandlers()[size_t(kind)].load())
            return handler(object);
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

BOOL LockFile(HANDLE file, DWORD offLow, DWORD offHigh, DWORD lenLow, DWORD lenHigh) {
    uint64_t offset, length;
    std::lock_guard lock(g_filesMutex);
    OpenFile* f = fileOf(file);
    if (!f || !rangeArgs(offLow, offHigh, lenLow, lenHigh, offset, length))
        return FALSE;
    bool overlap = false;
    files().forEach([&](void*, OpenFile* e) {
        if (e->dev != f->dev || e->ino != f->ino)
            return;
        for (const LockRange& r : e->locks)
            if (offset < r.offset + r.length && r.offset < offset + length)
                overlap = true;
    });
    if (overlap) {
        SetLastError(ERROR_LOCK_VIOLATION);
        return FALSE;
    }
    // A read-only descriptor can only take a shared lock; other handles of
    // this process are still kept out by the ranges above.
    int error = setLock(f->fd, f->canWrite ? F_WRLCK : F_RDLCK, offset, length);
    if (error) {
        SetLastError(error == EAGAIN || error == EACCES ? ERROR_LOCK_VIOLATION
                                                        : win32ErrorFromErrno(error));
        return FALSE;
    }
    f->locks.push_back({offset, length});
    return TRUE;
}

BOOL UnlockFile(HANDLE file, DWORD offLow, DWORD offHigh, DWORD lenLow, DWORD lenHigh) {
    uint64_t offset, length;
    std::lock_guard lock(g_filesMutex);
    OpenFile* f = fileOf(file);
    if (!f || !rangeArgs(offLow, offHigh, lenLow, lenHigh, offset, length))
        return FALSE;
    auto it = std::find_if(f->locks.begin(), f->locks.end(), [&](const LockRange& r) {
        return r.offset == offset && r.length == length;
    });
    if (it == f->locks.end()) {
        SetLastError(kErrorNotLocked);
        return FALSE;
    }
    setLock(f->fd, F_UNLCK, offset, length);
    f->locks.erase(it);
    return TRUE;
}

BOOL GetFileTime(HANDLE file, LPFILETIME creation, LPFILETIME lastAccess, LPFILETIME lastWrite) {
    OpenFile* f = fileOf(file);
    if (!f)
        return FALSE;
    struct statx sx;
    if (statx(f->fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
        setLastErrorFromErrno(errno);
        return FALSE;
    }
    auto ts = [](const struct statx_timestamp& t) {
        return timespec{time_t(t.tv_sec), long(t.tv_nsec)};
    };
    if (creation)
        *creation = toFileTime(ts((sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_mtime));
    if (lastAccess)
        *lastAccess = toFileTime(ts(sx.stx_atime));
    if (lastWrite)
        *lastWrite = toFileTime(ts(sx.stx_mtime));
    return TRUE;
}

BOOL SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* lastAccess,
                 const FILETIME* lastWrite) {
    (void)creation;  // Linux keeps no settable creation time
    OpenFile* f = fileOf(file);
    if (!f)
        return FALSE;
    struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
    if (lastAccess)
        times[0] = toTimespec(*lastAccess);
    if (lastWrite)
        times[1] = toTimespec(*lastWrite);
    if (futimens(f->fd, times) != 0) {
        setLastErrorFromErrno(errno);
        return FALSE;
    }
    return TRUE;
}

DWORD GetFileAttributesA(LPCSTR fileName) {
    if (!fileName || !*fileName) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_FILE_ATTRIBUTES;
    }
    std::string path = hostPath(fileName);
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        setPathError(errno, path);
        return INVALID_FILE_ATTRIBUTES;
    }
    size_t slash = path.rfind('/');
    return attributesOf(st, slash == std::string::npos ? path : path.substr(slash + 1));
}

BOOL DeleteFileA(LPCSTR fileName) {
    if (!fileName) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    std::string path = hostPath(fileName);
    std::lock_guard lock(g_filesMutex);
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        if (anyOpenWithout(st.st_dev, st.st_ino, FILE_SHARE_DELETE)) {
            SetLastError(ERROR_SHARING_VIOLATION);
            return FALSE;
        }
    }
    if (unlink(path.c_str()) != 0) {
        setPathError(errno, path);
        return FALSE;
    }
    return TRUE;
}

BOOL CopyFileA(LPCSTR existing, LPCSTR target, BOOL failIfExists) {
    if (!existing || !target) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string from = hostPath(existing);
    std::string to = hostPath(target);
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        setPathError(errno, from);
        return FALSE;
    }
    struct stat src, dst;
    fstat(in, &src);
    if (S_ISDIR(src.st_mode)) {
        close(in);
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    bool targetExisted = stat(to.c_str(), &dst) == 0;
    // Truncating the target would destroy the source when both are one file.
    if (targetExisted && dst.st_dev == src.st_dev && dst.st_ino == src.st_ino) {
        close(in);
        SetLastError(failIfExists ? ERROR_FILE_EXISTS : ERROR_SHARING_VIOLATION);
        return FALSE;
    }
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (failIfExists ? O_EXCL : O_TRUNC);
    int out = open(to.c_str(), flags, src.st_mode & 0777);
    if (out < 0) {
        int error = errno;
        close(in);
        setPathError(error, to);
        return FALSE;
    }
    bool ok = copyContents(in, out);
    int error = errno;
    if (ok) {
        struct timespec times[2] = {src.st_atim, src.st_mtim};
        futimens(out, times);
    }
    close(in);
    if (close(out) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        if (!targetExisted)
            unlink(to.c_str());
        setLastErrorFromErrno(error);
        return FALSE;
    }
    return TRUE;
}

BOOL MoveFileA(LPCSTR existing, LPCSTR target) {
    if (!existing || !target) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string from = hostPath(existing);
    std::string to = hostPath(target);
    {
        std::lock_guard lock(g_filesMutex);
        struct stat st;
        if (stat(from.c_str(), &st) == 0 &&
            anyOpenWithout(st.st_dev, st.st_ino, FILE_SHARE_DELETE)) {
            SetLastError(ERROR_SHARING_VIOLATION);
            return FALSE;
        }
    }
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return TRUE;
    int error = errno;
    if (error == EEXIST) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return FALSE;
    }
    if (error == EXDEV) {
        // Another file system: a file is copied and the source removed.
        if (!CopyFileA(existing, target, TRUE))
            return FALSE;
        if (unlink(from.c_str()) != 0) {
            setLastErrorFromErrno(errno);
            return FALSE;
        }
        return TRUE;
    }
    setPathError(error, error == ENOENT && exists(from) ? to : from);
    return FALSE;
}

BOOL CreateDirectoryA(LPCSTR pathName, LPSECURITY_ATTRIBUTES) {
    if (!pathName || !*pathName) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    std::string path = hostPath(pathName);
    if (mkdir(path.c_str(), 0777) != 0) {
        if (errno == EEXIST)
            SetLastError(ERROR_ALREADY_EXISTS);
        else
            setPathError(errno, path);
        return FALSE;
    }
    return TRUE;
}

BOOL RemoveDirectoryA(LPCSTR pathName) {
    if (!pathName || !*pathName) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    std::string path = hostPath(pathName);
    if (rmdir(path.c_str()) != 0) {
        if (errno == ENOTDIR)
            SetLastError(ERROR_DIRECTORY);
        else if (errno == EEXIST)
            SetLastError(ERROR_DIR_NOT_EMPTY);
        else
            setPathError(errno, path);
        return FALSE;
    }
    return TRUE;
}

HANDLE FindFirstFileA(LPCSTR fileName, LPWIN32_FIND_DATAA findData) {
    if (!fileName || !findData) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::string wanted = dosPathNormalise(hostName(fileName));
    size_t slash = wanted.rfind('/');
    std::string pattern = slash == std::string::npos ? wanted : wanted.substr(slash + 1);
    std::string dirPart =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : wanted.substr(0, slash));
    if (pattern.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::string dir = hostPath(nativeName(dirPart).c_str());
    DIR* d = opendir(dir.c_str());
    if (!d) {
        SetLastError(errno == ENOTDIR || errno == ENOENT ? ERROR_PATH_NOT_FOUND
                                                         : win32ErrorFromErrno(errno));
        return INVALID_HANDLE_VALUE;
    }
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if ((name == "." || name == "..") && dir == "/")
            continue;
        if (patternMatches(pattern, name))
            names.push_back(name);
    }
    closedir(d);
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        std::u32string fa = foldedName(a), fb = foldedName(b);
        return fa != fb ? fa < fb : a < b;
    });
    auto state = std::make_unique<FindState>();
    for (const std::string& name : names) {
        WIN32_FIND_DATAA data;
        if (fillFindData(dir, name, data))
            state->entries.push_back(data);
    }
    if (state->entries.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    *findData = state->entries[0];
    state->next = 1;
    return finds().add(std::move(state));
}

BOOL FindNextFileA(HANDLE findFile, LPWIN32_FIND_DATAA findData) {
    FindState* s = finds().get(findFile);
    if (!s) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!findData) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (s->next >= s->entries.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    *findData = s->entries[s->next++];
    return TRUE;
}

BOOL FindClose(HANDLE findFile) {
    if (!finds().remove(findFile)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

DWORD GetTempPathA(DWORD length, LPSTR buffer) {
    std::string dir = "/tmp";
    const char* env = std::getenv("TMPDIR");
    struct stat st;
    if (env && *env && stat(env, &st) == 0 && S_ISDIR(st.st_mode))
        dir = env;
    if (dir.back() != '/')
        dir += '/';
    return copyOut(nativeName(dir), buffer, length);
}

DWORD GetCurrentDirectoryA(DWORD length, LPSTR buffer) {
    std::string cwd(4096, '\0');
    if (!getcwd(cwd.data(), cwd.size())) {
        setLastErrorFromErrno(errno);
        return 0;
    }
    cwd.resize(std::strlen(cwd.c_str()));
    return copyOut(nativeName(cwd), buffer, length);
}

BOOL SetCurrentDirectoryA(LPCSTR pathName) {
    if (!pathName || !*pathName) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    std::string path = hostPath(pathName);
    if (chdir(path.c_str()) != 0) {
        SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND
                                                         : win32ErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

DWORD GetFullPathNameA(LPCSTR fileName, DWORD length, LPSTR buffer, LPSTR* filePart) {
    if (!fileName || !*fileName) {
        SetLastError(ERROR_INVALID_NAME);
        return 0;
    }
    std::string path = hostPath(fileName);
    if (path.empty() || path[0] != '/') {
        char cwd[4096];
        if (!getcwd(cwd, sizeof cwd)) {
            setLastErrorFromErrno(errno);
            return 0;
        }
        path = std::string(cwd) + "/" + path;
    }
    // Resolve "." and ".." by the text alone, as Win32 does.
    std::vector<std::string> parts;
    size_t start = 0;
    while (start < path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        std::string part = path.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string full;
    for (const std::string& part : parts)
        full += "/" + part;
    bool trailing = path.back() == '/' && !parts.empty();
    if (full.empty() || trailing)
        full += "/";
    std::string native = nativeName(full);
    DWORD result = copyOut(native, buffer, length);
    if (filePart && buffer && result < length) {
        size_t slash = native.rfind('/');
        *filePart = slash + 1 < native.size() ? buffer + slash + 1 : nullptr;
    }
    return result;
}

UINT GetTempFileNameA(LPCSTR pathName, LPCSTR prefix, UINT unique, LPSTR tempFileName) {
    if (!pathName || !tempFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string dir = *pathName ? pathName : ".";
    if (dir.back() != '/' && dir.back() != '\\')
        dir += '/';
    std::string stem = prefix ? std::string(prefix).substr(0, 3) : std::string();
    auto compose = [&](UINT n) {
        char number[8];
        std::snprintf(number, sizeof number, "%X", n & 0xFFFF);
        return dir + stem + number + ".TMP";
    };
    if (unique != 0) {
        std::string name = compose(unique);
        if (name.size() >= MAX_PATH) {
            SetLastError(ERROR_BUFFER_OVERFLOW);
            return 0;
        }
        std::memcpy(tempFileName, name.c_str(), name.size() + 1);
        return unique & 0xFFFF;
    }
    static std::atomic<UINT> counter{UINT(getpid() ^ time(nullptr))};
    for (int attempt = 0; attempt < 0x10000; ++attempt) {
        UINT n = counter.fetch_add(1) & 0xFFFF;
        if (n == 0)
            continue;
        std::string name = compose(n);
        if (name.size() >= MAX_PATH) {
            SetLastError(ERROR_BUFFER_OVERFLOW);
            return 0;
        }
        std::string path = hostPath(name.c_str());
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            close(fd);
            std::memcpy(tempFileName, name.c_str(), name.size() + 1);
            return n;
        }
        if (errno != EEXIST) {
            setPathError(errno, path);
            return 0;
        }
    }
    SetLastError(ERROR_FILE_EXISTS);
    return 0;
}
