// The pen and brush cache of a graphics port.
//
// All drawing sets its pen, fill, text and background colour, background
// mode and raster operation through here. The cache resolves colour values
// (palette indices into the port's colour table, or direct RGB with bit
// 0x4000000) into colour references, keeps the one pen and the one brush
// selected into the port's current DC and makes a new one only when the
// request (style, width, fill type and colour values, not resolved colours)
// changes. Patterned fills use 20 shared 8x8 pattern brushes and 9 shared
// dither brushes, made once per process and shared by every port.
//
// Invariants: at most one pen and one brush are cached; the cached ones are
// the ones selected into the current DC; a freed record never stays cached.
// Everything here runs on the drawing thread only.
#pragma once

#include "objects/core/object_types.h"
#include "platform/win32.h"
#include "shell/memory_manager.h"

struct GPPort;

// Colour values (stored) and resolved colours (handed to the device).
inline constexpr uint32_t PBC_DIRECT = 0x4000000;
inline constexpr uint32_t PBC_BLACK = 0x4000000;
inline constexpr uint32_t PBC_WHITE = 0x4FFFFFF;
inline constexpr uint32_t PBC_PALETTE_RELATIVE = 0x2000000;
// Marking of a colour-table entry while plain RGB is asked for (option 7).
inline constexpr uint32_t PBC_MARK_PLAIN = 0x0A000000;
inline constexpr uint32_t PBC_MARK_PLAIN_BIT = 0x8000000;

inline constexpr BYTE PBC_LINE_SOLID = 7;
inline constexpr BYTE PBC_LINE_NULL = 8;
inline constexpr BYTE PBC_FILL_HOLLOW = 15;
inline constexpr BYTE PBC_FILL_SOLID = 16;
inline constexpr BYTE PBC_BRUSH_SOLID = 6;
inline constexpr BYTE PBC_BRUSH_HOLLOW = 7;
inline constexpr int PBC_PATTERN_COUNT = 20;
inline constexpr int PBC_DITHER_LEVELS = 9;
inline constexpr int PBC_PRINTER_PATTERN_ESCAPE = 7777;
inline constexpr WORD PBC_ERR_NO_MEMORY = 9467;
inline constexpr int PBC_PALETTE_APPEND_MAX = 236;

// Option ids of PBCSetOption / PBCGetOption.
inline constexpr int16_t PBC_OPT_OLD_FILLS = 0;
inline constexpr int16_t PBC_OPT_STYLE_TABLE = 1;
inline constexpr int16_t PBC_OPT_STYLE_SIZE = 2;
inline constexpr int16_t PBC_OPT_COLOR_OVERRIDE = 3;
inline constexpr int16_t PBC_OPT_OVERRIDE_FG = 4;
inline constexpr int16_t PBC_OPT_OVERRIDE_BG = 5;
inline constexpr int16_t PBC_OPT_MONOCHROME = 6;
inline constexpr int16_t PBC_OPT_PLAIN_RGB = 7;
inline constexpr int16_t PBC_OPT_DITHER_TABLE = 9;

// Cache flag bits.
inline constexpr BYTE PBC_F_OLD_FILLS = 0x01;
inline constexpr BYTE PBC_F_OVERRIDE = 0x02;
inline constexpr BYTE PBC_F_PALETTE_DEVICE = 0x04;
inline constexpr BYTE PBC_F_MONOCHROME = 0x08;
inline constexpr BYTE PBC_F_PLAIN_RGB = 0x10;
inline constexpr BYTE PBC_F_PATTERN_ESCAPE = 0x20;
inline constexpr BYTE PBC_F_HIGH_RES = 0x80;

// The colour table and the logical palette share the Win32 logical-palette
// layout: version 0x300, count, then count 32-bit entries (RGB in the low
// 24 bits, the marking byte in the high byte).
struct PBCColorTable {
    WORD version;
    WORD count;
    uint32_t entries[1]; // count entries follow
};
inline constexpr size_t PBCColorTableSize(size_t count) {
    return offsetof(PBCColorTable, entries) + (count ? count : 1) * sizeof(uint32_t);
}

struct PBCPen {
    HPEN pen; // the stock null pen for the null style
    BYTE systemStyle;
    uint32_t colour; // as requested
    BYTE lineStyle;  // as requested
    int32_t width;   // as requested, logical units
    int32_t made;    // the colour the pen was made in
};

struct PBCBrush {
    HBRUSH brush;
    BYTE index; // hatch style or pattern number; 6 solid, 7 hollow
    uint32_t colour1;
    uint32_t colour2;
    BYTE fillType; // after the mappings
    int32_t deleteOnRelease;
    int32_t shared;   // dither brushes: never deleted with the record
    BYTE requestType; // the fill type as asked for: what a cache hit compares
    int32_t made;     // solid brushes: the colour the brush was made in
};

// The state a dashed line carries through LineDDA.
struct PBCDashState {
    HDC dc;
    WORD pattern;
    WORD countdown;
    WORD bit;
    WORD width;
};
using PBCDashProc = void (*)(int x, int y, LPARAM state);

