// The first object classes of a page: framed shapes (classes 2, 10, 15),
// the group and the selection group (classes 9 and 1), the curve (class 13)
// with its line ends and geometry, and the legacy arc (class 16), which is
// only read and at once replaced by a curve.
//
// Each class answers the object messages in one class procedure and passes
// what it does not handle to GRDefaultProc. GRRegisterObjectClasses makes
// the registrations once at start-up, after GRInitClasses; they may be made
// again, which only rewrites the same entries.
//
// Instance records are laid out for this build (pointers are native); the
// byte blocks exchanged by messages (style blocks, line and fill records)
// keep their exact layout.
#pragma once

#include "objects/core/object_types.h"
#include "objects/core/selection_tracking.h"
#include "objects/core/view_context.h"
#include "objects/core/view_drawing.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct IOStream;

inline constexpr WORD GR_CLASS_FRAME = 10;
inline constexpr WORD GR_CLASS_ELLIPSE = 15;
inline constexpr WORD GR_CLASS_ARC = 16;
inline constexpr WORD GR_CLASS_TABLE = 21;

// The flag word of new and read objects: handles 1-8, handle style 1.
inline constexpr WORD GR_DEFAULT_FLAG_WORD = 0x2FF0;

// Record types.
inline constexpr WORD GR_REC_SHAPE = 52;
inline constexpr WORD GR_REC_SHAPE10 = 1002;
inline constexpr WORD GR_REC_FRAME = 60;
inline constexpr WORD GR_REC_ELLIPSE = 65;
inline constexpr WORD GR_REC_GROUP = 59;
inline constexpr WORD GR_REC_GROUP_END = 12;
inline constexpr WORD GR_REC_CURVE = 63;
inline constexpr WORD GR_REC_CURVE_ARROWSIZE = 43;
inline constexpr WORD GR_REC_CURVE_SHADOW = 44;
inline constexpr WORD GR_REC_ARC = 66;

// View-side values of the classes. The view's own settings are read
// through these so that a change of the view record touches one file;
// what the view record does not carry yet (the shadow colours and fill,
// the hit-segment report, painting every object) is kept here per view.
struct GRClassViewOptions {
    WORD shadowColour1 = 0;
    WORD shadowColour2 = 0;
    BYTE shadowFillType = 16;
    bool paintAll = false; // paint children outside the clip box too
    WORD hitSegment = 0;   // vertices before the hit segment
};
GRClassViewOptions* GRClassViewOptionsOf(const ViewContext* view);
void GRClassSetViewOptions(const ViewContext* view, const GRClassViewOptions& options);
void GRClassForgetView(const ViewContext* view);
int32_t GRClassArrowBase(const ViewContext* view);     // view property 38
int32_t GRClassArrowRatio(const ViewContext* view);    // view property 39, percent
bool GRClassMarkersShown(const ViewContext* view);     // view property 25
bool GRClassGradients(const ViewContext* view);        // view property 26
bool GRClassPointEditing(const ViewContext* view);     // view property 41
bool GRClassSegmentReporting(const ViewContext* view); // view property 42
bool GRClassTextOnly(const ViewContext* view);         // view property 28
bool GRClassAskHost(const ViewContext* view);          // view property 24
// The logical length of n device pixels along x (n without a DC).
int32_t GRClassDevToLog(const ViewContext* view, int n);

// ---- Framed shapes (class 2; frame 10; ellipse 15) ----

#pragma pack(push, 1)
struct GRStyleBlock {
    WORD flags; // bits 4-12 handle mask, 13-15 handle style
    GRLineAttr line;
    GRFillAttr fill;
    BYTE rounded;
    BYTE roundness; // 0 square, 1-254 x 200 units, 255 ellipse
};
#pragma pack(pop)
static_assert(sizeof(GRStyleBlock) == 14);

// Shape flag bits.
inline constexpr BYTE GR_SHAPE_ROTATED = 0x01;
inline constexpr BYTE GR_SHAPE_SHADOW_MASK = 0x1C; // bits 2-4
inline constexpr BYTE GR_SHAPE_LINE_OUTSIDE = 0x20;

