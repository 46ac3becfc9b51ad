// The engine's platform layer: the one place the rich-text engine reaches
// windows, the drawing device, memory and the preferences.
//
// An environment binds the layer through a platform record (heap, caret and
// focus windows, the drawing port, device technology) and keeps a private
// copy. Everything the engine draws or measures goes through the forwarders
// below, which drive the port named by the record.
//
// The port: the forwarders run over TEPort, a small DC-backed text state
// (current and alternate DC, colour table, font, text position with its
// pending advance, angle, script, shadows). It stands in for the graphics
// port's text calls; switching over replaces TEPort and the bodies of the
// forwarders in engine_platform.cpp, nothing else. Bullets and text along
// a path already go to the graphics port the stand-in names (its list
// numbering and marker symbols, its path routines); without one bullets are
// measured on the stand-in and not drawn, and path text is drawn in lines.
//
// The Kinsoku sets (characters that may not begin or end a line) are read
// from the preferences by the first record made and dropped with the last.
#pragma once

#include "objects/core/object_types.h"
#include "platform/win32.h"
#include "platform/win32/gdi_text.h"
#include "shell/memory_manager.h"

#include <cstdint>
#include <memory>
#include <string_view>

// Fixed metrics for measuring without a font: every unit is `width` wide
// (or widths[u] for units below 128 when that entry is not 0).
struct GPPort;

struct TEFixedMetrics {
    int16_t width = 10;
    int16_t ascent = 8;
    int16_t descent = 2;
    int16_t widths[128] = {};
};

// The drawing target: stands in for the graphics port's text calls.
struct TEPort {
    HDC primaryDC = nullptr;
    HDC altDC = nullptr;
    bool useAlt = false;
    const COLORREF* colours = nullptr; // palette indices resolve through it
    int16_t colourCount = 0;
    const TEFixedMetrics* fixed = nullptr; // measuring only; drawing still uses the DC
    GPPort* graphics = nullptr;            // bullets and path text go through it

    // Text state.
    char face[LF_FACESIZE] = {};
    int16_t size = 0;
    uint8_t style = 0;
    uint32_t colour = 0;
    HFONT font = nullptr;
    HGDIOBJ savedFont = nullptr;
    HDC fontDC = nullptr; // the DC the font is selected into
    bool hasFont = false;
    POINT pos{0, 0};
    int32_t advance = 0; // pending, logical units
    int16_t angle = 0;
    uint32_t script = 0;
    int16_t textShadow[3] = {};
    int16_t bulletShadow[3] = {};    int16_t widths[256] = {};
    // The last face name that needed the code page, and its native bytes:
    // every run selects its font again.
    char16_t convertedFace[80] = {};
    size_t convertedLength = SIZE_MAX;
    char convertedNative[LF_FACESIZE] = {};
};

HDC TEPortDC(TEPort* port);
// Colour value -> RGB: bit 0x4000000 marks a direct RGB, else a table index;
// -1 past the table.
int32_t TEPortColorToRGB(const TEPort* port, uint32_t colour);
// Takes the port's font off its DC (before the DC goes away).
void TEPortRelease(TEPort* port);

inline constexpr uint32_t kTEColorDirect = 0x4000000;
inline constexpr WORD kTEErrDrawing = 9467;

struct TEPlatformInfo {
    MMHeap heap = nullptr;
    HWND caretWindow = nullptr;
    HWND focusWindow = nullptr;
    TEPort* port = nullptr;
    int16_t deviceTech = 0;
};

// ---- Platform record ------------------------------------------------------

TEPlatformInfo* TEPlatformCopy(const TEPlatformInfo& info);
void TEPlatformFree(TEPlatformInfo* copy);
const char16_t* TEGetKinsokuBegin();
const char16_t* TEGetKinsokuEnd();
bool TEKinsokuLoaded();
int TEPlatformRecordCount();

// ---- Caret ----------------------------------------------------------------

// The caret-moved notice; does nothing.
void TECaretMoved(HWND window, int x, int y);
void TECaretShow(const TEPlatformInfo& info, int flag);
// Rectangle in logical units; insertMode 1 insert, 0 overwrite.
void TECaretPlace(const TEPlatformInfo& info, const RECT& rect, int insertMode);

// ---- Clearing, inverting and off-screen drawing ---------------------------

// The host's erase callback: clears (caret window, DC, rectangle).
using TEEraseProc = void (*)(HWND window, HDC dc, const RECT* rect);

struct TEOffscreen {
    HDC screenDC = nullptr;
    HDC memDC = nullptr;
    int16_t x = 0, y = 0, width = 0, height = 0; // device rectangle drawn
    HBITMAP bitmap = nullptr;   // selected from the first line on, kept for the next
    HGDIOBJ previous = nullptr; // the memory DC's own bitmap
    int bitmapWidth = 0, bitmapHeight = 0;
    bool drawing = false; // between Begin and End
    // Drawn straight onto the screen DC, clipped to the rectangle, with the
    // state a fresh memory DC has; the screen's own state comes back at End.
    bool inPlace = false;
    // Regions kept from paint to paint: a page sets them once a text.
    HRGN area = nullptr; // the rectangle clipped to
    struct {
        HRGN clip = nullptr; // what the screen's clip was, when hadClip
        bool hadClip = false;
        int rop2, bkMode, charExtra, polyFill, stretch, arcDirection;
        UINT textAlign;
        COLORREF textColor, bkColor;
        POINT brushOrg;
    } saved{};
};

