// Debug flags and switches from the environment, trace lines, the timing
// log and its report file.
#include "shell/debug_trace.h"
#include "shell/memory_manager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <unistd.h>

namespace {

std::vector<std::string> g_lines;

class DebugTrace : public ::testing::Test {
protected:
    void SetUp() override {
        g_lines.clear();
        DbgSetOutputProc([](const char* text) { g_lines.push_back(text); });
        unsetenv("KYMDEBUG");
        unsetenv("PGDB_FILEFORMAT");
        unsetenv("PGDB_LINKS");
    }
    void TearDown() override {
        unsetenv("KYMDEBUG");
        DbgInit();
        DbgSetOutputProc(nullptr);
    }
    static int count(const std::string& text) {
        int n = 0;
        for (const std::string& l : g_lines)
            n += l.find(text) != std::string::npos;
        return n;
    }
};

TEST_F(DebugTrace, FlagsComeFromKymdebugInHex) {
    const struct {
        const char* value;
        DWORD flags;
        int traces;
    } cases[] = {{"100", 0x100, 1}, {"10", 0x10, 0}, {"zz", 0, 0}, {"FF00", 0xFF00, 1}};
    for (const auto& c : cases) {
        setenv("KYMDEBUG", c.value, 1);
        EXPECT_EQ(DbgInit(), 1) << "the language id";
        EXPECT_EQ(DbgGetFlags(), c.flags) << c.value;
        g_lines.clear();
        EXPECT_EQ(DbgTrace("line %d", 7), c.traces);
        EXPECT_EQ(count("line 7"), c.traces) << c.value;
    }
}

TEST_F(DebugTrace, SwitchesAnswerOnlyWhileTracing) {
    setenv("PGDB_LINKS", "1", 1);
    setenv("PGDB_FILEFORMAT", "", 1);
    DbgInit();
    EXPECT_EQ(DbgGetSwitch("PGDB_LINKS"), 0u) << "tracing is off";
    setenv("KYMDEBUG", "200", 1);
    DbgInit();
    EXPECT_EQ(DbgGetSwitch("PGDB_LINKS"), 1u);
    EXPECT_EQ(DbgGetSwitch("PGDB_FILEFORMAT"), 0u) << "an empty variable is off";
    EXPECT_EQ(DbgGetSwitch("pgdb_links"), 0u) << "names match exactly";
    EXPECT_EQ(DbgGetSwitch("PGDB_NOSUCH"), 0u);
    EXPECT_STREQ(DbgSwitchName(13), "PGDB_AUTHOR");
    EXPECT_EQ(DbgSwitchName(14), nullptr);
}

TEST_F(DebugTrace, FullTimingLogTracesAndReportGoesToTheFile) {
    setenv("KYMDEBUG", "100", 1);
    DbgInit();
    ASSERT_EQ(MMInit(nullptr), 0);
    DbgTimeMark("before");
    EXPECT_EQ(count("ms before"), 1) << "no open log: the mark is traced";
    DbgTimingBegin();
    DbgTimingBegin();
    for (int i = 0; i < DBG_MAX_MARKS; ++i)
        DbgTimeMark("stored");
    EXPECT_EQ(count("stored"), 0);
    DbgTimeMark("overflow mark");
    EXPECT_EQ(count("overflow mark"), 1) << "the 1001st mark is traced";
    g_lines.clear();
    DbgTimingEnd();
    EXPECT_EQ(count("Timing started at"), 1);
    EXPECT_EQ(count("stored"), DBG_MAX_MARKS);
    std::string path = DbgTraceFilePath();
    ASSERT_FALSE(path.empty());
    std::ifstream file(path);
    std::stringstream content;
    content << file.rdbuf();
    EXPECT_NE(content.str().find("Timing started at"), std::string::npos);
    EXPECT_NE(content.str().find("ms stored"), std::string::npos);
    std::remove(path.c_str());
    g_lines.clear();
    DbgTrace("after");
    EXPECT_EQ(count("after"), 1);
    EXPECT_NE(access(path.c_str(), F_OK), 0) << "file output ended with the report";
    MMTerminate();
}

TEST_F(DebugTrace, LinesAreCutTo320Bytes) {
    setenv("KYMDEBUG", "100", 1);
    DbgInit();
    std::string big(1000, 'b');
    DbgTrace("%s", big.c_str());
    ASSERT_EQ(g_lines.size(), 1u);
    EXPECT_EQ(g_lines[0].size(), 319u);
}

} // namespace
