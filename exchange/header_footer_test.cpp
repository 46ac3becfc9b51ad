/*
 * Tests headers and footers in widening steps: field formats, field names and the two text forms
 * first, then whole expanded lines, then pixels drawn into memory bitmaps, and last a two-page job
 * sent to a test printer. The later tests share a fixture that builds a device and resets the page
 * number and numbering, which are set by calls that name no device and so carry over from test to
 * test. Drawing tests write text straight into the device's header and footer and count inked
 * pixels in chosen rectangles. The print test draws its pages through the job and into bitmaps,
 * then compares the two.
 */
#include "exchange/header_footer.h"
#include "exchange/print_job.h"
#include "exchange/printer_setup.h"
#include "exchange/printer_state.h"
#include "shell/memory_manager.h"

#include "platform/kernel/profile_store.h"
#include "platform/testkit/print_harness.h"
#include "platform/testkit/temp_registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Ties the fields handed to the print code to the path that presPath returns, so a test changes
// the file name simply by assigning `path`.
struct Pres {
    PrnPresFields fields{};
    std::string path;
};

// `owner` must be a Pres, which SetUp arranges through fields.owner. The result is the string's
// own buffer and holds until `path` is next changed, so tests assign the path between expansions.
const char* presPath(void* owner) {
    return static_cast<Pres*>(owner)->path.c_str();
}

class HeaderFooter : public ::testing::Test {
protected:
    void SetUp() override {
        // The memory manager is started once for the process: TearDown leaves it running, and
        // later tests find it ready and skip MMInit.
        if (!MMIsReady()) {
            ASSERT_EQ(MMInit(nullptr), 0);
        }
        PrnInitLibrary();
        pool = MMHeapCreate("Header test", 0x8000, 0x8000, MM_HEAP_NOT_DEFAULT);
        // The heap, the owner and the path callback are in place before PrintInit receives the
        // fields; the device is read back from the same fields afterwards.
        pres.fields.pool = pool;
        pres.fields.owner = &pres;
        pres.fields.filePath = presPath;
        pres.path = "/home/user/decks/Sales.prs";
        ASSERT_NE(PrintInit(&pres.fields, 0), nullptr);
        dev = pres.fields.device;
        // Tests below leave other values behind (page 3, two pages a sheet, base 4), so each test
        // starts again from page 1, one page a sheet, base 0.
        PrnSetCurrentPage(1);
        PrnSetPageNumbering(1, 0);
    }
    void TearDown() override {
        // Goes backwards through SetUp: the device is freed while the heap still exists, and the
        // library is closed last.
        PrnFreeDevice(dev);
        MMHeapDestroy(pool);
        PrnTermLibrary();
    }
    // The three parts of an expanded line; "-" for an absent part.
    std::string expand(const char* line) {
        // Both start as null so that a part the line lacks shows up as "-" and can be told from a
        // part that is present but empty.
        char* centre = nullptr;
        char* right = nullptr;
        char* left = PrnExpandHeaderLine(&pres.fields, line, &centre, &right, PrnFileNameField,
                                         fixedDate, fixedTime);
        std::string out =
            std::string(left) + "/" + (centre ? centre : "-") + "/" + (right ? right : "-");
        // `centre` and `right` point into this buffer, so it is freed only after the parts have
        // been copied into `out`.
        delete[] left;
        return out;
    }
    // Takes the place of PrnDateField so that [Date] gives the same text on any day: format 4
    // turns 31 December 2001 into "01-12-31".
    static void fixedDate(const PrnPresFields*, char* out, int size) {
        std::snprintf(out, size_t(size), "%s", PrnFormatDate(4, 2001, 12, 31).c_str());
    }
    // Format 3 pads the hour, so 9:07 comes out as "09:07".
    static void fixedTime(const PrnPresFields*, char* out, int size) {
        std::snprintf(out, size_t(size), "%s", PrnFormatTime(3, 9, 7).c_str());
    }
    MMHeap pool = nullptr;
    Pres pres;
    PrsDevice* dev = nullptr;
};

