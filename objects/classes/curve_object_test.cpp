// Curves: the record form read from byte fixtures and written back,
// damaged records, attributes and the style block, creation, bounds and
// hit tables, line ends and vertex editing.
#include "objects/classes/classes_test_fixture.h"
#include "objects/classes/curve_internal.h"

#include "objects/core/object_api.h"
#include "objects/core/object_edit.h"
#include "objects/core/render_geometry.h"

#include "shell/misc_utils.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>

using namespace classtest;

namespace {

// One run of the curve to be encoded. The segment count is written as given and is not checked
// against the points, so a fixture can claim far more segments than it carries. A line segment
// takes one point, its end. A Bezier takes three, two controls and the end.
struct RunSpec {
    int segments;
    bool bezier;
    std::vector<GRPoint> points;
};

// Data of a curve record: line and colour blocks, header, start, bounds,
// run table and points.
std::string curveData(DWORD version, BYTE flags, BYTE b5, BYTE b6, GRPoint start,
                      const std::vector<RunSpec>& runs, int segOverride = -1) {
    // The order of the appends is the layout of the record, and tests that patch, cut or compare
    // bytes rely on these positions. With version 10 the parts before the points are 5 bytes of
    // line block, 6 of colour block, 8 of header, 4 of start and 8 of bounds.
    std::string d;
    // Records before version 10 open with three more bytes. The third of them is the one the
    // refusal test sets to 1.
    if (version < IO_VERSION_10)
        d += std::string("\x03\x00\x00", 3);
    d += lineBlock(7, 3, 0x02);
    d += colourBlock(4, 5, 15);
    int segs = 0;
    for (const RunSpec& r : runs)
        segs += r.segments;
    // An override of 0 or more replaces the sum of the runs, which makes a header that disagrees
    // with its run table. The default of -1 keeps the two equal.
    le16(d, uint16_t(segOverride >= 0 ? segOverride : segs));
    le16(d, uint16_t(runs.size()));
    d += char(flags);
    d += char(b5);
    d += char(b6);
    // Version 10 has one more header byte, so its header is 8 bytes long against 7 before. Every
    // later offset shifts with it.
    if (version >= IO_VERSION_10)
        d += char(0);
    pt(d, start.x, start.y);
    pt(d, 0, 100); // bounds as stored
    pt(d, 100, 0);
    // The whole run table comes before the first point, hence two passes over the runs. Writing
    // each run's points beside its entry would give a different format.
    for (const RunSpec& r : runs) {
        le16(d, uint16_t(r.segments));
        d += char(r.bezier ? 1 : 0);
    }
    for (const RunSpec& r : runs)
        for (GRPoint p : r.points)
            pt(d, p.x, p.y);
    return d;
}

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the address sanitizer with a macro, Clang through __has_feature. The Clang check
// is nested because a preprocessor without __has_feature could not parse the call, even in a
// branch it does not need.
#define CURVE_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CURVE_TEST_SANITIZED 1
#endif
#endif
#ifdef CURVE_TEST_SANITIZED
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Runs f while the process may map no more memory, so that any allocation
// needing fresh pages fails; false when the limit cannot be set.
template <class F> bool withoutFreshMemory(F&& f) {
    // The first number in statm is the size of the whole address space in pages, the same quantity
    // that RLIMIT_AS limits. It stays 0 when the file cannot be opened or parsed, and the function
    // then gives up before it touches any limit.
    long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    rlimit old{};
    if (kSanitized || pages <= 0 || getrlimit(RLIMIT_AS, &old) != 0)
        return false;
    // Only the soft limit is lowered, to exactly what is mapped now. The hard limit stays as it
    // was, because an unprivileged process could not raise it again afterwards.
    rlimit tight = old;
    tight.rlim_cur = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE));
    if (setrlimit(RLIMIT_AS, &tight) != 0)
        return false;
    // The limit is lifted by the plain call after this one, so f has to return normally. Small
    // requests that fit into memory the heap already holds can still succeed, so f needs a large
    // allocation to see a failure.
    f();
    setrlimit(RLIMIT_AS, &old);
    MMOnFumes(); // takes back the reserve the failure gave up
    return true;
}

// Three segments in two runs, starting at (0, 0) in the tests: two lines to (100, 0) and (100,
// 100), then one Bezier that ends at (0, 100). The last point differs from the start, so reading a
// closed flag cannot be confused with the ends meeting.
const std::vector<RunSpec> kMixed = {
    {2, false, {{100, 0}, {100, 100}}},
    {1, true, {{50, 150}, {0, 150}, {0, 100}}},
};

class CurveTest : public ClassesTest {
protected:
    // The first point becomes the start and each later one ends a segment, so n points make n - 1
    // segments before any closing one. The list must not be empty. The defaults are the thinnest
    // line, width 255, and the hollow fill, type 15.
    GRObject* polyline(std::vector<GRPoint> pts, int type = GR_CURVE_POLYLINE, BYTE width = 255,
                       BYTE fillType = 15) {
        GRLineAttr line{1, width, 0, 0};
        GRFillAttr fill{2, 3, fillType};
        return GRCurveCreate(&m_ctx, type, pts[0], int(pts.size()) - 1, pts.data() + 1, &fill,
                             &line);
    }
    GRRect bounds(GRObject* o) {
        GRRect r{};
        GRObjBounds(&m_ctx, o, &r);
        return r;
    }
};

// The three header bytes 0xFB, 0x40 and 0x2C carry several fields each, so the checks cover how
// they are split. The arrow size of 300 is 0x12C, more than one byte can hold, and its low byte is
// the 0x2C given here.
TEST_F(CurveTest, ReadsVersion10RecordFields) {
    std::string rec = shortRec(63, curveData(IO_VERSION_10_4, 0xFB, 0x40, 0x2C, {0, 0}, kMixed));
    GRObject* o = readRecord(rec, IO_VERSION_10_4);
    ASSERT_NE(o, nullptr);
    GRClassCurve* c = GRCurveOf(o);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->segCount, 3);
    EXPECT_EQ(c->runCount, 2);
    EXPECT_TRUE(c->curveFlags & GR_CURVE_CLOSED);
    EXPECT_EQ(c->lineEnds, 1);
    EXPECT_EQ(c->markers & 0x7F, 15);
    EXPECT_TRUE(c->markers & 0x80);
    EXPECT_EQ(c->arrowSize, 300);
    EXPECT_EQ(c->flagWord, GR_DEFAULT_FLAG_WORD);
    EXPECT_EQ(c->pointFlags[0], GR_VERTEX_FIGURE);
    EXPECT_EQ(int(c->line.colour), 7);
    EXPECT_EQ(int(c->line.width), 3);
    EXPECT_EQ(int(c->fill.type), 15);
    EXPECT_EQ(c->runs[1].flags & 1, 1);
    EXPECT_EQ(c->runs[1].points[2].y, 100);
    GRPoint v3{};
    // The low word of the selector is the vertex number. Vertex 3 of a curve with three segments
    // is the end of the last one, here (0, 100), the third point of the Bezier run.
    ASSERT_EQ(GRCurveGetPoints(c, (6u << 16) | 3, &v3), 1);
    EXPECT_EQ(v3.x, 0);
    EXPECT_EQ(v3.y, 100);
    int32_t kind = 0;
    GRGetAttr(o, 102, &kind);
    EXPECT_EQ(kind, 3);
}

