// Picture bullets.
#include "presentation/picture_bullets.h"

#include "objects/core/object_lists.h"
#include "objects/core/port/marker_symbols.h"
#include "objects/core/view_props.h"
#include "presentation/page_drawing.h"
#include "presentation/pages.h"
#include "presentation/presentation.h"
#include "shell/memory_manager.h"
#include "text/objects/text_objects.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr DWORD kDirectRgb = 0x4000000;
constexpr BYTE kClassBitmap = 17;
constexpr BYTE kClassPicture = 22;

// The port hands its bullet procedure a 32-bit number: ours for each
// presentation that has bullets.
std::vector<PrsDoc*>& slots() {
    static std::vector<PrsDoc*> s;
    return s;
}

PicBullets* stateOf(const PrsDoc* doc) {
    return doc ? doc->pictureBullets : nullptr;
}

GRObject* bulletObject(PrsDoc* doc, int n) {
    PicBullets* b = stateOf(doc);
    if (!b || !doc->bulletPage || n < PIC_BULLET_FIRST || n >= PIC_BULLET_FIRST + PIC_BULLET_MAX ||
        n - PIC_BULLET_FIRST >= b->count)
        return nullptr;
    return GRObjectAt(doc->bulletPage->objects, n - 21);
}

void freeCache(PicBullets* b) {
    for (PicBulletNode* n = b->cache; n;) {
        PicBulletNode* next = n->next;
        if (n->bitmap)
            DeleteObject(n->bitmap);
        MMFree(n);
        n = next;
    }
    b->cache = nullptr;
}

// Draws the object alone, its bounds fitted into the device rectangle `r`
// of the DC with their proportions kept; the DC's mapping is put back.
void render(PrsDoc* doc, GRObject* o, HDC dc, const RECT& r) {
    GRRect bounds{};
    GRGetBounds(o, &bounds);
    double bw = double(bounds.right) - bounds.left, bh = std::fabs(double(bounds.top) - bounds.bottom);
    LONG rw = r.right - r.left, rh = r.bottom - r.top;
    if (bw <= 0 || bh <= 0 || rw <= 0 || rh <= 0)
        return;
    double scale = std::min(rw / bw, rh / bh);
    LONG w = std::max<LONG>(1, LONG(bw * scale)), h = std::max<LONG>(1, LONG(bh * scale));
    int saved = SaveDC(dc);
    SetMapMode(dc, MM_ANISOTROPIC);
    SetWindowOrgEx(dc, bounds.left, bounds.top, nullptr);
    SetWindowExtEx(dc, bounds.right - bounds.left, bounds.bottom - bounds.top, nullptr);
    SetViewportOrgEx(dc, r.left + (rw - w) / 2, r.top + (rh - h) / 2, nullptr);
    SetViewportExtEx(dc, w, h, nullptr);
    ViewContext* view = doc->view;
    int32_t limit = 0;
    ViewGetProp(view, VIEW_PROP_GRADIENT_BAND_LIMIT, &limit);
    ViewSetProp(view, VIEW_PROP_GRADIENT_BAND_LIMIT, 16);
    ViewSetProp(view, VIEW_PROP_PAGE_DRAWING, 1);
    PrsPageDrawArea(doc->bulletPage, o, dc, PRS_DRAW_AS_REF, 1);
    ViewSetProp(view, VIEW_PROP_PAGE_DRAWING, 0);
    ViewSetProp(view, VIEW_PROP_GRADIENT_BAND_LIMIT, limit);
    RestoreDC(dc, saved);
}

bool cacheAllowed(HDC dc, int metafile) {
    if (metafile)
        return false;
    return !((GetDeviceCaps(dc, RASTERCAPS) & RC_PALETTE) && GetDeviceCaps(dc, SIZEPALETTE) >= 256);
}

GRParam remapProc(GRParam value, PrsPage*, GRObject* object, void* data) {
    auto* table = static_cast<const WORD*>(data);
    TBRemapColors(object, table);
    return value;
}

GRParam markProc(GRParam value, PrsPage*, GRObject* object, void* data) {
    TBMarkColors(object, static_cast<int32_t*>(data));
    return value;
}

// The numbers a merged file's bullets take: after those already there.
void mergeTable(const PicBullets* b, WORD* table) {
    for (int i = 0; i < b->count - b->base && b->base + i < PIC_BULLET_MAX; ++i)
        table[i] = WORD(PIC_BULLET_FIRST + b->base + i);
}

} // namespace

