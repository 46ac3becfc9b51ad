// Presentations written back: what was read comes back equal, a second
// write gives the same bytes, the records stand in the reader's order, and
// a save that fails half-way leaves the old file as it was.
#include "presentation/page_extra.h"
#include "presentation/page_writer.h"
#include "presentation/presentation_test_support.h"
#include "presentation/presentation_writer.h"

#include "objects/classes/pictures/picture_object.h"
#include "objects/core/object_api.h"
#include "objects/core/property_lists.h"
#include "text/engine/attribute_text_form.h"
#include "text/engine/engine_environment.h"
#include "text/engine/rich_text.h"
#include "text/objects/text_objects.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

namespace prstest {
namespace {

// Reads in binary, so no byte is translated. A file that cannot be opened gives an empty string.
std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The record types of a file in order, through the record stream.
std::vector<WORD> recordTypes(const std::string& path) {
    // The end record is kept in the list and ends it, so records written after it do not show up.
    // A file without one is read until the stream reports no further type.
    std::vector<WORD> types;
    IOStream* s = nullptr;
    if (IOOpen(path.c_str(), IO_READ | IO_RECORD_FILE, &s) != 0)
        return types;
    IOCatchErrJump(s, [&] {
        IOBeginRead(s);
        for (;;) {
            WORD type = 0;
            IOGetRecType(s, &type);
            if (type == IO_TYPE_NONE)
                break;
            types.push_back(type);
            if (type == PRS_REC_END)
                break;
            // Only the type has been taken so far; the record's data must be passed over before
            // the next type can be read.
            IOSkipRec(s);
        }
        IOEndRead(s);
        return 0;
    });
    IOClose(s, TRUE);
    return types;
}

// What a page holds that the file must keep. The background object is
// named by its value in the background page.
struct PageShape {
    // Objects and the background are held as test values, not pointers, because each loaded
    // document has objects of its own.
    std::string name;
    std::vector<int32_t> objects;
    std::string note;
    int16_t advance;
    int32_t colour1, colour2, fill;
    int16_t layout;
    WORD placement, flags, word;
    int32_t rehearsed;
    int32_t background;
    // Compares every member, so a field added to the struct is checked without further code.
    // shapeOf fills the members by position and must be extended in the same order.
    bool operator==(const PageShape&) const = default;
};

// The flags are masked to the two bits compared here, so marks that exist only in memory do not
// upset the comparison. A page without a background object gets -1, and a missing note counts as
// an empty one.
std::vector<PageShape> shapeOf(const PrsPageList* list) {
    std::vector<PageShape> out;
    for (int i = 1; PrsPage* p = PrsPageNthPage(const_cast<PrsPageList*>(list), i); ++i)
        out.push_back({p->name, objectValues(p), p->note ? p->note : "", p->advance, p->backColour1,
                       p->backColour2, p->backFill, p->layout, p->placement,
                       WORD(p->flags & (PRS_PAGE_HIDDEN | PRS_PAGE_ATTR14)), p->buttonWord,
                       p->rehearsedTime, p->background ? testValue(p->background) : -1});
    return out;
}

// The colour library as the file keeps it: the stored colour words, then
// the palette names.
std::pair<std::vector<DWORD>, std::vector<std::string>> coloursOf(const PrsDoc* doc) {
    const ClrLib* lib = doc->colours;
    std::vector<std::string> names;
    // strnlen stops at the field size, so a name that fills its field without a terminator is
    // still read correctly.
    for (const auto& name : lib->paletteNames)
        names.emplace_back(name, strnlen(name, CLR_NAME_SIZE));
    return {std::vector<DWORD>(lib->stored, lib->stored + CLR_COLOUR_COUNT), names};
}

// Every record of a file with its data, read whole.
std::vector<std::pair<WORD, std::string>> records(const std::string& path) {
    // Works like recordTypes but keeps each record's data, zero bytes included, because the string
    // is built from the length and not from a terminator.
    std::vector<std::pair<WORD, std::string>> out;
    IOStream* s = nullptr;
    if (IOOpen(path.c_str(), IO_READ | IO_RECORD_FILE, &s) != 0)
        return out;
    IOCatchErrJump(s, [&] {
        IOBeginRead(s);
        WORD type = 0;
        for (IOGetRecType(s, &type); type != IO_TYPE_NONE; IOGetRecType(s, &type)) {
            WORD length = 0;
            BYTE* data = nullptr;
            IOReadRec(s, &length, &data);
            out.emplace_back(type, std::string(reinterpret_cast<char*>(data), length));
            if (type == PRS_REC_END)
                break;
        }
        IOEndRead(s);
        return 0;
    });
    IOClose(s, TRUE);
    return out;
}

// The style sheet of a text block as the text engine writes it.
std::string styleSheetOf(GRObject* o) {
    TEText* text = TBGetEngine(o);
    // One byte more than the sheet's length leaves room for a terminator; the second resize cuts
    // the string to the length the engine reports.
    std::string sheet(TEGetStyleSheetLength(text) + 1, '\0');
    sheet.resize(TEGetStyleSheetMb(text, sheet.data(), uint32_t(sheet.size())));
    return sheet;
}

// Starts at the back object and follows prev, so with several text blocks the one nearest the back
// is returned; a page without any gives null.
GRObject* firstTextBlock(PrsPage* page) {
    for (GRObject* o = GRBackObject(page->objects); o; o = o->prev)
        if (o->classId == GR_CLASS_TEXTBLOCK)
            return o;
    return nullptr;
}

class PresentationWriter : public PresentationTest {
protected:
    // One master named Plain and two pages that use it. The second page has an advance of 12 and a
    // single object, so the two pages differ in what the tests compare. There is no defaults page,
    // which the record order test relies on.
    PresentationBuilder deck() {
        PresentationBuilder b;
        Page first("Opening", {1, 2, 3}, "Plain");
        first.note = "remember the intro";
        Page second("Results", {40}, "Plain", header([](PageHeader& h) { h.advance = 12; }));
        b.summary()
            .page(Page("Plain", {900}), PRS_REC_MASTER)
            .page(first)
            .page(second)
            .end();
        return b;
    }
};

// Saves and loads in a chain: the original gives the first file, its reading the second, and the
// reading of that the third. The contents are compared with the original each time, the bytes only
// between the second and third files.
TEST_F(PresentationWriter, WrittenFileReadsBackEqualAndRewritesTheSameBytes) {
    int rc = -1;
    PrsDoc* original = load(deck(), &rc);
    ASSERT_NE(original, nullptr);
    ASSERT_EQ(rc, 0);
    // The extra text is not part of PageShape, so it is compared separately after the reload.
    ASSERT_EQ(PrsPageExtraSetText(PrsPageNthPage(original->lists[0], 2), "extra words"), 0);
    // Colours, page attributes and a background object away from their
    // defaults.
    ASSERT_EQ(ClrSetColor(original->colours, 40, 0x123456), 0);
    ASSERT_EQ(ClrSetColor(original->colours, 200, 0x0A0B0C), 0);
    ClrRecompute(original->colours); // role colours that take palette colours follow
    PrsPage* results = PrsPageNthPage(original->lists[0], 2);
    PrsPageSetAttr(results, PRS_ATTR_BACK_COLOUR1, 41);
    PrsPageSetAttr(results, PRS_ATTR_BACK_COLOUR2, 42);
    PrsPageSetAttr(results, PRS_ATTR_BACK_FILL, 18);
    PrsPageSetAttr(results, PRS_ATTR_LAYOUT, 7);
    PrsPageSetAttr(results, PRS_ATTR_PLACEMENT, 3);
    PrsPageSetAttr(results, PRS_ATTR_HIDDEN, 1);
    PrsPageSetAttr(results, PRS_ATTR_FLAG8, 1);
    results->buttonWord = 0x1234;
    results->rehearsedTime = 95;
    PrsPage* backs = original->backgroundPage;
    ASSERT_NE(backs, nullptr);
    // Two objects are made and the second is chosen, so a reader that simply took the first
    // background object would be noticed.
    for (int32_t v : {70, 71}) {
        GRObject* o = GRNewObject(backs->objects, kTestClass);
        ASSERT_NE(o, nullptr);
        static_cast<TestObjectData*>(o->instance)->value = v;
    }
    GRObject* chosen = nullptr;
    for (GRObject* o = GRBackObject(backs->objects); o; o = o->prev)
        if (o->classId == kTestClass && testValue(o) == 71)
            chosen = o;
    ASSERT_NE(chosen, nullptr);
    PrsPageSetBackground(results, chosen);

    // Uses EXPECT because the lambda returns a value and gtest's ASSERT needs a void function;
    // callers check the pointer.
    auto reread = [&](const std::string& file) -> PrsDoc* {
        int result = -1;
        PrsDoc* p = loadFile(file, &result);
        EXPECT_EQ(result, 0);
        return p;
    };
    // The builder's file carries no page geometry; the writer's does, so a
    // file written by the writer is the one that must come back the same.
    std::string first = path("first.prs"), second = path("second.prs"), third = path("third.prs");
    // Mode 0 with value 0 is the plain save: no saved hook, and the container is made without the
    // mode 2 switch.
    ASSERT_EQ(PrsSaveToFile(original, first.c_str(), 0, 0), 0);
    PrsDoc* one = reread(first);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(shapeOf(one->lists[0]), shapeOf(original->lists[0]));
    EXPECT_EQ(shapeOf(one->lists[1]), shapeOf(original->lists[1]));
    EXPECT_EQ(coloursOf(one), coloursOf(original));
    EXPECT_EQ(objectValues(one->backgroundPage), objectValues(original->backgroundPage));
    EXPECT_STREQ(PrsPageExtraGetText(PrsPageNthPage(one->lists[0], 2)), "extra words");
    EXPECT_STREQ(PrsPageNthPage(one->lists[0], 1)->masterName, "Plain");

    ASSERT_EQ(PrsSaveToFile(one, second.c_str(), 0, 0), 0);
    PrsDoc* two = reread(second);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(shapeOf(two->lists[0]), shapeOf(original->lists[0]));
    EXPECT_EQ(coloursOf(two), coloursOf(original));
    ASSERT_EQ(PrsSaveToFile(two, third.c_str(), 0, 0), 0);
    EXPECT_EQ(fileBytes(second), fileBytes(third)) << "writing what was read gives the same bytes";
}

TEST_F(PresentationWriter, RecordsStandInTheReadersOrder) {
    int rc = -1;
    PrsDoc* doc = load(deck(), &rc);
    ASSERT_NE(doc, nullptr);
    std::string out = path("order.prs");
    ASSERT_EQ(PrsSaveToFile(doc, out.c_str(), 0, 0), 0);
    std::vector<WORD> types = recordTypes(out);
    // Guards the fixed indexes and back() below against a short or empty list.
    ASSERT_GE(types.size(), 8u);
    EXPECT_EQ(types[0], IO_TYPE_FILE_HEADER);
    EXPECT_EQ(types[1], 39);
    // A type that is missing gives the list's size, one past the last index, so it sorts after
    // every type that is present.
    auto at = [&](WORD t) {
        return std::find(types.begin(), types.end(), t) - types.begin();
    };
    EXPECT_LT(at(19), at(2));
    // This also proves that record 2 exists: without it at(2) + 1 would be larger than any index
    // that at can return.
    EXPECT_EQ(at(100), at(2) + 1);
    EXPECT_EQ(at(110), at(100) + 1);
    EXPECT_LT(at(PRS_REC_MASTER), at(PRS_REC_PAGE)) << "masters before pages";
    // The last type is the end record only if reading got that far instead of running out of
    // records earlier.
    EXPECT_EQ(types.back(), PRS_REC_END);
    EXPECT_EQ(std::count(types.begin(), types.end(), PRS_REC_PAGE), 2);
    EXPECT_EQ(std::count(types.begin(), types.end(), PRS_REC_DEFAULTS_PAGE), 0)
        << "a defaults page never read from a file is not written";
}

TEST_F(PresentationWriter, PageHeaderBytesAndExtraRecords) {
    int rc = -1;
    PrsDoc* doc = load(deck(), &rc);
    PrsPage* page = PrsPageNthPage(doc->lists[0], 2);
    ASSERT_NE(page, nullptr);
    // PRS_PAGE_SAVED is set on purpose: it is a mark in memory, and the expected header holds the
    // hidden flag alone.
    page->flags |= PRS_PAGE_HIDDEN | PRS_PAGE_SAVED;
    page->buttonWord = 0x1234;
    PrsPageHeader header;
    PrsPageHeaderOf(page, &header);
    BYTE bytes[PRS_PAGE_HEADER_SIZE];
    PrsPageHeaderToBytes(&header, bytes);
    PageHeader expected = prstest::header([](PageHeader& h) {
        h.advance = 12;
        h.flags = PRS_PAGE_HIDDEN;
        h.word = 0x1234;
    });
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), sizeof bytes), expected.bytes())
        << "only the hidden and 0x8 flags are stored";

    // A page with a text and no values: record 109, then 107 with both flags 0.
    ASSERT_EQ(PrsPageExtraSetText(page, "hello"), 0);
    // The file gets no file header, so its bytes begin directly with the first extra record.
    std::string out = path("extra.bin");
    IOStream* s = nullptr;
    ASSERT_EQ(IOOpen(out.c_str(), IO_CREATE | IO_RECORD_FILE | IO_READWRITE, &s), 0);
    ASSERT_EQ(PrsPageExtraWrite(s, page), 0);
    IOClose(s, FALSE);
    std::string written = fileBytes(out);
    std::string want;
    // Each record here is a type word, a length word and the data, low byte first. The length 6
    // counts the five letters of hello and its terminator.
    le16(want, 109);
    le16(want, 6);
    want += std::string("hello\0", 6);
    le16(want, 107);
    le16(want, 4);
    want += std::string(4, '\0');
    EXPECT_EQ(written, want);
    // A value that the page does not take is refused with this code instead of being stored.
    EXPECT_EQ(PrsPageExtraSetValue(page, 5, 3), 9479);
}

