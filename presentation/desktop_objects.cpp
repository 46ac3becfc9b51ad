// Desktop objects: a launcher file on the XDG desktop and an entry of the
// XDG recently-used list (an XBEL file shared with other programs, so it is
// edited in place, entry by entry, and left alone when it does not look
// like one).
#include "presentation/desktop_objects.h"

#include "shell/document_container.h"

#include "platform/win32/kernel.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

namespace {

namespace fs = std::filesystem;

constexpr char kMimeType[] = "application/x-pgtview-presentation";
constexpr char kPathKey[] = "X-Pgtview-Path=";

// Only an absolute path is accepted; an unset, empty or relative value gives an empty string,
// which callers take as the sign to use the default below the home directory.
std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v && *v == '/' ? v : "";
}

std::string home() {
    const char* h = std::getenv("HOME");
    return h && *h ? h : "/";
}

// A file that does not exist reads as an empty string, which touchRecent takes as the sign to
// start a new list.
std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Written beside its target and renamed over it, so a reader never sees
// half a file.
bool writeAtomically(const fs::path& target, const std::string& text) {
    std::error_code ec;
    // An error here is not checked, because a missing directory makes the write below fail anyway.
    fs::create_directories(target.parent_path(), ec);
    fs::path temp = target;
    // The temporary name is in the target's own directory, so the rename stays within one file
    // system.
    temp += ".pgt-new";
    {
        // The inner block closes the file before it is renamed. The flush also reports an earlier
        // failure to open or write, since the stream keeps its error state.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush())
            return false;
    }
    fs::rename(temp, target, ec);
    if (ec) {
        // This overwrites ec, but the outcome is already decided: the target keeps its old content
        // and the caller gets false.
        fs::remove(temp, ec);
        return false;
    }
    return true;
}

// A value of the user-dirs file: "$HOME/Desktop" or an absolute path.
std::string userDir(const std::string& key) {
    std::string config = env("XDG_CONFIG_HOME");
    if (config.empty())
        config = home() + "/.config";
    std::istringstream lines(readAll(config + "/user-dirs.dirs"));
    for (std::string line; std::getline(lines, line);) {
        // The minimum length ensures that the closing quote is not the opening one: for a key of
        // 15 characters, KEY=" has 17 and is refused, as 18 are needed.
        if (line.rfind(key + "=\"", 0) != 0 || line.size() < key.size() + 3 || line.back() != '"')
            continue;
        // For XDG_DESKTOP_DIR="$HOME/Bureau", 30 characters with a key of 15, this takes 12
        // characters from offset 17: $HOME/Bureau.
        std::string value = line.substr(key.size() + 2, line.size() - key.size() - 3);
        if (value.rfind("$HOME", 0) == 0)
            value = home() + value.substr(5);
        // A value that is relative or contains two dots in a row is passed over, and the search
        // goes on with later lines of the same key.
        if (!value.empty() && value[0] == '/' && value.find("..") == std::string::npos)
            return value;
    }
    return "";
}

// An argument of the launcher's Exec key: quoted, with the characters the
// desktop-entry format reserves escaped, then escaped again as a string.
std::string execArgument(const std::string& arg) {
    std::string quoted = "\"";
    for (char c : arg) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string out;
    for (char c : quoted) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '%')
            out += "%%";
        else
            out += c;
    }
    return out;
}

// A string value of a desktop entry: no line breaks.
std::string entryString(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\\')
            out += "\\\\";
        else
            out += c;
    }
    return out;
}

