// Connectors and their links: records read from bytes, links kept on the
// attached objects, ends that follow their objects, the connector shapes
// of library 0, and connected shapes drawn before and after a move.
#include "objects/classes/classes_canvas_fixture.h"
#include "objects/classes/connector_object.h"
#include "objects/classes/shape_library.h"

#include "objects/core/object_lists.h"
#include "objects/core/property_lists.h"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace classtest;

namespace {

// The tests build page records as raw byte strings, read them into the fixture's context m_ctx,
// and compare the connectors and link lists that result with hand-worked coordinates. Others
// create the same objects through the GRConn calls and change them by moving, cloning, relinking
// or destroying. Because ends are re-routed lazily, a test that reads them after a read or a move
// first asks for bounds or paints. Ids are numbered per context, so the expected ids count only
// the connectors made in the test itself.
constexpr COLORREF kWhite = RGB(255, 255, 255);

// Builds the 29-byte body field by field: 5 bytes of line, 5 of fill, 4 of id, 8 for the two
// points, 6 for shape, overrides and inset, and 1 of shadow. A field added or widened here shifts
// everything after it.
std::string connectorData(int32_t id, GRPoint a, GRPoint b, WORD shape, WORD overrides = 0,
                          WORD inset = 0) {
    std::string d;
    le16(d, 3); // line colour
    d += char(2);
    d += char(0);
    d += char(0);
    le16(d, 2);
    le16(d, 2);
    d += char(16);
    le32(d, uint32_t(id));
    pt(d, a.x, a.y);
    pt(d, b.x, b.y);
    le16(d, shape);
    le16(d, overrides);
    le16(d, inset);
    d += char(0);
    return d;
}

// Each link is given as {handle, connector id, end}. count and capacity are written as passed,
// even when they disagree with links, so that damaged lists can be made. Capacity 5 gives 4 + 5 *
// 12 = 64 bytes.
std::string linksData(int count, int capacity, const std::vector<std::array<int32_t, 3>>& links) {
    std::string d;
    le16(d, uint16_t(count));
    le16(d, uint16_t(capacity));
    // At least five entries are written whatever the capacity, and those without a link are zero
    // apart from their kind.
    for (int i = 0; i < std::max(capacity, 5); ++i) {
        std::array<int32_t, 3> l = i < int(links.size()) ? links[size_t(i)]
                                                          : std::array<int32_t, 3>{0, 0, 0};
        le16(d, 1);
        le32(d, uint32_t(l[0])); // handle
        le32(d, uint32_t(l[1])); // connector id
        le16(d, uint16_t(l[2])); // end
    }
    return d;
}

// The rectangle is left, top, right, bottom with y growing upward, so {10, 60, 50, 20} is 40 units
// square with its right middle at (50, 40). Corners go out from bottom left to bottom right, top
// right and top left.
std::string shapeRecord(GRRect r, WORD fill) {
    std::string d = lineBlock(0, 255, 0) + colourBlock(fill, fill, 16);
    d += char(0);
    pt(d, r.left, r.bottom);
    pt(d, r.right, r.bottom);
    pt(d, r.right, r.top);
    pt(d, r.left, r.top);
    return shortRec(1002, d);
}

class ConnectorTest : public CanvasClassesTest {
protected:
    void SetUp() override {
        CanvasClassesTest::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so the tests can take both
        // classes as registered.
        ASSERT_EQ(GRConnRegisterLinks(), 1);
        ASSERT_EQ(GRConnRegister(), 1);
    }
    // Reads every record of a page; answers the objects in reading order.
    std::vector<GRObject*> readPage(const std::string& bytes) {
        std::vector<GRObject*> out;
        IOStream* s = openBytes(bytes);
        if (s == nullptr)
            return out;
        // The version must be set before the first record is read.
        IOSetVersion(s, IO_VERSION_10_4);
        // Reading stops at the end of the records or at the first one that yields no object. A
        // damaged page therefore gives a shorter vector, which is why callers check its size
        // before indexing.
        for (;;) {
            WORD type = 0;
            if (IOGetRecType(s, &type) != 0 || type == IO_TYPE_NONE || type == IO_TYPE_FAILED)
                break;
            if (GRObject* o = GRReadObject(&m_ctx, s, type))
                out.push_back(o);
            else
                break;
        }
        IOClose(s, TRUE);
        return out;
    }
    GRObject* box(GRRect r, WORD fill = 2) {
        GRStyleBlock s{};
        s.flags = GR_DEFAULT_FLAG_WORD;
        s.line = GRLineAttr{0, 255, 0, 0};
        s.fill = GRFillAttr{fill, fill, 16};
        return GRShapeCreate(&m_ctx, &r, &s);
    }
};

TEST_F(ConnectorTest, ReadConnectorsFollowTheirLinkedObjects) {
    // A shape linked at its right middle (handle 4) to the first end of
    // connector 7, and one linked at its left middle (8) to the second end.
    std::string page = shapeRecord({10, 60, 50, 20}, 2) +
                       shortRec(1522, linksData(1, 5, {{4, 7, 1}})) +
                       shapeRecord({120, 100, 160, 60}, 6) +
                       shortRec(1522, linksData(1, 5, {{8, 7, 0}})) +
                       shortRec(1031, connectorData(7, {0, 0}, {1, 1}, 0));
    // The seed is written only in a run that updates snapshots, from the same bytes this test
    // reads, so an ordinary run leaves the source tree alone.
    if (std::getenv("PGT_UPDATE_SNAPSHOTS")) {
        // A seed of the object reader's fuzz target (first byte: version 10.4).
        std::filesystem::path seed = testkit::referencePath(__FILE__, "fuzz/connectors.bin");
        std::ofstream(seed, std::ios::binary) << char(0) << page;
    }
    std::vector<GRObject*> objects = readPage(page);
    ASSERT_EQ(objects.size(), 3u);
    GRObject* conn = objects[2];
    GRClassConnector* c = GRConnOf(conn);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->id, 7);
    EXPECT_EQ(c->flagWord, GR_DEFAULT_FLAG_WORD);
    GRRect b{};
    // The record holds the ends (0, 0) and (1, 1). The bounds query replaces them with the linked
    // handles: (50, 40) on the first shape and (120, 80) on the second. End 1 in a link is
    // ends[0], and end 0 is ends[1].
    GRObjBounds(&m_ctx, conn, &b);
    EXPECT_EQ(c->ends[0].x, 50);
    EXPECT_EQ(c->ends[0].y, 40);
    EXPECT_EQ(c->ends[1].x, 120);
    EXPECT_EQ(c->ends[1].y, 80);
    // Moving the second shape tells the connector, which re-routes lazily.
    GRMoveBy(&m_ctx, objects[1], GRPoint{0, -40});
    EXPECT_TRUE(conn->state2 & GR_STATE2_STALE);
    // Without this query ends[1].y would still be 80; re-routing takes it to 80 - 40 = 40.
    GRObjBounds(&m_ctx, conn, &b);
    EXPECT_EQ(c->ends[1].y, 40);
    // Destroying the connector takes its links from the shapes.
    GRDestroyObject(&m_ctx, &m_ctx.head, conn);
    EXPECT_FALSE(GRPropHas(objects[0], GR_PROP_CONNECTOR_LINKS));
    EXPECT_FALSE(GRPropHas(objects[1], GR_PROP_CONNECTOR_LINKS));
}

