#include "platform/kernel/global_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

bool allZero(const void* p, size_t n) {
    auto* c = static_cast<const unsigned char*>(p);
    return std::all_of(c, c + n, [](unsigned char v) { return v == 0; });
}

TEST(GlobalMemory, AllocFlagsGiveFixedOrMoveableBlocks) {
    struct Case {
        UINT flags;
        bool handleIsPointer;
        bool zeroed;
    };
    const Case cases[] = {{GMEM_FIXED, true, false},
                          {GPTR, true, true},
                          {GMEM_MOVEABLE, false, false},
                          {GHND, false, true},
                          {GMEM_MOVEABLE | GMEM_DDESHARE | GMEM_ZEROINIT, false, true}};
    for (const Case& c : cases) {
        HGLOBAL h = GlobalAlloc(c.flags, 300);
        ASSERT_NE(h, nullptr) << c.flags;
        void* p = GlobalLock(h);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p == h, c.handleIsPointer) << c.flags;
        if (c.zeroed) {
            EXPECT_TRUE(allZero(p, 300)) << c.flags;
        }
        std::memset(p, 0x5A, 300);
        EXPECT_EQ(GlobalSize(h), 300u);
        EXPECT_EQ(GlobalHandle(p), h);
        EXPECT_EQ(GlobalFlags(h) & GMEM_DDESHARE, c.flags & GMEM_DDESHARE);
        GlobalUnlock(h);
        EXPECT_EQ(GlobalFree(h), nullptr);
    }
}

TEST(GlobalMemory, LockCountsNest) {
    HGLOBAL h = GlobalAlloc(GHND, 16);
    EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 0u);
    void* a = GlobalLock(h);
    void* b = GlobalLock(h);
    EXPECT_EQ(a, b);
    EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 2u);
    EXPECT_TRUE(GlobalUnlock(h)); // still locked once
    SetLastError(ERROR_GEN_FAILURE);
    EXPECT_FALSE(GlobalUnlock(h)); // now unlocked: FALSE with no error
    EXPECT_EQ(GetLastError(), NO_ERROR);
    EXPECT_FALSE(GlobalUnlock(h)); // was not locked
    EXPECT_EQ(GetLastError(), ERROR_NOT_LOCKED);
    GlobalFree(h);
}

TEST(GlobalMemory, ReAllocKeepsDataAndZeroFillsGrowth) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 8);
    std::memcpy(GlobalLock(h), "abcdefgh", 8);
    // A locked block may move; the handle stays and its lock count too.
    ASSERT_EQ(GlobalReAlloc(h, 100000, GMEM_ZEROINIT), h);
    auto* p = static_cast<char*>(GlobalLock(h));
    EXPECT_EQ(std::memcmp(p, "abcdefgh", 8), 0);
    EXPECT_TRUE(allZero(p + 8, 100000 - 8));
    EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 2u);
    EXPECT_EQ(GlobalSize(h), 100000u);
    EXPECT_EQ(GlobalHandle(p), h);
    GlobalUnlock(h);
    GlobalUnlock(h);

    // Size 0 on an unlocked moveable block discards it; the handle lives on.
    ASSERT_EQ(GlobalReAlloc(h, 0, GMEM_MOVEABLE), h);
    EXPECT_EQ(GlobalSize(h), 0u);
    EXPECT_TRUE(GlobalFlags(h) & GMEM_DISCARDED);
    EXPECT_EQ(GlobalLock(h), nullptr);
    ASSERT_EQ(GlobalReAlloc(h, 32, GMEM_ZEROINIT), h);
    EXPECT_TRUE(allZero(GlobalLock(h), 32));
    GlobalUnlock(h);
    EXPECT_EQ(GlobalFree(h), nullptr);
}

TEST(GlobalMemory, FixedBlocksMoveOnlyWhenAllowed) {
    HGLOBAL h = GlobalAlloc(GMEM_FIXED, 64);
    std::memset(h, 7, 64);
    EXPECT_EQ(GlobalReAlloc(h, 32, 0), h); // shrinking stays in place
    EXPECT_EQ(GlobalSize(h), 32u);
    EXPECT_EQ(GlobalReAlloc(h, 1 << 20, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    HGLOBAL moved = GlobalReAlloc(h, 1 << 20, GMEM_MOVEABLE);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(static_cast<unsigned char*>(moved)[31], 7);
    EXPECT_EQ(GlobalSize(moved), size_t(1) << 20);
    EXPECT_EQ(GlobalFree(moved), nullptr);
}

TEST(GlobalMemory, ModifyChangesFlagsWithoutTouchingData) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 10);
    void* p = GlobalLock(h);
    EXPECT_EQ(GlobalReAlloc(h, 0, GMEM_MODIFY | GMEM_DISCARDABLE), h);
    EXPECT_TRUE(GlobalFlags(h) & GMEM_DISCARDABLE);
    EXPECT_EQ(GlobalSize(h), 10u);
    EXPECT_EQ(GlobalLock(h), p);
    GlobalUnlock(h);
    GlobalUnlock(h);
    GlobalFree(h);

    // A fixed block made moveable keeps its data under a new handle.
    HGLOBAL f = GlobalAlloc(GMEM_FIXED, 4);
    std::memcpy(f, "wxyz", 4);
    HGLOBAL m = GlobalReAlloc(f, 0, GMEM_MODIFY | GMEM_MOVEABLE);
    ASSERT_NE(m, nullptr);
    EXPECT_NE(m, f);
    EXPECT_EQ(GlobalLock(m), f);
    EXPECT_EQ(GlobalFree(f), f); // the old handle is gone
    GlobalUnlock(m);
    EXPECT_EQ(GlobalFree(m), nullptr);
}

TEST(GlobalMemory, BadHandlesAreErrors) {
    HGLOBAL freed = GlobalAlloc(GHND, 8);
    GlobalFree(freed);
    int local = 0;
    const HGLOBAL bad[] = {nullptr, freed, &local, reinterpret_cast<HGLOBAL>(uintptr_t(0x10))};
    for (HGLOBAL h : bad) {
        SetLastError(0);
        EXPECT_EQ(GlobalLock(h), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_FALSE(GlobalUnlock(h));
        EXPECT_EQ(GlobalSize(h), 0u);
        EXPECT_EQ(GlobalFlags(h), GMEM_INVALID_HANDLE);
        EXPECT_EQ(GlobalReAlloc(h, 10, 0), nullptr);
        EXPECT_EQ(GlobalFree(h), h);
        EXPECT_EQ(GlobalHandle(h), nullptr);
    }
}

} // namespace
