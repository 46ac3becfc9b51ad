// Default objects: the samples of a new presentation, new objects taking
// their class's defaults (curves open or closed by line kind, connectors
// from the open curve), an object's look made the default, and the text
// sample's fonts from the outline master.
#include "presentation/button_stand_in_test_support.h"
#include "presentation/presentation_test_support.h"

#include "presentation/default_objects.h"
#include "presentation/style_links.h"

#include "objects/classes/object_classes.h"
#include "objects/core/object_api.h"
#include "shell/preferences.h"
#include "shell/registry_paths.h"

#include "platform/testkit/temp_registry.h"
#include "shell/sort_list_atoms.h"
#include "text/objects/text_objects.h"

namespace {

using namespace prstest;

constexpr WORD kCurve = 13, kConnector = 31;

// Every test starts from a new document that already holds the five samples with their starting
// attributes, so a test can change a sample freely without affecting the others.
class DefaultObjectsTest : public PresentationTest {
protected:
    void SetUp() override {
        PresentationTest::SetUp();
        m_doc = create();
        ASSERT_NE(m_doc, nullptr);
        // The samples must exist before DefSetSampleAttrs, which finds them by lookup and would
        // otherwise quietly do nothing.
        ASSERT_EQ(DefMakeSamples(m_doc), 1);
        DefSetSampleAttrs(m_doc);
    }
    void TearDown() override {
        PresentationTest::TearDown();
        // Runs after every test, including those that never called registerStandIns.
        restoreRealButtons(); // after the test that stood buttons in
    }
    static int32_t attr(GRObject* o, WORD id) {
        // Starts at -1 so that an attribute that could not be read does not pass for a 0.
        int32_t v = -1;
        GRGetAttr(o, id, &v);
        return v;
    }
    // Makes a two-point curve and leaves its closed attribute alone, since choosing that is
    // DefApply's task in the tests that use this.
    GRObject* newCurve(PrsPage* page) {
        const GRPoint pts[] = {{100, 100}, {200, 0}};
        GRObject* o = GRCurveCreate(page->objects, GR_CURVE_POLYLINE, GRPoint{0, 0}, 2, pts,
                                    nullptr, nullptr);
        // Inserted only if creation has not already done so, as DefMakeSamples does.
        if (o && GRObjectIndex(o) == 0)
            GRInsertObject(page->objects, o);
        return o;
    }
    PrsDoc* m_doc = nullptr;
};

TEST_F(DefaultObjectsTest, SamplesOfANewPresentation) {
    GRObject* open = DefFindSampleOf(m_doc, kCurve, 0);
    GRObject* closed = DefFindSampleOf(m_doc, kCurve, 1);
    ASSERT_TRUE(open && closed);
    // Two separate objects are needed: if one curve answered both lookups, the tests on line kinds
    // would prove nothing.
    EXPECT_NE(open, closed);
    EXPECT_EQ(attr(open, DEF_ATTR_CLOSED), 0);
    EXPECT_EQ(attr(closed, DEF_ATTR_CLOSED), 1);
    EXPECT_NE(DefFindSampleOf(m_doc, GR_CLASS_SHAPE, 0), nullptr);
    EXPECT_NE(DefFindSampleOf(m_doc, GR_CLASS_ELLIPSE, 0), nullptr);
    GRObject* text = DefTextSample(m_doc);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->classId, GR_CLASS_TEXTBLOCK);
    // 290, 283 and 261 are the values DefSetSampleAttrs writes, so these checks fail if it did not
    // find the open curve or the text sample.
    EXPECT_EQ(attr(open, 1), 290);
    EXPECT_EQ(attr(text, 1), 283);
    EXPECT_EQ(attr(text, 9), 261);
    // Connectors read the open curve; a class without a sample reads 0.
    EXPECT_EQ(DefGetAttr(m_doc, kConnector, 0, 1), 290);
    EXPECT_EQ(DefGetAttr(m_doc, 99, 0, 1), 0);
}

