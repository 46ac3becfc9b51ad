// Rasterization rules of the drawing calls: half-open coverage, lines
// without their end point, XOR drawing that undoes itself, tiling without
// gaps or overlaps, pen styles and widths, brushes, paths and clipping.
#include "platform/gdi/canvas_fixture.h"
#include "platform/testkit/reference_picture.h"

#include <filesystem>
#include <functional>
#include <optional>

using gditest::AliasedEdges;
using gditest::Canvas;
using gditest::rectString;

namespace {

// Canvas::count is given the background colour and counts the pixels that differ from it, so
// count(kWhite) on a white canvas is the inked area. The rectangle it fills in is the half-open
// bounding box of those pixels.
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);

// Declared here because the test that uses it stands before its definition at the end of the
// namespace.
testkit::Image drawMixedScene();

// Owns the pen and brush passed in and keeps them selected for its lifetime. Declare it after the
// Canvas whose DC it uses: locals are destroyed in reverse order, so the DC is still alive when
// the old objects are selected back.
struct Tools {
    explicit Tools(HDC dc, HPEN pen, HBRUSH brush) : m_dc(dc), m_pen(pen), m_brush(brush) {
        m_oldPen = SelectObject(dc, pen);
        m_oldBrush = SelectObject(dc, brush);
    }
    // The old objects go back first because GDI does not delete a pen or brush that is still
    // selected in a DC. Some tests pass stock objects; calling DeleteObject on those is harmless.
    ~Tools() {
        SelectObject(m_dc, m_oldPen);
        SelectObject(m_dc, m_oldBrush);
        DeleteObject(m_pen);
        DeleteObject(m_brush);
    }
    HDC m_dc;
    HGDIOBJ m_pen, m_brush, m_oldPen, m_oldBrush;
};

// Each shape is drawn without and with a pen, and its bounding box is compared. The common box
// {3,4,13,10} is 10 pixels wide and 6 high: columns 3 to 12, rows 4 to 9.
TEST(Drawing, FilledShapesCoverHalfOpenBoxes) {
    struct Case {
        const char* name;
        std::function<void(HDC)> draw;
    } cases[] = {
        {"rectangle", [](HDC dc) { Rectangle(dc, 3, 4, 13, 10); }},
        {"ellipse", [](HDC dc) { Ellipse(dc, 3, 4, 13, 10); }},
        {"round rect", [](HDC dc) { RoundRect(dc, 3, 4, 13, 10, 4, 4); }},
        {"polygon",
         [](HDC dc) {
             POINT p[] = {{3, 4}, {13, 4}, {13, 10}, {3, 10}};
             Polygon(dc, p, 4);
         }},
        {"fill rect",
         [](HDC dc) {
             RECT r{3, 4, 13, 10};
             // FillRect takes its own brush and uses no pen, so both passes expect the same box
             // from it.
             FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
         }},
    };
    for (bool withPen : {false, true}) {
        for (const Case& c : cases) {
            Canvas cv(20, 16);
            Tools t(cv.dc(), CreatePen(withPen ? PS_SOLID : PS_NULL, 0, RGB(200, 0, 0)),
                    CreateSolidBrush(kBlack));
            c.draw(cv.dc());
            RECT box;
            cv.count(kWhite, &box);
            // A polygon's outline runs through its vertices, so its pen
            // reaches the far corner; the box calls stay half-open.
            bool inclusive = withPen && std::string(c.name) == "polygon";
            // With a pen, the polygon also inks column 13 and row 10. The half-open bounding box
            // then ends one further, at 14 and 11.
            EXPECT_EQ(rectString(box), inclusive ? "{3,4,14,11}" : "{3,4,13,10}")
                << c.name << (withPen ? " with pen" : "");
        }
    }
    // A solid rectangle is exactly its area; a framed one has its border on
    // the outermost pixels.
    Canvas cv(20, 16);
    Tools t(cv.dc(), CreatePen(PS_SOLID, 0, RGB(200, 0, 0)), CreateSolidBrush(kBlack));
    Rectangle(cv.dc(), 3, 4, 13, 10);
    // 10 by 6 pixels; the red border counts too, since it also differs from white. (12, 9) is the
    // last pixel inside the box and (4, 5) the first one within the border.
    EXPECT_EQ(cv.count(kWhite), 60);
    EXPECT_EQ(cv.at(3, 4), RGB(200, 0, 0));
    EXPECT_EQ(cv.at(12, 9), RGB(200, 0, 0));
    EXPECT_EQ(cv.at(4, 5), kBlack);
}

