// Change Source: the file dialog with the item field, the new source set
// through the container, and the prefixes handed back.
#include "libs/oledlg/oledlg_test_support.h"

#include "platform/testkit/temp_dir.h"

#include <fstream>

namespace oledlg::testing {
namespace {

// Tests OleUIChangeSource against a fake that serves as both container and site. SetUp creates two
// files and one link, number 7, on q1.rdx with the item Sales, and request() builds a valid
// request for it. What the user does is queued with then() or choose() before the call, because
// the call does not return until the dialog is closed. The tests then check the returned fields
// and the fake's state, and free the returned strings as task memory.
class ChangeSource : public OleDlgTest {
protected:
    void SetUp() override {
        OleDlgTest::SetUp();
        dir = folder.path().string();
        for (const char* f : {"/q1.rdx", "/q2.rdx"})
            std::ofstream(dir + f) << "x";
        // "/q1.rdx" has 7 characters, so the length ends the file part just before the "!" of the
        // item.
        links.links = {{7, dir + "/q1.rdx!Sales", ULONG(dir.size() + 7)}};
    }
    ChangeSourceRequest request() {
        ChangeSourceRequest r{};
        r.header.cbStruct = sizeof r;
        r.container = &links;
        r.site = &links;
        r.link = 7;
        return r;
    }
    // Picks a file and an item in the file dialog, then OK.
    void choose(const std::string& file, const char* item, std::string* itemShown = nullptr) {
        then([=, this] {
            // The field is read before it is overwritten, so a test sees what the dialog itself
            // had put there.
            if (itemShown)
                *itemShown = Text(1153);
            SetDlgItemTextA(Active(), 1153, item);
            SetDlgItemTextA(Active(), FDLG_IDC_FILENAME, file.c_str());
            ClickItem(IDOK);
        });
    }
    testkit::TempDir folder;
    std::string dir;
    FakeLinks links;
};

TEST_F(ChangeSource, AFileInAnotherPlaceGivesBothPrefixesAndTheNameAsTyped) {
    testkit::TempDir other;
    // The capitals in the name show whether it comes back exactly as typed.
    std::string file = other.path().string() + "/Forecast.RDX";
    std::ofstream(file) << "x";
    ChangeSourceRequest r = request(); // the display name comes from the site
    std::string shown;
    choose(file, "Totals", &shown);
    EXPECT_EQ(OleUIChangeSource(&r), OLEUI_OK);
    EXPECT_EQ(shown, "Sales");
    EXPECT_TRUE(r.sourceValid);
    ASSERT_NE(r.oldPrefix, nullptr);
    ASSERT_NE(r.newPrefix, nullptr);
    EXPECT_STREQ(r.oldPrefix, (dir + "/q1.rdx").c_str());
    EXPECT_STREQ(r.newPrefix, file.c_str());
    EXPECT_STREQ(r.displayName, (file + "!Totals").c_str());
    EXPECT_EQ(r.lenFileName, file.size());
    EXPECT_EQ(links.find(7)->displayName, file + "!Totals");
    // Must be null again, since a request with this field set is refused with 201.
    EXPECT_EQ(r.fileDialog, nullptr);
    CoTaskMemFree(r.oldPrefix);
    CoTaskMemFree(r.newPrefix);
    CoTaskMemFree(r.displayName);
}

TEST_F(ChangeSource, TheSameFileAgainChangesNothing) {
    links.links[0].displayName = dir + "/q1.rdx";
    links.links[0].lenFileName = ULONG(dir.size() + 7);
    ChangeSourceRequest r = request();
    // Task memory is needed here because the test later frees whatever displayName holds with
    // CoTaskMemFree.
    r.displayName = TaskCopy(links.links[0].displayName);
    r.lenFileName = links.links[0].lenFileName;
    // Starts as "?" so that the empty text expected below proves the field was read.
    std::string shown = "?";
    choose(dir + "/q1.rdx", "", &shown);
    EXPECT_EQ(OleUIChangeSource(&r), OLEUI_OK);
    EXPECT_EQ(shown, ""); // no item, "!" would have been the delimiter
    EXPECT_EQ(r.delimiter, '!');
    EXPECT_FALSE(r.sourceValid);
    EXPECT_EQ(r.oldPrefix, nullptr);
    EXPECT_TRUE(links.calls.empty());
    CoTaskMemFree(r.displayName);
}

TEST_F(ChangeSource, ARefusedSourceLeavesTheLinkAndSaysItIsNotValid) {
    links.setSourceFails = true;
    ChangeSourceRequest r = request();
    choose(dir + "/q2.rdx", "Sales");
    // The user confirmed the dialog, so the result is still OK; the container's refusal shows in
    // sourceValid, and no prefix is handed back.
    EXPECT_EQ(OleUIChangeSource(&r), OLEUI_OK);
    EXPECT_FALSE(r.sourceValid);
    EXPECT_EQ(r.oldPrefix, nullptr);
    EXPECT_EQ(links.find(7)->displayName, dir + "/q1.rdx!Sales");
    CoTaskMemFree(r.displayName);
}

TEST_F(ChangeSource, CancelAndRefusedRequests) {
    ChangeSourceRequest r = request();
    then([] { ClickItem(IDCANCEL); });
    EXPECT_EQ(OleUIChangeSource(&r), OLEUI_CANCEL);
    CoTaskMemFree(r.displayName);

    char set[] = "x";
    OPENFILENAMEA ofn{};
    struct Case {
        const char* what;
        std::function<void(ChangeSourceRequest&)> change;
        UINT result;
    } cases[] = {
        {"file dialog set", [&](ChangeSourceRequest& q) { q.fileDialog = &ofn; }, 201},
        {"no container", [](ChangeSourceRequest& q) { q.container = nullptr; }, 203},
        {"no site", [](ChangeSourceRequest& q) { q.site = nullptr; }, 205},
        {"valid set", [](ChangeSourceRequest& q) { q.sourceValid = TRUE; }, 207},
        {"old prefix set", [&](ChangeSourceRequest& q) { q.oldPrefix = set; }, 208},
        {"new prefix set", [&](ChangeSourceRequest& q) { q.newPrefix = set; }, 209},
        {"unknown link", [](ChangeSourceRequest& q) { q.link = 99; }, 210},
    };
    // Each case changes one field of a fresh valid request, so the code returned can be put down
    // to that field.
    for (const Case& c : cases) {
        ChangeSourceRequest q = request();
        c.change(q);
        EXPECT_EQ(OleUIChangeSource(&q), c.result) << c.what;
    }
    // Without resources the call must answer 115 instead of loading them itself. The library is
    // initialised again afterwards so that later tests find it loaded.
    OleUIUnInitialize();
    ChangeSourceRequest q = request();
    EXPECT_EQ(OleUIChangeSource(&q), 115u); // no resources, no filter
    ASSERT_EQ(OleUIInitialize("en"), 0u);
}

} // namespace
} // namespace oledlg::testing
