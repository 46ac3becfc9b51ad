/*
 * Exercises the driver settings and printer selection end to end, from single job properties up to
 * the setup dialog and the printer list. Most tests share a fixture that resets the program-wide
 * printing state and supplies a main window, whose recorded device-mode changes show what the code
 * announced. Settings travel from the profile entry into a device-mode block and back again, so
 * several tests change something and then ask a second time to prove that it was kept. The
 * property mapping needs none of this state and runs as a plain test.
 */
#include "exchange/print_job.h"
#include "exchange/printer_setup.h"
#include "exchange/printer_state.h"
#include "exchange/printing_test_support.h"
#include "shell/app_environment.h"
#include "shell/error_queue.h"

#include "platform/kernel/profile_store.h"
#include "platform/testkit/print_harness.h"
#include "platform/testkit/temp_registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using printtest::MainWindow;

// The registry is a member, so it exists before SetUp runs and outlives TearDown; the profile
// entries the tests write are made and read between those two points.
class PrinterSetup : public ::testing::Test {
protected:
    // The printing state is reset first, so that a queue or a device-mode block chosen by an
    // earlier test cannot show through. The window must exist before it is registered as the main
    // window.
    void SetUp() override {
        PrnInitLibrary();
        main = MainWindow::create();
        AppSetMainWindow(main);
    }
    // The application lets go of the window before it is destroyed and so never holds a dead
    // handle. PrnTermLibrary then deletes the information contexts and the cached device-mode
    // block that the test left behind.
    void TearDown() override {
        AppSetMainWindow(nullptr);
        DestroyWindow(main);
        PrnTermLibrary();
    }
    platform::ProfileStore& profile() {
        return platform::ProfileStore::forFile(platform::ProfileFile::OS2User);
    }
    testkit::TempRegistry registry;
    HWND main = nullptr;
};

// Works in two calls: the size query tells how long the block with its trailing driver data is,
// then the real call fills a buffer of that length. A negative size becomes an empty buffer
// instead of a huge one. Only the second call's result reaches rc, so a test that expects a
// failure of the size query has to call PrnQueueDeviceMode itself.
std::vector<BYTE> deviceMode(const char* queue, int mode, const DEVMODEA* in = nullptr,
                             int* rc = nullptr) {
    int size = PrnQueueDeviceMode(nullptr, nullptr, nullptr, queue, PRN_DM_SIZE);
    std::vector<BYTE> out(size_t(std::max(size, 0)));
    int r = PrnQueueDeviceMode(nullptr, reinterpret_cast<DEVMODEA*>(out.data()), in, queue, mode);
    if (rc)
        *rc = r;
    return out;
}

