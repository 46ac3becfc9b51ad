// Language codes and ids, drives and directories of the environment.
#include "platform/testkit/temp_dir.h"
#include "platform/testkit/temp_registry.h"
#include "shell/app_environment.h"
#include "shell/preferences.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(IntlSubstLangCode, ReplacesTheFirstEnglishCode) {
    const struct {
        const char* name;
        const char* result;
        bool replaced;
    } cases[] = {
        {"VWHLPOEN.HLP", "VWHLPODE.HLP", true},
        {"vwresen.dll", "vwresDE.dll", true},
        {"ENGLISH-en", "DEGLISH-en", true},
        {"PLAYER.HLP", "PLAYER.HLP", false},
    };
    for (const auto& c : cases) {
        char name[32];
        strcpy(name, c.name);
        char* at = IntlSubstLangCode(name, "DE");
        EXPECT_EQ(at != nullptr, c.replaced) << c.name;
        EXPECT_STREQ(name, c.result);
    }
    EXPECT_STREQ(IntlGetLangCode(), "EN");
}

TEST(IntlLanguageId, ThreeLetterCodes) {
    const struct {
        const char* code;
        WORD id;
    } cases[] = {{"", 1}, {"enu", 1}, {"ENG", 2}, {"deu", 7}, {"JPN", 30}, {"KOR", 33}, {"XYZ", 1}};
    for (const auto& c : cases)
        EXPECT_EQ(IntlLanguageIdFromCode(c.code), c.id) << c.code;
    EXPECT_EQ(IntlGetLanguageId(), 1) << "the player compares an empty code";
}

TEST(UtilDriveReady, DrivesNeedAMappedDirectory) {
    testkit::TempRegistry registry;
    testkit::TempDir dir;
    HKEY key = nullptr;
    std::string mapKey = std::string(PGT_PLAYER_KEY) + "\\" + PGT_DRIVE_MAP_SUBKEY;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, mapKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    std::string target = dir.str();
    RegSetValueExA(key, "D", 0, REG_SZ, reinterpret_cast<const BYTE*>(target.c_str()),
                   DWORD(target.size() + 1));
    RegCloseKey(key);
    EXPECT_EQ(UtilDriveReady(nullptr), 0);
    EXPECT_EQ(UtilDriveReady(""), 0);
    EXPECT_EQ(UtilDriveReady("relative\\x"), 1);
    EXPECT_EQ(UtilDriveReady("A:\\SHOW.PRS"), 0) << "a drive that maps nowhere";
    EXPECT_EQ(UtilDriveReady("d:\\SHOW.PRS"), 1);
}

TEST(UtilSetCurrentDir, DropsTrailingSeparators) {
    testkit::TempDir dir;
    char old[512];
    GetCurrentDirectoryA(sizeof old, old);
    std::string withSlashes = dir.str() + "//";
    EXPECT_EQ(UtilSetCurrentDir(withSlashes.c_str()), 1);
    char now[512];
    GetCurrentDirectoryA(sizeof now, now);
    EXPECT_EQ(std::string(now), dir.str());
    EXPECT_EQ(UtilSetCurrentDir((dir.str() + "/missing").c_str()), 0);
    SetCurrentDirectoryA(old);
}

TEST(PathGetPersonalDir, FallsBackToTheProgramDirectory) {
    char personal[256], program[256];
    ASSERT_EQ(PathGetProgramDir(program), 0);
    PathGetPersonalDir(personal);
    EXPECT_STREQ(personal, program) << "preference 49 is empty";
    EXPECT_EQ(std::string(program), platform::programDirectory());
}

} // namespace

namespace {

TEST(NativeHelpers, CountrySharedMemoryAndHandleLimit) {
    EXPECT_EQ(AppGetCountryCodePage(), 0u) << "nothing queried yet";
    AppQueryCountryInfo();
    EXPECT_EQ(AppGetCountryCodePage(), GetACP());
    EXPECT_EQ(AppCountryInfoRecord()->decimal[0], PrefGetChar(69));
    auto* block = static_cast<unsigned char*>(AppGiveSharedMem(nullptr));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block[255], 0) << "zero-filled and writable";
    block[255] = 7;
    void* second = AppGiveSharedMem(nullptr);
    EXPECT_NE(second, block);
    EXPECT_EQ(AppFreeMem(block), 0);
    EXPECT_EQ(AppFreeMem(second), 0);
    EXPECT_NE(AppFreeMem(reinterpret_cast<void*>(0x1000)), 0);
    EXPECT_GT(AppSetMaxFiles(256), 0);
}

} // namespace
