// Scan conversion against a brute-force test of every pixel centre: the
// rows a polygon covers must be exactly those whose centres lie inside it
// under its fill rule, however its edges start and end between rows.
#include "platform/gdi/rasterizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <tuple>
#include <vector>

namespace {

using platform::gdi::PointF;

// Pixel centres inside: the crossings of the centre's row at or left of
// the centre decide, with edges holding their top row and not their bottom.
std::set<std::pair<int, int>> bruteForce(const std::vector<PointF>& pts, const std::vector<int>& counts,
                                         int fillMode, int w, int h) {
    std::set<std::pair<int, int>> inside;
    for (int y = 0; y < h; ++y) {
        double yc = y + 0.5;
        for (int x = 0; x < w; ++x) {
            double xc = x + 0.5;
            int winding = 0, crossings = 0;
            size_t base = 0;
            for (int n : counts) {
                for (int i = 0; i < n; ++i) {
                    PointF a = pts[base + i], b = pts[base + (i + 1) % n];
                    if (a.y == b.y)
                        continue;
                    int dir = a.y < b.y ? 1 : -1;
                    if (dir < 0)
                        std::swap(a, b);
                    if (yc < a.y || yc >= b.y)
                        continue;
                    double t = (yc - a.y) / (b.y - a.y);
                    if (a.x + t * (b.x - a.x) <= xc) {
                        winding += dir;
                        ++crossings;
                    }
                }
                base += size_t(n);
            }
            if (fillMode == WINDING ? winding != 0 : (crossings & 1) != 0)
                inside.insert({x, y});
        }
    }
    return inside;
}

TEST(Rasterizer, PolygonsCoverExactlyThePixelCentresInsideThem) {
    struct Case {
        const char* name;
        std::vector<PointF> points;
        std::vector<int> counts;
        int fillMode;
    } cases[] = {
        // Vertical edges that begin and end on different rows.
        {"staircase", {{1, 1}, {6, 1}, {6, 5}, {11, 5}, {11, 9}, {16, 9}, {16, 19}, {1, 19}}, {8}, ALTERNATE},
        {"rectangular ring",
         {{2, 2}, {28, 2}, {28, 20}, {2, 20}, {2, 2}, {8, 6}, {22, 6}, {22, 14}, {8, 14}, {8, 6}},
         {10},
         ALTERNATE},
        {"nested rings, winding", {{1, 1}, {29, 1}, {29, 21}, {1, 21}, {6, 5}, {24, 5}, {24, 17}, {6, 17}},
         {4, 4}, WINDING},
        {"comb", {{1, 1}, {4, 1}, {4, 12}, {7, 12}, {7, 1}, {10, 1}, {10, 15}, {13, 15}, {13, 3}, {16, 3},
                  {16, 20}, {1, 20}}, {12}, ALTERNATE},
        // Half-pixel corners, slanted and vertical edges together.
        {"mixed", {{2.5, 1.5}, {20, 1.5}, {20, 10.5}, {26, 18}, {2.5, 18}}, {5}, ALTERNATE},
        {"star, winding", {{15, 0}, {24, 22}, {0, 8}, {30, 8}, {6, 22}}, {5}, WINDING},
        {"star, alternate", {{15, 0}, {24, 22}, {0, 8}, {30, 8}, {6, 22}}, {5}, ALTERNATE},
    };
    const int w = 32, h = 24;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::set<std::pair<int, int>> got;
        int overlaps = 0;
        platform::gdi::scanPolygons(c.points, c.counts, c.fillMode, 0, h, [&](int y, int x0, int x1) {
            for (int x = x0; x < x1; ++x)
                overlaps += got.insert({x, y}).second ? 0 : 1;
        });
        EXPECT_EQ(overlaps, 0) << "a pixel given twice";
        EXPECT_EQ(got, bruteForce(c.points, c.counts, c.fillMode, w, h));
    }
}

TEST(Rasterizer, RowLimitsCutTheFigure) {
    std::vector<PointF> square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    std::vector<int> counts{4};
    std::vector<std::tuple<int, int, int>> rows;
    platform::gdi::scanPolygons(square, counts, ALTERNATE, 3, 6,
                                [&](int y, int x0, int x1) { rows.emplace_back(y, x0, x1); });
    EXPECT_EQ(rows, (std::vector<std::tuple<int, int, int>>{{3, 0, 10}, {4, 0, 10}, {5, 0, 10}}));
}

