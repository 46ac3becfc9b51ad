// What the curve files share beyond the published interface.
#pragma once

#include "objects/classes/object_classes.h"

// The point buffer remembers the curve last flattened into it; a freed
// curve must not stay remembered.
void GRCurveForgetBuffer(const GRClassCurve* curve);
// Forgets whichever curve the buffer remembers.
void GRCurveForgetAnyBuffer();
const GRClassCurve* GRCurveBuffered();

// The larger side of a marker symbol in logical units (0 without a port).
int32_t GRCurveMarkerSize(GRContext* context, int markerId);

// Vertex v's neighbours: its position, and pointers to its incoming
// (answer bit 0) and outgoing (bit 1) Bezier control points. A closed
// figure wraps: its start takes the incoming control of the figure's last
// segment, its last vertex the outgoing control of its first segment.
int GRCurveNeighbours(GRClassCurve* curve, int v, GRPoint* position, GRPoint** incoming,
                      GRPoint** outgoing);
// Vertex v's point (the start beyond the segments).
GRPoint GRCurveVertex(GRClassCurve* curve, int v);
// Control k (0 first, 1 second) of segment s; null unless it is a Bezier segment.
GRPoint* GRCurveBezierControl(GRClassCurve* curve, int s, int k);
// A line and a Bezier piece in the view's XOR feedback line of the given style.
void GRCurveXorLine(ViewContext* view, GRPoint a, GRPoint b, int style);
void GRCurveXorBezier(ViewContext* view, GRPoint p0, const GRPoint seg[3], int style);
// Segment s from vertex s - 1, likewise.
void GRCurveXorSegment(ViewContext* view, GRClassCurve* curve, int s, int style);
// The last vertex of the figure holding vertex v.
int GRCurveFigureEnd(const GRClassCurve* curve, int v);
// The argument of the vertex notifications: v in the high word, the last
// input code in the low word.
GRParam GRCurveVertexArg(const ViewContext* view, int v);

// Point editing (curve_points.cpp): the class procedure's answers while
// the view edits points.
GRParam GRCurveShowHandles(GRContext* context, GRObject* object, GRParam rect);
WORD GRCurveNextHandle(const GRClassCurve* curve, WORD handle, int mode);
int GRCurveRubberSelect(GRContext* context, GRObject* object, const GRRect* rect);
void GRCurveMovePoints(GRClassCurve* curve, GRPoint offset);
// A control point dragged (fitting true) or put in place at the end.
void GRCurveMoveControl(GRContext* context, GRObject* object, bool fitting);
// A control picked anew starts its drag afresh.
void GRCurveForgetControlDrag(const ViewContext* view);
void GRCurveDrawGhost(GRContext* context, GRObject* object);
// The XOR marks of vertex v: a square, hollow when selected, and for a
// selected vertex its control points with lines to them.
void GRCurveDrawPointMarks(GRContext* context, GRClassCurve* curve, int v);
// A cancelled control drag puts the marks of the ghost and its source back.
void GRCurveFreeGhostMarks(GRContext* context, GRObject* ghost);
// A flattened Bezier piece from p0 through seg[0..2], drawn as one polyline.
void GRCurveDrawBezierPiece(HDC dc, GRPoint p0, const GRPoint seg[3]);

// Shape painting (shape_paint.cpp).
void GRShapePaint(GRContext* context, GRObject* object, GRParam flags);
int GRShapeCollectColors(GRContext* context, GRObject* object, GRColorUsage* usage);
