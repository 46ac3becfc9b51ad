// Text output: alignment and the current position, opaque backgrounds and
// ETO_OPAQUE, clipping, per-character advances, underline and strike-out,
// rotated runs, upright text under a y-up mapping, and aliased drawing
// through ROP2 and into monochrome bitmaps.
#include "platform/gdi/text_test_fixture.h"

#include "platform/gdi/font_object.h"

#include <set>
#include <string>

using gditest::Canvas;
using gditest::rectString;
using texttest::SelectedFont;

namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);

RECT inkOf(HDC dc, int x, int y, const char* text, UINT align, Canvas& c) {
    c.clear(kWhite);
    SetTextAlign(dc, align);
    TextOutA(dc, x, y, text, int(std::strlen(text)));
    RECT box;
    c.count(kWhite, &box);
    return box;
}

TEST(TextOut, AlignmentMovesTheRunByItsExtentAndMetrics) {
    Canvas c(300, 200);
    SelectedFont f(c.dc(), -30, "Liberation Sans");
    SetBkMode(c.dc(), TRANSPARENT);
    const char* text = "Hxg";
    SIZE ext{};
    GetTextExtentPoint32A(c.dc(), text, 3, &ext);
    TEXTMETRICA tm{};
    GetTextMetricsA(c.dc(), &tm);
    RECT base = inkOf(c.dc(), 120, 80, text, TA_LEFT | TA_TOP, c);
    // The ink lies in the cell below and right of a top-left reference.
    EXPECT_GE(base.left, 120 - 2);
    EXPECT_GE(base.top, 80);
    EXPECT_LE(base.right, 120 + ext.cx + 2);
    EXPECT_LE(base.bottom, 80 + tm.tmHeight + 1); // a descender may shade one more row
    struct Case {
        UINT align;
        int dx, dy; // shift of the ink from TA_LEFT | TA_TOP
    } cases[] = {
        {TA_RIGHT | TA_TOP, -ext.cx, 0},
        {TA_CENTER | TA_TOP, -int(std::lround(ext.cx / 2.0)), 0},
        {TA_LEFT | TA_BASELINE, 0, -tm.tmAscent},
        {TA_LEFT | TA_BOTTOM, 0, -tm.tmHeight},
        {TA_RIGHT | TA_BOTTOM, -ext.cx, -tm.tmHeight},
        {TA_CENTER | TA_BASELINE, -int(std::lround(ext.cx / 2.0)), -tm.tmAscent},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.align);
        RECT got = inkOf(c.dc(), 120, 80, text, k.align, c);
        RECT want = base;
        OffsetRect(&want, k.dx, k.dy);
        EXPECT_EQ(rectString(got), rectString(want));
    }
    SetTextAlign(c.dc(), TA_LEFT | TA_TOP);
}

TEST(TextOut, UpdateCpContinuesRunsFromTheCurrentPosition) {
    Canvas c(300, 100);
    SelectedFont f(c.dc(), -20, "Liberation Sans");
    SetBkMode(c.dc(), TRANSPARENT); // an opaque cell would cover the overhang of 'a'
    SIZE ab{}, a{};
    GetTextExtentPoint32A(c.dc(), "ab", 2, &ab);
    GetTextExtentPoint32A(c.dc(), "a", 1, &a);
    // Two runs through the current position draw what one run draws.
    SetTextAlign(c.dc(), TA_UPDATECP);
    MoveToEx(c.dc(), 10, 20, nullptr);
    TextOutA(c.dc(), 999, 999, "a", 1); // x and y are ignored
    POINT cp{};
    GetCurrentPositionEx(c.dc(), &cp);
    EXPECT_EQ(cp.x, 10 + a.cx);
    EXPECT_EQ(cp.y, 20);
    TextOutA(c.dc(), 0, 0, "b", 1);
    GetCurrentPositionEx(c.dc(), &cp);
    EXPECT_EQ(cp.x, 10 + ab.cx);
    testkit::Image two = c.image();
    c.clear(kWhite);
    SetTextAlign(c.dc(), TA_LEFT);
    TextOutA(c.dc(), 10, 20, "ab", 2);
    EXPECT_EQ(testkit::countDifferences(two, c.image()), 0);
    // Right-aligned runs move the position back.
    SetTextAlign(c.dc(), TA_RIGHT | TA_UPDATECP);
    MoveToEx(c.dc(), 200, 20, nullptr);
    TextOutA(c.dc(), 0, 0, "ab", 2);
    GetCurrentPositionEx(c.dc(), &cp);
    EXPECT_EQ(cp.x, 200 - ab.cx);
    SetTextAlign(c.dc(), TA_LEFT);
}

