// Sector level of a compound file (see compound_file.h for the invariants).
//
// Header (512 bytes at offset 0, little-endian):
//   0 signature, 8 class id, 24 minor version (0x21), 26 major version (3),
//   28 byte order 0xFFFE, 30 sector shift 9, 32 mini sector shift 6,
//   40 directory sector count (0), 44 FAT sector count, 48 first directory
//   sector, 52 transaction signature, 56 mini cutoff 4096, 60 first MiniFAT
//   sector, 64 MiniFAT sector count, 68 first DIFAT sector, 72 DIFAT sector
//   count, 76 the first 109 DIFAT slots.
// Directory entry (128 bytes): 0 name (UTF-16, 64 bytes), 64 name length,
//   66 type, 67 colour, 68 left, 72 right, 76 child, 80 class id, 96 state
//   bits, 100 creation time, 108 modification time, 116 start, 120 size,
//   124 size high.
#include "libs/docfile/compound_file.h"

#include <algorithm>
#include <cstring>
#include <ctime>

namespace docfile {

// A name longer than 31 units is cut without an error, so that the terminating zero still fits in
// the 32-unit field. The length counts bytes with that terminator: "Root Entry" has 10 units and
// gets (10 + 1) * 2 = 22.
CfEntryName CfEntryName::fromUtf16(std::u16string_view s) {
    CfEntryName n;
    size_t units = std::min<size_t>(s.size(), 31);
    std::copy_n(s.begin(), units, n.chars.begin());
    n.length = uint16_t((units + 1) * 2);
    return n;
}

// Length decides before any letter does, so "b" sorts ahead of "aa". Find, treeInsert and
// treeRemove all descend by this order; changing it would make entries in existing trees
// unreachable. Case is folded for ASCII letters only.
int cfCompareNames(const CfEntryName& a, const CfEntryName& b) {
    if (a.length != b.length)
        return a.length < b.length ? -1 : 1;
    // The length may be larger than the array when it was set by CfDirEntry::read, so the loop is
    // capped at the 32 units the array holds.
    size_t units = std::min<size_t>(a.length / 2, 32);
    for (size_t i = 0; i < units; ++i) {
        int x = a.chars[i], y = b.chars[i];
        if (x >= 'a' && x <= 'z')
            x -= 32;
        if (y >= 'a' && y <= 'z')
            y -= 32;
        // Two equal units end the comparison only when both are zero; the difference returned is
        // then 0, meaning equal.
        if (x != y || x == 0)
            return x - y;
    }
    return 0;
}

// Counts 100-nanosecond ticks since 1601, the unit of the directory's time fields. The Unix epoch
// itself comes out as 116444736000000000.
uint64_t cfGetCurrentTime() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    // 1601-01-01 to 1970-01-01 is 11644473600 seconds.
    return (uint64_t(ts.tv_sec) + 11644473600ull) * 10000000ull + uint64_t(ts.tv_nsec) / 100;
}

// The low half comes first. The high half is widened before the shift, because shifting a 32-bit
// value by 32 is undefined.
static uint64_t rd64(const uint8_t* p) {
    return rd32(p) | (uint64_t(rd32(p + 4)) << 32);
}
static void wr64(uint8_t* p, uint64_t v) {
    wr32(p, uint32_t(v));
    wr32(p + 4, uint32_t(v >> 32));
}
// The first three fields are little-endian numbers and go through the rd helpers; the last eight
// bytes have no byte order and are copied as they lie.
static void readGuid(const uint8_t* p, GUID& g) {
    g.Data1 = rd32(p);
    g.Data2 = rd16(p + 4);
    g.Data3 = rd16(p + 6);
    std::memcpy(g.Data4, p + 8, 8);
}
static void writeGuid(uint8_t* p, const GUID& g) {
    wr32(p, g.Data1);
    wr16(p + 4, g.Data2);
    wr16(p + 6, g.Data3);
    std::memcpy(p + 8, g.Data4, 8);
}

// Takes 128 bytes at p as they are and checks nothing. InitExisting validates names, types and
// links once the whole directory is loaded.
void CfDirEntry::read(const uint8_t* p) {
    for (int i = 0; i < 32; ++i)
        name.chars[i] = char16_t(rd16(p + 2 * i));
    name.length = rd16(p + 64);
    type = p[66];
    colour = p[67];
    left = rd32(p + 68);
    right = rd32(p + 72);
    child = rd32(p + 76);
    readGuid(p + 80, clsid);
    stateBits = rd32(p + 96);
    ctime = rd64(p + 100);
    mtime = rd64(p + 108);
    start = rd32(p + 116);
    size = rd32(p + 120);
    sizeHigh = rd32(p + 124);
}

void CfDirEntry::write(uint8_t* p) const {
    // Clearing the whole entry first leaves zeros in the name field behind the last unit written
    // below.
    std::memset(p, 0, 128);
    size_t units = std::min<size_t>(name.length / 2, 32);
    for (size_t i = 0; i < units; ++i)
        wr16(p + 2 * i, name.chars[i]);
    wr16(p + 64, name.length);
    p[66] = type;
    p[67] = colour;
    wr32(p + 68, left);
    wr32(p + 72, right);
    wr32(p + 76, child);
    writeGuid(p + 80, clsid);
    wr32(p + 96, stateBits);
    wr64(p + 100, ctime);
    wr64(p + 108, mtime);
    wr32(p + 116, start);
    wr32(p + 120, size);
    wr32(p + 124, sizeHigh);
}

// ---------------------------------------------------------------------------
// CfMultiStream: set-up

CfMultiStream::CfMultiStream(ILockBytes* lb) : m_lb(lb) {}
CfMultiStream::~CfMultiStream() = default;

// Picks one of three set-ups. Conversion wins when there is data to convert; an empty array with
// the convert flag falls through to the other tests. An empty array with no create flag reaches
// InitExisting, which refuses it because it cannot read 512 header bytes. Failures leave as
// exceptions, while *result tells S_OK from STG_S_CONVERTED.
std::unique_ptr<CfMultiStream> CfMultiStream::Open(ILockBytes* lb, unsigned openFlags,
                                                   HRESULT* result) {
    std::unique_ptr<CfMultiStream> ms(new CfMultiStream(lb));
    STATSTG st{};
    uint64_t size = 0;
    // STATFLAG_NONAME keeps Stat from allocating a name that would have to be freed here. If Stat
    // fails, the size stays 0 and the array is treated as empty.
    if (SUCCEEDED(lb->Stat(&st, STATFLAG_NONAME)))
        size = st.cbSize.QuadPart;
    ms->m_fileSize = size;
    *result = S_OK;
    if (size != 0 && (openFlags & CF_OPEN_CONVERT)) {
        ms->ConvertFlat(size);
        *result = STG_S_CONVERTED;
    } else if ((size == 0 && (openFlags & CF_OPEN_CREATEIFEMPTY)) || (openFlags & CF_OPEN_CREATE)) {
        ms->InitNew();
    } else {
        ms->InitExisting();
    }
    return ms;
}

// Discards whatever the array held and writes a file with just a root entry. The array has 1536
// bytes afterwards: the header, the FAT sector and the directory sector.
void CfMultiStream::InitNew() {
    m_lb->SetSize(pgtMakeUlarge(0));
    m_fileSize = 0;
    addDirectorySector(); // takes sector 0 for the FAT and sector 1 for itself
    CfDirEntry& root = m_dir[0];
    root.name = CfEntryName::fromUtf16(u"Root Entry");
    root.type = CF_TYPE_ROOT;
    root.start = ENDOFCHAIN;
    m_dirFreeHint = 1;
    // Entry 0 doubles as the mini stream, so the root must be filled in before this object reads
    // its size.
    m_mini = std::make_unique<CfChainStream>(*this, 0);
    Flush();
}

