// Path and file-name utilities.
//
// Both separators are accepted everywhere. What we compose uses the
// separator the input already uses: "\" for drive and UNC paths, "/" for
// Linux paths. Buffers are 255 bytes (254 characters and a terminator)
// unless said otherwise; every copy into them is bounded.
#include "shell/path_utils.h"

#include "shell/app_environment.h"
#include "shell/error_queue.h"
#include "shell/fixed_services.h"
#include "shell/preferences.h"
#include "shell/string_utils.h"

#include <cctype>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace {

constexpr size_t kBuf = 255;

bool isSep(char c) {
    return c == '\\' || c == '/';
}

bool hasDrive(const char* p) {
    return p[0] != '\0' && isalpha(BYTE(p[0])) && p[1] == ':';
}

bool isUnc(const char* p) {
    return isSep(p[0]) && isSep(p[1]);
}

// "/" for a path written with forward slashes only, else "\".
char separatorFor(const char* p) {
    bool forward = false;
    for (; *p; ++p) {
        if (*p == '\\')
            return '\\';
        if (*p == '/')
            forward = true;
    }
    return forward ? '/' : '\\';
}

void copyOut(char* out, const std::string& s) {
    StrCopyN(out, s.c_str(), PATH_MAX_CHARS);
}

WORD mapOsError(DWORD error) {
    switch (error) {
    case ERROR_FILENAME_EXCED_RANGE: return PATH_ERR_NAME_TOO_LONG;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME: return PATH_ERR_NOT_FOUND;
    default: return PATH_ERR_CANT_OPEN;
    }
}

// Reads a language string once (the two document extensions).
const char* languageString(UINT id, char (&cache)[4], bool& loaded) {
    if (!loaded) {
        char text[64] = "";
        LoadStringA(ErrResourceModule(), id, text, sizeof text);
        StrCopyN(cache, text, 3);
        loaded = true;
    }
    return cache;
}

} // namespace

int PathSplit(const char* path, char* dir, char* file) {
    PathSplitHook(path, dir, nullptr, file, nullptr);
    std::string drive;
    if (hasDrive(path)) {
        drive.assign(path, 2);
        path += 2;
    }
    const char* lastSep = nullptr;
    for (const char* p = path; *p; ++p)
        if (isSep(*p))
            lastSep = p;
    if (dir) {
        std::string d = drive;
        if (lastSep != nullptr) {
            // A directory that is only the root separator keeps it, so that
            // "/x" does not turn into a relative "x".
            if (lastSep == path && drive.empty())
                d.append(path, 1);
            else
                d.append(path, size_t(lastSep - path));
        }
        copyOut(dir, d);
    }
    if (file)
        copyOut(file, lastSep ? lastSep + 1 : path);
    return 0;
}

char* PathGetDir(const char* path, char* dir) {
    PathSplit(path, dir, nullptr);
    return dir;
}

void PathSplitDirFile(const char* path, char* dir, char* file) {
    const char* lastSep = nullptr;
    for (const char* p = path; *p; ++p)
        if (isSep(*p) || *p == ':')
            lastSep = p;
    if (lastSep == nullptr) {
        if (dir)
            dir[0] = '\0';
        if (file)
            copyOut(file, path);
        return;
    }
    size_t at = size_t(lastSep - path);
    size_t keep = at;
    if ((at == 1 || at == 2) && path[1] == ':')
        keep = at + 1;
    if (dir)
        copyOut(dir, std::string(path, keep));
    if (file)
        copyOut(file, lastSep + 1);
}

const char* PathFindFileName(const char* path) {
    if (path == nullptr || path[0] == '\0')
        return nullptr;
    const char* lastSep = nullptr;
    for (const char* p = path; *p; ++p)
        if (isSep(*p))
            lastSep = p;
    if (lastSep == nullptr || lastSep == path)
        return path;
    return lastSep + 1;
}

int PathSplitExt(const char* path, char* base, char* ext) {
    size_t n = strlen(path);
    for (size_t i = n; i > 0; --i) {
        char c = path[i - 1];
        if (isSep(c))
            break;
        if (c == '.') {
            if (n - i > 3)
                break;
            if (base)
                copyOut(base, std::string(path, i - 1));
            if (ext)
                StrCopyN(ext, path + i, 3);
            return 1;
        }
    }
    if (base)
        copyOut(base, path);
    if (ext)
        ext[0] = '\0';
    return 0;
}

