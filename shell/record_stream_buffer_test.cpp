// The block buffer under every stream, byte files, text lines and the mode
// words of IOOpen.
#include "shell/record_stream_test_support.h"

#include <random>

using namespace streamtest;

namespace {

// Checks the byte and text side of the stream calls on real files: seeks, reads and writes across
// blocks, line reading, and what mode words allow. A typical test writes a file, opens it with a
// mode word, and compares results, position and size with bytes held in memory. The error queue is
// part of the contract, so tests check both the code returned and whether it was queued. Changes
// reach the file on a flush or a keeping close, while a discarding close drops them.
class BufferTest : public StreamTest {};

// Random seeks, reads and writes across 4096-byte blocks against a copy
// kept in memory; the file must equal the copy after every flush and at the
// end.
TEST_F(BufferTest, RandomAccessMatchesAModel) {
    // 12411 bytes, so the last block starts out partly filled.
    std::string model = pattern(3 * 4096 + 123);
    write("m.bin", model);
    IOStream* s = open("m.bin", 34);
    ASSERT_NE(s, nullptr);
    std::mt19937 rng(7);
    DWORD pos = 0;
    for (int step = 0; step < 3000; ++step) {
        int op = int(rng() % 10);
        if (op < 3) {
            // Up to one block past the end: writes there leave a zero gap.
            pos = DWORD(rng() % (model.size() + 4096));
            DWORD at = 0;
            ASSERT_EQ(IOSetFilePos(s, LONG(pos), 0, &at), 0);
            ASSERT_EQ(at, pos);
        } else if (op < 6) {
            // Up to 8999 bytes, enough to run over two block boundaries in one call; zero is a
            // valid request too.
            WORD n = WORD(rng() % 9000);
            std::string got(n, '?');
            WORD count = 0;
            int rc = IOReadBytes(s, got.data(), n, &count);
            // Testing pos first keeps the unsigned subtraction from wrapping when the position
            // lies in the gap past the end.
            size_t expect = pos < model.size() ? std::min<size_t>(n, model.size() - pos) : 0;
            ASSERT_EQ(count, expect) << "step " << step;
            // End of file is reported only when bytes were asked for and none came. With 12411
            // bytes, a read of 100 at 12400 gives count 11 and returns 0.
            ASSERT_EQ(rc, n > 0 && expect == 0 ? IO_ERR_EOF : 0);
            // substr throws if pos is past the end of the model, which a seek into the gap allows;
            // a nonzero count rules that out.
            if (count) {
                ASSERT_EQ(got.substr(0, count), model.substr(pos, count)) << "step " << step;
            }
            pos += count;
        } else if (op < 9) {
            WORD n = WORD(rng() % 6000);
            std::string data = pattern(n, step);
            WORD count = 0;
            ASSERT_EQ(IOWriteBytes(s, data.data(), n, &count), 0);
            ASSERT_EQ(count, n);
            // The model must reach pos before replace, which throws beyond the end. The zeros
            // added here stand for the gap the stream has to write.
            if (model.size() < pos + n)
                model.resize(pos + n, '\0');
            model.replace(pos, n, data);
            pos += n;
        } else {
            ASSERT_EQ(IOFlush(s), 0);
            // Reads the file by another route while the stream is still open, so bytes left in the
            // buffer would show as a difference.
            ASSERT_EQ(readFile(path("m.bin")), model) << "step " << step;
        }
        ASSERT_EQ(IOCurPos(s), pos);
        DWORD size = 0;
        IOGetSize(s, &size);
        // The size must count written bytes that have not been flushed yet.
        ASSERT_EQ(size, model.size()) << "step " << step << " op " << op;
    }
    ASSERT_EQ(IOClose(s, FALSE), 0);
    EXPECT_EQ(readFile(path("m.bin")), model);
    // Reads at the end returned IO_ERR_EOF during the loop, but that code is not queued.
    EXPECT_TRUE(queuedCodes().empty());
}

// A read-only file is read several blocks at a time: random seeks forward
// and back across those windows, and reads running over their ends and the
// file's end, must return the file's bytes.
TEST_F(BufferTest, ReadOnlyRandomReadsAcrossReadWindowsMatchTheFile) {
    const std::string model = pattern(37 * 4096 + 555, 3);
    write("r.bin", model);
    IOStream* s = open("r.bin", 33);
    ASSERT_NE(s, nullptr);
    std::mt19937 rng(11);
    DWORD pos = 0;
    for (int step = 0; step < 2000; ++step) {
        if (rng() % 3 == 0) {
            // Position may equal the size but not exceed it, since a read-only stream refuses to
            // go further. It also keeps substr below within range without a guard.
            pos = DWORD(rng() % (model.size() + 1));
            DWORD at = 0;
            ASSERT_EQ(IOSetFilePos(s, LONG(pos), 0, &at), 0);
            ASSERT_EQ(at, pos);
        }
        // Up to 19999 bytes, nearly five blocks. Two steps in three don't seek, so reads also
        // carry on from where the last one stopped.
        WORD n = WORD(rng() % 20000);
        std::string got(n, '?');
        WORD count = 0;
        int rc = IOReadBytes(s, got.data(), n, &count);
        size_t expect = pos < model.size() ? std::min<size_t>(n, model.size() - pos) : 0;
        ASSERT_EQ(count, expect) << "step " << step;
        ASSERT_EQ(rc, n > 0 && expect == 0 ? IO_ERR_EOF : 0);
        ASSERT_EQ(got.substr(0, count), model.substr(pos, count)) << "step " << step;
        pos += count;
    }
    ASSERT_EQ(IOClose(s, FALSE), 0);
    EXPECT_TRUE(queuedCodes().empty());
}

TEST_F(BufferTest, DiscardingCloseKeepsTheFileAsItWasAndFreesTheStream) {
    write("d.bin", "original");
    // Taken before the open, so the checks below measure only what this stream adds and gives
    // back.
    WORD heaps = MMHeapUsedCount();
    IOStream* s = open("d.bin", 34);
    EXPECT_EQ(MMHeapUsedCount(), heaps + 1); // a heap of its own
    WORD n = 0;
    IOWriteBytes(s, "CHANGED!", 8, &n);
    EXPECT_EQ(IOClose(s, TRUE), 0);
    EXPECT_EQ(readFile(path("d.bin")), "original");
    EXPECT_EQ(MMHeapUsedCount(), heaps);
}

TEST_F(BufferTest, ModeWordsChooseKindAccessAndCreation) {
    // Mode 38 empties an existing file before anything is written.
    write("full.txt", "old contents");
    IOStream* s = open("full.txt", 38);
    ASSERT_NE(s, nullptr);
    // Starts nonzero so that a call which left it untouched would fail the check.
    DWORD size = 1;
    IOGetSize(s, &size);
    EXPECT_EQ(size, 0u);
    IOClose(s, FALSE);
    EXPECT_EQ(readFile(path("full.txt")), "");

    // ... and creates a missing one, leaving nothing in the queue.
    s = open("new.txt", 38);
    ASSERT_NE(s, nullptr);
    WORD access = 0;
    IOGetAccess(s, &access);
    // Mode 38 is 0x26, yet the access reported is 2, not 6.
    EXPECT_EQ(access, 2);
    IOClose(s, FALSE);
    EXPECT_TRUE(std::filesystem::exists(path("new.txt")));
    EXPECT_TRUE(queuedCodes().empty());

    // Mode 33 reads only: no position past the end, no writing.
    write("ro.txt", "12345");
    s = open("ro.txt", 33);
    // The file has 5 bytes: 6 is refused, 5 is the end itself and allowed, and -2 from the end
    // gives 3.
    EXPECT_EQ(IOSetFilePos(s, 6, 0, nullptr), IO_ERR_BAD_LENGTH);
    EXPECT_EQ(IOSetFilePos(s, 5, 0, nullptr), 0);
    EXPECT_EQ(IOSetFilePos(s, -2, 2, nullptr), 0);
    EXPECT_EQ(IOCurPos(s), 3u);
    // The refused seek returned its code without queuing it, unlike the refused write that
    // follows.
    EXPECT_TRUE(queuedCodes().empty());
    WORD n = 0;
    EXPECT_EQ(IOWriteBytes(s, "x", 1, &n), IO_ERR_USAGE);
    IOClose(s, TRUE);
    EXPECT_EQ(queuedCodes(), std::vector<WORD>{IO_ERR_USAGE});

    // A mode must name exactly one kind, 0x10 or 0x20, and an access. 0x01 and 0x43 name no kind,
    // 0x31 names both, and 0x10 and 0x20 lack the access.
    struct Bad {
        WORD mode;
    } bad[] = {{0x01}, {0x31}, {0x10}, {0x20}, {0x43}};
    for (auto b : bad) {
        ErrClearQueue();
        // A non-null start proves that a failed open clears the caller's pointer.
        IOStream* none = reinterpret_cast<IOStream*>(1);
        EXPECT_EQ(IOOpen(path("ro.txt").c_str(), b.mode, &none), IO_ERR_USAGE) << b.mode;
        EXPECT_EQ(none, nullptr);
        EXPECT_EQ(queuedCodes(), std::vector<WORD>{IO_ERR_USAGE});
    }

    // A missing file opened for reading: the mapped error, no stream.
    ErrClearQueue();
    IOStream* missing = reinterpret_cast<IOStream*>(1);
    EXPECT_EQ(IOOpen(path("nope.pgt").c_str(), 17, &missing), 9681);
    EXPECT_EQ(missing, nullptr);
    EXPECT_EQ(queuedCodes(), std::vector<WORD>{9681});
}

TEST_F(BufferTest, ReadLineExpandsTabsAndEndsAtCrLfCtrlZAndEndOfText) {
    // The count is the text length plus one for the line end, also at the end of the file, but
    // just max when the line is cut: "abcdef" with max 4 gives "abcd" with 4, then "ef" with 3. A
    // tab at column 2 with width 4 is two spaces, and max 3 keeps one of them. Empty lines are
    // passed over, and nothing after Ctrl-Z is returned.
    struct Case {
        std::string text;
        WORD tab;
        WORD max;
        std::vector<std::pair<std::string, WORD>> lines; // text, count
    } cases[] = {
        {"AB\r\nC\tD", 8, 100, {{"AB", 3}, {"C       D", 10}, {"", 0}}},
        {"C\tD", 0, 100, {{"C\tD", 4}, {"", 0}}},
        {"abcdef\r", 4, 4, {{"abcd", 4}, {"ef", 3}, {"", 0}}},
        {"ab\tc", 4, 3, {{"ab ", 3}, {"c", 2}}},
        {"x\x1ay", 0, 10, {{"x", 2}, {"", 0}, {"", 0}}},
        {"\xe9t\xe9\0\n\r", 0, 10, {{"\xe9t\xe9", 4}, {"", 0}}},
        {std::string("ab\0\r\n", 5), 0, 10, {{"ab", 3}, {"", 0}}},
        {"one\ntwo\n\nx", 0, 10, {{"one", 4}, {"two", 4}, {"x", 2}, {"", 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        write("l.txt", c.text);
        // The tab width sits in the top four bits of the mode word: width 8 gives 0x8021. Width 0
        // leaves tabs as they are.
        IOStream* s = open("l.txt", WORD(33 | (c.tab << 12)));
        ASSERT_NE(s, nullptr);
        for (const auto& [text, count] : c.lines) {
            char buf[128];
            std::memset(buf, '#', sizeof buf);
            WORD n = 99;
            // The end of the text is not an error: the call returns 0 and sets the count to 0.
            ASSERT_EQ(IOReadLine(s, buf, c.max, &n), 0);
            EXPECT_EQ(n, count);
            if (n) {
                EXPECT_EQ(std::string(buf), text);
            }
        }
        IOClose(s, TRUE);
    }
}

TEST_F(BufferTest, ReadLineCrossesBlockBoundaries) {
    std::string line(5000, 'q');
    write("long.txt", line + "\r\nend");
    IOStream* s = open("long.txt", 33);
    // One byte more than the max passed below, because the closing zero goes behind the last
    // character.
    std::string buf(6000, '\0');
    WORD n = 0;
    ASSERT_EQ(IOReadLine(s, buf.data(), 5999, &n), 0);
    // 5000 characters plus one: CR LF counts as a single line end.
    EXPECT_EQ(n, 5001);
    EXPECT_EQ(std::string(buf.c_str()), line);
    ASSERT_EQ(IOReadLine(s, buf.data(), 5999, &n), 0);
    EXPECT_EQ(std::string(buf.c_str()), "end");
    IOClose(s, TRUE);
}

TEST_F(BufferTest, NullStreamsAndWrongKindsAreRefused) {
    WORD n = 0;
    DWORD v = 0;
    char c = 0;
    EXPECT_EQ(IOClose(nullptr, FALSE), IO_ERR_USAGE);
    EXPECT_EQ(IOFlush(nullptr), IO_ERR_USAGE);
    EXPECT_EQ(IOGetSize(nullptr, &v), IO_ERR_USAGE);
    EXPECT_EQ(IOGetAccess(nullptr, &n), IO_ERR_USAGE);
    EXPECT_EQ(IOPeekRecType(nullptr, &n, nullptr), IO_ERR_USAGE);
    // On failure the type is set as well, so it does not keep its old value.
    EXPECT_EQ(n, IO_TYPE_FAILED);
    EXPECT_EQ(queuedCodes().size(), 5u);

    ErrClearQueue();
    IOStream* s = openBytes(shortRec(1, "a"));
    EXPECT_EQ(IOReadBytes(s, &c, 1, &n), IO_ERR_USAGE);
    EXPECT_EQ(IOSetFilePos(s, 0, 1, nullptr), IO_ERR_USAGE);
    // The kind switches only while the buffer holds nothing.
    EXPECT_EQ(IOSetKind(s, 32), 0);
    EXPECT_EQ(IOReadBytes(s, &c, 1, &n), 0);
    // The read above filled the buffer, so the kind is now fixed.
    EXPECT_EQ(IOSetKind(s, 16), IO_ERR_USAGE);
    IOClose(s, TRUE);
    EXPECT_EQ(queuedCodes(), (std::vector<WORD>{IO_ERR_USAGE, IO_ERR_USAGE, IO_ERR_USAGE}));
}

} // namespace
