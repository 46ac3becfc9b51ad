// The player binds the library's entries by name and treats a missing one as
// a failure: every one of them must resolve, and internals stay hidden.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

namespace {

TEST(LibraryExports, BuiltEntriesResolveAndTheOthersAreAbsent) {
    void* lib = dlopen(STRLIB_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    // The 54 entries the player binds, and a few others of the library.
    const char* built[] = {
        "qxSTROpenStrSession", "qxSTRCloseStrSession", "qxSTRGetTableList", "qxSTRSetTable",
        "qxSTRFreeTableList",  "qxSTRCsidConv",        "qxSTRSprintf",      "qxSTRCat",
        "qxSTRnCat",           "qxSTRCpy",             "qxSTRnCpy",         "qxSTRTerm",
        "qxSTRCpyXlate",       "qxSTRnCpyXlate",       "qxSTRHalf",         "qxSTRFull",
        "qxSTRConv",           "qxSTRAtoi",            "qxSTRAtol",         "qxSTRAtof",
        "qxSTRChr",            "qxSTRrChr",            "qxSTRcSpn",         "qxSTRSpn",
        "qxSTRStr",            "qxSTRPbrk",            "qxSTRTok",          "qxSTRCmp",
        "qxSTRnCmp",           "qxSTREqual",           "qxSTRLen",          "qxSTRLenBytes",
        "qxSTRnLenBytes",      "qxSTRSizeofNull",      "qxSTRIsalpha",      "qxSTRIsalnum",
        "qxSTRIsascii",        "qxSTRIscntrl",         "qxSTRIsdigit",      "qxSTRIslower",
        "qxSTRIspunct",        "qxSTRIsspace",         "qxSTRIsforcebrk",   "qxSTRIsupper",
        "qxSTRIsxdigit",       "qxSTRIsleadbyte",      "qxSTRRunLenDecode", "qxSTRRunLenEncode",
        "qxSTRSetTLBPath",     "qxSTRGetTLBPath",      "qxSTRGetTLBInfo",   "qxSTRGetTableInfo",
        "VNLINT_lookup",       "VNLINT_is_leadbyte",   "XlateText",         "qxSTRIXlateChar",
        "qxSTRnEqual",         "qxSTRLoadCollation",   "qxSTRGetCharSetFromText",
        "qxSTRLineBrk",        "qxSTRNextWord",        "qxSTRPrevWord",     "qxSTRNext",
        "qxSTRPrev",           "qxSTRnLineBrkExt",     "qxSTRnNextSentence",
    };
    for (const char* name : built)
        EXPECT_NE(dlsym(lib, name), nullptr) << name;
    // Internals stay inside.
    EXPECT_EQ(dlsym(lib, "_ZN6strlib9loadTableEPKhPS1_"), nullptr);
    dlclose(lib);
}

} // namespace
