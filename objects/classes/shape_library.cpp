// The symbol library and the walk that turns a record into curves.
//
// The symbols are drawn here by a small builder into one word array, in
// the record format of shape_library.h, in a space of 0-10000 with y
// growing upward: basic shapes, regular polygons, stars, block arrows,
// balloons and framed plaques. Each symbol's reference rectangle is the
// area inside it where text reads well.
#include "objects/classes/shape_library.h"

#include "objects/classes/object_classes.h"
#include "objects/core/object_api.h"
#include "objects/core/object_core.h"
#include "objects/core/object_edit.h"
#include "objects/core/object_geometry.h"
#include "objects/core/object_lists.h"

#include "shell/coord_transform.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Draws a numbered symbol by decoding its word record into temporary curves, one per primitive,
// instead of keeping any drawing. The records are built once into a static array and found by
// stepping over their length words. ShpBegin opens a read state on a record, ShpNext lays out and
// returns the next finished primitive, and ShpEnd frees the state. Painting, bounds, hit testing
// and grouping share that sequence through walk() and differ in what they do with each curve. The
// attribute rows in this table supply colours, line and fill unless the request's override bits
// take the owner's values.
constexpr WORD kRows[SHP_ROW_COUNT][7] = {
    {1, 7, 256, 291, 292, 16, 0}, {3, 7, 256, 18, 292, 16, 0},  {1, 7, 256, 18, 19, 16, 0},
    {1, 7, 256, 155, 292, 16, 0}, {1, 7, 256, 140, 273, 16, 0}, {1, 7, 256, 155, 92, 30, 0},
    {1, 7, 256, 92, 12, 16, 0},   {1, 8, 256, 33, 12, 16, 0},   {1, 8, 256, 92, 12, 16, 0},
    {1, 7, 256, 155, 12, 16, 0},  {1, 8, 256, 140, 12, 16, 0},  {1, 7, 256, 18, 18, 0, 0},
    {1, 7, 193, 18, 18, 0, 0},    {1, 8, 193, 193, 12, 16, 0},  {1, 7, 193, 18, 19, 16, 0},
    {2, 7, 290, 290, 292, 15, 0}, {2, 1, 290, 290, 18, 15, 0},  {7, 7, 290, 290, 18, 15, 0},
    {2, 7, 290, 290, 12, 16, 0},  {2, 7, 290, 290, 12, 15, 0},  {2, 7, 290, 290, 12, 16, 0},
    {2, 7, 290, 290, 12, 15, 0},  {1, 7, 290, 291, 292, 16, 0}, {1, 7, 256, 291, 292, 16, 0},
    {1, 7, 256, 291, 292, 16, 0}, {1, 7, 290, 291, 292, 16, 0}, {1, 7, 303, 303, 292, 16, 0},
    {1, 7, 291, 291, 292, 16, 0},
};

struct Pt {
    int x, y;
};

