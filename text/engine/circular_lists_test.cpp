#include "circular_lists.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct PrevFirst {
    PrevFirst* prev = nullptr;
    PrevFirst* next = nullptr;
    int value = 0;
};

struct NextFirst {
    NextFirst* next = nullptr;
    NextFirst* prev = nullptr;
    int value = 0;
};

template <typename Node> std::vector<int> Values(const Node& head) {
    std::vector<int> out;
    for (const Node* n = head.next; n != &head; n = n->next)
        out.push_back(n->value);
    return out;
}

template <typename Node> void ExerciseLayout() {
    Node head, a, b, c;
    a.value = 1;
    b.value = 2;
    c.value = 3;
    TEListInitHead(head);
    EXPECT_TRUE(TEListIsEmpty(head));
    TEListLinkAfter(a, head);
    TEListLinkAfter(c, head);
    TEListInsertBefore(b, c);
    EXPECT_EQ(Values(head), (std::vector<int>{1, 2, 3}));
    TEListUnlink(b);
    EXPECT_EQ(b.next, nullptr);
    TEListInsertAfter(b, head);
    EXPECT_EQ(Values(head), (std::vector<int>{2, 1, 3}));
    for (Node* n : {&head, &a, &b, &c})
        EXPECT_TRUE(TEListCheck(*n));
    a.next = &c;
    c.prev = &b; // damaged links are seen
    EXPECT_FALSE(TEListCheck(a));
    Node lone;
    EXPECT_FALSE(TEListCheck(lone));
    TEListUnlink(lone); // harmless on an unlinked node
}

TEST(CircularLists, BothLinkLayoutsKeepOrderAndCheckLinks) {
    ExerciseLayout<PrevFirst>();
    ExerciseLayout<NextFirst>();
}

TEST(CircularLists, UnlinkingTheOnlyNodeEmptiesTheList) {
    PrevFirst head, only;
    TEListInitHead(head);
    TEListLinkAfter(only, head);
    TEListUnlink(only);
    EXPECT_TRUE(TEListIsEmpty(head));
    EXPECT_TRUE(TEListCheck(head));
}

} // namespace
