// Reading whole presentations built record by record: the pages and page
// lists that come back, masters linked by name, special pages, records the
// reader leaves to its caller, and damaged files that must end in the
// reader's message code with nothing of them left behind.
#include "presentation/presentation_test_support.h"

#include "presentation/name_table.h"
#include "shell/fixed_services.h"

#include <cstdlib>

namespace {

using namespace prstest;

// Builds presentation files record by record, reads them back and checks the pages, the return
// code and the message queue. Most tests go through the fixture's load, which hands back a
// document even when the read fails, so success shows in rc and the queue and not in the pointer.
// Others call PrsOpenFile, PrsLoad, PrsReadPage or PrsInsertFromFile directly, where they need a
// caller's procedure, side mode, a single page or an insertion. The tests over damaged input loop
// through a table of cases and empty the queue after each. A recording procedure shares one global
// list with the test that uses it.
std::string u32(uint32_t v) {
    std::string d;
    le32(d, v);
    return d;
}

TEST_F(PresentationTest, MinimalFileReadsItsPageAndObjects) {
    // Starts at -1 so that a load that never stores a result cannot pass for the 0 expected below.
    int rc = -1;
    PrsSummary summary{};
    PrsDoc* doc = load(PresentationBuilder::minimal({7, 8, 9}), &rc, &summary);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(queuedCodes().empty());
    // An ASSERT, because the page fetched next is dereferenced at once; a wrong count must stop
    // the test here.
    ASSERT_EQ(PrsPageCount(PrsGetPageList(doc, 0)), 1);
    PrsPage* page = PrsPageNthPage(PrsGetPageList(doc, 0), 1);
    EXPECT_STREQ(page->name, "First");
    EXPECT_EQ(objectValues(page), (std::vector<int32_t>{7, 8, 9}));
    EXPECT_TRUE(PrsPageTestFlags(page, PRS_PAGE_SAVED));
    EXPECT_EQ(PrsGetCurrentPage(PrsGetPageList(doc, 0)), page);
    // No master page in the file: list 1 gets its empty page again.
    EXPECT_EQ(PrsPageCount(PrsGetPageList(doc, 1)), 1);
    EXPECT_STREQ(doc->summaryPath, "C:\\decks\\test.prs");
    EXPECT_EQ(summary.writtenWord, 1);
}

// The presentation-level records of a version-10 file in the order the
// writer puts them; records the reader passes over must not disturb the
// pages, special pages and masters around them.
TEST_F(PresentationTest, VersionTenRecordTableInOrder) {
    // Each special page, master and page carries object values of its own range (101, 201, 301 and
    // so on), so a page stored in the wrong place shows up as the wrong number.
    PresentationBuilder b;
    b.rec(PRS_REC_VERSION_EXTRA, std::string(8, '\x01'))
        .rec(33, "preview header")
        .rec(PRS_REC_MASTER_PREVIEW, "master preview")
        .rec(PRS_REC_START)
        .summary()
        .rec(PRS_REC_OPTIONS, std::string(20, '\x05'))
        .rec(110)
        .rec(PRS_REC_ATTR_SET_COUNT, std::string("\x01\x00", 2))
        .rec(PRS_REC_ATTR_SET, std::string("\x00\x00", 2) + "fs=480")
        .rec(PRS_REC_ATTACH, "module block")
        .page(Page("Defaults", {101}), PRS_REC_DEFAULTS_PAGE)
        .page(Page("Backgrounds", {201, 202}), PRS_REC_BACKGROUND_PAGE)
        .page(Page("Styles", {301}), PRS_REC_STYLE_PAGE)
        .page(Page("Logo", {401}), PRS_REC_LOGO_PAGE)
        .page(Page("Bullets"), PRS_REC_BULLET_PAGE)
        .page(Page("Base", {501}), PRS_REC_BASE_MASTER)
        .page(Page("Title Master", {601}), PRS_REC_MASTER)
        .page(Page("Body Master"), PRS_REC_MASTER)
        .page(Page("One", {1}, "Body Master", header([](PageHeader& h) { h.background = 2; })))
        .page(Page("Two", {2, 3}, "Title Master"))
        .page(Page("Three", {}, "Gone Master"))
        .end();
    int rc = -1;
    PrsSummary summary{};
    PrsDoc* doc = load(b, &rc, &summary);
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(rc, 0) << ::testing::PrintToString(queuedCodes());
    // The lists must match exactly. A fresh presentation starts with one empty page in each of
    // lists 0 to 2, so these checks also prove that those pages give way once the file brings its
    // own.
    EXPECT_EQ(pageNames(PrsGetPageList(doc, 0)), (std::vector<std::string>{"One", "Two", "Three"}));
    EXPECT_EQ(pageNames(PrsGetPageList(doc, 1)),
              (std::vector<std::string>{"Title Master", "Body Master"}));
    EXPECT_EQ(pageNames(PrsGetPageList(doc, 2)), (std::vector<std::string>{"Base"}));
    EXPECT_EQ(summary.options[0], 5);

    PrsPage* one = PrsPageNthPage(PrsGetPageList(doc, 0), 1);
    PrsPage* two = PrsPageNthPage(PrsGetPageList(doc, 0), 2);
    PrsPage* three = PrsPageNthPage(PrsGetPageList(doc, 0), 3);
    // The links cross on purpose: page 1 names the second master and page 2 the first. Linking by
    // position instead of by name would fail both checks.
    EXPECT_EQ(PrsPageGetMaster(one), PrsPageNthPage(PrsGetPageList(doc, 1), 2));
    EXPECT_EQ(PrsPageGetMaster(two), PrsPageNthPage(PrsGetPageList(doc, 1), 1));
    // No master has this name, so the link stays null without failing the load.
    EXPECT_EQ(PrsPageGetMaster(three), nullptr);
    EXPECT_STREQ(three->masterName, "Gone Master"); // kept, so it can be found again
    EXPECT_EQ(objectValues(two), (std::vector<int32_t>{2, 3}));

    // Special pages replaced by the file's; the defaults page marked as read.
    EXPECT_EQ(objectValues(PrsGetDefaultsPage(doc)), (std::vector<int32_t>{101}));
    EXPECT_TRUE(PrsPageTestFlags(PrsGetDefaultsPage(doc), PRS_PAGE_SAVED));
    EXPECT_EQ(objectValues(PrsGetStylePage(doc)), (std::vector<int32_t>{301}));
    EXPECT_EQ(objectValues(PrsGetLogoPage(doc)), (std::vector<int32_t>{401}));
    // The bullet page was written without objects, so it is recognised by its name and not by
    // object values.
    ASSERT_NE(doc->bulletPage, nullptr);
    EXPECT_STREQ(doc->bulletPage->name, "Bullets");
    PrsPage* backgrounds = PrsGetBackgroundPage(doc);
    // The helper does not list the page's own master-image object. So 201 comes first here,
    // although it is position 2 in the count below: the image is 1, 201 is 2 and 202 is 3.
    EXPECT_EQ(objectValues(backgrounds), (std::vector<int32_t>{201, 202}));
    // Position 2 counted from the back of "Background Images", whose own
    // master-image object is the back-most.
    ASSERT_NE(one->background, nullptr);
    EXPECT_EQ(testValue(one->background), 201);
    // Finding the object also switches the page's fill to the background-object kind; the header
    // itself left the fill alone.
    EXPECT_EQ(PrsPageGetAttr(one, PRS_ATTR_BACK_FILL), PRS_FILL_BACKGROUND_OBJECT);
    // Page "Two" kept the default header, which asks for no background, so nothing is looked up
    // for it.
    EXPECT_EQ(PrsPageGetAttr(two, PRS_ATTR_HAS_BACKGROUND), 0);
}

TEST_F(PresentationTest, PageHeadersAndPageRecords) {
    // Four pages follow, each bending the page format in its own way. They share one file, so a
    // slip in one page's length handling would also disturb the pages after it.
    PresentationBuilder b;
    b.summary();
    // A 12-byte header: attributes 1-5 only.
    std::string twelve = header([](PageHeader& h) {
                             // The fields that the cut removes are set to nonzero values too. The
                             // zeros expected for them below therefore prove that the missing
                             // bytes were not read, which a header of zeros could not show.
                             h.fill = 3;
                             h.layout = 7;
                             h.colour1 = 11;
                             h.colour2 = 12;
                             h.advance = 9;
                             h.background = 1;
                             h.placement = 4;
                             h.flags = 0xC;
                             h.word = 5;
                         })
                             .bytes()
                             .substr(0, 12);
    // Written as single records because the header is cut to 12 bytes. The page still needs its
    // name and its end record.
    b.rec(PRS_REC_PAGE, twelve).rec(PRS_REC_PAGE_NAME, "Short").rec(PRS_REC_PAGE_END);
    // Flag 0x10 of the file is not taken; hidden and 0x8 are.
    b.page(Page("Flags", {}, "", header([](PageHeader& h) {
                    h.placement = 6;
                    // 0x1C is 0x10 + 0x8 + 0x4. The first bit must vanish, and the other two come
                    // back as PRS_PAGE_ATTR14 for 0x8 and PRS_PAGE_HIDDEN for 0x4.
                    h.flags = 0x1C;
                    h.word = 33;
                })));
    // A name of 100 bytes keeps 79; a rehearsed time; a note; record 20.
    b.rec(PRS_REC_PAGE, PageHeader{}.bytes())
        .rec(PRS_REC_PAGE_NAME, std::string(100, 'n'))
        .rec(PRS_REC_REHEARSED, u32(42))
        .rec(PRS_REC_NOTE, std::string("speaker note") + '\0')
        .rec(PRS_REC_OBSOLETE, "old")
        .object(5)
        .rec(PRS_REC_PAGE_END);
    // An empty note is no note; an object its class refuses is dropped; a
    // rehearsed time too short to hold one is passed.
    b.rec(PRS_REC_PAGE, PageHeader{}.bytes())
        .rec(PRS_REC_PAGE_NAME, "Empty note")
        .rec(PRS_REC_REHEARSED, "ab")
        .rec(PRS_REC_NOTE)
        .rec(kTestRecord, "abc")
        .object(6)
        .rec(PRS_REC_PAGE_END);
    b.end();
    int rc = -1;
    PrsDoc* doc = load(b, &rc);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(rc, 0);
    // Record 20 is the one thing here that posts a code, and it does so without failing the load:
    // rc stays 0 and object 5, written after it, is still read. The refused object and the short
    // time post nothing.
    EXPECT_EQ(queuedCodes(), (std::vector<WORD>{PRS_ERR_PAGE_REC20}));
    PrsPageList* pages = PrsGetPageList(doc, 0);
    ASSERT_EQ(PrsPageCount(pages), 4);

    PrsPage* p = PrsPageNthPage(pages, 1);
    EXPECT_EQ(PrsPageGetAttr(p, PRS_ATTR_BACK_FILL), 3);
    EXPECT_EQ(PrsPageGetAttr(p, PRS_ATTR_LAYOUT), 7);
    EXPECT_EQ(PrsPageGetAttr(p, PRS_ATTR_BACK_COLOUR1), 11);
    EXPECT_EQ(PrsPageGetAttr(p, PRS_ATTR_BACK_COLOUR2), 12);
    EXPECT_EQ(PrsPageGetAttr(p, PRS_ATTR_ADVANCE), 9);
    // The header asked for background 1, placement 4, flags 0xC and word 5, all past the twelfth
    // byte. From here each of them must read as though it had not been given.
    EXPECT_EQ(PrsPageGetAttr(p, PRS_ATTR_HAS_BACKGROUND), 0);
    EXPECT_EQ(PrsPageGetAttr(p, PRS_ATTR_PLACEMENT), 0);
    EXPECT_EQ(p->buttonWord, 0);
    // Compared as a whole and not bit by bit, so any extra flag taken from the cut-off bytes would
    // fail.
    EXPECT_EQ(p->flags, PRS_PAGE_SAVED);
    // -1 is what a page without a rehearsed time reports, which keeps it apart from a time of 0.
    EXPECT_EQ(PrsPageGetTime(p), -1);

    p = PrsPageNthPage(pages, 2);
    EXPECT_EQ(p->flags, PRS_PAGE_HIDDEN | PRS_PAGE_ATTR14 | PRS_PAGE_SAVED);
    EXPECT_EQ(PrsPageGetAttr(p, PRS_ATTR_PLACEMENT), 6);
    EXPECT_EQ(p->buttonWord, 33);

    p = PrsPageNthPage(pages, 3);
    // The string built from the name stops at the first null, so a length of 79 also proves that
    // the cut name is terminated.
    EXPECT_EQ(std::string(p->name), std::string(79, 'n'));
    EXPECT_EQ(PrsPageGetTime(p), 42);
    ASSERT_NE(p->note, nullptr);
    EXPECT_STREQ(p->note, "speaker note");
    // Object 5 comes after the obsolete record, so finding it shows that reading went on at the
    // right place.
    EXPECT_EQ(objectValues(p), (std::vector<int32_t>{5}));

    p = PrsPageNthPage(pages, 4);
    EXPECT_EQ(p->note, nullptr);
    // The three-byte object was refused, and object 6 right behind it is still read: dropping an
    // object does not end its page.
    EXPECT_EQ(objectValues(p), (std::vector<int32_t>{6}));
    // Two bytes cannot hold the four-byte time, so the page keeps the value for no time.
    EXPECT_EQ(PrsPageGetTime(p), -1);
}

TEST_F(PresentationTest, SecondBaseMasterReplacesTheFirst) {
    PresentationBuilder b;
    b.summary()
        .page(Page("Base A", {1}), PRS_REC_BASE_MASTER)
        .page(Page("Base B", {2}), PRS_REC_BASE_MASTER)
        .page(Page("Page", {}, "Base B"))
        .end();
    int rc = -1;
    PrsDoc* doc = load(b, &rc);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(rc, 0);
    // List 2 holds a single base master. The second one in the file takes the place of the first
    // and is not added behind it.
    EXPECT_EQ(pageNames(PrsGetPageList(doc, 2)), (std::vector<std::string>{"Base B"}));
    // A master named by a page is found in list 2 as well.
    PrsPage* page = PrsPageNthPage(PrsGetPageList(doc, 0), 1);
    // The file has no ordinary master, so the name "Base B" can only have been matched in list 2.
    EXPECT_EQ(PrsPageGetMaster(page), PrsPageNthPage(PrsGetPageList(doc, 2), 1));
}

// One call of the caller's procedure. Version and flags are copied out of the context so that they
// can be checked after the read has ended.
struct ReaderCall {
    WORD type;
    DWORD version;
    DWORD flags;
};
// Filled by recordingReader. It is global because the procedure is a plain function with no place
// for test data, so a test must clear it before the read whose calls it counts.
std::vector<ReaderCall> g_readerCalls;

// Stands in for a caller's record procedure and shows its three outcomes. Type 94 is read here and
// reported as handled, type 103 returns 4242 as an error, and any other type returns 0 with
// handled left alone, so the reader has to pass the record itself.
int recordingReader(PrsReaderCtx* context, WORD type, DWORD* handled) {
    g_readerCalls.push_back({type, context->version, context->flags});
    if (type == 94) {
        // Handled: the reader reads it itself.
        WORD length = 0;
        BYTE* data = nullptr;
        // Consuming the record is part of handling it: the next record read must be the one after
        // it.
        IOReadRec(context->stream, &length, &data);
        *handled = 1;
    }
    return type == 103 ? 4242 : 0;
}

TEST_F(PresentationTest, RecordsTheReaderDoesNotKnowGoToTheCallersProcedure) {
    PresentationBuilder b;
    b.summary().rec(94, "show options").rec(555, "unknown").page(Page("P")).end();
    std::string file = b.write(path("r.prs"));
    g_readerCalls.clear();
    // Opened directly instead of through load, since the record procedure has to be passed in. The
    // document is then added to m_docs by hand.
    PrsDoc* doc = PrsOpenFile(file.c_str(), recordingReader, nullptr);
    ASSERT_NE(doc, nullptr);
    m_docs.push_back(doc);
    // Exactly two calls: the summary and the page records are known to the reader and must not
    // reach the procedure.
    ASSERT_EQ(g_readerCalls.size(), 2u);
    EXPECT_EQ(g_readerCalls[0].type, 94);
    EXPECT_EQ(g_readerCalls[0].version, IO_VERSION_10_4);
    // The same value that PrsReaderFlagsFor gives for this version with a second argument of 0.
    EXPECT_EQ(g_readerCalls[0].flags, 0x106Fu);
    EXPECT_EQ(g_readerCalls[1].type, 555);
    // The page stands after both records, so it proves that the handled one and the unhandled one
    // were each passed exactly once.
    EXPECT_EQ(pageNames(PrsGetPageList(doc, 0)), (std::vector<std::string>{"P"}));

    // Without a procedure an unknown record is passed silently.
    int rc = -1;
    PresentationBuilder quiet;
    quiet.summary().rec(555, "unknown").page(Page("Q")).end();
    doc = load(quiet, &rc, nullptr, "quiet.prs");
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(queuedCodes().empty());

    // A procedure's code ends the read like any reader error.
    PresentationBuilder failing;
    failing.summary().rec(103, "x").page(Page("Never")).end();
    file = failing.write(path("f.prs"));
    // The procedure returns 4242 for record 103, before the page is reached. The call still gives
    // back a document, holding one page that is not the file's.
    doc = PrsOpenFile(file.c_str(), recordingReader, nullptr);
    ASSERT_NE(doc, nullptr);
    m_docs.push_back(doc);
    EXPECT_EQ(pageNames(PrsGetPageList(doc, 0)).size(), 1u);
    EXPECT_STRNE(PrsPageNthPage(PrsGetPageList(doc, 0), 1)->name, "Never");
}

TEST_F(PresentationTest, ReaderFlagsByVersion) {
    // All versions share the low bits 0xF. Version 10 adds 0x1060, 8.0 adds 0x100, and a second
    // argument of 1 adds 0x2000 on top: 0x106F becomes 0x306F.
    EXPECT_EQ(PrsReaderFlagsFor(IO_VERSION_10_4, 0), 0x106Fu);
    EXPECT_EQ(PrsReaderFlagsFor(IO_VERSION_10, 0), 0x106Fu);
    EXPECT_EQ(PrsReaderFlagsFor(IO_VERSION_9_4, 0), 0xFu);
    EXPECT_EQ(PrsReaderFlagsFor(IO_VERSION_8_0, 0), 0x10Fu);
    EXPECT_EQ(PrsReaderFlagsFor(IO_VERSION_10_4, 1), 0x306Fu);
}

TEST_F(PresentationTest, SideListModeFillsListThreeAndLeavesTheOthers) {
    PresentationBuilder b;
    b.summary().page(Page("Side")).end();
    std::string file = b.write(path("side.prs"));
    DocFile* docFile = nullptr;
    // The file is opened and handed to the presentation step by step, because PrsLoad needs the
    // stream and takes the mode as an argument.
    ASSERT_EQ(DocOpen(file.c_str(), TRUE, &docFile), 0);
    PrsCreateBlock block{};
    block.doc = docFile;
    PrsDoc* doc = create(&block);
    ASSERT_NE(doc, nullptr);
    PrsSummary summary{};
    // The fifth argument, 1, selects side-list mode: the file's pages go to list 3 in place of
    // list 0.
    EXPECT_EQ(PrsLoad(doc, DocGetStream(docFile), file.c_str(), &summary, 1, nullptr, nullptr), 0);
    EXPECT_EQ(pageNames(PrsGetPageList(doc, 3)), (std::vector<std::string>{"Side"}));
    EXPECT_EQ(PrsPageGetListIndex(PrsPageNthPage(PrsGetPageList(doc, 3), 1)), PRS_LIST_SIDE);
    // List 0 still has the one page it was created with; in the ordinary mode the file's page
    // would have replaced it.
    EXPECT_EQ(PrsPageCount(PrsGetPageList(doc, 0)), 1);
}

// Damaged files. Each must end in the reader's code, leave lists 0 and 1
// with one empty page each (nothing of the file), and crash nothing; damage
// the reader can pass over leaves the file's page.
TEST_F(PresentationTest, DamagedFilesEndInTheReadersCode) {
    // Adds a good page ahead of the damage, so that there is something to throw away when the read
    // fails. It returns the builder, so the damaging records can be chained on.
    auto page = [](PresentationBuilder& b) -> PresentationBuilder& {
        return b.page(Page("Read first", {1}));
    };
    // A file with the load's expected return value and the full expected queue. The two are kept
    // apart because a code can be queued while the load returns 0.
    struct Case {
        const char* what;
        PresentationBuilder file;
        int result;
        std::vector<WORD> queued;
    };
    std::vector<Case> cases;
    {
        PresentationBuilder b;
        page(b.summary()).rec(IO_TYPE_NONE);
        cases.push_back(
            {"a stray 0xFF00 header at the end", b, PRS_ERR_DAMAGED, {PRS_ERR_DAMAGED}});
    }
    {
        PresentationBuilder b;
        // No end marker is written. The good page alone does not make the file acceptable.
        page(b.summary());
        cases.push_back({"file ends without a marker", b, PRS_ERR_DAMAGED, {PRS_ERR_DAMAGED}});
    }
    {
        PresentationBuilder b;
        page(b.summary()).rec(PRS_REC_PAGE, PageHeader{}.bytes()).shortData(kTestRecord, 400, "x");
        // The page's damage is caught by the page reader (9438); the run
        // then finds the file ended and the whole read fails.
        cases.push_back({"object cut short", b, PRS_ERR_DAMAGED, {PRS_ERR_DAMAGED}});
    }
    {
        PresentationBuilder b;
        // The record claims 0x7FFFFFF0 bytes, 16 short of 2 GiB, and four follow. The claimed
        // length has to be measured against the file before it is relied on.
        page(b.summary()).shortData(PRS_REC_ATTACH, 0x7FFFFFF0, "tiny");
        cases.push_back(
            {"attach block longer than the file", b, PRS_ERR_DAMAGED, {PRS_ERR_DAMAGED}});
    }
    {
        PresentationBuilder b;
        page(b.summary())
            .rec(PRS_REC_PAGE, PageHeader{}.bytes())
            .shortData(PRS_REC_NOTE, 5000, "short");
        cases.push_back({"note longer than its record", b, PRS_ERR_DAMAGED, {PRS_ERR_DAMAGED}});
    }
    {
        PresentationBuilder b;
        // The summary claims 611 bytes and has three. It comes first in the file, so this read
        // fails before any page.
        b.shortData(PRS_REC_SUMMARY, 611, "cut");
        cases.push_back({"summary cut short", b, PRS_ERR_DAMAGED, {PRS_ERR_DAMAGED}});
    }
    {
        // Shorter than its index: no name, passed like an empty one.
        PresentationBuilder b;
        // The index takes two bytes and the record has one. This is the one case in the table that
        // loads with 0 and an empty queue, and its page must survive.
        page(b.summary().rec(PRS_REC_NAME, "\x01")).end();
        cases.push_back({"name record of 1 byte", b, 0, {}});
    }
    {
        PresentationBuilder b;
        // The bytes FF FF give the index 65535. Unlike the one-byte record, this one is complete,
        // and its impossible index fails the read.
        page(b.summary().rec(PRS_REC_NAME, std::string("\xFF\xFF", 2) + "Far")).end();
        cases.push_back({"name index no table holds", b, PRS_ERR_DAMAGED, {PRS_ERR_DAMAGED}});
    }
    {
        PresentationBuilder b;
        // The count is 1, so the only valid index is 0, as in the version-10 table above; the set
        // here carries index 1. The explicit length of 2 keeps the zero byte that a plain literal
        // would end at.
        page(b.summary()
                 .rec(PRS_REC_ATTR_SET_COUNT, std::string("\x01\x00", 2))
                 .rec(PRS_REC_ATTR_SET, std::string("\x01\x00", 2) + "fs=480"))
            .end();
        cases.push_back({"attribute set beyond the count", b, PRS_ERR_DAMAGED, {PRS_ERR_DAMAGED}});
    }
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        int rc = -1;
        // Each case gets its own file name, so no case can read what another one wrote.
        PrsDoc* doc = load(c.file, &rc, nullptr, "damaged" + std::to_string(i) + ".prs");
        ASSERT_NE(doc, nullptr);
        EXPECT_EQ(rc, c.result);
        // The whole queue is compared: the code must be there once, with no second code from a
        // deeper level beside it.
        EXPECT_EQ(queuedCodes(), c.queued);
        if (rc == 0) {
            EXPECT_EQ(pageNames(PrsGetPageList(doc, 0)), (std::vector<std::string>{"Read first"}));
        } else {
            expectNothingOfTheFileLeft(doc, "Read first");
        }
        // The queue outlives the document, so it is emptied here to keep one case's code out of
        // the next.
        ErrClearQueue();
    }
}

