// The presentation library's entry and the presentation record: creating a
// presentation with its heaps, device, colours, port, view, page lists and
// special pages, destroying it in the reverse order, the owner
// notifications and the colour library's notification.
//
// PrsCreate builds the record step by step; any failure after the heaps
// exist hands the partial record to PrsDestroy, which copes with every
// member still null. So a presentation exists whole or not at all.
#include "presentation/presentation.h"
#include "presentation/picture_bullets.h"

#include "presentation/page_layout.h"
#include "presentation/text_environment.h"

#include "presentation/colour_library.h"
#include "presentation/document_header.h"
#include "presentation/master_images.h"
#include "presentation/name_table.h"
#include "presentation/page_naming.h"
#include "presentation/pages.h"
#include "presentation/picture_bullets.h"
#include "presentation/presentation_reader.h"
#include "presentation/style_links.h"

#include "exchange/ole_embed.h"
#include "media/media_item.h"
#include "media/media_object.h"
#include "objects/classes/object_classes.h"
#include "objects/classes/pictures/wmf_interpreter.h"
#include "objects/core/object_core.h"
#include "objects/core/port/graphics_port.h"
#include "objects/core/port/marker_symbols.h"
#include "objects/core/port/pen_brush_cache.h"
#include "objects/core/view_context.h"
#include "objects/core/view_props.h"
#include "shell/debug_trace.h"
#include "shell/document_container.h"
#include "shell/error_queue.h"
#include "shell/string_utils.h"
#include "text/engine/engine_environment.h"
#include "text/objects/text_objects.h"

#include <cstdio>
#include <cstring>

