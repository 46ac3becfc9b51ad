// Creating, copying and destroying objects, and the default answers that
// those paths rely on.
#include "objects/core/default_class_proc.h"
#include "objects/core/object_test_fixture.h"

namespace {

constexpr WORD kShape = 44; // a root class with 8 bytes of data
constexpr WORD kPropA = 5, kPropB = 6;

// Behaviour switches of the test class.
struct ShapeBehaviour {
    GRParam initAnswer = 1;
    GRParam copyAnswer = 1;
    GRParam canDelete = -1; // -1: leave it to the default
    GRRect bounds{0, 10, 10, 0};
};
ShapeBehaviour g_shape;

GRParam shapeProc(UINT m, GRContext* c, GRObject* o, GRParam p1, GRParam p2) {
    logSent(m, kShape, o, p1, p2);
    switch (m) {
    case GRM_INIT:
        return g_shape.initAnswer;
    case GRM_COPYFROM: {
        auto* src = reinterpret_cast<GRObject*>(p1);
        *static_cast<int32_t*>(GRInstData(kShape, o)) =
            *static_cast<int32_t*>(GRInstData(kShape, src));
        return g_shape.copyAnswer;
    }
    case GRM_GETBOUNDS:
        *reinterpret_cast<GRRect*>(p1) = g_shape.bounds;
        return 0;
    case GRM_CANDELETE:
        if (g_shape.canDelete >= 0)
            return g_shape.canDelete;
        break;
    default:
        break;
    }
    return GRDefaultProc(m, c, o, p1, p2);
}

GRParam propProc(UINT m, GRContext*, GRObject* o, GRParam p1, GRParam p2) {
    logSent(m, 100 + kPropA, o, p1, p2);
    if (m == GRM_COPYPROP)
        GRPropSet(reinterpret_cast<GRObject*>(p1), kPropA, GRPropGet(o, kPropA) + 1);
    return 0;
}

std::vector<UINT> messagesTo(WORD by) {
    std::vector<UINT> out;
    for (const SentMessage& s : sentLog())
        if (s.handledBy == by)
            out.push_back(s.message);
    return out;
}

class ObjectLifecycleTest : public ObjectCoreTest {
protected:
    void SetUp() override {
        ObjectCoreTest::SetUp();
        g_shape = ShapeBehaviour{};
        ASSERT_EQ(GRRegisterClass(kShape, shapeProc, 0, 8), 1);
        GRRegisterProperty(kPropA, propProc);
        GRRegisterProperty(kPropB, nullptr);
    }
};

TEST_F(ObjectLifecycleTest, NewObjectHeaderAndFrontLinking) {
    GRObject* a = GRNewObject(&m_ctx, kShape);
    GRObject* b = GRNewObject(&m_ctx, kShape);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(m_ctx.head, b);
    EXPECT_EQ(b->next, a);
    EXPECT_EQ(a->prev, b);
    EXPECT_EQ(b->prev, nullptr);
    EXPECT_EQ(a->next, nullptr);
    EXPECT_EQ(a->classId, kShape);
    EXPECT_EQ(a->context, &m_ctx);
    EXPECT_EQ(a->state, 0x10);
    EXPECT_EQ(a->state2, 0x14);
    EXPECT_EQ(a->capability, 0xFF);
    EXPECT_EQ(a->properties, nullptr);
    EXPECT_EQ(a->parent, nullptr);
    EXPECT_TRUE(sentLog().empty()); // creation sends nothing

    void* data = nullptr;
    GRObject* sized = GRNewObjectSized(&m_ctx, 23, 12, &data);
    ASSERT_NE(sized, nullptr);
    EXPECT_EQ(data, sized->instance);
    EXPECT_EQ(m_ctx.head, sized);
}

TEST_F(ObjectLifecycleTest, FailedInitOrCopyLeavesNothingBehind) {
    g_shape.initAnswer = 0;
    EXPECT_EQ(GRCreateObject(&m_ctx, kShape, 1, 2), nullptr);
    EXPECT_EQ(listLength(), 0);

    g_shape.initAnswer = 1;
    GRObject* src = GRCreateObject(&m_ctx, kShape, 1, 2);
    ASSERT_NE(src, nullptr);
    *static_cast<int32_t*>(GRInstData(kShape, src)) = 77;

    g_shape.copyAnswer = 0;
    EXPECT_EQ(GRCreateCopyAs(&m_ctx, src, kShape), nullptr);
    EXPECT_EQ(GRClone(&m_ctx, src, 0), nullptr);
    EXPECT_EQ(listLength(), 1);

    g_shape.copyAnswer = 1;
    GRObject* copy = GRCreateCopyAs(&m_ctx, src, kShape);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(*static_cast<int32_t*>(GRInstData(kShape, copy)), 77);
    EXPECT_EQ(listLength(), 2);
}

TEST_F(ObjectLifecycleTest, CloneCopiesPropertiesAndDuplicateTheCapability) {
    GRObject* src = GRNewObject(&m_ctx, kShape);
    GRPropSet(src, kPropA, 10);
    src->capability = 0x05;
    GRContext target = m_ctx;
    target.head = nullptr;

    GRObject* clone = GRClone(&target, src, 3);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->context, &target);
    EXPECT_EQ(target.head, clone);
    EXPECT_EQ(GRPropGet(clone, kPropA), 11);
    EXPECT_EQ(clone->capability, 0xFF);

