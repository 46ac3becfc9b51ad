// Attributes through the class and the property handlers, overrides on the
// selection, capability bits, selection marks, and moves.
#include "objects/core/default_class_proc.h"
#include "objects/core/object_api.h"
#include "objects/core/object_edit.h"
#include "objects/core/object_geometry.h"
#include "objects/core/object_test_fixture.h"

#include <functional>
#include <string>

namespace {

constexpr WORD kBox = 38;

// A box with a fill colour (attribute 9) and bounds it moves itself.
struct BoxData {
    int32_t fill;
    GRRect frame;
    int32_t applied;
};

GRParam boxProc(UINT m, GRContext* c, GRObject* o, GRParam p1, GRParam p2) {
    logSent(m, kBox, o, p1, p2);
    auto* d = static_cast<BoxData*>(GRInstData(kBox, o));
    switch (m) {
    case GRM_GETATTR:
        if (p1 != 9)
            return 0;
        *reinterpret_cast<int32_t*>(p2) = d->fill;
        return 1;
    case GRM_SETATTR:
        if (p1 == 9)
            d->fill = static_cast<int32_t>(p2);
        return 0;
    case GRM_APPLYATTR:
        if (p1 != 9)
            return 0;
        d->applied = static_cast<int32_t>(p2);
        return 1;
    case GRM_GETBOUNDS:
        *reinterpret_cast<GRRect*>(p1) = d->frame;
        return 0;
    case GRM_MOVE: {
        auto* by = reinterpret_cast<const GRPoint*>(p1);
        d->frame.left += by->x;
        d->frame.right += by->x;
        d->frame.top += by->y;
        d->frame.bottom += by->y;
        return 0;
    }
    default:
        return GRDefaultProc(m, c, o, p1, p2);
    }
}

constexpr WORD kProp = 12;
GRParam propProc(UINT m, GRContext*, GRObject* o, GRParam p1, GRParam p2) {
    logSent(m, 100 + kProp, o, p1, p2);
    if (m == GRM_GETATTR && p1 == 50)
        *reinterpret_cast<int32_t*>(p2) = 123;
    return 0;
}

size_t countSent(UINT message, WORD by) {
    size_t n = 0;
    for (const SentMessage& s : sentLog())
        n += s.message == message && s.handledBy == by;
    return n;
}

class ObjectApiTest : public ObjectCoreTest {
protected:
    void SetUp() override {
        ObjectCoreTest::SetUp();
        ASSERT_EQ(GRRegisterClass(kBox, boxProc, 0, sizeof(BoxData)), 1);
        GRRegisterProperty(kProp, propProc);
    }
    GRObject* box(GRRect frame = {0, 10, 10, 0}) {
        GRObject* o = GRNewObject(&m_ctx, kBox);
        static_cast<BoxData*>(GRInstData(kBox, o))->frame = frame;
        return o;
    }
    BoxData& data(GRObject* o) { return *static_cast<BoxData*>(GRInstData(kBox, o)); }
};

TEST_F(ObjectApiTest, GetAttrAsksPropertiesWhenTheClassDoesNot) {
    GRObject* o = box();
    GRPropSet(o, kProp, 0);
    data(o).fill = 44;
    int32_t v = 0;
    EXPECT_EQ(GRGetAttr(o, 9, &v), 1);
    EXPECT_EQ(v, 44);
    EXPECT_EQ(countSent(GRM_GETATTR, 100 + kProp), 0u);
    EXPECT_EQ(GRGetAttr(o, 50, &v), 0);
    EXPECT_EQ(v, 123);
    EXPECT_EQ(GRGetAttr(nullptr, 9, &v), 0);
}

TEST_F(ObjectApiTest, SetAttrMarksChangedAndWidensOnlyForBoundsIds) {
    m_view.handleLogSize = GRPoint{3, 4};
    struct Case {
        WORD id;
        bool widens;
    };
    for (Case c : {Case{9, false}, Case{1, false}, Case{2, true}, Case{16, true}, Case{39, true},
                   Case{42, true}, Case{47, true}, Case{48, false}}) {
        GRObject* o = box();
        o->state = GR_STATE_HANDLES;
        o->state2 = 0;
        o->bounds = GRRect{0, 10, 10, 0};
        GRSetAttr(o, c.id, 7);
        EXPECT_NE(o->state & GR_STATE_REPAINT, 0) << c.id;
        EXPECT_NE(o->state2 & GR_STATE2_STALE, 0) << c.id;
        EXPECT_EQ((o->state2 & GR_STATE2_WIDENED) != 0, c.widens) << c.id;
        EXPECT_EQ(o->bounds.left, c.widens ? -3 : 0) << c.id;
        EXPECT_EQ(o->bounds.top, c.widens ? 14 : 10) << c.id;
    }
    GRObject* o = box();
    GRSetAttr(o, 9, 61);
    EXPECT_EQ(data(o).fill, 61);
    EXPECT_EQ(GRSetAttr(nullptr, 9, 1), 0);
}

TEST_F(ObjectApiTest, WideningSkipsMetafileViewsAndObjectsWithoutMarks) {
    m_view.handleLogSize = GRPoint{3, 4};
    GRObject* plain = box();
    plain->state2 = 0;
    GRMarkChanged(&m_ctx, plain, 1);
    EXPECT_EQ(plain->state2 & GR_STATE2_WIDENED, 0);

    m_view.deviceTech = VIEW_DEVICE_METAFILE;
    GRObject* marked = box();
    marked->state = GR_STATE_FRAME;
    marked->state2 = 0;
    GRMarkChanged(&m_ctx, marked, 1);
    EXPECT_EQ(marked->bounds.left, 0);
}

TEST_F(ObjectApiTest, ApplyAttrReachesOneObjectOrEverySelected) {
    GRObject* a = box();
    GRObject* b = box();
    GRObject* c = box();
    GRPropSet(a, kProp, 0);
    EXPECT_EQ(GRApplyAttr(a, 9, 5), 1);
    EXPECT_EQ(data(a).applied, 5);
    EXPECT_EQ(data(b).applied, 0);
    GRApplyAttr(a, 77, 1); // the class refuses: the properties get it
    EXPECT_EQ(countSent(GRM_APPLYATTR, 100 + kProp), 1u);

    SelAddObject(&m_ctx, a);
    SelAddObject(&m_ctx, c);
    sentLog().clear();
    EXPECT_EQ(GRApplyAttr(&m_ctx.selGroup, 9, 8), 1);
    EXPECT_EQ(data(a).applied, 8);
    EXPECT_EQ(data(b).applied, 0);
    EXPECT_EQ(data(c).applied, 8);
    // Front to back: c was made last, so it is in front of a.
    ASSERT_GE(sentLog().size(), 2u);
    EXPECT_EQ(sentLog()[0].object, c);
    EXPECT_EQ(GRApplyAttr(nullptr, 9, 1), 0);
}

TEST_F(ObjectApiTest, ApplyModesCombineAnswers) {
    GRObject* a = box();
    GRObject* b = box();
    auto answerOf = [](GRContext*, GRObject* o, GRParam) -> GRParam {
        return static_cast<BoxData*>(GRInstData(kBox, o))->fill;
    };
    data(a).fill = 1;
    data(b).fill = 2;
    EXPECT_EQ(GRApply(&m_ctx, &m_ctx.selGroup, 1, 3, answerOf, 0), 0); // no members
    SelAddObject(&m_ctx, a);
    SelAddObject(&m_ctx, b);
    EXPECT_EQ(GRApply(&m_ctx, &m_ctx.selGroup, 1, 3, answerOf, 0), 3);
    EXPECT_EQ(GRApply(&m_ctx, &m_ctx.selGroup, 2, 1, answerOf, 0), 1);
    EXPECT_EQ(GRApply(&m_ctx, a, 1, 3, answerOf, 0), 1);
    EXPECT_EQ(GRApply(&m_ctx, nullptr, 1, 3, answerOf, 0), 0);

    // A member may remove itself while the walk goes on.
    auto removeSelf = [](GRContext* c, GRObject* o, GRParam) -> GRParam {
        SelRemoveObject(c, o);
        GRRemoveObject(c, o);
        return 1;
    };
    EXPECT_EQ(GRApply(&m_ctx, &m_ctx.selGroup, 1, 3, removeSelf, 0), 1);
    EXPECT_EQ(listLength(), 0);
    EXPECT_EQ(GRSelCount(&m_ctx), 0);
}

TEST_F(ObjectApiTest, CapabilityBitsOnObjectsAndTheSelection) {
    GRObject* a = box();
    GRObject* b = box();
    EXPECT_EQ(GRGetObjFlags(&m_ctx.selGroup), 0);
    a->state = 0;
    GRSetObjFlags(a, 0xFE); // the visible bit goes
    EXPECT_EQ(a->capability, 0xFE);
    EXPECT_NE(a->state & GR_STATE_REPAINT, 0);

    b->state = 0;
    GRSetObjFlags(b, 0xFD); // visible stays: not marked
    EXPECT_EQ(b->state & GR_STATE_REPAINT, 0);

    SelAddObject(&m_ctx, a);
    SelAddObject(&m_ctx, b);
    EXPECT_EQ(GRGetObjFlags(&m_ctx.selGroup), 0xFD); // the front-most
    GRSetObjFlags(&m_ctx.selGroup, 0x0F);
    EXPECT_EQ(a->capability, 0x0F);
    EXPECT_EQ(b->capability, 0x0F);
    EXPECT_EQ(GRGetObjFlags(nullptr), 0);
}

TEST_F(ObjectApiTest, SelectionMarksByKind) {
    GRObject o{};
    struct Case {
        BYTE state;
        BYTE state2;
        int kinds;
        int has;
    };
    for (Case c : {Case{GR_STATE_HANDLES, 0, 1, 1}, Case{GR_STATE_HANDLES, 0, 2, 0},
                   Case{GR_STATE_FRAME, 0, 2, 1}, Case{0, GR_STATE2_HIGHLIGHT, 1, 1},
                   Case{0, GR_STATE2_HIGHLIGHT, 2, 1}, Case{0, GR_STATE2_HIGHLIGHT, 0, 0},
                   Case{GR_STATE_SELECTED, 0, 3, 0}}) {
        o.state = c.state;
        o.state2 = c.state2;
        EXPECT_EQ(SelHasMarks(&o, c.kinds), c.has) << int(c.state) << "/" << c.kinds;
    }
    EXPECT_EQ(SelHasMarks(nullptr, 3), 0);
    EXPECT_EQ(GRIsSelected(nullptr), 0);
}

TEST_F(ObjectApiTest, MoveHonoursTheMovableBitAndClampsTo32Bits) {
    GRObject* o = box({10, 20, 30, 0});
    GRPropSet(o, kProp, 0);
    struct Case {
        BYTE capability;
        GRPoint by;
        GRRect expect;
    };
    const int32_t top = INT32_MAX;
    for (Case c : {Case{0xFF, {5, 0}, {15, 20, 35, 0}}, Case{0xFF, {0, -5}, {15, 15, 35, -5}},
                   Case{0xF7, {5, 0}, {15, 15, 35, -5}}, Case{0xF7, {5, 5}, {15, 15, 35, -5}},
                   Case{0xFF, {0, top}, {15, top, 35, top - 20}}}) {
        o->capability = c.capability;
        o->state2 |= GR_STATE2_STALE;
        sentLog().clear();
        GRMove(o, c.by.x, c.by.y);
        const GRRect& f = data(o).frame;
        EXPECT_EQ(f.left, c.expect.left);
        EXPECT_EQ(f.top, c.expect.top);
        EXPECT_EQ(f.right, c.expect.right);
        EXPECT_EQ(f.bottom, c.expect.bottom);
        // Linked objects hear of every move request.
        EXPECT_EQ(countSent(GRM_MOVE, 100 + kProp), 0u); // property 12 is no link list
    }
    GRPropSet(o, GR_PROP_CONNECTOR_LINKS, 0);
    GRRegisterProperty(GR_PROP_CONNECTOR_LINKS, propProc);
    GRPropRemove(o, GR_PROP_CONNECTOR_LINKS);
    GRPropSet(o, GR_PROP_CONNECTOR_LINKS, 0);
    sentLog().clear();
    o->capability = 0xF7;
    GRMove(o, 1, 0);
    EXPECT_EQ(countSent(GRM_MOVE, 100 + kProp), 2u); // both handlers of the list
    GRRegisterProperty(GR_PROP_CONNECTOR_LINKS, nullptr);
    EXPECT_EQ(GRMove(nullptr, 1, 1), 0);
}

TEST_F(ObjectApiTest, BoundsAreCachedAndAtLeastOneUnit) {
    GRObject* o = box({5, 5, 5, 5});
    GRRect r{};
    GRObjBounds(&m_ctx, o, &o->bounds);
    EXPECT_EQ(o->bounds.right, 6);
    EXPECT_EQ(o->bounds.top, 6);
    EXPECT_EQ(o->state2 & GR_STATE2_STALE, 0);
    data(o).frame = GRRect{0, 100, 100, 0};
    GRGetBounds(o, &r); // cache still valid
    EXPECT_EQ(r.right, 6);
    o->state |= GR_STATE_REPAINT;
    GRRefreshBounds(&m_ctx, o, 0); // repaint due, but bounds not stale
    EXPECT_EQ(o->bounds.right, 6);
    GRObjChanged(o);
    GRRefreshBounds(&m_ctx, o, 0);
    EXPECT_EQ(o->bounds.right, 100);
    EXPECT_EQ(o->state & GR_STATE_REPAINT, 0);
    GRGetBounds(nullptr, &r);
    EXPECT_EQ(r.right, 0);
}

TEST_F(ObjectApiTest, SendersCarryTheirMessageAndArguments) {
    GRObject* o = box();
    static const int32_t four[4] = {1, 2, 3, 4};
    struct Case {
        const char* name;
        std::function<void(GRObject*)> send;
        UINT message;
        GRParam p1, p2;
    };
    const Case cases[] = {
        {"Paint", [&](GRObject* x) { GRPaint(&m_ctx, x, 0x14); }, GRM_PAINT, 0x14, 0},
        {"GetGeom", [](GRObject* x) { GRGetGeom(x, 3, nullptr); }, GRM_GETGEOM, 3, 0},
        {"ShowCaret", [](GRObject* x) { GRShowCaret(x, 1); }, GRM_SHOWCARET, 1, 0},
        {"IsText", [](GRObject* x) { GRIsText(x); }, GRM_ISTEXT, 0, 0},
        {"CanSelect", [](GRObject* x) { GRCanSelect(x); }, GRM_CANSELECT, 0, 0},
        {"LinkNotify", [](GRObject* x) { GRLinkNotify(7, x, 8); }, GRM_LINKINFO, 8, 7},
        {"HasLink", [](GRObject* x) { GRHasLinkData(x, 1); }, GRM_HASLINKDATA, 1, 0},
        {"ReadLink9", [](GRObject* x) { GRReadLinkRec(x, nullptr, 12, 0x90004); }, GRM_READLINK, 0,
         12},
        {"ReadLink10", [](GRObject* x) { GRReadLinkRec(x, nullptr, 12, 0xA0000); }, GRM_READLINK, 0,
         0x1000C},
        {"Invalidate", [](GRObject* x) { GRInvalidateLayout(x); }, GRM_LAYOUTSTALE, 0, 0},
        {"Send84", [](GRObject* x) { GRSend84(x, four, 9); }, 84, reinterpret_cast<GRParam>(four),
         9},
        {"Send151", [](GRObject* x) { GRSend151(x, 5); }, 151, 5, 0},
        {"Query141", [](GRObject* x) { GRQuery141(x); }, 141, 0, 0},
        {"TextAttr", [](GRObject* x) { GRSetTextAttr(x, 3, 4); }, GRM_SETTEXTATTR, 3, 4},
    };
    for (const Case& c : cases) {
        sentLog().clear();
        c.send(o);
        bool seen = false;
        for (const SentMessage& s : sentLog())
            if (s.handledBy == kBox && s.message == c.message && s.object == o)
                seen = s.p1 == c.p1 && s.p2 == c.p2;
        EXPECT_TRUE(seen) << c.name;
        if (std::string(c.name) != "Paint") {
            sentLog().clear();
            c.send(nullptr); // null-safe
            EXPECT_TRUE(sentLog().empty()) << c.name;
        }
    }
    char text[4] = "abc";
    EXPECT_EQ(GRSendOrig1001(nullptr, text), 0);
    EXPECT_EQ(text[0], '\0');
    EXPECT_EQ(GRSupports83(o), 0);
    EXPECT_EQ(GRCountLinked(o), 0);
}

TEST_F(ObjectApiTest, AlignSelectionUsesTheSelectionOutline) {
    // A stand-in selection class that reports the outline of its members.
    ASSERT_EQ(GRRegisterClass(
                  GR_CLASS_SELGROUP,
                  [](UINT m, GRContext*, GRObject*, GRParam p1, GRParam) -> GRParam {
                      if (m == GRM_GETGEOMBOUNDS)
                          *reinterpret_cast<GRRect*>(p1) = GRRect{0, 100, 100, 0};
                      return 0;
                  },
                  0, 0),
              1);
    GRObject* a = box({10, 40, 30, 20});
    GRObject* b = box({50, 90, 60, 80});
    GRObject* c = box({70, 20, 80, 10});
    SelAddObject(&m_ctx, a);
    SelAddObject(&m_ctx, b);
    EXPECT_EQ(GRAlignSelection(&m_ctx.selGroup, 8 | 1), 1);
    EXPECT_EQ(data(a).frame.left, 0);
    EXPECT_EQ(data(a).frame.top, 100);
    EXPECT_EQ(data(b).frame.left, 0);
    EXPECT_EQ(data(b).frame.top, 100);
    EXPECT_EQ(data(c).frame.left, 70); // not selected
    EXPECT_EQ(GRAlignSelection(a, 8), 0);
    GRRegisterClass(GR_CLASS_SELGROUP, nullptr, 0, 0);
}

} // namespace
