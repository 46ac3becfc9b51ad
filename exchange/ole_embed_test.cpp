// Embedded OLE objects: a presentation whose page holds one opens with the
// object's stored picture in its place, draws it, and saves it back in the
// object's form with its storage, save after save; stored pictures that
// cannot be used leave nothing behind.
#include "exchange/ole_embed.h"

#include "presentation/master_images.h"
#include "presentation/page_test_fixture.h"
#include "presentation/presentation_writer.h"

#include "objects/classes/object_classes.h"
#include "objects/classes/pictures/picture_object.h"
#include "objects/core/object_api.h"
#include "objects/core/object_reader.h"
#include "objects/core/property_lists.h"
#include "shell/document_container.h"
#include "shell/error_queue.h"
#include "shell/record_stream.h"
#include "shell/record_stream_test_support.h"
#include "shell/document_test_support.h"
#include "platform/testkit/com_ref.h"
#include "platform/testkit/temp_registry.h"
#include "platform/win32/gdi_metafile.h"
#include "platform/win32/kernel.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using testkit::Ref;

constexpr WORD kRed = 17 + 5 * 36; // the colour cube's pure red

// The picture the editor stores: the left half red, the right half blue,
// in a window of 100 x 100.
std::string metafileBits() {
    HDC dc = CreateMetaFileA(nullptr);
    SetWindowOrgEx(dc, 0, 0, nullptr);
    SetWindowExtEx(dc, 100, 100, nullptr);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0)), blue = CreateSolidBrush(RGB(0, 0, 255));
    RECT left{0, 0, 50, 100}, right{50, 0, 100, 100};
    FillRect(dc, &left, red);
    FillRect(dc, &right, blue);
    DeleteObject(red);
    DeleteObject(blue);
    HMETAFILE mf = CloseMetaFile(dc);
    UINT n = GetMetaFileBitsEx(mf, 0, nullptr);
    std::string bits(n, '\0');
    GetMetaFileBitsEx(mf, n, reinterpret_cast<BYTE*>(bits.data()));
    DeleteMetaFile(mf);
    return bits;
}

std::string le32(int32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[size_t(i)] = char(uint32_t(v) >> (8 * i));
    return s;
}

// The presentation stream: its header (standard format `format`, target
// device size `device`) and the bits.
std::string presentation(const std::string& bits, int32_t format = 3, int32_t device = 4) {
    std::string h = le32(-1) + le32(format) + le32(device) + le32(1) + le32(-1) + le32(0) +
                    le32(0) + le32(2540) + le32(2540) + le32(int32_t(bits.size()));
    return h + bits;
}

// What the editor writes for an embedded object: its record, then the
// shape's; written here apart from the player's own writer.
struct EditorRecord {
    int32_t number, value1, value2;
};
std::map<GRObject*, EditorRecord> g_editorRecords;

GRParam editorProc(UINT message, GRContext* context, GRObject* object, GRParam p1, GRParam p2) {
    if (message != GRM_WRITE)
        return OleEmbedProc(message, context, object, p1, p2);
    const EditorRecord& r = g_editorRecords[object];
    std::string rec = le32(r.number) + le32(r.value1) + le32(r.value2);
    auto* stream = reinterpret_cast<IOStream*>(p1);
    if (int rc = IOWriteRec(stream, GR_REC_OLE_EMBED, WORD(rec.size()), rec.data()))
        return rc;
    return GRShapeWrite(object, stream);
}

// The types of a file's records in order, up to the embeddings.
std::vector<WORD> recordTypes(const std::string& file) {
    std::vector<WORD> types;
    IOStream* s = nullptr;
    if (IOOpen(file.c_str(), IO_READ | IO_RECORD_FILE, &s) != 0)
        return types;
    IOCatchErrJump(s, [&] {
        IOBeginRead(s);
        for (WORD type = 0; IOGetRecType(s, &type) == 0 && type != IO_TYPE_NONE &&
                            type != IO_TYPE_FAILED;
             IOSkipRec(s))
            types.push_back(type);
        IOEndRead(s);
        return 0;
    });
    IOClose(s, TRUE);
    return types;
}

