// Damaged coded bands against the band decoder. Input: 16-bit width, one
// byte choosing the depth, the 6-byte band coding record, then the coded
// data. A band that decodes must fill exactly its rows and survive being
// coded and decoded again unchanged.
#include "objects/classes/bitmap_coding.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 + GR_BAND_CODE_BYTES)
        return 0;
    static const int depths[] = {1, 4, 8, 24};
    const int width = data[0] | data[1] << 8;
    const int bits = depths[data[2] % 4];
    const GRBandShape shape{width, bits, GRImageRowBytes(width, bits)};
    const GRBandCode code = GRBandCodeRead(data + 3);
    const std::span<const BYTE> coded(data + 3 + GR_BAND_CODE_BYTES, size - 3 - GR_BAND_CODE_BYTES);
    std::vector<BYTE> band(GR_BAND_MAX_BYTES);
    GRRleOut out{band.data(), static_cast<WORD>(band.size()), 0};
    const int len = GRRleDecodeBand(shape, coded, code, &out);
    if (len <= 0)
        return 0;
    if (len != shape.rowBytes * code.rows || out.position != len)
        std::abort();
    std::vector<BYTE> again(static_cast<size_t>(len));
    GRRleOut enc{again.data(), 0, 0};
    GRBandCode code2;
    std::vector<BYTE> rows(band.begin(), band.begin() + len);
    const int len2 = GRRleEncodeBand(shape, rows.data(), code.rows, &enc, &code2);
    if (len2 >= len)
        return 0;
    std::vector<BYTE> back(static_cast<size_t>(len));
    GRRleOut dec{back.data(), static_cast<WORD>(len), 0};
    if (GRRleDecodeBand(shape, std::span(again.data(), static_cast<size_t>(len2)), code2, &dec) !=
            len ||
        back != rows)
        std::abort();
    return 0;
}
