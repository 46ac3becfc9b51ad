// Named styles: users take their style's attributes but keep their
// overrides, links and overrides survive the writer, styles follow objects
// into other presentations, and a style page read from a file merges in.
#include "presentation/presentation_test_support.h"

#include "presentation/presentation_writer.h"
#include "presentation/style_links.h"

#include "objects/classes/object_classes.h"
#include "objects/core/object_api.h"
#include "objects/core/property_lists.h"
#include "shell/preferences.h"
#include "shell/sort_list_atoms.h"
#include "text/engine/rich_text.h"
#include "text/objects/text_objects.h"

namespace {

using namespace prstest;

// Attribute ids as GRSetAttr and GRGetAttr take them. A link stores the same ids, so the file test
// expects 10 back in ids[0] for an override of kFillColour2.
constexpr WORD kLineColour = 1, kFillColour = 9, kFillColour2 = 10;
// Decides in the merge test whether an object's overrides outlive a newly read style: 0 drops
// them, 1 keeps them.
constexpr PrefId kKeepOverrides = 57;

// Builds styles and their users by hand: define() puts a linked shape on the style page, user()
// links a shape on an ordinary page. Linking and applying are separate steps, so a test calls
// StyPropagate, or another call that applies the style, before it expects the style's look.
class StyleLinkTest : public PresentationTest {
protected:
    void SetUp() override {
        PresentationTest::SetUp();
        m_doc = create();
        ASSERT_NE(m_doc, nullptr);
        // A preference record to hold "Keep Overrides".
        ASSERT_EQ(PrefCreateRecord(), 1);
    }
    // The preference record is freed last, so it still exists while the base fixture tears down.
    void TearDown() override {
        PresentationTest::TearDown();
        PrefFreeRecord();
    }
    // Makes a shape with known line and fill colours on the given page. Neither attribute is
    // recorded as an override, because the shape has no link yet.
    static GRObject* shape(PrsPage* page, int32_t line, int32_t fill) {
        GRRect r{1000, 3000, 4000, 1000};
        GRObject* o = GRShapeCreate(page->objects, &r, nullptr);
        EXPECT_NE(o, nullptr);
        // Index 0 is taken to mean that the new object is not in the page's list yet. Inserting
        // only then keeps it from being put in twice.
        if (o && GRObjectIndex(o) == 0)
            GRInsertObject(page->objects, o);
        GRSetAttr(o, kLineColour, line);
        GRSetAttr(o, kFillColour, fill);
        return o;
    }
    // The -1 stays when GRGetAttr writes nothing. No test expects -1, so an unanswered attribute
    // shows up as a mismatch.
    static int32_t attr(GRObject* o, WORD id) {
        int32_t v = -1;
        GRGetAttr(o, id, &v);
        return v;
    }
    // A style defined by a shape on the style page.
    GRObject* define(PrsDoc* doc, const char* name, int32_t line, int32_t fill) {
        // A definition is an ordinary object on the style page whose link names the style. The
        // link holds a name-table index, so the name goes through UtilAtomAdd first; tests get the
        // index back with StyOf(def).
        GRObject* def = shape(doc->stylePage, line, fill);
        EXPECT_NE(StySetLink(def, UtilAtomAdd(name), STY_KIND_OBJECT), nullptr);
        return def;
    }
    GRObject* user(PrsPage* page, WORD style) {
        // Both colours start at 0, which no style here uses, so a style's colour found later must
        // have come from applying it.
        GRObject* o = shape(page, 0, 0);
        EXPECT_NE(StySetLink(o, style, STY_KIND_OBJECT), nullptr);
        return o;
    }
    // List 0 holds ordinary pages, and the merge test uses list 1 for masters. The page number n
    // counts from 1.
    PrsPage* page(int list, int n = 1) { return PrsPageNthPage(PrsGetPageList(m_doc, list), n); }