TEST_F(CurveTest, OldVersionsMarkersAndRefusal) {
    // Both marker bytes have 11 in their low seven bits and differ in the top bit. The table
    // expects versions 0x90000 and 0x90003 to lose the id whatever that bit says, while 0x90004
    // and the older 0x80000 keep it.
    struct Case {
        DWORD version;
        BYTE markers;
        int expectId;
    } cases[] = {{0x90000, 0x8B, 0}, {0x90003, 0x0B, 0}, {0x90004, 0x8B, 11}, {0x80000, 0x0B, 11}};
    for (const Case& k : cases) {
        std::string rec = shortRec(63, curveData(k.version, 1, 2, k.markers, {0, 0}, kMixed));
        GRObject* o = readRecord(rec, k.version);
        ASSERT_NE(o, nullptr) << std::hex << k.version;
        GRClassCurve* c = GRCurveOf(o);
        EXPECT_EQ(c->markers & 0x7F, k.expectId) << std::hex << k.version;
        EXPECT_EQ(c->lineEnds, 2);
        // The old header has no byte for the arrow size, so the curve must come out with 100.
        EXPECT_EQ(c->arrowSize, 100);
        GRDeleteObject(o);
    }
    // The old header's refusal bit drops the object.
    std::string d = curveData(0x90004, 0, 0, 0, {0, 0}, kMixed);
    // Index 2 is the last of the three bytes that stand before the line block in old records. The
    // rest of the record is well formed, so this byte alone accounts for the missing object.
    d[2] = 1;
    EXPECT_EQ(readRecord(shortRec(63, d), 0x90004), nullptr);
    EXPECT_EQ(listLength(), 0);
}

TEST_F(CurveTest, DamagedRecordsAreDroppedAndTheReaderStaysInStep) {
    std::string good = curveData(IO_VERSION_10_4, 0, 0, 0, {0, 0}, kMixed);
    // The header claims 5 segments while the run table adds up to 3.
    std::string mismatch = curveData(IO_VERSION_10_4, 0, 0, 0, {0, 0}, kMixed, 5);
    // Here header and run table agree on 0 segments, so comparing the sums would not catch it. The
    // run itself is what has to be refused.
    std::string emptyRun = curveData(IO_VERSION_10_4, 0, 0, 0, {0, 0}, {{0, false, {}}}, 0);
    // 60000 Bezier segments would need 180000 points, and the record holds none. The count has to
    // be held against the data that is there.
    std::string huge = curveData(IO_VERSION_10_4, 0, 0, 0, {0, 0}, {{60000, true, {}}});
    // Five bytes are the last point and one byte of the point before it, so the data ends inside a
    // coordinate.
    std::string truncated = good.substr(0, good.size() - 5);
    // The line and colour blocks take 11 bytes, which leaves 3 of the 8 header bytes.
    std::string headerOnly = good.substr(0, 14);
    for (const std::string& bad :
         {mismatch, emptyRun, huge, truncated, headerOnly, std::string()}) {
        WORD next = 0;
        std::string bytes = shortRec(63, bad) + shortRec(1234, "xy");
        EXPECT_EQ(readRecord(bytes, IO_VERSION_10_4, &next), nullptr);
        EXPECT_EQ(listLength(), 0);
        // Record 1234 follows directly. Meeting it next shows that the reader went on from the end
        // of the damaged record, neither reading past it on a false count nor stopping short
        // inside it.
        EXPECT_EQ(next, 1234);
    }
}

TEST_F(CurveTest, WriteFormReadsBackTheSame) {
    for (DWORD version : {DWORD(IO_VERSION_10_4), DWORD(0x90004)}) {
        // The header bytes depend on the version because the fields sit in different places. The
        // old form gets closed as 1, line ends as 3 and a marker byte of 0x85. The start's y of -7
        // checks that the sign survives the 16-bit form.
        std::string rec =
            shortRec(63, curveData(version, 0xFB & (version >= IO_VERSION_10 ? 0xFF : 1),
                                   version >= IO_VERSION_10 ? 0x40 : 3,
                                   version >= IO_VERSION_10 ? 0x2C : 0x85, {5, -7}, kMixed));
        GRObject* o = readRecord(rec, version);
        ASSERT_NE(o, nullptr);
        GRClassCurve* c = GRCurveOf(o);
        // The shadow has no place in record 63. A value other than 0 makes the writer add a second
        // record, whose bytes are checked below.
        c->shadow = 2;
        m_view.wideColorBlocks = true;
        IOStream* s = open("w.pgt", 24);
        ASSERT_NE(s, nullptr);
        IOSetVersion(s, version);
        ASSERT_EQ(GRCurveWrite(&m_ctx, o, s), 0);
        IOClose(s, FALSE);
        std::string written = streamtest::readFile(path("w.pgt"));
        // Record 63 (bounds differ: the writer stores the current ones),
        // then the shadow record 44.
        ASSERT_GE(written.size(), rec.size() + 6);
        // Record 63 as read except the bounds (the writer stores the
        // current ones) and the old header's class value, then record 44.
        size_t old = version < IO_VERSION_10 ? 3 : 0;
        // The terms are the record header, the old prefix, line block, colour block, curve header
        // and start point. That gives 4 + 0 + 5 + 6 + 8 + 4 = 27 for version 10 and 4 + 3 + 5 + 6
        // + 7 + 4 = 29 for 0x90004.
        size_t boundsAt = 4 + old + 5 + 6 + (version >= IO_VERSION_10 ? 8 : 7) + 4;
        std::string a = written.substr(0, rec.size()), e = rec;
        a.replace(boundsAt, 8, 8, '\0');
        e.replace(boundsAt, 8, 8, '\0');
        // Index 5 is the second byte after the 4-byte record header. The fixture has 0 there and
        // the writer puts the class value in, so it is checked by itself and then cleared to let
        // the full comparison pass.
        if (old) {
            EXPECT_EQ(a[5], char(GR_CLASS_CURVE));
            a[5] = 0;
        }
        EXPECT_EQ(a, e);
        // Little-endian words: record 44, length 2, value 2, the shadow set above.
        EXPECT_EQ(written.substr(written.size() - 6), std::string("\x2C\x00\x02\x00\x02\x00", 6));
        // What was written is read again as a second object while the first still exists, so the
        // two can be compared field by field before both are deleted.
        GRObject* back = readRecord(written, version);
        ASSERT_NE(back, nullptr);
        GRClassCurve* b = GRCurveOf(back);
        EXPECT_EQ(b->segCount, c->segCount);
        EXPECT_EQ(b->markers, c->markers);
        EXPECT_EQ(b->arrowSize, c->arrowSize);
        EXPECT_EQ(b->start.y, -7);
        EXPECT_EQ(b->runs[1].points[0].x, 50);
        GRDeleteObject(o);
        GRDeleteObject(back);
    }
}

