#include "attribute_ranges.h"
#include "named_styles.h"
#include "story_test_support.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

struct StyleFixture : ::testing::Test {
    StyleFixture() {
        TEAttrSet s;
        TEAttrSetDefaults(s);
        body.set = pool.FindOrAdd(s);
        TEAttrSetNumber(s, kTEFontSize, 480);
        title.set = pool.FindOrAdd(s);
        title.named = true;
        title.name = u"Title";
    }
    ~StyleFixture() override {
        pool.Release(body.set);
        pool.Release(title.set);
    }

    // Gives the text [a, b) its own range with a local font size (or the
    // given style) and answers the new range.
    TEAttrRange* Format(TEStoryText& story, int32_t a, int32_t b, int16_t size,
                        TEStyle* style = nullptr) {
        TEScopedTrackPos end(story, PosAt(story, b));
        TEPos s = PosAt(story, a);
        TERun* first = s.offset ? TERunSplit(story, s.run, s.offset) : s.run;
        TERun* stop = end->offset ? TERunSplit(story, end->run, end->offset) : end->run;
        if (first == stop)
            return first->range;
        // A range that would be cut in two gets a copy for its later part.
        if (first->prev && stop->range == first->prev->range)
            TEAttrRangeSplitAfter(stop->range, stop, TEAttrRangeNewCopy(stop->range->attrs, stop));
        TEAttrList list{};
        list.slot[kTEFontSize] = {reinterpret_cast<intptr_t>(&size), kTEKindSet};
        TEAttrRange* range = TEAttrRangeNewFrom(*first->range, &list, style, first);
        // Every run of [first, stop) changes hands; old ranges split around it.
        for (TERun* r = first; r != stop;) {
            TERun* next = r->next;
            TEAttrRange* old = r->range;
            if (old->firstRun == r)
                TEAttrRangeRunRemoved(old, r);
            r->range = range;
            r = next;
        }
        for (TERun* r = story.First(); r; r = r->next) {
            bool f = !r->prev || r->prev->range != r->range;
            bool l = !r->next || r->next->range != r->range;
            r->flags =
                static_cast<uint8_t>((f ? kTERunFirstOfRange : 0) | (l ? kTERunLastOfRange : 0));
            if (f)
                r->range->firstRun = r;
        }
        return range;
    }

    int16_t SizeAt(const TEStoryText& story, int32_t index) {
        TEPos p = PosAt(story, index);
        return TERangeEffective(p.run->range->attrs, nullptr).fontSize;
    }

    TESharedSets pool;
    TEStyle body, title;
};

int Boundaries(TEStoryText& story, int32_t a, int32_t b) {
    TESpan span;
    TESpanFromPositions(story, span, PosAt(story, a), PosAt(story, b));
    int n = TESpanAttrBoundaries(span);
    TESpanFree(story, span);
    return n;
}

using AttributeRanges = StyleFixture;

TEST_F(AttributeRanges, EffectiveValuesHonourTheSwitches) {
    TEStoryText story(&title);
    TERunInsertText(story, TEStoryStart(story), u"hello", true);
    Format(story, 0, 5, 100);
    const TERangeAttrs& attrs = story.First()->range->attrs;
    EXPECT_EQ(TERangeEffective(attrs, nullptr).fontSize, 100);
    int32_t switches[kTEAttrCount];
    std::fill_n(switches, kTEAttrCount, 1);
    switches[kTEFontSize] = 0;
    EXPECT_EQ(TERangeEffective(attrs, switches).fontSize, 480);
}

TEST_F(AttributeRanges, RangesEqualByStyleAndLocalValues) {
    TERangeAttrs a, b;
    a.style = b.style = &body;
    EXPECT_TRUE(TERangeAttrsEqual(a, b));
    int16_t size = 300;
    TEAttrList set{};
    set.slot[kTEFontSize] = {reinterpret_cast<intptr_t>(&size), kTEKindSet};
    TERangeAttrsApply(a, set);
    EXPECT_FALSE(TERangeAttrsEqual(a, b));
    TERangeAttrsApply(b, set);
    EXPECT_TRUE(TERangeAttrsEqual(a, b));
    // Resetting the only local value leaves no local set at all.
    TEAttrList reset{};
    reset.slot[kTEFontSize] = {0, kTEKindReset};
    TERangeAttrsApply(a, reset);
    EXPECT_EQ(a.localSet, nullptr);
    b.localSet.reset();
    std::fill_n(b.local, kTEAttrCount, 0);
    EXPECT_TRUE(TERangeAttrsEqual(a, b));
    b.style = &title;
    EXPECT_FALSE(TERangeAttrsEqual(a, b));
}