TEST_F(PresentationWriter, ExtraRecordsOfAWrongLengthEndThePageReadAndEmptyTextIsNone) {
    int rc = -1;
    {
        // A text record without data must load without error and leave the page with no text at
        // all, not an empty one.
        PresentationBuilder empty;
        empty.summary().rec(PRS_REC_PAGE, PageHeader().bytes()).rec(109, "").rec(PRS_REC_PAGE_END).end();
        PrsDoc* doc = load(empty, &rc, nullptr, "empty.prs");
        ASSERT_NE(doc, nullptr);
        EXPECT_EQ(rc, 0) << "an empty text record is no error";
        EXPECT_EQ(PrsPageExtraGetText(PrsPageNthPage(doc->lists[0], 1)), nullptr);
    }
    PresentationBuilder b;
    // Record 107 carries six bytes here, while the writer makes it four. The load must report an
    // error but still hand back the document.
    b.summary().rec(PRS_REC_PAGE, PageHeader().bytes()).rec(107, std::string(6, '\0'))
        .rec(PRS_REC_PAGE_END).end();
    PrsDoc* doc = load(b, &rc);
    ASSERT_NE(doc, nullptr);
    EXPECT_NE(rc, 0);
}

TEST_F(PresentationWriter, SavingToAFolderFails) {
    int rc = -1;
    PrsDoc* doc = load(deck(), &rc);
    // The result is the plain 1 that PrsSaveToFile gives for a bad target, not the code it posts
    // to the error queue.
    EXPECT_EQ(PrsSaveToFile(doc, m_dir.path().string().c_str(), 0, 0), 1);
}

