// Class registration, the base-class chain and the senders.
#include "objects/core/default_class_proc.h"
#include "objects/core/object_test_fixture.h"

namespace {

// Test classes: 40 is a root, 41 derives from 40, 42 from 41. Each logs the
// messages it sees and handles only "its" message, passing the rest on.
constexpr WORD kRoot = 40, kMid = 41, kLeaf = 42;

GRParam rootProc(UINT m, GRContext* c, GRObject* o, GRParam p1, GRParam p2) {
    logSent(m, kRoot, o, p1, p2);
    if (m == 200)
        return 40;
    return GRDefaultProc(m, c, o, p1, p2);
}

GRParam midProc(UINT m, GRContext*, GRObject* o, GRParam p1, GRParam p2) {
    logSent(m, kMid, o, p1, p2);
    if (m == 201)
        return 41;
    return GRSendToClass(m, o, kRoot, p1, p2);
}

GRParam leafProc(UINT m, GRContext*, GRObject* o, GRParam p1, GRParam p2) {
    logSent(m, kLeaf, o, p1, p2);
    if (m == 202)
        return 42;
    return GRSendToClass(m, o, kMid, p1, p2);
}

GRParam otherProc(UINT m, GRContext*, GRObject* o, GRParam p1, GRParam p2) {
    logSent(m, 43, o, p1, p2);
    return 7;
}

class ClassDispatchTest : public ObjectCoreTest {
protected:
    void SetUp() override {
        ObjectCoreTest::SetUp();
        ASSERT_EQ(GRRegisterClass(kRoot, rootProc, 0, 10), 1);
        ASSERT_EQ(GRRegisterClass(kMid, midProc, kRoot, 6), 1);
        ASSERT_EQ(GRRegisterClass(kLeaf, leafProc, kMid, 4), 1);
    }
};

TEST_F(ClassDispatchTest, SizesAndOffsetsFollowTheBaseChain) {
    struct Case {
        WORD id;
        WORD total;
        WORD offset;
        WORD base;
    };
    for (Case c : {Case{kRoot, 10, 0, 0}, Case{kMid, 16, 10, kRoot}, Case{kLeaf, 20, 16, kMid}}) {
        const GRClassEntry* e = GRClassEntryOf(c.id);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->totalSize, c.total) << c.id;
        EXPECT_EQ(e->dataOffset, c.offset) << c.id;
        EXPECT_EQ(e->baseClass, c.base) << c.id;
        EXPECT_EQ(GRClassSize(c.id), c.total);
    }
    GRObject* o = GRNewObject(&m_ctx, kLeaf);
    ASSERT_NE(o, nullptr);
    auto* inst = static_cast<BYTE*>(o->instance);
    EXPECT_EQ(inst, reinterpret_cast<BYTE*>(o + 1));
    EXPECT_EQ(GRInstData(kRoot, o), inst);
    EXPECT_EQ(GRInstData(kMid, o), inst + 10);
    EXPECT_EQ(GRInstData(kLeaf, o), inst + 16);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(inst[i], 0) << i;
}

TEST_F(ClassDispatchTest, RegistrationNeedsARegisteredBase) {
    GRClassEntry before = *GRClassEntryOf(45);
    EXPECT_EQ(GRRegisterClass(45, otherProc, 46, 8), 0);
    EXPECT_EQ(GRIsClassRegistered(45), before.proc != nullptr ? 1 : 0);
    EXPECT_EQ(GRClassEntryOf(45)->totalSize, before.totalSize);
    EXPECT_EQ(GRIsClassRegistered(50), 0);
    EXPECT_EQ(GRIsClassRegistered(23), 0);
    EXPECT_EQ(GRNewObject(&m_ctx, 23), nullptr);
    EXPECT_EQ(GRNewObject(&m_ctx, 50), nullptr);
    EXPECT_EQ(m_ctx.head, nullptr);
}

TEST_F(ClassDispatchTest, BaseReRegisteredLaterDoesNotResizeDerived) {
    ASSERT_EQ(GRRegisterClass(kRoot, rootProc, 0, 30), 1);
    EXPECT_EQ(GRClassSize(kMid), 16);
    ASSERT_EQ(GRRegisterClass(kRoot, rootProc, 0, 10), 1);
}

TEST_F(ClassDispatchTest, UnhandledMessagesWalkToTheDefaultProcedure) {
    GRObject* o = GRNewObject(&m_ctx, kLeaf);
    struct Case {
        UINT message;
        GRParam answer;
        size_t procsVisited;
    };
    for (Case c : {Case{202, 42, 1}, Case{201, 41, 2}, Case{200, 40, 3}, Case{GRM_CANDELETE, 1, 3},
                   Case{GRM_CANSELECT, 1, 3}, Case{GRM_PAINT, 0, 3}, Case{0x10000 + 202, 42, 1}}) {
        sentLog().clear();
        EXPECT_EQ(GRObjSendMsg(c.message, o, 5, 6), c.answer) << c.message;
        ASSERT_EQ(sentLog().size(), c.procsVisited) << c.message;
        EXPECT_EQ(sentLog()[0].handledBy, kLeaf);
        for (const SentMessage& s : sentLog()) {
            EXPECT_EQ(s.message, c.message & 0xFFFF);
            EXPECT_EQ(s.object, o);
            EXPECT_EQ(s.p1, 5);
            EXPECT_EQ(s.p2, 6);
        }
    }
}

