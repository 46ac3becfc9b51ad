// The interface entries on text laid out with fixed metrics (every unit 10
// wide) and drawn into a memory DC with a real face.
#include "rich_text.h"

#include "layout_test_support.h"
#include "platform/gdi/canvas_fixture.h"
#include "platform/testkit/reference_picture.h"
#include "shell/code_page_record.h"
#include "story_test_support.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using layouttest::Engine;

// The fixture keeps the text objects it makes and frees them before the engine beneath goes down.
// A test that creates an object directly through an entry must add it to the same list itself.
class RichText : public Engine {
protected:
    // Editing state is released while the object still exists, and the base teardown runs last
    // because these objects were created from its context.
    void TearDown() override {
        for (TEText* t : made) {
            TETextEditFree(*t);
            TEDestroyText(t);
        }
        Engine::TearDown();
    }

    // An empty text object given markup through the interface.
    TEText* New(std::u16string_view markup = u"", int16_t width = 200) {
        // Every object starts empty, so the font size and width are in place before any markup is
        // laid out. The width is written straight to the field rather than through TESetMinWidth.
        TEText* t = TECreateText(context, nullptr, 0, 7);
        EXPECT_NE(t, nullptr);
        made.push_back(t);
        SetStyle(t, kTEFontSize, 40);
        t->minWidth = width;
        // With no markup the replace is skipped, so the object stays as TECreateText left it.
        if (!markup.empty()) {
            EXPECT_EQ(TEReplaceText(t, 0, markup.data(), static_cast<uint32_t>(markup.size())), 1);
        }
        return t;
    }

    // Reads the whole text back as markup, so tags and doubled signs count: "ab" reads as "<>ab",
    // 4 units. The buffer has exactly the announced length, with no room for a terminator.
    static std::u16string Text(TEText* t) {
        std::u16string s(TEGetTextLength(t), u'\0');
        EXPECT_EQ(TEGetText(t, s.data(), static_cast<uint32_t>(s.size())), s.size());
        return s;
    }

    // Length and text must be asked in the same mode. A selected "ab" is 2 units plain but 9 as
    // "<Title>ab".
    static std::u16string Sel(TEText* t, int mode) {
        std::u16string s(TEGetSelTextLength(t, mode), u'\0');
        TEGetSelText(t, mode, s.data(), static_cast<uint32_t>(s.size()));
        return s;
    }

    // The caret as an index in story units, where tags count nothing and a break counts one. At
    // the end of "<Title>ab<=cd" it is 5: a, b, the break, c, d.
    static int32_t Caret(TEText* t) { return IndexOf(t, TETextSelection(*t).caret); }

    std::vector<TEText*> made;
};

TEST_F(RichText, NullHandlesAnswerTheirFailureValuesAndKeepTheCurrentEnvironment) {
    TEEnv* outer = gTECurrentEnv;
    // The outputs start with distinct nonzero values, so a failing entry that wrote to them would
    // show.
    RECT r{1, 2, 3, 4};
    POINT p{5, 6};
    TEAttrList list{};
    char buffer[8] = "x";
    EXPECT_EQ(TEReplaceText(nullptr, 0, u"a", 1), 0);
    EXPECT_EQ(TETypeChar(nullptr, 'a'), 0);
    EXPECT_EQ(TEDelete(nullptr, 0, 1), 0);
    EXPECT_EQ(TEGetTextLength(nullptr), 0u);
    EXPECT_EQ(TESelectUnit(nullptr, 3, 1, 0), 0);
    EXPECT_EQ(TEMoveCaret(nullptr, 0, 1, 1), 0);
    EXPECT_EQ(TEGetSelAttrs(nullptr, 0, &list), 0);
    EXPECT_EQ(TEGetSelStyle(nullptr, nullptr), nullptr);
    EXPECT_EQ(TEFindStyle(nullptr, u"", 0), nullptr);
    EXPECT_EQ(TEIsActive(nullptr), 0);
    // For these three a null handle answers 1, not 0: level 1, all switches on and anchoring 1. A
    // caller can't take nonzero as success here.
    EXPECT_EQ(TEGetCaretLevel(nullptr), 1);
    EXPECT_EQ(TEAllLocalAttrsOn(nullptr), 1);
    EXPECT_EQ(TEGetHAnchor(nullptr), 1);
    EXPECT_EQ(TEGetBounds(nullptr, &r), 0);
    EXPECT_EQ(r.left, 1);
    EXPECT_EQ(r.bottom, 4);
    EXPECT_EQ(TEGetAnchorPoint(nullptr, &p), 0);
    EXPECT_EQ(p.x, 5);
    EXPECT_EQ(TEGetStyleNameMb(nullptr, buffer, sizeof buffer), 0u);
    EXPECT_EQ(TEGetStyleAttrs(nullptr, &list), 0);
    EXPECT_EQ(TECreateTextMb(nullptr, "a", 1, 0), nullptr);
    EXPECT_EQ(gTECurrentEnv, outer);

    // An entry run while another environment is current gives it back.
    TEText* t = New(u"ab");
    {
        // The entry nests inside this scope and must put back env, which the scope made current.
        // Only the end of the scope brings back the outer environment.
        TEEntryScope scope(env);
        EXPECT_EQ(TEGetTextLength(t), 4u);
        EXPECT_EQ(gTECurrentEnv, env);
    }
    EXPECT_EQ(gTECurrentEnv, outer);
}

