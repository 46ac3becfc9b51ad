// UTF-8 and UTF-7 against UCS-2: the whole BMP both ways (iconv and ICU as
// oracles), the forms the library writes, refused input and short targets.
#include "strlib_internal.h"
#include "strlib_test_support.h"

#include <unicode/ucnv.h>

#include <iconv.h>

#include <cstring>
#include <memory>

namespace {

using namespace strlib_test;
using Bytes = std::vector<uint8_t>;

// Runs both converters through the library's entry points, with one session each for UCS-2, UTF-8
// and UTF-7. The convert helper covers the plain case of a byte-counted source and an ample
// target. Tests of refusal, short targets, termination or statistics call the library themselves,
// because they need their own buffer sizes and counters. Targets are mostly pre-filled with 0xEE,
// so a byte the converter did not touch can be told from one it wrote. Expected bytes come from
// iconv, from literals or from a first conversion with room to spare.
class Utf : public ::testing::Test {
protected:
    // The tables are put in place before any session is opened. A session that fails to open ends
    // the test here, so the bodies can use all three without checking.
    void SetUp() override {
        useBuiltTables();
        ucs = open(QXSTR_CSID_UCS2);
        utf8 = open(QXSTR_CSID_UTF8);
        utf7 = open(QXSTR_CSID_UTF7);
        ASSERT_TRUE(ucs && utf8 && utf7);
    }
    // Converts into `to`; the source is counted in bytes.
    uint32_t convert(qxSTRSession* to, qxSTRSession* from, Bytes src, Bytes& out,
                     uint32_t room = 1 << 20, uint16_t flags = XLATE_SRC_COUNTED) {
        out.assign(room, 0xEE);
        qxSTRXlateStats st{};
        uint32_t r =
            XlateText(to, from, out.data(), room, src.data(), int32_t(src.size()), 1, flags, &st);
        // dstBytes counts what the whole conversion produces, including what did not fit, so on a
        // short target it can exceed room. The contents of out are therefore meaningful only when
        // the result is 0, which every caller asserts first.
        out.resize(st.dstBytes);
        return r;
    }
    Session ucs, utf8, utf7;
};

// Every nonzero 16-bit unit except the 2048 surrogates, low byte first: 63487 units. Surrogates
// are left out because a lone one is written as U+FFFD and could not come back as itself.
Bytes wholeBmp() {
    Bytes b;
    for (uint32_t u = 1; u < 0x10000; ++u)
        if (u < 0xD800 || u > 0xDFFF) {
            b.push_back(uint8_t(u));
            b.push_back(uint8_t(u >> 8));
        }
    return b;
}

Bytes iconvUtf8(const Bytes& ucs2) {
    iconv_t cd = iconv_open("UTF-8", "UCS-2LE");
    // Two bytes of output per byte of input is four per unit, more than the three that a 16-bit
    // character can take, so iconv cannot run out of room.
    Bytes out(ucs2.size() * 2);
    char* ip = reinterpret_cast<char*>(const_cast<uint8_t*>(ucs2.data()));
    char* op = reinterpret_cast<char*>(out.data());
    size_t il = ucs2.size(), ol = out.size();
    iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    // iconv lowers ol by each byte it writes, so the size minus what is left is the length
    // produced.
    out.resize(out.size() - ol);
    return out;
}

// With the default 1 MiB target the room covers the whole source at once, so both directions run
// entirely in the unchecked stretches. The character-by-character tails are exercised by the
// short-target tests below.
TEST_F(Utf, WholeBmpRoundTripsThroughUtf8AsIconvWritesIt) {
    Bytes bmp = wholeBmp(), enc, dec;
    ASSERT_EQ(convert(utf8.get(), ucs.get(), bmp, enc), 0u);
    EXPECT_EQ(enc, iconvUtf8(bmp));
    ASSERT_EQ(convert(ucs.get(), utf8.get(), enc, dec), 0u);
    EXPECT_EQ(dec, bmp);
}

TEST_F(Utf, WholeBmpRoundTripsThroughUtf7AndIcuReadsIt) {
    Bytes bmp = wholeBmp(), enc, dec;
    ASSERT_EQ(convert(utf7.get(), ucs.get(), bmp, enc), 0u);
    ASSERT_EQ(convert(ucs.get(), utf7.get(), enc, dec), 0u);
    EXPECT_EQ(dec, bmp);
    UErrorCode e = U_ZERO_ERROR;
    UConverter* c = ucnv_open("UTF-7", &e);
    // One UChar per source byte is twice the number of units, which leaves space for ICU's
    // terminator as well.
    std::vector<UChar> icu(bmp.size());
    int n = ucnv_toUChars(c, icu.data(), int(icu.size()), reinterpret_cast<const char*>(enc.data()),
                          int(enc.size()), &e);
    ucnv_close(c);
    ASSERT_TRUE(U_SUCCESS(e));
    // This compares ICU's UChars by their bytes in memory with text stored low byte first, so it
    // holds on a little-endian host.
    EXPECT_EQ(
        Bytes(reinterpret_cast<uint8_t*>(icu.data()), reinterpret_cast<uint8_t*>(icu.data() + n)),
        bmp);
}

// U+00E9 in UTF-7 is the 16 bits 0000000011101001. Cut into sixes they give 0, 14 and, after
// padding 1001 to 100100, 36: the letters A, O and k between the opening plus and the closing
// minus. A plus outside a run takes the short form +- instead.
TEST_F(Utf, WritesTheDocumentedForms) {
    struct Case {
        bool toUtf7;
        std::u16string in;
        std::string out;
    } cases[] = {
        {false, u"\u20AC", "\xE2\x82\xAC"},
        {false, u"\xD800\xDC00", "\xF0\x90\x80\x80"},
        {false, u"\xD800", "\xEF\xBF\xBD"}, // a lone surrogate is replaced, never written
        {false, u"x\xDC00y", "x\xEF\xBF\xBDy"},
        {true, u"A+B", "A+-B"},
        {true, u"\u00E9", "+AOk-"},
        {true, u"!", "!"},
        {true, u"a\u00E9b", "a+AOk-b"},
    };
    for (const Case& c : cases) {
        Bytes out;
        ASSERT_EQ(convert(c.toUtf7 ? utf7.get() : utf8.get(), ucs.get(), ucs2(c.in), out), 0u);
        EXPECT_EQ(std::string(out.begin(), out.end()), c.out);
    }
}

// In +AOk the three letters carry 18 bits: 16 make the unit and the two left over are dropped when
// the run ends. The last case shows that the end of the source closes a run as well as a minus
// does.
TEST_F(Utf, ReadsTheDocumentedForms) {
    struct Case {
        bool fromUtf7;
        std::string in;
        std::u16string out;
    } cases[] = {
        {false, "\xE2\x82\xAC", u"\u20AC"}, {false, "\xF0\x9F\x98\x80", u"\uFFFD"}, // beyond UCS-2
        {true, "+AOk-x", u"\u00E9x"},       {true, "+-", u"+"},
        {true, "a+AOk", u"a\u00E9"},
    };
    for (const Case& c : cases) {
        Bytes out;
        ASSERT_EQ(convert(ucs.get(), c.fromUtf7 ? utf7.get() : utf8.get(),
                          Bytes(c.in.begin(), c.in.end()), out),
                  0u);
        EXPECT_EQ(out, ucs2(c.out)) << c.in;
    }
}

// The overlong E0 form and the surrogates pass the decoder's quick test for continuation bytes and
// fail only on the value. They then reach utf8Sequence, whose narrower range for the second byte
// refuses them.
TEST_F(Utf, IllFormedUtf8IsRefusedAfterTheTextBeforeIt) {
    const char* cases[] = {
        "A\xC0\x80",             // overlong zero
        "A\xE0\x80\xAF",         // overlong slash
        "A\xF0\x80\x80\xAF",     // overlong, four bytes
        "A\xED\xA0\x80",         // encoded surrogate
        "A\xED\xBF\xBF",         // encoded surrogate
        "A\x80",                 // stray continuation
        "A\xC3",                 // cut by the end of the source
        "A\xE2\x82",             // cut by the end of the source
        "A\xE2\x28\xA1",         // missing continuation
        "A\xF4\x90\x80\x80",     // beyond U+10FFFF
        "A\xF8\x88\x80\x80\x80", // five-byte form
        "A\xFE",
    };
    for (const char* c : cases) {
        std::string s(c);
        Bytes out;
        qxSTRXlateStats st{};
        Bytes in(s.begin(), s.end());
        out.assign(16, 0xEE);
        EXPECT_EQ(XlateText(ucs.get(), utf8.get(), out.data(), 16, in.data(), int32_t(in.size()), 1,
                            XLATE_SRC_COUNTED, &st),
                  QXSTR_E_BADARG)
            << s;
        // The source position stays on the lead byte of the refused sequence, so just the A before
        // it counts as consumed.
        EXPECT_EQ(st.srcBytes, 1u) << s;
        EXPECT_EQ(Bytes(out.begin(), out.begin() + st.dstBytes), ucs2(u"A")) << s;
    }
    // Terminated text: the null that cuts a sequence is no continuation.
    Bytes cut = {'A', 0xE2, 0x82, 0};
    Bytes out(16, 0xEE);
    EXPECT_EQ(qxSTRCpyXlate(ucs.get(), utf8.get(), out.data(), 16, cut.data(), 0), QXSTR_E_BADARG);
}

TEST_F(Utf, ShortTargetsGetWholeCharactersAndATerminatorNeverMore) {
    const std::u16string sample = u"a\u00E9\u20AC\xD83D\xDE00+z";
    for (bool toUtf7 : {false, true}) {
        qxSTRSession* fmt = toUtf7 ? utf7.get() : utf8.get();
        Bytes full;
        ASSERT_EQ(convert(fmt, ucs.get(), ucs2(sample), full), 0u);
        // The sample takes 12 bytes in UTF-8 and 18 in UTF-7, where the plus falls inside the open
        // run and is encoded there. Success needs one byte more for the terminator, so a room of
        // exactly full.size() must still be refused.
        for (uint32_t room = 0; room <= full.size() + 1; ++room) {
            Bytes src = ucs2(sample);
            src.push_back(0);
            src.push_back(0);
            Bytes buf(room + 8, 0xEE);
            uint32_t r = qxSTRCpyXlate(fmt, ucs.get(), buf.data(), room, src.data(), 0);
            for (size_t i = room; i < buf.size(); ++i)
                ASSERT_EQ(buf[i], 0xEE) << "wrote past " << room;
            if (room >= full.size() + 1) {
                EXPECT_EQ(r, 0u);
                EXPECT_EQ(Bytes(buf.begin(), buf.begin() + full.size()), full);
                continue;
            }
            EXPECT_EQ(r, QXSTR_E_TOO_SMALL) << room;
            // With no room at all not even the terminator can be written, so there is no string to
            // measure.
            if (room > 0) {
                size_t len = std::strlen(reinterpret_cast<char*>(buf.data()));
                ASSERT_LT(len, room);
                if (!toUtf7) { // a prefix of whole sequences
                    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + len),
                              Bytes(full.begin(), full.begin() + len));
                }
            }
        }
    }
}

