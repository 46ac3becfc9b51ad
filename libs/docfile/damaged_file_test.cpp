// Damaged files answer errors, never success with other bytes, and no write
// on a damaged file is reported as kept.
#include "libs/docfile/docfile_test_util.h"
#include "libs/docfile/hand_built_file.h"

#include <functional>
#include <set>

using namespace docfile;
using namespace docfile::test;

namespace {

// The whole stream, or the first failure of its open or of a read.
HRESULT readWhole(IStorage* stg, const std::string& name, std::string& out) {
    out.clear();
    Ref<IStream> s;
    if (HRESULT hr = stg->OpenStream(name.c_str(), nullptr, kRO, 0, s.put()); FAILED(hr))
        return hr;
    char buf[1000];
    for (;;) {
        ULONG got = 0;
        if (HRESULT hr = s->Read(buf, sizeof buf, &got); FAILED(hr))
            return hr;
        if (got == 0)
            return S_OK;
        out.append(buf, got);
    }
}

const std::string kAppended = pattern(3000, 4);

// A small write, a regular write that grows its stream, a new stream, Commit.
std::vector<HRESULT> writeSession(IStorage* root) {
    std::vector<HRESULT> results;
    auto write = [&](const char* name, bool create, bool atEnd, const std::string& data) {
        Ref<IStream> s;
        HRESULT hr = create ? root->CreateStream(name, kRW, 0, 0, s.put())
                            : root->OpenStream(name, nullptr, kRW, 0, s.put());
        if (SUCCEEDED(hr) && atEnd)
            hr = s->Seek(pgtMakeLarge(0), STREAM_SEEK_END, nullptr);
        ULONG put = 0;
        if (SUCCEEDED(hr))
            hr = s->Write(data.data(), ULONG(data.size()), &put);
        results.push_back(hr);
    };
    write("a", false, false, "XYZ");
    write("big", false, true, kAppended);
    write("new", true, false, "fresh bytes");
    results.push_back(root->Commit(0));
    return results;
}

struct Expect {
    bool openFails = false;    // a live table entry is lost
    std::set<std::string> bad; // streams whose reads must answer an error
    HRESULT badRead = S_OK;    // that error, where one is required
    bool damaged = false;      // every write must be refused
};

// Opens `bytes` for reading and writing, reads every stream, then runs a
// write session: refused on a damaged file, which stays byte for byte as it
// was; kept on a sound one, as a second open shows.
void checkFile(const std::string& what, const std::vector<uint8_t>& bytes, const HandBuiltFile& f,
               const Expect& want) {
    SCOPED_TRACE(what);
    auto* lb = new CfMemoryLockBytes(bytes);
    Ref<IStorage> root;
    HRESULT hr = StgOpenStorageOnILockBytes(lb, nullptr, kRW, nullptr, 0, root.put());
    if (want.openFails || FAILED(hr)) {
        EXPECT_TRUE(want.openFails) << "open answered " << std::hex << hr;
        EXPECT_TRUE(FAILED(hr));
        EXPECT_TRUE(lb->bytes() == bytes);
        root.reset();
        lb->Release();
        return;
    }
    for (const auto& s : f.streams) {
        std::string got;
        HRESULT r = readWhole(root.get(), s.name, got);
        if (want.bad.count(s.name)) {
            EXPECT_TRUE(FAILED(r)) << s.name << " read as success";
            if (want.badRead != S_OK) {
                EXPECT_EQ(r, want.badRead) << s.name;
            }
        } else {
            EXPECT_EQ(r, S_OK) << s.name;
            EXPECT_TRUE(sameBytes(got, s.data)) << s.name;
        }
    }
    std::vector<HRESULT> steps = writeSession(root.get());
    root.reset();
    for (size_t i = 0; i < steps.size(); ++i) {
        if (want.damaged) {
            EXPECT_TRUE(FAILED(steps[i])) << "step " << i << " answered success";
        } else {
            EXPECT_EQ(steps[i], S_OK) << "step " << i;
        }
    }
    if (want.damaged) {
        EXPECT_TRUE(lb->bytes() == bytes) << "a damaged file was changed";
    } else {
        ASSERT_EQ(StgOpenStorageOnILockBytes(lb, nullptr, kRO, nullptr, 0, root.put()), S_OK);
        for (const auto& s : f.streams) {
            std::string expect = s.data;
            if (s.name == "a")
                expect.replace(0, 3, "XYZ");
            if (s.name == "big")
                expect += kAppended;
            EXPECT_TRUE(sameBytes(readStream(root.get(), s.name.c_str()), expect)) << s.name;
        }
        EXPECT_EQ(readStream(root.get(), "new"), "fresh bytes");
        root.reset();
    }
    lb->Release();
}

const char* pieceName(Piece p) {
    static const char* const names[] = {"FAT", "directory", "MiniFAT", "mini stream", "big", "reg"};
    return names[int(p)];
}

bool isTable(Piece p) {
    return p == Piece::Fat || p == Piece::Directory || p == Piece::MiniFat;
}

} // namespace

