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
    // A count of -1 lets the comparison run to the null. The result starts at 99, which no test
    // expects, so an unwritten result cannot pass for a valid one.
    int16_t eq(qxSTRSession* s, const void* a, const void* b, uint16_t flags = 0,
               int32_t count = -1) {
        int16_t r = 99;
        EXPECT_EQ(qxSTRnEqual(s, a, b, flags, count, &r), 0u);
        return r;
    }
    // The two byte vectors must outlive the call, since the library gets bare pointers into them.
    int16_t eqw(const std::u16string& a, const std::u16string& b, uint16_t flags = 0,
                int32_t count = -1) {
        std::vector<uint8_t> x = z(a), y = z(b);
        return eq(wide.get(), x.data(), y.data(), flags, count);
    }
};

// The first difference of any kind decides. "ab" against "Ac" gives 1 because "a" already weighs
// more than "A" here; with flag 1 the case drops out, and "b" against "c" gives -1. Flag 8 moves
// digits after letters, which turns "a1" against "aa" from -1 to 1.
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
    // Two characters are compared, "ab" on both sides, so the differing third one is not reached.
    // A count of 0 compares nothing and gives equality even for "x" and "y".
    EXPECT_EQ(eq(bytes.get(), "abc", "abd", 0, 2), 0) << "the count ends the comparison";
    EXPECT_EQ(eq(bytes.get(), "x", "y", 0, 0), 0);
}

// These calls compare the plain codes and use no weights, so they take no flags and their only
// output is the sign in r. It starts at 9, so the first expected 0 must really have been written.
TEST_F(Collation, CodeComparison) {
    std::vector<uint8_t> abc = z(u"abc"), abd = z(u"abd"), high = z(u"\uFF21");
    int16_t r = 9;
    qxSTRnCmp(wide.get(), abc.data(), abd.data(), 2, &r);
    EXPECT_EQ(r, 0);
    qxSTRCmp(wide.get(), abc.data(), abd.data(), &r);
    EXPECT_EQ(r, -1);
    // Read as a signed unit, 0xFF21 would be negative and sort before "a", which is 0x0061.
    qxSTRCmp(wide.get(), high.data(), abc.data(), &r);
    EXPECT_EQ(r, 1) << "units compare unsigned";
    // The byte E9 is 233 and "z" is 122; as signed values E9 would be -23 and the sign would turn.
    qxSTRCmp(bytes.get(), "\xE9", "z", &r);
    EXPECT_EQ(r, 1) << "bytes compare unsigned";
    // A count of 0 wins over the different lengths.
    qxSTRnCmp(bytes.get(), "ab", "abc", 0, &r);
    EXPECT_EQ(r, 0);
}

// The masks explain why the two sessions order case differently. In the UCS-2 table the lower case
// bit is 1 and the upper case bit 2, so lower case comes first; the defaults of the single-byte
// session give lower case the bit 2, and there "ab" sorts after "Ab".
TEST_F(Collation, SettingsComeFromTheWeightTable) {
    EXPECT_EQ(wide->collDirect, 1);
    EXPECT_EQ(wide->collNoSecondary, 0) << "expansion and contraction tables";
    EXPECT_EQ(wide->collMasks[strlib::kCollCaseLower], 0x0001u);
    EXPECT_EQ(wide->collMasks[strlib::kCollCaseUpper], 0x0002u);
    // The letter takes the upper half of a weight. Accent and case lie below it, so between two
    // single characters they count only when the upper halves are equal.
    EXPECT_EQ(wide->collMasks[strlib::kCollPrimary], 0xFFFF0000u);
    EXPECT_EQ(wide->collMasks[strlib::kCollSecondBits], 0x3000u);
    // The low and high bounds of the digit weights cover the top bytes 0x0F to 0x18, both
    // included.
    EXPECT_EQ(wide->collMasks[strlib::kCollDigitLow], 0x0F000000u);
    EXPECT_EQ(wide->collMasks[strlib::kCollDigitHigh], 0x18FFFFFFu);
    // Without a weight table: the defaults.
    EXPECT_EQ(bytes->collMasks[strlib::kCollCaseLower], 0x0002u);
    EXPECT_EQ(bytes->collMasks[strlib::kCollDefinedBits], 0xFFFFF003u);
    qxSTRCollSpec coll{};
    ASSERT_EQ(qxSTRGetCollTableVersion(wide.get(), &coll), 0u);
    EXPECT_EQ(coll.weightVersion, 0x0100);
    EXPECT_EQ(coll.expansionVersion, 0x0100);
    EXPECT_EQ(coll.contractionVersion, 0x0100);
    // The language is read as exactly two characters, not as a string that ends in a null.
    EXPECT_EQ(std::string(coll.language, 2), "**");
    // A language's own tables.
    qxSTRSession* raw = nullptr;
    // The country is given as the wildcard text here, while other tests pass a pointer to a
    // country number in the same argument.
    ASSERT_EQ(qxSTROpenStrSession(&raw, "**", "no", 160), 0u);
    Session norwegian(raw);
    ASSERT_EQ(qxSTRGetCollTableVersion(norwegian.get(), &coll), 0u);
    EXPECT_EQ(std::string(coll.language, 2), "nb") << "its first language";
    // The single-byte session works with its built-in weights and has no table whose version could
    // be reported.
    EXPECT_EQ(qxSTRGetCollTableVersion(bytes.get(), &coll), QXSTR_E_NOT_FOUND);
}

