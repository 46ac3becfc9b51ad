/*
 * Checks markup reading and writing, the attribute operations and the position helpers on small
 * stories built from markup strings. A fixture gives each test a story on its own sets; Read feeds
 * markup in at a unit index or at the end, Write takes it out again, and small queries look at the
 * ranges between. Read also runs the story's consistency check, so a broken run list shows at the
 * read that caused it. Indexes count a break as one unit, and tests with several cases swap in a
 * fresh story to keep them apart.
 */
#include "markup_text.h"

#include "story_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The environment points at the fixture's own sets and numbering, so the defaults are registered
// first and the story is built last.
struct Markup : ::testing::Test {
    Markup() {
        TEAttrSet d;
        TEAttrSetDefaults(d);
        defaults = sets.FindOrAdd(d);
        env = TEStyleEnv{&sets, defaults, TEColorMaps{}, &numbering, nullptr};
        story = std::make_unique<TEStory>(nullptr, nullptr, env);
    }
    ~Markup() override {
        // The story must go before the defaults are released; left to its own destructor it would
        // outlive them, as members are destroyed after this body.
        story.reset();
        sets.Release(defaults);
    }

    TEStoryText& Text() { return story->text; }

    // A negative index stands for the end of the text.
    void Read(std::u16string_view markup, int mode = kTEMarkupStyles, int32_t at = -1) {
        TEScopedTrackPos pos(Text(), at < 0 ? TEPos(Text().end) : PosAt(Text(), at));
        TEMarkupRead(*story, *pos, markup, mode, false);
        ExpectStoryConsistent(Text());
    }

    // Also holds TEGetRangeTextLength to the size of the string itself.
    std::u16string Write(int mode, int32_t from = 0, int32_t to = -1) {
        TEPos a = PosAt(Text(), from);
        TEPos b = to < 0 ? TEPos(Text().end) : PosAt(Text(), to);
        std::u16string s = TEGetRangeString(*story, a, b, mode);
        EXPECT_EQ(TEGetRangeTextLength(*story, a, b, mode), s.size());
        return s;
    }

    // The units without the end-of-text break.
    std::u16string Units() {
        std::u16string u = TEStoryUnits(Text());
        u.pop_back();
        return u;
    }

    // The reference points into the range, so fetch it anew after the story changes.
    const TERangeAttrs& AttrsAt(int32_t index) { return PosAt(Text(), index).run->range->attrs; }

    // Answers -1 when no local size is set, whatever the style gives.
    int LocalSize(int32_t index) {
        const TERangeAttrs& a = AttrsAt(index);
        return a.localSet && a.local[kTEFontSize] ? a.localSet->fontSize : -1;
    }

    int CountRanges() {
        int n = 0;
        for (const TERun* r = Text().First(); r; r = r->next)
            n += (r->flags & kTERunFirstOfRange) ? 1 : 0;
        return n;
    }

    TESharedSets sets;
    TEAttrNode* defaults = nullptr;
    TESetNumbering numbering;
    TEStyleEnv env;
    std::unique_ptr<TEStory> story;
};

TEST_F(Markup, CanonicalMarkupReadsBackAsItself) {
    // Each string has the writer's own form: an opening tag even for plain text, and colours under
    // both keys. Inside a tag "<" is an ordinary unit, as in the bullet item. The last case keeps
    // its tag as the end's own attributes.
    const char16_t* cases[] = {
        u"<>",
        u"<>a<<b",
        u"<>one<=two<=",
        u"<>a<-b<|c",
        u"<Title>x<+fs=480>y",
        u"<Title+fs=480>x<Title>y",
        u"<+fs=480+fe=1>bold<>plain",
        u"<+fc=3+f2=3>red",
        u"<+bu=<1<0<2>item<=<>next",
        u"<>a<+fs=300>",
    };
    for (const char16_t* c : cases) {
        SCOPED_TRACE(std::string(c, c + std::char_traits<char16_t>::length(c)));
        story = std::make_unique<TEStory>(nullptr, nullptr, env);
        Read(c);
        EXPECT_EQ(Write(kTETextMarkup), c);
    }
}

