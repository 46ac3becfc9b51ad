// The image store, the bitmap object's records and messages: records of
// every depth in both forms read into the store and written back byte for
// byte, damaged pixel records refused, the table and file sharing, and the
// geometry and attribute messages.
#include "objects/classes/bitmap_test_support.h"

#include "objects/core/object_api.h"
#include "objects/core/object_core.h"

#include "shell/app_environment.h"

#include "platform/gdi/canvas_fixture.h"
#include "platform/user/message_queue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include <sys/wait.h>
#include <unistd.h>

using namespace bmptest;

namespace {

// Builds bitmap records as byte strings, reads them into the image store and checks the resulting
// entry, its stored rows, the bytes written back and the number of temporary files. An object
// carries only an index, so the tests go from the object through that index to the entry and its
// rows file. The store is reached through free functions and shared by whatever objects are alive,
// which is why deletion order and file counts matter here. Messages are sent with the fixture's
// context, and their effects are then read directly from the entry.
class BitmapObjectTest : public BitmapTest {
protected:
    // Stamps the version on the stream before sending the message, because the version decides
    // which record form is written. The stream is closed before the file is read back, so the
    // returned bytes are the finished file. Each call uses the same file name, so an earlier
    // result survives only in the returned string.
    std::string writeBack(GRObject* o, DWORD version) {
        IOStream* s = open("w.pgt", 24);
        EXPECT_NE(s, nullptr);
        IOSetVersion(s, version);
        EXPECT_EQ(GRSendMsg(GRM_WRITE, &m_ctx, o, reinterpret_cast<GRParam>(s), 0), 0);
        IOClose(s, FALSE);
        return streamtest::readFile(path("w.pgt"));
    }
};

TEST_F(BitmapObjectTest, EveryDepthReadsInBothFormsAndWritesBackUnchanged) {
    struct Case {
        int width, height, bits;
        bool noisy;
    };
    // The odd widths force padding at the row ends: 33 pixels of 1 bit need 5 bytes and are stored
    // in 8, and 13 pixels of 8 bits are stored in 16. The last case has 300 x 250 = 75000 bytes of
    // rows, more than a 16-bit count can hold.
    const Case cases[] = {{33, 20, 1, false}, {33, 7, 1, true},   {5, 9, 4, false},
                          {17, 4, 4, true},   {40, 30, 8, false}, {13, 3, 8, true},
                          {2, 5, 24, false},  {31, 11, 24, true}, {300, 250, 8, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.bits);
        const Dib d = c.noisy ? noiseDib(c.width, c.height, c.bits)
                              : stripesDib(c.width, c.height, c.bits);
        const GRBmpHeaderRec rec = headerFor(d, frameAt(10, 500, 410, 200, d));
        // The new form is built with its last argument true, since that is the variant the writer
        // reproduces; the byte comparison below depends on it.
        const std::string forms[] = {newForm(rec, d, true), oldForm(rec, d)};
        // One version on each side of 0x9FFFF, in the same order as the forms, so that index f
        // picks a matching pair.
        const DWORD versions[] = {IO_VERSION_10_4, 0x90004};
        for (int f = 0; f < 2; ++f) {
            WORD next = 0;
            // A foreign record follows the image. Getting 1234 as the next type shows that the
            // reader consumed the image's own records and stopped there.
            GRObject* o = readRecord(forms[f] + shortRec(1234, "z"), versions[f], &next);
            ASSERT_NE(o, nullptr);
            EXPECT_EQ(next, 1234);
            const int index = GRBmpGetIndex(o);
            GRImageEntry* e = GRImageAt(index);
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e->embedded, 1);
            EXPECT_EQ(e->missing, 0);
            EXPECT_EQ(storedRows(index), d.rows);
            GRRect b{};
            GRSendMsg(GRM_GETBOUNDS, &m_ctx, o, reinterpret_cast<GRParam>(&b), 0);
            EXPECT_EQ(b.left, 10);
            EXPECT_EQ(b.top, 500);
            EXPECT_EQ(b.right, 410);
            EXPECT_EQ(b.bottom, 200);
            EXPECT_EQ(writeBack(o, versions[f]), forms[f]);
            GRDeleteObject(o);
        }
    }
    // Counted after the loop has deleted its objects: a rows file left behind by either form or
    // any depth would show up here.
    EXPECT_EQ(tempFiles(), 0);
}