namespace {

// Counts every creation attempt, failed ones included, and gives both heaps of one attempt the
// same number, such as "Pres #3" and "Text #3".
int g_heapCounter = 0;
// Advances only when a creation succeeds, so the first presentation gets serial 0 and a failed
// attempt uses up no serial.
int32_t g_serial = 0;
// Held by value and empty until PrsSetDocHooks runs; each call site tests its hook for null.
PrsDocHooks g_docHooks{};

GRParam defaultOwnerProc(void*, UINT, GRParam, GRParam) {
    return 0;
}

GRParam defaultViewHost(void*, GRContext*, UINT, GRParam, GRObject*) {
    return 0;
}

// The output device asks for the page geometry: the initial geometry,
// applied to the view and the page pictures.
void setupGeometry(void* owner) {
    // The cast is valid because PrsCreate stores the record itself in geometry.print.owner.
    PrsSetupPageGeometry(static_cast<PrsDoc*>(owner));
}

// A colour map holds a count, then that many palette indices. The text
// engine reads the first unit as the highest index covered instead, so the
// copy carries one more unit mapping index `count` to itself: both readers
// then see the same map.
WORD* copyMap(MMHeap heap, const WORD* map) {
    // A null map gives a null copy, which is how the two map setters clear a map.
    if (!map)
        return nullptr;
    // For the map {3, a, b, c}, words is 4 and five units are allocated. The copy becomes {3, a,
    // b, c, 3}: a reader that takes 3 as a count sees three entries, and one that takes it as the
    // highest index finds index 3 mapped to 3.
    size_t words = size_t(map[0]) + 1;
    auto* copy = static_cast<WORD*>(MMHeapAlloc(heap, (words + 1) * sizeof(WORD), 0));
    if (copy) {
        std::memcpy(copy, map, words * sizeof(WORD));
        copy[words] = map[0];
    }
    return copy;
}

// Registered by PrsInitLibrary as the name table lookup. It goes from the context to its page and
// on to the page's presentation, and answers null when either link is missing.
PrsNameTable* nameTableOf(GRContext* context) {
    PrsPage* page = PrsPageOfContext(context);
    return page && page->doc ? page->doc->names : nullptr;
}

// Needs the device, the reference DC and the colour table in place, so PrsCreate calls it after
// ClrCreate and PrintInit. Returns 0 on failure and leaves the clean-up to PrsDestroy.
int createPort(PrsDoc* doc) {
    HDC deviceDC = PrnGetDeviceDC(doc->device);
    if (!deviceDC)
        return 0;
    XfMapping mapping{};
    PrnSetDeviceMapping(doc->device, &mapping);
    // The port takes the same eight window and viewport values in a struct of its own, so they are
    // repacked in that struct's order.
    GPTextXform xform{mapping.windowOrgX,   mapping.windowOrgY,   mapping.windowExtX,
                      mapping.windowExtY,   mapping.viewportOrgX, mapping.viewportOrgY,
                      mapping.viewportExtX, mapping.viewportExtY};
    doc->port = GPCreate(doc->portHeap, doc->refDC, doc->refDC,
                         reinterpret_cast<const uint32_t*>(doc->colorTable), CLR_COLOUR_COUNT,
                         nullptr, deviceDC, &xform);
    if (!doc->port)
        return 0;
    PBCRealizePalette(doc->port, 1);
    // The product is cut down to a whole number: 1000 units per inch give 13.83, stored as 13.
    // createView uses the same factor for VIEW_PROP_LINE_UNIT, so change both together.
    PBCSetOption(doc->port, 8, intptr_t(doc->geometry.unitsPerInch * 0.01383));
    GPSetDC(doc->port, doc->refDC);
    return 1;
}

// Hands the view the port, text environment, colour library and page geometry, so all of these
// must exist first. The view keeps working with objects the record owns, which is why PrsDestroy
// takes the view down before them.
int createView(PrsDoc* doc) {
    ViewCreateBlock block{};
    block.hostData = doc->ownerData;
    block.port = doc->port;
    block.textEnv = doc->textEnv;
    block.ghostHeap = doc->presHeap;
    block.presHeap = doc->presHeap;
    block.hostProc = doc->viewHostProc;
    block.refDC = doc->refDC;
    block.string1 = ErrGetTableStr(2, 141);
    block.string2 = ErrGetTableStr(2, 312);
    // The record keeps the table const while the block's member is not, hence the cast.
    block.colorTable = const_cast<DWORD*>(doc->colorTable);
    block.nameTable = doc->colours ? doc->colours->paletteNames : nullptr;
    block.hostHandle = doc->hostHandle;
    block.pageRect = doc->geometry.print.pageRect;
    block.unitsPerInch = int32_t(doc->geometry.unitsPerInch);
    block.colorLib = doc->colours;
    doc->view = ViewCreate(0, &block);
    if (!doc->view)
        return 0;
    // A local copy is passed, so the record's own rectangle stays out of the call's reach.
    GRRect page = doc->geometry.print.pageRect;
    ViewSetPageSize(doc->view, &page, int32_t(doc->geometry.unitsPerInch), 0);
    double u = doc->geometry.unitsPerInch;
    ViewSetProp(doc->view, VIEW_PROP_BACKGROUND, 0x4C0C0C0);
    ViewSetProp(doc->view, VIEW_PROP_BACKGROUND_2, 0x47F00C0);
    ViewSetProp(doc->view, VIEW_PROP_PATTERN, 0);
    ViewSetProp(doc->view, VIEW_PROP_GRID_LAYER, 1);
    ViewSetProp(doc->view, VIEW_PROP_VALUE_38, 45);
    ViewSetProp(doc->view, VIEW_PROP_LINE_UNIT, GRParam(u * 0.01383));
    // Narrowed to 16 bits before it is widened to a parameter: 1000 units per inch give 78.74,
    // stored as 78. The result fits as long as there are fewer than about 416,000 units per inch.
    ViewSetProp(doc->view, VIEW_PROP_SHADOW_DISTANCE, GRParam(int16_t(u * 0.07874)));
    const int32_t markerSize[2] = {200, 200};
    GPSetMarkerXform(doc->port, GP_MXF_SIZE, intptr_t(markerSize));
    // Reads the default line, changes only its colour and writes it back, so the other line
    // attributes keep the view's own defaults.
    GRLineAttr line{};
    ViewGetProp(doc->view, VIEW_PROP_DEFAULT_LINE, &line);
    line.colour = 0;
    ViewSetProp(doc->view, VIEW_PROP_DEFAULT_LINE, GRParam(&line));
    ViewSetProp(doc->view, VIEW_PROP_ASK_HOST, 1);
    ViewSetProp(doc->view, VIEW_PROP_NEW_COLOUR_1, 303);
    ViewSetProp(doc->view, VIEW_PROP_NEW_COLOUR_2, 303);
    ViewSetProp(doc->view, VIEW_PROP_HOST_MODULE, GRParam(doc->attachedModule));
    return 1;
}

// Makes a page and puts it at position 1 of list n, which must already exist. Without a name it
// asks for a unique one, telling PrsMakeUniqueName whether the page is a master.
int addFirstPage(PrsDoc* doc, int n, const char* name) {
    char buffer[PRS_NAME_SIZE] = "";
    if (name)
        StrCopyN(buffer, name, PRS_NAME_SIZE - 1);
    else
        PrsMakeUniqueName(doc, n == PRS_LIST_MASTERS, buffer);
    PrsPage* page = PrsNewPage(doc, buffer);
    if (!page)
        return 0;
    // Until it is inserted, the page can't be reached from the record and PrsDestroy would not
    // find it, so a failed insertion frees it here.
    if (!PrsPageListInsert(doc->lists[n], 1, page)) {
        PrsPageFree(page);
        return 0;
    }
    PrsPageSetCurrent(page);
    return 1;
}

// Creates all four lists but gives a page only to the first three; PRS_LIST_SIDE starts empty. The
// lists come first because addFirstPage reads doc->lists[n].
int initPageLists(PrsDoc* doc) {
    for (int n = 0; n < PRS_LIST_COUNT; ++n)
        if (!PrsNewPageList(doc, n))
            return 0;
    // An empty table string falls back on the built-in name.
    const char* baseName = ErrGetTableStr(23, 46);
    return addFirstPage(doc, PRS_LIST_PAGES, nullptr) &&
           addFirstPage(doc, PRS_LIST_MASTERS, nullptr) &&
           addFirstPage(doc, PRS_LIST_BASE_MASTER, *baseName ? baseName : "Base master");
}

} // namespace