TEST_F(RichText, ReplacingTypingAndReadingText) {
    TEText* t = New(u"<Title>ab<=cd");
    EXPECT_EQ(Text(t), u"<Title>ab<=cd");
    EXPECT_EQ(Caret(t), 5); // the caret follows the inserted text
    EXPECT_EQ(TEIsSelEmpty(t), 1);
    EXPECT_NE(TEFindStyle(t, u"Title", 5), nullptr);

    EXPECT_EQ(TETypeChar(t, 'x'), 1);
    EXPECT_EQ(TETypeChar(t, 'y'), 1);
    EXPECT_EQ(Text(t), u"<Title>ab<=cdxy");
    EXPECT_EQ(TEDelete(t, kTEUnitChar, 0), 1);
    EXPECT_EQ(Text(t), u"<Title>ab<=cdx");

    // Select the first word and read it in each mode.
    EXPECT_EQ(TESelectUnit(t, kTEUnitPara, 1, 1), 1);
    // The paragraph's end is not part of this selection, so only two units are selected and the
    // replacement below leaves the "<=" standing.
    EXPECT_EQ(Sel(t, kTETextPlain), u"ab");
    EXPECT_EQ(Sel(t, kTETextMarkup), u"<Title>ab");
    EXPECT_EQ(TESelUnitCount(t, kTEUnitChar), 2);
    // Replacing the selection by plain text, then by a break.
    EXPECT_EQ(TEReplaceText(t, 3, u"A<B", 3), 1);
    // Mode 3 takes the text literally, so "<" is one stored unit. Reading back as markup doubles
    // it, which turns "A<B" into "A<<B".
    EXPECT_EQ(Text(t), u"<Title>A<<B<=cdx");
    EXPECT_EQ(TEInsertBreak(t, 2), 1);
    EXPECT_EQ(Text(t), u"<Title>A<<B<-<=cdx");

    char mb[16] = {};
    TESelectUnit(t, kTEUnitPara, 2, 1);
    uint32_t n = TEGetSelTextLength(t, kTETextPlain);
    // The answer leaves out the terminator: "cdx" gives 3, though four bytes are written.
    EXPECT_EQ(TEGetSelTextMb(t, kTETextPlain, mb, sizeof mb, n), 3u);
    EXPECT_STREQ(mb, "cdx");

    // Deleting backwards at the start deletes nothing.
    TESelectUnit(t, kTEUnitText, 1, 1);
    TEMoveCaret(t, kTEUnitChar, 0, 1);
    TEMoveCaret(t, kTEUnitText, 0, 1);
    EXPECT_EQ(Caret(t), 0);
    TEDelete(t, kTEUnitChar, 0);
    EXPECT_EQ(Text(t), u"<Title>A<<B<-<=cdx");

    EXPECT_EQ(TEClear(t), 1);
    EXPECT_EQ(Text(t), u"<Title>");
    // Clearing empties the unit store as well as the visible text, while the first paragraph keeps
    // its style. The three units added next therefore make the store 3 long, with no remains of
    // the earlier text before them.
    EXPECT_EQ(TEStoreSize(t->story->text.store), 0u);
    TEReplaceText(t, 3, u"new", 3);
    EXPECT_EQ(TEStoreSize(t->story->text.store), 3u);
}

TEST_F(RichText, TypingAttributesApplyToTheNextTypedText) {
    TEText* t = New(u"ab");
    uint8_t bold = 1;
    TEAttrList list{};
    // A slot carries a pointer to the value, so the variable must outlive the calls that use the
    // list; this one is used again further down. The pointed-to type depends on the slot: a byte
    // here, an int16_t for the font size.
    list.slot[kTEFontEmphasis] = {reinterpret_cast<intptr_t>(&bold), kTEKindSet};
    // Nothing is selected, so there is no text to change and the attribute waits for the next
    // typed character.
    EXPECT_EQ(TESetSelAttrs(t, kTEUnitChar, &list), 1);
    TEAttrList pending{};
    EXPECT_EQ(TEGetTypingAttrs(t, &pending), 1);
    EXPECT_EQ(pending.slot[kTEFontEmphasis].kind, kTEKindSet);
    TETypeChar(t, 'x');
    TETypeChar(t, 'y');
    // Typing x used up the pending attribute. The y extends the same run because it takes on the
    // attributes of the text it follows, so there is one tag for both.
    EXPECT_EQ(Text(t), u"<>ab<+fe=1>xy");
    EXPECT_EQ(TEGetTypingAttrs(t, &pending), 0);

    // Moving the caret between setting and typing drops the pending value.
    TESetSelAttrs(t, kTEUnitChar, &list);
    TEMoveCaret(t, kTEUnitText, 0, 1);
    TETypeChar(t, 'z');
    EXPECT_EQ(Text(t), u"<>zab<+fe=1>xy");

    // The attributes at the selection, with native strings in slot 0.
    TEAttrList got{};
    EXPECT_EQ(TEGetSelAttrs(t, 0, &got), 1);
    // The caret stands after the plain z, where no local emphasis is set, so the value is reported
    // as coming from the style.
    EXPECT_EQ(got.slot[kTEFontEmphasis].kind, kTEKindFromStyle);
    // The default face in native bytes (the test code page is double-byte).
    char face[80] = {};
    // The expected face is worked out from the default attribute set with the engine's own
    // conversion, so the test does not depend on a particular font name.
    std::u16string_view defaultFace = TEAttrString(TERangeStyleSet(TERangeAttrs{}), kTEFontName);
    TEToNative(face, sizeof face, defaultFace.data(), defaultFace.size());
    EXPECT_GT(std::strlen(face), 0u);
    EXPECT_STREQ(reinterpret_cast<const char*>(got.slot[kTEFontName].value), face);

    // A selection takes the list at once, through its words.
    TESelectUnit(t, kTEUnitPara, 1, 1);
    EXPECT_EQ(TEGetSelRangeCount(t), 1);
    int16_t size = 80;
    TEAttrList big{};
    big.slot[kTEFontSize] = {reinterpret_cast<intptr_t>(&size), kTEKindSet};
    TESetSelAttrs(t, kTEUnitWord, &big);
    // The selection covers both runs. Each gets the new size, and the second keeps its emphasis
    // because slots left empty in the list change nothing.
    EXPECT_EQ(Text(t), u"<+fs=80>zab<+fs=80+fe=1>xy");
    // Scaling up by 50 percent adds half: 80 becomes 120 in both runs.
    EXPECT_EQ(TEScaleFontSize(t, nullptr, 50, 1), 1);
    EXPECT_EQ(Text(t), u"<+fs=120>zab<+fs=120+fe=1>xy");
}