TEST_F(BitmapObjectTest, WriterCodesOnlyBandsThatGetShorter) {
    const Dib smooth = stripesDib(200, 400, 8);  // two bands, both compress
    const Dib noisy = noiseDib(200, 50, 24);     // one band that does not
    for (const Dib* d : {&smooth, &noisy}) {
        const GRBmpHeaderRec rec = headerFor(*d, frameAt(0, 100, 100, 10, *d));
        // Read from the uncoded form and compared with the coded one, so the writer has to make
        // the choice itself and cannot merely repeat what it read.
        GRObject* o = readRecord(newForm(rec, *d, false), IO_VERSION_10_4);
        ASSERT_NE(o, nullptr);
        const std::string written = writeBack(o, IO_VERSION_10_4);
        EXPECT_EQ(written, newForm(rec, *d, true));
        // Looks for the start of a coding record: type 709 is 0x02C5, stored low byte first,
        // followed by the length 6. The explicit count of 4 is needed because the pattern ends in
        // a zero byte, which would otherwise end the string early.
        const bool coded = written.find(std::string("\xC5\x02\x06\x00", 4)) != std::string::npos;
        EXPECT_EQ(coded, d == &smooth);
        GRDeleteObject(o);
    }
}

TEST_F(BitmapObjectTest, OldFormOfALargeImageUsesRecord91) {
    // 8 bits, row bytes 260, 252 rows: 65520 bytes.
    const Dib d = stripesDib(257, 252, 8);
    GRObject* o = readRecord(newForm(headerFor(d, frameAt(0, 9, 9, 1, d)), d, true),
                             IO_VERSION_10_4);
    ASSERT_NE(o, nullptr);
    const std::string old = writeBack(o, 0x90004);
    // Guards the two index reads below, which join the record type from its low and high byte.
    ASSERT_GE(old.size(), 2u);
    EXPECT_EQ(uint8_t(old[0]) | uint8_t(old[1]) << 8, 91);
    WORD next = 0;
    // Reads the large record back through the old form, so type 91 is checked for reading as well
    // as for writing, and the record after it must still be found.
    GRObject* again = readRecord(old + shortRec(1234, ""), 0x90004, &next);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(next, 1234);
    EXPECT_EQ(storedRows(GRBmpGetIndex(again)), d.rows);
    GRDeleteObject(again);
    GRDeleteObject(o);
}