// A box that counts attribute notices.
struct NoticeBox : TEBox {
    int changed = 0;
    void TextInserted(const TEPos&, uint32_t) override {}
    void TextDeleted(const TEPos&, uint32_t) override {}
    void AttrsChanged(const TEPos&, uint32_t) override { ++changed; }
    void Destroy(int) override {}
};

TEST_F(AttributeRanges, SettingThePreviousValuesFoldsIntoOneRange) {
    TEStoryText story(&body);
    NoticeBox box;
    TEMarkerSetBox(&story.startMarker, &box);
    TERunInsertText(story, TEStoryStart(story), u"aaabbb", true);
    TEAttrRange* second = Format(story, 3, 6, 100);
    TEAttrRange* first = story.First()->range;
    ASSERT_NE(first, second);
    TEAttrRange* kept = TEAttrRangeSetAttrs(second, first->attrs);
    EXPECT_EQ(kept, first);
    EXPECT_EQ(box.changed, 1);
    EXPECT_EQ(Boundaries(story, 0, 6), 0);
    for (TEAttrRange* r = body.ranges; r; r = r->nextOfStyle)
        EXPECT_NE(r, second) << "the folded range is still on the style's list";
    ExpectStoryConsistent(story);
}

TEST_F(AttributeRanges, ApplyMovesTheRangeToTheNewStyle) {
    TEStoryText story(&body);
    TERunInsertText(story, TEStoryStart(story), u"abc", true);
    TEAttrRange* r = TEAttrRangeApply(story.First()->range, nullptr, &title);
    EXPECT_EQ(r->attrs.style, &title);
    EXPECT_EQ(body.ranges, nullptr);
    EXPECT_EQ(title.ranges, r);
    EXPECT_EQ(SizeAt(story, 1), 480);
}

TEST_F(AttributeRanges, DeletingBetweenEqualRangesMergesThem) {
    TEStoryText story(&body);
    TERunInsertText(story, TEStoryStart(story), u"aaabbbccc", true);
    Format(story, 0, 3, 100);
    Format(story, 3, 6, 200);
    Format(story, 6, 9, 100);
    ASSERT_EQ(Boundaries(story, 0, 9), 2);
    TERunDeleteRange(story, PosAt(story, 3), PosAt(story, 6));
    EXPECT_EQ(TEStoryUnits(story), std::u16string(u"aaaccc\1"));
    EXPECT_EQ(Boundaries(story, 0, 6), 0);
    ExpectStoryConsistent(story);
}

TEST_F(AttributeRanges, DeletingTheWholeStartGivesTheStartTheFollowingFormat) {
    TEStoryText story(&body);
    TERunInsertText(story, TEStoryStart(story), u"aaabbb", true);
    Format(story, 0, 3, 100);
    Format(story, 3, 6, 200);
    TERunDeleteRange(story, PosAt(story, 0), PosAt(story, 3));
    ExpectStoryConsistent(story);
    EXPECT_EQ(story.First()->range, PosAt(story, 0).run->range);
    EXPECT_EQ(TERangeEffective(story.First()->range->attrs, nullptr).fontSize, 200);
}

TEST_F(AttributeRanges, RepointingRunsMergesAtTheSeam) {
    for (bool back : {true, false}) {
        SCOPED_TRACE(back);
        TEStoryText story(&body);
        TERunInsertText(story, TEStoryStart(story), u"aaabbbccc", true);
        Format(story, 3, 6, 100);
        // Three runs: [aaa][bbb][ccc + end]; bbb joins a neighbour's range.
        TERun* mid = PosAt(story, 3).run;
        if (back)
            TERunSetRangeBack(story, mid, mid->prev->range);
        else
            TERunSetRangeForward(story, mid, mid->next->range);
        ExpectStoryConsistent(story);
        // The text after the formatted part kept a copy of the first range.
        EXPECT_EQ(Boundaries(story, 0, 9), 1);
        EXPECT_EQ(CountRuns(story), 2); // the seam's runs merged
        EXPECT_EQ(SizeAt(story, 4), 240);
        EXPECT_EQ(TEStoryUnits(story), std::u16string(u"aaabbbccc\1"));
    }
}

