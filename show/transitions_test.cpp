// Transition effects played frame by frame on a virtual clock: every effect
// ends with the new image over the whole area and nothing else changed,
// revealing effects never take a revealed pixel back, the clock sets the
// number of frames, and the stop bit ends an effect between frames.
#include "show/transitions.h"

#include "show/fly_in.h"

#include "platform/user/display.h"
#include "platform/user/headless_display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// A memory DC over a top-down 32-bit DIB whose pixels the test reads directly.
class Surface {
public:
    Surface(int w, int h) : m_w(w), m_h(h) {
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bi.bmiHeader.biWidth = w;
        // The negative height makes the DIB top-down, so row 0 comes first in memory. A 32-bit row
        // needs no padding either, which is why y * m_w + x finds a pixel in at, set and copy.
        bi.bmiHeader.biHeight = -h;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        bi.bmiHeader.biCompression = BI_RGB;
        m_dc = CreateCompatibleDC(nullptr);
        void* bits = nullptr;
        m_bmp = CreateDIBSection(m_dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        m_bits = static_cast<uint32_t*>(bits);
        m_old = SelectObject(m_dc, m_bmp);
    }
    ~Surface() {
        // The DC's original bitmap goes back in first, because GDI does not delete a bitmap that
        // is still selected into a DC.
        SelectObject(m_dc, m_old);
        DeleteObject(m_bmp);
        DeleteDC(m_dc);
    }
    HDC dc() const { return m_dc; }
    int w() const { return m_w; }
    int h() const { return m_h; }
    // The top byte of a 32-bit BI_RGB pixel carries no colour and a blit may leave anything in it,
    // so reads mask it off before comparing.
    uint32_t at(int x, int y) const { return m_bits[size_t(y) * m_w + x] & 0xFFFFFF; }
    void set(int x, int y, uint32_t v) { m_bits[size_t(y) * m_w + x] = v; }
    std::vector<uint32_t> copy() const {
        // GDI may batch drawing calls, so the batch is flushed before the DIB's memory is read
        // directly.
        GdiFlush();
        std::vector<uint32_t> v(size_t(m_w) * m_h);
        for (size_t i = 0; i < v.size(); i++)
            v[i] = m_bits[i] & 0xFFFFFF;
        return v;
    }

private:
    int m_w, m_h;
    HDC m_dc = nullptr;
    HBITMAP m_bmp = nullptr;
    HGDIOBJ m_old = nullptr;
    uint32_t* m_bits = nullptr;
};

// Distinct colours for the old and the new image, so any pixel tells which
// it shows and where it came from.
uint32_t OldPixel(int x, int y) {
    // Bit 23 is set and bit 22 clear, the reverse of NewPixel, so an old pixel can never equal a
    // new one. Two old positions may share a value: (13, 0) and (0, 7) both add 91.
    return 0x800000u | uint32_t((x * 7 + y * 13) & 0xFFFF);
}
// Packs the position into the colour: x in bits 11-21, y in bits 0-10, bit 22 as the marker. Pixel
// (3, 2) is 0x401802. Each coordinate is unique up to 2047, which covers the 1920 x 1080 area and
// its margin; a negative coordinate wraps, so -3 becomes 2045.
uint32_t NewPixel(int x, int y) {
    return 0x400000u | (uint32_t(x & 0x7FF) << 11) | uint32_t(y & 0x7FF);
}

// Virtual time for one run. Only Sleep moves t, so drawing costs nothing and the elapsed time is
// exactly the sum of the waits. The object itself is the clock's context, so it must stay where it
// is from install until it is destroyed.
struct FakeClock {
    DWORD t = 1000;
    int frames = 0;
    DWORD longestSleep = 0;
    std::function<void()> onFrame;
    static DWORD Now(void* c) { return static_cast<FakeClock*>(c)->t; }
    static void Sleep(void* c, DWORD ms) {
        auto* k = static_cast<FakeClock*>(c);
        k->t += ms;
        k->longestSleep = std::max(k->longestSleep, ms);
    }
    static void Present(void* c, HDC) {
        auto* k = static_cast<FakeClock*>(c);
        // The count goes up before the hook runs, so onFrame sees 1 during the first frame. Tests
        // that act at frame 3 rely on this.
        k->frames++;
        if (k->onFrame)
            k->onFrame();
    }
    void install() {
        TransClock clock{&Now, &Sleep, &Present, this};
        TransSetClock(&clock);
    }
    // Puts the system clock back, so that no later effect calls into a FakeClock that no longer
    // exists.
    ~FakeClock() { TransSetClock(nullptr); }
};

// Effects that read the source at the destination point.
bool SamePoint(WORD code) {
    // Tested on the canonical code, so a build code such as 24, which plays as 124, is included.
    WORD c = TransCanonicalCode(code);
    return c == 116 || c == 124 || c == 125;
}
// Effects that cover the whole show area whatever area they are given.
bool WholeShow(WORD code) {
    // Tested on the raw code on purpose: 24 plays as 124 but stays clipped to its own area, so it
    // must not count as covering the whole show.
    return code == 116 || code == 124;
}
// Effects that draw more than the new image on the way (pictures, pushes).
bool Revealing(WORD code) {
    // The codes left out may show a pixel of the new image and later replace it, so the
    // frame-to-frame check does not apply to them. Their final image is still checked.
    WORD c = TransCanonicalCode(code);
    return !(c >= 119 && c <= 122) && !(c >= 125 && c <= 127);
}

// Stands in for the show's page drawing. The new image starts at the source's origin, so the blit
// reads from (0, 0) whatever the area's position. The result 1 reports success, since 0 means
// failure.
int DrawFromSource(void* data, HDC dc, const RECT* area) {
    auto* src = static_cast<Surface*>(data);
    BitBlt(dc, area->left, area->top, area->right - area->left, area->bottom - area->top, src->dc(),
           0, 0, SRCCOPY);
    return 1;
}

// What one Play saw. firstMismatch stays empty on success; otherwise it holds the first failure,
// either a pixel taken back during the run or a wrong pixel at the end.
struct Outcome {
    int frames = 0;
    DWORD elapsed = 0;
    DWORD longestSleep = 0;
    bool monotonic = true;
    std::string firstMismatch;
};

// Plays `code` over a w x h area placed at (ox, oy) of a destination with a
// margin round it, checking each frame when `perFrame` is set.
Outcome Play(WORD code, int w, int h, bool perFrame, int ox = 3, int oy = 2,
             HWND showWindow = nullptr) {
    // An effect that covers the whole show can only be compared with its area when that area
    // starts at the show's origin.
    if (WholeShow(code))
        ox = oy = 0;
    // Leaves 4 columns to the right and 3 rows below the area, besides ox and oy before it. A 640
    // x 480 area at (3, 2) gets a 647 x 485 destination, and drawing past any of its edges shows
    // up as a changed old pixel.
    int dw = w + ox + 4, dh = h + oy + 3;
    Surface dest(dw, dh), src(dw, dh);
    for (int y = 0; y < dh; y++)
        for (int x = 0; x < dw; x++)
            dest.set(x, y, OldPixel(x, y));
    // The new image: at the source origin, or at the destination point.
    for (int y = 0; y < dh; y++)
        for (int x = 0; x < dw; x++) {
            // Shifts the image for effects that read the source at the destination point. With the
            // area at (3, 2), source pixel (3, 2) then holds NewPixel(0, 0), so the area should
            // end up the same whichever way the effect reads.
            int ax = SamePoint(code) ? x - ox : x, ay = SamePoint(code) ? y - oy : y;
            src.set(x, y, NewPixel(ax, ay));
        }
    uint32_t flags = 0;
    TransContext ctx;
    ctx.left = ox;
    ctx.top = oy;
    ctx.right = ox + w;
    ctx.bottom = oy + h;
    ctx.sourceDC = src.dc();
    ctx.destDC = dest.dc();
    // For whole-show effects the show is exactly the area, so the extra columns and rows lie
    // outside the show and must keep their old pixels.
    ctx.showWidth = WholeShow(code) ? w : dw;
    ctx.showHeight = WholeShow(code) ? h : dh;
    ctx.runFlags = &flags;
    // Needed by the codes that draw the page themselves instead of blitting from the source DC,
    // 123 and 128 among those played here.
    ctx.drawPage = &DrawFromSource;
    ctx.drawData = &src;
    ctx.showWindow = showWindow;

    auto inArea = [&](int x, int y) { return x >= ox && x < ox + w && y >= oy && y < oy + h; };
    // One flag per destination pixel: whether it showed its new colour in the previous frame. A
    // set flag followed by any other colour means the effect took the pixel back.
    std::vector<uint8_t> revealed(size_t(dw) * dh, 0);
    Outcome run;
    FakeClock clock;
    clock.onFrame = [&] {
        // After the first failure later frames are ignored, so the message keeps naming the frame
        // where it began.
        if (!perFrame || !run.monotonic)
            return;
        for (int y = 0; y < dh; y++)
            for (int x = 0; x < dw; x++) {
                uint32_t v = dest.at(x, y);
                // The new image is measured from the area's corner, so pixel (ox, oy) must show
                // NewPixel(0, 0). Being new at the wrong place does not count.
                bool isNew = inArea(x, y) && v == NewPixel(x - ox, y - oy);
                uint8_t& r = revealed[size_t(y) * dw + x];
                if (r && !isNew) {
                    run.monotonic = false;
                    run.firstMismatch = "frame " + std::to_string(clock.frames) + " pixel " +
                                        std::to_string(x) + "," + std::to_string(y);
                    return;
                }
                r = isNew;
            }
    };
    clock.install();
    DWORD start = clock.t;
    // Palette realization is asked for although the context has no palette, so each run also
    // covers that combination.
    TransRun(&ctx, code, 1);
    run.frames = clock.frames;
    run.elapsed = clock.t - start;
    run.longestSleep = clock.longestSleep;
    // Skipped when a frame has already failed, so that the earlier message survives. Otherwise the
    // loops stop at the first wrong pixel, inside the area or in the margin.
    for (int y = 0; y < dh && run.firstMismatch.empty(); y++)
        for (int x = 0; x < dw; x++) {
            uint32_t want = inArea(x, y) ? NewPixel(x - ox, y - oy) : OldPixel(x, y);
            if (dest.at(x, y) != want) {
                run.firstMismatch = "final pixel " + std::to_string(x) + "," + std::to_string(y) +
                                    (inArea(x, y) ? " (inside)" : " (outside)");
                run.monotonic = run.monotonic && true;
                break;
            }
        }
    return run;
}

// All page codes, the cut (100) included, plus two build codes that must stay within their area,
// unlike page codes 116 and 124, which take the whole show.
std::vector<WORD> AllEffects() {
    std::vector<WORD> codes;
    for (WORD c = 100; c <= 128; c++)
        codes.push_back(c);
    codes.push_back(16); // build dissolves, clipped to their area
    codes.push_back(24);
    return codes;
}

struct Size {
    int w, h;
};

TEST(Transitions, EveryEffectEndsWithTheNewImageOverTheAreaOnly) {
    // Besides common screen sizes, 37 x 23 divides evenly into neither 8 nor 16 pixel cells, and 1
    // x 1 leaves an effect a single pixel to work with.
    const Size sizes[] = {{640, 480}, {1024, 768}, {1366, 768}, {1920, 1080}, {37, 23}, {1, 1}};
    for (WORD code : AllEffects()) {
        for (const Size& s : sizes) {
            Outcome r = Play(code, s.w, s.h, false);
            EXPECT_EQ(r.firstMismatch, "") << "code " << code << " on " << s.w << "x" << s.h;
        }
    }
}

TEST(Transitions, RevealedPixelsStayRevealedFromFrameToFrame) {
    const Size sizes[] = {{640, 480}, {37, 23}, {1, 1}};
    for (WORD code : AllEffects()) {
        if (!Revealing(code))
            continue;
        for (const Size& s : sizes) {
            Outcome r = Play(code, s.w, s.h, true);
            EXPECT_TRUE(r.monotonic)
                << "code " << code << " on " << s.w << "x" << s.h << ": " << r.firstMismatch;
            EXPECT_EQ(r.firstMismatch, "") << "code " << code;
        }
    }
}

TEST(Transitions, TheClockSetsFramesAndDuration) {
    for (WORD code : AllEffects()) {
        DWORD d = TransEffectDurationMs(code);
        Outcome r = Play(code, 640, 480, false);
        // A duration of 0 marks the cut: one frame is presented and no time is waited.
        if (d == 0) {
            EXPECT_EQ(r.frames, 1) << "code " << code;
            EXPECT_EQ(r.elapsed, 0u) << "code " << code;
            continue;
        }
        EXPECT_GE(d, 500u) << "code " << code;
        EXPECT_LE(d, 1500u) << "code " << code;
        // One frame per interval, fewer only when the effect has fewer steps.
        int expected = int(d / TRANS_FRAME_MS);
        // For a duration of 800 ms expected is 50, so 25 to 53 frames pass, and the elapsed time
        // may lie between 768 and 832 ms. The slack covers rounding to whole frames and the
        // closing frame.
        EXPECT_GE(r.frames, expected / 2) << "code " << code;
        EXPECT_LE(r.frames, expected + 3) << "code " << code;
        EXPECT_GE(r.elapsed + 2 * TRANS_FRAME_MS, d) << "code " << code;
        EXPECT_LE(r.elapsed, d + 2 * TRANS_FRAME_MS) << "code " << code;
    }
}

TEST(Transitions, FramesFollowTheRefreshOfTheShowWindowsMonitor) {
    // Three monitors: 60 a second, 75, and one that reports no rate.
    platform::user::headless::UseHeadlessMonitors(
        {{RECT{0, 0, 400, 300}, 60}, {RECT{400, 0, 800, 300}, 75}, {RECT{800, 0, 1200, 300}, 0}});
    // Each window is 300 wide and lies wholly on one 400-wide monitor. The frame is 1000 divided
    // by the rate, rounded down: 16 ms at 60, 13 ms at 75. A monitor without a rate gets the
    // 60-a-second frame.
    struct Case {
        int x;
        DWORD frameMs;
    } cases[] = {{10, 16}, {410, 13}, {810, 16}};
    const WORD code = 116; // a dissolve: more steps than frames
    DWORD d = TransEffectDurationMs(code);
    for (const Case& c : cases) {
        HWND w = CreateWindowExA(0, "Static", "", WS_POPUP | WS_VISIBLE, c.x, 10, 300, 200, nullptr,
                                 nullptr, nullptr, nullptr);
        ASSERT_NE(w, nullptr);
        // The window only selects the monitor. The effect still draws on Play's own surface, so
        // the pixel checks work as in the other tests.
        Outcome r = Play(code, 300, 200, false, 3, 2, w);
        DestroyWindow(w);
        EXPECT_EQ(r.firstMismatch, "") << "at " << c.x;
        // Drawing takes no virtual time, so a wait can last a whole frame. Equality proves that
        // one did and that none was longer.
        EXPECT_EQ(r.longestSleep, c.frameMs) << "at " << c.x;
        int expected = int(d / c.frameMs);
        EXPECT_GE(r.frames, expected - 2) << "at " << c.x;
        EXPECT_LE(r.frames, expected + 3) << "at " << c.x;
    }
    // Returns to the default headless screen, so that later tests do not run on the three
    // monitors.
    platform::user::headless::UseHeadlessScreen();
}

TEST(Transitions, CutCodesCopyAtOnce) {
    // Besides codes within the two numberings, the list takes values from the gap between them
    // (99), just past the end (129) and the largest WORD (65535). Each must fall back to a plain
    // copy in one frame.
    for (WORD code : {0, 1, 20, 21, 22, 25, 32, 99, 100, 129, 300, 65535}) {
        Outcome r = Play(WORD(code), 64, 40, false);
        EXPECT_EQ(r.firstMismatch, "") << "code " << code;
        EXPECT_EQ(r.frames, 1) << "code " << code;
        EXPECT_EQ(TransCanonicalCode(WORD(code)), 100) << code;
    }
    EXPECT_EQ(TransCanonicalCode(2), 101);
    EXPECT_EQ(TransCanonicalCode(4), 112);
    EXPECT_EQ(TransCanonicalCode(19), 123);
    EXPECT_EQ(TransCanonicalCode(23), 105);
    EXPECT_EQ(TransCanonicalCode(24), 124);
}

TEST(Transitions, StopBitSetBeforehandDrawsNothing) {
    Surface dest(50, 30), src(50, 30);
    for (int y = 0; y < 30; y++)
        for (int x = 0; x < 50; x++) {
            dest.set(x, y, OldPixel(x, y));
            src.set(x, y, NewPixel(x, y));
        }
    uint32_t flags = TRANS_STOP_BIT;
    TransContext ctx;
    ctx.right = 50;
    ctx.bottom = 30;
    ctx.sourceDC = src.dc();
    ctx.destDC = dest.dc();
    ctx.showWidth = 50;
    ctx.showHeight = 30;
    ctx.runFlags = &flags;
    FakeClock clock;
    clock.install();
    // All five runs share one destination and one clock, so a pixel drawn or a wait added by any
    // of them carries over to the later checks.
    for (WORD code : {103, 104, 116, 119, 125}) {
        TransRun(&ctx, code, 0);
        std::vector<uint32_t> now = dest.copy();
        for (int y = 0; y < 30; y++)
            for (int x = 0; x < 50; x++)
                ASSERT_EQ(now[size_t(y) * 50 + x], OldPixel(x, y)) << "code " << code;
    }
    // The clock began at 1000, so this bounds the waiting of all five runs together to 32 ms.
    EXPECT_LE(clock.t - 1000, 2 * TRANS_FRAME_MS);
}

TEST(Transitions, StopBitBetweenFramesEndsTheEffectEarly) {
    for (WORD code : {101, 116, 120}) {
        Surface dest(200, 100), src(200, 100);
        for (int y = 0; y < 100; y++)
            for (int x = 0; x < 200; x++) {
                dest.set(x, y, OldPixel(x, y));
                src.set(x, y, NewPixel(x, y));
            }
        uint32_t flags = 0;
        TransContext ctx;
        ctx.right = 200;
        ctx.bottom = 100;
        ctx.sourceDC = src.dc();
        ctx.destDC = dest.dc();
        ctx.showWidth = 200;
        ctx.showHeight = 100;
        ctx.runFlags = &flags;
        FakeClock clock;
        // Sets the bit from inside the third present, that is between two frames, as a user's key
        // press might during a show.
        clock.onFrame = [&] {
            if (clock.frames == 3)
                flags |= TRANS_STOP_BIT;
        };
        clock.install();
        TransRun(&ctx, code, 0);
        EXPECT_EQ(clock.frames, 4) << "code " << code; // three paced frames and the last
        if (code == 120)
            continue; // a push shows the new page shifted until its end
        int fresh = 0;
        for (int y = 0; y < 100; y++)
            for (int x = 0; x < 200; x++)
                fresh += dest.at(x, y) == NewPixel(x, y);
        // Something was revealed, but less than half. At 16 ms a frame even the shortest effect,
        // 500 ms, has about 31 frames, so three or four of them uncover only a small part.
        EXPECT_GT(fresh, 0) << "code " << code;
        EXPECT_LT(fresh, 200 * 100 / 2) << "code " << code;
    }
}

// After the first frame of a dissolve, every cell is wholly old or wholly
// new; the cell is 16 pixels above 640 wide when both sides are multiples
// of 16, else 8.
int DissolveCell(int w, int h) {
    Surface dest(w, h), src(w, h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            dest.set(x, y, OldPixel(x, y));
            src.set(x, y, NewPixel(x, y));
        }
    TransContext ctx;
    ctx.right = w;
    ctx.bottom = h;
    ctx.sourceDC = src.dc();
    ctx.destDC = dest.dc();
    ctx.showWidth = w;
    ctx.showHeight = h;
    std::vector<uint32_t> first;
    FakeClock clock;
    // Copies the destination at the first frame only. The effect then runs on to its end, but the
    // cells are judged from this copy, while old and new ones are still mixed.
    clock.onFrame = [&] {
        if (clock.frames == 1)
            first = dest.copy();
    };
    clock.install();
    TransRun(&ctx, 116, 0);
    // The top-left pixel of a cell decides whether the cell counts as new, and every other pixel
    // must agree. Cells at the right and bottom edges are cut short: at 1366 wide the last 8-pixel
    // column has only 6 pixels.
    auto uniform = [&](int cell) {
        for (int by = 0; by < h; by += cell)
            for (int bx = 0; bx < w; bx += cell) {
                bool isNew = first[size_t(by) * w + bx] == NewPixel(bx, by);
                for (int y = by; y < std::min(by + cell, h); y++)
                    for (int x = bx; x < std::min(bx + cell, w); x++)
                        if ((first[size_t(y) * w + x] == NewPixel(x, y)) != isNew)
                            return false;
            }
        return true;
    };
    // The larger size is tried first, because an image made of whole 16-pixel cells also passes as
    // 8-pixel cells. A result of 0 means that neither grid fits.
    if (uniform(16))
        return 16;
    return uniform(8) ? 8 : 0;
}

TEST(Transitions, DissolveCellSizeFollowsTheArea) {
    // 640 x 480 below divides evenly by 16 but is not above 640 wide, so it keeps the small cell,
    // while 800 x 608 meets both conditions.
    EXPECT_EQ(DissolveCell(1024, 768), 16);
    EXPECT_EQ(DissolveCell(800, 608), 16);
    EXPECT_EQ(DissolveCell(800, 600), 8); // 600 is not a multiple of 16
    EXPECT_EQ(DissolveCell(640, 480), 8);
    EXPECT_EQ(DissolveCell(1366, 768), 8); // 1366 is not a multiple of 16
}

TEST(Transitions, RandomSourceHasFifteenBitsAndRepeatsFromItsSeed) {
    TransSrand(0);
    // The values the Microsoft C runtime's rand gives after srand(0). A change of generator would
    // alter every dissolve's pattern and fail here.
    const int first[] = {38, 7719, 21238, 2437, 8855, 11797, 8365, 32285};
    for (int v : first)
        EXPECT_EQ(TransRand(), v);
    TransSrand(12345);
    std::vector<int> a;
    for (int i = 0; i < 100000; i++) {
        int v = TransRand();
        ASSERT_GE(v, 0);
        ASSERT_LT(v, 32768);
        if (i < 10)
            a.push_back(v);
    }
    // Seeding again must restart the sequence from its beginning, even after 100000 values have
    // been drawn.
    TransSrand(12345);
    for (int v : a)
        EXPECT_EQ(TransRand(), v);
}

TEST(Transitions, SizeLevelFallsWithTheArea) {
    struct Case {
        int w, h;
        int noSize;
        // The expected level is 22 less the index of the first table entry not below the area:
        // index 0 gives 22, index 18 gives 4. An area past the last entry gives 0.
        WORD level;
    } cases[] = {
        {32, 32, 0, 22},    // 1 KB-units: first entry
        {64, 64, 0, 21},    // 4
        {640, 480, 0, 4},   // 300: first entry >= it is 320, index 18
        {1920, 1080, 0, 0}, // beyond the table
        {640, 480, 1, 0},   // size pacing off
    };
    for (const Case& c : cases) {
        TransContext probe;
        probe.noSizePacing = c.noSize;
        Surface s(1, 1);
        probe.sourceDC = probe.destDC = s.dc();
        probe.right = c.w;
        probe.bottom = c.h;
        // With the stop bit set the effect does not blit, so a 1 x 1 surface is enough for an area
        // of any size. TransRun must still set the level, which is all this test reads.
        uint32_t stop = TRANS_STOP_BIT;
        probe.runFlags = &stop;
        TransRun(&probe, 101, 0);
        EXPECT_EQ(TransGetSizeLevel(), c.level) << c.w << "x" << c.h;
    }
}

// A display that keeps a copy of the screen each time a frame is presented.
class RecordingDisplay : public platform::user::Display {
public:
    RecordingDisplay(int w, int h) : m_screen(std::make_shared<Screen>(w, h)) {}
    SIZE screenSize() const override { return SIZE{m_screen->width(), m_screen->height()}; }
    std::shared_ptr<platform::gdi::PixelSurface> screen() override { return m_screen; }
    bool isHeadless() const override { return true; }
    void poll() override {}
    void wait(int) override {}
    void present(const platform::gdi::RectRegion&) override {
        // Copies the whole screen whatever region was reported as changed, so each recorded frame
        // is complete and can be compared by itself.
        frames.emplace_back(m_screen->m_px.begin(), m_screen->m_px.end());
    }
    std::vector<std::vector<uint32_t>> frames;

private:
    struct Screen : platform::gdi::PixelSurface {
        Screen(int w, int h) : m_w(w), m_h(h), m_px(size_t(w) * h, 0) {}
        uint32_t* pixels() override { return m_px.data(); }
        int width() const override { return m_w; }
        int height() const override { return m_h; }
        // Rows follow each other without a gap, so a recorded frame is indexed as y * w + x.
        int stridePixels() const override { return m_w; }
        int m_w, m_h;
        std::vector<uint32_t> m_px;
    };
    std::shared_ptr<Screen> m_screen;
};

// Without a present of its own the clock puts every frame on the display
// while the effect runs: nothing else would until the effect is over.
TEST(Transitions, EveryFrameReachesTheDisplayDuringTheEffect) {
    const int w = 96, h = 64;
    auto owned = std::make_unique<RecordingDisplay>(w, h);
    // Ownership moves to the platform on the next line. This plain pointer keeps the recorded
    // frames within reach and is valid only while the display stays installed.
    RecordingDisplay* display = owned.get();
    platform::user::SetCurrentDisplay(std::move(owned));
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "TransPresentTest";
    RegisterClassA(&wc);
    HWND hwnd = CreateWindowExA(0, "TransPresentTest", "", WS_POPUP | WS_VISIBLE, 0, 0, w, h,
                                nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(hwnd, nullptr);
    HDC dest = GetDC(hwnd);
    PatBlt(dest, 0, 0, w, h, BLACKNESS);
    PlatPresentNow();
    Surface src(w, h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            src.set(x, y, NewPixel(x, y));
    DWORD now = 0;
    // The present member is left null, which is the case under test: the clock must fall back to
    // putting each frame on the screen itself. Time is the local variable now, moved on only by
    // the sleep function.
    TransClock clock{[](void* c) { return *static_cast<DWORD*>(c); },
                     [](void* c, DWORD ms) { *static_cast<DWORD*>(c) += ms; }, nullptr, &now};
    TransSetClock(&clock);
    // Drops the black screen presented during setup, so that the list holds the effect's frames
    // alone.
    display->frames.clear();
    TransContext ctx;
    ctx.right = w;
    ctx.bottom = h;
    ctx.sourceDC = src.dc();
    ctx.destDC = dest;
    ctx.showWindow = hwnd;
    ctx.showWidth = w;
    ctx.showHeight = h;
    TransRun(&ctx, 103, 0); // wipe to the right
    // Comes before the assertions because a failed ASSERT leaves the function at once, and the
    // clock would then still refer to the local now.
    TransSetClock(nullptr);

    ASSERT_EQ(int(display->frames.size()), TransLastFrameCount());
    std::set<std::vector<uint32_t>> distinct(display->frames.begin(), display->frames.end());
    // One repeated picture is tolerated; any more would mean that frames were presented without
    // visible progress.
    EXPECT_GE(int(distinct.size()), TransLastFrameCount() - 1);
    EXPECT_GE(int(distinct.size()), int(TransEffectDurationMs(103) / TRANS_FRAME_MS) / 2);
    // The last frame is the new image; one halfway is part old, part new.
    std::vector<uint32_t> want = src.copy();
    std::vector<uint32_t> last = display->frames.back();
    for (uint32_t& p : last)
        p &= 0xFFFFFF;
    EXPECT_EQ(last, want);
    const std::vector<uint32_t>& mid = display->frames[display->frames.size() / 2];
    // A wipe to the right has uncovered the first column by the middle frame, while the last
    // column still shows the black painted at the start.
    EXPECT_EQ(mid[size_t(h / 2) * w + 0] & 0xFFFFFF, NewPixel(0, h / 2));
    EXPECT_EQ(mid[size_t(h / 2) * w + w - 1] & 0xFFFFFF, 0u);
    ReleaseDC(hwnd, dest);
    DestroyWindow(hwnd);
}


TEST(FlyIns, StepTableAndScreenScale) {
    // 800 x 600 takes the table as it stands; 640 x 480 scales by 0.64 less one.
    const struct {
        // On 1920 x 1080 the scale is 2073600 / 480000 = 4.32, so a table step of 12 becomes 51.84
        // and is cut to 51. On 640 x 480 it becomes 7.68, less one, cut to 6; a table step of 1
        // would fall below zero there and is held at 1.
        long long area;
        int sw, sh, step;
    } rows[] = {
        {100, 800, 600, 1},          {4 << 10, 800, 600, 1},     {5 << 10, 800, 600, 5},
        {200 << 10, 800, 600, 12},   {257LL * 1024, 800, 600, 14}, {300LL << 10, 800, 600, 14},
        {200 << 10, 640, 480, 6},    {4 << 10, 640, 480, 1},     {200 << 10, 1920, 1080, 51},
    };
    for (const auto& r : rows)
        EXPECT_EQ(TransFlyStep(r.area, false, r.sw, r.sh), r.step) << r.area << " " << r.sw;
    // Vertical steps on a landscape screen: a real ratio, never a zero divisor.
    EXPECT_EQ(TransFlyStep(200 << 10, true, 800, 600), 16 - 0); // 12 / 0.75, then scale 1
    EXPECT_GE(TransFlyStep(200 << 10, true, 1920, 1080), 1);
    // A screen of no size must still give a step of 1, so that a flight can advance.
    EXPECT_EQ(TransFlyStep(200 << 10, true, 0, 0), 1);
}

TEST(FlyIns, EveryFlightEndsExactlyInPlaceWithoutATrail) {
    const int sw = 160, sh = 120;
    // One object in the middle, and two flush with opposite corners of the screen, where a flight
    // begins or ends against the edge.
    const RECT areas[] = {{30, 40, 70, 65}, {0, 0, 20, 10}, {140, 100, 160, 120}};
    for (WORD code = TRANS_FLY_FIRST; code <= TRANS_FLY_LAST; ++code)
        for (const RECT& a : areas) {
            SCOPED_TRACE(testing::Message() << "code " << code << " at " << a.left << "," << a.top);
            TransFlyPlan plan = TransFlyPlanFor(a, code, sw, sh);
            ASSERT_FALSE(plan.frames.empty());
            // A frame gives the position of the work image, not of the object; adding the plan's
            // offset gives the object's corner. The last frame must land exactly, even when the
            // distance is not a whole number of steps.
            POINT end = plan.frames.back();
            EXPECT_EQ(end.x + plan.offset.x, a.left);
            EXPECT_EQ(end.y + plan.offset.y, a.top);
            // Each frame moves at most one step, so the work image covers
            // the object's previous place.
            for (size_t i = 1; i < plan.frames.size(); ++i) {
                EXPECT_LE(std::abs(plan.frames[i].x - plan.frames[i - 1].x), plan.s);
                EXPECT_LE(std::abs(plan.frames[i].y - plan.frames[i - 1].y), plan.v);
            }

            // Drawn: background everywhere but the object, the object exact.
            Surface dest(sw, sh), background(sw, sh), image(a.right - a.left, a.bottom - a.top),
                mask(a.right - a.left, a.bottom - a.top);
            for (int y = 0; y < sh; ++y)
                for (int x = 0; x < sw; ++x) {
                    background.set(x, y, OldPixel(x, y));
                    dest.set(x, y, OldPixel(x, y));
                }
            for (int y = 0; y < image.h(); ++y)
                for (int x = 0; x < image.w(); ++x) {
                    // Image and mask agree pixel by pixel: on the object the mask is black, in a
                    // hole the mask is white and the image black. ANDing with the mask and then
                    // ORing the image therefore keeps the background in the holes.
                    bool inside = (x + y) % 5 != 0; // a shape with holes
                    image.set(x, y, inside ? NewPixel(x, y) : 0);
                    mask.set(x, y, inside ? 0 : 0xFFFFFF);
                }
            TransContext ctx;
            ctx.left = a.left;
            ctx.top = a.top;
            ctx.right = a.right;
            ctx.bottom = a.bottom;
            // For a fly-in the source DC holds the background without the object, not the new
            // image as in TransRun. It is what must reappear where the object has passed.
            ctx.sourceDC = background.dc();
            ctx.destDC = dest.dc();
            ctx.showWidth = sw;
            ctx.showHeight = sh;
            FakeClock clock;
            clock.install();
            DWORD start = clock.t;
            TransFly(&ctx, image.dc(), mask.dc(), code);
            EXPECT_EQ(clock.frames, int(plan.frames.size()));
            // Only the gaps between frames are required to be waited out, so n frames need at
            // least n - 1 intervals.
            EXPECT_GE(clock.t - start, DWORD(clock.frames - 1) * TRANS_FRAME_MS);
            // Counting the wrong pixels gives one failure for a flight instead of up to 19200, one
            // for each pixel of the 160 x 120 screen.
            int wrong = 0;
            for (int y = 0; y < sh; ++y)
                for (int x = 0; x < sw; ++x) {
                    int ix = x - a.left, iy = y - a.top;
                    bool onObject = ix >= 0 && iy >= 0 && ix < image.w() && iy < image.h() &&
                                    (ix + iy) % 5 != 0;
                    uint32_t want = onObject ? NewPixel(ix, iy) : OldPixel(x, y);
                    wrong += dest.at(x, y) != want;
                }
            EXPECT_EQ(wrong, 0);
        }
}

TEST(FlyIns, StopBitEndsTheFlightAtTheFrameItIsSeen) {
    Surface dest(100, 80), src(100, 80), image(10, 10), mask(10, 10);
    uint32_t flags = 0;
    TransContext ctx;
    ctx.left = 40, ctx.top = 30, ctx.right = 50, ctx.bottom = 40;
    ctx.sourceDC = src.dc();
    ctx.destDC = dest.dc();
    ctx.showWidth = 100;
    ctx.showHeight = 80;
    ctx.runFlags = &flags;
    FakeClock clock;
    clock.install();
    clock.onFrame = [&] {
        if (clock.frames == 3)
            flags |= TRANS_STOP_BIT;
    };
    // Code 25 is a cut to TransRun, as CutCodesCopyAtOnce expects, but a flight to TransFly.
    TransFly(&ctx, image.dc(), mask.dc(), 25);
    // No closing frame follows the stop here, unlike TransRun, which presents one more and reaches
    // 4 in the same situation.
    EXPECT_EQ(clock.frames, 3);
    // Shows that the flight was really cut short: left alone, its plan has more than three frames.
    EXPECT_GT(TransFlyPlanFor({40, 30, 50, 40}, 25, 100, 80).frames.size(), 3u);
}

} // namespace