TEST_F(RichText, OverwriteModeReplacesCharactersAndTabsButNotBreaks) {
    TEText* t = New(u"ab<=c");
    TEMoveCaret(t, kTEUnitText, 0, 1);
    EXPECT_EQ(TESetInsertMode(t, 0), 1);
    EXPECT_EQ(TEGetInsertMode(t), 0);
    TETypeChar(t, 'x');
    EXPECT_EQ(Text(t), u"<>xb<=c");
    TETypeChar(t, 'y');
    TETypeChar(t, 'z'); // at the paragraph end: inserted
    // The y replaced b, and the z found the paragraph end and was put in before it. The end mark
    // survives, so the text grew by one unit.
    EXPECT_EQ(Text(t), u"<>xyz<=c");

    struct Case {
        const char16_t* text;
        int steps; // characters from the start to the caret
        const char16_t* typed;
    };
    const Case cases[] = {
        {u"a<|b", 1, u"<>axb"},              // a tab is replaced
        {u"a<-b", 1, u"<>ax<-b"},            // a line break stays
        {u"ab", 2, u"<>abx"},                // at the end: appended
        {u"a<+fe=1>bc", 1, u"<>a<+fe=1>xc"}, // the next run's first character
    };
    for (const Case& c : cases) {
        TEText* u = New(c.text);
        // The caret stands after the inserted text at this point, so it goes to the start before
        // the steps are counted.
        TEMoveCaret(u, kTEUnitText, 0, 1);
        for (int i = 0; i < c.steps; ++i)
            TEMoveCaret(u, kTEUnitChar, 1, 1);
        TESetInsertMode(u, 0);
        TETypeChar(u, 'x');
        EXPECT_EQ(Text(u), c.typed) << std::u16string_view(c.text).size();
    }
}

TEST_F(RichText, BoundsLinesAndLayoutRecords) {
    // A frame turned inside out reports the open edges.
    TEText* empty = New(u"", 0);
    RECT r{};
    EXPECT_EQ(TEDraw(empty, 0), 1); // applies the frame's pending changes
    // The right edge 5 lies left of 10, and the bottom 20 lies above the top 0 because y grows
    // upward. Both are reported as the 16-bit limits, 32767 and -32768. The rectangle is written
    // after the draw, which could otherwise replace it.
    empty->frame.rect = TERect16{10, 0, 5, 20};
    EXPECT_EQ(TEGetBounds(empty, &r), 1);
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.right, 32767);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.bottom, -32768);

    TEText* t = New(u"aaa bbb ccc ddd<=eee", 100);
    POINT anchor{100, 500};
    TESetAnchorPoint(t, anchor);
    EXPECT_EQ(TEGetBounds(t, &r), 1);
    EXPECT_EQ(r.left, 100);
    EXPECT_EQ(r.top, 500);
    EXPECT_EQ(r.right - r.left, 100);
    EXPECT_GT(r.top, r.bottom);

    struct Seen {
        std::vector<int> paraStarts;
        std::vector<RECT> rects;
    } seen;
    // The callback captures nothing, so it converts to a plain function pointer, and its state
    // travels through the data argument. Answering 1 goes on to the next line and 0 ends the walk.
    auto proc = [](void* data, TEStyle*, const RECT& rect, int para) {
        auto* s = static_cast<Seen*>(data);
        s->paraStarts.push_back(para);
        s->rects.push_back(rect);
        return 1;
    };
    EXPECT_EQ(TEEnumLines(t, 2, 1, proc, &seen), 1);
    // At 10 a unit, "aaa bbb ccc" needs 110 and the frame is 100 wide, so the first paragraph
    // breaks after "bbb". The three lines are a paragraph start, its continuation and the start of
    // "eee".
    EXPECT_EQ(seen.paraStarts, (std::vector<int>{1, 0, 1}));
    EXPECT_EQ(seen.rects[0].top, 500);
    EXPECT_GT(seen.rects[0].top, seen.rects[1].top); // y grows upward
    seen = {};
    TEEnumLines(
        t, 3, 0,
        [](void* d, TEStyle*, const RECT&, int p) {
            static_cast<Seen*>(d)->paraStarts.push_back(p);
            return 0; // stops at once
        },
        &seen);
    EXPECT_EQ(seen.paraStarts, (std::vector<int>{1}));

    uint32_t size = TEGetLayoutInfoSize(t);
    ASSERT_GE(size, 46u);
    std::vector<uint8_t> record(size);
    EXPECT_EQ(TEGetLayoutInfo(t, record.data()), size);
    // Puts the value together byte by byte, low byte first, so the offset needs no alignment.
    auto at32 = [&](size_t i) {
        return static_cast<int32_t>(record[i] | record[i + 1] << 8 | record[i + 2] << 16 |
                                    record[i + 3] << 24);
    };
    EXPECT_EQ(at32(0), 1);
    // Offsets 4 and 8 hold the anchor point set above.
    EXPECT_EQ(at32(4), 100);
    EXPECT_EQ(at32(8), 500);
    EXPECT_EQ(at32(size - 4), 5);

    // A press above the frame lands on the first line; below it, the last.
    EXPECT_EQ(TESelectAtPoint(t, kTEUnitChar, POINT{150, 900}, 1), 0);
    EXPECT_EQ(Caret(t), 0);
    EXPECT_EQ(TESelectAtPoint(t, kTEUnitChar, POINT{500, -900}, 1), 0);
    EXPECT_EQ(Caret(t), 19);
    // An x of 15 falls inside the second unit, which spans 10 to 20, so the caret goes to index 1.
    EXPECT_EQ(TESelectAtPoint(t, kTEUnitChar, POINT{100 + 15, 500 - 5}, 1), 0);
    EXPECT_EQ(Caret(t), 1);
    // A shift press extends from the anchor.
    TEMoveCaretToPoint(t, kTEUnitChar, POINT{100 + 35, 500 - 5});
    // The anchor stays at 1 from the press before, and x 35 puts the caret at 3, so units 1 and 2
    // are selected.
    EXPECT_EQ(Sel(t, kTETextPlain), u"aa");
}

