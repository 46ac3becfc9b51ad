// Picture bullets: the bullet page and its count, drawing a bullet (through
// a bitmap cache on true-colour screens), adding, merging and collecting.
#include "presentation/picture_bullets.h"

#include "presentation/page_drawing.h"

#include "objects/core/object_core.h"
#include "objects/core/object_edit.h"
#include "objects/core/object_lists.h"
#include "objects/core/port/marker_symbols.h"
#include "objects/core/view_context.h"
#include "objects/core/view_props.h"
#include "shell/coord_transform.h"
#include "shell/memory_manager.h"
#include "text/objects/text_objects.h"

#include <algorithm>
#include <cmath>
#include <vector>

// Lets text in a presentation use drawn objects as paragraph bullets. PicBulletInit gives the
// presentation a state block and a key, and installs a callback on its port; the callback turns
// the key back into the presentation and passes the request to PicBulletDraw. A bullet number is a
// position in the bullet page's object order, so adding, dropping or merging bullets has to keep
// the page, the count, the cached bitmaps and the numbers stored in text blocks in step. Reading a
// file goes through PicBulletMerge, then PicBulletRemapObject for its texts, then
// PicBulletEndRead.
struct PrsBulletCacheNode {
    PrsBulletCacheNode* next;
    // Owned by the node and released by freeCache; null until a cached draw has created the
    // picture.
    HBITMAP bitmap;
    int32_t index; // bullet - 23
};

struct PrsBulletState {
    int32_t count;
    // Set by PicBulletMerge and cleared by PicBulletEndRead; PicBulletRemapObject does nothing
    // while it is 0.
    int32_t merging;
    // The bullet count just before the merge, which is how far the file's bullet numbers have to
    // shift.
    int32_t base;
    PrsBulletCacheNode* cache;
    uint32_t key; // the port hands the bullet procedure 32 bits of data
};

