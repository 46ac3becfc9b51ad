// Tagged two-set text (CSID 2832) decoded into and encoded from the
// multi-byte set and UCS-2.
#include "strlib_internal.h"
#include "strlib_test_support.h"

namespace {

using namespace strlib_test;
using Bytes = std::vector<uint8_t>;

constexpr uint16_t kTagged = 2832;

Bytes tagged(uint8_t tag, const Bytes& text) {
    Bytes b(5 + text.size(), 0);
    b[0] = tag;
    strlib::wr32(&b[1], uint32_t(text.size()));
    std::copy(text.begin(), text.end(), b.begin() + 5);
    return b;
}

struct Out {
    uint32_t result;
    Bytes bytes;
    qxSTRXlateStats st;
};

Out convert(qxSTRSession* target, qxSTRSession* source, Bytes src, int32_t length, int32_t mode,
            uint32_t room = 32) {
    Bytes dst(32, 0xEE);
    Out o{};
    src.resize(src.size() + 4, 0);
    o.result = XlateText(target, source, dst.data(), room, src.data(), length, mode, 0, &o.st);
    o.bytes.assign(dst.begin(), dst.begin() + std::min<uint32_t>(o.st.dstBytes, room));
    return o;
}

TEST(TaggedText, DecodesEitherSetIntoBothSides) {
    useBuiltTables();
    Session text = open(kTagged), ucs = open(QXSTR_CSID_UCS2), vm = open(QXSTR_CSID_VMBCS);
    ASSERT_TRUE(text && ucs && vm);
    struct Case {
        Bytes in;
        std::u16string unicode;
        Bytes multiByte; // default group 1
    } cases[] = {
        {tagged(22, {'c', 'a', 'f', 0xE9}), u"caf\u00E9", {'c', 'a', 'f', 0x82}},
        {tagged(20, {'c', 'a', 'f', 0xC2, 'e'}), u"caf\u00E9", {'c', 'a', 'f', 0x82}},
        {tagged(7, {0xE9}), u"\u00E9", {0x82}}, // any tag but 20 is the Latin set
        {tagged(22, {}), u"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.in[0]));
        Out u = convert(ucs.get(), text.get(), c.in, int32_t(c.in.size()), 1);
        ASSERT_EQ(u.result, 0u);
        EXPECT_EQ(u.bytes, ucs2(c.unicode));
        EXPECT_EQ(u.st.srcBytes, c.in.size() - 5) << "the header is not counted";
        Out v = convert(vm.get(), text.get(), c.in, int32_t(c.in.size()), 1);
        ASSERT_EQ(v.result, 0u);
        EXPECT_EQ(v.bytes, c.multiByte);
    }
}

TEST(TaggedText, EncodesInTheLatinSetUnlessItLosesCharacters) {
    useBuiltTables();
    Session text = open(kTagged), ucs = open(QXSTR_CSID_UCS2), vm = open(QXSTR_CSID_VMBCS);
    ASSERT_TRUE(text && ucs && vm);

    Out latin = convert(text.get(), vm.get(), {'c', 'a', 'f', 0x82}, 4, 0);
    ASSERT_EQ(latin.result, 0u);
    EXPECT_EQ(latin.bytes, tagged(22, {'c', 'a', 'f', 0xE9}));
    EXPECT_EQ(latin.st.dstBytes, 9u);
    EXPECT_EQ(latin.st.resultFlags, 0u);

    // U+0109 is in neither set: the second try in 2816 is kept and marked.
    Bytes src = ucs2(u"a\u0109");
    Out fallback = convert(text.get(), ucs.get(), src, 2, 0);
    ASSERT_EQ(fallback.result, 0u);
    ASSERT_GE(fallback.bytes.size(), 5u);
    EXPECT_EQ(fallback.bytes[0], 20);
    EXPECT_EQ(strlib::rd32(&fallback.bytes[1]), fallback.st.dstBytes - 5);
    EXPECT_EQ(fallback.bytes[5], 'a');
    EXPECT_NE(fallback.st.resultFlags & 0x8, 0u);
    EXPECT_EQ(fallback.st.srcChars, 2u) << "the first try's counts are undone";

    // What was encoded decodes to the same text.
    Bytes units = ucs2(u"Gr\u00FC\u00DFe");
    Out enc = convert(text.get(), ucs.get(), units, 5, 0);
    ASSERT_EQ(enc.result, 0u);
    EXPECT_EQ(enc.bytes[0], 22);
    Out dec = convert(ucs.get(), text.get(), enc.bytes, int32_t(enc.bytes.size()), 1);
    ASSERT_EQ(dec.result, 0u);
    EXPECT_EQ(dec.bytes, units);
}

TEST(TaggedText, DamagedHeadersAndShortTargetsAreRefused) {
    useBuiltTables();
    Session text = open(kTagged), ucs = open(QXSTR_CSID_UCS2);
    ASSERT_TRUE(text && ucs);
    Bytes claimsMore = tagged(22, {'a', 'b'});
    claimsMore[1] = 200;
    EXPECT_EQ(convert(ucs.get(), text.get(), claimsMore, int32_t(claimsMore.size()), 1).result,
              QXSTR_E_BADARG);
    EXPECT_EQ(convert(ucs.get(), text.get(), {22, 1, 0}, 3, 1).result, QXSTR_E_BADARG);
    Out small = convert(text.get(), ucs.get(), ucs2(u"ab"), 2, 0, 4);
    EXPECT_EQ(small.result, QXSTR_E_TOO_SMALL);
    // A module session keeps its auxiliary sessions in the list.
    void* aux = nullptr;
    ASSERT_EQ(strlib::attachFind(text.get(), 0x430D, &aux), 0u);
    EXPECT_EQ(static_cast<qxSTRSession*>(aux)->csid, 2817);
}

} // namespace
