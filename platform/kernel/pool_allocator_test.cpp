#include "platform/kernel/pool_allocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <set>
#include <thread>
#include <vector>

namespace {

std::vector<MEM_ERROR_CODE> g_errors;
MEM_BOOL recordError(MEM_ERROR_INFO* info) {
    g_errors.push_back(info->errorCode);
    return 0;
}

// A fresh pool and an error handler that records what went wrong.
class PoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_errors.clear();
        m_previous = MemSetErrorHandler(recordError);
        pool = MemPoolInit(MEM_POOL_DEFAULT);
        ASSERT_NE(pool, nullptr);
    }
    void TearDown() override {
        if (pool) {
            EXPECT_TRUE(MemPoolFree(pool));
        }
        MemSetErrorHandler(m_previous);
    }
    std::vector<void*> walk() {
        std::vector<void*> seen;
        MEM_POOL_ENTRY e{};
        MEM_POOL_STATUS st;
        while ((st = MemPoolWalk(pool, &e)) == MEM_POOL_OK) {
            EXPECT_EQ(e.pool, pool);
            EXPECT_EQ(e.size, MemSizePtr(e.entry));
            seen.push_back(e.entry);
        }
        EXPECT_EQ(st, MEM_POOL_END);
        return seen;
    }

    MEM_POOL pool = nullptr;
    MEM_ERROR_FN m_previous = nullptr;
};

TEST_F(PoolTest, BlocksKnowTheirPoolAndSize) {
    MEM_POOL other = MemPoolInit(MEM_POOL_DEFAULT);
    struct Case {
        size_t size;
        size_t usableAtLeast;
    };
    const Case cases[] = {{0, 1},       {1, 1},         {16, 16},          {17, 17},
                          {100, 100},   {256, 256},     {4000, 4000},      {8192, 8192},
                          {8193, 8193}, {70000, 70000}, {1 << 20, 1 << 20}};
    for (const Case& c : cases) {
        void* a = MemAllocPtr(pool, c.size, 0);
        void* b = MemAllocPtr(other, c.size, 0);
        ASSERT_NE(a, nullptr) << c.size;
        ASSERT_NE(b, nullptr) << c.size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u) << c.size;
        EXPECT_GE(MemSizePtr(a), c.usableAtLeast) << c.size;
        EXPECT_LT(MemSizePtr(a), c.usableAtLeast * 2 + 16) << c.size;
        EXPECT_EQ(MemPoolOfPtr(a), pool) << c.size;
        EXPECT_EQ(MemPoolOfPtr(b), other) << c.size;
        std::memset(a, 0xAB, MemSizePtr(a)); // the whole usable size is ours
        EXPECT_TRUE(MemFreePtr(a));
        EXPECT_TRUE(MemFreePtr(b));
    }
    EXPECT_TRUE(MemPoolFree(other));
    EXPECT_TRUE(g_errors.empty());
}

TEST_F(PoolTest, ZeroFillOnRequestEvenForRecycledBlocks) {
    for (size_t size : {24u, 200u, 3000u, 20000u}) {
        void* dirty = MemAllocPtr(pool, size, 0);
        std::memset(dirty, 0xCD, MemSizePtr(dirty));
        MemFreePtr(dirty);
        auto* clean = static_cast<unsigned char*>(MemAllocPtr(pool, size, MEM_ZEROINIT));
        ASSERT_NE(clean, nullptr);
        size_t n = MemSizePtr(clean);
        EXPECT_TRUE(std::all_of(clean, clean + n, [](unsigned char c) { return c == 0; })) << size;
        MemFreePtr(clean);
    }
}

