// Registry access for the player's settings, the installation root and the
// component directories, and loading libraries from them.
//
// Accessors return 1 on success and 0 on failure (the inverse of the
// registry calls); a missing value is never an error.
#pragma once

#include "platform/win32.h"

inline constexpr char PREF_PLAYER_KEY[] = "Software\\Varlo\\Components\\Player\\1.0";
// Below the player key in HKEY_LOCAL_MACHINE: value "X" (or "X:", REG_SZ)
// names the directory that drive X of stored paths stands for.
inline constexpr char PREF_DRIVE_MAP_KEY[] = "Software\\Varlo\\Components\\Player\\1.0\\Drive Map";
inline constexpr char PREF_INSTALL_KEY[] = "SOFTWARE\\Varlo\\Pageantra\\96.0";
inline constexpr char PREF_COMPONENTS_KEY[] = "SOFTWARE\\Varlo\\Components";
inline constexpr int PREF_PATH_SIZE = 256;
inline constexpr int PREF_COMPONENT_SLOTS = 41;

int PrefRegGetString(HKEY root, const char* key, const char* name, char* buffer, DWORD* size);
int PrefRegGetDword(HKEY root, const char* key, const char* name, DWORD* out);
int PrefRegSetString(HKEY root, const char* key, const char* name, const char* text);
int PrefRegSetDword(HKEY root, const char* key, const char* name, DWORD value);
int PrefRegDeleteValue(HKEY root, const char* key, const char* name);
int PrefRegDeleteKey(HKEY root, const char* key);
int PrefRegCreateKey(HKEY root, const char* key, HKEY* out);

// The player's drive map (PREF_DRIVE_MAP_KEY), in the form the platform
// asks for it; PrefInstallDriveMap hands it to the platform at start-up.
BOOL PrefDriveMapDir(char drive, char* directory, DWORD size);
void PrefInstallDriveMap();

int PrefPlayerKeyGetString(const char* subKey, const char* name, char* buffer, DWORD* size);
int PrefPlayerKeyGetDword(const char* subKey, const char* name, DWORD* out);
int PrefPlayerKeySetString(const char* subKey, const char* name, const char* text);
int PrefPlayerKeySetDword(const char* subKey, const char* name, DWORD value);
int PrefWritePlayerString(const char* subKey, const char* name, const char* text);
int PrefWritePlayerDword(const char* subKey, const char* name, DWORD value);
int PrefPlayerKeyDeleteValue(const char* subKey, const char* name);
int PrefPlayerKeyDelete(const char* subKey);
int PrefDeleteAppValue(const char* subKey, const char* name);
int PrefDeleteAppKey(const char* subKey);
DWORD PrefReadPlayerDword(const char* subKey, const char* name, DWORD def);
WORD PrefReadPlayerString(const char* subKey, const char* name, const char* def, char* buffer,
                          WORD size);
HKEY PrefOpenPlayerKey(const char* subKey, REGSAM access);

DWORD PrefKeyReadDword(HKEY key, const char* name, DWORD def);
void PrefKeyReadString(HKEY key, const char* name, const char* def, char* buffer, DWORD size);
void PrefKeyWriteDword(HKEY key, const char* name, DWORD value, int changed);
void PrefKeyWriteString(HKEY key, const char* name, const char* text, int changed);

void PrefResolveInstallRoot();
const char* PrefInstallRoot();
void PathBuildComponentDir(char* out, const char* root, const char* component, const char* file);
void PathComponentDir(const char* component, char* out);
int PathFileInDir(const char* dir, const char* file);
const char* PrefGetUserPath();
int PrefAllocComponentPaths();
void PrefFreeComponentPaths();
int PrefInitComponentPaths();
const char* PrefGetComponentPath(int kind);
HMODULE AppLoadComponentLibrary(const char* component, const char* file);
// 1 when a path the settings give lies inside the installation: the
// program's directory, or PGT_ROOT when that is absolute (symbolic links
// and ".." resolved first). Libraries load from nowhere else.
int PrefIsInstalledPath(const char* path);
int PathFindInstallFile(char* outDir, const char* component, const char* file);
int PrefReadAppRegistration(const char* appName, char* programPath, char* description);
int PrefFindSiblingApp(int kind);
int PrefPathFromEnv(const char* variable, char* out);

// How AppLoadComponentLibrary loads (LoadLibraryA unless replaced; tests
// record the order with it). Null restores the default.
using AppLibraryLoader = HMODULE (*)(const char* path);
void AppSetLibraryLoader(AppLibraryLoader loader);
// Forgets the root caches and the install type (tests only: the player
// reads them once per run).
void PrefResetRegistryCaches();