TEST_F(CurveTest, TheWriterStoresTheBoundsOfTheCurveAsItIsNow) {
    struct Case {
        const char* name;
        void (*change)(GRContext*, GRObject*);
    } cases[] = {
        {"segment appended",
         [](GRContext* ctx, GRObject* o) {
             GRPoint far{300, 400};
             GRCurveAppendSegment(ctx, o, GR_CURVE_POLYLINE, &far);
             GRSetChanged(ctx, o, 1);
         }},
        {"moved", [](GRContext*, GRObject* o) { GRMove(o, -50, 70); }},
    };
    m_view.wideColorBlocks = true;
    for (const Case& k : cases) {
        GRObject* o = polyline({{0, 0}, {100, 0}, {100, 100}});
        // Asking for the bounds before the change gives the object a chance to keep them. A writer
        // that stored those older values would then fail the checks below.
        bounds(o);
        k.change(&m_ctx, o);
        IOStream* s = open("w.pgt", 24);
        ASSERT_NE(s, nullptr);
        IOSetVersion(s, IO_VERSION_10_4);
        ASSERT_EQ(GRCurveWrite(&m_ctx, o, s), 0);
        IOClose(s, FALSE);
        std::string written = streamtest::readFile(path("w.pgt"));
        // Record header, line and colour blocks, curve header, start point.
        const size_t at = 4 + 5 + 6 + 8 + 4;
        ASSERT_GE(written.size(), at + 8);
        // Joins two little-endian bytes and goes through int16_t to get the sign back. After the
        // move by -50 the left edge is stored as CE FF, which would read as 65486 without that
        // step.
        auto i16 = [&](size_t i) {
            return int(int16_t(uint8_t(written[at + i]) | uint8_t(written[at + i + 1]) << 8));
        };
        GRRect now = bounds(o);
        EXPECT_EQ(i16(0), now.left) << k.name;
        EXPECT_EQ(i16(2), now.top) << k.name;
        EXPECT_EQ(i16(4), now.right) << k.name;
        EXPECT_EQ(i16(6), now.bottom) << k.name;
        GRDeleteObject(o);
    }
}

TEST_F(CurveTest, AttributesAndStyleBlock) {
    GRObject* o = polyline({{0, 0}, {100, 0}, {100, 100}});
    GRClassCurve* c = GRCurveOf(o);
    // An arrow size below the minimum is raised to 50 and not refused, so 20 ends up as 50.
    GRSetAttr(o, 109, 20);
    EXPECT_EQ(c->arrowSize, 50);
    GRSetAttr(o, 39, 12);
    EXPECT_EQ(c->markers & 0x7F, 12);
    GRCurveStyleBlock style{};
    // The block is filled from the object first, so the fields that the test does not change go
    // back with their present values.
    GRGetStyle(o, &style);
    style.markerId = 12;
    style.markersOn = 1;
    GRSetStyle(o, &style);
    // The result is the on bit with an id of 0, although 12 was passed in and was the id before
    // the call.
    EXPECT_EQ(c->markers, 0x80);
    // Fill type 16 closes without a closing segment; attribute 47 adds it.
    GRSetAttr(o, 13, 16);
    EXPECT_TRUE(c->curveFlags & GR_CURVE_CLOSED);
    EXPECT_EQ(c->segCount, 2);
    // The fill type has already set the closed flag, so the curve is opened first. Setting 1 is
    // then a real change from open to closed, and it adds the third segment back to (0, 0).
    GRSetAttr(o, 47, 0);
    GRSetAttr(o, 47, 1);
    EXPECT_EQ(c->segCount, 3);
    GRPoint last{};
    GRCurveGetPoints(c, (6u << 16) | 3, &last);
    EXPECT_EQ(last.x, 0);
    EXPECT_EQ(last.y, 0);
    // Closed curves take only their list; the rest become 1000.
    WORD ids[] = {16, 1, 17, 109, 39, 40, 3, 4, 6, 9};
    int32_t values[10] = {};
    // Ids and values are parallel arrays and the ids are rewritten in place. Only 1 and 9 keep
    // theirs here, with the values 1 and 2 that the helper gave as the first fields of line and
    // fill.
    GRGetAttrs(o, 10, 1, ids, values);
    const WORD expect[] = {1000, 1, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 9};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(ids[i], expect[i]) << i;
    EXPECT_EQ(values[1], 1);
    EXPECT_EQ(values[9], 2);
    WORD list[15] = {};
    EXPECT_EQ(GRClassAttrIds(GR_CLASS_CURVE, list), 15);
    EXPECT_EQ(list[12], 109);
}

TEST_F(CurveTest, CreateTypesAndEllipseArcs) {
    GRObject* poly = polyline({{0, 0}, {100, 0}, {100, 100}}, GR_CURVE_POLYGON);
    EXPECT_EQ(GRCurveOf(poly)->segCount, 3);
    EXPECT_TRUE(GRCurveOf(poly)->curveFlags & GR_CURVE_CLOSED);
    // This one already ends at its start, so closing it must not add a segment of no length. It
    // keeps its 2 segments where the open triangle above gets a third.
    GRObject* already = polyline({{0, 0}, {100, 0}, {0, 0}}, GR_CURVE_POLYGON);
    EXPECT_EQ(GRCurveOf(already)->segCount, 2);

    GRFillAttr fill{1, 2, 16};
    GRLineAttr line{1, 255, 0, 0};
    const double pi = 3.141592653589793;
    GRObject* full =
        GRCurveFromEllipseArc(&m_ctx, {0, 0}, 100, 50, 0, 2 * pi - 0.001, &fill, &line);
    ASSERT_NE(full, nullptr);
    GRClassCurve* f = GRCurveOf(full);
    EXPECT_EQ(f->runCount, 1);
    EXPECT_EQ(f->runs[0].flags & 1, 1);
    EXPECT_TRUE(f->curveFlags & GR_CURVE_CLOSED);
    // The same arc is converted directly to learn how many pieces to expect. The buffer holds a
    // start and up to four pieces of three points, 1 + 4 * 3 = 13, and n points stand for (n - 1)
    // / 3 pieces.
    POINT raw[13];
    int n = GeoEllipseArcToBezier(POINT{0, 0}, 100, 50, 0, 2 * pi - 0.001, raw);
    // Every piece of the arc, and a closing piece only where the arc's ends
    // do not meet exactly.
    EXPECT_GE(f->segCount, (n - 1) / 3);
    EXPECT_LE(f->segCount, (n - 1) / 3 + 1);
    GRPoint fullEnd{};
    GRCurveGetPoints(f, (6u << 16) | f->segCount, &fullEnd);
    EXPECT_EQ(fullEnd.x, f->start.x);
    EXPECT_EQ(fullEnd.y, f->start.y);
    GRObject* wedge = GRCurveFromEllipseArc(&m_ctx, {0, 0}, 100, 50, 0, pi, &fill, &line);
    ASSERT_NE(wedge, nullptr);
    GRClassCurve* w = GRCurveOf(wedge);
    EXPECT_EQ(w->start.x, 0);
    EXPECT_EQ(w->runs[0].flags & 1, 0); // centre to the arc
    // A half turn has its ends at x = 100 and x = -100. The absolute value accepts either as the
    // one the line from the centre goes to.
    EXPECT_EQ(std::abs(w->runs[0].points[0].x), 100);
    EXPECT_EQ(w->runs[1].flags & 1, 1);
    n = GeoEllipseArcToBezier(POINT{0, 0}, 100, 50, 0, pi, raw);
    // The arc's run holds the arc's pieces and nothing else, so the line back to the centre
    // belongs to a run of its own.
    EXPECT_EQ(w->runs[1].segments, (n - 1) / 3);
    GRPoint end{};
    GRCurveGetPoints(w, (6u << 16) | w->segCount, &end);
    EXPECT_EQ(end.x, 0); // closed back to the centre
    EXPECT_EQ(end.y, 0);
}

