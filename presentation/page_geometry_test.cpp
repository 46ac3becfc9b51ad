/*
 * Checks the page geometry functions on a bare page setup, with no document behind it. Setup tests
 * give a page size in 0.1 mm plus device bands and margins, call PrsInitialGeometry and compare
 * the derived rectangles exactly. Tests that change the device or rescale also pass a recording
 * environment, which supplies object bounds and the owner's answer and notes what is asked of it.
 * Device changes need the initial geometry first, since the new printable area is compared with
 * the old one.
 */
#include "presentation/page_geometry.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

bool same(const GRRect& a, const GRRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string str(const GRRect& r) {
    return "{" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " +
           std::to_string(r.right) + ", " + std::to_string(r.bottom) + "}";
}

// A page setup with an output device that only carries bands and margins.
class PageGeometryTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_device.presentation = &m_setup.print;
        for (double& m : m_device.margins)
            m = 0;
        m_setup.print.device = &m_device;
    }
    void size(int32_t w, int32_t h) {
        m_setup.print.pageWidth = w;
        m_setup.print.pageHeight = h;
    }

    PrsPageSetup m_setup{};
    PrsDevice m_device{};
};

TEST_F(PageGeometryTest, InitialGeometryFromPageSize) {
    struct Case {
        int32_t w, h;
        GRRect page;
        double unitsPerInch;
    } cases[] = {
        {2100, 2970, {0, 10000, 7070, 0}, 7070.0 / 2100 * 254}, // A4 portrait
        {2970, 2100, {0, 7070, 10000, 0}, 10000.0 / 2970 * 254},
        {2794, 2032, {0, 7272, 10000, 0}, 10000.0 / 2794 * 254},
        {2000, 2000, {0, 10000, 10000, 0}, 10000.0 / 2000 * 254},
    };
    for (const auto& c : cases) {
        size(c.w, c.h);
        PrsInitialGeometry(&m_setup);
        EXPECT_TRUE(same(m_setup.print.pageRect, c.page)) << str(m_setup.print.pageRect);
        EXPECT_DOUBLE_EQ(m_setup.unitsPerInch, c.unitsPerInch) << c.w << "x" << c.h;
        EXPECT_TRUE(same(m_setup.printRect, c.page));
        EXPECT_TRUE(same(m_setup.savedPrintRect, c.page));
        EXPECT_TRUE(same(m_setup.marginRect, c.page));
    }
    EXPECT_NEAR(7070.0 / 2100 * 254, 855.13, 0.01);
}

// Bands and margins are indexed in different orders: the top is band 1 but margin 2. Margins are
// in inches, bands in 0.1 mm. Because one is truncated and the other rounded, the same edge can
// differ by one unit.
TEST_F(PageGeometryTest, BandsAreTruncatedAndMarginsRounded) {
    size(2794, 2032);          // k = 10000 / 2794 = 3.5791 units per 0.1 mm
    m_device.bands[0] = 100;   // 357.9 -> 357
    m_device.bands[1] = 50;    // 178.9 -> 178
    m_device.margins[0] = 0.5; // 127 -> 454.5 -> 455 (rounded)
    m_device.margins[2] = 0.5; // top
    PrsInitialGeometry(&m_setup);
    EXPECT_TRUE(same(m_setup.printRect, GRRect{357, 7272 - 178, 10000, 0}))
        << str(m_setup.printRect);
    EXPECT_TRUE(same(m_setup.marginRect, GRRect{455, 7272 - 455, 10000, 0}))
        << str(m_setup.marginRect);
    // Margins are raised to the bands.
    m_device.bands[3] = 200; // bottom 200 x 3.5791 = 715.8 -> 716
    PrsInitialGeometry(&m_setup);
    EXPECT_EQ(m_setup.marginRect.bottom, 716);
    EXPECT_EQ(m_setup.printRect.bottom, 715);
}

