// Presentations of versions 8 and 9: the same deck in each older form reads
// into the pages, masters and colours of its version-10 twin, and damage in
// an older page is refused as in a new one.
#include "presentation/presentation_test_support.h"

#include "presentation/button_editing.h"
#include "presentation/page_drawing.h"

#include "platform/testkit/png_snapshot.h"

#include <algorithm>
#include <functional>
#include <optional>

namespace {

using namespace prstest;

struct DisplayClass {
    DisplayClass() { ClrSetDisplayClassOverride(0); }
    ~DisplayClass() { ClrSetDisplayClassOverride(-1); }
};

struct PageView {
    std::string name;
    std::vector<int32_t> objects;
    std::string master;
    int32_t colour1, colour2;
    DWORD drawn1, drawn2;
    bool operator==(const PageView&) const = default;
};

void PrintTo(const PageView& v, std::ostream* os) {
    *os << v.name << " master '" << v.master << "' colours " << v.colour1 << "/" << v.colour2
        << " = " << std::hex << v.drawn1 << "/" << v.drawn2;
}

std::vector<PageView> view(PrsDoc* doc, int list) {
    std::vector<PageView> out;
    PrsPageList* pages = PrsGetPageList(doc, list);
    for (int i = 1; i <= PrsPageCount(pages); ++i) {
        PrsPage* p = PrsPageNthPage(pages, i);
        out.push_back({p->name, objectValues(p), p->master ? p->master->name : "", p->backColour1,
                       p->backColour2, ClrGetColor(doc->colours, p->backColour1),
                       ClrGetColor(doc->colours, p->backColour2)});
    }
    return out;
}

// A page drawn as the preview draws it: the whole page rectangle onto a
// white bitmap of 200 x 150 pixels.
std::optional<testkit::Image> drawPage(PrsPage* page) {
    const GRRect& r = page->doc->geometry.print.pageRect;
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 200, 150);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, bitmap);
    RECT all{0, 0, 200, 150};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    SetMapMode(dc, MM_ANISOTROPIC);
    SetWindowOrgEx(dc, r.left, r.top, nullptr);
    SetWindowExtEx(dc, r.right - r.left, r.bottom - r.top, nullptr);
    SetViewportOrgEx(dc, 0, 0, nullptr);
    SetViewportExtEx(dc, 200, 150, nullptr);
    PrsPageDraw(page, dc, 0, 1);
    std::optional<testkit::Image> shot = testkit::snapshotDC(dc);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return shot;
}

// Reads a file's stream as the given version, past the container's check.
class OldFormatTest : public PresentationTest {
protected:
    PrsDoc* loadAs(const PresentationBuilder& b, DWORD version, int* result) {
        std::string file = b.write(path("as.prs"));
        // Written as 9.1 for the container, then read as asked.
        PresentationBuilder::setOldVersion(file, IO_VERSION_9_1);
        return loadFile(file, result, nullptr, true, version);
    }
};

TEST_F(OldFormatTest, OlderFormsReadLikeTheirVersionTenTwin) {
    DisplayClass display;
    int rc = -1;
    PrsDoc* twin = load(smallDeck(IO_VERSION_10_4), &rc, nullptr, "twin.prs");
    ASSERT_NE(twin, nullptr);
    ASSERT_EQ(rc, 0);
    const std::vector<PageView> pages = view(twin, 0), masters = view(twin, 1);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].drawn1, 0xFFFFFFu);
    EXPECT_EQ(pages[0].drawn2, kOwnColour);
    EXPECT_EQ(pages[1].master, "Body");
    EXPECT_EQ(pages[1].drawn1, kOwnColour);

    for (DWORD version : {IO_VERSION_8_0, DWORD(0x90000), IO_VERSION_9_1, IO_VERSION_9_4}) {
        SCOPED_TRACE(::testing::Message() << std::hex << version);
        // The document container opens 9.1 but not 9.0 files; a 9.0 stream
        // is read as such by the reader.
        PrsDoc* doc = version == 0x90000 ? loadAs(smallDeck(version), version, &rc)
                                         : load(smallDeck(version), &rc, nullptr, "old.prs");
        ASSERT_NE(doc, nullptr);
        ASSERT_EQ(rc, 0) << ::testing::PrintToString(queuedCodes());
        EXPECT_EQ(view(doc, 0), pages);
        EXPECT_EQ(view(doc, 1), masters);
        EXPECT_EQ(ClrGetColor(doc->colours, CLR_BACKGROUND + 1), 0u); // A2, the text
        EXPECT_EQ(ClrIsGrayMode(doc->colours), 0);
        // The maps lived only while the file was read.
        EXPECT_EQ(doc->fileColorMap, nullptr);
        EXPECT_EQ(doc->colorMap, nullptr);
    }
}

