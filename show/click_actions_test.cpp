// Click actions on fixture decks: each action as a row of a table, the
// program action asked first and started without a shell, and objects
// found under the click on the page and its master.
#include "show/click_actions.h"

#include "show/show_settings.h"
#include "media/media_item.h"
#include "media/media_playback.h"
#include "media/media_test_fixture.h"
#include "libs/mediaplug/media_files_test_support.h"

#include "objects/core/object_lists.h"
#include "presentation/pages.h"
#include "presentation/presentation_test_support.h"
#include "shell/error_queue.h"
#include "shell/preferences.h"
#include "shell/registry_paths.h"

#include "platform/testkit/temp_registry.h"

#include <sys/wait.h>

#include <filesystem>
#include <string>

using prstest::le16;
using prstest::le32;

namespace {

std::string Settings(int16_t action, uint16_t effect = 0) {
    std::string d;
    le16(d, uint16_t(action));
    le16(d, 0);
    le16(d, effect);
    for (int i = 0; i < 5; ++i)
        le16(d, 0);
    le32(d, 0);
    for (int i = 0; i < 3; ++i)
        le16(d, 0);
    return d;
}

int g_asked = 0;
int g_answer = IDNO;
std::string g_question;
int Answer(HWND, const char* text) {
    ++g_asked;
    g_question = text;
    return g_answer;
}

class ClickActions : public prstest::PresentationTest {
protected:
    void SetUp() override {
        prstest::PresentationTest::SetUp();
        ShowSettingsRegister();
        g_asked = 0;
        g_answer = IDNO;
        ShowSetConfirmProc(Answer);
    }
    void TearDown() override {
        ShowSetConfirmProc(nullptr);
        if (show)
            ShowFree(show);
        prstest::PresentationTest::TearDown();
    }
    // Five pages "One" .. "Five", page 4 hidden; page 3 holds one object
    // carrying the given settings and texts.
    void deck(int16_t action, const std::string& target = "", const std::string& command = "",
              uint16_t effect = 0) {
        prstest::PresentationBuilder b;
        b.summary();
        const char* names[] = {"One", "Two", "Three", "Four", "Five"};
        for (int i = 0; i < 5; ++i) {
            b.rec(PRS_REC_PAGE, prstest::PageHeader().bytes()).rec(PRS_REC_PAGE_NAME, names[i]);
            if (i == 2) {
                b.object(30);
                b.rec(SS_REC_SETTINGS, Settings(action, effect));
                if (!target.empty())
                    b.rec(SS_REC_TARGET, target + std::string(1, '\0'));
                if (!command.empty())
                    b.rec(SS_REC_COMMAND, command + std::string(1, '\0'));
                b.rec(SS_REC_END);
            }
            b.rec(PRS_REC_PAGE_END);
        }
        b.end();
        int rc = -1;
        doc = load(b, &rc);
        ASSERT_EQ(rc, 0);
        PrsPageSetAttr(PrsPageNthPage(doc->lists[0], 4), PRS_ATTR_HIDDEN, 1);
        show = ShowCreate(doc, nullptr, nullptr, 0, nullptr);
        ASSERT_NE(show, nullptr);
        show->firstPage = 1;
        show->lastPage = 5;
        show->currentPage = 3;
        show->lastViewedPage = 2;
        show->pointerVisible = 1;
        for (GRObject* o = GRBackObject(PrsPageNthPage(doc->lists[0], 3)->objects); o; o = o->prev)
            if (o->classId == prstest::kTestClass)
                object = o;
        ASSERT_NE(ShowSettingsOf(object), nullptr);
    }
    PrsDoc* doc = nullptr;
    ShowObj* show = nullptr;
    GRObject* object = nullptr;
};

TEST_F(ClickActions, EachActionPlacesItsPageOrActsWithoutAStep) {
    // placed: the page the caller's forward step lands on (current + 1).
    const struct {
        int16_t action;
        std::string target;
        int result;
        int placed; // 0: no page placed (current stays 3)
        uint32_t flagsAfter;
    } rows[] = {
        {SHOW_CLICK_NEXT, "", 0, 5, 0},       // page 4 is hidden
        {SHOW_CLICK_PREV, "", 0, 2, 0},
        {SHOW_CLICK_FIRST, "", 0, 1, 0},
        {SHOW_CLICK_LAST, "", 0, 5, 0},
        {SHOW_CLICK_LAST_VIEWED, "", 0, 2, 0},
        {SHOW_CLICK_END, "", 1, 0, SHOW_QUIT},
        {SHOW_CLICK_PAUSE, "", 1, 0, SHOW_PAUSED},
        {SHOW_CLICK_NAMED, "Two", 0, 2, 0},
        {SHOW_CLICK_NAMED, "Tw", 1, 0, 0},     // a page name's beginning is no match
        {SHOW_CLICK_NAMED, "two", 1, 0, 0},    // nor another letter case
        {SHOW_CLICK_NAMED, "Eight", 1, 0, 0},
        {SHOW_CLICK_PLAY_SELF, "", 1, 0, 0},   // media: no page
        {SHOW_CLICK_SOUND, "", 1, 0, 0},
        {SHOW_CLICK_MOVIE, "", 1, 0, 0},
        {40, "", 1, 0, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << "action " << r.action << " " << r.target);
        deck(r.action, r.target);
        EXPECT_EQ(ShowDoClickAction(show, nullptr, nullptr, object), r.result);
        if (r.placed) {
            EXPECT_EQ(ShowNextVisiblePage(show, show->currentPage), r.placed);
            EXPECT_EQ(show->lastViewedPage, 3);
            EXPECT_NE(show->flags & SHOW_PLACED, 0u);
        } else {
            EXPECT_EQ(show->currentPage, 3);
        }
        EXPECT_EQ(show->flags & (SHOW_QUIT | SHOW_PAUSED), r.flagsAfter);
        // Ending the show posts WM_QUIT; it must not reach later tests.
        bool quitPosted = false;
        for (MSG m; PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE);)
            quitPosted |= m.message == WM_QUIT;
        EXPECT_EQ(quitPosted, r.action == SHOW_CLICK_END);
        ShowFree(show);
        show = nullptr;
    }
}

