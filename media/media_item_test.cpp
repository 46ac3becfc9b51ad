// Media items and their record 707: round trips, defaults of short
// records, the version gate, and the missing-file message.
#include "media/media_test_fixture.h"

#include "shell/error_queue.h"

#include <algorithm>
#include <cstring>

using namespace mediatest;

namespace {

// Adds nothing to the shared fixture; it only gives these tests a suite name of their own. The
// writer, reader and temporary-file helpers used below are inherited.
class MediaItemTest : public MediaTest {};

// Properties come back as one integer type, so the file name arrives as a pointer carried in that
// integer and has to be cast back.
const char* nameOf(MediaItem* item) {
    return reinterpret_cast<const char*>(MediaItemGetProp(item, MEDIA_PROP_FILE_NAME));
}

// Only the text after the last dot of the file name decides between movie and animation, in either
// letter case. So "a.aim.avi" is a movie, the dot in "dir.aim/a" belongs to the directory and does
// not count, and "a.aimx" is no match because the whole extension is compared.
TEST_F(MediaItemTest, FactoriesChooseTheClassByKindAndExtension) {
    struct Case {
        const char* name;
        int kind;
        int type; // 0: no item
    } cases[] = {
        {"a.wav", 1, MEDIA_TYPE_SOUND},      {"a.avi", 2, MEDIA_TYPE_MOVIE},
        {"x/a.AIM", 2, MEDIA_TYPE_ANIMATION}, {"a.awm", 2, MEDIA_TYPE_ANIMATION},
        {"a.aim.avi", 2, MEDIA_TYPE_MOVIE},  {"dir.aim/a", 2, MEDIA_TYPE_MOVIE},
        {"a.aimx", 2, MEDIA_TYPE_MOVIE},     {"a.wav", 3, 0},
    };
    for (const Case& c : cases) {
        MediaItem* item = MediaNewItem(c.name, c.kind);
        // Kind 3 yields no item, so in that row MediaItemType has to accept null and answer 0.
        EXPECT_EQ(MediaItemType(item), c.type) << c.name;
        MediaItemDestroy(item);
    }
}

// The three rows use different values in neighbouring fields, so two fields swapped on both the
// write and the read side would still show up in at least one row.
TEST_F(MediaItemTest, RecordsRoundTripEveryStoredField) {
    std::string clip = write("clip.avi", "movie");
    std::string anim = write("walk.aim", "frames");
    std::string wave = write("ding.wav", "sound");
    struct Case {
        std::string name;
        int kind;
        int count, loop, wait, phase, endMode, speed, option12;
    } cases[] = {
        {clip, 2, 3, 1, 1, 4, 1, 7, 0},
        {anim, 2, 1, 0, 0, 2, 2, 5, 9},
        {wave, 1, 2, 1, 1, 3, 0, 0, 1},
    };
    for (const Case& c : cases) {
        MediaItem* item = MediaNewItem(c.name.c_str(), c.kind);
        ASSERT_NE(item, nullptr);
        MediaItemSetProp(item, MEDIA_PROP_COUNT, c.count);
        MediaItemSetProp(item, MEDIA_PROP_LOOP, c.loop);
        MediaItemSetProp(item, MEDIA_PROP_WAIT, c.wait);
        MediaItemSetProp(item, MEDIA_PROP_PHASE, c.phase);
        MediaItemSetProp(item, MEDIA_PROP_END_MODE, c.endMode);
        MediaItemSetProp(item, MEDIA_PROP_SPEED, c.speed);
        MediaItemSetProp(item, MEDIA_PROP_OPTION12, c.option12);
        IOStream* out = writer();
        ASSERT_EQ(MediaItemWrite(item, out), 0);
        std::string bytes = closeAndRead(out);
        MediaItemDestroy(item);
        // Four header bytes come before the fixed-size body. A linked file adds nothing after it,
        // whatever the length of its name.
        ASSERT_EQ(bytes.size(), 4u + MEDIA_RECORD_SIZE) << c.name;

        IOStream* in = reader(bytes);
        MediaItem* back = nullptr;
        ASSERT_EQ(MediaItemRead(in, &back), 0);
        IOClose(in, TRUE);
        ASSERT_NE(back, nullptr);
        EXPECT_STREQ(nameOf(back), c.name.c_str());
        EXPECT_EQ(MediaItemGetProp(back, MEDIA_PROP_COUNT), c.count);
        EXPECT_EQ(MediaItemGetProp(back, MEDIA_PROP_LOOP), c.loop);
        EXPECT_EQ(MediaItemGetProp(back, MEDIA_PROP_WAIT), c.wait);
        EXPECT_EQ(MediaItemGetProp(back, MEDIA_PROP_PHASE), c.phase);
        // A sound keeps none of the three visual options. The wave row sets option12 to 1 and must
        // still read back 0, while the clip and the animation return what was set.
        bool visual = c.kind == 2;
        EXPECT_EQ(MediaItemGetProp(back, MEDIA_PROP_END_MODE), visual ? c.endMode : 0);
        EXPECT_EQ(MediaItemGetProp(back, MEDIA_PROP_SPEED), visual ? c.speed : 0);
        EXPECT_EQ(MediaItemGetProp(back, MEDIA_PROP_OPTION12), visual ? c.option12 : 0);
        // The files were really written above, so a name damaged on the way through the record
        // would show here as an unavailable file.
        EXPECT_EQ(MediaItemGetProp(back, MEDIA_PROP_AVAILABLE), 1);
        // Written again, the record is byte for byte the same.
        IOStream* again = writer();
        ASSERT_EQ(MediaItemWrite(back, again), 0);
        EXPECT_EQ(closeAndRead(again), bytes) << c.name;
        MediaItemDestroy(back);
    }
}

// The swap exists only in the stream: the property reads 1 before and after writing, while the
// stored byte is 2. Reader and writer must both swap, or modes 1 and 2 would trade places on each
// save.
TEST_F(MediaItemTest, EndModeIsStoredWithOneAndTwoSwapped) {
    MediaItem* item = MediaNewItem("a.avi", 2);
    MediaItemSetProp(item, MEDIA_PROP_END_MODE, 1);
    EXPECT_EQ(MediaItemGetProp(item, MEDIA_PROP_END_MODE), 1);
    IOStream* out = writer();
    ASSERT_EQ(MediaItemWrite(item, out), 0);
    std::string bytes = closeAndRead(out);
    // Skips the 4 header bytes, then 275 bytes of the body, to reach the end mode.
    EXPECT_EQ(bytes[4 + 275], 2);
    // An end mode outside the known range is not kept as given; 5 reads back as 0.
    MediaItemSetProp(item, MEDIA_PROP_END_MODE, 5);
    EXPECT_EQ(MediaItemGetProp(item, MEDIA_PROP_END_MODE), 0);
    MediaItemDestroy(item);
}

TEST_F(MediaItemTest, ShortRecordTakesTheDefaultsOfANewItem) {
    std::string clip = write("clip.avi", "movie");
    // The body ends at 271 bytes, so the end mode at byte 275 and whatever follows it are absent
    // from the stream.
    std::string data = item707(MEDIA_TYPE_MOVIE, clip, 0, 271);
    data[265] = 4; // play count, inside the stored part
    IOStream* in = reader(streamtest::shortRec(707, data));
    MediaItem* item = nullptr;
    ASSERT_EQ(MediaItemRead(in, &item), 0);
    IOClose(in, TRUE);
    EXPECT_EQ(MediaItemGetProp(item, MEDIA_PROP_COUNT), 4);
    EXPECT_EQ(MediaItemGetProp(item, MEDIA_PROP_LOOP), 0);
    EXPECT_EQ(MediaItemGetProp(item, MEDIA_PROP_SPEED), 0);
    EXPECT_EQ(MediaItemGetProp(item, MEDIA_PROP_END_MODE), 0);
    // This default is 1, not 0, which shows that absent fields take a new item's values and are
    // not just read as zero bytes.
    EXPECT_EQ(MediaItemGetProp(item, MEDIA_PROP_OPTION12), 1);
    MediaItemDestroy(item);
}

// Success together with an empty stream is the rule here: a caller saving to an older version must
// be able to carry on, so leaving the item out is no error.
TEST_F(MediaItemTest, OlderStreamsGetNothingWritten) {
    MediaItem* item = MediaNewItem("a.wav", 1);
    IOStream* out = writer(IO_VERSION_9_4);
    EXPECT_EQ(MediaItemWrite(item, out), 0);
    EXPECT_EQ(closeAndRead(out), "");
    MediaItemDestroy(item);
}

// Each row breaks one thing in an otherwise good stream. The last two set the embedded flag, so
// the reader goes on to record 708 and has to refuse its length: zero in one, and far more than
// the three bytes present in the other.
TEST_F(MediaItemTest, DamagedRecordsAreRefused) {
    std::string good = item707(MEDIA_TYPE_SOUND, "a.wav");
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"another record", streamtest::shortRec(708, good)},
        {"unknown item type", streamtest::shortRec(707, item707(9, "a.wav"))},
        {"no type", streamtest::shortRec(707, std::string(1, '\1'))},
        {"cut short", streamtest::shortRec(707, good).substr(0, 100)},
        {"embedded, record 708 without data",
         streamtest::shortRec(707, item707(MEDIA_TYPE_SOUND, "a.wav", 1)) +
             streamtest::longRec(708, "")},
        {"embedded, record 708 longer than the file",
         streamtest::shortRec(707, item707(MEDIA_TYPE_SOUND, "a.wav", 1)) +
             streamtest::longRec(708, "abc").substr(0, 2) + "\xff\xff\xff\x7f" + "abc"},
    };
    for (const Case& c : cases) {
        IOStream* in = reader(c.bytes);
        // Starts as a non-null value on purpose. Only a reader that clears the pointer on failure
        // passes the null check below.
        MediaItem* item = reinterpret_cast<MediaItem*>(1);
        EXPECT_NE(MediaItemRead(in, &item), 0) << c.what;
        EXPECT_EQ(item, nullptr) << c.what;
        IOClose(in, TRUE);
    }
    // A refused embedded file must not leave its extracted copy behind on disk.
    EXPECT_EQ(tempFiles(), 0);
}

