// Placing and restacking objects in a sibling list, and the walks by
// position, class and selection.
#include "objects/core/default_class_proc.h"
#include "objects/core/object_test_fixture.h"

#include <map>
#include <string>

namespace {

// Checks the sibling lists by spelling them as strings: each object gets a letter, and the
// expected order is written as a word read from front to back. The fixture registers two classes
// that share one procedure, make builds a list, named finds an object by its letter, and order
// turns the current list back into letters. The restacking tests rebuild the list for each case,
// so the letters must be forgotten together with the objects they belonged to.
constexpr WORD kPlainA = 3, kPlainB = 4;

GRParam plainProc(UINT m, GRContext* c, GRObject* o, GRParam p1, GRParam p2) {
    // SelAddObject leaves an object unselected when this answer is 0; the selection tests depend
    // on the 1.
    if (m == GRM_CANSELECT)
        return 1;
    if (m == GRM_GETBOUNDS) {
        *reinterpret_cast<GRRect*>(p1) = GRRect{0, 1, 1, 0};
        return 1;
    }
    return GRDefaultProc(m, c, o, p1, p2);
}

class ObjectListWalksTest : public ObjectCoreTest {
protected:
    void SetUp() override {
        ObjectCoreTest::SetUp();
        ASSERT_EQ(GRRegisterClass(kPlainA, plainProc, 0, 0), 1);
        ASSERT_EQ(GRRegisterClass(kPlainB, plainProc, 0, 0), 1);
    }
    // Objects named by letters, created so that the first letter is in front.
    void make(const std::string& names, WORD classId = kPlainA) {
        // New objects go to the front, so the names are created from last to first: for "ABC", C
        // is made first and A ends up as the head.
        for (size_t i = names.size(); i-- > 0;) {
            GRObject* o = GRNewObject(&m_ctx, classId);
            ASSERT_NE(o, nullptr);
            m_names[o] = names[i];
        }
    }
    GRObject* named(char c) {
        for (auto& [o, n] : m_names)
            if (n == c)
                return o;
        return nullptr;
    }
    // The list from front to back, checking the back links on the way.
    std::string order() {
        std::string out;
        GRObject* prev = nullptr;
        for (GRObject* o = m_ctx.head; o; o = o->next) {
            EXPECT_EQ(o->prev, prev);
            prev = o;
            // An object that nobody named gets a zero character here, so it still lengthens the
            // string and the comparison fails.
            out += m_names[o];
        }
        return out;
    }
    std::map<GRObject*, char> m_names;
};

TEST_F(ObjectListWalksTest, LinkBetweenAndInsertAt) {
    make("AC");
    GRObject* b = GRNewObject(&m_ctx, kPlainA);
    m_names[b] = 'B';
    // The new object starts at the front, and GRListRemove leaves its own links as they were;
    // GRListLinkBetween then overwrites both.
    GRListRemove(&m_ctx.head, b);
    GRListLinkBetween(&m_ctx.head, b, named('A'), named('C'));
    EXPECT_EQ(order(), "ABC");

    GRListRemove(&m_ctx.head, b);
    GRListInsertAt(&m_ctx.head, b, named('A'), 1);
    EXPECT_EQ(order(), "BAC");
    GRListRemove(&m_ctx.head, b);
    GRListInsertAt(&m_ctx.head, b, named('C'), 2);
    EXPECT_EQ(order(), "ACB");
    EXPECT_TRUE(b->state & GR_STATE_REPAINT);

    GRObject* head = nullptr;
    GRObject lone{};
    GRListLinkBetween(&head, &lone, nullptr, nullptr);
    EXPECT_EQ(head, &lone);
    EXPECT_EQ(lone.next, nullptr);
    EXPECT_EQ(lone.prev, nullptr);
}

TEST_F(ObjectListWalksTest, RestackSingleObjects) {
    struct Case {
        char object, reference;
        int mode;
        const char* result;
    } cases[] = {
        {'D', 'A', 1, "DABC"}, {'A', 'D', 2, "BCDA"}, {'A', 'C', 1, "BACD"},
        {'D', 'B', 2, "ABDC"}, {'B', 'B', 1, "ABCD"},
    };
    for (const Case& c : cases) {
        while (m_ctx.head)
            GRDestroyObject(&m_ctx, &m_ctx.head, m_ctx.head);
        // Letters repeat from case to case, so an old entry left here could make named return a
        // destroyed object.
        m_names.clear();
        make("ABCD");
        GRRestack(named(c.object), named(c.reference), c.mode);
        EXPECT_EQ(order(), c.result) << c.object << c.reference << c.mode;
    }
}

TEST_F(ObjectListWalksTest, RestackTheSelectionKeepsItsOrder) {
    struct Case {
        const char* list;
        const char* selected;
        char reference;
        int mode;
        const char* result;
    } cases[] = {
        {"RABC", "ABC", 'R', 2, "RABC"},
        {"ABCR", "ABC", 'R', 2, "RABC"},
        {"AXBYC", "ABC", 'Y', 1, "XABCY"},
        {"AXBYC", "ABC", 'X', 2, "XABCY"},
        {"AXBYC", "AB", 'C', 2, "XYCAB"},
        {"AXB", "AB", 'A', 1, "AXB"}, // the reference is selected: nothing
    };
    for (const Case& c : cases) {
        while (m_ctx.head)
            GRDestroyObject(&m_ctx, &m_ctx.head, m_ctx.head);
        m_names.clear();
        m_ctx.activeSel = nullptr;
        make(c.list);
        // Selection is a bit on each object, so the order of these calls does not matter; the
        // moved objects keep their list order.
        for (const char* s = c.selected; *s; ++s)
            SelAddObject(&m_ctx, named(*s));
        // The group object stands for the selected ones. The answer is 1 even in the last case,
        // where nothing moves.
        EXPECT_EQ(GRRestack(&m_ctx.selGroup, named(c.reference), c.mode), 1);
        EXPECT_EQ(order(), c.result) << c.list << " " << c.selected;
    }
}

TEST_F(ObjectListWalksTest, PositionsAndWalks) {
    make("AB", kPlainB);
    make("CD", kPlainA); // list: C D A B
    EXPECT_EQ(order(), "CDAB");
    // Counted from the back the list reads B 1, A 2, D 3, C 4, so 0 and 5 both fall outside.
    EXPECT_EQ(GRObjectAt(&m_ctx, 1), named('B'));
    EXPECT_EQ(GRObjectAt(&m_ctx, 4), named('C'));
    EXPECT_EQ(GRObjectAt(&m_ctx, 5), nullptr);
    EXPECT_EQ(GRObjectAt(&m_ctx, 0), nullptr);
    EXPECT_EQ(GRObjectIndex(named('C')), 4);
    EXPECT_EQ(GRObjectIndex(named('B')), 1);
    GRObject stranger{};
    stranger.context = &m_ctx;
    EXPECT_EQ(GRObjectIndex(&stranger), 0);
    EXPECT_EQ(GRClassOrdinal(named('B')), 1);
    EXPECT_EQ(GRClassOrdinal(named('A')), 2);
    EXPECT_EQ(GRClassOrdinal(named('D')), 1);
    EXPECT_EQ(GRClassOrdinal(named('C')), 2);
    EXPECT_EQ(GRListTail(&m_ctx), named('B'));
    EXPECT_EQ(GRNextObject(named('D'), 1), named('C'));
    EXPECT_EQ(GRNextObject(named('D'), 0), named('A'));

    SelAddObject(&m_ctx, named('D'));
    SelAddObject(&m_ctx, named('A'));
    EXPECT_EQ(GRFrontSelected(&m_ctx), named('D'));
    EXPECT_EQ(GRBackSelected(&m_ctx), named('A'));
    EXPECT_EQ(GRNextSelected(named('A'), 1), named('D'));
    EXPECT_EQ(GRNextSelected(named('D'), 0), named('A'));
    EXPECT_EQ(GRNextSelected(named('A'), 0), nullptr);
    EXPECT_EQ(GRNextSelected(&m_ctx.selGroup, 0), nullptr);
    EXPECT_EQ(GRNextObject(&m_ctx.selGroup, 1), named('C'));
    EXPECT_EQ(GRNextObject(&m_ctx.selGroup, 0), named('B'));
}

TEST_F(ObjectListWalksTest, ApplyAllTakesTheNextFirst) {
    make("ABC");
    static std::string seen;
    seen.clear();
    static std::map<GRObject*, char>* names = &m_names;
    // The initializer above runs once per process, so a repeated run of the test needs this to
    // point at the present fixture's map.
    names = &m_names;
    // Captures nothing and reaches its data through the statics; the letter is noted before the
    // object is destroyed.
    auto visit = [](GRContext* c, GRObject* o, GRParam destroy) -> GRParam {
        seen += (*names)[o];
        if (destroy)
            GRDestroyObject(c, &c->head, o);
        return 0;
    };
    GRApplyAll(&m_ctx, visit, 0, 2);
    EXPECT_EQ(seen, "CBA");
    seen.clear();
    GRApplyAll(&m_ctx, visit, 1, 1); // each visit frees the one it is given
    EXPECT_EQ(seen, "ABC");
    EXPECT_EQ(m_ctx.head, nullptr);
}

TEST_F(ObjectListWalksTest, FreeChainFreesEveryBlock) {
    // The last block's link is not written below, so the walk relies on this block arriving with a
    // null first word.
    void* third = MMAllocTemp(16, 1);
    void* second = MMAllocTemp(16, 1);
    void* first = MMAllocTemp(16, 1);
    *static_cast<void**>(first) = second;
    *static_cast<void**>(second) = third;
    GRFreeChain(first); // the sanitizer build reports a leak or a double free
    GRFreeChain(nullptr);
}

} // namespace