// Copies the struct, so the caller's need not outlive the call; null removes all hooks. Set the
// hooks before PrsInitLibrary, which calls registerClasses only in its one effective run.
void PrsSetDocHooks(const PrsDocHooks* hooks) {
    g_docHooks = hooks ? *hooks : PrsDocHooks{};
}

int PrsInitLibrary() {
    static bool done = false;
    if (done)
        return 1;
    // Set before the work starts, so a nested or later call returns 1 at once and nothing is
    // registered twice.
    done = true;
    DbgTimeMark("[DB] start of PrsInitLibrary");
    PrsInstallPageModules();
    // The core's handlers, then each class layer registers its own classes;
    // results are not checked (a class that cannot register is skipped by
    // the reader).
    GRInitClasses();
    GRRegisterObjectClasses();
    // The picture code passes the colour library as an untyped pointer; without a library the
    // answer is colour 0.
    GRPictSetNearestColour([](const void* lib, DWORD rgb) {
        return lib ? ClrFindNearest(static_cast<const ClrLib*>(lib), rgb) : 0;
    });
    TBRegisterClasses();
    MediaRegisterClasses();
    MediaRegisterObjClass();
    OleRegisterObjClass();
    if (g_docHooks.registerClasses)
        g_docHooks.registerClasses();
    PrsNameTableRegister();
    StyRegister();
    PrsSetNameTableLookup(nameTableOf);
    DbgTimeMark("[DB] end of PrsInitLibrary");
    return 1;
}

