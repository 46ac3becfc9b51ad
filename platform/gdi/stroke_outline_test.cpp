// A smoothed stroke's outline against the construction it replaced (kept
// below as it stood, its arcs worked out afresh each time): random lines,
// closed and open, of every width, end and join, must give the same rings
// point for point, bit for bit, and be drawn in pieces exactly where they
// were.
#include "platform/gdi/stroke_outline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <random>
#include <span>
#include <vector>

namespace oracle {
using platform::gdi::PointF;

constexpr double kPi = 3.14159265358979323846;

// The count keeps a chord within about 0.02 of the arc: the gap is roughly r * (pi / n)^2 / 2, and
// n = pi * sqrt(r / 0.04) turns that into 0.04 / 2. A radius of 3 gives 27.2, cut to 27. A NaN
// radius ends at 8, as it must not reach the cast to int.
int circleSegments(double r) {
    double n = kPi * std::sqrt(std::max(r, 0.0) / 0.04);
    return std::isfinite(n) ? int(std::clamp(n, 8.0, 1024.0)) : 8;
}

// Adds an arc about c that starts at c + from and sweeps the signed angle `turn`. Its share of the
// full circle's chords is rounded up: a quarter turn at 3 pixels takes 6.75 of 27, so 7 chords and
// 8 points. `unit` scales r to pixels for this count only.
void sectorArc(std::vector<PointF>& out, PointF c, PointF from, PointF to, double turn, double r,
               double unit) {
    const int n =
        std::max(1, int(std::ceil(std::fabs(turn) / (2 * kPi) * circleSegments(r * unit))));
    out.push_back({c.x + from.x, c.y + from.y});
    if (n > 1) {
        const double a0 = std::atan2(from.y, from.x);
        for (int i = 1; i < n; ++i) {
            const double a = a0 + turn * i / n;
            out.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
        }
    }
    // The last point comes from `to`, not from cos and sin, so that it meets the straight edge
    // after it without a rounding gap.
    out.push_back({c.x + to.x, c.y + to.y});
}

struct Seg {
    PointF a, b, d, nrm;
    // Length not yet used up by the bends at either end; bendAt lowers it.
    double room;
};
struct Bend {
    PointF at;
    // Sine and cosine of the turn from the segment before to the one after, both directions being
    // unit vectors.
    double cross, dot;
    size_t prev, next;
};

bool strokeOutline(const std::vector<PointF>& p, bool closed, double hw, double c, bool cosmetic,
                   DWORD endCap, DWORD join, double unit, std::vector<PointF>& ring,
                   std::vector<PointF>& inner) {
    const size_t n = p.size(), segs = closed ? n : n - 1;
    if (segs < (closed ? 3u : 1u))
        return false;
    std::vector<Seg> s(segs);
    PointF capA{}, capB{};
    for (size_t i = 0; i < segs; ++i) {
        PointF a{p[i].x + c, p[i].y + c}, b{p[(i + 1) % n].x + c, p[(i + 1) % n].y + c};
        const double len = std::hypot(b.x - a.x, b.y - a.y);
        const PointF d{(b.x - a.x) / len, (b.y - a.y) / len};
        const bool first = !closed && i == 0, last = !closed && i == segs - 1;
        // Both ends of a cosmetic line step back by c, undoing the shift along its direction. From
        // x = 0 to 8 at scale 4, c is 2: the ends go to 2 and 10, then back to 0 and 8, so the
        // pixel at the end point is left out.
        if (cosmetic && first)
            a = PointF{a.x - d.x * c, a.y - d.y * c};
        if (cosmetic && last)
            b = PointF{b.x - d.x * c, b.y - d.y * c};
        if (first)
            capA = a;
        if (last)
            capB = b;
        if (first && endCap == PS_ENDCAP_SQUARE)
            a = PointF{a.x - d.x * hw, a.y - d.y * hw};
        if (last && endCap == PS_ENDCAP_SQUARE)
            b = PointF{b.x + d.x * hw, b.y + d.y * hw};
        const double room = (b.x - a.x) * d.x + (b.y - a.y) * d.y;
        // Written as a negation so that NaN fails too: a repeated point has len 0 and a direction
        // of 0 / 0.
        if (!(room > 0))
            return false;
        s[i] = Seg{a, b, d, PointF{-d.y * hw, d.x * hw}, room};
    }
    auto bendAt = [&](size_t next, Bend& out) {
        const size_t prev = (next + segs - 1) % segs;
        const PointF dp = s[prev].d, d = s[next].d;
        out = Bend{s[next].a, dp.x * d.y - dp.y * d.x, dp.x * d.x + dp.y * d.y, prev, next};
        if (out.cross == 0 && out.dot > 0)
            return true;
        // A line turning back on itself has no finite meeting point for its inner edges, and 1 +
        // dot is the divisor below and in `side`.
        if (out.cross == 0 || 1 + out.dot < 1e-6)
            return false;
        // This is hw * tan(turn / 2), the length the inner corner cuts from both segments. At a
        // right angle it is hw, so a segment of 10 between two such bends under hw 6 goes to -2
        // and the outline is refused.
        const double take = hw * std::sqrt((1 - out.dot) / (1 + out.dot));
        s[prev].room -= take;
        s[next].room -= take;
        return s[prev].room >= 0 && s[next].room >= 0;
    };
    double oneChord = -1;
    // True where the arc would be a single chord, whose two points are those of the plain branch
    // in `side`, so the atan2 is saved. With at least 8 segments a chord spans at most 45 degrees,
    // hence the cheap first test. The factor just under 1 sends borderline turns to sectorArc.
    auto slight = [&](const Bend& b) {
        if (!(b.dot > 0 && std::fabs(b.cross) < b.dot))
            return false;
        if (oneChord < 0)
            oneChord = std::tan(2 * kPi / circleSegments(hw * unit)) * (1 - 1e-6);
        return std::fabs(b.cross) < b.dot * oneChord;
    };
    auto side = [&](const Bend& b, double sign, std::vector<PointF>& out) {
        const PointF np{s[b.prev].nrm.x * sign, s[b.prev].nrm.y * sign};
        const PointF nn{s[b.next].nrm.x * sign, s[b.next].nrm.y * sign};
        if (b.cross == 0) {
            out.push_back({b.at.x + nn.x, b.at.y + nn.y});
        } else if ((b.cross >= 0) == (sign > 0)) {
            // Inner side: the two offset edges cross in one point. For directions (1, 0) then (0,
            // 1) the normals are (0, hw) and (-hw, 0), dot is 0, and the point lies at (-hw, hw)
            // from the bend.
            const double k = 1 / (1 + b.dot);
            out.push_back({b.at.x + (np.x + nn.x) * k, b.at.y + (np.y + nn.y) * k});
        } else if (join == PS_JOIN_ROUND && !slight(b)) {
            sectorArc(out, b.at, np, nn, std::atan2(b.cross, b.dot), hw, unit);
        } else {
            // Bevel and miter joins both come here, as do slight round ones: the corner is cut by
            // one chord.
            out.push_back({b.at.x + np.x, b.at.y + np.y});
            out.push_back({b.at.x + nn.x, b.at.y + nn.y});
        }
    };
    std::vector<Bend> bends;
    // Every bend is checked before a point is made, since a later one can still use up a segment's
    // room. A closed line starts at 0, where prev wraps to the last segment.
    for (size_t i = closed ? 0 : 1; i < segs; ++i) {
        Bend b;
        if (!bendAt(i, b))
            return false;
        bends.push_back(b);
    }
    std::vector<PointF> left, right, piece;
    if (!closed)
        left.push_back({s[0].a.x + s[0].nrm.x, s[0].a.y + s[0].nrm.y});
    for (const Bend& b : bends)
        side(b, 1, left);
    // The right side is walked from the last bend to the first, with each bend's points reversed,
    // so it runs against the left side and can follow it in one ring.
    for (size_t i = bends.size(); i-- > 0;) {
        piece.clear();
        side(bends[i], -1, piece);
        for (size_t k = piece.size(); k-- > 0;)
            right.push_back(piece[k]);
    }
    if (closed) {
        ring = left;
        inner = right;
        return true;
    }
    const Seg& e = s[segs - 1];
    left.push_back({e.b.x + e.nrm.x, e.b.y + e.nrm.y});
    // Half a turn by -pi from the left normal passes through the line's direction, so the cap
    // bulges outwards. The arc repeats the corner before it and the one after it; these doubled
    // points count in the comparison.
    if (endCap == PS_ENDCAP_ROUND)
        sectorArc(left, capB, e.nrm, {-e.nrm.x, -e.nrm.y}, -kPi, hw, unit);
    left.push_back({e.b.x - e.nrm.x, e.b.y - e.nrm.y});
    left.insert(left.end(), right.begin(), right.end());
    left.push_back({s[0].a.x - s[0].nrm.x, s[0].a.y - s[0].nrm.y});
    if (endCap == PS_ENDCAP_ROUND)
        sectorArc(left, capA, {-s[0].nrm.x, -s[0].nrm.y}, s[0].nrm, -kPi, hw, unit);
    ring = left;
    // The caller reuses its vectors, so an earlier closed line's inner ring must not remain.
    inner.clear();
    return true;
}

} // namespace oracle