TEST_F(Utf, TheLengthBoundsTheSourceAndNothingPastItIsRead) {
    // Exactly sized heap copies without a terminator: any read past the
    // length is an over-read the sanitizer build reports.
    auto exact = [](const Bytes& b) { return std::make_unique<uint8_t[]>(b.size()); };
    struct Case {
        qxSTRSession* to;
        qxSTRSession* from;
        Bytes src;
        int32_t count;
        int32_t mode;
        Bytes want;
    };
    const Case cases[] = {
        // qxSTRnCpyXlate counts bytes of byte text and units of UCS-2
        {ucs.get(), utf8.get(), {'A', 'B', 'C'}, 1, 0, ucs2(u"A")},
        {ucs.get(), utf7.get(), {'A', 'B', 'C'}, 1, 0, ucs2(u"A")},
        {utf8.get(), ucs.get(), ucs2(u"ABC"), 1, 0, {'A'}},
        {utf7.get(), ucs.get(), ucs2(u"éBC"), 1, 0, {'+', 'A', 'O', 'k', '-'}},
        {ucs.get(), utf8.get(), {'x', 0xC3, 0xA9}, 3, 0, ucs2(u"xé")},
        // the byte-counted mode counts bytes of UCS-2 too
        {utf8.get(), ucs.get(), ucs2(u"AB"), 2, 1, {'A'}},
        // a sequence cut by the length is no character
        {ucs.get(), utf8.get(), {'x', 0xC3, 0xA9}, 2, 0, ucs2(u"x")},
    };
    for (const Case& c : cases) {
        auto src = exact(c.src);
        std::memcpy(src.get(), c.src.data(), c.src.size());
        Bytes out(32, 0);
        if (c.mode == 0) {
            // The result is not checked here because the last case, a cut sequence, is refused
            // after its x, while the others convert fully.
            qxSTRnCpyXlate(c.to, c.from, out.data(), 32, src.get(), c.count, 0);
            size_t n = 0;
            while (n < c.want.size() && out[n] == c.want[n])
                ++n;
            EXPECT_EQ(n, c.want.size()) << c.count;
            // out starts zeroed, so a nonzero byte here would mean that characters beyond the
            // count were converted.
            EXPECT_EQ(out[c.want.size()], 0) << "nothing behind the counted text";
        } else {
            qxSTRXlateStats st{};
            EXPECT_EQ(XlateText(c.to, c.from, out.data(), 32, src.get(), c.count, c.mode, 0, &st),
                      0u);
            EXPECT_EQ(Bytes(out.begin(), out.begin() + st.dstBytes), c.want);
        }
    }
    // With the byte counted flag nulls are characters; without, the first
    // null ends the source before the length does.
    Bytes src = {'a', 0, 'b'};
    Bytes out(16, 0xEE);
    qxSTRXlateStats st{};
    ASSERT_EQ(XlateText(ucs.get(), utf8.get(), out.data(), 16, src.data(), 3, 1, XLATE_SRC_COUNTED,
                        &st),
              0u);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + st.dstBytes), Bytes({'a', 0, 0, 0, 'b', 0}));
    // The converter adds to the counters it is given, so they start again from zero for the second
    // run.
    st = {};
    ASSERT_EQ(XlateText(ucs.get(), utf8.get(), out.data(), 16, src.data(), 3, 1, XLATE_PAD, &st),
              0u);
    EXPECT_EQ(st.dstBytes, 2u);
}

