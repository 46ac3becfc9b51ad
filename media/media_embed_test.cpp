// Embedded media files: record 708, the shared temporary files and the
// once-per-save writing.
#include "media/media_test_fixture.h"

#include "shell/error_queue.h"

#include <algorithm>

using namespace mediatest;

namespace {

class MediaEmbedTest : public MediaTest {
protected:
    // Hands back an item that holds a use of its temporary file, so each test must destroy it
    // before it counts files. A failed embedding is only noted by EXPECT, and the item still comes
    // back.
    MediaItem* embedded(const std::string& file, int kind = 1) {
        MediaItem* item = MediaNewItem(file.c_str(), kind);
        EXPECT_EQ(MediaItemSetProp(item, MEDIA_PROP_EMBEDDED, 1), 1);
        return item;
    }
    // Record types of a written stream, in order.
    static std::vector<int> types(const std::string& bytes) {
        // Walks the raw bytes without the stream code: a low-byte-first type word, then a length
        // of 4 bytes when bit 0x4000 is set (6-byte header) or of 2 bytes when it is not (4-byte
        // header).
        std::vector<int> out;
        size_t at = 0;
        while (at + 4 <= bytes.size()) {
            int raw = uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8;
            size_t len;
            if (raw & 0x4000) {
                len = uint8_t(bytes[at + 2]) | uint8_t(bytes[at + 3]) << 8 |
                      uint32_t(uint8_t(bytes[at + 4])) << 16 | uint32_t(uint8_t(bytes[at + 5])) << 24;
                at += 6;
            } else {
                len = uint8_t(bytes[at + 2]) | uint8_t(bytes[at + 3]) << 8;
                at += 4;
            }
            // The mask drops the long-length bit, so a type word of 0x42C4 and one of 0x02C4 both
            // count as 708.
            out.push_back(raw & 0x3FFF);
            // The length covers the payload alone, and the header was already stepped over, so
            // this lands on the next record's type word.
            at += len;
        }
        return out;
    }
};

TEST_F(MediaEmbedTest, ItemsOfOneFileShareOneTemporaryFileUntilTheLastGoes) {
    std::string wave = write("ding.wav", "RIFF sound bytes");
    MediaItem* a = embedded(wave);
    MediaItem* b = embedded(wave);
    ASSERT_NE(MediaItemPlayPath(a), nullptr);
    EXPECT_STREQ(MediaItemPlayPath(a), MediaItemPlayPath(b));
    EXPECT_EQ(tempFiles(), 1);
    EXPECT_EQ(streamtest::readFile(MediaItemPlayPath(a)), "RIFF sound bytes");
    // The copy constructor takes a third use of the file, so destroying the two originals brings
    // the count down to one, not to zero.
    MediaItem* copy = MediaItemClone(a);
    MediaItemDestroy(a);
    MediaItemDestroy(b);
    EXPECT_EQ(tempFiles(), 1) << "the clone still plays it";
    MediaItemDestroy(copy);
    EXPECT_EQ(tempFiles(), 0);
}

// Two different refusals. The file without an extension exists, so the failure comes from
// MediaEmbedFile answering an empty path; the absent file is turned away by the item's own check
// before any copy is tried.
TEST_F(MediaEmbedTest, EmbeddingNeedsAFileWithAnExtension) {
    std::string plain = write("noext", "bytes");
    MediaItem* item = MediaNewItem(plain.c_str(), 1);
    EXPECT_EQ(MediaItemSetProp(item, MEDIA_PROP_EMBEDDED, 1), 0);
    EXPECT_EQ(tempFiles(), 0);
    MediaItemDestroy(item);
    MediaItem* gone = MediaNewItem(path("gone.wav").c_str(), 1);
    EXPECT_EQ(MediaItemSetProp(gone, MEDIA_PROP_EMBEDDED, 1), 0);
    // Embedding a file that is not on disk also sets the play source to None, hence the null path.
    EXPECT_EQ(MediaItemPlayPath(gone), nullptr);
    MediaItemDestroy(gone);
}

TEST_F(MediaEmbedTest, AnEmbeddedItemKeepsItsFileName) {
    std::string wave = write("ding.wav", "sound");
    MediaItem* item = embedded(wave);
    // The new name is ignored without an error, because the name and stamp are what the temporary
    // file is looked up by.
    MediaItemSetProp(item, MEDIA_PROP_FILE_NAME, reinterpret_cast<intptr_t>("other.wav"));
    EXPECT_STREQ(reinterpret_cast<const char*>(MediaItemGetProp(item, MEDIA_PROP_FILE_NAME)),
                 wave.c_str());
    MediaItemSetProp(item, MEDIA_PROP_EMBEDDED, 0);
    EXPECT_EQ(MediaItemGetProp(item, MEDIA_PROP_EMBEDDED), 1) << "stays embedded";
    MediaItemDestroy(item);
}

TEST_F(MediaEmbedTest, EachSaveWritesTheDataOncePerFile) {
    std::string wave = write("ding.wav", "sound data");
    std::string clip = write("clip.avi", "movie data");
    MediaItem* items[] = {embedded(wave), embedded(wave), embedded(clip, 2)};
    for (int save = 0; save < 2; ++save) {
        // Without this reset the marks of the first save would still stand, and the second pass
        // would write no record 708 at all.
        MediaResetEmbedSaved();
        IOStream* out = writer();
        for (MediaItem* item : items)
            ASSERT_EQ(MediaItemWrite(item, out), 0);
        std::string bytes = closeAndRead(out);
        // The first sound brings its data along; the second shares that temporary file, already
        // marked written, and adds only a 707. The clip has a file of its own and so a second 708.
        EXPECT_EQ(types(bytes), (std::vector<int>{707, 708, 707, 707, 708})) << "save " << save;
    }
    for (MediaItem* item : items)
        MediaItemDestroy(item);
    EXPECT_EQ(tempFiles(), 0);
}

TEST_F(MediaEmbedTest, ReadingTakesTheDataAndASecondItemReusesIt) {
    std::string wave = write("ding.wav", "on disk");
    MediaItem* a = embedded(wave);
    MediaItem* b = embedded(wave);
    MediaResetEmbedSaved();
    IOStream* out = writer();
    ASSERT_EQ(MediaItemWrite(a, out), 0);
    ASSERT_EQ(MediaItemWrite(b, out), 0);
    std::string bytes = closeAndRead(out);
    // With both uses gone the temporary file is deleted as well, so the reads below cannot find a
    // leftover copy.
    MediaItemDestroy(a);
    MediaItemDestroy(b);
    std::filesystem::remove(wave); // the data comes from the file only

    IOStream* in = reader(bytes);
    MediaItem* first = nullptr;
    MediaItem* second = nullptr;
    ASSERT_EQ(MediaItemRead(in, &first), 0);
    // No 708 follows this second item, only the end of the stream, so its path comes from
    // MediaEmbedFind, which looks up what the first read took from the same stream.
    ASSERT_EQ(MediaItemRead(in, &second), 0);
    IOClose(in, TRUE);
    ASSERT_NE(MediaItemPlayPath(first), nullptr);
    EXPECT_STREQ(MediaItemPlayPath(first), MediaItemPlayPath(second));
    EXPECT_EQ(streamtest::readFile(MediaItemPlayPath(first)), "on disk");
    EXPECT_EQ(MediaItemGetProp(second, MEDIA_PROP_AVAILABLE), 1);
    EXPECT_EQ(tempFiles(), 1);
    MediaItemDestroy(first);
    MediaItemDestroy(second);
    EXPECT_EQ(tempFiles(), 0);
}

TEST_F(MediaEmbedTest, TwoPresentationsWithDifferentFilesOfOneNameKeepTheirOwn) {
    // Both streams start with the identical record 707, so name and stamp agree and only the bytes
    // in record 708 can tell the two files apart.
    std::string record = streamtest::shortRec(707, item707(MEDIA_TYPE_SOUND, "ding.wav", 1));
    IOStream* one = reader(record + streamtest::longRec(708, "first"), "one.bin");
    IOStream* two = reader(record + streamtest::longRec(708, "second"), "two.bin");
    MediaItem* a = nullptr;
    MediaItem* b = nullptr;
    ASSERT_EQ(MediaItemRead(one, &a), 0);
    ASSERT_EQ(MediaItemRead(two, &b), 0);
    // Closing the streams does not take the files away, since each item holds its own use.
    IOClose(one, TRUE);
    IOClose(two, TRUE);
    ASSERT_NE(MediaItemPlayPath(a), nullptr);
    ASSERT_NE(MediaItemPlayPath(b), nullptr);
    EXPECT_EQ(streamtest::readFile(MediaItemPlayPath(a)), "first");
    EXPECT_EQ(streamtest::readFile(MediaItemPlayPath(b)), "second");
    MediaItemDestroy(a);
    MediaItemDestroy(b);
    EXPECT_EQ(tempFiles(), 0);
}

TEST_F(MediaEmbedTest, ATemporaryNameTakenByAnotherFileIsPassedOver) {
    // Something already stands where the first name would go (a link to a
    // file of someone else, say): it is neither written through nor reused.
    std::string planted = write("victim.txt", "keep me");
    // The first free number would give this very name, as the temporary file takes over the
    // extension of the embedded one.
    std::filesystem::create_symlink(planted, m_temp / "MEDIA1.wav");
    std::string wave = write("ding.wav", "sound");
    MediaItem* item = embedded(wave);
    ASSERT_NE(MediaItemPlayPath(item), nullptr);
    EXPECT_STRNE(MediaItemPlayPath(item), (m_temp / "MEDIA1.wav").c_str());
    // A different path alone would not prove that the link was left alone; reading its target
    // shows that nothing was written through it.
    EXPECT_EQ(streamtest::readFile(planted), "keep me");
    MediaItemDestroy(item);
}

TEST_F(MediaEmbedTest, AnEmbeddedItemWithoutItsDataIsNoLongerEmbedded) {
    IOStream* in = reader(streamtest::shortRec(707, item707(MEDIA_TYPE_SOUND, "nowhere.wav", 1)));
    MediaItem* item = nullptr;
    ASSERT_EQ(MediaItemRead(in, &item), 0);
    IOClose(in, TRUE);
    // Neither a 708, an earlier read nor a file on disk supplies the data. The read still
    // succeeds, but clears the flag and then reports the item as missing, which makes the play
    // path null.
    EXPECT_EQ(MediaItemGetProp(item, MEDIA_PROP_EMBEDDED), 0);
    EXPECT_EQ(MediaItemPlayPath(item), nullptr);
    MediaItemDestroy(item);
}

} // namespace
