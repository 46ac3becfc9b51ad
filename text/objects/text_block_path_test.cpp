// Path text: record 85 read with its block, written back, and following
// the block when it moves, scales and rotates.
#include "text_objects_test_fixture.h"

#include "objects/core/object_geometry.h"
#include "shell/memory_manager.h"

#include <algorithm>
#include <vector>

namespace {

using namespace textobjtest;
using classtest::le16;
using classtest::le32;
using classtest::pt;
using classtest::shortRec;

// One Bezier segment from (0, 0) to (300, 0), file form with filler.
std::string pathRecord(uint16_t count, int points) {
    // Count and points are separate so that a test can announce more segments than it supplies.
    // With 1 and 4 the form takes 2 + 12 + 16 = 30 bytes and the filler brings it to 46.
    std::string d;
    le16(d, count);
    // 7 and 9 are there to be recognised after reading; the tests compare them and attach no
    // meaning to them.
    le32(d, 7);
    le32(d, 9);
    le32(d, 0);
    static const int xy[4][2] = {{0, 0}, {100, 50}, {200, 50}, {300, 0}};
    for (int i = 0; i < points; ++i)
        pt(d, xy[i % 4][0], xy[i % 4][1]);
    if (d.size() < size_t(22 + 24 * count))
        d.append(22 + 24 * count - d.size(), '\0');
    return d;
}

class PathText : public TextBlock {
protected:
    // Puts record 85 straight after the block's own record, as the writer does, and reads both as
    // one object. Null when the reading is refused.
    GRObject* readWithPath(const std::string& path) {
        std::u16string text = u"Along";
        return readRecord(
            shortRec(GR_REC_TEXTBLOCK10, blockData(true, units(text), uint16_t(text.size()), "")) +
                shortRec(GR_REC_PATH_TEXT, path),
            IO_VERSION_10);
    }
    // Looks into the block's own record, so the pointer must be fetched again after anything that
    // replaces the path.
    static const TBPathText* path(GRObject* o) {
        return reinterpret_cast<const TBPathText*>(TBOf(o)->pathText);
    }
};

TEST_F(PathText, ReadAndWrittenBack) {
    std::string rec = pathRecord(1, 4);
    GRObject* o = readWithPath(rec);
    ASSERT_NE(o, nullptr);
    ASSERT_EQ(TBHasPath(o), 1);
    const TBPathText* p = path(o);
    EXPECT_EQ(p->count, 1);
    EXPECT_EQ(p->value1, 7);
    EXPECT_EQ(p->value2, 9);
    EXPECT_EQ(p->points[1].x, 100);
    EXPECT_EQ(p->points[3].x, 300);
    // The engine holds the block's record itself, not a copy, which is why changes to the points
    // have to be passed on and removal has to tell the engine first.
    EXPECT_EQ(TEGetPathText(TBGetEngine(o)), p);
    ASSERT_EQ(TBPathSize(o), 46u);
    // Filled with 0x55 so that a byte TBGetPath failed to clear would show up in the comparison
    // with the zeros of the original record.
    std::string out(TBPathSize(o), '\x55');
    ASSERT_EQ(TBGetPath(o, reinterpret_cast<BYTE*>(out.data())), 1);
    EXPECT_EQ(out, rec);
    // A copy has its own path.
    GRObject* c = GRClone(&m_ctx, o, 0);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(path(c), nullptr);
    // Different addresses show that changing or freeing one object's path cannot touch the
    // other's.
    EXPECT_NE(path(c), path(o));
    EXPECT_EQ(path(c)->points[3].x, 300);
}

// Takes the path through the registered writer and reader and a real file, where the test above
// calls TBGetPath directly.
TEST_F(PathText, WrittenObjectKeepsItsPath) {
    std::string rec = pathRecord(1, 4);
    GRObject* o = readWithPath(rec);
    ASSERT_NE(o, nullptr);
    IOStream* s = open("w.pgt", 24);
    ASSERT_NE(s, nullptr);
    IOSetVersion(s, IO_VERSION_10);
    EXPECT_EQ(GRWriteToFile(o, s, 0), 0);
    // Closed before the file is read back, so that what was written is complete on disk.
    IOClose(s, FALSE);
    GRObject* back = readRecord(streamtest::readFile(StreamTest::path("w.pgt")), IO_VERSION_10);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(TBHasPath(back), 1);
    std::string out(TBPathSize(back), '\x55');
    ASSERT_EQ(TBGetPath(back, reinterpret_cast<BYTE*>(out.data())), 1);
    EXPECT_EQ(out, rec);
    EXPECT_EQ(plain(back), u"Along");
}

TEST_F(PathText, FittingTheFrameTakesTheAreaAlongThePath) {
    GRObject* o = readWithPath(pathRecord(1, 4));
    ASSERT_NE(o, nullptr);
    GRRect along{};
    // Measured before the fit. The frame must then take exactly this area, in the corner order
    // DrawRectToPoints gives.
    ASSERT_EQ(TBPathBounds(o, &along), 1);
    GRClassTextBlock* tb = TBOf(o);
    tb->frameWidth = 0;       // narrower than the text: the width is fitted
    tb->frameHeight = 0x7FFF; // the height is not
    TBFitFrame(&m_ctx, o);
    GRPoint want[4];
    DrawRectToPoints(&along, want);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(GRShapeOf(o)->corners[i].x, want[i].x) << i;
        EXPECT_EQ(GRShapeOf(o)->corners[i].y, want[i].y) << i;
    }
}