TEST_F(RichText, StylesAndLevels) {
    TEText* t = New(u"one<=two<=three");
    TEStyle* level[5];
    for (int i = 0; i < 5; ++i) {
        std::string name = "Level" + std::to_string(i + 1);
        level[i] = TEDefineStyle(t, name.c_str(), nullptr);
        ASSERT_NE(level[i], nullptr);
    }
    // Defining a name that already exists answers the existing style instead of making a second
    // one.
    EXPECT_EQ(TEDefineStyle(t, "Level2", nullptr), level[1]);
    char name[16];
    EXPECT_EQ(TEGetStyleNameMb(level[2], name, sizeof name), 6u);
    EXPECT_STREQ(name, "Level3");
    TEStyle* def = TEFindStyle(t, u"", 0);
    EXPECT_EQ(TEGetStyleNameMb(def, name, sizeof name), 0u);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(TENextStyle(def), level[0]);

    // The whole text at level 1, then the middle paragraph one deeper.
    TESelectUnit(t, kTEUnitText, 1, 1);
    EXPECT_EQ(TEApplyStyle(t, level[0], kTEUnitPara), 1);
    EXPECT_EQ(Text(t), u"<Level1>one<=two<=three");
    TESelectUnit(t, kTEUnitPara, 1, 0);
    // Unit 4 is the paragraph after the current selection, so the first paragraph has to be
    // selected beforehand to reach "two".
    TESelectUnit(t, kTEUnitPara, 4, 1);
    EXPECT_EQ(Sel(t, kTETextPlain), u"two");
    EXPECT_EQ(TEGetCaretLevel(t), 1);
    EXPECT_EQ(TEShiftLevel(t, 1), 1);
    // A style tag holds until the next one, so "three" now needs its own tag although its style
    // did not change.
    EXPECT_EQ(Text(t), u"<Level1>one<=<Level2>two<=<Level1>three");
    EXPECT_EQ(TEGetCaretLevel(t), 2);
    int changes = 0;
    TESelectUnit(t, kTEUnitText, 1, 1);
    EXPECT_EQ(TEGetSelStyle(t, &changes), level[0]);
    EXPECT_EQ(changes, 2);
    // The index counts from 0: in Level1, Level2, Level1, number 1 is Level2.
    EXPECT_EQ(TEGetSelNthStyle(t, 1), level[1]);
    // Shifting up everything: level 1 goes to the default style, level 2 to 1.
    EXPECT_EQ(TEShiftLevel(t, 0), 1);
    EXPECT_EQ(Text(t), u"<>one<=<Level1>two<=<>three");

    // Style attributes through the style handle, and the sheet's text.
    intptr_t v = 0;
    // The single-attribute entries take the number itself as the value, unlike the lists, whose
    // slots point to it.
    EXPECT_EQ(TESetStyleAttr(level[0], 120, kTEFontSize), 1);
    EXPECT_EQ(TEGetStyleAttr(level[0], &v, kTEFontSize), 1);
    EXPECT_EQ(v, 120);
    uint32_t length = TEGetStyleSheetLength(t);
    // One byte more than the length leaves room for the terminator, which the answer does not
    // count.
    std::string sheet(length + 1, '\0');
    EXPECT_EQ(TEGetStyleSheetMb(t, sheet.data(), length + 1), length);
    TEText* other = New(u"x");
    EXPECT_EQ(TESetStyleSheetMb(other, sheet.data(), length), 1);
    TEStyle* copied = TEFindStyleMb(other, "Level1", 6);
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(TEGetStyleAttr(copied, &v, kTEFontSize), 1);
    EXPECT_EQ(v, 120);
    EXPECT_EQ(TEDeleteStyle(level[4]), 1);
    EXPECT_EQ(TEDeleteStyle(def), 0);
    // Text that is not a style sheet makes the entry answer 0 and reaches the error callback,
    // whose codes the test engine collects in gErrors.
    EXPECT_EQ(TESetStyleSheetMb(other, "garbage", 7), 0);
    EXPECT_FALSE(layouttest::gErrors.empty());
    EXPECT_EQ(layouttest::gErrors.back(), kTEErrorStyleSheet);
}