// Wraps a flat file in a compound file holding one stream, CONTENTS, while moving no more than its
// first 512 bytes. With 1300 bytes, e is 3: sectors 0 and 1 already hold bytes 512 to 1299, the
// first 512 bytes go to sector 2, and the chain reads 2, 0, 1.
void CfMultiStream::ConvertFlat(uint64_t size) {
    // Stream sizes are 32-bit here, and this margin also keeps the rounding sum below from
    // wrapping.
    if (size > 0xFFFFFFFFull - kSectorSize)
        cfThrow(STG_E_MEDIUMFULL);
    uint32_t s = uint32_t(size);
    uint32_t e = (s + kSectorSize - 1) / kSectorSize;
    // A stream under the cutoff must live in the mini stream. The data then becomes the mini
    // stream itself, with CONTENTS laid over it from mini sector 0.
    bool small = s < kMiniCutoff;
    std::array<uint8_t, kSectorSize> first{};
    uint32_t got = readRaw(0, first.data(), std::min(s, kSectorSize));
    if (got != std::min(s, kSectorSize))
        cfThrow(STG_E_READFAULT);

    // The data stays where it is: sectors 0..e-2 already hold bytes 512..s-1,
    // and the first 512 bytes move behind them into sector e-1.
    m_fat.assign(size_t(e + kEntriesPerSector - 1) / kEntriesPerSector * kEntriesPerSector,
                 FREESECT);
    m_fatDirty.assign(m_fat.size() / kEntriesPerSector, true);
    m_fat[e - 1] = e == 1 ? ENDOFCHAIN : 0;
    for (uint32_t i = 0; i + 1 < e; ++i)
        m_fat[i] = i + 2 < e ? i + 1 : ENDOFCHAIN;
    // Everything below e is data, so the FAT, directory and MiniFAT sectors allocated from here on
    // land behind it.
    m_fatLowestFree = e;
    // The FAT pages were sized above but have no sectors yet. They must get theirs first, since
    // allocSector adds FAT sectors only when it runs out of free entries.
    addFatSector();
    addDirectorySector();
    CfDirEntry& root = m_dir[0];
    root.name = CfEntryName::fromUtf16(u"Root Entry");
    root.type = CF_TYPE_ROOT;
    root.start = ENDOFCHAIN;
    m_dirFreeHint = 1;
    m_mini = std::make_unique<CfChainStream>(*this, 0);
    uint32_t id = CreateEntry(0, CfEntryName::fromUtf16(u"CONTENTS"), CF_TYPE_STREAM);
    if (small) {
        // For 1300 bytes m is 21, so the root's size becomes 21 * 64 = 1344, which the three
        // sectors of the chain cover.
        uint32_t m = (s + kMiniSectorSize - 1) / kMiniSectorSize;
        while (m_miniFat.size() < m)
            addMiniFatSector();
        for (uint32_t i = 0; i < m; ++i)
            m_miniFat[i] = i + 1 < m ? i + 1 : ENDOFCHAIN;
        m_miniLowestFree = m;
        // The root is set by hand instead of through extendChain, because the sectors are already
        // allocated and filled.
        m_dir[0].start = e - 1;
        m_dir[0].size = m * kMiniSectorSize;
        m_dir[id].start = 0;
    } else {
        m_dir[id].start = e - 1;
    }
    m_dir[id].size = s;
    markDir(0);
    markDir(id);
    // Sector e-1 starts at offset e * 512, at or past the old end of the data, so nothing is
    // overwritten. The copy has to happen before Flush puts the header over the original first 512
    // bytes.
    writeRaw(uint64_t(e) * kSectorSize, first.data(), kSectorSize);
    Flush();
}

// Loads in order of dependence: the header locates the FAT, the FAT gives the directory and
// MiniFAT chains, and the root entry gives the mini stream's size. Structural damage throws;
// damage confined to single streams is left for surveyChains to record.
void CfMultiStream::InitExisting() {
    if (readRaw(0, m_header.data(), 512) < 512)
        cfThrow(STG_E_INVALIDHEADER);
    if (std::equal(kSignature.begin(), kSignature.end(), m_header.begin())) {
        if (rd16(&m_header[26]) > 3)
            cfThrow(STG_E_OLDDLL);
    } else if (!std::equal(kOldSignature.begin(), kOldSignature.end(), m_header.begin())) {
        cfThrow(STG_E_INVALIDHEADER);
    }
    // Only 512-byte sectors are handled; a file declaring another size is not ours to guess.
    if (rd16(&m_header[30]) != 9)
        cfThrow(STG_E_INVALIDHEADER);

    // A last sector the file holds only in part still counts. With 1537 bytes the limit is (1025 +
    // 511) / 512 = 3, the third sector holding a single byte.
    const uint64_t sectorLimit = m_fileSize <= 512 ? 0 : (m_fileSize - 512 + 511) / 512;
    auto checkSector = [&](uint32_t s) {
        if (s >= sectorLimit)
            cfThrow(STG_E_DOCFILECORRUPT);
    };
    uint32_t numFat = rd32(&m_header[44]);
    uint32_t numDifat = rd32(&m_header[72]);
    // These counts come from the file and size the tables below, so impossible ones are refused
    // before memory is reserved for them.
    if (numFat > sectorLimit || numDifat > sectorLimit)
        cfThrow(STG_E_DOCFILECORRUPT);
    for (uint32_t k = 0; k < std::min(numFat, kHeaderDifatSlots); ++k)
        m_fatSectors.push_back(rd32(&m_header[76 + 4 * k]));
    uint32_t next = rd32(&m_header[68]);
    std::array<uint8_t, kSectorSize> buf{};
    // FAT sectors beyond the 109 in the header are listed in the DIFAT chain. Each DIFAT sector
    // holds 127 sector numbers and, in its last four bytes, the number of the next one.
    for (uint32_t d = 0; d < numDifat && m_fatSectors.size() < numFat; ++d) {
        checkSector(next);
        // A repeated sector means the chain loops back on itself.
        if (std::find(m_difatSectors.begin(), m_difatSectors.end(), next) != m_difatSectors.end())
            cfThrow(STG_E_DOCFILECORRUPT);
        m_difatSectors.push_back(next);
        if (readRaw(512 + uint64_t(next) * 512, buf.data(), 512) < 512)
            cfThrow(STG_E_DOCFILECORRUPT);
        for (uint32_t i = 0; i < kDifatPerSector && m_fatSectors.size() < numFat; ++i)
            m_fatSectors.push_back(rd32(&buf[4 * i]));
        next = rd32(&buf[508]);
    }
    if (m_fatSectors.size() < numFat)
        cfThrow(STG_E_DOCFILECORRUPT);
    m_fat.assign(size_t(numFat) * kEntriesPerSector, FREESECT);
    m_fatDirty.assign(numFat, false);
    for (uint32_t k = 0; k < numFat; ++k)
        checkSector(m_fatSectors[k]);
    readTableSectors(m_fatSectors, 0xFF, [&](size_t k, const uint8_t* p, uint32_t held) {
        // Entries the file cut off may only describe sectors it does not hold.
        if (held < kEntriesPerSector) {
            // Losing the tail of a FAT page is tolerated only if that tail describes sectors past
            // the end of the file. If page 0 holds 20 entries, a file of 20 sectors passes and one
            // of 21 is refused.
            if (uint64_t(k) * kEntriesPerSector + held < sectorLimit)
                cfThrow(STG_E_DOCFILECORRUPT);
            // The page is completed in memory with free entries; marking it dirty makes the next
            // Flush write it out whole.
            m_fatDirty.mark(k);
        }
        for (uint32_t i = 0; i < kEntriesPerSector; ++i)
            m_fat[k * kEntriesPerSector + i] = rd32(p + 4 * i);
    });
    // Files written elsewhere may leave the DIFAT sector count at 0 with more
    // FAT sectors than the header holds; that was refused above.
    m_difatSectors.resize(numFat > kHeaderDifatSlots
                              ? (numFat - kHeaderDifatSlots + kDifatPerSector - 1) / kDifatPerSector
                              : m_difatSectors.size());

    // Asking for at least one sector guarantees that m_dir has entry 0, which the checks below
    // use. The directory's length comes from its chain alone.
    m_dirChain = walkChain(false, rd32(&m_header[48]), 1);
    m_dir.resize(m_dirChain.size() * 4);
    m_dirDirty.assign(m_dirChain.size(), false);
    readTableSectors(m_dirChain, 0, [&](size_t i, const uint8_t* p, uint32_t held) {
        // An entry the file cut off is a free one; a tree that reaches it
        // is refused below.
        for (uint32_t j = 0; j < 4; ++j) {
            // held counts 4-byte entries and a directory entry spans 32 of them, so held = 70
            // means two entries are complete and the other two are not read.
            if (j < held / 32)
                m_dir[i * 4 + j].read(p + 128 * j);
            else
                m_dirDirty.mark(i);
        }
    });
    uint32_t numMini = rd32(&m_header[64]);
    m_miniFatDirty.assign(numMini, false);
    if (numMini > 0) {
        m_miniFatChain = walkChain(false, rd32(&m_header[60]), numMini);
        // The chain may run on past the count in the header; the surplus is dropped so that chain,
        // table and dirty marks agree in length.
        m_miniFatChain.resize(numMini);
        m_miniFat.assign(size_t(numMini) * kEntriesPerSector, FREESECT);
        readTableSectors(m_miniFatChain, 0xFF, [&](size_t k, const uint8_t* p, uint32_t held) {
            if (held < kEntriesPerSector) {
                uint64_t firstLost = uint64_t(k) * kEntriesPerSector + held;
                // A lost MiniFAT entry matters when the mini sector it describes starts inside the
                // mini stream, whose length is the root's size.
                if (firstLost * kMiniSectorSize < m_dir[0].size)
                    cfThrow(STG_E_DOCFILECORRUPT);
                m_miniFatDirty.mark(k);
            }
            for (uint32_t i = 0; i < kEntriesPerSector; ++i)
                m_miniFat[k * kEntriesPerSector + i] = rd32(p + 4 * i);
        });
    }

    // The directory: entry 0 is the root, every name is well formed, and the
    // trees reach each entry at most once.
    if (m_dir[0].type != CF_TYPE_ROOT)
        cfThrow(STG_E_DOCFILECORRUPT);
    for (CfDirEntry& d : m_dir) {
        if (d.type == CF_TYPE_FREE)
            continue;
        // The length includes the two-byte terminator, so 2 is an empty name and 64 is 31 units
        // plus the terminator. An odd value would split a UTF-16 unit.
        if (d.name.length < 2 || d.name.length > 64 || (d.name.length & 1))
            cfThrow(STG_E_DOCFILECORRUPT);
        for (size_t i = d.name.length / 2; i < 32; ++i)
            d.name.chars[i] = 0;
    }
    // Walks all trees from the root with an explicit stack, so depth in the file cannot exhaust
    // the call stack. A second visit to an entry means a cycle or a shared subtree, and either is
    // refused.
    std::vector<uint8_t> seen(m_dir.size(), 0);
    std::vector<uint32_t> work{0};
    seen[0] = 1;
    while (!work.empty()) {
        uint32_t id = work.back();
        work.pop_back();
        const CfDirEntry& d = m_dir[id];
        // The root has no siblings, so its left and right fields are ignored. The type test lets
        // the child field count for storages and the root, not for streams.
        uint32_t links[3] = {id == 0 ? NOSTREAM : d.left, id == 0 ? NOSTREAM : d.right,
                             (d.type & 3) == 1 ? d.child : NOSTREAM};
        for (uint32_t l : links) {
            if (l == NOSTREAM)
                continue;
            if (l >= m_dir.size() || seen[l] || m_dir[l].type == CF_TYPE_FREE ||
                m_dir[l].type == CF_TYPE_ROOT)
                cfThrow(STG_E_DOCFILECORRUPT);
            seen[l] = 1;
            work.push_back(l);
        }
    }
    // Unreached entries are dead space: they are freed so that their ids can be reused.
    for (size_t i = 1; i < m_dir.size(); ++i)
        if (!seen[i] && m_dir[i].type != CF_TYPE_FREE) {
            m_dir[i].type = CF_TYPE_FREE;
            markDir(uint32_t(i));
        }
    // surveyChains walks mini chains, and walkChain takes their limit from m_mini, so this object
    // has to exist first.
    m_mini = std::make_unique<CfChainStream>(*this, 0);
    surveyChains();
}

