// Traditional and Simplified Chinese through their extension sets, on the
// tables that name modules 3 and 6; ICU is the oracle for the pairs.
#include "strlib_internal.h"
#include "strlib_test_support.h"

#include <unicode/ucnv.h>

namespace {

using namespace strlib_test;
using Bytes = std::vector<uint8_t>;

uint16_t icuDecode(const char* name, const Bytes& pair) {
    UErrorCode e = U_ZERO_ERROR;
    UConverter* c = ucnv_open(name, &e);
    UChar out[4] = {};
    int n = ucnv_toUChars(c, out, 4, reinterpret_cast<const char*>(pair.data()), 2, &e);
    ucnv_close(c);
    return U_SUCCESS(e) && n == 1 ? out[0] : 0;
}

// Puts the translation table of that name into the session.
void choose(qxSTRSession* s, const char* name) {
    strlib::SearchArgs args;
    args.cls = 1;
    std::vector<const uint8_t*> found;
    ASSERT_EQ(strlib::searchHeaders(args, found), 0u);
    for (const uint8_t* h : found)
        if (h && std::strcmp(reinterpret_cast<const char*>(h + 2), name) == 0) {
            ASSERT_EQ(qxSTRSetTable(s, h), 0u);
            return;
        }
    FAIL() << name;
}

struct Out {
    uint32_t result;
    Bytes bytes;
    qxSTRXlateStats st;
};

Out convert(qxSTRSession* target, qxSTRSession* source, Bytes src, int32_t count,
            uint32_t room = 16) {
    Out o{};
    Bytes dst(16, 0xEE);
    src.resize(src.size() + 4, 0);
    o.result = XlateText(target, source, dst.data(), room, src.data(), count, 0, 0, &o.st);
    o.bytes.assign(dst.begin(), dst.begin() + std::min<uint32_t>(o.st.dstBytes, room));
    return o;
}

// The plain tables give these pairs private-use units and can't write the
// characters the fuller sets have there.
TEST(ExtensionSets, UnitsThePlainTablesLackGoThroughTheExtension) {
    useBuiltTables();
    struct Case {
        uint16_t csid;
        const char* table;
        const char* icuName;
        Bytes pair;
        qxSTRFallbackEntry fallback;
    } cases[] = {
        {26,
         "CP-950+HKSCS -> UCS-2",
         "ibm-1375",
         {0x87, 0x40},
         strlib::kTranslationModules[3].fallback},
        {27,
         "CP-936+GB18030 -> UCS-2",
         "gb18030",
         {0xFE, 0x50},
         strlib::kTranslationModules[6].fallback},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        uint16_t unit = icuDecode(c.icuName, c.pair);
        ASSERT_NE(unit, 0) << "the oracle knows the pair";
        ASSERT_TRUE(unit < 0xE000 || unit > 0xF8FF);
        Session plain = open(c.csid), cp = open(c.csid), ucs = open(QXSTR_CSID_UCS2);
        ASSERT_TRUE(plain && cp && ucs);
        Bytes text = ucs2(std::u16string{u'a', char16_t(unit), u'b'});
        EXPECT_EQ(convert(plain.get(), ucs.get(), text, 3).bytes, Bytes({'a', '?', 'b'}));

        choose(cp.get(), c.table);
        Out enc = convert(cp.get(), ucs.get(), text, 3);
        ASSERT_EQ(enc.result, 0u);
        EXPECT_EQ(enc.bytes, Bytes({'a', c.pair[0], c.pair[1], 'b'}));
        EXPECT_EQ(enc.st.resultFlags & 0x4, 0u);
        // A pair that does not fit is reported, not cut.
        Out small = convert(cp.get(), ucs.get(), ucs2(std::u16string{char16_t(unit)}), 1, 1);
        EXPECT_EQ(small.result, QXSTR_E_TOO_SMALL);

        // Decoding: the fallback of a UCS-2 session holding the table.
        choose(ucs.get(), c.table);
        uint8_t pair[] = {c.pair[0], c.pair[1], 0};
        uint8_t out[4] = {};
        qxSTRXlateStats st{};
        ASSERT_EQ(c.fallback(ucs.get(), plain.get(), out, 4, pair, 1, 0, 0, &st), 0u);
        EXPECT_EQ(strlib::rd16(out), unit);
        EXPECT_EQ(st.srcBytes, 2u);
        EXPECT_EQ(st.dstBytes, 2u);
        EXPECT_EQ(c.fallback(ucs.get(), plain.get(), out, 1, pair, 1, 0, 0, &st),
                  QXSTR_E_TOO_SMALL);
        uint8_t ascii[] = {'a', 0, 0};
        EXPECT_EQ(c.fallback(ucs.get(), plain.get(), out, 4, ascii, 1, 0, 0, &st), 0xFFFFu);
    }
}

TEST(ExtensionSets, ModuleSevenNeedsTheSessionsOfModuleThree) {
    useBuiltTables();
    Session ucs = open(QXSTR_CSID_UCS2), cp = open(26);
    ASSERT_TRUE(ucs && cp);
    const qxSTRFallbackEntry seven = strlib::kTranslationModules[7].fallback;
    ASSERT_NE(seven, nullptr);
    EXPECT_EQ(strlib::kTranslationModules[7].init, nullptr);
    uint8_t pair[] = {0x87, 0x40, 0};
    uint8_t out[4] = {};
    qxSTRXlateStats st{};
    EXPECT_EQ(seven(ucs.get(), cp.get(), out, 4, pair, 1, 0, 0, &st), QXSTR_E_BAD_TABLE);
    choose(ucs.get(), "CP-950+HKSCS -> UCS-2"); // binds module 3, which opens them
    EXPECT_EQ(seven(ucs.get(), cp.get(), out, 4, pair, 1, 0, 0, &st), 0u);
    EXPECT_EQ(strlib::rd16(out), icuDecode("ibm-1375", {0x87, 0x40}));
    EXPECT_EQ(st.srcBytes, 2u);
    EXPECT_EQ(st.dstBytes, 2u);
    // Unbinding takes the sessions with it.
    strlib::moduleUnbind(ucs.get(), 1);
    void* v = nullptr;
    EXPECT_EQ(strlib::attachFind(ucs.get(), 0x4311, &v), QXSTR_E_UNKNOWN_CSID);
}

} // namespace
