// Records shared by the storage, stream and enumerator objects: the library
// lock, thread sessions, file records, root records, storage and stream
// nodes and their element slots.
#pragma once

#include "libs/container/container.h"
#include "libs/container/engine_binding.h"
#include "libs/container/failure_map.h"

#include "platform/win32/kernel.h"
#include "platform/win32/memory.h"

#include <cstdint>
#include <new>
#include <string>
#include <vector>

// Every allocation of the library comes zero-filled from here.
class CBenMemoryBase {
public:
    static void* operator new(size_t size);
    static void* operator new[](size_t size);
    static void operator delete(void* p);
    static void operator delete[](void* p);
    static void* operator new(size_t size, const std::nothrow_t&) noexcept;
    static void operator delete(void* p, const std::nothrow_t&) noexcept;
};

constexpr uint32_t benTag(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) | (uint32_t(uint8_t(s[1])) << 8) |
           (uint32_t(uint8_t(s[2])) << 16) | (uint32_t(uint8_t(s[3])) << 24);
}

inline constexpr char kBenTypeName[] = "Kiosan Bento Storage";
inline constexpr DWORD kBenFormat1 = 0x00010000;
inline constexpr DWORD kBenFormat2 = 0x000D0005;
inline constexpr uint32_t kDirRecordSize = 204;
inline constexpr size_t kNameBytes = 68;
inline constexpr DWORD kInternalDeleteFlag = 0x4000000;

// The process-wide lock every entry point holds.
class BenLock {
public:
    BenLock();
    ~BenLock();
    BenLock(const BenLock&) = delete;
    BenLock& operator=(const BenLock&) = delete;
};

// --- thread sessions ---

struct CBenFileRecord;

struct CBenThreadSession : CBenMemoryBase {
    uint32_t tag = benTag("STOR");
    int uses = 0;
    CMHandle session = 0;
    int kind = 0; // 0 own session, 1 a supplied container's
    IMalloc* malloc = nullptr;
    DWORD format1 = kBenFormat1;
    DWORD format2 = kBenFormat2;
    CBenThreadSession* other = nullptr;
    CBenFileRecord* currentFile = nullptr;
};

// The calling thread's session of that kind, one use more (null and the
// failure in `hr` when none can be had).
CBenThreadSession* BenAttachSession(CMHandle container, CMHandle object, HRESULT* hr);
void BenReleaseSession(CBenThreadSession* session);

// --- file records ---

struct CBenFileBody {
    CMHandle session;
    DWORD reserved;
    HANDLE file;
    DWORD one;
    BYTE byteOrder;
    BYTE sizeKnown;
    BYTE seekCached;
    BYTE seekOrigin;
    DWORD seekOffset;
    DWORD position;
    DWORD size;
    void* targetType;
    char modeText[8];
    char* nameCopy;
    char name[MAX_PATH];
};

struct CBenFileRecord : CBenMemoryBase {
    DWORD accessMode = 0;
    CBenFileBody* body = nullptr;
};

CBenFileRecord* BenNewFileRecord(CMHandle session, const char* path, DWORD mode);
void BenFreeFileRecord(CBenFileRecord* record);
void* BenSessionHandlers(const char* type, const char* name);
void* BenFileHandlers(const char* type, const char* name);
// Makes the file handler of that error number fail at its `call`-th call
// from now (tests only).
void BenFailHandlerForTests(int number, int call);
// The share mode a file of that access mode is opened with.
DWORD BenShareMode(DWORD mode);

// --- the tree ---

struct CBenStorageNode;
struct CBenStreamNode;

struct CBenRootRecord : CBenMemoryBase {
    uint32_t tag = benTag("RSTG");
    CMHandle propRoot = 0, propStorage = 0, typeDirectory = 0, propStream = 0, typeStreamData = 0;
    CBenFileRecord* file = nullptr;
    CMHandle session = 0;
    CMHandle container = 0;
    bool supplied = false;
    bool suppliedObject = false; // the root object is the caller's handle
    CBenRootRecord* self = nullptr;
};

enum : DWORD {
    kElemNoObject = 0x01,
    kElemSavedCopy = 0x08,
    kElemModified = 0x20,
};

struct CBenElement {
    char name[kNameBytes] = {};
    FILETIME mtime = {}, ctime = {}, atime = {};
    CLSID clsid = {};
    DWORD stateBits = 0;
    DWORD type = 0;
    uint8_t reference[4] = {};
    DWORD format1 = 0, format2 = 0;
    CBenStorageNode* node = nullptr;
    DWORD flags = 0;

    bool hasReference() const { return reference[0] | reference[1] | reference[2] | reference[3]; }
};

