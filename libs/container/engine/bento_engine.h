// The container engine: Bento 1.0 containers (objects, properties, types and
// values) over file handlers that its host supplies. It does no file I/O of
// its own. Every call but CMBenExcThrowException takes a status word first,
// which the caller presets to CM_STATUS_OK; handles are opaque 32-bit values
// and 0 is never a valid one.
#pragma once

#include <cstdint>

using CMHandle = uint32_t;

// Statuses the engine sets itself. Handler errors arrive as the number the
// handler reported (its own error numbers, or an HRESULT).
enum : int {
    CM_STATUS_DAMAGED = 0,      // label or table of contents not usable
    CM_STATUS_SHORT_READ = 1,   // value data lies beyond the file
    CM_STATUS_NO_ENTRY = 2,     // set by a binder: engine or entry missing
    CM_STATUS_BAD_ARGUMENT = 3, // unknown handle, or a handle of another kind
    CM_STATUS_RANGE = 12,       // offset beyond a value's size
    CM_STATUS_TOO_LARGE = 13,   // a value or container beyond 32-bit sizes
    CM_STATUS_READ_ONLY = 61,   // change to a container opened for reading
    CM_STATUS_OK = 1000,
};

// Open flag of CMWOpenContainer: the container may be changed.
constexpr uint32_t CM_OPEN_UPDATE = 4;

// A handler lookup: the handler of that name for the type, or null.
using CMHandlerLookup = void* (*)(const char* type, const char* name);

// Session handlers.
using CMReportErrorProc = int (*)(int number);
using CMAllocMemoryProc = void* (*)(uint32_t size);
using CMFreeMemoryProc = void (*)(void* block);

// File handlers; `ref` is the file record the engine was given (the open
// handler returns the one the others receive).
using CMOpenStreamProc = void* (*)(void* ref, const char* mode);
using CMCloseStreamProc = void (*)(void* ref);
using CMFlushStreamProc = void (*)(void* ref);
using CMSetPosStreamProc = void (*)(void* ref, uint32_t position, int origin);
using CMGetPosStreamProc = uint32_t (*)(void* ref);
using CMReadStreamProc = uint32_t (*)(void* ref, void* buffer, uint32_t size, uint32_t count);
using CMWriteStreamProc = uint32_t (*)(void* ref, const void* buffer, uint32_t size,
                                       uint32_t count);
using CMEofStreamProc = int (*)(void* ref);
using CMSizeStreamProc = uint32_t (*)(void* ref);
using CMReadLabelProc = void (*)(void* ref, uint8_t* magic, uint16_t* flags, uint16_t* major,
                                 uint16_t* minor, uint16_t* bufferSize, uint32_t* tocOffset,
                                 uint32_t* tocSize);
using CMWriteLabelProc = void (*)(void* ref, const uint8_t* magic, uint16_t flags, uint16_t major,
                                  uint16_t minor, uint16_t bufferSize, uint32_t tocOffset,
                                  uint32_t tocSize);
using CMReturnNameProc = char* (*)(void* ref);
using CMTargetTypeProc = uint32_t (*)(void* ref);
using CMExtractDataProc = uint32_t (*)(void* ref, const void* containerBytes, uint32_t size,
                                       void* out);
using CMFormatDataProc = uint32_t (*)(void* ref, void* containerBytes, uint32_t size,
                                      const void* value);

extern "C" {
CMHandle CMWStartSession(int* status, CMHandlerLookup sessionHandlers, void* reserved);
void CMWEndSession(int* status, CMHandle session, int reserved);
CMHandle CMWGetSession(int* status, CMHandle container);
void CMWSetMetaHandler(int* status, CMHandle session, const char* typeName,
                       CMHandlerLookup fileHandlers);
CMHandle CMWOpenContainer(int* status, CMHandle session, void* fileRecord, const char* typeName,
                          uint32_t flags);
CMHandle CMWOpenNewContainer(int* status, CMHandle session, void* fileRecord, const char* typeName,
                             uint32_t flags, uint32_t version, uint32_t reserved);
void CMWCloseContainer(int* status, CMHandle container);
void CMWAbortContainer(int* status, CMHandle container);
void CMWFlushContainer(int* status, CMHandle container);
CMHandle CMWGetObjectContainer(int* status, CMHandle object);
CMHandle CMWRegisterProperty(int* status, CMHandle container, const char* name);
CMHandle CMWRegisterType(int* status, CMHandle container, const char* name);
CMHandle CMWNewObject(int* status, CMHandle container);
CMHandle CMWGetNextObjectWithProperty(int* status, CMHandle container, CMHandle previous,
                                      CMHandle property);
CMHandle CMWNewValue(int* status, CMHandle object, CMHandle property, CMHandle type);
CMHandle CMWUseValue(int* status, CMHandle object, CMHandle property, CMHandle type);
uint32_t CMWGetValueSize(int* status, CMHandle value);
uint32_t CMWReadValueData(int* status, CMHandle value, void* buffer, uint32_t offset,
                          uint32_t length);
void CMWWriteValueData(int* status, CMHandle value, const void* buffer, uint32_t offset,
                       uint32_t length);
void CMWDeleteValueData(int* status, CMHandle value, uint32_t offset, uint32_t length);
int CMWNewReference(int* status, CMHandle value, CMHandle object, uint8_t* reference);
CMHandle CMWGetReferencedObject(int* status, CMHandle value, const uint8_t* reference);
void CMWReleaseValue(int* status, CMHandle value);
void CMWReleaseObject(int* status, CMHandle object);
void CMWDeleteObject(int* status, CMHandle object);
[[noreturn]] void CMBenExcThrowException(int code);
// Bound by the host but not called by it.
CMHandle CMVWOpenNewContainer(int* status, CMHandle session, void* fileRecord, const char* typeName,
                              uint32_t flags, uint32_t version, uint32_t reserved);
void CMWInsertValueData(int* status, CMHandle value, const void* buffer, uint32_t offset,
                        uint32_t length);
void CMWMoveValue(int* status, CMHandle value, CMHandle object, CMHandle property);
CMHandle CMVWNewValue(int* status, CMHandle object, CMHandle property, CMHandle type);
}
