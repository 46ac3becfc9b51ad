// Metafile handles: each owns a copy of its bits. Windows-metafile bits
// start at the metafile header (a placeable header is dropped on the way
// in); enhanced-metafile bits start at their header record.
#pragma once

#include "platform/win32/gdi.h"

#include <cstdint>
#include <vector>

namespace platform::gdi {

const std::vector<uint8_t>* wmfBitsOf(HMETAFILE metafile);
const std::vector<uint8_t>* emfBitsOf(HENHMETAFILE metafile);

// Registers bits under a new handle; removes a handle's bits.
void* addMetaBits(std::vector<uint8_t> bits, bool enhanced);
bool deleteMetaBits(const void* handle, bool enhanced);

// A metafile file read whole, or bits written to one.
bool readMetaFile(const char* file, std::vector<uint8_t>& out);
bool writeMetaFile(const char* file, const std::vector<uint8_t>& bits);

// Reads little-endian values at a byte offset (no alignment needed).
inline int16_t rd16(const uint8_t* p) {
    return int16_t(uint16_t(p[0] | (p[1] << 8)));
}
inline uint16_t ru16(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}
inline uint32_t ru32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) |
           (uint32_t(p[3]) << 24);
}
inline int32_t rd32(const uint8_t* p) {
    return int32_t(ru32(p));
}

// A device-independent bitmap inside a record, checked and copied to
// aligned memory: `info` and `bits` point into `storage`.
struct RecordDib {
    std::vector<uint32_t> storage;
    const BITMAPINFO* info = nullptr;
    const void* bits = nullptr;
    size_t bitsSize = 0;
};
// `header` and `headerSize`, `bits` and `bitsSize` lie inside the record;
// false when the header is damaged or the bits are shorter than it needs.
bool loadRecordDib(const uint8_t* header, size_t headerSize, const uint8_t* bits,
                   size_t bitsSize, UINT usage, RecordDib& out);

} // namespace platform::gdi
