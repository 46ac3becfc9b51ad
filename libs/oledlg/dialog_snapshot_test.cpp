// Every template of the resource library drawn with its English texts,
// pictures and icon, each compared with its PNG reference; Manage Links
// and Paste Special as they run, with lines and the result picture.
// PGT_UPDATE_SNAPSHOTS=1 rewrites the references.
#include "libs/oledlg/oledlg_test_support.h"

#include "platform/testkit/reference_picture.h"

#include <cstdlib>
#include <filesystem>

namespace oledlg::testing {
namespace {

// Draws dialogs without a display and compares them with stored pictures. The first test creates a
// list of templates without the library's own procedures, while the other two run Manage Links and
// Paste Special on fake data. Those two calls are modal, so the picture is taken in a step queued
// with then() beforehand, which also cancels the dialog so that the call returns.
// CompareWithReference repaints the window and handles waiting messages before it captures, since
// a picture taken earlier could miss painting still to come.
void CompareWithReference(HWND window, const std::string& name) {
    UpdateWindow(window);
    headless::PumpMessages();
    testkit::Image shot = testkit::snapshot(*headless::CaptureWindow(window, false));
    EXPECT_TRUE(testkit::matchesReference(shot, __FILE__, name + ".png")) << name;
}

// TRUE for WM_INITDIALOG lets the dialog manager set the focus; everything else gets its default
// handling, so the template appears as stored.
INT_PTR Plain(HWND, UINT msg, WPARAM, LPARAM) {
    return msg == WM_INITDIALOG;
}

class Snapshots : public OleDlgTest {};

TEST_F(Snapshots, EveryTemplateAsTheResourceLibraryHoldsIt) {
    // The result picture shows its "embedded object" image in the template.
    for (UINT id : {32244u, 32245u, 32251u, 32253u, 32255u, 32257u, 32256u, 32260u, 32261u, 32262u,
                    32263u, 32264u, 32265u, 32266u, 32267u, 32269u}) {
        HWND dlg = CreateDialogParamA(resModule(), MAKEINTRESOURCEA(id), nullptr, Plain, 0);
        ASSERT_NE(dlg, nullptr) << id;
        if (HWND picture = GetDlgItem(dlg, 509))
            SendMessageA(picture, RIM_IMAGESET, 1, 0);
        ShowWindow(dlg, SW_SHOWNORMAL);
        CompareWithReference(dlg, "template_" + std::to_string(id));
        DestroyWindow(dlg);
    }
}

TEST_F(Snapshots, ManageLinksWithItsLines) {
    FakeLinks links;
    links.links = {
        {1, "/data/budget.rdx!Q1", 16, "Worksheet", "Sheet", TRUE, TRUE, OLEUPDATE_ALWAYS},
        {2, "/data/budget.rdx!Q2", 16, "Worksheet", "Sheet", TRUE, FALSE, OLEUPDATE_ONCALL},
        {3, "/archive/2026/finance/plan-of-the-year.rdx!Goals", 41, "Chart", "Chart", FALSE},
    };
    // Manage Links draws this name in its first column, here "Link 1" to "Link 3".
    for (FakeLink& l : links.links)
        l.linkName = "Link " + std::to_string(l.id);
    EditLinksRequest r{};
    r.header.cbStruct = sizeof r;
    // Without this flag the dialog hides its help button.
    r.header.dwFlags = ELF_SHOWHELP;
    r.container = &links;
    r.site = &links;
    then([&] {
        CompareWithReference(Active(), "manage_links");
        ClickItem(IDCANCEL);
    });
    EXPECT_EQ(OleUIVroManageLinks(&r), OLEUI_CANCEL);
}

TEST_F(Snapshots, PasteSpecialWithItsResult) {
    FakeData data;
    data.offer(3, TYMED_MFPICT);
    data.offer(CF_TEXT);
    data.offer(state().cfLinkSource, TYMED_ISTREAM);
    // OLEUIPASTE_LINKTYPE1 ties the first entry to linkTypes[0], so the picture can be linked as
    // well as pasted, while the text can only be pasted.
    PasteEntry entries[] = {
        {{3, nullptr, DVASPECT_CONTENT, -1, TYMED_MFPICT},
         "Picture (Metafile)",
         "a picture",
         OLEUIPASTE_PASTE | OLEUIPASTE_LINKTYPE1,
         0},
        {{CF_TEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL},
         "Text",
         "plain text",
         OLEUIPASTE_PASTE,
         0},
    };
    UINT linkTypes[] = {state().cfLinkSource};
    PasteSpecialRequest r{};
    r.header.cbStruct = sizeof r;
    r.header.dwFlags = PSF_SHOWHELP | PSF_SELECTPASTELINK;
    r.dataObject = &data;
    r.entries = entries;
    r.entryCount = 2;
    r.linkTypes = linkTypes;
    r.linkTypeCount = 1;
    then([&] {
        CompareWithReference(Active(), "paste_dialog_link");
        ClickItem(IDCANCEL);
    });
    EXPECT_EQ(OleUIPasteSpecial(&r), OLEUI_CANCEL);
}

} // namespace
} // namespace oledlg::testing