// Builds one record at a time into the library's word array.
class SymbolBuilder {
public:
    // Keeps a reference to the caller's array, which must outlive the builder. The call order for
    // a record is begin, its elements with primitive() between primitives, then end.
    explicit SymbolBuilder(std::vector<int16_t>& out) : m_out(out) {}
    void begin(int row, int x1, int y1, int x2, int y2) {
        // Kept as an index, not a pointer, because later insertions may reallocate the array
        // before end() comes back to this word.
        m_start = m_out.size();
        // The leading 0 holds the place of the length until end() fills it in; the 1 is the layout
        // kind that layoutPoints maps through the reference rectangle.
        m_out.insert(m_out.end(),
                     {0, 1, int16_t(row), int16_t(x1), int16_t(y1), int16_t(x2), int16_t(y2)});
        m_first = true;
    }
    // Writes nothing before the first element, since begin() has already stored the first
    // primitive's row. ShpNext looks for a separator just after an element, so one placed at the
    // very start would be read as an element header.
    void primitive(int row) {
        if (!m_first)
            m_out.insert(m_out.end(), {4, int16_t(row)});
    }
    // The point count is stored in points, not words, so a reader skips twice that number of
    // words. Type 4 must not be passed here, because that value marks the separator.
    void element(int type, const std::vector<Pt>& pts) {
        m_first = false;
        m_out.push_back(int16_t(type));
        m_out.push_back(int16_t(pts.size()));
        for (const Pt& p : pts) {
            m_out.push_back(int16_t(p.x));
            m_out.push_back(int16_t(p.y));
        }
    }
    void polygon(std::vector<Pt> pts) {
        // The first corner is repeated at the end, so a four-sided outline is stored as 5 points
        // and ShpNext makes 4 segments from them.
        pts.push_back(pts.front());
        element(1, pts);
    }
    // Stores the corners of the enclosing rectangle in the order ShpNext reads them: left and top
    // from the first, right from the second, bottom from the fourth.
    void ellipse(int l, int t, int r, int b) { element(6, {{l, t}, {r, t}, {r, b}, {l, b}}); }
    // The length counts the seven header words too, so adding it to a record's start gives the
    // start of the next one.
    void end() { m_out[m_start] = int16_t(m_out.size() - m_start); }

private:
    std::vector<int16_t>& m_out;
    size_t m_start = 0;
    bool m_first = true;
};

// Places points around (5000, 5000), counter-clockwise with y upward. With rInner zero there is
// one point per corner; otherwise 2n points alternate between outer and inner radius, starting
// with an outer one. For n = 4, rOuter = 5000 and a phase of a quarter turn the result is (5000,
// 10000), (0, 5000), (5000, 0), (10000, 5000).
std::vector<Pt> regular(int n, int rOuter, int rInner, double phase) {
    std::vector<Pt> pts;
    int steps = rInner ? 2 * n : n;
    for (int i = 0; i < steps; ++i) {
        double a = phase + 2 * M_PI * i / steps;
        int r = (rInner && (i % 2)) ? rInner : rOuter;
        pts.push_back(
            {5000 + int(std::lround(r * std::cos(a))), 5000 + int(std::lround(r * std::sin(a)))});
    }
    return pts;
}

// Turns the points counter-clockwise about (5000, 5000) by quarter turns, in exact integers. One
// turn takes (10000, 5000), the tip of the right arrow, to (5000, 10000), the tip of the up arrow.
std::vector<Pt> rotated(const std::vector<Pt>& pts, int quarter) {
    std::vector<Pt> out;
    for (Pt p : pts) {
        int dx = p.x - 5000, dy = p.y - 5000;
        for (int q = 0; q < quarter; ++q) {
            int t = dx;
            dx = -dy;
            dy = t;
        }
        out.push_back({5000 + dx, 5000 + dy});
    }
    return out;
}

