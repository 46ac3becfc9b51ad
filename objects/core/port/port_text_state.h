// The text state of a graphics port: the text mapping between the port's
// logical units and the text DC's device units, the text position with its
// pending advance, a most-recently-used cache of at most 15 fonts measured
// once on the text DC, the font selected into each of the port's three DCs,
// the face lists of the text DC and of the drawing device, and the text
// attributes output applies (angle, colour, script, shadows, kerning,
// underline offset).
//
// Every text call first makes its port current (gCurPort, gCurTextState);
// the font matching, output and path text modules work on those two.
//
// Text device resolution: widths are measured on the text DC and imposed on
// every drawing device through per-character advances. A port's creator
// gives the text DC and the text mapping onto its units. The player
// measures on its output device, the printer's information DC or the
// display when there is no printer, with that device's own mapping.
// FontDefaultTextXform gives the default text mapping, FONT_TEXT_DEVICE_DPI
// (600) device units per inch, for ports with no output device to follow;
// layouts measured through it depend on that figure staying as it is.
#pragma once

#include "platform/win32.h"
#include "shell/memory_manager.h"

#include <cstdint>

struct GPPort;

inline constexpr int FONT_TEXT_DEVICE_DPI = 600;
inline constexpr int FONT_CACHE_MAX = 15;
inline constexpr int FONT_FACE_MAX = 31;
inline constexpr WORD FONT_ERR_NO_FONT = 9467;

// Style bits of a requested font.
inline constexpr BYTE FONT_STYLE_ITALIC = 0x01;
inline constexpr BYTE FONT_STYLE_UNDERLINE = 0x02;
inline constexpr BYTE FONT_STYLE_STRIKEOUT = 0x10;
inline constexpr BYTE FONT_STYLE_BOLD = 0x20;

// Script mode bits.
inline constexpr DWORD FONT_SCRIPT_SUPER = 0x1;
inline constexpr DWORD FONT_SCRIPT_SUB = 0x2;

// Resource strings of the seven default faces.
inline constexpr UINT FONT_FACE_STRING_FIRST = 8951;
inline constexpr UINT FONT_FACE_STRING_LAST = 8957;

// Which DC FontReleaseDC releases.
inline constexpr int FONT_DC_PRIMARY = 0;
inline constexpr int FONT_DC_TEXT = 2;
inline constexpr int FONT_DC_ALTERNATE = 3;

// The mapping from logical units to text-DC device units.
struct GPTextXform {
    int32_t windowOrgX, windowOrgY;
    int32_t windowExtX, windowExtY;
    int32_t viewportOrgX, viewportOrgY;
    int32_t viewportExtX, viewportExtY;
};

// One face of a device (font matching).
struct FontListEntry {
    FontListEntry* next;
    FontListEntry* link; // text-DC face: the device face matched for it
    WORD type;           // 1 raster, 2 device (TrueType recorded as device)
    BYTE charSet;
    BYTE pitchAndFamily;
    char face[32];
};

// Face-mapping cache: a face and its "Font Mapping" substitute.
struct FontMapRecord {
    FontMapRecord* next;
    char face[32];
    char substitute[32];
};

struct FontKernPair {
    BYTE first;
    BYTE second;
    SHORT amount; // device units of the text DC
};

struct FontMetrics {
    SHORT externalLeading;
    SHORT internalLeading;
    SHORT ascent;
    SHORT descent;
    SHORT breakChar;
    SHORT breakWidth; // logical units like the four above
};

struct FontCacheEntry {
    FontCacheEntry* next;
    SHORT useCount; // DC slots holding a font made from this entry
    char face[32];  // the requested face, the cache key
    SHORT size;     // logical units
    BYTE style;
    FontListEntry* textFace;
    FontMetrics metrics;
    DWORD metricsValid;
    SHORT widths[256]; // device units of the text DC
    SHORT dbcsWidth;
    DWORD widthsValid;
    SHORT pairCount; // -1: not read yet
    BYTE firstCharMap[32];
    FontKernPair* pairs;
};

struct FontDCSlot {
    FontCacheEntry* entry;
    HFONT font;
    HFONT savedFont;
    SHORT angle; // unused for the text-DC slot
};

struct FontShadow {
    SHORT direction; // 0 none, 1-4
    SHORT depth;     // 0-2
    DWORD color;     // colour value
};

struct FontTextState {
    HINSTANCE instance;
    FontMapRecord* faceMaps;
    int32_t* widthBuffer; // logical advances of the last measurement
    WORD widthCapacity;   // a multiple of 32
    DWORD kerning;
    SHORT angle; // tenths of a degree
    DWORD textColor;
    SHORT driverVersion;
    GPTextXform xform;
    DWORD yInverted;
    FontListEntry* textFonts;
    FontListEntry* defaultTextFont;
    FontCacheEntry* cache; // most recently used first: the head is current
    SHORT cacheCount;
    int32_t posX, posY; // device units
    SHORT pendingAdvance;
    int32_t underlineOffset;
    FontDCSlot textSlot;
    FontDCSlot primarySlot;
    FontListEntry* deviceFonts; // the shared default list or our own
    FontDCSlot altSlot;
    FontListEntry defaultFace;
    HDC glyphDC;
    DWORD scriptMode;
    FontShadow textShadow;
    FontShadow bulletShadow;
};

