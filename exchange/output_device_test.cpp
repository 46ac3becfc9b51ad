/*
 * Checks the output device and its settings records against a fake presentation whose hooks only
 * count calls. Each device is built by PrintInit on a heap the fixture owns, and the registry
 * starts with no print queue, so the shared display context stands in unless a test configures a
 * queue before it makes a device. The settings tests send a device through a record stream and
 * back. The stream version is set by hand on both sides, because the bytes do not carry it, so the
 * same bytes can be read as another version would read them.
 */
#include "exchange/output_device.h"

#include "exchange/print_settings.h"
#include "exchange/printer_state.h"
#include "shell/gdi_window_helpers.h"
#include "shell/record_stream_test_support.h"

#include "platform/kernel/profile_store.h"
#include "platform/testkit/temp_registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace streamtest;

// A presentation as the device sees it, with its hooks counted.
struct FakePres {
    // Value-initialised, so a hook that make() does not set, such as filePath, stays null and
    // counts as absent.
    PrnPresFields fields{};
    int geometryCalls = 0;
    int fitCalls = 0;
    int textCalls = 0;
    // The context last handed to the text hook. The device owns it, so the fake must not delete
    // it.
    HDC textDC = nullptr;
};

// The hooks get the owner pointer back as void*. The cast holds because make() stores the FakePres
// itself there, not its fields block.
void onGeometry(void* owner) {
    static_cast<FakePres*>(owner)->geometryCalls++;
}
void onFit(void* owner) {
    static_cast<FakePres*>(owner)->fitCalls++;
}
void onTextDC(void* owner, HDC dc, const XfMapping*) {
    auto* p = static_cast<FakePres*>(owner);
    p->textCalls++;
    p->textDC = dc;
}

class OutputDeviceTest : public StreamTest {
protected:
    void SetUp() override {
        StreamTest::SetUp();
        PrnInitLibrary();
        // The heap must exist before the first make(), which hands it to the presentation block. A
        // failed assertion here ends the set-up and the test body does not run.
        m_pool = MMHeapCreate("Pres device", 0x8000, 0x8000, MM_HEAP_NOT_DEFAULT);
        ASSERT_NE(m_pool, nullptr);
    }
    void TearDown() override {
        // All devices go before any fake is deleted, since each device points back into its fake's
        // fields. The library and the heap are still up at this point for the same reason.
        for (auto* p : m_made)
            PrnFreeDevice(p->fields.device);
        for (auto* p : m_made)
            delete p;
        PrnTermLibrary();
        MMHeapDestroy(m_pool);
        StreamTest::TearDown();
    }
    // Builds a fake and its device; display goes to PrintInit as the layout request. The fake
    // joins m_made before PrintInit runs, so teardown deletes it even if that call fails. The
    // failure is only recorded, so a caller can get a fake whose device is null.
    FakePres* make(int display = 0) {
        auto* p = new FakePres;
        m_made.push_back(p);
        p->fields.pool = m_pool;
        p->fields.owner = p;
        p->fields.setupPageGeometry = onGeometry;
        p->fields.fitPagesToDevice = onFit;
        p->fields.setTextDC = onTextDC;
        // Logical y grows upwards, so top is 7272 and bottom is 0. The ratio 10000 to 7272 is that
        // of the default page, 2794 to 2032.
        p->fields.pageRect = {0, 7272, 10000, 0};
        EXPECT_NE(PrintInit(&p->fields, display), nullptr);
        return p;
    }

    // As a member it is built before SetUp and destroyed after TearDown, so it covers the
    // library's whole life.
    testkit::TempRegistry m_registry; // no default print queue
    MMHeap m_pool = nullptr;
    std::vector<FakePres*> m_made;
};

