// The media object on pages: its record, attributes, counting and
// embedding messages, hit testing and the label it paints.
#include "media/media_object.h"

#include "media/media_item.h"
#include "media/media_item_classes.h"
#include "media/media_playback.h"
#include "media/media_test_fixture.h"

#include "libs/mediaplug/media_files_test_support.h"

#include "objects/classes/classes_test_fixture.h"
#include "objects/core/object_api.h"
#include "objects/core/object_core.h"
#include "objects/core/object_lists.h"
#include "objects/core/view_context.h"
#include "shell/error_queue.h"
#include "objects/core/port/graphics_port.h"
#include "objects/core/view_device.h"
#include "platform/gdi/canvas_fixture.h"
#include "platform/testkit/reference_picture.h"

#include <memory>
#include <vector>

using namespace classtest;

namespace {

// Builds the shape's record 52: line block, colour block, a zero byte, then the four corners. A
// GRRect lists left, top, right, bottom, and y grows upward, so {10, 60, 90, 20} is 80 wide and 40
// tall and its corners run counterclockwise from (10, 20).
std::string shapeRec(GRRect r) {
    std::string d = lineBlock(1, 255, 0) + colourBlock(2, 3, 16);
    // Appending a char adds a real zero byte; a "\0" literal would append nothing.
    d += char(0);
    pt(d, r.left, r.bottom);
    pt(d, r.right, r.bottom);
    pt(d, r.right, r.top);
    pt(d, r.left, r.top);
    return shortRec(52, d);
}

// Joins the three records in the order the reader takes them: class record with four zero bytes,
// shape record, item record. The item comes last, which the round-trip and damage tests rely on.
std::string mediaRec(GRRect r, const std::string& file, int type = MEDIA_TYPE_MOVIE,
                     int embedded = 0) {
    return shortRec(GR_REC_MEDIA, std::string(4, '\0')) + shapeRec(r) +
           shortRec(MEDIA_REC_ITEM, mediatest::item707(type, file, embedded));
}

// A colour table that reaches the label's colour (282, here dark blue).
std::vector<uint32_t> colourTable() {
    // The size is the highest index used plus one, 283 entries, so that index 282 exists. The two
    // label colours differ from each other and from the white filler, so a reference picture shows
    // which one was used.
    std::vector<uint32_t> c(MEDIA_LABEL_COLOUR + 1, 0xFFFFFF);
    c[0] = 0x000000;
    c[MEDIA_LABEL_COLOUR] = 0x800000;
    c[MEDIA_LABEL_COLOUR_BITMAP] = 0x000080;
    return c;
}

class MediaObjectTest : public ClassesTest {
protected:
    // TMPDIR points into the test's own directory, so temporary files made for an item land there.
    void SetUp() override {
        ClassesTest::SetUp();
        ASSERT_EQ(MediaRegisterObjClass(), 1);
        setenv("TMPDIR", m_dir.path().c_str(), 1);
    }
    void TearDown() override {
        // The items go with their objects (and with them any temporary file).
        while (m_ctx.head)
            GRDestroyObject(&m_ctx, &m_ctx.head, m_ctx.head);
        // Cleared after the objects are gone, so that later tests in the process do not inherit a
        // path into this test's directory.
        unsetenv("TMPDIR");
        ClassesTest::TearDown();
    }
    GRObject* read(const std::string& bytes) { return readRecord(bytes, IO_VERSION_10_4); }
    // Reads an attribute through the address passed as the last parameter. The value starts at -1,
    // so an attribute that answers 1 without writing anything still shows up in the caller's
    // comparison.
    int32_t attr(GRObject* o, WORD id) {
        int32_t v = -1;
        EXPECT_EQ(GRObjSendMsg(GRM_GETATTR, o, id, reinterpret_cast<GRParam>(&v)), 1) << id;
        return v;
    }
};

// Follows one object from bytes to object, to a file and back, comparing the class and item
// records byte for byte and the shape's record by its number only.
TEST_F(MediaObjectTest, ObjectRoundTripsWithItsItem) {
    std::string clip = write("clip.avi", "movie");
    std::string bytes = mediaRec({10, 60, 90, 20}, clip);
    GRObject* o = read(bytes);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->classId, GR_CLASS_MEDIA);
    MediaItem* item = MediaObjGetItem(o);
    ASSERT_NE(item, nullptr);
    EXPECT_STREQ(MediaItemPlayPath(item), clip.c_str());