TEST_F(PresentationTest, DamagedPageIsDroppedAndTheRunGoesOn) {
    // A page whose object claims more than its record holds, followed by a
    // good page: only the damaged page is lost.
    PresentationBuilder b;
    b.summary()
        .page(Page("Good one", {1}))
        .rec(PRS_REC_PAGE, PageHeader{}.bytes())
        .rec(PRS_REC_PAGE_NAME, "Bad")
        .rec(kTestRecord, std::string(2, '\0'))
        .page(Page("Good two", {2}))
        .end();
    int rc = -1;
    PrsDoc* doc = load(b, &rc);
    ASSERT_NE(doc, nullptr);
    // "Bad" is expected in the list. Its two-byte object is refused while the page itself is kept,
    // and the next page record closes it although no end record was written.
    EXPECT_EQ(rc, 0);
    // The refused object is simply not there.
    EXPECT_EQ(pageNames(PrsGetPageList(doc, 0)),
              (std::vector<std::string>{"Good one", "Bad", "Good two"}));
}

// A piece chain that cannot be gathered breaks only its page: the file's
// later pages are read and the load succeeds, showing the page's code.
TEST_F(PresentationTest, BrokenChainCostsOnlyItsPage) {
    // A full piece. A record marked as continued must fill its piece, and only the last one of a
    // chain may be shorter; the chains below break this with pieces of 10, 3 and 2 bytes.
    std::string piece(IO_PIECE_SIZE, '\x11');
    struct Case {
        const char* what;
        // The records of one chain in file order. All but the last carry IO_REC_CONTINUED, which
        // tells the reader that more follows.
        std::vector<std::pair<WORD, std::string>> chain;
    };
    std::vector<Case> cases = {
        {"first piece short",
         {{kTestRecord | IO_REC_CONTINUED, std::string(10, '\0')}, {kTestRecord, "abcd"}}},
        {"middle piece short",
         {{kTestRecord | IO_REC_CONTINUED, piece},
          {kTestRecord | IO_REC_CONTINUED, "abc"},
          {kTestRecord, "abcd"}}},
        {"page name chained and broken",
         {{PRS_REC_PAGE_NAME | IO_REC_CONTINUED, "Ba"}, {PRS_REC_PAGE_NAME, "d"}}},
    };
    {
        Case big{"past the shared buffer", {}};
        // Seventeen full pieces and a last one of a single byte. Each piece is well formed, so
        // only the total length can break this chain.
        for (int i = 0; i < 17; ++i)
            big.chain.push_back({WORD(kTestRecord | IO_REC_CONTINUED), piece});
        big.chain.push_back({kTestRecord, "x"});
        cases.push_back(big);
    }
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        PresentationBuilder b;
        // The broken chain goes into the middle page, with a good page on each side: the first
        // must be kept and the last must still be found.
        b.summary().page(Page("Good one", {1})).rec(PRS_REC_PAGE, PageHeader{}.bytes());
        for (const auto& [type, data] : cases[i].chain)
            b.rec(type, data);
        // Object 5 and the end record belong to the broken page. They must be passed over with it
        // and not end up in "Good two".
        b.object(5).rec(PRS_REC_PAGE_END).page(Page("Good two", {2})).end();
        // Reset for each case, so that boxes shown for an earlier chain are not counted for this
        // one.
        shownBoxes() = 0;
        int rc = -1;
        PrsDoc* doc = load(b, &rc, nullptr, "chain" + std::to_string(i) + ".prs");
        expectOnlyTheDamagedPageLost(doc, rc);
        ErrClearQueue();
    }
}