// One spec is changed step by step, so each call depends on the fields set before it. The
// comparison after the first load shows that the session still sorts by weights.
TEST_F(Collation, LoadingCollationTables) {
    qxSTRCollSpec coll{0x0100, 0, 0, 0, {'*', '*'}, {'*', '*'}};
    EXPECT_EQ(qxSTRLoadCollation(wide.get(), &coll, 0), 0u);
    EXPECT_EQ(eqw(u"a", u"b"), -1);
    // No table has this version. With a last argument of 0 that is an error; with 1 the same
    // request succeeds.
    coll.weightVersion = 0x0777;
    EXPECT_EQ(qxSTRLoadCollation(wide.get(), &coll, 0), QXSTR_E_NOT_FOUND);
    EXPECT_EQ(qxSTRLoadCollation(wide.get(), &coll, 1), 0u) << "the weight table stays";
    // A zero weight version is a bad argument rather than a version that was not found, unlike the
    // zeros in the other version fields, which the first load accepts.
    coll.weightVersion = 0;
    EXPECT_EQ(qxSTRLoadCollation(wide.get(), &coll, 0), QXSTR_E_BADARG);
    // Another set's weights are not taken: the 1252 session has none.
    coll.weightVersion = 0x0100;
    EXPECT_EQ(qxSTRLoadCollation(bytes.get(), &coll, 0), QXSTR_E_NOT_FOUND);
}

// The flags used here: 1 drops case, 2 drops accents, 8 puts digits after letters and 0x10 lets a
// counted comparison go on past a zero unit.
TEST_F(Collation, Ucs2FlagsAndWeights) {
    EXPECT_EQ(eqw(u"ab", u"Ab"), -1) << "lower case first, as ICU";
    EXPECT_EQ(eqw(u"ab", u"Ab", 1), 0);
    EXPECT_EQ(eqw(u"a1", u"aa"), -1);
    EXPECT_EQ(eqw(u"a1", u"aa", 8), 1);
    EXPECT_EQ(eqw(u"a1", u"az", 8), 1) << "digits after the Latin letters";
    // U+00BD has a weight of its own that lies above "1" and below "2", so both neighbours are
    // checked.
    EXPECT_EQ(eqw(u"a\u00BD", u"a2"), -1) << "between two digits";
    EXPECT_EQ(eqw(u"a\u00BD", u"a1"), 1);
    // Accents weigh below the letter and above the case.
    EXPECT_EQ(eqw(u"\u00E9", u"e"), 1);
    // The accented letter is lower case, which alone would put it before "E"; the accent weighs
    // more than the case bits and turns the result to 1.
    EXPECT_EQ(eqw(u"\u00E9", u"E"), 1);
    EXPECT_EQ(eqw(u"\u00E9", u"e", 2), 0);
    EXPECT_EQ(eqw(u"\u00E9", u"f"), -1);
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
    // One call weighs one character: the cursor moves on by its two bytes and the count falls from
    // 1 to 0.
    EXPECT_EQ(qxSTRICollVal(wide.get(), &cur, &w, &pending, 3, 0x8000, 0x4000, &count), 0u);
    EXPECT_NE(w, 0u);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(cur, one.data() + 2);
}

