// Window/viewport mapping: round trips through LPtoDP and DPtoLP, the
// y-up object world with negative extents, isotropic adjustment, and
// drawing that lands where the mapping says.
#include "platform/gdi/canvas_fixture.h"
#include "platform/gdi/device_context.h"
#include "platform/gdi/smooth_edges.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

using gditest::Canvas;
using gditest::rectString;

namespace {

// A window and a viewport under MM_ANISOTROPIC.
struct Anisotropic {
    POINT wOrg;
    SIZE wExt;
    POINT vOrg;
    SIZE vExt;
    // The mode goes first: under MM_TEXT and the other fixed modes, extent calls leave the extents
    // alone, so setting them before the mode would lose them.
    void apply(HDC dc) const {
        SetMapMode(dc, MM_ANISOTROPIC);
        SetWindowOrgEx(dc, wOrg.x, wOrg.y, nullptr);
        SetWindowExtEx(dc, wExt.cx, wExt.cy, nullptr);
        SetViewportOrgEx(dc, vOrg.x, vOrg.y, nullptr);
        SetViewportExtEx(dc, vExt.cx, vExt.cy, nullptr);
    }
};

// Going DP -> LP loses at most half a logical unit. In the 254-to-96 case a unit is 0.378 pixel,
// so the loss is at most 0.19 pixel and LPtoDP rounds back to the starting pixel. A case with
// units larger than a pixel would break the test.
TEST(Mapping, RoundTripsUnderAnisotropicMappings) {
    const Anisotropic cases[] = {
        {{0, 0}, {1, 1}, {0, 0}, {1, 1}},
        {{100, 50}, {1000, 1000}, {10, 20}, {500, 500}},
        {{0, 0}, {640, 480}, {0, 480}, {640, -480}}, // y up from the bottom-left
        {{-30, 70}, {200, -300}, {5, 5}, {-100, 150}},
        {{0, 0}, {254, 254}, {0, 0}, {96, 96}},
    };
    Canvas cv(8, 8);
    HDC dc = cv.dc();
    for (const Anisotropic& c : cases) {
        c.apply(dc);
        // Device points survive DP -> LP -> DP whenever a logical unit is
        // no larger than a pixel.
        for (POINT d : {POINT{0, 0}, POINT{7, 3}, POINT{-120, 333}, POINT{1919, 1079}}) {
            // Both calls map in place, so the work is done on a copy and d stays as the expected
            // value.
            POINT p = d;
            DPtoLP(dc, &p, 1);
            LPtoDP(dc, &p, 1);
            EXPECT_EQ(p.x, d.x);
            EXPECT_EQ(p.y, d.y);
        }
        POINT o = c.wOrg;
        LPtoDP(dc, &o, 1);
        EXPECT_EQ(o.x, c.vOrg.x) << "the window origin maps to the viewport origin";
        EXPECT_EQ(o.y, c.vOrg.y);
    }
}

// A point array is mapped in one pass: each point must come out as the
// mapping formula says, rounded half up (floor(v + 0.5), also below zero)
// and held within +-2^29.
TEST(Mapping, PointArraysRoundHalfUpAndClampLikeTheFormula) {
    // The extents are applied only for MM_ANISOTROPIC. In the MM_TEXT and MM_LOMETRIC rows they
    // merely fill the table.
    struct Case {
        int mode;
        POINT wOrg;
        SIZE wExt;
        POINT vOrg;
        SIZE vExt;
    } cases[] = {
        {MM_TEXT, {0, 0}, {1, 1}, {0, 0}, {1, 1}},
        {MM_TEXT, {-7, 3}, {1, 1}, {20, -11}, {1, 1}},
        {MM_ANISOTROPIC, {0, 0}, {2, 2}, {0, 0}, {1, 1}},       // every odd x lands on .5
        {MM_ANISOTROPIC, {3, -5}, {2, -4}, {1, 9}, {-1, 2}},    // halves on flipped axes
        {MM_ANISOTROPIC, {100, 50}, {1000, 1000}, {10, 20}, {333, -777}},
        {MM_ANISOTROPIC, {0, 0}, {1, 1}, {0, 0}, {100000, -100000}}, // far past the clamp
        {MM_LOMETRIC, {0, 0}, {1, 1}, {5, 5}, {1, 1}},
    };
    std::vector<POINT> points;
    // Small odd values give halves when the scale is 1/2, and 65535 and -65537 lie outside the
    // 16-bit range. Negating y tests both signs in each point.
    for (int v : {0, 1, -1, 2, -2, 3, -3, 5, -5, 7, -7, 1001, -1001, 65535, -65537})
        points.push_back(POINT{v, -v});
    // A fixed seed and wrapping unsigned arithmetic give the same points on every run.
    unsigned seed = 12345;
    for (int i = 0; i < 200; ++i) {
        seed = seed * 1103515245u + 12345u;
        // The shift leaves 24 bits, so the int is never negative and the remainder is 0 to 40000.
        // Subtracting 20000 centres the range on zero.
        int x = int(seed >> 8) % 40001 - 20000;
        seed = seed * 1103515245u + 12345u;
        int y = int(seed >> 8) % 40001 - 20000;
        points.push_back(POINT{x, y});
    }
    Canvas cv(8, 8);
    HDC dc = cv.dc();
    for (const Case& c : cases) {
        SetMapMode(dc, c.mode);
        if (c.mode == MM_ANISOTROPIC) {
            SetWindowExtEx(dc, c.wExt.cx, c.wExt.cy, nullptr);
            SetViewportExtEx(dc, c.vExt.cx, c.vExt.cy, nullptr);
        }
        // Both origins are set in each case because the DC is shared and would otherwise keep
        // those of the case before.
        SetWindowOrgEx(dc, c.wOrg.x, c.wOrg.y, nullptr);
        SetViewportOrgEx(dc, c.vOrg.x, c.vOrg.y, nullptr);
        POINT wo, vo;
        SIZE we, ve;
        // The expected values come from what the DC reports, not from the table, since MM_LOMETRIC
        // brings its own extents.
        GetWindowOrgEx(dc, &wo);
        GetViewportOrgEx(dc, &vo);
        GetWindowExtEx(dc, &we);
        GetViewportExtEx(dc, &ve);
        const double sx = c.mode == MM_TEXT ? 1.0 : double(ve.cx) / we.cx;
        const double sy = c.mode == MM_TEXT ? 1.0 : double(ve.cy) / we.cy;
        // Adding 0.5 and flooring sends 2.5 to 3 but -2.5 to -2, where lround would give -3. The
        // clamp comes first: 65535 at scale 100000 is 6553500000 and must come out as 536870912.
        auto expect = [](double v) {
            const double limit = double(1 << 29);
            return LONG(std::floor(std::clamp(v, -limit, limit) + 0.5));
        };
        std::vector<POINT> mapped = points;
        ASSERT_TRUE(LPtoDP(dc, mapped.data(), int(mapped.size())));
        for (size_t i = 0; i < points.size(); ++i) {
            // The order matters: take off the window origin, scale, then add the viewport origin.
            // Only the sum is rounded, so no error builds up between the steps.
            const double x = (double(points[i].x) - wo.x) * sx + vo.x;
            const double y = (double(points[i].y) - wo.y) * sy + vo.y;
            ASSERT_EQ(mapped[i].x, expect(x)) << c.mode << " point " << points[i].x;
            ASSERT_EQ(mapped[i].y, expect(y)) << c.mode << " point " << points[i].y;
        }
    }
}

// Smoothed figures map a point array unrounded, the mapping taken once,
// and round each coordinate to sample units: every value must be the one
// point-by-point mapping and std::lround give, halves and clamps included.
TEST(Mapping, SamplePointsAreTheMappedValuesRoundedAsLround) {
    // 0.49999999999999994 is the largest double below one half. Adding 0.5 to it rounds up to 1.0,
    // so a plain floor(v + 0.5) would give 1 where lround gives 0.
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> values = {0.0, -0.0, 0.5, -0.5, 1.5, -1.5, 2.5, -2.5, 0.49999999999999994,
                                  -0.49999999999999994, 1234.5000000000002, -7.4999999999999991,
                                  999999999.5, -999999999.5, 1e9, -1e9, 1e12, -1e12, inf, -inf,
                                  std::numeric_limits<double>::quiet_NaN()};
    std::mt19937 rng(28);
    for (int i = 0; i < 20000; ++i) {
        // Eighths are exact in binary, so a numerator such as 12 gives exactly 1.5 and tests a
        // true half rather than a value near one.
        const int eighths = std::uniform_int_distribution<int>(-80000, 80000)(rng);
        values.push_back(eighths / 8.0); // mappings put many points on halves
        // The range runs to twice the 1e9 limit, so many of these values are clamped on either
        // side.
        values.push_back(std::uniform_real_distribution<double>(-2e9, 2e9)(rng));
    }
    for (double v : values)
        ASSERT_EQ(platform::gdi::roundToSample(v), LONG(std::lround(std::clamp(v, -1e9, 1e9)))) << v;

    Canvas cv(8, 8);
    HDC dc = cv.dc();
    platform::gdi::DeviceContext* d = platform::gdi::DeviceContext::fromHandle(dc);
    ASSERT_NE(d, nullptr);
    std::vector<POINT> points;
    for (int i = 0; i < 300; ++i)
        points.push_back(POINT{std::uniform_int_distribution<int>(-70000, 70000)(rng),
                               std::uniform_int_distribution<int>(-70000, 70000)(rng)});
    // These cases cover the identity, flipped axes with halves, and scales such as 0.333 that have
    // no exact binary form, where a different order of operations could change the last bit.
    const Anisotropic cases[] = {
        {{0, 0}, {1, 1}, {0, 0}, {1, 1}},
        {{3, -5}, {2, -4}, {1, 9}, {-1, 2}},
        {{100, 50}, {1000, 1000}, {10, 20}, {333, -777}},
        {{-30, 70}, {254, -300}, {5, 5}, {-96, 150}},
    };
    for (const Anisotropic& c : cases) {
        c.apply(dc);
        // The array overload writes x at 2 * i and y at 2 * i + 1, so the buffer needs two doubles
        // for each point.
        std::vector<double> xy(2 * points.size());
        d->toDevice(points.data(), xy.data(), points.size());
        for (size_t i = 0; i < points.size(); ++i) {
            double x = points[i].x, y = points[i].y;
            d->toDevice(x, y);
            // Comparing bits is stricter than ==, which would let 0.0 pass for -0.0. The array
            // path must give the very same double as the single-point overload.
            ASSERT_EQ(std::bit_cast<uint64_t>(xy[2 * i]), std::bit_cast<uint64_t>(x)) << i;
            ASSERT_EQ(std::bit_cast<uint64_t>(xy[2 * i + 1]), std::bit_cast<uint64_t>(y)) << i;
        }
    }
}

// With the viewport origin at 30 and a negative y extent, device y is 30 minus logical y, so
// logical 5 lands on 25.
TEST(Mapping, YUpWorldDrawsFromTheBottomLeft) {
    Canvas cv(40, 30);
    HDC dc = cv.dc();
    SetMapMode(dc, MM_ANISOTROPIC);
    SetWindowExtEx(dc, 40, 30, nullptr);
    SetViewportExtEx(dc, 40, -30, nullptr);
    SetViewportOrgEx(dc, 0, 30, nullptr);
    POINT p{10, 5};
    LPtoDP(dc, &p, 1);
    EXPECT_EQ(p.y, 25);
    // A rectangle of the object world (top above bottom) fills upward.
    SelectObject(dc, GetStockObject(NULL_PEN));
    SelectObject(dc, GetStockObject(BLACK_BRUSH));
    // Logical top 20 maps to device 10 and bottom 5 to device 25, which gives the box checked
    // below.
    Rectangle(dc, 10, 20, 20, 5);
    RECT box;
    cv.count(RGB(255, 255, 255), &box);
    EXPECT_EQ(rectString(box), "{10,10,20,25}");
    // GetClipBox answers in logical units with the world's orientation.
    RECT clip;
    GetClipBox(dc, &clip);
    EXPECT_EQ(rectString(clip), "{0,30,40,0}");
    // Put back the pen and brush a new DC starts with, so the canvas is left as it was found.
    SelectObject(dc, GetStockObject(BLACK_PEN));
    SelectObject(dc, GetStockObject(WHITE_BRUSH));
}

TEST(Mapping, IsotropicKeepsAspectAndFixedModesIgnoreExtents) {
    Canvas cv(8, 8);
    HDC dc = cv.dc();
    SetMapMode(dc, MM_ISOTROPIC);
    SetWindowExtEx(dc, 100, 100, nullptr);
    // The scales asked for are 4 across and 2 down. The smaller one wins, so the width becomes 100
    // * 2 = 200 and the height keeps its minus sign.
    SetViewportExtEx(dc, 400, -200, nullptr);
    SIZE v;
    GetViewportExtEx(dc, &v);
    EXPECT_EQ(v.cx, 200) << "the larger scale shrinks to the smaller";
    EXPECT_EQ(v.cy, -200);

    SetMapMode(dc, MM_TEXT);
    // The call reports success though MM_TEXT leaves the extent at 1.
    EXPECT_TRUE(SetWindowExtEx(dc, 5, 5, nullptr));
    SIZE w;
    GetWindowExtEx(dc, &w);
    EXPECT_EQ(w.cx, 1) << "MM_TEXT keeps 1:1";
    SetMapMode(dc, MM_LOMETRIC);
    POINT p{100, 100}; // 10 mm right, 10 mm up
    LPtoDP(dc, &p, 1);
    int dpi = GetDeviceCaps(dc, LOGPIXELSX);
    EXPECT_NEAR(p.x, 10 * dpi / 25.4, 1.5);
    EXPECT_LT(p.y, 0) << "fixed modes grow upward";
    // Zero means failure here, as a valid call returns the mode that was set before.
    EXPECT_EQ(SetMapMode(dc, 99), 0);
}

TEST(Mapping, OffsetsScalesAndBrushOrigin) {
    Canvas cv(8, 8);
    HDC dc = cv.dc();
    SetMapMode(dc, MM_ANISOTROPIC);
    SetWindowExtEx(dc, 10, 10, nullptr);
    SetViewportExtEx(dc, 20, 20, nullptr);
    POINT old;
    OffsetWindowOrgEx(dc, 5, 5, &old);
    OffsetViewportOrgEx(dc, 3, -3, nullptr);
    // The arguments are numerator and denominator for x, then for y: 20 * 3 / 2 = 30 and 20 * 1 /
    // 2 = 10. Against the window extent of 10 the scales are 3 and 1.
    ScaleViewportExtEx(dc, 3, 2, 1, 2, nullptr);
    SIZE v;
    GetViewportExtEx(dc, &v);
    EXPECT_EQ(v.cx, 30);
    EXPECT_EQ(v.cy, 10);
    POINT p{15, 15};
    // The window origin is 5, so x is (15 - 5) * 3 + 3 = 33 and y is (15 - 5) * 1 - 3 = 7.
    LPtoDP(dc, &p, 1);
    EXPECT_EQ(p.x, 3 + 30);
    EXPECT_EQ(p.y, -3 + 10);
    // The zero is the x denominator, so the call must fail rather than divide by it.
    EXPECT_FALSE(ScaleWindowExtEx(dc, 1, 0, 1, 1, nullptr));
    SetBrushOrgEx(dc, 3, 4, nullptr);
    POINT org;
    GetBrushOrgEx(dc, &org);
    EXPECT_EQ(org.x, 3);
    EXPECT_EQ(org.y, 4);
}

} // namespace

