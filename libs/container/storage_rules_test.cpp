// The storage, stream and enumerator rules of this library.
#include "libs/container/container_internal.h"
#include "libs/container/container_test_util.h"
#include "libs/container/engine/bento_format.h"

#include <cstring>

using namespace container::test;

namespace {

// Gives each test a new, empty container at a known path, with its root already open. Tests that
// look at the raw file through valuesNamed release root first, and those that want to see stored
// state through the interface call reopen.
class BentoFile : public ::testing::Test {
protected:
    void SetUp() override {
        path = dir.str() + "/f.bnt";
        ASSERT_EQ(StgCreateBento(path.c_str(), kCreate, 0, root.put()), S_OK);
    }
    // Releases the old root before opening, since a second open of the same file can be refused
    // while the first is alive. Storages and streams a test still holds are not released here.
    void reopen(DWORD mode = kRW) {
        root.reset();
        ASSERT_EQ(StgOpenBento(path.c_str(), nullptr, mode, nullptr, 0, root.put()), S_OK);
    }
    // Declared before root, so it is destroyed after it: the container is closed by the time the
    // directory object goes away.
    testkit::TempDir dir;
    std::string path;
    Ref<IStorage> root;
};

// Reads from the start whatever the current position is, and leaves the stream at its end.
// StreamSeekTable relies on that when it reads once more afterwards.
std::string readAll(IStream* s) {
    std::string out;
    char buf[512];
    ULONG got = 0;
    s->Seek(pgtMakeLarge(0), STREAM_SEEK_SET, nullptr);
    // Reading at the end succeeds with a count of zero, so the result code alone would never end
    // the loop.
    while (SUCCEEDED(s->Read(buf, sizeof buf, &got)) && got)
        out.append(buf, got);
    return out;
}

// Values of the file by property name, through the format decoder.
std::vector<std::string> valuesNamed(const std::string& path, const std::string& property) {
    // Works on the bytes on disk, so the container has to be released before the call or its
    // latest state may not be there yet.
    std::string f = slurp(path);
    bento::Label l;
    uint8_t magic[8];
    // The label is the last 24 bytes of the file: 8 of magic, four 2-byte fields, then the 4-byte
    // offset and size of the table of contents, 8 + 4 * 2 + 2 * 4 = 24. The fields are copied one
    // by one, so padding in the struct doesn't matter.
    std::memcpy(magic, f.data() + f.size() - 24, 8);
    std::memcpy(&l.flags, f.data() + f.size() - 16, 2);
    std::memcpy(&l.bufferSize, f.data() + f.size() - 14, 2);
    std::memcpy(&l.major, f.data() + f.size() - 12, 2);
    std::memcpy(&l.minor, f.data() + f.size() - 10, 2);
    std::memcpy(&l.tocOffset, f.data() + f.size() - 8, 4);
    std::memcpy(&l.tocSize, f.data() + f.size() - 4, 4);
    EXPECT_TRUE(bento::acceptLabel(magic, l));
    bento::Toc toc;
    // tocOffset counts from the start of the file, so it is added to the buffer's first byte.
    EXPECT_TRUE(bento::parseToc(reinterpret_cast<const uint8_t*>(f.data()) + l.tocOffset, l.tocSize,
                                l, l.tocOffset, toc));
    // A value is either held in the table of contents itself or spread over segments of the file.
    // Segments are joined in list order to give the whole value.
    auto bytesOf = [&](const bento::Value& v) {
        if (v.immediate)
            return std::string(reinterpret_cast<const char*>(v.immediateBytes), v.immediateLength);
        std::string out;
        for (const bento::Segment& s : v.segments)
            out += f.substr(s.offset, s.length);
        return out;
    };
    // A property's name is stored as a value of an object whose id is the property id. The first
    // pass finds that id, the second collects the values; id stays 0 when no object bears the
    // name.
    uint32_t id = 0;
    // The stored name includes its terminating zero, so the zero is added to the name being looked
    // for.
    for (auto& [oid, o] : toc.objects)
        for (auto& p : o.properties)
            if (p.id == bento::kGlobalPropertyName && bytesOf(p.values[0]) == property + '\0')
                id = oid;
    std::vector<std::string> out;
    // Values from all objects go into one list, so its size tells how many elements carry the
    // property, as long as each has one value.
    for (auto& [oid, o] : toc.objects)
        for (auto& p : o.properties)
            if (p.id == id)
                for (auto& v : p.values)
                    out.push_back(bytesOf(v));
    return out;
}

} // namespace