TEST_F(DefaultObjectsTest, NewCurvesTakeTheirSampleByLineKind) {
    GRObject* open = DefFindSampleOf(m_doc, kCurve, 0);
    GRObject* closed = DefFindSampleOf(m_doc, kCurve, 1);
    // Different values on the two samples make attribute 1 of a new curve show which one it was
    // copied from.
    GRSetAttr(open, 1, 200);
    GRSetAttr(closed, 1, 210);
    PrsPage* page = PrsPageNthPage(PrsGetPageList(m_doc, 0), 1);
    struct Case {
        int kind;
        int32_t closed, colour, arrows;
    };
    // Kind 0 closes the curve and so yields 210. Kinds 1 and 2 leave it open and yield 200, with
    // attribute 16 at 0 and 1, because only a kind above 1 turns it on. The -1 marks a value that
    // is not checked.
    for (const Case& c : {Case{0, 1, 210, -1}, Case{1, 0, 200, 0}, Case{2, 0, 200, 1}}) {
        SCOPED_TRACE(c.kind);
        GRObject* o = newCurve(page);
        ASSERT_NE(o, nullptr);
        if (c.arrows < 0)
            GRSetAttr(o, 16, 0);
        ASSERT_EQ(DefApply(m_doc, o, c.kind), 1);
        EXPECT_EQ(attr(o, DEF_ATTR_CLOSED), c.closed);
        EXPECT_EQ(attr(o, 1), c.colour);
        if (c.arrows >= 0) {
            EXPECT_EQ(attr(o, 16), c.arrows);
        }
    }
}

// Push buttons and text shapes have no samples of their own: they take the
// text sample's look (text shapes then their own shape defaults), but its
// style stays with the sample.
TEST_F(DefaultObjectsTest, ButtonsAndTextShapesTakeTheTextSamplesLookButNotItsStyle) {
    PrsPage* page = PrsPageNthPage(PrsGetPageList(m_doc, 0), 1);
    GRObject* text = DefTextSample(m_doc);
    ASSERT_NE(text, nullptr);
    // 222 differs from the 261 set up by the fixture, so finding it later proves that the sample's
    // current value was taken.
    GRSetAttr(text, 9, 222);
    // The text sample needs a style here; without one, the missing link on the new object would be
    // no evidence that DefApply held it back.
    ASSERT_NE(StySetLink(text, UtilAtomAdd("Body"), STY_KIND_OBJECT), nullptr);
    for (WORD classId : {GR_CLASS_BUTTON, WORD(32)}) {
        SCOPED_TRACE(classId);
        // Confirms that the class has no sample of its own, so that the fallback to the text
        // sample is what gets tested.
        ASSERT_EQ(DefFindSampleOf(m_doc, classId, 0), nullptr);
        GRObject* o = GRNewObject(page->objects, classId);
        ASSERT_NE(o, nullptr);
        if (GRObjectIndex(o) == 0)
            GRInsertObject(page->objects, o);
        ASSERT_EQ(DefApply(m_doc, o, 0), 1);
        // Checked for buttons only: for a text shape DefApply calls TBShapeSetDefaults after the
        // copy, which may replace the copied value.
        if (classId == GR_CLASS_BUTTON) {
            EXPECT_EQ(attr(o, 9), 222);
        }
        // This reads the sample rather than the object, so the answer is 222 for both classes.
        EXPECT_EQ(DefGetAttr(m_doc, classId, 0, 9), 222);
        EXPECT_EQ(StyGetLink(o), nullptr);
    }
    // A class with a sample of its own takes that sample's style as well.
    GRRect r{0, 1000, 1000, 0};
    GRObject* box = DefFindSampleOf(m_doc, GR_CLASS_SHAPE, 0);
    ASSERT_NE(StySetLink(box, UtilAtomAdd("Boxes"), STY_KIND_OBJECT), nullptr);
    GRObject* shape = GRShapeCreate(page->objects, &r, nullptr);
    ASSERT_NE(shape, nullptr);
    ASSERT_EQ(DefApply(m_doc, shape, 0), 1);
    // Here the sample is of the object's own class, the one condition under which DefApply copies
    // the link.
    EXPECT_STREQ(StyName(shape), "Boxes");
}

