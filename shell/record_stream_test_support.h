// Shared pieces of the stream, file-layer and document tests: record bytes
// built by hand, files in a temporary directory, and the error queue as a
// list of codes.
#pragma once

#include "shell/error_queue.h"
#include "shell/memory_manager.h"
#include "shell/record_stream.h"

#include "platform/testkit/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace streamtest {

inline void le16(std::string& out, uint16_t v) {
    out += char(v & 0xFF);
    out += char(v >> 8);
}
inline void le32(std::string& out, uint32_t v) {
    le16(out, uint16_t(v));
    le16(out, uint16_t(v >> 16));
}
inline std::string shortRec(uint16_t type, const std::string& data) {
    std::string out;
    le16(out, type);
    le16(out, uint16_t(data.size()));
    return out + data;
}
inline std::string longRec(uint16_t type, const std::string& data) {
    std::string out;
    le16(out, uint16_t(type | 0x4000));
    le32(out, uint32_t(data.size()));
    return out + data;
}
// Bytes 0, 1, 2 ... of a given length, so misplaced data shows.
inline std::string pattern(size_t n, int seed = 0) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = char((i * 7 + size_t(seed)) & 0xFF);
    return s;
}
inline std::string header10(uint32_t version = 0xA0004, uint16_t flag = 1) {
    std::string d = "PAGEANTRA";
    le32(d, version);
    le16(d, flag);
    return shortRec(256, d);
}

inline std::vector<WORD> queuedCodes() {
    std::vector<WORD> codes;
    for (int i = 0; const ErrEntry* e = ErrQueueEntry(i); ++i)
        codes.push_back(e->code);
    return codes;
}

inline std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class StreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!MMIsReady()) {
            ASSERT_EQ(MMInit(nullptr), 0);
        }
        ErrClearQueue();
        IOResetSkipList();
    }
    void TearDown() override { ErrClearQueue(); }

    std::string path(const std::string& name) const { return (m_dir.path() / name).string(); }
    std::string write(const std::string& name, const std::string& bytes) const {
        return m_dir.write(name, bytes).string();
    }
    IOStream* open(const std::string& name, WORD mode) {
        IOStream* s = nullptr;
        EXPECT_EQ(IOOpen(path(name).c_str(), mode, &s), 0);
        return s;
    }
    // A record file over the bytes, for reading.
    IOStream* openBytes(const std::string& bytes, WORD mode = 17) {
        write("in.bin", bytes);
        return open("in.bin", mode);
    }

    testkit::TempDir m_dir;
};

} // namespace streamtest
