// Text shapes and the symbol library: records, attributes from the symbol
// row or the object, the attribute id list, reading and conversion.
#include "text_objects_test_fixture.h"

#include "objects/classes/shape_library.h"

#include "shell/error_queue.h"
#include "shell/sort_list_atoms.h"

#include <cstdlib>
#include <string>

namespace {

using namespace textobjtest;
using classtest::le16;
using classtest::shortRec;

// Exercises text shapes through object messages, and the symbol library through requests that need
// no object. SetUp registers the shape class on top of the base fixture, so that make() can create
// one. Tests that need a certain symbol store its number in the new shape before asking anything
// of it. The reading tests pass raw record bytes to readRecord, built by hand or taken from a file
// just written.
class TextShape : public TextBlock {
protected:
    void SetUp() override {
        TextBlock::SetUp();
        ASSERT_EQ(TBShapeRegister(), 1);
    }
    // The rectangle runs left, top, right, bottom with y growing upwards, so the top is 1000 and
    // the bottom 0. A failed creation is only recorded here, and callers that go on to use the
    // object check for null themselves.
    GRObject* make() {
        GRRect r{0, 1000, 2000, 0};
        GRObject* o = GRCreateObject(&m_ctx, TB_CLASS_TEXTSHAPE, reinterpret_cast<GRParam>(&r), 0);
        EXPECT_NE(o, nullptr);
        return o;
    }
};

TEST_F(TextShape, EverySymbolDrawsAndHasATextBoxInside) {
    GRPoint frame[2] = {{0, 1000}, {2000, 0}};
    for (int i = 0; i < SHP_SYMBOL_COUNT; ++i) {
        ShpRequest q{};
        q.library = 1;
        q.index = WORD(i);
        q.frame = frame;
        GRRect bounds{}, box{};
        ASSERT_EQ(ShpGetTextBox(&m_ctx, &q, &bounds, &box), 1) << i;
        EXPECT_LT(bounds.left, bounds.right) << i;
        EXPECT_GT(bounds.top, bounds.bottom) << i;
        EXPECT_GE(box.left, bounds.left) << i;
        EXPECT_LE(box.right, bounds.right) << i;
        EXPECT_LE(box.top, bounds.top) << i;
        EXPECT_GE(box.bottom, bounds.bottom) << i;
        // Laid out, the reference rectangle lands on the frame.
        GRRect laid{};
        // Inequalities, because a drawing may reach beyond its frame, as a balloon's tail does.
        ShpGetBounds(&m_ctx, &q, &laid);
        EXPECT_LE(laid.left, 0) << i;
        EXPECT_GE(laid.right, 2000) << i;
        EXPECT_EQ(listLength(), 0) << "primitives left behind by symbol " << i;
    }
    // Indices wrap around.
    EXPECT_EQ(ShpFindRecord(1, 54), ShpFindRecord(1, 0));
    // A negative index wraps from the end: with 54 symbols, -1 gives 53, where a plain C++
    // remainder would stay at -1.
    EXPECT_EQ(ShpFindRecord(1, -1), ShpFindRecord(1, 53));
    EXPECT_EQ(ShpFindRecord(0, SHP_CONNECTOR_COUNT), ShpFindRecord(0, 0));
    // The library number does not wrap; 2 finds no record.
    EXPECT_EQ(ShpFindRecord(2, 0), nullptr);
}

TEST_F(TextShape, MirroringBothWaysTurnsHalfRound) {
    GRPoint frame[2] = {{0, 1000}, {2000, 0}};
    ShpRequest q{};
    q.library = 1;
    q.index = 34; // a right triangle: not symmetric
    q.frame = frame;
    GRRect plain{}, turned{}, mirrored{};
    ShpGetBounds(&m_ctx, &q, &plain);
    q.angle = 3.14159265358979323846;
    ShpGetBounds(&m_ctx, &q, &turned);
    q.angle = 0;
    // The angle is back at 0 first, since the request is reused and a leftover half turn would
    // cancel the two mirrorings.
    q.mirrorX = q.mirrorY = 1;
    ShpGetBounds(&m_ctx, &q, &mirrored);
    // Negating both x and y equals a half turn, so the boxes agree but for rounding of the rotated
    // points.
    EXPECT_NEAR(mirrored.left, turned.left, 2);
    EXPECT_NEAR(mirrored.top, turned.top, 2);
    EXPECT_NEAR(mirrored.right, turned.right, 2);
    EXPECT_NEAR(mirrored.bottom, turned.bottom, 2);
}

TEST_F(TextShape, AttributesFromTheRowUnlessOverridden) {
    GRObject* o = make();
    ASSERT_NE(o, nullptr);
    TBShapeOf(o)->symbol = 0; // row 0: line colour 256, fill 291
    EXPECT_EQ(attr(o, 1), 256);
    EXPECT_EQ(attr(o, 9), 291);
    // Setting the fill stores the colour in the shape and raises its override bit, so later reads
    // give 17 instead of the row's 291. The text engine's background has to follow.
    ASSERT_EQ(GRObjSendMsg(GRM_SETATTR, o, 9, 17), 1);
    EXPECT_TRUE(TBShapeOf(o)->overrides & SHP_OVERRIDE_FILL1);
    WORD fill1 = TBShapeOf(o)->fill.colour1;
    EXPECT_EQ(fill1, 17);
    EXPECT_EQ(attr(o, 9), 17);
    EXPECT_EQ(TEGetBackColor(TBGetEngine(o)), 17u);
    // Text attributes still reach the text block.
    ASSERT_EQ(GRObjSendMsg(GRM_SETATTR, o, 311, 40), 1);
    EXPECT_EQ(attr(o, 311), 40);
}

TEST_F(TextShape, IdListAndModeTwo) {
    WORD ids[TS_ATTR_ID_COUNT] = {};
    // The message returns how many ids it wrote, so 123 is the last position. The list is not in
    // numeric order: 361 comes before 360.
    ASSERT_EQ(GRObjSendMsg(GRM_ATTRIDS, make(), reinterpret_cast<GRParam>(ids), 0), 124);
    EXPECT_EQ(ids[25], 361);
    EXPECT_EQ(ids[29], 360);
    EXPECT_EQ(ids[123], 161);
    GRObject* o = make();
    WORD list[] = {9, 161, 311, 18};
    int32_t values[4] = {};
    // Mode 2 writes into the caller's id list: the shape's own attributes become 1000, while 311,
    // a text attribute, keeps its id.
    GRAttrListReq req{4, list, 2};
    GRObjSendMsg(GRM_GETATTRS, o, reinterpret_cast<GRParam>(&req),
                 reinterpret_cast<GRParam>(values));
    EXPECT_EQ(list[0], 1000);
    EXPECT_EQ(list[1], 1000);
    EXPECT_EQ(list[2], 311);
    EXPECT_EQ(list[3], 1000);
}

TEST_F(TextShape, FontNamesTravelInListsAsAtoms) {
    GRObject* o = make();
    const WORD face = UtilAtomAdd("Courier");
    ASSERT_NE(face, 0);
    WORD ids[] = {301, 311};
    // The slots are 32 bits wide and cannot hold a string pointer on every platform, so the font
    // name goes in as an atom number.
    int32_t values[] = {face, 28};
    GRAttrListReq req{2, ids, 0};
    ASSERT_EQ(GRObjSendMsg(GRM_SETATTRS, o, reinterpret_cast<GRParam>(&req),
                           reinterpret_cast<GRParam>(values)),
              1);
    int32_t got[2] = {};
    ASSERT_EQ(GRObjSendMsg(GRM_GETATTRS, o, reinterpret_cast<GRParam>(&req),
                           reinterpret_cast<GRParam>(got)),
              1);
    // Mode 0 leaves the ids as they were, which is why the same request could serve both the set
    // and the get.
    EXPECT_EQ(ids[0], 301);
    EXPECT_EQ(got[0], face);
    EXPECT_EQ(got[1], 28);
}

TEST_F(TextShape, ReadWithItsTextBlockAndPlaceholder) {
    std::string own;
    le16(own, 0); // line record: colour, width, style, extra
    // The explicit length keeps the zero bytes, which would otherwise end the string early.
    own += std::string("\x01\x00\x00", 3);
    le16(own, 4); // fill record: colours 1 and 2, type
    le16(own, 4);
    own += char(1);
    le16(own, 5);    // symbol
    le16(own, 0x08); // fill colour 1 overridden
    le16(own, TS_PLACEHOLDER | TS_EMPTY | TS_OWN_PLACEHOLDER);
    le16(own, 5);
    own += "Click";
    std::string block = shortRec(GR_REC_TEXTBLOCK10, blockData(true, units(u"Click"), 5, ""));
    GRObject* o = readRecord(shortRec(1032, own) + block, IO_VERSION_10);
    ASSERT_NE(o, nullptr);
    GRClassTextShape* ts = TBShapeOf(o);
    EXPECT_EQ(ts->symbol, 5);
    EXPECT_STREQ(ts->placeholder, "Click");
    EXPECT_EQ(attr(o, 166), 1);
    EXPECT_EQ(plain(o), u"Click");
    // The override bit makes the record's colour 4 win over the row of symbol 5.
    EXPECT_EQ(TEGetBackColor(TBGetEngine(o)), 4u);

    // A shape record without its text block is refused.
    EXPECT_EQ(readRecord(shortRec(1032, own), IO_VERSION_10), nullptr);
    // Ten bytes hold just the line record (5) and the fill record (5), so the data stops before
    // the symbol number.
    EXPECT_EQ(readRecord(shortRec(1032, own.substr(0, 10)) + block, IO_VERSION_10), nullptr);
}

// An empty shape asked for a placeholder shows the player's own text,
// or the one given to it; without the request it stays empty.
TEST_F(TextShape, AnEmptyShapeShowsItsPlaceholder) {
    const char* root = std::getenv("PGT_ROOT");
    HMODULE resources = LoadLibraryA((std::string(root ? root : ".") + "/VWRESEN.DLL").c_str());
    ASSERT_NE(resources, nullptr);
    ASSERT_NE(ErrLoadStrTable(resources, 2, 700), 0);
    GRObject* o = make();
    ASSERT_NE(o, nullptr);
    // No placeholder has been asked for yet, so the check must leave the text empty.
    TBShapeCheckEmpty(o);
    EXPECT_EQ(plain(o), u"");
    GRObjSendMsg(GRM_SETATTR, o, 161, 1);
    EXPECT_EQ(plain(o), u"Click here to add text");
    const char* shown = nullptr;
    GRObjSendMsg(GRM_GETATTR, o, 165, reinterpret_cast<GRParam>(&shown));
    EXPECT_STREQ(shown, "Click here to add text");
    // Changing the placeholder while it is showing replaces the visible text at once.
    GRObjSendMsg(GRM_SETATTR, o, 165, reinterpret_cast<GRParam>("Type here"));
    EXPECT_EQ(plain(o), u"Type here");
    GRObjSendMsg(GRM_SETATTR, o, 161, 0);
    EXPECT_EQ(plain(o), u"");
    // The table is released before the module it was loaded from.
    ErrReleaseStrTable(2);
    FreeLibrary(resources);
}

TEST_F(TextShape, WrittenAndReadBack) {
    GRObject* o = make();
    ASSERT_NE(o, nullptr);
    TBShapeOf(o)->symbol = 17;
    // Placeholder and real text are both set, to show that they are stored separately and neither
    // replaces the other.
    GRObjSendMsg(GRM_SETATTR, o, 165, reinterpret_cast<GRParam>("Type here"));
    TBSetText(o, "Star", 4);
    IOStream* s = open("w.pgt", 24);
    IOSetVersion(s, IO_VERSION_10);
    ASSERT_EQ(TBShapeWrite(o, s), 0);
    // The stream is closed before the file is read back. Since a shape record alone is refused,
    // the write must also have put out the text block.
    IOClose(s, FALSE);
    GRObject* back = readRecord(streamtest::readFile(path("w.pgt")), IO_VERSION_10);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(TBShapeOf(back)->symbol, 17);
    EXPECT_STREQ(TBShapeOf(back)->placeholder, "Type here");
    EXPECT_EQ(plain(back), u"Star");
}

TEST_F(TextShape, ConvertsToAGroupOfItsPrimitivesAndText) {
    GRObject* o = make();
    ASSERT_NE(o, nullptr);
    TBShapeOf(o)->symbol = 38; // a balloon: body and tail
    TBSetText(o, "Hi", 2);
    // The reply is the new group's pointer, returned as an integer.
    auto* group = reinterpret_cast<GRObject*>(GRObjSendMsg(GRM_HOSTNOTIFY, o, 0, 0));
    ASSERT_NE(group, nullptr);
    int curves = 0, texts = 0;
    for (GRObject* c = GRGroupFirstChild(group); c; c = GRGroupNextChild(c)) {
        curves += c->classId == 13;
        if (c->classId == GR_CLASS_TEXTBLOCK) {
            ++texts;
            EXPECT_EQ(plain(c), u"Hi");
        }
    }
    // One curve for the body and one for the tail; the text becomes a plain text block beside
    // them.
    EXPECT_EQ(curves, 2);
    EXPECT_EQ(texts, 1);
}

} // namespace
