#include "text_selection.h"

#include "layout_test_support.h"
#include "markup_text.h"
#include "story_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Selection : ::testing::Test {
    Selection() {
        TEAttrSet d;
        TEAttrSetDefaults(d);
        defaults = sets.FindOrAdd(d);
        env = TEStyleEnv{&sets, defaults, TEColorMaps{}, &numbering, nullptr};
    }
    ~Selection() override {
        if (live)
            TESelFree(sel);
        story.reset();
        sets.Release(defaults);
    }

    TEStoryText& Make(std::u16string_view markup) {
        if (live)
            TESelFree(sel);
        story = std::make_unique<TEStory>(nullptr, nullptr, env);
        TEScopedTrackPos at(story->text, story->text.end);
        TEMarkupRead(*story, *at, markup, kTEMarkupStyles, false);
        TESelInit(sel, story->text);
        live = true;
        return story->text;
    }

    void Place(int32_t caret, int32_t anchor) {
        static_cast<TEPos&>(sel.caret) = PosAt(story->text, caret);
        static_cast<TEPos&>(sel.anchor) = PosAt(story->text, anchor);
    }
    int32_t Caret() { return IndexOf(story->text, sel.caret); }
    int32_t Anchor() { return IndexOf(story->text, sel.anchor); }

    TESharedSets sets;
    TEAttrNode* defaults = nullptr;
    TESetNumbering numbering;
    TEStyleEnv env;
    std::unique_ptr<TEStory> story;
    TESel sel;
    bool live = false;
};

TEST_F(Selection, StartsAsACaretAtTheStart) {
    Make(u"ab");
    EXPECT_TRUE(TESelIsEmpty(sel));
    EXPECT_EQ(Caret(), 0);
    EXPECT_EQ(sel.goalX, kTEGoalNone);
    EXPECT_EQ(sel.insertMode, 1);
}

TEST_F(Selection, MovingTheCaretByUnits) {
    // "ab cd. ef": a0 b1 _2 c3 d4 .5 _6 e7 f8, end 9.
    struct Case {
        int kind;
        int32_t caret, anchor;
        bool forward, collapse;
        int result;
        int32_t caretAfter, anchorAfter;
    };
    const Case cases[] = {
        {kTEUnitChar, 0, 0, true, true, 1, 1, 1},
        {kTEUnitChar, 0, 0, false, true, 0, 0, 0},
        {kTEUnitChar, 9, 9, true, true, 0, 9, 9},
        {kTEUnitWord, 0, 0, true, true, 1, 2, 2},  // to the end of the word
        {kTEUnitWord, 2, 2, true, true, 1, 5, 5},  // already there: the next word's end
        {kTEUnitWord, 4, 4, false, true, 1, 3, 3}, // to the word's start
        {kTEUnitWord, 3, 3, false, true, 1, 0, 0}, // already there: the previous one
        {kTEUnitWord, 0, 0, true, false, 1, 2, 0}, // extending keeps the anchor
        // With the caret before the anchor, forward stops at the next start.
        {kTEUnitWord, 0, 8, true, false, 1, 3, 8},
        {kTEUnitWord, 0, 2, true, false, 1, 2, 2},
        // With the anchor before it, backward stops at unit ends, never past the anchor.
        {kTEUnitWord, 8, 0, false, false, 1, 5, 0},
        {kTEUnitWord, 4, 3, false, false, 1, 3, 3},
        {kTEUnitSentence, 1, 1, true, true, 1, 5, 5},
        {kTEUnitText, 4, 4, true, true, 1, 9, 9},
        {kTEUnitText, 4, 4, false, true, 1, 0, 0},
        {kTEUnitText, 0, 6, true, false, 1, 6, 6},
    };
    for (const Case& c : cases) {
        Make(u"ab cd. ef");
        Place(c.caret, c.anchor);
        EXPECT_EQ(TESelMoveCaret(sel, c.kind, c.forward, c.collapse), c.result)
            << c.kind << " from " << c.caret;
        EXPECT_EQ(Caret(), c.caretAfter) << c.kind << " from " << c.caret;
        EXPECT_EQ(Anchor(), c.anchorAfter) << c.kind << " from " << c.caret;
        EXPECT_EQ(sel.goalX, kTEGoalNone);
    }
}

