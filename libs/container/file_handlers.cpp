// The handlers the engine calls for its session and for every file: file
// I/O through the Win32-style file calls, failures raised in the engine.
#include "libs/container/container_internal.h"

#include <cstdlib>
#include <cstring>

namespace {

// FILE_ATTRIBUTE_NORMAL with FILE_FLAG_SEQUENTIAL_SCAN, a hint to the system's cache.
constexpr DWORD kFileAttributes = 0x8000080;

[[noreturn]] void raise(int number) {
    bentoeng::ThrowException(number);
    // Only reached without an engine, which cannot have called us.
    std::abort();
}

// Must follow the failing call directly, while its last error still stands. The HRESULT has its
// top bit set, so it travels as a negative status that BenMapStatus gives back unchanged: error 5
// becomes 0x80030005 and stays that.
[[noreturn]] void raiseWin32() {
    raise(int(BenMapWin32(GetLastError())));
}

int g_faultNumber = 0;
int g_faultCountdown = 0;

// A test may make one handler fail as if its record were unusable.
void injectedFault(int number) {
    // After BenFailHandlerForTests(1007, 3) two reads pass and the third fails. The number is
    // cleared before raise, which does not return, so the fault happens once.
    if (g_faultNumber == number && --g_faultCountdown <= 0) {
        g_faultNumber = 0;
        raise(number);
    }
}

// number serves twice: as the key a test fault is matched on and as the status raised for a
// missing record. Handlers pass numbers of their own, so 1007 from a read ends as STG_E_READFAULT
// in kStatusTable.
CBenFileBody& bodyOf(void* ref, int number) {
    injectedFault(number);
    auto* r = static_cast<CBenFileRecord*>(ref);
    if (!r || !r->body)
        raise(number);
    return *r->body;
}

int reportError(int number) {
    if (number == 43)
        return 0;
    raise(number);
}

void* allocMemory(uint32_t size) {
    // The extra byte makes a request for 0 bytes yield a real block, so null means only that
    // memory ran out.
    void* p = std::calloc(1, size_t(size) + 1);
    if (!p)
        raise(1004);
    return p;
}

void freeMemory(void* block) {
    std::free(block);
}

void* openStream(void* ref, const char* modeText) {
    // Access and creation follow the record's accessMode; modeText is only stored. Write-only
    // modes get read access as well. The record itself is returned as the stream.
    CBenFileBody& b = bodyOf(ref, 1001);
    DWORD mode = static_cast<CBenFileRecord*>(ref)->accessMode;
    DWORD access = (mode & 3) ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
    DWORD creation = (mode & STGM_CREATE) ? CREATE_ALWAYS : OPEN_EXISTING;
    HANDLE h = CreateFileA(b.name, access, BenShareMode(mode), nullptr, creation, kFileAttributes,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE)
        raiseWin32();
    b.file = h;
    std::strncpy(b.modeText, modeText ? modeText : "", sizeof b.modeText - 1);
    b.sizeKnown = 0;
    b.seekCached = 0;
    b.position = 0;
    return ref;
}

void closeStream(void* ref) {
    CBenFileBody& b = bodyOf(ref, 1002);
    // The handle is marked invalid after closing so that BenFreeFileRecord does not close it
    // again. The file is deleted only once closed, since it was opened without FILE_SHARE_DELETE.
    if (b.file != INVALID_HANDLE_VALUE && b.file != nullptr)
        CloseHandle(b.file);
    b.file = INVALID_HANDLE_VALUE;
    if (static_cast<CBenFileRecord*>(ref)->accessMode & kInternalDeleteFlag)
        DeleteFileA(b.name);
}

void flushStream(void* ref) {
    CBenFileBody& b = bodyOf(ref, 1003);
    if (!FlushFileBuffers(b.file))
        raiseWin32();
}

// Moves the file pointer; on failure it goes back to the last known place.
DWORD seek(CBenFileBody& b, LONG distance, DWORD origin) {
    DWORD at = SetFilePointer(b.file, distance, nullptr, origin);
    if (at == INVALID_SET_FILE_POINTER) {
        // Saved because the restoring seek may replace the last error, and raiseWin32 must report
        // the first failure.
        DWORD err = GetLastError();
        SetFilePointer(b.file, LONG(b.position), nullptr, FILE_BEGIN);
        SetLastError(err);
        raiseWin32();
    }
    b.position = at;
    return at;
}

void setPosStream(void* ref, uint32_t position, int origin) {
    CBenFileBody& b = bodyOf(ref, 1005);
    if (origin != 0 && origin != 1 && origin != 2)
        raise(1005);
    // Repeating the last absolute seek is skipped. This holds only while the pointer has not
    // moved, so a read clears seekCached: seek to 100, read 10, seek to 100 must seek again.
    // Origin 1 is relative and is always carried out.
    if (origin != 1 && b.seekCached && b.seekOrigin == origin && b.seekOffset == position)
        return;
    seek(b, LONG(position), DWORD(origin));
    b.seekOrigin = BYTE(origin);
    b.seekOffset = position;
    b.seekCached = 1;
}

uint32_t getPosStream(void* ref) {
    CBenFileBody& b = bodyOf(ref, 1006);
    return seek(b, 0, FILE_CURRENT);
}

uint32_t readStream(void* ref, void* buffer, uint32_t size, uint32_t count) {
    CBenFileBody& b = bodyOf(ref, 1007);
    // Multiplied in 64 bits: 0x10000 times 0x10000 would wrap to 0 in 32 and pass as an empty
    // read. The result counts bytes, not items.
    uint64_t n = uint64_t(size) * count;
    if (n > 0xFFFFFFFFu || (n && !buffer))
        raise(1007);
    b.seekCached = 0;
    DWORD got = 0;
    if (n && !ReadFile(b.file, buffer, DWORD(n), &got, nullptr))
        raiseWin32();
    b.position += got;
    return got;
}

uint32_t writeStream(void* ref, const void* buffer, uint32_t size, uint32_t count) {
    CBenFileBody& b = bodyOf(ref, 1008);
    uint64_t n = uint64_t(size) * count;
    if (n > 0xFFFFFFFFu || (n && !buffer))
        raise(1008);
    // After a seek to the very end, a write leaves the pointer at the new end, so that cached seek
    // stays true: 20 bytes appended to 100 end at 120, again the end. Other cached positions are
    // stale once bytes are written.
    if (!(b.seekCached && b.seekOrigin == 2 && b.seekOffset == 0))
        b.seekCached = 0;
    DWORD put = 0;
    if (n && !WriteFile(b.file, buffer, DWORD(n), &put, nullptr))
        raiseWin32();
    // A write cut short without an error is reported as 112, disk full, which maps to 0x80030070.
    if (put != n) {
        SetLastError(112);
        raiseWin32();
    }
    b.position += put;
    return put;
}

int eofStream(void* ref) {
    CBenFileBody& b = bodyOf(ref, 1009);
    BYTE one;
    DWORD got = 0;
    b.seekCached = 0;
    if (!ReadFile(b.file, &one, 1, &got, nullptr))
        raiseWin32();
    if (got == 0)
        return 1;
    seek(b, -1, FILE_CURRENT);
    return 0;
}

uint32_t sizeStream(void* ref) {
    CBenFileBody& b = bodyOf(ref, 1011);
    b.seekCached = 0;
    DWORD at = seek(b, 0, FILE_END);
    // The pointer stays at the end, which is recorded just as setPosStream with offset 0 and
    // origin 2 would do.
    b.seekCached = 1;
    b.seekOrigin = 2;
    b.seekOffset = 0;
    b.size = at;
    b.sizeKnown = 1;
    return at;
}

// The label's bytes: magic, flags, buffer size, major and minor version,
// table offset and size.
void readLabel(void* ref, uint8_t* magic, uint16_t* flags, uint16_t* major, uint16_t* minor,
               uint16_t* bufferSize, uint32_t* tocOffset, uint32_t* tocSize) {
    CBenFileBody& b = bodyOf(ref, 1012);
    if (!magic || !flags || !major || !minor || !bufferSize || !tocOffset || !tocSize)
        raise(1012);
    b.seekCached = 0;
    DWORD end = seek(b, 0, FILE_END);
    // A shorter file cannot hold the label, and stepping back 24 bytes would pass its start.
    if (end < 24)
        raise(1012);
    seek(b, -24, FILE_END);
    uint8_t raw[24];
    DWORD got = 0;
    if (!ReadFile(b.file, raw, 24, &got, nullptr) || got != 24)
        raise(1012);
    b.position += got;
    std::memcpy(magic, raw, 8);
    std::memcpy(flags, raw + 8, 2);
    std::memcpy(bufferSize, raw + 10, 2);
    std::memcpy(major, raw + 12, 2);
    std::memcpy(minor, raw + 14, 2);
    std::memcpy(tocOffset, raw + 16, 4);
    std::memcpy(tocSize, raw + 20, 4);
}

void writeLabel(void* ref, const uint8_t* magic, uint16_t flags, uint16_t major, uint16_t minor,
                uint16_t bufferSize, uint32_t tocOffset, uint32_t tocSize) {
    CBenFileBody& b = bodyOf(ref, 1013);
    if (!magic)
        raise(1013);
    uint8_t raw[24];
    // Offsets must match readLabel. bufferSize sits before major and minor in the bytes, though it
    // comes after them in the parameters.
    std::memcpy(raw, magic, 8);
    std::memcpy(raw + 8, &flags, 2);
    std::memcpy(raw + 10, &bufferSize, 2);
    std::memcpy(raw + 12, &major, 2);
    std::memcpy(raw + 14, &minor, 2);
    std::memcpy(raw + 16, &tocOffset, 4);
    std::memcpy(raw + 20, &tocSize, 4);
    b.seekCached = 0;
    seek(b, 0, FILE_END);
    DWORD put = 0;
    if (!WriteFile(b.file, raw, 24, &put, nullptr) || put != 24)
        raise(1013);
    b.position += put;
}

char* returnContainerName(void* ref) {
    return bodyOf(ref, 1014).nameCopy;
}

uint32_t targetType(void* ref) {
    bodyOf(ref, 1016);
    return 0;
}

uint32_t extractData(void* ref, const void* containerBytes, uint32_t size, void* out) {
    bodyOf(ref, 1017);
    if (size <= 16 && containerBytes && out)
        std::memcpy(out, containerBytes, size);
    return size;
}

uint32_t formatData(void* ref, void* containerBytes, uint32_t size, const void* value) {
    bodyOf(ref, 1018);
    if (size <= 16 && containerBytes && value)
        std::memcpy(containerBytes, value, size);
    return 0;
}

struct Named {
    const char* name;
    void* handler;
};

template <class F> void* address(F f) {
    return reinterpret_cast<void*>(f);
}

} // namespace

