// The registry of a test run: the installation root, where the connection
// managers' libraries load from, and the managers' own key, empty.
#pragma once

#include "shell/registry_paths.h"
#include "show/team/team_conn.h"

#include <gtest/gtest.h>

#include <string>

inline void TeamUseTestRegistry(const char* root) {
    PrefResetRegistryCaches();
    HKEY key = nullptr;
    ASSERT_TRUE(PrefRegCreateKey(HKEY_LOCAL_MACHINE, PREF_COMPONENTS_KEY, &key));
    RegCloseKey(key);
    std::string managers = std::string(PREF_PLAYER_KEY) + "\\" + TEAM_CONN_KEY;
    ASSERT_TRUE(PrefRegCreateKey(HKEY_LOCAL_MACHINE, managers.c_str(), &key));
    RegCloseKey(key);
    ASSERT_TRUE(PrefRegSetString(HKEY_LOCAL_MACHINE, PREF_COMPONENTS_KEY, "LocalPath", root));
    PrefResetRegistryCaches();
}
