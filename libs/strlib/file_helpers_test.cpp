// The exported file calls: standard modes only, and failures as 1.
#include "strlib_test_support.h"

#include <filesystem>

#include <unistd.h>

namespace {

TEST(FileHelpers, OpensWithStandardModesOnly) {
    auto path =
        std::filesystem::temp_directory_path() / ("strlib_file_" + std::to_string(::getpid()));
    const std::string name = path.string();
    struct Case {
        const char* mode;
        uint32_t result;
    } cases[] = {{"wb", 0}, {"r", 0},   {"rb+", 0}, {"a+b", 0}, {"r+", 0},   {"re", 1},
                 {"wx", 1}, {"rbb", 1}, {"", 1},    {"x", 1},   {nullptr, 1}};
    for (const Case& c : cases) {
        std::FILE* f = reinterpret_cast<std::FILE*>(1);
        EXPECT_EQ(qxFILEOpen(name.c_str(), c.mode, &f), c.result) << (c.mode ? c.mode : "null");
        if (c.result == 0) {
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(qxFILEClose(f), 0u);
        } else {
            EXPECT_EQ(f, nullptr) << "a failed open leaves no stale handle";
        }
    }
    std::filesystem::remove(path);
    std::FILE* f = nullptr;
    EXPECT_EQ(qxFILEOpen(name.c_str(), "r", &f), 1u) << "missing file";
    EXPECT_EQ(qxFILEOpen(nullptr, "r", &f), 1u);
    EXPECT_EQ(qxFILEClose(nullptr), 1u);
}

} // namespace
