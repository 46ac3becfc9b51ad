// Render geometry: the process-wide point buffer, Bezier flattening and
// rounded rectangles built from four Bezier corners.
//
// The helpers either draw at once or, while the buffer is collecting, only
// append, so that a caller can gather a whole outline (curves and lines)
// and draw it as one polyline or polygon, or turn it into a region.
//
//   not collecting --DrawPtsBegin--> collecting (buffer emptied)
//   collecting     --DrawPtsEnd----> not collecting (points kept)
//
// DrawBezier, DrawPolyBezier and DrawPolygon restore the flag they found;
// DrawRoundRect leaves the buffer collecting. Points stay valid until the
// next DrawPtsBegin or append. Coordinates are logical, y growing upward.
#pragma once

#include "objects/core/object_types.h"

// The buffer as the object classes read it. Count and capacity are 16-bit:
// the buffer never holds more than DRAW_PTS_MAX points.
struct DrawPointBuffer {
    GRPoint* points; // from the global heap, null until first use
    WORD count;
    WORD capacity;
    BYTE collecting;
    int32_t curveWord; // kept for the curve objects beside the points
};

inline constexpr WORD DRAW_PTS_MAX = 65535;
inline constexpr WORD DRAW_PTS_INITIAL = 100;
inline constexpr int DRAW_POLYLINE_MAX = 1000;
// Most chords one Bezier segment is flattened into, however large it is.
inline constexpr int DRAW_BEZIER_STEPS_MAX = 1024;
inline constexpr int32_t DRAW_METAFILE_FLATNESS = 10;

DrawPointBuffer& DrawPts();
// Swaps the whole buffer state with other, so that a caller can work in a
// private buffer and give the previous one back afterwards.
void DrawPtsExchange(DrawPointBuffer* other);

void DrawPtsBegin();
void DrawPtsEnd();
int DrawPtsCollecting();
int DrawPtsReserve(size_t n);
// Appends, dropping a point equal to the one before it. 0 when the buffer
// cannot hold the points (they are lost).
int DrawPtsAdd(size_t n, const GRPoint* points);
void DrawPtsOffset(int32_t dx, int32_t dy);
void DrawPtsPolyline(HDC dc);
void DrawPtsPolygon(HDC dc);

void DrawMoveTo(HDC dc, GRPoint point);
void DrawLineTo(HDC dc, GRPoint point);
void DrawPolygon(HDC dc, size_t n, const GRPoint* points);

// Logical size of one device pixel of the view's DC (10 without one or on
// a metafile). Curves are flattened to a quarter of it.
int32_t DrawFlatness(const ViewContext* view);

// Subdivision primitives, exposed for the fills and the curve objects.
int DrawPointNearChord(GRPoint a, GRPoint b, GRPoint q, int32_t tolerance);
int DrawBezierIsFlat(const GRPoint bezier[4], int32_t tolerance);
void DrawBezierSubdivide(const GRPoint bezier[4], int32_t tolerance);

// Flattens one segment into a fresh buffer; copies the points to out when
// given (it must hold DRAW_BEZIER_STEPS_MAX + 1). Returns the point count.
int DrawBezier(const ViewContext* view, GRPoint start, const GRPoint controls[3], GRPoint* out);
// n points, three per segment; tolerance 0 takes DrawFlatness. Draws on the
// view's DC unless the buffer was collecting. Returns the points added.
int DrawPolyBezier(const ViewContext* view, size_t n, const GRPoint* points, int32_t tolerance,
                   GRPoint start);
// Starts at the last buffered point, or at the DC's current position.
int DrawPolyBezierTo(const ViewContext* view, size_t n, const GRPoint* points, int32_t tolerance);

// Corners P0..P3 (side a from P0 to P1, side b from P1 to P2); roundness
// 0-254 gives a corner diameter of 200 units per step, 255 an ellipse.
// Returns a region (device units) when wantRegion is set and a view is
// given, else null.
HRGN DrawRoundRect(const ViewContext* view, const GRPoint corners[4], int roundness, int wantRegion,
                   int forceCurve);
int32_t DrawRoundDiameter(int roundness);
// The outline DrawRoundRect draws as a curve, into the buffer (left
// collecting) and flattened for the view's device, without drawing: so a
// fill, a clip region and an outline can share one geometry.
void DrawRoundRectPoints(const ViewContext* view, const GRPoint corners[4], int roundness);
// The diameter x diameter square at corner vertex P[k-1], k 1-4.
void DrawCornerPoints(const GRPoint corners[4], GRPoint out[4], int32_t diameter, int corner);
void DrawPointToward(GRPoint p, GRPoint q, int32_t distance, GRPoint* out);
