// Piece chains, records begun and ended around their data, and damaged
// chains and lengths.
#include "shell/record_stream_test_support.h"

using namespace streamtest;

namespace {

// Checks records on disk and in memory: chains, records whose header is completed after their
// data, and damaged input. A chain is a run of short records of one type, in which each piece but
// the last holds 2044 bytes and carries 0x8000 in its type. Written files are compared with bytes
// put together by the helpers, and reading tests start from such bytes, so writer and reader are
// not merely checked against each other. Damaged input is read inside IOCatchErrJump, which turns
// an error raised deep in a read into a return code.
class ChainTest : public StreamTest {
protected:
    // The headers of a file as (raw type, length) pairs, short form only.
    std::vector<std::pair<WORD, WORD>> shortHeaders(const std::string& bytes) {
        std::vector<std::pair<WORD, WORD>> out;
        size_t at = 0;
        while (at + 4 <= bytes.size()) {
            // The cast to BYTE comes first because char may be signed: 0x80 would otherwise widen
            // to 0xFF80 and spoil the type.
            auto b = [&](size_t i) { return WORD(BYTE(bytes[at + i])); };
            WORD type = WORD(b(0) | (b(1) << 8));
            WORD len = WORD(b(2) | (b(3) << 8));
            out.emplace_back(type, len);
            at += 4 + len;
        }
        // The walk must land exactly on the end; a length that is too large or a stray tail leaves
        // it elsewhere.
        EXPECT_EQ(at, bytes.size());
        return out;
    }
    // Builds the expected bytes of a chain: 3000 bytes become a flagged piece of 2044 and a plain
    // one of 956. The loop compares with >, so exactly 2044 bytes stay one plain record with no
    // empty piece behind it.
    std::string chainBytes(WORD type, const std::string& data) {
        std::string out;
        size_t at = 0;
        while (data.size() - at > 2044) {
            out += shortRec(WORD(type | 0x8000), data.substr(at, 2044));
            at += 2044;
        }
        return out + shortRec(type, data.substr(at));
    }
};

TEST_F(ChainTest, ChainOf32768BytesIsSeventeenPiecesAndReadsBackWhole) {
    std::string data = pattern(32768);
    IOStream* s = open("c.pgt", 24);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(IOWriteRecChain(s, 50, 32768, data.data()), 0);
    ASSERT_EQ(IOPutRec(s, 14, 0, nullptr), 0);
    IOClose(s, FALSE);

    std::string bytes = readFile(path("c.pgt"));
    auto headers = shortHeaders(bytes);
    // 32768 is 16 * 2044 + 64, which makes 17 pieces; the eighteenth header is the type 14 record.
    ASSERT_EQ(headers.size(), 18u);
    for (size_t i = 0; i < 16; ++i)
        EXPECT_EQ(headers[i], (std::pair<WORD, WORD>{50 | 0x8000, 2044})) << i;
    EXPECT_EQ(headers[16], (std::pair<WORD, WORD>{50, 64}));

    IOStream* r = open("c.pgt", 17);
    ASSERT_EQ(IOBeginRead(r), 0);
    WORD type = 0;
    ASSERT_EQ(IOGetRecType(r, &type), 0);
    // The reader sees the plain type, without the 0x8000 of the first piece.
    EXPECT_EQ(type, 50);
    WORD length = 0;
    BYTE* buf = nullptr;
    ASSERT_EQ(IOReadRec(r, &length, &buf), 0);
    EXPECT_EQ(length, 32768);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), length), data);
    // IOReadRec has consumed the whole chain, so the next type follows without an IOSkipRec.
    ASSERT_EQ(IOGetRecType(r, &type), 0);
    EXPECT_EQ(type, 14);
    IOClose(r, TRUE);
    EXPECT_TRUE(queuedCodes().empty());
}

