// Fuzz target of the Windows-metafile interpreter: the input as metafile
// bits, and as records behind a valid header, walked into a byte map.
#include "objects/classes/pictures/wmf_interpreter.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20))
        return 0;
    GRPictSetNearestColour([](const void*, DWORD rgb) { return int(rgb % 400); });
    GRColorUsage usage{};
    usage.mode = 1;
    GRPictCollectColors(data, size, nullptr, nullptr, &usage);
    std::vector<BYTE> bits = {1, 0, 9, 0, 0, 3, 0, 0, 0, 0, BYTE(size ? data[0] : 0), 0,
                              0, 0, 0, 0, 0, 0};
    DWORD words = DWORD((bits.size() + size) / 2);
    std::memcpy(bits.data() + 6, &words, 4);
    bits.insert(bits.end(), data, data + size);
    GRPictCollectColors(bits.data(), bits.size(), nullptr, nullptr, &usage);
    usage.mode = 2;
    GRPictCollectColors(bits.data(), bits.size(), nullptr, nullptr, &usage);
    return 0;
}
