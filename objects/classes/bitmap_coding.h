// The run-length coding of a bitmap's pixel bands, as the presentation file
// stores them.
//
// Each row is coded by itself and the coded rows of a band follow each
// other. Rows of 1, 4 and 8 bits use the byte code: {n, v} is n copies of
// byte v (n 1-255), {0, n, bytes...} n literal bytes. Rows of 24 bits use
// the pixel code: {n, b, g, r} is n copies of one pixel, {0, n, 3n bytes}
// n literal pixels, and the row's last (row bytes mod 3) bytes follow raw.
//
// Coded data comes from files and is never trusted: every decoder is given
// the length of what it may read, and a code that would run past the row,
// past the band or past the data refuses the whole band (-1) instead of
// being clipped.
#pragma once

#include "objects/core/object_types.h"

#include <cstddef>
#include <cstdint>
#include <span>

// Band coding methods (the 32-bit method of a band coding record).
inline constexpr DWORD GR_RLE_1BIT = 0x8000;
inline constexpr DWORD GR_RLE_4BIT = 0x8001;
inline constexpr DWORD GR_RLE_8BIT = 0x8002;
inline constexpr DWORD GR_RLE_24BIT = 0x8003;

// Largest band of raw rows, so that a band length fits 16 bits.
inline constexpr int GR_BAND_MAX_BYTES = 65472;

// Coder output. A write of n bytes is taken when position + n <= capacity;
// one that does not fit is dropped and the position set to the capacity, so
// every later write is dropped too and the caller sees a full buffer.
struct GRRleOut {
    BYTE* buf = nullptr;
    WORD capacity = 0;
    WORD position = 0;
};

// The band coding record that precedes a coded band.
struct GRBandCode {
    WORD rows = 0;
    DWORD method = 0;
};
inline constexpr size_t GR_BAND_CODE_BYTES = 6;

// What the band coder needs of an image.
struct GRBandShape {
    int width = 0;    // pixels
    int bitCount = 0; // 1, 4, 8 or 24
    int rowBytes = 0; // GRImageRowBytes(width, bitCount)
};

// Length of one pixel row: pixels × bits rounded up to a multiple of 4 bytes;
// 0 for a negative size or one whose row would not fit an int.
int GRImageRowBytes(int pixels, int bitCount);

// The method for a bit count, or 0 when that depth is not coded.
DWORD GRRleMethodForBits(int bitCount);

void GRRleEncodeBytes(GRRleOut* out, const BYTE* row, int rowBytes);
void GRRleEncodePixels(GRRleOut* out, const BYTE* row, int rowBytes);

// Decode one row of rowBytes from data; answer the coded bytes consumed, or
// -1 when the codes are damaged (a run past the row, a literal count of 0,
// data ending inside a code or before the row is full). The output
// descriptor must have room for the row.
int GRRleDecodeBytes(GRRleOut* out, std::span<const BYTE> data, int rowBytes);
int GRRleDecodePixels(GRRleOut* out, std::span<const BYTE> data, int rowBytes);

// Encode `rows` rows of a band into out (its capacity is taken as the raw
// band length, so a coded band no shorter than the raw one fills it). Each
// row's bytes after its last data byte are first set to that byte, which
// helps the runs; the caller's rows are changed accordingly. Fills code
// and answers the coded length.
int GRRleEncodeBand(const GRBandShape& shape, BYTE* rows, int rowCount, GRRleOut* out,
                    GRBandCode* code);

// Decode a coded band of code.rows rows into out (capacity at least
// rowBytes × rows); answer the decoded length (rowBytes × rows), 0 for an
// unknown method, or -1 when the codes are damaged.
int GRRleDecodeBand(const GRBandShape& shape, std::span<const BYTE> data, const GRBandCode& code,
                    GRRleOut* out);

// The coding record's 6 bytes, little-endian: rows, then method.
void GRBandCodeWrite(const GRBandCode& code, BYTE out[GR_BAND_CODE_BYTES]);
GRBandCode GRBandCodeRead(const BYTE in[GR_BAND_CODE_BYTES]);