int count(const std::vector<WORD>& types, WORD type) {
    return int(std::count(types.begin(), types.end(), type));
}

// The page's own objects (not the image of its master).
std::vector<GRObject*> objectsOf(PrsPage* page) {
    std::vector<GRObject*> out;
    for (GRObject* o = GRBackObject(page->objects); o; o = GRNextObject(o, 1))
        if (o->classId != PRS_CLASS_MASTER_IMAGE)
            out.push_back(o);
    return out;
}

class EmbeddedObject : public prstest::PageTest {
protected:
    static void SetUpTestSuite() {
        // The container library is bound by name from the installation root.
        const char* root = std::getenv("PGT_ROOT");
        platform::appendExtLibPath(root ? root : platform::programDirectory() + "/../root");
    }
    void SetUp() override {
        PageTest::SetUp();
        DocSetStorageProcs(nullptr, nullptr);
        DocSetCompoundProcs(nullptr, nullptr);
        DocResetStorageChoice();
    }
    void TearDown() override {
        g_editorRecords.clear();
        DocResetStorageChoice();
        PageTest::TearDown();
    }

    // A deck whose first page holds one embedded object at `box` with the
    // given record, its storage holding `stream` as its stored picture
    // (none when empty), saved as `file`.
    void saveDeck(const std::string& file, const GRRect& box, EditorRecord record,
                  const std::string& stream) {
        DocFile* made = nullptr;
        ASSERT_EQ(DocNew(FALSE, &made), 0);
        PrsCreateBlock block{};
        block.printInit = 1;
        block.doc = made;
        PrsDoc* deck = create(&block);
        ASSERT_NE(deck, nullptr);
        IStorage* embeddings = nullptr;
        LONG number = DocNewObjStorage(made, &embeddings, 0);
        ASSERT_EQ(number, 1);
        ASSERT_NE(embeddings, nullptr) << "no container library";
        char name[32];
        DocObjStorageName(number, name);
        {
            const DWORD create = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
            Ref<IStorage> object;
            ASSERT_EQ(embeddings->CreateStorage(name, create, 0, 0, object.put()), S_OK);
            if (!stream.empty()) {
                Ref<IStream> s;
                ASSERT_EQ(object->CreateStream(OLE_PRES_STREAM, create, 0, 0, s.put()), S_OK);
                ULONG n = 0;
                ASSERT_EQ(s->Write(stream.data(), ULONG(stream.size()), &n), S_OK);
            }
            ASSERT_EQ(object->Commit(0), S_OK);
        }
        PrsPage* first = PrsPageNthPage(deck->lists[0], 1);
        GRStyleBlock s{};
        s.flags = GR_DEFAULT_FLAG_WORD;
        s.line = {kRed, 1, 0, 0};
        s.fill = {kRed, kRed, 16};
        GRObject* o = GRShapeCreate(first->objects, &box, &s);
        ASSERT_NE(o, nullptr);
        GRSetClassId(o, GR_CLASS_OLE_EMBED);
        if (GRObjectIndex(o) == 0)
            GRInsertObject(first->objects, o);
        g_editorRecords[o] = record;
        GRRegisterClass(GR_CLASS_OLE_EMBED, editorProc, GR_CLASS_SHAPE, 0);
        int rc = PrsSaveToFile(deck, file.c_str(), 0, 0);
        GRRegisterClass(GR_CLASS_OLE_EMBED, OleEmbedProc, GR_CLASS_SHAPE, 0);
        ASSERT_EQ(rc, 0);
    }

    // Opens the file; its first page becomes the fixture's page.
    PrsDoc* open(const std::string& file) {
        int rc = -1;
        PrsDoc* d = loadFile(file, &rc, nullptr, true);
        EXPECT_EQ(rc, 0);
        if (d)
            page = PrsPageNthPage(d->lists[0], 1);
        return d;
    }

    testkit::TempRegistry m_registry;

    // "Use Bento", read again at the next container made.
    static void setUseBento(DWORD value) { ASSERT_TRUE(DocTestSetUseBento(value)); }

