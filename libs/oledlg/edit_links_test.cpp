// Edit Links and Manage Links driven through injected input against a fake
// link container: listing, update options, updating, breaking, changing
// sources (with the prompts and the file dialog) and nested documents.
#include "libs/oledlg/oledlg_test_support.h"

#include "platform/testkit/temp_dir.h"

#include <fstream>

namespace oledlg::testing {
namespace {

// Control ids of the links dialog. The nested dialog answers to the same ids, while the prompts
// and the file dialog use other numbers, written out where they occur.
constexpr int kList = 206, kEditLink = 201, kBreakLink = 209, kUpdateNow = 210, kAutomatic = 202,
              kManual = 212, kSourceLabel = 216, kTypeLabel = 217;

// Each test queues its steps with then() before the call that shows the dialog, because that call
// returns only once the dialog has ended. The steps capture locals by reference, which works since
// those locals outlive the call. The last step therefore has to close the dialog.
class EditLinks : public OleDlgTest {
protected:
    // Builds a request that passes the checks: cbStruct must match the structure's size, and
    // container and site must both be set. One fake plays both roles, so its log shows the calls
    // in their true order.
    EditLinksRequest request(DWORD flags = 0) {
        EditLinksRequest r{};
        r.header.cbStruct = sizeof r;
        r.header.dwFlags = flags;
        r.container = &links;
        r.site = &links;
        return r;
    }
    // Links 1 and 2 share a file and differ in the item after the "!", while link 3 has another
    // file. The number after each name is the length of its file part: "/data/budget.rdx" is 16
    // characters, "/data/plan.rdx" 14. Only link 1 starts selected, and only link 2 is updated
    // manually.
    void threeLinks() {
        links.links = {
            {1, "/data/budget.rdx!Q1", 16, "Worksheet", "Sheet", TRUE, TRUE, OLEUPDATE_ALWAYS},
            {2, "/data/budget.rdx!Q2", 16, "Worksheet", "Sheet", TRUE, FALSE, OLEUPDATE_ONCALL},
            {3, "/data/plan.rdx!Goals", 14, "Chart", "Chart", TRUE, FALSE, OLEUPDATE_ALWAYS},
        };
        for (FakeLink& l : links.links)
            l.linkName = "Link " + std::to_string(l.id);
    }
    FakeLinks links;
};

// Walks from one selected line to two and then changes an option. Labels and radio buttons show a
// value only where the selected lines agree, so the shared type stays while the differing source
// and option go blank.
TEST_F(EditLinks, SelectionDecidesLabelsAndOptionsAndAChangeTurnsCancelIntoClose) {
    threeLinks();
    EditLinksRequest r = request(ELF_SHOWHELP);
    then([&] {
        EXPECT_EQ(Caption(Active()), "Manage Links");
        EXPECT_EQ(SelectedLines(kList), std::vector<int>{0}); // the link that asked for it
        EXPECT_EQ(Text(kSourceLabel), "/data/budget.rdx!Q1");
        EXPECT_EQ(Text(kTypeLabel), "Worksheet");
        EXPECT_TRUE(Checked(kAutomatic));
        EXPECT_FALSE(Checked(kManual));
        EXPECT_EQ(Text(IDCANCEL), "Cancel");
        ClickLine(kList, 1, true); // the second: another item of the same file, manual
    });
    then([&] {
        EXPECT_EQ(SelectedLines(kList), (std::vector<int>{0, 1}));
        EXPECT_EQ(Text(kSourceLabel), ""); // two sources
        EXPECT_EQ(Text(kTypeLabel), "Worksheet");
        EXPECT_FALSE(Checked(kAutomatic)); // one of each
        EXPECT_FALSE(Checked(kManual));
        EXPECT_FALSE(Enabled(kEditLink)); // only for one line
        EXPECT_TRUE(Enabled(kBreakLink));
        ClickItem(kAutomatic);
    });
    then([&] {
        // Link 1 is already automatic and gets no call. Link 2 goes from OLEUPDATE_ONCALL to
        // OLEUPDATE_ALWAYS, which is logged as "option 2 1".
        EXPECT_EQ(links.calls, std::vector<std::string>{"option 2 1"}); // only the manual one
        EXPECT_TRUE(Checked(kAutomatic));
        EXPECT_EQ(Text(IDCANCEL), "Close");
        ClickItem(IDCANCEL);
    });
    // The result is still OLEUI_CANCEL although the button read "Close" and link 2 was changed, so
    // the return value does not tell a caller whether links were modified.
    EXPECT_EQ(OleUIVroManageLinks(&r), OLEUI_CANCEL);
    EXPECT_EQ(r.dialogId, DWORD(IDD_MANAGE_LINKS));
    EXPECT_EQ(links.find(2)->option, DWORD(OLEUPDATE_ALWAYS));
}

// The buttons follow the capabilities of the selected link and are worked out again when the
// selection moves.
TEST_F(EditLinks, CapabilitiesOfTheSelectionEnableTheButtons) {
    threeLinks();
    // Link 1 is the one selected at the start, so the first step sees these limits. Link 3 keeps
    // the fake's default capabilities, which the second step relies on.
    links.links[0].capabilities = LINKCAP_UPDATE; // no edit, break or option change
    EditLinksRequest r = request();
    then([&] {
        EXPECT_FALSE(Enabled(kEditLink));
        EXPECT_FALSE(Enabled(kBreakLink));
        EXPECT_FALSE(Enabled(kAutomatic));
        EXPECT_TRUE(Enabled(kUpdateNow));
        EXPECT_FALSE(Visible(99)); // no Help without the flag
        ClickLine(kList, 2);
    });
    then([&] {
        EXPECT_TRUE(Enabled(kEditLink));
        EXPECT_TRUE(Enabled(kAutomatic));
        ClickItem(IDCANCEL);
    });
    EXPECT_EQ(OleUIVroManageLinks(&r), OLEUI_CANCEL);
}

// Updates two selected links of which the first fails, and answers the prompt so that its source
// stays as it is.
TEST_F(EditLinks, AFailingUpdateAsksToChangeTheSourceShowingTheNamesEnd) {
    threeLinks();
    links.links[0].displayName = "/archive/2026/finance/budget.rdx"; // 32 characters
    // The whole name is the file part here, with no item after it. The prompt drops the first 5 of
    // the 32 characters ("/arch") and puts "..." before the remaining 27, which makes 30.
    links.links[0].lenFileName = 32;
    links.links[0].updateFails = true;
    // A second selected line is needed to show that the update goes on after the failure.
    links.links[1].selected = TRUE;
    EditLinksRequest r = request();
    then([&] { ClickItem(kUpdateNow); });
    then([&] {
        HWND prompt = Active();
        EXPECT_EQ(Caption(prompt), "Edit Link");
        EXPECT_NE(Text(901).find("Source: ...ive/2026/finance/budget.rdx\r"), std::string::npos)
            << Text(901);
        ClickItem(IDNO); // go on with the next line
    });
    then([&] {
        // The failed attempt is logged too, and no "source" entry appears because the prompt was
        // answered with No.
        EXPECT_EQ(links.calls, (std::vector<std::string>{"update 1", "update 2"}));
        EXPECT_EQ(Text(IDCANCEL), "Close");
        ClickItem(IDCANCEL);
    });
    EXPECT_EQ(OleUIVroManageLinks(&r), OLEUI_CANCEL);
}

// Breaks all three links after a single confirmation. A failure in the middle must neither stop
// the remaining breaks nor remove the line of the link that still exists.
TEST_F(EditLinks, BreakingThreeLinksOfWhichTheSecondFailsKeepsOnlyThatOne) {
    threeLinks();
    links.links[1].cancelFails = true;
    for (FakeLink& l : links.links)
        l.selected = TRUE;
    // ELF_ASKBREAK is what brings up the "Break Link" prompt answered in the second step.
    EditLinksRequest r = request(ELF_ASKBREAK);
    then([&] { ClickItem(kBreakLink); });
    then([&] {
        EXPECT_EQ(Caption(Active()), "Break Link");
        ClickItem(IDOK);
    });
    then([&] {
        EXPECT_EQ(links.calls, (std::vector<std::string>{"cancel 1", "cancel 2", "cancel 3"}));
        HWND list = GetDlgItem(Active(), kList);
        ASSERT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), 1);
        // The remaining line is also the selected one, since the label shows its source.
        EXPECT_EQ(Text(kSourceLabel), "/data/budget.rdx!Q2");
        ClickItem(IDCANCEL);
    });
    EXPECT_EQ(OleUIVroManageLinks(&r), OLEUI_CANCEL);
}

