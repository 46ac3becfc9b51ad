// The conversion engine: terminators and padding, unmappable characters,
// byte-order marks, short targets at every size, table reloads, and the
// multi-byte set with its double-byte and Unicode groups.
#include "strlib_internal.h"
#include "strlib_test_support.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <memory>

namespace {

using namespace strlib_test;
using Bytes = std::vector<uint8_t>;

// Drives the conversion engine between sessions opened by character-set number and checks the
// bytes written, the return code and the counts in qxSTRXlateStats. SetUp opens a UCS-2 and a code
// page 850 session; tests that need another set open it themselves. Text goes in through
// XlateText, where count, mode and flags are explicit, or through qxSTRCpyXlate and
// qxSTRnCpyXlate. Many targets are prefilled with 0xEE, so a byte that still holds 0xEE shows
// where the engine stopped. UCS-2 text is laid out low byte first unless a test reverses it on
// purpose.
class Engine : public ::testing::Test {
protected:
    void SetUp() override {
        useBuiltTables();
        ucs = open(QXSTR_CSID_UCS2);
        cp850 = open(9);
        // A fatal failure in SetUp makes gtest skip the test body, so the tests can use both
        // sessions without checking them again.
        ASSERT_TRUE(ucs && cp850);
    }
    Session ucs, cp850;
};

TEST_F(Engine, TerminatedTextIntoUcs2KeepsRoomForTheTerminator) {
    // "ABC" needs six bytes plus two for the wide terminator. Room 8 holds it all; room 6 gives up
    // the C so that the terminator still fits; room 1 can't hold even one unit, so nothing is
    // written. dstBytes stays 6 in all three, because it tells the size of the whole text without
    // its terminator.
    struct Case {
        uint32_t room;
        uint32_t result;
        Bytes out;
        uint32_t dstBytes;
    } cases[] = {
        {8, 0, {'A', 0, 'B', 0, 'C', 0, 0, 0}, 6},
        {6, QXSTR_E_TOO_SMALL, {'A', 0, 'B', 0, 0, 0}, 6},
        {1, QXSTR_E_TOO_SMALL, {}, 6},
    };
    for (const Case& c : cases) {
        char src[] = "ABC";
        Bytes out(c.room + 4, 0xEE);
        qxSTRXlateStats st{};
        EXPECT_EQ(
            XlateText(ucs.get(), cp850.get(), out.data(), c.room, src, -1, 0, XLATE_TERMINATE, &st),
            c.result);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + c.out.size()), c.out) << c.room;
        EXPECT_EQ(out[c.room], 0xEE);
        EXPECT_EQ(st.dstBytes, c.dstBytes);
    }
}

// U+4E00 has no place in 850. By default it becomes "?" and sets result flag 0x4; with
// XLATE_NO_SUBST it vanishes and sets 0x1 instead. The source count is 3 either way, but a dropped
// character is not counted as converted, hence convChars 2.
TEST_F(Engine, UnmappableCharactersAreSubstitutedOrDropped) {
    Bytes src = ucs2(u"a\u4E00b");
    // ucs2() adds no terminator, and a count of -1 reads up to a wide null, so one has to be
    // appended here.
    src.insert(src.end(), {0, 0});
    struct Case {
        uint16_t flags;
        std::string out;
        uint32_t resultFlags;
    } cases[] = {{XLATE_TERMINATE, "a?b", 0x4}, {XLATE_TERMINATE | XLATE_NO_SUBST, "ab", 0x1}};
    for (const Case& c : cases) {
        Bytes s = src;
        char out[8] = {};
        qxSTRXlateStats st{};
        ASSERT_EQ(XlateText(cp850.get(), ucs.get(), out, sizeof out, s.data(), -1, 0, c.flags, &st),
                  0u);
        EXPECT_EQ(std::string(out), c.out);
        EXPECT_EQ(st.resultFlags, c.resultFlags);
        EXPECT_EQ(st.srcChars, 3u);
        EXPECT_EQ(st.convChars, c.resultFlags == 0x1 ? 2u : 3u);
    }
}