// A record that breaks the stream inside a page costs the page: the page
// reader takes the damage itself, returns no page and 0, and leaves its own
// code alone on the queue for the run to show.
TEST_F(PresentationTest, PageThatBreaksTheStreamGivesItsOwnCode) {
    // Carries no expected result, since both files must end the same way: return value 0, no page,
    // and one code on the queue.
    struct Case {
        const char* what;
        PresentationBuilder file;
    };
    std::vector<Case> cases;
    {
        PresentationBuilder b;
        b.rec(PRS_REC_PAGE, PageHeader{}.bytes())
            .rec(PRS_REC_PAGE_NAME, "Bad")
            .object(1)
            .rec(kTestRecord | IO_REC_CONTINUED, std::string(10, '\0'))
            .rec(kTestRecord, std::string(4, '\0'))
            .rec(PRS_REC_PAGE_END)
            .end();
        cases.push_back({"a chained object whose first piece is short", b});
    }
    {
        PresentationBuilder b;
        b.rec(PRS_REC_PAGE, PageHeader{}.bytes()).object(1).shortData(kTestRecord, 400, "x");
        cases.push_back({"an object cut by the end of the file", b});
    }
    // One document serves all the cases, as no page is expected to come back from any of them.
    PrsDoc* doc = create();
    ASSERT_NE(doc, nullptr);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        std::string file = cases[i].file.write(path("page" + std::to_string(i) + ".prs"));
        ASSERT_FALSE(file.empty());
        IOStream* s = nullptr;
        // The stream is opened without the presentation loader, so that PrsReadPage can be called
        // alone and its own return value seen before a run turns it into a message.
        ASSERT_EQ(IOOpen(file.c_str(), IO_READ | IO_RECORD_FILE, &s), 0);
        IOSetVersion(s, IO_VERSION_10_4);
        // A pointer that is not null, so that the nullptr expected below can only come from the
        // page reader storing it.
        PrsPage* page = reinterpret_cast<PrsPage*>(1);
        int rc = -1;
        // An error on the stream leaves the lambda by a jump. Had the page reader let it through,
        // rc would still be -1 afterwards; 0 proves that it caught the damage itself.
        IOCatchErrJump(s, [&] {
            IOBeginRead(s);
            WORD type = 0;
            // Stops once the page record's type is known but before skipping it, so PrsReadPage
            // starts on that record. The loop relies on the file holding one.
            for (IOGetRecType(s, &type); type != PRS_REC_PAGE; IOGetRecType(s, &type))
                IOSkipRec(s);
            ErrPost(0, PRS_ERR_MEMORY); // the queue before the page is emptied
            rc = PrsReadPage(doc, PRS_LIST_PAGES, s, 0xF, &page);
            return 0;
        });
        IOClose(s, TRUE);
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(page, nullptr);
        // PRS_ERR_MEMORY, posted just before the call, is gone, and only the page's code is left.
        EXPECT_EQ(queuedCodes(), (std::vector<WORD>{PRS_ERR_DAMAGED_PAGE}));
        ErrClearQueue();
    }
}

