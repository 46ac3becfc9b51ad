#include "attribute_text_form.h"

#include <gtest/gtest.h>

namespace {

TEAttrSet Defaults() {
    TEAttrSet s;
    TEAttrSetDefaults(s);
    return s;
}

TEST(AttributeSets, DefaultsHashAndEquality) {
    TEAttrSet a = Defaults();
    EXPECT_EQ(a.fontSize, 240);
    EXPECT_EQ(TEAttrString(a, kTETabSpec), u"462,L|");
    EXPECT_EQ(TEAttrString(a, kTEFontName).size(), 9u);
    EXPECT_EQ(a.fontName[0], 0x82);

    TEAttrSet zero{};
    EXPECT_EQ(TEAttrSetHash(zero), 1); // a zero sum is stored as 1

    TEAttrSet b = Defaults();
    EXPECT_TRUE(TEAttrSetEqual(a, b));
    TEAttrSetNumber(b, kTEFontColorPGT2, 8);
    EXPECT_EQ(b.hash, 0);
    EXPECT_FALSE(TEAttrSetEqual(a, b));

    // Hyphenation counts 1 whatever its value.
    TEAttrSet h1 = Defaults(), h2 = Defaults();
    TEAttrSetNumber(h1, kTEHyphenation, 1);
    TEAttrSetNumber(h2, kTEHyphenation, 5);
    EXPECT_EQ(TEAttrSetHash(h1), TEAttrSetHash(h2));
    EXPECT_FALSE(TEAttrSetEqual(h1, h2));
}

TEST(AttributeSets, ValuesAreNarrowedAndStringsCut) {
    TEAttrSet s = Defaults();
    TEAttrSetNumber(s, kTEFontSize, 70000);
    EXPECT_EQ(TEAttrValue(s, kTEFontSize), static_cast<int16_t>(70000));
    TEAttrSetNumber(s, kTEBulletSize, -1);
    EXPECT_EQ(TEAttrValue(s, kTEBulletSize), 65535);
    TEAttrSetString(s, kTETabSpec, std::u16string(100, u'9'));
    EXPECT_EQ(TEAttrString(s, kTETabSpec).size(), 63u);
    TEAttrSetString(s, kTEBulletString, u"N1N12345678");
    EXPECT_EQ(TEAttrString(s, kTEBulletString), u"N1N1234");
    EXPECT_THROW(TEAttrSetNumber(s, 30, 1), std::out_of_range);
    EXPECT_THROW(TEAttrSetString(s, kTEFontSize, u"x"), std::invalid_argument);
}

TEST(AttributeSets, ListApplySetsResetsAndKeeps) {
    TEAttrSet src = Defaults();
    TEAttrSetNumber(src, kTEFontSize, 360);
    TEAttrSetString(src, kTEFontName, u"Serif");
    TEAttrList list{};
    TEAttrListFill(src, list, kTEKindSet);
    list.slot[kTEFontColor].kind = kTEKindKeep;
    list.slot[kTELineLead].kind = kTEKindReset;

    TEAttrSet fallback = Defaults();
    TEAttrSetNumber(fallback, kTELineLead, 150);
    TEAttrSet target = Defaults();
    TEAttrSetNumber(target, kTEFontColor, 3);
    TEAttrListApply(target, list, &fallback);
    EXPECT_EQ(target.fontSize, 360);
    EXPECT_EQ(TEAttrString(target, kTEFontName), u"Serif");
    EXPECT_EQ(target.fontColor, 3);
    EXPECT_EQ(target.lineLead, 150);
    TEAttrListApply(target, list, nullptr);
    EXPECT_EQ(target.lineLead, 0); // reset without a fallback clears

    // A value list owns its copies: the source may go away.
    TEAttrValueList values;
    {
        TEAttrSet temp = src;
        TEAttrList l{};
        TEAttrListFill1(temp, l.slot[kTEFontSize], kTEKindSet, kTEFontSize);
        l.slot[kTEParaLead] = {0, kTEKindReset};
        TEAttrValueListInit(values, l);
        TEAttrSetNumber(temp, kTEFontSize, 1);
    }
    EXPECT_EQ(values.own.fontSize, 360);
    EXPECT_EQ(values.list.slot[kTEFontSize].value,
              reinterpret_cast<intptr_t>(&values.own.fontSize));
    EXPECT_EQ(values.list.slot[kTEParaLead].kind, kTEKindReset);
    TEAttrValueList copy;
    TEAttrValueListCopy(values, copy);
    EXPECT_EQ(copy.list.slot[kTEFontSize].value, reinterpret_cast<intptr_t>(&copy.own.fontSize));
}

TEST(AttributeSets, SharedSetsAreUniqueByValueAndCounted) {
    TESharedSets pool;
    TEAttrSet a = Defaults(), b = Defaults();
    TEAttrSetNumber(b, kTEFontSize, 100);
    TEAttrNode* na = pool.FindOrAdd(a);
    TEAttrNode* na2 = pool.FindOrAdd(Defaults());
    TEAttrNode* nb = pool.FindOrAdd(b);
    EXPECT_EQ(na, na2);
    EXPECT_EQ(na->refs, 2);
    EXPECT_NE(na, nb);
    EXPECT_EQ(pool.Count(), 2u);
    pool.Release(nb);
    EXPECT_EQ(pool.Count(), 1u);
    TEAttrNode* same = pool.Replace(na, a); // replacing by equal values keeps the node
    EXPECT_EQ(same, na);
    EXPECT_EQ(na->refs, 2);
}

TEST(AttributeText, TableOfItems) {
    const uint16_t first[] = {9, 0, 1, 2, 3, 4, 5, 6, 70, 8, 9};
    const uint16_t second[] = {9, 0, 1, 2, 3, 4, 5, 6, 17, 8, 9};
    TEColorMaps none{}, maps{first, second};
    struct Case {
        const char16_t* item;
        int attr;       // number returned
        int check;      // attribute to look at
        int32_t number; // expected number, or the string below
        const char16_t* string;
        const TEColorMaps* maps;
    } cases[] = {
        {u"fs=300", kTEFontSize, kTEFontSize, 300, nullptr, &none},
        {u"FontSize=300", kTEFontSize, kTEFontSize, 300, nullptr, &none},
        {u"FontColorPGT2=5", kTEFontColorPGT2, kTEFontColor, 5, nullptr, &none},
        {u"f2=4", kTEFontColorPGT2, kTEFontColor, 4, nullptr, &none},
        {u"b2=4", kTEBulletColorPGT2, kTEBulletColor, 4, nullptr, &none},
        {u"fc=7", kTEFontColor, kTEFontColor, 17, nullptr, &maps},  // read through the second map
        {u"fc=12", kTEFontColor, kTEFontColor, 12, nullptr, &maps}, // above the map
        {u"hy=YES", kTEHyphenation, kTEHyphenation, 1, nullptr, &none},
        {u"hy=yes", kTEHyphenation, kTEHyphenation, 1, nullptr, &none},
        {u"hy=NO", kTEHyphenation, kTEHyphenation, 0, nullptr, &none},
        {u"hy=Yes", kTEHyphenation, kTEHyphenation, 0, nullptr, &none},
        {u"ll=  -40xyz", kTELineLead, kTELineLead, -40, nullptr, &none},
        {u"bz=70000", kTEBulletSize, kTEBulletSize, 70000 & 0xFFFF, nullptr, &none},
        {u"bu=a<0b<<c<2<3<1<x", kTEBulletString, kTEBulletString, 0, u"a,b<c>}", &none},
        {u"fn=", kTEFontName, kTEFontName, 0, u"", &none},
        {u"ts="
         u"1234567890123456789012345678901234567890123456789012345678901234567890",
         kTETabSpec, kTETabSpec, 0,
         u"123456789012345678901234567890123456789012345678901234567890123", &none},
        {u"zz=1", kTEAttrCount, kTEFontSize, 240, nullptr, &none},
        {u"FontSize:1", kTEAttrCount, kTEFontSize, 240, nullptr, &none},
        {u"", kTEAttrCount, kTEFontSize, 240, nullptr, &none},
        {u"f", kTEAttrCount, kTEFontSize, 240, nullptr, &none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.item, c.item + std::u16string_view(c.item).size()));
        TEAttrSet s = Defaults();
        EXPECT_EQ(TEAttrItemRead(s, c.item, *c.maps), c.attr);
        if (c.string) {
            EXPECT_EQ(TEAttrString(s, c.check), c.string);
        } else {
            EXPECT_EQ(TEAttrValue(s, c.check), c.number);
        }
        if (c.attr == kTEFontColorPGT2) {
            EXPECT_EQ(s.fontColorPGT2, 7); // only FontColor moves
        }
    }
}