    // Whether the opened file's embeddings came as a compound file.
    static bool containerIsCompound(PrsDoc* opened) {
        std::ifstream in(opened->doc->tempContainer, std::ios::binary);
        char head[8] = {};
        in.read(head, sizeof head);
        return std::string(head, sizeof head) == "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
    }

    // The stored picture of object 1 as the opened file's container holds it.
    static std::string storedPicture(PrsDoc* opened) {
        IStorage* embeddings = opened && opened->doc ? opened->doc->embeddings : nullptr;
        if (!embeddings)
            return "<no embeddings>";
        Ref<IStorage> object;
        Ref<IStream> s;
        if (embeddings->OpenStorage("Object1", nullptr, STGM_SHARE_EXCLUSIVE, nullptr, 0,
                                    object.put()) != S_OK ||
            object->OpenStream(OLE_PRES_STREAM, nullptr, STGM_SHARE_EXCLUSIVE, 0, s.put()) != S_OK)
            return "<no object>";
        std::string got(4096, '\0');
        ULONG n = 0;
        s->Read(got.data(), ULONG(got.size()), &n);
        got.resize(n);
        return got;
    }

    // The picture standing for the object, checked: drawn left red, right
    // blue inside `box`, the page white around it; it keeps the object's
    // number and values.
    void expectPictureDrawn(const GRRect& box, LONG value1 = 70, LONG value2 = -3) {
        std::vector<GRObject*> objects = objectsOf(page);
        ASSERT_EQ(objects.size(), 1u);
        GRObject* picture = objects[0];
        EXPECT_EQ(picture->classId, GR_CLASS_PICTURE);
        EXPECT_EQ(GRPropGet(picture, OLE_PROP_OBJECT), 1);
        EXPECT_EQ(GRPropGet(picture, OLE_PROP_VALUE1), value1);
        EXPECT_EQ(GRPropGet(picture, OLE_PROP_VALUE2), value2);
        GRRect at{};
        GRGetGeom(picture, 3, &at);
        EXPECT_EQ(GRPictUprightRect(at).left, GRPictUprightRect(box).left);
        EXPECT_EQ(GRPictUprightRect(at).right, GRPictUprightRect(box).right);

        const int w = 200, h = 150;
        testkit::Image img = drawPage(w, h, 0);
        ASSERT_EQ(img.width, w);
        // The box spans 0.25-0.75 of the page across and 0.2-0.6 up from the
        // bottom: rows 60-120 from the top.
        EXPECT_EQ(img.at(70, 90), 0xFF0000u) << "left half";
        EXPECT_EQ(img.at(130, 90), 0x0000FFu) << "right half";
        EXPECT_EQ(img.at(20, 20), 0xFFFFFFu) << "outside";
        EXPECT_EQ(img.at(180, 140), 0xFFFFFFu) << "outside";
    }
};