TEST_F(Markup, CodesAndTagsGiveUnitsStylesAndLocalValues) {
    struct Case {
        const char16_t* markup;
        int mode;
        std::u16string units;
    };
    // Paragraph end, line break and tab show up as the units 2, 3 and 4.
    const Case cases[] = {
        {u"a<<b", kTEMarkupStyles, u"a<b"},
        {u"one<=two", kTEMarkupCodesOnly, u"one\u0002two"},
        {u"a<-b<|c", kTEMarkupAttrsOnly, u"a\u0003b\u0004c"},
        {u"<Title+fs=480>x<>y", kTEMarkupCodesOnly, u"xy"},
    };
    for (const Case& c : cases) {
        story = std::make_unique<TEStory>(nullptr, nullptr, env);
        Read(c.markup, c.mode);
        EXPECT_EQ(Units(), c.units);
    }
    // Mode 2 left no attributes behind, and no style was made.
    EXPECT_EQ(story->sheet.Find(u"Title"), nullptr);
    EXPECT_EQ(CountRanges(), 1);

    story = std::make_unique<TEStory>(nullptr, nullptr, env);
    Read(u"<Title>x<+fs=480>y");
    TEStyle* title = story->sheet.Find(u"Title");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(AttrsAt(0).style, title);
    EXPECT_EQ(LocalSize(0), -1);
    // The second tag has no name, so it goes to the default style rather than staying with Title.
    EXPECT_EQ(AttrsAt(1).style, story->sheet.Default());
    EXPECT_EQ(LocalSize(1), 480);

    // A value the earlier tag set and this one does not repeat goes back.
    story = std::make_unique<TEStory>(nullptr, nullptr, env);
    Read(u"<Title+fs=480>x<Title>y");
    EXPECT_EQ(LocalSize(0), 480);
    // Nothing was local at the insertion point, so the size is reset instead of given a value.
    EXPECT_EQ(LocalSize(1), -1);
    EXPECT_EQ(AttrsAt(1).style, story->sheet.Find(u"Title"));

    // Mode 1 ignores style names but keeps the items.
    story = std::make_unique<TEStory>(nullptr, nullptr, env);
    Read(u"<Title+fs=360>x", kTEMarkupAttrsOnly);
    EXPECT_EQ(story->sheet.Find(u"Title"), nullptr);
    EXPECT_EQ(LocalSize(0), 360);
}

TEST_F(Markup, TurnedBackValuesAreThoseOfTheInsertionPoint) {
    // Makes 300 the local size that the second read finds at unit 2.
    Read(u"<+fs=300>abcd");
    // Inside text sized 300 locally, a tag setting 480 and a later tag
    // without it: the later text returns to 300, not to the style.
    Read(u"<+fs=480>X<>Y", kTEMarkupStyles, 2);
    EXPECT_EQ(Units(), u"abXYcd");
    EXPECT_EQ(LocalSize(0), 300);
    EXPECT_EQ(LocalSize(2), 480);
    EXPECT_EQ(LocalSize(3), 300);
    EXPECT_EQ(LocalSize(4), 300);
}

