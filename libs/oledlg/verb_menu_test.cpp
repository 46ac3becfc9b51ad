// The verb menu item as a table of objects and requests, the icon label's
// line breaking, and the icon box's picture.
#include "libs/oledlg/fake_ole_object.h"
#include "libs/oledlg/oledlg_test_support.h"

namespace oledlg::testing {
namespace {

// The names are literals behind a cast, while the menu code frees each verb name it receives, so
// these pointers must not reach it directly.
OLEVERB Verb(LONG n, const char* name, DWORD attributes = OLEVERBATTRIB_ONCONTAINERMENU) {
    return OLEVERB{n, const_cast<LPSTR>(name), MF_STRING, attributes};
}

// The cleared buffer makes an item without text, such as a separator, come back as an empty
// string. That is the "" in the expected submenu.
std::string ItemText(HMENU menu, UINT pos) {
    char buf[128] = {};
    GetMenuStringA(menu, pos, buf, sizeof buf, MF_BYPOSITION);
    return buf;
}

class VerbMenu : public OleDlgTest {};

TEST_F(VerbMenu, TheObjectItemFollowsTheVerbsTheTypeAndTheRequest) {
    struct Case {
        const char* what;
        std::vector<OLEVERB> verbs;
        bool link;
        bool noObject;
        // 0 sets no upper limit on the verb ids.
        UINT lastVerb;
        bool convert;
        // "Sheet" comes from the fake object, because the calls below pass no type name.
        const char* text;
        int id; // -1: a cascade
        bool grayed;
        BOOL result;
        std::vector<std::string> cascade;
    } cases[] = {
        {"one verb",
         {Verb(0, "Play")},
         false,
         false,
         0,
         false,
         "Play Sheet &Object",
         100,
         false,
         1,
         {}},
        {"one verb of a link",
         {Verb(0, "Play")},
         true,
         false,
         0,
         false,
         "Play Linked Sheet &Object",
         100,
         false,
         1,
         {}},
        {"the last verb id cuts",
         {Verb(0, "Play"), Verb(1, "Edit")},
         false,
         false,
         100,
         false,
         "Play Sheet &Object",
         100,
         false,
         1,
         {}},
        {"hidden and negative verbs",
         {Verb(0, "Play", 0), Verb(-1, "Show"), Verb(2, "&Edit")},
         false,
         false,
         0,
         false,
         "Edit Sheet &Object",
         102,
         false,
         1,
         {}},
        {"no verbs, convert",
         {},
         false,
         false,
         0,
         true,
         "&Convert Sheet &Object...",
         500,
         false,
         1,
         {}},
        {"no verbs", {}, false, false, 0, false, "Sheet &Object", 100, true, 0, {}},
        {"several verbs",
         {Verb(0, "&Edit"), Verb(1, "&Open")},
         false,
         false,
         0,
         false,
         "Sheet &Object",
         -1,
         false,
         1,
         {"&Edit", "&Open"}},
        {"several verbs of a link, convert",
         {Verb(0, "&Edit"), Verb(1, "&Open")},
         true,
         false,
         0,
         true,
         "Linked Sheet &Object",
         -1,
         false,
         1,
         {"&Edit", "&Open", "", "&Convert..."}},
        {"no object", {}, false, true, 0, false, "&Object", 100, true, 0, {}},
    };
    // Each row gets its own object and a fresh menu. First verb id 100 makes verb 2 appear as 102.
    for (const Case& c : cases) {
        FakeObject object;
        object.verbs = c.verbs;
        object.link = c.link;
        HMENU menu = CreatePopupMenu();
        // The item to replace stands between two others, so a wrong position would show up in the
        // text check.
        AppendMenuA(menu, MF_STRING, 1, "Cut");
        AppendMenuA(menu, MF_STRING, 2, "old object item");
        AppendMenuA(menu, MF_STRING, 3, "Paste");
        // Starts as a value that is not null, so the later null check proves that the call wrote
        // to it.
        HMENU cascade = reinterpret_cast<HMENU>(1);
        // With Convert wanted its id is 500, otherwise 0. The last row passes no object at all.
        BOOL result = OleUIAddVerbMenu(c.noObject ? nullptr : &object, nullptr, menu, 1, 100,
                                       c.lastVerb, c.convert, c.convert ? 500 : 0, &cascade);
        EXPECT_EQ(result, c.result) << c.what;
        // The old item was removed and exactly one was put in its place.
        EXPECT_EQ(GetMenuItemCount(menu), 3) << c.what;
        EXPECT_EQ(ItemText(menu, 1), c.text) << c.what;
        EXPECT_EQ(bool(GetMenuState(menu, 1, MF_BYPOSITION) & MF_GRAYED), c.grayed) << c.what;
        if (c.id >= 0) {
            EXPECT_EQ(int(GetMenuItemID(menu, 1)), c.id) << c.what;
            EXPECT_EQ(cascade, nullptr) << c.what;
        } else {
            ASSERT_NE(cascade, nullptr) << c.what;
            // The submenu handed back has to be the very one hanging on the item.
            EXPECT_EQ(GetSubMenu(menu, 1), cascade) << c.what;
            std::vector<std::string> items;
            for (int i = 0; i < GetMenuItemCount(cascade); ++i)
                items.push_back(ItemText(cascade, UINT(i)));
            EXPECT_EQ(items, c.cascade) << c.what;
        }
        // This also destroys an attached submenu, so the cascade needs no call of its own.
        DestroyMenu(menu);
    }
}

TEST_F(VerbMenu, IconLabelsBreakAtASeparatorOrInsideAWordWhenTheyDoNotFit) {
    HDC dc = GetDC(nullptr);
    // Measures on a screen device context with the default font, as the function does when it gets
    // no font, so the rows hold whatever font is in use.
    auto width = [&](const char* text) {
        SIZE s{};
        GetTextExtentPoint32A(dc, text, int(std::strlen(text)), &s);
        return int(s.cx);
    };
    // The full width of the label; rows slightly above and below it decide between one line and
    // two.
    int two = width("Budget Forecast");
    struct Case {
        const char* label;
        int available;
        int result;
    } cases[] = {
        {"Budget Forecast", two + 4, 0},          // fits: one line
        {"Budget Forecast", two - 2, 7},          // after the blank
        {"/data/Budget", width("/data/") + 1, 6}, // after the last separator that fits
        {"Budgetary", width("Budg") + 1, 4},      // no separator: cut inside the word
        {"Budget Forecast", 0, 0},                // not even one character: nothing drawn
    };
    // The results are split positions. "Budget Forecast" breaks after the blank at index 6 and
    // gives 7, while both a full fit and no room at all give 0.
    for (const Case& c : cases) {
        RECT r{0, 0, c.available, 40};
        EXPECT_EQ(OleStdIconLabelTextOut(dc, nullptr, 0, 0, ETO_CLIPPED, &r, c.label,
                                         int(std::strlen(c.label)), nullptr),
                  c.result)
            << c.label << " in " << c.available;
    }
    // A 50-character label is cut to 39 before it is measured.
    std::string fifty(50, 'a');
    // Just wide enough for 39 characters. If all 50 were measured, the label would not fit and the
    // result would be a split instead of 0. The null target shows that measuring works without
    // drawing.
    RECT wide{0, 0, width(std::string(39, 'a').c_str()) + 1, 40};
    EXPECT_EQ(OleStdIconLabelTextOut(nullptr, nullptr, 0, 0, 0, &wide, fifty.c_str(), 50, nullptr),
              0);
    ReleaseDC(nullptr, dc);
}

TEST_F(VerbMenu, TheIconBoxKeepsItsPictureAndLabelFlag) {
    // A window without a parent is enough, since only the stored values are tested and not the
    // background.
    HWND box = CreateWindowExA(0, "OLE2UIIBCLS", "", WS_POPUP, 0, 0, 40, 40, nullptr, nullptr,
                               resModule(), nullptr);
    ASSERT_NE(box, nullptr);
    // The box stores just the handle value, so a plain memory block can stand for a picture.
    HGLOBAL picture = GlobalAlloc(GMEM_MOVEABLE, 16);
    // A new box has no picture, so the previous value is 0.
    EXPECT_EQ(SendMessageA(box, IBXM_IMAGESET, reinterpret_cast<WPARAM>(picture), 0), 0);
    EXPECT_EQ(SendMessageA(box, IBXM_IMAGEGET, 0, 0), reinterpret_cast<LRESULT>(picture));
    // Setting an empty picture returns the old handle, because the last argument is 0.
    EXPECT_EQ(SendMessageA(box, IBXM_IMAGESET, 0, 0), reinterpret_cast<LRESULT>(picture));
    EXPECT_EQ(SendMessageA(box, IBXM_IMAGEFREE, 0, 0), 1);
    EXPECT_EQ(SendMessageA(box, IBXM_LABELENABLE, 0, 0), 1);
    // Returns the 0 stored by the call before and switches the label on again.
    EXPECT_EQ(SendMessageA(box, IBXM_LABELENABLE, 1, 0), 0);
    EXPECT_NE(GlobalSize(picture), 0u); // freeing does nothing here: still allocated
    // The box never took over the block, so the test has to free it.
    GlobalFree(picture);
    DestroyWindow(box);
}

} // namespace
} // namespace oledlg::testing
