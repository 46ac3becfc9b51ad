// Pages and page lists: positions in the circular lists, attributes, names,
// master linking by pointer and by name, backgrounds and the object walks.
#include "presentation/presentation_test_support.h"

namespace {

using namespace prstest;

// Each test gets a new presentation, which already has a first page in lists 0, 1 and 2.
class PageListTest : public PresentationTest {
protected:
    void SetUp() override {
        PresentationTest::SetUp();
        m_doc = create();
        ASSERT_NE(m_doc, nullptr);
    }
    PrsPage* add(int list, const char* name) {
        PrsPage* page = PrsNewPage(m_doc, name);
        EXPECT_NE(page, nullptr);
        EXPECT_EQ(PrsAppendPage(m_doc, list, page), 1);
        return page;
    }
    // A later object lies in front of earlier ones, so walks from the back see the values in the
    // order they were added.
    GRObject* addObject(PrsPage* page, int32_t value) {
        GRObject* o = GRNewObject(page->objects, kTestClass);
        EXPECT_NE(o, nullptr);
        static_cast<TestObjectData*>(o->instance)->value = value; // linked at the front
        return o;
    }
    PrsDoc* m_doc = nullptr;
};

// The list is a ring through its head: position 0 is the head, -1 the last page, and 4 in a list
// of three gives null. Counting is relative to the node given, so 2 steps from the first page
// reach C.
TEST_F(PageListTest, PositionsInsertRemoveAndCurrent) {
    PrsPageList* head = PrsGetPageList(m_doc, 0);
    PrsPage* first = PrsPageNthPage(head, 1);
    PrsPage* b = add(0, "B");
    PrsPage* c = add(0, "C");
    EXPECT_EQ(PrsPageCount(head), 3);
    EXPECT_EQ(PrsPageNth(head, 0), static_cast<void*>(head));
    EXPECT_EQ(PrsPageNth(head, 4), nullptr);
    EXPECT_EQ(PrsPageNth(head, -1), static_cast<void*>(c));
    EXPECT_EQ(PrsPageNth(first, 2), static_cast<void*>(c));
    EXPECT_EQ(PrsPageNext(c), static_cast<void*>(head)); // the last page's next is the head
    EXPECT_EQ(PrsPageIndex(b), 2);
    EXPECT_EQ(PrsPageGetListIndex(b), 0);

    PrsPageSetCurrent(b);
    EXPECT_EQ(PrsGetCurrentPage(head), b);
    // Removal only detaches the page; the pointer stays usable, and the page goes back in at
    // position 1 below.
    PrsPage* removed = PrsPageListRemove(head, 2);
    EXPECT_EQ(removed, b);
    EXPECT_EQ(PrsGetCurrentPage(head), nullptr); // a removed page is not current
    EXPECT_EQ(PrsPageIndex(b), 0);
    EXPECT_EQ(PrsPageGetListIndex(b), PRS_LIST_NONE);
    EXPECT_EQ(PrsPageListRemove(head, 5), nullptr);
    EXPECT_EQ(PrsPageListInsert(head, 1, b), 1);
    EXPECT_EQ(pageNames(head), (std::vector<std::string>{"B", "Page 1", "C"}));
    EXPECT_EQ(PrsPageListDelete(head, 3), 1);
    EXPECT_EQ(PrsPageListDelete(head, 3), 0);
    // Kinds count from 1 and lists from 0, and kind 3 gives no list.
    EXPECT_EQ(PrsGetListByKind(m_doc, 1), head);
    EXPECT_EQ(PrsGetListByKind(m_doc, 2), PrsGetPageList(m_doc, 1));
    EXPECT_EQ(PrsGetListByKind(m_doc, 3), nullptr);
}

TEST_F(PageListTest, AttributesTable) {
    PrsPage* p = PrsPageNthPage(PrsGetPageList(m_doc, 0), 1);
    // Without a background object on the page, the background-object fill reads back as hollow.
    PrsPageSetAttr(p, PRS_ATTR_BACK_FILL, PRS_FILL_BACKGROUND_OBJECT);
    EXPECT_EQ(PrsPageGetAttr(p, PRS_ATTR_BACK_FILL), PRS_FILL_HOLLOW);
    // The flag reads inverted: it is 1 while bit 0x2 of the word is clear.
    PrsPageSetAttr(p, PRS_ATTR_WORD9, 0x2);
    EXPECT_EQ(PrsPageGetAttr(p, PRS_ATTR_FLAG2_CLEAR), 0);
    PrsPageSetAttr(p, PRS_ATTR_WORD9, 0x1);
    EXPECT_EQ(PrsPageGetAttr(p, PRS_ATTR_FLAG2_CLEAR), 1);
    PrsPageSetAttr(p, PRS_ATTR_HIDDEN, 1);
    EXPECT_EQ(PrsPageTestFlags(p, PRS_PAGE_HIDDEN), PRS_PAGE_HIDDEN);
    PrsPageSetAttr(p, PRS_ATTR_HIDDEN, 0);
    EXPECT_EQ(PrsPageGetAttr(p, PRS_ATTR_HIDDEN), 0);
    PrsPageSetAttr(p, PRS_ATTR_FLAG8, 1);
    EXPECT_EQ(PrsPageGetAttr(p, PRS_ATTR_FLAG8), 1);
    PrsPageSetAttr(p, PRS_ATTR_HAS_MASTER, 1); // not settable
    EXPECT_EQ(PrsPageGetAttr(p, PRS_ATTR_HAS_MASTER), 0);
    PrsPageSetAttr(p, 99, 5);
    EXPECT_EQ(PrsPageGetAttr(p, 99), 0);
    EXPECT_EQ(PrsPageGetAttr(p, PRS_ATTR_BACK_NAME), 0);

    // A background object: attribute 3 reports 37 whatever is stored.
    GRObject* bg = addObject(PrsGetBackgroundPage(m_doc), 5);
    // The 16 stays stored behind the background object: reads give 37 while the object is set and
    // 16 again once it is gone.
    PrsPageSetAttr(p, PRS_ATTR_BACK_FILL, 16);
    PrsPageSetBackground(p, bg);
    EXPECT_EQ(PrsPageGetAttr(p, PRS_ATTR_BACK_FILL), PRS_FILL_BACKGROUND_OBJECT);
    EXPECT_EQ(PrsPageGetAttr(p, PRS_ATTR_HAS_BACKGROUND), 1);
    // Replacing it deletes the old object from "Background Images".
    PrsPageSetBackground(p, nullptr);
    EXPECT_EQ(PrsPageGetAttr(p, PRS_ATTR_BACK_FILL), 16);
    EXPECT_TRUE(objectValues(PrsGetBackgroundPage(m_doc)).empty());
}

// Both pages point at one object. Clearing it from the first page deletes the object, so the
// second page's pointer has to be cleared too, or it would dangle.
TEST_F(PageListTest, SharedBackgroundIsForgottenByEveryPageWhenItGoes) {
    PrsPage* a = PrsPageNthPage(PrsGetPageList(m_doc, 0), 1);
    PrsPage* b = add(0, "B");
    GRObject* bg = addObject(PrsGetBackgroundPage(m_doc), 5);
    PrsPageSetBackground(a, bg);
    PrsPageSetBackground(b, bg);
    PrsPageSetBackground(a, nullptr);
    EXPECT_EQ(b->background, nullptr);
}

// PrsPageHasDefaultName returns 0 for a default name and 1 for the others, so callers must test
// for zero. A default name is the word Page, a blank and digits to the end, with the case of the P
// ignored: "page 3" qualifies, "Page 12a" and "Page12" do not.
TEST_F(PageListTest, DefaultNames) {
    PrsPage* p = PrsPageNthPage(PrsGetPageList(m_doc, 0), 1);
    struct {
        const char* name;
        int result;
    } cases[] = {{"Page 12", 0}, {"page 3", 0}, {"Page 12a", 1},
                 {"Page12", 1},  {"Title", 1},  {"Pages 1", 1}};
    for (auto& c : cases) {
        PrsPageRename(p, c.name);
        EXPECT_EQ(PrsPageHasDefaultName(p), c.result) << c.name;
    }
    // Renaming trims trailing blanks and keeps at most 79 characters.
    PrsPageRename(p, "Agenda \t ");
    EXPECT_STREQ(p->name, "Agenda");
    PrsPageRename(p, std::string(120, 'x').c_str());
    EXPECT_EQ(std::string(p->name), std::string(79, 'x'));
}

// Page 1 is taken, so the new page becomes Page 2. It goes in before the existing page, not at the
// end as with PrsAppendPage, and becomes current. The call for list 9 fails with 0.
TEST_F(PageListTest, NewPagesGetUniqueNames) {
    EXPECT_EQ(PrsAddEmptyPage(m_doc, 0), 1);
    EXPECT_EQ(pageNames(PrsGetPageList(m_doc, 0)), (std::vector<std::string>{"Page 2", "Page 1"}));
    EXPECT_EQ(PrsGetCurrentPage(PrsGetPageList(m_doc, 0))->name, std::string("Page 2"));
    EXPECT_EQ(PrsAddEmptyPage(m_doc, 9), 0);
}

TEST_F(PageListTest, MastersByPointerAndByName) {
    PrsPageList* masters = PrsGetPageList(m_doc, 1);
    PrsPage* m1 = PrsPageNthPage(masters, 1);
    PrsPageRename(m1, "Title");
    PrsPage* m2 = add(1, "Body");
    PrsPage* p = PrsPageNthPage(PrsGetPageList(m_doc, 0), 1);

    EXPECT_EQ(PrsFindMaster(m_doc, "Body"), m2);
    EXPECT_EQ(PrsFindMaster(m_doc, "body"), nullptr); // exact names only
    EXPECT_EQ(PrsFindMaster(m_doc, ""), nullptr);
    PrsPageRename(m2, "");
    EXPECT_EQ(PrsFindMaster(m_doc, ""), nullptr); // even when a master has an empty name
    PrsPageRename(m2, "Body");

    // Linking does not always copy the master's layout: with 99 the page keeps its own 5, with 100
    // it takes the master's value.
    m2->layout = 99;
    p->layout = 5;
    EXPECT_EQ(PrsPageSetMaster(p, m2), 1);
    EXPECT_EQ(p->layout, 5);
    EXPECT_STREQ(p->masterName, "Body");
    m1->layout = 100;
    EXPECT_EQ(PrsPageSetMaster(p, m1), 1);
    EXPECT_EQ(p->layout, 100);
    EXPECT_EQ(PrsPageGetAttr(p, PRS_ATTR_HAS_MASTER), 1);

    // Renaming a master re-links its pages and refreshes their names.
    PrsPageRename(m1, "Renamed");
    EXPECT_STREQ(p->masterName, "Renamed");
    EXPECT_EQ(PrsPageGetMaster(p), m1);

    // Resolving: by name, or by an older file's position, which then clears.
    p->master = nullptr;
    std::strcpy(p->masterName, "Body");
    EXPECT_EQ(PrsPageResolveMaster(p), m2);
    // A nonzero position takes precedence over the name: masterName says Body, yet position 1
    // yields the first master. The name is then refreshed and the position reset to 0, so the next
    // lookup goes by name.
    p->masterPosition = 1;
    EXPECT_EQ(PrsPageResolveMaster(p), m1);
    EXPECT_STREQ(p->masterName, "Renamed");
    EXPECT_EQ(p->masterPosition, 0);
    // The name Renamed would still match here, but a position that does not exist gives null, with
    // no fallback to the name.
    p->masterPosition = 9; // no such position
    EXPECT_EQ(PrsPageResolveMaster(p), nullptr);

    PrsPageSetMaster(p, m1);
    PrsClearMasterLinks(m_doc);
    EXPECT_EQ(PrsPageGetMaster(p), nullptr);
    EXPECT_STREQ(p->masterName, "Renamed"); // the name stays to find it again
    PrsResolveAllMasters(m_doc);
    EXPECT_EQ(PrsPageGetMaster(p), m1);
}

// Test objects only: every page also holds its master-image object.
GRParam collect(GRParam, PrsPage*, GRObject* o, void* data) {
    if (o->classId != kTestClass)
        return 0;
    static_cast<std::vector<int32_t>*>(data)->push_back(testValue(o));
    return testValue(o) == 99 ? 0x10063 : 0;
}

// The chain runs from page to master to base and is walked from its far end: the base gives 1, the
// master 2, then the page its own 3 and 4.
TEST_F(PageListTest, ObjectWalksFromTheBackWithMastersFirst) {
    PrsPage* base = PrsPageNthPage(PrsGetPageList(m_doc, 2), 1);
    PrsPage* master = PrsPageNthPage(PrsGetPageList(m_doc, 1), 1);
    PrsPage* page = PrsPageNthPage(PrsGetPageList(m_doc, 0), 1);
    addObject(base, 1);
    addObject(master, 2);
    addObject(page, 3);
    addObject(page, 4); // in front of 3
    PrsPageLinkMaster(master, base);
    PrsPageLinkMaster(page, master);
    std::vector<int32_t> seen;
    EXPECT_EQ(PrsPageForEachObjectWithMasters(0, page, collect, &seen), 0);
    EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 3, 4}));

    // A master chain that loops does not make the walk spin.
    PrsPageLinkMaster(base, page);
    seen.clear();
    PrsPageForEachObjectWithMasters(0, page, collect, &seen);
    EXPECT_LE(seen.size(), 10u);
    PrsPageLinkMaster(base, nullptr);

    // A result with nonzero low 16 bits stops the walk and comes back.
    addObject(page, 99);
    addObject(page, 5);
    seen.clear();
    EXPECT_EQ(PrsForEachObject(m_doc, 0, collect, &seen), 0x10063);
    EXPECT_EQ(seen.back(), 99);
}

