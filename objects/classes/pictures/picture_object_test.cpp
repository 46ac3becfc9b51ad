// Picture objects: their records of every file version, where their bits
// live, painting into the object's rectangle and in fit mode, copies, the
// clipboard handles, and the colours the metafile interpreter reports.
#include "objects/classes/pictures/picture_object.h"
#include "objects/classes/pictures/wmf_interpreter.h"

#include "objects/classes/classes_test_fixture.h"
#include "objects/core/object_api.h"
#include "objects/core/property_lists.h"
#include "objects/core/view_device.h"
#include "platform/gdi/canvas_fixture.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using classtest::ClassesTest;
using streamtest::le16;
using streamtest::le32;
using streamtest::longRec;
using streamtest::shortRec;

namespace {

// Keeps zero bytes, since the string is built from the vector's range and not from a C string.
std::string bytes(const std::vector<BYTE>& v) {
    return std::string(v.begin(), v.end());
}

// A metafile of a black rectangle over its whole window of 100 x 100.
std::vector<BYTE> blackSquareWmf(COLORREF colour = RGB(0, 0, 0)) {
    // A null file name keeps the metafile in memory, so nothing has to be removed from disk
    // afterwards.
    HDC mdc = CreateMetaFileA(nullptr);
    // The map mode and window are recorded into the metafile, so playing it stretches the 100 x
    // 100 units over whatever viewport the player has set.
    SetMapMode(mdc, MM_ANISOTROPIC);
    SetWindowOrgEx(mdc, 0, 0, nullptr);
    SetWindowExtEx(mdc, 100, 100, nullptr);
    HBRUSH b = CreateSolidBrush(colour);
    SelectObject(mdc, b);
    SelectObject(mdc, GetStockObject(NULL_PEN));
    // Rectangle leaves out its right and bottom edges, and the null pen draws no outline to cover
    // them; the extra unit lets the fill reach the window's far edges.
    Rectangle(mdc, 0, 0, 101, 101);
    HMETAFILE mf = CloseMetaFile(mdc);
    DeleteObject(b);
    // The first call, with no buffer, only answers the size; the second copies the bits. They are
    // then independent of the handle, which is deleted before returning.
    std::vector<BYTE> bits(GetMetaFileBitsEx(mf, 0, nullptr));
    GetMetaFileBitsEx(mf, UINT(bits.size()), bits.data());
    DeleteMetaFile(mf);
    return bits;
}

std::vector<BYTE> blackSquareEmf() {
    // The frame is in 0.01 mm, so 2000 is 20 mm a side. The reader must get the picture's extents
    // from this frame, because record 710 has no field for them.
    RECT frame{0, 0, 2000, 2000};
    HDC edc = CreateEnhMetaFileA(nullptr, nullptr, &frame, nullptr);
    SelectObject(edc, GetStockObject(BLACK_BRUSH));
    // Drawn in pixels of the reference device: at 96 pixels per inch 20 mm is 75.6 pixels, so 76
    // fill the frame. Other resolutions fill it differently.
    Rectangle(edc, 0, 0, 76, 76);
    HENHMETAFILE emf = CloseEnhMetaFile(edc);
    std::vector<BYTE> bits(GetEnhMetaFileBits(emf, 0, nullptr));
    GetEnhMetaFileBits(emf, UINT(bits.size()), bits.data());
    DeleteEnhMetaFile(emf);
    return bits;
}

// The 286-byte header of records 711 and 41.
std::string header286(uint32_t size, GRRect r, int16_t kept = 0, int mm = MM_ANISOTROPIC,
                      int x = 2000, int y = 2000) {
    // Layout by offset: size 0, map mode 2, extents 4 and 6, rectangle 10 to 17, 257 zero bytes
    // from 18 to 274, 32-bit size 275, the byte 3 at 281, kept word 284. That makes 286 bytes. The
    // first 275 alone are the header of record 36, and the zeros at 18 mean that no embedded
    // object is named.
    std::string h;
    // Only the low 16 bits of the size fit here; the whole value follows at offset 275.
    le16(h, uint16_t(size));
    le16(h, uint16_t(mm));
    le16(h, uint16_t(x));
    le16(h, uint16_t(y));
    le16(h, 0);
    for (int v : {r.left, r.top, r.right, r.bottom})
        le16(h, uint16_t(int16_t(v)));
    h += std::string(257, '\0');
    le32(h, size);
    le16(h, 0);
    h += char(3);
    le16(h, 0);
    le16(h, uint16_t(kept));
    return h;
}

std::string record711(const std::vector<BYTE>& bits, GRRect r, int16_t kept = 0) {
    std::string data = header286(uint32_t(bits.size()), r, kept) + bytes(bits);
    // A short record's length stops at 65535 bytes. Bits at the heap limit already need the long
    // form: 65472 + 286 = 65758.
    return data.size() > 0xFFFF ? longRec(GR_REC_PICT_WMF, data) : shortRec(GR_REC_PICT_WMF, data);
}

std::string record710(const std::vector<BYTE>& bits, GRRect r, bool extras = false) {
    // The header is 20 bytes: size at offset 2, rectangle at 6, kept word at 16 and the extras
    // flag at 18. There are no extents in it.
    std::string h;
    le16(h, 0);
    le32(h, uint32_t(bits.size()));
    for (int v : {r.left, r.top, r.right, r.bottom})
        le16(h, uint16_t(int16_t(v)));
    le16(h, 0);
    le16(h, 5); // kept
    le16(h, extras ? 1 : 0);
    return shortRec(GR_REC_PICT_EMF, h + bytes(bits));
}

// Gives each test a white 200 x 200 canvas as the view's device, with y upward as the objects
// count it. Logical y maps to pixel row 200 - y, so a rectangle with top 150 and bottom 50 covers
// rows 50 to 150.
class PictureTest : public ClassesTest {
protected:
    void SetUp() override {
        ClassesTest::SetUp();
        ASSERT_EQ(GRPictRegister(), 1);
        m_canvas = std::make_unique<gditest::Canvas>(kSize, kSize);
        // The view only borrows the canvas's device context, which is why TearDown detaches it
        // before the canvas goes.
        ViewSetDC(&m_view, m_canvas->dc());
        // Logical units with y upward, one per pixel.
        HDC dc = m_canvas->dc();
        // The map mode comes first: GDI ignores window and viewport extents unless the mode is
        // isotropic or anisotropic.
        SetMapMode(dc, MM_ANISOTROPIC);
        SetWindowExtEx(dc, kSize, kSize, nullptr);
        SetViewportExtEx(dc, kSize, -kSize, nullptr);
        SetViewportOrgEx(dc, 0, kSize, nullptr);
        m_view.unitsPerInch = 254; // 0.01 mm extents: one unit per 0.1 mm
    }
    void TearDown() override {
        ViewSetDC(&m_view, nullptr);
        m_canvas.reset();
        // The fit rectangle is set without a context and would outlast the test that turned it on,
        // changing how the next one paints.
        GRPictSetFitRect(0, nullptr);
        ClassesTest::TearDown();
    }
    // The inked box in canvas pixels (y down).
    RECT inked() {
        // count takes the background colour and counts the pixels that differ from it, so the box
        // encloses whatever was painted on white.
        RECT box;
        m_canvas->count(RGB(255, 255, 255), &box);
        return box;
    }
    static constexpr int kSize = 200;
    std::unique_ptr<gditest::Canvas> m_canvas;
};

TEST_F(PictureTest, WindowsRecordReadsAndPaintsIntoItsRectangle) {
    GRObject* o = readRecord(record711(blackSquareWmf(), GRRect{20, 150, 120, 50}, 7), 0xA0004);
    ASSERT_NE(o, nullptr);
    GRClassPicture* p = GRPictOf(o);
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(p->enhanced);
    EXPECT_EQ(p->kept, 7);
    EXPECT_EQ(p->header.mapMode, MM_ANISOTROPIC);
    // Property 7 must hold the address of this very instance, not of a copy.
    EXPECT_EQ(GRPropGet(o, GR_PROP_PICTURE), reinterpret_cast<GRParam>(p));
    EXPECT_EQ(GRPictIsPicture(o), 1);
    GRSendMsg(GRM_PAINT, &m_ctx, o, 0, 0);
    RECT box = inked();
    // Logical top 150 and bottom 50 become rows 50 and 150; left and right are unchanged. The
    // match is exact because one unit is one pixel.
    EXPECT_EQ(gditest::rectString(box), gditest::rectString(RECT{20, 50, 120, 150}));
}

TEST_F(PictureTest, EnhancedRecordTakesItsExtentsFromTheFrameAndSkipsTheEditorsRecords) {
    // With the extras flag set, records 900 and 901 belong to the picture and the reader has to
    // consume them. Record 1234 belongs to the page and must be left as the next one.
    std::string file = record710(blackSquareEmf(), GRRect{10, 110, 110, 10}, true) +
                       shortRec(900, "ab") + shortRec(901, "cd") + shortRec(1234, "");
    WORD next = 0;
    GRObject* o = readRecord(file, 0xA0004, &next);
    ASSERT_NE(o, nullptr);
    GRClassPicture* p = GRPictOf(o);
    EXPECT_TRUE(p->enhanced);
    EXPECT_EQ(p->kept, 5);
    EXPECT_EQ(p->header.xExt, 200); // the frame's 20 mm in 0.1 mm
    EXPECT_EQ(p->header.yExt, 200);
    EXPECT_EQ(next, 1234);
    GRSendMsg(GRM_PAINT, &m_ctx, o, 0, 0);
    RECT box = inked();
    EXPECT_NEAR(box.left, 10, 1);
    // Row 200 - 110 = 90. The tolerance allows for rounding between the frame in millimetres and
    // the pixels drawn.
    EXPECT_NEAR(box.top, 90, 1);
    EXPECT_NEAR(box.right, 110, 2);
    // In fit mode an enhanced picture paints nothing.
    m_canvas->clear(RGB(255, 255, 255));
    GRRect fit{0, 200, 200, 0};
    GRPictSetFitRect(1, &fit);
    GRSendMsg(GRM_PAINT, &m_ctx, o, 0, 0);
    EXPECT_EQ(m_canvas->count(RGB(255, 255, 255)), 0);
}

TEST_F(PictureTest, WrittenPicturesReadBackAsTheyWere) {
    struct Case {
        const char* what;
        std::string record;
    } cases[] = {
        {"windows", record711(blackSquareWmf(), GRRect{20, 150, 120, 50}, 7)},
        {"enhanced", record710(blackSquareEmf(), GRRect{10, 110, 110, 10})},
    };
    // Each picture is read, written, read again and compared field by field, so a value lost on
    // either side shows up.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GRObject* o = readRecord(c.record, 0xA0004);
        ASSERT_NE(o, nullptr);
        IOStream* s = open("written.pgt", 24);
        ASSERT_NE(s, nullptr);
        IOSetVersion(s, IO_VERSION_10_4);
        ASSERT_EQ(GRWriteToFile(o, s, 0), 0);
        // Closed before readFile opens the same path, so that everything written is in the file.
        IOClose(s, FALSE);
        WORD next = 0;
        GRObject* back = readRecord(streamtest::readFile(path("written.pgt")), 0xA0004, &next);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->classId, GR_CLASS_PICTURE);
        GRClassPicture *a = GRPictOf(o), *b = GRPictOf(back);
        EXPECT_EQ(b->enhanced, a->enhanced);
        EXPECT_EQ(b->kept, a->kept);
        EXPECT_EQ(b->header.mapMode, a->header.mapMode);
        EXPECT_EQ(b->header.xExt, a->header.xExt);
        EXPECT_EQ(b->header.yExt, a->header.yExt);
        // An assertion and not an expectation, because the memcmp below would run past the shorter
        // block if the sizes differed.
        ASSERT_EQ(b->size, a->size);
        EXPECT_EQ(std::memcmp(b->bits, a->bits, a->size), 0);
        GRRect ra{}, rb{};
        GRGetGeom(o, 3, &ra);
        GRGetGeom(back, 3, &rb);
        EXPECT_EQ(rb.left, ra.left);
        EXPECT_EQ(rb.top, ra.top);
        EXPECT_EQ(rb.right, ra.right);
        EXPECT_EQ(rb.bottom, ra.bottom);
    }
}