void TEEraseRect(const TEPlatformInfo& info, TEEraseProc erase, const RECT& rect, uint32_t colour);
void TEInvertRect(const TEPlatformInfo& info, const RECT& rect);
// Null only when the record cannot be made; drawing then stays on screen.
// `inPlace` says the erase only puts back what the screen DC already shows
// there: the lines are then drawn onto the screen DC itself, clipped as the
// copy back would clip them, with the same pixels and no copies.
TEOffscreen* TEOffscreenBegin(const TEPlatformInfo& info, TEEraseProc erase, TEOffscreen* off,
                              const RECT& rect, uint32_t colour, bool inPlace = false);
TEOffscreen* TEOffscreenEnd(const TEPlatformInfo& info, TEOffscreen* off);
void TEOffscreenFree(const TEPlatformInfo& info, TEOffscreen* off);

// ---- Forwarders to the port -----------------------------------------------

// Bullet strings: "N1N" and a number style (numbered), "\" and a symbol
// number; "\0" or empty is no bullet. Size in percent of the font size.
// Both go to the graphics port's bullet calls at the stand-in's font, text
// position and pending advance; drawing adds the bullet's advance.
int16_t TEBulletWidth(const TEPlatformInfo& info, std::u16string_view bullet, int16_t size,
                      uint16_t number);
int TEDrawBullet(const TEPlatformInfo& info, std::u16string_view bullet, int16_t size,
                 uint32_t colour, uint16_t number);
int TEXorLine(const TEPlatformInfo& info, int x1, int y1, int x2, int y2);

// The path a text runs along, as TESetPathText takes it (the caller owns
// it): n cubic Bezier segments through 3n + 1 points in page units, the
// start, then two control points and an end per segment. The two values
// are the path routines' start factor, a 64-bit float, low half first.
struct TEPathText {
    WORD count;
    int32_t value1;
    int32_t value2;
    GRPoint* points;
};

// The start factor the two values hold; 0 unless a finite number within
// [-1, 1], so that slack times it stays within the slack.
double TEPathStartFactor(const TEPathText& path);
// The area text of the height covers along the path (top the larger y).
RECT TEPathBounds(const TEPathText& path, int16_t height);

// The graphics port's record of a path, made for one drawing and freed
// with it.
struct TEPathRecord;
struct TEPathRecordFree {
    void operator()(TEPathRecord* record) const;
};
using TEPathHandle = std::unique_ptr<TEPathRecord, TEPathRecordFree>;
// Null without a graphics port, a path or memory.
TEPathHandle TEPathCreate(const TEPlatformInfo& info, const TEPathText& path);
// Draws the text along the path at the stand-in's font, from its pending
// advance plus slack times the start factor; adds the length taken to the
// pending advance. Each character is turned to the path under it.
int TEPathTextOut(const TEPlatformInfo& info, const char16_t* text, uint16_t count,
                  TEPathRecord* record, int16_t slack);
int TETextOut(const TEPlatformInfo& info, const char16_t* text, uint16_t count);
// The same where the caller has measured the text already: `advance` is what
// TEMeasureText would give for it.
int TETextOutMeasured(const TEPlatformInfo& info, const char16_t* text, uint16_t count,
                      int32_t advance);
int TEMeasureText(const TEPlatformInfo& info, const char16_t* text, uint16_t count);
// -1 per unit when the font cannot be measured.
int TECharWidths(const TEPlatformInfo& info, const char16_t* text, uint16_t count, int16_t* out);
int32_t TEGetTextAdvance(const TEPlatformInfo& info);
int16_t TEAddTextAdvance(const TEPlatformInfo& info, int32_t width);
POINT TEGetTextPos(const TEPlatformInfo& info);
// The point (null: (0, 0)) rotated about the anchor by angle tenths of a
// degree, then the text angle and position set.
void TESetTextPosRotated(const TEPlatformInfo& info, const POINT* point, POINT anchor,
                         int16_t angle);

struct TEFontMetrics {
    uint8_t breakChar = 32;
    int16_t breakWidth = 0;
    int16_t ascent = 0;
    int16_t descent = 0;
};

int TEGetFontMetrics(const TEPlatformInfo& info, TEFontMetrics& out);
void TESetTextShadow(const TEPlatformInfo& info, int16_t direction, int16_t width, uint32_t colour);
void TESetBulletShadow(const TEPlatformInfo& info, int16_t direction, int16_t width,
                       uint32_t colour);
void TESetTextScript(const TEPlatformInfo& info, uint32_t mode);
// Face names are cut to 79 native bytes. `kept` (if given) says whether the
// port already had that font, so that its metrics still hold.
int TEPortFontSelect(const TEPlatformInfo& info, std::u16string_view face, int16_t size,
                     uint8_t emphasis, uint32_t colour, bool* kept = nullptr);

// ---- Memory and string helpers --------------------------------------------

void* TEHeapAlloc(MMHeap heap, uint16_t size);
MMHeap* TEHeapHolderAlloc(MMHeap heap);
void TEHeapFree(void* block);
void TECopyUnits(char16_t* to, const char16_t* from, uint16_t n);
const char16_t* TEFindUnit(const char16_t* text, uint16_t n, char16_t unit);
// Integer to 16-bit text in a base (2-36); terminated; returns the length.
// `out` holds at least 34 units.
int TEIntToText(int32_t value, char16_t* out, int base);
int TEDecimalToText(int32_t value, char16_t* out);
// Bytes the first n characters of MBCS text take.
size_t TEMbcsByteLen(const char* text, size_t n);
uint32_t TEUnitSum(const char16_t* text);
bool TEValuesEqual30(const int32_t* a, const int32_t* b);
void TEValuesClear30(int32_t* a);

// 16-bit text to native bytes, terminated and cut to whole characters
// within `size` bytes; returns the byte count.
size_t TEToNative(char* out, size_t size, const char16_t* text, size_t count);