    IOStream* out = nullptr;
    ASSERT_EQ(IOOpen(path("out.bin").c_str(), IO_READWRITE | IO_EMPTY_OR_CREATE | IO_RECORD_FILE, &out), 0);
    // The version matches the one read() uses; otherwise the written bytes could not be compared
    // with the input.
    IOSetVersion(out, IO_VERSION_10_4);
    ASSERT_EQ(GRWriteToFile(o, out, 0), 0);
    IOClose(out, FALSE);
    // The class record, the shape's record, then the item's record as read.
    std::string written = streamtest::readFile(path("out.bin"));
    std::string itemRec = shortRec(MEDIA_REC_ITEM, mediatest::item707(MEDIA_TYPE_MOVIE, clip));
    // A short record is a 4-byte header plus its data, so the class record fills bytes 0 to 7 and
    // the shape's number starts at byte 8.
    EXPECT_EQ(written.substr(0, 8), shortRec(GR_REC_MEDIA, std::string(4, '\0')));
    // The explicit length 2 keeps the zero byte, at which the literal would otherwise end; 0x34 is
    // 52, low byte first.
    EXPECT_EQ(written.substr(8, 2), std::string("\x34\x00", 2)) << "shape record 52";
    // Guards the subtraction below, which is unsigned and would wrap to a huge offset if the
    // output were too short.
    ASSERT_GE(written.size(), itemRec.size());
    // Comparing from the end avoids having to know how long the shape's record came out.
    EXPECT_EQ(written.substr(written.size() - itemRec.size()), itemRec);
    GRObject* back = read(written);
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(MediaItemPlayPath(MediaObjGetItem(back)), clip.c_str());
}

// Covers two kinds of damage: a stream that ends too early, and a different record where the
// item's should be. In both cases the read must give null and leave nothing on the page's list.
TEST_F(MediaObjectTest, DamagedItemDropsTheObject) {
    std::string cut = mediaRec({10, 60, 90, 20}, "a.avi");
    // The item's record is last, so the ten missing bytes come off its end while the class and
    // shape records stay whole.
    cut.resize(cut.size() - 10);
    std::string noItem = shortRec(GR_REC_MEDIA, "") + shapeRec({10, 60, 90, 20}) + shortRec(95, "");
    for (const std::string& bytes : {cut, noItem}) {
        EXPECT_EQ(read(bytes), nullptr);
        EXPECT_EQ(listLength(), 0);
    }
}

// Each case sets a value and reads it back. Values an option does not accept come back as 0: 801
// set to 2 and 804 set to 3 both read 0, while 802, 805 and 806 return what was set.
TEST_F(MediaObjectTest, AttributesMapToTheItemsOptions) {
    GRObject* o = read(mediaRec({10, 60, 90, 20}, "a.avi"));
    ASSERT_NE(o, nullptr);
    struct Case {
        WORD id;
        int32_t set, get;
    } cases[] = {
        {801, 1, 1}, {801, 2, 0}, {802, 7, 7}, {804, 2, 2}, {804, 3, 0}, {805, 4, 4}, {806, 9, 9},
    };
    for (const Case& c : cases) {
        // Setting passes the value itself in the last parameter, whereas reading passes an address
        // there.
        EXPECT_EQ(GRObjSendMsg(GRM_SETATTR, o, c.id, c.set), 1);
        EXPECT_EQ(attr(o, c.id), c.get) << c.id << " := " << c.set;
    }
    EXPECT_EQ(attr(o, 807), 0);
    GRObjSendMsg(GRM_SETATTR, o, 807, 1);
    EXPECT_EQ(attr(o, 807), 0) << "not settable";
    // A null address must be answered with 0 instead of being written through.
    EXPECT_EQ(GRObjSendMsg(GRM_GETATTR, o, 801, 0), 0) << "no place for the value";
}

