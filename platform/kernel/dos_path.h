// Paths in DOS form and the case-insensitive match of path components.
//
// All functions here work on UTF-8 host paths; PlatformResolvePath wraps
// them for callers that hold process-code-page text.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// "\" to "/", runs of separators collapsed (a leading "//" kept as "/").
std::string dosPathNormalise(std::string_view path);

// The drive letter of "X:..." in upper case, or 0.
char dosPathDrive(std::string_view path);

// Equal without regard to case: ASCII and the Latin-1 letters of UTF-8.
bool pathNameEqualsNoCase(std::string_view a, std::string_view b);
// The code points of a UTF-8 name folded as above (a stray byte stands for
// itself, outside the Unicode range).
std::u32string foldedName(std::string_view name);

// Walks the path component by component; a component missing as written is
// replaced by the first directory entry equal to it without regard to case.
// Components after the first that matches nothing are kept as written.
std::string matchPathCase(const std::string& path);

// Where drive letters point: a directory (UTF-8) or nothing.
using DriveLookup = std::function<std::optional<std::string>(char drive)>;

// The resolution of PlatformResolvePath on UTF-8 text, with the drive map
// as a parameter so it can be tested without a registry.
std::string resolveDosPath(std::string_view path, std::string_view referringFile,
                           const DriveLookup& drives);

// The directory the program's drive map names for `drive`, normalised and
// without a trailing separator (UTF-8), or nothing.
std::optional<std::string> driveMapLookup(char drive);

} // namespace platform