// Each older form draws its pages as the version-10 twin draws them: the
// background colours, the master's object behind the page's own and the
// text colour of the converted library.
TEST_F(OldFormatTest, OlderFormsDrawTheSamePicturesAsTheirTwin) {
    DisplayClass display;
    int rc = -1;
    PrsDoc* twin = load(smallDeck(IO_VERSION_10_4), &rc, nullptr, "twin.prs");
    ASSERT_NE(twin, nullptr);
    ASSERT_EQ(rc, 0);
    std::vector<testkit::Image> expected;
    for (int i = 1; i <= 2; ++i) {
        std::optional<testkit::Image> shot = drawPage(PrsPageNthPage(PrsGetPageList(twin, 0), i));
        ASSERT_TRUE(shot.has_value()) << "no picture of the twin's page " << i;
        expected.push_back(*shot);
    }
    // The pictures show something: the pages differ by their colours, and
    // the boxes are drawn in the library's text colour over the page.
    ASSERT_NE(expected[0], expected[1]);
    const GRRect& page = twin->geometry.print.pageRect;
    auto pixelOf = [&](int32_t value) {
        const GRRect r = testObjectRect(value);
        const int32_t x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
        return std::pair<int, int>{int((x - page.left) * 200 / (page.right - page.left)),
                                   int((y - page.top) * 150 / (page.bottom - page.top))};
    };
    for (int32_t value : {50, 1, 2}) {
        auto [x, y] = pixelOf(value);
        ASSERT_TRUE(x >= 0 && x < 200 && y >= 0 && y < 150) << value;
        EXPECT_EQ(expected[0].at(x, y), 0u) << "box " << value << " at " << x << "," << y;
    }

    for (DWORD version : {IO_VERSION_8_0, DWORD(0x90000), IO_VERSION_9_1, IO_VERSION_9_4}) {
        SCOPED_TRACE(::testing::Message() << std::hex << version);
        PrsDoc* doc = version == 0x90000 ? loadAs(smallDeck(version), version, &rc)
                                         : load(smallDeck(version), &rc, nullptr, "old.prs");
        ASSERT_NE(doc, nullptr);
        ASSERT_EQ(rc, 0);
        for (int i = 1; i <= 2; ++i) {
            std::optional<testkit::Image> shot = drawPage(PrsPageNthPage(PrsGetPageList(doc, 0), i));
            ASSERT_TRUE(shot.has_value());
            EXPECT_EQ(testkit::countDifferences(*shot, expected[size_t(i - 1)]), 0)
                << "page " << i;
        }
    }
}

// Older files have their legacy button marks converted on every page, the
// base master first, then the masters, then the pages.
TEST_F(OldFormatTest, LegacyButtonsAreConvertedOnEveryPageOfOlderFiles) {
    static std::vector<std::string> converted;
    const PrsButtonHooks hooks{nullptr, nullptr,
                               [](PrsPage* p) { converted.push_back(p->name); }};
    PrsSetButtonHooks(&hooks);
    for (DWORD version : {IO_VERSION_8_0, IO_VERSION_9_4, IO_VERSION_10_4}) {
        SCOPED_TRACE(::testing::Message() << std::hex << version);
        converted.clear();
        int rc = -1;
        PrsDoc* doc = load(smallDeck(version), &rc, nullptr, "marks.prs");
        ASSERT_NE(doc, nullptr);
        ASSERT_EQ(rc, 0);
        std::vector<std::string> want;
        if (version < IO_VERSION_10)
            for (int list : {2, 1, 0})
                for (const std::string& name : pageNames(PrsGetPageList(doc, list)))
                    want.push_back(name);
        EXPECT_EQ(converted, want);
    }
    BtnRegisterEditing(); // the real hooks again
}