TEST_F(PictureTest, BitsUpToTheLimitLiveInTheHeapAndLargerOnesInGlobalMemory) {
    // The limit itself still belongs to the heap: 65472 bytes leave global null, 65473 set it.
    for (DWORD size : {GR_PICT_HEAP_LIMIT, GR_PICT_HEAP_LIMIT + 1}) {
        std::vector<BYTE> bits = blackSquareWmf();
        bits.resize(size, 0); // padding after the end record
        GRObject* o = readRecord(record711(bits, GRRect{0, 100, 100, 0}), 0xA0004);
        ASSERT_NE(o, nullptr) << size;
        GRClassPicture* p = GRPictOf(o);
        EXPECT_EQ(p->size, size);
        EXPECT_EQ(p->global != nullptr, size > GR_PICT_HEAP_LIMIT) << size;
        // The copy must have a block of its own, chosen by the same size rule. Shared bits would
        // be freed twice when both objects are deleted below.
        GRObject* copy = GRClone(&m_ctx, o, 0);
        ASSERT_NE(copy, nullptr);
        GRClassPicture* q = GRPictOf(copy);
        const BYTE* mine = q->bits;
        const BYTE* theirs = p->bits;
        EXPECT_NE(mine, theirs);
        EXPECT_EQ(std::memcmp(mine, theirs, size), 0);
        EXPECT_EQ(q->global != nullptr, size > GR_PICT_HEAP_LIMIT);
        GRDeleteObject(copy);
        GRDeleteObject(o);
    }
}