TEST_F(CurveTest, BoundsTable) {
    m_view.shadowDistance = 20;
    // The points span x 0 to 100 and y 0 to 50, and top is the larger y. Right and bottom lie one
    // unit beyond, giving 101 and -1. Width 10 adds 5 on each side. With a distance of 20, shadow
    // 2 extends the box left and down to -20 and -21, shadow 3 up and right to 70 and 121.
    struct Case {
        const char* name;
        BYTE width;
        BYTE shadow;
        GRRect expect;
    } cases[] = {
        {"thin", 255, 0, {0, 50, 101, -1}},
        {"wide", 10, 0, {-5, 55, 106, -6}},
        {"shadow 2", 255, 2, {-20, 50, 101, -21}},
        {"shadow 3", 255, 3, {0, 70, 121, -1}},
    };
    for (const Case& k : cases) {
        GRObject* o = polyline({{0, 0}, {100, 0}, {100, 50}}, GR_CURVE_POLYLINE, k.width);
        GRSetAttr(o, 108, k.shadow);
        GRRect r = bounds(o);
        EXPECT_EQ(r.left, k.expect.left) << k.name;
        EXPECT_EQ(r.top, k.expect.top) << k.name;
        EXPECT_EQ(r.right, k.expect.right) << k.name;
        EXPECT_EQ(r.bottom, k.expect.bottom) << k.name;
        // Asking again neither moves nor widens them.
        o->state2 |= GR_STATE2_STALE;
        // Left and top are the edges that would drift outwards if the allowance for width or
        // shadow were added to a box that already contains it.
        GRRect again = bounds(o);
        EXPECT_EQ(again.left, r.left) << k.name;
        EXPECT_EQ(again.top, r.top) << k.name;
        GRDeleteObject(o);
    }
    // A curve without segments: the start point.
    GRPoint p{30, 40};
    GRObject* dot = GRCurveCreate(&m_ctx, GR_CURVE_POLYLINE, p, 0, nullptr, nullptr, nullptr);
    GRRect r = bounds(dot);
    EXPECT_EQ(r.left, 30);
    EXPECT_EQ(r.top, 40);
    EXPECT_EQ(r.right, 31);
}

TEST_F(CurveTest, HitTable) {
    // The curve is a square of side 100 drawn with the thinnest line. The second row lies 2 units
    // off an edge and still has to hit, so the outline has some tolerance.
    struct Case {
        BYTE fill;
        int type;
        int x, y;
        int hit;
    } cases[] = {
        {15, GR_CURVE_POLYGON, 50, 0, 1},   // on the outline
        {15, GR_CURVE_POLYGON, 51, 2, 1},   // near it
        {15, GR_CURVE_POLYGON, 50, 50, 0},  // inside a hollow one
        {16, GR_CURVE_POLYGON, 50, 50, 1},  // inside a filled one
        {16, GR_CURVE_POLYGON, 150, 50, 0}, // off
        {16, GR_CURVE_POLYLINE, 50, 50, 0}, // open: only the line counts
        {16, GR_CURVE_POLYLINE, 100, 60, 1},
        {15, GR_CURVE_POLYLINE, 0, 50, 0}, // no closing edge on an open curve
    };
    for (const Case& k : cases) {
        GRObject* o = polyline({{0, 0}, {100, 0}, {100, 100}, {0, 100}}, k.type, 255, k.fill);
        // Fill type 16 can mark a curve closed even when no closing segment exists. The flag is
        // cleared so that the polyline rows really test an open curve.
        if (k.type == GR_CURVE_POLYLINE)
            GRCurveOf(o)->curveFlags &= ~GR_CURVE_CLOSED;
        setMouse(k.x, k.y);
        EXPECT_EQ(GRCurveHitTest(&m_ctx, o, &m_pick, 0), k.hit)
            << int(k.fill) << " " << k.type << " " << k.x << "," << k.y;
        // With 1 as the last argument the same point must miss, including in the rows that hit
        // with 0.
        EXPECT_EQ(GRCurveHitTest(&m_ctx, o, &m_pick, 1), 0);
        GRDeleteObject(o);
    }
}

