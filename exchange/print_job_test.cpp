/*
 * Drives print jobs from start to end against a real device context and checks what the user and
 * the caller see of them. The fixture sets up the printing library, the queue Office and a main
 * window, and the tests then follow the calls a printing caller makes: start the job, start the
 * document, run the pages, end the job. State is read back through the cancel dialog's controls,
 * the job status, the output file and the error queue. The cases cover a finished job, a cancelled
 * one, refused outputs and a document that fails.
 */
#include "exchange/output_device.h"
#include "exchange/print_job.h"
#include "exchange/printer_setup.h"
#include "exchange/printer_state.h"
#include "exchange/printing_test_support.h"
#include "shell/app_environment.h"
#include "shell/error_queue.h"

#include "platform/testkit/temp_dir.h"
#include "platform/testkit/temp_registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

using JobMain = printtest::MainWindow;

class PrintJobTest : public ::testing::Test {
protected:
    // The main window is registered before a test starts a job, because the job disables that
    // window and the tests check it.
    void SetUp() override {
        PrnInitLibrary();
        PrnSetPrinterName("Office");
        ErrClearQueue();
        main = JobMain::create();
        AppSetMainWindow(main);
    }
    // The window is unregistered before it is destroyed, so that AppMainWindow cannot hand out a
    // dead handle during the rest of the teardown.
    void TearDown() override {
        AppSetMainWindow(nullptr);
        DestroyWindow(main);
        ErrClearQueue();
        PrnTermLibrary();
    }
    std::string dialogText(int id) {
        char buf[200] = {};
        GetDlgItemTextA(PrnGetCancelDlg(), id, buf, sizeof buf);
        return buf;
    }
    // Walks the error queue by index until ErrPeekQueue reports no further entry, so an empty
    // queue gives false.
    bool posted(WORD code) {
        WORD c = 0, flags = 0;
        for (int i = 0; ErrPeekQueue(i, &c, &flags); ++i)
            if (c == code)
                return true;
        return false;
    }
    testkit::TempRegistry registry;
    testkit::TempDir dir;
    HWND main = nullptr;
};

// Needs a job started by PrnStartJob, since the output name handed to GDI is the one that job
// chose.
int startDoc(HDC dc) {
    DOCINFOA info{sizeof(DOCINFOA), "Deck", PrnGetOutputName(), nullptr, 0};
    return StartDocA(dc, &info);
}

TEST_F(PrintJobTest, JobToFileShowsItsProgressAndEndsTheDocument) {
    fs::path out = dir.path() / "a long file name of the deck.pdf";
    HDC dc = PrnStartJob(PRN_PORTRAIT, 3, 2, 0, "Quarterly deck", 1, out.c_str());
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(PrnGetJobStatus(), PRN_JOB_PRINTING);
    EXPECT_FALSE(IsWindowEnabled(main)) << "disabled while printing";
    ASSERT_NE(PrnGetCancelDlg(), nullptr);
    EXPECT_TRUE(IsWindowVisible(PrnGetCancelDlg()));
    EXPECT_EQ(dialogText(PRN_CANCEL_QUEUE), "Office");
    EXPECT_EQ(dialogText(PRN_CANCEL_OUTPUT), out.string()) << "the name is kept as given";
    EXPECT_EQ(dialogText(PRN_CANCEL_TITLE), "Quarterly deck");
    EXPECT_EQ(dialogText(PRN_CANCEL_PROGRESS), "Printing page 1 of 3");
    ASSERT_EQ(startDoc(dc), 1);
    // The job starts at sheet 2, so the dialog counts from there: sheet 2 shows as page 1 of 3 and
    // sheet 4 as page 3 of 3.
    for (int page = 2; page <= 4; ++page) {
        PrnSetCurrentPage(page);
        EXPECT_EQ(dialogText(PRN_CANCEL_PROGRESS),
                  "Printing page " + std::to_string(page - 1) + " of 3");
        StartPage(dc);
        EXPECT_TRUE(PrnAbortProc(dc, 0));
        EXPECT_EQ(PrnEndPage(dc, 1), 1);
    }
    EXPECT_EQ(PrnEndPage(dc, 0), 1);
    EXPECT_EQ(PrnEndJob(dc), 0);
    EXPECT_TRUE(IsWindowEnabled(main));
    EXPECT_EQ(PrnGetCancelDlg(), nullptr);
    EXPECT_EQ(PrnGetJobStatus(), PRN_JOB_NOT_STARTED);
    ASSERT_TRUE(fs::exists(out));
    // The first four bytes show that a PDF was really written and not just an empty file created.
    std::ifstream in(out, std::ios::binary);
    std::string head(4, '\0');
    in.read(head.data(), 4);
    EXPECT_EQ(head, "%PDF");
    EXPECT_FALSE(posted(9776));
}