// The result has the shape of w x h and the source's centre. For 200 x 100 in mode 2 the height of
// 1000 stays and the width becomes 2000, running from -500 to 1500. The expected returns compare
// orientations, with a square counting as not landscape.
TEST_F(PageGeometryTest, FitAspect) {
    struct Case {
        GRRect source;
        int32_t w, h;
        int mode;
        GRRect expected;
        int flips;
    } cases[] = {
        // Mode 2 decides by the size's orientation.
        {{0, 1000, 1000, 0}, 200, 100, 2, {-500, 1000, 1500, 0}, 1},
        {{0, 1000, 1000, 0}, 100, 200, 2, {0, 1500, 1000, -500}, 0},
        // Other modes keep the result inside the source.
        {{0, 1000, 1000, 0}, 100, 200, 1, {250, 1000, 750, 0}, 0},
        {{0, 1000, 2000, 0}, 100, 100, 1, {500, 1000, 1500, 0}, 1},
        {{0, 2000, 1000, 0}, 100, 100, 1, {0, 1500, 1000, 500}, 0},
        {{0, 500, 1000, 0}, 200, 100, 1, {0, 500, 1000, 0}, 0},
    };
    for (const auto& c : cases) {
        GRRect out{};
        EXPECT_EQ(PrsFitAspect(c.source, c.w, c.h, &out, c.mode), c.flips) << str(c.source);
        EXPECT_TRUE(same(out, c.expected)) << str(c.source) << " -> " << str(out);
    }
}

TEST_F(PageGeometryTest, RectangleTests) {
    const GRRect wide{0, 100, 200, 0}, high{0, 200, 100, 0};
    // The answer is 1 when the rectangles differ in orientation and the size agrees with the
    // first: wide to high flips for 300 x 200 but not for 200 x 300.
    EXPECT_EQ(PrsOrientationFlips(wide, high, 300, 200), 1);
    EXPECT_EQ(PrsOrientationFlips(high, wide, 200, 300), 1);
    EXPECT_EQ(PrsOrientationFlips(wide, high, 200, 300), 0);
    EXPECT_EQ(PrsOrientationFlips(wide, wide, 300, 200), 0);

    // An edge may lie up to 5 units outside: a left of 95 against 100 passes, 94 fails.
    const GRRect outer{100, 1000, 900, 100};
    struct Within {
        GRRect inner;
        int expected;
    } within[] = {{{100, 1000, 900, 100}, 1},
                  {{95, 1005, 905, 95}, 1},
                  {{94, 1000, 900, 100}, 0},
                  {{100, 1006, 900, 100}, 0}};
    for (const auto& c : within)
        EXPECT_EQ(PrsRectWithin(c.inner, outer), c.expected) << str(c.inner);

    // Clipping counts only if the change of area causes it: the bounds must leave the new area by
    // more than 2 units and the old one by no more than 2.
    const GRRect newArea{357, 7272, 10000, 0}, oldArea{0, 7272, 10000, 0};
    struct Clip {
        GRRect bounds;
        int expected;
    } clips[] = {
        {{354, 500, 600, 100}, 1}, // out of the new area by 3
        {{355, 500, 600, 100}, 0}, // by 2
        {{-10, 500, 600, 100}, 0}, // already out of the old area by more than 2
        {{-2, 500, 600, 100}, 1},  // out of the old one by 2 only
        {{400, 500, 600, 100}, 0}, // inside both
    };
    for (const auto& c : clips)
        EXPECT_EQ(PrsWouldClip(c.bounds, newArea, oldArea), c.expected) << str(c.bounds);
}

// The area is shifted, not enlarged, so it stays 800 x 800. A left bound of 50 moves 100..900 to
// 50..850, and a top bound of 950 then moves the vertical range from 100..900 to 150..950.
TEST_F(PageGeometryTest, GrowToIncludeShiftsTheAreaWithinTheLimit) {
    const GRRect limit{0, 1000, 1000, 0};
    GRRect area{100, 900, 900, 100};
    PrsGrowToInclude(limit, &area, GRRect{50, 500, 500, 200});
    EXPECT_TRUE(same(area, GRRect{50, 900, 850, 100})) << str(area);
    PrsGrowToInclude(limit, &area, GRRect{500, 950, 600, 500});
    EXPECT_TRUE(same(area, GRRect{50, 950, 850, 150})) << str(area);
    // Bounds beyond the limit move nothing.
    GRRect before = area;
    PrsGrowToInclude(limit, &area, GRRect{-20, 500, 1200, 200});
    EXPECT_TRUE(same(area, before)) << str(area);
}

