// Registry accessors, the installation root, component paths and the
// order in which libraries and install files are looked for.
#include "platform/testkit/temp_dir.h"
#include "platform/testkit/temp_registry.h"
#include "shell/memory_manager.h"
#include "shell/registry_paths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

// Checks the registry accessors and the path rules built on them against a temporary registry. The
// fixture clears the root caches, starts the memory manager and installs a loader that records
// each path in g_loads and returns null, so a library lookup runs through its candidates and
// leaves their order behind. Tests write their settings first and only then resolve a root, build
// the component table or look for a file, since the roots are read once and then cached. TearDown
// undoes the setup so that no root or loader reaches the next test.
std::vector<std::string> g_loads;

class RegistryPaths : public ::testing::Test {
protected:
    testkit::TempRegistry registry;
    void SetUp() override {
        PrefResetRegistryCaches();
        ASSERT_EQ(MMInit(nullptr), 0);
        g_loads.clear();
        // The lambda captures nothing because it has to convert to the plain function pointer
        // AppLibraryLoader; that is why the record is kept at namespace scope. The null result
        // makes each attempt count as failed, so the search goes on to the next candidate.
        AppSetLibraryLoader([](const char* path) -> HMODULE {
            g_loads.push_back(path);
            return nullptr;
        });
    }
    // This also runs after tests that never built the component table, so PrefFreeComponentPaths
    // has to accept that state. The paths are released while the memory manager is still up.
    void TearDown() override {
        AppSetLibraryLoader(nullptr);
        PrefFreeComponentPaths();
        MMTerminate();
        PrefResetRegistryCaches();
    }
    // Creates the key first, because the setters write only to keys that exist. A failed ASSERT
    // here leaves just this helper, not the calling test.
    static void setString(HKEY root, const char* key, const char* name, const char* value) {
        HKEY k = nullptr;
        ASSERT_TRUE(PrefRegCreateKey(root, key, &k));
        RegCloseKey(k);
        ASSERT_TRUE(PrefRegSetString(root, key, name, value));
    }
    // An absent type or a null path writes nothing, so the value is missing from the registry
    // rather than zero or empty.
    static void setRoots(std::optional<DWORD> type, const char* local, const char* network,
                         const char* cd) {
        if (type) {
            HKEY k = nullptr;
            PrefRegCreateKey(HKEY_LOCAL_MACHINE, PREF_INSTALL_KEY, &k);
            RegCloseKey(k);
            PrefRegSetDword(HKEY_LOCAL_MACHINE, PREF_INSTALL_KEY, "InstallType", *type);
        }
        const char* names[] = {"LocalPath", "NetworkPath", "CDPath"};
        const char* values[] = {local, network, cd};
        for (int i = 0; i < 3; ++i)
            if (values[i])
                setString(HKEY_LOCAL_MACHINE, PREF_COMPONENTS_KEY, names[i], values[i]);
    }
};

TEST_F(RegistryPaths, TypedAccessorsOnThePlayerKey) {
    setString(HKEY_LOCAL_MACHINE, PREF_PLAYER_KEY, "Name", "value");
    ASSERT_TRUE(PrefPlayerKeySetDword("", "Number", 42));
    char buf[32];
    DWORD size = sizeof buf;
    EXPECT_EQ(PrefPlayerKeyGetString("", "Name", buf, &size), 1) << "empty sub-key: the key itself";
    EXPECT_STREQ(buf, "value");
    DWORD v = 0;
    EXPECT_EQ(PrefPlayerKeyGetDword(nullptr, "Number", &v), 1);
    EXPECT_EQ(v, 42u);
    // The size is passed in as the buffer's capacity and may come back changed, so it is set again
    // before each use.
    size = sizeof buf;
    EXPECT_EQ(PrefPlayerKeyGetString(nullptr, "Number", buf, &size), 0) << "wrong type";
    EXPECT_EQ(PrefPlayerKeyGetDword(nullptr, "Name", &v), 0) << "wrong type";
    EXPECT_EQ(PrefReadPlayerDword(nullptr, "Missing", 7), 7u);
    EXPECT_EQ(PrefPlayerKeySetString("No Such Sub-key", "x", "y"), 0) << "keys are not created";
    setString(HKEY_LOCAL_MACHINE, PREF_PLAYER_KEY, "Empty", "");
    // An empty stored string counts as missing: the 7 characters of "default" are copied and their
    // number is returned.
    EXPECT_EQ(PrefReadPlayerString(nullptr, "Empty", "default", buf, sizeof buf), 7);
    EXPECT_STREQ(buf, "default");
    // "value" needs 6 bytes and does not fit in 4, so the default is used instead, cut to 3
    // characters and the terminator: "def", not "val".
    EXPECT_EQ(PrefReadPlayerString(nullptr, "Name", "default", buf, 4), 3) << "bounded";
    EXPECT_STREQ(buf, "def");
    EXPECT_EQ(PrefPlayerKeyDeleteValue(nullptr, "Name"), 1);
    EXPECT_EQ(PrefPlayerKeyDeleteValue(nullptr, "Name"), 0);

    HKEY key = PrefOpenPlayerKey(nullptr, KEY_READ);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(PrefKeyReadDword(key, "Number", 1), 42u);
    EXPECT_EQ(PrefKeyReadDword(key, "Empty", 1), 1u);
    PrefKeyReadString(key, "Empty", "dflt", buf, sizeof buf);
    EXPECT_STREQ(buf, "dflt");
    RegCloseKey(key);
}

