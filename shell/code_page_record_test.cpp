// The code-page record over the real string library: OS/2 <-> Windows code
// pages, internal text, sessions by id, bounded targets; and a library that
// is missing or lacks an entry, which must fail every call without a crash.
#include "platform/testkit/temp_dir.h"
#include "platform/testkit/temp_registry.h"
#include "shell/code_page_record.h"
#include "shell/error_queue.h"
#include "shell/memory_manager.h"
#include "shell/registry_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

namespace {

std::string installRoot() {
    const char* root = std::getenv("PGT_ROOT");
    return root ? root : "";
}

class CodePageRecord : public ::testing::Test {
protected:
    testkit::TempRegistry registry;
    void SetUp() override {
        PrefResetRegistryCaches();
        ASSERT_EQ(MMInit(nullptr), 0);
        ErrClearQueue();
    }
    void TearDown() override {
        IntlCloseSessions();
        ErrClearQueue();
        MMTerminate();
        PrefResetRegistryCaches();
    }
    static void setValue(const char* key, const char* name, const std::string& value) {
        HKEY k = nullptr;
        ASSERT_TRUE(PrefRegCreateKey(HKEY_LOCAL_MACHINE, key, &k));
        RegCloseKey(k);
        ASSERT_TRUE(PrefRegSetString(HKEY_LOCAL_MACHINE, key, name, value.c_str()));
    }
    void start(UINT processCp, const std::string& root = installRoot()) {
        setValue(PREF_COMPONENTS_KEY, "LocalPath", root);
        ASSERT_EQ(IntlCreateFor(processCp), 1);
    }
    static int queued9437() {
        int n = 0;
        for (int i = 0; const ErrEntry* e = ErrQueueEntry(i); ++i)
            if (e->code == INTL_ERR_NO_LIBRARY && e->count == 1 &&
                std::strcmp(e->args[0], "vrstrnt.dll") == 0)
                ++n;
        return n;
    }
};

// 850 and 1252 spellings of "Größe ½ é ø"; 437 has a cent sign where 850
// has ø.
const char k850[] = "Gr\x94\xe1"
                    "e \xab \x82 \x9b";
const char k1252[] = "Gr\xf6\xdf"
                     "e \xbd \xe9 \xf8";
const char k437[] = "Gr\x94\xe1"
                    "e \xab \x82 \x9b";
const char k437As1252[] = "Gr\xf6\xdf"
                          "e \xbd \xe9 \xa2";

TEST_F(CodePageRecord, ProcessCodePageToWindowsAndBack) {
    struct Case {
        UINT processCp;
        const char* os2;
        const char* windows; // null: no Windows counterpart
    } cases[] = {{850, k850, k1252}, {437, k437, k437As1252}, {864, "abc\xa0", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.processCp);
        start(c.processCp);
        char text[32];
        std::strcpy(text, c.os2);
        if (!c.windows) {
            EXPECT_EQ(IntlConvertWinCp(text, 1), 0);
            EXPECT_STREQ(text, c.os2) << "left as it was";
        } else {
            ASSERT_EQ(IntlConvertWinCp(text, 1), 1);
            EXPECT_STREQ(text, c.windows);
            ASSERT_EQ(IntlConvertWinCp(text, 2), 1);
            EXPECT_STREQ(text, c.os2) << "round trip";
        }
        EXPECT_EQ(IntlConvertWinCp(text, 3), 0) << "no such direction";
        EXPECT_EQ(queued9437(), 0);
        IntlCloseSessions();
    }
}

TEST_F(CodePageRecord, NativeAndCodePageTextThroughInternalText) {
    start(850);
    WCHAR wide[32];
    ASSERT_EQ(IntlNativeToText(wide, 32, k850), 0);
    EXPECT_EQ(std::u16string(wide), u"Größe ½ é ø");
    char back[32];
    ASSERT_EQ(IntlTextToCp(1252, back, sizeof back, wide), 0);
    EXPECT_STREQ(back, k1252);
    WCHAR again[32];
    ASSERT_EQ(IntlCpToText(1252, again, 32, back), 0);
    EXPECT_EQ(std::u16string(again), u"Größe ½ é ø");
    ASSERT_EQ(IntlTextToNative(back, sizeof back, again), 0);
    EXPECT_STREQ(back, k850);

    // In place: bytes over the 16-bit text that produced them, and back.
    alignas(WCHAR) char shared[64] = {};
    std::memcpy(shared, u"Größe", 12);
    ASSERT_EQ(IntlTextToNative(shared, sizeof shared, reinterpret_cast<WCHAR*>(shared)), 0);
    EXPECT_STREQ(shared, "Gr\x94\xe1"
                         "e");
    ASSERT_EQ(IntlNativeToText(reinterpret_cast<WCHAR*>(shared), 32, shared), 0);
    EXPECT_EQ(std::u16string(reinterpret_cast<WCHAR*>(shared)), u"Größe");

    char empty[4] = "xyz";
    EXPECT_EQ(IntlTextToNative(empty, sizeof empty, nullptr), 0);
    EXPECT_STREQ(empty, "");
    std::strcpy(empty, "xyz");
    EXPECT_EQ(IntlTextToNative(empty, sizeof empty, u""), 0);
    EXPECT_STREQ(empty, "");
    EXPECT_EQ(IntlCpToText(121, again, 32, "a"), -1) << "the internal set is no code page";
    EXPECT_EQ(IntlTextToCp(4711, back, sizeof back, u"a"), -1) << "no session for the id";
}

TEST_F(CodePageRecord, CountedFormsReadOnlyTheirCount) {
    start(850);
    WCHAR wide[8];
    // The source goes on past the count, without a terminator in reach.
    const char bytes[] = {'a', 'b', '\x82', 'X', 'Y'};
    ASSERT_EQ(IntlNativeToTextN(wide, 8, bytes, 3), 0);
    EXPECT_EQ(std::u16string(wide), u"abé");
    ASSERT_EQ(IntlCountryCpToTextN(wide, 8, "xyz", 2), 0);
    EXPECT_EQ(std::u16string(wide), u"xy");
    const WCHAR units[] = {u'p', u'é', u'q', u'r'};
    char out[8];
    ASSERT_EQ(IntlTextToNativeN(out, sizeof out, units, 2), 0);
    EXPECT_STREQ(out, "p\x82");
    ASSERT_EQ(IntlCpToTextN(1252, wide, 8, "\xe9\xe9\xe9", 1), 0);
    EXPECT_EQ(std::u16string(wide), u"é");
    EXPECT_EQ(IntlTextToNativeN(out, sizeof out, units, 0), 0);
    EXPECT_STREQ(out, "");

    // A double-byte native page: a count that ends inside a character.
    IntlCloseSessions();
    start(932);
    ASSERT_EQ(IntlNativeToTextN(wide, 8, "\x82\xa0\x82\xa2", 3), 0);
    EXPECT_EQ(wide[0], u'あ');
    EXPECT_NE(wide[1], u'い') << "half a character is not the character";
}

TEST_F(CodePageRecord, TargetsTooSmallAreCutNeverOverrun) {
    start(850);
    char bytes[8];
    std::memset(bytes, '#', sizeof bytes);
    EXPECT_EQ(IntlTextToNative(bytes, 4, u"abcdef"), int(QXSTR_E_TOO_SMALL));
    EXPECT_STREQ(bytes, "abc");
    EXPECT_EQ(bytes[4], '#');

    WCHAR wide[8];
    std::fill(std::begin(wide), std::end(wide), u'#');
    EXPECT_EQ(IntlNativeToText(wide, 3, "abcdef"), int(QXSTR_E_TOO_SMALL));
    EXPECT_EQ(std::u16string(wide), u"ab");
    EXPECT_EQ(wide[3], u'#');
    std::fill(std::begin(wide), std::end(wide), u'#');
    EXPECT_EQ(IntlNativeToTextN(wide, 3, "abcdef", 5), int(QXSTR_E_TOO_SMALL));
    EXPECT_EQ(std::u16string(wide), u"ab");
    EXPECT_EQ(wide[3], u'#');

    // In place, the 16-bit text is longer than the bytes it may become.
    alignas(WCHAR) char shared[8] = {};
    std::memcpy(shared, u"abc", 6);
    EXPECT_EQ(IntlTextToNative(shared, 3, reinterpret_cast<WCHAR*>(shared)),
              int(QXSTR_E_TOO_SMALL));
    EXPECT_STREQ(shared, "ab");

    struct Pair {
        WORD source, target;
        const char* in;
        WORD size;
        int result;
        const char* out;
    } pairs[] = {
        {850, 1252, "\x82t\x82", 8, 1, "\xe9t\xe9"},
        {850, 1252, "\x82t\x82", 3, 0, "\xe9t"},
        {1252, 1252, "abc", 4, 1, "abc"},
        {1252, 1252, "abcd", 4, 0, "abc"},
        {1252, 121, "abc", 8, 0, ""},
    };
    for (const Pair& p : pairs) {
        char out[16];
        std::memset(out, '#', sizeof out);
        WORD length = 99;
        EXPECT_EQ(IntlConvertCpPair(p.source, p.target, p.in, out, p.size, &length), p.result)
            << p.in << " size " << p.size;
        if (p.target != 121) {
            EXPECT_STREQ(out, p.out);
            EXPECT_EQ(length, std::strlen(p.out));
            EXPECT_EQ(out[p.size], '#');
        }
    }
}

TEST_F(CodePageRecord, BoundedCopy) {
    struct Case {
        const char* in;
        WORD size;
        int result;
        const char* out;
    } cases[] = {{"abc", 4, 1, "abc"}, {"abc", 3, 0, "ab"}, {"", 1, 1, ""}, {"abc", 1, 0, ""}};
    for (const Case& c : cases) {
        char out[8];
        std::memset(out, '#', sizeof out);
        WORD length = 99;
        EXPECT_EQ(StrCopyBounded(c.in, WORD(std::strlen(c.in)), out, c.size, &length), c.result);
        EXPECT_STREQ(out, c.out);
        EXPECT_EQ(length, std::strlen(c.out));
        EXPECT_EQ(out[c.size], '#');
    }
    WORD length = 99;
    EXPECT_EQ(StrCopyBounded("abc", 3, nullptr, 0, &length), 0);
    EXPECT_EQ(length, 0);
}

TEST_F(CodePageRecord, SessionsByCodePageId) {
    start(850);
    qxSTRSession* native = IntlGetCpSession(100);
    ASSERT_NE(native, nullptr);
    EXPECT_EQ(IntlGetCpSession(850), native);
    EXPECT_EQ(native->csid, 9);
    EXPECT_EQ(IntlGetCpSession(121), IntlRecord()->internal);
    EXPECT_EQ(IntlRecord()->internal->csid, QXSTR_CSID_UCS2);

    qxSTRSession* baltic = IntlGetCpSession(921);
    qxSTRSession* windowsBaltic = IntlGetCpSession(1257);
    ASSERT_NE(baltic, nullptr);
    ASSERT_NE(windowsBaltic, nullptr);
    EXPECT_NE(baltic, windowsBaltic) << "slots of their own";
    EXPECT_EQ(baltic->csid, 87);
    EXPECT_EQ(windowsBaltic->csid, 87);

    struct Id {
        WORD id;
        WORD csid;
    } ids[] = {{16, 18}, {932, 18}, {949, 24}, {18, 26},     {936, 27},  {101, 0},
               {437, 8}, {852, 2},  {866, 7},  {1004, 3073}, {1252, 82}, {1254, 84}};
    for (const Id& i : ids) {
        qxSTRSession* s = IntlGetCpSession(i.id);
        ASSERT_NE(s, nullptr) << i.id;
        EXPECT_EQ(s->csid, i.csid) << i.id;
        EXPECT_EQ(IntlGetCpSession(i.id), s) << "kept, not reopened";
    }
    EXPECT_EQ(IntlGetCpSession(4711), nullptr);

    qxSTRSession* multi = IntlGetCpSession(1);
    ASSERT_NE(multi, nullptr);
    EXPECT_EQ(IntlGetCpSession(31), multi) << "one slot for both ids";
    EXPECT_EQ(multi->csid, QXSTR_CSID_VMBCS);
    EXPECT_EQ(multi->defaultGroup, IntlRecord()->languageGroup);
}

TEST_F(CodePageRecord, LengthsByCodePage) {
    start(850);
    EXPECT_EQ(IntlStrLen(121, u"Größe"), 5u);
    EXPECT_EQ(IntlStrBytes(121, u"Größe", 0), 10u) << "without the 2-byte terminator";
    EXPECT_EQ(IntlStrBytes(121, u"Größe", 1), 12u);
    EXPECT_EQ(IntlStrLen(932, "A\x82\xa0"), 2u);
    EXPECT_EQ(IntlStrBytes(932, "A\x82\xa0", 0), 3u);
    EXPECT_EQ(IntlStrBytes(850, "", 1), 1u);
    EXPECT_EQ(IntlStrLen(4711, "abc"), 0u) << "no session";
}

TEST_F(CodePageRecord, LanguageGroupsAndWindowsPages) {
    struct Cp {
        UINT cp;
        DWORD group;
        int index;
    } cps[] = {{1250, 6, 1}, {1252, 1, 3}, {1257, 6, 8}, {932, 16, 9}, {936, 19, 12}, {850, 0, 0}};
    for (const Cp& c : cps) {
        EXPECT_EQ(IntlLanguageGroup(c.cp), c.group) << c.cp;
        EXPECT_EQ(IntlWinCpIndex(c.cp), c.index) << c.cp;
    }
    EXPECT_EQ(IntlWinCpOf(865), 1252u);
    EXPECT_EQ(IntlWinCpOf(869), 1253u);
    EXPECT_EQ(IntlWinCpOf(921), 1257u);
    EXPECT_EQ(IntlWinCpOf(1252), 0u);
}

TEST_F(CodePageRecord, TableLibraryFromTheRegistry) {
    // A path that is not there leaves the library to its own search; one
    // that is there is used.
    for (std::string path :
         {std::string("/nonexistent/vrstrlib.tlb"), installRoot() + "/vrstrlib.tlb"}) {
        SCOPED_TRACE(path);
        setValue("SOFTWARE\\Varlo\\Components\\qxSTR\\5.5", "Table Library", path);
        start(850);
        WCHAR wide[8];
        EXPECT_EQ(IntlNativeToText(wide, 8, "\x82"), 0);
        EXPECT_EQ(wide[0], u'é');
        IntlCloseSessions();
    }
}

// Every call with the failure value it must give when the library cannot
// be used.
struct FailingCall {
    const char* name;
    std::function<long()> call;
    long failure;
};

std::vector<FailingCall> failingCalls() {
    static char bytes[16];
    static WCHAR wide[16];
    return {
        {"IntlTextToNative", [] { return long(IntlTextToNative(bytes, 16, u"ab")); }, 1},
        {"IntlTextToNativeN", [] { return long(IntlTextToNativeN(bytes, 16, u"ab", 2)); }, 1},
        {"IntlNativeToText", [] { return long(IntlNativeToText(wide, 16, "ab")); }, 1},
        {"IntlNativeToTextN", [] { return long(IntlNativeToTextN(wide, 16, "ab", 2)); }, 1},
        {"IntlCountryCpToTextN", [] { return long(IntlCountryCpToTextN(wide, 16, "ab", 2)); }, 1},
        {"IntlCpToText", [] { return long(IntlCpToText(1252, wide, 16, "ab")); }, -1},
        {"IntlCpToTextN", [] { return long(IntlCpToTextN(1252, wide, 16, "ab", 2)); }, -1},
        {"IntlTextToCp", [] { return long(IntlTextToCp(1252, bytes, 16, u"ab")); }, -1},
        {"IntlConvertWinCp",
         [] {
             std::strcpy(bytes, "\x82");
             long r = IntlConvertWinCp(bytes, 1);
             return r == 0 && std::strcmp(bytes, "\x82") == 0 ? 0 : 99;
         },
         0},
        {"IntlGetCpSession", [] { return long(IntlGetCpSession(850) != nullptr); }, 0},
        {"IntlStrLen", [] { return long(IntlStrLen(850, "ab")); }, 0},
        {"IntlStrBytes", [] { return long(IntlStrBytes(850, "ab", 1)); }, 0},
        {"IntlConvertCpPair",
         [] {
             WORD n = 9;
             return long(IntlConvertCpPair(850, 1252, "ab", bytes, 16, &n));
         },
         0},
        {"QXStrInitCheck", [] { return long(QXStrInitCheck()); }, 0},
    };
}

TEST_F(CodePageRecord, MissingOrIncompleteLibraryFailsEveryCall) {
    testkit::TempDir empty;
    for (std::string root : {empty.str(), std::string(INTL_PARTIAL_STRLIB_DIR)}) {
        SCOPED_TRACE(root);
        PrefResetRegistryCaches();
        start(850, root);
        for (const FailingCall& c : failingCalls()) {
            ErrClearQueue();
            EXPECT_EQ(c.call(), c.failure) << c.name;
            EXPECT_EQ(queued9437(), 1) << c.name << ": one message per call";
        }
        EXPECT_EQ(IntlRecord()->library, nullptr);
        // Decided without the library: nothing is posted.
        ErrClearQueue();
        EXPECT_EQ(IntlIsDoubleByte(0xFF01), 1);
        EXPECT_EQ(queued9437(), 0);
        IntlCloseSessions();
    }
}

TEST_F(CodePageRecord, AfterShutDownCallsFailQuietly) {
    start(850);
    ASSERT_EQ(QXStrInitCheck(), 1);
    IntlCloseSessions();
    EXPECT_EQ(IntlRecord(), nullptr);
    WCHAR wide[4];
    EXPECT_EQ(IntlNativeToText(wide, 4, "a"), 1);
    EXPECT_EQ(IntlGetCpSession(850), nullptr);
    EXPECT_EQ(IntlConvertWinCp(nullptr, 1), 0);
    EXPECT_EQ(queued9437(), 0) << "no record, no library to look for";
}

} // namespace
