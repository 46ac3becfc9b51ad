// The selection set of a context: selecting and deselecting with the lone
// selected object told and the last hit object kept; the selection marks
// by kind, drawn and erased in XOR only while the view draws marks and
// held over a paint; and copies made into another context.
#include "objects/classes/classes_canvas_fixture.h"

#include "objects/core/default_class_proc.h"
#include "objects/core/object_core.h"
#include "objects/core/object_lists.h"
#include "objects/core/property_lists.h"
#include "objects/core/selection_tracking.h"
#include "objects/core/tool_machine.h"
#include "objects/core/view_context.h"
#include "objects/core/view_props.h"

#include <string>
#include <vector>

using namespace classtest;

namespace {

constexpr WORD kProbe = 47;
std::string g_sole; // "a1 b0 ...": the objects told they stand alone, with the flag
// Both records are globals because the procedures that write them are plain functions. SetUp
// clears them, as they would otherwise carry over from one test to the next.
int g_selectionNotices = 0;

// Null gives '-', the same sign the step table uses for no object.
char nameOf(const GRObject* o) {
    return o ? static_cast<char>(o->bounds.left) : '-';
}

// An object named by a letter (its bounds' left) that notes being told it
// is the only one selected.
GRParam probeProc(UINT message, GRContext* context, GRObject* object, GRParam p1, GRParam p2) {
    if (message == GRM_SOLESELECT) {
        g_sole += std::string(g_sole.empty() ? "" : " ") + nameOf(object) + (p1 ? '1' : '0');
        return 0;
    }
    // Answering from the stored rectangle keeps the letter in its left edge, which nameOf relies
    // on.
    if (message == GRM_GETBOUNDS || message == GRM_GETGEOMBOUNDS) {
        *reinterpret_cast<GRRect*>(p1) = object->bounds;
        return 1;
    }
    return GRDefaultProc(message, context, object, p1, p2);
}

// Only selection notices are counted; every code gets the answer 0.
GRParam countingHost(void*, GRContext*, UINT code, GRParam, GRObject*) {
    if (code == TRK_NOTIFY_SELECTION)
        ++g_selectionNotices;
    return 0;
}

// Adds a probe class and a counting host to the canvas fixture, so a test can see whom a selection
// call told and how often the host heard of it, besides the object states and the pixels.
class SelectionSetTest : public CanvasClassesTest {
protected:
    void SetUp() override {
        CanvasClassesTest::SetUp();
        ASSERT_EQ(GRRegisterClass(kProbe, probeProc, 0, 0), 1);
        m_view.hostProc = countingHost;
        g_sole.clear();
        g_selectionNotices = 0;
    }
    // The class is unregistered only after the base teardown, so that probes still alive until
    // then keep their procedure.
    void TearDown() override {
        CanvasClassesTest::TearDown();
        GRRegisterClass(kProbe, nullptr, 0, 0);
    }
    // The letter becomes the left edge, so 'a' gives the bounds 97 to 98. New objects go to the
    // head of the list, which makes the last probe created the front-most.
    GRObject* probe(char name) {
        GRObject* o = GRNewObject(&m_ctx, kProbe);
        if (o) {
            o->bounds = GRRect{name, 10, name + 1, 0};
            o->capability |= GR_CAP_SELECTABLE;
        }
        return o;
    }
    // The list runs from front to back, so each letter is inserted at the beginning to give the
    // order of creation: c, b, a in the list reads "abc".
    std::string selected() const {
        std::string s;
        for (GRObject* o = m_ctx.head; o; o = o->next)
            if (o->state & GR_STATE_SELECTED)
                s.insert(s.begin(), nameOf(o)); // back-most first
        return s;
    }
    // Returns a copy of the pixels, so an earlier snapshot stays as it was while drawing goes on.
    std::vector<uint32_t> canvas() const { return m_canvas->image().pixels; }
    GRObject* box(GRRect r) {
        GRStyleBlock style{};
        GRShapeDefaultStyle(&m_ctx, &style);
        return GRShapeCreate(&m_ctx, &r, &style);
    }
};

TEST_F(SelectionSetTest, SelectingAndDeselectingTellTheLoneObjectAndKeepTheLastHit) {
    GRObject* a = probe('a');
    GRObject* b = probe('b');
    GRObject* c = probe('c'); // front-most
    ASSERT_TRUE(a && b && c);
    GRObject* objects[] = {a, b, c};
    // Maps 'a', 'b' and 'c' to indexes 0 to 2, and '-' to null.
    auto obj = [&](char n) { return n == '-' ? nullptr : objects[n - 'a']; };
    enum Op { Select, Remove, Deselect, DeselectAll, SelectAll, RemoveSelection, Hit };
    struct Step {
        Op op;
        char target;
        const char* selected; // back-most first
        char lastHit;
        const char* sole;
        int notices;
    };
    // The steps build on each other: each starts from the selection and last hit that the one
    // before left, so a step cannot be moved or dropped alone. SelectAll goes from the front: c is
    // first and told it stands alone, b joining takes that back, and a comes last and becomes the
    // last hit, with one notice for each. Of the ways to deselect, only SelDeselect notifies the
    // host here.
    const Step steps[] = {
        {Select, 'a', "a", 'a', "a1", 1}, // the one selected last is the last hit
        {Select, 'b', "ab", 'b', "a0", 1}, // a stood alone until now
        {Select, 'c', "abc", 'c', "", 1},
        {Hit, 'b', "abc", 'b', "", 0},
        {Deselect, 'b', "ac", 'c', "", 1}, // the last hit goes to the front-most left
        {Remove, 'c', "a", 'a', "a1", 0},  // a stands alone again
        {Deselect, 'a', "", '-', "a0", 1}, // nothing left to be the last hit
        {SelectAll, '-', "abc", 'a', "c1 c0", 3},
        {Hit, 'a', "abc", 'a', "", 0},
        {RemoveSelection, '-', "", '-', "", 0},
        {Select, 'b', "b", 'b', "b1", 1},
        {DeselectAll, '-', "", '-', "b0", 0},
        {Remove, 'b', "", '-', "", 0}, // not selected: nothing happens
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "op " << s.op << " on " << s.target);
        // Cleared for each step, so that the expectations cover only what this step caused.
        g_sole.clear();
        g_selectionNotices = 0;
        switch (s.op) {
        case Select: SelSelect(obj(s.target)); break;
        case Remove: SelRemove(&m_ctx, obj(s.target)); break;
        case Deselect: SelDeselect(obj(s.target)); break;
        case DeselectAll: SelDeselectAll(&m_ctx); break;
        case SelectAll: SelSelectAll(&m_ctx); break;
        // Passing the selection group itself stands for all its members. Three were selected, so
        // none of them is told anything about standing alone.
        case RemoveSelection: SelRemove(&m_ctx, &m_ctx.selGroup); break;
        // Sets the field directly, as if the object had just been hit.
        case Hit: m_view.lastHit = obj(s.target); break;
        }
        EXPECT_EQ(selected(), s.selected);
        EXPECT_EQ(nameOf(m_view.lastHit), s.lastHit);
        EXPECT_EQ(g_sole, s.sole);
        EXPECT_EQ(g_selectionNotices, s.notices);
        // The context's active selection is the group exactly while something is selected, and
        // null otherwise.
        EXPECT_EQ(m_ctx.activeSel, *s.selected ? &m_ctx.selGroup : nullptr);
    }
    // With no object there is nothing to deselect; the call just has to return.
    SelDeselect(nullptr);
}

