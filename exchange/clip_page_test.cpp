// A page region as a bitmap: the mask and image pair of one object, and a
// cut from a page drawn at the show's size that matches that page's pixels.
#include "exchange/clip_page.h"

#include "presentation/page_drawing.h"
#include "presentation/page_test_fixture.h"

#include "objects/classes/object_classes.h"
#include "objects/core/object_core.h"
#include "objects/core/object_lists.h"

#include <map>

namespace {

constexpr WORD kRed = 17 + 5 * 36;  // the colour cube's pure red
constexpr WORD kBlue = 17 + 5;      // pure blue

struct Pixels {
    int w = 0, h = 0;
    std::vector<COLORREF> px;
    COLORREF at(int x, int y) const { return px[size_t(y * w + x)]; }
};

Pixels Read(HBITMAP b) {
    BITMAP bm{};
    GetObjectA(b, sizeof bm, &bm);
    Pixels p;
    p.w = bm.bmWidth;
    p.h = bm.bmHeight;
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, b);
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x)
            p.px.push_back(GetPixel(dc, x, y) & 0xFFFFFF);
    SelectObject(dc, old);
    DeleteDC(dc);
    return p;
}

class ClipPage : public prstest::PageTest {
protected:
    GRObject* shape(const GRRect& r, WORD fill, WORD line) {
        GRStyleBlock s{};
        s.flags = GR_DEFAULT_FLAG_WORD;
        s.line = {line, 2, 0, 0};
        s.fill = {fill, fill, 16};
        GRObject* o = GRShapeCreate(page->objects, &r, &s);
        if (o && GRObjectIndex(o) == 0)
            GRInsertObject(page->objects, o);
        return o;
    }
};

TEST_F(ClipPage, MaskAndImageOfAnObjectShowItAndNothingElse) {
    GRRect r = box(0.3, 0.3, 0.7, 0.7);
    GRObject* red = shape(r, kRed, kRed);
    shape(box(0.0, 0.0, 0.5, 0.5), kBlue, kBlue); // overlaps, not asked for
    ASSERT_NE(red, nullptr);
    // The object's own rectangle with a margin, at 80 x 60 pixels.
    GRRect area = box(0.2, 0.2, 0.8, 0.8);
    HBITMAP mask = ClipPageToBitmapPlain(page, red, &area, 80, 60, 1, 0, nullptr);
    HBITMAP image = ClipPageToBitmapPlain(page, red, &area, 80, 60, 0, 1, nullptr);
    ASSERT_NE(mask, nullptr);
    ASSERT_NE(image, nullptr);
    Pixels m = Read(mask), i = Read(image);
    ASSERT_EQ(m.w, 80);
    ASSERT_EQ(m.h, 60);
    // Centre: the object, black in the mask, red in the image.
    EXPECT_EQ(m.at(40, 30), RGB(0, 0, 0));
    EXPECT_EQ(i.at(40, 30), RGB(255, 0, 0));
    // Corners lie outside the object: white in the mask, black in the image.
    for (auto [x, y] : {std::pair{2, 2}, {77, 2}, {2, 57}, {77, 57}}) {
        EXPECT_EQ(m.at(x, y), RGB(255, 255, 255)) << x << "," << y;
        EXPECT_EQ(i.at(x, y), RGB(0, 0, 0)) << x << "," << y;
    }
    // Everywhere: the mask is black exactly where the image is not black,
    // and has no other colour (the object's red is blackened).
    int inside = 0;
    for (int y = 0; y < m.h; ++y)
        for (int x = 0; x < m.w; ++x) {
            COLORREF mp = m.at(x, y);
            ASSERT_TRUE(mp == RGB(0, 0, 0) || mp == RGB(255, 255, 255)) << x << "," << y;
            if (mp == RGB(0, 0, 0))
                ++inside;
            if (i.at(x, y) != RGB(0, 0, 0)) {
                EXPECT_EQ(mp, RGB(0, 0, 0)) << x << "," << y;
            }
        }
    EXPECT_GT(inside, 80 * 60 / 3);
    EXPECT_LT(inside, 80 * 60 * 2 / 3);
    DeleteObject(mask);
    DeleteObject(image);
    // The page's colours came back after the mask.
    HBITMAP again = ClipPageToBitmapPlain(page, red, &area, 80, 60, 0, 1, nullptr);
    EXPECT_EQ(Read(again).at(40, 30), RGB(255, 0, 0));
    DeleteObject(again);
}

