// Mappings of files: a view shows the file and what is written to it later,
// outlives its mapping handle and the file handle, writes through a
// writable view reach the file, and wrong requests are refused.
#include "platform/win32/kernel.h"

#include "platform/testkit/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(FileMapping, ViewsShowTheFileAndLaterWritesAndOutliveTheirHandles) {
    const testkit::TempDir dir;
    const std::string path = (dir.path() / "rows.bin").string();
    HANDLE f = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    std::string data(200000, 'a');
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(f, data.data(), DWORD(data.size()), &n, nullptr));
    HANDLE m = CreateFileMappingA(f, nullptr, PAGE_READONLY, 0, 0, nullptr);
    ASSERT_NE(m, nullptr);
    auto* view = static_cast<const char*>(MapViewOfFile(m, FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(std::string(view, data.size()), data);
    auto* tail = static_cast<const char*>(MapViewOfFile(m, FILE_MAP_READ, 0, 0x20000, 100));
    ASSERT_NE(tail, nullptr);
    EXPECT_EQ(tail[0], 'a');
    EXPECT_TRUE(UnmapViewOfFile(tail));
    // A write through the file handle shows in the view at once.
    SetFilePointer(f, 70000, nullptr, FILE_BEGIN);
    ASSERT_TRUE(WriteFile(f, "xyz", 3, &n, nullptr));
    EXPECT_EQ(std::string(view + 70000, 3), "xyz");
    EXPECT_TRUE(CloseHandle(m));
    EXPECT_TRUE(CloseHandle(f));
    EXPECT_EQ(view[199999], 'a');
    EXPECT_TRUE(UnmapViewOfFile(view));
    EXPECT_FALSE(UnmapViewOfFile(view));

    // A writable view writes the file.
    f = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
    m = CreateFileMappingA(f, nullptr, PAGE_READWRITE, 0, 0, nullptr);
    ASSERT_NE(m, nullptr);
    auto* rw = static_cast<char*>(MapViewOfFile(m, FILE_MAP_WRITE, 0, 0, 10));
    ASSERT_NE(rw, nullptr);
    std::memcpy(rw, "hello", 5);
    EXPECT_TRUE(UnmapViewOfFile(rw));
    char back[5] = {};
    SetFilePointer(f, 0, nullptr, FILE_BEGIN);
    ASSERT_TRUE(ReadFile(f, back, 5, &n, nullptr));
    EXPECT_EQ(std::string(back, 5), "hello");
    CloseHandle(m);
    CloseHandle(f);
}

TEST(FileMapping, WrongRequestsAreRefused) {
    const testkit::TempDir dir;
    const std::string path = (dir.path() / "small.bin").string();
    HANDLE f = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    EXPECT_EQ(CreateFileMappingA(f, nullptr, PAGE_READONLY, 0, 0, nullptr), nullptr)
        << "an empty file";
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(f, "0123456789", 10, &n, nullptr));
    EXPECT_EQ(CreateFileMappingA(f, nullptr, PAGE_READONLY, 0, 11, nullptr), nullptr)
        << "larger than the file";
    EXPECT_EQ(CreateFileMappingA(f, nullptr, PAGE_READONLY, 0, 0, "named"), nullptr);
    EXPECT_EQ(CreateFileMappingA(f, nullptr, 0x40, 0, 0, nullptr), nullptr);
    EXPECT_EQ(CreateFileMappingA(nullptr, nullptr, PAGE_READONLY, 0, 0, nullptr), nullptr);
    HANDLE m = CreateFileMappingA(f, nullptr, PAGE_READONLY, 0, 0, nullptr);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(MapViewOfFile(m, FILE_MAP_WRITE, 0, 0, 0), nullptr) << "read-only mapping";
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_EQ(MapViewOfFile(m, FILE_MAP_READ, 0, 0, 11), nullptr) << "past the end";
    EXPECT_EQ(MapViewOfFile(m, FILE_MAP_READ, 0, 4, 1), nullptr) << "unaligned offset";
    EXPECT_EQ(MapViewOfFile(f, FILE_MAP_READ, 0, 0, 0), nullptr) << "not a mapping";
    EXPECT_TRUE(CloseHandle(m));
    EXPECT_FALSE(CloseHandle(m));
    CloseHandle(f);
}

} // namespace
