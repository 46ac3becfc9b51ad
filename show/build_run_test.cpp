// Builds played in a show on the headless display: objects come up in
// their build order on clicks and on their timers, text units one by one
// with the unit before dimmed, fly-ins end exactly in place, and Escape
// during a build shows the whole page.
#include "show/build_images.h"
#include "show/click_actions.h"
#include "show/object_builds.h"

#include "media/media_item.h"
#include "media/media_object.h"
#include "media/media_playback.h"
#include "media/media_test_fixture.h"
#include "libs/mediaplug/media_files_test_support.h"

#include "objects/classes/object_classes.h"
#include "objects/core/object_core.h"
#include "objects/core/object_lists.h"
#include "presentation/colour_library.h"
#include "presentation/page_preview.h"
#include "shell/error_queue.h"
#include "presentation/presentation_test_support.h"
#include "text/objects/text_objects.h"

#include "platform/testkit/png_snapshot.h"
#include "platform/user/headless_display.h"

#include <cstdlib>
#include <deque>
#include <functional>

namespace headless = platform::user::headless;

namespace {

// Plays whole shows on a headless screen and checks pixels, page numbers and media state whenever
// the show comes to rest. A test puts building objects on the first page and hands run a queue of
// steps; the idle handler takes the next step at each rest, and the step records what it sees and
// then sends the click, key or timer message that moves the show on. Time and timers are fakes
// kept in g_now and g_build, which SetUp hooks in and TearDown takes out. Steps store results in
// the test's locals, because the show is freed before run returns. A second fixture adds real
// media playback.
constexpr WORD kRed = 17 + 5 * 36, kGreen = 17 + 5 * 6, kBlue = 17 + 5, kBlack = 17;

DWORD g_now = 0;
// The transitions' clock, which stands still unless something sleeps. It is not reset between
// tests, as only differences count.
DWORD Now(void*) {
    return g_now;
}
// Returns at once with the time moved on, so a wait of 750 ms costs no real time but still ends
// after sleeps that add up to 750.
void Wait(void*, DWORD ms) {
    g_now += ms;
}

// The build timer as the test sees it.
struct BuildTimer {
    bool armed = false;
    UINT elapse = 0;
    // Keeps the delays in the order they were armed, while elapse holds just the latest.
    std::vector<UINT> delays;
};
BuildTimer g_build;
// Records the request and starts nothing, so a test has to post WM_TIMER itself. Other timers are
// accepted without a record; the nonzero id returned means success.
UINT_PTR SetTimerHook(HWND, UINT_PTR id, UINT elapse) {
    if (id == SHOW_TIMER_BUILD) {
        g_build.armed = true;
        g_build.elapse = elapse;
        g_build.delays.push_back(elapse);
    }
    return id;
}
BOOL KillTimerHook(HWND, UINT_PTR id) {
    // The recorded delays stay, so they can be checked after the show has ended.
    if (id == SHOW_TIMER_BUILD)
        g_build.armed = false;
    return TRUE;
}

// Owns a presentation of three pages with the builds on the first, so that stepping on (page 2)
// and jumping to the last page (page 3) give different results. The show exists only while run is
// at work.
class BuildsInAShow : public prstest::PresentationTest {
protected:
    void SetUp() override {
        headless::UseHeadlessScreen(320, 240);
        prstest::PresentationTest::SetUp();
        // The go-to-page dialog that Escape opens comes from the resources.
        const char* root = std::getenv("PGT_ROOT");
        // Static, so the library is loaded once and shared by the tests of the process.
        static HMODULE resources =
            LoadLibraryA((std::string(root ? root : ".") + "/VWRESEN.DLL").c_str());
        ASSERT_NE(resources, nullptr) << "the resource library VWRESEN.DLL is missing";
        ErrSetModules(resources, resources);
        PrsRegisterSampleClass(resources);
        GRInitClasses();
        ShowSettingsRegister();
        TransClock clock{&Now, &Wait, nullptr, nullptr};
        TransSetClock(&clock);
        ShowTimerApi timers{&SetTimerHook, &KillTimerHook};
        ShowSetTimerApi(&timers);
        // Clears what an earlier test recorded, or its delays would be counted here.
        g_build = BuildTimer{};
        prstest::PresentationBuilder b;
        b.summary();
        b.page(prstest::Page("Builds"));
        b.page(prstest::Page("After"));
        b.page(prstest::Page("Last"));
        b.end();
        int rc = -1;
        doc = load(b, &rc);
        ASSERT_EQ(rc, 0);
        page = PrsPageNthPage(doc->lists[0], 1);
        ASSERT_NE(page, nullptr);
        PrsPageSetup setup{};
        PrsGetPageSetup(doc, &setup);
        pageRect = setup.print.pageRect;
    }
    // The hooks come out before the base class takes down the presentation, so no later test runs
    // on this one's clock or timers.
    void TearDown() override {
        headless::SetIdleHandler(nullptr);
        ShowSetTimerApi(nullptr);
        TransSetClock(nullptr);
        ErrSetModules(nullptr, nullptr);
        prstest::PresentationTest::TearDown();
    }
    // Takes fractions of the page from its top left corner, y downwards, while page units grow
    // upwards; hence the subtraction from top. With a top of 1000 and a height of 1000, y0 = 0.1
    // gives 900.
    GRRect box(double x0, double y0, double x1, double y1) const {
        int32_t w = pageRect.right - pageRect.left, h = pageRect.top - pageRect.bottom;
        return GRRect{pageRect.left + int32_t(w * x0), pageRect.top - int32_t(h * y0),
                      pageRect.left + int32_t(w * x1), pageRect.top - int32_t(h * y1)};
    }
    // A solid shape that builds with the effect, order, click or delay.
    GRObject* building(const GRRect& r, WORD colour, uint16_t order, uint16_t effect, int waits,
                       int32_t delay = 0) {
        // Line and both fill colours are the same, so a pixel inside the shape has one known
        // value.
        GRStyleBlock s{};
        s.flags = GR_DEFAULT_FLAG_WORD;
        s.line = {colour, 1, 0, 0};
        s.fill = {colour, colour, 16};
        GRObject* o = GRShapeCreate(page->objects, &r, &s);
        // Index 0 means the object is not in the page's list yet; the check keeps it from being
        // inserted twice.
        if (o && GRObjectIndex(o) == 0)
            GRInsertObject(page->objects, o);
        ShowObjSettings* set = o ? ShowSettingsCreate(o) : nullptr;
        if (set) {
            set->buildOrder = order;
            set->buildEffect = effect;
            set->buildWaitsForClick = int16_t(waits);
            // In seconds: 70 arms the build timer with 70000 ms.
            set->buildDelay = delay;
        }
        return o;
    }
    // The window's pixel at the centre of a page rectangle.
    uint32_t at(const GRRect& r) {
        // The centre is far from the outline and its smoothed edge, so the colour can be compared
        // exactly. The mask drops the top byte, which colour() leaves at 0.
        RECT d = TransBuildMapRect(show, r);
        return headless::ClientPixel(show->window, (d.left + d.right) / 2, (d.top + d.bottom) / 2) &
               0xFFFFFF;
    }
    // A library colour as the captures give pixels (0x00RRGGBB).
    uint32_t colour(WORD index) {
        DWORD c = ClrGetDrawColor(PrsGetColorLib(doc), index);
        // A COLORREF holds red in its low byte: pure red 0x0000FF becomes 0xFF0000 here.
        return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
    }
    // The whole page with every object, as a page draw makes it.
    testkit::Image wholePage() {
        // Needs a live show, so it is called from inside a step. It draws into a bitmap of its own
        // and leaves the window untouched, which lets the result be compared with screen().
        HDC dc = CreateCompatibleDC(show->windowDC);
        HBITMAP bmp = CreateCompatibleBitmap(show->windowDC, show->showWidth, show->showHeight);
        HGDIOBJ old = SelectObject(dc, bmp);
        show->drawAllVisible = 1;
        ShowDrawPage(show, dc, 1, 1);
        // Cleared straight after the draw, because the show goes on playing its builds with the
        // same object.
        show->drawAllVisible = 0;
        // The bitmap is taken out of the DC before it is read and deleted.
        SelectObject(dc, old);
        DeleteDC(dc);
        auto img = testkit::snapshot(bmp);
        DeleteObject(bmp);
        return img ? *img : testkit::Image{};
    }
    testkit::Image screen() {
        auto w = headless::CaptureWindow(show->window);
        return w ? testkit::snapshot(*w) : testkit::Image{};
    }
    // Plays the show from start to end and returns when it is over. The steps run inside ShowRun,
    // where show is valid; afterwards it is null again.
    void run(std::deque<std::function<void()>> steps) {
        show = ShowCreate(doc, nullptr, nullptr, 0, nullptr);
        ASSERT_NE(show, nullptr);
        headless::SetIdleHandler([&]() {
            if (steps.empty()) {
                // With no steps left, Ctrl+C ends the show, or ShowRun would not return.
                headless::PressChord({VK_CONTROL, 'C'});
            } else {
                auto s = steps.front();
                again = false;
                s();
                if (!again)
                    steps.pop_front();
            }
            return true;
        });
        ShowRun(show, nullptr, 1, 0, nullptr);
        headless::SetIdleHandler(nullptr);
        ShowFree(show);
        show = nullptr;
    }
    // Close to the window's corner and off the objects the tests place, so the click moves the
    // show on and does not hit an object.
    void click() { headless::Click(POINT{5, 5}); }
    bool again = false; // set by a step to be run again at the next rest

