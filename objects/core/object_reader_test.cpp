// Reading objects from record bytes built here: object records by type, the
// records that follow an object, damaged lengths and unknown classes.
#include "objects/core/default_class_proc.h"
#include "objects/core/object_api.h"
#include "objects/core/object_reader.h"
#include "objects/core/object_test_fixture.h"

#include "shell/error_queue.h"
#include "shell/memory_item_stream.h"

#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr WORD kShape = 2, kTable = 21, kConnector = 31, kButton = 30;
constexpr WORD kNeverRegistered = 33;
constexpr WORD kShowProp = 16;

// A shape's body: four i16 (left, top, right, bottom); a first value of
// -1 makes the class refuse the record.
struct ShapeData {
    int16_t box[4];
};

GRParam shapeProc(UINT m, GRContext* c, GRObject* o, GRParam p1, GRParam p2) {
    switch (m) {
    case GRM_READ: {
        logSent(m, o->classId, o, p1, p2);
        auto* s = reinterpret_cast<IOStream*>(p1);
        auto* d = static_cast<ShapeData*>(o->instance);
        if (IOReadData(s, sizeof d->box, d->box) != 0 || d->box[0] == -1)
            return 0;
        return reinterpret_cast<GRParam>(o);
    }
    case GRM_GETBOUNDS: {
        auto* d = static_cast<ShapeData*>(o->instance);
        *reinterpret_cast<GRRect*>(p1) = GRRect{d->box[0], d->box[1], d->box[2], d->box[3]};
        return 1;
    }
    case GRM_SETATTR:
    case GRM_SETCOLORS:
    case GRM_READLINK:
        logSent(m, o->classId, o, p1, p2);
        if (m == GRM_SETCOLORS)
            logSent(0, 0, o, *reinterpret_cast<const WORD*>(p1), 0); // the first index
        return 1;
    case GRM_READEXTRA:
        logSent(m, kButton, o, p1, p2);
        return 0;
    default:
        return GRDefaultProc(m, c, o, p1, p2);
    }
}

GRParam showPropProc(UINT m, GRContext*, GRObject* o, GRParam p1, GRParam p2) {
    if (m == GRM_READ) {
        logSent(m, kShowProp + 100, o, p1, p2);
        BYTE b = 0;
        IOReadData(reinterpret_cast<IOStream*>(p1), 1, &b);
        GRPropSet(o, kShowProp, b);
    }
    return 0;
}

// Builds a page of records.
class Page {
public:
    Page& rec(WORD type, const std::string& body) {
        put16(type);
        put16(static_cast<WORD>(body.size()));
        m_bytes += body;
        return *this;
    }
    Page& longRec(WORD type, const std::string& body) {
        put16(static_cast<WORD>(type | IO_REC_LONG));
        put16(static_cast<WORD>(body.size()));
        put16(static_cast<WORD>(body.size() >> 16));
        m_bytes += body;
        return *this;
    }
    Page& shape(WORD type, int16_t l, int16_t t, int16_t r, int16_t b) {
        std::string body;
        for (int16_t v : {l, t, r, b}) {
            body += char(v & 0xFF);
            body += char((v >> 8) & 0xFF);
        }
        return rec(type, body);
    }
    const std::string& bytes() const { return m_bytes; }

private:
    void put16(WORD v) {
        m_bytes += char(v & 0xFF);
        m_bytes += char(v >> 8);
    }
    std::string m_bytes;
};

std::string f64(double v) {
    std::string s(8, '\0');
    std::memcpy(s.data(), &v, 8);
    return s;
}

