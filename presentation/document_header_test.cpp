// The presentation summary: record 2 read into its fields, the conversion
// of the older layouts, and whether the play list may show a file.
#include "presentation/presentation_test_support.h"

namespace {

using namespace prstest;

// Byte i is (7 * i + seed) mod 256. As 7 is odd, the pattern passes through all 256 values before
// it repeats, so a field taken from a wrong offset nearby shows up as a different value. With seed
// 3 the bytes begin 3, 10, 17.
std::string bytesOf(size_t n, int seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = char((i * 7 + size_t(seed)) & 0xFF);
    return s;
}

TEST(DocumentHeader, VersionTenRecordFillsTheFieldsByteForByte) {
    std::string rec = bytesOf(PRS_SUMMARY_REC_SIZE, 3);
    PrsSummary s{};
    // The options lie behind the 611 bytes of record 2. PrsSummaryFromBytes first writes the
    // summary it was given into its buffer and clears only those 611 bytes, so this fill has to
    // survive the read.
    std::memset(s.options, 0xAB, sizeof s.options); // record 100 read before stays
    PrsSummaryFromBytes(reinterpret_cast<const BYTE*>(rec.data()), DWORD(rec.size()), &s);
    BYTE back[PRS_SUMMARY_SIZE];
    PrsSummaryToBytes(&s, back);
    // The path text is kept terminated; everything else comes back as read.
    rec[330 + 255] = '\0';
    EXPECT_EQ(std::string(reinterpret_cast<char*>(back), PRS_SUMMARY_REC_SIZE), rec);
    EXPECT_EQ(back[611], 0xAB);
    EXPECT_EQ(s.showWord, WORD(BYTE(rec[609]) | (BYTE(rec[610]) << 8)));

    // A short record leaves the fields it does not reach at zero.
    PrsSummary shortOne{};
    // 300 bytes end just behind the written word at 298, so that field is the last one filled; the
    // path at 330 and the show word at 609 stay zero.
    PrsSummaryFromBytes(reinterpret_cast<const BYTE*>(rec.data()), 300, &shortOne);
    EXPECT_EQ(shortOne.writtenWord, WORD(BYTE(rec[298]) | (BYTE(rec[299]) << 8)));
    EXPECT_EQ(shortOne.pathText[0], '\0');
    EXPECT_EQ(shortOne.showWord, 0);
}

TEST(DocumentHeader, VersionNineRecordMapsToTheCurrentLayout) {
    std::string v9 = bytesOf(PRS_SUMMARY_REC9_SIZE, 1);
    // Only the version-8 step turns a nonzero flag word into 2. A version-9 record must keep its
    // 5, which the first comparison below checks.
    v9[0] = 5; // flag word
    v9[1] = 0;
    PrsSummary s{};
    FDlgConvertSummary(reinterpret_cast<const BYTE*>(v9.data()), DWORD(v9.size()), &s,
                       IO_VERSION_9_4);
    BYTE b[PRS_SUMMARY_SIZE];
    PrsSummaryToBytes(&s, b);
    // The arguments are the offset in the current layout, the offset in the version-9 record and
    // the size, in that order.
    auto same = [&](size_t to, size_t from, size_t n) {
        return std::memcmp(b + to, v9.data() + from, n) == 0;
    };
    EXPECT_TRUE(same(0, 0, 2));
    EXPECT_TRUE(same(2, 2, 256));
    EXPECT_TRUE(same(258, 258, 40));
    EXPECT_TRUE(same(298, 310, 2));
    EXPECT_TRUE(same(300, 312, 2));
    EXPECT_TRUE(same(302, 314, 2));
    EXPECT_TRUE(same(304, 318, 24));
    EXPECT_TRUE(same(328, 342, 2));
    EXPECT_TRUE(same(611, 344, 10));
    EXPECT_TRUE(same(621, 354, 10));
    // One byte less than the 256 of the field, because decoding forces the last byte of the path
    // to zero.
    EXPECT_TRUE(same(330, 364, 255));
    EXPECT_TRUE(same(586, 620, 1));
    EXPECT_TRUE(same(587, 621, 8));
    // Settings 1, 2 and 3 lie together in both layouts, so a single run of 4 + 4 + 2 bytes covers
    // them.
    EXPECT_TRUE(same(597, 629, 10));
    EXPECT_TRUE(same(595, 639, 2));
    EXPECT_EQ(s.word607, 0);
    EXPECT_EQ(s.showWord, 0); // older files may always be shown
}

TEST(DocumentHeader, ShortOlderRecordKeepsTheConversionDefaults) {
    // With 100 bytes even the text field, which ends at 258, is not reached whole, so every mapped
    // field except the flag word keeps its default.
    std::string v9 = bytesOf(100, 2);
    PrsSummary s{};
    FDlgConvertSummary(reinterpret_cast<const BYTE*>(v9.data()), DWORD(v9.size()), &s,
                       IO_VERSION_9_1);
    EXPECT_EQ(s.byte586, 255);
    EXPECT_EQ(s.setting1, 292);
    EXPECT_EQ(s.setting2, 292);
    EXPECT_EQ(s.setting3, 16);
    EXPECT_EQ(s.marginRect[0], 0);
    const BYTE tail[10] = {0, 0, 0, 0, 5, 0, 1, 0, 0, 0};
    EXPECT_EQ(std::memcmp(s.options + 10, tail, 10), 0);
    // A field the record does not reach whole is not taken; bytes 2-3 are
    // copied raw before the mapping.
    EXPECT_EQ(s.text[0], v9[2]);
    EXPECT_EQ(s.text[1], v9[3]);
    EXPECT_EQ(s.text[2], '\0');
}

TEST(DocumentHeader, VersionEightRecordMovesToTheNineLayout) {
    std::string v8 = bytesOf(400, 4);
    v8[0] = 9; // a nonzero flag word becomes 2
    v8[1] = 0;
    BYTE v9[PRS_SUMMARY_REC9_SIZE];
    DWORD n = FDlgConvertOldSummary(reinterpret_cast<const BYTE*>(v8.data()), DWORD(v8.size()), v9);
    // The two high bytes of the value at 322 are dropped and the rest moves down: 324 + (400 -
    // 326) = 398.
    EXPECT_EQ(n, 398u);
    EXPECT_EQ(v9[0], 2);
    EXPECT_EQ(v9[1], 0);
    EXPECT_EQ(std::memcmp(v9 + 2, v8.data() + 2, 320), 0);
    EXPECT_EQ(std::memcmp(v9 + 322, v8.data() + 322, 2), 0); // low half of the 4-byte value
    EXPECT_EQ(std::memcmp(v9 + 324, v8.data() + 326, 400 - 326), 0);
    // A record of 324 bytes or less moves nothing.
    n = FDlgConvertOldSummary(reinterpret_cast<const BYTE*>(v8.data()), 300, v9);
    // Below 322 bytes the record is copied as it stands, so the length comes back unchanged.
    EXPECT_EQ(n, 300u);
}

class CanShowDocTest : public PresentationTest {
protected:
    // Writes the built file, opens it and asks for the answer. A file that does not open gives -1,
    // so it cannot pass for a refusal, which is 0.
    int canShow(const PresentationBuilder& b, const std::string& name) {
        std::string file = b.write(path(name));
        DocFile* doc = nullptr;
        if (DocOpen(file.c_str(), TRUE, &doc) != 0 || !doc)
            return -1;
        int answer = FDlgCanShowDoc(doc);
        DocFree(doc);
        return answer;
    }
};

TEST_F(CanShowDocTest, AnswersByTheShowWord) {
    Summary hidden;
    hidden.show = 1;
    // Every byte is 1, yet the version-9 case expects 1: the conversion sets the show word to zero
    // whatever the record holds. The same bytes under version 8.0 give 0, because the version is
    // tested before any record is read.
    std::string v9(PRS_SUMMARY_REC9_SIZE, '\x01');
    struct Case {
        const char* what;
        PresentationBuilder file;
        int answer;
    } cases[] = {
        {"show word 0", PresentationBuilder().rec(19).summary().end(), 1},
        {"show word 1", PresentationBuilder().summary(hidden).end(), 0},
        {"no record 2", PresentationBuilder().rec(19).end(), 0},
        {"record 2 only after the end", PresentationBuilder().rec(19).end().summary(), 0},
        {"ends without a marker", PresentationBuilder().rec(19), 0},
        {"record 2 cut short", PresentationBuilder().shortData(PRS_REC_SUMMARY, 611, "x"), 0},
        {"version 9", PresentationBuilder(IO_VERSION_9_4).rec(PRS_REC_SUMMARY, v9).end(), 1},
        {"version 8.0", PresentationBuilder(IO_VERSION_8_0).rec(PRS_REC_SUMMARY, v9).end(), 0},
    };
    int i = 0;
    // The counter gives each case a file of its own, show0.prs, show1.prs and so on, and the
    // case's text names it when the check fails.
    for (const Case& c : cases)
        EXPECT_EQ(canShow(c.file, "show" + std::to_string(i++) + ".prs"), c.answer) << c.what;
    EXPECT_EQ(FDlgCanShowDoc(nullptr), 0);
    DocFile empty{};
    EXPECT_EQ(FDlgCanShowDoc(&empty), 0); // a document without stream
}

TEST_F(CanShowDocTest, ReaderTakesThePathAndFillFromAWrittenSummary) {
    Summary s;
    s.path = "D:\\shows\\quarterly.prs";
    s.fill = 23;
    int rc = -1;
    PrsSummary summary{};
    PrsDoc* doc = load(PresentationBuilder().summary(s).page(Page("P")).end(), &rc, &summary);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(rc, 0);
    EXPECT_STREQ(doc->summaryPath, "D:\\shows\\quarterly.prs");
    EXPECT_EQ(PrsGetSetting(doc, PRS_SET_BACK_FILL), 23);
    EXPECT_EQ(PrsGetSetting(doc, PRS_SET_BACK_COLOUR1), 292);

    // Not written by this writer: neither is taken.
    s.written = 0;
    // The summary still carries the path and fill 23; only the written word differs, so the empty
    // path and the fill of 16 below come from that word alone.
    doc = load(PresentationBuilder().summary(s).page(Page("P")).end(), &rc, &summary, "w0.prs");
    ASSERT_NE(doc, nullptr);
    EXPECT_STREQ(doc->summaryPath, "");
    EXPECT_EQ(PrsGetSetting(doc, PRS_SET_BACK_FILL), 16);
}

} // namespace
