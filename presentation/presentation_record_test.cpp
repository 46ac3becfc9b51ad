// Creating and destroying presentations: what a fresh presentation holds,
// the owner notifications, settings, serial numbers and heap names, and the
// colour library's notification.
#include "presentation/presentation_test_support.h"

#include "objects/core/port/graphics_port.h"
#include "objects/core/view_context.h"
#include "platform/win32.h"
#include "text/engine/engine_environment.h"

namespace {

using namespace prstest;

// Creates presentations with PrsCreate or the fixture's create and checks what they hold, what
// they tell their owner and what they leave intact when destroyed. The owner procedure writes each
// notification into this shared list as its code and the owner's data. Creation itself notifies,
// so tests clear the list just before the step they want to count. The colour tests set maps on
// the document and follow them into the view and the text engine, then clear them again.
std::vector<std::pair<UINT, GRParam>> g_owned;

// For the page setup code, p is the address of a PrsPageSetup, and its width is checked during the
// call. The return value 77 is arbitrary but not 0, so a test can tell this answer from that of a
// presentation without a procedure.
GRParam recordingOwner(void* data, UINT code, GRParam p, GRParam) {
    g_owned.push_back({code, GRParam(data)});
    if (code == PRS_OWNER_PAGE_SETUP) {
        auto* setup = reinterpret_cast<const PrsPageSetup*>(p);
        EXPECT_GT(setup->print.pageRect.right, 0);
    }
    return 77;
}

TEST_F(PresentationTest, FreshPresentationHoldsOnePagePerListAndTheSpecialPages) {
    PrsCreateResult result{};
    // Called directly, without a create block, because the test also looks at the result
    // structure.
    PrsDoc* doc = PrsCreate(nullptr, &result);
    ASSERT_NE(doc, nullptr);
    m_docs.push_back(doc);
    EXPECT_EQ(PrsGetOpenFlag(doc), 1);
    for (int n : {0, 1, 2}) {
        EXPECT_EQ(PrsPageCount(PrsGetPageList(doc, n)), 1) << n;
        PrsPage* page = PrsPageNthPage(PrsGetPageList(doc, n), 1);
        EXPECT_EQ(PrsGetCurrentPage(PrsGetPageList(doc, n)), page);
        EXPECT_EQ(PrsPageGetListIndex(page), n);
        EXPECT_EQ(result.lists[n], PrsGetPageList(doc, n));
    }
    // List 3 exists but starts empty. The valid numbers are 0 to 3, and 4 and -1 give null.
    EXPECT_EQ(PrsPageCount(PrsGetPageList(doc, 3)), 0);
    EXPECT_EQ(PrsGetPageList(doc, 4), nullptr);
    EXPECT_EQ(PrsGetPageList(doc, -1), nullptr);
    EXPECT_STREQ(PrsPageNthPage(PrsGetPageList(doc, 0), 1)->name, "Page 1");
    // Special pages: in no list; the defaults page is not saved until read.
    ASSERT_NE(PrsGetDefaultsPage(doc), nullptr);
    EXPECT_EQ(PrsPageTestFlags(PrsGetDefaultsPage(doc), PRS_PAGE_SAVED), 0);
    EXPECT_EQ(PrsPageGetListIndex(PrsGetStylePage(doc)), PRS_LIST_NONE);
    EXPECT_STREQ(PrsGetBackgroundPage(doc)->name, "Background Images");
    // There is no logo page until a file brings one.
    EXPECT_EQ(PrsGetLogoPage(doc), nullptr);
    // The parts the result reports.
    EXPECT_EQ(result.view, PrsGetViewCtx(doc));
    EXPECT_EQ(result.port, PrsGetPort(doc));
    EXPECT_EQ(result.colours, PrsGetColorLib(doc));
    EXPECT_NE(result.device, nullptr);
    EXPECT_NE(PrsGetColorTable(doc), nullptr);
    // Settings of new pages.
    const int32_t settings[] = {0, 292, 292, 16, -1, 3, 0, 0};
    // Starts at 1: entry 0 of the table only fills the place, so that the setting's number can be
    // used as the index.
    for (int n = 1; n <= 7; ++n)
        EXPECT_EQ(PrsGetSetting(doc, n), settings[n]) << n;
    PrsPage* page = PrsPageNthPage(PrsGetPageList(doc, 0), 1);
    // The page made at creation already carries the settings: colour 292, fill 16, layout -1 and
    // advance 3 are the values found in the table above.
    EXPECT_EQ(PrsPageGetAttr(page, PRS_ATTR_BACK_COLOUR1), 292);
    EXPECT_EQ(PrsPageGetAttr(page, PRS_ATTR_BACK_FILL), 16);
    EXPECT_EQ(PrsPageGetAttr(page, PRS_ATTR_LAYOUT), -1);
    EXPECT_EQ(PrsPageGetAttr(page, PRS_ATTR_ADVANCE), 3);
    // Numbers beyond the table on either side read as 0.
    EXPECT_EQ(PrsGetSetting(doc, 8), 0);
    EXPECT_EQ(PrsGetSetting(doc, -1), 0);
}

TEST_F(PresentationTest, SecondInitRegistersNothing) {
    EXPECT_EQ(PrsInitLibrary(), 1);
    // A repeated call must report success just like the first.
    EXPECT_EQ(PrsInitLibrary(), 1);
}

TEST_F(PresentationTest, ConsecutiveSerialsAndHeapNumbers) {
    PrsDoc* a = create();
    PrsDoc* b = create();
    ASSERT_TRUE(a && b);
    // Compared with each other and not with fixed numbers, since presentations created earlier in
    // the same process move the count on.
    EXPECT_EQ(b->serial, a->serial + 1);
    std::string presA = MMHeapName(a->presHeap), presB = MMHeapName(b->presHeap);
    std::string textB = MMHeapName(b->textHeap);
    // Takes the number behind the "#" of the heap name, so "Pres #12" gives 12.
    int na = std::stoi(presA.substr(presA.find('#') + 1));
    int nb = std::stoi(presB.substr(presB.find('#') + 1));
    EXPECT_EQ(nb, na + 1);
    EXPECT_EQ(presB.substr(0, 6), "Pres #");
    // The text heap has the same number as the presentation heap beside it; the two do not count
    // separately.
    EXPECT_EQ(textB, "Text #" + std::to_string(nb));
    EXPECT_EQ(a->portHeap, a->presHeap);
}

TEST_F(PresentationTest, OwnerProcedureAndItsDefault) {
    g_owned.clear();
    PrsCreateBlock block{};
    // Only the address matters: it has to come back with the notifications and in the page.
    int ownerData = 0;
    block.ownerData = &ownerData;
    block.ownerProc = recordingOwner;
    PrsDoc* doc = create(&block);
    ASSERT_NE(doc, nullptr);
    // Creation ends with the page setup.
    ASSERT_FALSE(g_owned.empty());
    EXPECT_EQ(g_owned.back().first, PRS_OWNER_PAGE_SETUP);
    EXPECT_EQ(g_owned.back().second, GRParam(&ownerData));
    // The procedure's return value is passed through to whoever sent the notification.
    EXPECT_EQ(PrsNotifyOwner(doc, 99, 0, 0), 77);
    EXPECT_EQ(PrsPageNthPage(PrsGetPageList(doc, 0), 1)->ownerData, &ownerData);

    // Freeing a page tells the owner.
    g_owned.clear();
    // The list was cleared before this call, so the count of one below also proves that making a
    // page sends no notification.
    PrsPage* extra = PrsNewPage(doc, "Extra");
    ASSERT_NE(extra, nullptr);
    PrsPageFree(extra);
    ASSERT_EQ(g_owned.size(), 1u);
    EXPECT_EQ(g_owned[0].first, PRS_OWNER_PAGE_FREED);

    PrsDoc* quiet = create();
    ASSERT_NE(quiet, nullptr);
    // Without a procedure, or without a presentation at all, the answer is 0.
    EXPECT_EQ(PrsNotifyOwner(quiet, 2, 0, 0), 0);
    EXPECT_EQ(PrsNotifyOwner(nullptr, 2, 0, 0), 0);
}

TEST_F(PresentationTest, CreatorsDCOutlivesThePresentation) {
    HDC dc = CreateCompatibleDC(nullptr);
    ASSERT_NE(dc, nullptr);
    PrsCreateBlock block{};
    block.refDC = dc;
    // Created directly and not added to m_docs, since the test destroys it itself further down.
    PrsDoc* doc = PrsCreate(&block, nullptr);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->ownDC, 0);
    EXPECT_EQ(doc->refDC, dc);
    EXPECT_EQ(doc->creatorDC, dc);
    EXPECT_EQ(PrsGetSetting(doc, PRS_SET_REF_DC), 1);
    PrsDestroy(doc);
    // Still a working DC: it can take and give back a bitmap.
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 4, 4);
    ASSERT_NE(bitmap, nullptr);
    // SelectObject returns the bitmap selected before, or null if it fails. The old one has to go
    // back in before the new one is deleted, because a bitmap must not be deleted while a DC holds
    // it.
    HGDIOBJ old = SelectObject(dc, bitmap);
    EXPECT_NE(old, nullptr);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_EQ(PrsDestroy(nullptr), 0);
}

