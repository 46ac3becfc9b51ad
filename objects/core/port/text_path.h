// Text along a path: a chain of cubic Bezier segments turned into a path
// record (power-form coefficients and a table of lengths), its length and
// the area text of some height covers along it, and characters laid out or
// drawn along it, each turned to the direction of the path under it.
#pragma once

#include "objects/core/port/port_text_state.h"

// The caller's Bezier point list: segment i runs through points 3i .. 3i+3.
struct FontPathPoints {
    WORD count; // segments
    double startFactor;
    const POINT* points; // 3 * count + 1 points
};

// A segment in power form, x(t) = x3 t^3 + x2 t^2 + x1 t + x0 (and y),
// each value cut to 16 bits as it is formed.
struct FontPathCoeffs {
    SHORT x0, x1, x2, x3;
    SHORT y0, y1, y2, y3;
};

inline constexpr int FONT_PATH_STEPS = 50;

struct FontPathRecord {
    const FontPathPoints* points;
    WORD count;
    FontPathCoeffs* coeffs;           // inside the record's block
    int32_t left, top, right, bottom; // all 0: not computed; top is the larger y
    int32_t length;                   // 0: not computed
    double* lengthTable; // per segment, the length from the path start up to t = (i + 1) / 50
};

struct FontPathLayoutEntry {
    SHORT x, y;       // the character's start point
    double direction; // radians, 0 up to 2 pi
};

FontPathRecord* FontPathCreate(GPPort* port, const FontPathPoints* points);
void FontPathFree(GPPort* port, FontPathRecord* record);
int32_t FontPathLength(FontPathRecord* record);
int32_t FontPathLengthPts(const FontPathPoints* points);
RECT FontPathBounds(FontPathRecord* record, WORD height);
int FontPathBoundsPts(const FontPathPoints* points, WORD height, RECT* out);
int FontPathLayout(GPPort* port, const WCHAR* text, WORD count, FontPathRecord* record, SHORT slack,
                   FontPathLayoutEntry* out);
int FontPathTextOut(GPPort* port, const WCHAR* text, WORD count, FontPathRecord* record,
                    SHORT slack);

// The direction of the chord from (x0, y0) to (x1, y1), 0 up to 2 pi.
double FontPathChordDirection(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