TEST_F(ClassDispatchTest, KindOfFollowsBases) {
    GRObject* leaf = GRNewObject(&m_ctx, kLeaf);
    GRObject* mid = GRNewObject(&m_ctx, kMid);
    EXPECT_EQ(GRIsKindOf(leaf, kRoot), 1);
    EXPECT_EQ(GRIsKindOf(leaf, kMid), 1);
    EXPECT_EQ(GRIsKindOf(leaf, kLeaf), 1);
    EXPECT_EQ(GRIsKindOf(mid, kLeaf), 0);
    EXPECT_EQ(GRIsKindOf(mid, 2), 0);
    EXPECT_EQ(GRIsKindOf(nullptr, kRoot), 0);
    EXPECT_EQ(GRGetClass(leaf), kLeaf);
    EXPECT_EQ(GRGetClass(nullptr), 0);
}

TEST_F(ClassDispatchTest, SecondSlotAndContextVariants) {
    GRObject* o = GRNewObject(&m_ctx, kLeaf);
    GRContext other{};
    ASSERT_EQ(GRSetClassOrigProc(kLeaf, otherProc), 1);
    EXPECT_EQ(GRSendOrigMsg(202, o, 0, 0), 7);
    EXPECT_EQ(GRObjSendMsg(202, o, 0, 0), 42);
    EXPECT_EQ(GRSendOrigMsgEx(1, &other, o, 0, 0), 7);
    EXPECT_EQ(GRSendClassOrigMsg(1, kLeaf, 0, 0), 7);
    // Re-registration resets the second slot.
    ASSERT_EQ(GRRegisterClass(kLeaf, leafProc, kMid, 4), 1);
    EXPECT_EQ(GRSendOrigMsg(202, o, 0, 0), 42);

    sentLog().clear();
    EXPECT_EQ(GRSendClassMsg(200, &other, kLeaf, 0, 0), 40);
    for (const SentMessage& s : sentLog())
        EXPECT_EQ(s.object, nullptr);
}

TEST_F(ClassDispatchTest, BroadcastVisitsRegisteredClassesInIdOrder) {
    sentLog().clear();
    GRBroadcast(300, nullptr, 1, 2);
    std::vector<WORD> firstProcs;
    for (const SentMessage& s : sentLog())
        if (s.message == 300)
            firstProcs.push_back(s.handledBy);
    // 40, then 41 and its base, then 42 and its chain; 43 is not registered.
    std::vector<WORD> expectTail = {kRoot, kMid, kRoot, kLeaf, kMid, kRoot};
    ASSERT_GE(firstProcs.size(), expectTail.size());
    EXPECT_TRUE(std::equal(expectTail.begin(), expectTail.end(),
                           firstProcs.end() - static_cast<long>(expectTail.size())));
    // The answer is class 49's.
    EXPECT_EQ(GRBroadcast(300, nullptr, 0, 0), 0);
    ASSERT_EQ(GRRegisterClass(49, otherProc, 0, 0), 1);
    EXPECT_EQ(GRBroadcast(300, nullptr, 0, 0), 7);
}

TEST_F(ClassDispatchTest, HookAndFilterSlots) {
    EXPECT_EQ(GRCallClassHook(kLeaf, 1, 2, 3), 0);
    GRSetClassHook(kLeaf, [](WORD v, GRParam a, GRParam b) -> GRParam { return v + a + b; });
    EXPECT_EQ(GRCallClassHook(kLeaf, 1, 2, 3), 6);

    GRObject* o = GRNewObject(&m_ctx, kLeaf);
    EXPECT_EQ(GRFilterWinMsg(nullptr, nullptr, 0, 0, 0), 2);
    EXPECT_EQ(GRFilterWinMsg(o, nullptr, 0, 0, 0), 2);
    GRSetClassFilter(kLeaf, [](HWND, GRObject*, UINT m, WPARAM, LPARAM) { return m == 5 ? 1 : 0; });
    EXPECT_EQ(GRFilterWinMsg(o, nullptr, 5, 0, 0), 1);
    // Registration clears the filter.
    GRRegisterClass(kLeaf, leafProc, kMid, 4);
    EXPECT_EQ(GRFilterWinMsg(o, nullptr, 5, 0, 0), 2);
}

TEST_F(ClassDispatchTest, InitClassesRunsOnce) {
    int first = GRInitClasses();
    EXPECT_EQ(GRInitClasses(), 0);
    EXPECT_EQ(first, 1);
    EXPECT_NE(GRGetPropHandler(GR_PROP_STRING), nullptr);
}

} // namespace
