// This module owns the master-image class (25), the master-bitmap cache of
// a presentation and the page pictures of its pages.
//
// Master-bitmap cache: two entries keyed by master page, scale and the
// logical rectangle they cover; a look-up that misses adds one to an
// entry's miss count, and the entry to refill is the empty one or the one
// that missed more. A master whose drawing would gain nothing (a solid
// background and no objects anywhere up its chain) is drawn directly.
//
// Page pictures: two 16-colour DIBs per page (scale 1.0 and one other),
// from the page's heap below 64 KB and the global heap above; invalidating
// a master page's picture invalidates every page that shows it.
//
// A master chain is followed at most kMaxDepth deep: a file that makes a
// page its own master (directly or through others) draws the chain once
// around instead of recursing without end.
#include "presentation/master_images.h"

#include "presentation/colour_library.h"
#include "presentation/page_drawing.h"

#include "objects/classes/object_classes.h"
#include "objects/core/object_api.h"
#include "objects/core/object_core.h"
#include "objects/core/object_lists.h"
#include "objects/core/port/graphics_port.h"
#include "objects/core/view_context.h"
#include "objects/core/view_device.h"
#include "objects/core/view_props.h"
#include "shell/debug_trace.h"
#include "shell/error_queue.h"
#include "shell/preferences.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kMaxDepth = 16;
constexpr DWORD kLocalLimit = 65536;
// Nesting of master painting and colour collection together. It goes up around ViewPaint in
// PrsPaintPageInto and around PrsCollectPageColors, and PrsMasterImageProc reads it to decide
// whether to follow page->master any further.
int g_paintDepth = 0;
// Carries the notify flag of PrsPageInvalidatePicture to invalidateIfShows, whose single data
// pointer is already taken by the master page.
int g_invalidateNotify = 0;

// Header and 16-colour table that the picture headers start from; filled once by
// GPInitBitmapColors.
PrsDIBHeader g_template{};
bool g_templateReady = false;
bool g_compress = false;

bool graduated(const PrsPage* page) {
    return page->backFill >= 17 && page->backFill <= 32;
}

// The master image sits in the page's own object list, so it has to be skipped or each page that
// has one would seem to have content.
bool hasOwnObjects(const PrsPage* page) {
    for (GRObject* o = page->objects ? page->objects->head : nullptr; o; o = o->next)
        if (o != page->masterImage)
            return true;
    return false;
}

// Size in bytes of an uncompressed DIB, whose rows are padded to four bytes. A picture 10 pixels
// wide at 4 bits needs 40 bits, so (40 + 31) / 32 = 2 words or 8 bytes a row, and 80 bytes for 10
// rows. Callers also compare a stored size with this value to tell plain bits from RLE4.
DWORD dibSize(const BITMAPINFOHEADER& h) {
    return DWORD(((DWORD(h.biBitCount) * DWORD(h.biWidth) + 31) / 32) * 4 *
                 DWORD(std::abs(h.biHeight)));
}

// The cache block is made only when a picture is first wanted. A page without a heap of its own
// takes it from the presentation's heap.
PrsPictureCache* pictureCache(PrsPage* page, bool create) {
    if (!page->picture && create)
        page->picture = static_cast<PrsPictureCache*>(
            MMHeapAlloc(page->heap ? page->heap : page->doc->presHeap, sizeof(PrsPictureCache), 1));
    return page->picture;
}

// Width, height, scale and mode stay as they were; look-ups test bits first, so an emptied entry
// cannot match.
void freeBits(PrsPictureEntry& e) {
    if (e.bits)
        MMHeapFree(e.bits);
    e.bits = nullptr;
    e.size = 0;
}

void dropEntry(PrsMasterEntry& e) {
    if (e.bitmap)
        DeleteObject(e.bitmap);
    e.bitmap = nullptr;
    e.master = nullptr;
}

// An entry serves any request that lies inside the rectangle it covers, so one holding 0 to 1000
// across also answers for 200 to 800. Logical y grows upward, which is why bottom is compared as
// the smaller value. The scale must be exactly equal.
bool entryMatches(const PrsMasterEntry& e, const PrsPage* master, double scale, const GRRect& t) {
    return e.bitmap && e.master == master && e.scale == scale && e.logical.left <= t.left &&
           e.logical.bottom <= t.bottom && e.logical.right >= t.right && e.logical.top >= t.top;
}

// Whether a cached bitmap is worth making for this master.
bool worthCaching(const PrsPage* master) {
    // A graduated fill counts only on a page without a master: where there is one, the master
    // image paints that master and the page's own fill is not drawn.
    if (!((graduated(master) && !master->master) || hasOwnObjects(master)))
        return false;
    int depth = 0;
    // One page further up with a graduated fill or objects of its own is enough to refuse the
    // cache; the depth limit ends the walk when masters form a ring.
    for (const PrsPage* m = master->master; m && depth < kMaxDepth; m = m->master, ++depth)
        if ((graduated(m) && !m->master) || hasOwnObjects(m))
            return false;
    return true;
}

// A bitmap of the screen's format: a memory DC (the reference DC of a
// presentation without a creator's DC) would give a monochrome one.
HBITMAP screenBitmap(int width, int height) {
    HDC screen = GetDC(nullptr);
    HBITMAP bitmap = screen ? CreateCompatibleBitmap(screen, width, height) : nullptr;
    if (screen)
        ReleaseDC(nullptr, screen);
    return bitmap;
}

