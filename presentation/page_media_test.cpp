// Movies and sounds in presentations: a page's attached sound and the media
// objects on it are read, and saved back with their embedded data once.
#include "presentation/presentation_test_support.h"
#include "presentation/presentation_writer.h"

#include "media/media_object.h"
#include "media/media_test_fixture.h"
#include "objects/core/object_api.h"

#include <cstdlib>
#include <filesystem>

namespace prstest {
namespace {

std::string shapeRec() {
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
    for (int v : {10, 20, 90, 20, 90, 60, 10, 60})
        le16(d, uint16_t(v));
    return d;
}

class PageMedia : public PresentationTest {
protected:
    void SetUp() override {
        PresentationTest::SetUp();
        std::filesystem::create_directories(m_dir.path() / "tmp");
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
    static std::vector<WORD> types(const std::string& file) {
        std::vector<WORD> out;
        IOStream* s = nullptr;
        if (IOOpen(file.c_str(), IO_READ | IO_RECORD_FILE, &s) != 0)
            return out;
        IOCatchErrJump(s, [&] {
            IOBeginRead(s);
            for (WORD t = 0; IOGetRecType(s, &t) == 0 && t != IO_TYPE_NONE; IOSkipRec(s)) {
                out.push_back(t);
                if (t == PRS_REC_END)
                    break;
            }
            return 0;
        });
        IOClose(s, TRUE);
        return out;
    }
    // A page with a sound and two media objects, all playing one embedded
    // file; only the first record 707 carries the data.
    PresentationBuilder deck() {
        std::string sound = mediatest::item707(MEDIA_TYPE_SOUND, "ding.wav", 1);
        std::string movie = mediatest::item707(MEDIA_TYPE_SOUND, "ding.wav", 1);
        Page page("Opening", {}, "");
        page.end = false;
        PresentationBuilder b;
        b.summary().page(page);
        for (int n = 0; n < 2; ++n) {
            b.rec(GR_REC_MEDIA, std::string(4, '\0')).rec(52, shapeRec()).rec(MEDIA_REC_ITEM, movie);
            if (n == 0)
                b.rec(MEDIA_REC_EMBEDDED, "RIFF wave");
        }
        b.rec(MEDIA_REC_ITEM, sound).rec(PRS_REC_PAGE_END).end();
        return b;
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

    for (const char* name : {"one.prs", "two.prs"}) {
        ASSERT_EQ(PrsSaveToFile(doc, path(name).c_str(), 0, 0), 0);
        std::vector<WORD> t = types(path(name));
        EXPECT_EQ(std::count(t.begin(), t.end(), MEDIA_REC_ITEM), 3) << name;
        EXPECT_EQ(std::count(t.begin(), t.end(), MEDIA_REC_EMBEDDED), 1) << name;
    }
    int again = -1;
    PrsDoc* back = loadFile(path("two.prs"), &again);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(again, 0);
    PrsPage* first = PrsPageNthPage(back->lists[0], 1);
    ASSERT_NE(first->sound, nullptr);
    EXPECT_EQ(mediaObjects(first).size(), 2u);
    EXPECT_EQ(MediaItemGetProp(first->sound, MEDIA_PROP_EMBEDDED), 1);
    EXPECT_EQ(streamtest::readFile(MediaItemPlayPath(first->sound)), "RIFF wave");

    for (PrsDoc* d : m_docs)
        PrsDestroy(d);
    m_docs.clear();
    EXPECT_EQ(tempFiles(), 0) << "the temporary file goes with the last item";
}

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
    EXPECT_EQ(objectValues(p), std::vector<int32_t>{7});
}

} // namespace
} // namespace prstest
