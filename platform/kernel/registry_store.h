// The registry: two trees of keys and values, each kept in a REGEDIT4 file.
//
// A RegistryStore owns one root. It loads its file on first use and writes
// it back when changed: at RegCloseKey of a key whose tree changed, at
// RegFlushKey, after a change made through a root handle, and at exit.
// Writes are atomic (temporary file in the same directory, fsync, rename).
//
// File format, as read and written here:
//   REGEDIT4                          first non-empty line
//   [HKEY_LOCAL_MACHINE\Key\Sub]      a key (the file's own root only)
//   "Name"="text"                     REG_SZ; \\ and \" are the escapes
//   @="text"                          the default value
//   "Name"=dword:0000002a             REG_DWORD, 1 to 8 hex digits
//   "Name"=hex:01,02,ff               REG_BINARY
//   "Name"=hex(N):..                  any other type N (hex), bytes as stored
// A hex list may go on in the next line after ",\". Blank lines and lines
// starting with ";" are skipped. Strings are the process code page's bytes;
// a string holding control characters is written as hex(1).
//
// A damaged file (anything else) is read up to the damaged line, reported
// once on stderr, and copied to "<file>.bak" before it is first replaced.
#pragma once

#include "platform/win32/registry.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// $PGT_CONFIG_DIR, else $XDG_CONFIG_HOME/pgtview, else $HOME/.config/pgtview,
// else the password database's home directory + /.config/pgtview; a
// variable that is not an absolute path is passed over. Empty when no home
// directory is known: then no settings are read or written.
std::string configDirectory();

// Writes `bytes` to `path` atomically; false (errno set) on failure.
bool writeFileAtomically(const std::string& path, std::string_view bytes);

// Reads the whole file into `text`; 0, or the errno that stopped it.
int readWholeFile(const std::string& path, std::string& text);

enum class RegistryRoot { LocalMachine, CurrentUser };

struct RegistryValue {
    std::string name;
    DWORD type = REG_NONE;
    std::vector<uint8_t> data;
};

// Less-than on names without regard to the case of ASCII letters.
struct RegistryNameLess {
    bool operator()(const std::string& a, const std::string& b) const;
};
bool registryNameEquals(std::string_view a, std::string_view b);

struct RegistryKey {
    std::string name;
    std::vector<RegistryValue> values; // in creation order
    std::map<std::string, std::shared_ptr<RegistryKey>, RegistryNameLess> children;
    bool deleted = false; // open handles to a deleted key see ERROR_KEY_DELETED
};

class RegistryStore {
public:
    static RegistryStore& forRoot(RegistryRoot root);
    // Writes pending changes, then forgets both trees; the next use loads
    // them again from the configuration directory in force then.
    static void resetAll();

    explicit RegistryStore(RegistryRoot root);
    ~RegistryStore();

    std::mutex& mutex() { return m_mutex; }
    // The tree, loaded on first use. Callers hold mutex().
    std::shared_ptr<RegistryKey> rootKey();
    void markChanged() { m_changed = true; }
    // Writes the file when the tree changed; ERROR_CANTWRITE when it could
    // not be written (the tree stays changed). Callers hold mutex().
    LONG flush();

    // The file's text for a tree, and the tree for a text (exposed for
    // tests and the fuzz target). `damage` receives the line number and the
    // reason of the first damaged line, empty when the text is sound.
    static std::string serialise(RegistryRoot root, const RegistryKey& tree);
    static std::shared_ptr<RegistryKey> parse(RegistryRoot root, std::string_view text,
                                              std::string& damage);

    std::string filePath() const;

private:
    void load();
    void forget();

    RegistryRoot m_root;
    std::mutex m_mutex;
    std::shared_ptr<RegistryKey> m_tree;
    std::string m_loadedFrom;
    std::string m_original; // the file as read, kept while it needs a backup
    bool m_changed = false;
    bool m_needsBackup = false;
    bool m_unreadable = false;
};

} // namespace platform
