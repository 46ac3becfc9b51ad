#include "story_test_support.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

std::u16string Units(size_t n, char16_t first = u'a') {
    std::u16string s;
    for (size_t i = 0; i < n; ++i)
        s += static_cast<char16_t>(first + i % 26);
    return s;
}

TEST(TextStore, AppendsFillChunksAndGrowTheTableByTen) {
    TEStore store;
    TEStoreInit(store);
    EXPECT_EQ(TEStoreAppend(store, Units(300)), 0u);
    EXPECT_EQ(store.lastChunk, 2);
    EXPECT_EQ(store.used, 44);
    EXPECT_EQ(TEStoreAppend(store, u"z"), 300u);
    EXPECT_EQ(store.chunks.size(), 10u);

    TEStoreAppend(store, Units(10 * 128 - 301 + 1)); // the first unit of chunk 10
    EXPECT_EQ(store.lastChunk, 10);
    ASSERT_EQ(store.chunks.size(), 20u);
    for (size_t i = 11; i < 20; ++i)
        EXPECT_EQ(store.chunks[i], nullptr);

    std::u16string back(5, u'\0');
    TEStoreRead(store, back.data(), 126, 5); // across chunks 0 and 1
    EXPECT_EQ(back, Units(300).substr(126, 5));
}

TEST(TextStore, CutBackAcrossChunksAndReset) {
    TEStore store;
    TEStoreInit(store);
    TEStoreAppend(store, Units(2 * 128 + 2));
    ASSERT_EQ(store.lastChunk, 2);
    ASSERT_EQ(store.used, 2);
    TEStoreCutBack(store, 130);
    EXPECT_EQ(store.lastChunk, 0);
    EXPECT_EQ(store.used, 128);
    EXPECT_EQ(TEStoreAppend(store, u"x"), 128u); // chunk 1 is reused
    EXPECT_THROW(TEStoreCutBack(store, 1000), std::out_of_range);

    TEStoreReset(store);
    EXPECT_EQ(TEStoreSize(store), 0u);
    EXPECT_NE(store.chunks[0], nullptr);
    std::u16string out(1, u'\0');
    EXPECT_THROW(TEStoreRead(store, out.data(), 0, 1), std::out_of_range);
}

TEST(TextStory, NewStoryHoldsOnlyTheEndOfText) {
    TEStoryText story(nullptr);
    EXPECT_EQ(CountRuns(story), 1);
    EXPECT_EQ(story.First()->length, 0);
    EXPECT_EQ(story.First()->brk, kTEBreakEndOfText);
    EXPECT_EQ(TEStoryStart(story), static_cast<const TEPos&>(story.end));
    ExpectStoryConsistent(story);
}

TEST(TextStory, SplitAtTheLengthMovesTheBreakAndAfterItKeepsIt) {
    TEStoryText story(nullptr);
    TERunInsertText(story, TEStoryStart(story), u"abc", true);
    TERun* r = story.First();
    TERun* n = TERunSplit(story, r, 3);
    EXPECT_EQ(r->brk, kTEBreakNone);
    EXPECT_EQ(n->brk, kTEBreakEndOfText);
    EXPECT_EQ(n->length, 0);
    EXPECT_EQ(n->start, 0u);
    EXPECT_EQ(story.end.run, n);
    ExpectStoryConsistent(story);

    TERunInsertBreak(story, PosAt(story, 3), kTEBreakParagraph, true);
    TERun* para = PosAt(story, 3).run;
    ASSERT_EQ(para->brk, kTEBreakParagraph);
    TERun* after = TERunSplit(story, para, TERunSpan(*para));
    EXPECT_EQ(para->brk, kTEBreakParagraph);
    EXPECT_EQ(after->length, 0);
    EXPECT_EQ(after->brk, kTEBreakNone);
    EXPECT_EQ(TEStoryUnits(story), std::u16string(u"abc\2\1"));
    EXPECT_THROW(TERunSplit(story, para, 5), std::out_of_range);
}