    PrsDoc* doc = nullptr;
    PrsPage* page = nullptr;
    GRRect pageRect{};
    ShowObj* show = nullptr;
};

TEST_F(BuildsInAShow, ClicksRevealObjectsInBuildOrderAndFlyInsLandExactly) {
    GRRect a = box(0.1, 0.1, 0.3, 0.4), b = box(0.4, 0.1, 0.6, 0.4), c = box(0.7, 0.5, 0.9, 0.9);
    // The build orders 5, 2 and 9 differ from the order of creation, so the shapes have to come up
    // as b, a, c.
    building(a, kRed, 5, 3, 1);   // a wipe, second
    building(b, kGreen, 2, 1, 1); // a cut, first
    building(c, kBlue, 9, 29, 1); // flies in from the top right, last
    uint32_t back = 0;
    std::vector<std::vector<uint32_t>> seen;
    std::vector<WORD> pages;
    // Starts at -1 so that a comparison that never ran cannot pass as 0 differences.
    int differences = -1;
    // Called before the click of its step, so seen[n] is the screen after n clicks.
    auto look = [&] {
        pages.push_back(show->currentPage);
        seen.push_back({at(a), at(b), at(c)});
    };
    run({[&] {
             look();
             // This spot lies below a and b and left of c, so it shows the bare background
             // throughout.
             back = at(box(0.45, 0.6, 0.5, 0.65));
             click();
         },
         [&] { look(); click(); },
         [&] { look(); click(); },
         [&] {
             look();
             // Compared before the click that follows, since that click leaves the page.
             differences = testkit::countDifferences(wholePage(), screen());
             click();
         },
         [&] { look(); }});
    ASSERT_EQ(seen.size(), 5u);
    const uint32_t R = colour(kRed), G = colour(kGreen), B = colour(kBlue);
    EXPECT_EQ(seen[0], (std::vector<uint32_t>{back, back, back}));
    EXPECT_EQ(seen[1], (std::vector<uint32_t>{back, G, back}));
    EXPECT_EQ(seen[2], (std::vector<uint32_t>{R, G, back}));
    EXPECT_EQ(seen[3], (std::vector<uint32_t>{R, G, B}));
    // After the last build the screen is the whole page, pixel for pixel:
    // the fly-in left no trail and every object is in its place.
    EXPECT_EQ(differences, 0);
    // Three clicks are used up by the builds; the fourth turns the page.
    EXPECT_EQ(pages, (std::vector<WORD>{1, 1, 1, 1, 2}));
}

TEST_F(BuildsInAShow, DelaysRunOnTheBuildTimerWhole) {
    GRRect a = box(0.1, 0.1, 0.4, 0.4), b = box(0.5, 0.5, 0.9, 0.9);
    // 70000 ms does not fit in 16 bits, so a delay cut to a WORD would show up as 4464.
    building(a, kRed, 1, 1, 0, 70); // 70 s
    // With neither click nor delay ShowRunBuilds does not wait, so b arrives in the same rest as
    // a.
    building(b, kBlue, 2, 26, 0, 0);    // at once after a, flying in from the left
    std::vector<std::vector<uint32_t>> seen;
    uint32_t back = 0;
    int differences = -1;
    run({[&] {
             back = at(box(0.45, 0.1, 0.48, 0.15));
             seen.push_back({at(a), at(b)});
             ASSERT_TRUE(g_build.armed);
             // Stands in for the 70 seconds running out, as the hooked timer never fires.
             PostMessageA(show->window, WM_TIMER, SHOW_TIMER_BUILD, 0);
         },
         [&] {
             seen.push_back({at(a), at(b)});
             differences = testkit::countDifferences(wholePage(), screen());
         }});
    ASSERT_EQ(seen.size(), 2u);
    // One entry only: the item without a delay must not arm the timer.
    EXPECT_EQ(g_build.delays, (std::vector<UINT>{70000}));
    EXPECT_EQ(seen[0], (std::vector<uint32_t>{back, back}));
    EXPECT_EQ(seen[1], (std::vector<uint32_t>{colour(kRed), colour(kBlue)}));
    EXPECT_EQ(differences, 0);
}

TEST_F(BuildsInAShow, EscapeDuringABuildShowsTheWholePage) {
    GRRect a = box(0.1, 0.1, 0.4, 0.4), b = box(0.5, 0.5, 0.9, 0.9);
    building(a, kRed, 1, 1, 1);
    building(b, kBlue, 2, 1, 1);
    std::vector<uint32_t> before, after;
    int differences = -1;
    bool dialog = false;
    run({[&] {
             before = {at(a), at(b)};
             // Pressed while the first item still waits, so neither shape has been built.
             headless::PressKey(VK_ESCAPE);
         },
         [&] {
             // The go-to-page dialog is up over the whole page.
             dialog = GetActiveWindow() != show->window;
             after = {at(a), at(b)};
             differences = testkit::countDifferences(wholePage(), screen());
             if (dialog)
                 PostMessageA(GetActiveWindow(), WM_COMMAND, IDCANCEL, 0);
         }});
    EXPECT_NE(before[0], colour(kRed));
    EXPECT_EQ(after, (std::vector<uint32_t>{colour(kRed), colour(kBlue)}));
    EXPECT_TRUE(dialog);
    EXPECT_EQ(differences, 0);
}

TEST_F(BuildsInAShow, AClickOnAnObjectRunsItsActionWhereverThePageSits) {
    // The click is in window pixels, the object in page units.
    GRRect r = box(0.6, 0.6, 0.9, 0.9);
    GRObject* o = building(r, kRed, 0, 0, 0);
    ASSERT_NE(o, nullptr);
    ShowSettingsOf(o)->clickAction = SHOW_CLICK_LAST;
    std::vector<WORD> pages;
    POINT centre{};
    run({[&] {
             RECT d = TransBuildMapRect(show, r);
             // Worked out from the page rectangle as displayed, so the click hits the object even
             // if the page is offset or scaled in the window.
             centre = POINT{(d.left + d.right) / 2, (d.top + d.bottom) / 2};
             pages.push_back(show->currentPage);
             ShowSetPointerVisible(show, 1); // a hidden pointer's click only steps on
             headless::Click(centre);
         },
         [&] { pages.push_back(show->currentPage); }});
    // A plain step on would give page 2; page 3 proves that the object's own action ran.
    EXPECT_EQ(pages, (std::vector<WORD>{1, 3}));
}

TEST_F(BuildsInAShow, TextBuildsUnitByUnitWithTheUnitBeforeDimmed) {
    GRStyleBlock frame{};
    frame.flags = GR_DEFAULT_FLAG_WORD;
    frame.line = {kBlack, 1, 8, 0};
    frame.fill = {kBlack, kBlack, 15};
    GRRect r = box(0.05, 0.05, 0.95, 0.95);
    GRObject* t = TBCreate(page->objects, &r, &frame);
    ASSERT_NE(t, nullptr);
    const char16_t text[] = u"First<=<Level2>one<=<>Second<=Third";
    // The length in characters without the closing zero: a char16_t takes two bytes.
    TBReplaceText(page->objects, t, text, sizeof text / 2 - 1);
    TBFindLevelStyles(TBOf(t));
    GRObjSendMsg(GRM_SETATTR, t, 64, 6);
    GRObjSendMsg(GRM_SETATTR, t, 300, reinterpret_cast<GRParam>("DejaVu Sans"));
    GRObjSendMsg(GRM_SETATTR, t, 310, 600);
    GRObjSendMsg(GRM_SETATTR, t, 350, kRed);
    if (GRObjectIndex(t) == 0)
        GRInsertObject(page->objects, t);
    // Four lines make three units: "First" and "one" together, then "Second", then "Third".
    ASSERT_EQ(TransBuildCountUnits(t), 3); // the level-2 line belongs to the first
    ShowObjSettings* s = ShowSettingsCreate(t);
    ASSERT_NE(s, nullptr);
    s->buildOrder = 1;
    s->buildEffect = 1;
    s->buildWaitsForClick = 1;
    s->textBuild = 0x0101; // by units, dimming

    // Counts of red and of dimmed pixels inside each unit's rectangle.
    struct Counts {
        int red[3] = {}, dim[3] = {};
    };
    std::vector<Counts> seen;
    auto look = [&] {
        testkit::Image img = screen();
        Counts c;
        uint32_t R = colour(kRed), D = colour(TRANS_DIM_COLOUR);
        for (int u = 0; u < 3; ++u) {
            GRRect ur{};
            // On failure this leaves the lambda alone; nothing is stored, and the check for four
            // entries fails later.
            ASSERT_TRUE(TransBuildUnitRect(t, u + 1, &ur));
            // Widened to the full width of the text, so pixels drawn beside the unit's own
            // rectangle are counted as well.
            ur.left = r.left;
            ur.right = r.right;
            RECT d = TransBuildMapRect(show, ur);
            for (int y = d.top; y < d.bottom; ++y)
                for (int x = d.left; x < d.right; ++x) {
                    uint32_t p = img.at(x, y) & 0xFFFFFF;
                    // Exact matches only. Smoothed glyph edges have mixed colours and count for
                    // neither, which is why the checks ask for more than 20 pixels and not for a
                    // fixed number.
                    c.red[u] += p == R;
                    c.dim[u] += p == D;
                }
        }
        seen.push_back(c);
    };
    run({[&] { look(); click(); }, [&] { look(); click(); }, [&] { look(); click(); },
         [&] { look(); }});
    ASSERT_EQ(seen.size(), 4u);
    // Nothing of the text before the first click.
    for (int u = 0; u < 3; ++u)
        EXPECT_EQ(seen[0].red[u] + seen[0].dim[u], 0) << u;
    // Unit 1 in its colour; then unit 2 with unit 1 dimmed; then unit 3.
    EXPECT_GT(seen[1].red[0], 20);
    EXPECT_EQ(seen[1].red[1] + seen[1].red[2], 0);
    // No full red may remain in unit 1: the second step draws it again in the dimming colour
    // before unit 2 comes up.
    EXPECT_EQ(seen[2].red[0], 0);
    EXPECT_GT(seen[2].dim[0], 20);
    EXPECT_GT(seen[2].red[1], 20);
    EXPECT_EQ(seen[2].red[2], 0);
    EXPECT_GT(seen[3].dim[1], 20);
    EXPECT_GT(seen[3].red[2], 20);
    EXPECT_EQ(show, nullptr);
}

// Builds with media: sounds that come with a build step and movies that
// build by playing, through the media plug-in with a sink of the test's.
class BuildMediaInAShow : public BuildsInAShow {
protected:
    void SetUp() override {
        // GStreamer's fakesink discards the samples, and sync=true makes it keep to the clock, so
        // a tone of 300 ms stays active for about that long in real time.
        setenv("PGT_AUDIO_SINK", "fakesink sync=true", 1);
        AppSetLibraryLoader(&mediatest::rootLoader);
        BuildsInAShow::SetUp();
        MediaRegisterClasses();
    }
    void TearDown() override {
        // Playback stops while the presentation still exists, and the libraries are unloaded once
        // it is gone.
        MediaStopAll(1);
        BuildsInAShow::TearDown();
        MediaUnloadLibraries();
        AppSetLibraryLoader(nullptr);
    }
};

TEST_F(BuildMediaInAShow, ABuildSoundPlaysWithItsStepAndOnlyAWaitingOneHoldsTheNext) {
    std::string tone = path("build.wav");
    ASSERT_EQ(mediatest::makeTone(tone, 300), "");
    GRRect a = box(0.1, 0.1, 0.4, 0.4), b = box(0.5, 0.5, 0.9, 0.9);
    GRObject* first = building(a, kRed, 1, 1, 1);
    building(b, kBlue, 2, 1, 1);
    ASSERT_NE(first, nullptr);
    struct Case {
        int waits, silenced; // the sound plays to its end; option 11
        bool playing;        // at the rest after the click
        int completions;
    } cases[] = {{0, 0, true, 0}, {1, 0, false, 1}, {1, 1, false, 0}};
    // Without waiting, the tone is still playing at the rest after the click and nothing has
    // completed. With waiting, that rest comes after its end, with one completion. Silenced, there
    // is no sound to play or to wait for.
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "waits " << c.waits << " silenced " << c.silenced);
        MediaItem* sound = MediaNewSoundItem(tone.c_str());
        ASSERT_NE(sound, nullptr);
        MediaItemSetProp(sound, MEDIA_PROP_WAIT, c.waits);
        ShowSettingsSetBuildSound(first, sound); // the settings own it
        // Starts as the opposite of what is expected, so a step that never ran fails the check.
        bool playing = !c.playing;
        std::vector<uint32_t> shown;
        mediatest::CompletionCounter completions;
        int heard = -1;
        run({[&] {
                 show->noBuildSounds = c.silenced;
                 // The build list exists by now, so the item's sound is cleared as well as the
                 // option being set. The settings still own the sound.
                 show->builds[0].sound = c.silenced ? nullptr : show->builds[0].sound;
                 click();
             },
             [&] {
                 playing = MediaIsSoundActive();
                 heard = completions.count();
                 shown = {at(a), at(b)};
                 // Ends a tone that is still playing, so it does not run into the next case.
                 MediaStopAll(1);
             }});
        EXPECT_EQ(playing, c.playing);
        EXPECT_EQ(heard, c.completions);
        EXPECT_EQ(shown[0], colour(kRed));
        EXPECT_NE(shown[1], colour(kBlue)) << "the next step waits for its click";
    }
}