TEST(JobProperties, MapOntoTheDeviceModeFields) {
    struct Case {
        int property, value;
        DWORD bit;
        // A pointer to member lets one loop check a different field for each row.
        int16_t DEVMODEA::*field;
        int expected; // -999: the bit stays clear
    };
    // The rows pin the places where property values and Win32 values differ. Quality 3 is a grade
    // and becomes the negative -3, while 600 is a plain resolution and stays. Paper 16 becomes 9
    // (A4), but 3 and 17 have no counterpart and clear the bit. Two-sided values 2 and 3 trade
    // places as 3 and 2, and collate 2 and 1 become 1 and 0. A resolution packs y into the high
    // word and x into the low word, so (600 << 16) | 300 gives a y of 600.
    const Case cases[] = {
        {PRN_PROP_ORIENTATION, 2, DM_ORIENTATION, &DEVMODEA::dmOrientation, 2},
        {PRN_PROP_COLOR, 1, DM_COLOR, &DEVMODEA::dmColor, 1},
        {PRN_PROP_QUALITY, 3, DM_PRINTQUALITY, &DEVMODEA::dmPrintQuality, -3},
        {PRN_PROP_QUALITY, 600, DM_PRINTQUALITY, &DEVMODEA::dmPrintQuality, 600},
        {PRN_PROP_PAPER, 16, DM_PAPERSIZE, &DEVMODEA::dmPaperSize, 9},
        {PRN_PROP_PAPER, 7, DM_PAPERSIZE, &DEVMODEA::dmPaperSize, 2},
        {PRN_PROP_PAPER, 3, DM_PAPERSIZE, &DEVMODEA::dmPaperSize, -999},
        {PRN_PROP_PAPER, 17, DM_PAPERSIZE, &DEVMODEA::dmPaperSize, -999},
        {PRN_PROP_SOURCE, 11, DM_DEFAULTSOURCE, &DEVMODEA::dmDefaultSource, 11},
        {PRN_PROP_SOURCE, 12, DM_DEFAULTSOURCE, &DEVMODEA::dmDefaultSource, 14},
        {PRN_PROP_SOURCE, 13, DM_DEFAULTSOURCE, &DEVMODEA::dmDefaultSource, -999},
        {PRN_PROP_DUPLEX, 0, DM_DUPLEX, &DEVMODEA::dmDuplex, 1},
        {PRN_PROP_DUPLEX, 2, DM_DUPLEX, &DEVMODEA::dmDuplex, 3},
        {PRN_PROP_DUPLEX, 3, DM_DUPLEX, &DEVMODEA::dmDuplex, 2},
        {PRN_PROP_COLLATE, 2, DM_COLLATE, &DEVMODEA::dmCollate, 1},
        {PRN_PROP_COLLATE, 1, DM_COLLATE, &DEVMODEA::dmCollate, 0},
        {PRN_PROP_COPIES, 7, DM_COPIES, &DEVMODEA::dmCopies, 7},
        {PRN_PROP_SCALE, 50, DM_SCALE, &DEVMODEA::dmScale, 50},
        {PRN_PROP_RESOLUTION, (600 << 16) | 300, DM_YRESOLUTION, &DEVMODEA::dmYResolution, 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.property) + "=" + std::to_string(c.value));
        DEVMODEA dm{};
        dm.dmFields = c.bit; // a clear must really clear it
        PrnApplyJobProperty(&dm, c.property, c.value, nullptr);
        if (c.expected == -999) {
            EXPECT_EQ(dm.dmFields & c.bit, 0u);
        } else {
            EXPECT_NE(dm.dmFields & c.bit, 0u);
            EXPECT_EQ(dm.*c.field, c.expected);
        }
    }
    DEVMODEA dm{};
    // Here the low word is 0, so the 600 found in dmPrintQuality can only come from the high word.
    PrnApplyJobProperty(&dm, PRN_PROP_RESOLUTION, 600 << 16, nullptr);
    EXPECT_EQ(dm.dmPrintQuality, 600) << "a y resolution also sets the quality";
    // The form is the property carried by the text argument; its number is passed as 0.
    PrnApplyJobProperty(&dm, PRN_PROP_FORM, 0, "A4");
    EXPECT_STREQ(dm.dmFormName, "A4");
}

