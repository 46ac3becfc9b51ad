// Frames on the wire: u32 little-endian length, then that many bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vcmtcp {

// Largest frame body: a file chunk of 32000 bytes with its headers fits
// with room to spare.
inline constexpr uint32_t kMaxFrame = 65536;

std::vector<uint8_t> EncodeFrame(const void* data, size_t size);

class FrameReader {
public:
    enum class Status { Ok, Empty, Oversize };

    // Takes received bytes; Oversize once a length was refused (the
    // reader then takes nothing more).
    Status feed(const uint8_t* data, size_t size);
    // The next whole frame, if any.
    bool next(std::vector<uint8_t>* frame);
    // Bytes of an unfinished frame: the stream is truncated when it ends now.
    bool partial() const { return m_used < m_buffer.size(); }
    bool failed() const { return m_failed; }

private:
    std::vector<uint8_t> m_buffer;
    size_t m_used = 0;
    bool m_failed = false;
};

} // namespace vcmtcp