// Reads the table sectors `sectors` and hands each to `use` with the number
// of whole 4-byte entries the file holds of it; the rest of its bytes are
// `fill`. Tables mostly lie in consecutive sectors, so runs of those are
// read at once; a run the file ends inside is read again sector by sector.
void CfMultiStream::readTableSectors(const std::vector<uint32_t>& sectors, uint8_t fill,
                                     const TableSectorFn& use) {
    // Caps the buffer at 256 sectors, or 128 KB, however long a run is.
    constexpr size_t kMaxRun = 256;
    std::vector<uint8_t> buf;
    for (size_t k = 0; k < sectors.size();) {
        size_t n = 1;
        // Sectors 5, 6, 7 and 20 take two reads: one for 5 to 7 and one for 20.
        while (k + n < sectors.size() && n < kMaxRun && sectors[k + n] == sectors[k] + n)
            ++n;
        buf.resize(n * kSectorSize);
        uint32_t got = readRaw(512 + uint64_t(sectors[k]) * 512, buf.data(), uint32_t(buf.size()));
        for (size_t j = 0; j < n; ++j) {
            uint8_t* p = buf.data() + j * kSectorSize;
            uint32_t held = kSectorSize;
            if (got < (j + 1) * kSectorSize)
                held = readRaw(512 + uint64_t(sectors[k + j]) * 512, p, kSectorSize);
            // Rounding down to a multiple of four also overwrites an entry the file holds in part.
            // With 510 bytes held, 508 are kept and use is told of 127 entries. A fill of 0xFF
            // makes the missing table entries read as FREESECT.
            std::fill(p + (held & ~3u), p + kSectorSize, fill);
            use(k + j, p, held / 4);
        }
        k += n;
    }
}

// Gives every sector in use one owner and records where claims collide. A collision between tables
// throws, because nothing could be relied on then. A bad stream chain only sets the entry's
// m_broken flag, which loadChain checks, so the remaining streams stay readable.
void CfMultiStream::surveyChains() {
    constexpr uint32_t kTables = 0xFFFFFFF0; // owner of the FAT, DIFAT, directory, MiniFAT
    const uint64_t sectorsHeld = m_fileSize <= 512 ? 0 : (m_fileSize - 512 + 511) / 512;
    std::vector<uint32_t> owner(sectorsHeld, NOSTREAM);
    std::vector<uint32_t> miniOwner(m_miniFat.size(), NOSTREAM);
    m_broken.assign(m_dir.size(), 0);

    auto claimTable = [&](uint32_t s) {
        if (owner.at(s) != NOSTREAM)
            cfThrow(STG_E_DOCFILECORRUPT);
        owner[s] = kTables;
    };
    // A FAT or DIFAT sector the FAT calls free would be handed out again.
    auto markTable = [&](uint32_t s, uint32_t mark) {
        claimTable(s);
        if (s >= m_fat.size()) {
            // The FAT has no entry to correct for a sector beyond its own range, so the file as a
            // whole is flagged.
            m_damaged = true;
        } else if (m_fat[s] == FREESECT) {
            m_fat[s] = mark;
            markFat(s);
        }
    };
    for (uint32_t s : m_fatSectors)
        markTable(s, FATSECT);
    for (uint32_t s : m_difatSectors)
        markTable(s, DIFSECT);
    for (uint32_t s : m_dirChain)
        claimTable(s);
    for (uint32_t s : m_miniFatChain)
        claimTable(s);

    auto claimChain = [&](uint32_t id, bool mini) {
        const CfDirEntry& d = m_dir[id];
        const uint32_t unit = mini ? kMiniSectorSize : kSectorSize;
        std::vector<uint32_t> chain;
        try {
            // The size is rounded up to whole units: 700 bytes need two sectors. walkChain throws
            // when the chain is shorter than that, loops or leaves the file.
            chain = walkChain(mini, d.start, (size_t(d.size) + unit - 1) / unit);
        } catch (const CfError&) {
            m_broken[id] = 1;
            return;
        }
        std::vector<uint32_t>& owners = mini ? miniOwner : owner;
        for (size_t i = 0; i < chain.size(); ++i) {
            uint32_t& o = owners.at(chain[i]);
            if (o != NOSTREAM) {
                m_broken[id] = 1;
                // kTables is not a directory id and must not index m_broken. Between two streams,
                // both are marked, as neither can be shown to own the sector.
                if (o != kTables)
                    m_broken[o] = 1;
                continue;
            }
            o = id;
            // Small streams' bytes are the mini stream's claim, checked with it.
            uint64_t claimed =
                std::min<uint64_t>(unit, d.size - std::min<uint64_t>(d.size, i * unit));
            if (!mini && 512 + uint64_t(chain[i]) * unit + claimed > m_fileSize)
                m_damaged = true;
        }
    };
    // The root's chain lies in the FAT whatever its size; the cutoff applies to the streams below.
    if (m_dir[0].size)
        claimChain(0, false);
    for (uint32_t id = 1; id < m_dir.size(); ++id)
        if (m_dir[id].type == CF_TYPE_STREAM && m_dir[id].size)
            claimChain(id, m_dir[id].size < kMiniCutoff);
    if (std::find(m_broken.begin(), m_broken.end(), 1) != m_broken.end())
        m_damaged = true;
}

// ---------------------------------------------------------------------------
// Allocation