// The expected count is the longer of the horizontal and vertical distances: (1,1) to (9,4) spans
// 8 and 3, so 8 pixels. Equal end points give 0.
TEST(Drawing, LinesLeaveOutTheirEndPoint) {
    struct Case {
        POINT a, b;
        long pixels;
        bool smooth; // also with smooth edges: lines along a pixel row or column
    } cases[] = {
        {{1, 1}, {6, 1}, 5, true}, {{6, 1}, {1, 1}, 5, true}, {{2, 1}, {2, 9}, 8, true},
        {{1, 1}, {8, 8}, 7, false}, {{1, 1}, {9, 4}, 8, false}, {{3, 3}, {3, 3}, 0, true},
    };
    for (const Case& c : cases) {
        // Smoothing would spread a slanted line over partly covered neighbours and change the
        // count. The optional ends with the iteration, so switching smoothing off for one case
        // does not carry over to the next.
        std::optional<AliasedEdges> aliased;
        if (!c.smooth)
            aliased.emplace();
        Canvas cv(12, 12);
        MoveToEx(cv.dc(), c.a.x, c.a.y, nullptr);
        LineTo(cv.dc(), c.b.x, c.b.y);
        EXPECT_EQ(cv.count(kWhite), c.pixels);
        // A line of no length has the same start and end pixel, which cannot be both black and
        // white, so these checks are skipped for it.
        if (c.pixels) {
            EXPECT_EQ(cv.at(c.a.x, c.a.y), kBlack);
            EXPECT_EQ(cv.at(c.b.x, c.b.y), kWhite);
        }
        // The current position moves to the end point although that pixel is not drawn. A
        // following LineTo starts there and draws it, so joined lines share no pixel twice.
        POINT cp;
        GetCurrentPositionEx(cv.dc(), &cp);
        EXPECT_EQ(cp.x, c.b.x);
        EXPECT_EQ(cp.y, c.b.y);
    }
}

// Both modes are their own inverse. For a green value of 10 and a pen value of 90, XOR gives 80
// and then 10 again; NOTXOR gives 175 and then 10. The second drawing must therefore touch exactly
// the same pixels with the same colours as the first, including dashes, wide joins and smooth
// edges.
TEST(Drawing, XorTwiceRestoresEveryPixel) {
    struct Case {
        const char* name;
        int penStyle, penWidth;
        std::function<void(HDC)> draw;
    } cases[] = {
        {"line", PS_SOLID, 0,
         [](HDC dc) {
             MoveToEx(dc, 2, 3, nullptr);
             LineTo(dc, 37, 21);
         }},
        {"self-crossing polyline", PS_SOLID, 0,
         [](HDC dc) {
             POINT p[] = {{2, 2}, {30, 20}, {30, 2}, {2, 20}, {2, 2}};
             Polyline(dc, p, 5);
         }},
        {"wide polyline", PS_SOLID, 7,
         [](HDC dc) {
             POINT p[] = {{5, 5}, {34, 8}, {6, 20}, {30, 22}};
             Polyline(dc, p, 4);
         }},
        {"winding star", PS_SOLID, 0,
         [](HDC dc) {
             // The mode stays set in the DC, but each case draws on a new Canvas, so the alternate
             // star below starts from the default mode.
             SetPolyFillMode(dc, WINDING);
             POINT p[] = {{20, 1}, {28, 23}, {8, 8}, {32, 8}, {12, 23}};
             Polygon(dc, p, 5);
         }},
        {"alternate star", PS_SOLID, 3,
         [](HDC dc) {
             POINT p[] = {{20, 1}, {28, 23}, {8, 8}, {32, 8}, {12, 23}};
             Polygon(dc, p, 5);
         }},
        {"ellipse", PS_SOLID, 0, [](HDC dc) { Ellipse(dc, 3, 2, 35, 22); }},
        {"wide ellipse", PS_SOLID, 5, [](HDC dc) { Ellipse(dc, 5, 4, 33, 20); }},
        {"round rect", PS_INSIDEFRAME, 4, [](HDC dc) { RoundRect(dc, 2, 2, 36, 22, 12, 9); }},
        {"dashed rectangle", PS_DASH, 0, [](HDC dc) { Rectangle(dc, 1, 1, 38, 23); }},
        {"pie", PS_SOLID, 0, [](HDC dc) { Pie(dc, 2, 2, 36, 22, 36, 12, 19, 0); }},
        {"chord", PS_SOLID, 3, [](HDC dc) { Chord(dc, 2, 2, 36, 22, 36, 2, 2, 22); }},
        {"arc", PS_SOLID, 0, [](HDC dc) { Arc(dc, 2, 2, 36, 22, 36, 12, 2, 12); }},
        {"bezier", PS_SOLID, 2,
         [](HDC dc) {
             // The control points at y = -10 and y = 40 lie outside the canvas, while the curve
             // itself stays inside its 24 rows.
             POINT p[] = {{2, 20}, {10, -10}, {30, 40}, {37, 3}};
             PolyBezier(dc, p, 4);
         }},
    };
    for (int mode : {R2_XORPEN, R2_NOTXORPEN}) {
        for (const Case& c : cases) {
            Canvas cv(40, 24);
            // The background differs from pixel to pixel, so it can come back only if the drawing
            // is truly undone, not if some fixed colour is painted over it. RGB keeps the low
            // eight bits of each part, so large blue values wrap around.
            for (int y = 0; y < 24; ++y)
                for (int x = 0; x < 40; ++x)
                    SetPixel(cv.dc(), x, y, RGB(x * 6, y * 10, (x ^ y) * 8));
            testkit::Image before = cv.image();
            Tools t(cv.dc(), CreatePen(c.penStyle, c.penWidth, RGB(255, 90, 17)),
                    CreateSolidBrush(RGB(37, 200, 255)));
            SetROP2(cv.dc(), mode);
            c.draw(cv.dc());
            // Guards against a call that draws nothing, which would pass the restore check below
            // trivially.
            EXPECT_GT(testkit::countDifferences(before, cv.image()), 0) << c.name;
            c.draw(cv.dc());
            EXPECT_EQ(testkit::countDifferences(before, cv.image()), 0)
                << c.name << " mode " << mode;
        }
    }
}