// Action 11 plays the object's click sound; a click while it plays only
// stops it (through the show window's cancel).
TEST_F(ClickActions, TheClickSoundPlaysThroughTheMediaPlugIn) {
    setenv("PGT_AUDIO_SINK", "fakesink sync=true", 1);
    AppSetLibraryLoader(&mediatest::rootLoader);
    MediaRegisterClasses();
    testkit::TempDir dir;
    std::string tone = (dir.path() / "click.wav").string();
    ASSERT_EQ(mediatest::makeTone(tone, 2000), "");
    deck(SHOW_CLICK_SOUND);
    ShowObjSettings* s = ShowSettingsOf(object);
    s->clickMedia = MediaNewSoundItem(tone.c_str());
    ASSERT_NE(s->clickMedia, nullptr);
    EXPECT_EQ(ShowDoClickAction(show, nullptr, nullptr, object), 1);
    EXPECT_TRUE(MediaIsSoundActive());
    EXPECT_EQ(show->currentPage, 3) << "no page";
    MediaStopAll(1);
    EXPECT_FALSE(MediaIsSoundActive());
    ShowFree(show);
    show = nullptr;
    MediaUnloadLibraries();
    AppSetLibraryLoader(nullptr);
}

TEST_F(ClickActions, WhatIsNotAClickTarget) {
    // No action, a pause build, or no object: a plain click steps (0),
    // except in a tutor show (1).
    for (uint16_t effect : {uint16_t(0), uint16_t(34)}) {
        deck(effect ? SHOW_CLICK_FIRST : SHOW_CLICK_NONE, "", "", effect);
        EXPECT_EQ(ShowDoClickAction(show, nullptr, nullptr, object), 0);
        EXPECT_EQ(show->currentPage, 3);
        show->flags |= SHOW_TUTOR;
        EXPECT_EQ(ShowDoClickAction(show, nullptr, nullptr, object), 1);
        ShowFree(show);
        show = nullptr;
    }
    // A build step waiting for its trigger takes the click.
    deck(SHOW_CLICK_FIRST);
    show->stepHold = 2;
    EXPECT_EQ(ShowDoClickAction(show, nullptr, nullptr, object), 1);
    EXPECT_EQ(show->stepHold, 0);
    EXPECT_EQ(show->currentPage, 3);
    // With the pointer hidden any target simply goes on to the next page.
    show->pointerVisible = 0;
    EXPECT_EQ(ShowDoClickAction(show, nullptr, nullptr, object), 0);
    EXPECT_EQ(ShowNextVisiblePage(show, show->currentPage), 5);
}

