// Painting laid-out text with a real face into a memory DC: text lies in
// the lines' rectangles, the frame is cleared with its background and
// nothing outside the frame is touched; later paints redraw only what
// changed.
#include "layout_test_support.h"
#include "platform/gdi/canvas_fixture.h"
#include "text_frames.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using layouttest::Engine;

// Real text is painted into a small bitmap, and the pixels are read back to check the layout. The
// fixture turns the canvas upside down into page units that grow upward, and its helpers turn line
// and frame rectangles back into top-down device pixels. A test makes a text with MakeStyled, runs
// Paint, which lays out before it draws, and then counts dark or changed pixels. The last test
// paints the same text by two erase routes, with gBeneath as the page its erase callback copies
// from.
constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr COLORREF kGrey = RGB(128, 128, 128);

// The port holds the canvas's DC and the bullet port draws into it, so the canvas has to outlive
// both uses; TearDown takes them apart in that order.
class LayoutPaint : public Engine {
protected:
    void SetUp() override {
        Engine::SetUp();
        canvas = std::make_unique<gditest::Canvas>(kWidth, kHeight, kGrey);
        // Page units: one per pixel, y growing upward from the bottom row.
        HDC c = canvas->dc();
        // The extents below are ignored in a fixed mapping mode, so the anisotropic mode comes
        // first. With a viewport extent of -1 and the origin at 240, page y 220 lands on device
        // row 20.
        SetMapMode(c, MM_ANISOTROPIC);
        SetWindowExtEx(c, 1, 1, nullptr);
        SetViewportExtEx(c, 1, -1, nullptr);
        SetViewportOrgEx(c, 0, kHeight, nullptr);
        TEPortRelease(&port);
        port.primaryDC = c;
        // With the fixed metrics of the base fixture gone, widths and heights come from the
        // selected font.
        port.fixed = nullptr;
        bullets = std::make_unique<layouttest::BulletPort>(
            port, heap, c, reinterpret_cast<const uint32_t*>(layouttest::kPalette), 16);
        ASSERT_NE(bullets->get(), nullptr);
    }
    void TearDown() override {
        // The off-screen surface is freed through the environment's platform, so this must run
        // before Engine::TearDown destroys the environment.
        if (env && env->offscreen) {
            TEOffscreenFree(*env->platform, env->offscreen);
            env->offscreen = nullptr;
        }
        // The bullet port draws into the canvas's DC and clears port.graphics when it goes, so it
        // is destroyed while both still exist.
        bullets.reset();
        TEPortRelease(&port);
        // The base fixture's own DC goes back into the port before the canvas is deleted, since
        // Engine::TearDown releases the port once more.
        port.primaryDC = dc;
        canvas.reset();
        Engine::TearDown();
    }

    TEText* MakeStyled(std::u16string_view text, int16_t width) {
        TEText* t = Make(text, width);
        SetStyle(t, kTEFontSize, 16);
        TEEntryScope scope(env);
        t->story->sheet.SetAttr(t->story->sheet.Default(),
                                reinterpret_cast<intptr_t>(u"DejaVu Sans"), kTEFontName);
        TETextSetBackColor(*t, kTEColorDirect | 0xFFFFFF);
        // Page y 220 is device row 20, so the frame's top left corner lies at pixel (20, 20).
        TETextSetAnchorPoint(*env, *t, POINT{20, kHeight - 20});
        return t;
    }

    void Paint(TEText* t) {
        TEEntryScope scope(env);
        TETextLayoutLines(*env, *t);
        TETextPaintLines(*env, *t, false);
    }

    // A line's rectangle in device pixels.
    static RECT DeviceRect(TEText* t, TELine* l) {
        // Page y grows upward, so a line's top is the larger number there; subtracting from
        // kHeight makes it the smaller one, as 220 becomes 20 and 200 becomes 40.
        TERect16 r = TEFrameLineToPage(t->frame, TELineRect(l));
        return RECT{r.left, kHeight - r.top, r.right, kHeight - r.bottom};
    }

