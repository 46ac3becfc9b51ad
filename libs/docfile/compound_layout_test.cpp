// On-disk layout of the files we write, and refusal of damaged files.
#include "libs/docfile/compound_file.h"
#include "libs/docfile/docfile_test_util.h"

#include <algorithm>
#include <functional>
#include <random>
#include <set>

using namespace docfile;
using namespace docfile::test;

namespace {

// Reads a compound file's tables straight from its bytes, independently of
// the library's own reader.
struct RawFile {
    // Held by reference: the vector must outlive the reader, and an edit to it shows in the next
    // read. The recolouring test depends on this, patching the same vector it walks.
    const std::vector<uint8_t>& b;

    uint16_t u16(size_t at) const { return rd16(&b.at(at)); }
    uint32_t u32(size_t at) const { return rd32(&b.at(at)); }
    // Sector numbers count from the end of the 512-byte header, so sector 0 starts at byte 512 and
    // sector 2 at byte 1536.
    static size_t sectorOffset(uint32_t s) { return 512 + size_t(s) * 512; }
    std::vector<uint32_t> fatSectors() const {
        std::vector<uint32_t> out;
        uint32_t n = u32(44);
        // The header has slots for the first 109 FAT sectors only, at offsets 76 to 508; a larger
        // count goes on in DIFAT sectors.
        for (uint32_t k = 0; k < std::min<uint32_t>(n, 109); ++k)
            out.push_back(u32(76 + 4 * k));
        uint32_t d = u32(68);
        // The DIFAT sector count at offset 72 bounds the walk, so the ENDOFCHAIN stored at 68 when
        // there are none is never used as a sector number.
        for (uint32_t i = 0; i < u32(72); ++i) {
            // Each DIFAT sector holds 127 slots. Stopping at `n` leaves out the unused slots: with
            // 115 FAT sectors, 109 come from the header and 6 from here.
            for (uint32_t j = 0; j < 127 && out.size() < n; ++j)
                out.push_back(u32(sectorOffset(d) + 4 * j));
            // The last four bytes, at 127 * 4 = 508, link to the next DIFAT sector.
            d = u32(sectorOffset(d) + 508);
        }
        return out;
    }
    uint32_t fat(uint32_t s) const {
        // One FAT sector describes 128 sectors: the entry for sector 300 is slot 44 of FAT sector
        // 2.
        return u32(sectorOffset(fatSectors().at(s / 128)) + 4 * (s % 128));
    }
    std::vector<uint32_t> chain(uint32_t start) const {
        std::vector<uint32_t> out;
        // The length cap ends the walk on a chain that loops; a link to a sector the FAT does not
        // cover throws from `at` in `fat`.
        for (uint32_t s = start; s != ENDOFCHAIN && out.size() < 100000; s = fat(s))
            out.push_back(s);
        return out;
    }
    size_t entryOffset(uint32_t id) const {
        // The directory is itself a chain, starting at the sector named at offset 48, with four
        // 128-byte entries a sector. Entry 6 is in the chain's second sector, 256 bytes in.
        return sectorOffset(chain(u32(48)).at(id / 4)) + 128 * (id % 4);
    }
    CfDirEntry entry(uint32_t id) const {
        CfDirEntry d;
        // Finding the entry is done here, but its 128 bytes are decoded by the library's
        // `CfDirEntry::read`.
        d.read(&b.at(entryOffset(id)));
        return d;
    }
    // Counts slots, free ones included, so it is a multiple of four and grows only when the
    // directory gains a sector.
    uint32_t entryCount() const { return uint32_t(chain(u32(48)).size() * 4); }
    uint32_t findEntry(const std::u16string& name) const {
        // Goes through the slots in id order and ignores the tree, so it finds an entry in
        // whatever storage it lies and even when the links are bad. The match is case-sensitive,
        // and the lowest id wins if two storages use the same name.
        for (uint32_t i = 0; i < entryCount(); ++i) {
            CfDirEntry d = entry(i);
            if (d.type != 0 && d.name.view() == name)
                return i;
        }
        return NOSTREAM;
    }
};

// Checks search order, colours and black heights of the tree below `node`;
// answers its black height, or -1 after reporting a fault.
int checkTree(const RawFile& f, uint32_t node, const CfEntryName* lo, const CfEntryName* hi,
              bool parentRed, std::vector<std::u16string>& names) {
    // An empty subtree counts as 1, which keeps valid results above zero and apart from the -1 of
    // a fault.
    if (node == NOSTREAM)
        return 1;
    CfDirEntry d = f.entry(node);
    bool red = d.colour == 0;
    if (red && parentRed) {
        ADD_FAILURE() << "red entry under a red one";
        return -1;
    }
    // Both bounds are exclusive, so a duplicate name fails as well. They also end a link that
    // leads back to an ancestor: the range was narrowed by that ancestor's own name, which
    // therefore falls outside it.
    if ((lo && cfCompareNames(*lo, d.name) >= 0) || (hi && cfCompareNames(d.name, *hi) >= 0)) {
        ADD_FAILURE() << "tree out of order";
        return -1;
    }
    // The entry's name becomes the upper bound on the left and the lower bound on the right. `d`
    // stays alive through both calls, so the pointers to its name stay valid. Adding the name
    // between the calls leaves `names` in tree order.
    int l = checkTree(f, d.left, lo, &d.name, red, names);
    names.emplace_back(d.name.view());
    int r = checkTree(f, d.right, &d.name, hi, red, names);
    if (l < 0 || r < 0 || l != r) {
        // A -1 from below has been reported where it arose; only a real difference between two
        // sound subtrees is reported here.
        if (l != r && l >= 0 && r >= 0)
            ADD_FAILURE() << "black heights differ";
        return -1;
    }
    // Red entries add nothing: a black entry with two red leaves gets 1 from each and answers 2.
    return l + (red ? 0 : 1);
}

} // namespace

