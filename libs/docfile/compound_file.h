// The sector level of a compound file: header, FAT, MiniFAT, DIFAT,
// directory and the chain streams that hold element data.
//
// `CfMultiStream` owns one open file over an ILockBytes. Its tables are held
// in memory as arrays of entries with one dirty bit per table sector; `Flush`
// writes the dirty sectors and the header. Stream data never passes through
// the tables: `CfChainStream` moves it straight to the byte array, in runs of
// consecutive sectors.
//
// Invariants:
// - opening walks every live chain once, bounded by the table's size, and
//   notes which chain each sector belongs to (the FAT, DIFAT, directory and
//   MiniFAT sectors included). Damage in the tables themselves refuses the
//   open; a stream whose chain loops, breaks, is too short or shares a
//   sector answers STG_E_DOCFILECORRUPT when read. Any such damage, or bytes
//   that a size claims beyond the end of the file, make the file damaged:
//   every change is refused, since it could overwrite or free what another
//   chain holds;
// - bytes a stream's size claims that the file does not hold are a read
//   fault, never zeros; only table entries beyond every live claim (some
//   writers end the file inside its last sector) read as free;
// - the FAT always has room for every sector in use, its own sectors and the
//   DIFAT sectors included (`addFatSector` keeps this while allocating);
// - the children of a storage form a red-black tree ordered by `cfCompareNames`;
//   inserts and removals rebalance it in place, touching O(log n) entries; a
//   tree read from a file that breaks the rules is rebuilt before its first change.
//
// Internal failures are thrown as `CfError` and caught by the exposed layer.
#pragma once

#include "platform/win32/storage.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace docfile {

struct CfError {
    HRESULT hr;
};
[[noreturn]] inline void cfThrow(HRESULT hr) {
    throw CfError{hr};
}
// Results received from callers' objects keep their facility and code.
constexpr HRESULT cfMask(HRESULT hr) {
    return HRESULT(DWORD(hr) & 0x800FFFFFu);
}
inline void cfCheck(HRESULT hr) {
    if (FAILED(hr))
        cfThrow(cfMask(hr));
}

constexpr uint32_t FREESECT = 0xFFFFFFFF;
constexpr uint32_t ENDOFCHAIN = 0xFFFFFFFE;
constexpr uint32_t FATSECT = 0xFFFFFFFD;
constexpr uint32_t DIFSECT = 0xFFFFFFFC;
constexpr uint32_t NOSTREAM = 0xFFFFFFFF;
constexpr uint32_t kSectorSize = 512;
constexpr uint32_t kMiniSectorSize = 64;
constexpr uint32_t kMiniCutoff = 4096;
constexpr uint32_t kEntriesPerSector = 128;
constexpr uint32_t kDifatPerSector = 127;
constexpr uint32_t kHeaderDifatSlots = 109;

enum : uint8_t { CF_TYPE_FREE = 0, CF_TYPE_STORAGE = 1, CF_TYPE_STREAM = 2, CF_TYPE_ROOT = 5 };

// Open flags of `CfMultiStream::Open`.
enum : unsigned { CF_OPEN_CONVERT = 1, CF_OPEN_CREATE = 2, CF_OPEN_CREATEIFEMPTY = 4 };

inline constexpr std::array<uint8_t, 8> kSignature = {0xD0, 0xCF, 0x11, 0xE0,
                                                      0xA1, 0xB1, 0x1A, 0xE1};
inline constexpr std::array<uint8_t, 8> kOldSignature = {0x0E, 0x11, 0xFC, 0x0D,
                                                         0xD0, 0xCF, 0x11, 0xE0};

// A name as it travels inside: UTF-16 with terminator and its byte length
// including the terminator ((units + 1) * 2), the front of a directory entry.
struct CfEntryName {
    std::array<char16_t, 32> chars{};
    uint16_t length = 0;

    static CfEntryName fromUtf16(std::u16string_view s);
    std::u16string_view view() const {
        return {chars.data(), length >= 2 ? size_t(length / 2 - 1) : 0};
    }
};

// Name order: shorter first, then unit by unit with a-z folded to A-Z.
int cfCompareNames(const CfEntryName& a, const CfEntryName& b);

inline uint16_t rd16(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}
inline uint32_t rd32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void wr16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void wr32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