TEST_F(ConnectorTest, LinkListsFromTheFileAreCheckedAgainstTheirRecord) {
    // A count above the capacity is cut to it, so 9 of 6 becomes 6. A capacity the bytes cannot
    // hold drops the whole list: the patched value 0x40 asks for 64 * 12 = 768 bytes where 60
    // follow the counts.
    struct Case {
        const char* name;
        std::string record;
        int count; // -1: no list
        int capacity;
    } cases[] = {
        {"plain", linksData(2, 5, {{1, 3, 1}, {5, 4, 0}}), 2, 5},
        {"count above capacity", linksData(9, 6, {{1, 3, 1}}), 6, 6},
        {"capacity beyond the record", linksData(1, 5, {{1, 3, 1}}).replace(2, 2, "\x40\x00", 2), -1,
         0},
        {"too short", std::string(20, '\0'), -1, 0},
    };
    for (const Case& k : cases) {
        std::vector<GRObject*> objects =
            readPage(shapeRecord({10, 60, 50, 20}, 2) + shortRec(1522, k.record));
        // A bad list must not cost the shape it follows, so the object is expected in every case.
        ASSERT_FALSE(objects.empty()) << k.name;
        GRConnLinks* list = GRConnLinksOf(objects[0]);
        if (k.count < 0) {
            EXPECT_EQ(list, nullptr) << k.name;
        } else {
            ASSERT_NE(list, nullptr) << k.name;
            EXPECT_EQ(list->count, k.count) << k.name;
            EXPECT_EQ(list->capacity, k.capacity) << k.name;
        }
        // All cases share one context, so each empties it before the next page is read.
        while (m_ctx.head)
            GRDestroyObject(&m_ctx, &m_ctx.head, m_ctx.head);
    }
}

