// Presentations in database notes, against a real database file through the
// groupware client bound at run time: the item layout at the 15,000-byte
// edges, reads, seeks and resets across items, a whole presentation written
// into a note and read back, a note that lost an item, and the binding's
// stand-ins for a client without entries and for no client at all.
#include "presentation/db_notes.h"

#include "presentation/pages.h"
#include "presentation/presentation.h"
#include "presentation/presentation_test_support.h"
#include "presentation/presentation_reader.h"
#include "presentation/presentation_writer.h"
#include "shell/document_container.h"
#include "shell/debug_trace.h"
#include "shell/error_queue.h"
#include "shell/memory_manager.h"
#include "shell/registry_paths.h"

#include "platform/testkit/temp_dir.h"
#include "platform/testkit/temp_registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Byte i is the low byte of i * 131 + seed * (i / 256). The first term repeats every 256 bytes,
// and the seed term shifts each block, so data put back in the wrong place shows: with seed 7,
// byte 0 is 0 and byte 256 is 7. The first 256 bytes are the same for every seed.
std::vector<BYTE> pattern(size_t n, unsigned seed = 7) {
    std::vector<BYTE> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = BYTE((i * 131 + seed * (i >> 8)) & 0xFF);
    return v;
}

// A file that can't be opened gives an empty vector, so callers have to check the size themselves.
std::vector<BYTE> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class DbNotes : public prstest::PresentationTest {
protected:
    void SetUp() override {
        prstest::PresentationTest::SetUp();
        // The root must be set before the client is bound, since the binding looks for the client
        // under the registry's LocalPath.
        useRoot(std::getenv("PGT_ROOT") ? std::getenv("PGT_ROOT") : ".");
        ASSERT_EQ(TessaryEnsureLoaded(), 1) << "the run-time copy of the client binds";
        ASSERT_EQ(DbOpenDatabase((dir.path() / "notes.db").c_str(), &db), 0);
    }
    void TearDown() override {
        // db is 0 when SetUp stopped early or a test has closed the database itself. The close
        // comes before the binding is reset, so it goes through the client that opened the
        // database.
        if (db)
            DbCloseDatabase(db);
        TessaryResetBinding();
        PrefResetRegistryCaches();
        prstest::PresentationTest::TearDown();
    }
    // The installation the binding looks in.
    void useRoot(const std::string& root) {
        // A run binds only once, so both the binding and the cached registry values are dropped;
        // otherwise a new root would have no effect.
        TessaryResetBinding();
        PrefResetRegistryCaches();
        HKEY key = nullptr;
        ASSERT_TRUE(PrefRegCreateKey(HKEY_LOCAL_MACHINE, PREF_COMPONENTS_KEY, &key));
        RegCloseKey(key);
        // The path is made absolute because PGT_ROOT may be relative and the fallback is ".".
        ASSERT_TRUE(PrefRegSetString(HKEY_LOCAL_MACHINE, PREF_COMPONENTS_KEY, "LocalPath",
                                     std::filesystem::absolute(root).c_str()));
    }
    DWORD newNote() {
        DWORD note = 0;
        EXPECT_EQ(DbNoteCreate(db, &note), 0);
        return note;
    }
    // The value of an item after its type word; empty when it is missing.
    std::vector<BYTE> item(DWORD note, const char* name, bool* found = nullptr) {
        WORD type = 0;
        DWORD block = 0, length = 0;
        // Any status other than 0 counts as a missing item, not just DB_STATUS_ITEM_NOT_FOUND.
        bool there = DbItemInfo(note, name, &type, &block, &length) == 0;
        if (found)
            *found = there;
        if (!there)
            return {};
        auto* p = static_cast<const BYTE*>(DbLockObject(block));
        // The length from DbItemInfo includes the two-byte type word, so a full data item reports
        // 15012 and yields 15010 bytes here. The copy is made while the block is still locked.
        std::vector<BYTE> v(p + 2, p + length);
        DbUnlockObject(block);
        return v;
    }
    // Writes bytes through an owned stream and closes it; answers the
    // note's id.
    DWORD store(const std::vector<BYTE>& bytes) {
        DWORD note = newNote();
        DbNoteItemStream* s = nullptr;
        EXPECT_EQ(DbItemStreamOpen(note, 1, &s), 0);
        EXPECT_EQ(DbItemStreamWrite(s, bytes.data(), DWORD(bytes.size())), 0);
        DWORD id = 0;
        // The id is fetched before the close, because closing an owning stream closes the note and
        // its handle with it.
        DbNoteGetId(note, &id);
        EXPECT_EQ(DbItemStreamClose(s), 0) << "updates and closes the note";
        DbItemStreamFree(s);
        return id;
    }
    DWORD reopen(DWORD id) {
        DWORD note = 0;
        EXPECT_EQ(DbNoteOpen(db, id, 0, &note), 0);
        return note;
    }

    testkit::TempRegistry registry;
    testkit::TempDir dir;
    DWORD db = 0;
};

