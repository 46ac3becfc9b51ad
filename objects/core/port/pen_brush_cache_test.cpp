// The pen and brush cache: colour resolution, what it creates and frees,
// and the pixels its pens, patterns, hatches and dashes put on a memory DC.
#include "objects/core/port/pen_brush_cache.h"
#include "objects/core/port/port_test_fixture.h"

#include <set>
#include <vector>

namespace {

class PenBrushCacheTest : public PortTest {};

TEST_F(PenBrushCacheTest, ResolvesColourValues) {
    struct Case {
        uint32_t value;
        int32_t expected;
    } cases[] = {
        {0x4000000, 0x000000},                         // direct black
        {0x4FFFFFF, 0xFFFFFF},                         // direct white
        {0x4123456, 0x123456},                         // direct RGB
        {0, 0},                                        // an entry of RGB 0 stays plain 0
        {1, int32_t(0x0000FF | PBC_PALETTE_RELATIVE)}, // index: palette-relative
        {7, int32_t(0x123456 | PBC_PALETTE_RELATIVE)}, // last index resolves
        {8, -1},                                       // index == count fails
        {0x3FFFFFF, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PBCColorToRGB(m_port, c.value), c.expected) << std::hex << c.value;

    ASSERT_EQ(PBCSetOption(m_port, PBC_OPT_PLAIN_RGB, 1), 0);
    EXPECT_EQ(PBCColorToRGB(m_port, 1), 0x0000FF);
    EXPECT_EQ(PBCColorToRGB(m_port, 7), 0x123456);
    PBCSetupDevice(m_port); // marking survives a device set-up
    EXPECT_EQ(PBCColorToRGB(m_port, 7), 0x123456);
    ASSERT_EQ(PBCSetOption(m_port, PBC_OPT_PLAIN_RGB, 0), 0);
    EXPECT_EQ(PBCColorToRGB(m_port, 7), int32_t(0x123456 | PBC_PALETTE_RELATIVE));

    EXPECT_EQ(PBCColorToRGB(nullptr, 0x4000000), -1);
}

TEST_F(PenBrushCacheTest, ColourTableReplacementAndEntries) {
    const uint32_t bigger[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0xFF00000A};
    ASSERT_EQ(PBCSetColorTable(m_port, bigger, 10), 0);
    EXPECT_EQ(PBCColorToRGB(m_port, 9), int32_t(0x0A | PBC_PALETTE_RELATIVE)); // high byte cleared
    const uint32_t two[2] = {0xAA, 0xBB};
    ASSERT_EQ(PBCSetColorEntries(m_port, 8, 2, two), 0);
    EXPECT_EQ(PBCColorToRGB(m_port, 8), int32_t(0xAA | PBC_PALETTE_RELATIVE));
    // Entries past the end have nowhere to go and are not written.
    ASSERT_EQ(PBCSetColorEntries(m_port, 9, 2, two), 0);
    EXPECT_EQ(PBCColorToRGB(m_port, 9), int32_t(0xAA | PBC_PALETTE_RELATIVE));
    EXPECT_EQ(PBCColorToRGB(m_port, 10), -1);
    EXPECT_EQ(PBCSetColorTable(m_port, nullptr, 3), -1);
    EXPECT_EQ(PBCSetColorTable(nullptr, two, 2), -1);
}

TEST_F(PenBrushCacheTest, SamePenTwiceCreatesOnePen) {
    const size_t base = gdiObjectCount();
    const int made = PBCPensMade();
    ASSERT_EQ(PBCSetPen(m_port, 7, 3, 1), 0);
    PBCPen* first = m_port->cache->pen;
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(PBCSetPen(m_port, 7, 3, 1), 0);
    EXPECT_EQ(m_port->cache->pen, first);
    EXPECT_EQ(PBCPensMade(), made + 1);
    EXPECT_EQ(gdiObjectCount(), base + 1);

    // Only the width changes: a new pen, and the old one is gone.
    ASSERT_EQ(PBCSetPen(m_port, 7, 4, 1), 0);
    EXPECT_EQ(PBCPensMade(), made + 2);
    EXPECT_EQ(gdiObjectCount(), base + 1);
    EXPECT_EQ(m_port->cache->pen->width, 4);
    EXPECT_EQ(HGDIOBJ(m_port->cache->pen->pen), GetCurrentObject(dc(), OBJ_PEN));

    // The colour compares by value, not resolved: direct red is another pen.
    ASSERT_EQ(PBCSetPen(m_port, 7, 4, 0x40000FF), 0);
    EXPECT_EQ(PBCPensMade(), made + 3);

    EXPECT_EQ(PBCRelease(m_port), 0);
    EXPECT_EQ(m_port->cache->pen, nullptr);
    EXPECT_EQ(gdiObjectCount(), base);
    EXPECT_EQ(GetCurrentObject(dc(), OBJ_PEN), GetStockObject(NULL_PEN));
}

TEST_F(PenBrushCacheTest, PenFailuresAndTheNullStyle) {
    EXPECT_EQ(PBCSetPen(m_port, 7, 1, 99), 1); // index beyond the table
    EXPECT_EQ(PBCCreatPen(m_port, 7, 1, 99), nullptr);

    PBCSetBkMode(m_port, OPAQUE);
    const size_t base = gdiObjectCount();
    ASSERT_EQ(PBCSetPen(m_port, PBC_LINE_NULL, 5, 1), 0);
    EXPECT_EQ(HGDIOBJ(m_port->cache->pen->pen), GetStockObject(NULL_PEN));
    EXPECT_EQ(gdiObjectCount(), base);
    EXPECT_EQ(PBCGetBkMode(m_port), OPAQUE); // null style leaves the mode
    POINT line[2] = {{0, 10}, {100, 10}};
    EXPECT_EQ(PBCStyledPolyline(m_port, line, 2, 0), 0);
    EXPECT_EQ(canvas().count(RGB(255, 255, 255)), 0);

    ASSERT_EQ(PBCSetPen(m_port, 7, 1, 1), 0);
    EXPECT_EQ(PBCGetBkMode(m_port), TRANSPARENT); // any other style: transparent
    EXPECT_EQ(PBCSetPen(nullptr, 7, 1, 1), 1);
}

TEST_F(PenBrushCacheTest, LineStylesMapToSystemStyles) {
    struct Case {
        BYTE style;
        BYTE system;
        WORD pattern;
    } cases[] = {
        {0, PS_INSIDEFRAME, 0xFFFF}, {1, PS_DOT, 0xCCCC},          {2, PS_DOT, 0xCCCC},
        {3, PS_DASHDOT, 0xF040},     {4, PS_DASHDOTDOT, 0xE110},   {5, PS_DASH, 0xFF00},
        {6, PS_DASHDOTDOT, 0xF110},  {7, PS_SOLID, 0xFFFF},        {8, PS_NULL, 0x0000},
        {9, PS_SOLID, 0xFFFF},       {10, PS_INSIDEFRAME, 0xFFFF}, {200, PS_INSIDEFRAME, 0xFFFF},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PBCSystemStyle(c.style), c.system) << int(c.style);
        EXPECT_EQ(PBCDashPattern(c.style), c.pattern) << int(c.style);
        PBCPen* pen = PBCCreatPen(m_port, c.style, 1, 1);
        ASSERT_NE(pen, nullptr);
        EXPECT_EQ(pen->systemStyle, c.system);
        ASSERT_EQ(PBCSelectPen(m_port, pen), 1);
    }
}

TEST_F(PenBrushCacheTest, WideSolidLinesAndJoins) {
    ASSERT_EQ(PBCSetPen(m_port, 7, 9, 1), 0);
    POINT corner[3] = {{20, 20}, {80, 20}, {80, 80}};
    ASSERT_TRUE(PBCStyledPolyline(m_port, corner, 3, 0));
    EXPECT_EQ(m_port->cache->pen, nullptr); // the styled polyline drops the cached pen
    // 9 pixels across the first segment, centred on y = 20.
    for (int y = 16; y <= 24; ++y)
        EXPECT_EQ(at(50, y), RGB(255, 0, 0)) << y;
    EXPECT_FALSE(painted(50, 14));
    EXPECT_FALSE(painted(50, 26));
    // The joint is filled on its outside: no notch at the corner.
    for (int d = 0; d <= 3; ++d)
        EXPECT_TRUE(painted(80 + d, 20 - d)) << d;
    EXPECT_FALSE(painted(40, 40));

    // Closed figures get their closing edge.
    canvas().clear(RGB(255, 255, 255));
    ASSERT_EQ(PBCSetPen(m_port, 7, 1, 3), 0);
    ASSERT_TRUE(PBCStyledPolyline(m_port, corner, 3, 1));
    // On the diagonal from (80,80) to (20,20): blue, or blue blended into
    // the white where a smoothed edge crosses the pixel.
    COLORREF onDiagonal = at(50, 50);
    EXPECT_TRUE(GetBValue(onDiagonal) == 255 && GetRValue(onDiagonal) == GetGValue(onDiagonal) &&
                GetRValue(onDiagonal) < 128)
        << std::hex << onDiagonal;
}

// A styled outline draws with the pen the cache already has selected when
// that is the pen it would make, and with a fresh one when the colour table
// changed under the cached pen: either way the pixels are those of a pen
// made for the call, and the call leaves no object and no pen behind.
TEST_F(PenBrushCacheTest, StyledOutlinesDrawWithThePenTheyWouldMake) {
    struct Case {
        BYTE style;
        int32_t width;
        uint32_t colour;
        bool closed;
        bool entryChanged; // entry 1 becomes green after the pen is set
        bool scaled;       // two device pixels per logical unit
    } cases[] = {
        {7, 3, 1, false, false, false}, {0, 4, 3, true, false, false},
        {5, 1, 2, false, false, false}, {7, 2, 1, true, true, false},
        {10, 5, 1, false, true, false}, {7, 3, 2, true, false, true},
        {0, 2, 3, false, false, true},
    };
    const POINT outline[4] = {{20, 20}, {90, 25}, {70, 100}, {15, 80}};
    const uint32_t green = 0x00FF00;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.style) << " w" << c.width << " closed "
                                        << c.closed << " changed " << c.entryChanged
                                        << " scaled " << c.scaled);
        const uint32_t red = kTestColours[1];
        ASSERT_EQ(PBCSetColorEntries(m_port, 1, 1, &red), 0);
        canvas().clear(RGB(255, 255, 255));
        SetMapMode(dc(), c.scaled ? MM_ANISOTROPIC : MM_TEXT);
        if (c.scaled) {
            SetWindowExtEx(dc(), 1, 1, nullptr);
            SetViewportExtEx(dc(), 2, 2, nullptr);
        }
        const size_t base = gdiObjectCount();
        ASSERT_EQ(PBCSetPen(m_port, c.style, c.width, c.colour), 0);
        if (c.entryChanged) {
            ASSERT_EQ(PBCSetColorEntries(m_port, 1, 1, &green), 0);
        }
        const COLORREF colour = COLORREF(PBCPenColor(m_port->cache, c.colour));
        ASSERT_TRUE(PBCStyledPolyline(m_port, outline, 4, c.closed ? 1 : 0));
        EXPECT_EQ(m_port->cache->pen, nullptr);
        EXPECT_EQ(GetCurrentObject(dc(), OBJ_PEN), GetStockObject(NULL_PEN));
        EXPECT_EQ(gdiObjectCount(), base);
        const testkit::Image drawn = canvas().image();

        canvas().clear(RGB(255, 255, 255));
        HPEN pen = CreatePen(int(PBCSystemStyle(c.style)), c.width, colour);
        HGDIOBJ oldPen = SelectObject(dc(), pen);
        if (c.closed) {
            HGDIOBJ oldBrush = SelectObject(dc(), GetStockObject(NULL_BRUSH));
            Polygon(dc(), outline, 4);
            SelectObject(dc(), oldBrush);
        } else {
            Polyline(dc(), outline, 4);
        }
        SelectObject(dc(), oldPen);
        DeleteObject(pen);
        EXPECT_TRUE(drawn == canvas().image());
        EXPECT_GT(canvas().count(RGB(255, 255, 255)), 100);
    }
    SetMapMode(dc(), MM_TEXT);
    const uint32_t red = kTestColours[1];
    PBCSetColorEntries(m_port, 1, 1, &red);
}