// The steps follow their dependencies: heaps, record, settings and names, DC, colours, device,
// port, text environment, view, pages. Moving one up can hand a null member to a step that needs
// it.
PrsDoc* PrsCreate(const PrsCreateBlock* block, PrsCreateResult* result) {
    // A null block acts as one full of nulls: default procedures, a DC of the presentation's own
    // and no document.
    PrsCreateBlock none{};
    if (!block)
        block = &none;
    int number = ++g_heapCounter;
    char name[MM_NAME_MAX + 1];
    std::snprintf(name, sizeof name, "Pres #%d", number);
    MMHeap pres = MMHeapCreate(name, 0, 0x8000, MM_HEAP_NOT_DEFAULT);
    if (!pres)
        return nullptr;
    // The code below relies on this memory arriving zeroed: PrsDestroy tests members for null, and
    // colorTable is tested before this function has set it.
    auto* doc = static_cast<PrsDoc*>(MMHeapAlloc(pres, sizeof(PrsDoc), 1));
    // Without a record there is nothing to give PrsDestroy, so the heap is destroyed directly.
    if (!doc) {
        MMHeapDestroy(pres);
        return nullptr;
    }
    // portHeap is a second name for the same heap, so PrsDestroy must not destroy it separately.
    doc->presHeap = doc->portHeap = pres;
    std::snprintf(name, sizeof name, "Text #%d", number);
    doc->textHeap = MMHeapCreate(name, 0, 0x4000, MM_HEAP_NOT_DEFAULT);
    auto fail = [&]() -> PrsDoc* {
        // With doc null, PrsDestroy skips DocClose, DocRemoveTempFile and DocFree. PrsOpenFile
        // counts on this and frees the file itself when creation fails.
        doc->doc = nullptr; // the creator keeps its document on failure
        PrsDestroy(doc);
        return nullptr;
    };
    if (!doc->textHeap)
        return fail();

    // Comes from the "Pres" heap and has no free of its own in PrsDestroy; it goes when that heap
    // does.
    doc->settings =
        static_cast<int32_t*>(MMHeapAlloc(pres, PRS_SETTING_COUNT * sizeof(int32_t), 1));
    if (!doc->settings)
        return fail();
    doc->names = PrsNameTableCreate(pres);
    if (!doc->names)
        return fail();

    doc->doc = block->doc;
    doc->ownerData = block->ownerData;
    doc->ownerProc = block->ownerProc ? block->ownerProc : defaultOwnerProc;
    doc->viewHostProc = block->viewHostProc ? block->viewHostProc : defaultViewHost;
    doc->refDC = block->refDC;
    if (!doc->refDC) {
        doc->refDC = CreateCompatibleDC(nullptr);
        if (!doc->refDC)
            return fail();
        // Set only once the DC has been made here, so PrsDestroy never deletes a DC that belongs
        // to the creator.
        doc->ownDC = 1;
    }
    doc->hostHandle = block->hostHandle;
    doc->hostWindow = block->hostWindow;
    doc->printInit = doc->printInitAgain = block->printInit;

    doc->settings[PRS_SET_BACK_COLOUR1] = PRS_DEFAULT_BACK_COLOUR;
    doc->settings[PRS_SET_BACK_COLOUR2] = PRS_DEFAULT_BACK_COLOUR;
    doc->settings[PRS_SET_BACK_FILL] = PRS_FILL_SOLID;
    doc->settings[PRS_SET_LAYOUT] = -1;
    doc->settings[PRS_SET_ADVANCE] = 3;
    // A DC does not fit a 32-bit setting here: setting 6 only says whether
    // the creator gave one; creatorDC holds it.
    doc->settings[PRS_SET_REF_DC] = doc->ownDC ? 0 : 1;
    doc->settings[PRS_SET_FLAG8] = 0;
    doc->creatorDC = doc->ownDC ? nullptr : block->refDC;

    if (g_docHooks.created && !g_docHooks.created(doc))
        return fail();

    doc->colours = ClrCreate(pres, PrsColorLibNotify, doc);
    if (!doc->colours)
        return fail();
    // A table may already be in place if the library called PrsColorLibNotify during ClrCreate;
    // otherwise the library's drawn colours are used. createPort needs one or the other.
    if (!doc->colorTable)
        doc->colorTable = doc->colours->drawn;
    doc->attachedModule = nullptr;
    doc->transform = XfCreate(doc->refDC, GetDeviceCaps(doc->refDC, LOGPIXELSX),
                              GetDeviceCaps(doc->refDC, LOGPIXELSY));

    DbgTimeMark("[DB] before PrintInit");
    // Owner, pool and callbacks must be filled in before PrintInit, which receives this block.
    doc->geometry.print.owner = doc;
    doc->geometry.print.pool = pres;
    doc->geometry.print.setupPageGeometry = setupGeometry;
    // Looks the document up at each call, so a file set later with PrsSetDocFile is the one whose
    // path is returned.
    doc->geometry.print.filePath = [](void* owner) {
        return DocGetPath(PrsGetDocFile(static_cast<PrsDoc*>(owner)));
    };
    doc->device = PrintInit(&doc->geometry.print, doc->printInit);
    if (!doc->device)
        return fail();
    DbgTimeMark("[DB] PrintInit");

    // The port comes first, as the view is created with it; the text environment follows and must
    // also exist before createView.
    if (!createPort(doc) || !PicBulletInit(doc))
        return fail();
    if (!PrsCreateTextEnv(doc))
        return fail();
    if (!createView(doc))
        return fail();
    if (!initPageLists(doc))
        return fail();
    // The three special pages are put in no list, so the walks over doc->lists pass them by and
    // PrsDestroy has to free them by name.
    doc->defaultsPage = PrsNewPage(doc, "Default objects");
    if (!doc->defaultsPage)
        return fail();
    PrsPageSetFlags(doc->defaultsPage, PRS_PAGE_SAVED, 0);
    doc->stylePage = PrsNewPage(doc, "NamedStyle objects");
    doc->backgroundPage = PrsNewPage(doc, "Background Images");
    // One test serves both pages, since PrsDestroy frees whichever of them was made.
    if (!doc->stylePage || !doc->backgroundPage)
        return fail();

    doc->open = 1;
    doc->serial = g_serial++;
    // Filled in only on success; a failed creation leaves the caller's struct untouched. It has
    // room for the first three lists, so the side list is not reported.
    if (result) {
        result->textEnv = doc->textEnv;
        result->view = doc->view;
        result->port = doc->port;
        result->outputValues[0] = doc->outputValues[0];
        result->outputValues[1] = doc->outputValues[1];
        result->transform = doc->transform;
        result->colours = doc->colours;
        result->colorTable = doc->colorTable;
        result->device = doc->device;
        for (int i = 0; i < 3; ++i)
            result->lists[i] = doc->lists[i];
    }
    DbgTimeMark("[DB] CreatePages");
    // Runs last, so the owner is notified about a complete record. PrsCreate has not returned yet,
    // so the owner must work from its own data and the setup it is passed.
    CreatePages(doc);
    return doc;
}