TEST_F(ClickActions, ProgramIsAskedForAndStartedWithoutAShell) {
    std::string marker = path("ran marker");
    std::string literal = path("$(nothing)");
    // A shell would substitute the second word; without one it stays as written.
    std::string command = "touch \"" + marker + "\" " + literal;
    EXPECT_EQ(ShowSplitCommand(command.c_str()), (std::vector<std::string>{"touch", marker, literal}));
    deck(SHOW_CLICK_RUN, "", command);

    g_answer = IDNO;
    EXPECT_EQ(ShowDoClickAction(show, nullptr, nullptr, object), 1);
    EXPECT_EQ(g_asked, 1);
    EXPECT_NE(g_question.find(command), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(marker));

    g_answer = IDYES;
    long pid = ShowRunProgram(show, command.c_str());
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid_t(pid), &status, 0), pid_t(pid));
    EXPECT_TRUE(std::filesystem::exists(marker));
    EXPECT_TRUE(std::filesystem::exists(literal));

    testkit::TempRegistry registry;
    PrefResetRegistryCaches();
    HKEY key = nullptr;
    ASSERT_TRUE(PrefRegCreateKey(HKEY_LOCAL_MACHINE, PREF_PLAYER_KEY, &key));
    RegCloseKey(key);
    ASSERT_TRUE(PrefPlayerKeySetDword(nullptr, SHOW_PREF_RUN_PROGRAMS, 0));
    g_asked = 0;
    EXPECT_EQ(ShowRunProgram(show, command.c_str()), -1);
    EXPECT_EQ(g_asked, 0);
    PrefResetRegistryCaches();
    EXPECT_EQ(ShowRunProgram(show, ""), -1);
}

} // namespace

namespace {

// The owner of a show asked for linked presentations: it opens only the
// paths it knows, and records every path it was asked for by code.
struct LinkOwner {
    std::vector<std::pair<UINT, std::string>> asked;
    std::string opens;
    ShowObj* made = nullptr;
    static uintptr_t Proc(uintptr_t data, UINT code, uintptr_t a, uintptr_t) {
        auto* self = reinterpret_cast<LinkOwner*>(data);
        if (code != SHOW_OWNER_OPEN_PATH_FIRST && code != SHOW_OWNER_OPEN_PATH)
            return 0;
        std::string path = reinterpret_cast<const char*>(a);
        self->asked.emplace_back(code, path);
        return code == SHOW_OPEN_BY_PATH && path == self->opens ? reinterpret_cast<uintptr_t>(self->made)
                                                                 : 0;
    }
    static constexpr UINT SHOW_OPEN_BY_PATH = SHOW_OWNER_OPEN_PATH;
};

} // namespace

