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