TEST_F(Selection, SelectingUnits) {
    // "ab cd. ef"
    struct Case {
        int kind, which, mode;
        int32_t caret;
        int result;
        int32_t caretAfter, anchorAfter;
    };
    const Case cases[] = {
        {kTEUnitWord, 1, 0, 4, 1, 0, 3}, // first word, with its gap
        {kTEUnitWord, 1, 1, 4, 1, 0, 2}, // first word alone
        {kTEUnitWord, 1, 2, 4, 1, 2, 3}, // caret at its end, anchor at the next start
        {kTEUnitWord, 2, 1, 0, 1, 7, 9}, // last word
        {kTEUnitWord, 0, 1, 4, 1, 3, 5}, // the caret's own word
        {kTEUnitWord, 4, 1, 0, 1, 3, 5}, // the word after the caret's
        {kTEUnitWord, 3, 1, 4, 1, 0, 2}, // the word before
        {kTEUnitWord, 4, 1, 7, 0, 7, 7}, // no word after the last
        {kTEUnitWord, 3, 1, 0, 0, 0, 0}, // none before the first
        {kTEUnitSentence, 0, 1, 1, 1, 0, 5}, {kTEUnitChar, 0, 1, 2, 1, 2, 3},
        {kTEUnitChar, 2, 1, 0, 1, 8, 9}, // the last character, not the empty end
        {kTEUnitChar, 4, 1, 8, 1, 9, 9}, // kind 0 may reach the empty end
        {kTEUnitWord, 0, 3, 4, 1, 3, 5}, // mode 3 from inside the word: as mode 1
    };
    for (const Case& c : cases) {
        Make(u"ab cd. ef");
        Place(c.caret, c.caret);
        EXPECT_EQ(TESelSelectUnit(sel, c.kind, c.which, c.mode), c.result)
            << c.kind << " " << c.which << " " << c.mode;
        EXPECT_EQ(Caret(), c.caretAfter) << c.kind << " " << c.which << " " << c.mode;
        EXPECT_EQ(Anchor(), c.anchorAfter) << c.kind << " " << c.which << " " << c.mode;
    }
    Make(u"");
    EXPECT_EQ(TESelSelectUnit(sel, kTEUnitWord, 1, 0), 0);
}

TEST_F(Selection, WideningExtendingCountingAndOrienting) {
    Make(u"ab cd ef");
    Place(4, 4);
    TESelWiden(sel, kTEUnitWord);
    EXPECT_EQ(TESelEarlier(sel), PosAt(story->text, 3));
    EXPECT_EQ(TESelLater(sel), PosAt(story->text, 6));
    EXPECT_EQ(TESelCountUnits(sel, kTEUnitWord), 1);
    EXPECT_EQ(TESelAtUnitStart(sel, kTEUnitWord), 1);
    EXPECT_EQ(TESelAtUnitEnd(sel, kTEUnitWord, true), 1);

    Place(1, 4);
    EXPECT_EQ(TESelAtUnitStart(sel, kTEUnitWord), 0);
    EXPECT_EQ(TESelAtUnitEnd(sel, kTEUnitWord, false), 0);
    EXPECT_EQ(TESelCountUnits(sel, kTEUnitWord), 2);
    EXPECT_EQ(TESelCountUnits(sel, kTEUnitChar), 3);
    TESelWiden(sel, kTEUnitWord);
    EXPECT_EQ(Caret(), 0); // the caret stays on its side
    EXPECT_EQ(Anchor(), 6);

    Place(3, 3);
    TESelExtend(sel, kTEUnitWord, true);
    EXPECT_EQ(Anchor(), 3);
    EXPECT_EQ(Caret(), 6);
    TESelExtend(sel, kTEUnitWord, true);
    EXPECT_EQ(Caret(), 8);
    TESelExtend(sel, kTEUnitWord, false);
    EXPECT_EQ(Caret(), 0);
    EXPECT_EQ(Anchor(), 8);

    struct Orient {
        int how;
        int32_t caret, anchor, caretAfter, anchorAfter;
    };
    const Orient orients[] = {
        {0, 2, 5, 2, 2}, {1, 2, 5, 5, 2}, {2, 2, 5, 5, 2},
        {2, 5, 2, 5, 2}, {3, 5, 2, 2, 5}, {3, 2, 5, 2, 5},
    };
    for (const Orient& o : orients) {
        Place(o.caret, o.anchor);
        sel.goalX = 40;
        TESelOrient(sel, o.how);
        EXPECT_EQ(Caret(), o.caretAfter) << o.how;
        EXPECT_EQ(Anchor(), o.anchorAfter) << o.how;
        EXPECT_EQ(sel.goalX, o.caret == o.caretAfter ? 40 : kTEGoalNone) << o.how;
    }
}