enum : DWORD {
    kNodeRoot = 0x4,
    kOpenCreate = 0x1,
};

struct CBenStorageNode : CBenMemoryBase {
    uint32_t tag = benTag("STRG");
    CBenRootRecord* root = nullptr;
    std::vector<CBenElement> slots;
    CMHandle object = 0;
    CMHandle directory = 0;
    CBenStorageNode* parent = nullptr;
    std::vector<CBenStorageNode*> children; // open child nodes
    std::vector<CBenStreamNode*> streams;   // open stream nodes
    std::string name;                       // the full path for a root
    int storageObjects = 0;
    int refs = 0;
    CBenThreadSession* session = nullptr;
    DWORD flags = 0;
    DWORD mode = 0;
    DWORD openFlags = 0;
    bool reverted = false;
    bool dirty = false; // the directory differs from the stored one
    // For a transaction's working copy: the storage as stored.
    CBenStorageNode* base = nullptr;
};

struct CBenStreamNode : CBenMemoryBase {
    uint32_t tag = benTag("_STM");
    DWORD mode = 0;
    bool gone = false;
    uint64_t size = 0;
    std::string name;
    int handles = 0;
    CBenThreadSession* session = nullptr;
    CBenStorageNode* storage = nullptr;
    bool created = false;
    CMHandle object = 0;
    CMHandle value = 0;
};

struct CBenStreamHandle : CBenMemoryBase {
    uint32_t tag = benTag("STRM");
    int users = 1;
    uint32_t position = 0;
    CBenStreamNode* node = nullptr;
};

// Element names given by callers: at most 31 bytes, none of \ / : !.
bool BenValidName(const char* name);
FILETIME BenNow();

CBenElement* BenFindElement(CBenStorageNode* node, const char* name);
CBenElement* BenAddElement(CBenStorageNode* node, const char* name, DWORD type);
CBenElement* BenOwnElement(CBenStorageNode* node);
void BenMarkModified(CBenStorageNode* node);
bool BenWritable(const CBenStorageNode* node);

CBenRootRecord* BenRootOf(const CBenStorageNode* node);
HRESULT BenReadDirectory(CBenStorageNode* node);
HRESULT BenWriteDirectory(CBenStorageNode* node);
// Writes every changed directory of the open tree below `node`, deepest
// first, then flushes the container.
HRESULT BenFlushTree(CBenStorageNode* node);

// Opening and creating: a root over a path, and a child in a storage.
HRESULT BenOpenRoot(CBenThreadSession* session, const char* path, DWORD mode, bool create,
                    CBenStorageNode** out);
// A root inside a container the caller has open (its object, or the first
// root object when none is given).
HRESULT BenOpenRootIn(CBenThreadSession* session, CMHandle container, CMHandle object,
                      CBenFileRecord* file, const char* path, DWORD mode, bool create,
                      CBenStorageNode** out);
HRESULT BenOpenChildStorage(CBenStorageNode* parent, CBenElement* element, DWORD mode, bool create,
                            CBenStorageNode** out);
HRESULT BenOpenStreamNode(CBenStorageNode* parent, CBenElement* element, DWORD mode, bool create,
                          CBenStreamNode** out);
void BenCloseStreamNode(CBenStreamNode* node);
// A node whose last storage object went away: directories written, streams
// closed, children reverted; a root's container is ended.
void BenReleaseNode(CBenStorageNode* node);
// Marks a subtree reverted after writing what it changed.
void BenRevertTree(CBenStorageNode* node);
// Removes a child's object from the container (it stays unreferenced).
void BenDeleteElementObject(CBenStorageNode* parent, CBenElement* element);

// Mode checks of the open and create calls.
HRESULT BenCheckMode(DWORD mode);
bool BenModeWithin(DWORD child, const CBenStorageNode* parent);
bool BenSharingConflict(DWORD a, DWORD b);

// Objects handed to callers. A transacted storage takes over `base`.
HRESULT BenNewTransacted(IStorage* base, DWORD mode, IStorage** out);
IStorage* BenNewStorage(CBenStorageNode* node);
IStream* BenNewStream(CBenStreamNode* node, uint32_t position);
IEnumSTATSTG* BenNewEnum(IStorage* storage, CBenStorageNode* node, CBenThreadSession* session);
CBenStorageNode* BenStorageNodeOf(IUnknown* unknown);
CBenStreamNode* BenStreamNodeOf(IUnknown* unknown);

// STATSTG of an element.
void BenFillStat(const CBenElement& e, STATSTG* st);
char* BenTaskStrdup(CBenThreadSession* session, const char* text, size_t minimum);