// Five links fill the first block, and the sixth raises the capacity to 10. The handle is looked
// up by id afterwards to show that the entry was stored properly in the grown list.
TEST_F(ConnectorTest, TheSixthLinkGrowsTheList) {
    GRObject* shape = box({10, 60, 50, 20});
    for (int i = 1; i <= 6; ++i)
        EXPECT_EQ(GRConnAddLink(shape, i, 2, 1), 1);
    GRConnLinks* list = GRConnLinksOf(shape);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count, 6);
    EXPECT_EQ(list->capacity, 10);
    int32_t handle = 0;
    EXPECT_EQ(GRConnLinkHandle(shape, 6, &handle), 1);
    EXPECT_EQ(handle, 2);
    EXPECT_EQ(GRConnRenameLink(shape, 6, 60), 1);
    EXPECT_EQ(GRConnHasLink(shape, 60), 1);
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(GRConnRemoveLink(shape, i), 1);
    // Link 6 now answers to 60. It is the last one left, so removing it must also remove the
    // property.
    EXPECT_EQ(GRConnRemoveLink(shape, 60), 1);
    EXPECT_FALSE(GRPropHas(shape, GR_PROP_CONNECTOR_LINKS)) << "an empty list goes";
}

TEST_F(ConnectorTest, AttributesComeFromTheShapeRowUnlessOverridden) {
    GRObject* conn = GRConnCreate(&m_ctx, {10, 10}, {100, 10});
    ASSERT_NE(conn, nullptr);
    int32_t colour = 0;
    EXPECT_EQ(GRGetAttr(conn, 1, &colour), 1);
    // Row 15 is the line row of the first and last sets of drawings, shapes 0-21 and 88-94, so the
    // new connector must have one of those shapes.
    EXPECT_EQ(colour, ShpAttrRow(15)[2]) << "row 15's line colour";
    // Setting the attribute must store the value and also raise its override bit; otherwise the
    // shape row would go on supplying the colour.
    GRSetAttr(conn, 1, 3);
    EXPECT_EQ(GRGetAttr(conn, 1, &colour), 1);
    EXPECT_EQ(colour, 3);
    EXPECT_TRUE(GRConnOf(conn)->overrides & SHP_OVERRIDE_LINE_COLOUR);
    GRSetAttr(conn, 159, 10);
    int32_t inset = 0;
    GRGetAttr(conn, 159, &inset);
    EXPECT_EQ(inset, 10);
    WORD ids[16] = {};
    EXPECT_EQ(GRClassAttrIds(GR_CLASS_CONNECTOR, ids), 11);
    EXPECT_EQ(ids[9], 159);
}

TEST_F(ConnectorTest, IdsAreUniqueInAContext) {
    GRObject* a = GRConnCreate(&m_ctx, {0, 0}, {10, 10});
    GRObject* b = GRConnCreate(&m_ctx, {0, 0}, {10, 10});
    EXPECT_EQ(GRConnId(a), 1);
    EXPECT_EQ(GRConnId(b), 2);
    EXPECT_EQ(GRConnMaxId(&m_ctx), 2);
    EXPECT_EQ(GRConnFind(&m_ctx, 2), b);
    // An object that is not a connector answers 0, and the first connector's id is 1, so 0 can
    // stand for no id.
    EXPECT_EQ(GRConnId(box({0, 10, 10, 0})), 0);
}