struct GRClassShape {
    GRStyleBlock style;
    GRPoint corners[4]; // (left, bottom), (right, bottom), (right, top), (left, top)
    BYTE flags;
};

int GRShapeRegister();
int GRShapeRegisterFrame();
int GRShapeRegisterEllipse();
GRParam GRShapeProc(UINT message, GRContext* context, GRObject* object, GRParam p1, GRParam p2);
GRParam GRFrameProc(UINT message, GRContext* context, GRObject* object, GRParam p1, GRParam p2);
GRParam GREllipseProc(UINT message, GRContext* context, GRObject* object, GRParam p1, GRParam p2);
GRObject* GRShapeCreate(GRContext* context, const GRRect* rect, const GRStyleBlock* style);
GRObject* GRShapeCreatePts(GRContext* context, const GRPoint corners[4], const GRStyleBlock* style);

// The shape creation tools and the rubber-band helpers they share with
// the text tool (shape_tools.cpp).
GRParam GRShapeTrackXor(GRContext* context, TrkPainter painter);
GRParam GRShapeTrackBegin(GRContext* context, TrkPainter painter);
GRParam GRShapeTrackMove(GRContext* context, TrkPainter painter);
GRParam GRShapeTrackCancel(GRContext* context, TrkPainter painter);
GRParam GRShapeTrackStart(GRContext* context);
GRParam TrkEllipsePaint(GRContext* context, GRRect* out);
GRObject* GREllipseCreate(GRContext* context, const GRRect* rect, const GRStyleBlock* style);
// Registers the tools of a class (2: tools 5 and 6, 10: 7, 15: 12).
void GRShapeRegisterTools(int classId);

// Cropping to a rectangle (clip_objects.cpp): the object to keep, which may
// be a new object that replaced (and deleted) the old one.
GRObject* GRClipToRect(GRObject* object, const GRRect* rect);
GRObject* ClipShapeFrame(GRObject* shape, const GRRect* rect);
GRObject* ClipClosedCurve(GRObject* curve, const GRRect* rect);
GRObject* ClipOpenCurve(GRObject* curve, const GRRect* rect);
void ClipPolygonEdge(const std::vector<GRPoint>& source, std::vector<GRPoint>* target, GRPoint e0,
                     GRPoint e1);
int ClipSegment(GRPoint* a, GRPoint* b, const GRRect* rect);
GRParam GRGetFrame(GRObject* object, GRRect* out);
GRParam GRSetFrameIn(GRContext* context, GRObject* object, const GRRect* rect);
GRParam GRSetFrame(GRObject* object, const GRRect* rect);
GRParam GRSetGeomIn(GRContext* context, GRObject* object, WORD kind, const void* data);
GRParam GRSetGeom(GRObject* object, WORD kind, const void* data);
GRObject* GRFrameCreate(GRContext* context, GRParam p1, GRParam p2);
GRClassShape* GRShapeOf(GRObject* object);
void GRShapeDrawOutline(GRContext* context, const GRPoint corners[4], int roundness, int polygon);
void GRShapePaintShadow(GRContext* context, GRObject* object, GRClassShape* shape);
// Extends bounds toward a drop shadow of direction 1-4.
void GRExtendByShadow(GRContext* context, int direction, GRRect* rect);
GRRect* GRShapeNormRect(GRRect* rect);
void GRShapeEllipseBezier(const GRRect* rect, GRPoint out[7]);
// Writes the record (type 52, or 65/60 by the object's class).
int GRShapeWrite(GRObject* object, IOStream* stream);
// The view's default line and fill as a style block for a new shape.
void GRShapeDefaultStyle(GRContext* context, GRStyleBlock* out);

// ---- Curves (class 13) ----

struct GRCurveRun {
    WORD segments;
    WORD flags; // bit 0 Bezier
    GRPoint* points;
};

inline constexpr WORD GR_CURVE_CLOSED = 0x01;
inline constexpr WORD GR_CURVE_STALE = 0x02;
inline constexpr BYTE GR_VERTEX_SELECTED = 0x01;
inline constexpr BYTE GR_VERTEX_MOVED = 0x02;
inline constexpr BYTE GR_VERTEX_FIGURE = 0x10;

