// Unnamed mappings of files into memory.
//
// A mapping handle keeps a descriptor of its own (a duplicate of the
// file's), so the file handle may be closed while the mapping lives; a view
// is a shared mmap of that descriptor and stays valid after the mapping
// handle is closed, until UnmapViewOfFile. Views are MAP_SHARED: they see
// every write to the file, through any handle, as soon as it is made.
#include "platform/kernel/errno_map.h"
#include "platform/kernel/file_api.h"
#include "platform/win32/kernel.h"

#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Offsets of views are multiples of this, as on the system we stand in for.
constexpr uint64_t kGranularity = 0x10000;

struct FileMapping {
    int fd = -1;
    bool writable = false;
    uint64_t size = 0;
    ~FileMapping() {
        if (fd >= 0)
            close(fd);
    }
};

HandleTable<FileMapping>& mappings() {
    static HandleTable<FileMapping> table(HandleKind::FileMapping);
    return table;
}

std::mutex g_viewsMutex;
std::map<const void*, size_t>& views() {
    static std::map<const void*, size_t> byBase;
    return byBase;
}

BOOL closeMapping(HANDLE h) {
    if (!mappings().remove(h)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

const bool g_registered = (registerCloseHandler(HandleKind::FileMapping, closeMapping), true);

} // namespace

} // namespace platform

using namespace platform;

HANDLE CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES, DWORD protect, DWORD maxHigh,
                          DWORD maxLow, LPCSTR name) {
    (void)g_registered;
    const int fd = fileDescriptor(file);
    if (fd < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (name || (protect != PAGE_READONLY && protect != PAGE_READWRITE)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        setLastErrorFromErrno(errno);
        return nullptr;
    }
    uint64_t size = uint64_t(maxHigh) << 32 | maxLow;
    if (size == 0)
        size = uint64_t(st.st_size);
    // A mapping never grows its file: nothing of it may lie beyond the end.
    if (size == 0 || size > uint64_t(st.st_size)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto m = std::make_unique<FileMapping>();
    m->fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (m->fd < 0) {
        setLastErrorFromErrno(errno);
        return nullptr;
    }
    m->writable = protect == PAGE_READWRITE;
    m->size = size;
    return mappings().add(std::move(m));
}

LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offHigh, DWORD offLow, SIZE_T bytes) {
    FileMapping* m = mappings().get(mapping);
    if (!m) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    const uint64_t offset = uint64_t(offHigh) << 32 | offLow;
    const bool write = (access & FILE_MAP_WRITE) != 0;
    if ((write && !m->writable) || offset % kGranularity != 0 || offset >= m->size ||
        bytes > m->size - offset) {
        SetLastError(write && !m->writable ? ERROR_ACCESS_DENIED : ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const size_t length = bytes ? bytes : size_t(m->size - offset);
    void* base = mmap(nullptr, length, write ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED,
                      m->fd, off_t(offset));
    if (base == MAP_FAILED) {
        setLastErrorFromErrno(errno);
        return nullptr;
    }
    std::lock_guard lock(g_viewsMutex);
    views()[base] = length;
    return base;
}

BOOL UnmapViewOfFile(LPCVOID base) {
    size_t length = 0;
    {
        std::lock_guard lock(g_viewsMutex);
        auto it = views().find(base);
        if (it == views().end()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        length = it->second;
        views().erase(it);
    }
    munmap(const_cast<void*>(base), length);
    return TRUE;
}
