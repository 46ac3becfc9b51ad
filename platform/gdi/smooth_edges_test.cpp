// Smooth edges: copy-mode figures blend their edge pixels by coverage,
// cover their true area, stay symmetric, leave pixel-aligned figures
// exact, and every other mix mode, monochrome bitmaps and the preference
// switched off keep exact aliased pixels.
#include "platform/gdi/canvas_fixture.h"
#include "platform/testkit/reference_picture.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

using gditest::AliasedEdges;
using gditest::Canvas;

namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);

// Black figures on white: the distinct colours in the picture.
std::set<uint32_t> Colours(const Canvas& cv) {
    testkit::Image img = cv.image();
    return std::set<uint32_t>(img.pixels.begin(), img.pixels.end());
}

// Darkness summed over the picture, in whole pixels.
double Ink(const Canvas& cv) {
    testkit::Image img = cv.image();
    double sum = 0;
    for (uint32_t p : img.pixels)
        sum += (255 - double(p & 0xFF)) / 255;
    return sum;
}

struct Figure {
    const char* name;
    std::function<void(HDC)> draw;
};

const Figure kCurvedFigures[] = {
    {"ellipse", [](HDC dc) { Ellipse(dc, 5, 5, 57, 41); }},
    {"round rect", [](HDC dc) { RoundRect(dc, 5, 5, 57, 41, 16, 16); }},
    {"pie", [](HDC dc) { Pie(dc, 5, 5, 57, 41, 57, 23, 31, 5); }},
    {"slanted polygon",
     [](HDC dc) {
         POINT p[] = {{6, 4}, {55, 12}, {40, 40}};
         Polygon(dc, p, 3);
     }},
    {"slanted line",
     [](HDC dc) {
         MoveToEx(dc, 3, 40, nullptr);
         LineTo(dc, 58, 7);
     }},
    {"bezier",
     [](HDC dc) {
         POINT p[] = {{4, 40}, {20, -10}, {40, 60}, {58, 8}};
         PolyBezier(dc, p, 4);
     }},
};

TEST(SmoothEdges, CopyModeBlendsEdgesAndTheSwitchKeepsThemExact) {
    for (const Figure& f : kCurvedFigures) {
        SCOPED_TRACE(f.name);
        Canvas smooth(62, 46), aliased(62, 46);
        SelectObject(smooth.dc(), GetStockObject(BLACK_BRUSH));
        SelectObject(aliased.dc(), GetStockObject(BLACK_BRUSH));
        f.draw(smooth.dc());
        {
            AliasedEdges off;
            f.draw(aliased.dc());
        }
        EXPECT_GT(Colours(smooth).size(), 6u) << "edge pixels take shares of the figure";
        EXPECT_EQ(Colours(aliased), (std::set<uint32_t>{0x000000, 0xFFFFFF}));
        // Filled figures cover about the same area both ways: smoothing
        // moves no edge. A one-pixel line covers its length, where the
        // aliased one takes one pixel per column.
        if (std::string(f.name) == "slanted line") {
            EXPECT_NEAR(Ink(smooth), std::hypot(55.0, 33.0), 1.0);
        } else if (std::string(f.name) != "bezier") {
            EXPECT_NEAR(Ink(smooth), Ink(aliased), 0.05 * Ink(aliased) + 3);
        }
    }
}

TEST(SmoothEdges, OtherMixModesAndMonochromeStayExactAndXorUndoesItself) {
    for (const Figure& f : kCurvedFigures) {
        SCOPED_TRACE(f.name);
        for (int rop : {R2_XORPEN, R2_NOTXORPEN, R2_NOT, R2_MERGEPEN}) {
            Canvas cv(62, 46, RGB(40, 90, 160));
            testkit::Image before = cv.image();
            SelectObject(cv.dc(), GetStockObject(WHITE_BRUSH));
            SelectObject(cv.dc(), GetStockObject(WHITE_PEN));
            SetROP2(cv.dc(), rop);
            f.draw(cv.dc());
            EXPECT_LE(Colours(cv).size(), 2u) << "rop " << rop;
            if (rop == R2_XORPEN || rop == R2_NOTXORPEN || rop == R2_NOT) {
                f.draw(cv.dc());
                EXPECT_EQ(testkit::countDifferences(cv.image(), before), 0) << "rop " << rop;
            }
        }
        Canvas mono(62, 46, kWhite, true);
        SelectObject(mono.dc(), GetStockObject(BLACK_BRUSH));
        f.draw(mono.dc());
        EXPECT_EQ(Colours(mono), (std::set<uint32_t>{0x000000, 0xFFFFFF}));
    }
}

