#include "platform/kernel/handle_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using platform::HandleKind;
using platform::HandleTable;

TEST(HandleTable, LiveHandlesLookUpAndDeadOnesDoNot) {
    HandleTable<int> table(HandleKind::File);
    void* a = table.add(std::make_unique<int>(1));
    void* b = table.add(std::make_unique<int>(2));
    ASSERT_NE(a, b);
    EXPECT_EQ(*table.get(a), 1);
    EXPECT_EQ(*table.get(b), 2);

    EXPECT_NE(table.remove(a), nullptr);
    EXPECT_EQ(table.get(a), nullptr);
    EXPECT_EQ(table.remove(a), nullptr);

    // The freed slot is reused under a new generation: the stale handle stays dead.
    void* c = table.add(std::make_unique<int>(3));
    EXPECT_NE(c, a);
    EXPECT_EQ(table.get(a), nullptr);
    EXPECT_EQ(*table.get(c), 3);
    EXPECT_EQ(table.size(), 2u);
}

TEST(HandleTable, ForeignAndMadeUpValuesAreRejected) {
    HandleTable<int> files(HandleKind::File);
    HandleTable<int> keys(HandleKind::RegistryKey);
    void* f = files.add(std::make_unique<int>(7));
    EXPECT_EQ(keys.get(f), nullptr);
    for (uintptr_t v : {uintptr_t(0), uintptr_t(1), uintptr_t(-1), uintptr_t(0xDEADBEEF)})
        EXPECT_EQ(files.get(reinterpret_cast<void*>(v)), nullptr) << v;
}

TEST(HandleTable, ManySlotsStayFindableAcrossGrowthAndReuse) {
    // Enough handles to span several storage segments; every other one is
    // removed and its slot reused, and each lookup still finds its own.
    HandleTable<int> table(HandleKind::GdiObject);
    std::vector<void*> handles;
    for (int i = 0; i < 5000; ++i)
        handles.push_back(table.add(std::make_unique<int>(i)));
    for (int i = 0; i < 5000; i += 2)
        ASSERT_NE(table.remove(handles[size_t(i)]), nullptr) << i;
    std::vector<void*> again;
    for (int i = 0; i < 2500; ++i)
        again.push_back(table.add(std::make_unique<int>(10000 + i)));
    EXPECT_EQ(table.size(), 5000u);
    for (int i = 0; i < 5000; ++i) {
        int* v = table.get(handles[size_t(i)]);
        if (i % 2 == 0) {
            EXPECT_EQ(v, nullptr) << i;
        } else {
            ASSERT_NE(v, nullptr) << i;
            EXPECT_EQ(*v, i);
        }
    }
    for (int i = 0; i < 2500; ++i)
        EXPECT_EQ(*table.get(again[size_t(i)]), 10000 + i);
    size_t seen = 0;
    table.forEach([&](void* h, int* v) {
        EXPECT_EQ(table.get(h), v);
        ++seen;
    });
    EXPECT_EQ(seen, 5000u);
    // An index past every slot ever made, with a plausible generation.
    auto past = reinterpret_cast<void*>((uintptr_t(HandleKind::GdiObject) << 48) |
                                        (uintptr_t(1) << 32) | 0x7FFFFFFFu);
    EXPECT_EQ(table.get(past), nullptr);
    EXPECT_EQ(table.remove(past), nullptr);
}

TEST(HandleTable, LookupsWhileOtherThreadsAddAndRemoveNeverAnswerAnotherObject) {
    // Readers look up without the lock. Each object records its own handle:
    // a live handle must find exactly its object and a dead one nothing,
    // while writers churn slots (reusing them under new generations) and
    // grow the table.
    struct Tagged {
        void* self = nullptr;
    };
    HandleTable<Tagged> table(HandleKind::GdiObject);
    // An object that knows its own handle.
    auto addTagged = [&table] {
        auto t = std::make_unique<Tagged>();
        Tagged* raw = t.get();
        raw->self = table.add(std::move(t));
        return raw->self;
    };
    std::vector<void*> fixed;
    for (int i = 0; i < 64; ++i)
        fixed.push_back(addTagged());
    std::vector<void*> dead;
    for (int i = 0; i < 64; ++i) {
        void* h = table.add(std::make_unique<Tagged>());
        table.remove(h);
        dead.push_back(h);
    }

    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> writers;
    for (int w = 0; w < 2; ++w)
        writers.emplace_back([&] {
            std::vector<void*> mine;
            for (int round = 0; round < 20000; ++round) {
                mine.push_back(addTagged());
                if (mine.size() > 40 || (round % 3) == 0) {
                    table.remove(mine.front());
                    mine.erase(mine.begin());
                }
            }
            for (void* h : mine)
                table.remove(h);
        });
    std::vector<std::thread> readers;
    for (int r = 0; r < 2; ++r)
        readers.emplace_back([&] {
            while (!stop.load()) {
                for (void* h : fixed) {
                    Tagged* t = table.get(h);
                    if (!t || t->self != h)
                        ++wrong;
                }
                for (void* h : dead)
                    if (table.get(h))
                        ++wrong;
            }
        });
    for (auto& t : writers)
        t.join();
    stop = true;
    for (auto& t : readers)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(table.size(), fixed.size());
}