TEST_F(PathText, ShortRecordsAreRefused) {
    // Two segments announced, points for one.
    EXPECT_EQ(readWithPath(pathRecord(2, 4).substr(0, 30)), nullptr);
    // Ten bytes are below the 18 that a header and one point take, so the count is not even looked
    // at.
    EXPECT_EQ(readWithPath(std::string(10, '\0')), nullptr);
}

// The steps build on each other: the scaling starts from the moved path and the rotation from the
// scaled one, so the expected numbers depend on this order.
TEST_F(PathText, FollowsMovesScalesAndRotation) {
    GRObject* o = readWithPath(pathRecord(1, 4));
    ASSERT_NE(o, nullptr);
    GRPoint by{10, -5};
    GRObjSendMsg(GRM_MOVE, o, reinterpret_cast<GRParam>(&by), 0);
    EXPECT_EQ(path(o)->points[0].x, 10);
    EXPECT_EQ(path(o)->points[0].y, -5);
    EXPECT_EQ(path(o)->points[3].x, 310);

    // The first point stays fixed and the second goes to the third: 100 units become 200. The
    // path's end moves from 310 to 10 + 300 * 2 = 610.
    GRPoint three[3] = {{10, -5}, {110, -5}, {210, -5}}; // twice as wide
    GRObjSendMsg(GRM_SCALE, o, reinterpret_cast<GRParam>(three), 0);
    EXPECT_EQ(path(o)->points[3].x, 610);

    // Dividing by 57.2957795128 turns 90 degrees into about 1.5708 radians.
    double quarter = 90 / 57.2957795128;
    GRPoint centre{0, 0};
    GRObjSendMsg(GRM_ROTATE, o, reinterpret_cast<GRParam>(&centre),
                 reinterpret_cast<GRParam>(&quarter));
    EXPECT_EQ(TBOf(o)->rotation, 0); // the path took it
    const TBPathText* p = path(o);
    // The scaled path spans 600 in x. Any other value shows that the points were turned, without
    // tying the test to rounding.
    EXPECT_NE(p->points[3].x - p->points[0].x, 600);

    // Removing the path collapses the frame onto the anchor point.
    GRObjSendMsg(GRM_SETATTR, o, 22, 0);
    EXPECT_EQ(TBHasPath(o), 0);
    GRClassShape* s = GRShapeOf(o);
    EXPECT_EQ(s->corners[0].x, s->corners[2].x);
    EXPECT_EQ(TEGetPathText(TBGetEngine(o)), nullptr);
}

TEST_F(PathText, BoundsFollowThePathAndThePathTheText) {
    GRObject* o = readWithPath(pathRecord(1, 4));
    ASSERT_NE(o, nullptr);
    GRRect b{};
    GRObjSendMsg(GRM_GETBOUNDS, o, reinterpret_cast<GRParam>(&b), 0);
    // The path runs from x 0 to 300 and bulges up to y 50 (the curve's top
    // is below its control points); the text height widens that.
    EXPECT_LE(b.left, 0);
    EXPECT_GE(b.right, 290);
    EXPECT_GT(b.top, 30);
    // The text is 100 units wide (its wrap width): fitting shrinks the path,
    // about 330 units long, to about that length.
    GRObjSendMsg(GRM_SETATTR, o, 310, 10);
    const TBPathText* p = path(o);
    // This is the straight distance between the ends, a little less than the length along the
    // curve. At roughly 30 percent, 300 becomes about 90, so the limits of 70 and 110 leave room
    // for whole-percent steps.
    double dx = p->points[3].x - p->points[0].x;
    EXPECT_LT(dx, 110);
    EXPECT_GT(dx, 70);
}