TEST_F(PresentationTest, ReadFlagEnvironmentKeepsWhatWasRead) {
    PresentationBuilder b;
    // Without an end marker this is the same damage as in the table above, where the page was
    // lost. The variable is the only difference.
    b.summary().page(Page("Kept", {3}));
    setenv("PGTREADFLAG", "1", 1);
    int rc = -1;
    PrsDoc* doc = load(b, &rc);
    // Unset before the first ASSERT, which would leave the test early and let the variable change
    // the reads of later tests.
    unsetenv("PGTREADFLAG");
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(rc, 0);
    // The damage is still reported on the queue, although the load returns 0 and keeps the page.
    EXPECT_EQ(queuedCodes(), (std::vector<WORD>{PRS_ERR_DAMAGED}));
    EXPECT_EQ(pageNames(PrsGetPageList(doc, 0)), (std::vector<std::string>{"Kept"}));

    setenv("PGTREADFLAG", "", 1);
    EXPECT_EQ(PrsReadFlagSet(), 0);
    unsetenv("PGTREADFLAG");
    EXPECT_EQ(PrsReadFlagSet(), 0);
}

TEST_F(PresentationTest, SummaryWithoutPrintableRectangleKeepsTheGeometry) {
    PrsDoc* fresh = create();
    ASSERT_NE(fresh, nullptr);
    // The rectangle of a document that has read no file is the measure. It is copied so that it
    // can be compared with the loaded one.
    GRRect created = fresh->geometry.print.pageRect;
    int rc = -1;
    PrsDoc* doc = load(PresentationBuilder::minimal(), &rc);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(rc, 0);
    GRRect read = doc->geometry.print.pageRect;
    EXPECT_EQ(std::memcmp(&created, &read, sizeof read), 0);
}

} // namespace