// Makes a good file, then saves again under a file size limit that cannot hold it, and checks the
// error code, the old bytes and the folder.
TEST_F(PresentationWriter, AFailedWriteLeavesTheOldFileWhole) {
    int rc = -1;
    PrsDoc* doc = load(deck(), &rc);
    ASSERT_NE(doc, nullptr);
    std::string target = path("keep.prs");
    ASSERT_EQ(PrsSaveToFile(doc, target.c_str(), 0, 0), 0);
    std::string before = fileBytes(target);
    // The file must be clearly longer than the 300 bytes allowed later, or the second save would
    // succeed.
    ASSERT_GT(before.size(), 600u);
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    // The mask can only be read by setting it, so it is set to 0 and put back at once. With a mask
    // of 022 the expected mode is 0666 & ~022 = 0644.
    mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << "a saved file has the usual mode";

    // A file system that takes only a few hundred bytes: writes come back short.
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    // Writing past the limit raises SIGXFSZ, which ends the process by default; when it is
    // ignored, the write call fails instead and the writer sees it.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tight = old;
    // Only the soft limit is lowered. The hard one stays, so the process may raise the limit again
    // afterwards.
    tight.rlim_cur = 300;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
    int result = PrsSaveToFile(doc, target.c_str(), 0, 0);
    // The limit and the handler go back before the checks, because a failed check might leave the
    // test early and the limit would then hold for the whole process.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(result, 9672) << "the short write's message code";
    EXPECT_EQ(fileBytes(target), before) << "the old file is untouched";
    int files = 0;
    // rfind from position 0 can match only at the start, so this adds one for each name that
    // begins with pgt.
    for (const auto& e : std::filesystem::directory_iterator(m_dir.path()))
        files += e.path().filename().string().rfind("pgt", 0) == 0;
    EXPECT_EQ(files, 0) << "no temporary file is left behind";
}

