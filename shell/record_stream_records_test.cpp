// Record headers, record positions, the write checks and the error jump.
#include "shell/record_stream_test_support.h"

#include "platform/testkit/temp_registry.h"
#include "platform/win32/registry.h"

using namespace streamtest;

namespace {

class RecordTest : public StreamTest {};

TEST_F(RecordTest, FileHeaderIsByteExactInBothForms) {
    std::string older = "ZUPA";
    le16(older, 64);
    le32(older, 0x00010004);
    le32(older, 0x00080000);
    le32(older, 0x00090004);
    le32(older, 0x00090004);
    older += "KELM";
    older += std::string(18, '\0');
    le32(older, 0x000A000A);
    older += std::string(10, '\0');
    le16(older, 1);
    le16(older, 0xFFFF);
    le16(older, 0xFFFF);
    ASSERT_EQ(older.size(), 64u);

    struct Case {
        DWORD version;
        std::string expected;
    } cases[] = {
        {0xA0004, header10(0xA0004, 1)},
        {0xB0000, header10(0xA0004, 1)}, // the tag always says 10.4
        {0x90004, shortRec(256, older)},
        {0x90001, shortRec(256, older)},
    };
    for (const auto& c : cases) {
        IOStream* s = open("h.pgt", 24);
        ASSERT_NE(s, nullptr);
        IOSetVersion(s, c.version);
        EXPECT_EQ(IOWriteFileHeader(s, 1), 0);
        EXPECT_EQ(IOClose(s, FALSE), 0);
        EXPECT_EQ(readFile(path("h.pgt")), c.expected) << std::hex << c.version;
    }
}

TEST_F(RecordTest, HeaderFormsAreReadByTheirBits) {
    std::string bytes;
    le16(bytes, 30000 | 0x4000); // type 30000 keeps the short length
    le16(bytes, 3);
    bytes += "abc";
    bytes += longRec(5, "defgh");
    bytes += shortRec(7, "");
    IOStream* s = openBytes(bytes);
    ASSERT_NE(s, nullptr);

    struct Expect {
        WORD type;
        DWORD length;
        std::string data;
    } expected[] = {{30000, 3, "abc"}, {5, 5, "defgh"}, {7, 0, ""}};
    for (const auto& e : expected) {
        WORD type = 0;
        DWORD length = 0;
        ASSERT_EQ(IOGetRecType(s, &type), 0);
        ASSERT_EQ(IOGetRecLen(s, &length), 0);
        EXPECT_EQ(type, e.type);
        EXPECT_EQ(length, e.length);
        std::string got(e.data.size(), '?');
        EXPECT_EQ(IOReadData(s, WORD(got.size()), got.data()), 0);
        EXPECT_EQ(got, e.data);
        IOSkipRec(s);
    }
    WORD raw = 0;
    BOOL continued = TRUE;
    EXPECT_EQ(IOPeekRecType(s, &raw, &continued), IO_ERR_EOF);
    EXPECT_EQ(raw, IO_TYPE_FAILED);
    EXPECT_TRUE(queuedCodes().empty());
    IOClose(s, TRUE);
}

TEST_F(RecordTest, EndOfFileJumpsToTheArmingPointOnlyWhenArmed) {
    IOStream* s = openBytes(shortRec(3, "x"));
    ASSERT_NE(s, nullptr);
    WORD type = 0;
    ASSERT_EQ(IOGetRecType(s, &type), 0);
    int reached = 0;
    int rc = IOCatchErrJump(s, [&] {
        IOSkipRec(s); // peeks past the end: jumps
        reached = 1;
        return 0;
    });
    EXPECT_EQ(rc, IO_ERR_EOF);
    EXPECT_EQ(reached, 0);
    EXPECT_FALSE(IOIsErrJumpArmed(s));
    // Disarmed, the same failure is an ordinary result.
    EXPECT_EQ(IOGetRecType(s, &type), IO_ERR_EOF);
    EXPECT_EQ(type, IO_TYPE_FAILED);
    IOClose(s, TRUE);
}

TEST_F(RecordTest, RecordPositionsFindTheSameRecordAgain) {
    std::string bytes =
        shortRec(1, "aa") + longRec(2, "bbbb") + shortRec(3, "c") + longRec(4, pattern(5000));
    IOStream* s = openBytes(bytes);
    ASSERT_NE(s, nullptr);
    std::vector<std::pair<WORD, DWORD>> seen;
    WORD type = 0;
    while (IOGetRecType(s, &type) == 0) {
        seen.emplace_back(type, IOGetRecPos(s));
        if (type == 2) {
            char two[2];
            IOReadData(s, 2, two); // partly consumed records come back too
        }
        if (IOSkipRec(s) != 0)
            break;
    }
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[1].second, 6u);
    EXPECT_EQ(seen[3].second, 6u + 10 + 5);
    for (auto it = seen.rbegin(); it != seen.rend(); ++it) {
        ASSERT_EQ(IOGotoRec(s, it->second), 0);
        ASSERT_EQ(IOGetRecType(s, &type), 0);
        EXPECT_EQ(type, it->first);
        EXPECT_EQ(IOGetRecPos(s), it->second);
    }
    char first[2];
    IOGotoRec(s, 0);
    EXPECT_EQ(IOReadData(s, 2, first), 0);
    EXPECT_EQ(std::string(first, 2), "aa");
    IOClose(s, TRUE);
}