// The file ends 1 to 511 bytes into its last sector, which holds a stream's
// data, the mini stream, the FAT, the directory or the MiniFAT. What a size or a live
// table entry claims beyond the end is lost; only the rest may read as zeros.
TEST(DocfileDamage, FileCutInsideItsLastSector) {
    for (Piece target :
         {Piece::Big, Piece::MiniStream, Piece::Fat, Piece::Directory, Piece::MiniFat}) {
        std::vector<Piece> order;
        for (Piece p : {Piece::Fat, Piece::Directory, Piece::MiniFat, Piece::MiniStream, Piece::Reg,
                        Piece::Big})
            if (p != target)
                order.push_back(p);
        order.push_back(target);
        const HandBuiltFile f = HandBuiltFile::make(order);
        const std::string name = std::string(pieceName(target)) + " last";
        checkFile(name + ", whole", f.bytes, f, {});
        for (size_t keep = 1; keep < 512; ++keep) {
            size_t cut = HandBuiltFile::sectorAt(f.chains.at(target).back()) + keep;
            Expect want;
            want.badRead = STG_E_READFAULT;
            for (const auto& [piece, end] : f.claimEnd)
                if (end > cut) {
                    want.damaged = true;
                    want.openFails = want.openFails || isTable(piece);
                }
            for (const auto& s : f.streams)
                if (s.claimEnd > cut)
                    want.bad.insert(s.name);
            std::vector<uint8_t> bytes(f.bytes.begin(), f.bytes.begin() + long(cut));
            checkFile(name + ", " + std::to_string(keep) + " bytes of it kept", bytes, f, want);
            if (::testing::Test::HasFailure())
                return; // one cut is enough to show a fault
        }
    }
}

// A sector given to two chains, or a mini chain broken by one flipped bit:
// the streams involved answer errors, the others read exactly, and nothing
// can be written, since a change would overwrite or free what another
// chain holds.
TEST(DocfileDamage, SectorsClaimedTwiceAndBrokenMiniChains) {
    const HandBuiltFile f = HandBuiltFile::make(
        {Piece::Fat, Piece::Directory, Piece::MiniFat, Piece::MiniStream, Piece::Big, Piece::Reg});
    const std::vector<uint32_t>& big = f.chains.at(Piece::Big);
    const uint32_t dir0 = f.chains.at(Piece::Directory)[0];
    using Patch = std::function<void(std::vector<uint8_t>&)>;
    auto put32 = [](size_t at, uint32_t v) {
        return Patch([=](std::vector<uint8_t>& b) { wr32(&b[at], v); });
    };
    auto flip = [](size_t at, int bit) {
        return Patch([=](std::vector<uint8_t>& b) { b[at + bit / 8] ^= uint8_t(1 << (bit % 8)); });
    };
    auto startOf = [&](const char* name) { return f.entryAt(f.stream(name).entry) + 116; };
    auto lastMini = [&](const char* name) {
        const auto& s = f.stream(name);
        return f.miniFatEntryAt(s.start + uint32_t((s.data.size() + 63) / 64) - 1);
    };
    const std::set<std::string> allSmall = {"a", "b", "c", "d", "e"};
    struct Case {
        const char* what;
        Patch patch;
        std::set<std::string> bad;
        bool openFails = false;
    } cases[] = {
        {"two regular streams share sectors", put32(startOf("reg"), big[10]), {"big", "reg"}},
        {"two small streams share a chain", put32(startOf("e"), f.stream("b").start), {"b", "e"}},
        {"the mini stream starts on the directory", put32(f.entryAt(0) + 116, dir0), allSmall},
        {"a stream starts on the FAT sector",
         put32(startOf("big"), f.chains.at(Piece::Fat)[0]),
         {"big"}},
        {"a stream's chain runs on into the directory",
         put32(f.fatEntryAt(big.back()), dir0),
         {"big"}},
        {"a MiniFAT end of chain reads as free", flip(lastMini("b"), 0), {"b"}},
        {"the highest MiniFAT end of chain reads as free", flip(lastMini("e"), 0), {"e"}},
        {"a MiniFAT link flipped into another chain",
         flip(f.miniFatEntryAt(f.stream("a").start), 1),
         {"a", "b"}},
        {"the directory chain runs on into the MiniFAT",
         put32(f.fatEntryAt(f.chains.at(Piece::Directory).back()), f.chains.at(Piece::MiniFat)[0]),
         {},
         true},
    };
    checkFile("untouched", f.bytes, f, {});
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = f.bytes;
        c.patch(bytes);
        ASSERT_NE(bytes, f.bytes) << c.what;
        checkFile(c.what, bytes, f, {c.openFails, c.bad, S_OK, true});
    }
}