TEST(Drawing, AdjacentFiguresTileWithoutGapOrOverlap) {
    // Drawn in XOR white on black: a pixel covered twice turns black again,
    // a gap stays black; the union must come out exactly white.
    Canvas cv(30, 30, kBlack);
    // The null pen matters: an outline would run over the neighbouring figure's pixels and invert
    // them a second time.
    Tools t(cv.dc(), CreatePen(PS_NULL, 0, 0), CreateSolidBrush(kWhite));
    SetROP2(cv.dc(), R2_XORPEN);
    // Bands of rectangles.
    for (int y = 0; y < 10; y += 2)
        Rectangle(cv.dc(), 0, y, 30, y + 2);
    // A square cut along odd diagonals into triangles, and a fan.
    POINT a[] = {{0, 10}, {30, 10}, {0, 20}};
    // Shares the slanted edge from (30,10) to (0,20) with the triangle above. Each pixel along it
    // must belong to exactly one of the two.
    POINT b[] = {{30, 10}, {30, 20}, {0, 20}};
    Polygon(cv.dc(), a, 3);
    Polygon(cv.dc(), b, 3);
    POINT c0{17, 25};
    // Runs once around the border of the bottom third, y from 20 to 30. Some points lie between
    // the corners, so the edges to the inner point c0 have many different slopes.
    POINT ring[] = {{0, 20}, {11, 20}, {30, 20}, {30, 27}, {30, 30}, {6, 30}, {0, 30}, {0, 23}};
    for (int i = 0; i < 8; ++i) {
        // The modulo joins the last point to the first, closing the fan: for i = 7 the triangle
        // uses (0,23) and (0,20). Every edge from c0 is shared by two neighbouring triangles.
        POINT tri[] = {c0, ring[i], ring[(i + 1) % 8]};
        Polygon(cv.dc(), tri, 3);
    }
    EXPECT_EQ(cv.count(kWhite), 0) << "pixels left black: gaps or overlaps";
    // FillRect bands tile the same way.
    Canvas cv2(10, 10, kBlack);
    SetROP2(cv2.dc(), R2_XORPEN);
    // The first band ends at 4 where the second begins; row 4 belongs to the second one alone.
    RECT r1{0, 0, 10, 4}, r2{0, 4, 10, 10};
    HBRUSH w = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    FillRect(cv2.dc(), &r1, w);
    FillRect(cv2.dc(), &r2, w);
    EXPECT_EQ(cv2.count(kWhite), 0);
}