TEST_F(EmbeddedObject, OpensAsItsPictureDrawsItAndKeepsItOverSaves) {
    const GRRect where = box(0.25, 0.2, 0.75, 0.6);
    const std::string stored = presentation(metafileBits());
    // "Use Bento" for the editor's file and for the player's saves: a
    // container of either kind, and one that changes kind on saving.
    const struct Case {
        const char* what;
        DWORD writtenWith, savedWith;
    } cases[] = {
        {"Bento container", 1, 1},
        {"compound file", 0, 0},
        {"Bento container saved as a compound file", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = path(std::string(c.what) + ".pgt");
        ASSERT_NO_FATAL_FAILURE(setUseBento(c.writtenWith));
        ASSERT_NO_FATAL_FAILURE(saveDeck(file, where, {1, 70, -3}, stored));
        ASSERT_NO_FATAL_FAILURE(setUseBento(c.savedWith));

        PrsDoc* opened = open(file);
        ASSERT_NE(opened, nullptr);
        ASSERT_NO_FATAL_FAILURE(expectPictureDrawn(where));

        // Each save writes the picture back in the object's form and
        // carries the object's storage; each reading gets both back.
        for (int round = 1; round <= 3; ++round) {
            SCOPED_TRACE("save " + std::to_string(round));
            const std::string again =
                path(std::string(c.what) + " saved " + std::to_string(round) + ".pgt");
            ASSERT_EQ(PrsSaveToFile(opened, again.c_str(), 0, 0), 0);
            const std::vector<WORD> types = recordTypes(again);
            EXPECT_EQ(count(types, GR_REC_OLE_EMBED), 1);
            EXPECT_EQ(count(types, GR_REC_PICT_WMF) + count(types, GR_REC_PICT_EMF), 0);
            EXPECT_EQ(count(types, DOC_REC_EMBEDDINGS), 1);

            opened = open(again);
            ASSERT_NE(opened, nullptr);
            EXPECT_EQ(storedPicture(opened), stored);
            EXPECT_EQ(containerIsCompound(opened), c.savedWith == 0);
            ASSERT_NO_FATAL_FAILURE(expectPictureDrawn(where));
        }
    }
}

TEST_F(EmbeddedObject, CopyOfItsPictureIsAnOrdinaryPicture) {
    const GRRect where = box(0.25, 0.2, 0.75, 0.6);
    const std::string stored = presentation(metafileBits());
    const std::string file = path("embedded.pgt"), again = path("with copy.pgt");
    ASSERT_NO_FATAL_FAILURE(saveDeck(file, where, {1, 70, -3}, stored));
    PrsDoc* first = open(file);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(objectsOf(page).size(), 1u);
    GRObject* picture = objectsOf(page)[0];
    GRObject* copy = GRDuplicate(page->objects, picture, 0);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->classId, GR_CLASS_PICTURE);
    for (WORD id : {OLE_PROP_OBJECT, OLE_PROP_VALUE1, OLE_PROP_VALUE2})
        EXPECT_FALSE(GRPropHas(copy, id)) << id;
    EXPECT_EQ(GRPropGet(picture, OLE_PROP_OBJECT), 1) << "the original still stands for it";

    ASSERT_EQ(PrsSaveToFile(first, again.c_str(), 0, 0), 0);
    const std::vector<WORD> types = recordTypes(again);
    EXPECT_EQ(count(types, GR_REC_OLE_EMBED), 1);
    EXPECT_EQ(count(types, GR_REC_PICT_WMF) + count(types, GR_REC_PICT_EMF), 1);
    PrsDoc* opened = open(again);
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(storedPicture(opened), stored);
    const std::vector<GRObject*> objects = objectsOf(page);
    ASSERT_EQ(objects.size(), 2u);
    int standing = 0;
    for (GRObject* o : objects) {
        EXPECT_EQ(o->classId, GR_CLASS_PICTURE);
        standing += GRPictStandsForObject(o);
    }
    EXPECT_EQ(standing, 1);
}

