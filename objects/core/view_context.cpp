// The view record, the object contexts of pages, painting inside a clip
// area and the pending update area.
//
// Painting goes through the view's DC; the port (when the view has one)
// resolves colours and keeps the pen and brush.
#include "objects/core/view_context.h"
#include "objects/core/tool_machine.h"

#include "objects/core/object_api.h"
#include "objects/core/object_core.h"
#include "objects/core/object_edit.h"
#include "objects/core/object_lists.h"
#include "objects/core/port/graphics_port.h"
#include "objects/core/view_basics.h"
#include "objects/core/view_device.h"
#include "objects/core/view_drawing.h"
#include "objects/core/view_props.h"
#include "objects/core/view_window.h"

#include "platform/gdi/surface.h"
#include "shell/debug_trace.h"
#include "shell/geometry_utils.h"
#include "shell/memory_manager.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

int g_liveViews = 0;

template <class T> GRParam P(T* pointer) {
    return reinterpret_cast<GRParam>(pointer);
}

char* copyString(MMHeap heap, const char* s) {
    if (s == nullptr)
        return nullptr;
    size_t n = std::strlen(s) + 1;
    auto* out = static_cast<char*>(MMHeapAlloc(heap, n, 0));
    if (out)
        std::memcpy(out, s, n);
    return out;
}

void freeView(ViewContext* view) {
    for (void* block :
         {static_cast<void*>(view->feedbackFill), static_cast<void*>(view->feedbackLine),
          static_cast<void*>(view->string1), static_cast<void*>(view->string2)})
        if (block)
            MMHeapFree(block);
    if (view->patternBrush)
        DeleteObject(view->patternBrush);
    view->~ViewContext();
    MMHeapFree(view);
}

bool isMetafile(const ViewContext* view) {
    return view->deviceTech == VIEW_DEVICE_METAFILE;
}

GRRect normalised(GRRect r) {
    if (r.left > r.right)
        std::swap(r.left, r.right);
    if (r.bottom > r.top)
        std::swap(r.top, r.bottom);
    return r;
}

bool emptyRect(const GRRect& r) {
    return r.left >= r.right || r.top <= r.bottom;
}

GRRect unite(const GRRect& a, const GRRect& b) {
    return GRRect{std::min(a.left, b.left), std::max(a.top, b.top), std::max(a.right, b.right),
                  std::min(a.bottom, b.bottom)};
}

bool overlap(const GRRect& a, const GRRect& b) {
    return a.left < b.right && b.left < a.right && a.bottom < b.top && b.bottom < a.top;
}

RECT toRECT(const GRRect& r) {
    return RECT{r.left, r.top, r.right, r.bottom};
}

// A solid brush of a colour value without a port: direct colours only.
COLORREF directColour(uint32_t value) {
    return (value & 0x4000000) ? (value & 0xFFFFFF) : 0xFFFFFF;
}

void removeCrosshair(ViewContext* view, bool& removed) {
    removed = view->crosshairShown;
    if (removed)
        ViewDrawCrosshair(view, view->crosshairPoint);
}

void restoreCrosshair(ViewContext* view, bool removed) {
    if (removed && !view->crosshairShown)
        ViewDrawCrosshair(view, view->crosshairPoint);
}

GRParam refreshProc(GRContext* context, GRObject* object, GRParam) {
    GRRefreshBounds(context, object, 0);
    return 0;
}

// Erases the shown marks of an object and of a group's children, whose
// marks were remembered with it.
void hideShownMarks(GRContext* context, GRObject* object, bool keep) {
    if (object->state & GR_STATE_HANDLES)
        SelHideMarks(context, object, GR_MARK_HANDLES);
    if (object->state & GR_STATE_FRAME)
        SelHideMarks(context, object, GR_MARK_FRAME);
    if (object->state2 & GR_STATE2_HIGHLIGHT)
        SelHideMarks(context, object, GR_MARK_HIGHLIGHT);
    for (GRObject* child = GRGroupChildren(object); child; child = child->next)
        hideShownMarks(context, child, keep);
    if (!keep)
        object->state2 &= static_cast<BYTE>(
            ~(GR_STATE2_SAVED_HANDLES | GR_STATE2_SAVED_FRAME | GR_STATE2_SAVED_HIGHLIGHT));
}

