// Registry accessors, installation roots and component directories.
//
// The root caches (root of the install type, LocalPath, NetworkPath,
// CDPath, User Path) are read on first need and kept for the run. Libraries
// and install files are looked for only under configured, absolute roots:
// a bare name would go to the system's search and a relative root to the
// working directory, and neither is a place we installed anything.
#include "shell/registry_paths.h"

#include "shell/app_environment.h"
#include "shell/memory_manager.h"
#include "shell/path_utils.h"
#include "shell/string_utils.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <strings.h>

namespace {

enum Root { kTypeRoot, kLocal, kNetwork, kCD, kUser, kRootCount };
const char* const kRootValues[] = {nullptr, "LocalPath", "NetworkPath", "CDPath", "User Path"};

struct State {
    char roots[kRootCount][PREF_PATH_SIZE] = {};
    char installRoot[PREF_PATH_SIZE] = {};
    LONG installType = -1;
    char (*table)[PREF_PATH_SIZE] = nullptr;
    AppLibraryLoader loader = nullptr;
};
State g;

std::string playerKey(const char* subKey) {
    std::string k = PREF_PLAYER_KEY;
    if (subKey != nullptr && subKey[0] != '\0')
        k += std::string("\\") + subKey;
    return k;
}

// Reads a root value into its cache (at most 255 bytes); 1 when present.
int readRoot(Root r, char* into) {
    char buf[PREF_PATH_SIZE] = "";
    DWORD size = PREF_PATH_SIZE - 1;
    int ok = PrefRegGetString(r == kUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE,
                              PREF_COMPONENTS_KEY, kRootValues[r], buf, &size);
    buf[PREF_PATH_SIZE - 1] = '\0';
    if (ok && into)
        StrCopyN(into, buf, PREF_PATH_SIZE - 1);
    return ok;
}

const char* cachedRoot(Root r) {
    if (g.roots[r][0] == '\0')
        readRoot(r, g.roots[r]);
    return g.roots[r];
}

void readInstallType() {
    DWORD type = 0;
    if (PrefRegGetDword(HKEY_LOCAL_MACHINE, PREF_INSTALL_KEY, "InstallType", &type))
        g.installType = LONG(type);
}

Root rootForType(LONG type) {
    switch (type) {
    case 1: return kNetwork;
    case 2: return kCD;
    default: return kLocal;
    }
}

bool isAbsolute(const char* p) {
    if (p == nullptr || p[0] == '\0')
        return false;
    if (p[0] == '/' || p[0] == '\\')
        return true;
    return isalpha(BYTE(p[0])) && p[1] == ':' && (p[2] == '\\' || p[2] == '/');
}

// Kind to slot of the component path table; -1 for kinds not in it.
int slotOfKind(int kind) {
    if (kind >= 2 && kind <= 8)
        return kind - 2; // 0-6
    if (kind >= 10 && kind <= 13)
        return 7 + kind - 10; // 7-10
    if (kind == 20)
        return 11;
    if (kind == 30)
        return 12;
    if (kind == 40)
        return 13;
    if (kind >= 50 && kind <= 68)
        return 14 + kind - 50; // 14-32
    if (kind >= 69 && kind <= 76)
        return 33 + kind - 69; // 33-40
    return -1;
}

// The applications of the family with a registration this program reads:
// the groupware application (program path kind 6, description kind 54).
struct AppKinds {
    int pathKind;
    int descriptionKind;
    const char* registryName;
    const char* envVariable;
    const char* subDirectory;
    const char* programName;
};
constexpr AppKinds kApps[] = {
    {6, 54, "Tessary", "TESSARY_PATH", "tessary", "tessary"},
};

const AppKinds* appOfKind(int kind) {
    for (const AppKinds& a : kApps)
        if (a.pathKind == kind || a.descriptionKind == kind)
            return &a;
    return nullptr;
}

HMODULE loadLibrary(const char* path) {
    // Settings name where libraries are; only the installation's own
    // directories may give code to run.
    if (!PrefIsInstalledPath(platform::libraryFileName(path).c_str()))
        return nullptr;
    HMODULE m = g.loader ? g.loader(path) : LoadLibraryA(path);
    UtilMaskFPExceptions();
    return m;
}

} // namespace