TEST_F(AttributeRanges, SpanCountsRangesAndStyleChanges) {
    TEStoryText story(&body);
    TERunInsertText(story, TEStoryStart(story), u"0123456789ab", true);
    Format(story, 3, 6, 100);         // same style, local size
    Format(story, 6, 9, 100, &title); // another style
    TESpan inside;
    TESpanFromPositions(story, inside, PosAt(story, 4), PosAt(story, 1)); // given backwards
    EXPECT_EQ(IndexOf(story, inside.start), 1);
    EXPECT_EQ(TESpanAttrBoundaries(inside), 1);
    int changes = -1;
    EXPECT_EQ(TESpanStyleChanges(inside, &changes), &body);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(TESpanNthStyle(inside, 1), nullptr);
    TESpanFree(story, inside);

    TESpan all;
    TESpanFromPositions(story, all, PosAt(story, 0), story.end);
    EXPECT_EQ(TESpanAttrBoundaries(all), 3);
    EXPECT_EQ(TESpanStyleChanges(all, &changes), &body);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(TESpanNthStyle(all, 1), &title);
    EXPECT_EQ(TESpanNthStyle(all, 2), &body);
    EXPECT_EQ(TESpanNthStyle(all, 3), nullptr);

    TEAttrList list{};
    TESpanGetAttrs(all, 1, list); // the range at index 3
    EXPECT_EQ(list.slot[kTEFontSize].kind, kTEKindLocal);
    EXPECT_EQ(*reinterpret_cast<const int16_t*>(list.slot[kTEFontSize].value), 100);
    EXPECT_EQ(list.slot[kTEFontColor].kind, kTEKindFromStyle);
    TEAttrList untouched{};
    TESpanGetAttrs(all, 7, untouched);
    EXPECT_EQ(untouched.slot[0].value, 0);
    TESpanFree(story, all);
}

TEST_F(AttributeRanges, TypedTextJoinsARangeByWhatPrecedesIt) {
    struct Case {
        const char16_t* text; // "|" marks where the formatted range starts
        bool attrFlag;
        int16_t expect;
    } cases[] = {
        {u"ab |cd", false, 100}, // after a space: the range that starts here
        {u"ab|cd", false, 240},  // after a letter: the letter's range
        {u"ab |cd", true, 240},  // the caller asks for the previous attributes
        {u"|abcd", false, 100},  // the very start of the text
    };
    for (const Case& c : cases) {
        std::u16string text = c.text;
        int32_t at = static_cast<int32_t>(text.find(u'|'));
        text.erase(static_cast<size_t>(at), 1);
        TEStoryText story(&body);
        TERunInsertText(story, TEStoryStart(story), text, true);
        Format(story, at, static_cast<int32_t>(text.size()), 100);
        TESpan caret;
        TESpanFromPositions(story, caret, PosAt(story, at), PosAt(story, at));
        bool takesNext = TESpanTakesNextAttrs(story, caret, c.attrFlag);
        TESpanReplaceText(story, caret, u"X", c.attrFlag);
        EXPECT_EQ(SizeAt(story, at), c.expect) << static_cast<int>(at);
        EXPECT_EQ(takesNext, c.expect == 100);
        EXPECT_EQ(IndexOf(story, caret.start), at + 1);
        TESpanFree(story, caret);
        ExpectStoryConsistent(story);
    }
}

TEST_F(AttributeRanges, ReplacingASpanPutsTheNewTextWhereTheOldBegan) {
    TEStoryText story(&body);
    TERunInsertText(story, TEStoryStart(story), u"one two three", true);
    TESpan span;
    TESpanFromPositions(story, span, PosAt(story, 4), PosAt(story, 7));
    TESpanReplaceText(story, span, u"2", false);
    EXPECT_EQ(TEStoryUnits(story), std::u16string(u"one 2 three\1"));
    EXPECT_TRUE(TESpanIsEmpty(span));
    EXPECT_EQ(IndexOf(story, span.start), 5);
    TESpanFree(story, span);

    TESpanFromPositions(story, span, PosAt(story, 3), PosAt(story, 6));
    TESpanReplaceBreak(story, span, 1);
    EXPECT_EQ(TEStoryUnits(story), std::u16string(u"one\2three\1"));
    TESpanFree(story, span);
    TESpanFromPositions(story, span, PosAt(story, 0), PosAt(story, 0));
    TESpanReplaceBreak(story, span, 3);
    EXPECT_EQ(TEStoryUnits(story), std::u16string(u"\4one\2three\1"));
    TESpanFree(story, span);
    ExpectStoryConsistent(story);
}