// Blocks made in code: the frame (0,40)-(100,0) with a text given in
// markup ("<=" ends a paragraph).
class PathSetting : public PathText {
protected:
    GRObject* make(std::u16string_view text, GRRect frame = GRRect{0, 40, 100, 0}) {
        GRObject* o = TBCreate(&m_ctx, &frame, nullptr);
        // The text goes in by a second call, so a test can first create an empty block, change its
        // styles and then add the text.
        if (o)
            TBReplaceText(&m_ctx, o, text.data(), GRParam(text.size()));
        return o;
    }
    // A memory-form record of one segment from (x, 0) to (x + 300, 0).
    TBPathText record(int32_t x = 0) {
        m_points = {{x, 0}, {x + 100, 50}, {x + 200, 50}, {x + 300, 0}};
        return TBPathText{1, 7, 9, m_points.data()};
    }
    static int32_t levelSize(GRObject* o, int level) {
        // Starts at 0, so a size that was not delivered reads as 0.
        intptr_t v = 0;
        TEGetStyleAttr(TBOf(o)->levels[level], &v, kTEFontSize);
        return int32_t(v);
    }
    static int32_t textWidth(GRObject* o) {
        RECT t{};
        TEGetBounds(TBGetEngine(o), &t);
        return t.right - t.left;
    }
    std::vector<GRPoint> m_points;
};

TEST_F(PathSetting, RemovingThePathCollapsesTheFrameToTheAnchor) {
    GRObject* o = make(u"Along");
    ASSERT_NE(o, nullptr);
    TBPathText rec = record();
    ASSERT_EQ(GRObjSendMsg(GRM_SETATTR, o, 22, reinterpret_cast<GRParam>(&rec)), 1);
    ASSERT_EQ(TBHasPath(o), 1);
    GRClassTextBlock* tb = TBOf(o);
    // Taken after the path was set, so the increase checked below comes from the removal alone.
    int16_t changes = tb->changes;
    ASSERT_EQ(TBSetPathFromRecord(o, nullptr), 1);
    EXPECT_EQ(TBHasPath(o), 0);
    EXPECT_EQ(TEGetPathText(tb->text), nullptr);
    // A collapsed frame has all four corners on the anchor, which leaves it without width or
    // height.
    for (const GRPoint& c : GRShapeOf(o)->corners) {
        EXPECT_EQ(c.x, tb->anchor.x);
        EXPECT_EQ(c.y, tb->anchor.y);
    }
    EXPECT_EQ(tb->frameWidth, 0);
    EXPECT_GT(tb->changes, changes);
    // The next fit builds the frame from the text again.
    GRRect b{};
    GRObjSendMsg(GRM_GETBOUNDS, o, reinterpret_cast<GRParam>(&b), 0);
    EXPECT_GT(b.right - b.left, 0);
    EXPECT_GT(b.top - b.bottom, 0);
}

TEST_F(PathSetting, SettingAPathFitsItToTheTextAndTheFrameToThePath) {
    // The frame starts at x 500 and the path at -2000. They are far apart, so the path can match
    // the text's position below only if it was really moved.
    GRObject* o = make(u"One<=Two", GRRect{500, 40, 600, 0});
    ASSERT_NE(o, nullptr);
    // Given a rotation beforehand, so that the zero expected later proves a reset.
    TBOf(o)->rotation = 300;
    TBPathText rec = record(-2000);
    ASSERT_EQ(GRObjSendMsg(GRM_SETATTR, o, 22, reinterpret_cast<GRParam>(&rec)), 1);
    GRClassTextBlock* tb = TBOf(o);
    auto* path = reinterpret_cast<const TBPathText*>(tb->pathText);
    ASSERT_NE(path, nullptr);
    EXPECT_NE(path->points, rec.points); // the block keeps its own copy
    EXPECT_EQ(path->value1, 7);
    EXPECT_EQ(path->value2, 9);
    EXPECT_EQ(tb->rotation, 0);
    EXPECT_EQ(plain(o), u"One Two");
    int32_t width = textWidth(o), length = TBPathLength(o);
    ASSERT_GT(width, 0);
    // The fit works in whole percent and rounds the points to integers, so length and width agree
    // only nearly: 5 percent and 2 units are allowed.
    EXPECT_NEAR(length, width, width / 20 + 2);
    // The path stands where the text does, and the corners are its bounds.
    RECT t{};
    TEGetBounds(tb->text, &t);
    GRRect r{};
    ASSERT_EQ(TBPathBounds(o, &r), 1);
    EXPECT_NEAR(r.left, t.left, 1);
    EXPECT_NEAR(r.top, t.top, 1);
    const GRPoint* c = GRShapeOf(o)->corners;
    // Compared by smallest and largest value, so the test does not depend on which corner comes
    // first.
    EXPECT_EQ(std::min({c[0].x, c[1].x, c[2].x, c[3].x}), r.left);
    EXPECT_EQ(std::max({c[0].x, c[1].x, c[2].x, c[3].x}), r.right);
    EXPECT_EQ(std::max({c[0].y, c[1].y, c[2].y, c[3].y}), r.top);
    EXPECT_EQ(std::min({c[0].y, c[1].y, c[2].y, c[3].y}), r.bottom);
    EXPECT_EQ(TEGetPathText(tb->text), path);
}