// The lengths are passed, so the strings need no terminator. The result is mapped to -1, 0 and 1,
// the values the library returns, so the two can be compared directly.
int icuCompare(UCollator* c, const std::u16string& a, const std::u16string& b) {
    UCollationResult r = ucol_strcoll(c, reinterpret_cast<const UChar*>(a.data()),
                                      int32_t(a.size()), reinterpret_cast<const UChar*>(b.data()),
                                      int32_t(b.size()));
    return r == UCOL_LESS ? -1 : r == UCOL_GREATER ? 1 : 0;
}

using Pairs = std::set<std::pair<std::u16string, std::u16string>>;

// A word list of one language, compared in a UCS-2 session of that
// language and by ICU's collator for it.
struct WordList {
    const char* locale;   // ICU's
    const char* language; // the session's ("**": the root order)
    std::vector<std::u16string> words;
    // Pairs (as ICU orders them) where a difference of case or accent early
    // in the words decides for us: each character weighs letter, accent and
    // case together, so the first difference of any of them decides, while
    // ICU looks at accents only when all letters are equal, and at case
    // only when all accents are. Without case and accents the orders agree.
    Pairs early;
    // Pairs that differ in ICU's third level by more than case (a ligature
    // against its letters): equal here.
    Pairs variants;
    uint32_t country = 0; // the session's country number, 0 for any
};

