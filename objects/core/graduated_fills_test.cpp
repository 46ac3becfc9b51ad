// Graduated fills drawn on a small memory bitmap: where each colour lands,
// band counts, coverage without seams, palette merging and collect mode.
#include "objects/core/graduated_fills.h"

#include "objects/core/object_core.h"
#include "objects/core/port/graphics_port.h"
#include "objects/core/port/pen_brush_cache.h"
#include "objects/core/render_geometry.h"
#include "objects/core/view_props.h"

#include "platform/gdi/canvas_fixture.h"
#include "platform/testkit/reference_picture.h"
#include "platform/win32/gdi_metafile.h"
#include "shell/memory_manager.h"
#include "shell/misc_utils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

namespace {

// Draws graduated fills on in-memory device contexts and checks the resulting pixels, band counts
// and DC state. The fixtures enter at three depths: GraduatedFillTest runs set-up, painting and
// clean-up itself with resolved colours, OutlineFillTest builds on it and goes through
// GradFillOnDC with an object that answers a hit region, and PortGradientTest starts at
// DrawGradientFill with a view, a port and a colour table. The helpers rebuild m_req for each
// fill, so what the set-up writes there, such as the threshold, can be read afterwards. at() reads
// the snapshot in m_image, not the live canvas, so a snapshot has to follow the drawing.
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);

class GraduatedFillTest : public ::testing::Test {
protected:
    static constexpr int kSize = 120;

    void SetUp() override {
        if (!MMIsReady()) {
            ASSERT_EQ(MMInit(nullptr), 0);
        }
        // Logical y grows upward, one unit per pixel.
        HDC dc = m_canvas.dc();
        // The mode has to come first, because GDI ignores extent changes while a DC is in MM_TEXT.
        // Together the calls give device y = 120 - logical y, so logical 110 lands on row 10 and
        // logical 10 on row 110.
        SetMapMode(dc, MM_ANISOTROPIC);
        SetWindowExtEx(dc, 1, 1, nullptr);
        SetViewportExtEx(dc, 1, -1, nullptr);
        SetViewportOrgEx(dc, 0, kSize, nullptr);
    }

    // Fills the logical rectangle; device pixels are (x, kSize - y).
    int fill(BYTE type, COLORREF c1, COLORREF c2, GRRect rect, BYTE mode = 0, int32_t bandLimit = 0,
             GRColorUsage* collection = nullptr) {
        // A fresh request clears what an earlier set-up wrote. The colours go in twice, in the
        // request and as the resolved pair handed to the set-up.
        m_req = GradFillReq{};
        m_req.colour1 = c1;
        m_req.colour2 = c2;
        m_req.fillType = type;
        m_req.rect = rect;
        m_req.collection = collection;
        GradWork work{};
        int ok = GradSetupDevice(&m_req, &work, m_canvas.dc(), mode, bandLimit, c1, c2);
        // A 0 from the set-up means there is nothing to draw, so painting is skipped, but clean-up
        // and the snapshot still follow. Callers can therefore check the canvas after an empty
        // fill too.
        if (ok)
            GradPaintDirect(nullptr, &m_req, &work);
        GradCleanup(nullptr, &m_req, &work);
        m_image = m_canvas.image();
        return ok;
    }
    COLORREF at(int x, int y) const {
        // The image holds 0xRRGGBB while a COLORREF is 0xBBGGRR, so the bytes are swapped here:
        // 0xFF0000 from the image becomes RGB(255, 0, 0), which is 0x0000FF. Tests that call
        // image().at() directly compare against the unswapped form.
        uint32_t p = m_image.at(x, y);
        return RGB(BYTE(p >> 16), BYTE(p >> 8), BYTE(p));
    }
    static int distance(COLORREF a, COLORREF b) { return GradColourDistance(a, b); }

    gditest::Canvas m_canvas{kSize, kSize};
    GradFillReq m_req{};
    testkit::Image m_image;
};

// Device rectangle of the logical {10, 110, 110, 10}: pixels 10..109.
const GRRect kRect{10, 110, 110, 10};

TEST_F(GraduatedFillTest, BandCountFollowsTheColoursAndTheDevice) {
    struct Case {
        COLORREF c1, c2;
        GradDeviceCaps caps;
        BYTE mode;
        int32_t limit;
        int16_t expected;
    };
    // Black to white is 255 steps on a true-colour device but 63 on the 16-colour display, the
    // metafile and the two-colour printer. In palette mode the limit decides, with 20 colours
    // giving 19 steps, and a limit of 0 stays at 0 instead of going negative. Small differences
    // are not thinned out: 10 to 13 keeps its 3 steps even on 16 colours. In the last case green
    // changes by 80 and blue by 40, and the larger one counts.
    const Case cases[] = {
        {RGB(0, 0, 0), kWhite, {DT_RASDISPLAY, 0, -1}, 0, 0, 255},
        {RGB(0, 0, 0), kWhite, {DT_RASDISPLAY, 0, 16}, 0, 0, 63},
        {RGB(0, 0, 0), kWhite, {DT_METAFILE, 0, 0}, 0, 0, 63},
        {RGB(0, 0, 0), kWhite, {DT_RASPRINTER, 0, 2}, 0, 0, 63},
        {RGB(0, 0, 0), kWhite, {DT_RASPRINTER, 0, -1}, 0, 0, 255},
        {RGB(0, 0, 0), kWhite, {DT_RASDISPLAY, RC_PALETTE, 256}, 1, 20, 19},
        {RGB(0, 0, 0), kWhite, {DT_RASDISPLAY, RC_PALETTE, 256}, 2, 20, 63},
        {RGB(0, 0, 0), kWhite, {DT_RASDISPLAY, RC_PALETTE, 256}, 1, 0, 0},
        {RGB(10, 10, 10), RGB(13, 10, 10), {DT_RASDISPLAY, 0, 16}, 0, 0, 3},
        {RGB(0, 90, 0), RGB(0, 10, 40), {DT_RASDISPLAY, 0, -1}, 0, 0, 80},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GradBandCount(c.c1, c.c2, c.caps, c.mode, c.limit), c.expected)
            << c.caps.technology << "/" << c.caps.numColors << " mode " << int(c.mode);
}

