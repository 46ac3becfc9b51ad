// Opening documents: the header and version checks, the read-only rules,
// the embeddings records and closing.
#include "shell/debug_trace.h"
#include "shell/document_container.h"
#include "shell/document_test_support.h"
#include "shell/record_stream_test_support.h"

#include "platform/testkit/temp_registry.h"

#include <sys/stat.h>

#include <fstream>
#include <map>

using namespace streamtest;

namespace {

std::string olderHeader(uint32_t version, uint16_t flag) {
    std::string d = "ZUPA";
    le16(d, 64);
    le32(d, 0x00010004);
    le32(d, 0x00080000);
    le32(d, version);
    le32(d, version);
    d += "KELM";
    d += std::string(18, '\0');
    le32(d, 0x000A000A);
    d += std::string(10, '\0');
    le16(d, flag);
    le16(d, 0xFFFF);
    le16(d, 0xFFFF);
    return shortRec(256, d);
}

// Record 117 is two DWORDs: the last object number first, then the count. They can differ:
// embedInfo(3, 2) announces two objects with 3 as the last number given out.
std::string embedInfo(uint32_t last, uint32_t count) {
    std::string d;
    le32(d, last);
    le32(d, count);
    return shortRec(117, d);
}

// These are globals because the box procedure is a plain function pointer and cannot reach the
// fixture. SetUp resets both, so an answer set by one test does not leak into the next.
int g_boxAnswer = IDNO;
int g_boxes = 0;
int answerBox(HWND, const char*, const char*, UINT) {
    ++g_boxes;
    return g_boxAnswer;
}

// What the fake storage library saw, and the storage it hands out.
struct FakeStorageLib {
    // Static state outlives a test, so a test that counts opens has to zero the counter itself
    // first.
    static inline std::string openedPath;
    static inline std::string openedBytes;
    static inline DWORD openedMode = 0;
    static inline int opens = 0;
    static HRESULT open(const char* name, IStorage*, DWORD mode, SNB, DWORD, IStorage** out) {
        ++opens;
        openedPath = name;
        // The bytes are read during the call, while the extracted file is sure to be there; by the
        // time the test looks, the document may have moved on.
        openedBytes = readFile(openedPath);
        openedMode = mode;
        *out = nullptr; // nothing to hand out: the open itself is what is checked
        // Failing with a null storage drives the path where the library is present but the
        // container cannot be opened.
        return E_FAIL;
    }
};

class DocumentTest : public StreamTest {
protected:
    // Both storage entries are nulled, so each test starts from the run-time binding and has to
    // install a fake itself if it wants one.
    void SetUp() override {
        StreamTest::SetUp();
        DocSetStorageProcs(nullptr, nullptr);
        DbgSetBoxProc(answerBox);
        g_boxes = 0;
        g_boxAnswer = IDNO;
    }
    // The box and storage hooks are process-wide and would outlast the fixture, so they are taken
    // out before the base class tears down.
    void TearDown() override {
        DbgSetBoxProc(nullptr);
        DocSetStorageProcs(nullptr, nullptr);
        StreamTest::TearDown();
    }

