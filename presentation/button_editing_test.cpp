// The editing side of real push buttons: objects fitted into a button's
// place by their class, a page taking its master's placeholders (fillers
// refitted, the old copy's edited text kept), labels matched to actions,
// the legacy marks of older files converted, and the link property of
// fillers kept through a save and bringing its placeholder back.
#include "presentation/button_editing.h"

#include "presentation/presentation_test_support.h"
#include "presentation/presentation_writer.h"
#include "presentation/style_links.h"

#include "objects/classes/object_classes.h"
#include "objects/core/object_api.h"
#include "objects/core/object_core.h"
#include "objects/core/object_edit.h"
#include "objects/core/object_lists.h"
#include "objects/core/property_lists.h"
#include "shell/error_queue.h"
#include "shell/sort_list_atoms.h"
#include "text/objects/text_objects.h"

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace prstest;

class ButtonEditing : public PresentationTest {
protected:
    void SetUp() override {
        PresentationTest::SetUp();
        // The labels and keyword lists come from the resources.
        const char* root = std::getenv("PGT_ROOT");
        static HMODULE resources =
            LoadLibraryA((std::string(root ? root : ".") + "/VWRESEN.DLL").c_str());
        ASSERT_NE(resources, nullptr) << "the resource library VWRESEN.DLL is missing";
        ErrSetModules(resources, resources);
        ErrLoadStrTable(resources, 23, 600);
        GRInitClasses();
        doc = create();
        ASSERT_NE(doc, nullptr);
        master = add(PRS_LIST_MASTERS, "Body");
        page = PrsPageNthPage(doc->lists[PRS_LIST_PAGES], 1);
        ASSERT_NE(page, nullptr);
        PrsPageSetMaster(page, nullptr); // the tests choose it
    }
    void TearDown() override {
        PresentationTest::TearDown();
        ErrReleaseStrTable(23);
        ErrSetModules(nullptr, nullptr);
    }
    PrsPage* add(int list, const char* name) {
        PrsPage* p = PrsNewPage(doc, name);
        EXPECT_NE(p, nullptr);
        EXPECT_EQ(PrsAppendPage(doc, list, p), 1);
        return p;
    }
    static GRObject* shape(GRContext* c, GRRect r) {
        GRStyleBlock s{};
        s.flags = GR_DEFAULT_FLAG_WORD;
        s.line = {17, 1, 0, 0};
        s.fill = {17, 17, 16};
        GRObject* o = GRShapeCreate(c, &r, &s);
        if (o && GRObjectIndex(o) == 0)
            GRInsertObject(c, o);
        return o;
    }
    static GRObject* button(GRContext* c, GRRect r, int32_t action, const char* text) {
        GRObject* b = BtnCreate(c, &r, action, text);
        if (b && GRObjectIndex(b) == 0)
            GRInsertObject(c, b);
        return b;
    }
    static GRRect bounds(GRObject* o) {
        GRRect b{};
        GRGetGeomBoundsOf(o, &b);
        return b;
    }
    static std::string text(GRObject* o) {
        std::string t(size_t(TBGetTextLength(o, 0)) + 1, '\0');
        t.resize(TBGetText(o, t.data(), 0));
        return t;
    }
    PrsDoc* doc = nullptr;
    PrsPage* master = nullptr;
    PrsPage* page = nullptr;
};

bool near(const GRRect& a, const GRRect& b, int32_t slack = 2) {
    return std::abs(a.left - b.left) <= slack && std::abs(a.top - b.top) <= slack &&
           std::abs(a.right - b.right) <= slack && std::abs(a.bottom - b.bottom) <= slack;
}

::testing::AssertionResult Near(const GRRect& got, const GRRect& want) {
    if (near(got, want))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << got.left << "," << got.top << "," << got.right << ","
                                         << got.bottom << " want " << want.left << "," << want.top << ","
                                         << want.right << "," << want.bottom;
}

