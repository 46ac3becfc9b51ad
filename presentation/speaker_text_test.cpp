// Speaker texts: record 82 as written, both of its forms as read, and a
// round trip through the presentation writer and reader.
#include "presentation/presentation_test_support.h"
#include "presentation/presentation_writer.h"
#include "presentation/speaker_text.h"

#include "objects/core/object_lists.h"
#include "text/objects/text_objects.h"

namespace prstest {
namespace {

// Checks speaker texts against bytes laid out by hand, so that reader and writer are not merely
// tested against each other. speakerRecord builds a record body: one value after the position
// gives the older 8-byte header, three give the 12-byte one. The tests feed such bodies through a
// whole presentation, compare saved records with them, and call SpkWrite and SpkFromTextObject
// directly for the short form and the size limit.
std::string speakerRecord(WORD text, WORD title, WORD position, const std::vector<WORD>& values,
                          const std::string& bytes) {
    std::string d;
    le16(d, text);
    le16(d, title);
    le16(d, position);
    for (WORD v : values)
        le16(d, v);
    return d + bytes;
}

class SpeakerText : public PresentationTest {
protected:
    // The record goes between the page's name and an object of value 9. Finding that object
    // afterwards shows that the reader left the stream at the right place, even for a record it
    // refuses.
    PrsDoc* loadPageWith(const std::string& record82, int* rc, const std::string& name) {
        PresentationBuilder b;
        b.summary().rec(PRS_REC_PAGE, PageHeader{}.bytes()).rec(PRS_REC_PAGE_NAME, "Talk");
        b.rec(PRS_REC_SPEAKER_TEXT, record82).object(9).rec(PRS_REC_PAGE_END).end();
        return load(b, rc, nullptr, name);
    }
};

TEST_F(SpeakerText, RecordsReadInBothForms) {
    // The length is given because the literal holds a NUL: 5 + 1 + 6 = 12.
    const std::string twoPieces("first\0second", 12);
    struct Case {
        const char* what;
        std::string record;
        std::string text; // "" for no speaker text
        std::string title;
        WORD value1, value2, value3;
    } cases[] = {
        {"newer form", speakerRecord(12, 5, 7, {1, 2, 3}, twoPieces + "Notes"), twoPieces, "Notes",
         1, 2, 3},
        {"older form: values 2 and 3 are 0", speakerRecord(4, 2, 7, {9}, "wordTT"), "word", "TT", 9,
         0, 0},
        {"a title over 31 bytes is cut",
         speakerRecord(1, 40, 1, {0, 0, 0}, "x" + std::string(40, 'T')), "x", std::string(31, 'T'),
         0, 0, 0},
        {"no text: nothing is stored", speakerRecord(0, 3, 1, {0, 0, 0}, "abc"), "", "", 0, 0, 0},
        {"lengths beyond the record", speakerRecord(50, 3, 1, {0, 0, 0}, "abc"), "", "", 0, 0, 0},
        {"shorter than a header", std::string(5, '\1'), "", "", 0, 0, 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        // Starts as -1 so that a result left unset fails the check for 0.
        int rc = -1;
        PrsDoc* doc = loadPageWith(c.record, &rc, "speaker" + std::to_string(i) + ".prs");
        ASSERT_NE(doc, nullptr);
        ASSERT_EQ(rc, 0) << ::testing::PrintToString(queuedCodes());
        PrsPage* page = PrsPageNthPage(doc->lists[0], 1);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(objectValues(page), std::vector<int32_t>{9}) << "the page reads on behind it";
        const PrsSpeakerText* spk = PrsPageGetSpeakerText(page);
        // A refused record must leave no record at all, not an empty one.
        if (c.text.empty()) {
            EXPECT_EQ(spk, nullptr);
            continue;
        }
        ASSERT_NE(spk, nullptr);
        ASSERT_NE(spk->text, nullptr);
        // Built with the length; from the pointer alone the string would end at the first NUL.
        EXPECT_EQ(std::string(spk->text, spk->textLength), c.text);
        EXPECT_EQ(spk->text[spk->textLength], '\0');
        EXPECT_STREQ(spk->title, c.title.c_str());
        EXPECT_EQ(spk->value1, c.value1);
        EXPECT_EQ(spk->value2, c.value2);
        EXPECT_EQ(spk->value3, c.value3);
    }
}

TEST_F(SpeakerText, WrittenWithThePageAndReadBack) {
    int rc = -1;
    PresentationBuilder b;
    b.summary().page(Page("One", {1})).page(Page("Two", {2})).end();
    PrsDoc* doc = load(b, &rc);
    ASSERT_EQ(rc, 0);
    PrsPage* one = PrsPageNthPage(doc->lists[0], 1);
    PrsPage* two = PrsPageNthPage(doc->lists[0], 2);
    // 8 + 1 + 9 = 18 bytes, the NUL between the pieces included.
    const std::string text("say this\0then that", 18);
    ASSERT_EQ(SpkSetText(two, text.data(), uint32_t(text.size())), 1);
    PrsSpeakerText* spk = SpkGet(two);
    std::strcpy(spk->title, "Cue");
    // The three values have six different bytes, so swapped bytes or swapped values show up in the
    // comparison.
    spk->value1 = 0x0102;
    spk->value2 = 0x0304;
    spk->value3 = 0x0506;
    ASSERT_NE(SpkGet(one), nullptr); // a record without a text writes nothing

    std::string out = path("spoken.prs");
    ASSERT_EQ(PrsSaveToFile(doc, out.c_str(), 0, 0), 0);
    // Record 82 is the page's last record before 95, with the page's position.
    std::vector<std::string> found;
    IOStream* s = nullptr;
    ASSERT_EQ(IOOpen(out.c_str(), IO_READ | IO_RECORD_FILE, &s), 0);
    WORD before = 0;
    // Walks the saved file record by record, below the level of pages. A stream error jumps out of
    // the lambda, hence the catch.
    IOCatchErrJump(s, [&] {
        IOBeginRead(s);
        WORD type = 0, last = 0;
        for (IOGetRecType(s, &type); type != PRS_REC_END; IOGetRecType(s, &type)) {
            WORD length = 0;
            BYTE* data = nullptr;
            IOReadRec(s, &length, &data);
            // Set only when the speaker text directly precedes a page end; page one ends without
            // one and leaves it 0.
            if (type == PRS_REC_PAGE_END && last == PRS_REC_SPEAKER_TEXT)
                before = last;
            if (type == PRS_REC_SPEAKER_TEXT)
                found.emplace_back(reinterpret_cast<char*>(data), length);
            last = type;
        }
        return 0;
    });
    IOClose(s, TRUE);
    ASSERT_EQ(found.size(), 1u);
    // The third word is 2, the position of the second page in its list.
    EXPECT_EQ(found[0], speakerRecord(18, 3, 2, {0x0102, 0x0304, 0x0506}, text + "Cue"));
    EXPECT_EQ(before, PRS_REC_SPEAKER_TEXT);

    int loaded = -1;
    PrsDoc* back = loadFile(out, &loaded);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(loaded, 0);
    // The record made for page one had no text and so did not reach the file.
    EXPECT_EQ(PrsPageGetSpeakerText(PrsPageNthPage(back->lists[0], 1)), nullptr);
    const PrsSpeakerText* read = PrsPageGetSpeakerText(PrsPageNthPage(back->lists[0], 2));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(std::string(read->text, read->textLength), text);
    EXPECT_STREQ(read->title, "Cue");
    EXPECT_EQ(read->value1, 0x0102);
    EXPECT_EQ(read->value2, 0x0304);
    EXPECT_EQ(read->value3, 0x0506);

    // A copy of the page carries its own copy of the text.
    PrsPage* copy = PrsCopyPage(back, PrsPageNthPage(back->lists[0], 2), 1);
    ASSERT_NE(copy, nullptr);
    const PrsSpeakerText* copied = PrsPageGetSpeakerText(copy);
    ASSERT_NE(copied, nullptr);
    // Equal pointers would mean two pages freeing one block.
    EXPECT_NE(copied->text, read->text);
    EXPECT_EQ(std::string(copied->text, copied->textLength), text);
    EXPECT_EQ(copied->value3, 0x0506);
    PrsPageFree(copy);
}

TEST_F(SpeakerText, OlderStreamsWriteTheShortForm) {
    int rc = -1;
    PrsDoc* doc = load(PresentationBuilder::minimal(), &rc);
    ASSERT_EQ(rc, 0);
    PrsPage* page = PrsPageNthPage(doc->lists[0], 1);
    ASSERT_EQ(SpkSetText(page, "abc", 3), 1);
    SpkGet(page)->value1 = 4;
    // Has no place in the short form; the byte comparison at the end shows that it is dropped.
    SpkGet(page)->value2 = 5;
    std::string out = path("old.bin");
    IOStream* s = nullptr;
    ASSERT_EQ(IOOpen(out.c_str(), IO_CREATE | IO_RECORD_FILE | IO_READWRITE, &s), 0);
    // The high word is 9, below 10, so SpkWrite picks the 8-byte header.
    IOSetVersion(s, 0x90004);
    ASSERT_EQ(SpkWrite(page, s), 0);
    IOClose(s, FALSE);
    std::ifstream in(out, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::string want;
    le16(want, PRS_REC_SPEAKER_TEXT);
    // The record's length without its type and length words: 8 + 3 + 0.
    le16(want, 11);
    want += speakerRecord(3, 0, 1, {4}, "abc");
    EXPECT_EQ(bytes, want);
}


// The speaker text made from a text object: its whole text, whatever part
// of it is selected; an empty text takes nothing and keeps what was there.
TEST_F(SpeakerText, TakenFromATextObject) {
    PrsDoc* doc = create();
    ASSERT_NE(doc, nullptr);
    PrsPage* page = PrsPageNthPage(PrsGetPageList(doc, 0), 1);
    GRRect r{1000, 6000, 9000, 2000};
    // Puts a text object on the page. One that TBCreate did not already place in the context has
    // index 0 and is inserted here; for no words the object stays empty.
    auto text = [&](const std::u16string& words) {
        GRObject* o = TBCreate(page->objects, &r, nullptr);
        if (o && GRObjectIndex(o) == 0)
            GRInsertObject(page->objects, o);
        if (o && !words.empty())
            TBReplaceText(page->objects, o, words.c_str(), uint32_t(words.size()));
        return o;
    };
    GRObject* notes = text(u"Say hello first");
    ASSERT_NE(notes, nullptr);
    ASSERT_EQ(SpkFromTextObject(page, notes), 1);
    PrsSpeakerText* spk = PrsPageGetSpeakerText(page);
    ASSERT_NE(spk, nullptr);
    EXPECT_EQ(std::string(spk->text, spk->textLength), "Say hello first");

    GRObject* empty = text(u"");
    ASSERT_NE(empty, nullptr);
    // With 0 units the refusal comes before SpkSetText, so the earlier text is still there.
    EXPECT_EQ(SpkFromTextObject(page, empty), 0);
    EXPECT_EQ(std::string(PrsPageGetSpeakerText(page)->text), "Say hello first");

    // Beyond 65472 bytes at two a unit.
    GRObject* huge = text(std::u16string(32737, u'x'));
    ASSERT_NE(huge, nullptr);
    // 32737 units would need 65474 bytes, two over the limit.
    EXPECT_EQ(SpkFromTextObject(page, huge), 0);
    // Exactly at the limit: 2 * 32736 = 65472.
    GRObject* most = text(std::u16string(32736, u'y'));
    ASSERT_NE(most, nullptr);
    EXPECT_EQ(SpkFromTextObject(page, most), 1);
    // The limit counts two bytes a unit, but the stored length is what came back: one byte for
    // each y.
    EXPECT_EQ(PrsPageGetSpeakerText(page)->textLength, 32736u);
}

} // namespace
} // namespace prstest
