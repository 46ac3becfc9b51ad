// Lengths in characters and in bytes, for the single-byte, UCS-2, double-byte
// and multi-byte sets, including text cut short inside a character.
#include "strlib_test_support.h"

#include <string>

namespace {

using namespace strlib_test;

struct LengthCase {
    const char* what;
    uint16_t csid;
    uint8_t defaultGroup; // 0xFF: as opened
    std::string bytes;    // without the terminator
    uint32_t chars;
};

const LengthCase kCases[] = {
    {"single-byte counts bytes", 9, 0xFF, "\x82t\xe9", 3},
    {"empty text", 82, 0xFF, "", 0},
    {"UCS-2 counts units", 160, 0xFF, std::string("A\0\xe9\0\x3b\x30", 6), 3},
    {"multi-byte: a group-0x10 character is one", 256, 0xFF, "\x41\x10\x88\x9f\x42", 3},
    {"multi-byte: a two-byte group character", 256, 0xFF, "\x41\x02\xc4\x42", 3},
    {"multi-byte: high bytes of group 1 stand alone", 256, 0xFF, "\x82\xe9", 2},
    {"multi-byte: character cut by the terminator", 256, 0xFF, "\x41\x10\x88", 2},
    {"multi-byte: prefix right before the terminator", 256, 0xFF, "\x41\x10", 2},
    {"multi-byte in a double-byte default group", 256, 0x10, "\x88\x9f\x41", 2},
    {"932: lead and trail are one", 18, 0xFF,
     "A\x82\xa0"
     "B",
     3},
    {"932: half-width katakana is one byte", 18, 0xFF, "\xb1\xb2", 2},
    {"932: lead byte cut by the terminator", 18, 0xFF, "A\x82", 2},
    {"949 pair", 24, 0xFF, "\xb0\xa1\x41", 2},
    {"950 pair", 26, 0xFF, "\xa4\x40", 1},
    {"936 pair", 27, 0xFF, "\xb0\xa1", 1},
};

class StringLength : public ::testing::TestWithParam<LengthCase> {
protected:
    void SetUp() override { useBuiltTables(); }
};

TEST_P(StringLength, CharactersAndBytes) {
    const LengthCase& c = GetParam();
    Session s = open(c.csid);
    ASSERT_NE(s, nullptr);
    if (c.defaultGroup != 0xFF)
        s->defaultGroup = c.defaultGroup;
    // Guard bytes behind the terminator would be counted by a walk that
    // steps over it.
    std::string text = c.bytes + std::string(c.csid == 160 ? 2 : 1, '\0') + "\x10\x41\x41";
    uint32_t chars = 99, bytes = 99;
    EXPECT_EQ(qxSTRLen(s.get(), text.data(), &chars), 0u);
    EXPECT_EQ(chars, c.chars);
    EXPECT_EQ(qxSTRLenBytes(s.get(), text.data(), &bytes), 0u);
    EXPECT_EQ(bytes, c.bytes.size() + (c.csid == 160 ? 2 : 1)) << "terminator included";
}

INSTANTIATE_TEST_SUITE_P(Sets, StringLength, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(StringLengthArguments, MissingPiecesAreRefused) {
    useBuiltTables();
    Session s = open(9);
    uint32_t n = 7;
    EXPECT_EQ(qxSTRLen(nullptr, "a", &n), QXSTR_E_BADARG);
    EXPECT_EQ(qxSTRLen(s.get(), nullptr, &n), QXSTR_E_BADARG);
    EXPECT_EQ(qxSTRLenBytes(s.get(), "a", nullptr), QXSTR_E_BADARG);
    EXPECT_EQ(n, 7u);
}

} // namespace