TEST(Drawing, PenStylesAndWidths) {
    // A dashed line alternates 18 on, 6 off; opaque gaps take the
    // background colour, transparent gaps leave the destination.
    Canvas cv(60, 4);
    Tools t(cv.dc(), CreatePen(PS_DASH, 0, kBlack), CreateSolidBrush(kWhite));
    SetBkColor(cv.dc(), RGB(0, 0, 255));
    SetBkMode(cv.dc(), OPAQUE);
    MoveToEx(cv.dc(), 0, 1, nullptr);
    // 48 pixels are two full periods of 24: dash on 0 to 17, gap on 18 to 23, next dash from 24.
    // The checks sit on both sides of each change.
    LineTo(cv.dc(), 48, 1);
    EXPECT_EQ(cv.at(0, 1), kBlack);
    EXPECT_EQ(cv.at(17, 1), kBlack);
    EXPECT_EQ(cv.at(18, 1), RGB(0, 0, 255));
    EXPECT_EQ(cv.at(23, 1), RGB(0, 0, 255));
    EXPECT_EQ(cv.at(24, 1), kBlack);
    SetBkMode(cv.dc(), TRANSPARENT);
    // A fresh row, so that the blue gaps of the first line cannot be mistaken for what this one
    // leaves. Pixel 20 lies in its first gap.
    MoveToEx(cv.dc(), 0, 2, nullptr);
    LineTo(cv.dc(), 48, 2);
    EXPECT_EQ(cv.at(20, 2), kWhite);

    // A 5-pixel pen is 5 pixels thick, centred on the line; an inside-frame
    // pen keeps a rectangle within its box.
    Canvas w(30, 30);
    Tools t2(w.dc(), CreatePen(PS_SOLID, 5, kBlack),
             static_cast<HBRUSH>(GetStockObject(NULL_BRUSH)));
    // The five rows are 13 to 17, two on each side of row 15. They are counted at column 15,
    // halfway along the line and away from its end caps.
    MoveToEx(w.dc(), 5, 15, nullptr);
    LineTo(w.dc(), 25, 15);
    int thick = 0;
    for (int y = 0; y < 30; ++y)
        thick += w.at(15, y) == kBlack;
    EXPECT_EQ(thick, 5);
    EXPECT_EQ(w.at(15, 13), kBlack);
    EXPECT_EQ(w.at(15, 17), kBlack);

    Canvas f(30, 30);
    Tools t3(f.dc(), CreatePen(PS_INSIDEFRAME, 4, kBlack),
             static_cast<HBRUSH>(GetStockObject(NULL_BRUSH)));
    // The frame fills columns 5 to 8 on the left side, so column 9 is the first one inside and
    // stays white under the null brush. A pen centred on the edge would reach outside the box
    // instead.
    Rectangle(f.dc(), 5, 5, 25, 25);
    RECT box;
    f.count(kWhite, &box);
    EXPECT_EQ(rectString(box), "{5,5,25,25}");
    EXPECT_EQ(f.at(8, 15), kBlack);
    EXPECT_EQ(f.at(9, 15), kWhite);

    // A bevelled bend of a 10-pixel pen fills the outer corner's triangle
    // and nothing beyond the two bars.
    AliasedEdges aliased;
    Canvas bend(60, 70);
    LOGBRUSH black{BS_SOLID, kBlack, 0};
    // Flat caps end the bars exactly at x = 10 and y = 60; round or square ones would add half the
    // pen width, 5 pixels, and enlarge the box.
    Tools t4(bend.dc(),
             ExtCreatePen(PS_GEOMETRIC | PS_SOLID | PS_ENDCAP_FLAT | PS_JOIN_BEVEL, 10, &black, 0,
                          nullptr),
             static_cast<HBRUSH>(GetStockObject(NULL_BRUSH)));
    const POINT elbow[] = {{10, 30}, {40, 30}, {40, 60}};
    Polyline(bend.dc(), elbow, 3);
    // The bars reach y = 25 above and x = 45 to the right, and the bevel cuts from (40,25) to
    // (45,30). Pixel (41,28) lies on the inner side of that cut and (44,26) beyond it, where a
    // mitred corner would have been filled.
    EXPECT_EQ(bend.at(41, 28), kBlack);
    EXPECT_EQ(bend.at(44, 26), kWhite);
    RECT inked;
    bend.count(kWhite, &inked);
    EXPECT_EQ(rectString(inked), "{10,25,45,60}");
}

TEST(Drawing, HatchAndPatternBrushes) {
    Canvas cv(16, 16, RGB(9, 9, 9));
    // Without the null pen an outline would cover (0, 0), which is checked for the hatch colour.
    Tools t(cv.dc(), CreatePen(PS_NULL, 0, 0), CreateHatchBrush(HS_CROSS, RGB(255, 0, 0)));
    SetBkColor(cv.dc(), RGB(0, 255, 0));
    // The first rectangle relies on OPAQUE being the background mode of a new DC, so the gaps
    // between hatch lines take the background colour. The second is drawn after the switch to
    // TRANSPARENT.
    Rectangle(cv.dc(), 0, 0, 16, 8);
    SetBkMode(cv.dc(), TRANSPARENT);
    Rectangle(cv.dc(), 0, 8, 16, 16);
    EXPECT_EQ(cv.at(0, 0), RGB(255, 0, 0));
    EXPECT_EQ(cv.at(3, 3), RGB(0, 255, 0)) << "opaque hatch background";
    EXPECT_EQ(cv.at(8, 11), RGB(255, 0, 0));
    EXPECT_EQ(cv.at(3, 11), RGB(9, 9, 9)) << "transparent hatch background";

    // A monochrome pattern brush draws black bits in the text colour and
    // white bits in the background colour.
    WORD bits[8] = {0xAA00, 0x5500, 0xAA00, 0x5500, 0xAA00, 0x5500, 0xAA00, 0x5500};
    // Bitmap rows are padded to 16 bits and only the first byte matters for 8 pixels. The swap
    // turns 0xAA00 into 0x00AA, which a little-endian machine stores as AA 00. Row 0 then starts
    // with a set, white bit and row 1 with a clear, black one.
    for (WORD& b : bits)
        b = WORD((b >> 8) | (b << 8)); // rows are bytes, most significant pixel first
    HBITMAP mono = CreateBitmap(8, 8, 1, 1, bits);
    HBRUSH pat = CreatePatternBrush(mono);
    // The bitmap goes away before the brush is first used, so the brush has to work without it.
    DeleteObject(mono);
    Canvas p(8, 8);
    SelectObject(p.dc(), pat);
    // The colours are set after the brush is created and selected, so they must be applied when
    // painting, not stored in the brush.
    SetTextColor(p.dc(), RGB(1, 2, 3));
    SetBkColor(p.dc(), RGB(200, 100, 50));
    PatBlt(p.dc(), 0, 0, 8, 8, PATCOPY);
    EXPECT_EQ(p.at(0, 0), RGB(200, 100, 50));
    EXPECT_EQ(p.at(1, 0), RGB(1, 2, 3));
    EXPECT_EQ(p.at(0, 1), RGB(1, 2, 3));
    // Selecting a stock brush releases the pattern brush, so that it can be deleted.
    SelectObject(p.dc(), GetStockObject(WHITE_BRUSH));
    DeleteObject(pat);
}