// The fake asks for the printer layout, yet with no queue the device must turn layoutForDisplay on
// and take the display context.
TEST_F(OutputDeviceTest, WithoutPrinterTheDisplayStandsIn) {
    FakePres* p = make(0);
    PrsDevice* dev = p->fields.device;
    ASSERT_NE(dev, nullptr);
    EXPECT_EQ(dev->presentation, &p->fields);
    EXPECT_EQ(p->fields.layoutForDisplay, 1);
    ASSERT_NE(dev->dc, nullptr);
    EXPECT_EQ(GetDeviceCaps(dev->dc, TECHNOLOGY), DT_RASDISPLAY);
    EXPECT_EQ(dev->orientationSetting, PRN_AS_PAPER);
    EXPECT_EQ(dev->orientation, PRN_LANDSCAPE);
    EXPECT_EQ(p->geometryCalls, 1);
    // Making a device sets up the page geometry but does not refit existing pages; that takes
    // PrnSetupDevice with refit set, as a later test shows.
    EXPECT_EQ(p->fitCalls, 0);
    EXPECT_EQ(p->textCalls, 0);
    EXPECT_EQ(p->fields.colorDevice, 1); // a true-colour screen

    // Page size from the screen's pixels and physical aspect.
    LONG num = 0, den = 0;
    // The two values serve as the screen's width and height in millimetres. A screen of 1920
    // pixels over 480 mm has 1920 x 1000 / 480 = 4000 pixels per metre, and its page is 1920 x
    // 10000 / 4000 = 4800 tenths of a millimetre wide. The divisions truncate, so the test repeats
    // them in the same order.
    UIGetScreenAspect(&num, &den);
    int hpx = GetDeviceCaps(dev->dc, HORZRES), vpx = GetDeviceCaps(dev->dc, VERTRES);
    int32_t ppmX = int32_t(hpx * 1000LL / num), ppmY = int32_t(vpx * 1000LL / den);
    EXPECT_EQ(dev->resolution[0], ppmX);
    EXPECT_EQ(dev->resolution[1], ppmY);
    EXPECT_EQ(p->fields.pageWidth, int32_t(hpx * 10000LL / ppmX));
    EXPECT_EQ(p->fields.pageHeight, int32_t(vpx * 10000LL / ppmY));
    EXPECT_EQ(dev->bands[0], 0);
    EXPECT_EQ(dev->bands[1], 0);
    EXPECT_LE(std::abs(dev->bands[2]), 10); // rounding of the millimetre size only
    EXPECT_LE(std::abs(dev->bands[3]), 10);
    const int32_t page[4] = {0, 0, hpx, vpx};
    EXPECT_EQ(std::memcmp(dev->devicePage, page, sizeof page), 0);

    // The defaults of a new device.
    EXPECT_EQ(dev->printFormat, 1);
    EXPECT_EQ(dev->firstPage, 1);
    EXPECT_EQ(dev->lastPage, 999);
    EXPECT_EQ(dev->printOptions[0], 11);
    EXPECT_EQ(dev->printOptions[15], 16);
    EXPECT_EQ(dev->printOptionsTail, 0x1010);
    for (double m : dev->margins)
        EXPECT_EQ(m, 0.5);
}

TEST_F(OutputDeviceTest, DisplayContextIsSharedAndCounted) {
    // The count is shared by all presentations, so the test measures the change from here and not
    // an absolute number.
    int before = PrnDisplayDCUsers();
    FakePres* a = make(1);
    FakePres* b = make(0);
    EXPECT_EQ(PrnDisplayDCUsers(), before + 2);
    HDC shared = a->fields.device->dc;
    EXPECT_EQ(b->fields.device->dc, shared);
    PrnFreeDevice(a->fields.device);
    EXPECT_EQ(GetDeviceCaps(shared, TECHNOLOGY), DT_RASDISPLAY); // still alive
    PrnFreeDevice(b->fields.device);
    // Both devices are already freed, so the list is emptied to keep teardown from freeing them a
    // second time. The fakes must then be deleted by hand.
    m_made.clear();
    delete a;
    delete b;
    EXPECT_EQ(PrnDisplayDCUsers(), before);
    // Only if nobody held the context before the test do these two releases take the count to
    // zero. GetDeviceCaps gives 0 for a deleted context.
    if (before == 0) {
        EXPECT_EQ(GetDeviceCaps(shared, TECHNOLOGY), 0); // deleted with the last user
    }
}