TEST_F(Engine, ByteOrderMarksAreSkippedAndAReversedOneSwapsTheText) {
    // Read low byte first, FE FF is 0xFFFE, the mark with its bytes swapped, so the units after it
    // must be swapped too: 00 68 becomes 0x0068. Both spellings have to give "h" and 0x82, the 850
    // byte for U+00E9, with no character for the mark itself.
    Bytes reversed = {0xFE, 0xFF, 0x00, 'h', 0x00, 0xE9, 0, 0};
    Bytes plain = {0xFF, 0xFE, 'h', 0x00, 0xE9, 0x00, 0, 0};
    for (Bytes* s : {&reversed, &plain}) {
        char out[8] = {};
        ASSERT_EQ(qxSTRCpyXlate(cp850.get(), ucs.get(), out, sizeof out, s->data(), 0), 0u);
        EXPECT_EQ(std::string(out), "h\x82");
    }
}

TEST_F(Engine, AReversedMarkInReadOnlyTextConvertsWithoutWritingIt) {
    const Bytes text = {0xFE, 0xFF, 0x00, 'h', 0x00, 0xE9, 0x00, 'i', 0, 0};
    long page = sysconf(_SC_PAGESIZE);
    void* mem = mmap(nullptr, size_t(page), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                     -1, 0);
    ASSERT_NE(mem, MAP_FAILED);
    std::memcpy(mem, text.data(), text.size());
    // From here on a write into the text raises a fault, so an engine that swapped the bytes in
    // place would crash here instead of passing by luck.
    ASSERT_EQ(mprotect(mem, size_t(page), PROT_READ), 0);
    // The mark uses up part of the count. Three units in mode 0, or six bytes in mode 1, cover the
    // mark, "h" and U+00E9, so the "i" is left out; only the run to the null reaches it.
    struct Case {
        int32_t count;
        int32_t mode;
        uint16_t flags;
        const char* out;
    } cases[] = {{-1, 0, XLATE_TERMINATE, "h\x82i"}, {3, 0, 0, "h\x82"}, {6, 1, 0, "h\x82"}};
    for (const Case& c : cases) {
        char out[8] = {};
        qxSTRXlateStats st{};
        EXPECT_EQ(XlateText(cp850.get(), ucs.get(), out, sizeof out, mem, c.count, c.mode, c.flags,
                            &st),
                  0u);
        EXPECT_EQ(std::string(out), c.out) << c.count;
    }
    EXPECT_EQ(Bytes(static_cast<uint8_t*>(mem), static_cast<uint8_t*>(mem) + text.size()), text);
    munmap(mem, size_t(page));
}

TEST_F(Engine, CountsPadAndCopyNulls) {
    // A counted copy ends at the source's null and pads to the count.
    char a[] = {'A', 0, 'B'};
    Bytes out(8, 0xEE);
    ASSERT_EQ(qxSTRnCpyXlate(ucs.get(), cp850.get(), out.data(), 8, a, 3, 0), 0u);
    // The count of 3 makes six bytes: A, then two zero units. The "B" after the null is not looked
    // at, and the last two bytes keep 0xEE because padding stops at the count, not at the room.
    EXPECT_EQ(out, (Bytes{'A', 0, 0, 0, 0, 0, 0xEE, 0xEE}));
    // The internal entry without terminate or pad copies the null as a character.
    out.assign(8, 0xEE);
    qxSTRXlateStats st{};
    ASSERT_EQ(XlateText(ucs.get(), cp850.get(), out.data(), 8, a, 3, 0, 0, &st), 0u);
    EXPECT_EQ(out, (Bytes{'A', 0, 0, 0, 'B', 0, 0xEE, 0xEE}));
    // Text that runs to its null has no count to pad to, however much it used.
    char text[] = "AB";
    out.assign(8, 0xEE);
    st = {};
    ASSERT_EQ(XlateText(ucs.get(), cp850.get(), out.data(), 8, text, -1, 0, XLATE_PAD, &st), 0u);
    // Neither call writes a terminator here: the byte right after the four bytes of text is still
    // 0xEE. A caller that needs one must ask for XLATE_TERMINATE.
    EXPECT_EQ(out, (Bytes{'A', 0, 'B', 0, 0xEE, 0xEE, 0xEE, 0xEE}));
    EXPECT_EQ(st.dstBytes, 4u);
    out.assign(8, 0xEE);
    EXPECT_EQ(qxSTRnCpyXlate(ucs.get(), cp850.get(), out.data(), 8, text, -1, 0), 0u);
    EXPECT_EQ(out, (Bytes{'A', 0, 'B', 0, 0xEE, 0xEE, 0xEE, 0xEE}));
}

