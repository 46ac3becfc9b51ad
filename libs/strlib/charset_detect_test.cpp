// Detection of East Asian sets from sample texts (made with iconv) and the
// display width of UCS-2 and multi-byte text.
#include "strlib_internal.h"
#include "strlib_test_support.h"

#include <iconv.h>

namespace {

using namespace strlib_test;

// Converts UTF-8 into the named encoding. The buffer allows four bytes for each input byte plus 16
// for escapes, and is cut to the bytes written at the end.
std::string iconvFrom(const char* to, const std::string& utf8) {
    iconv_t cd = iconv_open(to, "UTF-8");
    EXPECT_NE(cd, iconv_t(-1)) << "iconv lacks " << to;
    // EXPECT_NE only records the failure, so the return keeps the invalid handle away from iconv.
    if (cd == iconv_t(-1))
        return {};
    std::string out(utf8.size() * 4 + 16, '\0');
    char* ip = const_cast<char*>(utf8.data());
    char* op = out.data();
    size_t il = utf8.size(), ol = out.size();
    EXPECT_NE(iconv(cd, &ip, &il, &op, &ol), size_t(-1));
    // A call without input writes the closing shift sequence of stateful encodings such as
    // ISO-2022-JP.
    iconv(cd, nullptr, nullptr, &op, &ol);
    iconv_close(cd);
    out.resize(out.size() - ol);
    return out;
}

int16_t detect(const std::string& bytes, const char* country = nullptr,
               const char* language = nullptr) {
    // Starts at -1, which no expected result equals, so a call that stores nothing is noticed.
    int16_t csid = -1;
    EXPECT_EQ(qxSTRGetCharSetFromText(bytes.data(), uint32_t(bytes.size()), country, language,
                                      &csid),
              0u);
    return csid;
}

TEST(CharSetDetection, SampleTexts) {
    const std::string japanese = "日本語のテキストです。カタカナとひらがな";
    EXPECT_EQ(detect(iconvFrom("ISO-2022-JP", japanese)), 3277);
    EXPECT_EQ(detect(iconvFrom("SHIFT_JIS", japanese)), 18);
    EXPECT_EQ(detect(iconvFrom("EUC-JP", japanese)), 23);
    EXPECT_EQ(detect("plain ASCII text"), 31);
    EXPECT_EQ(detect("\x1b\x24\x42\x30\x21\x1b\x28\x42"), 3277);
    // 0x82 without its high bit is 2, below the first JIS row, so this can't be EUC.
    EXPECT_EQ(detect("\x82\xa0"), 18);
    // 0xA4 is also a half-width katakana byte in Shift-JIS; the result depends on the EUC test
    // running first.
    EXPECT_EQ(detect("\xa4\xa2"), 23);
    EXPECT_EQ(detect(iconvFrom("ISO-2022-KR", "한국어 텍스트"), "KR"), 3303);
    EXPECT_EQ(detect(iconvFrom("EUC-KR", "한국어 텍스트"), nullptr, "ko"), 24);
    // A character of CNS plane 2 takes four bytes behind 0x8E.
    EXPECT_EQ(detect(iconvFrom("EUC-TW", "中文") + "\x8e\xa2\xa1\xa1", "TW"), 3302);
    // Big5 text lacks the four-byte sequences, so the default for TW stays.
    EXPECT_EQ(detect(iconvFrom("BIG5", "中文測試"), "TW"), 26);
    EXPECT_EQ(detect("x", "CN", "zh"), 26) << "the language rule comes first";
    EXPECT_EQ(detect("x", "CN"), 27);
    EXPECT_EQ(detect("x", "C"), 31) << "codes are compared whole";
}

TEST(CharSetDetection, StaysInsideTheCount) {
    // An escape cut by the count is no evidence.
    const std::string t = "\x1b\x24\x42";
    int16_t csid = 0;
    // With a count of 2 the third escape byte reads as 0, the escape is passed over and '$' is
    // plain ASCII.
    ASSERT_EQ(qxSTRGetCharSetFromText(t.data(), 2, nullptr, nullptr, &csid), 0u);
    EXPECT_EQ(csid, 31);
    // Null text is accepted only together with a count of 0.
    ASSERT_EQ(qxSTRGetCharSetFromText(nullptr, 0, nullptr, nullptr, &csid), 0u);
    EXPECT_EQ(csid, 31);
}

TEST(TextWidth, NarrowAndWideCells) {
    useBuiltTables();
    Session wide = open(160), mb = open(256);
    int32_t w = 0;
    std::vector<uint8_t> t = ucs2(u"A\u3042\uFF21");
    // The count of -1 below needs a terminator, which is a whole zero unit in UCS-2.
    t.insert(t.end(), {0, 0});
    ASSERT_EQ(qxSTRGetTextWidth(wide.get(), t.data(), -1, &w), 0u);
    // One cell for A, two each for the hiragana and the full-width letter.
    EXPECT_EQ(w, 5);
    std::vector<uint8_t> half = ucs2(u"\uFF61");
    ASSERT_EQ(qxSTRGetTextWidth(wide.get(), half.data(), 1, &w), 0u);
    EXPECT_EQ(w, 1);
    ASSERT_EQ(qxSTRGetTextWidth(wide.get(), t.data(), 0, &w), 0u);
    EXPECT_EQ(w, 0);
    // A group-0x10 character is wide; a two-byte group-2 character narrow.
    ASSERT_EQ(qxSTRGetTextWidth(mb.get(), "\x41\x10\x88\x9f\x02\xc4", -1, &w), 0u);
    // A takes 1, the prefixed pair 0x88 0x9F takes 2 and 0x02 0xC4 takes 1.
    EXPECT_EQ(w, 4);
    // Now the same pair needs no prefix and is found wide by its lead byte: 2 + 1 = 3.
    mb->defaultGroup = 0x10;
    ASSERT_EQ(qxSTRGetTextWidth(mb.get(), "\x88\x9f\x41", -1, &w), 0u);
    EXPECT_EQ(w, 3);
    Session single = open(82);
    ASSERT_EQ(qxSTRGetTextWidth(single.get(), "abc", -1, &w), 0u);
    EXPECT_EQ(w, 0) << "single-byte sets have no width here";
}

} // namespace
