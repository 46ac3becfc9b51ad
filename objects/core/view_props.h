// View settings by number: the presentation, page drawing, the show and the
// object classes read and write the view's settings through these without
// knowing the record's layout.
//
// Values are pointer-sized: ids whose value is a record (9, 31, 32, 44, 48)
// or a string (49) take a pointer to it, ids 1-3, 37, 46 and 60 a pointer or
// handle. ViewGetProp writes each value into the caller's buffer in its
// width: 8-bit for 8, 12, 13, 54; 16-bit for 6, 29, 39; the record for 9,
// 31, 32, 44, 48; one byte (0 or 1) for 41 and 42; pointer-sized for 1, 2,
// 3, 37, 46, 58, 62; 32 bits for everything else (flags as 0 or 1).
#pragma once

#include "objects/core/object_types.h"

#include <span>

// Property ids. Flags (19-28, 55, 61) are bits of the view flags (29).
enum : WORD {
    VIEW_PROP_PORT = 1,
    VIEW_PROP_HOST_PROC = 2,
    VIEW_PROP_HOST_DATA = 3,
    VIEW_PROP_LINE_UNIT = 4, // line width code 255 draws this wide
    VIEW_PROP_XOR_LINE_WIDTH = 5,
    VIEW_PROP_SHADOW_DISTANCE = 6,
    VIEW_PROP_VALUE_7 = 7,
    VIEW_PROP_BAND_MODE = 8, // 1 inside the band, 2 touching it
    VIEW_PROP_GRID = 9,      // the whole ViewGridRecord
    VIEW_PROP_SNAP = 10,
    VIEW_PROP_GRID_SHOWN = 11,
    VIEW_PROP_GRID_LAYER = 12, // 1 in front of the objects, 2 behind
    VIEW_PROP_GRID_VALUE_13 = 13,
    VIEW_PROP_GRID_SPACING_X = 14,
    VIEW_PROP_GRID_SPACING_Y = 15,
    VIEW_PROP_GRID_DOTS_X = 16,
    VIEW_PROP_GRID_DOTS_Y = 17,
    VIEW_PROP_GRID_COLOUR = 18,
    VIEW_PROP_FLAG_19 = 19, // on by default
    VIEW_PROP_PAINT_OBJECTS = 20,
    VIEW_PROP_DRAW_GRID = 21,
    VIEW_PROP_DRAW_MARKS = 22,
    VIEW_PROP_ERASE = 23,         // erase the background first
    VIEW_PROP_ASK_HOST = 24,      // ask the host before each object
    VIEW_PROP_CURVE_MARKERS = 25, // curves show their markers
    VIEW_PROP_GRADIENTS = 26,     // graduated fills and curves
    VIEW_PROP_ERASE_ALL = 27,     // the erase includes the edited object
    VIEW_PROP_TEXT_ONLY = 28,
    VIEW_PROP_FLAGS = 29, // all sixteen flag bits
    VIEW_PROP_CROSSHAIR = 30,
    VIEW_PROP_DEFAULT_LINE = 31, // GRLineAttr of new objects
    VIEW_PROP_DEFAULT_FILL = 32, // GRFillAttr of new objects
    VIEW_PROP_COLOUR_33 = 33,
    VIEW_PROP_BACKGROUND = 34,
    VIEW_PROP_BACKGROUND_2 = 35,
    VIEW_PROP_PATTERN = 37, // bitmap of the background pattern
    VIEW_PROP_VALUE_38 = 38,
    VIEW_PROP_ARROW_RATIO = 39, // arrowhead ratio
    VIEW_PROP_VALUE_40 = 40,
    VIEW_PROP_POINT_EDITING = 41,
    VIEW_PROP_SEGMENT_REPORTING = 42,
    VIEW_PROP_CONSTRAIN_MOVES = 43,
    VIEW_PROP_CONSTRAINT_LINE = 44, // ViewConstraintLine
    VIEW_PROP_WIDE_COLOUR_BLOCKS = 45,
    VIEW_PROP_FILE_COLOUR_MAP = 46,
    VIEW_PROP_PAGE_FRAME = 47,
    VIEW_PROP_PAGE_FRAME_RECT = 48, // GRRect
    VIEW_PROP_NAME = 49,            // string, set only
    VIEW_PROP_FLAG_50 = 50,
    VIEW_PROP_FLAG_51 = 51,
    VIEW_PROP_NEW_COLOUR_1 = 52,
    VIEW_PROP_NEW_COLOUR_2 = 53,
    VIEW_PROP_NEW_FILL_TYPE = 54,
    VIEW_PROP_PAGE_DRAWING = 55,  // set by page drawing around a drawing
    VIEW_PROP_GRADIENT_MODE = 56, // colour mode of graduated fills
    VIEW_PROP_GRADIENT_BAND_LIMIT = 57,
    VIEW_PROP_HOST_MODULE = 58,   // the presentation's attached module
    VIEW_PROP_TOGGLE_59 = 59,     // setting it inverts it
    VIEW_PROP_ERASE_EXCLUDE = 60, // object the erase leaves out
    VIEW_PROP_FLAG_61 = 61,
    VIEW_PROP_CREATOR_VALUE = 62, // from the creation block, read only
};

// The grid record of property 9 as it is copied.
#pragma pack(push, 1)
struct ViewGridRecord {
    int32_t snap;
    int32_t shown;
    BYTE value13;
    BYTE layer;
    int32_t spacingX;
    int32_t spacingY;
    int32_t dotsX;
    int32_t dotsY;
    uint32_t colour;
};
#pragma pack(pop)
static_assert(sizeof(ViewGridRecord) == 30);

// A copy of every setting kept by id outside the view record's own fields,
// saved and restored around a drawing.
struct ViewPropBlock {
    ViewOptions options;
    int32_t shadowDistance;
    int32_t snapOn;
    GRPoint gridSpacing;
    int32_t lineUnit;
    GRLineAttr defaultLine;
    GRFillAttr defaultFill;
};

// The defaults of a fresh view (the options and the record fields above).
void ViewInitProps(ViewContext* view);
// 1 when the id is known, else 0.
int ViewSetProp(ViewContext* view, WORD id, GRParam value);
int ViewGetProp(const ViewContext* view, WORD id, void* out);
void ViewGetPropBlock(const ViewContext* view, ViewPropBlock* out);
void ViewSetPropBlock(ViewContext* view, const ViewPropBlock* block);
// Whether view flag property id (19-28, 55, 61) is set.
bool ViewFlag(const ViewContext* view, WORD id);

// A field of a settings record by number: 1 its first byte, 2 the 32-bit
// little-endian value after its first nine bytes. 1 for a field the record
// holds, 0 for any other field or a record too short for it (nothing is
// read or written then).
int ViewGetRecordField(std::span<const BYTE> record, int field, uint32_t* out);
int ViewSetRecordField(std::span<BYTE> record, int field, uint32_t value);
