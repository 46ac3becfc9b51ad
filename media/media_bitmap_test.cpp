// The off-screen bitmap record: empty records draw nothing, and a negative
// width reaches the bitmap's edge.
#include "media/media_bitmap.h"

#include "platform/gdi/canvas_fixture.h"

#include <gtest/gtest.h>

namespace {

// MediaBmpFromName sets the record up although it loads nothing, so the draw finds no bitmap and
// leaves the canvas white.
TEST(MediaBitmap, EmptyRecordsDrawNothing) {
    gditest::Canvas canvas(20, 20);
    MediaBitmap bmp;
    EXPECT_EQ(MediaBmpFromName(&bmp, "MovieIcon", nullptr), 0);
    EXPECT_EQ(bmp.bitmap, nullptr);
    EXPECT_EQ(bmp.rop, DWORD(SRCCOPY));
    EXPECT_EQ(MediaBmpDraw(&bmp, canvas.dc(), 0, 0, 5, 5, 0, 0), 0);
    EXPECT_EQ(canvas.at(2, 2), RGB(255, 255, 255));
}

TEST(MediaBitmap, NegativeWidthDrawsToTheBitmapsEdge) {
    gditest::Canvas canvas(40, 20);
    MediaBitmap bmp;
    ASSERT_EQ(MediaBmpCreate(&bmp, 10, 10, 0, canvas.dc()), 1);
    RECT all{0, 0, 10, 10};
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    FillRect(bmp.memDC, &all, red);
    DeleteObject(red);
    // From source column 4 of a bitmap 10 wide, 6 columns remain; they land on canvas x 20 to 25,
    // and x 26 stays white.
    ASSERT_EQ(MediaBmpDraw(&bmp, canvas.dc(), 20, 0, -1, -1, 4, 0), 1);
    EXPECT_EQ(canvas.at(20, 5), RGB(255, 0, 0));
    EXPECT_EQ(canvas.at(25, 5), RGB(255, 0, 0)); // source x 9, the last column
    EXPECT_EQ(canvas.at(26, 5), RGB(255, 255, 255));
    // Resizing replaces the bitmap and its context, so handles read from the record earlier are no
    // longer valid.
    ASSERT_EQ(MediaBmpResize(&bmp, 4, 4), 1);
    EXPECT_EQ(bmp.width, 4);
    MediaBmpDestroy(&bmp);
    EXPECT_EQ(bmp.bitmap, nullptr);
}

} // namespace
