// Framed shapes: records of the three classes read from byte fixtures and
// written back, attributes, bounds and hit tables, frames, rotation and
// conversion to curves.
#include "objects/classes/classes_test_fixture.h"

#include "objects/core/object_api.h"
#include "objects/core/object_edit.h"

using namespace classtest;

namespace {

// Builds a shape record's payload in the byte layout its version uses, so a test can state a rect
// and a roundness and get matching bytes. Below IO_VERSION_10 there is a 3-byte prefix, and the
// roundness sits between a flag byte and a trailing 16-bit 1; from IO_VERSION_10 on it is a single
// byte. Tests that patch bytes by index depend on this order.
std::string shapeData(DWORD version, BYTE roundness, GRRect r, BYTE fillType = 16, BYTE width = 2) {
    std::string d;
    if (version < IO_VERSION_10)
        d += std::string("\x03\x02\x00", 3);
    d += lineBlock(6, width, 0);
    d += colourBlock(1, 2, fillType);
    if (version >= IO_VERSION_10) {
        d += char(roundness);
    } else {
        d += char(0); // rounded flag, ignored
        d += char(roundness);
        le16(d, 1);
    }
    // Corners go out counter-clockwise from (left, bottom), with y growing upwards. The rect {10,
    // 50, 110, -20} therefore gives (10, -20), (110, -20), (110, 50), (10, 50), and the tests
    // index corners[] in the same order.
    pt(d, r.left, r.bottom);
    pt(d, r.right, r.bottom);
    pt(d, r.right, r.top);
    pt(d, r.left, r.top);
    return d;
}

class ShapeTest : public ClassesTest {
protected:
    // Creates a shape straight from a style, without going through the reader. Line colour 1 and
    // first fill colour 2 are fixed here, and later tests check for exactly these values. Width
    // 255 adds nothing to the bounds, and fill type 16 makes the inside hittable where 15 does
    // not.
    GRObject* rect(GRRect r, BYTE fillType = 16, BYTE width = 255, BYTE roundness = 0) {
        GRStyleBlock style{};
        style.flags = GR_DEFAULT_FLAG_WORD;
        style.line = GRLineAttr{1, width, 0, 0};
        style.fill = GRFillAttr{2, 3, fillType};
        style.roundness = roundness;
        style.rounded = roundness ? 1 : 0;
        return GRShapeCreate(&m_ctx, &r, &style);
    }
    GRRect bounds(GRObject* o) {
        // Marking the object stale first makes the bounds reflect attributes set since creation,
        // not an earlier result.
        o->state2 |= GR_STATE2_STALE;
        GRRect r{};
        GRObjBounds(&m_ctx, o, &r);
        return r;
    }
};

TEST_F(ShapeTest, ReadsTheThreeClassesAndBothVersions) {
    struct Case {
        WORD type;
        DWORD version;
        BYTE roundness;
        WORD classId;
        BYTE expectRoundness;
    } cases[] = {
        {52, IO_VERSION_10_4, 30, GR_CLASS_SHAPE, 30},
        {1002, IO_VERSION_10_4, 0, GR_CLASS_SHAPE, 0},
        {52, 0x90004, 7, GR_CLASS_SHAPE, 7},
        {65, IO_VERSION_10_4, 0, GR_CLASS_ELLIPSE, 255},
        {60, IO_VERSION_10_4, 0, GR_CLASS_FRAME, 0},
    };
    for (const Case& k : cases) {
        GRObject* o = readRecord(
            shortRec(k.type, shapeData(k.version, k.roundness, GRRect{10, 50, 110, -20})),
            k.version);
        ASSERT_NE(o, nullptr) << k.type;
        EXPECT_EQ(GRGetClass(o), k.classId);
        GRClassShape* s = GRShapeOf(o);
        EXPECT_EQ(int(s->style.roundness), k.expectRoundness) << k.type;
        // The rounded flag follows the roundness, not the stored flag byte: the 0x90004 case
        // stores flag 0 with roundness 7 and still reads back as rounded.
        EXPECT_EQ(int(s->style.rounded), k.expectRoundness != 0 ? 1 : 0);
        EXPECT_EQ(int(s->style.flags), GR_DEFAULT_FLAG_WORD);
        EXPECT_EQ(int(s->style.line.colour), 6);
        EXPECT_EQ(s->corners[0].x, 10);
        EXPECT_EQ(s->corners[0].y, -20);
        EXPECT_EQ(s->corners[2].y, 50);
        EXPECT_FALSE(s->flags & GR_SHAPE_ROTATED);
        GRDeleteObject(o);
    }
    // Version 9 takes the roundness from the second byte.
    std::string v9 = shapeData(0x90004, 9, GRRect{0, 10, 10, 0});
    // Index 14 is the flag byte: 3 bytes of prefix, then 11 of line and colour blocks. The
    // roundness 9 is at index 15, so writing 77 here must have no effect.
    v9[3 + 5 + 6] = 77;
    GRObject* o = readRecord(shortRec(52, v9), 0x90004);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(int(GRShapeOf(o)->style.roundness), 9);
}

TEST_F(ShapeTest, RefusedAndDamagedRecords) {
    std::string empty = shapeData(IO_VERSION_10_4, 0, GRRect{5, 5, 5, 5});
    std::string good = shapeData(IO_VERSION_10_4, 0, GRRect{0, 10, 10, 0});
    std::string old = shapeData(0x90004, 0, GRRect{0, 10, 10, 0});
    // The last prefix byte is normally 0; a record with 1 there has to be refused even though the
    // rest of it is well formed.
    old[2] = 1;
    struct Case {
        std::string data;
        DWORD version;
    } cases[] = {{empty, IO_VERSION_10_4},
                 {good.substr(0, good.size() - 2), IO_VERSION_10_4},
                 {good.substr(0, 3), IO_VERSION_10_4},
                 {old, 0x90004}};
    for (const Case& k : cases) {
        WORD next = 0;
        // A second record follows the bad one. Getting 1234 in next shows that a refusal still
        // leaves the stream at the following record, and the zero list length shows that no
        // half-read object stays linked.
        EXPECT_EQ(readRecord(shortRec(52, k.data) + shortRec(1234, "q"), k.version, &next),
                  nullptr);
        EXPECT_EQ(listLength(), 0);
        EXPECT_EQ(next, 1234);
    }
}

TEST_F(ShapeTest, WriteFormIsTheReadForm) {
    for (DWORD version : {DWORD(IO_VERSION_10_4), DWORD(0x90004)}) {
        std::string rec = shortRec(52, shapeData(version, 12, GRRect{-3, 40, 70, -9}));
        GRObject* o = readRecord(rec, version);
        ASSERT_NE(o, nullptr);
        m_view.wideColorBlocks = true;
        IOStream* s = open("w.pgt", 24);
        // The version must be set before writing, because the writer chooses between the two
        // layouts by it. Closing the stream before the file is read back makes sure all of its
        // bytes are there.
        IOSetVersion(s, version);
        ASSERT_EQ(GRShapeWrite(o, s), 0);
        IOClose(s, FALSE);
        std::string w = streamtest::readFile(path("w.pgt"));
        if (version < IO_VERSION_10) {
            // The offset is the one used for the version 9 read test plus 4 bytes of record
            // header. Roundness 12 is not zero, so the written flag is 1 where the fixture had 0.
            rec[4 + 3 + 5 + 6] = 1; // the writer stores the rounded flag
        }
        EXPECT_EQ(w, rec) << std::hex << version;
        GRDeleteObject(o);
    }
}

TEST_F(ShapeTest, RoundedFlagAndAttributeLists) {
    GRObject* o = rect({0, 100, 100, 0});
    GRClassShape* s = GRShapeOf(o);
    // Attribute 18 switches rounding and 19 sets its amount. Switching on gives a roundness of 50,
    // and switching off clears it to 0, even after 19 has set it to 80.
    GRSetAttr(o, 18, 1);
    EXPECT_EQ(int(s->style.roundness), 50);
    GRSetAttr(o, 19, 80);
    GRSetAttr(o, 18, 0);
    EXPECT_EQ(int(s->style.roundness), 0);
    // 18 first in a list: a change of it keeps 19 and 20 out.
    WORD ids[] = {18, 19, 1};
    int32_t values[] = {1, 90, 7};
    GRSetAttrs(o, 3, 0, ids, values);
    EXPECT_EQ(int(s->style.roundness), 0);
    EXPECT_EQ(int(s->style.line.colour), 7);
    // The stored flag is still 0, so an 18 of 0 is no change and no longer holds back 19: the
    // roundness becomes 90. Attribute 1, the line colour, goes through in both lists.
    values[0] = 0;
    values[2] = 8;
    GRSetAttrs(o, 3, 0, ids, values);
    EXPECT_EQ(int(s->style.roundness), 90);
    EXPECT_EQ(int(s->style.rounded), 0); // 18 itself is not applied
    WORD list[13];
    // The array has to hold all 13 ids. Their order matters as well, since 18 at the head of a
    // list decides whether 19 and 20 are applied.
    EXPECT_EQ(GRClassAttrIds(GR_CLASS_SHAPE, list), 13);
    EXPECT_EQ(list[0], 18);
    EXPECT_EQ(list[12], 20);
    int32_t v = 0;
    GRSetAttr(o, 108, 3);
    GRGetAttr(o, 108, &v);
    EXPECT_EQ(v, 3);
}

// Checks how far line and shadow push the bounds beyond the frame. A centred line of width 8 adds
// half its width, 4, to each side, while attribute 129 puts the line outside and adds the full 8.
// Shadows 1 to 4 add the distance of 10 on the two sides they fall towards; 6 adds nothing.
TEST_F(ShapeTest, BoundsTable) {
    m_view.shadowDistance = 10;
    struct Case {
        const char* name;
        BYTE width;
        int shadow;
        bool outside;
        GRRect expect;
    } cases[] = {
        {"thin", 255, 0, false, {0, 100, 200, 0}},
        {"width 8", 8, 0, false, {-4, 104, 204, -4}},
        {"outside", 8, 0, true, {-8, 108, 208, -8}},
        {"shadow 1", 255, 1, false, {0, 100, 210, -10}},
        {"shadow 2", 255, 2, false, {-10, 100, 200, -10}},
        {"shadow 3", 255, 3, false, {0, 110, 210, 0}},
        {"shadow 4", 255, 4, false, {-10, 110, 200, 0}},
        {"shadow 6", 255, 6, false, {0, 100, 200, 0}},
    };
    for (const Case& k : cases) {
        GRObject* o = rect({0, 100, 200, 0}, 16, k.width);
        GRSetAttr(o, 108, k.shadow);
        GRSetAttr(o, 129, k.outside ? 1 : 0);
        GRRect r = bounds(o);
        EXPECT_EQ(r.left, k.expect.left) << k.name;
        EXPECT_EQ(r.top, k.expect.top) << k.name;
        EXPECT_EQ(r.right, k.expect.right) << k.name;
        EXPECT_EQ(r.bottom, k.expect.bottom) << k.name;
        GRDeleteObject(o);
    }
}

TEST_F(ShapeTest, HitTable) {
    struct Case {
        BYTE fill;
        BYTE roundness;
        int x, y;
        GRParam hit; // 0 off, -1 inside, >0 the edge
    } cases[] = {
        {15, 0, 100, 50, 0},  // inside a hollow one
        {15, 0, 100, 1, 1},   // on its bottom edge
        {15, 0, 199, 50, 2},  // near its right edge
        {16, 0, 100, 50, -1}, // inside a filled one
        {16, 0, 300, 50, 0},  // off
        {16, 255, 2, 98, 0},  // an ellipse's corner lies outside it
        {16, 255, 100, 50, -1}, {15, 255, 100, 50, 0},
    };
    for (const Case& k : cases) {
        GRObject* o = rect({0, 100, 200, 0}, k.fill, 255, k.roundness);
        GRObjBounds(&m_ctx, o, &o->bounds);
        setMouse(k.x, k.y, 1);
        GRParam got = GRSendMsg(GRM_HITTEST, &m_ctx, o, reinterpret_cast<GRParam>(&m_pick), 0);
        // For an edge the test asks just for a positive result, so the 1 and 2 in the table are
        // not compared as exact values.
        if (k.hit > 0)
            EXPECT_GT(got, 0) << int(k.fill) << " " << k.x << "," << k.y;
        else
            EXPECT_EQ(got, k.hit) << int(k.fill) << " " << k.x << "," << k.y;
        GRDeleteObject(o);
    }
}

TEST_F(ShapeTest, FramesGeometryAndDataSize) {
    GRObject* o = rect({0, 100, 200, 0});
    GRClassShape* s = GRShapeOf(o);
    // Both extents are zero. Setting the frame widens each by one unit, to right 51 and top 21, so
    // a shape never collapses to a point this way.
    GRRect zero{50, 20, 50, 20};
    GRSendMsg(GRM_SETFRAME, &m_ctx, o, reinterpret_cast<GRParam>(&zero), 0);
    EXPECT_EQ(s->corners[1].x, 51);
    EXPECT_EQ(s->corners[2].y, 21);
    EXPECT_EQ(GRSendMsg(GRM_DATASIZE, &m_ctx, o, 0, 0), 28);
    GRRect frame{};
    GRSendMsg(GRM_GETFRAME, &m_ctx, o, reinterpret_cast<GRParam>(&frame), 0);
    EXPECT_EQ(frame.right, 51);
    GRPoint corners[4];
    GRGetGeom(o, 2, corners);
    EXPECT_EQ(corners[3].x, 50);
    int32_t n = 0;
    GRGetGeom(o, 13, &n);
    EXPECT_EQ(n, 4);
    // Switching rounding on replaces each corner point with a flattened arc, so the count rises
    // from 4 to more than 8 on a shape this large.
    GRObject* big = rect({0, 50000, 50000, 0});
    GRSetAttr(big, 18, 1);
    GRGetGeom(big, 13, &n);
    EXPECT_GT(n, 8); // four flattened corners
    // A degenerate frame has no data.
    GRRect norm{10, 0, 0, 10};
    GRShapeNormRect(&norm);
    EXPECT_EQ(norm.left, 0);
    EXPECT_EQ(norm.top, 0);
    EXPECT_EQ(norm.bottom, 10);
}

TEST_F(ShapeTest, RotationSnapsAndCirclesOnlyMove) {
    const double pi = 3.141592653589793;
    GRObject* o = rect({0, 100, 200, 0});
    GRClassShape* s = GRShapeOf(o);
    GRPoint centre{100, 50};
    // The snap shows in the corners too. About (100, 50) an exact quarter turn takes (0, 0) to
    // (150, -50); without it, x would land near 149.
    double nearlyQuarter = pi / 2 - 0.01; // within a degree of 90
    GRSendMsg(GRM_ROTATE, &m_ctx, o, reinterpret_cast<GRParam>(&centre),
              reinterpret_cast<GRParam>(&nearlyQuarter));
    double angle = 0;
    GRGetGeom(o, 15, &angle);
    EXPECT_NEAR(angle, pi / 2, 1e-6);
    EXPECT_TRUE(s->flags & GR_SHAPE_ROTATED);
    EXPECT_EQ(s->corners[0].x, 150);
    EXPECT_EQ(s->corners[0].y, -50);

    GRStyleBlock style{};
    GRShapeDefaultStyle(&m_ctx, &style);
    GRRect square{0, 100, 100, 0};
    GRObject* circle = GRCreateObject(&m_ctx, GR_CLASS_ELLIPSE, reinterpret_cast<GRParam>(&square),
                                      reinterpret_cast<GRParam>(&style));
    ASSERT_NE(circle, nullptr);
    EXPECT_EQ(int(GRShapeOf(circle)->style.roundness), 255);
    GRObjBounds(&m_ctx, circle, &circle->bounds);
    // Turning a circle about its own centre changes nothing, so its corners stay and the rotated
    // flag stays clear.
    GRPoint own{50, 50};
    double turn = 0.7;
    GRSendMsg(GRM_ROTATE, &m_ctx, circle, reinterpret_cast<GRParam>(&own),
              reinterpret_cast<GRParam>(&turn));
    EXPECT_EQ(GRShapeOf(circle)->corners[0].x, 0);
    EXPECT_FALSE(GRShapeOf(circle)->flags & GR_SHAPE_ROTATED);
    // About another point just the centre travels: half a turn around (150, 50) takes it from (50,
    // 50) to (250, 50). The frame is shifted by 200 and not turned, so corner 0 is (200, 0) where
    // a real rotation would give (300, 100).
    GRPoint other{150, 50};
    double half = pi;
    GRSendMsg(GRM_ROTATE, &m_ctx, circle, reinterpret_cast<GRParam>(&other),
              reinterpret_cast<GRParam>(&half));
    EXPECT_EQ(GRShapeOf(circle)->corners[0].x, 200);
    EXPECT_EQ(GRShapeOf(circle)->corners[0].y, 0);
    EXPECT_FALSE(GRShapeOf(circle)->flags & GR_SHAPE_ROTATED);
}

TEST_F(ShapeTest, ConvertsToCurves) {
    GRStyleBlock style{};
    GRShapeDefaultStyle(&m_ctx, &style);
    GRRect r{0, 90, 300, 0};
    GRObject* ellipse = GRCreateObject(&m_ctx, GR_CLASS_ELLIPSE, reinterpret_cast<GRParam>(&r),
                                       reinterpret_cast<GRParam>(&style));
    int flag = 0;
    GRObject* curve = GRToCurve(&m_ctx, ellipse, &flag);
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(flag, 1);
    GRClassCurve* c = GRCurveOf(curve);
    // Each segment draws half the ellipse, starting at the middle of the left side. The control
    // points lie 4/3 of the half height away, 45 * 4/3 = 60, because such a curve reaches 3/4 of
    // that distance at its middle: 45 + 45 = 90, the top. The first half ends at x = 300.
    EXPECT_EQ(c->segCount, 2);
    EXPECT_EQ(c->start.x, 0);
    EXPECT_EQ(c->start.y, 45);
    EXPECT_EQ(c->runs[0].points[0].y, 45 + 60);
    EXPECT_EQ(c->runs[0].points[2].x, 300);

    GRObject* box = rect({0, 100, 200, 0});
    GRObject* poly = GRToCurve(&m_ctx, box, &flag);
    ASSERT_NE(poly, nullptr);
    GRClassCurve* p = GRCurveOf(poly);
    EXPECT_EQ(p->segCount, 4);
    EXPECT_TRUE(p->curveFlags & GR_CURVE_CLOSED);
    EXPECT_EQ(int(p->fill.colour1), 2);
    EXPECT_EQ(GRShapeOf(box)->corners[2].x, 200); // the shape stays
}

TEST_F(ShapeTest, MoveFlipAndColours) {
    GRObject* o = rect({0, 100, 200, 0});
    GRClassShape* s = GRShapeOf(o);
    // Moves the frame to x 5..205 and y -5..95, which the flip then mirrors to x -205..-5.
    GRMove(o, 5, -5);
    EXPECT_EQ(s->corners[0].x, 5);
    EXPECT_EQ(s->corners[0].y, -5);
    GRPoint axis{0, 0};
    GRFlip(&m_ctx, o, axis, 1);
    // Mirrored about x = 0 with the corners reordered: still (left, bottom) first.
    EXPECT_EQ(s->corners[0].x, -205);
    EXPECT_EQ(s->corners[1].x, -5);
    WORD colours[3] = {};
    // Colour sizes are counted in bytes: three WORDs make 6. Line colour comes first and fill
    // colour second, and a set call with 4 bytes is rejected whole instead of being applied in
    // part.
    EXPECT_EQ(GRGetColors(o, colours), 6);
    EXPECT_EQ(colours[1], 2);
    const WORD set[3] = {9, 8, 7};
    GRSetColors(o, set, 4); // too few bytes: nothing changes
    EXPECT_EQ(int(s->style.line.colour), 1);
    GRSetColors(o, set, 6);
    EXPECT_EQ(int(s->style.line.colour), 9);
}

// The scale comes from how far the drag anchor moves relative to the fixed side, not from the
// offset against the shape's size. From 50 to 100 is a factor of 2, so a corner at 100 lands on
// 200.
TEST_F(ShapeTest, AFittedShapeScalesFromTheDragAnchor) {
    struct Case {
        const char* name;
        WORD handle;
        GRPoint dragAnchor, offset;
        GRPoint topRight; // where corner 3, (100, 100), lands
    } cases[] = {
        // About the corner (0, 0): the anchor goes from (50, 50) to (100, 100).
        {"corner", 3, {50, 50}, {50, 50}, {200, 200}},
        // The top edge keeps x: the anchor's y goes from 50 to 100.
        {"edge", 2, {50, 50}, {30, 50}, {100, 200}},
    };
    for (const Case& k : cases) {
        GRObject* o = rect({0, 100, 100, 0});
        m_view.currentHandle = k.handle;
        m_view.dragAnchor = k.dragAnchor;
        GRRect r{0, 100, 100, 0};
        GRPoint offset = k.offset;
        EXPECT_EQ(GRSendMsg(GRM_FITRECT, &m_ctx, o, reinterpret_cast<GRParam>(&r),
                            reinterpret_cast<GRParam>(&offset)),
                  1);
        const GRClassShape* s = GRShapeOf(o);
        EXPECT_EQ(s->corners[0].x, 0) << k.name;
        EXPECT_EQ(s->corners[0].y, 0) << k.name;
        EXPECT_EQ(s->corners[2].x, k.topRight.x) << k.name;
        EXPECT_EQ(s->corners[2].y, k.topRight.y) << k.name;
        GRDeleteObject(o);
    }
}

} // namespace