void CfMultiStream::markFat(uint32_t sector) {
    // One FAT sector holds 128 entries, so a change to entry 300 marks page 2.
    m_fatDirty.mark(sector / kEntriesPerSector);
}
void CfMultiStream::markMiniFat(uint32_t sector) {
    m_miniFatDirty.mark(sector / kEntriesPerSector);
}

// Adds a page of FAT entries and the sectors that hold it: its own FAT sector
// and, past 109 FAT sectors, DIFAT sectors. They may take entries of the new
// page itself, so the loop repeats until the table covers everything.
void CfMultiStream::addFatSector() {
    // A new page is added only if the existing pages all have their sectors. ConvertFlat calls
    // this with pages that have none yet, and the loop then just finds places for them.
    if (m_fat.size() <= m_fatSectors.size() * kEntriesPerSector)
        m_fat.resize(m_fat.size() + kEntriesPerSector, FREESECT);
    for (;;) {
        m_fatDirty.extendTo(m_fat.size() / kEntriesPerSector);
        size_t pages = m_fat.size() / kEntriesPerSector;
        // The first DIFAT sector is needed at page 110 and serves 127 pages, the second at page
        // 237.
        size_t needDifat = pages > kHeaderDifatSlots
                               ? (pages - kHeaderDifatSlots + kDifatPerSector - 1) / kDifatPerSector
                               : 0;
        if (m_fatSectors.size() >= pages && m_difatSectors.size() >= needDifat)
            break;
        while (m_fatLowestFree < m_fat.size() && m_fat[m_fatLowestFree] != FREESECT)
            ++m_fatLowestFree;
        if (m_fatLowestFree >= m_fat.size()) {
            // No free entry is left for the table's own sector, so the table grows by another
            // page. That raises the number of pages to place, and the counts are taken again.
            m_fat.resize(m_fat.size() + kEntriesPerSector, FREESECT);
            continue;
        }
        uint32_t s = m_fatLowestFree++;
        if (m_fatSectors.size() < pages) {
            m_fat[s] = FATSECT;
            m_fatSectors.push_back(s);
        } else {
            m_fat[s] = DIFSECT;
            m_difatSectors.push_back(s);
        }
        markFat(s);
        m_difatDirty = true;
    }
}

// m_fatLowestFree is a lower bound: no entry below it is free. The scan can therefore resume there
// instead of starting from 0, as long as everything that frees a sector lowers it, which
// truncateChain does.
uint32_t CfMultiStream::allocSector() {
    for (;;) {
        while (m_fatLowestFree < m_fat.size() && m_fat[m_fatLowestFree] != FREESECT)
            ++m_fatLowestFree;
        if (m_fatLowestFree < m_fat.size()) {
            uint32_t s = m_fatLowestFree++;
            // The new sector is a complete chain of one until the caller links it, so the table
            // has no dangling entry in between.
            m_fat[s] = ENDOFCHAIN;
            markFat(s);
            return s;
        }
        // Keeps sector numbers below the top of the 32-bit range, where the special marks such as
        // FREESECT and ENDOFCHAIN lie.
        if (m_fat.size() >= size_t(0xFFFFFFF0u) - kEntriesPerSector)
            cfThrow(STG_E_MEDIUMFULL);
        addFatSector();
    }
}

// Works as allocSector does, on the MiniFAT. It does not lengthen the mini stream; extendChain
// does that once for the whole batch.
uint32_t CfMultiStream::allocMiniSector() {
    for (;;) {
        while (m_miniLowestFree < m_miniFat.size() && m_miniFat[m_miniLowestFree] != FREESECT)
            ++m_miniLowestFree;
        if (m_miniLowestFree < m_miniFat.size()) {
            uint32_t s = m_miniLowestFree++;
            m_miniFat[s] = ENDOFCHAIN;
            markMiniFat(s);
            return s;
        }
        addMiniFatSector();
    }
}

void CfMultiStream::addMiniFatSector() {
    // Allocated before the chain is touched, so if this throws the MiniFAT is unchanged.
    uint32_t s = allocSector();
    if (!m_miniFatChain.empty()) {
        m_fat[m_miniFatChain.back()] = s;
        markFat(m_miniFatChain.back());
    }
    m_miniFatChain.push_back(s);
    m_miniFat.resize(m_miniFat.size() + kEntriesPerSector, FREESECT);
    m_miniFatDirty.extendTo(m_miniFatDirty.size() + 1);
}

void CfMultiStream::addDirectorySector() {
    uint32_t s = allocSector();
    if (!m_dirChain.empty()) {
        m_fat[m_dirChain.back()] = s;
        markFat(m_dirChain.back());
    }
    m_dirChain.push_back(s);
    // One sector holds four entries. The resize may move the array, so a CfDirEntry reference
    // taken earlier must not be used after this call.
    m_dir.resize(m_dir.size() + 4);
    m_dirDirty.extendTo(m_dirDirty.size() + 1);
    updateFileLength();
}

// Appends n units and links each to the one before. With the chain 4, 5 and new units 9 and 10,
// entry 5 becomes 9, entry 9 becomes 10, and 10 keeps its end mark. The entry's start field is
// left to the caller, who must set it if the chain was empty.
void CfMultiStream::extendChain(bool mini, std::vector<uint32_t>& chain, size_t n) {
    // This refers to the vector, not to its elements, so it stays valid when an allocation below
    // enlarges the table.
    std::vector<uint32_t>& table = mini ? m_miniFat : m_fat;
    chain.reserve(chain.size() + n);
    for (size_t i = 0; i < n; ++i) {
        uint32_t s = mini ? allocMiniSector() : allocSector();
        if (!chain.empty()) {
            table[chain.back()] = s;
            mini ? markMiniFat(chain.back()) : markFat(chain.back());
        }
        chain.push_back(s);
    }
    // The mini stream must cover the new units before data is transferred to them, since its
    // writeAt and readAt go by the root's size.
    if (mini && n)
        updateMiniStreamSize();
}

// Frees the units from index keep on. With keep at 0 the whole chain goes, and the caller has to
// reset the entry's start field.
void CfMultiStream::truncateChain(bool mini, std::vector<uint32_t>& chain, size_t keep) {
    if (keep >= chain.size())
        return;
    std::vector<uint32_t>& table = mini ? m_miniFat : m_fat;
    uint32_t& lowest = mini ? m_miniLowestFree : m_fatLowestFree;
    for (size_t i = keep; i < chain.size(); ++i) {
        table[chain[i]] = FREESECT;
        mini ? markMiniFat(chain[i]) : markFat(chain[i]);
        // Without this the freed units would lie below the lower bound and the allocators would
        // not find them again.
        lowest = std::min(lowest, chain[i]);
    }
    if (keep > 0) {
        table[chain[keep - 1]] = ENDOFCHAIN;
        mini ? markMiniFat(chain[keep - 1]) : markFat(chain[keep - 1]);
    }
    chain.resize(keep);
    if (mini)
        updateMiniStreamSize();
}

// Follows a chain and returns at least minUnits units or throws; a longer chain is returned in
// full.
std::vector<uint32_t> CfMultiStream::walkChain(bool mini, uint32_t start, size_t minUnits) const {
    const std::vector<uint32_t>& table = mini ? m_miniFat : m_fat;
    uint64_t limit = mini ? uint64_t(m_mini ? m_mini->size() : 0) / kMiniSectorSize
                          : (m_fileSize <= 512 ? 0 : (m_fileSize - 512 + 511) / 512);
    limit = std::min<uint64_t>(limit, table.size());
    // A size claiming more units than the file holds is refused before any
    // room is reserved for it.
    if (minUnits > limit)
        cfThrow(STG_E_DOCFILECORRUPT);
    std::vector<uint32_t> chain;
    chain.reserve(minUnits);
    uint32_t s = start;
    while (s != ENDOFCHAIN) {
        // The first test also catches free and other special marks, which are larger than any
        // limit. The second ends a cycle: a chain with more units than exist must have repeated
        // one.
        if (s >= limit || chain.size() >= limit)
            cfThrow(STG_E_DOCFILECORRUPT);
        chain.push_back(s);
        s = table[s];
    }
    if (chain.size() < minUnits)
        cfThrow(STG_E_DOCFILECORRUPT);
    return chain;
}

// The mini stream ends after the last MiniFAT entry in use; if that is entry 20, it has 21 * 64 =
// 1344 bytes. setSize then grows or shrinks the root's own chain, which uses the FAT, so this does
// not call itself again.
void CfMultiStream::updateMiniStreamSize() {
    size_t len = m_miniFat.size();
    while (len > 0 && m_miniFat[len - 1] == FREESECT)
        --len;
    m_mini->setSize(uint32_t(len * kMiniSectorSize));
}

