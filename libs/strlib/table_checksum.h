// The checksum of a table's bytes, which the table file keeps in the
// table's header record ("CRC1" and the u32 at 148, in the part of the
// record nothing else reads), so that a damaged table is refused when it is
// loaded instead of being used. Shared with the table generator.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace strlib {

constexpr size_t kChecksumAt = 148;
constexpr char kChecksumTag[4] = {'C', 'R', 'C', '1'};

// CRC-32 (the polynomial of zip and PNG).
inline uint32_t tableChecksum(const uint8_t* p, size_t n) {
    static constexpr auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i)
        c = table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

} // namespace strlib