TEST_F(PoolTest, ReallocKeepsContentsAndZeroFillsGrowth) {
    auto* p = static_cast<unsigned char*>(MemAllocPtr(pool, 40, 0));
    for (int i = 0; i < 40; ++i)
        p[i] = uint8_t(i + 1);
    size_t oldUsable = MemSizePtr(p);
    for (size_t size : {300u, 9000u, 200000u}) {
        std::memset(p + 40, 0, oldUsable - 40); // what follows our bytes is defined
        p = static_cast<unsigned char*>(MemReAllocPtr(p, size, MEM_ZEROINIT));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(MemPoolOfPtr(p), pool);
        for (int i = 0; i < 40; ++i)
            ASSERT_EQ(p[i], uint8_t(i + 1)) << size;
        size_t n = MemSizePtr(p);
        EXPECT_TRUE(std::all_of(p + 40, p + n, [](unsigned char c) { return c == 0; })) << size;
        oldUsable = n;
    }
    // Shrinking far moves to a smaller class and keeps the head.
    p = static_cast<unsigned char*>(MemReAllocPtr(p, 20, 0));
    EXPECT_LT(MemSizePtr(p), 64u);
    EXPECT_EQ(p[19], 20);
    EXPECT_EQ(MemPoolCount(pool), 1u);
    // In place only: growth beyond the block fails and the block stays.
    EXPECT_EQ(MemReAllocPtr(p, 5000, MEM_RESIZE_IN_PLACE), nullptr);
    EXPECT_EQ(MemSizePtr(p) >= 20, true);
    MemFreePtr(p);
}

TEST_F(PoolTest, CountSizeAndWalkSeeExactlyTheLiveBlocks) {
    std::mt19937 rng(7);
    std::vector<void*> live;
    size_t bytes = 0;
    for (int i = 0; i < 3000; ++i) {
        size_t size = std::uniform_int_distribution<size_t>(1, 300)(rng);
        if (i % 500 == 0)
            size = 20000; // some large blocks in between
        live.push_back(MemAllocPtr(pool, size, 0));
    }
    // Free every third block, so pages hold both kinds.
    std::vector<void*> kept;
    for (size_t i = 0; i < live.size(); ++i) {
        if (i % 3 == 0)
            EXPECT_TRUE(MemFreePtr(live[i]));
        else
            kept.push_back(live[i]);
    }
    for (void* p : kept)
        bytes += MemSizePtr(p);
    EXPECT_EQ(MemPoolCount(pool), kept.size());
    EXPECT_EQ(MemPoolSize(pool), bytes);
    std::vector<void*> seen = walk();
    std::sort(seen.begin(), seen.end());
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(seen, kept);
    EXPECT_TRUE(MemPoolCheck(pool));

    MEM_POOL_INFO info{};
    ASSERT_TRUE(MemPoolInfo(nullptr, kept.front(), &info));
    EXPECT_EQ(info.pool, pool);
    EXPECT_GE(info.reservedBytes, bytes);
}

TEST_F(PoolTest, WalkRefusesAnEntryThatIsNotALiveBlock) {
    void* a = MemAllocPtr(pool, 32, 0);
    void* b = MemAllocPtr(pool, 32, 0);
    MemFreePtr(a);
    MEM_POOL_ENTRY e{};
    e.entry = a;
    EXPECT_EQ(MemPoolWalk(pool, &e), MEM_POOL_BAD_ENTRY);
    e.entry = static_cast<char*>(b) + 16;
    EXPECT_EQ(MemPoolWalk(pool, &e), MEM_POOL_BAD_ENTRY);
    e.entry = nullptr;
    EXPECT_EQ(MemPoolWalk(pool, &e), MEM_POOL_OK);
    EXPECT_EQ(e.entry, b);
    EXPECT_EQ(MemPoolWalk(pool, &e), MEM_POOL_END);
    MemFreePtr(b);
}

TEST_F(PoolTest, CheckFindsADamagedFreeList) {
    void* a = MemAllocPtr(pool, 48, 0);
    void* b = MemAllocPtr(pool, 48, 0);
    MemFreePtr(a);
    EXPECT_TRUE(MemPoolCheck(pool));
    // A write after free overwrites the free-list link.
    std::memset(a, 0x41, 16);
    EXPECT_FALSE(MemPoolCheck(pool));
    ASSERT_FALSE(g_errors.empty());
    EXPECT_EQ(g_errors.back(), MEM_POOL_CORRUPTED);
    // Freeing the pool still works: it releases pages, not blocks.
    (void)b;
}