TEST_F(PageListTest, NotesAndStrings) {
    PrsPage* p = PrsPageNthPage(PrsGetPageList(m_doc, 0), 1);
    // Success is 0 here, where PrsPageSetMaster returns 1. Setting a note replaces the old one,
    // and null removes it.
    EXPECT_EQ(PrsPageSetNote(p, "first"), 0);
    EXPECT_STREQ(p->note, "first");
    EXPECT_EQ(PrsPageSetNote(p, "second"), 0);
    EXPECT_STREQ(p->note, "second");
    EXPECT_EQ(PrsPageSetNote(p, nullptr), 0);
    EXPECT_EQ(p->note, nullptr);
}

// Clearing leaves the base master list alone, so only lists 0 and 1 need a refill, and each new
// page must also be made current.
TEST_F(PageListTest, EnsurePagesRefillsEmptyLists) {
    PrsClearPageLists(m_doc);
    EXPECT_EQ(PrsPageCount(PrsGetPageList(m_doc, 0)), 0);
    EXPECT_EQ(PrsPageCount(PrsGetPageList(m_doc, 1)), 0);
    EXPECT_EQ(PrsPageCount(PrsGetPageList(m_doc, 2)), 1); // not cleared
    EXPECT_EQ(PrsEnsurePages(m_doc), 1);
    for (int n : {0, 1}) {
        ASSERT_EQ(PrsPageCount(PrsGetPageList(m_doc, n)), 1);
        EXPECT_EQ(PrsGetCurrentPage(PrsGetPageList(m_doc, n)),
                  PrsPageNthPage(PrsGetPageList(m_doc, n), 1));
    }
    EXPECT_STREQ(PrsPageNthPage(PrsGetPageList(m_doc, 1), 1)->name, "Master 1");
}

