// Quicksort, the circular page list, the atom name table and whole files
// moved through global memory.
#include "platform/testkit/temp_dir.h"
#include "shell/memory_manager.h"
#include "shell/sort_list_atoms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

class WithHeaps : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(MMInit(nullptr), 0); }
    void TearDown() override {
        UtilAtomDeleteAll();
        MMTerminate();
    }
};

using UtilQSortTest = WithHeaps;

TEST_F(UtilQSortTest, SortsAndKeepsEveryElement) {
    std::mt19937 rng(5);
    for (int n : {0, 1, 2, 3, 17, 500}) {
        std::vector<int> v(static_cast<size_t>(n));
        for (int& x : v)
            x = int(rng() % 50);
        std::vector<int> expected = v;
        std::sort(expected.begin(), expected.end());
        UtilQSort(v.data(), n, sizeof(int), [](const void* a, const void* b) {
            return *static_cast<const int*>(a) - *static_cast<const int*>(b);
        });
        EXPECT_EQ(v, expected) << n;
    }
    struct Pair {
        int key, id;
    };
    std::vector<Pair> same = {{1, 0}, {1, 1}, {1, 2}, {1, 3}};
    UtilQSort(same.data(), 4, sizeof(Pair), [](const void*, const void*) { return 0; });
    std::vector<int> ids;
    for (const Pair& p : same)
        ids.push_back(p.id);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<int>{0, 1, 2, 3})) << "a permutation of the elements";
}

class CList : public ::testing::Test {
protected:
    UtilCListNode head, a, b, c, d;
    void SetUp() override {
        UtilCListInit(&head);
        ASSERT_EQ(UtilCListInsert(&head, &a, -1), 1);
        ASSERT_EQ(UtilCListInsert(&head, &b, -1), 1);
        ASSERT_EQ(UtilCListInsert(&head, &c, -1), 1);
    }
    std::vector<UtilCListNode*> members() {
        std::vector<UtilCListNode*> m;
        for (UtilCListNode* p = head.next; p != &head; p = p->next) {
            EXPECT_EQ(p->next->previous, p) << "links agree both ways";
            m.push_back(p);
        }
        return m;
    }
};

TEST_F(CList, PositionsCountBothWays) {
    const struct {
        int n;
        UtilCListNode* node;
    } cases[] = {{0, &head}, {1, &a}, {3, &c}, {4, nullptr}, {-1, &c}, {-3, &a}, {-4, nullptr}};
    for (const auto& k : cases)
        EXPECT_EQ(UtilCListNth(&head, k.n), k.node) << k.n;
    EXPECT_EQ(UtilCListCount(&head), 3);
    EXPECT_EQ(UtilCListCount(nullptr), 0);
    EXPECT_EQ(UtilCListIndex(&head, &b), 2);
    EXPECT_EQ(UtilCListIndex(&head, &d), 0);
}

TEST_F(CList, InsertRemoveAndMove) {
    EXPECT_EQ(UtilCListInsert(&head, &d, 5), 0) << "no anchor";
    EXPECT_EQ(UtilCListInsert(&head, &d, 1), 1);
    EXPECT_EQ(members(), (std::vector<UtilCListNode*>{&d, &a, &b, &c}));
    EXPECT_EQ(UtilCListRemove(&head, 0), nullptr);
    EXPECT_EQ(UtilCListRemove(&head, 1), &d);
    EXPECT_EQ(UtilCListInsert(&head, &d, 0), 1) << "0 also makes the first member";
    EXPECT_EQ(members(), (std::vector<UtilCListNode*>{&d, &a, &b, &c}));
    EXPECT_EQ(UtilCListRemove(&head, -1), &c);
    EXPECT_EQ(UtilCListMove(&head, 1, -1), 1);
    EXPECT_EQ(members(), (std::vector<UtilCListNode*>{&a, &b, &d}));
    EXPECT_EQ(UtilCListMove(&head, 1, 9), 0);
    EXPECT_EQ(UtilCListCount(&head), 3) << "a failed move loses nothing";
    EXPECT_EQ(UtilCListMove(&head, 7, 1), 0);
}

TEST_F(CList, ForEachMayUnlinkTheNodeItVisits) {
    static UtilCListNode* s_head;
    s_head = &head;
    LONG_PTR r = UtilCListForEach(&head, head.next, [](UtilCListNode* n, LONG_PTR data) {
        UtilCListRemove(s_head, UtilCListIndex(s_head, n));
        return data + 1;
    }, 10);
    EXPECT_EQ(r, 11);
    EXPECT_EQ(UtilCListCount(&head), 0);
    EXPECT_EQ(UtilCListForEach(&head, &head, nullptr, 0), 0);
}

using AtomTable = WithHeaps;

TEST_F(AtomTable, NamesShareEntriesWithoutRegardToCase) {
    WORD helv = UtilAtomAdd("Helvetica");
    ASSERT_NE(helv, 0);
    EXPECT_EQ(UtilAtomAdd("HELVETICA"), helv);
    EXPECT_STREQ(UtilAtomName(helv), "Helvetica") << "the first spelling stays";
    std::vector<WORD> indexes;
    for (int i = 0; i < 12; ++i)
        indexes.push_back(UtilAtomAdd(("Face" + std::to_string(i)).c_str()));
    EXPECT_EQ(indexes.back(), 13) << "the table grew past its first capacity";
    EXPECT_STREQ(UtilAtomName(helv), "Helvetica") << "entries survive growth";
    EXPECT_STREQ(UtilAtomName(0), "");
    EXPECT_STREQ(UtilAtomName(WORD(UtilAtomCount() + 1)), "");
    char buf[256];
    EXPECT_EQ(UtilAtomCopyName(helv, buf), 9);
    EXPECT_STREQ(buf, "Helvetica");
    EXPECT_EQ(UtilAtomAdd(""), 0);
}

TEST_F(AtomTable, GlobalMemoryRoundTripsThroughAFile) {
    testkit::TempDir dir;
    const SIZE_T size = 70000; // crosses a 64 KB unit
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
    auto* p = static_cast<BYTE*>(GlobalLock(memory));
    for (SIZE_T i = 0; i < size; ++i)
        p[i] = BYTE(i * 7);
    GlobalUnlock(memory);
    std::string path = dir.str() + "/blob.bin";
    ASSERT_EQ(UtilGlobalToFile(memory, path.c_str()), 1);
    HGLOBAL back = UtilFileToGlobal(path.c_str());
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(GlobalSize(back), size);
    auto* q = static_cast<BYTE*>(GlobalLock(back));
    EXPECT_EQ(memcmp(q, GlobalLock(memory), size), 0);
    GlobalUnlock(back);
    GlobalUnlock(memory);
    GlobalFree(back);
    GlobalFree(memory);
    EXPECT_EQ(UtilFileToGlobal((dir.str() + "/missing").c_str()), nullptr);
    EXPECT_EQ(UtilGlobalToFile(memory, (dir.str() + "/no/such/dir").c_str()), 0);
}

} // namespace