// The order of the begin/end pairs is the symbol numbering, because ShpFindRecord counts records
// from the start. Inserting or removing one renumbers those after it, and the total has to stay
// equal to SHP_SYMBOL_COUNT.
std::vector<int16_t> buildSymbols() {
    std::vector<int16_t> w;
    SymbolBuilder b(w);
    // 0 rectangle, 1 ellipse, 2 rounded rectangle.
    b.begin(0, 1000, 9000, 9000, 1000);
    b.polygon({{0, 10000}, {10000, 10000}, {10000, 0}, {0, 0}});
    b.end();
    b.begin(0, 1500, 8500, 8500, 1500);
    b.ellipse(0, 10000, 10000, 0);
    b.end();
    b.begin(0, 800, 9200, 9200, 800);
    // A closed Bezier path of 25 points: a start and eight segments of three. A straight side has
    // both control points on its end point; a corner has one control point at the square corner
    // and the other on its end point, which gives a curve 1500 units deep.
    b.element(3, {{1500, 10000}, {8500, 10000}, {8500, 10000}, {8500, 10000}, {10000, 10000},
                  {10000, 8500}, {10000, 8500}, {10000, 1500}, {10000, 1500}, {10000, 1500},
                  {10000, 0},    {8500, 0},     {8500, 0},     {1500, 0},     {1500, 0},
                  {1500, 0},     {0, 0},        {0, 1500},     {0, 1500},     {0, 8500},
                  {0, 8500},     {0, 8500},     {0, 10000},    {1500, 10000}, {1500, 10000}});
    b.end();
    // 3-12 regular polygons of 3 to 12 sides.
    for (int n = 3; n <= 12; ++n) {
        b.begin(n % 4, 2500, 7500, 7500, 2500);
        // The phase of a quarter turn puts the first corner at the top centre.
        b.polygon(regular(n, 5000, 0, M_PI / 2));
        b.end();
    }
    // 13-21 stars of 4 to 12 points.
    for (int n = 4; n <= 12; ++n) {
        b.begin(n % 3 ? 0 : 3, 3200, 6800, 6800, 3200);
        b.polygon(regular(n, 5000, 2400, M_PI / 2));
        b.end();
    }
    // 22-25 block arrows pointing right, up, left, down.
    const std::vector<Pt> arrow = {{0, 7000}, {6000, 7000}, {6000, 10000}, {10000, 5000},
                                   {6000, 0}, {6000, 3000}, {0, 3000}};
    // The four directions come from one outline turned counter-clockwise, so q = 0 to 3 gives
    // right, up, left, down.
    for (int q = 0; q < 4; ++q) {
        if (q % 2 == 0)
            b.begin(0, 500, 6500, 6500, 3500);
        else
            b.begin(0, 3500, 6500, 6500, 500);
        b.polygon(rotated(arrow, q));
        b.end();
    }
    // 26-27 double arrows, across and upright.
    const std::vector<Pt> twoWay = {{0, 5000},     {3000, 10000}, {3000, 7000}, {7000, 7000},
                                    {7000, 10000}, {10000, 5000}, {7000, 0},    {7000, 3000},
                                    {3000, 3000},  {3000, 0}};
    for (int q = 0; q < 2; ++q) {
        b.begin(0, q ? 3200 : 2500, q ? 7500 : 6800, q ? 6800 : 7500, q ? 2500 : 3200);
        b.polygon(rotated(twoWay, q));
        b.end();
    }
    // 28 diamond, 29 parallelogram, 30 trapezoid, 31 cross, 32 chevron,
    // 33 home plate.
    struct Outline {
        std::vector<Pt> pts;
        Pt tl, br;
    } outlines[] = {
        {{{5000, 10000}, {10000, 5000}, {5000, 0}, {0, 5000}}, {2500, 7500}, {7500, 2500}},
        {{{2500, 10000}, {10000, 10000}, {7500, 0}, {0, 0}}, {2500, 9000}, {7500, 1000}},
        {{{2500, 10000}, {7500, 10000}, {10000, 0}, {0, 0}}, {2500, 9000}, {7500, 1000}},
        {{{3300, 10000},
          {6700, 10000},
          {6700, 6700},
          {10000, 6700},
          {10000, 3300},
          {6700, 3300},
          {6700, 0},
          {3300, 0},
          {3300, 3300},
          {0, 3300},
          {0, 6700},
          {3300, 6700}},
         {3300, 6700},
         {6700, 3300}},
        {{{0, 10000}, {7000, 10000}, {10000, 5000}, {7000, 0}, {0, 0}, {3000, 5000}},
         {3000, 8000},
         {7000, 2000}},
        {{{0, 10000}, {7000, 10000}, {10000, 5000}, {7000, 0}, {0, 0}}, {500, 9000}, {7000, 1000}},
    };
    for (const Outline& o : outlines) {
        b.begin(0, o.tl.x, o.tl.y, o.br.x, o.br.y);
        b.polygon(o.pts);
        b.end();
    }
    // 34-37 right triangles, the right angle in each corner.
    for (int q = 0; q < 4; ++q) {
        b.begin(2, 1500, 5000, 5000, 1500);
        b.polygon(rotated({{0, 10000}, {0, 0}, {10000, 0}}, q));
        b.end();
    }
    // 38 rectangular balloon, 39 round balloon: body and tail.
    b.begin(0, 800, 9200, 9200, 3500);
    b.polygon({{0, 10000}, {10000, 10000}, {10000, 2700}, {0, 2700}});
    // Starts a second primitive, so body and tail become two curves and the tail is painted after
    // the body.
    b.primitive(0);
    b.polygon({{2000, 2700}, {1000, 0}, {4000, 2700}});
    b.end();
    b.begin(0, 1800, 8300, 8200, 3800);
    b.ellipse(0, 10000, 10000, 2000);
    b.primitive(0);
    b.polygon({{2500, 3200}, {800, 0}, {4200, 2400}});
    b.end();
    // 40 frame, 41 ring, 42 double frame, 43 shadowed box.
    b.begin(11, 1500, 8500, 8500, 1500);
    b.polygon({{0, 10000}, {10000, 10000}, {10000, 0}, {0, 0}});
    // The inner outline is a primitive of its own, with another attribute row, painted over the
    // outer one.
    b.primitive(2);
    b.polygon({{1000, 9000}, {9000, 9000}, {9000, 1000}, {1000, 1000}});
    b.end();
    b.begin(11, 2500, 7500, 7500, 2500);
    b.ellipse(0, 10000, 10000, 0);
    b.primitive(2);
    b.ellipse(1200, 8800, 8800, 1200);
    b.end();
    b.begin(0, 1500, 8500, 8500, 1500);
    b.polygon({{0, 10000}, {10000, 10000}, {10000, 0}, {0, 0}});
    b.primitive(12);
    // Type 0 leaves the closed attribute of the new curve as it was created, although the points
    // come back to the start; type 1 would set it.
    b.element(0, {{600, 9400}, {9400, 9400}, {9400, 600}, {600, 600}, {600, 9400}});
    b.end();
    b.begin(7, 800, 9200, 8200, 1800);
    b.polygon({{800, 9200}, {10000, 9200}, {10000, 0}, {800, 0}});
    b.primitive(0);
    // Follows the offset box as a second primitive, so it is painted on top and leaves the lower
    // box showing along the right and bottom.
    b.polygon({{0, 10000}, {9200, 10000}, {9200, 800}, {0, 800}});
    b.end();
    // 44-53 plaques in the other attribute rows.
    for (int i = 0; i < 10; ++i) {
        // Multiplication and remainder come before the addition, so the rows are 3, 5, 7 and so on
        // up to 21, all inside the table.
        int row = 3 + i * 2 % 25;
        b.begin(row, 700, 9300, 9300, 700);
        // The cut at the corners runs through 1000, 1200, 1400, 1600, 1800 and then repeats for
        // the second five.
        int c = 1000 + 200 * (i % 5);
        b.polygon({{c, 10000},
                   {10000 - c, 10000},
                   {10000, 10000 - c},
                   {10000, c},
                   {10000 - c, 0},
                   {c, 0},
                   {0, c},
                   {0, 10000 - c}});
        b.end();
    }
    return w;
}