TEST_F(RichText, ActivationAndHostValues) {
    TEText* t = New(u"ab");
    EXPECT_EQ(TESetRotation(t, 450), 1);
    EXPECT_EQ(TEGetRotation(t), 450);
    EXPECT_EQ(TEActivate(t), 1);
    EXPECT_EQ(TEIsActive(t), 1);
    EXPECT_EQ(t->lastOp, kTEOpActivate);
    EXPECT_EQ(t->frame.angle, 0); // the frame is upright while editing
    // The text's own rotation is kept apart from the frame's angle, so callers still read 450
    // while the frame stands at 0.
    EXPECT_EQ(TEGetRotation(t), 450);
    TETypeChar(t, 'c');
    EXPECT_EQ(Text(t), u"<>abc");
    EXPECT_TRUE(t->flags & kTETextLayoutValid); // laid out at once while active
    EXPECT_EQ(TEDeactivate(t), 1);
    EXPECT_EQ(TEIsActive(t), 0);
    RECT r;
    // The frame's angle is looked at only after a bounds call, by which time it must be turned
    // back to 450.
    TEGetBounds(t, &r);
    EXPECT_EQ(t->frame.angle, 450);

    EXPECT_EQ(TESetHostInt(t, 0x12345), 1);
    // Only the low 16 bits are kept, though the entry takes and gives 32: 0x12345 comes back as
    // 0x2345.
    EXPECT_EQ(TEGetHostInt(t), 0x2345);
    TESetHostWord(t, 9);
    EXPECT_EQ(TEGetHostWord(t), 9);
    EXPECT_EQ(TEGetLayoutWord(t), 1);
    TESetWordWrap(t, 1);
    EXPECT_EQ(TEGetWordWrap(t), 1);
    TESetDragState(nullptr, 1);
    EXPECT_EQ(TEGetDragState(), 1);
    // The drag state belongs to no text object and would outlast this test, so it is put back to
    // 0.
    TESetDragState(nullptr, 0);
    int32_t off[kTEAttrCount] = {};
    EXPECT_EQ(TEAllLocalAttrsOn(t), 1);
    TESetLocalAttrSwitches(t, off);
    EXPECT_EQ(TEAllLocalAttrsOn(t), 0);
}

TEST_F(RichText, MarkupInTheNativeCodePage) {
    const char markup[] = "<Title>ab<=cd";
    TEText* t = TECreateTextMb(context, markup, sizeof markup - 1, 3);
    ASSERT_NE(t, nullptr);
    made.push_back(t);
    EXPECT_NE(TEFindStyleMb(t, "Title", 5), nullptr);
    EXPECT_EQ(Text(t), u"<Title>ab<=cd");
    // Mode 2 reads the markup but leaves out its paragraph style: "<x>yz" adds only yz and the
    // paragraph stays in Title. The text goes in at the front because creation, unlike a replace,
    // leaves the caret at 0.
    EXPECT_EQ(TEReplaceTextMb(t, 2, "<x>yz", 5), 1);
    EXPECT_EQ(Text(t), u"<Title>yzab<=cd");
    // Two double-byte characters of the native code page are two units
    // (byte for byte where the code-page library does not convert).
    const char dbcs[] = "\x82\xA0\x82\xA2";
    WCHAR units[8] = {};
    std::u16string expect = u"<Title>yz";
    // An answer of 0 is success. The buffer was zeroed, so the converted units are terminated and
    // can be counted.
    if (IntlNativeToTextN(units, 8, dbcs, 4) == 0) {
        EXPECT_EQ(std::char_traits<char16_t>::length(reinterpret_cast<char16_t*>(units)), 2u);
        expect += reinterpret_cast<char16_t*>(units);
    } else {
        // Without a conversion each byte becomes one unit. The cast through unsigned char is
        // needed where char is signed, or 0x82 would widen to 0xFF82.
        for (int i = 0; i < 4; ++i)
            expect += static_cast<char16_t>(static_cast<unsigned char>(dbcs[i]));
    }
    TEReplaceTextMb(t, 3, dbcs, 4);
    EXPECT_EQ(Text(t), expect + u"ab<=cd");
    TEText* none = TECreateTextMb(context, nullptr, 0, 0);
    ASSERT_NE(none, nullptr);
    made.push_back(none);
    // Even an empty text reads as the tag "<>", which is 2 units.
    EXPECT_EQ(TEGetTextLength(none), 2u);
}

TEST_F(RichText, TextBeyondWhatARunHoldsFailsCleanly) {
    TEText* t = New(u"ab");
    std::u16string huge(70000, u'x');
    // The plain and the markup path are both tried, and each must refuse the 70000 units as a
    // whole, leaving neither a partial insertion nor a moved caret.
    EXPECT_EQ(TEReplaceText(t, 3, huge.data(), static_cast<uint32_t>(huge.size())), 0);
    EXPECT_EQ(TEReplaceText(t, 0, huge.data(), static_cast<uint32_t>(huge.size())), 0);
    ExpectStoryConsistent(t->story->text);
    EXPECT_EQ(Text(t), u"<>ab");
    // The object still works afterwards.
    TETypeChar(t, 'c');
    EXPECT_EQ(Text(t), u"<>abc");
}