GRParam hideMarksProc(GRContext* context, GRObject* object, GRParam keep) {
    SelSaveMarks(context, object, 0);
    hideShownMarks(context, object, keep != 0);
    return 0;
}

GRParam showMarksProc(GRContext* context, GRObject* object, GRParam) {
    SelReshowMarks(context, object, 0);
    return 0;
}

void destroyObjects(GRContext* context) {
    for (GRObject* o = context->head; o;) {
        GRObject* following = o->next;
        GRDestroyObject(context, &context->head, o);
        o = following;
    }
    context->head = nullptr;
}

} // namespace

// The view record.

ViewContext* ViewCreate(GRParam, const ViewCreateBlock* block) {
    if (block == nullptr || block->presHeap == nullptr)
        return nullptr;
    MMHeap heap = block->presHeap;
    void* memory = MMHeapAlloc(heap, sizeof(ViewContext), 1);
    if (memory == nullptr)
        return nullptr;
    auto* view = new (memory) ViewContext{};
    view->deviceTech = 0xFF;
    view->hostData = block->hostData;
    view->port = block->port;
    view->textEnv = block->textEnv;
    view->ghostHeap = block->ghostHeap;
    view->presHeap = heap;
    view->hostProc = block->hostProc;
    view->colorTable = block->colorTable;
    view->nameTable = block->nameTable;
    view->hostHandle = block->hostHandle;
    view->pageRect = block->pageRect;
    view->unitsPerInch = block->unitsPerInch;
    view->pageValue2 = block->pageValue2;
    view->colorLib = block->colorLib;
    view->value62 = block->value62;
    view->string1 = copyString(heap, block->string1);
    view->string2 = copyString(heap, block->string2);
    view->feedbackFill = static_cast<GRFillAttr*>(MMHeapAlloc(heap, sizeof(GRFillAttr), 1));
    view->feedbackLine = static_cast<GRLineAttr*>(MMHeapAlloc(heap, sizeof(GRLineAttr), 1));
    if ((block->string1 && !view->string1) || (block->string2 && !view->string2) ||
        !view->feedbackFill || !view->feedbackLine) {
        freeView(view);
        return nullptr;
    }
    *view->feedbackFill = GRFillAttr{0xFFFE, 0xFFFB, 5};
    *view->feedbackLine = GRLineAttr{0xFFFE, 255, 0xE1, 0};
    ViewInitProps(view);
    ViewSetDC(view, block->refDC);
    // Handle metrics from the display's resolution.
    auto display = platform::gdi::GetDisplaySurface();
    int dpiX = display ? display->dpiX() : 96;
    int dpiY = display ? display->dpiY() : 96;
    view->dragThreshold = GRPoint{dpiX / 16, dpiY / 16};
    view->handleSize = GRPoint{dpiX * 3 / 32, dpiY * 3 / 32};
    view->mouseCaptured = false;
    TrkInitViewTools(view);
    ++g_liveViews;
    GRBroadcast(GRM_VIEWCREATED, nullptr, P(view), P(block));
    return view;
}

void ViewDestroy(ViewContext* view) {
    if (view == nullptr)
        return;
    GRBroadcast(GRM_VIEWDESTROYED, nullptr, P(view), 0);
    if (g_liveViews > 0)
        --g_liveViews;
    // Each view owns its pattern brush: it goes with the view.
    freeView(view);
}

int ViewLiveCount() {
    return g_liveViews;
}

void ViewSetPageSize(ViewContext* view, const GRRect* rect, int32_t unitsPerInch, int32_t value2) {
    view->pageRect = *rect;
    view->unitsPerInch = unitsPerInch;
    view->pageValue2 = value2;
    ViewPageSize size{*rect, unitsPerInch, value2};
    GRBroadcast(GRM_PAGESIZE, nullptr, P(view), P(&size));
}

