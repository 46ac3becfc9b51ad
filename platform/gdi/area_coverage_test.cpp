// Exact-area coverage: pixels get the share of their area a shape covers,
// under either fill rule, clipped at the mask's sides, and shapes of one
// layer merge by union.
#include "platform/gdi/area_coverage.h"

#include <gtest/gtest.h>

#include <vector>

using platform::gdi::AreaMask;
using platform::gdi::LayerFill;
using platform::gdi::LayerPen;
using platform::gdi::PointF;

namespace {

std::vector<int> fillRows(const AreaMask& m) {
    std::vector<int> out;
    for (int y = m.box().top; y < m.box().bottom; ++y)
        for (int x = m.box().left; x < m.box().right; ++x)
            out.push_back(m.fill(x, y));
    return out;
}

TEST(AreaCoverage, PixelsGetTheShareOfTheirAreaTheShapeCovers) {
    struct Case {
        const char* name;
        std::vector<PointF> ring; // in quarter pixels
        std::vector<int> coverage;  // 4 x 3 pixels from (0, 0)
    } cases[] = {
        {"square on half pixels",
         {{2, 2}, {10, 2}, {10, 6}, {2, 6}},
         {64, 128, 64, 0, 64, 128, 64, 0, 0, 0, 0, 0}},
        {"the same turned the other way",
         {{2, 2}, {2, 6}, {10, 6}, {10, 2}},
         {64, 128, 64, 0, 64, 128, 64, 0, 0, 0, 0, 0}},
        {"triangle over the diagonals",
         {{0, 0}, {12, 0}, {0, 12}},
         {255, 255, 128, 0, 255, 128, 0, 0, 128, 0, 0, 0}},
        {"running far past both sides",
         {{-4000, 4}, {4000, 4}, {4000, 8}, {-4000, 8}},
         {0, 0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 0}},
        {"slanted out of the box to the left",
         {{-8, 0}, {8, 0}, {-8, 16}},
         {255, 128, 0, 0, 128, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AreaMask m(RECT{0, 0, 4, 3}, 0.25);
        m.ring(c.ring);
        m.commit(LayerFill, WINDING);
        EXPECT_EQ(fillRows(m), c.coverage);
    }
}

TEST(AreaCoverage, FillRulesDecideWhereRingsOverlap) {
    // Two squares of 2 x 2 pixels overlapping in pixel (1, 1); a third
    // ring inside the first, turned the other way.
    const std::vector<PointF> a{{0, 0}, {2, 0}, {2, 2}, {0, 2}}, b{{1, 1}, {3, 1}, {3, 3}, {1, 3}};
    for (int mode : {WINDING, ALTERNATE}) {
        SCOPED_TRACE(mode == WINDING ? "winding" : "alternate");
        AreaMask m(RECT{0, 0, 3, 3}, 1);
        m.ring(a);
        m.ring(b);
        m.commit(LayerFill, mode);
        EXPECT_EQ(m.fill(1, 1), mode == WINDING ? 255 : 0);
        EXPECT_EQ(m.fill(0, 0), 255);
        EXPECT_EQ(m.fill(2, 2), 255);
        EXPECT_EQ(m.fill(2, 0), 0);
        EXPECT_EQ(m.rowExtent(0), std::make_pair(0, 2));
    }
    AreaMask hole(RECT{0, 0, 4, 4}, 1);
    hole.ring(std::vector<PointF>{{0, 0}, {4, 0}, {4, 4}, {0, 4}});
    hole.ring(std::vector<PointF>{{1, 1}, {1, 3}, {3, 3}, {3, 1}});
    hole.commit(LayerFill, WINDING);
    EXPECT_EQ(hole.fill(0, 0), 255);
    EXPECT_EQ(hole.fill(1, 1), 0);
    EXPECT_EQ(hole.fill(2, 2), 0);
}

TEST(AreaCoverage, ShapesOfOneLayerMergeByUnionAndLayersStayApart) {
    // Two shapes each covering the left half of pixel (0, 0): together
    // still half, not all of it.
    const std::vector<PointF> half{{0, 0}, {0.5, 0}, {0.5, 1}, {0, 1}};
    AreaMask m(RECT{0, 0, 2, 1}, 1);
    for (int i = 0; i < 2; ++i) {
        m.positiveRing(half);
        m.commit(LayerPen, WINDING);
    }
    EXPECT_EQ(m.pen(0, 0), 128);
    EXPECT_EQ(m.fill(0, 0), 0);
    // Pieces of one shape turned either way add up where they tile.
    AreaMask tiles(RECT{0, 0, 2, 1}, 1);
    tiles.positiveRing(std::vector<PointF>{{0, 0}, {0.5, 0}, {0.5, 1}, {0, 1}});
    tiles.positiveRing(std::vector<PointF>{{0.5, 0}, {0.5, 1}, {1, 1}, {1, 0}});
    tiles.commit(LayerPen, WINDING);
    EXPECT_EQ(tiles.pen(0, 0), 255);
    EXPECT_EQ(tiles.pen(1, 0), 0);
}

} // namespace