TEST_F(GraduatedFillTest, EqualColoursFillOnceWhateverTheType) {
    for (BYTE type = GRAD_FIRST_TYPE; type <= GRAD_LAST_TYPE; ++type) {
        m_canvas.clear(kWhite);
        ASSERT_EQ(fill(type, RGB(0, 128, 0), RGB(0, 128, 0), kRect), 1);
        RECT box;
        // count() gives the pixels that differ from the passed colour and the box around them,
        // with right and bottom exclusive. The single fill covers 10 to 110 inclusive on a
        // display, hence 101 pixels each way and a right edge of 111.
        long painted = m_canvas.count(kWhite, &box);
        EXPECT_EQ(painted, 101L * 101L) << int(type);
        EXPECT_EQ(box.left, 10);
        EXPECT_EQ(box.right, 111);
        EXPECT_EQ(at(60, 60), RGB(0, 128, 0));
    }
}

TEST_F(GraduatedFillTest, EachTypePutsItsColoursInPlace) {
    // Device points: the rectangle spans 10..110 in both axes, y down.
    struct Spot {
        int x, y;
    };
    struct Case {
        BYTE type;
        std::vector<Spot> first;  // near colour 1
        std::vector<Spot> second; // near colour 2
    };
    // Integer division gives third = 43 and twoThirds = 77. The spots stay a pixel or two inside
    // the edges, so they test the colour at a border and not whether the border itself is covered.
    const int lo = 11, hi = 108, mid = 60, third = 10 + 100 / 3, twoThirds = 110 - 100 / 3;
    const Case cases[] = {
        {17, {{lo, lo}, {hi, hi}}, {{mid, mid}}},
        {18, {{lo, lo}}, {{10 + 200 / 3, twoThirds}}},
        {19, {{lo, lo}, {hi, lo}, {lo, hi}}, {{hi, hi}}},
        {20, {{hi, lo}, {lo, lo}, {hi, hi}}, {{lo, hi}}},
        {21, {{mid, lo}, {mid, hi}}, {{mid, twoThirds}}},
        {22, {{lo, mid}, {hi, mid}}, {{third, mid}}},
        {23, {{lo, lo}, {hi, hi}}, {{mid, mid}}},
        {24, {{lo, lo}, {hi, hi}}, {{mid, twoThirds}}},
        {25, {{mid, lo}, {mid, hi}}, {{mid, mid}}},
        {26, {{lo, mid}, {hi, mid}}, {{mid, mid}}},
        {27, {{hi, lo}, {lo, hi}}, {{mid, mid}}},
        {28, {{lo, lo}, {hi, hi}}, {{mid, mid}}},
        {29, {{mid, lo}}, {{mid, hi}}},
        {30, {{lo, mid}}, {{hi, mid}}},
        {31, {{hi, lo}}, {{lo, hi}}},
        {32, {{lo, lo}}, {{hi, hi}}},
    };
    for (const Case& c : cases) {
        m_canvas.clear(kWhite);
        ASSERT_EQ(fill(c.type, kRed, kBlue, kRect), 1);
        // Red to blue is a distance of 510, so a limit of 60 accepts a spot within roughly the
        // first or last eighth of the steps.
        for (Spot s : c.first)
            EXPECT_LT(distance(at(s.x, s.y), kRed), 60)
                << "type " << int(c.type) << " colour 1 at " << s.x << "," << s.y;
        for (Spot s : c.second)
            EXPECT_LT(distance(at(s.x, s.y), kBlue), 60)
                << "type " << int(c.type) << " colour 2 at " << s.x << "," << s.y;
        // No seams: every pixel of the rectangle is painted.
        long holes = 0;
        // Bands between red and blue keep green at 0 and so can't be white, which makes a white
        // pixel proof of a gap. The loop stops at 109, leaving out the display's extra column and
        // row.
        for (int y = 10; y < 110; ++y)
            for (int x = 10; x < 110; ++x)
                holes += at(x, y) == kWhite;
        EXPECT_EQ(holes, 0) << "type " << int(c.type);
    }
}

TEST_F(GraduatedFillTest, DiagonalStripsCoverEveryShapeToItsCorners) {
    // Wide, tall and small rectangles, including the display's extra
    // column and row: the rotated square must reach every corner pixel.
    const std::pair<int, int> sizes[] = {{100, 100}, {100, 37}, {37, 100}, {105, 60}, {7, 3}};
    for (BYTE type : {BYTE(27), BYTE(28), BYTE(31), BYTE(32)}) {
        for (auto [w, h] : sizes) {
            m_canvas.clear(kWhite);
            ASSERT_EQ(fill(type, kRed, kBlue, GRRect{5, 5 + h, 5 + w, 5}), 1);
            long holes = 0;
            // The bounds are inclusive to take in the extra row and column. For the 7 by 3
            // rectangle that is rows 112 to 115 and columns 5 to 12, since device y is 120 -
            // logical y.
            for (int y = kSize - 5 - h; y <= kSize - 5; ++y)
                for (int x = 5; x <= 5 + w; ++x)
                    holes += at(x, y) == kWhite;
            EXPECT_EQ(holes, 0) << "type " << int(type) << " " << w << "x" << h;
        }
    }
}

TEST_F(GraduatedFillTest, LinearBandsAreOrderedAndCountedOnePerStep) {
    // 300 device rows leave every one of the 256 bands visible.
    gditest::Canvas tall(20, 320);
    HDC dc = tall.dc();
    GradFillReq req{};
    req.colour1 = kRed;
    req.colour2 = kBlue;
    req.fillType = 29;
    // Under MM_TEXT the request's bottom, 10, is the upper device row, the reverse of the
    // fixture's mapping. Colour 1 is still expected at the smaller device row, so the direction of
    // a fill follows device space and not the sign of the mapping.
    req.rect = {0, 310, 10, 10}; // MM_TEXT: device rows 10..310
    GradWork work{};
    ASSERT_EQ(GradSetupDevice(&req, &work, dc, 0, 0, kRed, kBlue), 1);
    GradPaintDirect(nullptr, &req, &work);
    GradCleanup(nullptr, &req, &work);
    EXPECT_EQ(req.bandCount, 255);
    testkit::Image img = tall.image();
    std::set<uint32_t> colours;
    // Starts above the largest component value so that the first row always passes. After that red
    // may stay or fall from row to row, but a rise would mean bands drawn out of order.
    int lastRed = 256;
    for (int y = 10; y <= 310; ++y) {
        uint32_t p = img.at(5, y);
        colours.insert(p);
        int red = int(p >> 16 & 0xFF);
        EXPECT_LE(red, lastRed) << y;
        lastRed = red;
    }
    // 255 steps make 256 colours, because both end colours get a band of their own. Rows 10 to 310
    // are 301 rows, enough to show each of them at least once.
    EXPECT_EQ(colours.size(), 256u);
    EXPECT_EQ(img.at(5, 10), 0xFF0000u);
    EXPECT_EQ(img.at(5, 310), 0x0000FFu);
}

