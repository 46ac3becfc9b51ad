// Path text: record 85 read with its block, written back, and following
// the block when it moves, scales and rotates.
#include "text_objects_test_fixture.h"

namespace {

using namespace textobjtest;
using classtest::le16;
using classtest::le32;
using classtest::pt;
using classtest::shortRec;

// One Bezier segment from (0, 0) to (300, 0), file form with filler.
std::string pathRecord(uint16_t count, int points) {
    std::string d;
    le16(d, count);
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
    GRObject* readWithPath(const std::string& path) {
        std::u16string text = u"Along";
        return readRecord(
            shortRec(GR_REC_TEXTBLOCK10, blockData(true, units(text), uint16_t(text.size()), "")) +
                shortRec(GR_REC_PATH_TEXT, path),
            IO_VERSION_10);
    }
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
    EXPECT_EQ(TEGetPathText(TBGetEngine(o)), p);
    ASSERT_EQ(TBPathSize(o), 46u);
    std::string out(TBPathSize(o), '\x55');
    ASSERT_EQ(TBGetPath(o, reinterpret_cast<BYTE*>(out.data())), 1);
    EXPECT_EQ(out, rec);
    // A copy has its own path.
    GRObject* c = GRClone(&m_ctx, o, 0);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(path(c), nullptr);
    EXPECT_NE(path(c), path(o));
    EXPECT_EQ(path(c)->points[3].x, 300);
}

TEST_F(PathText, ShortRecordsAreRefused) {
    // Two segments announced, points for one.
    EXPECT_EQ(readWithPath(pathRecord(2, 4).substr(0, 30)), nullptr);
    EXPECT_EQ(readWithPath(std::string(10, '\0')), nullptr);
}

TEST_F(PathText, FollowsMovesScalesAndRotation) {
    GRObject* o = readWithPath(pathRecord(1, 4));
    ASSERT_NE(o, nullptr);
    GRPoint by{10, -5};
    GRObjSendMsg(GRM_MOVE, o, reinterpret_cast<GRParam>(&by), 0);
    EXPECT_EQ(path(o)->points[0].x, 10);
    EXPECT_EQ(path(o)->points[0].y, -5);
    EXPECT_EQ(path(o)->points[3].x, 310);

    GRPoint three[3] = {{10, -5}, {110, -5}, {210, -5}}; // twice as wide
    GRObjSendMsg(GRM_SCALE, o, reinterpret_cast<GRParam>(three), 0);
    EXPECT_EQ(path(o)->points[3].x, 610);

    double quarter = 90 / 57.2957795128;
    GRPoint centre{0, 0};
    GRObjSendMsg(GRM_ROTATE, o, reinterpret_cast<GRParam>(&centre),
                 reinterpret_cast<GRParam>(&quarter));
    EXPECT_EQ(TBOf(o)->rotation, 0); // the path took it
    const TBPathText* p = path(o);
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
    double dx = p->points[3].x - p->points[0].x;
    EXPECT_LT(dx, 110);
    EXPECT_GT(dx, 70);
}

} // namespace