TEST(HeaderFields, DatesAndTimesInEveryFormat) {
    // Shared by both tables: a, b and c are year, month and day for dates; for times a and b are
    // hour and minute and c is filler.
    struct Case {
        int code;
        int a, b, c;
        const char* expected;
    };
    // The order of the parts and the separator change with the code, but the year keeps its last
    // two digits: 1999 gives "99" and 2024 gives "24".
    const Case dates[] = {
        {1, 2001, 12, 31, "01/12/31"}, {2, 2001, 12, 31, "12/31/01"}, {3, 2001, 12, 31, "31/12/01"},
        {4, 2001, 12, 31, "01-12-31"}, {5, 1999, 2, 3, "02-03-99"},   {6, 1999, 2, 3, "03-02-99"},
        {7, 2024, 7, 9, "24.07.09"},
    };
    for (const Case& c : dates)
        EXPECT_EQ(PrnFormatDate(c.code, c.a, c.b, c.c), c.expected) << "date format " << c.code;
    // Code 0 leaves the format to the system, so its exact text can't be fixed here and the test
    // asks only that there is some.
    EXPECT_FALSE(PrnFormatDate(0, 2001, 12, 31).empty()) << "the system's date";
    // Formats 1 and 2 add AM or PM, yet midnight stays hour 0: 0:05 gives "00:05 AM" and not
    // "12:05 AM". Noon is 12 PM, and 23:59 becomes "11:59 PM".
    const Case times[] = {
        {1, 12, 5, 0, "12:05 PM"},  {1, 0, 5, 0, "00:05 AM"},  {2, 0, 5, 0, "0:05 AM"},
        {2, 23, 59, 0, "11:59 PM"}, {1, 9, 30, 0, "09:30 AM"}, {3, 7, 5, 0, "07:05"},
        {4, 7, 5, 0, "7:05"},       {4, 23, 0, 0, "23:00"},
    };
    for (const Case& c : times)
        EXPECT_EQ(PrnFormatTime(c.code, c.a, c.b), c.expected) << "time format " << c.code;
    EXPECT_FALSE(PrnFormatTime(0, 12, 5).empty()) << "the system's time";
}

// The match is on the start of the text, so "[FILE]x" still finds the file field. The closing
// bracket counts too: "[Pag]" finds nothing, and neither does "Page" without brackets.
TEST(HeaderFields, FieldNamesAreFoundWithoutRegardToCase) {
    EXPECT_EQ(PrnFieldFromText("[Page]"), PRN_FIELD_PAGE);
    EXPECT_EQ(PrnFieldFromText("[page number]"), PRN_FIELD_PAGE);
    EXPECT_EQ(PrnFieldFromText("[FILE]x"), PRN_FIELD_FILE);
    EXPECT_EQ(PrnFieldFromText("[Date]"), PRN_FIELD_DATE);
    EXPECT_EQ(PrnFieldFromText("[time]"), PRN_FIELD_TIME);
    EXPECT_EQ(PrnFieldFromText("[Pag]"), 0);
    EXPECT_EQ(PrnFieldFromText("Page"), 0);
}

TEST(HeaderFields, CodedFormOfOlderFilesReadsAndWrites) {
    char out[PRN_TEXT_SIZE];
    // In the coded form # is the page number, ~ a line break and @ the file name.
    PrnDecodeHeaderText(out, sizeof out, "Word#~@");
    EXPECT_STREQ(out, "Word[Page]\r\n[File]");
    PrnDecodeHeaderText(out, sizeof out, "##\\#x");
    EXPECT_STREQ(out, "[Page]#\\#x") << "a second # is copied; escapes stay";
    // Both "\r\n" and a lone "\r" become one ~. A plain # gains a backslash so that it isn't read
    // back as a page number, while the escaped bar is kept as it is.
    PrnEncodeHeaderText(out, sizeof out, "Word[Page]\r\n[File] [Date]|[time]\rA\\|#");
    EXPECT_STREQ(out, "Word#~@ |~A\\|\\#") << "dates and times are dropped";
    // An escaped # must survive the round trip: decoding leaves the backslash in place, and
    // encoding must not add a second one.
    PrnDecodeHeaderText(out, sizeof out, "a\\#b");
    char back[PRN_TEXT_SIZE];
    PrnEncodeHeaderText(back, sizeof back, out);
    EXPECT_STREQ(back, "a\\#b");
    // Decoding can lengthen text, as one # becomes the six characters of "[Page]", so a long run
    // of them tests the limit on the output.
    std::string big(2000, '#');
    PrnDecodeHeaderText(out, sizeof out, big.c_str());
    EXPECT_LT(std::strlen(out), sizeof out) << "stays within its buffer";
}