TEST_F(CurveTest, LineEndGeometry) {
    // These two options stand for the B and R of the comments below: value38 is B and value39 is
    // R, a percentage of the line width. Width 10 at 200 gives an arrowhead 20 wide, hence corners
    // at y 10 and -10.
    m_view.options.value38 = 0;
    m_view.options.value39 = 200;
    auto withBase = [&](int32_t b) { m_view.options.value38 = b; };
    GRPoint poly[4];
    // Width 10, B 0, R 200, 100%: 20 wide, 20 long, tip 20 beyond.
    ASSERT_EQ(GRArrowPolygon(&m_ctx, {100, 0}, {0, 0}, poly, 10, 100), 1);
    EXPECT_EQ(poly[1].x, 120);
    EXPECT_EQ(poly[1].y, 0);
    EXPECT_EQ(poly[0].x, 100);
    EXPECT_EQ(poly[0].y, 10);
    EXPECT_EQ(poly[2].x, 100);
    EXPECT_EQ(poly[2].y, -10);
    EXPECT_EQ(poly[3].y, poly[0].y);
    // 50% halves width and length.
    ASSERT_EQ(GRArrowPolygon(&m_ctx, {100, 0}, {0, 0}, poly, 10, 50), 1);
    EXPECT_EQ(poly[0].x, 110);
    EXPECT_EQ(poly[0].y, 5);
    // The thinnest line: the tip stays on the point.
    ASSERT_EQ(GRArrowPolygon(&m_ctx, {0, 100}, {0, 0}, poly, 255, 100), 1);
    EXPECT_EQ(poly[1].x, 0);
    EXPECT_EQ(poly[1].y, 100);
    // Two equal points give no direction to lay the arrowhead along, so the call returns 0.
    EXPECT_EQ(GRArrowPolygon(&m_ctx, {5, 5}, {5, 5}, poly, 10, 100), 0);

    GRObject* o = polyline({{0, 0}, {100, 0}, {100, 100}});
    GRSetAttr(o, 16, 3);
    GRPoint pts[] = {{0, 0}, {100, 0}, {100, 100}}, tip{}, base{};
    // End 0 is the last point: the tip is (100, 100) and the base is its neighbour (100, 0). End 1
    // is the first point, with the tip at (0, 0) and the same neighbour as base, now reached from
    // the other side.
    ASSERT_EQ(GRLineEndPoints(o, 0, pts, 3, &tip, &base), 1);
    EXPECT_EQ(tip.y, 100);
    EXPECT_EQ(base.y, 0);
    ASSERT_EQ(GRLineEndPoints(o, 1, pts, 3, &tip, &base), 1);
    EXPECT_EQ(base.x, 100);
    // Arrowheads widen the bounds.
    withBase(20);
    o->state2 |= GR_STATE2_STALE;
    GRSetAttr(o, 17, 3);
    GRRect r{};
    GRObjBounds(&m_ctx, o, &r);
    EXPECT_GE(r.right, 121);  // last end: back corner 21 right of the tip
    EXPECT_LE(r.bottom, -21); // first end: back corner 21 below
    GRPoint geom[4];
    EXPECT_EQ(GRGetGeom(o, 17, geom), 1);
    EXPECT_EQ(geom[1].y, 100);
    // A closed curve shows none.
    GRSetAttr(o, 47, 1);
    EXPECT_EQ(GRLineEndPoints(o, 0, pts, 3, &tip, &base), 0);
    EXPECT_EQ(GRGetGeom(o, 16, geom), 0);
}

TEST_F(CurveTest, BezierArrowFollowsTheFlattenedEnd) {
    const GRPoint seg[3] = {{0, 1000}, {1000, 1000}, {1000, 0}};
    GRObject* o = GRCurveCreate(&m_ctx, GR_CURVE_BEZIER, {0, 0}, 1, seg, nullptr, nullptr);
    m_view.options.value38 = 100; // a large head, so rounding does not hide its direction
    GRSetAttr(o, 16, 1);
    GRPoint geom[4];
    ASSERT_EQ(GRGetGeom(o, 17, geom), 1);
    EXPECT_EQ(geom[1].x, 1000);
    EXPECT_EQ(geom[1].y, 0);
    // Along the last flattened piece (nearly vertical), not the control
    // polygon's last leg (exactly vertical) nor the chord.
    int32_t n = 0;
    // Query 13 gives the number of flattened points and query 14 fills an array with them. The
    // count has to come first, since it sets the size of the buffer that query 14 writes into.
    GRGetGeom(o, 13, &n);
    std::vector<GRPoint> flat(n);
    GRGetGeom(o, 14, flat.data());
    GRPoint q = flat[n - 2];
    double a = std::atan2(q.y - 0.0, q.x - 1000.0);
    // The sum of the two back corners minus twice the tip (1000, 0) is twice the vector from the
    // tip to the middle of the arrow's back. The factor of two does not change the angle, so there
    // is no need to halve it.
    double b = std::atan2(geom[0].y + geom[2].y - 0.0, geom[0].x + geom[2].x - 2000.0);
    EXPECT_NEAR(a, b, 0.05);
}

TEST_F(CurveTest, InsertAndDeleteVertices) {
    const GRPoint seg[3] = {{0, 1000}, {1000, 1000}, {1000, 0}};
    GRObject* o = GRCurveCreate(&m_ctx, GR_CURVE_BEZIER, {0, 0}, 1, seg, nullptr, nullptr);
    GRClassCurve* c = GRCurveOf(o);
    int32_t before = 0;
    GRGetGeom(o, 13, &before);
    std::vector<GRPoint> flatBefore(before);
    GRGetGeom(o, 14, flatBefore.data());
    GRPoint mid{500, 750}; // the segment at t = 0.5
    // At t = 0.5 the Bezier weights are 1, 3, 3 and 1 over 8. That makes x (3 * 1000 + 1000) / 8 =
    // 500 and y (3 * 1000 + 3 * 1000) / 8 = 750, so the new vertex lies on the curve and the split
    // need not bend it.
    ASSERT_EQ(GRCurveInsertPointAt(o, 1, mid), 1);
    EXPECT_EQ(c->segCount, 2);
    // Handles count from 1, so the new vertex 1 becomes handle 2.
    EXPECT_EQ(m_view.currentHandle, 2);
    GRPoint v1{};
    GRCurveGetPoints(c, (6u << 16) | 1, &v1);
    EXPECT_EQ(v1.x, 500);
    // The shape stays: every old flattened point lies near the new outline.
    int32_t after = 0;
    GRGetGeom(o, 13, &after);
    std::vector<GRPoint> flatAfter(after);
    GRGetGeom(o, 14, flatAfter.data());
    for (GRPoint p : flatBefore) {
        double best = 1e9;
        for (size_t i = 0; i + 1 < flatAfter.size(); ++i) {
            GRPoint a = flatAfter[i], b = flatAfter[i + 1];
            double dx = b.x - a.x, dy = b.y - a.y;
            // Projects the old point onto the piece from a to b. Where both ends coincide t is set
            // to 0, which avoids a division by zero, and the clamp below keeps the nearest point
            // within the piece and off its extension.
            double t = dx || dy ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy) : 0;
            t = std::max(0.0, std::min(1.0, t));
            best = std::min(best, std::hypot(a.x + t * dx - p.x, a.y + t * dy - p.y));
        }
        EXPECT_LT(best, 25.0);
    }

    // An open polyline: deleting vertex 0 makes vertex 1 the start.
    GRObject* line = polyline({{0, 0}, {10, 0}, {20, 5}, {30, 0}});
    GRClassCurve* l = GRCurveOf(line);
    EXPECT_EQ(GRCurveDeletePointAt(line, 0), 2);
    EXPECT_EQ(l->start.x, 10);
    EXPECT_EQ(l->segCount, 2);
    EXPECT_EQ(l->pointFlags[0], GR_VERTEX_FIGURE);
    // Vertex 9 does not exist. The answer is 3 in place of 2, and the next deletion still finds
    // both remaining segments.
    EXPECT_EQ(GRCurveDeletePointAt(line, 9), 3);
    // Deleting the last vertex of an open curve just shortens it. One segment remains and ends at
    // (20, 5).
    EXPECT_EQ(GRCurveDeletePointAt(line, 2), 2);
    GRPoint end{};
    GRCurveGetPoints(l, (6u << 16) | 1, &end);
    EXPECT_EQ(end.x, 20);
}

