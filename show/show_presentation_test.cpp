// A show over a real presentation read from a file: its pages come from
// page list 0, are drawn by the presentation's page drawing, and each
// display puts exactly the page drawn off screen on the window.
#include "show/show.h"

#include "presentation/page_preview.h"
#include "presentation/pages.h"
#include "presentation/presentation_test_support.h"
#include "shell/error_queue.h"
#include "shell/record_stream_test_support.h"

#include "platform/testkit/png_snapshot.h"
#include "platform/user/headless_display.h"

#include <cstdlib>
#include <deque>
#include <functional>
#include <string>
#include <strings.h>

namespace headless = platform::user::headless;

namespace {

// The virtual time in milliseconds. SetUp does not reset it, so it runs on from test to test and
// only differences between two readings mean anything.
DWORD g_now = 0;
DWORD Now(void*) {
    return g_now;
}
// Moves the virtual time on instead of sleeping. A transition that waits for a later time
// therefore reaches it at once, with no real delay in the test.
void Wait(void*, DWORD ms) {
    g_now += ms;
}

class ShowOverPresentation : public prstest::PresentationTest {
protected:
    void SetUp() override {
        // The size matters to the tests: the pixel at (160, 120) that PlaysThePagesOfAFile samples
        // is the centre of this 320 by 240 screen.
        headless::UseHeadlessScreen(320, 240);
        prstest::PresentationTest::SetUp();
        TransClock clock{&Now, &Wait, nullptr, nullptr};
        TransSetClock(&clock);
    }
    void TearDown() override {
        // The tests' handlers capture locals of the test body by reference, and those are gone
        // when TearDown runs, so the handler is withdrawn first.
        headless::SetIdleHandler(nullptr);
        TransSetClock(nullptr);
        ErrSetModules(nullptr, nullptr);
        prstest::PresentationTest::TearDown();
    }
    // Three pages of different background colours.
    PrsDoc* threePages() {
        // A failed load is only noted with EXPECT here and the pointer is returned as it is, so
        // each caller has to check it for null before making a show.
        prstest::PresentationBuilder b;
        b.summary();
        const uint16_t colours[3] = {292, 290, 300};
        for (int i = 0; i < 3; i++) {
            prstest::PageHeader h;
            h.colour1 = h.colour2 = colours[i];
            b.page(prstest::Page("Page " + std::to_string(i + 1), {}, "", h));
        }
        b.end();
        // Starts at -1 so that a load which does not write the result fails the check for 0.
        int result = -1;
        PrsDoc* doc = load(b, &result);
        EXPECT_EQ(result, 0);
        return doc;
    }
    // Page numbers count from 1, as in the show's currentPage: nth(doc, 1) is the page the show
    // starts on.
    static PrsPage* nth(PrsDoc* doc, WORD n) {
        return PrsPageNthPage(PrsGetPageList(doc, PRS_LIST_PAGES), n);
    }
};

TEST_F(ShowOverPresentation, PlaysThePagesOfAFile) {
    prstest::PresentationBuilder b;
    b.summary();
    const uint16_t colours[3] = {292, 290, 300};
    for (int i = 0; i < 3; i++) {
        prstest::PageHeader h;
        h.colour1 = h.colour2 = colours[i];
        // The layout code becomes the page's transition, so page 2 is also compared with its
        // off-screen drawing after a wipe, and not just after a plain display.
        h.layout = int16_t(i == 1 ? 103 : 100); // page 2 wipes in
        b.page(prstest::Page("Page " + std::to_string(i + 1), {}, "", h));
    }
    b.end();
    int result = -1;
    PrsDoc* doc = load(b, &result);
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(result, 0);
    ShowObj* show = ShowCreate(doc, nullptr, nullptr, 0, nullptr);
    ASSERT_NE(show, nullptr);

    // Three keys give four idle turns: page 1 before the first key, then 2, 3 and, after Page Up,
    // 2 again. The fourth turn finds no key left and ends the show.
    std::deque<int> keys{VK_NEXT, VK_NEXT, VK_PRIOR};
    std::vector<WORD> seen;
    std::vector<uint32_t> centres;
    headless::SetIdleHandler([&]() {
        seen.push_back(show->currentPage);
        const ShowCacheSlot* slot = nullptr;
        // The slot's page is a signed 16-bit number while currentPage is a WORD, hence the cast
        // before they are compared.
        for (const ShowCacheSlot& s : show->cache)
            if (s.page == int16_t(show->currentPage))
                slot = &s;
        // ASSERT_NE cannot be used here, as it returns without a value and this lambda returns
        // bool. Going on also matters: the key below must still be pressed, or the show would not
        // end.
        EXPECT_NE(slot, nullptr);
        if (slot) {
            auto page = testkit::snapshot(slot->bitmap);
            auto window = headless::CaptureWindow(show->window);
            EXPECT_TRUE(page && window);
            if (page && window) {
                testkit::Image screen = testkit::snapshot(*window);
                EXPECT_EQ(testkit::countDifferences(*page, screen), 0);
                centres.push_back(screen.at(160, 120));
            }
        }
        if (keys.empty()) {
            headless::PressChord({VK_CONTROL, 'C'});
        } else {
            headless::PressKey(keys.front());
            keys.pop_front();
        }
        return true;
    });
    EXPECT_EQ(ShowRun(show, nullptr, 1, 0, nullptr), 0);
    ShowFree(show);
    EXPECT_EQ(seen, (std::vector<WORD>{1, 2, 3, 2}));
    // Checked with ASSERT because the lines below index up to centres[3]; a turn whose capture
    // failed has added nothing.
    ASSERT_EQ(centres.size(), 4u);
    // Pages of different background colours look different; back at page 2
    // the screen is what it was the first time.
    EXPECT_NE(centres[0], centres[1]);
    EXPECT_EQ(centres[1], centres[3]);
}

TEST_F(ShowOverPresentation, GotoDialogPreviewsTheSelectedPage) {
    const char* root = std::getenv("PGT_ROOT");
    HMODULE resources = LoadLibraryA((std::string(root ? root : ".") + "/VWRESEN.DLL").c_str());
    ASSERT_NE(resources, nullptr);
    ErrSetModules(resources, resources);
    // A dialog can only be created when the window classes of its controls are registered, so the
    // preview's class has to exist before Escape opens the go-to-page dialog.
    ASSERT_NE(PrsRegisterSampleClass(resources), 0);
    PrsDoc* doc = threePages();
    ASSERT_NE(doc, nullptr);
    ShowObj* show = ShowCreate(doc, nullptr, nullptr, 0, nullptr);
    ASSERT_NE(show, nullptr);

    // What a preview shows at one moment: the document and page pointers kept in its window data,
    // and the pixel at its centre as proof that something was drawn.
    struct Look {
        LONG_PTR doc = 0, page = 0;
        uint32_t centre = 0;
    };
    auto look = [](HWND preview) {
        RECT r{};
        GetClientRect(preview, &r);
        return Look{GetWindowLongPtrA(preview, PRS_SAMPLE_DOC),
                    GetWindowLongPtrA(preview, PRS_SAMPLE_PAGE),
                    headless::ClientPixel(preview, r.right / 2, r.bottom / 2)};
    };
    // The steps run inside ShowRun and the dialog is gone when it returns, so they leave their
    // findings in these locals for the checks at the end.
    char cls[32] = "";
    Look first, third;
    std::vector<std::string> cut;
    PrsPage* current = nullptr;
    std::deque<std::function<void()>> steps{
        [&] { headless::PressKey(VK_NEXT); },
        [&] {
            current = ShowGetCurrentPage(show);
            headless::PressKey(VK_PRIOR);
        },
        [&] { headless::PressKey(VK_ESCAPE); },
        [&] {
            HWND dlg = GetActiveWindow();
            HWND preview = GetDlgItem(dlg, SHOW_GOTO_PREVIEW);
            // On failure this leaves only this step; the dialog is then not cancelled here, and
            // the next idle turn goes on to Ctrl+C.
            ASSERT_NE(preview, nullptr);
            GetClassNameA(preview, cls, sizeof cls);
            first = look(preview); // the current page, page 1
            // The index counts from 0, so 2 is page 3. LB_SETCURSEL does not notify the parent, so
            // the LBN_SELCHANGE a user's click would cause is sent by hand.
            SendDlgItemMessageA(dlg, SHOW_GOTO_LIST, LB_SETCURSEL, 2, 0);
            SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(SHOW_GOTO_LIST, LBN_SELCHANGE),
                         reinterpret_cast<LPARAM>(GetDlgItem(dlg, SHOW_GOTO_LIST)));
            third = look(preview);
            // Every button's text fits inside its edges, shown or not.
            for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
                char name[32] = "", text[128] = "";
                GetClassNameA(c, name, sizeof name);
                if (strcasecmp(name, "Button") != 0)
                    continue;
                GetWindowTextA(c, text, sizeof text);
                std::string shown;
                // An ampersand marks the access key and takes no room on the button: "&Cancel" is
                // measured as "Cancel".
                for (const char* t = text; *t; ++t)
                    if (*t != '&')
                        shown += *t;
                HDC dc = GetDC(c);
                // A DC from GetDC starts with the default font. Without the button's own font the
                // width measured would not be that of the text on the screen.
                HGDIOBJ old = SelectObject(dc, HGDIOBJ(SendMessageA(c, WM_GETFONT, 0, 0)));
                SIZE extent{};
                GetTextExtentPoint32A(dc, shown.c_str(), int(shown.size()), &extent);
                SelectObject(dc, old);
                ReleaseDC(c, dc);
                RECT client{};
                GetClientRect(c, &client);
                // Leaves 6 pixels for the two edges together: in a client area 75 wide, a text of
                // 69 fits and one of 70 is recorded as cut.
                if (extent.cx > client.right - client.left - 6)
                    cut.push_back(shown);
            }
            // Posted and not sent, so that the dialog closes from its own message loop after this
            // step has returned.
            PostMessageA(dlg, WM_COMMAND, IDCANCEL, 0);
        }};
    headless::SetIdleHandler([&]() {
        if (steps.empty()) {
            headless::PressChord({VK_CONTROL, 'C'});
        } else {
            // The step is copied and removed before it runs, so an idle turn that comes while it
            // is still running takes the next step and not the same one again.
            auto step = steps.front();
            steps.pop_front();
            step();
        }
        return true;
    });
    EXPECT_EQ(ShowRun(show, nullptr, 1, 0, nullptr), 0);
    ShowFree(show);
    // The document is still read after ShowFree: the show uses it but does not own it.
    EXPECT_EQ(current, nth(doc, 2));
    EXPECT_STREQ(cls, PRS_SAMPLE_CLASS);
    EXPECT_EQ(first.doc, reinterpret_cast<LONG_PTR>(doc));
    EXPECT_EQ(first.page, reinterpret_cast<LONG_PTR>(nth(doc, 1)));
    EXPECT_EQ(third.page, reinterpret_cast<LONG_PTR>(nth(doc, 3)));
    // The pictures of pages of different colours, not the control's ground.
    EXPECT_NE(first.centre, 0xC0C0C0u);
    EXPECT_NE(first.centre, third.centre);
    EXPECT_EQ(cut, std::vector<std::string>{}) << "button texts cut by their buttons";
    FreeLibrary(resources);
}

