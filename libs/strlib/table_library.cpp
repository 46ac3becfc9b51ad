// The table file "vrstrlib.tlb" and its tables in named shared memory.
//
// File: a 48-byte header (signature "T4" or "4T" at 32, table count N at 34,
// header-record size R as two u16 at 36 and 38), N header records of R bytes
// (the table's own first 148 bytes, "#" at 322, the table number in decimal
// behind it), N directory entries {u32 offset, u32 size}, then the tables.
//
// Shared memory, all under B = "\sharemem\VRSTR\%08X.%016X" (path hash +
// probe, and a hash of the file's device, inode, size and modification
// time, so that a file changed in place gets blocks of its own):
//   B\FNAME      name record: path[261] at 0, u32 users at 264, B at 268,
//                header address at 336, N at 340, R at 342
//   B\TBLHDRS    copy of the first 48 + N*R bytes of the file
//   B\0000.TBL   table 1, and so on
// The first process to need a block creates and fills it; the others attach
// read-only. A block goes when its last user lets go of it or ends (the
// platform layer removes blocks nobody holds any more). A table whose
// header record carries a checksum must match it. A table is used only after its records passed validateTable in
// this process, so the lookups never leave a table's bounds; a block that
// fails (or that its creator never finished) is replaced by a private copy
// read from the file, and a file that fails gives 1548.
//
// The file is looked for only where the caller configured it
// (qxSTRSetTLBPath, absolute paths) and in the library's own directory;
// the working directory and paths from the environment are not searched.
#include "strlib_internal.h"
#include "table_checksum.h"

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>

