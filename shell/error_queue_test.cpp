// The error queue with its argument pool, code-to-table mapping, string
// tables and the box shown for the newest error.
#include "platform/kernel/module_loader.h"
#include "shell/debug_trace.h"
#include "shell/error_queue.h"
#include "shell/memory_manager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Shown {
    std::string text, caption;
    UINT style;
    DWORD helpId;
};
std::vector<Shown> g_shown;
std::vector<Shown> g_system;

class ErrorQueue : public ::testing::Test {
protected:
    static HMODULE s_resources;
    static void SetUpTestSuite() {
        const char* root = std::getenv("PGT_ROOT");
        std::string dir = root ? root : platform::programDirectory() + "/../root";
        s_resources = LoadLibraryA((dir + "/VWRESEN.DLL").c_str());
    }
    void SetUp() override {
        ASSERT_NE(s_resources, nullptr);
        DbgSetOutputProc([](const char*) {});
        ASSERT_EQ(MMInit(nullptr), 0);
        ErrSetModules(s_resources, s_resources);
        ErrSetBoxProc([](HWND, const char* text, const char* caption, UINT style, DWORD help) {
            g_shown.push_back({text, caption, style, help});
            return 1;
        });
        DbgSetBoxProc([](HWND, const char* text, const char* caption, UINT style) {
            g_system.push_back({text, caption, style, 0});
            return 1;
        });
        g_shown.clear();
        g_system.clear();
        ErrClearQueue();
    }
    void TearDown() override {
        ErrClearQueue();
        ErrSetBoxProc(nullptr);
        DbgSetBoxProc(nullptr);
        DbgSetOutputProc(nullptr);
        MMTerminate();
    }
};
HMODULE ErrorQueue::s_resources = nullptr;

TEST_F(ErrorQueue, NinthPostDropsTheOldestAndOnlyTheNewestIsShown) {
    for (WORD i = 1; i <= 9; ++i)
        ErrPost(0, WORD(9400 + i));
    EXPECT_EQ(ErrPeekQueue(0, nullptr, nullptr), 8);
    WORD code = 0;
    ErrPeekQueue(0, &code, nullptr);
    EXPECT_EQ(code, 9402);
    ErrPeekQueue(7, &code, nullptr);
    EXPECT_EQ(code, 9409);
    EXPECT_EQ(ErrShowLast(), 1);
    ASSERT_EQ(g_shown.size(), 1u);
    EXPECT_NE(g_shown[0].text.find("9409"), std::string::npos) << g_shown[0].text;
    EXPECT_EQ(g_shown[0].helpId, 0x30000u + 9409);
    EXPECT_EQ(ErrPeekQueue(0, nullptr, nullptr), 0);
    EXPECT_EQ(ErrShowLast(), 0) << "an empty queue shows nothing";
}

TEST_F(ErrorQueue, FlagsKeepTheHighByteAndPickCaptionAndIcon) {
    const struct {
        WORD flags;
        UINT style;
        const char* caption;
    } cases[] = {
        {0x0000, MB_ICONEXCLAMATION, " Presentation Player"},
        {0x0105, MB_ICONSTOP, " Presentation Player - Error"},
        {0x0C00, 0, " Presentation Player"},
        {0x0800, 0, " Presentation Player - Information"},
    };
    for (const auto& c : cases) {
        g_shown.clear();
        ErrPost(c.flags, 9403);
        WORD flags = 0xFFFF;
        ErrPeekQueue(0, nullptr, &flags);
        EXPECT_EQ(flags, c.flags & 0xFF00);
        ErrShowLast();
        ASSERT_EQ(g_shown.size(), 1u);
        EXPECT_EQ(g_shown[0].style, c.style | MB_OK) << std::hex << c.flags;
        EXPECT_EQ(g_shown[0].caption[0], '\1') << "the template-70 marker";
        EXPECT_EQ(g_shown[0].caption.substr(1), std::string(c.caption).substr(1));
    }
}