    static RECT FrameRect(TEText* t) {
        const TERect16& r = t->frame.rect;
        return RECT{r.left, kHeight - r.top, r.right, kHeight - r.bottom};
    }

    // Each channel must be below 100, so the grey canvas (128), the white background and pure red
    // do not count, nor do the paler pixels at a glyph's edge.
    static bool Dark(uint32_t p) {
        return ((p >> 16) & 0xFF) < 100 && ((p >> 8) & 0xFF) < 100 && (p & 0xFF) < 100;
    }

    // The rectangle is cut to the canvas, and an empty or reversed one counts 0, so callers may
    // pass a rectangle that has shrunk to nothing.
    static long DarkIn(const testkit::Image& img, const RECT& r) {
        long n = 0;
        for (int y = std::max<LONG>(0, r.top); y < std::min<LONG>(kHeight, r.bottom); ++y)
            for (int x = std::max<LONG>(0, r.left); x < std::min<LONG>(kWidth, r.right); ++x)
                n += Dark(img.at(x, y));
        return n;
    }

    std::unique_ptr<gditest::Canvas> canvas;
    std::unique_ptr<layouttest::BulletPort> bullets;
};

TEST_F(LayoutPaint, TextLiesInItsLinesAndNothingOutsideTheFrame) {
    TEText* t =
        MakeStyled(u"The quick brown fox jumps over the lazy dog.\rSecond paragraph here.", 150);
    Paint(t);
    ASSERT_GE(TELineCount(*t), 3);
    RECT frame = FrameRect(t);
    EXPECT_EQ(frame.left, 20);
    EXPECT_EQ(frame.top, 20);
    // The left edge at 20 plus the frame width of 150.
    EXPECT_EQ(frame.right, 170);
    EXPECT_EQ(frame.bottom - frame.top, TETextHeight(*t));

    testkit::Image img = canvas->image();
    long outside = 0, inFrameNotText = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            uint32_t p = img.at(x, y);
            bool inFrame = x >= frame.left && x < frame.right && y >= frame.top && y < frame.bottom;
            // Each pixel falls into one of three groups: outside the frame it must still be the
            // canvas grey, inside but on no line's rows it must be white, and on a line's rows it
            // is left to the loop below.
            if (!inFrame) {
                outside += p != 0x808080;
                continue;
            }
            bool inLine = false;
            for (TELine* l = TELineFirst(*t); l; l = TELineNext(l)) {
                RECT r = DeviceRect(t, l);
                inLine |= y >= r.top && y < r.bottom;
            }
            if (!inLine)
                inFrameNotText += p != 0xFFFFFF;
        }
    }
    EXPECT_EQ(outside, 0) << "pixels changed outside the frame";
    EXPECT_EQ(inFrameNotText, 0) << "the frame's background between lines";
    for (TELine* l = TELineFirst(*t); l; l = TELineNext(l)) {
        RECT r = DeviceRect(t, l);
        EXPECT_GT(DarkIn(img, r), 20) << "text in line at " << r.top;
        // Nothing of the line's text lies right of its measured end.
        RECT after{r.right + 2, r.top, frame.right, r.bottom};
        // Two pixels are allowed for glyph edges; for a line that reaches the frame's edge the
        // rectangle is empty and the count is 0.
        EXPECT_EQ(DarkIn(img, after), 0);
    }
}