// An inch is 254 tenths of a millimetre, so 0.5 gives 127. A band of 150 lifts that to 150 only
// when raise is set, while a margin of 254 already exceeds a band of 100 and stays.
TEST_F(OutputDeviceTest, MarginsInTenthsOfMillimetresRaisedToTheBands) {
    PrsDevice* dev = make()->fields.device;
    struct Case {
        double left;
        int32_t band;
        int raise;
        int32_t expectLeft;
    } cases[] = {{0.5, 0, 0, 127}, {0.5, 150, 1, 150}, {0.5, 150, 0, 127}, {1.0, 100, 1, 254}};
    for (const auto& c : cases) {
        // Index 0 is the left side in both arrays, but the orders differ after it: margins run
        // left, right, top, bottom, while bands and the output run left, top, right, bottom.
        dev->margins[0] = c.left;
        dev->bands[0] = c.band;
        int32_t m[4];
        PrnGetMargins(dev, m, c.raise);
        EXPECT_EQ(m[0], c.expectLeft) << c.left << " " << c.band;
        EXPECT_EQ(m[1], 127); // top
        EXPECT_EQ(m[2], 127); // right
    }
    dev->margins[2] = 1.0; // top in the device's order (left, right, top, bottom)
    int32_t m[4];
    PrnGetMargins(dev, m, 0);
    EXPECT_EQ(m[1], 254);
}

TEST_F(OutputDeviceTest, MarginAndPrintRectangles) {
    FakePres* p = make();
    PrsDevice* dev = p->fields.device;
    p->fields.pageWidth = 2794;
    p->fields.pageRect = {0, 7272, 10000, 0};
    // The screen's own bands can be off zero by rounding, which would shift the expected numbers.
    // After this only the left band counts.
    std::fill(std::begin(dev->bands), std::end(dev->bands), 0);
    dev->bands[0] = 254; // one inch
    // k = trunc(10000 / 2794 x 254) = 909 logical units per inch.
    GRRect r{};
    PrnGetMarginRect(dev, &r, 0);
    EXPECT_EQ(r.left, 909);       // the band raises the left margin
    EXPECT_EQ(r.top, 7272 - 454); // 127 x 909 / 254
    EXPECT_EQ(r.right, 10000 - 454);
    EXPECT_EQ(r.bottom, 454);
    // With bandsOnly the half-inch margins drop out. The left edge still moves by its band, while
    // the top, whose band is zero, returns to the page edge.
    PrnGetMarginRect(dev, &r, 1);
    EXPECT_EQ(r.left, 909);
    EXPECT_EQ(r.top, 7272);
    // Laid out for the display, the print rectangle of the bands is the page.
    p->fields.layoutForDisplay = 1;
    PrnGetPrintRect(dev, &r, 1);
    EXPECT_EQ(r.left, 0);
    p->fields.layoutForDisplay = 0;
    // The context is still the display's; clearing the layout flag alone is enough to bring the
    // band back.
    PrnGetPrintRect(dev, &r, 1);
    EXPECT_EQ(r.left, 909);
}

TEST_F(OutputDeviceTest, DeviceMappingFitsThePageIntoTheDevicePage) {
    FakePres* p = make();
    PrsDevice* dev = p->fields.device;
    XfMapping m{};
    ASSERT_EQ(PrnSetDeviceMapping(dev, &m), 1);
    EXPECT_EQ(m.windowExtX, 10000);
    EXPECT_EQ(m.windowExtY, 7272);
    EXPECT_GT(m.viewportExtX, 0);
    // The page keeps its aspect inside the device page.
    double page = 10000.0 / 7272.0, mapped = double(m.viewportExtX) / std::abs(m.viewportExtY);
    EXPECT_NEAR(mapped, page, 0.01);
    EXPECT_LE(m.viewportExtX, dev->devicePage[2] - dev->devicePage[0]);
    // The mapping comes back in m and the context stays in pixel units, which matters because
    // other presentations may share it.
    EXPECT_EQ(GetMapMode(dev->dc), MM_TEXT);
    // With device text, set-up hands the context and mapping to the port.
    p->fields.deviceText = 1;
    // The flag was off while the device was made, so this is the first text call. Passing refit as
    // 1 also brings the first call of the fit hook.
    EXPECT_EQ(PrnSetupDevice(dev, 1), 1);
    EXPECT_EQ(p->textCalls, 1);
    EXPECT_EQ(p->textDC, dev->dc);
    EXPECT_EQ(p->fitCalls, 1);
}

