/*
 * Keeps one extra page per presentation in doc->logoPage, made on first request and filled with
 * copies of objects from ordinary pages; freeing it clears the pointer, so the next fill starts
 * with a new page.
 */
#include "presentation/logo_page.h"

#include "objects/core/object_lists.h"
#include "presentation/pages.h"
#include "presentation/presentation.h"

PrsPage* PrsMakeLogoPage(PrsDoc* doc) {
    if (!doc)
        return nullptr;
    if (!doc->logoPage)
        doc->logoPage = PrsNewPage(doc, "Logo");
    return doc->logoPage;
}

void PrsSetLogoObjects(PrsDoc* doc, GRObject* object, PrsPage* page) {
    PrsPage* logo = PrsMakeLogoPage(doc);
    // The logo page is refused as its own source, because the loop below would walk the same list
    // it is adding to.
    if (!logo || !page || page == logo)
        return;
    if (object) {
        PrsPageCopyObjects(page, logo, object, 2);
        return;
    }
    // Back to front, so the copies keep the page's stacking.
    for (GRObject* o = GRBackObject(page->objects); o; o = GRNextObject(o, 1))
        PrsPageCopyObjects(page, logo, o, 2);
}

void PrsFreeLogoPage(PrsDoc* doc) {
    if (!doc || !doc->logoPage)
        return;
    PrsPageFree(doc->logoPage);
    doc->logoPage = nullptr;
}

GRObject* PrsGetLogoObject(const PrsDoc* doc) {
    PrsPage* logo = PrsGetLogoPage(doc);
    return logo && logo->objects ? GRFrontObject(logo->objects) : nullptr;
}