TEST_F(LayoutPaint, ARepaintRedrawsOnlyTheChangedLines) {
    TEText* t = MakeStyled(u"First line of text\rSecond line\rThird line", 200);
    Paint(t);
    ASSERT_EQ(TELineCount(*t), 3);
    // Scribble over the first line on screen; an edit in the third line must
    // repaint that one only.
    RECT first = DeviceRect(t, TELineFirst(*t));
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    {
        int saved = SaveDC(canvas->dc());
        // DeviceRect answers in device pixels, so the page mapping is switched off for the fill;
        // RestoreDC brings it back for the paint that follows.
        SetMapMode(canvas->dc(), MM_TEXT);
        SetViewportOrgEx(canvas->dc(), 0, 0, nullptr);
        FillRect(canvas->dc(), &first, red);
        RestoreDC(canvas->dc(), saved);
    }
    DeleteObject(red);
    TEEntryScope scope(env);
    TEStoryText& story = t->story->text;
    TERunInsertText(story, PosAt(t, IndexOf(t, story.end) - 1), u"XX", false);
    // One is the answer expected when the edit leaves the first two lines laid out and only the
    // third has to be done again.
    EXPECT_EQ(TETextLayoutLines(*env, *t), 1);
    TETextPaintLines(*env, *t, false);
    testkit::Image img = canvas->image();
    // Image pixels hold red in the high byte, unlike a COLORREF, so RGB(255, 0, 0) reads back as
    // 0xFF0000.
    EXPECT_EQ(img.at(first.left + 1, first.top + 1), 0xFF0000u) << "the first line was left alone";
    RECT third = DeviceRect(t, NthLine(t, 2));
    EXPECT_GT(DarkIn(img, third), 20);
}

TEST_F(LayoutPaint, InvertingASpanInvertsTheLinePartsBetweenItsEnds) {
    TEText* t = MakeStyled(u"aaaa bbbb cccc dddd eeee", 80);
    Paint(t);
    ASSERT_GE(TELineCount(*t), 2);
    testkit::Image before = canvas->image();
    TEEntryScope scope(env);
    // Position 2 lies in the first word and 12 in the third, with the frame narrow enough to wrap
    // the text.
    TESpanRedraw(*env, PosAt(t, 2), PosAt(t, 12));
    testkit::Image after = canvas->image();
    long changed = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            changed += before.at(x, y) != after.at(x, y);
    EXPECT_GT(changed, 0);
    // Twice restores the screen.
    TESpanRedraw(*env, PosAt(t, 2), PosAt(t, 12));
    // Comparing whole images also catches a pixel that only one of the two calls inverted.
    EXPECT_EQ(canvas->image(), before);
}

TEST_F(LayoutPaint, BulletsAndJustifiedLinesDrawWhereTheLayoutPutsThem) {
    TEText* t = MakeStyled(u"Bulleted and justified text that wraps over lines.\rNext", 160);
    SetStyle(t, kTEBulletString, reinterpret_cast<intptr_t>(u"\\5"));
    SetStyle(t, kTEBulletLead, 6);
    // Modes above 2 are not ragged in TELineLayout, so full lines are stretched or squeezed to the
    // right limit.
    SetStyle(t, kTEQuadmode, 4);
    SetStyle(t, kTEBindentStyle, 0); // continuation lines under the text
    Paint(t);
    ASSERT_GE(TELineCount(*t), 3);
    testkit::Image img = canvas->image();
    TELine* first = TELineFirst(*t);
    RECT line = DeviceRect(t, first);
    // The indent is the bullet's width plus the lead of 6, so more than 6 means that the bullet
    // has a width of its own.
    ASSERT_GT(first->bulletIndent, 6);
    // The bullet lies left of the text, the text starts at the line's x.
    RECT bullet{20, line.top, 20 + first->bulletIndent - 6, line.bottom};
    EXPECT_GT(DarkIn(img, bullet), 5);
    // The lead between bullet and text must be empty, less a pixel at each side. With an indent
    // and x of 16 the bullet is looked for in columns 20 to 29 and the gap in 31 to 34.
    RECT gap{20 + first->bulletIndent - 5, line.top, 20 + first->x - 1, line.bottom};
    EXPECT_EQ(DarkIn(img, gap), 0);
    // A justified (not last) line reaches the right edge of its room.
    TELine* second = TELineNext(first);
    RECT r = DeviceRect(t, second);
    // The left edge at 20 plus the frame width of 160.
    EXPECT_EQ(r.right, 180);
    RECT tail{r.right - 8, r.top, r.right, r.bottom};
    EXPECT_GT(DarkIn(img, tail), 0) << "the last glyph sits at the right edge";
    // The second paragraph's bullet is drawn too; the continuation line has none.
    TELine* next = NthLine(t, TELineCount(*t) - 1);
    ASSERT_TRUE(TELineStartsPara(next));
    RECT b2 = DeviceRect(t, next);
    EXPECT_GT(DarkIn(img, RECT{20, b2.top, 20 + next->bulletIndent - 6, b2.bottom}), 5);
    RECT b1 = DeviceRect(t, second);
    ASSERT_EQ(second->x, first->x);
    EXPECT_EQ(DarkIn(img, RECT{20, b1.top, 20 + second->x - 1, b1.bottom}), 0);
}