TEST_F(PenBrushCacheTest, WidePensFollowTheMapping) {
    // Two device pixels per logical unit: width 3 becomes 6 device pixels.
    SetMapMode(dc(), MM_ANISOTROPIC);
    SetWindowExtEx(dc(), 1, 1, nullptr);
    SetViewportExtEx(dc(), 2, 2, nullptr);
    ASSERT_EQ(PBCSetPen(m_port, 7, 3, 2), 0);
    POINT line[2] = {{5, 20}, {50, 20}};
    ASSERT_TRUE(PBCStyledPolyline(m_port, line, 2, 0));
    RECT box{};
    canvas().count(RGB(255, 255, 255), &box);
    // Six pixels of the pen across the line (a smoothed edge may share
    // them out over seven rows); the pen's colour has no red.
    double across = 0;
    for (int y = box.top; y < box.bottom; ++y)
        across += (255 - GetRValue(canvas().at(50, y))) / 255.0;
    EXPECT_NEAR(across, 6.0, 0.1) << gditest::rectString(box);
    EXPECT_LE(box.bottom - box.top, 7);
    EXPECT_NEAR(box.left, 10, 4); // round ends, half a pixel more when smoothed
    EXPECT_NEAR(box.right, 100, 4);
    EXPECT_EQ(GetMapMode(dc()), MM_ANISOTROPIC); // mapping restored
    SIZE ext{};
    GetViewportExtEx(dc(), &ext);
    EXPECT_EQ(ext.cx, 2);
}