TEST_F(Markup, DamagedMarkupNeverBreaksTheStory) {
    struct Case {
        std::u16string markup;
        std::u16string units;
    };
    // "<<<" is one escaped unit and a lone "<"; a ">" outside a tag is plain text; "<+>" and
    // "<++>" hold empty items, which are skipped like unknown ones.
    const Case cases[] = {
        {u"<", u""},
        {u"ab<", u"ab"},
        {u"ab<Title", u"ab"},  // a tag left open is dropped
        {u"<+fs=abc>x", u"x"}, // a value that is no number reads as 0
        {u"<+zz=5+q>x", u"x"}, // unknown items are ignored
        {u"<<<", u"<"},
        {u">>", u">>"},
        {u"<+>x<++>y", u"xy"},
        {u"a<=<=<=", u"a\u0002\u0002\u0002"},
        {u"<+fn=" + std::u16string(200, u'n') + u">z", u"z"},
    };
    for (const Case& c : cases) {
        story = std::make_unique<TEStory>(nullptr, nullptr, env);
        Read(c.markup);
        EXPECT_EQ(Units(), c.units);
        // Whatever was read writes out and reads back to the same text.
        std::u16string written = Write(kTETextMarkup);
        // Damaged markup need not come back as given, but what the writer made of it must read and
        // write back unchanged.
        auto again = std::make_unique<TEStory>(nullptr, nullptr, env);
        TEScopedTrackPos pos(again->text, again->text.end);
        TEMarkupRead(*again, *pos, written, kTEMarkupStyles, false);
        EXPECT_EQ(
            TEGetRangeString(*again, TEStoryStart(again->text), again->text.end, kTETextMarkup),
            written);
    }
    // The long font name (the last case) was cut to its field.
    EXPECT_EQ(TEAttrString(*PosAt(Text(), 0).run->range->attrs.localSet, kTEFontName).size(), 32u);
}