TEST_F(ClipPage, ACutFromTheShowSizedPageMatchesThatPageAndOutsideAreasAreNotScaled) {
    GRObject* red = shape(box(0.25, 0.25, 0.6, 0.75), kRed, kBlue);
    ASSERT_NE(red, nullptr);
    // The page drawn into a 320 x 240 target placed at (10, 5).
    const RECT target{10, 5, 330, 245};
    const int tw = 320, th = 240;
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP full = CreateCompatibleBitmap(screen, tw, th);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, full);
    PatBlt(dc, 0, 0, tw, th, BLACKNESS);
    int saved = SaveDC(dc);
    SetMapMode(dc, MM_ANISOTROPIC);
    SetWindowOrgEx(dc, pageRect.left, pageRect.top, nullptr);
    SetWindowExtEx(dc, pageRect.right - pageRect.left, pageRect.bottom - pageRect.top, nullptr);
    SetViewportExtEx(dc, tw, th, nullptr);
    PrsPageDrawEx(page, red, dc, PRS_DRAW_FLAG19, 0, 1);
    GRRect area = box(0.2, 0.2, 0.65, 0.8);
    POINT c[2] = {{area.left, area.top}, {area.right, area.bottom}};
    LPtoDP(dc, c, 2);
    RestoreDC(dc, saved);
    SelectObject(dc, old);
    DeleteDC(dc);
    const int w = c[1].x - c[0].x, h = c[1].y - c[0].y;
    ASSERT_GT(w, 0);
    ASSERT_GT(h, 0);

    HBITMAP cut = ClipPageToBitmap(page, red, &area, w, h, 0, 1, nullptr, &pageRect, &target);
    ASSERT_NE(cut, nullptr);
    Pixels p = Read(cut), f = Read(full);
    ASSERT_EQ(p.w, w);
    ASSERT_EQ(p.h, h);
    int differ = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            differ += p.at(x, y) != f.at(c[0].x + x, c[0].y + y);
    EXPECT_EQ(differ, 0);
    DeleteObject(cut);
    DeleteObject(full);

    // A source rectangle that does not hold the area is ignored: the area
    // alone fills the w x h bitmap.
    GRRect small = box(0.4, 0.4, 0.5, 0.5);
    HBITMAP plain = ClipPageToBitmap(page, red, &area, 90, 120, 0, 1, nullptr, &small, &target);
    ASSERT_NE(plain, nullptr);
    Pixels q = Read(plain);
    EXPECT_EQ(q.w, 90);
    EXPECT_EQ(q.h, 120);
    EXPECT_EQ(q.at(45, 60), RGB(255, 0, 0));
    DeleteObject(plain);
}

TEST_F(ClipPage, RectangleInsideAndBadRequests) {
    GRRect outer{0, 100, 100, 0};
    struct Case {
        GRRect inner;
        int inside;
    } cases[] = {{{0, 100, 100, 0}, 1}, {{10, 90, 20, 10}, 1}, {{-1, 90, 20, 10}, 0},
                 {{10, 101, 20, 10}, 0}, {{20, 10, 10, 90}, 1}, {{10, 90, 120, 10}, 0}};
    for (const Case& k : cases)
        EXPECT_EQ(ClipRectInside(&outer, &k.inner), k.inside)
            << k.inner.left << " " << k.inner.top << " " << k.inner.right << " " << k.inner.bottom;
    EXPECT_EQ(ClipRectInside(nullptr, &outer), 0);
    EXPECT_EQ(ClipPageToBitmapPlain(nullptr, nullptr, &outer, 10, 10, 1, 0, nullptr), nullptr);
    EXPECT_EQ(ClipPageToBitmapPlain(page, nullptr, &outer, 0, 10, 1, 0, nullptr), nullptr);
}

} // namespace