TEST_F(GraduatedFillTest, BandsOnADisplayReachOnePixelPastTheRectangle) {
    // On displays bands cover right and bottom inclusively after the
    // rectangle grew by one; the object's clip region trims them.
    ASSERT_EQ(fill(30, kRed, kBlue, kRect), 1);
    // The box is exclusive at the right and bottom, so 112 means the last painted pixel is 111.
    // That is one further than the single fill of two equal colours, whose box ends at 111.
    RECT box;
    m_canvas.count(kWhite, &box);
    EXPECT_EQ(box.left, 10);
    EXPECT_EQ(box.top, 10);
    EXPECT_EQ(box.right, 112);
    EXPECT_EQ(box.bottom, 112);
}

TEST_F(GraduatedFillTest, PaletteModeMergesBandsCloserThanTheThreshold) {
    ASSERT_EQ(fill(29, kRed, kBlue, kRect, GRAD_MODE_PALETTE, 16), 1);
    // The distance from red to blue is 510, 255 in red plus 255 in blue, and 16 colours give a
    // threshold of 31 after integer division.
    EXPECT_EQ(m_req.colourThreshold, 510 / 16);
    std::set<COLORREF> colours;
    // Dithered halves don't inflate the set, because they only mix the colours of two neighbouring
    // bands.
    for (int y = 10; y < 110; ++y)
        colours.insert(at(60, y));
    // One band per threshold step, plus the first and last.
    EXPECT_GE(colours.size(), 10u);
    EXPECT_LE(colours.size(), 19u);
}

TEST_F(GraduatedFillTest, PaletteModeDithersTheFirstHalfOfEachBand) {
    ASSERT_EQ(fill(30, kRed, kBlue, kRect, GRAD_MODE_PALETTE, 16), 1);
    // A checkerboard of the new and the previous band colour: diagonal
    // neighbours equal, horizontal neighbours not.
    int checkered = 0;
    // Each step looks at a 2 by 2 block at rows 50 and 51. In a checkerboard a equals c and b
    // equals d while a and b differ. A plain border between two vertical bands also has a and b
    // different, but there a equals d, so it isn't counted.
    for (int x = 10; x < 108; ++x) {
        COLORREF a = at(x, 50), b = at(x + 1, 50), c = at(x + 1, 51), d = at(x, 51);
        if (a != b && a == c && b == d)
            ++checkered;
    }
    EXPECT_GT(checkered, 10);
    m_canvas.clear(kWhite);
    ASSERT_EQ(fill(30, kRed, kBlue, kRect, 0, 16), 1); // without palette mode: plain bands
    // Type 30 runs from left to right, so without dithering a column has one colour and rows 50
    // and 51 must agree. A checkerboard would make them differ.
    for (int x = 10; x < 108; ++x)
        ASSERT_EQ(at(x, 50), at(x, 51)) << x;
}

TEST_F(GraduatedFillTest, CollectModeGathersDistinctColoursAndDrawsNothing) {
    struct Case {
        BYTE type;
        int32_t limit;
    };
    // The cases mix linear, circular, diagonal and corner fills with and without a limit, since
    // each way of drawing bands has to pass its colours to the list instead of the DC.
    for (Case c : {Case{29, 8}, Case{17, 8}, Case{27, 0}, Case{19, 64}}) {
        m_canvas.clear(kWhite);
        GRColorUsage usage{};
        ASSERT_EQ(fill(c.type, kRed, kBlue, kRect, 0, c.limit, &usage), 1);
        EXPECT_EQ(m_canvas.count(kWhite), 0) << int(c.type);
        ASSERT_GT(usage.colourCount, 1) << int(c.type);
        // Checked before the set is built, because the count is used there as the end of the range
        // to read.
        ASSERT_LE(usage.colourCount, GRAD_MAX_COLOURS);
        std::set<uint32_t> unique(usage.colours, usage.colours + usage.colourCount);
        EXPECT_EQ(unique.size(), size_t(usage.colourCount));
        // Neighbouring entries must be at least one threshold apart. m_req still holds the
        // threshold that this fill's set-up wrote.
        for (int i = 1; i < usage.colourCount; ++i)
            EXPECT_GE(distance(usage.colours[i], usage.colours[i - 1]), m_req.colourThreshold)
                << int(c.type) << " at " << i;
    }
    // A full list takes no more.
    GRColorUsage full{};
    // The list claims to be full although its entries are all 0, so red and blue would be new to
    // it. Only the count can turn them away, and it must stay at 256.
    full.colourCount = GRAD_MAX_COLOURS;
    fill(29, kRed, kBlue, kRect, 0, 0, &full);
    EXPECT_EQ(full.colourCount, GRAD_MAX_COLOURS);
}

TEST_F(GraduatedFillTest, BandsGiveTheDCsOwnBrushColourBack) {
    HDC dc = m_canvas.dc();
    // A limit of 0 paints straight on the DC. With 16, GradPaint takes the off-screen route, where
    // the bands' brush colour is changed on another DC and the caller's colour must still survive.
    for (int32_t limit : {0, 16}) { // on the DC, and off-screen then copied
        for (BYTE type : {BYTE(17), BYTE(29), BYTE(31)}) {
            SetDCBrushColor(dc, RGB(1, 2, 3));
            m_req = GradFillReq{};
            m_req.fillType = type;
            m_req.rect = kRect;
            GradWork work{};
            ASSERT_EQ(GradSetupDevice(&m_req, &work, dc, 0, limit, kRed, kBlue), 1);
            if (limit)
                GradPaint(nullptr, &m_req, &work);
            else
                GradPaintDirect(nullptr, &m_req, &work);
            GradCleanup(nullptr, &m_req, &work);
            // SetDCBrushColor returns the colour it replaces, so this one call reads what the fill
            // left behind. The next round sets RGB(1, 2, 3) again before it draws.
            EXPECT_EQ(SetDCBrushColor(dc, RGB(0, 0, 0)), RGB(1, 2, 3)) << int(type) << " " << limit;
        }
    }
}

