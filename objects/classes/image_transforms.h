// Pixel operations on a device-independent bitmap held in memory: a pixel
// area is one block of a BITMAPINFOHEADER, its colour table and the rows
// (row bytes a multiple of 4, bottom row first), at 1, 4, 8 or 24 bits.
// Operations that make a new area allocate it with MMAlloc (the caller
// frees it with MMFree) and answer null without memory, leaving the input
// as it was. None of them touches an image's temporary file.
#pragma once

#include "objects/classes/image_store.h"

#include <cstdint>

// Rows of an area.
BYTE* GRImageAreaBits(BITMAPINFOHEADER* area);
const BYTE* GRImageAreaBits(const BITMAPINFOHEADER* area);
int GRImageAreaRowBytes(const BITMAPINFOHEADER* area);
size_t GRImageAreaSize(const BITMAPINFOHEADER* area);
// A new zeroed area of that size and depth, colour table zeroed.
BITMAPINFOHEADER* GRImageNewArea(int width, int height, int bits);

// Every pixel byte replaced by its complement.
int GRImageInvert(BITMAPINFOHEADER* area);
// Every row mirrored in place: pixel k takes pixel width - 1 - k.
int GRImageMirrorRows(BITMAPINFOHEADER* area);
void GRImageMirrorRow(BYTE* row, int width, int bits);
// A new area with the rows in reverse order.
BITMAPINFOHEADER* GRImageFlipRows(const BITMAPINFOHEADER* area);
// A new area with the transposed image: output row i, column j is input
// row j, column i (rows in memory order); height wide and width high.
BITMAPINFOHEADER* GRImageTurn(const BITMAPINFOHEADER* area);

// Brightness and contrast levels (-5..5) of one value.
BYTE GRImageAdjustValue(int value, int brightness, int contrast);
// On every pixel byte of a 24-bit area.
int GRImageAdjustPixels(BITMAPINFOHEADER* area, int brightness, int contrast);
// The area's colour table from saved colours (2^bits entries).
int GRImageAdjustColors(BITMAPINFOHEADER* area, const RGBQUAD* saved, int brightness,
                        int contrast);
// The source entry's colour table into the destination's header block,
// snapshot taken, brightness and contrast applied for 4 and 8 bits.
int GRImageCopyColors(int dest, int source);

// A filtered copy of the area by sharpness level (-5..5): negative levels
// smooth; positive ones add back the detail that smoothing takes away
// (2 x pixel - smoothed, limited to the depth's range).
BITMAPINFOHEADER* GRImageSharpen(const BITMAPINFOHEADER* area, int sharpness);
// A new 8-bit area with the 3-3-2 palette from a 24-bit one.
BITMAPINFOHEADER* GRImageTo8Bit(const BITMAPINFOHEADER* area);
// Colour i of the 3-3-2 palette.
RGBQUAD GRImagePalette332(int i);

// The quarter turns and mirror bits rewritten so that a transpose (odd
// turns) followed by the mirror bits draws the picture.
void GRImageNormaliseTurns(int16_t* quarterTurns, uint32_t* mirrorBits);
void GRImageNormaliseBandTurns(int16_t* quarterTurns, uint32_t* mirrorBits);

// Row copies; they answer the bytes copied.
int GRImageCopyRow1(const BYTE* source, BYTE* dest, int pixels);
int GRImageCopyRow4(const BYTE* source, BYTE* dest, int pixels);
int GRImageCopyRow8(const BYTE* source, BYTE* dest, int pixels);
int GRImageCopyRow24(const BYTE* source, BYTE* dest, int pixels);
void GRImageGetRow(const BITMAPINFOHEADER* area, BYTE* buffer, int row);
void GRImagePutRow(BITMAPINFOHEADER* area, const BYTE* buffer, int row);
// Output bit i (most significant first) = source bit (i × step) >> 8.
void GRImageScaleRow1(const BYTE* source, BYTE* dest, int step, int pixels);

// Nearest-neighbour row samplers: output pixel k takes source pixel
// (k × step) >> 16. A 16.16 step keeps the last source columns of an
// enlarged picture, which an 8.8 step drops.
void GRBmpSample1(const BYTE* source, BYTE* dest, uint32_t step, int count);
void GRBmpSample4(const BYTE* source, BYTE* dest, uint32_t step, int count);
void GRBmpSample8(const BYTE* source, BYTE* dest, uint32_t step, int count);
void GRBmpSample24(const BYTE* source, BYTE* dest, uint32_t step, int count);

// One pixel of a row at any depth (24 bits: 0xRRGGBB as b, g, r bytes).
uint32_t GRImageGetPixel(const BYTE* row, int x, int bits);
void GRImageSetPixel(BYTE* row, int x, int bits, uint32_t value);
