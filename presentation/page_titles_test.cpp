// Page titles: the page's own name, else the text of its title
// placeholder, else the untitled word; and the bullet colours of texts from
// 9.0 and older files.
#include "presentation/presentation_test_support.h"

#include "text/engine/attribute_sets.h"
#include "text/engine/named_styles.h"
#include "text/engine/rich_text.h"
#include "text/objects/text_objects.h"

namespace {

using namespace prstest;

// Checks three things on a fresh presentation: which words become a page's title, how a numbered
// placeholder is looked up, and how an old text's bullets get their colour. SetUp makes the
// document, add appends a named page to list 0, and addText puts a text block that fills no
// placeholder on it. The tests then call the page functions directly and compare the answers with
// the page's own fields.
class PageTitleTest : public PresentationTest {
protected:
    void SetUp() override {
        PresentationTest::SetUp();
        m_doc = create();
        ASSERT_NE(m_doc, nullptr);
    }
    PrsPage* add(const char* name) {
        PrsPage* page = PrsNewPage(m_doc, name);
        EXPECT_NE(page, nullptr);
        EXPECT_EQ(PrsAppendPage(m_doc, 0, page), 1);
        return page;
    }
    GRObject* addText(PrsPage* page, const std::u16string& words) {
        GRRect r{1000, 6000, 9000, 2000};
        GRObject* block = TBCreate(page->objects, &r, nullptr);
        EXPECT_NE(block, nullptr);
        if (!block)
            return nullptr;
        // Index 0 is read as being in no list yet, so the block is inserted here only when
        // TBCreate has not done so.
        if (GRObjectIndex(block) == 0)
            GRInsertObject(page->objects, block);
        TBReplaceText(page->objects, block, words.c_str(), uint32_t(words.size()));
        return block;
    }
    PrsDoc* m_doc = nullptr;
};

TEST_F(PageTitleTest, TitleComesFromTheNameTheTextOrTheUntitledWord) {
    struct Case {
        const char* name;
        std::u16string text; // of a text block filling no placeholder
        std::string title;
    };
    // Results is not the page word with a number, so it beats the text. Page 7 is such a name and
    // gives way to the text, and 100 letters are cut to the 79 that fit beside a terminator.
    const Case cases[] = {
        {"Results", u"Ignored text", "Results"},
        {"Page 7", u"Quarterly results", "Quarterly results"},
        {"Page 8", u"", ""},
        {"Page 9", std::u16string(100, u'x'), std::string(79, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrsPage* page = add(c.name);
        if (!c.text.empty()) {
            ASSERT_NE(addText(page, c.text), nullptr);
        }
        char title[PRS_NAME_SIZE];
        std::string expected = c.title;
        if (c.text.empty()) {
            EXPECT_EQ(PrsPageGetTitleText(page, title), 0);
            const char* untitled = ErrGetTableStr(2, 477);
            expected = untitled && *untitled ? untitled : "Untitled";
        }
        int length = PrsPageGetTitle(page, title);
        EXPECT_EQ(std::string(title), expected);
        // The length counts the terminator: Results gives 8.
        EXPECT_EQ(length, int(expected.size()) + 1);
        EXPECT_STREQ(PrsPageGetDisplayName(page), expected.c_str());
        EXPECT_STREQ(page->displayTitle, expected.c_str());
    }
}

TEST_F(PageTitleTest, PlaceholdersAreFoundByLinkOrByFallback) {
    PrsPage* page = add("Page 2");
    GRObject* first = addText(page, u"one");
    GRObject* second = addText(page, u"two");
    ASSERT_TRUE(first && second);
    // Counted from the back: the first text made is the back-most.
    EXPECT_EQ(PrsPageFindPlaceholder(page, 0, 1), first);
    EXPECT_EQ(PrsPageFindPlaceholder(page, 1, 1), second);
    EXPECT_EQ(PrsPageFindPlaceholder(page, 2, 1), nullptr);
    // Neither text has a link, so without the fallback there is no answer.
    EXPECT_EQ(PrsPageFindPlaceholder(page, 0, 0), nullptr);
}

int32_t styleColour(TEStyle* style, int n) {
    TEAttrList list{};
    if (!TEGetStyleAttrs(style, &list) || !list.slot[n].value)
        return -1;
    return *reinterpret_cast<const int32_t*>(list.slot[n].value);
}

TEST_F(PageTitleTest, OldTextBulletsTakeTheFontColour) {
    PrsPage* page = add("Page 3");
    GRObject* block = addText(page, u"Point one");
    ASSERT_NE(block, nullptr);
    TEText* text = TBGetEngine(block);
    ASSERT_NE(text, nullptr);
    TEStyle* base = TEFindStyleMb(text, nullptr, 0);
    ASSERT_NE(base, nullptr);
    int32_t font = 300, bullet = 12;
    TEAttrList set{};
    set.slot[kTEFontColor] = {reinterpret_cast<intptr_t>(&font), kTEKindSet};
    set.slot[kTEBulletColor] = {reinterpret_cast<intptr_t>(&bullet), kTEKindSet};
    ASSERT_TRUE(TESetStyleAttrs(base, &set));
    ASSERT_EQ(styleColour(base, kTEBulletColor), 12);

    EXPECT_EQ(PrsFixOldTextStyles(block), 0);
    // A style lacking both colours passes with -1 on each side, so the check on base below pins
    // the real value, 300 in place of 12.
    for (TEStyle* s = TEFindStyleMb(text, nullptr, 0); s; s = TENextStyle(s))
        EXPECT_EQ(styleColour(s, kTEBulletColor), styleColour(s, kTEFontColor));
    EXPECT_EQ(styleColour(base, kTEBulletColor), 300);
}

} // namespace