const std::vector<int16_t>& symbols() {
    // Built on first use and then unchanged, so pointers into it handed out by ShpFindRecord stay
    // valid until the program ends.
    static const std::vector<int16_t> words = buildSymbols();
    return words;
}

} // namespace

// Progress through one record between ShpNext calls. It holds its own copy of the request and
// frame, but the owner and pick pointers in the request are still the caller's.
struct ShpGenState {
    ShpRequest request;
    GRPoint frame[2];
    const int16_t* record;
    size_t length; // words
    size_t at;     // read position
    // Layout kind from the record; 1 maps through the reference rectangle, other values go to the
    // connector layout.
    int kind;
    // Attribute row of the primitive being assembled; a separator replaces it with the next one's.
    int row;
    GRPoint reference[2];
    // The primitive being assembled, null between primitives. A curve stays here until a separator
    // or the end of the record completes it.
    GRObject* current;
    int element; // elements read so far
    GRLineAttr line;
    GRFillAttr fill;
    std::vector<GRPoint> points;
};

const WORD* ShpAttrRow(int row) {
    // An index outside the table gets row 0, so the result is never null.
    return row >= 0 && row < SHP_ROW_COUNT ? kRows[row] : kRows[0];
}

const int16_t* ShpFindRecord(int32_t library, int index) {
    if (library != 0 && library != 1)
        return nullptr;
    const std::vector<int16_t>& w = library == 0 ? ShpConnectorRecords() : symbols();
    int size = library == 0 ? SHP_CONNECTOR_COUNT : SHP_SYMBOL_COUNT;
    // The double remainder brings negative numbers into range as well: with 54 symbols, 54 gives 0
    // and -1 gives 53.
    int n = ((index % size) + size) % size;
    size_t at = 0;
    // Records vary in length, so the only way to record n is over the n before it.
    for (int i = 0; i < n && at < w.size(); ++i)
        at += size_t(w[at]);
    return at < w.size() ? w.data() + at : nullptr;
}

