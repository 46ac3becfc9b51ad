// The lookup engine on small tables built here: how keys are read for each
// kind of character set, the record kinds, output room and the actions for
// keys that are missing.
#include "strlib_internal.h"
#include "strlib_test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A class-13 table whose section holds the given records, each
// {kind, width, lo, hi, data} (kind 1: lo is the entry count, hi the key size).
struct Rec {
    uint8_t kind, width;
    uint32_t lo, hi;
    Bytes data;
    // Operation code, set only by the kind-3 records of these tests. It is stored for every kind
    // but 1, and it defaults to 0 so that the other records can leave it out.
    uint8_t op = 0;
};

// Lays out the 108-byte header, then the section: output kind, action and a 16-bit offset,
// followed by the records end to end. Each record is a 20-byte head with its data behind it.
// Nothing is checked here, so a test can build a table that validateTable should refuse.
Bytes table(uint8_t outKind, uint8_t action, const std::vector<Rec>& recs) {
    Bytes t(108, 0);
    strlib::wr16(&t[0], strlib::kSigT4);
    strlib::wr16(&t[36], 13);
    t.resize(112 + 40 + 40, 0);
    t[108] = outKind;
    t[109] = action;
    // The offset counts from the section start at 108, so 4 leads to the first record at 112. With
    // no records it is 0.
    strlib::wr16(&t[110], recs.empty() ? 0 : 4);
    size_t at = 112;
    for (size_t i = 0; i < recs.size(); ++i) {
        const Rec& r = recs[i];
        size_t len = 20 + r.data.size();
        // The first pass may shrink the buffer from its 192 bytes. That loses nothing, since the
        // bytes from 112 on are still zero.
        t.resize(at + len, 0);
        t[at] = r.kind;
        t[at + 1] = r.width;
        // The distance to the next record, counted from this one; 0 ends the chain. A record with
        // 6 data bytes gives 26.
        strlib::wr16(&t[at + 2], i + 1 < recs.size() ? uint32_t(len) : 0);
        strlib::wr16(&t[at + 4], 20);
        if (r.kind == 1) {
            strlib::wr16(&t[at + 6], r.lo);
            t[at + 8] = uint8_t(r.hi);
            // The size of one entry, key plus value, without the flag bits of either. Key size
            // 0x88 and width 2 give 8 + 2 = 10.
            t[at + 9] = uint8_t((r.hi & 0x7F) + (r.width & 0x1F));
        } else {
            strlib::wr32(&t[at + 8], r.lo);
            strlib::wr32(&t[at + 12], r.hi);
            t[at + 16] = r.op;
        }
        std::copy(r.data.begin(), r.data.end(), t.begin() + long(at) + 20);
        at += len;
    }
    // A short table is filled up with zeros: one record with 2 data bytes ends at 112 + 22 = 134
    // and grows to 148.
    t.resize(std::max<size_t>(t.size(), 148), 0);
    return t;
}

// What one lookup gave back. span is the returned value and moved is how far the cursor went. They
// are kept apart because they can differ: a missing key may have a span while the cursor stays
// put.
struct Result {
    uint32_t span, status, length;
    Bytes out;
    long moved;
};

// Runs one lookup on a fresh session, so no state carries over between cases. A table that does
// not validate fails the test here but is still looked up.
Result look(const Bytes& t, const Bytes& text, uint16_t csid, uint32_t room = 8, int32_t count = 5,
            uint32_t flags = 0, uint8_t group = 0) {
    EXPECT_TRUE(strlib::validateTable(t.data(), t.size()));
    qxSTRSession s{};
    s.csid = csid;
    s.defaultGroup = group;
    Bytes src = text;
    // Four zero bytes behind the text give the engine something to read when it looks past the
    // last character for a mark or trail byte.
    src.resize(src.size() + 4, 0);
    const uint8_t* cur = src.data();
    uint8_t out[16] = {};
    // len goes in as the room in out and comes back as the length of the value.
    uint32_t len = room, status = 0;
    uint32_t span = VNLINT_lookup(&cur, count, t.data(), out, &len, &status, &s, flags);
    return {span, status, len, Bytes(out, out + std::min<uint32_t>(len, 16)), cur - src.data()};
}