TEST_F(SelectionSetTest, MarksByKindDrawAndEraseOnlyWhileTheViewDrawsMarks) {
    GRObject* o = box({40, 120, 160, 40});
    ASSERT_NE(o, nullptr);
    // Each kind of mark has its own bit, and the kinds are spread over two state bytes, so a case
    // keeps a pointer to the byte along with the bit.
    struct Case {
        int kind;
        BYTE* bits;
        BYTE bit;
    };
    const Case cases[] = {
        {1, &o->state, GR_STATE_HANDLES},
        {2, &o->state, GR_STATE_FRAME},
        {3, &o->state2, GR_STATE2_HIGHLIGHT},
        {7, &o->state, GR_STATE_HANDLES}, // any other kind is the handles
    };
    // The box itself is never painted, so any difference from this picture comes from marks.
    const std::vector<uint32_t> blank = canvas();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.kind);
        SelShowObjMarks(o, k.kind);
        EXPECT_TRUE(*k.bits & k.bit);
        const std::vector<uint32_t> shown = canvas();
        EXPECT_NE(shown, blank) << "the mark was not drawn";
        // Marks are drawn in XOR, so drawing one a second time would wipe it out and the picture
        // would no longer equal the first one.
        SelShowObjMarks(o, k.kind); // shown already: not drawn again
        EXPECT_EQ(canvas(), shown);
        SelHideObjMarks(o, k.kind);
        EXPECT_FALSE(*k.bits & k.bit);
        EXPECT_EQ(canvas(), blank) << "the mark was not erased";

        // Recorded and forgotten without drawing.
        SelSetObjMarks(o, k.kind);
        // Here the bit alone changes. The canvas is compared after both calls, since a single XOR
        // drawing by either of them would leave a mark behind.
        EXPECT_TRUE(*k.bits & k.bit);
        SelForgetObjMarks(o, k.kind);
        EXPECT_FALSE(*k.bits & k.bit);
        EXPECT_EQ(canvas(), blank);

        // Shown during a paint: remembered, drawn once the paint is over.
        m_ctx.paintingFlag = true;
        SelShowObjMarks(o, k.kind);
        // The bit stays clear while the mark is held back, because it tells what is on the screen
        // now, not what was asked for.
        EXPECT_FALSE(*k.bits & k.bit);
        EXPECT_EQ(canvas(), blank);
        m_ctx.paintingFlag = false;
        ViewShowAllMarks(&m_ctx);
        EXPECT_TRUE(*k.bits & k.bit);
        EXPECT_EQ(canvas(), shown);
        // Takes the mark down again so that the next part starts from a blank canvas.
        SelHideObjMarks(o, k.kind);
        // Shown and hidden again during a paint: nothing comes back.
        m_ctx.paintingFlag = true;
        SelShowObjMarks(o, k.kind);
        SelHideObjMarks(o, k.kind);
        m_ctx.paintingFlag = false;
        ViewShowAllMarks(&m_ctx);
        EXPECT_FALSE(*k.bits & k.bit);
        EXPECT_EQ(canvas(), blank);

        // A view that draws no marks leaves everything alone.
        ViewSetProp(&m_view, VIEW_PROP_DRAW_MARKS, 0);
        SelShowObjMarks(o, k.kind);
        SelSetObjMarks(o, k.kind);
        // With marks turned off, even SelSetObjMarks, which draws nothing anyway, does not record
        // the bit.
        EXPECT_FALSE(*k.bits & k.bit);
        EXPECT_EQ(canvas(), blank);
        // Turned on again for the next kind in the loop.
        ViewSetProp(&m_view, VIEW_PROP_DRAW_MARKS, 1);
    }
    SelShowObjMarks(nullptr, 1);
    SelHideObjMarks(nullptr, 1);
}