// Pins the smallest file, field by field, as it stands once the root storage has been released.
TEST(DocfileLayout, NewEmptyFile) {
    MemFile f;
    f.root.reset();
    RawFile raw{f.bytes()};
    // 1536 bytes are the header, the FAT in sector 0 and the directory in sector 1.
    ASSERT_EQ(f.bytes().size(), 1536u);
    EXPECT_TRUE(std::equal(kSignature.begin(), kSignature.end(), f.bytes().begin()));
    // Byte offset, expected value and field width in bytes. The 9 and 6 at offsets 30 and 32 are
    // powers of two: 512-byte sectors and 64-byte mini sectors. Offsets 60/64 and 68/72 pair a
    // first sector with a count, for the MiniFAT and the DIFAT, both empty here.
    struct Field {
        size_t at;
        uint32_t want;
        int width;
    } fields[] = {{24, 0x21, 2}, {26, 3, 2},          {28, 0xFFFE, 2},
                  {30, 9, 2},    {32, 6, 2},          {44, 1, 4},
                  {48, 1, 4},    {56, 4096, 4},       {60, ENDOFCHAIN, 4},
                  {64, 0, 4},    {68, ENDOFCHAIN, 4}, {72, 0, 4},
                  {76, 0, 4},    {80, FREESECT, 4},   {76 + 4 * 108, FREESECT, 4}};
    for (const Field& fl : fields)
        EXPECT_EQ(fl.width == 2 ? raw.u16(fl.at) : raw.u32(fl.at), fl.want) << fl.at;
    // The FAT records its own sector too, so that it is not handed out as free; the directory is a
    // chain of one sector.
    EXPECT_EQ(raw.fat(0), FATSECT);
    EXPECT_EQ(raw.fat(1), ENDOFCHAIN);
    for (uint32_t s = 2; s < 128; ++s)
        ASSERT_EQ(raw.fat(s), FREESECT) << s;
    CfDirEntry root = raw.entry(0);
    EXPECT_EQ(root.name.view(), u"Root Entry");
    // Ten characters and the terminator, two bytes each: 22.
    EXPECT_EQ(root.name.length, 22);
    EXPECT_EQ(root.type, CF_TYPE_ROOT);
    EXPECT_EQ(root.ctime, 0u);
    EXPECT_EQ(root.mtime, 0u);
    EXPECT_EQ(root.start, ENDOFCHAIN);
    // The three unused slots of the directory sector need NOSTREAM links, since a zero there would
    // name entry 0, the root.
    for (uint32_t id = 1; id < 4; ++id) {
        CfDirEntry free = raw.entry(id);
        EXPECT_EQ(free.type, 0);
        EXPECT_EQ(free.left, NOSTREAM);
        EXPECT_EQ(free.child, NOSTREAM);
    }
}

