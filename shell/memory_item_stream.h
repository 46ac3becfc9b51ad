// A read-only database-item stream over bytes in memory: the one record
// stream back end that needs no file, for fuzz targets and tests.
#pragma once

#include "shell/record_stream.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

class MemoryItemStream final : public DbItemStream {
public:
    MemoryItemStream(const uint8_t* data, size_t size) : m_bytes(data, data + size) {}
    int Read(void* buffer, WORD count, WORD* outCount) override {
        size_t n = m_pos < m_bytes.size() ? std::min<size_t>(count, m_bytes.size() - m_pos) : 0;
        if (n)
            std::memcpy(buffer, m_bytes.data() + m_pos, n);
        m_pos += n;
        *outCount = WORD(n);
        return 0;
    }
    int Write(const void*, WORD) override { return 9672; }
    int Seek(LONG offset, WORD origin, DWORD* out) override {
        long long base = origin == 0   ? 0
                         : origin == 2 ? (long long)m_bytes.size()
                                       : (long long)m_pos;
        long long target = base + (origin == 0 ? (long long)DWORD(offset) : offset);
        if (target < 0)
            return 9669;
        m_pos = size_t(target);
        if (out)
            *out = DWORD(m_pos);
        return 0;
    }
    int Reset() override { return 0; }
    int Close() override { return 0; }

private:
    std::vector<uint8_t> m_bytes;
    size_t m_pos = 0;
};