struct CfDirEntry {
    CfEntryName name;
    uint8_t type = CF_TYPE_FREE;
    uint8_t colour = 0; // 1 black
    uint32_t left = NOSTREAM;
    uint32_t right = NOSTREAM;
    uint32_t child = NOSTREAM;
    CLSID clsid{};
    uint32_t stateBits = 0;
    uint64_t ctime = 0;
    uint64_t mtime = 0;
    uint32_t start = 0;
    uint32_t size = 0;
    uint32_t sizeHigh = 0;

    void read(const uint8_t* p);
    void write(uint8_t* p) const;
};

// UTC file time of now: 100-ns ticks since 1601.
uint64_t cfGetCurrentTime();

class CfMultiStream;

// The sectors of one table that the next flush writes: a bit for each and a
// list of those set, so that a flush costs what changed, not the table's size.
class CfDirtySectors {
public:
    void assign(size_t count, bool dirty) {
        m_bits.assign(count, false);
        m_list.clear();
        if (dirty)
            extendTo(0, count);
    }
    // Sectors added at the end start dirty.
    void extendTo(size_t count) { extendTo(m_bits.size(), count); }
    void mark(size_t i) {
        if (!m_bits.at(i)) {
            m_bits[i] = true;
            m_list.push_back(uint32_t(i));
        }
    }
    size_t size() const { return m_bits.size(); }
    // Hands every dirty sector below `limit` to `put`, in order, clearing
    // each once written; a failing `put` leaves the rest dirty.
    template <class Put>
    void flush(size_t limit, Put put) {
        std::sort(m_list.begin(), m_list.end());
        auto prune = [&] { std::erase_if(m_list, [&](uint32_t i) { return !m_bits[i]; }); };
        try {
            for (uint32_t i : m_list)
                if (i < limit) {
                    put(i);
                    m_bits[i] = false;
                }
        } catch (...) {
            prune();
            throw;
        }
        prune();
    }

private:
    void extendTo(size_t from, size_t count) {
        if (count > m_bits.size())
            m_bits.resize(count, false);
        for (size_t i = from; i < count; ++i)
            mark(i);
    }

    std::vector<bool> m_bits;
    std::vector<uint32_t> m_list;
};

// The data of one stream entry (or, for entry 0, the mini stream).
class CfChainStream {
public:
    CfChainStream(CfMultiStream& file, uint32_t entryId);

    uint32_t entryId() const { return m_entry; }
    uint32_t size() const;
    // Bytes actually read; 0 at or past the end.
    uint32_t readAt(uint32_t offset, void* buffer, uint32_t count);
    uint32_t writeAt(uint32_t offset, const void* buffer, uint32_t count);
    void setSize(uint32_t newSize);
    // Forgets the cached chain (another object changed it).
    void invalidate() { m_chainValid = false; }

private:
    void resize(uint32_t newSize, uint32_t zeroEnd);
    bool isSmall(uint32_t size) const { return m_entry != 0 && size < kMiniCutoff; }
    void loadChain();
    void ensureUnits(size_t units);
    void transfer(uint32_t offset, uint8_t* buffer, uint32_t count, bool write);

    CfMultiStream& m_file;
    uint32_t m_entry;
    bool m_chainValid = false;
    bool m_chainSmall = false;
    std::vector<uint32_t> m_chain; // sectors or mini sectors in chain order
};

class CfMultiStream {
public:
    // `lockBytes` stays owned by the caller and must outlive this object.
    static std::unique_ptr<CfMultiStream> Open(ILockBytes* lockBytes, unsigned openFlags,
                                               HRESULT* result);
    ~CfMultiStream();

    void Flush();

    ILockBytes* lockBytes() const { return m_lb; }
    // A file found damaged when opened takes no changes.
    void requireSound() const {
        if (m_damaged)
            cfThrow(STG_E_DOCFILECORRUPT);
    }
    CfChainStream& miniStream() { return *m_mini; }

    // Directory.
    uint32_t entryCount() const { return uint32_t(m_dir.size()); }
    const CfDirEntry& entry(uint32_t id) const { return m_dir.at(id); }
    CfDirEntry& entryForWrite(uint32_t id);
    // The id of `parent`'s child `name`, or NOSTREAM.
    uint32_t Find(uint32_t parent, const CfEntryName& name) const;
    uint32_t CreateEntry(uint32_t parent, const CfEntryName& name, uint8_t type);
    void DestroyEntry(uint32_t parent, const CfEntryName& name);
    void DestroyChildren(uint32_t storage);
    void RenameEntry(uint32_t parent, const CfEntryName& oldName, const CfEntryName& newName);
    // Children of `storage` in name order.
    std::vector<uint32_t> Children(uint32_t storage) const;

