// The Japanese, Korean and Taiwanese coding modules: their recoders on the
// characteristic cases, and every character of JIS X 0208 and KS X 1001
// against glibc's iconv (ISO-2022-JP, EUC-JP, SHIFT_JIS, EUC-KR,
// ISO-2022-KR), in both directions.
//
// The modules convert through the Windows code pages 932 and 949, so a
// character decodes as code page 932 has it. Where iconv's JIS X 0208
// names another Unicode character for the same code than code page 932
// does (the wave dash, double vertical line, minus sign, cent, pound and
// not signs, and a few more), the library follows code page 932; those
// codes are collected and checked against that list.
#include "strlib_internal.h"
#include "strlib_test_support.h"

#include <iconv.h>

#include <optional>
#include <random>
#include <set>

namespace {

using namespace strlib_test;
using Bytes = std::vector<uint8_t>;

std::optional<Bytes> iconvRun(const char* to, const char* from, const Bytes& in) {
    iconv_t cd = iconv_open(to, from);
    EXPECT_NE(cd, iconv_t(-1)) << "iconv lacks " << from << " or " << to;
    if (cd == iconv_t(-1))
        return std::nullopt;
    Bytes out(in.size() * 4 + 16);
    char* ip = reinterpret_cast<char*>(const_cast<uint8_t*>(in.data()));
    char* op = reinterpret_cast<char*>(out.data());
    size_t il = in.size(), ol = out.size();
    size_t r = iconv(cd, &ip, &il, &op, &ol);
    if (r != size_t(-1))
        r = iconv(cd, nullptr, nullptr, &op, &ol);
    iconv_close(cd);
    if (r == size_t(-1) || il != 0)
        return std::nullopt;
    out.resize(out.size() - ol);
    return out;
}

// One UCS-2 unit from iconv, or nothing.
std::optional<uint16_t> iconvUnit(const char* from, const Bytes& in) {
    auto out = iconvRun("UCS-2LE", from, in);
    if (!out || out->size() != 2)
        return std::nullopt;
    return uint16_t((*out)[0] | (*out)[1] << 8);
}

class AsianCodings : public ::testing::Test {
protected:
    void SetUp() override {
        useBuiltTables();
        wide = open(160);
        ASSERT_NE(wide, nullptr);
    }
    // Text of a coding into UCS-2 units.
    std::u16string decode(qxSTRSession* from, Bytes text) {
        text.push_back(0);
        uint8_t out[256] = {};
        EXPECT_EQ(qxSTRCpyXlate(wide.get(), from, out, sizeof out, text.data(), XLATE_NO_SUBST),
                  0u);
        std::u16string s;
        for (size_t i = 0; out[i] | out[i + 1]; i += 2)
            s.push_back(char16_t(out[i] | out[i + 1] << 8));
        return s;
    }
    Bytes encode(qxSTRSession* into, const std::u16string& s) {
        Bytes in = ucs2(s);
        in.insert(in.end(), {0, 0});
        uint8_t out[256] = {};
        EXPECT_EQ(qxSTRCpyXlate(into, wide.get(), out, sizeof out, in.data(), XLATE_NO_SUBST),
                  0u);
        return Bytes(out, out + std::strlen(reinterpret_cast<char*>(out)));
    }
    Session wide;
};

Bytes b(const char* s) {
    return Bytes(s, s + std::strlen(s));
}
// Terminated text for the recoders.
Bytes t(const char* s) {
    return Bytes(s, s + std::strlen(s) + 1);
}

TEST(AsianRecoders, CharacteristicCases) {
    qxSTRXlateStats st{};
    st.convChars = 10;
    using strlib::SjisToJis;
    EXPECT_EQ(SjisToJis(t("\x88\x9f").data(), &st, 0), b("\x1b$B\x30\x21\x1b(B"));
    EXPECT_EQ(SjisToJis(t("\x88\x9f").data(), &st, 1), b("\x30\x21"));
    EXPECT_EQ(SjisToJis(t("\xb6\xde").data(), &st, 1), b("\x25\x2c"));
    EXPECT_EQ(SjisToJis(t("\xb3\xde").data(), &st, 1), b("\x25\x74"));
    EXPECT_EQ(SjisToJis(t("\xca\xdf").data(), &st, 1), b("\x25\x51"));
    EXPECT_EQ(st.convChars, 7u) << "each merged mark is one character less";
    EXPECT_EQ(SjisToJis(t("A\x01").data(), &st, 1), b("\x21\x21")) << "controls dropped";
    EXPECT_EQ(SjisToJis(t("\x88\x20x").data(), &st, 0), b("\x1b$B\x21\x29\x1b(Bx"))
        << "a bad pair becomes the full-width question mark";
    EXPECT_EQ(SjisToJis(t("\xa0").data(), &st, 1), b("\x21\x29"));
    EXPECT_EQ(strlib::SjisToEuc(t("\x88\x9f\xb1").data()), b("\xb0\xa1\x8e\xb1"));
    EXPECT_EQ(strlib::EucToSjis(t("\xb0\xa1").data()), b("\x88\x9f"));
    EXPECT_EQ(strlib::EucToSjis(t("\x8f\xb0\xa1z").data()), b("\x81\x48z"));
    EXPECT_EQ(strlib::EucToSjis(t("\x85\x8e\xb1").data()), b("\x7f\xb1"));

    uint32_t consumed = 0;
    using strlib::JisToSjis;
    EXPECT_EQ(JisToSjis(t("\x1b$B\x30\x21\x1b(Bx").data(), consumed, 0), b("\x88\x9fx"));
    EXPECT_EQ(consumed, 9u);
    EXPECT_EQ(JisToSjis(t("\x1b$B\x30\x21\x1b(I\x30\x21").data(), consumed, 0),
              b("\x88\x9f\x88\x9f"))
        << "an unknown escape returns to the last mode";
    EXPECT_EQ(JisToSjis(t("\x1b(Jab").data(), consumed, 0), b("ab"));
    EXPECT_EQ(JisToSjis(t("\xb0\xa1").data(), consumed, 1), b("\xb0\xa1"))
        << "8-bit bytes pass outside an escape";
    EXPECT_EQ(JisToSjis(t("\x1b\xa4\xc2\x30\x21").data(), consumed, 0), b("\x88\x9f"))
        << "inside an escape they are read without their high bit";

    EXPECT_EQ(strlib::KrEucToIso(t("a\xb0\xa1" "b\xb0\xa1").data()),
              b("a\x1b$)C\x0e\x30\x21\x0f" "b\x0e\x30\x21"));
    EXPECT_EQ(strlib::KrIsoToEuc(t("a\x1b$)C\x0e\x30\x21\x0f" "b").data()), b("a\xb0\xa1" "b"));
    EXPECT_EQ(strlib::KrEucToIso(t("\xb0\xff").data()), b("\x1b$)C\x0e\x30\x7f"));
    EXPECT_EQ(strlib::KrEucToIso(t("\xb0").data()), b("\x1b$)C\x0e")) << "a cut pair is dropped";
}

// Every JIS X 0208 code as ISO-2022-JP, bare JIS and EUC-JP text.
TEST_F(AsianCodings, JapaneseAgreesWithIconv) {
    Session jis = open(3277), bare = open(3300), euc = open(3301), sjis = open(18);
    ASSERT_TRUE(jis && bare && euc && sjis);
    std::set<uint16_t> differs; // Unicode of iconv's JIS X 0208 where 932 differs
    int checked = 0;
    for (int r = 0x21; r <= 0x7E; ++r)
        for (int c = 0x21; c <= 0x7E; ++c) {
            Bytes pair{uint8_t(r), uint8_t(c)};
            Bytes iso = b("\x1b$B");
            iso.insert(iso.end(), pair.begin(), pair.end());
            iso.insert(iso.end(), {0x1b, '(', 'B'});
            std::optional<uint16_t> want = iconvUnit("ISO-2022-JP", iso);
            if (!want)
                continue;
            ++checked;
            Bytes eucPair{uint8_t(r | 0x80), uint8_t(c | 0x80)};
            EXPECT_EQ(iconvUnit("EUC-JP", eucPair), want);
            std::u16string ours = decode(jis.get(), iso);
            ASSERT_EQ(ours.size(), 1u) << std::hex << r << " " << c;
            EXPECT_EQ(decode(bare.get(), pair), ours);
            EXPECT_EQ(decode(euc.get(), eucPair), ours);
            if (ours[0] != *want) {
                differs.insert(*want);
                continue;
            }
            EXPECT_EQ(encode(jis.get(), ours), iso) << std::hex << r << " " << c;
            EXPECT_EQ(encode(bare.get(), ours), pair);
            EXPECT_EQ(encode(euc.get(), ours), eucPair);
        }
    EXPECT_GT(checked, 6800);
    const std::set<uint16_t> knownDifferences = {0x2016, 0x2212, 0x301C, 0x00A2, 0x00A3,
                                                 0x00AC};
    EXPECT_EQ(differs, knownDifferences);

    // Shift-JIS itself: every pair both iconv forms agree on.
    int pairs = 0;
    for (int l = 0x81; l <= 0xFC; ++l)
        for (int t = 0x40; t <= 0xFC; ++t) {
            Bytes p{uint8_t(l), uint8_t(t)};
            std::optional<uint16_t> want = iconvUnit("SHIFT_JIS", p);
            if (!want || iconvUnit("CP932", p) != want)
                continue;
            ++pairs;
            EXPECT_EQ(decode(sjis.get(), p), std::u16string(1, char16_t(*want)));
            EXPECT_EQ(encode(sjis.get(), std::u16string(1, char16_t(*want))), p);
        }
    EXPECT_GT(pairs, 6800);

    // Half-width katakana: EUC's 0x8E form and ISO-2022-JP's full-width form.
    for (int k = 0xA1; k <= 0xDF; ++k) {
        Bytes e{0x8E, uint8_t(k)};
        std::optional<uint16_t> want = iconvUnit("EUC-JP", e);
        ASSERT_TRUE(want);
        EXPECT_EQ(decode(euc.get(), e), std::u16string(1, char16_t(*want)));
        EXPECT_EQ(encode(euc.get(), std::u16string(1, char16_t(*want))), e);
    }
}

TEST_F(AsianCodings, JapaneseEscapesAndText) {
    Session jis = open(3277);
    const std::u16string text = u"日本語のテキスト, ASCII and カナ.";
    auto theirs = iconvRun("ISO-2022-JP", "UCS-2LE", ucs2(text));
    ASSERT_TRUE(theirs);
    EXPECT_EQ(encode(jis.get(), text), *theirs);
    EXPECT_EQ(decode(jis.get(), *theirs), text);
    // JIS-Roman and the older JIS C 6226 designation read as well.
    EXPECT_EQ(decode(jis.get(), b("\x1b$@\x30\x21\x1b(Jx")), u"亜x");
    // Half-width katakana are written full width, voiced marks merged.
    Bytes halfWidth = ucs2(u"\uFF76\uFF9E");
    auto full = iconvRun("ISO-2022-JP", "UCS-2LE", ucs2(u"ガ"));
    EXPECT_EQ(encode(jis.get(), u"\uFF76\uFF9E"), *full);
}

TEST_F(AsianCodings, KoreanAgreesWithIconv) {
    Session iso = open(3303), cp949 = open(24);
    ASSERT_TRUE(iso && cp949);
    int checked = 0;
    std::set<uint16_t> missing; // characters KS X 1001 gained after code page 949
    for (int r = 0xA1; r <= 0xFE; ++r)
        for (int c = 0xA1; c <= 0xFE; ++c) {
            Bytes pair{uint8_t(r), uint8_t(c)};
            std::optional<uint16_t> want = iconvUnit("EUC-KR", pair);
            if (!want)
                continue;
            if (iconvUnit("CP949", pair) != want) {
                missing.insert(*want);
                continue;
            }
            ++checked;
            std::u16string one(1, char16_t(*want));
            EXPECT_EQ(decode(cp949.get(), pair), one);
            EXPECT_EQ(encode(cp949.get(), one), pair);
            Bytes theirs = b("\x1b$)C\x0e");
            theirs.insert(theirs.end(), {uint8_t(r - 0x80), uint8_t(c - 0x80), 0x0F});
            EXPECT_EQ(iconvUnit("ISO-2022-KR", theirs), want);
            EXPECT_EQ(decode(iso.get(), theirs), one);
            // The module leaves the last shift open; iconv closes it.
            Bytes ours = encode(iso.get(), one);
            ours.push_back(0x0F);
            EXPECT_EQ(ours, theirs) << std::hex << r << " " << c;
        }
    EXPECT_GT(checked, 8000);
    EXPECT_EQ(missing, (std::set<uint16_t>{0x327E})) << "the postal mark of 2002";
    const std::u16string text = u"한국어 text 한글";
    auto theirs = iconvRun("ISO-2022-KR", "UCS-2LE", ucs2(text));
    ASSERT_TRUE(theirs);
    EXPECT_EQ(decode(iso.get(), *theirs), text);
}

TEST_F(AsianCodings, TaiwaneseReadsAsCodePage950) {
    Session tw = open(3302);
    ASSERT_TRUE(tw);
    auto big5 = iconvRun("CP950", "UCS-2LE", ucs2(u"中文"));
    ASSERT_TRUE(big5);
    EXPECT_EQ(decode(tw.get(), *big5), u"中文");
    EXPECT_EQ(encode(tw.get(), u"中文"), *big5);
    // Every pair iconv's code page 950 knows. A few characters have two
    // codes there (box drawing, two ideographs): either reads, one is
    // written.
    int checked = 0;
    std::set<uint16_t> twoCodes;
    for (int l = 0xA1; l <= 0xF9; ++l)
        for (int t = 0x40; t <= 0xFE; ++t) {
            if (t > 0x7E && t < 0xA1)
                continue;
            Bytes pair{uint8_t(l), uint8_t(t)};
            std::optional<uint16_t> want = iconvUnit("CP950", pair);
            if (!want)
                continue;
            ++checked;
            std::u16string one(1, char16_t(*want));
            EXPECT_EQ(decode(tw.get(), pair), one) << std::hex << l << " " << t;
            Bytes written = encode(tw.get(), one);
            if (written != pair) {
                EXPECT_EQ(decode(tw.get(), written), one);
                twoCodes.insert(*want);
            }
        }
    EXPECT_GT(checked, 13000);
    EXPECT_EQ(twoCodes, (std::set<uint16_t>{0x2550, 0x255E, 0x2561, 0x256A, 0x256D, 0x256E,
                                            0x256F, 0x2570, 0x5341, 0x5345}));
}

// The multi-byte forms: coded text into the multi-byte set and back, checked
// through UCS-2.
TEST_F(AsianCodings, MultiByteForms) {
    Session mb = open(256);
    ASSERT_NE(mb, nullptr);
    struct Case {
        uint16_t csid;
        const char* iconvName;
        std::u16string text;
    } cases[] = {
        {3277, "ISO-2022-JP", u"日本語とカナ, ASCII"},
        {3301, "EUC-JP", u"漢字かな"},
        {3303, "ISO-2022-KR", u"한국어 text"},
        {3302, "CP950", u"中文字"},
    };
    for (const Case& c : cases) {
        Session coded = open(c.csid);
        auto bytes = iconvRun(c.iconvName, "UCS-2LE", ucs2(c.text));
        ASSERT_TRUE(bytes);
        Bytes in = *bytes;
        in.push_back(0);
        uint8_t multi[256] = {};
        ASSERT_EQ(qxSTRCpyXlate(mb.get(), coded.get(), multi, sizeof multi, in.data(), 0), 0u)
            << c.iconvName;
        ASSERT_NE(multi[0], 0) << c.iconvName;
        EXPECT_EQ(decode(mb.get(), Bytes(multi, multi + std::strlen(reinterpret_cast<char*>(multi)))),
                  c.text)
            << c.iconvName;
        uint8_t back[256] = {};
        ASSERT_EQ(qxSTRCpyXlate(coded.get(), mb.get(), back, sizeof back, multi, 0), 0u);
        Bytes again(back, back + std::strlen(reinterpret_cast<char*>(back)));
        EXPECT_EQ(decode(coded.get(), again), c.text) << c.iconvName;
        if (c.csid != 3303) { // the Korean module leaves a last shift open
            EXPECT_EQ(again, *bytes) << c.iconvName;
        }
    }
}

// The decoders into UCS-2 read straight through the code page's map; the
// code-page path they stand for must give the same everywhere: every row
// and cell, stray and damaged bytes, escapes, cut text, small targets, and
// the counts.
struct Shape {
    bool counted; // a count of bytes, else terminated text
    int32_t mode;
    uint32_t flags;
    uint32_t room;    // 0xFFFFFFFF: unlimited
    bool noTarget;
};
constexpr Shape kShapes[] = {
    {false, 0, XLATE_TERMINATE, 600, false},    {false, 0, XLATE_NO_SUBST, 600, false},
    {true, 0, XLATE_TERMINATE, 7, false},       {true, 1, 0, 6, false},
    {true, 0, XLATE_PAD | XLATE_NO_SUBST, 600, false},
    {false, 0, XLATE_TERMINATE, 0xFFFFFFFF, false}, {false, 0, XLATE_TERMINATE, 0, true},
    {false, 0, XLATE_TERMINATE, 1, false},
};

struct Outcome {
    uint32_t code;
    Bytes target;
    uint32_t stats[5];
    bool operator==(const Outcome&) const = default;
};

Outcome convertOnce(qxSTRSession* to, qxSTRSession* from, const Bytes& text, const Shape& sh) {
    // A counted source gets exactly its bytes, so that a read past them shows.
    std::unique_ptr<uint8_t[]> src(new uint8_t[text.size() + 1]);
    std::copy(text.begin(), text.end(), src.get());
    src[text.size()] = 0;
    Bytes target(std::min<size_t>(sh.room, 600) + 8, 0xA5);
    qxSTRXlateStats st{};
    Outcome o{};
    o.code = XlateText(to, from, sh.noTarget ? nullptr : target.data(), sh.room, src.get(),
                       sh.counted ? int32_t(text.size()) : -1, sh.mode, sh.flags, &st);
    o.target = target;
    uint32_t fields[5] = {st.resultFlags, st.srcBytes, st.dstBytes, st.srcChars, st.convChars};
    std::memcpy(o.stats, fields, sizeof fields);
    return o;
}

TEST_F(AsianCodings, DirectDecodingMatchesCodePagePath) {
    struct Coding {
        uint16_t csid;
        Bytes before, after; // around each pair
        uint8_t high;        // added to the pair's bytes
    };
    const Coding codings[] = {
        {3277, b("\x1b$B"), b("\x1b(Bx"), 0},
        {3300, {}, {}, 0},
        {3301, b("a"), {}, 0x80},
        {3303, b("\x1b$)C\x0e"), b("\x0f "), 0},
    };
    std::mt19937 rng(7);
    const uint8_t interesting[] = {0x1B, '$', '(', ')', 'B', 'J', '@', 'C', 0x0E, 0x0F, 0x8E,
                                   0x8F, 0x20, 0x21, 0x30, 0x7E, 0x7F, 0x80, 0xA0, 0xA1, 0xB0,
                                   0xDF, 0xE0, 0xFE, 0xFF, 0x01, 'x', 0x81, 0x9F};
    const uint64_t directBefore = strlib::asianDirectDecodes();
    uint64_t plainTexts = 0;
    for (const Coding& c : codings) {
        SCOPED_TRACE(c.csid);
        Session from = open(c.csid);
        ASSERT_TRUE(from);
        std::vector<Bytes> texts;
        // Each pair (a row's edges and the bytes around it too), and each
        // row's cells as one text.
        for (int f = 0x20; f <= 0x7F; ++f) {
            Bytes row = c.before;
            for (int x = 0x20; x <= 0x7F; ++x) {
                Bytes one = c.before;
                for (int v : {f, x}) {
                    one.push_back(uint8_t(v + c.high));
                    row.push_back(uint8_t(v + c.high));
                }
                one.insert(one.end(), c.after.begin(), c.after.end());
                texts.push_back(std::move(one));
            }
            row.insert(row.end(), c.after.begin(), c.after.end());
            texts.push_back(std::move(row));
        }
        // Any two bytes after the coding's opening, and damaged text.
        for (int x = 1; x < 256; ++x)
            for (int y = 1; y < 256; y += 3) {
                Bytes t = c.before;
                t.insert(t.end(), {uint8_t(x), uint8_t(y), 0x30, uint8_t(0x21 + c.high)});
                texts.push_back(std::move(t));
            }
        for (int i = 0; i < 3000; ++i) {
            Bytes t = i % 2 ? c.before : Bytes{};
            for (unsigned n = rng() % 14; n > 0; --n)
                t.push_back(rng() % 3 ? interesting[rng() % sizeof interesting] : uint8_t(1 + rng() % 255));
            texts.push_back(std::move(t));
        }
        // Valid text cut at every byte.
        Bytes whole = c.before;
        for (int i = 0; i < 6; ++i)
            whole.insert(whole.end(), {uint8_t(0x30 + i + c.high), uint8_t(0x21 + 7 * i + c.high)});
        whole.insert(whole.end(), c.after.begin(), c.after.end());
        for (size_t n = 0; n <= whole.size(); ++n)
            texts.emplace_back(whole.begin(), whole.begin() + ptrdiff_t(n));

        for (size_t i = 0; i < texts.size(); ++i) {
            const Bytes& text = texts[i];
            // Each text in the plain shape and one of the others.
            for (size_t k : {size_t(0), 1 + i % (std::size(kShapes) - 1)}) {
                strlib::asianDecodeThroughCodePage(true);
                Outcome want = convertOnce(wide.get(), from.get(), text, kShapes[k]);
                strlib::asianDecodeThroughCodePage(false);
                const uint64_t direct = strlib::asianDirectDecodes();
                Outcome got = convertOnce(wide.get(), from.get(), text, kShapes[k]);
                plainTexts += strlib::asianDirectDecodes() - direct;
                if (!(got == want)) {
                    ADD_FAILURE() << "text " << i << " " << ::testing::PrintToString(text)
                                  << ", shape " << k << ": code " << got.code << " vs "
                                  << want.code << ", counts "
                                  << ::testing::PrintToString(got.stats) << " vs "
                                  << ::testing::PrintToString(want.stats);
                    return;
                }
            }
        }
    }
    // The direct path took the bulk of it, not the code-page path alone.
    EXPECT_GT(plainTexts, 100000u);
    EXPECT_EQ(strlib::asianDirectDecodes() - directBefore, plainTexts);
}

TEST_F(AsianCodings, TargetsAreNeverOverrun) {
    Session jis = open(3277);
    Bytes in = ucs2(u"日本語");
    in.insert(in.end(), {0, 0});
    uint8_t out[16];
    std::memset(out, 0xEE, sizeof out);
    EXPECT_EQ(qxSTRCpyXlate(jis.get(), wide.get(), out, 6, in.data(), 0), QXSTR_E_TOO_SMALL);
    EXPECT_EQ(out[6], 0xEE);
    EXPECT_EQ(out[5], 0) << "cut, and terminated";
}

} // namespace