int PrefIsInstalledPath(const char* path) {
    namespace fs = std::filesystem;
    if (!path || path[0] != '/')
        return 0;
    std::error_code error;
    const fs::path target = fs::weakly_canonical(fs::path(path), error);
    if (error)
        return 0;
    auto inside = [&](const std::string& dir) {
        if (dir.empty() || dir[0] != '/')
            return false;
        std::error_code e;
        fs::path root = fs::weakly_canonical(fs::path(dir), e);
        if (e)
            return false;
        auto [r, t] = std::mismatch(root.begin(), root.end(), target.begin(), target.end());
        return r == root.end() || (std::next(r) == root.end() && r->empty());
    };
    const char* named = std::getenv("PGT_ROOT");
    return inside(platform::programDirectory()) || (named && inside(named)) ? 1 : 0;
}

int PrefRegGetString(HKEY root, const char* key, const char* name, char* buffer, DWORD* size) {
    HKEY k = nullptr;
    if (RegOpenKeyExA(root, key, 0, KEY_READ, &k) != ERROR_SUCCESS)
        return 0;
    DWORD type = 0;
    LSTATUS r = RegQueryValueExA(k, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), size);
    RegCloseKey(k);
    return (r == ERROR_SUCCESS && type == REG_SZ) ? 1 : 0;
}

BOOL PrefDriveMapDir(char drive, char* directory, DWORD size) {
    const char names[2][3] = {{drive, 0, 0}, {drive, ':', 0}};
    for (const char* name : names) {
        DWORD length = size;
        if (PrefRegGetString(HKEY_LOCAL_MACHINE, PREF_DRIVE_MAP_KEY, name, directory, &length) &&
            length > 1)
            return TRUE;
    }
    return FALSE;
}

void PrefInstallDriveMap() {
    PlatformSetDriveMap(PrefDriveMapDir);
}

int PrefRegGetDword(HKEY root, const char* key, const char* name, DWORD* out) {
    HKEY k = nullptr;
    if (RegOpenKeyExA(root, key, 0, KEY_READ, &k) != ERROR_SUCCESS)
        return 0;
    DWORD type = 0, value = 0, size = sizeof value;
    LSTATUS r = RegQueryValueExA(k, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(k);
    if (r != ERROR_SUCCESS || type != REG_DWORD || size != sizeof value)
        return 0;
    *out = value;
    return 1;
}

int PrefRegSetString(HKEY root, const char* key, const char* name, const char* text) {
    HKEY k = nullptr;
    if (RegOpenKeyExA(root, key, 0, KEY_WRITE, &k) != ERROR_SUCCESS)
        return 0;
    LSTATUS r = RegSetValueExA(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                               DWORD(strlen(text) + 1));
    RegCloseKey(k);
    return r == ERROR_SUCCESS ? 1 : 0;
}

int PrefRegSetDword(HKEY root, const char* key, const char* name, DWORD value) {
    HKEY k = nullptr;
    if (RegOpenKeyExA(root, key, 0, KEY_WRITE, &k) != ERROR_SUCCESS)
        return 0;
    LSTATUS r =
        RegSetValueExA(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(k);
    return r == ERROR_SUCCESS ? 1 : 0;
}

int PrefRegDeleteValue(HKEY root, const char* key, const char* name) {
    HKEY k = nullptr;
    if (RegOpenKeyExA(root, key, 0, KEY_ALL_ACCESS, &k) != ERROR_SUCCESS)
        return 0;
    LSTATUS r = RegDeleteValueA(k, name);
    RegCloseKey(k);
    return r == ERROR_SUCCESS ? 1 : 0;
}

int PrefRegDeleteKey(HKEY root, const char* key) {
    return RegDeleteKeyA(root, key) == ERROR_SUCCESS ? 1 : 0;
}

int PrefRegCreateKey(HKEY root, const char* key, HKEY* out) {
    char emptyClass[1] = "";
    return RegCreateKeyExA(root, key, 0, emptyClass, 0, KEY_WRITE, nullptr, out, nullptr) ==
                   ERROR_SUCCESS
               ? 1
               : 0;
}

int PrefPlayerKeyGetString(const char* subKey, const char* name, char* buffer, DWORD* size) {
    return PrefRegGetString(HKEY_LOCAL_MACHINE, playerKey(subKey).c_str(), name, buffer, size);
}

int PrefPlayerKeyGetDword(const char* subKey, const char* name, DWORD* out) {
    return PrefRegGetDword(HKEY_LOCAL_MACHINE, playerKey(subKey).c_str(), name, out);
}

int PrefPlayerKeySetString(const char* subKey, const char* name, const char* text) {
    return PrefRegSetString(HKEY_LOCAL_MACHINE, playerKey(subKey).c_str(), name, text);
}

int PrefPlayerKeySetDword(const char* subKey, const char* name, DWORD value) {
    return PrefRegSetDword(HKEY_LOCAL_MACHINE, playerKey(subKey).c_str(), name, value);
}

int PrefWritePlayerString(const char* subKey, const char* name, const char* text) {
    return PrefPlayerKeySetString(subKey, name, text);
}

int PrefWritePlayerDword(const char* subKey, const char* name, DWORD value) {
    return PrefPlayerKeySetDword(subKey, name, value);
}

int PrefPlayerKeyDeleteValue(const char* subKey, const char* name) {
    return PrefRegDeleteValue(HKEY_LOCAL_MACHINE, playerKey(subKey).c_str(), name);
}

int PrefPlayerKeyDelete(const char* subKey) {
    return PrefRegDeleteKey(HKEY_LOCAL_MACHINE, playerKey(subKey).c_str());
}

int PrefDeleteAppValue(const char* subKey, const char* name) {
    return PrefPlayerKeyDeleteValue(subKey ? subKey : "Pageantra Graphics", name);
}

int PrefDeleteAppKey(const char* subKey) {
    return PrefPlayerKeyDelete(subKey ? subKey : "Pageantra Graphics");
}

DWORD PrefReadPlayerDword(const char* subKey, const char* name, DWORD def) {
    DWORD v = 0;
    return PrefPlayerKeyGetDword(subKey, name, &v) ? v : def;
}

WORD PrefReadPlayerString(const char* subKey, const char* name, const char* def, char* buffer,
                          WORD size) {
    if (size == 0)
        return 0;
    buffer[0] = '\0';
    DWORD n = size;
    if (!PrefPlayerKeyGetString(subKey, name, buffer, &n))
        buffer[0] = '\0';
    buffer[size - 1] = '\0';
    if (buffer[0] == '\0' && def != nullptr)
        StrCopyN(buffer, def, WORD(size - 1));
    return WORD(strlen(buffer));
}

HKEY PrefOpenPlayerKey(const char* subKey, REGSAM access) {
    HKEY k = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, playerKey(subKey).c_str(), 0, access, &k) !=
        ERROR_SUCCESS)
        return nullptr;
    return k;
}