TEST_F(AttributeRanges, HighlightInvertsOnlyWhatChanges) {
    TEStoryText story(&body);
    TERunInsertText(story, TEStoryStart(story), std::u16string(40, u'x'), true);
    TESpan highlight;
    TESpanFromPositions(story, highlight, PosAt(story, 0), PosAt(story, 0));
    std::vector<std::pair<int32_t, int32_t>> inverted;
    TEInvertFn invert = [&](const TEPos& a, const TEPos& b) {
        inverted.emplace_back(IndexOf(story, a), IndexOf(story, b));
    };
    using Parts = std::vector<std::pair<int32_t, int32_t>>;
    struct Step {
        int32_t a, b;
        Parts expect;
    } steps[] = {
        {15, 25, {{15, 25}}},           {25, 15, {}},
        {10, 20, {{20, 25}, {10, 15}}}, {15, 25, {{10, 15}, {20, 25}}},
        {30, 35, {{15, 25}, {30, 35}}}, {30, 30, {{30, 35}}},
    };
    for (const Step& s : steps) {
        inverted.clear();
        TESpanUpdateHighlight(story, highlight, PosAt(story, s.a), PosAt(story, s.b), invert);
        EXPECT_EQ(inverted, s.expect) << s.a << "-" << s.b;
    }
    TESpanFree(story, highlight);
}

// Random edits and formatting: units not touched by an edit keep their
// effective formatting, and the range structure stays sound.
TEST_F(AttributeRanges, RandomEditsKeepTheFormatOfUntouchedText) {
    std::mt19937 rng(7);
    auto rand = [&](int32_t n) { return static_cast<int32_t>(rng() % static_cast<uint32_t>(n)); };
    for (int round = 0; round < 10; ++round) {
        TEStoryText story(&body);
        std::u16string model = u"\1";
        std::vector<int16_t> sizes = {240};
        auto readBack = [&](int32_t from, int32_t n) {
            for (int32_t i = from; i < from + n; ++i)
                sizes[static_cast<size_t>(i)] = SizeAt(story, i);
        };
        for (int step = 0; step < 200; ++step) {
            int32_t len = static_cast<int32_t>(model.size());
            int op = rand(8);
            if (op < 3) {
                int32_t at = rand(len);
                std::u16string text(static_cast<size_t>(1 + rand(4)), u"ab c"[rand(4)]);
                TESpan caret;
                TESpanFromPositions(story, caret, PosAt(story, at), PosAt(story, at));
                TESpanReplaceText(story, caret, text, rand(2) != 0);
                TESpanFree(story, caret);
                model.insert(static_cast<size_t>(at), text);
                sizes.insert(sizes.begin() + at, text.size(), 0);
                readBack(at, static_cast<int32_t>(text.size()));
            } else if (op < 4) {
                int32_t at = rand(len);
                TESpan caret;
                TESpanFromPositions(story, caret, PosAt(story, at), PosAt(story, at));
                int kind = 1 + rand(3);
                TESpanReplaceBreak(story, caret, kind);
                TESpanFree(story, caret);
                model.insert(model.begin() + at, static_cast<char16_t>(kind + 1));
                sizes.insert(sizes.begin() + at, 0);
                readBack(at, 1);
            } else if (op < 6) {
                int32_t a = rand(len), b = rand(len);
                if (a > b)
                    std::swap(a, b);
                TESpan span;
                TESpanFromPositions(story, span, PosAt(story, a), PosAt(story, b));
                TESpanReplaceText(story, span, u"", false);
                TESpanFree(story, span);
                model.erase(static_cast<size_t>(a), static_cast<size_t>(b - a));
                sizes.erase(sizes.begin() + a, sizes.begin() + b);
            } else {
                int32_t a = rand(len), b = rand(len);
                if (a > b)
                    std::swap(a, b);
                int16_t size = static_cast<int16_t>(100 * (1 + rand(2)));
                Format(story, a, b, size);
                for (int32_t i = a; i < b; ++i)
                    sizes[static_cast<size_t>(i)] = size;
            }
            ASSERT_EQ(TEStoryUnits(story), model) << "step " << step;
            for (int32_t i = 0; i < static_cast<int32_t>(model.size()); ++i)
                ASSERT_EQ(SizeAt(story, i), sizes[static_cast<size_t>(i)])
                    << "round " << round << " step " << step << " unit " << i;
            ExpectStoryConsistent(story);
            if (HasFailure())
                return;
        }
    }
}

} // namespace