TEST_F(PathSetting, PreparingMakesTheTextOneLine) {
    struct Case {
        const char16_t* text;
        const char16_t* after;
    } cases[] = {
        {u"One<=Two", u"One Two"},
        {u"a<=b<=c", u"a b c"},
        {u"Single", u"Single"},
    };
    for (const Case& k : cases) {
        // The frame is 1000 wide so that the lines come from the paragraph marks and not from
        // wrapping.
        GRObject* o = make(k.text, GRRect{0, 40, 1000, 0});
        ASSERT_NE(o, nullptr);
        TBPrepareForPath(o);
        EXPECT_EQ(plain(o), k.after) << std::string(k.after, k.after + 3);
        TEText* t = TBGetEngine(o);
        TESelectUnit(t, 7, 1, 0);
        // Both counts must be 1: no paragraph break and no line break may be left once the text is
        // to run along a path.
        EXPECT_EQ(TESelUnitCount(t, 5), 1);
        EXPECT_EQ(TESelUnitCount(t, 1), 1);
    }
}

TEST_F(PathSetting, PreparingClearsTheIndents) {
    GRObject* o = make(u"Indented");
    ASSERT_NE(o, nullptr);
    TEStyle* level1 = TBOf(o)->levels[0];
    ASSERT_NE(level1, nullptr);
    // Set to a value other than zero first; otherwise the zeros below would prove nothing.
    for (int n : {kTEFirstIndent, kTEParaIndent, kTEParaRindent})
        TESetStyleAttr(level1, 15, n);
    TBPrepareForPath(o);
    for (int n : {kTEFirstIndent, kTEParaIndent, kTEParaRindent}) {
        // Preset to -1, so an attribute that is not delivered fails the test and cannot pass as
        // zero.
        intptr_t v = -1;
        TEGetStyleAttr(level1, &v, n);
        EXPECT_EQ(v, 0) << n;
    }
}

TEST_F(PathSetting, ManyLinesShrinkTheFontsByTheirMultipleOfThree) {
    struct Case {
        const char16_t* text;
        int32_t size; // of 60
    } cases[] = {
        {u"a<=b", 60},                   // fewer than three lines: kept
        {u"a<=b<=c", 20},                // 3
        {u"a<=b<=c<=d<=e<=f", 10},       // 6
        {u"a<=b<=c<=d<=e<=f<=g<=h", 10}, // 8 counts as 6
    };
    for (const Case& k : cases) {
        // Created empty so that the size of 60 is in the style before the text arrives and its
        // lines are counted.
        GRObject* o = make(u"", GRRect{0, 40, 1000, 0});
        ASSERT_NE(o, nullptr);
        TESetStyleAttr(TBOf(o)->levels[0], 60, kTEFontSize);
        std::u16string_view text = k.text;
        TBReplaceText(&m_ctx, o, text.data(), GRParam(text.size()));
        TBPrepareForPath(o);
        EXPECT_EQ(levelSize(o, 0), k.size) << text.size();
    }
}

TEST_F(PathSetting, AFontSizeThatTakesTheTextBeyond32767IsRefused) {
    GRObject* o = make(u"Along");
    ASSERT_NE(o, nullptr);
    TBPathText rec = record();
    ASSERT_EQ(GRObjSendMsg(GRM_SETATTR, o, 22, reinterpret_cast<GRParam>(&rec)), 1);
    int32_t before = levelSize(o, 0);
    ASSERT_GT(before, 0);
    RECT t{};
    TEGetBounds(TBGetEngine(o), &t);
    int32_t width = t.right - t.left;
    ASSERT_GT(width, 0);
    // The largest size whose text still ends within 16 bits, and one more.
    int32_t limit = static_cast<int32_t>((int64_t{0x8000} - t.left) * before / width);
    int32_t size = limit + 1;
    // A refusal returns 0 and also puts the old size back into the variable, which the next check
    // relies on.
    EXPECT_EQ(TBPathRescale(o, &size, TBOf(o)->levels[0]), 0);
    EXPECT_EQ(size, before);
    size = limit;
    EXPECT_EQ(TBPathRescale(o, &size, TBOf(o)->levels[0]), 1);
    EXPECT_EQ(size, limit);
    // Through attribute 310 the refused size leaves the old one.
    GRObjSendMsg(GRM_SETATTR, o, 310, limit + 50);
    EXPECT_EQ(levelSize(o, 0), before);
    GRObjSendMsg(GRM_SETATTR, o, 310, before + 1);
    EXPECT_EQ(levelSize(o, 0), before + 1);
}