TEST_F(ChainTest, ChainLongerThanTheSharedBufferIsRefusedUnwritten) {
    std::string data = pattern(32769);
    IOStream* s = open("c.pgt", 24);
    // One byte over the limit. The call returns -1 while the specific code goes to the queue, and
    // the length is refused before any piece is written, so even a keeping close leaves the file
    // empty.
    EXPECT_EQ(IOWriteRecChain(s, 50, 32769, data.data()), -1);
    EXPECT_EQ(queuedCodes(), std::vector<WORD>{IO_ERR_CHAIN_TOO_LONG});
    IOClose(s, FALSE);
    EXPECT_EQ(readFile(path("c.pgt")), "");
}

TEST_F(ChainTest, ChainsReadInPartsAndSkipWhole) {
    struct Case {
        std::string name;
        std::string data;
        std::string bytes;
    } cases[] = {
        // 2044 and an empty last piece read as one record of 2044 bytes.
        {"2044+0", pattern(2044), shortRec(0x8000 | 60, pattern(2044)) + shortRec(60, "")},
        {"3000", pattern(3000, 3), chainBytes(60, pattern(3000, 3))},
        {"one piece", "tiny", shortRec(60, "tiny")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The record behind the chain shows whether reading or skipping stopped at the right byte.
        std::string file = c.bytes + shortRec(61, "next");
        // Read in three parts through IOReadData, with IOTell following.
        IOStream* s = openBytes(file);
        IOBeginRead(s);
        WORD type = 0;
        ASSERT_EQ(IOGetRecType(s, &type), 0);
        EXPECT_EQ(type, 60);
        std::string got(c.data.size(), '?');
        // For 3000 bytes the parts are 1000 and 2000, so the second runs over the piece boundary
        // at 2044 and must leave out the header there.
        size_t first = c.data.size() / 3;
        ASSERT_EQ(IOReadData(s, WORD(first), got.data()), 0);
        ASSERT_EQ(IOReadData(s, WORD(got.size() - first), got.data() + first), 0);
        EXPECT_EQ(got, c.data);
        // After IOReadData the record is still the current one, even when all its data was read;
        // this step moves on to the next.
        ASSERT_EQ(IOSkipRec(s), 0);
        ASSERT_EQ(IOGetRecType(s, &type), 0);
        EXPECT_EQ(type, 61);
        char next[4];
        IOReadData(s, 4, next);
        EXPECT_EQ(std::string(next, 4), "next");
        IOClose(s, TRUE);

        // Skipped unread, every piece is passed over.
        s = openBytes(file);
        ASSERT_EQ(IOGetRecType(s, &type), 0);
        ASSERT_EQ(IOSkipRec(s), 0);
        ASSERT_EQ(IOGetRecType(s, &type), 0);
        EXPECT_EQ(type, 61);
        // The record position counts the headers of all pieces: 3008 for the 3000-byte chain,
        // which has two.
        EXPECT_EQ(IOGetRecPos(s), c.bytes.size());
        IOClose(s, TRUE);
    }
    EXPECT_TRUE(queuedCodes().empty());
}

TEST_F(ChainTest, EndRecRewritesLongShortRecordsAsChainsOnlyForVersion9) {
    std::string data = pattern(3000);
    // The upper word decides: 0x90004 and 0x90001 both give 9, and 0xA0004 gives 10.
    for (DWORD version : {DWORD(0x90004), DWORD(0x90001), DWORD(0xA0004)}) {
        SCOPED_TRACE(version);
        IOStream* s = open("e.pgt", 24);
        IOSetVersion(s, version);
        IOPutRec(s, 1, 2, "ab");
        DWORD at = IOBeginRec(s, FALSE);
        // The first record takes 4 header bytes and 2 data bytes, so this one begins at 6.
        EXPECT_EQ(at, 6u);
        IOWrite(s, WORD(data.size()), data.data());
        // For version 9 the 3000 bytes need a second header in their midst, so the record grows
        // from 3004 to 3008 bytes and the stream's end has to move with it.
        ASSERT_EQ(IOEndRec(s, at, 70, FALSE), 0);
        IOPutRec(s, 2, 1, "z"); // lands after the record, whatever its form
        IOClose(s, FALSE);
        std::string expected = shortRec(1, "ab") +
                               (version >> 16 == 9 ? chainBytes(70, data) : shortRec(70, data)) +
                               shortRec(2, "z");
        EXPECT_EQ(readFile(path("e.pgt")), expected);
    }
}

TEST_F(ChainTest, BegunRecordsNestAndReadBack) {
    IOStream* s = open("n.pgt", 24);
    // With this version a short record is left in one piece when it ends.
    IOSetVersion(s, 0xA0004);
    // TRUE asks for the long header and FALSE for the short one. The matching IOEndRec is given
    // the same flag, along with the position returned here.
    DWORD outer = IOBeginRec(s, TRUE);
    IOPutRec(s, 3, 3, "abc");
    DWORD inner = IOBeginRec(s, FALSE);
    IOWrite(s, 5, "hello");
    // The inner record ends first, since the outer length has to cover it whole: 7 bytes of type 3
    // and 9 of type 4 make 16.
    ASSERT_EQ(IOEndRec(s, inner, 4, FALSE), 0);
    ASSERT_EQ(IOEndRec(s, outer, 2, TRUE), 0);
    IOPutRec(s, 14, 0, nullptr);
    IOClose(s, FALSE);

    std::string innerBytes = shortRec(3, "abc") + shortRec(4, "hello");
    EXPECT_EQ(readFile(path("n.pgt")), longRec(2, innerBytes) + shortRec(14, ""));

    IOStream* r = open("n.pgt", 17);
    WORD type = 0;
    DWORD length = 0;
    ASSERT_EQ(IOGetRecType(r, &type), 0);
    IOGetRecLen(r, &length);
    EXPECT_EQ(type, 2);
    EXPECT_EQ(length, innerBytes.size());
    // Skipping the outer record passes the nested ones too, as they are simply its data.
    ASSERT_EQ(IOSkipRec(r), 0);
    ASSERT_EQ(IOGetRecType(r, &type), 0);
    EXPECT_EQ(type, 14);
    IOClose(r, TRUE);
}

TEST_F(ChainTest, ShortRecordOver65535BytesIsRefusedNotCut) {
    IOStream* s = open("big.pgt", 24);
    // Version 9 would turn an overlong short record into a chain; this version has to face the
    // length as it is.
    IOSetVersion(s, 0xA0004);
    DWORD at = IOBeginRec(s, FALSE);
    std::string data = pattern(70000);
    IOWriteLarge(s, DWORD(data.size()), data.data());
    // A short header has 16 bits for the length, and 70000 cut to fit would read as 4464.
    EXPECT_EQ(IOEndRec(s, at, 9, FALSE), IO_ERR_BAD_LENGTH);
    EXPECT_EQ(queuedCodes(), std::vector<WORD>{IO_ERR_BAD_LENGTH});
    IOClose(s, TRUE);
}

TEST_F(ChainTest, DamagedChainsAndLengthsUnwindWithACode) {
    std::string piece = pattern(2044);
    std::string endless;
    for (int i = 0; i < 17; ++i)
        endless += shortRec(0x8000 | 60, piece);
    endless += shortRec(60, "x"); // 17 * 2044 + 1 bytes: past the shared buffer
    // Each case breaks one rule. The chain of 17 full pieces and one byte comes to 34749 bytes,
    // over the 32768 of the shared buffer. The cut short record promises 6 bytes and has 3, and
    // the long one promises 0x7FFFFFFF and has 4.
    struct Case {
        std::string name;
        std::string bytes;
        bool readWhole; // IOReadRec, else IOReadData of one byte
    } cases[] = {
        {"chain past 32768", endless, true},
        {"chain past 32768 by IOReadData", endless, false},
        {"chain cut at end of file", shortRec(0x8000 | 60, piece), true},
        {"continued piece not 2044", shortRec(0x8000 | 60, "abc") + shortRec(60, "d"), true},
        {"long record over the buffer", longRec(61, pattern(40000)), true},
        {"header past end of file", shortRec(61, "abcdef").substr(0, 7), true},
        {"long header past end of file", std::string("\x05\x40\xff\xff\xff\x7f", 6) + "data",
         false},
        {"header cut short", std::string("\x05\x40\x10", 3), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ErrClearQueue();
        IOStream* s = openBytes(c.bytes);
        ASSERT_NE(s, nullptr);
        IOBeginRead(s);
        // The results inside are not checked, because an error leaves the lambda at the failing
        // call and its code becomes rc. Reaching the final return would give 0 and fail the test.
        int rc = IOCatchErrJump(s, [&] {
            WORD type = 0;
            IOGetRecType(s, &type);
            if (c.readWhole) {
                WORD length = 0;
                BYTE* buf = nullptr;
                IOReadRec(s, &length, &buf);
            } else {
                char one;
                IOReadData(s, 1, &one);
            }
            // Reading one byte can succeed in a sound first piece; skipping must then walk the
            // remaining pieces and meet the damage.
            IOSkipRec(s);
            return 0;
        });
        EXPECT_EQ(rc, IO_ERR_BAD_LENGTH);
        // One code exactly: the error must not be queued again on its way out.
        EXPECT_EQ(queuedCodes(), std::vector<WORD>{IO_ERR_BAD_LENGTH});
        IOClose(s, TRUE);
    }
}

// A reader that gave up on a chain goes on behind it: the broken chain's
// pieces are passed by their own lengths and the next record is read whole.
TEST_F(ChainTest, SkippingPiecesPassesABrokenChainToTheNextRecord) {
    std::string piece = pattern(2044);
    std::string tooLong;
    for (int i = 0; i < 17; ++i)
        tooLong += shortRec(0x8000 | 60, piece);
    tooLong += shortRec(60, "x");
    const std::string next = shortRec(70, "next") + shortRec(14, "");
    struct Case {
        const char* name;
        std::string chain;
    } cases[] = {
        {"first piece short", shortRec(0x8000 | 60, "abc") + shortRec(0x8000 | 60, piece) +
                                  shortRec(60, "d")},
        {"middle piece short", shortRec(0x8000 | 60, piece) + shortRec(0x8000 | 60, "abc") +
                                   shortRec(60, "d")},
        {"no last piece", shortRec(0x8000 | 60, "abc") + shortRec(0x8000 | 60, piece)},
        {"past the shared buffer", tooLong},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ErrClearQueue();
        IOStream* s = openBytes(c.chain + next);
        ASSERT_NE(s, nullptr);
        IOBeginRead(s);
        // Declared outside both lambdas, so the type found in the second is still there to check.
        WORD type = 0;
        int rc = IOCatchErrJump(s, [&] {
            IOGetRecType(s, &type);
            WORD length = 0;
            BYTE* buf = nullptr;
            IOReadRec(s, &length, &buf);
            return 0;
        });
        EXPECT_EQ(rc, IO_ERR_BAD_LENGTH);
        // The stream stays usable after the first failure. In the case with no last piece,
        // skipping has to stop at the type 70 record although no unflagged piece has closed the
        // chain.
        rc = IOCatchErrJump(s, [&] {
            IOSkipPieces(s);
            IOGetRecType(s, &type);
            return 0;
        });
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(type, 70);
        WORD length = 0;
        BYTE* buf = nullptr;
        // An ordinary read after recovery shows that nothing of the broken chain is left in the
        // stream's state.
        ASSERT_EQ(IOReadRec(s, &length, &buf), 0);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), length), "next");
        ASSERT_EQ(IOGetRecType(s, &type), 0);
        EXPECT_EQ(type, 14);
        IOClose(s, TRUE);
    }

    // A record that is not a chain stays where it stands.
    IOStream* s = openBytes(shortRec(61, "abcdef") + next);
    IOBeginRead(s);
    WORD type = 0;
    ASSERT_EQ(IOGetRecType(s, &type), 0);
    // Succeeds without moving, so calling it on a plain record loses nothing.
    ASSERT_EQ(IOSkipPieces(s), 0);
    ASSERT_EQ(IOGetRecType(s, &type), 0);
    EXPECT_EQ(type, 61);
    IOClose(s, TRUE);
}

} // namespace