TEST(SmoothEdges, AnEllipseCoversItsTrueAreaSymmetrically) {
    // A filled disc without outline: its ink is pi r^2 within a fraction of
    // a pixel per edge row, and the picture is its own mirror image both
    // ways.
    Canvas cv(120, 120);
    SelectObject(cv.dc(), GetStockObject(NULL_PEN));
    SelectObject(cv.dc(), GetStockObject(BLACK_BRUSH));
    Ellipse(cv.dc(), 10, 10, 110, 110);
    const double area = 3.14159265358979 * 50 * 50;
    EXPECT_NEAR(Ink(cv), area, 0.004 * area);
    testkit::Image img = cv.image();
    long asymmetric = 0;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 120; ++x) {
            auto level = [&](int px, int py) { return int(img.at(px, py) & 0xFF); };
            if (std::abs(level(x, y) - level(119 - x, y)) > 1 ||
                std::abs(level(x, y) - level(x, 119 - y)) > 1)
                ++asymmetric;
        }
    EXPECT_EQ(asymmetric, 0);
}

TEST(SmoothEdges, FiguresOnWholePixelsDrawAsWithoutSmoothing) {
    const Figure figures[] = {
        {"rectangle", [](HDC dc) { Rectangle(dc, 3, 4, 40, 30); }},
        {"upright polygon",
         [](HDC dc) {
             POINT p[] = {{3, 4}, {40, 4}, {40, 30}, {20, 30}, {20, 20}, {3, 20}};
             Polygon(dc, p, 6);
         }},
        {"row line",
         [](HDC dc) {
             MoveToEx(dc, 2, 33, nullptr);
             LineTo(dc, 44, 33);
         }},
        {"column line",
         [](HDC dc) {
             MoveToEx(dc, 44, 2, nullptr);
             LineTo(dc, 44, 33);
         }},
    };
    for (const Figure& f : figures) {
        SCOPED_TRACE(f.name);
        Canvas smooth(48, 36), aliased(48, 36);
        for (Canvas* cv : {&smooth, &aliased}) {
            SelectObject(cv->dc(), CreatePen(PS_SOLID, 0, RGB(200, 0, 0)));
            SelectObject(cv->dc(), GetStockObject(GRAY_BRUSH));
        }
        f.draw(smooth.dc());
        {
            AliasedEdges off;
            f.draw(aliased.dc());
        }
        EXPECT_EQ(testkit::countDifferences(smooth.image(), aliased.image()), 0);
        DeleteObject(SelectObject(smooth.dc(), GetStockObject(BLACK_PEN)));
        DeleteObject(SelectObject(aliased.dc(), GetStockObject(BLACK_PEN)));
    }
}

TEST(SmoothEdges, PrinterPagesAreSmoothedToo) {
    HDC printer = CreateDCA("WINSPOOL", "Printer", nullptr, nullptr);
    ASSERT_NE(printer, nullptr) << "no printer device context";
    SelectObject(printer, GetStockObject(BLACK_BRUSH));
    Ellipse(printer, 4, 4, 60, 44);
    std::set<COLORREF> colours;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            colours.insert(GetPixel(printer, x, y));
    EXPECT_GT(colours.size(), 8u);
    DeleteDC(printer);
}

} // namespace

