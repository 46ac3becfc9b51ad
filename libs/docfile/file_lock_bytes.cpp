// File byte array over POSIX descriptors.
//
// Share modes become advisory whole-file locks so that openers of this
// library keep each other out as the STGM share bits ask: deny-write and
// exclusive openers hold a shared or an exclusive lock, deny-none holds none.
#include "libs/docfile/file_lock_bytes.h"

#include "platform/win32/memory.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>


namespace docfile {

// Names handed to callers come from the task allocator, which they free.
void* cfTaskAlloc(size_t bytes) { return CoTaskMemAlloc(bytes); }

void cfTaskFree(void* p) { CoTaskMemFree(p); }

CfFileLockBytes::CfFileLockBytes(const char* path, DWORD flags) {
    m_deleteOnRelease = (flags & STGM_DELETEONRELEASE) != 0;
    bool write = (flags & 3) == STGM_WRITE || (flags & 3) == STGM_READWRITE;
    bool create = (flags & CF_FILE_CREATE) != 0;
    if (path == nullptr) {
        const char* dir = std::getenv("TMPDIR");
        std::string tmpl = std::string(dir && *dir ? dir : "/tmp") + "/dftXXXXXX";
        m_fd = mkstemp(tmpl.data());
        if (m_fd < 0) {
            m_openResult = STG_E_ACCESSDENIED;
            return;
        }
        m_path = tmpl;
    } else {
        if (std::strlen(path) > MAX_PATH) {
            m_openResult = STG_E_PATHNOTFOUND;
            return;
        }
        m_path = path;
        int oflags = O_CLOEXEC | (write || create ? O_RDWR : O_RDONLY);
        // Converting keeps what the file holds; creating never replaces a file
        // unless asked to.
        if (create)
            oflags |= O_CREAT | ((flags & STGM_CREATE)    ? O_TRUNC
                                 : (flags & STGM_CONVERT) ? 0
                                                          : O_EXCL);
        m_fd = open(path, oflags, 0666);
        if (m_fd < 0) {
            int e = errno;
            if (e == ENOENT || e == ENOTDIR)
                m_openResult = STG_E_FILENOTFOUND;
            else if (e == EEXIST)
                m_openResult = STG_E_FILEALREADYEXISTS;
            else
                m_openResult = STG_E_ACCESSDENIED;
            return;
        }
        struct stat st {};
        if (fstat(m_fd, &st) == 0 && !S_ISREG(st.st_mode)) {
            close(m_fd);
            m_fd = -1;
            m_openResult = STG_E_ACCESSDENIED;
            return;
        }
    }
    DWORD share = flags & 0x70;
    int lock = share == STGM_SHARE_DENY_NONE                              ? 0
               : (share == STGM_SHARE_DENY_WRITE || share == 0) && !write ? LOCK_SH
                                                                          : LOCK_EX;
    if (lock && flock(m_fd, lock | LOCK_NB) != 0) {
        close(m_fd);
        m_fd = -1;
        m_openResult = STG_E_ACCESSDENIED;
    }
}

CfFileLockBytes::~CfFileLockBytes() {
    if (m_fd >= 0)
        close(m_fd);
    if (m_deleteOnRelease && !m_path.empty() && m_openResult == S_OK)
        unlink(m_path.c_str());
}

HRESULT CfFileLockBytes::QueryInterface(REFIID, void** ppv) {
    if (ppv)
        *ppv = nullptr;
    return STG_E_INVALIDFUNCTION;
}

ULONG CfFileLockBytes::AddRef() {
    return ++m_refCount;
}

ULONG CfFileLockBytes::Release() {
    ULONG n = --m_refCount;
    if (n == 0)
        delete this;
    return n;
}

HRESULT CfFileLockBytes::ReadAt(ULARGE_INTEGER offset, void* pv, ULONG cb, ULONG* read) {
    if (read)
        *read = 0;
    if (m_fd < 0)
        return STG_E_READFAULT;
    ULONG done = 0;
    while (done < cb) {
        ssize_t n =
            pread(m_fd, static_cast<char*>(pv) + done, cb - done, off_t(offset.QuadPart + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return STG_E_READFAULT;
        if (n == 0)
            break;
        done += ULONG(n);
    }
    if (read)
        *read = done;
    return S_OK;
}

HRESULT CfFileLockBytes::WriteAt(ULARGE_INTEGER offset, const void* pv, ULONG cb, ULONG* written) {
    if (written)
        *written = 0;
    if (m_fd < 0)
        return STG_E_WRITEFAULT;
    ULONG done = 0;
    while (done < cb) {
        ssize_t n = pwrite(m_fd, static_cast<const char*>(pv) + done, cb - done,
                           off_t(offset.QuadPart + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return errno == ENOSPC ? STG_E_MEDIUMFULL : STG_E_WRITEFAULT;
        done += ULONG(n);
    }
    if (written)
        *written = done;
    return S_OK;
}

HRESULT CfFileLockBytes::Flush() {
    return S_OK;
}

HRESULT CfFileLockBytes::SetSize(ULARGE_INTEGER cb) {
    if (m_fd < 0 || ftruncate(m_fd, off_t(cb.QuadPart)) != 0)
        return STG_E_ABNORMALAPIEXIT;
    return S_OK;
}

HRESULT CfFileLockBytes::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) {
    return STG_E_INVALIDFUNCTION;
}
HRESULT CfFileLockBytes::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) {
    return STG_E_INVALIDFUNCTION;
}

HRESULT CfFileLockBytes::Stat(STATSTG* st, DWORD flag) {
    std::memset(st, 0, sizeof *st);
    if (!(flag & STATFLAG_NONAME)) {
        auto* name = static_cast<char*>(cfTaskAlloc(m_path.size() + 1));
        if (!name)
            return STG_E_INSUFFICIENTMEMORY;
        std::memcpy(name, m_path.c_str(), m_path.size() + 1);
        st->pwcsName = name;
    }
    st->type = STGTY_LOCKBYTES;
    st->grfMode = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
    struct stat s {};
    if (m_fd < 0 || fstat(m_fd, &s) != 0)
        return STG_E_ABNORMALAPIEXIT;
    st->cbSize.QuadPart = ULONGLONG(s.st_size);
    return S_OK;
}

HRESULT CfCreateTempLockBytes(CfFileLockBytes** out) {
    *out = new CfFileLockBytes(nullptr, CF_FILE_CREATE | STGM_DELETEONRELEASE | STGM_CREATE |
                                            STGM_SHARE_EXCLUSIVE | STGM_READWRITE);
    return (*out)->openResult();
}

} // namespace docfile