TEST(AttributeText, WholeTextReadsKnownItemsAndSkipsTheRest) {
    TEAttrSet s = TEAttrTextRead(u"fs=300,qq=4,fc=9", TEColorMaps{});
    TEAttrSet expect = Defaults();
    expect.fontSize = 300;
    expect.fontColor = 9;
    EXPECT_TRUE(TEAttrSetEqual(s, expect));
    TEAttrSet empty = TEAttrTextRead(u"", TEColorMaps{});
    TEAttrSet defaults = Defaults();
    EXPECT_TRUE(TEAttrSetEqual(empty, defaults));
}

TEST(AttributeText, WriteThenReadGivesTheSameSet) {
    TEAttrSet s = Defaults();
    TEAttrSetString(s, kTEBulletString, u"\\,+");
    TEAttrSetString(s, kTEFontName, u"A<b>c}d");
    TEAttrSetNumber(s, kTEHyphenation, 1);
    TEAttrSetNumber(s, kTEFontSize, -12);
    TEAttrSetNumber(s, kTEHyphCount, 65535);
    TEAttrSetNumber(s, kTEFontColor, 12);
    TEAttrSetNumber(s, kTEBulletStartNumber, INT32_MIN);
    std::u16string text = TEAttrTextWrite(s, TEColorMaps{});
    EXPECT_EQ(text.substr(0, 21), u"fn=A<<b<2c<3d,fs=-12,");
    EXPECT_NE(text.find(u"bu=\\<0<1,"), std::u16string::npos);
    EXPECT_NE(text.find(u"hc=65535,"), std::u16string::npos);
    EXPECT_NE(text.find(u"f2=12,"), std::u16string::npos); // PGT2 items carry the colour
    EXPECT_EQ(TEAttrTextLength(s, TEColorMaps{}), text.size());
    size_t items = 0;
    for (int n = 0; n < kTEAttrCount; ++n)
        items += TEAttrItemLength(s, n, TEColorMaps{});
    EXPECT_EQ(items + 29, text.size());

    TEAttrSet back = TEAttrTextRead(text, TEColorMaps{});
    back.fontColorPGT2 = s.fontColorPGT2; // not carried by the text
    back.bulletColorPGT2 = s.bulletColorPGT2;
    back.hash = 0;
    EXPECT_TRUE(TEAttrSetEqual(back, s));
}

