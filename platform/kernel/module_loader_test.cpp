#include "platform/kernel/module_loader.h"
#include "platform/testkit/temp_dir.h"
#include "platform/testkit/temp_registry.h"
#include "platform/win32/registry.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <link.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace platform;

namespace {

// A small real library to load under made-up names: a copy of zlib, which
// the build needs anyway.
fs::path zlibFile() {
    void* h = dlopen("libz.so.1", RTLD_NOW);
    if (!h)
        return {};
    struct link_map* map = nullptr;
    dlinfo(h, RTLD_DI_LINKMAP, &map);
    fs::path path = map ? fs::path(map->l_name) : fs::path();
    dlclose(h);
    return path;
}

class ModuleLoader : public ::testing::Test {
protected:
    void SetUp() override {
        m_zlib = zlibFile();
        ASSERT_FALSE(m_zlib.empty()) << "zlib not found";
        clearExtLibPath();
    }
    void TearDown() override { clearExtLibPath(); }

    void placeLibrary(const fs::path& dir, const std::string& name) {
        fs::create_directories(dir);
        fs::copy_file(m_zlib, dir / name, fs::copy_options::overwrite_existing);
    }

    testkit::TempDir m_dir;
    fs::path m_zlib;
};

} // namespace

TEST(ModuleNames, DllNamesMapToSharedObjectsInTheSameDirectory) {
    struct Case {
        const char* name;
        const char* file;
    };
    const Case cases[] = {
        {"VRSTRLIB.DLL", "libvrstrlib.so"},
        {"vrstrlib.dll", "libvrstrlib.so"},
        {"VrStrLib", "libvrstrlib.so"},
        {"VWRESDE.DLL", "libvwresde.so"},
        {"C:\\VARLO\\Player\\FNTMAP.DLL", "C:/VARLO/Player/libfntmap.so"},
        {"/opt/varlo/player/Gdmpos2.dll", "/opt/varlo/player/libgdmpos2.so"},
        {"libalready.so", "libalready.so"},
        {"/usr/lib/libz.so.1", "/usr/lib/libz.so.1"},
        {"NAME.DRV", "libname.drv.so"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(libraryFileName(c.name), c.file) << c.name;
}

TEST_F(ModuleLoader, SearchesProgramDirectoryThenTheExtendedPathNeverTheWorkingDirectory) {
    fs::path a = m_dir.path() / "a", b = m_dir.path() / "b", cwd = m_dir.path() / "cwd";
    fs::create_directories(a);
    placeLibrary(b, "libzfix.so");
    placeLibrary(cwd, "libzcwd.so");
    appendExtLibPath((a.string() + ";; " + b.string() + "/ ;relative\\dir;C:\\UNMAPPED").c_str());
    EXPECT_EQ(extLibPath(), (std::vector<std::string>{a.string(), b.string()}));

    std::string prog = programDirectory();
    SetLastError(0);
    EXPECT_EQ(LoadLibraryA("NOSUCH.DLL"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
    EXPECT_EQ(lastLibrarySearch(),
              (std::vector<std::string>{prog + "/libnosuch.so", a.string() + "/libnosuch.so",
                                        b.string() + "/libnosuch.so"}));

    HMODULE m = LoadLibraryA("ZFIX.DLL");
    ASSERT_NE(m, nullptr) << lastLibraryError();
    EXPECT_EQ(lastLibrarySearch().back(), b.string() + "/libzfix.so");
    EXPECT_TRUE(FreeLibrary(m));
    // A DOS path on a drive that maps nowhere: looked for by its name.
    m = LoadLibraryA("C:\\VARLO\\PLAYER\\ZFIX.DLL");
    ASSERT_NE(m, nullptr) << lastLibraryError();
    EXPECT_EQ(lastLibrarySearch().size(), 3u);
    EXPECT_TRUE(FreeLibrary(m));

    // A library that lies only in the working directory is not found.
    fs::path saved = fs::current_path();
    fs::current_path(cwd);
    EXPECT_EQ(LoadLibraryA("ZCWD.DLL"), nullptr);
    fs::current_path(saved);
    for (const std::string& tried : lastLibrarySearch())
        EXPECT_EQ(tried.front(), '/') << tried;
}

TEST_F(ModuleLoader, AbsolutePathsAreTriedAsGivenWithDosSeparatorsAndCase) {
    placeLibrary(m_dir.path() / "Player", "libzabs.so");
    std::string dir = m_dir.str();
    std::transform(dir.begin(), dir.end(), dir.begin(),
                   [](unsigned char c) { return char(std::toupper(c)); });
    std::replace(dir.begin(), dir.end(), '/', '\\');
    // Upper case throughout, as a path composed from registry roots may be.
    HMODULE m = LoadLibraryA((dir + "\\PLAYER\\ZABS.DLL").c_str());
    ASSERT_NE(m, nullptr) << lastLibraryError();
    EXPECT_EQ(lastLibrarySearch(),
              (std::vector<std::string>{(m_dir.path() / "Player" / "libzabs.so").string()}));
    char name[MAX_PATH];
    EXPECT_EQ(GetModuleFileNameA(m, name, sizeof name),
              (m_dir.path() / "Player" / "libzabs.so").string().size());
    EXPECT_EQ(std::string(name), (m_dir.path() / "Player" / "libzabs.so").string());
    FreeLibrary(m);
}

TEST_F(ModuleLoader, LoadsAreCountedAndExportsAreTheLibrarysOwn) {
    placeLibrary(m_dir.path(), "libzcount.so");
    appendExtLibPath(m_dir.str());
    EXPECT_EQ(GetModuleHandleA("ZCOUNT.DLL"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));

    HMODULE first = LoadLibraryA("zcount.dll");
    ASSERT_NE(first, nullptr) << lastLibraryError();
    HMODULE second = LoadLibraryA("ZCOUNT");
    EXPECT_EQ(first, second);
    EXPECT_EQ(GetModuleHandleA("ZCount.DLL"), first);

    using Version = const char* (*)();
    auto version =
        reinterpret_cast<Version>(reinterpret_cast<void*>(GetProcAddress(first, "zlibVersion")));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version()[0], '1');
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(first, "noSuchEntry"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PROC_NOT_FOUND));
    // Found through the library's dependencies, but not its export.
    EXPECT_EQ(GetProcAddress(first, "malloc"), nullptr);
    EXPECT_EQ(GetProcAddress(first, MAKEINTRESOURCEA(3)), nullptr);

    EXPECT_TRUE(FreeLibrary(first));
    EXPECT_NE(GetProcAddress(first, "zlibVersion"), nullptr) << "one load is left";
    EXPECT_TRUE(FreeLibrary(second));
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(first, "zlibVersion"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(FreeLibrary(first));
    EXPECT_EQ(GetModuleHandleA("ZCOUNT.DLL"), nullptr);
}

TEST_F(ModuleLoader, TheProgramIsTheNullModule) {
    HMODULE program = GetModuleHandleA(nullptr);
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(GetModuleHandleA(nullptr), program);
    EXPECT_TRUE(FreeLibrary(program)) << "never unloaded";
    EXPECT_NE(GetProcAddress(nullptr, "malloc"), nullptr);
    EXPECT_NE(moduleNativeHandle(nullptr), nullptr);

    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    std::string exe(self, size_t(n));
    char name[MAX_PATH];
    EXPECT_EQ(GetModuleFileNameA(nullptr, name, sizeof name), exe.size());
    EXPECT_EQ(name, exe);
    EXPECT_EQ(programDirectory(), fs::path(exe).parent_path().string());

    // Too small: cut, terminated, the size returned.
    SetLastError(0);
    EXPECT_EQ(GetModuleFileNameA(nullptr, name, 5), 5u);
    EXPECT_EQ(std::string(name), exe.substr(0, 4));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));

    // A library linked into the program is found without being loaded again.
    HMODULE kernel = GetModuleHandleA("PLATFORM_KERNEL.DLL");
    ASSERT_NE(kernel, nullptr);
    EXPECT_EQ(GetModuleHandleA("platform_kernel"), kernel);
    EXPECT_NE(GetProcAddress(kernel, "_Z12LoadLibraryAPKc"), nullptr);
    EXPECT_EQ(GetProcAddress(kernel, "malloc"), nullptr);
    EXPECT_EQ(LoadLibraryA("PLATFORM_KERNEL.DLL"), kernel);
    EXPECT_TRUE(FreeLibrary(kernel));
    ASSERT_GT(GetModuleFileNameA(kernel, name, sizeof name), 0u);
    EXPECT_EQ(fs::path(name).filename(), "libplatform_kernel.so");

    HMODULE bogus = reinterpret_cast<HMODULE>(uintptr_t(0x1234));
    EXPECT_EQ(GetModuleFileNameA(bogus, name, sizeof name), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(FreeLibrary(bogus));
    EXPECT_EQ(LoadLibraryA(nullptr), nullptr);
    EXPECT_EQ(LoadLibraryExA("X.DLL", nullptr, 0x100), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST_F(ModuleLoader, ExtendedPathEntriesInDosFormFollowTheDriveMap) {
    placeLibrary(m_dir.path() / "Varlo" / "Player", "libzdrive.so");
    static std::string target;
    target = m_dir.str();
    PlatformSetDriveMap([](char drive, char* directory, DWORD size) -> BOOL {
        if (drive != 'Q' || target.size() >= size)
            return FALSE;
        std::memcpy(directory, target.c_str(), target.size() + 1);
        return TRUE;
    });

    appendExtLibPath("Q:\\varlo\\PLAYER;");
    ASSERT_EQ(extLibPath().size(), 1u);
    EXPECT_EQ(extLibPath()[0], target + "/varlo/PLAYER");
    HMODULE m = LoadLibraryA("ZDRIVE.DLL");
    PlatformSetDriveMap(nullptr);
    ASSERT_NE(m, nullptr) << lastLibraryError();
    FreeLibrary(m);
}
