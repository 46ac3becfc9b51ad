// `CfFileLockBytes`: the library's own ILockBytes on a file.
//
// Every byte the library writes to a named file passes through ReadAt,
// WriteAt and SetSize here. The constructor never fails; its outcome is in
// `openResult()`, which callers check before anything else. Temporary files
// (a null name) are made exclusively in the temporary directory, never
// replace an existing file, and go away at the last Release.
#pragma once

#include "platform/win32/storage.h"

#include <string>

namespace docfile {

// Construction flag beside the STGM bits: create instead of open.
constexpr DWORD CF_FILE_CREATE = 0x80000000u;

class CfFileLockBytes final : public ILockBytes {
public:
    CfFileLockBytes(const char* path, DWORD flags);

    HRESULT openResult() const { return m_openResult; }
    const std::string& path() const { return m_path; }

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT ReadAt(ULARGE_INTEGER offset, void* pv, ULONG cb, ULONG* read) override;
    HRESULT WriteAt(ULARGE_INTEGER offset, const void* pv, ULONG cb, ULONG* written) override;
    HRESULT Flush() override;
    HRESULT SetSize(ULARGE_INTEGER cb) override;
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override;
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override;
    HRESULT Stat(STATSTG* st, DWORD flag) override;

private:
    ~CfFileLockBytes();

    int m_fd = -1;
    ULONG m_refCount = 1;
    HRESULT m_openResult = S_OK;
    std::string m_path;
    bool m_deleteOnRelease = false;
};

// A byte array on a new temporary file, deleted at its last Release.
HRESULT CfCreateTempLockBytes(CfFileLockBytes** out);

// Allocation for names handed to callers, freed by them with CoTaskMemFree.
void* cfTaskAlloc(size_t bytes);
void cfTaskFree(void* p);

} // namespace docfile
