// The preferences record: defaults, typed reads, setters with their change
// bits and the write-back, the filter lists and the locale values.
#include "platform/testkit/temp_registry.h"
#include "shell/memory_manager.h"
#include "shell/preferences.h"
#include "shell/registry_paths.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class Preferences : public ::testing::Test {
protected:
    testkit::TempRegistry registry;
    void SetUp() override {
        ASSERT_EQ(MMInit(nullptr), 0);
        HKEY k = nullptr;
        ASSERT_TRUE(PrefRegCreateKey(HKEY_LOCAL_MACHINE, PREF_PLAYER_KEY, &k));
        RegCloseKey(k);
    }
    void TearDown() override {
        PrefFree();
        MMTerminate();
    }
    static void setString(const char* name, const char* value) {
        ASSERT_TRUE(PrefPlayerKeySetString(nullptr, name, value));
    }
    static void setDword(const char* name, DWORD value) {
        ASSERT_TRUE(PrefPlayerKeySetDword(nullptr, name, value));
    }
    static void subKeyValue(const char* sub, const char* name, const char* value) {
        HKEY k = nullptr;
        std::string key = std::string(PREF_PLAYER_KEY) + "\\" + sub;
        ASSERT_TRUE(PrefRegCreateKey(HKEY_LOCAL_MACHINE, key.c_str(), &k));
        RegCloseKey(k);
        ASSERT_TRUE(PrefPlayerKeySetString(sub, name, value));
    }
};

TEST_F(Preferences, DefaultsForMissingWrongTypeAndEmptyValues) {
    setString("Masterset file", "");
    setString("Cached Masters", "7");
    setDword("Scale CGM", 0);
    setDword("Speaker Note Size", 0x12345);
    setDword("Shadow Pattern", 0x1FF);
    setString("File Name", "a-long-name");
    ASSERT_EQ(PrefLoad(), 1);
    EXPECT_STREQ(PrefGetString(47), "buttons.mas") << "an empty string counts as nothing read";
    EXPECT_EQ(PrefGetLong(88), 2u) << "a string where a number belongs";
    EXPECT_EQ(PrefGetFlag(48), 0);
    EXPECT_EQ(PrefGetFlag(51), 1) << "missing: the table's default";
    EXPECT_EQ(PrefGetLong(109), 0x12345u);
    EXPECT_EQ(PrefGetLong(120), 0xFFu) << "one byte kept";
    EXPECT_STREQ(PrefGetString(2), "pres") << "too long for its field: the default";
    EXPECT_EQ(PrefGetShort(80), 1) << "bits 0-1 of the default 21";
    EXPECT_EQ(PrefGetShort(83), 1);
    EXPECT_EQ(PrefGetShort(82), 0);
    EXPECT_EQ(PrefGetShort(30), 2) << "Preference Flags defaults to 2";
}

TEST_F(Preferences, UnknownIdsAndSharedNumbers) {
    setDword("Skip_Preload", 1);
    setString("DocTessary Field 1", "Label");
    ASSERT_EQ(PrefLoad(), 1);
    EXPECT_EQ(PrefGetFlag(128), 1);
    EXPECT_STREQ(PrefGetString(128), "Label") << "flag 128 and string 128 are different";
    EXPECT_EQ(PrefGetShort(999), 0xFFFF);
    EXPECT_EQ(PrefGetFlag(2), -1);
    EXPECT_EQ(PrefGetLong(2), 0xFFFFFFFFu);
    EXPECT_EQ(PrefGetString(33), nullptr);
    EXPECT_EQ(PrefGetChar(2), char(-1));
}

TEST_F(Preferences, GettersAnswerDefaultsWithoutARecord) {
    EXPECT_EQ(PrefGetFlag(122), 1);
    EXPECT_STREQ(PrefGetString(47), "buttons.mas");
    EXPECT_EQ(PrefGetLong(153), 5u);
    EXPECT_EQ(PrefSetFlag(122, 0), 1);
    EXPECT_EQ(PrefGetFlag(122), 1) << "nothing holds the value";
}

TEST_F(Preferences, MissingPlayerKeyLeavesNoRecord) {
    ASSERT_TRUE(PrefRegDeleteKey(HKEY_LOCAL_MACHINE, PREF_PLAYER_KEY));
    EXPECT_EQ(PrefLoad(), 0);
    EXPECT_EQ(PrefWrite(), 0);
}

