// A show over a real presentation read from a file: its pages come from
// page list 0, are drawn by the presentation's page drawing, and each
// display puts exactly the page drawn off screen on the window.
#include "show/show.h"

#include "presentation/presentation_test_support.h"

#include "platform/testkit/png_snapshot.h"
#include "platform/user/headless_display.h"

#include <deque>
#include <functional>

namespace headless = platform::user::headless;

namespace {

DWORD g_now = 0;
DWORD Now(void*) {
    return g_now;
}
void Wait(void*, DWORD ms) {
    g_now += ms;
}

class ShowOverPresentation : public prstest::PresentationTest {
protected:
    void SetUp() override {
        headless::UseHeadlessScreen(320, 240);
        prstest::PresentationTest::SetUp();
        TransClock clock{&Now, &Wait, nullptr, nullptr};
        TransSetClock(&clock);
    }
    void TearDown() override {
        headless::SetIdleHandler(nullptr);
        TransSetClock(nullptr);
        prstest::PresentationTest::TearDown();
    }
};

TEST_F(ShowOverPresentation, PlaysThePagesOfAFile) {
    prstest::PresentationBuilder b;
    b.summary();
    const uint16_t colours[3] = {292, 290, 300};
    for (int i = 0; i < 3; i++) {
        prstest::PageHeader h;
        h.colour1 = h.colour2 = colours[i];
        h.layout = int16_t(i == 1 ? 103 : 100); // page 2 wipes in
        b.page(prstest::Page("Page " + std::to_string(i + 1), {}, "", h));
    }
    b.end();
    int result = -1;
    PrsDoc* doc = load(b, &result);
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(result, 0);
    ShowObj* show = ShowCreate(doc, nullptr, nullptr, 0, nullptr);
    ASSERT_NE(show, nullptr);

    std::deque<int> keys{VK_NEXT, VK_NEXT, VK_PRIOR};
    std::vector<WORD> seen;
    std::vector<uint32_t> centres;
    headless::SetIdleHandler([&]() {
        seen.push_back(show->currentPage);
        const ShowCacheSlot* slot = nullptr;
        for (const ShowCacheSlot& s : show->cache)
            if (s.page == int16_t(show->currentPage))
                slot = &s;
        EXPECT_NE(slot, nullptr);
        if (slot) {
            auto page = testkit::snapshot(slot->bitmap);
            auto window = headless::CaptureWindow(show->window);
            EXPECT_TRUE(page && window);
            if (page && window) {
                testkit::Image screen = testkit::snapshot(*window);
                EXPECT_EQ(testkit::countDifferences(*page, screen), 0);
                centres.push_back(screen.at(160, 120));
            }
        }
        if (keys.empty()) {
            headless::PressChord({VK_CONTROL, 'C'});
        } else {
            headless::PressKey(keys.front());
            keys.pop_front();
        }
        return true;
    });
    EXPECT_EQ(ShowRun(show, nullptr, 1, 0, nullptr), 0);
    ShowFree(show);
    EXPECT_EQ(seen, (std::vector<WORD>{1, 2, 3, 2}));
    ASSERT_EQ(centres.size(), 4u);
    // Pages of different background colours look different; back at page 2
    // the screen is what it was the first time.
    EXPECT_NE(centres[0], centres[1]);
    EXPECT_EQ(centres[1], centres[3]);
}

} // namespace