// Cuts or extends the array to end right after the last sector in use. If that is sector 4, len is
// 5 and the length is 512 + 5 * 512 = 3072.
void CfMultiStream::updateFileLength() {
    size_t len = m_fat.size();
    while (len > 0 && m_fat[len - 1] == FREESECT)
        --len;
    uint64_t want = 512 + uint64_t(len) * kSectorSize;
    if (want != m_fileSize) {
        cfCheck(m_lb->SetSize(pgtMakeUlarge(want)));
        m_fileSize = want;
    }
}

// A short read is not an error here; callers compare the returned count with what they needed. A
// failing HRESULT goes to cfCheck.
uint32_t CfMultiStream::readRaw(uint64_t offset, void* buffer, uint32_t count) {
    ULONG got = 0;
    cfCheck(m_lb->ReadAt(pgtMakeUlarge(offset), buffer, count, &got));
    return std::min<ULONG>(got, count);
}

uint32_t CfMultiStream::writeRaw(uint64_t offset, const void* buffer, uint32_t count) {
    ULONG put = 0;
    cfCheck(m_lb->WriteAt(pgtMakeUlarge(offset), buffer, count, &put));
    // A write past the end lengthens the array, and m_fileSize has to follow because walkChain and
    // updateFileLength rely on it.
    m_fileSize = std::max<uint64_t>(m_fileSize, offset + put);
    return put;
}

// ---------------------------------------------------------------------------
// Directory

CfDirEntry& CfMultiStream::entryForWrite(uint32_t id) {
    requireSound();
    // Marked in advance, because the caller changes the entry through the returned reference. That
    // reference lasts until the directory next grows.
    markDir(id);
    return m_dir.at(id);
}

// Searches one storage's own children, not deeper levels. The step limit ends the search if links
// form a cycle.
uint32_t CfMultiStream::Find(uint32_t parent, const CfEntryName& name) const {
    uint32_t id = m_dir.at(parent).child;
    for (size_t steps = 0; id != NOSTREAM && steps <= m_dir.size(); ++steps) {
        if (id >= m_dir.size())
            cfThrow(STG_E_DOCFILECORRUPT);
        int c = cfCompareNames(name, m_dir[id].name);
        if (c == 0)
            return id;
        id = c < 0 ? m_dir[id].left : m_dir[id].right;
    }
    return NOSTREAM;
}

// Returns ids in tree order, which is name order when the tree is ordered. The list is a copy, so
// callers may change the tree while going through it.
std::vector<uint32_t> CfMultiStream::Children(uint32_t storage) const {
    std::vector<uint32_t> out;
    std::vector<uint32_t> stack;
    uint32_t id = m_dir.at(storage).child;
    // In-order walk without recursion: a damaged tree may be deep.
    while (id != NOSTREAM || !stack.empty()) {
        while (id != NOSTREAM) {
            if (id >= m_dir.size() || stack.size() > m_dir.size())
                cfThrow(STG_E_DOCFILECORRUPT);
            stack.push_back(id);
            id = m_dir[id].left;
        }
        id = stack.back();
        stack.pop_back();
        out.push_back(id);
        if (out.size() > m_dir.size())
            cfThrow(STG_E_DOCFILECORRUPT);
        id = m_dir[id].right;
    }
    return out;
}

uint32_t CfMultiStream::buildBalanced(const std::vector<uint32_t>& ids, size_t lo, size_t hi,
                                      size_t depth, size_t redDepth) {
    if (lo >= hi)
        return NOSTREAM;
    // Takes the lower middle of the half-open range. For four ids the root is index 1, with index
    // 0 on its left and 2 on its right; 3 hangs below 2 at depth 2.
    size_t mid = lo + (hi - lo - 1) / 2;
    uint32_t id = ids[mid];
    uint32_t left = buildBalanced(ids, lo, mid, depth + 1, redDepth);
    uint32_t right = buildBalanced(ids, mid + 1, hi, depth + 1, redDepth);
    uint8_t colour = (redDepth > 0 && depth == redDepth) ? 0 : 1;
    CfDirEntry& d = m_dir[id];
    // Entries that already have the right links and colour are not marked, so they cause no
    // directory writes.
    if (d.left != left || d.right != right || d.colour != colour) {
        d.left = left;
        d.right = right;
        d.colour = colour;
        markDir(id);
    }
    return id;
}

// Halving splits keep every path to a leaf within one step of the others;
// colouring the deepest level red (and the rest black) then gives equal
// black heights and no red node with a red child.
void CfMultiStream::rebuildTree(uint32_t storage, const std::vector<uint32_t>& sorted) {
    // Finds the deepest level: 0 for one child, 1 for two or three, 2 for four to seven. Depth 0
    // is left black, since a tree's root may not be red.
    size_t redDepth = 0;
    while ((size_t(2) << redDepth) <= sorted.size())
        ++redDepth;
    uint32_t root = buildBalanced(sorted, 0, sorted.size(), 0, redDepth);
    if (m_dir[storage].child != root) {
        m_dir[storage].child = root;
        markDir(storage);
    }
}

// ---------------------------------------------------------------------------
// Red-black trees of children. Entries have no parent links, so every
// operation keeps the path from the storage down to where it works; a
// rotation relinks the node above it, or the storage's child field.

namespace {
// These are the values stored in the colour byte of a directory entry, so they cannot be
// renumbered.
constexpr uint8_t kRed = 0, kBlack = 1;
} // namespace

bool CfMultiStream::isRed(uint32_t id) const {
    // A missing child counts as black, which spares the callers a separate test.
    return id != NOSTREAM && m_dir[id].colour == kRed;
}

void CfMultiStream::setColour(uint32_t id, uint8_t colour) {
    if (m_dir[id].colour != colour) {
        m_dir[id].colour = colour;
        markDir(id);
    }
}

void CfMultiStream::setLink(uint32_t id, bool left, uint32_t to) {
    uint32_t& field = left ? m_dir[id].left : m_dir[id].right;
    if (field != to) {
        field = to;
        markDir(id);
    }
}

// Points whatever held `from` (the node `above`, or the storage when
// `above` is NOSTREAM) at `to`.
void CfMultiStream::replaceChild(uint32_t storage, uint32_t above, uint32_t from, uint32_t to) {
    if (above == NOSTREAM) {
        if (m_dir[storage].child != to) {
            m_dir[storage].child = to;
            markDir(storage);
        }
    } else {
        setLink(above, m_dir[above].left == from, to);
    }
}

// Lifts the child of `x` on the side opposite `left` above it.
void CfMultiStream::rotate(uint32_t storage, uint32_t above, uint32_t x, bool left) {
    // With left true, x's right child y moves up, y's left subtree becomes x's right one, and x
    // becomes y's left child. The name order is unchanged. The caller must make sure that y
    // exists.
    uint32_t y = left ? m_dir[x].right : m_dir[x].left;
    uint32_t inner = left ? m_dir[y].left : m_dir[y].right;
    setLink(x, !left, inner);
    setLink(y, left, x);
    replaceChild(storage, above, x, y);
}

// Links z in as a leaf by its name, then repairs the colours upward. The name must be set
// beforehand and must not already be present; CreateEntry and RenameEntry see to both.
void CfMultiStream::treeInsert(uint32_t storage, uint32_t z) {
    std::vector<uint32_t> path; // ancestors of z, top first
    uint32_t x = m_dir[storage].child;
    while (x != NOSTREAM) {
        // A valid red-black tree of n nodes is at most 2 * log2(n + 1) high, so with 32-bit ids a
        // longer path means damaged links.
        if (path.size() > 2 * 64)
            cfThrow(STG_E_DOCFILECORRUPT);
        path.push_back(x);
        x = cfCompareNames(m_dir[z].name, m_dir[x].name) < 0 ? m_dir[x].left : m_dir[x].right;
    }
    setLink(z, true, NOSTREAM);
    setLink(z, false, NOSTREAM);
    // A red leaf leaves all black heights as they were; the one rule it can break is that a red
    // node has no red child.
    setColour(z, kRed);
    if (path.empty())
        replaceChild(storage, NOSTREAM, NOSTREAM, z);
    else
        setLink(path.back(), cfCompareNames(m_dir[z].name, m_dir[path.back()].name) < 0, z);
    // Counts from the end of the path: at(1) is the parent, at(2) the grandparent, and at(3) the
    // node above that or NOSTREAM.
    auto at = [&](size_t fromEnd) {
        return path.size() >= fromEnd ? path[path.size() - fromEnd] : NOSTREAM;
    };
    while (!path.empty() && isRed(at(1))) {
        uint32_t p = at(1), g = at(2); // a red parent is never the tree's root
        bool parentLeft = m_dir[g].left == p;
        uint32_t uncle = parentLeft ? m_dir[g].right : m_dir[g].left;
        // With a red uncle, recolouring is enough at this level. The grandparent turns red and may
        // now clash with its own parent, so the loop goes on two levels higher.
        if (isRed(uncle)) {
            setColour(p, kBlack);
            setColour(uncle, kBlack);
            setColour(g, kRed);
            z = g;
            path.resize(path.size() - 2);
            continue;
        }
        // z is an inner grandchild here. Rotating the parent makes it an outer one, and the swap
        // lets p name the upper of the two again for the final rotation.
        if ((m_dir[p].left == z) != parentLeft) {
            rotate(storage, g, p, parentLeft);
            std::swap(z, p);
        }
        setColour(p, kBlack);
        setColour(g, kRed);
        rotate(storage, at(3), g, !parentLeft);
        break;
    }
    // Covers a tree of one node as well as recolouring that reached the top.
    setColour(m_dir[storage].child, kBlack);
}