TEST_F(RichText, PushedSelectionsSwapAndPopInAnyOrder) {
    TEText* t = New(u"abcdef");
    TESelectUnit(t, kTEUnitChar, 1, 1); // "a"
    // A push puts a copy of the selection on top, so the stack holds "a" twice. The next select
    // changes only the top, giving "a" under "f", and the swap turns the two round.
    EXPECT_EQ(TEPushSel(t), 1);
    TESelectUnit(t, kTEUnitChar, 2, 1); // "f"
    EXPECT_EQ(Sel(t, kTETextPlain), u"f");
    EXPECT_EQ(TESwapSel(t), 1);
    EXPECT_EQ(Sel(t, kTETextPlain), u"a");
    EXPECT_EQ(TEPopSel(t), 1); // the swapped-up base gives way to the copy
    EXPECT_EQ(Sel(t, kTETextPlain), u"f");
    EXPECT_EQ(TEPopSel(t), 1); // nothing under it: stays
    // A swap needs two entries and answers 0 with one, whereas a pop of the last entry answers 1
    // and keeps it.
    EXPECT_EQ(TESwapSel(t), 0);
    TETypeChar(t, 'x');
    EXPECT_EQ(Text(t), u"<>abcdex");
    ExpectStoryConsistent(t->story->text);
}

// Random edits through the interface against a plain model of the units
// and the caret: text, breaks, deletions, caret moves and selections, with
// attributes and layout mixed in; the story must stay consistent throughout.
TEST_F(RichText, RandomEditsMatchAPlainModel) {
    TEText* t = New(u"", 120);
    TEStoryText& story = t->story->text;
    std::u16string model;
    // Both ends are tracked, since a selection can run either way from its anchor.
    int32_t caret = 0, anchor = 0;
    // The seed is fixed, so a failing step number can be reproduced.
    std::mt19937 rng(1234);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    auto lo = [&] { return std::min(caret, anchor); };
    auto hi = [&] { return std::max(caret, anchor); };
    // Replaces the selected units and puts both ends after the new text. lo() is read before
    // either end is assigned, so it still means the old start.
    auto replace = [&](std::u16string_view with) {
        model.replace(lo(), hi() - lo(), with);
        caret = anchor = lo() + static_cast<int32_t>(with.size());
    };
    uint8_t bold = 1;
    TEAttrList boldList{};
    boldList.slot[kTEFontEmphasis] = {reinterpret_cast<intptr_t>(&bold), kTEKindSet};
    for (int step = 0; step < 800; ++step) {
        SCOPED_TRACE(step);
        int32_t end = static_cast<int32_t>(model.size());
        switch (pick(9)) {
        case 0:
        case 1: {
            char c = "ab c.<"[pick(6)];
            TETypeChar(t, static_cast<uint8_t>(c));
            replace(std::u16string(1, static_cast<char16_t>(c)));
            break;
        }
        case 2: {
            int kind = 1 + pick(3);
            TEInsertBreak(t, kind);
            replace(std::u16string(1, static_cast<char16_t>(TEBreakCodeFromKind(kind))));
            break;
        }
        case 3: {
            bool forward = pick(2) != 0;
            TEDelete(t, kTEUnitChar, forward);
            // With a selection the direction does not matter and just the selection goes. Without
            // one the model first selects the neighbour, and at either edge of the text nothing is
            // removed.
            if (caret == anchor) {
                if (forward && caret < end)
                    anchor = caret + 1;
                else if (!forward && caret > 0)
                    anchor = caret - 1;
            }
            replace(u"");
            break;
        }
        case 4:
        case 5: {
            bool forward = pick(2) != 0;
            bool collapse = pick(3) != 0;
            TEMoveCaret(t, kTEUnitChar, forward, collapse);
            // The caret moves one unit from where it is, even when a selection collapses. With
            // caret 2 and anchor 5, a forward step gives 3, not the selection's far end.
            caret = std::clamp(caret + (forward ? 1 : -1), 0, end);
            if (collapse)
                anchor = caret;
            break;
        }
        case 6: {
            const char16_t* piece[] = {u"xy", u"<=z", u"<+fe=1>q", u"<<"};
            // What each piece of markup adds to the story: "<=" is the single unit 2, an attribute
            // tag adds nothing and "<<" is one sign. Both arrays must stay in the same order.
            const char16_t* units[] = {u"xy", u"\u0002z", u"q", u"<"};
            int k = pick(4);
            TEReplaceText(t, 0, piece[k],
                          static_cast<uint32_t>(std::char_traits<char16_t>::length(piece[k])));
            replace(units[k]);
            break;
        }
        case 7:
            // Attributes must leave units, caret and anchor alone, so the model does nothing here.
            // With no selection they wait for later typing, which must also leave the units as
            // modelled.
            TESetSelAttrs(t, kTEUnitChar, &boldList);
            break;
        default: {
            // Asking for the bounds forces a layout at random points, so edits also run on text
            // that has already been laid out.
            RECT r;
            TEGetBounds(t, &r);
            break;
        }
        }
        ASSERT_EQ(TEGetRangeString(*t->story, TEStoryStart(story), story.end, kTETextPlain).size(),
                  model.size());
        std::u16string units = TEStoryUnits(story);
        // The story holds one unit more than the text, at its end, and the model does not carry
        // it.
        units.pop_back();
        ASSERT_EQ(units, model);
        ASSERT_EQ(Caret(t), caret);
        ASSERT_EQ(IndexOf(t, TETextSelection(*t).anchor), anchor);
        ExpectStoryConsistent(story);
    }
    RECT r;
    EXPECT_EQ(TEGetBounds(t, &r), 1);
    ExpectStoryConsistent(story);
}