TEST_F(OutputDeviceTest, ConfiguredQueueGivesThePrinterAndItsOrientations) {
    // The queue must be stored before make(), since PrintInit picks the device. The stored value
    // ends in a semicolon, and the name is what precedes it: five characters for Laser.
    platform::ProfileStore::forFile(platform::ProfileFile::OS2User)
        .set("PM_SPOOLER", "QUEUE", {'L', 'a', 's', 'e', 'r', ';', 0});
    char queue[40];
    EXPECT_EQ(PrnGetDefaultQueue(queue, sizeof queue), 5);
    EXPECT_STREQ(queue, "Laser");

    FakePres* p = make(0);
    PrsDevice* dev = p->fields.device;
    EXPECT_EQ(p->fields.layoutForDisplay, 0);
    EXPECT_EQ(GetDeviceCaps(dev->dc, TECHNOLOGY), DT_RASPRINTER);
    EXPECT_TRUE(PrnGetCapsFlags() & PRN_CAP_OPENED);
    EXPECT_EQ(dev->orientationSetting, PRN_LANDSCAPE);
    // The platform's paper is taller than wide: the landscape context
    // reports it turned, the portrait one as the driver does.
    HDC land = PrnGetInfoDC(2), port = PrnGetInfoDC(1);
    ASSERT_NE(land, nullptr);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(PrnPaperIsPortrait(), 1);
    // Each pair holds a horizontal measure and its vertical partner. The landscape context must
    // answer the first with the driver's value for the second, while the portrait context passes
    // the value through unchanged.
    struct Pair {
        int a, b;
    } pairs[] = {{HORZSIZE, VERTSIZE}, {HORZRES, VERTRES}, {LOGPIXELSX, LOGPIXELSY}};
    for (auto [a, b] : pairs) {
        EXPECT_EQ(PrnGetDeviceCaps(land, a), GetDeviceCaps(land, b)) << a;
        EXPECT_EQ(PrnGetDeviceCaps(port, a), GetDeviceCaps(port, a)) << a;
    }
    EXPECT_EQ(dev->dc, land);
    EXPECT_GT(p->fields.pageWidth, p->fields.pageHeight);
    EXPECT_EQ(p->fields.colorDevice, 1);
}

// Records 23 and 600.
class PrintSettingsTest : public OutputDeviceTest {
protected:
    // Writes the device's settings under the given stream version and returns the raw file. It
    // holds nothing but the records, so a version that writes none leaves it empty.
    std::string write(PrsDevice* dev, DWORD version) {
        IOStream* s = open("s.pgt", 24);
        EXPECT_NE(s, nullptr);
        IOSetVersion(s, version);
        EXPECT_EQ(PrnWriteSettings(dev, s), 0);
        IOClose(s, FALSE);
        return readFile(path("s.pgt"));
    }
    // Feeds the bytes to the settings reader until the stream has no further record. The reader
    // runs inside IOCatchErrJump and its result is dropped, so a damaged record still leads on to
    // the caller's checks.
    void read(FakePres* p, const std::string& bytes, DWORD version, int keep = 0) {
        IOStream* s = openBytes(bytes);
        ASSERT_NE(s, nullptr);
        IOSetVersion(s, version);
        WORD type = 0;
        while (IOGetRecType(s, &type) == 0 && type != IO_TYPE_NONE) {
            IOCatchErrJump(s, [&] {
                PrnReadSettings(&p->fields, s, keep);
                return 0;
            });
            // The type is fetched again because the reader may have moved past the record. One
            // that is neither 23 nor 600 is skipped so the loop advances.
            if (IOGetRecType(s, &type) != 0 || type == IO_TYPE_NONE)
                break;
            if (type != PRN_REC_SETTINGS && type != PRN_REC_SAVED_MARGINS)
                IOSkipRec(s);
        }
        IOClose(s, TRUE);
    }
    // Lists type and body length of each record. Both are 16-bit, low byte first: 17 00 84 04 in
    // hex is type 23 with 1156 bytes. The casts to BYTE keep 0x84 from becoming negative.
    static std::vector<std::pair<int, int>> records(const std::string& bytes) {
        std::vector<std::pair<int, int>> out;
        for (size_t at = 0; at + 4 <= bytes.size();) {
            int type = BYTE(bytes[at]) | BYTE(bytes[at + 1]) << 8;
            int len = BYTE(bytes[at + 2]) | BYTE(bytes[at + 3]) << 8;
            out.emplace_back(type, len);
            // The stored length leaves out the four header bytes, so they are added to reach the
            // next record.
            at += 4 + size_t(len);
        }
        return out;
    }
};