TEST_F(PresentationTest, ColourMapsAreCopiedAndClearedWithTheView) {
    PrsDoc* doc = create();
    ASSERT_NE(doc, nullptr);
    // The first word is the count, here 3, and the entries follow, so the whole map is four words.
    const WORD map[] = {3, 9, 8, 7};
    PrsSetFileColorMap(doc, map);
    ASSERT_NE(doc->fileColorMap, nullptr);
    EXPECT_NE(doc->fileColorMap, map);
    EXPECT_EQ(std::vector<WORD>(doc->fileColorMap, doc->fileColorMap + 4),
              std::vector<WORD>(map, map + 4));
    // The view holds the same pointer and not a copy of its own, so clearing the map has to clear
    // the view's pointer too.
    EXPECT_EQ(doc->view->fileColorMap, doc->fileColorMap);
    // Through the colour library's notification, flag 0x10 sets the other.
    PrsColorLibNotify(doc, nullptr, map, 0x10);
    ASSERT_NE(doc->colorMap, nullptr);
    // Index 3 of the array is the third entry, as the count takes index 0.
    EXPECT_EQ(doc->colorMap[3], 7);
    PrsSetFileColorMap(doc, nullptr);
    PrsColorLibNotify(doc, nullptr, nullptr, 0x10);
    EXPECT_EQ(doc->fileColorMap, nullptr);
    EXPECT_EQ(doc->colorMap, nullptr);
    EXPECT_EQ(doc->view->fileColorMap, nullptr);
}

