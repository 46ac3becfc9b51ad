// Text frames: anchoring, queued changes applied in order, queries on the
// projected frame, the host's redraw notice and the repaint areas.
#include "layout_test_support.h"

#include <vector>

namespace {

using layouttest::Engine;

// Checks what queued frame changes do to a rectangle and what the host hears when they are
// applied. Some tests queue changes on the fixture's own frame and read them back through queries,
// which work on a projected copy. Others make a text object, apply its changes, and look at the
// calls a recording redraw hook stored in a shared list. That list is emptied before each test, so
// indexes into it count the applications made within one test.
struct Notice {
    int flag;
    TEFrameGeometry old, now;
};

std::vector<Notice> gNotices;

int16_t RecordRedraw(intptr_t, int flag, const TEFrameGeometry& old, const TEFrameGeometry& now,
                     RECT*) {
    // The geometries are copied because the references belong to the caller and the checks run
    // after the call has returned.
    gNotices.push_back(Notice{flag, old, now});
    // An arbitrary value, so that a test can see TEFrameApplyChanges hand the hook's result back.
    return 7;
}

class Frames : public Engine {
protected:
    void SetUp() override {
        Engine::SetUp();
        gNotices.clear();
        TEFrameInit(frame);
    }
    void TearDown() override {
        // Changes still queued are freed before the base fixture's own teardown runs.
        TEFrameTakeDown(frame);
        Engine::TearDown();
    }
    TEFrame frame;
};

TEST_F(Frames, WidthAndHeightFollowTheAnchoring) {
    struct Case {
        int32_t h, v;
        TERect16 start;
        int16_t width, height;
        TERect16 expect;
    };
    // Centred frames show the rounding. With left 10 and right 20 the centre is 15, and a width of
    // 5 gives left 15 - 2 = 13 and right 18. Vertically the odd unit goes above the centre, giving
    // 18 and 13.
    const Case cases[] = {
        {kTEHAnchorLeft, kTEVAnchorTop, {10, 20, 20, 10}, 5, 5, {10, 20, 15, 15}},
        {kTEHAnchorRight, kTEVAnchorBottom, {10, 20, 20, 10}, 5, 5, {15, 15, 20, 10}},
        {kTEHAnchorCentre, kTEVAnchorCentre, {10, 20, 20, 10}, 5, 5, {13, 18, 18, 13}},
        {kTEHAnchorCentre, kTEVAnchorCentre, {-11, 0, -1, -10}, 4, 4, {-8, -3, -4, -7}},
    };
    for (const Case& c : cases) {
        frame.rect = c.start;
        frame.hAnchor = c.h;
        frame.vAnchor = c.v;
        TEFrameQueueWidth(*env, frame, c.width);
        TEFrameQueueHeight(*env, frame, c.height);
        EXPECT_EQ(TEFrameGetBounds(frame), c.expect) << c.h << "/" << c.v;
        EXPECT_EQ(frame.rect, c.start) << "a query leaves the frame as it is";
        // Drops the two queued changes, which would otherwise still be pending in the next case.
        TEFrameTakeDown(frame);
    }
}

TEST_F(Frames, ChangingTheAnchoringKeepsTheAnchorPoint) {
    // The anchor is the left top corner, (10, 50), with width 20 and height 30. Anchored right and
    // bottom at the same point, the frame spans -10 to 10 across and 80 down to 50.
    frame.rect = TERect16{10, 50, 30, 20};
    TEFrameQueueHAnchor(*env, frame, kTEHAnchorRight);
    TEFrameQueueVAnchor(*env, frame, kTEVAnchorBottom);
    EXPECT_EQ(TEGetHAnchor(frame), kTEHAnchorRight);
    EXPECT_EQ(TEGetVAnchor(frame), kTEVAnchorBottom);
    POINT a = TEGetAnchorPoint(frame);
    EXPECT_EQ(a.x, 10);
    EXPECT_EQ(a.y, 50);
    // The right edge lies where the left one was, the bottom where the top was.
    EXPECT_EQ(TEFrameGetBounds(frame), (TERect16{-10, 80, 10, 50}));
}

TEST_F(Frames, ChangesApplyInTheOrderQueued) {
    frame.rect = TERect16{0, 0, 10, -10};
    frame.hAnchor = kTEHAnchorCentre;
    // The position moves the centre from 5 to 100 and the width then grows about it, so the centre
    // is still 100 afterwards.
    TEFrameQueuePos(*env, frame, POINT{100, 200});
    TEFrameQueueWidth(*env, frame, 40);
    POINT a = TEGetAnchorPoint(frame);
    EXPECT_EQ(a.x, 100);
    EXPECT_EQ(a.y, 200);
    EXPECT_EQ(TEFrameGetWidth(frame), 40);
    EXPECT_EQ(TEFrameGetHeight(frame), 10);
    // The other way round: the width first, then the position wins.
    TEFrameTakeDown(frame);
    frame.rect = TERect16{0, 0, 10, -10};
    // Here the width first gives -15 to 25 about the centre 5, and the move to 100 then carries
    // that to 80 to 120.
    TEFrameQueueWidth(*env, frame, 40);
    TEFrameQueuePos(*env, frame, POINT{100, 200});
    EXPECT_EQ(TEFrameGetBounds(frame), (TERect16{80, 200, 120, 190}));
}

TEST_F(Frames, PaintingTellsTheHostOldAndNewGeometry) {
    env->redraw = RecordRedraw;
    TEText* t = Make(u"", 0);
    TETextSetAnchorPoint(*env, *t, POINT{100, 200});
    TEFrameQueueWidth(*env, t->frame, 50);
    TEFrameQueueHeight(*env, t->frame, 20);
    EXPECT_EQ(TEFrameApplyChanges(*env, *t, false), 7);
    ASSERT_EQ(gNotices.size(), 1u);
    EXPECT_EQ(gNotices[0].flag, 1) << "the frame moved";
    EXPECT_EQ(gNotices[0].now.left, 100);
    EXPECT_EQ(gNotices[0].now.top, 200);
    EXPECT_EQ(gNotices[0].now.right, 150);
    EXPECT_EQ(gNotices[0].now.bottom, 180);
    EXPECT_EQ(t->frame.changes, nullptr);

    // Only the width changes: repaint areas, flag 0.
    TEFrameQueueWidth(*env, t->frame, 60);
    TEFrameApplyChanges(*env, *t, false);
    ASSERT_EQ(gNotices.size(), 2u);
    EXPECT_EQ(gNotices[1].flag, 0);
    EXPECT_EQ(gNotices[1].old.right, 150);
    EXPECT_EQ(gNotices[1].now.right, 160);

    // A full redraw hands over an empty old geometry.
    TEFrameApplyChanges(*env, *t, true);
    EXPECT_EQ(gNotices[2].flag, 1);
    EXPECT_EQ(gNotices[2].old.right, 0);
    EXPECT_EQ(gNotices[2].old.anchorX, 0);

    // A rotated text is invalidated whole on every paint.
    TETextSetRotation(*env, *t, 450);
    TEFrameApplyChanges(*env, *t, false);
    // Only the height is queued here, yet the notice has flag 1 because the angle of 450 set
    // before is still in force.
    TEFrameQueueHeight(*env, t->frame, 21);
    TEFrameApplyChanges(*env, *t, false);
    EXPECT_EQ(gNotices[3].flag, 1);
    EXPECT_EQ(gNotices[4].flag, 1);
    EXPECT_EQ(TETextGetRotation(*t), 450);
}

TEST_F(Frames, WithoutARedrawHookApplyingReportsOne) {
    TEText* t = Make(u"", 0);
    TEFrameQueueWidth(*env, t->frame, 50);
    // Without a hook the result is 1, and the queued width still reaches the frame.
    EXPECT_EQ(TEFrameApplyChanges(*env, *t, false), 1);
    EXPECT_EQ(t->frame.rect.right, 50);
}

TEST_F(Frames, EmptyRectanglesReachTheHostAsUnbounded) {
    env->redraw = RecordRedraw;
    TEText* t = Make(u"", 0);
    t->frame.rect = TERect16{10, 0, 5, 10}; // right left of left, top below bottom
    TEFrameQueueLong(*env, t->frame, 3);
    TEFrameApplyChanges(*env, *t, false);
    ASSERT_EQ(gNotices.size(), 1u);
    EXPECT_EQ(gNotices[0].old.right, 32767);
    EXPECT_EQ(gNotices[0].old.bottom, -32768);
    EXPECT_EQ(gNotices[0].now.hostLong, 3);
}

TEST_F(Frames, ValuesSetWhileActiveStayOffTheFrame) {
    TEText* t = Make(u"", 0);
    // While this flag is set the setters store on the text object and queue nothing, and the
    // getters read from there. Once it is cleared the getters read the frame, whose angle is still
    // 0.
    t->flags |= kTETextActive;
    TETextSetRotation(*env, *t, 900);
    TETextSetHostLong(*env, *t, 5);
    EXPECT_EQ(t->frame.changes, nullptr);
    EXPECT_EQ(TETextGetRotation(*t), 900);
    EXPECT_EQ(TETextGetHostLong(*t), 5);
    t->flags &= static_cast<uint8_t>(~kTETextActive);
    EXPECT_EQ(TETextGetRotation(*t), 0) << "the frame's own value";
}

TEST_F(Frames, RepaintAreasStaySortedAndMergeWhenOnlyTheSizeChanges) {
    TEText* t = Make(u"", 0);
    t->frame.rect = TERect16{0, 100, 100, 0};
    TEFrameAddArea(*env, t->frame, TERect16{0, 50, 100, 40});
    TEFrameAddArea(*env, t->frame, TERect16{0, 90, 100, 80});
    TEFrameAddArea(*env, t->frame, TERect16{0, 85, 100, 45});  // overlaps both
    TEFrameAddArea(*env, t->frame, TERect16{0, 10, 200, -20}); // sticks out
    ASSERT_EQ(TEFrameAreaCount(t->frame), 4);
    std::vector<int16_t> tops;
    for (TEFrameArea* a = t->frame.areas.next; a != &t->frame.areas; a = a->next)
        tops.push_back(a->rect.top);
    EXPECT_EQ(tops, (std::vector<int16_t>{90, 85, 50, 10}));
    // The width is already 100, so the geometry stays the same. Applying joins 90 to 80, 85 to 45
    // and 50 to 40 into 90 to 40. The area from 10 to -20 does not touch them and is cut to the
    // frame.
    TEFrameQueueWidth(*env, t->frame, 100);
    TEFrameApplyChanges(*env, *t, false);
    ASSERT_EQ(TEFrameAreaCount(t->frame), 2);
    TEFrameArea* first = t->frame.areas.next;
    EXPECT_EQ(first->rect, (TERect16{0, 90, 100, 40}));
    EXPECT_EQ(first->next->rect, (TERect16{0, 10, 100, 0})) << "clipped to the frame";
}

TEST_F(Frames, AFailedChangeAllocationIsReportedAndLost) {
    TEText* t = Make(u"", 0);
    MMHeap saved = env->platform->heap;
    env->platform->heap = nullptr; // no memory to be had
    TEFrameQueueWidth(*env, t->frame, 50);
    // Put back before the checks, so that a failing one does not leave the engine without its
    // heap.
    env->platform->heap = saved;
    EXPECT_EQ(t->frame.changes, nullptr);
    ASSERT_FALSE(layouttest::gErrors.empty());
    EXPECT_EQ(layouttest::gErrors.back(), kTEErrorMemory);
}

} // namespace
