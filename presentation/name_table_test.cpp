/*
 * Checks the author name table through its life: adding and finding names, reading and writing
 * them as records, copying the table, and carrying an object's author to another table. The
 * fixture makes a new heap and table for each test on top of the stream test base, and nameRec
 * builds the record bytes that reads consume and writes are compared with. Reads run inside
 * IOCatchErrJump, because a damaged stream leaves the reader by a jump. Counts and indices are
 * checked along with the names, since objects store an index and not a name. The last test covers
 * the unique page names, which need no table.
 */
#include "presentation/name_table.h"

#include "objects/core/object_core.h"
#include "objects/core/property_lists.h"
#include "shell/record_stream_test_support.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using namespace streamtest;

class NameTableTest : public StreamTest {
protected:
    // The base is set up first and the heap comes before the table allocated from it; TearDown
    // goes the other way.
    void SetUp() override {
        StreamTest::SetUp();
        m_heap = MMHeapCreate("Pres names", 0x8000, 0x8000, MM_HEAP_NOT_DEFAULT);
        ASSERT_NE(m_heap, nullptr);
        m_table = PrsNameTableCreate(m_heap);
        ASSERT_NE(m_table, nullptr);
    }
    void TearDown() override {
        PrsNameTableFree(&m_table);
        EXPECT_EQ(m_table, nullptr);
        MMHeapDestroy(m_heap);
        StreamTest::TearDown();
    }
    // Builds the form the reader expects: a little-endian index, then the name without a
    // terminator. Index 1 with "Ann" gives five data bytes: 1, 0 and the three letters.
    static std::string nameRec(WORD index, const std::string& name) {
        std::string d;
        le16(d, index);
        return shortRec(PRS_REC_NAME, d + name);
    }

    MMHeap m_heap = nullptr;
    PrsNameTable* m_table = nullptr;
};

TEST_F(NameTableTest, NewTableAndAddingGrowInStepsOfFive) {
    EXPECT_EQ(PrsNameCount(m_table), 1);
    EXPECT_EQ(m_table->capacity, 5);
    EXPECT_EQ(PrsNameGet(m_table, 0), nullptr);
    // Entry 0 is reserved, so the first name gets 1. Four names fill the five entries; the fifth
    // needs six, and growTo makes the capacity 6 - 1 + 5 = 10.
    EXPECT_EQ(PrsNameAdd(m_table, "Ann"), 1);
    for (const char* n : {"Bob", "Cy", "Dee"})
        PrsNameAdd(m_table, n);
    EXPECT_EQ(m_table->capacity, 5);
    EXPECT_EQ(PrsNameAdd(m_table, "Eve"), 5); // the sixth entry
    EXPECT_EQ(m_table->capacity, 10);
    EXPECT_STREQ(PrsNameGet(m_table, 1), "Ann"); // growth kept the old entries
    EXPECT_EQ(m_table->entries[5].added, 1);
    // The count is 6 here and the capacity 10: lookups stop at the count, not at the end of the
    // array.
    EXPECT_EQ(PrsNameGet(m_table, 6), nullptr);
    EXPECT_EQ(PrsNameGet(m_table, -1), nullptr);
}

TEST_F(NameTableTest, FindIgnoresCaseAndFindOrAddReuses) {
    PrsNameAdd(m_table, "Maria Lopez");
    struct Case {
        // "Maria" is a prefix of the stored name and must not match: the comparison also requires
        // both strings to end together.
        const char* name;
        int index;
    } cases[] = {{"maria lopez", 1}, {"MARIA LOPEZ", 1}, {"Maria", -1}, {"", -1}};
    for (const auto& c : cases)
        EXPECT_EQ(PrsNameFind(m_table, c.name), c.index) << c.name;
    EXPECT_EQ(PrsNameFindOrAdd(m_table, "MARIA lopez"), 1);
    EXPECT_EQ(PrsNameFindOrAdd(m_table, "Tom"), 2);
    EXPECT_EQ(PrsNameCount(m_table), 3);
}

