// Cursor and icon images, icon drawing, and the caret.
#include "platform/user/cursor_icon.h"
#include "platform/user/window_test_support.h"

#include <cstring>

using namespace platform::user;
using namespace platform::user::testing;

namespace {

std::vector<BYTE> CursorBytes(int32_t width, int32_t height, uint16_t bits, size_t pixelBytes) {
    std::vector<BYTE> b(4 + 40 + pixelBytes, 0);
    b[0] = 1; // hot spot (1, 0)
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
    put32(4, 40);
    put32(8, uint32_t(width));
    put32(12, uint32_t(height));
    b[4 + 12] = 1;
    b[4 + 14] = BYTE(bits);
    return b;
}

TEST(CursorResource, ReadsBottomUpPixelsWithAlpha) {
    std::vector<BYTE> b = CursorBytes(2, 2, 32, 16);
    const BYTE px[16] = {0,   0, 255, 255, 0, 255, 0, 255, // bottom row: red, green
                         255, 0, 0,   255, 0, 0,   0, 0};  // top row: blue, transparent
    std::memcpy(&b[44], px, 16);
    CursorImage img;
    ASSERT_TRUE(ParseCursorResource(b, &img));
    EXPECT_EQ(img.width, 2);
    EXPECT_EQ(img.hotSpot.x, 1);
    EXPECT_EQ(img.argb[0], 0xFF0000FFu) << "top-left is the blue of the last stored row";
    EXPECT_EQ(img.argb[1], 0u);
    EXPECT_EQ(img.argb[2], 0xFFFF0000u);
}

TEST(CursorResource, RefusesDamagedImages) {
    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
    };
    std::vector<BYTE> shortPixels = CursorBytes(4, 4, 32, 60);
    std::vector<BYTE> bigHeader = CursorBytes(2, 2, 32, 16);
    bigHeader[4] = 0xFF;
    bigHeader[5] = 0xFF;
    const Case cases[] = {
        {"empty", {}},
        {"header cut", std::vector<BYTE>(30, 0)},
        {"8 bits", CursorBytes(2, 2, 8, 16)},
        {"no width", CursorBytes(0, 2, 32, 16)},
        {"huge", CursorBytes(100000, 100000, 32, 16)},
        {"pixels cut", shortPixels},
        {"header past the end", bigHeader},
    };
    for (const Case& c : cases) {
        CursorImage img;
        EXPECT_FALSE(ParseCursorResource(c.bytes, &img)) << c.what;
    }
}

TEST_F(WindowTest, CreateCursorMasksGiveTransparentBlackAndWhite) {
    const BYTE andPlane[4] = {0x80, 0, 0x00, 0}; // row 0: pixel 0 transparent
    const BYTE xorPlane[4] = {0x40, 0, 0x80, 0}; // row 1: pixel 0 white
    HCURSOR c = CreateCursor(nullptr, 0, 0, 2, 2, andPlane, xorPlane);
    const CursorImage* img = CursorImageOf(c);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->argb[0], 0u);
    EXPECT_EQ(img->argb[1], 0xFFFFFFFFu);
    EXPECT_EQ(img->argb[2], 0xFFFFFFFFu);
    EXPECT_EQ(img->argb[3], 0xFF000000u);
    EXPECT_TRUE(DestroyCursor(c));
    EXPECT_FALSE(DestroyCursor(c));
}

TEST_F(WindowTest, StandardIconsDrawWithTheirAlpha) {
    HWND w = Make(WS_POPUP | WS_VISIBLE, 0, 0, 64, 64);
    headless::PumpMessages();
    HICON stop = LoadIconA(nullptr, IDI_HAND);
    ASSERT_TRUE(stop);
    HDC dc = GetDC(w);
    EXPECT_TRUE(DrawIcon(dc, 0, 0, stop));
    ReleaseDC(w, dc);
    EXPECT_EQ(headless::ClientPixel(w, 4, 16), 0xFF0000u) << "the red disc";
    EXPECT_EQ(headless::ClientPixel(w, 0, 0), 0xFFFFFFu) << "transparent corner keeps the white";
    EXPECT_EQ(headless::ClientPixel(w, 40, 40), 0xFFFFFFu) << "outside the icon";
}

TEST_F(WindowTest, CaretInvertsItsBlockAndHidesNested) {
    HWND w = Make(WS_POPUP | WS_VISIBLE, 0, 0, 64, 64);
    headless::PumpMessages();
    ASSERT_TRUE(CreateCaret(w, nullptr, 2, 10));
    SetCaretPos(5, 5);
    EXPECT_EQ(headless::ClientPixel(w, 5, 5), 0xFFFFFFu) << "a new caret is hidden";
    ShowCaret(w);
    EXPECT_EQ(headless::ClientPixel(w, 5, 5), 0u);
    EXPECT_EQ(headless::ClientPixel(w, 6, 14), 0u);
    EXPECT_EQ(headless::ClientPixel(w, 7, 5), 0xFFFFFFu);
    SetCaretPos(20, 20);
    EXPECT_EQ(headless::ClientPixel(w, 5, 5), 0xFFFFFFu) << "moving takes it off the old place";
    EXPECT_EQ(headless::ClientPixel(w, 20, 20), 0u);
    HideCaret(w);
    HideCaret(w);
    ShowCaret(w);
    EXPECT_EQ(headless::ClientPixel(w, 20, 20), 0xFFFFFFu) << "still hidden once";
    ShowCaret(w);
    EXPECT_EQ(headless::ClientPixel(w, 20, 20), 0u);
    InvalidateRect(w, nullptr, TRUE);
    headless::PumpMessages();
    EXPECT_EQ(headless::ClientPixel(w, 20, 20), 0u) << "painting does not leave half a caret";
    EXPECT_TRUE(DestroyCaret());
    EXPECT_EQ(headless::ClientPixel(w, 20, 20), 0xFFFFFFu);
    EXPECT_FALSE(ShowCaret(w));
}

TEST_F(WindowTest, SystemMetricsAndColoursAgreeWithTheDisplay) {
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 640);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 480);
    RECT work;
    ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0));
    EXPECT_EQ(work.right, 640);
    EXPECT_EQ(GetSysColor(COLOR_BTNFACE), RGB(0xC0, 0xC0, 0xC0));
    EXPECT_EQ(GetSysColorBrush(COLOR_BTNFACE), GetSysColorBrush(COLOR_BTNFACE));
    int before = headless::BeepCount();
    MessageBeep(0);
    EXPECT_EQ(headless::BeepCount(), before + 1);
}

} // namespace