// Convex rings give the spans of the full scan, row for row, within the row
// limits: corners on and between pixel centres, flat and upright sides,
// either turn. Rings some row crosses more than twice are refused.
TEST(Rasterizer, ConvexRingsGiveTheSpansOfTheFullScan) {
    using Rows = std::vector<std::tuple<int, int, int>>;
    std::mt19937 rng(2028);
    auto in = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    int compared = 0;
    for (int trial = 0; trial < 2000; ++trial) {
        // Points round an ellipse in order: convex. Some snapped to halves
        // and whole pixels, so that sides run flat, upright or on centres.
        const int n = 3 + trial % 6;
        const double cx = in(-5, 40), cy = in(-5, 30), rx = in(0.3, 25), ry = in(0.3, 25);
        std::vector<double> angles;
        for (int i = 0; i < n; ++i)
            angles.push_back(in(0, 6.283185307179586));
        std::sort(angles.begin(), angles.end());
        if (trial % 2)
            std::reverse(angles.begin(), angles.end());
        std::vector<PointF> ring;
        for (double a : angles) {
            PointF p{cx + rx * std::cos(a), cy + ry * std::sin(a)};
            if (trial % 3 == 1)
                p = {std::round(p.x * 2) / 2, std::round(p.y * 2) / 2};
            else if (trial % 3 == 2)
                p = {std::round(p.x), std::round(p.y)};
            ring.push_back(p);
        }
        const int yMin = trial % 5 ? -100 : int(cy), yMax = trial % 7 ? 100 : int(cy) + 3;
        for (int mode : {ALTERNATE, WINDING}) {
            Rows full, convex;
            const std::vector<int> counts{n};
            platform::gdi::scanPolygons(ring, counts, mode, yMin, yMax,
                                        [&](int y, int x0, int x1) { full.emplace_back(y, x0, x1); });
            const bool taken = platform::gdi::scanConvexRing(
                ring, yMin, yMax, [&](int y, int x0, int x1) { convex.emplace_back(y, x0, x1); });
            ASSERT_TRUE(taken) << "trial " << trial;
            ASSERT_EQ(convex, full) << "trial " << trial;
            compared += !full.empty();
        }
    }
    EXPECT_GT(compared, 3000);
    // A chevron's rows below its notch cross four sides.
    const std::vector<PointF> chevron{{0, 0}, {10, 8}, {20, 0}, {20, 6}, {10, 14}, {0, 6}};
    EXPECT_FALSE(platform::gdi::scanConvexRing(chevron, 0, 20, [](int, int, int) {}));
}

} // namespace

namespace {

using platform::gdi::traceLine;

// Pixel k of the line from p0 to p1: k steps along the longer axis, the
// other coordinate the exact one rounded, halves upward.
POINT linePixel(POINT p0, POINT p1, long long k) {
    long long dx = (long long)p1.x - p0.x, dy = (long long)p1.y - p0.y;
    bool xMajor = std::llabs(dx) >= std::llabs(dy);
    long long major = xMajor ? std::llabs(dx) : std::llabs(dy);
    long long minorD = xMajor ? dy : dx;
    __int128 num = __int128(2) * k * minorD + major, den = 2 * major;
    __int128 q = num / den;
    if (num % den != 0 && num < 0)
        --q;
    long long along = (xMajor ? p0.x : p0.y) + ((xMajor ? dx : dy) > 0 ? k : -k);
    long long across = (xMajor ? p0.y : p0.x) + (long long)q;
    return xMajor ? POINT{LONG(along), LONG(across)} : POINT{LONG(across), LONG(along)};
}

bool inside(POINT p, const RECT& r) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

} // namespace

// A line cut by a limit visits exactly the pixels of the whole line that lie
// inside it, at the same indices, and no others, however long the line is.
TEST(Rasterizer, LinesVisitOnlyTheirPixelsInsideTheLimit) {
    const RECT box{10, 20, 70, 60};
    struct Case {
        POINT p0, p1;
    } cases[] = {
        {{0, 0}, {100, 80}},
        {{100, 80}, {0, 0}},
        {{0, 70}, {90, 10}},
        {{40, 0}, {45, 100}},
        {{45, 100}, {40, 0}},
        {{0, 40}, {100, 40}},
        {{5, 5}, {7, 90}},
        {{200, 200}, {300, 300}},
        {{30, 30}, {50, 50}},
        {{-2000000000, -1999999999}, {2000000000, 2000000000}},
        {{2000000000, 40}, {-2000000000, 41}},
        {{40, 2000000000}, {41, -2000000000}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<POINT, long long>> seen;
        traceLine(c.p0, c.p1, box, [&](int x, int y, long long k) { seen.push_back({{x, y}, k}); });
        auto ctx = [&] {
            return ::testing::Message()
                   << c.p0.x << "," << c.p0.y << " to " << c.p1.x << "," << c.p1.y;
        };
        for (size_t i = 0; i < seen.size(); ++i) {
            const auto& [p, k] = seen[i];
            POINT exact = linePixel(c.p0, c.p1, k);
            EXPECT_TRUE(inside(p, box)) << ctx();
            EXPECT_EQ(p.x, exact.x) << ctx() << " pixel " << k;
            EXPECT_EQ(p.y, exact.y) << ctx() << " pixel " << k;
            if (i > 0) {
                EXPECT_EQ(k, seen[i - 1].second + 1) << ctx();
            }
        }
        long long length = std::max(std::llabs((long long)c.p1.x - c.p0.x),
                                    std::llabs((long long)c.p1.y - c.p0.y));
        if (length <= 1000) {
            // Short lines: every pixel of the whole line inside the box was seen.
            size_t expected = 0;
            for (long long k = 0; k < length; ++k)
                expected += inside(linePixel(c.p0, c.p1, k), box);
            EXPECT_EQ(seen.size(), expected) << ctx();
        } else {
            // Long ones: the pixels either side of the visited run lie outside.
            ASSERT_FALSE(seen.empty()) << ctx();
            long long first = seen.front().second, last = seen.back().second;
            if (first > 0) {
                EXPECT_FALSE(inside(linePixel(c.p0, c.p1, first - 1), box)) << ctx();
            }
            if (last + 1 < length) {
                EXPECT_FALSE(inside(linePixel(c.p0, c.p1, last + 1), box)) << ctx();
            }
        }
    }
}
