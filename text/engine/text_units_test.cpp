/*
 * These tests walk unit iterators over small stories and compare the text or the boundary indices
 * of the units with expected values. The first fixture builds a bare story from markup, which is
 * enough for units that come from the text alone. The second lays its text out first, because line
 * units are read from the layout boxes. The walks rely on the order of calls: asking for a unit's
 * start and then its end leaves the iterator ready for the next unit, and the reverse order leaves
 * it ready for the previous one.
 */
#include "text_units.h"

#include "layout_test_support.h"
#include "markup_text.h"
#include "story_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

// CJK ideographs stand in for the native code page's double-byte set.
int FakeDoubleByte(char16_t u) {
    // Both ends count, so U+5B57 in the cases below is double-byte and ASCII is not.
    return u >= 0x4E00 && u <= 0x9FFF;
}

// The story's environment points at the attribute store, the default set and the numbering held
// here, so the fixture has to keep them alive while a story exists.
struct Units : ::testing::Test {
    Units() {
        TEAttrSet d;
        TEAttrSetDefaults(d);
        defaults = sets.FindOrAdd(d);
        env = TEStyleEnv{&sets, defaults, TEColorMaps{}, &numbering, nullptr};
        // The test function is shared by the whole process, so the destructor has to put the
        // code-page record's own test back.
        TESetDoubleByteTest(FakeDoubleByte);
    }
    ~Units() override {
        TESetDoubleByteTest(nullptr);
        // The story goes before the default set is released, because its environment still refers
        // to that set.
        story.reset();
        sets.Release(defaults);
    }

    // Replaces the story of an earlier call, so a text reference returned before is dead
    // afterwards.
    TEStoryText& Make(std::u16string_view markup) {
        story = std::make_unique<TEStory>(nullptr, nullptr, env);
        TEScopedTrackPos at(story->text, story->text.end);
        TEMarkupRead(*story, *at, markup, kTEMarkupStyles, false);
        return story->text;
    }

    // Breaks come back as markup codes, which is why the whole-text case expects "ab<=cd" and not
    // a raw break character.
    std::u16string Between(const TEPos& a, const TEPos& b) {
        return TEGetRangeString(*story, a, b, kTETextCodes);
    }

    // Every unit from the start, as its text, by Next.
    std::vector<std::u16string> Forward(int kind) {
        TEStoryText& text = story->text;
        TEUnitIterHolder it;
        EXPECT_TRUE(TEUnitIterCreate(it, text, TEStoryStart(text), kind));
        std::vector<std::u16string> out;
        // The limit ends the walk if an iterator goes on reporting a next unit; the surplus units
        // then fail the comparison.
        for (int guard = 0; guard < 100; ++guard) {
            // Start first, then end: Next has to leave from the end of the unit just recorded.
            TEPos s = TEUnitIterStart(*it);
            TEPos e = TEUnitIterEnd(*it);
            out.push_back(Between(s, e));
            if (!TEUnitIterNext(*it))
                break;
        }
        return out;
    }

    // Every unit from the end, by Prev, in text order.
    std::vector<std::u16string> Backward(int kind) {
        TEStoryText& text = story->text;
        TEUnitIterHolder it;
        EXPECT_TRUE(TEUnitIterCreate(it, text, text.end, kind));
        std::vector<std::u16string> out;
        for (int guard = 0; guard < 100; ++guard) {
            // The mirror of Forward: the end is taken first, so that Prev leaves from the unit's
            // start.
            TEPos e = TEUnitIterEnd(*it);
            TEPos s = TEUnitIterStart(*it);
            out.push_back(Between(s, e));
            if (!TEUnitIterPrev(*it))
                break;
        }
        std::reverse(out.begin(), out.end());
        return out;
    }

    TESharedSets sets;
    TEAttrNode* defaults = nullptr;
    TESetNumbering numbering;
    TEStyleEnv env;
    std::unique_ptr<TEStory> story;
};

using List = std::vector<std::u16string>;

