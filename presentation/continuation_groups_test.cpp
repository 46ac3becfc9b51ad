// Continuation groups: record 40 read into a group of pages of list 0 after
// the file, written back for the group's first page, and a group that
// stays whole when one of its pages goes.
#include "presentation/continuation_groups.h"
#include "presentation/presentation_test_support.h"
#include "presentation/presentation_writer.h"
#include "text/objects/text_objects.h"

namespace prstest {
namespace {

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
    for (int i = 1; PrsPage* p = PrsPageNthPage(doc->lists[PRS_LIST_PAGES], i); ++i) {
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
            p.end = false;
            b.page(p);
            if (i == 3)
                b.rec(PRS_REC_CONTINUATION, record40);
            b.rec(PRS_REC_PAGE_END);
        }
        return b.end();
    }
    PrsDoc* reread(const std::string& file) {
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
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        int rc = -1;
        PrsDoc* doc =
            load(deck(cases[i].record), &rc, nullptr, "cont" + std::to_string(i) + ".prs");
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
        for (IOGetRecType(s, &type); type != PRS_REC_END; IOGetRecType(s, &type)) {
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
    EXPECT_EQ(groupsOf(back), (std::vector<std::string>{"", "", "*34", "34"}));
    std::string again = path("fewer.prs");
    ASSERT_EQ(PrsSaveToFile(back, again.c_str(), 0, 0), 0);
    PrsDoc* fewer = reread(again);
    EXPECT_EQ(groupsOf(fewer), (std::vector<std::string>{"", "", "*34", "34"}));
    ASSERT_EQ(PrsPageListDelete(fewer->lists[0], 3), 1);
    EXPECT_EQ(groupsOf(fewer), (std::vector<std::string>{"", "", ""}));
}

// Pages made in memory with loose text blocks standing in for placeholders
// 1 and 2: the editing operations.
class ContinuationEditing : public PresentationTest {
protected:
    void SetUp() override {
        PresentationTest::SetUp();
        doc = create();
        ASSERT_NE(doc, nullptr);
    }
    PrsPage* page(const char* name) {
        PrsPage* p = PrsNewPage(doc, name);
        EXPECT_NE(p, nullptr);
        EXPECT_EQ(PrsAppendPage(doc, 0, p), 1);
        return p;
    }
    // A text block from markup ("<=" ends a paragraph).
    GRObject* text(PrsPage* p, const std::u16string& words) {
        GRRect r{1000, 6000, 9000, 2000};
        GRObject* b = TBCreate(p->objects, &r, nullptr);
        EXPECT_NE(b, nullptr);
        if (b && GRObjectIndex(b) == 0)
            GRInsertObject(p->objects, b);
        if (b && !words.empty())
            TBReplaceText(p->objects, b, words.c_str(), uint32_t(words.size()));
        return b;
    }
    static GRObject* placeholderOf(PrsPage* p, int n) { return PrsPageFindPlaceholder(p, n - 1, 1); }
    static std::string plain(GRObject* o) {
        char buf[512] = "";
        buf[TBGetText(o, buf, 0)] = '\0';
        return buf;
    }
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (int i = 1; PrsPage* p = PrsPageNthPage(doc->lists[PRS_LIST_PAGES], i); ++i)
            out.push_back(p->name);
        return out;
    }
    // The font colour of paragraph j (from 1) of a text.
    static GRParam colourOf(GRObject* o, int j) {
        TEText* t = TBGetEngine(o);
        TESelectUnit(t, 5, 1, 0);
        for (int i = 1; i < j; ++i)
            TESelectUnit(t, 5, 4, 0);
        int uniform = 0, local = 0;
        return TBGetRunAttr(o, 350, &uniform, &local);
    }
    PrsDoc* doc = nullptr;
};

TEST_F(ContinuationEditing, ExpandingMakesAPageForEachParagraphWithTheEarlierOnesDimmed) {
    PrsPage* talk = page("Talk");
    GRObject* title = text(talk, u"Results");
    GRObject* body = text(talk, u"Sales rose<=Costs fell");
    ASSERT_EQ(ContPageParagraphs(talk), 3);
    GRParam normal = colourOf(body, 2);
    ASSERT_NE(normal, PRS_CONT_DIM_COLOUR);

    ASSERT_EQ(ContExpand(doc, talk), 0);
    // Each copy goes in before the page it was made from.
    EXPECT_EQ(names(), (std::vector<std::string>{"Page 1", "Talk (2) (1)", "Talk (2)", "Talk"}));
    ASSERT_TRUE(ContIsStart(talk));
    ASSERT_EQ(ContCount(talk), 3);
    PrsPage* two = talk->continuation[1];
    PrsPage* one = talk->continuation[2];
    EXPECT_EQ(ContPageParagraphs(one), 1);
    EXPECT_EQ(ContPageParagraphs(two), 2);
    EXPECT_EQ(ContPageParagraphs(talk), 3);
    EXPECT_TRUE(ContIsMember(one) && ContIsMember(two) && !ContIsMember(talk));
    EXPECT_EQ(ContFirstPage(one), talk);
    EXPECT_EQ(ContMemberPosition(talk, 2), 2) << "the one-paragraph page comes first";
    EXPECT_EQ(ContMemberPosition(talk, 0), 4);
    EXPECT_EQ(plain(placeholderOf(two, 2)), "Sales rose");
    // The page showing all three dims the first two.
    EXPECT_EQ(colourOf(title, 1), PRS_CONT_DIM_COLOUR);
    EXPECT_EQ(colourOf(body, 1), PRS_CONT_DIM_COLOUR);
    EXPECT_EQ(colourOf(body, 2), normal);
    EXPECT_EQ(std::string(PrsPageGetDisplayName(talk)).find("Talk ("), 0u);

    // The page with the title alone has placeholder 2 parked off the page.
    GRObject* emptied = placeholderOf(one, 2);
    ASSERT_NE(emptied, nullptr);
    EXPECT_EQ(emptied->capability & 1, 0);
    GRRect where{};
    GRGetBounds(emptied, &where);
    EXPECT_LT(where.left, -20000);

    ContUndo(talk);
    EXPECT_EQ(colourOf(body, 1), normal) << "undo gives the earlier paragraphs the newest one's colour";
    EXPECT_EQ(ContCount(one), 0);
    EXPECT_FALSE(ContIsStart(talk));
}

TEST_F(ContinuationEditing, WhichPagesCanExpand) {
    struct Case {
        const char* what;
        std::u16string first, second; // u"-" for no text block
        int expected;
    } cases[] = {
        {"title of two paragraphs", u"A<=B", u"-", 1},
        {"title and body", u"A", u"B", 1},
        {"title alone", u"A", u"-", 0},
        {"empty title, body", u"", u"B", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PrsPage* p = page(c.what);
        text(p, c.first);
        if (c.second != u"-")
            text(p, c.second);
        EXPECT_EQ(ContCanExpand(p), c.expected && PrsPageHasMaster(p) ? 1 : 0);
    }
    PrsPage* grouped = page("grouped");
    text(grouped, u"A<=B");
    ASSERT_EQ(ContExpand(doc, grouped), 0);
    EXPECT_EQ(ContCanExpand(grouped), 0) << "a page in a group";
}

TEST_F(ContinuationEditing, DetachedGroupsComeBackWhenResolvedAndAfterReading) {
    PrsPage* talk = page("Talk");
    text(talk, u"One<=Two<=Three");
    ASSERT_EQ(ContExpand(doc, talk), 0);
    std::vector<PrsPage*> members(talk->continuation, talk->continuation + 3);

    for (PrsPage* m : {members[1], members[2]})
        ContDetach(m);
    ContDetach(talk);
    for (PrsPage* m : members)
        EXPECT_EQ(m->continuation, nullptr);
    EXPECT_EQ(talk->continuationState, PRS_CONT_PENDING);

    ContSuspend(1);
    ContResolvePending(talk);
    EXPECT_EQ(talk->continuationState, PRS_CONT_PENDING) << "nothing while suspended";
    ContSuspend(0);
    ContResolvePending(members[1]);
    EXPECT_EQ(members[1]->continuationState, PRS_CONT_JOINING) << "its group is not back yet";
    ContResolvePending(talk);
    ContResolvePending(members[1]);
    ContResolvePending(members[2]);
    ASSERT_EQ(ContCount(talk), 3);
    EXPECT_TRUE(ContIsStart(talk));
    EXPECT_EQ(ContMemberIndex(talk->continuation, members[2]), 3);

    ContRemoveEverywhere(members[1]);
    EXPECT_EQ(ContCount(talk), 2);
    EXPECT_EQ(members[1]->continuation, nullptr);

    // After reading, a member whose placeholder text is empty is parked.
    PrsPage* first = page("First");
    text(first, u"Point");
    PrsPage* blank = page("Blank");
    GRObject* empty = text(blank, u"");
    std::string record = positions({PrsPageIndex(first), PrsPageIndex(blank), 0, 0});
    ASSERT_EQ(ContStoreRead(first, DWORD(record.size()), reinterpret_cast<const BYTE*>(record.data())), 0);
    ASSERT_EQ(ContResolveRead(doc), 0);
    ASSERT_TRUE(ContIsMember(blank));
    EXPECT_EQ(empty->capability & 1, 0);
}

} // namespace
} // namespace prstest