// An upright rectangle and the same rectangle with a repeated corner give
// the same pixels, outlined or not, clipped or not, at fractional
// positions and with a pen of any width and style.
TEST(SmoothEdges, UprightRectanglesFillAsAnyPolygonDoes) {
    struct Pen {
        int style, width;
    };
    const Pen pens[] = {{PS_NULL, 0}, {PS_SOLID, 0}, {PS_SOLID, 1}, {PS_SOLID, 5}, {PS_DOT, 0},
                        {PS_INSIDEFRAME, 4}};
    for (int fractional = 0; fractional < 2; ++fractional)
        for (const Pen& pp : pens)
            for (int clipped = 0; clipped < 2; ++clipped) {
                SCOPED_TRACE(std::to_string(fractional) + " " + std::to_string(pp.style) + " " +
                             std::to_string(pp.width) + " " + std::to_string(clipped));
                Canvas four(160, 120, RGB(200, 220, 240)), five(160, 120, RGB(200, 220, 240));
                for (Canvas* c : {&four, &five}) {
                    HDC dc = c->dc();
                    if (fractional) { // 7 logical units on 5 pixels: corners between pixels
                        SetMapMode(dc, MM_ANISOTROPIC);
                        SetWindowExtEx(dc, 7, 7, nullptr);
                        SetViewportExtEx(dc, 5, 5, nullptr);
                    }
                    if (clipped) {
                        HRGN rgn = CreateEllipticRgn(10, 5, 150, 110);
                        SelectClipRgn(dc, rgn);
                        DeleteObject(rgn);
                    }
                    HPEN pen = CreatePen(pp.style, pp.width, RGB(20, 40, 160));
                    HBRUSH brush = CreateSolidBrush(RGB(250, 120, 10));
                    HGDIOBJ oldPen = SelectObject(dc, pen), oldBrush = SelectObject(dc, brush);
                    const POINT corners[5] = {{13, 9}, {171, 9}, {171, 137}, {13, 137}, {13, 137}};
                    const POINT inner[4] = {{60, 40}, {60, 41}, {61, 41}, {61, 40}}; // a pixel or less
                    const POINT tall[4] = {{190, 150}, {30, 150}, {30, 152}, {190, 152}};
                    Polygon(dc, corners, c == &four ? 4 : 5);
                    for (const auto* p : {inner, tall}) {
                        std::vector<POINT> v(p, p + 4);
                        if (c == &five)
                            v.push_back(p[3]);
                        Polygon(dc, v.data(), int(v.size()));
                    }
                    SelectObject(dc, oldPen);
                    SelectObject(dc, oldBrush);
                    DeleteObject(pen);
                    DeleteObject(brush);
                }
                EXPECT_TRUE(four.image() == five.image());
                EXPECT_GT(four.count(RGB(200, 220, 240)), 5000);
            }
}

