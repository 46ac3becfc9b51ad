// Saved presentations on the desktop, the freedesktop way: a launcher
// (.desktop file) in the user's desktop folder that plays the file, and an
// entry in the recently-used list (recently-used.xbel). The desktop folder
// is XDG_DESKTOP_DIR of user-dirs.dirs, else ~/Desktop. Both files are
// written beside their target and renamed over it; a recently-used list we
// cannot read is left as it is.
#include "presentation/document_summary.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string home() {
    const char* h = std::getenv("HOME");
    return h && *h ? h : "/";
}

std::string xdgDir(const char* variable, const char* fallback) {
    const char* v = std::getenv(variable);
    if (v && *v == '/')
        return v;
    return home() + "/" + fallback;
}

// XDG_DESKTOP_DIR="$HOME/Desktop" in user-dirs.dirs; only $HOME expands.
std::string desktopDir() {
    std::ifstream in(xdgDir("XDG_CONFIG_HOME", ".config") + "/user-dirs.dirs");
    std::string line;
    while (std::getline(in, line)) {
        const std::string key = "XDG_DESKTOP_DIR=\"";
        if (line.rfind(key, 0) != 0)
            continue;
        std::string value = line.substr(key.size());
        size_t end = value.rfind('"');
        if (end == std::string::npos)
            break;
        value.resize(end);
        if (value.rfind("$HOME", 0) == 0)
            value = home() + value.substr(5);
        if (!value.empty() && value[0] == '/')
            return value;
        break;
    }
    return home() + "/Desktop";
}

std::string recentList() {
    return xdgDir("XDG_DATA_HOME", ".local/share") + "/recently-used.xbel";
}

void makeDirs(const std::string& dir) {
    for (size_t at = 1; at != std::string::npos; at = dir.find('/', at + 1))
        mkdir(dir.substr(0, at).c_str(), 0755);
    mkdir(dir.c_str(), 0755);
}

bool writeReplacing(const std::string& path, const std::string& text, mode_t mode) {
    std::string temporary = path + ".XXXXXX";
    int fd = mkstemp(temporary.data());
    if (fd < 0)
        return false;
    bool ok = write(fd, text.data(), text.size()) == ssize_t(text.size());
    ok = fchmod(fd, mode) == 0 && ok;
    ok = close(fd) == 0 && ok;
    if (!ok || rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

std::string programPath() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, size_t(n)) : "pgtview";
}

// An argument of Exec=: quoted, with the characters the format reserves
// escaped, and % doubled.
std::string execArgument(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            out += '\\';
        if (c == '%')
            out += '%';
        out += c;
    }
    return out + "\"";
}

// A value of a .desktop key: one line, with backslash escapes.
std::string keyValue(const std::string& s) {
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
    static const char kHex[] = "0123456789ABCDEF";
    std::string out = "file://";
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~')
            out += char(c);
        else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string xmlEscape(const std::string& s) {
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

std::string nowIso() {
    char buf[32];
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

std::string launcherPath(const std::string& title) {
    return desktopDir() + "/" + title + ".desktop";
}

bool usableTitle(const std::string& title) {
    return !title.empty() && title != "." && title != ".." && title.find('/') == std::string::npos;
}

// Puts the file into the recently-used list, or renews its entry.
bool noteRecent(const std::string& path) {
    std::string list = recentList();
    std::string text;
    {
        std::ifstream in(list, std::ios::binary);
        if (in) {
            std::ostringstream all;
            all << in.rdbuf();
            text = all.str();
        } else if (errno != ENOENT) {
            return false;
        }
    }
    if (text.empty())
        text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<xbel version=\"1.0\"\n"
               "      xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\"\n"
               "      xmlns:mime=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
               "</xbel>\n";
    size_t end = text.rfind("</xbel>");
    if (end == std::string::npos || text.find("<xbel") == std::string::npos)
        return false; // not a list we understand: left alone
    std::string href = xmlEscape(fileUri(path));
    std::string now = nowIso();
    // An entry of ours goes, and comes back at the end renewed.
    std::string opening = "<bookmark href=\"" + href + "\"";
    if (size_t at = text.find(opening); at != std::string::npos) {
        size_t close = text.find("</bookmark>", at);
        if (close == std::string::npos)
            return false;
        size_t lineStart = text.rfind('\n', at);
        lineStart = lineStart == std::string::npos ? at : lineStart + 1;
        text.erase(lineStart, close + 11 - lineStart + (text.compare(close + 11, 1, "\n") == 0));
        end = text.rfind("</xbel>");
    }
    std::string exec = xmlEscape("'" + programPath() + "' %f");
    std::string entry =
        "  <bookmark href=\"" + href + "\" added=\"" + now + "\" modified=\"" + now +
        "\" visited=\"" + now + "\">\n"
        "    <info>\n"
        "      <metadata owner=\"http://freedesktop.org\">\n"
        "        <mime:mime-type type=\"application/x-pgt-presentation\"/>\n"
        "        <bookmark:applications>\n"
        "          <bookmark:application name=\"pgtview\" exec=\"" + exec + "\" modified=\"" + now +
        "\" count=\"1\"/>\n"
        "        </bookmark:applications>\n"
        "      </metadata>\n"
        "    </info>\n"
        "  </bookmark>\n";
    text.insert(end, entry);
    makeDirs(list.substr(0, list.rfind('/')));
    return writeReplacing(list, text, 0600);
}

} // namespace

LONG_PTR FDlgCreateDesktopObject(const char* location, const char* title) {
    if (!location || !title || !usableTitle(title))
        return 0;
    std::string path = std::string(location);
    if (!path.empty() && path.back() != '/')
        path += '/';
    path += title;
    std::string launcher = "[Desktop Entry]\n"
                           "Type=Application\n"
                           "Name=" + keyValue(title) + "\n"
                           "Exec=" + keyValue(execArgument(programPath()) + " " + execArgument(path)) + "\n"
                           "Icon=x-office-presentation\n"
                           "Terminal=false\n"
                           "X-Pgtview-File=" + keyValue(path) + "\n";
    std::string dir = desktopDir();
    makeDirs(dir);
    // An existing launcher of that name is replaced.
    if (!writeReplacing(launcherPath(title), launcher, 0755))
        return 0;
    noteRecent(path);
    return 1;
}

int FDlgMarkDesktopSaved(const char* path) {
    if (!path)
        return 0;
    std::string p = path;
    std::string title = p.substr(p.rfind('/') + 1);
    if (!usableTitle(title))
        return 0;
    std::ifstream in(launcherPath(title));
    std::string line;
    bool ours = false;
    while (std::getline(in, line))
        if (line == "X-Pgtview-File=" + keyValue(p))
            ours = true;
    if (!ours)
        return 0;
    return noteRecent(p) ? 1 : 0;
}

void FDlgNoteSave(const char* path, int newName) {
    if (!path)
        return;
    std::string p = path;
    size_t slash = p.rfind('/');
    if (newName && slash != std::string::npos)
        FDlgCreateDesktopObject(p.substr(0, slash).c_str(), p.c_str() + slash + 1);
    else
        FDlgMarkDesktopSaved(path);
}
