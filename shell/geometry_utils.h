// The application's cursor with nestable busy periods, the caption-bar
// status text, pixel and 0.1 mm conversions, integer line stepping and the
// rectangle, point and angle routines of object geometry. Object and page
// rectangles grow upward (top >= bottom); window rectangles downward.
#pragma once

#include "platform/win32.h"

struct POINT16 {
    SHORT x;
    SHORT y;
};
struct RECT16 {
    SHORT left;
    SHORT top;
    SHORT right;
    SHORT bottom;
};

struct GeoDdaState {
    LONG difference;
    LONG baseStep;
    LONG incrementNegative;
    LONG incrementOtherwise;
    LONG stepOtherwise;
};

void UIInitCursors();
HCURSOR UISetCursor(HCURSOR cursor);
void UIApplyCursor();
LONG_PTR UIBeginWait(LONG_PTR value);
LONG_PTR UIEndWait(LONG_PTR value);
void UIEnableWaitCursor(int enable);
HCURSOR UICurrentCursor();
LONG UIWaitDepth();
void UIShowStatus(const char* text);
void UIShowStatusAtom(ATOM atom);
void UIShowStatusString(WORD id);
int AppGetPlatform();
LONG UtilByteSum(const void* data, WORD length);
POINT* GeoSetPoint(POINT* point, LONG x, LONG y);
char* StrDoubleAmpersands(const char* text, char* out);
void GeoRectSwapY(RECT* rect);
void GeoFitRectAspect(const RECT* aspect, const RECT* target, RECT* out);
double GeoWrapAngle(double angle);
double GeoWrapAngleSnap(double angle);
void GeoPoint16To32(POINT* out, const POINT16* in);
void GeoPoint32To16(POINT16* out, const POINT* in);
void GeoRect16To32(RECT* out, const RECT16* in);
void GeoRect32To16(RECT16* out, const RECT* in);
void GeoRectFromStored(RECT* out, const RECT* in);
void GeoRectToStored(RECT* out, const RECT* in);
int GeoPtInRect(const RECT* rect, LONG x, LONG y);
void GeoLoMetricToPixels(int count, POINT* points);
void GeoPixelsToLoMetric(int count, POINT* points);
void GeoDdaInit(LONG start, LONG end, LONG steps, GeoDdaState* state, LONG* value, LONG* error);
void GeoDdaStep(LONG* value, LONG* error, const GeoDdaState* state);
// GeoDdaStep in line, for loops that step many times (graduated fills).
// The step is picked by a mask, not a branch: the error's sign follows
// the slope's fraction, which no predictor learns.
inline void GeoDdaStepInline(LONG* value, LONG* error, const GeoDdaState* state) {
    const LONG below = -LONG(*error < 0);
    *value += state->stepOtherwise ^ ((state->baseStep ^ state->stepOtherwise) & below);
    *error += state->incrementOtherwise ^
              ((state->incrementNegative ^ state->incrementOtherwise) & below);
}
void GeoBoundPoints(const POINT* points, int count, RECT* out);
int GeoWinRectsOverlap(const RECT* a, const RECT* b);
int GeoRectsOverlap(const RECT* a, const RECT* b);
void GeoRectUnion(RECT* out, const RECT* a, const RECT* b);
void GeoWinRectNormalize(RECT* rect);
void GeoRectNormalize(RECT* rect);
