#include "platform/testkit/temp_registry.h"
#include "platform/win32/registry.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

bool hasKey(const char* name) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, name, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

} // namespace

TEST(TempRegistry, GivesEachScopeItsOwnRegistryAndPutsTheOldOneBack) {
    testkit::TempRegistry outer;
    EXPECT_EQ(std::getenv("PGT_CONFIG_DIR"), outer.path().string());
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Outer", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    std::filesystem::path innerPath;
    {
        testkit::TempRegistry inner;
        innerPath = inner.path();
        EXPECT_FALSE(hasKey("Outer")) << "the inner scope starts empty";
        RegCloseKey(key); // a handle of the outer tree: its store was dropped
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Inner", 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(key);
        EXPECT_TRUE(hasKey("Inner"));
    }
    EXPECT_FALSE(std::filesystem::exists(innerPath));
    EXPECT_EQ(std::getenv("PGT_CONFIG_DIR"), outer.path().string());
    EXPECT_TRUE(hasKey("Outer")) << "written before the switch, read again after it";
    EXPECT_FALSE(hasKey("Inner"));
}