class ObjectReaderTest : public ObjectCoreTest {
protected:
    void SetUp() override {
        ObjectCoreTest::SetUp();
        ErrClearQueue();
        for (WORD id : {kShape, kTable, kConnector, kButton})
            ASSERT_EQ(GRRegisterClass(id, shapeProc, 0, sizeof(ShapeData)), 1);
        GRRegisterStringProp();
        GRRegisterProperty(kShowProp, showPropProc);
    }
    void TearDown() override {
        if (m_stream)
            IOClose(m_stream, TRUE);
        for (GRObject* o = m_ctx.head; o; o = o->next)
            GRPropFreeAll(o);
        ErrClearQueue();
        ObjectCoreTest::TearDown();
    }
    IOStream* open(const Page& page, DWORD version = IO_VERSION_10_4) {
        m_item = std::make_unique<MemoryItemStream>(
            reinterpret_cast<const uint8_t*>(page.bytes().data()), page.bytes().size());
        EXPECT_EQ(IOOpenOnStorage(m_item.get(), nullptr, &m_stream), 0);
        IOBeginRead(m_stream);
        IOSetVersion(m_stream, version);
        return m_stream;
    }
    // Reads object records until an ending record that is no object; the
    // type of that record is left in *end.
    int readAll(IOStream* s, WORD* end = nullptr) {
        int made = 0;
        int rc = IOCatchErrJump(s, [&] {
            for (;;) {
                WORD type = 0;
                IOGetRecType(s, &type);
                if (GRClassFromRecType(type) == 0) {
                    if (end)
                        *end = type;
                    return 0;
                }
                if (GRReadObject(&m_ctx, s, type))
                    ++made;
            }
        });
        EXPECT_EQ(rc, 0);
        return made;
    }
    std::vector<SentMessage> sent(UINT message) const {
        std::vector<SentMessage> out;
        for (const SentMessage& m : sentLog())
            if (m.message == message)
                out.push_back(m);
        return out;
    }
    std::unique_ptr<MemoryItemStream> m_item;
    IOStream* m_stream = nullptr;
};

TEST_F(ObjectReaderTest, ClassesFromRecordTypes) {
    struct Case {
        WORD type;
        WORD classId;
    } cases[] = {{50, 0},     {52, 2},  {73, 23}, {74, 0},   {75, 25},  {79, 29},  {80, 21},
                 {91, 17},    {36, 22}, {41, 22}, {710, 22}, {711, 22}, {1000, 0}, {1031, 31},
                 {1499, 499}, {5, 0},   {501, 0}, {504, 0},  {49, 0},   {81, 0},   {1500, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(GRClassFromRecType(c.type), c.classId) << c.type;
}

TEST_F(ObjectReaderTest, FollowingRecordsAttachToTheObject) {
    Page page;
    page.shape(52, 0, 10, 20, 0)
        .rec(43, f64(0.375))
        .rec(44, std::string("\x2A\x00", 2))
        .rec(600, "unused")
        .rec(45, std::string(12, 'L'))
        .rec(1516, std::string("\x05", 1))
        .rec(1527, std::string("name\0", 5))
        .rec(7, "")
        .rec(3, "");
    IOStream* s = open(page);
    WORD end = 0;
    EXPECT_EQ(readAll(s, &end), 1);
    EXPECT_EQ(end, 3); // the ending record stays pending
    ASSERT_EQ(listLength(), 1);
    GRObject* o = m_ctx.head;
    EXPECT_EQ(o->classId, kShape);
    EXPECT_TRUE(o->state & GR_STATE_REPAINT);
    EXPECT_TRUE(o->state2 & GR_STATE2_STALE);

    auto attrs = sent(GRM_SETATTR);
    ASSERT_EQ(attrs.size(), 2u);
    EXPECT_EQ(attrs[0].p1, 109);
    EXPECT_EQ(attrs[0].p2, 37);
    EXPECT_EQ(attrs[1].p1, 108);
    EXPECT_EQ(attrs[1].p2, 42);
    auto links = sent(GRM_READLINK);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].p2, 12 | (1 << 16));
    EXPECT_EQ(GRPropGet(o, kShowProp), 5);
    EXPECT_STREQ(GRGetStringProp(o), "name");
    ASSERT_EQ(sent(GRM_READEXTRA).size(), 1u);
    EXPECT_EQ(sent(GRM_READEXTRA)[0].p2, reinterpret_cast<GRParam>(o));
}

TEST_F(ObjectReaderTest, Record43Forms) {
    struct Case {
        std::string body;
        GRParam value;
    } cases[] = {
        {std::string("\x4B\x00", 2), 75},
        {f64(0.375), 37},
        {f64(1.0), 100},
        {f64(1e300), 100}, // out of range: no undefined conversion
        {std::string(4, '\x01'), 100},
        {std::string(20, '\x01'), 100},
        {"", 100},
    };
    for (const Case& c : cases) {
        sentLog().clear();
        Page page;
        page.shape(52, 0, 1, 1, 0).rec(43, c.body).rec(4, "");
        IOStream* s = open(page);
        readAll(s);
        auto attrs = sent(GRM_SETATTR);
        ASSERT_EQ(attrs.size(), 1u);
        EXPECT_EQ(attrs[0].p2, c.value) << c.body.size();
        IOClose(s, TRUE);
        m_stream = nullptr;
    }
}