TEST_F(ErrorQueue, ArgumentPoolCutsAndRestarts) {
    std::string big(3000, 'a');
    ErrPostStr(0, 9435, big.c_str());
    const ErrEntry* e = ErrQueueEntry(0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(std::string(e->args[0]).size(), size_t(ERR_POOL_SIZE - 2)) << "cut to the room left";
    ErrPostStr(0, 9435, "later");
    EXPECT_STREQ(ErrQueueEntry(1)->args[0], "") << "a full pool gives empty arguments";
    ErrClearQueue();
    ErrPostStr2(0, 9435, "first", nullptr);
    e = ErrQueueEntry(0);
    EXPECT_STREQ(e->args[0], "first") << "a post to an empty queue restarts the pool";
    EXPECT_STREQ(e->args[1], "");
    EXPECT_EQ(e->count, 2);
}

TEST_F(ErrorQueue, ArgumentsAreSubstitutedNeverFormatted) {
    ErrPostStr(0, 9435, "%n%s%d");
    ErrShowLast();
    ASSERT_EQ(g_shown.size(), 1u);
    EXPECT_EQ(g_shown[0].text, "\"%n%s%d\" is a folder, not a file.");
    char out[64];
    const char* args[] = {"A"};
    ErrFormat(out, sizeof out, "%s-%s-%d-100%%", 1, args);
    EXPECT_STREQ(out, "A--%d-100%");
    ErrFormat(out, 4, "abcdef", 0, nullptr);
    EXPECT_STREQ(out, "abc");
}

TEST_F(ErrorQueue, SpecialCodes) {
    ErrPost(0, 10030);
    ErrShowLast();
    ASSERT_EQ(g_shown.size(), 1u);
    EXPECT_EQ(g_shown[0].text, "The operation could not be completed.") << "10030 shows 9967";
    EXPECT_EQ(g_shown[0].helpId, 0x30000u + 9967);

    ErrPost(0, 9671);
    ErrShowLast();
    ASSERT_EQ(g_shown.size(), 2u);
    EXPECT_EQ(g_shown[1].text, "The presentation file could not be read. The file may be "
                               "damaged, or another program may be using it.");

    ErrPost(0, 123);
    EXPECT_EQ(ErrShowLast(), 1);
    ASSERT_EQ(g_system.size(), 1u);
    EXPECT_EQ(g_system[0].text, "Unknown error code: 123");
    EXPECT_EQ(g_system[0].caption, "Internal Error");
    EXPECT_EQ(g_system[0].style, UINT(MB_ICONEXCLAMATION));
}

// A box that cannot make its dialog posts an error and shows it while it
// is up (as the dialog framework does on entry): that error goes to the
// plain box once, not back through the failing box without end.
TEST_F(ErrorQueue, AnErrorPostedWhileItsBoxIsUpGoesToThePlainBox) {
    static int calls = 0;
    calls = 0;
    ErrSetBoxProc([](HWND, const char* text, const char* caption, UINT style, DWORD help) {
        g_shown.push_back({text, caption, style, help});
        if (++calls > 3)
            return 1; // the fault: without a stop it would overflow the stack
        ErrPost(0, 9671);
        ErrShowLast();
        return 0;
    });
    ErrPost(0, 9967);
    ErrShowLast();
    EXPECT_EQ(calls, 1) << "the failing box was asked again";
    ASSERT_GE(g_system.size(), 1u);
    EXPECT_EQ(g_system[0].text, "The presentation file could not be read. The file may be "
                                "damaged, or another program may be using it.");
    EXPECT_EQ(ErrPeekQueue(0, nullptr, nullptr), 0);
}

TEST(ErrMapCode, RangeBoundaries) {
    const struct {
        WORD code;
        int mapped;
        WORD index, table, count;
    } cases[] = {
        {9400, 0, 9400, 0, 0},   {9401, 1, 0, 4, 41},     {9441, 1, 40, 4, 41},
        {9442, 1, 0, 5, 40},     {9601, 1, 29, 24, 29},   {9602, 1, 0, 9, 64},
        {10030, 1, 100, 19, 100}, {10031, 1, 0, 20, 10}, {10155, 1, 30, 43, 30},
        {10156, 0, 10156, 0, 0},
    };
    for (const auto& c : cases) {
        WORD code = c.code, table = 0, count = 0;
        EXPECT_EQ(ErrMapCode(&code, &table, &count), c.mapped) << c.code;
        EXPECT_EQ(code, c.index) << c.code;
        EXPECT_EQ(table, c.table) << c.code;
        EXPECT_EQ(count, c.count) << c.code;
    }
}

class StringTables : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(MMInit(nullptr), 0); }
    void TearDown() override {
        for (int i = 0; i < 4; ++i)
            ErrReleaseStrTable(599);
        MMTerminate();
    }
    static int install(const std::string& bytes) {
        return ErrInstallStrTable(599, reinterpret_cast<const BYTE*>(bytes.data()),
                                  DWORD(bytes.size()));
    }
};

TEST_F(StringTables, ParsesUpToTheEndMarker) {
    const struct {
        std::string bytes;
        int loaded;
        std::vector<std::string> strings;
    } cases[] = {
        {std::string("one\0two\0\xFFjunk\0", 14), 1, {"one", "two"}},
        {std::string("a\0b\0c\0", 6), 1, {"a", "b", "c"}},
        {std::string("a\0\0b", 4), 1, {"a", ""}},
        {std::string("tail", 4), 0, {}},
        {std::string("\xFF", 1), 0, {}},
        {std::string(), 0, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(install(c.bytes), c.loaded);
        for (size_t i = 0; i < c.strings.size(); ++i)
            EXPECT_EQ(ErrGetTableStr(599, WORD(i)), c.strings[i]);
        EXPECT_STREQ(ErrGetTableStr(599, WORD(c.strings.size())), "") << "past the count";
        ErrReleaseStrTable(599);
        EXPECT_STREQ(ErrGetTableStr(599, 0), "") << "released";
    }
}

TEST_F(StringTables, CopiesAreBoundedAndCountedReferencesFree) {
    ASSERT_EQ(install(std::string("hello\0", 6)), 1);
    char buf[4];
    EXPECT_STREQ(ErrCopyTableStr(599, 0, sizeof buf, buf), "hel");
    EXPECT_EQ(ErrLoadStrTable(nullptr, 599, 50), 1) << "a second reference";
    EXPECT_STREQ(ErrGetTableStr(599, 1), "") << "a larger count never reaches past the block";
    ErrReleaseStrTable(599);
    EXPECT_STREQ(ErrGetTableStr(599, 0), "hello");
    char* block = ErrAllocTableStr(599, 0);
    ASSERT_NE(block, nullptr);
    EXPECT_STREQ(block, "hello");
    ErrFreeString(block);
}

} // namespace