// The layout's neighbours: the objects, the owner's answer, the rescales.
struct Env {
    std::vector<GRRect> objects;
    int walks = 0;
    int asked = 0;
    GRParam answer = 1;
    std::vector<PrsRescale> rescales;

    PrsLayoutEnv make() {
        // The callbacks capture nothing and find their Env through the data pointer, so the Env
        // has to stay in place while the returned record is used. The walk ends with 1 at the
        // first nonzero visit.
        PrsLayoutEnv e{};
        e.data = this;
        e.forEachObject = [](void* d, int (*visit)(void*, const GRRect&), void* arg) {
            auto* self = static_cast<Env*>(d);
            self->walks++;
            for (const auto& b : self->objects)
                if (visit(arg, b))
                    return 1;
            return 0;
        };
        e.askOwner = [](void* d, UINT code) {
            auto* self = static_cast<Env*>(d);
            EXPECT_EQ(code, PRS_OWNER_CLIPS);
            self->asked++;
            return self->answer;
        };
        e.rescaleLists = [](void* d, const PrsRescale& r) {
            static_cast<Env*>(d)->rescales.push_back(r);
        };
        return e;
    }
};

// A band of 100 moves the left print edge from 0 to 357, so an object at 354 sticks out by 3 and
// the owner is asked, while 355 is within the tolerance of 2. With an unchanged band the objects
// are not even walked. The owner's answer is 1 here, and no list is rescaled.
TEST_F(PageGeometryTest, DeviceChangeAsksTheOwnerOnlyWhenObjectsWouldBeClipped) {
    struct Case {
        const char* what;
        int32_t newLeftBand;
        int32_t objectLeft;
        int walks;
        int asked;
    } cases[] = {
        {"old printable area inside the new one", 0, 10, 0, 0},
        {"object clipped by 3 units", 100, 354, 1, 1},
        {"object clipped by 2 units", 100, 355, 1, 0},
    };
    for (const auto& c : cases) {
        size(2794, 2032);
        m_device.bands[0] = 0;
        PrsInitialGeometry(&m_setup);
        Env env;
        env.objects = {GRRect{c.objectLeft, 5000, 3000, 1000}};
        PrsLayoutEnv e = env.make();
        m_device.bands[0] = c.newLeftBand;
        PrsFitToDeviceGeometry(&m_setup, &e);
        EXPECT_EQ(env.walks, c.walks) << c.what;
        EXPECT_EQ(env.asked, c.asked) << c.what;
        EXPECT_TRUE(env.rescales.empty()) << c.what;
    }
}

// The answer 0 refuses the clipping. The band alone would put the left edge at 357, cutting 257
// units off the object at 100, so the area must reach back to it, but not past the page's left
// edge at 0.
TEST_F(PageGeometryTest, OwnerRefusalFitsThePagesAroundTheObjects) {
    size(2794, 2032);
    PrsInitialGeometry(&m_setup);
    Env env;
    env.answer = 0;
    env.objects = {GRRect{100, 5000, 3000, 1000}};
    PrsLayoutEnv e = env.make();
    m_device.bands[0] = 100;
    PrsFitToDeviceGeometry(&m_setup, &e);
    EXPECT_EQ(env.asked, 1);
    // The printable area now reaches the object (its left edge moved left of
    // the band's 357).
    EXPECT_LE(m_setup.savedPrintRect.left, 100 + 2);
    EXPECT_GE(m_setup.savedPrintRect.left, 0);
}