// Finds z by comparing names, not by parent links, so z must still carry the name it was inserted
// under.
void CfMultiStream::treeRemove(uint32_t storage, uint32_t z) {
    std::vector<uint32_t> path; // ancestors of z, top first
    for (uint32_t x = m_dir[storage].child; x != z;) {
        if (x == NOSTREAM || path.size() > 2 * 64)
            cfThrow(STG_E_DOCFILECORRUPT);
        path.push_back(x);
        x = cfCompareNames(m_dir[z].name, m_dir[x].name) < 0 ? m_dir[x].left : m_dir[x].right;
    }
    uint32_t above = path.empty() ? NOSTREAM : path.back();
    uint32_t x; // what takes the removed node's place
    bool xLeft; // on which side of path.back() x sits
    uint8_t removedColour;
    // With at most one child, that child or NOSTREAM simply moves up into z's place.
    if (m_dir[z].left == NOSTREAM || m_dir[z].right == NOSTREAM) {
        x = m_dir[z].left != NOSTREAM ? m_dir[z].left : m_dir[z].right;
        removedColour = m_dir[z].colour;
        xLeft = above != NOSTREAM && m_dir[above].left == z;
        replaceChild(storage, above, z, x);
    } else {
        // The successor y takes z's place, links and colour.
        std::vector<uint32_t> between;
        uint32_t y = m_dir[z].right;
        while (m_dir[y].left != NOSTREAM) {
            between.push_back(y);
            y = m_dir[y].left;
        }
        // y takes over z's colour, so the colour that disappears from the tree is y's old one, at
        // y's old position.
        removedColour = m_dir[y].colour;
        x = m_dir[y].right;
        // If y lies deeper, its parent adopts x and y adopts z's right subtree. If y is z's own
        // right child, it keeps its right subtree and x is already in place.
        if (!between.empty()) {
            setLink(between.back(), true, x);
            setLink(y, false, m_dir[z].right);
            xLeft = true;
        } else {
            xLeft = false;
        }
        setLink(y, true, m_dir[z].left);
        setColour(y, m_dir[z].colour);
        replaceChild(storage, above, z, y);
        // The path must again lead to x's parent: y now stands where z stood, followed by the
        // nodes passed on the way down to y.
        path.push_back(y);
        path.insert(path.end(), between.begin(), between.end());
    }
    setLink(z, true, NOSTREAM);
    setLink(z, false, NOSTREAM);
    // Taking out a red node changes no black height, so nothing needs repair.
    if (removedColour == kRed)
        return;
    // x carries an extra black; push it up until it can be absorbed.
    while (!path.empty() && !isRed(x)) {
        uint32_t p = path.back();
        uint32_t pp = path.size() >= 2 ? path[path.size() - 2] : NOSTREAM;
        uint32_t w = xLeft ? m_dir[p].right : m_dir[p].left;
        // x's side is one black short, so a valid tree must have a sibling on the other side.
        if (w == NOSTREAM)
            cfThrow(STG_E_DOCFILECORRUPT);
        // A red sibling is rotated above p first. The new sibling is black, which the cases below
        // assume.
        if (isRed(w)) {
            setColour(w, kBlack);
            setColour(p, kRed);
            rotate(storage, pp, p, xLeft);
            path.insert(path.end() - 1, w); // w now sits above p
            pp = w;
            w = xLeft ? m_dir[p].right : m_dir[p].left;
        }
        uint32_t nearChild = xLeft ? m_dir[w].left : m_dir[w].right;
        uint32_t farChild = xLeft ? m_dir[w].right : m_dir[w].left;
        // Making w red removes a black from its side too. Both sides are now equal but the subtree
        // at p is one short, so the problem moves up to p; if p is red, the loop ends and p is
        // blackened below.
        if (!isRed(nearChild) && !isRed(farChild)) {
            setColour(w, kRed);
            x = p;
            path.pop_back();
            xLeft = !path.empty() && m_dir[path.back()].left == x;
            continue;
        }
        // Only the near child is red here. Rotating w turns this into the case with a red far
        // child, which the last step needs.
        if (!isRed(farChild)) {
            setColour(nearChild, kBlack);
            setColour(w, kRed);
            rotate(storage, p, w, !xLeft);
            w = xLeft ? m_dir[p].right : m_dir[p].left;
            farChild = xLeft ? m_dir[w].right : m_dir[w].left;
        }
        // The rotation puts w where p was, with p's colour, and p adds the missing black on x's
        // side. The far child turns black to replace w on its own side.
        setColour(w, m_dir[p].colour);
        setColour(p, kBlack);
        setColour(farChild, kBlack);
        rotate(storage, pp, p, xLeft);
        // The repair is complete; pointing x at the root lets the last line keep the root black.
        x = m_dir[storage].child;
        break;
    }
    if (x != NOSTREAM)
        setColour(x, kBlack);
}

// Black height of the subtree, or -1 when it breaks a rule; `depth` bounds
// the recursion, since a valid tree of our sizes is never that deep.
int CfMultiStream::blackHeight(uint32_t id, bool parentRed, int depth) const {
    if (id == NOSTREAM)
        return 1;
    if (depth > 128)
        return -1;
    bool red = m_dir[id].colour == kRed;
    if (red && parentRed)
        return -1;
    int l = blackHeight(m_dir[id].left, red, depth + 1);
    int r = blackHeight(m_dir[id].right, red, depth + 1);
    // A failure on either side ends up here, since -1 on the right differs from any valid height
    // on the left.
    if (l < 0 || l != r)
        return -1;
    return l + (red ? 0 : 1);
}

// Trees read from a file may be ordered but not balanced or coloured as
// they should; the first change to a storage rebuilds such a tree once.
void CfMultiStream::ensureValidTree(uint32_t storage) {
    if (m_treeChecked.size() < m_dir.size())
        m_treeChecked.resize(m_dir.size(), false);
    // The check is needed once per storage, because treeInsert and treeRemove keep a valid tree
    // valid.
    if (m_treeChecked[storage])
        return;
    std::vector<uint32_t> kids = Children(storage);
    bool ordered = std::is_sorted(kids.begin(), kids.end(), [&](uint32_t a, uint32_t b) {
        return cfCompareNames(m_dir[a].name, m_dir[b].name) < 0;
    });
    uint32_t top = m_dir[storage].child;
    // The root is tested on its own, since blackHeight accepts a red one when told that its parent
    // is not red.
    if (!ordered || isRed(top) || blackHeight(top, false, 0) < 0) {
        std::stable_sort(kids.begin(), kids.end(), [&](uint32_t a, uint32_t b) {
            return cfCompareNames(m_dir[a].name, m_dir[b].name) < 0;
        });
        rebuildTree(storage, kids);
    }
    m_treeChecked[storage] = true;
}

