// Pointer probes: whether memory of this process can be read or written,
// asked of the kernel (a copy between our own address ranges fails with
// EFAULT on an unmapped or protected page) instead of touching it.
#include "platform/win32/memory.h"

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Copies in pieces so the scratch buffer stays small.
constexpr size_t kPiece = 4096;

bool CopyOut(const void* from, void* to, size_t n) {
    iovec local{to, n};
    iovec remote{const_cast<void*>(from), n};
    return process_vm_readv(getpid(), &local, 1, &remote, 1, 0) == ssize_t(n);
}
bool CopyIn(const void* from, void* to, size_t n) {
    iovec local{const_cast<void*>(from), n};
    iovec remote{to, n};
    return process_vm_writev(getpid(), &local, 1, &remote, 1, 0) == ssize_t(n);
}

} // namespace

BOOL IsBadReadPtr(LPCVOID pointer, UINT_PTR size) {
    if (size == 0)
        return FALSE;
    if (!pointer)
        return TRUE;
    char scratch[kPiece];
    auto p = static_cast<const char*>(pointer);
    for (UINT_PTR done = 0; done < size;) {
        size_t n = std::min<UINT_PTR>(kPiece, size - done);
        if (!CopyOut(p + done, scratch, n))
            return TRUE;
        done += n;
    }
    return FALSE;
}

// The bytes are read and written back unchanged.
BOOL IsBadWritePtr(LPVOID pointer, UINT_PTR size) {
    if (size == 0)
        return FALSE;
    if (!pointer)
        return TRUE;
    char scratch[kPiece];
    auto p = static_cast<char*>(pointer);
    for (UINT_PTR done = 0; done < size;) {
        size_t n = std::min<UINT_PTR>(kPiece, size - done);
        if (!CopyOut(p + done, scratch, n) || !CopyIn(scratch, p + done, n))
            return TRUE;
        done += n;
    }
    return FALSE;
}

BOOL IsBadStringPtrA(LPCSTR text, UINT_PTR max) {
    if (!text)
        return max != 0;
    for (UINT_PTR i = 0; i < max; ++i) {
        char c;
        if (!CopyOut(text + i, &c, 1))
            return TRUE;
        if (c == 0)
            break;
    }
    return FALSE;
}

BOOL IsBadCodePtr(FARPROC code) {
    return IsBadReadPtr(reinterpret_cast<const void*>(code), 1);
}