// A picture still gets each band as its own brush and figure.
TEST_F(GraduatedFillTest, APictureGetsABrushAndAFigurePerBand) {
    for (BYTE type : {BYTE(17), BYTE(23), BYTE(29), BYTE(31)}) {
        HDC recorder = CreateMetaFileA(nullptr);
        ASSERT_NE(recorder, nullptr);
        m_req = GradFillReq{};
        m_req.fillType = type;
        m_req.rect = kRect;
        GradWork work{};
        ASSERT_EQ(GradSetupDevice(&m_req, &work, recorder, 0, 0, kRed, kBlue), 1);
        GradPaintDirect(nullptr, &m_req, &work);
        GradCleanup(nullptr, &m_req, &work);
        // Closing turns the recording DC into a metafile handle, so the recorder needs no release
        // of its own. The metafile is deleted once its records are counted.
        HMETAFILE mf = CloseMetaFile(recorder);
        ASSERT_NE(mf, nullptr);
        struct Counts {
            int brushes = 0, figures = 0;
        } seen;
        // The callback has to be a plain function pointer, so the lambda captures nothing and
        // reaches the counters through the LPARAM. Returning 1 keeps the enumeration going to the
        // last record.
        EnumMetaFile(
            m_canvas.dc(), mf,
            [](HDC, HANDLETABLE*, METARECORD* r, int, LPARAM data) {
                auto* c = reinterpret_cast<Counts*>(data);
                if (r->rdFunction == META_CREATEBRUSHINDIRECT)
                    ++c->brushes;
                // The band shapes are recorded in different ways depending on the type, so the
                // three record kinds are counted as one. Equal totals then mean one brush per
                // band, where a raster display would reuse the DC's brush colour and leave no
                // brush records.
                if (r->rdFunction == META_POLYGON || r->rdFunction == META_POLYPOLYGON ||
                    r->rdFunction == META_PATBLT)
                    ++c->figures;
                return 1;
            },
            LPARAM(&seen));
        DeleteMetaFile(mf);
        EXPECT_GT(seen.figures, 10) << int(type);
        EXPECT_EQ(seen.brushes, seen.figures) << int(type);
    }
}

TEST_F(GraduatedFillTest, RectangleOutsideTheClipBoxDrawsNothing) {
    EXPECT_EQ(fill(29, kRed, kBlue, GRRect{500, 600, 600, 500}), 0);
    EXPECT_EQ(m_canvas.count(kWhite), 0);
    // The DC's mapping is left as it was.
    POINT p{10, 10};
    LPtoDP(m_canvas.dc(), &p, 1);
    // Logical 10 must still map to device 110. A DC left in MM_TEXT by the set-up or clean-up
    // would give 10.
    EXPECT_EQ(p.y, kSize - 10);
}

TEST_F(GraduatedFillTest, SmallCircleUsesRadiusMinusOneBands) {
    // Radius about 4.5 pixels: at most 4 bands (3 rings and the centre).
    ASSERT_EQ(fill(17, RGB(0, 0, 0), kWhite, GRRect{50, 56, 56, 50}), 1);
    // Colour 2 is the same white as the background, so a centre that reaches pure white is not
    // counted. That is why as few as two colours are accepted for up to four bands.
    std::set<COLORREF> colours;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            if (at(x, y) != kWhite)
                colours.insert(at(x, y));
    EXPECT_GE(colours.size(), 2u);
    EXPECT_LE(colours.size(), 4u);
}

TEST_F(GraduatedFillTest, CirclePointsCloseAroundTheCentre) {
    DrawPtsBegin();
    int n = GradCirclePoints(nullptr, POINT{500, 400}, 100);
    ASSERT_GT(n, 8);
    EXPECT_EQ(n % 4, 0);
    const DrawPointBuffer& b = DrawPts();
    ASSERT_EQ(b.count, n);
    for (int i = 0; i < n; ++i) {
        double r = std::hypot(b.points[i].x - 500.0, b.points[i].y - 400.0);
        // The tolerance shows that the points lie on the curve and are not Bezier control points:
        // for a quarter circle of radius 100 those would be about 114 from the centre.
        EXPECT_NEAR(r, 100.0, 1.5) << i;
        if (i > 0) {
            double gap = std::hypot(double(b.points[i].x - b.points[i - 1].x),
                                    double(b.points[i].y - b.points[i - 1].y));
            // Limits the chord between neighbours, so a coarse polygon fails. Eight equal pieces
            // of this circle would be about 77 apart, which is too far.
            EXPECT_LT(gap, 60.0) << i;
        }
    }
    EXPECT_EQ(b.points[0].x, b.points[n - 1].x);
    EXPECT_EQ(b.points[0].y, b.points[n - 1].y);
    DrawPtsEnd();
}

TEST(GraduatedFillCircle, QuarterIsTheGeneralArcsQuarter) {
    // Every radius, at centres where y wraps to 16 bits and where it does not.
    const POINT centres[] = {{0, 0}, {500, 400}, {-70001, 12345}, {40000, 32000}, {7, -32700}};
    for (const POINT c : centres)
        for (int32_t r = 1; r <= 32767; ++r) {
            // A full circle takes four Bezier curves, 4 * 3 + 1 = 13 points, so the buffer holds
            // whatever the general routine can produce. The quarter turn needs only the first 4.
            POINT want[13], got[4];
            ASSERT_EQ(GeoEllipseArcToBezier(c, SHORT(r), SHORT(r), 0, 1.5707963267948966, want), 4);
            GradCircleQuarter(c, r, got);
            for (int k = 0; k < 4; ++k) {
                // The shortcut must match to the unit, including where 16-bit values wrap: 32000 +
                // 1000 is 33000, beyond a SHORT, and -32700 - 1000 is too low for one. A fatal
                // check stops at the first mismatch instead of reporting up to 163,835 radius and
                // centre pairs.
                ASSERT_EQ(got[k].x, want[k].x) << "radius " << r << " point " << k;
                ASSERT_EQ(got[k].y, want[k].y) << "radius " << r << " point " << k;
            }
        }
}

TEST_F(GraduatedFillTest, RadialFillKeepsTheCallersOutline) {
    DrawPtsBegin();
    // Circles are built in the same shared point buffer that holds the caller's outline. The
    // radial fill must put these three points back, and leave collecting on, or an outline begun
    // before the fill would be lost.
    const GRPoint outline[] = {{1, 2}, {3, 4}, {5, 6}};
    DrawPtsAdd(3, outline);
    ASSERT_EQ(fill(17, kRed, kBlue, kRect), 1);
    const DrawPointBuffer& b = DrawPts();
    ASSERT_EQ(b.count, 3);
    EXPECT_EQ(b.collecting, 1);
    EXPECT_EQ(b.points[2].x, 5);
    EXPECT_EQ(b.points[2].y, 6);
    DrawPtsEnd();
}

// --- confining the bands to an outline ----------------------------------

