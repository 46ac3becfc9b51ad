// The registry store and the Win32 registry calls over it.
#include "platform/kernel/registry_store.h"

#include "platform/kernel/code_page.h"
#include "platform/kernel/handle_table.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// ASCII only: the order of the key maps must not change when the process
// code page does, and in the double-byte code pages these bytes are not
// letters.
unsigned char foldByte(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? c + 32 : c;
}

// Both directions of the file format use this spelling: serialise() puts it at the head of the key
// lines, and Parser::section() requires it there, ignoring ASCII case. Another spelling would make
// files already written read as damaged.
const char* rootName(RegistryRoot root) {
    return root == RegistryRoot::LocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

const char* fileName(RegistryRoot root) {
    return root == RegistryRoot::LocalMachine ? "machine.reg" : "user.reg";
}

// Creates the directory and its missing parents, outermost first: for "/a/b" it makes "/a", then
// "/a/b". The scan starts at 1 so that the leading slash is not taken as the end of an empty name.
// New directories are open to their owner alone.
bool makeDirectories(const std::string& dir) {
    for (size_t at = 1; at <= dir.size(); ++at) {
        if (at == dir.size() || dir[at] == '/') {
            std::string part = dir.substr(0, at);
            // EEXIST is the normal case for the upper levels. It is also what mkdir reports for an
            // ordinary file of that name; the caller then fails when it creates its file there.
            if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
                return false;
        }
    }
    return true;
}

// --- writing ---------------------------------------------------------------

void appendQuoted(std::string& out, std::string_view text) {
    out += '"';
    for (char c : text) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    out += '"';
}

// Decides whether string data can be written in quotes and come back byte for byte: it must end in
// NUL and hold no other NUL, control character or DEL. Bytes from 0x80 up pass. Empty data has no
// terminator and so goes out as hex.
bool printable(const std::vector<uint8_t>& data) {
    if (data.empty() || data.back() != 0)
        return false;
    for (size_t i = 0; i + 1 < data.size(); ++i)
        if (data[i] < 0x20 || data[i] == 0x7F)
            return false;
    return true;
}

void appendHex(std::string& out, const std::vector<uint8_t>& data) {
    static const char digits[] = "0123456789abcdef";
    // Counts from the last line break, so the name and the "hex:" prefix already on the line are
    // part of its length.
    size_t column = out.size() - out.rfind('\n');
    for (size_t i = 0; i < data.size(); ++i) {
        if (i > 0) {
            out += ',';
            // The break comes after a comma, never inside a byte. The trailing backslash tells
            // hexBytes() to go on with the next line, and the two spaces of indent are skipped
            // there.
            if (column > 76) {
                out += "\\\n  ";
                column = 2;
            }
        }
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
        column += 3;
    }
}

// Picks the shortest form that reads back to the same type and bytes: quotes for a clean string,
// dword for four bytes of REG_DWORD, and hex for the rest. Types other than REG_BINARY carry their
// number in hexadecimal, so type 7 starts "hex(7):".
void appendValue(std::string& out, const RegistryValue& v) {
    if (v.name.empty())
        out += '@';
    else
        appendQuoted(out, v.name);
    out += '=';
    if (v.type == REG_SZ && printable(v.data)) {
        // The size less one leaves out the terminating NUL, which Parser::value() puts back.
        appendQuoted(
            out, std::string_view(reinterpret_cast<const char*>(v.data.data()), v.data.size() - 1));
    } else if (v.type == REG_DWORD && v.data.size() == 4) {
        char text[16];
        // The bytes are stored lowest first: 2a 00 00 00 becomes "dword:0000002a". The top byte is
        // widened to unsigned before the shift because a value of 0x80 or more would not fit a
        // signed int.
        uint32_t n = v.data[0] | (v.data[1] << 8) | (v.data[2] << 16) | (uint32_t(v.data[3]) << 24);
        std::snprintf(text, sizeof text, "dword:%08x", n);
        out += text;
    } else {
        if (v.type == REG_BINARY) {
            out += "hex:";
        } else {
            char text[24];
            std::snprintf(text, sizeof text, "hex(%x):", unsigned(v.type));
            out += text;
        }
        appendHex(out, v.data);
    }
    out += '\n';
}

// Writes a key, then its subkeys, depth first. An empty subkey still gets its line, or it would
// vanish on the next load; the root exists in any tree, so its line is written only when it has
// values.
void appendKey(std::string& out, const std::string& path, const RegistryKey& key, bool isRoot) {
    if (!isRoot || !key.values.empty()) {
        out += "\n[" + path + "]\n";
        for (const RegistryValue& v : key.values)
            appendValue(out, v);
    }
    for (const auto& [name, child] : key.children)
        appendKey(out, path + "\\" + child->name, *child, false);
}

// --- reading ---------------------------------------------------------------

class Parser {
public:
    // Holds a view of the text and no copy, so the text must outlive the parser.
    Parser(RegistryRoot root, std::string_view text) : m_root(root), m_text(text) {}

    // Reads line by line and stops at the first bad one. The tree built so far is returned
    // together with a description in damage, so the result is never null and the caller must look
    // at damage to learn whether reading was complete.
    std::shared_ptr<RegistryKey> run(std::string& damage) {
        auto tree = std::make_shared<RegistryKey>();
        // The key that value lines belong to, set by the latest key line. It points into the tree,
        // whose nodes stay where they are while more keys are added.
        RegistryKey* current = nullptr;
        bool header = false;
        std::string line;
        while (nextLine(line)) {
            if (line.empty() || line[0] == ';')
                continue;
            if (!header) {
                if (line != "REGEDIT4")
                    return fail(damage, tree, "no REGEDIT4 header");
                header = true;
                continue;
            }
            if (line[0] == '[') {
                current = section(*tree, line);
                if (!current)
                    return fail(damage, tree, "bad key line");
                continue;
            }
            if (!current)
                return fail(damage, tree, "value outside a key");
            if (!value(*current, line))
                return fail(damage, tree, m_reason.empty() ? "bad value line" : m_reason);
        }
        // A file of nothing but white space counts as an empty registry. One with comments but no
        // header is damaged, though the loop above skips comments without complaint.
        if (!header && !m_text.empty() && m_text.find_first_not_of(" \t\r\n") != std::string::npos)
            return fail(damage, tree, "no REGEDIT4 header");
        return tree;
    }

private:
    std::shared_ptr<RegistryKey> fail(std::string& damage, std::shared_ptr<RegistryKey> tree,
                                      const std::string& why) {
        damage = "line " + std::to_string(m_lineNumber) + ": " + why;
        return tree;
    }

    // Hands out one line without its line break and trailing blanks, so files with CR LF endings
    // read the same. hexBytes() also calls it for continuation lines, which keeps the line number
    // in a damage report true to the file.
    bool nextLine(std::string& line) {
        if (m_at >= m_text.size())
            return false;
        size_t end = m_text.find('\n', m_at);
        if (end == std::string_view::npos)
            end = m_text.size();
        line.assign(m_text.substr(m_at, end - m_at));
        m_at = end + 1;
        ++m_lineNumber;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        return true;
    }

    // Finds or creates the key a line names and returns null if the line is malformed. Missing
    // parents are created too, so a file need not list them. Just the last "]" is removed, which
    // lets a key name contain that character.
    RegistryKey* section(RegistryKey& tree, const std::string& line) {
        if (line.size() < 2 || line.back() != ']')
            return nullptr;
        std::string path = line.substr(1, line.size() - 2);
        std::string root = rootName(m_root);
        if (!registryNameEquals(path.substr(0, root.size()), root))
            return nullptr;
        // Without this test "HKEY_CURRENT_USERS" would pass as HKEY_CURRENT_USER with a letter
        // dropped.
        if (path.size() > root.size() && path[root.size()] != '\\')
            return nullptr;
        RegistryKey* key = &tree;
        // For the bare root this lies one past the end of the path, the loop does not run, and the
        // tree itself is returned.
        size_t start = root.size() + 1;
        while (start < path.size()) {
            size_t end = path.find('\\', start);
            if (end == std::string::npos)
                end = path.size();
            std::string name = path.substr(start, end - start);
            // An empty name comes from two backslashes in a row. The limit of 255 bytes is the one
            // splitKeyPath() sets, so the calls can reach by name what the file brings in.
            if (name.empty() || name.size() > 255 || name.find('\0') != std::string::npos)
                return nullptr;
            auto& child = key->children[name];
            if (!child) {
                child = std::make_shared<RegistryKey>();
                child->name = name;
            }
            key = child.get();
            start = end + 1;
        }
        return key;
    }

    // A quoted string at s[i]; on success i is past the closing quote.
    static bool quoted(const std::string& s, size_t& i, std::string& out) {
        if (i >= s.size() || s[i] != '"')
            return false;
        for (++i; i < s.size(); ++i) {
            if (s[i] == '"') {
                ++i;
                return true;
            }
            // The character after a backslash is taken as it is, whatever it may be, so an escaped
            // quote does not end the string. A backslash at the end of the line has nothing to
            // escape and fails.
            if (s[i] == '\\') {
                if (++i >= s.size())
                    return false;
            }
            out += s[i];
        }
        return false;
    }

    static int hexDigit(char c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // Reads pairs of hex digits separated by commas, with blanks allowed around them. Bytes are
    // appended to out as they are found, so after a failure it holds part of the list. An empty
    // list is valid and adds nothing.
    bool hexBytes(std::string text, std::vector<uint8_t>& out) {
        for (;;) {
            // A trailing "\" continues the list on the next line.
            bool more = !text.empty() && text.back() == '\\';
            if (more)
                text.pop_back();
            size_t i = 0;
            while (i < text.size()) {
                while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
                    ++i;
                if (i >= text.size())
                    break;
                if (i + 1 >= text.size() || hexDigit(text[i]) < 0 || hexDigit(text[i + 1]) < 0)
                    return false;
                out.push_back(uint8_t(hexDigit(text[i]) << 4 | hexDigit(text[i + 1])));
                i += 2;
                while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
                    ++i;
                // A comma with nothing after it is accepted, because that is how a line looks once
                // its continuation backslash is removed.
                if (i < text.size()) {
                    if (text[i] != ',')
                        return false;
                    ++i;
                }
            }
            if (!more)
                return true;
            if (!nextLine(text))
                return false;
        }
    }

    // Parses one value, with its continuation lines, and stores it in the key. The value is built
    // in a local first, so a line that fails leaves the key unchanged.
    bool value(RegistryKey& key, const std::string& line) {
        m_reason.clear();
        RegistryValue v;
        size_t i = 0;
        if (line[0] == '@') {
            // "@" stands for the default value, whose name is empty. A quoted empty name is
            // refused below, so that value has one spelling in the file.
            i = 1;
        } else if (!quoted(line, i, v.name) || v.name.empty()) {
            return false;
        }
        if (i >= line.size() || line[i] != '=')
            return false;
        std::string data = line.substr(i + 1);
        if (!data.empty() && data[0] == '"') {
            size_t j = 0;
            std::string text;
            // The closing quote must be the last character of the line; text after it makes the
            // line bad.
            if (!quoted(data, j, text) || j != data.size() || text.find('\0') != std::string::npos)
                return false;
            v.type = REG_SZ;
            v.data.assign(text.begin(), text.end());
            v.data.push_back(0);
        } else if (data.rfind("dword:", 0) == 0) {
            std::string digits = data.substr(6);
            // Eight hex digits fill 32 bits; a ninth would push the first one out without notice.
            // Shorter numbers are fine: "dword:1f" gives the bytes 1f 00 00 00.
            if (digits.empty() || digits.size() > 8)
                return false;
            uint32_t n = 0;
            for (char c : digits) {
                if (hexDigit(c) < 0)
                    return false;
                n = n << 4 | uint32_t(hexDigit(c));
            }
            v.type = REG_DWORD;
            v.data = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
        } else if (data.rfind("hex:", 0) == 0) {
            v.type = REG_BINARY;
            if (!hexBytes(data.substr(4), v.data))
                return false;
        } else if (data.rfind("hex(", 0) == 0) {
            size_t close = data.find("):");
            // The digits start at index 4, so a parenthesis at 4 means no type at all, and one
            // beyond 12 means more than eight digits, too many for 32 bits.
            if (close == std::string::npos || close == 4 || close > 12)
                return false;
            uint32_t type = 0;
            for (size_t k = 4; k < close; ++k) {
                if (hexDigit(data[k]) < 0)
                    return false;
                type = type << 4 | uint32_t(hexDigit(data[k]));
            }
            v.type = type;
            if (!hexBytes(data.substr(close + 2), v.data))
                return false;
            if ((type == REG_SZ || type == REG_EXPAND_SZ) && (v.data.empty() || v.data.back() != 0))
                v.data.push_back(0); // our strings always carry their terminator
        } else {
            return false;
        }
        // Reached by "hex(4):" lists, since the dword form yields four bytes by construction.
        // RegSetValueExA keeps the same rule for values set by the program.
        if (v.type == REG_DWORD && v.data.size() != 4) {
            m_reason = "a dword of another size";
            return false;
        }
        // A name given twice in one key keeps its first position but takes the later spelling,
        // type and data.
        for (RegistryValue& old : key.values) {
            if (registryNameEquals(old.name, v.name)) {
                old = std::move(v);
                return true;
            }
        }
        key.values.push_back(std::move(v));
        return true;
    }

    RegistryRoot m_root;
    std::string_view m_text;
    size_t m_at = 0;
    int m_lineNumber = 0;
    std::string m_reason;
};

// Marks the whole subtree, because KeyAccess looks at the flag of the handle's own key and not at
// those of its parents.
void markDeleted(RegistryKey& key) {
    key.deleted = true;
    for (auto& [name, child] : key.children)
        markDeleted(*child);
}

} // namespace

// Tries the environment first, then the password database. PGT_CONFIG_DIR is used as it stands,
// while the other sources get a subdirectory added. The result is empty when none gives an
// absolute path.
std::string configDirectory() {
    // Only absolute directories count: a relative one would name a place
    // under whatever the working directory happens to be.
    auto absolute = [](const char* name) -> const char* {
        const char* v = std::getenv(name);
        return v && v[0] == '/' ? v : nullptr;
    };
    if (const char* dir = absolute("PGT_CONFIG_DIR"))
        return dir;
    if (const char* xdg = absolute("XDG_CONFIG_HOME"))
        return std::string(xdg) + "/pgtview";
    if (const char* home = absolute("HOME"))
        return std::string(home) + "/.config/pgtview";
    // No usable HOME: the home directory the password database gives.
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    // getpwuid_r returns 0 even when the user has no entry; a null found is what tells that case
    // apart.
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/')
        return std::string(found->pw_dir) + "/.config/pgtview";
    return {};
}

// Returns 0 or an errno value. After a read error the text holds what came before it, so a caller
// must test the result before using the text.
int readWholeFile(const std::string& path, std::string& text) {
    text.clear();
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    char buffer[65536];
    ssize_t n;
    // A read interrupted by a signal returns -1 with EINTR and is simply tried again; the inner
    // test keeps that -1 from being used as a length.
    while ((n = read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            text.append(buffer, size_t(n));
    int readError = n < 0 ? errno : 0;
    close(fd);
    return readError;
}

// Writes a temporary file, syncs it and renames it over the target, so a reader sees the old
// contents or the new, not a mixture. On failure it returns false with errno set for the caller's
// message.
bool writeFileAtomically(const std::string& path, std::string_view bytes) {
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
    if (!makeDirectories(dir))
        return false;
    // The temporary file lies beside the target because rename cannot cross file systems. mkstemp
    // replaces the X characters in place, so temp then holds the real name.
    std::string temp = path + ".XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // The error is saved first, since close and unlink may change errno. A write that
            // returns 0 sets no errno and is reported as a full disk.
            int error = n < 0 ? errno : ENOSPC;
            close(fd);
            unlink(temp.c_str());
            errno = error;
            return false;
        }
        done += size_t(n);
    }
    if (fsync(fd) != 0 || close(fd) != 0 || rename(temp.c_str(), path.c_str()) != 0) {
        int error = errno;
        unlink(temp.c_str());
        errno = error;
        return false;
    }
    // The rename itself is durable once the directory is synced.
    int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        fsync(dirFd);
        close(dirFd);
    }
    return true;
}

