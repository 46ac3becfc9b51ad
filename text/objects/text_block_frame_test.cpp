// The frame of a text block: the engine's frame following a frame the host
// changed, the fonts fitted back before painting, and the bounds around the
// edit area while the block is edited.
#include "text_objects_test_fixture.h"

#include "objects/core/object_api.h"
#include "objects/core/object_geometry.h"

#include <cstring>
#include <string>

namespace {

using namespace textobjtest;

class TextBlockFrame : public TextBlock {
protected:
    static int32_t levelSize(GRObject* o) {
        intptr_t v = 0;
        TEGetStyleAttr(TBOf(o)->levels[0], &v, kTEFontSize);
        return int32_t(v);
    }
};

TEST_F(TextBlockFrame, AFrameTheHostChangedSetsTheWrapWidthAndAnchor) {
    GRRect frame{0, 40, 100, 0};
    GRObject* o = TBCreate(&m_ctx, &frame, nullptr);
    ASSERT_NE(o, nullptr);
    GRClassTextBlock* tb = TBOf(o);
    ASSERT_EQ(tb->wrapMode, 1);
    ASSERT_EQ(tb->wrapWidth, 100);
    GRRect wider{50, 90, 250, 10};
    DrawRectToPoints(&wider, GRShapeOf(o)->corners);
    GRObjSendMsg(TB_MSG_REFRAME, o, 0, 0);
    EXPECT_EQ(tb->wrapWidth, 200);
    EXPECT_EQ(tb->frameWidth, 200);
    EXPECT_EQ(tb->anchor.x, 50); // top left
    EXPECT_EQ(tb->anchor.y, 90);
}

TEST_F(TextBlockFrame, APendingRescaleFitsTheFontsBeforePainting) {
    GRRect frame{0, 40, 200, 0};
    GRObject* o = TBCreate(&m_ctx, &frame, nullptr);
    ASSERT_NE(o, nullptr);
    TBReplaceText(&m_ctx, o, u"Hello", 5);
    GRClassTextBlock* tb = TBOf(o);
    const int32_t before = levelSize(o);
    ASSERT_GT(before, 1);
    GRObjSendMsg(GRM_PAINT, o, 0, 0);
    EXPECT_EQ(levelSize(o), before) << "nothing pending";
    // The text was edited into an area twice as wide as the block's bounds.
    tb->boundsCache = GRRect{0, 40, 200, 0};
    tb->editRect = GRRect{0, 40, 400, 0};
    tb->pendingRescale = 1;
    GRObjSendMsg(GRM_PAINT, o, 0, 0);
    EXPECT_EQ(tb->pendingRescale, 0);
    EXPECT_LT(levelSize(o), before);
}

// Painting leaves nothing to lay out, so a page drawn again fits no frame;
// replacing the text does, and the bounds follow it.
TEST_F(TextBlockFrame, AFrameIsFittedAgainOnlyAfterItsTextChanged) {
    GRRect frame{0, 40, 200, 0};
    GRObject* o = TBCreate(&m_ctx, &frame, nullptr);
    ASSERT_NE(o, nullptr);
    TBReplaceText(&m_ctx, o, u"Hello", 5);
    GRClassTextBlock* tb = TBOf(o);
    GRRect first{};
    GRObjSendMsg(GRM_GETBOUNDS, o, reinterpret_cast<GRParam>(&first), 0);
    EXPECT_EQ(tb->changes, 0);
    for (int i = 0; i < 2; ++i) {
        GRObjSendMsg(GRM_PAINT, o, 0, 0);
        EXPECT_EQ(tb->changes, 0) << "paint " << i;
    }
    GRRect again{};
    GRObjSendMsg(GRM_GETBOUNDS, o, reinterpret_cast<GRParam>(&again), 0);
    EXPECT_EQ(std::memcmp(&again, &first, sizeof again), 0);
    std::u16string longer = u"Hello";
    for (int i = 0; i < 30; ++i)
        longer += u"\rand one more paragraph";
    TBReplaceText(&m_ctx, o, longer.data(), GRParam(longer.size()));
    EXPECT_NE(tb->changes, 0);
    GRRect grown{};
    GRObjSendMsg(GRM_GETBOUNDS, o, reinterpret_cast<GRParam>(&grown), 0);
    EXPECT_EQ(tb->changes, 0);
    EXPECT_GT(grown.top - grown.bottom, first.top - first.bottom) << "thirty more paragraphs are taller";
}

TEST_F(TextBlockFrame, EditedBoundsTakeAWholeOutsideLineAndHalfAnyOther) {
    struct Case {
        BYTE shapeFlags;
        BYTE roundness;
        BYTE lineStyle;
        bool whole; // the whole line width added on each side, else half
    };
    const Case cases[] = {
        {GR_SHAPE_LINE_OUTSIDE, 0, 0, true},
        {0, 0, 0, false},
        {GR_SHAPE_LINE_OUTSIDE, 40, 0, false},
        {GR_SHAPE_LINE_OUTSIDE, 0, 8, false},
    };
    for (const Case& c : cases) {
        GRRect frame{0, 40, 100, 0};
        GRObject* o = TBCreate(&m_ctx, &frame, nullptr);
        ASSERT_NE(o, nullptr);
        GRClassShape* s = GRShapeOf(o);
        s->flags = c.shapeFlags;
        s->style.roundness = c.roundness;
        s->style.line.style = c.lineStyle;
        s->style.line.width = 20;
        int32_t full = GRLineWidth(&m_view, 20);
        ASSERT_GT(full / 2, 0);
        GRClassTextBlock* tb = TBOf(o);
        tb->state |= TB_STATE_EDITING;
        tb->editRect = GRRect{10, 90, 110, 20};
        GRRect b{};
        GRObjSendMsg(GRM_GETBOUNDS, o, reinterpret_cast<GRParam>(&b), 0);
        int32_t d = c.whole ? full : full / 2;
        EXPECT_EQ(b.left, 10 - d) << int(c.shapeFlags) << " " << int(c.roundness);
        EXPECT_EQ(b.top, 90 + d);
        EXPECT_EQ(b.right, 110 + d);
        EXPECT_EQ(b.bottom, 20 - d);
        tb->state &= BYTE(~TB_STATE_EDITING);
    }
}

} // namespace
