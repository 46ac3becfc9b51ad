// The frame of a text block while it is edited: its bounds around the edit
// area.
#include "text_objects_test_fixture.h"

#include "objects/core/object_api.h"

namespace {

using namespace textobjtest;

class TextBlockFrame : public TextBlock {};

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