TEST_F(ButtonEditing, ObjectsFitIntoAPlaceByTheirClass) {
    const GRRect place{1000, 5000, 5000, 3000}; // 4000 wide, 2000 high, y upward
    struct Case {
        const char* what;
        GRRect from, want;
    } cases[] = {
        // A shape keeps its proportions: the smaller ratio, then centred.
        {"wide shape", {0, 250, 1000, 0}, {1000, 4500, 5000, 3500}},
        {"tall shape", {0, 4000, 1000, 0}, {2750, 5000, 3250, 3000}},
    };
    for (const Case& c : cases) {
        GRObject* o = shape(page->objects, c.from);
        ASSERT_NE(o, nullptr);
        BtnFitObject(o, &place);
        EXPECT_TRUE(Near(bounds(o), c.want)) << c.what;
    }
    // Buttons and text blocks that keep their frame fill the place exactly.
    GRObject* b = button(page->objects, GRRect{0, 300, 600, 0}, BTN_ACTION_PUSH, "Go");
    GRRect r{0, 1000, 2000, 0};
    GRObject* t = TBCreate(page->objects, &r, nullptr);
    ASSERT_TRUE(b && t);
    for (GRObject* o : {b, t}) {
        BtnFitObject(o, &place);
        EXPECT_TRUE(Near(bounds(o), place)) << o->classId;
    }
}

TEST_F(ButtonEditing, APageTakingItsMasterRefitsFillersAndKeepsEditedCopies) {
    const GRRect title{1000, 9000, 9000, 7000}, badge{500, 2000, 2500, 500};
    GRObject* placeholder = button(master->objects, title, BTN_ACTION_TEXT, "Title");
    GRObject* push = button(master->objects, badge, BTN_ACTION_PUSH, "Go");
    ASSERT_TRUE(placeholder && push);
    int32_t pushId = 0;
    ASSERT_TRUE(GRGetAttr(push, BTN_ATTR_LINK_ID, &pushId));
    int32_t titleId = 0;
    ASSERT_TRUE(GRGetAttr(placeholder, BTN_ATTR_LINK_ID, &titleId));
    ASSERT_GT(titleId, 0);
    ASSERT_EQ(PrsPageSetMaster(page, master), 1);
    // The page now holds a copy of each; the push button's copy gets text
    // edited on the page.
    GRObject* copy = nullptr;
    for (GRObject* o = GRBackObject(page->objects); o; o = o->prev)
        if (BtnOf(o) && BtnOf(o)->linkId == pushId)
            copy = o;
    ASSERT_NE(copy, nullptr);
    TBReplaceTextMb(page->objects, copy, "Onwards", 7);
    BtnOf(copy)->flags |= BTN_FLAG_EDITED;
    // A shape fills the title in place of its copy.
    for (GRObject* o = GRBackObject(page->objects); o; o = o->prev)
        if (BtnOf(o) && BtnOf(o)->linkId == titleId) {
            GRDeleteObject(o);
            break;
        }
    GRObject* filler = shape(page->objects, GRRect{0, 1000, 1000, 0});
    BtnSetFilledLink(filler, titleId);
    EXPECT_EQ(BtnFilledLink(filler), titleId);

    // Another master with the same placeholders takes over.
    PrsPage* other = add(PRS_LIST_MASTERS, "Other");
    const GRRect wide{0, 8000, 10000, 6000};
    GRObject* t2 = button(other->objects, wide, BTN_ACTION_TEXT, "Title");
    GRObject* p2 = button(other->objects, badge, BTN_ACTION_PUSH, "Go");
    ASSERT_TRUE(t2 && p2);
    GRSetAttr(t2, BTN_ATTR_LINK_ID, titleId);
    GRSetAttr(p2, BTN_ATTR_LINK_ID, pushId);
    ASSERT_EQ(PrsPageSetMaster(page, other), 1);
    // The filler is fitted into the new title: 2000 high, centred in 10000.
    EXPECT_TRUE(Near(bounds(filler), GRRect{4000, 8000, 6000, 6000}));
    GRObject* renewed = nullptr;
    for (GRObject* o = GRBackObject(page->objects); o; o = o->prev)
        if (BtnOf(o) && BtnOf(o)->linkId == pushId)
            renewed = o;
    ASSERT_NE(renewed, nullptr);
    EXPECT_EQ(text(renewed), "Onwards");
    EXPECT_TRUE(BtnOf(renewed)->flags & BTN_FLAG_EDITED);
}

