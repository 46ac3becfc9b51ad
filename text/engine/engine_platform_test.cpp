// The engine's platform layer: clearing and off-screen drawing on a memory
// DC, the forwarders' text position and advance, the caret's focus rule and
// the string helpers.
#include "layout_test_support.h"
#include "platform/gdi/canvas_fixture.h"

#include <bit>
#include <cstdint>
#include <limits>
#include <string>

namespace {

// The two values of a path record hold its start factor, low half first;
// a factor that could carry the text beyond its slack moves nothing.
TEST(PathStartFactor, TheTwoValuesAreAFloatWithinOne) {
    auto path = [](double f) {
        const uint64_t bits = std::bit_cast<uint64_t>(f);
        return TEPathText{1, static_cast<int32_t>(static_cast<uint32_t>(bits)),
                          static_cast<int32_t>(static_cast<uint32_t>(bits >> 32)), nullptr};
    };
    const struct {
        double stored, used;
    } cases[] = {{0.0, 0.0},
                 {0.5, 0.5},
                 {-1.0, -1.0},
                 {1.5, 0.0},
                 {std::numeric_limits<double>::infinity(), 0.0},
                 {std::numeric_limits<double>::quiet_NaN(), 0.0}};
    for (const auto& c : cases)
        EXPECT_EQ(TEPathStartFactor(path(c.stored)), c.used) << c.stored;
    // Small integers in the two values are a factor of almost nothing.
    EXPECT_LT(TEPathStartFactor(TEPathText{1, 7, 9, nullptr}), 1e-300);
}

using layouttest::Engine;

class Platform : public Engine {
protected:
    void SetUp() override {
        Engine::SetUp();
        canvas = std::make_unique<gditest::Canvas>(100, 80, RGB(128, 128, 128));
        port.primaryDC = canvas->dc();
        info = *env->platform;
    }
    void TearDown() override {
        if (env->offscreen) {
            TEOffscreenFree(info, env->offscreen);
            env->offscreen = nullptr;
        }
        TEPortRelease(&port);
        port.primaryDC = dc;
        canvas.reset();
        Engine::TearDown();
    }
    std::unique_ptr<gditest::Canvas> canvas;
    TEPlatformInfo info;
};

TEST_F(Platform, EraseFillsWithTheColourOrCallsTheHost) {
    TEEraseRect(info, nullptr, RECT{10, 10, 30, 20}, 15); // palette white
    RECT box;
    EXPECT_EQ(canvas->count(RGB(128, 128, 128), &box), 200);
    EXPECT_EQ(gditest::rectString(box), "{10,10,30,20}");
    static int calls = 0;
    TEEraseRect(
        info, [](HWND, HDC, const RECT*) { ++calls; }, RECT{0, 0, 5, 5}, 15);
    EXPECT_EQ(calls, 1);
    // A colour past the table cannot be made: error 9467, nothing cleared.
    ErrClearQueue();
    TEEraseRect(info, nullptr, RECT{40, 40, 50, 50}, 99);
    WORD code = 0, flags = 0;
    ASSERT_TRUE(ErrPeekQueue(0, &code, &flags));
    EXPECT_EQ(code, kTEErrDrawing);
    EXPECT_EQ(canvas->count(RGB(128, 128, 128)), 200);
}

TEST_F(Platform, OffscreenDrawingReachesTheScreenOnlyInsideItsRectangle) {
    RECT r{20, 20, 60, 50};
    env->offscreen = TEOffscreenBegin(info, nullptr, env->offscreen, r, kTEColorDirect | 0xFFFFFF);
    ASSERT_NE(env->offscreen, nullptr);
    EXPECT_TRUE(port.useAlt);
    // Nothing reaches the screen before the end.
    EXPECT_EQ(canvas->count(RGB(128, 128, 128)), 0);
    HDC mem = TEPortDC(&port);
    ASSERT_NE(mem, canvas->dc());
    HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
    RECT all{0, 0, 100, 80}; // wider than the bitmap: clipped to it
    FillRect(mem, &all, black);
    RECT inner{30, 30, 40, 40};
    FillRect(mem, &inner, black);
    DeleteObject(black);
    TEOffscreenEnd(info, env->offscreen);
    EXPECT_FALSE(port.useAlt);
    RECT box;
    EXPECT_EQ(canvas->count(RGB(128, 128, 128), &box), 40 * 30);
    EXPECT_EQ(gditest::rectString(box), "{20,20,60,50}");
    // The memory DC stays for the next redraw on the same screen DC.
    HDC kept = env->offscreen->memDC;
    TEOffscreenBegin(info, nullptr, env->offscreen, r, 15);
    EXPECT_EQ(env->offscreen->memDC, kept);
    TEOffscreenEnd(info, env->offscreen);
}

// Line after line draw into one kept bitmap: what a longer line left in
// it never reaches the screen through a later, smaller one, and a bigger
// line than any before still comes out whole.
TEST_F(Platform, OffscreenLinesShareABitmapWithoutCarryingPixelsOver) {
    const COLORREF grey = RGB(128, 128, 128), white = RGB(255, 255, 255);
    HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
    auto line = [&](RECT r, bool paintAll) {
        env->offscreen = TEOffscreenBegin(info, nullptr, env->offscreen, r, kTEColorDirect | 0xFFFFFF);
        ASSERT_NE(env->offscreen, nullptr);
        if (paintAll) {
            RECT all{0, 0, 100, 80};
            FillRect(TEPortDC(&port), &all, black);
        }
        TEOffscreenEnd(info, env->offscreen);
    };
    line(RECT{10, 10, 90, 40}, true);
    RECT box;
    EXPECT_EQ(canvas->count(grey, &box), 80 * 30);
    canvas->clear(grey);
    line(RECT{20, 50, 50, 70}, false);
    EXPECT_EQ(canvas->count(grey, &box), 30 * 20);
    EXPECT_EQ(gditest::rectString(box), "{20,50,50,70}");
    EXPECT_EQ(canvas->at(20, 50), white);
    EXPECT_EQ(canvas->at(49, 69), white);
    canvas->clear(grey);
    line(RECT{0, 0, 100, 80}, false);
    EXPECT_EQ(canvas->count(white), 0);
    DeleteObject(black);
}

// Widths of the DC's font are remembered per font and mapping scale:
// switching sizes or the scale back and forth measures each as it is, the
// break character's width in the metrics too.
TEST_F(Platform, CharWidthsFollowTheSelectedFontAndScale) {
    port.fixed = nullptr;
    HDC dc = canvas->dc();
    auto width = [&](int16_t size, int scale) {
        SetMapMode(dc, MM_ANISOTROPIC);
        SetWindowExtEx(dc, 4, 4, nullptr);
        SetViewportExtEx(dc, scale, scale, nullptr);
        TEPortFontSelect(info, u"Face", size, 0, 7);
        const char16_t text[] = u"WWWW";
        int16_t out[4] = {};
        EXPECT_EQ(TECharWidths(info, text, 4, out), 1);
        // A measured run agrees with the widths one by one.
        EXPECT_EQ(TEMeasureText(info, text, 4), out[0] * 4);
        // So does the break character's width in the font's metrics.
        TEFontMetrics m;
        EXPECT_EQ(TEGetFontMetrics(info, m), 1);
        const char16_t brk = char16_t(m.breakChar);
        int16_t brkWidth = 0;
        TECharWidths(info, &brk, 1, &brkWidth);
        EXPECT_EQ(m.breakWidth, brkWidth);
        EXPECT_GT(brkWidth, 0);
        return out[0];
    };
    const int16_t small = width(40, 4), big = width(80, 4), coarse = width(40, 1);
    EXPECT_GT(small, 0);
    EXPECT_GT(big, small);
    // At a quarter scale the font is a quarter as tall in pixels, and its
    // width comes back in logical units from whole pixels.
    EXPECT_EQ(coarse % 4, 0);
    EXPECT_EQ(width(40, 4), small);
    EXPECT_EQ(width(80, 4), big);
    EXPECT_EQ(width(40, 1), coarse);
    SetMapMode(dc, MM_TEXT);
}

// The port keeps a face name as the native bytes of at most 31
// characters, plain names as they stand and others through the code page;
// selecting the same name again keeps the font made for it.
TEST_F(Platform, FontSelectionKeepsTheNativeFaceName) {
    const std::u16string long40(40, u'L');
    const std::u16string faces[] = {u"DejaVu Sans", u"Caf\u00e9 Sans", long40, u"Tab\tName",
                                    u"A\u4e00B"};
    for (const std::u16string& face : faces) {
        char want[80];
        TEToNative(want, sizeof want, face.data(), face.size());
        want[LF_FACESIZE - 1] = 0;
        ASSERT_EQ(TEPortFontSelect(info, face, 12, 0, 7), 1);
        EXPECT_STREQ(port.face, want);
        port.fixed = nullptr;
        int16_t w = 0;
        const char16_t x = u'x';
        TECharWidths(info, &x, 1, &w);
        HFONT made = port.font;
        EXPECT_NE(made, nullptr);
        ASSERT_EQ(TEPortFontSelect(info, face, 12, 0, 7), 1);
        EXPECT_EQ(port.font, made) << "the same name keeps its font";
        ASSERT_EQ(TEPortFontSelect(info, face, 13, 0, 7), 1);
        EXPECT_EQ(port.font, nullptr) << "another size makes another";
    }
}

TEST_F(Platform, TextPositionAndAdvance) {
    TEPortFontSelect(info, u"Face", 10, 0, 7);
    POINT p{100, 0};
    TESetTextPosRotated(info, &p, POINT{0, 0}, 900);
    POINT at = TEGetTextPos(info);
    EXPECT_EQ(at.x, 0);
    EXPECT_EQ(at.y, 100);
    EXPECT_EQ(port.angle, 900);
    const char16_t text[] = u"abc";
    EXPECT_EQ(TEMeasureText(info, text, 3), 30);
    EXPECT_EQ(TEGetTextAdvance(info), 30);
    TEAddTextAdvance(info, 5);
    EXPECT_EQ(TEGetTextAdvance(info), 35);
    TESetTextPosRotated(info, nullptr, POINT{0, 0}, 0);
    EXPECT_EQ(TEGetTextAdvance(info), 0);
    TEFontMetrics m;
    ASSERT_EQ(TEGetFontMetrics(info, m), 1);
    EXPECT_EQ(m.breakChar, 32);
    EXPECT_EQ(m.breakWidth, 10);
    EXPECT_EQ(m.ascent, 8);
    EXPECT_EQ(TEBulletWidth(info, u"\\0", 100, 0), 0);
    EXPECT_EQ(TEBulletWidth(info, u"\\5", 50, 0), 5);
}

TEST(PlatformStrings, IntegersToTextAndByteLengths) {
    struct Case {
        int32_t value;
        int base;
        const char16_t* text;
    };
    const Case cases[] = {
        {0, 10, u"0"},
        {-42, 10, u"-42"},
        {255, 16, u"ff"},
        {5, 2, u"101"},
        {INT32_MIN, 10, u"-2147483648"},
        {-1, 16, u"ffffffff"},
    };
    for (const Case& c : cases) {
        char16_t out[34];
        int n = TEIntToText(c.value, out, c.base);
        EXPECT_EQ(std::u16string(out, n), c.text);
        EXPECT_EQ(out[n], 0);
    }
    EXPECT_EQ(TEMbcsByteLen("abc", 2), 2u);
    EXPECT_EQ(TEMbcsByteLen("ab", 5), 2u) << "stops at the terminator";
    const char16_t units[] = u"abca";
    EXPECT_EQ(TEFindUnit(units, 4, u'c'), units + 2);
    EXPECT_EQ(TEFindUnit(units, 2, u'c'), nullptr);
    EXPECT_EQ(TEUnitSum(u"ab"), 195u);
    EXPECT_EQ(TEUnitSum(nullptr), 0u);
    char native[4];
    EXPECT_EQ(TEToNative(native, sizeof native, u"abcdef", 6), 3u) << "cut to the buffer";
    EXPECT_STREQ(native, "abc");
}

} // namespace