TEST_F(NameTableTest, NameListIsIndexedLikeTheTable) {
    PrsNameAdd(m_table, "A");
    PrsNameAdd(m_table, "B");
    const char** list = PrsNameList(m_table);
    ASSERT_NE(list, nullptr);
    // With a count of 3 the list has four zeroed pointers: the unnamed entry 0, two names and a
    // closing null.
    EXPECT_EQ(list[0], nullptr);
    EXPECT_STREQ(list[1], "A");
    EXPECT_STREQ(list[2], "B");
    EXPECT_EQ(list[3], nullptr);
    // Frees the pointer array alone; the names still belong to the table.
    MMFreeTemp(list);
}

TEST_F(NameTableTest, RecordsReadIntoTheirIndices) {
    // Index 40 needs 41 entries, so the capacity becomes 41 - 1 + 5 = 45 and the count 41. The
    // next two records hold no more than an index and are skipped, as is the one for entry 0.
    // Index 3 then fills a gap without changing the count.
    std::string bytes = nameRec(1, "Ann") + nameRec(40, "Zed") + shortRec(PRS_REC_NAME, "\2\0") +
                        shortRec(PRS_REC_NAME, "\7") + nameRec(0, "Reserved") + nameRec(3, "Cy") +
                        shortRec(5, "other");
    IOStream* s = openBytes(bytes);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(IOCatchErrJump(s, [&] { return PrsNameTableRead(m_table, s); }), 0);
    EXPECT_EQ(m_table->capacity, 45);
    EXPECT_EQ(PrsNameCount(m_table), 41);
    EXPECT_STREQ(PrsNameGet(m_table, 1), "Ann");
    EXPECT_STREQ(PrsNameGet(m_table, 40), "Zed");
    EXPECT_STREQ(PrsNameGet(m_table, 3), "Cy");
    EXPECT_EQ(PrsNameGet(m_table, 2), nullptr);
    EXPECT_EQ(PrsNameGet(m_table, 0), nullptr); // entry 0 stays reserved
    // Reading stops at the first other record.
    WORD type = 0;
    // The reader has already fetched this type to end its loop. It must be there to fetch again,
    // so that the caller can go on with that record.
    ASSERT_EQ(IOGetRecType(s, &type), 0);
    EXPECT_EQ(type, 5);
    IOClose(s, TRUE);
    EXPECT_TRUE(queuedCodes().empty());
}

TEST_F(NameTableTest, WrittenTableReadsBack) {
    PrsNameAdd(m_table, "Ann");
    PrsNameAdd(m_table, "Bob");
    m_table->entries[1].name[0] = 'a'; // the file keeps the name as held
    IOStream* w = open("n.pgt", 24);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(PrsNameTableWrite(m_table, w), 0);
    IOClose(w, FALSE);
    // Compared byte for byte: the unnamed entry 0 leaves no record.
    EXPECT_EQ(readFile(path("n.pgt")), nameRec(1, "ann") + nameRec(2, "Bob"));

    PrsNameTable* back = PrsNameTableCreate(m_heap);
    IOStream* s = open("n.pgt", 17);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(IOCatchErrJump(s, [&] { return PrsNameTableRead(back, s); }), 0);
    IOClose(s, TRUE);
    EXPECT_EQ(PrsNameCount(back), 3);
    EXPECT_STREQ(PrsNameGet(back, 2), "Bob");
    EXPECT_EQ(back->entries[2].added, 0); // read, not added
    PrsNameTableFree(&back);
}

TEST_F(NameTableTest, CopyTakesEveryNameInOrder) {
    PrsNameAdd(m_table, "Ann");
    PrsNameAdd(m_table, "Bob");
    PrsNameTable* target = PrsNameTableCreate(m_heap);
    PrsNameAdd(target, "Old");
    // The old target table is freed and replaced, so "Old" is gone and "Ann" gets index 1; the
    // pointer is passed by address for that reason.
    EXPECT_EQ(PrsCopyNameTable(&target, m_heap, m_table), 0);
    EXPECT_EQ(PrsNameCount(target), 3);
    EXPECT_STREQ(PrsNameGet(target, 1), "Ann");
    EXPECT_STREQ(PrsNameGet(target, 2), "Bob");
    PrsNameTableFree(&target);
}