// Checks both sides of the cutoff: 4095 bytes go to the mini stream, 4096 to ordinary sectors.
TEST(DocfileLayout, MiniStreamCutoff) {
    MemFile f;
    writeStream(f.root.get(), "mini", pattern(4095));
    writeStream(f.root.get(), "regular", pattern(4096, 2));
    writeStream(f.root.get(), "31 characters of name, exactly.", "x");
    f.root.reset();
    RawFile raw{f.bytes()};
    CfDirEntry mini = raw.entry(raw.findEntry(u"mini"));
    CfDirEntry reg = raw.entry(raw.findEntry(u"regular"));
    CfDirEntry root = raw.entry(0);
    // 4095 bytes take 64 mini sectors and "x" one more; 65 entries fit in one MiniFAT sector of
    // 128.
    EXPECT_EQ(raw.u32(64), 1u); // one MiniFAT sector
    EXPECT_EQ(root.size % 64, 0u);
    EXPECT_GE(root.size, 4096u); // 64 mini sectors for the 4095 bytes, one more for "x"
    EXPECT_EQ(raw.chain(reg.start).size(), 8u);
    // The small stream's bytes sit in the mini stream, 64 bytes a mini sector.
    std::vector<uint32_t> ministream = raw.chain(root.start);
    uint32_t m = mini.start;
    // Mini sector m starts at byte m * 64 of the mini stream, whose sectors are the root entry's
    // chain. For m = 9 that is byte 576: second sector of the chain, 64 bytes in. Eight mini
    // sectors fill a sector exactly, so none crosses a boundary and the 64 bytes can be compared
    // in one piece.
    size_t at = size_t(m) * 64;
    size_t off = RawFile::sectorOffset(ministream.at(at / 512)) + at % 512;
    EXPECT_EQ(std::string(f.bytes().begin() + long(off), f.bytes().begin() + long(off) + 64),
              pattern(4095).substr(0, 64));
    // 31 characters and the terminator fill the 64-byte name field completely.
    EXPECT_EQ(raw.entry(raw.findEntry(u"31 characters of name, exactly.")).name.length, 64);
}

// The 109 header slots cover 109 * 128 = 13952 sectors, fewer than this stream needs, so a DIFAT
// sector has to appear. One is enough, as it adds 127 slots.
TEST(DocfileLayout, LargeFileUsesDifatSectors) {
    MemFile f;
    std::string big = pattern(7'500'000, 3); // 14649 sectors need 115 FAT sectors
    writeStream(f.root.get(), "big", big);
    writeStream(f.root.get(), "small", "tiny");
    f.root.reset();
    RawFile raw{f.bytes()};
    EXPECT_GT(raw.u32(44), 109u);
    ASSERT_EQ(raw.u32(72), 1u);
    uint32_t difat = raw.u32(68);
    EXPECT_EQ(raw.fat(difat), DIFSECT);
    EXPECT_EQ(raw.u32(RawFile::sectorOffset(difat) + 508), ENDOFCHAIN);
    // Includes the FAT sectors listed only in the DIFAT sector; each must be marked in the FAT as
    // taken by the FAT itself.
    for (uint32_t s : raw.fatSectors())
        ASSERT_EQ(raw.fat(s), FATSECT);
    EXPECT_EQ(f.bytes().size() % 512, 0u);

    IStorage* stg = nullptr;
    ASSERT_EQ(StgOpenStorageOnILockBytes(f.lb, nullptr, kRO, nullptr, 0, &stg), S_OK);
    EXPECT_TRUE(sameBytes(readStream(stg, "big"), big));
    EXPECT_EQ(readStream(stg, "small"), "tiny");
    stg->Release();
}