TEST_F(ButtonEditing, LabelsChooseTheActionOfConvertedButtons) {
    struct Case {
        const char* text;
        int32_t action;
        WORD label;
        const char* shown;
    } cases[] = {
        {"next", 0, 26, "next"},       {"HOME", 1, 31, "HOME"},
        {"Stop", 2, 32, "End"},        {"Quit", 3, 33, "Return"},
        {"Exit", 1, 31, "Home"},       {"Play", 2, 32, "End"},
        {"Go back, now", 2, 0, "Go back, now"}, // a keyword begins a word
        {"Nothing here", 9, 0, "Nothing here"}, // the action stays
    };
    for (const Case& c : cases) {
        GRObject* b = button(page->objects, GRRect{0, 1000, 2000, 0}, BTN_ACTION_PUSH, c.text);
        ASSERT_NE(b, nullptr);
        BtnMatchLabel(b, BtnOf(b));
        EXPECT_EQ(BtnOf(b)->action, c.action) << c.text;
        EXPECT_EQ(BtnOf(b)->labelId, c.label) << c.text;
        EXPECT_EQ(text(b), c.shown) << c.text;
    }
}

TEST_F(ButtonEditing, LegacyMarksBecomePlaceholdersFillersAndDeletions) {
    // On the master: a text mark and another mark become placeholders.
    GRRect r1{0, 1000, 1000, 0}, r2{2000, 1000, 3000, 0};
    GRObject* textMark = TBCreate(master->objects, &r1, nullptr);
    GRObject* otherMark = TBCreate(master->objects, &r2, nullptr);
    ASSERT_TRUE(textMark && otherMark);
    for (GRObject* o : {textMark, otherMark})
        if (GRObjectIndex(o) == 0)
            GRInsertObject(master->objects, o);
    GRPropSet(textMark, BTN_PROP_MARK_TEXT, 1);
    GRPropSet(otherMark, BTN_PROP_MARK_OTHER, 1);
    BtnConvertLegacy(master);
    std::vector<int32_t> ids;
    for (GRObject* o = GRBackObject(master->objects); o; o = o->prev)
        if (BtnData* d = BtnOf(o))
            ids.push_back(d->linkId);
    EXPECT_EQ(ids, (std::vector<int32_t>{1, 101}));
    ASSERT_EQ(PrsPageSetMaster(page, master), 1);
    auto copies = [&] {
        std::vector<int32_t> out;
        for (GRObject* o = GRBackObject(page->objects); o; o = o->prev)
            if (BtnData* d = BtnOf(o))
                out.push_back(d->linkId);
        return out;
    };
    ASSERT_EQ(copies(), (std::vector<int32_t>{1, 101}));

    // On the page: a filler of mark 1 replaces that copy, a mark of 3 goes,
    // and a filler of the other kind (105 stands for 5) links to 105.
    GRObject* fills = shape(page->objects, GRRect{0, 500, 500, 0});
    GRPropSet(fills, BTN_PROP_MARK_FILLS, 101);
    GRObject* doomed = shape(page->objects, GRRect{0, 500, 500, 0});
    GRPropSet(doomed, BTN_PROP_MARK_DELETE, 1);
    GRObject* other = shape(page->objects, GRRect{0, 500, 500, 0});
    GRPropSet(other, BTN_PROP_MARK_FILLS_OTHER, 105);
    BtnConvertLegacy(page);
    EXPECT_EQ(BtnFilledLink(fills), 1);
    EXPECT_EQ(BtnFilledLink(other), 105);
    EXPECT_EQ(copies(), (std::vector<int32_t>{101}));
    int count = 0;
    for (GRObject* o = GRBackObject(page->objects); o; o = o->prev)
        count += o == doomed;
    EXPECT_EQ(count, 0);
    // The next free ids count fillers and the pages depending on a master.
    EXPECT_EQ(BtnNextLinkId(master->objects, 0), 2);
    EXPECT_EQ(BtnNextLinkId(master->objects, 9), 106);
}

