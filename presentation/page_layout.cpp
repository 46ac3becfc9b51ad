// The presentation side of page geometry: walks over the pages for the
// clipping test and the rescales, and PrsApplyPageSetup, which hands a new
// geometry to the transform, the view, the port, the output device and the
// owner. Also the installer of this folder's page, creation and read hooks.
#include "presentation/page_layout.h"

#include "presentation/button_bar.h"
#include "presentation/button_editing.h"
#include "presentation/default_objects.h"
#include "presentation/master_images.h"
#include "presentation/presentation_reader.h"
#include "presentation/push_button.h"
#include "presentation/review_comment.h"

#include "objects/core/object_api.h"
#include "objects/core/object_edit.h"
#include "objects/core/object_lists.h"
#include "objects/core/port/graphics_port.h"
#include "objects/core/port/marker_symbols.h"
#include "objects/core/view_context.h"

namespace {

// Visits the frame bounds of objects in PRS_LIST_PAGES only; the first nonzero visit ends the walk
// with 1. Positions start at 1, because position 0 is the list head. The visitor must leave the
// object chain intact, since o->next is read after it returns.
int forEachObject(void* data, int (*visit)(void*, const GRRect&), void* arg) {
    auto* doc = static_cast<PrsDoc*>(data);
    PrsPageList* list = PrsGetPageList(doc, PRS_LIST_PAGES);
    WORD count = PrsPageCount(list);
    for (int i = 1; i <= count; ++i) {
        PrsPage* page = PrsPageNthPage(list, i);
        if (!page || !page->objects)
            continue;
        for (GRObject* o = page->objects->head; o; o = o->next) {
            if (o == page->masterImage)
                continue;
            GRRect bounds{};
            GRGetFrameBounds(o, &bounds);
            if (visit(arg, bounds))
                return 1;
        }
    }
    return 0;
}

GRParam askOwner(void* data, UINT code) {
    return PrsNotifyOwner(static_cast<PrsDoc*>(data), code, 0, 0);
}

void applyRescale(PrsPage* page, const PrsRescale& r) {
    if (!page || !page->objects || !(r.flags & (PRS_RESCALE_MOVE | PRS_RESCALE_SCALE)))
        return;
    for (GRObject* o = page->objects->head; o; o = o->next) {
        // The master image is left alone here; PrsApplyPageSetup has it rebuilt when called with
        // relayout.
        if (o == page->masterImage)
            continue;
        // Scaling has to come before moving. The other way round, the scale would also act on the
        // offset: with a factor of 0.5, a move of 10 would end up as 5.
        if (r.flags & PRS_RESCALE_SCALE)
            GRScale(o, r.origin, r.reference, r.target, 1);
        if (r.flags & PRS_RESCALE_MOVE)
            GRMove(o, r.offset.x, r.offset.y);
        GRRestyled(o, r.flags);
    }
}

// Unlike the clipping walk, this also covers the side pages and both master lists, so pages and
// the masters shown behind them keep the same scale.
void rescaleLists(void* data, const PrsRescale& r) {
    auto* doc = static_cast<PrsDoc*>(data);
    for (int n : {PRS_LIST_PAGES, PRS_LIST_SIDE, PRS_LIST_MASTERS, PRS_LIST_BASE_MASTER}) {
        PrsPageList* list = PrsGetPageList(doc, n);
        WORD count = PrsPageCount(list);
        for (int i = 1; i <= count; ++i)
            applyRescale(PrsPageNthPage(list, i), r);
    }
}

void fitToDevice(PrsDoc* doc, int notify) {
    if (!doc)
        return;
    PrsLayoutEnv env = PrsLayoutEnvFor(doc);
    PrsFitToDeviceGeometry(&doc->geometry, &env);
    PrsApplyPageSetup(doc, 1, notify);
}

void onGeometryChanged(PrsDoc* doc) {
    PrsApplyPageSetup(doc, 1, 0);
}

void onAfterRead(PrsDoc* doc) {
    BarEnsure(doc);
}

void registerClasses() {
    PrsRegisterMasterImageClass();
    BarRegister();
    BtnRegister();
    BtnRegisterEditing();
    CmtRegister();
}

int onCreated(PrsDoc* doc) {
    GPInitBitmapColors();
    return PrsAllocMasterCache(doc);
}

void onDestroying(PrsDoc* doc) {
    PrsFreeMasterCache(doc);
}

} // namespace

// The record holds the bare doc pointer, so callers build it for one call and must not use it once
// the presentation is gone.
PrsLayoutEnv PrsLayoutEnvFor(PrsDoc* doc) {
    PrsLayoutEnv env{};
    env.data = doc;
    env.forEachObject = forEachObject;
    env.askOwner = askOwner;
    env.rescaleLists = rescaleLists;
    return env;
}

void PrsSetupPageGeometry(PrsDoc* doc) {
    if (!doc)
        return;
    PrsInitialGeometry(&doc->geometry);
    PrsApplyPageSetup(doc, 1, 0);
}

void PrsFitPagesToDevice(PrsDoc* doc) {
    fitToDevice(doc, 1);
}

// Leaves out only the setup-changed notice. The owner can still be asked about clipped objects,
// because the environment carries askOwner either way.
void PrsFitPagesToDeviceQuiet(PrsDoc* doc) {
    fitToDevice(doc, 0);
}

void PrsLayout80(PrsDoc* doc) {
    if (!doc)
        return;
    PrsLayoutEnv env = PrsLayoutEnvFor(doc);
    PrsLayout80Geometry(&doc->geometry, &env);
    PrsApplyPageSetup(doc, 1, 0);
}

