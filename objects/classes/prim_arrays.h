// The chart primitive arrays: the bar array (class 18), the line array
// (class 19) and the text array (class 20). Each draws N items as one
// object; item i lies at position i along one axis (spread evenly from the
// first position to the last, or at explicit gaps) and its values run
// across that axis. With the axis flag (data flags bit 0) the items are
// spread along y and the values run along x.
//
// None of the three has a record form: the host's chart code makes them
// with their create functions and they are copied in memory only. Every
// array an instance points to is its own, allocated from the context's
// heap; the data block (messages 26/27) hands the pointers over as they are.
//
// A counted list of marked items (message 38) chooses which items get
// handles of their own; without one every item counts as marked.
#pragma once

#include "objects/core/object_types.h"

#include <cstdint>

inline constexpr WORD GR_CLASS_BARARRAY = 18;
inline constexpr WORD GR_CLASS_LINEARRAY = 19;
// The text array is class 20 (GR_CLASS_TEXTARRAY, objects/core/view_context.h).

// Data flag bits shared by the three classes.
inline constexpr BYTE GRP_AXIS_Y = 0x01;     // items along y, values along x
inline constexpr BYTE GRP_PER_ITEM = 0x02;   // one base / start / value per item
inline constexpr BYTE GRP_BAR_SLANT_POS = 0x04; // bar depth slants along the positions
inline constexpr BYTE GRP_LINE_LENGTHS = 0x04;  // one length per segment

// Flag word bits beyond the shapes' handle mask and style.
inline constexpr WORD GRP_ITEM_HANDLES = 0x000C; // bits 2-3
inline constexpr WORD GRP_NO_HANDLES = 0x8000;

// ---- Bar array (class 18) ----

#pragma pack(push, 1)
struct GRPBarStyle {
    WORD flagWord;
    GRLineAttr line;
    GRFillAttr fill;
};
#pragma pack(pop)
static_assert(sizeof(GRPBarStyle) == 12);

struct GRPBarData {
    BYTE flags;
    WORD count;
    int16_t first; // P0
    int16_t last;  // P1
    int16_t width; // W
    int16_t* heights; // count values
    int16_t* bases;   // count values with GRP_PER_ITEM, else one
    int16_t depth;
};

struct GRClassBarArray {
    GRPBarStyle style;
    GRPBarData data;
    WORD* marked;
};

// ---- Line array (class 19) ----

// Options: bit 0 markers drawn; bits 1-3 the direction.
inline constexpr BYTE GRP_LINE_MARKERS = 0x01;
inline constexpr int GRP_DIR_X = 0, GRP_DIR_UP_RIGHT = 1, GRP_DIR_Y = 2, GRP_DIR_UP_LEFT = 3,
                     GRP_DIR_ANGLE = 4;

#pragma pack(push, 1)
struct GRPLineStyle {
    WORD flagWord;
    GRLineAttr line;
    BYTE marker;
    BYTE options;
};
#pragma pack(pop)
static_assert(sizeof(GRPLineStyle) == 9);

struct GRPLineData {
    BYTE flags;
    WORD count;
    int16_t first;
    int16_t last;
    int16_t* starts;  // count values with GRP_PER_ITEM, else one
    int16_t* lengths; // count values with GRP_LINE_LENGTHS, else one
    int16_t* gaps;    // count - 1 values, or null
    int16_t step;
    int16_t angle; // tenths of a degree
};

struct GRClassLineArray {
    GRPLineStyle style;
    GRPLineData data;
    WORD* marked;
};

// ---- Text array (class 20) ----

struct GRPTextStyle {
    WORD flagWord;
    WORD colour;
    const char* face; // the array keeps its own copy
    WORD styleBits;   // low byte: FontSelect style
    BYTE extra;
};

struct GRPTextData {
    BYTE flags;
    WORD count;
    int16_t first;
    int16_t last;
    int16_t* values;  // count values with GRP_PER_ITEM, else one
    int16_t capacity; // bytes of the text buffer
    int16_t* widths;  // count box widths
    int16_t fontSize;
    int16_t* gaps; // count - 1 values, or null
    int16_t angle; // tenths of a degree
    BYTE align;    // DrawAlignOffset flags
};

struct GRClassTextArray {
    GRPTextStyle style;
    GRPTextData data;
    int16_t* offsets; // count string starts
    char* text;
    WORD strings;
    WORD* marked;
    int32_t extra[3];
};

// Geometry kinds of messages 22 and 23 on a text array.
enum : int {
    GRP_GEOM_ANGLE = 15,
    GRP_GEOM_VALUES = 18,
    GRP_GEOM_WIDTHS = 19,
    GRP_GEOM_CAPACITY = 20,
    GRP_GEOM_GAPS = 21,
    GRP_GEOM_FIRST = 22,
    GRP_GEOM_LAST = 23,
    GRP_GEOM_FONTSIZE = 24,
    GRP_GEOM_ALIGN = 26,
};

int GRPRegister();
int GRPBarRegister();
int GRPLineRegister();
int GRPTextRegister();
GRParam GRPBarProc(UINT message, GRContext* context, GRObject* object, GRParam p1, GRParam p2);
GRParam GRPLineProc(UINT message, GRContext* context, GRObject* object, GRParam p1, GRParam p2);
GRParam GRPTextProc(UINT message, GRContext* context, GRObject* object, GRParam p1, GRParam p2);

GRClassBarArray* GRPBarOf(GRObject* object);
GRClassLineArray* GRPLineOf(GRObject* object);
GRClassTextArray* GRPTextOf(GRObject* object);

// The arrays of the data block are copied; null when one cannot be made.
GRObject* GRPBarCreate(GRContext* context, const GRPBarData* data, const GRPBarStyle* style);
GRObject* GRPLineCreate(GRContext* context, const GRPLineData* data, const GRPLineStyle* style);
GRObject* GRPTextCreate(GRContext* context, const GRPTextData* data, const GRPTextStyle* style);

// Ordinary objects made from the items (item -1: all of them), appended to
// the list; answers how many were made.
int GRPBarToShapes(GRObject* object, int item, GRObject** list);
int GRPLineToCurves(GRObject* object, int item, GRObject** list);
// Text blocks (class 14) of the strings at their boxes; none while the
// text block class is not registered.
int GRPTextToBlocks(GRObject* object, int item, GRObject** list);

// Item i's position along the axis.
int32_t GRPPosition(int16_t first, int16_t last, WORD count, const int16_t* gaps, int i);
int GRPIsMarked(const WORD* marked, int item);
// (position, value) pairs to (x, y) when the axis flag is set.
void GRPSwapXY(GRPoint* points, int n, BYTE flags);

// Text array strings.
int GRPTextAddString(GRObject* object, const char* string);
int GRPTextGetString(GRObject* object, char* buffer, int n);
const char* GRPTextNthString(GRObject* object, int n);
int GRPTextSetString(GRObject* object, int n, const char* string);
int GRPTextSetNthStrWidth(GRObject* object, int n, int width);
GRRect* GRPTextNthRect(GRObject* object, GRRect* out, int n);
int GRPTextGetExtra(GRObject* object, int32_t out[3]);
void GRPTextSetExtra(GRObject* object, const int32_t values[3]);
GRParam GRPTextSetGeom(GRObject* object, int kind, GRParam value);
GRParam GRPTextGetGeom(GRObject* object, int kind, void* out);