    // As a member it is constructed before SetUp and destroyed after TearDown, so it covers
    // everything a test does in between.
    testkit::TempRegistry m_registry;
};

// Each row is a file's leading bytes with the expected return code and version. The short header
// row has 10 bytes of body where the new form needs 15 (9 of tag, 4 of version, 2 of flag).
TEST_F(DocumentTest, HeaderAndVersionChecks) {
    struct Case {
        std::string name;
        std::string bytes;
        int rc;
        DWORD version;
    } cases[] = {
        {"10.4", header10(0xA0004), 0, 0xA0004},
        {"11.0", header10(0xB0000), 0, 0xB0000},
        // 9.1 and 9.4 open here; the play list refuses to play them.
        {"9.4", olderHeader(0x90004, 1), 0, 0x90004},
        {"9.1", olderHeader(0x90001, 1), 0, 0x90001},
        {"8.0", olderHeader(0x80000, 1), 0, 0x80000},
        {"9.2", olderHeader(0x90002, 1), DOC_ERR_BAD_VERSION, 0},
        {"7.0 in the new form", header10(0x70000), DOC_ERR_BAD_VERSION, 0},
        {"first record not 256", shortRec(19, "") + header10(), DOC_ERR_NOT_HEADER, 0},
        {"unknown tag", shortRec(256, "XXXXXXXXXXXXXXX"), DOC_ERR_NOT_HEADER, 0},
        {"header too short", shortRec(256, "PAGEANTRA\x04"), DOC_ERR_NOT_HEADER, 0},
        {"empty file", "", IO_ERR_EOF, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ErrClearQueue();
        // Records 19 and 14 follow every header, so a successful open has a known next record to
        // stand on.
        std::string file = write("doc.pgt", c.bytes + shortRec(19, "") + shortRec(14, ""));
        // The two trailing records would make the empty case non-empty, so that file is written
        // again with nothing in it.
        if (c.bytes.empty())
            write("doc.pgt", "");
        // A non-null start value proves that a failing DocOpen sets the out pointer to null itself
        // and does not just leave it alone.
        DocFile* doc = reinterpret_cast<DocFile*>(1);
        EXPECT_EQ(DocOpen(file.c_str(), TRUE, &doc), c.rc);
        if (c.rc) {
            EXPECT_EQ(doc, nullptr);
            // A failed open queues its return code exactly once; a second message from a lower
            // layer would show up here as an extra element.
            EXPECT_EQ(queuedCodes(), std::vector<WORD>{WORD(c.rc)});
            continue;
        }
        ASSERT_NE(doc, nullptr);
        EXPECT_EQ(DocGetVersion(doc), c.version);
        // The version found in the header has to reach the stream too, because the record writers
        // go by the stream's version, not the document's.
        EXPECT_EQ(IOGetVersion(DocGetStream(doc)), c.version);
        // The stream stands behind the header record.
        WORD type = 0;
        EXPECT_EQ(IOGetRecType(DocGetStream(doc), &type), 0);
        EXPECT_EQ(type, 19);
        EXPECT_EQ(DocFree(doc), 0);
        EXPECT_TRUE(queuedCodes().empty());
    }
}

// All rows ask for a writable open (readOnly FALSE). Flag 0 settles on read-only before the file's
// own state matters, so no box appears even for a read-only file; with flag 1 a read-only file
// makes the user choose.
TEST_F(DocumentTest, ReadOnlyRulesFollowTheHeaderFlagAndTheFile) {
    struct Case {
        std::string name;
        WORD flag;
        bool fileReadOnly;
        int answer;
        int rc;
        bool readOnly;
        int boxes;
    } cases[] = {
        {"flag 1, writable file", 1, false, IDNO, 0, false, 0},
        {"flag 0 always opens read-only, unasked", 0, false, IDNO, 0, true, 0},
        {"flag 1, read-only file, user says no", 1, true, IDNO, DOC_ERR_CANNOT_OPEN, true, 1},
        {"flag 1, read-only file, user says yes", 1, true, IDYES, 0, true, 1},
        {"flag 0, read-only file", 0, true, IDNO, 0, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ErrClearQueue();
        g_boxes = 0;
        g_boxAnswer = c.answer;
        std::string file = path("ro.pgt");
        // The cases share one file name, and the file may still be read-only from an earlier run
        // of the loop, which would make the write fail.
        chmod(file.c_str(), 0644);
        write("ro.pgt", header10(0xA0004, c.flag) + shortRec(14, ""));
        if (c.fileReadOnly)
            chmod(file.c_str(), 0444);
        DocFile* doc = nullptr;
        EXPECT_EQ(DocOpen(file.c_str(), FALSE, &doc), c.rc);
        EXPECT_EQ(g_boxes, c.boxes);
        // The code comes back to the caller but is not queued, as the user has already answered a
        // box. The missing file below returns the same code and does queue it.
        EXPECT_TRUE(queuedCodes().empty()); // a declined open says nothing more
        if (doc) {
            EXPECT_EQ(DocIsReadOnly(doc), c.readOnly ? 1 : 0);
            EXPECT_EQ(DocIsWritable(doc), c.readOnly ? 0 : 1);
            EXPECT_EQ(DocGetHeaderFlag(doc), c.flag);
            WORD access = 0;
            IOGetAccess(DocGetStream(doc), &access);
            // The stream's own access has to agree with the document: 1 when read-only, 2 when
            // writable.
            EXPECT_EQ(access, c.readOnly ? 1 : 2);
            DocFree(doc);
        }
        chmod(file.c_str(), 0644);
    }
    ErrClearQueue();
    DocFile* doc = reinterpret_cast<DocFile*>(1);
    EXPECT_EQ(DocOpen(path("missing.pgt").c_str(), FALSE, &doc), DOC_ERR_CANNOT_OPEN);
    EXPECT_EQ(doc, nullptr);
    EXPECT_EQ(queuedCodes(), std::vector<WORD>{DOC_ERR_CANNOT_OPEN});
}

// Runs the same file twice, first with no library and then with one whose open fails. In both runs
// the document opens, the walk gets to the end and embeddings stays null; what differs is the
// queued message and the extracted file.
TEST_F(DocumentTest, EmbeddingsWithoutTheStorageLibraryStillRead) {
    std::string container = pattern(70000, 5); // more than one copy buffer
    std::string file = write("e.pgt", header10() + embedInfo(3, 2) + shortRec(19, "") +
                                          longRec(118, container) + shortRec(14, ""));
    for (bool withLibrary : {false, true}) {
        SCOPED_TRACE(withLibrary);
        ErrClearQueue();
        if (withLibrary)
            DocSetStorageProcs(FakeStorageLib::open, nullptr);
        else
            DocSetStorageProcs(nullptr, nullptr);
        FakeStorageLib::opens = 0;
        DocFile* doc = nullptr;
        ASSERT_EQ(DocOpen(file.c_str(), TRUE, &doc), 0);
        IOStream* s = DocGetStream(doc);
        std::vector<WORD> types;
        // The walk leaves the loop at record 14 alone, so the file has to end with one.
        int rc = IOCatchErrJump(s, [&] {
            WORD type = 0;
            for (;;) {
                IOGetRecType(s, &type);
                types.push_back(type);
                if (type == 14)
                    return 0;
                // With a library, this call fetches the payload of record 118 from further on in
                // the stream. It must then put the position back behind 117, or the walk would
                // miss records 19 and 118.
                if (type == DOC_REC_EMBED_INFO)
                    EXPECT_EQ(DocReadEmbedInfo(doc, s), 0);
                else
                    IOSkipRec(s);
            }
        });
        EXPECT_EQ(rc, 0);
        // The walk goes on right after record 117.
        EXPECT_EQ(types, (std::vector<WORD>{117, 19, 118, 14}));
        // The number comes from the first field of record 117 and is kept even when the objects
        // themselves are unavailable, so new numbers do not collide with old ones.
        EXPECT_EQ(doc->lastObject, 3);
        if (withLibrary) {
            EXPECT_EQ(FakeStorageLib::opens, 1);
            EXPECT_EQ(FakeStorageLib::openedBytes, container);
            EXPECT_EQ(FakeStorageLib::openedMode, DWORD(STGM_SHARE_DENY_WRITE | STGM_READWRITE));
            EXPECT_EQ(FakeStorageLib::openedPath, doc->tempContainer);
            EXPECT_TRUE(queuedCodes().empty());
        } else {
            // Without a library nothing is extracted, so no temporary path is set and the check
            // for a leftover file below is skipped.
            EXPECT_EQ(queuedCodes(), std::vector<WORD>{DOC_ERR_NO_LIBRARY});
            EXPECT_EQ(doc->tempContainer[0], 0);
        }
        EXPECT_EQ(doc->embeddings, nullptr);
        // The path is copied first because closing and removing may clear the field, and DocFree
        // ends the document altogether.
        std::string temp = doc->tempContainer;
        DocClose(doc);
        DocRemoveTempFile(doc);
        if (!temp.empty()) {
            EXPECT_FALSE(std::filesystem::exists(temp));
        }
        DocFree(doc);
    }
}

// Record 117 promises one object but the file has no 118. The extraction is called directly, with
// the stream standing in record 117 after its type was read.
TEST_F(DocumentTest, AnnouncedEmbeddingsThatAreMissingAreReported) {
    std::string file = write("m.pgt", header10() + embedInfo(1, 1) + shortRec(14, ""));
    DocFile* doc = nullptr;
    ASSERT_EQ(DocOpen(file.c_str(), TRUE, &doc), 0);
    IOStream* s = DocGetStream(doc);
    WORD type = 0;
    IOGetRecType(s, &type);
    ASSERT_EQ(type, 117);
    EXPECT_EQ(DocExtractEmbeddings(doc, s), DOC_ERR_NO_EMBEDDINGS);
    EXPECT_EQ(queuedCodes(), std::vector<WORD>{DOC_ERR_NO_EMBEDDINGS});
    DocFree(doc);
}

// The version set on the stream decides: at 0x90004 the call succeeds and writes nothing, at
// 0xA0004 it writes record 117 even for no objects, with both fields zero.
TEST_F(DocumentTest, EmbedInfoIsWrittenOnlyFromVersion10) {
    for (DWORD version : {DWORD(0x90004), DWORD(0xA0004)}) {
        DocFile* doc = nullptr;
        ASSERT_EQ(DocNew(FALSE, &doc), 0);
        IOStream* s = open("w.pgt", 24);
        IOSetVersion(s, version);
        EXPECT_EQ(DocWriteEmbedInfo(doc, s), 0);
        EXPECT_EQ(DocWriteEmbeddings(doc, s), 0); // no objects: no record 118
        // The stream is closed before the file is compared, so that buffered bytes are on disk.
        IOClose(s, FALSE);
        EXPECT_EQ(readFile(path("w.pgt")), version >= 0xA0000 ? embedInfo(0, 0) : "");
        DocFree(doc);
    }
}

TEST_F(DocumentTest, ClosingATemporaryDocumentDeletesItsFile) {
    std::string file = write("t.pgt", header10() + shortRec(14, ""));
    DocFile* doc = nullptr;
    ASSERT_EQ(DocOpen(file.c_str(), TRUE, &doc), 0);
    DocSetTemporary(doc, TRUE);
    // DocClose deletes the file but leaves the document itself valid, so its state can still be
    // asked for until DocFree.
    EXPECT_EQ(DocClose(doc), 0);
    EXPECT_TRUE(DocIsClosed(doc));
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(DocFree(doc), 0);
}

// The source is opened read-only, yet saving under a new name gives a writable document on the new
// file. The order is save as, begin save, write records, then switch access.
TEST_F(DocumentTest, SaveAsWritesANewFileAndWritableSwitchRoundTrips) {
    std::string file = write("s.pgt", header10() + shortRec(14, ""));
    DocFile* doc = nullptr;
    ASSERT_EQ(DocOpen(file.c_str(), TRUE, &doc), 0);
    std::string target = path("saved.pgt");
    ASSERT_EQ(DocSaveAs(doc, target.c_str(), FALSE), 0);
    EXPECT_TRUE(DocIsPlainFile(doc));
    EXPECT_TRUE(DocIsFresh(doc));
    EXPECT_EQ(DocIsWritable(doc), 1);
    // The stream is fetched after DocSaveAs, which puts the document on another file. It is not
    // used past the switches below, since those reopen the file.
    IOStream* s = DocGetStream(doc);
    IOSetVersion(s, 0xA0004);
    ASSERT_EQ(DocBeginSave(doc, FALSE), 0);
    IOWriteFileHeader(s, 1);
    IOPutRec(s, 14, 0, nullptr);
    // Writable to read-only flushes and reopens; back again asks nothing when
    // the file is unchanged.
    ASSERT_EQ(DocSetWritable(doc, FALSE), 0);
    EXPECT_EQ(DocIsReadOnly(doc), 1);
    EXPECT_EQ(readFile(target), header10() + shortRec(14, ""));
    ASSERT_EQ(DocSetWritable(doc, TRUE), 0);
    EXPECT_EQ(DocIsWritable(doc), 1);
    EXPECT_EQ(g_boxes, 0);
    // A null document is tolerated and answered with -1.
    EXPECT_EQ(DocSetWritable(nullptr, TRUE), -1);
    DocFree(doc);
    EXPECT_EQ(readFile(target), header10() + shortRec(14, ""));
    EXPECT_TRUE(queuedCodes().empty());
}

} // namespace

namespace {

// A storage of named sub-storages, each holding a text. A root storage is a
// file: Commit writes "name=text" lines to it, opening reads them back.
class FakeStorage final : public IStorage {
public:
    std::map<std::string, std::string> children;
    // Working copy of a sub-storage's content; the parent's map sees a change once Commit is
    // called.
    std::string text;
    std::string file;
    DWORD mode = 0;
    // A plain pointer without a reference, so a sub-storage must not be committed after its parent
    // is gone.
    FakeStorage* parent = nullptr;
    std::string name;
    // Counts the objects alive, so a test can prove at its end that all references were given
    // back.
    static inline int live = 0;

    FakeStorage() { ++live; }
    ~FakeStorage() { --live; }

    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++m_refs; }
    // The last release of a root opened with STGM_DELETEONRELEASE also removes its file.
    // Sub-storages have an empty file name and so skip this.
    ULONG Release() override {
        ULONG n = --m_refs;
        if (n == 0) {
            if (!file.empty() && (mode & STGM_DELETEONRELEASE))
                std::filesystem::remove(file);
            delete this;
        }
        return n;
    }
    HRESULT CreateStream(const char*, DWORD, DWORD, DWORD, IStream**) override { return E_NOTIMPL; }
    HRESULT OpenStream(const char*, void*, DWORD, DWORD, IStream**) override { return E_NOTIMPL; }
    // Enters an empty text under the name first, then opens it like an existing one. A name
    // already in use loses its old text.
    HRESULT CreateStorage(const char* n, DWORD, DWORD, DWORD, IStorage** out) override {
        children[n] = "";
        return OpenStorage(n, nullptr, 0, nullptr, 0, out);
    }
    // The child gets a copy of the text, not a view of it. An unknown name fails and leaves the
    // out pointer untouched.
    HRESULT OpenStorage(const char* n, IStorage*, DWORD, SNB, DWORD, IStorage** out) override {
        auto it = children.find(n);
        if (it == children.end())
            return STG_E_FILENOTFOUND;
        auto* child = new FakeStorage;
        child->text = it->second;
        child->parent = this;
        child->name = n;
        *out = child;
        return S_OK;
    }
    // Merges into the destination: equal names are overwritten, others stay. The cast holds as
    // long as both sides come from these fakes.
    HRESULT CopyTo(DWORD, const IID*, SNB, IStorage* dest) override {
        auto* d = static_cast<FakeStorage*>(dest);
        d->text = text;
        for (const auto& c : children)
            d->children[c.first] = c.second;
        return S_OK;
    }
    HRESULT MoveElementTo(const char*, IStorage*, const char*, DWORD) override { return E_NOTIMPL; }
    // A sub-storage passes its text up to the parent's map; a root writes its map to its file.
    // Content set in a child thus needs the child's commit first and the root's after it. The map
    // is sorted by name, which keeps the file's bytes predictable.
    HRESULT Commit(DWORD) override {
        if (parent)
            parent->children[name] = text;
        if (!file.empty()) {
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            for (const auto& c : children)
                out << c.first << '=' << c.second << '\n';
        }
        return S_OK;
    }
    HRESULT Revert() override { return S_OK; }
    HRESULT EnumElements(DWORD, void*, DWORD, IEnumSTATSTG**) override { return E_NOTIMPL; }
    HRESULT DestroyElement(const char*) override { return E_NOTIMPL; }
    HRESULT RenameElement(const char*, const char*) override { return E_NOTIMPL; }
    HRESULT SetElementTimes(const char*, const FILETIME*, const FILETIME*,
                            const FILETIME*) override {
        return E_NOTIMPL;
    }
    HRESULT SetClass(REFCLSID) override { return S_OK; }
    HRESULT SetStateBits(DWORD, DWORD) override { return S_OK; }
    HRESULT Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }

private:
    // Starts at one: the creator's reference, which passes to whoever receives the out pointer.
    ULONG m_refs = 1;
};

// Committing at once makes the file exist on disk, still empty, as soon as the container is
// created.
HRESULT fakeCreate(const char* name, DWORD mode, DWORD, IStorage** out) {
    auto* s = new FakeStorage;
    s->file = name;
    s->mode = mode;
    s->Commit(0);
    *out = s;
    return S_OK;
}

// Reads back what Commit wrote, splitting at the first equals sign: "Object1=ole-data" gives child
// "Object1" with text "ole-data". Texts may hold further equals signs but no line breaks.
HRESULT fakeOpen(const char* name, IStorage*, DWORD mode, SNB, DWORD, IStorage** out) {
    auto* s = new FakeStorage;
    s->file = name;
    s->mode = mode;
    std::ifstream in(s->file, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        size_t eq = line.find('=');
        s->children[line.substr(0, eq)] = line.substr(eq + 1);
    }
    *out = s;
    return S_OK;
}

// Takes one object the whole way: created in a new document, saved in record 118, extracted on
// reading, attached twice to a third document and released again.
TEST_F(DocumentTest, EmbeddedObjectsTravelThroughRecord118AndAttach) {
    DocSetStorageProcs(fakeOpen, fakeCreate);
    // A new document gets one embedded object.
    DocFile* made = nullptr;
    ASSERT_EQ(DocNew(FALSE, &made), 0);
    IStorage* embeddings = nullptr;
    // The storage handed out is the container, not the object; the caller makes the sub-storage
    // itself under the name built from the number. The container reference stays with the document
    // and is not released here.
    LONG n = DocNewObjStorage(made, &embeddings, 0);
    ASSERT_EQ(n, 1);
    ASSERT_NE(embeddings, nullptr);
    IStorage* object = nullptr;
    char name[32];
    DocObjStorageName(n, name);
    EXPECT_STREQ(name, "Object1");
    ASSERT_EQ(embeddings->CreateStorage(name, STGM_READWRITE, 0, 0, &object), S_OK);
    static_cast<FakeStorage*>(object)->text = "ole-data";
    // Moves "ole-data" into the container's map, so it must come before the release; without it
    // the container would carry an empty Object1.
    object->Commit(0);
    object->Release();

    // Saved: 117 announces it, 118 carries the container file byte for byte.
    ASSERT_EQ(writeWithEmbeddings(made, path("saved.pgt").c_str()), 0);
    std::string container = readFile(made->tempContainer);
    EXPECT_EQ(container, "Object1=ole-data\n");
    EXPECT_EQ(readFile(path("saved.pgt")), header10() + embedInfo(1, 1) + shortRec(19, "") +
                                               longRec(118, container) + shortRec(14, ""));
    // Copied because the document is gone after DocFree, which drops the last reference to the
    // container and so removes its file.
    std::string madeTemp = made->tempContainer;
    DocFree(made);
    EXPECT_FALSE(std::filesystem::exists(madeTemp)); // deleted on release

    // Read back: the container is extracted and opened.
    DocFile* read = nullptr;
    ASSERT_EQ(DocOpen(path("saved.pgt").c_str(), TRUE, &read), 0);
    WORD type = 0;
    IOGetRecType(DocGetStream(read), &type);
    ASSERT_EQ(type, 117);
    ASSERT_EQ(DocReadEmbedInfo(read, DocGetStream(read)), 0);
    ASSERT_NE(read->embeddings, nullptr);
    EXPECT_EQ(readFile(read->tempContainer), container);

    // Attached to another document, an object keeps its number unless that
    // document already uses it.
    DocFile* other = nullptr;
    ASSERT_EQ(DocNew(FALSE, &other), 0);
    IStorage* got = nullptr;
    // Number 1 is free in the new document and is kept; on the second call it is taken, so the
    // copy becomes 2. Both hold the same text.
    EXPECT_EQ(DocAttachObjStorage(other, read, 1, &got), 1);
    EXPECT_EQ(DocAttachObjStorage(other, read, 1, &got), 2);
    ASSERT_NE(got, nullptr);
    auto* target = static_cast<FakeStorage*>(other->embeddings);
    EXPECT_EQ(target->children, (std::map<std::string, std::string>{{"Object1", "ole-data"},
                                                                    {"Object2", "ole-data"}}));
    EXPECT_EQ(other->embeddedCount, 2);
    // Released from the highest number down, which brings lastObject back from 2 to 0 and lets the
    // container go with the last object.
    DocReleaseObjNumber(other, 2, got);
    DocReleaseObjNumber(other, 1, got);
    EXPECT_EQ(other->lastObject, 0);
    EXPECT_EQ(other->embeddings, nullptr); // the last one gone, the storage with it
    DocFree(other);
    std::string readTemp = read->tempContainer;
    DocClose(read);
    DocRemoveTempFile(read);
    EXPECT_FALSE(std::filesystem::exists(readTemp));
    DocFree(read);
    // Holds only once all three documents are freed; a reference kept by any of them would leave
    // the count above zero.
    EXPECT_EQ(FakeStorage::live, 0);
    EXPECT_TRUE(queuedCodes().empty());
}

} // namespace
