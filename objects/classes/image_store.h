// The image store: one process-wide table of image entries that bitmap
// objects address by index. An entry holds the placement, crop and
// adjustments of a picture and its header with colour table; the pixel rows
// live in a temporary file ("KYM" in the personal directory), top row
// first, after a copy of the header and colour table. Several entries may
// share one file (copies of an object, working copies made for painting):
// the entry that made it owns it, the others name it as owner, and the file
// goes with the last of them.
//
// Depths are 1, 4, 8 and 24 bits. Sizes come from files and are checked
// before anything is sized from them: an image whose rows would not fit a
// 2 GB file is refused.
#pragma once

#include "objects/core/object_types.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct IOStream;

inline constexpr DWORD GR_ROP_NORMAL = SRCCOPY;             // 0xCC0020
inline constexpr DWORD GR_ROP_TRANSPARENT = SRCAND;         // 0x8800C6
inline constexpr DWORD GR_ROP_INVERTED = NOTSRCCOPY;        // 0x330008
inline constexpr DWORD GR_ROP_TRANSPARENT_INVERTED = 0x220326;

inline constexpr WORD GR_ERR_NO_MEMORY_IMAGE = 10043;
inline constexpr WORD GR_ERR_TEMP_WRITE = 9443;
inline constexpr WORD GR_ERR_LINK_MISSING = 9548;

inline constexpr uint32_t GR_MIRROR_ROWS = 1; // left to right
inline constexpr uint32_t GR_MIRROR_FLIP = 2; // top to bottom

inline constexpr WORD GR_FILL_TILE = 2;
inline constexpr WORD GR_FILL_FIT = 4;

inline constexpr int GR_IMAGE_HEADER_BYTES = 40;

// Scales one row horizontally: output pixel k takes source pixel
// (k × step) >> 16.
using GRRowSampler = void (*)(const BYTE* source, BYTE* dest, uint32_t step, int count);

struct GRImageEntry {
    int32_t x, y, width, height; // placement, logical units (height < 0 on a y-up page)
    int32_t cropX, cropY, cropWidth, cropHeight; // pixels of the rotated image, y from the top
    int16_t brightness, contrast, sharpness;
    int16_t quarterTurns; // 1 is 270 degrees, 3 is 90
    uint32_t mirrorBits;
    int32_t embedded;
    int16_t missing;
    DWORD rop;
    RGBQUAD* savedColors;      // colour table before brightness and contrast (4 and 8 bits)
    BITMAPINFOHEADER* header;  // followed by the colour table; never the pixels
    int32_t imageWidth, imageHeight;
    int32_t currentWidth, currentHeight; // after rotation
    int32_t rowBytes;
    GRRowSampler sampler;
    char name[256];
    char tempName[256];
    int32_t owner; // -1 when the entry owns its temporary file
    IOStream* stream;
    MMHeap heap;
    HPALETTE palette;
    int32_t ownPaletteInUse;
    WORD fillFlags;
    GRRect frame;
    // The owner's temporary file mapped for reading (GRImageView), kept
    // with the file; null until first asked for.
    const BYTE* view;
    size_t viewBytes;
};

// The table (tests and diagnostics): null and 0 while no image exists.
GRImageEntry* GRImageAt(int index);
int GRImageCapacity();

int GRImageAlloc();
int GRImageFree(int index);
// A new entry for a header (its colour table, when it follows, is not
// copied: the caller fills it). Shares the file of the entry whose header
// block is that very pointer, else makes a new temporary file. -1 on
// failure (a depth other than 1, 4, 8, 24, a size out of range, no file).
int GRImageCreate(const BITMAPINFOHEADER* header);
int GRImageDuplicate(int index);
int GRImageFindByName(const char* name);
int GRImageFindShared(int index, const BITMAPINFOHEADER* header);
int GRImageOwner(int index);
int GRImageSnapshotColors(int index);
int GRImagePlaceholder();
int GRImageColorTableSize(const BITMAPINFOHEADER* header);
// Colour-table entries of a header: 2^bits below 24 bits, else 0.
int GRImageColorCount(int bitCount);
RGBQUAD* GRImageColors(const GRImageEntry* entry);
// Byte offset of the first pixel row in the temporary file.
DWORD GRImagePixelOffset(const GRImageEntry* entry);

int GRImageOpenTemp(int index);
int GRImageCloseTemp(int index);
const char* GRImageTempName(int index);
int GRImageWriteAt(int index, const void* buffer, DWORD count, DWORD offset);
int GRImageReadAt(int index, void* buffer, DWORD count, DWORD offset);
int GRImageWriteRow(int index, const void* buffer, int row, DWORD firstRowOffset);
int GRImageWriteHeader(int index);
// The temporary file of an entry's owner mapped for reading, header first:
// painting reads rows in place instead of copying each one. The view sees
// every later write and goes with the file. Null when the file cannot be
// mapped; *bytes gets its length.
const BYTE* GRImageView(int index, size_t* bytes);

// Embedded entries from a source. Kind 2: a bitmap handle (source), its
// depth planes x bits per pixel, 24 above 8, in the colours of its own
// table; kind 3: a packed device-independent bitmap (header, colours, rows
// bottom-up) of `length` bytes. GRImageFromCore: a core header followed by
// its three-byte colours, rows to come.
inline constexpr int GR_SOURCE_BITMAP = 2;
inline constexpr int GR_SOURCE_PACKED = 3;
int GRImageFromSource(const char* name, const void* source, size_t length, int kind);
// A device-independent bitmap of any depth (1, 4, 8, 16, 24, 32), either
// row order and any compression (RLE8, RLE4, bit fields) in the form the
// store keeps: a packed bitmap of 1, 4, 8 or 24 bits (16 and 32 become 24),
// uncompressed, bottom-up, with the whole colour table. `info` is the header
// with its masks and colours after it; `bits` has `length` bytes. False for
// a bitmap whose header, colours or bits do not agree with each other.
bool GRImagePlainDib(const BITMAPINFOHEADER* info, const void* bits, size_t length,
                     std::vector<BYTE>* packed);
// Bytes of colour table and masks after a header, as a packed bitmap lays
// them out; -1 when the header is not one the store reads.
int GRImageDibColorBytes(const BITMAPINFOHEADER* info);
int GRImageFromCore(const char* name, const BITMAPCOREHEADER* core, const BYTE* colours,
                    size_t colourBytes);

// Whether any colour-table entry has unequal red, green and blue (24 bits:
// always, 1 bit: never).
int GRImageHasColor(const GRImageEntry* entry);