TEST_F(ButtonEditing, AFillersLinkIsSavedAndItsPlaceholderComesBackWhenItGoes) {
    const GRRect title{1000, 9000, 9000, 7000};
    GRObject* placeholder = button(master->objects, title, BTN_ACTION_TEXT, "Title");
    ASSERT_NE(placeholder, nullptr);
    int32_t id = BtnOf(placeholder)->linkId;
    ASSERT_EQ(PrsPageSetMaster(page, master), 1);
    GRObject* filler = shape(page->objects, GRRect{0, 1000, 1000, 0});
    BtnSetFilledLink(filler, id);
    std::string file = path("links.prs");
    ASSERT_EQ(PrsSaveToFile(doc, file.c_str(), 0, 0), 0);
    int rc = -1;
    PrsDoc* again = loadFile(file, &rc);
    ASSERT_EQ(rc, 0);
    PrsPage* p = PrsPageNthPage(again->lists[PRS_LIST_PAGES], 1);
    ASSERT_NE(p, nullptr);
    GRObject* read = nullptr;
    for (GRObject* o = GRBackObject(p->objects); o; o = o->prev)
        if (BtnFilledLink(o) >= 0)
            read = o;
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(BtnFilledLink(read), id);
    int32_t answered = -1;
    GRGetAttr(read, BTN_ATTR_FILLED_LINK, &answered);
    EXPECT_EQ(answered, id);

    // Deleting the filler brings a hidden copy of the placeholder back.
    auto copies = [&] {
        int n = 0;
        for (GRObject* o = GRBackObject(p->objects); o; o = o->prev)
            if (BtnData* d = BtnOf(o))
                n += d->linkId == id && (d->flags & BTN_FLAG_PAGE_COPY);
        return n;
    };
    int before = copies();
    ASSERT_EQ(GRDeleteIfAllowed(read), 1);
    EXPECT_EQ(copies(), before + 1);
}

TEST_F(ButtonEditing, APlaceholdersChangesReachItsCopiesAndItsDeletionTakesThem) {
    GRObject* placeholder = button(master->objects, GRRect{1000, 9000, 9000, 7000}, BTN_ACTION_TEXT, "Title");
    ASSERT_NE(placeholder, nullptr);
    const int32_t id = BtnOf(placeholder)->linkId;
    ASSERT_EQ(PrsPageSetMaster(page, master), 1);
    auto copyOn = [&](PrsPage* p) -> GRObject* {
        for (GRObject* o = GRBackObject(p->objects); o; o = o->prev)
            if (BtnData* d = BtnOf(o); d && (d->flags & BTN_FLAG_PAGE_COPY))
                return o;
        return nullptr;
    };
    GRObject* copy = copyOn(page);
    ASSERT_NE(copy, nullptr);
    GRObject* filler = shape(page->objects, GRRect{0, 1000, 1000, 0});
    BtnSetFilledLink(filler, id);

    // An attribute and a new link id reach the copy; the filler follows.
    GRSetAttr(placeholder, 1, 290);
    int32_t colour = 0;
    GRGetAttr(copy, 1, &colour);
    EXPECT_EQ(colour, 290);
    GRSetAttr(placeholder, BTN_ATTR_LINK_ID, 7);
    EXPECT_EQ(BtnOf(copy)->linkId, 7);
    EXPECT_EQ(BtnFilledLink(filler), 7);

    // Moved and restyled: the copy and the filler are placed again, and a
    // content object moves with its button.
    GRRect c{0, 500, 500, 0};
    GRObject* content = shape(master->objects, c);
    BtnSetContent(master->objects, placeholder, content);
    GRRect before = bounds(content);
    GRMove(placeholder, 500, -1000);
    GRRect after = bounds(content);
    EXPECT_EQ(after.left - before.left, 500);
    EXPECT_EQ(after.top - before.top, -1000);
    GRRestyled(placeholder, 4);
    EXPECT_TRUE(Near(bounds(copy), bounds(placeholder)));
    GRRect fitted = bounds(filler);
    EXPECT_EQ((fitted.left + fitted.right) / 2, (1500 + 9500) / 2);

    // A copy of the page takes a content object of its own.
    GRObject* twin = GRDuplicate(master->objects, placeholder, 0x2);
    ASSERT_NE(twin, nullptr);
    ASSERT_NE(BtnOf(twin)->content, nullptr);
    EXPECT_NE(BtnOf(twin)->content, content);
    EXPECT_EQ(BtnOf(twin)->linkId, -1) << "a plain copy links to nothing";

    GRDeleteObject(placeholder);
    EXPECT_EQ(copyOn(page), nullptr);
}

