// Groups and the selection group: nested group records (damaged children
// included) read and written, bounds with clip rectangles, hit tests,
// attributes, copies, restacking, ungrouping and the selection group's
// broadcasts.
#include "objects/classes/classes_test_fixture.h"

#include "objects/core/default_class_proc.h"
#include "objects/core/object_api.h"
#include "objects/core/object_core.h"
#include "objects/core/object_edit.h"

#include <vector>

using namespace classtest;

namespace {

// Builds one shape record of type 52: a line block, a colour block holding the fill type, a zero
// byte, then the four corners from bottom left round by bottom right and top right to top left.
// The tests lean on that order: corners[0].x is the left edge. GRRect lists left, top, right,
// bottom, and top is the larger number.
std::string shapeRec(GRRect r, BYTE fill = 16) {
    std::string d = lineBlock(1, 255, 0) + colourBlock(2, 3, fill);
    d += char(0);
    pt(d, r.left, r.bottom);
    pt(d, r.right, r.bottom);
    pt(d, r.right, r.top);
    pt(d, r.left, r.top);
    return shortRec(52, d);
}

// An empty record of type 59 opens the group and an empty one of type 12 closes it, with the
// children's records in between. The result is itself a valid child, so nesting is done by passing
// one groupRec into another.
std::string groupRec(const std::string& children) {
    return shortRec(59, "") + children + shortRec(12, "");
}

class GroupTest : public ClassesTest {
protected:
    // The new shape goes to the front of the page list of m_ctx and stays there until
    // GRGroupAddChild takes it into a group. Callers therefore create objects from back to front.
    // Fill type 15 is passed where a hollow shape is wanted; the default of 16 gives a filled one.
    GRObject* box(GRRect r, BYTE fill = 16) {
        GRStyleBlock style{};
        GRShapeDefaultStyle(&m_ctx, &style);
        style.fill.type = fill;
        return GRShapeCreate(&m_ctx, &r, &style);
    }
    // Counts direct children; a nested group counts as one, whatever it holds.
    int children(GRObject* g) {
        int n = 0;
        for (GRObject* c = GRGroupFirstChild(g); c; c = GRGroupNextChild(c))
            ++n;
        return n;
    }
};

// The outer group holds a shape, a group of two and another shape, and one more shape record
// follows its end. That last one must stay unread: if the group swallowed it, there would be four
// children and the right edge would be 600 instead of 170.
TEST_F(GroupTest, ReadsNestedGroupsInFileOrder) {
    std::string inner = groupRec(shapeRec({100, 200, 150, 150}) + shapeRec({160, 200, 170, 190}));
    std::string bytes = groupRec(shapeRec({0, 10, 10, 0}) + inner + shapeRec({20, 30, 30, 20})) +
                        shapeRec({500, 600, 600, 500});
    WORD next = 0;
    GRObject* g = readRecord(bytes, IO_VERSION_10_4, &next);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(GRGetClass(g), GR_CLASS_GROUP);
    EXPECT_EQ(next, 52); // the page's next object stays for the page
    // The four shapes and the inner group hang below the outer group, so the page list gains a
    // single object.
    EXPECT_EQ(listLength(), 1);
    ASSERT_EQ(children(g), 3);
    // The head is the front-most: the last record read.
    GRObject* front = GRGroupFirstChild(g);
    EXPECT_EQ(GRShapeOf(front)->corners[0].x, 20);
    GRObject* nested = GRGroupNextChild(front);
    ASSERT_EQ(GRGetClass(nested), GR_CLASS_GROUP);
    EXPECT_EQ(children(nested), 2);
    EXPECT_EQ(GRGroupParent(nested), g);
    EXPECT_EQ(GRGroupParent(GRGroupFirstChild(nested)), nested);
    // The bounds take in the nested group: left 0 and bottom 0 come from the first shape, while
    // right 170 and top 200 come from the inner pair.
    GRRect b{};
    GRObjBounds(&m_ctx, g, &b);
    EXPECT_EQ(b.left, 0);
    EXPECT_EQ(b.right, 170);
    EXPECT_EQ(b.top, 200);
    EXPECT_EQ(b.bottom, 0);
}

// Two unreadable children sit between two good ones. The good shapes must both survive in the
// group, and the record after the end record must be the next one seen, so the reader has to carry
// on past the damage to the group's own end.
TEST_F(GroupTest, ADamagedChildDoesNotSpillTheRestOntoThePage) {
    std::string badChild = shortRec(52, "\x05\x01");           // cut short
    std::string badCurve = shortRec(63, std::string(40, 'x')); // nonsense curve
    std::string bytes =
        groupRec(shapeRec({0, 10, 10, 0}) + badChild + badCurve + shapeRec({20, 30, 30, 20})) +
        shortRec(1234, "end");
    WORD next = 0;
    GRObject* g = readRecord(bytes, IO_VERSION_10_4, &next);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(listLength(), 1);
    EXPECT_EQ(children(g), 2);
    EXPECT_EQ(next, 1234);
}

// Two hundred groups wrapped round one shape. The test leaves open how much of the nest is kept;
// it asks for one page object and for the reader to stop exactly behind the outermost end record,
// with no inner end record mistaken for it.
TEST_F(GroupTest, DeepNestingIsSkippedWhole) {
    std::string nested = shapeRec({0, 10, 10, 0});
    for (int i = 0; i < 200; ++i)
        nested = groupRec(nested);
    WORD next = 0;
    GRObject* g = readRecord(nested + shortRec(1234, "end"), IO_VERSION_10_4, &next);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(listLength(), 1);
    EXPECT_EQ(next, 1234);
}

// The stream holds an opened group, one whole shape and then a shape header with type 52 and
// length 400 but two bytes of data. No end record is ever reached, so the group reader is left by
// the jump and not by its normal return.
TEST_F(GroupTest, AGroupCutShortUnderAnArmedJumpLeavesLaterGroupsWhole) {
    // The shape's header claims more data than the file holds: with the
    // jump armed the read unwinds out of the group.
    std::string cut = shortRec(59, "") + shapeRec({0, 10, 10, 0});
    le16(cut, 52);
    le16(cut, 400);
    cut += "xx";
    // Forty rounds let anything that one unwound read leaves behind, such as a count of open
    // groups, add up before the later read is checked.
    for (int i = 0; i < 40; ++i) {
        IOStream* s = openBytes(cut);
        ASSERT_NE(s, nullptr);
        IOSetVersion(s, IO_VERSION_10_4);
        // The result of the catch is not looked at: what matters here is the state the next read
        // starts from.
        IOCatchErrJump(s, [&]() -> int {
            WORD type = 0;
            IOGetRecType(s, &type);
            GRReadObject(&m_ctx, s, type);
            return 0;
        });
        IOClose(s, TRUE);
    }
    // Two groups deep, so that a reader which still believed itself far down a nest would drop the
    // inner group or its shape and fail the counts below.
    GRObject* g = readRecord(groupRec(groupRec(shapeRec({0, 10, 10, 0}))), IO_VERSION_10_4);
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(children(g), 1);
    EXPECT_EQ(children(GRGroupFirstChild(g)), 1);
}

// The objects of a tree in list order, with what their records carry.
std::string describe(GRObject* o) {
    // The class lookups are tried in turn and the first that gives a non-null pointer decides the
    // form of the text. Groups recurse, so two trees give equal strings when nesting, order, fill
    // types and points agree. Line style is not part of the text and a difference there would go
    // unnoticed.
    std::string d;
    if (GRClassGroup* g = GRGroupOf(o)) {
        d = "group(";
        for (GRObject* c = g->firstChild; c; c = c->next)
            d += describe(c) + " ";
        return d + ")";
    }
    if (GRClassShape* s = GRShapeOf(o)) {
        d = "shape" + std::to_string(GRGetClass(o)) + " fill " + std::to_string(s->style.fill.type);
        for (GRPoint p : s->corners)
            d += " " + std::to_string(p.x) + "," + std::to_string(p.y);
        return d;
    }
    // The start point is kept apart from the runs, and one point is printed per segment. The
    // polyline from 30,30 through 40,50 to 60,20 gives "curve 30,30 40,50 60,20".
    if (GRClassCurve* c = GRCurveOf(o)) {
        d = "curve " + std::to_string(c->start.x) + "," + std::to_string(c->start.y);
        for (WORD r = 0; r < c->runCount; ++r)
            for (WORD i = 0; i < c->runs[r].segments; ++i)
                d += " " + std::to_string(c->runs[r].points[i].x) + "," +
                     std::to_string(c->runs[r].points[i].y);
        return d;
    }
    return "class " + std::to_string(GRGetClass(o));
}

// Writes a group with a nested group, two fill types and a curve, reads it back and compares the
// descriptions of both trees. The original stays on the page, which is why the list length is 2
// after the read.
TEST_F(GroupTest, AWrittenGroupReadsBackTheSame) {
    GRObject* g = GRGroupCreate(&m_ctx);
    GRGroupAddChild(g, box({0, 10, 10, 0}));
    GRObject* inner = GRGroupCreate(&m_ctx);
    GRGroupAddChild(inner, box({100, 200, 150, 150}, 15));
    GRGroupAddChild(inner, box({160, 200, 170, 190}));
    GRGroupAddChild(g, inner);
    const GRPoint line[2] = {{40, 50}, {60, 20}};
    GRGroupAddChild(g,
                    GRCurveCreate(&m_ctx, GR_CURVE_POLYLINE, {30, 30}, 2, line, nullptr, nullptr));
    GRGroupAddChild(g, box({20, 30, 30, 20}));
    ASSERT_EQ(listLength(), 1);

    IOStream* s = open("g.pgt", 24);
    ASSERT_NE(s, nullptr);
    IOSetVersion(s, IO_VERSION_10_4);
    ASSERT_EQ(GRGroupWrite(g, s), 0);
    // A foreign record directly behind the group. Seeing it as the next type after the read shows
    // where the group's records stopped.
    ASSERT_EQ(IOWriteRec(s, 1234, 3, "end"), 0);
    IOClose(s, FALSE);

    WORD next = 0;
    GRObject* back = readRecord(streamtest::readFile(path("g.pgt")), IO_VERSION_10_4, &next);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(next, 1234); // the group's end record was written and consumed
    EXPECT_EQ(listLength(), 2);
    EXPECT_EQ(describe(back), describe(g));
    EXPECT_EQ(children(back), 4);
    // A shape is no group and there is no stream either; the call must answer with a usage error
    // instead of writing.
    EXPECT_EQ(GRGroupWrite(box({0, 1, 1, 0}), nullptr), IO_ERR_USAGE);
}

// Follows one group from empty through clipped and resized to unclipped. The order matters: the
// clip is first set while the group has no frame of its own, then the frame is given and must
// carry the clip with it.
TEST_F(GroupTest, BoundsWithAndWithoutClip) {
    GRObject* g = GRGroupCreate(&m_ctx);
    GRRect r{};
    GRObjBounds(&m_ctx, g, &r);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.right, 1); // at least one unit wide, from all zero
    GRGroupAddChild(g, box({0, 100, 100, 0}));
    GRGroupAddChild(g, box({50, 300, 400, 200}));
    EXPECT_EQ(listLength(), 1);
    // The two boxes together span 0 to 400 across and 0 to 300 up. The clip lies inside that on
    // all four sides, so the bounds must come out equal to the clip.
    GRRect clip{20, 250, 300, 50};
    ASSERT_EQ(GRGroupSetClip(g, &clip), 0);
    GRObjBounds(&m_ctx, g, &r);
    // A zero frame: the children's union cut to the clip.
    EXPECT_EQ(r.left, 20);
    EXPECT_EQ(r.top, 250);
    EXPECT_EQ(r.right, 300);
    EXPECT_EQ(r.bottom, 50);
    // Larger than the children on every side: their union ends at 400, so a right edge of 600 can
    // only come from the frame. Geometry kind 3 takes a rectangle.
    GRRect frame{-5, 500, 600, -5};
    GRSendMsg(GRM_SETGEOM, &m_ctx, g, 3, reinterpret_cast<GRParam>(&frame));
    GRObjBounds(&m_ctx, g, &r);
    EXPECT_EQ(r.right, 600);
    GRRect got{};
    EXPECT_EQ(GRGroupGetClip(g, &got), 1);
    EXPECT_EQ(got.right, 600); // the clip follows the frame
    // A clipped group refuses to rotate or mirror.
    GRPoint c{0, 0};
    // The rotate message takes the centre and the angle by address, so both need to be variables.
    double a = 1.0;
    EXPECT_EQ(GRSendMsg(GRM_ROTATE, &m_ctx, g, reinterpret_cast<GRParam>(&c),
                        reinterpret_cast<GRParam>(&a)),
              0);
    EXPECT_EQ(GRSendMsg(GRM_FLIP, &m_ctx, g, reinterpret_cast<GRParam>(&c), 1), 0);
    // A null rectangle removes the clip and still counts as success; GRGroupGetClip then answers
    // 0.
    ASSERT_EQ(GRGroupSetClip(g, nullptr), 0);
    EXPECT_EQ(GRGroupGetClip(g, &got), 0);
    EXPECT_EQ(GRGroupSetClip(box({0, 1, 1, 0}), &clip), -1);
}

