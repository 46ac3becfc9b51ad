// Picture bullets: objects added to the bullet page and drawn through the
// port's bullet procedure (cached on screens, afresh on metafiles), the
// numbers that are never drawn, unused bullets dropped before writing with
// the texts renumbered, and a file's bullets merged after those there.
#include "presentation/picture_bullets.h"

#include "objects/classes/object_classes.h"
#include "objects/core/object_lists.h"
#include "objects/core/port/graphics_port.h"
#include "objects/core/port/marker_symbols.h"
#include "presentation/presentation_test_support.h"
#include "text/engine/rich_text.h"
#include "text/objects/text_objects.h"

#include "platform/testkit/png_snapshot.h"

namespace prstest {
namespace {

constexpr uint32_t kRgb = 0x4000000;

class PictureBullets : public PresentationTest {
protected:
    void SetUp() override {
        PresentationTest::SetUp();
        doc = create();
        ASSERT_NE(doc, nullptr);
        page = PrsNewPage(doc, "Work");
        ASSERT_NE(page, nullptr);
        ASSERT_EQ(PrsAppendPage(doc, 0, page), 1);
        HDC screen = GetDC(nullptr);
        dc = CreateCompatibleDC(screen);
        bitmap = CreateCompatibleBitmap(screen, 200, 200);
        ReleaseDC(nullptr, screen);
        old = SelectObject(dc, bitmap);
        clear();
    }
    void TearDown() override {
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
        PresentationTest::TearDown();
    }
    void clear() {
        RECT all{0, 0, 200, 200};
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    }
    GRObject* shape(PrsPage* on) {
        GRRect r{1000, 3000, 3000, 1000};
        const WORD red = 17 + 5 * 36;
        GRStyleBlock style{};
        style.line.colour = red;
        style.line.width = 255;
        style.line.style = 8; // no line
        style.fill.colour1 = style.fill.colour2 = red;
        style.fill.type = PRS_FILL_SOLID;
        GRObject* o = GRShapeCreate(on->objects, &r, &style);
        EXPECT_NE(o, nullptr);
        if (o && GRObjectIndex(o) == 0)
            GRInsertObject(on->objects, o);
        return o;
    }
    // A text block whose paragraph carries picture bullet n.
    GRObject* textWithBullet(PrsPage* on, int n) {
        GRRect r{1000, 6000, 9000, 2000};
        GRObject* b = TBCreate(on->objects, &r, nullptr);
        EXPECT_NE(b, nullptr);
        if (b && GRObjectIndex(b) == 0)
            GRInsertObject(on->objects, b);
        TBReplaceText(on->objects, b, u"Point", 5);
        TESelectUnit(TBGetEngine(b), 7, 1, 0);
        TBSetRunAttr(b, 320, n, 1, 0);
        return b;
    }
    static int bulletOf(GRObject* text) {
        TESelectUnit(TBGetEngine(text), 7, 1, 0);
        int uniform = 0, local = 0;
        return int(TBGetRunAttr(text, 320, &uniform, &local));
    }
    // Pixels that are not white, inside and outside the square of side
    // `side` round (100, 100).
    std::pair<int, int> inked(int side) {
        auto shot = testkit::snapshotDC(dc);
        EXPECT_TRUE(shot);
        int in = 0, out = 0;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 200; ++x)
                if ((shot->at(x, y) & 0xFFFFFF) != 0xFFFFFF)
                    (std::abs(x - 100) <= side / 2 + 1 && std::abs(y - 100) <= side / 2 + 1 ? in : out)++;
        return {in, out};
    }
    int cacheNodes() {
        int n = 0;
        for (PicBulletNode* p = doc->pictureBullets->cache; p; p = p->next)
            ++n;
        return n;
    }
    PrsDoc* doc = nullptr;
    PrsPage* page = nullptr;
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
};

TEST_F(PictureBullets, AddedObjectsAreDrawnAsBulletsOnceCachedAndNeverOutsideTheirNumbers) {
    EXPECT_EQ(PicBulletDrawFor(doc, dc, kRgb, 23, 80, 100, 100, 0, 0), 0) << "no bullet page yet";

    ASSERT_EQ(PicBulletAdd(doc, page, shape(page)), 23);
    ASSERT_EQ(PicBulletAdd(doc, page, shape(page)), 24);
    EXPECT_EQ(PicBulletLast(doc), 24);
    for (int n : {22, 25, 123, 0})
        EXPECT_EQ(PicBulletDrawFor(doc, dc, kRgb, n, 80, 100, 100, 0, 0), 0) << n;
    EXPECT_EQ(inked(0).first + inked(0).second, 0);

    // Through the port, as text draws its bullets: 0.85 of the width.
    GPSetDC(doc->port, dc);
    ASSERT_EQ(GPDrawBulletMarker(doc->port, 23, POINT{100, 100}, kRgb), 1);
    GPSetDC(doc->port, doc->refDC);
    EXPECT_GT(inked(200).first + inked(200).second, 0) << "the port reaches the presentation's bullets";
    clear();
    int nodes = cacheNodes();
    ASSERT_EQ(PicBulletDrawFor(doc, dc, kRgb, 23, 80, 100, 100, 0, 0), 1);
    auto [in, out] = inked(68);
    EXPECT_GT(in, 100) << "the shape is drawn in the bullet's square";
    EXPECT_EQ(out, 0);
    EXPECT_LE(cacheNodes(), nodes + 1);
    nodes = cacheNodes();
    auto first = testkit::snapshotDC(dc);

    clear();
    ASSERT_EQ(PicBulletDrawFor(doc, dc, kRgb, 23, 80, 100, 100, 0, 0), 1);
    EXPECT_EQ(cacheNodes(), nodes) << "the second drawing reuses the bitmap";
    EXPECT_EQ(testkit::snapshotDC(dc), first);

    clear();
    ASSERT_EQ(PicBulletDrawFor(doc, dc, kRgb, 23, 80, 100, 100, 0, 1), 1);
    EXPECT_EQ(cacheNodes(), nodes) << "a metafile is drawn afresh";
    EXPECT_GT(inked(68).first, 100);
    clear();
    ASSERT_EQ(PicBulletDrawFor(doc, dc, 0, 24, 80, 100, 100, 0, 0), 1);
    EXPECT_EQ(cacheNodes(), nodes) << "a colour without the direct bit is drawn afresh";

    HBITMAP preview = PicBulletPreview(doc, 24, 32);
    ASSERT_NE(preview, nullptr);
    auto look = testkit::snapshot(preview);
    ASSERT_TRUE(look);
    EXPECT_EQ(look->width, 32);
    DeleteObject(preview);
}

TEST_F(PictureBullets, UnusedBulletsGoBeforeWritingAndTextsFollowTheirNewNumbers) {
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(PicBulletAdd(doc, page, shape(page)), 23 + i);
    GRObject* first = textWithBullet(page, 23);
    GRObject* third = textWithBullet(page, 25);
    ASSERT_EQ(bulletOf(third), 25);
    ASSERT_EQ(PicBulletCollect(doc), 1);
    EXPECT_EQ(PicBulletCount(doc), 2);
    EXPECT_EQ(bulletOf(first), 23);
    EXPECT_EQ(bulletOf(third), 24);
    EXPECT_EQ(GRObjectIndex(GRFrontObject(doc->bulletPage->objects)), 3) << "master image and two";

    // With no text left using any, none stay.
    TESelectUnit(TBGetEngine(first), 7, 1, 0);
    TBSetRunAttr(first, 320, 0, 1, 0);
    TESelectUnit(TBGetEngine(third), 7, 1, 0);
    TBSetRunAttr(third, 320, 0, 1, 0);
    EXPECT_EQ(PicBulletCollect(doc), 0);
    EXPECT_EQ(PicBulletCount(doc), 0);
}

TEST_F(PictureBullets, AFilesBulletsComeAfterThoseThereAndItsTextsAreRenumbered) {
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(PicBulletAdd(doc, page, shape(page)), 23 + i);
    PrsPage* brought = PrsNewPage(doc, "BAS PAGE");
    ASSERT_NE(brought, nullptr);
    shape(brought);
    shape(brought);
    PicBulletMerge(doc, brought);
    EXPECT_EQ(PicBulletCount(doc), 5);
    PrsPage* read = PrsNewPage(doc, "Read");
    ASSERT_NE(read, nullptr);
    GRObject* text = textWithBullet(read, 24);
    PicBulletRemapPage(doc, read);
    EXPECT_EQ(bulletOf(text), 27) << "the file's second bullet";
    PicBulletEndRead(doc);
    PicBulletRemapPage(doc, read);
    EXPECT_EQ(bulletOf(text), 27) << "nothing after the read";
    PrsPageFree(read);

    // A presentation without bullets takes the file's page as it is.
    PrsDoc* other = create();
    ASSERT_NE(other, nullptr);
    PrsPage* own = PrsNewPage(other, "BAS PAGE");
    shape(own);
    shape(own);
    PicBulletMerge(other, own);
    EXPECT_EQ(other->bulletPage, own);
    EXPECT_EQ(PicBulletCount(other), 2);
}

} // namespace
} // namespace prstest