TEST_F(PrintJobTest, CancelStopsTheJobAndAbortsTheDocument) {
    fs::path out = dir.path() / "cancelled.pdf";
    HDC dc = PrnStartJob(PRN_LANDSCAPE, 0, 1, 0, "Deck", 1, out.c_str());
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(dialogText(PRN_CANCEL_PROGRESS), "Printing") << "unknown page count";
    EXPECT_GT(GetDeviceCaps(dc, HORZRES), GetDeviceCaps(dc, VERTRES)) << "landscape paper";
    ASSERT_EQ(startDoc(dc), 1);
    StartPage(dc);
    // The user presses Cancel while the page is printed.
    PostMessageA(GetDlgItem(PrnGetCancelDlg(), IDCANCEL), WM_LBUTTONDOWN, MK_LBUTTON, 0);
    // Posted rather than sent, so the command waits in the queue until PrnAbortProc pumps
    // messages, as a real click would.
    PostMessageA(PrnGetCancelDlg(), WM_COMMAND, IDCANCEL, 0);
    EXPECT_FALSE(PrnAbortProc(dc, 0));
    EXPECT_EQ(PrnGetCancelled(), 1);
    EXPECT_EQ(PrnGetJobStatus(), PRN_JOB_ABORTED);
    EXPECT_LE(PrnEndPage(dc, 1), 0) << "the abort procedure stops the page";
    EXPECT_EQ(PrnEndJob(dc), 0);
    EXPECT_FALSE(fs::exists(out)) << "aborted, not ended";
    EXPECT_TRUE(IsWindowEnabled(main));
    // The status can also be set with no job and no DC: 1 gives aborted and 0 gives not started.
    EXPECT_EQ(PrnSetJobStatus(nullptr, 1), PRN_JOB_ABORTED);
    EXPECT_EQ(PrnSetJobStatus(nullptr, 0), PRN_JOB_NOT_STARTED);
    EXPECT_EQ(PrnEndJob(nullptr), 0);
}

TEST_F(PrintJobTest, RefusedOrImpossibleOutputsStartNoJob) {
    // No file name for a print to file, and the file port without one.
    EXPECT_EQ(PrnStartJob(PRN_PORTRAIT, 1, 1, 0, "Deck", 1, ""), nullptr);
    EXPECT_TRUE(posted(9775));
    ErrClearQueue();
    PrnPrinterRecord r{};
    std::strcpy(r.queue, "Office");
    // The print-to-file argument is 0 in the next call, so the refusal has to come from the port
    // name.
    std::strcpy(r.port, "file");
    PrnSelectPrinter(&r);
    EXPECT_EQ(PrnStartJob(PRN_PORTRAIT, 1, 1, 0, "Deck", 0, nullptr), nullptr);
    EXPECT_TRUE(posted(9775));

    // An existing file is replaced only when the user agrees.
    fs::path out = dir.path() / "exists.pdf";
    std::ofstream(out) << "old";
    // The hook must be in place before PrnStartJob, which waits for the answer to its question.
    JobMain::onIdle = [](HWND box) { SendMessageA(box, WM_COMMAND, IDNO, 0); };
    EXPECT_EQ(PrnStartJob(PRN_PORTRAIT, 1, 1, 0, "Deck", 1, out.c_str()), nullptr);
    EXPECT_TRUE(IsWindowEnabled(main));
    JobMain::onIdle = [](HWND box) { SendMessageA(box, WM_COMMAND, IDYES, 0); };
    HDC dc = PrnStartJob(PRN_PORTRAIT, 1, 1, 0, "Deck", 1, out.c_str());
    ASSERT_NE(dc, nullptr);
    PrnEndJob(dc);
}

TEST_F(PrintJobTest, FailedDocumentIsReported) {
    HDC dc = PrnStartJob(PRN_PORTRAIT, 1, 1, 0, "Deck", 0, nullptr);
    ASSERT_NE(dc, nullptr) << "the queue's DC opens; CUPS does not know it";
    // Without an output name the document goes to the queue; StartDocA still succeeds, so the
    // error is looked for after the job has ended.
    DOCINFOA info{sizeof(DOCINFOA), "Deck", nullptr, nullptr, 0};
    ASSERT_EQ(StartDocA(dc, &info), 1);
    StartPage(dc);
    PrnEndPage(dc, 1);
    PrnEndJob(dc);
    EXPECT_TRUE(posted(9776));
}

} // namespace