TEST(DocfileLayout, DirectoryTreeStaysRedBlack) {
    MemFile f;
    // The fixed seed makes each run perform the same operations.
    std::mt19937 rng(7);
    std::set<std::string> present;
    for (int round = 0; round < 12; ++round) {
        for (int op = 0; op < 60; ++op) {
            std::string n = "n" + std::to_string(rng() % 200);
            // An absent name is written; a present one is rewritten one time in three and
            // otherwise destroyed or renamed with equal chance.
            if (!present.count(n) || rng() % 3 == 0) {
                writeStream(f.root.get(), n.c_str(), n);
                present.insert(n);
            } else if (rng() % 2) {
                ASSERT_EQ(f.root->DestroyElement(n.c_str()), S_OK);
                present.erase(n);
            } else {
                // The new name is one character longer, and shorter names sort first, so a rename
                // moves the entry within the tree. Names starting with "r" are never drawn again
                // and pile up, hence the skip when the target exists.
                std::string to = "r" + n;
                if (present.count(to))
                    continue;
                ASSERT_EQ(f.root->RenameElement(n.c_str(), to.c_str()), S_OK);
                present.erase(n);
                present.insert(to);
            }
        }
        ASSERT_EQ(f.root->Commit(0), S_OK);
        RawFile raw{f.bytes()};
        std::vector<std::u16string> inorder;
        uint32_t top = raw.entry(0).child;
        EXPECT_EQ(raw.entry(top).colour, 1); // black root
        EXPECT_GT(checkTree(raw, top, nullptr, nullptr, false, inorder), 0) << round;
        // Together with the strict ordering, an equal count shows that no entry was lost or linked
        // twice.
        EXPECT_EQ(inorder.size(), present.size());
    }
    // Destroyed entries are reused by later creations, with no trace of old names.
    RawFile raw{f.bytes()};
    uint32_t before = raw.entryCount();
    ASSERT_EQ(f.root->DestroyElement(present.begin()->c_str()), S_OK);
    writeStream(f.root.get(), "z", "1");
    ASSERT_EQ(f.root->Commit(0), S_OK);
    RawFile again{f.bytes()};
    EXPECT_EQ(again.entryCount(), before);
    CfDirEntry z = again.entry(again.findEntry(u"z"));
    EXPECT_EQ(z.name.length, 4);
    // The destroyed name had at least two characters, so leftovers would show at index 1, where
    // the terminator of "z" belongs, or behind it.
    EXPECT_EQ(z.name.chars[1], 0);
    EXPECT_EQ(z.name.chars[2], 0);
}

// Guards the cost of a change: rewriting the whole directory would take about 750 * 512 = 384000
// bytes, against a limit of 20480.
TEST(DocfileLayout, OneChangeInABigStorageWritesLittle) {
    MemFile f;
    for (int i = 0; i < 3000; ++i)
        writeStream(f.root.get(), ("e" + std::to_string(i)).c_str(), "");
    ASSERT_EQ(f.root->Commit(0), S_OK);
    // The 750 directory sectors stay put; one insert or removal rewrites a
    // handful of them, the FAT sector and the header.
    for (const char* step : {"create", "destroy", "rename"}) {
        // The three steps run on the same file one after another, so each is measured as a
        // difference from the count just before it.
        uint64_t before = f.lb->bytesWritten();
        if (std::string(step) == "create")
            writeStream(f.root.get(), "extra", "");
        else if (std::string(step) == "destroy")
            ASSERT_EQ(f.root->DestroyElement("e1500"), S_OK);
        else
            ASSERT_EQ(f.root->RenameElement("e42", "renamed"), S_OK);
        ASSERT_EQ(f.root->Commit(0), S_OK);
        EXPECT_LT(f.lb->bytesWritten() - before, 40u * 512) << step;
    }
}

// A byte array whose writes fail from the `failAt`th on, while `failAt` is set.
class FailingLockBytes final : public ILockBytes {
public:
    // Created with one reference, which this object holds until its own last release. Public so
    // that a test can copy the bytes that really arrived.
    CfMemoryLockBytes* inner = new CfMemoryLockBytes();
    int failAt = 0;

    HRESULT QueryInterface(REFIID, void** ppv) override {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        // The count is copied first because the object may be gone by the time it is returned.
        ULONG n = --m_refs;
        if (n == 0) {
            inner->Release();
            delete this;
        }
        return n;
    }
    HRESULT ReadAt(ULARGE_INTEGER o, void* pv, ULONG cb, ULONG* got) override {
        return inner->ReadAt(o, pv, cb, got);
    }
    HRESULT WriteAt(ULARGE_INTEGER o, const void* pv, ULONG cb, ULONG* put) override {
        // With `failAt` at 3, two writes pass while it counts down to 1; the third brings it to 0
        // and fails. Setting it back to 1 makes each later write fail too, until the test sets 0,
        // which skips the countdown.
        if (failAt > 0 && --failAt == 0) {
            failAt = 1;
            if (put)
                *put = 0;
            return STG_E_WRITEFAULT;
        }
        return inner->WriteAt(o, pv, cb, put);
    }
    HRESULT Flush() override { return S_OK; }
    HRESULT SetSize(ULARGE_INTEGER cb) override { return inner->SetSize(cb); }
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT Stat(STATSTG* st, DWORD flag) override { return inner->Stat(st, flag); }

private:
    ~FailingLockBytes() = default;
    ULONG m_refs = 1;
};