constexpr WORD kRound = 36; // answers its hit region: the ellipse 10..110

// Answers only the hit region request, writing the handle through p2 and returning 1. A new region
// is made each time and no handle is kept here, so it passes to whoever asked. The right and
// bottom of 111 are exclusive.
GRParam roundProc(UINT message, GRContext*, GRObject*, GRParam, GRParam p2) {
    if (message == GRM_HITREGION) {
        *reinterpret_cast<HRGN*>(p2) = CreateEllipticRgn(10, 10, 111, 111);
        return 1;
    }
    return 0;
}

// Draws on work->dc, the DC the fill is currently using, with whatever pen and brush are selected
// there. The coordinates are fixed, so this outline suits only fills of the 10 to 110 rectangle.
void paintEllipse(GRContext*, GradWork* work, void*) {
    Ellipse(work->dc, 10, 110, 111, 9);
}

class OutlineFillTest : public GraduatedFillTest {
protected:
    // Runs one red to blue fill through GradFillOnDC in mode 0. Without an object there is no
    // outline to clip to. The result starts at -1, which neither success (1) nor nothing to draw
    // (0) can produce, so a forgotten write shows up. It takes no snapshot: tests that use at()
    // must set m_image themselves.
    int fillOutline(HDC dc, BYTE type, GRRect rect, int32_t bandLimit = 0, uint32_t rectClip = 0,
                    bool withObject = true) {
        m_req = GradFillReq{};
        m_req.colour1 = kRed;
        m_req.colour2 = kBlue;
        m_req.fillType = type;
        m_req.rect = rect;
        m_req.rectClip = rectClip;
        GradWork work{};
        int result = -1;
        GradFillOnDC(nullptr, withObject ? &m_object : nullptr, &m_req, &work, paintEllipse,
                     nullptr, dc, 0, bandLimit, kRed, kBlue, &result);
        return result;
    }
    void SetUp() override {
        // The base set-up comes first because it starts the memory manager and sets the mapping.
        // Class registration then runs before each test, so registering the same class number
        // again in one process must also return 1.
        GraduatedFillTest::SetUp();
        ASSERT_EQ(GRRegisterClass(kRound, roundProc, 0, 0), 1);
        GRInitHeader(&m_object, kRound, nullptr, nullptr);
    }
    GRObject m_object{};
};

TEST_F(OutlineFillTest, DisplaysClipTheBandsToTheObjectsRegion) {
    HDC dc = m_canvas.dc();
    // roundProc answers in device pixels, so MM_TEXT is used to make logical and device
    // coordinates equal. The origin must be reset as well: with the fixture's origin of 120, row
    // 10 would land on row 130, below the bitmap.
    SetMapMode(dc, MM_TEXT);
    SetViewportOrgEx(dc, 0, 0, nullptr);
    for (int32_t limit : {0, 16}) { // on screen, and off-screen then copied
        m_canvas.clear(RGB(0, 160, 0));
        ASSERT_EQ(fillOutline(dc, 29, GRRect{10, 110, 110, 10}, limit), 1);
        m_image = m_canvas.image();
        // The point is 48 pixels from the centre in both directions, about 68 in all and outside
        // the radius of about 50, yet inside the filled rectangle. It therefore tests the region
        // and not the rectangle. The background's green of 160 can't come from a red to blue band.
        EXPECT_EQ(at(12, 12), RGB(0, 160, 0)) << limit; // corner outside the ellipse
        EXPECT_EQ(at(115, 60), RGB(0, 160, 0)) << limit;
        EXPECT_LT(distance(at(60, 12), kRed), 60) << limit;
        EXPECT_LT(distance(at(60, 108), kBlue), 60) << limit;
    }
}

TEST_F(OutlineFillTest, OffScreenBandsLeaveTheRestOfTheDCAlone) {
    HDC dc = m_canvas.dc();
    m_canvas.clear(RGB(0, 160, 0));
    // In mode 0 the limit changes only the route, not the bands, so the off-screen and the direct
    // picture must agree pixel for pixel. With no object there is no clip region to hide pixels
    // copied from outside the band area.
    ASSERT_EQ(fillOutline(dc, 30, kRect, 16, 0, false), 1);
    testkit::Image offScreen = m_canvas.image();
    m_canvas.clear(RGB(0, 160, 0));
    ASSERT_EQ(fillOutline(dc, 30, kRect, 0, 0, false), 1);
    EXPECT_EQ(testkit::countDifferences(offScreen, m_canvas.image()), 0);
    m_image = offScreen;
    EXPECT_EQ(at(5, 5), RGB(0, 160, 0));
    EXPECT_EQ(at(115, 115), RGB(0, 160, 0));
}

TEST_F(OutlineFillTest, RectangleClipWidensNarrowRectanglesAndTrimsTheOvershoot) {
    HDC dc = m_canvas.dc();
    ASSERT_EQ(fillOutline(dc, 30, GRRect{10, 110, 20, 100}, 0, 1), 1);
    // The set-up writes the wider rectangle back into the request. Left and bottom stay, and 10 by
    // 10 becomes 30 by 30: 10 + 30 = 40 on the right and 100 + 30 = 130 at the top.
    EXPECT_EQ(m_req.rect.right, 40);
    EXPECT_EQ(m_req.rect.top, 130);

    m_canvas.clear(kWhite);
    ASSERT_EQ(fillOutline(dc, 30, kRect, 0, 1), 1);
    RECT box;
    m_canvas.count(kWhite, &box);
    EXPECT_EQ(box.left, 10);
    EXPECT_EQ(box.right, 110); // the display's extra pixel is clipped away
    EXPECT_EQ(box.top, 10);
    EXPECT_EQ(box.bottom, 110);
}

TEST_F(OutlineFillTest, PrintersConfineBandsToTheOutlinePath) {
    HDC printer = CreateDCA("PRINTER", nullptr, nullptr, nullptr);
    ASSERT_NE(printer, nullptr);
    ASSERT_EQ(GetDeviceCaps(printer, TECHNOLOGY), DT_RASPRINTER);
    HBRUSH green = CreateSolidBrush(RGB(0, 160, 0));
    RECT page{0, 0, 200, 200};
    // The page is painted green first so that pixels the fill leaves alone can be told from bands,
    // which have no green in them.
    FillRect(printer, &page, green);
    DeleteObject(green);

    ASSERT_EQ(fillOutline(printer, 29, GRRect{10, 110, 110, 10}), 1);
    EXPECT_EQ(GetPixel(printer, 12, 12), RGB(0, 160, 0));   // outside the ellipse
    EXPECT_EQ(GetPixel(printer, 150, 150), RGB(0, 160, 0)); // outside the rectangle
    EXPECT_LT(distance(GetPixel(printer, 60, 14), kRed), 60);
    EXPECT_LT(distance(GetPixel(printer, 60, 106), kBlue), 60);
    COLORREF middle = GetPixel(printer, 60, 60);
    // Halfway down, red and blue should both be near 127. Green must be exactly 0, since any green
    // would mean the page showed through between the bands.
    EXPECT_GT(GetRValue(middle), 60);
    EXPECT_GT(GetBValue(middle), 60);
    EXPECT_EQ(GetGValue(middle), 0);
    DeleteDC(printer);
}