// Edits link 1 in the file dialog and then accepts the offer to move the other link of that file
// as well. Link 2 must keep its own item and link 3 must not be touched.
TEST_F(EditLinks, ChangingASourceOffersTheOtherLinksOfTheSameFile) {
    testkit::TempDir dir;
    std::string newFile = dir.path().string() + "/forecast.rdx";
    // Creates the file, so that the name typed into the dialog exists on disk; the temporary
    // directory lives until the test ends.
    std::ofstream(newFile) << "x";
    threeLinks();
    EditLinksRequest r = request();
    then([&] { ClickItem(kEditLink); });
    then([&] {
        HWND files = Active();
        EXPECT_EQ(Caption(files), "Edit Link");
        EXPECT_EQ(Text(1153), "Q1"); // the item after the delimiter
        // Item and file name go into separate fields and come back joined by "!", as in
        // "/tmp/a/forecast.rdx!Q1-new".
        SetDlgItemTextA(files, 1153, "Q1-new");
        SetDlgItemTextA(files, FDLG_IDC_FILENAME, newFile.c_str());
        ClickItem(IDOK);
    });
    then([&] {
        EXPECT_EQ(Caption(Active()), "Edit Link");
        // The prompt names the old file without an item, because the offer concerns the file that
        // links 1 and 2 share.
        EXPECT_NE(Text(901).find("\r\r/data/budget.rdx\r\r"), std::string::npos) << Text(901);
        ClickItem(IDYES);
    });
    then([&] {
        EXPECT_EQ(Text(IDCANCEL), "Close");
        ClickItem(IDCANCEL);
    });
    EXPECT_EQ(OleUIVroManageLinks(&r), OLEUI_CANCEL);
    // The length covers the file part only and depends on the temporary directory, so it is
    // computed: "/tmp/a/forecast.rdx" would give 19, whatever item follows.
    ULONG len = ULONG(newFile.size());
    std::vector<std::string> want = {
        "source 1 " + newFile + "!Q1-new " + std::to_string(len) + " validate",
        "source 2 " + newFile + "!Q2 " + std::to_string(len) + " validate",
    };
    EXPECT_EQ(links.calls, want);
    EXPECT_EQ(links.find(2)->displayName, newFile + "!Q2");
    EXPECT_EQ(links.find(3)->displayName, "/data/plan.rdx!Goals"); // another file
}

