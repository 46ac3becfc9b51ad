// Named heaps: the slot table, the fallback to the global heap with its
// reserve block, and the low-memory flag.
#include "shell/debug_trace.h"
#include "shell/error_queue.h"
#include "shell/memory_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> g_trace;

class MemoryManager : public ::testing::Test {
protected:
    void SetUp() override {
        g_trace.clear();
        DbgSetOutputProc([](const char* text) { g_trace.push_back(text); });
        DbgSetFlags(0x100); // trace on, so the fallback path is visible
        ErrClearQueue();
        ASSERT_EQ(MMInit(nullptr), 0);
        ASSERT_NE(MMGlobalHeap(), nullptr);
    }
    void TearDown() override {
        MMTerminate();
        ErrClearQueue();
        DbgSetFlags(0);
        DbgSetOutputProc(nullptr);
    }
    static bool traced(const std::string& text) {
        for (const std::string& t : g_trace)
            if (t.find(text) != std::string::npos)
                return true;
        return false;
    }
};

TEST_F(MemoryManager, FreedSlotIsReusedBeforeTheTableGrows) {
    EXPECT_EQ(MMHeapSlotCount(), 1);
    EXPECT_STREQ(MMHeapName(MMGlobalHeap()), "GlobalHeap");
    MMHeap a = MMHeapCreate("A", 0, 0, 0);
    MMHeap b = MMHeapCreate("B", 0, 4610, 0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(MMHeapSlotCount(), 3);
    EXPECT_EQ(MMHeapUsedCount(), 3);
    int slotA = MMHeapSlotOf(a);
    EXPECT_EQ(MMHeapDestroy(a), 0);
    EXPECT_EQ(MMHeapUsedCount(), 2);
    MMHeap c = MMHeapCreate("C", 0, 0, 0);
    EXPECT_EQ(MMHeapSlotOf(c), slotA);
    EXPECT_EQ(MMHeapSlotCount(), 3) << "a free slot was there, so no growth";
    MMHeap d = MMHeapCreate("D", 0, 0, 0);
    EXPECT_EQ(MMHeapSlotCount(), 4);
    EXPECT_STREQ(MMHeapName(b), "B");
    EXPECT_STREQ(MMHeapName(d), "D");
}

TEST_F(MemoryManager, LongNamesKeepTheirFirst31Characters) {
    std::string name(40, 'n');
    name[30] = 'L';
    MMHeap h = MMHeapCreate(name.c_str(), 0, 0, 0);
    EXPECT_EQ(std::string(MMHeapName(h)), name.substr(0, 31));
}

TEST_F(MemoryManager, DestroyingAStrangerFreesNothing) {
    MMHeap h = MMHeapCreate("H", 0, 0, 0);
    void* block = MMHeapAlloc(h, 64, 1);
    int stranger = 0;
    EXPECT_EQ(MMHeapDestroy(reinterpret_cast<MMHeap>(&stranger)), 1);
    EXPECT_EQ(MMHeapDestroy(nullptr), 1);
    EXPECT_EQ(MemPoolOfPtr(block), reinterpret_cast<MEM_POOL>(h)) << "the heap is still alive";
    EXPECT_EQ(MMHeapDestroy(h), 0);
    EXPECT_EQ(MMHeapDestroy(h), 1);
}

TEST_F(MemoryManager, NullHeapFallsBackToTheGlobalHeapAndGivesUpTheReserve) {
    EXPECT_EQ(MMOnFumes(), 0);
    EXPECT_TRUE(MMHasReserve());
    EXPECT_EQ(MMIsOnFumes(), 0);
    void* block = MMHeapAlloc(nullptr, 100, 1);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(MemPoolOfPtr(block), reinterpret_cast<MEM_POOL>(MMGlobalHeap()));
    EXPECT_EQ(MMIsOnFumes(), 1);
    EXPECT_FALSE(MMHasReserve());
    EXPECT_TRUE(traced("HeapSBlkAlloc failed"));
    EXPECT_TRUE(traced("using reserve tank"));
    EXPECT_EQ(ErrPeekQueue(0, nullptr, nullptr), 0) << "the fallback succeeded: nothing posted";
    // The next low-memory test takes a new reserve and clears the flag.
    EXPECT_EQ(MMOnFumes(), 0);
    EXPECT_TRUE(MMHasReserve());
    EXPECT_EQ(MMIsOnFumes(), 0);
    MMFree(block);
}

TEST_F(MemoryManager, FailedFallbackPostsOutOfMemory) {
    void* block = MMAlloc(size_t(1) << 60, 0);
    EXPECT_EQ(block, nullptr);
    WORD code = 0;
    ASSERT_GE(ErrPeekQueue(0, &code, nullptr), 1);
    ErrPeekQueue(ErrPeekQueue(0, nullptr, nullptr) - 1, &code, nullptr);
    EXPECT_EQ(code, MM_ERR_NO_MEMORY);
    EXPECT_EQ(MMIsOnFumes(), 1);
}

TEST_F(MemoryManager, BlocksZeroFillResizeAndFree) {
    auto* p = static_cast<unsigned char*>(MMAlloc(0, 1));
    ASSERT_NE(p, nullptr);
    EXPECT_GE(MemSizePtr(p), 2u) << "a size of 0 allocates 2 bytes";
    auto* q = static_cast<unsigned char*>(MMAllocTemp(16, 1));
    for (int i = 0; i < 16; ++i)
        ASSERT_EQ(q[i], 0);
    q[0] = 42;
    q = static_cast<unsigned char*>(MMReAlloc(q, 4096, 1));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q[0], 42);
    EXPECT_EQ(q[4095], 0) << "the growth is zero-filled";
    EXPECT_EQ(MMFree(p), nullptr);
    EXPECT_EQ(MMFreeTemp(q), nullptr);
    EXPECT_EQ(MMFree(nullptr), nullptr);
}