// What a drawing tool keeps on the curve it draws.
struct GRCurveDrawState {
    WORD mode; // 1 the last piece was a line or nothing is pending, 2 a Bezier is pending
    GRPoint lastVertex;
    GRPoint pending[3]; // first control, second control, end
    GRPoint second[3];  // the segment after it; none while its end is the pending end
};

struct GRClassCurve {
    WORD flagWord;
    GRLineAttr line;
    GRFillAttr fill;
    GRPoint start;
    WORD segCount;
    WORD runCount;
    WORD curveFlags;
    BYTE* pointFlags; // segCount + 1
    GRCurveRun* runs;
    GRRect outer;
    GRRect frame;
    GRCurveDrawState* drawState;
    BYTE ctrlHit;
    BYTE lineEnds; // bit 0 last vertex, bit 1 first vertex
    BYTE markers;  // bits 0-6 symbol, bit 7 on
    WORD* handleList;
    WORD arrowSize; // percent
    int32_t ghostCount;
    int32_t* ghostSizes;
    BYTE shadow;
};

#pragma pack(push, 1)
struct GRCurveStyleBlock {
    GRFillAttr fill;
    GRLineAttr line;
    WORD flagWord;
    int32_t closed;
    BYTE lineEnds;
    int32_t markersOn;
    BYTE markerId;
    BYTE shadow;
};
#pragma pack(pop)
static_assert(sizeof(GRCurveStyleBlock) == 23);

// Curve types of GRCurveCreate.
inline constexpr int GR_CURVE_POLYGON = 1;
inline constexpr int GR_CURVE_BEZIER = 3;
inline constexpr int GR_CURVE_POLYLINE = 4;

int GRCurveRegister();
// Registers the curve-drawing tools (curve_tools.cpp).
void GRCurveRegisterTools();
// Host notification: the view's current handle became a curve vertex
// (argument: the vertex index in the high word).
inline constexpr UINT GR_NOTIFY_CURVE_VERTEX = 1046;
// A curve vertex lies in a rubber band (argument as for 1046).
inline constexpr UINT GR_NOTIFY_CURVE_IN_BAND = 1047;
GRParam GRCurveProc(UINT message, GRContext* context, GRObject* object, GRParam p1, GRParam p2);
GRObject* GRCurveCreate(GRContext* context, int type, GRPoint start, int n, const GRPoint* points,
                        const GRFillAttr* fill, const GRLineAttr* line);
GRObject* GRCurveFromEllipseArc(GRContext* context, GRPoint centre, int32_t rx, int32_t ry,
                                double start, double sweep, const GRFillAttr* fill,
                                const GRLineAttr* line);
GRClassCurve* GRCurveAddRun(GRObject* object, int type, int n, const GRPoint* points);
GRObject* GRCurveClone(GRContext* context, const GRClassCurve* source, int drag);
GRClassCurve* GRCurveOf(GRObject* object);
GRParam GRCurveGetGeom(GRContext* context, GRClassCurve* curve, int kind, void* out);
GRParam GRCurveGetPoints(GRClassCurve* curve, DWORD kindIndex, void* out);
// Vertex v's point and, through kind, whether its segment is Bezier (3) or
// a line (1); null beyond the segments.
GRPoint* GRCurvePointRef(GRClassCurve* curve, int v, int* kind, int* run);
int GRCurveWrite(GRContext* context, GRObject* object, IOStream* stream);

// Painting, bounds and hit testing.
void GRCurveFlatten(GRContext* context, GRClassCurve* curve);
void GRCurvePaint(GRContext* context, GRObject* object);
GRRect* GRCurveBounds(GRContext* context, GRObject* object);
void GRCurveOuterBounds(GRContext* context, GRObject* object, GRRect* out);
void GRCurveOutlineBounds(GRContext* context, GRObject* object, GRRect* out);
int GRCurveHitTest(GRContext* context, GRObject* object, const GRRect* pick, int handlesOnly);
HRGN GRCurveHitRegion(GRContext* context, GRObject* object);
int GRCurveCollectColors(GRContext* context, GRClassCurve* curve, GRColorUsage* usage);

