// The collation modules: Thai comparison (code page 874 sessions through
// their table, UCS-2 text by the module installed directly) and the
// ideograph weights of Chinese, Japanese and Korean sessions, whose order
// is their code page's (the code-page bytes from iconv).
#include "strlib_internal.h"
#include "strlib_test_support.h"

#include <iconv.h>

#include <algorithm>

namespace {

using namespace strlib_test;

// The result starts at 99, outside the -1, 0 and 1 the tests expect, so a call that leaves it
// unwritten also fails the caller's check.
int16_t compare(qxSTRSession* s, const void* a, const void* b, uint16_t flags = 0) {
    int16_t r = 99;
    EXPECT_EQ(qxSTREqual(s, a, b, flags, &r), 0u);
    return r;
}

class ThaiCollation : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests use the session and its
    // compare entry without checking them again.
    void SetUp() override {
        useBuiltTables();
        thai = open(144);
        ASSERT_NE(thai, nullptr);
        ASSERT_NE(thai->converter, nullptr);
        ASSERT_NE(thai->converter->compare, nullptr) << "the Thai table binds module 1";
    }
    Session thai;
};

// Differences are ranked, not taken in text order. In the second row E0 stands first on the left,
// yet consonant A1 against A2 decides and gives -1. In the third row the consonant and the vowel
// D2 agree, so tone marks E8 and E9 decide.
TEST_F(ThaiCollation, LeadingVowelsToneMarksAndSigns) {
    struct Case {
        const char *a, *b;
        uint16_t flags;
        int16_t want;
        const char* why;
    } cases[] = {
        {"\xe0\xa1\xd2", "\xa1\xd2", 0, 1, "a leading vowel sorts after the bare consonant"},
        {"\xe0\xa1\xd2", "\xa2\xd2", 0, -1, "consonants decide before leading vowels"},
        {"\xa1\xe8\xd2", "\xa1\xe9\xd2", 0, -1, "tone marks decide last"},
        {"\xa1\xe8\xd2", "\xa1\xd2", 0, 1, "an extra tone mark sorts after"},
        {"\xa1\xe8\xd2", "\xa2\xd2", 0, -1, "the consonant before the tone mark"},
        {"0", "\xf0", 0, -1, "the Thai zero right after the ASCII zero"},
        {"\xf0", "1", 0, -1, ""},
        {"\xf0", "z", 8, 1, "digits after letters"},
        {"\xcf", "\xa1", 0, -1, "signs before consonants"},
        {"\xdf", "\xcf", 0, 1, ""},
        {"\xfb", "\xfa", 0, 1, ""},
        {"abc", "ABC", 0, 1, "case by the masks"},
        {"abc", "ABC", 1, 0, ""},
        {"\xa1", "\xa1\xa1", 0, -1, "the shorter text first"},
        {"", "", 0, 0, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(compare(thai.get(), c.a, c.b, c.flags), c.want) << c.why;
    int16_t r = 9;
    // With a count of 1 just A1 is compared on each side; the differing A2 and A3 come after it.
    ASSERT_EQ(qxSTRnEqual(thai.get(), "\xa1\xa2", "\xa1\xa3", 0, 1, &r), 0u);
    EXPECT_EQ(r, 0) << "the count ends the comparison";
}

TEST_F(ThaiCollation, WeightsOfDigits) {
    // The two states differ in the last field alone, the flag 8 that puts digits after letters in
    // the cases above. In both, the Thai zero F0 weighs 0x10000 more than the ASCII zero.
    strlib::ThaiState plain{0, 2, 1, 0xFFFFFFFF, 0}, digitsLast{0, 2, 1, 0xFFFFFFFF, 8};
    EXPECT_EQ(strlib::ThaiWeight('0', plain), 0x30000000u);
    EXPECT_EQ(strlib::ThaiWeight(0xF0, plain), 0x30010000u);
    EXPECT_EQ(strlib::ThaiWeight('0', digitsLast), 0x7FF00000u);
    EXPECT_EQ(strlib::ThaiWeight(0xF0, digitsLast), 0x7FF10000u);
    EXPECT_EQ(strlib::ThaiWeight(' ', plain), 0x40000u);
}

TEST(ThaiUcs2, TheThaiBlockComparesAsCodePage874) {
    useBuiltTables();
    Session wide = open(160);
    // Code 4 stores the compare entry and its argument and nothing else, creating the converter
    // record if the session has none, so no init runs.
    ASSERT_EQ(strlib::moduleInstall(wide.get(), 4,
                                    reinterpret_cast<const void*>(strlib::thaiCompare), 0),
              0u);
    // These are the texts of the first two rows above: U+0E40, U+0E01, U+0E02 and U+0E32 are bytes
    // E0, A1, A2 and D2 in the code page, so the same signs are expected.
    std::vector<uint8_t> a = z(u"\u0E40\u0E01\u0E32"), b = z(u"\u0E01\u0E32"),
                         c = z(u"\u0E02\u0E32");
    EXPECT_EQ(compare(wide.get(), a.data(), b.data()), 1);
    EXPECT_EQ(compare(wide.get(), a.data(), c.data()), -1);
    EXPECT_EQ(compare(wide.get(), a.data(), b.data(), 0x8000), 1)
        << "flag 0x8000 takes the table weights instead";
}

// An empty result means that the character has no code in the code page, which the ideograph test
// uses as its filter.
std::vector<uint8_t> codePageBytes(const char* name, char16_t u) {
    iconv_t cd = iconv_open(name, "UCS-2LE");
    EXPECT_NE(cd, iconv_t(-1)) << "iconv lacks " << name;
    std::vector<uint8_t> out(8);
    if (cd == iconv_t(-1))
        return {};
    // UCS-2LE wants the low byte first: U+4E2D goes in as 2D 4E.
    char in[2] = {char(u & 0xFF), char(u >> 8)};
    char* ip = in;
    char* op = reinterpret_cast<char*>(out.data());
    size_t il = 2, ol = out.size();
    size_t r = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    if (r == size_t(-1))
        return {};
    // iconv leaves the unused room in ol, so a two-byte code leaves 6 of 8 and the vector shrinks
    // to 2.
    out.resize(out.size() - ol);
    return out;
}

TEST(IdeographWeights, IdeographsSortInTheirCodePagesOrder) {
    useBuiltTables();
    struct National {
        uint32_t country;
        const char* language;
        const char* codePage;
    } nationals[] = {{86, "zh", "CP936"}, {81, "ja", "CP932"}, {82, "ko", "CP949"}};
    const std::u16string ideographs = u"中文字漢汉语日本語国家人民大学山川一丁七万";
    for (const National& n : nationals) {
        qxSTRSession* raw = nullptr;
        ASSERT_EQ(qxSTROpenStrSession(&raw, &n.country, n.language, 160), 0u);
        Session s(raw);
        ASSERT_NE(s->converter, nullptr);
        ASSERT_NE(s->converter->weight, nullptr) << n.codePage;
        std::vector<char16_t> chars;
        // Characters the code page lacks are dropped before sorting, because an empty byte vector
        // would give them no real place in the reference order.
        for (char16_t u : ideographs)
            if (!codePageBytes(n.codePage, u).empty())
                chars.push_back(u);
        std::vector<char16_t> ours = chars, theirs = chars;
        std::stable_sort(ours.begin(), ours.end(), [&](char16_t x, char16_t y) {
            std::vector<uint8_t> a = z(std::u16string(1, x)), b = z(std::u16string(1, y));
            return compare(s.get(), a.data(), b.data()) < 0;
        });
        std::stable_sort(theirs.begin(), theirs.end(), [&](char16_t x, char16_t y) {
            return codePageBytes(n.codePage, x) < codePageBytes(n.codePage, y);
        });
        EXPECT_EQ(std::u16string(ours.begin(), ours.end()),
                  std::u16string(theirs.begin(), theirs.end()))
            << n.codePage;
    }
}

TEST(IdeographWeights, WeightsOutsideTheCodePage) {
    useBuiltTables();
    const uint32_t china = 86;
    qxSTRSession* raw = nullptr;
    ASSERT_EQ(qxSTROpenStrSession(&raw, &china, "zh", 160), 0u);
    Session s(raw);
    // The second weight starts at 7 and the count at 1, so the checks prove that the call wrote
    // both: nothing is pending and the one character is used up.
    auto weightOf = [&](char16_t u) {
        std::vector<uint8_t> t = z(std::u16string(1, u));
        const void* cur = t.data();
        uint32_t w = 0, second = 7;
        int32_t count = 1;
        EXPECT_EQ(strlib::ideographWeight(s.get(), reinterpret_cast<const uint8_t**>(&cur), &w,
                                          &second, 0, 0, 0, &count),
                  0u);
        EXPECT_EQ(second, 0u);
        EXPECT_EQ(count, 0);
        return w;
    };
    EXPECT_EQ(weightOf(u'\u3000'), 0x40000u);
    // With no code, U+9FE0 itself fills the upper half with the top two bits set, giving
    // 0xDFE00000; a character with a code has that code there instead, as B0A1 below.
    EXPECT_EQ(weightOf(u'\u9FE0'), 0x9FE00000u | 0xC0000000u) << "no code in 936";
    EXPECT_EQ(weightOf(u'\u554A'), 0xB0A10000u) << "the first GB 2312 ideograph";
}

} // namespace
