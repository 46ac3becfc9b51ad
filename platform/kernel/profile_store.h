// Profiles: the Windows profile (win.ini) and the two OS/2 profiles
// (user.ini, system.ini), INI files beside the registry files.
//
// A ProfileStore holds one file as sections of keys, each key with its
// bytes, all names matched without regard to case and kept in file order.
// It loads on first use and writes the whole file atomically after every
// change (profile writes are rare).
//
// File format:
//   [Section]
//   key=text        the bytes "text" and a terminating NUL
//   key=hex:0a1b2c  any other bytes (data without a terminator, control
//                   characters, blanks at either end, text that starts "hex:")
// Blank lines and lines starting with ";" are skipped. Anything else is
// damage: the file is read up to it, reported once on stderr, and kept as
// "<file>.bak" before it is first replaced.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class ProfileFile { Windows, OS2User, OS2System };

class ProfileStore {
public:
    using Bytes = std::vector<uint8_t>;
    struct Entry {
        std::string key;
        Bytes value;
    };
    struct Section {
        std::string name;
        std::vector<Entry> entries;
    };

    static ProfileStore& forFile(ProfileFile file);
    // Forgets every file; the next use loads again from the configuration
    // directory in force then.
    static void resetAll();

    explicit ProfileStore(ProfileFile file) : m_file(file) {}

    std::optional<Bytes> get(std::string_view section, std::string_view key);
    std::vector<std::string> sectionNames();
    // Empty when the section does not exist.
    std::optional<std::vector<std::string>> keyNames(std::string_view section);
    // Each returns false when the file could not be written.
    bool set(std::string_view section, std::string_view key, const Bytes& value);
    bool remove(std::string_view section, std::string_view key);
    bool removeSection(std::string_view section);

    static std::string serialise(const std::vector<Section>& sections);
    // `damage` receives the line and reason of the first damaged line.
    static std::vector<Section> parse(std::string_view text, std::string& damage);

    std::string filePath() const;

private:
    void loadIfNeeded();
    bool save();
    Section* findSection(std::string_view name);

    ProfileFile m_file;
    std::mutex m_mutex;
    bool m_loaded = false;
    std::vector<Section> m_sections;
    std::string m_loadedFrom;
    std::string m_original; // the damaged file as read, until backed up
    bool m_needsBackup = false;
    bool m_unreadable = false;
};

// The locale's answer for a key of the "intl" section, in the process code
// page; nothing for a key it does not know.
std::optional<std::string> intlProfileValue(std::string_view key);

} // namespace platform