// Editing.
int GRCurveClose(GRContext* context, GRObject* object);
int GRCurveAppendSegment(GRContext* context, GRObject* object, int kind, const GRPoint* points);
int GRCurveInsertPoint(GRContext* context, GRObject* object, int v, GRPoint point);
int GRCurveDeletePoint(GRContext* context, GRObject* object, int v);
int GRCurveDeleteSelected(GRContext* context, GRObject* object, int wrap);
int GRCurveDeletePointAt(GRObject* object, int v);
int GRCurveInsertPointAt(GRObject* object, int v, GRPoint point);
int GRCurveAppendPoints(GRObject* object, int type, int n, const GRPoint* points);

// Line ends.
int GRLineEndPoints(GRObject* object, int first, const GRPoint* points, int n, GRPoint* tip,
                    GRPoint* base);
int GRArrowPolygon(GRContext* context, GRPoint tip, GRPoint base, GRPoint out[4], int widthCode,
                   int sizePercent);
void GRArrowBounds(GRContext* context, const GRClassCurve* curve, GRPoint tip, GRPoint base,
                   GRRect* rect);
void GRArrowDraw(GRContext* context, const GRClassCurve* curve, GRPoint tip, GRPoint base);
void GRCurveDrawLineEnds(GRContext* context, GRObject* object, const GRPoint* points, int n);

// Geometry.
int GRSolveQuadratic(double a, double b, double c, double* x1, double* x2);
int GRSolveCubic(double a, double b, double c, double d, double* x1, double* x2, double* x3);
int GRBezierParamAt(GRPoint p0, const GRPoint seg[3], GRPoint x, double* t);
// first: the first half's three points (P1, M, X) in, (Q1, Q2, X) out;
// second: (N, P2, P3) in, (R1, Q3, P3) out.
int GRBezierSplitAt(GRPoint p0, GRPoint first[3], GRPoint second[3]);
void GRLerpPoint(GRPoint a, GRPoint b, double t, GRPoint* out);
void GRMirrorControl(GRPoint v, GRPoint c, GRPoint* o, int keepLength);
void GRSmoothTangents(GRPoint a, GRPoint v, GRPoint c, GRPoint out[6], int tension, int flags);
int GRSimplifyTest(GRPoint a, GRPoint c, GRPoint b, int32_t tolerance);
int GRSimplifyPoints(GRPoint* points, int n, int32_t tolerance);

struct GRCurveSimplifyStats {
    WORD leftAlone;
    int32_t pointsBefore;
    WORD pointsAfter;
    WORD simplified;
    WORD tolerance;
};
void GRSimplifyObject(GRContext* context, GRObject* object, GRObject* group,
                      GRCurveSimplifyStats* stats);
GRCurveSimplifyStats* GRSimplifyCurves(GRContext* context, GRObject* object, GRObject* group,
                                       GRCurveSimplifyStats* stats);

// ---- Groups (class 9) and the selection group (class 1) ----

inline constexpr BYTE GR_GROUP_HOST_DRAWS = 0x01;
inline constexpr BYTE GR_GROUP_CLIPPED = 0x02;
inline constexpr BYTE GR_GROUP_HIT_INSIDE = 0x04;

struct GRClassGroup {
    GRObject* firstChild;
    WORD flagWord;
    GRRect bounds;
    GRRect frame;
    GRRect* clip;
    BYTE flags;
};
// The object core finds a group's children at the start of its data.
static_assert(offsetof(GRClassGroup, firstChild) == 0);