// Kind 0 is an array indexed by key - lo: 'B' is 0x42, so index 1 holds 2. Kind 1 is a list of key
// and value pairs, with the key stored high byte first and the value low byte first. Kind 2 has
// one value for its whole range, so 0x350 gives 0x3333.
TEST(Lookup, RecordKindsFindTheirValues) {
    Bytes t = table(2, 0,
                    {{0, 2, 0x41, 0x43, {1, 0, 2, 0, 3, 0}},
                     {1, 2, 2, 2, {0x01, 0x00, 0x11, 0x11, 0x02, 0x00, 0x22, 0x22}},
                     {2, 2, 0x300, 0x3FF, {0x33, 0x33}}});
    struct Case {
        Bytes text;
        uint16_t value;
    } cases[] = {
        {{'B'}, 2}, {{0x00, 0x01}, 0x1111}, {{0x00, 0x02}, 0x2222}, {{0x50, 0x03}, 0x3333}};
    for (const Case& c : cases) {
        // The one-byte text is read in set 9, the two-byte texts as little-endian UCS-2, so {0x00,
        // 0x01} is key 0x0100.
        Result r = look(t, c.text, c.text.size() == 1 ? 9 : QXSTR_CSID_UCS2);
        EXPECT_EQ(r.status, strlib::kStatusFound);
        EXPECT_EQ(strlib::rd16(r.out.data()), c.value);
        EXPECT_EQ(r.moved, long(c.text.size()));
    }
}

TEST(Lookup, ComputedRangesApplyTheirOperation) {
    // Every case starts from key 0x0405. Operation 8 masks it with 0xFF to 0x0005, and operation 6
    // shifts it left by 4 to 0x4050. Operation 7 with operand 32 must give 0, a count at which a
    // plain 32-bit shift is undefined in C++.
    struct Case {
        uint8_t op;
        uint32_t operand;
        uint16_t value;
    } cases[] = {
        {2, 0x10, 0x0415}, {3, 0x05, 0x0400}, {8, 0xFF, 0x0005}, {6, 4, 0x4050}, {7, 32, 0}};
    for (const Case& c : cases) {
        Bytes t = table(0x82, 0, {{3, 0x82, 0x400, 0x4FF, {uint8_t(c.operand), 0}, c.op}});
        Result r = look(t, {0x05, 0x04}, QXSTR_CSID_UCS2);
        EXPECT_EQ(strlib::rd16(r.out.data()), c.value) << int(c.op);
    }
}

TEST(Lookup, MissingKeysTakeTheSectionsAction) {
    struct Case {
        uint8_t action;
        uint8_t key;
        uint32_t status, length;
        Bytes out;
        long moved;
    } cases[] = {
        {0, 'Z', 0xFFFF, 0, {}, 0},
        {1, 'Z', 2, 1, {'Z'}, 1},
        {3, 'Z', 2, 1, {1}, 1},
        {7, 0x41, 0xFFFF, 8, {0xFF, 0x41, 0x00, 0xFF}, 1},
        {7, 0x0D, 0xFFFF, 8, {0xFF, 0x0D, 0x00, 0x00}, 1},
    };
    for (const Case& c : cases) {
        // The only record covers 'a', so each key in the cases is missing and the action decides.
        // Action 0 leaves the cursor where it was; the others step over the key.
        Result r = look(table(4, c.action, {{0, 4, 'a', 'a', {9, 9, 9, 9}}}), {c.key}, 9);
        EXPECT_EQ(r.status, c.status) << int(c.action);
        EXPECT_EQ(r.moved, c.moved);
        // Only the leading bytes listed in the case are compared.
        EXPECT_EQ(Bytes(r.out.begin(), r.out.begin() + c.out.size()), c.out) << int(c.action);
    }
}

TEST(Lookup, TooLittleRoomIsReportedWithoutWriting) {
    Result r = look(table(2, 0, {{0, 2, 'A', 'A', {1, 0}}}), {'A'}, 9, 1);
    EXPECT_EQ(r.status, strlib::kStatusRoom);
    // The length comes back as the 2 bytes the value needs, not the 1 byte offered, and the cursor
    // stays so that the caller can try again with more room.
    EXPECT_EQ(r.length, 2u);
    EXPECT_EQ(r.moved, 0);
}