TEST_F(CurveTest, DeletingTheStartMovesTheFollowingBeziersFirstControlWithIt) {
    // A line to (10, 0), then a Bezier on to (40, 0).
    const GRPoint first[1] = {{10, 0}};
    GRObject* o = GRCurveCreate(&m_ctx, GR_CURVE_POLYLINE, {0, 0}, 1, first, nullptr, nullptr);
    const GRPoint bez[3] = {{15, 20}, {35, 20}, {40, 0}};
    GRCurveAddRun(o, GR_CURVE_BEZIER, 1, bez);
    GRClassCurve* c = GRCurveOf(o);
    ASSERT_EQ(c->segCount, 2);
    // The line segment disappears together with its run, which held nothing else, so the Bezier
    // run moves up to index 0. Its first control goes from (15, 20) to (25, 20), while its second
    // control and its end stay.
    EXPECT_EQ(GRCurveDeletePoint(&m_ctx, o, 0), 2);
    EXPECT_EQ(c->start.x, 10);
    ASSERT_EQ(c->segCount, 1);
    ASSERT_EQ(c->runCount, 1);
    ASSERT_TRUE(c->runs[0].flags & 1);
    // The start moved by (10, 0); so did the control next to it.
    EXPECT_EQ(c->runs[0].points[0].x, 25);
    EXPECT_EQ(c->runs[0].points[0].y, 20);
    EXPECT_EQ(c->runs[0].points[1].x, 35);
    EXPECT_EQ(c->runs[0].points[2].x, 40);
}

TEST_F(CurveTest, AFittedGhostScalesItsSourceFromTheDragAnchor) {
    struct Case {
        const char* name;
        WORD handle;
        GRPoint dragAnchor, offset;
        GRPoint end; // where the source's (100, 100) lands
    } cases[] = {
        // About the corner (0, 0): the anchor goes from (50, 50) to (100, 100).
        {"corner", 3, {50, 50}, {50, 50}, {200, 200}},
        // The top edge keeps x: the anchor's y goes from 100 to 150.
        {"edge", 2, {50, 100}, {30, 50}, {100, 150}},
    };
    for (const Case& k : cases) {
        GRObject* o = polyline({{0, 0}, {100, 100}});
        GRParam flag = 1;
        GRObject* ghost = GRMakeDragGhost(&m_ctx, o, GR_DRAG_RESIZE, &flag);
        ASSERT_NE(ghost, nullptr);
        // The ghost is linked to its source through prev, where the fitting below can find the
        // unchanged points.
        ghost->prev = o;
        // The ghost is moved away and drawn before it is fitted, so its own points no longer match
        // the source. The expected results come out only when the scaling starts from the source.
        GRPoint away{7, 7};
        GRSendMsg(GRM_MOVEGHOST, &m_ctx, ghost, reinterpret_cast<GRParam>(&away), 0);
        GRSendMsg(GRM_DRAWGHOST, &m_ctx, ghost, 0, 0);
        ASSERT_EQ(GRCurveBuffered(), GRCurveOf(ghost));
        m_view.currentHandle = k.handle;
        m_view.dragAnchor = k.dragAnchor;
        // This is the source's box, from 0 to 100 in both directions. For the corner the anchor
        // goes from 50 to 100, a factor of 2, so (100, 100) lands on (200, 200). For the edge y
        // grows by 150 / 100 and the x offset of 30 has no effect.
        GRRect r{0, 100, 100, 0};
        GRPoint offset = k.offset;
        EXPECT_EQ(GRSendMsg(GRM_FITRECT, &m_ctx, ghost, reinterpret_cast<GRParam>(&r),
                            reinterpret_cast<GRParam>(&offset)),
                  1);
        GRClassCurve* g = GRCurveOf(ghost);
        EXPECT_EQ(g->start.x, 0) << k.name;
        EXPECT_EQ(g->start.y, 0) << k.name;
        EXPECT_EQ(g->runs[0].points[0].x, k.end.x) << k.name;
        EXPECT_EQ(g->runs[0].points[0].y, k.end.y) << k.name;
        // Drawing had made the ghost the buffered curve. Fitting changes its points, so the buffer
        // must not be kept.
        EXPECT_EQ(GRCurveBuffered(), nullptr) << k.name;
        GRFreeDragGhost(&m_ctx, &m_view.dragGroup);
        GRDeleteObject(o);
    }
}

// Whether a -> b -> c turn smoothly at b (the three lie on one line).
bool smoothAt(GRPoint a, GRPoint b, GRPoint c) {
    // The cross product divided by both lengths is the sine of the turn, so 0.02 allows about one
    // degree. The dot product must be positive, which rules out a fold straight back and also a
    // leg of no length.
    double ux = b.x - a.x, uy = b.y - a.y, vx = c.x - b.x, vy = c.y - b.y;
    double cross = ux * vy - uy * vx, dot = ux * vx + uy * vy;
    return dot > 0 && std::abs(cross) < 0.02 * std::hypot(ux, uy) * std::hypot(vx, vy);
}

TEST_F(CurveTest, ClosingACurveBeingDrawnFollowsItsDrawingState) {
    struct Case {
        const char* name;
        WORD mode; // 0: no drawing state
        bool closingLine;
        bool smoothed; // the drawn pieces turn smoothly into the closing one
    } cases[] = {
        {"not being drawn", 0, false, false},
        {"line pending", 1, true, false},
        {"Bezier pending", 2, false, true},
    };
    for (const Case& k : cases) {
        const GRPoint pts[6] = {{0, 50}, {50, 100}, {100, 100}, {150, 100}, {200, 80}, {200, 0}};
        GRObject* o = GRCurveCreate(&m_ctx, GR_CURVE_BEZIER, {0, 0}, 2, pts, nullptr, nullptr);
        ASSERT_NE(o, nullptr);
        GRClassCurve* c = GRCurveOf(o);
        GRCurveDrawState state{};
        state.mode = k.mode;
        // The state lives on this test's stack and the curve just borrows it. The pointer is
        // cleared right after closing, so that neither the later calls nor the deletion see it.
        c->drawState = k.mode ? &state : nullptr;
        GRCurveClose(&m_ctx, o);
        c->drawState = nullptr;
        ASSERT_EQ(c->segCount, 3) << k.name;
        const GRCurveRun& last = c->runs[c->runCount - 1];
        EXPECT_EQ(!(last.flags & 1), k.closingLine) << k.name;
        GRPoint end{};
        GRCurveGetPoints(c, (6u << 16) | 3, &end);
        EXPECT_EQ(end.x, 0) << k.name;
        EXPECT_EQ(end.y, 0) << k.name;
        if (k.closingLine) {
            GRDeleteObject(o);
            continue;
        }
        // Run 0 holds the two drawn segments and the closing one.
        ASSERT_EQ(c->runCount, 1) << k.name;
        const GRPoint* p = c->runs[0].points;
        // Each Bezier has three points, so p[5] is the last drawn vertex, p[4] the control before
        // it and p[6] the first control of the closing piece. p[7] is that piece's second control,
        // which leads into the start and on to p[0].
        EXPECT_EQ(smoothAt(p[4], p[5], p[6]), k.smoothed) << k.name << " at the last vertex";
        EXPECT_EQ(smoothAt(p[7], GRPoint{0, 0}, p[0]), k.smoothed) << k.name << " at the start";
        // When no smoothing is due, the controls next to the two joints must keep the values they
        // were drawn with.
        if (!k.smoothed) {
            EXPECT_EQ(p[4].y, 80) << k.name;
            EXPECT_EQ(p[0].y, 50) << k.name;
        }
        GRDeleteObject(o);
    }
}

