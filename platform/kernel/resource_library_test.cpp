#include "platform/kernel/resource_library.h"

#include "platform/kernel/module_loader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using platform::resources::stringFromBlock;

// The test library in the installation root: PGT_ROOT, else beside the
// tests folder.
std::string libraryPath() {
    const char* root = std::getenv("PGT_ROOT");
    return (root ? std::string(root) : platform::programDirectory() + "/../root") +
           "/libpgttestres.so";
}

// The library built from platform/resources/test_resources.rc.
class ResourceLibraryTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_module = LoadLibraryA(libraryPath().c_str()); }
    void SetUp() override { ASSERT_NE(s_module, nullptr) << libraryPath(); }
    static void TearDownTestSuite() {
        if (s_module)
            FreeLibrary(s_module);
        s_module = nullptr;
    }
    static std::span<const BYTE> find(LPCSTR type, LPCSTR name) {
        HRSRC r = FindResourceA(s_module, name, type);
        if (!r)
            return {};
        auto* p = static_cast<const BYTE*>(LockResource(LoadResource(s_module, r)));
        return {p, SizeofResource(s_module, r)};
    }
    static HMODULE s_module;
};
HMODULE ResourceLibraryTest::s_module = nullptr;

uint16_t rd16(std::span<const BYTE> d, size_t at) {
    return uint16_t(d[at] | (d[at + 1] << 8));
}
uint32_t rd32(std::span<const BYTE> d, size_t at) {
    return rd16(d, at) | (uint32_t(rd16(d, at + 2)) << 16);
}
std::u16string sz(std::span<const BYTE> d, size_t& at) {
    std::u16string s;
    while (char16_t c = rd16(d, at)) {
        s += c;
        at += 2;
    }
    at += 2;
    return s;
}

TEST_F(ResourceLibraryTest, LoadStringCopiesAndCutsToTheBuffer) {
    struct Case {
        UINT id;
        int size;
        int result;
        const char* text;
    };
    const Case cases[] = {
        {1, 100, 3, "One"},
        {15, 100, 23, "Last of the first block"},
        {16, 100, 25, "First of the second block"},
        {1, 4, 3, "One"},
        {1, 3, 2, "On"}, // cut and terminated
        {1, 1, 0, ""},
        {30, 100, 12, "Caf\xe9 au lait"}, // in the process code page
        {20, 100, 0, ""},                 // empty string
        {2, 100, 0, ""},                  // missing, in a present block
        {9999, 100, 0, ""},               // missing block
    };
    for (const Case& c : cases) {
        char buffer[128];
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(LoadStringA(s_module, c.id, buffer, c.size), c.result) << c.id << "/" << c.size;
        EXPECT_STREQ(buffer, c.text) << c.id << "/" << c.size;
        EXPECT_EQ(buffer[c.size], '#') << "wrote past the buffer";
    }
    char b[4] = "xyz";
    EXPECT_EQ(LoadStringA(s_module, 1, b, 0), 0);
    EXPECT_STREQ(b, "xyz");
}

TEST_F(ResourceLibraryTest, LoadStringWideAndReadOnlyPointer) {
    WCHAR buffer[8];
    EXPECT_EQ(LoadStringW(s_module, 16, buffer, 6), 5);
    EXPECT_EQ(std::u16string(buffer), u"First");
    LPCWSTR direct = nullptr;
    EXPECT_EQ(LoadStringW(s_module, 16, reinterpret_cast<LPWSTR>(&direct), 0), 25);
    ASSERT_NE(direct, nullptr);
    EXPECT_EQ(std::u16string(direct, 25), u"First of the second block");
}

TEST_F(ResourceLibraryTest, FindResourceByIdNameAndLanguage) {
    auto text = [](std::span<const BYTE> d) { return std::string(d.begin(), d.end()); };
    EXPECT_EQ(text(find(RT_RCDATA, MAKEINTRESOURCEA(50))), std::string("abc\0\xff", 5));
    EXPECT_EQ(text(find(RT_RCDATA, "#50")), std::string("abc\0\xff", 5));
    EXPECT_EQ(text(find(RT_RCDATA, "named")), "raw bytes\n");
    EXPECT_EQ(text(find("#10", "NAMED")), "raw bytes\n");

    struct Case {
        WORD language;
        const char* expected;
    };
    for (const Case& c : {Case{0x0407, "de"}, Case{0x0409, "en"}, Case{0x040C, "neutral"},
                          Case{LANG_NEUTRAL, "neutral"}}) {
        HRSRC r = FindResourceExA(s_module, RT_RCDATA, MAKEINTRESOURCEA(60), c.language);
        ASSERT_NE(r, nullptr) << c.language;
        auto* p = static_cast<const char*>(LockResource(LoadResource(s_module, r)));
        EXPECT_EQ(std::string(p, SizeofResource(s_module, r)), c.expected);
    }
    // The same resource gives the same handle.
    EXPECT_EQ(FindResourceA(s_module, "named", RT_RCDATA),
              FindResourceA(s_module, "NAMED", RT_RCDATA));
}

