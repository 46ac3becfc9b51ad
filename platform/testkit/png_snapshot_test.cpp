// PNG snapshots: a drawing survives the trip to a file and back, and a
// damaged file reads as nothing rather than as pixels.
#include "platform/testkit/png_snapshot.h"
#include "platform/testkit/temp_dir.h"

#include <gtest/gtest.h>

namespace {

TEST(PngSnapshot, BitmapRoundTripsThroughAFile) {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bm = CreateBitmap(5, 3, 1, 32, nullptr);
    HGDIOBJ old = SelectObject(dc, bm);
    PatBlt(dc, 0, 0, 5, 3, WHITENESS);
    SetPixel(dc, 1, 2, RGB(10, 200, 30));
    SetPixel(dc, 4, 0, RGB(255, 0, 128));
    auto img = testkit::snapshotDC(dc);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->at(1, 2), 0x0AC81Eu);
    testkit::TempDir dir;
    std::string path = (dir.path() / "drawing.png").string();
    ASSERT_TRUE(testkit::writePng(path, *img));
    auto back = testkit::readPng(path);
    ASSERT_TRUE(back);
    EXPECT_EQ(testkit::countDifferences(*img, *back), 0);
    back->pixels[0] ^= 1;
    EXPECT_EQ(testkit::countDifferences(*img, *back), 1);
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bm);
}

TEST(PngSnapshot, DamagedFilesReadAsNothing) {
    testkit::TempDir dir;
    EXPECT_FALSE(testkit::readPng(dir.write("junk.png", "\x89PNG\r\n\x1a\nnot really").string()));
    EXPECT_FALSE(testkit::readPng((dir.path() / "missing.png").string()));
    EXPECT_FALSE(testkit::writePng((dir.path() / "empty.png").string(), testkit::Image{}));
    EXPECT_FALSE(testkit::snapshot(static_cast<HBITMAP>(nullptr)));
}

} // namespace