// An address-space limit cannot work beside the sanitizer's shadow memory,
// so the sanitized build has no such test rather than one that skips.
#ifndef CURVE_TEST_SANITIZED
TEST_F(CurveTest, AnInsertWithoutMemoryLeavesTheCurveAsItWas) {
    // Long enough runs that growing them needs fresh pages.
    constexpr int kSegments = 20000;
    for (bool bezier : {true, false}) {
        std::vector<GRPoint> pts;
        // The x values all differ, so a point that was shifted to another place in the array would
        // show up in the comparison.
        for (int i = 0; i < kSegments * (bezier ? 3 : 1); ++i)
            pts.push_back(GRPoint{i + 1, (i % 3) * 10});
        GRObject* o = GRCurveCreate(&m_ctx, bezier ? GR_CURVE_BEZIER : GR_CURVE_POLYLINE, {0, 0},
                                    kSegments, pts.data(), nullptr, nullptr);
        ASSERT_NE(o, nullptr);
        GRClassCurve* c = GRCurveOf(o);
        // Starting from -1 tells a refusal, which returns 0, apart from a call that never ran.
        int result = -1;
        // Nothing but the insertion runs under the limit. The checks come afterwards because a
        // failing one allocates memory for its message.
        if (!withoutFreshMemory([&] { result = GRCurveInsertPoint(&m_ctx, o, 5, {7, 7}); }))
            FAIL() << "the address-space limit could not be set";
        EXPECT_EQ(result, 0) << "bezier " << bezier;
        EXPECT_EQ(c->segCount, kSegments);
        ASSERT_EQ(c->runs[0].segments, kSegments);
        // Differences are counted and reported once. A check per point could print tens of
        // thousands of failures.
        size_t changed = 0;
        for (size_t i = 0; i < pts.size(); ++i)
            if (c->runs[0].points[i].x != pts[i].x || c->runs[0].points[i].y != pts[i].y)
                ++changed;
        EXPECT_EQ(changed, 0u) << "bezier " << bezier;
        GRDeleteObject(o);
    }
}
#endif

TEST_F(CurveTest, DeleteSelectedOnAClosedCurve) {
    // Closing adds the fifth segment, so there are vertices 0 to 5 and vertex 5 lies on vertex 0.
    auto pentagon = [&] {
        return polyline({{0, 0}, {100, 0}, {150, 80}, {50, 150}, {-50, 80}}, GR_CURVE_POLYGON);
    };
    // The answer is 0 with nothing selected, 1 when too few vertices would remain, 2 when the
    // deletion is done and 3 when all are selected. Taking out 1, 2 and 3 would leave two distinct
    // vertices and is refused. Taking out 1 and 2 leaves three, a triangle.
    struct Case {
        std::vector<int> selected;
        int answer;
        int segmentsAfter;
    } cases[] = {
        {{0, 1, 2, 3, 4, 5}, 3, 5}, // every vertex: nothing would remain
        {{1, 2, 3}, 1, 5},          // too few would remain
        {{1, 2}, 2, 3},
        {{0, 5, 2}, 2, 3}, // the start with its twin: wraps
    };
    for (const Case& k : cases) {
        GRObject* o = pentagon();
        GRClassCurve* c = GRCurveOf(o);
        ASSERT_EQ(c->segCount, 5);
        for (int v : k.selected)
            c->pointFlags[v] |= GR_VERTEX_SELECTED;
        EXPECT_EQ(GRCurveDeleteSelected(&m_ctx, o, 1), k.answer);
        EXPECT_EQ(c->segCount, k.segmentsAfter);
        GRPoint last{};
        GRCurveGetPoints(c, (6u << 16) | c->segCount, &last);
        // The ends must still meet after every case, also when the start itself was deleted and
        // another vertex took its place.
        EXPECT_EQ(last.x, c->start.x);
        EXPECT_EQ(last.y, c->start.y);
        GRDeleteObject(o);
    }
    // Nothing selected.
    GRObject* o = pentagon();
    EXPECT_EQ(GRCurveDeleteSelected(&m_ctx, o, 1), 0);
}

TEST_F(CurveTest, AppendPointsReopensAndCloses) {
    GRObject* o = polyline({{0, 0}, {100, 0}, {100, 100}}, GR_CURVE_POLYGON);
    GRClassCurve* c = GRCurveOf(o);
    ASSERT_EQ(c->segCount, 3);
    GRPoint more[] = {{50, 150}, {0, 100}};
    EXPECT_EQ(GRCurveAppendPoints(o, GR_CURVE_POLYGON, 2, more), 2);
    EXPECT_EQ(c->segCount, 5); // 2 old + 2 new + closing
    EXPECT_TRUE(c->curveFlags & GR_CURVE_CLOSED);
    // The closing segment goes first, which leaves 4, and the new one makes 5 again. The count is
    // therefore the same as before, and the cleared flag is what shows that the curve is open now.
    EXPECT_EQ(GRCurveAppendPoints(o, GR_CURVE_POLYLINE, 1, more), 1);
    EXPECT_FALSE(c->curveFlags & GR_CURVE_CLOSED);
    EXPECT_EQ(c->segCount, 5);
}

