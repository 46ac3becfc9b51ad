// Presentations of versions 8 and 9: the same deck in each older form reads
// into the pages, masters and colours of its version-10 twin, and damage in
// an older page is refused as in a new one.
#include "presentation/presentation_test_support.h"

#include "presentation/button_editing.h"
#include "presentation/page_drawing.h"
#include "presentation/presentation_writer.h"

#include "objects/classes/object_classes.h"
#include "text/engine/named_styles.h"
#include "text/engine/rich_text.h"
#include "text/objects/text_objects.h"

#include "platform/testkit/png_snapshot.h"

#include <algorithm>
#include <cstring>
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
    // Of each framed shape: line and fill colour indices, then their colours.
    std::vector<DWORD> shapes;
    bool operator==(const PageView&) const = default;
};

void PrintTo(const PageView& v, std::ostream* os) {
    *os << v.name << " master '" << v.master << "' colours " << v.colour1 << "/" << v.colour2
        << " = " << std::hex << v.drawn1 << "/" << v.drawn2 << " shapes";
    for (DWORD c : v.shapes)
        *os << " " << c;
}

std::vector<DWORD> shapeColours(PrsDoc* doc, PrsPage* page) {
    std::vector<DWORD> out;
    for (GRObject* o = GRBackObject(page->objects); o; o = o->prev)
        if (GRClassShape* shape = o != page->masterImage ? GRShapeOf(o) : nullptr) {
            const WORD line = shape->style.line.colour, fill = shape->style.fill.colour1;
            out.insert(out.end(), {line, fill, ClrGetColor(doc->colours, line),
                                   ClrGetColor(doc->colours, fill)});
        }
    return out;
}

std::vector<PageView> view(PrsDoc* doc, int list) {
    std::vector<PageView> out;
    PrsPageList* pages = PrsGetPageList(doc, list);
    for (int i = 1; i <= PrsPageCount(pages); ++i) {
        PrsPage* p = PrsPageNthPage(pages, i);
        out.push_back({p->name, objectValues(p), p->master ? p->master->name : "", p->backColour1,
                       p->backColour2, ClrGetColor(doc->colours, p->backColour1),
                       ClrGetColor(doc->colours, p->backColour2), shapeColours(doc, p)});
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
    // The deck as version 10, read; null when it did not read cleanly.
    PrsDoc* loadTwin() {
        int rc = -1;
        PrsDoc* twin = load(smallDeck(IO_VERSION_10_4), &rc, nullptr, "twin.prs");
        EXPECT_EQ(rc, 0);
        return rc == 0 ? twin : nullptr;
    }
};

TEST_F(OldFormatTest, OlderFormsReadLikeTheirVersionTenTwin) {
    DisplayClass display;
    PrsDoc* twin = loadTwin();
    ASSERT_NE(twin, nullptr);
    int rc = -1;
    const std::vector<PageView> pages = view(twin, 0), masters = view(twin, 1);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].drawn1, 0xFFFFFFu);
    EXPECT_EQ(pages[0].drawn2, kOwnColour);
    EXPECT_EQ(pages[0].master, "Body");
    EXPECT_EQ(pages[1].master, "");
    EXPECT_EQ(pages[1].drawn1, kOwnColour);
    EXPECT_EQ(pages[0].shapes, (std::vector<DWORD>{CLR_BACKGROUND + 1, 0, 0, kOwnColour}));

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
    PrsDoc* twin = loadTwin();
    ASSERT_NE(twin, nullptr);
    int rc = -1;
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
    // The pages' backgrounds are white and the file's own colour.
    EXPECT_EQ(expected[0].at(195, 145), 0xFFFFFFu);
    EXPECT_EQ(expected[1].at(195, 145), kOwnColour);
    // The first page's rectangle is filled with the file's own colour.
    {
        const int x = int(((kDeckShape.left + kDeckShape.right) / 2 - page.left) * 200 /
                          (page.right - page.left));
        const int y = int(((kDeckShape.top + kDeckShape.bottom) / 2 - page.top) * 150 /
                          (page.bottom - page.top));
        ASSERT_TRUE(x >= 0 && x < 200 && y >= 0 && y < 150);
        EXPECT_EQ(expected[0].at(x, y), kOwnColour);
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

// Older page headers are read as far as they go; what they lack takes its
// default, and a longer record is read for its first 106 bytes.
TEST_F(OldFormatTest, ShortOlderPageHeadersTakeTheirDefaults) {
    struct Case {
        size_t length;
        std::string name;
        int16_t masterPosition;
        WORD colour1, colour2;
        int32_t fill;
        int16_t layout, advance;
    };
    OldPageHeader h;
    h.master = 1;
    h.name = "Named";
    h.colour1 = 7;
    h.colour2 = 8;
    h.fill = 5;
    h.layout = 9;
    h.second1 = 40;
    h.second2 = 41;
    h.advance = 12;
    const Case cases[] = {
        {2, "", 0, 0, 0, 0, -1, 3},
        {4, "", 1, 0, 0, 0, -1, 3},
        {90, "Named", 1, 7, 0, 0, -1, 3},
        {100, "Named", 1, 7, 8, 5, 9, 3},
        {106, "Named", 1, 40, 41, 5, 9, 12},
        {130, "Named", 1, 40, 41, 5, 9, 12},
    };
    PresentationBuilder b(IO_VERSION_9_1);
    OldPageHeader master;
    master.name = "Body";
    b.oldPage(master, {}, PRS_REC_MASTER);
    for (const Case& c : cases) {
        std::string bytes = h.bytes();
        bytes.resize(c.length, '\x01');
        b.rec(PRS_REC_PAGE, bytes).rec(PRS_REC_PAGE_END);
    }
    OldPageHeader negative;
    negative.master = -1;
    b.oldPage(negative, {}).end();
    int rc = -1;
    PrsDoc* doc = load(b, &rc);
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(rc, 0) << ::testing::PrintToString(queuedCodes());
    PrsPageList* pages = PrsGetPageList(doc, 0);
    ASSERT_EQ(PrsPageCount(pages), std::size(cases) + 1);
    PrsPage* body = PrsPageNthPage(PrsGetPageList(doc, 1), 1);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.length);
        PrsPage* p = PrsPageNthPage(pages, int(i + 1));
        if (!c.name.empty()) {
            EXPECT_STREQ(p->name, c.name.c_str());
        }
        EXPECT_EQ(p->master, c.masterPosition ? body : nullptr);
        EXPECT_EQ(p->backColour1, c.colour1);
        EXPECT_EQ(p->backColour2, c.colour2);
        EXPECT_EQ(PrsPageGetAttr(p, PRS_ATTR_BACK_FILL), c.fill);
        EXPECT_EQ(p->layout, c.layout);
        EXPECT_EQ(p->advance, c.advance);
    }
    // A negative master position names no master.
    EXPECT_EQ(PrsPageNthPage(pages, int(std::size(cases) + 1))->master, nullptr);
}