TEST_F(BuildMediaInAShow, AMovieBuildsByPlayingAndTheScreenComesBackAfterIt) {
    std::string clip = path("build.avi");
    ASSERT_EQ(mediatest::makeClip(clip, 9), ""); // 0.3 s
    MediaItem* movie = MediaNewVisualItem(clip.c_str(), MEDIA_TYPE_MOVIE);
    ASSERT_NE(movie, nullptr);
    GRRect r = box(0.2, 0.2, 0.7, 0.8);
    GRObject* o = GRCreateObject(page->objects, GR_CLASS_MEDIA, reinterpret_cast<GRParam>(movie),
                                 reinterpret_cast<GRParam>(&r));
    ASSERT_NE(o, nullptr);
    if (GRObjectIndex(o) == 0)
        GRInsertObject(page->objects, o);
    ShowObjSettings* s = ShowSettingsCreate(o);
    ASSERT_NE(s, nullptr);
    s->buildOrder = 1;
    // Plays no part for a movie: ShowRunBuilds sends kind 1 to PlayBuildMovie, which does not look
    // at the effect.
    s->buildEffect = 3;
    s->buildWaitsForClick = 1;
    ASSERT_TRUE(ShowIsMovieObject(o));
    mediatest::CompletionCounter completions;
    testkit::Image before, after;
    int16_t kind = -1;
    int heard = -1;
    bool playing = true;
    std::vector<WORD> pages;
    run({[&] {
             ASSERT_NE(show->builds, nullptr);
             // Copied now, because the list is freed when the builds are over.
             kind = show->builds[0].kind;
             // Taken before the movie starts, as the state that ShowRestoreArea has to bring back.
             before = screen();
             click();
         },
         [&] {
             // The rest after the click comes once the movie has ended.
             playing = MediaIsMovieActive();
             // One completion shows that the movie ran to its end and was not just found inactive.
             heard = completions.count();
             after = screen();
             pages.push_back(show->currentPage);
             click();
         },
         [&] { pages.push_back(show->currentPage); }});
    EXPECT_EQ(kind, 1);
    EXPECT_FALSE(playing);
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(testkit::countDifferences(before, after), 0) << "the screen is put back after the movie";
    EXPECT_EQ(pages, (std::vector<WORD>{1, 2})) << "the build took the first click, the page the second";
}

} // namespace
