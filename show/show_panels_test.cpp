// The icon controls, the control panel and the rehearse panel on the
// headless display: faces are drawn as they should be, presses notify once
// and only when released on their item, the control panel's items drive the
// show, the rehearse clock counts page and total time (pauses left out) and
// stores the times, pen strokes last until the next page, and page-number
// fields see the page being drawn.
#include "show/show_panels.h"

#include "exchange/print_job.h"
#include "platform/testkit/png_snapshot.h"
#include "platform/user/headless_display.h"
#include "presentation/page_preview.h"
#include "shell/error_queue.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace headless = platform::user::headless;

namespace {

// ---- Pages -------------------------------------------------------------------------

struct Page {
    // Handed straight to CreateSolidBrush by Pages::Draw, so the page becomes one flat colour and
    // a single pixel tells which page is on the screen.
    COLORREF colour;
    // Whole seconds, with -1 for a page without a stored time. The rehearsal tests read this field
    // to see what the clock stored.
    int32_t time = -1;
    intptr_t hidden = 0;
    int notes = 0;
};

// A page source held in memory. The static callbacks get the Pages object back through their void*
// argument, so it must stay in place until the show is freed. Page numbers count from 1 and the
// vector from 0, hence page - 1. The at() calls throw for a page out of range instead of reading
// past the end.
struct Pages {
    std::vector<Page> pages;
    std::vector<std::pair<WORD, int>> drawnAs; // page drawn, printing page number then

    static Pages* of(void* d) { return static_cast<Pages*>(d); }
    static WORD Count(void* d) { return WORD(of(d)->pages.size()); }
    static intptr_t GetAttr(void* d, WORD page, int attr) {
        if (attr == SHOW_PAGE_TRANSITION)
            return 100;
        if (attr == SHOW_PAGE_HIDDEN)
            return of(d)->pages.at(page - 1).hidden;
        return 0;
    }
    // Changes to attributes are dropped, so the hidden state a test sets in a Page stays as it was
    // for the whole run.
    static void SetAttr(void*, WORD, int, intptr_t) {}
    static int Draw(void* d, WORD page, HDC dc, const RECT* r) {
        // The printing page number is read during the draw, because it only means something while
        // the page is being drawn. Afterwards the pairs can be compared without the show.
        of(d)->drawnAs.emplace_back(page, PrnGetCurrentPage());
        HBRUSH b = CreateSolidBrush(of(d)->pages.at(page - 1).colour);
        FillRect(dc, r, b);
        DeleteObject(b);
        return 1;
    }
    static const char* Name(void*, WORD) { return "page"; }
    // 1000 x 750 has the 4:3 shape of the 640 x 480 test screen, so page and screen have the same
    // proportions.
    static void PageRect(void*, RECT* out) { *out = RECT{0, 0, 1000, 750}; }
    static void SetCurrent(void*, WORD) {}
    static int32_t GetTime(void* d, WORD page) { return of(d)->pages.at(page - 1).time; }
    static void SetTime(void* d, WORD page, int32_t s) { of(d)->pages.at(page - 1).time = s; }
    static int HasNotes(void* d, WORD page) { return of(d)->pages.at(page - 1).notes; }