// Three bytes make one whole unit, "A", and half of another. The half is treated like an
// unmappable character: "?" with flag 0x4, or dropped with flag 0x1. It still counts in srcBytes
// and srcChars, so the caller can tell that the whole source was used.
TEST_F(Engine, HalfAUnitAtTheEndOfAByteCountedSourceIsReportedNotLost) {
    struct Case {
        uint16_t flags;
        const char* out;
        uint32_t resultFlags;
    } cases[] = {{0, "A?", 0x4}, {XLATE_NO_SUBST, "A", 0x1}, {XLATE_PAD, "A?", 0x4}};
    for (const Case& c : cases) {
        // Exactly three bytes: the half unit has no second byte to read.
        auto src = std::make_unique<uint8_t[]>(3);
        src[0] = 'A';
        // The half unit's only byte is zero on purpose. Under XLATE_PAD a null ends the text, and
        // half a null must not be taken for one.
        src[1] = src[2] = 0;
        char out[8] = {};
        qxSTRXlateStats st{};
        ASSERT_EQ(XlateText(cp850.get(), ucs.get(), out, sizeof out, src.get(), 3, 1, c.flags, &st),
                  0u);
        EXPECT_EQ(std::string(out), c.out);
        EXPECT_EQ(st.srcBytes, 3u);
        EXPECT_EQ(st.resultFlags, c.resultFlags);
        EXPECT_EQ(st.srcChars, 2u);
    }
}

// Converts each text once with ample room to learn its size, then again with every smaller room
// from 0 up. Odd rooms matter for UCS-2 and for 932, since they would cut a two-byte character in
// half.
TEST_F(Engine, ShortTargetsAtEverySizeNeverGetMoreThanTheirRoom) {
    Session cp932 = open(18);
    ASSERT_TRUE(cp932);
    const Bytes cp850Text = {'G', 'r', 0x81, 0xE1, 'e', ' ', 0xAB, ' ', 0xC9, 0xCD, 0xBB, 0};
    const std::u16string jp = u"a\u65E5\u672C\uFF71b\u00E9";
    struct Case {
        qxSTRSession* to;
        qxSTRSession* from;
        Bytes src;
    } cases[] = {
        {ucs.get(), cp850.get(), cp850Text},
        {cp850.get(), ucs.get(),
         [&] {
             Bytes b = ucs2(u"Gr\u00FC\u00DFe \u00BD \u2554\u2550\u2557");
             b.insert(b.end(), {0, 0});
             return b;
         }()},
        {cp932.get(), ucs.get(),
         [&] {
             Bytes b = ucs2(jp);
             b.insert(b.end(), {0, 0});
             return b;
         }()},
    };
    for (const Case& c : cases) {
        Bytes full(64, 0);
        Bytes src = c.src;
        qxSTRXlateStats st{};
        ASSERT_EQ(XlateText(c.to, c.from, full.data(), 64, src.data(), -1, 0, XLATE_TERMINATE, &st),
                  0u);
        // dstBytes leaves out the terminator, so it is added here: two bytes for UCS-2, one for
        // the others. The 850 text has 11 characters, so it needs 22 + 2 = 24 bytes and is tried
        // with rooms 0 to 23.
        uint32_t need = st.dstBytes + (c.to == ucs.get() ? 2 : 1);
        for (uint32_t room = 0; room < need; ++room) {
            // The source is copied afresh for each room, and the four extra target bytes catch a
            // write past the end.
            Bytes s = c.src, out(room + 4, 0xEE);
            qxSTRXlateStats sst{};
            EXPECT_EQ(
                XlateText(c.to, c.from, out.data(), room, s.data(), -1, 0, XLATE_TERMINATE, &sst),
                QXSTR_E_TOO_SMALL)
                << room;
            EXPECT_EQ(sst.dstBytes, st.dstBytes) << "the total still tells the size needed";
            for (size_t i = room; i < out.size(); ++i)
                ASSERT_EQ(out[i], 0xEE) << "wrote past " << room;
        }
    }
}

