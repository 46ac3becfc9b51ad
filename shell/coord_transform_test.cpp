// Fitting a page into a device, mapping points between the three spaces
// and rotating points.
#include "platform/user/headless_display.h"
#include "shell/coord_transform.h"
#include "shell/memory_manager.h"

#include <gtest/gtest.h>

#include <numbers>
#include <set>
#include <vector>

namespace {

class Transform : public ::testing::Test {
protected:
    XfTransform* xf = nullptr;
    void SetUp() override {
        ASSERT_EQ(MMInit(nullptr), 0);
        xf = XfCreate(nullptr, 96, 96);
        ASSERT_NE(xf, nullptr);
    }
    void TearDown() override {
        XfDestroy(xf);
        MMTerminate();
    }
};

TEST_F(Transform, FitRectKeepsTheAspectCentred) {
    const struct {
        RECT logical, device, used;
        XfMapping mapping;
    } cases[] = {
        // Device relatively wider: the height fills.
        {{0, 1000, 1000, 0}, {0, 0, 640, 480}, {80, 0, 560, 480}, {0, 0, 1000, 1000, 80, 480, 480, -480}},
        // Equal aspects: the width fills.
        {{0, 1000, 1000, 0}, {0, 0, 480, 480}, {0, 0, 480, 480}, {0, 0, 1000, 1000, 0, 480, 480, -480}},
        // Device relatively taller: the width fills, centred vertically.
        {{0, 500, 1000, 0}, {0, 0, 400, 400}, {0, 100, 400, 300}, {0, 0, 1000, 500, 0, 300, 400, -200}},
    };
    for (const auto& c : cases) {
        RECT used;
        XfFitRect(xf, &c.logical, &c.device, &used);
        EXPECT_EQ(used.left, c.used.left);
        EXPECT_EQ(used.top, c.used.top);
        EXPECT_EQ(used.right, c.used.right);
        EXPECT_EQ(used.bottom, c.used.bottom);
        XfMapping m;
        XfGetMapping(xf, &m);
        EXPECT_EQ(memcmp(&m, &c.mapping, sizeof m), 0)
            << m.windowOrgX << "," << m.windowOrgY << " " << m.windowExtX << "," << m.windowExtY
            << " " << m.viewportOrgX << "," << m.viewportOrgY << " " << m.viewportExtX << ","
            << m.viewportExtY;
    }
    XfMapping before;
    XfGetMapping(xf, &before);
    RECT flat = {0, 0, 100, 0}, device = {0, 0, 10, 10}, used;
    XfFitRect(xf, &flat, &device, &used);
    XfMapping after;
    XfGetMapping(xf, &after);
    EXPECT_EQ(memcmp(&before, &after, sizeof before), 0) << "a flat rectangle keeps the mapping";
}

TEST_F(Transform, PointsAndVectorsThroughTheMapping) {
    RECT logical = {0, 1000, 1000, 0}, device = {0, 0, 640, 480}, used;
    XfFitRect(xf, &logical, &device, &used);
    POINT p[2] = {{0, 0}, {1000, 1000}};
    XfPtsLogToDev(xf, 2, p);
    EXPECT_EQ(p[0].x, 80);
    EXPECT_EQ(p[0].y, 480);
    EXPECT_EQ(p[1].x, 560);
    EXPECT_EQ(p[1].y, 0);
    XfPtsDevToLog(xf, 2, p);
    EXPECT_EQ(p[1].x, 1000);
    EXPECT_EQ(p[1].y, 1000);
    POINT v = {48, 48};
    XfVecDevToLog(xf, &v);
    EXPECT_EQ(v.x, 100);
    EXPECT_EQ(v.y, -100) << "device y runs down";
    POINT far = {100000, 0}, out = {1, 1};
    XfDevDeltaToLogical(xf, &far, &out);
    EXPECT_EQ(out.x, 0);
    EXPECT_EQ(out.y, 0);
}

TEST(XfMapPoints, AxesWithoutExtentStay) {
    RECT dst = {0, 100, 100, 0};
    const struct {
        RECT src;
        POINT in, out;
    } cases[] = {
        {{0, 10, 10, 0}, {5, 5}, {50, 50}},
        {{5, 10, 5, 0}, {7, 5}, {7, 50}},
        {{0, 3, 10, 3}, {5, 9}, {50, 9}},
        {{4, 4, 4, 4}, {9, 9}, {9, 9}},
        {{0, 0, 10, -10}, {-5, -5}, {-50, 50}},
    };
    for (const auto& c : cases) {
        POINT p = c.in;
        XfMapPoints(1, &p, &c.src, &dst);
        EXPECT_EQ(p.x, c.out.x);
        EXPECT_EQ(p.y, c.out.y);
    }
    SIZE s = {10, 10};
    RECT src = {0, 10, 10, 0};
    XfMapExtent(&s, &src, &dst);
    EXPECT_EQ(s.cx, 100);
    EXPECT_EQ(s.cy, 100);
}

TEST(GeoRotatePoints, RoundsHalfUp) {
    POINT c = {10, 10};
    POINT in[3] = {{9, 10}, {13, 14}, {10, 10}}, out[3];
    GeoRotatePoints(c, 0, 3, in, out);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(out[i].x, in[i].x);
        EXPECT_EQ(out[i].y, in[i].y);
    }
    GeoRotatePoints(c, std::numbers::pi, 1, in, out);
    EXPECT_EQ(out[0].x, 11);
    EXPECT_EQ(out[0].y, 10);
    GeoRotatePoints(c, std::numbers::pi / 2, 1, in + 1, out);
    EXPECT_EQ(out[0].x, 6);
    EXPECT_EQ(out[0].y, 13);
}