TEST(TextOut, OpaqueBackgroundFillsTheCellAndEtoOpaqueTheRectangle) {
    Canvas c(200, 100);
    SelectedFont f(c.dc(), -20, "Liberation Sans");
    SetBkColor(c.dc(), RGB(0, 0, 255));
    SIZE ext{};
    GetTextExtentPoint32A(c.dc(), "Wig", 3, &ext);
    struct Case {
        int mode;
        long blue; // pure background pixels expected at least / at most
    } cases[] = {{OPAQUE, 1}, {TRANSPARENT, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.mode);
        c.clear(kWhite);
        SetBkMode(c.dc(), k.mode);
        TextOutA(c.dc(), 20, 30, "Wig", 3);
        RECT box;
        c.count(kWhite, &box);
        if (k.mode == OPAQUE) {
            EXPECT_EQ(box.left, 20);
            EXPECT_EQ(box.top, 30);
            EXPECT_EQ(box.right, 20 + ext.cx);
            EXPECT_LE(box.bottom, 30 + ext.cy + 1);
            EXPECT_EQ(c.at(20, 30), RGB(0, 0, 255));
            EXPECT_EQ(c.at(20 + ext.cx - 1, 30 + ext.cy - 1), RGB(0, 0, 255));
        } else {
            EXPECT_NE(c.at(20, 30), RGB(0, 0, 255));
            EXPECT_GT(box.top, 30);
        }
    }
    // ETO_OPAQUE fills the rectangle even without text.
    c.clear(kWhite);
    SetBkMode(c.dc(), TRANSPARENT);
    RECT r{5, 6, 50, 40};
    ASSERT_TRUE(ExtTextOutA(c.dc(), 0, 0, ETO_OPAQUE, &r, nullptr, 0, nullptr));
    RECT box;
    EXPECT_EQ(c.count(kWhite, &box), 45 * 34);
    EXPECT_EQ(rectString(box), rectString(r));
    EXPECT_EQ(c.at(5, 6), RGB(0, 0, 255));
}

TEST(TextOut, ClippingKeepsEveryPixelInside) {
    Canvas c(200, 100);
    SelectedFont f(c.dc(), -40, "Liberation Sans");
    SetBkMode(c.dc(), OPAQUE);
    SetBkColor(c.dc(), RGB(255, 255, 0));
    RECT r{30, 25, 90, 45};
    ExtTextOutA(c.dc(), 20, 10, ETO_CLIPPED, &r, "Clipped", 7, nullptr);
    RECT box;
    EXPECT_GT(c.count(kWhite, &box), 0);
    EXPECT_EQ(rectString(box), rectString(r)); // opaque cell fills the clip exactly

    // The DC's clip region holds for text as for any drawing.
    c.clear(kWhite);
    SetBkMode(c.dc(), TRANSPARENT);
    SaveDC(c.dc());
    IntersectClipRect(c.dc(), 0, 0, 60, 100);
    TextOutA(c.dc(), 20, 10, "WWWWWW", 6);
    RestoreDC(c.dc(), -1);
    c.count(kWhite, &box);
    EXPECT_LE(box.right, 60);
    EXPECT_GT(box.right, 50);
}