int PicBulletInit(PrsDoc* doc) {
    if (!doc || doc->pictureBullets)
        return doc ? 1 : 0;
    auto* b = static_cast<PicBullets*>(MMAlloc(sizeof(PicBullets), 1));
    if (!b)
        return 0;
    auto& s = slots();
    auto free = std::find(s.begin(), s.end(), nullptr);
    if (free == s.end())
        free = s.insert(s.end(), nullptr);
    *free = doc;
    b->slot = uint32_t(free - s.begin()) + 1;
    doc->pictureBullets = b;
    if (doc->port)
        GPSetMarkerProc(doc->port, PicBulletDraw, b->slot);
    return 1;
}

void PicBulletFree(PrsDoc* doc) {
    PicBullets* b = stateOf(doc);
    if (!b)
        return;
    freeCache(b);
    if (b->slot && b->slot <= slots().size())
        slots()[b->slot - 1] = nullptr;
    if (doc->port)
        GPSetMarkerProc(doc->port, nullptr, 0);
    MMFree(b);
    doc->pictureBullets = nullptr;
}

int PicBulletDraw(uint32_t data, HDC dc, uint32_t colour, BYTE bullet, int32_t width, int32_t x,
                  int32_t y, const double* rotation, int metafile) {
    PrsDoc* doc = data && data <= slots().size() ? slots()[data - 1] : nullptr;
    return PicBulletDrawFor(doc, dc, colour, bullet, width, x, y, rotation ? *rotation : 0.0,
                            metafile);
}