TEST_F(PoolTest, BadPointersAndPoolsAreErrorsNotCrashes) {
    void* a = MemAllocPtr(pool, 64, 0);
    ASSERT_TRUE(MemFreePtr(a));
    EXPECT_FALSE(MemFreePtr(a)); // double free
    EXPECT_EQ(g_errors.back(), MEM_DOUBLE_FREE);
    EXPECT_EQ(MemSizePtr(a), MEM_ERROR_RET);

    void* b = MemAllocPtr(pool, 64, 0);
    EXPECT_FALSE(MemFreePtr(static_cast<char*>(b) + 16)); // inside a page, not handed out
    EXPECT_EQ(MemSizePtr(static_cast<char*>(b) + 16), MEM_ERROR_RET);
    EXPECT_FALSE(MemFreePtr(nullptr));
    EXPECT_TRUE(MemFreePtr(b));

    MEM_POOL dead = MemPoolInit(MEM_POOL_DEFAULT);
    ASSERT_TRUE(MemPoolFree(dead));
    const MEM_POOL badPools[] = {nullptr, dead, reinterpret_cast<MEM_POOL>(uintptr_t(0x1234)),
                                 reinterpret_cast<MEM_POOL>(~uintptr_t(0))};
    for (MEM_POOL bad : badPools) {
        g_errors.clear();
        EXPECT_EQ(MemAllocPtr(bad, 16, 0), nullptr);
        EXPECT_FALSE(MemPoolFree(bad));
        EXPECT_EQ(MemPoolCount(bad), MEM_ERROR_RET);
        EXPECT_EQ(MemPoolSize(bad), MEM_ERROR_RET);
        EXPECT_FALSE(MemPoolCheck(bad));
        ASSERT_FALSE(g_errors.empty());
        EXPECT_TRUE(std::all_of(g_errors.begin(), g_errors.end(),
                                [](MEM_ERROR_CODE c) { return c == MEM_BAD_POOL; }));
    }
    // A new pool in the freed slot does not revive the old handle.
    MEM_POOL again = MemPoolInit(MEM_POOL_DEFAULT);
    EXPECT_NE(again, dead);
    EXPECT_EQ(MemAllocPtr(dead, 16, 0), nullptr);
    MemPoolFree(again);
}

// Every block boundary of a page is found and nothing between two: each
// size of block, with pages of one size and of several per slab.
TEST_F(PoolTest, OnlyBlockStartsAreBlocks) {
    for (MEM_SIZE pageSize : {MEM_SIZE(0), MEM_SIZE(4096)}) {
        MEM_POOL paged = MemPoolInit(MEM_POOL_DEFAULT);
        MemPoolSetPageSize(paged, pageSize);
        for (size_t size = 16; size <= 8192; size += 16) {
            void* blocks[3];
            for (void*& b : blocks)
                ASSERT_NE(b = MemAllocPtr(paged, size, 0), nullptr);
            size_t usable = MemSizePtr(blocks[1]);
            char* middle = static_cast<char*>(blocks[1]);
            g_errors.clear();
            for (size_t off = 16; off < usable; off += 16) {
                ASSERT_EQ(MemSizePtr(middle + off), MEM_ERROR_RET) << size << " +" << off;
                ASSERT_FALSE(MemFreePtr(middle + off)) << size << " +" << off;
            }
            EXPECT_TRUE(std::all_of(g_errors.begin(), g_errors.end(),
                                    [](MEM_ERROR_CODE c) { return c == MEM_BAD_POINTER; }));
            for (void* b : blocks)
                ASSERT_TRUE(MemFreePtr(b)) << size;
        }
        EXPECT_EQ(MemPoolCount(paged), 0u);
        EXPECT_TRUE(MemPoolCheck(paged));
        EXPECT_TRUE(MemPoolFree(paged));
    }
}