ShpGenState* ShpBegin(GRContext* context, const ShpRequest* request) {
    if (context == nullptr || request == nullptr)
        return nullptr;
    const int16_t* record = ShpFindRecord(request->library, request->index);
    // Seven words is the size of the header, which is read without further checks below.
    if (record == nullptr || record[0] < 7)
        return nullptr;
    // Zero-initialised, so a request without a frame is laid out on an empty frame at the origin.
    // The caller releases the state with ShpEnd.
    auto* s = new ShpGenState{};
    s->request = *request;
    if (request->frame) {
        s->frame[0] = request->frame[0];
        s->frame[1] = request->frame[1];
    }
    // Points the copied request at the state's own corners, so the caller's frame array need not
    // outlive this call.
    s->request.frame = s->frame;
    s->record = record;
    s->length = size_t(record[0]);
    s->kind = record[1];
    s->row = record[2];
    s->reference[0] = {record[3], record[4]};
    s->reference[1] = {record[5], record[6]};
    s->at = 7;
    s->line = context->view ? context->view->defaultLine : GRLineAttr{};
    s->fill = context->view ? context->view->defaultFill : GRFillAttr{};
    // Matches the limit of 100 points per element in ShpNext, so reading an element needs no
    // further allocation.
    s->points.reserve(100);
    return s;
}

void ShpEnd(ShpGenState* state) {
    delete state;
}