struct PBCCache {
    PBCDashProc dashStep;
    PBCColorTable* colorTable;
    HPALETTE palette;
    PBCColorTable* logPalette; // room for 256 entries
    GRColorUsage* paletteMap;  // handed over with the palette; freed with it
    const BYTE* styleTable;    // option 1
    WORD styleSize;            // option 2
    int32_t overrideFg;        // resolved
    int32_t overrideBg;        // resolved
    const BYTE* ditherTable;   // 16 entries of blue, green, red, reserved
    BYTE flags;
    int32_t rop2;
    int32_t bkMode;
    int32_t textColor;
    int32_t backColor;
    PBCPen* pen;
    PBCBrush* brush;
    BYTE realizeMode;
    int32_t technology;
};

// Creation and destruction (inside GPCreate / GPDestroy).
PBCCache* PBCInit(GPPort* port, const uint32_t* colours, int16_t count);
void PBCDestroy(GPPort* port);

// Pens and fills on the current DC.
int PBCSetPen(GPPort* port, BYTE lineStyle, int32_t width, uint32_t colour);
int PBCSetFill(GPPort* port, BYTE fillType, uint32_t colour1, uint32_t colour2);
PBCPen* PBCCreatPen(GPPort* port, BYTE lineStyle, int32_t width, uint32_t colour);
PBCBrush* PBCCreatBrush(GPPort* port, BYTE fillType, uint32_t colour1, uint32_t colour2);
int PBCSelectPen(GPPort* port, PBCPen* pen);
int PBCSelectBrush(GPPort* port, PBCBrush* brush);
int PBCRelease(GPPort* port);
// What PBCRelease, PBCSetPen and PBCSetFill in turn leave, without making
// again a pen or brush the current DC already holds as asked.
int PBCRenew(GPPort* port, BYTE lineStyle, int32_t width, uint32_t penColour, BYTE fillType,
             uint32_t colour1, uint32_t colour2);
void PBCDetach(GPPort* port);
void PBCSetupDevice(GPPort* port);
int PBCStyledPolyline(GPPort* port, const POINT* points, int count, int closed);
void PBCDashStep(int x, int y, LPARAM state);

// Text and background colour, mode and raster operation (remembered).
int32_t PBCSetTextColor(GPPort* port, uint32_t colour);
int32_t PBCSetBackColor(GPPort* port, uint32_t colour);
int PBCSetBkMode(GPPort* port, int mode);
int PBCSetROP2(GPPort* port, int rop2);
int32_t PBCGetTextColor(GPPort* port);
int32_t PBCGetBackColor(GPPort* port);
int32_t PBCGetBkMode(GPPort* port);
int32_t PBCGetROP2(GPPort* port);

// Colours.
int32_t PBCResolveColor(const PBCCache* cache, uint32_t colour);
int32_t PBCColorToRGB(GPPort* port, uint32_t colour);
int32_t PBCPenColor(const PBCCache* cache, uint32_t colour);
// Pointer-valued options (1, 9) travel in the pointer-sized value.
int PBCSetOption(GPPort* port, int16_t id, intptr_t value);
int PBCGetOption(GPPort* port, int16_t id, intptr_t* value);
int PBCSetColorTable(GPPort* port, const uint32_t* entries, int16_t count);
int PBCSetColorEntries(GPPort* port, int first, int count, const uint32_t* entries);

// Palettes.
HPALETTE PBCBuildPalette(GPPort* port, const uint32_t* colours, int count, GRColorUsage* paletteMap,
                         int* changed, int* notMerged);
int PBCRealizePalette(GPPort* port, int background);
int PBCSetRealizeMode(GPPort* port, BYTE background);
int PBCGetRealizeMode(GPPort* port);
HPALETTE PBCCreatePalette(GPPort* port);
HPALETTE PBCGetPalette(GPPort* port);
intptr_t PBCQueryPalette(GPPort* port);
PBCColorTable* PBCGetLogPalette(GPPort* port);
GRColorUsage* PBCGetPaletteMap(GPPort* port);
int PBCPaletteInForce(GPPort* port);
int PBCGetPaletteColors(GPPort* port, uint32_t* colours, int* count);

// Shared brushes.
HBRUSH PBCPatternBrush(int index, int highRes);
HBRUSH PBCDitherBrush(GPPort* port, HDC dc, uint32_t colour);

// Introspection for diagnostics and tests.
int PBCLiveCacheCount();
int PBCPensMade();
// The 8 row bytes of a pattern bitmap (brush index 0-19) of either set.
const BYTE* PBCPatternRows(int index, int highRes);
// The 8 row bytes of a dither bitmap (level 0-8).
const BYTE* PBCDitherRows(int level);
// The system pen style and dash pattern of a line style.
BYTE PBCSystemStyle(BYTE lineStyle);
WORD PBCDashPattern(BYTE lineStyle);