// Dashes of line style 5 (0xFF00) at device width 5: a pattern bit every
// third pixel, the first dash from the 3rd pixel (x 2) to the 24th (x 23),
// the next from the 51st on: a period of 48.
TEST_F(PenBrushCacheTest, WideDashesStepThePatternInDevicePixels) {
    auto wide = std::make_unique<gditest::Canvas>(200, 40);
    GPSetDC(m_port, wide->dc());
    GPSetRefDC(m_port, wide->dc());
    ASSERT_EQ(PBCSetPen(m_port, 5, 5, 1), 0);
    POINT line[2] = {{0, 20}, {190, 20}};
    ASSERT_EQ(PBCStyledPolyline(m_port, line, 2, 0), 1);
    auto on = [&](int x) { return wide->at(x, 20) == RGB(255, 0, 0); };
    for (int x : {2, 10, 23, 50, 60, 71, 98, 110, 119})
        EXPECT_TRUE(on(x)) << x;
    for (int x : {28, 38, 45, 76, 86, 93, 124, 135, 141})
        EXPECT_FALSE(on(x)) << x;
    // Only dashes are drawn: far fewer pixels than a solid line.
    EXPECT_LT(wide->count(RGB(255, 255, 255)), 190 * 5 * 2 / 3);
    GPSetDC(m_port, dc());
}

TEST_F(PenBrushCacheTest, DashesRunOnAcrossVertices) {
    ASSERT_EQ(PBCSetPen(m_port, 5, 5, 1), 0);
    // The first dash (pixels 3-24) crosses the vertex at 10: it ends at the
    // vertex and goes on down the second segment.
    POINT path[3] = {{10, 10}, {20, 10}, {20, 100}};
    ASSERT_EQ(PBCStyledPolyline(m_port, path, 3, 0), 1);
    EXPECT_EQ(at(15, 10), RGB(255, 0, 0));
    EXPECT_EQ(at(20, 18), RGB(255, 0, 0)); // pixel 18 of the path
    EXPECT_FALSE(painted(20, 32));         // pixel 32: gap
    EXPECT_EQ(at(20, 55), RGB(255, 0, 0)); // pixel 55: the second dash
}

TEST_F(PenBrushCacheTest, SinglePixelDashesAreTwoPixelsLong) {
    // Line style 3 (0xF040) at width 2: bit 9 stands alone and is taken at
    // x 19; without lengthening it would be a dash from 19 to 19 (nothing).
    ASSERT_EQ(PBCSetPen(m_port, 3, 2, 1), 0);
    POINT line[2] = {{0, 10}, {120, 10}};
    ASSERT_EQ(PBCStyledPolyline(m_port, line, 2, 0), 1);
    EXPECT_TRUE(painted(19, 10));
    EXPECT_TRUE(painted(20, 10));
    EXPECT_FALSE(painted(17, 10));
    EXPECT_FALSE(painted(24, 10));
}

