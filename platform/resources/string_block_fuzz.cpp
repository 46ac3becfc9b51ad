// Feeds damaged string blocks and directories to the resource reader.
#include "platform/kernel/resource_library.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const BYTE> block(data, size);
    for (unsigned i = 0; i < 17; ++i)
        (void)platform::resources::stringFromBlock(block, i);
    // A directory whose entries point into the input.
    PgtResourceEntry entries[2] = {};
    if (size >= 8) {
        entries[0] = {{uint16_t(data[0]), nullptr},
                      {uint16_t(data[1]), nullptr},
                      0,
                      uint32_t(size - 8),
                      data + 8};
        entries[1] = {{0, nullptr}, {uint16_t(data[2]), nullptr}, 0, 0, nullptr};
    }
    PgtResourceDirectory d{PGT_RESOURCE_MAGIC, PGT_RESOURCE_VERSION, uint32_t(size >= 8 ? 2 : 0),
                           size >= 8 ? entries : nullptr};
    (void)platform::resources::directoryIsSound(&d);
    return 0;
}
