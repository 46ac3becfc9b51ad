// A transform ties a page's logical rectangle (y up), its page rectangle in
// 0.1 mm (y up) and a device rectangle in pixels (y down) together, derives
// the anisotropic mapping it applies to its device context, and maps points
// and vectors between the three. Also sine, cosine, point rotation and the
// XOR zoom-rectangle animation of dialogs.
#pragma once

#include "platform/win32.h"

struct XfMapping {
    LONG windowOrgX, windowOrgY;
    LONG windowExtX, windowExtY;
    LONG viewportOrgX, viewportOrgY;
    LONG viewportExtX, viewportExtY;
};

struct XfTransform {
    RECT logical;
    RECT page;
    RECT device;
    XfMapping mapping;
    LONG xResolution, yResolution;
    HDC dc;
};

XfTransform* XfCreate(HDC dc, LONG xResolution, LONG yResolution);
void XfDestroy(XfTransform* xf);
const RECT* XfSetRects(XfTransform* xf, const RECT* logical, const RECT* page);
const RECT* XfSetDeviceRect(XfTransform* xf, const RECT* device);
void XfSetDC(XfTransform* xf, HDC dc);
void XfGetMapping(const XfTransform* xf, XfMapping* out);
const XfMapping* XfSetMapping(XfTransform* xf, const XfMapping* mapping);
void XfApplyMapping(HDC dc, const XfMapping* mapping);
void XfFitRect(XfTransform* xf, const RECT* logical, const RECT* device, RECT* used);
void XfMapTrueSize(XfTransform* xf, const RECT* device);
void XfOffsetMapping(const XfTransform* xf, SHORT dx, SHORT dy, XfMapping* out);
void XfZoomMapping(const XfTransform* xf, double scale, POINT centre, XfMapping* out);
BOOL XfGetZoom(const XfTransform* xf, double* zoom);
void XfMapPoints(int count, POINT* points, const RECT* source, const RECT* destination);
void XfPtsSrcToDst(const XfTransform* xf, int count, POINT* points);
void XfPtsDstToSrc(const XfTransform* xf, int count, POINT* points);
void XfPtsLogToDev(const XfTransform* xf, int count, POINT* points);
void XfPtsDevToLog(const XfTransform* xf, int count, POINT* points);
void XfPtsDstToDev(const XfTransform* xf, int count, POINT* points);
void XfPtsDevToDst(const XfTransform* xf, int count, POINT* points);
void XfVecSrcToDst(const XfTransform* xf, POINT* vector);
void XfVecDstToSrc(const XfTransform* xf, POINT* vector);
void XfVecLogToDev(const XfTransform* xf, POINT* vector);
void XfVecDevToLog(const XfTransform* xf, POINT* vector);
void XfVecDstToDev(const XfTransform* xf, POINT* vector);
void XfVecDevToDst(const XfTransform* xf, POINT* vector);
void XfMapExtent(SIZE* size, const RECT* source, const RECT* destination);
void XfDevDeltaToLogical(const XfTransform* xf, const POINT* devicePoint, POINT* out);
void XfScreenDeltaToLogical(const RECT* logical, POINT* offset);

double GeoSin(double angle);
double GeoCos(double angle);
int GeoRotatePoints(POINT centre, double angle, WORD count, const POINT* in, POINT* out);

void UIZoomRectSet(WORD kind, const void* value);
// Frames drawn by the last animation (for diagnostics and tests).
int UIZoomRectAnimate(int direction);

// The animation's pacing: the millisecond counter it reads and how it
// waits. The default reads GetTickCount and sleeps; tests put in a clock
// of their own so the frame sequence does not depend on real time.
struct UIZoomClock {
    DWORD (*now)(void* context);
    void (*sleep)(void* context, DWORD ms);
    void* context;
};
// Null, or a clock missing either call, restores the system clock.
void UIZoomRectSetClock(const UIZoomClock* clock);
// The next animation measures the machine again (as the first one does),
// for a changed display or clock.
void UIZoomRectCalibrateNext();