// The text engine translates the colours of text with the same maps: the
// file map as its first, the colour map as its second, each index below the
// count to its entry and every other index to itself.
TEST_F(PresentationTest, ColourMapsReachTheTextEngine) {
    PrsDoc* doc = create();
    ASSERT_NE(doc, nullptr);
    ASSERT_NE(doc->textEnv, nullptr);
    // Three entries: 0 becomes 9, 1 becomes 8 and 2 becomes 7. The colour map below has two: 0
    // becomes 20, 1 becomes 21, and index 2 is already past its end and stays 2.
    const WORD fileMap[] = {3, 9, 8, 7};
    const WORD colourMap[] = {2, 20, 21};
    PrsSetFileColorMap(doc, fileMap);
    PrsColorLibNotify(doc, nullptr, colourMap, 0x10);
    struct Case {
        int32_t index;
        int32_t first, second;
    } cases[] = {{0, 9, 20}, {1, 8, 21}, {2, 7, 2}, {3, 3, 3}, {4, 4, 4}, {300, 300, 300}};
    for (const Case& c : cases) {
        // The last argument picks the map: 0 is the file map and 1 the colour map.
        EXPECT_EQ(TEMapColor(*doc->textEnv, c.index, 0), c.first) << c.index;
        EXPECT_EQ(TEMapColor(*doc->textEnv, c.index, 1), c.second) << c.index;
        // Reading text maps through the second map.
        EXPECT_EQ(TEMapColorIn(*doc->textEnv, c.index), c.second) << c.index;
    }
    // The view maps with the same tables.
    for (const Case& c : cases)
        EXPECT_EQ(ViewMapIndex(doc->view, WORD(c.index)), WORD(c.second)) << c.index;
    PrsSetColorMap(doc, nullptr);
    // With the second map gone, reading falls back to the first, where index 1 gives 8. Once that
    // is cleared as well, index 1 stays 1.
    EXPECT_EQ(TEMapColorIn(*doc->textEnv, 1), 8) << "the file map alone";
    PrsSetFileColorMap(doc, nullptr);
    EXPECT_EQ(TEMapColorIn(*doc->textEnv, 1), 1);
}

TEST_F(PresentationTest, ColourNotificationAnnouncesNewColours) {
    g_owned.clear();
    PrsCreateBlock block{};
    block.ownerProc = recordingOwner;
    PrsDoc* doc = create(&block);
    ASSERT_NE(doc, nullptr);
    DWORD colours[384] = {};
    g_owned.clear();
    // The list was cleared after creation, so the two entries below come from this call alone:
    // first the new colours, then the redraw.
    PrsColorLibNotify(doc, colours, nullptr, 0x2 | 0x1);
    // The document keeps the pointer it was given and makes no copy, so the array must live as
    // long as it is set.
    EXPECT_EQ(doc->colorTable, colours);
    ASSERT_EQ(g_owned.size(), 2u);
    EXPECT_EQ(g_owned[0].first, PRS_OWNER_COLOURS);
    EXPECT_EQ(g_owned[1].first, PRS_OWNER_REDRAW);
    // Put the library's own table back before the local array goes.
    PrsColorLibNotify(doc, doc->colours->drawn, nullptr, 0x2 | 0x1);
}

} // namespace