// The text engine's shared attribute sets go out as record 29 and one
// record 30 each, before the pages whose text blocks name them by number;
// the reader numbers them again, so the blocks' styles come back.
TEST_F(PresentationWriter, SharedAttributeSetsGoOutAndComeBackWithTheTexts) {
    // Checks the sets three ways: as records in the file, as references inside the text block's
    // record, and as the style sheet of the block after a reload.
    int rc = -1;
    PrsDoc* doc = load(deck(), &rc);
    ASSERT_NE(doc, nullptr);
    PrsPage* page = PrsPageNthPage(doc->lists[0], 1);
    GRRect r{1000, 6000, 9000, 2000};
    GRObject* block = TBCreate(page->objects, &r, nullptr);
    ASSERT_NE(block, nullptr);
    // Inserted only if the block has no index in the list yet, so it is not put in twice.
    if (GRObjectIndex(block) == 0)
        GRInsertObject(page->objects, block);
    const char16_t words[] = u"Title<=<Level2>Point";
    // The length is in characters without the terminator: 42 bytes / 2 - 1 = 20.
    TBReplaceText(page->objects, block, words, sizeof words / 2 - 1);
    TBFindLevelStyles(TBOf(block));
    GRObjSendMsg(GRM_SETATTR, block, 64, 6);
    GRObjSendMsg(GRM_SETATTR, block, 310, 360);
    GRObjSendMsg(GRM_SETATTR, block, 64, 1);
    // The 560 set here is the size looked for later, first as fs=560 in the sheet and then as
    // fontSize in one of the sets.
    GRObjSendMsg(GRM_SETATTR, block, 310, 560);
    const std::string sheet = styleSheetOf(block);
    // Makes sure the size reached the sheet before saving; otherwise the later checks would have
    // nothing to find.
    ASSERT_NE(sheet.find("fs=560"), std::string::npos) << sheet;

    std::string out = path("sets.prs");
    ASSERT_EQ(PrsSaveToFile(doc, out.c_str(), 0, 0), 0);
    auto recs = records(out);
    auto at = [&](WORD type) {
        return std::find_if(recs.begin(), recs.end(), [&](auto& rec) { return rec.first == type; }) -
               recs.begin();
    };
    ASSERT_LT(size_t(at(PRS_REC_ATTR_SET_COUNT)), recs.size());
    const std::string& count = recs[size_t(at(PRS_REC_ATTR_SET_COUNT))].second;
    ASSERT_EQ(count.size(), 2u);
    // Puts the low byte first, as the writer stored it: 03 00 reads as 3. The BYTE casts keep a
    // char above 127 from turning negative.
    const WORD sets = WORD(BYTE(count[0]) | (BYTE(count[1]) << 8));
    EXPECT_GE(sets, 3) << "the default set and one per level at least";
    // The sets stand after the colour records and before the embedding information, and so before
    // the pages as well.
    EXPECT_LT(at(CLR_REC_PALETTE), at(PRS_REC_ATTR_SET_COUNT));
    EXPECT_LT(at(PRS_REC_ATTR_SET_COUNT), at(DOC_REC_EMBED_INFO));
    // The sets follow the count in number order, each text without a
    // terminator, one of them the title's size.
    bool titleSize = false;
    for (WORD n = 0; n < sets; ++n) {
        SCOPED_TRACE(n);
        // Set n must be the record n + 1 places after the count; a gap or a foreign record fails
        // the type check.
        const auto& [type, data] = recs[size_t(at(PRS_REC_ATTR_SET_COUNT)) + 1 + n];
        ASSERT_EQ(type, PRS_REC_ATTR_SET);
        ASSERT_GT(data.size(), 2u);
        EXPECT_EQ(WORD(BYTE(data[0]) | (BYTE(data[1]) << 8)), n);
        EXPECT_NE(data.back(), '\0');
        // Skips the two bytes of the set number and widens the rest byte by byte, which suits the
        // plain ASCII of attribute text.
        std::u16string text(data.begin() + 2, data.end());
        TEAttrSet set = TEAttrTextRead(text, TEColorMaps{});
        titleSize |= set.fontSize == 560;
    }
    EXPECT_TRUE(titleSize);
    // The text block's record names the sets instead of spelling them.
    auto withSheet = std::find_if(recs.begin(), recs.end(), [](auto& rec) {
        return rec.second.find("{name=") != std::string::npos;
    });
    ASSERT_NE(withSheet, recs.end());
    EXPECT_NE(withSheet->second.find(",r="), std::string::npos);
    // The size must not be spelled out in the block's record; it is held by the set that the
    // reference names.
    EXPECT_EQ(withSheet->second.find("fs="), std::string::npos);

    int loaded = -1;
    PrsDoc* back = loadFile(out, &loaded);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(loaded, 0) << ::testing::PrintToString(queuedCodes());
    GRObject* again = firstTextBlock(PrsPageNthPage(back->lists[0], 1));
    ASSERT_NE(again, nullptr);
    // Compared as text, so the sets may be numbered differently after the reload as long as the
    // styles are the same.
    EXPECT_EQ(styleSheetOf(again), sheet);
    EXPECT_FALSE(back->textEnv->numbering.reading) << "the numbering ends with the read";
    EXPECT_FALSE(doc->textEnv->numbering.writing) << "and with the write";
}