namespace strlib {
namespace {

constexpr size_t kNameRecordSize = 344;
constexpr size_t kMaxPath = 260;
constexpr const char* kFileName = "vrstrlib.tlb";

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

struct LoadedTable {
    const uint8_t* data = nullptr;
    SharedBlock block;
    std::unique_ptr<uint8_t[]> privateCopy;
};

struct State {
    std::mutex lock;
    std::array<std::string, 4> paths;
    int mode = 0;
    // attachment
    SharedBlock nameRecord;
    std::string base;
    std::string path;
    bool counted = false;
    SharedBlock headerBlock;
    std::unique_ptr<uint8_t[]> privateHeaders;
    HeaderBlock headers;
    std::vector<LoadedTable> tables;
};

State& state() {
    static State s;
    return s;
}

bool readAt(FILE* f, uint64_t offset, uint8_t* to, size_t n) {
    if (std::fseek(f, long(offset), SEEK_SET) != 0)
        return false;
    return std::fread(to, 1, n, f) == n;
}

std::vector<std::string> candidates(const State& s) {
    std::vector<std::string> given, builtIn;
    for (const std::string& p : s.paths)
        if (!p.empty())
            given.push_back(p);
    builtIn.push_back(libraryDirectory() + kFileName);
    std::vector<std::string> out;
    auto add = [&](const std::vector<std::string>& v) {
        out.insert(out.end(), v.begin(), v.end());
    };
    switch (s.mode) {
    case 1:
        add(given);
        add(builtIn);
        break;
    case 2:
        add(builtIn);
        add(given);
        break;
    case 3:
        add(given);
        break;
    default:
        add(builtIn);
        break;
    }
    return out;
}

// Opens the table file: the attached one when there is one, else the first
// candidate that opens.
uint32_t openFile(State& s, File& f, std::string& opened) {
    if (!s.path.empty()) {
        f.reset(std::fopen(s.path.c_str(), "rb"));
        opened = s.path;
        return f ? 0 : QXSTR_E_NOT_FOUND;
    }
    for (const std::string& c : candidates(s)) {
        f.reset(std::fopen(c.c_str(), "rb"));
        if (f) {
            opened = c;
            return 0;
        }
    }
    return QXSTR_E_NOT_FOUND;
}

uint32_t pathHash(const std::string& p) {
    uint32_t h = uint8_t(p[0]);
    for (unsigned char c : p)
        h = h * 511u + c;
    return h;
}

std::string baseName(uint32_t h) {
    char b[40];
    std::snprintf(b, sizeof b, "\\sharemem\\VRSTR\\%08X", h);
    return b;
}

// Size, modification time, inode and device of the file, kept behind the
// name record: a record made for an earlier state of the file is stale.
constexpr size_t kIdentityAt = kNameRecordSize;
constexpr size_t kIdentitySize = 32;
constexpr size_t kNameRecordBlock = kIdentityAt + kIdentitySize;

void fileIdentity(const std::string& path, uint8_t* out, uint64_t& hash) {
    std::memset(out, 0, kIdentitySize);
    hash = 0;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return;
    uint64_t v[4] = {uint64_t(st.st_size),
                     uint64_t(st.st_mtim.tv_sec) * 1000000000u + uint64_t(st.st_mtim.tv_nsec),
                     uint64_t(st.st_ino), uint64_t(st.st_dev)};
    std::memcpy(out, v, kIdentitySize);
    hash = 0xCBF29CE484222325u; // FNV-1a
    for (size_t i = 0; i < sizeof v; ++i) {
        hash ^= reinterpret_cast<const uint8_t*>(v)[i];
        hash *= 0x100000001B3u;
    }
}

void unlinkBlocks(const std::string& b, const uint8_t* record) {
    uint16_t n = rd16(record + 340);
    char suffix[16];
    for (uint32_t i = 0; i < n; ++i) {
        std::snprintf(suffix, sizeof suffix, "\\%04u.TBL", i);
        sharedUnlink(b + suffix);
    }
    sharedUnlink(b + "\\TBLHDRS");
    sharedUnlink(b + "\\FNAME");
}

// Finds or creates the name record for the absolute path.
uint32_t attachNameRecord(State& s, const std::string& absolute) {
    if (s.nameRecord.data)
        return 0;
    if (absolute.size() > kMaxPath)
        return QXSTR_E_BAD_TABLE;
    uint8_t identity[kIdentitySize];
    uint64_t identityHash;
    fileIdentity(absolute, identity, identityHash);
    uint32_t h = pathHash(absolute);
    for (uint32_t probe = 0; probe < 8 && !s.nameRecord.data; ++probe) {
        char version[20];
        std::snprintf(version, sizeof version, ".%016llX",
                      static_cast<unsigned long long>(identityHash));
        std::string b = baseName(h + probe) + version;
        std::string name = b + "\\FNAME";
        for (int attempt = 0; attempt < 2 && !s.nameRecord.data; ++attempt) {
            SharedBlock rec;
            if (sharedAttach(name, true, rec)) {
                bool ours =
                    rec.size >= kNameRecordBlock &&
                    std::strncmp(reinterpret_cast<char*>(rec.data), absolute.c_str(), 261) == 0;
                if (ours && std::memcmp(rec.data + kIdentityAt, identity, kIdentitySize) == 0) {
                    s.nameRecord = rec;
                    break;
                }
                // The same file, changed since: drop its blocks and start over.
                if (ours)
                    unlinkBlocks(b, rec.data);
                sharedRelease(rec);
                if (!ours)
                    break;
                continue;
            }
            if (sharedCreate(name, kNameRecordBlock, rec)) {
                std::memcpy(rec.data, absolute.c_str(), absolute.size() + 1);
                std::memcpy(rec.data + 268, b.c_str(), b.size() + 1);
                std::memcpy(rec.data + kIdentityAt, identity, kIdentitySize);
                sharedPublish(rec);
                s.nameRecord = rec;
            }
            // Else a creator won the race or the name is not ours to use.
        }
        if (s.nameRecord.data) {
            s.base = b;
            s.path = absolute;
        }
    }
    if (!s.nameRecord.data)
        return QXSTR_E_NOT_FOUND;
    if (!s.counted) {
        __atomic_fetch_add(reinterpret_cast<uint32_t*>(s.nameRecord.data + 264), 1u,
                           __ATOMIC_RELAXED);
        s.counted = true;
    }
    return 0;
}

// The header block must hold N records of R bytes each with a number behind
// their "#" that names an existing table.
bool headersValid(const uint8_t* block, size_t size) {
    if (size < kFileHeaderSize || !hasSignature(block + 32))
        return false;
    uint32_t n = rd16(block + 34);
    uint32_t r = uint32_t(rd16(block + 36)) + rd16(block + 38);
    return n > 0 && r >= kMinRecordSize && kFileHeaderSize + size_t(n) * r <= size;
}

uint32_t attachHeaders(State& s) {
    if (s.headers.records)
        return 0;
    File f;
    std::string opened;
    if (uint32_t e = openFile(s, f, opened))
        return e;
    std::error_code ec;
    std::filesystem::path abs = std::filesystem::absolute(opened, ec);
    if (ec)
        return QXSTR_E_BAD_TABLE;
    if (uint32_t e = attachNameRecord(s, abs.lexically_normal().string()))
        return e;
    uint8_t head[kFileHeaderSize];
    if (!readAt(f.get(), 0, head, sizeof head) || !hasSignature(head + 32))
        return QXSTR_E_BAD_TABLE;
    uint32_t n = rd16(head + 34);
    uint32_t r = uint32_t(rd16(head + 36)) + rd16(head + 38);
    size_t size = kFileHeaderSize + size_t(n) * r;
    if (n == 0 || r < kMinRecordSize)
        return QXSTR_E_BAD_TABLE;
    // Headers the file cannot hold are damage, not a size to allocate.
    uint64_t fileSize = std::filesystem::file_size(opened, ec);
    if (ec || size > fileSize)
        return QXSTR_E_BAD_TABLE;

    std::string name = s.base + "\\TBLHDRS";
    SharedBlock block;
    const uint8_t* data = nullptr;
    if (sharedAttach(name, false, block)) {
        if (sharedIsComplete(block) && block.size == size && headersValid(block.data, block.size) &&
            std::memcmp(block.data, head, sizeof head) == 0)
            data = block.data;
        else
            sharedRelease(block);
    } else if (sharedCreate(name, size, block)) {
        if (!readAt(f.get(), 0, block.data, size)) {
            sharedRelease(block);
            sharedUnlink(name);
            return QXSTR_E_BAD_TABLE;
        }
        sharedPublish(block);
        data = block.data;
    }
    if (!data) {
        // Not shareable: keep a private copy.
        s.privateHeaders.reset(new (std::nothrow) uint8_t[size]);
        if (!s.privateHeaders)
            return QXSTR_E_NO_MEMORY;
        if (!readAt(f.get(), 0, s.privateHeaders.get(), size))
            return QXSTR_E_BAD_TABLE;
        data = s.privateHeaders.get();
    }
    if (!headersValid(data, size)) {
        sharedRelease(block);
        s.privateHeaders.reset();
        return QXSTR_E_BAD_TABLE;
    }
    s.headerBlock = block;
    s.headers.records = data + kFileHeaderSize;
    s.headers.count = uint16_t(n);
    s.headers.recordSize = uint16_t(r);
    s.tables.clear();
    s.tables.resize(n);
    if (s.nameRecord.data && block.created) {
        wr32(s.nameRecord.data + 336, uint32_t(reinterpret_cast<uintptr_t>(s.headers.records)));
        wr16(s.nameRecord.data + 340, n);
        wr16(s.nameRecord.data + 342, r);
    }
    return 0;
}

// Table number behind the "#" of a header record; 0 when there is none.
uint32_t tableNumber(const uint8_t* rec, uint16_t recordSize, uint16_t count) {
    if (rec[kHashMarkAt] != '#')
        return 0;
    const char* from = reinterpret_cast<const char*>(rec + kHashMarkAt + 1);
    const char* end = reinterpret_cast<const char*>(rec + recordSize);
    const char* stop = from;
    while (stop < end && *stop)
        ++stop;
    uint32_t n = 0;
    auto [p, ec] = std::from_chars(from, stop, n);
    if (ec != std::errc() || p != stop || n == 0 || n > count)
        return 0;
    return n;
}

bool placeMatches(const uint8_t* rec, const char* country, const char* language, bool& exact) {
    auto any = [](const char* v) { return !v || std::strstr(v, "**"); };
    auto same = [](const char* entry, const char* v) { return std::strncmp(entry, v, 2) == 0; };
    const char* countries = reinterpret_cast<const char*>(rec + 40);
    const char* languages = reinterpret_cast<const char*>(rec + 64);
    const char* c = country ? country : "**";
    const char* l = language ? language : "**";
    if (any(country) && any(language))
        return true;
    if (any(country) && same(languages, l))
        return true;
    if (any(language) && same(countries, c))
        return true;
    for (int i = 0; i < 8; ++i) {
        const char* pc = countries + 3 * i;
        const char* pl = languages + 3 * i;
        if (!pc[0] || !pl[0])
            break;
        if ((same(pc, "**") || same(pc, c)) && (same(pl, "**") || same(pl, l))) {
            if (!same(pc, "**") && !same(pl, "**"))
                exact = true;
            return true;
        }
    }
    return false;
}

} // namespace

uint32_t tablePathHash(const std::string& path) {
    return path.empty() ? 0 : pathHash(path);
}

int sharedBlocksOf(const std::string& path) {
    const uint32_t h = tablePathHash(path);
    int n = 0;
    if (DIR* d = opendir("/dev/shm")) {
        while (dirent* e = readdir(d))
            for (uint32_t probe = 0; probe < 8; ++probe) {
                char stem[64];
                std::snprintf(stem, sizeof stem, "pgt-%u-SHAREMEM!VRSTR!%08X", unsigned(getuid()),
                              h + probe);
                n += std::strncmp(e->d_name, stem, std::strlen(stem)) == 0;
            }
        closedir(d);
    }
    return n;
}

std::string libraryDirectory() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&libraryDirectory), &info) && info.dli_fname) {
        std::error_code ec;
        std::filesystem::path p = std::filesystem::canonical(info.dli_fname, ec);
        if (!ec)
            return p.parent_path().string() + "/";
    }
    return "/nonexistent/";
}

