// Rectangle helpers: empty results come back as all zeros and report
// FALSE; SubtractRect only shortens a side that is covered whole.
#include "platform/gdi/canvas_fixture.h"

using gditest::rectString;

namespace {

TEST(RectApi, IntersectUnionAndSubtract) {
    struct Case {
        RECT a, b;
        const char *inter, *uni, *sub;
    } cases[] = {
        {{0, 0, 10, 10}, {5, 5, 15, 15}, "{5,5,10,10}", "{0,0,15,15}", "{0,0,10,10}"},
        {{0, 0, 10, 10}, {0, 5, 10, 20}, "{0,5,10,10}", "{0,0,10,20}", "{0,0,10,5}"},
        {{0, 0, 10, 10}, {-1, -1, 4, 11}, "{0,0,4,10}", "{-1,-1,10,11}", "{4,0,10,10}"},
        {{0, 0, 10, 10}, {20, 20, 30, 30}, "{0,0,0,0}", "{0,0,30,30}", "{0,0,10,10}"},
        {{0, 0, 10, 10}, {0, 0, 0, 0}, "{0,0,0,0}", "{0,0,10,10}", "{0,0,10,10}"},
        {{0, 0, 10, 10}, {-5, -5, 50, 50}, "{0,0,10,10}", "{-5,-5,50,50}", "{0,0,0,0}"},
    };
    for (const Case& c : cases) {
        RECT r;
        BOOL hit = IntersectRect(&r, &c.a, &c.b);
        EXPECT_EQ(rectString(r), c.inter);
        EXPECT_EQ(hit != 0, std::string(c.inter) != "{0,0,0,0}");
        UnionRect(&r, &c.a, &c.b);
        EXPECT_EQ(rectString(r), c.uni);
        BOOL left = SubtractRect(&r, &c.a, &c.b);
        EXPECT_EQ(rectString(r), c.sub) << rectString(c.b);
        EXPECT_EQ(left != 0, std::string(c.sub) != "{0,0,0,0}");
    }
}

TEST(RectApi, SmallHelpers) {
    RECT r;
    SetRect(&r, 1, 2, 5, 7);
    OffsetRect(&r, 2, -2);
    EXPECT_EQ(rectString(r), "{3,0,7,5}");
    InflateRect(&r, 1, -1);
    EXPECT_EQ(rectString(r), "{2,1,8,4}");
    EXPECT_TRUE(PtInRect(&r, POINT{2, 1}));
    EXPECT_FALSE(PtInRect(&r, POINT{8, 1})) << "right edge is outside";
    RECT c;
    CopyRect(&c, &r);
    EXPECT_TRUE(EqualRect(&c, &r));
    EXPECT_FALSE(IsRectEmpty(&c));
    SetRect(&c, 5, 5, 5, 9);
    EXPECT_TRUE(IsRectEmpty(&c));
    SetRectEmpty(&c);
    EXPECT_EQ(rectString(c), "{0,0,0,0}");
    EXPECT_FALSE(IntersectRect(nullptr, &r, &c));
}

} // namespace
