// Marker symbols: the transform, the sizes the symbols report, and what
// every symbol puts on a memory DC at several sizes and rotations.
#include "objects/core/port/marker_symbols.h"
#include "objects/core/port/port_test_fixture.h"
#include "platform/testkit/reference_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

namespace {

// Checks the marker code both by the numbers it reports and by the pixels it paints. The fixture
// gives each test a 320 by 320 canvas and a marker size of 100, at which one table unit is one
// logical unit, so expected values can be read straight from the symbol tables. Tests set the
// transform, draw or measure through the port, and then look at pixels, the painted box or the pen
// cache. Larger ones use a recording bullet procedure, a random comparison of two ports and a
// reference picture.
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr uint32_t kBlueValue = 3; // table index of blue

class MarkerSymbolsTest : public PortTest {
protected:
    void SetUp() override {
        m_width = 320;
        m_height = 320;
        PortTest::SetUp();
        setSize(100, 100);
    }
    // The array only has to live for the call, because GPSetMarkerXform copies both values. A
    // failed ASSERT in this helper leaves the helper, not the test that called it.
    void setSize(int32_t x, int32_t y) {
        int32_t size[2] = {x, y};
        ASSERT_EQ(GPSetMarkerXform(m_port, GP_MXF_SIZE, reinterpret_cast<intptr_t>(size)), 1);
    }
    void setScale(int32_t x, int32_t y) {
        int32_t scale[2] = {x, y};
        ASSERT_EQ(GPSetMarkerXform(m_port, GP_MXF_SCALE, reinterpret_cast<intptr_t>(scale)), 1);
    }
    // The count is of pixels that differ from white, and box receives their bounds. Its right and
    // bottom lie one past the last painted pixel, which is why tests subtract 1 from them.
    RECT paintedBox() {
        RECT box{};
        canvas().count(RGB(255, 255, 255), &box);
        return box;
    }
};

// The box the points of every part of symbol n cover at size s and angle a
// (radians), worked out here independently of the drawing code.
RECT expectedBox(int n, int s, double a, POINT c) {
    const GPMarkerDef* def = GPMarkerSymbol(n);
    // Starts inside out so that the first point sets all four sides. The symbol must have an
    // entry, since def is used unchecked.
    RECT box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (int k = 0; k < def->partCount; ++k)
        for (int i = 0; i < def->parts[k].count; ++i) {
            int bx = def->parts[k].points[i].x, by = def->parts[k].points[i].y;
            bx = (def->scaleAdjust + 100) * bx / 100;
            by = (def->scaleAdjust + 100) * by / 100;
            // The shrinking and this truncation come before the rotation, as in transformPart;
            // rounding in another order would shift some points by a unit.
            double x = std::trunc(s / 100.0 * bx), y = std::trunc(s / 100.0 * by);
            double rx = x * std::cos(a) - y * std::sin(a), ry = x * std::sin(a) + y * std::cos(a);
            // floor(v + 0.5) rounds to the nearest whole number for negative values too: -8.6
            // gives -9, where a plain cast would give -8.
            box.left = std::min<LONG>(box.left, LONG(std::floor(rx + 0.5)) + c.x);
            box.right = std::max<LONG>(box.right, LONG(std::floor(rx + 0.5)) + c.x);
            box.top = std::min<LONG>(box.top, LONG(std::floor(ry + 0.5)) + c.y);
            box.bottom = std::max<LONG>(box.bottom, LONG(std::floor(ry + 0.5)) + c.y);
        }
    return box;
}

TEST_F(MarkerSymbolsTest, StateStartsAtAQuarterInch) {
    // A new port is needed because the fixture has already changed the marker size of m_port.
    GPPort* fresh = GPCreate(m_heap, dc(), dc(), nullptr, 0, nullptr, nullptr, nullptr);
    ASSERT_NE(fresh, nullptr);
    int32_t size[2] = {}, scale[2] = {};
    int16_t rotation = -1;
    ASSERT_EQ(GPGetMarkerXform(fresh, GP_MXF_SIZE, size), 1);
    const int dpi = GetDeviceCaps(dc(), LOGPIXELSX);
    // Here a logical unit is one pixel, so a quarter inch is dpi / 4, for example 24 at 96 dpi.
    EXPECT_EQ(size[0], dpi / 4);
    EXPECT_EQ(size[1], GetDeviceCaps(dc(), LOGPIXELSY) / 4);
    ASSERT_EQ(GPGetMarkerXform(fresh, GP_MXF_SCALE, scale), 1);
    EXPECT_EQ(scale[0], 100);
    ASSERT_EQ(GPGetMarkerXform(fresh, GP_MXF_ROTATION, &rotation), 1);
    EXPECT_EQ(rotation, 0);
    // Modes outside 1 to 3 must be refused by both the getter and the setter.
    EXPECT_EQ(GPGetMarkerXform(fresh, 4, size), 0);
    EXPECT_EQ(GPSetMarkerXform(fresh, 0, 0), 0);
    GPDestroy(fresh);
}

TEST_F(MarkerSymbolsTest, RotationIsKeptWithinATurn) {
    // Both columns are tenths of a degree. -3600 comes back as 3600 because the setter computes
    // 3600 - 0 for it; -3610 leaves a remainder of 10 and so gives 3590.
    struct Case {
        int16_t in;
        int16_t out;
    } cases[] = {{0, 0},    {450, 450},  {3599, 3599},  {3600, 0},
                 {7200, 0}, {-10, 3590}, {-3600, 3600}, {-3610, 3590}};
    for (const Case& c : cases) {
        ASSERT_EQ(GPSetMarkerXform(m_port, GP_MXF_ROTATION, c.in), 1);
        int16_t back = -1;
        GPGetMarkerXform(m_port, GP_MXF_ROTATION, &back);
        // The angle is stored in radians and truncated when read back, so it may come out one
        // tenth off; the tolerance of 1 allows for that.
        EXPECT_NEAR(back, c.out, 1) << c.in;
    }
    GPSetMarkerXform(m_port, GP_MXF_ROTATION, 900);
    EXPECT_NEAR(m_port->markers->rotation, M_PI / 2, 1e-9);
}

TEST_F(MarkerSymbolsTest, SizesOfMarkersAndBullets) {
    // Marker 12 lies past the plot markers and bullets 23 and 200 outside the measured range, so
    // all three must report 0.
    struct Case {
        bool bullet;
        BYTE n;
        int32_t w, h;
    } cases[] = {
        {false, 0, 0, 0},    {false, 2, 60, 60}, {false, 9, 20, 20},
        {false, 10, 20, 20}, // an ellipse reports its half-width
        {false, 11, 20, 20}, {false, 12, 0, 0},  {true, 0, 0, 0},
        {true, 1, 33, 28},   {true, 15, 30, 30}, {true, 17, 134, 90},
        {true, 23, 0, 0},    {true, 200, 0, 0},
    };
    for (const Case& c : cases) {
        // Starting at -1 exposes a call that leaves its outputs untouched, which a start at 0
        // would hide in the cases that expect 0.
        int32_t w = -1, h = -1;
        if (c.bullet)
            GPGetBulletSize(m_port, c.n, &w, &h);
        else
            GPGetMarkerSize(m_port, c.n, &w, &h);
        EXPECT_EQ(w, c.w) << c.bullet << " " << int(c.n);
        EXPECT_EQ(h, c.h) << c.bullet << " " << int(c.n);
    }
    // Stretching and size scale the reported size.
    setScale(200, 50);
    // Marker 2 measures 60 by 60 at size 100, so a stretch of 200 % by 50 % must give 120 by 30.
    int32_t w = 0, h = 0;
    GPGetMarkerSize(m_port, 2, &w, &h);
    EXPECT_EQ(w, 120);
    EXPECT_EQ(h, 30);
    setScale(100, 100);
    setSize(50, 50);
    GPGetMarkerSize(m_port, 2, &w, &h);
    EXPECT_EQ(w, 30);
    // A rotation widens a polygon's box.
    setSize(100, 100);
    // Marker 8 is a square of side 60. Turned by 45 degrees, its box is as wide as its diagonal:
    // 60 * 1.414 is about 85.
    GPSetMarkerXform(m_port, GP_MXF_ROTATION, 450);
    GPGetMarkerSize(m_port, 8, &w, &h);
    EXPECT_NEAR(w, 85, 1);
    GPGetMarkerSize(m_port, 10, &w, &h); // never an ellipse's
    EXPECT_EQ(w, 20);
}

TEST_F(MarkerSymbolsTest, EllipseMarkersIgnoreRotation) {
    // The radius is 20, so the box must run from 80 to 120 at any angle. If rotation were applied,
    // a radius point of (20, 20) turned by 30 degrees would become about (7, 27) and the box would
    // no longer fit.
    GPSetMarkerXform(m_port, GP_MXF_ROTATION, 300);
    ASSERT_EQ(GPDrawMarker(m_port, 11, POINT{100, 100}, kBlueValue), 1);
    RECT box = paintedBox();
    EXPECT_NEAR(box.left, 80, 1);
    EXPECT_NEAR(box.right, 120, 1);
    EXPECT_NEAR(box.top, 80, 1);
    EXPECT_NEAR(box.bottom, 120, 1);
    EXPECT_EQ(at(100, 100), kBlue); // filled

    // Without clearing, the disc drawn above would still cover the centre that the hollow marker
    // must leave empty.
    canvas().clear(RGB(255, 255, 255));
    ASSERT_EQ(GPDrawMarker(m_port, 10, POINT{100, 100}, kBlueValue), 1);
    // The outline's leftmost pixel: blue but for the sliver of it that
    // lies outside the ellipse.
    const COLORREF edge = at(80, 100);
    EXPECT_EQ(GetBValue(edge), 255);
    EXPECT_LE(GetRValue(edge), 16);
    EXPECT_LE(GetGValue(edge), 16);
    EXPECT_FALSE(painted(100, 100)); // hollow
}

TEST_F(MarkerSymbolsTest, NumbersWithoutAnEntryDrawNothing) {
    // Markers 0 and 12 are stopped in different places: GPDrawMarker refuses 12 by its range,
    // while 0 passes that check and is stopped in GPMarkerDraw for having nothing to draw.
    EXPECT_EQ(GPDrawMarker(m_port, 0, POINT{50, 50}, kBlueValue), 0);
    EXPECT_EQ(GPDrawMarker(m_port, 12, POINT{50, 50}, kBlueValue), 0);
    EXPECT_EQ(GPDrawBulletMarker(m_port, 0, POINT{50, 50}, kBlueValue), 0);
    // Bullets 124, 150 and 199 become symbols 136, 162 and 211, in the gap between the two tables;
    // 221, 230 and 243 become 233, 242 and 255, past the end of the second.
    for (int b : {124, 150, 199, 221, 230, 243})
        EXPECT_EQ(GPDrawBulletMarker(m_port, BYTE(b), POINT{50, 50}, kBlueValue), 0) << b;
    EXPECT_EQ(canvas().count(RGB(255, 255, 255)), 0);
    // 244-255 wrap round to the plot markers 0-11.
    EXPECT_EQ(GPDrawBulletMarker(m_port, 244, POINT{50, 50}, kBlueValue), 0);
    // 252 + 12 is 264, and the mask with 0xFF leaves 8.
    EXPECT_EQ(GPDrawBulletMarker(m_port, 252, POINT{50, 50}, kBlueValue), 1);
    RECT box = paintedBox();
    EXPECT_EQ(box.right - box.left, 61); // marker 8: a square of 60
    // The numbers just past each end of the tables: the first ends at 34 and the second runs from
    // 212 to 232.
    EXPECT_EQ(GPMarkerSymbol(35), nullptr);
    EXPECT_EQ(GPMarkerSymbol(211), nullptr);
    EXPECT_EQ(GPMarkerSymbol(233), nullptr);
    EXPECT_EQ(GPMarkerSymbol(-1), nullptr);
}

TEST_F(MarkerSymbolsTest, ScaleAdjustmentShrinksBeforeScaling) {
    // Bullet 202 is drawn at 80 %: a table x of -42 becomes -33.
    const GPMarkerDef* def = GPMarkerSymbol(212 + 2);
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->scaleAdjust, -20);
    ASSERT_EQ(GPDrawBulletMarker(m_port, 202, POINT{100, 100}, kBlueValue), 1);
    RECT box = paintedBox();
    // 80 * -42 / 100 is -33.6, truncated to -33. Rounding to nearest would paint from -34 and fail
    // here.
    EXPECT_EQ(box.left, 100 - 33);
    EXPECT_EQ(box.right - 1, 100 + 33);
}