uint32_t getHeaders(HeaderBlock& out) {
    State& s = state();
    std::lock_guard guard(s.lock);
    if (uint32_t e = attachHeaders(s))
        return e;
    out = s.headers;
    return 0;
}

const uint8_t* headerRecordOf(const void* p) {
    State& s = state();
    std::lock_guard guard(s.lock);
    const uint8_t* b = static_cast<const uint8_t*>(p);
    const HeaderBlock& h = s.headers;
    if (!h.records || b < h.records || b >= h.records + size_t(h.count) * h.recordSize)
        return nullptr;
    return h.records + size_t(b - h.records) / h.recordSize * h.recordSize;
}

uint32_t searchHeaders(const SearchArgs& a, std::vector<const uint8_t*>& out) {
    HeaderBlock h;
    out.clear();
    if (uint32_t e = getHeaders(h))
        return e;
    bool exact = false;
    for (uint32_t i = 0; i < h.count; ++i) {
        const uint8_t* rec = h.records + size_t(i) * h.recordSize;
        if (!hasSignature(rec))
            return QXSTR_E_NO_SIGNATURE;
        if (tableClass(rec) != a.cls)
            continue;
        if (a.version != 0 && a.version != 0xFFFF && tableVersion(rec) != a.version)
            continue;
        if (!placeMatches(rec, a.country, a.language, exact))
            continue;
        uint16_t cs = tableCsid(rec);
        if (!(a.csid == QXSTR_CSID_ANY || cs == QXSTR_CSID_ANY || cs == a.csid ||
              (a.cls == 1 && tableCsid2(rec) == a.csid)))
            continue;
        out.push_back(rec);
    }
    if (exact)
        std::erase_if(out, [](const uint8_t* rec) {
            return std::strncmp(reinterpret_cast<const char*>(rec + 40), "**", 2) == 0 &&
                   std::strncmp(reinterpret_cast<const char*>(rec + 64), "**", 2) == 0;
        });
    if (a.version == 0xFFFF && !out.empty()) {
        uint16_t top = 0;
        for (const uint8_t* rec : out)
            top = std::max(top, tableVersion(rec));
        std::erase_if(out, [top](const uint8_t* rec) { return tableVersion(rec) != top; });
    }
    return out.empty() ? QXSTR_E_NOT_FOUND : 0;
}