TEST(DocfileLayout, FlushFailingPartWayWritesTheRestOnRetry) {
    // Fails on the very first write, after a few, and well into the directory sectors.
    for (int failAt : {1, 3, 20}) {
        auto* lb = new FailingLockBytes();
        Ref<IStorage> root;
        ASSERT_EQ(StgCreateDocfileOnILockBytes(lb, kRW | STGM_CREATE, 0, root.put()), S_OK);
        // 120 new entries dirty 30 directory sectors and a FAT sector at once.
        for (int i = 0; i < 120; ++i) {
            Ref<IStream> s;
            ASSERT_EQ(root->CreateStream(("n" + std::to_string(i)).c_str(), kRW, 0, 0, s.put()),
                      S_OK);
        }
        lb->failAt = failAt;
        EXPECT_EQ(root->Commit(0), STG_E_WRITEFAULT) << failAt;
        lb->failAt = 0;
        // `CfDirtySectors::flush` clears a sector's bit only once it is written, so the failed
        // sector and those after it are still listed for this second commit.
        EXPECT_EQ(root->Commit(0), S_OK) << failAt;
        root.reset();

        // Reopening from a copy shows what reached the byte array, not what the first storage held
        // in memory. The copy must be made before the release, which may destroy `inner`.
        auto* copy = new CfMemoryLockBytes(lb->inner->bytes());
        lb->Release();
        Ref<IStorage> back;
        ASSERT_EQ(StgOpenStorageOnILockBytes(copy, nullptr, kRO, nullptr, 0, back.put()), S_OK);
        EXPECT_EQ(listNames(back.get()).size(), 120u) << failAt;
        back.reset();
        copy->Release();
    }
}

TEST(DocfileLayout, BadlyColouredTreeFromAFileIsRepairedOnChange) {
    MemFile f;
    // An all-black tree has equal black heights only when it is perfectly filled, with 2^k - 1
    // entries; 40 is not such a number, so the recolouring below is certain to break the rule.
    for (int i = 0; i < 40; ++i)
        writeStream(f.root.get(), ("k" + std::to_string(i)).c_str(), "v");
    f.root.reset();
    // Every entry black: still ordered, but black heights now differ.
    std::vector<uint8_t> bytes = f.bytes();
    RawFile raw{bytes};
    // Starts at 1 to leave the root entry alone. The colour byte at offset 67 follows the 64 bytes
    // of name, two of length and one of type.
    for (uint32_t id = 1; id < raw.entryCount(); ++id)
        if (raw.entry(id).type != 0)
            bytes[raw.entryOffset(id) + 67] = 1;
    auto* lb = new CfMemoryLockBytes(bytes);
    IStorage* stg = nullptr;
    ASSERT_EQ(StgOpenStorageOnILockBytes(lb, nullptr, kRW, nullptr, 0, &stg), S_OK);
    // Lookups depend on the order alone, so wrong colours must not stop a read; the repair is due
    // at the first change, the write below.
    EXPECT_EQ(readStream(stg, "k17"), "v");
    writeStream(stg, "new", "n");
    ASSERT_EQ(stg->DestroyElement("k3"), S_OK);
    stg->Release();
    RawFile fixed{lb->bytes()};
    std::vector<std::u16string> inorder;
    EXPECT_GT(checkTree(fixed, fixed.entry(0).child, nullptr, nullptr, false, inorder), 0);
    // 40 entries, plus "new", minus "k3".
    EXPECT_EQ(inorder.size(), 40u);
    lb->Release();
}