TEST_F(OutlineFillTest, CollectModeAndEmptyClipsDrawNothing) {
    HDC dc = m_canvas.dc();
    GRColorUsage usage{};
    m_req = GradFillReq{};
    m_req.colour1 = kRed;
    m_req.colour2 = kBlue;
    m_req.fillType = 17;
    m_req.rect = kRect;
    m_req.collection = &usage;
    GradWork work{};
    int result = -1;
    GradFillOnDC(nullptr, &m_object, &m_req, &work, paintEllipse, nullptr, dc, 0, 8, kRed, kBlue,
                 &result);
    // Gathering colours counts as a completed fill, so the result is 1 although the canvas is
    // unchanged. Only the rectangle outside the clip box below gives 0.
    EXPECT_EQ(result, 1);
    EXPECT_GT(usage.colourCount, 1);
    EXPECT_EQ(m_canvas.count(kWhite), 0);

    EXPECT_EQ(fillOutline(dc, 29, GRRect{500, 600, 600, 500}), 0);
    EXPECT_EQ(m_canvas.count(kWhite), 0);
}

// Every type on a display, clipped to an ellipse, round rectangle or the
// rectangle itself, drawn directly and (with a band limit, in palette mode)
// off-screen with dithered band halves: the bands' exact pixels.
// The cell's hit region: an ellipse, or a round rectangle with corners of
// g_corner where that is not empty.
RECT g_cell{0, 0, 0, 0};
// Set together with g_cell before each fill, because cellProc reads both at the moment the fill
// asks for the region. Only cx is tested, and 0 selects the ellipse.
SIZE g_corner{0, 0};

GRParam cellProc(UINT message, GRContext*, GRObject*, GRParam, GRParam p2) {
    if (message != GRM_HITREGION)
        return 0;
    const RECT& c = g_cell;
    *reinterpret_cast<HRGN*>(p2) =
        g_corner.cx ? CreateRoundRectRgn(c.left, c.top, c.right, c.bottom, g_corner.cx, g_corner.cy)
                    : CreateEllipticRgn(c.left, c.top, c.right, c.bottom);
    return 1;
}

TEST_F(OutlineFillTest, EveryTypeKeepsItsBands) {
    ASSERT_EQ(GRRegisterClass(kRound + 1, cellProc, 0, 0), 1);
    GRObject cell{};
    GRInitHeader(&cell, kRound + 1, nullptr, nullptr);
    gditest::Canvas canvas(640, 360, RGB(0, 160, 0));
    HDC dc = canvas.dc();
    const COLORREF pairs[3][2] = {{kRed, kBlue}, {RGB(30, 200, 90), RGB(250, 240, 10)},
                                  {RGB(0, 0, 0), RGB(255, 255, 255)}};
    for (int i = 0; i < 48; ++i) {
        const int col = i % 8, row = i / 8;
        // Two rows of eight cells hold the 16 types once, and row / 2 picks the colour pair, so
        // each pair is drawn with each type. Cell 19, for example, is row 2, column 3: type 17 + 3
        // = 20 in the second pair.
        const BYTE type = BYTE(GRAD_FIRST_TYPE + i % 16);
        // Rows 4 and 5 go off-screen in palette mode. The rectangle clip falls on columns 3 and 7
        // of the odd rows, for instance cell 11 with type 28.
        const bool offScreen = row >= 4, rectClip = row % 2 && col % 4 == 3;
        const RECT c{col * 80 + 3, row * 60 + 3, col * 80 + 77, row * 60 + 57};
        g_cell = c;
        // c.left / 80 gives the column back, as the margin of 3 is lost in the division. Odd
        // columns get the round rectangle and even ones the ellipse.
        g_corner = (c.left / 80) % 2 ? SIZE{30, 20} : SIZE{0, 0};
        m_req = GradFillReq{};
        const COLORREF c1 = pairs[row / 2][0], c2 = pairs[row / 2][1];
        m_req.colour1 = c1;
        m_req.colour2 = c2;
        m_req.fillType = type;
        // The request's top is the larger y, so the cell's bottom goes there. On this MM_TEXT
        // canvas it is still the lower device edge.
        m_req.rect = GRRect{c.left, c.bottom, c.right, c.top};
        m_req.rectClip = rectClip;
        GradWork work{};
        int result = -1;
        GradFillOnDC(nullptr, &cell, &m_req, &work, paintEllipse, nullptr, dc,
                     offScreen ? GRAD_MODE_PALETTE : 0, offScreen ? 16 : 0, c1, c2, &result);
        EXPECT_EQ(result, 1) << i;
    }
    EXPECT_TRUE(testkit::matchesReference(canvas.image(), __FILE__, "graduated_fills/every_type.png"));
}

// The bands' pixels over every type, on shapes of odd and even sizes from a
// sliver to a large ellipse, clipped to an ellipse, a round rectangle, the
// rectangle itself, the DC's clip only or the bitmap's edge; drawn on the
// DC and off-screen, with smooth edges on and off.
enum class CellClip { Ellipse, RoundRect, Rect, None };