// The hit object is set to the group before each click and must still be the group afterwards, so
// a child that is hit may not put itself in its place. The second child has fill type 15 and is
// hit on its outline but not inside it.
TEST_F(GroupTest, HitTestsChildrenAndInside) {
    GRObject* g = GRGroupCreate(&m_ctx);
    GRGroupAddChild(g, box({0, 100, 100, 0}));
    GRGroupAddChild(g, box({200, 100, 300, 0}, 15));
    GRObjBounds(&m_ctx, g, &g->bounds);
    struct Case {
        int x, y;
        bool inside;
        bool hit;
    } cases[] = {
        {50, 50, false, true},   // in the filled child
        {150, 50, false, false}, // between the children
        {150, 50, true, true},   // attribute 101: anywhere inside
        {250, 50, false, false}, // inside the hollow child
        {250, 1, false, true},   // on its edge
        {500, 50, true, false},  // outside the bounds
    };
    for (const Case& k : cases) {
        GRSetAttr(g, 101, k.inside ? 1 : 0);
        // Writes the fresh bounds straight into the group's own field, so that the hit test works
        // with bounds that match the children.
        GRObjBounds(&m_ctx, g, &g->bounds);
        setMouse(k.x, k.y, 1);
        m_view.lastHit = g;
        EXPECT_EQ(GRSendMsg(GRM_HITTEST, &m_ctx, g, reinterpret_cast<GRParam>(&m_pick), 0) != 0,
                  k.hit)
            << k.x << "," << k.y << " inside " << k.inside;
        EXPECT_EQ(m_view.lastHit, g); // the group stays the hit object
    }
}