// The copy must not depend on the source presentation: objects and note are duplicated, the
// background object is recreated on the other presentation's background page, and the master is
// found there by name. That is why both masters are called Body before the copy.
TEST_F(PageListTest, CopyPageIntoAnotherPresentation) {
    PrsPage* master = PrsPageNthPage(PrsGetPageList(m_doc, 1), 1);
    PrsPageRename(master, "Body");
    PrsPage* source = PrsPageNthPage(PrsGetPageList(m_doc, 0), 1);
    PrsPageRename(source, "Source");
    PrsPageSetMaster(source, master);
    source->backColour1 = 11;
    source->advance = 8;
    PrsPageSetAttr(source, PRS_ATTR_HIDDEN, 1);
    addObject(source, 1);
    addObject(source, 2);
    GRObject* bg = addObject(PrsGetBackgroundPage(m_doc), 40);
    PrsPageSetBackground(source, bg);
    source->placement = 3;
    PrsPageSetNote(source, "note");

    PrsDoc* other = create();
    ASSERT_NE(other, nullptr);
    PrsPage* otherMaster = PrsPageNthPage(PrsGetPageList(other, 1), 1);
    PrsPageRename(otherMaster, "Body");
    PrsPage* copy = PrsCopyPage(other, source, 0);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->name, "Source");
    EXPECT_EQ(copy->doc, other);
    EXPECT_EQ(objectValues(copy), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(copy->backColour1, 11);
    EXPECT_EQ(copy->advance, 8);
    EXPECT_EQ(PrsPageGetAttr(copy, PRS_ATTR_HIDDEN), 1);
    EXPECT_EQ(PrsPageGetMaster(copy), otherMaster); // found again by name
    ASSERT_NE(copy->background, nullptr);
    EXPECT_EQ(copy->background->context, PrsGetBackgroundPage(other)->objects);
    EXPECT_EQ(testValue(copy->background), 40);
    EXPECT_EQ(copy->placement, 3);
    ASSERT_NE(copy->note, nullptr);
    EXPECT_STREQ(copy->note, "note");
    EXPECT_NE(copy->note, source->note);
    // The test never adds the copy to a list, so it frees the page itself.
    PrsPageFree(copy);
}