TEST_F(ConnectorTest, AClickMakesADefaultConnectorHangingBelowThePoint) {
    // A line too short to count takes the current default kind, so the test fixes it first. Shape
    // 0 is the plain line.
    GRConnSetDefaultKind(0);
    GRObject* c = GRConnToolFinish(&m_ctx, {500, 3000}, {500, 3000});
    GRClassConnector* conn = GRConnOf(c);
    ASSERT_NE(conn, nullptr);
    // Either end may be the upper one, hence max and min: the top stays at the clicked 3000 and
    // the bottom is 3000 - 1100 = 1900.
    EXPECT_EQ(std::max(conn->ends[0].y, conn->ends[1].y), 3000);
    EXPECT_EQ(std::min(conn->ends[0].y, conn->ends[1].y), 1900);
    EXPECT_EQ(std::abs(conn->ends[1].x - conn->ends[0].x), 1100);
}

TEST_F(ConnectorTest, DrawnEndsAttachToTheObjectsUnderThem) {
    GRObject* left = box({10, 60, 50, 20});
    GRObject* right = box({120, 100, 160, 60});
    // Both points lie 2 units inside a box, next to its facing side: x 48 against the edge at 50,
    // and 122 against 120.
    GRObject* c = GRConnToolFinish(&m_ctx, {48, 40}, {122, 80});
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(GRConnHasLinkEnd(left, GRConnId(c), GR_CONN_FIRST_END), 1);
    EXPECT_EQ(GRConnHasLinkEnd(right, GRConnId(c), GR_CONN_SECOND_END), 1);
    int32_t h = 0;
    GRConnLinkHandle(left, GRConnId(c), &h);
    EXPECT_EQ(h, 4) << "the right middle of the left shape";
    GRConnLinkHandle(right, GRConnId(c), &h);
    EXPECT_EQ(h, 8);
}

TEST_F(ConnectorTest, ConnectorShapesWrapAndLayAlongTheLine) {
    // An index equal to the count wraps round to the first shape.
    EXPECT_EQ(ShpFindRecord(0, SHP_CONNECTOR_COUNT), ShpFindRecord(0, 0));
    // Every shape makes primitives that lie about the line, and leaves none.
    GRPoint frame[2] = {{20, 40}, {180, 120}};
    for (int i = 0; i < SHP_CONNECTOR_COUNT; ++i) {
        ShpRequest q{};
        q.library = 0;
        q.index = WORD(i);
        q.frame = frame;
        q.firstHorizontal = 1;
        GRRect b{};
        // Only the outer limits are checked, since a route may leave the frame. A plain U elbow
        // here goes 80 / 3 = 26 units past x 180, to 206, before it turns back.
        ShpGetBounds(&m_ctx, &q, &b);
        // Curved shapes end a little short of their ends, under a dot.
        EXPECT_LE(b.left, 30) << i;
        EXPECT_GE(b.right, 170) << i;
        EXPECT_LT(b.bottom, b.top) << i;
        // The bounds query must free the primitives it makes.
        EXPECT_EQ(listLength(), 0) << i;
    }
}

