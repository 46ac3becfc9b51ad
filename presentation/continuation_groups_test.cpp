// Continuation groups: record 40 read into a group of pages of list 0 after
// the file, written back for the group's first page, and a group that
// stays whole when one of its pages goes.
#include "presentation/continuation_groups.h"
#include "presentation/presentation_test_support.h"
#include "presentation/presentation_writer.h"

#include "objects/core/object_api.h"
#include "objects/core/object_lists.h"
#include "text/engine/rich_text.h"
#include "text/engine/text_units.h"
#include "text/objects/text_objects.h"

namespace prstest {
namespace {

// Packs values as record 40 stores them and adds nothing of its own, so each case spells out the
// closing 0 and the four bytes after it, or leaves them off on purpose. {3, 4, 5, 0, 0} gives 5 x
// 4 = 20 bytes.
std::string positions(const std::vector<int32_t>& list) {
    std::string d;
    for (int32_t v : list)
        le32(d, uint32_t(v));
    return d;
}

// Positions in list 0 of the pages of each page's group, "" for none; the
// start page marked with '*'.
std::vector<std::string> groupsOf(PrsDoc* doc) {
    std::vector<std::string> out;
    // Ends at the first position that yields no page, so the result has one string per page, in
    // list order.
    for (int i = 1; PrsPage* p = PrsPageNthPage(doc->lists[PRS_LIST_PAGES], i); ++i) {
        // The positions are run together without a separator: a start page at 3 with members 4 and
        // 5 gives "*345". This stays readable only while positions have one digit.
        std::string g = ContIsStart(p) ? "*" : "";
        for (int k = 0; k < ContCount(p); ++k)
            g += std::to_string(PrsPageIndex(p->continuation[k]));
        out.push_back(g);
    }
    return out;
}

class ContinuationGroups : public PresentationTest {
protected:
    // Five pages; page 3 carries record 40 with the given data.
    PresentationBuilder deck(const std::string& record40) {
        PresentationBuilder b;
        b.summary();
        for (int i = 1; i <= 5; ++i) {
            Page p("P" + std::to_string(i), {i});
            // The builder must not close the page itself: record 40 belongs after the page's own
            // records and before its end record, which is written at the bottom of the loop.
            p.end = false;
            b.page(p);
            if (i == 3)
                b.rec(PRS_REC_CONTINUATION, record40);
            b.rec(PRS_REC_PAGE_END);
        }
        return b.end();
    }
    PrsDoc* reread(const std::string& file) {
        // Starts at -1 so that a load which never sets the result cannot pass for a success.
        int result = -1;
        PrsDoc* p = loadFile(file, &result);
        EXPECT_EQ(result, 0);
        return p;
    }
};

TEST_F(ContinuationGroups, RecordFortyMakesTheGroupAfterReading) {
    struct Case {
        const char* what;
        std::string record;
        std::vector<std::string> groups;
    } cases[] = {
        {"pages 3, 4 and 5", positions({3, 4, 5, 0, 0}), {"", "", "*345", "345", "345"}},
        {"positions outside the list and repeated are passed over",
         positions({3, 9, -1, 4, 4, 0, 0}),
         {"", "", "*34", "34", ""}},
        {"a record without its closing 0", positions({3, 5}), {"", "", "*35", "", "35"}},
        {"a record that does not list its own page", positions({4, 5, 0, 0}), {"", "", "", "", ""}},
        {"an empty record", "", {"", "", "", "", ""}},
    };
    // With five pages, 9 and -1 lie outside the list and the second 4 is a repeat, so {3, 9, -1,
    // 4, 4} leaves 3 and 4. In {3, 5} the record's length has to end the list, as no 0 does. {4,
    // 5} comes from page 3 but does not name it, and then pages 4 and 5 get no group either.
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        int rc = -1;
        PrsDoc* doc =
            load(deck(cases[i].record), &rc, nullptr, "cont" + std::to_string(i) + ".prs");
        // groupsOf dereferences the document, so the test has to stop here when there is none.
        ASSERT_NE(doc, nullptr);
        ASSERT_EQ(rc, 0) << ::testing::PrintToString(queuedCodes());
        EXPECT_EQ(groupsOf(doc), cases[i].groups);
        for (int k = 1; PrsPage* p = PrsPageNthPage(doc->lists[0], k); ++k)
            EXPECT_EQ(p->pendingContinuation, nullptr) << "the data goes once the group is made";
    }
}

TEST_F(ContinuationGroups, WrittenForTheFirstPageAndReadBack) {
    int rc = -1;
    PrsDoc* doc = load(deck(positions({3, 4, 5, 0, 0})), &rc);
    ASSERT_EQ(rc, 0);
    std::string out = path("groups.prs");
    ASSERT_EQ(PrsSaveToFile(doc, out.c_str(), 0, 0), 0);
    // One record 40 of 20 bytes, in the third page's body.
    std::vector<std::pair<int, std::string>> found;
    IOStream* s = nullptr;
    ASSERT_EQ(IOOpen(out.c_str(), IO_READ | IO_RECORD_FILE, &s), 0);
    IOCatchErrJump(s, [&] {
        IOBeginRead(s);
        int pages = 0;
        WORD type = 0;
        // The type of the next record is fetched both before the loop and in its step. The body
        // therefore has to read the data of each record, wanted or not, before the next type can
        // be fetched.
        for (IOGetRecType(s, &type); type != PRS_REC_END; IOGetRecType(s, &type)) {
            // Counted before the type is compared with record 40, so the number stored with a find
            // is that of the page whose body is being read: 3 for the third page.
            pages += type == PRS_REC_PAGE;
            WORD length = 0;
            BYTE* data = nullptr;
            IOReadRec(s, &length, &data);
            if (type == PRS_REC_CONTINUATION)
                found.emplace_back(pages, std::string(reinterpret_cast<char*>(data), length));
        }
        return 0;
    });
    IOClose(s, TRUE);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].first, 3);
    EXPECT_EQ(found[0].second, positions({3, 4, 5, 0, 0}));

    PrsDoc* back = reread(out);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(groupsOf(back), (std::vector<std::string>{"", "", "*345", "345", "345"}));

    // A member that goes leaves the group; the group's first page that
    // goes ends it.
    ASSERT_EQ(PrsPageListDelete(back->lists[0], 4), 1);
    // With page 4 gone the old page 5 moves up to position 4. The group still reads "*34", but its
    // second page is the one that was fifth.
    EXPECT_EQ(groupsOf(back), (std::vector<std::string>{"", "", "*34", "34"}));
    std::string again = path("fewer.prs");
    ASSERT_EQ(PrsSaveToFile(back, again.c_str(), 0, 0), 0);
    PrsDoc* fewer = reread(again);
    // The shortened group must survive another save and load, which shows that the record is
    // written from the pages' present positions and not from the data first read.
    EXPECT_EQ(groupsOf(fewer), (std::vector<std::string>{"", "", "*34", "34"}));
    // Page 3 starts the group, so deleting it must also clear the page that remains a member; that
    // page then prints as "".
    ASSERT_EQ(PrsPageListDelete(fewer->lists[0], 3), 1);
    EXPECT_EQ(groupsOf(fewer), (std::vector<std::string>{"", "", ""}));
}