TEST_F(NameTableTest, TruncatedRecordUnwindsAndKeepsWhatWasRead) {
    std::string bytes = nameRec(1, "Ann") + nameRec(2, "Bob");
    // Two bytes are cut from the end, so the second record is incomplete.
    IOStream* s = openBytes(bytes.substr(0, bytes.size() - 2));
    if (s) {
        IOCatchErrJump(s, [&] { return PrsNameTableRead(m_table, s); });
        IOClose(s, TRUE);
    }
    EXPECT_STREQ(PrsNameGet(m_table, 1), "Ann");
    // The reader makes an entry only after it has the whole record, so the failed one leaves the
    // count at 2 and index 2 out of range.
    EXPECT_EQ(PrsNameGet(m_table, 2), nullptr);
    ErrClearQueue();
}

// The highest index a table can hold reads; one above it cannot be held by
// any table, so the file is damaged: its code, not the one for memory.
TEST_F(NameTableTest, IndexNoTableHoldsIsADamagedFile) {
    // The highest index is 65535 - 5 - 1 = 65529. It needs 65530 entries and gives a capacity of
    // 65534, which still fits 16 bits; 65530 is refused before any allocation.
    struct Case {
        WORD index;
        int result;
    } cases[] = {{PRS_NAME_MAX_INDEX, 0}, {PRS_NAME_MAX_INDEX + 1, 9433}, {0xFFFF, 9433}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        PrsNameTable* t = PrsNameTableCreate(m_heap);
        ASSERT_NE(t, nullptr);
        // The tested index sits between two good records: "Ann" is kept in all cases, while "Bob"
        // is reached only if the middle record was accepted.
        IOStream* s = openBytes(nameRec(1, "Ann") + nameRec(c.index, "Far") + nameRec(2, "Bob"));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(IOCatchErrJump(s, [&] { return PrsNameTableRead(t, s); }), c.result);
        IOClose(s, TRUE);
        EXPECT_STREQ(PrsNameGet(t, 1), "Ann");
        if (c.result == 0) {
            EXPECT_STREQ(PrsNameGet(t, c.index), "Far");
            EXPECT_EQ(PrsNameCount(t), c.index + 1);
            EXPECT_STREQ(PrsNameGet(t, 2), "Bob");
            EXPECT_TRUE(queuedCodes().empty());
        } else {
            EXPECT_EQ(PrsNameCount(t), 2); // what came before is kept
            EXPECT_EQ(queuedCodes(), (std::vector<WORD>{9433}));
        }
        PrsNameTableFree(&t);
        ErrClearQueue();
    }
}

// Two pages of different presentations, each with its name table.
struct TwoTables {
    // Static because the lookup is a plain function pointer with no data argument; both arrays are
    // filled before it is installed.
    static inline PrsNameTable* tables[2];
    static inline GRContext* contexts[2];
    static PrsNameTable* of(GRContext* context) {
        for (int i = 0; i < 2; ++i)
            if (contexts[i] == context)
                return tables[i];
        // For an unknown context the property handler gets no table and leaves the copy's index
        // alone.
        return nullptr;
    }
};

GRParam plainClass(UINT, GRContext*, GRObject*, GRParam, GRParam) {
    return 0;
}