// Dash steps counted on their way to PBCDashStep.
long g_dashSteps = 0;
void countingDashStep(int x, int y, LPARAM state) {
    ++g_dashSteps;
    PBCDashStep(x, y, state);
}

// A dashed line is stepped only where it can show: lines millions of pixels
// long through a small canvas cost what their visible part does.
TEST_F(PenBrushCacheTest, DashedLinesFarBeyondTheClipAreNotWalked) {
    m_port->cache->dashStep = countingDashStep;
    struct Case {
        POINT from, to;
        bool crosses; // the line passes over the canvas
    } cases[] = {
        {{-20000000, 64}, {20000000, 64}, true},
        {{64, -20000000}, {64, 20000000}, true},
        {{-20000000, -20000000}, {20000000, 20000000}, true},
        {{-20000000, -19000000}, {20000000, -19000000}, false},
        {{2000000000, 5}, {-2000000000, 7}, true},
    };
    for (const Case& c : cases) {
        canvas().clear(RGB(255, 255, 255));
        g_dashSteps = 0;
        ASSERT_EQ(PBCSetPen(m_port, 5, 5, 1), 0);
        POINT line[2] = {c.from, c.to};
        ASSERT_EQ(PBCStyledPolyline(m_port, line, 2, 0), 1);
        EXPECT_LT(g_dashSteps, 1000) << c.from.x << "," << c.from.y;
        EXPECT_EQ(canvas().count(RGB(255, 255, 255)) > 0, c.crosses) << c.from.x << "," << c.from.y;
    }
    m_port->cache->dashStep = PBCDashStep;
}

// Where the clip cuts a dashed line, what shows is exactly that part of the
// line drawn whole: the same dashes at the same pixels, on every slope.
TEST_F(PenBrushCacheTest, ClippedDashesMatchTheWholeLine) {
    const int W = 400, H = 300, w = 60, h = 40;
    const POINT origin{170, 130}; // the small canvas's corner on the large one
    const POINT lines[][2] = {
        {{0, 0}, {399, 299}},   {{399, 17}, {3, 283}}, {{0, 150}, {399, 151}},
        {{185, 0}, {200, 299}}, {{10, 290}, {390, 5}}, {{200, 0}, {200, 299}},
    };
    for (BYTE style : {1, 3, 5}) {
        for (const auto& l : lines) {
            gditest::Canvas whole(W, H), part(w, h);
            for (gditest::Canvas* c : {&whole, &part}) {
                GPSetDC(m_port, c->dc());
                GPSetRefDC(m_port, c->dc());
                if (c == &part)
                    SetViewportOrgEx(c->dc(), -origin.x, -origin.y, nullptr);
                ASSERT_EQ(PBCSetPen(m_port, style, 5, 1), 0);
                POINT pts[2] = {l[0], l[1]};
                ASSERT_EQ(PBCStyledPolyline(m_port, pts, 2, 0), 1);
            }
            const testkit::Image a = whole.image(), b = part.image();
            int differ = 0, shown = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    differ += b.at(x, y) != a.at(origin.x + x, origin.y + y);
                    shown += b.at(x, y) != 0xFFFFFF;
                }
            EXPECT_EQ(differ, 0) << "style " << int(style) << " from " << l[0].x << "," << l[0].y;
            EXPECT_GT(shown, 0) << "style " << int(style) << " from " << l[0].x << "," << l[0].y;
        }
    }
    GPSetDC(m_port, dc());
    GPSetRefDC(m_port, dc());
}

TEST_F(PenBrushCacheTest, ThinStyledPensUseTheSystemStyle) {
    // Width 1: the solid path with the pen's own (dotted) system style.
    ASSERT_EQ(PBCSetPen(m_port, 1, 1, 1), 0);
    POINT line[2] = {{0, 10}, {100, 10}};
    ASSERT_TRUE(PBCStyledPolyline(m_port, line, 2, 0));
    long n = canvas().count(RGB(255, 255, 255));
    EXPECT_GT(n, 20);
    EXPECT_LT(n, 80);
}

// Pattern pixels: a 1 bit shows the DC's background colour (colour 2), a 0
// bit its text colour (colour 1).
TEST_F(PenBrushCacheTest, PatternFillsShowTheirBitmaps) {
    const size_t base = gdiObjectCount();
    for (int highRes = 0; highRes <= 1; ++highRes) {
        for (BYTE t : {1, 2, 3, 4, 5, 6, 7, 8, 33, 34, 35, 36}) {
            m_port->cache->flags =
                BYTE((m_port->cache->flags & ~PBC_F_HIGH_RES) | (highRes ? PBC_F_HIGH_RES : 0));
            canvas().clear(RGB(255, 255, 255));
            ASSERT_EQ(PBCSetFill(m_port, t, 1, 3), 0) << int(t);
            SelectObject(dc(), GetStockObject(NULL_PEN));
            Rectangle(dc(), 0, 0, 17, 17);
            int index = t <= 8 ? t + 7 : t - 17;
            const BYTE* rows = PBCPatternRows(index, highRes);
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x) {
                    bool bit = rows[y % 8] & (0x80 >> (x % 8));
                    ASSERT_EQ(at(x, y), bit ? RGB(0, 0, 255) : RGB(255, 0, 0))
                        << "fill " << int(t) << " hi " << highRes << " at " << x << "," << y;
                }
        }
    }
    // The 20 shared brushes are all the objects patterns leave.
    EXPECT_EQ(gdiObjectCount(), base + PBC_PATTERN_COUNT);
    // The two sets differ only for fill types 1-8.
    EXPECT_NE(PBCPatternRows(8, 0)[1], PBCPatternRows(8, 1)[1]);
    EXPECT_EQ(PBCPatternRows(16, 0), PBCPatternRows(16, 1));
    EXPECT_EQ(PBCPatternRows(20, 0), nullptr);
}