// The page a block is drawn over, for an erase that copies it back.
HDC gBeneath = nullptr;

// Erase callback that fills a rectangle of dc with what the page shows there. When dc is the page
// itself, the pixels are already in place and nothing is copied.
void CopyBeneath(HWND, HDC dc, const RECT* rect) {
    if (!gBeneath || dc == gBeneath)
        return;
    POINT a[2] = {{rect->left, rect->top}, {rect->right, rect->bottom}};
    POINT b[2] = {a[0], a[1]};
    // Both corners are converted while each DC still has its own mapping; the loop below resets
    // the mappings so that BitBlt can work in plain pixels.
    LPtoDP(gBeneath, a, 2);
    LPtoDP(dc, b, 2);
    int savedPage = SaveDC(gBeneath), savedDC = SaveDC(dc);
    for (HDC d : {gBeneath, dc}) {
        SetMapMode(d, MM_TEXT);
        SetWindowOrgEx(d, 0, 0, nullptr);
        SetViewportOrgEx(d, 0, 0, nullptr);
    }
    // A flipped y axis can swap the corners: rows 40 and 20 must give a top of 20 and a height of
    // 20, hence the minimum and the absolute difference.
    BitBlt(dc, std::min(b[0].x, b[1].x), std::min(b[0].y, b[1].y), std::abs(b[1].x - b[0].x),
           std::abs(b[1].y - b[0].y), gBeneath, std::min(a[0].x, a[1].x), std::min(a[0].y, a[1].y),
           SRCCOPY);
    RestoreDC(dc, savedDC);
    RestoreDC(gBeneath, savedPage);
}