// Embedded objects (class 28) write their storages: those of the masters,
// then those of the saved pages, until one fails; a closing record says
// that some were written.
struct EmbedStandIn {
    // value tells the test which object was asked, since the same procedure serves all of them.
    int32_t value;
    WORD fails; // the error its write answers
};
// Filled by embedStandInProc in call order. It is global because a class procedure gets no test
// data, so each case must clear it first.
std::vector<int32_t> g_storagesWritten;

// A new record file for the storage pass: its file header only.
IOStream* newStorageFile(const std::string& file) {
    // The file starts with nothing but its header, so whatever follows came from the storage pass.
    // Returns null if the file cannot be opened, which callers must check.
    IOStream* s = nullptr;
    EXPECT_EQ(IOOpen(file.c_str(), IO_CREATE | IO_RECORD_FILE | IO_READWRITE, &s), 0);
    if (s) {
        IOSetVersion(s, IO_VERSION_10_4);
        EXPECT_EQ(IOWriteFileHeader(s, 1), 0);
    }
    return s;
}

// Handles the write message itself and leaves the rest to the default procedure. A fails of 0 lets
// the walk go on; another value ends it.
GRParam embedStandInProc(UINT m, GRContext* c, GRObject* o, GRParam p1, GRParam p2) {
    if (m == GRM_WRITE) {
        auto* e = static_cast<EmbedStandIn*>(o->instance);
        EXPECT_EQ(p2, 2) << "asked for its storage";
        EXPECT_NE(p1, 0);
        g_storagesWritten.push_back(e->value);
        return e->fails;
    }
    return GRDefaultProc(m, c, o, p1, p2);
}