TEST_F(ClickActions, OpeningALinkedPresentationHandsTheShowOver) {
    const std::string home = std::filesystem::path(path("deck.prs")).parent_path().string();
    struct Row {
        std::string command;
        std::string opens; // what the owner can open
        int handed;
        std::vector<std::string> asked; // paths asked, each with code 6 then 7
    } rows[] = {
        {"/elsewhere/next.prs", "/elsewhere/next.prs", 1, {"/elsewhere/next.prs"}},
        // Not where the link says: the home folder is tried with its name.
        {"/elsewhere/next.prs", home + "/next.prs", 1, {"/elsewhere/next.prs", home + "/next.prs"}},
        // Nowhere: the owner's error is shown and the show goes on.
        {"/elsewhere/next.prs", "", 0, {"/elsewhere/next.prs", home + "/next.prs"}},
        // Already in the home folder: asked there once.
        {home + "/gone.prs", "", 0, {home + "/gone.prs"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.command + " -> " + r.opens);
        deck(SHOW_CLICK_OPEN, "", r.command);
        LinkOwner owner;
        owner.opens = r.opens;
        owner.made = ShowCreate(doc, nullptr, nullptr, 0, nullptr);
        show->ownerData = reinterpret_cast<uintptr_t>(&owner);
        show->ownerProc = &LinkOwner::Proc;
        EXPECT_EQ(ShowDoClickAction(show, nullptr, nullptr, object), 1); // no page step
        std::vector<std::pair<UINT, std::string>> want;
        for (const std::string& p : r.asked) {
            want.emplace_back(SHOW_OWNER_OPEN_PATH_FIRST, p);
            want.emplace_back(SHOW_OWNER_OPEN_PATH, p);
        }
        EXPECT_EQ(owner.asked, want);
        EXPECT_EQ(show->nextShow, r.handed ? owner.made : nullptr);
        if (r.handed) {
            // Opened by path: the owner frees it; it keeps the home folder.
            EXPECT_NE(owner.made->flags & SHOW_OWNER_FREES, 0u);
            EXPECT_EQ(owner.made->homeDirectory, home);
        }
        ShowFree(owner.made);
        show->nextShow = nullptr;
        ShowFree(show);
        show = nullptr;
    }

    // The presenter of a networked show refuses with 9403.
    deck(SHOW_CLICK_OPEN, "", "/elsewhere/next.prs");
    show->flags |= SHOW_PRESENTER;
    LinkOwner owner;
    show->ownerData = reinterpret_cast<uintptr_t>(&owner);
    show->ownerProc = &LinkOwner::Proc;
    ErrClearQueue();
    int before = prstest::shownBoxes();
    EXPECT_EQ(ShowDoClickAction(show, nullptr, nullptr, object), 1);
    EXPECT_TRUE(owner.asked.empty());
    EXPECT_EQ(prstest::shownBoxes(), before + 1);
}

TEST(MediaPlacement, EachPlacementPutsTheMediaWhereItSays) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "PlacementTest";
    RegisterClassA(&wc);
    HWND w = CreateWindowExA(0, "PlacementTest", "", WS_POPUP, 0, 0, 640, 480, nullptr, nullptr,
                             nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    ShowObj show;
    show.window = w;
    const RECT media{0, 0, 320, 240};
    const struct {
        int placement;
        LONG left, top;
    } rows[] = {{0, -10, 20},  {1, -10, 20},  {2, 0, 0},      {3, 160, 0},     {4, 320, 0},
                {5, 0, 120},   {6, 160, 120}, {7, 320, 120},  {8, 0, 240},     {9, 160, 240},
                {10, 320, 240}, {11, 100, 100}};
    for (const auto& r : rows) {
        RECT object{100, 100, 200, 180}; // centred on it: (100 - 320) / 2 left of it
        RECT got = ShowPlaceMediaRect(&show, &object, media, r.placement);
        EXPECT_EQ(got.left, r.left) << r.placement;
        EXPECT_EQ(got.top, r.top) << r.placement;
        EXPECT_EQ(got.right - got.left, 320) << r.placement;
        EXPECT_EQ(got.bottom - got.top, 240) << r.placement;
    }
    show.window = nullptr;
    DestroyWindow(w);
}
