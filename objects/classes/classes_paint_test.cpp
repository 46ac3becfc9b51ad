// Painting through a graphics port into a memory DC: single behaviours
// checked by pixel, and a page of every class read from byte fixtures
// compared with its reference picture.
#include "objects/classes/classes_canvas_fixture.h"

#include "objects/core/object_api.h"
#include "objects/core/object_edit.h"
#include "objects/core/port/graphics_port.h"
#include "objects/core/view_device.h"
#include "platform/gdi/canvas_fixture.h"
#include "platform/testkit/reference_picture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <cmath>
#include <memory>
#include <set>

using namespace classtest;

namespace {

// Gives the view settings whose effect shows in single pixels: both shadow colours are grey (index
// 5), which no shape here uses, and the shadow distance is 4. The two option values are what
// GRClassArrowBase and GRClassArrowRatio return.
class PaintTest : public CanvasClassesTest {
protected:
    void SetUp() override {
        CanvasClassesTest::SetUp();
        GRClassViewOptions options;
        options.shadowColour1 = 5;
        options.shadowColour2 = 5;
        GRClassSetViewOptions(&m_view, options);
        m_view.shadowDistance = 4;
        m_view.options.value38 = 2;
        m_view.options.value39 = 200;
    }
    // The rectangle is left, top, right, bottom with top the larger number, since y runs upward.
    // Both fill colours start equal, so a test that wants a gradient sets colour2 afterwards. Any
    // roundness above zero also sets the rounded flag.
    GRObject* box(GRRect r, WORD line, BYTE width, BYTE style, WORD fill, BYTE type,
                  BYTE roundness = 0) {
        GRStyleBlock s{};
        s.flags = GR_DEFAULT_FLAG_WORD;
        s.line = GRLineAttr{line, width, style, 0};
        s.fill = GRFillAttr{fill, fill, type};
        s.roundness = roundness;
        s.rounded = roundness ? 1 : 0;
        return GRShapeCreate(&m_ctx, &r, &s);
    }
};

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGreen = RGB(0, 255, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kGrey = RGB(128, 128, 128);

TEST_F(PaintTest, FilledHollowAndInvisibleShapes) {
    paint(box({10, 60, 60, 10}, 1, 255, 0, 2, 16)); // red line, green fill
    EXPECT_EQ(px(35, 35), kGreen);
    EXPECT_EQ(px(10, 35), kRed);
    paint(box({80, 60, 130, 10}, 3, 255, 0, 2, 15)); // hollow, blue line
    EXPECT_EQ(px(105, 35), kWhite);
    EXPECT_EQ(px(80, 35), kBlue);
    GRObject* none = box({140, 60, 190, 10}, 1, 255, 8, 2, 15);
    // A shadow is asked for as well, so the scan also proves that a shape with neither line nor
    // fill casts none. The grid runs from 138 to 195 and from 2 to 62, which takes in the box and
    // the 4 units a shadow could add.
    GRSetAttr(none, 108, 1);
    paint(none);
    for (int x = 138; x < 198; x += 3)
        for (int y = 2; y < 64; y += 3)
            EXPECT_EQ(px(x, y), kWhite) << x << "," << y;
}

TEST_F(PaintTest, ShadowsFallToTheirSide) {
    GRObject* filled = box({10, 60, 60, 20}, 1, 255, 0, 2, 16);
    GRSetAttr(filled, 108, 1); // lower right
    paint(filled);
    // Moved by 4 to the right and down, the shadow covers 14 to 64 by 16 to 56. This point is
    // inside that but past the shape's right edge at 60.
    EXPECT_EQ(px(62, 18), kGrey);  // shadow beyond the lower right corner
    EXPECT_EQ(px(8, 62), kWhite);  // nothing on the upper left
    EXPECT_EQ(px(35, 40), kGreen); // the shape over its shadow
    GRObject* hollow = box({100, 60, 150, 20}, 3, 255, 0, 2, 15);
    GRSetAttr(hollow, 108, 4); // upper left: an outline in shadow colour 1
    paint(hollow);
    // The outline's left side moves from 100 to 96. The next check lies inside both outlines and
    // has to stay white, since a hollow shape casts no filled shadow.
    EXPECT_EQ(px(96, 40), kGrey);
    EXPECT_EQ(px(110, 40), kWhite);
}

TEST_F(PaintTest, CurvesWithLineEndsAndFills) {
    GRLineAttr line{3, 255, 0, 0};
    GRFillAttr fill{2, 2, 16};
    GRPoint pts[] = {{20, 20}, {100, 20}};
    // Made with a single point, then its start and end are overwritten to give a level line from
    // (20, 80) to (100, 80). The paint helper recomputes the bounds, so the new points count.
    GRObject* arrow = GRCurveCreate(&m_ctx, GR_CURVE_POLYLINE, {10, 80}, 1, pts + 1, &fill, &line);
    GRCurveOf(arrow)->start = {20, 80};
    GRCurveOf(arrow)->runs[0].points[0] = {100, 80};
    // The head belongs at the last end only: one unit above the line there is ink near x 97 and
    // none near x 21.
    GRSetAttr(arrow, 16, 1);
    paint(arrow);
    EXPECT_EQ(px(60, 80), kBlue);
    EXPECT_EQ(px(99, 80), kBlue);
    EXPECT_EQ(px(97, 81), kBlue); // the head is wider than the line
    EXPECT_EQ(px(21, 81), kWhite);
    // With the start at (100, 20) these make a triangle whose base lies on y 20. At y 50 its right
    // side has come in to about x 131, so (160, 50) is outside.
    GRPoint tri[] = {{150, 20}, {125, 60}};
    GRObject* polygon = GRCurveCreate(&m_ctx, GR_CURVE_POLYGON, {100, 20}, 2, tri, &fill, &line);
    paint(polygon);
    EXPECT_EQ(px(125, 35), kGreen);
    EXPECT_EQ(px(125, 20), kBlue);
    EXPECT_EQ(px(160, 50), kWhite);
}

TEST_F(PaintTest, AGraduatedEllipseNeverShowsOutsideItsOutline) {
    // Red to yellow, radial, under a 3-pixel blue outline. Beyond the true
    // ellipse only the outline and the ground show: blue, white, or blue
    // smoothed into white, never a colour of the fill.
    GRRect r{20, 140, 180, 20};
    GRStyleBlock st{};
    st.flags = GR_DEFAULT_FLAG_WORD;
    st.line = GRLineAttr{3, 3, 0, 0};
    st.fill = GRFillAttr{1, 6, 17};
    // Full roundness turns the rectangle's frame into an ellipse that touches its sides.
    st.roundness = 255;
    st.rounded = 1;
    GRObject* e = GRShapeCreate(&m_ctx, &r, &st);
    ASSERT_NE(e, nullptr);
    paint(e);
    // Centre and half axes follow from the rectangle: (20 + 180) / 2 = 100 and (140 + 20) / 2 =
    // 80, with half of 160 and half of 120.
    const double cx = 100, cy = 80, a = 80, b = 60;
    std::set<uint32_t> inside;
    long fillOutside = 0;
    testkit::Image shot = m_canvas->image();
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // Distance from the centre measured in half axes: 1 on the true ellipse, as at (180,
            // 80), and more outside it.
            double reach = std::hypot((x - cx) / a, (y - cy) / b);
            // Image pixels carry red in the high byte, the reverse of a COLORREF, so they are
            // taken apart here and not compared with kRed and its like.
            uint32_t p = shot.at(x, kHeight - 1 - y);
            uint32_t red = p >> 16 & 0xFF, green = p >> 8 & 0xFF, blue = p & 0xFF;
            if (reach > 1)
                fillOutside += blue != 0xFF || red != green;
            else if (reach < 0.9)
                inside.insert(p);
        }
    EXPECT_EQ(fillOutside, 0);
    // Without this check an ellipse that painted no fill would pass the one above.
    EXPECT_GT(inside.size(), 8u) << "a graduated fill inside";
}

TEST_F(PaintTest, GroupsClipTheirChildren) {
    GRObject* g = GRGroupCreate(&m_ctx);
    GRGroupAddChild(g, box({10, 100, 100, 10}, 1, 255, 0, 2, 16));
    // The clip lies wholly inside the child. Of the three points, (40, 50) is in both, (80, 50) is
    // right of the clip and (40, 90) is above it, yet all are within the child.
    GRRect clip{20, 80, 60, 30};
    GRGroupSetClip(g, &clip);
    paint(g);
    EXPECT_EQ(px(40, 50), kGreen);
    EXPECT_EQ(px(80, 50), kWhite); // outside the clip
    EXPECT_EQ(px(40, 90), kWhite);
    // The clip is gone again after the group.
    paint(box({150, 100, 190, 60}, 1, 255, 0, 2, 16));
    // This box lies entirely outside the earlier clip, so a clip left in the DC would keep it
    // white.
    EXPECT_EQ(px(170, 80), kGreen);
}

TEST_F(PaintTest, DegenerateFramesAndInterruptedGroups) {
    gditest::AliasedEdges aliased; // the slanted line's exact pixels
    // Corners 1 and 2 coincide, as do 3 and 4, so the frame collapses to the segment from (20, 20)
    // to (80, 60). Its midpoint is (50, 40).
    GRPoint line[4] = {{20, 20}, {20, 20}, {80, 60}, {80, 60}};
    GRStyleBlock style{};
    GRShapeDefaultStyle(&m_ctx, &style);
    style.line = GRLineAttr{1, 255, 0, 0};
    style.fill = GRFillAttr{2, 2, 16};
    GRObject* flat = GRShapeCreatePts(&m_ctx, line, &style);
    paint(flat);
    EXPECT_EQ(px(50, 40), kRed); // a single line from corner 4 to corner 2
    EXPECT_EQ(px(50, 50), kWhite);

    // A host that takes over stops the group's painting.
    GRObject* g = GRGroupCreate(&m_ctx);
    GRGroupAddChild(g, box({120, 100, 190, 60}, 1, 255, 0, 2, 16));
    m_view.options.flags |= VIEW_FLAG_ASK_HOST;
    // Answers 1 to code 1044 alone; that answer makes the group leave its children unpainted.
    m_view.hostProc = [](void*, GRContext*, UINT code, GRParam, GRObject*) -> GRParam {
        return code == 1044 ? 1 : 0;
    };
    paint(g);
    EXPECT_EQ(px(150, 80), kWhite);
    // Only the flag is cleared and the procedure stays in place, so the second paint shows that
    // the flag decides whether the host has a say.
    m_view.options.flags &= ~VIEW_FLAG_ASK_HOST;
    paint(g);
    EXPECT_EQ(px(150, 80), kGreen);
}

TEST_F(PaintTest, GradientColoursAreCollected) {
    GRObject* grad = box({10, 60, 60, 10}, 0, 255, 0, 1, 17);
    // box() gave both ends colour 1; a different second colour is what makes this fill a gradient.
    GRShapeOf(grad)->style.fill.colour2 = 3;
    auto usage = std::make_unique<GRColorUsage>();
    usage->mode = 2;
    EXPECT_EQ(GRSendMsg(GRM_COLLECTCOLORS, &m_ctx, grad, 0, reinterpret_cast<GRParam>(usage.get())),
              1);
    // More than two means that steps between the end colours are collected too, not just the ends.
    EXPECT_GT(usage->colourCount, 2);
    // Equal colours: no gradient, the default scan.
    GRShapeOf(grad)->style.fill.colour2 = 1;
    auto plain = std::make_unique<GRColorUsage>();
    plain->mode = 2;
    GRSendMsg(GRM_COLLECTCOLORS, &m_ctx, grad, 0, reinterpret_cast<GRParam>(plain.get()));
    EXPECT_EQ(plain->colourCount, 0);
}

// Counts the pixels that are not white in a square of side 2r + 1 about a logical point, so r = 4
// looks at up to 81. Parts beyond the left, top and bottom edges are skipped; x + r has to stay
// below the canvas width.
int inkAround(const gditest::Canvas& canvas, int x, int y, int r, int height) {
    int n = 0;
    for (int i = x - r; i <= x + r; ++i)
        for (int j = y - r; j <= y + r; ++j)
            if (i >= 0 && j >= 0 && j < height && canvas.at(i, height - 1 - j) != kWhite)
                ++n;
    return n;
}

// None of the three objects is ever painted, so any ink found comes from the marks themselves.
// They also stand apart, which keeps one object's marks out of another's checks.
TEST_F(PaintTest, HandleStyleThreeBracketsTheCornersAndRemovesThemAgain) {
    GRPoint pts[] = {{140, 60}};
    GRObject* group = GRGroupCreate(&m_ctx);
    GRGroupAddChild(group, box({60, 120, 90, 100}, 1, 255, 0, 2, 16));
    GRObject* shape = box({20, 60, 80, 20}, 1, 255, 0, 2, 16);
    GRObject* curve = GRCurveCreate(&m_ctx, GR_CURVE_POLYLINE, {100, 20}, 1, pts, nullptr, nullptr);
    ASSERT_NE(curve, nullptr);
    // Each class keeps its flag word in a different structure, so the table holds a pointer to it
    // and the loop can treat all three alike.
    struct Case {
        const char* name;
        GRObject* object;
        WORD* flagWord;
    } cases[] = {
        {"shape", shape, &GRShapeOf(shape)->style.flags},
        {"group", group, &GRGroupOf(group)->flagWord},
        {"curve", curve, &GRCurveOf(curve)->flagWord},
    };
    // The handle style sits in the top three bits of the word: 0x1FFF keeps the lower thirteen and
    // 3 << 13, which is 0x6000, puts in style 3.
    for (const Case& k : cases) {
        *k.flagWord = static_cast<WORD>((*k.flagWord & 0x1FFF) | (3 << 13));
        GRRect b{};
        GRObjBounds(&m_ctx, k.object, &b);
        SelShowMarks(&m_ctx, k.object, GR_MARK_HANDLES);
        int midX = (b.left + b.right) / 2, midY = (b.top + b.bottom) / 2;
        for (GRPoint corner : {GRPoint{b.left, b.bottom}, GRPoint{b.right, b.bottom},
                               GRPoint{b.right, b.top}, GRPoint{b.left, b.top}})
            EXPECT_GT(inkAround(*m_canvas, corner.x, corner.y, 4, kHeight), 0)
                << k.name << " corner " << corner.x << "," << corner.y;
        // Brackets, not a frame: the middles of the sides stay clear.
        EXPECT_EQ(inkAround(*m_canvas, midX, b.top, 4, kHeight), 0) << k.name;
        // The group's box is the tightest case: it is 20 high, so this square spans all but about
        // 6 units at each end of the side, and the bracket arms must fit in those.
        EXPECT_EQ(inkAround(*m_canvas, b.left, midY, 4, kHeight), 0) << k.name;
        SelHideMarks(&m_ctx, k.object, GR_MARK_HANDLES);
        // The search is wider than the one that found the marks, 6 against 4, so that remains just
        // beside a corner are caught as well.
        for (GRPoint corner : {GRPoint{b.left, b.bottom}, GRPoint{b.right, b.bottom},
                               GRPoint{b.right, b.top}, GRPoint{b.left, b.top}})
            EXPECT_EQ(inkAround(*m_canvas, corner.x, corner.y, 6, kHeight), 0)
                << k.name << " left at " << corner.x << "," << corner.y;
    }
}

TEST_F(PaintTest, AClosedCurvesGhostIsDrawnAsItsGhostPolygons) {
    // An outer square, then an inner one that is not closed by its points.
    const GRPoint pts[] = {{100, 10}, {100, 110}, {10, 110}, {10, 10},
                           {40, 40},  {70, 40},   {70, 80},  {40, 80}};
    // With the start that makes nine points. The first five return to (10, 10) and close the outer
    // square; the other four are the inner one, from (40, 40) to (40, 80). The sizes 5 and 4 below
    // split them in just that way.
    GRObject* o = GRCurveCreate(&m_ctx, GR_CURVE_POLYLINE, {10, 10}, 8, pts, nullptr, nullptr);
    ASSERT_NE(o, nullptr);
    GRCurveOf(o)->curveFlags |= GR_CURVE_CLOSED;
    // Static because the view keeps the address, and the view is still in use in TearDown after
    // this function has returned.
    static GRLineAttr feedback{0, 255, 0, 0};
    m_view.feedbackLine = &feedback;
    int32_t sizes[] = {5, 4};
    struct Case {
        const char* name;
        int32_t count;
        bool polygons;
    } cases[] = {
        {"one polygon", 0, false},
        {"two polygons", 2, true},
        {"sizes beyond the points", 3, true}, // the third size is missing: two
    };
    // The sizes add up to 59 where the curve has nine points, so the third polygon cannot be
    // filled and the first two should be drawn alone.
    int32_t tooMany[] = {5, 4, 50};
    for (const Case& k : cases) {
        GRSetAttr(o, 122, reinterpret_cast<GRParam>(k.count == 3 ? tooMany : sizes));
        GRSetAttr(o, 123, k.count);
        GRDrawDragGhost(&m_ctx, o);
        // The piece joining the squares belongs to one polygon only; the
        // inner square's own closing side to the polygons only.
        EXPECT_EQ(px(25, 25) != kWhite, !k.polygons) << k.name;
        // (40, 60) is on the side from (40, 80) back to (40, 40), which exists only when the inner
        // square is closed by itself. As one polygon the curve runs from (40, 80) to (10, 10)
        // instead.
        EXPECT_EQ(px(40, 60) != kWhite, k.polygons) << k.name;
        EXPECT_NE(px(100, 60), kWhite) << k.name; // the outer square
        // Drawing the ghost a second time takes it off again, which also leaves a blank canvas for
        // the next case.
        GRDrawDragGhost(&m_ctx, o);
        EXPECT_EQ(px(100, 60), kWhite) << k.name;
    }
}

// A page of records: shapes, a gradient, a shadow, a nested group (records
// carry no clip), curves with arrowheads at the last end or at both ends,
// markers, and an old arc.
std::string pageBytes() {
    // The four corners go out in the order lower left, lower right, upper right, upper left, after
    // the line, the colours and the roundness byte.
    auto shape = [](WORD type, GRRect r, WORD line, BYTE width, BYTE style, WORD c1, WORD c2,
                    BYTE fill, BYTE roundness) {
        std::string d = lineBlock(line, width, style) + colourBlock(c1, c2, fill);
        d += char(roundness);
        pt(d, r.left, r.bottom);
        pt(d, r.right, r.bottom);
        pt(d, r.right, r.top);
        pt(d, r.left, r.top);
        return shortRec(type, d);
    };
    auto curve = [](BYTE flags, GRPoint start, bool bezier, std::vector<GRPoint> pts, BYTE fill,
                    WORD line, BYTE width) {
        std::string d = lineBlock(line, width, 0) + colourBlock(2, 6, fill);
        // A Bezier segment takes three points, two controls and an end, while a straight one takes
        // only its end. The start is written separately and not counted, so {165, 50}, {195, 50},
        // {195, 10} is one segment.
        int segs = int(pts.size()) / (bezier ? 3 : 1);
        le16(d, uint16_t(segs));
        le16(d, 1);
        d += char(flags);
        d += char(0);
        d += char(100);
        d += char(0);
        pt(d, start.x, start.y);
        pt(d, 0, 0);
        pt(d, 0, 0);
        le16(d, uint16_t(segs));
        d += char(bezier ? 1 : 0);
        for (GRPoint p : pts)
            pt(d, p.x, p.y);
        return shortRec(63, d);
    };
    std::string page;
    page += shape(52, {5, 155, 60, 110}, 1, 255, 0, 2, 2, 16, 0);    // rectangle
    page += shape(52, {70, 155, 125, 110}, 3, 3, 0, 6, 6, 16, 60);   // rounded, wide line
    page += shape(65, {135, 155, 195, 110}, 0, 255, 0, 3, 3, 16, 0); // ellipse
    page += shape(52, {5, 100, 60, 60}, 0, 255, 0, 1, 3, 17, 0);     // gradient
    std::string shadowed = shape(52, {75, 100, 120, 65}, 0, 255, 0, 6, 6, 16, 0);
    // The shadow record has no shape of its own; it follows the shape it applies to, so the two
    // must stay next to each other.
    page += shadowed + shortRec(44, std::string("\x01\x00", 2));
    // Record 59 opens a group and 12 closes it. The inner group is a complete 59 to 12 stretch
    // placed inside the outer one, so every 59 needs its 12 or the records after it would be read
    // as children.
    std::string inner = shortRec(59, "") + shape(52, {140, 100, 200, 60}, 3, 255, 0, 7, 7, 16, 0) +
                        shape(65, {150, 95, 190, 65}, 0, 255, 0, 6, 6, 16, 0) + shortRec(12, "");
    page += shortRec(59, "") + inner + shape(52, {130, 62, 145, 55}, 1, 255, 0, 1, 1, 16, 0) +
            shortRec(12, "");
    page += curve(0x02, {10, 45}, false, {{60, 45}}, 15, 0, 255);         // arrow at the end
    page += curve(0x06, {10, 30}, false, {{35, 40}, {60, 30}}, 15, 1, 2); // both ends
    page += curve(0x81 | (3 << 3), {70, 10}, false, {{110, 10}, {90, 45}}, 16, 0, 255); // polygon
    page += curve(0x02 | 0x80 | (2 << 3), {120, 10}, false, {{140, 40}, {160, 10}}, 15, 3, 255);
    page += curve(0x02, {165, 10}, true, {{165, 50}, {195, 50}, {195, 10}}, 15, 7, 255); // Bezier
    std::string arc = lineBlock(1, 255, 0) + colourBlock(6, 6, 15);
    le16(arc, 0);
    le32(arc, 15);
    arc += char(1);
    // The frame from (5, 25) to (35, -5) is a circle about (20, 10) with radius 15. The arc points
    // below start at the right, pass over the top and end at the left, so only the upper half is
    // drawn and it stays on the canvas.
    pt(arc, 5, 25);
    pt(arc, 35, -5);
    GRPoint bs{}, bz[6] = {};
    // Gives a start point and six more, two Bezier pieces of three points each. The record carries
    // them after the arc's own points.
    GRArcToBezier({35, 10}, {20, 25}, {5, 10}, {20, 10}, &bs, bz);
    for (GRPoint p : {GRPoint{35, 10}, GRPoint{20, 25}, GRPoint{5, 10}, GRPoint{20, 10},
                      GRPoint{35, 10}, GRPoint{20, 25}, bs})
        pt(arc, p.x, p.y);
    for (GRPoint p : bz)
        pt(arc, p.x, p.y);
    page += shortRec(66, arc);
    return page;
}

TEST_F(PaintTest, PageMatchesItsReferencePicture) {
    m_view.deviceTech = 1;
    int objects = readAll(pageBytes());
    // Only top-level objects count: four shapes, the shadowed one, the outer group, five curves
    // and the arc. The shadow record and everything nested in the group add nothing.
    EXPECT_EQ(objects, 12);
    // Back to front, as a page draws.
    for (GRObject* o : backToFront())
        paint(o);
    auto image = testkit::snapshotDC(dc());
    ASSERT_TRUE(image.has_value());
    // With this variable set, the seed file is rewritten from the same bytes as the page, so the
    // two cannot drift apart. The folder is made first because an ofstream does not create one.
    if (std::getenv("PGT_UPDATE_SNAPSHOTS")) {
        // The page is also the fuzz target's seed (first byte: version 10.4).
        std::filesystem::path seed = testkit::referencePath(__FILE__, "fuzz/page.bin");
        std::filesystem::create_directories(seed.parent_path());
        std::ofstream(seed, std::ios::binary) << char(0) << pageBytes();
    }
    EXPECT_TRUE(testkit::matchesReference(*image, __FILE__, "classes_page_reference.png"));
}

} // namespace
