// Scoped guards: whatever exit a scope takes, the selected object goes back,
// the DC goes and the block is freed, once.
#include "shell/scoped_handles.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(ScopedSelect, EveryExitPutsThePreviousObjectBack) {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP first = CreateBitmap(4, 4, 1, 32, nullptr);
    HBITMAP second = CreateBitmap(4, 4, 1, 32, nullptr);
    HGDIOBJ original = SelectObject(dc, first);
    auto drawWith = [&](bool leaveEarly) {
        ScopedSelect select(dc, second);
        EXPECT_TRUE(select.selected());
        EXPECT_EQ(GetCurrentObject(dc, OBJ_BITMAP), second);
        if (leaveEarly)
            return 1;
        PatBlt(dc, 0, 0, 4, 4, WHITENESS);
        return 0;
    };
    for (bool early : {true, false}) {
        drawWith(early);
        EXPECT_EQ(GetCurrentObject(dc, OBJ_BITMAP), first) << early;
    }
    {
        ScopedSelect nothing(dc, nullptr); // nothing selected, nothing put back
        EXPECT_FALSE(nothing.selected());
    }
    EXPECT_EQ(GetCurrentObject(dc, OBJ_BITMAP), first);
    SelectObject(dc, original);
    DeleteDC(dc);
    DeleteObject(first);
    DeleteObject(second);
}

TEST(ScopedMemoryDC, TheDCGoesWithTheScope) {
    HDC kept = nullptr;
    {
        ScopedMemoryDC memory(nullptr);
        ASSERT_TRUE(memory);
        kept = memory.get();
        EXPECT_NE(GetObjectType(kept), 0u);
    }
    EXPECT_EQ(GetObjectType(kept), 0u) << "a deleted DC is a stale handle";
}

std::vector<void*> g_freed;
void* recordFree(void* block) {
    g_freed.push_back(block);
    return nullptr;
}

TEST(ScopedBlock, FreesOnceUnlessHandedOn) {
    int a = 0, b = 0;
    g_freed.clear();
    {
        ScopedBlock<recordFree> owned(&a);
        ScopedBlock<recordFree> handedOn(&b);
        ScopedBlock<recordFree> none;
        EXPECT_EQ(handedOn.release(), &b);
        EXPECT_FALSE(handedOn);
        EXPECT_FALSE(none);
        EXPECT_EQ(owned.get<int>(), &a);
    }
    EXPECT_EQ(g_freed, std::vector<void*>{&a});
}

} // namespace