TEST_F(MarkerSymbolsTest, OutOfRangeCoordinatesStopTheSymbol) {
    // Each table unit now spans 2000 logical units, so a point 17 units from the centre already
    // lies past 32767. The first part is refused, nothing is painted and the measured size stays
    // 0.
    setSize(200000, 200000);
    EXPECT_EQ(GPDrawMarker(m_port, 8, POINT{100, 100}, kBlueValue), 0);
    EXPECT_EQ(canvas().count(RGB(255, 255, 255)), 0);
    int32_t w = -1, h = -1;
    GPGetMarkerSize(m_port, 8, &w, &h);
    EXPECT_EQ(w, 0);
}

TEST_F(MarkerSymbolsTest, TheOwnTableOutlinesKeepTheirShapes) {
    // The outlines drawn here for the table: point counts and boxes.
    struct Case {
        // The ranges are inclusive limits in table units. Points are only checked to lie within
        // them, not to reach them.
        int bullet, points, x0, x1, y0, y1;
    } cases[] = {
        {5, 38, -24, 29, -20, 27},   {6, 31, -29, 33, -19, 26},   {10, 24, -28, 32, -22, 29},
        {200, 40, -30, 30, -32, 32}, {201, 53, -28, 28, -41, 41}, {202, 69, -42, 42, -20, 20},
        {203, 40, -30, 30, -23, 23}, {205, 77, -31, 31, -40, 40}, {206, 122, -37, 37, -40, 40},
        {207, 18, -42, 42, -42, 42}, {208, 26, -35, 35, -38, 39}, {209, 104, -41, 41, -42, 42},
        {210, 31, -41, 41, -37, 37}, {211, 26, -41, 41, -39, 39},
    };
    for (const Case& c : cases) {
        const GPMarkerDef* def = GPMarkerSymbol(c.bullet + 12);
        ASSERT_NE(def, nullptr) << c.bullet;
        ASSERT_EQ(def->partCount, 1) << c.bullet;
        EXPECT_EQ(def->parts[0].kind, GP_PART_FILLED) << c.bullet;
        // Has to stop the test on a mismatch, because the loop below indexes the points up to the
        // expected count.
        ASSERT_EQ(def->parts[0].count, c.points) << c.bullet;
        for (int i = 0; i < c.points; ++i) {
            GPMarkerPoint p = def->parts[0].points[i];
            EXPECT_TRUE(p.x >= c.x0 && p.x <= c.x1 && p.y >= c.y0 && p.y <= c.y1)
                << c.bullet << " point " << i;
        }
    }
    // 206 and 208 are symmetric about x = 0.
    for (int b : {206, 208}) {
        // Point i is matched with the one equally far from the end of the list, so symmetry also
        // depends on the order of the points: of the 26 points of bullet 208, point 0 pairs with
        // point 25.
        const GPMarkerPart& part = GPMarkerSymbol(b + 12)->parts[0];
        for (int i = 0; i < part.count; ++i)
            EXPECT_EQ(part.points[i].x, -part.points[part.count - 1 - i].x) << b << " " << i;
    }
    // No part is larger than the point buffer.
    for (int n = 0; n < 256; ++n) {
        // transformPart refuses a part above this limit, and the symbol would stop there.
        if (const GPMarkerDef* def = GPMarkerSymbol(n)) {
            for (int k = 0; k < def->partCount; ++k)
                EXPECT_LE(def->parts[k].count, GP_MARKER_POINTS) << n;
        }
    }
}