// Text blocks of 8.0 files drew their bullets in the font colour; the
// reader makes that explicit. Files of 9.1 and later keep their own.
TEST_F(OldFormatTest, BulletsOfEightZeroTextsTakeTheirFontColour) {
    PrsDoc* maker = create();
    ASSERT_NE(maker, nullptr);
    auto* te = static_cast<TEContext*>(
        PrsPageNthPage(PrsGetPageList(maker, 0), 1)->objects->textContext);
    TEText* source = TECreateText(te, nullptr, 0, 0);
    ASSERT_NE(source, nullptr);
    TEStyle* base = TEFindStyleMb(source, nullptr, 0);
    ASSERT_NE(base, nullptr);
    TESetStyleAttr(base, 300, kTEFontColor);
    TESetStyleAttr(base, 12, kTEBulletColor);
    std::string sheet(TEGetStyleSheetLength(source) + 1, '\0');
    sheet.resize(TEGetStyleSheetMb(source, sheet.data(), uint32_t(sheet.size())));
    TEDestroyText(source);

    // Record 64 before version 10: the old header block, line and fill, the
    // frame, then the text's bytes and the style sheet.
    std::string block("\x03\x0e\x00", 3);
    block += std::string("\x05\x01\x08\x01\x00", 5);     // line
    block += std::string("\x06\x0f\x00\x0f\x00\x10", 6); // fill
    le16(block, 0);                                       // shape flags
    le16(block, 0);                                       // top
    le16(block, 1);                                       // left
    le32(block, 100);                                     // wrap width
    le16(block, 0);                                       // rotation
    block += char(0);                                     // layout flags
    le16(block, 2);
    le16(block, uint16_t(sheet.size()));
    for (auto [x, y] : {std::pair{0, 0}, {100, 0}, {100, 40}, {0, 40}, {0, 40}}) {
        le16(block, uint16_t(x));
        le16(block, uint16_t(y));
    }
    block += "ab" + sheet;

    for (auto [version, bullet] : {std::pair{IO_VERSION_8_0, 300}, {IO_VERSION_9_1, 12}}) {
        SCOPED_TRACE(::testing::Message() << std::hex << version);
        PresentationBuilder b(version);
        OldPageHeader h;
        h.name = "Text";
        b.rec(PRS_REC_PAGE, h.bytes()).rec(GR_REC_TEXTBLOCK, block).rec(PRS_REC_PAGE_END).end();
        int rc = -1;
        PrsDoc* doc = load(b, &rc, nullptr, "text.prs");
        ASSERT_NE(doc, nullptr);
        ASSERT_EQ(rc, 0) << ::testing::PrintToString(queuedCodes());
        PrsPage* page = PrsPageNthPage(PrsGetPageList(doc, 0), 1);
        GRObject* text = nullptr;
        for (GRObject* o = GRBackObject(page->objects); o && !text; o = o->prev)
            if (GRIsKindOf(o, GR_CLASS_TEXTBLOCK))
                text = o;
        ASSERT_NE(text, nullptr);
        TEStyle* style = TEFindStyleMb(TBGetEngine(text), nullptr, 0);
        ASSERT_NE(style, nullptr);
        TEAttrList attrs{};
        ASSERT_TRUE(TEGetStyleAttrs(style, &attrs));
        ASSERT_TRUE(attrs.slot[kTEBulletColor].value && attrs.slot[kTEFontColor].value);
        EXPECT_EQ(*reinterpret_cast<const int32_t*>(attrs.slot[kTEFontColor].value), 300);
        EXPECT_EQ(*reinterpret_cast<const int32_t*>(attrs.slot[kTEBulletColor].value), bullet);
    }
}

