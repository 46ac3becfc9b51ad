// The connector side of the shape library: library 0, 95 connector shapes
// drawn here by a builder in the record format of shape_library.h, and the
// layouts that lay a connector shape's elements along the connector.
//
// Shapes are drawn in a space whose reference segment runs from (0, 0) to
// (1000, 0). There are 22 distinct drawings: the plain line (layout kind
// 0); straight lines with arrowheads and dots at the ends or in the middle
// (kinds 7, 8, 12-17); elbows shaped Z, L and U without, with one and with
// two arrowheads (kinds 24-32); and curves with arrowheads and dots (kinds
// 33-36). They come in five sets: plain 2-unit lines, dashed lines, thick
// lines, thin lines, and plain lines with hollow decorations.
#include "objects/classes/shape_library.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

struct Pt {
    int x, y;
};

constexpr int kArrow = 167; // arrowhead length
constexpr int kHalfArrow = 78;
constexpr int kDot = 100;

// One primitive: an element type and its points, in a row.
struct Prim {
    int type;
    std::vector<Pt> pts;
    bool decoration;
};

void emit(std::vector<int16_t>& w, int kind, int lineRow, int decoRow,
          const std::vector<Prim>& prims) {
    size_t start = w.size();
    w.insert(w.end(), {0, int16_t(kind), int16_t(lineRow), 0, 0, 1000, 0});
    bool first = true;
    for (const Prim& p : prims) {
        if (!first)
            w.insert(w.end(), {4, int16_t(p.decoration ? decoRow : lineRow)});
        first = false;
        w.push_back(int16_t(p.type));
        w.push_back(int16_t(p.pts.size()));
        for (const Pt& q : p.pts) {
            w.push_back(int16_t(q.x));
            w.push_back(int16_t(q.y));
        }
    }
    w[start] = int16_t(w.size() - start);
}

Prim line() {
    return {0, {{0, 0}, {1000, 0}}, false};
}

// An arrowhead pointing right with its tip at x = kArrow, or left with its
// tip at 0.
Prim arrowRight() {
    return {1, {{0, kHalfArrow}, {0, -kHalfArrow}, {kArrow, 0}, {0, kHalfArrow}}, true};
}
Prim arrowLeft() {
    return {1, {{kArrow, kHalfArrow}, {kArrow, -kHalfArrow}, {0, 0}, {kArrow, kHalfArrow}}, true};
}
Prim dot(int left = 0, int cy = 0, int size = kDot) {
    int h = size / 2;
    return {6, {{left, cy + h}, {left + size, cy + h}, {left + size, cy - h}, {left, cy - h}}, true};
}

struct Shape {
    int kind;
    std::vector<Prim> prims;
};

std::vector<Shape> drawings() {
    std::vector<Shape> s;
    s.push_back({0, {line()}});
    // Elbows: Z, L and U, each plain, with an end arrow, with both.
    for (int base : {24, 27, 30}) {
        s.push_back({base + 1, {{0, {{0, 0}, {500, 0}, {500, 0}, {1000, 0}}, false}, arrowRight()}});
        s.push_back({base, {{0, {{0, 0}, {500, 0}, {500, 0}, {1000, 0}}, false}}});
        s.push_back({base + 2,
                     {{0, {{0, 0}, {500, 0}, {500, 0}, {1000, 0}}, false}, arrowLeft(), arrowRight()}});
    }
    // Straight lines with decorations.
    s.push_back({7, {line(), arrowRight()}});
    s.push_back({8, {line(), dot()}});
    s.push_back({12, {line(), arrowLeft(), arrowRight()}});
    s.push_back({13, {line(), arrowLeft(), dot()}});
    s.push_back({14, {line(), dot(), dot()}});
    s.push_back({15, {line(), dot(), arrowRight()}});
    s.push_back({16, {line(), arrowRight(), arrowRight()}});
    s.push_back({17, {line(), dot(), arrowRight()}});
    // Curves: an arc, with its arrowhead at the end, at both ends, a dot at
    // the start, dots at both ends.
    Prim arc{2, {{0, 0}, {300, 300}, {700, 300}, {1000, 0}}, false};
    Prim endArrow{1, {{116, 174}, {-2, 72}, {162, 0}, {116, 174}}, true};
    Prim startArrow{1, {{53, 170}, {167, 62}, {0, 0}, {53, 170}}, true};
    s.push_back({33, {arc, endArrow}});
    s.push_back({34, {arc, startArrow, endArrow}});
    s.push_back({35, {arc, dot(-8, 42), endArrow}});
    s.push_back({36, {arc, dot(-8, 42), dot(12, 42)}});
    return s;
}

