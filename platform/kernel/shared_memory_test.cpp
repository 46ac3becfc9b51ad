#include "platform/kernel/shared_memory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <csignal>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>

namespace {

using platform::shared_memory::objectName;

std::string uniqueName(const char* stem) {
    return std::string("\\SHAREMEM\\PGTTEST\\") + stem + "." + std::to_string(getpid());
}

// Runs `body` in a forked child; returns its exit status, or 128 + signal.
template <typename Fn> int inChild(Fn body) {
    pid_t pid = fork();
    if (pid == 0)
        _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(SharedMemoryNames, PrefixIsRequiredAndCaseDoesNotMatter) {
    struct Case {
        const char* name;
        bool valid;
    };
    const Case cases[] = {{"\\SHAREMEM\\VRSTR\\0000ABCD\\FNAME", true},
                          {"\\sharemem\\vrstr\\0000abcd\\fname", true},
                          {"\\ShareMem\\A", true},
                          {"\\SHAREMEM\\", false},
                          {"\\SHAREMEM\\A\\", false},
                          {"\\SHAREMEMX", false},
                          {"\\SEM32\\A", false},
                          {"SHAREMEM\\A", false},
                          {"\\SHAREMEM\\A\nB", false},
                          {nullptr, false}};
    for (const Case& c : cases)
        EXPECT_EQ(!objectName(c.name).empty(), c.valid) << (c.name ? c.name : "(null)");
    EXPECT_EQ(objectName("\\sharemem\\vrstr\\x"), objectName("\\SHAREMEM\\VRSTR\\X"));
    EXPECT_NE(objectName("\\SHAREMEM\\A\\B"), objectName("\\SHAREMEM\\A.B"));
    EXPECT_TRUE(objectName(("\\SHAREMEM\\" + std::string(300, 'A')).c_str()).empty());
}

TEST(SharedMemory, ArgumentErrors) {
    void* p = nullptr;
    std::string name = uniqueName("args");
    struct Case {
        ULONG size;
        ULONG flags;
        APIRET expected;
    };
    const Case cases[] = {{0, PAG_READ | PAG_WRITE | PAG_COMMIT, ERROR_INVALID_PARAMETER},
                          {4096, PAG_COMMIT, ERROR_INVALID_PARAMETER}, // no access
                          {4096, PAG_READ | 0x80000000u, ERROR_INVALID_PARAMETER}};
    for (const Case& c : cases)
        EXPECT_EQ(DosAllocSharedMem(&p, name.c_str(), c.size, c.flags), c.expected);
    EXPECT_EQ(DosAllocSharedMem(&p, "\\PIPE\\X", 10, PAG_READ), ERROR_INVALID_NAME);
    EXPECT_EQ(DosGetNamedSharedMem(&p, name.c_str(), PAG_READ), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(DosGetNamedSharedMem(&p, "\\X", PAG_READ), ERROR_INVALID_NAME);
    int local = 0;
    EXPECT_EQ(DosFreeMem(&local), ERROR_INVALID_ADDRESS);
    EXPECT_EQ(DosFreeMem(nullptr), ERROR_INVALID_ADDRESS);
}

TEST(SharedMemory, SecondProcessSeesTheDataAndTheLastFreeRemovesIt) {
    std::string name = uniqueName("table");
    void* base = nullptr;
    ASSERT_EQ(DosAllocSharedMem(&base, name.c_str(), 10000,
                                PAG_READ | PAG_WRITE | PAG_EXECUTE | PAG_COMMIT | OBJ_TILE),
              NO_ERROR);
    EXPECT_EQ(DosQuerySharedMemSize(base), 10000u);
    EXPECT_EQ(static_cast<char*>(base)[9999], 0); // created zero-filled
    std::strcpy(static_cast<char*>(base), "from the parent");
    void* again = nullptr;
    EXPECT_EQ(DosAllocSharedMem(&again, name.c_str(), 100, PAG_READ | PAG_WRITE),
              ERROR_ALREADY_EXISTS);

    // The child attaches by the name in another case, reads, writes back.
    std::string lower = name;
    for (char& c : lower)
        c = char(tolower(c));
    int rc = inChild([&] {
        void* view = nullptr;
        if (DosGetNamedSharedMem(&view, lower.c_str(), PAG_READ | PAG_WRITE) != NO_ERROR)
            return 1;
        if (std::strcmp(static_cast<char*>(view), "from the parent") != 0)
            return 2;
        if (DosQuerySharedMemSize(view) != 10000)
            return 3;
        std::strcpy(static_cast<char*>(view) + 100, "from the child");
        return DosFreeMem(view) == NO_ERROR ? 0 : 4;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_STREQ(static_cast<char*>(base) + 100, "from the child");

    // A second mapping in this process counts too.
    void* view = nullptr;
    ASSERT_EQ(DosGetNamedSharedMem(&view, name.c_str(), PAG_READ), NO_ERROR);
    EXPECT_STREQ(static_cast<char*>(view), "from the parent");
    EXPECT_EQ(DosFreeMem(view), NO_ERROR);
    EXPECT_STREQ(static_cast<char*>(base), "from the parent"); // still there
    EXPECT_EQ(DosFreeMem(base), NO_ERROR);
    EXPECT_EQ(DosFreeMem(base), ERROR_INVALID_ADDRESS);
    EXPECT_EQ(DosGetNamedSharedMem(&view, name.c_str(), PAG_READ), ERROR_FILE_NOT_FOUND);
    // The name is free for a new region.
    ASSERT_EQ(DosAllocSharedMem(&base, name.c_str(), 10, PAG_READ | PAG_WRITE), NO_ERROR);
    EXPECT_EQ(DosFreeMem(base), NO_ERROR);
}

TEST(SharedMemory, ReadOnlyMappingsRefuseWrites) {
    std::string name = uniqueName("readonly");
    void* base = nullptr;
    ASSERT_EQ(DosAllocSharedMem(&base, name.c_str(), 4096, PAG_READ | PAG_WRITE | PAG_COMMIT),
              NO_ERROR);
    static_cast<char*>(base)[0] = 'x';
    int rc = inChild([&] {
        void* view = nullptr;
        if (DosGetNamedSharedMem(&view, name.c_str(), PAG_READ) != NO_ERROR)
            return 10;
        if (static_cast<volatile char*>(view)[0] != 'x')
            return 11;
        // Die of the fault quietly, without a sanitizer's report.
        signal(SIGSEGV, SIG_DFL);
        signal(SIGBUS, SIG_DFL);
        static_cast<volatile char*>(view)[0] = 'y'; // must fault
        return 0;
    });
    EXPECT_TRUE(rc == 128 + SIGSEGV || rc == 128 + SIGBUS) << rc;
    EXPECT_EQ(static_cast<char*>(base)[0], 'x');
    // The child died attached; that does not keep the region alive.
    EXPECT_EQ(DosFreeMem(base), NO_ERROR);
    void* gone = nullptr;
    EXPECT_EQ(DosGetNamedSharedMem(&gone, name.c_str(), PAG_READ), ERROR_FILE_NOT_FOUND);

    // A region made read-only cannot be attached for writing.
    ASSERT_EQ(DosAllocSharedMem(&base, name.c_str(), 4096, PAG_READ | PAG_COMMIT), NO_ERROR);
    void* view = nullptr;
    EXPECT_EQ(DosGetNamedSharedMem(&view, name.c_str(), PAG_READ | PAG_WRITE), ERROR_ACCESS_DENIED);
    EXPECT_EQ(view, nullptr);
    EXPECT_EQ(DosFreeMem(base), NO_ERROR);
}

TEST(SharedMemory, UnnamedRegionsNeedAShareFlag) {
    void* base = nullptr;
    EXPECT_EQ(DosAllocSharedMem(&base, nullptr, 100, PAG_READ | PAG_WRITE),
              ERROR_INVALID_PARAMETER);
    ASSERT_EQ(DosAllocSharedMem(&base, nullptr, 100, PAG_READ | PAG_WRITE | OBJ_GIVEABLE),
              NO_ERROR);
    static_cast<char*>(base)[0] = 1;
    EXPECT_EQ(inChild([&] {
                  static_cast<char*>(base)[1] = 2; // a forked child shares it
                  return 0;
              }),
              0);
    EXPECT_EQ(static_cast<char*>(base)[1], 2);
    EXPECT_EQ(DosFreeMem(base), NO_ERROR);
}

// Objects of this process's test regions still in /dev/shm.
int leftovers() {
    std::string stem = objectName(uniqueName("").c_str()).substr(1);
    stem = stem.substr(0, stem.size() - std::to_string(getpid()).size() - 1);
    int n = 0;
    if (DIR* d = opendir("/dev/shm")) {
        while (dirent* e = readdir(d))
            n += std::string(e->d_name).find(stem) == 0 &&
                 std::string(e->d_name).ends_with("." + std::to_string(getpid()));
        closedir(d);
    }
    return n;
}

TEST(SharedMemory, ForeignOrWritableBlocksAreNeverAttached) {
    ASSERT_EQ(geteuid(), 0u) << "planting a block of another owner needs root";
    struct Case {
        const char* stem;
        uid_t owner;
        mode_t mode;
    } cases[] = {{"planted-other-owner", 65534, 0600},
                 {"planted-world-writable", 0, 0666},
                 {"planted-group-writable", 0, 0620}};
    for (const Case& c : cases) {
        std::string name = uniqueName(c.stem);
        std::string object = objectName(name.c_str());
        // A complete region, as our own code would make it, but planted.
        void* base = nullptr;
        ASSERT_EQ(DosAllocSharedMem(&base, name.c_str(), 100, PAG_READ | PAG_WRITE), NO_ERROR);
        int fd = shm_open(object.c_str(), O_RDWR, 0);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(fchown(fd, c.owner, 0), 0);
        ASSERT_EQ(fchmod(fd, c.mode), 0);
        void* view = nullptr;
        EXPECT_EQ(DosGetNamedSharedMem(&view, name.c_str(), PAG_READ), ERROR_ACCESS_DENIED)
            << c.stem;
        EXPECT_EQ(view, nullptr);
        EXPECT_EQ(DosAllocSharedMem(&view, name.c_str(), 100, PAG_READ | PAG_WRITE),
                  ERROR_ACCESS_DENIED)
            << c.stem;
        close(fd);
        EXPECT_EQ(DosFreeMem(base), NO_ERROR);
    }
    EXPECT_EQ(leftovers(), 0);
}

TEST(SharedMemory, BlocksOfProcessesThatDiedAreRemoved) {
    std::string name = uniqueName("orphan");
    // The child makes a region and dies without freeing it.
    EXPECT_EQ(inChild([&] {
                  void* base = nullptr;
                  if (DosAllocSharedMem(&base, name.c_str(), 100, PAG_READ | PAG_WRITE) != 0)
                      return 1;
                  std::strcpy(static_cast<char*>(base), "stale");
                  _exit(0);
              }),
              0);
    // Nobody maps it: attaching finds nothing and removes it (unless another
    // process swept it first), and the name is free for a fresh region.
    void* view = nullptr;
    EXPECT_EQ(DosGetNamedSharedMem(&view, name.c_str(), PAG_READ), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(leftovers(), 0);
    EXPECT_EQ(inChild([&] {
                  void* base = nullptr;
                  return DosAllocSharedMem(&base, name.c_str(), 100, PAG_READ | PAG_WRITE) == 0
                             ? 0
                             : 1;
              }),
              0);
    void* base = nullptr;
    ASSERT_EQ(DosAllocSharedMem(&base, name.c_str(), 100, PAG_READ | PAG_WRITE), NO_ERROR);
    EXPECT_EQ(static_cast<char*>(base)[0], 0) << "a fresh region, not the dead one's";
    EXPECT_EQ(DosFreeMem(base), NO_ERROR);

    // A new process sweeps what died before it, without being asked.
    std::string other = uniqueName("orphan-swept");
    EXPECT_EQ(inChild([&] {
                  void* b = nullptr;
                  return DosAllocSharedMem(&b, other.c_str(), 100, PAG_READ | PAG_WRITE) == 0 ? 0
                                                                                              : 1;
              }),
              0);
    pid_t pid = fork();
    if (pid == 0) {
        // A fresh program (same pid, so the same names) that uses named memory.
        execl("/proc/self/exe", "/proc/self/exe",
              "--gtest_filter=SharedMemory.ReadOnlyMappingsRefuseWrites", nullptr);
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(leftovers(), 0);
}

TEST(SharedMemory, AProcessThatExitsLetsGoOfItsRegionsButAForkedChildDoesNot) {
    std::string name = uniqueName("exits");
    EXPECT_EQ(inChild([&] {
                  void* base = nullptr;
                  if (DosAllocSharedMem(&base, name.c_str(), 100, PAG_READ | PAG_WRITE) != 0)
                      return 1;
                  std::exit(0); // still mapped
              }),
              0);
    EXPECT_EQ(leftovers(), 0);

    void* base = nullptr;
    ASSERT_EQ(DosAllocSharedMem(&base, name.c_str(), 100, PAG_READ | PAG_WRITE), NO_ERROR);
    // The child inherits the mapping; freeing it or exiting must not take
    // the region from under the parent.
    EXPECT_EQ(inChild([&] {
                  if (DosFreeMem(base) != NO_ERROR)
                      return 1;
                  std::exit(0);
              }),
              0);
    void* view = nullptr;
    ASSERT_EQ(DosGetNamedSharedMem(&view, name.c_str(), PAG_READ), NO_ERROR);
    EXPECT_EQ(DosFreeMem(view), NO_ERROR);
    EXPECT_EQ(DosFreeMem(base), NO_ERROR);
    EXPECT_EQ(leftovers(), 0);
}

} // namespace