// Every symbol at three sizes and three angles covers the box its points
// span, in its colour only (and its blends with the ground at the edges).
TEST_F(MarkerSymbolsTest, EverySymbolCoversItsBox) {
    const POINT c{160, 160};
    for (int n = 0; n < 256; ++n) {
        const GPMarkerDef* def = GPMarkerSymbol(n);
        // An entry without parts makes GPMarkerDraw return 0, which the ASSERT below would take
        // for a failure.
        if (!def || def->partCount == 0)
            continue;
        const bool ellipse = def->parts[0].kind == GP_PART_FILLED_ELLIPSE ||
                             def->parts[0].kind == GP_PART_HOLLOW_ELLIPSE;
        // Size 100 maps table units to whole numbers; 40 and 130 also bring in fractions that must
        // be truncated, such as 33 * 0.4 = 13.2.
        for (int size : {40, 100, 130}) {
            for (int tenths : {0, 300, 2250}) {
                setSize(size, size);
                GPSetMarkerXform(m_port, GP_MXF_ROTATION, tenths);
                canvas().clear(RGB(255, 255, 255));
                ASSERT_EQ(GPMarkerDraw(m_port, n, c, kBlueValue), 1) << n;
                RECT got = paintedBox();
                RECT want{};
                if (ellipse) {
                    // Point 1 gives the radius, with point 0 taken as the centre and the same
                    // radius used for both axes. The angle is left out because ellipses are not
                    // rotated.
                    int r = int(std::trunc(size / 100.0 * def->parts[0].points[1].x));
                    want = RECT{c.x - r, c.y - r, c.x + r, c.y + r};
                } else {
                    want = expectedBox(n, size, tenths / 10.0 / 57.2957795128, c);
                }
                const std::string what = "symbol " + std::to_string(n) + " size " +
                                         std::to_string(size) + " angle " + std::to_string(tenths) +
                                         " " + gditest::rectString(got);
                // One pixel of tolerance on each side covers smoothed edges and the rounding of
                // rotated points.
                EXPECT_NEAR(got.left, want.left, 1) << what;
                EXPECT_NEAR(got.top, want.top, 1) << what;
                EXPECT_NEAR(got.right - 1, want.right, 1) << what;
                EXPECT_NEAR(got.bottom - 1, want.bottom, 1) << what;
                // Smoothed edges blend the blue into the white, nothing else.
                long other = 0;
                testkit::Image img = canvas().image();
                // Blue is in the low byte. A blend of blue and white keeps it at 255 and holds red
                // and green equal, as in (128, 128, 255), so a pixel that breaks either rule is
                // some other colour.
                for (uint32_t p : img.pixels)
                    other += (p & 0xFF) != 0xFF || ((p >> 16) & 0xFF) != ((p >> 8) & 0xFF);
                EXPECT_EQ(other, 0) << what;
            }
        }
    }
}

