// Saves that cannot complete: each one tells the user why with the
// message for its cause, leaves the old file with its bytes and its mode,
// and leaves no temporary file. And what a save does to stay whole across
// a crash: the directory flushed after the rename, and temporary files of
// killed saves removed by the next save into that directory.
//
// The failures the file system gives only under conditions a test cannot
// make (an fsync or chmod error) come from the system calls below, which
// pass through to the C library unless a test arms them.
#include "presentation/presentation_test_support.h"
#include "presentation/presentation_writer.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace faults {
int fsyncFileError = 0; // errno for fsync of a regular file, 0: none
int chmodError = 0;
bool recording = false;
std::vector<std::string> events;
} // namespace faults

extern "C" int fsync(int fd) {
    static auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
    struct stat st {};
    bool dir = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    if (faults::recording)
        faults::events.push_back(dir ? "fsync directory" : "fsync file");
    if (!dir && faults::fsyncFileError) {
        errno = faults::fsyncFileError;
        return -1;
    }
    return real(fd);
}

extern "C" int chmod(const char* path, mode_t mode) {
    static auto real = reinterpret_cast<int (*)(const char*, mode_t)>(dlsym(RTLD_NEXT, "chmod"));
    if (faults::chmodError) {
        errno = faults::chmodError;
        return -1;
    }
    return real(path, mode);
}

extern "C" int rename(const char* from, const char* to) {
    static auto real =
        reinterpret_cast<int (*)(const char*, const char*)>(dlsym(RTLD_NEXT, "rename"));
    if (faults::recording)
        faults::events.push_back("rename");
    return real(from, to);
}

namespace prstest {
namespace {

std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The messages a save showed, by code, with their texts as formatted.
struct Shown {
    WORD code;
    std::string text;
};
std::vector<Shown>& shown() {
    static std::vector<Shown> s;
    return s;
}
int keepBox(HWND, const char* text, const char*, UINT, DWORD id) {
    shown().push_back({WORD(id & 0xFFFF), text ? text : ""});
    return 1;
}

class SaveFailures : public PresentationTest {
protected:
    void SetUp() override {
        PresentationTest::SetUp();
        // The texts the user reads come from the English resource library.
        const char* root = std::getenv("PGT_ROOT");
        ASSERT_NE(root, nullptr);
        m_resources = LoadLibraryA((std::string(root) + "/VWRESEN.DLL").c_str());
        ASSERT_NE(m_resources, nullptr);
        ErrSetModules(m_resources, nullptr);
        ErrSetBoxProc(keepBox);
        shown().clear();
        int rc = -1;
        PresentationBuilder b;
        b.summary().page(Page("Plain", {900}), PRS_REC_MASTER).page(Page("One", {1, 2})).end();
        m_doc = load(b, &rc);
        ASSERT_NE(m_doc, nullptr);
        m_target = path("talk.prs");
        ASSERT_EQ(PrsSaveToFile(m_doc, m_target.c_str(), 0, 0), 0);
        m_before = fileBytes(m_target);
        shown().clear();
    }
    void TearDown() override {
        faults::fsyncFileError = faults::chmodError = 0;
        faults::recording = false;
        faults::events.clear();
        chmod(m_dir.path().string().c_str(), 0755);
        ErrSetBoxProc(countBox);
        ErrSetModules(nullptr, nullptr);
        if (m_resources)
            FreeLibrary(m_resources);
        PresentationTest::TearDown();
    }
    std::vector<std::string> temporaries() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(m_dir.path())) {
            std::string name = e.path().filename().string();
            if (name.rfind("pgt", 0) == 0)
                out.push_back(name);
        }
        return out;
    }
    mode_t modeOf(const std::string& p) const {
        struct stat st {};
        stat(p.c_str(), &st);
        return st.st_mode & 07777;
    }

    HMODULE m_resources = nullptr;
    PrsDoc* m_doc = nullptr;
    std::string m_target;
    std::string m_before;
};

