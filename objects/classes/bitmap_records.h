// The data of a bitmap object's header record, field by field.
//
// Layout (little-endian; offsets into the record data):
//   0 kind (0 linked, 1 read as linked, 2 embedded)   1 handle, int16
//   3 name, 255 bytes NUL-terminated                   258 contrast, sharpness,
//   brightness, raster-operation code, missing flag (int16 each), 268 two
//   reserved words, 272 the 48-byte geometry block, 320 20 reserved bytes,
//   340 three reserved words; 346 bytes in all. An embedded image follows
//   with: 346 length of the rest (12 + 3n), 348 a 12-byte core header
//   (size 12, width, height, planes 1, bit count; 16-bit fields after the
//   size), 360 n colours of blue, green, red, n = 2^bits (0 for 24 bits).
//
// The record comes from a file: a short fixed part reads as if its missing
// bytes were 0, but an embedded image's depth, colour count and length
// field must agree with each other and with the record's length before
// anything is sized from them.
#pragma once

#include "objects/core/object_types.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

inline constexpr size_t GR_BMP_HEADER_FIXED = 346;
inline constexpr size_t GR_BMP_CORE_AT = 348;
inline constexpr size_t GR_BMP_CORE_BYTES = 12;
inline constexpr size_t GR_BMP_FRAME_AT = 272;
inline constexpr size_t GR_BMP_FRAME_BYTES = 48;
inline constexpr size_t GR_BMP_NAME_BYTES = 255;

inline constexpr BYTE GR_BMP_LINKED = 0;
inline constexpr BYTE GR_BMP_EMBEDDED = 2;

// The geometry block: crop in pixels from the image's left and bottom
// edges, placement in logical units, the image size the crop refers to,
// rotation in degrees and the mirror flags.
struct GRBmpFrameBlock {
    int32_t cropLeft = 0, cropBottom = 0, cropRight = 0, cropTop = 0;
    int32_t left = 0, bottom = 0, right = 0, top = 0;
    int32_t refWidth = 0, refHeight = 0;
    int16_t rotation = 0, mirrored = 0, flipped = 0;
};

struct GRBmpColor {
    BYTE blue = 0, green = 0, red = 0;
    bool operator==(const GRBmpColor&) const = default;
};

struct GRBmpHeaderRec {
    BYTE kind = GR_BMP_LINKED;
    int16_t handle = 0;
    std::string name;
    int16_t contrast = 0, sharpness = 0, brightness = 0, ropCode = 0, missing = 0;
    GRBmpFrameBlock frame;
    // Embedded images only.
    int width = 0, height = 0, bitCount = 0;
    std::vector<GRBmpColor> colors;
};

// Where an image entry shows its image: placement in logical units, crop in
// pixels of the image as rotated (crop y from the top row), quarter turns
// (1 is 270 degrees, 3 is 90) and mirror bits (bit 0 left to right, bit 1
// top to bottom).
struct GRBmpPlacement {
    int32_t x = 0, y = 0, width = 0, height = 0;
    int32_t cropX = 0, cropY = 0, cropWidth = 0, cropHeight = 0;
    int16_t quarterTurns = 0;
    uint32_t mirrorBits = 0;
};

// The image sizes a geometry block is applied against: as stored in the
// header, and as currently rotated.
struct GRBmpImageSize {
    int32_t headerWidth = 0, headerHeight = 0;
    int32_t currentWidth = 0, currentHeight = 0;
};

// Applies a geometry block: the stored crop is scaled from the reference
// size to the current one; a crop that does not fit the image (or a block
// without reference size) shows the whole image. A rotation other than 0,
// 90, 180 or 270 leaves the quarter turns as they were.
void GRBmpSetFrame(const GRBmpFrameBlock& frame, const GRBmpImageSize& size, GRBmpPlacement* place);
// The inverse: the block that stores a placement.
GRBmpFrameBlock GRBmpGetFrame(const GRBmpPlacement& place, const GRBmpImageSize& size);

// Colour-table entries of a depth: 2^bits below 24 bits, 0 at 24, -1 for a
// depth the records do not hold.
int GRBmpColorCount(int bitCount);

// Reads the record data; answers false when an embedded image's fields do
// not agree (unknown depth, length field or colour table not matching the
// record). A bit count of 0 is read as 1.
bool GRBmpParseHeaderRec(std::span<const BYTE> data, GRBmpHeaderRec* out);

// The record data: 346 bytes, and for an embedded image its length field,
// core header and colours.
std::vector<BYTE> GRBmpFormatHeaderRec(const GRBmpHeaderRec& rec);
