#include "platform/kernel/code_page.h"
#include "platform/win32/kernel.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

using namespace platform;

namespace {

// Restores the process code page after a test that changes it.
struct CodePageGuard {
    UINT saved = processCodePage();
    ~CodePageGuard() { setProcessCodePage(saved); }
};

} // namespace

TEST(CodePage, LanguageCodeChoosesTheProcessCodePage) {
    struct Case {
        const char* code;
        UINT cp;
    };
    const Case cases[] = {{"EN", 1252}, {"de", 1252}, {"JA", 932}, {"jp", 932}, {"KO", 949},
                          {"ZH", 936},  {"CN", 936},  {"TW", 950}, {"", 1252},  {"X", 1252}};
    for (const Case& c : cases)
        EXPECT_EQ(codePageForLanguage(c.code), c.cp) << c.code;

    CodePageGuard guard;
    setProcessCodePage(932);
    EXPECT_EQ(GetACP(), 932u);
    EXPECT_EQ(GetOEMCP(), 932u);
    setProcessCodePage(4711); // unknown: ignored
    EXPECT_EQ(GetACP(), 932u);
    setProcessCodePage(1252);
    EXPECT_EQ(GetACP(), 1252u);
    EXPECT_EQ(GetOEMCP(), 437u);
}

TEST(CodePage, TextRoundTripsThroughUtf8) {
    struct Case {
        UINT cp;
        std::string native;
        std::string utf8;
    };
    const Case cases[] = {
        {1252, "plain", "plain"},
        {1252,
         "\xDC"
         "bersicht \x80",
         "\xC3\x9C"
         "bersicht \xE2\x82\xAC"},
        // Undefined in 1252: kept as the code point of the same value.
        {1252, "a\x81z", "a\xC2\x81z"},
        {932, "\x93\xFA\x96\x7B", "\xE6\x97\xA5\xE6\x9C\xAC"}, // "Japan"
        {949, "\xC7\xD1", "\xED\x95\x9C"},
        {936, "\xD6\xD0", "\xE4\xB8\xAD"},
        {950, "\xA4\xA4", "\xE4\xB8\xAD"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(toUtf8(c.native, c.cp), c.utf8) << c.cp;
        EXPECT_EQ(fromUtf8(c.utf8, c.cp), c.native) << c.cp;
    }
}

TEST(CodePage, BadInputIsReplacedNotDropped) {
    // A lone lead byte at the end, and a character 1252 cannot hold.
    EXPECT_EQ(toUtf8("ab\x93", 932), "ab\xEF\xBF\xBD");
    EXPECT_EQ(fromUtf8("x\xE6\x97\xA5y", 1252), "x?y");
    std::string out = "untouched";
    EXPECT_FALSE(fromUtf8Exact("x\xE6\x97\xA5y", out, 1252));
    EXPECT_FALSE(fromUtf8Exact("bad \xC3", out, 1252));
    EXPECT_EQ(out, "untouched");
    EXPECT_TRUE(fromUtf8Exact("\xC3\x9C", out, 1252));
    EXPECT_EQ(out, "\xDC");
}

TEST(CodePage, LeadBytesFollowEachCodePage) {
    struct Case {
        UINT cp;
        BYTE byte;
        bool lead;
    };
    const Case cases[] = {{932, 0x81, true},  {932, 0x9F, true},  {932, 0xA0, false},
                          {932, 0xE0, true},  {932, 0xFD, false}, {936, 0x81, true},
                          {949, 0xFE, true},  {950, 0x80, false}, {1252, 0x81, false},
                          {1252, 0xE0, false}};
    for (const Case& c : cases)
        EXPECT_EQ(IsDBCSLeadByteEx(c.cp, c.byte) != 0, c.lead) << c.cp << " " << int(c.byte);
    CodePageGuard guard;
    setProcessCodePage(932);
    EXPECT_TRUE(IsDBCSLeadByte(0x93));
    setProcessCodePage(1252);
    EXPECT_FALSE(IsDBCSLeadByte(0x93));
}

TEST(CodePage, MultiByteToWideCharKeepsTheBufferRules) {
    WCHAR out[8];
    // -1 counts the terminator; a zero output size asks for the size.
    EXPECT_EQ(MultiByteToWideChar(1252, 0, "A\x80", -1, nullptr, 0), 3);
    EXPECT_EQ(MultiByteToWideChar(1252, 0, "A\x80", -1, out, 8), 3);
    EXPECT_EQ(out[0], u'A');
    EXPECT_EQ(out[1], u'\u20AC');
    EXPECT_EQ(out[2], u'\0');
    EXPECT_EQ(MultiByteToWideChar(932, 0, "\x93\xFA", 2, out, 8), 1);
    EXPECT_EQ(out[0], u'\u65E5');

    struct Failure {
        UINT cp;
        DWORD flags;
        const char* text;
        int length;
        int outSize;
        DWORD error;
    };
    const Failure failures[] = {
        {1252, 0, "abcd", 4, 3, ERROR_INSUFFICIENT_BUFFER},
        {1252, 0, "abcd", 0, 8, ERROR_INVALID_PARAMETER},
        {4711, 0, "abcd", 4, 8, ERROR_INVALID_PARAMETER},
        {932, MB_ERR_INVALID_CHARS, "a\x93", 2, 8, ERROR_NO_UNICODE_TRANSLATION},
    };
    for (const Failure& f : failures) {
        out[0] = u'#';
        SetLastError(0);
        EXPECT_EQ(MultiByteToWideChar(f.cp, f.flags, f.text, f.length, out, f.outSize), 0);
        EXPECT_EQ(GetLastError(), f.error) << f.text;
        EXPECT_EQ(out[0], u'#') << "nothing is written on failure";
    }
}

TEST(CodePage, WideCharToMultiByteReportsTheDefaultChar) {
    char out[8] = {};
    BOOL usedDefault = TRUE;
    EXPECT_EQ(WideCharToMultiByte(1252, 0, u"\u00DCx", -1, out, 8, nullptr, &usedDefault), 3);
    EXPECT_STREQ(out, "\xDCx");
    EXPECT_FALSE(usedDefault);

    EXPECT_EQ(WideCharToMultiByte(1252, 0, u"a\u65E5b", 3, out, 8, "*", &usedDefault), 3);
    EXPECT_EQ(std::string(out, 3), "a*b");
    EXPECT_TRUE(usedDefault);

    EXPECT_EQ(WideCharToMultiByte(932, 0, u"\u65E5", 1, nullptr, 0, nullptr, nullptr), 2);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u65E5", 1, out, 8, nullptr, nullptr), 3);

    SetLastError(0);
    EXPECT_EQ(WideCharToMultiByte(932, 0, u"\u65E5\u672C", 2, out, 3, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    // UTF-8 takes no default character.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"a", 1, out, 8, "?", nullptr), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    // A lone surrogate is replaced.
    EXPECT_EQ(WideCharToMultiByte(1252, 0, u"a\xD800z", 3, out, 8, nullptr, &usedDefault), 3);
    EXPECT_EQ(std::string(out, 3), "a?z");
    EXPECT_TRUE(usedDefault);
}

TEST(CodePage, DesktopNamesKeepTheirUtf8WhereTheCodePageFallsShort) {
    setProcessCodePage(1252);
    struct Case {
        std::string utf8, native;
        bool desktop; // the native form is taken back as UTF-8
    } cases[] = {
        {"talk.prs", "talk.prs", false},
        {"\u00dcbersicht", "\xDC" "bersicht", false},
        {"\u0434\u043e\u043a\u043b\u0430\u0434", "\u0434\u043e\u043a\u043b\u0430\u0434", true},
        {"\u5e7b\u706f\u7247 \u00e9", "\u5e7b\u706f\u7247 \u00e9", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nativeName(c.utf8), c.native) << c.utf8;
        EXPECT_EQ(isDesktopUtf8(c.native), c.desktop) << c.utf8;
        EXPECT_EQ(hostName(nativeName(c.utf8)), c.utf8) << c.utf8;
    }
    // Stray bytes and broken sequences are code-page text.
    for (const char* text : {"\xC3", "\xC3(", "\xE5\xB9", "\xF8\x88\x80\x80", "\xC0\x80"})
        EXPECT_FALSE(isDesktopUtf8(text)) << text;
    // Under a double-byte code page nothing is taken as UTF-8.
    setProcessCodePage(932);
    EXPECT_FALSE(isDesktopUtf8("\u5e7b"));
    setProcessCodePage(1252);
}

TEST(CodePage, Utf16HelpersFollowTheProcessCodePage) {
    CodePageGuard guard;
    setProcessCodePage(949);
    EXPECT_EQ(toUtf16("\xC7\xD1"), u"\uD55C");
    EXPECT_EQ(fromUtf16(u"\uD55C"), "\xC7\xD1");
    EXPECT_EQ(toUtf16("A", CP_UTF8), u"A");
}

namespace {

std::string g_lateResult;

// Converts when its thread ends, after the thread's own conversion cache
// (made later, so gone first), as a static destructor does at exit.
struct LateConverter {
    ~LateConverter() { g_lateResult = toUtf8("caf\xE9", 1252); }
};

} // namespace

TEST(CodePage, ConversionsStillWorkAfterTheThreadsCacheIsGone) {
    std::thread worker([] {
        static thread_local LateConverter late;
        (void)&late;
        EXPECT_EQ(toUtf8("\xE9", 1252), "\xC3\xA9");
    });
    worker.join();
    EXPECT_EQ(g_lateResult, "caf\xC3\xA9");
}
