#include "platform/kernel/handle_table.h"

#include <gtest/gtest.h>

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
