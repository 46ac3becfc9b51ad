// Text block records, attributes, rotation, frame fitting and hit testing.
#include "text_objects_test_fixture.h"

#include <memory>

#include "shell/sort_list_atoms.h"

namespace {

using namespace textobjtest;
using classtest::le16;
using classtest::shortRec;

// The block record is followed by record 111 with the options and by record 14, which stands for
// whatever comes next. The reader has to look one record ahead, and next tells the type of the
// first record it did not take.
TEST_F(TextBlock, Version10RecordWithAndWithoutOptions) {
    std::u16string text = u"Title";
    std::string rec =
        shortRec(GR_REC_TEXTBLOCK10, blockData(true, units(text), uint16_t(text.size()), ""));
    // Five 16-bit words. After the first come the layout word, value608, hostInt and the fit word;
    // -7 is stored as 0xFFF9 and must come back negative, so it has to be read as signed.
    std::string options;
    le16(options, 0);
    le16(options, 3);
    le16(options, uint16_t(-7));
    le16(options, 9);
    le16(options, 2);
    WORD next = 0;
    GRObject* o = readRecord(rec + shortRec(111, options) + shortRec(14, ""), IO_VERSION_10, &next);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(plain(o), u"Title");
    GRClassTextBlock* tb = TBOf(o);
    EXPECT_EQ(tb->layoutWord, 3);
    EXPECT_EQ(tb->value608, -7);
    EXPECT_EQ(tb->hostInt, 9);
    EXPECT_EQ(tb->fitWord, 2);
    EXPECT_EQ(tb->wrapMode, 1);
    EXPECT_EQ(GRShapeOf(o)->style.flags, GR_DEFAULT_FLAG_WORD);
    EXPECT_EQ(next, 14); // record 111 was taken

    // Without it (or with it not directly next) the defaults hold.
    GRObject* p = readRecord(rec + shortRec(14, "") + shortRec(111, options), IO_VERSION_10, &next);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(TBOf(p)->layoutWord, 1);
    EXPECT_EQ(TBOf(p)->value608, 0);
    EXPECT_EQ(TBOf(p)->fitWord, 0);
    EXPECT_EQ(next, 14);
}

// The literal is split before its last letter, since a hex escape takes in each hex digit that
// follows and the e would join \xe1. Five bytes go in and five units come out.
TEST_F(TextBlock, OldVersionsConvertTheirText) {
    // "Größe" in code page 850.
    std::string cp850 = "Gr\x94\xe1"
                        "e";
    GRObject* o =
        readRecord(shortRec(GR_REC_TEXTBLOCK, blockData(false, cp850, uint16_t(cp850.size()), "")),
                   IO_VERSION_8_0);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(plain(o), u"Gr\u00f6\u00dfe");
}

TEST_F(TextBlock, OldTextCharacterSets) {
    struct Case {
        DWORD version;
        WORD language;
        std::string bytes;
        std::u16string text;
    } cases[] = {
        {IO_VERSION_9_1, 30, "\x93\xfa\x96\x7b", u"\u65e5\u672c"}, // Shift-JIS
        {IO_VERSION_9_4, 30, "A\x82\xa0", u"A\u3042"},
        {IO_VERSION_8_0, 30, "\x82t", u"\u00e9t"}, // 850 whatever the language
        {0x70000, 1, "\x94", u"\u00f6"},           // older files are converted too
        {IO_VERSION_9_1, 1, "caf\xe9", u"caf\u00e9"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TBOldTextToUnits(c.version, c.language, c.bytes), c.text) << c.bytes;
        EXPECT_EQ(TBUnitsToOldText(c.version, c.language, c.text), c.bytes) << c.bytes;
    }
}

TEST_F(TextBlock, Version9SpreadsLevel3ToLevels4And5) {
    // A sheet whose level 3 has size 20 and colour 3, levels 4 and 5 others.
    TEText* maker = TECreateText(m_te, nullptr, 0, 0);
    ASSERT_NE(maker, nullptr);
    // Each style is based on the one before, so levels 4 and 5 would inherit from level 3 where
    // they set nothing. The 9 and the 1 they set for themselves are what the reader has to
    // override.
    TEStyle* l2 = TEDefineStyle(maker, "Level2", nullptr);
    TEStyle* l3 = TEDefineStyle(maker, "Level3", l2);
    TEStyle* l4 = TEDefineStyle(maker, "Level4", l3);
    TEStyle* l5 = TEDefineStyle(maker, "Level5", l4);
    TESetStyleAttr(l2, 12, kTEFontSize);
    TESetStyleAttr(l3, 20, kTEFontSize);
    TESetStyleAttr(l3, 3, kTEFontColor);
    TESetStyleAttr(l4, 9, kTEFontSize);
    TESetStyleAttr(l5, 1, kTEFontColor);
    // One byte more than the length leaves room for a terminator; the second resize trims the
    // string to the count the engine returns.
    std::string sheet(TEGetStyleSheetLength(maker) + 1, '\0');
    sheet.resize(TEGetStyleSheetMb(maker, sheet.data(), uint32_t(sheet.size())));
    TEDestroyText(maker);
    std::string text = "ab";
    GRObject* o =
        readRecord(shortRec(GR_REC_TEXTBLOCK, blockData(false, text, 2, sheet)), IO_VERSION_9_1);
    ASSERT_NE(o, nullptr);
    int32_t size3 = 0, size2 = 0, v = 0;
    // 310 asks for the font size and 350 for the text colour, with the level passed separately;
    // elsewhere the size of level 3 is addressed as 312. Level 2 keeping its 12 shows that the
    // spreading leaves the levels before 3 alone.
    ASSERT_EQ(TBGetLevelAttr(o, 3, 310, &size3), 1);
    ASSERT_EQ(TBGetLevelAttr(o, 2, 310, &size2), 1);
    ASSERT_EQ(size3, 20);
    ASSERT_EQ(size2, 12);
    for (int level : {4, 5}) {
        ASSERT_EQ(TBGetLevelAttr(o, level, 310, &v), 1);
        EXPECT_EQ(v, size3) << level;
        ASSERT_EQ(TBGetLevelAttr(o, level, 350, &v), 1);
        EXPECT_EQ(v, 3) << level;
    }
    // Files of version 10 keep their levels as they are.
    GRObject* p = readRecord(shortRec(GR_REC_TEXTBLOCK10, blockData(true, units(u"ab"), 2, sheet)),
                             IO_VERSION_10);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(TBGetLevelAttr(p, 4, 310, &v), 1);
    EXPECT_EQ(v, 9);
}

TEST_F(TextBlock, AnchorPointFollowsAnchoring) {
    // Rectangles are left, top, right, bottom with y growing upwards. Horizontal anchoring 0, 1, 2
    // is then right, left, centre and vertical 0, 1, 2 is top, bottom, middle: 2 and 2 land on 50,
    // 20.
    GRRect r{0, 40, 100, 0};
    GRObject* o = TBCreate(&m_ctx, &r, nullptr);
    ASSERT_NE(o, nullptr);
    GRClassTextBlock* tb = TBOf(o);
    struct Case {
        int32_t v, h;
        GRPoint anchor;
    } cases[] = {
        {0, 0, {100, 40}}, {0, 1, {0, 40}},   {0, 2, {50, 40}}, {1, 0, {100, 0}}, {1, 1, {0, 0}},
        {1, 2, {50, 0}},   {2, 0, {100, 20}}, {2, 1, {0, 20}},  {2, 2, {50, 20}},
    };
    for (const Case& c : cases) {
        GRObjSendMsg(GRM_SETATTR, o, 49, c.v);
        GRObjSendMsg(GRM_SETATTR, o, 50, c.h);
        EXPECT_EQ(tb->anchor.x, c.anchor.x) << c.v << "," << c.h;
        EXPECT_EQ(tb->anchor.y, c.anchor.y) << c.v << "," << c.h;
        POINT engine{};
        // The engine has an anchor point of its own. The two must agree, or the text would be laid
        // out from another point than the frame.
        TEGetAnchorPoint(TBGetEngine(o), &engine);
        EXPECT_EQ(engine.x, c.anchor.x);
        EXPECT_EQ(engine.y, c.anchor.y);
        EXPECT_EQ(attr(o, 49), c.v);
        EXPECT_EQ(attr(o, 50), c.h);
    }
}

TEST_F(TextBlock, DamagedRecordsAreRefused) {
    std::u16string text = u"abc";
    std::string good = blockData(true, units(text), 3, "");
    struct Case {
        const char* what;
        std::string data;
    } cases[] = {
        {"text longer than the record", blockData(true, units(text), 40, "")},
        {"cut in the corners", good.substr(0, 30)},
        {"zero unit in the text", blockData(true, units(std::u16string(u"a\0b", 3)), 3, "")},
    };
    for (const Case& c : cases) {
        // A refused record may not leave a half-built object in the list, so the length is checked
        // as well as the result.
        int before = listLength();
        EXPECT_EQ(readRecord(shortRec(GR_REC_TEXTBLOCK10, c.data), IO_VERSION_10), nullptr)
            << c.what;
        EXPECT_EQ(listLength(), before) << c.what;
    }
}

TEST_F(TextBlock, WrittenRecordReadsBack) {
    std::u16string text = u"One<=Two";
    GRObject* o =
        readRecord(shortRec(GR_REC_TEXTBLOCK10,
                            blockData(true, units(text), uint16_t(text.size()), "", 0, 300)),
                   IO_VERSION_10);
    ASSERT_NE(o, nullptr);
    TBOf(o)->fitWord = 4;
    for (DWORD version : {IO_VERSION_10, IO_VERSION_8_0}) {
        IOStream* s = open("w.pgt", 24);
        ASSERT_NE(s, nullptr);
        // TBWrite is given no version, so the stream must carry it before the write. The same
        // number goes to the reader below.
        IOSetVersion(s, version);
        ASSERT_EQ(TBWrite(o, s), 0);
        IOClose(s, FALSE);
        std::string bytes = streamtest::readFile(path("w.pgt"));
        GRObject* back = readRecord(bytes, version);
        ASSERT_NE(back, nullptr) << version;
        EXPECT_EQ(plain(back), plain(o));
        EXPECT_EQ(TBOf(back)->rotation, 300);
        EXPECT_EQ(TBOf(back)->fitWord, 4);
        EXPECT_EQ(TBOf(back)->wrapMode, TBOf(o)->wrapMode);
    }
}

TEST_F(TextBlock, AttributeIdTable) {
    WORD ids[TB_ATTR_ID_COUNT + 4] = {};
    ASSERT_EQ(TBAttrIds(ids), 122);
    EXPECT_EQ(ids[0], 300);
    // The ids come in groups of five, one for each level: index 5 starts 310, index 10 starts 330,
    // and 320 to 324 fill 105 to 109. Twelve more ids from index 110 on make 122.
    EXPECT_EQ(ids[5], 310);
    EXPECT_EQ(ids[10], 330); // 320-324 come after the other levels
    EXPECT_EQ(ids[104], 514);
    EXPECT_EQ(ids[105], 320);
    EXPECT_EQ(ids[110], 49);
    EXPECT_EQ(ids[121], 13);
    EXPECT_EQ(TBAttrSupported(1000), 0);
    EXPECT_EQ(TBAttrSupported(18), 0);
    EXPECT_EQ(TBAttrSupported(423), 1);
}

TEST_F(TextBlock, AttributeListsCarryFontNamesAsAtoms) {
    GRRect r{0, 40, 200, 0};
    GRObject* text = TBCreate(&m_ctx, &r, nullptr);
    ASSERT_NE(text, nullptr);
    GRStyleBlock style{};
    GRShapeDefaultStyle(&m_ctx, &style);
    GRObject* shape = GRShapeCreate(&m_ctx, &r, &style);
    ASSERT_NE(shape, nullptr);
    // Through a group, so that each class takes the same list.
    GRObject* group = GRGroupCreate(&m_ctx);
    ASSERT_NE(group, nullptr);
    GRGroupAddChild(group, text);
    GRGroupAddChild(group, shape);

    auto levelName = [&](WORD id) {
        // A string attribute comes back as a pointer stored in s. It is copied at once, so a later
        // change of the attribute cannot alter a name kept for comparison.
        const char* s = nullptr;
        EXPECT_EQ(GRObjSendMsg(GRM_GETATTR, text, id, reinterpret_cast<GRParam>(&s)), 1) << id;
        return std::string(s ? s : "");
    };
    const std::string inherited = levelName(302);
    const WORD face = UtilAtomAdd("Courier");
    ASSERT_NE(face, 0);
    // 302 is the font name and 312 the size, both of level 3, and 9 is the fill colour. The text
    // takes the first two and the shape the last; each passes over the ids that are not its own,
    // and the call on the group still answers 1.
    WORD ids[] = {302, 312, 9};
    int32_t values[] = {face, 36, 5};
    ASSERT_EQ(GRSetAttrs(group, 3, 0, ids, values), 1);
    EXPECT_EQ(levelName(302), "Courier");
    EXPECT_EQ(attr(text, 312), 36);
    EXPECT_EQ(int(GRShapeOf(shape)->style.fill.colour1), 5);

    // Read back: the name as its atom; a tab stop string has no list form.
    WORD back[] = {302, 312, 522};
    int32_t got[3] = {-1, -1, -1};
    ASSERT_EQ(GRGetAttrs(text, 3, 0, back, got), 1);
    EXPECT_EQ(got[0], face);
    EXPECT_EQ(got[1], 36);
    // The id array is output as well as input: 522 is overwritten with 1000 to mark it as not
    // answered, while the call as a whole still succeeds.
    EXPECT_EQ(back[2], 1000);

    // An index the table does not hold falls back to the inherited name.
    WORD one[] = {302};
    int32_t unknown[] = {int32_t(UtilAtomCount()) + 1};
    ASSERT_EQ(GRSetAttrs(text, 1, 0, one, unknown), 1);
    EXPECT_EQ(levelName(302), inherited);
}

TEST_F(TextBlock, LevelAttributesAndAlignment) {
    GRRect r{0, 40, 200, 0};
    GRObject* o = TBCreate(&m_ctx, &r, nullptr);
    ASSERT_NE(o, nullptr);
    // Alignment: 0 1 2 3 stored as Quadmode 0 2 1 4, read back.
    for (int32_t a : {0, 1, 2, 3}) {
        ASSERT_EQ(GRObjSendMsg(GRM_SETATTR, o, 421, a), 1);
        EXPECT_EQ(attr(o, 421), a);
        intptr_t quad = -1;
        TEGetStyleAttr(TBOf(o)->levels[1], &quad, kTEQuadmode);
        static const int kQuad[4] = {0, 2, 1, 4};
        EXPECT_EQ(quad, kQuad[a]);
    }
    // Level 3 font size leaves level 1 alone; the level-addressed id sets
    // the current level.
    ASSERT_EQ(GRObjSendMsg(GRM_SETATTR, o, 312, 36), 1);
    EXPECT_EQ(TBOf(o)->level, 3);
    EXPECT_EQ(attr(o, 312), 36);
    int32_t l1 = -1;
    ASSERT_EQ(TBGetLevelAttr(o, 1, 310, &l1), 1);
    EXPECT_NE(l1, 36);
    // Bullets: 0 and 23 as "\%d", 17 as "N1N%d".
    for (int32_t b : {0, 17, 23}) {
        ASSERT_EQ(GRObjSendMsg(GRM_SETATTR, o, 320, b), 1);
        EXPECT_EQ(attr(o, 320), b);
    }
    // The number is read from the digits after the marker, so the 1 inside N1N does not count.
    EXPECT_EQ(TBBulletNumber("N1N19"), 19);
    EXPECT_EQ(TBBulletNumber("\\42"), 42);
    EXPECT_EQ(TBBulletNumber(""), 0);

    // Several at once: unknown ids become 1000, the level is restored.
    TBOf(o)->level = 2;
    // 313 belongs to level 4, so answering it needs another level than the 2 just set; without it
    // the check of the restored level below would prove little.
    WORD ids[] = {313, 18, 1000, 49};
    GRParam values[4] = {};
    GRAttrListReq req{4, ids, 0};
    ASSERT_EQ(GRObjSendMsg(GRM_GETATTRS, o, reinterpret_cast<GRParam>(&req),
                           reinterpret_cast<GRParam>(values)),
              1);
    EXPECT_EQ(ids[1], 1000);
    EXPECT_EQ(ids[2], 1000);
    EXPECT_EQ(ids[3], 49);
    EXPECT_EQ(values[3], 0);
    EXPECT_EQ(TBOf(o)->level, 2);
}

// The counting pass of the colour collection marks the colours of the
// current level's text and bullets and of the frame's fill.
TEST_F(TextBlock, CountingColoursMarksTextBulletAndFillColours) {
    GRRect r{0, 40, 200, 0};
    GRObject* o = TBCreate(&m_ctx, &r, nullptr);
    ASSERT_NE(o, nullptr);
    ASSERT_EQ(GRObjSendMsg(GRM_SETATTR, o, 350, 21), 1);
    ASSERT_EQ(GRObjSendMsg(GRM_SETATTR, o, 360, 34), 1);
    GRShapeOf(o)->style.fill.colour1 = 45;
    auto usage = std::make_unique<GRColorUsage>();
    usage->mode = 1;
    GRCollectColors(&m_ctx, o, usage.get());
    for (int c : {21, 34, 45})
        EXPECT_EQ(usage->used[c], 1) << "colour " << c;
    // Counting the nonzero entries catches stray marks, which the loop above would miss.
    int marked = 0;
    for (BYTE u : usage->used)
        marked += u != 0;
    EXPECT_EQ(marked, 3);
}

TEST_F(TextBlock, RotationRounding) {
    // Turns are passed in radians, stored rotations are tenths of a degree. The results are whole
    // degrees from 0 to 3590: 0.6 degrees from 0 gives 10, 0.44 from 100 stays at 100, one degree
    // back from 0 gives 3590, and 3595 plus one degree gives 0 and not 5.
    const double deg = 1 / 57.2957795128;
    struct Case {
        int16_t from;
        double by;
        int16_t to;
    } cases[] = {
        {3595, deg, 0},         {3580, deg, 3590},  {0, 30 * deg, 300},  {0, -deg, 3590},
        {100, 0.44 * deg, 100}, {0, 0.6 * deg, 10}, {300, -30 * deg, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TBRotationAfter(c.from, c.by), c.to) << c.from << " by " << c.by / deg;
}

TEST_F(TextBlock, FlipAndGeometryOfRotation) {
    std::u16string text = u"x";
    GRObject* o = readRecord(
        shortRec(GR_REC_TEXTBLOCK10, blockData(true, units(text), 1, "", 0, 300)), IO_VERSION_10);
    ASSERT_NE(o, nullptr);
    double angle = -1;
    GRObjSendMsg(GRM_GETGEOM, o, 15, reinterpret_cast<GRParam>(&angle));
    // The stored 300 is 30 degrees, and the geometry message answers in radians.
    EXPECT_NEAR(angle, 30 / 57.2957795128, 1e-9);
    GRPoint axis{50, 20};
    GRObjSendMsg(GRM_FLIP, o, reinterpret_cast<GRParam>(&axis), 1);
    // Mirroring reverses the sense of the turn: 3600 - 300 = 3300.
    EXPECT_EQ(TBOf(o)->rotation, 3300);
}

// With wrapping off, the alignment decides which edge of the frame stays put when its width
// changes: 0 anchors left (1), 1 centre (2), 2 right (0), and 3 goes to the left as well.
TEST_F(TextBlock, WrapOffAnchorsByAlignment) {
    struct Case {
        int32_t align; // object value
        int32_t hAnchor;
    } cases[] = {{0, 1}, {1, 2}, {2, 0}, {3, 1}};
    for (const Case& c : cases) {
        GRRect r{0, 40, 200, 0};
        GRObject* o = TBCreate(&m_ctx, &r, nullptr);
        ASSERT_NE(o, nullptr);
        TBReplaceText(&m_ctx, o, u"abc", 3);
        GRObjSendMsg(GRM_SETATTR, o, 420, c.align);
        // 610 set to 0 switches wrapping off. The alignment is set first because the horizontal
        // anchoring is picked from it at this moment.
        GRObjSendMsg(GRM_SETATTR, o, 610, 0);
        GRClassTextBlock* tb = TBOf(o);
        EXPECT_EQ(tb->wrapMode, 0);
        EXPECT_EQ(tb->hAnchor, c.hAnchor) << c.align;
        // The frame follows the text: three 10-unit characters wide.
        GRRect b{};
        GRObjSendMsg(GRM_GETBOUNDS, o, reinterpret_cast<GRParam>(&b), 0);
        EXPECT_EQ(b.right - b.left, 30) << c.align;
    }
}

TEST_F(TextBlock, AligningAFreeFrameMovesItsAnchoring) {
    GRRect r{0, 40, 200, 0};
    GRObject* o = TBCreate(&m_ctx, &r, nullptr);
    ASSERT_NE(o, nullptr);
    TBReplaceText(&m_ctx, o, u"abc", 3);
    GRObjSendMsg(GRM_SETATTR, o, 610, 0);
    // Wrapping is already off, so each alignment must move the anchoring at once, in the block and
    // in the engine. The last pair leaves it at 1, which the check after the loop relies on:
    // alignment 2 taken for this level would give 0.
    for (auto [align, anchor] : {std::pair{2, 0}, std::pair{1, 2}, std::pair{3, 1}}) {
        GRObjSendMsg(GRM_SETATTR, o, 420, align);
        EXPECT_EQ(TBOf(o)->hAnchor, anchor) << align;
        EXPECT_EQ(TEGetHAnchor(TBGetEngine(o)), anchor) << align;
    }
    // Another level's alignment leaves the frame alone.
    GRObjSendMsg(GRM_SETATTR, o, 422, 2);
    EXPECT_EQ(TBOf(o)->hAnchor, 1);
}

TEST_F(TextBlock, WrappingOnRestoresTheLastWidth) {
    GRRect r{0, 40, 200, 0};
    GRObject* o = TBCreate(&m_ctx, &r, nullptr);
    ASSERT_NE(o, nullptr);
    GRClassTextBlock* tb = TBOf(o);
    EXPECT_EQ(tb->wrapWidth, 200);
    TBSetWrapWidth(&m_ctx, o, 0);
    EXPECT_EQ(tb->wrapMode, 0);
    // A width other than zero switches wrapping on again, but the 50 is dropped in favour of the
    // remembered 200.
    TBSetWrapWidth(&m_ctx, o, 50);
    EXPECT_EQ(tb->wrapMode, 1);
    EXPECT_EQ(tb->wrapWidth, 200);
}

TEST_F(TextBlock, FitGrowsTheFrameToTheText) {
    GRRect r{0, 10, 40, 0};
    GRObject* o = TBCreate(&m_ctx, &r, nullptr);
    ASSERT_NE(o, nullptr);
    // Four lines of 10 units each in a frame 10 units high.
    TBReplaceText(&m_ctx, o, u"aaaa<=bb<=cc<=dd", 16);
    GRRect b{};
    GRObjSendMsg(GRM_GETBOUNDS, o, reinterpret_cast<GRParam>(&b), 0);
    // The longest line is 4 characters of 10 units and fills the width of 40 exactly, so no line
    // wraps and the height comes from the four paragraphs alone.
    EXPECT_EQ(b.top - b.bottom, 40);
    EXPECT_EQ(b.right - b.left, 40);
    EXPECT_EQ(TBOf(o)->changes, 0);
}

TEST_F(TextBlock, HitInsideIsMinusTwo) {
    GRRect r{0, 40, 100, 0};
    GRObject* o = TBCreate(&m_ctx, &r, nullptr);
    ASSERT_NE(o, nullptr);
    GRRect b{};
    GRObjSendMsg(GRM_GETBOUNDS, o, reinterpret_cast<GRParam>(&b), 0);
    setMouse(50, 20);
    EXPECT_EQ(GRObjSendMsg(GRM_HITTEST, o, reinterpret_cast<GRParam>(&m_pick), 0), -2);
    setMouse(500, 500);
    EXPECT_EQ(GRObjSendMsg(GRM_HITTEST, o, reinterpret_cast<GRParam>(&m_pick), 0), 0);
}

} // namespace