TEST_F(CurveTest, TransformsAndCopies) {
    GRObject* o = polyline({{0, 0}, {100, 0}, {100, 50}});
    GRClassCurve* c = GRCurveOf(o);
    GRMove(o, 10, 20);
    EXPECT_EQ(c->start.x, 10);
    EXPECT_EQ(c->runs[0].points[1].y, 70);
    GRPoint centre{10, 20};
    double quarter = 3.141592653589793 / 2;
    // The angle is passed by address, like the centre. A quarter turn about (10, 20) takes the
    // first vertex from (110, 20) to (10, 120), so positive angles turn from x towards y.
    GRSendMsg(GRM_ROTATE, &m_ctx, o, reinterpret_cast<GRParam>(&centre),
              reinterpret_cast<GRParam>(&quarter));
    EXPECT_EQ(c->runs[0].points[0].x, 10);
    EXPECT_EQ(c->runs[0].points[0].y, 120);
    GRObject* copy = GRDuplicate(&m_ctx, o, 0);
    ASSERT_NE(copy, nullptr);
    GRClassCurve* d = GRCurveOf(copy);
    // The copy needs its own run array, otherwise editing or deleting one curve would reach into
    // the other.
    EXPECT_NE(d->runs, c->runs);
    EXPECT_EQ(d->runs[0].points[0].y, 120);
    // Two points of 4 bytes, one run entry of 3 bytes and 31 fixed bytes: line block 5, colour
    // block 6, header 8, start 4 and bounds 8.
    EXPECT_EQ(GRSendMsg(GRM_DATASIZE, &m_ctx, o, 0, 0), 4 * 2 + 3 + 31);
    WORD nearest = 0;
    GRPoint probe{12, 118};
    GRSendMsg(GRM_NEARHANDLE, &m_ctx, o, reinterpret_cast<GRParam>(&probe),
              reinterpret_cast<GRParam>(&nearest));
    // The probe is closest to vertex 1 at (10, 120), which is handle 2.
    EXPECT_EQ(nearest, 2);
}

} // namespace

namespace {

TEST_F(CurveTest, SimplifyReplacesPolylinesAndLeavesBeziers) {
    GRObject* group = GRGroupCreate(&m_ctx);
    // The first five points lie on one straight line and the last turns off it. At a tolerance of
    // 2 just (0, 0), (40, 4) and (40, 50) are needed, so 6 points become 3 and five segments
    // become 2.
    GRObject* line = polyline({{0, 0}, {10, 1}, {20, 2}, {30, 3}, {40, 4}, {40, 50}});
    GRSetAttr(line, 16, 1);
    const GRPoint seg[3] = {{0, 100}, {100, 100}, {100, 0}};
    GRObject* bezier = GRCurveCreate(&m_ctx, GR_CURVE_BEZIER, {0, 0}, 1, seg, nullptr, nullptr);
    GRObject* front = GRCurveCreate(&m_ctx, GR_CURVE_BEZIER, {0, 0}, 1, seg, nullptr, nullptr);
    // A child added later comes earlier in the list, so the order from the first child on is
    // front, line, bezier.
    GRGroupAddChild(group, bezier);
    GRGroupAddChild(group, line);
    GRGroupAddChild(group, front);
    GRCurveSimplifyStats stats{};
    stats.tolerance = 2;
    stats.pointsAfter = 99; // cleared first
    GRSimplifyCurves(&m_ctx, group, nullptr, &stats);
    EXPECT_EQ(stats.leftAlone, 2);
    EXPECT_EQ(stats.simplified, 1);
    EXPECT_EQ(stats.pointsBefore, 6);
    EXPECT_EQ(stats.pointsAfter, 3);
    EXPECT_EQ(listLength(), 1); // everything stays inside the group
    // The new curve takes the old one's place between the other two.
    ASSERT_EQ(GRGroupFirstChild(group), front);
    // The old line has been replaced, so the new curve is looked up through its neighbour and not
    // through the old pointer.
    GRObject* made = front->next;
    ASSERT_NE(made, nullptr);
    ASSERT_NE(made, bezier);
    EXPECT_EQ(made->next, bezier);
    EXPECT_EQ(bezier->next, nullptr);
    GRClassCurve* m = GRCurveOf(made);
    EXPECT_EQ(m->segCount, 2);
    EXPECT_EQ(m->lineEnds, 1); // the style came along
    EXPECT_EQ(GRGroupParent(made), group);
}

TEST_F(CurveTest, ASimplifiedCurveOnThePageIsSelectedWithItsHandlesShown) {
    GRObject* line = polyline({{0, 0}, {10, 1}, {20, 2}, {30, 3}, {40, 4}, {40, 50}});
    GRCurveSimplifyStats stats{};
    stats.tolerance = 2;
    GRSimplifyCurves(&m_ctx, line, nullptr, &stats);
    ASSERT_EQ(stats.simplified, 1);
    // With no group around it the new curve takes the line's place in the context's own list, and
    // the length of 1 shows that the old one is gone from there.
    GRObject* made = m_ctx.head;
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(listLength(), 1);
    EXPECT_EQ(GRCurveOf(made)->segCount, 2);
    EXPECT_TRUE(made->state & GR_STATE_SELECTED);
    EXPECT_TRUE(made->state & GR_STATE_HANDLES);
}

} // namespace

namespace {

TEST_F(CurveTest, PointEditingPicksVerticesAndControls) {
    // The host procedure is a plain function pointer and its lambda cannot capture, so the result
    // goes through a static. It is reset here because a static keeps its value when the test is
    // repeated in one process.
    static int notified = 0;
    notified = 0;
    m_view.hostProc = [](void*, GRContext*, UINT code, GRParam argument, GRObject*) -> GRParam {
        if (code == 1046)
            notified = int(argument >> 16) + 1;
        return 0;
    };
    m_view.pointEditing = true;
    GRPoint pts[] = {{100, 0}, {150, 50}, {200, 50}, {250, 0}};
    GRObject* o = GRCurveCreate(&m_ctx, GR_CURVE_POLYLINE, {0, 0}, 1, pts, nullptr, nullptr);
    GRCurveAddRun(o, GR_CURVE_BEZIER, 1, pts + 1);
    GRClassCurve* c = GRCurveOf(o);
    ASSERT_EQ(c->segCount, 2);
    // One unit off vertex 1 in both directions. The pick selects handle 2 and tells the host the
    // same number.
    setMouse(101, 1);
    EXPECT_EQ(GRCurveHitTest(&m_ctx, o, &m_pick, 0), 1);
    EXPECT_EQ(m_view.currentHandle, 2);
    EXPECT_EQ(notified, 2);
    // A selected vertex shows its control: picking it alone sets the bit.
    c->pointFlags[1] |= GR_VERTEX_SELECTED;
    setMouse(151, 49);
    EXPECT_EQ(GRCurveHitTest(&m_ctx, o, &m_pick, 0), 1);
    EXPECT_EQ(c->ctrlHit, 2);
    EXPECT_EQ(m_view.currentHandle, 2);
    // Far from every vertex: the outline decides.
    setMouse(50, 0);
    EXPECT_EQ(GRCurveHitTest(&m_ctx, o, &m_pick, 0), 1);
    // A hit on the outline away from every vertex still counts, but the current handle goes back
    // to 0, so the vertex picked before does not stay current.
    EXPECT_EQ(m_view.currentHandle, 0);
    setMouse(50, 60);
    EXPECT_EQ(GRCurveHitTest(&m_ctx, o, &m_pick, 0), 0);
}

} // namespace
