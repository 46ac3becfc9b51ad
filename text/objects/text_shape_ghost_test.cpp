// Text shapes being dragged, resized and aligned: a ghost carries the
// symbol's bounds, the dragged shape is not hit meanwhile, and alignment
// goes by the symbol, not the text frame.
#include "text_objects_test_fixture.h"

#include "text/objects/shape_library.h"

#include "objects/core/object_edit.h"

#include <cstdlib>

namespace {

using namespace textobjtest;

class TextShapeGhost : public TextBlock {
protected:
    void SetUp() override {
        TextBlock::SetUp();
        ASSERT_EQ(TBShapeRegister(), 1);
    }
    void TearDown() override {
        GRFreeDragGhost(&m_ctx, &m_view.dragGroup);
        TextBlock::TearDown();
    }
    GRObject* make(int symbol = 1) {
        GRRect r{0, 1000, 2000, 0};
        GRObject* o = GRCreateObject(&m_ctx, TB_CLASS_TEXTSHAPE, reinterpret_cast<GRParam>(&r), 0);
        EXPECT_NE(o, nullptr);
        if (o)
            TBShapeOf(o)->symbol = symbol;
        return o;
    }
    GRRect symbolBounds(GRObject* o) {
        GRRect b{};
        GRObjSendMsg(GRM_GETBOUNDS, o, reinterpret_cast<GRParam>(&b), 0);
        return b;
    }
    GRObject* ghostOf(GRObject* o) {
        GRParam flag = 7;
        auto* g = reinterpret_cast<GRObject*>(
            GRObjSendMsg(GRM_MAKEGHOST, o, 0, reinterpret_cast<GRParam>(&flag)));
        EXPECT_EQ(flag, 0);
        // A text shape's ghost, not its frame's.
        EXPECT_NE(TBShapeOf(g), nullptr);
        return TBShapeOf(g) ? g : nullptr;
    }
    static void expectNear(const GRRect& a, const GRRect& b, int slop) {
        EXPECT_NEAR(a.left, b.left, slop);
        EXPECT_NEAR(a.top, b.top, slop);
        EXPECT_NEAR(a.right, b.right, slop);
        EXPECT_NEAR(a.bottom, b.bottom, slop);
    }
};

TEST_F(TextShapeGhost, AGhostCarriesTheSymbolsBoundsAndHidesItsSourceFromHits) {
    m_view.lineUnit = 3;
    GRObject* o = make();
    ASSERT_NE(o, nullptr);
    GRRect b = symbolBounds(o);
    // On the ellipse's outline, at the middle of its left side.
    int32_t midY = (b.top + b.bottom) / 2;
    GRRect pick{b.left - 10, midY + 10, b.left + 10, midY - 10};
    ASSERT_NE(GRObjSendMsg(GRM_HITTEST, o, reinterpret_cast<GRParam>(&pick), 0), 0);

    GRObject* g = ghostOf(o);
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->classId, TB_CLASS_TEXTSHAPE);
    EXPECT_EQ(TBShapeOf(g)->ghost, 1);
    EXPECT_EQ(TBShapeOf(g)->symbol, 1);
    EXPECT_EQ(m_view.dragGroup.instance, g);
    // The right edge and the bottom come in by a line width.
    GRRect cached{};
    GRObjBounds(&m_ctx, g, &cached);
    EXPECT_EQ(cached.left, b.left);
    EXPECT_EQ(cached.top, b.top);
    EXPECT_EQ(cached.right, b.right - 3);
    EXPECT_EQ(cached.bottom, b.bottom + 3);
    EXPECT_EQ(GRObjSendMsg(GRM_HITTEST, o, reinterpret_cast<GRParam>(&pick), 0), 0);

    // Moving the ghost moves its bounds and leaves the object alone.
    GRMoveGhost(&m_ctx, g, GRPoint{100, -40});
    GRRect moved = symbolBounds(g);
    EXPECT_EQ(moved.left, cached.left + 100);
    EXPECT_EQ(moved.right, cached.right + 100);
    EXPECT_EQ(moved.top, cached.top - 40);
    EXPECT_EQ(moved.bottom, cached.bottom - 40);
    expectNear(symbolBounds(o), b, 0);
    // A ghost is not rotated for real.
    GRPoint centre{1000, 500};
    double quarter = 1.5707963267948966;
    EXPECT_EQ(GRObjSendMsg(GRM_ROTATE, g, reinterpret_cast<GRParam>(&centre),
                           reinterpret_cast<GRParam>(&quarter)),
              0);
    EXPECT_EQ(TBOf(g)->rotation, 0);

    // Freed, the drag is over: the object is hit again.
    GRFreeDragGhost(&m_ctx, &m_view.dragGroup);
    EXPECT_NE(GRObjSendMsg(GRM_HITTEST, o, reinterpret_cast<GRParam>(&pick), 0), 0);
}

TEST_F(TextShapeGhost, AResizedGhostFollowsTheDraggedHandle) {
    GRObject* o = make();
    ASSERT_NE(o, nullptr);
    GRObject* g = ghostOf(o);
    ASSERT_NE(g, nullptr);
    GRRect from{0, 1000, 2000, 0};
    const struct {
        WORD handle;
        GRPoint offset;
        GRRect expected;
    } cases[] = {
        {4, {300, 50}, {0, 1000, 2300, 0}},      // right middle: only x
        {1, {-200, 100}, {-200, 1100, 2000, 0}}, // top left
        {6, {40, -250}, {0, 1000, 2000, -250}},  // bottom middle: only y
    };
    for (const auto& c : cases) {
        m_view.currentHandle = c.handle;
        GRResizeTo(&m_ctx, g, &from, c.offset);
        GRRect b = symbolBounds(g);
        EXPECT_EQ(b.left, c.expected.left) << c.handle;
        EXPECT_EQ(b.top, c.expected.top) << c.handle;
        EXPECT_EQ(b.right, c.expected.right) << c.handle;
        EXPECT_EQ(b.bottom, c.expected.bottom) << c.handle;
    }
}

TEST_F(TextShapeGhost, AlignmentGoesByTheSymbolsBounds) {
    GRObject* o = make(38); // a balloon: its tail reaches beyond the frame
    ASSERT_NE(o, nullptr);
    GRRect frame{};
    TBShapeFrame(&m_ctx, o, &frame, nullptr);
    GRRect before = symbolBounds(o);
    ASSERT_NE(before.bottom, frame.bottom);
    GRRect target{5000, 9000, 7000, 6000};
    const struct {
        BYTE flags;
        int32_t GRRect::*edge;
        int32_t want;
    } cases[] = {
        {8, &GRRect::left, 5000},
        {4, &GRRect::right, 7000},
        {1, &GRRect::top, 9000},
        {2, &GRRect::bottom, 6000},
    };
    for (const auto& c : cases) {
        GRObjSendMsg(GRM_ALIGN, o, c.flags, reinterpret_cast<GRParam>(&target));
        GRRect after = symbolBounds(o);
        EXPECT_EQ(after.*c.edge, c.want) << int(c.flags);
        EXPECT_EQ(after.right - after.left, before.right - before.left);
        EXPECT_EQ(after.top - after.bottom, before.top - before.bottom);
    }
    // Already in place: nothing moves.
    EXPECT_EQ(GRObjSendMsg(GRM_ALIGN, o, 2, reinterpret_cast<GRParam>(&target)), 0);
}

} // namespace