TEST_F(DbNotes, ItemsAreCutAtFifteenThousandBytesAndTheLengthIsTenDigits) {
    DWORD note = newNote();
    DbNoteItemStream* s = nullptr;
    // With ownsNote 0 the note stays the test's own, so it is closed by hand after the stream is
    // freed.
    ASSERT_EQ(DbItemStreamOpen(note, 0, &s), 0);
    std::vector<BYTE> data = pattern(15001);
    // Exactly one full item: the second item must not appear until there is a byte to put in it.
    ASSERT_EQ(DbItemStreamWrite(s, data.data(), 15000), 0);
    std::vector<BYTE> first = item(note, "PGT00000");
    ASSERT_EQ(first.size(), 15010u) << "ten header bytes and the data";
    EXPECT_EQ(first[0], 9);
    // The string ends at the terminator stored after the name, which is byte 9; the data starts at
    // byte 10.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&first[1])), "PGT00000");
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 15000, first.begin() + 10));
    std::vector<BYTE> length = item(note, "PGT_LEN");
    EXPECT_EQ(std::string(length.begin(), length.end()), "0000015000");
    bool found = true;
    item(note, "PGT00001", &found);
    EXPECT_FALSE(found);

    ASSERT_EQ(DbItemStreamWrite(s, &data[15000], 1), 0);
    // Ten header bytes and the one data byte past the edge.
    EXPECT_EQ(item(note, "PGT00001", &found).size(), 11u);
    EXPECT_TRUE(found);
    // The length item is already current after each write, without a close or an update of the
    // note.
    length = item(note, "PGT_LEN");
    EXPECT_EQ(std::string(length.begin(), length.end()), "0000015001");
    DbItemStreamFree(s);
    DbNoteClose(note);
}

TEST_F(DbNotes, ReadsAndSeeksAcrossItemsOfANoteReadBackFromTheFile) {
    // 40000 bytes make items of 15000, 15000 and 10000, so the last one is short.
    std::vector<BYTE> data = pattern(40000);
    DWORD note = reopen(store(data));
    DbNoteItemStream* s = nullptr;
    ASSERT_EQ(DbItemStreamOpen(note, 1, &s), 0);
    EXPECT_EQ(s->totalLength, 40000u);

    // Origin 0 counts from the start, 1 from the current position and 2 from the end. The rows run
    // in order on one stream and the third depends on the second: its read ends at 14990 + 30 =
    // 15020, and 5 back is 15015.
    struct Case {
        LONG offset;
        WORD origin;
        DWORD position;
        WORD want; // bytes asked for
        WORD got;  // bytes there
    } cases[] = {
        {0, 0, 0, 100, 100},            // the start
        {14990, 0, 14990, 30, 30},      // across the first edge
        {-5, 1, 15015, 10, 10},         // back from the current position
        {29995, 0, 29995, 10, 10},      // across the second edge
        {-10, 2, 39990, 100, 10},       // the short last item: what is there
        {0, 2, 40000, 10, 0},           // the end
        {20000, 0, 20000, 20000, 20000} // a long read over two items
    };
    for (const Case& c : cases) {
        DWORD position = 0;
        ASSERT_EQ(DbItemStreamSeek(s, c.offset, c.origin, &position), 0) << c.offset;
        EXPECT_EQ(position, c.position);
        std::vector<BYTE> out(c.want);
        WORD got = 0;
        ASSERT_EQ(DbItemStreamRead(s, out.data(), c.want, &got), 0) << c.offset;
        // Reading short or at the end is a success with a smaller count, so the count is checked
        // before that many bytes are compared.
        ASSERT_EQ(got, c.got) << c.offset;
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + got, data.begin() + c.position))
            << c.offset;
    }
    EXPECT_NE(DbItemStreamSeek(s, 0, 7, nullptr), 0) << "an unknown origin";
    DbItemStreamFree(s);
}