void ViewSetFileColorMap(ViewContext* view, const WORD* map) {
    view->fileColorMap = map;
    GRBroadcast(GRM_COLORMAP, nullptr, P(view), P(map));
}

void ViewSetColorMap(ViewContext* view, const WORD* map) {
    view->colorMap = map;
}

const WORD* ViewGetColorMap(const ViewContext* view) {
    return view ? view->colorMap : nullptr;
}

const WORD* ViewGetFileColorMap(const ViewContext* view) {
    return view ? view->fileColorMap : nullptr;
}

WORD ViewMapIndex(const ViewContext* view, WORD index) {
    if (view == nullptr)
        return index;
    return GRMapIndex(view->colorMap ? view->colorMap : view->fileColorMap, index);
}

WORD ViewMapColor(const ViewContext* view, WORD index) {
    return view ? GRMapIndex(view->colorMap, index) : index;
}

void* ViewGetClassData(const ViewContext* view, WORD classId) {
    return view && classId < GR_CLASS_COUNT ? view->classData[classId] : nullptr;
}

void ViewSetClassData(ViewContext* view, WORD classId, void* data) {
    if (view && classId < GR_CLASS_COUNT)
        view->classData[classId] = data;
}

GRParam ViewGetSlot(const ViewContext* view, int n) {
    return view && n >= 0 && n < VIEW_SLOT_COUNT ? view->slots[n] : 0;
}

void ViewSetSlot(ViewContext* view, int n, GRParam value) {
    if (view && n >= 0 && n < VIEW_SLOT_COUNT)
        view->slots[n] = value;
}

GRObject* ViewGetEditObject(const ViewContext* view) {
    return view ? view->editObject : nullptr;
}

void ViewSetEditObject(ViewContext* view, GRObject* object) {
    if (view)
        view->editObject = object;
}

GRParam ViewSendEdit114(ViewContext* view, GRParam p2) {
    return view && view->editObject ? GRObjSendMsg(114, view->editObject, 0, p2) : 0;
}

GRParam ViewSendEdit115(ViewContext* view, GRParam p2) {
    return view && view->editObject ? GRObjSendMsg(115, view->editObject, 0, p2) : 0;
}

GRParam ViewSendEdit116(ViewContext* view) {
    return view && view->editObject ? GRObjSendMsg(116, view->editObject, 0, 0) : 0;
}

ViewContext* GRGetView(const GRContext* context) {
    return context ? context->view : nullptr;
}

MMHeap GRGetHeap(const GRContext* context) {
    return context ? context->heap : nullptr;
}

void* GRGetOwner(const GRContext* context) {
    return context ? context->owner : nullptr;
}

// Object contexts.

GRContext* GRCreateContext(ViewContext* view, MMHeap heap, void* owner) {
    if (view == nullptr || view->presHeap == nullptr)
        return nullptr;
    void* memory = MMHeapAlloc(view->presHeap, sizeof(GRContext), 1);
    if (memory == nullptr)
        return nullptr;
    auto* context = new (memory) GRContext{};
    context->view = view;
    context->heap = heap;
    context->owner = owner;
    GRInitContextGroups(context);
    return context;
}

void GRInitContextGroups(GRContext* context) {
    GRInitHeader(&context->selGroup, GR_CLASS_SELGROUP, context, nullptr);
    if (context->view)
        GRInitHeader(&context->view->dragGroup, GR_CLASS_SELGROUP, context, nullptr);
}

void GRDestroyContext(GRContext* context) {
    if (context == nullptr)
        return;
    ViewContext* view = context->view;
    destroyObjects(context);
    context->selGroup.instance = nullptr;
    context->activeSel = nullptr;
    if (view) {
        // The window gets its own procedure back and loses the property, so
        // no later message reaches this context once it is freed.
        if (view->attachedContext == context)
            ViewDetachWindow(context, view->window);
        // The drag group must not keep naming a context that is gone.
        if (view->dragGroup.context == context)
            view->dragGroup.context = nullptr;
    }
    GRFreeContextRecord(context);
}

void GRClearContext(GRContext* context) {
    if (context == nullptr)
        return;
    destroyObjects(context);
    context->activeSel = nullptr;
    context->selGroup.instance = nullptr;
}