TEST_F(PictureTest, OldRecordsAssembleTheBitsAndIncompleteOnesMakeNothing) {
    std::vector<BYTE> bits = blackSquareWmf();
    // Cut at 275 bytes the header loses its 32-bit size, so the total can come only from the
    // 16-bit word at its start.
    std::string head = header286(uint32_t(bits.size()), GRRect{0, 100, 100, 0}).substr(0, 275);
    std::string half1 = bytes(bits).substr(0, bits.size() / 2);
    std::string half2 = bytes(bits).substr(bits.size() / 2);
    // An empty data record among them adds nothing and is passed.
    std::string whole = shortRec(36, head) + shortRec(37, half1) + shortRec(99, "x") +
                        shortRec(37, "") + shortRec(37, half2) + shortRec(38, "") +
                        shortRec(1234, "");
    // The declared size is met by the two halves together. The foreign record 99 between them must
    // not end the assembly.
    GRObject* o = readRecord(whole, 0x50000);
    ASSERT_NE(o, nullptr);
    GRClassPicture* p = GRPictOf(o);
    ASSERT_EQ(p->size, bits.size());
    EXPECT_EQ(std::memcmp(p->bits, bits.data(), bits.size()), 0);

    // Half the declared data followed by the end record makes no picture, where keeping it would
    // leave the rest of the block unfilled.
    EXPECT_EQ(readRecord(shortRec(36, head) + shortRec(37, half1) + shortRec(38, ""), 0x50000),
              nullptr);
    // Empties the queue so that the check below sees only what the next read posts.
    ErrClearQueue();
    // The added byte makes the header 276 long. A header of the wrong length is reported with a
    // code, as well as making nothing.
    EXPECT_EQ(
        readRecord(shortRec(36, head + "z") + shortRec(37, half1) + shortRec(38, ""), 0x50000),
        nullptr);
    EXPECT_EQ(streamtest::queuedCodes(), std::vector<WORD>{9433});
    // A size the stream cannot hold is refused before that much is taken.
    EXPECT_EQ(readRecord(shortRec(41, header286(0xFFFFFF00u, GRRect{0, 100, 100, 0})) +
                             shortRec(37, half1) + shortRec(38, ""),
                         0x50000),
              nullptr);
    // More data than declared is damage, not a longer picture.
    EXPECT_EQ(
        readRecord(shortRec(36, head) + shortRec(37, bytes(bits) + "extra") + shortRec(38, ""),
                   0x50000),
        nullptr);
}

