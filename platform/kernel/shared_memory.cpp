// Named shared memory over shm_open and mmap (see shared_memory.h).
#include "platform/kernel/shared_memory.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::shared_memory {
namespace {

constexpr size_t kHeaderSize = 4096;
constexpr uint32_t kMagic = 0x4D485350; // "PSHM"
constexpr size_t kMaxNameLength = 250;
constexpr char kPrefix[] = "\\SHAREMEM\\";
constexpr ULONG kKnownFlags = fPERM | PAG_GUARD | PAG_COMMIT | OBJ_TILE | OBJ_PROTECTED | fSHARE;
constexpr int kAttempts = 200; // of 1 ms, for a region being made or removed
// A region without a complete header this long after its last change lost
// its creator.
constexpr time_t kUnfinishedGrace = 10;

enum RegionState : uint32_t { Ready = 1, Dying = 2 };

struct RegionHeader {
    uint32_t magic; // written last by the creator
    uint32_t state;
    uint64_t size;
    uint32_t access;    // PAG_READ / PAG_WRITE of the creator
    uint32_t requested; // the size asked for; `size` is whole pages
    uint64_t firstAddress;
};
static_assert(sizeof(RegionHeader) <= kHeaderSize);

struct Mapping {
    std::string object; // empty for an unnamed region
    int fd = -1;        // holds this mapping's shared lock
    size_t size = 0;    // mapped bytes
    size_t requested = 0;
    pid_t owner = getpid(); // a forked child shares the lock, not the count
};

std::mutex g_mutex;
std::map<const void*, Mapping> g_mappings;

int protectionFor(ULONG flags) {
    // Execute access is never granted; writable implies readable here.
    int prot = PROT_NONE;
    if (flags & (PAG_READ | PAG_EXECUTE))
        prot |= PROT_READ;
    if (flags & PAG_WRITE)
        prot |= PROT_READ | PROT_WRITE;
    return prot;
}

size_t roundToPage(size_t n) {
    size_t page = size_t(sysconf(_SC_PAGESIZE));
    return (n + page - 1) / page * page;
}

int lockObject(int fd, int how) {
    int rc;
    while ((rc = flock(fd, how)) != 0 && errno == EINTR) {
    }
    return rc;
}

bool readHeader(int fd, RegionHeader& h) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_size < off_t(kHeaderSize))
        return false;
    if (pread(fd, &h, sizeof h, 0) != ssize_t(sizeof h) || h.magic != kMagic)
        return false;
    return h.size + kHeaderSize <= uint64_t(st.st_size);
}

// Only our own regions, writable by nobody else, are used: anyone may
// create objects under our names.
bool trusted(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && st.st_uid == geteuid() && !(st.st_mode & (S_IWGRP | S_IWOTH));
}

// A region that nobody maps (every mapping holds a shared lock, the creator
// from the start) was left by processes that died: it is removed, as its
// last user would have done. One still being made is left alone.
bool removeIfOrphaned(int fd, const std::string& object) {
    if (lockObject(fd, LOCK_EX | LOCK_NB) != 0)
        return false;
    RegionHeader h{};
    bool orphan = readHeader(fd, h);
    if (!orphan) {
        struct stat st {};
        orphan = fstat(fd, &st) == 0 && time(nullptr) - st.st_ctime > kUnfinishedGrace;
    }
    if (orphan) {
        uint32_t dying = Dying;
        if (pwrite(fd, &dying, sizeof dying, offsetof(RegionHeader, state)) == sizeof dying)
            shm_unlink(object.c_str());
    }
    lockObject(fd, LOCK_UN);
    return orphan;
}

std::string userPrefix() {
    return "pgt-" + std::to_string(getuid()) + "-";
}

// Once per process: the regions of our user that processes which died left
// behind.
void sweepOrphans() {
    static std::once_flag once;
    std::call_once(once, [] {
        DIR* dir = opendir("/dev/shm");
        if (!dir)
            return;
        const std::string prefix = userPrefix();
        while (dirent* e = readdir(dir)) {
            if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) != 0)
                continue;
            std::string object = std::string("/") + e->d_name;
            int fd = shm_open(object.c_str(), O_RDWR | O_CLOEXEC, 0);
            if (fd < 0)
                continue;
            if (trusted(fd))
                removeIfOrphaned(fd, object);
            close(fd);
        }
        closedir(dir);
    });
}

