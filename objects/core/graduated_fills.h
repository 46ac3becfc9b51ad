// Graduated fills: bands whose colour steps from colour 1 to colour 2 (and
// back for the two-part types), drawn as rectangles, L-shapes, rectangular
// rings, circular rings or diagonal strips in device pixels.
//
// This layer works on a resolved request: the colours are already RGB, the
// mode and band limit are given and the DC to draw on is in the work
// record. GradFillOnDC confines the bands to an object's outline by a
// printer clip path, a clip region of the object (displays) or two XOR
// passes around a black outline (other devices). In collect mode nothing
// is drawn; the band colours go to the colour list.
#pragma once

#include "objects/core/object_types.h"

inline constexpr BYTE GRAD_FIRST_TYPE = 17;
inline constexpr BYTE GRAD_LAST_TYPE = 32;
// Mode bits (view property 56).
inline constexpr BYTE GRAD_MODE_PALETTE = 0x1;
inline constexpr BYTE GRAD_MODE_PLAIN = 0x2;
inline constexpr int GRAD_MAX_COLOURS = 256;

struct GradFillReq {
    uint32_t colour1;
    uint32_t colour2;
    BYTE fillType;            // 17-32
    int16_t bandCount;        // written by the set-up
    GRRect rect;              // logical, y upward
    uint32_t rectClip;        // 1: the outline is the rectangle itself
    GRColorUsage* collection; // null to draw
    int32_t colourThreshold;  // written by the set-up
};

struct GradWork {
    RECT rect;    // device units (y down), or logical with top < bottom
    RECT clipBox; // likewise
    POINT savedViewportOrg;
    POINT savedWindowOrg;
    SIZE savedViewportExt;
    SIZE savedWindowExt;
    int savedMapMode;
    BYTE pathFlag;
    BYTE xorFlag;
    BYTE regionFlag;
    BYTE rectClipFlag;
    BYTE mode;
    BYTE metafile;
    BYTE noDevice; // metafile DC or collect mode
    BYTE display;  // raster display
    HBRUSH checkerBrush;
    HBRUSH bandBrush;
    HBITMAP checkerBitmap;
    int16_t lastCollected[3];
    BYTE dither;
    BYTE brushShared;
    // Where the bands go and what they step between.
    HDC dc;
    COLORREF c1;
    COLORREF c2;
    int32_t bandLimit; // view property 57: palette colours one fill may use
    // On a raster device the bands use the DC's own brush colour; the DC
    // whose colour was changed and the colour to give back.
    HDC dcBrushOwner;
    COLORREF dcBrushSaved;
};

// What the band count depends on, as GetDeviceCaps reports it.
struct GradDeviceCaps {
    int technology;
    int rasterCaps;
    int numColors;
};

int32_t GradColourDistance(COLORREF a, COLORREF b);
// One band per step of the largest component, divided and capped by the
// device; never below 0.
int16_t GradBandCount(COLORREF c1, COLORREF c2, const GradDeviceCaps& caps, BYTE mode,
                      int32_t bandLimit);

// Set-up on a DC whose mapping holds the request's logical rectangle: the
// work record is cleared and filled, the request's band count and colour
// threshold written. dc may be null in collect mode. 0 when the rectangle
// lies outside the clip box (nothing to draw).
int GradSetupDevice(GradFillReq* req, GradWork* work, HDC dc, BYTE mode, int32_t bandLimit,
                    COLORREF c1, COLORREF c2);
// Draws every band (null pen, MM_TEXT mapping for the time of the bands),
// then restores the DC's mapping and selects no brush of its own.
void GradPaintDirect(GRContext* context, GradFillReq* req, GradWork* work);
// GradPaintDirect plus the printer path escapes and, on displays with a
// band limit, drawing off-screen and copying the band area back once.
void GradPaint(GRContext* context, GradFillReq* req, GradWork* work);
void GradCleanup(GRContext* context, GradFillReq* req, GradWork* work);

void GradDispatch(GRContext* context, GradFillReq* req, GradWork* work);
void GradLinear(GRContext* context, GradFillReq* req, GradWork* work, COLORREF first,
                COLORREF second, int twoPart, int thirds, int direction);
void GradCorner(GRContext* context, GradFillReq* req, GradWork* work, COLORREF c1, COLORREF c2);
void GradRings(GRContext* context, GradFillReq* req, GradWork* work, COLORREF c1, COLORREF c2);
void GradRadial(GRContext* context, GradFillReq* req, GradWork* work, COLORREF c1, COLORREF c2);
void GradDiagonal(GRContext* context, GradFillReq* req, GradWork* work, COLORREF first,
                  COLORREF second, int twoPart, int angle);
// Appends a closed circle to the point buffer; returns its point count.
int GradCirclePoints(GRContext* context, POINT centre, int32_t radius);
// The Bezier control points of a circle's first quarter, from the bottom
// to the right, for 0 < radius <= 32767: what GeoEllipseArcToBezier gives
// for the quarter turn from angle 0.
void GradCircleQuarter(POINT centre, int32_t radius, POINT out[4]);
COLORREF GradBandColour(GradFillReq* req, GradWork* work, int32_t r, int32_t g, int32_t b);
int GradBandTest(const GradFillReq* req, const GradWork* work, COLORREF colour, COLORREF lastDrawn,
                 int band, int lastBand);
void GradSetBrush(GRContext* context, GradWork* work, HDC dc, COLORREF colour);
// The DC brush colour the bands changed goes back to what it was.
void GradGiveBackDCBrush(GradWork* work);

// Paints the object's outline on work->dc with the DC's pen and brush.
using GradOutlinePainter = void (*)(GRContext* context, GradWork* work, void* data);

// The whole fill on dc, confined to the object's outline when an object is
// given; *result gets 1 when drawn, 0 when there was nothing to draw. The
// DC is saved and restored around the fill.
void GradFillOnDC(GRContext* context, GRObject* object, GradFillReq* req, GradWork* work,
                  GradOutlinePainter painter, void* data, HDC dc, BYTE mode, int32_t bandLimit,
                  COLORREF c1, COLORREF c2, int* result);

// What the object classes call for a graduated fill: the request's colours
// are colour values, resolved through the view's port; the mode and band
// limit come from view properties 56 and 57, the DC from the view. The
// port's pen and brush are released before and after. *result gets 1 when
// drawn, 0 when there was nothing to draw or a colour does not resolve.
void DrawGradientFill(GRContext* context, GRObject* object, GradFillReq* req, GradWork* work,
                      GradOutlinePainter painter, void* data, int* result);
