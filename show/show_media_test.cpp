// A page's sound in the show, on the headless display with a fake sound
// sink: the phase it starts in, the wait for a sound that plays to its end,
// and media stopping with the show.
#include "show/show_media.h"

#include "show/show.h"
#include "show/show_internal.h"

#include "media/media_playback.h"
#include "media/media_test_fixture.h"

#include "libs/mediaplug/media_files_test_support.h"

#include "presentation/pages.h"
#include "presentation/presentation_test_support.h"

#include "platform/testkit/temp_dir.h"
#include "platform/user/headless_display.h"
#include "shell/error_queue.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>

namespace headless = platform::user::headless;

namespace {

// A source of two white pages, of which page 1 alone has a sound. Attribute writes are dropped,
// and the optional members after setCurrent stay null, so the show runs without palettes, records
// or times.
struct SoundPages {
    MediaItem* sound = nullptr; // page 1's
    static SoundPages* of(void* d) { return static_cast<SoundPages*>(d); }
    static WORD Count(void*) { return 2; }
    static intptr_t GetAttr(void* d, WORD page, int attr) {
        if (attr == SHOW_PAGE_SOUND && page == 1)
            return reinterpret_cast<intptr_t>(of(d)->sound);
        // Everything but the transition code and the sound is 0, the hidden and self-advancing
        // attributes included, so a page stays until a key moves it.
        return attr == SHOW_PAGE_TRANSITION ? 100 : 0;
    }
    static void SetAttr(void*, WORD, int, intptr_t) {}
    static int Draw(void*, WORD, HDC dc, const RECT* r) {
        FillRect(dc, r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        return 1;
    }
    static const char* Name(void*, WORD) { return "page"; }
    static void PageRect(void*, RECT* out) { *out = RECT{0, 0, 1000, 750}; }
    static void SetCurrent(void*, WORD) {}
    static const ShowPageSource* source() {
        static const ShowPageSource s{&Count, &GetAttr, &SetAttr, &Draw, &Name, &PageRect,
                                      &SetCurrent};
        return &s;
    }
};

class ShowMediaTest : public ::testing::Test {
protected:
    void SetUp() override {
        headless::UseHeadlessScreen(640, 480);
        // The fake sink needs no sound device, and sync=true makes it keep to the clock, so a tone
        // takes time to end and can be caught while it plays.
        setenv("PGT_AUDIO_SINK", "fakesink sync=true", 1);
        AppSetLibraryLoader(&mediatest::rootLoader);
        MediaRegisterClasses();
        m_tone = (m_dir.path() / "tone.wav").string();
        ASSERT_EQ(mediatest::makeTone(m_tone, 300), "");
        m_pages.sound = MediaNewSoundItem(m_tone.c_str());
        ASSERT_NE(m_pages.sound, nullptr);
        m_show = ShowCreateWithPages(SoundPages::source(), &m_pages, nullptr, nullptr, 0, nullptr);
        ASSERT_NE(m_show, nullptr);
    }
    void TearDown() override {
        // Playback stops before its item is destroyed, and the libraries are unloaded after both.
        // The null check below covers a SetUp that failed before the show was created.
        MediaStopAll(1);
        MediaItemDestroy(m_pages.sound);
        if (m_show)
            ShowFree(m_show);
        headless::SetIdleHandler(nullptr);
        MediaUnloadLibraries();
        AppSetLibraryLoader(nullptr);
        // A finished show's window stays in the program-wide module state; destroyed here, it
        // can't be picked up by the next test's show.
        ShowDestroyLeftWindow(0);
    }
    // Runs the show; at its first rest `look` looks, then Ctrl+C ends it.
    void run(const std::function<void()>& look) {
        bool looked = false;
        headless::SetIdleHandler([&]() {
            if (!looked) {
                // Set before the call, so that a look which pumps messages itself can't be entered
                // a second time.
                looked = true;
                look();
            }
            headless::PressChord({VK_CONTROL, 'C'});
            return true;
        });
        ShowRun(m_show, nullptr, 1, 0, nullptr);
        // The handler refers to this function's locals and must be gone before they are.
        headless::SetIdleHandler(nullptr);
        // A show that ended without resting would skip the checks inside `look` unnoticed.
        EXPECT_TRUE(looked);
    }

