// VRCONTNR: OLE2 structured storage over Bento containers. Root storages
// come from the exports below; names are 8-bit path strings.
#pragma once

#include "platform/win32/storage.h"

#include <cstdint>

// The library's own storage and stream interfaces (GetContainer,
// GetObjectId and, for storages, DetachFile and ReattachFile).
inline constexpr IID IID_IBenStream = {
    0x2913FFF7, 0x2EED, 0x1069, {0xBF, 0x5D, 0x00, 0xDD, 0x01, 0x11, 0x86, 0xB7}};
inline constexpr IID IID_IBenStorage = {
    0x2913FFF8, 0x2EED, 0x1069, {0xBF, 0x5D, 0x00, 0xDD, 0x01, 0x11, 0x86, 0xB7}};

// Value the library answers for damaged containers and failed registrations.
inline constexpr HRESULT BEN_E_CORRUPT = HRESULT(0x800300FAu);

struct IBenStorage : IUnknown {
    virtual HRESULT GetContainer(uint32_t* container) = 0;
    virtual HRESULT GetObjectId(uint32_t* id) = 0;
    virtual HRESULT DetachFile(DWORD* position) = 0;
    virtual HRESULT ReattachFile(DWORD position) = 0;

protected:
    ~IBenStorage() = default;
};

struct IBenStream : IUnknown {
    virtual HRESULT GetContainer(uint32_t* container) = 0;
    virtual HRESULT GetObjectId(uint32_t* id) = 0;

protected:
    ~IBenStream() = default;
};

// The `reserved` words of the create and open exports are flags.
inline constexpr DWORD BEN_SHARED_WRITER = 0x1;
inline constexpr DWORD BEN_DENY_NONE_OPENER = 0x2;

extern "C" {
HRESULT StgCreateBento(const char* name, DWORD mode, DWORD reserved, IStorage** out);
HRESULT StgOpenBento(const char* name, IStorage* priority, DWORD mode, SNB exclude, DWORD reserved,
                     IStorage** out);
HRESULT StgIsStorageBento(const char* name);
HRESULT GetClassBento(const char* name, CLSID* out);
// The file system's times of a container file (not its root element's).
HRESULT StgSetTimesBento(const char* name, const FILETIME* creation, const FILETIME* access,
                         const FILETIME* modification);

// The same inside a container the caller already has open: its engine
// container or one of its objects, and the file record it was opened with.
HRESULT StgCreateBentoEx(const char* name, DWORD mode, DWORD unused, IStorage** out,
                         uint32_t container, uint32_t object, void* fileRecord);
HRESULT StgOpenBentoEx(const char* name, IStorage* priority, DWORD mode, SNB exclude, DWORD unused,
                       IStorage** out, uint32_t container, uint32_t object, void* fileRecord);
HRESULT StgIsStorageBentoEx(const char* name, uint32_t container, uint32_t object,
                            void* fileRecord);
HRESULT GetClassBentoEx(const char* name, uint32_t container, uint32_t object, void* fileRecord,
                        CLSID* out);
// The root object of the storage named `name` (by its file-name part) in an
// open container.
HRESULT StgGetRootStorage(const char* name, uint32_t container, uint32_t* object);
}
