// Behaviour of the exposed storage, stream and enumerator objects.
#include "libs/docfile/docfile_test_util.h"
#include "libs/docfile/exposed_objects.h"
#include "libs/docfile/storage_helpers.h"

#include <cstring>

using namespace docfile;
using namespace docfile::test;

TEST(DocfileModes, ValidationTable) {
    struct Case {
        DWORD mode;
        HRESULT want;
    } cases[] = {
        {STGM_READ | STGM_SHARE_EXCLUSIVE, S_OK},
        {STGM_READ | STGM_SHARE_DENY_WRITE, S_OK},
        {STGM_READWRITE | STGM_SHARE_EXCLUSIVE, S_OK},
        {STGM_READWRITE | STGM_SHARE_DENY_WRITE, STG_E_INVALIDFLAG},
        {STGM_READ | STGM_SHARE_DENY_NONE, STG_E_INVALIDFLAG},
        {STGM_WRITE | STGM_SHARE_DENY_READ, STG_E_INVALIDFLAG},
        {3 | STGM_SHARE_EXCLUSIVE, STG_E_INVALIDFLAG},
        {STGM_READ | 0x50, STG_E_INVALIDFLAG},
        {STGM_READ | STGM_SHARE_EXCLUSIVE | 0x4, STG_E_INVALIDFLAG},
        // Transacted is refused whatever else is wrong in the later steps.
        {STGM_TRANSACTED | STGM_READWRITE | STGM_SHARE_DENY_NONE, STG_E_INVALIDFUNCTION},
        {STGM_PRIORITY | STGM_READ, STG_E_INVALIDFUNCTION},
        {STGM_CREATE | STGM_CONVERT | kRW, STG_E_INVALIDFLAG},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CfValidateMode(c.mode), c.want) << std::hex << c.mode;
    EXPECT_EQ(CfStgmFromMode(CfModeFromStgm(STGM_READ | STGM_SHARE_DENY_WRITE)), 0x20u);
    EXPECT_EQ(CfStgmFromMode(CfModeFromStgm(kRW)), kRW);
}

TEST(DocfileNames, LengthAndCharactersAreCheckedFirst) {
    MemFile f;
    std::string n31(31, 'a'), n32(32, 'a');
    Ref<IStream> s;
    EXPECT_EQ(f.root->CreateStream(n31.c_str(), kRW, 0, 0, s.put()), S_OK);
    for (const char* bad : {n32.c_str(), "a!b", "a:b", "a/b", "a\\b"})
        EXPECT_EQ(f.root->CreateStream(bad, kRW, 0, 0, s.put()), STG_E_INVALIDNAME) << bad;
    // Refused even on a dead object: names come before the signature.
    auto* storage = static_cast<CfStorage*>(f.root.get());
    uint32_t sig = storage->signature;
    storage->signature = 0;
    EXPECT_EQ(f.root->CreateStream("x!", kRW, 0, 0, s.put()), STG_E_INVALIDNAME);
    EXPECT_EQ(f.root->CreateStream("x", kRW, 0, 0, s.put()), STG_E_INVALIDHANDLE);
    EXPECT_EQ(f.root->AddRef(), 0u);
    EXPECT_EQ(f.root->Release(), 0u);
    storage->signature = sig;
}

// The four element openers check their arguments in one order: out-pointer,
// name, exclusions, reserved arguments, mode, refused mode bits and priority,
// and only then the object's signature.
TEST(DocfileStorage, ElementOpenersCheckArgumentsInOrder) {
    MemFile f;
    auto* storage = static_cast<CfStorage*>(f.root.get());
    const uint32_t sig = storage->signature;
    char snbName[] = "x";
    char* snb[] = {snbName, nullptr};
    const DWORD badMode = kRW | 0x4, refused = kRW | STGM_DELETEONRELEASE;
    struct Args {
        const char* name;
        DWORD mode;
        bool reserved = false, exclude = false, priority = false, nullOut = false, dead = false;
    };
    auto call = [&](int opener, const Args& a) {
        storage->signature = a.dead ? 0 : sig;
        IStream* stream = nullptr;
        IStorage* sub = nullptr;
        DWORD r = a.reserved ? 1 : 0;
        HRESULT hr = E_FAIL;
        switch (opener) {
        case 0:
            hr = f.root->CreateStream(a.name, a.mode, r, 0, a.nullOut ? nullptr : &stream);
            break;
        case 1:
            hr = f.root->OpenStream(a.name, nullptr, a.mode, r, a.nullOut ? nullptr : &stream);
            break;
        case 2:
            hr = f.root->CreateStorage(a.name, a.mode, 0, r, a.nullOut ? nullptr : &sub);
            break;
        default:
            hr = f.root->OpenStorage(a.name, a.priority ? f.root.get() : nullptr, a.mode,
                                     a.exclude ? snb : nullptr, r, a.nullOut ? nullptr : &sub);
        }
        storage->signature = sig;
        EXPECT_EQ(stream, nullptr);
        EXPECT_EQ(sub, nullptr);
        return hr;
    };
    struct Case {
        Args args;
        HRESULT want;
        bool openStorageOnly;
    } cases[] = {
        {{"a!", badMode, true, false, false, true}, STG_E_INVALIDPOINTER, false},
        {{"a!", badMode, true}, STG_E_INVALIDNAME, false},
        {{"a", badMode, true}, STG_E_INVALIDPARAMETER, false},
        {{"a", badMode | STGM_DELETEONRELEASE}, STG_E_INVALIDFLAG, false},
        {{"a", refused, false, false, false, false, true}, STG_E_INVALIDFUNCTION, false},
        {{"a", kRW, false, false, false, false, true}, STG_E_INVALIDHANDLE, false},
        {{"a!", kRW, false, true}, STG_E_INVALIDNAME, true},
        {{"a", badMode, true, true}, STG_E_INVALIDFUNCTION, true},
        {{"a", badMode, false, false, true}, STG_E_INVALIDFLAG, true},
        {{"a", kRW, false, false, true, false, true}, STG_E_INVALIDFUNCTION, true},
    };
    for (int opener = 0; opener < 4; ++opener)
        for (size_t i = 0; i < std::size(cases); ++i)
            if (opener == 3 || !cases[i].openStorageOnly) {
                EXPECT_EQ(call(opener, cases[i].args), cases[i].want) << opener << " case " << i;
            }
    // Creating a stream refuses convert; the other openers pass it on.
    EXPECT_EQ(call(0, {"a", kRW | STGM_CONVERT}), STG_E_INVALIDFUNCTION);
}