// A width of 15000 triggers the halving, 14999 does not. Coordinates and unitsPerInch halve
// together, so physical sizes are kept: 15000 units at about 909 per inch measure the same as 7500
// at about 454.5.
TEST_F(PageGeometryTest, LargeMarginRectangleHalvesEverything) {
    size(2794, 2032);
    PrsInitialGeometry(&m_setup);
    m_setup.marginRect = GRRect{0, 10000, 15000, 0};
    m_setup.printRect = GRRect{100, 9900, 14900, 100};
    double u = m_setup.unitsPerInch;
    Env env;
    PrsLayoutEnv e = env.make();
    EXPECT_EQ(PrsHalveIfLarge(&m_setup, &e), 1);
    ASSERT_EQ(env.rescales.size(), 1u);
    EXPECT_DOUBLE_EQ(env.rescales[0].factor, 0.5);
    EXPECT_TRUE(env.rescales[0].flags & PRS_RESCALE_SCALE);
    EXPECT_DOUBLE_EQ(m_setup.unitsPerInch, u / 2);
    EXPECT_TRUE(same(m_setup.marginRect, GRRect{0, 5000, 7500, 0})) << str(m_setup.marginRect);
    EXPECT_TRUE(same(m_setup.printRect, GRRect{50, 4950, 7450, 50})) << str(m_setup.printRect);
    // Below the limit nothing happens.
    m_setup.marginRect = GRRect{0, 14999, 14999, 0};
    EXPECT_EQ(PrsHalveIfLarge(&m_setup, &e), 0);
    EXPECT_EQ(env.rescales.size(), 1u);
}

// Flags are compared exactly, so a pure move must not report scaling. In the last case the height
// limits a 200 x 100 shape to factor 1.0 inside 400 x 100, and the spare 200 units of width are
// split, giving an x offset of 100.
TEST_F(PageGeometryTest, RescaleRecord) {
    struct Case {
        GRRect a, b;
        GRPoint offset;
        double factor;
        int flags;
    } cases[] = {
        {{0, 100, 200, 0}, {0, 100, 200, 0}, {0, 0}, 1.0, 0},
        {{0, 100, 200, 0}, {10, 110, 210, 10}, {10, 10}, 1.0, PRS_RESCALE_MOVE},
        {{0, 100, 200, 0}, {0, 50, 100, 0}, {0, 0}, 0.5, PRS_RESCALE_SCALE},
        // A wider target: the largest rectangle of A's shape, centred.
        {{0, 100, 200, 0}, {0, 100, 400, 0}, {100, 0}, 1.0, PRS_RESCALE_MOVE},
    };
    for (const auto& c : cases) {
        PrsRescale r{};
        PrsMakeRescale(c.a, c.b, &r);
        EXPECT_EQ(r.offset.x, c.offset.x) << str(c.b);
        EXPECT_EQ(r.offset.y, c.offset.y) << str(c.b);
        EXPECT_DOUBLE_EQ(r.factor, c.factor) << str(c.b);
        EXPECT_EQ(r.flags, c.flags) << str(c.b);
        EXPECT_EQ(r.origin.x, c.a.left);
        EXPECT_EQ(r.reference.y, c.a.top);
    }
}

// The return value reports a change of size, so a second call for the same page gives 0. The shape
// is compared within 0.05 because the picture sizes are whole numbers.
TEST_F(PageGeometryTest, PictureSizeFollowsThePageShape) {
    size(2794, 2032);
    EXPECT_EQ(PrsFitPictureSize(&m_setup), 1);
    int32_t w = m_setup.pictureWidth, h = m_setup.pictureHeight;
    EXPECT_GT(w, 0);
    EXPECT_GT(h, 0);
    EXPECT_NEAR(double(w) / h, 2794.0 / 2032.0, 0.05);
    EXPECT_EQ(PrsFitPictureSize(&m_setup), 0); // unchanged
    size(2100, 2970);
    EXPECT_EQ(PrsFitPictureSize(&m_setup), 1);
    EXPECT_LT(m_setup.pictureWidth, m_setup.pictureHeight);
    EXPECT_LE(m_setup.pictureHeight, h + 1); // the longer side shortened, never grown
}

} // namespace
