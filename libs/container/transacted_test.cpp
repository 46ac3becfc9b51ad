// Transacted storages: nothing reaches the file before Commit.
#include "libs/container/container_test_util.h"

using namespace container::test;

namespace {

// Checks when changes made through a transacted storage become visible in the file. The fixture
// writes a small tree and closes it, change() edits it in four ways, and dumpTree output is
// compared with kStored or kChanged. stored() opens the file anew, so a test must first release or
// detach its own root.
constexpr DWORD kTx = STGM_TRANSACTED | kRW;

class Transacted : public ::testing::Test {
protected:
    // The storages are locals, so the file is closed again before the test body opens it.
    void SetUp() override {
        path = dir.str() + "/t.bnt";
        Ref<IStorage> root;
        ASSERT_EQ(StgCreateBento(path.c_str(), kCreate, 0, root.put()), S_OK);
        ASSERT_EQ(writeStream(root.get(), "kept", "stored"), S_OK);
        ASSERT_EQ(writeStream(root.get(), "doomed", "old"), S_OK);
        Ref<IStorage> s;
        ASSERT_EQ(root->CreateStorage("sub", kCreate, 0, 0, s.put()), S_OK);
        ASSERT_EQ(writeStream(s.get(), "inner", "in"), S_OK);
    }
    std::vector<std::string> stored() {
        Ref<IStorage> root;
        // EXPECT is used because an ASSERT cannot return from a function with a result; a failed
        // open then gives an empty list.
        EXPECT_EQ(StgOpenBento(path.c_str(), nullptr, kRO, nullptr, 0, root.put()), S_OK);
        return root ? dumpTree(root.get()) : std::vector<std::string>{};
    }
    testkit::TempDir dir;
    std::string path;
};

// Listed in name order, with a storage's contents after it under its path. Tests rely on the
// positions: index 1 is "kept" and index 3 is "sub/inner".
const std::vector<std::string> kStored = {
    "doomed\tstream\t" + hex("old"),
    "kept\tstream\t" + hex("stored"),
    "sub\tstorage",
    "sub/inner\tstream\t" + hex("in"),
};

// Covers an overwrite, a new stream, a deletion and a change inside a substorage. It needs
// "doomed" to exist, so it cannot run twice without a Revert between.
void change(IStorage* root) {
    ASSERT_EQ(writeStream(root, "kept", "changed"), S_OK);
    ASSERT_EQ(writeStream(root, "new", "n"), S_OK);
    ASSERT_EQ(root->DestroyElement("doomed"), S_OK);
    Ref<IStorage> s;
    ASSERT_EQ(root->OpenStorage("sub", nullptr, kRW, nullptr, 0, s.put()), S_OK);
    ASSERT_EQ(writeStream(s.get(), "inner", "in2"), S_OK);
}

const std::vector<std::string> kChanged = {
    "kept\tstream\t" + hex("changed"),
    "new\tstream\t" + hex("n"),
    "sub\tstorage",
    "sub/inner\tstream\t" + hex("in2"),
};

} // namespace

TEST_F(Transacted, ReleaseWithoutCommitLeavesTheFile) {
    std::string before = slurp(path);
    {
        Ref<IStorage> root;
        ASSERT_EQ(StgOpenBento(path.c_str(), nullptr, kTx, nullptr, 0, root.put()), S_OK);
        change(root.get());
        EXPECT_EQ(dumpTree(root.get()), kChanged);
    }
    // Compares raw bytes, which is stricter than comparing the trees. It stands after the block so
    // that the release is covered too.
    EXPECT_EQ(slurp(path), before);
    EXPECT_EQ(stored(), kStored);
}

