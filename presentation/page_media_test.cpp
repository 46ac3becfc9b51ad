// Movies and sounds in presentations: a page's attached sound and the media
// objects on it are read, and saved back with their embedded data once.
#include "presentation/presentation_test_support.h"
#include "presentation/presentation_writer.h"

#include "media/media_object.h"
#include "media/media_test_fixture.h"
#include "objects/core/object_api.h"
#include "presentation/page_drawing.h"
#include "presentation/presentation.h"

#include "platform/testkit/png_snapshot.h"
#include "platform/testkit/reference_picture.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <utility>

namespace prstest {
namespace {

// A shape record for the rectangle (logical units, y up).
std::string shapeRec(int left = 10, int bottom = 20, int right = 90, int top = 60) {
    // The result is 28 bytes: 5 for the line, 7 for the fill and 16 for the four corners.
    std::string d;
    d += char(5); // line: colour 1, width 255, style 0
    le16(d, 1);
    d += char(255);
    d += char(0);
    d += char(6); // fill: colours 2 and 3, type 16
    le16(d, 2);
    le16(d, 3);
    d += char(16);
    d += char(0);
    // The corners run from bottom left by way of bottom right and top right to top left, each as a
    // 16-bit x and y. The defaults give (10,20), (90,20), (90,60), (10,60).
    for (int v : {left, bottom, right, bottom, right, top, left, top})
        le16(d, uint16_t(v));
    return d;
}

// Fixture that sends temporary files into a folder of its own, so that a test can tell from the
// number of entries there how many stored media files are unpacked at the moment.
class PageMedia : public PresentationTest {
protected:
    void SetUp() override {
        PresentationTest::SetUp();
        std::filesystem::create_directories(m_dir.path() / "tmp");
        // Must be set before a presentation is loaded: the stored media files are unpacked while
        // reading, and tempFiles() looks only in this folder.
        setenv("TMPDIR", (m_dir.path() / "tmp").c_str(), 1);
    }
    void TearDown() override {
        PresentationTest::TearDown();
        unsetenv("TMPDIR");
    }
    int tempFiles() const {
        int n = 0;
        for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(m_dir.path() / "tmp"))
            ++n;
        return n;
    }
    // Record types of a file, in order, up to its end record.
    static std::vector<WORD> types(const std::string& file) {
        // With no filter, records() also returns the end record, so that type is in the list too.
        // A file that cannot be opened gives an empty list, and the counts made from it are then
        // 0.
        std::vector<WORD> out;
        for (const auto& r : records(file))
            out.push_back(r.first);
        return out;
    }
    // A page with a sound and two media objects, all playing one embedded
    // file; only the first record 707 carries the data.
    PresentationBuilder deck() {
        std::string sound = mediatest::item707(MEDIA_TYPE_SOUND, "ding.wav", 1);
        // Same arguments as for the sound above, so all three items on the page name one file,
        // which is what lets them share it.
        std::string movie = mediatest::item707(MEDIA_TYPE_SOUND, "ding.wav", 1);
        Page page("Opening", {}, "");
        // Leaves the page open in the builder: the media records have to come before the page's
        // end record, which is therefore added by hand below.
        page.end = false;
        PresentationBuilder b;
        b.summary().page(page);
        for (int n = 0; n < 2; ++n) {
            b.rec(GR_REC_MEDIA, std::string(4, '\0')).rec(52, shapeRec()).rec(MEDIA_REC_ITEM, movie);
            // The data follows the first object's item directly. The second object and the page
            // sound get none and depend on the reader finding the file already unpacked.
            if (n == 0)
                b.rec(MEDIA_REC_EMBEDDED, "RIFF wave");
        }
        // Standing behind the complete objects, this item belongs to no object, and the page
        // reader takes it as the page's own sound.
        b.rec(MEDIA_REC_ITEM, sound).rec(PRS_REC_PAGE_END).end();
        return b;
    }
    // The records of a file (of the given types, or all up to its end
    // record), with their data, in order.
    static std::vector<std::pair<WORD, std::string>> records(const std::string& file,
                                                            const std::set<WORD>& wanted = {}) {
        std::vector<std::pair<WORD, std::string>> out;
        IOStream* s = nullptr;
        if (IOOpen(file.c_str(), IO_READ | IO_RECORD_FILE, &s) != 0)
            return out;
        // A read error inside unwinds to this call, so the stream is still closed below and the
        // records gathered before the damage are returned.
        IOCatchErrJump(s, [&] {
            IOBeginRead(s);
            for (WORD t = 0; IOGetRecType(s, &t) == 0 && t != IO_TYPE_NONE; IOSkipRec(s)) {
                if (!wanted.empty() && !wanted.count(t)) {
                    // The end record has to stop the walk even when the filter leaves it out;
                    // otherwise the loop would go on past the end of the presentation. In that
                    // case it is not added to the result.
                    if (t == PRS_REC_END)
                        break;
                    continue;
                }
                DWORD length = 0;
                IOGetRecLen(s, &length);
                std::string data(length, '\0');
                if (length && IOReadLarge(s, length, data.data()) != 0)
                    break;
                out.emplace_back(t, data);
                if (t == PRS_REC_END)
                    break;
            }
            return 0;
        });
        IOClose(s, TRUE);
        return out;
    }
    static std::vector<GRObject*> mediaObjects(PrsPage* page) {
        std::vector<GRObject*> out;
        for (GRObject* o = GRBackObject(page->objects); o; o = GRNextObject(o, 1))
            if (o->classId == GR_CLASS_MEDIA)
                out.push_back(o);
        return out;
    }
};

TEST_F(PageMedia, SoundsAndMediaObjectsAreReadAndSavedBackWithTheirDataOnce) {
    int rc = -1;
    PrsDoc* doc = load(deck(), &rc);
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(rc, 0);
    PrsPage* page = PrsPageNthPage(doc->lists[0], 1);
    ASSERT_NE(page, nullptr);
    ASSERT_NE(page->sound, nullptr);
    std::vector<GRObject*> objects = mediaObjects(page);
    ASSERT_EQ(objects.size(), 2u);
    const char* shared = MediaItemPlayPath(page->sound);
    ASSERT_NE(shared, nullptr);
    for (GRObject* o : objects)
        EXPECT_STREQ(MediaItemPlayPath(MediaObjGetItem(o)), shared);
    EXPECT_EQ(streamtest::readFile(shared), "RIFF wave");
    EXPECT_EQ(tempFiles(), 1);

    // Each file must hold three items (two objects and the page sound) but one copy of the data.
    // Saving twice shows that the first save leaves nothing behind that would make the second omit
    // the data.
    for (const char* name : {"one.prs", "two.prs"}) {
        ASSERT_EQ(PrsSaveToFile(doc, path(name).c_str(), 0, 0), 0);
        std::vector<WORD> t = types(path(name));
        EXPECT_EQ(std::count(t.begin(), t.end(), MEDIA_REC_ITEM), 3) << name;
        EXPECT_EQ(std::count(t.begin(), t.end(), MEDIA_REC_EMBEDDED), 1) << name;
    }
    int again = -1;
    // The second file is the one read back, so its single copy of the data has to serve the page
    // sound as well.
    PrsDoc* back = loadFile(path("two.prs"), &again);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(again, 0);
    PrsPage* first = PrsPageNthPage(back->lists[0], 1);
    ASSERT_NE(first->sound, nullptr);
    EXPECT_EQ(mediaObjects(first).size(), 2u);
    EXPECT_EQ(MediaItemGetProp(first->sound, MEDIA_PROP_EMBEDDED), 1);
    EXPECT_EQ(streamtest::readFile(MediaItemPlayPath(first->sound)), "RIFF wave");

    // Both presentations must be gone before the folder is counted, as each may hold items with
    // unpacked files. Clearing the list leaves the fixture no pointers to destroyed presentations.
    for (PrsDoc* d : m_docs)
        PrsDestroy(d);
    m_docs.clear();
    EXPECT_EQ(tempFiles(), 0) << "the temporary file goes with the last item";
}

// A page with a linked movie, a movie whose file has gone, a stored
// animation and a stored page sound: it opens, each object shows its label,
// and a save writes every media record back as it was.
TEST_F(PageMedia, MoviesAndSoundsOpenShowTheirLabelsAndSaveBackUnchanged) {
    // This file really exists, while gone.avi below is never created; that is why exactly one
    // missing-file message is expected after the load.
    std::string clip = path("clip.avi");
    std::ofstream(clip, std::ios::binary) << "movie";
    std::string linked = mediatest::item707(MEDIA_TYPE_MOVIE, clip);
    // The offsets count from the start of the record's data. Whatever is set here has to survive
    // reading and saving, since the records are compared whole at the end.
    linked[265] = 3;  // play count
    linked[271] = 1;  // loop
    linked[273] = 7;  // speed
    linked[275] = 2;  // end mode, stored form
    linked[261] = 1;  // display option
    std::string gone = mediatest::item707(MEDIA_TYPE_MOVIE, path("gone.avi"));
    gone[277] = 1; // option 12
    std::string anim = mediatest::item707(MEDIA_TYPE_ANIMATION, "walk.aim", 1);
    anim[279] = 64; // natural size and frame rectangle
    anim[283] = 48;
    anim[295] = 64;
    anim[299] = 48;
    std::string sound = mediatest::item707(MEDIA_TYPE_SOUND, "ding.wav", 1);
    sound[267] = 1; // wait until finished
    Page page("Opening", {}, "");
    page.end = false;
    PresentationBuilder b;
    b.summary().page(page);
    // The three objects are 3000 by 3000 squares at the upper left, upper right and lower left.
    // They do not overlap, so no label can cover another in the picture.
    b.rec(GR_REC_MEDIA, std::string(4, '\0')).rec(52, shapeRec(500, 4000, 3500, 7000));
    b.rec(MEDIA_REC_ITEM, linked);
    b.rec(GR_REC_MEDIA, std::string(4, '\0')).rec(52, shapeRec(4500, 4000, 7500, 7000));
    b.rec(MEDIA_REC_ITEM, gone);
    b.rec(GR_REC_MEDIA, std::string(4, '\0')).rec(52, shapeRec(500, 500, 3500, 3500));
    b.rec(MEDIA_REC_ITEM, anim).rec(MEDIA_REC_EMBEDDED, "animation frames");
    b.rec(MEDIA_REC_ITEM, sound).rec(MEDIA_REC_EMBEDDED, "RIFF wave").rec(PRS_REC_PAGE_END).end();
    int rc = -1;
    PrsDoc* doc = load(b, &rc);
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(rc, 0);
    auto queued = streamtest::queuedCodes();
    EXPECT_EQ(std::count(queued.begin(), queued.end(), MEDIA_MSG_MISSING), 1) << "the gone movie";
    PrsPage* first = PrsPageNthPage(doc->lists[0], 1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->sound, nullptr);
    std::vector<GRObject*> objects = mediaObjects(first);
    ASSERT_EQ(objects.size(), 3u);
    // The linked clip is not unpacked, and the missing movie has no data, so neither adds a file.
    EXPECT_EQ(tempFiles(), 2) << "the animation's and the sound's stored files";

    // Drawn on a raster display's picture, each object shows its label.
    constexpr int kW = 200, kH = 150;
    PrsPageSetup setup{};
    PrsGetPageSetup(doc, &setup);
    const GRRect& area = setup.print.pageRect;
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    // Made from the screen DC because a new memory DC holds a monochrome bitmap, and a bitmap
    // compatible with that would have no colours.
    HBITMAP bitmap = CreateCompatibleBitmap(screen, kW, kH);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, bitmap);
    RECT all{0, 0, kW, kH};
    // Filled before the mapping changes, while the rectangle still counts in pixels.
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    // The mode comes first, as the extents are ignored in the fixed modes. The negative viewport
    // height turns the page's upward y into downward pixels: area.top maps to row 0 and
    // area.bottom to row 150.
    SetMapMode(dc, MM_ANISOTROPIC);
    SetWindowOrgEx(dc, area.left, area.top, nullptr);
    SetWindowExtEx(dc, area.right - area.left, area.top - area.bottom, nullptr);
    SetViewportOrgEx(dc, 0, 0, nullptr);
    SetViewportExtEx(dc, kW, -kH, nullptr);
    PrsPageDraw(first, dc, 0, 1);
    // Taken while the bitmap is still selected. The result is asserted only after the clean-up,
    // because a failed ASSERT leaves the test at once.
    auto shot = testkit::snapshotDC(dc);
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
    ASSERT_TRUE(shot.has_value());
    for (GRObject* o : objects) {
        // The label rectangle lies in the object's instance data and is checked only after
        // drawing, since painting is what fills it.
        const GRRect& l = static_cast<GRClassMedia*>(GRInstData(GR_CLASS_MEDIA, o))->label;
        EXPECT_LT(l.left, l.right) << "no label was painted";
    }
    EXPECT_TRUE(testkit::matchesReference(*shot, __FILE__, "page_media/labels.png"));