std::vector<int16_t> buildConnectors() {
    std::vector<int16_t> w;
    const std::vector<Shape> all = drawings();
    // Filled decorations in row 18, hollow ones in row 19.
    struct Set {
        int lineRow, decoRow;
    } sets[] = {{15, 18}, {16, 18}, {17, 18}, {22, 18}, {15, 19}};
    int made = 0;
    for (const Set& set : sets)
        for (const Shape& shape : all) {
            if (made == SHP_CONNECTOR_COUNT)
                return w;
            emit(w, shape.kind, set.lineRow, set.decoRow, shape.prims);
            ++made;
        }
    return w;
}

GRPoint rotated(GRPoint p, GRPoint c, double a) {
    double dx = p.x - c.x, dy = p.y - c.y;
    double ca = std::cos(a), sa = std::sin(a);
    return GRPoint{c.x + static_cast<int32_t>(std::lround(dx * ca - dy * sa)),
                   c.y + static_cast<int32_t>(std::lround(dx * sa + dy * ca))};
}

void rotateAll(std::vector<GRPoint>& pts, GRPoint c, double a) {
    if (a == 0)
        return;
    for (GRPoint& p : pts)
        p = rotated(p, c, a);
}

void offset(std::vector<GRPoint>& pts, int32_t dx, int32_t dy) {
    for (GRPoint& p : pts) {
        p.x += dx;
        p.y += dy;
    }
}

// x scaled about origin so that ref lands on target (y as it is when the
// reference has no height).
void scaleTo(std::vector<GRPoint>& pts, GRPoint origin, GRPoint ref, GRPoint target) {
    for (GRPoint& p : pts) {
        if (ref.x != origin.x)
            p.x = origin.x + static_cast<int32_t>((int64_t{p.x} - origin.x) * (target.x - origin.x) /
                                                  (int64_t{ref.x} - origin.x));
        if (ref.y != origin.y)
            p.y = origin.y + static_cast<int32_t>((int64_t{p.y} - origin.y) * (target.y - origin.y) /
                                                  (int64_t{ref.y} - origin.y));
    }
}

int sign(int32_t v) {
    return v > 0 ? 1 : v < 0 ? -1 : 0;
}

// The arrowhead triangle with its tip at tip, pointing along (dx, dy), one
// of the four axis directions.
std::vector<GRPoint> arrowAt(GRPoint tip, int dx, int dy) {
    std::vector<GRPoint> pts;
    if (dx > 0)
        pts = {{-kArrow, kHalfArrow}, {-kArrow, -kHalfArrow}, {0, 0}, {-kArrow, kHalfArrow}};
    else if (dx < 0)
        pts = {{kArrow, kHalfArrow}, {kArrow, -kHalfArrow}, {0, 0}, {kArrow, kHalfArrow}};
    else if (dy > 0)
        pts = {{-kHalfArrow, -kArrow}, {kHalfArrow, -kArrow}, {0, 0}, {-kHalfArrow, -kArrow}};
    else
        pts = {{-kHalfArrow, kArrow}, {kHalfArrow, kArrow}, {0, 0}, {-kHalfArrow, kArrow}};
    offset(pts, tip.x, tip.y);
    return pts;
}

// The elbow's route through the frame.
std::vector<GRPoint> elbowRoute(int kind, GRPoint w1, GRPoint w2, bool firstHorizontal) {
    int shape = (kind - 24) / 3; // 0 Z, 1 L, 2 U
    if (shape == 0) {
        if (firstHorizontal) {
            int32_t mx = static_cast<int32_t>((int64_t{w1.x} + w2.x) / 2);
            return {w1, {mx, w1.y}, {mx, w2.y}, w2};
        }
        int32_t my = static_cast<int32_t>((int64_t{w1.y} + w2.y) / 2);
        return {w1, {w1.x, my}, {w2.x, my}, w2};
    }
    if (shape == 1)
        return firstHorizontal ? std::vector<GRPoint>{w1, {w2.x, w1.y}, w2}
                               : std::vector<GRPoint>{w1, {w1.x, w2.y}, w2};
    if (firstHorizontal) {
        int32_t d = std::abs((w2.y - w1.y) / 3);
        int32_t sx = w2.x - w1.x;
        sx = sx >= 0 ? sx + d : sx - d;
        return {w1, {w1.x + sx, w1.y}, {w1.x + sx, w2.y}, w2};
    }
    int32_t d = std::abs((w2.x - w1.x) / 3);
    int32_t sy = w2.y - w1.y;
    sy = sy >= 0 ? sy + d : sy - d;
    return {w1, {w1.x, w1.y + sy}, {w2.x, w1.y + sy}, w2};
}

// The direction of the leg from a to b, along one axis.
void legDirection(GRPoint a, GRPoint b, int* dx, int* dy) {
    *dx = sign(b.x - a.x);
    *dy = a.x == b.x ? sign(b.y - a.y) : 0;
    if (*dx == 0 && *dy == 0)
        *dx = 1;
}

