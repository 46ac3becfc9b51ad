// The text tool driven by its events on a view over a memory DC: new blocks
// from a click or a band, clicking into a block, mouse and word selection,
// clicks elsewhere, and ending the edit. Text is measured with fixed metrics:
// 10 units a character, lines 10 high, from the frame's top-left corner.
#include "text_objects_test_fixture.h"

#include "objects/core/tool_machine.h"
#include "objects/core/view_device.h"
#include "platform/gdi/canvas_fixture.h"
#include "platform/user/headless_display.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace textobjtest;

// Records every notification in the order it came, so a test can check a code, its argument or how
// often it was sent. answer1050 starts at 1, which lets editing begin; a test sets it to 0 to
// refuse.
struct Host {
    std::vector<std::pair<UINT, GRParam>> calls;
    GRParam answer1050 = 1;
};

// Every code but 1050 is answered 0. For 1054 that means the host did not take the click or key,
// so the tool carries on by itself.
GRParam hostProc(void* data, GRContext*, UINT code, GRParam argument, GRObject*) {
    auto* host = static_cast<Host*>(data);
    host->calls.emplace_back(code, argument);
    return code == 1050 ? host->answer1050 : 0;
}

// Side of the square canvas in pixels, and also the origin of the upward y axis: logical y 150 is
// pixel row 200 - 150 = 50.
constexpr int kSize = 200;

class TextTool : public TextBlock {
protected:
    // The tool starts idle, so the first event a test feeds is matched against the rows of
    // TB_TOOL_IDLE.
    void SetUp() override {
        TextBlock::SetUp();
        m_view.hostProc = hostProc;
        m_view.hostData = &m_host;
        m_view.currentTool = TB_TOOL_TEXT;
        m_view.toolState = TB_TOOL_IDLE;
        // One logical unit a pixel, y upward: (x, y) lands on pixel (x, kSize - y).
        m_canvas = std::make_unique<gditest::Canvas>(kSize, kSize, RGB(255, 255, 255));
        HDC c = m_canvas->dc();
        SetMapMode(c, MM_ANISOTROPIC);
        SetWindowExtEx(c, 1, 1, nullptr);
        // The negative extent turns y upward and the origin at kSize brings it back onto the
        // canvas: logical y 120 is device -120 + 200 = 80.
        SetViewportExtEx(c, 1, -1, nullptr);
        SetViewportOrgEx(c, 0, kSize, nullptr);
        ViewSetDC(&m_view, c);
    }
    // An edit left open by a test ends while the view still has its DC. The canvas owns that DC,
    // so it goes last, after the view has let go of it.
    void TearDown() override {
        TBEndEditIfAny(&m_ctx);
        ViewSetDC(&m_view, nullptr);
        TextBlock::TearDown();
        m_canvas.reset();
    }
    // Runs one mouse or tracking event straight through the tool's table and answers the new
    // state. Message, key and character stay 0, so the event number alone says what happened; 513
    // to 516 equal the Windows button messages.
    WORD feed(WORD event, int x, int y, WORD modifiers = 0) {
        TBToolInput in{event, 0, 0, 0, modifiers, GRPoint{x, y}};
        return TBToolFeed(&m_ctx, &m_tracker, in);
    }
    // Event 10 is shared by keys and characters; bit 0 of the modifiers marks this input as a
    // character. With Shift (4) the tool therefore sees 5.
    WORD type(int c, WORD modifiers = 0) {
        TBToolInput in{10, WM_CHAR, 0, c, WORD(modifiers | 1), GRPoint{0, 0}};
        return TBToolFeed(&m_ctx, &m_tracker, in);
    }
    void typeText(const char* s) {
        for (; *s; ++s)
            type(*s);
    }
    // The default rectangle runs from y 100 down to 60. Its first line covers y 100 to 90, which
    // is why the tests click at y 95.
    GRObject* block(std::u16string_view text, GRRect r = GRRect{0, 100, 150, 60}) {
        GRObject* o = TBCreate(&m_ctx, &r, nullptr);
        EXPECT_NE(o, nullptr);
        TBReplaceText(&m_ctx, o, text.data(), GRParam(text.size()));
        return o;
    }
    bool notified(UINT code) const {
        for (const auto& c : m_host.calls)
            if (c.first == code)
                return true;
        return false;
    }
    // The buffer is sized from the announced length, then cut to what the engine really delivered.
    std::u16string selected(GRObject* o) {
        TEText* t = TBGetEngine(o);
        std::u16string s(TEGetSelTextLength(t, 2), u'\0');
        s.resize(TEGetSelText(t, 2, s.data(), uint32_t(s.size())));
        return s;
    }
    Host m_host;
    TBToolTracker m_tracker{};
    std::unique_ptr<gditest::Canvas> m_canvas;
};