void* BenSessionHandlers(const char*, const char* name) {
    static const Named kTable[] = {
        {"Apple:ReportError", address(reportError)},
        {"Apple:AllocMemory", address(allocMemory)},
        {"Apple:FreeMemory", address(freeMemory)},
    };
    for (const Named& n : kTable)
        if (name && std::strcmp(n.name, name) == 0)
            return n.handler;
    return nullptr;
}

void* BenFileHandlers(const char*, const char* name) {
    static const Named kTable[] = {
        {"Apple:OpenStream", address(openStream)},
        {"Apple:CloseStream", address(closeStream)},
        {"Apple:FlushStream", address(flushStream)},
        {"Apple:SetPosStream", address(setPosStream)},
        {"Apple:GetPosStream", address(getPosStream)},
        {"Apple:ReadStream", address(readStream)},
        {"Apple:WriteStream", address(writeStream)},
        {"Apple:EofStream", address(eofStream)},
        {"Apple:TruncateStream", nullptr},
        {"Apple:SizeStream", address(sizeStream)},
        {"Apple:ReadLabel", address(readLabel)},
        {"Apple:WriteLabel", address(writeLabel)},
        {"Apple:ReturnParentValue", nullptr},
        {"Apple:ReturnContainerName", address(returnContainerName)},
        {"Apple:TargetContainerDynamicValueType", address(targetType)},
        {"Apple:ExtractData", address(extractData)},
        {"Apple:FormatData", address(formatData)},
    };
    // Null is the answer for an unknown name and for the entries listed without a handler, so the
    // two look alike to the engine.
    for (const Named& n : kTable)
        if (name && std::strcmp(n.name, name) == 0)
            return n.handler;
    return nullptr;
}

