// Marker symbols: plot markers and bullet symbols drawn centred on a point
// through the port's marker transform (size, stretch and rotation) in one
// colour with the port's pen and brush cache.
//
// Symbols are vector drawings of one to seven parts held in two built-in
// tables (marker_symbol_table.cpp): symbol n below 35 is entry n of the
// first table, n from 212 to 232 entry n - 212 of the second; any other
// number has no entry and draws nothing. Plot marker m is symbol m; bullet
// b is symbol b + 12 (8-bit), except bullets 23 to 123, which the owner's
// bullet procedure draws.
#pragma once

#include "platform/win32.h"

struct GPPort;

inline constexpr int GP_MARKER_POINTS = 130;
inline constexpr int GP_FIRST_TABLE_SIZE = 35;
inline constexpr int GP_SECOND_TABLE_FIRST = 212;
inline constexpr int GP_SECOND_TABLE_SIZE = 21;
inline constexpr int GP_PLOT_MARKERS = 12;

// Marker transform modes of GPSetMarkerXform / GPGetMarkerXform.
inline constexpr WORD GP_MXF_SIZE = 1;     // value points to x and y size
inline constexpr WORD GP_MXF_SCALE = 2;    // value points to x and y percent
inline constexpr WORD GP_MXF_ROTATION = 3; // value is tenths of a degree

// Part kinds of a symbol.
inline constexpr BYTE GP_PART_FILLED = 1;
inline constexpr BYTE GP_PART_POLYLINE = 2;
inline constexpr BYTE GP_PART_FILLED_ELLIPSE = 3;
inline constexpr BYTE GP_PART_HOLLOW_ELLIPSE = 4;
inline constexpr BYTE GP_PART_HOLLOW = 5;

// Points are in table units, y growing upward, centred on (0, 0).
struct GPMarkerPoint {
    int8_t x;
    int8_t y;
};

struct GPMarkerPart {
    BYTE kind;
    int32_t count;
    const GPMarkerPoint* points;
};

struct GPMarkerDef {
    int32_t scaleAdjust; // 0, or a negative percent that shrinks the symbol
    int32_t partCount;
    const GPMarkerPart* parts;
};

// Called for bullets 23 to 123: data, DC, colour value, bullet, width,
// x, y, rotation in radians, metafile flag. Its result is not looked at.
using GPBulletProc = int (*)(uint32_t data, HDC dc, uint32_t colour, BYTE bullet, int32_t width,
                             int32_t x, int32_t y, const double* rotation, int metafile);

struct GPMarkerState {
    double xScale;
    double yScale;
    double rotation; // radians
    int32_t xSize;   // logical width that 100 table units span
    int32_t ySize;
    POINT points[GP_MARKER_POINTS];
    GPBulletProc bulletProc;
    uint32_t bulletData;
};

// The table entry of symbol n, or null.
const GPMarkerDef* GPMarkerSymbol(int n);

GPMarkerState* GPMarkerStateCreate(GPPort* port);
void GPMarkerStateFree(GPPort* port);
int GPSetMarkerXform(GPPort* port, WORD mode, intptr_t value);
int GPGetMarkerXform(GPPort* port, WORD mode, void* out);
// Draws symbol n (any 8-bit number) centred on p; 1 when drawn.
int GPMarkerDraw(GPPort* port, int n, POINT p, uint32_t colour);
int GPDrawMarker(GPPort* port, BYTE marker, POINT p, uint32_t colour);
void GPGetMarkerSize(GPPort* port, BYTE marker, int32_t* width, int32_t* height);
int GPDrawBulletMarker(GPPort* port, BYTE bullet, POINT p, uint32_t colour);
void GPGetBulletSize(GPPort* port, BYTE bullet, int32_t* width, int32_t* height);
int GPSetMarkerProc(GPPort* port, GPBulletProc proc, uint32_t data);
// Where the bullet shadow of a depth and direction is drawn.
POINT GPBulletShadowOffset(POINT p, int direction, int depth);
