// Run-length coding of bitmap bands; the code is described in
// bitmap_coding.h. The encoder makes the same runs and literal breaks as the
// files' own writers, so written bands match theirs byte for byte; the
// decoder checks every count before it copies.
#include "objects/classes/bitmap_coding.h"

#include <climits>
#include <cstring>

namespace {

void rleWrite(GRRleOut* out, const BYTE* bytes, int n) {
    // The first test covers a full buffer and the second the room left. Nothing is written in
    // part, and position equal to capacity can mean either an exact fit or a dropped write.
    if (out->position >= out->capacity || n > out->capacity - out->position) {
        out->position = out->capacity;
        return;
    }
    std::memcpy(out->buf + out->position, bytes, static_cast<size_t>(n));
    out->position = static_cast<WORD>(out->position + n);
}

void rleWriteByte(GRRleOut* out, BYTE b) {
    rleWrite(out, &b, 1);
}

// The shared encoder over units of `unit` bytes compared as a whole.
void rleEncodeUnits(GRRleOut* out, const BYTE* row, int units, int unit) {
    // Units are compared whole, so two pixels are equal only when all three of their bytes are.
    auto same = [&](int a, int b) {
        return std::memcmp(row + a * unit, row + b * unit, static_cast<size_t>(unit)) == 0;
    };
    int pos = 0;
    while (pos < units) {
        int n = 1;
        // Counts stop at 255 because they are stored in one byte, and 0 in that place marks a
        // literal.
        while (n < 255 && pos + n < units && same(pos, pos + n))
            n++;
        if (n == 1) {
            // A literal run stops in front of a pair of equal units; a unit
            // beyond the row's end counts as different.
            while (n < 255 && pos + n < units &&
                   (pos + n + 1 >= units || !same(pos + n, pos + n + 1)))
                n++;
        }
        // n above 1 can come from either scan, so the first pair is compared again to tell them
        // apart. For 7 8 9 9 the literal scan stops at the 9s, giving {0, 2, 7, 8} and then {2,
        // 9}. A lone unit becomes a run of 1, which is one byte shorter than a literal of 1.
        if (n > 1 && !same(pos, pos + 1)) {
            rleWriteByte(out, 0);
            rleWriteByte(out, static_cast<BYTE>(n));
            rleWrite(out, row + pos * unit, n * unit);
        } else {
            rleWriteByte(out, static_cast<BYTE>(n));
            rleWrite(out, row + pos * unit, unit);
        }
        pos += n;
    }
}

// The shared decoder: fills rowUnits units of `unit` bytes from data, then
// copies `tail` raw bytes. Answers the bytes consumed or -1.
int rleDecodeUnits(GRRleOut* out, std::span<const BYTE> data, int rowUnits, int unit, int tail) {
    const int rowBytes = rowUnits * unit + tail;
    // The room for the whole row is checked once here, so the copies below only have to stay
    // within rowUnits.
    if (rowUnits < 0 || tail < 0 || out->position > out->capacity ||
        rowBytes > out->capacity - out->position)
        return -1;
    BYTE* dst = out->buf + out->position;
    const size_t size = data.size();
    size_t in = 0;
    int made = 0;
    while (made < rowUnits) {
        // Every code has at least two bytes. Since in never passes size, the unsigned subtractions
        // here and below cannot wrap.
        if (size - in < 2)
            return -1;
        const int n = data[in];
        if (n > 0) {
            // A run must fit the units still missing from this row, and its one unit must be
            // present in the data after the count byte.
            if (n > rowUnits - made || size - in - 1 < static_cast<size_t>(unit))
                return -1;
            for (int i = 0; i < n; i++)
                std::memcpy(dst + (made + i) * unit, data.data() + in + 1,
                            static_cast<size_t>(unit));
            in += 1 + static_cast<size_t>(unit);
            made += n;
        } else {
            const int count = data[in + 1];
            const size_t bytes = static_cast<size_t>(count) * static_cast<size_t>(unit);
            // A count of 0 would consume data without filling any of the row. Every accepted code
            // therefore advances made by at least one, which bounds the loop.
            if (count == 0 || count > rowUnits - made || size - in - 2 < bytes)
                return -1;
            std::memcpy(dst + made * unit, data.data() + in + 2, bytes);
            in += 2 + bytes;
            made += count;
        }
    }
    if (size - in < static_cast<size_t>(tail))
        return -1;
    std::memcpy(dst + rowUnits * unit, data.data() + in, static_cast<size_t>(tail));
    in += static_cast<size_t>(tail);
    // The position moves only when the row is complete; a refused row may have left bytes in the
    // buffer but does not count them.
    out->position = static_cast<WORD>(out->position + rowBytes);
    return static_cast<int>(in);
}

// Bytes of a row that hold pixels; the rest up to row bytes is padding.
int rowDataBytes(const GRBandShape& shape) {
    // A 1-bit row of 33 pixels holds pixels in (33 + 7) / 8 = 5 bytes of its 8. The default case
    // is 24 bits, since shapeValid admits no other depth.
    switch (shape.bitCount) {
    case 1:
        return (shape.width + 7) / 8;
    case 4:
        return (shape.width + 1) / 2;
    case 8:
        return shape.width;
    default:
        return 3 * shape.width;
    }
}

bool shapeValid(const GRBandShape& shape) {
    // The rowBytes > 0 test also refuses widths for which GRImageRowBytes answers 0, and it lets
    // callers divide by rowBytes.
    return GRRleMethodForBits(shape.bitCount) != 0 && shape.width > 0 && shape.rowBytes > 0 &&
           shape.rowBytes == GRImageRowBytes(shape.width, shape.bitCount);
}

} // namespace

