// Bounded copies, number texts and 16-bit strings.
#include "shell/preferences.h"
#include "shell/string_utils.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

namespace {

TEST(StrCopyN, StopsAtTerminatorOrCount) {
    char buf[8];
    memset(buf, 'x', sizeof buf);
    StrCopyN(buf, "abc", 3);
    EXPECT_STREQ(buf, "abc");
    memset(buf, 'x', sizeof buf);
    StrCopyN(buf, "ab", 5);
    EXPECT_STREQ(buf, "ab");
    EXPECT_EQ(buf[3], 'x') << "nothing written after the source's terminator";
    StrCopyN(buf, "abcdef", 2);
    EXPECT_STREQ(buf, "ab");
    StrCopyN(buf, "abc", 0);
    EXPECT_STREQ(buf, "");
}

TEST(StrDefaultIfEmpty, FillsOnlyEmptyBuffers) {
    char buf[8] = "";
    EXPECT_EQ(StrDefaultIfEmpty(0, 0, "dflt", buf, 7), nullptr);
    EXPECT_STREQ(buf, "dflt");
    StrDefaultIfEmpty(0, 0, "other", buf, 7);
    EXPECT_STREQ(buf, "dflt");
}

TEST(StrFromInt, SignsAndExtremes) {
    const struct {
        LONG value;
        const char* text;
    } cases[] = {{-305, "-305"}, {0, "0"}, {INT32_MAX, "2147483647"}, {INT32_MIN, "-2147483648"}};
    for (const auto& c : cases) {
        char buf[16];
        char* end = StrFromInt(c.value, buf);
        EXPECT_STREQ(buf, c.text);
        EXPECT_EQ(end, buf + strlen(c.text));
    }
    char buf[16];
    StrFromUlong(4294967295u, buf);
    EXPECT_STREQ(buf, "4294967295");
}

TEST(StrParse, IntegersHexAndNumberSkipping) {
    EXPECT_EQ(StrToInt("  \t\n-12x"), -12);
    EXPECT_EQ(StrToInt("+7"), 7);
    EXPECT_EQ(StrToInt("x12"), 0);
    EXPECT_EQ(StrToLong("123456"), 123456);
    const char* text = "1fZ";
    const char* end = nullptr;
    EXPECT_EQ(StrHexToUl(text, &end), 0x1Fu);
    EXPECT_EQ(end, text + 2);
    std::string longText(200, '0');
    longText += "5";
    EXPECT_EQ(StrHexToUl(longText.c_str(), &end), 0u) << "only 127 characters are read";
    const char* n = "-42abc";
    EXPECT_EQ(StrSkipNumber(n), n + 3);
    EXPECT_EQ(StrSkipNumber("-x"), nullptr);
}

TEST(StrBytes, FindOtherByteAndTrim) {
    const char data[] = {7, 7, 7, 9};
    EXPECT_EQ(StrFindOtherByte(data, 4, 7), data + 3);
    EXPECT_EQ(StrFindOtherByte(data, 3, 7), nullptr);
    char a[] = "ab \t ";
    StrTrimRight(a);
    EXPECT_STREQ(a, "ab");
    char b[] = " \t ";
    StrTrimRight(b);
    EXPECT_STREQ(b, "");
    char c[] = "";
    StrTrimRight(c);
    EXPECT_STREQ(c, "");
}

TEST(StrReplaceSuffix, ComparesWithoutCase) {
    char a[] = "show.prs";
    EXPECT_EQ(StrReplaceSuffix(a, ".PRS", ".BAK"), 1);
    EXPECT_STREQ(a, "show.BAK");
    char b[] = "show.txt";
    EXPECT_EQ(StrReplaceSuffix(b, ".prs", ".bak"), 0);
    EXPECT_STREQ(b, "show.txt");
    char c[] = "ab";
    EXPECT_EQ(StrReplaceSuffix(c, ".prs", ".bak"), -1);
}

TEST(StrInCommaList, MatchesItemPrefixes) {
    const struct {
        const char* text;
        const char* list;
        int result;
    } cases[] = {
        {"Arial Bold", "Times, arial", 1}, {"Courier", "Times, arial", 0},
        {"x", ",, ", 0},                   {"Times", "Times", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StrInCommaList(c.text, c.list), c.result) << c.text << " in " << c.list;
}

TEST(StrCharCount, SingleByteCodePage) {
    EXPECT_EQ(StrCharCount("abc"), 3);
    EXPECT_EQ(StrCharsToBytes("abcdef", 4), 4);
    EXPECT_EQ(StrCharsToBytes("ab", 4), 2);
    EXPECT_EQ(StrIsLeadByteAt("abc", 1), 0);
    EXPECT_EQ(StrIsLeadByteAt("abc", 9), 0);
}

TEST(StrIsNumberLocale, CommaSeparator) {
    const struct {
        const char* text;
        int result;
    } cases[] = {
        {"1,5e10", 1}, {" -,5 ", 1}, {"12", 1},     {"+3,", 1},  {"1.5", 0},  {"e10", 0},
        {"1e100", 0},  {"12a", 0},   {"   ", 0},    {"-", 0},    {",", 0},    {"1e", 0},
        {"1E-99", 1},  {"\t7\t", 1}, {"1,5,5", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StrIsNumberLocale(c.text, ','), c.result) << '"' << c.text << '"';
    EXPECT_EQ(StrIsNumberLocale(nullptr, ','), 0);
}

class LocaleNumbers : public ::testing::Test {
protected:
    char sep = PrefGetChar(69);
    std::string withSep(const char* dotted) {
        std::string s = dotted;
        for (char& c : s)
            if (c == '.')
                c = sep;
        return s;
    }
};

TEST_F(LocaleNumbers, FormatFixedExpAuto) {
    char out[64];
    EXPECT_STREQ(StrFormatFixed(0.05, 3, out), withSep("0.050").c_str());
    EXPECT_STREQ(StrFormatFixed(-12.5, 1, out), withSep("-12.5").c_str());
    EXPECT_STREQ(StrFormatFixed(3.0, 0, out), "3");
    EXPECT_STREQ(StrFormatFixed(STR_NO_VALUE, 2, out), "");
    EXPECT_STREQ(StrFormatExp(12345.0, 2, out), withSep("1.23E+4").c_str());
    EXPECT_STREQ(StrFormatExp(-0.0015, 1, out), withSep("-1.5E-3").c_str());
    EXPECT_STREQ(StrFormatExp(5.0, 0, out), "5E+0");
    EXPECT_STREQ(StrFormatAuto(2.5, 10, out), withSep("2.5").c_str());
    EXPECT_STREQ(StrFormatAuto(100.0, 10, out), "100");
    EXPECT_STREQ(StrFormatAuto(1e12, 5, out), withSep("1.0E+12").c_str());
    EXPECT_STREQ(StrFormatAuto(STR_NO_VALUE, 5, out), "");
}

TEST_F(LocaleNumbers, ToDoubleRestoresText) {
    std::string s = withSep("2.25");
    double v = 0;
    EXPECT_EQ(StrToDoubleLocale(s.data(), &v), 1);
    EXPECT_DOUBLE_EQ(v, 2.25);
    EXPECT_EQ(s, withSep("2.25"));
    char bad[] = "abc";
    EXPECT_EQ(StrToDoubleLocale(bad, &v), 0);
}

TEST(StrW, CompareCopyAndLength) {
    const WCHAR ab[] = u"ab";
    const WCHAR abcd[] = u"abcd";
    EXPECT_EQ(StrWnCmp(ab, abcd, 5), 0) << "a prefix compares equal within n";
    EXPECT_EQ(StrWCmp(ab, abcd), -1);
    EXPECT_EQ(StrWCmp(abcd, ab), 1);
    EXPECT_EQ(StrWCmp(ab, u"ab"), 0);
    const WCHAR high[] = {0xFFFF, 0};
    EXPECT_EQ(StrWCmp(high, ab), 1) << "units compare unsigned";
    EXPECT_EQ(StrWnCmp(u"abX", u"abY", 2), 0);
    EXPECT_EQ(StrWnCmp(u"abX", u"abY", 3), -1);

    WCHAR buf[8];
    for (WCHAR& u : buf)
        u = 0x7777;
    StrWnCpy(buf, u"z", 3);
    EXPECT_EQ(buf[0], u'z');
    EXPECT_EQ(buf[1], 0);
    EXPECT_EQ(buf[2], 0);
    EXPECT_EQ(buf[3], 0x7777);
    StrWnCpy(buf, u"abcdef", 3);
    EXPECT_EQ(buf[3], 0x7777) << "a long source is not terminated";

    StrWCpy(buf, u"ab");
    StrWCat(buf, u"cd");
    EXPECT_EQ(StrWLen(buf), 4);
    EXPECT_EQ(StrWLen(nullptr), 0);
    EXPECT_EQ(StrWChr(buf, u'c'), buf + 2);
    EXPECT_EQ(StrWChr(buf, u'q'), nullptr);
    EXPECT_EQ(StrWAtol(u"-123x"), -123);
}

} // namespace
