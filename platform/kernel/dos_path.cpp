// DOS paths on Linux: separators, drive letters and case.
#include "platform/kernel/dos_path.h"

#include "platform/kernel/code_page.h"
#include "platform/win32/kernel.h"

#include <dirent.h>
#include <sys/stat.h>
#include <vector>

namespace platform {

namespace {

PlatformDriveMapProc g_driveMap = nullptr;

bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Next code point of UTF-8 text, folded to lower case for ASCII and the
// Latin-1 letters; a byte that starts no valid sequence stands for itself.
char32_t nextFolded(std::string_view s, size_t& i) {
    auto b = uint8_t(s[i]);
    char32_t c = b;
    size_t len = 1;
    if (b >= 0xC2 && b <= 0xDF && i + 1 < s.size() && (uint8_t(s[i + 1]) & 0xC0) == 0x80) {
        c = char32_t((b & 0x1F) << 6 | (uint8_t(s[i + 1]) & 0x3F));
        len = 2;
    } else if (b >= 0x80) {
        c = 0x110000 + b; // outside Unicode: never equal to a decoded letter
    }
    i += len;
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
        c += 0x20;
    return c;
}

std::vector<std::string> splitPath(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start < path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (end > start)
            parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::string joinPath(const std::string& dir, const std::string& rest) {
    if (dir.empty())
        return rest;
    if (rest.empty())
        return dir;
    return dir.back() == '/' ? dir + rest : dir + "/" + rest;
}

std::string baseName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

std::string dosPathNormalise(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        if (c == '\\')
            c = '/';
        if (c == '/' && !out.empty() && out.back() == '/')
            continue;
        out.push_back(c);
    }
    return out;
}

char dosPathDrive(std::string_view path) {
    if (path.size() >= 2 && path[1] == ':') {
        char c = path[0];
        if (c >= 'a' && c <= 'z')
            return char(c - 32);
        if (c >= 'A' && c <= 'Z')
            return c;
    }
    return 0;
}

bool pathNameEqualsNoCase(std::string_view a, std::string_view b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size())
        if (nextFolded(a, i) != nextFolded(b, j))
            return false;
    return i == a.size() && j == b.size();
}

std::u32string foldedName(std::string_view name) {
    std::u32string out;
    size_t i = 0;
    while (i < name.size())
        out.push_back(nextFolded(name, i));
    return out;
}

std::string matchPathCase(const std::string& path) {
    if (path.empty() || exists(path))
        return path;
    std::vector<std::string> parts = splitPath(path);
    std::string current = path.front() == '/' ? "/" : "";
    size_t k = 0;
    for (; k < parts.size(); ++k) {
        const std::string& part = parts[k];
        std::string exact = joinPath(current, part);
        if (part == "." || part == ".." || exists(exact)) {
            current = exact;
            continue;
        }
        std::string found;
        if (DIR* dir = opendir(current.empty() ? "." : current.c_str())) {
            while (dirent* e = readdir(dir)) {
                if (pathNameEqualsNoCase(e->d_name, part)) {
                    found = e->d_name;
                    break;
                }
            }
            closedir(dir);
        }
        if (found.empty())
            break;
        current = joinPath(current, found);
    }
    for (; k < parts.size(); ++k)
        current = joinPath(current, parts[k]);
    if (path.size() > 1 && path.back() == '/')
        current += '/';
    return current;
}

std::string resolveDosPath(std::string_view path, std::string_view referringFile,
                           const DriveLookup& drives) {
    std::string norm = dosPathNormalise(path);
    if (norm.empty())
        return norm;
    std::string refDir;
    if (!referringFile.empty()) {
        std::string ref = dosPathNormalise(referringFile);
        size_t slash = ref.rfind('/');
        refDir = slash == std::string::npos ? "." : (slash == 0 ? "/" : ref.substr(0, slash));
    }
    std::vector<std::string> candidates;
    if (char drive = dosPathDrive(norm)) {
        std::string rest = norm.substr(norm.size() > 2 && norm[2] == '/' ? 3 : 2);
        if (auto dir = drives ? drives(drive) : std::nullopt)
            candidates.push_back(joinPath(*dir, rest));
        if (!refDir.empty())
            candidates.push_back(joinPath(refDir, baseName(rest)));
    } else if (norm.front() == '/') {
        candidates.push_back(norm);
        if (!refDir.empty())
            candidates.push_back(joinPath(refDir, baseName(norm)));
    } else {
        candidates.push_back(refDir.empty() ? norm : joinPath(refDir, norm));
    }
    if (candidates.empty())
        return norm;
    for (const std::string& c : candidates) {
        std::string matched = matchPathCase(c);
        if (exists(matched))
            return matched;
    }
    return matchPathCase(candidates.front());
}

std::optional<std::string> driveMapLookup(char drive) {
    char buffer[1024] = "";
    if (!g_driveMap || !g_driveMap(drive, buffer, sizeof buffer) || !buffer[0])
        return std::nullopt;
    buffer[sizeof buffer - 1] = '\0';
    std::string dir = dosPathNormalise(toUtf8(buffer));
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    return dir;
}

} // namespace platform

void PlatformSetDriveMap(PlatformDriveMapProc map) {
    platform::g_driveMap = map;
}

std::string PlatformResolvePath(const char* path, const char* referringFile) {
    if (!path)
        return {};
    std::string resolved = platform::resolveDosPath(
        platform::hostName(path), referringFile ? platform::hostName(referringFile) : std::string(),
        platform::driveMapLookup);
    return platform::nativeName(resolved);
}