TEST(Drawing, ClippingLimitsEveryCall) {
    Canvas cv(20, 20);
    HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    // The saved state includes the clip, so RestoreDC below removes both clip changes at once.
    int saved = SaveDC(cv.dc());
    EXPECT_EQ(IntersectClipRect(cv.dc(), 5, 5, 15, 15), SIMPLEREGION);
    // Cutting a hole leaves an area that is no longer a single rectangle, hence COMPLEXREGION. The
    // clip is now 10 by 10 pixels less 2 by 2, which gives the 96 expected below.
    EXPECT_EQ(ExcludeClipRect(cv.dc(), 8, 8, 10, 10), COMPLEXREGION);
    RECT all{0, 0, 20, 20};
    FillRect(cv.dc(), &all, black);
    EXPECT_EQ(cv.count(kWhite), 100 - 4);
    EXPECT_EQ(GetPixel(cv.dc(), 9, 9), CLR_INVALID) << "outside the clip";
    RECT box;
    EXPECT_EQ(GetClipBox(cv.dc(), &box), COMPLEXREGION);
    // The clip box is the bounding rectangle, so the hole does not show in it.
    EXPECT_EQ(rectString(box), "{5,5,15,15}");
    EXPECT_FALSE(PtVisible(cv.dc(), 9, 9));
    // This rectangle meets the clip only at the corner (5,5). Its last pixel is (4,4), so by the
    // half-open rule nothing of it is visible.
    RECT probe{0, 0, 5, 5};
    EXPECT_FALSE(RectVisible(cv.dc(), &probe));
    RestoreDC(cv.dc(), saved);
    EXPECT_TRUE(PtVisible(cv.dc(), 9, 9));

    // A region clip: an ellipse.
    cv.clear(kWhite);
    HRGN e = CreateEllipticRgn(0, 0, 20, 20);
    SelectClipRgn(cv.dc(), e);
    FillRect(cv.dc(), &all, black);
    EXPECT_EQ(cv.at(0, 0), kWhite);
    EXPECT_EQ(cv.at(10, 10), kBlack);
    // GetClipRgn writes into an existing region, so an empty one is made first. It returns 1 when
    // a clip is set and 0 when there is none, as checked after the clip is removed.
    HRGN got = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(GetClipRgn(cv.dc(), got), 1);
    EXPECT_TRUE(EqualRgn(got, e));
    cv.clear(kWhite);
    // A shift of 100 takes the clip past the 20-pixel width, so the fill has nothing left to
    // paint.
    OffsetClipRgn(cv.dc(), 100, 0);
    FillRect(cv.dc(), &all, black);
    EXPECT_EQ(cv.count(kWhite), 0) << "clip moved off the bitmap";
    SelectClipRgn(cv.dc(), nullptr);
    EXPECT_EQ(GetClipRgn(cv.dc(), got), 0);
    DeleteObject(e);
    DeleteObject(got);
}