// What the owner heard: (code, action).
std::vector<std::pair<UINT, GRParam>> g_heard;
GRParam Hear(void*, UINT code, GRParam, GRParam q) {
    g_heard.emplace_back(code, q);
    return 0;
}

TEST_F(ButtonEditing, TypingIntoAPlaceholderReplacesItOrOnlyTellsTheOwner) {
    const GRRect title{1000, 9000, 9000, 7000}, other{1000, 5000, 9000, 3000};
    GRObject* titled = button(master->objects, title, BTN_ACTION_TEXT, "Title");
    GRObject* chart = button(master->objects, other, 3, "Chart");
    ASSERT_TRUE(titled && chart);
    const int32_t textId = BtnOf(titled)->linkId;
    ASSERT_EQ(PrsPageSetMaster(page, master), 1);
    auto copyOf = [&](int32_t id) -> GRObject* {
        for (GRObject* o = GRBackObject(page->objects); o; o = o->prev)
            if (BtnData* d = BtnOf(o); d && d->linkId == id && (d->flags & BTN_FLAG_PAGE_COPY))
                return o;
        return nullptr;
    };
    doc->ownerProc = Hear;
    g_heard.clear();

    // Action 3 tells the owner and the text goes nowhere.
    GRObject* chartCopy = copyOf(BtnOf(chart)->linkId);
    ASSERT_NE(chartCopy, nullptr);
    EXPECT_EQ(GRSetTextSz(chartCopy, "typed"), 0);
    EXPECT_EQ(g_heard, (std::vector<std::pair<UINT, GRParam>>{{9, 3}}));
    EXPECT_EQ(copyOf(BtnOf(chart)->linkId), chartCopy);

    // Action 0: a text block of the same bounds takes its place and link.
    GRObject* copy = copyOf(textId);
    ASSERT_NE(copy, nullptr);
    const int at = GRObjectIndex(copy);
    ASSERT_EQ(GRSetTextSz(copy, "Typed title"), 1);
    EXPECT_EQ(copyOf(textId), nullptr);
    GRObject* typed = GRObjectAt(page->objects, at);
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->classId, GR_CLASS_TEXTBLOCK);
    EXPECT_EQ(BtnFilledLink(typed), textId);
    EXPECT_EQ(text(typed), "Typed title");
    GRRect b = bounds(typed);
    EXPECT_EQ(b.left, title.left);
    EXPECT_EQ(b.right, title.right);

    // Deleting it brings the hidden copy back in its place.
    ASSERT_EQ(GRDeleteIfAllowed(typed), 1);
    GRObject* back = copyOf(textId);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(GRObjectIndex(back), at);
}

