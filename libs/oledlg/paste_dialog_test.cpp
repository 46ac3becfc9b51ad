// Paste Special driven through injected input against a fake data object:
// the lines of both modes, the result sentence and picture, the choice
// written back, the clipboard changing under it, and refused requests.
#include "libs/oledlg/oledlg_test_support.h"

#include <sys/mman.h>
#include <unistd.h>

namespace oledlg::testing {
namespace {

// Dialog item ids that the injected clicks and the text checks address.
constexpr int kPasteRadio = 500, kLinkRadio = 501, kList = 505, kPicture = 509, kResult = 510;

class PasteSpecial : public OleDlgTest {
protected:
    // Runs the base set-up first because the table below takes the registered embed and link
    // formats from the module state.
    void SetUp() override {
        OleDlgTest::SetUp();
        const ModuleState& s = state();
        rtf = RegisterClipboardFormatA("Rich Text Format");
        // The order matters: the index the dialog returns counts positions in this table. The two
        // "Text" entries share a name, so the list shows one line for both, and only the picture
        // entry carries a link bit, so link mode has a single line. The "%s" of the object entry
        // is filled with the type name of the data.
        entries = {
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
            {{CLIPFORMAT(s.cfEmbedSource), nullptr, DVASPECT_CONTENT, -1, TYMED_ISTORAGE},
             "%s Object",
             "%s",
             OLEUIPASTE_PASTE | OLEUIPASTE_ENABLEICON,
             0},
            {{CF_TEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL},
             "Text",
             "plain text again",
             OLEUIPASTE_PASTE,
             0},
            {{CLIPFORMAT(rtf), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL},
             "Rich Text",
             "styled text",
             OLEUIPASTE_PASTE,
             0},
        };
        // OLEUIPASTE_LINKTYPE1 in an entry refers to the first format of this array, so the
        // picture can be linked only while the data offers the link source.
        linkTypes = {s.cfLinkSource};
    }
    // The request borrows the fixture's vectors and data object. Changing an element afterwards
    // still reaches the dialog, but growing a vector could leave a stale pointer, and the counts
    // are fixed here. The index starts at -1 so that a 0 in the result must have been written by
    // the dialog.
    PasteSpecialRequest request(DWORD flags = 0) {
        PasteSpecialRequest r{};
        r.header.cbStruct = sizeof r;
        r.header.dwFlags = flags;
        r.dataObject = &data;
        r.entries = entries.data();
        r.entryCount = int(entries.size());
        r.linkTypes = linkTypes.data();
        r.linkTypeCount = int(linkTypes.size());
        r.selectedIndex = -1;
        return r;
    }
    // Leaves out rich text on purpose, so that one entry of the table has nothing behind it.
    void offerEverythingButRichText() {
        const ModuleState& s = state();
        data.offer(3, TYMED_MFPICT);
        data.offer(CF_TEXT);
        data.offer(s.cfEmbedSource, TYMED_ISTORAGE);
        data.offer(s.cfLinkSource, TYMED_ISTREAM);
    }
    UINT rtf = 0;
    std::vector<PasteEntry> entries;
    std::vector<UINT> linkTypes;
    FakeData data;
};

TEST_F(PasteSpecial, OffersWhatTheDataCanSupplyInBothModesAndReturnsTheChoice) {
    offerEverythingButRichText();
    PasteSpecialRequest r = request(PSF_SELECTPASTE);
    // Steps are set up before the modal call, which blocks until the dialog ends. Each one
    // finishes with an input whose effect the following step checks.
    then([&] {
        // The object entry goes on top; the default line is the first ordinary one.
        EXPECT_EQ(ListTexts(kList),
                  (std::vector<std::string>{"Unknown Type Object", "Picture (Metafile)", "Text"}));
        EXPECT_EQ(SendDlgItemMessageA(Active(), kList, LB_GETCURSEL, 0, 0), 1);
        EXPECT_TRUE(Checked(kPasteRadio));
        EXPECT_EQ(Text(kResult),
                  "Inserts the contents of the Clipboard into your document as a picture.");
        // The picture number follows the kind of choice: 0 for plain data, 1 for the object line
        // and 3 in link mode.
        EXPECT_EQ(SendDlgItemMessageA(Active(), kPicture, RIM_IMAGEQUERY, 0, 0), 0);
        ClickLine(kList, 0);
    });
    then([&] {
        EXPECT_EQ(Text(kResult), "Inserts the contents of the Clipboard into your document so that "
                                 "you may activate it using Unknown Type.");
        EXPECT_EQ(SendDlgItemMessageA(Active(), kPicture, RIM_IMAGEQUERY, 0, 0), 1);
        // Pictures past the last one are refused.
        EXPECT_EQ(SendDlgItemMessageA(Active(), kPicture, RIM_IMAGESET, 9, 0), 1);
        // The query still gives 1, so the refused 9 changed nothing.
        EXPECT_EQ(SendDlgItemMessageA(Active(), kPicture, RIM_IMAGEQUERY, 0, 0), 1);
        ClickItem(kLinkRadio);
    });
    then([&] {
        // The object and text entries have no link bit and drop out, although the data offers
        // their formats.
        EXPECT_EQ(ListTexts(kList), std::vector<std::string>{"Picture (Metafile)"});
        EXPECT_EQ(Text(kResult),
                  "Inserts the contents of the Clipboard into your document as a picture.  Paste "
                  "Link creates a link to the source file so that changes to the source file will "
                  "be reflected in your document.");
        EXPECT_EQ(SendDlgItemMessageA(Active(), kPicture, RIM_IMAGEQUERY, 0, 0), 3);
        ClickItem(kPasteRadio);
    });
    then([&] {
        // Back in paste mode on the line left there.
        EXPECT_EQ(SendDlgItemMessageA(Active(), kList, LB_GETCURSEL, 0, 0), 0);
        ClickItem(kLinkRadio);
    });
    // OK is pressed in link mode, so the link choice is written back and not the object line left
    // selected in paste mode.
    then([&] { ClickItem(IDOK); });
    EXPECT_EQ(OleUIPasteSpecial(&r), OLEUI_OK);
    EXPECT_EQ(r.selectedIndex, 0);
    EXPECT_TRUE(r.link);
    // The mode flags are output too: the request came in with PSF_SELECTPASTE and leaves with only
    // the link flag.
    EXPECT_EQ(r.header.dwFlags & (PSF_SELECTPASTE | PSF_SELECTPASTELINK | PSF_CHECKDISPLAYASICON),
              DWORD(PSF_SELECTPASTELINK));
    // Display as icon was not chosen, so there is no icon picture to hand over.
    EXPECT_EQ(r.iconPicture, nullptr);
    EXPECT_EQ(r.size.cx, 0);
    // Marking found the offered formats; rich text is not offered.
    std::vector<DWORD> available;
    for (const PasteEntry& e : entries)
        available.push_back(e.available);
    // Both text entries are marked although only one line showed them; only entry 4, rich text,
    // stays 0.
    EXPECT_EQ(available, (std::vector<DWORD>{1, 1, 1, 1, 0}));
}

TEST_F(PasteSpecial, NothingAvailableDisablesBothModesAndOkStillAnswers) {
    data.offer(state().cfLinkSource, TYMED_ISTREAM); // links, but no entry may be linked
    // Cleared before the request is built, so the request carries a link type count of 0.
    linkTypes.clear();
    PasteSpecialRequest r = request(PSF_SELECTPASTELINK);
    // Cuts the table to its first two entries, which are then both switched to a format the data
    // does not offer. The request sees the switch because it points at the same elements.
    r.entryCount = 2;
    entries[0].fmtetc.cfFormat = CLIPFORMAT(rtf);
    entries[1].fmtetc.cfFormat = CLIPFORMAT(rtf);
    then([&] {
        EXPECT_FALSE(Enabled(kPasteRadio));
        EXPECT_FALSE(Enabled(kLinkRadio));
        EXPECT_EQ(Text(kResult), "Result");
        // With no choice to illustrate, the query answers 0xFFFF instead of a picture number.
        EXPECT_EQ(SendDlgItemMessageA(Active(), kPicture, RIM_IMAGEQUERY, 0, 0), 0xFFFF);
        ClickItem(IDOK);
    });
    EXPECT_EQ(OleUIPasteSpecial(&r), OLEUI_OK);
    // The index becomes 0 even though no entry could be chosen. A caller has to look at the mode
    // flags, which are both clear here despite the PSF_SELECTPASTELINK passed in.
    EXPECT_EQ(r.selectedIndex, 0);
    EXPECT_EQ(r.header.dwFlags & (PSF_SELECTPASTE | PSF_SELECTPASTELINK), 0u);
}

TEST_F(PasteSpecial, ADoubleClickChoosesAndAClipboardChangeEndsTheDialog) {
    offerEverythingButRichText();
    PasteSpecialRequest r = request();
    then([&] {
        HWND list = GetDlgItem(Active(), kList);
        RECT line{};
        SendMessageA(list, LB_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&line));
        POINT p{(line.left + line.right) / 2, (line.top + line.bottom) / 2};
        ClientToScreen(list, &p);
        // A second is longer than the usual double-click time of 500 ms, so an earlier click
        // cannot pair up with the first of these two.
        headless::AdvanceInputClock(1000);
        headless::DoubleClick(p);
    });
    EXPECT_EQ(OleUIPasteSpecial(&r), OLEUI_OK);
    EXPECT_EQ(r.selectedIndex, 1); // "Text": its first entry
    EXPECT_FALSE(r.link);

