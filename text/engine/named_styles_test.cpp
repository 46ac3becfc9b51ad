#include "named_styles.h"

#include "attribute_ranges.h"
#include "story_test_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Sheets : ::testing::Test {
    Sheets() {
        TEAttrSet d;
        TEAttrSetDefaults(d);
        defaults = sets.FindOrAdd(d);
        env = TEStyleEnv{&sets, defaults, TEColorMaps{}, &numbering,
                         [this](int32_t code) { errors.push_back(code); }};
    }
    ~Sheets() override { sets.Release(defaults); }

    static std::u16string Header(std::u16string_view body) {
        std::u16string digits;
        uint32_t length = static_cast<uint32_t>(body.size() + 7);
        for (int i = 0; i < 6; ++i, length /= 10)
            digits.insert(digits.begin(), static_cast<char16_t>(u'0' + length % 10));
        int sum = 0;
        for (char16_t c : digits)
            sum += c - u'0';
        return digits + static_cast<char16_t>(u'0' + sum % 10) + std::u16string(body);
    }

    void SetSize(TEStyleSheet& sheet, TEStyle* style, int16_t size) {
        sheet.SetAttr(style, size, kTEFontSize);
    }

    TESharedSets sets;
    TEAttrNode* defaults = nullptr;
    TESetNumbering numbering;
    std::vector<int32_t> errors;
    TEStyleEnv env;
};

TEST_F(Sheets, StylesAreFoundByExactNameAndMadeOnTheirBase) {
    TEStyleSheet sheet(env);
    EXPECT_EQ(sheet.Find(u""), sheet.Default());
    TEStyle* title = sheet.Define(u"Title", nullptr);
    SetSize(sheet, title, 480);
    TEStyle* sub = sheet.Define(u"Subtitle", title);
    EXPECT_EQ(sub->set, title->set); // shares the base's set
    EXPECT_EQ(sheet.GetAttr(sub, kTEFontSize), 480);
    EXPECT_EQ(sheet.Define(u"Title", nullptr), title);
    EXPECT_EQ(sheet.Find(u"title"), nullptr); // case matters
    EXPECT_EQ(TENextStyle(sheet.Default()), title);
    EXPECT_EQ(TENextStyle(title), sub);
    TEStyle* longName = sheet.Define(std::u16string(80, u'n'), nullptr);
    EXPECT_EQ(longName->name.size(), kTEStyleNameMax);

    // Equal values share one set across styles.
    SetSize(sheet, sub, 240);
    EXPECT_EQ(sub->set, sheet.Default()->set);
    EXPECT_EQ(sets.Count(), 2u);
}

TEST_F(Sheets, SetAttrsResetsToTheDefaultStyleAndTellsRanges) {
    TEStyleSheet sheet(env);
    TEStyle* title = sheet.Define(u"Title", nullptr);
    SetSize(sheet, sheet.Default(), 300);
    SetSize(sheet, title, 480);

    struct Box : TEBox {
        int changed = 0;
        void TextInserted(const TEPos&, uint32_t) override {}
        void TextDeleted(const TEPos&, uint32_t) override {}
        void AttrsChanged(const TEPos&, uint32_t) override { ++changed; }
        void Destroy(int) override {}
    } box;
    TEStoryText story(title);
    TEMarkerSetBox(&story.startMarker, &box);
    TERunInsertText(story, TEStoryStart(story), u"text", true);

    TEAttrList list{};
    list.slot[kTEFontSize].kind = kTEKindReset;
    sheet.SetAttrs(title, list);
    EXPECT_EQ(sheet.GetAttr(title, kTEFontSize), 300);
    EXPECT_EQ(box.changed, 1);
    EXPECT_EQ(TERangeEffective(story.First()->range->attrs, nullptr).fontSize, 300);

    sheet.SetAttrs(sheet.Default(), list); // the default resets to the environment's
    EXPECT_EQ(sheet.GetAttr(sheet.Default(), kTEFontSize), 240);

    // Deleting a style its text still uses leaves that text on the default.
    sheet.Delete(title);
    EXPECT_EQ(sheet.Find(u"Title"), nullptr);
    EXPECT_EQ(story.First()->range->attrs.style, sheet.Default());
    sheet.Delete(sheet.Default());
    EXPECT_EQ(sheet.Find(u""), sheet.Default());
}

TEST_F(Sheets, DefaultOnlySheetWritesAllItemsAndReadsBack) {
    TEStyleSheet sheet(env);
    std::u16string text = sheet.Write();
    std::u16string items = TEAttrTextWrite(defaults->set, TEColorMaps{});
    EXPECT_EQ(text, Header(u"{name=," + items + u"}"));
    EXPECT_EQ(sheet.TextLength(), text.size());

    TEStyleSheet other(env);
    SetSize(other, other.Default(), 100);
    EXPECT_TRUE(other.Read(text));
    EXPECT_EQ(other.Default()->set, defaults);
    EXPECT_TRUE(errors.empty());
}

TEST_F(Sheets, HeaderCarriesTheLengthAndItsCheckDigit) {
    // One record of 117 units: a total of 124.
    std::u16string body = u"{name=" + std::u16string(110, u'n') + u"}";
    TEStyleSheet sheet(env);
    EXPECT_FALSE(sheet.Read(u"0001248" + body));
    EXPECT_EQ(sheet.Find(std::u16string(110, u'n')), nullptr);
    EXPECT_TRUE(sheet.Read(u"0001247" + body));
    EXPECT_NE(sheet.Find(std::u16string(110, u'n')), nullptr);
    std::u16string written = sheet.Write();
    EXPECT_EQ(written.substr(0, 6), Header(written.substr(7)).substr(0, 6));
    EXPECT_EQ(written[6], Header(written.substr(7))[6]);
}