// A missing file does not make the read fail: the item is kept, so its page still loads, and just
// has no path to play.
TEST_F(MediaItemTest, MissingFileIsReportedOnceAndTheItemStays) {
    IOStream* in = reader(streamtest::shortRec(707, item707(MEDIA_TYPE_MOVIE, "gone.avi")));
    MediaItem* item = nullptr;
    ASSERT_EQ(MediaItemRead(in, &item), 0);
    IOClose(in, TRUE);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(MediaItemPlayPath(item), nullptr);
    // Repaints ask for availability again and again, so three queries stand in for three paints
    // and must not queue three messages.
    for (int paint = 0; paint < 3; ++paint)
        EXPECT_EQ(MediaItemGetProp(item, MEDIA_PROP_AVAILABLE), 0);
    auto codes = streamtest::queuedCodes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), MEDIA_MSG_MISSING), 1);

    // A file that goes away later is reported when it is asked for.
    ErrClearQueue();
    std::string clip = write("clip.avi", "movie");
    MediaItem* later = MediaNewItem(clip.c_str(), 2);
    // The first query finds the file, so the item has nothing to report yet; the removal below is
    // what changes the answer.
    EXPECT_EQ(MediaItemGetProp(later, MEDIA_PROP_AVAILABLE), 1);
    std::filesystem::remove(clip);
    EXPECT_EQ(MediaItemGetProp(later, MEDIA_PROP_AVAILABLE), 0);
    EXPECT_EQ(MediaItemGetProp(later, MEDIA_PROP_AVAILABLE), 0);
    // Compares the whole queue, so a second report or any other message fails the test too.
    EXPECT_EQ(streamtest::queuedCodes(), std::vector<WORD>{MEDIA_MSG_MISSING});
    MediaItemDestroy(later);
    MediaItemDestroy(item);
}

