// Attributes on the runs of the selection, local overrides, level steps,
// copied level styles and picture-bullet numbers.
#include "text_objects_test_fixture.h"

#include "shell/sort_list_atoms.h"

namespace {

using namespace textobjtest;

// Sets attributes on a text block through one route and reads them back through another, so that
// runs, level styles and pending typing attributes have to agree. Most of the ids carry a level:
// 310 is a size, 311 the size of level 2, 312 that of level 3 and 313 that of level 4. Calls that
// work on the selection depend on the TESelectUnit or TEMoveCaret before them, so their order
// within a test matters.
class TextRuns : public TextBlock {
protected:
    GRObject* make(std::u16string_view text) {
        // The top (40) is larger than the bottom (0) because y grows upwards in a GRRect; a height
        // is top minus bottom.
        GRRect r{0, 40, 400, 0};
        GRObject* o = TBCreate(&m_ctx, &r, nullptr);
        EXPECT_NE(o, nullptr);
        TBReplaceText(&m_ctx, o, text.data(), GRParam(text.size()));
        return o;
    }
    // Selects the last word of the text.
    static void selectLastWord(GRObject* o) { TESelectUnit(TBGetEngine(o), kTEUnitWord, 2, 0); }
};

TEST_F(TextRuns, LocalSizeOnASelectionAndClearingIt) {
    GRObject* o = make(u"plain bold");
    selectLastWord(o);
    // Only "bold" is selected, so "plain" keeps the size of its style; the later check across both
    // words needs that difference.
    ASSERT_EQ(TBSetRunAttr(o, 310, 30, 1, 0), 1);
    int uniform = 0, local = 0;
    EXPECT_EQ(TBGetRunAttr(o, 310, &uniform, &local), 30);
    EXPECT_EQ(uniform, 1);
    EXPECT_EQ(local, 1);
    EXPECT_EQ(GRObjSendMsg(GRM_GETTEXTATTR, o, 0, 0), 1); // something is local
    EXPECT_EQ(TBAnyLocalAttr(o), 1);

    // Across both words the size is not uniform.
    TESelectUnit(TBGetEngine(o), kTEUnitText, 1, 0);
    TBGetRunAttr(o, 310, &uniform, &local);
    EXPECT_EQ(uniform, 0);

    EXPECT_EQ(GRObjSendMsg(GRM_SETTEXTATTR, o, 0, 0), 1); // clears every run
    EXPECT_EQ(TBHasLocalAttrs(o), 0);
    EXPECT_EQ(TBClearAllLocalAttrs(o), 0); // nothing left to clear
}

TEST_F(TextRuns, StyleFlagOnTheWholeTextSetsEveryLevel) {
    GRObject* o = make(u"all");
    TESelectUnit(TBGetEngine(o), kTEUnitText, 1, 0);
    // The last argument is 1 here and 0 in the size test above: the value goes into the five level
    // styles and leaves no local override on the run.
    ASSERT_EQ(TBSetRunAttr(o, 350, 6, 1, 1), 1);
    for (int level = 1; level <= 5; ++level) {
        int32_t v = 0;
        ASSERT_EQ(TBGetLevelAttr(o, level, 350, &v), 1);
        EXPECT_EQ(v, 6) << level;
    }
    EXPECT_EQ(TBHasLocalAttrs(o), 0);
}

TEST_F(TextRuns, LevelsStepAndShift) {
    GRObject* o = make(u"point");
    GRClassTextBlock* tb = TBOf(o);
    // TBStepLevel answers the new level, and its second argument is a direction: 1 goes from level
    // 1 to 2, 0 comes back from 3 to 2 below. TBShiftLevel takes a signed step and answers whether
    // the level moved.
    EXPECT_EQ(TBStepLevel(o, 1), 2);
    EXPECT_EQ(GRObjSendMsg(123, o, 0, 0) >= 0, true);
    int32_t level = 0;
    ASSERT_EQ(GRObjSendMsg(GRM_GETATTR, o, 64, reinterpret_cast<GRParam>(&level)), 1);
    EXPECT_EQ(level, 2);
    EXPECT_EQ(TBShiftLevel(tb, 1), 1);
    ASSERT_EQ(GRObjSendMsg(GRM_GETATTR, o, 64, reinterpret_cast<GRParam>(&level)), 1);
    EXPECT_EQ(level, 3);
    EXPECT_EQ(TBStepLevel(o, 0), 2);
    // Nothing above Level1 or below Level5.
    TBSetLevel(tb, 1);
    EXPECT_EQ(TBShiftLevel(tb, -1), 0);
    TBSetLevel(tb, 5);
    EXPECT_EQ(TBShiftLevel(tb, 1), 0);
}

TEST_F(TextRuns, LevelStylesCopyAndBulletNumbersRemap) {
    GRObject* a = make(u"a");
    GRObject* b = make(u"b");
    GRObjSendMsg(GRM_SETATTR, a, 313, 44);
    GRObjSendMsg(GRM_SETATTR, a, 321, 122); // the last picture bullet, on level 2
    GRObjSendMsg(GRM_SETATTR, a, 322, 30);  // bullet 30 on level 3
    GRObjSendMsg(GRM_SETATTR, a, 323, 123); // past the pictures
    GRObjSendMsg(GRM_SETATTR, a, 324, 12);  // before them
    ASSERT_EQ(TBCopyLevelStyles(a, b), 1);
    int32_t v = 0;
    ASSERT_EQ(TBGetLevelAttr(b, 4, 310, &v), 1);
    EXPECT_EQ(v, 44);

    // One entry more than the table holds, to see that nothing goes past it.
    int32_t marks[GR_PICTURE_BULLET_COUNT + 1] = {};
    TBMarkColors(a, marks);
    // A picture bullet's slot is its number minus 23: bullet 30 is slot 7 and bullet 122 is slot
    // 99, the last one. Bullets 12 and 123 fall outside and must leave no mark, which the sum of 2
    // confirms.
    EXPECT_EQ(marks[30 - 23], 1);
    EXPECT_EQ(marks[122 - 23], 1);
    EXPECT_EQ(marks[GR_PICTURE_BULLET_COUNT], 0);
    int marked = 0;
    for (int32_t m : marks)
        marked += m;
    EXPECT_EQ(marked, 2);

    WORD table[GR_PICTURE_BULLET_COUNT + 1] = {};
    // The slot is indexed by the old bullet, but the entry holds the new bullet number itself,
    // with no 23 taken off.
    table[30 - 23] = 19;                 // becomes "N1N19"
    table[GR_PICTURE_BULLET_COUNT] = 50; // would be bullet 123's
    TBRemapColors(a, table);
    struct Expect {
        int level;
        int32_t bullet;
    };
    for (Expect e : {Expect{2, 122}, Expect{3, 19}, Expect{4, 123}, Expect{5, 12}}) {
        ASSERT_EQ(TBGetLevelAttr(a, e.level, 320, &v), 1) << e.level;
        EXPECT_EQ(v, e.bullet) << "level " << e.level; // a zero entry keeps the number
    }
    // Level 2 kept 122 through the first pass because slot 99 was zero; with an entry there, the
    // same bullet now changes.
    table[122 - 23] = 23;
    TBRemapColors(a, table);
    ASSERT_EQ(TBGetLevelAttr(a, 2, 320, &v), 1);
    EXPECT_EQ(v, 23);
}

TEST_F(TextRuns, LevelAddressedIdsSetAndReadAtTheirLevel) {
    GRObject* o = make(u"x");
    const WORD face = UtilAtomAdd("Courier");
    ASSERT_NE(face, 0);
    struct Case {
        WORD id;
        int32_t value;
        int level;
    };
    for (Case c : {Case{312, 44, 3}, Case{302, face, 3}, Case{440, 2, 1}, Case{394, -30, 5}}) {
        ASSERT_EQ(TBSetLevelAttrId(o, c.id, c.value), 1) << c.id;
        EXPECT_EQ(TBOf(o)->level, c.level) << c.id; // the level stays current
        EXPECT_EQ(TBGetLevelAttrId(o, c.id), c.value) << c.id;
    }
    int32_t v = 0;
    ASSERT_EQ(TBGetLevelAttr(o, 3, 310, &v), 1);
    EXPECT_EQ(v, 44);
    EXPECT_NE(TBGetLevelAttrId(o, 311), 44) << "level 2 keeps its size";
    // Level 4 was given no size of its own, so it takes the 44 set on level 3. The change passes
    // to deeper levels only, which is why level 2 is checked as well.
    EXPECT_EQ(TBGetLevelAttrId(o, 313), 44) << "level 4 follows level 3";
    // Ids that address no level, or have no 32-bit value, are refused.
    for (WORD id : {WORD(49), WORD(22), WORD(305), WORD(522)}) {
        EXPECT_EQ(TBSetLevelAttrId(o, id, 1), 0) << id;
        EXPECT_EQ(TBGetLevelAttrId(o, id), 0) << id;
    }
}

TEST_F(TextRuns, TypingAttributesPendUntilTyped) {
    GRObject* o = make(u"ab");
    TEText* text = TBGetEngine(o);
    TEMoveCaret(text, kTEUnitText, 1, 1);
    TEAttrList list{};
    EXPECT_EQ(TBGetTypingAttrs(TBOf(o), &list), 0);
    uint8_t bold = 1;
    TEAttrList set{};
    // The slot carries the address of the value, so `bold` has to stay alive until TESetSelAttrs
    // has returned.
    set.slot[kTEFontEmphasis] = {reinterpret_cast<intptr_t>(&bold), kTEKindSet};
    // With a bare caret there are no characters to format, so the attribute waits for the next
    // typed one; typing 'c' uses it up and the pending list is empty again.
    ASSERT_EQ(TESetSelAttrs(text, kTEUnitChar, &set), 1);
    ASSERT_EQ(TBGetTypingAttrs(TBOf(o), &list), 1);
    EXPECT_EQ(list.slot[kTEFontEmphasis].kind, kTEKindSet);
    EXPECT_EQ(TBGetTypingAttr(o, 370), 1);
    TETypeChar(text, 'c');
    EXPECT_EQ(TBGetTypingAttrs(TBOf(o), &list), 0);
    EXPECT_EQ(TBGetTypingAttrs(nullptr, &list), 0);
}

TEST_F(TextRuns, BulletSizeInFontUnits) {
    GRObject* o = make(u"x");
    GRObjSendMsg(GRM_SETATTR, o, 311, 200);
    // The size is given in font units but stored as a percentage of the level's font size: 100
    // against 200 on level 2 is stored as 50, and reading it back gives 200 * 50 / 100 = 100. Id
    // 435 would be a sixth level and is refused.
    ASSERT_EQ(TBSetBulletSizeAbs(o, 431, 100), 1);
    int32_t v = 0;
    ASSERT_EQ(TBGetLevelAttr(o, 2, 430, &v), 1);
    EXPECT_EQ(v, 50);
    ASSERT_EQ(TBGetBulletSizeAbs(o, 431, &v), 1);
    EXPECT_EQ(v, 100);
    EXPECT_EQ(TBGetBulletSizeAbs(o, 435, &v), 0);
}

} // namespace
