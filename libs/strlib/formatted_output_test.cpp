// The format engine of UCS-2 and byte sessions, its argument check, and the
// run-length blocks.
#include "strlib_internal.h"
#include "strlib_test_support.h"

namespace {

using namespace strlib_test;

class Formatting : public TwoSessions {
protected:
    std::u16string format1(const std::u16string& f, const void* arg) {
        uint8_t out[128];
        int16_t len = -1;
        std::vector<uint8_t> fmt = z(f);
        last = qxSTRSprintf(wide.get(), &len, out, sizeof out, 1, fmt.data(), arg);
        std::u16string r = text(out);
        EXPECT_EQ(size_t(len), r.size());
        return r;
    }
    uint32_t last = 0;
};

TEST_F(Formatting, StringsWithWidthAndPrecision) {
    std::vector<uint8_t> ab = z(u"ab");
    struct Case {
        std::u16string format, want;
    } cases[] = {
        {u"%5s", u"   ab"},  {u"%-5s", u"ab   "}, {u"%.1s", u"a"},     {u"%5.1s", u"    a"},
        {u"<%s>", u"<ab>"},  {u"%-+5d", u"%-+5d"}, {u"100%", u"100%"}, {u"%q", u"%q"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(format1(c.format, ab.data()), c.want);
}

TEST_F(Formatting, NumbersAreFormattedAndWidened) {
    uint8_t out[128];
    int16_t len = 0;
    std::vector<uint8_t> fmt = z(u"%d|%05.1f|%x|%c|%hd");
    ASSERT_EQ(qxSTRSprintf(wide.get(), &len, out, sizeof out, 5, fmt.data(), -17, 2.25, 255,
                           int(u'\u00E9'), 70000),
              0u);
    // "0" is no flag here: "05" is the width.
    EXPECT_EQ(text(out), u"-17|  2.2|ff|\u00E9|4464");
    char b[32];
    ASSERT_EQ(qxSTRSprintf(bytes.get(), &len, b, sizeof b, 2, "%s=%u", "n", 7u), 0u);
    EXPECT_STREQ(b, "n=7");
    EXPECT_EQ(len, 3);
}

TEST_F(Formatting, RefusesFormatsAskingForMoreArgumentsThanGiven) {
    char b[32] = "untouched";
    int16_t len = 5;
    EXPECT_EQ(qxSTRSprintf(bytes.get(), &len, b, sizeof b, 1, "%s %s", "one"), QXSTR_E_BADARG);
    EXPECT_STREQ(b, "untouched");
    EXPECT_EQ(qxSTRSprintf(bytes.get(), &len, b, sizeof b, 0, "%-+5d 100%"), 0u)
        << "what is no conversion takes no argument";
    EXPECT_EQ(qxSTRSprintf(bytes.get(), &len, b, sizeof b, 0, ""), QXSTR_E_BADARG)
        << "an empty result";
    EXPECT_EQ(qxSTRSprintf(bytes.get(), &len, nullptr, 4, 0, "x"), QXSTR_E_BADARG);
}

TEST_F(Formatting, OutputIsCutAtTheTarget) {
    char b[6];
    int16_t len = 0;
    EXPECT_EQ(qxSTRSprintf(bytes.get(), &len, b, sizeof b, 1, "%d", 123456789),
              QXSTR_E_TOO_SMALL);
    EXPECT_STREQ(b, "12345");
    EXPECT_EQ(len, 5);
}

TEST(RunLength, BlocksOfSharedHighBytes) {
    struct Case {
        std::u16string input;
        uint32_t size;
        int16_t length, header;
        size_t consumed;
    } cases[] = {
        {u"ABCDEF", 64, 6, 0x0001, 6},
        {u"\u4E00AB\u3041\u3042\u3043\u3044\u3045\u3046", 64, 6, 0, 3},
        {u"\u3041\u3042\u3043\u3044\u3045\u3046", 64, 6, 0x3001, 6},
        {u"\u3041\u3042\u3043\u3044\u3045\u3046", 8, 4, 0x3001, 4},
        {u"a\u4E00", 64, 4, 0, 2},
        {u"ab", 64, 2, 0x0001, 2},
        {u"", 64, 0, 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> in = z(c.input);
        uint8_t block[64] = {};
        const void* cur = in.data();
        int16_t length = -1, header = -1;
        ASSERT_EQ(qxSTRRunLenEncode(block, &cur, c.size, &length, &header), 0u);
        EXPECT_EQ(length, c.length);
        EXPECT_EQ(header, c.header);
        EXPECT_EQ(static_cast<const uint8_t*>(cur), in.data() + 2 * c.consumed);
    }
}

TEST(RunLength, DecodingAPackedBlockRoundTrips) {
    std::vector<uint8_t> in = z(u"\u3041\u3042\u3043\u3044\u3045\u3046xy");
    uint8_t block[64];
    const void* cur = in.data();
    int16_t length = 0, header = 0;
    ASSERT_EQ(qxSTRRunLenEncode(block, &cur, sizeof block, &length, &header), 0u);
    uint8_t out[32];
    ASSERT_EQ(qxSTRRunLenDecode(out, sizeof out, block, length, header), 0u);
    EXPECT_EQ(text(out), u"\u3041\u3042\u3043\u3044\u3045\u3046");
    const uint8_t ab[] = {0x41, 0x42};
    ASSERT_EQ(qxSTRRunLenDecode(out, sizeof out, ab, 2, 0x3001), 0u);
    EXPECT_EQ(text(out), u"\u3041\u3042");
    EXPECT_EQ(qxSTRRunLenDecode(out, 4, ab, 2, 0x3001), QXSTR_E_TOO_SMALL);
    ASSERT_EQ(qxSTRRunLenDecode(out, sizeof out, ab, 2, 0), 0u);
    EXPECT_EQ(text(out), u"") << "a raw block writes only the terminator";
}

} // namespace
