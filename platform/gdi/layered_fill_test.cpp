// Layered fills give the pixels of the same figures drawn one by one.
#include "platform/gdi/canvas_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

using gditest::Canvas;

namespace {

// The BYTE casts wrap each channel at 256, so index 20 gives red 280, which becomes 24, and
// RGB(24, 60, 68) overall. Red steps by 13, an odd number, so the first 256 indices all get
// different reds. A pixel painted by the wrong figure therefore shows up as a wrong colour when
// two images are compared.
COLORREF band(int i) {
    return RGB(BYTE(20 + i * 13), BYTE(200 - i * 7), BYTE(i * 29));
}

// Circles of falling radius, each band a ring between two of them as
// graduated fills draw them, then rectangles by PatBlt and FillRect.
void stack(HDC dc) {
    // A figure with an outline is not collected, so the pen goes first. Each figure set here does
    // the same before it draws.
    SelectObject(dc, GetStockObject(NULL_PEN));
    const POINT c{61, 43};
    // Forty corners on an ellipse 0.8 as high as it is wide, rounded to whole pixels. At r = 70 it
    // spans x from -9 to 131 and y from -13 to 99, so on a 120 by 90 canvas the outer bands are
    // cut at all four edges.
    auto circle = [&](int r) {
        std::vector<POINT> p;
        for (int k = 0; k < 40; ++k) {
            double a = k * 2 * 3.14159265358979 / 40;
            p.push_back(POINT{LONG(c.x + std::lround(r * std::cos(a))),
                              LONG(c.y + std::lround(r * 0.8 * std::sin(a)))});
        }
        return p;
    };
    // The inner radius of band i is the outer radius of band i + 1 (65 - 5i both ways), so
    // neighbours share an edge built from identical points. A pixel on that edge must go to the
    // same band in both ways of drawing.
    for (int i = 0; i < 12; ++i) {
        std::vector<POINT> both = circle(70 - 5 * i), inner = circle(65 - 5 * i);
        both.insert(both.end(), inner.begin(), inner.end());
        const INT counts[2] = {40, 40};
        HBRUSH b = CreateSolidBrush(band(i));
        HGDIOBJ old = SelectObject(dc, b);
        // Both circles run the same way round, so ALTERNATE leaves the inner one open while
        // WINDING, counting 2 there, fills it. Odd bands are thus whole discs that cover the bands
        // before them, and the last one, i = 11, closes the middle with a disc of radius 15.
        SetPolyFillMode(dc, i % 2 ? WINDING : ALTERNATE);
        PolyPolygon(dc, both.data(), counts, 2);
        // The brush leaves the DC before it is deleted, since GDI does not delete a selected
        // object. It is gone long before the layers are painted, so the colour has to be taken
        // when the figure is drawn.
        SelectObject(dc, old);
        DeleteObject(b);
    }
    HBRUSH b = CreateSolidBrush(RGB(9, 99, 199));
    HGDIOBJ old = SelectObject(dc, b);
    // Three figures that overlap each other and the circles, so their order decides many pixels.
    // PatBlt and Polygon take the selected brush, while FillRect uses the one it is handed.
    PatBlt(dc, 30, 30, 40, 12, PATCOPY);
    const POINT tri[3] = {{10, 80}, {110, 20}, {90, 95}};
    Polygon(dc, tri, 3);
    RECT r{50, 5, 70, 90};
    FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
    SelectObject(dc, old);
    DeleteObject(b);
}

// Outlines that go up and down many times, cross themselves, run level
// for a while, reach past the bitmap or degenerate to a point or a line,
// under both fill modes.
void outlines(HDC dc) {
    SelectObject(dc, GetStockObject(NULL_PEN));
    // Twelve level runs four pixels long, alternately at y = 10 and y = 80: (5,10) to (9,10), then
    // (14,80) to (18,80), and so on. A row between them crosses the outline many times, and the
    // level runs test which rows own a horizontal edge. The base at y = 95 lies below a 90-row
    // canvas.
    std::vector<POINT> comb;
    for (int k = 0; k < 12; ++k) {
        comb.push_back(POINT{LONG(5 + 9 * k), k % 2 ? 80 : 10});
        comb.push_back(POINT{LONG(9 + 9 * k), k % 2 ? 80 : 10});
    }
    comb.push_back(POINT{115, 95});
    comb.push_back(POINT{2, 95});
    // Each corner is 80 degrees on from the last, so the nine sides go round twice and cross one
    // another. The centre has a winding count of 2: empty under ALTERNATE, filled under WINDING.
    // The corners lie on radii of 70 and 55 about (60, 45), so the star reaches past the bitmap.
    std::vector<POINT> star;
    for (int k = 0; k < 9; ++k) {
        double a = k * 4 * 3.14159265358979 / 9;
        star.push_back(POINT{LONG(60 + std::lround(70 * std::sin(a))),
                             LONG(45 - std::lround(55 * std::cos(a)))});
    }
    const POINT point[1] = {{30, 30}}, line[2] = {{10, 10}, {100, 70}};
    for (int mode : {ALTERNATE, WINDING}) {
        SetPolyFillMode(dc, mode);
        HBRUSH b = CreateSolidBrush(mode == WINDING ? RGB(200, 30, 60) : RGB(20, 90, 160));
        HGDIOBJ old = SelectObject(dc, b);
        Polygon(dc, comb.data(), int(comb.size()));
        Polygon(dc, star.data(), int(star.size()));
        std::vector<POINT> both(star);
        both.insert(both.end(), comb.begin(), comb.end());
        both.insert(both.end(), point, point + 1);
        const INT counts[3] = {INT(star.size()), INT(comb.size()), 1};
        PolyPolygon(dc, both.data(), counts, 2);
        // Two points enclose no area. With no pen this must come out the same whether it is
        // collected or drawn.
        Polygon(dc, line, 2);
        SelectObject(dc, old);
        DeleteObject(b);
        // Moves the star 13 pixels right for the second mode, so that the two stars do not lie
        // exactly on top of each other.
        for (POINT& p : star)
            p.x += 13;
    }
}

// Upright bands over the same rows, side by side, overlapping, apart or
// reaching past the bitmap, with other figures between them.
void columns(HDC dc) {
    SelectObject(dc, GetStockObject(NULL_PEN));
    auto bar = [&](int x, int y, int w, int h, int i) {
        HBRUSH b = CreateSolidBrush(band(i));
        HGDIOBJ old = SelectObject(dc, b);
        PatBlt(dc, x, y, w, h, PATCOPY);
        SelectObject(dc, old);
        DeleteObject(b);
    };
    // Widths run 9, 8, 7 against a step of 7. Bar 0 covers -6 to 2 and bar 1 starts at 1, two
    // pixels of overlap; bar 1 ends at 8 where bar 2 starts, one pixel; bar 2 ends at 14 and bar 3
    // starts at 15, so those just touch.
    for (int i = 0; i < 14; ++i)
        bar(-6 + 7 * i, 8, 9 - i % 3, 70, i);  // touching and overlapping
    bar(20, 40, 10, 30, 20);                 // other rows inside them
    for (int i = 0; i < 5; ++i)
        bar(10 + 20 * i, 20, 6, 70, 30 + i); // apart
    // Each bar puts the former brush back, so the triangle is filled with whatever brush the DC
    // had on entry, white on a DC where none was selected.
    const POINT tri[3] = {{0, 0}, {119, 30}, {40, 89}};
    Polygon(dc, tri, 3);
    // One pixel of overlap each, running from above the canvas to below it. The last bar covers x
    // from 124 to 127, wholly beyond a 120-pixel width.
    for (int i = 0; i < 9; ++i)
        bar(100 + 3 * i, -5, 4, 100, 40 + i);
}

// draw runs once on each of two canvases, so it must set up the DC state it relies on and give the
// same figures both times.
struct Case {
    const char* name;
    std::function<void(HDC)> draw;
};

} // namespace

