// Playback of media items: sounds and movies through the media plug-in on
// files made at test time (the sound goes to a fake sink), animations
// through a movie kit of the tests' own, the current-item bookkeeping, the
// media windows, and the file dialog's playing codes.
#include "media/media_test_fixture.h"

#include "media/media_movie_kit.h"
#include "media/media_playback.h"
#include "media/media_preview.h"

#include "libs/mediaplug/media_files_test_support.h"
#include "libs/mediaplug/mediaplug.h"

#include "shell/app_environment.h"

#include "platform/user/headless_display.h"
#include "platform/win32/gdi.h"
#include "platform/win32/user.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using mediatest::pumpFor;
using mediatest::pumpUntil;

// The block the fake kit shares with the tests: counters of the calls it received, the answers it
// should give, the picture size it should report and the bytes of the last settings handed to it.
// The tests reach it through a pointer from the library, so the layout here must match the
// library's own, field for field.
struct FakeKitState {
    int created, killed, loads, plays, stops, loadAnswer, playAnswer;
    int32_t naturalWidth, naturalHeight;
    unsigned char lastSet[378];
};

// Reads four bytes at a byte offset into the settings block. The copy avoids an unaligned read,
// and nothing checks the offset: with 378 bytes, the last one allowed is 374.
int32_t field32(const unsigned char* d, int at) {
    int32_t v;
    std::memcpy(&v, d + at, 4);
    return v;
}
uint16_t field16(const unsigned char* d, int at) {
    uint16_t v;
    std::memcpy(&v, d + at, 2);
    return v;
}

// The window a show would be: the players' notifications go to the media code.
LRESULT HostProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    // Both player messages are answered by the media code, and its result goes back unchanged, so
    // a test can send the message to the host and check the answer.
    if (m == MEDIA_WM_NOTIFY || m == MEDIA_WM_EVENT)
        return MediaOnPlayerNotify(m, wp, lp);
    return DefWindowProcA(w, m, wp, lp);
}

// Closes the plug-in's error box at once, noting that it came.
int g_boxes = 0;
// The box already answered. The hook runs for many messages while one box is up, and without this
// each of them would count the box again.
HWND g_lastBox = nullptr;
// Runs from inside the box's own message loop, where the test itself is blocked in the play call.
// The OK command is posted rather than sent, so that the box handles it after the hook has
// returned.
LRESULT BoxCloser(int code, WPARAM wp, LPARAM lp) {
    if (code == MSGF_DIALOGBOX)
        if (HWND box = FindWindowA(nullptr, "MCI Error"); box && box != g_lastBox) {
            ++g_boxes;
            g_lastBox = box;
            PostMessageA(box, WM_COMMAND, IDOK, 0);
        }
    return CallNextHookEx(nullptr, code, wp, lp);
}