// The UCS-2 target is fed from 850 and then from 1252, so the second call has to replace the table
// the first one loaded. With 850's table still in place, 0xE9 would come out as U+00DA and not as
// U+00E9.
TEST_F(Engine, ATargetConvertedFromTwoSetsReloadsItsTable) {
    Session cp1252 = open(82);
    char fromDos[] = "\x82"; // e acute in 850
    char fromWin[] = "\xE9"; // e acute in 1252
    Bytes out(8, 0);
    ASSERT_EQ(qxSTRCpyXlate(ucs.get(), cp850.get(), out.data(), 8, fromDos, 0), 0u);
    EXPECT_EQ(strlib::rd16(out.data()), 0xE9);
    ASSERT_EQ(qxSTRCpyXlate(ucs.get(), cp1252.get(), out.data(), 8, fromWin, 0), 0u);
    EXPECT_EQ(strlib::rd16(out.data()), 0xE9);
    int32_t a, b;
    VNL_get_table_xlate_charsets(strlib::slotTable(ucs.get(), 1), &a, &b);
    EXPECT_EQ(a, 82);
    // The table now belongs to set 82. Passing false forbids a reload, so asking for the 850 pair
    // is refused rather than quietly served with the wrong table.
    EXPECT_EQ(strlib::setupXlateTables(cp850.get(), ucs.get(), false), QXSTR_E_NO_RELOAD);
}

TEST_F(Engine, WindowsRoundTripOfEveryByteOf850) {
    // 850 -> UCS-2 -> 1252 -> UCS-2 -> 850, as the player converts its strings.
    Session cp1252 = open(82);
    Bytes all;
    // Zero is left out because it would end the text, so byte b sits at index b - 1. The 255
    // characters need 512 bytes as UCS-2 with the terminator, which fits in 600.
    for (int b = 1; b < 256; ++b)
        all.push_back(uint8_t(b));
    all.push_back(0);
    Bytes u(600), w(300), u2(600), back(300);
    ASSERT_EQ(qxSTRCpyXlate(ucs.get(), cp850.get(), u.data(), 600, all.data(), 0), 0u);
    ASSERT_EQ(qxSTRCpyXlate(cp1252.get(), ucs.get(), w.data(), 300, u.data(), 0), 0u);
    ASSERT_EQ(qxSTRCpyXlate(ucs.get(), cp1252.get(), u2.data(), 600, w.data(), 0), 0u);
    ASSERT_EQ(qxSTRCpyXlate(cp850.get(), ucs.get(), back.data(), 300, u2.data(), 0), 0u);
    // Characters 1252 has come back; box drawing and the like become "?".
    for (int b = 1; b < 256; ++b) {
        // The index works only because every step gives one character for one: a substituted
        // character keeps its place, while a dropped one would shift the rest.
        uint8_t got = back[b - 1];
        EXPECT_TRUE(got == b || got == '?') << std::hex << b;
    }
    // The loop above would also accept a result made of nothing but "?", so one character that
    // 1252 does have is pinned here.
    EXPECT_EQ(back[0x82 - 1], 0x82);
}

class MultiByteSet : public Engine {};