void GREmptyContext(GRContext* context) {
    GRClearContext(context);
}

void GRFreeContextRecord(GRContext* context) {
    if (context == nullptr)
        return;
    context->~GRContext();
    MMHeapFree(context);
}

// Painting.

BYTE ViewPaint(GRContext* context, GRObject* object, GRParam flags) {
    ViewContext* view = context ? context->view : nullptr;
    if (view == nullptr)
        return 0;
    bool wasPainting = view->painting;
    if (object) {
        if (!wasPainting)
            view->paintResult = 0;
        if (ViewFlag(view, VIEW_PROP_ASK_HOST) &&
            ViewNotify(view, context, VIEW_NOTIFY_PAINT_OBJECT, 0, object)) {
            view->paintResult = VIEW_PAINT_BY_HOST;
            return view->paintResult;
        }
        GRApplyAll(context, refreshProc, 0, 1);
        if (ViewFlag(view, VIEW_PROP_PAINT_OBJECTS) && (object->capability & GR_CAP_VISIBLE)) {
            bool removed;
            removeCrosshair(view, removed);
            GRPaint(context, object, flags);
            restoreCrosshair(view, removed);
        }
        return view->paintResult;
    }

    if (!wasPainting) {
        view->paintResult = VIEW_PAINT_WHOLE;
        view->painting = true;
        context->paintingFlag = true;
    }
    bool metafile = isMetafile(view);
    GRRect area{-32767, 32767, 32767, -32767};
    bool haveArea = true;
    if (!metafile) {
        RECT box{};
        if (view->dc == nullptr || GetClipBox(view->dc, &box) == 0)
            haveArea = false;
        else
            area = normalised(GRRect{box.left, box.top, box.right, box.bottom});
    }
    if (haveArea) {
        // The crosshair is XOR drawn: taken off first so that one drawing
        // after the paint shows it whether or not the paint covered it.
        bool crosshair = false;
        if (!metafile)
            removeCrosshair(view, crosshair);
        bool marks = !metafile && ViewFlag(view, VIEW_PROP_DRAW_MARKS);
        if (marks)
            ViewHideAllMarks(context, 1);
        ViewPaintArea(context, &area, metafile ? 0 : 1, flags);
        if (marks)
            ViewShowAllMarks(context);
        restoreCrosshair(view, crosshair);
    }
    if (!wasPainting) {
        view->painting = false;
        context->paintingFlag = false;
    }
    if (!metafile && view->dc)
        ViewUpdateHandleMetrics(view);
    return haveArea ? view->paintResult : 0;
}

void ViewPaintArea(GRContext* context, const GRRect* area, int erase, GRParam flags) {
    ViewContext* view = context->view;
    bool metafile = isMetafile(view);
    bool wait = view->deviceTech == VIEW_DEVICE_RASTER_DISPLAY;
    LONG_PTR waitToken = wait ? UIBeginWait(0) : 0;
    if (ViewFlag(view, VIEW_PROP_ERASE) && !metafile && erase)
        ViewEraseBackground(context, area);
    bool grid = ViewFlag(view, VIEW_PROP_DRAW_GRID) && view->options.gridShown != 0 && !metafile;
    if (grid && view->options.gridLayer == 2)
        ViewDrawGrid(context, area);
    if (ViewFlag(view, VIEW_PROP_PAINT_OBJECTS))
        ViewPaintObjects(context, area, 2, flags);
    if (grid && view->options.gridLayer == 1)
        ViewDrawGrid(context, area);
    // The frame setting is a display bit, not one of the flag ids.
    if ((view->options.display & VIEW_DISPLAY_PAGE_FRAME) && ViewFlag(view, VIEW_PROP_DRAW_GRID))
        ViewDrawPageFrame(context);
    // A text block being edited stays on top of what overlaps it.
    GRObject* edit = view->editObject;
    if (edit && edit->classId == GR_CLASS_TEXTBLOCK && view->currentTool == GR_TOOL_TEXT &&
        GROverlapsFront(context, edit))
        GRPaint(context, edit, flags);
    if (wait)
        UIEndWait(waitToken);
}

