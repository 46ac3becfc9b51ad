/*
 * Builds length-prefixed frames and takes them out again from a stream cut at any point. feed
 * appends received bytes and next hands out one body per call, so a caller loops on next after
 * each feed. A refused length sets m_failed, after which feed and next both give up.
 */
#include "libs/vcmtcpen/frame.h"

#include <cstring>

namespace vcmtcp {

std::vector<uint8_t> EncodeFrame(const void* data, size_t size) {
    std::vector<uint8_t> out(4 + size);
    uint32_t n = uint32_t(size);
    for (int i = 0; i < 4; ++i)
        out[size_t(i)] = uint8_t(n >> (8 * i));
    if (size)
        std::memcpy(out.data() + 4, data, size);
    return out;
}

FrameReader::Status FrameReader::feed(const uint8_t* data, size_t size) {
    if (m_failed)
        return Status::Oversize;
    // Drop what was handed out before growing.
    if (m_used) {
        // Erasing here moves the remaining bytes once per feed; next merely advances m_used.
        m_buffer.erase(m_buffer.begin(), m_buffer.begin() + std::ptrdiff_t(m_used));
        m_used = 0;
    }
    m_buffer.insert(m_buffer.end(), data, data + size);
    // The length is checked before the body is waited for.
    if (m_buffer.size() >= 4) {
        uint32_t n = uint32_t(m_buffer[0]) | uint32_t(m_buffer[1]) << 8 |
                     uint32_t(m_buffer[2]) << 16 | uint32_t(m_buffer[3]) << 24;
        if (n == 0 || n > kMaxFrame) {
            m_failed = true;
            return Status::Oversize;
        }
    }
    return m_buffer.empty() ? Status::Empty : Status::Ok;
}

bool FrameReader::next(std::vector<uint8_t>* frame) {
    size_t left = m_buffer.size() - m_used;
    if (m_failed || left < 4)
        return false;
    const uint8_t* p = m_buffer.data() + m_used;
    uint32_t n = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    // feed checks just the header at the front of the buffer. One that follows another frame in
    // the same buffer is first checked here.
    if (n == 0 || n > kMaxFrame) {
        m_failed = true;
        return false;
    }
    if (left - 4 < n)
        return false;
    frame->assign(p + 4, p + 4 + n);
    m_used += 4 + n;
    return true;
}

} // namespace vcmtcp
