// Text shapes being dragged, resized and aligned, and made from the symbol
// palette: a ghost carries the symbol's bounds, the dragged shape is not
// hit meanwhile, and alignment goes by the symbol, not the text frame.
#include "text_objects_test_fixture.h"

#include "objects/classes/shape_library.h"

#include "objects/core/object_edit.h"

#include <cstdlib>

namespace {

using namespace textobjtest;

class TextShapeGhost : public TextBlock {
protected:
    void SetUp() override {
        TextBlock::SetUp();
        ASSERT_EQ(TBShapeRegister(), 1);
        m_savedDefault = TBShapeDefaultSymbol();
    }
    void TearDown() override {
        GRFreeDragGhost(&m_ctx, &m_view.dragGroup);
        TBShapeSetDefaultSymbol(m_savedDefault);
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
    WORD m_savedDefault = 0;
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

TEST_F(TextShapeGhost, SymbolsComeFromThePalette) {
    GRObject* o = make(0);
    ASSERT_NE(o, nullptr);
    o->state = 0;
    o->state2 = 0;
    TBShapeSetIndex(o, 13);
    EXPECT_EQ(TBShapeOf(o)->symbol, 1);
    EXPECT_TRUE(o->state & GR_STATE_REPAINT);
    EXPECT_TRUE(o->state2 & GR_STATE2_STALE);
    // Outside the palette: its first entry.
    TBShapeSetIndex(o, 53);
    EXPECT_EQ(TBShapeOf(o)->symbol, 46);

    TBShapeSetDefaultIndex(&m_ctx, 2);
    EXPECT_EQ(TBShapeDefaultSymbol(), 23);
    GRRect r{0, 1000, 2000, 0};
    GRObject* made = GRCreateObject(&m_ctx, TB_CLASS_TEXTSHAPE, reinterpret_cast<GRParam>(&r), 0);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(TBShapeOf(made)->symbol, 23);

    // The text box by palette position or by symbol number.
    GRRect bounds{}, box{}, bounds2{}, box2{};
    ASSERT_EQ(TBShapeTextBoxAt(&m_ctx, 13, &bounds, &box), 1);
    ASSERT_EQ(TBShapeTextBoxAt(&m_ctx, TS_BY_SYMBOL | 1, &bounds2, &box2), 1);
    expectNear(bounds, bounds2, 0);
    expectNear(box, box2, 0);
    ASSERT_EQ(TBShapeTextBoxAt(&m_ctx, TS_BY_SYMBOL | 13, &bounds, &box), 1);
    const int16_t* rec = ShpFindRecord(1, 13);
    EXPECT_EQ(box.left, rec[3]);
    EXPECT_EQ(box.top, rec[4]);
    EXPECT_EQ(box.right, rec[5]);
    EXPECT_EQ(box.bottom, rec[6]);
    EXPECT_GT(box.left, bounds.left);
}

TEST_F(TextShapeGhost, ShapesAreMadeAtAPointOrOverARectangle) {
    m_view.dragThreshold = {4, 4};
    TBShapeSetDefaultSymbol(5);
    const struct {
        const char* what;
        GRRect rect;
        WORD symbol;
        GRRect bounds;
    } cases[] = {
        {"a rectangle", {100, 3000, 2100, 1000}, 5, {100, 3000, 2100, 1000}},
        {"a click", {100, 3000, 102, 2997}, 46, {100, 3000, 1200, 1900}},
        {"a thin drag", {100, 3000, 2100, 2998}, 46, {100, 3000, 1200, 1900}},
    };
    for (const auto& c : cases) {
        GRObject* o = TBShapeCreate(&m_ctx, &c.rect);
        ASSERT_NE(o, nullptr) << c.what;
        EXPECT_EQ(TBShapeOf(o)->symbol, c.symbol) << c.what;
        // The symbol's drawing fills the rectangle it was made for.
        expectNear(symbolBounds(o), c.bounds, 8);
    }
    EXPECT_EQ(TBShapeDefaultSymbol(), 5);

    // Made at a point, with the symbol kept as the default or not.
    GRObject* kept = TBShapeCreateAt(&m_ctx, 13, GRPoint{-500, 500}, 1);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(TBShapeOf(kept)->symbol, 1);
    expectNear(symbolBounds(kept), GRRect{-500, 500, 600, -600}, 8);
    EXPECT_EQ(TBShapeDefaultSymbol(), 1);
    GRObject* once = TBShapeCreateAt(&m_ctx, 2, GRPoint{0, 0}, 0);
    ASSERT_NE(once, nullptr);
    EXPECT_EQ(TBShapeOf(once)->symbol, 23);
    EXPECT_EQ(TBShapeDefaultSymbol(), 1);
}

} // namespace