TEST_F(BitmapObjectTest, DamagedPixelRecordsAreRefused) {
    const Dib d = stripesDib(40, 30, 8);
    const GRBmpHeaderRec rec = headerFor(d, frameAt(0, 30, 40, 1, d));
    const std::string good = newForm(rec, d, false);
    const std::string head = shortRec(GR_REC_BITMAP, bytesOf(GRBmpFormatHeaderRec(rec)));
    const std::string rows = bytesOf(d.rows);
    BYTE bad709[6];
    // The coding record itself comes from the regular encoder and covers the image's 30 rows. The
    // damage lies in the codes placed after it, or in cutting it to 4 of its 6 bytes.
    GRBandCodeWrite({30, GR_RLE_8BIT}, bad709);
    // The intact image is 40 x 30 pixels at one byte each, 1200 bytes without padding. Each entry
    // departs from that in one way, behind a header that is valid throughout.
    const std::string cases[] = {
        head,                                                      // no rows at all
        head + longRec(26, rows.substr(0, 100)),                   // rows end early
        head + shortRec(1234, "x"),                                // another record
        head + longRec(26, rows + "extra"),                        // longer than the image
        head + shortRec(709, std::string((char*)bad709, 6)) +      // codes that run past
            longRec(26, std::string("\x00\xFF", 2) + rows.substr(0, 255)),
        head + shortRec(709, std::string((char*)bad709, 4)) + longRec(26, rows), // short 709
        head + longRec(26, "") + longRec(26, rows),                // empty rows record
        head + shortRec(26, ""),                                   // empty short rows record
    };
    for (const std::string& c : cases) {
        EXPECT_EQ(readRecord(c, IO_VERSION_10_4), nullptr);
        // A refused record must also leave no half-built object in the list, so the count is
        // checked after each case.
        EXPECT_EQ(listLength(), 0);
    }
    // Depths the records do not hold.
    GRBmpHeaderRec deep = rec;
    for (int bits : {16, 32, 2}) {
        deep.bitCount = bits;
        // The colour table is emptied because the copied header still carries the one that belongs
        // to 8 bits.
        deep.colors.clear();
        std::string data = bytesOf(GRBmpFormatHeaderRec(deep));
        EXPECT_EQ(readRecord(shortRec(67, data) + longRec(26, rows), IO_VERSION_10_4), nullptr);
    }
    // Must stand before the good record is read: that object is not deleted here and keeps a rows
    // file of its own.
    EXPECT_EQ(tempFiles(), 0);
    // The control case: the same header and rows without damage are accepted, so the refusals
    // above do not come from the base data.
    ASSERT_NE(readRecord(good, IO_VERSION_10_4), nullptr);

    // The old form takes its rows in any number of records: an empty one
    // among them is passed over.
    const std::string old = oldForm(rec, d) + shortRec(1234, "z");
    // The offset just behind the header data. Splitting there puts the empty rows record ahead of
    // the real ones, where the new form refused the same record above.
    const size_t headLength = 4 + 3 + GRBmpFormatHeaderRec(rec).size();
    GRObject* o = readRecord(old.substr(0, headLength) + shortRec(26, "") + old.substr(headLength),
                             0x90004);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(storedRows(GRBmpGetIndex(o)), d.rows);
}

TEST_F(BitmapObjectTest, RowsFilesGoWhenTheProgramEndsForALostDisplay) {
    const Dib d = stripesDib(40, 30, 8);
    const std::string form = newForm(headerFor(d, frameAt(0, 30, 40, 1, d)), d, false);
    // The program's end can only be observed from outside, so a child process does the reading and
    // exits while the parent looks at what is left on disk.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Held by a page that is never closed, as in a running show.
        const bool read = readRecord(form, IO_VERSION_10_4) != nullptr && tempFiles() == 1;
        // A failed setup leaves with status 2, which the parent can tell from the 1 it expects of
        // the display exit. Using _exit skips the exit handlers and keeps the child out of the
        // parent's checks.
        if (!read)
            _exit(2);
        platform::user::ExitForLostDisplay();
    }
    int status = 0;
    // The wait has to come before the file count, or the child might still be holding its file.
    // The parent has read no image in this test, so a remaining file could only be the child's.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(tempFiles(), 0);
}