    static const ShowPageSource* source() {
        // Built once, on first use, and shared by the shows of these tests. That works because the
        // table holds only function pointers, while the pages come in through each show's own data
        // pointer. The first seven callbacks are given by position and must follow the member
        // order of ShowPageSource; the others are set by name.
        static const ShowPageSource s = [] {
            ShowPageSource src{&Count, &GetAttr, &SetAttr, &Draw, &Name, &PageRect, &SetCurrent};
            src.getTime = &GetTime;
            src.setTime = &SetTime;
            src.hasSpeakerText = &HasNotes;
            return src;
        }();
        return &s;
    }
};

Pages MakePages(int n) {
    Pages p;
    // The colours differ from page to page: page 1 is RGB(30, 180, 115), page 2 is RGB(60, 160,
    // 140). From i = 7 on the blue part passes 255 and wraps in RGB; the tests here ask for at
    // most 5 pages.
    for (int i = 1; i <= n; i++)
        p.pages.push_back(Page{RGB(30 * i, 200 - 20 * i, 90 + 25 * i)});
    return p;
}

// ---- Clocks and timers ------------------------------------------------------------------

DWORD g_ms = 100000;
// Time stands still unless a test adds to g_ms, so the expected seconds are exact however long the
// test really takes.
DWORD VirtualNow() {
    return g_ms;
}
// Returning the id reports success, as SetTimer does with a nonzero result, but no timer is
// started. Nothing in a show then happens by timer; it moves only through the steps a test gives
// it.
UINT_PTR NoTimerSet(HWND, UINT_PTR id, UINT) {
    return id;
}
BOOL NoTimerKill(HWND, UINT_PTR) {
    return TRUE;
}

// ---- A window that records what its controls tell it ---------------------------------------

struct Note {
    UINT msg;
    WPARAM id;
    LPARAM what;
    // Lets EXPECT_EQ compare whole vectors of notes, so the order and the number of messages are
    // checked along with their contents.
    bool operator==(const Note&) const = default;
};
std::vector<Note> g_notes;

// Keeps the three kinds of message a control sends its owner and answers them with 0. With that
// answer a group's ICON_BEFORE_CLICK is still followed by the command, as click11 below expects.
// The rest goes to the default procedure.
LRESULT RecorderProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WMU_COMMAND || msg == WM_USER || msg == ICON_BEFORE_CLICK) {
        g_notes.push_back(Note{msg, wParam, lParam});
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// Base of the tests. The resource library is loaded once for the suite; the screen, window
// classes, timers and clock are process-wide, so they are set before each test and put back after
// it. Tests that run a show go through create() and play(), and the codes the show sends its owner
// gather in m_codes.
class PanelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Without PGT_ROOT the library is looked for in the current directory. A failed load is
        // reported by the assertion in SetUp, which stops each test before its body.
        const char* root = std::getenv("PGT_ROOT");
        std::string dir = root ? root : ".";
        s_resources = LoadLibraryA((dir + "/VWRESEN.DLL").c_str());
        // The go-to-page dialog holds a page preview, as at start-up.
        PrsRegisterSampleClass(s_resources);
    }
    void SetUp() override {
        headless::UseHeadlessScreen(640, 480);
        ErrSetModules(s_resources, s_resources);
        ASSERT_NE(s_resources, nullptr) << "VWRESEN.DLL is missing (set PGT_ROOT)";
        ASSERT_TRUE(IconBoxRegisterClasses(nullptr));
        WNDCLASSA wc{};
        wc.lpfnWndProc = &RecorderProc;
        wc.lpszClassName = "PanelTestRecorder";
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        RegisterClassA(&wc);
        g_notes.clear();
        ShowTimerApi timers{&NoTimerSet, &NoTimerKill};
        ShowSetTimerApi(&timers);
        ShowRehearseSetClock(&VirtualNow);
    }
    // Runs even when an assertion in SetUp has failed, so it must cope with a half-finished setup.
    // Null puts the defaults back.
    void TearDown() override {
        headless::SetIdleHandler(nullptr);
        ShowRehearseSetClock(nullptr);
        ShowSetTimerApi(nullptr);
        ErrSetModules(nullptr, nullptr);
        ShowDestroyLeftWindow(0);
    }

    using Step = std::function<void(ShowObj*)>;
    // Runs the show, one step per idle turn; steps running out end it with Ctrl+C.
    int32_t play(ShowObj* show, std::vector<Step> steps, uint32_t mode = 0) {
        m_queue.assign(steps.begin(), steps.end());
        // An idle turn comes only when the messages already queued are dealt with, so what one
        // step clicks or presses has taken effect when the next step looks. A modal dialog's own
        // message loop asks for idle turns too, which is how a step can run while a dialog is
        // open.
        headless::SetIdleHandler([this, show]() {
            if (m_queue.empty()) {
                headless::PressChord({VK_CONTROL, 'C'});
                return true;
            }
            // The step is copied and taken off the queue before it runs. If it led to another idle
            // turn while still running, that turn would go on to the next step instead of
            // repeating this one.
            Step s = m_queue.front();
            m_queue.pop_front();
            s(show);
            return true;
        });
        int32_t r = ShowRun(show, nullptr, 1, mode, nullptr);
        // The handler holds the show's pointer, so it has to go before the caller frees the show.
        headless::SetIdleHandler(nullptr);
        return r;
    }
    ShowObj* create(Pages& pages) {
        // The fixture's own address travels as the owner data, and Owner casts it back to reach
        // m_codes.
        return ShowCreateWithPages(Pages::source(), &pages, nullptr, nullptr, uintptr_t(this),
                                   &Owner);
    }
    static uintptr_t Owner(uintptr_t data, UINT code, uintptr_t, uintptr_t) {
        reinterpret_cast<PanelTest*>(data)->m_codes.push_back(int(code));
        return 0;
    }
    // The centre of an icon group's item, on the screen.
    static POINT ItemCentre(HWND group, WORD id) {
        // The item's rectangle is relative to the group, while the mouse functions take screen
        // points. Item 11 of the group test spans 0..50 by 0..40, so its centre is (25, 20); with
        // the group at (10, 10) in an owner at the screen's origin that becomes (35, 30).
        RECT r = IconGrpGetItemRect(group, id);
        POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ClientToScreen(group, &p);
        return p;
    }

    // The centre of the rehearse panel's item `id`, whichever group holds it.
    static POINT PanelItemCentre(ShowObj* s, WORD id) {
        // The panel spreads its items over several groups that are its child windows, so each
        // child is asked in turn and the first that knows the id gives the point.
        for (HWND g = GetWindow(s->panelWindow, GW_CHILD); g; g = GetWindow(g, GW_HWNDNEXT))
            if (IconGrpFindItem(g, id))
                return ItemCentre(g, id);
        // A fatal assertion needs a function returning void, so this only marks the test as
        // failed. The caller goes on with the point (0, 0).
        ADD_FAILURE() << "no panel item " << id;
        return POINT{};
    }

    static inline HMODULE s_resources = nullptr;
    std::deque<Step> m_queue;
    // Codes add up over several play() calls within one test. Each test gets a new fixture object
    // and so starts with an empty list.
    std::vector<int> m_codes;
};

