// Byte array in memory.
#include "libs/docfile/memory_lock_bytes.h"

#include <algorithm>
#include <cstring>

namespace docfile {

CfMemoryLockBytes::CfMemoryLockBytes(std::vector<uint8_t> bytes, uint64_t maxSize, bool regionLocks)
    : m_bytes(std::move(bytes)), m_maxSize(maxSize), m_regionLocks(regionLocks) {}

HRESULT CfMemoryLockBytes::QueryInterface(REFIID riid, void** ppv) {
    *ppv = nullptr;
    if (IsEqualIID(riid, IID_ILockBytes) || IsEqualIID(riid, IID_IUnknown)) {
        AddRef();
        *ppv = static_cast<ILockBytes*>(this);
        return S_OK;
    }
    return E_NOINTERFACE;
}

ULONG CfMemoryLockBytes::Release() {
    ULONG n = --m_refCount;
    if (n == 0)
        delete this;
    return n;
}

HRESULT CfMemoryLockBytes::ReadAt(ULARGE_INTEGER offset, void* pv, ULONG cb, ULONG* read) {
    ULONG n = 0;
    if (offset.QuadPart < m_bytes.size())
        n = ULONG(std::min<uint64_t>(cb, m_bytes.size() - offset.QuadPart));
    if (n)
        std::memcpy(pv, m_bytes.data() + offset.QuadPart, n);
    if (read)
        *read = n;
    return S_OK;
}

HRESULT CfMemoryLockBytes::WriteAt(ULARGE_INTEGER offset, const void* pv, ULONG cb,
                                   ULONG* written) {
    if (written)
        *written = 0;
    uint64_t end = offset.QuadPart + cb;
    if (end > m_maxSize)
        return STG_E_MEDIUMFULL;
    if (end > m_bytes.size())
        m_bytes.resize(end);
    if (cb)
        std::memcpy(m_bytes.data() + offset.QuadPart, pv, cb);
    m_written += cb;
    if (written)
        *written = cb;
    return S_OK;
}

HRESULT CfMemoryLockBytes::SetSize(ULARGE_INTEGER cb) {
    if (cb.QuadPart > m_maxSize)
        return STG_E_MEDIUMFULL;
    m_bytes.resize(cb.QuadPart);
    return S_OK;
}

HRESULT CfMemoryLockBytes::LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER cb, DWORD type) {
    if (!m_regionLocks || type != LOCK_ONLYONCE)
        return STG_E_INVALIDFUNCTION;
    uint64_t a = offset.QuadPart, b = a + cb.QuadPart;
    for (auto [s, e] : m_locks)
        if (a < e && s < b)
            return STG_E_LOCKVIOLATION;
    m_locks.emplace_back(a, b);
    return S_OK;
}

HRESULT CfMemoryLockBytes::UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER cb, DWORD type) {
    if (!m_regionLocks || type != LOCK_ONLYONCE)
        return STG_E_INVALIDFUNCTION;
    auto it = std::find(m_locks.begin(), m_locks.end(),
                        std::make_pair(offset.QuadPart, offset.QuadPart + cb.QuadPart));
    if (it == m_locks.end())
        return STG_E_LOCKVIOLATION;
    m_locks.erase(it);
    return S_OK;
}

HRESULT CfMemoryLockBytes::Stat(STATSTG* st, DWORD) {
    std::memset(st, 0, sizeof *st);
    st->type = STGTY_LOCKBYTES;
    st->cbSize.QuadPart = m_bytes.size();
    st->grfLocksSupported = m_regionLocks ? DWORD(LOCK_ONLYONCE) : 0u;
    return S_OK;
}

} // namespace docfile