// A port, when there is one, decides which DC is current; the view's DC counts only without it.
HDC portDC(PrsDoc* doc) {
    return doc->port ? GPGetDC(doc->port) : ViewGetDC(doc->view);
}

// Pages are numbered from 1. The count is read once before the loop, so proc must not add pages to
// the list or remove them.
void forEachPageOfList(PrsDoc* doc, int n, void (*proc)(PrsPage*, void*), void* data) {
    PrsPageList* list = PrsGetPageList(doc, n);
    WORD count = PrsPageCount(list);
    for (int i = 1; i <= count; ++i)
        if (PrsPage* p = PrsPageNthPage(list, i))
            proc(p, data);
}

} // namespace

// ---------------------------------------------------------------------------
// The class

int PrsRegisterMasterImageClass() {
    return GRRegisterClass(PRS_CLASS_MASTER_IMAGE, PrsMasterImageProc, GR_CLASS_SHAPE, 4);
}

// Paints whatever lies behind a page's objects: the master page if there is one, else the
// background object, else a plain shape with the page's fill, drawn by the shape class. Only the
// low 16 bits of the message select the case. The rest of the messages go on to the shape class as
// well.
GRParam PrsMasterImageProc(UINT message, GRContext* context, GRObject* object, GRParam p1,
                           GRParam p2) {
    PrsPage* page = PrsPageOfContext(context);
    switch (message & 0xFFFF) {
    case GRM_PAINT:
        // PrsPaintMaster comes back here for the master's own master image, so a chain is drawn
        // from its far end forward and each page covers the one behind it.
        if (page && page->master && g_paintDepth < kMaxDepth) {
            PrsPaintMaster(page->master);
            return 0;
        }
        if (page && page->master)
            return 0; // a cycle of masters: drawn once around
        if (page && page->background) {
            PrsPaintBackgroundObject(page, context, object, page->background);
            return 0;
        }
        break;
    // p2 points to the new page rectangle, which becomes the master image's geometry; a null one
    // changes nothing.
    case PRS_MSG_PAGE_SIZE:
        if (object && p2)
            GRSendMsg(GRM_SETGEOM, context, object, 3, p2);
        return 0;
    // Answered here, so the shape class never gets to copy its data between master images.
    case GRM_CLONE:
    case GRM_COPYFROM:
        return 0;
    case GRM_COLLECTCOLORS: {
        auto* usage = reinterpret_cast<GRColorUsage*>(p2);
        if (page && page->master) {
            if (g_paintDepth < kMaxDepth) {
                ++g_paintDepth;
                // The master's own pairs are counted on top of this page's.
                GRColorUsage saved = *usage;
                // The call leaves the master's pairs at the start of usage, so they are moved
                // behind the pairs saved from this page. With 3 pairs saved and 2 from the master,
                // those 2 land at indexes 3 and 4. Copying stops at GR_MAX_COLOR_PAIRS, the end of
                // the array.
                PrsCollectPageColors(page->doc, page->master, usage);
                int32_t pairs = usage->pairCount;
                for (int i = 0; i < std::min(pairs, GR_MAX_COLOR_PAIRS - saved.pairCount); ++i)
                    if (saved.pairCount + i < GR_MAX_COLOR_PAIRS) {
                        saved.pairs[saved.pairCount + i][0] = usage->pairs[i][0];
                        saved.pairs[saved.pairCount + i][1] = usage->pairs[i][1];
                    }
                // The tables and counts other than the pairs are taken as the call left them, not
                // added up here.
                std::memcpy(saved.used, usage->used, sizeof saved.used);
                std::memcpy(saved.colours, usage->colours, sizeof saved.colours);
                saved.colourCount = usage->colourCount;
                saved.imageCount = usage->imageCount;
                saved.librarySample = usage->librarySample;
                saved.pairCount += pairs;
                *usage = saved;
                --g_paintDepth;
            }
            return 1;
        }
        if (page && page->background) {
            // The background object is asked through its own context, which need not be the one
            // this message came with.
            GRCollectColors(page->background->context, page->background, usage);
            return 1;
        }
        GRSendToClass(message, object, GR_CLASS_SHAPE, p1, p2);
        return 1;
    }
    default:
        break;
    }
    return GRSendToClass(message, object, GR_CLASS_SHAPE, p1, p2);
}

