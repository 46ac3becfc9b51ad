// Turned text on a page, drawn as the player draws pages (page coordinates
// grow upward): its letters run along its turned lines, so the block drawn
// turned is the upright block turned about the same centre.
#include "presentation/presentation_test_support.h"

#include "presentation/page_drawing.h"

#include "objects/classes/object_classes.h"
#include "objects/core/selection_tracking.h"
#include "text/objects/text_objects.h"

#include "platform/testkit/png_snapshot.h"

#include <cmath>
#include <optional>

namespace {

using namespace prstest;

class TurnedText : public PresentationTest {
protected:
    void SetUp() override {
        PresentationTest::SetUp();
        m_doc = create();
        ASSERT_NE(m_doc, nullptr);
        m_page = PrsPageNthPage(PrsGetPageList(m_doc, 0), 1);
        ASSERT_NE(m_page, nullptr);
    }
    // The page drawn whole onto a white bitmap of the screen's format.
    std::optional<testkit::Image> drawPage(int w, int h) {
        const GRRect& p = m_doc->geometry.print.pageRect;
        HDC screen = GetDC(nullptr);
        HDC dc = CreateCompatibleDC(screen);
        HBITMAP bitmap = CreateCompatibleBitmap(screen, w, h);
        ReleaseDC(nullptr, screen);
        HGDIOBJ old = SelectObject(dc, bitmap);
        RECT all{0, 0, w, h};
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        SetMapMode(dc, MM_ANISOTROPIC);
        SetWindowOrgEx(dc, p.left, p.top, nullptr);
        SetWindowExtEx(dc, p.right - p.left, p.bottom - p.top, nullptr);
        SetViewportOrgEx(dc, 0, 0, nullptr);
        SetViewportExtEx(dc, w, h, nullptr);
        PrsPageDraw(m_page, dc, 0, 1);
        SetMapMode(dc, MM_TEXT);
        SetWindowOrgEx(dc, 0, 0, nullptr);
        std::optional<testkit::Image> shot = testkit::snapshotDC(dc);
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
        return shot;
    }
    // A page point in pixels of drawPage(w, h).
    std::pair<double, double> pixelOf(GRPoint pt, int w, int h) const {
        const GRRect& p = m_doc->geometry.print.pageRect;
        return {double(pt.x - p.left) * w / (p.right - p.left),
                double(pt.y - p.top) * h / (p.bottom - p.top)};
    }
    PrsDoc* m_doc = nullptr;
    PrsPage* m_page = nullptr;
};

bool inked(uint32_t p) {
    return (p & 0xFFFFFF) != 0xFFFFFF;
}

// The share of `from`'s ink that, turned by `angle` (counter-clockwise on
// the screen) about (cx, cy), lands within two pixels of `to`'s ink.
double turnedShare(const testkit::Image& from, const testkit::Image& to, double cx, double cy,
                   double angle, long* inkCount) {
    const double c = std::cos(angle), s = std::sin(angle);
    long ink = 0, met = 0;
    for (int y = 0; y < from.height; ++y)
        for (int x = 0; x < from.width; ++x) {
            if (!inked(from.at(x, y)))
                continue;
            ++ink;
            const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
            const int tx = int(std::floor(cx + dx * c + dy * s));
            const int ty = int(std::floor(cy - dx * s + dy * c));
            bool near = false;
            for (int ny = ty - 2; ny <= ty + 2 && !near; ++ny)
                for (int nx = tx - 2; nx <= tx + 2 && !near; ++nx)
                    near = nx >= 0 && ny >= 0 && nx < to.width && ny < to.height &&
                           inked(to.at(nx, ny));
            met += near;
        }
    *inkCount = ink;
    return ink ? double(met) / double(ink) : 0;
}

TEST_F(TurnedText, LettersRunAlongTheTurnedLines) {
    GRRect r{1000, 6000, 9000, 2000};
    GRObject* text = TBCreate(m_page->objects, &r, nullptr);
    ASSERT_NE(text, nullptr);
    if (GRObjectIndex(text) == 0)
        GRInsertObject(m_page->objects, text);
    const std::u16string words = u"MMMMMMMMMMMM<=MMMMMMMMMMMM<=MMMMMMMMMMMM";
    TBReplaceText(m_page->objects, text, words.c_str(), uint32_t(words.size()));
    WORD colourId = 350;
    int32_t black = 0x4000000; // a direct RGB
    GRSetAttrs(text, 1, 0, &colourId, &black);
    const int w = 400, h = 300;
    std::optional<testkit::Image> upright = drawPage(w, h);
    ASSERT_TRUE(upright.has_value());

    const GRPoint centre{3000, 5000};
    const double turn = 30 * 3.14159265358979 / 180;
    GRRotate(text, centre, turn);
    std::optional<testkit::Image> turned = drawPage(w, h);
    ASSERT_TRUE(turned.has_value());

    auto [cx, cy] = pixelOf(centre, w, h);
    long uprightInk = 0, turnedInk = 0;
    const double forward = turnedShare(*upright, *turned, cx, cy, turn, &uprightInk);
    const double back = turnedShare(*turned, *upright, cx, cy, -turn, &turnedInk);
    ASSERT_GT(uprightInk, 500) << "three lines of M's are drawn";
    EXPECT_NEAR(double(turnedInk), double(uprightInk), uprightInk * 0.2);
    EXPECT_GT(forward, 0.9);
    EXPECT_GT(back, 0.9);
}

} // namespace