// A fill without an outline is painted span by span: through a clip of
// many rectangles it must cover exactly the polygon's region inside the
// clip, for solid and patterned brushes alike.
TEST(Drawing, OutlineFreeFillsMatchTheirRegionThroughAComplexClip) {
    // One closed polygon that goes around the outer box and then the inner one. The link between
    // (2,2) and (10,8) is walked there and back and encloses nothing. Under ALTERNATE the inner
    // box is a hole; as both loops turn the same way, WINDING would fill it.
    const POINT ring[10] = {{2, 2},  {38, 2},  {38, 30}, {2, 30},  {2, 2},
                            {10, 8}, {30, 8}, {30, 24}, {10, 24}, {10, 8}};
    const POINT star[5] = {{20, 0}, {32, 32}, {0, 12}, {40, 12}, {8, 32}};
    struct Case {
        const char* name;
        const POINT* points;
        int count;
        int fillMode;
        bool hatched;
    } cases[] = {{"ring", ring, 10, ALTERNATE, false},
                 {"star alternate", star, 5, ALTERNATE, false},
                 {"star winding", star, 5, WINDING, true}};
    AliasedEdges aliased; // a region has no partly covered pixels
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas drawn(40, 34), expected(40, 34);
        HRGN clip = CreateEllipticRgn(0, 0, 40, 34);
        // Makes a new brush on each call because each one has its own owner: Tools deletes the
        // first, the test deletes the second.
        auto brush = [&] {
            return c.hatched ? CreateHatchBrush(HS_DIAGCROSS, kBlack) : CreateSolidBrush(kBlack);
        };
        SetPolyFillMode(drawn.dc(), c.fillMode);
        SelectClipRgn(drawn.dc(), clip);
        {
            Tools t(drawn.dc(), static_cast<HPEN>(GetStockObject(NULL_PEN)), brush());
            Polygon(drawn.dc(), c.points, c.count);
        }
        HRGN shape = CreatePolygonRgn(c.points, c.count, c.fillMode);
        // The expected picture gets no clip of its own; the clip is intersected into the shape
        // instead. Both ways must ink the same pixels.
        CombineRgn(shape, shape, clip, RGN_AND);
        HBRUSH b = brush();
        FillRgn(expected.dc(), shape, b);
        DeleteObject(b);
        // Two empty pictures would also be equal, so a minimum of ink is required before
        // comparing.
        EXPECT_GT(drawn.count(kWhite), 100);
        EXPECT_EQ(drawn.image().pixels, expected.image().pixels);
        DeleteObject(shape);
        DeleteObject(clip);
    }
}