TEST_F(BitmapObjectTest, LinkedImagesShareByNameOrStandInAsPlaceholders) {
    GRBmpHeaderRec linked;
    linked.kind = GR_BMP_LINKED;
    linked.name = "C:\\PICTURES\\LOGO.BMP";
    linked.frame.left = 10;
    linked.frame.top = 90;
    linked.frame.right = 60;
    linked.frame.bottom = 40;
    // A linked image is a header record alone; no pixel rows follow it.
    const std::string rec = shortRec(67, bytesOf(GRBmpFormatHeaderRec(linked)));
    GRObject* first = readRecord(rec, IO_VERSION_10_4);
    ASSERT_NE(first, nullptr);
    GRImageEntry* e = GRBmpEntry(first);
    EXPECT_EQ(e->missing, 1);
    EXPECT_EQ(e->embedded, 0);
    EXPECT_STREQ(e->name, "C:\\PICTURES\\LOGO.BMP");
    // Even a missing image gets a rows file, the one behind its placeholder.
    EXPECT_EQ(tempFiles(), 1);
    // A second page naming it in other letter case shares its file.
    linked.name = "c:\\pictures\\logo.bmp";
    GRObject* second =
        readRecord(shortRec(67, bytesOf(GRBmpFormatHeaderRec(linked))), IO_VERSION_10_4);
    ASSERT_NE(second, nullptr);
    // The second entry is separate but names the first as its owner, so the file count stays at
    // one.
    EXPECT_EQ(GRImageOwner(GRBmpGetIndex(second)), GRBmpGetIndex(first));
    EXPECT_EQ(tempFiles(), 1);
    // Starts at zero because the message reports through this variable.
    int links = 0;
    GRSendMsg(GRM_COUNTLINKS, &m_ctx, first, reinterpret_cast<GRParam>(&links), 0);
    EXPECT_EQ(links, 1);
    // Missing pixel data cannot be embedded.
    EXPECT_EQ(GRSendMsg(GRM_EMBEDLINKS, &m_ctx, first, 0, 0), GR_ERR_LINK_MISSING);
    // The header record is all a linked image writes: name and placement
    // as read (the crop now refers to the stand-in's size).
    IOStream* s = open("w.pgt", 24);
    IOSetVersion(s, IO_VERSION_10_4);
    ASSERT_EQ(GRBmpWrite(first, &m_ctx, s), 0);
    IOClose(s, FALSE);
    const std::string w = streamtest::readFile(path("w.pgt"));
    // The same length as the record read in means that no pixel records were added for the
    // placeholder.
    ASSERT_EQ(w.size(), rec.size());
    GRBmpHeaderRec back;
    // Parsing starts 4 bytes in, past the type and length of the record.
    ASSERT_TRUE(GRBmpParseHeaderRec(std::span(reinterpret_cast<const BYTE*>(w.data()) + 4,
                                              w.size() - 4),
                                    &back));
    EXPECT_EQ(back.name, "C:\\PICTURES\\LOGO.BMP");
    EXPECT_EQ(back.missing, 1);
    EXPECT_EQ(back.frame.left, 10);
    EXPECT_EQ(back.frame.top, 90);
    EXPECT_EQ(back.frame.right, 60);
    EXPECT_EQ(back.frame.bottom, 40);
}

TEST_F(BitmapObjectTest, TableGrowsAndFreesWithItsEntries) {
    std::vector<int> slots;
    // The eleventh allocation gets index 10 and makes the table grow to 20 places. The expected
    // index also requires that the store is empty when the test begins.
    for (int i = 0; i < 11; ++i)
        slots.push_back(GRImageAlloc());
    EXPECT_EQ(slots[10], 10);
    EXPECT_EQ(GRImageCapacity(), 20);
    EXPECT_EQ(GRImageFree(-1), -1);
    // A freed slot in the middle is handed out again instead of a new one. The list of slots
    // therefore still names exactly the live entries, and the loop below frees each of them once.
    GRImageFree(slots[3]);
    EXPECT_EQ(GRImageAlloc(), 3);
    for (int s : slots)
        GRImageFree(s);
    // With the last entry gone the table itself is released, not just emptied.
    EXPECT_EQ(GRImageCapacity(), 0);
    // Rows are padded to multiples of 4 bytes: 33 bits take 5 bytes and become 8, and 5 pixels of
    // 24 bits take 15 and become 16.
    EXPECT_EQ(GRImageRowBytes(33, 1), 8);
    EXPECT_EQ(GRImageRowBytes(5, 24), 16);
}

