// Every shipped library loads through the module layer by its module name
// (VRDOCFIL.DLL and the like) from the folder the build puts it in, with
// all its symbols resolved.
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Shipped {
    const char* module;
    const char* folder;
};

constexpr Shipped kShipped[] = {
#include "shipped_libraries.inc"
};

TEST(ShippedLibraries, EachLoadsByItsModuleName) {
    for (const Shipped& s : kShipped) {
        platform::clearExtLibPath();
        platform::appendExtLibPath(s.folder);
        HMODULE module = LoadLibraryA(s.module);
        ASSERT_NE(module, nullptr) << s.module << " in " << s.folder << ": "
                                   << platform::lastLibraryError();
        char file[4096] = "";
        ASSERT_GT(GetModuleFileNameA(module, file, sizeof file), 0u) << s.module;
        EXPECT_EQ(std::string(file).rfind(std::string(s.folder) + "/", 0), 0u)
            << s.module << " came from " << file;
        EXPECT_TRUE(FreeLibrary(module)) << s.module;
    }
    platform::clearExtLibPath();
}

} // namespace