// The release is one unit off the press and still counts as a click; the block takes its corner
// from the press, x 40.
TEST_F(TextTool, AClickMakesABlockAtThePointAndTypingFillsIt) {
    EXPECT_EQ(feed(513, 40, 120), TB_TOOL_FRAME);
    EXPECT_EQ(feed(514, 41, 121), TB_TOOL_EDIT);
    GRObject* o = m_view.editObject;
    ASSERT_NE(o, nullptr);
    EXPECT_TRUE(notified(1038));
    EXPECT_EQ(TBIsEditing(o), 1);
    EXPECT_EQ(SelIsSelected(o), 1);
    GRClassShape* s = GRShapeOf(o);
    EXPECT_EQ(s->corners[0].x, 40);
    EXPECT_EQ(s->corners[2].x, 40) << "a frame of no width at the click";
    typeText("Hello");
    EXPECT_EQ(plain(o), u"Hello");
    EXPECT_EQ(type(27), TB_TOOL_END); // Escape ends the edit and the tool
    EXPECT_EQ(TBIsEditing(o), 0);
    EXPECT_EQ(m_view.editObject, nullptr);
}

TEST_F(TextTool, ABandMakesABlockOfItsSizeAndIsErased) {
    feed(513, 20, 150);
    EXPECT_EQ(feed(11, 60, 140), TB_TOOL_FRAME);
    EXPECT_EQ(feed(11, 120, 110), TB_TOOL_FRAME);
    // count answers the pixels that differ from the given colour and their bounds. The right bound
    // is exclusive, so a band ending at 120 gives 121.
    RECT box{};
    EXPECT_GT(m_canvas->count(RGB(255, 255, 255), &box), 0) << "the band is drawn";
    EXPECT_EQ(box.left, 20);
    EXPECT_EQ(box.right, 121);
    EXPECT_EQ(box.top, kSize - 150);
    feed(514, 120, 110);
    GRObject* o = m_view.editObject;
    ASSERT_NE(o, nullptr);
    GRRect b{};
    GRGetFrameBounds(o, &b);
    EXPECT_EQ(b.left, 20);
    EXPECT_EQ(b.right, 120);
    EXPECT_EQ(b.top, 150);
    // The edit is ended and the canvas cleared first, so that pixels found later can only come
    // from the second band.
    TBEndEdit(&m_ctx);
    m_canvas->clear(RGB(255, 255, 255));
    // A cancelled band leaves nothing behind.
    m_view.toolState = TB_TOOL_IDLE;
    feed(513, 20, 50);
    feed(11, 70, 20);
    EXPECT_EQ(feed(7, 70, 20), TB_TOOL_END);
    EXPECT_EQ(m_canvas->count(RGB(255, 255, 255)), 0);
    EXPECT_TRUE(notified(1039));
}

TEST_F(TextTool, ABandLostToARepaintIsDrawnAgain) {
    feed(513, 20, 150);
    feed(11, 120, 110);
    m_canvas->clear(RGB(255, 255, 255));
    // Event 2 redraws from the corners kept in the tracker, without a new move. The cancel below
    // must still erase the band completely.
    EXPECT_EQ(feed(2, 120, 110), TB_TOOL_FRAME);
    RECT box{};
    EXPECT_GT(m_canvas->count(RGB(255, 255, 255), &box), 0);
    EXPECT_EQ(box.left, 20);
    EXPECT_EQ(box.right, 121);
    feed(7, 120, 110);
    EXPECT_EQ(m_canvas->count(RGB(255, 255, 255)), 0);
}