TEST(TextStory, InsertInTheMiddleMakesTwoRunsAndTypingExtendsTheReceiver) {
    TEStoryText story(nullptr);
    TERunInsertText(story, TEStoryStart(story), u"abcdef", true);
    int before = CountRuns(story);
    TEScopedTrackPos caret(story, PosAt(story, 3));
    TERunInsertText(story, *caret, u"XY", true);
    EXPECT_EQ(CountRuns(story), before + 2);
    EXPECT_EQ(IndexOf(story, *caret), 5);
    int runs = CountRuns(story);
    TERunInsertText(story, *caret, u"Z", true);
    TERunInsertText(story, *caret, u"W", true);
    EXPECT_EQ(CountRuns(story), runs);
    EXPECT_EQ(TEStoryUnits(story), std::u16string(u"abcXYZWdef\1"));
    ExpectStoryConsistent(story);
}

TEST(TextStory, StickLeftDecidesWhichSideInsertedTextFalls) {
    for (int stick : {0, 1}) {
        SCOPED_TRACE(stick);
        TEStoryText story(nullptr);
        TERunInsertText(story, TEStoryStart(story), u"abcdef", true);
        TEScopedTrackPos spanStart(story, PosAt(story, 2));
        TEScopedTrackPos spanEnd(story, PosAt(story, 4));
        spanStart->stickLeft = stick;
        TERunInsertText(story, PosAt(story, 2), u"123", true);
        EXPECT_EQ(IndexOf(story, *spanStart), stick ? 2 : 5);
        EXPECT_EQ(IndexOf(story, *spanEnd), 7);
        ExpectStoryConsistent(story);
    }
}

TEST(TextStory, BreaksTakeOnePositionAndNoStoreUnit) {
    TEStoryText story(nullptr);
    TERunInsertText(story, TEStoryStart(story), u"ab", true);
    TERunInsertBreak(story, PosAt(story, 1), TEBreakCodeFromKind(2), true);
    TERunInsertBreak(story, PosAt(story, 0), TEBreakCodeFromKind(3), true);
    TERunInsertBreak(story, PosAt(story, 0), TEBreakCodeFromKind(9), true);
    EXPECT_EQ(TEStoryUnits(story), std::u16string(u"\4a\3b\1"));
    EXPECT_EQ(TEStoreSize(story.store), 2u);
    EXPECT_EQ(TEPosUnit(story, PosAt(story, 2)), 3);
    ExpectStoryConsistent(story);
}

TEST(TextStory, DeletingAtTheTailGivesStoreUnitsBack) {
    TEStoryText story(nullptr);
    TERunInsertText(story, TEStoryStart(story), Units(200), true);
    TERunDeleteRange(story, PosAt(story, 50), PosAt(story, 200));
    EXPECT_EQ(TEStoreSize(story.store), 50u);
    EXPECT_EQ(CountRuns(story), 1);
    TERunInsertText(story, PosAt(story, 50), u"!", true);
    EXPECT_EQ(TEStoreSize(story.store), 51u);
    EXPECT_EQ(TEStoryUnits(story), Units(50) + u"!\1");
    ExpectStoryConsistent(story);
}

TEST(TextStory, StepClampsAndDistanceIsSigned) {
    TEStoryText story(nullptr);
    TERunInsertText(story, TEStoryStart(story), u"abcdef", true);
    TERunInsertBreak(story, PosAt(story, 3), kTEBreakParagraph, true);
    struct Case {
        int32_t from, delta, to;
        bool ok;
    } cases[] = {{0, 3, 3, true},  {0, 7, 7, true},   {0, 8, 7, false},
                 {5, -5, 0, true}, {5, -6, 0, false}, {2, 2, 4, true}};
    for (const Case& c : cases) {
        TEPos p = PosAt(story, c.from);
        EXPECT_EQ(TEPosStep(story, p, c.delta), c.ok) << c.from << " " << c.delta;
        EXPECT_EQ(IndexOf(story, p), c.to);
    }
    TERun* a = story.First();
    TERun* b = story.end.run;
    EXPECT_GT(TERunDistance(b, a), 0);
    EXPECT_EQ(TERunDistance(a, b), -TERunDistance(b, a));
    EXPECT_EQ(TERunDistance(a, a), 0);
}