TEST_F(PoolTest, FreeingThePoolFreesEveryBlockAndPagesComeBack) {
    MEM_POOL scratch = MemPoolInit(MEM_POOL_DEFAULT);
    std::vector<void*> blocks;
    for (int i = 0; i < 20000; ++i)
        blocks.push_back(MemAllocPtr(scratch, 16 + (i % 16) * 16, 0));
    blocks.push_back(MemAllocPtr(scratch, 500000, 0));
    EXPECT_EQ(MemPoolCount(scratch), blocks.size());
    ASSERT_TRUE(MemPoolFree(scratch));
    for (void* b : {blocks.front(), blocks[blocks.size() / 2]})
        EXPECT_EQ(MemPoolOfPtr(b), nullptr);
    // Released slabs serve the next pool.
    EXPECT_GT(platform::pool::cachedSlabCount(), 0u);
}

TEST_F(PoolTest, ShrinkGivesBackEmptyPagesOnly) {
    std::vector<void*> blocks;
    for (int i = 0; i < 10000; ++i)
        blocks.push_back(MemAllocPtr(pool, 64, 0));
    void* keep = MemAllocPtr(pool, 64, 0);
    for (void* b : blocks)
        MemFreePtr(b);
    MEM_POOL_INFO before{};
    MemPoolInfo(pool, nullptr, &before);
    size_t held = MemPoolShrink(pool);
    EXPECT_LT(held, before.reservedBytes);
    EXPECT_GT(held, 0u);
    EXPECT_EQ(MemSizePtr(keep), 64u);
    EXPECT_TRUE(MemPoolCheck(pool));
    // The pool still works after shrinking.
    void* more = MemAllocPtr(pool, 64, 0);
    EXPECT_NE(more, keep);
    EXPECT_EQ(MemPoolCount(pool), 2u);
    MemFreePtr(keep);
    MemFreePtr(more);
    EXPECT_EQ(MemPoolShrink(pool), 0u);
}

TEST_F(PoolTest, PageAndFixedBlockSizeSettings) {
    struct Case {
        size_t asked;
        size_t inForce;
    };
    for (const Case& c : {Case{0, 65536}, Case{4610, 8192}, Case{32768, 32768}, Case{1, 4096},
                          Case{1 << 20, 65536}})
        EXPECT_EQ(MemPoolSetPageSize(pool, c.asked), c.inForce) << c.asked;

    ASSERT_TRUE(MemPoolSetBlockSizeFS(pool, 40));
    void* a = MemAllocPtr(pool, 8, 0);
    void* b = MemAllocPtr(pool, 40, 0);
    void* c = MemAllocPtr(pool, 41, 0);
    EXPECT_EQ(MemSizePtr(a), 48u);
    EXPECT_EQ(MemSizePtr(b), 48u);
    MEM_POOL_ENTRY e{};
    std::set<void*> fs;
    while (MemPoolWalk(pool, &e) == MEM_POOL_OK)
        if (e.type == MEM_FS_BLOCK)
            fs.insert(e.entry);
    EXPECT_EQ(fs, (std::set<void*>{a, b}));
    EXPECT_FALSE(MemPoolSetBlockSizeFS(pool, 100)); // fixed-size blocks are live
    MemFreePtr(a);
    MemFreePtr(b);
    EXPECT_TRUE(MemPoolSetBlockSizeFS(pool, 100));
    EXPECT_EQ(MemSizePtr(MemAllocPtr(pool, 60, 0)), 112u);
    EXPECT_FALSE(MemPoolSetBlockSizeFS(pool, 100000));
    MemFreePtr(c);
    EXPECT_TRUE(MemPoolCheck(pool));
}

TEST_F(PoolTest, OutOfMemoryCallsTheHandlerWhichMayAskForARetry) {
    static int calls;
    calls = 0;
    MemSetErrorHandler([](MEM_ERROR_INFO* info) -> MEM_BOOL {
        ++calls;
        EXPECT_EQ(info->errorCode, MEM_OUT_OF_MEMORY);
        EXPECT_EQ(info->errorAPI, MEM_API_ALLOC_PTR);
        return 1;
    });
    EXPECT_EQ(MemAllocPtr(pool, ~size_t(0) / 2, 0), nullptr);
    EXPECT_EQ(calls, 2); // the first failure and the one retry
}

