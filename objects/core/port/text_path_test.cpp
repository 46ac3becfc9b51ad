// Text along a path: length and bounds of Bezier chains, character layout
// (positions, directions, going around the path again, the last character
// at the path end), paths of many segments, and drawing.
#include "objects/core/port/port_text_fixture.h"
#include "objects/core/port/text_path.h"

#include <cmath>
#include <vector>

namespace {

std::u16string u16(const char* s) {
    std::u16string out;
    while (*s)
        out.push_back(char16_t(BYTE(*s++)));
    return out;
}

// A chain of straight segments along x from `x0`, each `step` long.
std::vector<POINT> straightChain(int segments, int32_t step, int32_t x0 = 0, int32_t y = 0) {
    std::vector<POINT> pts;
    pts.push_back(POINT{x0, y});
    for (int s = 0; s < segments; ++s) {
        int32_t a = x0 + s * step;
        pts.push_back(POINT{a + step / 3, y});
        pts.push_back(POINT{a + 2 * step / 3, y});
        pts.push_back(POINT{a + step, y});
    }
    return pts;
}

class TextPath : public TextPortTest {};

TEST_F(TextPath, LengthAndBoundsOfAStraightSegment) {
    POINT pts[] = {{0, 0}, {100, 0}, {200, 0}, {300, 0}};
    FontPathPoints list{1, 0.0, pts};
    EXPECT_EQ(FontPathLengthPts(&list), 300);
    RECT b{};
    EXPECT_EQ(FontPathBoundsPts(&list, 40, &b), 1);
    EXPECT_EQ(b.left, 0);
    EXPECT_EQ(b.right, 294); // the last sample is t = 0.98
    EXPECT_EQ(b.top, 40);
    EXPECT_EQ(b.bottom, -20);

    FontPathRecord* r = FontPathCreate(m_port, &list);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(FontPathLength(r), 300);
    EXPECT_NEAR(r->lengthTable[FONT_PATH_STEPS - 1], 300.0, 1e-6);
    EXPECT_NEAR(r->lengthTable[24], 150.0, 1e-6);
    RECT rb = FontPathBounds(r, 40);
    EXPECT_EQ(rb.right, 294);
    // The bounds are computed once, for the first height asked.
    RECT again = FontPathBounds(r, 80);
    EXPECT_EQ(again.top, 40);
    EXPECT_EQ(again.bottom, -20);
    FontPathFree(m_port, r);
}

TEST_F(TextPath, ZeroSpeedSegmentsAddNothing) {
    POINT pts[] = {{50, 60}, {50, 60}, {50, 60}, {50, 60}, {150, 60}, {250, 60}, {350, 60}};
    FontPathPoints list{2, 0.0, pts};
    EXPECT_EQ(FontPathLengthPts(&list), 300);
    FontPathPoints still{1, 0.0, pts};
    EXPECT_EQ(FontPathLengthPts(&still), 0);
    RECT b{};
    FontPathBoundsPts(&still, 40, &b);
    EXPECT_EQ(b.left, 50);
    EXPECT_EQ(b.right, 50);
    EXPECT_EQ(b.top, 60);
    EXPECT_EQ(b.bottom, 60);
    // Layout along a path of no length puts every character at its start.
    ASSERT_EQ(FontSelect(m_port, "Liberation Sans", 240, 0, 0), 1);
    FontPathRecord* r = FontPathCreate(m_port, &still);
    ASSERT_NE(r, nullptr);
    std::u16string t = u16("abc");
    std::vector<FontPathLayoutEntry> out(t.size());
    ASSERT_EQ(FontPathLayout(m_port, t.data(), WORD(t.size()), r, 0, out.data()), 1);
    for (const FontPathLayoutEntry& e : out) {
        EXPECT_EQ(e.x, 50);
        EXPECT_EQ(e.y, 60);
    }
    FontPathFree(m_port, r);
}

TEST_F(TextPath, ChordDirections) {
    struct Case {
        int32_t dx, dy;
        double expect;
    } cases[] = {
        {10, 0, 0.0},
        {0, 10, 1.5707963268},
        {0, -10, 4.7123889804},
        {-10, 0, 3.1415926536},
        {10, 10, 0.7853981634},
        {-10, 10, 2.3561944902},
        {-10, -10, 3.926990817},
        {10, -10, 5.4977871438},
        {0, 0, 1.5707963268},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(FontPathChordDirection(5, 5, 5 + c.dx, 5 + c.dy), c.expect, 1e-6)
            << c.dx << "," << c.dy;
}

TEST_F(TextPath, ManySegmentsLayOutAlongThePath) {
    // 400 segments: far more than a record sized in 16 bits could hold.
    std::vector<POINT> pts = straightChain(400, 30);
    FontPathPoints list{400, 0.0, pts.data()};
    FontPathRecord* r = FontPathCreate(m_port, &list);
    ASSERT_NE(r, nullptr);
    EXPECT_NEAR(FontPathLength(r), 12000, 1);
    EXPECT_EQ(FontPathBounds(r, 40).right, 11999); // the last sample is t = 0.98

    ASSERT_EQ(FontSelect(m_port, "Liberation Sans", 480, 0, 0), 1);
    std::u16string t = u16("Characters laid out over four hundred segments");
    std::vector<SHORT> widths(t.size());
    GPSetTextPos(m_port, POINT{0, 0});
    GPGetCharWidths(m_port, t.data(), WORD(t.size()), widths.data());
    GPSetTextPos(m_port, POINT{0, 0});
    std::vector<FontPathLayoutEntry> out(t.size());
    ASSERT_EQ(FontPathLayout(m_port, t.data(), WORD(t.size()), r, 0, out.data()), 1);
    int32_t x = 0;
    for (size_t j = 0; j < t.size(); ++j) {
        EXPECT_NEAR(out[j].x, x, 1) << j;
        EXPECT_EQ(out[j].y, 0);
        EXPECT_NEAR(out[j].direction, 0.0, 1e-9);
        x += widths[j];
    }
    // The path text is one advance: the pending advance reaches its end.
    EXPECT_NEAR(GPGetTextAdvance(m_port), x, 1);
    FontPathFree(m_port, r);
}

TEST_F(TextPath, TextGoesAroundThePathButTheLastCharacterEndsAtItsEnd) {
    std::vector<POINT> pts = straightChain(1, 300, 100, 500);
    FontPathPoints list{1, 0.0, pts.data()};
    FontPathRecord* r = FontPathCreate(m_port, &list);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(FontSelect(m_port, "Liberation Mono", 240, 0, 0), 1);
    GPSetTextPos(m_port, POINT{0, 0});
    GPMeasureTextW(m_port, u"M", 1);
    int32_t w = GPGetTextAdvance(m_port); // every character of the face
    ASSERT_GT(w, 20);
    int fit = 300 / w;
    auto layout = [&](int n, SHORT slack, double factor) {
        list.startFactor = factor;
        std::u16string t(size_t(n), u'M');
        std::vector<FontPathLayoutEntry> out(t.size());
        GPSetTextPos(m_port, POINT{0, 0});
        EXPECT_EQ(FontPathLayout(m_port, t.data(), WORD(n), r, slack, out.data()), 1);
        return out;
    };
    // One character more than fits, overshooting by less than its advance:
    // it ends at the path end and keeps the path's direction.
    std::vector<FontPathLayoutEntry> one = layout(fit + 1, 0, 0);
    EXPECT_NEAR(one.back().direction, 0.0, 1e-9);
    EXPECT_EQ(one.back().x, 100 + fit * w);
    // Two more: the one before the last wraps to the path start.
    std::vector<FontPathLayoutEntry> two = layout(fit + 2, 0, 0);
    EXPECT_NEAR(two[size_t(fit)].direction, 3.1415926536, 1e-6); // chord back to the start
    EXPECT_LT(two.back().x, 100 + w);
    // Slack times the start factor moves the first character.
    std::vector<FontPathLayoutEntry> slid = layout(1, 100, 0.5);
    EXPECT_EQ(slid[0].x, 150);
    FontPathFree(m_port, r);
}

TEST_F(TextPath, DrawingTurnsEachCharacter) {
    // A quarter circle from the bottom right up to the top left.
    POINT pts[] = {{3600, 200}, {3600, 1200}, {2800, 1800}, {1800, 1800}};
    FontPathPoints list{1, 0.0, pts};
    FontPathRecord* r = FontPathCreate(m_port, &list);
    ASSERT_NE(r, nullptr);
    FontPathLength(r);
    ASSERT_EQ(FontSelect(m_port, "Liberation Sans", 240, FONT_STYLE_UNDERLINE, 0), 1);
    FontCacheEntry* underlined = ts()->cache;
    std::u16string t = u16("Up and over");
    std::vector<FontPathLayoutEntry> laid(t.size());
    GPSetTextPos(m_port, POINT{0, 0});
    ASSERT_EQ(FontPathLayout(m_port, t.data(), WORD(t.size()), r, 0, laid.data()), 1);
    int32_t layoutAdvance = GPGetTextAdvance(m_port);
    GPSetTextPos(m_port, POINT{0, 0});
    EXPECT_EQ(FontPathTextOut(m_port, t.data(), WORD(t.size()), r, 0), 0);
    RECT box = ink();
    ASSERT_GE(box.right, 0);
    EXPECT_GT(box.bottom - box.top, px(600)); // it climbs with the curve
    // The angle is left at the last character's direction; the advance is
    // the layout's.
    EXPECT_EQ(GPGetTextAngle(m_port), SHORT(int32_t(laid.back().direction * 1800 / 3.1415926536)));
    EXPECT_EQ(GPGetTextAdvance(m_port), layoutAdvance);
    POINT p{};
    GPGetTextPos(m_port, &p);
    EXPECT_EQ(p.x, 0);
    // The underlined entry keeps its style; path text used one without.
    EXPECT_EQ(underlined->style, FONT_STYLE_UNDERLINE);
    EXPECT_EQ(ts()->cache->style, 0);
    GPSetTextAngle(m_port, 0);
    FontPathFree(m_port, r);
}

TEST_F(TextPath, SpacesAdvanceButDrawNothing) {
    std::vector<POINT> pts = straightChain(4, 1000, 200, 600);
    FontPathPoints list{4, 0.0, pts.data()};
    FontPathRecord* r = FontPathCreate(m_port, &list);
    ASSERT_NE(r, nullptr);
    FontPathLength(r);
    ASSERT_EQ(FontSelect(m_port, "Liberation Sans", 240, 0, 0), 1);
    std::u16string spaces = u16("      ");
    GPSetTextPos(m_port, POINT{0, 0});
    FontPathTextOut(m_port, spaces.data(), WORD(spaces.size()), r, 0);
    EXPECT_EQ(ink().right, -1);
    EXPECT_GT(GPGetTextAdvance(m_port), 0);
    FontPathFree(m_port, r);
}

TEST_F(TextPath, RefusesWhatItCannotUse) {
    EXPECT_EQ(FontPathCreate(m_port, nullptr), nullptr);
    FontPathPoints empty{0, 0.0, nullptr};
    EXPECT_EQ(FontPathCreate(m_port, &empty), nullptr);
    EXPECT_EQ(FontPathLengthPts(&empty), 0);
    RECT b{1, 1, 1, 1};
    EXPECT_EQ(FontPathBoundsPts(&empty, 10, &b), 1);
    EXPECT_EQ(b.right, 0);
    EXPECT_EQ(FontPathLength(nullptr), 0);
    EXPECT_EQ(FontPathLayout(m_port, u"a", 1, nullptr, 0, nullptr), 0);
}

} // namespace