TEST_F(RegistryPaths, InstallRootMatrix) {
    // Type 1 prefers the network root and 2 the CD; no type, 0 or 7 prefers the local one. When
    // the preferred root is missing another one serves: type 1 with only a local path gives
    // "/opt/local", and type 0 with only a CD path gives "/cd".
    const struct {
        std::optional<DWORD> type;
        const char *local, *network, *cd;
        const char* root;
    } cases[] = {
        {std::nullopt, "/opt/local", "/net", "/cd", "/opt/local"},
        {1, "/opt/local", "/net", "/cd", "/net"},
        {2, "/opt/local", "/net", "/cd", "/cd"},
        {7, "/opt/local", "/net", "/cd", "/opt/local"},
        {1, "/opt/local", nullptr, nullptr, "/opt/local"},
        {0, nullptr, nullptr, "/cd", "/cd"},
    };
    for (const auto& c : cases) {
        // Each case needs its own registry as well as cleared caches. Null paths are not written,
        // so the fifth case would otherwise still find "/net" from the fourth.
        testkit::TempRegistry fresh;
        PrefResetRegistryCaches();
        setRoots(c.type, c.local, c.network, c.cd);
        PrefResolveInstallRoot();
        EXPECT_STREQ(PrefInstallRoot(), c.root) << (c.type ? int(*c.type) : -1);
    }
}

TEST_F(RegistryPaths, NoRootsMeansTheProgramDirectory) {
    PrefResolveInstallRoot();
    char file[256];
    GetModuleFileNameA(nullptr, file, sizeof file);
    std::string dir = file;
    dir.resize(dir.rfind('/'));
    EXPECT_EQ(PrefInstallRoot(), dir);
    // Component libraries are looked for there too.
    g_loads.clear();
    EXPECT_EQ(AppLoadComponentLibrary("CLS", "nothere.dll"), nullptr);
    ASSERT_EQ(g_loads.size(), 1u);
    EXPECT_EQ(g_loads.front(), dir + "/nothere.dll");
}

// The installation root of these tests, named as the installation names it.
class InstalledRoot {
public:
    InstalledRoot() {
        // The old value is copied into a string, because setenv may invalidate the pointer that
        // getenv returned.
        if (const char* old = std::getenv("PGT_ROOT"))
            m_old = old;
        setenv("PGT_ROOT", dir.str().c_str(), 1);
    }
    ~InstalledRoot() { m_old ? setenv("PGT_ROOT", m_old->c_str(), 1) : unsetenv("PGT_ROOT"); }
    // Adds no separator, so callers give the leading slash; at("x/F.DLL") deliberately names a
    // sibling of the root.
    std::string at(const char* sub) const { return dir.str() + sub; }
    testkit::TempDir dir;

private:
    // Tells a variable that was unset from one set to an empty string, so the destructor can
    // restore either state.
    std::optional<std::string> m_old;
};

TEST_F(RegistryPaths, LibrariesLoadOnlyFromAbsoluteRootsInOrder) {
    InstalledRoot root;
    const std::string local = root.at("/local"), net = root.at("/net");
    setRoots(1, local.c_str(), net.c_str(), "relative");
    EXPECT_EQ(AppLoadComponentLibrary("Player", "F.DLL"), nullptr);
    // Type 1 makes the network root the resolved one, which is tried first; the local and network
    // settings then follow in turn, so the network path appears twice. The component "Player"
    // becomes the directory "player".
    std::vector<std::string> expected = {net + "/player/F.DLL", local + "/player/F.DLL",
                                         net + "/player/F.DLL"};
    EXPECT_EQ(g_loads, expected) << "no relative root, no bare name, no working directory";
    g_loads.clear();
    EXPECT_EQ(AppLoadComponentLibrary("CLS", "vrstrlib.dll"), nullptr);
    EXPECT_EQ(g_loads.front(), net + "/vrstrlib.dll") << "other components live in the root";
}