// Pages with text placeholders, for the editing operations.
class ContinuationEditing : public PresentationTest {
protected:
    // The base fixture has to be set up before create() is called. The page gets a known name
    // because the copies' names are derived from it, and a master because ContCanExpand refuses a
    // page without one.
    void SetUp() override {
        PresentationTest::SetUp();
        m_doc = create();
        ASSERT_NE(m_doc, nullptr);
        m_page = PrsPageNthPage(m_doc->lists[PRS_LIST_PAGES], 1);
        PrsPageRename(m_page, "Points");
        ASSERT_EQ(PrsPageSetMaster(m_page, PrsPageNthPage(m_doc->lists[PRS_LIST_MASTERS], 1)), 1);
    }
    GRObject* text(PrsPage* page, const std::u16string& words, int32_t top) {
        // The second vertical value is the smaller one. Texts created at 6000 and 3000 span 6000
        // to 4000 and 3000 to 1000, so they do not overlap.
        GRRect r{1000, top, 9000, top - 2000};
        GRObject* o = TBCreate(page->objects, &r, nullptr);
        EXPECT_NE(o, nullptr);
        // Index 0 is taken to mean that the object is not in the page's list yet; the check keeps
        // it from being inserted twice.
        if (o && GRObjectIndex(o) == 0)
            GRInsertObject(page->objects, o);
        // With no words the new text stays untouched, which is how the tests get a placeholder
        // without any paragraph.
        if (o && !words.empty())
            TBReplaceText(page->objects, o, words.c_str(), uint32_t(words.size()));
        return o;
    }
    // The text as markup without style tags ("<=" between paragraphs).
    static std::u16string plain(GRObject* o) {
        TEText* t = TBGetEngine(o);
        // The selection is saved here and restored before returning, so looking at a text does not
        // change what is selected in it.
        TEPushSel(t);
        TESelectUnit(t, kTEUnitText, 1, 0);
        std::u16string out(TEGetSelTextLength(t, 1), u' ');
        // The string is first sized from the reported length and then cut to the count really
        // delivered, so no padding spaces are left to spoil a comparison.
        out.resize(TEGetSelText(t, 1, out.data(), uint32_t(out.size())));
        TEPopSel(t);
        return out;
    }
    // The font colour of paragraph i of a text.
    static int32_t colourOf(GRObject* o, int i) {
        TEText* t = TBGetEngine(o);
        TEPushSel(t);
        TESelectUnit(t, kTEUnitPara, 1, 1);
        // Selects the first paragraph and then moves on i - 1 times: for i = 3 the loop runs with
        // j = 2 and 3, for i = 1 not at all.
        for (int j = 2; j <= i; ++j)
            TESelectUnit(t, kTEUnitPara, 4, 1);
        int uniform = 0, local = 0;
        auto v = int32_t(TBGetRunAttr(o, 350, &uniform, &local));
        TEPopSel(t);
        return v;
    }
    PrsDoc* m_doc = nullptr;
    PrsPage* m_page = nullptr;
};

