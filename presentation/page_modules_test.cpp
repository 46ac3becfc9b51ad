// A presentation read from the test builder's file with this folder's page
// modules installed: every page gets its master image at the back, the
// button bar is made after the read, and every page draws.
#include "presentation/button_bar.h"
#include "presentation/master_images.h"
#include "presentation/page_drawing.h"
#include "presentation/presentation_test_support.h"

#include "objects/classes/object_classes.h"
#include "objects/core/object_api.h"
#include "objects/core/object_reader.h"

#include "platform/testkit/png_snapshot.h"

#include <fstream>
#include <iterator>
#include <string>

namespace {

using namespace prstest;

class PageModulesTest : public PresentationTest {
protected:
    // PrsInitLibrary installs the page modules; this makes sure of them
    // even when another test of the process replaced a hook.
    void SetUp() override {
        PresentationTest::SetUp();
        PrsInstallPageModules();
        PrsRegisterMasterImageClass();
        BarRegister();
    }
};

TEST_F(PageModulesTest, ReadPresentationHasMasterImagesABarAndDraws) {
    int rc = -1;
    PrsDoc* doc = load(PresentationBuilder::minimal({7, 8}), &rc);
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(rc, 0);
    EXPECT_NE(doc->masterCache, nullptr);
    for (int n = 0; n < 3; ++n) {
        PrsPageList* list = PrsGetPageList(doc, n);
        for (int i = 1; PrsPage* p = PrsPageNthPage(list, i); ++i) {
            ASSERT_NE(p->masterImage, nullptr) << p->name;
            EXPECT_EQ(GRGetClass(p->masterImage), PRS_CLASS_MASTER_IMAGE);
            EXPECT_EQ(GRBackObject(p->objects), p->masterImage) << p->name;
        }
    }
    GRObject* bar = BarFind(doc);
    ASSERT_NE(bar, nullptr);
    GRRect b{};
    GRGetGeom(bar, 3, &b);
    const GRRect& q = doc->geometry.printRect;
    EXPECT_EQ(b.left, q.left + int32_t(0.05 * (q.right - q.left)));
    EXPECT_EQ(b.top, int32_t(0.75 * q.top));

    // Every page draws into a memory DC; the page background (colour 292,
    // white) comes from the master image.
    HDC screen = GetDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 160, 120);
    ReleaseDC(nullptr, screen);
    HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, bitmap);
    RECT all{0, 0, 160, 120};
    const GRRect& page = doc->geometry.print.pageRect;
    for (int n = 0; n < 3; ++n) {
        PrsPageList* list = PrsGetPageList(doc, n);
        for (int i = 1; PrsPage* p = PrsPageNthPage(list, i); ++i) {
            SetMapMode(dc, MM_TEXT);
            SetWindowOrgEx(dc, 0, 0, nullptr);
            SetViewportOrgEx(dc, 0, 0, nullptr);
            FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
            SetMapMode(dc, MM_ANISOTROPIC);
            SetWindowOrgEx(dc, page.left, page.bottom, nullptr);
            SetWindowExtEx(dc, page.right - page.left, page.top - page.bottom, nullptr);
            SetViewportOrgEx(dc, 0, 120, nullptr);
            SetViewportExtEx(dc, 160, -120, nullptr);
            PrsPageDraw(p, dc, 0, 1);
            auto shot = testkit::snapshotDC(dc);
            ASSERT_TRUE(shot.has_value());
            EXPECT_EQ(shot->at(80, 60), 0xFFFFFFu) << p->name;
        }
    }
    DeleteDC(dc);
    DeleteObject(bitmap);
}

TEST_F(PageModulesTest, ButtonBarWritesItselfAndReadsBackAsABar) {
    int rc = -1;
    PrsDoc* doc = load(PresentationBuilder::minimal({7}), &rc);
    ASSERT_NE(doc, nullptr);
    GRObject* bar = BarFind(doc);
    ASSERT_NE(bar, nullptr);
    GRRect before{};
    GRGetGeom(bar, 3, &before);
    // Attributes cannot be set on the bar.
    int32_t fill = 0;
    GRGetAttr(bar, 13, &fill);
    EXPECT_EQ(fill, 15);
    GRSetAttr(bar, 13, 16);
    GRGetAttr(bar, 13, &fill);
    EXPECT_EQ(fill, 15);

    IOStream* w = nullptr;
    ASSERT_EQ(IOOpen(path("bar.pgt").c_str(), 24, &w), 0);
    IOSetVersion(w, IO_VERSION_10_4);
    ASSERT_EQ(GRWriteToFile(bar, w, 0), 0);
    IOWriteRec(w, 95, 0, nullptr); // the page's end
    IOClose(w, FALSE);

    IOStream* r = nullptr;
    ASSERT_EQ(IOOpen(path("bar.pgt").c_str(), 17, &r), 0);
    IOSetVersion(r, IO_VERSION_10_4);
    IOBeginRead(r);
    PrsPage* page = PrsPageNthPage(PrsGetPageList(doc, 0), 1);
    WORD type = 0;
    ASSERT_EQ(IOGetRecType(r, &type), 0);
    EXPECT_EQ(type, 1000 + PRS_CLASS_BUTTON_BAR);
    GRObject* back = nullptr;
    IOCatchErrJump(r, [&] {
        back = GRReadObject(page->objects, r, type);
        return 0;
    });
    IOClose(r, TRUE);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(GRGetClass(back), PRS_CLASS_BUTTON_BAR);
    GRRect after{};
    GRGetGeom(back, 3, &after);
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.top, before.top);
    EXPECT_EQ(after.right, before.right);
    EXPECT_EQ(after.bottom, before.bottom);
    // A normal page takes no copy of the bar.
    EXPECT_EQ(GRDuplicate(page->objects, back, 0), nullptr);

    // A bar whose shape record is cut short is dropped once, whole.
    std::ifstream in(path("bar.pgt"), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 12u);
    std::string cut = bytes.substr(0, 4); // the bar's record
    cut += bytes.substr(4, 4);            // the shape's header, without its data
    std::ofstream(path("cut.pgt"), std::ios::binary) << cut;
    ASSERT_EQ(IOOpen(path("cut.pgt").c_str(), 17, &r), 0);
    IOSetVersion(r, IO_VERSION_10_4);
    IOBeginRead(r);
    int listed = 0;
    for (GRObject* o = page->objects->head; o; o = o->next)
        ++listed;
    ASSERT_EQ(IOGetRecType(r, &type), 0);
    // Without the jump armed a failed read answers, and the reader goes on.
    EXPECT_EQ(GRReadObject(page->objects, r, type), nullptr);
    IOClose(r, TRUE);
    int left = 0;
    for (GRObject* o = page->objects->head; o; o = o->next)
        ++left;
    EXPECT_EQ(left, listed);
}

} // namespace
