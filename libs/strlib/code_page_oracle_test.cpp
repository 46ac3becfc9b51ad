// Every byte and every double-byte pair of each code page the player needs,
// converted into UCS-2 and back, against glibc's iconv and ICU.
//
// The tables come from ICU, so ICU must agree everywhere. iconv must agree
// too, except where the two oracles disagree with each other; those places
// are listed below, each with the reason, and there the library follows ICU.
// A byte neither oracle decodes must give the substitution character.
#include "strlib_internal.h"
#include "strlib_test_support.h"

#include <unicode/ucnv.h>

#include <iconv.h>

#include <map>
#include <optional>
#include <set>

namespace {

using namespace strlib_test;

struct CodePage {
    uint16_t cp;
    uint16_t csid;
    const char* iconvName;
    const char* icuName; // null: ICU lacks it, only iconv is asked
    bool doubleByte;
};

const CodePage kCodePages[] = {
    {437, 8, "CP437", "ibm-437", false},         {850, 9, "CP850", "ibm-850", false},
    {852, 2, "CP852", "ibm-852", false},         {857, 4, "CP857", "ibm-857", false},
    {860, 11, "CP860", "ibm-860", false},        {863, 13, "CP863", "ibm-863", false},
    {865, 14, "CP865", "ibm-865", false},        {866, 7, "CP866", "ibm-866", false},
    {869, 15, "CP869", "ibm-869", false},        {813, 38, "CP813", "ibm-813", false},
    {1257, 87, "CP1257", "windows-1257", false}, {1004, 3073, "CP1004", nullptr, false},
    {1250, 80, "CP1250", "windows-1250", false}, {1251, 81, "CP1251", "windows-1251", false},
    {1252, 82, "CP1252", "windows-1252", false}, {1253, 83, "CP1253", "windows-1253", false},
    {1254, 84, "CP1254", "windows-1254", false}, {932, 18, "CP932", "windows-932", true},
    {949, 24, "CP949", "windows-949", true},     {950, 26, "CP950", "windows-950", true},
    {936, 27, "CP936", "windows-936", true},
};

// A decoded character, or nothing when the oracle has no mapping.
using Unit = std::optional<uint16_t>;

Unit iconvDecode(const char* name, const std::vector<uint8_t>& bytes) {
    iconv_t cd = iconv_open("UCS-2LE", name);
    if (cd == iconv_t(-1))
        return std::nullopt;
    std::vector<char> in(bytes.begin(), bytes.end());
    char out[8];
    char* ip = in.data();
    char* op = out;
    size_t il = in.size(), ol = sizeof out;
    size_t r = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    if (r == size_t(-1) || il != 0 || sizeof out - ol != 2)
        return std::nullopt;
    return uint16_t(uint8_t(out[0]) | uint8_t(out[1]) << 8);
}

std::optional<std::vector<uint8_t>> iconvEncode(const char* name, uint16_t u) {
    iconv_t cd = iconv_open(name, "UCS-2LE");
    char in[2] = {char(u & 0xFF), char(u >> 8)};
    char out[8];
    char* ip = in;
    char* op = out;
    size_t il = 2, ol = sizeof out;
    size_t r = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    if (r == size_t(-1) || r > 0) // r > 0: an irreversible (approximate) conversion
        return std::nullopt;
    return std::vector<uint8_t>(out, op);
}

struct Icu {
    UConverter* c = nullptr;
    explicit Icu(const char* name) {
        UErrorCode e = U_ZERO_ERROR;
        c = ucnv_open(name, &e);
        ucnv_setToUCallBack(c, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &e);
        ucnv_setFromUCallBack(c, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &e);
    }
    ~Icu() { ucnv_close(c); }
    Unit decode(const std::vector<uint8_t>& bytes) const {
        UErrorCode e = U_ZERO_ERROR;
        ucnv_reset(c);
        UChar u[4];
        int n = ucnv_toUChars(c, u, 4, reinterpret_cast<const char*>(bytes.data()),
                              int(bytes.size()), &e);
        if (U_FAILURE(e) || n != 1)
            return std::nullopt;
        return u[0];
    }
    std::optional<std::vector<uint8_t>> encode(uint16_t u) const {
        UErrorCode e = U_ZERO_ERROR;
        ucnv_reset(c);
        UChar in = u;
        char out[8];
        int n = ucnv_fromUChars(c, out, sizeof out, &in, 1, &e);
        if (U_FAILURE(e) || n < 1)
            return std::nullopt;
        return std::vector<uint8_t>(out, out + n);
    }
};

// Places where ICU and iconv disagree; the library follows ICU there.
struct Difference {
    uint16_t cp;
    uint32_t code;
    const char* why;
};
const Difference kDifferences[] = {
    {437, 0xE6, "ICU reads 0xE6 as Greek mu, iconv as the micro sign"},
    {860, 0xE6, "ICU reads 0xE6 as Greek mu, iconv as the micro sign"},
    {863, 0xE6, "ICU reads 0xE6 as Greek mu, iconv as the micro sign"},
    {865, 0xE6, "ICU reads 0xE6 as Greek mu, iconv as the micro sign"},
    {852, 0xAA, "iconv has the not sign at 0xAA, ICU nothing"},
    {949, 0x80, "ICU gives 0x80 the control U+0080, iconv nothing"},
    {869, 0x88, "Greek ano teleia (ICU) against the middle dot (iconv)"},
    {869, 0xEF, "the acute accent (ICU) against the Greek tonos (iconv)"},
    {813, 0xA4, "iconv follows the 2003 Greek set: euro sign"},
    {813, 0xA5, "iconv follows the 2003 Greek set: drachma sign"},
    {813, 0xAA, "iconv follows the 2003 Greek set: ypogegrammeni"},
    {813, 0xB4, "the acute accent (ICU) against the Greek tonos (iconv)"},
    {813, 0xB7, "Greek ano teleia (ICU) against the middle dot (iconv)"},
    {950, 0xA2A4, "the box-drawing characters have two codes; ICU writes the later one"},
    {950, 0xA2A5, "the box-drawing characters have two codes; ICU writes the later one"},
    {950, 0xA2A6, "the box-drawing characters have two codes; ICU writes the later one"},
    {950, 0xA2A7, "the box-drawing characters have two codes; ICU writes the later one"},
};

bool windowsSingleByte(uint16_t cp) {
    return cp >= 1250 && cp <= 1257;
}

bool documented(uint16_t cp, uint32_t code, Unit ours, Unit gnu) {
    for (const Difference& d : kDifferences)
        if (d.cp == cp && d.code == code)
            return true;
    // ICU maps the user-defined areas of the Windows double-byte code pages
    // to private-use characters; iconv leaves them out.
    if (!gnu && ours && *ours >= 0xE000 && *ours <= 0xF8FF)
        return true;
    // ICU gives the unassigned bytes of the Windows code pages the character
    // of the same value, as Windows itself does; iconv refuses them.
    if (!gnu && ours && windowsSingleByte(cp) && *ours == code)
        return true;
    return false;
}

// One character of the code page into UCS-2 through the library; nothing
// when it gave the substitution character.
Unit ourDecode(qxSTRSession* ucs, qxSTRSession* cp, std::vector<uint8_t> bytes) {
    bytes.push_back(0);
    uint8_t out[8] = {};
    qxSTRXlateStats st{};
    uint32_t r =
        XlateText(ucs, cp, out, sizeof out, bytes.data(), int32_t(bytes.size() - 1), 1, 0, &st);
    EXPECT_EQ(r, 0u);
    EXPECT_EQ(st.dstBytes, 2u) << "one character gives one unit";
    if (st.resultFlags & 0x4) {
        EXPECT_EQ(strlib::rd16(out), u'?');
        return std::nullopt;
    }
    return strlib::rd16(out);
}

std::optional<std::vector<uint8_t>> ourEncode(qxSTRSession* cp, qxSTRSession* ucs, uint16_t u) {
    uint8_t in[4] = {uint8_t(u), uint8_t(u >> 8), 0, 0};
    uint8_t out[8] = {};
    qxSTRXlateStats st{};
    EXPECT_EQ(XlateText(cp, ucs, out, sizeof out, in, 2, 1, 0, &st), 0u);
    if (st.resultFlags & 0x4)
        return std::nullopt;
    return std::vector<uint8_t>(out, out + st.dstBytes);
}

class CodePageOracle : public ::testing::TestWithParam<CodePage> {
protected:
    void SetUp() override { useBuiltTables(); }
};

TEST_P(CodePageOracle, EveryCodeConvertsToUcs2AndBackAsTheOraclesDo) {
    const CodePage& p = GetParam();
    Session ucs = open(QXSTR_CSID_UCS2);
    Session cp = open(p.csid);
    ASSERT_TRUE(ucs && cp);
    std::unique_ptr<Icu> icu(p.icuName ? new Icu(p.icuName) : nullptr);

    std::vector<std::vector<uint8_t>> codes;
    for (int b = 1; b < 256; ++b) {
        bool lead = p.doubleByte &&
                    VNLINT_is_leadbyte(std::vector<uint8_t>{uint8_t(b), 0}.data(),
                                       strlib::slotTable(cp.get(), 2), strlib::dbcsGroup(p.csid));
        if (!lead) {
            codes.push_back({uint8_t(b)});
            continue;
        }
        for (int t = 0x40; t < 0xFF; ++t)
            codes.push_back({uint8_t(b), uint8_t(t)});
    }
    size_t checked = 0;
    std::set<uint16_t> seen;
    for (const auto& code : codes) {
        uint32_t key = code.size() == 1 ? code[0] : uint32_t(code[0]) << 8 | code[1];
        // These map their controls to themselves, where ICU moves three.
        bool ibmControl = code.size() == 1 && p.icuName &&
                          (p.cp == 932 || std::string(p.icuName).rfind("ibm-", 0) == 0) &&
                          (code[0] < 0x20 || code[0] == 0x7F);
        Unit gnu = iconvDecode(p.iconvName, code);
        Unit ref = icu && !ibmControl ? icu->decode(code) : gnu;
        // A pair no oracle reads may be a lead byte before a byte that can't
        // follow it, which is two characters (tested on its own).
        if (code.size() == 2 && !gnu && !ref)
            continue;
        Unit ours = ourDecode(ucs.get(), cp.get(), code);
        ASSERT_EQ(ours, ref) << p.cp << " code " << std::hex << key;
        bool known = documented(p.cp, key, ours, gnu);
        if (!known) {
            ASSERT_EQ(ours, gnu) << p.cp << " code " << std::hex << key << " differs from iconv";
        }
        if (!ours || !seen.insert(*ours).second)
            continue;
        // And back.
        auto back = ourEncode(cp.get(), ucs.get(), *ours);
        auto gnuBack = iconvEncode(p.iconvName, *ours);
        auto refBack = icu && !ibmControl ? icu->encode(*ours) : gnuBack;
        ASSERT_EQ(back, refBack) << p.cp << " unit " << std::hex << *ours;
        if (!known) {
            ASSERT_EQ(back, gnuBack)
                << p.cp << " unit " << std::hex << *ours << " differs from iconv";
        }
        ++checked;
    }
    EXPECT_GT(checked, p.doubleByte ? 7000u : 120u);
}

INSTANTIATE_TEST_SUITE_P(AllCodePages, CodePageOracle, ::testing::ValuesIn(kCodePages),
                         [](const auto& info) { return "cp" + std::to_string(info.param.cp); });

TEST(CodePageOracleTest, BytesNoOracleDecodesGiveTheSubstitutionCharacter) {
    useBuiltTables();
    Session ucs = open(QXSTR_CSID_UCS2);
    Session cp = open(2); // 852 leaves 0xAA undefined in ICU
    uint8_t in[] = {'a', 0xAA, 'b', 0};
    uint8_t out[16] = {};
    qxSTRXlateStats st{};
    ASSERT_EQ(XlateText(ucs.get(), cp.get(), out, sizeof out, in, 3, 1, 0, &st), 0u);
    EXPECT_EQ(std::vector<uint8_t>(out, out + st.dstBytes), ucs2(u"a?b"));
    EXPECT_EQ(st.resultFlags, 0x4u);
}

} // namespace