// Compares folded bytes, and a name that is the start of another comes first. Names that differ
// only in ASCII case are equivalent, in agreement with registryNameEquals(); "Run" and "RUN"
// therefore find the same key.
bool RegistryNameLess::operator()(const std::string& a, const std::string& b) const {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = foldByte(uint8_t(a[i])), y = foldByte(uint8_t(b[i]));
        if (x != y)
            return x < y;
    }
    return a.size() < b.size();
}

bool registryNameEquals(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (foldByte(uint8_t(a[i])) != foldByte(uint8_t(b[i])))
            return false;
    return true;
}

RegistryStore& RegistryStore::forRoot(RegistryRoot root) {
    static RegistryStore machine(RegistryRoot::LocalMachine);
    static RegistryStore user(RegistryRoot::CurrentUser);
    return root == RegistryRoot::LocalMachine ? machine : user;
}

// Writes pending changes and drops both trees, so the next use loads the files again. The flush
// has to come first because forget() clears the changed flag.
void RegistryStore::resetAll() {
    for (RegistryRoot root : {RegistryRoot::LocalMachine, RegistryRoot::CurrentUser}) {
        RegistryStore& store = forRoot(root);
        std::lock_guard lock(store.m_mutex);
        store.flush();
        store.forget();
    }
}