// The lone third byte is replaced, not dropped or completed from beyond the count. In UTF-7,
// U+FFFD splits into 63, 63 and 52 after padding, which gives the characters //0.
TEST_F(Utf, HalfAUnitAtTheEndOfAByteCountBecomesTheReplacement) {
    Bytes src = {'A', 0, 'B'};
    Bytes out;
    ASSERT_EQ(convert(utf8.get(), ucs.get(), src, out), 0u);
    EXPECT_EQ(out, (Bytes{'A', 0xEF, 0xBF, 0xBD}));
    ASSERT_EQ(convert(utf7.get(), ucs.get(), src, out), 0u);
    EXPECT_EQ(out, (Bytes{'A', '+', '/', '/', '0', '-'}));
}

TEST_F(Utf, LongTextIntoEveryTargetSizeGivesAPrefixOfWholeCharacters) {
    // Long enough that the unchecked stretches and the checked tail meet.
    std::u16string text;
    // Each repetition is 9 units, or 16 bytes of UTF-8, so the text is far longer than the 64
    // characters that an unchecked stretch needs when room is the limit. Encoding starts with such
    // a stretch from 192 bytes of room (192 / 3 = 64), decoding from 128.
    for (int i = 0; i < 60; ++i)
        text += u"ab\u00E9\u20AC \xD83D\xDE00\u65E5x";
    Bytes wide = ucs2(text), narrow;
    ASSERT_EQ(convert(utf8.get(), ucs.get(), wide, narrow), 0u);
    for (bool decode : {false, true}) {
        const Bytes& src = decode ? narrow : wide;
        Bytes expect = decode ? wide : narrow;
        if (decode) // the pair beyond 16 bits reads back as U+FFFD
            for (size_t i = 0; i + 1 < expect.size(); i += 2)
                if (strlib::rd16(&expect[i]) == 0xD83D) {
                    // Removing the high unit moves the low one to index i, where the replacement
                    // then overwrites it: two units become one.
                    expect.erase(expect.begin() + long(i), expect.begin() + long(i) + 2);
                    strlib::wr16(&expect[i], 0xFFFD);
                }
        // No terminator is asked for here, so a room of exactly expect.size() succeeds.
        for (uint32_t room = 0; room <= expect.size(); ++room) {
            Bytes s = src, out(room + 8, 0xEE);
            qxSTRXlateStats st{};
            uint32_t r = XlateText(decode ? ucs.get() : utf8.get(), decode ? utf8.get() : ucs.get(),
                                   out.data(), room, s.data(), int32_t(s.size()), 1,
                                   XLATE_SRC_COUNTED, &st);
            ASSERT_EQ(r, room < expect.size() ? QXSTR_E_TOO_SMALL : 0u) << room;
            ASSERT_EQ(st.dstBytes, expect.size()) << room;
            for (size_t i = room; i < out.size(); ++i)
                ASSERT_EQ(out[i], 0xEE) << "wrote past " << room;
            // What was written is the start of the full text, cut at a
            // character boundary no more than one character short.
            size_t n = 0;
            // The filler 0xEE occurs nowhere in the expected bytes, so an untouched byte cannot
            // count as a match.
            while (n < room && out[n] == expect[n])
                ++n;
            ASSERT_GE(n + 4, room) << room;
            ASSERT_TRUE(n == room || out[n] == 0xEE) << room;
        }
    }
}

