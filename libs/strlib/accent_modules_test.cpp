// Accent-prefix text composed into UCS-2 and into the multi-byte set.
#include "strlib_internal.h"
#include "strlib_test_support.h"

namespace {

using namespace strlib_test;
using Bytes = std::vector<uint8_t>;

TEST(AccentPrefixes, PairsComposeIntoUcs2AndTheMultiByteSet) {
    useBuiltTables();
    Session text = open(2816), ucs = open(QXSTR_CSID_UCS2), vm = open(QXSTR_CSID_VMBCS);
    ASSERT_TRUE(text && ucs && vm);
    struct Case {
        std::string in;
        std::u16string unicode;
        Bytes multiByte; // default group 1
    } cases[] = {
        {"\xC2"
         "e",
         u"\u00E9",
         {0x82}},
        {"\xC1"
         "A",
         u"\u00C0",
         {0xB7}},
        {"\xC2"
         "C",
         u"\u0106",
         {0x06, 0x8F}},
        {"\xC6"
         "G",
         u"\u011E",
         {0x08, 0xD0}},
        {"\xC2"
         "g",
         u"\u01F5",
         {0x14, 0x01, 0xF5}},
        {"\xC1 ", u"`", {'`'}},
        {"x\xCF"
         "zy",
         u"x\u017Ey",
         {'x', 0x06, 0xA7, 'y'}},
        {"\xC2"
         "q",
         u"?q",
         {'?', 'q'}}, // no such pair: substituted
    };
    for (const Case& c : cases) {
        std::string in = c.in;
        Bytes wide(32, 0), narrow(32, 0);
        ASSERT_EQ(qxSTRCpyXlate(ucs.get(), text.get(), wide.data(), 32, in.data(), 0), 0u);
        EXPECT_EQ(Bytes(wide.begin(), wide.begin() + 2 * c.unicode.size()), ucs2(c.unicode))
            << c.in;
        ASSERT_EQ(qxSTRCpyXlate(vm.get(), text.get(), narrow.data(), 32, in.data(), 0), 0u);
        EXPECT_EQ(Bytes(narrow.begin(), narrow.begin() + c.multiByte.size()), c.multiByte) << c.in;
        EXPECT_EQ(narrow[c.multiByte.size()], 0);
        // The multi-byte form reads back as the same character.
        Bytes back(32, 0);
        ASSERT_EQ(qxSTRCpyXlate(ucs.get(), vm.get(), back.data(), 32, narrow.data(), 0), 0u);
        EXPECT_EQ(back, wide) << c.in;
    }
}

TEST(AccentPrefixes, APairThatDoesNotFitIsNotWritten) {
    useBuiltTables();
    Session text = open(2816), ucs = open(QXSTR_CSID_UCS2);
    char in[] = "\xC2"
                "e";
    Bytes out(4, 0xEE);
    qxSTRXlateStats st{};
    EXPECT_EQ(XlateText(ucs.get(), text.get(), out.data(), 1, in, 2, 0, 0, &st), QXSTR_E_TOO_SMALL);
    EXPECT_EQ(out[0], 0xEE);
    EXPECT_EQ(st.dstBytes, 2u);
    EXPECT_EQ(st.srcChars, 2u) << "accent and base both consumed";
}

} // namespace
