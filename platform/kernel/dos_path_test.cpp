#include "platform/kernel/dos_path.h"
#include "platform/testkit/temp_dir.h"
#include "platform/testkit/temp_registry.h"
#include "platform/win32/kernel.h"
#include "platform/win32/registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace platform;

TEST(DosPath, SeparatorsDrivesAndCaseFolding) {
    EXPECT_EQ(dosPathNormalise("C:\\SHOWS\\\\A.PRS"), "C:/SHOWS/A.PRS");
    EXPECT_EQ(dosPathNormalise("a/b\\c/"), "a/b/c/");
    EXPECT_EQ(dosPathNormalise("\\\\server\\share"), "/server/share");
    EXPECT_EQ(dosPathDrive("c:\\x"), 'C');
    EXPECT_EQ(dosPathDrive("Z:"), 'Z');
    EXPECT_EQ(dosPathDrive("1:\\x"), 0);
    EXPECT_EQ(dosPathDrive("/c:/x"), 0);
    EXPECT_TRUE(pathNameEqualsNoCase("Show.PRS", "show.prs"));
    EXPECT_TRUE(pathNameEqualsNoCase("\xC3\x9C"
                                     "ber",
                                     "\xC3\xBC"
                                     "BER"));                   // Latin-1 letters
    EXPECT_FALSE(pathNameEqualsNoCase("\xC3\x97", "\xC3\xB7")); // signs, not letters
    EXPECT_FALSE(pathNameEqualsNoCase("abc", "abcd"));
}

TEST(DosPath, ResolvesStoredPathsAgainstTheDriveMapAndTheReferringFile) {
    testkit::TempDir dir;
    dir.write("lists/show.lst", "");
    dir.write("lists/A.PRS", "");
    dir.write("shows/Sub/B.prs", "");
    std::string root = dir.str();
    DriveLookup drives = [&](char drive) -> std::optional<std::string> {
        if (drive == 'D')
            return root + "/shows";
        return std::nullopt;
    };
    std::string list = root + "/lists/show.lst";
    struct Case {
        std::string path;
        std::string referring;
        std::string resolved;
    };
    const Case cases[] = {
        // An unmapped drive: the file name alone, beside the list.
        {"C:\\SHOWS\\A.PRS", list, root + "/lists/A.PRS"},
        {"c:\\shows\\a.prs", list, root + "/lists/A.PRS"},
        // A mapped drive, matched component by component.
        {"D:\\SUB\\b.PRS", list, root + "/shows/Sub/B.prs"},
        {"d:sub\\B.PRS", list, root + "/shows/Sub/B.prs"},
        // Missing everywhere: the best candidate, so the open fails cleanly.
        {"D:\\SUB\\missing.prs", list, root + "/shows/Sub/missing.prs"},
        {"sub\\b.prs", root + "/shows/x.lst", root + "/shows/Sub/B.prs"},
        {root + "/LISTS/a.prs", "", root + "/lists/A.PRS"},
        {"\\\\server\\share\\a.prs", list, root + "/lists/A.PRS"},
        {"\\nowhere\\A.PRS", list, root + "/lists/A.PRS"},
        {"E:\\A.PRS", "", "E:/A.PRS"},
        {"", list, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(resolveDosPath(c.path, c.referring, drives), c.resolved) << c.path;
}

TEST(DosPath, PlatformResolvePathUsesTheProgramsDriveMapAndTheProcessCodePage) {
    testkit::TempDir dir;
    dir.write("media/\xC3\x9C"
              "bersicht.prs",
              ""); // "Übersicht" on disk in UTF-8
    static std::string target;
    target = dir.str() + "\\"; // a trailing separator is dropped
    PlatformSetDriveMap([](char drive, char* directory, DWORD size) -> BOOL {
        if ((drive != 'M' && drive != 'm') || target.size() >= size)
            return FALSE;
        std::memcpy(directory, target.c_str(), target.size() + 1);
        return TRUE;
    });

    // The stored path is 1252 text; the answer is too.
    std::string resolved = PlatformResolvePath("M:\\MEDIA\\\xFC"
                                               "bersicht.prs",
                                               nullptr);
    EXPECT_EQ(resolved, dir.str() + "/media/\xDC"
                                    "bersicht.prs");
    HANDLE h = CreateFileA(resolved.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           0, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    // The file calls resolve mapped drives on their own.
    EXPECT_NE(GetFileAttributesA("m:\\media\\\xDC"
                                 "BERSICHT.PRS"),
              INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(PlatformResolvePath(nullptr, nullptr), "");
    PlatformSetDriveMap(nullptr);
    EXPECT_EQ(PlatformResolvePath("M:\\MEDIA\\X.PRS", nullptr), "M:/MEDIA/X.PRS")
        << "without a map no drive maps";
}