namespace {

TEST(SmoothEdges, AStrokeCoversItsAreaOnceWhereItsPiecesMeet) {
    // Two segments of a 6-pixel pen bent at a right angle, round ends and
    // join: the union of two 30 x 6 bars overlapping in 3 x 3, a disc of
    // radius 3 for the caps and a quarter of one for the join.
    Canvas bent(60, 60);
    HPEN wide = CreatePen(PS_SOLID, 6, kBlack);
    HGDIOBJ old = SelectObject(bent.dc(), wide);
    POINT p[] = {{10, 10}, {40, 10}, {40, 40}};
    Polyline(bent.dc(), p, 3);
    SelectObject(bent.dc(), old);
    DeleteObject(wide);
    EXPECT_NEAR(Ink(bent), 351 + 9 * 3.14159265 * 1.25, 1.5);

    // A one-pixel line in many short pieces along one straight line is
    // the line drawn at once: no pixel where two pieces meet gets darker.
    Canvas pieces(60, 20), whole(60, 20);
    std::vector<POINT> q;
    for (int k = 0; k <= 12; ++k)
        q.push_back(POINT{4 + 4 * k, 4 + k});
    Polyline(pieces.dc(), q.data(), int(q.size()));
    MoveToEx(whole.dc(), q.front().x, q.front().y, nullptr);
    LineTo(whole.dc(), q.back().x, q.back().y);
    testkit::Image a = pieces.image(), b = whole.image();
    EXPECT_LE(testkit::countDifferences(a, b, 2), 0);
    EXPECT_NEAR(Ink(pieces), std::hypot(48.0, 12.0), 1.0);

    // A closed outline is its band between two rings: a 4-pixel pen round
    // a 40-pixel square covers 44 x 44 with round corners less 36 x 36.
    Canvas ring(60, 60);
    HPEN four = CreatePen(PS_SOLID, 4, kBlack);
    old = SelectObject(ring.dc(), four);
    SelectObject(ring.dc(), GetStockObject(NULL_BRUSH));
    POINT sq[] = {{10, 10}, {50, 10}, {50, 50}, {10, 50}};
    Polygon(ring.dc(), sq, 4);
    SelectObject(ring.dc(), old);
    DeleteObject(four);
    EXPECT_NEAR(Ink(ring), 44 * 44 - (16 - 4 * 3.14159265) - 36 * 36, 1.0);
}

// A figure's pixels do not hang on what was drawn before it: round joins
// and caps of pens alike in all but their width or winding, drawn one
// after another, give the bytes each gives drawn first (on a thread of its
// own, where nothing was drawn before).
TEST(SmoothEdges, RoundCornersDoNotDependOnTheFiguresBefore) {
    struct Stroke {
        int width;
        bool closed;
        POINT p[4];
    };
    const Stroke strokes[] = {
        {4, true, {{10, 10}, {40, 10}, {40, 30}, {10, 30}}},
        {4, true, {{10, 10}, {10, 30}, {40, 30}, {40, 10}}},
        {5, true, {{10, 10}, {40, 10}, {40, 30}, {10, 30}}},
        {1, true, {{11, 9}, {38, 9}, {38, 31}, {11, 31}}},
        {5, true, {{12, 8}, {44, 8}, {44, 33}, {12, 33}}},
        {4, false, {{6, 30}, {20, 8}, {34, 30}, {46, 12}}},
        {5, false, {{6, 30}, {20, 8}, {34, 30}, {46, 12}}},
        {9, false, {{8, 20}, {42, 21}, {42, 21}, {42, 21}}},
        {7, false, {{8, 20}, {42, 21}, {42, 21}, {42, 21}}},
    };
    auto draw = [&](const Stroke& s) {
        auto cv = std::make_unique<Canvas>(52, 40);
        HPEN pen = CreatePen(PS_SOLID, s.width, RGB(20, 40, 200));
        HGDIOBJ old = SelectObject(cv->dc(), pen);
        SelectObject(cv->dc(), GetStockObject(NULL_BRUSH));
        if (s.closed)
            Polygon(cv->dc(), s.p, 4);
        else
            Polyline(cv->dc(), s.p, 4);
        SelectObject(cv->dc(), old);
        DeleteObject(pen);
        return cv->image();
    };
    for (const Stroke& s : strokes) {
        SCOPED_TRACE(&s - strokes);
        const testkit::Image after = draw(s);
        std::optional<testkit::Image> alone;
        std::thread([&] { alone = draw(s); }).join();
        EXPECT_EQ(testkit::countDifferences(after, *alone, 0), 0);
    }
}

// Caps and round joins keep the points of the arcs they worked out: a
// stroke drawn after many others, whose pens, directions and turns repeat
// in part, must give the bytes it gives drawn first on a thread of its own.
TEST(SmoothEdges, ArcsDoNotDependOnTheStrokesBefore) {
    struct Stroke {
        int width, n;
        DWORD style;
        POINT p[4];
    };
    std::mt19937 rng(2811);
    auto in = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const DWORD ends[] = {PS_ENDCAP_ROUND, PS_ENDCAP_SQUARE, PS_ENDCAP_FLAT};
    const DWORD joins[] = {PS_JOIN_ROUND, PS_JOIN_BEVEL, PS_JOIN_MITER};
    // Lines that start alike and bend by different angles, each drawn with
    // many pens: a cap's or a join's start comes back with another turn,
    // width, end or join.
    const POINT starts[][2] = {{{6, 20}, {30, 20}}, {{8, 6}, {8, 30}}, {{50, 40}, {26, 28}}};
    std::vector<Stroke> strokes;
    for (int i = 0; i < 300; ++i) {
        const auto& from = starts[in(0, 2)];
        Stroke s{in(1, 11), in(2, 4), i % 3 ? 0 : ends[in(0, 2)] | joins[in(0, 2)], {}};
        s.p[0] = from[0], s.p[1] = from[1];
        s.p[2] = POINT{from[1].x + in(-14, 14), from[1].y + in(-14, 14)};
        s.p[3] = POINT{s.p[2].x + in(-14, 14), s.p[2].y + in(-14, 14)};
        strokes.push_back(s);
    }
    auto draw = [](const Stroke& s) {
        auto cv = std::make_unique<Canvas>(56, 44);
        HDC dc = cv->dc();
        // Three device pixels for four units: points fall between pixels.
        SetMapMode(dc, MM_ANISOTROPIC);
        SetWindowExtEx(dc, 4, 4, nullptr);
        SetViewportExtEx(dc, 3, 3, nullptr);
        LOGBRUSH lb{BS_SOLID, RGB(30, 90, 160), 0};
        HPEN pen = s.style ? ExtCreatePen(PS_GEOMETRIC | PS_SOLID | s.style, DWORD(s.width), &lb, 0, nullptr)
                           : CreatePen(PS_SOLID, s.width, lb.lbColor);
        HGDIOBJ old = SelectObject(dc, pen);
        Polyline(dc, s.p, s.n);
        SelectObject(dc, old);
        DeleteObject(pen);
        return cv->image();
    };
    const testkit::Image blank = Canvas(56, 44).image();
    int drawn = 0;
    for (size_t i = 0; i < strokes.size(); ++i) {
        const testkit::Image after = draw(strokes[i]);
        std::optional<testkit::Image> alone;
        std::thread([&] { alone = draw(strokes[i]); }).join();
        if (!(after == *alone)) {
            ADD_FAILURE() << "stroke " << i << " draws differently after the others";
            break;
        }
        drawn += !(after == blank);
    }
    EXPECT_GT(drawn, 200) << "most strokes must reach the canvas";
}

} // namespace