// Also undoes partial records, so each step must cope with members that were never set. The record
// lives in the "Pres" heap, so doc is invalid after the return. Answers 0 for null, otherwise the
// result of destroying that heap.
int PrsDestroy(PrsDoc* doc) {
    if (!doc)
        return 0;
    // The document goes in three steps: closed here, its temporary file removed once the pages are
    // gone, and freed after the port. The pointer must stay set until the last of them.
    if (doc->doc)
        DocClose(doc->doc);
    // Set before the first page is freed, so code reached from the freeing can tell that the whole
    // presentation is going.
    doc->destroying = 1;
    for (int n = 0; n < PRS_LIST_COUNT; ++n) {
        PrsPageListFree(doc->lists[n]);
        doc->lists[n] = nullptr;
    }
    // PrsCreate makes only three of these pages; the logo, bullet and merged background pages may
    // well be null, so both calls in the loop must accept null.
    for (PrsPage** special : {&doc->defaultsPage, &doc->stylePage, &doc->logoPage, &doc->bulletPage,
                              &doc->mergedBackgroundPage, &doc->backgroundPage}) {
        // Must come before PrsPageFree, while the page still exists.
        PrsForgetBackgroundsIn(doc, *special);
        PrsPageFree(*special);
        *special = nullptr;
    }
    if (doc->doc)
        DocRemoveTempFile(doc->doc);
    if (doc->view)
        ViewDestroy(doc->view);
    doc->view = nullptr;
    PrsDestroyTextEnv(doc);
    if (doc->colours)
        ClrDestroy(doc->colours);
    doc->colours = nullptr;
    if (doc->device)
        PrnFreeDevice(doc->device);
    doc->device = nullptr;
    if (doc->transform)
        XfDestroy(doc->transform);
    doc->transform = nullptr;
    PicBulletFree(doc);
    if (doc->port)
        GPDestroy(doc->port);
    doc->port = nullptr;
    if (doc->doc)
        DocFree(doc->doc);
    doc->doc = nullptr;
    // Comes after the view and port are destroyed, as both were created on this DC.
    if (doc->ownDC && doc->refDC)
        DeleteDC(doc->refDC);
    doc->refDC = nullptr;
    // Also runs for creations that failed before the created hook was called or because it
    // returned 0, so the hook must cope with that. View, port and colours are gone by now, while
    // settings, names and heaps still exist.
    if (g_docHooks.destroying)
        g_docHooks.destroying(doc);
    if (doc->names)
        PrsNameTableFree(&doc->names);
    if (doc->fileColorMap)
        MMHeapFree(doc->fileColorMap);
    if (doc->colorMap)
        MMHeapFree(doc->colorMap);
    // Both handles are copied out of the record because the record itself is in the "Pres" heap,
    // which therefore has to go last.
    MMHeap text = doc->textHeap;
    MMHeap pres = doc->presHeap;
    if (text)
        MMHeapDestroy(text);
    return MMHeapDestroy(pres);
}