TEST_F(DefaultObjectsTest, AnObjectsLookBecomesTheDefaultWithItsStyle) {
    PrsPage* page = PrsPageNthPage(PrsGetPageList(m_doc, 0), 1);
    GRRect r{0, 1000, 1000, 0};
    GRObject* o = GRShapeCreate(page->objects, &r, nullptr);
    ASSERT_NE(o, nullptr);
    if (GRObjectIndex(o) == 0)
        GRInsertObject(page->objects, o);
    GRSetAttr(o, 9, 123);
    StySetLink(o, UtilAtomAdd("Boxes"), STY_KIND_OBJECT);
    // Cleared first, so that finding the flag set afterwards can only be the work of DefTakeFrom.
    PrsPageSetFlags(m_doc->defaultsPage, PRS_PAGE_SAVED, 0);
    ASSERT_EQ(DefTakeFrom(m_doc, o), 1);
    GRObject* sample = DefFindSampleOf(m_doc, GR_CLASS_SHAPE, 0);
    EXPECT_EQ(attr(sample, 9), 123);
    EXPECT_STREQ(StyName(sample), "Boxes");
    EXPECT_TRUE(PrsPageTestFlags(m_doc->defaultsPage, PRS_PAGE_SAVED));

    // The next shape takes the look and the style.
    GRObject* next = GRShapeCreate(page->objects, &r, nullptr);
    ASSERT_NE(next, nullptr);
    if (GRObjectIndex(next) == 0)
        GRInsertObject(page->objects, next);
    // Closes the circle: what DefTakeFrom stored in the sample must come out again through
    // DefApply, both attribute and style.
    ASSERT_EQ(DefApply(m_doc, next, 0), 1);
    EXPECT_EQ(attr(next, 9), 123);
    EXPECT_STREQ(StyName(next), "Boxes");
    // Object and sample agree by now, so copying the colors back must leave 123 in place.
    DefCopyColors(m_doc, o);
    EXPECT_EQ(attr(o, 9), 123);
}

TEST_F(DefaultObjectsTest, TextSampleFontsComeFromTheOutlineMaster) {
    ASSERT_TRUE(registerStandIns());
    testkit::TempRegistry registry;
    // The caches are reset once the temporary registry is in place, so that nothing remembered
    // from before it is used.
    PrefResetRegistryCaches();
    HKEY key = nullptr;
    ASSERT_TRUE(PrefRegCreateKey(HKEY_LOCAL_MACHINE, PREF_PLAYER_KEY, &key));
    RegCloseKey(key);
    const int32_t before = DefTextFont(m_doc);
    const int32_t courier = UtilAtomAdd("Courier"), mono = UtilAtomAdd("Mono");
    // If the sample already had this font, the last case below would pass without any copying.
    ASSERT_NE(before, courier);
    PrsPage* other = PrsNewPage(m_doc, "Outline");
    ASSERT_EQ(PrsAppendPage(m_doc, 1, other), 1);
    // The first master gets a different font from the one named "Outline", so taking the button of
    // the wrong master would show up as Mono.
    for (auto [page, font] : {std::pair{PrsPageNthPage(PrsGetPageList(m_doc, 1), 1), mono},
                              std::pair{other, courier}}) {
        GRObject* button = GRNewObject(page->objects, GR_CLASS_BUTTON);
        ASSERT_NE(button, nullptr);
        *fakeOf(button) = Fake{1, 0, 0, font};
    }
    struct Case {
        const char* setting;
        int32_t font;
    };
    // The order matters, because the text sample keeps what it is given: both cases that must
    // change nothing run before the one that sets Courier.
    for (const Case& c : {Case{"", before}, Case{"No such master", before}, Case{"Outline", courier}}) {
        SCOPED_TRACE(c.setting);
        ASSERT_TRUE(PrefPlayerKeySetString(nullptr, "Default Outline Master", c.setting));
        // The preferences are loaded again for each case, so that DefFontsFromMaster sees the
        // setting just written.
        ASSERT_EQ(PrefLoad(), 1);
        DefFontsFromMaster(m_doc);
        EXPECT_EQ(DefTextFont(m_doc), c.font);
    }
    // A styled text sample keeps its fonts.
    WORD id = 300;
    int32_t back = before;
    // The first font is put back before the style is set. The preference still names "Outline", so
    // only the style check in DefFontsFromMaster keeps Courier from returning.
    GRSetAttrs(DefTextSample(m_doc), 1, 0, &id, &back);
    StySetLink(DefTextSample(m_doc), UtilAtomAdd("Body"), STY_KIND_OBJECT);
    DefFontsFromMaster(m_doc);
    EXPECT_EQ(DefTextFont(m_doc), before);
    PrefFree();
}

} // namespace