// For a link with a nested document the Edit button takes the nested caption plus "..." and opens
// a second dialog on top of the first.
TEST_F(EditLinks, ANestedDocumentOpensItsOwnLinksDialog) {
    threeLinks();
    links.links[0].hasNested = TRUE;
    links.links[0].nestedCaption = "Links of Budget";
    links.links[0].nestedKind = 1;
    // The document to return to once the nested dialog closes; it appears as "enter 50" at the end
    // of the log.
    links.currentDocument = 50;
    EditLinksRequest r = request();
    then([&] {
        EXPECT_EQ(Text(kEditLink), "Links of Budget...");
        ClickItem(kEditLink);
    });
    then([&] {
        HWND nested = Active();
        EXPECT_EQ(Caption(nested), "Links of Budget");
        EXPECT_FALSE(Enabled(kAutomatic)); // only shows the document's setting
        EXPECT_TRUE(Checked(kAutomatic));
        EXPECT_EQ(Text(kUpdateNow), "&Update All Now");
        ClickItem(kUpdateNow);
    });
    // The first cancel closes the nested dialog and the second the outer one, so both steps are
    // needed before the call returns.
    then([&] { ClickItem(IDCANCEL); });
    then([&] { ClickItem(IDCANCEL); });
    EXPECT_EQ(OleUIVroManageLinks(&r), OLEUI_CANCEL);
    EXPECT_EQ(links.calls, (std::vector<std::string>{"enter 1", "update 1", "enter 50"}));
}

// Bad requests return a specific code, and no step is queued for them because none should get as
// far as a dialog. The last part shows that a template passed by handle makes the plain dialog
// usable.
TEST_F(EditLinks, RequestsAreCheckedBeforeAnythingIsShown) {
    threeLinks();
    HMODULE res = resModule();
    HGLOBAL manage = LoadResource(res, FindResourceA(res, MAKEINTRESOURCEA(32245), RT_DIALOG));
    // One bad request per entry: change spoils a valid request, manageLinks picks the entry point,
    // and result is the code expected back.
    struct Case {
        const char* what;
        std::function<void(EditLinksRequest&)> change;
        bool manageLinks;
        UINT result;
    } cases[] = {
        {"no template 32252 of its own", [](EditLinksRequest&) {}, false, 110},
        {"no site", [](EditLinksRequest& r) { r.site = nullptr; }, true, 203},
        {"no container", [](EditLinksRequest& r) { r.container = nullptr; }, true, 200},
        {"wrong size", [](EditLinksRequest& r) { r.header.cbStruct = 56; }, true, 103},
        {"owner not a window",
         [](EditLinksRequest& r) { r.header.hWndOwner = reinterpret_cast<HWND>(0x1234); }, true,
         104},
        {"caller template not in its module",
         [](EditLinksRequest& r) {
             r.header.hInstance = resModule();
             r.header.lpszTemplate = MAKEINTRESOURCEA(32252);
         },
         false, 110},
    };
    for (const Case& c : cases) {
        // A new request for each case keeps one case's change from leaking into the next.
        EditLinksRequest r = request();
        c.change(r);
        EXPECT_EQ(c.manageLinks ? OleUIVroManageLinks(&r) : OleUIEditLinks(&r), c.result) << c.what;
    }
    EXPECT_EQ(OleUIEditLinks(nullptr), 101u);

    // With a caller template the plain dialog runs; command 208 ends it with OK.
    EditLinksRequest r = request();
    // The same kind of request gave 110 in the first case; the loaded template in hResource is the
    // only difference.
    r.header.hResource = manage;
    then([&] {
        EXPECT_EQ(Text(kSourceLabel), "/data/budget.rdx!Q1");
        SendMessageA(Active(), WM_COMMAND, 208, 0);
    });
    EXPECT_EQ(OleUIEditLinks(&r), OLEUI_OK);
    // The id reported here is IDD_EDIT_LINKS, where OleUIVroManageLinks reports IDD_MANAGE_LINKS.
    EXPECT_EQ(r.dialogId, DWORD(IDD_EDIT_LINKS));
}

} // namespace
} // namespace oledlg::testing
