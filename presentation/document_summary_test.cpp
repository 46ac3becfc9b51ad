// Summary reads of presentation files built record by record, the preview
// list and its drawing, the recent lists and the date texts.
#include "presentation/document_summary.h"

#include "presentation/document_header.h"
#include "shell/memory_manager.h"
#include "shell/preferences.h"
#include "shell/record_stream_test_support.h"

#include "platform/testkit/png_snapshot.h"
#include "platform/testkit/temp_registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace streamtest;

// Record 93: nine strings after their lengths.
std::string summaryRecord(const std::vector<std::string>& strings, int titleLength = -1) {
    // Layout: 16 zero bytes, nine 16-bit lengths at 16 to 33, two zero bytes, then the strings
    // back to back from 36 without terminators. A reader has to add up the first eight lengths to
    // find the ninth string, the title.
    std::string r(16, '\0');
    for (int i = 0; i < 9; ++i) {
        int n = i < int(strings.size()) ? int(strings[i].size()) : 0;
        if (i == 8 && titleLength >= 0)
            n = titleLength;
        le16(r, uint16_t(n));
    }
    r.resize(36, '\0'); // the strings start at 36
    for (const auto& s : strings)
        r += s;
    return r;
}

// The text is cut to 39 characters so that its 40-byte field keeps a closing zero; the number
// follows at byte 40, which makes a record of 42 bytes.
std::string extraRecord(const std::string& text, int16_t number) {
    std::string r = text.substr(0, 39);
    r.resize(40, '\0');
    le16(r, uint16_t(number));
    return r;
}

// A preview header of form 2 for `count` previews of w x h at 4 bits, with
// palette entry i = (i * 16, 0, 255 - i * 16) as blue, green, red bytes.
std::string previewHeader(uint16_t count, uint16_t w, uint16_t h, uint16_t form = 2) {
    // Count and form take bytes 0 to 3 and zeros fill up to 12. From there come a 12-byte core
    // bitmap header (size left 0, width, height, one plane, 4 bits) and 16 colours of 3 bytes: 12
    // + 12 + 48 = 72, so bytes 12 to 71 are the 60 that FDlgPreviewList keeps.
    std::string r;
    le16(r, count);
    le16(r, form);
    r.resize(12, '\0');
    le32(r, 0);
    le16(r, w);
    le16(r, h);
    le16(r, 1);
    le16(r, 4);
    for (int i = 0; i < 16; ++i) {
        r += char(i * 16);
        r += char(0);
        r += char(255 - i * 16);
    }
    return r;
}

// The number, a zero word and an 80-byte name field come first, so the bits start at byte 84.
std::string previewBitmap(uint16_t number, const std::string& name, const std::string& bits) {
    std::string r;
    le16(r, number);
    le16(r, 0);
    std::string n = name;
    n.resize(80, '\0');
    return r + n + bits;
}

std::string summaryHeader(const std::string& path, uint16_t showWord) {
    PrsSummary s{};
    std::snprintf(s.pathText, sizeof s.pathText, "%s", path.c_str());
    s.showWord = showWord;
    BYTE bytes[PRS_SUMMARY_SIZE];
    PrsSummaryToBytes(&s, bytes);
    return std::string(reinterpret_cast<char*>(bytes), PRS_SUMMARY_REC_SIZE);
}

// Holds one summary for the whole test. The preview list of the last read is freed before the
// memory manager shuts down, so that order in TearDown matters.
class SummaryRead : public ::testing::Test {
protected:
    void SetUp() override { MMInit(nullptr); }
    void TearDown() override {
        FDlgFreePreviewList(summary.previews);
        MMTerminate();
    }
    // Writes the records between the file header and an empty record of number 0. The counter
    // gives each file a name of its own, so several reads in one test do not overwrite each
    // other's files.
    std::string file(const std::string& records) {
        std::string path = dir.path().string() + "/p" + std::to_string(++count) + ".prs";
        std::ofstream(path, std::ios::binary) << header10() << records << shortRec(0xFF00 & 0, "");
        return path;
    }
    // The old list is freed before the record is cleared, since clearing drops the only pointer to
    // it. Clearing also keeps flags and texts of the read before from passing a later check.
    int read(const std::string& records, int kind) {
        FDlgFreePreviewList(summary.previews);
        summary = {};
        return FDlgReadSummary(file(records).c_str(), &summary, kind);
    }
    testkit::TempDir dir;
    FDlgSummary summary{};
    int count = 0;
};