    testkit::TempDir m_dir;
    std::string m_tone;
    SoundPages m_pages;
    ShowObj* m_show = nullptr;
    mediatest::CompletionCounter m_completions;
};

TEST_F(ShowMediaTest, ThePhasePropertyChoosesWhenTheSoundStarts) {
    // Traced through ShowSoundInPhase: 0 fails `when != 0` and passes `when != 1`; 1 does the
    // reverse; 2 passes both.
    struct Case {
        int property; // 0 after the transition, 1 before it, 2 both
        int before, after;
    } cases[] = {{0, 0, 1}, {1, 1, 0}, {2, 1, 1}};
    for (const Case& c : cases) {
        MediaItemSetProp(m_pages.sound, MEDIA_PROP_PHASE, c.property);
        EXPECT_EQ(ShowPlayPageSound(m_show, 1, 0), c.before) << c.property;
        EXPECT_EQ(MediaIsSoundActive(), c.before) << c.property;
        MediaStopAll(1);
        EXPECT_EQ(ShowPlayPageSound(m_show, 1, 1), c.after) << c.property;
        // Left playing, this sound would let the next case's active check pass without a start of
        // its own.
        MediaStopAll(1);
        // The phase is one in which this property does start page 1's sound, so the 0 can come
        // only from page 2 having none.
        EXPECT_EQ(ShowPlayPageSound(m_show, 2, c.property == 1 ? 0 : 1), 0) << "no sound";
    }
}

TEST_F(ShowMediaTest, OnlyASoundThatPlaysToItsEndIsWaitedFor) {
    MediaItemSetProp(m_pages.sound, MEDIA_PROP_PHASE, 0);
    ASSERT_EQ(ShowPlayPageSound(m_show, 1, 1), 1);
    // The phase fits but the wait property isn't set yet, so the call returns at once and the tone
    // is still active below.
    EXPECT_EQ(ShowWaitPageSound(m_show, 1, 1), 0);
    EXPECT_TRUE(MediaIsSoundActive());
    MediaItemSetProp(m_pages.sound, MEDIA_PROP_WAIT, 1);
    // Property 0 fails the phase 0 test, so this returns before any pumping and leaves the tone
    // for the real wait on the next line.
    EXPECT_EQ(ShowWaitPageSound(m_show, 1, 0), 0) << "another phase";
    EXPECT_EQ(ShowWaitPageSound(m_show, 1, 1), 1);
    EXPECT_FALSE(MediaIsSoundActive());
    // The audience never waits, and says it would have.
    m_show->flags |= SHOW_AUDIENCE;
    ASSERT_EQ(ShowPlayPageSound(m_show, 1, 1), 1);
    EXPECT_EQ(ShowWaitPageSound(m_show, 1, 1), 1);
    // Still active after the call: the 1 was returned without pumping to the end.
    EXPECT_TRUE(MediaIsSoundActive());
    m_show->flags &= ~uint32_t(SHOW_AUDIENCE);
}

TEST_F(ShowMediaTest, AShowStartsThePageSoundAndGoesOnWhileItPlays) {
    MediaItemSetProp(m_pages.sound, MEDIA_PROP_PHASE, 0);
    run([&] {
        EXPECT_EQ(ShowGetCurrentPageNumber(m_show), 1);
        EXPECT_TRUE(MediaIsSoundActive());
        // No completion yet at the first rest, so the show came to rest during the tone, not after
        // it.
        EXPECT_EQ(m_completions.count(), 0);
    });
    EXPECT_FALSE(MediaIsSoundActive()) << "the show's end stops it";
}

TEST_F(ShowMediaTest, AWaitUntilFinishedSoundHoldsThePageUntilItsEnd) {
    // Phase 1 starts the sound before the transition, so the wait is over before the page comes to
    // rest. The tick in ShowPumpWhilePlaying keeps the idle handler from taking the wait itself
    // for that rest.
    MediaItemSetProp(m_pages.sound, MEDIA_PROP_PHASE, 1);
    MediaItemSetProp(m_pages.sound, MEDIA_PROP_WAIT, 1);
    run([&] {
        EXPECT_EQ(ShowGetCurrentPageNumber(m_show), 1);
        EXPECT_FALSE(MediaIsSoundActive());
        EXPECT_EQ(m_completions.count(), 1) << "played to its end before the show rested";
    });
}

TEST_F(ShowMediaTest, EscapeWhileASoundPlaysStopsItAndStays) {
    MediaItemSetProp(m_pages.sound, MEDIA_PROP_PHASE, 0);
    // A looping sound doesn't end by itself, so the silence after the first cancel must come from
    // the cancel. That call answers 0 because it used up the key on the media; the second finds
    // nothing playing and answers 1.
    MediaItemSetProp(m_pages.sound, MEDIA_PROP_LOOP, 1);
    run([&] {
        ASSERT_TRUE(MediaIsSoundActive());
        EXPECT_EQ(ShowCancelPage(m_show), 0);
        EXPECT_FALSE(MediaIsSoundActive());
        EXPECT_EQ(ShowCancelPage(m_show), 1) << "nothing plays any more";
    });
}

// The page's sound of a presentation read from a file, as the player's
// show reaches it through the presentation's pages.
class ShowPresentationSoundTest : public prstest::PresentationTest {
protected:
    void SetUp() override {
        headless::UseHeadlessScreen(320, 240);
        prstest::PresentationTest::SetUp();
        setenv("PGT_AUDIO_SINK", "fakesink sync=true", 1);
        AppSetLibraryLoader(&mediatest::rootLoader);
    }
    void TearDown() override {
        // The test below leaves its handler installed, and that handler refers to locals of the
        // test body which no longer exist here.
        headless::SetIdleHandler(nullptr);
        MediaStopAll(1);
        MediaUnloadLibraries();
        AppSetLibraryLoader(nullptr);
        prstest::PresentationTest::TearDown();
    }
};

TEST_F(ShowPresentationSoundTest, APagesSoundPlaysToItsEndBeforeTheShowGoesOn) {
    std::string tone = path("tone.wav");
    ASSERT_EQ(mediatest::makeTone(tone, 300), "");
    prstest::PresentationBuilder b;
    b.summary();
    for (int i = 0; i < 2; i++)
        b.page(prstest::Page("Page " + std::to_string(i + 1), {}, "", prstest::PageHeader{}));
    b.end();
    int result = -1;
    PrsDoc* doc = load(b, &result);
    ASSERT_NE(doc, nullptr);
    MediaItem* sound = MediaNewSoundItem(tone.c_str());
    MediaItemSetProp(sound, MEDIA_PROP_WAIT, 1);
    PrsPage* first = PrsPageNthPage(PrsGetPageList(doc, PRS_LIST_PAGES), 1);
    ASSERT_NE(first, nullptr);
    PrsPageSetAttr(first, PRS_ATTR_SOUND, reinterpret_cast<intptr_t>(sound)); // the page owns it
    ShowObj* show = ShowCreate(doc, nullptr, nullptr, 0, nullptr);
    ASSERT_NE(show, nullptr);
    std::vector<int> heard;
    mediatest::CompletionCounter completions;
    headless::SetIdleHandler([&]() {
        heard.push_back(completions.count());
        EXPECT_FALSE(MediaIsSoundActive());
        // The list doubles as a count of rests: size 1 is page 1, which Page Down leaves; size 2
        // is page 2, where Ctrl+C ends the run.
        if (heard.size() == 1)
            headless::PressKey(VK_NEXT);
        else
            headless::PressChord({VK_CONTROL, 'C'});
        return true;
    });
    EXPECT_EQ(ShowRun(show, nullptr, 1, 0, nullptr), 0);
    ShowFree(show);
    // Heard once on page 1; page 2 has no sound.
    EXPECT_EQ(heard, (std::vector<int>{1, 1}));
}

} // namespace
