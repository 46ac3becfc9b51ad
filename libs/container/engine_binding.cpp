// Each entry's slot starts empty; the first call loads the engine if need be
// and looks the entry up by name.
#include "libs/container/engine_binding.h"

#include "platform/win32/kernel.h"

#include <string>

namespace bentoeng {
namespace {

constexpr char kEngineFile[] = "VRCONT21.DLL";
constexpr int kMissing = 2;

HMODULE g_engine = nullptr;
std::string g_testDirectory;

struct Slot {
    const char* name;
    void* address;
};

Slot g_slots[] = {
    {"CMWStartSession", nullptr},       {"CMWEndSession", nullptr},
    {"CMWGetSession", nullptr},         {"CMWSetMetaHandler", nullptr},
    {"CMWOpenContainer", nullptr},      {"CMWOpenNewContainer", nullptr},
    {"CMWCloseContainer", nullptr},     {"CMWAbortContainer", nullptr},
    {"CMWFlushContainer", nullptr},     {"CMWGetObjectContainer", nullptr},
    {"CMWRegisterProperty", nullptr},   {"CMWRegisterType", nullptr},
    {"CMWNewObject", nullptr},          {"CMWGetNextObjectWithProperty", nullptr},
    {"CMWNewValue", nullptr},           {"CMWUseValue", nullptr},
    {"CMWGetValueSize", nullptr},       {"CMWReadValueData", nullptr},
    {"CMWWriteValueData", nullptr},     {"CMWDeleteValueData", nullptr},
    {"CMWNewReference", nullptr},       {"CMWGetReferencedObject", nullptr},
    {"CMWReleaseValue", nullptr},       {"CMWReleaseObject", nullptr},
    {"CMWDeleteObject", nullptr},       {"CMBenExcThrowException", nullptr},
    {"CMVWOpenNewContainer", nullptr},  {"CMWInsertValueData", nullptr},
    {"CMWMoveValue", nullptr},          {"CMVWNewValue", nullptr},
};

enum SlotIndex {
    kStartSession, kEndSession, kGetSession, kSetMetaHandler, kOpenContainer, kOpenNewContainer,
    kCloseContainer, kAbortContainer, kFlushContainer, kGetObjectContainer, kRegisterProperty,
    kRegisterType, kNewObject, kGetNextObject, kNewValue, kUseValue, kGetValueSize,
    kReadValueData, kWriteValueData, kDeleteValueData, kNewReference, kGetReferencedObject,
    kReleaseValue, kReleaseObject, kDeleteObject, kThrow,
};

// The engine's path: this library's file name with its last part replaced.
std::string enginePath() {
    std::string dir = g_testDirectory;
    if (dir.empty()) {
        char self[MAX_PATH] = {};
        HMODULE me = GetModuleHandleA("VRCONTNR.DLL");
        if (!me || GetModuleFileNameA(me, self, sizeof self) == 0)
            return {};
        dir = self;
        size_t cut = dir.find_last_of("\\/");
        dir = cut == std::string::npos ? std::string() : dir.substr(0, cut);
        if (dir.empty())
            return {};
    }
    return dir + "/" + kEngineFile;
}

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

template <class R> R missing(int* st) {
    if (st)
        *st = kMissing;
    return R(-1);
}

} // namespace

#define BEN_CALL(slot, fn, R, ...)                                                                  \
    auto f = bind<decltype(&fn)>(slot);                                                            \
    if (!f)                                                                                        \
        return missing<R>(st);                                                                     \
    return R(f(st, __VA_ARGS__))

#define BEN_CALL_VOID(slot, fn, ...)                                                                \
    auto f = bind<decltype(&fn)>(slot);                                                            \
    if (!f) {                                                                                      \
        missing<int>(st);                                                                          \
        return;                                                                                    \
    }                                                                                              \
    f(st, __VA_ARGS__)

CMHandle StartSession(int* st, CMHandlerLookup handlers, void* reserved) {
    BEN_CALL(kStartSession, CMWStartSession, CMHandle, handlers, reserved);
}
void EndSession(int* st, CMHandle session, int reserved) {
    BEN_CALL_VOID(kEndSession, CMWEndSession, session, reserved);
}
CMHandle GetSession(int* st, CMHandle container) {
    BEN_CALL(kGetSession, CMWGetSession, CMHandle, container);
}
void SetMetaHandler(int* st, CMHandle session, const char* type, CMHandlerLookup handlers) {
    BEN_CALL_VOID(kSetMetaHandler, CMWSetMetaHandler, session, type, handlers);
}
CMHandle OpenContainer(int* st, CMHandle session, void* file, const char* type, uint32_t flags) {
    BEN_CALL(kOpenContainer, CMWOpenContainer, CMHandle, session, file, type, flags);
}
CMHandle OpenNewContainer(int* st, CMHandle session, void* file, const char* type, uint32_t flags,
                          uint32_t version, uint32_t reserved) {
    BEN_CALL(kOpenNewContainer, CMWOpenNewContainer, CMHandle, session, file, type, flags, version,
             reserved);
}
void CloseContainer(int* st, CMHandle container) {
    BEN_CALL_VOID(kCloseContainer, CMWCloseContainer, container);
}
void AbortContainer(int* st, CMHandle container) {
    BEN_CALL_VOID(kAbortContainer, CMWAbortContainer, container);
}
void FlushContainer(int* st, CMHandle container) {
    BEN_CALL_VOID(kFlushContainer, CMWFlushContainer, container);
}
CMHandle GetObjectContainer(int* st, CMHandle object) {
    BEN_CALL(kGetObjectContainer, CMWGetObjectContainer, CMHandle, object);
}
CMHandle RegisterProperty(int* st, CMHandle container, const char* name) {
    BEN_CALL(kRegisterProperty, CMWRegisterProperty, CMHandle, container, name);
}
CMHandle RegisterType(int* st, CMHandle container, const char* name) {
    BEN_CALL(kRegisterType, CMWRegisterType, CMHandle, container, name);
}
CMHandle NewObject(int* st, CMHandle container) {
    BEN_CALL(kNewObject, CMWNewObject, CMHandle, container);
}
CMHandle GetNextObjectWithProperty(int* st, CMHandle container, CMHandle previous,
                                   CMHandle property) {
    BEN_CALL(kGetNextObject, CMWGetNextObjectWithProperty, CMHandle, container, previous, property);
}
CMHandle NewValue(int* st, CMHandle object, CMHandle property, CMHandle type) {
    BEN_CALL(kNewValue, CMWNewValue, CMHandle, object, property, type);
}
CMHandle UseValue(int* st, CMHandle object, CMHandle property, CMHandle type) {
    BEN_CALL(kUseValue, CMWUseValue, CMHandle, object, property, type);
}
uint32_t GetValueSize(int* st, CMHandle value) {
    BEN_CALL(kGetValueSize, CMWGetValueSize, uint32_t, value);
}
uint32_t ReadValueData(int* st, CMHandle value, void* buffer, uint32_t offset, uint32_t length) {
    BEN_CALL(kReadValueData, CMWReadValueData, uint32_t, value, buffer, offset, length);
}
void WriteValueData(int* st, CMHandle value, const void* buffer, uint32_t offset,
                    uint32_t length) {
    BEN_CALL_VOID(kWriteValueData, CMWWriteValueData, value, buffer, offset, length);
}
void DeleteValueData(int* st, CMHandle value, uint32_t offset, uint32_t length) {
    BEN_CALL_VOID(kDeleteValueData, CMWDeleteValueData, value, offset, length);
}
int NewReference(int* st, CMHandle value, CMHandle object, uint8_t* reference) {
    BEN_CALL(kNewReference, CMWNewReference, int, value, object, reference);
}
CMHandle GetReferencedObject(int* st, CMHandle value, const uint8_t* reference) {
    BEN_CALL(kGetReferencedObject, CMWGetReferencedObject, CMHandle, value, reference);
}
void ReleaseValue(int* st, CMHandle value) {
    BEN_CALL_VOID(kReleaseValue, CMWReleaseValue, value);
}
void ReleaseObject(int* st, CMHandle object) {
    BEN_CALL_VOID(kReleaseObject, CMWReleaseObject, object);
}
void DeleteObject(int* st, CMHandle object) {
    BEN_CALL_VOID(kDeleteObject, CMWDeleteObject, object);
}

int ThrowException(int code) {
    auto f = bind<decltype(&CMBenExcThrowException)>(kThrow);
    if (!f)
        return 0;
    f(code);
    return 0;
}

void Unload() {
    if (g_engine)
        FreeLibrary(g_engine);
    g_engine = nullptr;
    for (Slot& s : g_slots)
        s.address = nullptr;
}

void SetDirectoryForTests(const char* directory) {
    Unload();
    g_testDirectory = directory ? directory : "";
}

} // namespace bentoeng
