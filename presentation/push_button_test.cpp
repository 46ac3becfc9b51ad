// Push buttons: their attributes, their file form read back through a
// saved presentation, drawing (the raised face for action 9, nothing for
// printouts) and hit tests.
#include "presentation/push_button.h"

#include "presentation/colour_library.h"
#include "presentation/page_test_fixture.h"
#include "presentation/presentation_writer.h"

#include "objects/core/object_api.h"
#include "objects/core/object_core.h"
#include "objects/core/object_edit.h"
#include "objects/core/object_lists.h"
#include "text/objects/text_objects.h"


namespace {

int32_t Attr(GRObject* o, WORD id) {
    int32_t v = -12345;
    GRGetAttr(o, id, &v);
    return v;
}

class PushButtons : public prstest::PageTest {
protected:
    void SetUp() override {
        prstest::PageTest::SetUp();
        BtnRegister(); // other tests of this program put a stand-in class 30 in its place
        rect = box(0.25, 0.25, 0.75, 0.75);
    }
    GRObject* button(int32_t action, const char* text) {
        GRObject* b = BtnCreate(page->objects, &rect, action, text);
        if (b && GRObjectIndex(b) == 0)
            GRInsertObject(page->objects, b);
        return b;
    }
    testkit::Image draw(int32_t paintFlags) { return drawPage(200, 150, paintFlags); }
    GRRect rect{};
};

TEST_F(PushButtons, AttributesKeepTheirLimitsAndActionsRestyle) {
    GRObject* b = button(BTN_ACTION_TEXT, "Title");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(GRGetClass(b), GR_CLASS_BUTTON);
    EXPECT_EQ(Attr(b, BTN_ATTR_LINK_ID), -1); // a normal page's button links nothing
    const struct {
        WORD id;
        int32_t set, got;
    } rows[] = {{BTN_ATTR_LINK_ID, 250, 199}, {BTN_ATTR_LINK_ID, 42, 42},   {BTN_ATTR_ORDER, 0, 1},
                {BTN_ATTR_ORDER, -7, 1},       {BTN_ATTR_ORDER, 3, 3},       {BTN_ATTR_BAR_MEMBER, 1, 1},
                {BTN_ATTR_ORDERED, 1, 1},      {BTN_ATTR_ATTACHMENT, 5, 5}, {BTN_ATTR_TEXT_EDITED, 1, 0}};
    for (const auto& r : rows) {
        GRSetAttr(b, r.id, r.set);
        EXPECT_EQ(Attr(b, r.id), r.got) << r.id << " := " << r.set;
    }
    // 0 -> 9: a solid outline in the colours nearest black and light grey;
    // back to 0: no outline and the placeholder colours.
    ClrLib* lib = PrsGetColorLib(doc);
    GRSetAttr(b, BTN_ATTR_ACTION, 9);
    EXPECT_EQ(Attr(b, BTN_ATTR_ACTION), 9);
    EXPECT_EQ(Attr(b, BTN_ATTR_LABEL), 39);
    EXPECT_EQ(Attr(b, 5), 7);
    EXPECT_EQ(Attr(b, 1), ClrFindNearest(lib, RGB(0, 0, 0)));
    EXPECT_EQ(Attr(b, 9), ClrFindNearest(lib, RGB(192, 192, 192)));
    GRSetAttr(b, BTN_ATTR_ACTION, 0);
    EXPECT_EQ(Attr(b, 5), 8);
    EXPECT_EQ(Attr(b, 1), 283);
    EXPECT_EQ(Attr(b, 9), 261);
    EXPECT_EQ(Attr(b, BTN_ATTR_LABEL), 26);
    // The text of a normal page's plain button is no text object for typing.
    GRSetAttr(b, BTN_ATTR_ACTION, 9);
    EXPECT_EQ(GRObjSendMsg(GRM_ISTEXT, b, 0, 0), 0);
}

TEST_F(PushButtons, FileFormRoundTripsAndShortRecordsKeepTheirDefaults) {
    BtnData d{};
    d.action = 9;
    d.linkId = 104;
    d.labelId = 39;
    d.order = 4;
    d.flags = BTN_FLAG_BAR | BTN_FLAG_ORDERED | BTN_FLAG_PAGE_COPY;
    BYTE bytes[BTN_RECORD_BYTES];
    BtnToBytes(d, bytes);
    EXPECT_EQ(bytes[10], BTN_FILE_BAR | BTN_FILE_ORDERED | BTN_FILE_PAGE_COPY);
    BtnData back{};
    BYTE flags = 0;
    BtnFromBytes(bytes, sizeof bytes, &back, &flags);
    EXPECT_EQ(back.action, 9);
    EXPECT_EQ(back.linkId, 104);
    EXPECT_EQ(back.labelId, 39);
    EXPECT_EQ(back.order, 4);
    EXPECT_EQ(back.flags, d.flags);
    // Ten bytes: no order word, which stays 1.
    BtnFromBytes(bytes, 10, &back, &flags);
    EXPECT_EQ(back.order, 1);
    EXPECT_EQ(back.labelId, 39);

    // Through a saved presentation.
    GRObject* b = button(9, "Next page");
    ASSERT_NE(b, nullptr);
    GRSetAttr(b, BTN_ATTR_LINK_ID, 120);
    GRSetAttr(b, BTN_ATTR_ORDER, 2);
    std::string file = path("buttons.prs");
    ASSERT_EQ(PrsSaveToFile(doc, file.c_str(), 0, 0), 0);
    int rc = -1;
    PrsDoc* again = loadFile(file, &rc);
    ASSERT_NE(again, nullptr);
    ASSERT_EQ(rc, 0);
    PrsPage* p = PrsPageNthPage(again->lists[0], 1);
    GRObject* read = nullptr;
    for (GRObject* o = p ? p->objects->head : nullptr; o; o = o->next)
        if (GRGetClass(o) == GR_CLASS_BUTTON)
            read = o;
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(Attr(read, BTN_ATTR_ACTION), 9);
    EXPECT_EQ(Attr(read, BTN_ATTR_LINK_ID), 120);
    EXPECT_EQ(Attr(read, BTN_ATTR_ORDER), 2);
    std::string text(size_t(TBGetTextLength(read, 0)) + 1, '\0');
    TBGetText(read, text.data(), 0);
    EXPECT_STREQ(text.c_str(), "Next page");
}

TEST_F(PushButtons, DrawnWithTheirFaceForTheScreenNotForPrintoutsAndHit) {
    GRObject* b = button(9, "Go");
    ASSERT_NE(b, nullptr);
    COLORREF face = GetSysColor(COLOR_BTNFACE);
    uint32_t want = (GetRValue(face) << 16) | (GetGValue(face) << 8) | GetBValue(face);
    testkit::Image shown = draw(0), printed = draw(1);
    auto count = [&](const testkit::Image& img, uint32_t c) {
        int n = 0;
        for (uint32_t p : img.pixels)
            n += (p & 0xFFFFFF) == c;
        return n;
    };
    // The face fills most of the button's quarter of the page.
    EXPECT_GT(count(shown, want), 200 * 150 / 4 / 2);
    EXPECT_EQ(count(printed, want), 0);
    // White strips along the top and left edges, shadows along the others.
    COLORREF shadow = GetSysColor(COLOR_BTNSHADOW);
    uint32_t dark = (GetRValue(shadow) << 16) | (GetGValue(shadow) << 8) | GetBValue(shadow);
    // The button spans rows 37-112 and columns 50-149 of the page.
    EXPECT_EQ(shown.at(100, 38) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(shown.at(51, 75) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(shown.at(100, 111) & 0xFFFFFF, dark);
    EXPECT_EQ(shown.at(148, 75) & 0xFFFFFF, dark);
    EXPECT_EQ(shown.at(100, 60) & 0xFFFFFF, want);

    int32_t cx = (rect.left + rect.right) / 2, cy = (rect.top + rect.bottom) / 2;
    GRRect inside{cx - 5, cy + 5, cx + 5, cy - 5};
    GRRect outside{pageRect.left + 5, pageRect.top - 5, pageRect.left + 15, pageRect.top - 15};
    EXPECT_NE(GRHitTest(page->objects, b, &inside, 0), 0);
    EXPECT_EQ(GRHitTest(page->objects, b, &outside, 0), 0);
}

} // namespace