namespace {

constexpr WORD kClassBitmap = 17;
constexpr WORD kClassPicture = 22;
// The one bit of the colour value that PicBulletDraw looks at: without it the bullet is drawn
// directly and the cache is left alone.
constexpr uint32_t kDirectRGB = 0x4000000;
constexpr int32_t kBandLimitWhileDrawing = 16;
constexpr WORD kCopyWithin = 2;

// Presentations by the key their bullet procedure is given.
std::vector<std::pair<uint32_t, PrsDoc*>>& registry() {
    static std::vector<std::pair<uint32_t, PrsDoc*>> docs;
    return docs;
}
// Incremented before use, so the first key is 1. PicBulletFree passes 0 when it removes the
// callback.
uint32_t g_nextKey = 0;

// An unknown key gives null, so a request carrying the key of a freed presentation draws nothing
// instead of following a stale pointer.
PrsDoc* docOfKey(uint32_t key) {
    for (auto& [k, doc] : registry())
        if (k == key)
            return doc;
    return nullptr;
}

int bulletProc(uint32_t data, HDC dc, uint32_t colour, BYTE bullet, int32_t width, int32_t x,
               int32_t y, const double* rotation, int metafile) {
    PrsDoc* doc = docOfKey(data);
    return doc ? PicBulletDraw(doc, dc, colour, bullet, width, x, y, rotation ? *rotation : 0.0,
                               metafile)
               : 0;
}

// The bullet page's objects after its master object, back to front.
std::vector<GRObject*> bulletObjects(const PrsDoc* doc) {
    return PrsPageObjects(doc ? doc->bulletPage : nullptr);
}

// Bullet 25 is index 2 in the page's list. Both the count and the list length are checked, so a
// page holding fewer objects than the count gives null rather than a read past the end.
GRObject* bulletObject(const PrsDoc* doc, int bullet) {
    const PrsBulletState* s = doc ? doc->bullets : nullptr;
    if (!s || bullet < PIC_BULLET_FIRST || bullet >= PIC_BULLET_FIRST + PIC_BULLET_MAX ||
        bullet - PIC_BULLET_FIRST >= s->count)
        return nullptr;
    std::vector<GRObject*> objects = bulletObjects(doc);
    const size_t at = size_t(bullet - PIC_BULLET_FIRST);
    return at < objects.size() ? objects[at] : nullptr;
}

void freeCache(PrsBulletState* s) {
    for (PrsBulletCacheNode* n = s->cache; n;) {
        PrsBulletCacheNode* next = n->next;
        if (n->bitmap)
            DeleteObject(n->bitmap);
        MMHeapFree(n);
        n = next;
    }
    s->cache = nullptr;
}

// Finds the bullet's node or appends a new one at the tail. Only index is filled in here, so next
// and bitmap rely on the allocation arriving zeroed. Null means out of memory.
PrsBulletCacheNode* cacheNode(PrsDoc* doc, int index) {
    PrsBulletState* s = doc->bullets;
    PrsBulletCacheNode** tail = &s->cache;
    for (; *tail; tail = &(*tail)->next)
        if ((*tail)->index == index)
            return *tail;
    auto* node = static_cast<PrsBulletCacheNode*>(
        MMHeapAlloc(doc->presHeap, sizeof(PrsBulletCacheNode), 1));
    if (node) {
        node->index = index;
        *tail = node;
    }
    return node;
}

RECT asRect(const GRRect& r) {
    return RECT{LONG(r.left), LONG(r.top), LONG(r.right), LONG(r.bottom)};
}

// The object alone, fitted with its proportions into the device rectangle.
void renderOrdinary(PrsDoc* doc, GRObject* o, const GRRect& bounds, HDC dc, const RECT& device) {
    // XfApplyMapping changes the DC's mapping, so the DC state is saved here and restored at the
    // end, even when no transform could be created.
    const int saved = SaveDC(dc);
    XfTransform* xf = XfCreate(dc, GetDeviceCaps(dc, LOGPIXELSX), GetDeviceCaps(dc, LOGPIXELSY));
    if (xf) {
        const RECT page = asRect(doc->geometry.print.pageRect);
        // The page rectangle has its top above its bottom, y growing upwards, so the height is top
        // minus bottom.
        const RECT size{0, 0, page.right - page.left, page.top - page.bottom};
        XfSetRects(xf, &page, &size);
        const RECT logical = asRect(bounds);
        RECT used{};
        XfFitRect(xf, &logical, &device, &used);
        XfApplyMapping(dc, &xf->mapping);
        ViewSetProp(doc->view, VIEW_PROP_PAGE_DRAWING, 1);
        PrsPageDrawArea(doc->bulletPage, o, dc, PRS_DRAW_AS_REF, 1);
        ViewSetProp(doc->view, VIEW_PROP_PAGE_DRAWING, 0);
        XfDestroy(xf);
    }
    RestoreDC(dc, saved);
}

// For metafiles: the object itself is sized to s and placed at the
// rectangle's bottom-left corner, then drawn.
void renderMetafile(PrsDoc* doc, GRObject* o, const GRRect& b, HDC dc, const RECT& r, int32_t s) {
    // The bottom-left corner stays fixed while the top-right one moves to s units from it on both
    // axes, so unlike renderOrdinary this does not keep the proportions.
    const GRPoint origin{b.left, b.bottom};
    GRScale(o, origin, GRPoint{b.right, b.top}, GRPoint{b.left + s, b.bottom + s}, 1);
    // The bounds are read again after scaling, because the move below is the distance from where
    // the object now lies to the target corner.
    GRRect now{};
    GRGetBounds(o, &now);
    GRMoveBy(o->context, o, GRPoint{r.left - now.left, r.bottom - now.bottom});
    PrsPageDrawArea(doc->bulletPage, o, dc, 0, 1);
}

} // namespace

int PicBulletInit(PrsDoc* doc) {
    if (!doc)
        return 0;
    // A second call keeps the existing state and key and just installs the procedure again, which
    // serves a port that was set after the first call.
    if (!doc->bullets) {
        doc->bullets =
            static_cast<PrsBulletState*>(MMHeapAlloc(doc->presHeap, sizeof(PrsBulletState), 1));
        if (!doc->bullets)
            return 0;
        doc->bullets->key = ++g_nextKey;
        registry().emplace_back(doc->bullets->key, doc);
    }
    if (doc->port)
        GPSetMarkerProc(doc->port, bulletProc, doc->bullets->key);
    return 1;
}