// Gives each test a visible host window, a short tone and a nine-frame clip. Items passed through
// keep() are destroyed in TearDown, so a test that stops early at a failed ASSERT doesn't leak
// them.
class MediaPlayTest : public mediatest::MediaTest {
protected:
    void SetUp() override {
        MediaTest::SetUp();
        MediaRegisterClasses();
        WNDCLASSA wc{};
        wc.lpfnWndProc = HostProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "MediaPlayTestHost";
        RegisterClassA(&wc);
        // A popup without a border at 0,0: its client coordinates equal screen coordinates, so the
        // rectangles the tests pass can be compared directly with GetWindowRect.
        m_host = CreateWindowExA(0, "MediaPlayTestHost", "host", WS_POPUP | WS_VISIBLE, 0, 0, 640,
                                 480, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(m_host, nullptr);
        m_tone = (m_dir.path() / "tone.wav").string();
        m_clip = (m_dir.path() / "clip.avi").string();
        ASSERT_EQ(mediatest::makeTone(m_tone, 300), "");
        ASSERT_EQ(mediatest::makeClip(m_clip, 9), "");
    }
    void TearDown() override {
        // Stops playback while the items and the host still exist, because the current sound or
        // movie is a pointer to one of these items.
        MediaStopAll(1);
        for (MediaItem* item : m_items)
            MediaItemDestroy(item);
        DestroyWindow(m_host);
        // Comes after the items are gone: destroying a sound or movie still calls into the plug-in
        // to release its object.
        MediaUnloadLibraries();
        MediaTest::TearDown();
    }
    // Takes over ownership for TearDown and hands the item back, so that it can wrap a creating
    // call. A null item is passed through but not recorded.
    MediaItem* keep(MediaItem* item) {
        if (item)
            m_items.push_back(item);
        return item;
    }
    // Points the media code at the fake kit and returns the kit's state block, or null when the
    // library lacks the entry. Loading the same library twice in one process gives one instance,
    // so this block is the one the media code's calls change.
    FakeKitState* useFakeKit() {
        mediatest::kitPath() = MEDIA_FAKE_KIT;
        HMODULE kit = LoadLibraryA(MEDIA_FAKE_KIT);
        auto state = reinterpret_cast<FakeKitState* (*)()>(
            reinterpret_cast<void*>(GetProcAddress(kit, "fakeKitState")));
        FakeKitState* s = state ? state() : nullptr;
        if (s) {
            // Loading and playing succeed unless a test changes these answers; the picture is 160
            // by 120, which the expected sizes below are worked out from.
            s->loadAnswer = s->playAnswer = 1;
            s->naturalWidth = 160;
            s->naturalHeight = 120;
        }
        return s;
    }
    MediaItem* animation() {
        std::string path = write("a.aim", "animation");
        return keep(MediaNewVisualItem(path.c_str(), MEDIA_TYPE_ANIMATION));
    }

    HWND m_host = nullptr;
    std::string m_tone, m_clip;
    std::vector<MediaItem*> m_items;
};

TEST_F(MediaPlayTest, ASoundPlaysAndEndsByItself) {
    MediaItem* sound = keep(MediaNewSoundItem(m_tone.c_str()));
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(MediaStopAll(1), 0) << "nothing plays: nothing happens";
    ASSERT_EQ(MediaItemPlay(m_host, m_host, sound, 1, nullptr, 3), 1);
    EXPECT_TRUE(MediaIsSoundActive());
    EXPECT_FALSE(MediaIsMovieActive());
    EXPECT_TRUE(MediaItemIsOpen(sound));
    ASSERT_TRUE(pumpUntil([] { return !MediaIsSoundActive(); }));
    // The end notification closes the item as well as clearing the current sound, so the play
    // below has to open the file anew.
    EXPECT_FALSE(MediaItemIsOpen(sound));
    // It plays again from a fresh open.
    ASSERT_EQ(MediaItemPlay(m_host, m_host, sound, 1, nullptr, 3), 1);
    ASSERT_TRUE(pumpUntil([] { return !MediaIsSoundActive(); }));
}

TEST_F(MediaPlayTest, ALoopingSoundPlaysUntilStoppedAndALateEndChangesNothing) {
    MediaItem* sound = keep(MediaNewSoundItem(m_tone.c_str()));
    // The loop property wins over the count of 1 passed to the play call: the item then asks the
    // plug-in for 0 repetitions, which plays until stopped.
    MediaItemSetProp(sound, MEDIA_PROP_LOOP, 1);
    ASSERT_EQ(MediaItemPlay(m_host, m_host, sound, 1, nullptr, 3), 1);
    pumpFor(1000);
    EXPECT_TRUE(MediaIsSoundActive()) << "three lengths later it still plays";
    MediaStopAll(1);
    EXPECT_FALSE(MediaIsSoundActive());
    EXPECT_FALSE(MediaItemIsOpen(sound));
    // An end notice can still be in the queue when a sound is stopped. It now finds no current
    // item, so the answer is 0 and nothing is started or closed.
    EXPECT_EQ(SendMessageA(m_host, MEDIA_WM_NOTIFY, VMP_NOTIFY_ENDED, 0), 0);
    EXPECT_FALSE(MediaIsSoundActive());
    EXPECT_EQ(MediaOnPlayerNotify(MEDIA_WM_EVENT, 3, 0), 0);
}

TEST_F(MediaPlayTest, AMovieShowsInItsRectangleAndItsWindowGoesAtTheEnd) {
    MediaItem* movie = keep(MediaNewVisualItem(m_clip.c_str(), MEDIA_TYPE_MOVIE));
    RECT size{};
    // Measuring opens the closed movie for a moment and closes it again; the size stays known
    // afterwards, as the property below shows.
    EXPECT_EQ(MediaItemGetSize(movie, &size), 1);
    EXPECT_EQ(size.right, 320);
    EXPECT_EQ(size.bottom, 240);
    EXPECT_EQ(MediaItemGetProp(movie, MEDIA_PROP_SIZE_KNOWN), 1);
    RECT at{40, 30, 360, 270}; // screen coordinates; the host sits at 0,0
    // With a null window the call makes a media window of its own, while the picture is parented
    // to the host.
    ASSERT_EQ(MediaItemPlay(m_host, nullptr, movie, 1, &at, 3), 1);
    EXPECT_TRUE(MediaIsMovieActive());
    HWND media = MediaWindow();
    ASSERT_TRUE(media && IsWindow(media));
    // The picture is a child of the host at exactly the rectangle.
    HWND video = GetWindow(m_host, GW_CHILD);
    ASSERT_NE(video, nullptr);
    EXPECT_TRUE(IsWindowVisible(video));
    RECT r;
    GetWindowRect(video, &r);
    EXPECT_EQ(r.left, 40);
    EXPECT_EQ(r.top, 30);
    EXPECT_EQ(r.right - r.left, 320);
    EXPECT_EQ(r.bottom - r.top, 240);
    // The clip ends by itself. The end must take both the media window and the picture's window,
    // and MediaWindow() must no longer return the old handle.
    ASSERT_TRUE(pumpUntil([] { return !MediaIsMovieActive(); }));
    EXPECT_FALSE(IsWindow(media));
    EXPECT_EQ(MediaWindow(), nullptr);
    EXPECT_FALSE(IsWindow(video));
}

TEST_F(MediaPlayTest, EscapeInTheMediaWindowStopsAndClosesEverything) {
    MediaItem* movie = keep(MediaNewVisualItem(m_clip.c_str(), MEDIA_TYPE_MOVIE));
    // Looping keeps the short clip from ending on its own, so that the Escape key is what ends it.
    MediaItemSetProp(movie, MEDIA_PROP_LOOP, 1);
    ASSERT_EQ(MediaItemPlay(m_host, nullptr, movie, 1, nullptr, 3), 1);
    HWND media = MediaWindow();
    ASSERT_TRUE(IsWindow(media));
    SendMessageA(media, WM_KEYDOWN, 'A', 0);
    EXPECT_TRUE(MediaIsMovieActive()) << "other keys are swallowed";
    SendMessageA(media, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_FALSE(MediaIsMovieActive());
    EXPECT_FALSE(MediaItemIsOpen(movie));
    EXPECT_FALSE(IsWindow(media));
}

TEST_F(MediaPlayTest, AFileThePlayerCannotOpenDoesNotPlay) {
    std::string bad = write("noise.wav", "this is not a sound");
    MediaItem* sound = keep(MediaNewSoundItem(bad.c_str()));
    g_boxes = 0;
    g_lastBox = nullptr;
    // The failing open shows a modal box, which would block the test for good. The hook has to be
    // in place before the play call and is removed right after it.
    HHOOK hook = SetWindowsHookExA(WH_MSGFILTER, BoxCloser, nullptr, 0);
    // A message filter hook runs only when the box's loop gets a message, so a 10 ms timer keeps
    // messages coming until the box is found.
    UINT_PTR tick = SetTimer(nullptr, 0, 10, nullptr);
    EXPECT_EQ(MediaItemPlay(m_host, m_host, sound, 1, nullptr, 3), 0);
    KillTimer(nullptr, tick);
    UnhookWindowsHookEx(hook);
    EXPECT_EQ(g_boxes, 1);
    EXPECT_FALSE(MediaIsSoundActive());
    EXPECT_FALSE(MediaItemIsOpen(sound));
    // A missing file is refused before the player is asked.
    MediaItem* gone = keep(MediaNewSoundItem((m_dir.path() / "gone.wav").c_str()));
    EXPECT_EQ(MediaItemPlay(m_host, m_host, gone, 1, nullptr, 3), 0);
}

TEST_F(MediaPlayTest, WithoutASoundOutputSoundsAreReadButNeverPlay) {
    // Must be set before the first item is read, since reading a sound is what asks whether the
    // machine can play it.
    setenv("PGT_AUDIO_SINK", "no-such-sink-element", 1);
    std::string bytes = streamtest::shortRec(MEDIA_REC_ITEM, mediatest::item707(1, m_tone));
    // The same record twice in one stream, so the second read gets identical bytes and any
    // difference could come only from the changed sink.
    IOStream* in = reader(bytes + bytes);
    MediaItem* sound = nullptr;
    ASSERT_EQ(MediaItemRead(in, &sound), 0);
    keep(sound);
    EXPECT_EQ(MediaItemGetProp(sound, MEDIA_PROP_AVAILABLE), 0);
    EXPECT_EQ(MediaItemPlay(m_host, m_host, sound, 1, nullptr, 3), 0);
    EXPECT_FALSE(MediaIsSoundActive());
    EXPECT_STREQ(MediaItemPlayPath(sound), m_tone.c_str()) << "kept for the next save";
    // The machine is asked once.
    setenv("PGT_AUDIO_SINK", "fakesink", 1);
    MediaItem* second = nullptr;
    ASSERT_EQ(MediaItemRead(in, &second), 0);
    keep(second);
    // Still 0 although the sink now exists: the first answer is remembered and used for later
    // items.
    EXPECT_EQ(MediaItemGetProp(second, MEDIA_PROP_AVAILABLE), 0);
    IOClose(in, FALSE);
}

TEST_F(MediaPlayTest, AnimationsAskTheKitForTheSizeTheyAreShownAt) {
    FakeKitState* kit = useFakeKit();
    ASSERT_NE(kit, nullptr);
    MediaItem* item = animation();
    ASSERT_NE(item, nullptr);
    auto* anim = static_cast<MediaAnimItem*>(item);
    struct Case {
        SIZE display;
        int32_t width, height;
        bool cleared;
    } cases[] = {
        {{160, 120}, 0, 0, false},      // the frame's own size: natural
        {{1280, 120}, 640, 120, false}, // eight times as wide: four at most
        {{163, 123}, 0, 0, true},       // within 6 pixels: natural, and forgotten
        {{320, 240}, 320, 240, false},  {{0, 240}, 0, 0, false},
    };
    // A request of 0 by 0 leaves the picture at its natural size. The last case has a height but
    // no width, so it also asks for 0 by 0, and its 240 is kept in the item.
    for (const Case& c : cases) {
        // Each round opens again, because the kit receives its settings during the open. The frame
        // and natural size are set afresh so that one case cannot affect the next.
        anim->Close();
        anim->frame = RECT{0, 0, 160, 120};
        anim->natural = SIZE{160, 120};
        anim->displaySize = c.display;
        ASSERT_TRUE(anim->Open(nullptr, nullptr));
        EXPECT_EQ(field32(kit->lastSet, MPD_REQUEST_W), c.width) << c.display.cx;
        EXPECT_EQ(field32(kit->lastSet, MPD_REQUEST_H), c.height) << c.display.cx;
        SIZE after = c.cleared ? SIZE{0, 0} : c.display;
        EXPECT_EQ(anim->displaySize.cx, after.cx) << c.display.cx;
        EXPECT_EQ(anim->displaySize.cy, after.cy) << c.display.cx;
        EXPECT_EQ(field16(kit->lastSet, MPD_EVENT_MESSAGE), MOVIE_EVENT_MESSAGE);
        EXPECT_EQ(field32(kit->lastSet, MPD_OPENED_1), 1);
    }
}

TEST_F(MediaPlayTest, AnAnimationInPlaceGetsItsRectangleRepeatsAndSpeed) {
    FakeKitState* kit = useFakeKit();
    ASSERT_NE(kit, nullptr);
    MediaItem* item = animation();
    // Count, speed code, then the repeat and speed values the kit must get. One play gives repeat
    // 0 and three give -2, while -1 and 0 both give 1. Speed codes 0 and 2 both give 20, code 1
    // gives 10 and code 3 gives 30.
    struct Case {
        int count, speedCode;
        int32_t repeat;
        uint16_t speed;
    } cases[] = {{1, 0, 0, 20}, {-1, 2, 1, 20}, {3, 1, -2, 10}, {0, 3, 1, 30}};
    RECT at{10, 20, 330, 260};
    for (const Case& c : cases) {
        MediaItemSetProp(item, MEDIA_PROP_SPEED, c.speedCode);
        ASSERT_EQ(MediaItemPlay(m_host, m_host, item, c.count, &at, 3), 1);
        EXPECT_EQ(field32(kit->lastSet, MPD_REPEAT), c.repeat) << c.count;
        EXPECT_EQ(field16(kit->lastSet, MPD_SPEED), c.speed) << c.speedCode;
        // The rectangle's left edge is at 10, so the frame is placed from -10 to 150: moved by
        // that edge but still 160 wide, not stretched to the rectangle's 320.
        EXPECT_EQ(field32(kit->lastSet, MPD_PLACEMENT), -10);
        EXPECT_EQ(field32(kit->lastSet, MPD_PLACEMENT + 8), 160 - 10);
        EXPECT_TRUE(MediaIsMovieActive());
        HWND media = MediaWindow();
        ASSERT_TRUE(IsWindow(media));
        RECT r;
        GetWindowRect(media, &r);
        EXPECT_EQ(r.left, 10);
        EXPECT_EQ(r.top, 20);
        EXPECT_EQ(r.right, 330);
        EXPECT_EQ(r.bottom, 260);
        // Mode 3 plays in place, without the framed window that mode 1 opens in the next test.
        EXPECT_EQ(MediaPreviewWindow(), nullptr);
        // The kit's end event ends the movie and takes its window.
        int killed = kit->killed;
        EXPECT_EQ(MediaOnPlayerNotify(MEDIA_WM_EVENT, 7, 0), 1);
        EXPECT_FALSE(MediaIsMovieActive());
        // The kit's counter runs on through the rounds, so it is compared with the value read just
        // before the event.
        EXPECT_EQ(kit->killed, killed + 1);
        EXPECT_FALSE(IsWindow(media));
    }
}

TEST_F(MediaPlayTest, AFramedAnimationPlaysInACentredBlackFrame) {
    ASSERT_NE(useFakeKit(), nullptr);
    MediaItem* item = animation();
    RECT at{0, 0, 50, 50};
    ASSERT_EQ(MediaItemPlay(m_host, m_host, item, 1, &at, 1), 1);
    HWND preview = MediaPreviewWindow();
    ASSERT_TRUE(preview && IsWindow(preview));
    RECT p;
    GetWindowRect(preview, &p);
    // The 160 by 120 picture plus 3 pixels on each side; the 50 by 50 rectangle passed in has no
    // effect on the size.
    EXPECT_EQ(p.right - p.left, 166);
    EXPECT_EQ(p.bottom - p.top, 126);
    int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
    // The offset is half the picture, not half the framed window. On a 640 by 480 screen the
    // window starts at 320 - 80 = 240 and 240 - 60 = 180.
    EXPECT_EQ(p.left, (cx >> 1) - 80);
    EXPECT_EQ(p.top, (cy >> 1) - 60);
    HDC dc = GetDC(preview);
    // The frame from the outside in: a black edge, a white line one pixel in, then black up to the
    // picture.
    EXPECT_EQ(GetPixel(dc, 1, 1), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(dc, 40, 40), RGB(0, 0, 0));
    ReleaseDC(preview, dc);
    RECT m;
    GetWindowRect(MediaWindow(), &m);
    EXPECT_EQ(m.left, p.left + 3);
    EXPECT_EQ(m.bottom, p.bottom - 3);
    MediaStopAll(1);
    EXPECT_FALSE(IsWindow(preview));
}

// The framed animation's window opens on the monitor the program is on.
TEST_F(MediaPlayTest, AFramedAnimationOpensOnTheMonitorOfTheMainWindow) {
    ASSERT_NE(useFakeKit(), nullptr);
    const RECT second{640, 100, 1440, 700};
    platform::user::headless::UseHeadlessMonitors({{RECT{0, 0, 640, 480}, 60}, {second, 75}});
    // Puts the host wholly on the second monitor, which is what selects that monitor for the
    // framed window.
    MoveWindow(m_host, 700, 200, 300, 200, FALSE);
    AppSetMainWindow(m_host);
    RECT at{0, 0, 50, 50};
    ASSERT_EQ(MediaItemPlay(m_host, m_host, animation(), 1, &at, 1), 1);
    RECT p{};
    GetWindowRect(MediaPreviewWindow(), &p);
    // The second monitor's centre is (640 + 1440) / 2 = 1040 across and (100 + 700) / 2 = 400
    // down, less half the picture.
    EXPECT_EQ(p.left, 1040 - 80);
    EXPECT_EQ(p.top, 400 - 60);
    MediaStopAll(1);
    // The main window and the monitor layout outlive the test, so both are put back before
    // TearDown destroys the host.
    AppSetMainWindow(nullptr);
    platform::user::headless::UseHeadlessScreen(640, 480);
}

TEST_F(MediaPlayTest, WithTheShippedKitAnAnimationStaysButCannotPlay) {
    std::string path = write("b.aim", "animation");
    MediaItem* item = keep(MediaNewVisualItem(path.c_str(), MEDIA_TYPE_ANIMATION));
    ASSERT_NE(item, nullptr);
    RECT at{0, 0, 100, 100};
    // useFakeKit() isn't called here. Creating the item works without a kit that can play; the
    // play call is where the failure shows.
    EXPECT_EQ(MediaItemPlay(m_host, m_host, item, 1, &at, 3), 0);
    EXPECT_FALSE(MediaIsMovieActive());
}

TEST_F(MediaPlayTest, TheFileDialogsCodesPlayStopAndPassNotifications) {
    MediaItem* sound = keep(MediaNewSoundItem(m_tone.c_str()));
    int result = -1;
    // Code 2 plays: the item comes back as the return value, and the play's own answer goes into
    // result.
    LONG_PTR object = MediaFileDialogProc(2, reinterpret_cast<LONG_PTR>(m_host),
                                          reinterpret_cast<LONG_PTR>(sound), 0, 3,
                                          reinterpret_cast<LONG_PTR>(m_host), &result);
    EXPECT_EQ(object, reinterpret_cast<LONG_PTR>(sound));
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(MediaIsSoundActive());
    MediaFileDialogProc(3, 1, 0, 0, 0, 0, &result);
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(MediaIsSoundActive());
    // 8 hands a player notification over; nothing plays, so nothing is done.
    MediaFileDialogProc(8, 0, MEDIA_WM_EVENT, 7, 0, 0, &result);
    EXPECT_EQ(result, 1);
    MediaFileDialogProc(14, 0, MEDIA_WM_EVENT, 2, 0, 0, &result);
    EXPECT_EQ(result, 0);
    // 1 draws nothing for an item without a file.
    MediaItem* empty = keep(MediaNewVisualItem(nullptr, MEDIA_TYPE_MOVIE));
    HDC dc = GetDC(m_host);
    RECT r{0, 0, 10, 10};
    // The device context is passed by address, unlike the windows and items, which are passed as
    // plain values.
    MediaFileDialogProc(1, reinterpret_cast<LONG_PTR>(empty), reinterpret_cast<LONG_PTR>(&dc),
                        reinterpret_cast<LONG_PTR>(&r), 0, 0, &result);
    ReleaseDC(m_host, dc);
    EXPECT_EQ(result, 1);
}

TEST_F(MediaPlayTest, APreviewShowsTheMoviesPictureWithoutPlaying) {
    MediaItem* movie = keep(MediaNewVisualItem(m_clip.c_str(), MEDIA_TYPE_MOVIE));
    RECT at{100, 50, 260, 170};
    int result = 0;
    // Code 12 opens the movie and shows its picture in the rectangle without a play command, so it
    // never becomes the current movie.
    LONG_PTR object = MediaFileDialogProc(
        12, reinterpret_cast<LONG_PTR>(m_host), reinterpret_cast<LONG_PTR>(movie),
        reinterpret_cast<LONG_PTR>(&at), 1, reinterpret_cast<LONG_PTR>(m_host), &result);
    EXPECT_EQ(object, reinterpret_cast<LONG_PTR>(movie));
    EXPECT_EQ(result, 1);
    HWND video = GetWindow(m_host, GW_CHILD);
    ASSERT_NE(video, nullptr);
    EXPECT_TRUE(IsWindowVisible(video));
    RECT r;
    GetWindowRect(video, &r);
    EXPECT_EQ(r.left, 100);
    EXPECT_EQ(r.right, 260);
    EXPECT_FALSE(MediaIsMovieActive());
}

} // namespace