    GRObject* dup = GRDuplicate(&target, src, 0);
    ASSERT_NE(dup, nullptr);
    EXPECT_EQ(dup->capability, 0x05);
    EXPECT_EQ(GRDuplicate(&target, nullptr, 0), nullptr);
}

TEST_F(ObjectLifecycleTest, DestroyFreesPropertiesDeselectsUnlinksThenSendsDestroy) {
    GRObject* back = GRNewObject(&m_ctx, kShape);
    GRObject* middle = GRNewObject(&m_ctx, kShape);
    GRObject* front = GRNewObject(&m_ctx, kShape);
    GRPropSet(middle, kPropA, 1);
    ASSERT_EQ(SelAddObject(&m_ctx, middle), 0);
    ASSERT_EQ(m_ctx.activeSel, &m_ctx.selGroup);
    sentLog().clear();

    GRDestroyObject(&m_ctx, &m_ctx.head, middle);
    EXPECT_EQ(front->next, back);
    EXPECT_EQ(back->prev, front);
    EXPECT_EQ(m_ctx.activeSel, nullptr);
    // Property first, then the class: destroy, and its default free-data.
    ASSERT_GE(sentLog().size(), 3u);
    EXPECT_EQ(sentLog()[0].handledBy, 100 + kPropA);
    EXPECT_EQ(sentLog()[0].message, GRM_FREEDATA);
    EXPECT_EQ(messagesTo(kShape), (std::vector<UINT>{GRM_DESTROY, GRM_FREEDATA}));
}

TEST_F(ObjectLifecycleTest, SelectionGroupIsNeverUnlinked) {
    GRObject* a = GRNewObject(&m_ctx, kShape);
    GRObject group;
    GRInitHeader(&group, GR_CLASS_SELGROUP, &m_ctx, nullptr);
    group.next = nullptr;
    // The list head stays: class 1 is not unlinked, and class 1 has no
    // procedure here so the destroy message answers 0.
    GRObject* head = a;
    EXPECT_EQ(GRDestroyObject(&m_ctx, &head, &group), 0);
    EXPECT_EQ(head, a);
}

TEST_F(ObjectLifecycleTest, DeleteIfAllowedAsksTheClassThenTheProperties) {
    GRObject* a = GRNewObject(&m_ctx, kShape);
    GRPropSet(a, kPropA, 1);
    g_shape.canDelete = 0;
    EXPECT_EQ(GRDeleteIfAllowed(a), 0);
    EXPECT_EQ(listLength(), 1);

    g_shape.canDelete = -1;
    sentLog().clear();
    EXPECT_EQ(GRDeleteIfAllowed(a), 1);
    EXPECT_EQ(listLength(), 0);
    EXPECT_EQ(messagesTo(100 + kPropA).front(), GRM_CANDELETE);
    EXPECT_TRUE(m_view.hasPendingUpdate);
    EXPECT_EQ(m_view.pendingUpdate.right, 10);
    EXPECT_EQ(GRDeleteObject(nullptr), 0);
}

TEST_F(ObjectLifecycleTest, DragGhostsGoToTheDragGroup) {
    GRObject* keep = GRNewObject(&m_ctx, kShape);
    void* data = nullptr;
    GRObject* g1 = GRNewDragObject(&m_ctx, kShape, 8, &data);
    GRObject* g2 = GRNewDragObject(&m_ctx, kShape, 8, nullptr);
    ASSERT_TRUE(g1 && g2 && data);
    EXPECT_EQ(m_view.dragGroupCurrent, &m_view.dragGroup);
    EXPECT_EQ(m_view.dragGroup.instance, g2);
    EXPECT_EQ(g2->next, g1);
    EXPECT_EQ(m_ctx.head, keep); // not in the context's list
    EXPECT_EQ(listLength(), 1);
}

TEST_F(ObjectLifecycleTest, FreeObjectClearsTheEditObject) {
    GRObject* a = GRNewObject(&m_ctx, kShape);
    GRRemoveObject(&m_ctx, a);
    m_view.editObject = a;
    GRFreeObject(&m_ctx, a);
    EXPECT_EQ(m_view.editObject, nullptr);
}

} // namespace