TEST_F(BentoFile, EmptyRootHoldsItsOwnRecordOnly) {
    // Releasing the root closes the file, so valuesNamed sees the finished label and table of
    // contents.
    root.reset();
    auto dirs = valuesNamed(path, "OleRootStorage");
    ASSERT_EQ(dirs.size(), 1u);
    ASSERT_EQ(dirs[0].size(), 204u);
    uint32_t f1, f2, type;
    // The fields are read at fixed byte offsets, so this test pins the stored layout: a changed
    // record size or a shifted field breaks files already written.
    std::memcpy(&type, dirs[0].data() + 180, 4);
    std::memcpy(&f1, dirs[0].data() + 188, 4);
    std::memcpy(&f2, dirs[0].data() + 192, 4);
    EXPECT_EQ(type, 1u);
    EXPECT_EQ(f1, 0x00010000u);
    EXPECT_EQ(f2, 0x000D0005u);
    // The path ends in "f.bnt". Its second character sits at byte 2, so each character of the
    // stored name takes two bytes, low byte first.
    EXPECT_EQ(dirs[0][0], 'f'); // the file-name part of the path
    EXPECT_EQ(dirs[0][2], '.');
}

TEST_F(BentoFile, EmptiedSubStorageKeepsAnEmptyDirectory) {
    {
        Ref<IStorage> s;
        ASSERT_EQ(root->CreateStorage("s", kCreate, 0, 0, s.put()), S_OK);
        ASSERT_EQ(writeStream(s.get(), "only", "x"), S_OK);
        ASSERT_EQ(s->DestroyElement("only"), S_OK);
    }
    root.reset();
    auto dirs = valuesNamed(path, "OleStorage");
    // One value of length zero is expected, not a missing value: an emptied storage must still be
    // told apart from one that was never there.
    ASSERT_EQ(dirs.size(), 1u);
    EXPECT_EQ(dirs[0].size(), 0u);
    reopen();
    Ref<IStorage> s;
    ASSERT_EQ(root->OpenStorage("s", nullptr, kRW, nullptr, 0, s.put()), S_OK);
    EXPECT_TRUE(listNames(s.get()).empty());
}

TEST_F(BentoFile, DestroyedElementsLeaveNoObjectsBehind) {
    ASSERT_EQ(writeStream(root.get(), "a", std::string(100, 'a')), S_OK);
    {
        Ref<IStorage> s;
        ASSERT_EQ(root->CreateStorage("s", kCreate, 0, 0, s.put()), S_OK);
        // Gives "s" a child, so destroying "s" has to remove the objects of "b" as well, not just
        // its own entry.
        ASSERT_EQ(writeStream(s.get(), "b", "bbbbbbbb"), S_OK);
    }
    ASSERT_EQ(root->DestroyElement("a"), S_OK);
    ASSERT_EQ(root->DestroyElement("s"), S_OK);
    root.reset();
    // Looks in the raw file because a listing through the interface would not show objects that
    // were merely cut off from their parent.
    EXPECT_TRUE(valuesNamed(path, "OleStream").empty());
    EXPECT_TRUE(valuesNamed(path, "OleStorage").empty());
}

TEST_F(BentoFile, NameRules) {
    Ref<IStream> s;
    // The longest name allowed is 31 characters; 32 is the first length refused.
    std::string n31(31, 'n'), n32(32, 'n');
    EXPECT_EQ(root->CreateStream(n31.c_str(), kCreate, 0, 0, s.put()), S_OK);
    for (const char* bad : {n32.c_str(), "a\\b", "a/b", "a:b", "a!b"})
        EXPECT_EQ(root->CreateStream(bad, kCreate, 0, 0, s.put()), STG_E_INVALIDNAME) << bad;
    // Names differ by case: the second write must make a new stream and leave the content of the
    // first alone.
    ASSERT_EQ(writeStream(root.get(), "Abc", "upper"), S_OK);
    ASSERT_EQ(writeStream(root.get(), "abc", "lower"), S_OK);
    EXPECT_EQ(readStream(root.get(), "Abc"), "upper");
    EXPECT_EQ(readStream(root.get(), "abc"), "lower");
}