TEST_F(ResourceLibraryTest, MissingResourcesAndBadHandles) {
    struct Case {
        LPCSTR type;
        LPCSTR name;
        DWORD error;
    };
    const Case cases[] = {
        {RT_RCDATA, MAKEINTRESOURCEA(51), ERROR_RESOURCE_NAME_NOT_FOUND},
        {RT_RCDATA, "nothing", ERROR_RESOURCE_NAME_NOT_FOUND},
        {MAKEINTRESOURCEA(777), MAKEINTRESOURCEA(1), ERROR_RESOURCE_TYPE_NOT_FOUND},
        {RT_RCDATA, "#0", ERROR_INVALID_PARAMETER},
        {RT_RCDATA, "", ERROR_INVALID_PARAMETER}};
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_EQ(FindResourceA(s_module, c.name, c.type), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
    HRSRC made = reinterpret_cast<HRSRC>(uintptr_t(0x1234));
    EXPECT_EQ(LoadResource(s_module, made), nullptr);
    EXPECT_EQ(SizeofResource(s_module, made), 0u);
    int local = 0;
    EXPECT_EQ(LockResource(&local), nullptr);
    EXPECT_EQ(LockResource(nullptr), nullptr);
    // The program itself holds no resources.
    EXPECT_EQ(FindResourceA(nullptr, MAKEINTRESOURCEA(1), RT_RCDATA), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_DATA_NOT_FOUND);
    char buffer[8] = "x";
    EXPECT_EQ(LoadStringA(nullptr, 1, buffer, 8), 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_TRUE(platform::resources::bytes(s_module, RT_MENU_ID, 999).empty());
}

TEST_F(ResourceLibraryTest, HandlesDieWithTheirLibrary) {
    HMODULE again = LoadLibraryA(libraryPath().c_str());
    ASSERT_NE(again, nullptr);
    HRSRC r = FindResourceA(again, MAKEINTRESOURCEA(50), RT_RCDATA);
    ASSERT_NE(r, nullptr);
    FreeLibrary(again); // still loaded by the fixture: the handle stays good
    EXPECT_EQ(SizeofResource(again, r), 5u);
}

TEST_F(ResourceLibraryTest, MenuTemplateLayout) {
    std::span<const BYTE> m = platform::resources::menuTemplate(s_module, MAKEINTRESOURCEA(10));
    ASSERT_FALSE(m.empty());
    EXPECT_EQ(rd32(m, 0), 0u); // version 0, offset 0
    size_t at = 4;
    struct Item {
        WORD flags;
        WORD id;
        std::u16string text;
    };
    std::vector<Item> items;
    while (at < m.size()) {
        Item it{rd16(m, at), 0, {}};
        at += 2;
        if (!(it.flags & MF_POPUP)) {
            it.id = rd16(m, at);
            at += 2;
        }
        it.text = sz(m, at);
        items.push_back(it);
    }
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0].flags, MF_POPUP);
    EXPECT_EQ(items[0].text, u"&File");
    EXPECT_EQ(items[1].id, 101);
    EXPECT_EQ(items[2].flags, 0); // separator
    EXPECT_EQ(items[2].text, u"");
    EXPECT_EQ(items[3].flags, MF_GRAYED | MF_END);
    EXPECT_EQ(items[4].flags, MF_HELP | MF_END);
    EXPECT_EQ(items[4].id, 103);
}

TEST_F(ResourceLibraryTest, DialogTemplateLayout) {
    std::span<const BYTE> d = platform::resources::dialogTemplate(s_module, MAKEINTRESOURCEA(20));
    ASSERT_FALSE(d.empty());
    constexpr DWORD kPopup = 0x80000000, kCaption = 0x00C00000, kSetFont = 0x40, kTabStop = 0x10000;
    DWORD style = rd32(d, 0);
    EXPECT_EQ(style & (kPopup | kCaption | kSetFont), kPopup | kCaption | kSetFont);
    EXPECT_EQ(rd16(d, 8), 5); // controls
    EXPECT_EQ(int16_t(rd16(d, 10)), 10);
    EXPECT_EQ(int16_t(rd16(d, 16)), 80);
    size_t at = 18;
    EXPECT_EQ(sz(d, at), u""); // no menu
    EXPECT_EQ(sz(d, at), u""); // default class
    EXPECT_EQ(sz(d, at), u"Test dialog");
    EXPECT_EQ(rd16(d, at), 8);
    at += 2;
    EXPECT_EQ(sz(d, at), u"Helv");
    struct Expect {
        WORD id;
        WORD classOrdinal; // 0 for a class by name
        std::u16string text;
    };
    const Expect expect[] = {{0xFFFF, 0x82, u"&Name:"},
                             {100, 0x81, u""},
                             {1, 0x80, u"OK"},
                             {2, 0x80, u"Cancel"},
                             {200, 0, u""}};
    for (const Expect& e : expect) {
        at = (at + 3) & ~size_t(3);
        DWORD itemStyle = rd32(d, at);
        EXPECT_EQ(rd16(d, at + 16), e.id);
        at += 18;
        if (e.classOrdinal) {
            EXPECT_EQ(rd16(d, at), 0xFFFF);
            EXPECT_EQ(rd16(d, at + 2), e.classOrdinal);
            at += 4;
        } else {
            EXPECT_EQ(sz(d, at), u"PgtCustom");
        }
        EXPECT_EQ(sz(d, at), e.text);
        EXPECT_EQ(rd16(d, at), 0); // no creation data
        at += 2;
        if (e.id == 1) {
            EXPECT_EQ(itemStyle & 0xF, 1u) << "default push button";
        }
        if (e.id == 2) {
            EXPECT_EQ(itemStyle & kTabStop, 0u) << "NOT WS_TABSTOP";
        }
    }
    EXPECT_EQ(at, d.size());
}

