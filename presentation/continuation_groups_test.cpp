// Continuation groups: record 40 read into a group of pages of list 0 after
// the file, written back for the group's first page, and a group that
// stays whole when one of its pages goes.
#include "presentation/continuation_groups.h"
#include "presentation/presentation_test_support.h"
#include "presentation/presentation_writer.h"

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

} // namespace
} // namespace prstest
