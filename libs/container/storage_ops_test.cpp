// Storage and stream operations through one table, run over both kinds of
// container: ours and the compound file.
#include "libs/container/container_test_util.h"

#include <functional>

using namespace container::test;

namespace {

// Pairs a container kind with its create and open calls, cut down to one shared signature so the
// same test can drive both. The adapters in kKinds capture nothing, which is what lets them
// convert to plain function pointers.
struct Kind {
    const char* name;
    HRESULT (*create)(const char*, DWORD, IStorage**);
    HRESULT (*open)(const char*, DWORD, IStorage**);
};

const Kind kKinds[] = {
    {"bento", [](const char* p, DWORD m, IStorage** o) { return StgCreateBento(p, m, 0, o); },
     [](const char* p, DWORD m, IStorage** o) {
         return StgOpenBento(p, nullptr, m, nullptr, 0, o);
     }},
    {"compound", [](const char* p, DWORD m, IStorage** o) { return StgCreateDocfile(p, m, 0, o); },
     [](const char* p, DWORD m, IStorage** o) {
         return StgOpenStorage(p, nullptr, m, nullptr, 0, o);
     }},
};

// Opens the sub-storage afresh and releases it on return, so no handle to it is left open for the
// table rows that follow. The storage must already exist, or the open's error is returned.
HRESULT streamIn(IStorage* root, const char* storage, const char* name, const std::string& data) {
    Ref<IStorage> s;
    HRESULT hr = root->OpenStorage(storage, nullptr, kRW, nullptr, 0, s.put());
    return FAILED(hr) ? hr : writeStream(s.get(), name, data);
}

// Folds the size, name and type checks into one HRESULT so that a Stat check fits the table. A
// mismatch gives E_FAIL, while a stream that can't be opened keeps its own error.
HRESULT statSize(IStorage* root, const char* name, ULONGLONG want) {
    Ref<IStream> s;
    HRESULT hr = root->OpenStream(name, nullptr, kRO, 0, s.put());
    if (FAILED(hr))
        return hr;
    STATSTG st;
    hr = s->Stat(&st, STATFLAG_DEFAULT);
    std::string n = takeName(st);
    return SUCCEEDED(hr) && st.cbSize.QuadPart == want && n == name && st.type == STGTY_STREAM
               ? S_OK
               : E_FAIL;
}

// One table row: run gets the root storage, and its result must equal want exactly, so a different
// success code also counts as a mismatch.
struct Op {
    const char* what;
    std::function<HRESULT(IStorage*)> run;
    HRESULT want;
};

// The rows form one script and depend on their order: "a" must exist before it is renamed to "b",
// and "s" before anything is written into it. The table is built once and serves both kinds, so
// rows keep no state outside the container.
const std::vector<Op>& ops() {
    static const std::vector<Op> table = {
        {"create a", [](IStorage* r) { return writeStream(r, "a", "alpha"); }, S_OK},
        {"create a again without create",
         [](IStorage* r) {
             Ref<IStream> s;
             // kRW carries no create flag, so the existing "a" has to be reported and left as it
             // is.
             return r->CreateStream("a", kRW, 0, 0, s.put());
         },
         STG_E_FILEALREADYEXISTS},
        {"create storage s",
         [](IStorage* r) {
             Ref<IStorage> s;
             return r->CreateStorage("s", kCreate, 0, 0, s.put());
         },
         S_OK},
        {"write s/in", [](IStorage* r) { return streamIn(r, "s", "in", "inner"); }, S_OK},
        {"open missing stream",
         [](IStorage* r) {
             Ref<IStream> s;
             return r->OpenStream("missing", nullptr, kRW, 0, s.put());
         },
         STG_E_FILENOTFOUND},
        {"open a stream as storage",
         [](IStorage* r) {
             Ref<IStorage> s;
             // "a" exists, but as a stream. Asking for it as a storage has to look the same as
             // asking for a missing name.
             return r->OpenStorage("a", nullptr, kRW, nullptr, 0, s.put());
         },
         STG_E_FILENOTFOUND},
        {"stat a", [](IStorage* r) { return statSize(r, "a", 5); }, S_OK},
        {"rename a to b", [](IStorage* r) { return r->RenameElement("a", "b"); }, S_OK},
        {"rename missing", [](IStorage* r) { return r->RenameElement("zz", "y"); },
         STG_E_FILENOTFOUND},
        {"destroy missing", [](IStorage* r) { return r->DestroyElement("zz"); },
         STG_E_FILENOTFOUND},
        {"create and destroy gone",
         [](IStorage* r) {
             // 5000 bytes is above the 4096-byte limit under which a compound file keeps streams
             // in its mini stream, so this row covers ordinary sectors there.
             HRESULT hr = writeStream(r, "gone", std::string(5000, 'g'));
             return FAILED(hr) ? hr : r->DestroyElement("gone");
         },
         S_OK},
        {"destroy a storage with content",
         [](IStorage* r) {
             Ref<IStorage> t;
             HRESULT hr = r->CreateStorage("t", kCreate, 0, 0, t.put());
             if (SUCCEEDED(hr))
                 hr = writeStream(t.get(), "deep", "x");
             // Lets go of "t" before its parent destroys it, so the row tests removal of a filled
             // storage and not of an open one.
             t.reset();
             return FAILED(hr) ? hr : r->DestroyElement("t");
         },
         S_OK},
        {"copy s into copy",
         [](IStorage* r) {
             Ref<IStorage> from, to;
             HRESULT hr = r->OpenStorage("s", nullptr, kRW, nullptr, 0, from.put());
             if (SUCCEEDED(hr))
                 hr = r->CreateStorage("copy", kCreate, 0, 0, to.put());
             // No exclusions are passed, so everything in "s" is copied. At this point that is
             // only "in", because "moved" arrives in a later row; hence kFinal has copy/in but no
             // copy/moved.
             return FAILED(hr) ? hr : from->CopyTo(0, nullptr, nullptr, to.get());
         },
         S_OK},
        {"move b into s as moved",
         [](IStorage* r) {
             Ref<IStorage> s;
             HRESULT hr = r->OpenStorage("s", nullptr, kRW, nullptr, 0, s.put());
             if (SUCCEEDED(hr))
                 hr = writeStream(r, "m", "moving");
             // The row moves a fresh stream "m", not "b", and renames it on the way. "b" therefore
             // stays in the root for the rows after it, and "m" must be missing from kFinal.
             return FAILED(hr) ? hr : r->MoveElementTo("m", s.get(), "moved", STGMOVE_MOVE);
         },
         S_OK},
        {"replace b with a longer one", [](IStorage* r) { return writeStream(r, "b", "beta!"); },
         S_OK},
        {"stat b", [](IStorage* r) { return statSize(r, "b", 5); }, S_OK},
    };
    return table;
}

// The tree after all rows, one line per element with tabs between path, type and the content in
// hex. "a", "m", "gone" and "t" must not appear, as they were renamed, moved or destroyed.
const std::vector<std::string> kFinal = {
    "b\tstream\t" + hex("beta!"),       "copy\tstorage",
    "copy/in\tstream\t" + hex("inner"), "s\tstorage",
    "s/in\tstream\t" + hex("inner"),    "s/moved\tstream\t" + hex("moving"),
};

} // namespace