TEST_F(SummaryRead, EveryKindTakesItsRecords) {
    std::string bits(8 * 4 / 2, '\x11'); // 8 x 4 at 4 bits: 4 bytes a row
    // The title is the ninth string and starts behind "a" and "bcd", at 36 + 1 + 3 = 40; a reader
    // that skips a length would give shifted text.
    std::string records = shortRec(93, summaryRecord({"a", "", "bcd", "", "", "", "", "", "My Talk"})) +
                          shortRec(116, extraRecord("Extra", -3)) +
                          shortRec(32, previewHeader(1, 8, 4)) +
                          shortRec(34, previewBitmap(0, "Page & one", bits)) +
                          shortRec(2, summaryHeader("C:\\SHOWS\\TALK.PRS", 0)) +
                          shortRec(33, previewHeader(1, 8, 4)) + shortRec(19, "");
    ASSERT_EQ(read(records, FDLG_READ_ALL), 0);
    EXPECT_STREQ(summary.title, "My Talk");
    EXPECT_STREQ(summary.text, "Extra");
    EXPECT_EQ(summary.number, -3);
    // Of the stored path only the last part is kept, and a show word of 0 lets the show run.
    EXPECT_STREQ(summary.fileName, "TALK.PRS");
    EXPECT_EQ(summary.canShow, 1u);
    EXPECT_EQ(summary.hasSummary, 1u);
    EXPECT_EQ(summary.hasPreview, 1u);
    ASSERT_NE(summary.previews, nullptr);
    EXPECT_EQ(summary.previews->count, 1);
    EXPECT_STREQ(summary.previews->names[0], "Page && one");
    EXPECT_EQ(summary.previews->bitmaps[0].size, bits.size());

    // Kind 2: the texts but not the extra number's... only the title.
    ASSERT_EQ(read(records, FDLG_READ_SUMMARY), 0);
    EXPECT_STREQ(summary.title, "My Talk");
    EXPECT_STREQ(summary.text, "");
    EXPECT_EQ(summary.hasPreview, 0u);
    // Kind 1: previews of records 32/34 only, no texts.
    ASSERT_EQ(read(records, FDLG_READ_PREVIEWS), 0);
    EXPECT_EQ(summary.hasPreview, 1u);
    EXPECT_EQ(summary.hasSummary, 0u);
    // Kind 0 wants records 33/35/86: a header alone is no preview.
    ASSERT_EQ(read(records, FDLG_READ_PREVIEWS_OLD), 0);
    EXPECT_EQ(summary.hasPreview, 0u);

    // A show word that forbids showing.
    ASSERT_EQ(read(shortRec(2, summaryHeader("x.prs", 1)), FDLG_READ_SUMMARY), 0);
    EXPECT_EQ(summary.canShow, 0u);
}

TEST_F(SummaryRead, TitleIsCutToItsLimitAndToTheBytesRead) {
    // The title field holds 256 characters, so 255 of the 300 remain in front of the closing zero.
    std::string longTitle(300, 'T');
    ASSERT_EQ(read(shortRec(93, summaryRecord({"", "", "", "", "", "", "", "", longTitle})) +
                       shortRec(116, extraRecord("", 0)),
                   FDLG_READ_SUMMARY),
              0);
    EXPECT_EQ(std::string(summary.title), std::string(255, 'T'));

    // Lengths that point past the 556 bytes read: the title ends there.
    std::string filler(500, 'f');
    std::string record = summaryRecord({filler, "", "", "", "", "", "", "", std::string(100, 'Z')});
    ASSERT_EQ(read(shortRec(93, record) + shortRec(116, extraRecord("", 0)), FDLG_READ_SUMMARY), 0);
    // Of 556 bytes the strings get 520; the filler takes 500, which leaves 20 of the 100 title
    // characters.
    EXPECT_EQ(std::string(summary.title), std::string(556 - 36 - 500, 'Z'));

    // Negative lengths take no room.
    std::string neg(16, '\0');
    // Taken at its value, -5 would move the title's start from 36 back to 31. Counted as 0, it
    // leaves the start at 36, where "ok" lies.
    le16(neg, uint16_t(-5));
    for (int i = 1; i < 8; ++i)
        le16(neg, 0);
    le16(neg, 2);
    neg.resize(36, '\0');
    neg += "ok";
    ASSERT_EQ(read(shortRec(93, neg) + shortRec(116, extraRecord("", 0)), FDLG_READ_SUMMARY), 0);
    EXPECT_STREQ(summary.title, "ok");
}