// An empty section with action 7 writes each key back in a form that shows
// it: key x 256 | 0xFF0000FF below 0x10000, key | 0xFF000000 above.
uint32_t shown(uint32_t key) {
    // Key 0x01E9 shows as 0xFF01E9FF. For a four-byte key the top byte is lost under 0xFF:
    // 0x30AB309B shows as 0xFFAB309B, so two keys that differ only there look the same.
    return key < 0x10000 ? (key << 8) | 0xFF0000FFu : key | 0xFF000000u;
}

// In the multi-byte set a byte without a prefix takes the session's default group: 0xE9 in group 1
// is key 0x01E9. A count of 1 keeps the voiced mark from joining its kana.
TEST(Lookup, KeysFollowTheCharacterSet) {
    Bytes keys = table(0x84, 7, {});
    struct Case {
        uint16_t csid;
        uint8_t group;
        Bytes text;
        int32_t count;
        uint32_t key;
        long span;
    } cases[] = {
        {QXSTR_CSID_VMBCS, 1, {0xE9}, 5, 0x01E9, 1},
        {QXSTR_CSID_VMBCS, 1, {0x10, 0x82, 0xA0}, 5, 0x1082A0, 3},
        {QXSTR_CSID_VMBCS, 1, {0x06, 0x8F}, 5, 0x068F, 2},
        {QXSTR_CSID_UCS2, 0, {0xAB, 0x30, 0x9B, 0x30}, 5, 0x30AB309B, 4}, // kana and voiced mark
        {QXSTR_CSID_UCS2, 0, {0xAB, 0x30, 0x9B, 0x30}, 1, 0x30AB, 2},     // a single character
        {18, 0, {0x82, 0xA0}, 5, 0x82A0, 2},
        {18, 0, {0xB1, 0x41}, 5, 0xB1, 1},
    };
    for (const Case& c : cases) {
        Result r = look(keys, c.text, c.csid, 8, c.count, 0, c.group);
        EXPECT_EQ(strlib::rd32(r.out.data()), shown(c.key)) << std::hex << c.key;
        EXPECT_EQ(r.moved, c.span);
    }
}

// Prefix bytes count in the span but not always in the key: 10 82 A9 10 81 4A spans 6 bytes and
// gives 0x82A9814A. A lone single byte of group 0x10 carries the group twice, as in 0x1010B6. A
// mark from another group does not join.
TEST(Lookup, VoicedMarksJoinTheirKana) {
    Bytes keys = table(0x84, 7, {});
    struct Case {
        uint8_t group;
        Bytes text;
        int32_t count;
        uint32_t key;
        long span;
    } cases[] = {
        {0x10, {0xB6, 0xDE}, 5, 0x10B6DE, 2},                           // half-width ka + mark
        {0x10, {0x82, 0xA9, 0x81, 0x4A}, 5, 0x82A9814A, 4},             // hiragana ka + mark
        {0x10, {0x83, 0x4A, 0xDF}, 5, 0x834ADF, 3},                     // katakana ka + half mark
        {0x10, {0xB6, 0xDE}, 1, 0x1010B6, 1},                           // a single character
        {0x10, {0x82, 0x9E, 0xDE}, 5, 0x10829E, 2},                     // not a kana
        {0x10, {0xB6, 0x81, 0x4C}, 5, 0x1010B6, 1},                     // not a mark
        {0x01, {0x10, 0x82, 0xA9, 0x10, 0x81, 0x4A}, 5, 0x82A9814A, 6}, // both prefixed
        {0x01, {0x10, 0x10, 0xB6, 0x10, 0x10, 0xDE}, 5, 0x10B6DE, 6},
        {0x01, {0x10, 0x82, 0xA9, 0xDE}, 5, 0x1082A9, 3}, // a group-1 byte behind
    };
    for (const Case& c : cases) {
        Result r = look(keys, c.text, QXSTR_CSID_VMBCS, 8, c.count, 0, c.group);
        EXPECT_EQ(strlib::rd32(r.out.data()), shown(c.key)) << std::hex << c.key;
        EXPECT_EQ(r.moved, c.span) << std::hex << c.key;
        EXPECT_EQ(r.status, 0xFFFFu);
    }
    // The flag that joins any pair, and translation mode, leave the kana rule out.
    Result joined = look(keys, {0xB6, 0xDE}, QXSTR_CSID_VMBCS, 8, 5, strlib::kLookupJoin, 0x10);
    // Shifting by 16 in 32 bits drops the first 0x10, so the joined key is 0x10B610DE.
    EXPECT_EQ(strlib::rd32(joined.out.data()), shown(0x1010B6u << 16 | 0x10DE));
}

