// Geometry helpers on points and y-up rectangles shared by the object
// classes and the tools: point and rectangle arithmetic, hit tests on
// polylines and polygons, selection handles, and grid snapping.
//
// Handles of a rectangle: 1 top-left, 2 top-middle, 3 top-right,
// 4 right-middle, 5 bottom-right, 6 bottom-middle, 7 bottom-left,
// 8 left-middle, 9 centre; a handle mask has bit n-1 for handle n.
#pragma once

#include "objects/core/object_types.h"

#include <cstddef>

inline constexpr WORD GR_TOOL_TABLE = 14;

// Points and rectangles.
void DrawOffsetPoints(GRPoint* points, size_t n, GRPoint offset);
void DrawMirrorPoints(GRPoint centre, int vertical, size_t n, GRPoint* points);
void DrawScalePoints(GRPoint* out, size_t n, const GRPoint* points, GRPoint origin,
                     GRPoint reference, GRPoint target);
int32_t DrawScaleCoord(int32_t value, int xAxis, int relative, GRPoint origin, GRPoint reference,
                       GRPoint target);
void DrawRectToPoints(const GRRect* rect, GRPoint out[4]);
// The corners of DrawRectToPoints rotated about centre by angle (tenths of
// a degree).
void DrawRotatedRect(const GRRect* rect, GRPoint out[4], int32_t angle, GRPoint centre);
void DrawRectFromPoints(GRPoint a, GRPoint b, GRRect* out);
void DrawMidpoint(GRPoint a, GRPoint b, GRPoint* out);
int32_t DrawDistance(GRPoint a, GRPoint b);
int DrawCollinear(GRPoint a, GRPoint b, GRPoint c);
int DrawEqualLegs(GRPoint a, GRPoint b, GRPoint c);
double DrawVectorAngle(GRPoint vertex, GRPoint a, GRPoint b);
void DrawNearestOnSegment(GRPoint point, GRPoint start, GRPoint end, GRPoint* out);
int DrawSegmentsCross(GRPoint a1, GRPoint a2, GRPoint b1, GRPoint b2);
int DrawPtInRect(const GRRect* rect, GRPoint point);
int DrawRectEqual(const GRRect* a, const GRRect* b);
int DrawRectInRect(const GRRect* outer, const GRRect* inner);
int DrawIntersectRect(GRRect* out, const GRRect* a, const GRRect* b);
int DrawClipRect(GRRect* out, const GRRect* a, const GRRect* b);
// The offset that aligns rect to target: x by flag 8 (left edges), 4 (right
// edges) or 12 (centres); y by flag 1 (tops), 2 (bottoms) or 3 (middles).
GRPoint* DrawAlignOffset(GRContext* context, const GRRect* rect, const GRRect* target, BYTE flags,
                         GRPoint* out);
int GRIdInList(const WORD* list, WORD value);
void ViewShadowOffset(GRContext* context, int direction, GRPoint* out);
int32_t GRLineWidthEx(const ViewContext* view, int code, int kind);

// Counted u16 lists owned by an object: *slot is null or {count, values}.
int GRSetWordList(GRContext* context, WORD** slot, WORD limit, WORD count, const WORD* values);

// Hit tests against the view's mouse point.
int DrawHitPolyline(GRContext* context, const GRPoint* points, size_t n, const GRRect* pick,
                    int32_t lineWidth, int closed);
int DrawHitPolygon(GRContext* context, const GRPoint* points, size_t n, const GRRect* pick,
                   int32_t lineWidth);
int SelNearMouse(GRContext* context, GRPoint point);

// Handles.
void SelHandlePos(int handle, const GRRect* rect, GRPoint* out);
void SelFramePoint(int handle, const GRPoint frame[4], size_t n, GRPoint* out);
int SelHandleFromPoint(GRContext* context, const GRRect* rect);
int SelHitHandle(GRContext* context, const GRRect* rect, const GRRect* pick, DWORD mask);
int SelNextHandle(int handle, int mode, DWORD mask);
int TrkHandleAnchor(GRContext* context, const GRRect* rect, GRPoint* offset, GRPoint* anchor,
                    GRPoint* moving, GRPoint* dragged);

// Grid.
void GRSnapToGrid(GRContext* context, GRPoint point, GRPoint* out);

// Aligns every selected object to the selection's outline bounds; 0 for
// anything but a selection group.
int GRAlignSelection(GRObject* selection, BYTE flags);