// A palette record after one that left the file's colour map is passed
// over: the pages read so far were translated by that map. Version-10
// palettes set no map, so a later one replaces an earlier one.
TEST_F(OldFormatTest, ASecondPaletteIsPassedOverWhileTheFirstsMapHolds) {
    DisplayClass display;
    auto palette = [](DWORD version, uint32_t own) {
        if (version < IO_VERSION_10) {
            std::vector<uint32_t> colours(ClrGetReferenceTable(256), ClrGetReferenceTable(256) + 256);
            colours[5] = own;
            return oldPaletteRecord(false, {}, colours);
        }
        std::string d;
        for (int i = 0; i < 256; ++i) {
            uint32_t c = i == 0 ? own : ClrGetDefaultPalette()[i];
            le32(d, ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF));
        }
        le16(d, 0);
        return d;
    };
    for (auto [version, kept] :
         {std::pair{IO_VERSION_9_1, 0x123456u}, std::pair{IO_VERSION_10_4, 0x654321u}}) {
        SCOPED_TRACE(::testing::Message() << std::hex << version);
        PresentationBuilder b(version);
        b.rec(CLR_REC_PALETTE, palette(version, 0x123456))
            .rec(CLR_REC_PALETTE, palette(version, 0x654321))
            .end();
        int rc = -1;
        PrsDoc* doc = load(b, &rc, nullptr, "palettes.prs");
        ASSERT_NE(doc, nullptr);
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(ClrGetColor(doc->colours, 0), kept);
    }
}

// Masters and colours taken from an older file come converted, as when the
// file is read whole; the pages of the presentation stay.
TEST_F(OldFormatTest, MastersInsertedFromAnOlderFileComeConverted) {
    DisplayClass display;
    int rc = -1;
    PrsDoc* doc = load(PresentationBuilder::minimal({1}), &rc);
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(rc, 0);
    std::string file = smallDeck(IO_VERSION_9_1).write(path("older.prs"));
    ASSERT_EQ(PrsInsertFromFile(doc, file.c_str(), nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(pageNames(PrsGetPageList(doc, 0)), (std::vector<std::string>{"First"}));
    PrsPageList* masters = PrsGetPageList(doc, 1);
    ASSERT_EQ(pageNames(masters).back(), "Body");
    PrsPage* body = PrsPageNthPage(masters, PrsPageCount(masters));
    EXPECT_EQ(objectValues(body), (std::vector<int32_t>{50}));
    // The file's own colour in the first custom slot, its index through the
    // file's map: the older palette replaces all 256.
    EXPECT_EQ(ClrGetColor(doc->colours, body->backColour2), kOwnColour);
    EXPECT_EQ(body->backColour2, 0);
    EXPECT_EQ(doc->fileColorMap, nullptr);
    EXPECT_EQ(doc->colorMap, nullptr);
}

// Damage inside an older page costs that page only, as in a new file: the
// run shows the page's message and reads the pages behind it.
TEST_F(OldFormatTest, DamageInsideAnOlderPageCostsOnlyThatPage) {
    struct Case {
        const char* what;
        std::vector<std::pair<WORD, std::string>> records; // after the bad page's header
        bool headerChained; // the header record itself in broken pieces
    };
    const Case cases[] = {
        {"an object chain whose first piece is short",
         {{kTestRecord | IO_REC_CONTINUED, std::string(10, '\0')}, {kTestRecord, "abcd"}},
         false},
        {"a header record in pieces that do not join", {}, true},
    };
    for (DWORD version : {IO_VERSION_8_0, IO_VERSION_9_1, IO_VERSION_9_4}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << std::hex << version << " " << c.what);
            PresentationBuilder b(version);
            OldPageHeader good, bad, later;
            good.name = "Good one";
            bad.name = "Bad";
            later.name = "Good two";
            b.oldPage(good, {1});
            const std::string header = bad.bytes();
            if (c.headerChained)
                b.rec(PRS_REC_PAGE | IO_REC_CONTINUED, header.substr(0, 10))
                    .rec(PRS_REC_PAGE, header.substr(10));
            else
                b.rec(PRS_REC_PAGE, header);
            for (const auto& [type, data] : c.records)
                b.rec(type, data);
            b.object(5).rec(PRS_REC_PAGE_END).oldPage(later, {2}).end();
            shownBoxes() = 0;
            int rc = -1;
            PrsDoc* doc = load(b, &rc, nullptr, "bad_page.prs");
            expectOnlyTheDamagedPageLost(doc, rc);
            ErrClearQueue();
        }
    }
}