TEST(LayeredFill, MatchesDrawingEachFigure) {
    // Declared before the canvases, so it is in force for both ways of drawing and ends after they
    // are compared.
    gditest::AliasedEdges aliased;
    const Case cases[] = {
        {"plain stack", stack},
        {"outlines of every shape", outlines},
        {"upright bands", columns},
        {"clipped to an ellipse",
         [](HDC dc) {
             // SelectClipRgn works on a copy of the region, so the handle can go at once although
             // the clip stays in use for the whole stack.
             HRGN rgn = CreateEllipticRgn(8, 6, 112, 84);
             SelectClipRgn(dc, rgn);
             DeleteObject(rgn);
             stack(dc);
         }},
        {"offset mapping", [](HDC dc) {
             // Layers are kept in device units, so the origin has to be applied before collecting:
             // the circles' centre (61, 43) lands on (68, 38).
             SetViewportOrgEx(dc, 7, -5, nullptr);
             stack(dc);
         }},
        {"other drawing between the figures keeps its place",
         [](HDC dc) {
             stack(dc);
             // An XOR line needs the pixels beneath it, so the first stack must be painted before
             // the line is. Drawn the other way round, the stack would simply cover it.
             SetROP2(dc, R2_XORPEN);
             HGDIOBJ pen = SelectObject(dc, CreatePen(PS_SOLID, 1, RGB(255, 0, 255)));
             MoveToEx(dc, 0, 0, nullptr);
             LineTo(dc, 120, 90);
             // The inner call puts the old pen back and returns the magenta one, which can then be
             // deleted.
             DeleteObject(SelectObject(dc, pen));
             SetROP2(dc, R2_COPYPEN);
             // A hatch is not a solid colour and cannot be one entry in the figures' table, so
             // this fill also has to land between the two stacks. The copy mode set just before
             // lets the second stack be collected again.
             HBRUSH hatch = CreateHatchBrush(HS_DIAGCROSS, RGB(0, 0, 0));
             HGDIOBJ old = SelectObject(dc, hatch);
             PatBlt(dc, 20, 20, 60, 40, PATCOPY);
             SelectObject(dc, old);
             DeleteObject(hatch);
             stack(dc);
         }},
        {"a clip change mid-way", [](HDC dc) {
             stack(dc);
             // What is already collected belongs to the clip it was drawn under. Painted through
             // the new one, the first stack would be cut to columns 20 to 89 and rows 10 to 69.
             IntersectClipRect(dc, 20, 10, 90, 70);
             stack(dc);
             // A null region removes the clip altogether, so the third stack is held back only by
             // the box cut out next.
             SelectClipRgn(dc, nullptr);
             ExcludeClipRect(dc, 40, 30, 60, 50);
             stack(dc);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas one(120, 90, RGB(250, 240, 230)), layered(120, 90, RGB(250, 240, 230));
        c.draw(one.dc());
        ASSERT_TRUE(PlatBeginLayers(layered.dc()));
        c.draw(layered.dc());
        // Ending paints what is still collected, so the images can be compared only after this
        // call.
        ASSERT_TRUE(PlatEndLayers(layered.dc()));
        EXPECT_TRUE(one.image() == layered.image());
        // count gives the pixels that differ from the colour. More than 1000 must have been
        // painted, or two blank canvases would pass as equal.
        EXPECT_GT(one.count(RGB(250, 240, 230)), 1000);
    }
}

TEST(LayeredFill, ReadsAndEndsPaintWhatWasCollected) {
    gditest::AliasedEdges aliased;
    Canvas src(40, 30), dst(40, 30, RGB(0, 0, 0));
    ASSERT_TRUE(PlatBeginLayers(src.dc()));
    HBRUSH b = CreateSolidBrush(RGB(10, 200, 30));
    HGDIOBJ old = SelectObject(src.dc(), b);
    PatBlt(src.dc(), 5, 5, 10, 10, PATCOPY);
    // at looks at the bitmap without painting the layers first, unlike GetPixel below, so it can
    // show that the figure is still waiting in the buffer.
    EXPECT_EQ(src.at(7, 7), RGB(255, 255, 255)); // collected, not painted yet
    // A blit from the collecting DC sees the figure, and so does GetPixel.
    BitBlt(dst.dc(), 0, 0, 40, 30, src.dc(), 0, 0, SRCCOPY);
    EXPECT_EQ(dst.at(7, 7), RGB(10, 200, 30));
    // The blit emptied the buffer but did not end collecting. This second figure is collected
    // anew, and it takes the GetPixel to bring it out.
    PatBlt(src.dc(), 20, 5, 10, 10, PATCOPY);
    EXPECT_EQ(GetPixel(src.dc(), 22, 7), RGB(10, 200, 30));
    SelectObject(src.dc(), old);
    DeleteObject(b);
    EXPECT_TRUE(PlatEndLayers(src.dc()));
    EXPECT_FALSE(PlatEndLayers(src.dc())); // not collecting any more
}

TEST(LayeredFill, OneDcAtATimeAndDeletedDcsAreForgotten) {
    gditest::AliasedEdges aliased;
    Canvas a(20, 20), b(20, 20);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    // Collecting belongs to one DC at a time. When b begins, a's figures are painted and a stops
    // collecting, which is why ending a afterwards returns false while ending b succeeds.
    ASSERT_TRUE(PlatBeginLayers(a.dc()));
    SelectObject(a.dc(), red);
    PatBlt(a.dc(), 0, 0, 10, 10, PATCOPY);
    // Another DC starting paints the first one's figures.
    ASSERT_TRUE(PlatBeginLayers(b.dc()));
    EXPECT_EQ(a.at(5, 5), RGB(255, 0, 0));
    EXPECT_FALSE(PlatEndLayers(a.dc()));
    EXPECT_TRUE(PlatEndLayers(b.dc()));
    // Red is still selected into a, so another brush takes its place before the delete.
    SelectObject(a.dc(), GetStockObject(WHITE_BRUSH));
    DeleteObject(red);

    // A DC deleted while collecting leaves nothing behind to paint.
    HDC memory = CreateCompatibleDC(a.dc());
    HBITMAP bm = CreateCompatibleBitmap(a.dc(), 8, 8);
    HGDIOBJ oldBm = SelectObject(memory, bm);
    ASSERT_TRUE(PlatBeginLayers(memory));
    PatBlt(memory, 0, 0, 8, 8, PATCOPY);
    // Changing the selected bitmap paints what was collected, so the fill goes into bm while bm is
    // still the target. The DC is then deleted with an empty buffer but still collecting, and the
    // later end must find nothing to end.
    SelectObject(memory, oldBm);
    DeleteDC(memory);
    DeleteObject(bm);
    EXPECT_FALSE(PlatEndLayers(memory));
    // A page-sized clip is drawn figure by figure rather than buffered.
    Canvas page(2100, 2100);
    // 2100 by 2100 is 4,410,000 pixels, above the limit of about four million. Beginning and
    // ending still succeed, so callers need no special case; the figure just lands at once, as the
    // direct read of (105, 105) shows.
    ASSERT_TRUE(PlatBeginLayers(page.dc()));
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
    HGDIOBJ was = SelectObject(page.dc(), blue);
    PatBlt(page.dc(), 100, 100, 10, 10, PATCOPY);
    EXPECT_EQ(page.at(105, 105), RGB(0, 0, 255));
    SelectObject(page.dc(), was);
    DeleteObject(blue);
    EXPECT_TRUE(PlatEndLayers(page.dc()));
    // Information contexts have no pixels to collect for.
    HDC info = CreateICA("DISPLAY", nullptr, nullptr, nullptr);
    EXPECT_FALSE(PlatBeginLayers(info));
    DeleteDC(info);
}

TEST(LayeredFill, WhatADeletedDcCollectedNeverShowsOnTheNext) {
    gditest::AliasedEdges aliased;
    HDC memory = CreateCompatibleDC(nullptr);
    HBITMAP bm = CreateCompatibleBitmap(memory, 30, 30);
    SelectObject(memory, bm);
    ASSERT_TRUE(PlatBeginLayers(memory));
    SelectObject(memory, GetStockObject(BLACK_BRUSH));
    // Black over the whole 30 by 30 bitmap, the same size as the canvas used next, so any leftover
    // layer would show wherever that canvas should stay white.
    PatBlt(memory, 0, 0, 30, 30, PATCOPY);
    // Here the bitmap is still selected when the DC goes, so no change of bitmap has painted the
    // figure first and the collected layer has to be dropped.
    DeleteDC(memory); // still collecting
    DeleteObject(bm);

    Canvas c(30, 30);
    ASSERT_TRUE(PlatBeginLayers(c.dc()));
    SelectObject(c.dc(), GetStockObject(GRAY_BRUSH));
    PatBlt(c.dc(), 5, 5, 4, 4, PATCOPY);
    ASSERT_TRUE(PlatEndLayers(c.dc()));
    RECT box{};
    // Pixels that are not white: the 4 by 4 square gives 16, and box is their bounds with the
    // right and bottom edges exclusive, so rows 5 to 8 give bottom 9. One stray black pixel would
    // raise the count.
    EXPECT_EQ(c.count(RGB(255, 255, 255), &box), 16);
    EXPECT_EQ(box.left, 5);
    EXPECT_EQ(box.bottom, 9);
}

namespace {

// Contours for rings: concentric, crossing one another, apart, many-sided,
// one reaching past the bitmap, some of them identical.
std::vector<std::vector<POINT>> ringContours(int kind) {
    std::vector<std::vector<POINT>> out;
    // wobble moves every second corner in or out along both radii, which turns the ellipse into a
    // zigzag that a row can cross more than twice.
    auto ellipse = [](POINT c, int rx, int ry, int n, int wobble) {
        std::vector<POINT> p;
        for (int k = 0; k < n; ++k) {
            const double a = k * 2 * 3.14159265358979 / n;
            const int w = k % 2 ? wobble : 0;
            p.push_back(POINT{LONG(c.x + std::lround((rx + w) * std::cos(a))),
                              LONG(c.y + std::lround((ry + w) * std::sin(a)))});
        }
        return p;
    };
    for (int i = 0; i < 14; ++i) {
        switch (kind) {
        case 0: // nested
            // Radii fall from 80 by 60 to 2 by 8, each contour inside the one before. The outer
            // ones reach past the 120 by 90 canvas.
            out.push_back(ellipse({60, 45}, 80 - 6 * i, 60 - 4 * i, 36, 0));
            break;
        case 1: // drifting: rows where the next circle leaves the one before
            // The centre moves 5 right while the radius shrinks by 3, so the right edge goes from
            // 80 + 2i to two pixels further with each step. Each circle sticks out of the one
            // before, and the even-odd area between them has parts on both sides.
            out.push_back(ellipse({30 + 5 * i, 40 + (i % 3)}, 50 - 3 * i, 40 - 2 * i, 30, 0));
            break;
        case 2: // apart: each circle beside the one before
            // Centres alternate between x = 28 and x = 92 with radii of at most 26, so the first
            // spans 2 to 54 and the second 67 to 117. With no overlap, the even-odd rule fills
            // both circles of a pair, and the next layer then covers one of them again.
            out.push_back(ellipse({28 + 64 * (i % 2), 45 + i}, 26 - i, 36 - 2 * i, 28, 0));
            break;
        default: // wobbling outlines with several spans a row, some repeated
            // Contours 2j and 2j + 1 have the same radii, but their odd corners stand 7 in or 9
            // out. For the first pair that is 48 against 64 across, with the even corners in
            // common, so the ring between them narrows to nothing at each shared corner.
            out.push_back(ellipse({58, 46}, 55 - 3 * (i / 2), 42 - 2 * (i / 2), 24, i % 2 ? 9 : -7));
            break;
        }
    }
    return out;
}

// The reference drawing: PolyPolygon with contours c and c + 1 under the even-odd rule is layer c,
// and the last contour is filled alone. Colours go by contour index, as in ringsAtOnce, so the two
// can be compared pixel for pixel.
void ringsOneByOne(HDC dc, const std::vector<std::vector<POINT>>& contours) {
    SelectObject(dc, GetStockObject(NULL_PEN));
    // Under WINDING, an inner contour running the same way as the outer one would be filled
    // instead of left open.
    SetPolyFillMode(dc, ALTERNATE);
    for (size_t c = 0; c < contours.size(); ++c) {
        std::vector<POINT> both = contours[c];
        INT counts[2] = {INT(both.size()), 0};
        if (c + 1 < contours.size()) {
            both.insert(both.end(), contours[c + 1].begin(), contours[c + 1].end());
            counts[1] = INT(contours[c + 1].size());
        }
        HBRUSH b = CreateSolidBrush(band(int(c)));
        HGDIOBJ old = SelectObject(dc, b);
        // The last contour has no partner and its second count stays 0, so one polygon is passed
        // rather than an empty second one.
        PolyPolygon(dc, both.data(), counts, counts[1] ? 2 : 1);
        SelectObject(dc, old);
        DeleteObject(b);
    }
}

// Joins the contours into one point array with a count and a colour for each, as PlatFillRings
// takes them. The result is handed back so that tests can also check for a refusal.
BOOL ringsAtOnce(HDC dc, const std::vector<std::vector<POINT>>& contours) {
    SelectObject(dc, GetStockObject(NULL_PEN));
    SetPolyFillMode(dc, ALTERNATE);
    std::vector<POINT> points;
    std::vector<INT> counts;
    std::vector<COLORREF> colours;
    for (const auto& c : contours) {
        points.insert(points.end(), c.begin(), c.end());
        counts.push_back(INT(c.size()));
        // The size is read before the push, so contour 0 gets band(0), the colour ringsOneByOne
        // gives it.
        colours.push_back(band(int(colours.size())));
    }
    return PlatFillRings(dc, points.data(), counts.data(), int(counts.size()), colours.data());
}

} // namespace

TEST(LayeredFill, RingsAtOnceMatchDrawingEachRing) {
    gditest::AliasedEdges aliased;
    struct Setup {
        const char* name;
        std::function<void(HDC)> before;
    };
    const Setup setups[] = {
        {"plain", [](HDC) {}},
        {"clipped and mapped",
         [](HDC dc) {
             HRGN rgn = CreateEllipticRgn(8, 6, 112, 84);
             SelectClipRgn(dc, rgn);
             DeleteObject(rgn);
             ExcludeClipRect(dc, 40, 30, 60, 50);
             // Set after the clip is built, so the clip stays where it is in device units and only
             // the rings move, by (7, -5).
             SetViewportOrgEx(dc, 7, -5, nullptr);
         }},
        {"over other figures", stack},
    };
    for (const Setup& s : setups) {
        for (int kind = 0; kind < 4; ++kind) {
            SCOPED_TRACE(testing::Message() << s.name << ", contours " << kind);
            const auto contours = ringContours(kind);
            Canvas one(120, 90, RGB(250, 240, 230)), once(120, 90, RGB(250, 240, 230));
            s.before(one.dc());
            ringsOneByOne(one.dc(), contours);
            // Runs before collecting begins, so these figures are already in the pixels when the
            // rings arrive.
            s.before(once.dc());
            ASSERT_TRUE(PlatBeginLayers(once.dc()));
            ASSERT_TRUE(ringsAtOnce(once.dc(), contours));
            ASSERT_TRUE(PlatEndLayers(once.dc()));
            EXPECT_TRUE(one.image() == once.image());
            // count gives the pixels of other colours, so the difference is how many have
            // band(13), the colour of the last of the 14 contours. More than 20 of them prove that
            // the last layer is visible at all.
            EXPECT_GT(120 * 90 - one.count(band(13)), 20); // the last contour shows
        }
    }
}

TEST(LayeredFill, RingsAtOnceAreRefusedWhereFiguresWouldDrawOtherwise) {
    gditest::AliasedEdges aliased;
    const auto contours = ringContours(0);
    Canvas c(120, 90, RGB(250, 240, 230));
    // Each refusal here returns false and leaves the pixels alone, so a caller can fall back to
    // drawing ring by ring.
    EXPECT_FALSE(ringsAtOnce(c.dc(), contours)); // not layering
    ASSERT_TRUE(PlatBeginLayers(c.dc()));
    SetROP2(c.dc(), R2_XORPEN);
    EXPECT_FALSE(ringsAtOnce(c.dc(), contours));
    SetROP2(c.dc(), R2_COPYPEN);
    std::vector<std::vector<POINT>> withPoint = contours;
    // One contour that is a single point refuses the whole call, not just its own ring, even
    // though the other contours are valid.
    withPoint.push_back({POINT{60, 45}});
    EXPECT_FALSE(ringsAtOnce(c.dc(), withPoint));
    ASSERT_TRUE(PlatEndLayers(c.dc()));
    EXPECT_EQ(c.count(RGB(250, 240, 230)), 0); // nothing drawn
}

namespace {

// One contour and its solid colour. A list of these is in drawing order, later ones covering
// earlier ones.
struct Figure {
    std::vector<POINT> points;
    COLORREF colour;
};

// Strips between parallel lines at any slope, L-shaped and upright bands,
// triangles, a self-crossing outline and degenerate ones, many reaching
// past the bitmap.
std::vector<Figure> randomFigures(unsigned seed) {
    std::mt19937 rng(seed);
    auto r = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::vector<Figure> out;
    const int n = r(1, 60);
    // Braces evaluate their parts from left to right, so the random numbers are drawn in a fixed
    // order and a seed gives the same figures again.
    const POINT a{r(-30, 60), r(-30, 40)}, b{r(60, 150), r(40, 120)};
    const int sx = r(-2, 2), step = r(1, 5);
    const bool stack = seed % 3 == 0; // a whole stack of strips, as diagonal fills draw
    for (int i = 0; i < n; ++i) {
        Figure f;
        f.colour = band(i % 40 + r(0, 1) * 40);
        const LONG l = r(-20, 130), t = r(-20, 100), w = r(0, 60), h = r(0, 50);
        switch (stack ? 0 : r(0, 6)) {
        case 0:
        case 1: { // a strip of the stack
            // A strip lies between offsets from and to, where each pixel down also shifts sx
            // sideways. With step 3 and sx -1, strip 2 runs from a + (-6, 6) to a + (-9, 9), and
            // strip 3 starts on that same edge. Outside a whole stack, a strip may reach one pixel
            // further and overlap the next.
            const LONG from = i * step, to = (i + 1) * step + (stack ? 0 : r(0, 1));
            f.points = {{a.x + sx * from, a.y + from},
                        {b.x + sx * from, b.y + from},
                        {b.x + sx * to, b.y + to},
                        {a.x + sx * to, a.y + to}};
            break;
        }
        case 2:
            f.points = {{l, t}, {l + w, t}, {l + w, t + h}, {l, t + h}};
            break;
        case 3: {
            // The inner corner of the L can fall on the outer box, which leaves a plain box or an
            // arm of no width.
            const LONG nl = l + r(0, w), nt = t + r(0, h);
            f.points = {{l, t}, {l + w, t}, {l + w, nt}, {nl, nt}, {nl, t + h}, {l, t + h}};
            break;
        }
        case 4:
            f.points = {{l, t}, {r(-20, 140), r(-20, 110)}, {r(-20, 140), r(-20, 110)}};
            break;
        case 5:
            // Both diagonals are sides, so the outline crosses itself in the middle and its two
            // halves wind opposite ways.
            f.points = {{l, t}, {l + w, t + h}, {l + w, t}, {l, t + h}};
            break;
        default:
            f.points = {{l, t}, {l + w, t + h}};
            break;
        }
        out.push_back(std::move(f));
    }
    return out;
}

// No pen, the fill mode, and clip 0 (none), 1 (an ellipse less a box),
// 2 (a box less a column), 3 (nothing shows) or 4 (three columns).
void bandClip(HDC dc, int clip, int mode) {
    SelectObject(dc, GetStockObject(NULL_PEN));
    SetPolyFillMode(dc, mode);
    if (clip == 1) {
        HRGN rgn = CreateEllipticRgn(8, 6, 112, 84);
        SelectClipRgn(dc, rgn);
        DeleteObject(rgn);
        ExcludeClipRect(dc, 40, 30, 60, 50);
    } else if (clip == 2) {
        IntersectClipRect(dc, 10, 12, 100, 70);
        // Takes columns 30 to 32 out of the box, leaving every row two pieces, 10 to 29 and 33 to
        // 99.
        ExcludeClipRect(dc, 30, 0, 33, 90);
    } else if (clip == 3) {
        // An empty region lets nothing through, the opposite of a null one, which would remove the
        // clip.
        HRGN rgn = CreateRectRgn(0, 0, 0, 0);
        SelectClipRgn(dc, rgn);
        DeleteObject(rgn);
    } else if (clip == 4) {
        IntersectClipRect(dc, 50, 0, 53, 90);
    }
}

// The counterpart of bandsOneByOne with the same figures and colours in one call. Pen, fill mode
// and clip come from the DC.
BOOL bandsAtOnce(HDC dc, const std::vector<Figure>& figures) {
    std::vector<POINT> points;
    std::vector<INT> counts;
    std::vector<COLORREF> colours;
    for (const Figure& f : figures) {
        points.insert(points.end(), f.points.begin(), f.points.end());
        counts.push_back(INT(f.points.size()));
        colours.push_back(f.colour);
    }
    return PlatFillBands(dc, points.data(), counts.data(), int(counts.size()), colours.data());
}

void bandsOneByOne(HDC dc, const std::vector<Figure>& figures) {
    for (const Figure& f : figures) {
        HBRUSH b = CreateSolidBrush(f.colour);
        HGDIOBJ old = SelectObject(dc, b);
        Polygon(dc, f.points.data(), int(f.points.size()));
        SelectObject(dc, old);
        DeleteObject(b);
    }
}

// The figures at once through `clip` (see bandClip) give the pixels of
// drawing each in turn.
void atOnceAsOneByOne(const std::vector<Figure>& figures, int clip, int mode) {
    Canvas one(120, 90, RGB(250, 240, 230)), once(120, 90, RGB(250, 240, 230));
    bandClip(one.dc(), clip, mode);
    bandsOneByOne(one.dc(), figures);
    bandClip(once.dc(), clip, mode);
    ASSERT_TRUE(PlatBeginLayers(once.dc()));
    SetPolyFillMode(once.dc(), mode);
    ASSERT_TRUE(bandsAtOnce(once.dc(), figures));
    ASSERT_TRUE(PlatEndLayers(once.dc()));
    ASSERT_TRUE(one.image() == once.image());
}

} // namespace

TEST(LayeredFill, BandsAtOnceMatchDrawingEachFigure) {
    gditest::AliasedEdges aliased;
    for (unsigned seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        const std::vector<Figure> figures = randomFigures(seed);
        // A second generator with its own seed, so that choosing the clip, mode and origin does
        // not alter the figures randomFigures makes for this seed.
        std::mt19937 rng(seed * 7919u);
        auto r = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        const int clip = r(0, 3), mode = r(0, 1) ? WINDING : ALTERNATE;
        // About one run in four has columns beneath the bands. layeredBefore then decides whether
        // those are still in the buffer when the bands are painted or already in the pixels.
        const bool before = r(0, 3) == 0, layeredBefore = r(0, 1);
        const POINT origin{r(-9, 9), r(-9, 9)};
        auto setUp = [&](HDC dc) {
            bandClip(dc, clip, mode);
            // The clip is in place first, so only the figures move with the origin.
            SetViewportOrgEx(dc, origin.x, origin.y, nullptr);
        };
        Canvas one(120, 90, RGB(250, 240, 230)), once(120, 90, RGB(250, 240, 230));
        setUp(one.dc());
        if (before)
            columns(one.dc());
        bandsOneByOne(one.dc(), figures);
        setUp(once.dc());
        ASSERT_TRUE(PlatBeginLayers(once.dc()));
        // Figures collected before the bands come first.
        if (before)
            columns(once.dc());
        // Ending and beginning again paints the columns, so the bands start with an empty buffer
        // and must still come out on top.
        if (before && !layeredBefore) {
            ASSERT_TRUE(PlatEndLayers(once.dc()));
            ASSERT_TRUE(PlatBeginLayers(once.dc()));
        }
        SetPolyFillMode(once.dc(), mode);
        SelectObject(once.dc(), GetStockObject(NULL_PEN));
        ASSERT_TRUE(bandsAtOnce(once.dc(), figures));
        ASSERT_TRUE(PlatEndLayers(once.dc()));
        ASSERT_TRUE(one.image() == once.image());
    }
}

// Long runs of strips as diagonal fills make them: one side moved along
// a fixed step, the last strip reaching far past the rest, wider than the
// bitmap, through clips that leave a row a few columns or several pieces.
// Some sides run at exactly 45 degrees, so that rows cross them at pixel
// centres; some reach millions of pixels out, past whole-number stepping.
TEST(LayeredFill, LongStripRunsMatchDrawingEachStrip) {
    gditest::AliasedEdges aliased;
    for (unsigned seed = 1; seed <= 160; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        std::mt19937 rng(seed);
        auto r = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        POINT a{r(-120, 240), r(-120, 60)};
        POINT b{a.x + r(-200, 200), a.y + r(-200, 200)};
        if (seed % 4 == 1) {
            const LONG d = r(-200, 200);
            // Equal steps across and down give exactly 45 degrees, leaning either way. A d of 0
            // puts a and b together, and each strip folds to a line.
            b = {a.x + d, a.y + (r(0, 1) ? d : -d)};
        } else if (seed % 8 == 2) {
            // The side runs from over a million rows above the canvas to over a million below, yet
            // moves at most 150 pixels across. The few rows that show therefore depend on precise
            // arithmetic over a very long edge.
            a = {r(-40, 160), r(-3000000, -1100000)};
            b = {a.x + r(-150, 150), r(1100000, 3000000)};
        }
        const int sx = r(-2, 2), step = r(1, 4), n = r(20, 80);
        std::vector<Figure> strips;
        for (int i = 0; i < n; ++i) {
            // With step 2 and n = 20 the last strip starts at 38, where the others end, and may
            // reach as far as 158.
            const LONG from = i * step, to = i + 1 == n ? from + r(1, 120) : (i + 1) * step;
            strips.push_back({{{a.x + sx * from, a.y + from},
                               {b.x + sx * from, b.y + from},
                               {b.x + sx * to, b.y + to},
                               {a.x + sx * to, a.y + to}},
                              band(i % 40)});
        }
        // Clip numbers as bandClip takes them: none, the ellipse less a box, or three columns.
        const int clip = std::array{0, 1, 4}[size_t(r(0, 2))];
        ASSERT_NO_FATAL_FAILURE(atOnceAsOneByOne(strips, clip, r(0, 1) ? WINDING : ALTERNATE));
    }
}

// Stacks of upright boxes as linear fills make them: all over the same
// rows or all over the same columns, one or two pixels each and
// overlapping, some empty, some wider than the bitmap, closed or not,
// either way round; a few stacks break the pattern with one box.
TEST(LayeredFill, BoxStacksMatchDrawingEachBox) {
    gditest::AliasedEdges aliased;
    for (unsigned seed = 1; seed <= 200; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        std::mt19937 rng(seed);
        auto r = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        // Even seeds place boxes side by side over the same rows, odd seeds one below the other
        // over the same columns. lo and hi are the shared extent, up to 150 long and so wider than
        // the canvas at times.
        const bool columns = seed % 2 == 0;
        const LONG lo = r(-30, 50), hi = lo + r(0, 150);
        LONG at = r(-30, 40);
        std::vector<Figure> boxes;
        const int n = r(1, 90);
        for (int i = 0; i < n; ++i) {
            const LONG from = at, to = at + r(0, 3);
            // The next box starts where this one ends or one pixel earlier: a box from 10 to 13 is
            // followed by one from 13 or from 12, which repaints pixel 12. When to equals from,
            // the box is empty.
            at = to - r(0, 1);
            LONG l = columns ? from : lo, rt = columns ? to : hi;
            LONG t = columns ? lo : from, b = columns ? hi : to;
            // Swaps the axes of the middle box, so a column becomes a row across the stack and the
            // boxes no longer share one extent.
            if (seed % 7 == 0 && i == n / 2)
                std::swap(l, t), std::swap(rt, b);
            // Starting from the right edge reverses the direction of the outline; the other corner
            // order below reverses it too. Neither may change which pixels are filled.
            if (r(0, 1))
                std::swap(l, rt);
            Figure f{{{l, t}, {rt, t}, {rt, b}, {l, b}}, band(i % 40)};
            if (r(0, 1))
                f.points = {{l, t}, {l, b}, {rt, b}, {rt, t}};
            // Closes the outline explicitly. The repeated corner adds a side of no length, and the
            // box must still give the same pixels.
            if (r(0, 3) == 0)
                f.points.push_back(f.points.front());
            boxes.push_back(std::move(f));
        }
        const int clip = r(0, 4);
        ASSERT_NO_FATAL_FAILURE(atOnceAsOneByOne(boxes, clip, r(0, 1) ? WINDING : ALTERNATE));
    }
}

TEST(LayeredFill, BandsAtOnceAreRefusedWhereFiguresWouldDrawOtherwise) {
    const std::vector<Figure> figures = randomFigures(5);
    Canvas c(120, 90, RGB(250, 240, 230));
    SelectObject(c.dc(), GetStockObject(NULL_PEN));
    {
        gditest::AliasedEdges aliased;
        EXPECT_FALSE(bandsAtOnce(c.dc(), figures)); // not layering
        // Layering stays on from here to the end of the test, so each later refusal comes from the
        // one thing changed before it. The mode and the pen are put back after each try for the
        // same reason.
        ASSERT_TRUE(PlatBeginLayers(c.dc()));
        SetROP2(c.dc(), R2_XORPEN);
        EXPECT_FALSE(bandsAtOnce(c.dc(), figures));
        SetROP2(c.dc(), R2_COPYPEN);
        SelectObject(c.dc(), GetStockObject(BLACK_PEN));
        EXPECT_FALSE(bandsAtOnce(c.dc(), figures)); // an outline
        SelectObject(c.dc(), GetStockObject(NULL_PEN));
        std::vector<Figure> withPoint = figures;
        withPoint.push_back({{POINT{60, 45}}, RGB(1, 2, 3)});
        EXPECT_FALSE(bandsAtOnce(c.dc(), withPoint));
    }
    // The setting takes no DC and so reaches beyond this canvas; the former value is kept and put
    // back for the tests that follow.
    const BOOL was = PlatSmoothEdges();
    PlatSetSmoothEdges(TRUE);
    EXPECT_FALSE(bandsAtOnce(c.dc(), figures)); // smoothed figures blend their edges
    PlatSetSmoothEdges(was);
    ASSERT_TRUE(PlatEndLayers(c.dc()));
    EXPECT_EQ(c.count(RGB(250, 240, 230)), 0); // nothing drawn
}

namespace {

// Random contours as graduated fills make them (circles of falling radius
// about one centre, rounded to whole pixels; shrinking boxes) or wilder:
// drifting centres, few or many sides, wobbling outlines, boxes anywhere,
// some reaching past the bitmap.
std::vector<std::vector<POINT>> randomContours(std::mt19937& rng) {
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const int kind = pick(0, 5), n = pick(1, 24);
    if (kind >= 4) {
        // Upright boxes: shrinking as rectangular rings do, the last one a
        // pixel wider and taller; or anywhere, some wound the other way.
        std::vector<std::vector<POINT>> out;
        LONG l = pick(-20, 40), t = pick(-20, 30), r = l + pick(0, 140), b = t + pick(0, 110);
        for (int i = 0; i < n; ++i) {
            if (kind == 5) {
                l = pick(-20, 100), t = pick(-20, 80), r = l + pick(0, 60), b = t + pick(0, 50);
            } else if (i > 0) {
                // Each side moves in by 0 to 3 pixels on its own. The clamp on the next line keeps
                // right and bottom from passing left and top, so a box used up becomes empty
                // rather than turning inside out.
                l += pick(0, 3), t += pick(0, 3), r -= pick(0, 3), b -= pick(0, 3);
                r = std::max(r, l), b = std::max(b, t);
            }
            // The last shrinking box gets one more pixel right and down, so it can stick out of
            // the box before it, and the even-odd ring between them then has a part outside.
            const LONG grow = kind == 4 && i + 1 == n ? 1 : 0;
            if (pick(0, 1))
                out.push_back({{l, t}, {r + grow, t}, {r + grow, b + grow}, {l, b + grow}});
            else
                out.push_back({{l, t}, {l, b + grow}, {r + grow, b + grow}, {r + grow, t}});
        }
        return out;
    }
    const int sides = kind == 0 ? 32 : pick(3, 40);
    const POINT c{pick(-20, 140), pick(-20, 110)};
    int radius = pick(5, 160);
    std::vector<std::vector<POINT>> out;
    for (int i = 0; i < n; ++i) {
        const POINT at = kind == 1 ? POINT{c.x + pick(-9, 9), c.y + pick(-9, 9)} : c;
        const int wobble = kind == 2 ? pick(-8, 8) : 0;
        // Drawn anew for each contour, from 0.30 to 1.00, so a smaller contour can be taller than
        // the one before and cross it.
        const double squash = kind == 3 ? pick(30, 100) / 100.0 : 1.0;
        std::vector<POINT> p;
        for (int k = 0; k < sides; ++k) {
            const double a = k * 2 * 3.14159265358979 / sides;
            const int r = radius + (k % 2 ? wobble : 0);
            p.push_back(POINT{LONG(at.x + std::lround(r * std::cos(a))),
                              LONG(at.y + std::lround(r * squash * std::sin(a)))});
        }
        out.push_back(std::move(p));
        // Kind 0 shrinks by at least 1 each time; the other kinds can grow by up to 3, so a later
        // contour may enclose an earlier one. At radius 0 the corners fall on the centre, apart
        // from those moved by wobble.
        radius = std::max(0, radius - pick(kind == 0 ? 1 : -3, 12));
    }
    return out;
}

// A clip of one to a few rectangles a row, or none.
void randomClip(HDC dc, std::mt19937& rng) {
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    switch (pick(0, 3)) {
    case 0:
        break;
    case 1: {
        HRGN rgn = CreateEllipticRgn(pick(-10, 50), pick(-10, 40), pick(60, 130), pick(50, 100));
        SelectClipRgn(dc, rgn);
        DeleteObject(rgn);
        break;
    }
    case 2: {
        HRGN rgn = CreateRoundRectRgn(pick(0, 40), pick(0, 30), pick(70, 120), pick(60, 90), 30, 30);
        SelectClipRgn(dc, rgn);
        DeleteObject(rgn);
        // The box's ranges meet at x = 60 and y = 45, so it can be empty and cut nothing out;
        // otherwise it can split a row in two.
        ExcludeClipRect(dc, pick(20, 60), pick(20, 45), pick(60, 100), pick(45, 70));
        break;
    }
    default:
        IntersectClipRect(dc, pick(0, 50), pick(0, 40), pick(60, 120), pick(45, 90));
        ExcludeClipRect(dc, pick(10, 40), 0, pick(40, 80), 90);
        break;
    }
    SetViewportOrgEx(dc, pick(-15, 15), pick(-15, 15), nullptr);
}

} // namespace

TEST(LayeredFill, RandomRingsAtOnceMatchDrawingEachRing) {
    gditest::AliasedEdges aliased;
    // One generator runs through all the trials, so a trial's contours depend on those before it
    // and a failing one cannot be repeated alone by its number.
    std::mt19937 rng(2718);
    for (int trial = 0; trial < 400; ++trial) {
        SCOPED_TRACE(testing::Message() << "trial " << trial);
        const auto contours = randomContours(rng);
        const unsigned clipSeed = unsigned(rng());
        const bool collectedFirst = trial % 3 == 0, twice = trial % 5 == 0;
        Canvas one(120, 90, RGB(250, 240, 230)), once(120, 90, RGB(250, 240, 230));
        // Two generators with one seed. Each canvas draws its clip from its own, which gives equal
        // clips and leaves both in the same state, so the second set of rings taken from them
        // further down is equal too.
        std::mt19937 clipOne(clipSeed), clipOnce(clipSeed);
        randomClip(one.dc(), clipOne);
        randomClip(once.dc(), clipOnce);
        if (collectedFirst)
            stack(one.dc());
        ringsOneByOne(one.dc(), contours);
        if (twice)
            ringsOneByOne(one.dc(), randomContours(clipOne));
        ASSERT_TRUE(PlatBeginLayers(once.dc()));
        if (collectedFirst)
            stack(once.dc()); // collected, to be painted before the rings
        ASSERT_TRUE(ringsAtOnce(once.dc(), contours));
        if (twice) {
            // A second set over the first: the DC has to be still collecting after the first call,
            // and the new rings must cover the old ones.
            ASSERT_TRUE(ringsAtOnce(once.dc(), randomContours(clipOnce)));
        }
        ASSERT_TRUE(PlatEndLayers(once.dc()));
        ASSERT_TRUE(one.image() == once.image());
    }
}

// Rings a pixel or two wide, so that most runs of a row are shorter than
// one store, through clips cut into narrow columns, so that runs end at
// the clip's pieces as often as at the rings.
TEST(LayeredFill, ThinRingsThroughNarrowClipsMatchDrawingEachRing) {
    gditest::AliasedEdges aliased;
    std::mt19937 rng(3141);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int trial = 0; trial < 200; ++trial) {
        SCOPED_TRACE(testing::Message() << "trial " << trial);
        const POINT c{pick(20, 100), pick(15, 75)};
        const int sides = pick(0, 1) ? 32 : pick(8, 64);
        std::vector<std::vector<POINT>> contours;
        // The radius falls by 0, 1 or 2 for up to 30 contours. A step of 0 repeats the contour,
        // and the even-odd area between two equal outlines is empty, so that layer must paint
        // nothing.
        for (int radius = pick(20, 90), i = 0; radius >= 0 && i < 30; radius -= pick(0, 2), ++i) {
            std::vector<POINT> p;
            for (int k = 0; k < sides; ++k) {
                const double a = k * 2 * 3.14159265358979 / sides;
                p.push_back(POINT{LONG(c.x + std::lround(radius * std::cos(a))),
                                  LONG(c.y + std::lround(radius * 0.8 * std::sin(a)))});
            }
            contours.push_back(std::move(p));
        }
        Canvas one(120, 90, RGB(250, 240, 230)), once(120, 90, RGB(250, 240, 230));
        // Drawn once, before the loop over both DCs, so that they get the same cuts.
        const int from = pick(0, 20), every = pick(3, 12);
        for (HDC dc : {one.dc(), once.dc()}) {
            for (int x = from; x < 120; x += every)
                ExcludeClipRect(dc, x, trial % 3 ? 0 : 30, x + 1 + trial % 3, 90);
        }
        ringsOneByOne(one.dc(), contours);
        ASSERT_TRUE(PlatBeginLayers(once.dc()));
        ASSERT_TRUE(ringsAtOnce(once.dc(), contours));
        ASSERT_TRUE(PlatEndLayers(once.dc()));
        ASSERT_TRUE(one.image() == once.image());
    }
}