TEST_F(SelectionSetTest, HandlesOfTheSelectionOrOfEveryObject) {
    GRObject* a = box({10, 60, 60, 10});
    GRObject* b = box({80, 60, 130, 10});
    GRObject* c = box({10, 150, 60, 100});
    ASSERT_TRUE(a && b && c);
    const std::vector<uint32_t> blank = canvas();
    // An empty selection must draw nothing.
    SelShowHandles(&m_ctx); // nothing selected
    EXPECT_EQ(canvas(), blank);
    SelAddObject(&m_ctx, a);
    SelAddObject(&m_ctx, c);
    // One digit each for a, b and c, 1 while its handles are shown.
    auto handles = [&] {
        std::string s;
        for (GRObject* o : {a, b, c})
            s += (o->state & GR_STATE_HANDLES) ? '1' : '0';
        return s;
    };
    SelShowHandles(&m_ctx);
    EXPECT_EQ(handles(), "101");
    // a and c have their handles already and must be skipped, or the XOR would remove them from
    // the screen while their bits stayed set.
    SelShowAllHandles(&m_ctx); // only b is drawn now
    EXPECT_EQ(handles(), "111");
    // Only the selected a and c lose their handles; b keeps those it got from the call for every
    // object.
    SelHideHandles(&m_ctx);
    EXPECT_EQ(handles(), "010");
    SelHideAllHandles(&m_ctx);
    EXPECT_EQ(handles(), "000");
    // The canvas is blank only if every handle was drawn and erased equally often, which the bits
    // alone would not show.
    EXPECT_EQ(canvas(), blank) << "handles left on the screen";
}