TEST_F(Units, UnitsOfEachKindInTextOrder) {
    struct Case {
        const char* name;
        std::u16string markup;
        int kind;
        List forward;
    };
    // A last empty entry means the walk passed the last unit and stopped at the end of the text.
    // "word, word." has one because a stop follows the last word; "ab<=cd<|e" has none because its
    // last word touches the end.
    const std::vector<Case> cases = {
        {"characters", u"ab", kTEUnitChar, {u"a", u"b", u""}},
        {"words skip punctuation and spaces", u"word, word.", kTEUnitWord, {u"word", u"word", u""}},
        {"words end at breaks", u"ab<=cd<|e", kTEUnitWord, {u"ab", u"cd", u"e"}},
        {"a double-byte character is a word",
         u"ab\u5B57\u5B57cd",
         kTEUnitWord,
         {u"ab", u"\u5B57", u"\u5B57", u"cd"}},
        {"double-byte between words", u"ab \u5B57 cd", kTEUnitWord, {u"ab", u"\u5B57", u"cd"}},
        {"sentences keep the spaces after a stop",
         u"One. Two? x",
         kTEUnitSentence,
         {u"One", u" Two", u" x"}},
        {"sentence ends at a paragraph", u"a b<=c", kTEUnitSentence, {u"a b", u"c"}},
        {"paragraphs", u"ab<=cd", kTEUnitPara, {u"ab", u"cd"}},
        {"empty last paragraph", u"a<=", kTEUnitPara, {u"a", u""}},
        {"empty paragraphs", u"<=<=x", kTEUnitPara, {u"", u"", u"x"}},
        {"attribute runs", u"<>ab<+fs=480>cd<>e", kTEUnitRun, {u"ab", u"cd", u"e", u""}},
        {"whole text", u"ab<=cd", kTEUnitText, {u"ab<=cd"}},
        {"empty text", u"", kTEUnitPara, {u""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make(c.markup);
        EXPECT_EQ(Forward(c.kind), c.forward);
        ExpectStoryConsistent(story->text); // iterators leave no tracked position behind
        // With the walk's iterator gone, the list of tracked positions has to begin with the
        // story's own end again.
        EXPECT_EQ(story->text.tracked, &story->text.end);
    }
}

TEST_F(Units, BackwardWalksMeetTheForwardUnits) {
    const std::u16string texts[] = {u"word, word. x", u"ab<=cd<=", u"One. Two? x",
                                    u"<>ab<+fs=480>cd<>e", u"ab \u5B57\u5B57 cd"};
    for (const std::u16string& t : texts) {
        Make(t);
        // The two line kinds are left out, since nothing here lays the story out.
        for (int kind :
             {kTEUnitChar, kTEUnitWord, kTEUnitSentence, kTEUnitPara, kTEUnitRun, kTEUnitText}) {
            // Only one surplus unit, and only an empty one, is forgiven below, so a backward walk
            // that loses a real unit still fails.
            List f = Forward(kind), b = Backward(kind);
            // Stepping forward past the last gap stands on the end of the
            // text as an empty unit; walking back starts inside the last one.
            if (f.size() == b.size() + 1 && f.back().empty())
                f.pop_back();
            EXPECT_EQ(b, f) << "kind " << kind;
        }
    }
}

// Positions count stored units: a break such as "<=" takes one and an attribute code takes none.
// In "ab<=cd" the break is at 2 and the second paragraph runs from 3 to 5; in "<>ab<+fs=480>cd"
// the second run starts at 2.
TEST_F(Units, TheUnitAtAPosition) {
    struct Case {
        std::u16string markup;
        int kind;
        int32_t at;
        int32_t start, end;
    };
    const Case cases[] = {
        {u"ab cd", kTEUnitWord, 1, 0, 2},
        {u"ab cd", kTEUnitWord, 2, 0, 2}, // in the gap: the word before it
        {u"ab  cd", kTEUnitWord, 3, 0, 2},
        {u"ab cd", kTEUnitWord, 4, 3, 5},
        {u"One. Two", kTEUnitSentence, 6, 4, 8},
        {u"One. Two", kTEUnitSentence, 3, 0, 3}, // on the stop: it ends there
        {u"ab<=cd", kTEUnitPara, 4, 3, 5},
        {u"ab<=cd", kTEUnitPara, 2, 0, 2},
        {u"ab<=", kTEUnitPara, 3, 3, 3},
        {u"<>ab<+fs=480>cd", kTEUnitRun, 3, 2, 4},
        {u"ab", kTEUnitChar, 1, 1, 2},
    };
    for (const Case& c : cases) {
        TEStoryText& text = Make(c.markup);
        TEUnitIterHolder it;
        ASSERT_TRUE(TEUnitIterCreate(it, text, PosAt(text, c.at), c.kind));
        EXPECT_EQ(IndexOf(text, TEUnitIterStart(*it)), c.start) << c.kind << " at " << c.at;
        EXPECT_EQ(IndexOf(text, TEUnitIterEnd(*it)), c.end) << c.kind << " at " << c.at;
    }
    TEUnitIterHolder none;
    // 8 is the first number past the last kind, so creation has to fail and leave the holder
    // empty.
    EXPECT_FALSE(TEUnitIterCreate(none, story->text, TEStoryStart(story->text), 8));
    EXPECT_FALSE(none);
}

TEST_F(Units, RunStepsBackToItsOwnStartThenToThePreviousRun) {
    TEStoryText& text = Make(u"<>ab<+fs=480>cd<>ef");
    TEUnitIterHolder it;
    ASSERT_TRUE(TEUnitIterCreate(it, text, PosAt(text, 3), kTEUnitRun));
    TEUnitIterEnd(*it); // end of "cd" at 4
    EXPECT_EQ(IndexOf(text, it->Pos()), 4);
    EXPECT_EQ(it->Step(kTEStepBack), 1);
    EXPECT_TRUE(it->AtStart());
    EXPECT_EQ(IndexOf(text, it->Pos()), 2);
    EXPECT_EQ(TEUnitIterPrev(*it), 1);
    // The runs touch at 2, so the step changes only the flag: the same index is now an end, no
    // longer a start.
    EXPECT_EQ(IndexOf(text, it->Pos()), 2); // the end of "ab"
    EXPECT_FALSE(it->AtStart());
    EXPECT_EQ(IndexOf(text, TEUnitIterStart(*it)), 0);
    // Nothing lies before the first run, which Prev reports with 0.
    EXPECT_EQ(TEUnitIterPrev(*it), 0);

    // The next start leaves the iterator where it was; clones are independent.
    ASSERT_TRUE(TEUnitIterCreate(it, text, PosAt(text, 1), kTEUnitRun));
    EXPECT_EQ(IndexOf(text, TEUnitIterNextStart(*it)), 2);
    EXPECT_EQ(IndexOf(text, it->Pos()), 0);
    TEUnitIterHolder copy;
    TEUnitIterCloneInto(copy, it);
    TEUnitIterNext(*copy);
    EXPECT_EQ(IndexOf(text, copy->Pos()), 2);
    EXPECT_EQ(IndexOf(text, it->Pos()), 0);
    TEUnitIterAssign(it, copy);
    EXPECT_EQ(IndexOf(text, it->Pos()), 2);
    // Assigning a holder to itself must not release the iterator before it has been copied.
    TEUnitIterAssign(it, it);
    EXPECT_TRUE(it);
    EXPECT_EQ(TEIsBreakUnit(*it, text.end), 1);
    EXPECT_EQ(TEIsBreakUnit(*it, PosAt(text, 0)), 0);
}

TEST_F(Units, IteratorsFollowEdits) {
    TEStoryText& text = Make(u"ab cd");
    TEUnitIterHolder it;
    ASSERT_TRUE(TEUnitIterCreate(it, text, PosAt(text, 3), kTEUnitWord));
    TERunInsertText(text, TEStoryStart(text), u"xx ", false);
    // Three units went in before the word, so the tracked position moves from 3 to 6 and still
    // stands on "cd".
    EXPECT_EQ(IndexOf(text, it->Pos()), 6);
    EXPECT_EQ(Between(TEUnitIterStart(*it), TEUnitIterEnd(*it)), u"cd");
}

// Line units over laid-out text: fixed metrics, every unit 10 wide.
class LineUnits : public layouttest::Engine {
protected:
    // At 10 a unit, a width of 100 holds ten units. Style and wrap mode are set before the layout,
    // which is what the line units are read from.
    TEText* Laid(std::u16string_view text, int16_t width, int32_t wrap = 0) {
        TEText* t = Make(text, width);
        SetStyle(t, kTEFontSize, 40);
        t->wordWrap = wrap;
        Layout(t);
        return t;
    }
    std::pair<int32_t, int32_t> UnitAt(TEText* t, int32_t at) {
        TEUnitIterHolder it;
        TEUnitIterCreate(it, t->story->text, PosAt(t, at), kTEUnitLine);
        int32_t s = IndexOf(t, TEUnitIterStart(*it));
        int32_t e = IndexOf(t, TEUnitIterEnd(*it));
        return {s, e};
    }
};

TEST_F(LineUnits, LinesLeaveTheirTrailingBreakOutside) {
    TEText* t = Laid(u"aaa bbb ccc ddd", 100);
    // Ten units reach only to "aaa bbb cc", so the break falls at the space at 7 and the second
    // line starts at 8.
    ASSERT_EQ(TELineCount(*t), 2);
    EXPECT_EQ(UnitAt(t, 2), std::make_pair(0, 7));
    EXPECT_EQ(UnitAt(t, 7), std::make_pair(0, 7)); // the space that wrapped
    EXPECT_EQ(UnitAt(t, 9), std::make_pair(8, 15));

    TEUnitIterHolder it;
    TEUnitIterCreate(it, t->story->text, PosAt(t, 0), kTEUnitLine);
    EXPECT_EQ(TEUnitIterNext(*it), 1);
    EXPECT_EQ(IndexOf(t, it->Pos()), 8);
    EXPECT_EQ(TEUnitIterPrev(*it), 1);
    // Next went from 0 straight to 8, but Prev stops at 7, the end of the first line: the space
    // between belongs to neither.
    EXPECT_EQ(IndexOf(t, it->Pos()), 7);
    TEDestroyText(t);

    t = Laid(u"ab\r", 100);
    EXPECT_EQ(UnitAt(t, 1), std::make_pair(0, 2));
    EXPECT_EQ(UnitAt(t, 3), std::make_pair(3, 3)); // the empty last line
    TEUnitIterCreate(it, t->story->text, PosAt(t, 0), kTEUnitLine);
    EXPECT_EQ(TEUnitIterNext(*it), 1);
    EXPECT_EQ(IndexOf(t, it->Pos()), 3);
    EXPECT_EQ(TEUnitIterNext(*it), 0);
    it.reset();
    TEDestroyText(t);

    // A line wrapped inside a word: its end is the next line's start.
    t = Laid(u"abcdefghij", 50, 1);
    // Five units fit a width of 50, so the word is cut at 5 with no character between the two
    // lines.
    ASSERT_EQ(TELineCount(*t), 2);
    EXPECT_EQ(UnitAt(t, 2), std::make_pair(0, 5));
    EXPECT_EQ(UnitAt(t, 7), std::make_pair(5, 10));
    TEUnitIterCreate(it, t->story->text, PosAt(t, 0), kTEUnitLine);
    TEUnitIterEnd(*it);
    EXPECT_EQ(it->Step(kTEStepForward), 0); // no break to pass: only a start
    EXPECT_TRUE(it->AtStart());
    EXPECT_EQ(IndexOf(t, it->Pos()), 5);
    it.reset();
    TEDestroyText(t);
}

} // namespace
