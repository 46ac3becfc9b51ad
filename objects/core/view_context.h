// The view of a presentation and the object contexts of its pages: creating
// and destroying them, painting an object list into the view's DC inside a
// clip area, the pending update area, and the view's colour maps, class
// data and spare slots.
//
// Painting walks from the back-most object to the front-most one; every
// object it visits gets its cached bounds refreshed, painted or not.
#pragma once

#include "objects/core/object_types.h"

// What the creator fills in for ViewCreate.
struct ViewCreateBlock {
    void* hostData;
    GPPort* port;
    void* textEnv;
    MMHeap ghostHeap;
    MMHeap presHeap;
    ViewHostProc hostProc;
    HDC refDC;
    const char* string1;
    const char* string2;
    void* colorTable;
    void* nameTable;
    void* hostHandle;
    GRRect pageRect;
    int32_t unitsPerInch;
    int32_t pageValue2;
    void* colorLib;
    GRParam unused;
    GRParam value62;
};

// The page size record of GRM_PAGESIZE.
struct ViewPageSize {
    GRRect rect;
    int32_t unitsPerInch;
    int32_t value2;
};

// Notification codes of painting.
inline constexpr UINT VIEW_NOTIFY_TOOL_ENDS = 1039; // argument: the current tool
inline constexpr UINT VIEW_NOTIFY_FRAME_PAINTED = 1043;
inline constexpr UINT VIEW_NOTIFY_PAINT_OBJECT = 1044;
inline constexpr UINT VIEW_NOTIFY_REPAINT = 1072;

inline constexpr WORD GR_CLASS_TEXTARRAY = 20;
inline constexpr WORD GR_TOOL_TEXT = 11;

// The view record.
ViewContext* ViewCreate(GRParam ignored, const ViewCreateBlock* block);
void ViewDestroy(ViewContext* view);
// Views alive now (the shared pattern brush goes with the last).
int ViewLiveCount();
void ViewSetPageSize(ViewContext* view, const GRRect* rect, int32_t unitsPerInch, int32_t value2);
void ViewSetFileColorMap(ViewContext* view, const WORD* map);
void ViewSetColorMap(ViewContext* view, const WORD* map);
const WORD* ViewGetColorMap(const ViewContext* view);
const WORD* ViewGetFileColorMap(const ViewContext* view);
WORD ViewMapIndex(const ViewContext* view, WORD index);
WORD ViewMapColor(const ViewContext* view, WORD index);
void* ViewGetClassData(const ViewContext* view, WORD classId);
void ViewSetClassData(ViewContext* view, WORD classId, void* data);
GRParam ViewGetSlot(const ViewContext* view, int n);
void ViewSetSlot(ViewContext* view, int n, GRParam value);
GRObject* ViewGetEditObject(const ViewContext* view);
void ViewSetEditObject(ViewContext* view, GRObject* object);
GRParam ViewSendEdit114(ViewContext* view, GRParam p2);
GRParam ViewSendEdit115(ViewContext* view, GRParam p2);
GRParam ViewSendEdit116(ViewContext* view);
ViewContext* GRGetView(const GRContext* context);
MMHeap GRGetHeap(const GRContext* context);
void* GRGetOwner(const GRContext* context);

// Object contexts.
GRContext* GRCreateContext(ViewContext* view, MMHeap heap, void* owner);
void GRInitContextGroups(GRContext* context);
void GRDestroyContext(GRContext* context);
void GRClearContext(GRContext* context);
void GREmptyContext(GRContext* context);
void GRFreeContextRecord(GRContext* context);

// Painting.
BYTE ViewPaint(GRContext* context, GRObject* object, GRParam flags);
void ViewPaintArea(GRContext* context, const GRRect* area, int erase, GRParam flags);
GRParam ViewPaintObjects(GRContext* context, const GRRect* clip, int order, GRParam flags);
void ViewEraseBackground(GRContext* context, const GRRect* area);
void ViewDrawPageFrame(GRContext* context);
void ViewHideAllMarks(GRContext* context, int keep);
void ViewShowAllMarks(GRContext* context);
GRParam GRGetHitRegion(GRContext* context, GRObject* object, void* out);
int GROverlapsFront(GRContext* context, GRObject* object);

// The pending update area of the attached window.
void ViewAddUpdateRect(GRContext* context, const GRRect* rect);
void ViewAddCachedBounds(GRContext* context, GRObject* object);
void ViewAddObjectRect(GRContext* context, GRObject* object);
void ViewUpdateObject(GRContext* context, GRObject* object, GRParam ignored);
void ViewFlushUpdate(GRContext* context);
void ViewInvalidate(GRContext* context, GRObject* object);

// XOR feedback.
void ViewBeginXor(ViewContext* view);
void ViewDrawCrosshair(ViewContext* view, GRPoint point);
int ViewIsTracking(const GRContext* context);

// Coordinates through the view's DC (kind 5: logical to device).
void ViewConvertPoints(HDC dc, GRParam ignored, int kind, GRPoint* points, int n);
void GRDPtoLP(GRContext* context, GRPoint* points, int n);
void ViewDPtoLP(ViewContext* view, GRPoint* points, int n);
void ViewLPtoDP(ViewContext* view, GRPoint* points, int n);
void ViewDPtoLPRect(ViewContext* view, GRPoint points[2]);
void ViewLPtoDPRect(ViewContext* view, GRPoint points[2]);
// Device capability; resolutions (88, 90) in dots per metre.
int ViewDevCaps(HDC dc, int index, int32_t* out);
// Mode 4 stretches, 2 copies from the destination rectangle's corner, any
// other mode from the source rectangle's corner. Rectangles are device
// rectangles: destination then source.
BOOL DrawBlit(HDC destination, HDC source, int mode, const RECT rects[2], DWORD rop);