int PathSetExt(const char* path, const char* ext, char* out, int force) {
    char base[kBuf], own[4];
    int hasExt = PathSplitExt(path, base, own);
    bool useNew = force || !hasExt;
    std::string r = std::string(base) + "." + (useNew ? ext : own);
    copyOut(out, r);
    return useNew ? 1 : 0;
}

int PathAppend(char* dir, const char* name) {
    size_t n = strlen(dir);
    if (n != 0 && !isSep(dir[n - 1]) && n < PATH_MAX_CHARS) {
        dir[n++] = separatorFor(dir);
        dir[n] = '\0';
    }
    // Never past 254 characters, so a 255-byte buffer is enough.
    if (n < size_t(PATH_MAX_CHARS))
        StrCopyN(dir + n, name, WORD(PATH_MAX_CHARS - n));
    return 0;
}

int PathAppendName(char* dir, const char* name) {
    return PathAppend(dir, name);
}

char* PathToLower(char* text) {
    for (char* p = text; *p; ++p) {
        if (IsDBCSLeadByte(BYTE(*p)) && p[1] != '\0') {
            ++p;
            continue;
        }
        *p = char(tolower(BYTE(*p)));
    }
    return text;
}

int PathCompare(const char* a, const char* b) {
    return strcasecmp(a, b);
}

char* PathToShortName(const char* path, char* out) {
    char dir[kBuf], file[kBuf];
    PathSplit(path, dir, file);
    std::string r;
    if (dir[0] != '\0') {
        r = dir;
        if (!isSep(r.back()))
            r += separatorFor(path);
    }
    const char* dot = strchr(file, '.');
    size_t nameLen = dot ? size_t(dot - file) : strlen(file);
    r.append(file, nameLen < 8 ? nameLen : 8);
    if (dot != nullptr) {
        r += '.';
        r.append(dot + 1, strnlen(dot + 1, 3));
    }
    copyOut(out, r);
    return out + strlen(out);
}

WORD PathGetKind(const char* path, int* kind) {
    int k = PATH_KIND_NONE;
    WORD result = 0;
    if (path == nullptr) {
        result = PATH_ERR_NO_PATH;
    } else if (path[0] == '\0') {
        k = PATH_KIND_DIRECTORY;
    } else if (!UtilDriveReady(path)) {
        result = PATH_ERR_NOT_READY;
    } else {
        AppShowClassPrologue();
        SetLastError(0);
        DWORD attributes = GetFileAttributesA(path);
        DWORD error = GetLastError();
        AppShowClassEpilogue();
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            if (error == ERROR_FILENAME_EXCED_RANGE)
                result = PATH_ERR_NAME_TOO_LONG;
            else if (error != ERROR_FILE_NOT_FOUND)
                result = mapOsError(error);
        } else {
            k = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? PATH_KIND_DIRECTORY : PATH_KIND_FILE;
        }
    }
    if (kind)
        *kind = k;
    return result;
}

WORD PathCheck(const char* path, int* isDirectory) {
    int kind = 0;
    WORD result = PathGetKind(path, &kind);
    if (result == 0 && kind == PATH_KIND_NONE)
        result = PATH_ERR_NOT_FOUND;
    if (isDirectory)
        *isDirectory = kind == PATH_KIND_DIRECTORY ? 1 : 0;
    return result;
}

int PathExists(const char* path) {
    return PathCheck(path, nullptr) == 0 ? 1 : 0;
}