// A box that counts what it is told.
struct CountingBox : TEBox {
    int64_t inserted = 0, deleted = 0, changed = 0, destroyed = 0;
    void TextInserted(const TEPos&, uint32_t n) override { inserted += n; }
    void TextDeleted(const TEPos&, uint32_t n) override { deleted += n; }
    void AttrsChanged(const TEPos&, uint32_t) override { ++changed; }
    void Destroy(int) override { ++destroyed; }
};

TEST(TextStory, MarkersGovernTheTextUpToTheNextMarker) {
    TEStoryText story(nullptr);
    CountingBox startBox, second, third;
    TEMarkerSetBox(&story.startMarker, &startBox);
    TERunInsertText(story, TEStoryStart(story), u"first line. second", true);
    TERunInsertBreak(story, PosAt(story, 11), kTEBreakLine, true);

    auto* m1 = new TEMarker;
    TEMarkerInsert(story, m1, PosAt(story, 12));
    EXPECT_EQ(m1->box, &startBox); // from the marker before it
    TEMarkerSetBox(m1, &second);
    EXPECT_EQ(story.startMarker.box, &startBox);
    EXPECT_EQ(TEMarkerBoxAt(PosAt(story, 11)), &startBox);
    EXPECT_EQ(TEMarkerBoxAt(PosAt(story, 12)), &second);

    // A second marker at the same place: the first one placed still governs.
    auto* m2 = new TEMarker;
    TEMarkerInsert(story, m2, PosAt(story, 12));
    m2->box = &third;
    EXPECT_EQ(TEMarkerBoxAt(PosAt(story, 12)), &second);
    ExpectStoryConsistent(story);

    TERunInsertText(story, PosAt(story, 14), u"xx", true);
    EXPECT_EQ(second.inserted + third.inserted, 2);
    TERunInsertText(story, PosAt(story, 2), u"yyy", true);
    EXPECT_EQ(startBox.inserted, 18 + 1 + 3);
    EXPECT_EQ(IndexOf(story, *m1), 15);
    ExpectStoryConsistent(story);

    TEMarkerFree(story, m2, 1);
    TEMarkerFree(story, m1, 1);
    ExpectStoryConsistent(story);
    EXPECT_EQ(TEMarkerBoxAt(PosAt(story, 15)), &startBox);
    TEMarkerFree(story, &story.startMarker, 0); // destroys its box, stays
    EXPECT_EQ(startBox.destroyed, 1);
    EXPECT_EQ(story.startMarker.run, story.First());
}

