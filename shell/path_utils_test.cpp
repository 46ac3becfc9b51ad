// Splitting, joining and resolving DOS and Linux paths, and unique names.
#include "platform/testkit/temp_dir.h"
#include "shell/error_queue.h"
#include "shell/path_utils.h"

#include <gtest/gtest.h>

#include <fstream>
#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(PathSplit, DirectoryAndFile) {
    const struct {
        const char* path;
        const char* dir;
        const char* file;
    } cases[] = {
        {"C:\\DATA\\SHOW.PRS", "C:\\DATA", "SHOW.PRS"},
        {"C:\\SHOW.PRS", "C:", "SHOW.PRS"},
        {"SHOW.PRS", "", "SHOW.PRS"},
        {"/home/u/show.prs", "/home/u", "show.prs"},
        {"/show.prs", "/", "show.prs"},
        {"a/b\\c", "a/b", "c"},
    };
    for (const auto& c : cases) {
        char dir[255], file[255];
        PathSplit(c.path, dir, file);
        EXPECT_STREQ(dir, c.dir) << c.path;
        EXPECT_STREQ(file, c.file) << c.path;
    }
}

TEST(PathSplitDirFile, KeepsDriveRoots) {
    const struct {
        const char* path;
        const char* dir;
        const char* file;
    } cases[] = {
        {"C:\\SHOW.PRS", "C:\\", "SHOW.PRS"}, {"C:SHOW.PRS", "C:", "SHOW.PRS"},
        {"C:\\A\\B.PRS", "C:\\A", "B.PRS"},    {"NAME", "", "NAME"},
        {"/tmp/x", "/tmp", "x"},
    };
    for (const auto& c : cases) {
        char dir[255], file[255];
        PathSplitDirFile(c.path, dir, file);
        EXPECT_STREQ(dir, c.dir) << c.path;
        EXPECT_STREQ(file, c.file) << c.path;
    }
    EXPECT_EQ(PathFindFileName(""), nullptr);
    const char* p = "\\ROOT";
    EXPECT_EQ(PathFindFileName(p), p);
    const char* q = "/a/b";
    EXPECT_EQ(PathFindFileName(q), q + 3);
}

TEST(PathExt, SplitSetAndShortNames) {
    char base[255], ext[8];
    EXPECT_EQ(PathSplitExt("SHOW.HTML", base, ext), 0);
    EXPECT_STREQ(base, "SHOW.HTML");
    EXPECT_STREQ(ext, "");
    EXPECT_EQ(PathSplitExt("C:\\A.B\\SHOW.PRS", base, ext), 1);
    EXPECT_STREQ(base, "C:\\A.B\\SHOW");
    EXPECT_STREQ(ext, "PRS");
    EXPECT_EQ(PathSplitExt("C:\\A.B\\SHOW", base, ext), 0) << "a dot in a directory is no extension";

    char out[255];
    EXPECT_EQ(PathSetExt("show.prs", "bak", out, 0), 0);
    EXPECT_STREQ(out, "show.prs");
    EXPECT_EQ(PathSetExt("show.prs", "bak", out, 1), 1);
    EXPECT_STREQ(out, "show.bak");
    EXPECT_EQ(PathSetExt("show", "prs", out, 0), 1);
    EXPECT_STREQ(out, "show.prs");

    PathToShortName("C:\\DIR\\LONGNAME456.TEXT", out);
    EXPECT_STREQ(out, "C:\\DIR\\LONGNAME.TEX");
}

TEST(PathAppend, AddsOneSeparatorAndStaysBounded) {
    const struct {
        const char* dir;
        const char* name;
        const char* result;
    } cases[] = {{"C:\\DATA", "X", "C:\\DATA\\X"}, {"C:\\", "X", "C:\\X"},
                 {"", "X", "X"},                    {"/tmp", "x", "/tmp/x"}};
    for (const auto& c : cases) {
        char buf[255];
        strcpy(buf, c.dir);
        PathAppend(buf, c.name);
        EXPECT_STREQ(buf, c.result);
    }
    char buf[255];
    std::string longDir(250, 'd');
    strcpy(buf, longDir.c_str());
    PathAppend(buf, "a-long-file-name");
    EXPECT_EQ(strlen(buf), size_t(PATH_MAX_CHARS));
}

TEST(PathFullName, ResolvesDotsAndRoots) {
    const struct {
        const char* path;
        const char* result;
    } cases[] = {
        {"C:\\A\\..\\B\\.\\C", "C:\\B\\C"},
        {"c:/x/y/", "C:\\x\\y"},
        {"C:\\", "C:\\"},
        {"\\\\server\\share\\dir\\", "\\\\server\\share\\dir"},
        {"/usr/./lib/../share", "/usr/share"},
        {"/home/u/.config", "/home/u/.config"},
        {"  /tmp", "/tmp"},
    };
    for (const auto& c : cases) {
        char out[255] = "";
        EXPECT_EQ(PathFullName(c.path, out), 0) << c.path;
        EXPECT_STREQ(out, c.result) << c.path;
    }
}

TEST(PathFullName, MalformedPathsPost9673) {
    const char* bad[] = {"C:\\..\\B", "C:\\A\\\\B", "C:\\.X", "/..",
                         nullptr};
    std::string longPath(300, 'a');
    bad[4] = longPath.c_str();
    for (const char* p : bad) {
        ErrClearQueue();
        char out[255];
        EXPECT_EQ(PathFullName(p, out), PATH_ERR_BAD_PATH) << p;
        WORD code = 0;
        ASSERT_EQ(ErrPeekQueue(0, &code, nullptr), 1) << p;
        EXPECT_EQ(code, PATH_ERR_BAD_PATH);
    }
    ErrClearQueue();
}

