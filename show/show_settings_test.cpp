// Per-object show settings: read from decks made by the presentation
// builder, kept through a save and a reread, and answered by kind, with
// the media items they own.
#include "show/show_settings.h"

#include "media/media_item.h"

#include "objects/core/object_api.h"
#include "objects/core/object_lists.h"
#include "objects/core/property_lists.h"
#include "presentation/presentation_test_support.h"
#include "presentation/presentation_writer.h"
#include "shell/record_stream_test_support.h"

#include <fstream>
#include <string>

using prstest::le16;
using prstest::le32;

namespace {

// The fields of record 1516 with the values of an object that does nothing, so that a test names
// only what it changes.
struct Fixed {
    int16_t action = 255, order = 0, effect = 0, clickMedia = 0, placement = 0, sound = 0,
            role = 0, waits = 0;
    int32_t delay = 0;
    int16_t text = 0, noBuild = 0, reserved = 0;
    // Must follow the byte order of ShowSettingsToBytes: eight 16-bit values, the 32-bit delay,
    // three 16-bit values, 26 bytes in all. It is built apart from that function, so an offset
    // changed there shows up as a failure. A smaller keep cuts the record short; 6 leaves action,
    // order and effect.
    std::string bytes(size_t keep = SS_SETTINGS_BYTES) const {
        std::string d;
        for (int16_t v : {action, order, effect, clickMedia, placement, sound, role, waits})
            le16(d, uint16_t(v));
        le32(d, uint32_t(delay));
        for (int16_t v : {text, noBuild, reserved})
            le16(d, uint16_t(v));
        return d.substr(0, keep);
    }
};

// Text records are stored with their closing zero, which a std::string would not put into the
// record by itself.
std::string z(const std::string& s) {
    return s + std::string(1, '\0');
}

class ShowSettings : public prstest::PresentationTest {
protected:
    void SetUp() override {
        prstest::PresentationTest::SetUp();
        // Has to come before a deck is loaded, so that the property has its handler when the
        // records after an object are read.
        ShowSettingsRegister();
    }
    // One page whose objects are followed by the given records each.
    PrsDoc* deck(const std::vector<std::vector<std::pair<WORD, std::string>>>& perObject) {
        // The outer list has one entry per object, and each entry holds the type and data of the
        // records that follow that object. An empty entry makes an object without settings.
        prstest::PresentationBuilder b;
        b.summary();
        b.rec(PRS_REC_PAGE, prstest::PageHeader().bytes()).rec(PRS_REC_PAGE_NAME, "Only");
        int value = 1;
        for (const auto& records : perObject) {
            // Objects are numbered from 1 in the order given, so a test can check that the object
            // after a settings record was still read as itself.
            b.object(value++);
            for (const auto& [type, data] : records)
                b.rec(type, data);
        }
        b.rec(PRS_REC_PAGE_END).end();
        int rc = -1;
        PrsDoc* doc = load(b, &rc);
        EXPECT_EQ(rc, 0);
        return doc;
    }
    // The page's test objects, back-most first.
    static std::vector<GRObject*> objects(PrsDoc* doc) {
        std::vector<GRObject*> out;
        PrsPage* page = PrsPageNthPage(doc->lists[0], 1);
        // Starts at the back and follows prev, which gives the order in which deck() added the
        // objects. Objects of other classes are left out, so index 0 is the first entry of the
        // list.
        for (GRObject* o = GRBackObject(page->objects); o; o = o->prev)
            if (o->classId == prstest::kTestClass)
                out.push_back(o);
        return out;
    }
};

// Each object carries one form: the newer records, the old block, the 390-byte block, a cut
// record, and none at all.
TEST_F(ShowSettings, RecordsOfEveryFormReadIntoTheSameFields) {
    Fixed f;
    f.action = SHOW_CLICK_NAMED;
    f.order = 5;
    f.effect = 27;
    f.placement = 10;
    f.role = 2;
    f.waits = 1;
    f.delay = 70; // seconds; stays whole in 32 bits
    // Both bytes are set: the low one for text by units, the high one for dimming, which SS_DIM
    // must return as 1 and not as 257.
    f.text = 0x0101;
    std::string old(SS_OLD_BYTES, '\0');
    {
        // The old block comes from the writer's own function, so this object checks the writing
        // and the reading of that layout together. No media is set, so both flags are 0 and no
        // media record has to follow.
        ShowObjSettings s;
        s.clickAction = SHOW_CLICK_RUN;
        std::strcpy(s.name, "Old name");
        std::strcpy(s.targetPage, "Results");
        std::strcpy(s.command, "/bin/true now");
        s.buildOrder = 3;
        // Does not fit in 16 bits, so both halves of the delay must be written and joined
        // correctly.
        s.buildDelay = 100000;
        BYTE b[SS_OLD_BYTES];
        ShowSettingsToOldBytes(s, b);
        old.assign(reinterpret_cast<char*>(b), sizeof b);
    }
    std::string form390(SS_390_BYTES, '\0');
    // The low byte of the action; the high byte stays 0 from the fill. The texts below are copied
    // without a closing zero, which the zero fill provides.
    form390[0] = 13;
    std::memcpy(form390.data() + 2, "other.prs", 9);
    std::memcpy(form390.data() + 18, "Two", 3);
    std::memcpy(form390.data() + 98, "Legacy", 6);
    PrsDoc* doc = deck({
        {{SS_REC_SETTINGS, f.bytes()},
         {SS_REC_TARGET, z("Results")},
         {333, "skipped"},
         {SS_REC_NAME, z("Chart")},
         {SS_REC_END, ""}},
        {{SS_REC_OLD, old}},
        {{SS_REC_390, form390}},
        {{SS_REC_SETTINGS, Fixed{}.bytes(6)}, {SS_REC_END, ""}}, // short record
        {},
    });
    ASSERT_NE(doc, nullptr);
    auto objs = objects(doc);
    ASSERT_EQ(objs.size(), 5u);

    GRObject* cur = objs[0];
    EXPECT_EQ(ShowSettingsGet(cur, SS_CLICK_ACTION), SHOW_CLICK_NAMED);
    EXPECT_STREQ(ShowSettingsGetText(cur, SS_TARGET), "Results");
    EXPECT_STREQ(ShowSettingsGetText(cur, SS_NAME), "Chart");
    EXPECT_EQ(ShowSettingsGet(cur, SS_BUILD_ORDER), 5);
    EXPECT_EQ(ShowSettingsGet(cur, SS_BUILD_EFFECT), 27);
    EXPECT_EQ(ShowSettingsGet(cur, SS_PLACEMENT), 10);
    EXPECT_EQ(ShowSettingsGet(cur, SS_TUTOR_ROLE), 2);
    EXPECT_EQ(ShowSettingsGet(cur, SS_WAITS_CLICK), 1);
    EXPECT_EQ(ShowSettingsGet(cur, SS_BUILD_DELAY), 70);
    EXPECT_EQ(ShowSettingsGet(cur, SS_DIM), 1);
    // Effect 27 and noBuild 0 together count as building; nothing sets this answer directly.
    EXPECT_EQ(ShowSettingsGet(cur, SS_BUILDS), 1);
    // The records after the settings still reach the next object.
    EXPECT_EQ(prstest::testValue(objs[1]), 2);

    EXPECT_EQ(ShowSettingsGet(objs[1], SS_CLICK_ACTION), SHOW_CLICK_RUN);
    EXPECT_STREQ(ShowSettingsGetText(objs[1], SS_COMMAND), "/bin/true now");
    EXPECT_STREQ(ShowSettingsGetText(objs[1], SS_NAME), "Old name");
    EXPECT_EQ(ShowSettingsGet(objs[1], SS_BUILD_DELAY), 100000);

    EXPECT_EQ(ShowSettingsGet(objs[2], SS_CLICK_ACTION), SHOW_CLICK_OPEN);
    EXPECT_STREQ(ShowSettingsGetText(objs[2], SS_COMMAND), "other.prs");
    EXPECT_STREQ(ShowSettingsGetText(objs[2], SS_TARGET), "Two");
    EXPECT_STREQ(ShowSettingsGetText(objs[2], SS_NAME), "Legacy");

    // A short record leaves the missing fields 0; placement 0 reads as 1.
    EXPECT_EQ(ShowSettingsGet(objs[3], SS_CLICK_ACTION), 255);
    // The delay starts at byte 16, past the 6 bytes kept.
    EXPECT_EQ(ShowSettingsGet(objs[3], SS_BUILD_DELAY), 0);
    EXPECT_EQ(ShowSettingsGet(objs[3], SS_PLACEMENT), 1);

    // No settings: no action, no build, no text.
    EXPECT_EQ(ShowSettingsGet(objs[4], SS_CLICK_ACTION), 255);
    EXPECT_EQ(ShowSettingsGet(objs[4], SS_BUILDS), 0);
    // ShowSettingsGetText must answer null here and must not create a record or a default name.
    EXPECT_EQ(ShowSettingsGetText(objs[4], SS_NAME), nullptr);
}

TEST_F(ShowSettings, SavedDeckKeepsTheSettingsAndWritesOnlyTextsThatAreSet) {
    Fixed f;
    f.action = SHOW_CLICK_LAST;
    f.effect = 30;
    f.delay = 70;
    PrsDoc* doc = deck({{{SS_REC_SETTINGS, f.bytes()}, {SS_REC_COMMAND, z("run me")}, {SS_REC_END, ""}},
                        {}});
    ASSERT_NE(doc, nullptr);
    // The second object gets settings by a setter; its name is asked for.
    GRObject* second = objects(doc)[1];
    // The first set on this object creates its record. The text lives only until the end of this
    // statement, which is enough because the setter copies it. It is longer than the field, so 80
    // characters and the zero are kept.
    ASSERT_EQ(ShowSettingsSet(second, SS_TARGET, reinterpret_cast<GRParam>(std::string(200, 'x').c_str())),
              1);
    std::string file = path("saved.prs");
    ASSERT_EQ(PrsSaveToFile(doc, file.c_str(), 0, 0), 0);
    int rc = -1;
    PrsDoc* again = loadFile(file, &rc);
    ASSERT_EQ(rc, 0);
    auto objs = objects(again);
    ASSERT_EQ(objs.size(), 2u);
    EXPECT_EQ(ShowSettingsGet(objs[0], SS_CLICK_ACTION), SHOW_CLICK_LAST);
    EXPECT_EQ(ShowSettingsGet(objs[0], SS_BUILD_EFFECT), 30);
    EXPECT_EQ(ShowSettingsGet(objs[0], SS_BUILD_DELAY), 70);
    EXPECT_STREQ(ShowSettingsGetText(objs[0], SS_COMMAND), "run me");
    // Shows that the cut text, the longest the field can hold, comes through the save and the
    // reread whole.
    EXPECT_EQ(std::string(ShowSettingsGetText(objs[1], SS_TARGET)), std::string(80, 'x'));

    // An object whose texts are all empty writes record 1516 and then 129.
    ShowObjSettings* s = ShowSettingsOf(objs[0]);
    // Cleared in the record directly. The name in particular must not be asked for after this,
    // since that would fill in the default name and a name record would be written.
    s->command[0] = s->name[0] = s->targetPage[0] = '\0';
    std::string one = path("one.prs");
    ASSERT_EQ(PrsSaveToFile(again, one.c_str(), 0, 0), 0);
    std::string bytes = streamtest::readFile(one);
    std::string expected;
    // Type and length as they stand in the file, low byte first: EC 05 1A 00. The search finds the
    // first settings record, which is that of the emptied object.
    le16(expected, SS_REC_SETTINGS);
    le16(expected, SS_SETTINGS_BYTES);
    size_t at = bytes.find(expected);
    ASSERT_NE(at, std::string::npos);
    std::string end;
    le16(end, SS_REC_END);
    le16(end, 0);
    // The 4 bytes of type and length and the 26 bytes of data are passed over; what follows must
    // be the end record with length 0, with no text record between.
    EXPECT_EQ(bytes.substr(at + 4 + SS_SETTINGS_BYTES, 4), end);
}

TEST_F(ShowSettings, KindsOverObjectsAndSelections) {
    // Actions 1, 3 and 1 are given to the three objects, so the first and third agree and the
    // second does not.
    Fixed a, b;
    a.action = 1;
    b.action = 3;
    PrsDoc* doc = deck({{{SS_REC_SETTINGS, a.bytes()}, {SS_REC_END, ""}},
                        {{SS_REC_SETTINGS, b.bytes()}, {SS_REC_END, ""}},
                        {{SS_REC_SETTINGS, a.bytes()}, {SS_REC_END, ""}}});
    ASSERT_NE(doc, nullptr);
    auto objs = objects(doc);
    GRContext* ctx = objs[0]->context;
    // The group is prepared by hand: the class makes the accessors treat it as a selection, and
    // the context is where they look for selected objects.
    GRObject* sel = &ctx->selGroup;
    sel->context = ctx;
    sel->classId = GR_CLASS_SELGROUP;
    objs[0]->state |= GR_STATE_SELECTED;
    objs[2]->state |= GR_STATE_SELECTED;
    EXPECT_EQ(ShowSettingsGet(sel, SS_CLICK_ACTION), 1);
    objs[1]->state |= GR_STATE_SELECTED;
    EXPECT_EQ(ShowSettingsGet(sel, SS_CLICK_ACTION), 0); // they differ
    // The set reaches all three objects although the result is 0, as for every selection.
    EXPECT_EQ(ShowSettingsSet(sel, SS_CLICK_ACTION, 6), 0);
    for (GRObject* o : objs)
        EXPECT_EQ(ShowSettingsGet(o, SS_CLICK_ACTION), 6);

    // The default name counts the objects with settings in the context.
    ShowSettingsOf(objs[1])->name[0] = '\0';
    // Copied into a string, because the pointer refers to the name inside the record. All three
    // objects have settings, hence the 3 at the end.
    std::string name = reinterpret_cast<const char*>(ShowSettingsGet(objs[1], SS_NAME));
    EXPECT_EQ(name.back(), '3');
    // The second call must return the stored name and not build a new one.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ShowSettingsGet(objs[1], SS_NAME))), name);

    // Turning builds on gives an effect and the page's default order; off
    // keeps the effect but reports none.
    ASSERT_EQ(ShowSettingsSet(objs[0], SS_BUILDS, 1), 1);
    EXPECT_EQ(ShowSettingsGet(objs[0], SS_BUILD_EFFECT), 1);
    // The order was 0 and the page is on list 0, so the default 9999 is filled in.
    EXPECT_EQ(ShowSettingsGet(objs[0], SS_BUILD_ORDER), 9999);
    ASSERT_EQ(ShowSettingsSet(objs[0], SS_BUILDS, 0), 1);
    EXPECT_EQ(ShowSettingsGet(objs[0], SS_BUILDS), 0);
    EXPECT_EQ(ShowSettingsGet(objs[0], SS_BUILD_EFFECT), 0);
    // Read from the field itself, as SS_BUILD_EFFECT reports 0 while builds are off.
    EXPECT_EQ(ShowSettingsOf(objs[0])->buildEffect, 1);

    const struct {
        int list;
        bool button;
        uint16_t order;
    } orders[] = {{0, false, 9999}, {0, true, 9999}, {1, false, 3999}, {1, true, 7999},
                  {2, false, 1999}, {2, true, 5999}, {3, false, 0}};
    for (const auto& c : orders)
        EXPECT_EQ(ShowDefaultBuildOrderFor(c.list, c.button), c.order) << c.list << c.button;

    EXPECT_EQ(ShowSettingsGet(nullptr, SS_CLICK_ACTION), 0);
    EXPECT_EQ(ShowSettingsSet(nullptr, SS_CLICK_ACTION, 1), 0);
    // The kinds end at 16, so 17 takes the default branch and gives 0.
    EXPECT_EQ(ShowSettingsGet(objs[0], 17), 0);
}

// The settings' click media and build sound: kept through a save, copied
// with the object as items of their own, set over a selection as clones,
// named, embedded and counted as links.
TEST_F(ShowSettings, MediaItemsAreSavedCopiedAndSetOverSelections) {
    PrsDoc* doc = deck({{}, {}});
    ASSERT_NE(doc, nullptr);
    auto objs = objects(doc);
    std::string click = path("click.wav"), build = path("build.wav");
    for (const std::string& f : {click, build})
        std::ofstream(f) << "RIFF";
    // Creates the record, as the deck gave this object none. The item belongs to the settings from
    // here on, so the test does not destroy it.
    ShowSettingsSetClickMedia(objs[0], MediaNewSoundItem(click.c_str()));
    GRContext* ctx = objs[0]->context;
    GRObject* sel = &ctx->selGroup;
    sel->context = ctx;
    sel->classId = GR_CLASS_SELGROUP;
    for (GRObject* o : objs)
        o->state |= GR_STATE_SELECTED;
    ShowSettingsSetBuildSound(sel, MediaNewSoundItem(build.c_str()));
    ASSERT_NE(ShowSettingsOf(objs[1])->buildSound, nullptr);
    // Equal pointers would mean that both objects own one item and would destroy it twice.
    EXPECT_NE(ShowSettingsOf(objs[0])->buildSound, ShowSettingsOf(objs[1])->buildSound);
    EXPECT_STREQ(ShowSettingsBuildSoundName(sel), build.c_str());
    EXPECT_STREQ(ShowSettingsBuildSoundTitle(objs[1]), "build.wav");
    // One object without click media is enough to make the common name null.
    EXPECT_EQ(ShowSettingsClickMediaName(sel), nullptr) << "the second has none";
    EXPECT_STREQ(ShowSettingsSoundName(objs[0]), click.c_str());
    EXPECT_EQ(ShowSettingsMovieName(objs[0]), nullptr);

    MediaItem* props = MediaNewSoundItem(build.c_str());
    MediaItemSetProp(props, MEDIA_PROP_WAIT, 1);
    MediaItemSetProp(props, MEDIA_PROP_PHASE, 1);
    // The properties go onto the sound of each object while props stays with the test, which
    // therefore destroys it.
    ShowSettingsSetBuildSoundProps(sel, props);
    MediaItemDestroy(props);
    for (GRObject* o : objs)
        EXPECT_EQ(MediaItemGetProp(ShowSettingsOf(o)->buildSound, MEDIA_PROP_WAIT), 1);
    MediaItem* cloned = ShowSettingsCloneBuildSound(sel);
    ASSERT_NE(cloned, nullptr);
    EXPECT_EQ(MediaItemGetProp(cloned, MEDIA_PROP_PHASE), 1);
    MediaItemDestroy(cloned);
    for (GRObject* o : objs)
        o->state &= BYTE(~GR_STATE_SELECTED);

    // Linked items count until embedded.
    EXPECT_EQ(GRCountLinked(objs[0]), 2);
    EXPECT_EQ(GRCountLinked(objs[1]), 1);

    std::string file = path("media.prs");
    ASSERT_EQ(PrsSaveToFile(doc, file.c_str(), 0, 0), 0);
    int rc = -1;
    PrsDoc* again = loadFile(file, &rc);
    ASSERT_EQ(rc, 0);
    auto read = objects(again);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_STREQ(ShowSettingsClickMediaName(read[0]), click.c_str());
    EXPECT_STREQ(ShowSettingsBuildSoundName(read[0]), build.c_str());
    // The second object's only media record must end up as its build sound. The click flag is 0
    // there, and without the flags the reader would take it for the click media.
    EXPECT_EQ(ShowSettingsClickMediaName(read[1]), nullptr);
    EXPECT_EQ(MediaItemGetProp(ShowSettingsOf(read[1])->buildSound, MEDIA_PROP_WAIT), 1);

    // A copy has items of its own: the original's go with it.
    GRObject* copy = GRDuplicate(read[0]->context, read[0], 0);
    ASSERT_NE(copy, nullptr);
    // Compared as pointers: the same name on a shared item would pass a name check and still fail
    // once the original is deleted.
    EXPECT_NE(ShowSettingsOf(copy)->clickMedia, ShowSettingsOf(read[0])->clickMedia);
    GRDeleteObject(read[0]);
    EXPECT_STREQ(ShowSettingsClickMediaName(copy), click.c_str());
    GREmbedLinks(copy);
    // Two linked items before the embedding, none after it, since the count passes over embedded
    // ones.
    EXPECT_EQ(GRCountLinked(copy), 0);
    ShowSettingsClearClickMedia(copy);
    EXPECT_EQ(ShowSettingsOf(copy)->clickMedia, nullptr);
    // Clearing one item must leave the other in place, as both go through the same function with a
    // different field.
    EXPECT_NE(ShowSettingsOf(copy)->buildSound, nullptr);
}

} // namespace