// Runs wholly outside the clip make no glyph images: text placed a
// billion pixels away, turned or not, costs neither time nor memory, while
// the part of a long run that shows is drawn as before.
TEST(TextOut, RunsOutsideTheClipMakeNoGlyphs) {
    Canvas c(200, 100);
    SetBkMode(c.dc(), OPAQUE);
    struct Case {
        int escapement;
        int x, y;
    } cases[] = {
        {0, 20, -1500000000},  {0, 20, 1500000000},     {0, -1500000000, 50},
        {900, 1500000000, 50}, {1234, 20, -1500000000}, {2700, 100000, 100000},
    };
    for (const Case& k : cases) {
        SelectedFont f(c.dc(), -173, "Liberation Sans", FW_NORMAL, k.escapement);
        platform::gdi::RealFont rf;
        ASSERT_TRUE(platform::gdi::realizeFont(c.dc(), rf));
        const size_t before = rf.instance->cachedGlyphs();
        c.clear(kWhite);
        SetTextAlign(c.dc(), TA_TOP);
        TextOutA(c.dc(), k.x, k.y, "Far away", 8);
        EXPECT_EQ(rf.instance->cachedGlyphs(), before)
            << k.escapement << " at " << k.x << "," << k.y;
        EXPECT_EQ(c.count(kWhite), 0);
    }
    // A run that starts far left and reaches the canvas draws its end only.
    SelectedFont f(c.dc(), -40, "Liberation Sans");
    std::string longRun = std::string(2000, 'x') + "Shown";
    SetTextAlign(c.dc(), TA_TOP | TA_RIGHT);
    TextOutA(c.dc(), 150, 10, longRun.c_str(), int(longRun.size()));
    RECT box{};
    EXPECT_GT(c.count(kWhite, &box), 100) << "the end of the run shows";
    EXPECT_EQ(box.left, 0) << "and the x's before it up to the edge";
}

TEST(TextOut, PerCharacterAdvancesPlaceEachGlyph) {
    Canvas c(300, 80);
    SelectedFont f(c.dc(), -30, "Liberation Sans");
    SetBkMode(c.dc(), TRANSPARENT);
    // Each 'l' is a vertical bar: its first inked column marks its pen.
    auto columns = [&]() {
        testkit::Image img = c.image();
        std::vector<int> starts;
        bool inside = false;
        for (int x = 0; x < img.width; ++x) {
            bool ink = false;
            for (int y = 0; y < img.height; ++y)
                ink = ink || img.at(x, y) != 0xFFFFFF;
            if (ink && !inside)
                starts.push_back(x);
            inside = ink;
        }
        return starts;
    };
    INT dx[] = {40, 25, 60, 0};
    ExtTextOutA(c.dc(), 10, 10, 0, nullptr, "llll", 4, dx);
    std::vector<int> at = columns();
    ASSERT_EQ(at.size(), 4u);
    EXPECT_EQ(at[1] - at[0], 40);
    EXPECT_EQ(at[2] - at[1], 25);
    EXPECT_EQ(at[3] - at[2], 60);

    // Under a 2x mapping the advances are logical units.
    c.clear(kWhite);
    SetMapMode(c.dc(), MM_ANISOTROPIC);
    SetWindowExtEx(c.dc(), 1, 1, nullptr);
    SetViewportExtEx(c.dc(), 2, 2, nullptr);
    INT half[] = {20, 20};
    SelectedFont g(c.dc(), -15, "Liberation Sans");
    ExtTextOutA(c.dc(), 5, 5, 0, nullptr, "ll", 2, half);
    at = columns();
    ASSERT_EQ(at.size(), 2u);
    EXPECT_EQ(at[1] - at[0], 40);
    SetMapMode(c.dc(), MM_TEXT);
}