TEST_F(ContinuationEditing, ExpandingMakesACopyPerParagraphAndUndoRestores) {
    GRObject* body = text(m_page, u"one<=two<=three", 6000);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(ContParagraphs(body), 3);
    EXPECT_EQ(ContPageParagraphs(m_page), 3);
    // Taken before expanding, because that dims paragraphs 1 and 2 of this same text. It is the
    // reference for the newest paragraph of each page and for all three after the undo.
    const int32_t own = colourOf(body, 1);
    ASSERT_EQ(ContCanExpand(m_page), 1);
    ASSERT_EQ(ContExpand(m_doc, m_page), 1);
    EXPECT_EQ(ContCanExpand(m_page), 0) << "a page in a group expands no more";

    // The pages show one, two and three paragraphs, in list order.
    EXPECT_EQ(pageNames(m_doc->lists[PRS_LIST_PAGES]),
              (std::vector<std::string>{"Points (2) (1)", "Points (2)", "Points"}));
    EXPECT_EQ(ContCount(m_page), 3);
    EXPECT_TRUE(ContIsStart(m_page));
    const std::vector<std::u16string> shown = {u"one", u"one<=two", u"one<=two<=three"};
    // Page i of the list shows i paragraphs. The original page keeps the full text and comes last
    // in the list, yet it is the one that starts the group.
    for (int i = 1; i <= 3; ++i) {
        SCOPED_TRACE(i);
        PrsPage* p = PrsPageNthPage(m_doc->lists[PRS_LIST_PAGES], i);
        GRObject* o = PrsPageFindPlaceholder(p, 0, 1);
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(plain(o), shown[size_t(i - 1)]);
        EXPECT_EQ(ContPageParagraphs(p), i);
        EXPECT_EQ(ContFirstPage(p), m_page);
        EXPECT_EQ(ContIsMember(p), p != m_page);
        // Earlier paragraphs dimmed, the newest one as it was.
        for (int k = 1; k < i; ++k)
            EXPECT_EQ(colourOf(o, k), PRS_CONT_DIM_COLOUR) << k;
        EXPECT_EQ(colourOf(o, i), own);
    }
    // Group order runs against list order here: the start page, k = 0, is at position 3 and the
    // copy with one paragraph, k = 2, at position 1. The group has three pages, so k = 3 is past
    // its end and gives 0.
    EXPECT_EQ(ContMemberPosition(m_page, 0), 3);
    EXPECT_EQ(ContMemberPosition(m_page, 2), 1);
    EXPECT_EQ(ContMemberPosition(m_page, 3), 0);

    ContUndo(m_page);
    EXPECT_EQ(ContCount(m_page), 0);
    EXPECT_FALSE(ContIsStart(m_page));
    for (int k = 1; k <= 3; ++k)
        EXPECT_EQ(colourOf(body, k), own) << k;
    PrsPage* copy = PrsPageNthPage(m_doc->lists[PRS_LIST_PAGES], 1);
    EXPECT_EQ(copy->continuation, nullptr) << "no member keeps the freed group";
}

