// Point editing of curves: handle stepping, neighbours across a closed
// figure's seam, moving vertices and controls as tables, the band, and the
// XOR marks and drag feedback as pictures on a canvas.
#include "objects/classes/classes_canvas_fixture.h"
#include "objects/classes/curve_internal.h"

#include "objects/core/object_api.h"
#include "objects/core/tool_machine.h"
#include "platform/user/headless_display.h"
#include "platform/win32/user.h"

#include <cmath>
#include <set>
#include <vector>

using namespace classtest;

namespace {

namespace headless = platform::user::headless;

// Message parameters are integers, so structs travel as addresses; the pointed-to local must stay
// alive until GRSendMsg returns, as it does in the calls below.
GRParam P(const void* p) {
    return reinterpret_cast<GRParam>(p);
}

// Puts the view into point editing for each test and records what the curve reports to the host.
// The curves come from three builders with known vertices, and the picture tests compare the
// canvas before and after drawing, which works because XOR drawing leaves nothing behind once it
// is repeated.
class CurvePointsTest : public CanvasClassesTest {
protected:
    void SetUp() override {
        CanvasClassesTest::SetUp();
        m_view.pointEditing = true;
        m_view.feedbackLine = &m_feedback;
        // The list is static and outlives the fixture object, so reports from an earlier test
        // would otherwise be counted here.
        s_heard.clear();
        // The lambda captures nothing and so can reach only static data. The vertex index is taken
        // from the bits above the low 16 of the argument.
        m_view.hostProc = [](void*, GRContext*, UINT code, GRParam arg, GRObject* o) -> GRParam {
            s_heard.push_back({code, int(arg >> 16), o});
            return 0;
        };
    }
    // A polyline through pts, or a closed polygon.
    GRObject* lines(std::vector<GRPoint> pts, bool closedCurve = false) {
        // The start is passed apart from the run, so pts must not be empty and the count is one
        // less than its size. A polygon gains a closing segment: four points give five vertices,
        // the last being the start's twin.
        return GRCurveCreate(&m_ctx, closedCurve ? GR_CURVE_POLYGON : GR_CURVE_POLYLINE, pts[0],
                             int(pts.size()) - 1, pts.data() + 1, nullptr, nullptr);
    }
    // A line to (40, 40), then a Bezier on to (120, 40).
    GRObject* mixed() {
        const GRPoint first[1] = {{40, 40}};
        GRObject* o = GRCurveCreate(&m_ctx, GR_CURVE_POLYLINE, {20, 20}, 1, first, nullptr, nullptr);
        const GRPoint bez[3] = {{60, 80}, {100, 80}, {120, 40}};
        // The count is in segments, three points each, so this one run adds a single vertex. The
        // curve then has vertices 0 to 2 but five stored points.
        GRCurveAddRun(o, GR_CURVE_BEZIER, 1, bez);
        return o;
    }
    // A closed path of three Bezier segments through (20, 20), (100, 20), (60, 100).
    GRObject* closedBeziers() {
        const GRPoint seg[9] = {{40, 0},   {80, 0},   {100, 20}, {120, 40}, {80, 100},
                                {60, 100}, {40, 100}, {0, 40},   {20, 20}};
        GRObject* o = GRCurveCreate(&m_ctx, GR_CURVE_BEZIER, {20, 20}, 3, seg, nullptr, nullptr);
        // The last segment already ends on the start, so only the flag is missing; vertex 3
        // becomes the twin of vertex 0 without another point being added.
        GRCurveOf(o)->curveFlags |= GR_CURVE_CLOSED;
        return o;
    }
    // Stored row by row, which changedSince relies on when it indexes with y * kWidth + x. The
    // mask keeps only the three colour bytes.
    std::vector<COLORREF> pixels() const {
        std::vector<COLORREF> out;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                out.push_back(px(x, y) & 0xFFFFFF);
        return out;
    }
    // Logical points whose pixel differs from the picture before.
    std::vector<GRPoint> changedSince(const std::vector<COLORREF>& before) const {
        std::vector<GRPoint> out;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                if ((px(x, y) & 0xFFFFFF) != before[size_t(y) * kWidth + x])
                    out.push_back({x, y});
        return out;
    }
    // Fills in MM_TEXT, where one unit is one pixel, then returns to a mapping with y running up.
    // The mode has to be anisotropic before the extents are set, since GDI ignores them in
    // MM_TEXT. The negative extent and the origin at kHeight - 1 put logical y = 0 on the bottom
    // row.
    void whiteCanvas() {
        RECT all{0, 0, kWidth, kHeight};
        SetMapMode(dc(), MM_TEXT);
        FillRect(dc(), &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        SetMapMode(dc(), MM_ANISOTROPIC);
        SetWindowExtEx(dc(), kWidth, kHeight, nullptr);
        SetViewportExtEx(dc(), kWidth, -kHeight, nullptr);
        SetViewportOrgEx(dc(), 0, kHeight - 1, nullptr);
    }

    // The view holds a pointer to this, so it is a member and not a local of SetUp.
    GRLineAttr m_feedback{0, 255, 7, 0};
    struct Heard {
        UINT code;
        int vertex;
        GRObject* object;
    };
    static inline std::vector<Heard> s_heard;
};

// A handle is a vertex index plus one, and 0 means no handle yet. By the table, mode 1 picks the
// first selected vertex or else vertex 0, mode 2 steps forward, mode 3 steps back, and mode 7
// leaves the handle alone. On the closed square, stepping on from 4 gives 1, because the twin has
// no handle.
TEST_F(CurvePointsTest, HandleSteppingWrapsOverTheVertices) {
    GRObject* open = lines({{0, 0}, {10, 0}, {20, 0}, {30, 0}});       // handles 1-4
    GRObject* shut = lines({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true); // 1-4, twin left out
    struct Case {
        GRObject* curve;
        WORD handle;
        int mode;
        int selected; // -1 none
        WORD want;
    } cases[] = {
        {open, 0, 1, -1, 1}, {open, 0, 1, 2, 3}, {open, 3, 2, -1, 4}, {open, 4, 2, -1, 1},
        {open, 1, 3, -1, 4}, {open, 3, 3, -1, 2}, {open, 3, 7, -1, 3}, {shut, 4, 2, -1, 1},
        {shut, 1, 3, -1, 4}, {shut, 0, 1, 3, 4},
    };
    for (const Case& k : cases) {
        GRClassCurve* c = GRCurveOf(k.curve);
        // A curve has segCount + 1 vertices, hence the inclusive bound. The two curves are shared
        // by the cases, and a selection left over would change what mode 1 returns.
        for (int v = 0; v <= c->segCount; ++v)
            c->pointFlags[v] &= static_cast<BYTE>(~GR_VERTEX_SELECTED);
        if (k.selected >= 0)
            c->pointFlags[k.selected] |= GR_VERTEX_SELECTED;
        EXPECT_EQ(GRNextHandle(&m_ctx, k.curve, k.handle, k.mode), k.want)
            << "handle " << k.handle << " mode " << k.mode << " selected " << k.selected;
    }
    // Handle positions are the vertices.
    GRPoint at{};
    ASSERT_EQ(GRHandlePosMsg(&m_ctx, open, 3, &at), 1);
    EXPECT_EQ(at.x, 20);
    // Handle 9 lies beyond the four vertices and must be refused with 0.
    EXPECT_EQ(GRHandlePosMsg(&m_ctx, open, 9, &at), 0);
    m_view.pointEditing = false;
    EXPECT_EQ(GRNextHandle(&m_ctx, open, 0, 1), 1); // the frame handles again
}

// The result is a bit set: 1 for an incoming control, 2 for an outgoing one. At the seam, vertices
// 0 and 3 are the same place and must give the same pair, (0, 40) and (40, 0), though they sit at
// opposite ends of the stored points.
TEST_F(CurvePointsTest, NeighboursWrapAcrossAClosedFiguresSeam) {
    GRObject* o = closedBeziers();
    GRClassCurve* c = GRCurveOf(o);
    struct Case {
        int v;
        int bits;
        GRPoint in, out;
    } cases[] = {
        {0, 3, {0, 40}, {40, 0}}, // the start takes the last segment's control
        {1, 3, {80, 0}, {120, 40}},
        {3, 3, {0, 40}, {40, 0}}, // the twin takes the first segment's
    };
    for (const Case& k : cases) {
        GRPoint p{};
        GRPoint *in = nullptr, *out = nullptr;
        EXPECT_EQ(GRCurveNeighbours(c, k.v, &p, &in, &out), k.bits) << k.v;
        // Both pointers are read below, so a missing one has to end the test here.
        ASSERT_TRUE(in && out) << k.v;
        EXPECT_EQ(in->x, k.in.x) << k.v;
        EXPECT_EQ(in->y, k.in.y) << k.v;
        EXPECT_EQ(out->x, k.out.x) << k.v;
        EXPECT_EQ(out->y, k.out.y) << k.v;
    }
    // Open: the ends have one control or none; a line segment has none.
    GRClassCurve* m = GRCurveOf(mixed());
    // Null outputs are passed where only the bits matter. Vertex 1 joins a line to a Bezier, so it
    // has just the outgoing control.
    EXPECT_EQ(GRCurveNeighbours(m, 0, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(GRCurveNeighbours(m, 1, nullptr, nullptr, nullptr), 2);
    EXPECT_EQ(GRCurveNeighbours(m, 2, nullptr, nullptr, nullptr), 1);
}

// Each case drags by (5, 3) and compares the complete point list, so a point that should have
// stayed put is caught too. In the first, vertex 1 goes from (40, 40) to (45, 43) and its outgoing
// control from (60, 80) to (65, 83), while the far control stays at (100, 80).
TEST_F(CurvePointsTest, DraggingMovesTheSelectedVerticesWithTheirControls) {
    struct Case {
        const char* name;
        int shape; // 0 mixed, 1 closed Beziers, 2 closed polygon
        std::vector<int> selected;
        std::vector<GRPoint> want; // start, then every stored point
    } cases[] = {
        {"line end and the control after it",
         0,
         {1},
         {{20, 20}, {45, 43}, {65, 83}, {100, 80}, {120, 40}}},
        {"Bezier end with its incoming control", 0, {2}, {{20, 20}, {40, 40}, {60, 80}, {105, 83}, {125, 43}}},
        {"the start of a closed path takes its twin along",
         1,
         {0},
         {{25, 23}, {45, 3}, {80, 0}, {100, 20}, {120, 40}, {80, 100}, {60, 100}, {40, 100}, {5, 43}, {25, 23}}},
        {"a middle vertex of a closed polygon", 2, {2}, {{0, 0}, {100, 0}, {105, 103}, {0, 100}, {0, 0}}},
    };
    for (const Case& k : cases) {
        GRObject* o = k.shape == 0   ? mixed()
                      : k.shape == 1 ? closedBeziers()
                                     : lines({{0, 0}, {100, 0}, {100, 100}, {0, 100}}, true);
        GRClassCurve* c = GRCurveOf(o);
        for (int v : k.selected)
            c->pointFlags[v] |= GR_VERTEX_SELECTED;
        m_view.currentHandle = static_cast<WORD>(k.selected[0] + 1);
        GRPoint d{5, 3};
        ASSERT_EQ(GRSendMsg(GRM_DRAGHANDLE, &m_ctx, o, P(&d), 0), 1) << k.name;
        std::vector<GRPoint> got = curvePoints(o);
        ASSERT_EQ(got.size(), k.want.size()) << k.name;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].x, k.want[i].x) << k.name << " point " << i;
            EXPECT_EQ(got[i].y, k.want[i].y) << k.name << " point " << i;
        }
        // The moved mark belongs to a single drag and must be clear on each vertex, the twin
        // included, when the message returns.
        for (int v = 0; v <= c->segCount; ++v)
            EXPECT_FALSE(c->pointFlags[v] & GR_VERTEX_MOVED) << k.name << " vertex " << v;
        GRDeleteObject(o);
    }

    // During a drag the fitted ghost moves by the tracker's step.
    GRObject* o = lines({{0, 0}, {50, 0}, {50, 50}});
    GRCurveOf(o)->pointFlags[2] |= GR_VERTEX_SELECTED;
    m_view.currentHandle = 3;
    // The step is constrained minus bandLast, here (8, -3), which takes vertex 2 from (50, 50) to
    // (58, 47).
    m_view.bandLast = {50, 50};
    m_view.constrained = {58, 47};
    GRRect r{};
    GRPoint unused{};
    GRSendMsg(GRM_FITRECT, &m_ctx, o, P(&r), P(&unused));
    EXPECT_EQ(curvePoints(o)[2].x, 58);
    EXPECT_EQ(curvePoints(o)[2].y, 47);
}

// The dragged control ends 40 straight above the vertex, so a smooth partner must point straight
// down. It keeps its own length of 20 and lands on (100, 30), or with Shift takes the 40 and lands
// on (100, 10).
TEST_F(CurvePointsTest, AControlDragMirrorsTheOtherUnlessCtrlIsDown) {
    headless::UseHeadlessScreen(400, 300);
    // Vertex 1 at (100, 50): incoming (80, 50), outgoing (130, 50).
    const GRPoint seg[6] = {{20, 50}, {80, 50}, {100, 50}, {130, 50}, {170, 50}, {180, 50}};
    struct Case {
        const char* name;
        bool ctrl, shift;
        GRPoint wantIn;
    } cases[] = {
        {"smooth, each keeps its length", false, false, {100, 30}}, // 20 long as before
        {"smooth, Shift: the dragged one's length", false, true, {100, 10}},
        {"corner: Ctrl moves only the dragged one", true, false, {80, 50}},
    };
    for (const Case& k : cases) {
        GRObject* o = GRCurveCreate(&m_ctx, GR_CURVE_BEZIER, {0, 50}, 2, seg, nullptr, nullptr);
        GRClassCurve* c = GRCurveOf(o);
        c->pointFlags[1] |= GR_VERTEX_SELECTED;
        if (k.ctrl)
            headless::KeyDown(VK_CONTROL);
        if (k.shift)
            headless::KeyDown(VK_SHIFT);
        // The key messages are pumped before the drag, because Win32 updates a thread's key state
        // as it takes them from the queue.
        headless::PumpMessages();
        // The outgoing control is picked and dragged to (100, 90): 40 long.
        m_view.currentHandle = 2;
        // The value 2 selects the outgoing control, matching the bit GRCurveNeighbours uses for
        // it.
        c->ctrlHit = 2;
        m_view.mouseLog = {100, 70};
        GRRect r{};
        GRPoint unused{};
        GRSendMsg(GRM_FITRECT, &m_ctx, o, P(&r), P(&unused));
        m_view.mouseLog = {100, 90};
        GRSendMsg(GRM_FITRECT, &m_ctx, o, P(&r), P(&unused));
        // The total is not added to the fitted control: the result must be (100, 90), where the
        // last fitting step put it.
        GRPoint total{0, 40};
        GRSendMsg(GRM_DRAGHANDLE, &m_ctx, o, P(&total), 0);
        if (k.ctrl)
            headless::KeyUp(VK_CONTROL);
        if (k.shift)
            headless::KeyUp(VK_SHIFT);
        headless::PumpMessages();
        std::vector<GRPoint> got = curvePoints(o);
        // Index 0 is the start, so seg[i] is found at got[i + 1]: 2 is the incoming control, 3 the
        // vertex, 4 the outgoing control.
        EXPECT_EQ(got[4].x, 100) << k.name; // the dragged control
        EXPECT_EQ(got[4].y, 90) << k.name;
        EXPECT_EQ(got[2].x, k.wantIn.x) << k.name;
        EXPECT_EQ(got[2].y, k.wantIn.y) << k.name;
        EXPECT_EQ(got[3].x, 100) << k.name; // the vertex stays
        GRDeleteObject(o);
    }
}

TEST_F(CurvePointsTest, ABandReportsTheVerticesInsideIt) {
    GRObject* o = lines({{0, 0}, {100, 0}, {100, 100}, {0, 100}}, true);
    // The order is left, top, right, bottom with y running up, so top is the larger. Vertex 1 lies
    // exactly on the right edge, x = 100, and still counts as inside.
    GRRect band{-10, 10, 100, -10}; // vertices 0 and 1; the twin at (0, 0) is left out
    EXPECT_EQ(GRSendMsg(GRM_INRECT, &m_ctx, o, P(&band), 0), 1);
    ASSERT_EQ(s_heard.size(), 2u);
    EXPECT_EQ(s_heard[0].code, GR_NOTIFY_CURVE_IN_BAND);
    EXPECT_EQ(s_heard[0].vertex, 0);
    EXPECT_EQ(s_heard[1].vertex, 1);
    EXPECT_EQ(s_heard[1].object, o);
    // The current handle follows the last vertex reported: vertex 1, handle 2.
    EXPECT_EQ(m_view.currentHandle, 2);
    EXPECT_EQ(m_view.dragMode, 3);
    // This band lies in the middle of the square. Being enclosed by the figure is not enough;
    // without a vertex inside, the answer is 0 and the host hears nothing.
    GRRect empty{40, 60, 60, 40};
    s_heard.clear();
    EXPECT_EQ(GRSendMsg(GRM_INRECT, &m_ctx, o, P(&empty), 0), 0);
    EXPECT_TRUE(s_heard.empty());
}

TEST_F(CurvePointsTest, VertexMarksAreSquaresAndSelectedOnesShowTheirControls) {
    gditest::AliasedEdges aliased;
    GRObject* o = mixed();
    GRClassCurve* c = GRCurveOf(o);
    whiteCanvas();
    auto blank = pixels();
    // Unselected: a filled 6 x 6 square on each of the three vertices.
    GRSendMsg(GRM_SHOWHANDLES, &m_ctx, o, 0, 0);
    auto marked = changedSince(blank);
    // The count can be exact because the vertices are at least 20 apart and no two squares
    // overlap, which under XOR would cancel pixels.
    EXPECT_EQ(marked.size(), 3u * 36u);
    for (GRPoint p : marked) {
        bool nearVertex = false;
        for (GRPoint v : {GRPoint{20, 20}, GRPoint{40, 40}, GRPoint{120, 40}})
            nearVertex |= std::abs(p.x - v.x) <= 3 && std::abs(p.y - v.y) <= 3;
        EXPECT_TRUE(nearVertex) << p.x << "," << p.y;
    }
    GRSendMsg(GRM_HIDEHANDLES, &m_ctx, o, 0, 0);
    EXPECT_TRUE(changedSince(blank).empty());

    // Selected vertex 2: hollow, with its incoming control (100, 80) and a
    // line to it.
    c->pointFlags[2] |= GR_VERTEX_SELECTED;
    GRCurveDrawPointMarks(&m_ctx, c, 2);
    auto selected = changedSince(blank);
    std::set<std::pair<int, int>> at;
    for (GRPoint p : selected)
        at.insert({p.x, p.y});
    // Probed one pixel off the centre, since the line to the control ends at (120, 40) itself.
    EXPECT_FALSE(at.count({121, 40})); // the hollow middle, beside the line
    EXPECT_TRUE(at.count({117, 38}));  // its ring
    EXPECT_TRUE(at.count({100, 80}));  // the control's filled square
    EXPECT_TRUE(at.count({110, 60}));  // on the line between them
    for (GRPoint p : selected) {
        bool square = (std::abs(p.x - 120) <= 3 && std::abs(p.y - 40) <= 3) ||
                      (std::abs(p.x - 100) <= 2 && std::abs(p.y - 80) <= 2);
        // Projects the pixel onto the line from the vertex to its control, direction (-20, 40): t
        // is 0 at the vertex and 1 at the control. For (110, 60) it is (200 + 800) / 2000 = 0.5,
        // and the distance off the line is 0.
        double t = ((p.x - 120) * -20.0 + (p.y - 40) * 40.0) / (20.0 * 20 + 40 * 40);
        double off = std::hypot(120 - 20 * t - p.x, 40 + 40 * t - p.y);
        EXPECT_TRUE(square || (t >= 0 && t <= 1 && off < 1.5)) << p.x << "," << p.y;
    }
    // The same marks drawn again must cancel the first drawing to the last pixel.
    GRCurveDrawPointMarks(&m_ctx, c, 2);
    EXPECT_TRUE(changedSince(blank).empty());
}

// Segment s runs from vertex s - 1 to vertex s, so moving vertex 3 changes segments 3 and 4 only.
TEST_F(CurvePointsTest, DragFeedbackDrawsOnlyTheSegmentsBesideSelectedVertices) {
    gditest::AliasedEdges aliased;
    GRObject* o = lines({{10, 10}, {60, 10}, {110, 10}, {110, 60}, {160, 60}});
    GRClassCurve* c = GRCurveOf(o);
    c->pointFlags[3] |= GR_VERTEX_SELECTED; // (110, 60): segments 3 and 4
    m_view.currentHandle = 4;
    m_view.lastHit = o;
    whiteCanvas();
    auto blank = pixels();
    GRSendMsg(GRM_DRAWGHOST, &m_ctx, o, 0, 0);
    auto drawn = changedSince(blank);
    ASSERT_FALSE(drawn.empty());
    bool third = false, fourth = false;
    for (GRPoint p : drawn) {
        bool onThird = p.x == 110 && p.y >= 10 && p.y <= 60;
        bool onFourth = p.y == 60 && p.x >= 110 && p.x <= 160;
        // The two segments share the corner (110, 60). Counting only pixels well away from it
        // keeps one segment from passing for the other.
        third |= onThird && p.y < 50;
        fourth |= onFourth && p.x > 120;
        EXPECT_TRUE(onThird || onFourth) << p.x << "," << p.y;
    }
    EXPECT_TRUE(third);
    EXPECT_TRUE(fourth);
    GRSendMsg(GRM_DRAWGHOST, &m_ctx, o, 0, 0);
    EXPECT_TRUE(changedSince(blank).empty());

    // Rotating draws the whole outline.
    m_view.currentTool = TRK_TOOL_ROTATE;
    GRSendMsg(GRM_DRAWGHOST, &m_ctx, o, 0, 0);
    bool first = false;
    // The first segment does not touch the selected vertex, so pixels on it show that the outline
    // is no longer limited to the neighbours. The x range stays clear of its ends.
    for (GRPoint p : changedSince(blank))
        first |= p.y == 10 && p.x > 20 && p.x < 50;
    EXPECT_TRUE(first);
}

} // namespace