TEST_F(BentoFile, CreateOpenAndModeAnswers) {
    ASSERT_EQ(writeStream(root.get(), "s", "old"), S_OK);
    Ref<IStream> st;
    Ref<IStorage> sg;
    // The calls run while the array is being filled, from top to bottom, and the loop below only
    // compares. A row can therefore depend on what earlier rows left behind, and all of them need
    // "s" to exist.
    struct Case {
        const char* what;
        HRESULT got;
        HRESULT want;
    } cases[] = {
        {"create existing", root->CreateStream("s", kRW, 0, 0, st.put()), STG_E_FILEALREADYEXISTS},
        {"open with create", root->OpenStream("s", nullptr, 0x1010, 0, st.put()),
         STG_E_INVALIDFUNCTION},
        {"transacted stream", root->CreateStream("t", kCreate | STGM_TRANSACTED, 0, 0, st.put()),
         STG_E_INVALIDFUNCTION},
        {"deny none write", root->CreateStream("t", STGM_READWRITE | 0x40, 0, 0, st.put()),
         STG_E_INVALIDFLAG},
        {"stat flag 2",
         [&] {
             // Stat needs somewhere to write, so the call is wrapped in a lambda that supplies a
             // local structure and hands back only the result.
             STATSTG x;
             return root->Stat(&x, 2);
         }(),
         STG_E_INVALIDFLAG},
        {"move onto itself as copy", root->MoveElementTo("s", root.get(), "s", STGMOVE_COPY), S_OK},
        {"move onto itself", root->MoveElementTo("s", root.get(), "s", STGMOVE_MOVE),
         STG_E_FILEALREADYEXISTS},
        {"move flag 2", root->MoveElementTo("s", root.get(), "u", 2), STG_E_INVALIDFLAG},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want) << c.what;
    // With the create flag an existing stream is replaced: "old" is gone and the new stream is
    // empty, where the kRW row above was refused.
    ASSERT_EQ(root->CreateStream("s", kCreate, 0, 0, st.put()), S_OK);
    st.reset();
    EXPECT_EQ(readStream(root.get(), "s"), "");

    // In a read-only container the answers differ by call: creating an element fails on its mode
    // flags, while destroying and committing fail for lack of access.
    reopen(kRO);
    EXPECT_EQ(root->CreateStream("n", kCreate, 0, 0, st.put()), STG_E_INVALIDFLAG);
    EXPECT_EQ(root->CreateStorage("n", kCreate, 0, 0, sg.put()), STG_E_INVALIDFLAG);
    EXPECT_EQ(root->DestroyElement("s"), STG_E_ACCESSDENIED);
    EXPECT_EQ(root->Commit(0), STG_E_ACCESSDENIED);
}

TEST_F(BentoFile, OpenElementsCannotBeRenamedAndDestroyedOnesAreGone) {
    ASSERT_EQ(writeStream(root.get(), "s", "data"), S_OK);
    Ref<IStream> st;
    ASSERT_EQ(root->OpenStream("s", nullptr, kRW, 0, st.put()), S_OK);
    // The open stream st blocks changes to its entry, both a new name and new times.
    EXPECT_EQ(root->RenameElement("s", "t"), STG_E_ACCESSDENIED);
    EXPECT_EQ(root->SetElementTimes("s", nullptr, nullptr, nullptr), STG_E_ACCESSDENIED);
    // Unlike renaming, destroying is allowed while the element is open. The handle survives, but
    // each use of it shown here answers STG_E_REVERTED.
    ASSERT_EQ(root->DestroyElement("s"), S_OK);
    char b[4];
    ULONG got = 7;
    EXPECT_EQ(st->Read(b, 4, &got), STG_E_REVERTED);
    Ref<IStorage> sub;
    ASSERT_EQ(root->CreateStorage("d", kCreate, 0, 0, sub.put()), S_OK);
    ASSERT_EQ(root->DestroyElement("d"), S_OK);
    // The same rule for a storage: sub still exists as an object, but nothing can be created in it
    // once its parent has destroyed it.
    EXPECT_EQ(sub->CreateStream("x", kCreate, 0, 0, st.put()), STG_E_REVERTED);
    // The same call was denied above because "s" was open. Now the name itself is gone, and that
    // is what is reported even though st was never released by hand.
    EXPECT_EQ(root->RenameElement("s", "t"), STG_E_FILENOTFOUND);
}

TEST_F(BentoFile, ConvertMovesAStreamIntoContents) {
    ASSERT_EQ(writeStream(root.get(), "x", "old bytes"), S_OK);
    Ref<IStorage> s;
    // The answer is a success code other than S_OK, so callers that compare with S_OK would take a
    // conversion for a failure.
    ASSERT_EQ(root->CreateStorage("x", kCreate | STGM_CONVERT, 0, 0, s.put()), STG_S_CONVERTED);
    EXPECT_EQ(readStream(s.get(), "CONTENTS"), "old bytes");
    s.reset();
    // The slash marks a storage. A single entry shows that the stream "x" was replaced and doesn't
    // remain beside the storage of the same name.
    EXPECT_EQ(listNames(root.get()), std::vector<std::string>{"x/"});
}

