// Dialog templates: what the builder writes reads back, the EX form, and
// damaged templates are refused instead of read past their end.
#include "platform/user/dialog_template.h"

#include <gtest/gtest.h>

#include <vector>

namespace platform::user {
namespace {

TEST(DialogTemplate, BuilderRoundTrip) {
    DialogTemplateBuilder b(WS_POPUP | WS_CAPTION, 1, 2, 100, 50, "Caption", 9, "Helv");
    b.item(kClassButton, "&OK", IDOK, WS_CHILD | BS_DEFPUSHBUTTON, 5, 6, 40, 14)
        .item("MyClass", "text", 300, WS_CHILD, 7, 8, 9, 10, WS_EX_CLIENTEDGE);
    DialogTemplate t;
    ASSERT_TRUE(ParseDialogTemplate(b.bytes(), t));
    EXPECT_FALSE(t.extended);
    EXPECT_EQ(t.style, DWORD(WS_POPUP | WS_CAPTION | DS_SETFONT));
    EXPECT_EQ(t.title, "Caption");
    EXPECT_EQ(t.pointSize, 9);
    EXPECT_EQ(t.face, "Helv");
    EXPECT_EQ(t.x, 1);
    EXPECT_EQ(t.cy, 50);
    ASSERT_EQ(t.items.size(), 2u);
    EXPECT_EQ(t.items[0].cls.ordinal, kClassButton);
    EXPECT_EQ(t.items[0].title.text, "&OK");
    EXPECT_EQ(t.items[0].id, UINT(IDOK));
    EXPECT_EQ(t.items[1].cls.text, "MyClass");
    EXPECT_EQ(t.items[1].exStyle, DWORD(WS_EX_CLIENTEDGE));
    EXPECT_EQ(t.items[1].cx, 9);
}

// An EX template written by hand, byte by byte.
std::vector<BYTE> ExTemplate() {
    std::vector<BYTE> v;
    auto w16 = [&](uint16_t x) {
        v.push_back(BYTE(x));
        v.push_back(BYTE(x >> 8));
    };
    auto w32 = [&](uint32_t x) {
        w16(uint16_t(x));
        w16(uint16_t(x >> 16));
    };
    auto text = [&](const char* s) {
        for (; *s; ++s)
            w16(uint16_t(*s));
        w16(0);
    };
    w16(1);
    w16(0xFFFF);
    w32(77); // help id
    w32(0);  // ex style
    w32(WS_POPUP | DS_SETFONT);
    w16(1); // one item
    w16(0);
    w16(0);
    w16(80);
    w16(40);
    w16(0); // menu
    w16(0); // class
    text("Ex");
    w16(8);
    w16(700);
    v.push_back(1);
    v.push_back(0); // points, weight, italic, charset
    text("Face");
    while (v.size() % 4)
        v.push_back(0);
    w32(5); // help id
    w32(0);
    w32(WS_CHILD | WS_VISIBLE);
    w16(1);
    w16(2);
    w16(30);
    w16(12);
    w32(0x12345); // a 32-bit id
    w16(0xFFFF);
    w16(kClassEdit);
    w16(0xFFFF);
    w16(42); // an ordinal title
    w16(0);
    return v;
}

TEST(DialogTemplate, ExtendedForm) {
    std::vector<BYTE> v = ExTemplate();
    DialogTemplate t;
    ASSERT_TRUE(ParseDialogTemplate(v, t));
    EXPECT_TRUE(t.extended);
    EXPECT_EQ(t.helpId, 77u);
    EXPECT_EQ(t.weight, 700);
    EXPECT_EQ(t.italic, 1);
    EXPECT_EQ(t.face, "Face");
    ASSERT_EQ(t.items.size(), 1u);
    EXPECT_EQ(t.items[0].id, 0x12345u);
    EXPECT_EQ(t.items[0].title.ordinal, 42);
    EXPECT_EQ(PredefinedClassName(t.items[0].cls.ordinal), std::string("EDIT"));
}

TEST(DialogTemplate, EveryTruncationIsRefused) {
    std::vector<BYTE> full = ExTemplate();
    for (size_t n = 0; n + 2 < full.size(); ++n) {
        std::vector<BYTE> cut(full.begin(), full.begin() + long(n));
        DialogTemplate t;
        EXPECT_FALSE(ParseDialogTemplate(cut, t)) << n;
    }
    DialogTemplateBuilder b(WS_POPUP, 0, 0, 10, 10, "x");
    b.item(kClassButton, "a", 1, WS_CHILD, 0, 0, 1, 1);
    std::span<const BYTE> bytes = b.bytes();
    for (size_t n = 0; n + 2 < bytes.size(); ++n) {
        DialogTemplate t;
        EXPECT_FALSE(ParseDialogTemplate(bytes.first(n), t)) << n;
    }
}

TEST(DialogTemplate, CountBeyondTheDataIsRefused) {
    DialogTemplateBuilder b(WS_POPUP, 0, 0, 10, 10, "x");
    b.item(kClassButton, "a", 1, WS_CHILD, 0, 0, 1, 1);
    std::vector<BYTE> v(b.bytes().begin(), b.bytes().end());
    v[8] = 200; // items claimed
    DialogTemplate t;
    EXPECT_FALSE(ParseDialogTemplate(v, t));
}

} // namespace
} // namespace platform::user