namespace {
using platform::gdi::PointF;

// Stricter than ==: 0.0 and -0.0 differ here, while identical NaNs match.
bool sameBits(const std::vector<PointF>& a, const std::vector<PointF>& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](PointF p, PointF q) {
               return std::bit_cast<uint64_t>(p.x) == std::bit_cast<uint64_t>(q.x) &&
                      std::bit_cast<uint64_t>(p.y) == std::bit_cast<uint64_t>(q.y);
           });
}

// A line as drawing hands it over: whole sample units, no point repeated
// (nor, closed, the first again at the end). Some bend slightly, some run
// straight on or turn back, some are long and thin.
std::vector<PointF> randomLine(std::mt19937& rng, bool closed) {
    auto in = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const int kind = in(0, 3), count = in(2, 9);
    const int spread = kind == 0 ? 12 : kind == 1 ? 300 : 60;
    std::vector<PointF> p{{double(in(-50, 400)), double(in(-50, 300))}};
    double angle = in(0, 359) * 3.14159265358979 / 180;
    while (int(p.size()) < count) {
        PointF q;
        if (kind == 3) { // a curve's flattening: short steps turning a little
            angle += in(-20, 20) * 0.01;
            const double len = in(6, 40);
            q = {std::round(p.back().x + len * std::cos(angle)),
                 std::round(p.back().y + len * std::sin(angle))};
        } else if (in(0, 5) == 0 && p.size() >= 2) { // straight on, or back
            const PointF a = p[p.size() - 2], b = p.back();
            // Going on by the same step gives a cross of exactly 0. Going back by half does so
            // only for even steps: (4, 2) gives (-2, -1), but (3, 1) rounds to (-2, -1), a sharp
            // turn instead.
            const double f = in(0, 1) ? 1 : -0.5;
            q = {b.x + std::round((b.x - a.x) * f), b.y + std::round((b.y - a.y) * f)};
        } else {
            q = {p.back().x + in(-spread, spread), p.back().y + in(-spread, spread)};
        }
        // A step of nothing is dropped and drawn again, so the line still reaches `count` points.
        if (q.x != p.back().x || q.y != p.back().y)
            p.push_back(q);
    }
    // One removal is enough, as the point before differs from the one removed. Two points may
    // remain, which a closed outline refuses.
    if (closed && p.size() > 1 && p.front().x == p.back().x && p.front().y == p.back().y)
        p.pop_back();
    return p;
}