TEST_F(ObjectReaderTest, RunEndsAtTheNextObjectAndFileOrderStacksFrontLast) {
    Page page;
    page.shape(52, 0, 1, 1, 0).shape(80, 1, 2, 2, 1).shape(1031, 2, 3, 3, 2).rec(10, "");
    IOStream* s = open(page);
    WORD end = 0;
    EXPECT_EQ(readAll(s, &end), 3);
    EXPECT_EQ(end, 10);
    ASSERT_EQ(listLength(), 3);
    EXPECT_EQ(m_ctx.head->classId, kConnector); // the last read is in front
    EXPECT_EQ(GRObjectAt(&m_ctx, 1)->classId, kShape);
    EXPECT_EQ(GRObjectAt(&m_ctx, 2)->classId, kTable);
}

TEST_F(ObjectReaderTest, UnknownAndRefusedObjectsLeaveNothingAndAreSkipped) {
    Page page;
    page.shape(1000 + kNeverRegistered, 0, 1, 1, 0) // never registered
        .rec(43, std::string("\x10\x00", 2))        // belongs to nothing: skipped
        .shape(1060, 0, 1, 1, 0)                    // class 60: beyond the table
        .shape(52, -1, 0, 0, 0)                     // the class refuses it
        .shape(51, 0, 1, 1, 0)                      // the selection group is never stored
        .shape(1001, 0, 1, 1, 0)
        .shape(52, 0, 5, 5, 0)
        .rec(3, "");
    IOStream* s = open(page);
    int made = IOCatchErrJump(s, [&] {
        int n = 0;
        for (;;) {
            WORD type = 0;
            IOGetRecType(s, &type);
            if (type == 3)
                return n;
            if (GRClassFromRecType(type) == 0) {
                IOSkipRec(s);
                continue;
            }
            n += GRReadObject(&m_ctx, s, type) ? 1 : 0;
        }
    });
    EXPECT_EQ(made, 1);
    ASSERT_EQ(listLength(), 1);
    GRRect b{};
    GRGetBounds(m_ctx.head, &b);
    EXPECT_EQ(b.top, 5);
    EXPECT_TRUE(sent(GRM_SETATTR).empty());
}

TEST_F(ObjectReaderTest, ReadFromFileWithUnregisteredClassSkipsTheRecord) {
    Page page;
    page.shape(52, 0, 1, 1, 0).rec(3, "");
    IOStream* s = open(page);
    GRObject holder{};
    GRInitHeader(&holder, 0, &m_ctx, nullptr);
    EXPECT_EQ(GRReadFromFile(&holder, s, kNeverRegistered), -1);
    WORD type = 0;
    EXPECT_EQ(IOGetRecType(s, &type), 0);
    EXPECT_EQ(type, 3);
}

