#include "platform/kernel/file_api.h"
#include "platform/testkit/temp_dir.h"
#include "platform/win32/kernel.h"

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class FileApi : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return (m_dir.path() / name).string(); }
    std::string contents(const std::string& name) const {
        std::ifstream in(m_dir.path() / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    HANDLE open(const std::string& name, DWORD access, DWORD share, DWORD disposition,
                DWORD flags = FILE_ATTRIBUTE_NORMAL) {
        return CreateFileA(path(name).c_str(), access, share, nullptr, disposition, flags, nullptr);
    }

    testkit::TempDir m_dir;
};

constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE;

} // namespace

TEST_F(FileApi, CreationDispositionsOnMissingAndExistingFiles) {
    struct Case {
        DWORD disposition;
        bool exists;
        bool opens;
        DWORD error;       // GetLastError after the call
        const char* after; // the file's contents afterwards, null: no file
    };
    const Case cases[] = {
        {CREATE_NEW, false, true, ERROR_SUCCESS, ""},
        {CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
        {CREATE_ALWAYS, false, true, ERROR_SUCCESS, ""},
        {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
        {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
        {OPEN_EXISTING, true, true, ERROR_SUCCESS, "old"},
        {OPEN_ALWAYS, false, true, ERROR_SUCCESS, ""},
        {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
        {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
        {TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, ""},
        {99, true, false, ERROR_INVALID_PARAMETER, "old"},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string name = "f" + std::to_string(n++);
        if (c.exists)
            m_dir.write(name, "old");
        HANDLE h = open(name, kReadWrite, 0, c.disposition);
        EXPECT_EQ(GetLastError(), c.error) << name;
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens) << name;
        if (h != INVALID_HANDLE_VALUE) {
            EXPECT_TRUE(CloseHandle(h));
        }
        EXPECT_EQ(fs::exists(m_dir.path() / name), c.after != nullptr) << name;
        if (c.after) {
            EXPECT_EQ(contents(name), c.after) << name;
        }
    }
}

TEST_F(FileApi, MissingFilesAndDirectoriesAreToldApart) {
    struct Case {
        std::string name;
        DWORD error;
    };
    const Case cases[] = {{path("missing.prs"), ERROR_FILE_NOT_FOUND},
                          {path("nodir/missing.prs"), ERROR_PATH_NOT_FOUND},
                          {m_dir.str(), ERROR_ACCESS_DENIED},
                          {"", ERROR_PATH_NOT_FOUND}};
    for (const Case& c : cases) {
        EXPECT_EQ(CreateFileA(c.name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
                  INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), c.error) << c.name;
    }
    EXPECT_EQ(GetFileAttributesA(path("missing").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(GetFileAttributesA(path("nodir/x").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
}

TEST_F(FileApi, ReadWriteSeekAndTruncate) {
    HANDLE h = open("data", kReadWrite, 0, CREATE_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD done = 0;
    EXPECT_TRUE(WriteFile(h, "hello world", 11, &done, nullptr));
    EXPECT_EQ(done, 11u);
    EXPECT_EQ(GetFileSize(h, nullptr), 11u);
    EXPECT_EQ(SetFilePointer(h, 6, nullptr, FILE_BEGIN), 6u);
    char buffer[16] = {};
    EXPECT_TRUE(ReadFile(h, buffer, sizeof buffer, &done, nullptr));
    EXPECT_EQ(std::string(buffer, done), "world");
    // At the end a read succeeds with nothing.
    EXPECT_TRUE(ReadFile(h, buffer, 4, &done, nullptr));
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(SetFilePointer(h, -6, nullptr, FILE_END), 5u);
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 5u);
    EXPECT_TRUE(SetEndOfFile(h));
    EXPECT_EQ(GetFileSize(h, nullptr), 5u);
    EXPECT_EQ(SetFilePointer(h, -10, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NEGATIVE_SEEK));
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, 7), INVALID_SET_FILE_POINTER);
    EXPECT_TRUE(FlushFileBuffers(h));
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(contents("data"), "hello");
}

TEST_F(FileApi, PositionsPastFourGigabytesNeedTheHighPart) {
    HANDLE h = open("sparse", kReadWrite, 0, CREATE_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    LONG high = 1;
    EXPECT_EQ(SetFilePointer(h, 16, &high, FILE_BEGIN), 16u);
    EXPECT_EQ(high, 1);
    DWORD done;
    ASSERT_TRUE(WriteFile(h, "x", 1, &done, nullptr));
    DWORD sizeHigh = 0;
    EXPECT_EQ(GetFileSize(h, &sizeHigh), 17u);
    EXPECT_EQ(sizeHigh, 1u);
    // Without a high part the position cannot be told: refused, not cut.
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_END), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    high = -1; // back by 4 GiB from the current position
    EXPECT_EQ(SetFilePointer(h, 0, &high, FILE_CURRENT), 17u);
    EXPECT_EQ(high, 0);
    CloseHandle(h);
}

TEST_F(FileApi, AccessAndBadHandlesAreErrorsNotCrashes) {
    m_dir.write("ro", "abc");
    HANDLE reader = open("ro", GENERIC_READ, kShareAll, OPEN_EXISTING);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    DWORD done = 7;
    EXPECT_FALSE(WriteFile(reader, "x", 1, &done, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_EQ(done, 0u);
    EXPECT_FALSE(SetEndOfFile(reader));
    CloseHandle(reader);

    HANDLE bogus[] = {nullptr, INVALID_HANDLE_VALUE, reinterpret_cast<HANDLE>(uintptr_t(0x1234)),
                      reader /* closed */};
    char buffer[4];
    for (HANDLE h : bogus) {
        EXPECT_FALSE(ReadFile(h, buffer, 4, &done, nullptr));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
        EXPECT_FALSE(WriteFile(h, buffer, 4, &done, nullptr));
        EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
        EXPECT_EQ(GetFileSize(h, nullptr), INVALID_FILE_SIZE);
        EXPECT_FALSE(LockFile(h, 0, 0, 1, 0));
        EXPECT_FALSE(CloseHandle(h));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    }
}

TEST_F(FileApi, ShareModesAreHonouredBetweenOurHandles) {
    struct Case {
        DWORD firstAccess, firstShare, secondAccess, secondShare;
        bool allowed;
    };
    const Case cases[] = {
        {GENERIC_READ, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, true},
        {GENERIC_READ, 0, GENERIC_READ, kShareAll, false},
        {GENERIC_READ, FILE_SHARE_READ, GENERIC_WRITE, kShareAll, false},
        {GENERIC_READ, kShareAll, GENERIC_WRITE, kShareAll, true},
        // The second must let the first's access in too.
        {GENERIC_WRITE, kShareAll, GENERIC_READ, FILE_SHARE_READ, false},
        {kReadWrite, FILE_SHARE_READ, GENERIC_READ, kShareAll, true},
        {kReadWrite, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, false},
    };
    m_dir.write("shared", "contents");
    for (const Case& c : cases) {
        HANDLE a = open("shared", c.firstAccess, c.firstShare, OPEN_EXISTING);
        ASSERT_NE(a, INVALID_HANDLE_VALUE);
        HANDLE b = open("shared", c.secondAccess, c.secondShare, OPEN_EXISTING);
        EXPECT_EQ(b != INVALID_HANDLE_VALUE, c.allowed)
            << c.firstAccess << "/" << c.firstShare << " then " << c.secondAccess << "/"
            << c.secondShare;
        if (b == INVALID_HANDLE_VALUE) {
            EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
        } else {
            CloseHandle(b);
        }
        CloseHandle(a);
    }
    // A refused CREATE_ALWAYS must not have truncated the file first.
    HANDLE a = open("shared", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    EXPECT_EQ(open("shared", kReadWrite, kShareAll, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(contents("shared"), "contents");
    // Nor may it be deleted or renamed while open without FILE_SHARE_DELETE.
    EXPECT_FALSE(DeleteFileA(path("shared").c_str()));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(MoveFileA(path("shared").c_str(), path("moved").c_str()));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    CloseHandle(a);
    EXPECT_TRUE(DeleteFileA(path("shared").c_str()));
}

TEST_F(FileApi, LocksConflictBetweenHandlesAndProcesses) {
    m_dir.write("locked", std::string(100, 'x'));
    HANDLE a = open("locked", kReadWrite, kShareAll, OPEN_EXISTING);
    HANDLE b = open("locked", kReadWrite, kShareAll, OPEN_EXISTING);
    ASSERT_NE(a, INVALID_HANDLE_VALUE);
    ASSERT_NE(b, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(LockFile(a, 10, 0, 10, 0));
    struct Case {
        DWORD offset, length;
        bool free;
    };
    const Case cases[] = {{0, 10, true}, {19, 1, false}, {5, 6, false}, {20, 5, true}};
    for (const Case& c : cases) {
        EXPECT_EQ(LockFile(b, c.offset, 0, c.length, 0) != 0, c.free) << c.offset;
        if (c.free) {
            EXPECT_TRUE(UnlockFile(b, c.offset, 0, c.length, 0));
        } else {
            EXPECT_EQ(GetLastError(), DWORD(ERROR_LOCK_VIOLATION));
        }
    }
    EXPECT_FALSE(LockFile(a, 12, 0, 1, 0)) << "no nested locks either";
    EXPECT_FALSE(LockFile(a, 0, 0, 0, 0)) << "zero length";
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(UnlockFile(a, 10, 0, 5, 0)) << "only the exact range unlocks";
    EXPECT_EQ(GetLastError(), DWORD(158));

    // Closing another handle of the file keeps a's lock for other processes.
    CloseHandle(b);
    pid_t child = fork();
    if (child == 0) {
        int fd = ::open(path("locked").c_str(), O_RDWR);
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = 15;
        fl.l_len = 1;
        _exit(fcntl(fd, F_SETLK, &fl) == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 1) << "another process got into a locked range";

    EXPECT_TRUE(UnlockFile(a, 10, 0, 10, 0));
    EXPECT_FALSE(UnlockFile(a, 10, 0, 10, 0));
    CloseHandle(a);
}

TEST_F(FileApi, DeleteOnCloseAndFileTimes) {
    HANDLE h = open("temp", kReadWrite, 0, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    FILETIME created{}, accessed{}, written{};
    EXPECT_TRUE(GetFileTime(h, &created, &accessed, &written));
    // 100 ns units since 1601: after 2020 and before 2100.
    uint64_t w = (uint64_t(written.dwHighDateTime) << 32) | written.dwLowDateTime;
    EXPECT_GT(w, 132223104000000000ULL);
    EXPECT_LT(w, 157469184000000000ULL);
    FILETIME set = {0x12345600, 0x01D00000}, back{};
    EXPECT_TRUE(SetFileTime(h, nullptr, nullptr, &set));
    EXPECT_TRUE(GetFileTime(h, nullptr, &accessed, &back));
    EXPECT_EQ(back.dwHighDateTime, set.dwHighDateTime);
    EXPECT_EQ(back.dwLowDateTime, set.dwLowDateTime);
    EXPECT_TRUE(fs::exists(path("temp")));
    CloseHandle(h);
    EXPECT_FALSE(fs::exists(path("temp")));
}

TEST_F(FileApi, FilesByName) {
    m_dir.write("a.prs", "presentation");
    fs::create_directories(m_dir.path() / "sub");

    EXPECT_EQ(GetFileAttributesA(path("a.prs").c_str()), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(GetFileAttributesA(path("sub").c_str()), FILE_ATTRIBUTE_DIRECTORY);
    fs::permissions(m_dir.path() / "a.prs", fs::perms::owner_read | fs::perms::group_read);
    EXPECT_EQ(GetFileAttributesA(path("a.prs").c_str()), FILE_ATTRIBUTE_READONLY);
    fs::permissions(m_dir.path() / "a.prs", fs::perms::owner_all);

    EXPECT_TRUE(CopyFileA(path("a.prs").c_str(), path("b.prs").c_str(), TRUE));
    EXPECT_EQ(contents("b.prs"), "presentation");
    EXPECT_FALSE(CopyFileA(path("a.prs").c_str(), path("b.prs").c_str(), TRUE));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_EXISTS));
    // Copying a file onto itself must not empty it.
    EXPECT_FALSE(CopyFileA(path("a.prs").c_str(), path("A.PRS").c_str(), FALSE));
    EXPECT_EQ(contents("a.prs"), "presentation");
    EXPECT_FALSE(CopyFileA(path("none").c_str(), path("c.prs").c_str(), FALSE));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(fs::exists(m_dir.path() / "c.prs"));

    EXPECT_FALSE(MoveFileA(path("a.prs").c_str(), path("b.prs").c_str()));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    EXPECT_TRUE(MoveFileA(path("a.prs").c_str(), path("sub/c.prs").c_str()));
    EXPECT_EQ(contents("sub/c.prs"), "presentation");
    EXPECT_FALSE(MoveFileA(path("a.prs").c_str(), path("d.prs").c_str()));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));

    EXPECT_FALSE(RemoveDirectoryA(path("sub").c_str()));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_DIR_NOT_EMPTY));
    EXPECT_FALSE(DeleteFileA(path("sub").c_str()));
    EXPECT_TRUE(DeleteFileA(path("sub/c.prs").c_str()));
    EXPECT_FALSE(DeleteFileA(path("sub/c.prs").c_str()));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(RemoveDirectoryA(path("sub").c_str()));
    EXPECT_TRUE(CreateDirectoryA(path("new").c_str(), nullptr));
    EXPECT_FALSE(CreateDirectoryA(path("new").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    EXPECT_FALSE(CreateDirectoryA(path("x/y").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
    EXPECT_FALSE(RemoveDirectoryA(path("b.prs").c_str()));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_DIRECTORY));
}

TEST_F(FileApi, NamesAreConvertedBetweenTheCodePageAndUtf8) {
    // The process code page is 1252 here: 0xDC is "U with diaeresis".
    HANDLE h = open("\xDC"
                    "bersicht.prs",
                    kReadWrite, 0, CREATE_NEW);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    EXPECT_TRUE(fs::exists(m_dir.path() / "\xC3\x9C"
                                          "bersicht.prs"));
    WIN32_FIND_DATAA data;
    h = FindFirstFileA(path("*.prs").c_str(), &data);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_STREQ(data.cFileName, "\xDC"
                                 "bersicht.prs");
    FindClose(h);
    // Case is matched for the letters of the code page too.
    EXPECT_NE(GetFileAttributesA(path("\xFC"
                                      "BERSICHT.PRS")
                                     .c_str()),
              INVALID_FILE_ATTRIBUTES);
    // A name that reached us as UTF-8 straight from Linux still opens.
    h = open("\xC3\x9C"
             "bersicht.prs",
             GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
}

TEST_F(FileApi, NamesOfAnyScriptSurviveTheCodePage) {
    // Cyrillic and CJK letters do not fit code page 1252: such a name from
    // the desktop travels as its UTF-8 bytes, is created, found, expanded
    // and opened again under that name.
    const std::string names[] = {"\u0434\u043e\u043a\u043b\u0430\u0434.prs",
                                 "\u5e7b\u706f\u7247 1.prs"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        HANDLE h = open(name, kReadWrite, 0, CREATE_NEW);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        CloseHandle(h);
        EXPECT_TRUE(fs::exists(m_dir.path() / name));
        char full[MAX_PATH];
        ASSERT_GT(GetFullPathNameA(path(name).c_str(), sizeof full, full, nullptr), 0u);
        EXPECT_EQ(std::string(full), path(name));
        WIN32_FIND_DATAA data;
        h = FindFirstFileA(path(name).c_str(), &data);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        EXPECT_EQ(std::string(data.cFileName), name);
        FindClose(h);
        h = CreateFileA(full, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(h, INVALID_HANDLE_VALUE);
        CloseHandle(h);
        DeleteFileA(full);
    }
    // A Latin name that fits comes back in the code page.
    HANDLE h = open("\u00dcbersicht.prs", kReadWrite, 0, CREATE_NEW);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    char full[MAX_PATH];
    ASSERT_GT(GetFullPathNameA(path("\u00dcbersicht.prs").c_str(), sizeof full, full, nullptr), 0u);
    EXPECT_EQ(std::string(full), path("\xDC" "bersicht.prs"));
}

TEST_F(FileApi, FindMatchesWildcardsWithoutRegardToCase) {
    for (const char* name : {"One.PRS", "two.prs", "three.txt", "noext", "a.prsx"})
        m_dir.write(name, "x");
    fs::create_directories(m_dir.path() / "Shows");
    auto find = [&](const std::string& pattern) {
        std::vector<std::string> names;
        WIN32_FIND_DATAA data;
        HANDLE h = FindFirstFileA(path(pattern).c_str(), &data);
        if (h == INVALID_HANDLE_VALUE)
            return names;
        do
            names.push_back(data.cFileName);
        while (FindNextFileA(h, &data));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_FILES));
        EXPECT_TRUE(FindClose(h));
        return names;
    };
    using Names = std::vector<std::string>;
    EXPECT_EQ(find("*.prs"), (Names{"One.PRS", "two.prs"}));
    EXPECT_EQ(find("T*"), (Names{"three.txt", "two.prs"}));
    EXPECT_EQ(find("???.prs"), (Names{"One.PRS", "two.prs"}));
    EXPECT_EQ(find("*.*"),
              (Names{".", "..", "a.prsx", "noext", "One.PRS", "Shows", "three.txt", "two.prs"}));
    EXPECT_EQ(find("noext.*"), (Names{"noext"}));
    EXPECT_EQ(find("ONE.prs"), (Names{"One.PRS"})) << "an existence test";
    EXPECT_EQ(find("shows\\*.prs"), Names{});

    WIN32_FIND_DATAA data;
    EXPECT_EQ(FindFirstFileA(path("*.doc").c_str(), &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(FindFirstFileA(path("nodir/*").c_str(), &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));

    HANDLE h = FindFirstFileA(path("Shows").c_str(), &data);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
    // Find handles close through CloseHandle as well, once.
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_FALSE(FindClose(h));
    EXPECT_FALSE(FindNextFileA(h, &data));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

TEST_F(FileApi, TempFileNamesAreCreatedExclusively) {
    char name[MAX_PATH];
    std::vector<std::string> seen;
    for (int i = 0; i < 20; ++i) {
        UINT n = GetTempFileNameA(m_dir.str().c_str(), "PGTX", 0, name);
        ASSERT_NE(n, 0u);
        std::string base = fs::path(name).filename().string();
        EXPECT_EQ(base.substr(0, 3), "PGT");
        EXPECT_EQ(base.substr(base.size() - 4), ".TMP");
        EXPECT_TRUE(fs::exists(name));
        EXPECT_EQ(std::count(seen.begin(), seen.end(), name), 0);
        seen.push_back(name);
    }
    // With a number the name is only composed.
    EXPECT_EQ(GetTempFileNameA(m_dir.str().c_str(), "KYM", 0x1A2B, name), 0x1A2Bu);
    EXPECT_EQ(std::string(name), m_dir.str() + "/KYM1A2B.TMP");
    EXPECT_FALSE(fs::exists(name));
    EXPECT_EQ(GetTempFileNameA(path("nodir").c_str(), "PGT", 0, name), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
    std::string deep = m_dir.str() + "/" + std::string(250, 'd');
    EXPECT_EQ(GetTempFileNameA(deep.c_str(), "PGT", 5, name), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_BUFFER_OVERFLOW));
}

TEST_F(FileApi, DirectoriesAndBufferSizes) {
    char small[4];
    char buffer[MAX_PATH];
    DWORD needed = GetTempPathA(sizeof small, small);
    ASSERT_GT(needed, DWORD(sizeof small));
    EXPECT_EQ(GetTempPathA(sizeof buffer, buffer), needed - 1);
    EXPECT_EQ(buffer[needed - 2], '/');

    fs::path saved = fs::current_path();
    fs::create_directories(m_dir.path() / "Work");
    EXPECT_TRUE(SetCurrentDirectoryA((m_dir.str() + "\\work").c_str()));
    EXPECT_EQ(fs::current_path(), m_dir.path() / "Work");
    DWORD length = GetCurrentDirectoryA(sizeof buffer, buffer);
    EXPECT_EQ(std::string(buffer, length), (m_dir.path() / "Work").string());
    EXPECT_EQ(GetCurrentDirectoryA(3, small), length + 1);
    EXPECT_FALSE(SetCurrentDirectoryA(path("nodir").c_str()));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));

    LPSTR part = nullptr;
    length = GetFullPathNameA("..\\x\\.\\y.prs", sizeof buffer, buffer, &part);
    EXPECT_EQ(std::string(buffer, length), m_dir.str() + "/x/y.prs");
    ASSERT_NE(part, nullptr);
    EXPECT_STREQ(part, "y.prs");
    EXPECT_EQ(GetFullPathNameA("y.prs", 3, small, nullptr),
              DWORD((m_dir.path() / "Work").string().size() + 7));
    fs::current_path(saved);
}

namespace {

int g_closedOther = 0;
BOOL closeOther(HANDLE) {
    ++g_closedOther;
    return TRUE;
}

} // namespace

TEST(CloseHandleDispatch, OtherKindsGoToTheirRegisteredHandler) {
    // A made-up Timer handle value: kind in bits 48..55, index 1.
    HANDLE timer = reinterpret_cast<HANDLE>((uintptr_t(platform::HandleKind::Timer) << 48) |
                                            (uintptr_t(1) << 32) | 1);
    EXPECT_EQ(platform::handleKindOf(timer), platform::HandleKind::Timer);
    EXPECT_FALSE(CloseHandle(timer)) << "no handler yet";
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    platform::registerCloseHandler(platform::HandleKind::Timer, closeOther);
    EXPECT_TRUE(CloseHandle(timer));
    EXPECT_EQ(g_closedOther, 1);
    platform::registerCloseHandler(platform::HandleKind::Timer, nullptr);
    EXPECT_EQ(platform::handleKindOf(INVALID_HANDLE_VALUE), platform::HandleKind(0));
}