TEST(PathFullName, RelativeLinuxPathsUseTheWorkingDirectory) {
    testkit::TempDir dir;
    char old[512];
    GetCurrentDirectoryA(sizeof old, old);
    ASSERT_TRUE(SetCurrentDirectoryA(dir.str().c_str()));
    char out[255];
    EXPECT_EQ(PathFullName("sub/../file.prs", out), 0);
    EXPECT_EQ(std::string(out), dir.str() + "/file.prs");
    char rel[255];
    EXPECT_EQ(PathMakeRelative(nullptr, "a/b.prs", rel), 0);
    EXPECT_STREQ(rel, "a/b.prs");
    std::string expected = dir.str() + "/x.prs";
    EXPECT_EQ(PathMakeRelative("/elsewhere", "x.prs", rel), int(expected.size()) + 1);
    EXPECT_EQ(std::string(rel), expected);
    SetCurrentDirectoryA(old);
}

TEST(PathRoots, DriveAndUncRoots) {
    char root[255], rest[255];
    EXPECT_EQ(PathHasDriveRoot("C:\\x"), 1);
    EXPECT_EQ(PathHasDriveRoot("C:"), 0);
    EXPECT_EQ(PathHasDriveRoot("1:\\x"), 0);
    EXPECT_EQ(PathSplitRoot("C:\\a\\b", root, rest), 1);
    EXPECT_STREQ(root, "C:\\");
    EXPECT_STREQ(rest, "a\\b");
    EXPECT_EQ(PathSplitRoot("\\\\srv\\share\\a\\b", root, rest), 1);
    EXPECT_STREQ(root, "\\\\srv\\share");
    EXPECT_STREQ(rest, "a\\b");
    EXPECT_EQ(PathSplitRoot("\\\\srv\\share", root, rest), 1);
    EXPECT_STREQ(root, "\\\\srv\\share");
    EXPECT_STREQ(rest, "");
    EXPECT_EQ(PathSplitRoot("relative\\x", root, rest), 0);
    int type = 0;
    EXPECT_EQ(PathGetDriveType("\\\\srv\\share", &type), 4);
    EXPECT_EQ(PathGetDriveType(nullptr, &type), -1);
}

class PathFiles : public ::testing::Test {
protected:
    testkit::TempDir dir;
    std::string at(const std::string& name) { return dir.str() + "/" + name; }
    void touch(const std::string& name) { std::ofstream(at(name)) << "x"; }
};

TEST_F(PathFiles, KindsAndChecks) {
    touch("file.prs");
    int kind = -1, isDir = -1;
    EXPECT_EQ(PathGetKind(at("file.prs").c_str(), &kind), 0);
    EXPECT_EQ(kind, PATH_KIND_FILE);
    EXPECT_EQ(PathGetKind(dir.str().c_str(), &kind), 0);
    EXPECT_EQ(kind, PATH_KIND_DIRECTORY);
    EXPECT_EQ(PathGetKind(at("missing").c_str(), &kind), 0);
    EXPECT_EQ(kind, PATH_KIND_NONE);
    EXPECT_EQ(PathGetKind(nullptr, &kind), PATH_ERR_NO_PATH);
    EXPECT_EQ(PathGetKind("", &kind), 0);
    EXPECT_EQ(kind, PATH_KIND_DIRECTORY);
    EXPECT_EQ(PathCheck(at("missing").c_str(), &isDir), PATH_ERR_NOT_FOUND);
    EXPECT_EQ(PathCheck(dir.str().c_str(), &isDir), 0);
    EXPECT_EQ(isDir, 1);
    EXPECT_EQ(PathExists(at("file.prs").c_str()), 1);
    EXPECT_EQ(PathExists(at("missing").c_str()), 0);
}

TEST_F(PathFiles, UniqueNamesAreTakenByCreation) {
    const struct {
        const char* base;
        std::vector<const char*> taken;
        const char* result;
    } cases[] = {
        {"MEDIA", {}, "MEDIA1.TMP"},
        {"MEDIA", {"MEDIA1.TMP", "MEDIA2.TMP"}, "MEDIA3.TMP"},
        {"LONGNAMEX", {}, "LONGNAM1.TMP"},
        {"SLIDE5", {}, "SLIDE5.TMP"},
        {"SLIDE5", {"SLIDE5.TMP"}, "SLIDE51.TMP"},
        {"PAGE3X", {}, "PAGE4.TMP"},
        {"PAGE8X", {"PAGE9.TMP"}, "PAGE8X10.TMP"},
    };
    for (const auto& c : cases) {
        testkit::TempDir d;
        for (const char* t : c.taken)
            std::ofstream(d.str() + "/" + t) << "x";
        std::string base = d.str() + "/" + c.base;
        char out[255];
        EXPECT_EQ(PathMakeUniqueName(base.c_str(), "TMP", out), 0) << c.base;
        EXPECT_EQ(std::string(out), d.str() + "/" + c.result) << c.base;
        EXPECT_EQ(GetFileAttributesA(out) != INVALID_FILE_ATTRIBUTES, true) << "created";
    }
    std::string full = at("MEDIA");
    for (int i = 1; i <= 9; ++i)
        touch("MEDIA" + std::to_string(i) + ".TMP");
    char out[255];
    EXPECT_EQ(PathMakeUniqueName(full.c_str(), "TMP", out), 0);
    EXPECT_EQ(std::string(out), at("MEDIA10.TMP")) << "the second pass has two digits";
}

} // namespace