TEST_F(PageListTest, SelectionOperationsAndCopiesOfSelectedObjects) {
    PrsPage* page = PrsPageNthPage(PrsGetPageList(m_doc, 0), 1);
    PrsPage* target = add(0, "Target");
    GRObject* a = addObject(page, 1);
    GRObject* b = addObject(page, 2);
    addObject(page, 3);
    SelAddObject(page->objects, a);
    SelAddObject(page->objects, b);
    // The 1 limits the copy to selected objects, so 3 stays behind. The selection survives
    // copying, so the next call adds the same two again.
    EXPECT_EQ(PrsPageCopyAllObjects(page, target, 1, 0, 0, 0), 1);
    EXPECT_EQ(objectValues(target), (std::vector<int32_t>{1, 2}));
    PrsPageCopyObjects(page, target, PRS_SELECTED_OBJECTS, 0);
    EXPECT_EQ(objectValues(target).size(), 4u);
    // Deleting the selection takes only objects that may be deleted.
    a->capability |= 0x14;
    b->capability &= BYTE(~0x4);
    PrsPageDeleteObjects(page, PRS_SELECTED_OBJECTS);
    EXPECT_EQ(objectValues(page), (std::vector<int32_t>{2, 3}));
}

// Lists 0 to 2 end with one page each, whatever was added, while the side list ends empty. The
// page left in list 0 is new, so it is named Page 1 again.
TEST_F(PageListTest, ResetPagesLeavesOneFreshPagePerList) {
    add(0, "B");
    add(1, "M2");
    PrsPage* side = PrsNewPage(m_doc, "Side");
    PrsAppendPage(m_doc, PRS_LIST_SIDE, side);
    EXPECT_EQ(PrsResetPages(m_doc), 1);
    for (int n : {0, 1, 2})
        EXPECT_EQ(PrsPageCount(PrsGetPageList(m_doc, n)), 1) << n;
    EXPECT_EQ(PrsPageCount(PrsGetPageList(m_doc, 3)), 0);
    EXPECT_EQ(pageNames(PrsGetPageList(m_doc, 0)), (std::vector<std::string>{"Page 1"}));
}

} // namespace
