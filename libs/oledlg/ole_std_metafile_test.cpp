// The metafile picture of an object: the view's extent or the given one,
// the view's drawing inside, nothing without a view.
#include "libs/oledlg/fake_ole_object.h"
#include "libs/oledlg/oledlg.h"
#include "platform/gdi/canvas_fixture.h"

#include <gtest/gtest.h>

using oledlg::testing::FakeObject;

namespace {

TEST(OleStdMetafile, TheViewDrawsIntoAPictureOfItsExtent) {
    FakeObject object;
    object.draws = true;
    // With no extent given, the function asks the view, which here answers 2540 by 1270.
    HGLOBAL block = OleStdGetMetafilePictFromOleObject(&object, DVASPECT_CONTENT, nullptr, nullptr);
    ASSERT_NE(block, nullptr);
    auto* picture = static_cast<METAFILEPICT*>(GlobalLock(block));
    EXPECT_EQ(picture->mm, MM_ANISOTROPIC);
    EXPECT_EQ(picture->xExt, 2540);
    EXPECT_EQ(picture->yExt, 1270);
    EXPECT_EQ(object.calls.back(), "draw 1");
    // Played over a 100 x 50 viewport the box covers it.
    gditest::Canvas c(120, 60);
    // The metafile sets a window but no viewport, so the player supplies the mapping mode and the
    // viewport. The canvas is larger than the viewport, 120 x 60 against 100 x 50, which leaves
    // room to notice drawing that spills over.
    SetMapMode(c.dc(), MM_ANISOTROPIC);
    SetViewportExtEx(c.dc(), 100, 50, nullptr);
    ASSERT_TRUE(PlayMetaFile(c.dc(), picture->hMF));
    RECT box;
    c.count(RGB(255, 255, 255), &box);
    EXPECT_EQ(gditest::rectString(box), gditest::rectString(RECT{0, 0, 100, 50}));
    // Freeing the block does not free the metafile, so the handle is deleted while the block is
    // still locked and readable.
    DeleteMetaFile(picture->hMF);
    GlobalUnlock(block);
    GlobalFree(block);

    // A given extent replaces the view's own, even with different proportions.
    SIZE given{100, 200};
    block = OleStdGetMetafilePictFromOleObject(&object, DVASPECT_CONTENT, &given, nullptr);
    ASSERT_NE(block, nullptr);
    picture = static_cast<METAFILEPICT*>(GlobalLock(block));
    EXPECT_EQ(picture->xExt, 100);
    EXPECT_EQ(picture->yExt, 200);
    DeleteMetaFile(picture->hMF);
    GlobalUnlock(block);
    GlobalFree(block);
}

TEST(OleStdMetafile, AnObjectWithoutAViewGivesNone) {
    FakeObject object;
    // Two routes lead to null: an object that offers no view, and no object at all.
    object.view = false;
    EXPECT_EQ(OleStdGetMetafilePictFromOleObject(&object, DVASPECT_CONTENT, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(OleStdGetMetafilePictFromOleObject(nullptr, DVASPECT_CONTENT, nullptr, nullptr),
              nullptr);
}

} // namespace
