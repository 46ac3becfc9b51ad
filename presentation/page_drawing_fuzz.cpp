// Damaged presentations read and then drawn: every page of the page list
// and every master goes into a small bitmap the way the show draws its
// off-screen page. Drawing must end, whatever the file's coordinates, and
// leave the presentation destroyable.
#include "presentation/fuzz_support.h"
#include "presentation/page_drawing.h"
#include "presentation/pages.h"
#include "presentation/presentation.h"

#include <cstdint>

namespace {

constexpr int kWidth = 64, kHeight = 48;

void drawInto(PrsDoc* doc, PrsPage* page, HDC dc) {
    PrsPageSetup setup{};
    PrsGetPageSetup(doc, &setup);
    const GRRect& r = setup.print.pageRect;
    RECT all{0, 0, kWidth, kHeight};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    SetMapMode(dc, MM_ANISOTROPIC);
    SetWindowOrgEx(dc, r.left, r.top, nullptr);
    SetWindowExtEx(dc, r.right - r.left, r.bottom - r.top, nullptr);
    SetViewportOrgEx(dc, 0, 0, nullptr);
    SetViewportExtEx(dc, kWidth, kHeight, nullptr);
    PrsPageDraw(page, dc, 0, 1);
    SetMapMode(dc, MM_TEXT);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = prsfuzz::setUp();
    if (!ready)
        return 0;
    PrsDoc* doc = prsfuzz::open(data, size);
    if (!doc)
        return 0;
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, kWidth, kHeight);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, bitmap);
    for (int list : {PRS_LIST_PAGES, PRS_LIST_MASTERS})
        for (int i = 1; PrsPage* p = PrsPageNthPage(PrsGetPageList(doc, list), i); ++i)
            drawInto(doc, p, dc);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    prsfuzz::close(doc);
    return 0;
}