RegistryStore::RegistryStore(RegistryRoot root) : m_root(root) {}

// The two stores are static objects, so this runs at normal process exit and writes what is still
// pending.
RegistryStore::~RegistryStore() {
    std::lock_guard lock(m_mutex);
    flush();
}

std::string RegistryStore::filePath() const {
    std::string dir = configDirectory();
    return dir.empty() ? std::string() : dir + "/" + fileName(m_root);
}

// Loads the file on first use. Like load(), forget() and flush(), it takes no lock itself: the
// caller must hold the store's mutex, and locking it again here would deadlock.
std::shared_ptr<RegistryKey> RegistryStore::rootKey() {
    if (!m_tree)
        load();
    return m_tree;
}

// Open handles may still share ownership of keys in the old tree. Marking them deleted makes later
// calls on those handles return ERROR_KEY_DELETED instead of changing a tree that is no longer
// written.
void RegistryStore::forget() {
    if (m_tree)
        markDeleted(*m_tree);
    m_tree.reset();
    m_original.clear();
    m_changed = m_needsBackup = m_unreadable = false;
}

void RegistryStore::load() {
    // The path is remembered so that flush() writes to the file that was read, even if the
    // environment has changed since.
    m_loadedFrom = filePath();
    m_changed = m_needsBackup = m_unreadable = false;
    m_original.clear();
    std::string text;
    if (int error = readWholeFile(m_loadedFrom, text)) {
        // A missing file is the normal first run and gives an empty tree. An empty path ends here
        // too, since open reports ENOENT for it.
        if (error != ENOENT) {
            std::fprintf(stderr,
                         "pgtview: cannot read the registry file %s: %s; it is left as it is\n",
                         m_loadedFrom.c_str(), std::strerror(error));
            m_unreadable = true;
        }
        m_tree = std::make_shared<RegistryKey>();
        return;
    }
    std::string damage;
    m_tree = parse(m_root, text, damage);
    if (!damage.empty()) {
        std::fprintf(stderr,
                     "pgtview: the registry file %s is damaged (%s); the settings before "
                     "that line are used, and the file is kept as %s.bak when next written\n",
                     m_loadedFrom.c_str(), damage.c_str(), m_loadedFrom.c_str());
        m_needsBackup = true;
        m_original = std::move(text);
    }
}