TEST_F(SummaryRead, DamagedOrIncompleteFilesAreRefusedOrPassedOver) {
    // A summary record without record 116.
    EXPECT_EQ(read(shortRec(93, summaryRecord({"", "", "", "", "", "", "", "", "x"})), FDLG_READ_ALL),
              -1);
    // Previews that do not fit: before the header, numbered past the count,
    // a header of another form.
    std::string bits(16, '\x22');
    // The first bitmap comes before any header, and the header has form 1 instead of 2, so the
    // second bitmap has no accepted header either. The read still succeeds, with headerRead left
    // at 0.
    ASSERT_EQ(read(shortRec(34, previewBitmap(0, "early", bits)) + shortRec(32, previewHeader(1, 8, 4, 1)) +
                       shortRec(34, previewBitmap(0, "no header", bits)),
                   FDLG_READ_PREVIEWS),
              0);
    EXPECT_EQ(summary.previews->headerRead, 0u);
    // The header announces one preview, so number 5 has no slot. The bitmap is passed over and
    // slot 0 stays empty.
    ASSERT_EQ(read(shortRec(32, previewHeader(1, 8, 4)) + shortRec(34, previewBitmap(5, "far", bits)),
                   FDLG_READ_PREVIEWS),
              0);
    EXPECT_EQ(summary.previews->bitmaps[0].bits, nullptr);
    // A file that is not there, and one cut in the middle of a record.
    summary = {};
    // A failed read answers -1; the list is freed after it all the same, before the record is
    // cleared for the next case.
    EXPECT_EQ(FDlgReadSummary((dir.path().string() + "/none.prs").c_str(), &summary, FDLG_READ_ALL), -1);
    FDlgFreePreviewList(summary.previews);
    summary = {};
    // The header announces two previews, but the file ends 30 bytes into the second one's record,
    // before its bits. The read answers 0 and keeps the count from the header.
    std::string cut = header10() + shortRec(32, previewHeader(2, 8, 4));
    cut += shortRec(34, previewBitmap(1, "cut", bits)).substr(0, 30);
    std::string path = dir.path().string() + "/cut.prs";
    std::ofstream(path, std::ios::binary) << cut;
    EXPECT_EQ(FDlgReadSummary(path.c_str(), &summary, FDLG_READ_PREVIEWS), 0);
    EXPECT_EQ(summary.previews->count, 2);
}

TEST_F(SummaryRead, PreviewIsDrawnCentredWithAFrame) {
    // 8 x 4 at 4 bits, every pixel colour 1 (blue 16, green 0, red 239).
    std::string bits(16, '\x11');
    std::string path = file(shortRec(32, previewHeader(1, 8, 4)) + shortRec(34, previewBitmap(0, "p", bits)));
    FDlgPreviewList* list = FDlgGetPreviewOf(path.c_str(), 1);
    ASSERT_NE(list, nullptr);

    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 20, 12);
    HGDIOBJ old = SelectObject(dc, bitmap);
    RECT all{0, 0, 20, 12};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    HWND window = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 20, 12, nullptr, nullptr, nullptr,
                                  nullptr);
    FDlgDrawing drawing{window, dc};
    EXPECT_EQ(FDlgDrawPreviewBitmap(list, &drawing, 7, 1), 1);
    // Centred: the rectangle is (6,3)-(14,7); unscaled, two pixels less than
    // the rectangle each way are drawn, from the bitmap's bottom rows.
    std::string rows;
    // The scan covers one pixel more than the rectangle on each side: x from 5 to 14 and y from 2
    // to 7. The frame lies on that outer ring, and inside it 6 x 2 of the 8 x 4 pixels are
    // painted.
    for (int y = 2; y < 8; ++y) {
        for (int x = 5; x < 15; ++x) {
            COLORREF c = GetPixel(dc, x, y);
            // A colour outside the three expected ones becomes '?', so a wrong palette or byte
            // order shows up in the compared text.
            rows += c == RGB(255, 255, 255) ? '.' : c == RGB(0, 0, 0) ? '#' : c == RGB(239, 0, 16) ? 'o' : '?';
        }
        rows += '\n';
    }
    EXPECT_EQ(rows, "##########\n"
                    "#oooooo..#\n"
                    "#oooooo..#\n"
                    "#........#\n"
                    "#........#\n"
                    "##########\n");
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 255, 255));
    DestroyWindow(window);
    // The bitmap has to leave the device context before DeleteObject, which fails for one still
    // selected.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    FDlgFreePreviewList(list);
}

