// Picture bullets: drawn through the port's bullet procedure (with the
// bitmap cache on true-colour screens), dropped and renumbered before a
// write, and merged behind the presentation's own when a file brings more.
#include "presentation/presentation_test_support.h"

#include "presentation/page_drawing.h"
#include "presentation/picture_bullets.h"
#include "presentation/presentation_writer.h"

#include "objects/classes/object_classes.h"
#include "objects/core/object_api.h"
#include "objects/core/port/marker_symbols.h"
#include "objects/core/selection_tracking.h"
#include "text/objects/text_objects.h"

#include "platform/testkit/reference_picture.h"

#include <optional>

namespace {

using namespace prstest;

constexpr uint32_t kDirectRGB = 0x4000000;

class PictureBullets : public PresentationTest {
protected:
    void SetUp() override {
        PresentationTest::SetUp();
        ClrSetDisplayClassOverride(0);
        m_doc = create();
        ASSERT_NE(m_doc, nullptr);
        m_page = PrsPageNthPage(PrsGetPageList(m_doc, 0), 1);
    }
    void TearDown() override {
        PresentationTest::TearDown();
        ClrSetDisplayClassOverride(-1);
    }
    // A solid square of a library colour, made a bullet.
    int addBullet(WORD colour) {
        GRRect r{0, 1000, 1000, 0};
        GRStyleBlock style{};
        style.line.colour = colour;
        style.line.style = 8; // no line
        style.fill.colour1 = style.fill.colour2 = colour;
        style.fill.type = PRS_FILL_SOLID;
        GRObject* o = GRShapeCreate(m_page->objects, &r, &style);
        EXPECT_NE(o, nullptr);
        int n = PicBulletAdd(m_doc, m_page, o);
        GRDeleteObject(o);
        return n;
    }
    GRObject* bulletObject(int n) {
        int k = 0;
        for (GRObject* o = GRBackObject(m_doc->bulletPage->objects); o; o = o->prev)
            if (o != m_doc->bulletPage->masterImage && k++ == n - PIC_BULLET_FIRST)
                return o;
        return nullptr;
    }
    GRObject* textWithBullet(PrsPage* page, int bullet) {
        GRRect r{1000, 6000, 9000, 2000};
        GRObject* o = TBCreate(page->objects, &r, nullptr);
        EXPECT_NE(o, nullptr);
        if (o && GRObjectIndex(o) == 0)
            GRInsertObject(page->objects, o);
        const std::u16string words = u"first point<=second point";
        TBReplaceText(page->objects, o, words.c_str(), uint32_t(words.size()));
        setBullet(o, bullet);
        return o;
    }
    static void setBullet(GRObject* o, int bullet) {
        WORD id = 320;
        int32_t v = bullet;
        GRSetAttrs(o, 1, 0, &id, &v);
    }
    static int bulletOf(GRObject* o) {
        WORD id = 320;
        int32_t v = 0;
        GRGetAttrs(o, 1, 0, &id, &v);
        return v;
    }
    // A white bitmap of the screen's format in a memory DC, pixels as units.
    struct Canvas {
        HDC dc = nullptr;
        HBITMAP bitmap = nullptr;
        HGDIOBJ old = nullptr;
        Canvas(int w, int h) {
            HDC screen = GetDC(nullptr);
            dc = CreateCompatibleDC(screen);
            bitmap = CreateCompatibleBitmap(screen, w, h);
            ReleaseDC(nullptr, screen);
            old = SelectObject(dc, bitmap);
            RECT all{0, 0, w, h};
            FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        }
        ~Canvas() {
            SelectObject(dc, old);
            DeleteObject(bitmap);
            DeleteDC(dc);
        }
    };
    // A page drawn whole onto a white canvas of w x h pixels.
    std::optional<testkit::Image> drawPage(PrsPage* page, int w, int h) {
        const GRRect& p = m_doc->geometry.print.pageRect;
        Canvas c(w, h);
        SetMapMode(c.dc, MM_ANISOTROPIC);
        SetWindowOrgEx(c.dc, p.left, p.top, nullptr);
        SetWindowExtEx(c.dc, p.right - p.left, p.bottom - p.top, nullptr);
        SetViewportOrgEx(c.dc, 0, 0, nullptr);
        SetViewportExtEx(c.dc, w, h, nullptr);
        PrsPageDraw(page, c.dc, 0, 1);
        SetMapMode(c.dc, MM_TEXT);
        SetWindowOrgEx(c.dc, 0, 0, nullptr);
        SetViewportOrgEx(c.dc, 0, 0, nullptr);
        return testkit::snapshotDC(c.dc);
    }
    PrsDoc* m_doc = nullptr;
    PrsPage* m_page = nullptr;
};

TEST_F(PictureBullets, DrawnCachedAndRefusedOutsideTheirRange) {
    const WORD red = 17 + 5 * 36, blue = 17 + 5;
    ASSERT_EQ(addBullet(red), 23);
    ASSERT_EQ(PicBulletLast(m_doc), 23);
    Canvas c(100, 100);
    for (int n : {0, 22, 24, 122, 123})
        EXPECT_EQ(PicBulletDraw(m_doc, c.dc, kDirectRGB, n, 40, 50, 50, 0, 0), 0) << n;
    auto shot = [&] { return testkit::snapshotDC(c.dc); };

    // Drawn centred on the point, 0.85 of the width across, and kept.
    ASSERT_EQ(PicBulletDraw(m_doc, c.dc, kDirectRGB, 23, 40, 50, 50, 0, 0), 1);
    std::optional<testkit::Image> first = shot();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->at(50, 50), 0xFF0000u);
    EXPECT_EQ(first->at(50 + 20, 50), 0xFFFFFFu) << "the bullet is 34 pixels across";
    EXPECT_EQ(PicBulletCachedBitmaps(m_doc), 1);