namespace {

using namespace prstest;

// The fuzz target's seeds are the builder's files: each must read cleanly
// here. With PGT_WRITE_SEEDS set to a directory they are written there too
// (that is how testdata/reader_seeds was made).
TEST_F(PresentationTest, FuzzSeedsReadCleanly) {
    // The name serves as trace text, as the name of the file loaded here and as the name of the
    // written seed.
    std::vector<std::pair<std::string, PresentationBuilder>> seeds;
    seeds.push_back({"minimal", PresentationBuilder::minimal({1, 2})});
    {
        PresentationBuilder b;
        b.rec(PRS_REC_VERSION_EXTRA, std::string(8, '\0'))
            .rec(PRS_REC_START)
            .summary()
            .rec(PRS_REC_OPTIONS, std::string(20, '\x01'))
            .rec(PRS_REC_ATTACH, "block")
            .page(Page("Defaults", {3}), PRS_REC_DEFAULTS_PAGE)
            .page(Page("Backgrounds", {4, 5}), PRS_REC_BACKGROUND_PAGE)
            .page(Page("Base", {6}), PRS_REC_BASE_MASTER)
            .page(Page("Master", {7}), PRS_REC_MASTER)
            .page(Page("One", {8}, "Master", header([](PageHeader& h) { h.background = 1; })))
            .end();
        seeds.push_back({"record_table", b});
    }
    {
        PresentationBuilder b;
        Page p("Notes", {9});
        p.note = "a note";
        // The last page has a 12-byte header and neither a name nor an end record before the end
        // marker; even so the file must load with 0.
        b.summary().page(p).rec(PRS_REC_PAGE, PageHeader().bytes().substr(0, 12)).end();
        seeds.push_back({"page_records", b});
    }
    seeds.push_back({"old_8_0", smallDeck(IO_VERSION_8_0)});
    seeds.push_back({"old_9_1", smallDeck(IO_VERSION_9_1)});
    seeds.push_back({"old_9_4", smallDeck(IO_VERSION_9_4)});
    // Null when the variable is not set, in which case the seeds are only read and nothing is
    // written.
    const char* dir = std::getenv("PGT_WRITE_SEEDS");
    for (auto& [name, builder] : seeds) {
        SCOPED_TRACE(name);
        int rc = -1;
        PrsDoc* doc = load(builder, &rc, nullptr, name + ".prs");
        ASSERT_NE(doc, nullptr);
        EXPECT_EQ(rc, 0);
        if (dir) {
            std::string bytes = builder.bytes(path(name + ".seed"));
            // Binary mode keeps the bytes as they are. The directory has to exist already, since
            // opening a stream does not create one.
            std::ofstream out(std::string(dir) + "/" + name + ".prs", std::ios::binary);
            out << bytes;
        }
    }
}

} // namespace

