// Menus, cursors and icons loaded from a resource library (the platform's
// test resources).
#include "platform/user/cursor_icon.h"
#include "platform/user/window_test_support.h"
#include "platform/win32/kernel.h"

#include <cstdlib>
#include <filesystem>

using namespace platform::user;
using namespace platform::user::testing;

namespace {

HMODULE TestResources() {
    const char* root = std::getenv("PGT_ROOT");
    if (!root)
        return nullptr;
    std::string path = std::string(root) + "/libpgttestres.so";
    if (!std::filesystem::exists(path))
        return nullptr;
    return LoadLibraryA(path.c_str());
}

TEST_F(WindowTest, MenusCursorsAndIconsFromAResourceLibrary) {
    HMODULE mod = TestResources();
    if (!mod)
        FAIL() << "the test resource library is not built";
    HMENU m = LoadMenuA(mod, MAKEINTRESOURCEA(10));
    ASSERT_TRUE(m);
    ASSERT_EQ(GetMenuItemCount(m), 2);
    HMENU file = GetSubMenu(m, 0);
    ASSERT_TRUE(file);
    EXPECT_EQ(GetMenuItemCount(file), 3);
    char text[32];
    GetMenuStringA(m, 0, text, sizeof text, MF_BYPOSITION);
    EXPECT_STREQ(text, "&File");
    EXPECT_EQ(GetMenuState(file, 1, MF_BYPOSITION), UINT(MF_SEPARATOR));
    EXPECT_EQ(GetMenuState(m, 102, MF_BYCOMMAND) & MF_GRAYED, UINT(MF_GRAYED));
    EXPECT_EQ(GetMenuItemID(m, 1), 103u);
    DestroyMenu(m);
    EXPECT_EQ(LoadMenuA(mod, MAKEINTRESOURCEA(11)), nullptr);

    HCURSOR c = LoadCursorA(mod, MAKEINTRESOURCEA(14));
    const CursorImage* img = CursorImageOf(c);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->width, 3);
    EXPECT_EQ(img->hotSpot.x, 1);
    EXPECT_EQ(img->hotSpot.y, 2);
    EXPECT_EQ(img->argb[0], 0xFF000000u) << "top-left is black";
    EXPECT_EQ(img->argb[1], 0u) << "then transparent";
    EXPECT_EQ(LoadCursorA(mod, MAKEINTRESOURCEA(14)), c) << "loaded once, shared";
    EXPECT_TRUE(DestroyCursor(c));
    EXPECT_TRUE(CursorImageOf(c)) << "a shared cursor stays";

    HICON icon = LoadIconA(mod, MAKEINTRESOURCEA(40));
    img = CursorImageOf(icon);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->argb[1], 0xFF0000FFu) << "the blue pixel of the first row";
    FreeLibrary(mod);
}

} // namespace