TEST_F(BitmapObjectTest, CopiesShareTheFileUntilTheLastGoes) {
    const Dib d = stripesDib(20, 10, 4);
    GRRect r{0, 100, 200, 0};
    BITMAPINFOHEADER h{40, d.width, d.height, 1, 4, 0, 0, 0, 0, 0, 0};
    // The colour table must follow the header directly in memory, as in a DIB, so both go into one
    // block; 16 colours of 4 bytes make the 64. A used-colour count of 0 in the header stands for
    // the full 16.
    std::vector<BYTE> block(sizeof h + 64);
    std::memcpy(block.data(), &h, sizeof h);
    std::memcpy(block.data() + sizeof h, d.colours.data(), 64);
    GRObject* a = GRBmpCreate(&m_ctx, &r, reinterpret_cast<BITMAPINFOHEADER*>(block.data()),
                              d.rows.data(), "EMBEDDED");
    ASSERT_NE(a, nullptr);
    GRObject* b = GRBmpCopy(GRBmpGetIndex(a), &m_ctx);
    GRObject* c = GRBmpCopy(GRBmpGetIndex(a), &m_ctx);
    ASSERT_TRUE(b && c);
    EXPECT_EQ(tempFiles(), 1);
    const int ib = GRBmpGetIndex(b), ic = GRBmpGetIndex(c);
    // Deleting the owner hands the file on: the first copy becomes an owner, shown by -1, and the
    // second copy is redirected to it. Without the redirection the second copy would refer to a
    // freed entry.
    GRDeleteObject(a);
    EXPECT_EQ(GRImageAt(ib)->owner, -1);
    EXPECT_EQ(GRImageAt(ic)->owner, ib);
    EXPECT_EQ(storedRows(ic), d.rows);
    EXPECT_EQ(tempFiles(), 1);
    // The same handover once more, now to the last copy, which must still find its rows.
    GRDeleteObject(b);
    EXPECT_EQ(tempFiles(), 1);
    EXPECT_EQ(storedRows(ic), d.rows);
    GRDeleteObject(c);
    EXPECT_EQ(tempFiles(), 0);
}

TEST_F(BitmapObjectTest, PackedBitmapTakesRowsAfterItsUsedColours) {
    Dib d = noiseDib(6, 3, 8);
    d.colours.resize(16);
    std::vector<BYTE> packed = d.packed();
    // With 16 colours declared, the pixels start at 40 + 16 * 4 = 104. Assuming a full table would
    // put them at 40 + 1024 = 1064, beyond the end of this small block.
    reinterpret_cast<BITMAPINFOHEADER*>(packed.data())->biClrUsed = 16;
    const int index = GRImageFromSource("x", packed.data(), packed.size(), GR_SOURCE_PACKED);
    ASSERT_GE(index, 0);
    EXPECT_EQ(storedRows(index), d.rows);
    EXPECT_EQ(GRImageColors(GRImageAt(index))[15].rgbRed, d.colours[15].rgbRed);
    // One byte short of the last row is enough for refusal; the given size is checked against what
    // the header calls for.
    EXPECT_EQ(GRImageFromSource("x", packed.data(), packed.size() - 1, GR_SOURCE_PACKED), -1);
    GRImageFree(index);
}

TEST_F(BitmapObjectTest, RotationGoesByWholeQuarterTurns) {
    const Dib d = stripesDib(20, 10, 8);
    GRObject* o = readRecord(newForm(headerFor(d, frameAt(0, 101, 200, 1, d)), d, true),
                             IO_VERSION_10_4);
    ASSERT_NE(o, nullptr);
    GRImageEntry* e = GRBmpEntry(o);
    GRPoint centre{100, 50};
    // Centre and angle both travel by address, so they have to stay alive until the message
    // returns.
    auto rotate = [&](double radians) {
        GRSendMsg(GRM_ROTATE, &m_ctx, o, reinterpret_cast<GRParam>(&centre),
                  reinterpret_cast<GRParam>(&radians));
    };
    // Half of a quarter turn is dropped, not rounded up.
    rotate(M_PI / 4);
    EXPECT_EQ(e->quarterTurns, 0);
    // Slightly more than a quarter turn counts as one. A positive quarter turn lowers the count by
    // one modulo 4, so 0 becomes 3, and an odd count swaps the sides: 200 by -100 becomes 100 by
    // -200.
    rotate(1.5708);
    EXPECT_EQ(e->quarterTurns, 3);
    EXPECT_EQ(e->width, 100);
    EXPECT_EQ(e->height, -200);
    EXPECT_EQ(e->x, 50);
    EXPECT_EQ(e->y, 150);
    // A half turn takes two off, from 3 to 1, and leaves the sides as they are. The negative
    // quarter turn after it adds one, giving 2, and swaps the sides back.
    rotate(M_PI);
    EXPECT_EQ(e->quarterTurns, 1);
    EXPECT_EQ(e->width, 100);
    rotate(-M_PI / 2);
    EXPECT_EQ(e->quarterTurns, 2);
    EXPECT_EQ(e->width, 200);
    EXPECT_EQ(e->height, -100);
    // The turn is stored: 180 degrees.
    const std::string written = [&] {
        IOStream* s = open("w.pgt", 24);
        IOSetVersion(s, IO_VERSION_10_4);
        GRBmpWrite(o, &m_ctx, s);
        IOClose(s, FALSE);
        return streamtest::readFile(path("w.pgt"));
    }();
    // The file holds degrees, not the count: 2 quarter turns are written as 180, low byte first.
    // The leading 4 skips the record's type and length.
    EXPECT_EQ(uint8_t(written[4 + 272 + 42]) | uint8_t(written[4 + 272 + 43]) << 8, 180);
}

