// The session's own rules, without a connection: what a received file may
// be called and where it lands, how chunks are bounded, and when the
// presenter waits.
#include "show/team/team_session.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Builds the payload TeamOnFileInfo parses: the size as four bytes, lowest first, then the name
// and its closing zero. FileInfo(10, "talk.prs") gives 0A 00 00 00, eight name bytes and a zero,
// 13 bytes in all.
std::vector<uint8_t> FileInfo(uint32_t size, const std::string& name) {
    std::vector<uint8_t> p;
    for (int i = 0; i < 4; i++)
        p.push_back(uint8_t(size >> (8 * i)));
    p.insert(p.end(), name.begin(), name.end());
    p.push_back(0);
    return p;
}

// The declared length is independent of the bytes that follow, so a test can make the two
// disagree. Chunk(6, "012345") is an honest frame of 10 bytes; Chunk(100, "abc") claims 100 and
// carries 3.
std::vector<uint8_t> Chunk(uint32_t declared, const std::string& bytes) {
    std::vector<uint8_t> p;
    for (int i = 0; i < 4; i++)
        p.push_back(uint8_t(declared >> (8 * i)));
    p.insert(p.end(), bytes.begin(), bytes.end());
    return p;
}

// Gives each test an audience session whose receive directory lies one level below the test's
// root. A name that climbs out with "../" would land in the root, where Entries() finds it. The
// process id in the path keeps parallel runs apart.
class Receive : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("team_receive_" + std::to_string(getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "in");
        s.role = 1;
        s.receiveDir = (root / "in").string();
    }
    // A test may stop in mid-transfer, so a part file still open is closed here before its
    // directory is removed.
    void TearDown() override {
        if (s.transferFd >= 0)
            close(s.transferFd);
        s.transferFd = -1;
        fs::remove_all(root);
    }
    // Everything under the test's root but the receive directory itself.
    std::vector<std::string> Entries() {
        std::vector<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(root))
            if (e.path() != root / "in")
                out.push_back(fs::relative(e.path(), root).string());
        return out;
    }
    fs::path root;
    TeamSession s;
};