// Stream version 0x90001 is the first listed here that writes the records. Record 600 has 37 bytes
// under version 9 and 33 under version 10.
TEST_F(PrintSettingsTest, VersionsDecideWhatIsWritten) {
    PrsDevice* dev = make()->fields.device;
    struct Case {
        DWORD version;
        std::vector<std::pair<int, int>> expected;
    } cases[] = {
        {0x90000, {}},
        {0x90001, {{23, 1156}, {600, 37}}},
        {0x90004, {{23, 1156}, {600, 37}}},
        {0xA0000, {{23, 1156}, {600, 33}}},
        {0xA0004, {{23, 1156}, {600, 33}}},
        {0x80000, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(records(write(dev, c.version)), c.expected) << std::hex << c.version;
}

TEST_F(PrintSettingsTest, SettingsReadBackAsWritten) {
    FakePres* a = make();
    PrsDevice* dev = a->fields.device;
    // The values differ from those of a new device, so a field lost on the way shows up as a
    // mismatch.
    std::strcpy(dev->header, "Quarterly review");
    std::strcpy(dev->footer, "Page &p");
    dev->margins[0] = 1.25;
    dev->margins[3] = 0.75;
    dev->savedMargins[1] = 2.5;
    dev->savedMarginsFlag = 1;
    dev->dateFormat = 5;
    dev->timeFormat = 3;
    dev->storedWord = -2;
    dev->printOptions[3] = 99;
    std::strcpy(dev->headerFontName, "Helvetica");
    std::string bytes = write(dev, 0xA0004);

    FakePres* b = make();
    read(b, bytes, 0xA0004);
    PrsDevice* got = b->fields.device;
    EXPECT_STREQ(got->header, "Quarterly review");
    EXPECT_STREQ(got->footer, "Page &p");
    EXPECT_EQ(got->margins[0], 1.25);
    EXPECT_EQ(got->margins[3], 0.75);
    EXPECT_EQ(got->savedMargins[1], 2.5);
    EXPECT_EQ(got->savedMarginsFlag, 1);
    EXPECT_EQ(got->dateFormat, 5);
    EXPECT_EQ(got->timeFormat, 3);
    EXPECT_EQ(got->storedWord, -2);
    EXPECT_EQ(got->printOptions[3], 99);
    EXPECT_STREQ(got->headerFontName, "Helvetica");
    // Loading settings does not count as changing them.
    EXPECT_EQ(got->settingsChanged, 0);
}

TEST_F(PrintSettingsTest, FormatsOutOfRangeForTheVersionReadAsZero) {
    FakePres* a = make();
    a->fields.device->dateFormat = 5;
    a->fields.device->timeFormat = 9;
    // Written once and read under two versions, so only the reader's limits differ. Date format 5
    // survives 0xA0000 but not 0x90004; time format 9 is dropped by both.
    std::string bytes = write(a->fields.device, 0xA0004);
    struct Case {
        DWORD version;
        WORD date;
    } cases[] = {{0xA0000, 5}, {0x90004, 0}};
    for (const auto& c : cases) {
        FakePres* b = make();
        read(b, bytes, c.version);
        EXPECT_EQ(b->fields.device->dateFormat, c.date) << std::hex << c.version;
        EXPECT_EQ(b->fields.device->timeFormat, 0);
    }
}

TEST_F(PrintSettingsTest, ShortAndOldLayoutRecordsSetOnlyTheOrientation) {
    std::string full = write(make()->fields.device, 0xA0004);
    // Record 23 of layout 2: only the orientation counts.
    std::string layout2 = full.substr(4, 1156);
    // The substring left out the four-byte record header, so byte 0 is the layout number at the
    // start of the body.
    layout2[0] = 2;
    layout2[24] = 'X'; // a header that must not be taken
    // Record 23 cut short, and record 600 with too few bytes for the margins.
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"layout 2", shortRec(23, layout2)},
        {"cut to 30 bytes", shortRec(23, full.substr(4, 30))},
        {"cut to 1 byte", shortRec(23, full.substr(4, 1))},
        {"margins cut", shortRec(600, std::string(20, '\x7F'))},
    };
    for (const auto& c : cases) {
        FakePres* p = make();
        // A marker that any accepted header text would overwrite. Twenty bytes cannot hold the
        // four saved margins, which need 32, so that case must leave the flag at 0 as well.
        std::strcpy(p->fields.device->header, "kept");
        read(p, c.bytes, 0xA0004);
        EXPECT_STREQ(p->fields.device->header, "kept") << c.what;
        EXPECT_EQ(p->fields.device->margins[0], 0.5) << c.what;
        EXPECT_EQ(p->fields.device->savedMarginsFlag, 0) << c.what;
        EXPECT_NE(p->fields.device->dc, nullptr) << c.what;
    }
}

