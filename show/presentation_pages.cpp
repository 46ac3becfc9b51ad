// The presentation as a page source of the show: page list 0, the page
// attributes, and drawing a page through the presentation's view and port
// into a DC mapped from the page rectangle onto the fitted rectangle.
#include "show/show.h"

#include "presentation/page_drawing.h"
#include "presentation/pages.h"
#include "presentation/presentation.h"
#include "shell/document_container.h"

namespace {

PrsDoc* DocOf(void* data) {
    return static_cast<PrsDoc*>(data);
}

PrsPage* PageOf(void* data, WORD n) {
    // Pages count from 1, so 0 gives no page. The per-page functions below go through here and
    // fall back to a neutral answer when it returns null.
    PrsPageList* head = PrsGetPageList(DocOf(data), PRS_LIST_PAGES);
    return head && n ? PrsPageNthPage(head, n) : nullptr;
}

WORD Count(void* data) {
    // Without a document the count is 0, so a show over it has no pages to step through.
    PrsPageList* head = DocOf(data) ? PrsGetPageList(DocOf(data), PRS_LIST_PAGES) : nullptr;
    return head ? PrsPageCount(head) : 0;
}

intptr_t GetAttr(void* data, WORD n, int attr) {
    PrsPage* page = PageOf(data, n);
    // A missing page answers like one whose attribute is 0.
    return page ? PrsPageGetAttr(page, attr) : 0;
}

void SetAttr(void* data, WORD n, int attr, intptr_t value) {
    if (PrsPage* page = PageOf(data, n))
        PrsPageSetAttr(page, attr, value);
}

void PageRect(void* data, RECT* out) {
    PrsPageSetup setup{};
    PrsGetPageSetup(DocOf(data), &setup);
    const GRRect& r = setup.print.pageRect;
    *out = RECT{LONG(r.left), LONG(r.top), LONG(r.right), LONG(r.bottom)};
}

// Page coordinates grow upward: the page's top edge maps to the fitted
// rectangle's top.
int Draw(void* data, WORD n, HDC dc, const RECT* fitted) {
    PrsPage* page = PageOf(data, n);
    if (!page)
        return 0;
    RECT logical;
    PageRect(data, &logical);
    // The mapping set below must not leak into the caller's drawing, so the DC state is saved and
    // put back after the page is drawn.
    int saved = SaveDC(dc);
    // The mode comes first, because the extents are ignored in the fixed mapping modes.
    SetMapMode(dc, MM_ANISOTROPIC);
    SetWindowOrgEx(dc, logical.left, logical.top, nullptr);
    // The height is negative when top is above bottom, and this turns the axis over. With top
    // 1000, bottom 0 and a fitted rectangle from 20 to 220, y 1000 maps to 20 and y 0 to 220.
    SetWindowExtEx(dc, logical.right - logical.left, logical.bottom - logical.top, nullptr);
    SetViewportOrgEx(dc, fitted->left, fitted->top, nullptr);
    SetViewportExtEx(dc, fitted->right - fitted->left, fitted->bottom - fitted->top, nullptr);
    PrsPageDraw(page, dc, 0, 0);
    RestoreDC(dc, saved);
    return 1;
}

const char* Name(void* data, WORD n) {
    PrsPage* page = PageOf(data, n);
    const char* name = page ? PrsPageGetName(page) : nullptr;
    // Callers get an empty string both for a missing page and for a page without a name, never
    // null.
    return name ? name : "";
}

void SetCurrent(void* data, WORD n) {
    if (PrsPage* page = PageOf(data, n))
        PrsPageSetCurrent(page);
}

HPALETTE BuildPalette(void* data, WORD n) {
    PrsPage* page = PageOf(data, n);
    if (!page)
        return nullptr;
    // The call needs somewhere to put these two results, but they are not used here.
    int differs = 0, mustRealize = 0;
    return PrsBuildPalette(DocOf(data), page, &differs, &mustRealize, 1, 0);
}

const char* FilePath(void* data) {
    return DocGetPath(PrsGetDocFile(DocOf(data)));
}

const PrnPresFields* PrintFields(void* data) {
    PrsDoc* doc = DocOf(data);
    // The pointer leads into the document itself, so it must not be used after the document is
    // gone. Null means no document or no device.
    return doc && doc->device ? &doc->geometry.print : nullptr;
}

int32_t GetTime(void* data, WORD n) {
    PrsPage* page = PageOf(data, n);
    // A missing page gives -1, which keeps it apart from a page with a time of 0.
    return page ? PrsPageGetTime(page) : -1;
}

void SetTime(void* data, WORD n, int32_t seconds) {
    if (PrsPage* page = PageOf(data, n))
        PrsPageSetTime(page, seconds);
}

int HasSpeakerText(void* data, WORD n) {
    PrsPage* page = PageOf(data, n);
    return page && PrsPageGetSpeakerText(page) ? 1 : 0;
}

} // namespace

const ShowPageSource* ShowPresentationPages() {
    // The entries are matched by position, so their order must follow the members of
    // ShowPageSource. One static table serves every presentation, since each function receives its
    // document as data.
    static const ShowPageSource source{&Count,    &GetAttr,    &SetAttr,      &Draw,     &Name,
                                       &PageRect, &SetCurrent, &BuildPalette, &FilePath, &PageOf,
                                       &PrintFields, &GetTime, &SetTime, &HasSpeakerText};
    return &source;
}