// Filled symbols are filled: the painted area of a filled square is its
// whole area; a hollow one paints only its outline.
TEST_F(MarkerSymbolsTest, FilledAndHollowParts) {
    ASSERT_EQ(GPDrawMarker(m_port, 8, POINT{100, 100}, kBlueValue), 1);
    // A side of 60 units covers 61 pixels, because the pixels at both ends are painted.
    EXPECT_EQ(canvas().count(RGB(255, 255, 255)), 61 * 61);
    canvas().clear(RGB(255, 255, 255));
    ASSERT_EQ(GPDrawMarker(m_port, 4, POINT{100, 100}, kBlueValue), 1); // polyline square
    // A ring of 61 pixels a side has 4 * 60 pixels, since each corner is shared by two sides.
    EXPECT_EQ(canvas().count(RGB(255, 255, 255)), 4 * 60);
    canvas().clear(RGB(255, 255, 255));
    // Bullet 214: a hollow square and a filled L behind it.
    ASSERT_EQ(GPDrawBulletMarker(m_port, 214, POINT{100, 100}, kBlueValue), 1);
    EXPECT_FALSE(painted(96, 96));       // inside the hollow square
    EXPECT_TRUE(painted(100 + 28, 100)); // in the filled L
    // Bullet 5 has a hole around (15, 15).
    canvas().clear(RGB(255, 255, 255));
    // The hole is part of the same outline, so this also checks that GPMarkerDraw selects
    // alternate filling before it calls Polygon.
    ASSERT_EQ(GPDrawBulletMarker(m_port, 5, POINT{100, 100}, kBlueValue), 1);
    EXPECT_FALSE(painted(115, 115));
    EXPECT_TRUE(painted(100, 100));
}