// Three objects share one counter: a and b are linked, and c uses the same file as a but is marked
// embedded. The count is therefore 2, and embedding a leaves only b, giving 1.
TEST_F(MediaObjectTest, CountingAndEmbeddingTheFilesLeftOutside) {
    std::string clip = write("clip.avi", "movie");
    std::string wave = write("ding.wav", "sound");
    GRObject* a = read(mediaRec({10, 60, 90, 20}, clip));
    GRObject* b = read(mediaRec({10, 60, 90, 20}, wave, MEDIA_TYPE_SOUND));
    GRObject* c = read(mediaRec({10, 60, 90, 20}, clip));
    ASSERT_TRUE(a && b && c);
    // Only the property is changed here, which is enough for the count to skip this object.
    MediaItemSetProp(MediaObjGetItem(c), MEDIA_PROP_EMBEDDED, 1);
    int outside = 0;
    for (GRObject* o : {a, b, c})
        GRObjSendMsg(GRM_MEDIA_COUNT_LINKED, o, reinterpret_cast<GRParam>(&outside), 0);
    EXPECT_EQ(outside, 2);
    GRObjSendMsg(GRM_MEDIA_EMBED, a, 0, 0);
    // The message adds to the caller's counter and does not reset it, so without this line the
    // second pass would end at 3.
    outside = 0;
    for (GRObject* o : {a, b, c})
        GRObjSendMsg(GRM_MEDIA_COUNT_LINKED, o, reinterpret_cast<GRParam>(&outside), 0);
    EXPECT_EQ(outside, 1);
    EXPECT_EQ(attr(a, 803), 1);
}

// The copy needs an item of its own, because an item is destroyed with its object and a shared one
// would be released twice. The option is set before cloning to show that the copy carries the
// current state, not the record's.
TEST_F(MediaObjectTest, CopyClonesTheItem) {
    GRObject* o = read(mediaRec({10, 60, 90, 20}, "a.avi"));
    ASSERT_NE(o, nullptr);
    GRObjSendMsg(GRM_SETATTR, o, 802, 6);
    GRObject* copy = GRClone(&m_ctx, o, 0);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(MediaObjGetItem(copy), nullptr);
    EXPECT_NE(MediaObjGetItem(copy), MediaObjGetItem(o));
    EXPECT_EQ(attr(copy, 802), 6);
}

// Adds a canvas, a graphics port and a y-up mapping, so that objects can be painted and their
// pixels examined.
class MediaPaintTest : public MediaObjectTest {
protected:
    void SetUp() override {
        MediaObjectTest::SetUp();
        m_canvas = std::make_unique<gditest::Canvas>(kWidth, kHeight);
        // The table is a member, not a local, because the port receives a pointer to its data; it
        // stays valid until after the port is destroyed.
        m_colours = colourTable();
        m_port = GPCreate(m_heap, m_canvas->dc(), m_canvas->dc(), m_colours.data(),
                          int(m_colours.size()), nullptr, nullptr, nullptr);
        ASSERT_NE(m_port, nullptr);
        m_view.port = m_port;
        ViewSetDC(&m_view, m_canvas->dc());
        // The mode comes first, since extents are ignored in MM_TEXT. One page unit is one pixel,
        // and device y is 119 - y, so page y 110 falls on row 9.
        SetMapMode(m_canvas->dc(), MM_ANISOTROPIC);
        SetWindowExtEx(m_canvas->dc(), kWidth, kHeight, nullptr);
        SetViewportExtEx(m_canvas->dc(), kWidth, -kHeight, nullptr);
        SetViewportOrgEx(m_canvas->dc(), 0, kHeight - 1, nullptr);
    }
    // Takes things down in reverse: the view lets go of the context, then the port goes, and only
    // then the canvas that owns the context.
    void TearDown() override {
        ViewSetDC(&m_view, nullptr);
        GPDestroy(m_port);
        m_canvas.reset();
        MediaObjectTest::TearDown();
    }
    // Counts the pixels that are not pure white, so 0 means a blank canvas.
    long inked() const {
        long n = 0;
        testkit::Image img = m_canvas->image();
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                n += img.at(x, y) != RGB(255, 255, 255);
        return n;
    }
    static constexpr int kWidth = 200;
    static constexpr int kHeight = 120;
    std::unique_ptr<gditest::Canvas> m_canvas;
    std::vector<uint32_t> m_colours;
    GPPort* m_port = nullptr;
};