WORD PathFullName(const char* path, char* out) {
    const char* original = path;
    auto fail = [&]() -> WORD {
        ErrPostStr(0, PATH_ERR_BAD_PATH, original);
        return PATH_ERR_BAD_PATH;
    };
    if (path == nullptr)
        return PATH_ERR_NO_PATH;
    while (*path == ' ')
        ++path;
    if (strlen(path) >= 255)
        return fail();

    std::string result;
    char sep = '\\';
    const char* rest = path;
    if (isUnc(path)) {
        result = "\\\\";
        rest = path + 2;
        if (path[0] == '/' && path[1] == '/')
            sep = '/', result = "//";
    } else if (hasDrive(path)) {
        result = {char(toupper(BYTE(path[0]))), ':', '\\'};
        rest = path + 2;
        if (!isSep(*rest)) {
            // The current directory of another drive is not known here:
            // only the drive's root is.
        }
    } else {
        // No drive: a Linux path, relative to the working directory.
        sep = '/';
        result = "/";
        if (!isSep(*rest)) {
            char cwd[256];
            DWORD n = GetCurrentDirectoryA(sizeof cwd, cwd);
            if (n > 0 && n < 253 && cwd[0] == '/') {
                result = cwd;
                if (result.back() != '/')
                    result += '/';
            }
        }
    }
    const size_t rootLen = result.size();
    if (isSep(*rest) && !isUnc(path))
        ++rest;

    while (*rest != '\0') {
        if (isSep(*rest))
            return fail();
        const char* end = rest;
        while (*end != '\0' && !isSep(*end))
            ++end;
        size_t len = size_t(end - rest);
        if (len == 1 && rest[0] == '.') {
            // skipped
        } else if (len == 2 && rest[0] == '.' && rest[1] == '.') {
            if (result.size() <= rootLen)
                return fail();
            size_t cut = result.size() - 1; // the separator after the last component
            while (cut > rootLen && !isSep(result[cut - 1]))
                --cut;
            result.resize(cut);
        } else if (rest[0] == '.' && sep == '\\') {
            return fail(); // DOS names never start with a dot; Linux ones may

        } else {
            result.append(rest, len);
            if (*end != '\0')
                result += sep;
        }
        if (result.size() > PATH_MAX_CHARS)
            return fail();
        rest = *end ? end + 1 : end;
    }
    if (result.size() > rootLen && isSep(result.back()))
        result.pop_back();
    copyOut(out, result);
    return 0;
}

int PathMakeRelative(const char* base, const char* path, char* out) {
    out[0] = '\0';
    char full[kBuf];
    if (WORD r = PathFullName(path, full))
        return r;
    char baseFull[kBuf];
    bool haveBase = false;
    if (base == nullptr) {
        char cwd[kBuf];
        if (GetCurrentDirectoryA(sizeof cwd, cwd) && PathFullName(cwd, baseFull) == 0)
            haveBase = true;
    } else {
        haveBase = PathFullName(base, baseFull) == 0;
    }
    if (haveBase) {
        size_t bl = strlen(baseFull);
        if (bl > 0 && isSep(baseFull[bl - 1]))
            baseFull[--bl] = '\0';
        if (strncasecmp(full, baseFull, bl) == 0) {
            if (full[bl] == '\0')
                return 0;
            if (isSep(full[bl])) {
                copyOut(out, full + bl + 1);
                return 0;
            }
        }
    }
    copyOut(out, full);
    return int(strlen(out)) + 1;
}

int PathMakeRelToDefault(const char* path, const char* dir, const char* ext, char* out) {
    if (path == nullptr || out == nullptr)
        return -1;
    static char docExt1[4], docExt2[4];
    static bool loaded1 = false, loaded2 = false;
    const char* e1 = languageString(9174, docExt1, loaded1);
    const char* e2 = languageString(8996, docExt2, loaded2);
    char pathDir[kBuf], file[kBuf], base[kBuf], own[4];
    PathSplitDirFile(path, pathDir, file);
    PathSplitExt(file, base, own);
    std::string d;
    if (dir != nullptr) {
        d = dir;
    } else {
        bool document = own[0] != '\0' && ((e1[0] && strcasecmp(own, e1) == 0) ||
                                           (e2[0] && strcasecmp(own, e2) == 0));
        const char* pref = PrefGetString(document ? PREF_WORKING_DIR : PREF_TEMPLATE_DIR);
        d = pref ? pref : "";
    }
    const char* dropExt = ext ? ext : e1;
    std::string filePart = (own[0] == '\0' || strcasecmp(own, dropExt) == 0) ? std::string(base)
                                                                             : std::string(file);
    auto trimmed = [](std::string s) {
        if (s.size() > 1 && isSep(s.back()))
            s.pop_back();
        return s;
    };
    if (pathDir[0] == '\0' || strcasecmp(trimmed(pathDir).c_str(), trimmed(d).c_str()) == 0) {
        copyOut(out, filePart);
        return 0;
    }
    char joined[kBuf];
    StrCopyN(joined, pathDir, PATH_MAX_CHARS);
    PathAppend(joined, filePart.c_str());
    return PathMakeRelative(d.empty() ? nullptr : d.c_str(), joined, out);
}

