// Test support: a new presentation's first page to put objects on, with
// rectangles in fractions of the page and the page drawn into a bitmap.
#pragma once

#include "presentation/page_drawing.h"
#include "presentation/presentation_test_support.h"

#include "objects/core/object_core.h"

#include "platform/testkit/png_snapshot.h"

namespace prstest {

class PageTest : public PresentationTest {
protected:
    void SetUp() override {
        PresentationTest::SetUp();
        GRInitClasses();
        doc = create();
        ASSERT_NE(doc, nullptr);
        page = PrsPageNthPage(doc->lists[0], 1);
        ASSERT_NE(page, nullptr);
        PrsPageSetup setup{};
        PrsGetPageSetup(doc, &setup);
        pageRect = setup.print.pageRect;
    }
    // From (x0, y0) to (x1, y1) in fractions of the page, y from the bottom.
    GRRect box(double x0, double y0, double x1, double y1) const {
        int32_t w = pageRect.right - pageRect.left, h = pageRect.top - pageRect.bottom;
        return GRRect{pageRect.left + int32_t(w * x0), pageRect.bottom + int32_t(h * y1),
                      pageRect.left + int32_t(w * x1), pageRect.bottom + int32_t(h * y0)};
    }
    // The page (or one object of it) drawn onto white at w x h pixels.
    testkit::Image drawPage(int w, int h, int32_t paintFlags, GRObject* what = PRS_DRAW_PAGE) {
        HDC screen = GetDC(nullptr);
        HDC dc = CreateCompatibleDC(screen);
        HBITMAP bmp = CreateCompatibleBitmap(screen, w, h);
        ReleaseDC(nullptr, screen);
        HGDIOBJ old = SelectObject(dc, bmp);
        PatBlt(dc, 0, 0, w, h, WHITENESS);
        int saved = SaveDC(dc);
        SetMapMode(dc, MM_ANISOTROPIC);
        SetWindowOrgEx(dc, pageRect.left, pageRect.top, nullptr);
        SetWindowExtEx(dc, pageRect.right - pageRect.left, pageRect.bottom - pageRect.top, nullptr);
        SetViewportExtEx(dc, w, h, nullptr);
        PrsPageDrawEx(page, what, dc, 0, paintFlags, 1);
        RestoreDC(dc, saved);
        SelectObject(dc, old);
        DeleteDC(dc);
        auto img = testkit::snapshot(bmp);
        DeleteObject(bmp);
        return img ? *img : testkit::Image{};
    }
    PrsDoc* doc = nullptr;
    PrsPage* page = nullptr;
    GRRect pageRect{};
};

} // namespace prstest