// UCS-2 text, little-endian.
Bytes units(std::initializer_list<uint16_t> us) {
    Bytes b;
    for (uint16_t u : us) {
        b.push_back(uint8_t(u));
        b.push_back(uint8_t(u >> 8));
    }
    return b;
}

TEST(Lookup, CombiningMarksJoinTheirBase) {
    // Marks U+0300-U+036F; bases a-e, a pair and two unit strings.
    Bytes marks = table(1, 0, {{2, 1, 0x300, 0x36F, {1}}});
    // Keys of this kind are UCS-2 units, low byte first, filled up with zero to the key size,
    // unlike the high-byte-first number keys of the record for e with one mark.
    Bytes strings = units({'a', 0x300, 0x301, 0}); // entries: 8-byte key field, u16 value
    strings.insert(strings.end(), {0x22, 0x22});
    Bytes second = units({'e', 0x301, 0x323, 0});
    strings.insert(strings.end(), second.begin(), second.end());
    strings.insert(strings.end(), {0x11, 0x11});
    Bytes t = table(2, 0,
                    {{0, 2, 'a', 'e', {1, 0, 2, 0, 3, 0, 4, 0, 5, 0}},
                     {1, 2, 1, 4, {0x00, 0x65, 0x03, 0x01, 0xE9, 0x00}},
                     {1, 2, 2, 0x88, strings}});

    struct Case {
        Bytes text;
        int32_t count;
        uint32_t span, status, length;
        uint16_t value;
        long moved;
    } cases[] = {
        {units({'e', 'x'}), 5, 2, 2, 2, 5, 2},
        {units({'e', 0x301, 'x'}), 5, 4, 3, 2, 0xE9, 4},
        {units({'e', 0x301}), 1, 2, 2, 2, 5, 2}, // a single character: no marks
        {units({'e', 0x301, 0x323}), 5, 6, 3, 2, 0x1111, 6},
        {units({'a', 0x300, 0x301}), 5, 6, 3, 2, 0x2222, 6},
        {units({'e', 0x323, 0x301}), 5, 6, 0xFFFF, 0, 0, 0},
        {units({'e', 0x301, 0x301, 0x301, 0x301, 0x301}), 5, 12, 0xFFFF, 0, 0, 0},
        {units({'e', 0x301, 0x301, 0x301, 0x301, 0x301, 0x301}), 5, 0, 0xFFFF, 2, 0, 0},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(strlib::validateTable(t.data(), t.size()));
        qxSTRSession s{};
        s.csid = QXSTR_CSID_UCS2;
        // The marks table goes into slot 3 of the session, where the lookup finds which units are
        // combining marks. The look helper does not fill that slot, so the session is set up by
        // hand here.
        strlib::slot(&s, 3) = marks.data();
        Bytes src = c.text;
        src.resize(src.size() + 4, 0);
        const uint8_t* cur = src.data();
        // The filler shows whether a value was written. The case with six marks expects a 0 in
        // out, which the 0xAA bytes could not pass for.
        uint8_t out[4] = {0xAA, 0xAA, 0xAA, 0xAA};
        uint32_t len = 4, status = 0;
        uint32_t span = VNLINT_lookup(&cur, c.count, t.data(), out, &len, &status, &s, 0);
        SCOPED_TRACE(c.text.size());
        // With five marks the whole run counts, 6 units or 12 bytes, though the key is missing and
        // the cursor stays. With six the span is 0.
        EXPECT_EQ(span, c.span);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(len, c.length);
        if (c.length) {
            EXPECT_EQ(strlib::rd16(out), c.value);
        }
        EXPECT_EQ(cur - src.data(), c.moved);
    }
}