TEST_F(PathSetting, ACurveBecomesAPathWithRepeatedPointsMovedApart) {
    // A Bezier segment, then a line run of two segments.
    GRPoint bez[3] = {{0, 0}, {100, 100}, {100, 100}};
    GRObject* curve = GRCurveCreate(&m_ctx, GR_CURVE_BEZIER, {0, 0}, 1, bez, nullptr, nullptr);
    ASSERT_NE(curve, nullptr);
    GRPoint line[2] = {{200, 0}, {300, 50}};
    ASSERT_NE(GRCurveAddRun(curve, GR_CURVE_POLYLINE, 2, line), nullptr);
    TBPathText* p = TBPathFromCurve(curve);
    ASSERT_NE(p, nullptr);
    // One Bezier segment and two lines make 3 segments and so 3 * 3 + 1 = 10 points.
    EXPECT_EQ(p->count, 3);
    // (0, 0) repeats the start and becomes (1, 1); the second (100, 100) becomes (101, 101). Each
    // line's end comes three times and the middle one moves, so the line still ends on its exact
    // point.
    const GRPoint want[10] = {{0, 0},     {1, 1},    {100, 100}, {101, 101}, {200, 0},
                              {201, 1},   {200, 0},  {300, 50},  {301, 51},  {300, 50}};
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(p->points[i].x, want[i].x) << i;
        EXPECT_EQ(p->points[i].y, want[i].y) << i;
    }
    // The caller owns the record that TBPathFromCurve returns.
    MMHeapFree(p);
    // Not a curve, or a single point: no path.
    GRObject* block = make(u"x");
    EXPECT_EQ(TBPathFromCurve(block), nullptr);
    GRObject* dot = GRCurveCreate(&m_ctx, GR_CURVE_POLYLINE, {5, 5}, 0, nullptr, nullptr, nullptr);
    // Creating a curve without segments may give no object at all, so the check runs only if there
    // is one.
    if (dot) {
        EXPECT_EQ(TBPathFromCurve(dot), nullptr);
    }
}

TEST_F(PathSetting, AttachingACurveRunsTheTextAlongIt) {
    // With no neighbouring points equal, none is moved apart, and the path starts exactly at (0,
    // 0), where the anchor is expected.
    GRPoint bez[3] = {{100, 80}, {200, 80}, {300, 0}};
    GRObject* curve = GRCurveCreate(&m_ctx, GR_CURVE_BEZIER, {0, 0}, 1, bez, nullptr, nullptr);
    ASSERT_NE(curve, nullptr);
    GRObject* o = make(u"One<=Two");
    ASSERT_NE(o, nullptr);
    // A small known size makes the growth of the fonts easy to compute below.
    TESetStyleAttr(TBOf(o)->levels[0], 10, kTEFontSize);
    ASSERT_EQ(TBAttachCurvePath(o, curve), 1);
    ASSERT_EQ(TBHasPath(o), 1);
    EXPECT_EQ(plain(o), u"One Two");
    GRClassTextBlock* tb = TBOf(o);
    EXPECT_EQ(tb->rotation, 0);
    EXPECT_EQ(tb->anchor.x, 0);
    EXPECT_EQ(tb->anchor.y, 0);
    // The fonts grew by the path's length over the text's width (the fixed
    // metrics keep that width).
    EXPECT_EQ(levelSize(o, 0), 10 * TBPathLength(o) / textWidth(o));
    GRRect r{};
    ASSERT_EQ(TBPathBounds(o, &r), 1);
    const GRPoint* c = GRShapeOf(o)->corners;
    EXPECT_EQ(std::min({c[0].x, c[1].x, c[2].x, c[3].x}), r.left);
    EXPECT_EQ(std::max({c[0].y, c[1].y, c[2].y, c[3].y}), r.top);
}

} // namespace
