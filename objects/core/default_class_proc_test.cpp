// Fallback answers of the default class procedure.
#include "objects/core/default_class_proc.h"
#include "objects/core/object_test_fixture.h"

namespace {

constexpr WORD kPlain = 46;    // passes everything to the default
constexpr WORD kColoured = 47; // answers attributes 1, 9 and 10

GRParam plainProc(UINT m, GRContext* c, GRObject* o, GRParam p1, GRParam p2) {
    logSent(m, kPlain, o, p1, p2);
    if (m == GRM_GETBOUNDS) {
        *reinterpret_cast<GRRect*>(p1) = GRRect{100, 50, 200, 0};
        return 5;
    }
    return GRDefaultProc(m, c, o, p1, p2);
}

int32_t g_colours[3];

GRParam colouredProc(UINT m, GRContext* c, GRObject* o, GRParam p1, GRParam p2) {
    if (m == GRM_GETATTR) {
        int idx = p1 == 1 ? 0 : p1 == 9 ? 1 : p1 == 10 ? 2 : -1;
        if (idx < 0)
            return 0;
        *reinterpret_cast<int32_t*>(p2) = g_colours[idx];
        return 1;
    }
    return GRDefaultProc(m, c, o, p1, p2);
}

GRParam hostProc(void* data, GRContext*, UINT code, GRParam arg, GRObject* o) {
    *static_cast<GRObject**>(data) = o;
    return code == 1080 && arg == 0 ? 99 : 0;
}

class DefaultProcTest : public ObjectCoreTest {
protected:
    void SetUp() override {
        ObjectCoreTest::SetUp();
        ASSERT_EQ(GRRegisterClass(kPlain, plainProc, 0, 4), 1);
        ASSERT_EQ(GRRegisterClass(kColoured, colouredProc, 0, 4), 1);
    }
};

TEST_F(DefaultProcTest, PlainAnswers) {
    GRObject* o = GRNewObject(&m_ctx, kPlain);
    struct Case {
        UINT message;
        GRParam answer;
    };
    for (Case c :
         {Case{GRM_CANDELETE, 1}, Case{GRM_CANSELECT, 1}, Case{GRM_ISTEXT, 0},
          Case{GRM_GETCOLORS, 0}, Case{GRM_TOCURVE, 0}, Case{GRM_HASLINKDATA, 0},
          Case{GRM_HITREGION, 0}, Case{93, 0}, Case{94, 0}, Case{GRM_PAINT, 0}, Case{1001, 0}})
        EXPECT_EQ(GRObjSendMsg(c.message, o, 0, 0), c.answer) << c.message;
}

TEST_F(DefaultProcTest, FrameBoundsAreTheBounds) {
    GRObject* o = GRNewObject(&m_ctx, kPlain);
    GRRect r{};
    EXPECT_EQ(GRObjSendMsg(GRM_GETFRAMEBOUNDS, o, reinterpret_cast<GRParam>(&r), 0), 5);
    EXPECT_EQ(r.right, 200);
}

TEST_F(DefaultProcTest, CloneAndCopyIntoFailWhenCopyFromFails) {
    // The plain class does not answer 62, so every copy fails and the
    // half-made copy goes again.
    GRObject* o = GRNewObject(&m_ctx, kPlain);
    EXPECT_EQ(GRSendMsg(GRM_CLONE, &m_ctx, o, 0, 0), 0);
    EXPECT_EQ(GRSendMsg(GRM_COPYINTO, &m_ctx, o, 0, 0), 0);
    EXPECT_EQ(GRSendMsg(GRM_COPYINTOEX, &m_ctx, o, 0, 0), 0);
    EXPECT_EQ(listLength(), 1);
}

TEST_F(DefaultProcTest, DestroyRunsTheClassFreeData) {
    GRObject* o = GRNewObject(&m_ctx, kPlain);
    GRRemoveObject(&m_ctx, o);
    sentLog().clear();
    EXPECT_EQ(GRSendMsg(GRM_DESTROY, &m_ctx, o, 0, 0), 0);
    ASSERT_EQ(sentLog().size(), 2u);
    EXPECT_EQ(sentLog()[1].message, GRM_FREEDATA);
}

TEST_F(DefaultProcTest, CollectColoursMarksLibraryIndicesInCountingPassOnly) {
    GRObject* o = GRNewObject(&m_ctx, kColoured);
    g_colours[0] = 3;
    g_colours[1] = 383;
    g_colours[2] = 384; // past the library
    auto usage = std::make_unique<GRColorUsage>();
    usage->mode = 2;
    GRObjSendMsg(GRM_COLLECTCOLORS, o, 0, reinterpret_cast<GRParam>(usage.get()));
    for (BYTE b : usage->used)
        ASSERT_EQ(b, 0);
    usage->mode = 1;
    GRObjSendMsg(GRM_COLLECTCOLORS, o, 0, reinterpret_cast<GRParam>(usage.get()));
    int marked = 0;
    for (BYTE b : usage->used)
        marked += b;
    EXPECT_EQ(marked, 2);
    EXPECT_EQ(usage->used[3], 1);
    EXPECT_EQ(usage->used[383], 1);

    // An object that answers no colour attribute marks index 0 for none.
    GRObject* plain = GRNewObject(&m_ctx, kPlain);
    usage->used[0] = 0;
    GRObjSendMsg(GRM_COLLECTCOLORS, plain, 0, reinterpret_cast<GRParam>(usage.get()));
    EXPECT_EQ(usage->used[0], 1);
}

TEST_F(DefaultProcTest, HostNotifyAndPropertyPassOn) {
    GRObject* seen = nullptr;
    m_view.hostProc = hostProc;
    m_view.hostData = &seen;
    GRObject* o = GRNewObject(&m_ctx, kPlain);
    EXPECT_EQ(GRObjSendMsg(GRM_HOSTNOTIFY, o, 0, 0), 99);
    EXPECT_EQ(seen, o);

    static int s_seen = 0;
    s_seen = 0;
    GRRegisterProperty(9, [](UINT m, GRContext*, GRObject*, GRParam p1, GRParam p2) -> GRParam {
        if (m == 131)
            s_seen = static_cast<int>(p1 + p2);
        return 7;
    });
    GRPropSet(o, 9, 0);
    EXPECT_EQ(GRObjSendMsg(131, o, 2, 3), 0);
    EXPECT_EQ(s_seen, 5);
}

TEST_F(DefaultProcTest, AlignMovesByTheOffset) {
    static GRPoint s_moved{};
    constexpr WORD kMovable = 48;
    GRRegisterClass(
        kMovable,
        [](UINT m, GRContext* c, GRObject* o, GRParam p1, GRParam p2) -> GRParam {
            if (m == GRM_GETBOUNDS) {
                *reinterpret_cast<GRRect*>(p1) = GRRect{10, 40, 30, 20};
                return 0;
            }
            if (m == GRM_MOVE) {
                s_moved = *reinterpret_cast<GRPoint*>(p1);
                return 0;
            }
            return GRDefaultProc(m, c, o, p1, p2);
        },
        0, 0);
    GRObject* o = GRNewObject(&m_ctx, kMovable);
    GRRect target{0, 100, 50, 60};
    s_moved = GRPoint{};
    GRObjSendMsg(GRM_ALIGN, o, 8 | 1, reinterpret_cast<GRParam>(&target));
    EXPECT_EQ(s_moved.x, -10);
    EXPECT_EQ(s_moved.y, 60);
}

} // namespace