// Makes the object that stands for the background in the page's object list. It covers the page
// rectangle and carries the page's fill colours and type, which show when the page has neither a
// master nor a background object. The caller stores the result in page->masterImage; null means
// that nothing was made.
GRObject* PrsCreateMasterImage(PrsPage* page) {
    if (!page || !page->doc || !page->objects)
        return nullptr;
    GRContext* context = page->objects;
    GRRect rect = page->doc->geometry.print.pageRect;
    // The init block of a framed shape: {0, line, fill, 0}.
    GRStyleBlock block{};
    block.line.colour = WORD(page->backColour1);
    block.line.width = 255;
    block.line.style = 8; // no line
    block.fill.colour1 = WORD(page->backColour1);
    block.fill.colour2 = WORD(page->backColour2);
    block.fill.type = BYTE(page->backFill);
    GRObject* object =
        GRCreateObject(context, PRS_CLASS_MASTER_IMAGE, GRParam(&rect), GRParam(&block));
    if (!object)
        return nullptr;
    // A plain assignment, so every other capability bit is cleared. PrsPageGetPicture switches
    // this one bit off to leave the master image out of a picture.
    object->capability = GR_CAP_VISIBLE;
    // Behind the back-most object.
    GRRemoveObject(context, object);
    // The new object is unlinked first so that GRBackObject cannot return the object itself. The
    // list runs from front to back along next, so the back-most place is after the last object; in
    // an empty list front and back are the same place.
    if (GRObject* back = GRBackObject(context)) {
        back->next = object;
        object->prev = back;
        object->next = nullptr;
    } else {
        GRLinkFront(context, object);
    }
    return object;
}