TEST_F(ResourceLibraryTest, BitmapIconAndCursorImages) {
    std::span<const BYTE> b = platform::resources::bitmapDib(s_module, MAKEINTRESOURCEA(30));
    ASSERT_GE(b.size(), 40u);
    EXPECT_EQ(rd32(b, 0), 40u);
    EXPECT_EQ(rd32(b, 4), 3u);
    EXPECT_EQ(rd32(b, 8), 2u);
    EXPECT_EQ(rd16(b, 14), 8); // bits per pixel
    uint32_t colours = rd32(b, 32);
    ASSERT_EQ(colours, 3u);
    size_t bits = 40 + 4 * colours;
    ASSERT_EQ(b.size(), bits + 2 * 4);
    auto colourOf = [&](size_t index) {
        size_t at = 40 + 4 * index;
        return uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 1]) << 8 | b[at];
    };
    // Bottom-up: the first stored row is "rwk".
    EXPECT_EQ(colourOf(b[bits]), 0xFF0000u);
    EXPECT_EQ(colourOf(b[bits + 1]), 0xFFFFFFu);
    EXPECT_EQ(colourOf(b[bits + 4]), 0x000000u); // top row starts black

    std::span<const BYTE> c = platform::resources::cursorImage(s_module, MAKEINTRESOURCEA(14));
    ASSERT_GE(c.size(), 4u + 40u + 9 * 4);
    EXPECT_EQ(rd16(c, 0), 1); // hot spot
    EXPECT_EQ(rd16(c, 2), 2);
    EXPECT_EQ(rd16(c, 4 + 14), 32);
    // Bottom row "..k": transparent, transparent, opaque black.
    EXPECT_EQ(c[44 + 3], 0);
    EXPECT_EQ(c[44 + 8 + 3], 255);

    std::span<const BYTE> i = platform::resources::iconImage(s_module, MAKEINTRESOURCEA(40));
    ASSERT_EQ(i.size(), 4u + 40u + 4 * 4);
    EXPECT_EQ(rd16(i, 0), 0);
    // Bottom row "b.": blue opaque (B G R A), then transparent.
    EXPECT_EQ(rd32(i, 44), 0xFF0000FFu);
    EXPECT_EQ(rd32(i, 48), 0u);
}

TEST_F(ResourceLibraryTest, StringTableOfTheProgram) {
    std::span<const BYTE> t = platform::resources::bytes(s_module, RT_STRTABLE_ID, 3);
    EXPECT_EQ(std::string(t.begin(), t.end()), std::string("zero\0one\0two\0\xff", 14));
}

TEST_F(ResourceLibraryTest, EnumResourceNamesListsEachNameOnce) {
    std::vector<std::string> names;
    auto collect = [](HMODULE, LPCSTR, LPSTR name, LONG_PTR param) -> BOOL {
        auto* out = reinterpret_cast<std::vector<std::string>*>(param);
        out->push_back(IS_INTRESOURCE(name) ? "#" + std::to_string(UINT_PTR(name)) : name);
        return TRUE;
    };
    ASSERT_TRUE(EnumResourceNamesA(s_module, RT_RCDATA, collect, LONG_PTR(&names)));
    EXPECT_EQ(names, (std::vector<std::string>{"#50", "#60", "NAMED"}));
    EXPECT_FALSE(EnumResourceNamesA(s_module, MAKEINTRESOURCEA(777), collect, LONG_PTR(&names)));
}

TEST(StringBlock, DamagedBlocksAreMissingStrings) {
    const BYTE good[] = {1, 0, 'A', 0, 0, 0, 2, 0, 'B', 0, 'C', 0};
    EXPECT_EQ(stringFromBlock(good, 0).value(), u"A");
    EXPECT_EQ(stringFromBlock(good, 1).value(), u"");
    EXPECT_EQ(stringFromBlock(good, 2).value(), u"BC");
    EXPECT_FALSE(stringFromBlock(good, 3).has_value()); // block ends early
    EXPECT_FALSE(stringFromBlock(good, 16).has_value());
    const BYTE overlong[] = {0xFF, 0xFF, 'A', 0};
    EXPECT_FALSE(stringFromBlock(overlong, 0).has_value());
    const BYTE odd[] = {1};
    EXPECT_FALSE(stringFromBlock(odd, 0).has_value());
}

} // namespace
