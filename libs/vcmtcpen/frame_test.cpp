/*
 * Checks that FrameReader returns what EncodeFrame wrote however the stream is cut, and that it
 * refuses bad lengths. Header makes a bare length prefix, so a length can be tried without its
 * body. A refusal sticks to its reader, so each case starts with a new one.
 */
#include "libs/vcmtcpen/frame.h"

#include <gtest/gtest.h>

namespace vcmtcp {
namespace {

std::vector<uint8_t> Header(uint32_t n) {
    return {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
}

TEST(FrameReader, WholeFramesComeOutWhateverTheSplit) {
    std::vector<uint8_t> stream = EncodeFrame("abcdefgh", 8);
    std::vector<uint8_t> second = EncodeFrame("xyz", 3);
    stream.insert(stream.end(), second.begin(), second.end());
    // The stream is 19 bytes, 12 and then 7. Pieces of 3 and 5 cut through headers and bodies, and
    // the last size delivers both frames in one feed.
    for (size_t piece : {size_t(1), size_t(3), size_t(5), stream.size()}) {
        FrameReader r;
        std::vector<std::vector<uint8_t>> got;
        std::vector<uint8_t> f;
        for (size_t at = 0; at < stream.size(); at += piece) {
            r.feed(stream.data() + at, std::min(piece, stream.size() - at));
            while (r.next(&f))
                got.push_back(f);
        }
        ASSERT_EQ(got.size(), 2u) << "pieces of " << piece;
        EXPECT_EQ(std::string(got[0].begin(), got[0].end()), "abcdefgh");
        EXPECT_EQ(std::string(got[1].begin(), got[1].end()), "xyz");
        EXPECT_FALSE(r.partial());
    }
}

TEST(FrameReader, RefusesLengthsBeforeTheBodyArrives) {
    struct Case {
        uint32_t length;
        bool refused;
    } cases[] = {{0, true}, {1, false}, {kMaxFrame, false}, {kMaxFrame + 1, true}, {0xFFFFFFFF, true}};
    for (const Case& c : cases) {
        FrameReader r;
        std::vector<uint8_t> h = Header(c.length);
        r.feed(h.data(), h.size());
        // Four bytes are all the reader has seen, so the verdict rests on the length alone: 65536
        // passes, 65537 does not.
        EXPECT_EQ(r.failed(), c.refused) << c.length;
        std::vector<uint8_t> f;
        EXPECT_FALSE(r.next(&f));
    }
}

TEST(FrameReader, AnOversizeLengthAfterAGoodFrameStopsTheStream) {
    std::vector<uint8_t> stream = EncodeFrame("ok", 2);
    std::vector<uint8_t> bad = Header(kMaxFrame + 1);
    stream.insert(stream.end(), bad.begin(), bad.end());
    FrameReader r;
    r.feed(stream.data(), stream.size());
    std::vector<uint8_t> f;
    EXPECT_TRUE(r.next(&f));
    // feed saw only the good length in front; this call meets the bad one and sets the failure.
    EXPECT_FALSE(r.next(&f));
    EXPECT_TRUE(r.failed());
    EXPECT_EQ(r.feed(stream.data(), 4), FrameReader::Status::Oversize);
}

TEST(FrameReader, AnUnfinishedFrameIsPartial) {
    FrameReader r;
    std::vector<uint8_t> h = Header(10);
    h.push_back('a');
    r.feed(h.data(), h.size());
    std::vector<uint8_t> f;
    EXPECT_FALSE(r.next(&f));
    // Five bytes are held: the header and one of the ten it promises.
    EXPECT_TRUE(r.partial());
    EXPECT_FALSE(r.failed());
}

} // namespace
} // namespace vcmtcp