TEST_F(ContinuationEditing, WhatCanBeExpandedAndEmptyMembersParked) {
    struct Case {
        const char* what;
        std::u16string first, second;
        bool secondExists;
        int can;
    };
    const Case cases[] = {
        {"one paragraph", u"one", u"", false, 0},
        {"two paragraphs", u"one<=two", u"", false, 1},
        {"two texts", u"one", u"two", true, 1},
        {"second text empty", u"one", u"", true, 0},
    };
    // Each case gets a page of its own in list 0, since the check also depends on list membership,
    // on having a master and on being in no group.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PrsPage* p = PrsNewPage(m_doc, "Case");
        ASSERT_EQ(PrsAppendPage(m_doc, 0, p), 1);
        PrsPageSetMaster(p, m_page->master);
        text(p, c.first, 6000);
        if (c.secondExists)
            text(p, c.second, 3000);
        EXPECT_EQ(ContCanExpand(p), c.can);
    }
    // Without a master nothing expands.
    text(m_page, u"one<=two", 6000);
    // The text has two paragraphs, enough to expand by itself, so the missing master alone must
    // account for the refusal.
    PrsPageSetMaster(m_page, nullptr);
    EXPECT_EQ(ContCanExpand(m_page), 0);

    // Two texts, one paragraph each: the copy loses the second text's only
    // paragraph and parks that text off the page.
    PrsPage* p = PrsNewPage(m_doc, "Two");
    ASSERT_EQ(PrsAppendPage(m_doc, 0, p), 1);
    PrsPageSetMaster(p, m_page->master);
    text(p, u"title", 6000);
    GRObject* second = text(p, u"point", 3000);
    ASSERT_EQ(ContExpand(m_doc, p), 1);
    // The copy is put directly before the page it was made from, hence the position one lower.
    PrsPage* copy = PrsPageNthPage(m_doc->lists[PRS_LIST_PAGES], PrsPageIndex(p) - 1);
    ASSERT_TRUE(ContIsMember(copy));
    GRObject* copied = PrsPageFindPlaceholder(copy, 1, 1);
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->capability & GR_CAP_VISIBLE, 0);
    GRRect was{}, now{};
    GRGetBounds(second, &was);
    GRGetBounds(copied, &now);
    // The shift is compared with the bounds of the original's text rather than with the 1000 it
    // was created at, so the check does not depend on how bounds are worked out.
    EXPECT_EQ(now.left, was.left - 30000);
    EXPECT_EQ(ContPageParagraphs(copy), 1);
}

TEST_F(ContinuationEditing, DetachedGroupsComeBackWhenResolved) {
    text(m_page, u"one<=two<=three", 6000);
    ASSERT_EQ(ContExpand(m_doc, m_page), 1);
    // Fetched while the group still stands. In list order these two are the copies and m_page is
    // third, which is why the pending position checked below is 3.
    PrsPage* a = PrsPageNthPage(m_doc->lists[PRS_LIST_PAGES], 1);
    PrsPage* b = PrsPageNthPage(m_doc->lists[PRS_LIST_PAGES], 2);
    ContDetach(m_page);
    EXPECT_EQ(ContCount(m_page), 0);
    EXPECT_EQ(m_page->continuationState, PRS_CONT_PENDING);
    EXPECT_EQ(a->continuationState, PRS_CONT_JOINING);
    EXPECT_EQ(a->pendingContinuationPos, 3);

    // Suspended, nothing happens; then the first page, then its members.
    ContSuspend(1);
    ContResolvePending(m_page);
    EXPECT_EQ(m_page->continuationState, PRS_CONT_PENDING);
    ContSuspend(0);
    ContResolvePending(a); // its first page is still pending: it waits
    EXPECT_EQ(a->continuationState, PRS_CONT_JOINING);
    ContResolvePending(m_page);
    // The first page gets all three entries back from its own pending data, before either member
    // has been resolved.
    EXPECT_EQ(ContCount(m_page), 3);
    ContResolvePending(a);
    ContResolvePending(b);
    EXPECT_EQ(ContCount(m_page), 3) << "members already listed are not added twice";
    EXPECT_TRUE(ContIsMember(a));

    ContRemoveEverywhere(b);
    EXPECT_EQ(ContCount(m_page), 2);
    EXPECT_EQ(b->continuation, nullptr);
}


// After reading, a member whose placeholder text has no paragraph is parked
// off the page; the first page's is not.
TEST_F(ContinuationEditing, EmptyMembersAreParkedAfterReading) {
    GRObject* firstText = text(m_page, u"", 6000);
    PrsPage* member = PrsNewPage(m_doc, "Member");
    ASSERT_EQ(PrsAppendPage(m_doc, 0, member), 1);
    GRObject* empty = text(member, u"", 6000);
    // The same member also holds a text with words, to show that parking is decided for each text
    // and not for the whole page.
    GRObject* full = text(member, u"words", 3000);
    // m_page is at position 1 and the page just appended at 2. The data goes straight to
    // ContStoreRead, without a file in between.
    const std::string record = positions({1, 2, 0, 0});
    ASSERT_EQ(ContStoreRead(m_page, DWORD(record.size()), reinterpret_cast<const BYTE*>(record.data())), 0);
    ASSERT_EQ(ContResolveRead(m_doc), 0);
    ASSERT_TRUE(ContIsMember(member));
    EXPECT_EQ(empty->capability & GR_CAP_VISIBLE, 0);
    EXPECT_NE(full->capability & GR_CAP_VISIBLE, 0);
    EXPECT_NE(firstText->capability & GR_CAP_VISIBLE, 0);
}

} // namespace
} // namespace prstest