    PasteSpecialRequest again = request();
    then([&] {
        ASSERT_TRUE(OpenClipboard(Active()));
        // The clipboard must be emptied by its new owner before data can be set.
        EmptyClipboard();
        // Three bytes hold "hi" and its terminator. SetClipboardData passes the block to the
        // system, so the test must not free it.
        HGLOBAL text = GlobalAlloc(GMEM_MOVEABLE, 3);
        std::memcpy(GlobalLock(text), "hi", 3);
        GlobalUnlock(text);
        SetClipboardData(CF_TEXT, text);
        CloseClipboard();
    });
    // No button is pressed in this run; the clipboard change alone ends the dialog.
    EXPECT_EQ(OleUIPasteSpecial(&again), OLEUI_PSERR_CLIPBOARDCHANGED);
    // The dialog left the viewer chain on its way out.
    EXPECT_EQ(SetClipboardViewer(nullptr), nullptr);
}

TEST_F(PasteSpecial, RequestsAreCheckedAndTheLastFailingCheckDecides) {
    long page = sysconf(_SC_PAGESIZE);
    // A page without access gives a pointer that is not null but faults when read, so a null test
    // alone cannot refuse it.
    void* hole = mmap(nullptr, size_t(page), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(hole, MAP_FAILED);
    struct Case {
        const char* what;
        // A std::function rather than a plain function pointer, because some cases capture the
        // unreadable page.
        std::function<void(PasteSpecialRequest&)> change;
        UINT result;
    } cases[] = {
        {"no data object", [](PasteSpecialRequest& r) { r.dataObject = nullptr; }, 200},
        {"no entries", [](PasteSpecialRequest& r) { r.entries = nullptr; }, 201},
        {"neither: the later check decides",
         [](PasteSpecialRequest& r) {
             // Alone, a missing data object gives 200. With the entries missing as well the answer
             // is 201, so an earlier failure does not end the checking.
             r.dataObject = nullptr;
             r.entries = nullptr;
         },
         201},
        {"unreadable excluded classes",
         [&](PasteSpecialRequest& r) {
             // The count is set together with the pointer so that the array is not an empty one.
             r.excludedCount = 2;
             r.excluded = static_cast<CLSID*>(hole);
         },
         208},
        {"unreadable link types",
         [&](PasteSpecialRequest& r) { r.linkTypes = static_cast<UINT*>(hole); }, 202},
        {"size", [](PasteSpecialRequest& r) { r.header.cbStruct -= 4; }, 103},
        {"caption unreadable",
         [&](PasteSpecialRequest& r) { r.header.lpszCaption = static_cast<char*>(hole); }, 105},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh valid request, so one change cannot leak into the next. No
        // dialog steps are set up because the call must refuse before a window appears.
        PasteSpecialRequest r = request();
        c.change(r);
        EXPECT_EQ(OleUIPasteSpecial(&r), c.result) << c.what;
    }
    // Here the request itself cannot be read, so this has to be found out before any field is
    // used.
    EXPECT_EQ(OleUIPasteSpecial(static_cast<PasteSpecialRequest*>(hole)), 102u);
    munmap(hole, size_t(page));
}

} // namespace
} // namespace oledlg::testing