TEST_F(RecordTest, PutRecChecksTypeLengthAndAccess) {
    IOStream* s = open("p.pgt", 24);
    ASSERT_NE(s, nullptr);
    std::string data = pattern(2045);
    struct Case {
        WORD type;
        WORD length;
        int rc;
    } cases[] = {{0xFF00, 1, 0}, {0xFF01, 1, 9668}, {9, 2044, 0}, {9, 2045, 9669}};
    for (const auto& c : cases) {
        ErrClearQueue();
        EXPECT_EQ(IOPutRec(s, c.type, c.length, data.data()), c.rc) << c.type << " " << c.length;
        EXPECT_EQ(queuedCodes(), c.rc ? std::vector<WORD>{WORD(c.rc)} : std::vector<WORD>{});
    }
    IOClose(s, FALSE);
    EXPECT_EQ(readFile(path("p.pgt")),
              shortRec(0xFF00, data.substr(0, 1)) + shortRec(9, data.substr(0, 2044)));

    ErrClearQueue();
    IOStream* r = open("p.pgt", 17);
    EXPECT_EQ(IOPutRec(r, 9, 1, "x"), IO_ERR_USAGE);
    EXPECT_EQ(IOPutRec(nullptr, 9, 1, "x"), IO_ERR_USAGE);
    EXPECT_EQ(queuedCodes(), (std::vector<WORD>{IO_ERR_USAGE, IO_ERR_USAGE}));
    // The unchecked writes refuse a stream opened for reading too, and the
    // file keeps what it held.
    ErrClearQueue();
    EXPECT_EQ(IOWriteRec(r, 9, 1, "x"), IO_ERR_USAGE);
    EXPECT_EQ(IOWriteRecHdr(r, 9, 1), IO_ERR_USAGE);
    EXPECT_EQ(IOWrite(r, 1, "x"), IO_ERR_USAGE);
    EXPECT_EQ(queuedCodes(), (std::vector<WORD>{IO_ERR_USAGE, IO_ERR_USAGE, IO_ERR_USAGE}));
    IOClose(r, TRUE);
    EXPECT_EQ(readFile(path("p.pgt")),
              shortRec(0xFF00, data.substr(0, 1)) + shortRec(9, data.substr(0, 2044)));
}

TEST_F(RecordTest, OldReadingFamilyReadsShortRecordsWhole) {
    IOStream* s = openBytes(shortRec(40, "hello") + shortRec(41, "") + "\x01\x02");
    ASSERT_NE(s, nullptr);
    char buf[2044];
    WORD type = 0, length = 0;
    EXPECT_EQ(IOGetRec(s, &type, &length, buf), 0);
    EXPECT_EQ(type, 40);
    EXPECT_EQ(std::string(buf, length), "hello");
    EXPECT_EQ(IOGetRecStart(s), 0u);
    EXPECT_EQ(IOGetRec(s, &type, &length, buf), 0);
    EXPECT_EQ(type, 41);
    EXPECT_EQ(length, 0);
    // Two stray bytes: a header cut short.
    EXPECT_EQ(IOGetRec(s, &type, &length, buf), IO_ERR_BAD_LENGTH);
    EXPECT_EQ(type, IO_TYPE_NONE);
    EXPECT_EQ(IOGetRec(s, &type, &length, buf), IO_ERR_EOF);
    EXPECT_EQ(queuedCodes(), std::vector<WORD>{IO_ERR_BAD_LENGTH});
    IOClose(s, TRUE);
}

TEST_F(RecordTest, SkipListPassesOverListedTypes) {
    testkit::TempRegistry registry;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\StreamTest", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    for (auto [name, value] : {std::pair{"SkipRec 1", 7u}, std::pair{"SkipRec 2", 8u}}) {
        DWORD v = value;
        RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4);
    }
    IOLoadSkipList(key);
    RegCloseKey(key);
    EXPECT_TRUE(IOIsSkipType(7));
    EXPECT_TRUE(IOIsSkipType(8));
    EXPECT_FALSE(IOIsSkipType(9));

    IOStream* s =
        openBytes(shortRec(7, "a") + shortRec(8, "bb") + shortRec(7, "") + shortRec(9, "c"));
    WORD type = 0;
    ASSERT_EQ(IOGetRecType(s, &type), 0);
    EXPECT_EQ(type, 9);
    EXPECT_EQ(IOGetRecPos(s), 5u + 6 + 4);
    IOClose(s, TRUE);
}

} // namespace