TEST_F(EmbeddedObject, UnusableStoredPicturesLeaveNothing) {
    const std::string bits = metafileBits();
    struct Case {
        const char* what;
        int32_t number;
        std::string stream;
    } cases[] = {
        {"object number 0", 0, presentation(bits)},
        {"no stored picture", 1, ""},
        {"shorter than its header", 1, presentation(bits).substr(0, 39)},
        {"only the header", 1, presentation("")},
        {"not a metafile picture", 1, presentation(bits, 8)},
        {"for a target device", 1, presentation(bits, 3, 120)},
        {"not metafile bits", 1, presentation(std::string(64, 'x'))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string file = path(std::string(c.what) + ".pgt");
        ASSERT_NO_FATAL_FAILURE(saveDeck(file, box(0.1, 0.1, 0.5, 0.5), {c.number, 0, 0}, c.stream));
        ASSERT_NE(open(file), nullptr);
        EXPECT_TRUE(objectsOf(page).empty()) << "neither the object nor a picture stays";
        EXPECT_EQ(prstest::queuedCodes(), std::vector<WORD>{});
    }
}

// An old file's picture record that names embedded object `number` at
// `at`: its header (no bits of its own) and the end record, then a record
// of the page as in a file.
std::string oldObjectRecord(uint16_t number, const GRRect& at) {
    std::string h;
    for (int32_t v : {int32_t(0), int32_t(MM_ANISOTROPIC), int32_t(0), int32_t(0), int32_t(0), at.left,
                      at.top, at.right, at.bottom})
        streamtest::le16(h, uint16_t(int16_t(v)));
    streamtest::le16(h, number);
    h.resize(275, '\0');
    return streamtest::shortRec(GR_REC_PICT_OLD, h) + streamtest::shortRec(GR_REC_PICT_END, "") +
           streamtest::shortRec(1234, "");
}

TEST_F(EmbeddedObject, OldPictureRecordNamingTheObjectBecomesItsPicture) {
    const GRRect where = box(0.25, 0.2, 0.75, 0.6);
    const std::string good = path("good.pgt"), damaged = path("damaged.pgt");
    ASSERT_NO_FATAL_FAILURE(saveDeck(good, where, {1, 70, -3}, presentation(metafileBits())));
    ASSERT_NO_FATAL_FAILURE(
        saveDeck(damaged, where, {1, 70, -3}, presentation(std::string(64, 'x'))));

    const struct Case {
        const char* what;
        const std::string* deck;
        uint16_t number;
        bool withDoc;
        bool made;
    } cases[] = {
        {"stored object", &good, 1, true, true},
        {"no storage of that number", &good, 2, true, false},
        {"stream of no document", &good, 1, false, false},
        {"damaged stored picture", &damaged, 1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PrsDoc* opened = open(*c.deck);
        ASSERT_NE(opened, nullptr);
        // Only the old record's object on the page.
        for (GRObject* o : objectsOf(page))
            GRDeleteObject(o);
        const std::string old = path("old.bin");
        {
            std::ofstream out(old, std::ios::binary);
            out << oldObjectRecord(c.number, where);
        }
        IOStream* s = nullptr;
        ASSERT_EQ(IOOpen(old.c_str(), IO_READ | IO_RECORD_FILE, &s), 0);
        if (c.withDoc)
            s->doc = opened->doc;
        IOSetVersion(s, 0x50000);
        ErrClearQueue();
        WORD type = 0;
        GRObject* read = nullptr;
        if (IOGetRecType(s, &type) == 0)
            read = GRReadObject(page->objects, s, type);
        s->doc = nullptr;
        IOClose(s, TRUE);
        if (!c.made) {
            EXPECT_EQ(read, nullptr);
            EXPECT_TRUE(objectsOf(page).empty());
            EXPECT_EQ(prstest::queuedCodes(), std::vector<WORD>{GR_MSG_PICT_OLE_FAILED});
            continue;
        }
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(prstest::queuedCodes(), std::vector<WORD>{});
        ASSERT_NO_FATAL_FAILURE(expectPictureDrawn(where, 0, 0));

        // Saved, it is the object again, with its storage.
        const std::string again = path("old saved.pgt");
        ASSERT_EQ(PrsSaveToFile(opened, again.c_str(), 0, 0), 0);
        const std::vector<WORD> types = recordTypes(again);
        EXPECT_EQ(count(types, GR_REC_OLE_EMBED), 1);
        EXPECT_EQ(count(types, GR_REC_PICT_WMF) + count(types, GR_REC_PICT_EMF), 0);
        ASSERT_NE(open(again), nullptr);
        ASSERT_NO_FATAL_FAILURE(expectPictureDrawn(where, 0, 0));
    }
}

TEST_F(EmbeddedObject, AnswersAsItsShapeOtherwise) {
    EXPECT_EQ(OleRegisterObjClass(), 0) << "registered once, at start-up";
    EXPECT_EQ(OleEmbedProc(GRM_VIEWCREATED, nullptr, nullptr, 0, 0), 2);
    GRStyleBlock s{};
    s.flags = GR_DEFAULT_FLAG_WORD;
    GRRect r = box(0.1, 0.1, 0.3, 0.3);
    GRObject* o = GRShapeCreate(page->objects, &r, &s);
    ASSERT_NE(o, nullptr);
    GRSetClassId(o, GR_CLASS_OLE_EMBED);
    GRRect got{};
    GRGetGeom(o, 3, &got);
    EXPECT_EQ(GRPictUprightRect(got).left, GRPictUprightRect(r).left);
}

} // namespace
