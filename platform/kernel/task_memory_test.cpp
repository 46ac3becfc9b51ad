#include "platform/kernel/task_memory.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(TaskMemory, AllocReallocFreeKeepContents) {
    auto* p = static_cast<char*>(CoTaskMemAlloc(6));
    ASSERT_NE(p, nullptr);
    std::memcpy(p, "hello", 6);
    p = static_cast<char*>(CoTaskMemRealloc(p, 100000));
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p, "hello");
    EXPECT_EQ(CoTaskMemRealloc(p, 0), nullptr); // size 0 frees
    void* fresh = CoTaskMemRealloc(nullptr, 8); // null reallocates as alloc
    EXPECT_NE(fresh, nullptr);
    CoTaskMemFree(fresh);
    CoTaskMemFree(nullptr);
    EXPECT_EQ(CoTaskMemAlloc(~SIZE_T(0)), nullptr);
}

TEST(TaskMemory, CoGetMallocGivesTheTaskAllocator) {
    IMalloc* m = nullptr;
    EXPECT_EQ(CoGetMalloc(MEMCTX_SHARED, &m), E_INVALIDARG);
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(CoGetMalloc(MEMCTX_TASK, nullptr), E_POINTER);
    ASSERT_EQ(CoGetMalloc(MEMCTX_TASK, &m), S_OK);
    ASSERT_NE(m, nullptr);

    // Blocks of the object and of CoTaskMem* are one kind.
    void* a = m->Alloc(40);
    EXPECT_EQ(m->GetSize(a), 40u);
    EXPECT_EQ(m->DidAlloc(a), 1);
    a = CoTaskMemRealloc(a, 80);
    EXPECT_EQ(m->GetSize(a), 80u);
    int local[8] = {};
    EXPECT_EQ(m->DidAlloc(&local[4]), 0);
    EXPECT_EQ(m->DidAlloc(nullptr), -1);
    EXPECT_EQ(m->GetSize(nullptr), SIZE_T(-1));
    m->Free(a);

    void* unk = nullptr;
    EXPECT_EQ(m->QueryInterface(IID_IUnknown, &unk), S_OK);
    EXPECT_EQ(unk, static_cast<void*>(m));
    const IID other = pgtOleIid(0x0B);
    EXPECT_EQ(m->QueryInterface(other, &unk), E_NOINTERFACE);
    EXPECT_EQ(unk, nullptr);
    m->Release();
}

} // namespace