// There is no table class yet: a stand-in takes its class id for one test.
struct StandInTableClass {
    explicit StandInTableClass(GRClassProc proc)
        : registered(GRRegisterClass(GR_CLASS_TABLE, proc, 0, 0) == 1) {}
    ~StandInTableClass() { GRRegisterClass(GR_CLASS_TABLE, nullptr, 0, 0); }
    bool registered;
};

// Stands in for a table: hit anywhere in its square.
GRParam tableStandIn(UINT message, GRContext* context, GRObject* object, GRParam p1, GRParam p2) {
    switch (message) {
    case GRM_GETBOUNDS:
    case GRM_GETGEOMBOUNDS:
        *reinterpret_cast<GRRect*>(p1) = GRRect{0, 100, 100, 0};
        return 1;
    // Answers a hit without looking at the point; the tests click at 50,50, inside the square
    // given above.
    case GRM_HITTEST:
        return 1;
    default:
        return GRDefaultProc(message, context, object, p1, p2);
    }
}

// Wraps a table or a shape in one to three groups and clicks on it through the outermost. A table
// keeps the hit for itself at each of these depths, while for the shape the outermost group
// becomes the hit object, not the group directly around it.
TEST_F(GroupTest, ATableHitInsideNestedGroupsStaysTheHitObject) {
    StandInTableClass table(tableStandIn);
    ASSERT_TRUE(table.registered);
    struct Case {
        const char* name;
        int depth; // groups around the child
        bool table;
    } cases[] = {
        {"table in a group", 1, true},
        {"table in a nested group", 2, true},
        {"table three groups down", 3, true},
        {"shape in a nested group", 2, false},
    };
    for (const Case& k : cases) {
        GRObject* child = k.table ? GRNewObject(&m_ctx, GR_CLASS_TABLE) : box({0, 100, 100, 0});
        ASSERT_NE(child, nullptr);
        // Each turn of the loop makes a new group, puts the previous outermost object into it and
        // moves on, so outer ends as the single object on the page. With depth 2 the chain is
        // group, group, child.
        GRObject* outer = child;
        for (int i = 0; i < k.depth; ++i) {
            GRObject* g = GRGroupCreate(&m_ctx);
            GRGroupAddChild(g, outer);
            outer = g;
        }
        GRObjBounds(&m_ctx, outer, &outer->bounds);
        setMouse(50, 50, 1);
        EXPECT_NE(GRHitTest(&m_ctx, outer, &m_pick, 0), 0) << k.name;
        EXPECT_EQ(m_view.lastHit, k.table ? child : outer) << k.name;
        GRDeleteObject(outer);
    }
}