TEST(DocfileLayout, ConvertedFlatFiles) {
    // Both small sizes end at 2560 bytes: the header and one sector each for FAT, directory,
    // MiniFAT and mini stream. 100 bytes take two mini sectors and 512 take eight, which is still
    // one sector.
    struct Case {
        size_t size;
        size_t fileSize; // 0: not checked
    } cases[] = {{100, 2560}, {512, 2560}, {5000, 0}, {70000, 0}};
    for (const Case& c : cases) {
        std::string flat = pattern(c.size, 9);
        auto* lb = new CfMemoryLockBytes(std::vector<uint8_t>(flat.begin(), flat.end()));
        IStorage* stg = nullptr;
        ASSERT_EQ(StgCreateDocfileOnILockBytes(lb, kRW | STGM_CONVERT, 0, &stg), STG_S_CONVERTED);
        EXPECT_TRUE(sameBytes(readStream(stg, "CONTENTS"), flat)) << c.size;
        stg->Release();
        if (c.fileSize) {
            EXPECT_EQ(lb->bytes().size(), c.fileSize) << c.size;
        }
        RawFile raw{lb->bytes()};
        CfDirEntry contents = raw.entry(raw.findEntry(u"CONTENTS"));
        // Sectors needed, rounded up: 10 for 5000 bytes, 137 for 70000.
        uint32_t e = uint32_t((c.size + 511) / 512);
        // The header takes the place of the first 512 bytes, which move to a sector behind the
        // rest, while the other data stays where it was. For 5000 bytes the chain runs 9, 0, 1,
        // ... 8. Smaller streams live in the mini stream and have no such chain.
        if (c.size >= 4096) {
            std::vector<uint32_t> ch = raw.chain(contents.start);
            ASSERT_EQ(ch.size(), e);
            EXPECT_EQ(ch[0], e - 1);
            EXPECT_EQ(ch[1], 0u);
            EXPECT_EQ(ch.back(), e - 2);
        }
        ASSERT_EQ(StgOpenStorageOnILockBytes(lb, nullptr, kRO, nullptr, 0, &stg), S_OK);
        EXPECT_TRUE(sameBytes(readStream(stg, "CONTENTS"), flat));
        stg->Release();
        lb->Release();
    }
    // Creating without convert on a flat byte array answers that something is there.
    auto* lb = new CfMemoryLockBytes(std::vector<uint8_t>(600, 'x'));
    IStorage* stg = nullptr;
    EXPECT_EQ(StgCreateDocfileOnILockBytes(lb, kRW, 0, &stg), STG_E_FILEALREADYEXISTS);
    // The refusal must leave the caller's data at its old length.
    EXPECT_EQ(lb->bytes().size(), 600u);
    lb->Release();
}