// Creates no pages: it sends the owner a copy of the page setup. Changes the owner makes to that
// copy do not reach the record.
void CreatePages(PrsDoc* doc) {
    if (!doc)
        return;
    PrsPageSetup setup;
    PrsGetPageSetup(doc, &setup);
    PrsNotifyOwner(doc, PRS_OWNER_PAGE_SETUP, GRParam(&setup), 0);
}

GRParam PrsNotifyOwner(PrsDoc* doc, UINT code, GRParam p, GRParam q) {
    // ownerProc is null in a record whose creation failed before the owner was stored, and such a
    // record still passes through PrsDestroy.
    if (!doc || !doc->ownerProc)
        return 0;
    return doc->ownerProc(doc->ownerData, code, p, q);
}

// On success the presentation owns the file, and PrsDestroy closes and frees it. On null the file
// still belongs to the caller. A file without a stream gives a presentation with just its initial
// pages.
PrsDoc* PrsOpenDoc(DocFile* file, PrsReaderProc reader, void* userData) {
    PrsCreateBlock block{};
    block.printInit = 1;
    block.doc = file;
    PrsDoc* doc = PrsCreate(&block, nullptr);
    if (!doc)
        return nullptr;
    if (IOStream* stream = DocGetStream(file)) {
        // PrsLoad needs somewhere to put the summary; it is dropped here, as is the load's result.
        PrsSummary summary{};
        PrsLoad(doc, stream, DocGetPath(file), &summary, 0, reader, userData);
    }
    return doc;
}

PrsDoc* PrsOpenFile(const char* path, PrsReaderProc reader, void* userData) {
    DocFile* file = nullptr;
    if (DocOpen(path, TRUE, &file) != 0 || !file)
        return nullptr;
    PrsDoc* doc = PrsOpenDoc(file, reader, userData);
    // The failed creation left the file alone, so it is freed here.
    if (!doc)
        DocFree(file);
    return doc;
}

// ---------------------------------------------------------------------------
// Accessors