// Holds the arguments of the latest call, and two inputs for the recorder: when switchTo is set,
// recordingProc makes it the current DC of port. metafile starts at -1 so that a passed 0 can be
// told from no call.
struct ProcCall {
    int calls = 0;
    uint32_t data = 0;
    HDC dc = nullptr;
    uint32_t colour = 0;
    BYTE bullet = 0;
    int32_t width = 0, x = 0, y = 0;
    double rotation = 0;
    int metafile = -1;
    GPPort* port = nullptr;
    HDC switchTo = nullptr;
};
// GPBulletProc is a plain function pointer and cannot capture anything, so the recorder writes to
// this global and the test resets it before use.
ProcCall gProc;

int recordingProc(uint32_t data, HDC dc, uint32_t colour, BYTE bullet, int32_t width, int32_t x,
                  int32_t y, const double* rotation, int metafile) {
    ++gProc.calls;
    gProc.data = data;
    gProc.dc = dc;
    gProc.colour = colour;
    gProc.bullet = bullet;
    gProc.width = width;
    gProc.x = x;
    gProc.y = y;
    // The pointer leads into the port's marker state, which later calls can change, so the value
    // is copied.
    gProc.rotation = *rotation;
    gProc.metafile = metafile;
    if (gProc.switchTo)
        gProc.port->currentDC = gProc.switchTo;
    return 0;
}