TEST_F(DbNotes, ResetDeletesEveryDataItemAndKeepsTheLengthUntilTheNextWrite) {
    // 35000 bytes fill items 0 and 1 and put 5000 bytes into item 2, hence the three names below.
    DWORD note = reopen(store(pattern(35000)));
    DbNoteItemStream* s = nullptr;
    ASSERT_EQ(DbItemStreamOpen(note, 1, &s), 0);
    ASSERT_EQ(DbItemStreamReset(s), 0);
    for (const char* name : {"PGT00000", "PGT00001", "PGT00002"}) {
        bool found = true;
        item(note, name, &found);
        EXPECT_FALSE(found) << name;
    }
    std::vector<BYTE> length = item(note, "PGT_LEN");
    EXPECT_EQ(std::string(length.begin(), length.end()), "0000035000");
    // After a reset, writing starts again at position 0 and the total restarts with it, giving 3
    // and not 35003.
    ASSERT_EQ(DbItemStreamWrite(s, "abc", 3), 0);
    length = item(note, "PGT_LEN");
    EXPECT_EQ(std::string(length.begin(), length.end()), "0000000003");
    DbItemStreamFree(s);
}

// Written items stay with the open note until it is updated; the update
// puts every item into the file at once, as a second connection sees.
TEST_F(DbNotes, ANoteChangesInTheFileOnlyWhenUpdated) {
    // Both patterns have the same length, so only the contents tell the old note from the new one.
    std::vector<BYTE> before = pattern(40000), after = pattern(40000, 9);
    const DWORD id = store(before);
    DWORD other = 0;
    ASSERT_EQ(DbOpenDatabase((dir.path() / "notes.db").c_str(), &other), 0);
    auto readBack = [&](DWORD db) {
        DWORD note = 0;
        EXPECT_EQ(DbNoteOpen(db, id, 0, &note), 0);
        DbNoteItemStream* s = nullptr;
        EXPECT_EQ(DbItemStreamOpen(note, 1, &s), 0);
        // Sized by the length the note claims. If its items hold less, the rest stays zero and the
        // comparison fails.
        std::vector<BYTE> out(s ? s->totalLength : 0);
        for (DWORD at = 0; s && at < out.size();) {
            WORD got = 0;
            // The count is a WORD, so the read goes in chunks of at most 30000: here 30000, then
            // 10000.
            EXPECT_EQ(DbItemStreamRead(s, out.data() + at, WORD(std::min<size_t>(out.size() - at, 30000)), &got), 0);
            // A read that gets nothing would never advance, so the loop has to stop here.
            if (got == 0)
                break;
            at += got;
        }
        DbItemStreamFree(s);
        return out;
    };

    DWORD note = reopen(id);
    DbNoteItemStream* s = nullptr;
    // The stream doesn't own the note, which leaves the moment of the update to the test.
    ASSERT_EQ(DbItemStreamOpen(note, 0, &s), 0);
    ASSERT_EQ(DbItemStreamWrite(s, after.data(), DWORD(after.size())), 0);
    EXPECT_EQ(readBack(other), before) << "not updated yet";
    ASSERT_EQ(DbNoteUpdate(note, 0), 0);
    EXPECT_EQ(readBack(other), after);
    DbItemStreamFree(s);
    DbNoteClose(note);
    DbCloseDatabase(other);
}