DWORD PrefKeyReadDword(HKEY key, const char* name, DWORD def) {
    DWORD type = 0, value = 0, size = sizeof value;
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof value)
        return def;
    return value;
}

void PrefKeyReadString(HKEY key, const char* name, const char* def, char* buffer, DWORD size) {
    if (size == 0)
        return;
    buffer[0] = '\0';
    DWORD type = 0, n = size;
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &n) !=
            ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        buffer[0] = '\0';
    buffer[size - 1] = '\0';
    if (buffer[0] == '\0' && def != nullptr && def[0] != '\0')
        StrCopyN(buffer, def, WORD(size - 1));
}

void PrefKeyWriteDword(HKEY key, const char* name, DWORD value, int changed) {
    if (changed)
        RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                       sizeof value);
}

void PrefKeyWriteString(HKEY key, const char* name, const char* text, int changed) {
    if (changed)
        RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                       DWORD(strlen(text) + 1));
}

void PrefResolveInstallRoot() {
    if (g.installType == -1)
        readInstallType();
    if (g.installType < 0 || g.installType > 2)
        g.installType = 0;
    Root chosen = rootForType(g.installType);
    if (g.roots[chosen][0] != '\0') {
        StrCopyN(g.installRoot, g.roots[chosen], PREF_PATH_SIZE - 1);
        return;
    }
    if (readRoot(chosen, g.installRoot)) {
        StrCopyN(g.roots[kTypeRoot], g.installRoot, PREF_PATH_SIZE - 1);
        StrCopyN(g.roots[chosen], g.installRoot, PREF_PATH_SIZE - 1);
        return;
    }
    for (Root r : {kLocal, kNetwork, kCD}) {
        if (readRoot(r, g.installRoot)) {
            StrCopyN(g.roots[r], g.installRoot, PREF_PATH_SIZE - 1);
            return;
        }
    }
    char file[PREF_PATH_SIZE] = "";
    GetModuleFileNameA(nullptr, file, PREF_PATH_SIZE - 1);
    PathSplit(file, g.installRoot, nullptr);
}

const char* PrefInstallRoot() {
    return g.installRoot;
}