TEST(Ucs2Text, LengthStopsAtTheZeroUnitOrTheLimitAtAnyAlignment) {
    alignas(16) uint8_t buf[96];
    // Eighteen offsets from an aligned buffer cover every position within a 16-byte block, odd
    // addresses included, which take the unit-by-unit loop even where SSE2 is used.
    for (size_t offset = 0; offset < 18; ++offset)
        for (size_t units = 0; units < 30; ++units) {
            std::memset(buf, 0x41, sizeof buf);
            uint8_t* p = buf + offset;
            p[2 * units] = p[2 * units + 1] = 0;
            if (units > 0)
                p[1] = 0; // a unit with one zero byte is no terminator
            EXPECT_EQ(strlib::ucs2TextBytes(p, 200), 2 * units) << offset << " " << units;
            // An odd limit is rounded down to whole units: 7 becomes 6, so a zero unit at byte 4
            // is found but one at byte 10 is not.
            EXPECT_EQ(strlib::ucs2TextBytes(p, 7), std::min<uint64_t>(2 * units, 6));
        }
}

TEST_F(Utf, TooSmallTargetsLearnTheSizeNeeded) {
    const std::u16string text = u"aé€+z";
    Bytes wide = ucs2(text);
    for (qxSTRSession* fmt : {utf8.get(), utf7.get()}) {
        Bytes full;
        ASSERT_EQ(convert(fmt, ucs.get(), wide, full), 0u);
        for (bool decode : {false, true}) {
            const Bytes& src = decode ? full : wide;
            qxSTRXlateStats whole{};
            Bytes big(256);
            Bytes s = src;
            ASSERT_EQ(XlateText(decode ? ucs.get() : fmt, decode ? fmt : ucs.get(), big.data(), 256,
                                s.data(), int32_t(s.size()), 1, XLATE_SRC_COUNTED, &whole),
                      0u);
            // Every form of the text needs at least 8 bytes, so all three rooms are too small.
            for (uint32_t room : {0u, 1u, 3u}) {
                qxSTRXlateStats st{};
                Bytes out(room + 4, 0xEE);
                EXPECT_EQ(XlateText(decode ? ucs.get() : fmt, decode ? fmt : ucs.get(), out.data(),
                                    room, s.data(), int32_t(s.size()), 1, XLATE_SRC_COUNTED, &st),
                          QXSTR_E_TOO_SMALL);
                EXPECT_EQ(st.dstBytes, whole.dstBytes) << "room " << room << " decode " << decode;
                // Conversion goes on to the end of the source after the first character that does
                // not fit, which is what makes the reported size complete.
                EXPECT_EQ(st.srcBytes, src.size());
                EXPECT_EQ(out[room], 0xEE);
            }
        }
    }
}

} // namespace