TEST_F(HeaderFooter, LinesExpandIntoLeftCentreAndRight) {
    EXPECT_EQ(expand("[File]|[Page]|[Date]"), "Sales.prs/1/01-12-31");
    EXPECT_EQ(expand("Plain"), "Plain/-/-");
    EXPECT_EQ(expand("|Mid"), "/Mid/-");
    EXPECT_EQ(expand("a|b|c|d"), "a/b/cd") << "further bars stay in the right part";
    // The escaped bar is printed as a bar and doesn't start the centre part. The backslash inside
    // "[Page\\]" doesn't stop the field from being found: it gives 1, and "x]" follows as plain
    // text.
    EXPECT_EQ(expand("At [time], \\|[Page\\]x]"), "At 09:07, |1x]/-/-");
    EXPECT_EQ(expand("[Page]#5"), "5/-/-");
    // With two pages a sheet, sheet 3 carries pages 5 and 6. "#5" makes the count start at 5
    // instead of 1, which adds 4 and gives 9-10.
    PrnSetPageNumbering(2, 0);
    PrnSetCurrentPage(3);
    EXPECT_EQ(expand("[Page]#5"), "9-10/-/-");
    EXPECT_EQ(expand("[Page]"), "5-6/-/-");
    PrnSetPageNumbering(1, 4); // the range starts at page 5
    PrnSetCurrentPage(1);
    EXPECT_EQ(expand("[Page]"), "5/-/-");
    // A file name far longer than any fixed allowance comes out whole.
    pres.path = "/decks/" + std::string(400, 'n') + ".prs";
    EXPECT_EQ(expand("[File]|[Page]"), std::string(400, 'n') + ".prs/5/-");
    // An empty path leaves the field empty, and the text after it still appears.
    pres.path.clear();
    EXPECT_EQ(expand("[File]x"), "x/-/-");
}

TEST_F(HeaderFooter, PageNumberBaseFollowsFormatAndNumbering) {
    // With firstPage 4 the possible bases are easy to tell apart: 0 for counting from one, 3 for
    // firstPage - 1, and 6 for position 7 - 1.
    dev->firstPage = 4;
    struct Case {
        WORD format, kind;
        int fromOne, position, base;
    };
    // numberFromOne gives 0 for format 1 but is passed over for format 5. numberingKind 1 gives
    // the position base for format 2, but 0 for format 0.
    const Case cases[] = {{1, 0, 1, 7, 0}, {2, 1, 0, 7, 6}, {3, 0, 0, 7, 3},
                          {0, 1, 0, 7, 0}, {0, 0, 0, 7, 3}, {5, 0, 1, 7, 3}};
    for (const Case& c : cases) {
        dev->printFormat = c.format;
        dev->numberingKind = c.kind;
        dev->numberFromOne = c.fromOne;
        EXPECT_EQ(PrnPageNumberBase(dev, c.position), c.base) << "format " << c.format;
    }
    // While a preview is being drawn the base is 0, although the last case above left settings
    // that gave 3.
    dev->previewDrawing = 1;
    EXPECT_EQ(PrnPageNumberBase(dev, 7), 0) << "preview pages";
    dev->previewDrawing = 0;
}

// The bitmap is made from the screen's DC because one made from a fresh memory DC would be
// monochrome, and the colour checks would mean nothing. The caller deletes it.
HBITMAP colourBitmap(int w, int h) {
    HDC screen = GetDC(nullptr);
    HBITMAP bm = CreateCompatibleBitmap(screen, w, h);
    ReleaseDC(nullptr, screen);
    return bm;
}

// Ink (non-white pixels) inside a rectangle of a memory DC's bitmap.
int ink(HDC dc, const RECT& r) {
    // Every second pixel in both directions is looked at, so the count is about a quarter of the
    // real ink; the thresholds in the tests are set against this smaller number.
    int n = 0;
    for (int y = r.top; y < r.bottom; y += 2)
        for (int x = r.left; x < r.right; x += 2)
            if ((GetPixel(dc, x, y) & 0xFFFFFF) != 0xFFFFFF)
                ++n;
    return n;
}