TEST_F(Selection, PushedCopiesSpanTextInsertedAtThem) {
    TEStoryText& text = Make(u"abcd");
    Place(2, 2);
    TESel* top = TESelPush(&sel);
    ASSERT_NE(top, &sel);
    TERunInsertText(text, PosAt(text, 2), u"XY", false);
    // The copy spans the new text; the selection under it moved behind it.
    EXPECT_EQ(IndexOf(text, TESelEarlier(*top)), 2);
    EXPECT_EQ(IndexOf(text, TESelLater(*top)), 4);
    EXPECT_EQ(Caret(), 4);
    EXPECT_EQ(Anchor(), 4);

    TESel* swapped = TESelSwap(top);
    EXPECT_EQ(swapped, &sel);
    EXPECT_EQ(sel.link, top);
    swapped = TESelSwap(swapped);
    EXPECT_EQ(swapped, top);
    EXPECT_EQ(TESelPop(top), &sel);
    EXPECT_EQ(sel.caret.stickLeft, 0);
    EXPECT_EQ(TESelPop(&sel), &sel); // the last one stays
    ExpectStoryConsistent(text);

    TETrackPos copy;
    TESelCaretPos(sel, copy);
    TERunInsertText(text, TEStoryStart(text), u"0", false);
    EXPECT_EQ(IndexOf(text, copy), 5);
    TETrackPosFree(text, copy);
}

class PointSelection : public layouttest::Engine {
protected:
    void SetUp() override {
        Engine::SetUp();
        text = Make(u"aaa bbb ccc ddd", 100);
        SetStyle(text, kTEFontSize, 40);
        Layout(text);
        ASSERT_EQ(TELineCount(*text), 2);
        TESelInit(sel, text->story->text);
    }
    void TearDown() override {
        TESelFree(sel);
        TEDestroyText(text);
        Engine::TearDown();
    }
    int32_t Caret() { return IndexOf(text, sel.caret); }
    int32_t Anchor() { return IndexOf(text, sel.anchor); }

    TEText* text = nullptr;
    TESel sel;
};

TEST_F(PointSelection, PressingDraggingAndShiftPressing) {
    TEEntryScope scope(env);
    TELine* first = NthLine(text, 0);
    TELine* second = NthLine(text, 1);
    int16_t x = static_cast<int16_t>(TELineTextX(first) + 55); // inside "bbb"
    TESelPlaceAtPoint(sel, first, kTEUnitChar, x);
    EXPECT_EQ(Caret(), Anchor());
    EXPECT_EQ(sel.goalX, x);
    int32_t pressed = Caret();
    EXPECT_GE(pressed, 5);
    EXPECT_LE(pressed, 6);

    TESelPlaceAtPoint(sel, first, kTEUnitWord, x);
    EXPECT_EQ(Anchor(), 4);
    EXPECT_EQ(Caret(), 7);
    // Dragging back across the anchor keeps the pressed word selected.
    TESelDragToPoint(sel, first, kTEUnitWord, static_cast<int16_t>(TELineTextX(first) + 5));
    EXPECT_EQ(Caret(), 0);
    EXPECT_EQ(Anchor(), 7);
    // A shift press on the next line moves only the caret, to a word end.
    TESelMoveToPoint(sel, second, kTEUnitWord, static_cast<int16_t>(TELineTextX(second) + 5));
    EXPECT_EQ(Caret(), 11);
    EXPECT_EQ(Anchor(), 7);
    EXPECT_EQ(TESelCaretLine(sel), second);
    EXPECT_EQ(TESelAnchorLine(sel), first);

    // Vertical moves keep the goal column.
    TESelPlaceAtPoint(sel, first, kTEUnitChar, static_cast<int16_t>(TELineTextX(first) + 21));
    int16_t goal = sel.goalX;
    EXPECT_EQ(TESelMoveCaret(sel, kTEUnitLine, true, true), 1);
    EXPECT_EQ(TESelCaretLine(sel), second);
    EXPECT_EQ(Caret(), 10);
    EXPECT_EQ(sel.goalX, goal);
    EXPECT_EQ(TESelMoveCaret(sel, kTEUnitLine, true, true), 0);
    EXPECT_EQ(TESelMoveCaret(sel, kTEUnitLine, false, true), 1);
    EXPECT_EQ(Caret(), 2);

    // Line ends: forward to the end of the line, the goal kept at line ends.
    EXPECT_EQ(TESelMoveCaret(sel, kTEUnitLineEnds, true, true), 1);
    EXPECT_EQ(Caret(), 7);
    EXPECT_EQ(sel.goalX, kTEGoalLineEnd);
    EXPECT_EQ(TESelMoveCaret(sel, kTEUnitLineEnds, false, true), 1);
    EXPECT_EQ(Caret(), 0);
    EXPECT_EQ(sel.goalX, 0);
}

TEST_F(PointSelection, PressingAtALineEndInOverwriteMode) {
    TEEntryScope scope(env);
    TELine* second = NthLine(text, 1);
    sel.insertMode = 0;
    TESelPlaceAtPoint(sel, second, kTEUnitChar, 5000);
    EXPECT_EQ(Caret(), 14); // before the line's last character
    sel.insertMode = 1;
    TESelPlaceAtPoint(sel, second, kTEUnitChar, 5000);
    EXPECT_EQ(Caret(), 15);
}

} // namespace
