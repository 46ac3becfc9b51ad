// The presenter's panel on the headless display: its parts sit in one row
// centred at the bottom of the show, sized from the widest status text; the
// lamps and the speaker-text icon follow the session and the page; the
// arrows do nothing while the presenter waits.
#include "show/team/team_session.h"

#include "show/icon_controls.h"
#include "show/show_session.h"

#include "platform/user/headless_display.h"
#include "shell/error_queue.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace headless = platform::user::headless;

namespace {

// Page data behind the opaque pointer of the page source. Pages count from 1, hence the page - 1,
// and at() throws on a bad page instead of reading past the end. Both vectors need one entry per
// page, as the count comes from notes alone.
struct Pages {
    std::vector<int> notes; // per page: has speaker text
    std::vector<int> hidden;
    static Pages* of(void* d) { return static_cast<Pages*>(d); }
    static WORD Count(void* d) { return WORD(of(d)->notes.size()); }
    static intptr_t GetAttr(void* d, WORD page, int attr) {
        return attr == SHOW_PAGE_HIDDEN ? of(d)->hidden.at(page - 1) : 0;
    }
    static void SetAttr(void*, WORD, int, intptr_t) {}
    static int Draw(void*, WORD, HDC, const RECT*) { return 1; }
    static const char* Name(void*, WORD) { return "page"; }
    static void PageRect(void*, RECT* out) { *out = RECT{0, 0, 1000, 750}; }
    static void SetCurrent(void*, WORD) {}
    static int HasNotes(void* d, WORD page) { return of(d)->notes.at(page - 1); }
    // One table serves all Pages objects, since the data pointer tells them apart. It is static so
    // that shows can keep its address.
    static const ShowPageSource* source() {
        static const ShowPageSource s = [] {
            // The first seven members are filled by position, so their order must match the
            // struct. The speaker-text call is set by name.
            ShowPageSource src{&Count, &GetAttr, &SetAttr, &Draw, &Name, &PageRect, &SetCurrent};
            src.hasSpeakerText = &HasNotes;
            return src;
        }();
        return &s;
    }
};

std::vector<UINT> g_keys;
// Takes the place of the show's window and records the keys the panel's arrows send it. The list
// is global because a plain window procedure has no fixture to reach.
LRESULT ShowStandIn(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_KEYDOWN) {
        g_keys.push_back(UINT(wParam));
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

class TeamPanelTest : public ::testing::Test {
protected:
    // Loaded once for the whole suite. A missing library shows up as null and is reported by
    // SetUp.
    static void SetUpTestSuite() {
        const char* root = std::getenv("PGT_ROOT");
        s_resources = LoadLibraryA((std::string(root ? root : ".") + "/VWRESEN.DLL").c_str());
    }
    void SetUp() override {
        ASSERT_NE(s_resources, nullptr) << "VWRESEN.DLL is missing (set PGT_ROOT)";
        headless::UseHeadlessScreen(800, 600);
        ErrSetModules(s_resources, s_resources);
        WNDCLASSA wc{};
        wc.lpfnWndProc = &ShowStandIn;
        wc.lpszClassName = "TeamPanelTestShow";
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        // The result is not checked, because an earlier test may have registered the class
        // already.
        RegisterClassA(&wc);
        g_keys.clear();
        session.role = 0;
        session.statusTexts[0] = "Connected";
        // Must stay the longest of the four texts: the width test measures this one as the widest.
        session.statusTexts[1] = "Waiting for every audience to show the page";
        session.statusTexts[2] = "Ready";
        session.statusTexts[3] = "Caught up";
        session.status = session.statusTexts[0];
    }
    // The panel goes first, while its show window still exists. The session belongs to the
    // fixture, so it is detached before the show is freed. TeamPanelDestroy also runs here for a
    // show whose panel a test has already destroyed.
    void TearDown() override {
        for (ShowObj* s : shows) {
            TeamPanelDestroy(s);
            DestroyWindow(s->window);
            s->window = nullptr;
            ShowAttachSession(s, nullptr, 0);
            ShowFree(s);
        }
        ErrSetModules(nullptr, nullptr);
    }
    // Makes a show attached as presenter but without a panel, so a test can still arrange things
    // before TeamPanelCreate. The show is kept in the list for TearDown to free.
    ShowObj* presenter(Pages& pages, uint32_t flags = 0) {
        ShowObj* s = ShowCreateWithPages(Pages::source(), &pages, nullptr, nullptr, 0, nullptr);
        shows.push_back(s);
        s->window = CreateWindowExA(0, "TeamPanelTestShow", "", WS_POPUP | WS_VISIBLE, 0, 0, 800,
                                    600, nullptr, nullptr, nullptr, nullptr);
        // Set before the panel is created, because the flags decide which parts it gets.
        s->flags |= flags;
        ShowAttachSession(s, &session, SHOW_PRESENTER);
        s->currentPage = 1;
        return s;
    }
    static RECT GroupRect(HWND group) {
        RECT r{};
        GetWindowRect(group, &r);
        // Turns screen coordinates into the panel's own, so that a group's rectangle can be
        // compared with the status box and lamps. The 2 covers the two corner points of a RECT.
        MapWindowPoints(nullptr, GetParent(group), reinterpret_cast<POINT*>(&r), 2);
        return r;
    }
    // Paints what is pending, then reads the pixel in the middle of the rectangle. Colours come
    // back as 0xRRGGBB, not in COLORREF order.
    static uint32_t Pixel(HWND panel, const RECT& r) {
        UpdateWindow(panel);
        return headless::ClientPixel(panel, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }

    static inline HMODULE s_resources = nullptr;
    TeamSession session;
    std::vector<ShowObj*> shows;
};

TEST_F(TeamPanelTest, PartsSitInOneCentredRowAtTheBottomSizedFromTheWidestStatus) {
    Pages pages{{1, 0}, {0, 0}};
    ShowObj* show = presenter(pages);
    ASSERT_EQ(TeamPanelCreate(show, 1), 1);
    TeamPanel* p = TeamPanelOf(show);
    ASSERT_NE(p, nullptr);
    HWND panel = show->presenterPanel;
    EXPECT_EQ(GetDlgCtrlID(panel), TEAM_PANEL_ID);
    RECT pr{};
    GetWindowRect(panel, &pr);
    // The panel spans the full 800 of the show's width and stands on its lower edge at 600.
    EXPECT_EQ(pr.left, 0);
    EXPECT_EQ(pr.right, 800);
    EXPECT_EQ(pr.bottom, 600);
    EXPECT_EQ(pr.bottom - pr.top, p->height);

    // The status box holds the longest of the four texts with room to spare.
    HDC dc = GetDC(nullptr);
    SIZE widest{};
    GetTextExtentPoint32A(dc, session.statusTexts[1].c_str(), int(session.statusTexts[1].size()),
                          &widest);
    ReleaseDC(nullptr, dc);
    EXPECT_GT(p->statusBox.right - p->statusBox.left, widest.cx);

    // Left to right without overlap: status, lamps, labels, arrows, notes, end;
    // the row's middle is the panel's middle.
    for (const RECT& lamp : p->lamps)
        EXPECT_EQ(lamp.right - lamp.left, 18);
    EXPECT_LE(p->lamps[0].bottom, p->lamps[1].top); // one above the other
    RECT arrows = GroupRect(p->arrows), notes = GroupRect(p->speaker), end = GroupRect(p->end);
    // The second lamp is left out because it sits below the first and would break the
    // left-to-right check.
    std::vector<std::pair<LONG, LONG>> row = {{p->statusBox.left, p->statusBox.right},
                                              {p->lamps[0].left, p->lamps[0].right},
                                              {p->labels[0].left, p->labels[0].right},
                                              {arrows.left, arrows.right},
                                              {notes.left, notes.right},
                                              {end.left, end.right}};
    for (size_t i = 1; i < row.size(); i++)
        EXPECT_LE(row[i - 1].second, row[i].first) << "part " << i;
    // A row centred at 400 has left and right edges that add up to 800. One is allowed for
    // rounding when the width is odd.
    EXPECT_LE(std::abs((row.front().first + row.back().second) - 800), 1);
    for (const RECT& r : {arrows, notes, end}) {
        EXPECT_GE(r.top, 0);
        EXPECT_LE(r.bottom, p->height);
    }
    EXPECT_EQ(p->labelText[0], "Sending");
    EXPECT_EQ(p->labelText[1], "Receiving");

    // The buttons: two arrows with their icons, notes with icon and text, end with text.
    EXPECT_EQ(IconGrpGetItemBitmapId(p->arrows, TEAM_PANEL_PREV), TEAM_ICON_PREV);
    EXPECT_EQ(IconGrpGetItemBitmapId(p->arrows, TEAM_PANEL_NEXT), TEAM_ICON_NEXT);
    ASSERT_NE(IconGrpFindItem(p->speaker, TEAM_PANEL_SPEAKER), nullptr);
    EXPECT_EQ(IconGrpFindItem(p->speaker, TEAM_PANEL_SPEAKER)->text, "Notes");
    ASSERT_NE(IconGrpFindItem(p->end, TEAM_PANEL_END), nullptr);
    EXPECT_EQ(IconGrpFindItem(p->end, TEAM_PANEL_END)->text, "End Show");

    // Destroying must clear both the show's window handle and the panel data, as later code tests
    // these for null.
    TeamPanelDestroy(show);
    EXPECT_EQ(show->presenterPanel, nullptr);
    EXPECT_EQ(TeamPanelOf(show), nullptr);
}

TEST_F(TeamPanelTest, AListRunHasNoSpeakerTextButton) {
    Pages pages{{1}, {0}};
    // In a list run the speaker group is never made, so its handle is null and End follows the
    // arrows directly.
    ShowObj* show = presenter(pages, SHOW_LIST_RUN);
    TeamPanelCreate(show, 1);
    TeamPanel* p = TeamPanelOf(show);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->speaker, nullptr);
    EXPECT_NE(p->end, nullptr);
    // The group that is there is the last in the row, still inside the panel.
    EXPECT_LE(GroupRect(p->arrows).right, GroupRect(p->end).left);
}

TEST_F(TeamPanelTest, LampsIconAndArrowsFollowTheSessionAndThePage) {
    // Page 3 is hidden: a step from page 2 lands on page 4.
    Pages pages{{1, 0, 1, 1}, {0, 0, 1, 0}};
    ShowObj* show = presenter(pages);
    TeamPanelCreate(show, 1);
    TeamPanel* p = TeamPanelOf(show);
    ASSERT_NE(p, nullptr);
    HWND panel = show->presenterPanel;
    SetFocus(show->window);
    // The page is the one being left and the direction the step about to be taken, so the icon
    // belongs to the page the step lands on.
    struct Case {
        const char* what;
        WORD page;
        int direction;
        int waiting;
        uint32_t upper, lower;
        WORD icon;
        std::vector<UINT> keys; // what prev and next send
    };
    const uint32_t red = 0xFF0000, green = 0x00FF00, grey = 0x808080;
    // From page 2 a step of 1 skips hidden page 3 and lands on 4, which has notes. From page 4 a
    // step of -1 skips it too and lands on 2, which has none. Direction 0 looks at the current
    // page itself. Waiting turns the upper lamp red and the lower grey, and leaves the arrows
    // without keys.
    const Case cases[] = {
        {"created on a page with notes", 1, 0, 0, grey, green, TEAM_ICON_NOTES,
         {VK_PRIOR, VK_NEXT}},
        {"stepping on to a page without", 1, 1, 0, grey, green, TEAM_ICON_NO_NOTES,
         {VK_PRIOR, VK_NEXT}},
        {"stepping past a hidden page", 2, 1, 1, red, grey, TEAM_ICON_NOTES, {}},
        {"stepping back", 2, -1, 1, red, grey, TEAM_ICON_NOTES, {}},
        {"back from after the hidden page", 4, -1, 0, grey, green, TEAM_ICON_NO_NOTES,
         {VK_PRIOR, VK_NEXT}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        show->currentPage = c.page;
        // Set before the call below, which must pick up the new state. The test invalidates
        // nothing itself, so the lamps change colour here only if that call gets them repainted.
        session.waiting = c.waiting;
        TeamPanelSpeakerState(show, c.direction);
        EXPECT_EQ(IconGrpGetItemBitmapId(p->speaker, TEAM_PANEL_SPEAKER), c.icon);
        EXPECT_EQ(Pixel(panel, p->lamps[0]), c.upper);
        EXPECT_EQ(Pixel(panel, p->lamps[1]), c.lower);
        g_keys.clear();
        // Sent, not posted, so the keys have to be in the list when the calls return.
        SendMessageA(panel, WMU_COMMAND, TEAM_PANEL_PREV, 0);
        SendMessageA(panel, WMU_COMMAND, TEAM_PANEL_NEXT, 0);
        EXPECT_EQ(g_keys, c.keys);
    }
    // The status box shows the session's text.
    session.waiting = 0;
    InvalidateRect(panel, nullptr, TRUE);
    // The middle of this small rectangle is two pixels in from the box's corner, so the colour
    // read is the box's grey background, clear of the text.
    EXPECT_EQ(Pixel(panel, RECT{p->statusBox.left + 1, p->statusBox.top + 1,
                                p->statusBox.left + 3, p->statusBox.top + 3}),
              0xC0C0C0u);
}

} // namespace