TEST_F(ShowOverPresentation, OptionRecordsAreWrittenAsTheyAreRead) {
    PrsDoc* doc = threePages();
    ASSERT_NE(doc, nullptr);
    ShowObj* show = ShowCreate(doc, nullptr, nullptr, 0, nullptr);
    // A second show with its options untouched; whatever it holds at the end must have come from
    // the file.
    ShowObj* back = ShowCreate(doc, nullptr, nullptr, 0, nullptr);
    ASSERT_TRUE(show && back);
    // Where ShowOptions.DefaultsRecordsAndRanges lists a default, the value here differs from it
    // (option 9: 300 against 290), so an option lost on the way is noticed.
    const struct {
        int id;
        int32_t value;
    } options[] = {{1, 1}, {2, 2},   {3, 1200}, {4, 1},  {5, 2},  {6, 1}, {7, 1},
                   {8, 0}, {9, 300}, {10, 5},   {12, 1}, {13, 9}, {14, 1}};
    for (auto o : options)
        ShowSetOption(show, o.id, o.value);

    IOStream* out = nullptr;
    ASSERT_EQ(IOOpen(path("options.bin").c_str(), IO_CREATE | IO_RECORD_FILE, &out), 0);
    EXPECT_EQ(ShowWriteOptionRecords(show, out), 0);
    IOClose(out, FALSE);
    // The same options as plain bytes, 10 for record 103 and 22 for record 94, give the expected
    // file contents: both records in that order and nothing else.
    BYTE r103[10], r94[22];
    ShowWriteOptionBytes(show, r103, r94);
    EXPECT_EQ(streamtest::readFile(path("options.bin")),
              streamtest::shortRec(103, std::string(reinterpret_cast<char*>(r103), 10)) +
                  streamtest::shortRec(94, std::string(reinterpret_cast<char*>(r94), 22)));

    IOStream* in = nullptr;
    ASSERT_EQ(IOOpen(path("options.bin").c_str(), IO_READ | IO_RECORD_FILE, &in), 0);
    WORD type = 0;
    for (int i = 0; i < 2; i++) {
        // The type has to be read first, since ShowReadOptionRecord is told which record it is
        // about to read from the stream.
        ASSERT_EQ(IOGetRecType(in, &type), 0);
        EXPECT_EQ(ShowReadOptionRecord(back, in, type), 0);
    }
    // The two shows are compared with each other and not with o.value, because option 14 set to 1
    // is read back as 16.
    for (auto o : options)
        EXPECT_EQ(ShowGetOption(back, o.id), ShowGetOption(show, o.id)) << "option " << o.id;
    IOClose(in, TRUE);
    EXPECT_EQ(ShowWriteOptionRecords(show, nullptr), -1);
    ShowFree(back);
    ShowFree(show);
}

} // namespace