TEST_F(ConnectorTest, ConnectedShapesMatchTheirReferencesBeforeAndAfterAMove) {
    // Ten logical units a pixel, so that arrowheads have their page size.
    SetWindowExtEx(dc(), kWidth * 10, kHeight * 10, nullptr);
    // The line unit is scaled along with the window extent, so both must change together.
    m_view.lineUnit = 10;
    GRObject* a = box({100, 600, 500, 200}, 2);
    GRObject* b = box({1200, 1000, 1600, 600}, 6);
    GRObject* straight = GRConnLink(a, b);
    ASSERT_NE(straight, nullptr);
    // Shape numbers are positions in the library, not layout kinds: 10 is the drawing of kind 7,
    // and 1 below is kind 25.
    GRConnSetKind(straight, 10); // a line with an arrowhead at its end
    GRObject* c = box({800, 1500, 1100, 1300}, 7);
    GRObject* elbow = GRConnLink(b, c);
    GRConnSetKind(elbow, 1); // a Z-shaped elbow with an arrowhead
    int32_t id = GRConnId(elbow);
    // Replaces the handle 0 links made by GRConnLink, keeping the id and which end is whose. The
    // new ends are (1400, 1000) and (1100, 1400). With a vertical first leg the elbow turns at y =
    // (1000 + 1400) / 2 = 1200, and its line stops at 1400 - 167 = 1233 to leave room for the
    // arrowhead.
    GRConnRemoveLink(b, id);
    GRConnRemoveLink(c, id);
    GRConnAddLink(b, id, 2, GR_CONN_FIRST_END); // top middle: the route starts upward
    GRConnAddLink(c, id, 4, GR_CONN_SECOND_END);
    auto page = [&] {
        // Clearing first keeps the earlier drawing out of the second snapshot. The painting order
        // is fixed because later objects cover earlier ones.
        m_canvas->clear(kWhite);
        for (GRObject* o : {a, b, c, straight, elbow})
            paint(o);
        return testkit::snapshotDC(dc());
    };
    auto before = page();
    ASSERT_TRUE(before.has_value());
    EXPECT_TRUE(testkit::matchesReference(*before, __FILE__, "connectors_reference.png"));
    // Box b carries links from both connectors, so this one move must re-route the second end of
    // the straight line and the first end of the elbow.
    GRMoveBy(&m_ctx, b, GRPoint{-300, -500});
    auto after = page();
    ASSERT_TRUE(after.has_value());
    EXPECT_TRUE(testkit::matchesReference(*after, __FILE__, "connectors_moved_reference.png"));
    GRClassConnector* s = GRConnOf(straight);
    // The centre of b was (1400, 800), and moving it by (-300, -500) gives (1100, 300). The
    // painting in page() has already re-routed the end.
    EXPECT_EQ(s->ends[1].x, 1100) << "the end follows the moved shape's centre";
    EXPECT_EQ(s->ends[1].y, 300);
    // Halfway between the centres (300, 400) and (1100, 300), so the point lies on the re-routed
    // line.
    setMouse(700, 350, 10);
    EXPECT_NE(GRSendMsg(GRM_HITTEST, &m_ctx, straight, reinterpret_cast<GRParam>(&m_pick), 0), 0);
}

} // namespace

namespace {

TEST_F(ConnectorTest, ACopyInTheSameContextGetsItsOwnId) {
    GRObject* a = box({10, 60, 50, 20});
    GRObject* b = box({120, 100, 160, 60});
    GRObject* c = GRConnLink(a, b);
    GRObject* copy = GRClone(&m_ctx, c, 0);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(GRConnId(copy), GRConnId(c));
    EXPECT_EQ(GRConnHasLink(a, GRConnId(c)), 1) << "the source keeps its links";
    // The copy starts unattached: its new id must not appear in the link list of a shape the
    // source is tied to.
    EXPECT_EQ(GRConnHasLink(a, GRConnId(copy)), 0);
}

} // namespace

namespace {

TEST_F(ConnectorTest, LinksThatLeadBackToTheConnectorAreNotFollowedForever) {
    // A group holding the connector, linked to it, and the connector linked
    // to itself: its bounds still come back.
    std::string page = shortRec(59, "") + shortRec(1031, connectorData(3, {0, 0}, {50, 50}, 0)) +
                       shortRec(1522, linksData(1, 5, {{4, 3, 1}})) + shortRec(12, "") +
                       shortRec(1522, linksData(1, 5, {{2, 3, 0}}));
    std::vector<GRObject*> objects = readPage(page);
    // The connector is read as a child of the group, so the page yields one top-level object.
    ASSERT_EQ(objects.size(), 1u);
    GRRect b{};
    // The group's bounds need the connector's, whose ends in turn ask for handles of the group and
    // of the connector itself. Returning at all is the main check.
    GRObjBounds(&m_ctx, objects[0], &b);
    // The search goes into groups, which is how the nested connector is reached.
    GRObject* conn = GRConnFind(&m_ctx, 3);
    ASSERT_NE(conn, nullptr);
    GRObjBounds(&m_ctx, conn, &b);
    EXPECT_LE(b.left, b.right);
}

} // namespace
