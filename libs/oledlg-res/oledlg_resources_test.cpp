// The English resource library of the OLE dialogs: its mark, every
// template with the controls the library addresses, the strings, the
// picture strips and the pointers.
#include "platform/user/dialog_template.h"
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Each test loads the library afresh from the directory in PGT_ROOT. A failed ASSERT in SetUp
// keeps the test body from running, so the tests may rely on lib being set.
class OleDialogResources : public ::testing::Test {
protected:
    void SetUp() override {
        const char* root = std::getenv("PGT_ROOT");
        ASSERT_NE(root, nullptr);
        lib = LoadLibraryA((std::string(root) + "/VRDLG13EN.DLL").c_str());
        ASSERT_NE(lib, nullptr) << "libvrdlg13en.so is not installed in " << root;
    }
    void TearDown() override { FreeLibrary(lib); }
    // An id without a string gives an empty text, which then shows up as a mismatch. Up to 399
    // characters fit beside the terminator.
    std::string text(UINT id) {
        char buf[400] = {};
        LoadStringA(lib, id, buf, sizeof buf);
        return buf;
    }
    HMODULE lib = nullptr;
};

TEST_F(OleDialogResources, CarriesTheMarkTheLibraryChecks) {
    HRSRC mark = FindResourceA(lib, MAKEINTRESOURCEA(8721), RT_RCDATA);
    ASSERT_NE(mark, nullptr);
    // The size is settled first, so the comparison below reads exactly the two bytes that are
    // there.
    ASSERT_EQ(SizeofResource(lib, mark), 2u);
    EXPECT_EQ(std::memcmp(LockResource(LoadResource(lib, mark)), "BM", 2), 0);
}

TEST_F(OleDialogResources, EveryTemplateHoldsTheControlsTheDialogsAddress) {
    using platform::user::DialogTemplate;
    // An empty title means the template must have none. The check on controls runs one way only:
    // each id listed must be in the template, while further controls in it are accepted.
    struct Case {
        WORD id;
        const char* title;
        std::vector<int> controls;
    } cases[] = {
        {32244,
         "",
         {220, 221, 222, 206, 2, 210, 201, 209, 99, 98, 202, 212, 219, 320, 218, 216, 217}},
        {32245,
         "Manage Links",
         {220, 221, 222, 223, 206, 2, 210, 201, 209, 99, 98, 202, 212, 216, 217}},
        {32251, "Paste Special", {500, 501, 513, 503, 504, 505, 1, 2, 99, 509, 510, 511}},
        {32253, "Open", {257, 258, 266, 263, 264, 261, 262, 259, 260, 1, 2, 1038, 309}},
        {32257,
         "Edit Link",
         {257, 258, 265, 266, 263, 270, 264, 261, 262, 259, 260, 1153, 1, 2, 1038, 309, 267, 269}},
        {32255, "", {905, 907, 999, 906}},
    };
    for (const Case& c : cases) {
        auto bytes = platform::resources::dialogTemplate(lib, MAKEINTRESOURCEA(c.id));
        // An ASSERT, because parsing and the searches below make no sense without the template's
        // bytes.
        ASSERT_FALSE(bytes.empty()) << c.id;
        DialogTemplate t;
        ASSERT_TRUE(platform::user::ParseDialogTemplate(bytes, t)) << c.id;
        EXPECT_EQ(t.title, c.title) << c.id;
        for (int id : c.controls) {
            bool found = false;
            for (const auto& item : t.items)
                found = found || int(item.id) == id;
            EXPECT_TRUE(found) << "template " << c.id << " lacks control " << id;
        }
    }
    // Edit Links has no template of its own: the caller brings one.
    EXPECT_EQ(FindResourceA(lib, MAKEINTRESOURCEA(32252), RT_DIALOG), nullptr);
}

