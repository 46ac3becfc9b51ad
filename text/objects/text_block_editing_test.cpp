// In-place editing: starting and ending, rotation set aside, keys and
// characters, and the growth rules of the redraw callback.
#include "text_objects_test_fixture.h"

#include "objects/core/object_core.h"
#include "objects/core/port/graphics_port.h"
#include "objects/core/port/port_text_state.h"
#include "objects/core/view_device.h"
#include "objects/core/view_window.h"
#include "platform/gdi/canvas_fixture.h"
#include "platform/user/headless_display.h"

#include <memory>

#include <utility>
#include <vector>

namespace {

using namespace textobjtest;
using platform::user::headless::ClientPixel;

// Records each notification in arrival order as code and argument, and holds the two replies a
// test can change. By default 1050 is answered 1, which lets editing begin, and 1054 is answered
// 0, which leaves the key to the text.
struct Host {
    std::vector<std::pair<UINT, GRParam>> calls;
    GRParam answer1050 = 1;
    GRParam answer1054 = 0;
};

// Gets the fixture's Host through the untyped data pointer, so hostData must point at a Host for
// as long as this function is installed. The call is logged before the reply is chosen, so refused
// requests appear in the log too.
GRParam hostProc(void* data, GRContext*, UINT code, GRParam argument, GRObject*) {
    auto* host = static_cast<Host*>(data);
    host->calls.emplace_back(code, argument);
    if (code == 1050)
        return host->answer1050;
    if (code == 1054)
        return host->answer1054;
    return 0;
}

class TextEditing : public TextBlock {
protected:
    void SetUp() override {
        TextBlock::SetUp();
        m_view.hostProc = hostProc;
        m_view.hostData = &m_host;
    }
    // Y runs upward here, so the rectangle has top 40 above bottom 0. A failed creation is
    // reported with EXPECT because the ASSERT macros return without a value and cannot be used in
    // a function that returns one.
    GRObject* make(std::u16string_view text) {
        GRRect r{0, 40, 300, 0};
        GRObject* o = TBCreate(&m_ctx, &r, nullptr);
        EXPECT_NE(o, nullptr);
        TBReplaceText(&m_ctx, o, text.data(), GRParam(text.size()));
        return o;
    }
    // Searches the whole log and not just the last call. A test that checks for the same pair
    // twice must clear m_host.calls in between, or the earlier entry satisfies the later check.
    bool notified(UINT code, GRParam argument) const {
        for (const auto& c : m_host.calls)
            if (c.first == code && c.second == argument)
                return true;
        return false;
    }
    // Attribute 64 is delivered through a pointer passed in the last message argument. The local
    // starts at 0, so a message that writes nothing reads as level 0.
    int level(GRObject* o) {
        int32_t v = 0;
        GRObjSendMsg(GRM_GETATTR, o, 64, reinterpret_cast<GRParam>(&v));
        return v;
    }
    Host m_host;
};

TEST_F(TextEditing, HostMayRefuse) {
    GRObject* o = make(u"text");
    // The refusal must leave the object untouched: the same block is started again below, once the
    // reply is 1.
    m_host.answer1050 = 0;
    EXPECT_EQ(TBBeginEditing(&m_ctx, o), 0);
    EXPECT_EQ(TBIsEditing(o), 0);
    m_host.answer1050 = 1;
    EXPECT_EQ(TBBeginEditing(&m_ctx, o), 1);
    EXPECT_EQ(TBIsEditing(o), 1);
    EXPECT_EQ(TEIsActive(TBGetEngine(o)), 1);
    EXPECT_TRUE(notified(1051, 2));
}

TEST_F(TextEditing, RotationIsSetAsideWhileEditing) {
    GRObject* o = make(u"turned");
    // Turns 30 degrees into radians, 57.2957795128 being 180 divided by pi. The block stores
    // rotation in tenths of a degree, hence the 300 expected below.
    double angle = 30 / 57.2957795128;
    // The middle of the 300 by 40 rectangle that make() asks for. Centre and angle both travel by
    // address, so they must outlive the send.
    GRPoint c{150, 20};
    GRObjSendMsg(GRM_ROTATE, o, reinterpret_cast<GRParam>(&c), reinterpret_cast<GRParam>(&angle));
    ASSERT_EQ(TBOf(o)->rotation, 300);
    TBBeginEdit(o, 2);
    EXPECT_EQ(TBOf(o)->rotation, 0);
    GRClassShape* s = GRShapeOf(o);
    EXPECT_EQ(s->corners[0].y, s->corners[1].y); // the bottom edge is level again
    EXPECT_TRUE(notified(1051, 3));
    EXPECT_EQ(m_view.editObject, o);
    EXPECT_EQ(m_view.toolState, 11);
    // The result 2 tells the caller that the character ended editing; Shift+Enter gives the same
    // result in TypingAndBreaks.
    EXPECT_EQ(TBEditChar(&m_ctx, 27, 0), 2); // Escape ends editing
    EXPECT_EQ(TBIsEditing(o), 0);
    EXPECT_EQ(m_view.editObject, nullptr);
    // The angle was only put away during editing, so the exact value from before TBBeginEdit has
    // to return.
    EXPECT_EQ(TBOf(o)->rotation, 300);
    EXPECT_TRUE(notified(1034, 0));
}

TEST_F(TextEditing, TabShiftsTheParagraphLevel) {
    GRObject* o = make(u"point");
    TBBeginEdit(o, 2);
    TBSetLevel(TBOf(o), 2);
    EXPECT_EQ(level(o), 2);
    TBEditChar(&m_ctx, 9, 0);
    EXPECT_EQ(level(o), 3);
    TBEditChar(&m_ctx, 9, 4); // Shift+Tab
    EXPECT_EQ(level(o), 2);
    // From level 2 five Tabs would reach 7 if nothing held them; the level goes 3, 4, 5 and then
    // stays at 5.
    for (int i = 0; i < 5; ++i)
        TBEditChar(&m_ctx, 9, 0);
    EXPECT_EQ(level(o), 5);
    EXPECT_EQ(plain(o), u"point"); // no tab went into the text
}

TEST_F(TextEditing, KeysTheTextDoesNotUseGoToTheHost) {
    GRObject* o = make(u"ab");
    // Started with 2, the caret has nothing to its right: the first Right cannot move it and is
    // offered, while the Left after it can.
    TBBeginEdit(o, 2);
    m_host.answer1054 = 1;
    TBEditKey(&m_ctx, VK_RIGHT, 0);
    EXPECT_TRUE(notified(1054, VK_RIGHT));
    // Without this the Right logged above would satisfy the last check of the test.
    m_host.calls.clear();
    TBEditKey(&m_ctx, VK_LEFT, 0); // the caret moves: nothing offered
    EXPECT_FALSE(notified(1054, VK_LEFT));
    // Ctrl+Right with attribute 130 set does not move and is offered.
    GRObjSendMsg(GRM_SETATTR, o, 130, 1);
    // The Left has put text to the right of the caret again, so it is attribute 130, and not the
    // end of the text, that keeps this key from moving it.
    TBEditKey(&m_ctx, VK_RIGHT, 8);
    EXPECT_TRUE(notified(1054, VK_RIGHT));
}

TEST_F(TextEditing, TypingAndBreaks) {
    GRObject* o = make(u"");
    TBBeginEdit(o, 2);
    for (char c : std::string("Hi"))
        TBEditChar(&m_ctx, c, 0);
    TBEditChar(&m_ctx, 13, 0);
    TBEditChar(&m_ctx, 'x', 0);
    TBEditChar(&m_ctx, 8, 0); // Backspace
    TBEditChar(&m_ctx, 'y', 0);
    EXPECT_EQ(plain(o), u"Hi y"); // plain text shows the paragraph end as a space
    // The length query sizes the buffer, and the string is then cut to the count TBGetTextW
    // returns. Passing 1 asks for the markup form, in which the paragraph end appears as "<=" and
    // so can be told from a typed space.
    std::u16string markup(TBGetTextLength(o, 1), u'\0');
    markup.resize(TBGetTextW(o, markup.data(), 1));
    EXPECT_NE(markup.find(u"Hi<=y"), std::u16string::npos);
    EXPECT_EQ(TBIsModified(o), 1);
    // The same character 13 that made a break above ends editing when the modifier 4 comes with
    // it.
    EXPECT_EQ(TBEditChar(&m_ctx, 13, 4), 2); // Shift+Enter ends editing
    EXPECT_EQ(TBIsEditing(o), 0);
}

TEST_F(TextEditing, GrowthRulesOfTheRedrawHook) {
    GRObject* o = make(u"grow");
    TBBeginEdit(o, 2);
    GRClassTextBlock* tb = TBOf(o);
    // Set by hand so that the limit is known: it equals the old frame, and any lower bottom
    // exceeds it.
    tb->editMax = GRRect{0, 40, 300, 0};
    TEFrameGeometry old{};
    old.left = 0, old.top = 40, old.right = 300, old.bottom = 0;
    TEFrameGeometry taller = old;
    // With y upward, a bottom of -30 makes the frame 70 high instead of 40.
    taller.bottom = -30;
    RECT update{};
    // Attribute 106 while a character is typed: no taller than the maximum.
    GRObjSendMsg(GRM_SETATTR, o, 106, 1);
    // Raised directly because the hook is called here without a character going through
    // TBEditChar. The refusal needs this flag together with attribute 106.
    tb->state |= TB_STATE_TYPING;
    EXPECT_EQ(TBRedrawHook(reinterpret_cast<intptr_t>(o), 0, old, taller, &update), 0);
    EXPECT_TRUE(tb->state & TB_STATE_NO_FIT);
    // The refused layout must not stretch the update rectangle down to -30.
    EXPECT_EQ(update.bottom, 0);
    // Without it the edit rectangles follow the text and only grow.
    tb->state &= BYTE(~(TB_STATE_NO_FIT | TB_STATE_KEEPS_HEIGHT | TB_STATE_TYPING));
    EXPECT_EQ(TBRedrawHook(reinterpret_cast<intptr_t>(o), 0, old, taller, &update), 1);
    EXPECT_EQ(tb->editRect.bottom, -30);
    EXPECT_EQ(tb->editMax.bottom, -30);
    // Old and new are swapped, so the text shrinks back: editRect returns to 0, while editMax
    // keeps the lowest bottom reached, -30.
    EXPECT_EQ(TBRedrawHook(reinterpret_cast<intptr_t>(o), 0, taller, old, &update), 1);
    EXPECT_EQ(tb->editRect.bottom, 0);
    EXPECT_EQ(tb->editMax.bottom, -30);
}

TEST_F(TextEditing, HandlePositions) {
    GRRect r{0, 40, 100, 0};
    struct Case {
        int handle;
        // Handles 1 to 8 run clockwise from the top left and lie the margin of 2 outside the
        // rectangle, so handle 1 is at (0 - 2, 40 + 2). Handle 0, the centre, and 12, the top-left
        // corner itself, take no margin.
        GRPoint at;
    } cases[] = {{1, {-2, 42}}, {2, {50, 42}}, {3, {102, 42}}, {4, {102, 20}}, {5, {102, -2}},
                 {6, {50, -2}}, {7, {-2, -2}}, {8, {-2, 20}},  {0, {50, 20}},  {12, {0, 40}}};
    for (const Case& c : cases) {
        GRPoint p{};
        TBHandlePos(c.handle, &r, &p, 2);
        EXPECT_EQ(p.x, c.at.x) << c.handle;
        EXPECT_EQ(p.y, c.at.y) << c.handle;
    }
    // The edges belong to the rectangle: x = 100 and y = 0 are still inside, one unit further
    // right is not.
    EXPECT_EQ(TBPtInRect(&r, GRPoint{100, 0}), 1);
    EXPECT_EQ(TBPtInRect(&r, GRPoint{101, 0}), 0);
}

TEST_F(TextEditing, InsertReleaseTogglesOverwriting) {
    GRObject* o = make(u"abc");
    // Started with 1, the caret stands before the first character, which is why the first X below
    // replaces the "a".
    TBBeginEdit(o, 1);
    TEText* t = TBGetEngine(o);
    auto release = [&](WORD modifiers) {
        // The third field carries the key of a key message and the fourth the character of a
        // WM_CHAR; the one not in use is 0.
        TBToolInput in{9, WM_KEYUP, VK_INSERT, 0, modifiers, {}};
        TBToolKey(&m_ctx, &in, 0);
    };
    release(4); // Shift+Insert is not the toggle
    EXPECT_EQ(TEGetInsertMode(t), 1);
    release(0);
    EXPECT_EQ(TEGetInsertMode(t), 0);
    TBToolInput x{10, WM_CHAR, 0, 'X', 1, {}};
    TBToolKey(&m_ctx, &x, 0);
    EXPECT_EQ(plain(o), u"Xbc");
    // Switches back to inserting. The caret now stands after the first X, so the next one pushes
    // "bc" along instead of replacing "b".
    release(0);
    EXPECT_EQ(TEGetInsertMode(t), 1);
    TBToolKey(&m_ctx, &x, 0);
    EXPECT_EQ(plain(o), u"XXbc");
}

TEST_F(TextEditing, TabInTabNavigationModeIsOfferedToTheHostFirst) {
    GRObject* o = make(u"ab");
    TBBeginEdit(o, 1);
    TEText* t = TBGetEngine(o);
    TBToolInput tab{10, WM_CHAR, 0, 9, 1, {}};
    m_host.answer1054 = 1;
    // The last argument, 1, turns on Tab navigation; the other tests pass 0.
    TBToolKey(&m_ctx, &tab, 1);
    EXPECT_TRUE(notified(1054, 9));
    // A step back serves as the probe for the position: it returns 0 when the caret has nowhere to
    // go.
    EXPECT_EQ(TEMoveCaret(t, 0, 0, 1), 0) << "the host took it: the caret stays at the start";
    m_host.answer1054 = 0;
    TBToolKey(&m_ctx, &tab, 1); // the host leaves it: the caret moves on
    EXPECT_EQ(plain(o), u"ab");
    // In this mode the Tab neither enters the text nor raises the paragraph level, unlike the Tab
    // in TabShiftsTheParagraphLevel.
    EXPECT_EQ(level(o), 1);
    // The step back succeeds this time, which proves that the Tab had moved the caret forward. It
    // also returns the caret to the start.
    EXPECT_EQ(TEMoveCaret(t, 0, 0, 1), 1);
    // At the end a Tab the caret cannot follow is offered as Right.
    TEMoveCaret(t, 7, 1, 1);
    m_host.calls.clear();
    TBToolKey(&m_ctx, &tab, 1);
    EXPECT_TRUE(notified(1054, VK_RIGHT));
}

TEST_F(TextEditing, BreakAtTheEndAndDeletingForward) {
    GRObject* o = make(u"abc");
    TBBeginEdit(o, 1);
    // The caret is still before the "a", yet the break goes after the "c": the insertion does not
    // depend on where the caret is.
    TBInsertBreakAtEnd(o, 1);
    std::u16string markup(TBGetTextLength(o, 1), u'\0');
    markup.resize(TBGetTextW(o, markup.data(), 1));
    EXPECT_NE(markup.find(u"abc<="), std::u16string::npos);
    EXPECT_EQ(TBIsModified(o), 1);
    // Back to the start, so that deleting forward removes the "a".
    TEMoveCaret(TBGetEngine(o), 7, 0, 1);
    TBDeleteForward(o);
    // Only two characters are compared because the break added above also shows up in the plain
    // text.
    EXPECT_EQ(plain(o).substr(0, 2), u"bc");
}

TEST_F(TextEditing, HitHandleNeedsAnEnabledHandleUnderThePoint) {
    GRRect r{0, 40, 100, 0};
    struct Case {
        GRPoint point;
        // Bit n - 1 enables handle n: 0x10 is handle 5, which 0x0EF leaves out. The centre handle
        // has bit 8, so 0x0FF keeps the eight outer handles and drops the centre.
        DWORD mask;
        int hit;
        WORD current;
    } cases[] = {
        {{-2, 42}, 0x1FF, 1, 1},  // top-left, two units out
        {{102, -2}, 0x1FF, 1, 5}, // bottom-right
        {{102, -2}, 0x0EF, 0, 0}, // handle 5 disabled
        {{50, 20}, 0x0FF, 0, 0},  // the centre handle disabled
        {{-20, 42}, 0x1FF, 0, 0}, // too far from the handle
    };
    for (const Case& c : cases) {
        // The point is given both as the mouse position and as an argument, so the two agree
        // whichever of them is consulted.
        setMouse(c.point.x, c.point.y);
        EXPECT_EQ(TBHitHandle(&m_ctx, &r, c.point, c.mask, 2), c.hit) << c.point.x;
        // The rows build on each other: the second leaves 5 as the current handle, and the miss in
        // the third must read 0 again.
        EXPECT_EQ(m_view.currentHandle, c.current) << c.point.x;
    }
}

TEST_F(TextEditing, ACaretOutsideTheWindowAsksTheHostToScroll) {
    HWND w = headlessWindow("TextEditingView", 0, 0, 100, 80);
    ASSERT_NE(w, nullptr);
    SetFocus(w);
    m_view.window = w;
    GRObject* o = make(u"ab");
    struct Case {
        // Caret positions are in client pixels of a 100 by 80 window, and the distance is how far
        // the caret lies outside: 130 - 100 = 30 to the right, 95 - 80 = 15 below, 15 for x = -15.
        // Sideways the direction code also depends on afterTyping; the last row lies inside and
        // expects no report.
        POINT caret;
        int afterTyping;
        UINT code;
        int32_t direction, distance;
    } cases[] = {
        {{-15, 20}, 0, 1055, 1002, 15}, {{-15, 20}, 1, 1055, 1006, 15},
        {{130, 20}, 0, 1055, 1001, 30}, {{130, 20}, 1, 1055, 1005, 30},
        {{50, 95}, 0, 1056, 1003, 15},  {{50, -7}, 1, 1056, 1004, 7},
        {{50, 20}, 0, 0, 0, 0},
    };
    std::vector<TBScrollReport> seen;
    // Replaces the fixture's host for this test. Having no captures, the lambda converts to a
    // plain function pointer, so the list it fills has to come in through hostData.
    m_view.hostProc = [](void* data, GRContext*, UINT code, GRParam argument, GRObject*) {
        if (code == 1055 || code == 1056) {
            auto* r = reinterpret_cast<const TBScrollReport*>(argument);
            // Folds the notification code and the direction into one number, so that one
            // comparison checks both: 1055 and 1002 become 10551002. The values are copied out
            // because the report is only reached through the argument pointer.
            static_cast<std::vector<TBScrollReport>*>(data)->push_back(
                {int32_t(code * 10000 + r->direction), r->distance});
        }
        return GRParam{0};
    };
    // Must change together with hostProc, since the lambda casts this pointer to a vector of
    // reports and not to a Host.
    m_view.hostData = &seen;
    // SetCaretPos acts on the caret created here, so it must exist before the cases run.
    CreateCaret(w, nullptr, 1, 10);
    for (const Case& c : cases) {
        seen.clear();
        SetCaretPos(int(c.caret.x), int(c.caret.y));
        TBScrollCaretIntoView(o, c.afterTyping);
        if (c.code == 0) {
            EXPECT_TRUE(seen.empty());
            continue;
        }
        ASSERT_EQ(seen.size(), 1u) << c.caret.x << "," << c.caret.y;
        EXPECT_EQ(seen[0].direction, int32_t(c.code * 10000 + c.direction));
        EXPECT_EQ(seen[0].distance, c.distance);
    }
    DestroyCaret();
    // The view lets go of the window before it is destroyed, so that no later step of the fixture
    // uses a dead handle. The class can be unregistered only once its last window is gone.
    m_view.window = nullptr;
    DestroyWindow(w);
    UnregisterClassA("TextEditingView", nullptr);
}

// The edit area drawn on a canvas through a graphics port, one logical unit
// a pixel with y upward: (x, y) lands on pixel (x, 200 - y).
class EditArea : public TextEditing {
protected:
    static constexpr int kSize = 200;
    void SetUp() override {
        TextEditing::SetUp();
        m_canvas = std::make_unique<gditest::Canvas>(kSize, kSize, RGB(255, 255, 255));
        HDC c = m_canvas->dc();
        // The mode comes first: the extents can be set freely only in an anisotropic or isotropic
        // mapping. The viewport extent of -1 turns y upward, and the origin at 200 puts y = 150 on
        // pixel row 50.
        SetMapMode(c, MM_ANISOTROPIC);
        SetWindowExtEx(c, 1, 1, nullptr);
        SetViewportExtEx(c, 1, -1, nullptr);
        SetViewportOrgEx(c, 0, kSize, nullptr);
        // Entries are in COLORREF order, with red in the low byte, so index 4, 0x00FFFF, is the
        // yellow RGB(255, 255, 0) that the pixel checks look for.
        static const uint32_t colours[] = {0x000000, 0xFFFFFF, 0x808080, 0x0000FF, 0x00FFFF};
        m_gp = GPCreate(m_heap, c, c, colours, 5, nullptr, nullptr, nullptr);
        ASSERT_NE(m_gp, nullptr);
        m_view.port = m_gp;
        ViewSetDC(&m_view, c);
        // Connects the text engine to the hook, so that typing in these tests resizes and repaints
        // the edit area by itself.
        TESetRedrawHook(m_env, TBRedrawHook);
    }
    void TearDown() override {
        // Editing ends while the port and the device context still exist. The view then drops
        // both, the port is destroyed before the canvas whose context it was created on, and the
        // base fixture comes last.
        TBEndEditIfAny(&m_ctx);
        ViewSetDC(&m_view, nullptr);
        m_view.port = nullptr;
        GPDestroy(m_gp);
        m_canvas.reset();
        TextEditing::TearDown();
    }
    // A block at (20, 150)-(60, 130), one line of text, filled with colour 4.
    GRObject* editedBlock() {
        GRStyleBlock style{GR_DEFAULT_FLAG_WORD, GRLineAttr{0, 1, 8, 0}, GRFillAttr{4, 4, 16}, 0,
                           0};
        GRRect r{20, 150, 60, 130};
        GRObject* o = TBCreate(&m_ctx, &r, &style);
        TBReplaceText(&m_ctx, o, u"ab", 2);
        TBBeginEdit(o, 2);
        return o;
    }
    // Pixels of a row between two columns that are not the fill colour.
    int offFill(int row, int from, int to) const {
        int n = 0;
        // The range is half open, so columns 25 to 55 make 30 pixels. They keep clear of the side
        // frames of a block that spans 20 to 60.
        for (int x = from; x < to; ++x)
            n += m_canvas->at(x, row) != RGB(255, 255, 0);
        return n;
    }
    std::unique_ptr<gditest::Canvas> m_canvas;
    GPPort* m_gp = nullptr;
};

TEST_F(EditArea, TheAreaAndItsFrameFollowTheTextAsItGrows) {
    GRObject* o = editedBlock();
    // The block was asked for with bottom 130, but the edit area fits the text: one line takes 10
    // units, 150 - 10 = 140.
    ASSERT_EQ(TBOf(o)->editRect.bottom, 140);
    ASSERT_EQ(m_canvas->at(40, kSize - 145), RGB(255, 255, 0)) << "the edit area is filled";
    // "c" joins the line "ab", and the two breaks put "d" and "e" on lines of their own. Three
    // lines of 10 units bring the bottom to 150 - 30 = 120.
    for (int c : {int('c'), 13, int('d'), 13, int('e')})
        TBEditChar(&m_ctx, c, 0);
    ASSERT_EQ(TBOf(o)->editRect.bottom, 120) << "three lines";
    // The strip the text grew into is filled, the frames drawn before at
    // the old bottoms are gone, and the frame is drawn at the new bottom.
    for (int y = 122; y <= 148; ++y)
        EXPECT_EQ(offFill(kSize - y, 25, 55), 0) << y;
    // Bottom 120 maps to row 80, so y = 121 on row 79 is the last row of the area, and the frame
    // covers it in all 30 columns. A frame left behind at the earlier bottoms 140 or 130 would
    // have shown up in the loop above.
    EXPECT_EQ(offFill(kSize - 121, 25, 55), 30);
    EXPECT_EQ(m_canvas->at(40, kSize - 110), RGB(255, 255, 255)) << "nothing below the area";
}

TEST_F(EditArea, ShrinkingInvalidatesTheStripsTheTextLeft) {
    HWND w = headlessWindow("EditAreaView", 0, 0, kSize, kSize);
    ASSERT_NE(w, nullptr);
    // A new window has its whole area waiting to be painted. Handling its messages and validating
    // it empties the update region, so what is found later comes from TBEditFillDiff.
    platform::user::headless::PumpMessages();
    ValidateRect(w, nullptr);
    m_view.window = w;
    GRObject* o = editedBlock();
    GRRect grown{20, 150, 60, 120}, shrunk{20, 150, 60, 140};
    // The old rectangle goes first and the new one second. The result is 1 when strips were given
    // up and the window has to repaint them, 0 when the area only grew.
    EXPECT_EQ(TBEditFillDiff(&m_ctx, o, &shrunk, &grown, 4), 0) << "growing only fills";
    RECT update{};
    EXPECT_FALSE(GetUpdateRect(w, &update, FALSE));
    EXPECT_EQ(TBEditFillDiff(&m_ctx, o, &grown, &shrunk, 4), 1);
    ASSERT_TRUE(GetUpdateRect(w, &update, FALSE));
    // The strip from 140 down to 120, widened for the frame.
    EXPECT_LE(update.top, kSize - 140);
    // In client pixels the strip runs from row 60 to row 80, and the extra row makes room for the
    // frame.
    EXPECT_GE(update.bottom, kSize - 120 + 1);
    EXPECT_LE(update.left, 20);
    EXPECT_GE(update.right, 60);
    EXPECT_GT(update.top, kSize - 150) << "the part still covered is left alone";
    m_view.window = nullptr;
    DestroyWindow(w);
    UnregisterClassA("EditAreaView", nullptr);
}

TEST_F(TextEditing, LevelThroughAttribute96IsReportedAsTheCaretLevel) {
    GRObject* o = make(u"point");
    TBBeginEdit(o, 2);
    // Starting to edit notifies the host as well; with the log empty, the 1076 found below can
    // only come from setting the attribute.
    m_host.calls.clear();
    ASSERT_EQ(GRObjSendMsg(GRM_SETATTR, o, 96, 3), 1);
    // The level is set through attribute 96 but read back through 64, so both must refer to the
    // same paragraph value.
    EXPECT_EQ(level(o), 3);
    EXPECT_TRUE(notified(1076, 3));
}

TEST_F(TextEditing, HostWordBindsTheViewsPortForText) {
    GRObject* o = make(u"host");
    GPPort port{};
    m_view.port = &port;
    // With no port current beforehand, finding the view's port in gCurPort proves that setting the
    // attribute made it current.
    GPMakeCurrent(nullptr);
    ASSERT_EQ(GRObjSendMsg(GRM_SETATTR, o, 25, 7), 1);
    EXPECT_EQ(gCurPort, &port);
    int32_t v = 0;
    ASSERT_EQ(GRObjSendMsg(GRM_GETATTR, o, 25, reinterpret_cast<GRParam>(&v)), 1);
    EXPECT_EQ(v, 7);
    // The port is a local variable, so both the view and the current-port setting must forget it
    // before the test returns.
    m_view.port = nullptr;
    GPMakeCurrent(nullptr);
}

TEST_F(TextEditing, SettingARunAttributeIsNotTypingACharacter) {
    GRObject* o = make(u"grow");
    TBBeginEdit(o, 2);
    GRClassTextBlock* tb = TBOf(o);
    tb->editMax = GRRect{0, 40, 300, 0};
    GRObjSendMsg(GRM_SETATTR, o, 106, 1);
    ASSERT_EQ(TBSetRunAttr(o, 370, 1, 1, 0), 1);
    // The typed flag is separate from TB_STATE_TYPING in the block's state. Setting a run
    // attribute raises the first but not the second, and the hook's refusal depends on the second.
    EXPECT_EQ(TBGetTypedFlag(), 1);
    // A taller layout is refused only while a character is typed.
    TEFrameGeometry old{};
    old.left = 0, old.top = 40, old.right = 300, old.bottom = 0;
    TEFrameGeometry taller = old;
    taller.bottom = -30;
    RECT update{};
    // The same growth past editMax as in GrowthRulesOfTheRedrawHook, again with attribute 106 set,
    // but accepted here.
    EXPECT_EQ(TBRedrawHook(reinterpret_cast<intptr_t>(o), 0, old, taller, &update), 1);
    EXPECT_FALSE(tb->state & TB_STATE_NO_FIT);
}

TEST_F(TextEditing, CaretMovesMakeRunAttributesReadBeforeTheCaretAgain) {
    GRObject* o = make(u"ab");
    TBBeginEdit(o, 1);
    TEText* text = TBGetEngine(o);
    // One step right passes the "a"; the second step, with 0 as its last argument, extends a
    // selection over the "b" instead of just moving.
    TEMoveCaret(text, 0, 1, 1);
    TEMoveCaret(text, 0, 1, 0);
    ASSERT_EQ(TBSetRunAttr(o, 310, 30, 1, 0), 1); // "b" only
    // Collapses the selection, leaving the caret between "a" and "b".
    TEMoveCaret(text, 0, 0, 1);
    ASSERT_EQ(TBSetRunAttr(o, 370, 1, 1, 0), 1); // at the caret, before "b"
    EXPECT_EQ(TBGetRunAttr(o, 310, nullptr, nullptr), 30) << "what follows the caret";
    auto key = [&](UINT k) {
        TBToolInput in{9, WM_KEYDOWN, k, 0, 0, {}};
        TBToolKey(&m_ctx, &in, 0);
    };
    // Right and then Left bring the caret back to the same place, so the different size read below
    // comes from the cleared typed flag and not from a new position.
    key(VK_RIGHT);
    key(VK_LEFT);
    EXPECT_EQ(TBGetTypedFlag(), 0);
    EXPECT_NE(TBGetRunAttr(o, 310, nullptr, nullptr), 30) << "the size of \"a\"";
}

// The class procedure has no parameter for test data, so the tests reach loggingProc through these
// globals. Null switches the matching part off; a test must reset them before the vector or window
// they refer to goes away.
std::vector<UINT>* g_handleLog = nullptr;
HWND g_caretWindow = nullptr;
bool g_caretSeen = false;
uint32_t g_noCaret = 0; // the window's pixel under the caret without it

// Whether the caret is drawn at its position in the caret window.
bool caretDrawn() {
    // Samples two pixels below the top of the caret and compares with g_noCaret, which must have
    // been read at that same spot while the caret was hidden.
    POINT p{};
    GetCaretPos(&p);
    return ClientPixel(g_caretWindow, int(p.x), int(p.y) + 2) != g_noCaret;
}

// Stands in for TBProc as the class procedure and passes every message on to it, so the block
// behaves as usual while being watched.
GRParam loggingProc(UINT message, GRContext* context, GRObject* object, GRParam p1, GRParam p2) {
    if (g_handleLog && (message == GRM_SHOWHANDLES || message == GRM_HIDEHANDLES ||
                        message == GRM_MARKHANDLES))
        g_handleLog->push_back(message);
    // Looks at the screen at the moment the handles are erased, in the middle of setting an
    // attribute; by the time the setter has returned the caret may be back.
    if (g_caretWindow && message == GRM_HIDEHANDLES)
        g_caretSeen = caretDrawn();
    return TBProc(message, context, object, p1, p2);
}

TEST_F(TextEditing, HandlesAreRedrawnAroundAttributesThatResizeTheFrame) {
    HWND w = headlessWindow("TextHandlesView", 0, 0, 100, 80);
    ASSERT_NE(w, nullptr);
    ViewAttachWindow(&m_ctx, w);
    GRObject* o = make(u"grow");
    std::vector<UINT> log;
    g_handleLog = &log;
    // Registers the text block class again with the same parent and size, changing only the
    // procedure. TBRegister at the end of the test puts the usual one back.
    ASSERT_EQ(GRRegisterClass(GR_CLASS_TEXTBLOCK, loggingProc, GR_CLASS_SHAPE,
                              static_cast<WORD>(sizeof(GRClassTextBlock))),
              1);
    const std::vector<UINT> redrawn{GRM_HIDEHANDLES, GRM_SHOWHANDLES};
    // The first four rows expect the handles to be erased and drawn again. Attribute 350 sends
    // nothing even with handles shown, and 310 sends nothing when they are not.
    struct Case {
        WORD id;
        int32_t value;
        bool shown;
        std::vector<UINT> sent;
    } cases[] = {
        {310, 40, true, redrawn}, {520, 0, true, redrawn}, {610, 0, true, redrawn},
        {80, 30, true, redrawn},  {350, 3, true, {}},      {310, 20, false, {}},
    };
    for (const Case& c : cases) {
        log.clear();
        // The flag is set by hand for each row, and afterwards it must be unchanged: hiding the
        // handles for the redraw is only temporary.
        o->state = BYTE(c.shown ? o->state | GR_STATE_HANDLES : o->state & ~GR_STATE_HANDLES);
        TBSetAttr(&m_ctx, o, c.id, c.value);
        EXPECT_EQ(log, c.sent) << c.id;
        EXPECT_EQ(bool(o->state & GR_STATE_HANDLES), c.shown) << c.id;
    }
    // Several at once erase the handles once and leave the repaint to the view.
    log.clear();
    o->state |= GR_STATE_HANDLES;
    const WORD ids[] = {310, 300, 350};
    const int32_t values[] = {24, 0, 5};
    TBSetAttrs(&m_ctx, o, 0, 3, ids, values);
    // The three attributes together cause one erase, and the handles are then marked instead of
    // shown at once.
    EXPECT_EQ(log, (std::vector<UINT>{GRM_HIDEHANDLES, GRM_MARKHANDLES}));
    EXPECT_TRUE(o->state & GR_STATE_HANDLES);
    // Outside the active view nothing is drawn.
    ViewDetachWindow(&m_ctx, w);
    log.clear();
    // The handle flag is still set here, so the silence comes from the detached window alone.
    TBSetAttr(&m_ctx, o, 310, 50);
    EXPECT_TRUE(log.empty());
    g_handleLog = nullptr;
    TBRegister();
    DestroyWindow(w);
    UnregisterClassA("TextHandlesView", nullptr);
}

TEST_F(TextEditing, TheCaretIsHiddenWhileAnAttributeIsSet) {
    HWND w = headlessWindow("TextCaretView", 0, 0, 300, 80);
    ASSERT_NE(w, nullptr);
    platform::user::headless::PumpMessages();
    SetFocus(w);
    // Gives the text engine a window for its caret and focus, which the fixture's ordinary
    // platform setup is restored without at the end.
    TEPlatformInfo info;
    info.heap = m_heap;
    info.port = &m_port;
    info.caretWindow = w;
    info.focusWindow = w;
    TESetPlatform(m_env, &info);
    ViewAttachWindow(&m_ctx, w);
    GRObject* o = make(u"caret");
    TBBeginEdit(o, 2);
    CreateCaret(w, nullptr, 2, 10);
    SetCaretPos(10, 10);
    // CreateCaret leaves the caret hidden, so the bare pixel can be read now. The spot (10, 12) is
    // the caret position plus the two pixels that caretDrawn adds, and it must be read before
    // ShowCaret.
    g_noCaret = ClientPixel(w, 10, 12);
    ShowCaret(w);
    g_caretWindow = w;
    ASSERT_TRUE(caretDrawn());
    ASSERT_EQ(GRRegisterClass(GR_CLASS_TEXTBLOCK, loggingProc, GR_CLASS_SHAPE,
                              static_cast<WORD>(sizeof(GRClassTextBlock))),
              1);
    // With handles shown, the size change below sends GRM_HIDEHANDLES, the message on which
    // loggingProc samples the caret.
    o->state |= GR_STATE_HANDLES;
    // Starts as true, so the test passes only if the sample was really taken and found no caret.
    g_caretSeen = true;
    TBSetAttr(&m_ctx, o, 310, 200);
    EXPECT_FALSE(g_caretSeen);
    g_caretWindow = nullptr;
    TBRegister();
    // Editing ends while the window is still attached. The engine then gets a platform without
    // windows, before the caret and the window are destroyed.
    TBEndEdit(&m_ctx);
    ViewDetachWindow(&m_ctx, w);
    TEPlatformInfo plain;
    plain.heap = m_heap;
    plain.port = &m_port;
    TESetPlatform(m_env, &plain);
    DestroyCaret();
    DestroyWindow(w);
    UnregisterClassA("TextCaretView", nullptr);
}

} // namespace
