// The text service functions and the live-link messages.
#include "text_objects_test_fixture.h"

#include "objects/core/property_lists.h"

namespace {

using namespace textobjtest;

class TextServices : public TextBlock {
protected:
    // A failed creation is reported but the null is still handed back, so each test checks the
    // pointer before it goes on.
    GRObject* make() {
        GRRect r{0, 40, 200, 0};
        GRObject* o = TBCreate(&m_ctx, &r, nullptr);
        EXPECT_NE(o, nullptr);
        return o;
    }
    // Goes back from the style the engine reports for the selection to its level number, which
    // shows the level at the caret without reading any markup.
    static int styleLevelAtCaret(GRObject* o) {
        int count = 0;
        return TBLevelOfStyle(TBOf(o), TEGetSelStyle(TBGetEngine(o), &count));
    }
};

TEST_F(TextServices, LevelTextGoesInAtItsLevel) {
    GRObject* o = make();
    ASSERT_NE(o, nullptr);
    // Levels run from 1 to 5. With 0 and 6, one step past either end, the call hands back the
    // level it was given, inserts nothing and defines no level style on the way.
    for (int level : {0, 6}) {
        EXPECT_EQ(TBInsertLevelText(o, "x", 1, level), level);
        EXPECT_EQ(plain(o), u"");
    }
    EXPECT_EQ(TBOf(o)->levels[1], nullptr);
    EXPECT_EQ(TBAppendLevelText(o, "Point", 5, 2), 1);
    EXPECT_EQ(plain(o), u"Point");
    ASSERT_NE(TBOf(o)->levels[1], nullptr);
    EXPECT_EQ(styleLevelAtCaret(o), 2);
    char name[16] = {};
    TEGetStyleNameMb(TBOf(o)->levels[1], name, sizeof name);
    EXPECT_STREQ(name, "Level2");
    EXPECT_EQ(TBIsModified(o), 1);
    TBSetModified(o, 0);
    EXPECT_EQ(TBIsModified(o), 0);
}

TEST_F(TextServices, TextInAndOut) {
    GRObject* a = make();
    GRObject* b = make();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(TBIsEmpty(a), 1);
    TBSetText(a, "Hello", 5);
    EXPECT_EQ(TBIsEmpty(a), 0);
    EXPECT_EQ(TBGetTextLength(a, 0), 5);
    EXPECT_GT(TBGetTextLength(a, 1), 5); // with the style tag
    char buffer[32] = {};
    EXPECT_GT(TBGetText(a, buffer, 0), 0u);
    EXPECT_STREQ(buffer, "Hello");
    TBSetText(b, "old", 3);
    ASSERT_EQ(TBCopyText(a, b), 1);
    EXPECT_EQ(plain(b), u"Hello");
    // Replacing without flags replaces the whole text.
    TBSetTextW(b, u"New", 3);
    EXPECT_EQ(plain(b), u"New");
    // Objects that are not text are left alone.
    GRRect r{0, 10, 10, 0};
    GRObject* shape = GRShapeCreate(&m_ctx, &r, nullptr);
    EXPECT_EQ(TBSetText(shape, "x", 1), 0);
    EXPECT_EQ(TBCopyText(a, shape), 0);
    EXPECT_EQ(TBIsEmpty(nullptr), 0);
}

TEST_F(TextServices, CopiesTextLongerThanSixteenBitsWithoutOverrunningItsBuffer) {
    GRObject* a = make();
    GRObject* b = make();
    ASSERT_TRUE(a && b);
    // Its markup is just over 65536 units, so 16 bits of its length would
    // size the buffers for a few characters.
    std::u16string paragraph(32768, u'q');
    std::u16string text = paragraph + u"<=" + paragraph;
    TEText* engine = TBGetEngine(a);
    ASSERT_EQ(TEReplaceText(engine, 0, text.data(), static_cast<uint32_t>(text.size())), 1);
    // 32768 + 2 + 32768 is 65538 units before any tag, and cut to 16 bits that leaves 2. If the
    // length did not cross the limit, the copies below would prove nothing.
    ASSERT_GT(GRObjSendMsg(GRM_GETTEXTLEN, a, 1, 0), 0xFFFF);
    TBSetText(b, "old", 3);
    // Native text that long is more than the engine converts: refused.
    EXPECT_EQ(TBCopyText(a, b), 0);
    // The refusal has to leave the target whole: its old text is still there.
    EXPECT_TRUE(plain(b) == u"old");
    ASSERT_EQ(TBCopyTextW(a, b), 1);
    EXPECT_EQ(plain(b).size(), plain(a).size());
    EXPECT_TRUE(plain(b) == plain(a));
}

TEST_F(TextServices, PaintsWithoutAView) {
    GRObject* o = make();
    ASSERT_NE(o, nullptr);
    TBSetText(o, "Hello", 5);
    m_ctx.view = nullptr;
    TBPaint(&m_ctx, o); // the text context's port is drawn into
    m_ctx.view = &m_view;
    EXPECT_EQ(m_port.primaryDC, m_dc);
}

TEST_F(TextServices, EngineBracket) {
    GRObject* o = make();
    ASSERT_NE(o, nullptr);
    TEText* text = nullptr;
    // The last argument picks what the call does: with 4 the engine comes back through the pointer
    // and the answer is 0, with 1 the engine is left active, and with 2 it is deactivated.
    EXPECT_EQ(TBGetEngine(o, &text, 4), 0);
    EXPECT_EQ(text, TBGetEngine(o));
    TBGetEngine(o, nullptr, 1);
    EXPECT_EQ(TEIsActive(text), 1);
    EXPECT_EQ(TBGetEngine(o, nullptr, 2), 1); // was active, now is not
    EXPECT_EQ(TEIsActive(text), 0);
}

TEST_F(TextServices, SuppressionSavesAndRestoresTheState) {
    GRObject* o = make();
    ASSERT_NE(o, nullptr);
    // 11 is the editing state and not the idle one, so its return shows that the saved state was
    // put back and not a fixed default. Meanwhile the block denies being text and its paint
    // message answers 0.
    m_view.toolState = 11;
    TBSuppressText(&m_ctx, 1);
    EXPECT_EQ(m_view.toolState, TB_VIEW_SUPPRESS);
    EXPECT_EQ(GRObjSendMsg(GRM_ISTEXT, o, 0, 0), 0);
    EXPECT_EQ(GRObjSendMsg(GRM_PAINT, o, 0, 0), 0);
    TBSuppressText(&m_ctx, 0);
    EXPECT_EQ(m_view.toolState, 11);
    EXPECT_EQ(GRObjSendMsg(GRM_ISTEXT, o, 0, 0), 1);
}

TEST_F(TextServices, LinksWithoutALinkService) {
    GRObject* o = make();
    ASSERT_NE(o, nullptr);
    BYTE data[300] = {};
    EXPECT_EQ(GRObjSendMsg(71, o, reinterpret_cast<GRParam>(data), IO_VERSION_10), 0);
    EXPECT_EQ(GRObjSendMsg(70, o, 0, 0), 1);
    EXPECT_EQ(GRPropHas(o, TB_PROP_LINK), 0);
    // Fourteen characters and their terminator. Even a record that holds a link text attaches no
    // property here.
    std::memcpy(data, "app|topic!item", 15);
    GRReadLinkRec(o, data, 257, IO_VERSION_8_0);
    EXPECT_EQ(GRPropHas(o, TB_PROP_LINK), 0);
    EXPECT_EQ(GRObjSendMsg(1003, o, 0, 0), 0);
}

} // namespace