TEST(TextOut, UnderlineAndStrikeOutSpanTheRun) {
    Canvas c(300, 100);
    SetBkMode(c.dc(), TRANSPARENT);
    SIZE ext{};
    TEXTMETRICA tm{};
    struct Case {
        BYTE underline, strike;
        bool below; // the full-width row lies below (true) or above the baseline
    } cases[] = {{1, 0, true}, {0, 1, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.below);
        c.clear(kWhite);
        SelectedFont f(c.dc(), -40, "Liberation Sans", FW_NORMAL, 0, k.underline, k.strike);
        GetTextExtentPoint32A(c.dc(), "o o", 3, &ext);
        GetTextMetricsA(c.dc(), &tm);
        SetTextAlign(c.dc(), TA_BASELINE);
        TextOutA(c.dc(), 20, 60, "o o", 3);
        SetTextAlign(c.dc(), TA_TOP);
        // A row inked across the whole run, even under the space.
        testkit::Image img = c.image();
        int fullRow = -1;
        for (int y = 0; y < img.height && fullRow < 0; ++y) {
            bool all = true;
            for (int x = 21; x < 20 + ext.cx - 1 && all; ++x)
                all = img.at(x, y) != 0xFFFFFF;
            if (all)
                fullRow = y;
        }
        ASSERT_GE(fullRow, 0);
        if (k.below) {
            EXPECT_GE(fullRow, 60);
            EXPECT_LT(fullRow, 60 + tm.tmDescent);
        } else {
            EXPECT_LT(fullRow, 60);
            EXPECT_GT(fullRow, 60 - tm.tmAscent / 2);
        }
    }
}

TEST(TextOut, EscapementTurnsTheRunAboutItsReferencePoint) {
    Canvas c(300, 300);
    SetBkMode(c.dc(), TRANSPARENT);
    const char* text = "HHHHHH";
    SIZE ext{};
    TEXTMETRICA tm{};
    {
        SelectedFont f(c.dc(), -24, "Liberation Sans");
        GetTextExtentPoint32A(c.dc(), text, 6, &ext);
        GetTextMetricsA(c.dc(), &tm);
    }
    struct Case {
        int escapement;
        bool yUp;
        RECT within; // where the ink must lie, relative to the reference point
    } cases[] = {
        // 90 degrees: the baseline runs up, glyph tops face left.
        {900, false, {-tm.tmAscent - 1, -ext.cx - 1, 1, 1}},
        // 180 degrees: upside down, to the left.
        {1800, false, {-ext.cx - 1, -1, 1, tm.tmAscent + 1}},
        // 270 degrees: the baseline runs down.
        {2700, false, {-1, -1, tm.tmAscent + 1, ext.cx + 1}},
        // y-up mapping: counter-clockwise in logical space turns the run
        // clockwise on the device, so 900 runs down ...
        {900, true, {-1, -1, tm.tmAscent + 1, ext.cx + 1}},
        // ... and -900 runs up.
        {-900, true, {-tm.tmAscent - 1, -ext.cx - 1, 1, 1}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.escapement) + (k.yUp ? " y-up" : ""));
        c.clear(kWhite);
        POINT ref{150, 150};
        if (k.yUp) {
            SetMapMode(c.dc(), MM_ANISOTROPIC);
            SetWindowExtEx(c.dc(), 300, 300, nullptr);
            SetViewportExtEx(c.dc(), 300, -300, nullptr);
            SetViewportOrgEx(c.dc(), 0, 300, nullptr);
        }
        SelectedFont f(c.dc(), -24, "Liberation Sans", FW_NORMAL, k.escapement);
        SetTextAlign(c.dc(), TA_BASELINE);
        TextOutA(c.dc(), ref.x, ref.y, text, 6);
        SetTextAlign(c.dc(), TA_TOP);
        SetMapMode(c.dc(), MM_TEXT);
        SetViewportOrgEx(c.dc(), 0, 0, nullptr);
        RECT box;
        ASSERT_GT(c.count(kWhite, &box), 0);
        OffsetRect(&box, -150, -150);
        RECT inter;
        IntersectRect(&inter, &box, &k.within);
        EXPECT_EQ(rectString(inter), rectString(box)) << "within " << rectString(k.within);
        // The long side follows the baseline.
        bool vertical = k.escapement % 1800 != 0;
        EXPECT_EQ(box.bottom - box.top > box.right - box.left, vertical);
    }
    // 45 degrees: the baseline runs up and right by extent / sqrt 2 on each
    // axis; the glyph tops lean back left of the reference point.
    c.clear(kWhite);
    SelectedFont f(c.dc(), -24, "Liberation Sans", FW_NORMAL, 450);
    SetTextAlign(c.dc(), TA_BASELINE);
    TextOutA(c.dc(), 50, 250, text, 6);
    SetTextAlign(c.dc(), TA_TOP);
    RECT box;
    c.count(kWhite, &box);
    double r2 = std::sqrt(2.0);
    EXPECT_LT(box.left, 50);
    EXPECT_GE(box.left, 50 - tm.tmAscent / r2 - 2);
    EXPECT_LE(box.bottom, 251);
    EXPECT_NEAR(box.right - 50, ext.cx / r2, 3);
    EXPECT_GE(250 - box.top, ext.cx / r2);
    EXPECT_LE(250 - box.top, (ext.cx + tm.tmAscent) / r2 + 2);
}