TEST_F(OleDialogResources, PromptsKeepOneValueWhereTheyShowOne) {
    using platform::user::DialogTemplate;
    for (WORD id : {32256, 32260, 32261, 32262, 32263, 32264, 32265, 32266, 32267, 32269}) {
        DialogTemplate t;
        ASSERT_TRUE(platform::user::ParseDialogTemplate(
            platform::resources::dialogTemplate(lib, MAKEINTRESOURCEA(id)), t))
            << id;
        std::string message;
        // The message stays empty when a template lacks control 901. The templates that must show
        // a value then fail the count, while the others still pass.
        for (const auto& item : t.items)
            if (item.id == 901)
                message = item.title.text;
        // Counts every %s in the message, so the check catches a missing place as well as a second
        // one.
        size_t values = 0;
        for (size_t at = message.find("%s"); at != std::string::npos;
             at = message.find("%s", at + 1))
            ++values;
        // These four prompts show one value; the rest of the list must have no place for one.
        bool shows = id == 32261 || id == 32262 || id == 32265 || id == 32266;
        EXPECT_EQ(values, shows ? 1u : 0u) << id << ": " << message;
    }
}

TEST_F(OleDialogResources, StringsTheLibraryLoads) {
    // The closing bar of string 32320 matters: Change Source takes the last character of that
    // string as the separator and splits the filter at it.
    struct Case {
        UINT id;
        const char* text;
    } cases[] = {
        {702, "Disk full--unable to complete save operation"},
        {32304, "&Convert..."},
        {32305, "0%s Linked %s &Object"},
        {32306, "0%s %s &Object"},
        {32309, "&Object"},
        {32311, "Linked %s"},
        {32320, "Worksheet (*.rdx*)|*.rdx*|"},
        {32417, "Unknown Type"},
        {32418, "Unknown Source"},
        {32460, "Auto"},
        {32462, "Unavail"},
        {32472, "Close"},
        {32473, "Break Link"},
        {32474, "Update Now"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text(c.id), c.text) << c.id;
    int present = 0;
    // Walks the whole 16-bit id range, so a string added or lost outside the table above still
    // changes the total. Four bytes are enough, as only whether something was loaded counts; an
    // empty string is not counted.
    for (UINT id = 0; id < 0x10000; ++id) {
        char buf[4];
        present += LoadStringA(lib, id, buf, sizeof buf) > 0;
    }
    EXPECT_EQ(present, 93);
}

TEST_F(OleDialogResources, PictureStripsHoldSevenImagesEach) {
    struct Case {
        WORD id;
        // Seven images are stacked in each strip: 210 / 7 = 30 and 280 / 7 = 40 rows an image,
        // while 421 is 7 * 60 with one row over. Only the outer size is checked, not the single
        // images.
        int width, height;
    } cases[] = {{32325, 60, 210}, {32326, 60, 280}, {32327, 90, 421}};
    for (const Case& c : cases) {
        HBITMAP strip = LoadBitmapA(lib, MAKEINTRESOURCEA(c.id));
        ASSERT_NE(strip, nullptr) << c.id;
        BITMAP b{};
        GetObjectA(strip, sizeof b, &b);
        EXPECT_EQ(b.bmWidth, c.width) << c.id;
        EXPECT_EQ(b.bmHeight, c.height) << c.id;
        // The corners are the background that is drawn transparent.
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, strip);
        EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0, 255, 255)) << c.id;
        // Coordinates count from 0, so the far corner of a 60 by 210 strip is (59, 209).
        EXPECT_EQ(GetPixel(dc, c.width - 1, c.height - 1), RGB(0, 255, 255)) << c.id;
        // A bitmap cannot be deleted while it is selected into a device context, so the old one
        // goes back before the clean-up.
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(strip);
    }
    EXPECT_NE(LoadIconA(lib, MAKEINTRESOURCEA(32271)), nullptr);
    for (WORD id = 32330; id <= 32334; ++id)
        EXPECT_NE(LoadCursorA(lib, MAKEINTRESOURCEA(id)), nullptr) << id;
}

} // namespace