TEST_F(HeaderFooter, HeaderAndFooterSitAtTheirPlaces) {
    std::strcpy(dev->header, "Left||Right");
    std::strcpy(dev->footer, "|[Page]");
    HDC mem = CreateCompatibleDC(nullptr);
    HBITMAP bm = colourBitmap(1200, 800);
    SelectObject(mem, bm);
    RECT all{0, 0, 1200, 800};
    FillRect(mem, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    // An unusual mapping mode and a shifted origin are set on purpose: `area` is in device pixels,
    // so the places of the text must not depend on them.
    SetMapMode(mem, MM_ANISOTROPIC);
    SetViewportOrgEx(mem, 33, 44, nullptr);
    int32_t res[2] = {11811, 11811}; // 300 dpi: 10 points are about 42 pixels
    RECT area{100, 50, 1100, 750}, remaining = area;
    PrnDrawHeaderFooter(1, &pres.fields, mem, res, &area, &remaining, 1, 1.0);
    EXPECT_EQ(GetMapMode(mem), MM_ANISOTROPIC) << "the mapping is restored";
    TEXTMETRICA tm{};
    EXPECT_GT(remaining.top, area.top);
    EXPECT_LT(remaining.bottom, area.bottom);
    int line = remaining.top - area.top;
    EXPECT_GT(line, 30);
    EXPECT_LT(line, 70);
    // GetPixel takes logical coordinates, so the mapping goes back to plain pixels before the ink
    // is counted.
    SetMapMode(mem, MM_TEXT);
    SetViewportOrgEx(mem, 0, 0, nullptr);
    int headerTop = area.top + line; // about two ascents down
    RECT leftPart{100, headerTop - line, 400, headerTop + 2 * line};
    RECT centrePart{450, 0, 750, 300};
    RECT rightPart{800, headerTop - line, 1100, headerTop + 2 * line};
    RECT footerCentre{500, area.bottom - line - 4, 700, area.bottom + 4};
    RECT footerLeft{100, area.bottom - line - 4, 450, area.bottom + 4};
    EXPECT_GT(ink(mem, leftPart), 20);
    EXPECT_EQ(ink(mem, centrePart), 0);
    EXPECT_GT(ink(mem, rightPart), 20);
    EXPECT_GT(ink(mem, footerCentre), 5);
    EXPECT_EQ(ink(mem, footerLeft), 0);
    RECT outside{0, 0, 95, 800};
    EXPECT_EQ(ink(mem, outside), 0);
    (void)tm;
    // The bitmap is still selected into the DC, and a selected bitmap can't be deleted, so the DC
    // goes first.
    DeleteDC(mem);
    DeleteObject(bm);
}

TEST_F(HeaderFooter, PreviewPageShowsPaperBandsAndShadow) {
    std::strcpy(dev->header, "|Preview");
    HDC mem = CreateCompatibleDC(nullptr);
    HBITMAP bm = colourBitmap(800, 700);
    SelectObject(mem, bm);
    RECT all{0, 0, 800, 700};
    FillRect(mem, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    RECT target{100, 50, 600, 550};
    PrnDrawPreviewPage(1, &pres.fields, mem, 0, &target);
    // The flag changes how page numbers are based, so it must be off again once the preview page
    // is drawn.
    EXPECT_EQ(dev->previewDrawing, 0);
    EXPECT_EQ(GetPixel(mem, 100, 300) & 0xFFFFFF, 0u) << "outline";
    // The target ends at x 600 and y 550, so both shadow samples lie 4 pixels outside it.
    EXPECT_EQ(GetPixel(mem, 604, 300) & 0xFFFFFF, RGB(96, 96, 96)) << "shadow on the right";
    EXPECT_EQ(GetPixel(mem, 300, 554) & 0xFFFFFF, RGB(96, 96, 96)) << "shadow below";
    EXPECT_EQ(GetPixel(mem, 604, 52) & 0xFFFFFF, 0xFFFFFFu) << "the shadow starts 8 below the top";
    RECT headerBand{250, 50, 450, 150};
    EXPECT_GT(ink(mem, headerBand), 5) << "the centred header";
    DeleteDC(mem);
    DeleteObject(bm);
}

// Two pages with header and footer, drawn as a print job would.
void drawDeckPage(HDC dc, const PrnPresFields* fields, int page) {
    RECT all{0, 0, GetDeviceCaps(dc, HORZRES), GetDeviceCaps(dc, VERTRES)};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    HBRUSH brush = CreateSolidBrush(page == 1 ? RGB(0, 120, 0) : RGB(160, 0, 160));
    // The body starts at y 500, well below the strip from 100 to 300 where the header is checked.
    // Its colour differs between the pages, so swapped pages would show up in the comparison.
    RECT body{300, 500, 1800, 1500};
    FillRect(dc, &body, brush);
    DeleteObject(brush);
    // The [Page] field reads the current page, so it is set before the header and footer are
    // drawn.
    PrnSetCurrentPage(page);
    int32_t res[2] = {11811, 11811};
    RECT area{150, 100, all.right - 150, all.bottom - 100}, remaining = area;
    PrnDrawHeaderFooter(page, fields, dc, res, &area, &remaining, 1, 1.0);
}

TEST_F(HeaderFooter, TwoPagesPrintToTheIppPrinterWithTheirFields) {
    testkit::TempRegistry registry;
    testkit::IppPrinter printer("PgtDeck");
    ASSERT_TRUE(printer.ok()) << printer.error();
    // Reached by URI: DNS-SD host names need a resolver this machine may lack.
    std::string uri = printer.uri();
    platform::ProfileStore::forFile(platform::ProfileFile::OS2User)
        .set("PM_SPOOLER_QUEUE", "PgtDeck", platform::ProfileStore::Bytes(uri.begin(), uri.end()));
    PrnSetPrinterName("PgtDeck");
    std::strcpy(dev->header, "[File]||Page [Page]");
    // "#10" makes the right part of the footer read 10 on the first page and 11 on the second.
    std::strcpy(dev->footer, "|Confidential|[Page]#10");
    HDC dc = PrnStartJob(PRN_PORTRAIT, 2, 1, 0, "Sales", 0, nullptr);
    ASSERT_NE(dc, nullptr);
    DOCINFOA info{sizeof(DOCINFOA), "Sales", nullptr, nullptr, 0};
    ASSERT_EQ(StartDocA(dc, &info), 1);
    for (int page = 1; page <= 2; ++page) {
        StartPage(dc);
        drawDeckPage(dc, &pres.fields, page);
        ASSERT_EQ(PrnEndPage(dc, 1), 1);
    }
    // The pages as drawn straight into bitmaps of the printable size.
    int w = GetDeviceCaps(dc, HORZRES), h = GetDeviceCaps(dc, VERTRES);
    // The job's DC starts at the printable corner, while the rasterized page is a whole sheet, so
    // pixel (x, y) of a bitmap is found at (x + ox, y + oy) on the sheet.
    int ox = GetDeviceCaps(dc, PHYSICALOFFSETX), oy = GetDeviceCaps(dc, PHYSICALOFFSETY);
    std::vector<testkit::Raster> expected;
    for (int page = 1; page <= 2; ++page) {
        HDC mem = CreateCompatibleDC(dc);
        HBITMAP bm = CreateCompatibleBitmap(dc, w, h);
        HGDIOBJ old = SelectObject(mem, bm);
        drawDeckPage(mem, &pres.fields, page);
        // GetDIBits needs a bitmap that is not selected into any DC, so the old one is put back
        // first.
        SelectObject(mem, old);
        testkit::Raster r;
        r.width = w;
        r.height = h;
        r.pixels.resize(size_t(w) * size_t(h));
        BITMAPINFO bi{};
        // The negative height asks for rows from the top down, which puts row 0 of the raster at
        // the top of the page.
        bi.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        GetDIBits(mem, bm, 0, UINT(h), r.pixels.data(), &bi, DIB_RGB_COLORS);
        // The top byte of a 32-bit pixel carries no colour, so it is cleared to let plain white
        // compare equal to 0xFFFFFF.
        for (auto& p : r.pixels)
            p &= 0xFFFFFF;
        expected.push_back(std::move(r));
        DeleteObject(bm);
        DeleteDC(mem);
    }
    // The job ends only after the bitmaps are made, because their size and format are taken from
    // its DC.
    EXPECT_EQ(PrnEndJob(dc), 0);
    auto docs = printer.waitForDocuments(1, 20);
    ASSERT_EQ(docs.size(), 1u);
    std::string error;
    auto pages = testkit::RasterizeDocument(docs[0], 300, &error);
    ASSERT_EQ(pages.size(), 2u) << error;
    for (int i = 0; i < 2; ++i) {
        // Fewer than one pixel in a thousand may differ, which leaves room for small differences
        // in how the two ways render edges.
        long bad = testkit::CountDifferences(pages[size_t(i)], expected[size_t(i)], ox, oy, 40, 1);
        EXPECT_LT(bad, long(expected[size_t(i)].pixels.size() / 1000)) << "page " << i + 1;
        // The header's right part ("Page n") and the footer's centre are inked.
        auto inked = [&](int x0, int y0, int x1, int y1) {
            int n = 0;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x)
                    n += pages[size_t(i)].at(x + ox, y + oy) != 0xFFFFFF;
            return n;
        };
        EXPECT_GT(inked(w - 500, 100, w - 150, 300), 100) << "header right, page " << i + 1;
        EXPECT_GT(inked(w / 2 - 300, h - 200, w / 2 + 300, h - 100), 100) << "footer centre";
        EXPECT_EQ(inked(w / 2 - 100, 100, w / 2 + 100, 300), 0) << "nothing in the header centre";
    }
    // The two pages differ in their page numbers, not only in their bodies.
    long headerDiff = 0;
    // Only the header strip is compared; the body colours lie below it and can't add to the count.
    for (int y = 100; y < 300; ++y)
        for (int x = w - 500; x < w - 150; ++x)
            headerDiff += expected[0].at(x, y) != expected[1].at(x, y);
    EXPECT_GT(headerDiff, 20);
}

} // namespace