void PathBuildComponentDir(char* out, const char* root, const char* component, const char* file) {
    static const struct {
        const char* name;
        const char* dir;
    } kDirs[] = {{"Player", "player"},       {"Filters", "flters32"}, {"Animations", "anims"},
                 {"Multimedia", "multimed"}, {"SpellDict", "spell"}};
    StrCopyN(out, root ? root : "", PREF_PATH_SIZE - 1);
    for (const auto& d : kDirs)
        if (component != nullptr && strcasecmp(component, d.name) == 0) {
            if (out[0] == '\0')
                StrCopyN(out, "\\", 1);
            PathAppend(out, d.dir);
        }
    if (file != nullptr && file[0] != '\0')
        PathAppend(out, file);
}

void PathComponentDir(const char* component, char* out) {
    if (g.installRoot[0] == '\0')
        PrefResolveInstallRoot();
    PathBuildComponentDir(out, g.installRoot, component, "");
}

int PathFileInDir(const char* dir, const char* file) {
    char path[PREF_PATH_SIZE];
    StrCopyN(path, dir, PREF_PATH_SIZE - 1);
    PathAppend(path, file);
    if (path[0] == '\0')
        return 0;
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES ? 1 : 0;
}

const char* PrefGetUserPath() {
    char* user = g.roots[kUser];
    if (user[0] == '\0') {
        readRoot(kUser, user);
        if (user[0] == '\0') {
            if (g.installRoot[0] == '\0')
                PrefResolveInstallRoot();
            StrCopyN(user, g.installRoot, PREF_PATH_SIZE - 1);
        }
    }
    size_t n = strlen(user);
    if (n > 1 && (user[n - 1] == '\\' || user[n - 1] == '/'))
        user[n - 1] = '\0';
    return user;
}

int PrefAllocComponentPaths() {
    if (g.table == nullptr)
        g.table = static_cast<char(*)[PREF_PATH_SIZE]>(
            MMAlloc(size_t(PREF_COMPONENT_SLOTS) * PREF_PATH_SIZE, 1));
    return g.table != nullptr ? 1 : 0;
}

void PrefFreeComponentPaths() {
    MMFree(g.table);
    g.table = nullptr;
}

int PrefInitComponentPaths() {
    if (!PrefAllocComponentPaths())
        return 0;
    static const struct {
        int kind;
        const char* component;
    } kFill[] = {{69, "Player"},       {30, "Multimedia"},        {10, "Spell"},
                 {11, "SpellDict"},    {40, "Icon Palette"},      {70, "Chart"},
                 {71, "Detailer"},     {72, "VarloScript"},       {73, "User Name Service"},
                 {74, "CLS"},          {75, "Varlo Dialogs"},     {76, "Help"},
                 {20, "Filters"}};
    for (const auto& f : kFill)
        PathComponentDir(f.component, g.table[slotOfKind(f.kind)]);
    char* spell = g.table[slotOfKind(12)];
    StrCopyN(spell, cachedRoot(kLocal), PREF_PATH_SIZE - 1);
    PathBuildComponentDir(spell, spell, "SpellDict", "");
    char* filters = g.table[slotOfKind(13)];
    PathBuildComponentDir(filters, PrefGetUserPath(), "Filters", "");
    return 1;
}

const char* PrefGetComponentPath(int kind) {
    int slot = slotOfKind(kind);
    if (slot < 0 || g.table == nullptr)
        return nullptr;
    if (const AppKinds* app = appOfKind(kind)) {
        char* path = g.table[slotOfKind(app->pathKind)];
        char* description = g.table[slotOfKind(app->descriptionKind)];
        if (path[0] == '\0')
            PrefReadAppRegistration(app->registryName, path, description);
        if (g.table[slot][0] == '\0')
            PrefFindSiblingApp(app->pathKind);
    }
    return g.table[slot];
}

HMODULE AppLoadComponentLibrary(const char* component, const char* file) {
    if (g.installType == -1) {
        readInstallType();
        readRoot(rootForType(g.installType), g.roots[kTypeRoot]);
    }
    const char* roots[] = {g.roots[kTypeRoot], cachedRoot(kLocal), cachedRoot(kNetwork),
                           cachedRoot(kCD), nullptr};
    // Without install entries the installation root is the program's own
    // directory.
    if (std::none_of(roots, roots + 4, [](const char* r) { return isAbsolute(r); })) {
        if (g.installRoot[0] == '\0')
            PrefResolveInstallRoot();
        roots[4] = g.installRoot;
    }
    for (const char* root : roots) {
        if (!isAbsolute(root))
            continue;
        char path[PREF_PATH_SIZE];
        PathBuildComponentDir(path, root, component, file);
        if (HMODULE m = loadLibrary(path))
            return m;
    }
    return nullptr;
}