TEST_F(TextTool, ArrowKeysWarpThePointer) {
    HWND w = headlessWindow("TextToolView", 10, 20, kSize, kSize);
    ASSERT_NE(w, nullptr);
    m_view.window = w;
    POINT p{};
    // The window's corner is at screen (10, 20), so logical (30, 150) is client (30, 50) and
    // screen (40, 70).
    EXPECT_EQ(feed(4, 30, 150), TB_TOOL_IDLE);
    GetCursorPos(&p);
    EXPECT_EQ(p.x, 40);
    EXPECT_EQ(p.y, 20 + kSize - 150);
    feed(513, 30, 150);
    EXPECT_EQ(feed(4, 70, 100), TB_TOOL_FRAME); // the band follows too
    GetCursorPos(&p);
    EXPECT_EQ(p.x, 80);
    EXPECT_EQ(p.y, 20 + kSize - 100);
    RECT box{};
    m_canvas->count(RGB(255, 255, 255), &box);
    EXPECT_EQ(box.right, 71);
    feed(7, 70, 100);
    // The view drops the handle before the window is destroyed, so TearDown does not work with a
    // dead window.
    m_view.window = nullptr;
    DestroyWindow(w);
    UnregisterClassA("TextToolView", nullptr);
}

TEST_F(TextTool, ClickingABlockEditsItWithTheCaretAtThePoint) {
    GRObject* o = block(u"abcdef");
    // With 10 units a character, x 21 is nearest the boundary at 20, between b and c.
    EXPECT_EQ(feed(513, 21, 95), TB_TOOL_EDIT);
    EXPECT_EQ(m_view.editObject, o);
    EXPECT_TRUE(notified(1035));
    type('X');
    EXPECT_EQ(plain(o), u"abXcdef");
}

TEST_F(TextTool, AHostThatRefusesKeepsTheBlockUnedited) {
    GRObject* o = block(u"abc");
    m_host.answer1050 = 0;
    feed(513, 11, 95);
    EXPECT_EQ(TBIsEditing(o), 0);
    EXPECT_EQ(m_view.editObject, nullptr);
    type('X');
    EXPECT_EQ(plain(o), u"abc");
}

TEST_F(TextTool, DraggingSelectsAndTypingReplacesTheSelection) {
    GRObject* o = block(u"abcdef");
    // The first press only begins the edit; the second one, inside the edited text, starts the
    // selection.
    feed(513, 1, 95);
    EXPECT_EQ(feed(513, 1, 95), TB_TOOL_SELECT);
    EXPECT_EQ(feed(11, 31, 95), TB_TOOL_SELECT);
    EXPECT_EQ(feed(514, 31, 95), TB_TOOL_EDIT);
    EXPECT_EQ(selected(o), u"abc");
    EXPECT_TRUE(notified(1070));
    type('Z');
    EXPECT_EQ(plain(o), u"Zdef");
    // Shift extends from the caret.
    feed(513, 41, 95, 4);
    // The caret stands after Z, and x 41 falls at the end of the four characters, so the selection
    // covers the last three.
    feed(514, 41, 95, 4);
    EXPECT_EQ(selected(o), u"def");
}

TEST_F(TextTool, DraggingOutOfTheTextStartsAutoScrollOnceAndReleaseEndsIt) {
    block(u"abcdef");
    feed(513, 1, 95);
    feed(513, 1, 95);
    feed(11, 1, 10); // well below the edit area
    feed(11, 2, 5);
    // Counted rather than looked up, because the second move outside must not announce the
    // scrolling again.
    int starts = 0;
    for (const auto& c : m_host.calls)
        starts += c.first == 1059;
    EXPECT_EQ(starts, 1);
    feed(514, 2, 5);
    EXPECT_TRUE(notified(1060));
    EXPECT_FALSE(m_tracker.autoScroll);
}

TEST_F(TextTool, ADoubleClickSelectsAWord) {
    GRObject* o = block(u"one two six");
    feed(513, 1, 95);
    EXPECT_EQ(feed(515, 45, 95), TB_TOOL_WORDS);
    EXPECT_EQ(feed(514, 45, 95), TB_TOOL_EDIT);
    // Only the start is compared, so a space selected along with the word does not matter. "two"
    // covers x 40 to 70.
    EXPECT_EQ(selected(o).substr(0, 3), u"two");
    feed(514, 45, 95);
    EXPECT_EQ(feed(515, 45, 95), TB_TOOL_WORDS);
    feed(11, 95, 95); // on into "six": whole words
    feed(514, 95, 95);
    EXPECT_EQ(selected(o).substr(0, 7), u"two six");
    // A new double click narrows the selection to one word, so typing leaves "six" alone.
    feed(515, 45, 95);
    feed(514, 45, 95);
    typeText("ten");
    EXPECT_NE(plain(o).find(u"one ten"), std::u16string::npos);
}