void PrsLayoutMargins(PrsDoc* doc) {
    if (!doc)
        return;
    PrsLayoutEnv env = PrsLayoutEnvFor(doc);
    PrsLayoutMarginsGeometry(&doc->geometry, &env);
    PrsApplyPageSetup(doc, 1, 0);
}

// The halving rescales the pages' objects through the environment before the new setup is applied.
// When nothing is halved, nothing is applied or announced.
void PrsCheckSize(PrsDoc* doc) {
    if (!doc)
        return;
    PrsLayoutEnv env = PrsLayoutEnvFor(doc);
    if (PrsHalveIfLarge(&doc->geometry, &env))
        PrsApplyPageSetup(doc, 1, 1);
}

void PrsInvalidatePictures(PrsDoc* doc) {
    for (int n = 0; doc && n < PRS_LIST_COUNT; ++n) {
        PrsPageList* list = PrsGetPageList(doc, n);
        WORD count = PrsPageCount(list);
        for (int i = 1; i <= count; ++i)
            if (PrsPage* p = PrsPageNthPage(list, i))
                if (p->picture)
                    for (auto& e : p->picture->entries)
                        if (e.bits) {
                            MMHeapFree(e.bits);
                            e.bits = nullptr;
                        }
    }
}

// Expects the rectangles in doc->geometry to be up to date, so callers compute them first.
// Transform, view, port and device are optional and skipped when null. The owner's notice goes out
// after the view and port have their new sizes but before the device mapping is set, so a handler
// must not count on the new text transform.
void PrsApplyPageSetup(PrsDoc* doc, int relayout, int notify) {
    if (!doc)
        return;
    PrsPageSetup& g = doc->geometry;
    if (doc->transform) {
        // Both rectangles have top above bottom: layout units in one, the page size in 0.1 mm in
        // the other.
        RECT logical{g.print.pageRect.left, g.print.pageRect.top, g.print.pageRect.right,
                     g.print.pageRect.bottom};
        RECT page{0, g.print.pageHeight, g.print.pageWidth, 0};
        XfSetRects(doc->transform, &logical, &page);
    }
    bool changed = PrsFitPictureSize(&g) != 0;
    if (relayout)
        PrsRebuildMasterImages(doc);
    if (changed)
        PrsInvalidatePictures(doc);
    if (doc->view) {
        GRRect p = g.print.pageRect;
        ViewSetPageSize(doc->view, &p, int32_t(g.unitsPerInch), 0);
    }
    if (doc->port) {
        // A quarter inch in layout units, truncated: at 909.09 units per inch the marker is 227.
        int32_t marker = int32_t(g.unitsPerInch * 0.25);
        const int32_t size[2] = {marker, marker};
        GPSetMarkerXform(doc->port, GP_MXF_SIZE, intptr_t(size));
    }
    CreatePages(doc);
    if (notify)
        PrsNotifyOwner(doc, PRS_OWNER_SETUP_CHANGED, 0, 0);
    if (doc->device && doc->port) {
        XfMapping m{};
        if (PrnSetDeviceMapping(doc->device, &m)) {
            GPTextXform x{m.windowOrgX,   m.windowOrgY,   m.windowExtX,   m.windowExtY,
                          m.viewportOrgX, m.viewportOrgY, m.viewportExtX, m.viewportExtY};
            GPSetTextXform(doc->port, &x);
        }
        GPSetDC(doc->port, doc->refDC);
        GPSetRefDC(doc->port, doc->refDC);
    }
    // Layouts are invalidated last, so whatever is laid out next finds the new mapping and DCs in
    // place.
    if (relayout || notify) {
        for (int n : {PRS_LIST_PAGES, PRS_LIST_MASTERS}) {
            PrsPageList* list = PrsGetPageList(doc, n);
            WORD count = PrsPageCount(list);
            for (int i = 1; i <= count; ++i)
                PrsPageInvalidateLayouts(PrsPageNthPage(list, i));
        }
    }
}

void PrsRescalePage(PrsPage* page, const GRRect& a, const GRRect& b) {
    PrsRescale r{};
    PrsMakeRescale(a, b, &r);
    applyRescale(page, r);
}

// One record serves the whole list, so its pages shift and scale alike. The fitted rectangle is
// written even for an empty list, and it can be smaller than b, because the shape of a is kept.
void PrsRescaleList(PrsPageList* head, const GRRect& a, const GRRect& b, GRRect* out) {
    PrsRescale r{};
    PrsMakeRescale(a, b, &r);
    WORD count = PrsPageCount(head);
    for (int i = 1; i <= count; ++i)
        applyRescale(PrsPageNthPage(head, i), r);
    if (out)
        *out = r.fitted;
}

void PrsInstallPageModules() {
    // Static storage keeps the tables valid after this function returns, as the setters receive
    // only their addresses. Entries are matched to the hook members by position, so their order
    // matters.
    static const PrsPageHooks pageHooks{PrsPageRebuildMasterImage, PrsPageFreePicture,
                                        PrsDropMasterBitmaps};
    static const PrsDocHooks docHooks{registerClasses, onCreated, onDestroying};
    static const PrsReadHooks readHooks{onAfterRead, DefFontsFromMaster, onGeometryChanged,
                                        PrsCheckSize};
    PrsSetPageHooks(&pageHooks);
    PrsSetDocHooks(&docHooks);
    PrsSetReadHooks(&readHooks);
}