TEST_F(OutlineFillTest, EveryTypeSizeAndClipKeepsItsPixels) {
    ASSERT_EQ(GRRegisterClass(kRound + 1, cellProc, 0, 0), 1);
    GRObject shape{};
    GRInitHeader(&shape, kRound + 1, nullptr, nullptr);
    struct Size {
        int w, h;
    };
    const Size sizes[] = {{41, 27}, {60, 40}, {57, 70}, {3, 9}, {1, 1}, {111, 80}};
    // The third pair differs by at most 11 in a component, so its fills have only a few wide
    // bands, unlike the 255 steps of red to blue.
    const COLORREF pairs[3][2] = {{kRed, kBlue},
                                  {RGB(30, 200, 90), RGB(250, 240, 10)},
                                  {RGB(100, 100, 100), RGB(111, 104, 98)}};
    for (BOOL smooth : {TRUE, FALSE}) {
        // Smooth edges are a setting outside the canvas, so the old value is put back after each
        // picture. No fatal check stands between here and the restore, so the loop can't leave
        // with the setting changed.
        const BOOL was = PlatSmoothEdges();
        PlatSetSmoothEdges(smooth);
        // A cell of 116 by 86 holds the largest shape, 111 by 80 at an offset of 2 and 3, with the
        // display's extra pixel included. Unclipped fills therefore don't run into their
        // neighbours.
        gditest::Canvas canvas(16 * 116, 24 * 86, RGB(0, 160, 0));
        HDC dc = canvas.dc();
        for (int type = 0; type < 16; ++type) {
            for (int row = 0; row < 24; ++row) {
                const Size size = sizes[row % 6];
                // Six sizes for each kind of clip: rows 0 to 5 are ellipses, 6 to 11 round
                // rectangles, 12 to 17 plain rectangles, and 18 to 23 are drawn with no object at
                // all.
                const CellClip clip = CellClip(row / 6);
                // The first column and row reach past the bitmap's edge.
                const int x = type * 116 + 2 - (type == 0 && row % 2 ? 20 : 0);
                const int y = row * 86 + 3 - (row == 0 ? 15 : 0);
                g_cell = RECT{x, y, x + size.w, y + size.h};
                g_corner = clip == CellClip::RoundRect ? SIZE{24, 18} : SIZE{0, 0};
                const COLORREF c1 = pairs[(type + row) % 3][0], c2 = pairs[(type + row) % 3][1];
                m_req = GradFillReq{};
                m_req.colour1 = c1;
                m_req.colour2 = c2;
                m_req.fillType = BYTE(GRAD_FIRST_TYPE + type);
                m_req.rect = GRRect{g_cell.left, g_cell.bottom, g_cell.right, g_cell.top};
                m_req.rectClip = clip == CellClip::Rect;
                // Every fourth cell off-screen, every seventh in palette mode.
                const int n = type * 24 + row;
                const BYTE mode = n % 7 == 3 ? GRAD_MODE_PALETTE : 0;
                // Palette mode always comes with a limit, because a limit of 0 would give it no
                // band steps. Cell 3 is a palette fill, cell 5 a plain one off-screen.
                const int32_t limit = n % 4 == 1 || mode ? 16 : 0;
                // The state is pushed for each cell so that a clip set for one doesn't narrow
                // further with the next, since IntersectClipRect can only shrink the clip.
                const int saved = SaveDC(dc);
                if (n % 5 == 2)
                    IntersectClipRect(dc, x + 5, y + 4, x + size.w - 3, y + size.h);
                GradWork work{};
                // The result is not checked here, as 0 is a proper answer for some cells. Type 0
                // in row 3 is 3 pixels wide at x = -18, wholly left of the bitmap. Only the
                // finished picture decides.
                int result = -1;
                GradFillOnDC(nullptr, clip == CellClip::None ? nullptr : &shape, &m_req, &work,
                             paintEllipse, nullptr, dc, mode, limit, c1, c2, &result);
                RestoreDC(dc, saved);
            }
        }
        PlatSetSmoothEdges(was);
        EXPECT_TRUE(testkit::matchesReference(canvas.image(), __FILE__,
                                              smooth ? "graduated_fills/every_cell_smooth.png"
                                                     : "graduated_fills/every_cell.png"));
    }
}

// --- DrawGradientFill: colour values through the view's port ------------

class PortGradientTest : public ::testing::Test {
protected:
    static constexpr int kSize = 120;
    void SetUp() override {
        if (!MMIsReady()) {
            ASSERT_EQ(MMInit(nullptr), 0);
        }
        // The port is created from this heap, so TearDown destroys the port first and the heap
        // after it.
        m_heap = MMHeapCreate("GradPort", 0x4000, 0x4000, MM_HEAP_NOT_DEFAULT);
        ASSERT_NE(m_heap, nullptr);
        const uint32_t table[4] = {0x000000, 0x0000FF, 0x00FF00,
                                   0xFF0000}; // black, red, green, blue
        m_port =
            GPCreate(m_heap, m_canvas.dc(), m_canvas.dc(), table, 4, nullptr, nullptr, nullptr);
        ASSERT_NE(m_port, nullptr);
        ViewInitProps(&m_view);
        m_view.dc = m_canvas.dc();
        m_view.port = m_port;
        m_context.view = &m_view;
        m_context.heap = m_heap;
    }
    void TearDown() override {
        GPDestroy(m_port);
        MMHeapDestroy(m_heap);
    }
    // Fills rows 10 to 110 through the view and port, with no object or painter, so no outline
    // confines the bands. The colours are unresolved values, either table indices or direct
    // colours. A result left at -1 would show that it was never written.
    int draw(uint32_t colour1, uint32_t colour2, BYTE type = 29) {
        m_req = GradFillReq{};
        m_req.colour1 = colour1;
        m_req.colour2 = colour2;
        m_req.fillType = type;
        m_req.rect = GRRect{10, 110, 110, 10}; // MM_TEXT: device rows 10..110
        GradWork work{};
        int result = -1;
        DrawGradientFill(&m_context, nullptr, &m_req, &work, nullptr, nullptr, &result);
        return result;
    }
    std::set<uint32_t> columnColours(int x) {
        testkit::Image img = m_canvas.image();
        std::set<uint32_t> colours;
        for (int y = 10; y < 110; ++y)
            colours.insert(img.at(x, y));
        return colours;
    }

    gditest::Canvas m_canvas{kSize, kSize};
    MMHeap m_heap = nullptr;
    GPPort* m_port = nullptr;
    ViewContext m_view{};
    GRContext m_context{};
    GradFillReq m_req{};
};

TEST_F(PortGradientTest, TableIndicesDrawLikeTheirDirectColours) {
    ASSERT_EQ(draw(1, 3), 1);
    testkit::Image viaTable = m_canvas.image();
    m_canvas.clear(kWhite);
    // The same red and blue given directly: the high byte of 4 marks a direct colour and the lower
    // three bytes are the COLORREF. Indices 1 and 3 must resolve to these values, so the two
    // pictures may not differ in a single pixel.
    ASSERT_EQ(draw(0x40000FF, 0x4FF0000), 1);
    EXPECT_EQ(testkit::countDifferences(viaTable, m_canvas.image()), 0);
    // Top to bottom from red to blue, one band per step of 255 over 100 rows.
    EXPECT_GE(viaTable.at(60, 10) >> 16, 0xFAu);
    EXPECT_LE(viaTable.at(60, 10) & 0xFF, 0x05u);
    EXPECT_LE(viaTable.at(60, 109) >> 16, 0x05u);
    EXPECT_GE(viaTable.at(60, 109) & 0xFF, 0xFAu);
    EXPECT_EQ(viaTable.at(60, 5), 0xFFFFFFu);
    // With 256 bands over 100 rows nearly each row shows a colour of its own. The limit of 90
    // leaves a little room for rounding.
    EXPECT_GE(columnColours(60).size(), 90u);
}

