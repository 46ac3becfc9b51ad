#include "platform/win32/memory.h"

#include <cstring>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

TEST(MemoryProbe, TellsReadableWritableAndProtectedPages) {
    long page = sysconf(_SC_PAGESIZE);
    // Pages: writable, read-only, writable, protected.
    auto* base = static_cast<char*>(mmap(nullptr, size_t(page) * 4, PROT_READ | PROT_WRITE,
                                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(base, MAP_FAILED);
    char* readOnly = base + page;
    char* none = base + 3 * page;
    base[page - 1] = 'x';
    ASSERT_EQ(mprotect(readOnly, size_t(page), PROT_READ), 0);
    ASSERT_EQ(mprotect(none, size_t(page), PROT_NONE), 0);

    struct Case {
        void* p;
        UINT_PTR size;
        BOOL badRead, badWrite;
    } cases[] = {
        {base, UINT_PTR(page), FALSE, FALSE},
        {base + page - 4, 8, FALSE, TRUE}, // runs into the read-only page
        {readOnly, 16, FALSE, TRUE},
        {none - 1, 2, TRUE, TRUE}, // runs into the protected page
        {none, 0, FALSE, FALSE},
        {nullptr, 1, TRUE, TRUE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsBadReadPtr(c.p, c.size), c.badRead) << c.p;
        EXPECT_EQ(IsBadWritePtr(c.p, c.size), c.badWrite) << c.p;
    }
    EXPECT_EQ(base[page - 1], 'x'); // probing wrote the bytes back unchanged

    std::memcpy(none - 3, "ab", 3);
    EXPECT_FALSE(IsBadStringPtrA(none - 3, 100));
    none[-1] = 'c';
    EXPECT_TRUE(IsBadStringPtrA(none - 3, 100)); // no terminator before the hole
    EXPECT_FALSE(IsBadStringPtrA(none - 3, 3));
    munmap(base, size_t(page) * 4);
}

} // namespace
