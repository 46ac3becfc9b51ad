#include "platform/kernel/profile_store.h"
#include "platform/testkit/print_harness.h"
#include "platform/testkit/temp_registry.h"
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// Two pages with shapes, lines and text, drawn the same on any DC.
void drawPage(HDC dc, int page) {
    RECT all{0, 0, GetDeviceCaps(dc, HORZRES), GetDeviceCaps(dc, VERTRES)};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    HBRUSH red = CreateSolidBrush(RGB(200, 30, 30));
    HPEN blue = CreatePen(PS_SOLID, 6, RGB(20, 40, 220));
    HGDIOBJ oldBrush = SelectObject(dc, red);
    HGDIOBJ oldPen = SelectObject(dc, blue);
    if (page == 1) {
        Rectangle(dc, 150, 150, 900, 600);
        Ellipse(dc, 1000, 300, 1800, 1200);
    } else {
        MoveToEx(dc, 100, 100, nullptr);
        LineTo(dc, 2000, 2800);
        RoundRect(dc, 400, 1600, 1400, 2200, 80, 80);
    }
    HFONT font =
        CreateFontA(-120, 0, 0, 0, FW_BOLD, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Liberation Sans");
    HGDIOBJ oldFont = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    const char* text = page == 1 ? "First page" : "Second page";
    TextOutA(dc, 200, 2400, text, int(std::strlen(text)));
    SelectObject(dc, oldFont);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(font);
    DeleteObject(red);
    DeleteObject(blue);
}

// The page as drawn straight into a bitmap of the printer's printable size.
testkit::Raster drawnDirectly(HDC printer, int page) {
    int w = GetDeviceCaps(printer, HORZRES), h = GetDeviceCaps(printer, VERTRES);
    HDC mem = CreateCompatibleDC(printer);
    HBITMAP bm = CreateCompatibleBitmap(printer, w, h);
    HGDIOBJ old = SelectObject(mem, bm);
    drawPage(mem, page);
    testkit::Raster r;
    r.width = w;
    r.height = h;
    r.pixels.resize(size_t(w) * size_t(h));
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    SelectObject(mem, old);
    GetDIBits(mem, bm, 0, UINT(h), r.pixels.data(), &bi, DIB_RGB_COLORS);
    for (auto& p : r.pixels)
        p &= 0xFFFFFF;
    DeleteObject(bm);
    DeleteDC(mem);
    return r;
}

int printTwoPages(HDC dc, const char* output) {
    DOCINFOA info{sizeof(DOCINFOA), "Two pages", output, nullptr, 0};
    if (StartDocA(dc, &info) <= 0)
        return -1;
    for (int page = 1; page <= 2; ++page) {
        StartPage(dc);
        drawPage(dc, page);
        if (EndPage(dc) <= 0)
            return -1;
    }
    return EndDoc(dc);
}

// Every page of `doc` at 300 dpi matches the page drawn directly, placed at
// the printable offset.
void expectPagesAsDrawn(const fs::path& doc, HDC printer) {
    std::string error;
    auto pages = testkit::RasterizeDocument(doc, 300, &error);
    ASSERT_EQ(pages.size(), 2u) << error;
    int ox = GetDeviceCaps(printer, PHYSICALOFFSETX), oy = GetDeviceCaps(printer, PHYSICALOFFSETY);
    for (int page = 1; page <= 2; ++page) {
        const auto& got = pages[size_t(page - 1)];
        EXPECT_EQ(got.width, GetDeviceCaps(printer, PHYSICALWIDTH));
        EXPECT_EQ(got.height, GetDeviceCaps(printer, PHYSICALHEIGHT));
        auto expected = drawnDirectly(printer, page);
        long bad = testkit::CountDifferences(got, expected, ox, oy, 40, 1);
        EXPECT_LT(bad, long(expected.pixels.size() / 1000)) << doc << " page " << page;
        // The margin outside the printable area stays white.
        EXPECT_EQ(got.at(ox / 2, oy / 2), 0xFFFFFFu);
    }
}

TEST(PrintJob, FilesHoldThePagesAsDrawnInPdfAndPostScript) {
    testkit::TempDir dir;
    for (const char* name : {"out.pdf", "out.ps"}) {
        SCOPED_TRACE(name);
        HDC dc = CreateDCA("Any printer", "Any printer", nullptr, nullptr);
        ASSERT_NE(dc, nullptr);
        fs::path out = dir.path() / name;
        ASSERT_EQ(printTwoPages(dc, out.c_str()), 1);
        std::ifstream in(out, std::ios::binary);
        char magic[4] = {};
        in.read(magic, 4);
        EXPECT_EQ(std::string(magic, 4), std::string(name) == "out.pdf" ? "%PDF" : "%!PS");
        expectPagesAsDrawn(out, dc);
        DeleteDC(dc);
    }
}

TEST(PrintJob, LandscapeDeviceModeTurnsThePaper) {
    DEVMODEA dm{};
    dm.dmSize = sizeof dm;
    dm.dmFields = DM_ORIENTATION | DM_PAPERSIZE;
    dm.dmOrientation = DMORIENT_LANDSCAPE;
    dm.dmPaperSize = DMPAPER_A4;
    HDC dc = CreateDCA("Any printer", "Any printer", nullptr, &dm);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(GetDeviceCaps(dc, PHYSICALWIDTH), 3508);
    EXPECT_EQ(GetDeviceCaps(dc, PHYSICALHEIGHT), 2480);
    EXPECT_GT(GetDeviceCaps(dc, HORZRES), GetDeviceCaps(dc, VERTRES));
    testkit::TempDir dir;
    fs::path out = dir.path() / "wide.pdf";
    DOCINFOA info{sizeof(DOCINFOA), "Wide", out.c_str(), nullptr, 0};
    ASSERT_EQ(StartDocA(dc, &info), 1);
    StartPage(dc);
    EndPage(dc);
    EndDoc(dc);
    std::string error;
    auto pages = testkit::RasterizeDocument(out, 100, &error);
    ASSERT_EQ(pages.size(), 1u) << error;
    EXPECT_GT(pages[0].width, pages[0].height);
    DeleteDC(dc);
}

BOOL refuse(HDC, int) {
    return FALSE;
}

TEST(PrintJob, AbortedAndFailedDocumentsLeaveNoFile) {
    testkit::TempDir dir;
    HDC dc = CreateDCA("Any printer", "Any printer", nullptr, nullptr);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(StartPage(dc), SP_ERROR) << "no document";
    EXPECT_EQ(EndDoc(dc), SP_ERROR);

    fs::path out = dir.path() / "aborted.pdf";
    DOCINFOA info{sizeof(DOCINFOA), "Aborted", out.c_str(), nullptr, 0};
    ASSERT_EQ(StartDocA(dc, &info), 1);
    EXPECT_EQ(StartDocA(dc, &info), SP_ERROR) << "one document at a time";
    StartPage(dc);
    EXPECT_EQ(AbortDoc(dc), 1);
    EXPECT_FALSE(fs::exists(out));

    // The abort procedure stops the document at the page's end.
    ASSERT_EQ(SetAbortProc(dc, refuse), 1);
    ASSERT_EQ(StartDocA(dc, &info), 1);
    StartPage(dc);
    EXPECT_EQ(EndPage(dc), SP_APPABORT);
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(EndDoc(dc), SP_ERROR);

    DOCINFOA bad{sizeof(DOCINFOA), "Nowhere", "/nonexistent-dir/x.pdf", nullptr, 0};
    EXPECT_EQ(StartDocA(dc, &bad), SP_ERROR);
    EXPECT_FALSE(platform::print::LastError().empty());

    HDC info2 = CreateICA("Any printer", "Any printer", nullptr, nullptr);
    EXPECT_EQ(StartDocA(info2, &info), SP_ERROR) << "an information context prints nothing";
    DeleteDC(info2);
    DeleteDC(dc);
}

TEST(PrintQueues, IppPrinterIsFoundThroughCupsAndTakesTheJob) {
    testkit::TempRegistry registry;
    testkit::IppPrinter printer("PgtTest");
    ASSERT_TRUE(printer.ok()) << printer.error();

    // Announced on the network: CUPS lists it with its make and model.
    platform::print::Queue q;
    ASSERT_TRUE(platform::print::FindQueue("PgtTest", &q));
    EXPECT_EQ(q.makeModel, "Pgt Test Printer");

    // The same printer named by URI in the profile, reached directly.
    std::string uri = printer.uri();
    platform::ProfileStore::forFile(platform::ProfileFile::OS2User)
        .set("PM_SPOOLER_QUEUE", "Direct", platform::ProfileStore::Bytes(uri.begin(), uri.end()));
    ASSERT_TRUE(platform::print::FindQueue("Direct", &q));
    EXPECT_EQ(q.uri, uri);
    EXPECT_EQ(q.makeModel, "Pgt Test Printer");
    EXPECT_EQ(q.state, 3);

    HDC dc = CreateDCA("Direct", "Direct", nullptr, nullptr);
    ASSERT_NE(dc, nullptr);
    ASSERT_EQ(printTwoPages(dc, nullptr), 1) << platform::print::LastError();
    auto docs = printer.waitForDocuments(1, 20);
    ASSERT_EQ(docs.size(), 1u);
    expectPagesAsDrawn(docs[0], dc);

    HDC nowhere = CreateDCA("NoSuchQueue", "NoSuchQueue", nullptr, nullptr);
    EXPECT_EQ(printTwoPages(nowhere, nullptr), SP_ERROR);
    EXPECT_NE(platform::print::LastError().find("NoSuchQueue"), std::string::npos);
    DeleteDC(nowhere);
    DeleteDC(dc);
}

} // namespace