TEST_F(SelectionSetTest, ResizingARectangleByEachHandle) {
    struct Case {
        WORD handle;
        GRPoint offset;
        bool snap; // to a grid of 10, from the points (p1, p2) below
        int result;
        GRRect want;
    };
    // In the order left, top, right, bottom. Handles 1 to 8 go round from the top left corner by
    // way of the top, right, bottom and left sides, and 9 is the whole rectangle. Handle 1 with
    // offset (10, 5) moves left to 20 and top to 55. With (40, -40) left would become 50, past
    // right at 40, and top 10, below bottom at 20, so the call answers 0.
    const GRRect r{10, 50, 40, 20};
    const Case cases[] = {
        {1, {10, 5}, false, 1, {20, 55, 40, 20}}, {2, {10, 5}, false, 1, {10, 55, 40, 20}},
        {3, {10, 5}, false, 1, {10, 55, 50, 20}}, {4, {10, 5}, false, 1, {10, 50, 50, 20}},
        {5, {10, 5}, false, 1, {10, 50, 50, 25}}, {6, {10, 5}, false, 1, {10, 50, 40, 25}},
        {7, {10, 5}, false, 1, {20, 50, 40, 25}}, {8, {10, 5}, false, 1, {20, 50, 40, 20}},
        // The whole rectangle grows by the offset on each side.
        {9, {10, 5}, false, 1, {0, 55, 50, 15}},
        // Turned inside out both ways: refused, the rectangle kept.
        {1, {40, -40}, false, 0, r},
        {5, {0, 0}, true, 1, {10, 50, 50, 10}},
        {9, {0, 0}, true, 1, {0, 60, 50, 10}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "handle " << k.handle << (k.snap ? " snapped" : ""));
        m_view.currentHandle = k.handle;
        m_view.snapOn = k.snap;
        m_view.gridSpacing = k.snap ? GRPoint{10, 10} : GRPoint{};
        GRRect got = r;
        // When snapping, the edges come from these two points rounded to the grid, not from the
        // offset: 2 and 57 give left 0 and top 60, 47 and 13 give right 50 and bottom 10. Handle 5
        // takes only the right and bottom of these.
        EXPECT_EQ(TrkResizeRect(&m_ctx, &got, k.offset, {2, 57}, {47, 13}), k.result);
        EXPECT_EQ(got.left, k.want.left);
        EXPECT_EQ(got.top, k.want.top);
        EXPECT_EQ(got.right, k.want.right);
        EXPECT_EQ(got.bottom, k.want.bottom);
    }
    m_view.snapOn = false;
}

TEST_F(SelectionSetTest, CopiesIntoAnotherContextKeepFlagsAndProperties) {
    ASSERT_EQ(GRRegisterStringProp(), 1);
    // The target shares view and heap with the source, so what tells the copies apart is their
    // context pointer and the list they are in.
    GRContext target{};
    target.view = &m_view;
    target.heap = m_heap;
    GRInitHeader(&target.selGroup, GR_CLASS_SELGROUP, &target, nullptr);

    GRObject* shape = box({0, 10, 10, 0});
    GRObject* group = GRGroupCreate(&m_ctx);
    // Both boxes are created in the source context and then move into the group, which leaves only
    // the shape and the group in its list.
    GRGroupAddChild(group, box({20, 30, 30, 20}));
    GRGroupAddChild(group, box({40, 50, 50, 40}));
    ASSERT_TRUE(shape && group);
    // The two sources get different flags, so a copy that merely took one set of defaults could
    // not pass for both.
    shape->capability = GR_CAP_VISIBLE | GR_CAP_MOVABLE; // not selectable
    group->capability = GR_CAP_VISIBLE | GR_CAP_SELECTABLE;
    ASSERT_EQ(GRSetStringProp(shape, "label"), 1);
    struct Case {
        GRObject* source;
        bool ex;
    };
    for (const Case& k : {Case{shape, false}, Case{shape, true}, Case{group, false}}) {
        SCOPED_TRACE(testing::Message() << k.source->classId << (k.ex ? " ex" : ""));
        GRObject* copy = k.ex ? GRCopyIntoEx(&m_ctx, k.source, &target, 0)
                              : GRCopyInto(&m_ctx, k.source, &target);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(target.head, copy);
        EXPECT_EQ(copy->context, &target);
        EXPECT_EQ(copy->classId, k.source->classId);
        EXPECT_EQ(copy->capability, k.source->capability);
        // The group has no label. EXPECT_STREQ accepts two null pointers, so one check covers both
        // the kept label and the absent one.
        const char* label = GRGetStringProp(k.source);
        EXPECT_STREQ(GRGetStringProp(copy), label);
        for (GRObject* child = GRGroupFirstChild(copy); child; child = child->next) {
            EXPECT_EQ(child->context, &target);
            EXPECT_EQ(child->parent, copy);
        }
        if (k.source == group) {
            // The group was given two children, so the second must be the last.
            EXPECT_EQ(GRGroupFirstChild(copy)->next->next, nullptr);
        }
    }
    EXPECT_EQ(listLength(), 2) << "the copies went into the source context";
    EXPECT_EQ(GRCopyInto(&m_ctx, nullptr, &target), nullptr);
    EXPECT_EQ(GRCopyInto(&m_ctx, shape, nullptr), nullptr);
    // The target is a local that the fixture knows nothing about, so its copies have to be
    // destroyed here before it goes out of scope. Each call takes the current head, until the list
    // is empty.
    while (target.head)
        GRDestroyObject(&target, &target.head, target.head);
}

} // namespace