// Paints two boxes side by side, one whose file exists and one whose file does not, so that a
// single reference picture covers both label texts.
TEST_F(MediaPaintTest, LabelsOfPresentAndMissingFilesMatchTheirReference) {
    std::string clip = write("clip.avi", "movie");
    GRObject* present = read(mediaRec({8, 110, 96, 10}, clip));
    GRObject* missing = read(mediaRec({104, 110, 192, 10}, "gone.avi"));
    ASSERT_TRUE(present && missing);
    for (GRObject* o : {present, missing}) {
        GRObjBounds(&m_ctx, o, &o->bounds);
        GRPaint(&m_ctx, o, 0);
    }
    // The label is the inset rectangle: 1/16 in from the left and bottom.
    const GRRect& l = static_cast<GRClassMedia*>(GRInstData(GR_CLASS_MEDIA, present))->label;
    // The box is 88 wide and 100 tall. Integer division gives insets of 5 and 6, so the label
    // starts at (13, 16); its size is three quarters of the box, 66 by 75.
    EXPECT_EQ(l.left, 8 + 88 / 16);
    EXPECT_EQ(l.bottom, 10 + 100 / 16);
    EXPECT_EQ(l.right - l.left, 3 * 88 / 4);
    EXPECT_EQ(l.top - l.bottom, 3 * 100 / 4);
    EXPECT_TRUE(testkit::matchesReference(m_canvas->image(), __FILE__, "media_labels.png"));
}

