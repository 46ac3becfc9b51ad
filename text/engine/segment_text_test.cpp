// Segment text: the tab-stop text, the prohibition sets, position widths,
// hit positions inside a segment and the draw records of a line.
#include "layout_test_support.h"

#include <string>
#include <vector>

namespace {

using layouttest::Engine;

struct Stop {
    int16_t pos;
    int32_t align;
};

std::vector<Stop> StopsOf(std::u16string_view tabs, int16_t limit) {
    TETabState s;
    TETabStateInit(s, tabs, limit);
    std::vector<Stop> out;
    int16_t x = 0;
    while (out.size() < 100 && TETabNextStop(s, x, 1)) {
        out.push_back(Stop{s.pos, s.align});
        x = s.pos;
    }
    return out;
}

bool operator==(const Stop& a, const Stop& b) {
    return a.pos == b.pos && a.align == b.align;
}

void PrintTo(const Stop& s, std::ostream* os) {
    *os << "{" << s.pos << "," << s.align << "}";
}

TEST(TabStops, TheTabTextGivesItsStops) {
    struct Case {
        const char* name;
        std::u16string tabs;
        int16_t limit;
        std::vector<Stop> stops;
    };
    const std::vector<Case> cases = {
        {"default every 462", u"462,L|", 2000, {{462, 1}, {924, 1}, {1386, 1}, {1848, 1}}},
        {"two items, no final bar", u"100|200", 2000, {{100, 1}, {300, 1}}},
        {"right stops repeat", u"100,R|", 350, {{100, 2}, {200, 2}, {300, 2}}},
        {"letters", u"10,C|10,d|10,r|10,x", 100, {{10, 0}, {20, 4}, {30, 2}, {40, 1}}},
        {"leading bars are skipped", u"||50", 100, {{50, 1}}},
        {"a repeated zero ends", u"0|", 100, {}},
        {"a repeated negative ends", u"-5|", 100, {}},
        {"nothing beyond the limit", u"100|", 99, {}},
        {"empty", u"", 100, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StopsOf(c.tabs, c.limit), c.stops) << c.name;
}

TEST(TabStops, SearchesRestartAndAnswerAgainAtTheSameX) {
    TETabState s;
    TETabStateInit(s, u"100|", 1000);
    ASSERT_EQ(TETabNextStop(s, 250, 1), 1);
    EXPECT_EQ(s.pos, 300);
    EXPECT_EQ(TETabNextStop(s, 300, 0), 1) << "at the stop, not strictly after";
    EXPECT_EQ(s.pos, 300);
    ASSERT_EQ(TETabNextStop(s, 50, 1), 1) << "an earlier x restarts";
    EXPECT_EQ(s.pos, 100);
    EXPECT_EQ(TETabNextStop(s, 1001, 1), 0);
    EXPECT_EQ(s.pos, 0);
}

// A small repeated distance reaches a far x in one search, at the stop
// stepping one distance at a time would find.
TEST(TabStops, ARepeatedDistanceReachesAFarStopAtOnce) {
    struct Case {
        std::u16string tabs;
        int16_t x;
        int strictlyAfter;
        int found;
        int16_t pos;
    };
    const Case cases[] = {
        {u"1|", 32000, 1, 1, 32001},
        {u"1|", 32000, 0, 1, 32000},
        {u"5|3|", 100, 1, 1, 101},
        {u"5|3|", 101, 0, 1, 101},
        {u"5|3|", 3, 1, 1, 5},
        {u"7|", 32766, 1, 1, 32767},
        {u"10|", 32765, 1, 0, 0}, // the next stop lies beyond the limit
    };
    for (const Case& c : cases) {
        TETabState s;
        TETabStateInit(s, c.tabs, 32767);
        EXPECT_EQ(TETabNextStop(s, c.x, c.strictlyAfter), c.found) << c.x;
        EXPECT_EQ(s.pos, c.pos) << c.x;
    }
}

class SegmentText : public Engine {};

TEST_F(SegmentText, WidthsOfPositionsAndIndexAtX) {
    fixed.widths[u'i'] = 4;
    fixed.widths[u'm'] = 16;
    TEText* t = Make(u"mi im\ta", 300);
    SetStyle(t, kTEFontSize, 40);
    SetStyle(t, kTETabSpec, reinterpret_cast<intptr_t>(u"100|"));
    Layout(t);
    TEEntryScope scope(env);
    TELine* line = TELineFirst(*t);
    int32_t n = 0;
    const int16_t* w = TESegWidths(*env, line, &n);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(n, 6); // m i space i m tab
    EXPECT_EQ(std::vector<int16_t>(w, w + n), (std::vector<int16_t>{16, 4, 10, 4, 16, 0}));
    struct Case {
        int16_t x;
        int32_t index;
    };
    const Case cases[] = {{0, 0}, {8, 0}, {9, 1}, {17, 1}, {18, 1}, {19, 2}, {50, 5}, {60, 6}};
    for (const Case& c : cases)
        EXPECT_EQ(TESegIndexAtX(*env, line, c.x), c.index) << c.x;
    int16_t left = 0, right = 0;
    TESegPosRect(*env, line, PosAt(t, 3), &left, &right);
    EXPECT_EQ(left, 30);
    EXPECT_EQ(right, 34);
    TESegPosRect(*env, line->NextInLine(), PosAt(t, 7), &left, &right);
    EXPECT_EQ(left, 110) << "a segment's end sits at its right end";
    EXPECT_EQ(right, 110);
}

TEST_F(SegmentText, ProhibitionSetsHoldWordsTogether) {
    // Without loaded sets nothing is prohibited.
    EXPECT_FALSE(TEKinsokuNoStart(u'.'));
    EXPECT_FALSE(TEKinsokuNoEnd(u'('));
    EXPECT_FALSE(TEKinsokuNoStart(0));
    ASSERT_TRUE(TEKinsokuLoaded());
    char16_t* begin = const_cast<char16_t*>(TEGetKinsokuBegin());
    TEText* t = Make(u"aaaa bb", 50);
    SetStyle(t, kTEFontSize, 40);
    Layout(t);
    EXPECT_EQ(Lines(t), (std::vector<std::u16string>{u"aaaa ", u"bb"}));
    // A space that may not begin a line keeps the words on one line.
    begin[0] = u' ';
    begin[1] = 0;
    EXPECT_TRUE(TEKinsokuNoStart(u' '));
    TETextInvalidateLines(*t);
    Layout(t);
    EXPECT_EQ(Lines(t), (std::vector<std::u16string>{u"aaaa bb"}));
    begin[0] = 0;
}

TEST_F(SegmentText, DrawRecordsDescribeBulletSegmentsAndRuns) {
    TEText* t = Make(u"ab\tcd", 300);
    SetStyle(t, kTEFontSize, 40);
    SetStyle(t, kTETabSpec, reinterpret_cast<intptr_t>(u"100|"));
    SetStyle(t, kTEBulletString, reinterpret_cast<intptr_t>(u"\\5"));
    Layout(t);
    TEEntryScope scope(env);
    TELine* line = TELineFirst(*t);
    uint32_t size = TELineDrawRecords(*env, line, POINT{1000, 2000}, nullptr);
    // Bullet, then per segment a segment record and one run of two bytes.
    EXPECT_EQ(size, 50u + (10 + 49 + 2) * 2);
    std::vector<uint8_t> buffer(size, 0xEE);
    uint8_t* cursor = buffer.data();
    EXPECT_EQ(TELineDrawRecords(*env, line, POINT{1000, 2000}, &cursor), size);
    EXPECT_EQ(cursor, buffer.data() + size);
    auto get16 = [&](size_t at) { return int16_t(buffer[at] | buffer[at + 1] << 8); };
    auto get32 = [&](size_t at) {
        return int32_t(buffer[at] | buffer[at + 1] << 8 | buffer[at + 2] << 16 |
                       buffer[at + 3] << 24);
    };
    EXPECT_EQ(get32(0), 2);
    EXPECT_EQ(get16(4), 2000 - line->baseline);
    EXPECT_EQ(buffer[6], '\\');
    EXPECT_EQ(buffer[7], '5');
    EXPECT_EQ(get16(9), 1000);
    EXPECT_EQ(get16(43), 40);
    size_t seg = 50;
    EXPECT_EQ(get32(seg), 3);
    EXPECT_EQ(get16(seg + 4), 1000 + line->x);
    EXPECT_EQ(get16(seg + 8), 20);
    size_t run = seg + 10;
    EXPECT_EQ(get32(run), 4);
    EXPECT_EQ(get32(run + 45), 2);
    EXPECT_EQ(buffer[run + 49], 'a');
    EXPECT_EQ(buffer[run + 50], 'b');
    size_t seg2 = run + 51;
    EXPECT_EQ(get32(seg2), 3);
    EXPECT_EQ(get16(seg2 + 6), 1100);
    EXPECT_EQ(buffer[seg2 + 10 + 49], 'c');
}

} // namespace