// Attributes set on a group take different paths: 1 and 9 show up in the children's line and fill
// colours, 55 is read back from the group, and 44 is kept in the group's own flag word.
TEST_F(GroupTest, AttributesReachTheChildren) {
    GRObject* g = GRGroupCreate(&m_ctx);
    GRObject* a = box({0, 10, 10, 0});
    GRObject* b = box({0, 10, 10, 0});
    GRGroupAddChild(g, a);
    GRGroupAddChild(g, b);
    GRSetAttr(g, 1, 42);
    EXPECT_EQ(int(GRShapeOf(a)->style.line.colour), 42);
    EXPECT_EQ(int(GRShapeOf(b)->style.line.colour), 42);
    GRSetAttr(g, 55, 1);
    int32_t v = 0;
    EXPECT_EQ(GRGetAttr(g, 55, &v), 1);
    EXPECT_EQ(v, 1);
    GRSetAttr(g, 44, 3);
    // The value sits from bit 13 of the flag word upwards: 3 is stored as 3 times 8192, or 24576,
    // and the shift brings it back.
    EXPECT_EQ(GRGroupOf(g)->flagWord >> 13, 3);
    WORD ids[] = {9};
    int32_t values[] = {17};
    GRSetAttrs(g, 1, 0, ids, values);
    EXPECT_EQ(int(GRShapeOf(a)->style.fill.colour1), 17);
    EXPECT_EQ(GRClassAttrIds(GR_CLASS_GROUP, nullptr), 0);
    // 109 in all: 53 for the group and 28 for each of its two shapes.
    EXPECT_EQ(GRSendMsg(GRM_DATASIZE, &m_ctx, g, 0, 0), 53 + 28 + 28);
}

// The copy must have its own children in the same order and its own clip rectangle. If the two
// groups shared the clip pointer, deleting one would leave the other pointing at freed memory.
TEST_F(GroupTest, CopyKeepsOrderAndClip) {
    GRObject* g = GRGroupCreate(&m_ctx);
    GRGroupAddChild(g, box({0, 10, 10, 0}));
    GRGroupAddChild(g, box({20, 30, 30, 20}));
    GRRect clip{0, 30, 30, 0};
    GRGroupSetClip(g, &clip);
    GRObject* copy = GRCreateCopyAs(&m_ctx, g, GR_CLASS_GROUP);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(children(copy), 2);
    EXPECT_EQ(GRShapeOf(GRGroupFirstChild(copy))->corners[0].x, 20);
    EXPECT_NE(GRGroupOf(copy)->clip, GRGroupOf(g)->clip);
    EXPECT_EQ(GRGroupOf(copy)->clip->top, 30);
    // The original and the copy; the copied children must not turn up on the page list as well.
    EXPECT_EQ(listLength(), 2);
    GRDeleteObject(copy);
    EXPECT_EQ(listLength(), 1);
}

// The group stands between two page objects, so its children have to be linked in on both sides.
// Ungrouping answers 0 on success and 1 for an object that is not a group.
TEST_F(GroupTest, UngroupPutsChildrenInItsPlace) {
    GRObject* back = box({0, 1, 1, 0});
    GRObject* g = GRGroupCreate(&m_ctx);
    GRObject* a = box({0, 10, 10, 0});
    GRObject* b = box({20, 30, 30, 20});
    GRGroupAddChild(g, a);
    GRGroupAddChild(g, b);
    GRObject* front = box({5, 6, 6, 5});
    ASSERT_EQ(listLength(), 3);
    EXPECT_EQ(GRGroupUngroup(g), 0);
    // front, b, a, back
    GRObject* order[] = {front, b, a, back};
    GRObject* o = m_ctx.head;
    for (GRObject* want : order) {
        ASSERT_EQ(o, want);
        EXPECT_EQ(o->parent, nullptr);
        o = o->next;
    }
    EXPECT_EQ(o, nullptr);
    EXPECT_EQ(GRGroupUngroup(front), 1);
}