// Maps the data pages, at `preferred` when that address is free.
void* mapData(int fd, size_t size, int prot, uint64_t preferred) {
    if (preferred) {
        void* p = mmap(reinterpret_cast<void*>(preferred), size, prot,
                       MAP_SHARED | MAP_FIXED_NOREPLACE, fd, kHeaderSize);
        if (p != MAP_FAILED) {
            if (reinterpret_cast<uint64_t>(p) == preferred)
                return p;
            munmap(p, size); // kernels without the flag take it as a hint
        }
    }
    void* p = mmap(nullptr, size, prot, MAP_SHARED, fd, kHeaderSize);
    return p == MAP_FAILED ? nullptr : p;
}

APIRET errnoToResult(int e) {
    switch (e) {
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case EEXIST:
        return ERROR_ALREADY_EXISTS;
    case EACCES:
    case EPERM:
        return ERROR_ACCESS_DENIED;
    case ENAMETOOLONG:
    case EINVAL:
        return ERROR_INVALID_NAME;
    default:
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

void releaseAllAtExit();

void remember(void* data, Mapping m) {
    static std::once_flag once;
    if (!m.object.empty())
        std::call_once(once, [] { std::atexit(releaseAllAtExit); });
    std::lock_guard lock(g_mutex);
    g_mappings[data] = std::move(m);
}

// The last user marks the region dying and unlinks it. A forked child's
// descriptor shares its parent's lock, so only the mapper may try.
void release(const Mapping& m) {
    if (m.fd < 0)
        return;
    if (m.owner == getpid() && lockObject(m.fd, LOCK_EX | LOCK_NB) == 0) {
        uint32_t dying = Dying;
        if (pwrite(m.fd, &dying, sizeof dying, offsetof(RegionHeader, state)) == sizeof dying)
            shm_unlink(m.object.c_str());
    }
    close(m.fd);
}

// A process that ends still mapping regions lets go of them as the last
// user would, so they don't outlive it; the mappings themselves stay valid
// for whatever runs after this.
void releaseAllAtExit() {
    std::lock_guard lock(g_mutex);
    for (auto& [data, m] : g_mappings) {
        release(m);
        m.fd = -1;
    }
}

APIRET allocUnnamed(PPVOID base, ULONG size, ULONG flags) {
    size_t bytes = roundToPage(size);
    void* p = mmap(nullptr, bytes, protectionFor(flags), MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return ERROR_NOT_ENOUGH_MEMORY;
    remember(p, Mapping{{}, -1, bytes, size});
    *base = p;
    return NO_ERROR;
}

// Creates the object exclusively; an old one on its way out is waited for.
int createObject(const std::string& object, APIRET& rc) {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        int fd = shm_open(object.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0)
            return fd;
        if (errno != EEXIST)
            break;
        int old = shm_open(object.c_str(), O_RDWR | O_CLOEXEC, 0);
        if (old < 0 && errno == ENOENT)
            continue;
        if (old < 0)
            break;
        if (!trusted(old)) {
            close(old);
            rc = ERROR_ACCESS_DENIED;
            return -1;
        }
        if (removeIfOrphaned(old, object)) {
            close(old);
            continue;
        }
        RegionHeader h{};
        bool dying = readHeader(old, h) && h.state == Dying;
        close(old);
        if (!dying) {
            rc = ERROR_ALREADY_EXISTS;
            return -1;
        }
        usleep(1000);
    }
    rc = errnoToResult(errno);
    return -1;
}

} // namespace

std::string objectName(const char* os2Name) {
    if (!os2Name)
        return {};
    size_t prefix = sizeof(kPrefix) - 1;
    size_t length = strnlen(os2Name, kMaxNameLength + 1);
    if (length <= prefix || length > kMaxNameLength || strncasecmp(os2Name, kPrefix, prefix) != 0)
        return {};
    std::string out = "/" + userPrefix() + "SHAREMEM";
    static const char hex[] = "0123456789ABCDEF";
    for (size_t i = prefix - 1; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(os2Name[i]);
        if (c == '\\' || c == '/')
            out += '!';
        else if (c >= 'a' && c <= 'z')
            out += char(c - 'a' + 'A');
        else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
                 c == '-' || c == '$' || c == '#' || c == '@')
            out += char(c);
        else if (c < 0x20)
            return {};
        else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    if (out.back() == '!') // a name must not end in a separator
        return {};
    return out;
}

} // namespace platform::shared_memory

