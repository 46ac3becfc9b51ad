// The player binds the library's entries by name and treats a missing one as
// a failure; the names of parts still to come must therefore be absent, and
// every name that is built must resolve.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

namespace {

TEST(LibraryExports, BuiltEntriesResolveAndTheOthersAreAbsent) {
    void* lib = dlopen(STRLIB_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    const char* built[] = {
        "qxSTROpenStrSession", "qxSTRCloseStrSession", "qxSTRGetTableList", "qxSTRSetTable",
        "qxSTRFreeTableList",  "qxSTRCsidConv",        "qxSTRCpyXlate",     "qxSTRnCpyXlate",
        "qxSTRSetTLBPath",     "qxSTRGetTLBPath",      "qxSTRGetTLBInfo",   "qxSTRGetTableInfo",
        "VNLINT_lookup",       "VNLINT_is_leadbyte",   "XlateText",         "qxSTRIXlateChar",
        "qxSTRLen",            "qxSTRLenBytes",
    };
    for (const char* name : built)
        EXPECT_NE(dlsym(lib, name), nullptr) << name;
    // Bound by the player, built with the string operations, collation and
    // breaking still to come.
    const char* later[] = {"qxSTRSprintf", "qxSTRnLenBytes", "qxSTRCmp",
                           "qxSTRLineBrk", "qxSTRIsalpha",   "qxSTRHalf", "qxSTRRunLenEncode"};
    for (const char* name : later)
        EXPECT_EQ(dlsym(lib, name), nullptr) << name;
    // Internals stay inside.
    EXPECT_EQ(dlsym(lib, "_ZN6strlib9loadTableEPKhPS1_"), nullptr);
    dlclose(lib);
}

} // namespace