void BenFailHandlerForTests(int number, int call) {
    g_faultNumber = number;
    g_faultCountdown = call;
}

DWORD BenShareMode(DWORD mode) {
    // The STGM bits say what others are denied, the Win32 ones what they are allowed: 0x20 denies
    // writing and so shares reading. Exclusive (0x10) and no share bits share nothing.
    switch (mode & 0x70) {
    case 0x30:
        return FILE_SHARE_WRITE;
    case 0x20:
        return FILE_SHARE_READ;
    case 0x40:
        return FILE_SHARE_READ | FILE_SHARE_WRITE;
    default:
        return 0;
    }
}

CBenFileRecord* BenNewFileRecord(CMHandle session, const char* path, DWORD mode) {
    size_t n = std::strlen(path);
    if (n >= MAX_PATH)
        return nullptr;
    auto* r = new (std::nothrow) CBenFileRecord;
    if (!r)
        return nullptr;
    r->accessMode = mode;
    r->body = static_cast<CBenFileBody*>(std::calloc(1, sizeof(CBenFileBody)));
    char* copy = static_cast<char*>(std::calloc(1, n + 1));
    if (!r->body || !copy) {
        std::free(r->body);
        std::free(copy);
        delete r;
        return nullptr;
    }
    r->body->session = session;
    r->body->file = INVALID_HANDLE_VALUE;
    r->body->one = 1;
    std::memcpy(r->body->name, path, n);
    // The terminator is not copied: calloc has already zeroed all n + 1 bytes of copy.
    std::memcpy(copy, path, n);
    r->body->nameCopy = copy;
    return r;
}

// body and nameCopy come from calloc and go to free; the record comes from new and goes to delete.
// The handle test skips a file that closeStream has already closed.
void BenFreeFileRecord(CBenFileRecord* r) {
    if (!r)
        return;
    if (r->body) {
        if (r->body->file != INVALID_HANDLE_VALUE && r->body->file != nullptr)
            CloseHandle(r->body->file);
        std::free(r->body->nameCopy);
        std::free(r->body);
    }
    delete r;
}