// The record stream over a note: the sample written into one holds the
// bytes of the plain file, reads back as a presentation, and a note that
// lost an item is refused.
TEST_F(DbNotes, APresentationInANoteIsThePlainFileAndReadsBack) {
    const char* root = std::getenv("PGT_ROOT");
    ASSERT_NE(root, nullptr);
    std::string sample = std::string(root) + "/samples/sample.prs";
    ASSERT_TRUE(std::filesystem::exists(sample)) << sample << " is built with the player";
    PrsDoc* doc = PrsOpenFile(sample.c_str(), nullptr, nullptr);
    ASSERT_NE(doc, nullptr);
    std::string plain = (dir.path() / "plain.prs").string();
    ASSERT_EQ(PrsSaveToFile(doc, plain.c_str(), 0, 0), 0);

    DWORD note = newNote();
    DbNoteItemStream* s = nullptr;
    ASSERT_EQ(DbItemStreamOpen(note, 1, &s), 0);
    DocFile* file = nullptr;
    // From here the stream belongs to the file: DocFree closes it and writes the note, so the test
    // never frees it.
    ASSERT_EQ(DocNewOnDbItem(s, &file), 0);
    ASSERT_EQ(PrsWriteDocument(doc, file), 0);
    DWORD id = 0;
    // Taken while the note is still open, since DocFree closes it.
    DbNoteGetId(note, &id);
    ASSERT_EQ(DocFree(file), 0) << "closing writes the note";
    PrsDestroy(doc);
    ASSERT_NE(id, 0u);

    std::vector<BYTE> expected = fileBytes(plain);
    ASSERT_GT(expected.size(), DB_ITEM_DATA) << "the sample spans more than one item";
    DWORD again = reopen(id);
    std::vector<BYTE> stored;
    // Items are read by name until the first missing number, bypassing the stream, so its reading
    // code can't hide a mistake in its writing.
    for (WORD i = 0;; ++i) {
        char name[9];
        DbItemName(i, name);
        bool found = false;
        std::vector<BYTE> v = item(again, name, &found);
        if (!found)
            break;
        // Drops the ten header bytes, leaving only the record stream's bytes.
        stored.insert(stored.end(), v.begin() + 10, v.end());
    }
    EXPECT_EQ(stored, expected);

    EXPECT_EQ(ErrQueueEntry(0), nullptr) << "writing left no message " << (ErrQueueEntry(0) ? ErrQueueEntry(0)->code : 0);
    ErrClearQueue();
    ASSERT_EQ(DbItemStreamOpen(again, 1, &s), 0);
    ASSERT_EQ(DocOpenOnDbItem(s, &file), 0);
    PrsDoc* read = PrsOpenDoc(file, nullptr, nullptr);
    ASSERT_NE(read, nullptr);
    const ErrEntry* message = ErrQueueEntry(0);
    EXPECT_EQ(message, nullptr) << "the presentation reads without message " << (message ? message->code : 0);
    EXPECT_GE(PrsPageCount(PrsGetPageList(read, PRS_LIST_PAGES)), 5);
    PrsDestroy(read);

    // The same note without its second item.
    DWORD damaged = reopen(id);
    // Only the open note loses the item; it is never updated, and the stream below works on the
    // same handle. The first item and PGT_LEN remain, so opening the document still succeeds and
    // the gap shows only on loading.
    ASSERT_EQ(DbItemDelete(damaged, "PGT00001"), 0);
    ASSERT_EQ(DbItemStreamOpen(damaged, 1, &s), 0);
    ASSERT_EQ(DocOpenOnDbItem(s, &file), 0);
    PrsSummary summary{};
    PrsCreateBlock block{};
    block.printInit = 1;
    block.doc = file;
    // Creating and loading are separate steps here, so that the load's own result can be checked.
    PrsDoc* broken = PrsCreate(&block, nullptr);
    ASSERT_NE(broken, nullptr);
    EXPECT_NE(PrsLoad(broken, DocGetStream(file), "note", &summary, 0, nullptr, nullptr), 0)
        << "a note that lost an item is refused";
    PrsDestroy(broken);
}

TEST_F(DbNotes, TheBindingStandsInForMissingEntriesAndReportsAMissingClient) {
    // Static, because a lambda passed as a plain function pointer can't capture; cleared in case
    // the test runs again in the same process.
    static std::vector<std::string> boxes;
    boxes.clear();
    DbgSetBoxProc([](HWND, const char* text, const char* caption, UINT) {
        boxes.push_back(std::string(caption) + ": " + text);
        return 7;
    });
    // Closed through the working client before the binding is replaced; the zero keeps TearDown
    // from closing it again.
    DbCloseDatabase(db);
    db = 0;

    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    useRoot(std::string(cwd) + "/partial_client");
    ASSERT_EQ(TessaryEnsureLoaded(), 1) << "a client that starts binds";
    DWORD note = 0;
    // The 7 is what the box procedure above returns, passed on as the call's status. The database
    // handle 1 is arbitrary, since no real client entry is reached.
    EXPECT_EQ(DbNoteCreate(1, &note), 7) << "the stand-in answers with the box";
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "API: [DB] Tessary API not available");

    useRoot((dir.path() / "no client").string());
    // Emptied first, so that entry 0 below can only come from the failed binding.
    ErrClearQueue();
    EXPECT_EQ(TessaryEnsureLoaded(), 0);
    WORD code = 0, flags = 0;
    ASSERT_TRUE(ErrPeekQueue(0, &code, &flags));
    EXPECT_EQ(code, DB_ERR_CLIENT);
}

} // namespace