// The zoom animation on a virtual clock: each wait is a moment at which the
// screen shows exactly the frames the animation has on it. The frames are
// 10-pixel squares 12 pixels apart, so each one is seen on its own.
class ZoomAnimation : public ::testing::Test {
protected:
    static constexpr int kSteps = 25;
    static RECT frame(int k) { return {10 + 12 * k, 10, 20 + 12 * k, 20}; }
    static uint32_t at(platform::gdi::PixelSurface& s, int x, int y) {
        return s.pixels()[y * s.stridePixels() + x] & 0xFFFFFFu;
    }

    struct Clock {
        DWORD now = 1000;
        DWORD lateBy = 0; // every wake-up comes this much after the asked time
        std::vector<DWORD> wakes;
        std::vector<std::set<int>> shown; // frames on the screen at each wait
        bool frameOnly = false;
    } clock;

    void SetUp() override {
        UIZoomRectSet(7, nullptr);
        RECT a = frame(0), b = frame(kSteps + 1);
        UIZoomRectSet(1, &a);
        UIZoomRectSet(2, &b);
        UIZoomClock c{[](void* self) { return static_cast<Clock*>(self)->now; },
                      [](void* self, DWORD ms) {
                          auto* k = static_cast<Clock*>(self);
                          k->shown.push_back(visibleFrames(*k));
                          k->now += ms + k->lateBy;
                          k->wakes.push_back(k->now);
                      },
                      &clock};
        UIZoomRectSetClock(&c);
        m_before = platform::user::headless::CaptureScreen();
    }
    void TearDown() override {
        UIZoomRectSetClock(nullptr);
        UIZoomRectSet(7, nullptr);
    }
    // A whole frame flips its centre; a frame-only one its left edge and
    // not its centre.
    static std::set<int> visibleFrames(const Clock& k) {
        auto screen = platform::user::headless::CaptureScreen();
        std::set<int> on;
        for (int f = 0; f <= kSteps + 1; ++f) {
            RECT r = frame(f);
            bool centre = at(*screen, r.left + 5, r.top + 5) != s_background;
            bool edge = at(*screen, r.left, r.top + 5) != s_background;
            if (k.frameOnly ? (edge && !centre) : centre)
                on.insert(f);
        }
        return on;
    }
    bool screenUnchanged() const {
        auto now = platform::user::headless::CaptureScreen();
        for (int f = 0; f <= kSteps + 1; ++f)
            for (int x = frame(f).left; x < frame(f).right; ++x)
                for (int y = 10; y < 20; ++y)
                    if (at(*now, x, y) != at(*m_before, x, y))
                        return false;
        return true;
    }
    static inline uint32_t s_background = 0;
    std::shared_ptr<platform::gdi::PixelSurface> m_before;

public:
    static void SetUpTestSuite() {
        s_background = at(*platform::user::headless::CaptureScreen(), 15, 15);
    }
};