TEST(DocfileLayout, DamagedFilesAreRefused) {
    // A small file with a storage, a small stream and a regular stream.
    std::vector<uint8_t> good;
    {
        MemFile f;
        Ref<IStorage> sub;
        ASSERT_EQ(f.root->CreateStorage("dir", kRW, 0, 0, sub.put()), S_OK);
        writeStream(sub.get(), "inner", "inside");
        sub.reset();
        writeStream(f.root.get(), "small", "little");
        writeStream(f.root.get(), "large", pattern(6000));
        f.root.reset();
        good = f.bytes();
    }
    RawFile raw{good};
    const uint32_t large = raw.findEntry(u"large"), small = raw.findEntry(u"small");
    // Patches address fields inside an entry: 64 name length, 68 left, 72 right, 76 child, 116
    // start sector, 120 size.
    const size_t largeAt = raw.entryOffset(large), smallAt = raw.entryOffset(small);
    const size_t rootAt = raw.entryOffset(0);
    const std::vector<uint32_t> largeChain = raw.chain(raw.entry(large).start);
    // The first FAT sector covers sectors 0 to 127, more than this small file has, so each link to
    // patch lies in it.
    const size_t fat0 = RawFile::sectorOffset(raw.fatSectors()[0]);

    using Patch = std::function<void(std::vector<uint8_t>&)>;
    auto put32 = [](size_t at, uint32_t v) {
        // Captures by value, because the patch runs in the loop below, long after `put32` has
        // returned. The value is stored low byte first: 0x0004003E at offset 24 puts 0x3E in the
        // minor version and 4 in the major.
        return Patch([=](std::vector<uint8_t>& b) { wr32(&b[at], v); });
    };
    struct Case {
        const char* what;
        Patch patch;
        HRESULT atOpen; // S_OK: opens, then reading "large" answers `atRead`
        // Not looked at when the open is refused; such rows carry S_OK as filler.
        HRESULT atRead;
    } cases[] = {
        {"untouched", [](std::vector<uint8_t>&) {}, S_OK, S_OK},
        {"newer major version", put32(24, 0x0004003E), STG_E_OLDDLL, S_OK},
        {"other minor version and byte order", put32(24, 0x0003003E), S_OK, S_OK},
        {"older signature",
         [](std::vector<uint8_t>& b) {
             std::copy(kOldSignature.begin(), kOldSignature.end(), b.begin());
         },
         S_OK, S_OK},
        {"not a compound file", put32(0, 0x12345678), STG_E_FILENOTFOUND, S_OK},
        {"truncated header", [](std::vector<uint8_t>& b) { b.resize(300); }, STG_E_FILENOTFOUND,
         S_OK},
        {"sector size 4096 in version 3", put32(28, 0x000CFFFE), STG_E_FILEALREADYEXISTS, S_OK},
        {"FAT sector count beyond the file", put32(44, 5000), STG_E_DOCFILECORRUPT, S_OK},
        {"FAT sector out of range", put32(76, 9999), STG_E_DOCFILECORRUPT, S_OK},
        {"directory start out of range", put32(48, 777), STG_E_DOCFILECORRUPT, S_OK},
        {"directory chain loops", put32(fat0 + 4 * raw.u32(48), raw.u32(48)), STG_E_DOCFILECORRUPT,
         S_OK},
        {"name length past the field", [&](std::vector<uint8_t>& b) { wr16(&b[smallAt + 64], 70); },
         STG_E_DOCFILECORRUPT, S_OK},
        {"odd name length", [&](std::vector<uint8_t>& b) { wr16(&b[smallAt + 64], 7); },
         STG_E_DOCFILECORRUPT, S_OK},
        {"directory cycle", put32(largeAt + 68, large), STG_E_DOCFILECORRUPT, S_OK},
        {"child link out of range", put32(rootAt + 76, 4000), STG_E_DOCFILECORRUPT, S_OK},
        {"tree reaches the root entry", put32(smallAt + 72, 0), STG_E_DOCFILECORRUPT, S_OK},
        {"stream chain loops", put32(fat0 + 4 * largeChain.back(), largeChain.front()), S_OK,
         STG_E_DOCFILECORRUPT},
        {"stream chain runs into a free sector", put32(fat0 + 4 * largeChain[3], FREESECT), S_OK,
         STG_E_DOCFILECORRUPT},
        {"stream start out of range", put32(largeAt + 116, 0x7FFFFFF0), S_OK, STG_E_DOCFILECORRUPT},
        {"stream size past the end of the file", put32(largeAt + 120, 900000), S_OK,
         STG_E_DOCFILECORRUPT},
        {"file cut inside the stream",
         [&](std::vector<uint8_t>& b) { b.resize(RawFile::sectorOffset(largeChain[5])); }, S_OK,
         STG_E_DOCFILECORRUPT},
    };
    for (const Case& c : cases) {
        // Each case damages its own copy, so no patch carries over to the next.
        std::vector<uint8_t> bytes = good;
        c.patch(bytes);
        auto* lb = new CfMemoryLockBytes(bytes);
        IStorage* stg = nullptr;
        HRESULT hr = StgOpenStorageOnILockBytes(lb, nullptr, kRW, nullptr, 0, &stg);
        EXPECT_EQ(hr, c.atOpen) << c.what;
        if (SUCCEEDED(hr)) {
            Ref<IStream> s;
            HRESULT r = stg->OpenStream("large", nullptr, kRO, 0, s.put());
            if (SUCCEEDED(r)) {
                // Larger than the 6000 bytes stored, so a sound read has to stop at the stream's
                // end and report the shorter count.
                std::string buf(7000, '\0');
                ULONG got = 0;
                r = s->Read(buf.data(), 7000, &got);
                if (r == S_OK) {
                    EXPECT_TRUE(sameBytes(buf.substr(0, got), pattern(6000))) << c.what;
                }
            }
            // `r` holds the failure of either the open or the read, so the damage may be reported
            // at either point.
            EXPECT_EQ(r, c.atRead) << c.what;
            s.reset();
            // Damage to one stream's chain must leave the others readable.
            EXPECT_EQ(readStream(stg, "small"), "little") << c.what;
            stg->Release();
        } else {
            EXPECT_EQ(stg, nullptr);
        }
        lb->Release();
    }
}
