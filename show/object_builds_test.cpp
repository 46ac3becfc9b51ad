// The build list of a page made from a fixture deck: order, who builds,
// and the timing each item gets.
#include "show/object_builds.h"

#include "objects/core/object_lists.h"
#include "presentation/pages.h"
#include "presentation/presentation_test_support.h"

using prstest::le16;
using prstest::le32;

namespace {

// Settings of one test object; when order and effect are both 0, deck() writes no settings record
// for it.
struct Build {
    int value;
    uint16_t order;
    uint16_t effect;
    int16_t waits;
    int32_t delay;
    int16_t noBuild;
};

// Packs the fields in the order the settings reader expects: eight 16-bit values, the 32-bit
// delay, then three more 16-bit values, 26 bytes in total.
std::string Settings(const Build& b) {
    std::string d;
    for (int v : {255, int(b.order), int(b.effect), 0, 0, 0, 0, int(b.waits)})
        le16(d, uint16_t(v));
    le32(d, uint32_t(b.delay));
    for (int v : {0, int(b.noBuild), 0})
        le16(d, uint16_t(v));
    return d;
}

// Fixture that loads a one-page deck and owns the show made from it. The show is freed before the
// base class tears down what it was built on.
class ObjectBuilds : public prstest::PresentationTest {
protected:
    void SetUp() override {
        prstest::PresentationTest::SetUp();
        ShowSettingsRegister();
    }
    void TearDown() override {
        if (show)
            ShowFree(show);
        prstest::PresentationTest::TearDown();
    }
    // Overwrites show without freeing it, so a test that calls this twice must free the first show
    // itself.
    void deck(const std::vector<Build>& builds) {
        prstest::PresentationBuilder b;
        b.summary();
        b.rec(PRS_REC_PAGE, prstest::PageHeader().bytes()).rec(PRS_REC_PAGE_NAME, "Builds");
        for (const Build& x : builds) {
            b.object(x.value);
            if (x.order || x.effect)
                b.rec(SS_REC_SETTINGS, Settings(x)).rec(SS_REC_END);
        }
        b.rec(PRS_REC_PAGE_END).end();
        int rc = -1;
        PrsDoc* doc = load(b, &rc);
        ASSERT_EQ(rc, 0);
        show = ShowCreate(doc, nullptr, nullptr, 0, nullptr);
        ASSERT_NE(show, nullptr);
        // ShowBuildList works on the current page, which has to be set by hand because no page is
        // displayed here.
        show->currentPage = 1;
        show->lastPage = 1;
    }
    // Identifies the built objects by their test values, in list order, so a test can compare the
    // order directly.
    std::vector<int> listValues() const {
        std::vector<int> v;
        for (int i = 0; i < show->buildCount; ++i)
            v.push_back(prstest::testValue(show->builds[i].object));
        return v;
    }
    ShowObj* show = nullptr;
};

TEST_F(ObjectBuilds, ObjectsBuildInTheirOrderAndOnlyWhenTheySaySo) {
    // The rows are deliberately not in build order: orders 5, 2 and 9 must come out as 2, 5 and 9,
    // that is values 20, 50 and 90.
    deck({{50, 5, 1, 1, 0, 0},
          {20, 2, 3, 1, 0, 0},
          {90, 9, 26, 0, 70, 0},
          {7, 0, 0, 0, 0, 0},  // no settings
          {8, 1, 0, 0, 0, 0},  // effect 0: does not build
          {6, 3, 4, 0, 0, 1}}); // no-build flag
    ASSERT_EQ(ShowBuildList(show), 1);
    EXPECT_EQ(listValues(), (std::vector<int>{20, 50, 90}));
    const ShowBuildItem& slow = show->builds[2];
    EXPECT_EQ(slow.effect, 26);
    EXPECT_EQ(slow.waitsForClick, 0);
    EXPECT_EQ(slow.delayMs, 70000); // a 70 s delay, whole
    EXPECT_EQ(show->builds[0].waitsForClick, 1);

    // Hidden for the page bitmap, visible again afterwards; objects that
    // do not build are never touched.
    PrsPage* page = ShowGetCurrentPage(show);
    ShowHideBuildObjects(page, 1);
    for (GRObject* o = GRBackObject(page->objects); o; o = o->prev)
        if (o->classId == prstest::kTestClass) {
            // The visible bit must be clear exactly when the object builds, so both a missed
            // object and one hidden by mistake fail.
            bool builds = ShowBuildSettingsNoButton(o) != nullptr;
            EXPECT_EQ((o->capability & GR_CAP_VISIBLE) == 0, builds) << prstest::testValue(o);
        }
    ShowHideBuildObjects(page, 0);
    for (GRObject* o = GRBackObject(page->objects); o; o = o->prev)
        EXPECT_NE(o->capability & GR_CAP_VISIBLE, 0);
}

TEST_F(ObjectBuilds, TimedShowRunsEveryBuildAtOnceAndNothingBuildsWithoutSettings) {
    // One object waits for a click and the other has a 30 s delay, so both kinds of trigger must
    // be overridden by the timed show.
    deck({{1, 2, 5, 1, 0, 0}, {2, 1, 5, 0, 30, 0}});
    show->timed = 1;
    ASSERT_EQ(ShowBuildList(show), 1);
    ASSERT_EQ(show->buildCount, 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(show->builds[i].waitsForClick, 0);
        EXPECT_EQ(show->builds[i].delayMs, 0);
    }
    // An immediate item posts its own trigger and holds the step.
    ShowArmBuildStep(show, &show->builds[0]);
    EXPECT_EQ(show->stepHold, 2);
    EXPECT_EQ(show->builds[0].delayMs, -1);
    MSG m;
    // PM_REMOVE takes the posted message off the queue, which also keeps it from reaching a later
    // test.
    ASSERT_TRUE(PeekMessageA(&m, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
    EXPECT_EQ(m.wParam, SHOW_TIMER_BUILD);
    ShowFreeBuildList(show);

    ShowFree(show);
    // Cleared before the next deck so that TearDown does not free the old show again if loading
    // fails.
    show = nullptr;
    deck({{1, 0, 0, 0, 0, 0}});
    EXPECT_EQ(ShowBuildList(show), 1);
    EXPECT_EQ(show->buildCount, 0);
    EXPECT_EQ(show->builds, nullptr);
}

} // namespace