    // The cached picture is reused: a changed bullet still draws as kept...
    GRSetAttr(bulletObject(23), 9, blue);
    PicBulletDraw(m_doc, c.dc, kDirectRGB, 23, 40, 20, 20, 0, 0);
    EXPECT_EQ(shot()->at(20, 20), 0xFF0000u);
    EXPECT_EQ(PicBulletCachedBitmaps(m_doc), 1);
    // ...while a colour value without the direct bit draws it afresh.
    PicBulletDraw(m_doc, c.dc, 0, 23, 40, 80, 80, 0, 0);
    EXPECT_EQ(shot()->at(80, 80), 0x0000FFu);

    // A preview is the square bullet filling a bitmap of the reference DC's
    // kind (here a memory DC's, so one bit deep).
    EXPECT_EQ(PicBulletPreview(m_doc, 24, 20), nullptr);
    HBITMAP preview = PicBulletPreview(m_doc, 23, 20);
    ASSERT_NE(preview, nullptr);
    std::optional<testkit::Image> small = testkit::snapshot(preview);
    DeleteObject(preview);
    ASSERT_TRUE(small.has_value());
    EXPECT_EQ(small->width, 20);
    EXPECT_EQ(small->height, 20);
    for (auto [x, y] : {std::pair{10, 10}, {1, 1}, {18, 18}})
        EXPECT_NE(small->at(x, y), 0xFFFFFFu) << x << "," << y;
    EXPECT_EQ(PicBulletCachedBitmaps(m_doc), 1);

    // Rotated, the bullet page is left as it was.
    const int before = GRObjectIndex(GRFrontObject(m_doc->bulletPage->objects));
    EXPECT_EQ(PicBulletDraw(m_doc, c.dc, 0, 23, 40, 50, 80, 0.5, 0), 1);
    EXPECT_EQ(GRObjectIndex(GRFrontObject(m_doc->bulletPage->objects)), before);
    EXPECT_EQ(PicBulletCount(m_doc), 1);
}