TEST_F(BitmapObjectTest, MessagesOnThePlacement) {
    const Dib d = stripesDib(8, 8, 1);
    GRObject* o = readRecord(newForm(headerFor(d, frameAt(10, 60, 50, 20, d)), d, true),
                             IO_VERSION_10_4);
    ASSERT_NE(o, nullptr);
    GRImageEntry* e = GRBmpEntry(o);
    // Scaling that would turn the picture inside out keeps it.
    GRPoint flip[3] = {{10, 20}, {50, 60}, {0, 0}};
    GRSendMsg(GRM_SCALE, &m_ctx, o, reinterpret_cast<GRParam>(flip), 0);
    EXPECT_EQ(e->width, 40);
    // The factor is (90 - 10) / (50 - 10) = 2. The top edge, 40 above the fixed corner, moves to
    // 20 + 2 * 40 = 100; the height stays negative because y runs upward.
    GRPoint twice[3] = {{10, 20}, {50, 60}, {90, 100}};
    GRSendMsg(GRM_SCALE, &m_ctx, o, reinterpret_cast<GRParam>(twice), 0);
    EXPECT_EQ(e->width, 80);
    EXPECT_EQ(e->height, -80);
    EXPECT_EQ(e->y, 100);
    GRPoint at{0, 0};
    // Flipping about x = 0 sends the span 10 to 90 to -90 to -10. The entry keeps a positive width
    // and records the reversal in its mirror bits, so x is the new left edge.
    GRSendMsg(GRM_FLIP, &m_ctx, o, reinterpret_cast<GRParam>(&at), 1);
    EXPECT_EQ(e->x, -90);
    EXPECT_EQ(e->mirrorBits, GR_MIRROR_ROWS);
    GRRect g{};
    GRSendMsg(GRM_GETGEOM, &m_ctx, o, 0, reinterpret_cast<GRParam>(&g));
    // Geometry travels as 16.16 fixed point, hence the factor 65536. Setting the same values again
    // must lose nothing.
    EXPECT_EQ(g.left, -90 * 65536);
    GRSendMsg(GRM_SETGEOM, &m_ctx, o, 0, reinterpret_cast<GRParam>(&g));
    EXPECT_EQ(e->x, -90);
    // The mouse position and the pick rectangle are set together around the same point, first
    // inside the flipped placement and then far outside it.
    m_view.mouseLog = {-50, 50};
    GRRect pick{-52, 52, -48, 48};
    EXPECT_EQ(GRSendMsg(GRM_HITTEST, &m_ctx, o, reinterpret_cast<GRParam>(&pick), 0), 1);
    m_view.mouseLog = {500, 500};
    pick = GRRect{498, 502, 502, 498};
    EXPECT_EQ(GRSendMsg(GRM_HITTEST, &m_ctx, o, reinterpret_cast<GRParam>(&pick), 0), 0);
    BYTE block[48];
    ASSERT_EQ(GRSendMsg(GRM_GETFRAME, &m_ctx, o, reinterpret_cast<GRParam>(block), 0), 1);
    // The left edge sits unaligned at byte 18 of the block, so it is put together byte by byte,
    // low byte first.
    EXPECT_EQ(int32_t(block[18] | block[19] << 8 | block[20] << 16 | block[21] << 24), -90);
    EXPECT_EQ(GRSendMsg(GRM_DATASIZE, &m_ctx, o, 0, 0), 346 + 2 + 12 + 6);
}