TEST_F(PenBrushCacheTest, HatchesAndOldFillNumbers) {
    auto rowsAndColumns = [&](BYTE t) {
        canvas().clear(RGB(255, 255, 255));
        EXPECT_EQ(PBCSetFill(m_port, t, 1, 4), 0);
        SelectObject(dc(), GetStockObject(NULL_PEN));
        Rectangle(dc(), 0, 0, 33, 33);
        int fullRows = 0, fullColumns = 0;
        for (int i = 0; i < 32; ++i) {
            bool row = true, column = true;
            for (int j = 0; j < 32; ++j) {
                row = row && at(j, i) == RGB(255, 0, 0);
                column = column && at(i, j) == RGB(255, 0, 0);
            }
            fullRows += row;
            fullColumns += column;
        }
        return std::pair{fullRows, fullColumns};
    };
    EXPECT_EQ(rowsAndColumns(9), std::pair(0, 4));  // vertical
    EXPECT_EQ(rowsAndColumns(10), std::pair(4, 0)); // horizontal
    EXPECT_EQ(rowsAndColumns(12), std::pair(4, 4)); // cross
    ASSERT_EQ(PBCSetOption(m_port, PBC_OPT_OLD_FILLS, 1), 0);
    EXPECT_EQ(rowsAndColumns(9), std::pair(4, 0));
    // The cache hit compares the fill type as asked for: 10 after 9 is not
    // the cached brush, though 9 was stored as 10.
    EXPECT_EQ(rowsAndColumns(10), std::pair(0, 4));
    EXPECT_EQ(m_port->cache->brush->fillType, 9);
}

TEST_F(PenBrushCacheTest, BrushCacheHitsAndReleases) {
    const size_t base = gdiObjectCount();
    ASSERT_EQ(PBCSetFill(m_port, 11, 1, 4), 0);
    PBCBrush* hatch = m_port->cache->brush;
    EXPECT_EQ(gdiObjectCount(), base + 1);
    PBCSetBkMode(m_port, TRANSPARENT);
    PBCSetTextColor(m_port, 2);
    ASSERT_EQ(PBCSetFill(m_port, 11, 1, 4), 0); // hit
    EXPECT_EQ(m_port->cache->brush, hatch);
    EXPECT_EQ(gdiObjectCount(), base + 1);
    EXPECT_EQ(PBCGetBkMode(m_port), OPAQUE);
    EXPECT_EQ(PBCGetTextColor(m_port), PBCColorToRGB(m_port, 2)); // a hit leaves the colours

    ASSERT_EQ(PBCSetFill(m_port, 16, 2, 2), 0); // solid replaces the hatch
    EXPECT_EQ(gdiObjectCount(), base + 1);
    EXPECT_EQ(m_port->cache->brush->index, PBC_BRUSH_SOLID);
    ASSERT_EQ(PBCSetFill(m_port, 15, 2, 2), 0); // hollow: stock
    EXPECT_EQ(gdiObjectCount(), base);
    EXPECT_EQ(GetCurrentObject(dc(), OBJ_BRUSH), GetStockObject(HOLLOW_BRUSH));

    ASSERT_EQ(PBCSetFill(m_port, 16, 2, 2), 0);
    for (BYTE t : {0, 17, 24, 32, 37, 255})
        EXPECT_EQ(PBCSetFill(m_port, t, 1, 1), 2) << int(t);
    EXPECT_EQ(m_port->cache->brush->index, PBC_BRUSH_SOLID); // left as it was
    EXPECT_EQ(PBCSetFill(m_port, 16, 99, 99), 2);
    EXPECT_EQ(PBCCreatBrush(m_port, 16, 99, 1), nullptr);
    EXPECT_EQ(PBCRelease(m_port), 0);
    EXPECT_EQ(gdiObjectCount(), base);
    EXPECT_EQ(PBCSetFill(nullptr, 16, 1, 1), 2);
}

TEST_F(PenBrushCacheTest, SolidFillPixels) {
    ASSERT_EQ(PBCSetFill(m_port, 16, 6, 6), 0);
    ASSERT_EQ(PBCSetPen(m_port, 7, 1, 3), 0);
    Rectangle(dc(), 10, 10, 30, 30);
    EXPECT_EQ(at(20, 20), RGB(255, 255, 0));
    EXPECT_EQ(at(10, 20), RGB(0, 0, 255));
}

// Text and background colours: the text colour skips a repeated setting,
// the background colour is always set.
TEST_F(PenBrushCacheTest, RememberedColoursAndRasterOperation) {
    EXPECT_EQ(PBCSetTextColor(m_port, 1), 0); // the colour it had: black
    EXPECT_EQ(GetTextColor(dc()), COLORREF(0x0000FF | PBC_PALETTE_RELATIVE));
    SetTextColor(dc(), RGB(0, 0, 255));
    EXPECT_EQ(PBCSetTextColor(m_port, 1), int32_t(0x0000FF | PBC_PALETTE_RELATIVE));
    EXPECT_EQ(GetTextColor(dc()), RGB(0, 0, 255)); // skipped: remembered

    PBCSetBackColor(m_port, 2);
    SetBkColor(dc(), RGB(1, 2, 3));
    PBCSetBackColor(m_port, 2);
    EXPECT_EQ(GetBkColor(dc()), COLORREF(0x00FF00 | PBC_PALETTE_RELATIVE));

    EXPECT_EQ(PBCSetTextColor(m_port, 50), -1);
    EXPECT_EQ(PBCSetBackColor(m_port, 50), -1);
    EXPECT_EQ(GetBkColor(dc()), COLORREF(0x00FF00 | PBC_PALETTE_RELATIVE));

    EXPECT_EQ(PBCGetROP2(m_port), R2_COPYPEN);
    SetROP2(dc(), R2_BLACK);
    EXPECT_EQ(PBCSetROP2(m_port, R2_COPYPEN), 0);
    EXPECT_EQ(GetROP2(dc()), R2_BLACK); // skipped
    PBCRelease(m_port);                 // forgets ROP2 and colours
    EXPECT_EQ(PBCGetROP2(m_port), 0);
    EXPECT_EQ(PBCGetTextColor(m_port), -1);
    EXPECT_EQ(PBCSetROP2(m_port, R2_COPYPEN), 0);
    EXPECT_EQ(GetROP2(dc()), R2_COPYPEN);
}

