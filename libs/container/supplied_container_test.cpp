// Root storages inside a container the caller opened through the engine.
#include "libs/container/container_internal.h"
#include "libs/container/container_test_util.h"

using namespace container::test;

namespace {

// Runs root storage calls against a container that the fixture, not the storage code, opens and
// closes. SetUp builds session, handlers, file record and container in that order, and TearDown
// undoes them in reverse. The tests pass the container and the file record to the Ex functions. A
// test that closes the container itself must set the member to 0, or TearDown would close it
// again.
class OpenContainer : public ::testing::Test {
protected:
    void SetUp() override {
        path = dir.str() + "/shared.bnt";
        int st = CM_STATUS_OK;
        session = CMWStartSession(&st, BenSessionHandlers, nullptr);
        CMWSetMetaHandler(&st, session, kBenTypeName, BenFileHandlers);
        file = BenNewFileRecord(session, path.c_str(), kCreate);
        container = CMWOpenNewContainer(&st, session, file, kBenTypeName, 4, 1, 0);
        ASSERT_EQ(st, CM_STATUS_OK);
        ASSERT_NE(container, 0u);
    }
    // Also runs when an assertion in SetUp fails, so the container may still be 0 here.
    void TearDown() override {
        int st = CM_STATUS_OK;
        if (container)
            CMWCloseContainer(&st, container);
        CMWEndSession(&st, session, 0);
        BenFreeFileRecord(file);
    }
    testkit::TempDir dir;
    std::string path;
    CMHandle session = 0, container = 0;
    CBenFileRecord* file = nullptr;
};

} // namespace

// Roots are matched by the last part of the path: one made as C:\docs\first.prs is found as
// first.prs, and x/second.prs finds second.prs. Each root stores its full creation name in "who",
// which shows later which root was opened.
TEST_F(OpenContainer, TwoRootsSideBySideFoundByName) {
    for (const char* name : {"C:\\docs\\first.prs", "second.prs"}) {
        Ref<IStorage> root;
        ASSERT_EQ(StgCreateBentoEx(name, kCreate, 0, root.put(), container, 0, file), S_OK);
        ASSERT_EQ(writeStream(root.get(), "who", name), S_OK);
    }
    uint32_t object = 0;
    EXPECT_EQ(StgGetRootStorage("x/second.prs", container, &object), S_OK);
    EXPECT_NE(object, 0u);
    EXPECT_EQ(StgGetRootStorage("third.prs", container, &object), STG_E_FILENOTFOUND);
    // Leaves the first root's id in object for the open below.
    ASSERT_EQ(StgGetRootStorage("first.prs", container, &object), S_OK);
    {
        Ref<IStorage> root;
        // Here the container argument is 0 and the object id alone picks the root; the calls
        // further down do the reverse.
        ASSERT_EQ(
            StgOpenBentoEx("first.prs", nullptr, kRO, nullptr, 0, root.put(), 0, object, file),
            S_OK);
        EXPECT_EQ(readStream(root.get(), "who"), "C:\\docs\\first.prs");
    }
    EXPECT_EQ(StgIsStorageBentoEx("first.prs", container, 0, file), S_OK);
    CLSID cls;
    EXPECT_EQ(GetClassBentoEx("first.prs", container, 0, file, &cls), S_OK);
    // The container stays the caller's: closing it is theirs to do.
    int st = CM_STATUS_OK;
    CMWCloseContainer(&st, container);
    container = 0;
    ASSERT_EQ(st, CM_STATUS_OK);
    Ref<IStorage> again;
    // Opening by plain path after the close gives the root that was created first, and shows that
    // its data reached the file.
    ASSERT_EQ(StgOpenBento(path.c_str(), nullptr, kRO, nullptr, 0, again.put()), S_OK);
    EXPECT_EQ(readStream(again.get(), "who"), "C:\\docs\\first.prs");
}

TEST_F(OpenContainer, ArgumentChecks) {
    Ref<IStorage> root;
    // The calls run while the array is being filled, from top to bottom. "no root yet" therefore
    // depends on the create calls above it having failed without leaving a root behind.
    struct Case {
        const char* what;
        HRESULT got, want;
    } cases[] = {
        {"no container", StgCreateBentoEx("a", kCreate, 0, root.put(), 0, 0, file),
         STG_E_INVALIDPARAMETER},
        {"no file record", StgCreateBentoEx("a", kCreate, 0, root.put(), container, 0, nullptr),
         STG_E_INVALIDPARAMETER},
        {"delete on release",
         StgCreateBentoEx("a", kCreate | STGM_DELETEONRELEASE, 0, root.put(), container, 0, file),
         STG_E_UNIMPLEMENTEDFUNCTION},
        {"read only", StgCreateBentoEx("a", kRO, 0, root.put(), container, 0, file),
         STG_E_INVALIDFLAG},
        {"open with create",
         StgOpenBentoEx("a", nullptr, kCreate, nullptr, 0, root.put(), container, 0, file),
         STG_E_INVALIDFLAG},
        {"no root yet",
         StgOpenBentoEx("a", nullptr, kRO, nullptr, 0, root.put(), container, 0, file),
         STG_E_FILENOTFOUND},
        {"root lookup without container",
         [] {
             // A real output variable, so that the zero container is the argument being refused.
             uint32_t o;
             return StgGetRootStorage("a", 0, &o);
         }(),
         STG_E_INVALIDPARAMETER},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want) << c.what;
}