// Pages the presentation draws (the show's, previews) mark the view as drawn
// from outside; the label shows on the display all the same, but nothing of
// it goes into a metafile.
TEST_F(MediaPaintTest, NothingIsPaintedIntoAMetafile) {
    GRObject* o = read(mediaRec({8, 110, 96, 10}, "gone.avi"));
    ASSERT_NE(o, nullptr);
    GRObjBounds(&m_ctx, o, &o->bounds);
    ViewSetDC(&m_view, m_canvas->dc());
    // The view claims to be a metafile while its context is still the canvas. The label is
    // expected all the same, so this field alone must not suppress it.
    m_view.deviceTech = VIEW_DEVICE_METAFILE;
    GRPaint(&m_ctx, o, 0);
    EXPECT_GT(inked(), 0) << "a page drawn from outside onto the display";

    HDC canvas = m_canvas->dc();
    // The wipe works in plain pixels from the top left, so the y-up mapping is saved, replaced and
    // then restored for the playback below.
    int saved = SaveDC(canvas);
    SetMapMode(canvas, MM_TEXT);
    SetViewportOrgEx(canvas, 0, 0, nullptr);
    RECT all{0, 0, kWidth, kHeight};
    FillRect(canvas, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    RestoreDC(canvas, saved);
    // Proves the wipe worked; otherwise ink left from the first paint would be blamed on the
    // metafile.
    ASSERT_EQ(inked(), 0);
    HDC recording = CreateMetaFileA(nullptr);
    ASSERT_NE(recording, nullptr);
    // Records the same mapping as the canvas has, so a label that was wrongly recorded would land
    // on the visible canvas when played back, and be counted.
    SetMapMode(recording, MM_ANISOTROPIC);
    SetWindowExtEx(recording, kWidth, kHeight, nullptr);
    SetViewportExtEx(recording, kWidth, -kHeight, nullptr);
    SetViewportOrgEx(recording, 0, kHeight - 1, nullptr);
    // The port and the view each hold a context, so both are switched to the recording. Both must
    // be switched back before CloseMetaFile, which ends the recording context.
    GPSetDCEx(m_port, recording, 0);
    ViewSetDC(&m_view, recording);
    GRPaint(&m_ctx, o, 0);
    ViewSetDC(&m_view, canvas);
    GPSetDCEx(m_port, canvas, 0);
    HMETAFILE picture = CloseMetaFile(recording);
    ASSERT_NE(picture, nullptr);
    PlayMetaFile(canvas, picture);
    DeleteMetaFile(picture);
    EXPECT_EQ(inked(), 0) << "the recorded metafile, played back";
}

// The label's rectangle is stored when it is drawn, so the paint has to come before the hit tests.
// The first probe, 50 to 52 by 60 to 62, lies inside the label, and the second lies to the right
// of the whole object.
TEST_F(MediaPaintTest, TheLabelIsHitWhereTheShapeIsNot) {
    GRObject* o = read(mediaRec({8, 110, 96, 10}, "gone.avi"));
    ASSERT_NE(o, nullptr);
    GRObjBounds(&m_ctx, o, &o->bounds);
    GRPaint(&m_ctx, o, 0);
    GRRect inside{50, 62, 52, 60}, outside{150, 62, 152, 60};
    EXPECT_NE(GRObjSendMsg(GRM_HITTEST, o, reinterpret_cast<GRParam>(&inside), 0), 0);
    EXPECT_EQ(GRObjSendMsg(GRM_HITTEST, o, reinterpret_cast<GRParam>(&outside), 0), 0);
}

TEST_F(MediaPaintTest, TheLabelBitmapStandsInTheLabelWhenItFits) {
    // The library is looked for under PGT_ROOT, or in the current directory when that is not set.
    const char* root = std::getenv("PGT_ROOT");
    HMODULE resources = LoadLibraryA((std::string(root ? root : ".") + "/VWRESEN.DLL").c_str());
    ASSERT_NE(resources, nullptr) << "the resource library holds the label bitmap";
    // Makes the library available to the label's paint; without it the bitmap could not be found.
    ErrSetModules(resources, nullptr);
    std::string clip = write("clip.avi", "movie");
    GRObject* big = read(mediaRec({8, 110, 96, 10}, clip));
    // A 20 by 20 box has an inset of 15 by 15, too small for the 24 by 17 bitmap, whereas the
    // first box's 66 by 75 has room.
    GRObject* small = read(mediaRec({150, 30, 170, 10}, clip));
    ASSERT_TRUE(big && small);
    for (GRObject* o : {big, small}) {
        GRObjBounds(&m_ctx, o, &o->bounds);
        GRPaint(&m_ctx, o, 0);
    }
    // The module is withdrawn before it is freed, so that no handle to an unloaded library stays
    // registered.
    ErrSetModules(nullptr, nullptr);
    FreeLibrary(resources);
    // The label shrinks to the bitmap at the inset's bottom-left corner.
    const GRRect& l = static_cast<GRClassMedia*>(GRInstData(GR_CLASS_MEDIA, big))->label;
    EXPECT_EQ(l.left, 8 + 88 / 16);
    EXPECT_EQ(l.bottom, 10 + 100 / 16);
    EXPECT_EQ(l.right - l.left, 24);
    EXPECT_EQ(l.top - l.bottom, 17);
    // Too small for it: the plain inset rectangle.
    const GRRect& s = static_cast<GRClassMedia*>(GRInstData(GR_CLASS_MEDIA, small))->label;
    EXPECT_EQ(s.right - s.left, 3 * 20 / 4);
    EXPECT_TRUE(testkit::matchesReference(m_canvas->image(), __FILE__, "media_label_bitmap.png"));
}

// Sends the class the view-created message that objects made from scratch depend on, and the
// matching destroyed message at the end. The page rectangle's corner, (100, 200), is away from
// zero so that a test can tell it from a default.
class MediaHostTest : public MediaObjectTest {
protected:
    void SetUp() override {
        MediaObjectTest::SetUp();
        ViewCreateBlock block{};
        block.presHeap = m_heap;
        block.pageRect = GRRect{100, 2000, 3100, 200};
        ASSERT_EQ(GRSendClassMsg(GRM_VIEWCREATED, nullptr, GR_CLASS_MEDIA,
                                 reinterpret_cast<GRParam>(&m_view),
                                 reinterpret_cast<GRParam>(&block)),
                  1);
    }
    void TearDown() override {
        GRSendClassMsg(GRM_VIEWDESTROYED, nullptr, GR_CLASS_MEDIA,
                       reinterpret_cast<GRParam>(&m_view), 0);
        MediaObjectTest::TearDown();
    }
    // Makes an animation item with a chosen natural size. The file holds only a word, so the size
    // is set directly on the item; the cast holds because the item was created with the animation
    // type. The item then belongs to whichever object takes it.
    MediaItem* animation(SIZE natural) {
        std::string path = write("a.aim", "animation");
        MediaItem* item = MediaNewVisualItem(path.c_str(), MEDIA_TYPE_ANIMATION);
        if (item)
            static_cast<MediaAnimItem*>(item)->natural = natural;
        return item;
    }
};

// The pointer is fetched once and read again after the page-size message, so the class must update
// its rectangle in place and not replace it.
TEST_F(MediaHostTest, TheViewsRectangleFollowsItsPageSize) {
    auto* kept = static_cast<GRRect*>(ViewGetClassData(&m_view, GR_CLASS_MEDIA));
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->left, 100);
    EXPECT_EQ(kept->bottom, 200);
    ViewPageSize size{GRRect{0, 1500, 2000, 0}, 1000, 0};
    GRSendClassMsg(GRM_PAGESIZE, nullptr, GR_CLASS_MEDIA, reinterpret_cast<GRParam>(&m_view),
                   reinterpret_cast<GRParam>(&size));
    EXPECT_EQ(kept->top, 1500);
    EXPECT_EQ(kept->right, 2000);
}