TEST_F(PenBrushCacheTest, XorPenDrawsAndErases) {
    canvas().clear(RGB(0, 0, 0));
    ASSERT_EQ(PBCSetPen(m_port, 7, 3, 4), 0);
    PBCSetROP2(m_port, R2_XORPEN);
    POINT line[2] = {{10, 10}, {90, 60}};
    MoveToEx(dc(), 10, 10, nullptr);
    LineTo(dc(), 90, 60);
    EXPECT_GT(canvas().count(RGB(0, 0, 0)), 100);
    MoveToEx(dc(), 10, 10, nullptr);
    LineTo(dc(), 90, 60);
    EXPECT_EQ(canvas().count(RGB(0, 0, 0)), 0);
    // A wide dashed XOR outline drawn twice leaves nothing either.
    ASSERT_EQ(PBCSetPen(m_port, 5, 4, 4), 0);
    PBCStyledPolyline(m_port, line, 2, 0);
    EXPECT_GT(canvas().count(RGB(0, 0, 0)), 50);
    ASSERT_EQ(PBCSetPen(m_port, 5, 4, 4), 0);
    PBCStyledPolyline(m_port, line, 2, 0);
    EXPECT_EQ(canvas().count(RGB(0, 0, 0)), 0);
}

TEST_F(PenBrushCacheTest, OptionsReadBackAndRelease) {
    intptr_t v = 0;
    struct Case {
        int16_t id;
        intptr_t value;
        intptr_t readBack;
        bool releases;
    } cases[] = {
        {PBC_OPT_OLD_FILLS, 3, 1, true},
        {PBC_OPT_STYLE_SIZE, 5, 5, false},
        {PBC_OPT_COLOR_OVERRIDE, 0, 0, true},
        {PBC_OPT_OVERRIDE_FG, 2, 0x00FF00 | 0x2000000, true},
        {PBC_OPT_OVERRIDE_BG, 0x4ABCDEF, 0xABCDEF, true},
        {PBC_OPT_MONOCHROME, 0, 0, false},
        {PBC_OPT_PLAIN_RGB, 0, 0, false},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(PBCSetPen(m_port, 7, 2, 1), 0);
        ASSERT_EQ(PBCSetOption(m_port, c.id, c.value), 0);
        ASSERT_EQ(PBCGetOption(m_port, c.id, &v), 0);
        EXPECT_EQ(v, c.readBack) << c.id;
        EXPECT_EQ(m_port->cache->pen == nullptr, c.releases) << c.id;
    }
    EXPECT_EQ(PBCSetOption(m_port, 8, 0), -1);
    EXPECT_EQ(PBCGetOption(m_port, PBC_OPT_DITHER_TABLE, &v), -1);
    EXPECT_EQ(PBCGetOption(m_port, 42, &v), -1);
    EXPECT_EQ(PBCSetOption(nullptr, 0, 0), -1);
}

TEST_F(PenBrushCacheTest, ColourOverrideAndStyleTable) {
    ASSERT_EQ(PBCSetOption(m_port, PBC_OPT_OVERRIDE_FG, 3), 0);
    ASSERT_EQ(PBCSetOption(m_port, PBC_OPT_COLOR_OVERRIDE, 1), 0);
    // Pens take the override foreground, even for a colour that does not resolve.
    EXPECT_EQ(PBCPenColor(m_port->cache, 1), int32_t(0xFF0000 | PBC_PALETTE_RELATIVE));
    EXPECT_EQ(PBCPenColor(m_port->cache, 99), int32_t(0xFF0000 | PBC_PALETTE_RELATIVE));

    // A solid fill of colour 2 becomes a horizontal hatch in the override colour.
    static const BYTE styles[4] = {16, 16, 10, 16};
    ASSERT_EQ(PBCSetOption(m_port, PBC_OPT_STYLE_TABLE, reinterpret_cast<intptr_t>(styles)), 0);
    ASSERT_EQ(PBCSetOption(m_port, PBC_OPT_STYLE_SIZE, 4), 0);
    ASSERT_EQ(PBCSetFill(m_port, 16, 2, 4), 0);
    EXPECT_EQ(m_port->cache->brush->fillType, 10);
    SelectObject(dc(), GetStockObject(NULL_PEN));
    Rectangle(dc(), 0, 0, 17, 17);
    int blueRows = 0;
    for (int y = 0; y < 16; ++y)
        blueRows += at(5, y) == RGB(0, 0, 255) && at(12, y) == RGB(0, 0, 255);
    EXPECT_EQ(blueRows, 2);
}