// Needed after the page's fill changes, because the master image copies the colours when it is
// created. The page's master bitmaps go too, as they show the old fill, while page pictures are
// left to PrsPageInvalidatePicture. On failure the page is left without a master image and the
// answer is 0.
int PrsPageRebuildMasterImage(PrsPage* page) {
    if (!page)
        return 0;
    if (page->masterImage) {
        GRDeleteObject(page->masterImage);
        page->masterImage = nullptr;
    }
    PrsDropMasterBitmaps(page);
    page->masterImage = PrsCreateMasterImage(page);
    return page->masterImage ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Painting

GRParam PrsPaintBackgroundObject(PrsPage* page, GRContext*, GRObject* masterImage,
                                 GRObject* background) {
    if (!page || !background || !page->doc)
        return 0;
    PrsDoc* doc = page->doc;
    // The background object is fitted to the master image's present bounds before each paint, so
    // it follows a changed page size without being told of it.
    GRRect bounds{};
    GRGetGeom(masterImage, 3, &bounds);
    GRSetAttr(background, 78, GRParam(&bounds));
    GRSetAttr(background, 77, GRParam(page->placement));
    HDC dc = portDC(doc);
    if (doc->port)
        PBCRelease(doc->port);
    SaveDC(dc);
    // The clip keeps a background larger than the page from spilling over its edges. Top is the
    // larger value in logical units, hence the min and max.
    IntersectClipRect(dc, std::min(bounds.left, bounds.right), std::min(bounds.top, bounds.bottom),
                      std::max(bounds.left, bounds.right), std::max(bounds.top, bounds.bottom));
    GRParam result = ViewPaint(background->context, background, 0);
    if (doc->port)
        PBCRelease(doc->port);
    RestoreDC(dc, -1);
    return result;
}

// Draws the page's objects into any DC by lending it the document's view and port, then puts both
// back. PrsPaintMaster uses it for direct drawing as well as for filling a cache bitmap. It
// returns 0 when ViewPaint answers 2, which PrsPaintMaster takes as a failed bitmap.
int PrsPaintPageInto(ViewContext* view, HDC dc, PrsPage* page) {
    if (!view || !page || !page->doc || !page->objects)
        return 0;
    PrsDoc* doc = page->doc;
    GPPort* port = doc->port;
    ViewPropBlock saved{};
    // The view is shared with normal drawing, so all its properties are saved before the grid,
    // marks, crosshair and page frame are turned off, and restored in one go at the end.
    ViewGetPropBlock(view, &saved);
    ViewSetProp(view, VIEW_PROP_DRAW_GRID, 0);
    ViewSetProp(view, VIEW_PROP_DRAW_MARKS, 0);
    ViewSetProp(view, VIEW_PROP_ERASE, dc == doc->refDC ? 1 : 0);
    ViewSetProp(view, VIEW_PROP_CROSSHAIR, 0);
    ViewSetProp(view, VIEW_PROP_PAGE_FRAME, 0);
    // Port and view may hold different DCs, so both are remembered and each gets its own back.
    HDC previous = port ? GPGetDC(port) : ViewGetDC(view);
    HDC viewDC = ViewGetDC(view);
    bool switched = dc != previous;
    if (switched) {
        ViewSetDC(view, dc);
        if (port)
            GPSetDCEx(port, dc, 0);
    }
    if (port)
        PBCRelease(port);
    SaveDC(dc);
    const GRRect& p = doc->geometry.print.pageRect;
    IntersectClipRect(dc, std::min(p.left, p.right), std::min(p.top, p.bottom),
                      std::max(p.left, p.right), std::max(p.top, p.bottom));
    // Counted only while the objects are painted: the page's master image is among them and leads
    // back into PrsPaintMaster.
    ++g_paintDepth;
    BYTE answer = ViewPaint(page->objects, nullptr, 2);
    --g_paintDepth;
    if (port)
        PBCRelease(port);
    RestoreDC(dc, -1);
    ViewSetPropBlock(view, &saved);
    if (switched) {
        ViewSetDC(view, viewDC);
        if (port)
            GPSetDCEx(port, previous, 0);
    }
    return answer == 2 ? 0 : 1;
}

// Draws a master page on the current DC, through a cached bitmap where that is possible. The
// visible part of the page is worked out in device and logical units, an entry covering it is
// looked up or filled, and its bitmap is then stretched onto the DC. Whenever the cache cannot be
// used or a bitmap cannot be made, the page is painted directly.
int PrsPaintMaster(PrsPage* master) {
    if (!master || !master->doc)
        return 0;
    PrsDoc* doc = master->doc;
    ViewContext* view = doc->view;
    HDC dc = portDC(doc);
    if (!view || !dc)
        return 0;
    PrsMasterCache* cache = doc->masterCache;
    DWORD cached = PrefGetLong(PRS_PREF_CACHED_MASTERS);
    // Only the creator's DC goes through the cache. While an entry is being filled the current DC
    // is the memory DC, so masters nested inside that drawing are painted directly and cannot
    // disturb the entries. A preference of 0 turns the cache off.
    bool usable = cache && doc->creatorDC && dc == doc->creatorDC && cached != 0;
    if (!usable || !worthCaching(master))
        return PrsPaintPageInto(view, dc, master);

    // The target: the page rectangle in device units, clipped to the host
    // window when drawing on the reference DC.
    const GRRect& page = doc->geometry.print.pageRect;
    POINT pts[2] = {{page.left, page.top}, {page.right, page.bottom}};
    LPtoDP(dc, pts, 2);
    RECT target{std::min(pts[0].x, pts[1].x), std::min(pts[0].y, pts[1].y),
                std::max(pts[0].x, pts[1].x), std::max(pts[0].y, pts[1].y)};
    RECT full = target;
    double scale = 1.0;
    if (dc == doc->refDC && doc->hostWindow) {
        RECT window{};
        if (GetWindowRect(doc->hostWindow, &window)) {
            // Moved to the origin, the window rectangle gives just the window's size, and the
            // bitmap never has to cover more than that.
            OffsetRect(&window, -window.left, -window.top);
            IntersectRect(&target, &target, &window);
        }
        if (doc->transform)
            XfGetZoom(doc->transform, &scale);
    }
    WORD width = WORD(target.right - target.left), height = WORD(target.bottom - target.top);
    // A page wholly outside the window ends here, since IntersectRect then leaves an empty
    // rectangle.
    if (width == 0 || height == 0)
        return PrsPaintPageInto(view, dc, master);
    POINT back[2] = {{target.left, target.top}, {target.right, target.bottom}};
    DPtoLP(dc, back, 2);
    GRRect logical{std::min(back[0].x, back[1].x), std::max(back[0].y, back[1].y),
                   std::max(back[0].x, back[1].x), std::min(back[0].y, back[1].y)};
    // Going to pixels and back loses part of a unit. At 20 units a pixel with both origins at 0, a
    // page edge at 1007 falls on pixel 50 and returns as 1000. Where an edge was not clipped the
    // exact page value is used instead; left and bottom matter because they become the origin of
    // the memory DC.
    if (target.left == full.left)
        logical.left = page.left;
    if (target.bottom == full.bottom)
        logical.bottom = page.bottom;

    PrsMasterEntry* hit = nullptr;
    PrsMasterEntry& e0 = cache->entries[0];
    PrsMasterEntry& e1 = cache->entries[1];
    // Misses count the look-ups since an entry was last used. With A in the first entry and B in
    // the second, drawing A and then B leaves counts of 1 and 0; a look-up for C makes them 2 and
    // 1, so A, the one unused for longer, is replaced.
    if (entryMatches(e0, master, scale, logical)) {
        e0.misses = 0;
        e1.misses++;
        hit = &e0;
    } else {
        e0.misses++;
        if (entryMatches(e1, master, scale, logical)) {
            e1.misses = 0;
            hit = &e1;
        } else {
            e1.misses++;
        }
    }
    bool failed = false;
    if (!hit) {
        if (DbgGetSwitch("PGDB_PALETTE"))
            DbgPrint("[DB] Creating master bitmap %s %d x %d\r\n", master->name, int(width),
                     int(height));
        PrsMasterEntry* fill = nullptr;
        // A preference of 1 keeps refilling the first entry, so one bitmap is held instead of two.
        // Equal miss counts also choose the first.
        if (!e0.bitmap || cached == 1)
            fill = &e0;
        else if (!e1.bitmap)
            fill = &e1;
        else
            fill = e1.misses > e0.misses ? &e1 : &e0;
        // A bitmap of the right size is drawn over and used again; only a different size forces a
        // new one.
        if (fill->bitmap && (fill->width != width || fill->height != height))
            dropEntry(*fill);
        if (!fill->bitmap)
            fill->bitmap = screenBitmap(width, height);
        if (fill->bitmap) {
            HDC memory = CreateCompatibleDC(nullptr);
            HGDIOBJ old = SelectObject(memory, fill->bitmap);
            HPALETTE palette = doc->port ? PBCGetPalette(doc->port) : nullptr;
            if (palette) {
                SelectPalette(memory, palette, TRUE);
                RealizePalette(memory);
            }
            DWORD colour = ClrGetDrawColor(doc->colours, CLR_BACKGROUND);
            // The whole bitmap is painted first, because a new one has undefined contents and a
            // used one still shows another master. The mask drops the high byte of the colour and
            // leaves plain RGB.
            HBRUSH brush = CreateSolidBrush(colour & 0xFFFFFF);
            RECT all{0, 0, width, height};
            FillRect(memory, &all, brush);
            DeleteObject(brush);
            SIZE windowExt{}, viewportExt{};
            GetWindowExtEx(dc, &windowExt);
            GetViewportExtEx(dc, &viewportExt);
            // The mapping mode must come before the extents, which are ignored in MM_TEXT. Taking
            // over the extents of dc gives the bitmap the same scale, and the origins put the
            // lower left corner of the logical rectangle at the bottom of the bitmap, with y
            // growing upward.
            SetMapMode(memory, MM_ANISOTROPIC);
            SetWindowExtEx(memory, windowExt.cx, windowExt.cy, nullptr);
            SetViewportExtEx(memory, viewportExt.cx, viewportExt.cy, nullptr);
            SetWindowOrgEx(memory, logical.left, logical.bottom, nullptr);
            SetViewportOrgEx(memory, 0, height, nullptr);
            // A failed drawing is still shown this once; the entry is dropped at the end so that
            // it is not used again.
            failed = PrsPaintPageInto(view, memory, master) == 0;
            fill->width = width;
            fill->height = height;
            fill->scale = scale;
            fill->master = master;
            fill->logical = logical;
            fill->misses = 0;
            if (palette)
                SelectPalette(memory, static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), TRUE);
            // The bitmap must leave this DC before it is selected into the next one below, since
            // GDI allows a bitmap in only one memory DC at a time.
            SelectObject(memory, old);
            DeleteDC(memory);
            hit = fill;
        }
    }
    if (!hit || !hit->bitmap)
        return PrsPaintPageInto(view, dc, master);
    HDC memory = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(memory, hit->bitmap);
    HPALETTE palette = doc->port ? PBCGetPalette(doc->port) : nullptr;
    if (palette)
        SelectPalette(memory, palette, TRUE);
    // Stretched in device units: the logical rectangle grows upward.
    const GRRect& l = hit->logical;
    // The corners come from the entry's rectangle, which may be larger than the part asked for.
    // They have to be converted before the mapping mode changes, while dc still has the page's
    // mapping.
    POINT corners[2] = {{l.left, l.top}, {l.right, l.bottom}};
    LPtoDP(dc, corners, 2);
    int saved = SaveDC(dc);
    // In MM_TEXT with both origins at 0 logical units are device units, so StretchBlt can take the
    // converted corners as they are. RestoreDC brings the page's mapping back.
    SetMapMode(dc, MM_TEXT);
    SetWindowOrgEx(dc, 0, 0, nullptr);
    SetViewportOrgEx(dc, 0, 0, nullptr);
    StretchBlt(dc, corners[0].x, corners[0].y, corners[1].x - corners[0].x,
               corners[1].y - corners[0].y, memory, 0, 0, hit->width, hit->height, SRCCOPY);
    RestoreDC(dc, saved);
    if (palette)
        SelectPalette(memory, static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), TRUE);
    SelectObject(memory, old);
    DeleteDC(memory);
    // Done only after the bitmap is out of the memory DC, because DeleteObject fails on a bitmap
    // that is still selected.
    if (failed)
        PrsDropMasterBitmaps(master);
    return 1;
}