int PathFindInstallFile(char* outDir, const char* component, const char* file) {
    if (g.installType == -1) {
        readInstallType();
        if (g.roots[kTypeRoot][0] == '\0')
            readRoot(rootForType(g.installType), g.roots[kTypeRoot]);
    }
    const char* roots[] = {g.roots[kTypeRoot], cachedRoot(kLocal), cachedRoot(kNetwork),
                           cachedRoot(kCD)};
    char first[PREF_PATH_SIZE] = "";
    for (const char* root : roots) {
        if (!isAbsolute(root))
            continue;
        char dir[PREF_PATH_SIZE];
        PathBuildComponentDir(dir, root, component, "");
        if (first[0] == '\0')
            StrCopyN(first, dir, PREF_PATH_SIZE - 1);
        if (PathFileInDir(dir, file)) {
            StrCopyN(outDir, dir, PREF_PATH_SIZE - 1);
            return 1;
        }
    }
    StrCopyN(outDir, first, PREF_PATH_SIZE - 1);
    return 0;
}

int PrefReadAppRegistration(const char* appName, char* programPath, char* description) {
    std::string keyName = std::string("SOFTWARE\\Varlo\\") + appName;
    HKEY app = nullptr, first = nullptr;
    auto fail = [&]() {
        if (first)
            RegCloseKey(first);
        if (app)
            RegCloseKey(app);
        programPath[0] = '\0';
        return 0;
    };
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyName.c_str(), 0, KEY_READ, &app) != ERROR_SUCCESS)
        return fail();
    char sub[PREF_PATH_SIZE];
    DWORD subLen = sizeof sub;
    if (RegEnumKeyExA(app, 0, sub, &subLen, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS ||
        RegOpenKeyExA(app, sub, 0, KEY_READ, &first) != ERROR_SUCCESS)
        return fail();
    auto read = [&](const char* name, char* into) {
        char buf[PREF_PATH_SIZE];
        DWORD n = sizeof buf - 1;
        DWORD type = 0;
        if (RegQueryValueExA(first, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &n) !=
            ERROR_SUCCESS)
            return false;
        buf[n < sizeof buf ? n : sizeof buf - 1] = '\0';
        StrCopyN(into, buf, PREF_PATH_SIZE - 1);
        return true;
    };
    char path[PREF_PATH_SIZE], name[PREF_PATH_SIZE];
    if (!read("Path", path) || !read("Name", name))
        return fail();
    PathAppend(path, name);
    StrCopyN(programPath, path, PREF_PATH_SIZE - 1);
    if (!read("Description", description))
        return fail();
    RegCloseKey(first);
    RegCloseKey(app);
    return 1;
}

int PrefPathFromEnv(const char* variable, char* out) {
    const char* v = getenv(variable);
    if (v == nullptr || v[0] == '\0')
        return 0;
    StrCopyN(out, v, PREF_PATH_SIZE - 1);
    return 1;
}

int PrefFindSiblingApp(int kind) {
    const AppKinds* app = appOfKind(kind);
    if (app == nullptr || g.table == nullptr)
        return 0;
    char* path = g.table[slotOfKind(app->pathKind)];
    if (PrefPathFromEnv(app->envVariable, path))
        return 1;
    char dir[PREF_PATH_SIZE] = "";
    PrfQueryProfileString(HINI_USERPROFILE, app->registryName, "PATH", "", dir, sizeof dir);
    dir[PREF_PATH_SIZE - 1] = '\0';
    if (dir[0] != '\0') {
        StrCopyN(path, dir, PREF_PATH_SIZE - 1);
        PathAppend(path, app->programName);
        return 1;
    }
    if (g.installRoot[0] == '\0')
        PrefResolveInstallRoot();
    char parent[PREF_PATH_SIZE];
    StrCopyN(parent, g.installRoot, PREF_PATH_SIZE - 1);
    size_t n = strlen(parent);
    if (n > 1 && (parent[n - 1] == '\\' || parent[n - 1] == '/'))
        parent[--n] = '\0';
    while (n > 0 && parent[n - 1] != '\\' && parent[n - 1] != '/')
        --n;
    parent[n] = '\0';
    PathAppend(parent, app->subDirectory);
    PathAppend(parent, app->programName);
    StrCopyN(path, parent, PREF_PATH_SIZE - 1);
    return 1;
}

void AppSetLibraryLoader(AppLibraryLoader loader) {
    g.loader = loader;
}

void PrefResetRegistryCaches() {
    for (auto& r : g.roots)
        r[0] = '\0';
    g.installRoot[0] = '\0';
    g.installType = -1;
}