int GRGroupRegister();
int GRSelGroupRegister();
GRParam GRGroupProc(UINT message, GRContext* context, GRObject* object, GRParam p1, GRParam p2);
GRParam GRSelGroupProc(UINT message, GRContext* context, GRObject* object, GRParam p1, GRParam p2);
GRObject* GRGroupCreate(GRContext* context);
// Writes record 59, the children from the back-most, then record 12.
int GRGroupWrite(GRObject* object, IOStream* stream);
GRClassGroup* GRGroupOf(GRObject* object);
GRObject* GRGroupFirstChild(GRObject* object);
GRObject* GRGroupChildList(GRObject* object);
GRObject* GRGroupLastChild(GRObject* object);
GRObject* GRGroupNextChild(GRObject* child);
GRObject* GRGroupPrevChild(GRObject* child);
GRObject* GRGroupParent(GRObject* object);
int GRGroupAddChild(GRObject* group, GRObject* object);
int GRGroupRemoveChild(GRObject* group, GRObject* child);
// Moves a child in front of (mode 1) or behind (mode 2) another child of
// the same group; 1 when moved, 0 when the two are not distinct children.
int GRGroupRestack(GRObject* group, GRObject* child, GRObject* target, int mode);
int GRGroupGetClip(GRObject* group, GRRect* out);
int GRGroupSetClip(GRObject* group, const GRRect* rect);
int GRGroupUngroup(GRObject* group);
void GRGroupForEachChild(GRObject* group, GRApplyProc function, GRParam argument);
// Reads the children up to the end record (12 or 14) into the group.
int GRGroupReadChildren(GRContext* context, GRObject* group, IOStream* stream);

GRObject* GRSelGroupGet(GRContext* context);
GRObject* GRSelGroupFirst(GRContext* context);
GRObject* GRSelGroupLast(GRContext* context);
GRObject* GRSelGroupNext(GRObject* object);
GRObject* GRSelGroupPrev(GRObject* object);
int GRSelGroupCount(GRContext* context, GRObject* object);
int GRSelGroupCountFlags(GRContext* context, GRObject* object, BYTE mask);
// The drag ghosts of the selection for drag kind, by the view's drag mode:
// 1 each selected object's, or, for several objects that allow the kind, a
// rectangle around them (after the last hit object's own ghost when its
// bounds differ); 2 the last hit object's; 3 each selected curve's. Answers
// the last ghost made, null when none could be made.
GRObject* GRSelGroupMakeGhosts(GRContext* context, BYTE kind);

// ---- Legacy arcs (class 16) and circular-arc helpers ----

struct GRClassArc {
    GRFillAttr fill;
    GRLineAttr line;
    WORD flagWord;
    GRPoint start, middle, end;
    GRPoint centre;
    GRPoint circleX, circleY;
    GRPoint bezierStart;
    GRPoint bezier[6];
    int32_t closed;
    GRRect square;
    GRRect drawSquare;
    WORD value;
    BYTE state;
    int32_t radius;
    BYTE segments;
};

int GRArcRegister();
// The arc tool (arc_tools.cpp) and its XOR feedback of the arc being drawn.
void GRArcRegisterTools();
void GRArcDrawFeedback(GRContext* context, GRClassArc* arc);

// Registers the classes above, base classes first (the frame and the
// ellipse derive from the shape).
void GRRegisterObjectClasses();
GRParam GRArcProc(UINT message, GRContext* context, GRObject* object, GRParam p1, GRParam p2);
int GRArcCircumcentre(GRPoint p0, GRPoint p1, GRPoint p2, GRPoint* centre);
int32_t GRArcPolar(GRPoint point, GRPoint centre, double* angle);
int GRArcToBezier(GRPoint start, GRPoint middle, GRPoint end, GRPoint centre, GRPoint* bezierStart,
                  GRPoint points[6]);
void GRArcUpdateCircle(GRClassArc* arc);
int GRArcOnLine(GRPoint a, GRPoint b, GRPoint c);
GRObject* GRArcCreate(GRContext* context, GRPoint start, GRPoint end, GRPoint middle,
                      const GRLineAttr* line);
GRObject* GRArcThreePointCurve(GRContext* context, GRPoint start, GRPoint end, GRPoint middle,
                               const GRFillAttr* fill, const GRLineAttr* line);
GRObject* GRArcEllipseToCurve(GRContext* context, const GRRect* rect, double startAngle,
                              double endAngle, int wedge, const GRFillAttr* fill,
                              const GRLineAttr* line);
