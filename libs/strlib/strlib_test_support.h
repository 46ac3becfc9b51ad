// Helpers for the string library's tests: the built table file and sessions
// that close themselves.
#pragma once

#include "strlib/strlib.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace strlib_test {

inline std::string builtTableFile() {
    const char* root = std::getenv("PGT_ROOT");
    return root ? std::string(root) + "/vrstrlib.tlb" : std::string(STRLIB_TABLE_FILE);
}

// Points the library at the table file the build wrote.
inline void useBuiltTables() {
    static const std::string path = builtTableFile();
    const char* paths[] = {path.c_str(), nullptr};
    ASSERT_EQ(qxSTRSetTLBPath(paths, 3), 0u);
}

struct SessionCloser {
    void operator()(qxSTRSession* s) const { qxSTRCloseStrSession(s); }
};
using Session = std::unique_ptr<qxSTRSession, SessionCloser>;

inline Session open(uint16_t csid, uint32_t* error = nullptr) {
    static const char any[3] = "**";
    qxSTRSession* s = nullptr;
    uint32_t e = qxSTROpenStrSession(&s, any, any, csid);
    if (error)
        *error = e;
    return Session(s);
}

inline std::vector<uint8_t> ucs2(const std::u16string& s) {
    std::vector<uint8_t> out;
    for (char16_t c : s) {
        out.push_back(uint8_t(c));
        out.push_back(uint8_t(c >> 8));
    }
    return out;
}

// A UCS-2 and a code page 1252 session over the built tables.
class TwoSessions : public ::testing::Test {
protected:
    void SetUp() override {
        useBuiltTables();
        wide = open(160);
        bytes = open(82);
        ASSERT_TRUE(wide && bytes);
    }
    Session wide, bytes;
};

// UCS-2 text with its zero unit.
inline std::vector<uint8_t> z(const std::u16string& s) {
    std::vector<uint8_t> v = ucs2(s);
    v.insert(v.end(), {0, 0});
    return v;
}

// The UCS-2 text at p, up to its zero unit.
inline std::u16string text(const uint8_t* p) {
    std::u16string s;
    for (; p[0] | p[1]; p += 2)
        s.push_back(char16_t(p[0] | p[1] << 8));
    return s;
}

} // namespace strlib_test