// Outline editing: a paragraph and the deeper ones after it move as one
// block before or after another paragraph. Lines are 10 high from y 500.
class ParaDrag : public RichText {
protected:
    // Defines the three levels, which leaves those already named in the markup as they are, and
    // then asks for the bounds so that the lines have positions before a point is used.
    TEText* Outline(std::u16string_view markup) {
        TEText* t = New(markup, 100);
        for (const char* name : {"Level1", "Level2", "Level3"})
            TEDefineStyle(t, name, nullptr);
        TESetAnchorPoint(t, POINT{100, 500});
        RECT r;
        TEGetBounds(t, &r);
        return t;
    }
    // A point dy below the top of line n, counted from 0. Line(2) is at y 475, within the line
    // from 480 down to 470.
    static POINT Line(int n, int dy = 5) { return POINT{110, 500 - 10 * n - dy}; }
};

TEST_F(ParaDrag, TheLastParagraphMovesToTheTopAndEndsWithAParagraphEnd) {
    TEText* t = Outline(u"<Level1>one<=<Level1>two<=<Level1>three");
    EXPECT_EQ(TEBeginParaDrag(t, Line(2), 0, nullptr), 0); // only mode 1 drags
    ASSERT_EQ(TEBeginParaDrag(t, Line(2), 1, nullptr), 1);
    EXPECT_EQ(Sel(t, kTETextPlain), u"three");
    // y 499 is close to the top of the first line, so the drop goes before it, side 1. Low on a
    // line it goes after, side 2.
    TETrackParaDrag(t, Line(0, 1));
    EXPECT_TRUE(t->drag.lineShown);
    EXPECT_EQ(t->drag.side, 1);
    EXPECT_EQ(TEDropParaDrag(t), 1);
    // "three" had no paragraph end as the last paragraph and gains one at the top, while "two"
    // gives up its own now that it is last.
    EXPECT_EQ(Text(t), u"<Level1>three<=one<=two");
    EXPECT_FALSE(t->drag.lineShown);
}

TEST_F(ParaDrag, ABlockTakesItsDeeperParagraphsAndCanGoToTheEnd) {
    TEText* t = Outline(u"<Level1>a<=<Level2>b<=<Level1>c<=<Level1>d");
    ASSERT_EQ(TEBeginParaDrag(t, Line(0), 1, nullptr), 1);
    // The block takes in "b" because Level2 is deeper than Level1, and stops at the next Level1.
    // This mode shows paragraph ends but no tags.
    EXPECT_EQ(Sel(t, kTETextCodes), u"a<=b<=");
    TETrackParaDrag(t, Line(3, 9)); // low on the last line: after it
    EXPECT_EQ(t->drag.side, 2);
    EXPECT_EQ(TEDropParaDrag(t), 1);
    EXPECT_EQ(Text(t), u"<Level1>c<=d<=a<=<Level2>b");
}

TEST_F(ParaDrag, ADropOnTheBlockItselfIsRefused) {
    TEText* t = Outline(u"<Level1>a<=<Level2>b<=<Level1>c");
    ASSERT_EQ(TEBeginParaDrag(t, Line(0), 1, nullptr), 1);
    // y 478 is in the upper half of "c", so the drop would go before it, which is where the block
    // already ends. At y 471 it would go after "c", and that is a real move.
    TETrackParaDrag(t, Line(2, 2)); // above the next line's mark: still the block
    EXPECT_FALSE(t->drag.lineShown);
    TETrackParaDrag(t, Line(2, 9));
    EXPECT_TRUE(t->drag.lineShown);
    TETrackParaDrag(t, Line(1)); // inside the block: the line goes away
    EXPECT_FALSE(t->drag.lineShown);
    // With no line shown there is no target, so the drop answers 0 and the text stays as it was.
    EXPECT_EQ(TEDropParaDrag(t), 0);
    EXPECT_EQ(Text(t), u"<Level1>a<=<Level2>b<=<Level1>c");
}