TEST_F(BitmapObjectTest, TransparentAndInvertedAttributes) {
    const Dib mono = stripesDib(8, 8, 1), grey = stripesDib(8, 8, 8);
    GRObject* m = readRecord(newForm(headerFor(mono, frameAt(0, 8, 8, 1, mono)), mono, true),
                             IO_VERSION_10_4);
    GRObject* g = readRecord(newForm(headerFor(grey, frameAt(0, 8, 8, 1, grey)), grey, true),
                             IO_VERSION_10_4);
    ASSERT_TRUE(m && g);
    // Starts at -1 so that a message that stores nothing cannot pass for an answer of 0 or 1.
    int32_t v = -1;
    // The answer is 1 although the 8-bit image keeps its normal drawing. Only the entry shows
    // whether the attribute took effect, as it does for the one-bit image below.
    EXPECT_EQ(GRSetAttr(g, 99, 1), 1);
    EXPECT_EQ(GRBmpEntry(g)->rop, GR_ROP_NORMAL);
    EXPECT_EQ(GRSetAttr(m, 99, 1), 1);
    EXPECT_EQ(GRBmpEntry(m)->rop, GR_ROP_INVERTED);
    // Transparency and inversion are independent halves of one value: setting one keeps the other,
    // and clearing transparency leaves the inversion in place.
    GRSetAttr(m, 98, 1);
    EXPECT_EQ(GRBmpEntry(m)->rop, GR_ROP_TRANSPARENT_INVERTED);
    GRSetAttr(m, 98, 0);
    EXPECT_EQ(GRBmpEntry(m)->rop, GR_ROP_INVERTED);
    GRSendMsg(GRM_GETATTR, &m_ctx, m, 124, reinterpret_cast<GRParam>(&v));
    EXPECT_EQ(v, 1);
    // The builder's 8-bit table is coloured; a grey table reads as greyscale.
    GRSendMsg(GRM_GETATTR, &m_ctx, g, 100, reinterpret_cast<GRParam>(&v));
    EXPECT_EQ(v, 0);
    // This is the entry's live colour table, so changing it in place changes the next answer
    // without telling the object.
    RGBQUAD* table = GRImageColors(GRBmpEntry(g));
    for (int i = 0; i < 256; ++i)
        table[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
    GRSendMsg(GRM_GETATTR, &m_ctx, g, 100, reinterpret_cast<GRParam>(&v));
    EXPECT_EQ(v, 1);
    GRBmpStyle style{};
    GRSendMsg(GRM_GETSTYLE, &m_ctx, m, reinterpret_cast<GRParam>(&style), 0);
    EXPECT_EQ(style.kind, 2);
    EXPECT_EQ(style.ropCode, 2);
    // An unknown code is skipped by itself; the brightness in the same structure is still applied.
    style.ropCode = 7; // unknown: left as it is
    style.brightness = 3;
    GRSendMsg(GRM_SETSTYLE, &m_ctx, m, reinterpret_cast<GRParam>(&style), 0);
    EXPECT_EQ(GRBmpEntry(m)->rop, GR_ROP_INVERTED);
    EXPECT_EQ(GRBmpEntry(m)->brightness, 3);
}

TEST_F(BitmapObjectTest, CropRescalesThePlacement) {
    const Dib d = stripesDib(40, 20, 24);
    GRObject* o = readRecord(newForm(headerFor(d, frameAt(0, 201, 400, 1, d)), d, true),
                             IO_VERSION_10_4);
    ASSERT_NE(o, nullptr);
    // The image of 40 x 20 pixels is placed at 400 x 200, ten units to a pixel. Cropping to 20 x
    // 10 keeps that scale, so the placement shrinks to 200 x 100. Success is answered with the
    // class number, unlike the 1 from reading the crop.
    EXPECT_EQ(GRBmpSetCrop(o, 0, 0, 20, 10), GR_CLASS_BITMAP);
    GRImageEntry* e = GRBmpEntry(o);
    EXPECT_EQ(e->width, 200);
    EXPECT_EQ(e->height, -100);
    GRRect c{};
    ASSERT_EQ(GRBmpGetCrop(o, &c), 1);
    EXPECT_EQ(c.right, 20);
}

TEST_F(BitmapObjectTest, LargeImagesArePlacedShrunkToTheScreen) {
    g_uiMetrics.screenWidth = 800;
    g_uiMetrics.screenHeight = 600;
    BITMAPINFOHEADER h{40, 1600, 600, 1, 24, 0, 0, 0, 0, 0, 0};
    // Without a rectangle the placement comes from the screen: the smaller of 800 / 1600 and 600 /
    // 600 is one half, giving 800 by 300. At 24 bits no colour table has to follow the header.
    GRObject* o = GRBmpCreate(&m_ctx, nullptr, &h, nullptr, "EMBEDDED");
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(GRBmpEntry(o)->width, 800);
    EXPECT_EQ(GRBmpEntry(o)->height, -300);
}

} // namespace