// Refuses a duplicate before changing anything, then takes the lowest free entry. The tree is made
// valid before the insertion because treeInsert's repairs assume a valid tree.
uint32_t CfMultiStream::CreateEntry(uint32_t parent, const CfEntryName& name, uint8_t type) {
    requireSound();
    if (Find(parent, name) != NOSTREAM)
        cfThrow(STG_E_FILEALREADYEXISTS);
    ensureValidTree(parent);
    // No entry below the hint is free; DestroyEntry lowers it when it frees one.
    uint32_t id = m_dirFreeHint;
    for (;; ++id) {
        if (id >= m_dir.size())
            addDirectorySector();
        if (m_dir[id].type == CF_TYPE_FREE)
            break;
    }
    m_dirFreeHint = id + 1;
    // Taken after the loop, as addDirectorySector may have moved the array. Resetting the entry
    // clears what an earlier user of this id left behind.
    CfDirEntry& d = m_dir[id];
    d = CfDirEntry{};
    d.name = name;
    d.type = type;
    if (type == CF_TYPE_STREAM)
        d.start = ENDOFCHAIN;
    d.ctime = d.mtime = cfGetCurrentTime();
    markDir(id);
    treeInsert(parent, id);
    return id;
}

// Unlinks the entry from its parent, then frees the entry and everything below it with an explicit
// work list.
void CfMultiStream::DestroyEntry(uint32_t parent, const CfEntryName& name) {
    requireSound();
    uint32_t id = Find(parent, name);
    if (id == NOSTREAM)
        cfThrow(STG_E_FILENOTFOUND);
    ensureValidTree(parent);
    treeRemove(parent, id);
    // Everything below goes with it: free the data of every stream in the subtree.
    std::vector<uint32_t> work{id};
    while (!work.empty()) {
        uint32_t e = work.back();
        work.pop_back();
        CfDirEntry& d = m_dir[e];
        if ((d.type & 3) == 1) {
            // The list is taken while the children's links are intact; they are cleared as each
            // child is processed.
            std::vector<uint32_t> sub = Children(e);
            work.insert(work.end(), sub.begin(), sub.end());
            d.child = NOSTREAM;
        } else if (d.type == CF_TYPE_STREAM) {
            // Uses the object others may already hold for this entry, so its cached chain is
            // emptied along with the table.
            std::shared_ptr<CfChainStream> cs = streamFor(e);
            cs->setSize(0);
        }
        for (auto& w : m_streams)
            if (auto s = w.lock(); s && s->entryId() == e)
                s->invalidate();
        d.type = CF_TYPE_FREE;
        d.left = d.right = NOSTREAM;
        markDir(e);
        m_dirFreeHint = std::min(m_dirFreeHint, e);
    }
    // Drops objects of freed entries as well as expired ones, so that streamFor creates a fresh
    // one if the id is used again.
    m_streams.erase(std::remove_if(m_streams.begin(), m_streams.end(),
                                   [&](const std::weak_ptr<CfChainStream>& w) {
                                       auto s = w.lock();
                                       return !s || m_dir[s->entryId()].type == CF_TYPE_FREE;
                                   }),
                    m_streams.end());
}

void CfMultiStream::DestroyChildren(uint32_t storage) {
    // Children returns a list made before the first removal. Rebalancing changes links but not
    // ids, so the remaining ids stay good.
    for (uint32_t id : Children(storage)) {
        CfEntryName n = m_dir[id].name;
        DestroyEntry(storage, n);
    }
}

void CfMultiStream::RenameEntry(uint32_t parent, const CfEntryName& oldName,
                                const CfEntryName& newName) {
    requireSound();
    // The target is checked before the source. As Find ignores ASCII case, renaming an entry to
    // its own name or to another casing of it ends here too.
    if (Find(parent, newName) != NOSTREAM)
        cfThrow(STG_E_ACCESSDENIED);
    uint32_t id = Find(parent, oldName);
    if (id == NOSTREAM)
        cfThrow(STG_E_FILENOTFOUND);
    ensureValidTree(parent);
    // The order matters: removal searches by the old name and insertion places by the new one.
    // Changing the name in place would leave the entry at the wrong spot in the tree.
    treeRemove(parent, id);
    m_dir[id].name = newName;
    markDir(id);
    treeInsert(parent, id);
}

// Hands out one shared object per entry while anyone holds it. Each object caches its chain, so
// two for the same entry would not see each other's changes. The list holds weak pointers and
// keeps no stream alive.
std::shared_ptr<CfChainStream> CfMultiStream::streamFor(uint32_t entryId) {
    for (auto& w : m_streams)
        if (auto s = w.lock(); s && s->entryId() == entryId)
            return s;
    auto s = std::make_shared<CfChainStream>(*this, entryId);
    m_streams.erase(
        std::remove_if(m_streams.begin(), m_streams.end(),
                       [](const std::weak_ptr<CfChainStream>& w) { return w.expired(); }),
        m_streams.end());
    m_streams.push_back(s);
    return s;
}

// ---------------------------------------------------------------------------
// Flush: directory, MiniFAT, FAT, DIFAT, header, then the byte array.

void CfMultiStream::writeHeader() {
    // Built afresh from the tables each time, so a file opened with the older signature gets the
    // current one when flushed. Fields not set below, such as the class id, become zero.
    uint8_t* h = m_header.data();
    std::memset(h, 0, 512);
    std::copy(kSignature.begin(), kSignature.end(), h);
    wr16(h + 24, 0x21);
    wr16(h + 26, 3);
    wr16(h + 28, 0xFFFE);
    wr16(h + 30, 9);
    wr16(h + 32, 6);
    wr32(h + 44, uint32_t(m_fatSectors.size()));
    wr32(h + 48, m_dirChain.empty() ? ENDOFCHAIN : m_dirChain[0]);
    wr32(h + 56, kMiniCutoff);
    wr32(h + 60, m_miniFatChain.empty() ? ENDOFCHAIN : m_miniFatChain[0]);
    wr32(h + 64, uint32_t(m_miniFatChain.size()));
    wr32(h + 68, m_difatSectors.empty() ? ENDOFCHAIN : m_difatSectors[0]);
    wr32(h + 72, uint32_t(m_difatSectors.size()));
    // Lists the first 109 FAT sectors; slots without one hold FREESECT.
    for (uint32_t k = 0; k < kHeaderDifatSlots; ++k)
        wr32(h + 76 + 4 * k, k < m_fatSectors.size() ? m_fatSectors[k] : FREESECT);
}

void CfMultiStream::Flush() {
    requireSound();
    // Sets the final length first; nothing below allocates, so all writes fall inside it.
    updateFileLength();
    std::array<uint8_t, kSectorSize> buf{};
    auto put = [&](uint32_t sector) {
        if (writeRaw(512 + uint64_t(sector) * 512, buf.data(), 512) < 512)
            cfThrow(STG_E_WRITEFAULT);
    };
    m_dirDirty.flush(m_dirChain.size(), [&](size_t i) {
        for (int j = 0; j < 4; ++j)
            m_dir[i * 4 + j].write(&buf[128 * j]);
        put(m_dirChain[i]);
    });
    auto putTable = [&](const std::vector<uint32_t>& table, CfDirtySectors& dirty,
                        const std::vector<uint32_t>& sectors) {
        dirty.flush(sectors.size(), [&](size_t k) {
            for (uint32_t i = 0; i < kEntriesPerSector; ++i)
                wr32(&buf[4 * i], table[k * kEntriesPerSector + i]);
            put(sectors[k]);
        });
    };
    putTable(m_miniFat, m_miniFatDirty, m_miniFatChain);
    putTable(m_fat, m_fatDirty, m_fatSectors);
    if (m_difatDirty) {
        for (size_t d = 0; d < m_difatSectors.size(); ++d) {
            for (uint32_t i = 0; i < kDifatPerSector; ++i) {
                // Continues where the header's list stops: the first DIFAT sector starts at FAT
                // sector index 109, the second at 236.
                size_t k = kHeaderDifatSlots + d * kDifatPerSector + i;
                wr32(&buf[4 * i], k < m_fatSectors.size() ? m_fatSectors[k] : FREESECT);
            }
            wr32(&buf[508], d + 1 < m_difatSectors.size() ? m_difatSectors[d + 1] : ENDOFCHAIN);
            put(m_difatSectors[d]);
        }
        m_difatDirty = false;
    }
    // Written last, after the tables it points to, and on each Flush whether or not anything
    // changed.
    writeHeader();
    writeRaw(0, m_header.data(), 512);
    cfCheck(m_lb->Flush());
}

// ---------------------------------------------------------------------------
// CfChainStream

CfChainStream::CfChainStream(CfMultiStream& file, uint32_t entryId)
    : m_file(file), m_entry(entryId) {}

uint32_t CfChainStream::size() const {
    // Read from the directory entry each time and not cached, so the entry is the single record of
    // the size.
    return m_file.m_dir.at(m_entry).size;
}