ViewContext* PrsGetViewCtx(const PrsDoc* doc) {
    return doc ? doc->view : nullptr;
}
GPPort* PrsGetPort(const PrsDoc* doc) {
    return doc ? doc->port : nullptr;
}
ClrLib* PrsGetColorLib(const PrsDoc* doc) {
    return doc ? doc->colours : nullptr;
}
DocFile* PrsGetDocFile(const PrsDoc* doc) {
    return doc ? doc->doc : nullptr;
}
// Does not free the file held before. PrsDestroy closes and frees whichever file is set at that
// time, so setting null leaves the file with the caller.
void PrsSetDocFile(PrsDoc* doc, DocFile* file) {
    if (doc)
        doc->doc = file;
}
// Valid indices are 0 to 3; PRS_LIST_NONE, which is 5, therefore gives null.
PrsPageList* PrsGetPageList(const PrsDoc* doc, int n) {
    if (!doc || n < 0 || n >= PRS_LIST_COUNT)
        return nullptr;
    return doc->lists[n];
}
PrsPageList* PrsGetMasterList(const PrsDoc* doc) {
    return PrsGetPageList(doc, PRS_LIST_MASTERS);
}
PrsPage* PrsGetDefaultsPage(const PrsDoc* doc) {
    return doc ? doc->defaultsPage : nullptr;
}
PrsPage* PrsGetStylePage(const PrsDoc* doc) {
    return doc ? doc->stylePage : nullptr;
}
PrsPage* PrsGetBackgroundPage(const PrsDoc* doc) {
    return doc ? doc->backgroundPage : nullptr;
}
PrsPage* PrsGetLogoPage(const PrsDoc* doc) {
    return doc ? doc->logoPage : nullptr;
}
GRParam PrsGetOutputValue(const PrsDoc* doc) {
    return doc ? doc->outputValues[0] : 0;
}
const DWORD* PrsGetColorTable(const PrsDoc* doc) {
    return doc ? doc->colorTable : nullptr;
}
// Copies the whole geometry; with a null presentation, out is left as it was.
void PrsGetPageSetup(const PrsDoc* doc, PrsPageSetup* out) {
    if (doc && out)
        *out = doc->geometry;
}
// An index out of range answers 0, which the caller can't tell from a stored 0.
int32_t PrsGetSetting(const PrsDoc* doc, int n) {
    if (!doc || !doc->settings || n < 0 || n >= PRS_SETTING_COUNT)
        return 0;
    return doc->settings[n];
}
void PrsSetSetting(PrsDoc* doc, int n, int32_t value) {
    if (doc && doc->settings && n >= 0 && n < PRS_SETTING_COUNT)
        doc->settings[n] = value;
}
void PrsSetOpenFlag(PrsDoc* doc, int flag) {
    if (doc)
        doc->open = flag ? 1 : 0;
}
int PrsGetOpenFlag(const PrsDoc* doc) {
    return doc ? doc->open : 0;
}
PrsNameTable* PrsGetNameTable(const PrsDoc* doc) {
    return doc ? doc->names : nullptr;
}

// ---------------------------------------------------------------------------
// Colours