TEST_F(Markup, WritingModes) {
    Read(u"<Title>a<<b<=c<-d<|e");
    struct Case {
        int mode;
        int32_t from, to;
        std::u16string expect;
    };
    // The units a < b = c - d | e have the indexes 0 to 8. From 3 to 5 is thus the paragraph end
    // and c, and the empty stretch at 4 still gives a tag in markup mode.
    const Case cases[] = {
        {kTETextMarkup, 0, -1, u"<Title>a<<b<=c<-d<|e"},
        {kTETextCodes, 0, -1, u"a<<b<=c<-d<|e"},
        {kTETextPlain, 0, -1, u"a<b c d e"},
        {kTETextCodes, 3, 5, u"<=c"},
        {kTETextMarkup, 4, 4, u"<Title>"},
        {kTETextPlain, 2, 2, u""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Write(c.mode, c.from, c.to), c.expect) << c.mode << " " << c.from;

    char16_t buffer[4];
    // The full text is longer, so the capacity decides; the doubled "<" takes two of the four
    // units.
    EXPECT_EQ(TEGetRangeText(*story, TEStoryStart(Text()), Text().end, buffer, 4, kTETextCodes),
              4u);
    EXPECT_EQ(std::u16string(buffer, 4), u"a<<b");
}

TEST_F(Markup, ApplyingSplitsOnlyWhatChangesAndMergesEqualNeighbours) {
    Read(u"abcdef");
    int16_t size = 480;
    TEAttrList set{};
    // The list holds the address of size, which must stay alive for all the calls below.
    set.slot[kTEFontSize] = {reinterpret_cast<intptr_t>(&size), kTEKindSet};
    EXPECT_EQ(TEApplyRangeAttrs(Text(), PosAt(Text(), 2), PosAt(Text(), 4), nullptr, &set), 1);
    ExpectStoryConsistent(Text());
    EXPECT_EQ(CountRanges(), 3);
    EXPECT_EQ(LocalSize(1), -1);
    EXPECT_EQ(LocalSize(2), 480);
    EXPECT_EQ(LocalSize(4), -1);
    // The same values again change nothing and split nothing.
    int runs = CountRuns(Text());
    EXPECT_EQ(TEApplyRangeAttrs(Text(), PosAt(Text(), 2), PosAt(Text(), 3), nullptr, &set), 0);
    EXPECT_EQ(CountRuns(Text()), runs);
    // An empty stretch inside the text changes nothing.
    EXPECT_EQ(TEApplyRangeAttrs(Text(), PosAt(Text(), 1), PosAt(Text(), 1), nullptr, &set), 0);
    // Widening over the neighbour joins into one sized range.
    EXPECT_EQ(TEApplyRangeAttrs(Text(), PosAt(Text(), 3), PosAt(Text(), 6), nullptr, &set), 1);
    ExpectStoryConsistent(Text());
    EXPECT_EQ(CountRanges(), 2);
    // Resetting every local value loses the local set and merges back.
    TEAttrList reset{};
    reset.slot[kTEFontSize].kind = kTEKindReset;
    EXPECT_EQ(TEApplyRangeAttrs(Text(), PosAt(Text(), 0), Text().end, nullptr, &reset), 1);
    ExpectStoryConsistent(Text());
    EXPECT_EQ(CountRanges(), 1);
    EXPECT_FALSE(AttrsAt(3).localSet);
    EXPECT_EQ(Write(kTETextMarkup), u"<>abcdef");
    // A changed range that comes to equal the unchanged one after it joins it.
    EXPECT_EQ(TEApplyRangeAttrs(Text(), PosAt(Text(), 2), Text().end, nullptr, &set), 1);
    EXPECT_EQ(TEApplyRangeAttrs(Text(), PosAt(Text(), 0), PosAt(Text(), 4), nullptr, &set), 1);
    ExpectStoryConsistent(Text());
    EXPECT_EQ(CountRanges(), 1);
    EXPECT_EQ(Write(kTETextMarkup), u"<+fs=480>abcdef");
}

TEST_F(Markup, StylesAndTheEmptyStretchAtTheEnd) {
    Read(u"ab<=cd");
    TEStyle* title = story->sheet.Define(u"Title", nullptr);
    // The paragraph end is unit 2, so the stretch from 3 starts on the run behind it and the tag
    // comes after "<=".
    EXPECT_EQ(TEApplyRangeAttrs(Text(), PosAt(Text(), 3), Text().end, title, nullptr), 1);
    EXPECT_EQ(Write(kTETextMarkup), u"<>ab<=<Title>cd");
    // At the end of the text an empty stretch gives the end its own values.
    int16_t size = 120;
    TEAttrList set{};
    set.slot[kTEFontSize] = {reinterpret_cast<intptr_t>(&size), kTEKindSet};
    // The style is null, so the end keeps Title and gains only the size. This shows in the markup
    // but adds no unit.
    EXPECT_EQ(TEApplyRangeAttrs(Text(), Text().end, Text().end, nullptr, &set), 1);
    ExpectStoryConsistent(Text());
    EXPECT_EQ(Write(kTETextMarkup), u"<>ab<=<Title>cd<Title+fs=120>");
    EXPECT_EQ(Units(), u"ab\u0002cd");
}

TEST_F(Markup, ScalingUsesEachRangesOwnSize) {
    Read(u"<+fs=200>ab<+fs=400>cd");
    // 150 * 200 / 100 = 300 and 150 * 400 / 100 = 600; scaling down divides by the same 150 and
    // here comes back exactly.
    EXPECT_EQ(TEScaleRangeAttrs(Text(), TEStoryStart(Text()), Text().end, nullptr, 50, true), 1);
    EXPECT_EQ(LocalSize(0), 300);
    EXPECT_EQ(LocalSize(2), 600);
    EXPECT_EQ(TEScaleRangeAttrs(Text(), TEStoryStart(Text()), Text().end, nullptr, 50, false), 1);
    EXPECT_EQ(LocalSize(0), 200);
    EXPECT_EQ(LocalSize(2), 400);
    ExpectStoryConsistent(Text());
}

TEST_F(Markup, DeletingToTheEndKeepsTheStartsAttributes) {
    Read(u"<>ab<+fs=480>cd");
    // The end was at 480 and takes the unsized values of the start, so no trailing tag is written.
    TEDeleteRange(Text(), PosAt(Text(), 1), Text().end);
    ExpectStoryConsistent(Text());
    EXPECT_EQ(Units(), u"a");
    EXPECT_EQ(CountRanges(), 1);
    EXPECT_EQ(Write(kTETextMarkup), u"<>a");

    story = std::make_unique<TEStory>(nullptr, nullptr, env);
    Read(u"<>ab<+fs=480>cd");
    // This stretch stops short of the end of the text, so d keeps its own 480.
    TEDeleteRange(Text(), PosAt(Text(), 1), PosAt(Text(), 3));
    ExpectStoryConsistent(Text());
    EXPECT_EQ(Write(kTETextMarkup), u"<>a<+fs=480>d");
    TEDeleteRange(Text(), PosAt(Text(), 1), PosAt(Text(), 1)); // nothing
    EXPECT_EQ(Units(), u"ad");
}

TEST_F(Markup, BreakCodesInsertedAtPositions) {
    Read(u"ab");
    // Kinds 1, 2 and 3 become the units 2, 3 and 4. Each position is looked up anew, as the
    // insertions shift the indexes.
    TEInsertBreakCode(Text(), PosAt(Text(), 1), 1, false);
    TEInsertBreakCode(Text(), TEStoryStart(Text()), 3, false);
    TEInsertBreakCode(Text(), Text().end, 2, false);
    ExpectStoryConsistent(Text());
    EXPECT_EQ(Units(), u"\u0004a\u0002b\u0003");
}

TEST_F(Markup, PositionHelpersStepByRangesAndBreaks) {
    Read(u"<>ab<+fs=480>c<=d<-e<>f");
    // Units: a b c = d - e f ; ranges [0,2) [2,7) [7,8).
    TEPos p = PosAt(Text(), 5);
    // From 5 this goes to the start of its range at 2; the step back from there reaches the range
    // before.
    EXPECT_EQ(TEPosRangeStart(Text(), p), 1);
    EXPECT_EQ(IndexOf(Text(), p), 2);
    EXPECT_EQ(TEPosPrevRange(Text(), p), 1);
    EXPECT_EQ(IndexOf(Text(), p), 0);
    EXPECT_EQ(TEPosPrevRange(Text(), p), 0);
    EXPECT_EQ(TEPosNextRange(Text(), p), 1);
    EXPECT_EQ(IndexOf(Text(), p), 2);
    EXPECT_EQ(TEPosNextRange(Text(), p), 1);
    EXPECT_EQ(IndexOf(Text(), p), 7);
    EXPECT_EQ(TEPosNextRange(Text(), p), 1);
    EXPECT_TRUE(p == Text().end);
    EXPECT_EQ(TEPosNextRange(Text(), p), 0);

    struct Case {
        int32_t from;
        uint16_t code;
        bool forward;
        int result;
        int32_t to;
    };
    // Backward goes behind the nearest earlier break or to the start, forward in front of the next
    // one or to the end; result 0 marks a position already there. From 4 no further paragraph end
    // comes before 8, the end of the text.
    const Case cases[] = {
        {6, 0, false, 0, 6}, // already right after the line break
        {5, 0, false, 1, 4}, // on the line break: after the paragraph end
        {4, 0, false, 0, 4},
        {6, kTEBreakParagraph, false, 1, 4},
        {0, 0, false, 0, 0},
        {0, 0, true, 1, 3},
        {3, 0, true, 0, 3},
        {4, kTEBreakParagraph, true, 1, 8},
        {5, kTEBreakLine, true, 0, 5},
        {8, 0, true, 0, 8},
    };
    for (const Case& c : cases) {
        TEPos q = PosAt(Text(), c.from);
        int r = c.forward ? TEPosNextBreak(Text(), q, c.code) : TEPosBreakStart(Text(), q, c.code);
        EXPECT_EQ(r, c.result) << c.from << " " << c.code << " " << c.forward;
        EXPECT_EQ(IndexOf(Text(), q), c.to) << c.from << " " << c.code << " " << c.forward;
    }
    TEPos q = PosAt(Text(), 1);
    EXPECT_EQ(TEPosAdvance(Text(), q, 3), 1);
    EXPECT_EQ(IndexOf(Text(), q), 4);
    // The step stops at the start of the text and answers 0, though the position has moved there
    // from 4.
    EXPECT_EQ(TEPosAdvance(Text(), q, -10), 0);
    EXPECT_EQ(IndexOf(Text(), q), 0);
}

} // namespace