    // Saved twice, the media records come back byte for byte, each stored
    // file once.
    const std::set<WORD> media{GR_REC_MEDIA, MEDIA_REC_ITEM, MEDIA_REC_EMBEDDED};
    auto original = records(path("deck.prs"), media);
    // Three object records, four items and two data records make 9. The check also keeps the
    // comparison below from passing on two empty lists.
    ASSERT_EQ(original.size(), 9u);
    for (const char* name : {"one.prs", "two.prs"}) {
        ASSERT_EQ(PrsSaveToFile(doc, path(name).c_str(), 0, 0), 0);
        EXPECT_TRUE(records(path(name), media) == original) << name;
    }
    int again = -1;
    PrsDoc* back = loadFile(path("two.prs"), &again);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(again, 0);
    ASSERT_NE(PrsPageNthPage(back->lists[0], 1), nullptr);
    EXPECT_EQ(streamtest::readFile(MediaItemPlayPath(PrsPageNthPage(back->lists[0], 1)->sound)),
              "RIFF wave");
    for (PrsDoc* d : m_docs)
        PrsDestroy(d);
    m_docs.clear();
    EXPECT_EQ(tempFiles(), 0);
}

// Ten bytes are far too few for an item, so the reader gets no sound from the record, leaves
// page->sound null and carries on to the page's end record.
TEST_F(PageMedia, ADamagedSoundRecordIsDroppedAndThePageReadOn) {
    Page page("Opening", {7}, "");
    page.end = false;
    PresentationBuilder b;
    b.summary().page(page).rec(MEDIA_REC_ITEM, std::string(10, '\x09')).rec(PRS_REC_PAGE_END).end();
    int rc = -1;
    PrsDoc* doc = load(b, &rc);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(rc, 0);
    PrsPage* p = PrsPageNthPage(doc->lists[0], 1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->sound, nullptr);
    // The object stands before the damaged record; finding it shows that the page was kept and not
    // dropped whole, as happens when an error unwinds out of the page body.
    EXPECT_EQ(objectValues(p), std::vector<int32_t>{7});
}

} // namespace
} // namespace prstest