void elbowLayout(int kind, int e, const GRPoint frame[2], bool firstHorizontal,
                 std::vector<GRPoint>& pts) {
    std::vector<GRPoint> route = elbowRoute(kind, frame[0], frame[1], firstHorizontal);
    size_t n = route.size();
    int variant = (kind - 24) % 3; // 0 none, 1 end arrow, 2 both
    int ex = 0, ey = 0, sx = 0, sy = 0;
    legDirection(route[n - 2], route[n - 1], &ex, &ey);
    legDirection(route[0], route[1], &sx, &sy);
    if (e == 1) {
        if (variant >= 1) {
            route[n - 1].x -= ex * kArrow;
            route[n - 1].y -= ey * kArrow;
        }
        if (variant == 2) {
            route[0].x += sx * kArrow;
            route[0].y += sy * kArrow;
        }
        pts = route;
        return;
    }
    bool endArrow = (variant == 1 && e == 2) || (variant == 2 && e == 3);
    if (endArrow)
        pts = arrowAt(frame[1], ex, ey);
    else if (variant == 2 && e == 2)
        pts = arrowAt(frame[0], -sx, -sy);
}

} // namespace

const std::vector<int16_t>& ShpConnectorRecords() {
    static const std::vector<int16_t> words = buildConnectors();
    return words;
}

void ShpConnectorLayout(int kind, int e, const GRPoint reference[2], const GRPoint frame[2],
                        bool firstHorizontal, std::vector<GRPoint>& pts) {
    if (kind >= 24 && kind <= 32) {
        elbowLayout(kind, e, frame, firstHorizontal, pts);
        return;
    }
    GRPoint p1 = frame[0], p2 = frame[1], r1 = reference[0], r2 = reference[1];
    offset(pts, p1.x - r1.x, p1.y - r1.y);
    GRPoint r2t{r2.x + p1.x - r1.x, r2.y + p1.y - r1.y};
    double a = std::atan2(double(p2.y - p1.y), double(p2.x - p1.x)) -
               std::atan2(double(r2.y - r1.y), double(r2.x - r1.x));
    GRPoint q = rotated(p2, p1, -a);
    int32_t length = q.x - p1.x;
    auto along = [&](int32_t m) { offset(pts, m, 0); };
    if (kind == 0) {
        scaleTo(pts, p1, r2t, q);
    } else if (kind >= 7 && kind <= 23) {
        if (e == 1) {
            scaleTo(pts, p1, r2t, q);
            int32_t startCut = (kind == 12 || kind == 13 || kind == 20 || kind == 21) ? kArrow
                               : (kind == 14 || kind == 15 || kind == 22 || kind == 23) ? kDot
                                                                                         : 0;
            int32_t endCut = (kind == 7 || kind == 12 || kind == 15) ? kArrow
                             : (kind == 8 || kind == 13 || kind == 14) ? kDot
                                                                        : 0;
            if (!pts.empty()) {
                pts.front().x += startCut;
                pts.back().x -= endCut;
            }
        } else if (e == 2) {
            if (kind == 7 || kind == 16)
                along(length - kArrow);
            else if (kind == 8 || kind == 17)
                along(length - kDot);
        } else if (e == 3) {
            if (kind == 12 || kind == 15 || kind == 20 || kind == 23)
                along(length - kArrow);
            else if (kind == 13 || kind == 14 || kind == 21 || kind == 22)
                along(length - kDot);
            else if (kind >= 16 && kind <= 19)
                along((length - kArrow) / 2);
        }
    } else if (kind >= 33 && kind <= 36) {
        if (e == 1 && pts.size() >= 4) {
            int32_t top = pts[0].y, left = pts[0].x, right = pts[0].x, bottom = pts[0].y;
            for (const GRPoint& p : pts) {
                top = std::max(top, p.y);
                bottom = std::min(bottom, p.y);
                left = std::min(left, p.x);
                right = std::max(right, p.x);
            }
            int32_t w = std::max(1, right - left), h = top - bottom;
            GRPoint from{r2t.x, top};
            GRPoint to{q.x, q.y + static_cast<int32_t>(int64_t{length} * h / w)};
            scaleTo(pts, p1, from, to);
            if (kind == 34)
                pts[0].x += 110, pts[0].y += 116;
            else if (kind == 35 || kind == 36)
                pts[0].x += 85, pts[0].y += 85;
            if (kind <= 35)
                pts[3].x -= 105, pts[3].y += 123;
            else
                pts[3].x -= 85, pts[3].y += 85;
        } else if ((e == 2 && kind == 33) || (e == 3 && (kind == 34 || kind == 35))) {
            along(length - 162);
        } else if (e == 3 && kind == 36) {
            along(length - 104);
        }
    } else {
        scaleTo(pts, p1, r2t, q);
    }
    rotateAll(pts, p1, a);
}