// Drawing into a memory DC with a real face.
class RichTextDraw : public RichText {
protected:
    static constexpr int kWidth = 200, kHeight = 120;
    void SetUp() override {
        RichText::SetUp();
        canvas = std::make_unique<gditest::Canvas>(kWidth, kHeight, RGB(255, 255, 255));
        HDC c = canvas->dc();
        // The extents below take effect only in a mapping mode that lets them be set, so this
        // comes first. Together they make y grow upward from the bottom edge: logical y 110 is
        // device row 10.
        SetMapMode(c, MM_ANISOTROPIC);
        SetWindowExtEx(c, 1, 1, nullptr);
        SetViewportExtEx(c, 1, -1, nullptr);
        SetViewportOrgEx(c, 0, kHeight, nullptr);
        // The port lets go of what it holds for the old DC before it is given the new one.
        // Clearing the fixed metrics makes the real face's widths count.
        TEPortRelease(&port);
        port.primaryDC = c;
        port.fixed = nullptr;
        bullets = std::make_unique<layouttest::BulletPort>(
            port, heap, c, reinterpret_cast<const uint32_t*>(layouttest::kPalette), 16);
        ASSERT_NE(bullets->get(), nullptr);
    }
    void TearDown() override {
        for (TEText* t : made) {
            TETextEditFree(*t);
            TEDestroyText(t);
        }
        // The list must be empty before the base teardown walks it, or the objects would be freed
        // twice.
        made.clear();
        if (env && env->offscreen) {
            TEOffscreenFree(*env->platform, env->offscreen);
            env->offscreen = nullptr;
        }
        // The bullets were made with the port and the canvas DC, so they go first. The port then
        // gets the engine's own DC back before the canvas and its DC disappear.
        bullets.reset();
        TEPortRelease(&port);
        port.primaryDC = dc;
        canvas.reset();
        RichText::TearDown();
    }
    // Counts clearly dark pixels by their low byte. The limit of 100 leaves out the pale edges of
    // smoothed glyphs.
    long DarkPixels() {
        testkit::Image img = canvas->image();
        long n = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                n += (img.at(x, y) & 0xFF) < 100 ? 1 : 0;
        return n;
    }
    std::unique_ptr<gditest::Canvas> canvas;
    std::unique_ptr<layouttest::BulletPort> bullets;
};

TEST_F(RichTextDraw, DrawsTheTextInsideItsBounds) {
    TEText* t = TECreateText(context, nullptr, 0, 0);
    made.push_back(t);
    const char16_t markup[] = u"<+fs=200+fn=DejaVu Sans>Hello<=<+fs=200+fn=DejaVu Sans>world";
    ASSERT_EQ(TEReplaceText(t, 0, markup, static_cast<uint32_t>(std::size(markup) - 1)), 1);
    TESetBackColor(t, kTEColorDirect | 0xFFFFFF);
    TESetAnchorPoint(t, POINT{10, kHeight - 10});
    EXPECT_EQ(DarkPixels(), 0);
    EXPECT_EQ(TEDraw(t, 0), 1);
    long dark = DarkPixels();
    EXPECT_GT(dark, 50);
    RECT r;
    TEGetBounds(t, &r);
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, kHeight - 10);
    EXPECT_LT(r.bottom, r.top);
    // Nothing lies outside the bounds (device rows run down from the top).
    testkit::Image img = canvas->image();
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // The rows are flipped to compare with the bounds: a top of 110 is device row 10, and
            // the bottom, being smaller, gives the larger row.
            bool inside =
                x >= r.left && x < r.right && y >= kHeight - r.top && y < kHeight - r.bottom;
            if (!inside) {
                ASSERT_GE(img.at(x, y) & 0xFF, 100u) << x << "," << y;
            }
        }
    // Drawing again draws the same picture.
    EXPECT_EQ(TEDraw(t, 0), 1);
    // An equal count shows that the second draw covers the first and does not darken the glyph
    // edges by blending over them.
    EXPECT_EQ(DarkPixels(), dark);
}

TEST_F(RichTextDraw, AStyledWrappedBulletedBlockDrawsAsItsReference) {
    const char markup[] = "<Item+fn=DejaVu Sans+fs=14+bu=\\1+ip=16>A bulleted item that wraps "
                          "onto more lines<=<Item+fn=DejaVu Sans+fs=14+bu=\\1+ip=16+fe=1>Italic "
                          "second item<=<+fn=DejaVu Sans+fs=20+fc=1>Large tail";
    TEText* t = TECreateTextMb(context, markup, sizeof markup - 1, 0);
    ASSERT_NE(t, nullptr);
    made.push_back(t);
    TESetMinWidth(t, 170);
    TESetWordWrap(t, 1);
    TESetBackColor(t, kTEColorDirect | 0xFFFFFF);
    TESetAnchorPoint(t, POINT{10, kHeight - 5});
    ASSERT_EQ(TEDraw(t, 0), 1);
    std::vector<RECT> lines;
    TEEnumLines(
        t, 2, 1,
        [](void* v, TEStyle*, const RECT& r, int) {
            static_cast<std::vector<RECT>*>(v)->push_back(r);
            return 1;
        },
        &lines);
    // There are three paragraphs, so a fourth line can only come from wrapping.
    ASSERT_GE(lines.size(), 4u); // the first item wrapped
    // Bullets are hit only on the first line of their paragraph.
    auto mid = [](const RECT& r) { return (r.top + r.bottom) / 2; };
    EXPECT_EQ(TEHitBullet(t, POINT{lines[0].left + 2, mid(lines[0])}), 1);
    EXPECT_EQ(TEHitBullet(t, POINT{lines[0].left + 60, mid(lines[0])}), 0);
    EXPECT_EQ(TEHitBullet(t, POINT{lines[1].left + 2, mid(lines[1])}), 0);
    // The same point through the selecting entry answers 1, the sign that a bullet was hit.
    EXPECT_EQ(TESelectAtPoint(t, kTEUnitChar, POINT{lines[0].left + 2, mid(lines[0])}, 1), 1);

    // The picture is taken after the hit tests and the select, so these must not have drawn
    // anything that shows.
    testkit::Image shot = canvas->image();
    EXPECT_TRUE(testkit::matchesReference(shot, __FILE__, "rich_text/styled_block.png"));
}

} // namespace