namespace {

using namespace prstest;

TEST_F(PresentationTest, InsertFromFileAddsMastersAndKeepsThePages) {
    int rc = -1;
    PrsDoc* doc = load(PresentationBuilder::minimal({1}), &rc);
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(rc, 0);
    PresentationBuilder other;
    // One master and one ordinary page, so the test can tell what an insertion takes and what it
    // leaves.
    other.summary()
        .page(Page("Imported", {70}), PRS_REC_MASTER)
        .page(Page("Not taken", {71}))
        .end();
    std::string file = other.write(path("other.prs"));
    EXPECT_EQ(PrsInsertFromFile(doc, file.c_str(), nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(pageNames(PrsGetPageList(doc, 0)), (std::vector<std::string>{"First"}));
    std::vector<std::string> masters = pageNames(PrsGetPageList(doc, 1));
    // Two masters: the empty page that list 1 had from the start, with the imported one behind it.
    // Insertion adds and does not replace, unlike a load. The list is kept as the state to compare
    // with after the failed insertion.
    ASSERT_EQ(masters.size(), 2u);
    EXPECT_EQ(masters.back(), "Imported");

    // A damaged file puts the master list back as it was.
    PresentationBuilder damaged;
    // "Half" is complete and comes before the damage, so it has been read by the time the attach
    // block fails and must be taken out again.
    damaged.summary().page(Page("Half", {72}), PRS_REC_MASTER).shortData(PRS_REC_ATTACH, 9999, "x");
    file = damaged.write(path("damaged.prs"));
    EXPECT_EQ(PrsInsertFromFile(doc, file.c_str(), nullptr, nullptr, nullptr), PRS_ERR_DAMAGED);
    EXPECT_EQ(pageNames(PrsGetPageList(doc, 1)), masters);
    EXPECT_EQ(pageNames(PrsGetPageList(doc, 0)), (std::vector<std::string>{"First"}));
    // For a file that does not exist only a nonzero result is required, not a particular code.
    EXPECT_NE(PrsInsertFromFile(doc, path("missing.prs").c_str(), nullptr, nullptr, nullptr), 0);
}

} // namespace