using namespace platform::shared_memory;

APIRET DosAllocSharedMem(PPVOID base, PCSZ name, ULONG size, ULONG flags) {
    if (!base || size == 0 || (flags & ~kKnownFlags) || !(flags & fPERM))
        return ERROR_INVALID_PARAMETER;
    *base = nullptr;
    if (!name)
        return flags & fSHARE ? allocUnnamed(base, size, flags) : ERROR_INVALID_PARAMETER;
    std::string object = objectName(name);
    if (object.empty())
        return ERROR_INVALID_NAME;
    sweepOrphans();
    APIRET rc = NO_ERROR;
    int fd = createObject(object, rc);
    if (fd < 0)
        return rc;
    // Held from the start, so that the region never looks orphaned while it
    // lives; attachers wait for the magic the header gets last.
    lockObject(fd, LOCK_SH);
    size_t bytes = roundToPage(size);
    void* data = nullptr;
    if (ftruncate(fd, off_t(kHeaderSize + bytes)) == 0)
        data = mapData(fd, bytes, protectionFor(flags), 0);
    RegionHeader h{};
    h.state = Ready;
    h.size = bytes;
    h.access = flags & (PAG_READ | PAG_WRITE | PAG_EXECUTE);
    h.requested = size;
    h.firstAddress = reinterpret_cast<uint64_t>(data);
    bool written = data && pwrite(fd, &h, sizeof h, 0) == ssize_t(sizeof h);
    h.magic = kMagic;
    written = written && pwrite(fd, &h.magic, sizeof h.magic, 0) == ssize_t(sizeof h.magic);
    if (!written) {
        if (data)
            munmap(data, bytes);
        shm_unlink(object.c_str());
        close(fd);
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    remember(data, Mapping{object, fd, bytes, size});
    *base = data;
    return NO_ERROR;
}

APIRET DosGetNamedSharedMem(PPVOID base, PCSZ name, ULONG flags) {
    if (!base || (flags & ~fPERM) || !(flags & fPERM))
        return ERROR_INVALID_PARAMETER;
    *base = nullptr;
    std::string object = objectName(name);
    if (object.empty())
        return ERROR_INVALID_NAME;
    sweepOrphans();
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        int fd = shm_open(object.c_str(), O_RDWR | O_CLOEXEC, 0);
        if (fd < 0)
            return errnoToResult(errno);
        if (!trusted(fd)) {
            close(fd);
            return ERROR_ACCESS_DENIED;
        }
        if (removeIfOrphaned(fd, object)) {
            close(fd);
            return ERROR_FILE_NOT_FOUND;
        }
        lockObject(fd, LOCK_SH);
        RegionHeader h{};
        if (!readHeader(fd, h)) {
            // Its creator is still writing the header: try again shortly.
            close(fd);
            usleep(1000);
            continue;
        }
        APIRET rc = NO_ERROR;
        void* data = nullptr;
        if (h.state != Ready)
            rc = ERROR_FILE_NOT_FOUND;
        else if ((flags & PAG_WRITE) && !(h.access & PAG_WRITE))
            rc = ERROR_ACCESS_DENIED;
        else if (!(data = mapData(fd, size_t(h.size), protectionFor(flags), h.firstAddress)))
            rc = ERROR_NOT_ENOUGH_MEMORY;
        if (rc != NO_ERROR) {
            close(fd);
            return rc;
        }
        remember(data, Mapping{object, fd, size_t(h.size),
                               std::min<size_t>(h.requested, size_t(h.size))});
        *base = data;
        return NO_ERROR;
    }
    return ERROR_FILE_NOT_FOUND;
}

APIRET DosFreeMem(PVOID base) {
    Mapping m;
    {
        std::lock_guard lock(g_mutex);
        auto it = g_mappings.find(base);
        if (it == g_mappings.end())
            return ERROR_INVALID_ADDRESS;
        m = std::move(it->second);
        g_mappings.erase(it);
    }
    munmap(base, m.size);
    release(m);
    return NO_ERROR;
}

ULONG DosQuerySharedMemSize(PVOID base) {
    std::lock_guard lock(g_mutex);
    auto it = g_mappings.find(base);
    return it == g_mappings.end() ? 0 : ULONG(it->second.requested);
}
