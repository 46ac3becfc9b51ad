// Turned text on a page, drawn as the player draws pages (page coordinates
// grow upward): its letters run along its turned lines, so the block drawn
// turned is the upright block turned about the same centre.
#include "presentation/page_test_fixture.h"

#include "objects/classes/object_classes.h"
#include "objects/core/selection_tracking.h"
#include "text/objects/text_objects.h"

#include <cmath>

namespace {

using namespace prstest;

class TurnedText : public PageTest {
protected:
    // A page point in pixels of drawPage(w, h).
    std::pair<double, double> pixelOf(GRPoint pt, int w, int h) const {
        return {double(pt.x - pageRect.left) * w / (pageRect.right - pageRect.left),
                double(pt.y - pageRect.top) * h / (pageRect.bottom - pageRect.top)};
    }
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
    GRObject* text = TBCreate(page->objects, &r, nullptr);
    ASSERT_NE(text, nullptr);
    if (GRObjectIndex(text) == 0)
        GRInsertObject(page->objects, text);
    const std::u16string words = u"MMMMMMMMMMMM<=MMMMMMMMMMMM<=MMMMMMMMMMMM";
    TBReplaceText(page->objects, text, words.c_str(), uint32_t(words.size()));
    WORD colourId = 350;
    int32_t black = 0x4000000; // a direct RGB
    GRSetAttrs(text, 1, 0, &colourId, &black);
    const int w = 400, h = 300;
    const testkit::Image upright = drawPage(w, h, 1);

    const GRPoint centre{3000, 5000};
    const double turn = 30 * 3.14159265358979 / 180;
    GRRotate(text, centre, turn);
    const testkit::Image turned = drawPage(w, h, 1);

    auto [cx, cy] = pixelOf(centre, w, h);
    long uprightInk = 0, turnedInk = 0;
    const double forward = turnedShare(upright, turned, cx, cy, turn, &uprightInk);
    const double back = turnedShare(turned, upright, cx, cy, -turn, &turnedInk);
    ASSERT_GT(uprightInk, 500) << "three lines of M's are drawn";
    EXPECT_NEAR(double(turnedInk), double(uprightInk), uprightInk * 0.2);
    EXPECT_GT(forward, 0.9);
    EXPECT_GT(back, 0.9);
}

} // namespace