TEST_F(PenBrushCacheTest, MonochromeTurnsColoursBlack) {
    ASSERT_EQ(PBCSetOption(m_port, PBC_OPT_MONOCHROME, 1), 0);
    EXPECT_EQ(PBCPenColor(m_port->cache, 1), 0);
    EXPECT_EQ(PBCPenColor(m_port->cache, 4), int32_t(0xFFFFFF | PBC_PALETTE_RELATIVE));
    EXPECT_EQ(PBCPenColor(m_port->cache, 0x4FFFFFF), 0xFFFFFF);
    // Patterns: text colour black unless colour 1 is white, background white
    // unless colour 2 is black.
    ASSERT_EQ(PBCSetFill(m_port, 5, 1, 3), 0);
    EXPECT_EQ(GetTextColor(dc()), RGB(0, 0, 0));
    EXPECT_EQ(GetBkColor(dc()), RGB(255, 255, 255));
    ASSERT_EQ(PBCSetFill(m_port, 5, 0x4FFFFFF, 0x4000000), 0);
    EXPECT_EQ(GetTextColor(dc()), RGB(255, 255, 255));
    EXPECT_EQ(GetBkColor(dc()), RGB(0, 0, 0));
}

// 16 colours of a dither table (blue, green, red, reserved).
std::vector<BYTE> ditherTable() {
    const COLORREF colours[16] = {
        RGB(0, 0, 0),       RGB(128, 0, 0),   RGB(0, 128, 0),   RGB(128, 128, 0),
        RGB(0, 0, 128),     RGB(128, 0, 128), RGB(0, 128, 128), RGB(192, 192, 192),
        RGB(128, 128, 128), RGB(255, 0, 0),   RGB(0, 255, 0),   RGB(255, 255, 0),
        RGB(0, 0, 255),     RGB(255, 0, 255), RGB(0, 255, 255), RGB(255, 255, 255)};
    std::vector<BYTE> t;
    for (COLORREF c : colours)
        t.insert(t.end(), {GetBValue(c), GetGValue(c), GetRValue(c), 0});
    return t;
}

TEST_F(PenBrushCacheTest, DitherBrushes) {
    std::vector<BYTE> table = ditherTable();
    EXPECT_EQ(PBCDitherBrush(m_port, dc(), 0x40000FF), nullptr); // no table yet
    ASSERT_EQ(PBCSetOption(m_port, PBC_OPT_DITHER_TABLE, reinterpret_cast<intptr_t>(table.data())),
              0);

    // An exact table colour: level 0, all of it the nearest colour.
    ASSERT_EQ(PBCSetFill(m_port, 16, 0x40000FF, 0x40000FF), 0);
    EXPECT_TRUE(m_port->cache->brush->shared);
    SelectObject(dc(), GetStockObject(NULL_PEN));
    Rectangle(dc(), 0, 0, 9, 9);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(at(x, y), RGB(255, 0, 0)) << x << "," << y;
    EXPECT_FALSE(painted(20, 20));

    // Half-way between red and dark red: a mix of the two, nothing grey.
    canvas().clear(RGB(255, 255, 255));
    ASSERT_EQ(PBCSetFill(m_port, 16, 0x40000C0, 0x40000C0), 0);
    Rectangle(dc(), 0, 0, 9, 9);
    int red = 0, dark = 0, other = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            COLORREF c = at(x, y);
            red += c == RGB(255, 0, 0);
            dark += c == RGB(128, 0, 0);
            other += c != RGB(255, 0, 0) && c != RGB(128, 0, 0);
        }
    EXPECT_GT(red, 0);
    EXPECT_GT(dark, 0);
    EXPECT_EQ(other, 0);
    // The dither changed the DC's colours behind the cache's back.
    EXPECT_EQ(PBCGetTextColor(m_port), -1);

    // A colour that is not grey mixes at most one grey entry: once silver
    // is the nearest, the mid grey is passed over and a colour is second.
    canvas().clear(RGB(255, 255, 255));
    ASSERT_EQ(PBCSetFill(m_port, 16, 0x4787D82, 0x4787D82), 0); // RGB(130, 125, 120)
    Rectangle(dc(), 0, 0, 9, 9);
    std::set<COLORREF> seen;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            seen.insert(at(x, y));
    int greys = 0;
    for (COLORREF c : seen)
        greys += GetRValue(c) == GetGValue(c) && GetGValue(c) == GetBValue(c);
    EXPECT_LE(greys, 1);
    EXPECT_EQ(greys, 1);
    EXPECT_EQ(seen.size(), 2u);

    const size_t before = gdiObjectCount();
    PBCDetach(m_port); // the shared dither brushes go
    EXPECT_LT(gdiObjectCount(), before);
}

TEST_F(PenBrushCacheTest, PrinterDeviceSetUp) {
    HDC printer = CreateICA("PGTPRINT", "printer", nullptr, nullptr);
    ASSERT_NE(printer, nullptr);
    ASSERT_GE(GetDeviceCaps(printer, LOGPIXELSX), 150);
    GPSetRefDC(m_port, printer);
    GPSetDC(m_port, printer);
    EXPECT_EQ(m_port->cache->technology, DT_RASPRINTER);
    EXPECT_TRUE(m_port->cache->flags & PBC_F_HIGH_RES);
    EXPECT_FALSE(m_port->cache->flags & PBC_F_PATTERN_ESCAPE); // no private escape here
    GPSetRefDC(m_port, dc());
    GPSetDC(m_port, dc());
    EXPECT_EQ(m_port->cache->technology, DT_RASDISPLAY);
    EXPECT_FALSE(m_port->cache->flags & PBC_F_HIGH_RES);
    DeleteDC(printer);
}