// A stand-in for the embedded-object class: what it was asked for, and a
// plain picture at the box in the place of the record's object.
struct OleAsk {
    int calls = 0;
    LONG number = 0;
    GRRect box{};
    bool fail = false;
};
// Global because the maker is a plain function pointer with no argument for caller data; each case
// resets it before reading.
OleAsk g_oleAsk;

// Follows the maker's contract: on success it deletes `replaced` and answers the new picture, on
// failure it answers null and leaves `replaced` to the caller.
GRObject* fakeOleMaker(GRContext* context, GRObject* replaced, IOStream*, LONG number,
                       const GRRect& box) {
    // Recorded before the failure exit, so a refused request is still counted with its number and
    // box.
    ++g_oleAsk.calls;
    g_oleAsk.number = number;
    g_oleAsk.box = box;
    if (g_oleAsk.fail)
        return nullptr;
    std::vector<BYTE> wmf = blackSquareWmf(RGB(255, 0, 0));
    HGLOBAL global = nullptr;
    // The bits have to come from GRPictAllocBits, because GRPictNew takes them over and frees them
    // itself if it fails.
    BYTE* bits = GRPictAllocBits(context, DWORD(wmf.size()), &global);
    std::memcpy(bits, wmf.data(), wmf.size());
    GRPictHeader h{MM_ANISOTROPIC, 0, 0, 0};
    GRObject* made = GRPictNew(context, global, bits, DWORD(wmf.size()), &h, &box, 0, 0, 0, 0);
    if (made) {
        // Restacking uses `replaced` as the reference point, so it has to happen while that object
        // still exists.
        GRRestack(made, replaced, 2);
        GRDeleteObject(replaced);
    }
    return made;
}