// ---- Faces ------------------------------------------------------------------------------------

struct Canvas {
    // Members are initialised in the order they are declared: the DC and the bitmap must come
    // before old, whose initialiser selects the one into the other.
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap;
    HGDIOBJ old;
    Canvas(int w, int h)
        : bitmap(CreateBitmap(w, h, 1, 32, nullptr)), old(SelectObject(dc, bitmap)) {
        // A new bitmap's contents are undefined. Starting from black means a pixel that is not
        // black was drawn by the code under test.
        PatBlt(dc, 0, 0, w, h, BLACKNESS);
    }
    ~Canvas() {
        // GDI does not delete a bitmap that is still selected into a DC, so the old one goes back
        // first.
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    testkit::Image image() const { return *testkit::snapshotDC(dc); }
};

HBITMAP WhiteSquare(int n) {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP b = CreateBitmap(n, n, 1, 32, nullptr);
    HGDIOBJ old = SelectObject(dc, b);
    PatBlt(dc, 0, 0, n, n, WHITENESS);
    // A bitmap can be in only one DC at a time. It is taken out here so that the face painter can
    // select it; the caller deletes it.
    SelectObject(dc, old);
    DeleteDC(dc);
    return b;
}

TEST_F(PanelTest, FacesDrawTheirBitmapEnlargedAndCentredWithARaisedOrSunkenEdge) {
    HBITMAP square = WhiteSquare(20);
    // The doubled bitmap is 40 pixels wide, so (45 - 40) / 2 = 2 pixels remain on the left and 3
    // on the right. The odd pixel shows on which side the rounding falls.
    const RECT rect{0, 0, 45, 45};
    for (int pressed = 0; pressed <= 1; pressed++) {
        Canvas c(45, 45);
        IconBoxPaintFace(c.dc, ICON_BITMAP_FACE | ICON_COPY_BITMAP, 0, pressed, 0, nullptr, square,
                         nullptr, nullptr, &rect);
        testkit::Image img = c.image();
        // Twice its size (40 x 40), centred at 2..41, one pixel on when pressed.
        int at = 2 + pressed;
        EXPECT_EQ(img.at(at, at), 0xFFFFFFu) << pressed;
        EXPECT_EQ(img.at(at + 39, at + 39), 0xFFFFFFu) << pressed;
        // Just outside the bitmap the grey face must show. Raised, this is column 42 and the next
        // check column 1; pressed, they are columns 43 and 2. Together they catch a bitmap one
        // pixel too large or in the wrong place.
        EXPECT_EQ(img.at(at + 40, at + 20), 0xC0C0C0u) << pressed;
        EXPECT_EQ(img.at(at - 1, at + 20), 0xC0C0C0u) << pressed;
        // The edge: light on top, dark below when raised; the other way round when pressed.
        uint32_t top = img.at(20, 0), bottom = img.at(20, 44);
        EXPECT_EQ(top, pressed ? 0x808080u : 0xFFFFFFu);
        EXPECT_EQ(bottom, pressed ? 0xFFFFFFu : 0x808080u);
    }
    // Flat and inverted edges.
    Canvas flat(45, 45);
    IconBoxPaintFace(flat.dc, ICON_BITMAP_FACE | ICON_FLAT, 0, 0, 0, nullptr, nullptr, nullptr,
                     nullptr, &rect);
    EXPECT_EQ(flat.image().at(20, 0), 0xC0C0C0u);
    Canvas inverted(45, 45);
    // The fifth argument inverts the edge without pressing the face. The top turns black and the
    // bottom white, so it differs from both the raised and the pressed edge.
    IconBoxPaintFace(inverted.dc, ICON_BITMAP_FACE, 0, 0, 1, nullptr, nullptr, nullptr, nullptr,
                     &rect);
    EXPECT_EQ(inverted.image().at(20, 0), 0x000000u);
    EXPECT_EQ(inverted.image().at(20, 44), 0xFFFFFFu);
    DeleteObject(square);
}

TEST_F(PanelTest, TextFacesAreCentredAndMoveWhenPressed) {
    const RECT rect{0, 0, 80, 24};
    // Finds the first and last column with dark pixels. Two pixels on each side are skipped to
    // keep the edge out, and both low colour bytes must be below 0x60, so the 0xC0C0C0 face does
    // not count as ink. With no ink it returns {width, -1}, which the assertion on l < r turns
    // into a failure.
    auto inkColumns = [](const testkit::Image& img) {
        int left = img.width, right = -1;
        for (int y = 2; y < img.height - 2; y++)
            for (int x = 2; x < img.width - 2; x++)
                if (uint32_t p = img.at(x, y); (p & 0xFF) < 0x60 && ((p >> 8) & 0xFF) < 0x60) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        return std::pair{left, right};
    };
    Canvas up(80, 24), down(80, 24);
    IconBoxPaintFace(up.dc, ICON_TEXT_FACE, 0, 0, 0, "End", nullptr, nullptr, nullptr, &rect);
    IconBoxPaintFace(down.dc, ICON_TEXT_FACE, 0, 1, 0, "End", nullptr, nullptr, nullptr, &rect);
    auto [l, r] = inkColumns(up.image());
    ASSERT_LT(l, r) << "no text drawn";
    // The rectangle is 80 wide, so its middle is 40. Two pixels of slack allow for letter shapes
    // that do not fill their cells evenly.
    EXPECT_LE(std::abs((l + r) / 2 - 40), 2);
    EXPECT_EQ(inkColumns(down.image()).first, l + 1);
}

TEST_F(PanelTest, FocusMarkLooksTheSameWhateverTheBackgroundColour) {
    testkit::Image first;
    for (COLORREF back : {RGB(0, 0, 0), RGB(255, 255, 255), RGB(10, 200, 30)}) {
        Canvas c(16, 16);
        // The mark must not depend on the colours the caller left in the DC, so three different
        // backgrounds are tried and the later images compared with the first.
        SetBkColor(c.dc, back);
        RECT r{0, 0, 16, 16};
        IconBoxDrawFocus(c.dc, &r);
        testkit::Image img = c.image();
        // Dots on the even rows only, every other pixel, the rest left black.
        EXPECT_EQ(img.at(0, 1), 0u);
        int dots = 0;
        for (uint32_t p : img.pixels)
            dots += p == 0xFFFFFFu;
        // Half the rows with half their pixels: 8 rows of 8 dots, 64 in all.
        EXPECT_EQ(dots, 16 * 16 / 4);
        if (first.pixels.empty())
            first = img;
        else
            EXPECT_EQ(testkit::countDifferences(first, img), 0) << std::hex << back;
        EXPECT_EQ(GetBkColor(c.dc), back); // the DC is left as it was
    }
}

// ---- Presses ------------------------------------------------------------------------------------

TEST_F(PanelTest, GroupPressesNotifyOnlyWhenReleasedOnTheirItem) {
    HWND owner = CreateWindowExA(0, "PanelTestRecorder", "", WS_POPUP | WS_VISIBLE, 0, 0, 400, 100,
                                 nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(owner, nullptr);
    // Room for five items is asked for. The sixth, item 16, must be refused below.
    HWND group = IconGrpCreate(owner, nullptr, 5, 10, 10, 250, 40);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(GetDlgCtrlID(group), ICON_GROUP_CONTROL_ID);
    ASSERT_TRUE(IconGrpAddItem(group, nullptr, ICON_TEXT_FACE, 0, 11, 0, 0, 50, 40));
    ASSERT_TRUE(IconGrpAddItem(group, nullptr, ICON_TEXT_FACE | ICON_TOGGLE, 0, 12, 50, 0, 50, 40));
    ASSERT_TRUE(
        IconGrpAddItem(group, nullptr, ICON_TEXT_FACE | ICON_STICKY, 0, 13, 100, 0, 50, 40));
    ASSERT_TRUE(IconGrpAddItem(group, nullptr, ICON_TEXT_FACE, 0, 14, 150, 0, 50, 40));
    IconGrpSetItemEnabled(group, 14, 0);
    ASSERT_TRUE(IconGrpAddItem(group, nullptr, ICON_TEXT_FACE, 0, 15, 200, 0, 50, 40));
    EXPECT_FALSE(IconGrpAddItem(group, nullptr, ICON_TEXT_FACE, 0, 16, 0, 0, 5, 5)); // full

    using N = std::vector<Note>;
    // A full click sends two messages, the announcement first and then the command. A press that
    // ends elsewhere sends neither of them.
    const N click11{{ICON_BEFORE_CLICK, 11, 0}, {WMU_COMMAND, 11, 0}};
    const N click13{{ICON_BEFORE_CLICK, 13, 0}, {WMU_COMMAND, 13, 0}};
    struct Case {
        const char* what;
        WORD press;
        int dragTo; // item to drag to before the release, 0: none, -1: off the group
        N notes;
        // The state of item 13 after the case, not before it. The cases share one group, so it
        // carries over: the fifth case checks the item and the later ones expect it to stay
        // checked. Moving a case changes what the following ones must expect.
        int checked13;
    } cases[] = {
        {"click", 11, 0, click11, 0},
        {"drag off and release", 11, -1, {{WM_USER, 11, ICON_NOTIFY_LEFT_ITEM}}, 0},
        {"drag to another item", 11, 15, {{WM_USER, 11, ICON_NOTIFY_LEFT_ITEM}}, 0},
        {"toggle notifies on the press", 12, 0, {{WMU_COMMAND, 12, ICON_NOTIFY_TOGGLE}}, 0},
        {"sticky flips on release", 13, 0, click13, 1},
        {"checked sticky takes no press", 13, 0, {}, 1},
        {"disabled", 14, 0, {}, 1},
    };
    for (const Case& c : cases) {
        g_notes.clear();
        headless::AdvanceInputClock(1000); // no double clicks
        headless::MoveMouse(ItemCentre(group, c.press));
        headless::MouseDown();
        // The press is handled before the mouse moves on, so the group has already taken item 11
        // as pressed when the drag leaves it.
        headless::PumpMessages();
        if (c.dragTo) {
            // (300, 80) lies outside the group, which covers 10..260 by 10..50 of the screen, but
            // still inside the owner window.
            POINT to = c.dragTo > 0 ? ItemCentre(group, WORD(c.dragTo)) : POINT{300, 80};
            headless::MoveMouse(to);
            headless::PumpMessages();
        }
        headless::MouseUp();
        headless::PumpMessages();
        EXPECT_EQ(g_notes, c.notes) << c.what;
        EXPECT_EQ(IconGrpGetItemChecked(group, 13), c.checked13) << c.what;
    }
    // Exactly one case clicks the toggle item, so a single flip has left it checked.
    EXPECT_EQ(IconGrpGetItemChecked(group, 12), 1);
    // Unchecked by its state message, the sticky item takes presses again.
    SendMessageA(group, WMU_ICONSTATE, 13, 0);
    g_notes.clear();
    headless::AdvanceInputClock(1000);
    headless::Click(ItemCentre(group, 13));
    headless::PumpMessages();
    EXPECT_EQ(g_notes, click13);

    // The pressed item is drawn sunk while the button is down.
    headless::AdvanceInputClock(1000);
    headless::PumpMessages();
    RECT r = IconGrpGetItemRect(group, 11);
    // One pixel in from the item's corner falls on its edge: light while raised, dark while sunk.
    // The pump just before makes sure the last repaint is done when the colour is read.
    uint32_t raised = headless::ClientPixel(group, r.left + 1, r.top + 1);
    headless::MoveMouse(ItemCentre(group, 11));
    headless::MouseDown();
    headless::PumpMessages();
    uint32_t sunk = headless::ClientPixel(group, r.left + 1, r.top + 1);
    headless::MouseUp();
    headless::PumpMessages();
    EXPECT_EQ(raised, 0xFFFFFFu);
    EXPECT_EQ(sunk, 0x808080u);
    // Destroying the owner takes its child group along.
    DestroyWindow(owner);
}

TEST_F(PanelTest, IconButtonClicksOnReleaseInsideAndTogglesOnPress) {
    HWND owner = CreateWindowExA(0, "PanelTestRecorder", "", WS_POPUP | WS_VISIBLE, 0, 0, 300, 100,
                                 nullptr, nullptr, nullptr, nullptr);
    // The button covers 10..50 both ways and the toggle 60..100 across, so (30, 30) and (80, 30)
    // below are their centres.
    HWND push = IconBoxCreate(owner, nullptr, s_resources, ICON_COPY_BITMAP, 95, 7, 10, 10, 40, 40);
    HWND toggle = IconBoxCreate(owner, nullptr, s_resources, ICON_TOGGLE | ICON_CHECKED, 94, 8, 60,
                                10, 40, 40);
    ASSERT_TRUE(push && toggle);
    EXPECT_EQ(IconBoxGetState(toggle), 1);
    headless::Click(POINT{30, 30});
    headless::PumpMessages();
    // A single button sends only the command, without the ICON_BEFORE_CLICK that an item in a
    // group sends first.
    EXPECT_EQ(g_notes, (std::vector<Note>{{WMU_COMMAND, 7, 0}}));
    g_notes.clear();
    headless::AdvanceInputClock(1000);
    headless::MoveMouse(POINT{30, 30});
    headless::MouseDown();
    // (200, 80) is on the owner but on neither button, so the release must cancel the click and
    // leave no note.
    headless::MoveMouse(POINT{200, 80});
    headless::MouseUp();
    headless::PumpMessages();
    EXPECT_TRUE(g_notes.empty());
    headless::AdvanceInputClock(1000);
    headless::Click(POINT{80, 30});
    headless::PumpMessages();
    EXPECT_EQ(g_notes, (std::vector<Note>{{WMU_COMMAND, 8, 0}}));
    EXPECT_EQ(IconBoxGetState(toggle), 0);
    // Set twice on purpose: setting a state must be absolute. If it flipped the button, the second
    // call would bring it back to 0.
    IconBoxSetState(toggle, 1);
    IconBoxSetState(toggle, 1);
    EXPECT_EQ(IconBoxGetState(toggle), 1);
    // The picture is on the face.
    EXPECT_EQ(headless::ClientPixel(push, 20, 20), 0xFFFFFFu);
    DestroyWindow(owner);
}

// ---- The control panel -------------------------------------------------------------------------

TEST_F(PanelTest, ControlPanelItemsStepPauseForTheDialogAndEnd) {
    Pages pages = MakePages(3);
    ShowObj* show = create(pages);
    ASSERT_NE(show, nullptr);
    ShowSetOption(show, 4, 1);
    ShowSetOption(show, 5, 9); // beyond the corners: top right
    std::vector<WORD> seen;
    bool pausedInDialog = false, panelShown = false;
    RECT placed{};
    // Makes a step that clicks one item. The id is captured by value because the step runs long
    // after this call has returned. The input clock moves on first so that two clicks on the same
    // item do not join into a double click.
    auto item = [](WORD id) {
        return [id](ShowObj* s) {
            headless::AdvanceInputClock(1000);
            headless::Click(ItemCentre(s->controlWindow, id));
        };
    };
    int32_t r = play(show, {
                               [&](ShowObj* s) {
                                   panelShown = IsWindowVisible(s->controlWindow);
                                   GetWindowRect(s->controlWindow, &placed);
                                   headless::AdvanceInputClock(1000);
                               },
                               item(SHOWCMD_NEXT),
                               [&](ShowObj* s) {
                                   seen.push_back(s->currentPage);
                                   // On the screen over the new page: the end button's white cross
                                   // on black.
                                   testkit::Image screen =
                                       testkit::snapshot(*headless::CaptureScreen());
                                   if (const char* out = std::getenv("PANEL_SHOT"))
                                       testkit::writePng(out, screen);
                                   // The items are 20 pixels square, so 8 pixels above the centre
                                   // is still inside the button, near its top and clear of the
                                   // cross.
                                   POINT end = ItemCentre(s->controlWindow, SHOWCMD_CLOSE);
                                   EXPECT_EQ(screen.at(end.x, end.y), 0xFFFFFFu);
                                   EXPECT_EQ(screen.at(end.x, end.y - 8), 0u);
                               },
                               item(SHOWCMD_NEXT),
                               [&](ShowObj* s) { seen.push_back(s->currentPage); },
                               item(SHOWCMD_PREV),
                               [&](ShowObj* s) { seen.push_back(s->currentPage); },
                               item(SHOWCMD_GOTO),
                               [&](ShowObj* s) {
                                   // This step runs inside the dialog's message loop, with the
                                   // show paused behind it. The cancel is posted, not sent, so the
                                   // dialog closes only after the step has returned.
                                   pausedInDialog = (s->flags & SHOW_PAUSED) != 0;
                                   EXPECT_NE(GetActiveWindow(), s->window) << "no dialog";
                                   PostMessageA(GetActiveWindow(), WM_COMMAND, IDCANCEL, 0);
                               },
                               [&](ShowObj* s) {
                                   seen.push_back(s->currentPage);
                                   headless::AdvanceInputClock(1000);
                               },
                               item(SHOWCMD_CLOSE),
                           });
    EXPECT_EQ(r, 0);
    EXPECT_TRUE(panelShown);
    // The 9 set above reads back as 0: a corner out of range falls back to the top right one.
    EXPECT_EQ(ShowGetOption(show, 5), 0);
    // Top right: x = width - 6 W, y = H, with W and H the 16-pixel arrow plus 4.
    EXPECT_EQ(placed.left, 640 - 6 * 20);
    EXPECT_EQ(placed.top, 20);
    EXPECT_EQ(placed.right - placed.left, 80);
    // After two steps forward and one back the show is on page 2, and cancelling the dialog leaves
    // it there.
    EXPECT_EQ(seen, (std::vector<WORD>{2, 3, 2, 2}));
    EXPECT_TRUE(pausedInDialog);
    EXPECT_EQ(show->runResult, 1); // the end item ends the list too
    EXPECT_EQ(show->controlWindow, nullptr);
    ShowFree(show);
}

TEST_F(PanelTest, CKeyShowsAndHidesThePanel) {
    Pages pages = MakePages(2);
    ShowObj* show = create(pages);
    std::vector<int> visible;
    auto look = [&](ShowObj* s) {
        // There is no panel window before the first press of C, so the handle is tested before its
        // visibility.
        bool up = s->controlWindow && IsWindowVisible(s->controlWindow);
        visible.push_back(up);
        // Around the panel the window shows the page it holds.
        testkit::Image window = testkit::snapshot(*headless::CaptureWindow(s->window));
        testkit::Image image = *testkit::snapshotDC(s->imageDC);
        if (const char* out = std::getenv("CKEY_SHOT"))
            testkit::writePng(out + std::to_string(visible.size()) + ".png", window);
        // With the panel up, at most its own 80 x 20 = 1600 pixels may differ from the page image.
        // Once it is hidden nothing may differ, so hiding must also put back the page underneath.
        EXPECT_LE(testkit::countDifferences(window, image), up ? 80 * 20 : 0) << visible.size();
    };
    play(show, {look, [](ShowObj*) { headless::PressKey('C'); }, look,
                [](ShowObj*) { headless::PressKey(VK_NEXT); }, look,
                [](ShowObj*) { headless::PressKey('C'); }, look});
    EXPECT_EQ(visible, (std::vector<int>{0, 1, 1, 0}));
    ShowFree(show);
}

// ---- The pen
// ---------------------------------------------------------------------------------------

TEST_F(PanelTest, PenStrokeStaysOnTheScreenUntilTheNextPage) {
    Pages pages = MakePages(3);
    ShowObj* show = create(pages);
    uint32_t strokeColour = 0, pageColour = 0, afterStep = 0, nextPage = 0;
    // The stroke goes from (300, 300) right to (340, 300) and then down to (340, 340). Each move
    // has its own step, as moves made in one turn could merge into one and lose the corner.
    play(show, {[](ShowObj*) {
                    headless::MoveMouse(POINT{300, 300});
                },
                [](ShowObj*) { headless::MouseDown(); },
                [](ShowObj*) {
                    headless::MoveMouse(POINT{340, 300});
                },
                [](ShowObj*) {
                    headless::MoveMouse(POINT{340, 340});
                },
                [](ShowObj*) { headless::MouseUp(); },
                [&](ShowObj* s) {
                    strokeColour = headless::ClientPixel(s->window, 320, 300);
                    // The stroke must be in the window only. If it were drawn into the page image
                    // too, this pixel would match the stroke and a repaint would keep it.
                    pageColour = testkit::snapshotDC(s->imageDC)->at(320, 300);
                    headless::PressKey(VK_NEXT);
                },
                [&](ShowObj* s) {
                    afterStep = headless::ClientPixel(s->window, 320, 300);
                    nextPage = testkit::snapshotDC(s->imageDC)->at(320, 300);
                    // (340, 320) lies on the second leg of the stroke, so both legs are seen to be
                    // gone.
                    EXPECT_EQ(headless::ClientPixel(s->window, 340, 320), nextPage);
                }});
    EXPECT_EQ(strokeColour, 0xFF0000u); // a show without a colour library draws red
    EXPECT_NE(pageColour, strokeColour);
    EXPECT_EQ(afterStep, nextPage);
    ShowFree(show);
}

// ---- Page numbers
// --------------------------------------------------------------------------------

TEST_F(PanelTest, PagesAreDrawnWithTheirOwnPrintingPageNumber) {
    Pages pages = MakePages(4);
    // Page 2 is hidden to tell a page's own number from a count of the shown pages: such a count
    // would give page 3 the number 2, where this test wants 3.
    pages.pages[1].hidden = 1;
    ShowObj* show = create(pages);
    play(show, {[](ShowObj*) { headless::PressKey(VK_NEXT); },
                [](ShowObj*) { headless::PressKey(VK_PRIOR); }});
    // Without any draw the loop below would check nothing and the test would pass.
    ASSERT_FALSE(pages.drawnAs.empty());
    for (auto [page, number] : pages.drawnAs)
        EXPECT_EQ(number, page);
    ShowFree(show);
}

// ---- Rehearsal
// --------------------------------------------------------------------------------------

TEST_F(PanelTest, RehearsalClockCountsPagesAndTotalWithPausesAndRestartsAndStoresTimes) {
    Pages pages = MakePages(3);
    pages.pages[1].notes = 1;
    ShowObj* show = create(pages);
    ShowSetOption(show, 1, 1); // the loop option does not keep a rehearsal going
    g_ms = 100000;
    struct Seen {
        WORD page;
        int32_t pageSeconds, total;
        int paused;
    };
    std::vector<Seen> seen;
    auto look = [&](ShowObj* s) {
        seen.push_back(Seen{s->currentPage, ShowRehearsePageSeconds(s), ShowRehearseTotalSeconds(s),
                            ShowIsRehearsePaused(s)});
    };
    // Moves only the rehearse clock. The input clock, which decides about double clicks, is
    // separate and is moved on by command.
    auto wait = [](DWORD seconds) { return [seconds](ShowObj*) { g_ms += seconds * 1000; }; };
    auto command = [](WORD id) {
        return [id](ShowObj* s) {
            headless::AdvanceInputClock(1000);
            headless::Click(PanelItemCentre(s, id));
        };
    };
    WORD notesBitmap = 0;
    RECT view{};
    int32_t r = play(show,
                     {wait(5),
                      look, // page 1 after 5 s
                      [](ShowObj*) { headless::PressKey(VK_NEXT); },
                      [&](ShowObj* s) {
                          notesBitmap =
                              IconGrpGetItemBitmapId(s->rehearse->speakerGroup, REHEARSE_NOTES);
                          ShowGetViewRect(s, &view);
                          // The panel stays on the screen over the new page.
                          testkit::Image screen = testkit::snapshot(*headless::CaptureScreen());
                          if (const char* out = std::getenv("REHEARSE_SHOT"))
                              testkit::writePng(out, screen);
                          // (2, 478) is close to the bottom left corner of the 480 pixel high
                          // screen, so it belongs to the panel and not to the page.
                          EXPECT_EQ(screen.at(2, 478), 0x404040u); // its dark grey ground
                      },
                      wait(3),
                      command(REHEARSE_PAUSE),
                      wait(10),
                      look, // the pause does not count
                      command(REHEARSE_PAUSE),
                      wait(2),
                      look, // page 2: 5 s
                      command(REHEARSE_RESTART),
                      look, // back to 0, total 5
                      wait(4),
                      command(REHEARSE_PREV),
                      look, // page 1 opens paused at 5
                      command(REHEARSE_PAUSE),
                      wait(1),
                      command(REHEARSE_NEXT),
                      look,
                      wait(7),
                      command(REHEARSE_NEXT),
                      look,
                      wait(2),
                      command(REHEARSE_NEXT)},
                     SHOW_REHEARSE);
    EXPECT_EQ(r, 0);
    // Must be fatal: expect() indexes seen without checking the range.
    ASSERT_EQ(seen.size(), 7u);
    // Captures seen by reference, so it can be used again after the list has been cleared for the
    // second run.
    auto expect = [&](size_t i, WORD page, int32_t secs, int32_t total, int paused) {
        EXPECT_EQ(seen[i].page, page) << i;
        EXPECT_EQ(seen[i].pageSeconds, secs) << i;
        EXPECT_EQ(seen[i].total, total) << i;
        EXPECT_EQ(seen[i].paused, paused) << i;
    };
    expect(0, 1, 5, 5, 0);
    // Page 2 began at 5 s and ran for 3 s, giving 3 and 5 + 3 = 8. The 10 s of pause are in
    // neither number.
    expect(1, 2, 3, 8, 1);
    // Resuming moved both starts on by 10 s, so the next 2 s give 5 and 10. The restart that
    // follows takes the page's 5 s off the total as well, leaving 0 and 5.
    expect(2, 2, 5, 10, 0);
    expect(3, 2, 0, 5, 0);
    // Page 2 stored 4 s; page 1 had 5 s and opens paused there.
    expect(4, 1, 5, 9, 1);
    // Run on for 1 s: page 1 becomes 6 s; page 2 had 4 s stored.
    expect(5, 2, 4, 10, 1);
    // The 7 s wait fell on page 2 while it stood paused at its stored 4 s, so the total is still
    // 10. Page 3 has no stored time and therefore opens running from 0.
    expect(6, 3, 0, 10, 0);
    EXPECT_EQ(notesBitmap, 133);
    EXPECT_LT(view.bottom, 480); // the panel is left out of the view
    EXPECT_GT(view.bottom, 400);
    EXPECT_EQ(pages.pages[0].time, 6);
    EXPECT_EQ(pages.pages[1].time, 4); // its second visit was all pause
    EXPECT_EQ(pages.pages[2].time, 2);
    // Told once of the first stored time, then timing ends and the rehearsal is done.
    std::vector<int> told;
    // The owner gets other codes as well. Only these three are kept, in the order they came, so
    // both a repeat and a wrong order show up. It is read before the second run adds its own
    // codes.
    for (int c : m_codes)
        if (c == SHOW_OWNER_FIRST_TIME_STORED || c == SHOW_OWNER_TIMING_ENDS ||
            c == SHOW_OWNER_REHEARSAL_DONE)
            told.push_back(c);
    EXPECT_EQ(told, (std::vector<int>{3, 12, 2}));
    EXPECT_EQ(show->panelWindow, nullptr);
    EXPECT_EQ(show->rehearse, nullptr);

    // The next rehearsal starts from the stored times.
    seen.clear();
    play(show, {look}, SHOW_REHEARSE);
    ASSERT_EQ(seen.size(), 1u);
    // Page 1 has a stored time and so opens paused at 6; the total opens at 6 + 4 + 2 = 12, the
    // sum of the stored times.
    expect(0, 1, 6, 12, 1);
    ShowFree(show);
}

} // namespace

namespace {

// A click action's jump from page 1 to page 4 passes page 3 on its way:
// the step onto page 4 stores page 3 again, which must not give a page the
// rehearsal never showed a time of its own.
TEST_F(PanelTest, RehearsalJumpLeavesThePagePassedOverUntimed) {
    // Tried once with page 3 untimed and once with 42 s stored: passing over it must neither give
    // it a time nor replace the one it has.
    for (int32_t before : {-1, 42}) {
        Pages pages = MakePages(5);
        pages.pages[2].time = before;
        ShowObj* show = create(pages);
        show->flags |= SHOW_REHEARSE;
        // The rehearsal state is put together by hand, without running the show or making a panel.
        // Only the page clock is set; showStart stays 0, so the total means nothing here and is
        // not checked.
        show->rehearse = new ShowRehearse;
        g_ms = 500000;
        show->rehearse->pageStart = int32_t(g_ms);
        show->currentPage = 1;
        g_ms += 9000;
        // Leaving page 1 stores its 9 s, from 500000 to 509000 on the counter, and marks page 3 as
        // passed over.
        ShowRehearseJump(show, 3); // before the jump to page 4
        show->currentPage = 3;
        // These 2 s on page 3 must vanish: they may neither be stored for page 3 nor count for
        // page 4.
        g_ms += 2000;
        ShowRehearseStep(show, 1); // the step onto page 4
        EXPECT_EQ(pages.pages[0].time, 9) << before;
        EXPECT_EQ(pages.pages[2].time, before);
        EXPECT_EQ(pages.pages[3].time, -1) << before;
        EXPECT_EQ(ShowRehearsePageSeconds(show), 0) << before; // page 4 starts from 0
        delete show->rehearse;
        // The test made this state, so it deletes it itself and clears the pointer, leaving no
        // dangling pointer in the show when ShowFree runs.
        show->rehearse = nullptr;
        ShowFree(show);
    }
}

} // namespace
