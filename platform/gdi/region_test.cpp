// Regions: creation from shapes, every combination mode, queries, and
// painting regions into a DC.
#include "platform/gdi/canvas_fixture.h"
#include "platform/gdi/rasterizer.h"
#include "platform/gdi/region.h"

#include <cmath>
#include <random>
#include <vector>

using gditest::Canvas;
using gditest::rectString;

namespace {

// Counts by asking PtInRegion for each point of [0, w) x [0, h), so a caller must choose w and h
// that cover the region; pixels outside that window, negative ones included, are missed.
long pixelsIn(HRGN rgn, int w, int h) {
    long n = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            n += PtInRegion(rgn, x, y) != 0;
    return n;
}

TEST(Region, CombineModes) {
    // Two overlapping 10x10 squares sharing a 5x5 corner.
    struct Case {
        int mode;
        // Each square has 100 pixels and they share 25: OR gives 100 + 100 - 25 = 175, XOR drops
        // the shared part again for 150, DIFF leaves 100 - 25 = 75, and COPY takes the first
        // square alone.
        long pixels;
        int kind;
    } cases[] = {{RGN_AND, 25, SIMPLEREGION},
                 {RGN_OR, 175, COMPLEXREGION},
                 {RGN_XOR, 150, COMPLEXREGION},
                 {RGN_DIFF, 75, COMPLEXREGION},
                 {RGN_COPY, 100, SIMPLEREGION}};
    HRGN a = CreateRectRgn(0, 0, 10, 10), b = CreateRectRgn(5, 5, 15, 15);
    for (const Case& c : cases) {
        // CombineRgn writes into an existing region, so each mode gets a fresh empty one and
        // cannot pass on an earlier result.
        HRGN d = CreateRectRgn(0, 0, 0, 0);
        EXPECT_EQ(CombineRgn(d, a, b, c.mode), c.kind) << c.mode;
        EXPECT_EQ(pixelsIn(d, 20, 20), c.pixels) << c.mode;
        DeleteObject(d);
    }
    HRGN empty = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(CombineRgn(empty, a, a, RGN_DIFF), NULLREGION);
    // A mode that needs two sources fails without the second, and so does a number that is no
    // mode.
    EXPECT_EQ(CombineRgn(empty, a, nullptr, RGN_AND), ERROR);
    EXPECT_EQ(CombineRgn(empty, a, b, 42), ERROR);
    DeleteObject(a);
    DeleteObject(b);
    DeleteObject(empty);
}

TEST(Region, ShapesQueriesAndOffsets) {
    HRGN r = CreateRectRgn(10, 10, 2, 4); // corners in any order
    RECT box;
    EXPECT_EQ(GetRgnBox(r, &box), SIMPLEREGION);
    EXPECT_EQ(rectString(box), "{2,4,10,10}");
    EXPECT_TRUE(PtInRegion(r, 2, 4));
    EXPECT_FALSE(PtInRegion(r, 10, 9)) << "right edge is outside";
    RECT probe{9, 9, 20, 20};
    // The probe shares just the pixel (9, 9) with the region, which is enough to count as overlap.
    EXPECT_TRUE(RectInRegion(r, &probe));
    EXPECT_EQ(OffsetRgn(r, -2, -4), SIMPLEREGION);
    GetRgnBox(r, &box);
    EXPECT_EQ(rectString(box), "{0,0,8,6}");
    // Replaces the contents under the same handle; [1, 3) both ways is 2 x 2 = 4 pixels.
    SetRectRgn(r, 1, 1, 3, 3);
    EXPECT_EQ(pixelsIn(r, 5, 5), 4);

    HRGN e = CreateEllipticRgn(0, 0, 20, 10);
    GetRgnBox(e, &box);
    EXPECT_EQ(rectString(box), "{0,0,20,10}");
    EXPECT_FALSE(PtInRegion(e, 0, 0));
    EXPECT_TRUE(PtInRegion(e, 10, 5));
    HRGN rr = CreateRoundRectRgn(0, 0, 20, 10, 6, 6);
    EXPECT_FALSE(PtInRegion(rr, 0, 0));
    EXPECT_TRUE(PtInRegion(rr, 10, 0));
    // Both shapes fill the same 20x10 box, but the rounded rectangle loses only its small corners,
    // so it must cover more.
    EXPECT_GT(pixelsIn(rr, 20, 10), pixelsIn(e, 20, 10));

    // A self-overlapping polygon differs under the two fill modes.
    POINT star[] = {{10, 0}, {16, 19}, {0, 7}, {20, 7}, {4, 19}};
    // The star's outline winds round its centre twice: an even count is outside under ALTERNATE, a
    // nonzero one is inside under WINDING.
    HRGN alt = CreatePolygonRgn(star, 5, ALTERNATE), wind = CreatePolygonRgn(star, 5, WINDING);
    EXPECT_FALSE(PtInRegion(alt, 10, 10)) << "the centre is crossed twice";
    EXPECT_TRUE(PtInRegion(wind, 10, 10));
    EXPECT_FALSE(EqualRgn(alt, wind));
    POINT two[] = {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {10, 0}, {14, 0}, {14, 4}, {10, 4}};
    INT counts[] = {4, 4};
    // The counts split the eight points into two separate 4x4 squares, 16 + 16 = 32 pixels.
    HRGN pp = CreatePolyPolygonRgn(two, counts, 2, ALTERNATE);
    EXPECT_EQ(pixelsIn(pp, 20, 20), 32);
    EXPECT_EQ(CreatePolygonRgn(star, 5, 9), nullptr);
    for (HRGN h : {r, e, rr, alt, wind, pp})
        DeleteObject(h);
    EXPECT_EQ(GetRgnBox(r, &box), ERROR) << "deleted handle";
}

TEST(Region, PaintingRegions) {
    Canvas cv(12, 12);
    HRGN r = CreateRectRgn(2, 2, 10, 10);
    FillRgn(cv.dc(), r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    // The expected numbers count pixels that differ from white: the 8x8 region painted black gives
    // 64, and inverting it brings them all back to white.
    EXPECT_EQ(cv.count(RGB(255, 255, 255)), 64);
    InvertRgn(cv.dc(), r);
    EXPECT_EQ(cv.count(RGB(255, 255, 255)), 0);
    // The frame is 2 wide at the sides and 1 high at top and bottom, so the inside, 4 x 6 pixels
    // from (4, 3), stays white.
    FrameRgn(cv.dc(), r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)), 2, 1);
    EXPECT_EQ(cv.count(RGB(255, 255, 255)), 64 - 4 * 6);
    EXPECT_EQ(cv.at(3, 5), RGB(0, 0, 0));
    EXPECT_EQ(cv.at(4, 5), RGB(255, 255, 255));
    // Region coordinates are logical: a moved window origin moves them.
    cv.clear(RGB(255, 255, 255));
    // Logical (2, 2) now falls on device (0, 0), so the same region paints {0,0,8,8}.
    SetWindowOrgEx(cv.dc(), 2, 2, nullptr);
    FillRgn(cv.dc(), r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    RECT box;
    cv.count(RGB(255, 255, 255), &box);
    EXPECT_EQ(rectString(box), "{0,0,8,8}");
    EXPECT_FALSE(FillRgn(cv.dc(), nullptr, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))));
    DeleteObject(r);
}

} // namespace