// Runs the ungrouping with the group at the head, in the middle and at the tail of the page, and
// inside another group. These differ in which neighbours exist, and so in which links and which
// list head have to be rewritten. Both directions of the list are checked, since a wrong back link
// does not show when walking forwards.
TEST_F(GroupTest, GroupingAndUngroupingKeepTheOrderWhereverTheGroupStands) {
    enum Where { Front, Middle, Back, Nested };
    struct Case {
        const char* name;
        Where where;
        bool selected; // the group was selected with its handles shown
    };
    const Case cases[] = {
        {"front", Front, false}, {"middle", Middle, false}, {"back", Back, false},
        {"inside another group", Nested, false}, {"selected, in the middle", Middle, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // From the back: behind, the group of p and q, in front.
        GRObject* outer = k.where == Nested ? GRGroupCreate(&m_ctx) : nullptr;
        // For the nested case the object is moved into the outer group, otherwise it stays on the
        // page where its creation put it. In both lists the latest arrival is at the front, so the
        // same calling order gives the same stacking.
        auto place = [&](GRObject* o) {
            if (outer)
                GRGroupAddChild(outer, o);
        };
        GRObject* behind = k.where == Back ? nullptr : box({0, 1, 1, 0});
        if (behind)
            place(behind);
        GRObject* q = box({0, 10, 10, 0});
        GRObject* p = box({20, 30, 30, 20});
        GRObject* g = GRGroupCreate(&m_ctx);
        GRGroupAddChild(g, q);
        GRGroupAddChild(g, p); // p in front of q
        place(g);
        GRObject* front = k.where == Front ? nullptr : box({5, 6, 6, 5});
        if (front)
            place(front);
        ASSERT_EQ(children(g), 2);
        EXPECT_EQ(GRGroupParent(p), g);
        if (k.selected) {
            SelAddObject(&m_ctx, g);
            SelShowMarks(&m_ctx, g, GR_MARK_HANDLES);
        }

        ASSERT_EQ(GRGroupUngroup(g), 0);
        // The expected list from front to back. An object that a case leaves out is null and
        // skipped: the front case expects p, q, behind.
        std::vector<GRObject*> want;
        for (GRObject* o : {front, p, q, behind})
            if (o)
                want.push_back(o);
        GRObject* head = outer ? GRGroupFirstChild(outer) : m_ctx.head;
        GRObject* prev = nullptr;
        GRObject* o = head;
        for (GRObject* w : want) {
            ASSERT_EQ(o, w);
            EXPECT_EQ(o->prev, prev) << "a back link was left pointing elsewhere";
            EXPECT_EQ(o->parent, outer);
            prev = o;
            o = o->next;
        }
        EXPECT_EQ(o, nullptr);
        if (outer) {
            EXPECT_EQ(m_ctx.head, outer);
        }
        // The children take over the group's selection and its visible handles, so a selected
        // group leaves two selected objects behind and an unselected one leaves none.
        for (GRObject* child : {p, q}) {
            EXPECT_EQ((child->state & GR_STATE_SELECTED) != 0, k.selected);
            EXPECT_EQ((child->state & GR_STATE_HANDLES) != 0, k.selected);
        }
        EXPECT_EQ(GRSelGroupCount(&m_ctx, &m_ctx.selGroup), k.selected ? 2 : 0);
        // The selection is emptied before the objects are destroyed, so that it does not refer to
        // them in the next case.
        SelDeselectAll(&m_ctx);
        while (m_ctx.head)
            GRDestroyObject(&m_ctx, &m_ctx.head, m_ctx.head);
    }
}

// A quarter turn about the origin takes x,y to -y,x. The shape's middle goes from 5,5 to -5,5. The
// frame stays upright, but its middle is still carried from 25,25 to -25,25. With a clip set the
// message answers 0 and neither child may have moved.
TEST_F(GroupTest, RotatingTurnsWhatCanTurnAndTakesTheRestRoundTheCentre) {
    const double quarter = 3.14159265358979 / 2;
    const GRPoint centre{0, 0};
    auto middle = [&](GRObject* o) {
        GRRect b{};
        // Marks the stored bounds as out of date so that GRObjBounds works them out again;
        // otherwise the old middle could be returned after the turn.
        o->state2 |= GR_STATE2_STALE;
        GRObjBounds(&m_ctx, o, &b);
        return GRPoint{(b.left + b.right) / 2, (b.top + b.bottom) / 2};
    };
    enum By { Group, ClippedGroup, Selection };
    struct Case {
        const char* name;
        By by;
        GRPoint shapeMiddle, frameMiddle; // after a quarter turn about the origin
    };
    const Case cases[] = {
        {"a group", Group, {-5, 5}, {-25, 25}},
        {"a clipped group refuses", ClippedGroup, {5, 5}, {25, 25}},
        {"the selection", Selection, {-5, 5}, {-25, 25}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        GRObject* shape = box({0, 10, 10, 0});
        GRStyleBlock style{};
        GRShapeDefaultStyle(&m_ctx, &style);
        GRRect r{20, 30, 30, 20};
        // A frame is drawn by the host and cannot turn.
        GRObject* frame = GRCreateObject(&m_ctx, GR_CLASS_FRAME, reinterpret_cast<GRParam>(&r),
                                         reinterpret_cast<GRParam>(&style));
        ASSERT_TRUE(shape && frame);
        double angle = quarter;
        GRPoint at = centre;
        if (k.by == Selection) {
            SelAddObject(&m_ctx, shape);
            SelAddObject(&m_ctx, frame);
            EXPECT_EQ(GRSendMsg(GRM_ROTATE, &m_ctx, &m_ctx.selGroup, reinterpret_cast<GRParam>(&at),
                                reinterpret_cast<GRParam>(&angle)),
                      1);
            SelDeselectAll(&m_ctx);
        } else {
            GRObject* g = GRGroupCreate(&m_ctx);
            GRGroupAddChild(g, shape);
            GRGroupAddChild(g, frame);
            if (k.by == ClippedGroup) {
                // Wide enough to hold both children before and after the turn, so the refusal
                // comes from there being a clip and not from what it cuts off.
                GRRect clip{-100, 100, 100, -100};
                GRGroupSetClip(g, &clip);
            }
            EXPECT_EQ(GRSendMsg(GRM_ROTATE, &m_ctx, g, reinterpret_cast<GRParam>(&at),
                                reinterpret_cast<GRParam>(&angle)),
                      k.by == ClippedGroup ? 0 : 1);
        }
        const GRPoint s = middle(shape), f = middle(frame);
        EXPECT_EQ(s.x, k.shapeMiddle.x);
        EXPECT_EQ(s.y, k.shapeMiddle.y);
        EXPECT_EQ(f.x, k.frameMiddle.x);
        EXPECT_EQ(f.y, k.frameMiddle.y);
        while (m_ctx.head)
            GRDestroyObject(&m_ctx, &m_ctx.head, m_ctx.head);
    }
}

// The group starts as a, b, c, d from front to back, with a second group and a loose shape beside
// it on the page. Moves that are refused must answer 0 and leave all three lists as they were.
TEST_F(GroupTest, RestackMovesAChildWithinItsGroup) {
    enum Who { A, B, C, D, Outside, OtherGroupsChild };
    struct Case {
        Who child, target;
        // 1 puts the child directly in front of the target and 2 directly behind it. Moving d with
        // mode 1 and target b turns abcd into adbc.
        int mode;
        int answer;
        const char* order; // the children front to back afterwards
    } cases[] = {
        {C, A, 1, 1, "cabd"},                // to the front: the list head moves
        {A, D, 2, 1, "bcda"},                // to the back
        {B, C, 2, 1, "acbd"},                // one place back
        {D, B, 1, 1, "adbc"},                // from the back to the middle
        {B, B, 1, 0, "abcd"},                // onto itself
        {B, Outside, 1, 0, "abcd"},          // next to a page object
        {Outside, B, 2, 0, "abcd"},          // a page object into the group
        {OtherGroupsChild, B, 1, 0, "abcd"}, // another group's child
        {B, D, 3, 0, "abcd"},                // no such mode
    };
    for (const Case& k : cases) {
        GRObject* outside = box({0, 1, 1, 0});
        GRObject* other = GRGroupCreate(&m_ctx);
        GRObject* othersChild = box({0, 1, 1, 0});
        GRGroupAddChild(other, othersChild);
        GRObject* g = GRGroupCreate(&m_ctx);
        GRObject* who[6] = {};
        for (int i = 3; i >= 0; --i) { // the last added is the front-most
            // The left edge is ten times the index, which lets the order be read back as letters:
            // a corner at 20 gives 20 / 10 = 2 and so 'c'.
            who[i] = box({10 * i, 10 * i + 5, 10 * i + 5, 10 * i});
            GRGroupAddChild(g, who[i]);
        }
        who[Outside] = outside;
        who[OtherGroupsChild] = othersChild;
        // Building the group may have set state bits. They are cleared so that a repaint bit found
        // later must come from the restack, which may set it only when something moved.
        g->state = 0;
        std::string label = "child " + std::to_string(k.child) + " target " +
                            std::to_string(k.target) + " mode " + std::to_string(k.mode);
        EXPECT_EQ(GRGroupRestack(g, who[k.child], who[k.target], k.mode), k.answer) << label;
        std::string order;
        GRObject* prev = nullptr;
        for (GRObject* c = GRGroupFirstChild(g); c; prev = c, c = c->next) {
            EXPECT_EQ(c->prev, prev) << label;
            EXPECT_EQ(GRGroupParent(c), g) << label;
            order += char('a' + GRShapeOf(c)->corners[0].x / 10);
        }
        EXPECT_EQ(order, k.order) << label;
        EXPECT_EQ((g->state & GR_STATE_REPAINT) != 0, k.answer == 1) << label;
        // Nothing else moved.
        EXPECT_EQ(m_ctx.head, g) << label;
        EXPECT_EQ(g->next, other) << label;
        EXPECT_EQ(other->next, outside) << label;
        EXPECT_EQ(GRGroupFirstChild(other), othersChild) << label;
        EXPECT_EQ(othersChild->next, nullptr) << label;
        GRDeleteObject(g);
        GRDeleteObject(other);
        GRDeleteObject(outside);
    }
    // Deleting a group takes its children along; none of them may come back to the page.
    EXPECT_EQ(listLength(), 0);
    GRObject* notGroup = box({0, 1, 1, 0});
    EXPECT_EQ(GRGroupRestack(notGroup, notGroup, notGroup, 1), 0);
}

TEST_F(GroupTest, MovesAndScalesTheChildrenAsOne) {
    GRObject* g = GRGroupCreate(&m_ctx);
    GRObject* a = box({0, 10, 10, 0});
    GRGroupAddChild(g, a);
    GRMove(g, 5, 7);
    EXPECT_EQ(GRShapeOf(a)->corners[0].x, 5);
    EXPECT_EQ(GRShapeOf(a)->corners[0].y, 7);
    // The fixed point, the old position and the new position of the dragged point. The factor is
    // (25 - 5) / (15 - 5) = 2, so the right edge, at 15 after the move, goes to 5 + 10 * 2 = 25.
    GRPoint k[3] = {{5, 7}, {15, 17}, {25, 27}};
    GRSendMsg(GRM_SCALE, &m_ctx, g, reinterpret_cast<GRParam>(k), 0);
    EXPECT_EQ(GRShapeOf(a)->corners[2].x, 25);
}

// Messages sent to the selection group must act on the selected objects as if they were its
// children. The third box is left unselected and reaches out to -50, so a left bound of 0 shows
// that it is not counted.
TEST_F(GroupTest, SelectionGroupStandsForTheSelection) {
    GRObject* a = box({0, 10, 10, 0});
    GRObject* b = box({100, 200, 150, 150});
    box({-50, -40, -40, -50});
    SelAddObject(&m_ctx, a);
    SelAddObject(&m_ctx, b);
    GRObject* sel = GRSelGroupGet(&m_ctx);
    // The selection group is part of the context itself, not an object on the page.
    ASSERT_EQ(sel, &m_ctx.selGroup);
    EXPECT_EQ(GRSelGroupCount(&m_ctx, sel), 2);
    EXPECT_EQ(GRSelGroupCount(&m_ctx, a), 1);
    GRRect r{};
    GRSendMsg(GRM_GETBOUNDS, &m_ctx, sel, reinterpret_cast<GRParam>(&r), 0);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.right, 150);
    EXPECT_EQ(r.top, 200);
    GRSendMsg(GRM_SETATTR, &m_ctx, sel, 1, 33);
    EXPECT_EQ(int(GRShapeOf(a)->style.line.colour), 33);
    EXPECT_EQ(int(GRShapeOf(b)->style.line.colour), 33);
    int32_t v = 0;
    GRSendMsg(GRM_GETATTR, &m_ctx, sel, 1, reinterpret_cast<GRParam>(&v));
    EXPECT_EQ(v, 33);
    GRPoint d{1, 2};
    GRSendMsg(GRM_MOVE, &m_ctx, sel, reinterpret_cast<GRParam>(&d), 0);
    EXPECT_EQ(GRShapeOf(a)->corners[0].x, 1);
    // The lower edge of b was 150 and the move adds 2.
    EXPECT_EQ(GRShapeOf(b)->corners[0].y, 152);
    EXPECT_EQ(GRSelGroupFirst(&m_ctx), b); // front-most first
    EXPECT_EQ(GRSelGroupNext(b), a);
    EXPECT_EQ(GRSelGroupLast(&m_ctx), a);
    WORD ids[20] = {};
    EXPECT_EQ(GRSendMsg(GRM_ATTRIDS, &m_ctx, sel, reinterpret_cast<GRParam>(ids), 0), 13);
}

} // namespace