// The item goes in the first parameter and the rectangle in the second. The object must hold that
// very item, not a clone, and take the rectangle as given, 400 by 400, despite the item's 64 by
// 48. Creating it must not open the item.
TEST_F(MediaHostTest, ANewObjectTakesItsItemAndStandsWhereAsked) {
    MediaItem* item = animation(SIZE{64, 48});
    ASSERT_NE(item, nullptr);
    GRRect at{300, 900, 700, 500};
    GRObject* o = GRCreateObject(&m_ctx, GR_CLASS_MEDIA, reinterpret_cast<GRParam>(item),
                                 reinterpret_cast<GRParam>(&at));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(MediaObjGetItem(o), item);
    GRRect b{};
    GRGetGeomBoundsOf(o, &b);
    EXPECT_EQ(b.left, 300);
    EXPECT_EQ(b.top, 900);
    EXPECT_EQ(b.right, 700);
    EXPECT_EQ(b.bottom, 500);
    EXPECT_FALSE(MediaItemIsOpen(item));
}

TEST_F(MediaHostTest, AnObjectForTheHostIsItsItemsSizeOnTheViewsCornerAndSelectedAlone) {
    GRRect at{300, 900, 700, 500};
    GRObject* other = GRCreateObject(&m_ctx, GR_CLASS_MEDIA,
                                     reinterpret_cast<GRParam>(animation(SIZE{10, 10})),
                                     reinterpret_cast<GRParam>(&at));
    ASSERT_NE(other, nullptr);
    // Another object is selected first; otherwise the test could not tell "selected alone" from
    // "added to the selection".
    SelAddObject(&m_ctx, other);
    GRObject* o = MediaCreateObject(&m_ctx, animation(SIZE{64, 48}));
    ASSERT_NE(o, nullptr);
    GRRect b{};
    GRGetGeomBoundsOf(o, &b);
    EXPECT_EQ(b.left, 100);
    EXPECT_EQ(b.bottom, 200);
    EXPECT_GT(b.right - b.left, 0);
    EXPECT_GT(b.top - b.bottom, 0);
    // 64 by 48 pixels keep their aspect in logical units.
    EXPECT_NEAR(double(b.right - b.left) / double(b.top - b.bottom), 64.0 / 48.0, 0.05);
    EXPECT_TRUE(SelIsSelected(o));
    EXPECT_FALSE(SelIsSelected(other));
}