// Lines drawn straight onto the page they would be copied back to give
// the pixels of the off-screen round trip, whatever state the page's DC
// is in, and leave that state as it was.
TEST_F(LayoutPaint, LinesDrawnInPlaceMatchTheOffscreenRoundTrip) {
    struct Case {
        const char* name;
        int16_t rotation;
        bool bullets;
        uint8_t emphasis;
    };
    const Case cases[] = {{"upright", 0, false, 0},
                          {"bold italic underlined", 0, false, 0x23},
                          {"turned, underlined and struck", 300, false, 0x12},
                          {"turned with bullets", 300, true, 0},
                          {"upright with bullets", 0, true, 0}};
    HDC c = canvas->dc();
    gBeneath = c;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Repaints the whole canvas, so each paint starts from the same ground, and blending
        // against a wrong ground shows up as a different pixel.
        auto stripes = [&] {
            // Each glyph blends over several grounds.
            HDC d = canvas->dc();
            int saved = SaveDC(d);
            SetMapMode(d, MM_TEXT);
            SetViewportOrgEx(d, 0, 0, nullptr);
            for (int x = 0; x < kWidth; x += 3) {
                HBRUSH b = CreateSolidBrush(RGB(x * 7 % 256, 255 - x % 256, x * 3 % 200));
                RECT r{x, 0, x + 3, kHeight};
                FillRect(d, &r, b);
                DeleteObject(b);
            }
            RestoreDC(d, saved);
        };
        stripes();
        const testkit::Image ground = canvas->image();
        auto paint = [&](bool inPlace) {
            // The stripes come before the clip is selected, or columns 60 to 74 would keep the
            // pixels of the paint before.
            stripes();
            // A clip with a gap through the text, and state a memory DC would not have.
            HRGN clip = CreateRectRgn(0, 0, kWidth, kHeight);
            HRGN gap = CreateRectRgn(60, 0, 75, kHeight);
            CombineRgn(clip, clip, gap, RGN_DIFF);
            // GDI copies the region, so clip stays ours to compare with later and to delete.
            SelectClipRgn(c, clip);
            SetROP2(c, R2_NOTXORPEN);
            SetBkMode(c, OPAQUE);
            SetBkColor(c, RGB(1, 2, 3));
            SetTextColor(c, RGB(4, 5, 6));
            SetTextCharacterExtra(c, 3);
            SetBrushOrgEx(c, 3, 5, nullptr);
            TEText* t = MakeStyled(u"In place or off screen, the same pixels.\rA second one.", 150);
            if (k.bullets)
                SetStyle(t, kTEBulletString, reinterpret_cast<intptr_t>(u"\\5"));
            SetStyle(t, kTEFontEmphasis, k.emphasis);
            {
                TEEntryScope scope(env);
                TETextSetRotation(*env, *t, k.rotation);
            }
            env->erase = CopyBeneath;
            env->eraseRestoresScreen = inPlace;
            Paint(t);
            env->erase = nullptr;
            env->eraseRestoresScreen = false;
            EXPECT_EQ(GetROP2(c), R2_NOTXORPEN);
            EXPECT_EQ(GetBkMode(c), OPAQUE);
            EXPECT_EQ(GetBkColor(c), RGB(1, 2, 3));
            EXPECT_EQ(GetTextColor(c), RGB(4, 5, 6));
            EXPECT_EQ(GetTextCharacterExtra(c), 3);
            POINT org{};
            // Setting the brush origin hands back the old one, so this call reads the value and
            // resets it at once.
            SetBrushOrgEx(c, 0, 0, &org);
            EXPECT_EQ(org.x, 3);
            EXPECT_EQ(org.y, 5);
            HRGN now = CreateRectRgn(0, 0, 0, 0);
            // GetClipRgn fills an existing region and answers 1 when the DC has a clip, 0 when it
            // has none.
            EXPECT_EQ(GetClipRgn(c, now), 1);
            EXPECT_TRUE(EqualRgn(now, clip));
            SelectClipRgn(c, nullptr);
            for (HGDIOBJ o : {HGDIOBJ(now), HGDIOBJ(clip), HGDIOBJ(gap)})
                DeleteObject(o);
            SetROP2(c, R2_COPYPEN);
            SetBkMode(c, OPAQUE);
            SetTextCharacterExtra(c, 0);
            TEDestroyText(t);
            return canvas->image();
        };
        testkit::Image offscreen = paint(false);
        testkit::Image inPlace = paint(true);
        EXPECT_EQ(inPlace, offscreen);
        long ink = 0, gapInk = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                // Ink is whatever differs from the bare stripes, since no single colour stands for
                // the background here.
                bool drawn = offscreen.at(x, y) != ground.at(x, y);
                ink += drawn;
                gapInk += drawn && x >= 60 && x < 75;
            }
        EXPECT_GT(ink, 200) << "the text was drawn";
        EXPECT_EQ(gapInk, 0) << "and kept out of the page's clip";
    }
    // After pages with a clip, a page without one is left without one.
    {
        SelectClipRgn(c, nullptr);
        TEText* t = MakeStyled(u"No clip on this page.", 150);
        env->erase = CopyBeneath;
        env->eraseRestoresScreen = true;
        Paint(t);
        env->erase = nullptr;
        env->eraseRestoresScreen = false;
        HRGN now = CreateRectRgn(0, 0, 0, 0);
        EXPECT_EQ(GetClipRgn(c, now), 0);
        DeleteObject(now);
        TEDestroyText(t);
    }
    // The canvas is about to be destroyed; without a page CopyBeneath returns at once.
    gBeneath = nullptr;
}

} // namespace