namespace {

// Takes the name by creating it: the name is ours only if nobody else had it.
bool claimName(const std::string& name) {
    HANDLE h = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(h);
    return true;
}

std::string withExt(const std::string& base, const char* ext) {
    return base + "." + (ext ? ext : "");
}

} // namespace

int PathMakeUniqueName(const char* base, const char* ext, char* out) {
    out[0] = '\0';
    std::string b = base ? base : "";
    if (b.size() + strlen(ext ? ext : "") + 1 > PATH_MAX_CHARS)
        return 1;
    auto found = [&](const std::string& name) {
        copyOut(out, name);
        return 0;
    };
    if (!b.empty() && isdigit(BYTE(b.back())) && claimName(withExt(b, ext)))
        return found(withExt(b, ext));

    // The short name may follow a directory; only the name is cut to 8.
    size_t nameStart = 0;
    for (size_t i = 0; i < b.size(); ++i)
        if (isSep(b[i]) || b[i] == ':')
            nameStart = i + 1;
    std::string dir = b.substr(0, nameStart), name = b.substr(nameStart);

    long next = 0; // where the pass after the exceptional first one starts
    int firstPass = 1;
    if (!name.empty() && !isdigit(BYTE(name.back())) && name.size() >= 2) {
        std::string head = name.substr(0, name.size() - 1);
        size_t digitsAt = head.size();
        while (digitsAt > 0 && isdigit(BYTE(head[digitsAt - 1])))
            --digitsAt;
        if (digitsAt < head.size() && head.back() != '0' && head.size() - digitsAt <= 8) {
            long n = std::stol(head.substr(digitsAt));
            long limit = 10;
            while (limit < n + 1)
                limit *= 10;
            bool open = n + 1 == limit;
            std::string prefix = dir + head.substr(0, digitsAt);
            for (long v = n + 1; v < limit || (open && v < 100000000L); ++v)
                if (std::string c = withExt(prefix + std::to_string(v), ext); claimName(c))
                    return found(c);
            next = open ? 100000000L : limit;
            firstPass = 2;
        }
    }
    long low = 1;
    for (int k = 1; k <= 7; ++k, low *= 10) {
        if (k < firstPass)
            continue;
        long high = low * 10;
        long from = next > low && next < high ? next : low;
        if (next >= high)
            continue;
        std::string prefix = dir + name.substr(0, size_t(8 - k));
        for (long v = from; v < high; ++v)
            if (std::string c = withExt(prefix + std::to_string(v), ext); claimName(c))
                return found(c);
    }
    out[0] = '\0';
    return 1;
}

int PathHasDriveRoot(const char* path) {
    return (path != nullptr && strlen(path) > 2 && isalpha(BYTE(path[0])) && path[1] == ':' &&
            isSep(path[2]))
               ? 1
               : 0;
}

int PathSplitRoot(const char* path, char* root, char* rest) {
    if (PathHasDriveRoot(path)) {
        if (root)
            copyOut(root, std::string(path, 3));
        if (rest)
            copyOut(rest, path + 3);
        return 1;
    }
    if (path != nullptr && isUnc(path)) {
        const char* server = path + 2;
        const char* p = server;
        while (*p && !isSep(*p))
            ++p;
        if (p == server || *p == '\0')
            return 0;
        const char* share = p + 1;
        const char* q = share;
        while (*q && !isSep(*q))
            ++q;
        if (q == share)
            return 0;
        if (root)
            copyOut(root, std::string(path, size_t(q - path)));
        if (rest)
            copyOut(rest, *q ? q + 1 : q);
        return 1;
    }
    return 0;
}

int PathGetDriveType(const char* path, int* type) {
    constexpr int kNoRootDir = 1, kFixed = 3, kRemote = 4;
    if (path == nullptr)
        return -1;
    if (isUnc(path))
        return kRemote;
    int t = kFixed; // a Linux path lies on the one tree
    if (hasDrive(path))
        t = UtilDriveReady(path) ? kFixed : kNoRootDir;
    if (type)
        *type = t;
    return 0;
}

int PathQueryMedia(const char*, int* kind, int* flag) {
    if (kind)
        *kind = 1;
    if (flag)
        *flag = 0;
    return 0;
}