TEST_F(PrintSettingsTest, PlayerModeForcesTheDisplayLayout) {
    FakePres* a = make();
    // With no printer make() has turned this flag on; it is cleared so that the written settings
    // ask for the printer layout.
    a->fields.layoutForDisplay = 0;
    std::string bytes = write(a->fields.device, 0xA0004);
    FakePres* b = make();
    b->fields.playerMode = 1;
    read(b, bytes, 0xA0004);
    EXPECT_EQ(b->fields.layoutForDisplay, 1);
}

TEST_F(PrintSettingsTest, SavedMarginsSwapAndAspectMargins) {
    FakePres* p = make();
    PrsDevice* dev = p->fields.device;
    dev->margins[0] = 1.0;
    // With 1 the margins are copied to the saved set; with 0, below, they are copied back and the
    // flag is cleared. The 3.0 in between proves that the restore took place.
    PrnSwapSavedMargins(&p->fields, 1);
    EXPECT_EQ(dev->savedMargins[0], 1.0);
    dev->margins[0] = 3.0;
    PrnSwapSavedMargins(&p->fields, 0);
    EXPECT_EQ(dev->margins[0], 1.0);
    EXPECT_EQ(dev->savedMarginsFlag, 0);

    // A4 portrait: 2100 / 2970 = 0.707 is not below 0.666, so the height
    // is 2970 - 63 and the width two thirds of it.
    p->fields.pageWidth = 2100;
    p->fields.pageHeight = 2970;
    PrnFitMarginsToAspect(dev);
    // The height is 2907 and the width 1938. The leftover is split between two sides and turned
    // into inches: 63 / 2 / 254 is about 0.124 at the top, and 162 / 2 / 254 about 0.319 at the
    // left.
    double height = 2970 - 63, width = height * 2 / 3;
    EXPECT_NEAR(dev->margins[2], (2970 - height) / 2 / 254, 1e-9);
    EXPECT_NEAR(dev->margins[0], (2100 - width) / 2 / 254, 1e-9);
}

} // namespace

namespace {

TEST_F(PrintSettingsTest, OlderFilesKeepHeadersInTheCodedForm) {
    FakePres* a = make();
    std::strcpy(a->fields.device->header, "Word[Page]\r\n[File] [Date]");
    std::strcpy(a->fields.device->footer, "50\\% #1");
    std::string bytes = write(a->fields.device, 0x90001);
    // In the coded form the page field is #, the line break ~ and the file field @.
    EXPECT_NE(bytes.find("Word#~@ "), std::string::npos) << "coded on the way out";
    FakePres* b = make();
    read(b, bytes, 0x90001);
    EXPECT_STREQ(b->fields.device->header, "Word[Page]\r\n[File] ") << "the date has no coded form";
    // A plain # would read as the page field, so it comes back with a backslash before it.
    EXPECT_STREQ(b->fields.device->footer, "50\\% \\#1");
    // Version 10 keeps the editable form as it is.
    FakePres* c = make();
    read(c, write(a->fields.device, 0xA0000), 0xA0000);
    EXPECT_STREQ(c->fields.device->header, "Word[Page]\r\n[File] [Date]");
}

} // namespace