namespace {

// A class procedure is a plain function with nowhere to keep results, so the probe reports through
// this variable.
bool g_sawInGroup = true;

// Hit anywhere in its square; notes the view's hit-inside-a-group bit.
GRParam inGroupProbe(UINT message, GRContext* context, GRObject* object, GRParam p1, GRParam p2) {
    switch (message) {
    case GRM_GETBOUNDS:
    case GRM_GETGEOMBOUNDS:
        *reinterpret_cast<GRRect*>(p1) = GRRect{0, 100, 100, 0};
        return 1;
    case GRM_HITTEST:
        // Copies the bit at the moment the child is asked, since the test can see it only before
        // and after the whole hit test.
        g_sawInGroup = context->view->hitInGroup;
        return 1;
    default:
        return GRDefaultProc(message, context, object, p1, p2);
    }
}

TEST_F(GroupTest, ChildrenAreHitTestedWithTheInGroupBitClearAndItComesBack) {
    StandInTableClass table(inGroupProbe);
    ASSERT_TRUE(table.registered);
    GRObject* g = GRGroupCreate(&m_ctx);
    GRGroupAddChild(g, GRNewObject(&m_ctx, GR_CLASS_TABLE));
    GRObjBounds(&m_ctx, g, &g->bounds);
    setMouse(50, 50, 1);
    // Both starting values are tried: with true the bit has to be cleared for the child and set
    // again, with false it must not be left set.
    for (bool before : {true, false}) {
        m_view.hitInGroup = before;
        // Reset to true before each click, so the check below also fails if the probe is not asked
        // at all.
        g_sawInGroup = true;
        EXPECT_NE(GRHitTest(&m_ctx, g, &m_pick, 0), 0);
        EXPECT_FALSE(g_sawInGroup) << before;
        EXPECT_EQ(m_view.hitInGroup, before);
    }
}

// Puts two shapes and a polyline on the page for the drag tests. The base SetUp has to run first,
// because the objects are created in the context it prepares.
class DragGhostTest : public GroupTest {
protected:
    void SetUp() override {
        GroupTest::SetUp();
        m_a = box({0, 10, 10, 0});
        m_b = box({100, 200, 150, 150});
        const GRPoint pts[2] = {{300, 50}, {400, 0}};
        m_curve = GRCurveCreate(&m_ctx, GR_CURVE_POLYLINE, {200, 0}, 2, pts, nullptr, nullptr);
        ASSERT_NE(m_curve, nullptr);
    }
    // Takes the three objects out of the selection, selected or not, before adding the new ones,
    // so the result does not depend on the previous case.
    void select(std::initializer_list<GRObject*> objects) {
        for (GRObject* o : {m_a, m_b, m_curve})
            SelRemoveObject(&m_ctx, o);
        for (GRObject* o : objects)
            SelAddObject(&m_ctx, o);
    }
    // Lists the ghosts from the front by following next from the drag group's instance pointer.
    // The pointers are good until GRFreeDragGhost is called.
    std::vector<GRObject*> ghosts() const {
        std::vector<GRObject*> v;
        for (auto* g = static_cast<GRObject*>(m_view.dragGroup.instance); g; g = g->next)
            v.push_back(g);
        return v;
    }
    GRObject* m_a = nullptr;
    GRObject* m_b = nullptr;
    GRObject* m_curve = nullptr;
};

// In mode 1 a single object gets its own ghost, and several get one rectangle, followed by a ghost
// of the last hit object if there is one; ghostEachObject replaces this with a ghost per object.
// Mode 2 uses the last hit object alone and can end with no ghost. Mode 3 picks the curves out of
// the selection.
TEST_F(DragGhostTest, TheDragModeDecidesWhichGhostsAreMade) {
    // Objects by number: 0 shape a, 1 shape b, 2 the curve; -1 none, or
    // among the sources the rectangle around the selection.
    struct Case {
        const char* name;
        BYTE mode;
        bool each;
        std::vector<int> selected;
        int lastHit;
        std::vector<int> sources; // front of the drag group first
    } cases[] = {
        {"one object", 1, false, {0}, -1, {0}},
        {"each object", 1, true, {0, 1}, -1, {0, 1}},
        {"rectangle", 1, false, {0, 1}, -1, {-1}},
        {"rectangle and hit", 1, false, {0, 1}, 0, {-1, 0}},
        {"hit is the selection", 1, false, {0, 1}, 1, {-1, 1}},
        {"last hit only", 2, false, {0, 1}, 1, {1}},
        {"no last hit", 2, false, {0, 1}, -1, {}},
        {"curves only", 3, false, {0, 1, 2}, -1, {2}},
    };
    GRObject* objects[] = {m_a, m_b, m_curve};
    for (const Case& k : cases) {
        select({});
        for (int i : k.selected)
            SelAddObject(&m_ctx, objects[i]);
        m_view.dragMode = k.mode;
        m_view.ghostEachObject = k.each;
        m_view.lastHit = k.lastHit >= 0 ? objects[k.lastHit] : nullptr;
        // Starts at a value other than 0 so that the check shows the call has written to it.
        GRParam flag = 7;
        GRObject* answer = GRMakeDragGhost(&m_ctx, &m_ctx.selGroup, GR_DRAG_RESIZE, &flag);
        EXPECT_EQ(flag, 0) << k.name;
        std::vector<GRObject*> made = ghosts();
        ASSERT_EQ(made.size(), k.sources.size()) << k.name;
        EXPECT_EQ(answer, made.empty() ? nullptr : made.front()) << k.name;
        // For shapes a and b this is left 0, top 200, right 150, bottom 0, the rectangle the drag
        // ghost has to match.
        GRRect selBounds{};
        GRObjBounds(&m_ctx, &m_ctx.selGroup, &selBounds);
        for (size_t i = 0; i < made.size(); ++i) {
            if (k.sources[i] >= 0) {
                GRObject* source = objects[k.sources[i]];
                // In a ghost, prev points to the object it was made from, not to the ghost before
                // it. Code that walks the drag group must therefore go by next.
                EXPECT_EQ(made[i]->prev, source) << k.name << " ghost " << i;
                EXPECT_EQ(made[i]->classId, source->classId) << k.name;
                continue;
            }
            // The rectangle keeps no link to the shape it was made from.
            EXPECT_EQ(made[i]->prev, nullptr) << k.name;
            ASSERT_EQ(made[i]->classId, GR_CLASS_SHAPE) << k.name;
            GRRect r{};
            GRGetGeom(made[i], 3, &r);
            EXPECT_EQ(r.left, selBounds.left) << k.name;
            EXPECT_EQ(r.top, selBounds.top) << k.name;
            EXPECT_EQ(r.right, selBounds.right) << k.name;
            EXPECT_EQ(r.bottom, selBounds.bottom) << k.name;
        }
        GRFreeDragGhost(&m_ctx, &m_view.dragGroup);
        EXPECT_EQ(listLength(), 3) << k.name; // the temporary shape is gone
    }
}

// Shape and curve are both selected and the same handle number is dragged by 10,10 through the
// selection group. Mode 1 moves the handle on both, mode 2 on the edit object alone and mode 3 on
// the curve alone.
TEST_F(DragGhostTest, TheDragModeDecidesWhoseHandlesAreDragged) {
    struct Case {
        const char* name;
        BYTE mode;
        bool shapeMoves, curveMoves;
    } cases[] = {
        {"all", 1, true, true},
        {"edit object", 2, true, false},
        {"curves", 3, false, true},
    };
    for (const Case& k : cases) {
        select({m_a, m_curve});
        m_view.dragMode = k.mode;
        m_view.editObject = m_a;
        m_view.currentHandle = 3; // the top-right corner
        // Handle 3 is corners[2] of the shape. On the curve it is the third point counted from the
        // start, which is points[1] because the start is stored separately. Both are read anew for
        // each case, since the objects are not put back after a drag.
        GRPoint shapeBefore = GRShapeOf(m_a)->corners[2];
        GRPoint curveBefore = GRCurveOf(m_curve)->runs[0].points[1];
        GRPoint d{10, 10};
        GRSendMsg(GRM_DRAGHANDLE, &m_ctx, &m_ctx.selGroup, reinterpret_cast<GRParam>(&d), 0);
        GRPoint shapeAfter = GRShapeOf(m_a)->corners[2];
        GRPoint curveAfter = GRCurveOf(m_curve)->runs[0].points[1];
        EXPECT_EQ(shapeAfter.x != shapeBefore.x, k.shapeMoves) << k.name;
        EXPECT_EQ(curveAfter.x != curveBefore.x, k.curveMoves) << k.name;
    }
}

} // namespace
