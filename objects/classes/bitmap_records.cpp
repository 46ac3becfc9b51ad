// Reading and writing a bitmap header record's data; the layout is in
// bitmap_records.h.
#include "objects/classes/bitmap_records.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace {

// Puts the low byte first whatever the host's byte order, so FD FF reads as 0xFFFD. There is no
// bounds check here: the caller must have sized the buffer to hold both bytes.
uint16_t get16(const std::vector<BYTE>& b, size_t at) {
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

int32_t get32(const std::vector<BYTE>& b, size_t at) {
    // The halves are joined unsigned because shifting a high half of 0x8000 or more as a signed
    // int would run into the sign bit.
    return static_cast<int32_t>(static_cast<uint32_t>(get16(b, at)) |
                                static_cast<uint32_t>(get16(b, at + 2)) << 16);
}

void put16(std::vector<BYTE>& b, size_t at, uint32_t v) {
    b[at] = static_cast<BYTE>(v);
    b[at + 1] = static_cast<BYTE>(v >> 8);
}

void put32(std::vector<BYTE>& b, size_t at, uint32_t v) {
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}

void readFrame(const std::vector<BYTE>& b, GRBmpFrameBlock* f) {
    const size_t at = GR_BMP_FRAME_AT;
    // The order is the storage order and must match the array in writeFrame. The values start 2
    // bytes into the block, so right, at index 6, is read from 272 + 2 + 24 = 298.
    int32_t* fields[] = {&f->cropLeft, &f->cropBottom, &f->cropRight, &f->cropTop,  &f->left,
                         &f->bottom,   &f->right,      &f->top,       &f->refWidth, &f->refHeight};
    for (size_t i = 0; i < std::size(fields); i++)
        *fields[i] = get32(b, at + 2 + 4 * i);
    f->rotation = static_cast<int16_t>(get16(b, at + 42));
    f->mirrored = static_cast<int16_t>(get16(b, at + 44));
    f->flipped = static_cast<int16_t>(get16(b, at + 46));
}

// Leaves the block's first two bytes alone; they stay 0 from the buffer GRBmpFormatHeaderRec
// allocates.
void writeFrame(std::vector<BYTE>& b, const GRBmpFrameBlock& f) {
    const size_t at = GR_BMP_FRAME_AT;
    const int32_t fields[] = {f.cropLeft, f.cropBottom, f.cropRight, f.cropTop,  f.left,
                              f.bottom,   f.right,      f.top,       f.refWidth, f.refHeight};
    for (size_t i = 0; i < std::size(fields); i++)
        put32(b, at + 2 + 4 * i, static_cast<uint32_t>(fields[i]));
    put16(b, at + 42, static_cast<uint16_t>(f.rotation));
    put16(b, at + 44, static_cast<uint16_t>(f.mirrored));
    put16(b, at + 46, static_cast<uint16_t>(f.flipped));
}

// Record values are arbitrary: edges and sizes wrap as the stored 32-bit
// fields do instead of overflowing.
int32_t wrapSub(int32_t a, int32_t b) {
    // Unsigned arithmetic wraps by definition where signed overflow is undefined: INT32_MIN - 1
    // gives INT32_MAX.
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

int32_t wrapAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// current × part / reference, rounded; false when it leaves the 32-bit range.
bool scaleCrop(int32_t current, int64_t part, int32_t reference, int32_t* out) {
    // The reference must not be 0, which GRBmpSetFrame checks first. Adding 0.5 before the floor
    // rounds halves upwards, for negative values too: -2.5 becomes -2.
    const double v = std::floor(static_cast<double>(current) * static_cast<double>(part) /
                                    static_cast<double>(reference) +
                                0.5);
    // Has to come before the cast, since converting an out-of-range double to int32_t is
    // undefined. Written as a negation, it would also turn away a NaN.
    if (!(v >= INT32_MIN && v <= INT32_MAX))
        return false;
    *out = static_cast<int32_t>(v);
    return true;
}

} // namespace

void GRBmpSetFrame(const GRBmpFrameBlock& f, const GRBmpImageSize& size, GRBmpPlacement* p) {
    p->x = f.left;
    p->y = f.top;
    p->width = wrapSub(f.right, f.left);
    p->height = wrapSub(f.bottom, f.top);
    bool fits = f.refWidth != 0 && f.refHeight != 0;
    int32_t cx = 0, cy = 0, cw = size.headerWidth, ch = size.headerHeight;
    // Width and height are scaled from the stored spans, not from two rounded edges. Each span is
    // taken in 64 bits because right minus left can exceed 32. With current width 400 and
    // reference 200, a crop of 10 to 110 gives cx 20 and cw 200.
    if (fits)
        fits = scaleCrop(size.currentWidth, f.cropLeft, f.refWidth, &cx) &&
               scaleCrop(size.currentHeight, f.cropBottom, f.refHeight, &cy) &&
               scaleCrop(size.currentWidth, int64_t{f.cropRight} - f.cropLeft, f.refWidth, &cw) &&
               scaleCrop(size.currentHeight, int64_t{f.cropTop} - f.cropBottom, f.refHeight, &ch);
    if (!fits) {
        // The calls before the failing one have already stored their results, so all four values
        // are reset together.
        cx = cy = 0;
        cw = size.headerWidth;
        ch = size.headerHeight;
    }
    // Stored crops count from the bottom row; ours from the top.
    int64_t top = int64_t{size.currentHeight} - ch - cy;
    // The range test on top also makes the later cast to int32_t valid. A negative top means the
    // crop's height and bottom offset together exceed the current height.
    if (top < INT32_MIN || top > INT32_MAX || size.headerWidth < cw || size.headerHeight < ch ||
        size.headerWidth < cx || size.headerHeight < top || cx < 0 || top < 0 || cw < 0 || ch < 0) {
        cx = 0;
        cw = size.headerWidth;
        ch = size.headerHeight;
        // Gives row 0 when the header and current heights are equal.
        top = int64_t{size.currentHeight} - ch;
    }
    p->cropX = cx;
    p->cropY = static_cast<int32_t>(top);
    p->cropWidth = cw;
    p->cropHeight = ch;
    // Quarter turns run against the stored degrees: 90 becomes 3 and 270 becomes 1. The table in
    // GRBmpGetFrame must stay the inverse of this switch.
    switch (f.rotation) {
    case 0:
        p->quarterTurns = 0;
        break;
    case 90:
        p->quarterTurns = 3;
        break;
    case 180:
        p->quarterTurns = 2;
        break;
    case 270:
        p->quarterTurns = 1;
        break;
    default:
        break;
    }
    // A nonzero flag of whatever value counts as set, so a stored 7 comes back from GRBmpGetFrame
    // as 1.
    p->mirrorBits = (f.mirrored != 0 ? 1u : 0u) | (f.flipped != 0 ? 2u : 0u);
}

GRBmpFrameBlock GRBmpGetFrame(const GRBmpPlacement& p, const GRBmpImageSize& size) {
    static const int16_t degrees[] = {0, 270, 180, 90};
    GRBmpFrameBlock f;
    f.cropLeft = p.cropX;
    f.cropRight = wrapAdd(p.cropX, p.cropWidth);
    // Turns the distance from the top into one from the bottom: with height 300, cropY 30 and
    // cropHeight 170, bottom is 100 and top 270.
    f.cropBottom = wrapSub(wrapSub(size.currentHeight, p.cropHeight), p.cropY);
    f.cropTop = wrapAdd(f.cropBottom, p.cropHeight);
    f.left = p.x;
    f.right = wrapAdd(p.x, p.width);
    f.top = p.y;
    f.bottom = wrapAdd(p.y, p.height);
    // Using the current size as reference makes the scale 1 when the block is applied at that same
    // size, so the crop comes back unchanged.
    f.refWidth = size.currentWidth;
    f.refHeight = size.currentHeight;
    // The mask keeps the index inside the table for out-of-range turns; -1 selects entry 3, 90
    // degrees.
    f.rotation = degrees[p.quarterTurns & 3];
    f.mirrored = (p.mirrorBits & 1) != 0 ? 1 : 0;
    f.flipped = (p.mirrorBits & 2) != 0 ? 1 : 0;
    return f;
}

int GRBmpColorCount(int bitCount) {
    switch (bitCount) {
    case 1:
    case 4:
    case 8:
        return 1 << bitCount;
    case 24:
        return 0;
    default:
        return -1;
    }
}

bool GRBmpParseHeaderRec(std::span<const BYTE> data, GRBmpHeaderRec* out) {
    // The fixed part and an absent embedded tail read as zeros.
    std::vector<BYTE> b(std::max(data.size(), GR_BMP_CORE_AT + GR_BMP_CORE_BYTES), 0);
    std::copy(data.begin(), data.end(), b.begin());
    // Filled locally and moved out at the end, so a refused record leaves *out untouched.
    GRBmpHeaderRec rec;
    rec.kind = b[0];
    rec.handle = static_cast<int16_t>(get16(b, 1));
    const auto* name = reinterpret_cast<const char*>(b.data() + 3);
    // The field keeps room for its NUL, so a name has at most 254 bytes.
    rec.name.assign(name, strnlen(name, GR_BMP_NAME_BYTES - 1));
    rec.contrast = static_cast<int16_t>(get16(b, 258));
    rec.sharpness = static_cast<int16_t>(get16(b, 260));
    rec.brightness = static_cast<int16_t>(get16(b, 262));
    rec.ropCode = static_cast<int16_t>(get16(b, 264));
    rec.missing = static_cast<int16_t>(get16(b, 266));
    readFrame(b, &rec.frame);
    if (rec.kind == GR_BMP_EMBEDDED) {
        const size_t core = GR_BMP_CORE_AT;
        rec.width = get16(b, core + 4);
        rec.height = get16(b, core + 6);
        rec.bitCount = get16(b, core + 10);
        // A record that ends before its depth therefore gets a two-entry table.
        if (rec.bitCount == 0)
            rec.bitCount = 1;
        const int n = GRBmpColorCount(rec.bitCount);
        // Must precede the conversion to size_t, where -1 would become a huge count.
        if (n < 0)
            return false;
        const size_t colorBytes = 3 * static_cast<size_t>(n);
        // Tests data, not b, because b is padded and would seem to have a tail. At depth 8 the
        // length field must be 12 + 768 = 780 and the record at least 1128 bytes; bytes beyond
        // that are ignored.
        if (data.size() > GR_BMP_HEADER_FIXED) {
            // The tail is there: its length field and size must match it.
            if (get16(b, GR_BMP_HEADER_FIXED) != GR_BMP_CORE_BYTES + colorBytes ||
                data.size() < core + GR_BMP_CORE_BYTES + colorBytes)
                return false;
        }
        rec.colors.resize(static_cast<size_t>(n));
        // Entries can lie past the data only when the tail is absent; those keep their default of
        // 0.
        for (size_t i = 0; i < rec.colors.size(); i++) {
            const size_t at = core + GR_BMP_CORE_BYTES + 3 * i;
            if (at + 3 <= data.size())
                rec.colors[i] = {b[at], b[at + 1], b[at + 2]};
        }
    }
    *out = std::move(rec);
    return true;
}

std::vector<BYTE> GRBmpFormatHeaderRec(const GRBmpHeaderRec& rec) {
    const bool embedded = rec.kind == GR_BMP_EMBEDDED;
    // The count comes from the vector, not the depth, so colors must hold
    // GRBmpColorCount(bitCount) entries for the result to parse again. At 24 bits a table is
    // dropped.
    const size_t colors = embedded && rec.bitCount != 24 ? rec.colors.size() : 0;
    std::vector<BYTE> b(
        embedded ? GR_BMP_CORE_AT + GR_BMP_CORE_BYTES + 3 * colors : GR_BMP_HEADER_FIXED, 0);
    b[0] = rec.kind;
    put16(b, 1, static_cast<uint16_t>(rec.handle));
    // Longer names are cut at 254 bytes, leaving the field's last byte 0 as terminator.
    std::memcpy(b.data() + 3, rec.name.data(), std::min(rec.name.size(), GR_BMP_NAME_BYTES - 1));
    put16(b, 258, static_cast<uint16_t>(rec.contrast));
    put16(b, 260, static_cast<uint16_t>(rec.sharpness));
    put16(b, 262, static_cast<uint16_t>(rec.brightness));
    put16(b, 264, static_cast<uint16_t>(rec.ropCode));
    put16(b, 266, static_cast<uint16_t>(rec.missing));
    writeFrame(b, rec.frame);
    if (embedded) {
        const size_t core = GR_BMP_CORE_AT;
        // Counts what follows the field, not the field itself: 12 + 48 = 60 for 16 colours.
        put16(b, GR_BMP_HEADER_FIXED, static_cast<uint32_t>(GR_BMP_CORE_BYTES + 3 * colors));
        put32(b, core, GR_BMP_CORE_BYTES);
        // Only the low 16 bits are stored, so width and height read back unchanged only from 0 to
        // 65535.
        put16(b, core + 4, static_cast<uint32_t>(rec.width));
        put16(b, core + 6, static_cast<uint32_t>(rec.height));
        put16(b, core + 8, 1);
        put16(b, core + 10, static_cast<uint32_t>(rec.bitCount));
        for (size_t i = 0; i < colors; i++) {
            const size_t at = core + GR_BMP_CORE_BYTES + 3 * i;
            b[at] = rec.colors[i].blue;
            b[at + 1] = rec.colors[i].green;
            b[at + 2] = rec.colors[i].red;
        }
    }
    return b;
}