TEST_F(MarkerSymbolsTest, BulletProcedureDrawsTheMiddleRange) {
    EXPECT_EQ(GPDrawBulletMarker(m_port, 23, POINT{5, 6}, 1), 0); // none installed
    gProc = ProcCall{};
    ASSERT_EQ(GPSetMarkerProc(m_port, recordingProc, 0xABCD), 1);
    setScale(150, 100);
    GPSetMarkerXform(m_port, GP_MXF_ROTATION, 900);
    gditest::Canvas other(8, 8);
    gProc.port = m_port;
    gProc.switchTo = other.dc(); // a procedure that leaves another DC current
    EXPECT_EQ(GPDrawBulletMarker(m_port, 100, POINT{5, 6}, 7), 1);
    EXPECT_EQ(gProc.calls, 1);
    EXPECT_EQ(gProc.data, 0xABCDu);
    EXPECT_EQ(gProc.dc, dc());
    EXPECT_EQ(gProc.colour, 7u);
    EXPECT_EQ(gProc.bullet, 100);
    // The width handed over is xSize * xScale, here 100 * 1.5; the y stretch plays no part in it.
    EXPECT_EQ(gProc.width, 150);
    EXPECT_EQ(gProc.x, 5);
    EXPECT_EQ(gProc.y, 6);
    EXPECT_NEAR(gProc.rotation, M_PI / 2, 1e-9);
    EXPECT_EQ(gProc.metafile, 0);
    EXPECT_EQ(GPGetDC(m_port), dc()); // put back
    gProc.switchTo = nullptr;
    for (int b : {22, 124})
        GPDrawBulletMarker(m_port, BYTE(b), POINT{50, 50}, 1);
    EXPECT_EQ(gProc.calls, 1); // outside 23-123 the tables draw
}

TEST_F(MarkerSymbolsTest, BulletShadowOffsets) {
    // Depths 0, 1 and 2 stand for 20, 40 and 60 units. Directions 0 and 5 lie just outside 1 to 4
    // and must leave the point where it was.
    struct Case {
        int direction, depth, dx, dy;
    } cases[] = {{1, 0, 20, -20}, {2, 1, -40, -40}, {3, 2, 60, 60},
                 {4, 0, -20, 20}, {0, 1, 0, 0},     {5, 1, 0, 0}};
    for (const Case& c : cases) {
        POINT p = GPBulletShadowOffset(POINT{100, 100}, c.direction, c.depth);
        EXPECT_EQ(p.x, 100 + c.dx) << c.direction;
        EXPECT_EQ(p.y, 100 + c.dy) << c.direction;
    }
}

// What the DC holds and the cache remembers after a drawing step.
struct DrawState {
    // The structures start zeroed because operator== compares them byte by byte; anything
    // GetObjectA leaves unfilled must still be equal.
    LOGPEN pen{}, refPen{};
    LOGBRUSH brush{}, refBrush{};
    int bkMode = 0;
    int32_t rop2 = 0, text = 0, back = 0;
    bool operator==(const DrawState& o) const {
        return std::memcmp(&pen, &o.pen, sizeof pen) == 0 &&
               std::memcmp(&refPen, &o.refPen, sizeof refPen) == 0 &&
               std::memcmp(&brush, &o.brush, sizeof brush) == 0 &&
               std::memcmp(&refBrush, &o.refBrush, sizeof refBrush) == 0 && bkMode == o.bkMode &&
               rop2 == o.rop2 && text == o.text && back == o.back;
    }
};

// Takes the pens and brushes really selected in both DCs as well as the values the cache reports,
// so a difference in either place shows.
DrawState drawState(GPPort* port) {
    DrawState s;
    GetObjectA(GetCurrentObject(port->currentDC, OBJ_PEN), sizeof s.pen, &s.pen);
    GetObjectA(GetCurrentObject(port->currentDC, OBJ_BRUSH), sizeof s.brush, &s.brush);
    GetObjectA(GetCurrentObject(port->refDC, OBJ_PEN), sizeof s.refPen, &s.refPen);
    GetObjectA(GetCurrentObject(port->refDC, OBJ_BRUSH), sizeof s.refBrush, &s.refBrush);
    s.bkMode = GetBkMode(port->currentDC);
    s.rop2 = PBCGetROP2(port);
    s.text = PBCGetTextColor(port);
    s.back = PBCGetBackColor(port);
    return s;
}

