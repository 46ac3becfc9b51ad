// Character classes and the plain string operations, in UCS-2 and byte
// sessions: what the standard library would do, bounded by the target size.
#include "strlib_internal.h"
#include "strlib_test_support.h"

#include <unicode/uchar.h>

namespace {

using namespace strlib_test;

// Runs the qxSTR text calls through two sessions the fixture supplies: wide, where a unit is two
// bytes with the low byte first, and bytes, where text is plain char data. Tests that need another
// character set open it by CSID for themselves. Classification calls answer QXSTR_E_IS_CLASS for a
// member, while the other calls return a status and hand results back through pointers. Target
// sizes are given in bytes even for UCS-2, so the copy tests look at the bytes past the result as
// well as at the text.
class StringOps : public TwoSessions {};

// Every class test of every UCS-2 unit against ICU's character types, the
// source of the property table.
TEST_F(StringOps, Ucs2ClassesFollowTheCharacterProperties) {
    // Counting mismatches gives one failure at the end instead of a message for each of the 63487
    // units checked (65535 less 2048 surrogates).
    int mismatches = 0;
    for (uint32_t u = 1; u < 0x10000; ++u) {
        // Half of a surrogate pair is not a character by itself, so it has no class worth
        // comparing.
        if (U16_IS_SURROGATE(u))
            continue;
        // UCS-2 text is stored low byte first: U+4E00 becomes 00 4E.
        uint8_t ch[2] = {uint8_t(u), uint8_t(u >> 8)};
        bool alpha = qxSTRIsalpha(wide.get(), ch) == QXSTR_E_IS_CLASS;
        bool digit = qxSTRIsdigit(wide.get(), ch) == QXSTR_E_IS_CLASS;
        bool upper = qxSTRIsupper(wide.get(), ch) == QXSTR_E_IS_CLASS;
        bool lower = qxSTRIslower(wide.get(), ch) == QXSTR_E_IS_CLASS;
        // Only decimal digits count, so superscripts and Roman numerals must not be reported as
        // digits.
        bool wantDigit = u_charType(UChar32(u)) == U_DECIMAL_DIGIT_NUMBER;
        bool wantLower = u_charType(UChar32(u)) == U_LOWERCASE_LETTER;
        bool wantAlpha = u < 128 ? bool(u_isalpha(UChar32(u))) : bool(u_isalpha(UChar32(u)));
        // In ASCII the expected classes are spelled out as ranges. Setting bit 0x20 folds upper
        // case onto lower: 'Q' (0x51) becomes 'q' (0x71), while '@' becomes 0x60 and '[' becomes
        // 0x7B, both just outside a to z.
        if (u < 128) {
            wantAlpha = (u | 0x20) >= 'a' && (u | 0x20) <= 'z';
            wantLower = u >= 'a' && u <= 'z';
        }
        // Upper case is only checked for consistency: a unit reported as upper must also be
        // alphabetic and must not be lower.
        if (alpha != wantAlpha || digit != wantDigit || lower != wantLower ||
            (upper && (lower || !alpha)))
            ++mismatches;
    }
    EXPECT_EQ(mismatches, 0);
}

// Pins characters near the edge of a class: U+0085 is a control but the no-break space is not, a
// full-width 'f' is no hex digit, an Arabic-Indic digit is alphanumeric, and a kanji forces a
// break where a hiragana does not.
TEST_F(StringOps, ClassesOfSpecialCharacters) {
    struct Case {
        uint32_t (*test)(const qxSTRSession*, const void*);
        char16_t unit;
        bool in;
    } cases[] = {
        {qxSTRIsspace, u' ', true},       {qxSTRIsspace, u'\t', true},
        {qxSTRIspunct, u'!', true},       {qxSTRIspunct, u'\u3001', true},
        {qxSTRIsxdigit, u'f', true},      {qxSTRIsxdigit, u'\uFF41', false},
        {qxSTRIscntrl, u'\u0085', true},  {qxSTRIscntrl, u'\u00A0', false},
        {qxSTRIsascii, u'~', true},       {qxSTRIsascii, u'\u00E9', false},
        {qxSTRIsforcebrk, u'\u4E00', true}, {qxSTRIsforcebrk, u'\u3042', false},
        {qxSTRIsalnum, u'\u0663', true},  {qxSTRIsalnum, u'-', false},
    };
    for (const Case& c : cases) {
        uint8_t ch[2] = {uint8_t(c.unit), uint8_t(c.unit >> 8)};
        EXPECT_EQ(c.test(wide.get(), ch) == QXSTR_E_IS_CLASS, c.in) << std::hex << int(c.unit);
    }
    // A code-page-932 lead byte is one.
    EXPECT_EQ(qxSTRIsupper(bytes.get(), "Q"), QXSTR_E_IS_CLASS);
    Session sjis = open(18);
    EXPECT_EQ(qxSTRIsleadbyte(sjis.get(), "\x88"), QXSTR_E_IS_CLASS);
    // In code page 932, 0xB1 is a half-width katakana, complete in one byte, so no trail byte
    // follows it.
    EXPECT_EQ(qxSTRIsleadbyte(sjis.get(), "\xB1"), 0u);
}

// Byte sets classify, change case and strip accents beyond ASCII through
// their own tables: single-byte code pages and the multi-byte set's default
// group (code page 850).
TEST_F(StringOps, ByteSetsBeyondAscii) {
    // By the code page map, CSID 7 is code page 866 and 144 is 874.
    Session cyrillic = open(7), thai = open(144), mb = open(256);
    // The rows below dereference these sessions, so the test has to stop here if one did not open.
    ASSERT_TRUE(cyrillic && thai && mb);
    // Each row carries its own session because a byte's class depends on the set: 0xA0 is a space
    // in the byte session but a lower-case letter in the Cyrillic one.
    struct Case {
        const qxSTRSession* s;
        uint32_t (*test)(const qxSTRSession*, const void*);
        const char* ch;
        bool in;
    } cases[] = {
        {bytes.get(), qxSTRIslower, "\xE9", true},    {bytes.get(), qxSTRIsupper, "\xE9", false},
        {bytes.get(), qxSTRIsupper, "\xC9", true},    {bytes.get(), qxSTRIsalpha, "\xC9", true},
        {bytes.get(), qxSTRIsspace, "\xA0", true},    {bytes.get(), qxSTRIspunct, "\xBF", true},
        {bytes.get(), qxSTRIspunct, "\xD7", true},    {bytes.get(), qxSTRIsalnum, "\xBF", false},
        {cyrillic.get(), qxSTRIsupper, "\x80", true}, {cyrillic.get(), qxSTRIslower, "\xA0", true},
        {thai.get(), qxSTRIsalpha, "\xA1", true},     {thai.get(), qxSTRIsdigit, "\xF1", true},
        {thai.get(), qxSTRIsalpha, "\xF1", false},    {mb.get(), qxSTRIslower, "\x82", true},
        {mb.get(), qxSTRIsupper, "\x90", true},       {mb.get(), qxSTRIsalpha, "\xB0", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.test(c.s, c.ch) == QXSTR_E_IS_CLASS, c.in)
            << "csid " << c.s->csid << " byte " << std::hex << int(uint8_t(c.ch[0]));
    // Flag 0x01 raises case, 0x02 lowers it, 0x10 strips accents, and they combine, as in 0x11.
    // The case pairs need a table: 0xE9 goes to 0xC9, 0x20 lower, but 0xFF goes to 0x9F. A letter
    // without a plain counterpart, such as 0xD8, stays as it is.
    struct Mapping {
        const qxSTRSession* s;
        uint32_t flags;
        const char *in, *out;
    } mappings[] = {
        {bytes.get(), 0x01, "caf\xE9 \xFF", "CAF\xC9 \x9F"},
        {bytes.get(), 0x02, "\xC0\xC9\xD8", "\xE0\xE9\xF8"},
        {bytes.get(), 0x10, "\xE0\xE9\xF1\xD8x", "aen\xD8x"},
        {bytes.get(), 0x11, "d\xE9j\xE0", "DEJA"},
        {cyrillic.get(), 0x01, "\xA0\xAF", "\x80\x8F"},
        {mb.get(), 0x01, "\x82t\x82", "\x90T\x90"},
        {mb.get(), 0x10, "\x82\x85", "ea"},
    };
    for (const Mapping& m : mappings) {
        char b[16] = {};
        ASSERT_EQ(qxSTRConv(m.s, b, sizeof b, m.in, m.flags), 0u);
        EXPECT_EQ(std::string(b), m.out) << "csid " << m.s->csid << " flags " << m.flags;
    }
}

TEST_F(StringOps, LengthsOfMultiByteText) {
    Session mb = open(256);
    uint32_t n = 0;
    // Five bytes hold three characters: 'A', then the group prefix 0x10 with its two bytes 88 9F,
    // then 'B'. The prefix is the value dbcsGroup gives for CSID 18.
    ASSERT_EQ(qxSTRLen(mb.get(), "\x41\x10\x88\x9F\x42", &n), 0u);
    EXPECT_EQ(n, 3u);
    int32_t bytesOf = 0;
    // The first two characters take 1 + 3 = 4 bytes, since the group prefix counts as part of its
    // character.
    EXPECT_EQ(qxSTRnLenBytes(mb.get(), "\x41\x10\x88\x9F\x42", 2, &bytesOf), 0u);
    EXPECT_EQ(bytesOf, 4);
    // A UCS-2 unit is two bytes wide, so a count of 5 gives 10.
    EXPECT_EQ(qxSTRnLenBytes(wide.get(), "", 5, &bytesOf), 0u);
    EXPECT_EQ(bytesOf, 10);
    int16_t null = 0;
    qxSTRSizeofNull(wide.get(), &null);
    EXPECT_EQ(null, 2);
}

TEST_F(StringOps, CopiesStayInsideTheTarget) {
    std::vector<uint8_t> src = z(u"ab");
    uint8_t t[12];
    // The 0xEE fill makes any byte the copy did not write recognisable.
    std::memset(t, 0xEE, sizeof t);
    // The count is in units and a short source is padded to it: two letters and three null units
    // fill 5 * 2 = 10 bytes, leaving the last two alone although the target has room.
    EXPECT_EQ(qxSTRnCpy(wide.get(), t, sizeof t, src.data(), 5), 0u);
    EXPECT_EQ(std::vector<uint8_t>(t, t + 12),
              (std::vector<uint8_t>{'a', 0, 'b', 0, 0, 0, 0, 0, 0, 0, 0xEE, 0xEE}));
    std::memset(t, 0xEE, sizeof t);
    EXPECT_EQ(qxSTRnCpy(wide.get(), t, sizeof t, src.data(), 1), 0u);
    EXPECT_EQ(t[2], 0xEE) << "no terminator when the source is longer";

    char b[6] = "xy";
    // Exactly full: two characters, three more and the terminator make 6 bytes, so the next append
    // has no room.
    EXPECT_EQ(qxSTRCat(bytes.get(), b, sizeof b, "123"), 0u);
    EXPECT_STREQ(b, "xy123");
    EXPECT_EQ(qxSTRCat(bytes.get(), b, sizeof b, "4"), QXSTR_E_TOO_SMALL);
    EXPECT_STREQ(b, "xy123");
    char c[4];
    // A copy that does not fit still leaves a terminated prefix, here three characters and the
    // null in 4 bytes, and reports it through the return code.
    EXPECT_EQ(qxSTRCpy(bytes.get(), c, sizeof c, "longer"), QXSTR_E_TOO_SMALL);
    EXPECT_STREQ(c, "lon");
    char d[8] = "ab";
    // The count limits what is taken from the source; the terminator comes on top, so 2 + 2 + 1 =
    // 5 of the 8 bytes are used.
    EXPECT_EQ(qxSTRnCat(bytes.get(), d, sizeof d, "cdef", 2), 0u);
    EXPECT_STREQ(d, "abcd");
}

TEST_F(StringOps, Searches) {
    std::vector<uint8_t> hay = z(u"abcabc"), needle = z(u"ca"), empty = z(u"");
    // The cursor is both input and output: it goes in as the start of the text and comes back as
    // the hit or null. It therefore has to be set again before each search.
    const void* cur = hay.data();
    qxSTRStr(wide.get(), &cur, needle.data());
    // "ca" begins at unit 2, which is byte 4.
    EXPECT_EQ(cur, hay.data() + 4);
    cur = hay.data();
    qxSTRStr(wide.get(), &cur, empty.data());
    EXPECT_EQ(cur, hay.data());
    cur = hay.data();
    qxSTRrChr(wide.get(), &cur, 'b');
    EXPECT_EQ(cur, hay.data() + 8);
    cur = hay.data();
    qxSTRChr(wide.get(), &cur, 0);
    EXPECT_EQ(cur, hay.data() + 12) << "the terminator can be found";
    cur = hay.data();
    qxSTRChr(wide.get(), &cur, 'z');
    EXPECT_EQ(cur, nullptr);
    int32_t n = 0;
    std::vector<uint8_t> set = z(u"ba");
    // The span counts units, not bytes: 'a' and 'b' are both in the set whatever its order, and
    // 'c' ends the run at 2.
    qxSTRSpn(wide.get(), hay.data(), set.data(), &n);
    EXPECT_EQ(n, 2);
    qxSTRcSpn(bytes.get(), "hello, world", ",", &n);
    EXPECT_EQ(n, 5);
    const void* p = "hello";
    qxSTRPbrk(bytes.get(), &p, "xyz");
    EXPECT_EQ(p, nullptr);
}

TEST_F(StringOps, TokensShareOneSavedPosition) {
    // A writable array, because the tokens come back as terminated strings inside this same
    // buffer.
    char t[] = "a,,b";
    void* cur = t;
    ASSERT_EQ(qxSTRTok(bytes.get(), &cur, ","), 0u);
    EXPECT_STREQ(static_cast<char*>(cur), "a");
    // A null cursor asks for the next token from the position the session saved. The empty stretch
    // between the two commas yields no token, so "b" follows "a".
    cur = nullptr;
    ASSERT_EQ(qxSTRTok(bytes.get(), &cur, ","), 0u);
    EXPECT_STREQ(static_cast<char*>(cur), "b");
    cur = nullptr;
    // Running out of tokens is reported with this code and a null cursor; asking again gives the
    // same answer.
    EXPECT_EQ(qxSTRTok(bytes.get(), &cur, ","), QXSTR_E_UNKNOWN_CSID);
    EXPECT_EQ(cur, nullptr);
    EXPECT_EQ(qxSTRTok(bytes.get(), &cur, ","), QXSTR_E_UNKNOWN_CSID) << "nothing saved";
}

TEST_F(StringOps, NumbersThroughTheHalfWidthTable) {
    // Full-width digits narrow before parsing; the end points into the
    // caller's text.
    std::vector<uint8_t> t = z(u"\uFF11\uFF12x");
    const void* end = nullptr;
    uint32_t v = 0;
    ASSERT_EQ(qxSTRStrToUl(wide.get(), t.data(), &end, 10, &v), 0u);
    EXPECT_EQ(v, 12u);
    // The end is measured in the original text: two full-width digits are 4 bytes, although they
    // were parsed as two narrow ones.
    EXPECT_EQ(end, t.data() + 4);
    int32_t i = 0;
    qxSTRAtoi(bytes.get(), "-42z", &i);
    EXPECT_EQ(i, -42);
    double d = 0;
    // The decimal separator is an argument, so "3,25" reads as 3.25 without any locale setting.
    qxSTRAtof(bytes.get(), "3,25", &d, ",");
    EXPECT_DOUBLE_EQ(d, 3.25);
    // A text far longer than the number buffer is cut, not overrun.
    std::string longText(1000, '7');
    EXPECT_EQ(qxSTRAtol(bytes.get(), longText.c_str(), &i), 0u);
}

TEST_F(StringOps, CaseWidthAndAccentMapping) {
    std::vector<uint8_t> t = z(u"R\u00E9sum\u00E9 \uFF21b");
    std::vector<uint8_t> out(64);
    // Flag 0x04 narrows full-width letters. All three mappings apply in one call: U+FF21 becomes
    // 'A', 'b' is raised and the accents go.
    ASSERT_EQ(qxSTRConv(wide.get(), out.data(), uint32_t(out.size()), t.data(), 0x04 | 0x01 | 0x10),
              0u);
    EXPECT_EQ(text(out.data()), u"RESUME AB");
    ASSERT_EQ(qxSTRFull(wide.get(), out.data(), uint32_t(out.size()), z(u"A1").data()), 0u);
    EXPECT_EQ(text(out.data()), u"\uFF21\uFF11");
    // In place, and in a byte session every byte keeps its place.
    char b[] = "Caf\xE9";
    // Source and target may be the same buffer here, as each byte maps to one byte and the size
    // covers the terminator too.
    ASSERT_EQ(qxSTRConv(bytes.get(), b, sizeof b, b, 0x10), 0u);
    EXPECT_EQ(std::string(b), "Cafe");
    ASSERT_EQ(qxSTRConv(bytes.get(), b, sizeof b, b, 0x01), 0u);
    EXPECT_EQ(std::string(b), "CAFE");
}

TEST_F(StringOps, ComposedCharacterInput) {
    uint8_t out[4] = {};
    // Kind 2 reads exactly four hex digits: fewer are incomplete, while a fifth or a non-hex
    // character is invalid. Kind 1 takes the accent before its letter, the reverse of Unicode's
    // combining order, so a lone accent is still incomplete. Other kinds are refused.
    struct Case {
        std::u16string input;
        int32_t kind;
        uint32_t result;
        char16_t composed;
    } cases[] = {
        {u"00e9", 2, 0, u'\u00E9'},
        {u"0e", 2, QXSTR_E_COMPOSE_INCOMPLETE, 0},
        {u"0g", 2, QXSTR_E_COMPOSE_INVALID, 0},
        {u"12345", 2, QXSTR_E_COMPOSE_INVALID, 0},
        {u"\u0301e", 1, 0, u'\u00E9'},
        {u"\u0308u", 1, 0, u'\u00FC'},
        {u"\u0301", 1, QXSTR_E_COMPOSE_INCOMPLETE, 0},
        {u"\u0301q", 1, QXSTR_E_COMPOSE_INVALID, 0},
        {u"abc", 1, QXSTR_E_COMPOSE_INVALID, 0},
        {u"a", 3, QXSTR_E_COMPOSE_INVALID, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> in = z(c.input);
        EXPECT_EQ(qxSTRComposeKey(wide.get(), in.data(), out, sizeof out, c.kind), c.result)
            << c.kind;
        if (c.result == 0) {
            EXPECT_EQ(text(out), std::u16string(1, c.composed));
        }
    }
    // Composition yields a UCS-2 unit, and a byte session is turned away even with input that is
    // valid in the wide one.
    EXPECT_EQ(qxSTRComposeKey(bytes.get(), "00e9", out, sizeof out, 2), QXSTR_E_BADARG);
}

} // namespace