namespace {

// Whichever way up it comes, the rectangle covers device rows 5 to 15, since y is 20 minus the
// logical value: 10 by 10, or 100 pixels.
TEST(Mapping, RectangleCallsOrderCornersInDeviceSpace) {
    // In the y-up world a rectangle may come either way up; both fill the
    // same pixels.
    for (bool upward : {true, false}) {
        Canvas cv(20, 20);
        HDC dc = cv.dc();
        SetMapMode(dc, MM_ANISOTROPIC);
        SetWindowExtEx(dc, 20, 20, nullptr);
        SetViewportExtEx(dc, 20, -20, nullptr);
        SetViewportOrgEx(dc, 0, 20, nullptr);
        RECT r = upward ? RECT{2, 15, 12, 5} : RECT{2, 5, 12, 15};
        FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        RECT box;
        EXPECT_EQ(cv.count(RGB(255, 255, 255), &box), 100);
        EXPECT_EQ(rectString(box), "{2,5,12,15}");
        // Wipe the filled square first, or the count would include it. A one-pixel frame of a 10
        // by 10 box has 4 * 10 - 4 = 36 pixels.
        cv.clear(RGB(255, 255, 255));
        FrameRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        EXPECT_EQ(cv.count(RGB(255, 255, 255)), 36);
    }
}

} // namespace
