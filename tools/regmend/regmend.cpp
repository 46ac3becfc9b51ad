// REGMEND: the settings repair tool. Writes the player's personal directory
// (where its temporary files go) and working directory (where its file
// dialog starts) into the player's key of the local-machine registry.
//
//   regmend path1 [path2]   one path: both values; two: personal, working
//
// A run writes both values or reports why not. Bad arguments and paths that
// are not existing directories change nothing; a registry failure may leave
// the first value written. Reports go to standard output (success) or
// standard error, led by their caption. The tool's own routine answers 1
// when both values were written; the process exits 0 then and 1 otherwise,
// so that scripts and shells read a failure as one.
#include "platform/win32.h"
#include "shell/registry_paths.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int kPathSize = 268; // bytes, terminator included
constexpr REGSAM kAllAccess = 0x1F003F;

int myargc = 0;
char gPersPath[kPathSize] = "";
char gWorkPath[kPathSize] = "";
char pMsgStg[2 * kPathSize + 160] = "";

constexpr char kUsage[] = "Issue command with a valid local directory path. For example,\n"
                          "PREPVIEW D:\\PLAYER\n";

void PopMyMsg(int success, const char* text) {
    std::FILE* to = success ? stdout : stderr;
    std::fprintf(to, "%s: %s", success ? "Registry Status" : "Error Status", text);
    if (!*text || text[std::strlen(text) - 1] != '\n')
        std::fputc('\n', to);
}

// One trailing separator goes; a path that is nothing but one stays.
void xregDelDelim(char* path) {
    size_t n = std::strlen(path);
    if (n > 1 && (path[n - 1] == '\\' || path[n - 1] == '/'))
        path[n - 1] = '\0';
}

bool isDirectory(const char* path) {
    struct stat st {};
    return *path && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

int xregSetValDlgProc(HKEY root, const char* key, const char* name, char* path) {
    xregDelDelim(path);
    HKEY k = nullptr;
    DWORD disposition = 0;
    char keyClass[] = "REG_SZ";
    LONG rc = RegCreateKeyExA(root, key, 0, keyClass, 0, kAllAccess, nullptr, &k, &disposition);
    if (rc != ERROR_SUCCESS) {
        std::snprintf(pMsgStg, sizeof pMsgStg, "RegCreateKeyEx() failed with rc=%lu",
                      static_cast<unsigned long>(rc));
        PopMyMsg(0, pMsgStg);
        return 0;
    }
    rc = RegSetValueExA(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(path),
                        DWORD(std::strlen(path) + 1));
    LONG closed = RegCloseKey(k); // writes the store
    if (rc == ERROR_SUCCESS)
        rc = closed;
    if (rc != ERROR_SUCCESS) {
        std::snprintf(pMsgStg, sizeof pMsgStg, "RegSetValueEx() failed with rc=%lu",
                      static_cast<unsigned long>(rc));
        PopMyMsg(0, pMsgStg);
        return 0;
    }
    return 1;
}

int WinMain() {
    if (myargc == 1 || myargc > 3) {
        PopMyMsg(0, kUsage);
        return 0;
    }
    for (const char* path : {gPersPath, gWorkPath}) {
        if (!isDirectory(path)) {
            std::snprintf(pMsgStg, sizeof pMsgStg, "%s is not an existing directory", path);
            PopMyMsg(0, pMsgStg);
            return 0;
        }
    }
    if (!xregSetValDlgProc(HKEY_LOCAL_MACHINE, PREF_PLAYER_KEY, "Personal Directory", gPersPath))
        return 0;
    if (!xregSetValDlgProc(HKEY_LOCAL_MACHINE, PREF_PLAYER_KEY, "Working Directory", gWorkPath))
        return 0;
    std::snprintf(pMsgStg, sizeof pMsgStg,
                  "Registry updated successfully. Personal Directory (for TMP files) is %s and "
                  "Working Directory (for File Open) is %s",
                  gPersPath, gWorkPath);
    PopMyMsg(1, pMsgStg);
    return 1;
}

// A path that does not fit its buffer is refused rather than cut, which
// would name another directory.
bool storePath(char* to, const char* from) {
    if (std::strlen(from) >= size_t(kPathSize))
        return false;
    std::strcpy(to, from);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    myargc = argc;
    if (argc >= 2 && argc <= 3) {
        const char* work = argc == 3 ? argv[2] : argv[1];
        if (!storePath(gPersPath, argv[1]) || !storePath(gWorkPath, work)) {
            std::snprintf(pMsgStg, sizeof pMsgStg, "A path is longer than %d characters",
                          kPathSize - 1);
            PopMyMsg(0, pMsgStg);
            return 1;
        }
    }
    return WinMain() == 1 ? 0 : 1;
}
