// In-place editing: starting and ending, rotation set aside, keys and
// characters, and the growth rules of the redraw callback.
#include "text_objects_test_fixture.h"

#include <utility>
#include <vector>

namespace {

using namespace textobjtest;

struct Host {
    std::vector<std::pair<UINT, GRParam>> calls;
    GRParam answer1050 = 1;
    GRParam answer1054 = 0;
};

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
    GRObject* make(std::u16string_view text) {
        GRRect r{0, 40, 300, 0};
        GRObject* o = TBCreate(&m_ctx, &r, nullptr);
        EXPECT_NE(o, nullptr);
        TBReplaceText(&m_ctx, o, text.data(), GRParam(text.size()));
        return o;
    }
    bool notified(UINT code, GRParam argument) const {
        for (const auto& c : m_host.calls)
            if (c.first == code && c.second == argument)
                return true;
        return false;
    }
    int level(GRObject* o) {
        int32_t v = 0;
        GRObjSendMsg(GRM_GETATTR, o, 64, reinterpret_cast<GRParam>(&v));
        return v;
    }
    Host m_host;
};

TEST_F(TextEditing, HostMayRefuse) {
    GRObject* o = make(u"text");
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
    double angle = 30 / 57.2957795128;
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
    EXPECT_EQ(TBEditChar(&m_ctx, 27, 0), 2); // Escape ends editing
    EXPECT_EQ(TBIsEditing(o), 0);
    EXPECT_EQ(m_view.editObject, nullptr);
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
    for (int i = 0; i < 5; ++i)
        TBEditChar(&m_ctx, 9, 0);
    EXPECT_EQ(level(o), 5);
    EXPECT_EQ(plain(o), u"point"); // no tab went into the text
}

TEST_F(TextEditing, KeysTheTextDoesNotUseGoToTheHost) {
    GRObject* o = make(u"ab");
    TBBeginEdit(o, 2);
    m_host.answer1054 = 1;
    TBEditKey(&m_ctx, VK_RIGHT, 0);
    EXPECT_TRUE(notified(1054, VK_RIGHT));
    m_host.calls.clear();
    TBEditKey(&m_ctx, VK_LEFT, 0); // the caret moves: nothing offered
    EXPECT_FALSE(notified(1054, VK_LEFT));
    // Ctrl+Right with attribute 130 set does not move and is offered.
    GRObjSendMsg(GRM_SETATTR, o, 130, 1);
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
    std::u16string markup(TBGetTextLength(o, 1), u'\0');
    markup.resize(TBGetTextW(o, markup.data(), 1));
    EXPECT_NE(markup.find(u"Hi<=y"), std::u16string::npos);
    EXPECT_EQ(TBIsModified(o), 1);
    EXPECT_EQ(TBEditChar(&m_ctx, 13, 4), 2); // Shift+Enter ends editing
    EXPECT_EQ(TBIsEditing(o), 0);
}

TEST_F(TextEditing, GrowthRulesOfTheRedrawHook) {
    GRObject* o = make(u"grow");
    TBBeginEdit(o, 2);
    GRClassTextBlock* tb = TBOf(o);
    tb->editMax = GRRect{0, 40, 300, 0};
    TEFrameGeometry old{};
    old.left = 0, old.top = 40, old.right = 300, old.bottom = 0;
    TEFrameGeometry taller = old;
    taller.bottom = -30;
    RECT update{};
    // Attribute 106 while a character is typed: no taller than the maximum.
    GRObjSendMsg(GRM_SETATTR, o, 106, 1);
    tb->state |= TB_STATE_TYPING;
    EXPECT_EQ(TBRedrawHook(reinterpret_cast<intptr_t>(o), 0, old, taller, &update), 0);
    EXPECT_TRUE(tb->state & TB_STATE_NO_FIT);
    EXPECT_EQ(update.bottom, 0);
    // Without it the edit rectangles follow the text and only grow.
    tb->state &= BYTE(~(TB_STATE_NO_FIT | TB_STATE_106 | TB_STATE_TYPING));
    EXPECT_EQ(TBRedrawHook(reinterpret_cast<intptr_t>(o), 0, old, taller, &update), 1);
    EXPECT_EQ(tb->editRect.bottom, -30);
    EXPECT_EQ(tb->editMax.bottom, -30);
    EXPECT_EQ(TBRedrawHook(reinterpret_cast<intptr_t>(o), 0, taller, old, &update), 1);
    EXPECT_EQ(tb->editRect.bottom, 0);
    EXPECT_EQ(tb->editMax.bottom, -30);
}

TEST_F(TextEditing, HandlePositions) {
    GRRect r{0, 40, 100, 0};
    struct Case {
        int handle;
        GRPoint at;
    } cases[] = {{1, {-2, 42}}, {2, {50, 42}}, {3, {102, 42}}, {4, {102, 20}}, {5, {102, -2}},
                 {6, {50, -2}}, {7, {-2, -2}}, {8, {-2, 20}},  {0, {50, 20}},  {12, {0, 40}}};
    for (const Case& c : cases) {
        GRPoint p{};
        TBHandlePos(c.handle, &r, &p, 2);
        EXPECT_EQ(p.x, c.at.x) << c.handle;
        EXPECT_EQ(p.y, c.at.y) << c.handle;
    }
    EXPECT_EQ(TBPtInRect(&r, GRPoint{100, 0}), 1);
    EXPECT_EQ(TBPtInRect(&r, GRPoint{101, 0}), 0);
}

} // namespace