GRParam ViewPaintObjects(GRContext* context, const GRRect* clip, int order, GRParam flags) {
    ViewContext* view = context->view;
    bool metafile = isMetafile(view);
    bool trace = DbgGetSwitch("PGDB_PAINTOBJECTS") != 0;
    if (trace)
        DbgTrace("Painting: clip area %d %d %d %d\r\n", clip->left, clip->bottom, clip->right,
                 clip->top);
    bool textOnly = ViewFlag(view, VIEW_PROP_TEXT_ONLY);
    bool askHost = ViewFlag(view, VIEW_PROP_ASK_HOST);
    GRObject* o = order == 1 ? context->head : GRBackObject(context);
    while (o) {
        GRObject* following = order == 1 ? o->next : o->prev;
        if (!(o->capability & GR_CAP_VISIBLE) ||
            (textOnly && o->classId != GR_CLASS_TEXTBLOCK && o->classId != GR_CLASS_TEXTARRAY &&
             !GRIsKindOf(o, GR_CLASS_GROUP))) {
            o = following;
            continue;
        }
        GRRect b;
        GRObjBounds(context, o, &b);
        RECT r = toRECT(b);
        bool visible = metafile || (view->dc && RectVisible(view->dc, &r));
        if (trace)
            DbgTrace("%s type %d loc %d %d %d %d\r\n", visible ? "Visible" : "Clipped", o->classId,
                     b.left, b.bottom, b.right, b.top);
        if (visible) {
            if (askHost) {
                if (GRParam answer = ViewNotify(view, context, VIEW_NOTIFY_PAINT_OBJECT, 0, o)) {
                    view->paintResult = VIEW_PAINT_BY_HOST;
                    return answer;
                }
            }
            GRPaint(context, o, flags);
        }
        GRRefreshBounds(context, o, 0);
        o = following;
    }
    return 0;
}

void ViewEraseBackground(GRContext* context, const GRRect* area) {
    ViewContext* view = context->view;
    HDC dc = view->dc;
    if (dc == nullptr)
        return;
    GRRect a = normalised(*area);
    SetROP2(dc, R2_COPYPEN);
    HBRUSH solid = nullptr;
    HBRUSH brush = view->patternBrush;
    if (brush == nullptr) {
        if (view->port && view->port->cache &&
            PBCSetFill(view->port, 16, view->options.background, view->options.background2) == 0 &&
            view->port->cache->brush)
            brush = view->port->cache->brush->brush;
        if (brush == nullptr)
            brush = solid = CreateSolidBrush(directColour(view->options.background));
    }
    auto inRange = [](int32_t v) { return v >= -32766 && v <= 32766; };
    if (inRange(a.left) && inRange(a.right) && inRange(a.top) && inRange(a.bottom)) {
        HRGN region = CreateRectRgn(a.left, a.top, a.right, a.bottom);
        GRObject* back = GRBackObject(context);
        if (!ViewFlag(view, VIEW_PROP_ERASE_ALL) && back) {
            // The back-most object is the page background: leave it out.
            GRRect b = normalised(back->bounds);
            if (back->state2 & GR_STATE2_STALE)
                GRObjBounds(context, back, &b);
            b = normalised(b);
            HRGN hole = CreateRectRgn(b.left, b.top, b.right, b.bottom);
            CombineRgn(region, region, hole, RGN_DIFF);
            DeleteObject(hole);
        }
        FillRgn(dc, region, brush);
        DeleteObject(region);
    } else {
        RECT r = toRECT(a);
        FillRect(dc, &r, brush);
    }
    if (solid)
        DeleteObject(solid);
}

void ViewDrawPageFrame(GRContext* context) {
    SelDrawFrame(context, &context->view->options.pageFrame);
}

void ViewHideAllMarks(GRContext* context, int keep) {
    GRApplyAll(context, hideMarksProc, keep, 1);
}

void ViewShowAllMarks(GRContext* context) {
    GRApplyAll(context, showMarksProc, 0, 2);
}