// ---------------------------------------------------------------------------
// The master-bitmap cache

int PrsAllocMasterCache(PrsDoc* doc) {
    if (!doc)
        return 0;
    // A second call keeps the existing cache and its bitmaps.
    if (!doc->masterCache)
        doc->masterCache =
            static_cast<PrsMasterCache*>(MMHeapAlloc(doc->presHeap, sizeof(PrsMasterCache), 1));
    return doc->masterCache ? 1 : 0;
}

void PrsFreeMasterCache(PrsDoc* doc) {
    if (!doc || !doc->masterCache)
        return;
    // The bitmaps are GDI objects and do not go with the heap block, so they are deleted while
    // their handles can still be read.
    PrsFreeMasterBitmaps(doc);
    MMHeapFree(doc->masterCache);
    doc->masterCache = nullptr;
}

void PrsFreeMasterBitmaps(PrsDoc* doc) {
    if (!doc || !doc->masterCache)
        return;
    for (auto& e : doc->masterCache->entries)
        dropEntry(e);
}

void PrsDropMasterBitmaps(PrsPage* page) {
    if (!page || !page->doc || !page->doc->masterCache)
        return;
    // Only bitmaps of this very page go; pages that have it as master are reached through
    // PrsPageInvalidatePicture.
    for (auto& e : page->doc->masterCache->entries)
        if (e.master == page)
            dropEntry(e);
}

// ---------------------------------------------------------------------------
// Page pictures

int GPInitBitmapColors() {
    // Learns the screen's 16-colour table by reading a small bitmap back as a 4-bit DIB. Eight
    // pixels of 4 bits make a 4-byte row, so eight rows fill the 32-byte buffer. Later calls
    // return at once.
    if (g_templateReady)
        return 0;
    HDC dc = GetDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 8, 8);
    PrsDIBHeader t{};
    t.header.biSize = sizeof(BITMAPINFOHEADER);
    t.header.biWidth = 8;
    t.header.biHeight = 8;
    t.header.biPlanes = 1;
    t.header.biBitCount = 4;
    t.header.biCompression = BI_RGB;
    t.header.biSizeImage = 32;
    // From now on PrsPageDIBHeader announces RLE4; PrsPageRenderDIB changes that to BI_RGB and
    // sets the real size once the bits are to be read.
    g_compress = true;
    if (bitmap) {
        BYTE buffer[32] = {};
        // GetDIBits may write to the header it is given, so it works on a copy and only the colour
        // table is taken over. Without a bitmap the table stays zero.
        PrsDIBHeader asked = t;
        GetDIBits(dc, bitmap, 0, 8, buffer, reinterpret_cast<BITMAPINFO*>(&asked), DIB_RGB_COLORS);
        std::memcpy(t.colours, asked.colours, sizeof t.colours);
        DeleteObject(bitmap);
    }
    g_template = t;
    g_templateReady = true;
    return ReleaseDC(nullptr, dc);
}