// Fetches the chain on first use and keeps it; later calls return at once. Size and start must
// therefore not be changed without also updating m_chain.
void CfChainStream::loadChain() {
    if (m_chainValid)
        return;
    if (m_file.m_damaged && m_entry < m_file.m_broken.size() && m_file.m_broken[m_entry])
        cfThrow(STG_E_DOCFILECORRUPT);
    const CfDirEntry& d = m_file.m_dir.at(m_entry);
    bool small = isSmall(d.size);
    uint32_t unit = small ? kMiniSectorSize : kSectorSize;
    // An empty stream has no chain, so its start field is not looked at.
    if (d.size == 0) {
        m_chain.clear();
    } else {
        m_chain = m_file.walkChain(small, d.start, (size_t(d.size) + unit - 1) / unit);
    }
    m_chainSmall = small;
    m_chainValid = true;
}

void CfChainStream::ensureUnits(size_t units) {
    if (m_chain.size() < units) {
        bool wasEmpty = m_chain.empty();
        m_file.extendChain(m_chainSmall, m_chain, units - m_chain.size());
        // Only the first unit of an empty chain changes the directory; later units are reached
        // through the table.
        if (wasEmpty) {
            m_file.m_dir[m_entry].start = m_chain[0];
            m_file.markDir(m_entry);
        }
    }
}

// Moves bytes between `buffer` and the chain in runs of consecutive units.
void CfChainStream::transfer(uint32_t offset, uint8_t* buffer, uint32_t count, bool write) {
    const uint32_t unit = m_chainSmall ? kMiniSectorSize : kSectorSize;
    size_t u = offset / unit;
    uint32_t inner = offset % unit;
    uint32_t done = 0;
    while (done < count) {
        // Takes 1500 bytes from the chain 4, 5, 9 in two moves: 1024 bytes from sectors 4 and 5
        // together, then 476 from sector 9.
        size_t run = 1;
        uint32_t avail = unit - inner;
        while (avail < count - done && u + run < m_chain.size() &&
               m_chain[u + run] == m_chain[u + run - 1] + 1) {
            ++run;
            avail += unit;
        }
        uint32_t len = std::min(avail, count - done);
        uint64_t at = uint64_t(m_chain.at(u)) * unit + inner;
        uint32_t moved;
        if (m_chainSmall) {
            // Mini sectors are positions within the mini stream, so the move goes through that
            // stream, which maps it to regular sectors by this same function. Regular sectors are
            // offset by the 512-byte header instead.
            CfChainStream& mini = *m_file.m_mini;
            moved = write ? mini.writeAt(uint32_t(at), buffer + done, len)
                          : mini.readAt(uint32_t(at), buffer + done, len);
        } else {
            moved = write ? m_file.writeRaw(512 + at, buffer + done, len)
                          : m_file.readRaw(512 + at, buffer + done, len);
        }
        // The stream's size claims every byte asked for: a short read means
        // the file lost them.
        if (moved < len)
            cfThrow(write ? STG_E_WRITEFAULT : STG_E_READFAULT);
        done += len;
        u += run;
        inner = 0;
    }
}

uint32_t CfChainStream::readAt(uint32_t offset, void* buffer, uint32_t count) {
    uint32_t sz = size();
    if (offset >= sz || count == 0)
        return 0;
    // A read across the end is shortened: with size 100, offset 90 and count 20 it returns 10
    // bytes.
    count = std::min(count, sz - offset);
    loadChain();
    transfer(offset, static_cast<uint8_t*>(buffer), count, false);
    return count;
}

uint32_t CfChainStream::writeAt(uint32_t offset, const void* buffer, uint32_t count) {
    m_file.requireSound();
    if (count == 0)
        return 0;
    // Shortens the write so that its end still fits in 32 bits; the caller sees this in the
    // returned count.
    count = uint32_t(std::min<uint64_t>(count, 0xFFFFFFFFull - offset));
    uint32_t oldSize = size();
    uint32_t end = offset + count;
    // A stream above the cutoff that is extended without a gap skips this. It just gets more units
    // below, and its size is raised after the data has been written.
    if (end > oldSize && (oldSize <= kMiniCutoff || offset > oldSize))
        resize(end, offset); // crosses the cutoff first, and zero-fills any gap
    loadChain();
    const uint32_t unit = m_chainSmall ? kMiniSectorSize : kSectorSize;
    ensureUnits((size_t(end) + unit - 1) / unit);
    transfer(offset, static_cast<uint8_t*>(const_cast<void*>(buffer)), count, true);
    if (end > size()) {
        m_file.m_dir[m_entry].size = end;
        m_file.markDir(m_entry);
    }
    return count;
}

void CfChainStream::setSize(uint32_t newSize) {
    m_file.requireSound();
    // Passing newSize twice asks for zeros over all of the growth.
    resize(newSize, newSize);
}

// Bytes from the old size up to `zeroEnd` are zeroed; a write that follows
// covers the rest itself.
void CfChainStream::resize(uint32_t newSize, uint32_t zeroEnd) {
    uint32_t oldSize = size();
    zeroEnd = std::min(zeroEnd, newSize);
    if (newSize == oldSize)
        return;
    // Has to come before the size changes, because loadChain uses the size to choose the table and
    // count the units.
    loadChain();
    bool newSmall = isSmall(newSize);
    uint32_t newUnit = newSmall ? kMiniSectorSize : kSectorSize;
    size_t newUnits = (size_t(newSize) + newUnit - 1) / newUnit;
    uint64_t fileBefore = m_file.m_fileSize;
    // Shrinking 5000 bytes to 100 keeps 100 bytes in memory, takes two mini sectors for them and
    // then frees the ten regular sectors.
    if (newSmall != m_chainSmall && !m_chain.empty()) {
        // Crossing the cutoff: less than 4096 bytes move to the other table.
        std::vector<uint8_t> keep(std::min(oldSize, newSize));
        if (!keep.empty())
            transfer(0, keep.data(), uint32_t(keep.size()), false);
        std::vector<uint32_t> old = std::move(m_chain);
        bool oldSmall = m_chainSmall;
        m_chain.clear();
        m_chainSmall = newSmall;
        m_file.extendChain(newSmall, m_chain, newUnits);
        m_file.m_dir[m_entry].size = newSize;
        m_file.m_dir[m_entry].start = m_chain.empty() ? ENDOFCHAIN : m_chain[0];
        m_file.markDir(m_entry);
        if (!keep.empty())
            transfer(0, keep.data(), uint32_t(keep.size()), true);
        // The old chain is freed last, after the kept bytes have been written to their new units.
        m_file.truncateChain(oldSmall, old, 0);
        fileBefore = 0; // the new units may reuse freed ones
        if (zeroEnd > keep.size()) {
            // Zeros are written in pieces of at most 64 KB, however large the growth.
            std::vector<uint8_t> zeros(std::min<size_t>(zeroEnd - keep.size(), 1 << 16));
            for (uint32_t at = uint32_t(keep.size()); at < zeroEnd;) {
                uint32_t n = std::min<uint32_t>(uint32_t(zeros.size()), zeroEnd - at);
                transfer(at, zeros.data(), n, true);
                at += n;
            }
        }
    } else {
        m_chainSmall = newSmall;
        if (newUnits < m_chain.size())
            m_file.truncateChain(newSmall, m_chain, newUnits);
        else
            m_file.extendChain(newSmall, m_chain, newUnits - m_chain.size());
        m_file.m_dir[m_entry].size = newSize;
        m_file.m_dir[m_entry].start = m_chain.empty() ? ENDOFCHAIN : m_chain[0];
        m_file.markDir(m_entry);
        // Grown bytes read as zeros, never as what a freed sector held before.
        if (zeroEnd > oldSize) {
            std::vector<uint8_t> zeros(kSectorSize);
            // Starts inside the last old unit if the size was not a multiple of it, as the rest of
            // that unit may hold bytes from before a shrink.
            uint32_t at = oldSize;
            while (at < zeroEnd) {
                uint32_t n = std::min<uint32_t>(newUnit - at % newUnit, zeroEnd - at);
                size_t u = at / newUnit;
                // A sector at or past the former end of the file held nothing in it, so no zeros
                // are written there. With fileBefore at 3072, sector 5 starts at 3072 and is
                // skipped, while sector 4 at 2560 is zeroed.
                bool fresh = !newSmall && 512 + uint64_t(m_chain[u]) * kSectorSize >= fileBefore;
                if (!fresh)
                    transfer(at, zeros.data(), n, true);
                at += n;
            }
        }
    }
    // The mini stream is resized in the middle of an operation on a small stream, whose own resize
    // sets the file length when it is done.
    if (m_entry != 0)
        m_file.updateFileLength();
    m_chainValid = true;
}

} // namespace docfile