TEST_F(SaveFailures, EachFailureIsShownAndKeepsTheOldFile) {
    struct Case {
        const char* name;
        mode_t targetMode;
        int fsyncError, chmodError;
        WORD code;
        bool namesFile; // the message shows the target's path
    } cases[] = {
        {"read-only target", 0444, 0, 0, 9691, true},
        {"flush fails", 0644, EIO, 0, 9672, false},
        {"mode cannot be set", 0640, 0, EPERM, 9691, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shown().clear();
        ASSERT_EQ(::chmod(m_target.c_str(), c.targetMode), 0);
        faults::fsyncFileError = c.fsyncError;
        faults::chmodError = c.chmodError;
        int rc = PrsSaveToFile(m_doc, m_target.c_str(), 0, 0);
        faults::fsyncFileError = faults::chmodError = 0;
        EXPECT_EQ(rc, c.code);
        ASSERT_EQ(shown().size(), 1u);
        EXPECT_EQ(shown()[0].code, c.code);
        if (c.namesFile) {
            EXPECT_NE(shown()[0].text.find(m_target), std::string::npos) << shown()[0].text;
        }
        EXPECT_EQ(fileBytes(m_target), m_before);
        EXPECT_EQ(modeOf(m_target), c.targetMode);
        EXPECT_TRUE(temporaries().empty());
    }
}

// A directory the user may not write to: the save is refused as for a
// read-only target, naming the file. Root writes anywhere, so the save runs in a
// child process without root's rights.
TEST_F(SaveFailures, AReadOnlyFolderIsReportedNamingTheFile) {
    ASSERT_EQ(::chmod(m_target.c_str(), 0644), 0);
    ASSERT_EQ(::chmod(m_dir.path().string().c_str(), 0555), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(10);
        shown().clear();
        int rc = PrsSaveToFile(m_doc, m_target.c_str(), 0, 0);
        if (rc == 0)
            _exit(11);
        if (shown().size() != 1 || shown()[0].code != 9691)
            _exit(12);
        if (shown()[0].text.find(m_target) == std::string::npos)
            _exit(13);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no unprivileged user, 11: saved, 12: wrong or no "
                                         "message, 13: the message lacks the path";
    EXPECT_EQ(fileBytes(m_target), m_before);
    EXPECT_TRUE(temporaries().empty());
}

TEST_F(SaveFailures, TheTargetKeepsItsModeAndTheFolderIsFlushedAfterTheRename) {
    ASSERT_EQ(::chmod(m_target.c_str(), 0640), 0);
    faults::recording = true;
    ASSERT_EQ(PrsSaveToFile(m_doc, m_target.c_str(), 0, 0), 0);
    faults::recording = false;
    EXPECT_EQ(modeOf(m_target), 0640u);
    EXPECT_TRUE(shown().empty());
    auto at = [&](const std::string& e) {
        return std::find(faults::events.begin(), faults::events.end(), e) - faults::events.begin();
    };
    ASSERT_LT(size_t(at("rename")), faults::events.size());
    ASSERT_LT(size_t(at("fsync directory")), faults::events.size()) << "the folder is flushed";
    EXPECT_LT(at("fsync file"), at("rename")) << "the data is on disk before it is named";
    EXPECT_LT(at("rename"), at("fsync directory"));
}

// Temporary files of saves that were killed go with the next save into the
// folder; a running save's file, and files not of our pattern, stay.
TEST_F(SaveFailures, TemporaryFilesOfKilledSavesAreRemoved) {
    auto plant = [&](const char* name) {
        std::string p = path(name);
        std::ofstream(p) << "partial";
        struct timespec old[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
        utimensat(AT_FDCWD, p.c_str(), old, 0);
        return p;
    };
    plant("pgt1A2B.TMP");
    plant("pgtF.TMP");
    std::string running = plant("pgt3C4D.TMP");
    plant("pgtnotes.TMP");
    plant("pgt12345.TMP");
    plant("pgt1a2b.TMP");
    int held = open(running.c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0); // as a running save holds its own

    ASSERT_EQ(PrsSaveToFile(m_doc, m_target.c_str(), 0, 0), 0);
    close(held);
    std::vector<std::string> left = temporaries();
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"pgt12345.TMP", "pgt1a2b.TMP", "pgt3C4D.TMP",
                                              "pgtnotes.TMP"}));
}

} // namespace
} // namespace prstest