GRParam GRGetHitRegion(GRContext* context, GRObject* object, void* out) {
    return GRSendMsg(GRM_HITREGION, context, object, 0, P(out));
}

int GROverlapsFront(GRContext* context, GRObject* object) {
    GRRect mine;
    GRObjBounds(context, object, &mine);
    mine = normalised(mine);
    for (GRObject* o = object->prev; o; o = o->prev) {
        GRRect b;
        GRObjBounds(context, o, &b);
        if (overlap(mine, normalised(b)))
            return 1;
    }
    return 0;
}

// The pending update area.

void ViewAddUpdateRect(GRContext* context, const GRRect* rect) {
    ViewContext* view = context ? context->view : nullptr;
    if (view == nullptr || view->window == nullptr || view->attachedContext != context)
        return;
    GRRect r = normalised(*rect);
    if (emptyRect(r))
        return;
    GRRect* slots = context->updateRects;
    switch (context->updateCount) {
    case 0:
        slots[0] = r;
        context->updateCount = 1;
        break;
    case 1:
        if (overlap(slots[0], r)) {
            slots[0] = unite(slots[0], r);
        } else {
            slots[1] = r;
            context->updateCount = 2;
        }
        break;
    default:
        // A third rectangle: the second joins the first and the new one
        // takes the second slot; when the two then overlap they become one.
        slots[0] = unite(slots[0], slots[1]);
        slots[1] = r;
        if (overlap(slots[0], slots[1])) {
            slots[0] = unite(slots[0], slots[1]);
            context->updateCount = 1;
        }
        break;
    }
}

void ViewAddCachedBounds(GRContext* context, GRObject* object) {
    ViewAddUpdateRect(context, &object->bounds);
}

namespace {

GRParam addCachedProc(GRContext* context, GRObject* object, GRParam) {
    ViewAddCachedBounds(context, object);
    return 0;
}

GRParam updateProc(GRContext* context, GRObject* object, GRParam) {
    ViewUpdateObject(context, object, 0);
    return 0;
}

} // namespace

void ViewAddObjectRect(GRContext* context, GRObject* object) {
    GRApply(context, object, 1, 1, addCachedProc, 0);
}

void ViewUpdateObject(GRContext* context, GRObject* object, GRParam) {
    if (!(object->state & GR_STATE_REPAINT))
        return;
    ViewContext* view = context->view;
    ViewAddUpdateRect(context, &object->bounds);
    GRObjBounds(context, object, &object->bounds);
    GRRect now = object->bounds;
    if ((object->state2 & GR_STATE2_WIDENED) && view) {
        now.left -= view->handleLogSize.x;
        now.right += view->handleLogSize.x;
        now.top += view->handleLogSize.y;
        now.bottom -= view->handleLogSize.y;
    }
    ViewAddUpdateRect(context, &now);
    object->state2 &= static_cast<BYTE>(~GR_STATE2_WIDENED);
}

void ViewFlushUpdate(GRContext* context) {
    ViewContext* view = context ? context->view : nullptr;
    if (view && view->window && view->dc) {
        for (int i = 0; i < context->updateCount && i < 2; ++i) {
            GRPoint corners[2] = {{context->updateRects[i].left, context->updateRects[i].top},
                                  {context->updateRects[i].right, context->updateRects[i].bottom}};
            ViewLPtoDPRect(view, corners);
            RECT r{std::min(corners[0].x, corners[1].x), std::min(corners[0].y, corners[1].y),
                   std::max(corners[0].x, corners[1].x) + 1,
                   std::max(corners[0].y, corners[1].y) + 1};
            InvalidateRect(view->window, &r, FALSE);
        }
    }
    if (context)
        context->updateCount = 0;
}

void ViewInvalidate(GRContext* context, GRObject* object) {
    if (context == nullptr)
        return;
    if (object) {
        if (GRIsGroupLike(context, object) || GRIsKindOf(object, GR_CLASS_GROUP)) {
            object->state |= GR_STATE_REPAINT;
            object->state2 |= GR_STATE2_WIDENED;
        }
        GRApply(context, object, 1, 1, updateProc, 0);
    } else {
        GRApplyAll(context, updateProc, 0, 1);
    }
    ViewFlushUpdate(context);
}