// Random edits against a plain model: the text, the tracked positions and the
// markers must agree with it after every step.
TEST(TextStory, RandomEditsAgreeWithAStringModel) {
    std::mt19937 rng(20261221);
    for (int round = 0; round < 20; ++round) {
        TEStoryText story(nullptr);
        std::u16string model = u"\1";
        struct Tracked {
            std::unique_ptr<TEScopedTrackPos> pos;
            int32_t index;
            bool stick;
        };
        std::vector<Tracked> tracked;
        std::vector<std::pair<TEMarker*, int32_t>> markers;
        auto rand = [&](int32_t n) {
            return static_cast<int32_t>(rng() % static_cast<uint32_t>(n));
        };
        for (int step = 0; step < 300; ++step) {
            int32_t len = static_cast<int32_t>(model.size()); // end of text included
            int op = rand(10);
            if (op < 4) {
                int32_t at = rand(len);
                std::u16string text = Units(1 + rand(rand(4) == 0 ? 300 : 5), u'a' + rand(26));
                TERunInsertText(story, PosAt(story, at), text, rand(2) != 0);
                model.insert(at, text);
                int32_t n = static_cast<int32_t>(text.size());
                for (auto& t : tracked)
                    if (t.index > at || (t.index == at && !t.stick))
                        t.index += n;
                for (auto& m : markers) {
                    if (m.second > at)
                        m.second += n;
                    else if (m.second == at) {
                        // Either side of the new text is allowed.
                        int32_t now = IndexOf(story, *m.first);
                        ASSERT_TRUE(now == at || now == at + n) << now;
                        m.second = now;
                    }
                }
            } else if (op < 6) {
                int32_t at = rand(len);
                uint16_t code = static_cast<uint16_t>(2 + rand(3));
                TERunInsertBreak(story, PosAt(story, at), code, rand(2) != 0);
                model.insert(model.begin() + at, static_cast<char16_t>(code));
                for (auto& t : tracked)
                    if (t.index > at || (t.index == at && !t.stick))
                        t.index += 1;
                for (auto& m : markers) {
                    if (m.second > at)
                        m.second += 1;
                    else if (m.second == at) {
                        int32_t now = IndexOf(story, *m.first);
                        ASSERT_TRUE(now == at || now == at + 1) << now;
                        m.second = now;
                    }
                }
            } else if (op < 9) {
                int32_t a = rand(len), b = rand(len);
                if (a > b)
                    std::swap(a, b);
                TERunDeleteRange(story, PosAt(story, a), PosAt(story, b));
                model.erase(a, b - a);
                auto moved = [&](int32_t i) { return i >= b ? i - (b - a) : i > a ? a : i; };
                for (auto& t : tracked)
                    t.index = moved(t.index);
                for (auto& m : markers)
                    m.second = moved(m.second);
            } else if (tracked.size() < 6 && rand(2)) {
                int32_t at = rand(len);
                Tracked t{std::make_unique<TEScopedTrackPos>(story, PosAt(story, at)), at,
                          rand(2) != 0};
                (*t.pos)->stickLeft = t.stick;
                tracked.push_back(std::move(t));
            } else if (markers.size() < 5) {
                int32_t at = rand(len);
                auto* m = new TEMarker;
                TEMarkerInsert(story, m, PosAt(story, at));
                markers.emplace_back(m, at);
            } else {
                size_t k = static_cast<size_t>(rand(static_cast<int32_t>(markers.size())));
                TEMarkerFree(story, markers[k].first, 1);
                markers.erase(markers.begin() + static_cast<ptrdiff_t>(k));
            }
            ASSERT_EQ(TEStoryUnits(story), model) << "round " << round << " step " << step;
            for (auto& t : tracked)
                ASSERT_EQ(IndexOf(story, **t.pos), t.index) << "step " << step;
            for (auto& m : markers)
                ASSERT_EQ(IndexOf(story, *m.first), m.second) << "step " << step;
            ExpectStoryConsistent(story);
            if (HasFailure())
                return;
        }
        for (auto& m : markers)
            TEMarkerFree(story, m.first, 1);
        tracked.clear();
    }
}

TEST(TextStory, OverlongInsertIsRefusedBeforeAnythingChanges) {
    TEStoryText story(nullptr);
    TERunInsertText(story, TEStoryStart(story), Units(65000), true);
    std::u16string before = TEStoryUnits(story);
    EXPECT_THROW(TERunInsertText(story, PosAt(story, 10), std::u16string(70000, u'x'), true),
                 std::length_error);
    EXPECT_THROW(TERunInsertText(story, story.end, Units(1000), true), std::length_error);
    EXPECT_EQ(TEStoryUnits(story), before);
    ExpectStoryConsistent(story);
}

} // namespace