TEST_F(PenBrushCacheTest, BuildPaletteOnADisplayWithoutPalette) {
    const uint32_t colours[3] = {0x0000FF, 0x00FF00, 0xFF0000};
    int changed = -1, notMerged = -1;
    HPALETTE p = PBCBuildPalette(m_port, colours, 3, nullptr, &changed, &notMerged);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(PBCGetPalette(m_port), p);
    EXPECT_EQ(notMerged, 0); // not a palette device
    uint32_t out[256] = {};
    int n = 0;
    ASSERT_EQ(PBCGetPaletteColors(m_port, out, &n), 1);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(out[2], 0xFF0000u);
    EXPECT_EQ(PBCPaletteInForce(m_port), 0);
    EXPECT_EQ(PBCRealizePalette(m_port, 0), 0);

    // A second build replaces (and deletes) the first palette.
    const size_t before = gdiObjectCount();
    HPALETTE q = PBCBuildPalette(m_port, colours, 2, nullptr, &changed, &notMerged);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(gdiObjectCount(), before);
    HPALETTE copy = PBCCreatePalette(m_port);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(GetPaletteEntries(copy, 0, 0, nullptr), 2u);
    DeleteObject(copy);
}

// Merging is for palette devices; the flag is forced because the drawing
// layer offers no palette device.
TEST_F(PenBrushCacheTest, PaletteMergeOnAPaletteDevice) {
    m_port->cache->flags |= PBC_F_PALETTE_DEVICE;
    std::vector<uint32_t> first;
    for (uint32_t i = 1; i <= 100; ++i)
        first.push_back(i * 0x010203);
    int changed = -1, notMerged = -1;
    PBCRealizePalette(m_port, 0); // this port is the realized one
    ASSERT_NE(PBCBuildPalette(m_port, first.data(), 100, nullptr, &changed, &notMerged), nullptr);

    // Every colour already there: nothing changes, nothing unmerged.
    ASSERT_NE(PBCBuildPalette(m_port, first.data(), 50, nullptr, &changed, &notMerged), nullptr);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(notMerged, 0);
    EXPECT_EQ(PBCGetLogPalette(m_port)->count, 100);

    // New colours are appended behind the old ones.
    std::vector<uint32_t> more = {0x0000FE, 0x00FE00};
    ASSERT_NE(PBCBuildPalette(m_port, more.data(), 2, nullptr, &changed, &notMerged), nullptr);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(notMerged, 0);
    ASSERT_EQ(PBCGetLogPalette(m_port)->count, 102);
    EXPECT_EQ(PBCGetLogPalette(m_port)->entries[101] & 0xFFFFFF, 0x00FE00u);

    // Too many to append: entries the new set keeps stay, the others are reused.
    std::vector<uint32_t> many;
    many.push_back(first[10]);
    for (uint32_t i = 0; i < 200; ++i)
        many.push_back(0x800000 + i * 7 + 1);
    ASSERT_NE(PBCBuildPalette(m_port, many.data(), int(many.size()), nullptr, &changed, &notMerged),
              nullptr);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(notMerged, 1);
    const PBCColorTable* log = PBCGetLogPalette(m_port);
    EXPECT_LE(log->count, 236);
    EXPECT_EQ(log->entries[10] & 0xFFFFFF, first[10]); // stayed in place
    EXPECT_EQ(log->entries[0] & 0xFFFFFF, many[1]);    // the first new colour took entry 0
}

TEST_F(PenBrushCacheTest, DestroyDeletesWhatItMade) {
    const size_t base = gdiObjectCount();
    GPPort* other =
        GPCreate(m_heap, dc(), dc(), kTestColours, kTestColourCount, nullptr, nullptr, nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(PBCLiveCacheCount(), 2);
    PBCSetPen(other, 7, 5, 1);
    PBCSetFill(other, 12, 1, 2);
    const uint32_t colours[2] = {1, 2};
    PBCBuildPalette(other, colours, 2, nullptr, nullptr, nullptr);
    GPDestroy(other);
    EXPECT_EQ(PBCLiveCacheCount(), 1);
    EXPECT_EQ(gdiObjectCount(), base);
}

TEST_F(PenBrushCacheTest, RealizingReportsColoursTheSystemPaletteLacks) {
    m_port->cache->flags |= PBC_F_PALETTE_DEVICE; // see PaletteMergeOnAPaletteDevice
    const uint32_t present[2] = {0x000000, 0xFFFFFF};
    ASSERT_NE(PBCBuildPalette(m_port, present, 2, nullptr, nullptr, nullptr), nullptr);
    ASSERT_EQ(PBCPaletteInForce(m_port), 1);
    EXPECT_EQ(PBCRealizePalette(m_port, 0), 0);
    const uint32_t odd[2] = {0x000000, 0x123457};
    ASSERT_NE(PBCBuildPalette(m_port, odd, 2, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(PBCRealizePalette(m_port, 0), 1);
    // In the background the pen and brush are released afterwards.
    ASSERT_EQ(PBCSetPen(m_port, 7, 2, 1), 0);
    EXPECT_EQ(PBCSetRealizeMode(m_port, 1), 1);
    EXPECT_EQ(PBCGetRealizeMode(m_port), 1);
    EXPECT_EQ(m_port->cache->pen, nullptr);
    // Plain RGB (option 7) takes the palette out of force.
    PBCSetOption(m_port, PBC_OPT_PLAIN_RGB, 1);
    EXPECT_EQ(PBCPaletteInForce(m_port), 0);
    EXPECT_EQ(PBCRealizePalette(m_port, 0), 0);
    EXPECT_EQ(PBCRealizePalette(nullptr, 0), 0);
}

} // namespace
