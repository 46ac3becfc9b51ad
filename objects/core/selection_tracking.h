// The selection set of a context and the trackers of the pointer, band,
// resize and rotation tools: picking, the rubber band, XOR feedback,
// resizing by a handle and rotating with angle snapping.
#pragma once

#include "objects/core/object_types.h"

// Selection set.
GRObject* SelObjectAt(GRContext* context, GRPoint point);
GRObject* SelPickAt(GRContext* context, GRPoint point, GRObject* first);
GRObject* SelPickFront(GRContext* context, GRPoint point);
void SelNotifyLone(GRContext* context, GRParam flag);
void SelSelect(GRObject* object);
void SelSelectAll(GRContext* context);
void SelRemove(GRContext* context, GRObject* object);
void SelDeselect(GRObject* object);
void SelDeselectAll(GRContext* context);
void SelInRect(GRContext* context, const GRRect* rect, int enclose);

// Marks of one object by kind (1 handles, 2 frame, 3 highlight; others
// count as 1), only while the view draws marks; null-safe. While the
// context paints, a mark shown is remembered and drawn after the paint.
void SelShowObjMarks(GRObject* object, int kind);
void SelHideObjMarks(GRObject* object, int kind);
void SelSetObjMarks(GRObject* object, int kind);
void SelForgetObjMarks(GRObject* object, int kind);
// Handles of the selection, and of every object of the context (each
// object keeps to what its own shown bits say).
void SelShowHandles(GRContext* context);
void SelHideHandles(GRContext* context);
void SelShowAllHandles(GRContext* context);
void SelHideAllHandles(GRContext* context);

// The record of 1035 (the pointer's press).
struct TrkPressInfo {
    int32_t hitStatus;
    WORD handle;
    WORD hitDetail;
    BYTE selectable;
    UINT message;
    BYTE mode;
    BYTE mode2;
    GRParam value;
    GRPoint point;
};

// The record of 1049 (a rotation done).
struct TrkRotateResult {
    double angle;
    GRPoint centre;
};

// The record of 1031 (a resize done).
struct TrkResizeResult {
    WORD handle;
    int32_t dx;
    int32_t dy;
    GRPoint origin;
    GRPoint reference;
    GRPoint target;
};

// Painters of XOR feedback: draw once (again: erase); the band they span
// goes to out.
using TrkPainter = GRParam (*)(GRContext* context, GRRect* out);

// Trackers.
int16_t TrkSelectDown(GRContext* context);
int16_t TrkDragThreshold(GRContext* context);
GRParam TrkUpdateFeedback(GRContext* context, TrkPainter painter, GRRect* data, int mode);
GRParam TrkBandPaint(GRContext* context, GRRect* out);
int16_t TrkBandFollow(GRContext* context);
int16_t TrkBandErase(GRContext* context);
int16_t TrkBandDone(GRContext* context);
int16_t TrkBandEnd(GRContext* context);
void TrkFrameMarks(GRContext* context, const GRRect* rect, int style);
void TrkHandleFrame(GRContext* context, const GRRect* rect);
int TrkResizeRect(GRContext* context, GRRect* rect, GRPoint offset, GRPoint p1, GRPoint p2);

// Rotation.
GRParam GRRotateBy(GRContext* context, GRObject* object, GRPoint centre, double angle);
GRParam GRRotateCopy(GRContext* context, GRObject* ghost, GRPoint centre, double angle);
GRParam GRRotate(GRObject* object, GRPoint centre, double angle);
GRObject* TrkRotateSetup(GRContext* context);
int16_t TrkRotateStart(GRContext* context);
int16_t TrkRotateStep(GRContext* context);
int16_t TrkRotateEnd(GRContext* context);
int16_t TrkRotateCancel(GRContext* context);
int16_t TrkRotateGhost(GRContext* context);
double TrkSnapAngle(double angle);

// The resize tool (4).
int16_t TrkResizeBegin(GRContext* context);
int16_t TrkResizeStep(GRContext* context);
int16_t TrkResizeEnd(GRContext* context);
int16_t TrkResizeCancel(GRContext* context);
int16_t TrkResizeRedraw(GRContext* context);
int16_t TrkKeySelectHandle(GRContext* context);
int16_t TrkNextHandle(GRContext* context);
void TrkKeepAspect(GRContext* context);
GRParam GRNextHandle(GRContext* context, GRObject* object, WORD handle, int mode);
GRParam GRGetPoints(GRObject* object, WORD kind, WORD index, void* out);
GRParam GRSetPoints(GRObject* object, WORD kind, WORD index, void* data);
