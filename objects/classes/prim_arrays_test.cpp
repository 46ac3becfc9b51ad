// The bar, line and text arrays: item positions, geometry and bounds, hit
// tests, marked items, the strings of a text array, and a chart of all
// three drawn into a memory DC and compared with its reference picture.
#include "objects/classes/classes_canvas_fixture.h"
#include "objects/classes/prim_arrays.h"


#include <cstring>
#include <string>
#include <vector>

using namespace classtest;

namespace {

// The tests compare single pixels with two colours: green is how the fill set in bars() reads back
// from the canvas, and white is a spot where nothing was drawn.
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kGreen = RGB(0, 255, 0);

// Each helper fills a data block from its own parameters and locals and hands their addresses to
// the create function. Those pointers die when the helper returns, so the tests depend on the
// create functions copying every array.
class ArraysTest : public CanvasClassesTest {
protected:
    void SetUp() override {
        CanvasClassesTest::SetUp();
        ASSERT_EQ(GRPRegister(), 1);
    }
    // The item count comes from the heights, but there is only one base, shared by all bars. A
    // caller must therefore not pass GRP_PER_ITEM, which would announce one base per bar while the
    // pointer leads to a single value.
    GRObject* bars(std::vector<int16_t> heights, int16_t base, BYTE flags = 0, int16_t depth = 0,
                   int16_t first = 20, int16_t last = 140, int16_t width = 20) {
        GRPBarData d{};
        d.flags = flags;
        d.count = static_cast<WORD>(heights.size());
        d.first = first;
        d.last = last;
        d.width = width;
        d.heights = heights.data();
        d.bases = &base;
        d.depth = depth;
        GRPBarStyle s{GR_DEFAULT_FLAG_WORD, GRLineAttr{3, 255, 0, 0}, GRFillAttr{2, 2, 16}};
        return GRPBarCreate(&m_ctx, &d, &s);
    }
    // Start and length are single values too, so flags must stay without GRP_PER_ITEM and
    // GRP_LINE_LENGTHS. When gaps is given it must hold count - 1 values. The positions are fixed
    // at 20 to 140; a test that needs others changes the object's data afterwards.
    GRObject* ticks(int count, int16_t start, int16_t length, int mode, BYTE flags = 0,
                    const int16_t* gaps = nullptr, int16_t step = 0, int16_t angle = 0) {
        GRPLineData d{};
        d.flags = flags;
        d.count = static_cast<WORD>(count);
        d.first = 20;
        d.last = 140;
        d.starts = &start;
        d.lengths = &length;
        // The data block declares a plain pointer, so the cast is needed to pass a constant array.
        d.gaps = const_cast<int16_t*>(gaps);
        d.step = step;
        d.angle = angle;
        // The direction goes into bits 1-3 of the options, hence the shift: GRP_DIR_ANGLE, 4, is
        // stored as 8. Bit 0 stays clear, so no markers are asked for.
        GRPLineStyle s{GR_DEFAULT_FLAG_WORD, GRLineAttr{1, 255, 0, 0}, 0,
                       static_cast<BYTE>(mode << 1)};
        return GRPLineCreate(&m_ctx, &d, &s);
    }
    // The array starts without strings; a test adds them itself. A widths vector must hold at
    // least count entries, as only its address is passed on. The one value, 10, serves all labels.
    GRObject* labels(int count, BYTE align, std::vector<int16_t>* widths) {
        int16_t value = 10;
        GRPTextData d{};
        d.count = static_cast<WORD>(count);
        d.first = 30;
        d.last = 150;
        d.values = &value;
        d.widths = widths ? widths->data() : nullptr;
        d.fontSize = 12;
        d.align = align;
        GRPTextStyle s{GR_DEFAULT_FLAG_WORD, 0, "Arial", 0, 0};
        return GRPTextCreate(&m_ctx, &d, &s);
    }
};

TEST_F(ArraysTest, ItemsSpreadEvenlyOrAtTheirGaps) {
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(GRPPosition(100, 500, 5, nullptr, i), 100 + 100 * i);
    // With gaps the positions are running sums and the last position plays no part: 0 + 10 = 10,
    // then 10 + 20 = 30, although last is 999.
    const int16_t gaps[] = {10, 20};
    EXPECT_EQ(GRPPosition(0, 999, 3, gaps, 1), 10);
    EXPECT_EQ(GRPPosition(0, 999, 3, gaps, 2), 30);
    // Uneven steps stay integers and end on the last position.
    EXPECT_EQ(GRPPosition(0, 10, 4, nullptr, 3), 10);
}

TEST_F(ArraysTest, BarBoundsFollowTheAxisDepthAndNegativeHeights) {
    // The bars start at 20 and 140, are 20 wide and stand on 10. Upright they cover x 20 to 140 +
    // 20 = 160 and y 10 to 10 + 60 = 70. With the axis flag the width runs downwards from the
    // position, so y goes from 140 to 20 - 20 = 0. A height of -30 reaches 10 - 30 = -20, and a
    // depth of 8 extends either the top to 78 or the right side to 168.
    struct Case {
        const char* name;
        std::vector<int16_t> heights;
        BYTE flags;
        int16_t depth;
        GRRect geom;
    } cases[] = {
        {"vertical", {30, 60}, 0, 0, {20, 70, 160, 10}},
        {"horizontal", {30, 60}, GRP_AXIS_Y, 0, {10, 140, 70, 0}},
        {"below the base", {-30, 60}, 0, 0, {20, 70, 160, -20}},
        {"depth along the values", {30, 60}, 0, 8, {20, 78, 160, 10}},
        {"depth along the positions", {30, 60}, GRP_BAR_SLANT_POS, 8, {20, 70, 168, 10}},
    };
    for (const Case& k : cases) {
        GRObject* o = bars(k.heights, 10, k.flags, k.depth);
        ASSERT_NE(o, nullptr) << k.name;
        GRRect r{};
        // The rectangle comes back through the first parameter.
        GRSendMsg(GRM_GETGEOMBOUNDS, &m_ctx, o, reinterpret_cast<GRParam>(&r), 0);
        EXPECT_EQ(r.left, k.geom.left) << k.name;
        EXPECT_EQ(r.top, k.geom.top) << k.name;
        EXPECT_EQ(r.right, k.geom.right) << k.name;
        EXPECT_EQ(r.bottom, k.geom.bottom) << k.name;
    }
}

TEST_F(ArraysTest, BarsAreHitInsideOnlyAndEmptyBarsNever) {
    GRObject* o = bars({40, 0, 60}, 10, 0, 0, 20, 140);
    // Three bars from 20 to 140 start at x 20, 80 and 140. Bar 0 covers x 20 to 40 and y 10 to 50,
    // bar 2 covers x 140 to 160 and y 10 to 70, so y 75 just misses it and x 60 falls in the space
    // between bars 0 and 1.
    struct Case {
        int x, y;
        bool hit;
    } cases[] = {
        {30, 30, true},   // bar 0
        {90, 20, false},  // bar 1 has no height
        {150, 60, true},  // bar 2
        {150, 75, false}, // above bar 2
        {60, 30, false},  // between bars
    };
    for (const Case& k : cases)
        EXPECT_EQ(hit(o, k.x, k.y), k.hit) << k.x << "," << k.y;
    paint(o);
    EXPECT_EQ(px(30, 30), kGreen);
    // This point is in bar 1's column just above the base, so a bar drawn despite its zero height
    // would show here.
    EXPECT_EQ(px(90, 15), kWhite);
}

TEST_F(ArraysTest, HorizontalBarsGrowAlongX) {
    GRObject* o = bars({50, 100}, 10, GRP_AXIS_Y, 0, 30, 100, 20);
    paint(o);
    EXPECT_EQ(px(40, 20), kGreen); // bar 0 from x 10 to 60, y 30 down to 10
    // Level with bar 0 but beyond its end at x 60.
    EXPECT_EQ(px(80, 20), kWhite);
    // Bar 1 hangs from y 100 down to 80.
    EXPECT_EQ(px(100, 90), kGreen); // bar 1 reaches x 110
}

TEST_F(ArraysTest, MarkedItemsShowTheirOwnHandles) {
    GRObject* o = bars({40, 40, 40, 40}, 10, 0, 0, 20, 140);
    const WORD marked[] = {1, 3};
    EXPECT_EQ(GRSendSetWordList(&m_ctx, o, 2, marked), 1);
    const WORD tooHigh[] = {4};
    EXPECT_EQ(GRSendSetWordList(&m_ctx, o, 1, tooHigh), 0) << "item numbers stay below N";
    // The list is sent again so that the checks below do not depend on what the refused call left
    // behind.
    EXPECT_EQ(GRSendSetWordList(&m_ctx, o, 2, marked), 1);
    EXPECT_EQ(GRPIsMarked(GRPBarOf(o)->marked, 1), 1);
    EXPECT_EQ(GRPIsMarked(GRPBarOf(o)->marked, 2), 0);
    GRSendMsg(GRM_SHOWHANDLES, &m_ctx, o, 0, 0);
    // Bar i's centre: x 20 + 40 i + 10, y 30.
    EXPECT_NE(px(70, 30), kGreen);
    EXPECT_NE(px(150, 30), kGreen);
    // The bars are never painted in this test, so white at the centres of items 0 and 2 means that
    // no handle was drawn there.
    EXPECT_EQ(px(30, 30), kWhite);
    EXPECT_EQ(px(110, 30), kWhite);
}

TEST_F(ArraysTest, LineArraySegmentsByDirection) {
    const int16_t gaps[] = {10, 20};
    // Two items lie at x 20 and 140, and a segment runs from its start by its length: 140 + 10 =
    // 150 along x, 50 + 10 = 60 along y. Only the angled segment is centred on its start: a length
    // of 20 at 90 degrees spans 40 to 60. The gaps put the items at 20, 30 and 50. A step of 5
    // starts each item 5 above the one before, so the third ends at 50 + 2 * 5 + 10 = 70.
    struct Case {
        const char* name;
        GRObject* object;
        GRRect geom;
    } cases[] = {
        {"along x", ticks(2, 50, 10, GRP_DIR_X), {20, 50, 150, 50}},
        {"along y", ticks(2, 50, 10, GRP_DIR_Y), {20, 60, 140, 50}},
        {"up and right", ticks(2, 50, 100, GRP_DIR_UP_RIGHT), {20, 120, 210, 50}},
        {"up and left", ticks(2, 50, 100, GRP_DIR_UP_LEFT), {-50, 120, 140, 50}},
        {"vertical at 90 degrees", ticks(2, 50, 20, GRP_DIR_ANGLE, 0, nullptr, 0, 900),
         {20, 60, 140, 40}},
        {"explicit gaps", ticks(3, 50, 10, GRP_DIR_Y, 0, gaps), {20, 60, 50, 50}},
        {"a rising step", ticks(3, 50, 10, GRP_DIR_Y, 0, nullptr, 5), {20, 70, 140, 50}},
    };
    for (const Case& k : cases) {
        ASSERT_NE(k.object, nullptr) << k.name;
        GRRect r{};
        GRSendMsg(GRM_GETGEOMBOUNDS, &m_ctx, k.object, reinterpret_cast<GRParam>(&r), 0);
        EXPECT_EQ(r.left, k.geom.left) << k.name;
        EXPECT_EQ(r.top, k.geom.top) << k.name;
        EXPECT_EQ(r.right, k.geom.right) << k.name;
        EXPECT_EQ(r.bottom, k.geom.bottom) << k.name;
    }
    // 0.7071067811194953 truncated: a length of 100 goes 70 each way.
    GRObject* diag = ticks(1, 0, 100, GRP_DIR_UP_RIGHT);
    GRRect r{};
    GRSendMsg(GRM_GETGEOMBOUNDS, &m_ctx, diag, reinterpret_cast<GRParam>(&r), 0);
    // Comparing the width leaves the position of the lone item out of the check.
    EXPECT_EQ(r.right - r.left, 70);
}

TEST_F(ArraysTest, LineArrayHitsItsSegments) {
    // The segments stand at x 20, 80 and 140 and run from y 50 to 70, so (50, 55) lies between two
    // of them and (20, 80) is 10 past an end.
    GRObject* o = ticks(3, 50, 20, GRP_DIR_Y);
    EXPECT_TRUE(hit(o, 20, 60));
    EXPECT_TRUE(hit(o, 80, 55));
    EXPECT_FALSE(hit(o, 50, 55));
    EXPECT_FALSE(hit(o, 20, 80));
}

TEST_F(ArraysTest, TextArrayStrings) {
    GRObject* o = labels(2, 8, nullptr);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(GRPTextAddString(o, "abcd"), 0);
    EXPECT_EQ(GRPTextAddString(o, "0123456789"), 0);
    // The strings are packed one after another with their terminators: "abcd" takes 4 + 1 bytes,
    // so the second string starts at 5.
    EXPECT_EQ(GRPTextOf(o)->offsets[1], 5);
    EXPECT_EQ(GRPTextAddString(o, "more"), -1) << "no room beyond N items";
    EXPECT_STREQ(GRPTextNthString(o, 1), "0123456789");
    EXPECT_EQ(GRPTextNthString(o, 2), nullptr);
    // In place: a longer replacement never runs into the next string.
    EXPECT_EQ(GRPTextSetString(o, 0, "wxyz-long"), 1);
    EXPECT_STREQ(GRPTextNthString(o, 0), "wxyz");
    EXPECT_STREQ(GRPTextNthString(o, 1), "0123456789");
    char buffer[32] = {};
    // Strings are numbered from 0, so 1 is the second one, and the answer is its length without
    // the terminator.
    EXPECT_EQ(GRPTextGetString(o, buffer, 1), 10);
    EXPECT_EQ(GRPTextGetString(o, buffer, 3), -1);
    EXPECT_EQ(GRPTextSetNthStrWidth(o, 0, 99), 0);
    int32_t extra[3] = {};
    // The extra values count as absent until they have been set once, and the return value tells
    // which it is.
    EXPECT_EQ(GRPTextGetExtra(o, extra), 0);
    const int32_t values[3] = {7, 8, 9};
    GRPTextSetExtra(o, values);
    EXPECT_EQ(GRPTextGetExtra(o, extra), 1);
    EXPECT_EQ(extra[2], 9);
    // A clone keeps the strings.
    GRObject* copy = GRClone(&m_ctx, o, 0);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(GRPTextNthString(copy, 1), "0123456789");
}

TEST_F(ArraysTest, CentredLabelsSitOnTheirPoints) {
    std::vector<int16_t> widths = {40, 40};
    // No strings are added, so the boxes come from the widths alone. The first item lies at x 30:
    // a left aligned box of width 40 starts there, while a centred one runs from 30 - 20 = 10 to
    // 30 + 20 = 50.
    GRObject* left = labels(2, 8, &widths);
    GRObject* centred = labels(2, 12, &widths);
    GRRect a{}, b{};
    ASSERT_NE(GRPTextNthRect(left, &a, 0), nullptr);
    ASSERT_NE(GRPTextNthRect(centred, &b, 0), nullptr);
    EXPECT_EQ(a.left, 30);
    EXPECT_EQ(b.left, 10);
    EXPECT_EQ(b.right, 50);
    EXPECT_EQ(GRPTextNthRect(centred, &b, 2), nullptr);
}

TEST_F(ArraysTest, MovingAndScalingKeepTheItemsInStep) {
    GRObject* o = bars({40, 40}, 10, 0, 0, 20, 100);
    GRMoveBy(&m_ctx, o, GRPoint{5, 7});
    GRClassBarArray* a = GRPBarOf(o);
    EXPECT_EQ(a->data.first, 25);
    EXPECT_EQ(a->data.last, 105);
    // The base is a place and moves with the object, 10 + 7 = 17, while width and heights are
    // extents that a move must leave alone.
    EXPECT_EQ(a->data.bases[0], 17);
    // The three points are the fixed origin, the point dragged from and the point dragged to. Here
    // 200 / 100 doubles both axes about (0, 0): first goes from 25 to 50 and the base from 17 to
    // 34.
    const GRPoint three[3] = {{0, 0}, {100, 100}, {200, 200}};
    GRSendMsg(GRM_SCALE, &m_ctx, o, reinterpret_cast<GRParam>(three), 0);
    EXPECT_EQ(a->data.first, 50);
    EXPECT_EQ(a->data.width, 40);
    EXPECT_EQ(a->data.heights[0], 80);
    EXPECT_EQ(a->data.bases[0], 34);
}

TEST_F(ArraysTest, ConversionToOrdinaryObjects) {
    GRObject* o = bars({40, 0, 60}, 10);
    GRObject* list = nullptr;
    // Item -1 converts the whole array, but the bar without height yields no shape, so three items
    // make two objects.
    EXPECT_EQ(GRPBarToShapes(o, -1, &list), 2);
    int n = 0;
    for (GRObject* p = list; p; p = p->next)
        ++n;
    EXPECT_EQ(n, 2);
    // The shapes are in a list of the test's own, not the context's. Each is unlinked and
    // destroyed against an empty head, and next is read beforehand because the object is gone
    // afterwards.
    while (list) {
        GRObject* next = list->next;
        GRObject* none = nullptr;
        list->next = nullptr;
        GRDestroyObject(&m_ctx, &none, list);
        list = next;
    }
    GRObject* t = ticks(3, 50, 20, GRP_DIR_Y);
    EXPECT_EQ(GRPLineToCurves(t, 1, nullptr), 1);
}

TEST_F(ArraysTest, ChartMatchesItsReferencePicture) {
    GRObject* b = bars({40, 80, 60, 100}, 30, 0, 0, 40, 160, 20);
    GRPBarOf(b)->style.fill = GRFillAttr{2, 2, 16};
    // Two narrower bars with depth, at x 110 and 150, end where the wide bars at 120 and 160
    // begin.
    GRObject* depth = bars({30, 50}, 30, 0, 8, 110, 150, 10);
    GRPBarOf(depth)->style.fill = GRFillAttr{6, 6, 16};
    GRObject* axis = ticks(5, 30, -6, GRP_DIR_Y);
    // ticks() always uses 20 to 140, so the range is changed in the object to match the bars. Five
    // ticks then lie 30 apart, and the length of -6 makes them point down from y 30 to 24.
    GRPLineOf(axis)->data.first = 40;
    GRPLineOf(axis)->data.last = 160;
    GRObject* grid = ticks(4, 30, 150, GRP_DIR_X, GRP_AXIS_Y);
    GRPLineOf(grid)->data.first = 60;
    GRPLineOf(grid)->data.last = 120;
    GRPLineOf(grid)->style.line = GRLineAttr{5, 255, 0, 0};
    // The order decides what covers what: the grid goes first so that the bars hide it, and the
    // ticks are drawn last.
    for (GRObject* o : {grid, b, depth, axis})
        paint(o);
    auto image = testkit::snapshotDC(dc());
    ASSERT_TRUE(image.has_value());
    EXPECT_TRUE(testkit::matchesReference(*image, __FILE__, "arrays_chart_reference.png"));
}

} // namespace