// A long run of M's under each mapping and angle: its ink lies in the band
// from the reference point along the expected device direction (angle
// counter-clockwise on the screen) and up from it, and reaches the band's
// far end. A run always reads left to right: unturned it starts rightward
// and stands upright even where the mapping flips x.
TEST(TextOut, EscapementDirectionUnderEachMapping) {
    Canvas c(800, 800);
    SetBkMode(c.dc(), TRANSPARENT);
    const std::string text(16, 'M');
    SIZE ext{};
    TEXTMETRICA tm{};
    {
        SelectedFont f(c.dc(), -24, "Liberation Sans");
        GetTextExtentPoint32A(c.dc(), text.c_str(), int(text.size()), &ext);
        GetTextMetricsA(c.dc(), &tm);
    }
    struct Mapping {
        const char* name;
        int sx, sy; // viewport extent signs against an 800 x 800 window
        bool keepsTurn; // escapement turns counter-clockwise on the screen
    } mappings[] = {
        {"y-down", 1, 1, true},
        {"y-up", 1, -1, false},
        {"x-flipped", -1, 1, false},
        {"both flipped", -1, -1, true},
    };
    for (const Mapping& m : mappings) {
        for (int escapement : {0, 300, 900, 1500, 2250, -300}) {
            SCOPED_TRACE(std::string(m.name) + " " + std::to_string(escapement));
            c.clear(kWhite);
            SetMapMode(c.dc(), MM_ANISOTROPIC);
            SetWindowExtEx(c.dc(), 800, 800, nullptr);
            SetViewportExtEx(c.dc(), 800 * m.sx, 800 * m.sy, nullptr);
            SetViewportOrgEx(c.dc(), m.sx < 0 ? 800 : 0, m.sy < 0 ? 800 : 0, nullptr);
            // Logical (400, 400) lands on the device centre under each mapping.
            SelectedFont f(c.dc(), -24, "Liberation Sans", FW_NORMAL, escapement);
            SetTextAlign(c.dc(), TA_BASELINE | TA_LEFT);
            TextOutA(c.dc(), 400, 400, text.c_str(), int(text.size()));
            SetTextAlign(c.dc(), TA_TOP);
            SetMapMode(c.dc(), MM_TEXT);
            SetViewportOrgEx(c.dc(), 0, 0, nullptr);

            const double a = (m.keepsTurn ? escapement : -escapement) * M_PI / 1800;
            const double ux = std::cos(a), uy = -std::sin(a); // along the baseline
            const double vx = -std::sin(a), vy = -std::cos(a); // toward the glyph tops
            testkit::Image img = c.image();
            double farthest = -1e9;
            int ink = 0, outside = 0;
            for (int y = 0; y < img.height; ++y)
                for (int x = 0; x < img.width; ++x) {
                    if ((img.at(x, y) & 0xFF) > 128)
                        continue;
                    ++ink;
                    const double dx = x + 0.5 - 400, dy = y + 0.5 - 400;
                    const double along = dx * ux + dy * uy, up = dx * vx + dy * vy;
                    farthest = std::max(farthest, along);
                    if (along < -2 || along > ext.cx + 2 || up < -2 || up > tm.tmAscent + 2)
                        ++outside;
                }
            ASSERT_GT(ink, 0);
            EXPECT_EQ(outside, 0) << "of " << ink << " inked pixels";
            EXPECT_NEAR(farthest, ext.cx, 3);
        }
    }
}