TEST_F(MultiByteSet, GroupsCjkAndUnicodeFormsRoundTrip) {
    Session vm = open(QXSTR_CSID_VMBCS);
    ASSERT_TRUE(vm);
    // The expected forms below rest on this: U+00E9 is a bare 0x82 only while group 1 is the
    // default.
    ASSERT_EQ(vm->defaultGroup, 1);
    // A Unicode-group form is 0x14, then the high byte, then the low byte: U+0531 gives 14 05 31.
    // U+0500 would put a zero inside the text and end it early, so 0xF6 stands in and the high
    // byte follows. A repeated 0x10 marks a one-byte character, where a single 0x10 has two bytes
    // after it.
    struct Case {
        char16_t unit;
        Bytes form;
    } cases[] = {
        {u'A', {'A'}},
        {u'\u00E9', {0x82}},             // group 1, the default: no prefix
        {u'\u0106', {0x06, 0x8F}},       // C acute: group 6
        {u'\u0394', {0x02, 0xC4}},       // Greek Delta: group 2
        {u'\u4E00', {0x10, 0x88, 0xEA}}, // through code page 932
        {u'\uFF71', {0x10, 0x10, 0xB1}}, // a one-byte character of group 0x10
        {u'\u0531', {0x14, 0x05, 0x31}}, // no group has it: the Unicode group
        {u'\u0500', {0x14, 0xF6, 0x05}}, // the low byte is zero
    };
    for (const Case& c : cases) {
        Bytes src = {uint8_t(c.unit), uint8_t(c.unit >> 8), 0, 0};
        Bytes out(8, 0);
        ASSERT_EQ(qxSTRCpyXlate(vm.get(), ucs.get(), out.data(), 8, src.data(), 0), 0u);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + c.form.size()), c.form)
            << std::hex << int(c.unit);
        EXPECT_EQ(out[c.form.size()], 0);
        Bytes back(8, 0);
        ASSERT_EQ(qxSTRCpyXlate(ucs.get(), vm.get(), back.data(), 8, out.data(), 0), 0u);
        EXPECT_EQ(strlib::rd16(back.data()), c.unit) << std::hex << int(c.unit);
    }
}

TEST_F(MultiByteSet, UnitsTheUnicodeGroupCannotCarryAreSubstituted) {
    Session vm = open(QXSTR_CSID_VMBCS);
    for (char16_t u : {u'\u0085', u'\u0099'}) {
        Bytes src = {uint8_t(u), uint8_t(u >> 8), 0, 0};
        char out[8] = {};
        ASSERT_EQ(qxSTRCpyXlate(vm.get(), ucs.get(), out, 8, src.data(), 0), 0u);
        // The whole result is one "?", so no 0x14 prefix or leftover byte may come before or after
        // it.
        EXPECT_EQ(std::string(out), "?");
    }
}

// Double-byte text: the count bounds the bytes, and a byte that can't be a
// trail byte is never taken as one.
class DoubleByte : public Engine {};

// No terminator is added, so the result can be compared directly with the first dstBytes bytes of
// a target.
Bytes wide(const std::u16string& s) {
    return ucs2(s);
}

TEST_F(DoubleByte, ALeadByteAtTheEndOfTheCountIsOneReplacement) {
    Session cp932 = open(18);
    ASSERT_TRUE(cp932);
    // Exactly sized and unterminated: a trail byte read past the count is
    // an over-read the sanitizer build reports.
    const Bytes text = {'A', 0x82, 0xA0, 0x81};
    auto src = std::make_unique<uint8_t[]>(text.size());
    std::memcpy(src.get(), text.data(), text.size());
    // The count of 4 covers the same four bytes in both modes: "A", the pair 82 A0 for U+3042, and
    // a lone lead byte 0x81 that turns into a single "?". That makes three units, six bytes.
    for (int32_t mode : {0, 1}) {
        uint8_t out[16] = {};
        qxSTRXlateStats st{};
        ASSERT_EQ(XlateText(ucs.get(), cp932.get(), out, sizeof out, src.get(), 4, mode, 0, &st),
                  0u);
        EXPECT_EQ(Bytes(out, out + st.dstBytes), wide(u"A\u3042?")) << mode;
        EXPECT_EQ(st.resultFlags, 0x4u);
        EXPECT_EQ(st.srcBytes, 4u);
    }
    Bytes out(16, 0);
    ASSERT_EQ(qxSTRnCpyXlate(ucs.get(), cp932.get(), out.data(), 16, src.get(), 4, 0), 0u);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 6), wide(u"A\u3042?"));
    EXPECT_EQ(Bytes(out.begin() + 6, out.end()), Bytes(10, 0));
}