TEST(StrokeOutline, RandomLinesGiveTheRingsTheyGaveBefore) {
    const DWORD caps[] = {PS_ENDCAP_ROUND, PS_ENDCAP_SQUARE, PS_ENDCAP_FLAT};
    const DWORD joins[] = {PS_JOIN_ROUND, PS_JOIN_BEVEL, PS_JOIN_MITER};
    const int scales[] = {1, 4};
    int outlined = 0, pieces = 0, closedOutlined = 0;
    std::vector<PointF> ring, inner, wantRing, wantInner;
    for (unsigned seed = 1; seed <= 8; ++seed) {
        std::mt19937 rng(seed);
        auto in = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        for (int trial = 0; trial < 2500; ++trial) {
            SCOPED_TRACE(::testing::Message() << "seed " << seed << " trial " << trial);
            const bool closed = in(0, 2) == 0;
            const std::vector<PointF> p = randomLine(rng, closed);
            const int scale = scales[in(0, 1)], width = in(0, 4) == 0 ? 1 : in(1, 24);
            const bool cosmetic = width <= 1;
            // At width 5 and scale 4, hw is 10, c is 2 and unit is 0.25, so arcs are divided for a
            // radius of 2.5 pixels.
            const double hw = double(width) * scale / 2, c = 0.5 * scale, unit = 1.0 / scale;
            const DWORD cap = cosmetic ? PS_ENDCAP_FLAT : caps[in(0, 2)];
            const DWORD join = cosmetic ? PS_JOIN_ROUND : joins[in(0, 2)];
            const bool want = oracle::strokeOutline(p, closed, hw, c, cosmetic, cap, join, unit,
                                                    wantRing, wantInner);
            const bool got = platform::gdi::strokeOutlineRings(p, closed, hw, c, cosmetic, cap,
                                                               join, unit, ring, inner);
            ASSERT_EQ(got, want);
            // A refused stroke leaves the rings of an earlier trial in place, so there is nothing
            // to compare.
            if (!got) {
                ++pieces;
                continue;
            }
            ASSERT_TRUE(sameBits(ring, wantRing));
            ASSERT_TRUE(sameBits(inner, wantInner));
            ++outlined;
            closedOutlined += closed;
        }
    }
    // Enough of each kind that a change to any of them shows.
    EXPECT_GT(outlined, 8000);
    EXPECT_GT(closedOutlined, 1000);
    EXPECT_GT(pieces, 5000);
}

} // namespace