TEST(TextOut, YUpMappingDrawsTheSameUprightPixels) {
    Canvas a(200, 100), b(200, 100);
    SetBkMode(a.dc(), TRANSPARENT);
    SetBkMode(b.dc(), TRANSPARENT);
    SelectedFont fa(a.dc(), -30, "Liberation Serif");
    SetTextAlign(a.dc(), TA_BASELINE);
    TextOutA(a.dc(), 20, 60, "Tiger", 5);

    SetMapMode(b.dc(), MM_ANISOTROPIC);
    SetWindowExtEx(b.dc(), 200, 100, nullptr);
    SetViewportExtEx(b.dc(), 200, -100, nullptr);
    SetViewportOrgEx(b.dc(), 0, 100, nullptr);
    SelectedFont fb(b.dc(), -30, "Liberation Serif");
    SetTextAlign(b.dc(), TA_BASELINE);
    TextOutA(b.dc(), 20, 40, "Tiger", 5); // device (20, 60)

    EXPECT_GT(a.count(kWhite), 100);
    EXPECT_EQ(testkit::countDifferences(a.image(), b.image()), 0);
    // Anti-aliased in copy mode: edge pixels blend.
    testkit::Image img = a.image();
    std::set<uint32_t> shades(img.pixels.begin(), img.pixels.end());
    EXPECT_GT(shades.size(), 4u);
}

TEST(TextOut, XorTextErasesItselfAndMonochromeStaysTwoColoured) {
    Canvas c(200, 80, RGB(40, 90, 160));
    testkit::Image before = c.image();
    SelectedFont f(c.dc(), -30, "Liberation Sans");
    SetBkMode(c.dc(), TRANSPARENT);
    SetTextColor(c.dc(), kWhite);
    SetROP2(c.dc(), R2_XORPEN);
    TextOutA(c.dc(), 10, 10, "Xor text", 8);
    testkit::Image once = c.image();
    EXPECT_GT(testkit::countDifferences(before, once), 50);
    // Aliased: every changed pixel is exactly background XOR white.
    for (size_t i = 0; i < once.pixels.size(); ++i) {
        if (once.pixels[i] != before.pixels[i]) {
            ASSERT_EQ(once.pixels[i], before.pixels[i] ^ 0xFFFFFF);
        }
    }
    TextOutA(c.dc(), 10, 10, "Xor text", 8);
    EXPECT_EQ(testkit::countDifferences(before, c.image()), 0);
    SetROP2(c.dc(), R2_COPYPEN);

    Canvas mono(120, 50, kWhite, true);
    SelectedFont g(mono.dc(), -30, "Liberation Sans");
    SetTextColor(mono.dc(), kBlack);
    SetBkMode(mono.dc(), TRANSPARENT);
    TextOutA(mono.dc(), 5, 5, "mono", 4);
    testkit::Image img = mono.image();
    std::set<uint32_t> colours(img.pixels.begin(), img.pixels.end());
    EXPECT_EQ(colours, (std::set<uint32_t>{0u, 0xFFFFFFu}));
}

TEST(TextOut, ArgumentErrorsAndEmptyRuns) {
    Canvas c(50, 50);
    EXPECT_FALSE(TextOutA(nullptr, 0, 0, "a", 1));
    EXPECT_FALSE(TextOutA(c.dc(), 0, 0, nullptr, 3));
    EXPECT_FALSE(TextOutA(c.dc(), 0, 0, "a", -1));
    EXPECT_TRUE(TextOutA(c.dc(), 0, 0, "", 0));
    EXPECT_EQ(c.count(kWhite), 0);
    // The stock system font draws when nothing was selected.
    EXPECT_TRUE(TextOutA(c.dc(), 2, 2, "Ab", 2));
    EXPECT_GT(c.count(kWhite), 0);
}

} // namespace

