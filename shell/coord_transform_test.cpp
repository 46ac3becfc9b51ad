// Fitting a page into a device, mapping points between the three spaces
// and rotating points.
#include "shell/coord_transform.h"
#include "shell/memory_manager.h"

#include <gtest/gtest.h>

#include <numbers>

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

} // namespace