const PrsDIBHeader* GPGetBitmapTemplate() {
    GPInitBitmapColors();
    return &g_template;
}

// Scaled sizes are cut to whole pixels: a width of 101 at scale 0.5 gives 50. A page without a
// document gives a size of 0, which PrsPageRenderDIB refuses.
PrsDIBHeader* PrsPageDIBHeader(PrsPage* page, double scale, PrsDIBHeader* header) {
    *header = *GPGetBitmapTemplate();
    int32_t w = page && page->doc ? page->doc->geometry.pictureWidth : 0;
    int32_t h = page && page->doc ? page->doc->geometry.pictureHeight : 0;
    header->header.biWidth = LONG(w * scale);
    header->header.biHeight = LONG(h * scale);
    header->header.biCompression = g_compress ? BI_RLE4 : BI_RGB;
    header->header.biSizeImage = 0;
    return header;
}

PrsDIBHeader* PrsPageInitDIBHeader(PrsPage* page, PrsDIBHeader* header) {
    return PrsPageDIBHeader(page, 1.0, header);
}

int PrsDrawDIB(HDC dc, int x, int y, const BYTE* bits, const PrsDIBHeader* header, DWORD size) {
    PrsDIBHeader h = *header;
    // The size alone tells how the bits are stored: exactly the uncompressed size means plain
    // rows, anything else is taken as RLE4. The size passed in must therefore be the stored one,
    // not an estimate.
    if (size == dibSize(h.header)) {
        h.header.biCompression = BI_RGB;
    } else {
        h.header.biCompression = BI_RLE4;
        h.header.biSizeImage = size;
    }
    DWORD height = DWORD(std::abs(h.header.biHeight));
    return SetDIBitsToDevice(dc, x, y, DWORD(h.header.biWidth), height, 0, 0, 0, height, bits,
                             reinterpret_cast<const BITMAPINFO*>(&h), DIB_RGB_COLORS);
}