// Writes the tree if it has changed. The changed flag is cleared only after a successful write, so
// a failed one is tried again at the next flush.
LONG RegistryStore::flush() {
    if (!m_tree || !m_changed)
        return ERROR_SUCCESS;
    if (m_unreadable)
        return ERROR_CANTWRITE; // never replace a file we could not read
    // The damaged text must be on disk before the file is replaced, since the tree holds just the
    // part before the bad line. The flag is cleared once the copy exists, so a retry does not make
    // it twice.
    if (m_needsBackup) {
        if (!writeFileAtomically(m_loadedFrom + ".bak", m_original)) {
            std::fprintf(stderr, "pgtview: cannot keep a backup of %s: %s; not written\n",
                         m_loadedFrom.c_str(), std::strerror(errno));
            return ERROR_CANTWRITE;
        }
        m_needsBackup = false;
        m_original.clear();
    }
    if (!writeFileAtomically(m_loadedFrom, serialise(m_root, *m_tree))) {
        std::fprintf(stderr, "pgtview: cannot write the registry file %s: %s\n",
                     m_loadedFrom.c_str(), std::strerror(errno));
        return ERROR_CANTWRITE;
    }
    m_changed = false;
    return ERROR_SUCCESS;
}

std::string RegistryStore::serialise(RegistryRoot root, const RegistryKey& tree) {
    std::string out = "REGEDIT4\n";
    appendKey(out, rootName(root), tree, true);
    return out;
}