std::string fileUri(const std::string& path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out = "file://";
    // The bytes are taken as unsigned because isalnum and the table index need values that are not
    // negative. A space, 0x20, becomes %20, and a UTF-8 character is escaped byte by byte.
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~')
            out += char(c);
        else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Each character is replaced in a single pass, so the ampersands of the entities produced are not
// escaped again. Both kinds of quote are covered.
std::string xmlAttr(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string nowStamp() {
    std::time_t t = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char buf[32];
    // The stamp takes 20 characters and a terminator, so it fits the buffer for four-digit years.
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return buf;
}

std::string programPath() {
    char buf[MAX_PATH] = {};
    DWORD n = GetModuleFileNameA(nullptr, buf, sizeof buf);
    // A length equal to the buffer size means the path was cut off. The bare program name is then
    // used, as it is when the call fails.
    return n > 0 && n < sizeof buf ? std::string(buf) : std::string("pgtview");
}

// A slash in the title becomes an underscore, so the title stays one file name within the desktop
// folder. Saving and marking both come through here and so arrive at the same launcher.
fs::path launcherFor(const std::string& title) {
    std::string name;
    for (char c : title)
        name += c == '/' ? '_' : c;
    return fs::path(FDlgDesktopDir()) / (name + ".desktop");
}

// The bookmark element of a file in the list, as [begin, end) offsets.
bool findBookmark(const std::string& xbel, const std::string& href, size_t* begin, size_t* end) {
    // The match includes the closing quote, so the entry of a longer path with the same beginning
    // is not taken. It relies on href being the first attribute, as bookmark writes it.
    const std::string open = "<bookmark href=\"" + xmlAttr(href) + "\"";
    size_t at = xbel.find(open);
    if (at == std::string::npos)
        return false;
    size_t close = xbel.find("</bookmark>", at);
    if (close == std::string::npos)
        return false;
    *begin = at;
    *end = close + std::strlen("</bookmark>");
    return true;
}

std::string bookmark(const std::string& href, const std::string& added, const std::string& now) {
    const std::string exec = "&apos;" + xmlAttr(programPath()) + " %f&apos;";
    return "<bookmark href=\"" + xmlAttr(href) + "\" added=\"" + added + "\" modified=\"" + now +
           "\" visited=\"" + now +
           "\">\n    <info>\n      <metadata owner=\"http://freedesktop.org\">\n"
           "        <mime:mime-type type=\"" +
           std::string(kMimeType) +
           "\"/>\n        <bookmark:applications>\n"
           "          <bookmark:application name=\"pgtview\" exec=\"" +
           exec + "\" modified=\"" + now +
           "\" count=\"1\"/>\n        </bookmark:applications>\n      </metadata>\n    </info>\n"
           "  </bookmark>";
}

// Adds or refreshes the file's entry; with onlyExisting, a file without an
// entry is left out. 1 when the list holds a fresh entry.
int touchRecent(const std::string& path, bool onlyExisting) {
    const fs::path list = FDlgRecentListPath();
    std::string xbel = readAll(list);
    if (xbel.empty())
        xbel = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<xbel version=\"1.0\"\n"
               "      xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\"\n"
               "      xmlns:mime=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
               "</xbel>\n";
    // The last closing tag is where a new entry goes. The offset is valid only while the text is
    // unchanged, so it is used only in the branch that has replaced nothing.
    const size_t closing = xbel.rfind("</xbel>");
    if (closing == std::string::npos || xbel.find("<xbel") == std::string::npos)
        return 0; // not a list we can edit without losing someone's entries
    const std::string href = fileUri(path), now = nowStamp();
    size_t begin = 0, end = 0;
    if (findBookmark(xbel, href, &begin, &end)) {
        // A refreshed entry keeps the time it was first added. Both searches are bounded by the
        // entry's end, so a time from the next entry is not picked up; without one of its own, the
        // current time is used.
        std::string added = now;
        const std::string key = "added=\"";
        size_t a = xbel.find(key, begin);
        if (a != std::string::npos && a < end) {
            size_t b = xbel.find('"', a + key.size());
            if (b != std::string::npos && b < end)
                added = xbel.substr(a + key.size(), b - a - key.size());
        }
        xbel.replace(begin, end - begin, bookmark(href, added, now));
    } else {
        // Returns before anything is written, so the list file is not even created for a file that
        // is not in it.
        if (onlyExisting)
            return 0;
        xbel.insert(closing, "  " + bookmark(href, now, now) + "\n");
    }
    return writeAtomically(list, xbel) ? 1 : 0;
}

} // namespace

std::string FDlgDesktopDir() {
    std::string dir = userDir("XDG_DESKTOP_DIR");
    return dir.empty() ? home() + "/Desktop" : dir;
}

std::string FDlgRecentListPath() {
    std::string data = env("XDG_DATA_HOME");
    if (data.empty())
        data = home() + "/.local/share";
    return data + "/recently-used.xbel";
}

// The result depends on the launcher alone: if it cannot be written, the recent list is not
// touched, while a failure to set the permission or update the list still returns 1.
int FDlgCreateDesktopObject(const char* location, const char* title) {
    if (!location || !title || !*title)
        return 0;
    const std::string path = (fs::path(location) / title).string();
    std::string entry = "[Desktop Entry]\nType=Application\nVersion=1.0\nName=" + entryString(title) +
                        "\nExec=" + execArgument(programPath()) + " " + execArgument(path) +
                        "\nTerminal=false\nMimeType=" + kMimeType + ";\n" + kPathKey +
                        entryString(path) + "\n";
    const fs::path launcher = launcherFor(title);
    if (!writeAtomically(launcher, entry))
        return 0;
    std::error_code ec;
    // Set after the rename, since each write puts a new file in place of the old one and the
    // earlier permission goes with it.
    fs::permissions(launcher, fs::perms::owner_exec, fs::perm_options::add, ec);
    touchRecent(path, false);
    return 1;
}

int FDlgMarkDesktopSaved(const char* path) {
    if (!path || !*path)
        return 0;
    const fs::path launcher = launcherFor(fs::path(path).filename().string());
    // The whole line up to its line break is compared, so a launcher for a file of the same name
    // in another directory does not count, nor does a path that merely starts the same.
    const bool found = readAll(launcher).find(kPathKey + entryString(path) + "\n") != std::string::npos;
    // With a matching launcher a missing entry may be added; without one, only an entry that is
    // already in the list is refreshed.
    return touchRecent(path, !found);
}

void FDlgInstallDesktopObjects() {
    DocSetDesktopProcs(FDlgCreateDesktopObject, FDlgMarkDesktopSaved);
}