// Settings that name a directory outside the installation (planted, or
// reached through "..") give no library to load.
TEST_F(RegistryPaths, LibrariesOutsideTheInstallationAreNotLoaded) {
    InstalledRoot root;
    testkit::TempDir elsewhere;
    const std::string inside = root.at("/local"), dotted = root.at("/local/../..");
    // The resolved root is the network path, whose two ".." steps lead to the parent of PGT_ROOT,
    // and the local path is a different directory altogether. Only the CD path is left to load
    // from.
    setRoots(1, elsewhere.str().c_str(), dotted.c_str(), inside.c_str());
    EXPECT_EQ(AppLoadComponentLibrary("Player", "F.DLL"), nullptr);
    EXPECT_EQ(g_loads, (std::vector<std::string>{inside + "/player/F.DLL"}));
    // The test creates none of these files, so the answer depends on where a path leads, not on
    // whether it exists: "/a/../b/F.DLL" stays below the root, while "/../F.DLL" leaves it.
    struct Case {
        std::string path;
        int installed;
    } cases[] = {
        {root.at("/player/F.DLL"), 1},   {root.dir.str(), 1},     {root.at("/a/../b/F.DLL"), 1},
        {root.at("/../F.DLL"), 0},       {root.at("x/F.DLL"), 0}, // a sibling whose name starts
                                                                  // with the root's
        {elsewhere.str() + "/F.DLL", 0}, {"player/F.DLL", 0},     {"", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PrefIsInstalledPath(c.path.c_str()), c.installed) << c.path;
}

TEST_F(RegistryPaths, InstallFilesAreFoundInTheFirstRootHoldingThem) {
    testkit::TempDir a, b;
    std::filesystem::create_directory(b.path() / "flters32");
    std::ofstream((b.path() / "flters32" / "f.flt").string()) << "x";
    setRoots(0, a.str().c_str(), b.str().c_str(), nullptr);
    char dir[256];
    EXPECT_EQ(PathFindInstallFile(dir, "Filters", "f.flt"), 1);
    EXPECT_EQ(std::string(dir), b.str() + "/flters32");
    EXPECT_EQ(PathFindInstallFile(dir, "Filters", "none.flt"), 0);
    // The output directory is filled in even when the search returns 0, so callers must go by the
    // result and not by the buffer.
    EXPECT_EQ(std::string(dir), a.str() + "/flters32") << "the first directory tried";
}

TEST_F(RegistryPaths, ComponentTableAndUserPath) {
    setRoots(0, "C:\\PGT", nullptr, nullptr);
    setString(HKEY_CURRENT_USER, PREF_COMPONENTS_KEY, "User Path", "D:\\USER\\");
    ASSERT_EQ(PrefInitComponentPaths(), 1);
    // The trailing backslash of the stored value is dropped, so that joining a directory does not
    // double it.
    EXPECT_STREQ(PrefGetUserPath(), "D:\\USER");
    // Kinds 13 and 20 share a directory name but not a base: the first lies below the user path,
    // the second below the installation root. Kind 7 gives an empty string, unlike 9 and 77 below,
    // which give null, so callers have to handle both.
    const struct {
        int kind;
        const char* path;
    } cases[] = {
        {69, "C:\\PGT\\player"}, {30, "C:\\PGT\\multimed"}, {11, "C:\\PGT\\spell"},
        {12, "C:\\PGT\\spell"},  {13, "D:\\USER\\flters32"}, {20, "C:\\PGT\\flters32"},
        {74, "C:\\PGT"},         {7, ""},
    };
    for (const auto& c : cases) {
        const char* p = PrefGetComponentPath(c.kind);
        ASSERT_NE(p, nullptr) << c.kind;
        EXPECT_STREQ(p, c.path) << c.kind;
    }
    EXPECT_EQ(PrefGetComponentPath(9), nullptr);
    EXPECT_EQ(PrefGetComponentPath(77), nullptr);
}

TEST_F(RegistryPaths, SiblingApplicationFromItsRegistration) {
    setRoots(0, "C:\\PGT", nullptr, nullptr);
    const char* reg = "SOFTWARE\\Varlo\\Tessary\\5.0";
    setString(HKEY_LOCAL_MACHINE, reg, "Path", "C:\\TESS");
    setString(HKEY_LOCAL_MACHINE, reg, "Name", "tess.exe");
    setString(HKEY_LOCAL_MACHINE, reg, "Description", "Groupware");
    // The registration has to be written before this call, which fills the table the lookups below
    // read. Kind 6 then joins "Path" and "Name" with a backslash.
    ASSERT_EQ(PrefInitComponentPaths(), 1);
    EXPECT_STREQ(PrefGetComponentPath(6), "C:\\TESS\\tess.exe");
    EXPECT_STREQ(PrefGetComponentPath(54), "Groupware");
}

} // namespace