std::shared_ptr<RegistryKey> RegistryStore::parse(RegistryRoot root, std::string_view text,
                                                  std::string& damage) {
    damage.clear();
    return Parser(root, text).run(damage);
}

} // namespace platform

// ---------------------------------------------------------------------------
// Win32 calls

using namespace platform;

namespace {

// What an open handle stands for. The shared pointer keeps the key's memory alive after the key is
// deleted from the tree; access holds the rights asked for at opening, which KeyAccess tests on
// later calls.
struct KeyHandle {
    RegistryRoot root;
    std::shared_ptr<RegistryKey> key;
    REGSAM access;
};

HandleTable<KeyHandle>& keyHandles() {
    static HandleTable<KeyHandle> table(HandleKind::RegistryKey);
    return table;
}

// The class registrations: the "Software\Classes" key of the machine root.
bool classesRoot(HKEY key) {
    // A root handle is a 32-bit number widened to a pointer. The upper half is zero or all ones,
    // depending on whether the number was extended without or with its sign, and both forms are
    // accepted.
    auto v = reinterpret_cast<uintptr_t>(key);
    return ((v >> 32) == 0 || (v >> 32) == 0xFFFFFFFF) &&
           (uint32_t(v) == 0xFFFFFFF0 || uint32_t(v) == 0x80000000);
}

// Walks down to the key and creates the missing levels. created is set but never cleared, so the
// caller must start it at false.
std::shared_ptr<RegistryKey> classesKey(RegistryKey& machine, bool& created) {
    std::shared_ptr<RegistryKey> at;
    RegistryKey* parent = &machine;
    for (const char* name : {"Software", "Classes"}) {
        auto it = parent->children.find(name);
        if (it == parent->children.end()) {
            auto child = std::make_shared<RegistryKey>();
            child->name = name;
            it = parent->children.emplace(name, child).first;
            created = true;
        }
        at = it->second;
        parent = at.get();
    }
    return at;
}

// Tells root handles from table handles and picks the store. The class registrations map to the
// machine root here; KeyAccess then uses classesRoot() to step down to their key.
bool predefinedRoot(HKEY key, RegistryRoot& root) {
    auto v = reinterpret_cast<uintptr_t>(key);
    if ((v >> 32) != 0 && (v >> 32) != 0xFFFFFFFF)
        return false;
    switch (uint32_t(v)) {
    case 0xFFFFFFF0:
    case 0x80000000:
    case 0xFFFFFFEF:
    case 0x80000002:
        root = RegistryRoot::LocalMachine;
        return true;
    case 0xFFFFFFEE:
    case 0x80000001:
        root = RegistryRoot::CurrentUser;
        return true;
    default:
        return false;
    }
}

// What an operation works on, with the store locked for its whole length.
class KeyAccess {
public:
    // Resolves the handle, locks its store and checks the rights. Callers must test status()
    // before using key() or changed(): for an invalid handle there is neither a key nor a store.
    // Roots are not checked for rights.
    KeyAccess(HKEY key, REGSAM needed) {
        RegistryRoot root;
        if (predefinedRoot(key, root)) {
            m_root = root;
            m_viaRoot = true;
            m_store = &RegistryStore::forRoot(root);
            m_lock = std::unique_lock(m_store->mutex());
            m_key = m_store->rootKey();
            if (classesRoot(key)) {
                bool created = false;
                m_key = classesKey(*m_key, created);
                // The two keys may have just been made, even by a call that only reads, and they
                // must reach the file as well.
                if (created)
                    m_store->markChanged();
            }
            return;
        }
        KeyHandle* h = keyHandles().get(key);
        if (!h) {
            m_status = ERROR_INVALID_HANDLE;
            return;
        }
        m_root = h->root;
        m_store = &RegistryStore::forRoot(h->root);
        m_lock = std::unique_lock(m_store->mutex());
        m_key = h->key;
        if (m_key->deleted)
            m_status = ERROR_KEY_DELETED;
        else if ((h->access & needed) != needed)
            m_status = ERROR_ACCESS_DENIED;
    }
    // The members are destroyed after this body, so the lock is still held during the flush.
    // Changes made through an opened handle wait for RegFlushKey, RegCloseKey or another flush of
    // the same store.
    ~KeyAccess() {
        // Nothing closes a root, so its changes are written at once.
        if (m_viaRoot && m_store)
            m_store->flush();
    }