int GRImageRowBytes(int pixels, int bitCount) {
    if (pixels < 0 || bitCount <= 0 || bitCount > 32)
        return 0;
    // The product is taken in 64 bits so that a huge width cannot overflow before the range test.
    // For 5 pixels of 24 bits, 120 bits round up to 4 words, or 16 bytes.
    const long long bits = static_cast<long long>(pixels) * bitCount;
    const long long bytes = (bits + 31) / 32 * 4;
    return bytes > INT_MAX ? 0 : static_cast<int>(bytes);
}

DWORD GRRleMethodForBits(int bitCount) {
    switch (bitCount) {
    case 1:
        return GR_RLE_1BIT;
    case 4:
        return GR_RLE_4BIT;
    case 8:
        return GR_RLE_8BIT;
    case 24:
        return GR_RLE_24BIT;
    default:
        return 0;
    }
}

void GRRleEncodeBytes(GRRleOut* out, const BYTE* row, int rowBytes) {
    rleEncodeUnits(out, row, rowBytes, 1);
}

void GRRleEncodePixels(GRRleOut* out, const BYTE* row, int rowBytes) {
    // The row length includes padding, so padding can be coded as a pixel: 3 pixels take 9 bytes,
    // padded to 12, which is coded as 4 units with no raw tail.
    const int pixels = rowBytes / 3;
    rleEncodeUnits(out, row, pixels, 3);
    rleWrite(out, row + pixels * 3, rowBytes % 3);
}

int GRRleDecodeBytes(GRRleOut* out, std::span<const BYTE> data, int rowBytes) {
    return rleDecodeUnits(out, data, rowBytes, 1, 0);
}

int GRRleDecodePixels(GRRleOut* out, std::span<const BYTE> data, int rowBytes) {
    return rleDecodeUnits(out, data, rowBytes / 3, 3, rowBytes % 3);
}

int GRRleEncodeBand(const GRBandShape& shape, BYTE* rows, int rowCount, GRRleOut* out,
                    GRBandCode* code) {
    // Dividing the limit avoids an overflowing product and keeps the band length within a WORD. On
    // refusal, out and code are left untouched.
    if (!shapeValid(shape) || rowCount <= 0 || rowCount > GR_BAND_MAX_BYTES / shape.rowBytes)
        return 0;
    const int raw = shape.rowBytes * rowCount;
    // The caller's capacity is replaced, so the buffer behind out must really hold the raw band
    // length.
    out->capacity = static_cast<WORD>(raw);
    out->position = 0;
    code->rows = static_cast<WORD>(rowCount);
    code->method = GRRleMethodForBits(shape.bitCount);
    const int data = rowDataBytes(shape);
    for (int r = 0; r < rowCount; r++) {
        BYTE* row = rows + r * shape.rowBytes;
        if (data > 0 && data < shape.rowBytes)
            std::memset(row + data, row[data - 1], static_cast<size_t>(shape.rowBytes - data));
        if (shape.bitCount == 24)
            GRRleEncodePixels(out, row, shape.rowBytes);
        else
            GRRleEncodeBytes(out, row, shape.rowBytes);
    }
    return out->position;
}

int GRRleDecodeBand(const GRBandShape& shape, std::span<const BYTE> data, const GRBandCode& code,
                    GRRleOut* out) {
    // This range test relies on the 1, 4 and 8-bit methods having consecutive values.
    const bool bytes = code.method >= GR_RLE_1BIT && code.method <= GR_RLE_8BIT;
    if (!bytes && code.method != GR_RLE_24BIT)
        return 0;
    // This comes after the method test, so an unknown method answers 0 even when the shape or row
    // count is bad too.
    if (!shapeValid(shape) || code.rows == 0 || code.rows > GR_BAND_MAX_BYTES / shape.rowBytes)
        return -1;
    const int total = shape.rowBytes * code.rows;
    if (out->position > out->capacity || total > out->capacity - out->position)
        return -1;
    // Decoding appends at the current position, so the start is kept for both the answer and the
    // rollback.
    const int start = out->position;
    size_t in = 0;
    for (int r = 0; r < code.rows; r++) {
        const std::span<const BYTE> rest = data.subspan(in);
        const int used = bytes ? GRRleDecodeBytes(out, rest, shape.rowBytes)
                               : GRRleDecodePixels(out, rest, shape.rowBytes);
        if (used < 0) {
            // Rows decoded before the damaged one have already advanced the position; resetting it
            // withdraws the whole band.
            out->position = static_cast<WORD>(start);
            return -1;
        }
        in += static_cast<size_t>(used);
    }
    return out->position - start;
}

void GRBandCodeWrite(const GRBandCode& code, BYTE out[GR_BAND_CODE_BYTES]) {
    // Bytes are taken by shifting, so the order does not depend on the machine. Three rows of 24
    // bits give 03 00 03 80 00 00.
    out[0] = static_cast<BYTE>(code.rows);
    out[1] = static_cast<BYTE>(code.rows >> 8);
    for (int i = 0; i < 4; i++)
        out[2 + i] = static_cast<BYTE>(code.method >> (8 * i));
}

GRBandCode GRBandCodeRead(const BYTE in[GR_BAND_CODE_BYTES]) {
    GRBandCode code;
    code.rows = static_cast<WORD>(in[0] | in[1] << 8);
    // Each byte is widened to DWORD before its shift, so the top byte never lands in the sign bit
    // of an int.
    code.method = static_cast<DWORD>(in[2]) | static_cast<DWORD>(in[3]) << 8 |
                  static_cast<DWORD>(in[4]) << 16 | static_cast<DWORD>(in[5]) << 24;
    return code;
}
