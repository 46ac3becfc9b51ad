// REGMEND run as a program: its argument cases, what it leaves in the
// registry, and the player's preferences reading what it wrote.
#include "shell/memory_manager.h"
#include "shell/preferences.h"
#include "shell/registry_paths.h"

#include "platform/testkit/temp_dir.h"
#include "platform/testkit/temp_registry.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Runs the built program through a shell and checks its exit code, its printed text and the values
// it leaves in the registry. Each test makes directories under the fixture's temporary root,
// passes their paths to runRegmend, then reads the result back through storedValue or the player's
// own preference loader. The program writes from another process, so the registry is reloaded here
// before it is read.
struct Outcome {
    int exitCode = -1;
    std::string output; // standard output and standard error
};

// Makes one shell word of any argument, the empty one included, which becomes ''. A single quote
// closes the word, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// An exit code of -1 means that the pipe did not open or the program did not exit normally, so it
// matches neither 0 nor 1.
Outcome runRegmend(const std::vector<std::string>& args) {
    std::string command = REGMEND_PROGRAM;
    for (const auto& a : args)
        command += " " + quoted(a);
    // Errors go to standard error, which popen does not capture unless it is joined to standard
    // output.
    command += " 2>&1";
    Outcome run;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[512];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        run.output.append(buffer, n);
    // pclose gives a wait status, not the exit code itself, which has to be extracted.
    int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::string storedValue(const char* name) {
    testkit::TempRegistry::reload();
    // Holds the longest path the program accepts, 267 characters and a terminator.
    char buffer[300] = "";
    DWORD size = sizeof buffer;
    if (!PrefRegGetString(HKEY_LOCAL_MACHINE, PREF_PLAYER_KEY, name, buffer, &size))
        return "<missing>";
    return buffer;
}

// The members are built anew for each test, but the cases looped over within one test share them.
class Regmend : public ::testing::Test {
protected:
    testkit::TempRegistry registry;
    testkit::TempDir dirs;
    std::string dir(const char* name) {
        auto p = dirs.path() / name;
        std::filesystem::create_directories(p);
        return p.string();
    }
};

TEST_F(Regmend, WritesBothValuesWithoutTheirTrailingSeparator) {
    std::string temp = dir("temp"), work = dir("work");
    struct Case {
        std::vector<std::string> args;
        std::string personal, working;
    };
    const Case cases[] = {
        {{temp + "/"}, temp, temp},              // one path serves both
        {{temp, work + "/"}, temp, work},        // two: personal, then working
        {{temp + "//"}, temp + "/", temp + "/"}, // only one separator goes
        {{"/"}, "/", "/"},                       // the root keeps its only one
    };
    for (const Case& c : cases) {
        Outcome run = runRegmend(c.args);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        // The message shows the trimmed paths because the program cuts the separator in the same
        // buffers it prints from.
        EXPECT_EQ(run.output, "Registry Status: Registry updated successfully. Personal Directory "
                              "(for TMP files) is " +
                                  c.personal + " and Working Directory (for File Open) is " +
                                  c.working + "\n");
        EXPECT_EQ(storedValue("Personal Directory"), c.personal);
        EXPECT_EQ(storedValue("Working Directory"), c.working);
    }
}

TEST_F(Regmend, RefusesBadArgumentsAndChangesNothing) {
    std::string temp = dir("temp");
    const std::string usage = "Error Status: Issue command with a valid local directory path. For "
                              "example,\nPREPVIEW D:\\PLAYER\n";
    struct Case {
        std::vector<std::string> args;
        std::string output;
    };
    const Case cases[] = {
        {{}, usage},
        {{temp, temp, temp}, usage},
        {{temp + "/missing"}, "Error Status: " + temp + "/missing is not an existing directory\n"},
        {{temp, temp + "/missing"},
         "Error Status: " + temp + "/missing is not an existing directory\n"},
        {{""}, "Error Status:  is not an existing directory\n"},
        {{REGMEND_PROGRAM},
         std::string("Error Status: ") + REGMEND_PROGRAM +
             " is not an existing directory\n"}, // a file, not a directory
        {{temp + "/" + std::string(300, 'a')},
         "Error Status: A path is longer than 267 characters\n"},
    };
    for (const Case& c : cases) {
        Outcome run = runRegmend(c.args);
        EXPECT_EQ(run.exitCode, 1) << c.output;
        EXPECT_EQ(run.output, c.output);
        // No case here writes anything, so both stay missing throughout. With one good and one
        // missing directory, both paths are checked before the first write.
        EXPECT_EQ(storedValue("Personal Directory"), "<missing>");
        EXPECT_EQ(storedValue("Working Directory"), "<missing>");
    }
}

TEST_F(Regmend, ThePlayerReadsWhatItWrote) {
    std::string temp = dir("temp"), work = dir("work");
    // The later checks depend on this run, so a failure ends the test here.
    ASSERT_EQ(runRegmend({temp + "/", work}).exitCode, 0);
    testkit::TempRegistry::reload();
    ASSERT_EQ(MMInit(nullptr), 0);
    ASSERT_TRUE(PrefLoad());
    EXPECT_EQ(std::string(PrefGetString(49)), temp); // personal directory
    EXPECT_EQ(std::string(PrefGetString(40)), work); // working directory
    PrefFreeRecord();
    MMTerminate();
}

} // namespace