TEST_F(Preferences, SettersMarkChangesAndWriteBackWritesOnlyThose) {
    setDword("Utilities Flags", 21);
    ASSERT_EQ(PrefLoad(), 1);
    EXPECT_EQ(PrefSetFlag(90, 1), 1);
    EXPECT_EQ(PrefSetFlag(128, 1), 0) << "not settable";
    EXPECT_EQ(PrefSetShort(81, 0), 1);
    EXPECT_EQ(PrefSetLong(106, 9), 1);
    EXPECT_EQ(PrefSetLong(120, 1), 0);
    EXPECT_EQ(PrefSetString(40, "/work"), 1);
    EXPECT_EQ(PrefSetString(20, "/media"), 0);
    EXPECT_EQ(PrefSetString(63, "am"), 1) << "international values are accepted";
    EXPECT_EQ(PrefSetLong(99, 1), 1) << "unchanged: no change bit";
    EXPECT_EQ(PrefGetShort(81), 0);
    EXPECT_EQ(PrefGetShort(80), 1) << "the rest of the word is kept";
    std::string longText(300, 'x');
    PrefSetString(108, longText.c_str());
    EXPECT_EQ(std::string(PrefGetString(108)).size(), 31u);
    ASSERT_EQ(PrefWrite(), 1);
    EXPECT_EQ(PrefReadPlayerDword(nullptr, "Skip Welcome", 5), 1u);
    EXPECT_EQ(PrefReadPlayerDword(nullptr, "Utilities Flags", 0), 17u);
    EXPECT_EQ(PrefReadPlayerDword(nullptr, "LastOpenCount", 0), 9u);
    EXPECT_EQ(PrefReadPlayerDword(nullptr, "File AutoSave", 77), 77u) << "unchanged, not written";
    char buf[64];
    PrefReadPlayerString(nullptr, "Working Directory", "", buf, sizeof buf);
    EXPECT_STREQ(buf, "/work");
}

TEST_F(Preferences, FilterListsAndRecentFiles) {
    subKeyValue("Import Files", "Bitmap", "/f/bmp.flt");
    subKeyValue("Import Files", "Metafile", "/f/wmf.flt");
    subKeyValue("Export Files", "Text", "");
    subKeyValue("Last 5 Files", "LastOpen1", "/a.prs");
    subKeyValue("Last 5 Files", "LastOpen2", "/b.prs");
    ASSERT_EQ(PrefLoad(), 1);
    EXPECT_EQ(PrefGetLong(17), 2u);
    EXPECT_EQ(PrefGetLong(18), 1u);
    EXPECT_STREQ(PrefGetImportName(1), "Metafile");
    EXPECT_STREQ(PrefGetImportFile(0), "/f/bmp.flt");
    EXPECT_EQ(PrefGetImportName(2), nullptr);
    EXPECT_STREQ(PrefGetExportFile(0), "");
    EXPECT_STREQ(PrefGetExportFile(5), "");
    HKEY key = nullptr;
    char buf[64];
    EXPECT_EQ(PrefReadRecentFile(0, 1, 1, buf, sizeof buf, &key), 1);
    EXPECT_STREQ(buf, "/b.prs");
    EXPECT_NE(key, nullptr) << "kept open until entry 0";
    EXPECT_EQ(PrefReadRecentFile(0, 0, 1, buf, sizeof buf, &key), 1);
    EXPECT_STREQ(buf, "/a.prs");
    EXPECT_EQ(key, nullptr);
    EXPECT_EQ(PrefWriteRecentFile(3, 0, 0, "/dir", &key), 1);
    EXPECT_EQ(key, nullptr);
    EXPECT_EQ(PrefReadRecentFile(3, 0, 0, buf, sizeof buf, &key), 1);
    EXPECT_STREQ(buf, "/dir");
}

TEST_F(Preferences, ListNamesThatDoNotFitAreLeftOut) {
    for (int i = 0; i < 20; ++i)
        subKeyValue("Import Files", (std::string(20, 'a' + i)).c_str(), "x");
    ASSERT_EQ(PrefLoad(), 1);
    EXPECT_EQ(PrefGetLong(17), 12u) << "12 names of 21 bytes fit in 256 with the end mark";
    EXPECT_EQ(PrefGetImportName(12), nullptr);
}

TEST_F(Preferences, LinkErrorsSwitchUnderTheCurrentUser) {
    const char* key = "SOFTWARE\\Varlo\\Components\\Chart\\2.0";
    HKEY k = nullptr;
    ASSERT_TRUE(PrefRegCreateKey(HKEY_CURRENT_USER, key, &k));
    RegCloseKey(k);
    const struct {
        const char* value;
        int result;
    } cases[] = {{"yes", 1}, {"Y", 1}, {"no", 0}, {"", 0}};
    EXPECT_EQ(PrefLinkErrorsDisabled(), 0) << "missing";
    for (const auto& c : cases) {
        PrefRegSetString(HKEY_CURRENT_USER, key, "DisableLinkErrors", c.value);
        EXPECT_EQ(PrefLinkErrorsDisabled(), c.result) << c.value;
    }
}

TEST_F(Preferences, InternationalValuesComeFromTheLocale) {
    char decimal = PrefGetChar(69);
    EXPECT_TRUE(decimal == '.' || decimal == ',') << int(decimal);
    EXPECT_NE(PrefGetChar(66), char(-1));
    EXPECT_LE(PrefGetShort(60), 2);
    EXPECT_NE(PrefGetString(63), nullptr);
}

} // namespace