// A marker keeps the pen and brush the DC holds when they are what it
// would make; a colour table changed meanwhile makes them again.
TEST_F(MarkerSymbolsTest, MarkersOfOneColourKeepTheirPen) {
    setSize(40, 40);
    ASSERT_EQ(GPDrawMarker(m_port, 8, POINT{60, 60}, kBlueValue), 1);
    // A running count, so only its change matters: none for a second marker of the same colour,
    // one more after the colour table changes.
    const int made = PBCPensMade();
    ASSERT_EQ(GPDrawMarker(m_port, 8, POINT{160, 60}, kBlueValue), 1);
    EXPECT_EQ(PBCPensMade(), made);
    EXPECT_EQ(at(160, 60), kBlue);
    // As a COLORREF the low byte is red. The marker's colour value stays 3 while the entry behind
    // it changes, so a pen kept on the value alone would still draw blue.
    const uint32_t red = 0x0000FF;
    ASSERT_EQ(PBCSetColorEntries(m_port, int(kBlueValue), 1, &red), 0);
    ASSERT_EQ(GPDrawMarker(m_port, 8, POINT{60, 160}, kBlueValue), 1);
    EXPECT_EQ(PBCPensMade(), made + 1);
    EXPECT_EQ(at(60, 160), RGB(255, 0, 0));
    // A pen put in the DC behind the cache's back is replaced.
    SelectObject(dc(), GetStockObject(WHITE_PEN));
    SelectObject(dc(), GetStockObject(BLACK_BRUSH));
    // The port was not told of the two selections above, so the marker draws correctly only if the
    // DC's own objects are looked at, not just the cache's records.
    ASSERT_EQ(GPDrawMarker(m_port, 8, POINT{160, 160}, kBlueValue), 1);
    EXPECT_EQ(at(160, 160), RGB(255, 0, 0));
    const DrawState s = drawState(m_port);
    // The mask drops the top byte, so only the red, green and blue parts are compared.
    EXPECT_EQ(s.pen.lopnColor & 0xFFFFFF, RGB(255, 0, 0));
    EXPECT_EQ(s.brush.lbColor & 0xFFFFFF, RGB(255, 0, 0));
}

