// Named shared memory and converter libraries, over the platform layer.
//
// Every shared block carries a 16-byte trailer behind its contents that the
// creator writes last ("VRSTRBLK" and the size): a process that attaches a
// block whose creator is still filling it sees no trailer and keeps a
// private copy instead of reading half a table.
#include "strlib_internal.h"

#include "platform/win32/kernel.h"
#include "platform/win32/memory.h"

namespace strlib {
namespace {

constexpr size_t kTrailer = 16;
constexpr char kMagic[8] = {'V', 'R', 'S', 'T', 'R', 'B', 'L', 'K'};

bool bareName(const std::string& name) {
    if (name.empty() || name.size() > 255 || name[0] == '.')
        return false;
    return name.find_first_of("/\\:") == std::string::npos;
}

} // namespace

bool sharedAttach(const std::string& name, bool writable, SharedBlock& out) {
    void* base = nullptr;
    ULONG flags = PAG_READ | (writable ? PAG_WRITE : 0);
    if (DosGetNamedSharedMem(&base, name.c_str(), flags) != 0 || !base)
        return false;
    ULONG size = DosQuerySharedMemSize(base);
    if (size < kTrailer) {
        DosFreeMem(base);
        return false;
    }
    out.data = static_cast<uint8_t*>(base);
    out.size = size - kTrailer;
    out.created = false;
    return true;
}

bool sharedCreate(const std::string& name, size_t size, SharedBlock& out) {
    if (size == 0 || size > 0x7FFFFFF0)
        return false;
    void* base = nullptr;
    if (DosAllocSharedMem(&base, name.c_str(), ULONG(size + kTrailer),
                          PAG_READ | PAG_WRITE | PAG_COMMIT) != 0 ||
        !base)
        return false;
    out.data = static_cast<uint8_t*>(base);
    out.size = size;
    out.created = true;
    return true;
}

void sharedPublish(SharedBlock& b) {
    uint8_t* t = b.data + b.size;
    uint64_t size = b.size;
    std::memcpy(t + 8, &size, sizeof size);
    __atomic_thread_fence(__ATOMIC_RELEASE);
    std::memcpy(t, kMagic, sizeof kMagic);
}

bool sharedIsComplete(const SharedBlock& b) {
    const uint8_t* t = b.data + b.size;
    bool marked = std::memcmp(t, kMagic, sizeof kMagic) == 0;
    __atomic_thread_fence(__ATOMIC_ACQUIRE);
    uint64_t size = 0;
    std::memcpy(&size, t + 8, sizeof size);
    return marked && size == b.size;
}

void sharedRelease(SharedBlock& b) {
    if (b.data)
        DosFreeMem(b.data);
    b = {};
}

void sharedUnlink(const std::string&) {
    // A region goes when its last mapping does; nothing to do here.
}

void* moduleLoad(const std::string& directory, const std::string& name) {
    if (!bareName(name))
        return nullptr;
    std::string path = directory + platform::libraryFileName(name);
    return LoadLibraryA(path.c_str());
}

// Converter libraries here have no numbered exports; entry number n is the
// symbol "qxSTROrdinal<n>".
void* moduleSymbol(void* module, const char* name, uint32_t ordinal) {
    std::string symbol = name ? std::string(name) : "qxSTROrdinal" + std::to_string(ordinal);
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), symbol.c_str()));
}

void moduleFree(void* module) {
    if (module)
        FreeLibrary(static_cast<HMODULE>(module));
}

} // namespace strlib