// Each list is compared pair by pair in both directions against three ICU collators: one at its
// default strength, one that sees letters only and one that sees letters and accents. The first
// nonzero level picks the flags under which the library must agree. Where the plain orders still
// differ, the pair is collected and must match the exceptions listed with the words.
TEST(CollationLanguages, WordListsAgreeWithIcu) {
    useBuiltTables();
    const WordList lists[] = {
        {"en", "**",
         {u"apple", u"Apple", u"banana", u"band", u"bandana", u"co-op", u"coop", u"zebra",
          u"Zulu", u"a1", u"a10", u"a2", u"item 3", u"item's", u"x-ray", u"XRAY", u"fine",
          u"\uFB01ne"},
         {},
         {{u"fine", u"\uFB01ne"}}},
        {"de", "de",
         {u"Äpfel", u"Apfel", u"Bär", u"Bart", u"Öl", u"Ofen", u"Übel", u"Ufer", u"zählen",
          u"Zahl", u"Straße", u"Strasse", u"Strauß"},
         {{u"Bär", u"Bart"}, {u"Zahl", u"zählen"}, {u"Übel", u"Ufer"}},
         {}},
        {"fr", "fr",
         {u"cote", u"côte", u"coté", u"côté", u"coter", u"élève", u"elfe", u"été", u"étage",
          u"œuvre", u"oeuvre", u"ouvrir"},
         {{u"coté", u"coter"}, {u"côte", u"coter"}, {u"côté", u"coter"}, {u"élève", u"elfe"}},
         {}},
        {"es", "es",
         {u"llama", u"luz", u"nada", u"ñandú", u"oso", u"año", u"ano", u"cuna", u"chico"},
         {},
         {}},
        {"sv", "sv",
         {u"ål", u"ära", u"öga", u"zon", u"åka", u"ost", u"Åsa", u"yxa", u"über"},
         {{u"über", u"yxa"}},
         {}},
        {"da", "da",
         {u"æble", u"øl", u"åben", u"Aarhus", u"zebra", u"ærlig", u"Ålborg", u"abe"},
         {{u"åben", u"Aarhus"}, {u"åben", u"Ålborg"}},
         {}},
        {"nb", "no", {u"ære", u"øre", u"år", u"zoo", u"ørn", u"Åse", u"alle"}, {}, {}},
        {"fi", "fi", {u"öljy", u"äiti", u"åke", u"zeta", u"vesi", u"wc", u"ohra"}, {}, {}},
        {"cs", "cs",
         {u"chata", u"hrad", u"cibule", u"čaj", u"ihned", u"řeka", u"rak", u"šaty", u"sova",
          u"žena", u"zima", u"Chrudim", u"cvik"},
         {},
         {}},
        {"sk", "sk", {u"chlieb", u"hora", u"ôsmy", u"ovca", u"ďateľ", u"dub", u"äno", u"ano"},
         {{u"ďateľ", u"dub"}},
         {}},
        {"pl", "pl",
         {u"łąka", u"lato", u"ćma", u"cel", u"źródło", u"żaba", u"zebra", u"ślad", u"sad",
          u"ósmy", u"osa", u"ęś"},
         {},
         {}},
        {"hu", "hu",
         {u"csak", u"cukor", u"gyár", u"gumi", u"nyár", u"nulla", u"szó", u"sajt", u"zsák",
          u"zab", u"ölel", u"orr", u"üveg", u"utca"},
         {},
         {}},
        {"tr", "tr",
         {u"çay", u"cam", u"ılık", u"ilik", u"İstanbul", u"Ilgaz", u"şeker", u"sabah", u"ğ",
          u"gol", u"ödev", u"okul", u"ütü", u"uzun"},
         {{u"Ilgaz", u"ılık"}},
         {}},
        {"hr", "hr",
         {u"džep", u"dan", u"đak", u"ljubav", u"lav", u"njiva", u"nos", u"čelo", u"ćup",
          u"cvijet"},
         {},
         {}},
        {"ro", "ro", {u"ăla", u"apă", u"ân", u"îngheț", u"inimă", u"școală", u"sat", u"țară", u"tata"},
         {},
         {}},
        {"lt", "lt", {u"ydra", u"iki", u"jis", u"čia", u"cukrus", u"šuo", u"sakė", u"žuvis"},
         {{u"ydra", u"iki"}},
         {}},
        {"lv", "lv", {u"ģimene", u"gads", u"ķirsis", u"koks", u"ļoti", u"lapa", u"ņemt", u"nauda"},
         {},
         {}},
        {"et", "et", {u"šokk", u"söök", u"zoo", u"žürii", u"õun", u"ämber", u"öö", u"üks", u"vesi"},
         {},
         {}},
        {"is", "is", {u"ð", u"dagur", u"þak", u"æfa", u"ör", u"ás", u"ýsa", u"ærinn"}, {}, {}},
        {"sl", "sl", {u"čebela", u"cesta", u"šola", u"sonce", u"žaba", u"zima"}, {}, {}},
        {"el", "**", {u"άλφα", u"βήτα", u"γάμμα", u"Δέλτα", u"ωμέγα", u"αλφάβητο"},
         {{u"άλφα", u"αλφάβητο"}},
         {}},
        {"ru", "**", {u"яблоко", u"Юла", u"ёж", u"ель", u"арбуз", u"Борщ", u"щука", u"ежевика"},
         {{u"ёж", u"ежевика"}, {u"ёж", u"ель"}},
         {}},
        {"ja", "**", {u"かな", u"カナ", u"きく", u"あい", u"アイ", u"さくら", u"ひらがな"}, {}, {}},
        {"ko", "**", {u"가", u"가나", u"각", u"나라", u"하늘", u"한국", u"다리"}, {}, {}},
        {"", "**", {u"中文", u"一", u"丁", u"人民", u"漢字", u"汉字"}, {}, {}},
        // Chinese sessions weigh ideographs by code page 936, whose common
        // ideographs stand in pinyin order.
        {"zh", "zh", {u"中文", u"爱", u"北京", u"人民", u"汉字", u"上海", u"拼音", u"大学"}, {}, {}, 86},
    };
    // The status is shared by all the ICU calls. They do nothing once it holds a failure, so one
    // check after the three opens covers them all.
    UErrorCode e = U_ZERO_ERROR;
    for (const WordList& l : lists) {
        SCOPED_TRACE(l.locale);
        qxSTRSession* raw = nullptr;
        // The country argument takes either a pointer to a number or the wildcard text, hence the
        // cast to a common pointer type.
        const void* country = l.country ? static_cast<const void*>(&l.country) : "**";
        ASSERT_EQ(qxSTROpenStrSession(&raw, country, l.language, 160), 0u);
        Session s(raw);
        UCollator* full = ucol_open(l.locale, &e);
        UCollator* primary = ucol_open(l.locale, &e);
        UCollator* secondary = ucol_open(l.locale, &e);
        ASSERT_TRUE(U_SUCCESS(e)) << "ICU has no collator for " << l.locale;
        ucol_setStrength(primary, UCOL_PRIMARY);
        ucol_setStrength(secondary, UCOL_SECONDARY);
        auto ours = [&](const std::u16string& a, const std::u16string& b, uint16_t flags) {
            std::vector<uint8_t> x = z(a), y = z(b);
            int16_t r = 99;
            EXPECT_EQ(qxSTRnEqual(s.get(), x.data(), y.data(), flags, -1, &r), 0u);
            return int(r);
        };
        Pairs early, variants;
        for (const std::u16string& a : l.words)
            for (const std::u16string& b : l.words) {
                if (a == b)
                    continue;
                const int icu = icuCompare(full, a, b);
                const int icu1 = icuCompare(primary, a, b), icu2 = icuCompare(secondary, a, b);
                const int mine = ours(a, b, 0);
                // The letters differ, so case and accents are both dropped with flags 3 and the
                // sign must be that of the letter-only collator.
                if (icu1 != 0) {
                    EXPECT_EQ(ours(a, b, 0x03), icu1) << "letters decide";
                } else if (icu2 != 0) {
                    // The letters agree and the accents differ, so only case is dropped. Flag 2
                    // would remove the very difference ICU decides by.
                    EXPECT_EQ(ours(a, b, 0x01), icu2) << "accents decide";
                } else if (mine == 0) {
                    // The letters and accents agree for ICU and the whole weights agree here, so
                    // what ICU still tells apart lies in its third level, as with the ligature in
                    // "fine". Each pair is met in both directions and is kept only in the one ICU
                    // sorts ascending.
                    if (icu < 0)
                        variants.insert({a, b});
                    // Without this the pair would also be taken for an early difference, since 0
                    // is not ICU's sign.
                    continue;
                }
                // For "Bär" and "Bart" ICU finds the letters of the first to be a prefix of the
                // second and gives -1. Here the accent on the second character decides at once and
                // gives 1, so the pair is recorded, again in ICU's ascending direction only.
                if (mine != icu && icu < 0)
                    early.insert({a, b});
            }
        // The sets must be equal, so an exception that no longer occurs fails the test just as a
        // new one does.
        EXPECT_EQ(early, l.early);
        EXPECT_EQ(variants, l.variants);
        ucol_close(full);
        ucol_close(primary);
        ucol_close(secondary);
    }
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
    // The class tells the library what the list holds. The test below uses 4 for weights, 5 for
    // contractions and 16 for the second weights of expansions.
    strlib::wr16(t.data() + 36, cls);
    const uint8_t params[] = {2, 1, 2, 16, 15, 14, 13, 16, 0};
    std::copy(std::begin(params), std::end(params), t.begin() + 89);
    // The lookup section starts at offset 108. Its second word is the offset of the first record
    // from there, 4, which puts the record right behind these four bytes.
    t.insert(t.end(), {0x84, 0, 4, 0});
    std::vector<uint8_t> r(16, 0);
    r[0] = 1;
    r[1] = 4;
    // The entries start 16 bytes into the record, right after this header. The word at offset 2,
    // the step to a next record, stays zero because there is none.
    strlib::wr16(r.data() + 4, 16);
    strlib::wr16(r.data() + 6, uint32_t(values.size()));
    r[8] = keySize;
    r[9] = uint8_t(keySize + 4);
    // The map yields its keys in ascending order, and written with the high byte first they also
    // ascend as bytes, which the sorted list needs. The weights go out low byte first: key 0xE6
    // with weight 0x61008002 becomes 00 E6 02 80 00 61.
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
    // The letter's code is the top byte and 0x0002 is the lower case bit, so "a" weighs
    // 0x61000002.
    auto w = [](char c) { return uint32_t(uint8_t(c)) << 24 | 0x0002; };
    // Bit 0x4000 on "c" says that a contraction may start there, and bit 0x8000 on U+00E6 that a
    // second weight follows. "q" is left out on purpose for the last check of the test.
    const std::map<uint32_t, uint32_t> weights = {
        {'a', w('a')}, {'c', w('c') | 0x4000}, {'d', w('d')}, {'e', w('e')},
        {'h', w('h')}, {'z', w('z')},          {0xE6, w('a') | 0x8000}};
    const std::vector<uint8_t> table4 = sortedTable(4, 2, weights);
    // The second weight of an expansion is found under the same character in a table of its own.
    const std::vector<uint8_t> table16 = sortedTable(16, 2, {{0xE6, w('e')}});
    // A contraction's key joins both units, here 0x00630068. Its weight 0x63800002 lies between
    // "c" at 0x63000002 and "d" at 0x64000002.
    const std::vector<uint8_t> table5 = sortedTable(5, 4, {{uint32_t('c') << 16 | 'h', w('c') + 0x800000}});
    ASSERT_EQ(VNL_set_info_table(wide.get(), 16, table16.data()), 0u);
    ASSERT_EQ(VNL_set_info_table(wide.get(), 5, table5.data()), 0u);
    ASSERT_EQ(VNL_set_info_table(wide.get(), 4, table4.data()), 0u);
    EXPECT_EQ(wide->collDirect, 0);
    EXPECT_EQ(wide->collNoSecondary, 0) << "expansion and contraction tables present";
    EXPECT_EQ(eqw(u"\u00E6", u"ae"), 0);
    // After the two weights of the expansion have matched "a" and "e", "d" is compared with "z",
    // so both texts stay in step although one has fewer characters.
    EXPECT_EQ(eqw(u"\u00E6d", u"aez"), -1);
    EXPECT_EQ(eqw(u"\u00E6", u"a"), 1) << "the second weight is still to come";
    // The pair weighs 0x63800002 against 0x63000002 for the plain "c", so the "z" is never
    // reached.
    EXPECT_EQ(eqw(u"ch", u"cz"), 1);
    EXPECT_EQ(eqw(u"ch", u"d"), -1);
    EXPECT_EQ(eqw(u"cha", u"chz"), -1);
    // A "c" that no "h" follows keeps its plain weight in spite of its contraction bit.
    EXPECT_EQ(eqw(u"ca", u"ch"), -1);
    // The weight of one character, and the pending second weight.
    std::vector<uint8_t> t = z(u"\u00E6");
    const void* cur = t.data();
    uint32_t weight = 0, pending = 0;
    int32_t count = 1;
    // The first call returns the weight without its 0x8000 bit and leaves the second weight in the
    // pending variable. The caller must hand that variable and the cursor back unchanged, and the
    // next call then delivers the second weight and moves on.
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
    // The error does not stop the cursor, so a caller that goes on after it does not meet the same
    // character again.
    EXPECT_EQ(qxSTRICollVal(wide.get(), &cur, &weight, &pending, 0, 0x8000, 0x4000, &count),
              QXSTR_E_BAD_TABLE);
    EXPECT_EQ(cur, q.data() + 2) << "it is still passed";
}