namespace {

TEST_F(BitmapObjectTest, PicturesStillLoadWhenThePersonalDirectoryCannotBeWritten) {
    ASSERT_TRUE(PrefPlayerKeySetString(nullptr, "Personal Directory",
                                       (m_dir.path() / "missing" / "dir").string().c_str()));
    // The preference is stored first and then loaded, so the unusable directory is in force before
    // a picture asks for a file.
    ASSERT_EQ(PrefLoad(), 1);
    const Dib d = stripesDib(12, 6, 8);
    GRObject* o = readRecord(newForm(headerFor(d, frameAt(0, 9, 9, 1, d)), d, true),
                             IO_VERSION_10_4);
    ASSERT_NE(o, nullptr);
    const char* name = GRImageTempName(GRBmpGetIndex(o));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::string(name).find("missing"), std::string::npos);
    EXPECT_EQ(storedRows(GRBmpGetIndex(o)), d.rows);
    // The name is copied because the pointer came from the store, whose entry goes with the object
    // deleted next.
    const std::string file = name;
    GRDeleteObject(o);
    EXPECT_FALSE(std::filesystem::exists(file));
}

} // namespace

namespace {

TEST_F(BitmapObjectTest, BitmapHandlesBecomeEmbeddedImages) {
    gditest::Canvas canvas(5, 3, RGB(255, 255, 255));
    SetPixel(canvas.dc(), 0, 0, RGB(255, 0, 0)); // top left
    SetPixel(canvas.dc(), 4, 2, RGB(0, 0, 255)); // bottom right
    HBITMAP bitmap = canvas.bitmap();
    // The bitmap is read while no DC holds it.
    HGDIOBJ held = SelectObject(canvas.dc(), CreateCompatibleBitmap(canvas.dc(), 1, 1));
    const int index = GRImageFromSource("clip", bitmap, 0, GR_SOURCE_BITMAP);
    DeleteObject(SelectObject(canvas.dc(), held));
    ASSERT_GE(index, 0);
    GRImageEntry* e = GRImageAt(index);
    EXPECT_EQ(e->header->biBitCount, 24);
    EXPECT_EQ(e->embedded, 1);
    const std::vector<BYTE> rows = storedRows(index); // bottom row first
    // Five pixels of 3 bytes are 15, padded to 16, for 3 rows.
    ASSERT_EQ(rows.size(), 3u * 16);
    // Rows are stored bottom first, so the top row is the third. Within a pixel the order is blue,
    // green, red, which puts red at offset 2.
    const BYTE* top = rows.data() + 2 * 16;
    EXPECT_EQ(top[2], 255); // red of the top-left pixel
    EXPECT_EQ(top[0], 0);
    // The bottom-right pixel is the fifth of the first stored row and starts at byte 4 * 3 = 12.
    EXPECT_EQ(rows[4 * 3], 255); // blue of the bottom-right pixel
    EXPECT_EQ(rows[4 * 3 + 2], 0);
    EXPECT_EQ(rows[3 * 3 + 1], 255); // white beside it
    GRImageFree(index);
    EXPECT_EQ(GRImageFromSource("clip", nullptr, 0, GR_SOURCE_BITMAP), -1);
}

} // namespace
