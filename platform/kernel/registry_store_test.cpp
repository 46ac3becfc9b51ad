#include "platform/kernel/registry_store.h"
#include "platform/testkit/temp_registry.h"
#include "platform/win32/registry.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <pwd.h>
#include <unistd.h>

namespace fs = std::filesystem;
using platform::RegistryKey;
using platform::RegistryRoot;
using platform::RegistryStore;

namespace {

class Registry : public ::testing::Test {
protected:
    HKEY create(HKEY root, const char* path, REGSAM access = KEY_ALL_ACCESS,
                DWORD* disposition = nullptr) {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExA(root, path, 0, nullptr, 0, access, nullptr, &key, disposition),
                  ERROR_SUCCESS)
            << path;
        return key;
    }
    static LONG setString(HKEY key, const char* name, const std::string& text) {
        return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                              DWORD(text.size() + 1));
    }
    static LONG setDword(HKEY key, const char* name, DWORD v) {
        return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
    }
    std::string file(const char* name) const {
        std::ifstream in(m_registry.path() / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void writeFile(const char* name, const std::string& text) const {
        std::ofstream(m_registry.path() / name, std::ios::binary) << text;
        testkit::TempRegistry::reload();
    }

    testkit::TempRegistry m_registry;
};

} // namespace

TEST_F(Registry, KeysAreFoundWithoutRegardToCaseAndKeepTheirCase) {
    DWORD disposition = 0;
    HKEY key =
        create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Varlo\\Components", KEY_ALL_ACCESS, &disposition);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    EXPECT_EQ(setString(key, "LocalPath", "/opt/varlo"), ERROR_SUCCESS);
    RegCloseKey(key);

    HKEY again = create(HKEY_LOCAL_MACHINE, "software\\VARLO\\components", KEY_READ, &disposition);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    char text[64];
    DWORD type = 0, size = sizeof text;
    EXPECT_EQ(
        RegQueryValueExA(again, "LOCALPATH", nullptr, &type, reinterpret_cast<BYTE*>(text), &size),
        ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 11u);
    EXPECT_STREQ(text, "/opt/varlo");
    RegCloseKey(again);

    HKEY parent;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, KEY_READ, &parent), ERROR_SUCCESS);
    char name[32];
    DWORD length = sizeof name;
    EXPECT_EQ(RegEnumKeyExA(parent, 0, name, &length, nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_STREQ(name, "Varlo");
    EXPECT_EQ(length, 5u);
    RegCloseKey(parent);
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Nothing", 0, KEY_READ, &parent),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(parent, nullptr);
}

TEST_F(Registry, BothNumberingsOfTheRootsNameTheSameTrees) {
    const uintptr_t machine[] = {0xFFFFFFEF, 0x80000002, uintptr_t(intptr_t(int32_t(0x80000002)))};
    const uintptr_t user[] = {0xFFFFFFEE, 0x80000001, uintptr_t(intptr_t(int32_t(0x80000001)))};
    HKEY m = create(HKEY_LOCAL_MACHINE, "Roots");
    setDword(m, "which", 1);
    RegCloseKey(m);
    HKEY u = create(HKEY_CURRENT_USER, "Roots");
    setDword(u, "which", 2);
    RegCloseKey(u);
    auto which = [](uintptr_t root) {
        HKEY key;
        DWORD v = 0, size = 4;
        if (RegOpenKeyExA(reinterpret_cast<HKEY>(root), "roots", 0, KEY_READ, &key) != 0)
            return DWORD(0);
        RegQueryValueExA(key, "which", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size);
        RegCloseKey(key);
        return v;
    };
    for (uintptr_t r : machine)
        EXPECT_EQ(which(r), 1u) << std::hex << r;
    for (uintptr_t r : user)
        EXPECT_EQ(which(r), 2u) << std::hex << r;
    EXPECT_EQ(which(0x80000003), 0u);
    EXPECT_NE(file("machine.reg").find("[HKEY_LOCAL_MACHINE\\Roots]"), std::string::npos);
    EXPECT_NE(file("user.reg").find("[HKEY_CURRENT_USER\\Roots]"), std::string::npos);
}

TEST_F(Registry, BufferSizesAreHonouredExactly) {
    HKEY key = create(HKEY_CURRENT_USER, "Sizes");
    setString(key, "s", "hello");
    // A string set without its terminator still comes back terminated.
    RegSetValueExA(key, "bare", 0, REG_SZ, reinterpret_cast<const BYTE*>("abcXYZ"), 3);
    RegSetValueExA(key, "cut", 0, REG_SZ, reinterpret_cast<const BYTE*>("ab\0cd"), 5);
    struct Case {
        const char* name;
        DWORD bufferSize;
        LONG result;
        DWORD sizeAfter;
        const char* text; // what the buffer holds afterwards
    };
    const Case cases[] = {
        {"s", 6, ERROR_SUCCESS, 6, "hello"},
        {"s", 64, ERROR_SUCCESS, 6, "hello"},
        {"s", 5, ERROR_MORE_DATA, 6, "#####"},
        {"s", 0, ERROR_MORE_DATA, 6, "#####"},
        {"bare", 64, ERROR_SUCCESS, 4, "abc"},
        {"cut", 64, ERROR_SUCCESS, 3, "ab"},
        {"none", 64, ERROR_FILE_NOT_FOUND, 64, "#####"},
    };
    for (const Case& c : cases) {
        char buffer[64];
        std::memset(buffer, '#', sizeof buffer);
        buffer[5] = '\0';
        DWORD size = c.bufferSize;
        EXPECT_EQ(
            RegQueryValueExA(key, c.name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size),
            c.result)
            << c.name << " " << c.bufferSize;
        EXPECT_EQ(size, c.sizeAfter) << c.name;
        EXPECT_STREQ(buffer, c.text) << c.name;
        EXPECT_EQ(buffer[6], '#') << "nothing past the value";
    }
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExA(key, "s", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 6u);
    char buffer[8];
    EXPECT_EQ(
        RegQueryValueExA(key, "s", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), nullptr),
        ERROR_INVALID_PARAMETER);

    // A dword is exactly four bytes; binary data is kept as given.
    DWORD v = 7;
    EXPECT_EQ(RegSetValueExA(key, "d", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 2),
              ERROR_INVALID_PARAMETER);
    const BYTE blob[] = {0, 1, 0xFF, 0};
    EXPECT_EQ(RegSetValueExA(key, "b", 0, REG_BINARY, blob, sizeof blob), ERROR_SUCCESS);
    BYTE back[8];
    DWORD type = 0;
    size = sizeof back;
    EXPECT_EQ(RegQueryValueExA(key, "B", nullptr, &type, back, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_BINARY);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(std::memcmp(back, blob, 4), 0);
    RegCloseKey(key);
}

TEST_F(Registry, EnumerationAndNamesLongerThanTheirBuffers) {
    HKEY key = create(HKEY_LOCAL_MACHINE, "Enum");
    for (const char* sub : {"beta", "Alpha", "gamma"})
        RegCloseKey(create(key, sub));
    setString(key, "zeta", "1");
    setString(key, "LongValueName", "22");
    setDword(key, "", 3); // the default value

    std::vector<std::string> keys;
    char name[64];
    for (DWORD i = 0;; ++i) {
        DWORD length = sizeof name;
        LONG r = RegEnumKeyExA(key, i, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (r == ERROR_NO_MORE_ITEMS)
            break;
        ASSERT_EQ(r, ERROR_SUCCESS);
        keys.push_back(name);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"Alpha", "beta", "gamma"}));

    std::vector<std::string> values;
    for (DWORD i = 0;; ++i) {
        DWORD length = sizeof name;
        LONG r = RegEnumValueA(key, i, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (r == ERROR_NO_MORE_ITEMS)
            break;
        ASSERT_EQ(r, ERROR_SUCCESS);
        EXPECT_EQ(length, std::strlen(name));
        values.push_back(name);
    }
    EXPECT_EQ(values, (std::vector<std::string>{"zeta", "LongValueName", ""}));

    // Short name buffers: ERROR_MORE_DATA and the size needed.
    DWORD length = 5;
    std::memset(name, '#', sizeof name);
    EXPECT_EQ(RegEnumKeyExA(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr),
              ERROR_MORE_DATA);
    EXPECT_EQ(length, 6u);
    EXPECT_EQ(name[0], '#');
    length = 13;
    EXPECT_EQ(RegEnumValueA(key, 1, name, &length, nullptr, nullptr, nullptr, nullptr),
              ERROR_MORE_DATA);
    EXPECT_EQ(length, 14u);
    // A name that fits but data that does not.
    length = sizeof name;
    BYTE data[2];
    DWORD dataSize = sizeof data;
    EXPECT_EQ(RegEnumValueA(key, 1, name, &length, nullptr, nullptr, data, &dataSize),
              ERROR_MORE_DATA);
    EXPECT_EQ(dataSize, 3u);
    RegCloseKey(key);
}

TEST_F(Registry, DeletingValuesAndKeys) {
    HKEY key = create(HKEY_LOCAL_MACHINE, "Del\\Child");
    setString(key, "v", "x");
    EXPECT_EQ(RegDeleteValueA(key, "V"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueA(key, "V"), ERROR_FILE_NOT_FOUND);

    HKEY parent;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Del", 0, KEY_ALL_ACCESS, &parent), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Del"), ERROR_ACCESS_DENIED) << "has a sub-key";
    EXPECT_EQ(RegDeleteKeyA(parent, "child"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyA(parent, "child"), ERROR_FILE_NOT_FOUND);
    // The handle still open on the deleted key fails cleanly.
    EXPECT_EQ(setString(key, "v", "x"), ERROR_KEY_DELETED);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    RegCloseKey(parent);
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Del"), ERROR_SUCCESS);
    EXPECT_EQ(file("machine.reg").find("Del"), std::string::npos);
}

TEST_F(Registry, AccessRightsAndBadHandles) {
    RegCloseKey(create(HKEY_LOCAL_MACHINE, "Rights"));
    HKEY reader;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Rights", 0, KEY_READ, &reader), ERROR_SUCCESS);
    EXPECT_EQ(setString(reader, "v", "x"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteValueA(reader, "v"), ERROR_ACCESS_DENIED);
    HKEY writer;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Rights", 0, KEY_WRITE, &writer), ERROR_SUCCESS);
    EXPECT_EQ(setString(writer, "v", "x"), ERROR_SUCCESS);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExA(writer, "v", nullptr, nullptr, nullptr, &size), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegQueryValueExA(reader, "v", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    RegCloseKey(writer);
    EXPECT_EQ(RegCloseKey(reader), ERROR_SUCCESS);

    for (HKEY bad : {reader, static_cast<HKEY>(nullptr), reinterpret_cast<HKEY>(uintptr_t(0x42))}) {
        HKEY out;
        EXPECT_EQ(RegCloseKey(bad), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegOpenKeyExA(bad, "x", 0, KEY_READ, &out), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegQueryValueExA(bad, "v", nullptr, nullptr, nullptr, &size),
                  ERROR_INVALID_HANDLE);
        EXPECT_EQ(setString(bad, "v", "x"), ERROR_INVALID_HANDLE);
    }
    EXPECT_EQ(RegSetValueExA(HKEY_CURRENT_USER, "two\nlines", 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(""), 1),
              ERROR_INVALID_PARAMETER)
        << "a name the file could not hold";
    std::string longName(256, 'k');
    HKEY out;
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, longName.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &out, nullptr),
              ERROR_INVALID_PARAMETER);
}

TEST_F(Registry, ChangesReachTheFileAtomicallyAndSurviveAReload) {
    EXPECT_FALSE(fs::exists(m_registry.path() / "machine.reg")) << "a missing file is empty";
    HKEY key = create(HKEY_LOCAL_MACHINE, "Software\\Varlo\\Pageantra\\96.0");
    setDword(key, "InstallType", 1);
    setString(key, "Quote", "say \"hi\" C:\\x");
    RegCloseKey(key);
    EXPECT_EQ(file("machine.reg"), "REGEDIT4\n"
                                   "\n[HKEY_LOCAL_MACHINE\\Software]\n"
                                   "\n[HKEY_LOCAL_MACHINE\\Software\\Varlo]\n"
                                   "\n[HKEY_LOCAL_MACHINE\\Software\\Varlo\\Pageantra]\n"
                                   "\n[HKEY_LOCAL_MACHINE\\Software\\Varlo\\Pageantra\\96.0]\n"
                                   "\"InstallType\"=dword:00000001\n"
                                   "\"Quote\"=\"say \\\"hi\\\" C:\\\\x\"\n");
    for (const auto& e : fs::directory_iterator(m_registry.path()))
        EXPECT_EQ(e.path().filename().string().find(".reg."), std::string::npos)
            << "temporary file left: " << e.path();

    testkit::TempRegistry::reload();
    ASSERT_EQ(
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Varlo\\Pageantra\\96.0", 0, KEY_READ, &key),
        ERROR_SUCCESS);
    char text[64];
    DWORD size = sizeof text;
    EXPECT_EQ(
        RegQueryValueExA(key, "quote", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size),
        ERROR_SUCCESS);
    EXPECT_STREQ(text, "say \"hi\" C:\\x");
    RegCloseKey(key);
}

TEST_F(Registry, ADamagedFileIsReadAsFarAsItIsSoundAndBackedUp) {
    const std::string damaged = "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\A]\n\"x\"=dword:2a\n"
                                "\"y\"=bogus\n\"z\"=\"after\"\n";
    writeFile("machine.reg", damaged);
    testing::internal::CaptureStderr();
    HKEY key;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "A", 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    DWORD v = 0, size = 4;
    EXPECT_EQ(RegQueryValueExA(key, "x", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(v, 42u);
    EXPECT_EQ(RegQueryValueExA(key, "z", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    std::string message = testing::internal::GetCapturedStderr();
    EXPECT_NE(message.find("machine.reg"), std::string::npos) << message;
    EXPECT_NE(message.find("line 5"), std::string::npos) << message;
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << "one message";

    setDword(key, "w", 1);
    RegCloseKey(key);
    EXPECT_EQ(file("machine.reg.bak"), damaged);
    std::string damage;
    RegistryStore::parse(RegistryRoot::LocalMachine, file("machine.reg"), damage);
    EXPECT_EQ(damage, "") << "the new file is sound";
}

TEST_F(Registry, DamageOfEveryKindStopsTheReader) {
    const char* damaged[] = {
        "not a registry\n",
        "REGEDIT4\n\"v\"=\"outside a key\"\n",
        "REGEDIT4\n[HKEY_CURRENT_USER\\Wrong root]\n",
        "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A\n",
        "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A\\\\B]\n",
        "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"v\"=\"unterminated\n",
        "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"v\"=dword:123456789\n",
        "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"v\"=dword:xyz\n",
        "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"v\"=hex:0g\n",
        "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"v\"=hex:01,\\\n",
        "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"v\"=hex(4):01,02\n",
        "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"v\"=\"x\" trailing\n",
    };
    for (const char* text : damaged) {
        std::string damage;
        auto tree = RegistryStore::parse(RegistryRoot::LocalMachine, text, damage);
        EXPECT_NE(damage, "") << text;
        ASSERT_NE(tree, nullptr);
    }
    std::string damage;
    RegistryStore::parse(RegistryRoot::LocalMachine, "", damage);
    EXPECT_EQ(damage, "") << "an empty file is an empty registry";
}

TEST_F(Registry, EveryValueSurvivesTheFileFormat) {
    RegistryKey tree;
    auto child = std::make_shared<RegistryKey>();
    child->name = "Mixed Case\xE9";
    std::vector<uint8_t> longBinary(100);
    for (size_t i = 0; i < longBinary.size(); ++i)
        longBinary[i] = uint8_t(i * 7);
    child->values = {
        {"", REG_SZ, {'d', 0}},
        {"quote\"and\\slash", REG_SZ, {'"', '\\', 0}},
        {"control", REG_SZ, {'a', '\n', 'b', 0}},
        {"multi", REG_MULTI_SZ, {'a', 0, 'b', 0, 0}},
        {"expand", REG_EXPAND_SZ, {'%', 'X', '%', 0}},
        {"binary", REG_BINARY, longBinary},
        {"empty", REG_BINARY, {}},
        {"dword", REG_DWORD, {1, 2, 3, 4}},
        {"odd", 0x1234, {9}},
    };
    child->children["Empty"] = std::make_shared<RegistryKey>();
    child->children["Empty"]->name = "Empty";
    tree.children[child->name] = child;
    std::string text = RegistryStore::serialise(RegistryRoot::CurrentUser, tree);
    std::string damage;
    auto back = RegistryStore::parse(RegistryRoot::CurrentUser, text, damage);
    EXPECT_EQ(damage, "") << text;
    EXPECT_EQ(RegistryStore::serialise(RegistryRoot::CurrentUser, *back), text);
    const RegistryKey& read = *back->children.at("mixed case\xE9");
    ASSERT_EQ(read.values.size(), child->values.size());
    for (size_t i = 0; i < read.values.size(); ++i) {
        EXPECT_EQ(read.values[i].name, child->values[i].name);
        EXPECT_EQ(read.values[i].type, child->values[i].type) << child->values[i].name;
        EXPECT_EQ(read.values[i].data, child->values[i].data) << child->values[i].name;
    }
    EXPECT_EQ(read.children.count("empty"), 1u);
}

TEST_F(Registry, AFileThatCannotBeReadIsNeverReplaced) {
    // A directory in the file's place cannot be read, whoever runs the test.
    fs::create_directories(m_registry.path() / "machine.reg" / "kept");
    testkit::TempRegistry::reload();
    testing::internal::CaptureStderr();
    HKEY key = create(HKEY_LOCAL_MACHINE, "New");
    EXPECT_EQ(RegFlushKey(key), ERROR_CANTWRITE);
    RegCloseKey(key);
    std::string message = testing::internal::GetCapturedStderr();
    EXPECT_NE(message.find("cannot read"), std::string::npos) << message;
    EXPECT_TRUE(fs::exists(m_registry.path() / "machine.reg" / "kept"));
}

TEST_F(Registry, ClassRegistrationsLiveUnderTheMachinesSoftwareClassesKey) {
    HKEY cls = create(HKEY_CLASSES_ROOT, "Sheet.Doc");
    EXPECT_EQ(setString(cls, nullptr, "Sheet Document"), ERROR_SUCCESS);
    RegCloseKey(cls);
    HKEY same;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\CLASSES\\sheet.doc", 0, KEY_READ, &same),
              ERROR_SUCCESS);
    char text[32];
    DWORD size = sizeof text;
    EXPECT_EQ(RegQueryValueExA(same, "", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(text, "Sheet Document");
    RegCloseKey(same);
    EXPECT_NE(file("machine.reg").find("[HKEY_LOCAL_MACHINE\\Software\\Classes\\Sheet.Doc]"),
              std::string::npos);
}

namespace {

// The environment of one case, set for the scope and put back after.
class ScopedEnvironment {
public:
    explicit ScopedEnvironment(std::initializer_list<std::pair<const char*, const char*>> values) {
        for (auto [name, value] : values) {
            const char* old = std::getenv(name);
            m_saved.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
            if (value)
                setenv(name, value, 1);
            else
                unsetenv(name);
        }
    }
    ~ScopedEnvironment() {
        for (auto& [name, old] : m_saved)
            old ? setenv(name.c_str(), old->c_str(), 1) : unsetenv(name.c_str());
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

std::string passwordHome() {
    struct passwd* pw = getpwuid(geteuid());
    return pw && pw->pw_dir ? pw->pw_dir : "";
}

} // namespace

// Settings come only from absolute directories: a relative variable is
// passed over, and without HOME the password database names the home
// directory; the working directory is never taken.
TEST(ConfigDirectory, OnlyAbsoluteDirectoriesAreTaken) {
    const std::string home = passwordHome();
    ASSERT_FALSE(home.empty());
    struct Case {
        const char *pgt, *xdg, *homeVar;
        std::string expected;
    } cases[] = {
        {"/etc/pgt", "/xdg", "/home/u", "/etc/pgt"},
        {"cfg", "/xdg", "/home/u", "/xdg/pgtview"},
        {"./cfg", "xdg", "/home/u", "/home/u/.config/pgtview"},
        {nullptr, nullptr, "/home/u", "/home/u/.config/pgtview"},
        {nullptr, nullptr, nullptr, home + "/.config/pgtview"},
        {"", "", "", home + "/.config/pgtview"},
        {nullptr, ".config", ".", home + "/.config/pgtview"},
    };
    for (const Case& c : cases) {
        ScopedEnvironment env{
            {"PGT_CONFIG_DIR", c.pgt}, {"XDG_CONFIG_HOME", c.xdg}, {"HOME", c.homeVar}};
        EXPECT_EQ(platform::configDirectory(), c.expected)
            << (c.pgt ? c.pgt : "-") << " " << (c.xdg ? c.xdg : "-") << " "
            << (c.homeVar ? c.homeVar : "-");
    }
}