extern GPPort* gCurPort;
extern FontTextState* gCurTextState;

// ---- Text mapping --------------------------------------------------------

// The default text mapping: logical units of `logicalPerInch` per inch onto
// FONT_TEXT_DEVICE_DPI device units, y growing upward in logical units.
GPTextXform FontDefaultTextXform(int32_t logicalPerInch);
DWORD FontXformYInverted(const GPTextXform& x);
POINT FontLPtoDP(const GPTextXform& x, POINT p);
POINT FontDPtoLP(const GPTextXform& x, POINT p);
SHORT FontWidthLPtoDP(const GPTextXform& x, int32_t w);
SHORT FontHeightLPtoDP(const GPTextXform& x, int32_t h);
SHORT FontWidthDPtoLP(const GPTextXform& x, int32_t w);
SHORT FontHeightDPtoLP(const GPTextXform& x, int32_t h);

// ---- Font selection and attributes ---------------------------------------

int FontSelect(GPPort* port, const char* face, SHORT size, BYTE style, DWORD color);
int GPSetFontStyle(GPPort* port, BYTE style);
int GPSetFontSize(GPPort* port, SHORT size);
int GPSetFontName(GPPort* port, const char* face);
const char* GPGetFontName(GPPort* port);
SHORT GPGetFontSize(GPPort* port);
BYTE GPGetFontStyle(GPPort* port);
BYTE GPGetFontPitchFamily(GPPort* port);
const FontMetrics* GPGetFontMetrics(GPPort* port);
const char* GPGetNthFontName(GPPort* port, SHORT n);
int GPGetDefaultFace(GPPort* port, BYTE pitchAndFamily, char* buffer, WORD length);
DWORD GPGetTextColor(GPPort* port);
int GPSetTextColor(GPPort* port, DWORD color);
DWORD GPGetKerning(GPPort* port);
FontTextState* GPSetKerning(GPPort* port, DWORD flag);
SHORT GPGetTextAngle(GPPort* port);
FontTextState* GPSetTextAngle(GPPort* port, SHORT angle);
int32_t GPGetUnderlineOffset(GPPort* port);
int GPSetUnderlineOffset(GPPort* port, int32_t offset);
FontTextState* GPSetTextScript(GPPort* port, DWORD mode);
FontTextState* GPSetTextShadow(GPPort* port, SHORT direction, SHORT depth, DWORD color);
FontTextState* GPSetBulletShadow(GPPort* port, SHORT direction, SHORT depth, DWORD color);
int GPGetBulletShadow(GPPort* port, SHORT* direction, SHORT* depth, DWORD* color);

// ---- Text position -------------------------------------------------------

void GPSetTextPos(GPPort* port, POINT p);
void GPGetTextPos(GPPort* port, POINT* out);
void GPAdvanceTextPos(GPPort* port);
SHORT GPAddTextAdvance(GPPort* port, int32_t logicalWidth);
int32_t GPGetTextAdvance(GPPort* port);

// ---- Output and measurement ----------------------------------------------
// Native text is in the process code page; 16-bit text is internal text.

int GPTextOut(GPPort* port, const char* text, WORD count);
int GPTextOutAt(GPPort* port, const char* text, WORD count, POINT p);
int GPTextOutW(GPPort* port, const WCHAR* text, WORD count);
int GPTextOutAtW(GPPort* port, const WCHAR* text, WORD count, POINT p);
int GPMeasureText(GPPort* port, const char* text, WORD count);
int GPMeasureTextW(GPPort* port, const WCHAR* text, WORD count);
int GPMeasureTextAtW(GPPort* port, const WCHAR* text, WORD count, POINT p);
int GPGetCharWidths(GPPort* port, const WCHAR* text, WORD count, SHORT* out);

FontTextState* GPBindText(GPPort* port, DWORD unused);
FontTextState* GPGetTextState(GPPort* port);

// ---- Lifecycle -----------------------------------------------------------

int FontInit(HINSTANCE instance, MMHeap heap, HDC dc);
void FontTerm();
FontTextState* FontTextStateCreate(GPPort* port, HINSTANCE instance, const GPTextXform* xform);
void FontTextStateDestroy(GPPort* port);
void FontReleaseDC(GPPort* port, int which);
void FontReleaseAltDC(GPPort* port);
void FontReleasePrimary(GPPort* port);
void FontReadDeviceFonts(GPPort* port);
void FontRebindTextDC(GPPort* port);
// After GPSetTextDC stored the new DC: mapping, position and text-DC fonts.
void FontBindTextDC(GPPort* port, const GPTextXform* xform);
// GPSetTextXform: releases the fonts, flushes the cache, takes the mapping.
void FontSetTextXform(GPPort* port, const GPTextXform* xform);

// ---- Internal operations shared with matching, output and path text ------

void GPMakeCurrent(GPPort* port);
int FontCacheLookup(const char* face, SHORT size, BYTE style);
void FontCacheFlush();
int32_t* FontWidthBuffer(WORD n);
// The default faces F1-F7 as FontInit loaded them (index 0-6).
const char* FontDefaultFaceName(int index);
// The shared default font list of the display.
FontListEntry* FontSharedDefaultList();
