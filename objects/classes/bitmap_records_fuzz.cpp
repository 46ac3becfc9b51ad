// Damaged bitmap header records against their reader: a record that reads
// must write back to data that reads to the same fields, and its geometry
// block must apply to its image without overflowing.
#include "objects/classes/bitmap_records.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    GRBmpHeaderRec rec;
    if (!GRBmpParseHeaderRec(std::span(data, size), &rec))
        return 0;
    const std::vector<BYTE> again = GRBmpFormatHeaderRec(rec);
    GRBmpHeaderRec back;
    if (!GRBmpParseHeaderRec(again, &back) || GRBmpFormatHeaderRec(back) != again ||
        back.colors != rec.colors || back.name != rec.name)
        std::abort();
    const GRBmpImageSize image{rec.width, rec.height, rec.width, rec.height};
    GRBmpPlacement place;
    GRBmpSetFrame(rec.frame, image, &place);
    if (place.cropX < 0 || place.cropWidth < 0 || place.cropHeight < 0)
        std::abort();
    GRBmpGetFrame(place, image);
    return 0;
}
