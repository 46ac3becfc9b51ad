#include "platform/kernel/atom_table.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string nameOf(ATOM atom, int size = 256) {
    char buffer[300] = "untouched";
    UINT n = GlobalGetAtomNameA(atom, buffer, size);
    EXPECT_EQ(n, std::string(buffer).size());
    return buffer;
}

TEST(GlobalAtoms, NamesMatchWithoutCaseAndKeepTheirFirstSpelling) {
    ATOM a = GlobalAddAtomA("Helvetica-Test");
    ASSERT_GE(a, MAXINTATOM);
    EXPECT_EQ(GlobalAddAtomA("HELVETICA-TEST"), a);
    EXPECT_EQ(GlobalFindAtomA("helvetica-test"), a);
    EXPECT_EQ(nameOf(a), "Helvetica-Test");
    EXPECT_NE(GlobalAddAtomA("Helvetica-Test2"), a);

    // Two adds need two deletes.
    EXPECT_EQ(GlobalDeleteAtom(a), 0);
    EXPECT_EQ(GlobalFindAtomA("Helvetica-Test"), a);
    EXPECT_EQ(GlobalDeleteAtom(a), 0);
    SetLastError(0);
    EXPECT_EQ(GlobalFindAtomA("Helvetica-Test"), 0);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(GlobalDeleteAtom(a), a); // no longer an atom
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(nameOf(a), "");
    GlobalDeleteAtom(GlobalFindAtomA("Helvetica-Test2"));
}

TEST(GlobalAtoms, IntegerAtoms) {
    struct Case {
        LPCSTR name;
        ATOM expected;
    };
    const Case cases[] = {
        {"#123", 123},           {"#1", 1},        {"#49151", 0xBFFF},    {"#0", 0},
        {"#49152", 0},           {"#99999999", 0}, {MAKEINTATOM(77), 77}, {MAKEINTATOM(0), 0},
        {MAKEINTATOM(0xC000), 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(GlobalAddAtomA(c.name), c.expected);
        EXPECT_EQ(GlobalFindAtomA(c.name), c.expected);
    }
    EXPECT_EQ(nameOf(123), "#123");
    EXPECT_EQ(GlobalDeleteAtom(123), 0);
    // "#12a" is no number: an ordinary name.
    ATOM s = GlobalAddAtomA("#12a");
    EXPECT_GE(s, MAXINTATOM);
    EXPECT_EQ(nameOf(s), "#12a");
    GlobalDeleteAtom(s);
}

TEST(GlobalAtoms, NameLengthsAndBuffers) {
    EXPECT_EQ(GlobalAddAtomA(""), 0);
    EXPECT_EQ(GlobalAddAtomA(nullptr), 0);
    EXPECT_EQ(GlobalAddAtomA(std::string(256, 'x').c_str()), 0);
    ATOM longest = GlobalAddAtomA(std::string(255, 'y').c_str());
    ASSERT_NE(longest, 0);
    EXPECT_EQ(nameOf(longest).size(), 255u);

    ATOM a = GlobalAddAtomA("Bounded");
    struct Case {
        int size;
        std::string expected;
    };
    for (const Case& c : {Case{8, "Bounded"}, Case{7, "Bounde"}, Case{2, "B"}, Case{1, ""}})
        EXPECT_EQ(nameOf(a, c.size), c.expected) << c.size;
    char buffer[4] = "abc";
    EXPECT_EQ(GlobalGetAtomNameA(a, buffer, 0), 0u);
    EXPECT_STREQ(buffer, "abc"); // size 0: nothing written
    GlobalDeleteAtom(a);
    GlobalDeleteAtom(longest);
}

} // namespace