TEST_F(ObjectReaderTest, ColourIndicesOnlyWithAColourMapAndAtMost32Bytes) {
    const WORD map[] = {1, 9};
    struct Case {
        const WORD* map;
        size_t bytes;
        bool applied;
        int result;
    } cases[] = {
        {map, 4, true, 0},
        {map, 32, true, 0},
        {nullptr, 4, false, 0},
        {map, 33, false, GR_ERR_BAD_RECORD},
        {map, 3000, false, GR_ERR_BAD_RECORD},
    };
    for (const Case& c : cases) {
        sentLog().clear();
        m_view.colorMap = c.map;
        std::string indices(c.bytes, '\0');
        indices[0] = 7;
        Page page;
        page.shape(52, 0, 1, 1, 0);
        if (c.bytes > 0xFFFF / 2)
            page.longRec(89, indices);
        else
            page.rec(89, indices);
        page.rec(43, std::string("\x20\x00", 2)).rec(3, "");
        IOStream* s = open(page);
        EXPECT_EQ(readAll(s), 1);
        auto colours = sent(GRM_SETCOLORS);
        ASSERT_EQ(colours.size(), c.applied ? 1u : 0u) << c.bytes;
        if (c.applied) {
            EXPECT_EQ(colours[0].p2, GRParam(c.bytes));
            EXPECT_EQ(sent(0)[0].p1, 7);
        }
        // The record after a refused one is still read.
        EXPECT_EQ(sent(GRM_SETATTR).size(), 1u) << c.bytes;

        // Called directly on the record, the reader says why it refused.
        Page alone;
        alone.rec(89, indices).rec(3, "");
        IOStream* t = nullptr;
        MemoryItemStream item(reinterpret_cast<const uint8_t*>(alone.bytes().data()),
                              alone.bytes().size());
        ASSERT_EQ(IOOpenOnStorage(&item, nullptr, &t), 0);
        IOBeginRead(t);
        WORD type = 0;
        IOGetRecType(t, &type);
        EXPECT_EQ(GRReadColorIndices(m_ctx.head, t), c.result) << c.bytes;
        IOClose(t, TRUE);
        IOClose(s, TRUE);
        m_stream = nullptr;
        while (m_ctx.head)
            GRDestroyObject(&m_ctx, &m_ctx.head, m_ctx.head);
    }
}

TEST_F(ObjectReaderTest, OversizedAndDamagedFollowingRecords) {
    Page page;
    page.shape(52, 0, 1, 1, 0)
        .rec(44, std::string("\x01\x02\x03", 3)) // not a u16: ignored
        .longRec(45, std::string(70000, 'x'))    // beyond a link block
        .rec(1540, "property 40: no handler table slot")
        .rec(1531, "no handler registered")
        .rec(43, std::string("\x21\x00", 2))
        .rec(4, "");
    IOStream* s = open(page);
    EXPECT_EQ(readAll(s), 1);
    EXPECT_TRUE(sent(GRM_READLINK).empty());
    auto attrs = sent(GRM_SETATTR);
    ASSERT_EQ(attrs.size(), 1u);
    EXPECT_EQ(attrs[0].p1, 109);
    EXPECT_EQ(attrs[0].p2, 0x21);
}

TEST_F(ObjectReaderTest, PathTextRecordGoesToTheTextBlockSetter) {
    static int calls = 0;
    static DWORD length = 0;
    static bool answer = true;
    calls = 0;
    GRSetPathTextProc([](GRObject*, const BYTE*, DWORD n) {
        ++calls;
        length = n;
        return answer ? 1 : 0;
    });
    for (bool ok : {true, false}) {
        answer = ok;
        Page page;
        page.shape(52, 0, 1, 1, 0).rec(85, std::string(9, 'p')).rec(3, "");
        IOStream* s = open(page);
        EXPECT_EQ(readAll(s), ok ? 1 : 0);
        EXPECT_EQ(listLength(), ok ? 1 : 0); // a failed path deletes the object
        EXPECT_EQ(length, 9u);
        IOClose(s, TRUE);
        m_stream = nullptr;
        while (m_ctx.head)
            GRDestroyObject(&m_ctx, &m_ctx.head, m_ctx.head);
    }
    EXPECT_EQ(calls, 2);
    GRSetPathTextProc(nullptr);
}

TEST_F(ObjectReaderTest, TruncatedPageUnwindsThroughTheJump) {
    Page page;
    page.shape(52, 0, 1, 1, 0).rec(43, std::string("\x20\x00", 2));
    std::string cut = page.bytes() + std::string("\x2B\x00\x10", 3); // a header cut short
    Page raw;
    IOStream* s = nullptr;
    MemoryItemStream item(reinterpret_cast<const uint8_t*>(cut.data()), cut.size());
    ASSERT_EQ(IOOpenOnStorage(&item, nullptr, &s), 0);
    IOBeginRead(s);
    int rc = IOCatchErrJump(s, [&] {
        WORD type = 0;
        IOGetRecType(s, &type);
        GRReadObject(&m_ctx, s, type);
        return 0;
    });
    EXPECT_NE(rc, 0);
    EXPECT_EQ(listLength(), 1); // what was read stays on the page
    IOClose(s, TRUE);
}

} // namespace
