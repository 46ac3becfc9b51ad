#include "platform/kernel/critical_section.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(CriticalSection, OwnerMayEnterAgainAndOthersWait) {
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    EnterCriticalSection(&cs);
    EnterCriticalSection(&cs);
    EXPECT_TRUE(TryEnterCriticalSection(&cs));
    EXPECT_EQ(cs.recursionCount, 3);

    bool otherGotIt = true;
    std::thread([&] {
        otherGotIt = TryEnterCriticalSection(&cs);
        LeaveCriticalSection(&cs); // not the owner: nothing happens
    }).join();
    EXPECT_FALSE(otherGotIt);
    EXPECT_EQ(cs.recursionCount, 3);

    LeaveCriticalSection(&cs);
    LeaveCriticalSection(&cs);
    LeaveCriticalSection(&cs);
    LeaveCriticalSection(&cs); // one too many: ignored
    EXPECT_EQ(cs.recursionCount, 0);
    std::thread([&] {
        otherGotIt = TryEnterCriticalSection(&cs);
        if (otherGotIt)
            LeaveCriticalSection(&cs);
    }).join();
    EXPECT_TRUE(otherGotIt);
    DeleteCriticalSection(&cs);
}

TEST(CriticalSection, SerialisesACounter) {
    CRITICAL_SECTION cs;
    ASSERT_TRUE(InitializeCriticalSectionAndSpinCount(&cs, 4000));
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                EnterCriticalSection(&cs);
                EnterCriticalSection(&cs);
                ++counter;
                LeaveCriticalSection(&cs);
                LeaveCriticalSection(&cs);
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(counter, 80000);
    DeleteCriticalSection(&cs);
}

} // namespace