TEST_F(NameTableTest, CopiedObjectTakesTheAuthorIndexOfTheTargetTable) {
    constexpr WORD kClass = 47;
    GRRegisterClass(kClass, plainClass, 0, 0);
    PrsNameTableRegister();
    ViewContext view{};
    view.presHeap = view.ghostHeap = m_heap;
    GRContext source{}, target{};
    // Both contexts share one view and one heap, so the lookup by context address is what tells
    // the two presentations apart.
    source.view = target.view = &view;
    source.heap = target.heap = m_heap;
    PrsNameTable* other = PrsNameTableCreate(m_heap);
    PrsNameAdd(other, "Someone");
    PrsNameAdd(m_table, "Ann");
    PrsNameAdd(m_table, "Bob");
    TwoTables::tables[0] = m_table;
    TwoTables::tables[1] = other;
    TwoTables::contexts[0] = &source;
    TwoTables::contexts[1] = &target;
    PrsSetNameTableLookup(TwoTables::of);

    GRObject* object = GRNewObject(&source, kClass);
    GRObject* copy = GRNewObject(&target, kClass);
    ASSERT_NE(object, nullptr);
    ASSERT_NE(copy, nullptr);
    PrsSetAuthorIndex(2, object);
    EXPECT_EQ(PrsGetAuthorIndex(object), 2);
    // The handler gets the target's context, the original object and the copy in p1; it finds the
    // source table through the original's own context.
    PrsAuthorPropProc(GRM_COPYPROP, &target, object, GRParam(copy), 0);
    EXPECT_EQ(PrsGetAuthorIndex(copy), 2); // "Bob" added after "Someone"
    // "Bob" has index 2 in both tables, so the number alone proves little; this shows that the
    // name itself reached the target table.
    EXPECT_STREQ(PrsNameGet(other, 2), "Bob");
    // A second copy finds the name already there.
    GRObject* again = GRNewObject(&target, kClass);
    PrsAuthorPropProc(GRM_COPYPROP, &target, object, GRParam(again), 0);
    EXPECT_EQ(PrsGetAuthorIndex(again), 2);
    EXPECT_EQ(PrsNameCount(other), 3);
    // The lookup is removed before the table it could return is freed.
    PrsSetNameTableLookup(nullptr);
    for (GRObject* o : {object, copy, again})
        GRPropFreeAll(o);
    PrsNameTableFree(&other);
}

TEST(PageNamingTest, UniqueNamesTakeTheLowestFreeNumber) {
    // Trailing digits are dropped and counting starts at 1, so a taken "Chart 7" becomes "Chart
    // 1", not "Chart 8". The result is 1 for a name kept as given, else the new length plus 1:
    // "Page 1" gives 7. An empty name is never kept, even when nothing is taken.
    struct Case {
        const char* given;
        std::set<std::string> taken;
        const char* expected;
        int result;
    } cases[] = {
        {"", {}, "Page 1", 7},
        {"", {"PAGE 1", "PAGE 2"}, "Page 3", 7},
        {"Intro", {}, "Intro", 1},
        {"Intro", {"INTRO"}, "Intro1", 7},
        {"Intro", {"INTRO", "INTRO1"}, "Intro2", 7},
        {"Chart 7", {"CHART 7"}, "Chart 1", 8},
        {"Chart 7", {"CHART 7", "CHART 1"}, "Chart 2", 8},
        {"42", {}, "42", 1},
        {"42", {"42"}, "Page 1", 7}, // digits only: the default word
    };
    for (const auto& c : cases) {
        char buffer[80] = {};
        std::strcpy(buffer, c.given);
        // Captures nothing, so that it converts to a function pointer; the set of taken names
        // arrives through data. Candidates are upper-cased, which is why the sets hold capitals.
        auto unique = [](void* data, const char* name) {
            std::string upper(name);
            for (char& ch : upper)
                ch = char(std::toupper(BYTE(ch)));
            return static_cast<const std::set<std::string>*>(data)->count(upper) ? 0 : 1;
        };
        EXPECT_EQ(PrsMakeUniqueNameWith(buffer, unique,
                                        const_cast<std::set<std::string>*>(&c.taken), "Page"),
                  c.result)
            << c.given;
        EXPECT_STREQ(buffer, c.expected) << c.given;
    }
    // A long default word is cut to 63 characters before the blank.
    char buffer[80] = {};
    std::string word(70, 'w');
    // The callback accepts anything, yet the empty buffer still gets a generated name: 63 letters,
    // a blank and the number 1.
    PrsMakeUniqueNameWith(
        buffer, [](void*, const char*) { return 1; }, nullptr, word.c_str());
    EXPECT_EQ(std::string(buffer), std::string(63, 'w') + " 1");
}

} // namespace