    // Allocation (used by chain streams).
    std::vector<uint32_t>& fat() { return m_fat; }
    std::vector<uint32_t>& miniFat() { return m_miniFat; }
    void markFat(uint32_t sector);
    void markMiniFat(uint32_t sector);
    // Appends `n` free units of the table to `chain`, linked behind its last.
    void extendChain(bool mini, std::vector<uint32_t>& chain, size_t n);
    // Frees every unit of `chain` after the first `keep`.
    void truncateChain(bool mini, std::vector<uint32_t>& chain, size_t keep);
    // The chain from `start`, checked; `minUnits` is what its stream needs.
    std::vector<uint32_t> walkChain(bool mini, uint32_t start, size_t minUnits) const;
    void updateMiniStreamSize();
    void updateFileLength();

    // Raw transfers at a file offset; short transfers are the caller's concern.
    uint32_t readRaw(uint64_t offset, void* buffer, uint32_t count);
    uint32_t writeRaw(uint64_t offset, const void* buffer, uint32_t count);

    // Chain streams opened on entries, so that size changes made through one
    // object reach the others of the same entry.
    std::shared_ptr<CfChainStream> streamFor(uint32_t entryId);

private:
    explicit CfMultiStream(ILockBytes* lb);
    void InitNew();
    void InitExisting();
    using TableSectorFn = std::function<void(size_t index, const uint8_t* bytes, uint32_t held)>;
    void readTableSectors(const std::vector<uint32_t>& sectors, uint8_t fill,
                          const TableSectorFn& use);
    void surveyChains();
    void ConvertFlat(uint64_t size);
    uint32_t allocSector();
    uint32_t allocMiniSector();
    void addFatSector();
    void addDirectorySector();
    void addMiniFatSector();
    void rebuildTree(uint32_t storage, const std::vector<uint32_t>& sorted);
    void ensureValidTree(uint32_t storage);
    void treeInsert(uint32_t storage, uint32_t id);
    void treeRemove(uint32_t storage, uint32_t id);
    bool isRed(uint32_t id) const;
    void setColour(uint32_t id, uint8_t colour);
    void setLink(uint32_t id, bool left, uint32_t to);
    void replaceChild(uint32_t storage, uint32_t above, uint32_t from, uint32_t to);
    void rotate(uint32_t storage, uint32_t above, uint32_t x, bool left);
    int blackHeight(uint32_t id, bool parentRed, int depth) const;
    uint32_t buildBalanced(const std::vector<uint32_t>& ids, size_t lo, size_t hi, size_t depth,
                           size_t redDepth);
    void markDir(uint32_t id) { m_dirDirty.mark(id / 4); }
    void writeHeader();

    ILockBytes* m_lb;
    std::array<uint8_t, 512> m_header{};
    std::vector<uint32_t> m_fat;
    std::vector<uint32_t> m_fatSectors;   // DIFAT: FAT sector k is m_fatSectors[k]
    std::vector<uint32_t> m_difatSectors; // sectors holding DIFAT slots 109 and beyond
    std::vector<uint32_t> m_miniFat;
    std::vector<uint32_t> m_miniFatChain;
    std::vector<CfDirEntry> m_dir;
    std::vector<uint32_t> m_dirChain;
    CfDirtySectors m_fatDirty, m_miniFatDirty, m_dirDirty;
    std::vector<bool> m_treeChecked; // storages whose tree is known to be valid
    bool m_difatDirty = false;
    uint32_t m_fatLowestFree = 0;
    uint32_t m_miniLowestFree = 0;
    uint32_t m_dirFreeHint = 0;
    uint64_t m_fileSize = 0;
    bool m_damaged = false;
    std::vector<uint8_t> m_broken; // by entry: its chain is unusable
    std::unique_ptr<CfChainStream> m_mini;
    std::vector<std::weak_ptr<CfChainStream>> m_streams;
    friend class CfChainStream;
};

} // namespace docfile
