// The container engine, bound at run time entry by entry from the library's
// own directory. Each call sets status 2 and answers -1 (all bits set) when
// the engine or the entry is missing.
#pragma once

#include "libs/container/engine/bento_engine.h"

namespace bentoeng {

CMHandle StartSession(int* st, CMHandlerLookup handlers, void* reserved);
void EndSession(int* st, CMHandle session, int reserved);
CMHandle GetSession(int* st, CMHandle container);
void SetMetaHandler(int* st, CMHandle session, const char* type, CMHandlerLookup handlers);
CMHandle OpenContainer(int* st, CMHandle session, void* file, const char* type, uint32_t flags);
CMHandle OpenNewContainer(int* st, CMHandle session, void* file, const char* type, uint32_t flags,
                          uint32_t version, uint32_t reserved);
void CloseContainer(int* st, CMHandle container);
void AbortContainer(int* st, CMHandle container);
void FlushContainer(int* st, CMHandle container);
CMHandle GetObjectContainer(int* st, CMHandle object);
CMHandle RegisterProperty(int* st, CMHandle container, const char* name);
CMHandle RegisterType(int* st, CMHandle container, const char* name);
CMHandle NewObject(int* st, CMHandle container);
CMHandle GetNextObjectWithProperty(int* st, CMHandle container, CMHandle previous,
                                   CMHandle property);
CMHandle NewValue(int* st, CMHandle object, CMHandle property, CMHandle type);
CMHandle UseValue(int* st, CMHandle object, CMHandle property, CMHandle type);
uint32_t GetValueSize(int* st, CMHandle value);
uint32_t ReadValueData(int* st, CMHandle value, void* buffer, uint32_t offset, uint32_t length);
void WriteValueData(int* st, CMHandle value, const void* buffer, uint32_t offset, uint32_t length);
void DeleteValueData(int* st, CMHandle value, uint32_t offset, uint32_t length);
int NewReference(int* st, CMHandle value, CMHandle object, uint8_t* reference);
CMHandle GetReferencedObject(int* st, CMHandle value, const uint8_t* reference);
void ReleaseValue(int* st, CMHandle value);
void ReleaseObject(int* st, CMHandle object);
void DeleteObject(int* st, CMHandle object);
// Raises `code` inside the engine; answers 0 when the engine is missing.
int ThrowException(int code);

// Unloads the engine and resets every entry.
void Unload();
// For tests: the directory the engine is looked for in, instead of the
// library's own (empty: back to the library's own).
void SetDirectoryForTests(const char* directory);

} // namespace bentoeng