LONG PrsColorLibNotify(void* data, const DWORD* colours, const WORD* map, DWORD flags) {
    auto* doc = static_cast<PrsDoc*>(data);
    if (!doc)
        return 0;
    LONG result = 0;
    // Handled alone: only the port's table changes, and all other bits except 0x2 are ignored.
    // With 0x2 the passed table goes to the port without becoming the record's colorTable.
    if (flags & 0x8) {
        const DWORD* table = (flags & 0x2) ? colours : doc->colorTable;
        return doc->port ? PBCSetColorTable(doc->port, reinterpret_cast<const uint32_t*>(table),
                                            CLR_COLOUR_COUNT)
                         : 0;
    }
    if (flags & 0x2) {
        // Keeps the pointer, not a copy, so the table must stay valid until another is announced.
        doc->colorTable = colours;
        result = LONG(PrsNotifyOwner(doc, PRS_OWNER_COLOURS, GRParam(colours), 0));
        if (doc->port) {
            result = PBCSetColorTable(doc->port, reinterpret_cast<const uint32_t*>(colours),
                                      CLR_COLOUR_COUNT);
            // The palette is not realised here when 0x1 also asks the owner for a redraw.
            if (!(flags & 0x1))
                PBCRealizePalette(doc->port, 0);
        }
    }
    if (flags & 0x4)
        PrsSetFileColorMap(doc, map);
    if (flags & 0x10)
        PrsSetColorMap(doc, map);
    // Until the port exists, these three notifications are dropped.
    if (doc->port) {
        if (flags & 0x1)
            result = LONG(PrsNotifyOwner(doc, PRS_OWNER_REDRAW, 0, 0));
        if (flags & 0x20)
            result = LONG(PrsNotifyOwner(doc, PRS_OWNER_FLAG_20, 0, 0));
        if (flags & 0x40)
            result = LONG(PrsNotifyOwner(doc, PRS_OWNER_FLAG_40, 0, GRParam(map)));
    }
    return result;
}

// The view, the text environment and the owner all get the record's copy, not the caller's map.
// Null clears the map for all three.
void PrsSetFileColorMap(PrsDoc* doc, const WORD* map) {
    if (!doc)
        return;
    // The old copy goes before map is read, so map must not be the record's own fileColorMap. The
    // view and text environment hold the old pointer until the calls below replace it.
    if (doc->fileColorMap)
        MMHeapFree(doc->fileColorMap);
    doc->fileColorMap = copyMap(doc->presHeap, map);
    if (doc->view)
        ViewSetFileColorMap(doc->view, doc->fileColorMap);
    TESetColorMap(doc->textEnv, doc->fileColorMap);
    PrsNotifyOwner(doc, PRS_OWNER_FILE_MAP, GRParam(doc->fileColorMap), 0);
}

// Works as PrsSetFileColorMap does for the second map, with the same rule about passing the
// record's own copy, but does not notify the owner.
void PrsSetColorMap(PrsDoc* doc, const WORD* map) {
    if (!doc)
        return;
    if (doc->colorMap)
        MMHeapFree(doc->colorMap);
    doc->colorMap = copyMap(doc->presHeap, map);
    if (doc->view)
        ViewSetColorMap(doc->view, doc->colorMap);
    TESetColorMap2(doc->textEnv, doc->colorMap);
}

// ---------------------------------------------------------------------------
// Walks

void PrsResolveAllMasters(PrsDoc* doc) {
    if (!doc)
        return;
    // Positions count from 1, and the first null page ends a list. Special pages are in no list
    // and are not visited.
    for (PrsPageList* head : doc->lists)
        for (int i = 1; PrsPage* p = PrsPageNthPage(head, i); ++i)
            PrsPageResolveMaster(p);
}

// Only drops the links; the master pages themselves stay in their lists.
void PrsClearMasterLinks(PrsDoc* doc) {
    if (!doc)
        return;
    for (PrsPageList* head : doc->lists)
        for (int i = 1; PrsPage* p = PrsPageNthPage(head, i); ++i)
            p->master = nullptr;
}

// Every page gets the same value; results are not carried from one to the next. Pages are found by
// position, so a proc that removes the current page makes the walk skip the one after it.
GRParam PrsForEachObject(PrsDoc* doc, GRParam value, PrsObjectProc proc, void* data) {
    if (!doc)
        return 0;
    for (PrsPageList* head : doc->lists)
        for (int i = 1; PrsPage* p = PrsPageNthPage(head, i); ++i)
            if (GRParam r = PrsPageForEachObject(value, p, proc, data); r & 0xFFFF)
                return r;
    return 0;
}

// Null when the context belongs to no page.
PrsDoc* PrsOfContext(const GRContext* context) {
    PrsPage* page = PrsPageOfContext(context);
    return page ? page->doc : nullptr;
}