TEST_F(PictureTest, OldRecordNamingAnEmbeddedObjectIsMadeByItsClass) {
    std::vector<BYTE> bits = blackSquareWmf();
    const GRRect at{10, 90, 60, 20};
    // Writes the object number over the header's zero bytes, low byte first: 0x1234 puts 0x34 at
    // offset 18 and 0x12 at 19. The result is then cut to 275 bytes for record 36 or left at 286
    // for record 41.
    auto oleHead = [&](uint32_t size, uint16_t number, size_t length) {
        std::string h = header286(size, at);
        h[18] = char(number & 0xFF);
        h[19] = char(number >> 8);
        return h.substr(0, length);
    };
    // Each followed by a record of the page, as in a file.
    const std::string after = shortRec(1234, "");
    std::string withBits = shortRec(36, oleHead(uint32_t(bits.size()), 7, 275)) +
                           shortRec(37, bytes(bits)) + shortRec(38, "") + after;
    // A size of zero with no data records is complete for an embedded object, since the object's
    // own class supplies the picture.
    std::string noBits = shortRec(41, oleHead(0, 0x1234, 286)) + shortRec(38, "") + after;
    // Declares the size of real bits but brings no data record, so the read must fail before the
    // maker is asked.
    std::string cutShort =
        shortRec(36, oleHead(uint32_t(bits.size()), 7, 275)) + shortRec(38, "") + after;

    // Without the embedded-object class nothing can stand for it.
    g_oleAsk = {};
    // Here the maker is installed but class 28 is not registered; further down the class is
    // registered but the maker is null. Either lack gives the same message and no object, so both
    // are needed.
    GRPictSetOleMaker(fakeOleMaker);
    ErrClearQueue();
    EXPECT_EQ(readRecord(withBits, 0x50000), nullptr);
    EXPECT_EQ(streamtest::queuedCodes(), std::vector<WORD>{GR_MSG_PICT_NO_OLE});
    EXPECT_EQ(g_oleAsk.calls, 0);

    // The shape procedure is enough for class 28 here, because the objects themselves are made by
    // the fake maker.
    ASSERT_EQ(GRRegisterClass(GR_CLASS_OLE_EMBED, GRShapeProc, GR_CLASS_SHAPE, 0), 1);
    GRPictSetOleMaker(nullptr);
    ErrClearQueue();
    EXPECT_EQ(readRecord(withBits, 0x50000), nullptr);
    EXPECT_EQ(streamtest::queuedCodes(), std::vector<WORD>{GR_MSG_PICT_NO_OLE});

    GRPictSetOleMaker(fakeOleMaker);
    struct Case {
        const char* what;
        const std::string* file;
        bool fail;
        int calls;
        LONG number;
        bool made;
        std::vector<WORD> codes;
    } cases[] = {
        {"record 36 with bits", &withBits, false, 1, 7, true, {}},
        {"record 41 without bits", &noBits, false, 1, 0x1234, true, {}},
        {"the class cannot make it", &withBits, true, 1, 7, false, {GR_MSG_PICT_OLE_FAILED}},
        {"bits cut short", &cutShort, false, 0, 0, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Reset first and then given the case's failure flag, since the reset clears that flag
        // too.
        g_oleAsk = {};
        g_oleAsk.fail = c.fail;
        ErrClearQueue();
        GRObject* o = readRecord(*c.file, 0x50000);
        EXPECT_EQ(g_oleAsk.calls, c.calls);
        EXPECT_EQ(streamtest::queuedCodes(), c.codes);
        // The recorded number and box mean something only if the maker was called; otherwise they
        // are the reset values.
        if (c.calls) {
            EXPECT_EQ(g_oleAsk.number, c.number);
            EXPECT_EQ(g_oleAsk.box.left, at.left);
            EXPECT_EQ(g_oleAsk.box.top, at.top);
            EXPECT_EQ(g_oleAsk.box.right, at.right);
            EXPECT_EQ(g_oleAsk.box.bottom, at.bottom);
        }
        if (!c.made) {
            EXPECT_EQ(o, nullptr);
            // The object the record began with must be gone as well, not left half made in the
            // list.
            EXPECT_EQ(listLength(), 0);
            continue;
        }
        // What the class made is all the record leaves.
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(listLength(), 1);
        EXPECT_EQ(m_ctx.head, o);
        // Leaves the list empty for the next case, whose length check expects exactly its own
        // object.
        GRDeleteObject(o);
    }
    // Neither the maker nor the class registration is tied to a context, so both are withdrawn
    // here and not left for later tests.
    GRPictSetOleMaker(nullptr);
    GRRegisterClass(GR_CLASS_OLE_EMBED, nullptr, 0, 0);
}

TEST_F(PictureTest, DamagedRecordsMakeNoPicture) {
    std::vector<BYTE> bits = blackSquareWmf();
    std::string ok = record711(bits, GRRect{0, 100, 100, 0});
    // The declared size beyond the record, a header cut short.
    std::string data = header286(uint32_t(bits.size() + 100), GRRect{0, 100, 100, 0}) + bytes(bits);
    // The size claims 100 bytes more than the record holds; trusting it would read past the
    // record's end.
    EXPECT_EQ(readRecord(shortRec(GR_REC_PICT_WMF, data), 0xA0004), nullptr);
    // 100 bytes are too few for the 286-byte header.
    EXPECT_EQ(readRecord(shortRec(GR_REC_PICT_WMF, std::string(100, '\0')), 0xA0004), nullptr);
    EXPECT_EQ(listLength(), 0);
}

TEST_F(PictureTest, FitModeLandsTheWindowsPictureInTheFitRectangle) {
    GRObject* o = readRecord(record711(blackSquareWmf(), GRRect{20, 150, 120, 50}), 0xA0004);
    ASSERT_NE(o, nullptr);
    // As a page recording sets it up: the window is the recorded
    // rectangle, kept as its origin (left, top) and extent.
    HDC dc = m_canvas->dc();
    // Replaces the fixture's mapping with one that gives the same rows by another route: (y - 200)
    // * 200 / -200 = 200 - y. The picture should therefore land where ordinary painting puts it.
    SetMapMode(dc, MM_ANISOTROPIC);
    SetWindowOrgEx(dc, 0, kSize, nullptr);
    SetWindowExtEx(dc, kSize, -kSize, nullptr);
    SetViewportOrgEx(dc, 0, 0, nullptr);
    SetViewportExtEx(dc, kSize, kSize, nullptr);
    // The last two fields are width and height, not right and bottom: the window starts at (0,
    // 200) and is 200 wide and 200 high, the height negative as y goes upward.
    GRRect fit{0, kSize, kSize, -kSize};
    GRPictSetFitRect(1, &fit);
    GRSendMsg(GRM_PAINT, &m_ctx, o, 0, 0);
    RECT box = inked();
    EXPECT_NEAR(box.left, 20, 2);
    EXPECT_NEAR(box.right, 120, 2);
    EXPECT_NEAR(box.top, 50, 2);
    EXPECT_NEAR(box.bottom, 150, 2);
}

TEST_F(PictureTest, MaskDrawingPaintsFilledAreasBlack) {
    GRObject* o =
        readRecord(record711(blackSquareWmf(RGB(0, 200, 0)), GRRect{20, 150, 120, 50}), 0xA0004);
    ASSERT_NE(o, nullptr);
    // The 0x10 in the first parameter asks for mask drawing, in which the green fill must come out
    // black.
    GRSendMsg(GRM_PAINT, &m_ctx, o, 0x10, 0);
    // (70, 100) is the middle of the picture's box, columns 20 to 120 and rows 50 to 150, well
    // away from edge rounding.
    EXPECT_EQ(m_canvas->at(70, 100), RGB(0, 0, 0));
    // Wiped so that the second check cannot see pixels of the mask drawing.
    m_canvas->clear(RGB(255, 255, 255));
    GRSendMsg(GRM_PAINT, &m_ctx, o, 0, 0);
    EXPECT_EQ(m_canvas->at(70, 100), RGB(0, 200, 0));
}

TEST_F(PictureTest, ClipboardHandlesCarryTheMetafile) {
    GRObject* o = readRecord(record711(blackSquareWmf(), GRRect{0, 100, 100, 0}), 0xA0004);
    ASSERT_NE(o, nullptr);
    HGLOBAL block = GRPictWmfToMfPict(o);
    ASSERT_NE(block, nullptr);
    auto* mp = static_cast<METAFILEPICT*>(GlobalLock(block));
    EXPECT_EQ(mp->mm, MM_ANISOTROPIC);
    // The extents go out as the record stored them, with no conversion to the view's units.
    EXPECT_EQ(mp->xExt, 2000);
    EXPECT_EQ(GetMetaFileBitsEx(mp->hMF, 0, nullptr), GRPictOf(o)->size);
    // The metafile is separate from the block that names it, so it is deleted first, while its
    // handle can still be read from the locked block.
    DeleteMetaFile(mp->hMF);
    GlobalUnlock(block);
    GlobalFree(block);
    HENHMETAFILE emf = GRPictWmfToEmf(o);
    ASSERT_NE(emf, nullptr);
    // Made from the enhanced metafile, a stored-enhanced picture.
    GRRect rect{0, 100, 100, 0};
    // The enhanced metafile stays the test's own: it is deleted at the end, after the picture made
    // from it has been used.
    GRObject* e = GRPictCreateFromMetafile(&m_ctx, emf, &rect, 1, 1);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(GRPictIsEnhanced(e), 1);
    HGLOBAL back = GRPictEmfToMfPict(e);
    ASSERT_NE(back, nullptr);
    auto* mp2 = static_cast<METAFILEPICT*>(GlobalLock(back));
    // 18 bytes are the bare metafile header, so a larger size shows that records were converted
    // too.
    EXPECT_GT(GetMetaFileBitsEx(mp2->hMF, 0, nullptr), 18u);
    DeleteMetaFile(mp2->hMF);
    GlobalUnlock(back);
    GlobalFree(back);
    DeleteEnhMetaFile(emf);
}

// ---- Colour collection ----

int g_searches = 0;
// Counts its calls, so tests can tell a search from a cache hit. The index is the red byte modulo
// the library size: colour 10 marks entry 10.
int nearest(const void*, DWORD rgb) {
    ++g_searches;
    return int((rgb & 0xFF) % GR_COLOR_LIB_SIZE);
}

std::vector<BYTE> colourWmf(const std::vector<COLORREF>& colours, bool unknownInMiddle = false) {
    // Room for the 18-byte header, which is filled in last because it holds the total length.
    std::vector<BYTE> out(18, 0);
    auto rec = [&](WORD fn, std::vector<WORD> p) {
        // Sizes are in 16-bit words and include the record's head, two words of size and one of
        // function. A text colour with its two parameter words is 5 words, or 10 bytes.
        DWORD words = DWORD(3 + p.size());
        for (int i = 0; i < 4; ++i)
            out.push_back(BYTE(words >> (8 * i)));
        out.push_back(BYTE(fn));
        out.push_back(BYTE(fn >> 8));
        for (WORD w : p) {
            out.push_back(BYTE(w));
            out.push_back(BYTE(w >> 8));
        }
    };
    for (size_t i = 0; i < colours.size(); ++i) {
        // The unknown record goes before colour number size / 2: with three colours that is 3 / 2
        // = 1, between the first and the second.
        if (unknownInMiddle && i == colours.size() / 2)
            rec(0x0777, {1, 2});
        rec(META_SETTEXTCOLOR, {WORD(colours[i]), WORD(colours[i] >> 16)});
    }
    // Function 0 is the end record, which stops the walk.
    rec(0, {});
    METAHEADER h{1, 9, 0x300, DWORD(out.size() / 2), 0, 0, 0};
    std::memcpy(out.data(), &h, sizeof h);
    return out;
}

TEST(WmfInterpreterTest, ColoursAreMarkedThroughASixEntryCache) {
    GRPictSetNearestColour(nearest);
    GRColorUsage usage{};
    usage.mode = 1;
    // Seven colours in turn, then the first (out of the cache) and the
    // seventh (in it).
    std::vector<COLORREF> seq = {1, 2, 3, 4, 5, 6, 7, 1, 7};
    std::vector<BYTE> bits = colourWmf(seq);
    g_searches = 0;
    EXPECT_EQ(GRPictCollectColors(bits.data(), bits.size(), nullptr, nullptr, &usage), 1);
    // Colours 1 to 7 each miss, and 7 overwrites the slot of 1. So the second 1 misses again,
    // making 8, and takes the slot of 2; the last 7 is still cached.
    EXPECT_EQ(g_searches, 8);
    for (int i = 1; i <= 7; ++i)
        EXPECT_EQ(usage.used[i], 1) << i;
    EXPECT_EQ(usage.used[8], 0);
}

TEST(WmfInterpreterTest, PlaceableHeaderAndUnknownRecordsDoNotChangeTheColours) {
    GRPictSetNearestColour(nearest);
    std::vector<BYTE> plain = colourWmf({10, 20, 30}, true);
    // The 22 bytes of a placeable header in front of the metafile. Only the key is filled in, as
    // the walk checks nothing else there before skipping it.
    std::vector<BYTE> placed(22, 0);
    const BYTE key[4] = {0xD7, 0xCD, 0xC6, 0x9A};
    std::memcpy(placed.data(), key, 4);
    placed.insert(placed.end(), plain.begin(), plain.end());
    GRColorUsage a{}, b{};
    // Mode 1 is byte-map collection, in which unknown records are stepped over.
    a.mode = b.mode = 1;
    GRPictCollectColors(plain.data(), plain.size(), nullptr, nullptr, &a);
    GRPictCollectColors(placed.data(), placed.size(), nullptr, nullptr, &b);
    EXPECT_EQ(std::memcmp(a.used, b.used, sizeof a.used), 0);
    EXPECT_EQ(a.used[30], 1); // after the unknown record
    // Outside byte-map collection an unknown record ends the walk.
    GRColorUsage counting{};
    counting.mode = 2;
    g_searches = 0;
    GRPictCollectColors(plain.data(), plain.size(), nullptr, nullptr, &counting);
    EXPECT_EQ(g_searches, 1); // 10 only; 20 follows the unknown record
    // Bits that are no metafile report nothing and succeed.
    BYTE junk[40] = {7, 7, 7};
    GRColorUsage none{};
    none.mode = 1;
    // The first word is 0x0707, neither of the two metafile types, so the walk stops before any
    // record and the call still answers 1.
    EXPECT_EQ(GRPictCollectColors(junk, sizeof junk, nullptr, nullptr, &none), 1);
    for (BYTE u : none.used)
        ASSERT_EQ(u, 0);
}

} // namespace