TEST_F(PortGradientTest, BandLimitComesFromTheView) {
    ASSERT_EQ(ViewSetProp(&m_view, 56, 1), 1);  // palette mode
    ASSERT_EQ(ViewSetProp(&m_view, 57, 16), 1); // 16 colours per fill
    ASSERT_EQ(draw(1, 3), 1);
    // Bands closer than 1/16 of the distance merge.
    EXPECT_LE(columnColours(60).size(), 40u);
    EXPECT_GT(m_req.colourThreshold, 0);
}

// Sixteen-colour output on a true-colour DC: with the port's dither table
// and mode 2, every band is mixed from the table's colours.
TEST_F(PortGradientTest, PlainModeBandsUseThePortsDitherBrushes) {
    static const COLORREF kTable[16] = {
        RGB(0, 0, 0),       RGB(128, 0, 0),   RGB(0, 128, 0),   RGB(128, 128, 0),
        RGB(0, 0, 128),     RGB(128, 0, 128), RGB(0, 128, 128), RGB(192, 192, 192),
        RGB(128, 128, 128), RGB(255, 0, 0),   RGB(0, 255, 0),   RGB(255, 255, 0),
        RGB(0, 0, 255),     RGB(255, 0, 255), RGB(0, 255, 255), RGB(255, 255, 255)};
    std::vector<BYTE> table;   // blue, green, red, reserved
    std::set<uint32_t> pixels; // as the image holds them
    for (COLORREF c : kTable) {
        // The dither table takes its bytes as blue, green, red and a reserved 0, while the set
        // used for checking holds 0xRRGGBB as the image does. Both come from the same sixteen
        // colours.
        table.insert(table.end(), {GetBValue(c), GetGValue(c), GetRValue(c), 0});
        pixels.insert(uint32_t(GetRValue(c)) << 16 | uint32_t(GetGValue(c)) << 8 | GetBValue(c));
    }
    // Counts pixels of the 100 by 100 area whose colour is not in the table. White is in the
    // table, so unpainted canvas is not noticed here and needs the separate count further down.
    auto outsideTable = [&] {
        testkit::Image img = m_canvas.image();
        int n = 0;
        for (int y = 10; y < 110; ++y)
            for (int x = 10; x < 110; ++x)
                n += pixels.count(img.at(x, y)) == 0;
        return n;
    };
    ASSERT_EQ(ViewSetProp(&m_view, 56, GRAD_MODE_PLAIN), 1);
    ASSERT_EQ(draw(1, 3), 1);
    EXPECT_GT(outsideTable(), 1000); // no table: the bands' own colours

    ASSERT_EQ(PBCSetOption(m_port, PBC_OPT_DITHER_TABLE, reinterpret_cast<intptr_t>(table.data())),
              0);
    // Type 29 is last on purpose: the checks after the loop read the canvas as the final fill left
    // it and expect a run from top to bottom.
    for (BYTE type : {BYTE(17), BYTE(19), BYTE(21), BYTE(31), BYTE(29)}) {
        m_canvas.clear(kWhite);
        ASSERT_EQ(draw(1, 3, type), 1) << int(type);
        EXPECT_EQ(outsideTable(), 0) << int(type);
        EXPECT_GE(m_canvas.count(kWhite), 100L * 100L) << int(type); // painted through
    }
    // Type 29 goes from red at the top to blue at the bottom.
    testkit::Image img = m_canvas.image();
    EXPECT_EQ(img.at(12, 10), 0xFF0000u);
    EXPECT_EQ(img.at(108, 109), 0x0000FFu);
    // The option was given a pointer into the local vector, so it is cleared before the vector
    // goes out of scope and before TearDown destroys the port.
    ASSERT_EQ(PBCSetOption(m_port, PBC_OPT_DITHER_TABLE, 0), 0);
}

TEST_F(PortGradientTest, UnresolvedColoursDrawNothing) {
    // The port's table has four entries, so index 9 doesn't resolve. Either colour failing is
    // enough to stop the fill, and the canvas stays untouched.
    EXPECT_EQ(draw(1, 9), 0);
    EXPECT_EQ(draw(9, 1), 0);
    EXPECT_EQ(m_canvas.count(kWhite), 0);
    GradWork work{};
    int result = -1;
    // A null context must also end with a written 0, not with the -1 put in beforehand.
    DrawGradientFill(nullptr, nullptr, &m_req, &work, nullptr, nullptr, &result);
    EXPECT_EQ(result, 0);
}

TEST_F(PortGradientTest, TheFillOwnsTheDCForItsDuration) {
    // Gives the port a pen and brush of its own, so that the null checks below show that the fill
    // released them and not merely that none existed.
    ASSERT_EQ(PBCSetPen(m_port, 7, 3, 1), 0);
    ASSERT_EQ(PBCSetFill(m_port, 12, 1, 2), 0);
    // SaveDC returns the depth of the saved state stack. Popping at once leaves the stack as it
    // was, and getting the same number after the fill proves that its saves and restores balance.
    const int saved = SaveDC(m_canvas.dc());
    RestoreDC(m_canvas.dc(), saved);
    ASSERT_EQ(draw(1, 3, 25), 1);
    // Pen and brush released, no brush of the fill left selected, the
    // mapping back as it was.
    EXPECT_EQ(m_port->cache->pen, nullptr);
    EXPECT_EQ(m_port->cache->brush, nullptr);
    // A stock brush must be selected at the end, because GDI does not delete a brush that is still
    // selected into a DC, and one made for the bands could otherwise stay behind.
    EXPECT_EQ(GetCurrentObject(m_canvas.dc(), OBJ_BRUSH), GetStockObject(HOLLOW_BRUSH));
    EXPECT_EQ(GetMapMode(m_canvas.dc()), MM_TEXT);
    EXPECT_EQ(SaveDC(m_canvas.dc()), saved); // no DC state left pushed
    RestoreDC(m_canvas.dc(), saved);
}

} // namespace