namespace {

void layoutPoints(ShpGenState& s, std::vector<GRPoint>& pts) {
    if (s.kind != 1) {
        // s.element was already advanced for this element, so the connector layout receives 1 for
        // the first.
        ShpConnectorLayout(s.kind, s.element, s.reference, s.frame,
                           s.request.firstHorizontal != 0, pts);
        return;
    }
    GRPoint r1 = s.reference[0], r2 = s.reference[1];
    GRPoint p1 = s.frame[0], p2 = s.frame[1];
    // Kind 1: translate the reference's first corner onto the frame's,
    // then scale so that its second corner lands on the frame's second.
    GRPoint d{p1.x - r1.x, p1.y - r1.y};
    // With reference (1000, 9000)-(9000, 1000) and frame (200, 500)-(1000, 100), d is (-800,
    // -8500). The outline corner (0, 10000) moves to (-800, 1500), then scales by 0.1 and 0.05
    // about (200, 500) to (100, 550). The frame thus receives the text area, and the outline may
    // extend beyond it.
    DrawOffsetPoints(pts.data(), pts.size(), d);
    GRPoint moved{r2.x + d.x, r2.y + d.y};
    // moved minus p1 equals r2 minus r1, so this asks whether the reference rectangle has an
    // extent on both axes for the scale to work from.
    if (moved.x != p1.x && moved.y != p1.y) {
        DrawScalePoints(pts.data(), pts.size(), pts.data(), p1, moved, p2);
    } else {
        // A frame of zero extent: scale each axis that has one.
        for (GRPoint& p : pts) {
            p.x = moved.x == p1.x ? p1.x : p.x;
            p.y = moved.y == p1.y ? p1.y : p.y;
        }
    }
    const ShpRequest& q = s.request;
    if (!q.mirrorX && !q.mirrorY && q.angle == 0.0)
        return;
    // The sum is taken in 64 bits because two large 32-bit coordinates could overflow before the
    // halving.
    GRPoint c{static_cast<int32_t>((int64_t{p1.x} + p2.x) / 2),
              static_cast<int32_t>((int64_t{p1.y} + p2.y) / 2)};
    // Mirroring is done before rotation; in the other order a single mirror would reverse the
    // direction of the turn. With the centre at x = 600, a point at 100 goes to 1100.
    for (GRPoint& p : pts) {
        if (q.mirrorX)
            p.x = 2 * c.x - p.x;
        if (q.mirrorY)
            p.y = 2 * c.y - p.y;
    }
    if (q.angle != 0.0) {
        std::vector<POINT> in(pts.size()), out(pts.size());
        for (size_t i = 0; i < pts.size(); ++i)
            in[i] = POINT{pts[i].x, pts[i].y};
        GeoRotatePoints(POINT{c.x, c.y}, q.angle, static_cast<WORD>(in.size()), in.data(),
                        out.data());
        for (size_t i = 0; i < pts.size(); ++i)
            pts[i] = GRPoint{out[i].x, out[i].y};
    }
}

// Gives a finished primitive the seven values of its row, replacing those whose override bit is
// set with the owner's. It must run after the closed attribute has been set, since that decides
// whether the fill type is applied.
void applyAttrs(ShpGenState& s, GRObject* primitive, int row) {
    const WORD* values = ShpAttrRow(row);
    struct Item {
        WORD id;
        int value;
        WORD bit;
    } items[] = {
        {1, 2, SHP_OVERRIDE_LINE_COLOUR}, {2, 0, SHP_OVERRIDE_LINE_WIDTH},
        {5, 1, SHP_OVERRIDE_LINE_STYLE},  {9, 3, SHP_OVERRIDE_FILL1},
        {10, 4, SHP_OVERRIDE_FILL2},      {13, 5, SHP_OVERRIDE_FILL_TYPE},
        {108, 6, SHP_OVERRIDE_SHADOW},
    };
    int32_t closed = 0;
    GRGetAttr(primitive, 47, &closed);
    for (const Item& item : items) {
        // An open curve keeps the fill type it was created with; the other row values still apply
        // to it.
        if (item.id == 13 && closed == 0)
            continue;
        // Starts from the row's value, which is kept when the bit is clear or the request has no
        // owner.
        int32_t v = values[item.value];
        if ((s.request.overrides & item.bit) && s.request.owner)
            GRGetAttr(s.request.owner, item.id, &v);
        GRSetAttr(primitive, item.id, v);
    }
}

} // namespace