class RecentLists : public ::testing::Test {
protected:
    // The lists are shared by the whole process, so they are emptied before and after each test,
    // and the nodes go before the memory manager does.
    void SetUp() override {
        MMInit(nullptr);
        FDlgRecentClear();
    }
    void TearDown() override {
        FDlgRecentClear();
        MMTerminate();
    }
    std::vector<std::string> names(int list) {
        std::vector<std::string> out;
        char name[256];
        for (int n = 0; FDlgRecentGetName(list, n, name); ++n)
            out.push_back(name);
        return out;
    }
};

TEST_F(RecentLists, AddingMovesToTheHeadAndNullAlwaysAdds) {
    FDlgRecentAdd(1, 1, "/a");
    FDlgRecentAdd(1, 2, "/b");
    FDlgRecentAdd(1, 3, "/c");
    EXPECT_EQ(names(1), (std::vector<std::string>{"/c", "/b", "/a"}));
    FDlgRecentSetChanged(1, 0);
    // The match ignores case: the node of "/a" moves to the head and keeps its spelling, but takes
    // the new value 9.
    FDlgRecentAdd(1, 9, "/A");
    EXPECT_EQ(names(1), (std::vector<std::string>{"/a", "/c", "/b"})) << "case ignored, no new node";
    EXPECT_EQ(FDlgRecentGetValue(1, 0), 9);
    EXPECT_EQ(FDlgRecentIsChanged(1), 1);
    FDlgRecentAdd(1, 4, nullptr);
    FDlgRecentAdd(1, 5, nullptr);
    EXPECT_EQ(names(1).size(), 5u);
    // Forgetting goes by value and removes "/b". Four of five nodes remain, so index 4 lies past
    // the end and reads as 0.
    EXPECT_EQ(FDlgRecentForget(1, 2), 1);
    EXPECT_EQ(FDlgRecentGetValue(1, 4), 0);
    EXPECT_EQ(FDlgRecentForget(1, 77), 0);
    FDlgRecentSetWord(1, 1, 42);
    EXPECT_EQ(FDlgRecentGetWord(1, 1), 42);
    EXPECT_EQ(FDlgRecentGetName(7, 0, nullptr), 0) << "lists past the fifth do not exist";
}

TEST_F(RecentLists, SavedListsLoadInTheSameOrder) {
    testkit::TempRegistry registry;
    for (const char* name : {"/one", "/two", "/three", "/four", "/five", "/six"})
        FDlgRecentAdd(3, 0, name);
    // The list now holds seven nodes. With the empty one skipped and five written at most, "/one"
    // drops out.
    FDlgRecentAdd(3, 0, nullptr); // an empty name is not written
    FDlgRecentSave();
    // Saving also empties the lists, so what the load brings back can come only from the stored
    // entries.
    EXPECT_TRUE(names(3).empty());
    FDlgRecentLoad();
    EXPECT_EQ(names(3), (std::vector<std::string>{"/six", "/five", "/four", "/three", "/two"}));
    EXPECT_EQ(FDlgRecentIsChanged(3), 0);
}

TEST(SummaryDates, FormatFollowsTheDateOrder) {
    // The order and separator come from the locale's settings.
    std::string sep(1, PrefGetChar(61));
    std::string expected;
    switch (PrefGetShort(60)) {
    case 1: expected = "05" + sep + "07" + sep + "96"; break;
    case 2: expected = "96" + sep + "07" + sep + "05"; break;
    default: expected = "07" + sep + "05" + sep + "96"; break;
    }
    char out[32];
    FDlgFormatDate(5, 7, 96, out);
    EXPECT_EQ(out, expected);
    FDlgFormatDate(31, 12, 103, out);
    EXPECT_NE(std::string(out).find("103"), std::string::npos) << "years past 99 keep their digits";
    int month = 0, day = 0, year = 0, hour = 0, minute = 0;
    // In a tm, months count from 0 and years from 1900, so 6 has to come back as month 7 and 96 as
    // 96. With tm_isdst at -1 mktime decides about summer time itself, and hour 13 survives the
    // round trip.
    tm local{};
    local.tm_year = 96;
    local.tm_mon = 6;
    local.tm_mday = 5;
    local.tm_hour = 13;
    local.tm_min = 7;
    local.tm_isdst = -1;
    time_t t = mktime(&local);
    FDlgDateParts(t, &month, &day, &year);
    FDlgTimeParts(t, &hour, &minute);
    EXPECT_EQ(month, 7);
    EXPECT_EQ(day, 5);
    EXPECT_EQ(year, 96);
    EXPECT_EQ(hour, 13);
    EXPECT_EQ(minute, 7);
}

} // namespace
