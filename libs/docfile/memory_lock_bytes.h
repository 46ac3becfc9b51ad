// `CfMemoryLockBytes`: an ILockBytes over a byte vector, for files built or
// examined in memory (tests, the fuzz target). Optionally supports
// LOCK_ONLYONCE region locks, kept per byte range, so that several openers
// of one array can be made to conflict.
#pragma once

#include "libs/docfile/file_lock_bytes.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace docfile {

class CfMemoryLockBytes final : public ILockBytes {
public:
    explicit CfMemoryLockBytes(std::vector<uint8_t> bytes = {}, uint64_t maxSize = 1ull << 32,
                               bool regionLocks = false);

    const std::vector<uint8_t>& bytes() const { return m_bytes; }
    std::vector<uint8_t>& bytes() { return m_bytes; }
    // Bytes passed to WriteAt so far.
    uint64_t bytesWritten() const { return m_written; }

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override { return ++m_refCount; }
    ULONG Release() override;
    HRESULT ReadAt(ULARGE_INTEGER offset, void* pv, ULONG cb, ULONG* read) override;
    HRESULT WriteAt(ULARGE_INTEGER offset, const void* pv, ULONG cb, ULONG* written) override;
    HRESULT Flush() override { return S_OK; }
    HRESULT SetSize(ULARGE_INTEGER cb) override;
    HRESULT LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER cb, DWORD type) override;
    HRESULT UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER cb, DWORD type) override;
    HRESULT Stat(STATSTG* st, DWORD flag) override;

private:
    ~CfMemoryLockBytes() = default;

    std::vector<uint8_t> m_bytes;
    uint64_t m_maxSize;
    bool m_regionLocks;
    std::vector<std::pair<uint64_t, uint64_t>> m_locks; // [start, end)
    uint64_t m_written = 0;
    ULONG m_refCount = 1;
};

} // namespace docfile