// XOR feedback.

void ViewBeginXor(ViewContext* view) {
    view->xorActive = true;
    if (view->port && view->port->cache && view->feedbackLine) {
        GRSelectLineFill(view, 1, 0, view->feedbackLine, 1);
        return;
    }
    HDC dc = view->dc;
    if (dc == nullptr)
        return;
    SetROP2(dc, R2_NOTXORPEN);
    SelectObject(dc, GetStockObject(NULL_BRUSH));
}

void ViewDrawCrosshair(ViewContext* view, GRPoint point) {
    HDC dc = view->dc;
    view->crosshairShown = !view->crosshairShown;
    if (dc == nullptr)
        return;
    GRPoint p[1] = {point};
    ViewLPtoDP(view, p, 1);
    int saved = SaveDC(dc);
    SetMapMode(dc, MM_TEXT);
    SetViewportOrgEx(dc, 0, 0, nullptr);
    SetWindowOrgEx(dc, 0, 0, nullptr);
    SetROP2(dc, R2_NOT);
    SelectObject(dc, GetStockObject(BLACK_PEN));
    int w = view->clientSize.x, h = view->clientSize.y;
    POINT hline[2] = {{0, p[0].y}, {w, p[0].y}};
    POINT vline[2] = {{p[0].x, 0}, {p[0].x, h}};
    Polyline(dc, hline, 2);
    Polyline(dc, vline, 2);
    RestoreDC(dc, saved);
    view->xorActive = false;
}

int ViewIsTracking(const GRContext* context) {
    const ViewContext* view = context ? context->view : nullptr;
    if (view == nullptr)
        return 0;
    WORD s = view->toolState;
    return view->xorActive || s == 4 || (s >= 6 && s <= 10);
}

// Coordinates.

void ViewConvertPoints(HDC dc, GRParam, int kind, GRPoint* points, int n) {
    if (dc == nullptr || points == nullptr || n <= 0)
        return;
    static_assert(sizeof(GRPoint) == sizeof(POINT));
    auto* p = reinterpret_cast<POINT*>(points);
    if (kind == 5)
        LPtoDP(dc, p, n);
    else
        DPtoLP(dc, p, n);
}

void GRDPtoLP(GRContext* context, GRPoint* points, int n) {
    if (context)
        ViewDPtoLP(context->view, points, n);
}

void ViewDPtoLP(ViewContext* view, GRPoint* points, int n) {
    ViewConvertPoints(ViewGetDC(view), 0, 0, points, n);
}

void ViewLPtoDP(ViewContext* view, GRPoint* points, int n) {
    ViewConvertPoints(ViewGetDC(view), 0, 5, points, n);
}

void ViewDPtoLPRect(ViewContext* view, GRPoint points[2]) {
    ViewDPtoLP(view, points, 2);
}

void ViewLPtoDPRect(ViewContext* view, GRPoint points[2]) {
    ViewLPtoDP(view, points, 2);
}

int ViewDevCaps(HDC dc, int index, int32_t* out) {
    if (dc == nullptr || out == nullptr)
        return 0;
    int value = GetDeviceCaps(dc, index);
    if (index == LOGPIXELSX || index == LOGPIXELSY)
        value = static_cast<int>(value * 39.37);
    *out = value;
    return 1;
}

BOOL DrawBlit(HDC destination, HDC source, int mode, const RECT rects[2], DWORD rop) {
    const RECT& d = rects[0];
    const RECT& s = rects[1];
    int dw = d.right - d.left, dh = d.bottom - d.top;
    if (mode == 4)
        return StretchBlt(destination, d.left, d.top, dw, dh, source, s.left, s.top,
                          s.right - s.left, s.bottom - s.top, rop);
    if (mode == 2)
        return BitBlt(destination, d.left, d.top, dw, dh, source, d.left, d.top, rop);
    return BitBlt(destination, d.left, d.top, dw, dh, source, s.left, s.top, rop);
}
