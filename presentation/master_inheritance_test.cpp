// A page taking a new master: fillers of the master's placeholders are
// refilled, page copies of master buttons renewed in place, copies of
// buttons the master no longer has dropped, and the master's other buttons
// copied in. The button module's work is recorded through its hooks.
#include "presentation/button_stand_in_test_support.h"
#include "presentation/presentation_test_support.h"

#include "presentation/button_bar.h"

#include "objects/core/object_api.h"
#include "objects/core/property_lists.h"
#include "media/media_item.h"

namespace {

using namespace prstest;

constexpr WORD kFillsPlaceholderProp = 21;

struct Calls {
    std::vector<std::string> log;
} g_calls;

std::string nameOf(GRObject* o) {
    return o ? std::to_string(fakeOf(o)->value) : "null";
}

const PrsButtonHooks kRecording{
    [](GRObject* placeholder, GRObject* filler, GRParam flags) {
        g_calls.log.push_back("refill " + nameOf(placeholder) + " " + nameOf(filler) + " " +
                              std::to_string(flags));
    },
    [](PrsPage*, GRObject* copy, GRObject* old) {
        g_calls.log.push_back("state " + nameOf(copy) + " from " + nameOf(old));
    },
    [](PrsPage* page) { g_calls.log.push_back(std::string("legacy ") + page->name); },
};

class MasterInheritanceTest : public PresentationTest {
protected:
    void SetUp() override {
        PresentationTest::SetUp();
        ASSERT_TRUE(registerStandIns());
        PrsSetButtonHooks(&kRecording);
        g_calls = {};
        m_doc = create();
        ASSERT_NE(m_doc, nullptr);
    }
    void TearDown() override {
        PrsSetButtonHooks(nullptr);
        PresentationTest::TearDown();
        restoreRealButtons();
    }
    PrsPage* add(int list, const char* name) {
        PrsPage* page = PrsNewPage(m_doc, name);
        EXPECT_NE(page, nullptr);
        EXPECT_EQ(PrsAppendPage(m_doc, list, page), 1);
        return page;
    }
    // Linked at the front.
    GRObject* button(PrsPage* page, int32_t linkId, int32_t value, int32_t pageCopy = 0) {
        GRObject* o = GRNewObject(page->objects, GR_CLASS_BUTTON);
        *fakeOf(o) = Fake{linkId, pageCopy, value, 0};
        return o;
    }
    GRObject* filler(PrsPage* page, int32_t linkId, int32_t value) {
        GRObject* o = GRNewObject(page->objects, kFillerClass);
        *fakeOf(o) = Fake{linkId, 0, value, 0};
        GRPropSet(o, kFillsPlaceholderProp, GRParam(linkId) << 16);
        return o;
    }
    // The page's objects from the back: value, and "c" for a page copy.
    static std::vector<std::string> stack(PrsPage* page) {
        std::vector<std::string> out;
        for (GRObject* o = GRBackObject(page->objects); o; o = o->prev) {
            if (o == page->masterImage)
                continue;
            if (o->classId == kTestClass)
                out.push_back("t" + std::to_string(testValue(o)));
            else
                out.push_back(nameOf(o) + (fakeOf(o)->pageCopy ? "c" : ""));
        }
        return out;
    }
    PrsDoc* m_doc = nullptr;
};

TEST_F(MasterInheritanceTest, NewMasterRefillsRenewsAndAddsItsPlaceholders) {
    PrsPage* master = add(1, "Body");
    button(master, 1, 100);  // title placeholder
    button(master, 2, 200);  // body placeholder
    button(master, 5, 500);  // a button no page copy exists of yet
    button(master, -1, 900); // no link: never copied
    PrsPage* page = add(0, "One");
    GRObject* plain = GRNewObject(page->objects, kTestClass);
    static_cast<TestObjectData*>(plain->instance)->value = 7;
    button(page, 2, 21, 1); // the old copy of placeholder 2
    filler(page, 1, 11);    // text filling placeholder 1
    button(page, 7, 71, 1); // a copy of a button the master lacks
    button(page, 2, 22, 0); // the page's own button: not a copy, kept

    ASSERT_EQ(PrsPageSetMaster(page, master), 1);
    // From the back: the old copy of placeholder 2 first, then the filler.
    EXPECT_EQ(g_calls.log,
              (std::vector<std::string>{"state 200 from 21", "refill 100 11 239"}))
        << ::testing::PrintToString(g_calls.log);
    // The renewed copy stands where the old one stood; the master's
    // remaining button comes in at the front.
    EXPECT_EQ(stack(page), (std::vector<std::string>{"t7", "200c", "11", "22", "500c"}));

    // The same master again changes nothing.
    g_calls = {};
    ASSERT_EQ(PrsPageSetMaster(page, master), 1);
    EXPECT_TRUE(g_calls.log.empty());
    EXPECT_EQ(stack(page), (std::vector<std::string>{"t7", "200c", "11", "22", "500c"}));
}

TEST_F(MasterInheritanceTest, ChangingMastersReplacesTheCopiesOfTheOldOne) {
    PrsPage* first = add(1, "First");
    button(first, 2, 200);
    button(first, 3, 300);
    PrsPage* second = add(1, "Second");
    button(second, 3, 310);
    PrsPage* page = add(0, "One");
    ASSERT_EQ(PrsPageSetMaster(page, first), 1);
    EXPECT_EQ(stack(page), (std::vector<std::string>{"200c", "300c"}));

    g_calls = {};
    ASSERT_EQ(PrsPageSetMaster(page, second), 1);
    // Copy 2 has no counterpart and goes; copy 3 is renewed from the new master.
    EXPECT_EQ(stack(page), (std::vector<std::string>{"310c"}));
    EXPECT_EQ(g_calls.log, (std::vector<std::string>{"state 310 from 300"}));

    // No master: every page copy goes, nothing is refilled.
    g_calls = {};
    ASSERT_EQ(PrsPageSetMaster(page, nullptr), 1);
    EXPECT_TRUE(stack(page).empty());
    EXPECT_TRUE(g_calls.log.empty());
}

TEST_F(MasterInheritanceTest, FillersOfIdsOutsideTheTableOrWithoutPlaceholderStay) {
    PrsPage* master = add(1, "Body");
    button(master, 1, 100);
    PrsPage* page = add(0, "One");
    filler(page, 4, 41);   // the master has no placeholder 4
    filler(page, 250, 25); // beyond the 200 link ids
    filler(page, 1, 11);
    filler(page, 1, 12); // a second filler of the same placeholder: slot already used
    ASSERT_EQ(PrsPageSetMaster(page, master), 1);
    EXPECT_EQ(g_calls.log, (std::vector<std::string>{"refill 100 11 239"}));
    EXPECT_EQ(stack(page), (std::vector<std::string>{"41", "25", "11", "12"}));
}

// A master's sound goes to each page as a copy of its own, replacing the
// page's; a master without one leaves the page's, and a copied page keeps
// a copy of its sound.
TEST_F(MasterInheritanceTest, PagesTakeCopiesOfTheirMastersSound) {
    auto soundName = [](PrsPage* p) {
        return p->sound ? std::string(reinterpret_cast<const char*>(
                              MediaItemGetProp(p->sound, MEDIA_PROP_FILE_NAME)))
                        : std::string("none");
    };
    PrsPage* silent = add(1, "Silent");
    PrsPage* chiming = add(1, "Chiming");
    chiming->sound = MediaNewSoundItem("chime.wav");
    ASSERT_NE(chiming->sound, nullptr);
    PrsPage* page = add(0, "One");
    page->sound = MediaNewSoundItem("own.wav");
    ASSERT_NE(page->sound, nullptr);

    ASSERT_EQ(PrsPageSetMaster(page, silent), 1);
    EXPECT_EQ(soundName(page), "own.wav");
    ASSERT_EQ(PrsPageSetMaster(page, chiming), 1);
    EXPECT_EQ(soundName(page), "chime.wav");
    EXPECT_NE(page->sound, chiming->sound); // each frees its own

    PrsPage* copy = PrsCopyPage(m_doc, page, 0);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(soundName(copy), "chime.wav");
    EXPECT_NE(copy->sound, page->sound);
    PrsPageFree(copy);
}

} // namespace