// Marks come from a file's property records (their first 16-bit value).
TEST_F(ButtonEditing, LegacyMarksReadFromAFileAreConverted) {
    std::string v2, v3, v5;
    le16(v2, 3);
    le16(v3, 1);
    le16(v5, 104);
    PresentationBuilder b;
    b.summary();
    b.rec(PRS_REC_PAGE, PageHeader().bytes()).rec(PRS_REC_PAGE_NAME, "Only");
    b.object(1).rec(1500 + BTN_PROP_MARK_FILLS, v2);
    b.object(2).rec(1500 + BTN_PROP_MARK_DELETE, v3);
    b.object(3).rec(1500 + BTN_PROP_MARK_FILLS_OTHER, v5);
    b.rec(PRS_REC_PAGE_END).end();
    int rc = -1;
    PrsDoc* read = load(b, &rc);
    ASSERT_EQ(rc, 0);
    PrsPage* p = PrsPageNthPage(read->lists[PRS_LIST_PAGES], 1);
    ASSERT_NE(p, nullptr);
    BtnConvertLegacy(p);
    std::vector<std::pair<int32_t, int32_t>> left; // value, link
    for (GRObject* o = GRBackObject(p->objects); o; o = o->prev)
        if (o->classId == kTestClass)
            left.emplace_back(testValue(o), BtnFilledLink(o));
    EXPECT_EQ(left, (std::vector<std::pair<int32_t, int32_t>>{{1, 3}, {3, 104}}));
}

// A page copied into another presentation takes ids free there, each range
// counting on from the target's next id.
TEST_F(ButtonEditing, CopiedPagesTakeLinkIdsFreeInTheTarget) {
    PrsPage* target = add(PRS_LIST_MASTERS, "Target");
    for (int32_t id : {4, 101}) {
        GRObject* b = button(target->objects, GRRect{0, 1000, 1000, 0}, id > 100 ? 9 : 0, "t");
        ASSERT_NE(b, nullptr);
        BtnOf(b)->linkId = id;
    }
    std::vector<GRObject*> own;
    for (int32_t id : {1, 150, 3}) {
        GRObject* b = button(master->objects, GRRect{0, 1000, 1000, 0}, id > 100 ? 9 : 0, "o");
        ASSERT_NE(b, nullptr);
        BtnOf(b)->linkId = id;
        own.push_back(b);
    }
    BtnRenumberLinks(master, target);
    std::vector<int32_t> ids;
    for (GRObject* b : own)
        ids.push_back(BtnOf(b)->linkId);
    EXPECT_EQ(ids, (std::vector<int32_t>{5, 102, 6}));
}

// A look given to a styled placeholder changes its style, and so every
// object of that style; without a style it stays the button's override.
TEST_F(ButtonEditing, ALookGivenToAStyledPlaceholderChangesItsStyle) {
    GRObject* styled = button(master->objects, GRRect{0, 9000, 9000, 7000}, BTN_ACTION_TEXT, "Title");
    GRObject* plain = button(master->objects, GRRect{0, 5000, 9000, 3000}, BTN_ACTION_TEXT, "Body");
    GRRect r{0, 2000, 4000, 0};
    GRObject* user = TBCreate(page->objects, &r, nullptr);
    ASSERT_TRUE(styled && plain && user);
    if (GRObjectIndex(user) == 0)
        GRInsertObject(page->objects, user);
    const WORD style = UtilAtomAdd("Placeholder look");
    StyDefineByExample(doc, styled, style);
    ASSERT_NE(StyFindDef(doc, style), nullptr);
    StySetLink(user, style, STY_KIND_REPLACEABLE);
    auto colour = [](GRObject* o) {
        int32_t v = 0;
        GRGetAttr(o, 9, &v);
        return v;
    };
    GRApplyAttr(styled, 9, 290);
    EXPECT_EQ(colour(StyFindDef(doc, style)), 290);
    EXPECT_EQ(colour(user), 290);
    EXPECT_FALSE(StyHasOverrides(styled));
    GRApplyAttr(plain, 9, 291);
    EXPECT_EQ(colour(user), 290) << "a button without a style changes only itself";
}

} // namespace