// Upright runs are drawn from coverage planes kept between calls: each
// pixel must take the same blends, in the same order, as when the glyphs
// are drawn one run each at the same pens, over a noisy background whose
// fourth bytes show what was left alone. Each case draws twice, at two
// origins and clips (made, then reused). Advances that step back make
// glyphs meet; a far step leaves the plane, and a huge run has none; fixed pens under other faces
// and aliased glyphs must not reuse another font's planes.
TEST(TextOut, RunsDrawTheSamePixelsAsTheirGlyphsOneByOne) {
    constexpr int kW = 420, kH = 150;
    constexpr int kFixed = 1000; // pens 17 apart whatever the font
    struct Case {
        const char* name;
        int height, weight;
        const char* face;
        int step; // advance change: 0 natural, negative overlaps, 9999 one far jump, kFixed
        int clip; // 0 none, 1 ETO_CLIPPED rectangle, 2 clip region of three pieces
        bool mono;
        BYTE quality = DEFAULT_QUALITY;
    } cases[] = {
        {"natural", -30, FW_NORMAL, "Liberation Sans", 0, 0, false},
        {"small", -11, FW_NORMAL, "Liberation Serif", 0, 0, false},
        {"bold overlapping", -34, FW_BOLD, "Liberation Serif", -9, 0, false},
        {"touching", -40, FW_NORMAL, "Liberation Sans", -4, 2, false},
        {"far jump", -26, FW_NORMAL, "Liberation Sans", 9999, 0, false},
        {"clipped", -44, FW_NORMAL, "Liberation Mono", -2, 1, false},
        {"huge", -140, FW_NORMAL, "Liberation Sans", -30, 2, false},
        {"too large for a plane", -420, FW_NORMAL, "Liberation Sans", 0, 2, false},
        {"monochrome", -30, FW_NORMAL, "Liberation Sans", -5, 2, true},
        {"fixed pens", -30, FW_NORMAL, "Liberation Sans", kFixed, 0, false},
        {"fixed pens, other face", -30, FW_NORMAL, "Liberation Serif", kFixed, 0, false},
        {"fixed pens, bold", -30, FW_BOLD, "Liberation Sans", kFixed, 0, false},
        {"fixed pens, aliased", -30, FW_NORMAL, "Liberation Sans", kFixed, 0, false,
         NONANTIALIASED_QUALITY},
    };
    const char text[] = "Quarterly figures, WAVY fjord iffy {Tj}";
    const int n = int(sizeof text - 1);
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (const Case& k : cases) {
        for (int pass = 0; pass < 2; ++pass) {
            SCOPED_TRACE(std::string(k.name) + (pass ? ", drawn again" : ""));
            Canvas run(kW, kH, kWhite, k.mono), one(kW, kH, kWhite, k.mono);
            std::vector<uint32_t> noise(size_t(kW) * kH);
            for (uint32_t& p : noise)
                p = next();
            HFONT font = CreateFontA(k.height, 0, 0, 0, k.weight, 0, 0, 0, ANSI_CHARSET,
                                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, k.quality,
                                     DEFAULT_PITCH, k.face);
            for (Canvas* c : {&run, &one}) {
                if (!k.mono)
                    SetBitmapBits(c->bitmap(), LONG(noise.size() * 4), noise.data());
                SetBkMode(c->dc(), TRANSPARENT);
                SetTextColor(c->dc(), k.mono ? kBlack : RGB(200, 30, 90));
                SelectObject(c->dc(), font);
                if (k.clip == 2) {
                    HRGN a = CreateRectRgn(0, 0, 120 + 9 * pass, kH),
                         b = CreateRectRgn(140, 30, 260, 70 - 5 * pass),
                         d = CreateRectRgn(280, 0, kW, 90);
                    CombineRgn(a, a, b, RGN_OR);
                    CombineRgn(a, a, d, RGN_OR);
                    SelectClipRgn(c->dc(), a);
                    DeleteObject(a);
                    DeleteObject(b);
                    DeleteObject(d);
                }
            }
            std::vector<INT> dx(n);
            std::vector<int> pen(n + 1, 0);
            for (int i = 0; i < n; ++i) {
                INT w = 0;
                GetCharWidth32A(run.dc(), BYTE(text[i]), BYTE(text[i]), &w);
                dx[i] = k.step == kFixed ? 17
                        : k.step == 9999 ? (i == n / 2 ? -600 : w)
                                         : w + (i % 3 == 1 ? k.step : 0);
                pen[i + 1] = pen[i] + dx[i];
            }
            const RECT box{35 + 11 * pass, 20, 300, 120 - 7 * pass};
            const UINT options = k.clip == 1 ? UINT(ETO_CLIPPED) : 0u;
            const RECT* rect = k.clip == 1 ? &box : nullptr;
            const int x = (k.step == 9999 ? 250 : 8) + 5 * pass, y = 15 + 3 * pass;
            ASSERT_TRUE(ExtTextOutA(run.dc(), x, y, options, rect, text, UINT(n), dx.data()));
            for (int i = 0; i < n; ++i)
                ExtTextOutA(one.dc(), x + pen[i], y, options, rect, text + i, 1, nullptr);
            std::vector<uint32_t> a(noise.size()), b(noise.size());
            if (k.mono) {
                a = run.image().pixels;
                b = one.image().pixels;
            } else {
                const LONG bytes = LONG(a.size() * 4);
                ASSERT_EQ(GetBitmapBits(run.bitmap(), bytes, a.data()), bytes);
                ASSERT_EQ(GetBitmapBits(one.bitmap(), bytes, b.data()), bytes);
            }
            for (Canvas* c : {&run, &one})
                SelectObject(c->dc(), GetStockObject(SYSTEM_FONT));
            DeleteObject(font);
            long differ = 0, changed = 0;
            for (size_t i = 0; i < a.size(); ++i) {
                differ += a[i] != b[i];
                changed += k.mono ? a[i] != 0xFFFFFF : a[i] != noise[i];
            }
            EXPECT_EQ(differ, 0);
            EXPECT_GT(changed, 200) << "the run drew";
        }
    }
}