TEST_F(PresentationWriter, EmbeddedObjectsWriteTheirStoragesMastersFirst) {
    constexpr WORD kEmbedClass = 28;
    // The stand-in replaces the real class for this test.
    const GRClassEntry real = *GRClassEntryOf(kEmbedClass);
    ASSERT_EQ(GRRegisterClass(kEmbedClass, embedStandInProc, 0, sizeof(EmbedStandIn)), 1);
    // asked lists the object values in the order they should be visited; closing says whether the
    // closing record must follow.
    struct Case {
        const char* what;
        DWORD flags;
        WORD masterFails;
        std::vector<int32_t> asked;
        int result;
        bool closing;
    };
    // PRS_WRITE_MASTERS alone also visits the pages, hence {1, 2}. In the last case the master's
    // 9672 must come back, with the page's object not asked and no closing record.
    const Case cases[] = {
        {"masters and pages", PRS_WRITE_MASTERS, 0, {1, 2}, 0, true},
        {"pages only", PRS_WRITE_PAGES, 0, {2}, 0, true},
        {"neither", PRS_WRITE_SUMMARY, 0, {}, 0, false},
        {"a failing master stops", PRS_WRITE_PAGES | PRS_WRITE_MASTERS, 9672, {1}, 9672, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PrsDoc* doc = create();
        ASSERT_NE(doc, nullptr);
        auto embed = [&](PrsPage* page, int32_t value, WORD fails) {
            GRObject* o = GRNewObject(page->objects, kEmbedClass);
            ASSERT_NE(o, nullptr);
            *static_cast<EmbedStandIn*>(o->instance) = EmbedStandIn{value, fails};
        };
        // The master's object has value 1 and the page's has 2, so the order of the recorded
        // values shows that masters come first.
        embed(PrsPageNthPage(PrsGetPageList(doc, 1), 1), 1, c.masterFails);
        embed(PrsPageNthPage(PrsGetPageList(doc, 0), 1), 2, 0);
        PrsPage* unsaved = PrsNewPage(doc, "Unsaved");
        ASSERT_EQ(PrsAppendPage(doc, 0, unsaved), 1);
        // With its saved mark cleared, this page must be passed over, so the value 3 appears in
        // none of the expected lists.
        PrsPageSetFlags(unsaved, PRS_PAGE_SAVED, 0);
        embed(unsaved, 3, 0);

        std::string file = path("storages.prs");
        IOStream* s = newStorageFile(file);
        ASSERT_NE(s, nullptr);
        g_storagesWritten.clear();
        EXPECT_EQ(PrsWriteStorages(doc, s, c.flags), c.result);
        IOClose(s, FALSE);
        EXPECT_EQ(g_storagesWritten, c.asked);
        std::vector<WORD> want{IO_TYPE_FILE_HEADER};
        if (c.closing)
            want.push_back(1); // its header word 0x4001, the long form
        EXPECT_EQ(recordTypes(file), want);
        if (c.closing) {
            const std::string bytes = fileBytes(file);
            // The closing record is six bytes: the word 0x4001 as 01 40, then a four-byte length
            // of zero.
            EXPECT_EQ(bytes.substr(bytes.size() - 6), std::string("\x01\x40\0\0\0\0", 6));
        }
    }
    // Puts the real class back for later tests. The size passed is the class's own part, its total
    // less the offset where its data begins.
    if (real.proc)
        GRRegisterClass(kEmbedClass, real.proc, real.baseClass,
                        WORD(real.totalSize - real.dataOffset));
}

// A picture that stands for an embedded object since its page was read is
// asked for the object's storage as the object would be; other pictures
// are not.
std::vector<GRObject*> g_askedObjects;

// Records the object itself, which shows that the picture is what reaches the embed class's
// procedure, and answers 0 so that the walk goes on.
GRParam askedObjectProc(UINT m, GRContext* c, GRObject* o, GRParam p1, GRParam p2) {
    if (m == GRM_WRITE) {
        EXPECT_EQ(p2, 2) << "asked for its storage";
        g_askedObjects.push_back(o);
        return 0;
    }
    return GRDefaultProc(m, c, o, p1, p2);
}

TEST_F(PresentationWriter, PicturesStandingForEmbeddedObjectsWriteTheirStorages) {
    const GRClassEntry real = *GRClassEntryOf(GR_CLASS_OLE_EMBED);
    // Replaces the embed class only; the pictures keep their own class, so a call here must come
    // from writing a picture as an embedded object.
    ASSERT_EQ(GRRegisterClass(GR_CLASS_OLE_EMBED, askedObjectProc, 0, 0), 1);
    PrsDoc* doc = create();
    ASSERT_NE(doc, nullptr);
    PrsPage* page = PrsPageNthPage(PrsGetPageList(doc, 0), 1);
    // Three pictures cover the cases: a property of 4, no property at all, and a property of 0,
    // which counts as not standing for an object.
    GRObject* standing = GRNewObject(page->objects, GR_CLASS_PICTURE);
    GRObject* ordinary = GRNewObject(page->objects, GR_CLASS_PICTURE);
    GRObject* numberZero = GRNewObject(page->objects, GR_CLASS_PICTURE);
    ASSERT_TRUE(standing && ordinary && numberZero);
    GRPropSet(standing, GR_PROP_PICT_OBJECT, 4);
    GRPropSet(numberZero, GR_PROP_PICT_OBJECT, 0);

    std::string file = path("standing.prs");
    IOStream* s = newStorageFile(file);
    ASSERT_NE(s, nullptr);
    g_askedObjects.clear();
    EXPECT_EQ(PrsWriteStorages(doc, s, PRS_WRITE_PAGES), 0);
    IOClose(s, FALSE);
    // Exact equality also shows that the picture was asked once, not twice.
    EXPECT_EQ(g_askedObjects, std::vector<GRObject*>{standing});
    // One object asked is enough for the closing record of type 1.
    EXPECT_EQ(recordTypes(file), (std::vector<WORD>{IO_TYPE_FILE_HEADER, 1}));
    if (real.proc)
        GRRegisterClass(GR_CLASS_OLE_EMBED, real.proc, real.baseClass,
                        WORD(real.totalSize - real.dataOffset));
}

} // namespace
} // namespace prstest