// Returns the next primitive with its attributes applied, or null when none is left. The caller
// takes over the curve and must destroy it or hand it on. With layout zero the points stay in the
// record's own coordinates.
GRObject* ShpNext(GRContext* context, ShpGenState* s, int layout) {
    if (s == nullptr)
        return nullptr;
    const int16_t* w = s->record;
    while (s->at + 2 <= s->length) {
        int type = w[s->at];
        int n = w[s->at + 1];
        s->at += 2;
        if (n < 0 || s->at + size_t(n) * 2 > s->length)
            break; // a damaged record ends the drawing
        // Points past the hundredth are dropped from the curve, but the read position below still
        // moves past the full count, so the next element starts in the right place.
        int used = std::min(n, 100);
        std::vector<GRPoint>& pts = s->points;
        pts.clear();
        for (int i = 0; i < used; ++i)
            pts.push_back({w[s->at + i * 2], w[s->at + i * 2 + 1]});
        s->at += size_t(n) * 2;
        ++s->element;
        // A closed value of -1 means that attribute 47 is left alone; 0 and 1 are written to it.
        int curveType = GR_CURVE_BEZIER, perSegment = 3, closed = -1;
        if (type == 1) {
            curveType = GR_CURVE_POLYGON, perSegment = 1, closed = 1;
        } else if (type == 0 || type == 7 || type == 8 || type == 9) {
            curveType = GR_CURVE_POLYLINE, perSegment = 1, closed = type == 0 ? -1 : 0;
        } else if (type == 6) {
            if (pts.size() < 4)
                continue;
            GRRect r{pts[0].x, pts[0].y, pts[1].x, pts[3].y};
            GRPoint e[7];
            GRShapeEllipseBezier(&r, e);
            pts.assign(e, e + 7);
            closed = 1;
        } else {
            closed = type == 3 ? 1 : -1;
        }
        if (layout && !pts.empty())
            layoutPoints(*s, pts);
        if (pts.size() >= 2) {
            if (s->current == nullptr) {
                // The first point is the start and is not counted: 5 polygon points give 4
                // segments, 25 Bezier points give 8, and the 7 ellipse points give 2.
                int segments = int(pts.size() - 1) / perSegment;
                s->current = GRCurveCreate(context, curveType, pts[0], segments, pts.data() + 1,
                                           &s->fill, &s->line);
            } else {
                // Further elements of the same primitive join the existing curve as runs, so they
                // share one set of attributes.
                GRCurveAddRun(s->current, curveType, int(pts.size()) / perSegment, pts.data());
            }
            if (s->current && closed >= 0)
                GRSetAttr(s->current, 47, closed);
        }
        if (s->at + 2 <= s->length && w[s->at] == 4) {
            GRObject* done = s->current;
            // The finished primitive needs the old row, so it is saved before the separator's row
            // replaces it.
            int row = s->row;
            s->row = w[s->at + 1];
            s->at += 2;
            s->current = nullptr;
            // A primitive that produced no curve is passed over. Returning null for it would end
            // the walk while later primitives remain.
            if (done) {
                applyAttrs(*s, done, row);
                return done;
            }
        }
    }
    // The last primitive has no separator after it and is completed here. Moving to the end also
    // makes the next call return null, including after a record was cut short.
    s->at = s->length;
    GRObject* last = s->current;
    s->current = nullptr;
    if (last)
        applyAttrs(*s, last, s->row);
    return last;
}

namespace {

void destroy(GRContext* context, GRObject* object) {
    GRDestroyObject(context, &context->head, object);
}

// Runs use() on each primitive until it returns false or the record ends. use() takes over the
// curve, which is not touched again here. A null context or request, or an unknown library, means
// use() is not called at all.
template <typename Use>
void walk(GRContext* context, const ShpRequest* request, int layout, Use use) {
    ShpGenState* s = ShpBegin(context, request);
    if (s == nullptr)
        return;
    while (GRObject* p = ShpNext(context, s, layout)) {
        bool more = use(p);
        if (!more)
            break;
    }
    ShpEnd(s);
}

} // namespace

// The request is not const because the shadow bit is cleared during the second pass and put back
// afterwards. The answer is 1 even when no primitive was drawn.
int ShpPaint(GRContext* context, ShpRequest* request) {
    if (request == nullptr)
        return 0;
    bool shadow = request->overrides & SHP_OVERRIDE_SHADOW;
    walk(context, request, 1, [&](GRObject* p) {
        GRPaint(context, p, 0);
        destroy(context, p);
        return true;
    });
    if (shadow) {
        // Again without shadows, so that no shadow lies over a primitive.
        request->overrides &= static_cast<WORD>(~SHP_OVERRIDE_SHADOW);
        walk(context, request, 1, [&](GRObject* p) {
            // With the override bit clear, applyAttrs has just set the shadow from the row, so it
            // still has to be switched off.
            GRSetAttr(p, 108, 0);
            GRPaint(context, p, 0);
            destroy(context, p);
            return true;
        });
        request->overrides |= SHP_OVERRIDE_SHADOW;
    }
    return 1;
}

