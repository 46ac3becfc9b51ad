// Line layout on fixed metrics (every unit 10 wide, ascent 8, descent 2):
// where lines break, indents and bullets, tab segments, alignment and
// justification, leading, hit positions and which lines edits invalidate.
#include "layout_test_support.h"

#include <string>
#include <vector>

namespace {

using layouttest::Engine;
using LineList = std::vector<std::u16string>;

class LineLayout : public Engine {
protected:
    // Sets the font size to 40 over the default 240. Glyph widths stay at 10 under the fixed
    // metrics, so only the least room changes. At the default size a frame of 50 or 100 would be
    // widened to 240, and the short sample texts would never wrap.
    TEText* MakeSmall(std::u16string_view text, int16_t width) {
        TEText* t = Make(text, width);
        // One em is the least room a line gets; keep it below the frames here.
        SetStyle(t, kTEFontSize, 40);
        return t;
    }
};

// Expected lines hold every unit the line owns, including the space it broke after and a closing
// \r or \v, so joining them gives back the whole text.
struct BreakCase {
    const char* name;
    std::u16string text;
    int16_t width;
    int32_t wordWrap;
    LineList lines;
};

TEST_F(LineLayout, BreaksLinesAtWordsBreaksAndTheFrameWidth) {
    // A trailing space does not count against the width. At 100, "aaa bbb ccc" would need 110, so
    // "ccc" wraps and the space before it stays behind. "aaa bbb cc" needs exactly 100 and fits.
    const std::vector<BreakCase> cases = {
        {"fits", u"aaa bbb", 100, 0, {u"aaa bbb"}},
        {"wraps before the word that does not fit",
         u"aaa bbb ccc ddd",
         100,
         0,
         {u"aaa bbb ", u"ccc ddd"}},
        {"exact fit stays", u"aaa bbb cc", 100, 0, {u"aaa bbb cc"}},
        {"paragraphs", u"ab\rcd", 100, 0, {u"ab\r", u"cd"}},
        {"empty last paragraph", u"ab\r", 100, 0, {u"ab\r", u""}},
        {"line break", u"ab\vcd", 100, 0, {u"ab\v", u"cd"}},
        {"empty text", u"", 100, 0, {u""}},
        {"long word overflows without word wrap", u"abcdefghij kl", 50, 0, {u"abcdefghij ", u"kl"}},
        {"long word is cut with word wrap", u"abcdefghij", 50, 1, {u"abcde", u"fghij"}},
        {"no frame width never wraps",
         u"aaa bbb ccc ddd eee fff",
         0,
         0,
         {u"aaa bbb ccc ddd eee fff"}},
    };
    for (const BreakCase& c : cases) {
        SCOPED_TRACE(c.name);
        TEText* t = MakeSmall(c.text, c.width);
        ASSERT_NE(t, nullptr);
        // Zero lets a word wider than the frame run over its edge; nonzero allows a cut inside the
        // word. At width 50 that means five units a line.
        t->wordWrap = c.wordWrap;
        Layout(t);
        EXPECT_EQ(Lines(t), c.lines);
        TEDestroyText(t);
    }
}

TEST_F(LineLayout, EveryLineTakesAtLeastOneEmAndOneCharacter) {
    // The text is one word of 26 units without a place to break, so cutting has to be enabled
    // below for a second line to exist.
    TEText* t = Make(u"abcdefghijklmnopqrstuvwxyz", 30); // FontSize 240 > 30
    t->wordWrap = 1;
    Layout(t);
    // The room is one em (240): 24 units fit on the first line.
    LineList lines = Lines(t);
    ASSERT_EQ(lines.size(), 2u);
    // 240 / 10 = 24 units go on the first line and the other two on the second.
    EXPECT_EQ(lines[0].size(), 24u);
    // A frame and an em both narrower than one unit: one unit a line.
    t->minWidth = 3;
    // The room is now at most 5, less than the 10 one unit needs. Taking a unit anyway is what
    // lets layout move forward instead of producing empty lines without end.
    SetStyle(t, kTEFontSize, 5);
    // The width above was assigned straight to the field, so the lines are invalidated by hand to
    // have the next layout measure them again.
    TETextInvalidateLines(*t);
    Layout(t);
    for (const std::u16string& l : Lines(t))
        EXPECT_EQ(l.size(), 1u);
}

TEST_F(LineLayout, IndentsAndBulletsPlaceTheText) {
    // firstX and nextX are the text starts of the paragraph's first line and of its continuation
    // line; bulletIndent is the part of firstX taken by the bullet and its lead.
    struct Case {
        const char* name;
        int32_t first, para, bindent, lead;
        const char16_t* bullet;
        int16_t firstX, nextX, bulletIndent;
    };
    // The first line starts at the first indent plus the bullet indent. A symbol is 10 wide and
    // the lead 5, so the indent is 15 and the text starts at 20 + 15 = 35. With bindent 1 the next
    // line starts at the paragraph indent, 10; with bindent 0 it clears the bullet too, at 15.
    const Case cases[] = {
        {"no bullet", 20, 10, 1, 0, u"", 20, 10, 0},
        {"symbol bullet, text under the bullet", 20, 10, 1, 5, u"\\1", 35, 10, 15},
        {"symbol bullet, text under the text", 0, 0, 0, 5, u"\\1", 15, 15, 15},
        {"numbered bullet", 0, 0, 0, 0, u"N1N0", 22, 22, 22},
        {"negative indent becomes 0", -50, -50, 1, 0, u"", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TEText* t = MakeSmall(u"aaa bbb ccc ddd", 100);
        SetStyle(t, kTEFirstIndent, c.first);
        SetStyle(t, kTEParaIndent, c.para);
        SetStyle(t, kTEBindentStyle, c.bindent);
        SetStyle(t, kTEBulletLead, c.lead);
        // String attributes travel as a pointer cast to an integer. The literals have static
        // storage, so the pointer stays valid however long the style keeps it.
        SetStyle(t, kTEBulletString, reinterpret_cast<intptr_t>(c.bullet));
        Layout(t);
        TELine* l1 = NthLine(t, 0);
        TELine* l2 = NthLine(t, 1);
        ASSERT_NE(l2, nullptr);
        EXPECT_EQ(l1->x, c.firstX);
        EXPECT_EQ(l1->bulletIndent, c.bulletIndent);
        EXPECT_EQ(l2->x, c.nextX);
        TEDestroyText(t);
    }
}

// Each level keeps its own count, and a deeper level in between does not reset the outer one.
TEST_F(LineLayout, NumberedParagraphsCountPerLevel) {
    TEText* t = MakeSmall(u"a\rb\rc\rd\re", 200);
    TEStyleSheet& sheet = t->story->sheet;
    TEStoryText& story = t->story->text;
    {
        TEEntryScope scope(env);
        // The name matters: the level is read from its sixth unit. Here that is '1', 0x31, whose
        // low four bits give 1; "Level2" gives 2 the same way. Another name could put both styles
        // on one level.
        TEStyle* level1 = sheet.Define(u"Level1", nullptr);
        TEStyle* level2 = sheet.Define(u"Level2", nullptr);
        for (TEStyle* s : {level1, level2}) {
            sheet.SetAttr(s, reinterpret_cast<intptr_t>(u"N1N0"), kTEBulletString);
            sheet.SetAttr(s, 40, kTEFontSize);
        }
        // Only the second level has a start number, so its first paragraph shows 7 while the first
        // level starts at 1.
        sheet.SetAttr(level2, 7, kTEBulletStartNumber);
        // Paragraphs: Level1, Level1, Level2, Level2, Level1.
        TEStyle* styles[] = {level1, level1, level2, level2, level1};
        int i = 0;
        // Picks the runs that open a paragraph: the first run, and any run whose predecessor ends
        // in a paragraph break. The bound on i keeps the index inside the five styles.
        for (TERun* r = story.First(); r && i < 5; r = r->next) {
            if (r->prev && r->prev->brk != kTEBreakParagraph)
                continue;
            TERunSetRangeForward(story, r, TEAttrRangeNew(styles[i++], r));
        }
        // Proves that every paragraph received its style; with fewer, the numbers below would be
        // compared for the wrong levels.
        ASSERT_EQ(i, 5);
    }
    Layout(t);
    std::vector<uint16_t> numbers;
    // One-unit paragraphs fit on one line each in a frame of 200, so the list of lines is also the
    // list of paragraphs.
    for (TELine* l = TELineFirst(*t); l; l = TELineNext(l))
        numbers.push_back(l->bulletNumber);
    EXPECT_EQ(numbers, (std::vector<uint16_t>{1, 2, 7, 8, 3}));
}

TEST_F(LineLayout, TabSegmentsAlignAtTheirStops) {
    // Each vector has one entry per segment. x is the tab stop the segment hangs on, shift how far
    // its text is moved left from there, and width its text without the tab.
    struct Case {
        const char* name;
        const char16_t* tabs;
        std::u16string text;
        std::vector<int16_t> x, shift, width;
    };
    // A right stop shifts by the full width, 30, so "bbb" covers 70 to 100. A centre stop shifts
    // by half, 40 / 2. A decimal stop shifts by what precedes the point: "12" is 20 wide, which
    // puts the point at 100. A single stop of 100 also serves the second tab, at 200. With a stop
    // of 5, "abc" already ends at 30, so the next segment starts at 35.
    const std::vector<Case> cases = {
        {"left stops", u"100|", u"a\tbb\tc", {0, 100, 200}, {0, 0, 0}, {10, 20, 10}},
        {"right stop", u"100,R|", u"a\tbbb", {0, 100}, {0, 30}, {10, 30}},
        {"centre stop", u"100,C|", u"a\tbbbb", {0, 100}, {0, 20}, {10, 40}},
        {"decimal stop", u"100,D|", u"a\t12.50", {0, 100}, {0, 20}, {10, 50}},
        {"a stop past the segment's end", u"5|", u"abc\td", {0, 35}, {0, 0}, {30, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TEText* t = MakeSmall(c.text, 300);
        SetStyle(t, kTETabSpec, reinterpret_cast<intptr_t>(c.tabs));
        Layout(t);
        ASSERT_EQ(TELineCount(*t), 1);
        std::vector<int16_t> x, shift, width;
        // The line is itself its first segment, so the walk starts at the line and follows the
        // remaining segments from there.
        for (TELineSeg* s = TELineFirst(*t); s; s = s->NextInLine()) {
            x.push_back(s->x);
            shift.push_back(s->shift);
            width.push_back(s->width);
        }
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(shift, c.shift);
        EXPECT_EQ(width, c.width);
        TEDestroyText(t);
    }
}

TEST_F(LineLayout, ATabAfterTheLastStopMovesToTheNextLine) {
    TEText* t = MakeSmall(u"ab\tcd", 100);
    SetStyle(t, kTETabSpec, reinterpret_cast<intptr_t>(u"500|"));
    Layout(t);
    LineList lines = Lines(t);
    // Only the start of the second line is checked. The stop at 500 lies outside the frame there
    // as well, so the number of lines is left open.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], u"ab");
    EXPECT_EQ(lines[1].substr(0, 1), u"\t");
}

TEST_F(LineLayout, AlignmentWithAndWithoutAFrameWidth) {
    struct Case {
        const char* name;
        int32_t quad;
        int16_t width;
        int16_t left1, left2; // where each line's text starts
    };
    // In a frame of 200 the lines of 100 and 20 leave 100 and 180 free, or 50 and 90 when centred.
    // With width 0 the widest line, 100, stands in for the frame, so the short line moves by 80 or
    // 40 and the long one stays at 0.
    const Case cases[] = {
        {"left", 0, 200, 0, 0},
        {"right in the frame", 1, 200, 100, 180},
        {"centred in the frame", 2, 200, 50, 90},
        {"right on the widest line", 1, 0, 0, 80},
        {"centred on the widest line", 2, 0, 0, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TEText* t = MakeSmall(u"aaaaaaaaaa\rbb", c.width);
        SetStyle(t, kTEQuadmode, c.quad);
        Layout(t);
        TELine* l1 = NthLine(t, 0);
        TELine* l2 = NthLine(t, 1);
        ASSERT_NE(l2, nullptr);
        // x is the alignment point and shift the distance the text lies to its left, so the
        // visible left edge is their difference for every alignment.
        EXPECT_EQ(l1->x - l1->shift, c.left1);
        EXPECT_EQ(l2->x - l2->shift, c.left2);
        TEDestroyText(t);
    }
}

TEST_F(LineLayout, JustifiedLinesFillTheRoomButNotTheParagraphsLastLine) {
    // All four modes justify full lines alike and differ only in where they put the paragraph's
    // last line.
    for (int32_t quad : {3, 4, 5, 6}) {
        SCOPED_TRACE(quad);
        TEText* t = MakeSmall(u"aa bb cc dd ee ff gg", 105);
        SetStyle(t, kTEQuadmode, quad);
        SetStyle(t, kTEWordspaceStretch, 100);
        // Without shrinking, "aa bb cc dd" at 110 cannot be squeezed into 105. The line therefore
        // ends after "cc", with 80 units of text to stretch.
        SetStyle(t, kTEWordspaceShrink, 0);
        Layout(t);
        ASSERT_GE(TELineCount(*t), 2);
        TELine* first = TELineFirst(*t);
        EXPECT_EQ(first->x - first->shift, 0);
        EXPECT_EQ(first->width, 105);
        EXPECT_GT(first->spaceTarget, first->spaceWidth);
        // The stretched spaces add up to the target.
        {
            TEEntryScope scope(env);
            int32_t n = 0;
            const int16_t* w = TESegWidths(*env, first, &n);
            ASSERT_NE(w, nullptr);
            int32_t sum = 0;
            for (int32_t i = 0; i < n; ++i)
                sum += w[i];
            // Text plus stretched spaces, plus the trailing space.
            EXPECT_EQ(sum, 105 + 10);
        }
        TELine* last = NthLine(t, TELineCount(*t) - 1);
        EXPECT_EQ(last->spaceTarget, last->spaceWidth);
        int16_t left = static_cast<int16_t>(last->x - last->shift);
        // Mode 3 sets the last line right, 4 left, and 5 and 6 centred. For "gg", 20 wide, that is
        // 85, 0 and 42; the tolerance of 1 covers the rounding of 85 / 2.
        int16_t expected = quad == 3 ? 105 - last->width : quad == 4 ? 0 : (105 - last->width) / 2;
        EXPECT_NEAR(left, expected, 1);
        TEDestroyText(t);
    }
}

// The space above is the height times (lineLead - 100) percent, so 120 gives 2, 0 gives -10 and
// -100 gives -20. Paragraph lead, 50 percent or 5, is added only where a paragraph starts. The
// first line of the text gets none.
TEST_F(LineLayout, LeadingIsSignedAndAddsParagraphLead) {
    struct Case {
        int32_t lineLead, paraLead;
        int16_t spaceAbove2, spaceAbove3;
    };
    // Line 2 continues paragraph 1, line 3 starts paragraph 2; height 10.
    const Case cases[] = {
        {100, 0, 0, 0}, {120, 0, 2, 2}, {0, 0, -10, -10}, {-100, 0, -20, -20}, {100, 50, 0, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lineLead);
        TEText* t = MakeSmall(u"aaa bbb\rccc", 50);
        SetStyle(t, kTELineLead, c.lineLead);
        SetStyle(t, kTEParaLead, c.paraLead);
        Layout(t);
        ASSERT_EQ(TELineCount(*t), 3);
        EXPECT_EQ(NthLine(t, 0)->spaceAbove, 0);
        EXPECT_EQ(NthLine(t, 1)->spaceAbove, c.spaceAbove2);
        EXPECT_EQ(NthLine(t, 2)->spaceAbove, c.spaceAbove3);
        TEDestroyText(t);
    }
}

TEST_F(LineLayout, BaselinesStackLineByLine) {
    TEText* t = MakeSmall(u"aaa bbb ccc", 50);
    Layout(t);
    std::vector<int16_t> baselines;
    for (TELine* l = TELineFirst(*t); l; l = TELineNext(l))
        baselines.push_back(l->baseline);
    EXPECT_EQ(baselines, (std::vector<int16_t>{8, 18, 28}));
    EXPECT_EQ(TETextHeight(*t), 30);
    TERect16 r = TELineRect(NthLine(t, 1));
    // The rectangle spans baseline minus 8 to baseline plus 2, and its right edge of 30 leaves out
    // the trailing space of "bbb ".
    EXPECT_EQ(r, (TERect16{0, 10, 30, 20}));
}

TEST_F(LineLayout, HitPositionsAndCaretRectangles) {
    TEText* t = MakeSmall(u"abc def\rgh", 200);
    Layout(t);
    TEEntryScope scope(env);
    TELine* l1 = NthLine(t, 0);
    struct Case {
        int16_t x;
        int32_t index;
    };
    // A unit's midpoint still belongs to its left side: 5 gives 0 and 6 gives 1. Index 7 is the
    // paragraph break, and clicks far to the right stop before it, so the caret stays on the
    // clicked line.
    const Case cases[] = {
        {-5, 0}, {0, 0}, {5, 0}, {6, 1}, {15, 1}, {16, 2}, {69, 7}, {1000, 7},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TELineIndexAtX(l1, c.x), c.index) << "x " << c.x;
    // The last line: a click past its end selects the end of the text.
    TELine* l2 = NthLine(t, 1);
    TETrackPos pos;
    TELinePosAtX(l2, 500, pos);
    // Seven units, the break and "gh" make 10. This line has no break to stop before, so the
    // position reaches the end of the text.
    EXPECT_EQ(IndexOf(t, pos), 10);
    EXPECT_TRUE(pos == t->story->text.end);

    TERect16 caret = TEPosCaretRect(PosAt(t, 2));
    // The rectangle is as wide as the unit after the caret, here "c" from 20 to 30.
    EXPECT_EQ(caret.left, 20);
    EXPECT_EQ(caret.right, 30);
    EXPECT_EQ(caret.top, 0);
    EXPECT_EQ(caret.bottom, 10);
    EXPECT_EQ(TEPosCaretX(PosAt(t, 9)), 10);
    EXPECT_EQ(TEPosCharWidth(l1, PosAt(t, 1)), 10);
    EXPECT_EQ(TEPosCharWidth(l1, PosAt(t, 9)), 0); // another line
}

TEST_F(LineLayout, ClicksBetweenTabSegmentsGoToTheNearerOne) {
    TEText* t = MakeSmall(u"ab\tcd", 300);
    SetStyle(t, kTETabSpec, reinterpret_cast<intptr_t>(u"100|"));
    Layout(t);
    TEEntryScope scope(env);
    TELine* l = TELineFirst(*t);
    // "ab" ends at 20, "cd" starts at 100: the midpoint is 60.
    EXPECT_EQ(TELineIndexAtX(l, 60), 2); // the earlier segment's last position (the tab)
    // The midpoint itself goes to the earlier segment, so the later one begins at 61. Inside it
    // the usual half-unit rule applies again, with the switch from 3 to 4 just past 105.
    EXPECT_EQ(TELineIndexAtX(l, 61), 3); // the later segment's start
    EXPECT_EQ(TELineIndexAtX(l, 104), 3);
    EXPECT_EQ(TELineIndexAtX(l, 106), 4);
}

TEST_F(LineLayout, RightAlignedCaretAtTheSegmentsEndSitsAtItsRightEnd) {
    TEText* t = MakeSmall(u"a\tbbb", 300);
    SetStyle(t, kTETabSpec, reinterpret_cast<intptr_t>(u"100,R|"));
    Layout(t);
    TEEntryScope scope(env);
    // Position 5 is the end of the text, behind the last "b", and sits on the stop itself.
    // Position 2 is the segment's start, 30 to the left.
    EXPECT_EQ(TEPosCaretX(PosAt(t, 5)), 100);
    EXPECT_EQ(TEPosCaretX(PosAt(t, 2)), 70);
}

// A line's first word is what the line above could not take, so a change in it may let that line
// take more. A change further along cannot affect the line above.
TEST_F(LineLayout, TypingInvalidatesItsLineAndThePreviousOneOnlyForTheFirstWord) {
    // Lines: "aaa bbb " / "ccc ddd " / "eee"
    TEText* t = MakeSmall(u"aaa bbb ccc ddd eee", 80);
    Layout(t);
    ASSERT_EQ(Lines(t), (LineList{u"aaa bbb ", u"ccc ddd ", u"eee"}));
    auto laidOut = [&] {
        std::vector<bool> out;
        for (TELine* l = TELineFirst(*t); l; l = TELineNext(l))
            out.push_back((l->flags & kTEBoxLaidOut) != 0);
        return out;
    };
    TEEntryScope scope(env);
    TEStoryText& story = t->story->text;
    TERunInsertText(story, PosAt(t, 13), u"x", false); // inside "ddd"
    EXPECT_EQ(laidOut(), (std::vector<bool>{true, false, true}));
    // Sets the flags again so that the second edit is judged alone. "ccc dxdd" is exactly 80 wide,
    // so the lines still break at the same places.
    TETextLayoutLines(*env, *t);
    TERunInsertText(story, PosAt(t, 9), u"x", false); // inside "ccc"
    EXPECT_EQ(laidOut(), (std::vector<bool>{false, false, true}));
}

TEST_F(LineLayout, AnAttributeChangeOverThreeLinesInvalidatesThoseThree) {
    TEText* t = MakeSmall(u"aaa bbb ccc ddd eee fff ggg hhh", 80);
    Layout(t);
    ASSERT_EQ(TELineCount(*t), 4);
    TEEntryScope scope(env);
    // From after the first word of line 2 into line 3.
    TELine* l2 = NthLine(t, 1);
    l2->AttrsChanged(PosAt(t, 13), 10);
    std::vector<bool> laid;
    for (TELine* l = TELineFirst(*t); l; l = TELineNext(l))
        laid.push_back((l->flags & kTEBoxLaidOut) != 0);
    EXPECT_EQ(laid, (std::vector<bool>{true, false, false, true}));
}

TEST_F(LineLayout, EditsKeepTheLayoutConsistent) {
    TEText* t = MakeSmall(u"aaa bbb ccc ddd eee fff", 80);
    Layout(t);
    TEEntryScope scope(env);
    TEStoryText& story = t->story->text;
    // Delete across a line boundary, insert a paragraph break, lay out again.
    TERunDeleteRange(story, PosAt(t, 5), PosAt(t, 14));
    TETextLayoutLines(*env, *t);
    EXPECT_EQ(Lines(t), (LineList{u"aaa bd ", u"eee fff"}));
    TERunInsertBreak(story, PosAt(t, 3), kTEBreakParagraph, false);
    TETextLayoutLines(*env, *t);
    // The space after the inserted break is kept at the start of the new paragraph and counts as
    // width: " bd eee" takes 70 of the 80.
    EXPECT_EQ(Lines(t), (LineList{u"aaa\r", u" bd eee ", u"fff"}));
    // Every line's start is where the previous one ends.
    for (TELine* l = TELineFirst(*t); TELineNext(l); l = TELineNext(l))
        EXPECT_TRUE(TEBoxEnd(TELineLastSeg(l)) == TEBoxStart(TELineNext(l)));
}

TEST_F(LineLayout, BulletHitZoneAndMark) {
    TEText* t = MakeSmall(u"aaa bbb ccc", 40);
    SetStyle(t, kTEBulletString, reinterpret_cast<intptr_t>(u"\\3"));
    SetStyle(t, kTEBulletSize, 200); // 20 wide
    SetStyle(t, kTEBulletLead, 20);
    SetStyle(t, kTEFirstIndent, 4);
    Layout(t);
    TEEntryScope scope(env);
    TELine* first = TELineFirst(*t);
    TELine* second = TELineNext(first);
    ASSERT_NE(second, nullptr);
    // Bullet 20 plus lead 20; the first indent of 4 then puts the text at 44. That lies beyond the
    // frame of 40, yet the line still gets one em of room, enough for "aaa".
    ASSERT_EQ(first->bulletIndent, 40);
    EXPECT_EQ(first->x, 44);
    // The square: x 4..34, y baseline-30..baseline.
    EXPECT_TRUE(TEBulletHit(first, POINT{4, first->baseline}));
    EXPECT_TRUE(TEBulletHit(first, POINT{34, first->baseline - 30}));
    EXPECT_FALSE(TEBulletHit(first, POINT{35, first->baseline}));
    EXPECT_FALSE(TEBulletHit(first, POINT{10, first->baseline + 1}));
    EXPECT_FALSE(TEBulletHit(second, POINT{4, second->baseline})) << "not a paragraph's first line";
    EXPECT_TRUE(TEBulletZone(first, 31));
    EXPECT_FALSE(TEBulletZone(first, 32));
    EXPECT_EQ(TEBulletMark(first), 15);
    EXPECT_EQ(TEBulletMark(second), 0);
}

TEST_F(LineLayout, CentredLinesFollowTheWidestLineWhenItGrows) {
    TEText* t = MakeSmall(u"aaaaaa\rbb", 0);
    SetStyle(t, kTEQuadmode, 2);
    Layout(t);
    TELine* second = NthLine(t, 1);
    EXPECT_EQ(second->x - second->shift, 20);
    // Pretend both lines were painted, then widen the first one.
    for (TELine* l = TELineFirst(*t); l; l = TELineNext(l))
        l->flags |= kTEBoxDrawn;
    {
        TEEntryScope scope(env);
        // The first line grows from 60 to 100, so the second, itself unedited, has to move from
        // (60 - 20) / 2 = 20 to (100 - 20) / 2 = 40.
        TERunInsertText(t->story->text, PosAt(t, 2), u"aaaa", false);
    }
    Layout(t);
    // Fetched again after the layout instead of relying on the earlier pointer still naming the
    // second line.
    second = NthLine(t, 1);
    EXPECT_EQ(second->x - second->shift, 40) << "realigned on the new widest line";
    EXPECT_EQ(second->flags & kTEBoxDrawn, 0) << "its old place must be repainted";
    EXPECT_GT(TEFrameAreaCount(t->frame), 0);
    EXPECT_EQ(TETextWidth(*t), 100);
}

} // namespace