TEST_F(DoubleByte, AByteThatCantFollowALeadByteKeepsItsOwnMeaning) {
    // When the second byte can't be a trail byte, only the lead byte is replaced and the second is
    // read again as a character of its own. 81 22 41 22 gives ?"A", so a quote or line feed after
    // a damaged byte is not swallowed. Rows such as 88 9F and A4 7E hold valid pairs and guard
    // against refusing too much.
    struct Case {
        uint16_t csid;
        Bytes in;
        std::u16string out;
    } cases[] = {
        {18, {0x81, 0x0A, 0x41}, u"?\nA"},
        {27, {0x81, 0x0A, 0x41}, u"?\nA"},
        {24, {0x81, 0x0A, 0x41}, u"?\nA"},
        {26, {0x81, 0x0A, 0x41}, u"?\nA"},
        {18, {0x81, 0x22, 0x41, 0x22}, u"?\"A\""},
        {27, {0x81, 0x22, 0x41, 0x22}, u"?\"A\""},
        {24, {0x81, 0x22, 0x41, 0x22}, u"?\"A\""},
        {26, {0x81, 0x22, 0x41, 0x22}, u"?\"A\""},
        {18, {0x88, 0x7F}, u"?\x7F"},
        {24, {0xB0, 0x5B}, u"?["},        // 949 has no trail bytes 0x5B-0x60
        {24, {0xB0, 0x7B}, u"?{"},        // nor 0x7B-0x80
        {26, {0xA4, 0x7E}, u"\u624D"},   // 950 takes 0x40-0x7E
        {18, {0xA0, 0x41}, u"?A"},        // 0xA0 and 0xFD-0xFF lead nothing in 932
        {18, {0xFD, 0x41}, u"?A"},
        {18, {0x88, 0x9F, 0x0A}, u"\u4E9C\n"},
    };
    for (const Case& c : cases) {
        Session cp = open(c.csid);
        ASSERT_TRUE(cp);
        // Each row runs once up to a null and once by byte count, which leaves the added null out.
        // dstBytes never includes the terminator, so one expected value serves both.
        for (bool terminated : {false, true}) {
            Bytes src = c.in;
            src.push_back(0);
            uint8_t out[32] = {};
            qxSTRXlateStats st{};
            uint32_t r = terminated ? XlateText(ucs.get(), cp.get(), out, sizeof out, src.data(), -1,
                                                0, XLATE_TERMINATE, &st)
                                    : XlateText(ucs.get(), cp.get(), out, sizeof out, src.data(),
                                                int32_t(c.in.size()), 1, 0, &st);
            ASSERT_EQ(r, 0u);
            EXPECT_EQ(Bytes(out, out + st.dstBytes), wide(c.out))
                << c.csid << " " << std::hex << int(c.in[0]) << " " << int(c.in[1]);
        }
    }
}

// Result flags of 0 show that these are real mappings: a substitute would set 0x4. The source is a
// single unit without a terminator, so the count of 1 is what ends it.
TEST_F(Engine, CharactersOtherConvertersTakeOnTheWayOut) {
    struct Case {
        uint16_t csid;
        char16_t unit;
        uint8_t byte;
    } cases[] = {{8, u'\u00B5', 0xE6},  {11, u'\u00B5', 0xE6}, {13, u'\u00B5', 0xE6},
                 {14, u'\u00B5', 0xE6}, {15, u'\u00B7', 0x88}, {38, u'\u00B7', 0xB7},
                 {2, u'\u00AC', 0xAA}};
    for (const Case& c : cases) {
        Session cp = open(c.csid);
        ASSERT_TRUE(cp);
        Bytes src = wide(std::u16string(1, c.unit));
        uint8_t out[4] = {};
        qxSTRXlateStats st{};
        ASSERT_EQ(XlateText(cp.get(), ucs.get(), out, sizeof out, src.data(), 1, 0, 0, &st), 0u);
        EXPECT_EQ(st.dstBytes, 1u);
        EXPECT_EQ(out[0], c.byte) << c.csid;
        EXPECT_EQ(st.resultFlags, 0u) << c.csid;
    }
}

} // namespace