uint32_t searchTranslation(uint16_t a, uint16_t b, std::vector<const uint8_t*>& out) {
    SearchArgs args;
    args.cls = 1;
    args.version = 0xFFFF;
    if (uint32_t e = searchHeaders(args, out))
        return e;
    std::erase_if(out, [a, b](const uint8_t* rec) {
        uint16_t x = tableCsid(rec), y = tableCsid2(rec);
        return !((x == a && y == b) || (x == b && y == a));
    });
    return out.empty() ? QXSTR_E_NOT_FOUND : 0;
}

uint32_t loadTable(const uint8_t* rec, const uint8_t** out) {
    *out = nullptr;
    State& s = state();
    std::lock_guard guard(s.lock);
    if (uint32_t e = attachHeaders(s))
        return e;
    const HeaderBlock& h = s.headers;
    uint32_t n = tableNumber(rec, h.recordSize, h.count);
    if (n == 0)
        return QXSTR_E_BAD_TABLE;
    LoadedTable& lt = s.tables[n - 1];
    if (lt.data) {
        *out = lt.data;
        return 0;
    }
    File f;
    std::string opened;
    if (uint32_t e = openFile(s, f, opened))
        return e;
    uint8_t dir[8];
    std::error_code ec;
    uint64_t fileSize = std::filesystem::file_size(opened, ec);
    uint64_t dirAt = kFileHeaderSize + uint64_t(h.count) * h.recordSize + uint64_t(n - 1) * 8;
    if (ec || !readAt(f.get(), dirAt, dir, 8))
        return QXSTR_E_BAD_TABLE;
    uint32_t offset = rd32(dir), size = rd32(dir + 4);
    if (size < kTableHeaderSize || uint64_t(offset) + size > fileSize)
        return QXSTR_E_BAD_TABLE;

    // The record in the header block names the table's checksum, if any.
    const uint8_t* own = h.records + size_t(n - 1) * h.recordSize;
    auto intact = [own](const uint8_t* t, size_t bytes) {
        if (std::memcmp(own + kChecksumAt, kChecksumTag, sizeof kChecksumTag) != 0)
            return true;
        return tableChecksum(t, bytes) == rd32(own + kChecksumAt + 4);
    };
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "\\%04u.TBL", n - 1);
    std::string name = s.base + suffix;
    SharedBlock block;
    if (sharedAttach(name, false, block)) {
        if (sharedIsComplete(block) && block.size == size && hasSignature(block.data) &&
            intact(block.data, size) && validateTable(block.data, block.size))
            lt.data = block.data;
        else
            sharedRelease(block);
    } else if (sharedCreate(name, size, block)) {
        if (readAt(f.get(), offset, block.data, size) && hasSignature(block.data) &&
            intact(block.data, size) && validateTable(block.data, size)) {
            sharedPublish(block);
            lt.data = block.data;
        } else {
            sharedRelease(block);
            sharedUnlink(name);
            return QXSTR_E_BAD_TABLE;
        }
    }
    if (!lt.data) {
        lt.privateCopy.reset(new (std::nothrow) uint8_t[size]);
        if (!lt.privateCopy)
            return QXSTR_E_NO_MEMORY;
        if (!readAt(f.get(), offset, lt.privateCopy.get(), size) ||
            !hasSignature(lt.privateCopy.get()) || !intact(lt.privateCopy.get(), size) ||
            !validateTable(lt.privateCopy.get(), size)) {
            lt.privateCopy.reset();
            return QXSTR_E_BAD_TABLE;
        }
        lt.data = lt.privateCopy.get();
    } else {
        lt.block = block;
    }
    *out = lt.data;
    return 0;
}

