// Extended conversion: growing and returning the target, files in and out,
// the caller's fallback, exact counts and the two steps through UCS-2.
#include "strlib_internal.h"
#include "strlib_test_support.h"

#include <cstdio>
#include <fstream>
#include <iterator>

namespace {

using namespace strlib_test;

// Calls qxSTRCpyXlateExt with different option bits and checks the target, the counts and the
// flags in the result record. SetUp opens a UCS-2 and a 1252 session and picks a directory for the
// file tests. The options are written as plain numbers here, and they must match the constants at
// the top of xlate_ext.cpp. A return of 0 does not prove that the text fitted, so the tests look
// at the flags as well.
class XlateExt : public ::testing::Test {
protected:
    void SetUp() override {
        useBuiltTables();
        wide = open(160);
        latin = open(82);
        ASSERT_TRUE(wide && latin);
        dir = ::testing::TempDir();
    }
    Session wide, latin;
    std::string dir;
};

TEST_F(XlateExt, GrowsANullTargetAndReturnsIt) {
    std::string text(300, 'x');
    int32_t count = 0;
    // 0x0200 is kGrow. With a null target of size 0 the library allocates one itself, and the
    // count of 0 makes it read up to the null.
    qxSTRXlateExtOptions o{0x0200, 0, nullptr, nullptr};
    qxSTRXlateExtResult r{};
    ASSERT_EQ(qxSTRCpyXlateExt(wide.get(), latin.get(), nullptr, 0, text.data(), &count, &o,
                               nullptr, &r),
              0u);
    ASSERT_NE(r.buffer, nullptr);
    EXPECT_EQ(r.flags & 0x10, 0x10u);
    // 300 characters at two bytes each, plus two for the terminator. The last "x" is therefore at
    // 598 and the terminator at 600 and 601.
    EXPECT_EQ(r.dstBytes, 602u) << "with the wide terminator";
    EXPECT_EQ(r.srcChars, 300u);
    const uint8_t* b = static_cast<const uint8_t*>(r.buffer);
    EXPECT_EQ(b[598], 'x');
    EXPECT_EQ(b[600] | b[601], 0);
    // A returned buffer belongs to the caller, who has to free it.
    qxSTRMemFree(r.buffer);
}

TEST_F(XlateExt, FileToFile) {
    const std::string in = dir + "/strlib_ext_in.txt", out = dir + "/strlib_ext_out.txt";
    std::ofstream(in, std::ios::binary) << "caf\xe9";
    int32_t count = 0;
    // kFromFile with kToFile: source and target are both passed as null, since the names in the
    // options take their place.
    qxSTRXlateExtOptions o{0x0800 | 0x1000, 0, in.c_str(), out.c_str()};
    qxSTRXlateExtResult r{};
    ASSERT_EQ(qxSTRCpyXlateExt(wide.get(), latin.get(), nullptr, 0, nullptr, &count, &o, nullptr,
                               &r),
              0u);
    // The caller's count is overwritten with the size of the file.
    EXPECT_EQ(count, 4);
    std::ifstream f(out, std::ios::binary);
    std::string got((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // The text holds nulls, so its length is given: four characters and the terminator make ten
    // bytes.
    EXPECT_EQ(got, std::string("c\0a\0f\0\xe9\0\0\0", 10));
    // An empty source file gives a file with the terminator only.
    std::ofstream(in, std::ios::binary | std::ios::trunc);
    // The old count of 4 does no harm, because it is replaced by the file's size, 0. The text then
    // ends at the zeros behind the empty buffer, and one 1252 terminator is written.
    ASSERT_EQ(qxSTRCpyXlateExt(latin.get(), wide.get(), nullptr, 0, nullptr, &count, &o, nullptr,
                               &r),
              0u);
    std::ifstream g(out, std::ios::binary);
    got.assign((std::istreambuf_iterator<char>(g)), std::istreambuf_iterator<char>());
    EXPECT_EQ(got, std::string(1, '\0'));
    // A missing source file.
    qxSTRXlateExtOptions missing{0x0800, 0, "/nonexistent/strlib", nullptr};
    uint8_t dst[8];
    EXPECT_EQ(qxSTRCpyXlateExt(wide.get(), latin.get(), dst, sizeof dst, nullptr, &count,
                               &missing, nullptr, &r),
              QXSTR_E_FILE);
    EXPECT_EQ(r.flags & 0x80, 0x80u);
    qxSTRXlateExtOptions unwritable{0x1000, 0, nullptr, "/nonexistent/dir/out"};
    count = 0;
    // The conversion itself succeeds; only opening the output fails, so the error is the write
    // error with flag 0x40.
    EXPECT_EQ(qxSTRCpyXlateExt(wide.get(), latin.get(), nullptr, 0, const_cast<char*>("a"),
                               &count, &unwritable, nullptr, &r),
              QXSTR_E_FILE_WRITE);
    EXPECT_EQ(r.flags & 0x40, 0x40u);
}

TEST_F(XlateExt, ExactCountsAndSmallTargets) {
    int32_t count = 0;
    // 0x0020 is kExactCount: 0 then means no characters at all, not a run to the null, so the null
    // source and target are accepted.
    qxSTRXlateExtOptions exact{0x0020, 0, nullptr, nullptr};
    qxSTRXlateExtResult r{};
    r.flags = 77;
    EXPECT_EQ(qxSTRCpyXlateExt(wide.get(), latin.get(), nullptr, 0, nullptr, &count, &exact,
                               nullptr, &r),
              0u);
    EXPECT_EQ(r.flags, 0u) << "zeroed";
    uint8_t small[4];
    std::memset(small, 0xEE, sizeof small);
    qxSTRXlateExtOptions plain{0, 0, nullptr, nullptr};
    // Four bytes hold "a" and the wide terminator. The call returns 0 all the same: only flag 0x20
    // tells that the text was cut, and the counts stay zero.
    EXPECT_EQ(qxSTRCpyXlateExt(wide.get(), latin.get(), small, sizeof small,
                               const_cast<char*>("abcdef"), &count, &plain, nullptr, &r),
              0u);
    EXPECT_EQ(r.flags & 0x20, 0x20u);
    EXPECT_EQ(r.dstBytes, 0u);
    EXPECT_EQ(small[0], 'a');
    // Exact: three bytes, no terminator, nulls are characters.
    count = 3;
    uint8_t out[16];
    std::memset(out, 0xEE, sizeof out);
    // The null in the middle is converted like any other character, giving 3 * 2 = 6 bytes, and
    // the untouched seventh byte shows that no terminator follows.
    ASSERT_EQ(qxSTRCpyXlateExt(wide.get(), latin.get(), out, sizeof out,
                               const_cast<char*>("a\0b"), &count, &exact, nullptr, &r),
              0u);
    EXPECT_EQ(r.dstBytes, 6u);
    EXPECT_EQ(out[6], 0xEE);
}

// Counts calls to star and is never reset, so the expected value of 1 holds only while a single
// test uses it.
uint32_t g_calls = 0;
// Stands in for one UCS-2 unit: two source bytes used, one target byte made. It reports the same
// counts when there is no room, so the total size needed stays right.
uint32_t star(qxSTRSession*, qxSTRSession*, void* dst, uint32_t room, void*, int32_t, int32_t,
              uint32_t, qxSTRXlateStats* st) {
    ++g_calls;
    if (room >= 1)
        *static_cast<uint8_t*>(dst) = '*';
    st->srcBytes = 2;
    st->srcChars = 1;
    st->dstBytes = 1;
    st->convChars = 1;
    return room >= 1 ? 0 : QXSTR_E_TOO_SMALL;
}

TEST_F(XlateExt, TheCallersFallbackForOneCall) {
    std::vector<uint8_t> in = ucs2(u"a\u4E00b");
    in.insert(in.end(), {0, 0});
    int32_t count = 0;
    qxSTRXlateExtOptions o{0x0010 | 0x2000, 0, nullptr, nullptr};
    qxSTRXlateExtResult r{};
    char out[8] = {};
    ASSERT_EQ(qxSTRCpyXlateExt(latin.get(), wide.get(), out, sizeof out, in.data(), &count, &o,
                               star, &r),
              0u);
    EXPECT_STREQ(out, "a*b");
    // "a" and "b" are in the table, so only U+4E00 reaches the fallback.
    EXPECT_EQ(g_calls, 1u);
    // If it stayed installed, later conversions into this session would still call star.
    EXPECT_EQ(latin->converter->userFallback, nullptr) << "removed after the call";
}

TEST_F(XlateExt, ThroughUcs2WithoutACommonTable) {
    Session sjis = open(18);
    // The literal is split because "A" is also a hex digit and would be read as part of the \x9f
    // escape.
    const char* text = "\x88\x9f" "A";
    int32_t count = 0;
    qxSTRXlateExtOptions o{0x2000, 0, nullptr, nullptr};
    qxSTRXlateExtResult r{};
    char out[16] = {};
    Session euc = open(3301);
    // No table covers this pair, so the text goes through UCS-2: 88 9F and "A" become two units,
    // and the second step turns them into B0 A1 and "A".
    ASSERT_EQ(qxSTRCpyXlateExt(euc.get(), sjis.get(), out, sizeof out, const_cast<char*>(text),
                               &count, &o, nullptr, &r),
              0u);
    EXPECT_STREQ(out, "\xb0\xa1" "A");
    // Three bytes is the length of the original text; the UCS-2 text between the steps has four.
    EXPECT_EQ(r.srcBytes, 3u) << "the caller's source";
    EXPECT_EQ(r.srcChars, 2u);
    // 0x0080 is kNoTwoStep, which brings the table error back instead of taking the detour.
    qxSTRXlateExtOptions direct{0x2000 | 0x0080, 0, nullptr, nullptr};
    EXPECT_EQ(qxSTRCpyXlateExt(euc.get(), sjis.get(), out, sizeof out, const_cast<char*>(text),
                               &count, &direct, nullptr, &r),
              QXSTR_E_BAD_TABLE);
}

} // namespace