// Random runs of markers, pens, fills, table and option changes and
// objects selected behind the cache's back, in the current DC or the
// port's other one, draw the same pixels and leave the same state as when
// every marker starts from a released cache.
TEST_F(MarkerSymbolsTest, KeptPensDrawAsReleasedOnes) {
    // The canvases are declared before the ports so that they outlive them: locals are destroyed
    // in reverse order, and GPDestroy still finds valid DCs.
    gditest::Canvas released(m_width, m_height), other(8, 8), otherReleased(8, 8);
    // Destroyed on a failed assertion too: a port holds shared brushes.
    struct Owned {
        GPPort* port;
        ~Owned() { GPDestroy(port); }
    } kept{GPCreate(m_heap, dc(), other.dc(), kTestColours, kTestColourCount, nullptr, nullptr,
                    nullptr)},
        owned{GPCreate(m_heap, released.dc(), otherReleased.dc(), kTestColours, kTestColourCount,
                       nullptr, nullptr, nullptr)};
    GPPort* port = kept.port;
    GPPort* ref = owned.port;
    ASSERT_NE(port, nullptr);
    ASSERT_NE(ref, nullptr);
    ASSERT_EQ(GPGetDC(port), dc());
    const int32_t size[2] = {24, 24};
    for (GPPort* p : {port, ref})
        GPSetMarkerXform(p, GP_MXF_SIZE, reinterpret_cast<intptr_t>(size));
    const BYTE fills[] = {PBC_FILL_SOLID, PBC_FILL_HOLLOW, 9, 2, 34};
    // The generator is seeded per run, so the seed and step in a failure message are enough to
    // repeat it.
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        std::mt19937 rng(seed);
        auto pick = [&](int n) { return int(rng() % uint32_t(n)); };
        auto colour = [&]() -> uint32_t {
            // Three colours in four are indexes into the port's table, which op 5 can change under
            // them; the rest are direct values marked with PBC_DIRECT.
            return pick(4) ? uint32_t(pick(kTestColourCount)) : PBC_DIRECT | (rng() & 0xFFFFFF);
        };
        canvas().clear(RGB(255, 255, 255));
        released.clear(RGB(255, 255, 255));
        for (int step = 0; step < 60; ++step) {
            // All random values are picked here, used by the chosen op or not. Picking them inside
            // the loop over the ports would give the two ports different arguments.
            const int op = pick(8);
            const uint32_t c1 = colour(), c2 = colour(), entry = rng() & 0xFFFFFF;
            const int index = pick(kTestColourCount), style = pick(11), width = 1 + pick(3);
            const BYTE fill = fills[pick(int(std::size(fills)))];
            const bool flag = pick(2) != 0;
            const POINT at{pick(m_width), pick(m_height)};
            const int marker = pick(GP_PLOT_MARKERS);
            const GPMarkerDef* def = GPMarkerSymbol(marker);
            // GPMarkerDraw returns before it touches the cache when a symbol has no parts.
            // Releasing the reference port in that case would change its state while the other
            // port kept its own.
            const bool draws = def && def->partCount > 0;
            for (GPPort* p : {port, ref}) {
                switch (op) {
                case 0:
                case 1:
                case 2:
                    if (p == ref && draws)
                        PBCRelease(p); // the way every marker started before
                    GPDrawMarker(p, BYTE(marker), at, op == 2 ? c1 : kBlueValue);
                    break;
                case 3:
                    PBCSetPen(p, BYTE(style), width, c1);
                    break;
                case 4:
                    PBCSetFill(p, fill, c1, c2);
                    break;
                case 5:
                    PBCSetColorEntries(p, index, 1, &entry);
                    break;
                case 6:
                    PBCSetOption(p, PBC_OPT_MONOCHROME, flag ? 1 : 0);
                    break;
                default:
                    // These go straight to GDI, so the port's cache hears nothing of them; an odd
                    // index hits the current DC, an even one the reference DC.
                    SelectObject(index % 2 ? p->currentDC : p->refDC,
                                 GetStockObject(flag ? WHITE_PEN : GRAY_BRUSH));
                    break;
                }
                // Whatever the DC holds shows.
                Rectangle(p->currentDC, at.x, at.y, at.x + 9, at.y + 7);
            }
            // State and pixels are compared after every step, so a failure names the op that
            // caused it and not a later one.
            ASSERT_TRUE(drawState(port) == drawState(ref))
                << "seed " << seed << " step " << step << " op " << op;
            ASSERT_TRUE(canvas().image() == released.image())
                << "seed " << seed << " step " << step;
        }
        // The ports live on into the next seed, so the monochrome option and the colour table are
        // put back. Pens and fills carry over, alike in both ports.
        for (GPPort* p : {port, ref}) {
            PBCSetOption(p, PBC_OPT_MONOCHROME, 0);
            PBCSetColorTable(p, kTestColours, kTestColourCount);
        }
    }
}

// A reference sheet of every symbol at one size: a change in any outline
// or in the transform shows as differing pixels.
TEST_F(MarkerSymbolsTest, SymbolSheetMatchesItsReference) {
    // A symbol of size 28 leaves a margin in its cell of 32.
    setSize(28, 28);
    // y grows upward, as on a page: the symbols stand upright.
    SetMapMode(dc(), MM_ANISOTROPIC);
    // Extents of 1 and -1 with the origin at the bottom edge flip y only: logical y 16 falls on
    // device row 320 - 16 = 304.
    SetWindowExtEx(dc(), 1, 1, nullptr);
    SetViewportExtEx(dc(), 1, -1, nullptr);
    SetViewportOrgEx(dc(), 0, m_height, nullptr);
    int cell = 0;
    for (int n = 0; n < 256; ++n) {
        const GPMarkerDef* def = GPMarkerSymbol(n);
        // Only missing entries are skipped. One without parts still takes a cell, which stays
        // empty.
        if (!def)
            continue;
        // Eight cells to a row, filled from the top left: cell 9 is centred on x 16 + 32 = 48 and
        // y 320 - 16 - 32 = 272, which is device row 48.
        POINT c{16 + (cell % 8) * 32, m_height - 16 - (cell / 8) * 32};
        // The angle follows the cell, cycling through 0, 30 and 60 degrees. Adding a symbol in the
        // middle of a table therefore moves and turns the later ones, and the reference picture
        // has to be made again.
        GPSetMarkerXform(m_port, GP_MXF_ROTATION, (cell % 3) * 300);
        GPMarkerDraw(m_port, n, c, kBlueValue);
        ++cell;
    }
    EXPECT_TRUE(
        testkit::matchesReference(canvas().image(), __FILE__, "marker_symbols_reference.png"));
}

} // namespace