// Colour records of the older forms cut by the end of the file fail the
// whole read, the 8.0 palette found by looking ahead as well; nothing of
// the file stays and no colour map outlives the read.
TEST_F(OldFormatTest, DamagedOlderColourRecordsFailTheRead) {
    struct Case {
        const char* what;
        DWORD version;
        WORD type;
        DWORD claimed;
        bool behindThePages; // the 8.0 look-ahead meets it
    };
    const Case cases[] = {
        {"9.1 palette", IO_VERSION_9_1, CLR_REC_PALETTE, 1351, false},
        {"9.4 scheme", IO_VERSION_9_4, CLR_REC_SCHEME, CLR_OLD_SCHEME_REC_SIZE, false},
        {"8.0 palette behind the attribute sets", IO_VERSION_8_0, CLR_REC_PALETTE, 4285, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PresentationBuilder b(c.version);
        OldPageHeader page;
        page.name = "Read first";
        if (c.behindThePages)
            b.rec(PRS_REC_ATTR_SET_COUNT, std::string(2, '\0')).oldPage(page, {1});
        b.shortData(c.type, c.claimed, "cut");
        if (!c.behindThePages)
            b.oldPage(page, {1});
        int rc = -1;
        PrsDoc* doc = load(b, &rc, nullptr, "bad_colours.prs");
        ASSERT_NE(doc, nullptr);
        EXPECT_EQ(rc, PRS_ERR_DAMAGED);
        EXPECT_EQ(queuedCodes(), (std::vector<WORD>{PRS_ERR_DAMAGED}));
        expectNothingOfTheFileLeft(doc, "Read first");
        ErrClearQueue();
    }
}

// An older file is never written back in its old form: saved, it becomes
// a version-10 file that reads into its version-10 twin, with the library
// as converted on reading.
TEST_F(OldFormatTest, SavedOlderFilesAreVersionTen) {
    DisplayClass display;
    PrsDoc* twin = loadTwin();
    ASSERT_NE(twin, nullptr);
    int rc = -1;
    for (DWORD version : {IO_VERSION_8_0, IO_VERSION_9_1, IO_VERSION_9_4}) {
        SCOPED_TRACE(::testing::Message() << std::hex << version);
        PrsDoc* old = load(smallDeck(version), &rc, nullptr, "old.prs");
        ASSERT_NE(old, nullptr);
        ASSERT_EQ(rc, 0);
        // Over the file it came from.
        const std::string file = path("old.prs");
        ASSERT_EQ(PrsSaveToFile(old, file.c_str(), 0, 0), 0);

        DocFile* saved = nullptr;
        ASSERT_EQ(DocOpen(file.c_str(), TRUE, &saved), 0);
        ASSERT_NE(saved, nullptr);
        EXPECT_EQ(DocGetVersion(saved), IO_VERSION_10_4);
        DocFree(saved);

        PrsDoc* again = loadFile(file, &rc, nullptr, true);
        ASSERT_NE(again, nullptr);
        ASSERT_EQ(rc, 0) << ::testing::PrintToString(queuedCodes());
        EXPECT_EQ(view(again, 0), view(twin, 0));
        EXPECT_EQ(view(again, 1), view(twin, 1));
        for (int i = 0; i < CLR_COLOUR_COUNT; ++i)
            ASSERT_EQ(ClrGetColor(again->colours, i), ClrGetColor(old->colours, i)) << i;
        EXPECT_EQ(std::memcmp(again->colours->schemes, old->colours->schemes,
                              sizeof old->colours->schemes),
                  0);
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