int PicBulletDraw(PrsDoc* doc, HDC dc, uint32_t colour, int bullet, int32_t width, int32_t x,
                  int32_t y, double rotation, int metafile) {
    GRObject* object = bulletObject(doc, bullet);
    if (!object || !dc)
        return 0;
    PrsPage* page = doc->bulletPage;
    TBSuppressText(page->objects, 1);
    GRRect bounds{};
    GRGetBounds(object, &bounds);
    GRObject* rotated = nullptr;
    if (rotation != 0.0) {
        // The turn is applied to a temporary copy, so the stored bullet stays upright. If the copy
        // fails, the bullet is drawn unturned.
        rotated = GRDuplicate(page->objects, object, kCopyWithin);
        if (rotated) {
            GRPoint centre{(bounds.left + bounds.right) / 2, (bounds.top + bounds.bottom) / 2};
            GRSendMsg(GRM_ROTATE, page->objects, rotated, reinterpret_cast<GRParam>(&centre),
                      reinterpret_cast<GRParam>(&rotation));
            object = rotated;
            GRGetBounds(object, &bounds);
        }
    }
    // For width 40, s is 34, the side of the cached picture, and h is 20, half the side of the
    // rectangle used for direct drawing.
    const int32_t s = int32_t(0.85 * width), h = int32_t(0.5 * width);
    const bool palette256 = (GetDeviceCaps(dc, RASTERCAPS) & RC_PALETTE) &&
                            GetDeviceCaps(dc, SIZEPALETTE) >= 256;
    // The cache is keyed by bullet number alone, so it keeps upright
    // pictures only: a turned bullet neither takes nor leaves one.
    const bool useCache = !metafile && !palette256 && !rotated && (colour & kDirectRGB) &&
                          object->classId != kClassBitmap && object->classId != kClassPicture &&
                          s > 0;
    // The view's own gradient band limit is put back after drawing, since the view is shared with
    // other drawing.
    int32_t bandLimit = 0;
    ViewGetProp(doc->view, VIEW_PROP_GRADIENT_BAND_LIMIT, &bandLimit);
    ViewSetProp(doc->view, VIEW_PROP_GRADIENT_BAND_LIMIT, kBandLimitWhileDrawing);
    HDC memory = nullptr;
    HGDIOBJ previous = nullptr;
    if (useCache) {
        PrsBulletCacheNode* node = cacheNode(doc, bullet - PIC_BULLET_FIRST);
        memory = node ? CreateCompatibleDC(dc) : nullptr;
        // On a hit the object is not rendered at all, so later changes to it do not show until
        // freeCache runs.
        if (memory && node->bitmap) {
            previous = SelectObject(memory, node->bitmap);
        } else if (memory) {
            HBITMAP bitmap = CreateCompatibleBitmap(dc, s, s);
            if (bitmap) {
                previous = SelectObject(memory, bitmap);
                // A new compatible bitmap has undefined contents, so it is painted white first.
                // The white pen matters too, because Rectangle outlines with the current pen,
                // which is black by default.
                HGDIOBJ pen = SelectObject(memory, GetStockObject(WHITE_PEN));
                HGDIOBJ brush = SelectObject(memory, GetStockObject(WHITE_BRUSH));
                Rectangle(memory, 0, 0, s, s);
                SelectObject(memory, pen);
                SelectObject(memory, brush);
                // From here the cache owns the bitmap; this function deselects it but must not
                // delete it.
                node->bitmap = bitmap;
                renderOrdinary(doc, object, bounds, memory, RECT{0, 0, s, s});
            } else {
                DeleteDC(memory);
                // Keeps the blit at the end from using the deleted DC.
                memory = nullptr;
            }
        }
    } else {
        POINT corners[2] = {{x - h, y + h}, {x + h, y - h}};
        // renderOrdinary replaces the DC's mapping, so the corners are converted to device pixels
        // while the caller's mapping still holds.
        LPtoDP(dc, corners, 2);
        const RECT device{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
        if (metafile)
            renderMetafile(doc, object, bounds, dc, RECT{x - h, y + h, x + h, y - h}, s);
        else
            renderOrdinary(doc, object, bounds, dc, device);
    }
    ViewSetProp(doc->view, VIEW_PROP_GRADIENT_BAND_LIMIT, bandLimit);
    TBSuppressText(page->objects, 0);
    if (rotated)
        GRDeleteObject(rotated);
    if (memory) {
        BitBlt(dc, x - s / 2, y - s / 2, s, s, memory, 0, 0, SRCCOPY);
        // The bitmap must leave this DC before the DC goes, as it can be selected into only one DC
        // at a time and the next draw selects it again.
        SelectObject(memory, previous);
        DeleteDC(memory);
    }
    return 1;
}

int PicBulletAdd(PrsDoc* doc, PrsPage*, GRObject* object) {
    PrsBulletState* s = doc ? doc->bullets : nullptr;
    if (!s || !object || s->count >= PIC_BULLET_MAX)
        return 0;
    if (!doc->bulletPage) {
        doc->bulletPage = PrsNewPage(doc, "BAS PAGE");
        if (!doc->bulletPage)
            return 0;
    }
    GRObject* copy = GRDuplicate(doc->bulletPage->objects, object, 0);
    if (!copy)
        return 0;
    // Bullets count from the back: the new one goes behind the others' front.
    if (GRObjectIndex(copy) == 0)
        GRInsertObject(doc->bulletPage->objects, copy);
    // The first bullet returns 23 and leaves the count at 1.
    return PIC_BULLET_FIRST + s->count++;
}

int PicBulletCollect(PrsDoc* doc) {
    PrsBulletState* s = doc ? doc->bullets : nullptr;
    if (!s || s->count == 0)
        return 0;
    // Cached pictures are keyed by index, and the indexes may shift below.
    freeCache(s);
    int32_t used[GR_PICTURE_BULLET_COUNT] = {};
    PrsForEachObject(
        doc, 0,
        [](GRParam, PrsPage*, GRObject* o, void* data) -> GRParam {
            if (o->classId == GR_CLASS_TEXTBLOCK || GRIsKindOf(o, GR_CLASS_TEXTBLOCK))
                TBMarkColors(o, static_cast<int32_t*>(data));
            return 0;
        },
        used);
    // Maps an old index to its new number. With three bullets and text using 23 and 25, the table
    // starts 23, 0, 24 and two bullets are kept.
    WORD table[GR_PICTURE_BULLET_COUNT] = {};
    // The list is a snapshot, so index i still means the old bullet after earlier ones have been
    // deleted.
    std::vector<GRObject*> objects = bulletObjects(doc);
    int kept = 0;
    bool renumbered = false;
    for (int i = 0; i < GR_PICTURE_BULLET_COUNT && i < int(objects.size()); ++i) {
        if (i >= s->count)
            break;
        if (used[i]) {
            table[i] = WORD(PIC_BULLET_FIRST + kept);
            renumbered |= kept != i;
            ++kept;
        } else {
            GRDeleteObject(objects[size_t(i)]);
            renumbered = true;
        }
    }
    s->count = kept;
    if (kept == 0)
        return 0;
    if (renumbered)
        PrsForEachObject(
            doc, 0,
            [](GRParam, PrsPage*, GRObject* o, void* data) -> GRParam {
                if (GRIsKindOf(o, GR_CLASS_TEXTBLOCK))
                    TBRemapColors(o, static_cast<const WORD*>(data));
                return 0;
            },
            table);
    return 1;
}

void PicBulletRemapObject(PrsDoc* doc, GRObject* object) {
    PrsBulletState* s = doc ? doc->bullets : nullptr;
    if (!s || !s->merging || !object || !GRIsKindOf(object, GR_CLASS_TEXTBLOCK))
        return;
    WORD table[GR_PICTURE_BULLET_COUNT] = {};
    // With three bullets present and two merged, base is 3 and count 5, so the file's bullet 24 (i
    // = 1) becomes 23 + 3 + 1 = 27.
    const int merged = s->count - s->base;
    for (int i = 0; i < merged && s->base + i < GR_PICTURE_BULLET_COUNT; ++i)
        table[i] = WORD(PIC_BULLET_FIRST + s->base + i);
    TBRemapColors(object, table);
}

void PicBulletAdopt(PrsDoc* doc, PrsPage* page) {
    PrsBulletState* s = doc ? doc->bullets : nullptr;
    if (!s)
        return;
    freeCache(s);
    if (doc->bulletPage && doc->bulletPage != page)
        PrsPageFree(doc->bulletPage);
    // Must be set before counting, because bulletObjects reads the page from the presentation. The
    // presentation now owns the page.
    doc->bulletPage = page;
    s->count = int32_t(std::min<size_t>(bulletObjects(doc).size(), PIC_BULLET_MAX));
}

void PicBulletMerge(PrsDoc* doc, PrsPage* page) {
    PrsBulletState* s = doc ? doc->bullets : nullptr;
    if (!s || !page)
        return;
    if (!doc->bulletPage) {
        // The file's page becomes the bullet page as it is, so its numbers already fit and merging
        // is not switched on.
        PicBulletAdopt(doc, page);
        return;
    }
    s->merging = 1;
    s->base = s->count;
    // Walking from back to front keeps the file's order, which the remapping depends on. Once the
    // limit is reached the remaining objects are passed over.
    for (GRObject* o = GRBackObject(page->objects); o; o = o->prev)
        if (o != page->masterImage && s->count < PIC_BULLET_MAX && PicBulletAdd(doc, page, o) == 0)
            break;
    // PicBulletAdd made copies, so the file's page is no longer needed.
    PrsPageFree(page);
}

void PicBulletEndRead(PrsDoc* doc) {
    if (doc && doc->bullets)
        doc->bullets->merging = 0;
}

PrsPage* PicBulletPage(const PrsDoc* doc) {
    return doc ? doc->bulletPage : nullptr;
}

int PicBulletCount(const PrsDoc* doc) {
    return doc && doc->bullets ? doc->bullets->count : 0;
}

// With no bullets this is 22, one below the first number.
int PicBulletLast(const PrsDoc* doc) {
    return PicBulletCount(doc) + PIC_BULLET_FIRST - 1;
}

int PicBulletCachedBitmaps(const PrsDoc* doc) {
    int n = 0;
    for (PrsBulletCacheNode* c = doc && doc->bullets ? doc->bullets->cache : nullptr; c; c = c->next)
        n += c->bitmap != nullptr;
    // A node can exist without a bitmap when creating the DC or the bitmap failed, so nodes alone
    // are not counted.
    return n;
}

// Renders afresh without touching the cache. The caller owns the returned bitmap and deletes it.
HBITMAP PicBulletPreview(PrsDoc* doc, int bullet, int size) {
    GRObject* object = bulletObject(doc, bullet);
    if (!object || size <= 0 || !doc->refDC)
        return nullptr;
    HDC memory = CreateCompatibleDC(doc->refDC);
    HBITMAP bitmap = memory ? CreateCompatibleBitmap(doc->refDC, size, size) : nullptr;
    if (!bitmap) {
        if (memory)
            DeleteDC(memory);
        return nullptr;
    }
    HGDIOBJ old = SelectObject(memory, bitmap);
    RECT all{0, 0, size, size};
    FillRect(memory, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    GRRect bounds{};
    GRGetBounds(object, &bounds);
    TBSuppressText(doc->bulletPage->objects, 1);
    renderOrdinary(doc, object, bounds, memory, RECT{0, 0, size, size});
    TBSuppressText(doc->bulletPage->objects, 0);
    // Deselected first, so the caller receives a bitmap that is free to be selected elsewhere.
    SelectObject(memory, old);
    DeleteDC(memory);
    return bitmap;
}

void PicBulletFree(PrsDoc* doc) {
    PrsBulletState* s = doc ? doc->bullets : nullptr;
    if (!s)
        return;
    freeCache(s);
    auto& docs = registry();
    // Has to come before the state is freed, since the comparison reads the key from it.
    docs.erase(std::remove_if(docs.begin(), docs.end(), [&](auto& e) { return e.first == s->key; }),
               docs.end());
    if (doc->port)
        GPSetMarkerProc(doc->port, nullptr, 0);
    MMHeapFree(s);
    doc->bullets = nullptr;
}