TEST_F(Sheets, WriteThenReadGivesTheSameStyles) {
    TEStyleSheet sheet(env);
    SetSize(sheet, sheet.Default(), 200);
    TEStyle* a = sheet.Define(u"A", nullptr);
    sheet.SetAttr(a, reinterpret_cast<intptr_t>(u"N1N,}"), kTEBulletString);
    TEStyle* b = sheet.Define(u"B=b", a);
    sheet.SetAttr(b, 9, kTEFontColor);
    std::u16string text = sheet.Write();
    // Named styles carry only what differs from the default style.
    EXPECT_NE(text.find(u"{name=A,bu=N1N<0<3}"), std::u16string::npos);

    TEStyleSheet copy(env);
    ASSERT_TRUE(copy.Read(text));
    EXPECT_EQ(copy.Write(), text);
    ASSERT_NE(copy.Find(u"B=b"), nullptr);
    EXPECT_EQ(copy.Find(u"B=b")->set, b->set); // same environment: same shared set
    EXPECT_TRUE(errors.empty());
}

TEST_F(Sheets, ReadingResetsAnExistingStyleToTheDefaultFirst) {
    TEStyleSheet sheet(env);
    TEStyle* t = sheet.Define(u"T", nullptr);
    SetSize(sheet, t, 480);
    sheet.SetAttr(t, 3, kTEFontColor);
    ASSERT_TRUE(sheet.Read(Header(u"{name=T,fc=5}")));
    EXPECT_EQ(sheet.GetAttr(t, kTEFontSize), 240);
    EXPECT_EQ(sheet.GetAttr(t, kTEFontColor), 5);
}

TEST_F(Sheets, DamagedTextIsRefusedAndKeepsWhatWasRead) {
    struct Case {
        const char* why;
        std::u16string text;
        int stylesAfter; // named styles present after the reading
    } cases[] = {
        {"too short", u"00001", 0},
        {"non-digit", u"00a0070", 0},
        {"check digit", u"0000070", 0},
        {"length below the header", u"0000000", 0},
        {"no brace", Header(u"name=X}"), 0},
        {"no closing brace", Header(u"{name=X"), 0},
        {"brace beyond the length", Header(u"{name=X") + u"}", 0},
        {"not name=", Header(u"{nam=X}"), 0},
        {"second record bad", Header(u"{name=X}{name=Y"), 1},
        {"length beyond the text", Header(u"{name=X}{name=Y}").substr(0, 15), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        errors.clear();
        TEStyleSheet sheet(env);
        SetSize(sheet, sheet.Default(), 99);
        EXPECT_FALSE(sheet.Read(c.text));
        EXPECT_EQ(errors, std::vector<int32_t>{kTEErrorStyleSheet});
        int named = 0;
        for (TEStyle* s = TENextStyle(sheet.Default()); s; s = TENextStyle(s))
            ++named;
        EXPECT_EQ(named, c.stylesAfter);
        EXPECT_EQ(sheet.GetAttr(sheet.Default(), kTEFontSize), 99);
    }
}

TEST_F(Sheets, NumberedSetsWhileWritingAndReading) {
    TEStyleSheet sheet(env);
    TEStyle* t = sheet.Define(u"T", nullptr);
    SetSize(sheet, t, 480);
    // The environment numbers its sets in list order.
    uint16_t n = 0;
    for (TEAttrNode* node = sets.First(); node; node = sets.Next(node)) {
        node->number = n++;
        numbering.index.push_back(node);
    }
    numbering.writing = true;
    std::u16string text = sheet.Write();
    EXPECT_EQ(text.substr(7), u"{name=,r=0}{name=T,r=1}");
    numbering.writing = false;

    TEStyleSheet target(env);
    numbering.reading = true;
    ASSERT_TRUE(target.Read(text));
    EXPECT_EQ(target.Find(u"T")->set, t->set);
    EXPECT_TRUE(errors.empty());
    ASSERT_TRUE(target.Read(Header(u"{name=T,r=7}"))); // out of range: the first entry
    EXPECT_EQ(target.Find(u"T")->set, numbering.index[0]);
    EXPECT_EQ(errors, std::vector<int32_t>{kTEErrorNumbering});
    numbering.reading = false;
    errors.clear();
    target.Read(Header(u"{name=T,r=1}")); // not reading at all
    EXPECT_FALSE(errors.empty());
    EXPECT_EQ(errors.front(), kTEErrorNumbering);
}

TEST_F(Sheets, CopyWithinAndAcrossEnvironments) {
    TEStyleSheet source(env);
    TEStyle* t = source.Define(u"T", nullptr);
    SetSize(source, t, 480);
    TEStyleSheet same(env);
    same.CopyFrom(source);
    ASSERT_NE(same.Find(u"T"), nullptr);
    EXPECT_EQ(same.Find(u"T")->set, t->set);

    TESharedSets otherSets;
    TEAttrSet d;
    TEAttrSetDefaults(d);
    TEAttrNode* otherDefault = otherSets.FindOrAdd(d);
    {
        TEStyleSheet far(TEStyleEnv{&otherSets, otherDefault, TEColorMaps{}, nullptr, nullptr});
        far.CopyFrom(source);
        ASSERT_NE(far.Find(u"T"), nullptr);
        EXPECT_EQ(far.GetAttr(far.Find(u"T"), kTEFontSize), 480);
        EXPECT_NE(far.Find(u"T")->set, t->set);
    }
    otherSets.Release(otherDefault);
}

} // namespace
