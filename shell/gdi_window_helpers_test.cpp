// Nearest colours, rectangle intersection of either orientation, framing
// upside-down rectangles and blitting a bitmap at its own size.
#include "shell/gdi_window_helpers.h"

#include <gtest/gtest.h>

namespace {

TEST(UINearestColor, GreysOnlyForGreys) {
    const COLORREF table[] = {RGB(0, 0, 255), RGB(120, 120, 120), RGB(200, 90, 90),
                              RGB(255, 255, 255)};
    const struct {
        COLORREF value;
        WORD index;
    } cases[] = {
        {RGB(0, 0, 255), 0},       // exact
        {RGB(118, 118, 118), 1},   // a grey takes the nearest grey
        {RGB(125, 120, 120), 2},   // a tinted colour skips the nearer grey
        {RGB(250, 250, 250), 3},
        {0x01000000 | RGB(0, 0, 255), 0},  // not a plain RGB value
        {0x02FFFFFF, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UINearestColor(table, 4, c.value), c.index) << std::hex << c.value;
    EXPECT_EQ(UINearestColor(table, 0, RGB(1, 2, 3)), 0);
}

TEST(GeoIntersectRect, EitherOrientation) {
    RECT a = {0, 0, 10, 10}, b = {5, 5, 20, 20}, out;
    EXPECT_TRUE(GeoIntersectRect(&out, &a, &b));
    EXPECT_EQ(out.top, 5);
    EXPECT_EQ(out.bottom, 10);
    RECT ua = {0, 10, 10, 0}, ub = {5, 20, 20, 5};
    EXPECT_TRUE(GeoIntersectRect(&out, &ua, &ub));
    EXPECT_EQ(out.left, 5);
    EXPECT_EQ(out.right, 10);
    EXPECT_EQ(out.top, 10) << "the result grows upward too";
    EXPECT_EQ(out.bottom, 5);
    EXPECT_EQ(ua.top, 10) << "the inputs are given back as they were";
}

class Canvas : public ::testing::Test {
protected:
    HDC dc = nullptr;
    HBITMAP target = nullptr;
    HGDIOBJ old = nullptr;
    void SetUp() override {
        HDC screen = GetDC(nullptr);
        dc = CreateCompatibleDC(screen);
        target = CreateCompatibleBitmap(screen, 64, 64);
        ReleaseDC(nullptr, screen);
        ASSERT_NE(dc, nullptr);
        ASSERT_NE(target, nullptr);
        old = SelectObject(dc, target);
        RECT all = {0, 0, 64, 64};
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    }
    void TearDown() override {
        SelectObject(dc, old);
        DeleteObject(target);
        DeleteDC(dc);
    }
    int blackPixels() {
        int n = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                n += (GetPixel(dc, x, y) & 0xFFFFFF) == 0;
        return n;
    }
};

TEST_F(Canvas, FrameOfAnUpsideDownRectangleIsTheSameFrame) {
    HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    RECT down = {10, 10, 30, 20}, up = {10, 20, 30, 10};
    UIFrameRect(dc, &down, black);
    int once = blackPixels();
    EXPECT_GT(once, 0);
    UIFrameRect(dc, &up, black);
    EXPECT_EQ(blackPixels(), once);
}

TEST_F(Canvas, BitmapDrawsAtItsOwnSizeAtTheMappedPoint) {
    HDC screen = GetDC(nullptr);
    HBITMAP small = CreateCompatibleBitmap(screen, 4, 4);
    HDC src = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    HGDIOBJ was = SelectObject(src, small);
    RECT r = {0, 0, 4, 4};
    FillRect(src, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    SelectObject(src, was);
    DeleteDC(src);

    UISetMapping(dc, MM_ANISOTROPIC, {0, 0}, {2, 2}, {0, 0}, {1, 1});
    UIDrawBitmap(dc, small, 10, 5);
    SIZE ext;
    GetViewportExtEx(dc, &ext);
    EXPECT_EQ(ext.cx, 2) << "the mapping is left as it was";
    EXPECT_EQ(GetMapMode(dc), MM_ANISOTROPIC);
    SetMapMode(dc, MM_TEXT);
    EXPECT_EQ(blackPixels(), 16) << "4 by 4 device pixels, not zoomed";
    EXPECT_EQ(GetPixel(dc, 20, 10) & 0xFFFFFF, 0u);
    EXPECT_EQ(GetPixel(dc, 23, 13) & 0xFFFFFF, 0u);
    DeleteObject(small);
}

} // namespace