// Key size 0x86 is a string of 6 bytes, three units, so an entry takes 8 bytes. The same two
// entries pass in order and fail when swapped.
TEST(Lookup, StringKeyedListsAreChecked) {
    auto withKeys = [](uint8_t keySize, const Bytes& entries) {
        return table(2, 0, {{1, 2, 2, keySize, entries}});
    };
    Bytes a = units({'a', 0x300, 0x301}), b = units({'b', 0x300, 0x301});
    auto entries = [](const Bytes& x, const Bytes& y) {
        Bytes e = x;
        e.insert(e.end(), {1, 0});
        e.insert(e.end(), y.begin(), y.end());
        e.insert(e.end(), {2, 0});
        return e;
    };
    EXPECT_TRUE(strlib::validateTable(withKeys(0x86, entries(a, b)).data(),
                                      withKeys(0x86, entries(a, b)).size()));
    Bytes unsorted = withKeys(0x86, entries(b, a));
    EXPECT_FALSE(strlib::validateTable(unsorted.data(), unsorted.size()));
    // Seven bytes cannot hold whole 16-bit units. The data has the right length for one entry, 7 +
    // 2 = 9, so the key size alone is at fault.
    Bytes odd = table(2, 0, {{1, 2, 1, 0x87, Bytes(9, 1)}});
    EXPECT_FALSE(strlib::validateTable(odd.data(), odd.size()));
}

// Without a table the answer comes from built-in ranges, which differ by group: 0xA0 is a lead
// byte in group 0x11 but not in 0x10.
TEST(Lookup, BuiltInLeadBytesByGroup) {
    struct Case {
        uint8_t byte;
        uint32_t group, lead;
    } cases[] = {{0x85, 0x10, 1}, {0xA0, 0x10, 0}, {0xA0, 0x11, 1}, {0x41, 0x15, 1}, {0, 0x15, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(VNLINT_is_leadbyte(&c.byte, nullptr, c.group), c.lead) << std::hex << int(c.byte);
}

TEST(Lookup, LeadBytesOfManyGroupsInTurnKeepTheirOwnAnswers) {
    // Keys group x 256 + byte for groups 0x10-0x15; in group g the lead
    // bytes are the multiples of g - 0x0E.
    Bytes data;
    // The data index is key - 0x1000, six groups of 256 bytes. Group 0x12 marks multiples of 4, so
    // byte 8 is a lead byte and byte 6 is not.
    for (uint32_t g = 0x10; g <= 0x15; ++g)
        for (uint32_t b = 0; b < 256; ++b)
            data.push_back(b % (g - 0x0E) == 0);
    Bytes t = table(1, 3, {{0, 1, 0x1000, 0x15FF, data}});
    ASSERT_TRUE(strlib::validateTable(t.data(), t.size()));
    // More groups than answers are kept at once, asked byte by byte in turn.
    for (int round = 0; round < 2; ++round)
        for (uint32_t b = 1; b < 256; ++b)
            for (uint32_t g = 0x10; g <= 0x15; ++g) {
                // The group changes with every call, so an answer kept for one group and given for
                // another would show up. The second round asks again after all the other groups
                // have had their turn.
                uint8_t byte = uint8_t(b);
                ASSERT_EQ(VNLINT_is_leadbyte(&byte, t.data(), g), b % (g - 0x0E) == 0 ? 1u : 0u)
                    << std::hex << g << " " << b;
            }
}

// The class is read back as long as the signature stands. A class-13 table has no pair of
// character sets to give, so that call fails and sets the first one to -1.
TEST(Lookup, AccessorsRefuseTablesWithoutSignature) {
    Bytes t = table(2, 0, {});
    uint16_t v = 0;
    EXPECT_EQ(VNL_get_table_class(t.data(), &v), 0u);
    EXPECT_EQ(v, 13);
    int32_t a, b;
    EXPECT_EQ(VNL_get_table_xlate_charsets(t.data(), &a, &b), QXSTR_E_BAD_TABLE);
    EXPECT_EQ(a, -1);
    t[0] = 0;
    EXPECT_EQ(VNL_get_table_class(t.data(), &v), QXSTR_E_NO_SIGNATURE);
    EXPECT_FALSE(strlib::validateTable(t.data(), t.size()));
}

TEST(Lookup, UnsortedListsAreRefused) {
    // The keys are 0x0200 and then 0x0100, high byte first.
    Bytes t = table(2, 0, {{1, 2, 2, 2, {0x02, 0x00, 1, 1, 0x01, 0x00, 2, 2}}});
    EXPECT_FALSE(strlib::validateTable(t.data(), t.size()));
}

} // namespace