    LONG status() const { return m_status; }
    RegistryKey& key() { return *m_key; }
    const std::shared_ptr<RegistryKey>& keyPtr() const { return m_key; }
    RegistryRoot root() const { return m_root; }
    void changed() { m_store->markChanged(); }

private:
    LONG m_status = ERROR_SUCCESS;
    bool m_viaRoot = false;
    RegistryRoot m_root = RegistryRoot::LocalMachine;
    RegistryStore* m_store = nullptr;
    std::unique_lock<std::mutex> m_lock;
    std::shared_ptr<RegistryKey> m_key;
};

// Names the file format can hold: no control characters.
bool storableName(std::string_view name) {
    for (char c : name)
        if (uint8_t(c) < 0x20)
            return false;
    return true;
}

// Splits at backslashes and ignores empty parts, so "\A\\B\" gives A and B. A null or empty path
// gives no parts, which callers read as the key itself. A bad part sets the status, and the parts
// are then not to be used.
std::vector<std::string> splitKeyPath(const char* path, LONG& status) {
    std::vector<std::string> parts;
    status = ERROR_SUCCESS;
    if (!path)
        return parts;
    std::string_view p(path);
    size_t start = 0;
    while (start < p.size()) {
        size_t end = p.find('\\', start);
        if (end == std::string_view::npos)
            end = p.size();
        if (end > start) {
            if (end - start > 255 || !storableName(p.substr(start, end - start)))
                status = ERROR_INVALID_PARAMETER;
            parts.emplace_back(p.substr(start, end - start));
        }
        start = end + 1;
    }
    return parts;
}

std::shared_ptr<RegistryKey> findChild(RegistryKey& key, const std::string& name) {
    auto it = key.children.find(name);
    return it == key.children.end() ? nullptr : it->second;
}

// A null name and an empty one both mean the default value. The pointer leads into the key's
// vector and is good only until a value is added or removed, so use it while the KeyAccess lives.
RegistryValue* findValue(RegistryKey& key, const char* name) {
    std::string_view n = name ? name : "";
    for (RegistryValue& v : key.values)
        if (registryNameEquals(v.name, n))
            return &v;
    return nullptr;
}

HKEY newHandle(RegistryRoot root, std::shared_ptr<RegistryKey> key, REGSAM access) {
    auto h = std::make_unique<KeyHandle>(KeyHandle{root, std::move(key), access});
    return static_cast<HKEY>(keyHandles().add(std::move(h)));
}

// Copies a value's data with the Win32 size rules.
LONG copyData(const RegistryValue& v, LPDWORD type, LPBYTE data, LPDWORD dataSize) {
    if (type)
        *type = v.type;
    // Without a size pointer the call can ask for the type alone. With a size but no buffer it
    // succeeds and reports the size needed.
    if (!dataSize)
        return data ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
    DWORD needed = DWORD(v.data.size());
    if (data) {
        // Nothing is copied in part. A stored "abc" takes 4 bytes with its NUL, so a size of 3
        // returns ERROR_MORE_DATA and sets the size to 4.
        if (*dataSize < needed) {
            *dataSize = needed;
            return ERROR_MORE_DATA;
        }
        if (needed)
            std::memcpy(data, v.data.data(), needed);
    }
    *dataSize = needed;
    return ERROR_SUCCESS;
}

// Copies a name into a buffer of *length characters; *length becomes the
// name's length, or the size needed when it does not fit.
LONG copyName(const std::string& name, LPSTR buffer, LPDWORD length) {
    if (!buffer || !length)
        return ERROR_INVALID_PARAMETER;
    // The length counts the NUL on the way in but not on success: "Run" needs 4 and comes back as
    // 3. A caller must therefore restore the length before each further call.
    if (name.size() + 1 > *length) {
        *length = DWORD(name.size() + 1);
        return ERROR_MORE_DATA;
    }
    std::memcpy(buffer, name.c_str(), name.size() + 1);
    *length = DWORD(name.size());
    return ERROR_SUCCESS;
}

} // namespace

LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM desired, PHKEY result) {
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    // No right is demanded for opening a subkey. The rights in desired are recorded with the new
    // handle and tested when it is used.
    KeyAccess a(key, 0);
    if (a.status())
        return a.status();
    LONG status;
    std::vector<std::string> parts = splitKeyPath(subKey, status);
    if (status)
        return status;
    std::shared_ptr<RegistryKey> node;
    RegistryKey* at = &a.key();
    for (const std::string& part : parts) {
        node = findChild(*at, part);
        if (!node)
            return ERROR_FILE_NOT_FOUND;
        // The raw pointer stays good when node moves on, because the parent's map owns the key and
        // the store is locked.
        at = node.get();
    }
    // An empty sub-key opens the key itself again.
    *result = newHandle(a.root(), node ? node : a.keyPtr(), desired);
    return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM desired,
                        LPSECURITY_ATTRIBUTES, PHKEY result, LPDWORD disposition) {
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    KeyAccess a(key, KEY_CREATE_SUB_KEY);
    if (a.status())
        return a.status();
    LONG status;
    // The whole path is checked before the first key is created, so a bad name near its end leaves
    // no half-made path behind.
    std::vector<std::string> parts = splitKeyPath(subKey, status);
    if (status)
        return status;
    std::shared_ptr<RegistryKey> node;
    RegistryKey* at = &a.key();
    bool created = false;
    for (const std::string& part : parts) {
        node = findChild(*at, part);
        if (!node) {
            node = std::make_shared<RegistryKey>();
            node->name = part;
            at->children[part] = node;
            created = true;
        }
        at = node.get();
    }
    if (created)
        a.changed();
    // One new level is enough to report a new key. Creating A\B where A exists gives
    // REG_CREATED_NEW_KEY; a second call gives REG_OPENED_EXISTING_KEY.
    if (disposition)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *result = newHandle(a.root(), node ? node : a.keyPtr(), desired);
    return ERROR_SUCCESS;
}

LSTATUS RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD, LPDWORD type, LPBYTE data,
                         LPDWORD dataSize) {
    KeyAccess a(key, KEY_QUERY_VALUE);
    if (a.status())
        return a.status();
    RegistryValue* v = findValue(a.key(), valueName);
    if (!v)
        return ERROR_FILE_NOT_FOUND;
    return copyData(*v, type, data, dataSize);
}

LSTATUS RegSetValueExA(HKEY key, LPCSTR valueName, DWORD, DWORD type, const BYTE* data,
                       DWORD dataSize) {
    if (!data && dataSize)
        return ERROR_INVALID_PARAMETER;
    // These are things the file could not give back: the parser refuses a dword of another size,
    // and a line break in a name would cut its line in two.
    if ((type == REG_DWORD && dataSize != 4) || (valueName && !storableName(valueName)))
        return ERROR_INVALID_PARAMETER;
    KeyAccess a(key, KEY_SET_VALUE);
    if (a.status())
        return a.status();
    std::vector<uint8_t> bytes(data, data + dataSize);
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
        // Strings are cut at the first NUL and given exactly one. The five bytes "ab\0cd" are
        // stored as "ab" and a NUL, and data that came without a terminator gains one.
        auto nul = std::find(bytes.begin(), bytes.end(), uint8_t(0));
        bytes.erase(nul, bytes.end());
        bytes.push_back(0);
    }
    // An existing value keeps its place and the spelling of its name; just the type and data
    // change.
    if (RegistryValue* v = findValue(a.key(), valueName)) {
        v->type = type;
        v->data = std::move(bytes);
    } else {
        a.key().values.push_back(RegistryValue{valueName ? valueName : "", type, std::move(bytes)});
    }
    a.changed();
    return ERROR_SUCCESS;
}