TEST_F(PrinterSetup, DeviceModeComesFromTheDriverDefaultsAndIsKeptInTheProfile) {
    int rc = 0;
    auto block = deviceMode("Office", PRN_DM_COPY, nullptr, &rc);
    ASSERT_EQ(rc, 1);
    // dm points into block, which therefore has to stay alive and unresized while dm is used,
    // including as the input of the later modify call.
    auto* dm = reinterpret_cast<DEVMODEA*>(block.data());
    EXPECT_STREQ(dm->dmDeviceName, "Office");
    EXPECT_EQ(dm->dmSpecVersion, 0x320);
    EXPECT_EQ(dm->dmSize, sizeof(DEVMODEA));
    EXPECT_EQ(dm->dmDriverExtra, sizeof(PrnDriverData));
    EXPECT_EQ(dm->dmOrientation, DMORIENT_PORTRAIT);
    EXPECT_EQ(dm->dmCopies, 1);
    // Asking for the block is enough to write the profile entry; nothing was stored explicitly
    // before this point.
    auto key = profile().keyNames("VarloPrint");
    ASSERT_TRUE(key && key->size() == 1);
    EXPECT_EQ((*key)[0], "Office.Office") << "queue and driver name";

    // A change given in modify mode is stored and comes back on the next copy.
    dm->dmOrientation = DMORIENT_LANDSCAPE;
    dm->dmCopies = 3;
    // dmFields is narrowed to the two edited fields, so the modify call is told about these
    // changes alone.
    dm->dmFields = DM_ORIENTATION | DM_COPIES;
    deviceMode("Office", PRN_DM_MODIFY | PRN_DM_UPDATE, dm, &rc);
    ASSERT_EQ(rc, 1);
    // No input block is passed, so landscape and 3 copies can only come from what the previous
    // call stored.
    auto again = deviceMode("Office", PRN_DM_COPY);
    EXPECT_EQ(reinterpret_cast<DEVMODEA*>(again.data())->dmOrientation, DMORIENT_LANDSCAPE);
    EXPECT_EQ(reinterpret_cast<DEVMODEA*>(again.data())->dmCopies, 3);

    // A stored entry of another size is dropped for the defaults.
    profile().set("VarloPrint", "Office.Office", {1, 2, 3, 4});
    // The entry is 4 bytes long where a PrnDriverData is expected, so its content is not used:
    // orientation is portrait again, and the copy call has replaced the entry with one of full
    // size.
    auto fresh = deviceMode("Office", PRN_DM_COPY, nullptr, &rc);
    ASSERT_EQ(rc, 1);
    EXPECT_EQ(reinterpret_cast<DEVMODEA*>(fresh.data())->dmOrientation, DMORIENT_PORTRAIT);
    auto stored = profile().get("VarloPrint", "Office.Office");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->size(), sizeof(PrnDriverData));

    // An empty queue name is an error (-1), distinct from the 1 of a successful call.
    EXPECT_EQ(PrnQueueDeviceMode(nullptr, nullptr, nullptr, "", PRN_DM_COPY), -1);
    EXPECT_EQ(PrnQueueDeviceMode(nullptr, nullptr, nullptr, "Office", PRN_DM_SIZE),
              int(sizeof(DEVMODEA) + sizeof(PrnDriverData)));
}

TEST_F(PrinterSetup, SelectingAPrinterTellsTheMainWindowAndDropsTheOldContexts) {
    PrnSetPrinterName("First");
    // This context and the device-mode block fetched next belong to "First", which gives the
    // selection below something old to replace.
    HDC before = PrnGetInfoDC(1);
    ASSERT_NE(before, nullptr);
    ASSERT_NE(PrnGetDevMode(nullptr, nullptr, nullptr), nullptr);
    PrnPrinterRecord r{};
    std::strcpy(r.queue, "Second");
    std::strcpy(r.driver, "Acme Laser");
    std::strcpy(r.port, "ipp://printer/ipp");
    // The fixture starts with empty driver and port names, so queue, driver and port all differ
    // and the flags add up to 7.
    EXPECT_EQ(PrnSelectPrinter(&r), 1 | 2 | 4);
    ASSERT_EQ(MainWindow::devModeChanges.size(), 1u);
    EXPECT_EQ(MainWindow::devModeChanges[0], "Acme Laser");
    char name[40];
    // The result counts the ending 0: six letters and one more.
    EXPECT_EQ(PrnGetPrinterName(name, sizeof name), 7);
    EXPECT_STREQ(name, "Second");
    char title[100];
    PrnGetPrinterTitle(title, sizeof title);
    EXPECT_STREQ(title, "Second on ipp://printer/ipp");
    DEVMODEA* dm = PrnGetDevMode(nullptr, nullptr, nullptr);
    ASSERT_NE(dm, nullptr);
    EXPECT_STREQ(dm->dmDeviceName, "Second") << "the new printer's settings";
    int changed = -1;
    // Repeating the current values must yield no flags. changed starts at -1 so that the expected
    // 0 proves it was written.
    EXPECT_EQ(PrnSetPrinter(0, "Second", "ipp://printer/ipp", "Acme Laser", "Second", &changed), 0);
    EXPECT_EQ(changed, 0);
}