// The window a show would be: the player's notices go to the media code.
LRESULT PlayHostProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    // Without this the player's end notice would stop at the window and the media code would not
    // learn that the clip had finished.
    if (m == MEDIA_WM_NOTIFY || m == MEDIA_WM_EVENT)
        return MediaOnPlayerNotify(m, wp, lp);
    return DefWindowProcA(w, m, wp, lp);
}

// GRM_PLAY: the object's box on the drawing context places the movie.
class MediaObjectPlayTest : public MediaPaintTest {
protected:
    void SetUp() override {
        MediaPaintTest::SetUp();
        // Plays sound into a sink that discards it but keeps to the clock, so no audio device is
        // needed and the clip still runs at its own speed. It is set before the media libraries
        // are loaded.
        setenv("PGT_AUDIO_SINK", "fakesink sync=true", 1);
        AppSetLibraryLoader(&mediatest::rootLoader);
        MediaRegisterClasses();
        WNDCLASSA wc{};
        wc.lpfnWndProc = PlayHostProc;
        wc.lpszClassName = "MediaObjectPlayHost";
        // The result is not checked: once an earlier test has registered the class, this call
        // fails and the existing class serves.
        RegisterClassA(&wc);
        // A borderless popup at the screen's origin, the size of the canvas, so screen, client and
        // canvas pixels coincide and window rectangles can be compared directly.
        m_host = CreateWindowExA(0, "MediaObjectPlayHost", "host", WS_POPUP | WS_VISIBLE, 0, 0,
                                 kWidth, kHeight, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(m_host, nullptr);
    }
    // Playback stops while the host window and the libraries are still there; the libraries are
    // unloaded only when nothing plays any more.
    void TearDown() override {
        MediaStopAll(1);
        DestroyWindow(m_host);
        MediaUnloadLibraries();
        AppSetLibraryLoader(nullptr);
        MediaPaintTest::TearDown();
    }
    HWND m_host = nullptr;
};

TEST_F(MediaObjectPlayTest, PlayingPutsTheMovieOnTheObjectsBox) {
    std::string clip = (m_dir.path() / "clip.avi").string();
    ASSERT_EQ(mediatest::makeClip(clip, 9), "");
    GRObject* o = read(mediaRec({8, 110, 96, 10}, clip));
    ASSERT_NE(o, nullptr);
    // No rectangle is given, so the object's own box is converted through the canvas's context.
    // The host is both the parent and the window to play in.
    MediaPlayRequest request{m_host, m_canvas->dc(), m_host, 0, 3, 0, nullptr};
    ASSERT_EQ(GRObjSendMsg(GRM_PLAY, o, reinterpret_cast<GRParam>(&request), 0), 1);
    EXPECT_TRUE(MediaIsMovieActive());
    HWND video = GetWindow(m_host, GW_CHILD);
    ASSERT_NE(video, nullptr);
    RECT r;
    GetWindowRect(video, &r);
    // y grows upward on the page and downward on the device: 119 - y.
    EXPECT_EQ(r.left, 8);
    EXPECT_EQ(r.top, 119 - 110);
    EXPECT_EQ(r.right, 96);
    EXPECT_EQ(r.bottom, 119 - 10);
    // Converting the box must leave the caller's mapping as it was.
    EXPECT_EQ(GetMapMode(m_canvas->dc()), MM_ANISOTROPIC);
    // Lets the clip run to its natural end, which is noticed only while messages are pumped to the
    // host.
    ASSERT_TRUE(mediatest::pumpUntil([] { return !MediaIsMovieActive(); }));
}

// With a missing file the message answers 0 and nothing becomes active, even for a null request.
TEST_F(MediaObjectPlayTest, AnObjectWithoutAPlayableItemDoesNotPlay) {
    GRObject* o = read(mediaRec({8, 110, 96, 10}, "gone.avi"));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(GRObjSendMsg(GRM_PLAY, o, 0, 0), 0);
    EXPECT_FALSE(MediaIsMovieActive());
}

} // namespace
