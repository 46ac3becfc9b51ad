// Comparison by code and by collation weights: the built-in weights of
// single-byte sessions, and the UCS-2 table weights against ICU's root
// collator on word lists of several languages.
#include "strlib_internal.h"
#include "strlib_test_support.h"

#include <unicode/ucol.h>

#include <algorithm>
#include <map>
#include <set>

namespace {

using namespace strlib_test;

class Collation : public TwoSessions {
protected:
    int16_t eq(qxSTRSession* s, const void* a, const void* b, uint16_t flags = 0,
               int32_t count = -1) {
        int16_t r = 99;
        EXPECT_EQ(qxSTRnEqual(s, a, b, flags, count, &r), 0u);
        return r;
    }
    int16_t eqw(const std::u16string& a, const std::u16string& b, uint16_t flags = 0,
                int32_t count = -1) {
        std::vector<uint8_t> x = z(a), y = z(b);
        return eq(wide.get(), x.data(), y.data(), flags, count);
    }
};

TEST_F(Collation, SingleByteBuiltInWeights) {
    struct Case {
        const char *a, *b;
        uint16_t flags;
        int16_t want;
    } cases[] = {
        {"ab", "Ab", 0, 1},    {"ab", "Ab", 1, 0},   {"ab", "Ac", 0, 1},   {"ab", "Ac", 1, -1},
        {"a1", "aa", 0, -1},   {"a1", "aa", 8, 1},   {"a b", "a-b", 0, 1}, {"a'b", "a-b", 0, -1},
        {"abc", "ab", 0, 1},   {"", "a", 0, -1},     {"same", "same", 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(eq(bytes.get(), c.a, c.b, c.flags), c.want) << c.a << " / " << c.b;
    EXPECT_EQ(eq(bytes.get(), "abc", "abd", 0, 2), 0) << "the count ends the comparison";
    EXPECT_EQ(eq(bytes.get(), "x", "y", 0, 0), 0);
}

TEST_F(Collation, CodeComparison) {
    std::vector<uint8_t> abc = z(u"abc"), abd = z(u"abd"), high = z(u"\uFF21");
    int16_t r = 9;
    qxSTRnCmp(wide.get(), abc.data(), abd.data(), 2, &r);
    EXPECT_EQ(r, 0);
    qxSTRCmp(wide.get(), abc.data(), abd.data(), &r);
    EXPECT_EQ(r, -1);
    qxSTRCmp(wide.get(), high.data(), abc.data(), &r);
    EXPECT_EQ(r, 1) << "units compare unsigned";
    qxSTRCmp(bytes.get(), "\xE9", "z", &r);
    EXPECT_EQ(r, 1) << "bytes compare unsigned";
    qxSTRnCmp(bytes.get(), "ab", "abc", 0, &r);
    EXPECT_EQ(r, 0);
}

TEST_F(Collation, SettingsComeFromTheWeightTable) {
    EXPECT_EQ(wide->collDirect, 1);
    EXPECT_EQ(wide->collNoSecondary, 1) << "no expansion or contraction tables";
    EXPECT_EQ(wide->collMasks[strlib::kCollCaseLower], 0x0001u);
    EXPECT_EQ(wide->collMasks[strlib::kCollCaseUpper], 0x0002u);
    EXPECT_EQ(wide->collMasks[strlib::kCollPrimary], 0xFFFF0000u);
    EXPECT_EQ(wide->collMasks[strlib::kCollDigitShift], 0x4FF00000u);
    // Without a weight table: the defaults.
    EXPECT_EQ(bytes->collMasks[strlib::kCollCaseLower], 0x0002u);
    EXPECT_EQ(bytes->collMasks[strlib::kCollDefinedBits], 0xFFFFF003u);
    qxSTRCollSpec coll{};
    ASSERT_EQ(qxSTRGetCollTableVersion(wide.get(), &coll), 0u);
    EXPECT_EQ(coll.weightVersion, 0x0100);
    EXPECT_EQ(coll.expansionVersion, 0);
    EXPECT_EQ(std::string(coll.language, 2), "**");
    EXPECT_EQ(qxSTRGetCollTableVersion(bytes.get(), &coll), QXSTR_E_NOT_FOUND);
}

TEST_F(Collation, LoadingCollationTables) {
    qxSTRCollSpec coll{0x0100, 0, 0, 0, {'*', '*'}, {'*', '*'}};
    EXPECT_EQ(qxSTRLoadCollation(wide.get(), &coll, 0), 0u);
    EXPECT_EQ(eqw(u"a", u"b"), -1);
    coll.weightVersion = 0x0777;
    EXPECT_EQ(qxSTRLoadCollation(wide.get(), &coll, 0), QXSTR_E_NOT_FOUND);
    EXPECT_EQ(qxSTRLoadCollation(wide.get(), &coll, 1), 0u) << "the weight table stays";
    coll.weightVersion = 0;
    EXPECT_EQ(qxSTRLoadCollation(wide.get(), &coll, 0), QXSTR_E_BADARG);
    // Another set's weights are not taken: the 1252 session has none.
    coll.weightVersion = 0x0100;
    EXPECT_EQ(qxSTRLoadCollation(bytes.get(), &coll, 0), QXSTR_E_NOT_FOUND);
}

TEST_F(Collation, Ucs2FlagsAndWeights) {
    EXPECT_EQ(eqw(u"ab", u"Ab"), -1) << "lower case first, as ICU";
    EXPECT_EQ(eqw(u"ab", u"Ab", 1), 0);
    EXPECT_EQ(eqw(u"a1", u"aa"), -1);
    EXPECT_EQ(eqw(u"a1", u"aa", 8), 1);
    EXPECT_EQ(eqw(u"abc", u"ab"), 1);
    EXPECT_EQ(eqw(u"x", u"y", 0, 0), 0);
    EXPECT_EQ(eqw(u"ab", u"ac", 0, 1), 0);
    // Past the zero unit only with flag 0x10 and a count.
    std::vector<uint8_t> a = ucs2(std::u16string(u"a\0b", 3)), b = ucs2(std::u16string(u"a\0c", 3));
    EXPECT_EQ(eq(wide.get(), a.data(), b.data(), 0, 3), 0);
    EXPECT_EQ(eq(wide.get(), a.data(), b.data(), 0x10, 3), -1);
    // Characters past the direct array take the full lookup.
    EXPECT_EQ(eqw(u"\u4E00", u"\u4E01"), -1);
    EXPECT_EQ(eqw(u"\u0416", u"\u0436", 1), 0) << "Cyrillic case";
    uint32_t w = 0, pending = 0;
    int32_t count = 1;
    std::vector<uint8_t> one = z(u"\u4E00");
    const void* cur = one.data();
    EXPECT_EQ(qxSTRICollVal(wide.get(), &cur, &w, &pending, 3, 0x8000, 0x4000, &count), 0u);
    EXPECT_NE(w, 0u);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(cur, one.data() + 2);
}

int icuCompare(UCollator* c, const std::u16string& a, const std::u16string& b) {
    UCollationResult r = ucol_strcoll(c, reinterpret_cast<const UChar*>(a.data()),
                                      int32_t(a.size()), reinterpret_cast<const UChar*>(b.data()),
                                      int32_t(b.size()));
    return r == UCOL_LESS ? -1 : r == UCOL_GREATER ? 1 : 0;
}

// Word lists of the languages the table serves (the table is the root
// order). Characters ICU expands into several weights (æ, ß, œ, the kana
// length mark) are left out: one weight per character can't follow them
// without an expansion table, which the table file does not have.
struct WordList {
    const char* language;
    std::vector<std::u16string> words;
    // Pairs ICU orders by accents or kana variants alone; the weights have
    // no such level, so they compare equal (a, b as ICU orders them).
    std::set<std::pair<std::u16string, std::u16string>> accentOnly;
    // Pairs where a case difference early in the words decides for us: a
    // character's weight holds its case, so the first difference of case
    // or letter decides, while ICU looks at case only when all letters are
    // equal. Ignoring case, the orders agree.
    std::set<std::pair<std::u16string, std::u16string>> caseFirst;
};

TEST_F(Collation, WordListsAgreeWithIcu) {
    const WordList lists[] = {
        {"English",
         {u"apple", u"Apple", u"banana", u"band", u"bandana", u"co-op", u"coop", u"zebra",
          u"Zulu", u"a1", u"a10", u"a2", u"item 3", u"item's", u"x-ray", u"XRAY"},
         {},
         {}},
        {"German",
         {u"Äpfel", u"Apfel", u"Bär", u"Bart", u"Öl", u"Ofen", u"Übel", u"Ufer", u"zählen",
          u"Zahl"},
         {{u"Apfel", u"Äpfel"}},
         {{u"Zahl", u"zählen"}}},
        {"French",
         {u"cote", u"côte", u"coter", u"élève", u"elfe", u"été", u"étage", u"œuvre"},
         {{u"cote", u"côte"}},
         {}},
        {"Spanish", {u"llama", u"luz", u"nada", u"ñandú", u"oso", u"año", u"ano"},
         {{u"ano", u"año"}},
         {}},
        {"Swedish", {u"ål", u"ära", u"öga", u"zon", u"åka", u"ost"}, {}, {}},
        {"Greek", {u"άλφα", u"βήτα", u"γάμμα", u"Δέλτα", u"ωμέγα", u"αλφάβητο"}, {}, {}},
        {"Russian", {u"яблоко", u"Юла", u"ёж", u"ель", u"арбуз", u"Борщ", u"щука"}, {}, {}},
        {"Japanese", {u"かな", u"カナ", u"きく", u"あい", u"アイ", u"さくら", u"ひらがな"},
         {{u"あい", u"アイ"}, {u"かな", u"カナ"}},
         {}},
        {"Korean", {u"가", u"가나", u"각", u"나라", u"하늘", u"한국", u"다리"}, {}, {}},
        {"Chinese", {u"中文", u"一", u"丁", u"人民", u"漢字", u"汉字"}, {}, {}},
    };
    UErrorCode e = U_ZERO_ERROR;
    UCollator* full = ucol_open("", &e);
    UCollator* primary = ucol_open("", &e);
    ASSERT_TRUE(U_SUCCESS(e)) << "ICU has no root collator";
    ucol_setStrength(primary, UCOL_PRIMARY);
    for (const WordList& l : lists) {
        std::set<std::pair<std::u16string, std::u16string>> equalHere, caseHere;
        for (const std::u16string& a : l.words)
            for (const std::u16string& b : l.words) {
                if (a == b)
                    continue;
                int ours = eqw(a, b);
                int icu = icuCompare(full, a, b);
                int icuPrimary = icuCompare(primary, a, b);
                // Where ICU's first level decides, the orders agree without
                // case; below it, a decision of ours must be ICU's.
                if (icuPrimary != 0) {
                    EXPECT_EQ(eqw(a, b, 1), icuPrimary) << l.language;
                    if (ours != icu && icu < 0)
                        caseHere.insert({a, b});
                } else if (ours != 0) {
                    EXPECT_EQ(ours, icu) << l.language;
                } else if (icu < 0) {
                    equalHere.insert({a, b});
                }
            }
        // "œuvre" keeps œ: ICU expands it, but it is the list's last word
        // either way, so the order agrees.
        EXPECT_EQ(equalHere, l.accentOnly) << l.language;
        EXPECT_EQ(caseHere, l.caseFirst) << l.language;
    }
    ucol_close(full);
    ucol_close(primary);
}

} // namespace

namespace {

// A collation table of one sorted list (keys of `keySize` bytes,
// big-endian; 4-byte weights), with the parameter bytes of the weight
// model: lower case bit 2, upper bit 1, expansion 0x8000, contraction
// 0x4000, no direct array.
std::vector<uint8_t> sortedTable(uint16_t cls, uint8_t keySize,
                                 const std::map<uint32_t, uint32_t>& values) {
    std::vector<uint8_t> t(108, 0);
    strlib::wr16(t.data(), 0x3454);
    strlib::wr16(t.data() + 34, 160);
    strlib::wr16(t.data() + 36, cls);
    const uint8_t params[] = {2, 1, 2, 16, 15, 14, 13, 16, 0};
    std::copy(std::begin(params), std::end(params), t.begin() + 89);
    t.insert(t.end(), {0x84, 0, 4, 0});
    std::vector<uint8_t> r(16, 0);
    r[0] = 1;
    r[1] = 4;
    strlib::wr16(r.data() + 4, 16);
    strlib::wr16(r.data() + 6, uint32_t(values.size()));
    r[8] = keySize;
    r[9] = uint8_t(keySize + 4);
    for (auto [k, v] : values) {
        for (int i = keySize - 1; i >= 0; --i)
            r.push_back(uint8_t(k >> (8 * i)));
        for (int i = 0; i < 4; ++i)
            r.push_back(uint8_t(v >> (8 * i)));
    }
    t.insert(t.end(), r.begin(), r.end());
    t.resize(t.size() + 16, 0);
    return t;
}

} // namespace

// Expansions and contractions, through tables made here: "æ" weighs as "ae",
// and "ch" as one letter between "c" and "d".
TEST_F(Collation, ExpansionsAndContractions) {
    auto w = [](char c) { return uint32_t(uint8_t(c)) << 24 | 0x0002; };
    const std::map<uint32_t, uint32_t> weights = {
        {'a', w('a')}, {'c', w('c') | 0x4000}, {'d', w('d')}, {'e', w('e')},
        {'h', w('h')}, {'z', w('z')},          {0xE6, w('a') | 0x8000}};
    const std::vector<uint8_t> table4 = sortedTable(4, 2, weights);
    const std::vector<uint8_t> table16 = sortedTable(16, 2, {{0xE6, w('e')}});
    const std::vector<uint8_t> table5 = sortedTable(5, 4, {{uint32_t('c') << 16 | 'h', w('c') + 0x800000}});
    ASSERT_EQ(VNL_set_info_table(wide.get(), 16, table16.data()), 0u);
    ASSERT_EQ(VNL_set_info_table(wide.get(), 5, table5.data()), 0u);
    ASSERT_EQ(VNL_set_info_table(wide.get(), 4, table4.data()), 0u);
    EXPECT_EQ(wide->collDirect, 0);
    EXPECT_EQ(wide->collNoSecondary, 0) << "expansion and contraction tables present";
    EXPECT_EQ(eqw(u"\u00E6", u"ae"), 0);
    EXPECT_EQ(eqw(u"\u00E6d", u"aez"), -1);
    EXPECT_EQ(eqw(u"\u00E6", u"a"), 1) << "the second weight is still to come";
    EXPECT_EQ(eqw(u"ch", u"cz"), 1);
    EXPECT_EQ(eqw(u"ch", u"d"), -1);
    EXPECT_EQ(eqw(u"cha", u"chz"), -1);
    EXPECT_EQ(eqw(u"ca", u"ch"), -1);
    // The weight of one character, and the pending second weight.
    std::vector<uint8_t> t = z(u"\u00E6");
    const void* cur = t.data();
    uint32_t weight = 0, pending = 0;
    int32_t count = 1;
    ASSERT_EQ(qxSTRICollVal(wide.get(), &cur, &weight, &pending, 0x0003, 0x8000, 0x4000, &count),
              0u);
    EXPECT_EQ(weight, w('a'));
    EXPECT_EQ(pending, w('e'));
    EXPECT_EQ(cur, t.data()) << "the cursor stays for the second weight";
    ASSERT_EQ(qxSTRICollVal(wide.get(), &cur, &weight, &pending, 0x0003, 0x8000, 0x4000, &count),
              0u);
    EXPECT_EQ(weight, w('e'));
    EXPECT_EQ(cur, t.data() + 2);
    // A character without a weight.
    std::vector<uint8_t> q = z(u"q");
    cur = q.data();
    count = 1;
    EXPECT_EQ(qxSTRICollVal(wide.get(), &cur, &weight, &pending, 0, 0x8000, 0x4000, &count),
              QXSTR_E_BAD_TABLE);
    EXPECT_EQ(cur, q.data() + 2) << "it is still passed";
}