namespace {

// y grows upward, so top takes the larger value and bottom the smaller. The flag lets the first
// rectangle replace the zero one, which would otherwise pull the origin into the union.
void unite(GRRect& into, const GRRect& r, bool& any) {
    if (!any) {
        into = r;
        any = true;
        return;
    }
    into.left = std::min(into.left, r.left);
    into.right = std::max(into.right, r.right);
    into.top = std::max(into.top, r.top);
    into.bottom = std::min(into.bottom, r.bottom);
}

} // namespace

// A request that yields no primitives gives a zero rectangle and still answers 1.
int ShpGetBounds(GRContext* context, const ShpRequest* request, GRRect* out) {
    bool any = false;
    GRRect all{};
    walk(context, request, 1, [&](GRObject* p) {
        GRRect r{};
        GRObjBounds(context, p, &r);
        unite(all, r, any);
        destroy(context, p);
        return true;
    });
    if (out)
        *out = all;
    return 1;
}

GRParam ShpHitTest(GRContext* context, const ShpRequest* request) {
    GRParam hit = 0;
    walk(context, request, 1, [&](GRObject* p) {
        if (request->pick)
            hit = GRHitTest(context, p, request->pick, 0);
        // Destroyed before the walk can stop, so a hit leaves no temporary curve behind.
        destroy(context, p);
        return hit == 0;
    });
    // A hit implies that ShpBegin accepted the context, so it is not null here.
    if (hit && context->view)
        context->view->hitResult = 0;
    return hit;
}

GRObject* ShpToGroup(GRContext* context, const ShpRequest* request) {
    GRObject* group = GRGroupCreate(context);
    if (group == nullptr)
        return nullptr;
    walk(context, request, 1, [&](GRObject* p) {
        // Taken off the context's own object list before the group adopts it, so it does not stay
        // in both. The curves are kept here, unlike in the other walks.
        GRRemoveObject(context, p);
        GRGroupAddChild(group, p);
        return true;
    });
    return group;
}

int ShpGetTextBox(GRContext* context, const ShpRequest* request, GRRect* bounds,
                  GRRect* reference) {
    const int16_t* record = request ? ShpFindRecord(request->library, request->index) : nullptr;
    if (record == nullptr)
        return 0;
    bool any = false;
    GRRect all{};
    // Layout 0 leaves out the frame, mirroring and rotation, so the bounds can be compared
    // directly with the reference rectangle below.
    walk(context, request, 0, [&](GRObject* p) {
        GRRect r{};
        GRObjBounds(context, p, &r);
        unite(all, r, any);
        destroy(context, p);
        return true;
    });
    if (bounds)
        *bounds = all;
    if (reference)
        *reference = GRRect{record[3], record[4], record[5], record[6]};
    return 1;
}

// Answers from the first primitive's row alone, without the owner's overrides. The width written
// depends on the id: a WORD for 1, 9 and 10, a BYTE for 2 and 13, an int32_t for 5. The buffer
// must suit the id asked for.
int ShpGetAttr(const ShpRequest* request, WORD id, void* out) {
    const int16_t* record = request ? ShpFindRecord(request->library, request->index) : nullptr;
    if (record == nullptr || out == nullptr)
        return 0;
    const WORD* row = ShpAttrRow(record[2]);
    switch (id) {
    case 1:
        *static_cast<WORD*>(out) = row[2];
        return 1;
    case 2:
        *static_cast<BYTE*>(out) = static_cast<BYTE>(row[0]);
        return 1;
    case 5:
        *static_cast<int32_t*>(out) = row[1];
        return 1;
    case 9:
        *static_cast<WORD*>(out) = row[3];
        return 1;
    case 10:
        *static_cast<WORD*>(out) = row[4];
        return 1;
    case 13:
        *static_cast<BYTE*>(out) = static_cast<BYTE>(row[5]);
        return 1;
    default:
        return 0;
    }
}