TEST_F(TextTool, ClicksForgetRunAttributesSetAtTheCaret) {
    GRObject* o = block(u"abcdef");
    feed(513, 21, 95);
    // A press and a double click must each clear the flag, which is one for all views; it is set
    // anew in each pass.
    for (WORD event : {WORD(513), WORD(515)}) {
        ASSERT_EQ(TBSetRunAttr(o, 370, 1, 1, 0), 1);
        ASSERT_EQ(TBGetTypedFlag(), 1);
        feed(event, 21, 95);
        EXPECT_EQ(TBGetTypedFlag(), 0) << event;
        feed(514, 21, 95);
    }
}

TEST_F(TextTool, AClickOnAnotherBlockTellsTheHostAndPlacesItsCaret) {
    GRObject* first = block(u"first");
    GRObject* second = block(u"second", GRRect{0, 40, 150, 0});
    feed(513, 1, 95);
    ASSERT_EQ(m_view.editObject, first);
    // Drops what the first click reported, leaving only the notifications of the second.
    m_host.calls.clear();
    feed(513, 21, 35);
    bool told = false;
    for (const auto& c : m_host.calls)
        told = told || (c.first == 1054 && c.second == reinterpret_cast<GRParam>(second));
    EXPECT_TRUE(told);
    EXPECT_FALSE(m_tracker.handedOver);
    EXPECT_EQ(TEIsSelEmpty(TBGetEngine(second)), 1);
    EXPECT_EQ(TEMoveCaret(TBGetEngine(second), 0, 0, 1), 1) << "the caret left the start";
}

TEST_F(TextTool, AClickOutsideTheTextEndsTheEditForTheSelectionTool) {
    GRObject* o = block(u"abc");
    feed(513, 1, 95);
    // The point lies right of and below the block, whose frame ends at x 150 and y 60.
    EXPECT_EQ(feed(513, 190, 10), TB_TOOL_END);
    EXPECT_TRUE(m_tracker.handedOver);
    EXPECT_EQ(TBIsEditing(o), 0);
    EXPECT_EQ(m_view.editObject, nullptr);
}

TEST_F(TextTool, ShiftEnterEndsTheEditAndTheTool) {
    GRObject* o = block(u"abc");
    feed(513, 31, 95);
    EXPECT_EQ(type(13, 4), TB_TOOL_END);
    EXPECT_EQ(TBIsEditing(o), 0);
    EXPECT_TRUE(notified(1034));
}

TEST_F(TextTool, RightClickWhileEditingTellsTheHost) {
    block(u"abc");
    feed(513, 1, 95);
    EXPECT_EQ(feed(516, 5, 95), TB_TOOL_EDIT);
    EXPECT_TRUE(notified(1065));
}

} // namespace

namespace {

// The same tool selected on the view's tool machine and fed window input.
TEST_F(TextTool, RunsOnTheToolRegistry) {
    // This run uses the tracker the registered tool keeps for the view, not m_tracker. The core
    // tools are needed as well, since ending the edit falls back to the pointer tool.
    TrkRegisterCoreTools();
    TBRegisterTool();
    TrkInitViewTools(&m_view);
    ASSERT_EQ(TrkSelectTool(&m_ctx, GR_TOOL_TEXT), GR_TOOL_TEXT);
    // Device (40, 80) is logical (40, 120).
    TrkDispatch(&m_ctx, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(40, 80));
    EXPECT_EQ(m_view.toolState, TB_TOOL_FRAME);
    TrkDispatch(&m_ctx, WM_LBUTTONUP, 0, MAKELPARAM(40, 80));
    EXPECT_EQ(m_view.toolState, TB_TOOL_EDIT);
    GRObject* o = m_view.editObject;
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(GRShapeOf(o)->corners[0].x, 40);
    for (char c : std::string("Hi"))
        TrkDispatch(&m_ctx, WM_CHAR, WPARAM(c), 1);
    EXPECT_EQ(plain(o), u"Hi");
    TrkDispatch(&m_ctx, WM_CHAR, 27, 1); // Escape ends the edit and the tool
    // Fed directly, the tool stops at TB_TOOL_END; here the machine goes on from there to the
    // pointer tool in its idle state.
    EXPECT_EQ(m_view.toolState, TRK_STATE_IDLE) << m_view.currentTool;
    EXPECT_EQ(TBIsEditing(o), 0);
    EXPECT_EQ(m_view.editObject, nullptr);
    EXPECT_EQ(m_view.currentTool, TRK_TOOL_POINTER);
}

} // namespace