TEST(AttributeText, ColourMapsWriteThroughTheFirstMap) {
    const uint16_t first[] = {2, 10, 11, 12};
    const uint16_t second[] = {2, 20, 21, 22};
    TEColorMaps maps{first, second};
    EXPECT_EQ(TEMapColor(maps, 2, 0), 12); // the map's highest index: its last entry
    EXPECT_EQ(TEMapColor(maps, 3, 0), 3);
    EXPECT_EQ(TEMapColor(maps, -1, 0), -1);
    EXPECT_EQ(TEMapColor(TEColorMaps{first, nullptr}, 1, 0), 1); // needs both maps
    EXPECT_EQ(TEMapColorIn(TEColorMaps{first, nullptr}, 1), 11);
    TEAttrSet s = Defaults();
    TEAttrSetNumber(s, kTEFontColor, 1);
    EXPECT_EQ(TEAttrItemText(s, kTEFontColor, maps), u"fc=11");
    EXPECT_EQ(TEAttrItemText(s, kTEFontColorPGT2, maps), u"f2=21");

    int32_t old = -1;
    TEAttrSetNumber(s, kTEBulletColorPGT2, 2);
    EXPECT_TRUE(TEAttrMapColorsIn(s, kTEBulletColorPGT2, maps, &old));
    EXPECT_EQ(old, 2);
    EXPECT_EQ(s.bulletColorPGT2, 22); // the second map for the PGT2 pair
    EXPECT_TRUE(TEAttrMapColorsIn(s, kTEFontColor, maps, &old));
    EXPECT_EQ(s.fontColor, 11);
    EXPECT_FALSE(TEAttrMapColorsIn(s, kTEFontSize, maps, &old));
    EXPECT_FALSE(TEAttrMapColorsIn(s, kTEFontColor, TEColorMaps{first, nullptr}, &old));
}

TEST(AttributeText, DecimalReaderWrapsInsteadOfOverflowing) {
    EXPECT_EQ(TEStrWAtol(u"462,L|"), 462);
    EXPECT_EQ(TEStrWAtol(u" +17"), 17);
    EXPECT_EQ(TEStrWAtol(u"-"), 0);
    EXPECT_EQ(TEStrWAtol(u"99999999999999999999"), 1661992959);
    std::u16string padded(300, u' ');
    padded += u"5";
    EXPECT_EQ(TEStrWAtol(padded), 0); // only the first 256 units are read
    EXPECT_EQ(TEStrWAtol(std::u16string(1, static_cast<char16_t>(0x0137))), 7); // low byte '7'
}

} // namespace
