// Services that belong to no one module: PATH extension, abbreviated
// paths, library loading with a fallback, large memory blocks, dates and
// times by the international preferences, the default user-interface font
// and arcs as cubic Bezier curves.
#pragma once

#include "platform/win32.h"

int AppExtendPath();
void PathAbbreviate(const char* path, char* out, int maximum);
HMODULE AppLoadLibraryFallback(const char* path);
HMODULE AppLoadLibraryOrWarn(const char* path);
int UIReplaceControl(HWND dialog, int id, const char* className);
void* UtilMemFill(void* block, BYTE value, DWORD count);
LONG UtilChecksum(const void* block, DWORD count);
DWORD UtilMemCopy(const void* source, void* destination, LONG count);
DWORD UtilMemCopyToBuf(const void* source, void* destination, LONG count);
DWORD UtilMemCopyBits(const void* source, void* destination, LONG count);
void IntlFormatDate(int year, int month, int day, char* out);
void IntlFormatTime(int hour, int minute, char* out);
void IntlFormatDuration(DWORD seconds, char* out);
void UIGetDefaultLogFont(LOGFONTA* font);
HFONT UICreateDefaultFont();
HFONT UICreateBoldDefaultFont();
double GeoNormalizeAngle(double angle);
int GeoVectorAngle(POINT vector, double* angle);
double GeoMidAngle(double a, double b);
void GeoPolarPoint(POINT centre, double angle, LONG radius, POINT* out);
void GeoArcToBezier(double start, double sweep, LONG radius, POINT centre, POINT* out);
int GeoArcBezierPts(double start, double sweep, SHORT radius, POINT centre, POINT* out);
// `out` holds 13 points.
int GeoEllipseArcToBezier(POINT centre, SHORT rx, SHORT ry, double start, double sweep,
                          POINT* out);