void resetTableLibrary(bool unlink) {
    State& s = state();
    std::lock_guard guard(s.lock);
    if (unlink && s.nameRecord.data)
        unlinkBlocks(s.base, s.nameRecord.data);
    clearEngineMaps();
    for (LoadedTable& t : s.tables)
        sharedRelease(t.block);
    s.tables.clear();
    sharedRelease(s.headerBlock);
    s.privateHeaders.reset();
    s.headers = {};
    sharedRelease(s.nameRecord);
    s.base.clear();
    s.path.clear();
    s.counted = false;
    s.paths = {};
    s.mode = 0;
}

} // namespace strlib

using namespace strlib;

QXSTR_EXPORT uint32_t qxSTRSetTLBPath(const char* const* paths, int32_t mode) {
    if (!paths || !paths[0])
        return QXSTR_E_BADARG;
    State& s = state();
    std::lock_guard guard(s.lock);
    size_t taken = 0;
    for (size_t i = 0; paths[i] && taken < s.paths.size(); ++i) {
        std::string p = paths[i];
        // Relative names would depend on the working directory.
        if (p.empty() || p.size() > kMaxPath || !std::filesystem::path(p).is_absolute())
            continue;
        s.paths[taken++] = p;
    }
    if (taken == 0)
        return QXSTR_E_BADARG;
    s.mode = mode >= 0 && mode <= 3 ? mode : 0;
    return 0;
}

QXSTR_EXPORT uint32_t qxSTRGetTLBPath(uint8_t* record) {
    if (!record)
        return QXSTR_E_BADARG;
    State& s = state();
    std::lock_guard guard(s.lock);
    if (!s.nameRecord.data)
        return QXSTR_E_NOT_ATTACHED;
    std::memset(record, 0, 268);
    std::memcpy(record, s.nameRecord.data, 260);
    wr32(record + 264,
         __atomic_load_n(reinterpret_cast<uint32_t*>(s.nameRecord.data + 264), __ATOMIC_RELAXED));
    return 0;
}

QXSTR_EXPORT uint32_t qxSTRGetTLBInfo(uint8_t* record) {
    if (!record)
        return QXSTR_E_BADARG;
    State& s = state();
    std::lock_guard guard(s.lock);
    std::memset(record, 0, 36);
    std::memcpy(record, kFileName, 12);
    wr32(record + 32, s.headers.records ? 1 : 0);
    return 0;
}

QXSTR_EXPORT uint32_t qxSTRMemAllocate(uint32_t size, uint32_t, void** out) {
    if (!out)
        return QXSTR_E_BADARG;
    *out = std::calloc(1, size ? size : 1);
    return *out ? 0 : QXSTR_E_NO_MEMORY;
}

QXSTR_EXPORT uint32_t qxSTRMemFree(void* p) {
    std::free(p);
    return 0;
}