TEST(DocfileNames, NonAsciiNamesRoundTrip) {
    MemFile f;
    writeStream(f.root.get(), "\xc3\xa9t\xc3\xa9", "summer");
    EXPECT_EQ(readStream(f.root.get(), "\xc3\xa9t\xc3\xa9"), "summer");
    EXPECT_EQ(listNames(f.root.get()), std::vector<std::string>{"\xc3\xa9t\xc3\xa9"});
}

TEST(DocfileStorage, ChildrenAreOrderedShorterFirstAndCaseBlind) {
    MemFile f;
    for (const char* n : {"ddd", "b", "a", "ab", "bb"})
        writeStream(f.root.get(), n, n);
    EXPECT_EQ(listNames(f.root.get()), (std::vector<std::string>{"a", "b", "ab", "bb", "ddd"}));
    Ref<IStream> s;
    EXPECT_EQ(f.root->CreateStream("B", kRW, 0, 0, s.put()), STG_E_FILEALREADYEXISTS);
    EXPECT_EQ(readStream(f.root.get(), "DDD"), "ddd");
}

TEST(DocfileStorage, CreateWithReplaceAndConvert) {
    MemFile f;
    Ref<IStorage> sub;
    ASSERT_EQ(f.root->CreateStorage("stg", kRW, 0, 0, sub.put()), S_OK);
    sub.reset();
    writeStream(f.root.get(), "str", "old bytes");
    Ref<IStream> s;
    EXPECT_EQ(f.root->CreateStream("stg", kRW | STGM_CREATE, 0, 0, s.put()),
              STG_E_FILEALREADYEXISTS);
    EXPECT_EQ(f.root->CreateStream("str", kRW, 0, 0, s.put()), STG_E_FILEALREADYEXISTS);
    ASSERT_EQ(f.root->CreateStream("str", kRW | STGM_CREATE, 0, 0, s.put()), S_OK);
    STATSTG st{};
    ASSERT_EQ(s->Stat(&st, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(st.cbSize.QuadPart, 0u);
    s->Write("old bytes", 9, nullptr);
    s.reset();

    ASSERT_EQ(f.root->CreateStorage("str", kRW | STGM_CONVERT, 0, 0, sub.put()), STG_S_CONVERTED);
    EXPECT_EQ(readStream(sub.get(), "CONTENTS"), "old bytes");
    sub.reset();
    EXPECT_EQ(listNames(f.root.get()), (std::vector<std::string>{"stg", "str"}));
}

TEST(DocfileStorage, AccessChecksOnChildren) {
    MemFile f;
    Ref<IStorage> sub;
    ASSERT_EQ(f.root->CreateStorage("s", kRW, 0, 0, sub.put()), S_OK);
    writeStream(sub.get(), "x", "data");
    sub.reset();
    ASSERT_EQ(
        f.root->OpenStorage("s", nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0, sub.put()),
        STG_E_INVALIDFUNCTION); // children must be opened exclusively
    ASSERT_EQ(f.root->OpenStorage("s", nullptr, kRO, nullptr, 0, sub.put()), S_OK);
    Ref<IStream> s;
    EXPECT_EQ(sub->CreateStream("y", kRW, 0, 0, s.put()), STG_E_ACCESSDENIED);
    EXPECT_EQ(sub->OpenStream("x", nullptr, kRW, 0, s.put()), STG_E_INVALIDFLAG);
    EXPECT_EQ(sub->DestroyElement("x"), STG_E_ACCESSDENIED);
    ASSERT_EQ(sub->OpenStream("x", nullptr, kRO, 0, s.put()), S_OK);
    EXPECT_EQ(s->Write("z", 1, nullptr), STG_E_ACCESSDENIED);
    EXPECT_EQ(s->SetSize(pgtMakeUlarge(0)), STG_E_ACCESSDENIED);
    Ref<IStream> again;
    EXPECT_EQ(sub->OpenStream("x", nullptr, kRO, 0, again.put()), STG_E_ACCESSDENIED);
    // Share mode deny-write with write access is refused by the mode check,
    // with read access by the exclusive-only rule for children.
    EXPECT_EQ(f.root->CreateStream("q", STGM_READWRITE | STGM_SHARE_DENY_WRITE, 0, 0, s.put()),
              STG_E_INVALIDFLAG);
    EXPECT_EQ(f.root->CreateStream("q", STGM_READ | STGM_SHARE_DENY_WRITE, 0, 0, s.put()),
              STG_E_INVALIDFUNCTION);
}

TEST(DocfileStorage, DestroyRevertsOpenObjectsBelow) {
    MemFile f;
    Ref<IStorage> sub, inner;
    ASSERT_EQ(f.root->CreateStorage("s", kRW, 0, 0, sub.put()), S_OK);
    ASSERT_EQ(sub->CreateStorage("inner", kRW, 0, 0, inner.put()), S_OK);
    Ref<IStream> s, clone;
    ASSERT_EQ(inner->CreateStream("x", kRW, 0, 0, s.put()), S_OK);
    ASSERT_EQ(s->Write("abc", 3, nullptr), S_OK);
    ASSERT_EQ(s->Clone(clone.put()), S_OK);
    Ref<IEnumSTATSTG> en;
    ASSERT_EQ(inner->EnumElements(0, nullptr, 0, en.put()), S_OK);

    ASSERT_EQ(f.root->DestroyElement("s"), S_OK);
    char buf[4];
    ULONG n = 9;
    EXPECT_EQ(s->Read(buf, 3, &n), STG_E_REVERTED);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(clone->Write("a", 1, nullptr), STG_E_REVERTED);
    EXPECT_EQ(s->Seek(pgtMakeLarge(0), STREAM_SEEK_END, nullptr), STG_E_REVERTED);
    EXPECT_EQ(s->Seek(pgtMakeLarge(1), STREAM_SEEK_SET, nullptr), S_OK);
    EXPECT_EQ(s->Commit(0), S_OK);
    Ref<IStream> t;
    EXPECT_EQ(inner->CreateStream("y", kRW, 0, 0, t.put()), STG_E_REVERTED);
    STATSTG st{};
    EXPECT_EQ(en->Next(1, &st, nullptr), STG_E_REVERTED);
    EXPECT_EQ(en->Reset(), STG_E_REVERTED);
    EXPECT_EQ(listNames(f.root.get()), std::vector<std::string>{});
    EXPECT_EQ(f.root->DestroyElement("s"), STG_E_FILENOTFOUND);
}

TEST(DocfileStorage, RenameAndTimes) {
    MemFile f;
    writeStream(f.root.get(), "a", "1");
    writeStream(f.root.get(), "b", "2");
    EXPECT_EQ(f.root->RenameElement("a", "B"), STG_E_ACCESSDENIED);
    EXPECT_EQ(f.root->RenameElement("zz", "c"), STG_E_FILENOTFOUND);
    Ref<IStream> open;
    ASSERT_EQ(f.root->OpenStream("a", nullptr, kRW, 0, open.put()), S_OK);
    ASSERT_EQ(f.root->RenameElement("a", "c"), S_OK);
    STATSTG st{};
    ASSERT_EQ(open->Stat(&st, STATFLAG_DEFAULT), S_OK);
    EXPECT_EQ(statName(st), "c");
    EXPECT_EQ(st.type, DWORD(STGTY_STREAM));
    EXPECT_EQ(st.mtime.dwHighDateTime, 0u); // streams report no times
    open.reset();
    EXPECT_EQ(readStream(f.root.get(), "c"), "1");

    Ref<IStorage> sub;
    ASSERT_EQ(f.root->CreateStorage("s", kRW, 0, 0, sub.put()), S_OK);
    FILETIME ct{1234, 5678}, mt{99, 1};
    EXPECT_EQ(f.root->SetElementTimes("s", &ct, nullptr, &mt), STG_E_ACCESSDENIED); // open
    sub.reset();
    EXPECT_EQ(f.root->SetElementTimes("c", &ct, nullptr, nullptr), STG_E_FILENOTFOUND);
    ASSERT_EQ(f.root->SetElementTimes("s", &ct, nullptr, &mt), S_OK);
    ASSERT_EQ(f.root->OpenStorage("s", nullptr, kRW, nullptr, 0, sub.put()), S_OK);
    ASSERT_EQ(sub->Stat(&st, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(st.ctime.dwLowDateTime, 1234u);
    EXPECT_EQ(st.ctime.dwHighDateTime, 5678u);
    EXPECT_EQ(st.mtime.dwLowDateTime, 99u);
    EXPECT_EQ(st.type, DWORD(STGTY_STORAGE));
    EXPECT_EQ(sub->Stat(&st, 2), STG_E_INVALIDFLAG);
    EXPECT_EQ(st.type, 0u);
}

TEST(DocfileStorage, NewElementTimesAreUtcNow) {
    MemFile f;
    Ref<IStorage> sub;
    ASSERT_EQ(f.root->CreateStorage("s", kRW, 0, 0, sub.put()), S_OK);
    STATSTG st{};
    ASSERT_EQ(sub->Stat(&st, STATFLAG_NONAME), S_OK);
    uint64_t t = st.ctime.dwLowDateTime | (uint64_t(st.ctime.dwHighDateTime) << 32);
    uint64_t now = (uint64_t(time(nullptr)) + 11644473600ull) * 10000000ull;
    EXPECT_LE(t, now + 20000000ull);
    EXPECT_GE(t + 20000000ull, now);
}

TEST(DocfileStorage, ClassStateBitsAndCopyWithoutStreams) {
    MemFile f;
    Ref<IStorage> a, b;
    CLSID cls{0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8}};
    ASSERT_EQ(f.root->CreateStorage("a", kRW, 0, 0, a.put()), S_OK);
    ASSERT_EQ(a->SetClass(cls), S_OK);
    ASSERT_EQ(a->SetStateBits(0xF0F0, 0xFF00), S_OK);
    writeStream(a.get(), "data", "payload");
    Ref<IStorage> inner;
    ASSERT_EQ(a->CreateStorage("inner", kRW, 0, 0, inner.put()), S_OK);
    writeStream(inner.get(), "deep", "deeper");
    inner.reset();

    ASSERT_EQ(f.root->CreateStorage("b", kRW, 0, 0, b.put()), S_OK);
    IID noStreams = IID_IStream;
    ASSERT_EQ(a->CopyTo(1, &noStreams, nullptr, b.get()), S_OK);
    STATSTG st{};
    ASSERT_EQ(b->Stat(&st, STATFLAG_NONAME), S_OK);
    EXPECT_TRUE(IsEqualCLSID(st.clsid, cls));
    EXPECT_EQ(st.grfStateBits, 0xF000u);
    EXPECT_EQ(listNames(b.get()), std::vector<std::string>{"inner"});

    Ref<IStorage> c;
    ASSERT_EQ(f.root->CreateStorage("c", kRW, 0, 0, c.put()), S_OK);
    char excl[] = "DATA";
    char* snb[] = {excl, nullptr};
    ASSERT_EQ(a->CopyTo(0, nullptr, snb, c.get()), S_OK);
    EXPECT_EQ(listNames(c.get()), std::vector<std::string>{"inner"});
    ASSERT_EQ(a->CopyTo(0, nullptr, nullptr, c.get()), S_OK);
    EXPECT_EQ(readStream(c.get(), "data"), "payload");
    ASSERT_EQ(c->OpenStorage("inner", nullptr, kRO, nullptr, 0, inner.put()), S_OK);
    EXPECT_EQ(readStream(inner.get(), "deep"), "deeper");
}

TEST(DocfileStorage, CopyIntoOwnDescendantIsRefused) {
    MemFile f;
    Ref<IStorage> a, inner;
    ASSERT_EQ(f.root->CreateStorage("a", kRW, 0, 0, a.put()), S_OK);
    writeStream(a.get(), "x", "1");
    ASSERT_EQ(a->CreateStorage("inner", kRW, 0, 0, inner.put()), S_OK);
    EXPECT_EQ(a->CopyTo(0, nullptr, nullptr, inner.get()), STG_E_ACCESSDENIED);
    EXPECT_EQ(f.root->CopyTo(0, nullptr, nullptr, inner.get()), STG_E_ACCESSDENIED);
    EXPECT_EQ(a->CopyTo(0, nullptr, nullptr, a.get()), STG_E_ACCESSDENIED);
    EXPECT_EQ(listNames(inner.get()), std::vector<std::string>{});
}

TEST(DocfileStorage, MoveAndCopyElements) {
    MemFile f;
    Ref<IStorage> dst;
    ASSERT_EQ(f.root->CreateStorage("dst", kRW, 0, 0, dst.put()), S_OK);
    writeStream(f.root.get(), "s", "source");
    writeStream(dst.get(), "s", "existing");
    EXPECT_EQ(f.root->MoveElementTo("s", dst.get(), "s", STGMOVE_MOVE), STG_E_FILEALREADYEXISTS);
    EXPECT_EQ(readStream(f.root.get(), "s"), "source");
    ASSERT_EQ(f.root->MoveElementTo("s", dst.get(), "s", STGMOVE_COPY), S_OK);
    EXPECT_EQ(readStream(dst.get(), "s"), "source");
    EXPECT_EQ(readStream(f.root.get(), "s"), "source");
    ASSERT_EQ(f.root->MoveElementTo("s", dst.get(), "t", STGMOVE_MOVE), S_OK);
    EXPECT_EQ(readStream(dst.get(), "t"), "source");
    EXPECT_EQ(listNames(f.root.get()), std::vector<std::string>{"dst"});

    Ref<IStorage> tree;
    ASSERT_EQ(f.root->CreateStorage("tree", kRW, 0, 0, tree.put()), S_OK);
    writeStream(tree.get(), "leaf", pattern(5000));
    tree.reset();
    ASSERT_EQ(f.root->MoveElementTo("tree", dst.get(), "moved", STGMOVE_MOVE), S_OK);
    ASSERT_EQ(dst->OpenStorage("moved", nullptr, kRO, nullptr, 0, tree.put()), S_OK);
    EXPECT_TRUE(sameBytes(readStream(tree.get(), "leaf"), pattern(5000)));
    EXPECT_EQ(f.root->MoveElementTo("nothing", dst.get(), "x", STGMOVE_MOVE), STG_E_FILENOTFOUND);
    EXPECT_EQ(f.root->MoveElementTo("dst", dst.get(), "x", 2), STG_E_INVALIDFLAG);
}

TEST(DocfileStorage, FixedAnswers) {
    MemFile f;
    void* p = nullptr;
    EXPECT_EQ(f.root->QueryInterface(IID_IRootStorage, &p), HRESULT(0x80000004u));
    EXPECT_EQ(p, nullptr);
    ASSERT_EQ(f.root->QueryInterface(IID_IUnknown, &p), S_OK);
    static_cast<IUnknown*>(p)->Release();
    EXPECT_EQ(f.root->Revert(), S_OK);
    auto* rs = static_cast<IRootStorage*>(static_cast<CfStorage*>(f.root.get()));
    EXPECT_EQ(rs->SwitchToFile("x"), STG_E_UNIMPLEMENTEDFUNCTION);
    EXPECT_EQ(f.root->Commit(8), STG_E_INVALIDFLAG);
    Ref<IStorage> sub;
    char n[] = "x";
    char* snb[] = {n, nullptr};
    EXPECT_EQ(f.root->OpenStorage("a", nullptr, kRW, snb, 0, sub.put()), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(StgSetTimes("x", nullptr, nullptr, nullptr), HRESULT(0x800300FEu));
}

TEST(DocfileStream, SeekTable) {
    MemFile f;
    Ref<IStream> s;
    ASSERT_EQ(f.root->CreateStream("s", kRW, 0, 0, s.put()), S_OK);
    ASSERT_EQ(s->Write("0123456789", 10, nullptr), S_OK);
    struct Case {
        int64_t move;
        DWORD origin;
        HRESULT want;
        uint64_t pos; // position after, also what is reported on success
    } cases[] = {
        {0, STREAM_SEEK_SET, S_OK, 0},
        {-1, STREAM_SEEK_CUR, STG_E_INVALIDFUNCTION, 0},
        {0, STREAM_SEEK_END, S_OK, 10},
        {-3, STREAM_SEEK_END, S_OK, 7},
        {2, STREAM_SEEK_CUR, S_OK, 9},
        {int64_t(1) << 32, STREAM_SEEK_SET, S_OK, 0xFFFFFFFF},
        {5, STREAM_SEEK_CUR, S_OK, 0xFFFFFFFF},
        {4, 3, STG_E_INVALIDFUNCTION, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        ULARGE_INTEGER pos = pgtMakeUlarge(77);
        EXPECT_EQ(s->Seek(pgtMakeLarge(c.move), c.origin, &pos), c.want) << c.move;
        EXPECT_EQ(pos.QuadPart, c.want == S_OK ? c.pos : 0u);
        ULARGE_INTEGER now{};
        s->Seek(pgtMakeLarge(0), STREAM_SEEK_CUR, &now);
        EXPECT_EQ(now.QuadPart, c.pos) << c.move;
    }
    EXPECT_EQ(s->SetSize(pgtMakeUlarge(1ull << 32)), STG_E_INVALIDFUNCTION);
    // Writing past the end leaves zeros in the gap.
    ASSERT_EQ(s->Seek(pgtMakeLarge(20), STREAM_SEEK_SET, nullptr), S_OK);
    ASSERT_EQ(s->Write("x", 1, nullptr), S_OK);
    s.reset();
    EXPECT_EQ(readStream(f.root.get(), "s"),
              std::string("0123456789") + std::string(10, '\0') + "x");
}

TEST(DocfileStream, SizesAcrossTheMiniCutoffKeepContent) {
    MemFile f;
    Ref<IStream> s;
    ASSERT_EQ(f.root->CreateStream("s", kRW, 0, 0, s.put()), S_OK);
    std::string data = pattern(4000);
    ASSERT_EQ(s->Write(data.data(), 4000, nullptr), S_OK);
    struct Step {
        uint32_t size;
    } steps[] = {{4100}, {5000}, {1000}, {4096}, {4095}, {0}, {70000}, {3}};
    for (const Step& st : steps) {
        ASSERT_EQ(s->SetSize(pgtMakeUlarge(st.size)), S_OK);
        data.resize(st.size, '\0');
        ASSERT_EQ(s->Seek(pgtMakeLarge(0), STREAM_SEEK_SET, nullptr), S_OK);
        std::string got(st.size + 10, '?');
        ULONG n = 0;
        ASSERT_EQ(s->Read(got.data(), ULONG(got.size()), &n), S_OK);
        got.resize(n);
        EXPECT_TRUE(sameBytes(got, data)) << st.size;
    }
    // A stream that grows by small writes moves to regular sectors unchanged.
    ASSERT_EQ(s->SetSize(pgtMakeUlarge(0)), S_OK);
    ASSERT_EQ(s->Seek(pgtMakeLarge(0), STREAM_SEEK_SET, nullptr), S_OK);
    std::string grown;
    for (int i = 0; i < 50; ++i) {
        std::string piece = pattern(100, i);
        ASSERT_EQ(s->Write(piece.data(), 100, nullptr), S_OK);
        grown += piece;
    }
    s.reset();
    EXPECT_TRUE(sameBytes(readStream(f.root.get(), "s"), grown));
}

TEST(DocfileStream, GrownBytesNeverShowFreedData) {
    MemFile f;
    for (uint32_t size : {2000u, 9000u}) {
        writeStream(f.root.get(), "old", pattern(size, 5));
        writeStream(f.root.get(), "keeper", pattern(size, 6)); // keeps the freed space inside
        ASSERT_EQ(f.root->Commit(0), S_OK);
        ASSERT_EQ(f.root->DestroyElement("old"), S_OK);
        Ref<IStream> s;
        ASSERT_EQ(f.root->CreateStream("new", kRW | STGM_CREATE, 0, 0, s.put()), S_OK);
        ASSERT_EQ(s->SetSize(pgtMakeUlarge(size)), S_OK);
        s.reset();
        EXPECT_TRUE(sameBytes(readStream(f.root.get(), "new"), std::string(size, '\0'))) << size;
    }
}

TEST(DocfileStream, CloneAndBackwardCopy) {
    MemFile f;
    Ref<IStream> a, b;
    ASSERT_EQ(f.root->CreateStream("s", kRW, 0, 0, a.put()), S_OK);
    std::string data = "ABCDEFGHIJKLMNOPQRST";
    ASSERT_EQ(a->Write(data.data(), 20, nullptr), S_OK);
    ASSERT_EQ(a->Seek(pgtMakeLarge(5), STREAM_SEEK_SET, nullptr), S_OK);
    ASSERT_EQ(a->Clone(b.put()), S_OK);
    char c = 0;
    ASSERT_EQ(b->Read(&c, 1, nullptr), S_OK);
    EXPECT_EQ(c, 'F');
    ULARGE_INTEGER pa{};
    a->Seek(pgtMakeLarge(0), STREAM_SEEK_CUR, &pa);
    EXPECT_EQ(pa.QuadPart, 5u);

    ASSERT_EQ(a->Seek(pgtMakeLarge(0), STREAM_SEEK_SET, nullptr), S_OK);
    ASSERT_EQ(b->Seek(pgtMakeLarge(5), STREAM_SEEK_SET, nullptr), S_OK);
    ULARGE_INTEGER r{}, w{};
    ASSERT_EQ(a->CopyTo(b.get(), pgtMakeUlarge(10), &r, &w), S_OK);
    EXPECT_EQ(r.QuadPart, 10u);
    EXPECT_EQ(w.QuadPart, 10u);
    ULARGE_INTEGER pb{};
    a->Seek(pgtMakeLarge(0), STREAM_SEEK_CUR, &pa);
    b->Seek(pgtMakeLarge(0), STREAM_SEEK_CUR, &pb);
    EXPECT_EQ(pa.QuadPart, 10u);
    EXPECT_EQ(pb.QuadPart, 15u);
    a.reset();
    b.reset();
    EXPECT_EQ(readStream(f.root.get(), "s"), "ABCDEABCDEFGHIJPQRST");
}

TEST(DocfileStream, CopyToAnotherStreamAndStat) {
    MemFile f;
    writeStream(f.root.get(), "src", pattern(20000));
    Ref<IStream> src, dst;
    ASSERT_EQ(f.root->OpenStream("src", nullptr, kRO, 0, src.put()), S_OK);
    ASSERT_EQ(f.root->CreateStream("dst", kRW, 0, 0, dst.put()), S_OK);
    ULARGE_INTEGER r{};
    ASSERT_EQ(src->CopyTo(dst.get(), pgtMakeUlarge(~0ull), &r, nullptr), S_OK);
    EXPECT_EQ(r.QuadPart, 20000u);
    STATSTG st{};
    ASSERT_EQ(dst->Stat(&st, STATFLAG_DEFAULT), S_OK);
    EXPECT_EQ(statName(st), "dst");
    EXPECT_EQ(st.cbSize.QuadPart, 20000u);
    EXPECT_EQ(st.grfMode, kRW);
    void* p = nullptr;
    EXPECT_EQ(src->QueryInterface(IID_IStorage, &p), HRESULT(0x80000004u));
    EXPECT_EQ(src->LockRegion({}, {}, 0), STG_E_INVALIDFUNCTION);
    dst.reset();
    EXPECT_TRUE(sameBytes(readStream(f.root.get(), "dst"), pattern(20000)));
}

TEST(DocfileEnum, NextSkipCloneAndSnapshot) {
    MemFile f;
    writeStream(f.root.get(), "one", "1");
    Ref<IEnumSTATSTG> early, en;
    ASSERT_EQ(f.root->EnumElements(0, nullptr, 0, early.put()), S_OK);
    writeStream(f.root.get(), "two", "22");
    // Not read before the addition, so the new child is listed.
    STATSTG st[3]{};
    ULONG got = 0;
    ASSERT_EQ(early->Next(3, st, &got), S_FALSE);
    EXPECT_EQ(got, 2u);
    EXPECT_EQ(statName(st[0]), "one");
    EXPECT_EQ(statName(st[1]), "two");
    EXPECT_EQ(st[1].cbSize.QuadPart, 2u);
    EXPECT_EQ(st[1].type, DWORD(STGTY_STREAM));
    // Frozen after its first read.
    writeStream(f.root.get(), "three", "333");
    ASSERT_EQ(early->Reset(), S_OK);
    ASSERT_EQ(early->Next(3, st, &got), S_FALSE);
    EXPECT_EQ(got, 2u);
    statName(st[0]);
    statName(st[1]);

    ASSERT_EQ(f.root->EnumElements(0, nullptr, 0, en.put()), S_OK);
    EXPECT_EQ(en->Next(2, st, nullptr), STG_E_INVALIDPARAMETER);
    ASSERT_EQ(en->Next(1, st, nullptr), S_OK);
    EXPECT_EQ(statName(st[0]), "one");
    EXPECT_EQ(en->Skip(0), S_OK);
    Ref<IEnumSTATSTG> clone;
    ASSERT_EQ(en->Clone(clone.put()), S_OK);
    EXPECT_EQ(en->Skip(5), S_FALSE);
    ASSERT_EQ(clone->Next(1, st, nullptr), S_OK);
    EXPECT_EQ(statName(st[0]), "two");
    EXPECT_EQ(clone->AddRef(), 2u);
    EXPECT_EQ(clone->Release(), 1u);
    ASSERT_EQ(clone->Next(1, st, &got), S_OK);
    EXPECT_EQ(statName(st[0]), "three");
    EXPECT_EQ(f.root->EnumElements(1, nullptr, 0, en.put()), STG_E_INVALIDPARAMETER);
}

TEST(DocfileExports, ArgumentAndFileChecks) {
    TempDir dir;
    std::string path = (dir.path() / "f.cfb").string();
    IStorage* stg = reinterpret_cast<IStorage*>(1);
    EXPECT_EQ(StgCreateDocfile(path.c_str(), kRW, 1, &stg), STG_E_INVALIDPARAMETER);
    EXPECT_EQ(stg, nullptr);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(StgOpenStorage(path.c_str(), nullptr, kRW, nullptr, 0, &stg), STG_E_FILENOTFOUND);
    EXPECT_EQ(StgOpenStorage(path.c_str(), nullptr, kRW | STGM_CREATE, nullptr, 0, &stg),
              STG_E_INVALIDFLAG);
    ASSERT_EQ(StgCreateDocfile(path.c_str(), kRW, 0, &stg), S_OK);
    stg->Release();
    EXPECT_EQ(std::filesystem::file_size(path), 1536u);
    EXPECT_EQ(StgCreateDocfile(path.c_str(), kRW, 0, &stg), STG_E_FILEALREADYEXISTS);
    EXPECT_EQ(StgIsStorageFile(path.c_str()), S_OK);

    std::string sig("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    std::string old("\x0E\x11\xFC\x0D\xD0\xCF\x11\xE0", 8);
    struct Case {
        std::string bytes;
        HRESULT want;
    } cases[] = {
        {sig + std::string(10, '\0'), S_FALSE},
        {old + std::string(16, '\0'), S_OK},
        {std::string(100, 'x'), S_FALSE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StgIsStorageFile(dir.write("is", c.bytes).c_str()), c.want);
    EXPECT_EQ(StgIsStorageFile((dir.path() / "none").c_str()), STG_E_FILENOTFOUND);

    // A flat file opens as nothing, and a create with convert keeps it as CONTENTS.
    std::string flat = dir.write("flat.txt", "plain text of a flat file").string();
    EXPECT_EQ(StgOpenStorage(flat.c_str(), nullptr, kRW, nullptr, 0, &stg), STG_E_FILENOTFOUND);
    auto* lb = new CfFileLockBytes(flat.c_str(), kRW);
    ASSERT_EQ(lb->openResult(), S_OK);
    ASSERT_EQ(StgCreateDocfileOnILockBytes(lb, kRW | STGM_CONVERT, 0, &stg), STG_S_CONVERTED);
    lb->Release();
    EXPECT_EQ(readStream(stg, "CONTENTS"), "plain text of a flat file");
    stg->Release();
    std::string named = dir.write("named.txt", "converted by name").string();
    ASSERT_EQ(StgCreateDocfile(named.c_str(), kRW | STGM_CONVERT, 0, &stg), STG_S_CONVERTED);
    EXPECT_EQ(readStream(stg, "CONTENTS"), "converted by name");
    stg->Release();
    ASSERT_EQ(StgOpenStorage(flat.c_str(), nullptr, kRO, nullptr, 0, &stg), S_OK);
    STATSTG st{};
    ASSERT_EQ(stg->Stat(&st, STATFLAG_DEFAULT), S_OK);
    EXPECT_EQ(statName(st), flat);
    EXPECT_EQ(st.grfMode, kRO);
    EXPECT_EQ(readStream(stg, "CONTENTS"), "plain text of a flat file");
    stg->Release();
}

TEST(DocfileExports, TemporaryFilesLiveInTheTempDirectoryOnly) {
    TempDir tmp;
    std::string saved = getenv("TMPDIR") ? getenv("TMPDIR") : "";
    setenv("TMPDIR", tmp.str().c_str(), 1);
    IStorage* stg = nullptr;
    ASSERT_EQ(StgCreateDocfile(nullptr, kRW | STGM_DELETEONRELEASE, 0, &stg), S_OK);
    STATSTG st{};
    ASSERT_EQ(stg->Stat(&st, STATFLAG_DEFAULT), S_OK);
    std::filesystem::path p = statName(st);
    EXPECT_EQ(p.parent_path(), tmp.path());
    EXPECT_TRUE(std::filesystem::exists(p));
    writeStream(stg, "x", "y");
    stg->Release();
    EXPECT_FALSE(std::filesystem::exists(p));
    if (saved.empty())
        unsetenv("TMPDIR");
    else
        setenv("TMPDIR", saved.c_str(), 1);
}

TEST(DocfileExports, RegionLocksKeepConflictingOpenersOut) {
    auto* lb = new CfMemoryLockBytes({}, 1ull << 32, true);
    IStorage* first = nullptr;
    ASSERT_EQ(StgCreateDocfileOnILockBytes(lb, kRW | STGM_CREATE, 0, &first), S_OK);
    first->Release();
    // Read with deny-write can be opened many times, up to the 20 slots.
    std::vector<IStorage*> readers;
    for (int i = 0; i < 20; ++i) {
        IStorage* r = nullptr;
        ASSERT_EQ(StgOpenStorageOnILockBytes(lb, nullptr, STGM_READ | STGM_SHARE_DENY_WRITE,
                                             nullptr, 0, &r),
                  S_OK)
            << i;
        readers.push_back(r);
    }
    IStorage* more = nullptr;
    EXPECT_EQ(StgOpenStorageOnILockBytes(lb, nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0,
                                         &more),
              STG_E_TOOMANYOPENFILES);
    // A writer meets the readers' deny-write locks.
    EXPECT_EQ(StgOpenStorageOnILockBytes(lb, nullptr, kRW, nullptr, 0, &more), STG_E_LOCKVIOLATION);
    for (IStorage* r : readers)
        r->Release();
    lb->Release();
}

TEST(DocfileExports, ExclusionListEmptiesNamedElements) {
    MemFile f;
    writeStream(f.root.get(), "keep", "k");
    writeStream(f.root.get(), "drop", "gone");
    Ref<IStorage> sub;
    ASSERT_EQ(f.root->CreateStorage("dir", kRW, 0, 0, sub.put()), S_OK);
    writeStream(sub.get(), "inside", "i");
    sub.reset();
    f.root.reset();
    char a[] = "DROP", b[] = "dir";
    char* snb[] = {a, b, nullptr};
    IStorage* stg = nullptr;
    EXPECT_EQ(StgOpenStorageOnILockBytes(f.lb, nullptr, kRO, snb, 0, &stg), STG_E_ACCESSDENIED);
    ASSERT_EQ(StgOpenStorageOnILockBytes(f.lb, nullptr, kRW, snb, 0, &stg), S_OK);
    EXPECT_EQ(readStream(stg, "keep"), "k");
    EXPECT_EQ(readStream(stg, "drop"), "");
    ASSERT_EQ(stg->OpenStorage("dir", nullptr, kRO, nullptr, 0, sub.put()), S_OK);
    EXPECT_EQ(listNames(sub.get()), std::vector<std::string>{});
    sub.reset();
    stg->Release();
}
