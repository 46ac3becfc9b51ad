// Property handlers, per-object property lists and the string property.
#include "objects/core/default_class_proc.h"
#include "objects/core/object_test_fixture.h"

#include "shell/record_stream_test_support.h"

#include <cstring>

namespace {

constexpr WORD kPlain = 39;

GRParam plainProc(UINT m, GRContext* c, GRObject* o, GRParam p1, GRParam p2) {
    if (m == GRM_COPYFROM)
        return 1;
    return GRDefaultProc(m, c, o, p1, p2);
}

// Handler for ids 16 and 22 in these tests: logs and, on free, checks that
// its entry is still in the list.
bool g_foundOwnValueOnFree = false;
GRParam loggingHandler(UINT m, GRContext*, GRObject* o, GRParam p1, GRParam p2) {
    logSent(m, 100, o, p1, p2);
    if (m == GRM_FREEDATA)
        g_foundOwnValueOnFree = GRPropHas(o, 16) || GRPropHas(o, 22);
    return static_cast<GRParam>(m);
}

std::vector<WORD> ids(const GRObject* o) {
    std::vector<WORD> out;
    WORD id = 0;
    GRParam value = 0;
    for (int n = 1; GRPropNth(o, n, &id, &value); ++n)
        out.push_back(id);
    return out;
}

class PropertyListTest : public ObjectCoreTest {
protected:
    void SetUp() override {
        ObjectCoreTest::SetUp();
        ASSERT_EQ(GRRegisterClass(kPlain, plainProc, 0, 4), 1);
        GRRegisterProperty(16, loggingHandler);
        GRRegisterProperty(22, loggingHandler);
        GRRegisterProperty(23, nullptr);
        GRRegisterStringProp();
        m_obj = GRNewObject(&m_ctx, kPlain);
        ASSERT_NE(m_obj, nullptr);
    }
    GRObject* m_obj = nullptr;
};

TEST_F(PropertyListTest, SetKeepsOneEntryPerIdInOrderOfFirstSetting) {
    GRPropSet(m_obj, 23, 5);
    GRPropSet(m_obj, 23, 9);
    EXPECT_EQ(ids(m_obj), std::vector<WORD>{23});
    EXPECT_EQ(GRPropGet(m_obj, 23), 9);

    GRPropSet(m_obj, 16, 1);
    GRPropSet(m_obj, 22, 2);
    GRPropSet(m_obj, 27, 0);
    GRPropSet(m_obj, 16, 3);
    EXPECT_EQ(ids(m_obj), (std::vector<WORD>{23, 16, 22, 27}));
    EXPECT_EQ(GRPropTail(m_obj)->id, 27);
    EXPECT_EQ(GRGetPropList(m_obj)->id, 23);
}

TEST_F(PropertyListTest, RemoveFreesWhileListedAndClearsTheBitWhenEmpty) {
    GRPropSet(m_obj, 16, 1);
    GRPropSet(m_obj, 22, 2);
    GRPropSet(m_obj, 23, 3);
    g_foundOwnValueOnFree = false;
    GRPropRemove(m_obj, 22);
    EXPECT_TRUE(g_foundOwnValueOnFree);
    EXPECT_EQ(ids(m_obj), (std::vector<WORD>{16, 23}));
    GRPropRemove(m_obj, 99); // absent: nothing
    GRPropRemove(m_obj, 16);
    EXPECT_NE(m_obj->state2 & GR_STATE2_HAS_PROPS, 0);
    GRPropRemove(m_obj, 23);
    EXPECT_EQ(m_obj->state2 & GR_STATE2_HAS_PROPS, 0);
    EXPECT_EQ(m_obj->properties, nullptr);
}

TEST_F(PropertyListTest, ValuesAndAbsence) {
    GRPropSet(m_obj, 23, (5 << 16) | 3);
    EXPECT_EQ(GRPropGetHigh(m_obj, 23), 5);
    EXPECT_EQ(GRPropGetLow(m_obj, 23), 3);
    EXPECT_EQ(GRPropGet(m_obj, 24), 0);
    EXPECT_EQ(GRPropGet(nullptr, 23), 0);
    EXPECT_EQ(GRPropHas(nullptr, 23), 0);
    EXPECT_EQ(GRPropSet(nullptr, 23, 1), nullptr);
    // Pointer values survive whole on 64-bit builds.
    static int target;
    GRPropSet(m_obj, 23, reinterpret_cast<GRParam>(&target));
    EXPECT_EQ(reinterpret_cast<int*>(GRPropGet(m_obj, 23)), &target);

    WORD id = 7;
    GRParam value = 7;
    EXPECT_EQ(GRPropNth(m_obj, 2, &id, &value), 0);
    EXPECT_EQ(id, 0);
    EXPECT_EQ(value, 0);

    // Without the has-properties bit the list does not count.
    m_obj->state2 &= static_cast<BYTE>(~GR_STATE2_HAS_PROPS);
    EXPECT_EQ(GRPropHas(m_obj, 23), 0);
}

TEST_F(PropertyListTest, HandlersAreCopiedWhenTheEntryIsMade) {
    GRPropSet(m_obj, 23, 1); // no handler yet
    GRRegisterProperty(23, loggingHandler);
    sentLog().clear();
    EXPECT_EQ(GRPropSend(GRM_MOVE, &m_ctx, m_obj, 0, 0), 0);
    EXPECT_TRUE(sentLog().empty());

    EXPECT_EQ(GRPropSetHandler(m_obj, 23, loggingHandler), 1);
    EXPECT_EQ(GRPropSetHandler(m_obj, 24, loggingHandler), 0);
    EXPECT_EQ(GRPropSend(GRM_MOVE, &m_ctx, m_obj, 4, 5), GRM_MOVE);
    ASSERT_EQ(sentLog().size(), 1u);
    EXPECT_EQ(sentLog()[0].p1, 4);
    GRRegisterProperty(23, nullptr);
}

TEST_F(PropertyListTest, SendAnswersTheLastEntry) {
    GRPropSet(m_obj, 16, 0);
    GRPropSet(m_obj, 23, 0); // no handler: its answer is 0
    EXPECT_EQ(GRPropSend(GRM_MOVE, &m_ctx, m_obj, 0, 0), 0);
    GRPropSet(m_obj, 22, 0);
    EXPECT_EQ(GRPropSend(GRM_MOVE, &m_ctx, m_obj, 0, 0), GRM_MOVE);
    EXPECT_EQ(GRSendToPropHandler(GRM_SCALE, &m_ctx, m_obj, 16, 0, 0), GRM_SCALE);
    EXPECT_EQ(GRSendToPropHandler(GRM_SCALE, &m_ctx, m_obj, 40, 0, 0), 0);
}

TEST_F(PropertyListTest, FreeAllSendsFreeDataToEachHandlerOnce) {
    GRPropSet(m_obj, 16, 1);
    GRPropSet(m_obj, 23, 2);
    GRPropSet(m_obj, 22, 3);
    sentLog().clear();
    GRPropFreeAll(m_obj);
    EXPECT_EQ(sentLog().size(), 2u);
    EXPECT_EQ(m_obj->properties, nullptr);
    EXPECT_EQ(m_obj->state2 & GR_STATE2_HAS_PROPS, 0);
    GRPropFreeAll(m_obj); // twice is harmless
}

TEST_F(PropertyListTest, StringPropertyIsOwnedCopiedAndFreed) {
    char text[] = "Title";
    EXPECT_EQ(GRSetStringProp(m_obj, text), 1);
    text[0] = 'X';
    EXPECT_STREQ(GRGetStringProp(m_obj), "Title");
    EXPECT_EQ(GRSetStringProp(m_obj, "Other"), 1);
    EXPECT_STREQ(GRGetStringProp(m_obj), "Other");

    GRObject* clone = GRClone(&m_ctx, m_obj, 0);
    ASSERT_NE(clone, nullptr);
    ASSERT_NE(GRGetStringProp(clone), nullptr);
    EXPECT_NE(GRGetStringProp(clone), GRGetStringProp(m_obj));
    EXPECT_STREQ(GRGetStringProp(clone), "Other");

    EXPECT_EQ(GRSetStringProp(m_obj, ""), 1);
    EXPECT_EQ(GRPropHas(m_obj, GR_PROP_STRING), 0);
    EXPECT_EQ(GRSetStringProp(clone, nullptr), 1);
    EXPECT_EQ(GRGetStringProp(clone), nullptr);

    // Destruction frees the string through the handler.
    GRSetStringProp(clone, "gone");
    GRDestroyObject(&m_ctx, &m_ctx.head, clone);
    EXPECT_EQ(listLength(), 1);
}

class StringPropertyReadTest : public streamtest::StreamTest {
protected:
    void SetUp() override {
        StreamTest::SetUp();
        GRRegisterStringProp();
        m_obj = GRObject{};
        GRInitHeader(&m_obj, kPlain, nullptr, nullptr);
    }
    void TearDown() override {
        GRPropFreeAll(&m_obj);
        StreamTest::TearDown();
    }
    GRObject m_obj{};
};

TEST_F(StringPropertyReadTest, RecordBodyBecomesTheStringOrIsRefused) {
    struct Case {
        std::string body;
        int result;
        const char* value;
    } cases[] = {
        {std::string("Title\0", 6), 0, "Title"},
        {std::string("A\0junk", 6), 0, "A"},
        {"Title", IO_ERR_BAD_LENGTH, nullptr}, // no terminating zero
        {"", IO_ERR_BAD_LENGTH, nullptr},
        {std::string("\0", 1), 0, nullptr}, // empty: absent
    };
    for (const Case& c : cases) {
        GRPropFreeAll(&m_obj);
        IOStream* s = openBytes(streamtest::shortRec(1527, c.body));
        ASSERT_NE(s, nullptr);
        WORD type = 0;
        ASSERT_EQ(IOGetRecType(s, &type), 0);
        ASSERT_EQ(type, 1527);
        EXPECT_EQ(GRSendToPropHandler(GRM_READ, nullptr, &m_obj, GR_PROP_STRING,
                                      reinterpret_cast<GRParam>(s), 0),
                  c.result);
        if (c.value)
            EXPECT_STREQ(GRGetStringProp(&m_obj), c.value);
        else
            EXPECT_EQ(GRGetStringProp(&m_obj), nullptr);
        IOClose(s, TRUE);
    }
}

} // namespace