TEST_F(MemoryManager, TerminateDestroysEveryHeap) {
    MMHeapCreate("X", 0, 0, 0);
    EXPECT_EQ(MMIsReady(), 1);
    EXPECT_EQ(MMTerminate(), 0);
    EXPECT_EQ(MMIsReady(), 0);
    EXPECT_EQ(MMHeapSlotCount(), 0);
    EXPECT_EQ(MMGlobalHeap(), nullptr);
    EXPECT_EQ(MMTerminate(), 0) << "a second terminate does nothing";
}

TEST(MemoryManagerStart, NoGlobalHeapFailsInitAndLeavesNothingStarted) {
    // Every pool of the heap kit in use: the global heap cannot be created.
    std::vector<MEM_POOL> taken;
    while (MEM_POOL p = MemPoolInit(MEM_POOL_DEFAULT))
        taken.push_back(p);
    ASSERT_FALSE(taken.empty());
    static std::vector<std::string> boxes;
    boxes.clear();
    DbgSetBoxProc([](HWND, const char* text, const char*, UINT) {
        boxes.push_back(text);
        return 1;
    });
    EXPECT_EQ(MMInit(nullptr), 1);
    EXPECT_EQ(MMIsReady(), 0);
    EXPECT_EQ(MMGlobalHeap(), nullptr);
    EXPECT_EQ(MMHeapSlotCount(), 0) << "the table went with the failed start";
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("MMHeapCreate"), std::string::npos) << boxes[0];
    // Once pools are free again the manager starts as usual.
    for (MEM_POOL p : taken)
        MemPoolFree(p);
    EXPECT_EQ(MMInit(nullptr), 0);
    EXPECT_NE(MMGlobalHeap(), nullptr);
    MMTerminate();
    DbgSetBoxProc(nullptr);
}

TEST(MemoryManagerService, MissingScriptHostServiceFailsInit) {
    int boxes = 0;
    static int* counter = &boxes;
    DbgSetBoxProc([](HWND, const char* text, const char* caption, UINT) {
        ++*counter;
        EXPECT_STREQ(caption, "Memory Manager Error");
        EXPECT_NE(std::string(text).find("vrscript.dll"), std::string::npos);
        return 1;
    });
    DbgSetFlags(DBG_SCRIPT_MEMORY);
    EXPECT_EQ(MMInit(nullptr), 1);
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(MMHeapCreate("Y", 0, 0, 0), nullptr) << "no kit and no service: no heap";
    DbgSetFlags(0);
    DbgSetBoxProc(nullptr);
}

} // namespace