TEST_F(Transacted, CommitWritesAndRevertGoesBack) {
    {
        Ref<IStorage> root;
        ASSERT_EQ(StgOpenBento(path.c_str(), nullptr, kTx, nullptr, 0, root.put()), S_OK);
        change(root.get());
        ASSERT_EQ(root->Revert(), S_OK);
        EXPECT_EQ(dumpTree(root.get()), kStored);
        EXPECT_EQ(readStream(root.get(), "kept"), "stored");
        // Works a second time just because Revert brought "doomed" back into the working copy.
        change(root.get());
        ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
        Ref<IStorage> other; // the file is still ours alone
        EXPECT_EQ(StgOpenBento(path.c_str(), nullptr, kRO, nullptr, 0, other.put()),
                  STG_E_SHAREVIOLATION);
    }
    EXPECT_EQ(stored(), kChanged);
}

// The root is opened directly and the substorage is transacted, so Commit here writes into the
// open parent and not into a file of its own.
TEST_F(Transacted, SubStorageCommitsIntoItsParent) {
    Ref<IStorage> root;
    ASSERT_EQ(StgOpenBento(path.c_str(), nullptr, kRW, nullptr, 0, root.put()), S_OK);
    {
        Ref<IStorage> s;
        ASSERT_EQ(root->OpenStorage("sub", nullptr, STGM_TRANSACTED | kRW, nullptr, 0, s.put()),
                  S_OK);
        ASSERT_EQ(writeStream(s.get(), "inner", "dropped"), S_OK);
    }
    EXPECT_EQ(readStream(root.get(), "kept"), "stored");
    {
        Ref<IStorage> s;
        ASSERT_EQ(root->OpenStorage("sub", nullptr, STGM_TRANSACTED | kRW, nullptr, 0, s.put()),
                  S_OK);
        ASSERT_EQ(writeStream(s.get(), "inner", "kept now"), S_OK);
        ASSERT_EQ(s->Commit(STGC_DEFAULT), S_OK);
    }
    // Gives up the file so that stored() can open it.
    root.reset();
    std::vector<std::string> got = stored();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[3], "sub/inner\tstream\t" + hex("kept now"));
}

TEST_F(Transacted, ReadOnlyTransactionCannotCommit) {
    Ref<IStorage> root;
    ASSERT_EQ(StgOpenBento(path.c_str(), nullptr, STGM_TRANSACTED | kRO, nullptr, 0, root.put()),
              S_OK);
    Ref<IStream> s;
    // Creating elements and committing are refused with different codes, and the tree must still
    // read as stored afterwards.
    EXPECT_EQ(root->CreateStream("x", kCreate, 0, 0, s.put()), STG_E_INVALIDFLAG);
    EXPECT_EQ(root->Commit(STGC_DEFAULT), STG_E_ACCESSDENIED);
    EXPECT_EQ(dumpTree(root.get()), kStored);
}

TEST_F(Transacted, BaseFileCanBeLetGoAndTakenBack) {
    Ref<IStorage> root;
    ASSERT_EQ(StgOpenBento(path.c_str(), nullptr, kTx, nullptr, 0, root.put()), S_OK);
    Ref<IBenStorage> own;
    // The wrapper passes this request on to its working copy, so detaching through it shows that
    // the copy is linked to the base file.
    ASSERT_EQ(root->QueryInterface(IID_IBenStorage, reinterpret_cast<void**>(own.put())), S_OK);
    ASSERT_EQ(writeStream(root.get(), "kept", "while detached"), S_OK);
    DWORD at = 0;
    ASSERT_EQ(own->DetachFile(&at), S_OK);
    // The pending write sits in the working copy, so the file still shows the old content.
    EXPECT_EQ(stored(), kStored); // others can open it now
    ASSERT_EQ(own->ReattachFile(at), S_OK);
    // A second reattach has nothing to take back and must fail without spoiling the commit that
    // follows.
    EXPECT_EQ(own->ReattachFile(at), E_UNEXPECTED);
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    // Both references have to go before stored() can open the file.
    own.reset();
    root.reset();
    EXPECT_EQ(stored()[1], "kept\tstream\t" + hex("while detached"));
}