int PicBulletDrawFor(PrsDoc* doc, HDC dc, uint32_t colour, int bullet, int32_t width, int32_t x,
                     int32_t y, double, int metafile) {
    GRObject* o = bulletObject(doc, bullet);
    if (!o || !dc)
        return 0;
    PicBullets* b = stateOf(doc);
    GRContext* context = doc->bulletPage->objects;
    TBSuppressText(context, 1);
    // The bullet's square in device pixels: the cache keeps bitmaps of
    // that size, so a bullet drawn at another size is drawn afresh.
    int32_t h = int32_t(0.5 * width);
    POINT corners[2] = {{x - h, y + h}, {x + h, y - h}};
    LPtoDP(dc, corners, 2);
    RECT device{std::min(corners[0].x, corners[1].x), std::min(corners[0].y, corners[1].y),
                std::max(corners[0].x, corners[1].x), std::max(corners[0].y, corners[1].y)};
    int side = int(0.85 * (device.right - device.left));
    bool cached = cacheAllowed(dc, metafile) && (colour & kDirectRgb) && o->classId != kClassBitmap &&
                  o->classId != kClassPicture && side > 0;
    if (cached) {
        PicBulletNode** at = &b->cache;
        while (*at && !((*at)->index == bullet - PIC_BULLET_FIRST && (*at)->size == side))
            at = &(*at)->next;
        PicBulletNode* node = *at;
        if (!node && (node = static_cast<PicBulletNode*>(MMAlloc(sizeof(PicBulletNode), 1)))) {
            node->index = bullet - PIC_BULLET_FIRST;
            node->size = side;
            *at = node;
        }
        HDC memory = node ? CreateCompatibleDC(dc) : nullptr;
        if (memory) {
            if (!node->bitmap) {
                node->bitmap = CreateCompatibleBitmap(dc, side, side);
                if (node->bitmap) {
                    HGDIOBJ old = SelectObject(memory, node->bitmap);
                    RECT all{0, 0, side, side};
                    FillRect(memory, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
                    render(doc, o, memory, all);
                    SelectObject(memory, old);
                }
            }
            if (node->bitmap) {
                HGDIOBJ old = SelectObject(memory, node->bitmap);
                // Copied in device pixels, centred on the bullet's place.
                int saved = SaveDC(dc);
                SetMapMode(dc, MM_TEXT);
                SetWindowOrgEx(dc, 0, 0, nullptr);
                SetViewportOrgEx(dc, 0, 0, nullptr);
                int cx = (device.left + device.right) / 2, cy = (device.top + device.bottom) / 2;
                BitBlt(dc, cx - side / 2, cy - side / 2, side, side, memory, 0, 0, SRCCOPY);
                RestoreDC(dc, saved);
                SelectObject(memory, old);
            }
            DeleteDC(memory);
        }
    } else {
        int saved = SaveDC(dc);
        SetMapMode(dc, MM_TEXT);
        SetWindowOrgEx(dc, 0, 0, nullptr);
        SetViewportOrgEx(dc, 0, 0, nullptr);
        render(doc, o, dc, device);
        RestoreDC(dc, saved);
    }
    TBSuppressText(context, 0);
    return 1;
}

int PicBulletAdd(PrsDoc* doc, PrsPage* page, GRObject* object) {
    PicBullets* b = stateOf(doc);
    if (!b || !page || !object || b->count >= PIC_BULLET_MAX)
        return 0;
    if (!doc->bulletPage && !(doc->bulletPage = PrsNewPage(doc, "BAS PAGE")))
        return 0;
    int before = GRObjectIndex(GRFrontObject(doc->bulletPage->objects));
    PrsPageCopyObjects(page, doc->bulletPage, object, 0);
    if (GRObjectIndex(GRFrontObject(doc->bulletPage->objects)) != before + 1)
        return 0;
    return PIC_BULLET_FIRST + b->count++;
}

int PicBulletCollect(PrsDoc* doc) {
    PicBullets* b = stateOf(doc);
    if (!b || b->count == 0 || !doc->bulletPage)
        return 0;
    freeCache(b);
    int32_t used[PIC_BULLET_MAX] = {};
    PrsForEachObject(doc, 0, markProc, used);
    WORD table[PIC_BULLET_MAX] = {};
    int kept = 0;
    for (int i = 0, total = b->count; i < total; ++i) {
        if (used[i]) {
            table[i] = WORD(PIC_BULLET_FIRST + kept++);
            continue;
        }
        if (GRObject* o = GRObjectAt(doc->bulletPage->objects, kept + 2))
            PrsPageDeleteObjects(doc->bulletPage, o);
        --b->count;
    }
    if (b->count == 0)
        return 0;
    PrsForEachObject(doc, 0, remapProc, table);
    return 1;
}

void PicBulletRemapObject(PrsDoc* doc, GRObject* object) {
    PicBullets* b = stateOf(doc);
    if (!b || !b->merging || !object)
        return;
    WORD table[PIC_BULLET_MAX] = {};
    mergeTable(b, table);
    TBRemapColors(object, table);
}

void PicBulletRemapPage(PrsDoc* doc, PrsPage* page) {
    PicBullets* b = stateOf(doc);
    if (!b || !b->merging || !page)
        return;
    WORD table[PIC_BULLET_MAX] = {};
    mergeTable(b, table);
    PrsPageForEachObject(0, page, remapProc, table);
}

void PicBulletAdopt(PrsDoc* doc, PrsPage* page) {
    PicBullets* b = stateOf(doc);
    if (!doc || !page)
        return;
    if (doc->bulletPage && doc->bulletPage != page)
        PrsPageFree(doc->bulletPage);
    doc->bulletPage = page;
    if (b) {
        freeCache(b);
        int front = GRObjectIndex(GRFrontObject(page->objects));
        b->count = std::clamp(front - 1, 0, PIC_BULLET_MAX);
    }
}

void PicBulletMerge(PrsDoc* doc, PrsPage* page) {
    PicBullets* b = stateOf(doc);
    if (!doc || !page)
        return;
    if (!doc->bulletPage || !b) {
        PicBulletAdopt(doc, page);
        return;
    }
    b->merging = 1;
    b->base = b->count;
    // Every object after the read page's master image, back to front.
    for (int k = 2;; ++k) {
        GRObject* o = GRObjectAt(page->objects, k);
        if (!o || b->count >= PIC_BULLET_MAX)
            break;
        int before = GRObjectIndex(GRFrontObject(doc->bulletPage->objects));
        PrsPageCopyObjects(page, doc->bulletPage, o, 0);
        if (GRObjectIndex(GRFrontObject(doc->bulletPage->objects)) == before + 1)
            ++b->count;
    }
    PrsPageFree(page);
}

void PicBulletEndRead(PrsDoc* doc) {
    if (PicBullets* b = stateOf(doc))
        b->merging = 0;
}

PrsPage* PicBulletPage(const PrsDoc* doc) {
    return doc ? doc->bulletPage : nullptr;
}

int PicBulletLast(const PrsDoc* doc) {
    PicBullets* b = stateOf(doc);
    return b ? b->count + PIC_BULLET_FIRST - 1 : PIC_BULLET_FIRST - 1;
}

int PicBulletCount(const PrsDoc* doc) {
    PicBullets* b = stateOf(doc);
    return b ? b->count : 0;
}

HBITMAP PicBulletPreview(PrsDoc* doc, int bullet, int size) {
    GRObject* o = bulletObject(doc, bullet);
    if (!o || size <= 0 || !doc->refDC)
        return nullptr;
    HDC memory = CreateCompatibleDC(doc->refDC);
    HBITMAP bitmap = memory ? CreateCompatibleBitmap(doc->refDC, size, size) : nullptr;
    if (bitmap) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        RECT all{0, 0, size, size};
        FillRect(memory, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        TBSuppressText(doc->bulletPage->objects, 1);
        render(doc, o, memory, all);
        TBSuppressText(doc->bulletPage->objects, 0);
        SelectObject(memory, old);
    }
    if (memory)
        DeleteDC(memory);
    return bitmap;
}
