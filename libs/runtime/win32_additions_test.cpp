// The runtime additions as a Win32 caller meets them: loaded by name, each
// entry looked up by its exported name.
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <string>

namespace {

class RuntimeAdditions : public ::testing::Test {
protected:
    void SetUp() override {
        library = dlopen(VRCRT32_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
    }
    void TearDown() override {
        if (library)
            dlclose(library);
    }
    template <typename F> F entry(const char* name) {
        void* p = dlsym(library, name);
        EXPECT_NE(p, nullptr) << name;
        return reinterpret_cast<F>(p);
    }
    void* library = nullptr;
};

TEST_F(RuntimeAdditions, FixedResultEntriesAnswerZeroAndWriteNothing) {
    char buffer[8] = "keep";
    SCROLLINFO info{};
    info.nPos = 42;
    struct Case {
        const char* name;
        long answer;
    };
    const Case cases[] = {
        {"ExtTextOutW",
         entry<BOOL (*)(HDC, int, int, UINT, const RECT*, LPCWSTR, UINT, const INT*)>(
             "ExtTextOutW")(nullptr, 1, 2, 0, nullptr, u"x", 1, nullptr)},
        {"GetLocaleInfoA",
         entry<int (*)(LCID, DWORD, LPSTR, int)>("GetLocaleInfoA")(0x409, 2, buffer, 8)},
        {"GetUserDefaultLCID", long(entry<LCID (*)()>("GetUserDefaultLCID")())},
        {"GetKeyboardLayout",
         long(reinterpret_cast<intptr_t>(entry<void* (*)(DWORD)>("GetKeyboardLayout")(0)))},
        {"GetScrollInfo", entry<BOOL (*)(HWND, int, void*)>("GetScrollInfo")(nullptr, 0, &info)},
        {"MapVirtualKey", long(entry<UINT (*)(UINT, UINT)>("MapVirtualKey")(0x41, 0))},
        {"SetScrollInfo",
         entry<int (*)(HWND, int, const void*, BOOL)>("SetScrollInfo")(nullptr, 0, &info, 1)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.answer, 0) << c.name;
    EXPECT_STREQ(buffer, "keep");
    EXPECT_EQ(info.nPos, 42);
}

TEST_F(RuntimeAdditions, SetErrorModeAnswersThePreviousModeAndSetsThePopUpFlags) {
    auto setMode = entry<UINT (*)(UINT)>("SetErrorMode");
    auto flags = entry<ULONG (*)()>("VrCrtErrorFlags");
    ASSERT_EQ(setMode(0), 0u); // first call in this process
    EXPECT_EQ(flags(), 1u);    // hard-error pop-ups on
    struct Case {
        UINT mode;
        UINT previous;
        ULONG flags;
    };
    const Case cases[] = {
        {1, 0, 0},      // fail critical errors: no hard-error pop-ups
        {3, 1, 2},      // and no exception box either
        {2, 3, 3},      // hard errors back on, exception box off
        {0x8004, 2, 1}, // other bits change nothing
        {0, 0x8004, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(setMode(c.mode), c.previous) << c.mode;
        EXPECT_EQ(flags(), c.flags) << c.mode;
    }
}

TEST_F(RuntimeAdditions, ConversionsConvertOrAnswerZero) {
    auto toMulti = entry<int (*)(UINT, DWORD, LPCWSTR, int, LPSTR, int, LPCSTR, LPBOOL)>(
        "WideCharToMultiByte");
    auto toWide = entry<int (*)(UINT, DWORD, LPCSTR, int, LPWSTR, int)>("MultiByteToWideChar");
    char multi[8] = {};
    EXPECT_EQ(toMulti(1252, 0, u"Ab\u00e9", -1, multi, sizeof multi, nullptr, nullptr), 4);
    EXPECT_STREQ(multi, "Ab\xe9");
    WCHAR wide[8] = {};
    EXPECT_EQ(toWide(1252, 0, "Ab\xe9", -1, wide, 8), 4);
    EXPECT_EQ(std::u16string(wide), u"Ab\u00e9");

    char small[2] = "x";
    WCHAR smallWide[1] = {u'x'};
    struct Case {
        const char* what;
        int answer;
    };
    const Case failures[] = {
        {"unknown code page", toMulti(4242, 0, u"A", -1, multi, 8, nullptr, nullptr)},
        {"no input", toMulti(1252, 0, nullptr, 3, multi, 8, nullptr, nullptr)},
        {"target too small", toMulti(1252, 0, u"Abc", -1, small, 2, nullptr, nullptr)},
        {"wide: unknown code page", toWide(4242, 0, "A", -1, wide, 8)},
        {"wide: no input", toWide(1252, 0, nullptr, 3, wide, 8)},
        {"wide: target too small", toWide(1252, 0, "Abc", -1, smallWide, 1)},
    };
    for (const Case& c : failures)
        EXPECT_EQ(c.answer, 0) << c.what;
    // Asking for the size needed is an answer, not a conversion.
    EXPECT_EQ(toWide(1252, 0, "Abc", -1, nullptr, 0), 4);
}

struct GrayFixture {
    GrayFixture() {
        HDC screen = GetDC(nullptr);
        dc = CreateCompatibleDC(screen);
        bitmap = CreateCompatibleBitmap(screen, 80, 30);
        ReleaseDC(nullptr, screen);
        old = SelectObject(dc, bitmap);
        RECT all{0, 0, 80, 30};
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(255, 0, 0));
    }
    ~GrayFixture() {
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    // Pixels that are neither white nor the grey-text colour.
    int foreignPixels() const {
        int n = 0, inked = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 80; ++x) {
                COLORREF c = GetPixel(dc, x, y);
                if (c == RGB(255, 255, 255))
                    continue;
                ++inked;
                if (GetRValue(c) != GetGValue(c) || GetGValue(c) != GetBValue(c))
                    ++n;
            }
        return inked ? n : -1;
    }
    HDC dc;
    HBITMAP bitmap;
    HGDIOBJ old;
};

TEST_F(RuntimeAdditions, GrayStringDrawsInGreyAndKeepsTheContextsColour) {
    using Output = BOOL (*)(HDC, LPARAM, int);
    auto gray = entry<BOOL (*)(HDC, HBRUSH, Output, LPARAM, int, int, int, int, int)>("GrayString");
    ASSERT_EQ(GetSysColor(COLOR_GRAYTEXT) & 0xFF, (GetSysColor(COLOR_GRAYTEXT) >> 8) & 0xFF);
    {
        GrayFixture f;
        const char* text = "Hello";
        EXPECT_NE(gray(f.dc, nullptr, nullptr, reinterpret_cast<LPARAM>(text), 5, 2, 2, 0, 0), 0);
        EXPECT_EQ(f.foreignPixels(), 0); // drawn, and only in grey
        EXPECT_EQ(GetTextColor(f.dc), RGB(255, 0, 0));
    }
    {
        GrayFixture f;
        static COLORREF seen;
        static int seenCount;
        Output output = [](HDC dc, LPARAM, int count) -> BOOL {
            seen = GetTextColor(dc);
            seenCount = count;
            return 7;
        };
        EXPECT_EQ(gray(f.dc, nullptr, output, 0, 3, 2, 2, 0, 0), 7);
        EXPECT_EQ(seen, GetSysColor(COLOR_GRAYTEXT));
        EXPECT_EQ(seenCount, 3);
        EXPECT_EQ(f.foreignPixels(), -1); // the output function drew nothing
        EXPECT_EQ(GetTextColor(f.dc), RGB(255, 0, 0));
    }
}

} // namespace