TEST_F(BentoFile, ClassStateBitsAndTimes) {
    const CLSID cls = {0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    Ref<IStorage> s;
    ASSERT_EQ(root->CreateStorage("s", kCreate, 0, 0, s.put()), S_OK);
    ASSERT_EQ(s->SetClass(cls), S_OK);
    // The second argument is a mask: only bits set in it change. Starting from 0, 0xF0 & 0x30
    // leaves 0x30, which is the value expected after reopening.
    ASSERT_EQ(s->SetStateBits(0xF0, 0x30), S_OK);
    // Must come before SetElementTimes, which refuses an element that is still open.
    s.reset();
    FILETIME t = {111, 222};
    ASSERT_EQ(root->SetElementTimes("s", &t, nullptr, nullptr), S_OK);
    reopen(kRO);
    ASSERT_EQ(root->OpenStorage("s", nullptr, kRO, nullptr, 0, s.put()), S_OK);
    STATSTG st;
    ASSERT_EQ(s->Stat(&st, STATFLAG_DEFAULT), S_OK);
    EXPECT_EQ(takeName(st), "s");
    EXPECT_TRUE(st.clsid == cls);
    EXPECT_EQ(st.grfStateBits, 0x30u);
    EXPECT_EQ(st.ctime.dwLowDateTime, 111u);
    EXPECT_EQ(st.ctime.dwHighDateTime, 222u);
    // Only the creation time was passed. The null pointers for the other times must not clear
    // them, so the modification time is still set.
    EXPECT_NE(st.mtime.dwHighDateTime, 0u);
    ASSERT_EQ(root->Stat(&st, STATFLAG_DEFAULT), S_OK);
    EXPECT_EQ(takeName(st), path); // a root gives its full path
}

TEST_F(BentoFile, StreamSeekTable) {
    Ref<IStream> s;
    ASSERT_EQ(root->CreateStream("s", kCreate, 0, 0, s.put()), S_OK);
    ASSERT_EQ(s->Write("0123456789", 10, nullptr), S_OK);
    // Each row moves on from the position the row before it left: 3, then 3 + 2 = 5, then 10 - 1 =
    // 9. The four failing rows must leave 9 untouched, and the last may go past the end, to 100.
    struct Case {
        LONGLONG move;
        DWORD origin;
        HRESULT want;
        ULONGLONG at;
    } cases[] = {
        {3, STREAM_SEEK_SET, S_OK, 3},
        {2, STREAM_SEEK_CUR, S_OK, 5},
        {-1, STREAM_SEEK_END, S_OK, 9},
        {-10, STREAM_SEEK_CUR, STG_E_INVALIDFUNCTION, 9},
        {1, 3, STG_E_INVALIDFUNCTION, 9},
        {LONGLONG(1) << 32, STREAM_SEEK_SET, STG_E_INVALIDFUNCTION, 9},
        {0xFFFFFFFFLL, STREAM_SEEK_CUR, STG_E_INVALIDFUNCTION, 9},
        {100, STREAM_SEEK_SET, S_OK, 100},
    };
    for (const Case& c : cases) {
        // Starts with a value no row expects, which shows that a failed Seek also writes the
        // current position.
        ULARGE_INTEGER at = pgtMakeUlarge(12345);
        EXPECT_EQ(s->Seek(pgtMakeLarge(c.move), c.origin, &at), c.want) << c.move;
        EXPECT_EQ(at.QuadPart, c.at) << c.move;
    }
    // Writing past the end fills the gap with zeros.
    ASSERT_EQ(s->Write("!", 1, nullptr), S_OK);
    std::string all = readAll(s.get());
    // Ten digits, 90 zero bytes for positions 10 to 99, and the "!" at 100 make 101. The seek
    // alone didn't grow the stream; the write did.
    ASSERT_EQ(all.size(), 101u);
    EXPECT_EQ(all.substr(0, 10), "0123456789");
    EXPECT_EQ(all.substr(10, 90), std::string(90, '\0'));
    EXPECT_EQ(all[100], '!');
    char b[8];
    ULONG got = 9;
    // readAll left the position at the end. Reading there is a success with a count of zero, not
    // S_FALSE or an error.
    EXPECT_EQ(s->Read(b, 8, &got), S_OK);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(s->LockRegion(pgtMakeUlarge(0), pgtMakeUlarge(1), LOCK_WRITE), STG_E_INVALIDFUNCTION);
    ASSERT_EQ(s->SetSize(pgtMakeUlarge(4)), S_OK);
    EXPECT_EQ(readAll(s.get()), "0123");
    // Growing again must give zeros, not the "45" that stood there before the cut to four bytes.
    ASSERT_EQ(s->SetSize(pgtMakeUlarge(6)), S_OK);
    // The length is given because the literal holds zeros, which would otherwise end the string
    // after "0123".
    EXPECT_EQ(readAll(s.get()), std::string("0123\0\0", 6));
}

TEST_F(BentoFile, ClonesAndCopyOntoTheSameStream) {
    Ref<IStream> s, c;
    ASSERT_EQ(root->CreateStream("s", kCreate, 0, 0, s.put()), S_OK);
    ASSERT_EQ(s->Write("abcdefgh", 8, nullptr), S_OK);
    ASSERT_EQ(s->Seek(pgtMakeLarge(2), STREAM_SEEK_SET, nullptr), S_OK);
    // The clone starts at the position of the original, 2, and moves by itself from then on: it
    // reads "cd", yet the original still reads "c" next.
    ASSERT_EQ(s->Clone(c.put()), S_OK);
    char b[3] = {};
    ASSERT_EQ(c->Read(b, 2, nullptr), S_OK);
    EXPECT_EQ(std::string(b, 2), "cd");
    ASSERT_EQ(s->Read(b, 1, nullptr), S_OK);
    EXPECT_EQ(b[0], 'c');
    // Copy 4 bytes from position 0 onto position 2 of the same stream.
    ASSERT_EQ(s->Seek(pgtMakeLarge(0), STREAM_SEEK_SET, nullptr), S_OK);
    ASSERT_EQ(c->Seek(pgtMakeLarge(2), STREAM_SEEK_SET, nullptr), S_OK);
    ULARGE_INTEGER r, w;
    // Source and target ranges overlap. "abcd" has to arrive unchanged at position 2, giving "ab"
    // + "abcd" + "gh"; copying byte by byte from the front would reread its own output and give
    // "abababgh".
    ASSERT_EQ(s->CopyTo(c.get(), pgtMakeUlarge(4), &r, &w), S_OK);
    EXPECT_EQ(r.QuadPart, 4u);
    EXPECT_EQ(w.QuadPart, 4u);
    EXPECT_EQ(readAll(s.get()), "ababcdgh");
}

TEST_F(BentoFile, EnumeratorSnapshots) {
    Ref<IEnumSTATSTG> e;
    STATSTG st[10];
    ULONG fetched = 77;
    ASSERT_EQ(root->EnumElements(0, nullptr, 0, e.put()), S_OK);
    EXPECT_EQ(e->Next(1, st, &fetched), S_FALSE);
    // With nothing to return, the count isn't written at all, so callers can't rely on it being
    // zero here.
    EXPECT_EQ(fetched, 77u);
    for (const char* n : {"one", "two", "three"})
        ASSERT_EQ(writeStream(root.get(), n, n), S_OK);
    EXPECT_EQ(e->Next(1, st, &fetched), S_FALSE); // still the old snapshot
    // Reset takes a new snapshot as well as going back to the start; only now do the three streams
    // show up, in the order they were created.
    ASSERT_EQ(e->Reset(), S_OK);
    ASSERT_EQ(e->Next(1, st, &fetched), S_OK);
    EXPECT_EQ(takeName(st[0]), "one");
    Ref<IEnumSTATSTG> c;
    // The clone carries over the position, so it goes on with "two" and not with "one".
    ASSERT_EQ(e->Clone(c.put()), S_OK);
    // Fills the array with a pattern, so the checks on entries 2 and 9 prove that Next clears the
    // slots it has no element for.
    std::memset(st, 0xAB, sizeof st);
    ASSERT_EQ(c->Next(10, st, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 2u);
    EXPECT_EQ(takeName(st[0]), "two");
    EXPECT_EQ(st[0].cbSize.QuadPart, 3u);
    EXPECT_EQ(takeName(st[1]), "three");
    EXPECT_EQ(st[2].pwcsName, nullptr);
    EXPECT_EQ(st[9].type, 0u);
    // The original still has two elements left. Skipping five runs off the end, and the Next below
    // confirms that they were used up.
    EXPECT_EQ(e->Skip(5), S_FALSE);
    root.reset(); // the enumerator keeps working on its own snapshot
    EXPECT_EQ(e->Next(1, st, &fetched), S_FALSE);
}

TEST(ContainerExports, ArgumentAndFileChecks) {
    testkit::TempDir dir;
    std::string p = dir.str() + "/x.bnt", text = dir.str() + "/plain.txt";
    spit(text, "just some text, no container");
    Ref<IStorage> s;
    // Leaves a finished container at p, closed again, for the rows below that need an existing
    // file.
    ASSERT_EQ(StgCreateBento(p.c_str(), kCreate, 0, s.put()), S_OK);
    s.reset();
    // As the array is filled, the calls run in the order listed. Most are meant to fail, and one
    // storage pointer serves them all.
    struct Case {
        const char* what;
        HRESULT got;
        HRESULT want;
    } cases[] = {
        {"create over existing", StgCreateBento(p.c_str(), kRW, 0, s.put()),
         STG_E_FILEALREADYEXISTS},
        {"open with create", StgOpenBento(p.c_str(), nullptr, kCreate, nullptr, 0, s.put()),
         STG_E_INVALIDFLAG},
        {"shared writer exclusive", StgOpenBento(p.c_str(), nullptr, 0x12, nullptr, 1, s.put()),
         STG_E_INVALIDFLAG},
        {"open missing", StgOpenBento((p + "z").c_str(), nullptr, kRO, nullptr, 0, s.put()),
         STG_E_FILENOTFOUND},
        {"open in missing dir", StgOpenBento("/no/such/dir/f", nullptr, kRO, nullptr, 0, s.put()),
         STG_E_PATHNOTFOUND},
        {"open empty name", StgOpenBento("", nullptr, kRO, nullptr, 0, s.put()),
         STG_E_PATHNOTFOUND},
        {"null out", StgCreateBento(p.c_str(), kCreate, 0, nullptr), STG_E_INVALIDPOINTER},
        {"priority mode", StgCreateBento(p.c_str(), kCreate | STGM_PRIORITY, 0, s.put()),
         STG_E_INVALIDFLAG},
        {"is storage: text", StgIsStorageBento(text.c_str()), S_FALSE},
        {"is storage: missing", StgIsStorageBento((p + "z").c_str()), STG_E_FILENOTFOUND},
        {"is storage: ours", StgIsStorageBento(p.c_str()), S_OK},
        {"open text", StgOpenBento(text.c_str(), nullptr, kRO, nullptr, 0, s.put()), BEN_E_CORRUPT},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want) << c.what;
    // A refused create or open must not hand out an object.
    EXPECT_FALSE(s);
    // The last argument is 1 as in the refused row above; only the mode differs, 0x22 in place of
    // 0x12, and that makes it acceptable.
    ASSERT_EQ(StgOpenBento(p.c_str(), nullptr, 0x22, nullptr, 1, s.put()), S_OK);
    s.reset();
    ASSERT_EQ(StgCreateBento(p.c_str(), kCreate, 0, s.put()), S_OK); // replaced
    EXPECT_TRUE(listNames(s.get()).empty());
}

TEST(ContainerExports, FileTimesAndClass) {
    testkit::TempDir dir;
    std::string p = dir.str() + "/x.bnt", text = dir.str() + "/plain.txt";
    spit(text, "text");
    const CLSID cls = {0xABCDEF01, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    {
        Ref<IStorage> s;
        ASSERT_EQ(StgCreateBento(p.c_str(), kCreate, 0, s.put()), S_OK);
        ASSERT_EQ(s->SetClass(cls), S_OK);
    }
    CLSID got = {};
    // Also leaves a real class in got, so the failing call below can show that it resets the
    // result to CLSID_NULL.
    EXPECT_EQ(GetClassBento(p.c_str(), &got), S_OK);
    EXPECT_TRUE(got == cls);
    EXPECT_TRUE(FAILED(GetClassBento(text.c_str(), &got)));
    EXPECT_TRUE(got == CLSID_NULL);
    FILETIME when = {0x12345600, 0x01D00000};
    ASSERT_EQ(StgSetTimesBento(p.c_str(), nullptr, nullptr, &when), S_OK);
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(p.c_str(), &fd);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    FindClose(h);
    // Only the high half is compared, so a file system that rounds times more coarsely doesn't
    // upset the test.
    EXPECT_EQ(fd.ftLastWriteTime.dwHighDateTime, when.dwHighDateTime);
    // A file that is no container gives S_FALSE, which still passes SUCCEEDED, so the two outcomes
    // can only be told apart by the exact code.
    EXPECT_EQ(StgSetTimesBento(text.c_str(), nullptr, nullptr, &when), S_FALSE);
}

TEST(ContainerExports, ConvertWrapsAPlainFile) {
    testkit::TempDir dir;
    std::string p = dir.str() + "/plain.dat";
    std::string bytes(40000, '\0');
    // The pattern repeats every 256 bytes, since 7 is odd, so data that is cut or shifted by
    // another amount won't match.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7);
    spit(p, bytes);
    Ref<IStorage> s;
    // Converting a whole file answers plain S_OK, unlike converting a stream inside a container,
    // which answers STG_S_CONVERTED.
    ASSERT_EQ(StgCreateBento(p.c_str(), kCreate | STGM_CONVERT, 0, s.put()), S_OK);
    EXPECT_EQ(readStream(s.get(), "CONTENTS"), bytes);
    EXPECT_EQ(listNames(s.get()), std::vector<std::string>{"CONTENTS"});
}

TEST(ContainerExports, TemporaryContainerGoesOnRelease) {
    Ref<IStorage> s;
    ASSERT_EQ(StgCreateBento(nullptr, kCreate | STGM_DELETEONRELEASE, 0, s.put()), S_OK);
    STATSTG st;
    ASSERT_EQ(s->Stat(&st, STATFLAG_DEFAULT), S_OK);
    // No name was given, so Stat is how the test learns which file was made. It has to ask now,
    // while the storage is alive.
    std::string name = takeName(st);
    EXPECT_NE(name.find("~DF"), std::string::npos) << name;
    ASSERT_EQ(writeStream(s.get(), "x", "y"), S_OK);
    // The file must be seen to exist first; otherwise its absence after the release would prove
    // nothing.
    EXPECT_NE(GetFileAttributesA(name.c_str()), INVALID_FILE_ATTRIBUTES);
    s.reset();
    EXPECT_EQ(GetFileAttributesA(name.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(ContainerExports, ReadOnlyOpenKeepsOthersOut) {
    testkit::TempDir dir;
    std::string p = dir.str() + "/x.bnt";
    Ref<IStorage> a, b;
    ASSERT_EQ(StgCreateBento(p.c_str(), kCreate, 0, a.put()), S_OK);
    a.reset();
    ASSERT_EQ(StgOpenBento(p.c_str(), nullptr, kRO, nullptr, 0, a.put()), S_OK);
    // Even two read-only opens exclude each other with this mode. The hold ends with the first
    // storage, so the same call succeeds after the reset.
    EXPECT_EQ(StgOpenBento(p.c_str(), nullptr, kRO, nullptr, 0, b.put()), STG_E_SHAREVIOLATION);
    a.reset();
    EXPECT_EQ(StgOpenBento(p.c_str(), nullptr, kRO, nullptr, 0, b.put()), S_OK);
}

TEST(ContainerFailures, StatusAndWin32Tables) {
    // The fallback is returned for a status with no mapping, as 5000 shows. Most rows pass S_OK as
    // fallback, so a lost mapping shows up as a success where an error is wanted. A status that is
    // already a storage error, such as 0x80030070, comes through unchanged.
    struct Case {
        int status;
        HRESULT fallback, want;
    } statuses[] = {
        {1000, STG_E_WRITEFAULT, S_OK},
        {5000, STG_E_WRITEFAULT, STG_E_WRITEFAULT},
        {int(0x80030070u), STG_E_READFAULT, STG_E_MEDIUMFULL},
        {0, S_OK, BEN_E_CORRUPT},
        {13, S_OK, STG_E_READFAULT},
        {3, S_OK, STG_E_INVALIDFUNCTION},
        {62, S_OK, STG_E_ACCESSDENIED},
        {1001, S_OK, STG_E_FILENOTFOUND},
        {1004, S_OK, STG_E_INSUFFICIENTMEMORY},
        {1009, S_OK, STG_E_SEEKERROR},
        {1012, S_OK, STG_E_READFAULT},
        {1018, S_OK, STG_E_WRITEFAULT},
        {1019, S_OK, STG_E_INVALIDNAME},
    };
    for (const Case& c : statuses)
        EXPECT_EQ(BenMapStatus(c.status, c.fallback), c.want) << c.status;
    // Codes without a mapping of their own take two forms here: 17 is 0x11 and gives 0x80000011,
    // while 259 is 0x103 and gives 0x80030103. An error of 0 still has to give a failure.
    struct W {
        DWORD error;
        HRESULT want;
    } win32[] = {
        {0, STG_E_MEDIUMFULL},       {18, STG_E_MEDIUMFULL},        {2, STG_E_FILENOTFOUND},
        {32, STG_E_SHAREVIOLATION},  {80, STG_E_FILEALREADYEXISTS}, {17, HRESULT(0x80000011u)},
        {259, HRESULT(0x80030103u)},
    };
    for (const W& w : win32)
        EXPECT_EQ(BenMapWin32(w.error), w.want) << w.error;
    // Errors from a file search have a mapping of their own, in which 3 counts as a missing file.
    EXPECT_EQ(BenMapFindError(53), STG_E_INVALIDNAME);
    EXPECT_EQ(BenMapFindError(3), STG_E_FILENOTFOUND);
}

// Each file handler fails in turn; what the caller sees is its mapped number.
TEST(ContainerFailures, EveryHandlerFailureReachesTheCaller) {
    testkit::TempDir dir;
    std::string p = dir.str() + "/h.bnt";
    {
        Ref<IStorage> s;
        ASSERT_EQ(StgCreateBento(p.c_str(), kCreate, 0, s.put()), S_OK);
        ASSERT_EQ(writeStream(s.get(), "data", std::string(300, 'd')), S_OK);
    }
    struct Case {
        int handler;
        HRESULT want;
    } cases[] = {
        {1001, STG_E_FILENOTFOUND},
        {1005, STG_E_SEEKERROR},
        {1007, STG_E_READFAULT},
        {1011, STG_E_READFAULT},
        {1012, STG_E_READFAULT},
        // A reference that cannot be followed means the element is not there.
        {1017, STG_E_FILENOTFOUND},
    };
    for (const Case& c : cases) {
        Ref<IStorage> s;
        // Set before the open, because some handlers are first used there. The steps below then
        // run on until one of them fails, and hr keeps that first failure.
        BenFailHandlerForTests(c.handler, 1);
        HRESULT hr = StgOpenBento(p.c_str(), nullptr, kRO, nullptr, 0, s.put());
        Ref<IStream> st;
        if (SUCCEEDED(hr)) // handlers not used by the open fail on the read
            hr = s->OpenStream("data", nullptr, kRO, 0, st.put());
        char buf[300];
        if (SUCCEEDED(hr))
            hr = st->Read(buf, sizeof buf, nullptr);
        // Switched off before s and st go out of scope, so neither their release nor the next case
        // meets the failure.
        BenFailHandlerForTests(0, 0);
        EXPECT_EQ(hr, c.want) << c.handler;
    }
    struct Writing {
        int handler;
        HRESULT want;
    } writes[] = {{1008, STG_E_WRITEFAULT},
                  {1013, STG_E_WRITEFAULT},
                  {1003, STG_E_WRITEFAULT},
                  {1018, STG_E_WRITEFAULT}};
    for (const Writing& c : writes) {
        Ref<IStorage> s;
        ASSERT_EQ(StgOpenBento(p.c_str(), nullptr, kRW, nullptr, 0, s.put()), S_OK);
        // Set only after the open has succeeded, so the failure falls on the write or the commit.
        BenFailHandlerForTests(c.handler, 1);
        HRESULT hr = writeStream(s.get(), "more", "m");
        // A write may succeed and the handler only be reached when the container is committed, so
        // both results count.
        if (SUCCEEDED(hr))
            hr = s->Commit(STGC_DEFAULT);
        BenFailHandlerForTests(0, 0);
        EXPECT_EQ(hr, c.want) << c.handler;
    }
    Ref<IStorage> s;
    ASSERT_EQ(StgOpenBento(p.c_str(), nullptr, kRO, nullptr, 0, s.put()), S_OK);
    // After four failed attempts to write, the content stored at the start must still be readable
    // in full.
    EXPECT_EQ(readStream(s.get(), "data"), std::string(300, 'd'));
}

TEST(ContainerEngine, LoadedFromTheLibraryDirectoryOnly) {
    testkit::TempDir dir;
    std::string p = dir.str() + "/x.bnt";
    // An engine elsewhere is never used: without one beside the library no
    // session can start.
    bentoeng::SetDirectoryForTests(dir.str().c_str());
    Ref<IStorage> s;
    EXPECT_EQ(StgCreateBento(p.c_str(), kCreate, 0, s.put()), E_OUTOFMEMORY);
    // Starts as OK, so the mapped result below proves that NewObject wrote a failure status as
    // well as returning the -1 handle.
    int st = CM_STATUS_OK;
    EXPECT_EQ(bentoeng::NewObject(&st, 1), CMHandle(-1));
    EXPECT_EQ(BenMapStatus(st, S_OK), STG_E_INVALIDFUNCTION);
    // Null brings back the normal directory. The create that follows shows that an earlier failure
    // to load isn't remembered.
    bentoeng::SetDirectoryForTests(nullptr);
    EXPECT_EQ(StgCreateBento(p.c_str(), kCreate, 0, s.put()), S_OK);
    // The last session's end unloads the engine; the next call loads it again.
    s.reset();
    EXPECT_EQ(StgOpenBento(p.c_str(), nullptr, kRO, nullptr, 0, s.put()), S_OK);
}