int PrsPageRenderDIB(PrsPage* page, GRObject* area, const GRRect* rect, BYTE** outBits,
                     PrsDIBHeader* header, const BYTE* background, DWORD backgroundSize, DWORD mode,
                     HPALETTE palette) {
    // Cleared before the checks, so a caller finds null after any failure.
    if (outBits)
        *outBits = nullptr;
    if (!page || !page->doc || !header || !outBits)
        return 0;
    PrsDoc* doc = page->doc;
    // Width, height and compression are the caller's; the rest of the header, the colour table
    // included, is replaced by the template's.
    LONG width = header->header.biWidth, height = header->header.biHeight;
    DWORD compression = header->header.biCompression;
    *header = *GPGetBitmapTemplate();
    header->header.biWidth = width;
    header->header.biHeight = height;
    header->header.biCompression = compression;
    if (width <= 0 || height <= 0 || width > 0x7FFF || height > 0x7FFF)
        return 0;

    HDC memory = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = memory ? screenBitmap(width, height) : nullptr;
    if (!memory || !bitmap) {
        if (memory)
            DeleteDC(memory);
        ErrPost(0, PRS_ERR_MEMORY);
        return 0;
    }
    int colours = GetDeviceCaps(memory, NUMCOLORS);
    HGDIOBJ oldBitmap = SelectObject(memory, bitmap);
    HPALETTE oldPalette = palette ? SelectPalette(memory, palette, FALSE) : nullptr;
    // The background is a finished picture of the same width and height, usually the master's, and
    // the page is drawn on top of it. Without one the bitmap starts in the presentation's
    // background colour.
    if (background && backgroundSize) {
        PrsDIBHeader b = *header;
        if (backgroundSize == dibSize(b.header)) {
            b.header.biCompression = BI_RGB;
        } else {
            b.header.biCompression = BI_RLE4;
            b.header.biSizeImage = backgroundSize;
        }
        SetDIBits(memory, bitmap, 0, UINT(height), background, reinterpret_cast<BITMAPINFO*>(&b),
                  DIB_RGB_COLORS);
    } else {
        HBRUSH brush = CreateSolidBrush(ClrGetDrawColor(doc->colours, CLR_BACKGROUND) & 0xFFFFFF);
        RECT all{0, 0, width, height};
        FillRect(memory, &all, brush);
        DeleteObject(brush);
    }
    // Fit the rectangle into the bitmap with its aspect kept.
    const GRRect r = rect ? *rect : doc->geometry.print.pageRect;
    int32_t rw = r.right - r.left, rh = r.top - r.bottom;
    if (rw > 0 && rh > 0) {
        // The smaller ratio wins, so nothing is cut off. A rectangle of 800 by 600 in a bitmap of
        // 100 by 100 gives min(0.125, 0.167) = 0.125 and uses 100 by 75 pixels; the origin goes to
        // row 100 - 12 = 88, which centres it. The negative extent makes y grow upward.
        double s = std::min(double(width) / rw, double(height) / rh);
        LONG usedW = LONG(rw * s), usedH = LONG(rh * s);
        SetMapMode(memory, MM_ANISOTROPIC);
        SetWindowOrgEx(memory, r.left, r.bottom, nullptr);
        SetWindowExtEx(memory, rw, rh, nullptr);
        SetViewportOrgEx(memory, (width - usedW) / 2, height - (height - usedH) / 2, nullptr);
        SetViewportExtEx(memory, usedW, -usedH, nullptr);
    }
    // On a screen of more than 256 colours solid fills dither to the 16
    // colours the picture keeps (the table's entries are blue, green, red).
    if (doc->port && GetDeviceCaps(memory, BITSPIXEL) > 8)
        PBCSetOption(doc->port, PBC_OPT_DITHER_TABLE, intptr_t(header->colours));
    if (doc->view)
        ViewSetProp(doc->view, VIEW_PROP_GRADIENT_MODE, 2);
    PrsPageDrawEx(page, area, memory, PRS_DRAW_FLAG19 | PRS_DRAW_AS_REF, int32_t(mode), 1);
    if (doc->port) {
        // The dither table set above points into the caller's header, so the port must forget it
        // before this function returns. It also gets the reference DC back, since the memory DC is
        // deleted below.
        PBCSetOption(doc->port, PBC_OPT_PLAIN_RGB, 0);
        PBCSetOption(doc->port, PBC_OPT_DITHER_TABLE, 0);
        GPSetDC(doc->port, doc->refDC);
    }
    // Sixteen colours: the template's table, uncompressed on a true-colour
    // device (the platform reads no RLE back).
    SetMapMode(memory, MM_TEXT);
    header->header.biCompression = BI_RGB;
    DWORD size = dibSize(header->header);
    (void)colours;
    header->header.biSizeImage = size;
    // The result belongs to the caller. Bits from either heap are released with MMHeapFree, as
    // freeBits does, so nobody has to remember where they came from.
    BYTE* bits = size < kLocalLimit && page->heap
                     ? static_cast<BYTE*>(MMHeapAlloc(page->heap, size, 0))
                     : static_cast<BYTE*>(MMAlloc(size, 0));
    int ok = 0;
    if (bits) {
        // Read through a copy so that the size set above stays in the header: it is stored with
        // the picture, and PrsDrawDIB later recognises plain bits by it.
        PrsDIBHeader read = *header;
        ok = GetDIBits(memory, bitmap, 0, UINT(height), bits, reinterpret_cast<BITMAPINFO*>(&read),
                       DIB_RGB_COLORS) > 0;
        if (ok)
            std::memcpy(header->colours, read.colours, sizeof header->colours);
        else
            MMHeapFree(bits);
    } else {
        ErrPost(0, PRS_ERR_MEMORY);
    }
    if (oldPalette)
        SelectPalette(memory, oldPalette, FALSE);
    // The old bitmap goes back first, or DeleteObject would fail on the one still selected.
    SelectObject(memory, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(memory);
    if (!ok)
        return 0;
    *outBits = bits;
    return 1;
}

int PrsPageToDIB(PrsPage* page, GRObject* area, const GRRect* rect, BYTE** outBits,
                 PrsDIBHeader* header, const BYTE* background, DWORD backgroundSize, DWORD mode) {
    return PrsPageRenderDIB(page, area, rect, outBits, header, background, backgroundSize, mode,
                            nullptr);
}

int PrsPageRenderWhole(PrsPage* page, BYTE** outBits, PrsDIBHeader* header, const BYTE* background,
                       DWORD backgroundSize, DWORD mode) {
    if (!page || !page->doc)
        return 0;
    return PrsPageToDIB(page, PRS_DRAW_PAGE, &page->doc->geometry.print.pageRect, outBits, header,
                        background, backgroundSize, mode);
}

// Returns the page's picture, rendering it only when no entry has the same size, scale and mode. A
// master's picture is fetched first by the same function and serves as background. The entry stays
// owned by the page: its bits last until the picture is invalidated or another one takes its
// place.
PrsPictureEntry* PrsPageGetPicture(PrsPage* page, double scale, DWORD mode) {
    if (!page || !page->doc)
        return nullptr;
    PrsDIBHeader header{};
    PrsPageDIBHeader(page, scale, &header);
    WORD w = WORD(header.header.biWidth), h = WORD(header.header.biHeight);
    PrsPictureCache* cache = pictureCache(page, true);
    if (!cache)
        return nullptr;
    for (auto& e : cache->entries)
        if (e.bits && e.width == w && e.height == h && e.scale == scale && e.mode == mode)
            return &e;
    // Scale 1.0 has an entry to itself and all other scales share the second, so a picture at 0.25
    // is lost when one at 0.5 is asked for. The old bits are freed before rendering, so a failure
    // leaves no outdated picture behind.
    PrsPictureEntry& e = cache->entries[scale == 1.0 ? 0 : 1];
    freeBits(e);

    PrsPictureEntry* background = nullptr;
    BYTE capability = 0;
    static int depth = 0;
    if (page->master && depth < kMaxDepth) {
        ++depth;
        // Picture sizes come from the document's geometry, so the same scale gives the master's
        // picture the same size and its bits fit this header. With them as background the master
        // image is hidden, as it would only paint the master again.
        background = PrsPageGetPicture(page->master, scale, mode | 2);
        --depth;
        if (page->masterImage) {
            capability = page->masterImage->capability;
            page->masterImage->capability &= BYTE(~GR_CAP_VISIBLE);
        }
    }
    BYTE* bits = nullptr;
    int ok = PrsPageRenderWhole(page, &bits, &header, background ? background->bits : nullptr,
                                background ? background->size : 0, mode);
    if (background && page->masterImage)
        page->masterImage->capability = capability;
    if (!ok)
        return nullptr;
    e.bits = bits;
    // PrsPageRenderDIB has put the real byte count here by now; PrsPageDIBHeader had left it at 0.
    e.size = header.header.biSizeImage;
    e.width = w;
    e.height = h;
    e.mode = mode;
    e.scale = scale;
    return &e;
}

// The bits handed out still belong to the page's cache, so the caller must not free them.
int PrsPageGetPictureBits(PrsPage* page, DWORD* outSize, BYTE** outBits, DWORD mode) {
    PrsPictureEntry* e = PrsPageGetPicture(page, 1.0, mode);
    if (outSize)
        *outSize = e ? e->size : 0;
    if (outBits)
        *outBits = e ? e->bits : nullptr;
    return e ? 1 : 0;
}

void PrsPageHasPicture(const PrsPage* page, int* outHas, int* outMode) {
    // Looks only at the entry for scale 1.0 and never renders. The mode outlives freed bits, so
    // outMode means something only together with outHas.
    const PrsPictureEntry* e = page && page->picture ? &page->picture->entries[0] : nullptr;
    if (outHas)
        *outHas = e && e->bits ? 1 : 0;
    if (outMode)
        *outMode = e && e->mode ? 1 : 0;
}

namespace {

// Separate from the painting depth; it stops the walk when masters refer to each other in a ring.
int g_invalidateDepth = 0;

void invalidateIfShows(PrsPage* page, void* data) {
    auto* master = static_cast<PrsPage*>(data);
    // A page that is its own master is already being handled, so it is skipped.
    if (page->master == master && page != master)
        PrsPageInvalidatePicture(page, g_invalidateNotify);
}

} // namespace

// Frees the page's pictures and master bitmaps, and does the same for each page that shows it,
// directly or through other masters. With notify set, the owner is told about every page reached,
// before that page's bits are freed.
void PrsPageInvalidatePicture(PrsPage* page, int notify) {
    if (!page || !page->doc || g_invalidateDepth >= kMaxDepth)
        return;
    ++g_invalidateDepth;
    if (notify)
        PrsNotifyOwner(page->doc, PRS_OWNER_PICTURE_STALE, GRParam(page), 0);
    if (page->picture)
        for (auto& e : page->picture->entries)
            freeBits(e);
    // Only pages in these two lists are treated as masters of others. Both masters and ordinary
    // pages are searched, because a master can have a master of its own.
    if (page->listIndex == PRS_LIST_MASTERS || page->listIndex == PRS_LIST_BASE_MASTER) {
        // The flag is a global and the calls nest, so the value of the outer call is put back
        // afterwards.
        int saved = g_invalidateNotify;
        g_invalidateNotify = notify;
        forEachPageOfList(page->doc, PRS_LIST_MASTERS, invalidateIfShows, page);
        forEachPageOfList(page->doc, PRS_LIST_PAGES, invalidateIfShows, page);
        g_invalidateNotify = saved;
    }
    PrsDropMasterBitmaps(page);
    --g_invalidateDepth;
}

void PrsPageInvalidate(PrsPage* page) {
    PrsPageInvalidatePicture(page, 1);
}

// Gives up the cache block too, whereas invalidating empties the entries and keeps the block for
// the next picture.
void PrsPageFreePicture(PrsPage* page) {
    if (!page || !page->picture)
        return;
    for (auto& e : page->picture->entries)
        freeBits(e);
    MMHeapFree(page->picture);
    page->picture = nullptr;
}

void PrsPageDrawAt(PrsPage* page, double scale, HDC dc, int x, int y, DWORD mode) {
    PrsPictureEntry* e = PrsPageGetPicture(page, scale, mode);
    if (!e)
        return;
    // An entry keeps no header, so one is built again from the template and given the entry's
    // size. PrsDrawDIB works out the compression from e->size.
    PrsDIBHeader header{};
    PrsPageDIBHeader(page, scale, &header);
    header.header.biWidth = e->width;
    header.header.biHeight = e->height;
    PrsDrawDIB(dc, x, y, e->bits, &header, e->size);
}

void PrsPageDrawPreview(PrsPage* page, HDC dc, int x, int y, DWORD mode) {
    // Uses scale 1.0 and therefore the same entry as PrsPageGetPictureBits; with equal modes the
    // picture is rendered once for both.
    if (page && page->doc)
        PrsPageDrawAt(page, 1.0, dc, x, y, mode);
}