TEST_F(PoolTest, LockNestsAndSerialisesThreads) {
    ASSERT_TRUE(MemPoolLock(pool));
    ASSERT_TRUE(MemPoolLock(pool));
    void* a = MemAllocPtr(pool, 16, 0); // the owner may use its locked pool
    EXPECT_TRUE(MemFreePtr(a));
    EXPECT_TRUE(MemPoolUnlock(pool));
    EXPECT_TRUE(MemPoolUnlock(pool));
    EXPECT_FALSE(MemPoolUnlock(pool)); // not held

    constexpr int kThreads = 4, kRounds = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([this, t] {
            std::vector<void*> mine;
            for (int i = 0; i < kRounds; ++i) {
                mine.push_back(MemAllocPtr(pool, 16 + (i + t) % 200, 0));
                if (i % 3 == 2) {
                    MemFreePtr(mine.back());
                    mine.pop_back();
                }
            }
            for (void* p : mine)
                MemFreePtr(p);
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(MemPoolCount(pool), 0u);
    EXPECT_TRUE(MemPoolCheck(pool));
}

// The thread that made a pool takes it without a locked instruction until
// another thread wants it; each round makes a fresh pool, so that hand-over
// happens while its maker is busy allocating. Every block carries its
// owner's mark: a block handed to two threads at once shows as a changed mark.
TEST_F(PoolTest, ItsMakerAndOtherThreadsShareAPoolWithoutLosingABlock) {
    constexpr int kPools = 20, kOthers = 3, kRounds = 3000;
    auto churn = [](MEM_POOL pool, int who, std::atomic<int>* damaged) {
        std::vector<unsigned char*> mine;
        for (int i = 0; i < kRounds; ++i) {
            size_t size = 16 + size_t(i * 7 + who) % 240;
            auto* b = static_cast<unsigned char*>(MemAllocPtr(pool, size, 0));
            if (!b) {
                ++*damaged;
                return;
            }
            std::memset(b, who + 1, 16);
            mine.push_back(b);
            if (i % 2 == 1) {
                size_t k = size_t(i * 31) % mine.size();
                for (int j = 0; j < 16; ++j)
                    if (mine[k][j] != who + 1)
                        ++*damaged;
                MemFreePtr(mine[k]);
                mine[k] = mine.back();
                mine.pop_back();
            }
        }
        for (unsigned char* b : mine) {
            if (b[0] != who + 1)
                ++*damaged;
            MemFreePtr(b);
        }
    };
    for (int round = 0; round < kPools; ++round) {
        MEM_POOL shared = MemPoolInit(MEM_POOL_DEFAULT);
        ASSERT_NE(shared, nullptr);
        std::atomic<int> damaged{0};
        std::vector<std::thread> others;
        for (int t = 1; t <= kOthers; ++t)
            others.emplace_back(churn, shared, t, &damaged);
        churn(shared, 0, &damaged);
        for (auto& th : others)
            th.join();
        EXPECT_EQ(damaged.load(), 0) << "round " << round;
        EXPECT_EQ(MemPoolCount(shared), 0u);
        EXPECT_TRUE(MemPoolCheck(shared));
        EXPECT_TRUE(MemPoolFree(shared));
    }
    // The maker's own lock still shuts out the others.
    ASSERT_TRUE(MemPoolLock(pool));
    std::atomic<bool> allocated{false};
    std::thread other([&] {
        MemFreePtr(MemAllocPtr(pool, 32, 0));
        allocated = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(allocated.load());
    EXPECT_TRUE(MemPoolUnlock(pool));
    other.join();
    EXPECT_TRUE(allocated.load());
    EXPECT_EQ(MemPoolCount(pool), 0u);
}

TEST(PoolTask, RegistrationIsCounted) {
    EXPECT_TRUE(MemRegisterTask());
    EXPECT_TRUE(MemUnregisterTask());
    EXPECT_FALSE(MemUnregisterTask());
}

} // namespace