LSTATUS RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameLength, LPDWORD,
                      LPSTR keyClass, LPDWORD classLength, LPFILETIME lastWriteTime) {
    KeyAccess a(key, KEY_ENUMERATE_SUB_KEYS);
    if (a.status())
        return a.status();
    if (index >= a.key().children.size())
        return ERROR_NO_MORE_ITEMS;
    // The index counts in the sorted order of the map. Creating or deleting a subkey between calls
    // can shift it, so a loop that deletes as it goes should not simply count up.
    auto it = a.key().children.begin();
    std::advance(it, index);
    LONG status = copyName(it->second->name, name, nameLength);
    if (status)
        return status;
    // RegCreateKeyExA ignores the class it is given, so an empty one is reported, and the write
    // time is given as zero.
    if (keyClass && classLength && *classLength > 0)
        keyClass[0] = '\0';
    if (classLength)
        *classLength = 0;
    if (lastWriteTime)
        *lastWriteTime = FILETIME{0, 0};
    return ERROR_SUCCESS;
}

LSTATUS RegEnumValueA(HKEY key, DWORD index, LPSTR valueName, LPDWORD valueNameLength, LPDWORD,
                      LPDWORD type, LPBYTE data, LPDWORD dataSize) {
    KeyAccess a(key, KEY_QUERY_VALUE);
    if (a.status())
        return a.status();
    if (index >= a.key().values.size())
        return ERROR_NO_MORE_ITEMS;
    const RegistryValue& v = a.key().values[index];
    // The name is copied before the data. If the data does not fit, the name and its length have
    // already been stored, so a retry must set both lengths again.
    LONG status = copyName(v.name, valueName, valueNameLength);
    if (status)
        return status;
    return copyData(v, type, data, dataSize);
}

LSTATUS RegDeleteValueA(HKEY key, LPCSTR valueName) {
    KeyAccess a(key, KEY_SET_VALUE);
    if (a.status())
        return a.status();
    auto& values = a.key().values;
    std::string_view n = valueName ? valueName : "";
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (registryNameEquals(it->name, n)) {
            values.erase(it);
            a.changed();
            return ERROR_SUCCESS;
        }
    }
    return ERROR_FILE_NOT_FOUND;
}

LSTATUS RegDeleteKeyA(HKEY key, LPCSTR subKey) {
    KeyAccess a(key, 0);
    if (a.status())
        return a.status();
    LONG status;
    std::vector<std::string> parts = splitKeyPath(subKey, status);
    if (status)
        return status;
    if (parts.empty())
        return ERROR_ACCESS_DENIED; // a key is deleted from its parent
    RegistryKey* parent = &a.key();
    // Stops at the parent of the last part, because the key is removed from its parent's map.
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        std::shared_ptr<RegistryKey> next = findChild(*parent, parts[i]);
        if (!next)
            return ERROR_FILE_NOT_FOUND;
        parent = next.get();
    }
    auto it = parent->children.find(parts.back());
    if (it == parent->children.end())
        return ERROR_FILE_NOT_FOUND;
    // Only a key without subkeys can be deleted; its values do not matter and go with it.
    if (!it->second->children.empty())
        return ERROR_ACCESS_DENIED;
    // The flag is set while the iterator is still valid. Handles open on the key keep its memory,
    // and their next use reports ERROR_KEY_DELETED.
    it->second->deleted = true;
    parent->children.erase(it);
    a.changed();
    return ERROR_SUCCESS;
}

// Writes the whole store the key belongs to, not just that key, and unlike RegCloseKey passes a
// failed write on to the caller.
LSTATUS RegFlushKey(HKEY key) {
    RegistryRoot root;
    if (!predefinedRoot(key, root)) {
        KeyHandle* h = keyHandles().get(key);
        if (!h)
            return ERROR_INVALID_HANDLE;
        root = h->root;
    }
    RegistryStore& store = RegistryStore::forRoot(root);
    std::lock_guard lock(store.mutex());
    return store.flush();
}

LSTATUS RegCloseKey(HKEY key) {
    RegistryRoot root;
    if (predefinedRoot(key, root))
        return ERROR_SUCCESS;
    // Taking the entry out of the table ends the handle, so closing it twice gives
    // ERROR_INVALID_HANDLE. The root is then read from the entry, which this function now owns.
    std::unique_ptr<KeyHandle> h = keyHandles().remove(key);
    if (!h)
        return ERROR_INVALID_HANDLE;
    RegistryStore& store = RegistryStore::forRoot(h->root);
    std::lock_guard lock(store.mutex());
    // The result is dropped because the handle is closed either way. After a failed write the
    // store stays marked as changed, and a later flush tries again.
    store.flush();
    return ERROR_SUCCESS;
}
