// Each entry's slot starts empty; the first call loads the engine if need be
// and looks the entry up by name.
#include "libs/container/engine_binding.h"

#include "platform/win32/kernel.h"

#include <string>
#include <type_traits>

namespace bentoeng {
namespace {

// Forwards calls to an engine library that is loaded at run time, so the host needs no link to it.
// The wrappers that take a status name a slot and an entry type and go through callEntry, where
// bind loads the library, looks the entry up and keeps its address in g_slots. If that fails,
// missing sets the status and answers -1 in the result's type. g_engine and the slots belong
// together: Unload clears both, and the next call starts over.
constexpr char kEngineFile[] = "VRCONT21.DLL";
// The number callers find in their status, the same as CM_STATUS_NO_ENTRY in the engine's header.
constexpr int kMissing = 2;

HMODULE g_engine = nullptr;
std::string g_testDirectory;

// One entry: its exported name and, once bind has found it, its address. Null means not looked up
// or not found, and the next call tries again.
struct Slot {
    const char* name;
    void* address;
};

// SlotIndex picks rows by position, so both lists must keep the same order: kGetValueSize is 16,
// and row 16, counted from 0, is CMWGetValueSize. A row inserted without its index would send
// later wrappers to the wrong entry.
Slot g_slots[] = {
    {"CMWStartSession", nullptr},      {"CMWEndSession", nullptr},
    {"CMWGetSession", nullptr},        {"CMWSetMetaHandler", nullptr},
    {"CMWOpenContainer", nullptr},     {"CMWOpenNewContainer", nullptr},
    {"CMWCloseContainer", nullptr},    {"CMWAbortContainer", nullptr},
    {"CMWFlushContainer", nullptr},    {"CMWGetObjectContainer", nullptr},
    {"CMWRegisterProperty", nullptr},  {"CMWRegisterType", nullptr},
    {"CMWNewObject", nullptr},         {"CMWGetNextObjectWithProperty", nullptr},
    {"CMWNewValue", nullptr},          {"CMWUseValue", nullptr},
    {"CMWGetValueSize", nullptr},      {"CMWReadValueData", nullptr},
    {"CMWWriteValueData", nullptr},    {"CMWDeleteValueData", nullptr},
    {"CMWNewReference", nullptr},      {"CMWGetReferencedObject", nullptr},
    {"CMWReleaseValue", nullptr},      {"CMWReleaseObject", nullptr},
    {"CMWDeleteObject", nullptr},      {"CMBenExcThrowException", nullptr},
    {"CMVWOpenNewContainer", nullptr}, {"CMWInsertValueData", nullptr},
    {"CMWMoveValue", nullptr},         {"CMVWNewValue", nullptr},
};

enum SlotIndex {
    kStartSession,
    kEndSession,
    kGetSession,
    kSetMetaHandler,
    kOpenContainer,
    kOpenNewContainer,
    kCloseContainer,
    kAbortContainer,
    kFlushContainer,
    kGetObjectContainer,
    kRegisterProperty,
    kRegisterType,
    kNewObject,
    kGetNextObject,
    kNewValue,
    kUseValue,
    kGetValueSize,
    kReadValueData,
    kWriteValueData,
    kDeleteValueData,
    kNewReference,
    kGetReferencedObject,
    kReleaseValue,
    kReleaseObject,
    kDeleteObject,
    kThrow,
};

// The engine's path: this library's file name with its last part replaced.
std::string enginePath() {
    std::string dir = g_testDirectory;
    if (dir.empty()) {
        char self[MAX_PATH] = {};
        // Finds the module by its file name, so this gives null when the library is loaded under
        // another.
        HMODULE me = GetModuleHandleA("VRCONTNR.DLL");
        if (!me || GetModuleFileNameA(me, self, sizeof self) == 0)
            return {};
        dir = self;
        // Either separator will do. A name with no directory part yields an empty path, which bind
        // takes as a missing engine, rather than one that starts at the root.
        size_t cut = dir.find_last_of("\\/");
        dir = cut == std::string::npos ? std::string() : dir.substr(0, cut);
        if (dir.empty())
            return {};
    }
    return dir + "/" + kEngineFile;
}

// F must be the entry's true signature, since the cast checks nothing. The wrappers take it with
// decltype from the header's declaration, which is not evaluated and so creates no link to the
// engine. A failed load or lookup is not remembered: a later call tries again.
template <class F> F bind(SlotIndex i) {
    Slot& s = g_slots[i];
    if (!s.address) {
        if (!g_engine) {
            std::string path = enginePath();
            if (path.empty())
                return nullptr;
            g_engine = LoadLibraryA(path.c_str());
            if (!g_engine)
                return nullptr;
        }
        s.address = reinterpret_cast<void*>(GetProcAddress(g_engine, s.name));
    }
    return reinterpret_cast<F>(s.address);
}

// For handles and sizes -1 becomes 0xFFFFFFFF, which is not 0, so callers have to look at the
// status instead of testing the handle for 0. A null status is accepted here.
template <class R> R missing(int* st) {
    if (st)
        *st = kMissing;
    return R(-1);
}

} // namespace

// Calls an entry through its slot; R is what the entry answers.
template <class R, class F, class... A> R callEntry(SlotIndex i, int* st, A... args) {
    F f = bind<F>(i);
    // A void entry has no result to convert, so that branch uses missing<int> just for the status
    // it sets.
    if constexpr (std::is_void_v<R>) {
        if (!f)
            missing<int>(st);
        else
            f(st, args...);
    } else {
        return f ? R(f(st, args...)) : missing<R>(st);
    }
}

CMHandle StartSession(int* st, CMHandlerLookup handlers, void* reserved) {
    return callEntry<CMHandle, decltype(&CMWStartSession)>(kStartSession, st, handlers, reserved);
}
void EndSession(int* st, CMHandle session, int reserved) {
    callEntry<void, decltype(&CMWEndSession)>(kEndSession, st, session, reserved);
}
CMHandle GetSession(int* st, CMHandle container) {
    return callEntry<CMHandle, decltype(&CMWGetSession)>(kGetSession, st, container);
}
void SetMetaHandler(int* st, CMHandle session, const char* type, CMHandlerLookup handlers) {
    callEntry<void, decltype(&CMWSetMetaHandler)>(kSetMetaHandler, st, session, type, handlers);
}
CMHandle OpenContainer(int* st, CMHandle session, void* file, const char* type, uint32_t flags) {
    return callEntry<CMHandle, decltype(&CMWOpenContainer)>(kOpenContainer, st, session, file, type,
                                                            flags);
}
CMHandle OpenNewContainer(int* st, CMHandle session, void* file, const char* type, uint32_t flags,
                          uint32_t version, uint32_t reserved) {
    return callEntry<CMHandle, decltype(&CMWOpenNewContainer)>(kOpenNewContainer, st, session, file,
                                                               type, flags, version, reserved);
}
void CloseContainer(int* st, CMHandle container) {
    callEntry<void, decltype(&CMWCloseContainer)>(kCloseContainer, st, container);
}
void AbortContainer(int* st, CMHandle container) {
    callEntry<void, decltype(&CMWAbortContainer)>(kAbortContainer, st, container);
}
void FlushContainer(int* st, CMHandle container) {
    callEntry<void, decltype(&CMWFlushContainer)>(kFlushContainer, st, container);
}
CMHandle GetObjectContainer(int* st, CMHandle object) {
    return callEntry<CMHandle, decltype(&CMWGetObjectContainer)>(kGetObjectContainer, st, object);
}
CMHandle RegisterProperty(int* st, CMHandle container, const char* name) {
    return callEntry<CMHandle, decltype(&CMWRegisterProperty)>(kRegisterProperty, st, container,
                                                               name);
}
CMHandle RegisterType(int* st, CMHandle container, const char* name) {
    return callEntry<CMHandle, decltype(&CMWRegisterType)>(kRegisterType, st, container, name);
}
CMHandle NewObject(int* st, CMHandle container) {
    return callEntry<CMHandle, decltype(&CMWNewObject)>(kNewObject, st, container);
}
CMHandle GetNextObjectWithProperty(int* st, CMHandle container, CMHandle previous,
                                   CMHandle property) {
    return callEntry<CMHandle, decltype(&CMWGetNextObjectWithProperty)>(
        kGetNextObject, st, container, previous, property);
}
CMHandle NewValue(int* st, CMHandle object, CMHandle property, CMHandle type) {
    return callEntry<CMHandle, decltype(&CMWNewValue)>(kNewValue, st, object, property, type);
}
CMHandle UseValue(int* st, CMHandle object, CMHandle property, CMHandle type) {
    return callEntry<CMHandle, decltype(&CMWUseValue)>(kUseValue, st, object, property, type);
}
uint32_t GetValueSize(int* st, CMHandle value) {
    return callEntry<uint32_t, decltype(&CMWGetValueSize)>(kGetValueSize, st, value);
}
// Without the engine this returns 0xFFFFFFFF, which is no byte count, and leaves `buffer`
// untouched; check the status before using either.
uint32_t ReadValueData(int* st, CMHandle value, void* buffer, uint32_t offset, uint32_t length) {
    return callEntry<uint32_t, decltype(&CMWReadValueData)>(kReadValueData, st, value, buffer,
                                                            offset, length);
}
void WriteValueData(int* st, CMHandle value, const void* buffer, uint32_t offset, uint32_t length) {
    callEntry<void, decltype(&CMWWriteValueData)>(kWriteValueData, st, value, buffer, offset,
                                                  length);
}
void DeleteValueData(int* st, CMHandle value, uint32_t offset, uint32_t length) {
    callEntry<void, decltype(&CMWDeleteValueData)>(kDeleteValueData, st, value, offset, length);
}
int NewReference(int* st, CMHandle value, CMHandle object, uint8_t* reference) {
    return callEntry<int, decltype(&CMWNewReference)>(kNewReference, st, value, object, reference);
}
CMHandle GetReferencedObject(int* st, CMHandle value, const uint8_t* reference) {
    return callEntry<CMHandle, decltype(&CMWGetReferencedObject)>(kGetReferencedObject, st, value,
                                                                  reference);
}
void ReleaseValue(int* st, CMHandle value) {
    callEntry<void, decltype(&CMWReleaseValue)>(kReleaseValue, st, value);
}
void ReleaseObject(int* st, CMHandle object) {
    callEntry<void, decltype(&CMWReleaseObject)>(kReleaseObject, st, object);
}
void DeleteObject(int* st, CMHandle object) {
    callEntry<void, decltype(&CMWDeleteObject)>(kDeleteObject, st, object);
}

// There is no status to report a missing engine, so the call then comes back with 0. Callers must
// be ready for that and not count on control leaving here.
int ThrowException(int code) {
    auto f = bind<decltype(&CMBenExcThrowException)>(kThrow);
    if (!f)
        return 0;
    f(code);
    return 0;
}

// The slots hold addresses inside the library, so they go with it; one left behind would be called
// after the code is gone. Nothing is closed in the engine first: end sessions before this, since
// their handles belong to the engine being dropped.
void Unload() {
    if (g_engine)
        FreeLibrary(g_engine);
    g_engine = nullptr;
    for (Slot& s : g_slots)
        s.address = nullptr;
}

// Unloads first, because a bound slot would go on using the engine from the old directory. Null or
// an empty string brings back this library's own directory.
void SetDirectoryForTests(const char* directory) {
    Unload();
    g_testDirectory = directory ? directory : "";
}

} // namespace bentoeng