namespace {

// A random setting for one figure: a noisy background, a mapping (flipped
// or not, whole or fractional pixels a unit), a clip, a colour and an
// upright rectangle in logical units with its corners in any order.
struct RandomScene {
    static constexpr int kW = 48, kH = 40;
    std::vector<uint32_t> noise = std::vector<uint32_t>(size_t(kW * kH));
    int wx = 1, wy = 1, vx = 1, vy = 1, px = 0, py = 0, clip = 0;
    RECT clipBox{};
    COLORREF colour = 0;
    POINT ring[4]{};

    // False when the rectangle came out empty.
    bool pick(std::mt19937& rng) {
        auto in = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        for (uint32_t& p : noise)
            p = uint32_t(rng()) & 0xFFFFFF;
        wx = in(1, 40), wy = in(1, 40);
        vx = in(1, 40) * (in(0, 5) ? 1 : -1), vy = in(1, 40) * (in(0, 5) ? 1 : -1);
        px = in(-20, 20) + (vx < 0 ? kW : 0), py = in(-20, 20) + (vy < 0 ? kH : 0);
        clip = in(0, 2);
        clipBox = RECT{in(-5, 20), in(-5, 20), in(20, 55), in(15, 45)};
        colour = RGB(in(0, 255), in(0, 255), in(0, 255));
        // Corners placed on the device, some past its edges.
        auto logical = [&](int device, int org, int v, int w) {
            return int(std::lround(double(device - org) * w / v));
        };
        const int dl = in(-8, 50), dt = in(-8, 42);
        int l = logical(dl, px, vx, wx), r = logical(dl + in(1, 30), px, vx, wx);
        int t = logical(dt, py, vy, wy), b = logical(dt + in(1, 30), py, vy, wy);
        if (in(0, 1))
            std::swap(l, r);
        if (in(0, 1))
            std::swap(t, b);
        ring[0] = {l, t}, ring[1] = {r, t}, ring[2] = {r, b}, ring[3] = {l, b};
        if (in(0, 1))
            std::swap(ring[1], ring[3]);
        std::rotate(ring, ring + in(0, 3), ring + 4);
        return l != r && t != b;
    }