// The sizes in the record must survive when the kit cannot supply them. Each value is below 256,
// so setting the low byte of its little-endian field is enough.
TEST_F(MediaItemTest, AnAnimationWithoutMovieKitIsKeptWithItsRecord) {
    std::string anim = write("walk.aim", "frames");
    std::string data = item707(MEDIA_TYPE_ANIMATION, anim);
    data[279] = 64; // natural width
    data[283] = 48; // natural height
    data[295] = 64; // frame right
    IOStream* in = reader(streamtest::shortRec(707, data));
    MediaItem* item = nullptr;
    ASSERT_EQ(MediaItemRead(in, &item), 0);
    IOClose(in, TRUE);
    ASSERT_NE(item, nullptr);
    RECT size{};
    EXPECT_EQ(MediaItemGetSize(item, &size), 0); // animations answer 0, filled all the same
    EXPECT_EQ(size.right, 64);
    EXPECT_EQ(size.bottom, 48);
    IOStream* out = writer();
    ASSERT_EQ(MediaItemWrite(item, out), 0);
    // Nothing may be recomputed or cleared while the item is unusable, or saving a page on a
    // machine without the kit would change its animations.
    EXPECT_EQ(closeAndRead(out), streamtest::shortRec(707, data));
    MediaItemDestroy(item);
}

TEST_F(MediaItemTest, CloneCopiesTheOptionsAndTheFile) {
    std::string clip = write("clip.avi", "movie");
    MediaItem* item = MediaNewItem(clip.c_str(), 2);
    MediaItemSetProp(item, MEDIA_PROP_COUNT, 5);
    MediaItemSetProp(item, MEDIA_PROP_END_MODE, 2);
    MediaItem* copy = MediaItemClone(item);
    ASSERT_NE(copy, nullptr);
    // The original goes first, so every check below would fail or crash if the copy still leaned
    // on the original's data.
    MediaItemDestroy(item);
    EXPECT_STREQ(nameOf(copy), clip.c_str());
    EXPECT_EQ(MediaItemGetProp(copy, MEDIA_PROP_COUNT), 5);
    EXPECT_EQ(MediaItemGetProp(copy, MEDIA_PROP_END_MODE), 2);
    EXPECT_STREQ(MediaItemPlayPath(copy), clip.c_str());
    MediaItemDestroy(copy);
    // Null is accepted by both calls, so callers need no test of their own before cloning or
    // destroying.
    EXPECT_EQ(MediaItemClone(nullptr), nullptr);
    EXPECT_EQ(MediaItemDestroy(nullptr), 0);
}

} // namespace