    PrsDoc* m_doc = nullptr;
};

TEST_F(StyleLinkTest, UsersTakeTheirStyleButKeepTheirOverrides) {
    GRObject* def = define(m_doc, "Heading", 20, 30);
    const WORD heading = StyOf(def);
    GRObject* plain = user(page(0), heading);
    GRObject* own = user(page(0), heading);
    StyPropagate(m_doc, def, heading, 0);
    EXPECT_EQ(attr(plain, kLineColour), 20);
    EXPECT_EQ(attr(own, kFillColour), 30);

    // The user changes its line colour: the override remembers the style's.
    GRSetAttr(own, kLineColour, 50);
    // The object already shows 50, yet the override records 20, the value the style gave. The
    // second call finds the id present and adds nothing, so count stays 1.
    StyAddOverride(own, kLineColour);
    StyAddOverride(own, kLineColour); // once only
    ASSERT_EQ(StyGetLink(own)->count, 1);
    EXPECT_EQ(StyGetLink(own)->values[0], 20);
    EXPECT_EQ(StyHasOverrides(own), 1);

    // The style changes both colours.
    GRSetAttr(def, kLineColour, 77);
    GRSetAttr(def, kFillColour, 88);
    // For `own` the overridden line stays 50 while its recorded value moves from 20 to 77. The
    // fill has no override and follows the style from 30 to 88.
    StyPropagate(m_doc, def, heading, 0);
    EXPECT_EQ(attr(plain, kLineColour), 77);
    EXPECT_EQ(attr(own, kLineColour), 50) << "the override stays";
    EXPECT_EQ(attr(own, kFillColour), 88);
    EXPECT_EQ(StyGetLink(own)->values[0], 77) << "and records the style's new value";

    // Removing the override goes back to the style's value.
    StyRemoveOverride(own, kLineColour);
    EXPECT_EQ(attr(own, kLineColour), 77);
    EXPECT_EQ(StyGetLink(own)->count, 0);

    // Propagating with the clear word drops overrides first.
    GRSetAttr(own, kLineColour, 51);
    StyAddOverride(own, kLineColour);
    // The override goes before the style is applied, so 51 is replaced by 77, where mode 0 would
    // have kept it.
    StyPropagate(m_doc, def, heading, STY_PROPAGATE_CLEAR);
    EXPECT_EQ(attr(own, kLineColour), 77);
    EXPECT_EQ(StyGetLink(own)->count, 0);

    // Attribute 158 answers the style's name index; the walk finds users.
    EXPECT_EQ(attr(plain, STY_ATTR_STYLE), heading);
    EXPECT_EQ(StyFindDef(m_doc, heading), def);
    EXPECT_EQ(StyInUse(m_doc, "Heading"), 1);
    EXPECT_EQ(StyInUse(m_doc, "Nobody"), 0);
}

TEST_F(StyleLinkTest, LevelOverridesAndResets) {
    GRObject* def = define(m_doc, "Body", 20, 30);
    GRObject* o = user(page(0), StyOf(def));
    // Id 305 stands for a whole group: one call stores the five entries 300 to 304, and 305 itself
    // is not stored.
    StyAddOverride(o, 305); // all five levels of attribute 300
    const StyLink* link = StyGetLink(o);
    ASSERT_EQ(link->count, 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(link->ids[i], 300 + i);

    // Resetting the object clears them all and applies the style again.
    GRSetAttr(o, kLineColour, 99);
    // The 99 was set without StyAddOverride, so it counts as no departure and falls back to the
    // style's 20. Id 0 clears the five level entries in the same call.
    StyResetObject(m_doc, o, 0);
    EXPECT_EQ(StyGetLink(o)->count, 0);
    EXPECT_EQ(attr(o, kLineColour), 20);

    // Without a link nothing is recorded.
    GRObject* loose = shape(page(0), 1, 1);
    // Adding an override does not create a link; the call leaves an unlinked object as it was.
    StyAddOverride(loose, kLineColour);
    EXPECT_EQ(StyGetLink(loose), nullptr);
}

TEST_F(StyleLinkTest, LinksAndOverridesSurviveTheWriter) {
    GRObject* def = define(m_doc, "Heading", 20, 30);
    const WORD heading = StyOf(def);
    GRObject* o = user(page(0), heading);
    GRSetAttr(o, kFillColour2, 44);
    StyAddOverride(o, kFillColour2);
    // Cut to 16 bits, -123456 would come back as 7616, so this value shows that the file carries
    // the full width. It is only the recorded style value; the object's own colour stays 44.
    StyGetLink(o)->values[0] = -123456; // the whole 32 bits are kept
    // A name record without overrides reads back as kind 1, so kind 0 can only come out of the
    // file if it was really written.
    StyGetLink(o)->kind = STY_KIND_REPLACEABLE;

    std::string file = path("styled.prs");
    ASSERT_EQ(PrsSaveToFile(m_doc, file.c_str(), 0, 0), 0);
    int rc = -1;
    PrsDoc* back = loadFile(file, &rc, nullptr, true);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(rc, 0) << ::testing::PrintToString(queuedCodes());

    GRObject* read = nullptr;
    PrsPage* first = PrsPageNthPage(PrsGetPageList(back, 0), 1);
    // Walks from the back object towards the front. Only one object on this page has a link, so
    // the last match is the one saved.
    for (GRObject* x = GRBackObject(first->objects); x; x = x->prev)
        if (StyGetLink(x))
            read = x;
    ASSERT_NE(read, nullptr);
    const StyLink* link = StyGetLink(read);
    EXPECT_STREQ(StyName(read), "Heading");
    EXPECT_EQ(link->kind, STY_KIND_REPLACEABLE);
    ASSERT_EQ(link->count, 1);
    EXPECT_EQ(link->ids[0], kFillColour2);
    EXPECT_EQ(link->values[0], -123456);
    EXPECT_EQ(attr(read, kFillColour2), 44);
    GRObject* readDef = StyFindDef(back, StyOf(read));
    ASSERT_NE(readDef, nullptr) << "the style page came back";
    EXPECT_EQ(attr(readDef, kLineColour), 20);
}

TEST_F(StyleLinkTest, StylesFollowObjectsIntoOtherPresentations) {
    GRObject* def = define(m_doc, "Quote", 20, 30);
    GRObject* o = user(page(0), StyOf(def));
    StyPropagate(m_doc, def, StyOf(def), 0);
    GRSetAttr(o, kFillColour, 61);
    // Recorded after the fill changed to 61, the override holds 30, the style's fill. That is what
    // lets a definition be rebuilt from this object alone.
    StyAddOverride(o, kFillColour);

    struct Case {
        const char* what;
        bool targetHasStyle;
        int32_t line; // what the copy's line colour becomes
    };
    for (const Case& c : {Case{"target lacks the style", false, 20},
                          Case{"target has it", true, 40}}) {
        SCOPED_TRACE(c.what);
        PrsDoc* other = create();
        ASSERT_NE(other, nullptr);
        if (c.targetHasStyle)
            define(other, "Quote", 40, 50);
        PrsPage* target = PrsPageNthPage(PrsGetPageList(other, 0), 1);
        PrsPageCopyObjects(page(0), target, o, 0);
        GRObject* copy = GRFrontObject(target->objects);
        ASSERT_NE(copy, nullptr);
        EXPECT_STREQ(StyName(copy), "Quote");
        GRObject* otherDef = StyFindDef(other, StyOf(copy));
        ASSERT_NE(otherDef, nullptr) << "the style exists in the target";
        EXPECT_EQ(attr(copy, kLineColour), c.line);
        if (!c.targetHasStyle) {
            // Made from the source, with the source's overridden value.
            EXPECT_EQ(attr(otherDef, kFillColour), 30);
        }
    }
}

TEST_F(StyleLinkTest, ReadStylePagesMergeAndRestyleOutsideTheMasters) {
    for (int keep : {0, 1}) {
        SCOPED_TRACE(keep);
        // Set before the merge, which is where the preference takes effect: the overridden fill
        // becomes 80 with 0 and stays 61 with 1.
        PrefSetFlag(kKeepOverrides, keep);
        PrsDoc* doc = create();
        ASSERT_NE(doc, nullptr);
        GRObject* def = define(doc, "Heading", 20, 30);
        const WORD heading = StyOf(def);
        define(doc, "Kept", 5, 6);
        PrsPage* p = PrsPageNthPage(PrsGetPageList(doc, 0), 1);
        PrsPage* m = PrsPageNthPage(PrsGetPageList(doc, 1), 1);
        GRObject* onPage = user(p, heading);
        GRObject* onMaster = user(m, heading);
        StyPropagate(doc, def, heading, 0);
        GRSetAttr(onPage, kFillColour, 61);
        StyAddOverride(onPage, kFillColour);

        PrsPage* read = PrsNewPage(doc, "NamedStyle objects");
        ASSERT_NE(read, nullptr);
        // Built without define(), which would place the shape on the document's present style page
        // instead of the page just read.
        GRObject* newDef = shape(read, 70, 80);
        StySetLink(newDef, heading, STY_KIND_OBJECT);
        StyMergeRead(doc, read);

        // The read "Heading" takes the place of the old one and comes after "Kept". A null third
        // name shows that no second "Heading" remains.
        EXPECT_EQ(StyNthName(doc, 1), std::string("Kept"));
        EXPECT_EQ(StyNthName(doc, 2), std::string("Heading"));
        EXPECT_EQ(StyNthName(doc, 3), nullptr);
        // The definition is looked up anew, because `def` belonged to the style that the merge
        // replaced.
        EXPECT_EQ(attr(StyFindDef(doc, heading), kLineColour), 70);
        EXPECT_EQ(attr(onPage, kLineColour), 70);
        EXPECT_EQ(attr(onPage, kFillColour), keep ? 61 : 80);
        EXPECT_EQ(attr(onMaster, kLineColour), 20) << "master pages keep their look";
    }
}


// Local formatting: text runs that depart from their style give 0x01,
// objects with overrides 0x10; resetting clears what the flags name.
TEST_F(StyleLinkTest, LocalFormattingIsFoundAndReset) {
    EXPECT_EQ(StyQueryLocal(m_doc), 0);
    GRRect r{1000, 6000, 9000, 2000};
    GRObject* text = TBCreate(page(0)->objects, &r, nullptr);
    ASSERT_NE(text, nullptr);
    if (GRObjectIndex(text) == 0)
        GRInsertObject(page(0)->objects, text);
    const std::u16string words = u"plain bold";
    TBReplaceText(page(0)->objects, text, words.c_str(), uint32_t(words.size()));
    // Selects the second word, "bold", so the attribute set next covers only part of the text and
    // makes a run that differs from the rest.
    TESelectUnit(TBGetEngine(text), kTEUnitWord, 2, 0);
    ASSERT_EQ(TBSetRunAttr(text, 310, 30, 1, 0), 1);
    EXPECT_EQ(StyQueryLocal(m_doc), STY_LOCAL_TEXT);

    GRObject* def = define(m_doc, "Heading", 20, 30);
    // Placed on a page of list 1, so the query has to look beyond the ordinary pages to find this
    // override.
    GRObject* o = user(page(1), StyOf(def));
    StyPropagate(m_doc, def, StyOf(def), 0);
    GRSetAttr(o, kLineColour, 50);
    StyAddOverride(o, kLineColour);
    EXPECT_EQ(StyQueryLocal(m_doc), STY_LOCAL_TEXT | STY_LOCAL_OBJECTS);

    // The two flags are reset independently: 0x11 loses 0x10 here and keeps 0x01 until the second
    // call.
    StyResetAll(m_doc, STY_LOCAL_OBJECTS);
    EXPECT_EQ(attr(o, kLineColour), 20);
    EXPECT_EQ(StyQueryLocal(m_doc), STY_LOCAL_TEXT);
    StyResetAll(m_doc, STY_LOCAL_TEXT);
    EXPECT_EQ(StyQueryLocal(m_doc), 0);
}

TEST_F(StyleLinkTest, DefiningByExampleMakesOrRedefinesTheStyle) {
    const WORD callout = UtilAtomAdd("Callout");
    GRObject* first = shape(page(0), 31, 32);
    // No definition exists yet, so one is made from the example, and the example itself becomes a
    // user with a kind-1 link.
    StyDefineByExample(m_doc, first, callout);
    GRObject* def = StyFindDef(m_doc, callout);
    ASSERT_NE(def, nullptr) << "a defining object was made";
    EXPECT_EQ(attr(def, kLineColour), 31);
    EXPECT_EQ(StyGetLink(first)->kind, STY_KIND_OBJECT);

    GRObject* second = user(page(0), callout);
    GRObject* example = shape(page(0), 41, 42);
    // With a definition present the same object is rewritten and its users restyled: `second` goes
    // from 0 to 41 in line, `first` from 32 to 42 in fill. A pointer to the definition stays good
    // across this call.
    StyDefineByExample(m_doc, example, callout);
    EXPECT_EQ(StyFindDef(m_doc, callout), def) << "the same object redefined";
    EXPECT_EQ(attr(def, kLineColour), 41);
    EXPECT_EQ(attr(second, kLineColour), 41) << "and its users follow";
    EXPECT_EQ(attr(first, kFillColour), 42);
    EXPECT_EQ(StyHasUserStyles(m_doc), 1);

    // Removes the definition and the users' links together, so no object is left naming a style
    // without a definition.
    StyDelete(m_doc, callout);
    EXPECT_EQ(StyFindDef(m_doc, callout), nullptr);
    EXPECT_EQ(StyGetLink(second), nullptr);
    EXPECT_EQ(StyInUse(m_doc, "Callout"), 0);
}


// The built-in styles (strings 260-265 of table 23) stand front-most on the
// style page, in their order; other styles follow behind them.
TEST_F(StyleLinkTest, BuiltinStylesAreKeptInFrontInTheirOrder) {
    const char* names[] = {"Title", "Subtitle", "Body", "Bullets", "Notes", "Footer"};
    std::string table;
    // String numbers are positions in the table, so 260 entries must come before "Title". "Body",
    // at index 2 of names, becomes string 262. A NUL ends an entry and 0xFF ends the table.
    for (int i = 0; i <= 265; ++i) {
        if (i >= 260)
            table += names[i - 260];
        table += '\0';
    }
    table += '\xFF';
    ErrInstallStrTable(23, reinterpret_cast<const BYTE*>(table.data()), DWORD(table.size()));
    // Defined out of order on purpose. Ordering yields 260, 262 and 265, passing over built-ins
    // that have no definition, and then the other styles, the later-made "Also mine" in front of
    // "Mine".
    define(m_doc, "Mine", 1, 1);
    define(m_doc, "Footer", 1, 1);
    define(m_doc, "Body", 1, 1);
    define(m_doc, "Title", 1, 1);
    define(m_doc, "Also mine", 1, 1);
    EXPECT_EQ(StyHasUserStyles(m_doc), 1);
    EXPECT_EQ(StyBuiltinNumber(UtilAtomAdd("Body")), 262);
    EXPECT_EQ(StyBuiltinNumber(UtilAtomAdd("Mine")), STY_NOT_BUILTIN);
    StyOrderBuiltins(m_doc);
    std::vector<std::string> front;
    // From the front object, next leads towards the back, so the names are collected front-most
    // first. Objects without a name are passed over.
    for (GRObject* o = GRFrontObject(m_doc->stylePage->objects); o; o = o->next)
        if (StyName(o))
            front.push_back(StyName(o));
    EXPECT_EQ(front, (std::vector<std::string>{"Title", "Body", "Footer", "Also mine", "Mine"}));
    // The table is taken out while the local string still exists, and before another test can meet
    // these names. The checks above do not end the test, so this line is reached even if one
    // fails.
    ErrInstallStrTable(23, nullptr, 0);
}


// The link's records as a file carries them: the name, then the kind, ids
// and values; a name without its terminator or overrides shorter than
// their kind are damage: the object is read without a style.
TEST_F(StyleLinkTest, LinkRecordsFromAFile) {
    // Puts the link records straight after the object's own, before the page ends. An
    // overridesType of 0 leaves the second record out.
    auto deck = [](const std::string& name, WORD overridesType, const std::string& overrides) {
        PresentationBuilder b;
        b.summary().rec(PRS_REC_PAGE, PageHeader{}.bytes()).rec(PRS_REC_PAGE_NAME, "First");
        b.object(1).rec(STY_REC_NAME, name);
        if (overridesType)
            b.rec(overridesType, overrides);
        return b.rec(PRS_REC_PAGE_END).end();
    };
    std::string full;
    // Kind 1, ids 9 and 305, values 5 and -3 make 2 + 4 + 8 = 14 bytes. The record has no count,
    // so n follows from its length: (14 - 2) / 6 = 2.
    le16(full, 1);
    le16(full, 9);
    le16(full, 305);
    le32(full, 5);
    le32(full, uint32_t(-3));
    std::string ids;
    le16(ids, 9);
    struct Case {
        const char* what;
        std::string name;
        WORD type;
        std::string data;
        // Only the sign matters: below 0 the object must come back without a link.
        int result;
        WORD kind;
        std::vector<int16_t> ids;
        std::vector<int32_t> values;
    };
    // The explicit length 8 keeps the NUL in the name. Ids alone give kind 1 and value 0, and 305
    // read from a file stays one entry, unlike in StyAddOverride. The one-byte record is too short
    // for the two-byte kind.
    const Case cases[] = {
        {"kind, ids and values", std::string("Heading\0", 8), STY_REC_OVERRIDES, full, 0, 1,
         {9, 305}, {5, -3}},
        {"ids only", std::string("Heading\0", 8), STY_REC_IDS, ids, 0, 1, {9}, {0}},
        {"name alone", std::string("Heading\0", 8), 0, "", 0, 1, {}, {}},
        {"unterminated name", "Heading", 0, "", -1, 0, {}, {}},
        {"short overrides", std::string("Heading\0", 8), STY_REC_OVERRIDES, "\x01", -1, 0, {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int rc = -1;
        PrsDoc* doc = load(deck(c.name, c.type, c.data), &rc);
        ASSERT_NE(doc, nullptr);
        // Damaged link records do not fail the load: the presentation and the object still arrive,
        // and only the style is lost.
        EXPECT_EQ(rc, 0);
        GRObject* o = GRFrontObject(PrsPageNthPage(PrsGetPageList(doc, 0), 1)->objects);
        ASSERT_NE(o, nullptr);
        const StyLink* link = StyGetLink(o);
        if (c.result < 0) {
            EXPECT_EQ(link, nullptr);
            continue;
        }
        ASSERT_NE(link, nullptr);
        EXPECT_STREQ(StyName(o), "Heading");
        EXPECT_EQ(link->kind, c.kind);
        EXPECT_EQ(std::vector<int16_t>(link->ids, link->ids + link->count), c.ids);
        EXPECT_EQ(std::vector<int32_t>(link->values, link->values + link->count), c.values);
    }
}


TEST_F(StyleLinkTest, SelectedObjectsTakeAStyleOrTheSample) {
    GRObject* def = define(m_doc, "Heading", 20, 30);
    const WORD heading = StyOf(def);
    GRObject* a = shape(page(0), 1, 2);
    GRObject* b = shape(page(0), 3, 4);
    GRObject* left = shape(page(0), 5, 6);
    // The selection belongs to the page's object context. It is still in place when the sample is
    // applied further down, so `a` and `b` are the targets both times.
    SelAddObject(page(0)->objects, a);
    SelAddObject(page(0)->objects, b);
    StyApplyToSelection(m_doc, page(0)->objects, heading);
    for (GRObject* o : {a, b}) {
        EXPECT_EQ(StyOf(o), heading);
        EXPECT_EQ(attr(o, kLineColour), 20);
    }
    EXPECT_EQ(StyOf(left), 0);

    // The sample: one at a time on the style page, found by its kind.
    GRObject* look = shape(page(1), 60, 70);
    // The sample is a copy, so `look` stays on its page and can serve again for the second call.
    // That call removes the first sample, after which `sample` must not be used.
    GRObject* sample = StyMakeSample(m_doc, look);
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(StyFindSample(m_doc), sample);
    ASSERT_NE(StyMakeSample(m_doc, look), nullptr); // the old sample goes
    int samples = 0;
    for (GRObject* o = GRFrontObject(m_doc->stylePage->objects); o; o = o->next)
        samples += StyGetLink(o) && StyGetLink(o)->kind == STY_KIND_SAMPLE;
    EXPECT_EQ(samples, 1);
    // Takes the sample's look for the selection: `a` goes from the style's 20 to 60, while the
    // unselected `left` keeps 5.
    StyApplySampleToSelection(m_doc, page(0)->objects);
    EXPECT_EQ(attr(a, kLineColour), 60);
    EXPECT_EQ(attr(left, kLineColour), 5);

    // The duplicate keeps both the look and the link, so it is a further user of the style on that
    // page.
    GRObject* copy = StyDuplicateDef(m_doc, heading, page(1));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(attr(copy, kLineColour), 20);
    EXPECT_EQ(StyOf(copy), heading);
}

} // namespace