// Runs in more fonts than the planes keep at once: the early ones are made
// again after they were let go, and still draw their glyphs' pixels.
TEST(TextOut, RunsInManyFontsDrawTheirOwnGlyphs) {
    const char text[] = "Many sizes";
    const int n = int(sizeof text - 1);
    for (int round = 0; round < 2; ++round) {
        for (int height = 10; height <= 40; height += 1) {
            SCOPED_TRACE(std::to_string(height) + (round ? ", again" : ""));
            Canvas run(160, 60), one(160, 60);
            SelectedFont fr(run.dc(), -height, "Liberation Sans");
            SelectedFont fo(one.dc(), -height, "Liberation Sans");
            SetBkMode(run.dc(), TRANSPARENT);
            SetBkMode(one.dc(), TRANSPARENT);
            std::vector<INT> dx(n);
            for (int i = 0; i < n; ++i)
                GetCharWidth32A(run.dc(), BYTE(text[i]), BYTE(text[i]), &dx[i]);
            ExtTextOutA(run.dc(), 3, 2, 0, nullptr, text, UINT(n), dx.data());
            for (int i = 0, x = 3; i < n; x += dx[i++])
                ExtTextOutA(one.dc(), x, 2, 0, nullptr, text + i, 1, nullptr);
            EXPECT_EQ(testkit::countDifferences(run.image(), one.image()), 0);
            EXPECT_GT(run.count(kWhite), 20);
        }
    }
}