TEST(TeamFileName, OnlyPlainBaseNamesAreTaken) {
    struct Case {
        const char* name;
        bool taken;
    } cases[] = {
        {"talk.prs", true},        {"Q3 results.prs", true}, {"../evil.prs", false},
        {"a/../../b.prs", false},  {"/etc/passwd", false},   {"dir\\file.prs", false},
        {"..", false},             {".hidden", false},       {"", false},
        {"C:talk.prs", false},     {"a\nb", false},          {"x..y.prs", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TeamIsSafeFileName(c.name, std::strlen(c.name)), c.taken) << c.name;
    // 255 bytes is the longest name accepted; one more is refused although each character is
    // allowed.
    std::string longest(255, 'a'), tooLong(256, 'a');
    EXPECT_TRUE(TeamIsSafeFileName(longest.c_str(), longest.size()));
    EXPECT_FALSE(TeamIsSafeFileName(tooLong.c_str(), tooLong.size()));
}

TEST(TeamFileName, PercentIsWholeAtTheLastChunkAndNeverOverflows) {
    EXPECT_EQ(TeamPercent(0, 0), 100u); // an empty file is one chunk of 0 bytes
    EXPECT_EQ(TeamPercent(3, 0), 100u);
    EXPECT_EQ(TeamPercent(3, 1), 66u);  // truncated
    // 32000 * 100 / 32001 is just under 100 and truncates to 99, so 100 is not shown while a byte
    // is outstanding.
    EXPECT_EQ(TeamPercent(32001, 1), 99u);
    // 2^40 * 100 is far beyond 32 bits but fits in 64, which is why the product must be formed in
    // uint64_t.
    const uint64_t big = uint64_t(1) << 40;
    EXPECT_EQ(TeamPercent(big, big / 2), 50u);
}

TEST_F(Receive, AnnouncedNamesThatLeaveTheDirectoryAreRefusedAndNothingIsWritten) {
    for (const char* name : {"../escaped.prs", "sub/inner.prs", "..", "/tmp/abs.prs"}) {
        std::vector<uint8_t> info = FileInfo(4, name);
        EXPECT_FALSE(TeamOnFileInfo(&s, info.data(), info.size())) << name;
        // The frame is 8 bytes, 4 of length and 4 of data. After a refusal no part file is open,
        // so TeamReceiveChunk must drop it without writing.
        TeamReceiveChunk(&s, Chunk(4, "evil").data(), 8);
    }
    // A name without its terminator, or a payload too short for the size.
    std::vector<uint8_t> open = FileInfo(4, "talk.prs");
    // Takes off the closing zero, so the search for the end of the name runs to the end of the
    // payload and fails.
    open.pop_back();
    EXPECT_FALSE(TeamOnFileInfo(&s, open.data(), open.size()));
    EXPECT_FALSE(TeamOnFileInfo(&s, open.data(), 3));
    EXPECT_TRUE(Entries().empty());
    EXPECT_TRUE(fs::is_empty(root / "in"));
}

// The outstanding count goes from 10 to 4 to 0 over the two chunks, and TeamFileDone then renames
// the part file. The final listing also shows that no part file is left beside the result.
TEST_F(Receive, AFileArrivesWholeUnderItsNameOnlyOnceComplete) {
    std::vector<uint8_t> info = FileInfo(10, "talk.prs");
    ASSERT_TRUE(TeamOnFileInfo(&s, info.data(), info.size()));
    std::vector<uint8_t> first = Chunk(6, "012345"), second = Chunk(4, "6789");
    TeamReceiveChunk(&s, first.data(), first.size());
    EXPECT_FALSE(fs::exists(root / "in" / "talk.prs")) << "a partial file took the name";
    TeamReceiveChunk(&s, second.data(), second.size());
    TeamFileDone(&s);
    std::ifstream in(root / "in" / "talk.prs");
    std::string got((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(got, "0123456789");
    EXPECT_EQ(s.receivedPath, (root / "in" / "talk.prs").string());
    EXPECT_EQ(Entries(), std::vector<std::string>{"in/talk.prs"});
}

// Each case breaks a different bound of TeamReceiveChunk: 100 declared against 3 present, 6
// against an announced 4, one byte over TEAM_MAX_CHUNK, and a frame too short to hold its length.
TEST_F(Receive, ChunksBeyondTheFrameOrTheAnnouncedSizeEndTheTransfer) {
    struct Case {
        const char* what;
        std::vector<uint8_t> chunk;
    } cases[] = {
        {"more than the frame holds", Chunk(100, "abc")},
        {"more than announced", Chunk(6, "abcdef")},
        {"more than a chunk may be", Chunk(TEAM_MAX_CHUNK + 1, std::string(TEAM_MAX_CHUNK + 1, 'x'))},
        {"no length", {1, 2}},
    };
    for (Case& c : cases) {
        // Every case needs its own session: ended stays set after a bad chunk, and a session that
        // has ended ignores whatever follows.
        TeamSession fresh;
        fresh.role = 1;
        fresh.receiveDir = s.receiveDir;
        std::vector<uint8_t> info = FileInfo(4, "talk.prs");
        ASSERT_TRUE(TeamOnFileInfo(&fresh, info.data(), info.size())) << c.what;
        TeamReceiveChunk(&fresh, c.chunk.data(), c.chunk.size());
        EXPECT_EQ(fresh.ended, 1) << c.what;
        EXPECT_EQ(fresh.transferFd, -1) << c.what;
        // With the transfer already aborted this must do nothing; in particular it must not give
        // the announced name to a file.
        TeamFileDone(&fresh);
        EXPECT_TRUE(fs::is_empty(root / "in")) << c.what << ": a part file stayed";
    }
}

// The link points at a file outside the receive directory. TeamOnFileInfo looks at the link
// itself, sees that it is not a regular file and refuses before a part file exists, so the target
// keeps its text.
TEST_F(Receive, AnExistingLinkOfThatNameIsNeverWrittenThrough) {
    std::ofstream(root / "outside.txt") << "keep";
    fs::create_symlink(root / "outside.txt", root / "in" / "talk.prs");
    std::vector<uint8_t> info = FileInfo(4, "talk.prs");
    EXPECT_FALSE(TeamOnFileInfo(&s, info.data(), info.size()));
    std::ifstream in(root / "outside.txt");
    std::string got((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(got, "keep");
}

TEST(TeamWaiting, ThePresenterWaitsUntilTheAwaitedPageIsReported) {
    TeamSession s;
    s.role = 0;
    for (int i = 0; i < 4; i++)
        s.statusTexts[i] = "text " + std::to_string(i);
    // Reports a page as the audience would, in four bytes, lowest first. Filling only the first
    // byte is enough for the small page numbers used here.
    auto report = [&](uint32_t page) {
        uint8_t p[4] = {uint8_t(page), 0, 0, 0};
        TeamPresenterEvent(&s, nullptr, TEAM_MSG_STATUS, TEAMST_PAGE, p, 4);
    };
    TeamWaitPage(&s, 3);
    EXPECT_EQ(s.waiting, 1);
    EXPECT_EQ(s.status, "text 1");
    report(2); // another page leaves the wait on
    EXPECT_EQ(s.waiting, 1);
    report(3);
    EXPECT_EQ(s.waiting, 0);
    EXPECT_EQ(s.status, "text 3");
    EXPECT_EQ(s.awaitedPage, 0);
    // A report ahead of the wait: the wait for that page is already over.
    report(5);
    EXPECT_EQ(s.awaitedPage, 5);
    // The early report left 5 in awaitedPage; the wait for 5 uses it up and resets it to 0 instead
    // of starting.
    TeamWaitPage(&s, 5);
    EXPECT_EQ(s.waiting, 0);
    EXPECT_EQ(s.awaitedPage, 0);
    // A truncated report changes nothing.
    TeamWaitPage(&s, 6);
    TeamPresenterEvent(&s, nullptr, TEAM_MSG_STATUS, TEAMST_PAGE, nullptr, 0);
    EXPECT_EQ(s.waiting, 1);
    // A build report carries no page and ends the wait even though page 6 was never reported.
    TeamPresenterEvent(&s, nullptr, TEAM_MSG_STATUS, TEAMST_BUILD, nullptr, 0);
    EXPECT_EQ(s.waiting, 0);
}

// ended and stopped are separate flags: the presenter's end command sets the first and must leave
// the second at 0 when the session has no show.
TEST(TeamWaiting, AnEndWithoutAShowWindowOnlyMarksTheSessionEnded) {
    TeamSession s;
    s.role = 1;
    TeamAudienceEvent(&s, nullptr, TEAM_MSG_COMMAND, TEAMCMD_END, nullptr, 0);
    EXPECT_EQ(s.ended, 1);
    EXPECT_EQ(s.stopped, 0);
}

} // namespace