TEST_F(PrinterSetup, SetupDialogStoresTheConfirmedJobProperties) {
    PrnSetPrinterName("Office");
    // The hook has to be set before PrnSetupDialog is called, because that call returns only after
    // the hook has pressed OK. The messages are sent, not posted, so the controls hold their new
    // values by the time IDOK arrives.
    MainWindow::onIdle = [](HWND dialog) {
        SendDlgItemMessageA(dialog, 102, BM_CLICK, 0, 0); // landscape
        SendDlgItemMessageA(dialog, 105, BM_CLICK, 0, 0); // A4
        SetDlgItemTextA(dialog, 103, "4");
        SendMessageA(dialog, WM_COMMAND, IDOK, 0);
    };
    ASSERT_EQ(PrnSetupDialog(main), 1);
    EXPECT_EQ(MainWindow::devModeChanges.size(), 1u);
    DEVMODEA* dm = PrnGetDevMode(nullptr, nullptr, nullptr);
    ASSERT_NE(dm, nullptr);
    EXPECT_EQ(dm->dmOrientation, DMORIENT_LANDSCAPE);
    EXPECT_EQ(dm->dmPaperSize, DMPAPER_A4);
    EXPECT_EQ(dm->dmCopies, 4);
    EXPECT_STREQ(dm->dmFormName, "A4");

    // Cancelling must leave both the announcement count and the stored 4 copies as the confirmed
    // run left them.
    MainWindow::onIdle = [](HWND dialog) { SendMessageA(dialog, WM_COMMAND, IDCANCEL, 0); };
    EXPECT_EQ(PrnSetupDialog(main), 0);
    EXPECT_EQ(MainWindow::devModeChanges.size(), 1u) << "a refusal changes nothing";
    EXPECT_EQ(PrnGetDevMode(nullptr, nullptr, nullptr)->dmCopies, 4);
}

TEST_F(PrinterSetup, EnumPrintersListsTheIppPrinterFoundThroughCups) {
    // The printer object lives to the end of the test, since the description at the bottom is
    // looked up for the same queue.
    testkit::IppPrinter printer("PgtSetup");
    ASSERT_TRUE(printer.ok()) << printer.error();
    DWORD needed = 0, count = 0;
    EXPECT_EQ(PrnEnumPrinters(PRINTER_ENUM_LOCAL, nullptr, 1, nullptr, 0, &needed, &count), 0)
        << "level 2 only";
    // With no buffer the call returns 0 yet still reports the needed size, which the second call
    // relies on.
    EXPECT_EQ(PrnEnumPrinters(PRINTER_ENUM_LOCAL, "srv", 2, nullptr, 0, &needed, &count), 0);
    ASSERT_GT(needed, sizeof(PRINTER_INFO_2A));
    // The 64 spare bytes make the buffer larger than needed, so the pointer check below, bounded
    // by needed, also catches a string placed in the spare part.
    std::vector<BYTE> buffer(needed + 64);
    ASSERT_EQ(PrnEnumPrinters(PRINTER_ENUM_LOCAL, "srv", 2, buffer.data(), DWORD(buffer.size()),
                              &needed, &count),
              1);
    auto* entries = reinterpret_cast<PRINTER_INFO_2A*>(buffer.data());
    const PRINTER_INFO_2A* found = nullptr;
    // Other printers may be installed on the machine, so the entry is searched by name and count
    // is not compared with 1.
    for (DWORD i = 0; i < count; ++i)
        if (std::string(entries[i].pPrinterName) == "PgtSetup")
            found = &entries[i];
    ASSERT_NE(found, nullptr);
    // The server name passed in comes back in the entry.
    EXPECT_STREQ(found->pServerName, "srv");
    EXPECT_STREQ(found->pDriverName, "Pgt Test Printer");
    EXPECT_EQ(found->Status, PRINTER_STATUS_IDLE);
    for (DWORD i = 0; i < count; ++i)
        for (LPSTR s : {entries[i].pPrinterName, entries[i].pPortName, entries[i].pComment})
            EXPECT_TRUE(reinterpret_cast<BYTE*>(s) >= buffer.data() &&
                        reinterpret_cast<BYTE*>(s) < buffer.data() + needed)
                << "strings sit in the caller's buffer";

    PrnSetPrinterName("PgtSetup");
    char description[80];
    PrnGetPrinterDescription(description, sizeof description);
    EXPECT_STREQ(description, "Pgt Test Printer");
}

} // namespace