namespace {

// Multi-byte text weighs as the UCS-2 text it stands for: words of several
// groups (Latin, Greek, Cyrillic, Japanese, Korean, and units of no group),
// compared in both forms.
TEST_F(Collation, MultiByteTextSortsAsItsUnicode) {
    // The expected values are not written down: each multi-byte result is checked against the
    // UCS-2 comparison of the same two words under the same flags, so the table behind that
    // session is the reference.
    Session mb = open(256);
    ASSERT_TRUE(mb);
    const std::u16string words[] = {
        u"apple", u"Apple", u"\u00E9t\u00E9", u"ete", u"Stra\u00DFe", u"Strasse", u"\u0153uvre",
        u"oeuvre", u"\u03B1\u03BB\u03C6\u03B1", u"\u0436\u0443\u043A", u"\u0416\u0423\u041A",
        u"\u304B\u306A", u"\u30AB\u30CA", u"\u6F22\u5B57", u"\uAC00\uB098", u"\u0E01\u0E32",
        u"a1", u"a10", u"a2", u"x-ray", u"\u0142\u0105ka"};
    std::vector<std::vector<uint8_t>> multi;
    for (const std::u16string& w : words) {
        // The longest word has seven characters, so at up to four bytes each the 64 bytes leave
        // ample room.
        std::vector<uint8_t> src = z(w), dst(64, 0);
        ASSERT_EQ(qxSTRCpyXlate(mb.get(), wide.get(), dst.data(), uint32_t(dst.size()), src.data(),
                                XLATE_TERMINATE | XLATE_NO_SUBST),
                  0u);
        multi.push_back(dst);
    }
    // All ordered pairs are compared, a word with itself included, so equality and both signs are
    // covered.
    for (size_t i = 0; i < std::size(words); ++i)
        for (size_t j = 0; j < std::size(words); ++j)
            for (uint16_t flags : {0, 1, 3, 8}) {
                int16_t r = 99;
                ASSERT_EQ(qxSTRnEqual(mb.get(), multi[i].data(), multi[j].data(), flags, -1, &r),
                          0u);
                EXPECT_EQ(r, eqw(words[i], words[j], flags))
                    << i << " " << j << " flags " << flags;
            }
}

} // namespace