TEST(ContainerOps, TableOverBothKinds) {
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        testkit::TempDir dir;
        std::string path = dir.str() + "/ops.bin";
        {
            // Lives in its own block so that the container is released before the same path is
            // opened again below.
            Ref<IStorage> root;
            ASSERT_EQ(kind.create(path.c_str(), kCreate, root.put()), S_OK);
            // A wrong answer doesn't stop the loop, but since rows build on each other, the first
            // one reported is the one to look at.
            for (const Op& op : ops())
                EXPECT_EQ(op.run(root.get()), op.want) << op.what;
            EXPECT_EQ(dumpTree(root.get()), kFinal);
        }
        Ref<IStorage> root;
        ASSERT_EQ(kind.open(path.c_str(), kRO, root.put()), S_OK);
        // The same dump as before the release, now from a fresh open, shows that the changes
        // reached the file and not just the live objects.
        EXPECT_EQ(dumpTree(root.get()), kFinal);
    }
}

TEST(ContainerOps, CopyToCompoundFileAndBackKeepsTheTree) {
    testkit::TempDir dir;
    std::string cf = dir.str() + "/tree.cfb", bento = dir.str() + "/tree.bnt",
                back = dir.str() + "/back.cfb";
    Ref<IStorage> a, b, c;
    ASSERT_EQ(StgCreateDocfile(cf.c_str(), kCreate, 0, a.put()), S_OK);
    // 70000 bytes doesn't fit in a 16-bit length, so the copy has to carry a stream larger than
    // 65535 bytes both ways.
    ASSERT_EQ(writeStream(a.get(), "top", std::string(70000, 't')), S_OK);
    {
        Ref<IStorage> s, s2;
        ASSERT_EQ(a->CreateStorage("level1", kCreate, 0, 0, s.put()), S_OK);
        ASSERT_EQ(writeStream(s.get(), "small", "abc"), S_OK);
        ASSERT_EQ(s->CreateStorage("level2", kCreate, 0, 0, s2.put()), S_OK);
        ASSERT_EQ(writeStream(s2.get(), "empty", ""), S_OK);
    }
    ASSERT_EQ(StgCreateBento(bento.c_str(), kCreate, 0, b.put()), S_OK);
    ASSERT_EQ(a->CopyTo(0, nullptr, nullptr, b.get()), S_OK);
    ASSERT_EQ(StgCreateDocfile(back.c_str(), kCreate, 0, c.put()), S_OK);
    ASSERT_EQ(b->CopyTo(0, nullptr, nullptr, c.get()), S_OK);
    std::vector<std::string> want = dumpTree(a.get());
    // top, level1, level1/small, level1/level2 and level1/level2/empty make five. Without this
    // count, three equally empty trees would pass the comparisons below.
    EXPECT_EQ(want.size(), 5u);
    EXPECT_EQ(dumpTree(b.get()), want);
    EXPECT_EQ(dumpTree(c.get()), want);
    // The first handle must go before the file is opened again; the second dump then reads what
    // was stored.
    b.reset();
    ASSERT_EQ(StgOpenBento(bento.c_str(), nullptr, kRO, nullptr, 0, b.put()), S_OK);
    EXPECT_EQ(dumpTree(b.get()), want);
}