namespace {

TEST(Region, ExtremeCoordinatesStaySafe) {
    // The width of this rectangle, 2^32 - 1, does not fit an int, so code that subtracts its edges
    // in 32 bits would overflow.
    HRGN big = CreateRectRgn(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
    EXPECT_TRUE(PtInRegion(big, 0, 0));
    EXPECT_TRUE(PtInRegion(big, 1000000, -1000000));
    HRGN small = CreateRectRgn(0, 0, 10, 10);
    // The destination is also a source here, so its old contents must be used before the result
    // replaces them.
    EXPECT_EQ(CombineRgn(small, small, big, RGN_AND), SIMPLEREGION);
    // Drawing far outside with huge scales neither hangs nor writes.
    Canvas cv(8, 8);
    // The mapping mode comes first because extents can be set only in a scalable mode. One logical
    // unit is then 1000 pixels: the ellipse reaches 2,000,000,000, just inside an int, while the
    // line's ends go far beyond it.
    SetMapMode(cv.dc(), MM_ANISOTROPIC);
    SetWindowExtEx(cv.dc(), 1, 1, nullptr);
    SetViewportExtEx(cv.dc(), 1000, 1000, nullptr);
    Ellipse(cv.dc(), -2000000, -2000000, 2000000, 2000000);
    MoveToEx(cv.dc(), INT32_MIN, 0, nullptr);
    LineTo(cv.dc(), INT32_MAX, 3);
    HPEN wide = CreatePen(PS_SOLID, 1 << 20, RGB(0, 0, 0));
    SelectObject(cv.dc(), wide);
    LineTo(cv.dc(), 0, 0);
    // The wide pen is swapped out first, since a pen still selected into a DC must not be deleted.
    SelectObject(cv.dc(), GetStockObject(BLACK_PEN));
    DeleteObject(wide);
    Canvas src(4, 4, RGB(0, 0, 255));
    SetMapMode(cv.dc(), MM_TEXT);
    // The target runs from -2^28 to 2^28, so each source pixel covers 2^27 pixels a side; the
    // source is one colour, so the check doesn't depend on which of its pixels is sampled.
    EXPECT_TRUE(StretchBlt(cv.dc(), -(1 << 28), -(1 << 28), 1 << 29, 1 << 29, src.dc(), 0, 0, 4, 4,
                           SRCCOPY));
    EXPECT_EQ(cv.at(3, 3), RGB(0, 0, 255));
    FillRgn(cv.dc(), big, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
    EXPECT_EQ(cv.at(7, 7), RGB(128, 128, 128));
    DeleteObject(big);
    DeleteObject(small);
}

} // namespace

namespace {

// The rectangles of a region, in order.
std::vector<RECT> rectsOf(const platform::gdi::RectRegion& r) {
    std::vector<RECT> out;
    for (int i = 0; i < r.rectCount(); ++i)
        out.push_back(r.rect(i));
    return out;
}

// A random outline: convex (points round a centre in order), a star
// that only some rows cross twice, or a thin sliver; points may repeat,
// lie level or sit far off.
std::vector<POINT> randomOutline(std::mt19937& rng) {
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const int kind = pick(0, 3), n = pick(3, 60);
    // Kind 3 is a convex outline a million times larger, with points far past the rows that
    // kRegionRows keeps.
    const double far = kind == 3 ? 1e6 : 1.0;
    const double cx = pick(-50, 150) * far, cy = pick(-50, 150) * far;
    // A radius of 0 flattens the outline to a line or a point, which encloses no area.
    const double rx = pick(0, 90) * far, ry = pick(0, 90) * far;
    std::vector<POINT> p;
    for (int k = 0; k < n; ++k) {
        // The shift of up to 0.3 radians can exceed the step between points (about 0.1 for 60
        // points), so sides may double back.
        const double a = k * 2 * 3.14159265358979 / n + (kind == 2 ? pick(-30, 30) / 100.0 : 0);
        const double s = kind == 1 && k % 2 ? 0.4 : 1.0;
        POINT q{LONG(std::lround(cx + rx * s * std::cos(a))), LONG(std::lround(cy + ry * s * std::sin(a)))};
        if (pick(0, 9) == 0 && !p.empty())
            q.y = p.back().y; // a level side
        p.push_back(q);
        if (pick(0, 14) == 0)
            p.push_back(q); // a repeated point
    }
    // Starting at another vertex leaves the shape unchanged but varies which side comes first,
    // level and repeated ones included.
    std::rotate(p.begin(), p.begin() + pick(0, int(p.size()) - 1), p.end());
    return p;
}

} // namespace

TEST(Region, OutlinesOfOneSpanARowMatchTheGeneralScan) {
    using platform::gdi::PointF;
    using platform::gdi::RectRegion;
    // The fixed seed repeats the same outlines on each run, so a reported trial number can be
    // found again.
    std::mt19937 rng(1414);
    for (int trial = 0; trial < 2000; ++trial) {
        SCOPED_TRACE(testing::Message() << "trial " << trial);
        const std::vector<POINT> p = randomOutline(rng);
        const int fillMode = trial % 2 ? WINDING : ALTERNATE;
        std::vector<PointF> pf;
        for (const POINT& q : p)
            pf.push_back({double(q.x), double(q.y)});
        const int count = int(p.size());
        std::vector<int> spans;
        // The reference scan needs the same row limits as fromPolygons, or far-off outlines would
        // differ merely by where they are cut.
        platform::gdi::scanPolygons(pf, std::span(&count, 1), fillMode,
                                    -platform::gdi::kRegionRows, platform::gdi::kRegionRows,
                                    [&](int y, int x0, int x1) { spans.insert(spans.end(), {y, x0, x1}); });
        const std::vector<RECT> want = rectsOf(RectRegion::fromSpans(spans));
        const std::vector<RECT> got =
            rectsOf(RectRegion::fromPolygons(p, std::span(&count, 1), fillMode));
        // Stops on a size mismatch, so the loop below cannot index past the end of got.
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i)
            ASSERT_TRUE(EqualRect(&got[i], &want[i])) << "rectangle " << i;
    }
}

TEST(Region, KeptBandsAnswerAsTheCairoRegionOfThePixels) {
    // A shape's region keeps its bands until an operation needs cairo's;
    // every answer and every intersection it gives must be cairo's own,
    // rectangle for rectangle.
    using platform::gdi::RectRegion;
    std::mt19937 rng(2718);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto region = [&] {
        // One region in five is a plain rectangle whose corners are drawn independently, so they
        // may be reversed or coincide.
        if (pick(0, 4) == 0)
            return RectRegion(RECT{pick(-60, 200), pick(-60, 200), pick(-60, 200), pick(-60, 200)});
        const std::vector<POINT> p = randomOutline(rng);
        const int count = int(p.size());
        return RectRegion::fromPolygons(p, std::span(&count, 1), ALTERNATE);
    };
    // Calling raw() on a copy makes the cairo region there and leaves the argument's own bands as
    // they were.
    auto viaCairo = [](const RectRegion& r) {
        RectRegion c = r;
        c.raw();
        return c;
    };
    auto same = [](const RectRegion& got, const RectRegion& want) {
        const std::vector<RECT> g = rectsOf(got), w = rectsOf(want);
        const RECT gb = got.box(), wb = want.box();
        bool ok = g.size() == w.size() && got.complexity() == want.complexity() &&
                  got.empty() == want.empty() && EqualRect(&gb, &wb);
        // The sizes are compared first and ok is tested before each step, so neither list is read
        // past its end.
        for (size_t i = 0; ok && i < w.size(); ++i)
            ok = EqualRect(&g[i], &w[i]);
        return ok;
    };
    for (int trial = 0; trial < 1500; ++trial) {
        SCOPED_TRACE(testing::Message() << "trial " << trial);
        const RectRegion a = region(), b = region();
        const RectRegion ca = viaCairo(a), cb = viaCairo(b);
        ASSERT_TRUE(same(a, ca));
        const RECT r{pick(-80, 220), pick(-80, 220), pick(-80, 220), pick(-80, 220)};
        RectRegion kept = a, cairo = ca;
        kept.intersect(r);
        cairo.intersect(r);
        ASSERT_TRUE(same(kept, cairo)) << "with a rectangle";
        // Intersecting changes a region in place, so both start again from the originals. The
        // cairo result made here is also the expected answer for the two mixed cases below.
        kept = a, cairo = ca;
        kept.intersect(b);
        cairo.intersect(cb);
        ASSERT_TRUE(same(kept, cairo)) << "with a region";
        RectRegion mixed = a;
        mixed.intersect(cb);
        ASSERT_TRUE(same(mixed, cairo)) << "with a cairo region";
        mixed = ca;
        mixed.intersect(b);
        ASSERT_TRUE(same(mixed, cairo)) << "a cairo region with kept bands";
        // RGN_AND is left out because the intersections above cover it; k is copied afresh so that
        // each mode starts from a's own form.
        for (int mode : {RGN_OR, RGN_XOR, RGN_DIFF}) {
            RectRegion k = a, c = ca;
            k.combine(b, mode);
            c.combine(cb, mode);
            ASSERT_TRUE(same(k, c)) << "mode " << mode;
        }
        EXPECT_EQ(a.equals(b), ca.equals(cb));
        // Asked both ways round, since the two operands may hold the same pixels in different
        // forms.
        EXPECT_TRUE(a.equals(ca) && ca.equals(a));
        for (int k = 0; k < 40; ++k) {
            const int x = pick(-60, 200), y = pick(-60, 200);
            ASSERT_EQ(a.contains(x, y), ca.contains(x, y)) << x << "," << y;
            // Width and height run from -5 to 30, so some probes are empty or reversed, and both
            // forms must still agree on them.
            const RECT probe{x, y, x + pick(-5, 30), y + pick(-5, 30)};
            ASSERT_EQ(a.overlaps(probe), ca.overlaps(probe)) << rectString(probe);
        }
    }
}