TEST_F(OldFormatTest, DamagedOlderPagesAreRefusedAsNewOnesAre) {
    for (DWORD version : {IO_VERSION_8_0, IO_VERSION_9_4, IO_VERSION_10_4}) {
        SCOPED_TRACE(::testing::Message() << std::hex << version);
        PresentationBuilder b(version);
        if (version >= IO_VERSION_10)
            b.rec(PRS_REC_PAGE, PageHeader{}.bytes());
        else
            b.rec(PRS_REC_PAGE, OldPageHeader{}.bytes());
        b.shortData(kTestRecord, 400, "x");
        int rc = -1;
        PrsDoc* doc = load(b, &rc);
        ASSERT_NE(doc, nullptr);
        EXPECT_EQ(rc, PRS_ERR_DAMAGED);
        // Nothing of the damaged file stays.
        EXPECT_EQ(PrsPageCount(PrsGetPageList(doc, 0)), 1);
        EXPECT_TRUE(objectValues(PrsPageNthPage(PrsGetPageList(doc, 0), 1)).empty());
    }
}

// Older master pages could have masters; the one they share becomes the
// base master, and pages keep their masters by name.
TEST_F(OldFormatTest, OldMastersOfMastersBecomeTheBaseMaster) {
    struct Case {
        const char* form;
        DWORD version;
        std::vector<std::string> masters;
        std::vector<int32_t> baseObjects; // of the base master in list 2
        std::vector<int32_t> bodyObjects;
        std::string bodyMaster;
    };
    const Case cases[] = {
        // The shared master moves to list 2; a page of its name stays.
        {"9.1", IO_VERSION_9_1, {"Base", "Body"}, {50}, {60}, "base"},
        // 8.0 two-level chains: the master's objects become the page's own.
        {"8.0", IO_VERSION_8_0, {"Base", "Body"}, {}, {60, 50}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form);
        PresentationBuilder b(c.version);
        OldPageHeader base, body, page;
        base.name = "Base";
        body.name = "Body";
        body.master = 1;
        page.name = "One";
        page.master = 2;
        b.oldPage(base, {50}, PRS_REC_MASTER).oldPage(body, {60}, PRS_REC_MASTER);
        b.oldPage(page, {1}).end();
        int rc = -1;
        PrsDoc* doc = load(b, &rc);
        ASSERT_NE(doc, nullptr);
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(pageNames(PrsGetPageList(doc, 1)), c.masters);
        // The base master keeps the name list 2's page had.
        const std::vector<std::string> baseNames = pageNames(PrsGetPageList(create(), 2));
        EXPECT_EQ(pageNames(PrsGetPageList(doc, 2)), baseNames);
        EXPECT_EQ(objectValues(PrsPageNthPage(PrsGetPageList(doc, 2), 1)), c.baseObjects);
        PrsPage* bodyPage = PrsPageNthPage(PrsGetPageList(doc, 1), 2);
        std::vector<int32_t> objects = objectValues(bodyPage);
        std::sort(objects.begin(), objects.end(), std::greater<>());
        EXPECT_EQ(objects, c.bodyObjects);
        PrsPage* baseMaster = PrsPageNthPage(PrsGetPageList(doc, 2), 1);
        EXPECT_EQ(bodyPage->master, c.bodyMaster == "base" ? baseMaster : nullptr);
        PrsPage* one = PrsPageNthPage(PrsGetPageList(doc, 0), 1);
        ASSERT_NE(one->master, nullptr);
        EXPECT_STREQ(one->master->name, "Body");
    }
}

} // namespace