TEST(Drawing, PathsFillStrokeAndClip) {
    AliasedEdges aliased; // paths are filled aliased: compared with an aliased polygon
    Canvas a(20, 20), b(20, 20);
    POINT tri[] = {{2, 2}, {18, 5}, {6, 17}};
    // With a null pen Polygon paints its interior alone, which is what FillPath is compared with.
    Tools ta(a.dc(), CreatePen(PS_NULL, 0, 0), CreateSolidBrush(kBlack));
    Tools tb(b.dc(), CreatePen(PS_NULL, 0, 0), CreateSolidBrush(kBlack));
    Polygon(a.dc(), tri, 3);
    // Until EndPath the drawing calls are recorded instead of painted. FillPath then paints the
    // result with the selected brush and discards the path, so a second call fails.
    BeginPath(b.dc());
    MoveToEx(b.dc(), 2, 2, nullptr);
    LineTo(b.dc(), 18, 5);
    LineTo(b.dc(), 6, 17);
    CloseFigure(b.dc());
    EndPath(b.dc());
    EXPECT_EQ(b.count(kWhite), 0) << "recording draws nothing";
    ASSERT_TRUE(FillPath(b.dc()));
    EXPECT_EQ(testkit::countDifferences(a.image(), b.image()), 0);
    EXPECT_FALSE(FillPath(b.dc())) << "the path is used up";

    // SelectClipPath limits later drawing to the path.
    Canvas c(20, 20);
    BeginPath(c.dc());
    // Recorded as a path, the rectangle keeps the half-open size of a drawn one: 6 by 6 pixels,
    // the 36 counted below.
    Rectangle(c.dc(), 4, 4, 10, 10);
    EndPath(c.dc());
    ASSERT_TRUE(SelectClipPath(c.dc(), RGN_COPY));
    RECT all{0, 0, 20, 20};
    FillRect(c.dc(), &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    RECT box;
    EXPECT_EQ(c.count(kWhite, &box), 36);
    EXPECT_EQ(rectString(box), "{4,4,10,10}");
}

TEST(Drawing, PathsReportLogicalPointsAndStroke) {
    Canvas cv(20, 20);
    HDC dc = cv.dc();
    // Moves logical (10, 0) to device (15, 5), so the check on pts[1] can tell the two kinds of
    // units apart.
    SetViewportOrgEx(dc, 5, 5, nullptr);
    BeginPath(dc);
    MoveToEx(dc, 0, 0, nullptr);
    LineTo(dc, 10, 0);
    POINT bez[] = {{10, 5}, {5, 10}, {0, 10}};
    PolyBezierTo(dc, bez, 3);
    CloseFigure(dc);
    EndPath(dc);
    // With a size of 0 GetPath only reports the number of points: one for the move, one for the
    // line and three for the curve. CloseFigure adds no point; it sets a flag on the last one.
    int n = GetPath(dc, nullptr, nullptr, 0);
    ASSERT_EQ(n, 5);
    std::vector<POINT> pts(static_cast<size_t>(n));
    std::vector<BYTE> types(static_cast<size_t>(n));
    ASSERT_EQ(GetPath(dc, pts.data(), types.data(), n), n);
    EXPECT_EQ(pts[1].x, 10) << "logical, not device, units";
    EXPECT_EQ(types[0], PT_MOVETO);
    EXPECT_EQ(types[2], PT_BEZIERTO);
    EXPECT_EQ(types[4], PT_BEZIERTO | PT_CLOSEFIGURE);
    ASSERT_TRUE(FlattenPath(dc));
    // Flattening replaces the curve with line segments, which takes more points than the five
    // before.
    EXPECT_GT(GetPath(dc, nullptr, nullptr, 0), 5);
    // Stroking draws the flattened outline; the path is gone after each use.
    testkit::Image before = cv.image();
    Tools t(dc, CreatePen(PS_SOLID, 3, RGB(255, 0, 0)), CreateSolidBrush(kBlack));
    // Over white, XOR with the red pen gives RGB(0, 255, 255), which still differs from the
    // background and is counted.
    SetROP2(dc, R2_XORPEN);
    ASSERT_TRUE(StrokePath(dc));
    EXPECT_GT(testkit::countDifferences(before, cv.image()), 20);
    EXPECT_FALSE(StrokePath(dc));
    // -1 means that the DC holds no path, unlike a count of points.
    EXPECT_EQ(GetPath(dc, nullptr, nullptr, 0), -1);
    BeginPath(dc);
    Rectangle(dc, 0, 0, 10, 10);
    AbortPath(dc);
    EXPECT_FALSE(StrokePath(dc));
}

TEST(Drawing, PixelsAndLineDda) {
    Canvas cv(4, 4);
    EXPECT_EQ(SetPixel(cv.dc(), 1, 1, RGB(10, 20, 30)), RGB(10, 20, 30));
    EXPECT_EQ(GetPixel(cv.dc(), 1, 1), RGB(10, 20, 30));
    // Column 4 is the first one beyond a canvas 4 pixels wide.
    EXPECT_EQ(GetPixel(cv.dc(), 4, 0), CLR_INVALID);
    EXPECT_EQ(SetPixel(cv.dc(), -1, 0, 0), CLR_INVALID);
    EXPECT_EQ(GetPixel(nullptr, 0, 0), CLR_INVALID);
    std::vector<POINT> pts;
    // The captureless lambda cannot hold the vector, so its address travels through the LPARAM.
    // The end point (4,2) is left out, which gives four points with x from 0 to 3.
    LineDDA(
        0, 0, 4, 2,
        [](int x, int y, LPARAM d) {
            reinterpret_cast<std::vector<POINT>*>(d)->push_back({x, y});
        },
        reinterpret_cast<LPARAM>(&pts));
    ASSERT_EQ(pts.size(), 4u);
    EXPECT_EQ(pts[0].x, 0);
    EXPECT_EQ(pts[3].x, 3);
}

// LineDDA inside a limit gives the pixels LineDDA gives there, and says
// which of the line's pixels those were.
TEST(Drawing, LineDdaWithinALimit) {
    using Pixels = std::vector<POINT>;
    auto collect = [](int x, int y, LPARAM d) { reinterpret_cast<Pixels*>(d)->push_back({x, y}); };
    const RECT limit{3, 2, 9, 6};
    struct Case {
        // first and end are a half-open range of positions along the line, and length is its full
        // pixel count. From (0,0) to (12,8), pixel 3 is (3,2) and pixel 8 is (8,5), both within
        // the limit, while pixel 9 has x = 9 and is outside: 3, 9, 12. A line that misses the
        // limit has first and end equal to length.
        POINT a, b;
        long long first, end, length;
    } cases[] = {
        {{0, 0}, {12, 8}, 3, 9, 12},   {{12, 8}, {0, 0}, 4, 10, 12}, {{5, 0}, {5, 10}, 2, 6, 10},
        {{0, 9}, {12, 9}, 12, 12, 12}, {{4, 3}, {6, 4}, 0, 2, 2},    {{4, 3}, {4, 3}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Pixels all, within;
        LineDDA(c.a.x, c.a.y, c.b.x, c.b.y, collect, reinterpret_cast<LPARAM>(&all));
        platform::LineDDARange range{};
        ASSERT_TRUE(platform::lineDDAWithin(c.a.x, c.a.y, c.b.x, c.b.y, limit, collect,
                                            reinterpret_cast<LPARAM>(&within), &range));
        EXPECT_EQ(range.first, c.first) << c.a.x << "," << c.a.y;
        EXPECT_EQ(range.end, c.end) << c.a.x << "," << c.a.y;
        EXPECT_EQ(range.length, c.length) << c.a.x << "," << c.a.y;
        // Must hold before the loop, which pairs pixel i of the limited run with pixel first + i
        // of the full one.
        ASSERT_EQ(within.size(), size_t(range.end - range.first));
        for (size_t i = 0; i < within.size(); ++i) {
            EXPECT_EQ(within[i].x, all[size_t(range.first) + i].x);
            EXPECT_EQ(within[i].y, all[size_t(range.first) + i].y);
        }
        platform::LineDDARange only{};
        // Without a callback the range is still worked out, so a caller can ask for positions
        // alone.
        EXPECT_TRUE(platform::lineDDAWithin(c.a.x, c.a.y, c.b.x, c.b.y, limit, nullptr, 0, &only));
        EXPECT_EQ(only.first, range.first);
    }
}

TEST(Drawing, FocusRectangleUndoesItself) {
    Canvas cv(10, 10, RGB(40, 80, 120));
    RECT r{1, 1, 9, 9};
    testkit::Image before = cv.image();
    DrawFocusRect(cv.dc(), &r);
    // The frame of this 8 by 8 rectangle has 28 pixels, so more than 10 must change even if only
    // every other one is drawn.
    EXPECT_GT(testkit::countDifferences(before, cv.image()), 10);
    DrawFocusRect(cv.dc(), &r);
    EXPECT_EQ(testkit::countDifferences(before, cv.image()), 0);
}

TEST(Drawing, MixedSceneMatchesTheCheckedReferences) {
    // A scene of every figure kind, compared with a reviewed rendering with
    // smooth edges and one without; a change in the rasterization rules
    // shows up here as a pixel count.
    for (bool smooth : {false, true}) {
        SCOPED_TRACE(smooth ? "smooth" : "aliased");
        // Has to be in place before drawMixedScene runs, since the scene itself does not choose
        // its edges. Any change to the scene affects both reference pictures.
        std::optional<AliasedEdges> aliased;
        if (!smooth)
            aliased.emplace();
        std::string name = smooth ? "shapes_smooth_reference.png" : "shapes_reference.png";
        EXPECT_TRUE(testkit::matchesReference(drawMixedScene(), __FILE__, name));
    }
}

testkit::Image drawMixedScene() {
    Canvas cv(320, 200);
    HDC dc = cv.dc();
    HPEN thin = CreatePen(PS_SOLID, 0, RGB(0, 0, 0));
    HPEN wide = CreatePen(PS_SOLID, 7, RGB(200, 0, 0));
    HPEN dash = CreatePen(PS_DASHDOT, 0, RGB(0, 0, 200));
    HBRUSH b = CreateSolidBrush(RGB(120, 200, 120));
    HBRUSH h = CreateHatchBrush(HS_DIAGCROSS, RGB(0, 0, 255));
    SelectObject(dc, thin);
    SelectObject(dc, b);
    Ellipse(dc, 10, 10, 90, 70);
    RoundRect(dc, 100, 10, 180, 70, 20, 20);
    // The box is centred on (230,40), so the rays point right and up. Arcs run counter-clockwise
    // by default, which makes this the upper right quarter.
    Pie(dc, 190, 10, 270, 70, 270, 40, 230, 10);
    Chord(dc, 190, 80, 270, 140, 270, 80, 190, 140);
    SelectObject(dc, h);
    POINT star[] = {{50, 80}, {75, 150}, {10, 105}, {90, 105}, {25, 150}};
    SetPolyFillMode(dc, WINDING);
    Polygon(dc, star, 5);
    SelectObject(dc, wide);
    POINT pl[] = {{110, 90}, {170, 100}, {120, 140}, {175, 150}};
    Polyline(dc, pl, 4);
    SelectObject(dc, dash);
    Arc(dc, 280, 10, 315, 60, 315, 35, 280, 35);
    MoveToEx(dc, 10, 190, nullptr);
    LineTo(dc, 310, 160);
    SelectObject(dc, thin);
    POINT bz[] = {{200, 190}, {230, 150}, {270, 230}, {310, 180}};
    PolyBezier(dc, bz, 4);
    // Stock objects replace the last pen and brush, so that none of the five is still selected
    // when deleted.
    SelectObject(dc, GetStockObject(BLACK_PEN));
    SelectObject(dc, GetStockObject(WHITE_BRUSH));
    // The casts give the list a single element type, as pens and brushes have different handle
    // types.
    for (HGDIOBJ o : {HGDIOBJ(thin), HGDIOBJ(wide), HGDIOBJ(dash), HGDIOBJ(b), HGDIOBJ(h)})
        DeleteObject(o);
    return cv.image();
}

} // namespace