    // Background, mapping and clip onto a fresh canvas.
    void apply(Canvas& c) const {
        BITMAPINFO bi{};
        bi.bmiHeader = {sizeof(BITMAPINFOHEADER), kW, -kH, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        ASSERT_EQ(SetDIBits(c.dc(), c.bitmap(), 0, kH, noise.data(), &bi, DIB_RGB_COLORS), kH);
        HDC dc = c.dc();
        SetMapMode(dc, MM_ANISOTROPIC);
        SetWindowExtEx(dc, wx, wy, nullptr);
        SetViewportExtEx(dc, vx, vy, nullptr);
        SetViewportOrgEx(dc, px, py, nullptr);
        if (clip) {
            HRGN rgn = clip == 1 ? CreateRectRgnIndirect(&clipBox) : CreateEllipticRgnIndirect(&clipBox);
            SelectClipRgn(dc, rgn);
            DeleteObject(rgn);
        }
    }
};

// Draws the scene twice, once each way (the drawing picks its own pen and
// brush); false when the pictures differ. `drawn` counts the scenes where
// the figure changed the canvas.
bool sameBothWays(const RandomScene& scene, const std::function<void(HDC, int way)>& draw,
                  int& drawn) {
    testkit::Image images[2];
    for (int way = 0; way < 2; ++way) {
        Canvas c(RandomScene::kW, RandomScene::kH);
        scene.apply(c);
        const int saved = SaveDC(c.dc());
        const testkit::Image before = c.image();
        draw(c.dc(), way);
        RestoreDC(c.dc(), saved);
        images[way] = c.image();
        if (way == 0)
            drawn += !(images[0] == before);
    }
    return images[0] == images[1];
}

// Selects a pen and a brush into a DC for one drawing, then deletes them.
struct Tools {
    Tools(HDC dc, HPEN pen, HBRUSH brush) : pen(pen), brush(brush) {
        SelectObject(dc, pen ? HGDIOBJ(pen) : GetStockObject(NULL_PEN));
        SelectObject(dc, brush ? HGDIOBJ(brush) : GetStockObject(NULL_BRUSH));
    }
    ~Tools() {
        if (pen)
            DeleteObject(pen);
        if (brush)
            DeleteObject(brush);
    }
    HPEN pen;
    HBRUSH brush;
};

// Draws `trials` random scenes both ways and fails at the first whose
// pictures differ; answers how many scenes the figure changed.
int drawnInRandomScenes(unsigned seed, int trials,
                        const std::function<void(HDC, int way, int trial, const RandomScene&)>& draw) {
    std::mt19937 rng(seed);
    int drawn = 0;
    for (int trial = 0; trial < trials; ++trial) {
        RandomScene scene;
        if (!scene.pick(rng))
            continue;
        if (!sameBothWays(scene, [&](HDC dc, int way) { draw(dc, way, trial, scene); }, drawn)) {
            ADD_FAILURE() << "trial " << trial << " draws differently";
            break;
        }
    }
    return drawn;
}

// The rectangle with its last corner repeated, which no shortcut takes.
void polygonOf(HDC dc, const RandomScene& s, int way) {
    const POINT five[5] = {s.ring[0], s.ring[1], s.ring[2], s.ring[3], s.ring[3]};
    Polygon(dc, five, way == 0 ? 4 : 5);
}

// A solid upright rectangle without an outline is painted straight into
// the pixels; the same rectangle with a repeated corner takes the general
// scan. Both must give the same bytes over any mapping, fractional corner,
// clip and background, smoothed and aliased.
TEST(SmoothEdges, UprightFillsMatchTheGeneralScanByteForByte) {
    const int drawn = drawnInRandomScenes(28, 600, [](HDC dc, int way, int trial, const RandomScene& s) {
        std::optional<AliasedEdges> aliased;
        if (trial % 5 == 0)
            aliased.emplace();
        Tools tools(dc, nullptr, CreateSolidBrush(s.colour));
        polygonOf(dc, s, way);
    });
    EXPECT_GT(drawn, 250) << "most trials must put the rectangle on the canvas";
}

// Rectangle without an outline fills its rows straight, as the aliased
// polygon through the same corners does, under every mix mode and brush.
TEST(SmoothEdges, OutlinelessRectanglesMatchTheAliasedPolygon) {
    const int drawn = drawnInRandomScenes(280, 400, [](HDC dc, int way, int trial, const RandomScene& s) {
        const int modes[] = {R2_COPYPEN, R2_XORPEN, R2_NOTXORPEN, R2_MASKPEN, R2_NOT};
        AliasedEdges aliased;
        Tools tools(dc, nullptr,
                    trial % 3 == 0 ? CreateHatchBrush(HS_DIAGCROSS, s.colour) : CreateSolidBrush(s.colour));
        SetROP2(dc, modes[trial % 5]);
        const POINT* q = s.ring;
        if (way == 0)
            Rectangle(dc, q[0].x, q[0].y, q[2].x, q[2].y);
        else
            Polygon(dc, q, 4);
    });
    EXPECT_GT(drawn, 150);
}

// An upright rectangle's outline over every pen width, frame and join,
// hollow or over a solid fill of another colour.
void frameOf(HDC dc, int way, int trial, const RandomScene& s, bool filled) {
    const int widths[] = {0, 1, 2, 3, 4, 5, 7, 10};
    const DWORD joins[] = {PS_JOIN_ROUND, PS_JOIN_BEVEL, PS_JOIN_MITER};
    const int width = widths[trial % 8];
    const int kind = (trial / 8) % 3; // plain, inside frame, extended with a join
    LOGBRUSH lb{BS_SOLID, s.colour, 0};
    HPEN pen = kind == 2 ? ExtCreatePen(PS_GEOMETRIC | PS_SOLID | joins[(trial / 24) % 3],
                                        DWORD(std::max(width, 1)), &lb, 0, nullptr)
                         : CreatePen(kind ? PS_INSIDEFRAME : PS_SOLID, width, s.colour);
    Tools tools(dc, pen, filled ? CreateSolidBrush(s.colour ^ 0x5A3CC3) : nullptr);
    polygonOf(dc, s, way);
}

// A smoothed upright rectangle's outline paints its middle rows straight,
// with the inside of a solid fill; the same outline with a repeated corner
// is scanned whole. Both must give the same bytes.
TEST(SmoothEdges, FramesMatchTheGeneralStrokeByteForByte) {
    const int drawn = drawnInRandomScenes(2028, 600, [](HDC dc, int way, int trial, const RandomScene& s) {
        frameOf(dc, way, trial, s, false);
    });
    EXPECT_GT(drawn, 300);
}

TEST(SmoothEdges, FilledFramesMatchTheGeneralScanByteForByte) {
    const int drawn = drawnInRandomScenes(4028, 600, [](HDC dc, int way, int trial, const RandomScene& s) {
        frameOf(dc, way, trial, s, true);
    });
    EXPECT_GT(drawn, 300);
}

} // namespace

namespace {

// A solid fill painted through a hatch whose lines and gaps are one colour:
// the same pixels, drawn by the general scan of the fill.
HBRUSH solidAsHatch(HDC dc, COLORREF c) {
    SetBkMode(dc, OPAQUE);
    SetBkColor(dc, c);
    return CreateHatchBrush(HS_DIAGCROSS, c);
}

// A convex polygon under a wide round-joined pen takes its fill from the
// pixel centres inside; the general scan must give the same bytes, for
// triangles and quadrilaterals at any mapping, clip and pen width. The
// fill's colour is `fillOf(pen colour)`.
int fillsUnderAWidePen(unsigned seed, COLORREF (*fillOf)(COLORREF)) {
    return drawnInRandomScenes(seed, 600, [fillOf](HDC dc, int way, int trial, const RandomScene& s) {
        std::mt19937 rng{unsigned(trial)};
        auto in = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
        // Corners inside the scene's rectangle, in its logical units.
        auto at = [&](double u, double v) {
            const POINT a = s.ring[0], b = s.ring[1], d = s.ring[3];
            return POINT{LONG(std::lround(a.x + u * (b.x - a.x) + v * (d.x - a.x))),
                         LONG(std::lround(a.y + u * (b.y - a.y) + v * (d.y - a.y)))};
        };
        const int corners = 3 + trial % 2;
        POINT p[4] = {at(0, 0), at(1, in(0, 0.5)), at(in(0.5, 1), 1), at(0, in(0.5, 1))};
        if (corners == 3)
            p[2] = at(in(0, 1), 1);
        const int widths[] = {5, 6, 7, 9, 12, 20};
        HPEN pen = CreatePen(trial % 7 ? PS_SOLID : PS_INSIDEFRAME, widths[trial % 6], s.colour);
        const COLORREF fill = fillOf(s.colour);
        Tools tools(dc, pen, way == 0 ? CreateSolidBrush(fill) : solidAsHatch(dc, fill));
        SetPolyFillMode(dc, trial % 3 ? WINDING : ALTERNATE);
        Polygon(dc, p, corners);
    });
}

TEST(SmoothEdges, FillsUnderAWidePenMatchTheGeneralScanByteForByte) {
    EXPECT_GT(fillsUnderAWidePen(5028, [](COLORREF c) { return c ^ 0x3C5AA5; }), 300);
}

// An arrowhead: fill and pen of one colour, painted without a fill layer.
TEST(SmoothEdges, FillsUnderAPenOfTheirColourMatchTheGeneralScanByteForByte) {
    EXPECT_GT(fillsUnderAWidePen(6028, [](COLORREF c) { return c; }), 300);
}

} // namespace