TEST_F(ZoomAnimation, DrawsEachFrameAndErasesItFourFramesLater) {
    const struct {
        int direction;
        LONG frameOnly;
    } cases[] = {{1, 0}, {0, 0}, {1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "direction " << c.direction << " frame-only " << c.frameOnly);
        clock = {};
        clock.frameOnly = c.frameOnly != 0;
        UIZoomRectSet(3, &c.frameOnly);
        EXPECT_EQ(UIZoomRectAnimate(c.direction), kSteps + 2);
        // One wait per table entry: 25 steps, 4 trailing, the two ends.
        ASSERT_EQ(clock.shown.size(), size_t(kSteps + 4 + 2));
        for (int j = 0; j < int(clock.shown.size()); ++j) {
            std::set<int> expected;
            for (int k = std::max(0, j - 3); k <= std::min(j, kSteps + 1); ++k)
                expected.insert(c.direction == 1 ? k : kSteps + 1 - k);
            EXPECT_EQ(clock.shown[j], expected) << "wait " << j;
            // 10 * 30 / (25 + 4 + 1) = 10 ms apart, the first five ahead.
            EXPECT_EQ(clock.wakes[j], 1000u + DWORD(5 + j) * 10u) << "wait " << j;
        }
        EXPECT_TRUE(screenUnchanged()) << "every frame drawn is erased";
    }
}

TEST_F(ZoomAnimation, SettingsChangeStepsAndPace) {
    const struct {
        LONG steps, trail, duration;
        size_t waits;
        DWORD interval;
    } cases[] = {
        {5, 2, 10, 5 + 2 + 2, 300 / 8},
        {0, 0, 4, 2, 120 / 1},
        {40, 4, 10, 31, 300 / 29}, // the step count is cut to fit the table
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "steps " << c.steps);
        clock = {};
        UIZoomRectSet(5, &c.steps);
        UIZoomRectSet(6, &c.trail);
        UIZoomRectSet(4, &c.duration);
        UIZoomRectAnimate(1);
        ASSERT_EQ(clock.wakes.size(), c.waits);
        EXPECT_EQ(clock.wakes[0], 1000u + 5 * c.interval);
        EXPECT_EQ(clock.wakes[1] - clock.wakes[0], c.interval);
        EXPECT_TRUE(screenUnchanged());
        UIZoomRectSet(7, nullptr);
    }
}

TEST_F(ZoomAnimation, StartWaitsOutTheCounterWrap) {
    clock.now = 0xFFFFF900u;
    EXPECT_EQ(UIZoomRectAnimate(1), kSteps + 2);
    ASSERT_FALSE(clock.wakes.empty());
    EXPECT_EQ(clock.wakes[0], 0u) << "first it sleeps up to the wrap";
    EXPECT_EQ(clock.wakes[1], 50u) << "then paces from the counter's new start";
}

TEST_F(ZoomAnimation, CalibrationOnASlowMachineCutsTheSteps) {
    UIZoomRectCalibrateNext();
    clock.lateBy = 25; // each wake-up misses two or three frames
    int drawn = UIZoomRectAnimate(1);
    EXPECT_GT(drawn, 0);
    EXPECT_LT(drawn, kSteps + 2) << "late frames are skipped, not drawn late";
    EXPECT_TRUE(screenUnchanged());

    // The next animation, on time again, uses the frames measured.
    clock = {};
    EXPECT_EQ(UIZoomRectAnimate(1), drawn + 2);
    EXPECT_EQ(clock.wakes.size(), size_t(drawn + 4 + 2));

    // Late frames are drawn anyway once the calibration is done.
    clock = {};
    clock.lateBy = 25;
    UIZoomRectSet(7, nullptr);
    EXPECT_EQ(UIZoomRectAnimate(1), kSteps + 2);
    EXPECT_TRUE(screenUnchanged());
}

TEST_F(ZoomAnimation, SystemClockPlaysAndLeavesTheScreenAsItWas) {
    UIZoomRectSetClock(nullptr);
    EXPECT_GT(UIZoomRectAnimate(1), 0);
    EXPECT_TRUE(screenUnchanged());
    EXPECT_TRUE(clock.wakes.empty()) << "the test clock is out";
}

} // namespace