// A text block whose paragraphs use picture bullets, drawn with its page:
// the port hands each bullet to the presentation.
TEST_F(PictureBullets, TextWithPictureBulletsMatchesItsReference) {
    const WORD red = 17 + 5 * 36, green = 17 + 4 * 6;
    ASSERT_EQ(addBullet(red), 23);
    ASSERT_EQ(addBullet(green), 24);
    GRObject* text = textWithBullet(m_page, 24);
    ASSERT_NE(text, nullptr);
    std::optional<testkit::Image> shot = drawPage(m_page, 200, 150);
    ASSERT_TRUE(shot.has_value());
    long greens = 0, reds = 0;
    for (uint32_t px : shot->pixels) {
        greens += px == 0x00CC00u;
        reds += px == 0xFF0000u;
    }
    EXPECT_GT(greens, 0) << "the paragraphs show bullet 24";
    EXPECT_EQ(reds, 0) << "bullet 23 is used nowhere";
    EXPECT_TRUE(testkit::matchesReference(*shot, __FILE__, "picture_bullets/text_bullets.png"));
}

// A bar-shaped bullet shows which way it is turned: drawn upright it lies
// across the point, turned a quarter it stands. Cached pictures stay
// upright, so a turned bullet never replaces or reuses one.
TEST_F(PictureBullets, TurnedBulletsAreDrawnTurned) {
    const WORD red = 17 + 5 * 36;
    GRRect r{0, 400, 2000, 0};
    GRStyleBlock style{};
    style.line.colour = red;
    style.line.style = 8;
    style.fill.colour1 = style.fill.colour2 = red;
    style.fill.type = PRS_FILL_SOLID;
    GRObject* bar = GRShapeCreate(m_page->objects, &r, &style);
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(PicBulletAdd(m_doc, m_page, bar), 23);
    GRDeleteObject(bar);
    const double quarter = 3.14159265358979 / 2;
    struct Case {
        const char* what;
        uint32_t colour;
        double rotation;
        bool standing;
    } cases[] = {
        {"upright, cached", kDirectRGB, 0, false},
        {"turned after the cached one", kDirectRGB, quarter, true},
        {"upright again from the cache", kDirectRGB, 0, false},
        {"turned, drawn afresh", 0, quarter, true},
        {"upright, drawn afresh", 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Canvas canvas(100, 100);
        ASSERT_EQ(PicBulletDraw(m_doc, canvas.dc, c.colour, 23, 40, 50, 50, c.rotation, 0), 1);
        std::optional<testkit::Image> shot = testkit::snapshotDC(canvas.dc);
        ASSERT_TRUE(shot.has_value());
        EXPECT_EQ(shot->at(50, 50), 0xFF0000u);
        const bool across = shot->at(35, 50) == 0xFF0000u && shot->at(65, 50) == 0xFF0000u;
        const bool up = shot->at(50, 35) == 0xFF0000u && shot->at(50, 65) == 0xFF0000u;
        EXPECT_EQ(up, c.standing);
        EXPECT_EQ(across, !c.standing);
    }
    EXPECT_EQ(PicBulletCachedBitmaps(m_doc), 1);
    EXPECT_EQ(PicBulletCount(m_doc), 1) << "the turned copies are gone";

    // A text turned a quarter draws its bullets standing; upright, lying.
    for (bool turned : {false, true}) {
        SCOPED_TRACE(turned ? "turned text" : "upright text");
        PrsPage* page = PrsNewPage(m_doc, "Turned");
        ASSERT_NE(page, nullptr);
        ASSERT_EQ(PrsAppendPage(m_doc, 0, page), 1);
        GRObject* text = textWithBullet(page, 23);
        ASSERT_NE(text, nullptr);
        if (turned)
            GRRotate(text, GRPoint{3000, 5000}, quarter);
        std::optional<testkit::Image> shot = drawPage(page, 400, 300);
        ASSERT_TRUE(shot.has_value());
        // The first bullet's red pixels, found from the top-left one.
        int first = -1;
        for (size_t i = 0; i < shot->pixels.size() && first < 0; ++i)
            if (shot->pixels[i] == 0xFF0000u)
                first = int(i);
        ASSERT_GE(first, 0) << "a bullet is drawn";
        int minX = shot->width, maxX = -1, minY = shot->height, maxY = -1;
        std::vector<bool> seen(shot->pixels.size());
        std::vector<int> todo{first};
        seen[size_t(first)] = true;
        while (!todo.empty()) {
            const int at = todo.back(), x = at % shot->width, y = at / shot->width;
            todo.pop_back();
            minX = std::min(minX, x), maxX = std::max(maxX, x);
            minY = std::min(minY, y), maxY = std::max(maxY, y);
            for (auto [nx, ny] : {std::pair{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}}) {
                const int n = ny * shot->width + nx;
                if (nx >= 0 && ny >= 0 && nx < shot->width && ny < shot->height && !seen[size_t(n)] &&
                    shot->pixels[size_t(n)] == 0xFF0000u) {
                    seen[size_t(n)] = true;
                    todo.push_back(n);
                }
            }
        }
        const int wide = maxX - minX + 1, tall = maxY - minY + 1;
        if (turned)
            EXPECT_GT(tall, 2 * wide);
        else
            EXPECT_GT(wide, 2 * tall);
    }
}

TEST_F(PictureBullets, UnusedBulletsGoBeforeAWriteAndTheRestAreRenumbered) {
    const WORD colours[] = {17 + 5 * 36, 17 + 4 * 6, 17 + 5};
    for (WORD c : colours)
        addBullet(c);
    ASSERT_EQ(PicBulletCount(m_doc), 3);
    GRObject* first = textWithBullet(m_page, 23);
    GRObject* third = textWithBullet(m_page, 25);
    GRObject* kept25 = bulletObject(25);
    ASSERT_EQ(PicBulletCollect(m_doc), 1);
    EXPECT_EQ(PicBulletCount(m_doc), 2);
    EXPECT_EQ(bulletOf(first), 23);
    EXPECT_EQ(bulletOf(third), 24);
    EXPECT_EQ(bulletObject(24), kept25);

    // Written and read back: the page and the numbers travel with the file.
    std::string file = path("bullets.prs");
    ASSERT_EQ(PrsSaveToFile(m_doc, file.c_str(), 0, 0), 0);
    int rc = -1;
    PrsDoc* back = loadFile(file, &rc, nullptr, true);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(PicBulletCount(back), 2);

    // No text left to use them: none remain.
    GRDeleteObject(first);
    GRDeleteObject(third);
    EXPECT_EQ(PicBulletCollect(m_doc), 0);
    EXPECT_EQ(PicBulletCount(m_doc), 0);
}

TEST_F(PictureBullets, AFilesBulletsMergeBehindThePresentationsOwn) {
    for (WORD c : {WORD(40), WORD(41), WORD(42)})
        addBullet(c);
    PrsPage* read = PrsNewPage(m_doc, "BAS PAGE");
    ASSERT_NE(read, nullptr);
    for (int i = 0; i < 2; ++i) {
        GRRect r{0, 1000, 1000, 0};
        ASSERT_NE(GRShapeCreate(read->objects, &r, nullptr), nullptr);
    }
    PicBulletMerge(m_doc, read);
    EXPECT_EQ(PicBulletCount(m_doc), 5);
    EXPECT_EQ(PicBulletLast(m_doc), 27);
    // The file's texts read during the merge take the new numbers.
    GRObject* text = textWithBullet(m_page, 24);
    PicBulletRemapObject(m_doc, text);
    EXPECT_EQ(bulletOf(text), 27);
    PicBulletEndRead(m_doc);
    GRObject* later = textWithBullet(m_page, 24);
    PicBulletRemapObject(m_doc, later);
    EXPECT_EQ(bulletOf(later), 24) << "after reading nothing is renumbered";

    // A presentation without bullets adopts the file's page.
    PrsDoc* other = create();
    ASSERT_NE(other, nullptr);
    PrsPage* adopted = PrsNewPage(other, "BAS PAGE");
    GRRect r{0, 1000, 1000, 0};
    GRShapeCreate(adopted->objects, &r, nullptr);
    PicBulletMerge(other, adopted);
    EXPECT_EQ(other->bulletPage, adopted);
    EXPECT_EQ(PicBulletCount(other), 1);
}

} // namespace
