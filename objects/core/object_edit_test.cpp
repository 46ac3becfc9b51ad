// Edit operations: moves with the movable bit and the 32-bit clamp, scaling,
// flipping, handle drags, drag ghosts, hit kinds and the selection marks.
#include "objects/core/default_class_proc.h"
#include "objects/core/object_edit.h"
#include "objects/core/object_test_fixture.h"
#include "objects/core/view_context.h"

namespace {

constexpr WORD kBox = 5;
constexpr WORD kLinks = GR_PROP_CONNECTOR_LINKS;

struct BoxBehaviour {
    GRParam flipAnswer = 0;
    GRParam hitAnswer = 0;
    GRParam linkAnswer = 0;
    bool shiftSeenInScale = false;
};
BoxBehaviour g_box;
ViewContext* g_view = nullptr;

GRRect& boxOf(GRObject* o) {
    return *static_cast<GRRect*>(o->instance);
}

GRParam boxProc(UINT m, GRContext* c, GRObject* o, GRParam p1, GRParam p2) {
    logSent(m, kBox, o, p1, p2);
    switch (m) {
    case GRM_GETBOUNDS:
        *reinterpret_cast<GRRect*>(p1) = boxOf(o);
        return 1;
    case GRM_MOVE: {
        auto* d = reinterpret_cast<const GRPoint*>(p1);
        GRRect& b = boxOf(o);
        b.left += d->x;
        b.right += d->x;
        b.top += d->y;
        b.bottom += d->y;
        return 1;
    }
    case GRM_SCALE:
        g_box.shiftSeenInScale = g_view && g_view->shiftDown;
        return 1;
    case GRM_FLIP:
        return g_box.flipAnswer;
    case GRM_HITTEST:
        return g_box.hitAnswer;
    case GRM_MAKEGHOST:
        return reinterpret_cast<GRParam>(o);
    case GRM_SHOWHANDLES:
    case GRM_HIDEHANDLES:
    case GRM_MARKHANDLES:
    case GRM_DRAGHANDLE:
    case GRM_FITRECT:
    case GRM_FREE:
        return 1;
    default:
        return GRDefaultProc(m, c, o, p1, p2);
    }
}

GRParam linkProc(UINT m, GRContext*, GRObject* o, GRParam p1, GRParam p2) {
    logSent(m, kLinks + 100, o, p1, p2);
    return g_box.linkAnswer;
}

class ObjectEditTest : public ObjectCoreTest {
protected:
    void SetUp() override {
        ObjectCoreTest::SetUp();
        g_box = BoxBehaviour{};
        g_view = &m_view;
        ASSERT_EQ(GRRegisterClass(kBox, boxProc, 0, sizeof(GRRect)), 1);
        GRRegisterProperty(kLinks, linkProc);
    }
    void TearDown() override {
        for (GRObject* o = m_ctx.head; o; o = o->next)
            GRPropFreeAll(o);
        g_view = nullptr;
        ObjectCoreTest::TearDown();
    }
    GRObject* box(GRRect r, BYTE capability = 0xFF) {
        GRObject* o = GRNewObject(&m_ctx, kBox);
        boxOf(o) = r;
        o->capability = capability;
        return o;
    }
    int count(UINT message, WORD by = kBox) const {
        int n = 0;
        for (const SentMessage& s : sentLog())
            n += s.message == message && s.handledBy == by;
        return n;
    }
};

TEST_F(ObjectEditTest, MovesHonourTheMovableBitAndStayInRange) {
    constexpr int32_t kMax = 2147483647;
    struct Case {
        BYTE capability;
        GRRect start;
        GRPoint by;
        GRRect end;
    } cases[] = {
        {0xFF, {0, 10, 10, 0}, {5, 5}, {5, 15, 15, 5}},
        {BYTE(~GR_CAP_MOVABLE), {0, 10, 10, 0}, {0, 5}, {0, 10, 10, 0}},
        {BYTE(~GR_CAP_MOVABLE), {0, 10, 10, 0}, {5, 5}, {0, 10, 10, 0}},
        {0xFF, {kMax - 20, 10, kMax - 7, 0}, {10, 0}, {kMax - 13, 10, kMax, 0}},
        {0xFF, {-kMax, 10, 0, 0}, {-10, 0}, {-kMax - 1, 10, -1, 0}},
        {0xFF, {0, kMax - 1, 10, 0}, {0, 5}, {0, kMax, 10, 1}},
    };
    for (const Case& c : cases) {
        sentLog().clear();
        GRObject* o = box(c.start, c.capability);
        GRPropSet(o, kLinks, 1);
        GRMove(o, c.by.x, c.by.y);
        GRRect b = boxOf(o);
        EXPECT_EQ(b.left, c.end.left);
        EXPECT_EQ(b.top, c.end.top);
        EXPECT_EQ(b.right, c.end.right);
        EXPECT_EQ(b.bottom, c.end.bottom);
        EXPECT_EQ(count(GRM_MOVE, kLinks + 100), 1); // connectors hear of it either way
        GRPropFreeAll(o);
        GRDestroyObject(&m_ctx, &m_ctx.head, o);
    }
    EXPECT_EQ(GRMove(nullptr, 1, 1), 0);
}

TEST_F(ObjectEditTest, ScaleOnlyResizableObjectsAndFlagsShiftForTheDuration) {
    GRObject* fixed = box({0, 10, 10, 0}, BYTE(~GR_CAP_RESIZABLE));
    EXPECT_EQ(GRScaleBy(&m_ctx, fixed, {0, 0}, {1, 1}, {2, 2}), 0);
    EXPECT_TRUE(sentLog().empty());

    GRObject* o = box({0, 10, 10, 0});
    GRPropSet(o, kLinks, 1);
    g_box.linkAnswer = 9;
    m_view.shiftDown = false;
    EXPECT_EQ(GRScale(o, {0, 0}, {10, 10}, {20, 20}, 1), 9);
    EXPECT_TRUE(g_box.shiftSeenInScale);
    EXPECT_FALSE(m_view.shiftDown);
    ASSERT_EQ(count(GRM_SCALE), 1);
    EXPECT_EQ(count(GRM_SCALE, kLinks + 100), 1);
}

TEST_F(ObjectEditTest, FlipMovesAnObjectThatCannotMirrorItself) {
    struct Case {
        GRParam answer;
        int horizontal;
        GRPoint point;
        GRPoint moved;
    } cases[] = {
        {0, 1, {100, 0}, {160, 0}},
        {0, 0, {0, -10}, {0, -30}},
        {1, 1, {100, 0}, {0, 0}},
    };
    for (const Case& c : cases) {
        g_box.flipAnswer = c.answer;
        GRObject* o = box({10, 10, 30, 0});
        GRFlipOf(o, c.point, c.horizontal);
        EXPECT_EQ(boxOf(o).left - 10, c.moved.x);
        EXPECT_EQ(boxOf(o).bottom, c.moved.y);
        GRDestroyObject(&m_ctx, &m_ctx.head, o);
    }
}

TEST_F(ObjectEditTest, HandleDragsNeedResizeAndACurrentHandle) {
    GRObject* o = box({0, 10, 10, 0});
    m_view.currentHandle = 0;
    EXPECT_EQ(GRDragHandle(&m_ctx, o, {1, 1}), 0);
    EXPECT_EQ(GRDragHandleOf(o, 5, 1, 1), 1);
    EXPECT_EQ(m_view.currentHandle, 5);
    o->capability = BYTE(~GR_CAP_RESIZABLE);
    EXPECT_EQ(GRDragHandle(&m_ctx, o, {1, 1}), 0);
    EXPECT_EQ(count(GRM_DRAGHANDLE), 1);
}

TEST_F(ObjectEditTest, HitKindsRecordedInTheView) {
    struct Case {
        GRParam answer;
        WORD handle;
        BYTE hit;
    } cases[] = {
        {0, 0, 0},  {-1, 0, 1},           {-2, 0, 4}, {-3, 0, 5},
        {-4, 0, 6}, {3, 0, 3 | (3 << 3)}, {3, 2, 2},  {-7, 0, 0x55}, // unknown: unchanged
    };
    GRObject* o = box({0, 10, 10, 0});
    GRRect pick{0, 1, 1, 0};
    for (const Case& c : cases) {
        g_box.hitAnswer = c.answer;
        m_view.currentHandle = c.handle;
        m_view.hitResult = 0x55;
        EXPECT_EQ(GRHitTest(&m_ctx, o, &pick, 0), c.answer);
        EXPECT_EQ(m_view.hitResult, c.hit) << c.answer;
        EXPECT_EQ(m_view.lastHit, o);
    }
    GRObject* unselectable = box({0, 10, 10, 0}, BYTE(~GR_CAP_SELECTABLE));
    m_view.lastHit = nullptr;
    g_box.hitAnswer = -1;
    EXPECT_EQ(GRHitTest(&m_ctx, unselectable, &pick, 0), 0);
    EXPECT_EQ(m_view.lastHit, nullptr);
}

TEST_F(ObjectEditTest, DragGhostsByKindAndFreedTogether) {
    struct Case {
        BYTE capability;
        BYTE kind;
        bool made;
    } cases[] = {
        {GR_CAP_MOVABLE, GR_DRAG_MOVE, true},
        {GR_CAP_RESIZABLE, GR_DRAG_MOVE, false},
        {GR_CAP_RESIZABLE, GR_DRAG_RESIZE, true},
        {GR_CAP_VISIBLE, GR_DRAG_ANY, true},
        {0, GR_DRAG_ANY, false},
    };
    for (const Case& c : cases) {
        GRObject* o = box({0, 1, 1, 0}, c.capability);
        EXPECT_EQ(GRMakeDragGhost(&m_ctx, o, c.kind, nullptr) != nullptr, c.made);
    }

    void* data = nullptr;
    GRObject* a = GRNewDragObject(&m_ctx, kBox, sizeof(GRRect), &data);
    GRObject* b = GRNewDragObject(&m_ctx, kBox, sizeof(GRRect), &data);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(GRDragGroupLast(&m_ctx), a);
    sentLog().clear();
    GRFreeDragGhost(&m_ctx, b);
    EXPECT_EQ(m_view.dragGroup.instance, a); // one ghost: the other stays
    GRFreeDragGhost(&m_ctx, &m_view.dragGroup);
    EXPECT_EQ(count(GRM_FREE), 2);
    EXPECT_EQ(m_view.dragGroup.instance, nullptr);
    EXPECT_EQ(GRDragGroupLast(&m_ctx), nullptr);
}

TEST_F(ObjectEditTest, MarksChangeOneKindPerCall) {
    GRObject* o = box({0, 10, 10, 0});
    o->state &= BYTE(~(GR_STATE_HANDLES | GR_STATE_FRAME));
    SelShowMarks(&m_ctx, o, GR_MARK_HANDLES | GR_MARK_FRAME);
    EXPECT_TRUE(o->state & GR_STATE_HANDLES);
    EXPECT_FALSE(o->state & GR_STATE_FRAME);
    EXPECT_EQ(count(GRM_SHOWHANDLES), 1);
    SelShowMarks(&m_ctx, o, GR_MARK_HANDLES | GR_MARK_FRAME);
    EXPECT_TRUE(o->state & GR_STATE_FRAME);
    EXPECT_EQ(count(GRM_SHOWHANDLES), 1);

    SelSaveMarks(&m_ctx, o, 1);
    EXPECT_FALSE(o->state & (GR_STATE_HANDLES | GR_STATE_FRAME));
    EXPECT_EQ(o->state2 & (GR_STATE2_SAVED_HANDLES | GR_STATE2_SAVED_FRAME),
              GR_STATE2_SAVED_HANDLES | GR_STATE2_SAVED_FRAME);
    SelReshowMarks(&m_ctx, o, 0);
    EXPECT_TRUE(o->state & GR_STATE_HANDLES);
    EXPECT_TRUE(o->state & GR_STATE_FRAME);
    EXPECT_EQ(o->state2 & (GR_STATE2_SAVED_HANDLES | GR_STATE2_SAVED_FRAME), 0);

    SelHideMarks(&m_ctx, o, GR_MARK_FRAME | GR_MARK_HANDLES);
    EXPECT_FALSE(o->state & GR_STATE_HANDLES);
    EXPECT_TRUE(o->state & GR_STATE_FRAME);
    EXPECT_EQ(count(GRM_HIDEHANDLES), 1);
    SelClearMarks(&m_ctx, o, GR_MARK_FRAME);
    EXPECT_FALSE(o->state & GR_STATE_FRAME);
    SelSetMarks(&m_ctx, o, GR_MARK_HANDLES | GR_MARK_HIGHLIGHT);
    EXPECT_TRUE(o->state & GR_STATE_HANDLES);
    EXPECT_TRUE(o->state2 & GR_STATE2_HIGHLIGHT);
    EXPECT_EQ(count(GRM_MARKHANDLES), 1);
}

GRParam groupProc(UINT m, GRContext* c, GRObject* o, GRParam p1, GRParam p2) {
    logSent(m, GR_CLASS_GROUP, o, p1, p2);
    switch (m) {
    case GRM_GETBOUNDS:
        *reinterpret_cast<GRRect*>(p1) = GRRect{0, 10, 10, 0};
        return 1;
    case GRM_SHOWHANDLES:
    case GRM_HIDEHANDLES:
        return 1;
    default:
        return GRDefaultProc(m, c, o, p1, p2);
    }
}

// A group whose instance begins with the head of its child list.
class GroupMarksTest : public ObjectEditTest {
protected:
    void SetUp() override {
        ObjectEditTest::SetUp();
        ASSERT_EQ(GRRegisterClass(GR_CLASS_GROUP, groupProc, 0, sizeof(GRObject*)), 1);
        m_group = GRNewObject(&m_ctx, GR_CLASS_GROUP);
        ASSERT_NE(m_group, nullptr);
        m_first = box({0, 5, 5, 0});
        m_second = box({5, 10, 10, 5});
        GRRemoveObject(&m_ctx, m_first);
        GRRemoveObject(&m_ctx, m_second);
        m_first->next = m_second;
        m_second->prev = m_first;
        m_first->parent = m_second->parent = m_group;
        *static_cast<GRObject**>(m_group->instance) = m_first;
        for (GRObject* o : {m_group, m_first, m_second}) {
            o->state &= BYTE(~(GR_STATE_HANDLES | GR_STATE_FRAME));
            o->state2 &= BYTE(~GR_STATE2_HIGHLIGHT);
        }
    }
    static BYTE shown(const GRObject* o) {
        return BYTE((o->state & (GR_STATE_HANDLES | GR_STATE_FRAME)) |
                    (o->state2 & GR_STATE2_HIGHLIGHT));
    }
    static BYTE remembered(const GRObject* o) {
        return BYTE(o->state2 &
                    (GR_STATE2_SAVED_HANDLES | GR_STATE2_SAVED_FRAME | GR_STATE2_SAVED_HIGHLIGHT));
    }
    GRObject* m_group = nullptr;
    GRObject* m_first = nullptr;
    GRObject* m_second = nullptr;
};

TEST_F(GroupMarksTest, SavingAndReshowingReachTheChildren) {
    SelSetMarks(&m_ctx, m_group, GR_MARK_HANDLES);
    SelSetMarks(&m_ctx, m_first, GR_MARK_FRAME);
    SelSetMarks(&m_ctx, m_second, GR_MARK_HANDLES | GR_MARK_HIGHLIGHT);
    const BYTE groupMarks = shown(m_group), firstMarks = shown(m_first),
               secondMarks = shown(m_second);
    ASSERT_EQ(firstMarks, GR_STATE_FRAME);

    SelSaveMarks(&m_ctx, m_group, 1);
    for (GRObject* o : {m_group, m_first, m_second})
        EXPECT_EQ(shown(o), 0) << o->classId;
    EXPECT_EQ(remembered(m_group), GR_STATE2_SAVED_HANDLES);
    EXPECT_EQ(remembered(m_first), GR_STATE2_SAVED_FRAME);
    EXPECT_EQ(remembered(m_second), GR_STATE2_SAVED_HANDLES | GR_STATE2_SAVED_HIGHLIGHT);

    sentLog().clear();
    SelReshowMarks(&m_ctx, m_group, 0);
    EXPECT_EQ(shown(m_group), groupMarks);
    EXPECT_EQ(shown(m_first), firstMarks);
    EXPECT_EQ(shown(m_second), secondMarks);
    for (GRObject* o : {m_group, m_first, m_second})
        EXPECT_EQ(remembered(o), 0) << o->classId;
    EXPECT_EQ(count(GRM_SHOWHANDLES, GR_CLASS_GROUP), 1);
    EXPECT_EQ(count(GRM_SHOWHANDLES), 1); // the second child's
}

TEST_F(GroupMarksTest, ChildrenComeBackOnlyWithTheGroupsHandles) {
    SelSetMarks(&m_ctx, m_group, GR_MARK_FRAME);
    SelSetMarks(&m_ctx, m_first, GR_MARK_FRAME);
    SelSaveMarks(&m_ctx, m_group, 1);
    SelReshowMarks(&m_ctx, m_group, 0);
    EXPECT_EQ(shown(m_group), GR_STATE_FRAME);
    EXPECT_EQ(shown(m_first), 0);
    EXPECT_EQ(remembered(m_first), GR_STATE2_SAVED_FRAME);
}

TEST_F(GroupMarksTest, PaintingHidesAndReshowsTheChildrensMarks) {
    SelSetMarks(&m_ctx, m_group, GR_MARK_HANDLES);
    SelSetMarks(&m_ctx, m_second, GR_MARK_HANDLES);
    ViewHideAllMarks(&m_ctx, 1);
    EXPECT_EQ(shown(m_group), 0);
    EXPECT_EQ(shown(m_second), 0);
    EXPECT_EQ(count(GRM_HIDEHANDLES), 1);
    ViewShowAllMarks(&m_ctx);
    EXPECT_EQ(shown(m_group), GR_STATE_HANDLES);
    EXPECT_EQ(shown(m_second), GR_STATE_HANDLES);
    EXPECT_EQ(remembered(m_second), 0);

    // Without keep nothing is remembered, the children's marks included.
    ViewHideAllMarks(&m_ctx, 0);
    EXPECT_EQ(remembered(m_group), 0);
    EXPECT_EQ(remembered(m_second), 0);
}

} // namespace
