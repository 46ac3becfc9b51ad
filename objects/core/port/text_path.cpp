// Text along a path.
//
// A path record is one block on the port's heap: the header, the n
// coefficient sets and the n x 50 length table, sized in full (any number of
// segments fits). Lengths are integrated by the trapezoid rule over 50 steps
// of 0.02 per segment; layout and drawing find a character's end by looking
// up the same step lengths, so both place characters at the same points.
// Text longer than the path goes around it again; a path of no length puts
// every character at its start.
#include "objects/core/port/text_path.h"

#include "objects/core/port/font_matching.h"
#include "objects/core/port/graphics_port.h"
#include "objects/core/port/text_output.h"
#include "shell/code_page_record.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr double kPi = 3.1415926536;
constexpr double kHalfPi = 1.5707963268;
constexpr double kThreeHalfPi = 4.7123889804;
constexpr double kTwoPi = 6.2831853072;
constexpr double kStep = 0.02;

SHORT cut16(int64_t v) {
    return SHORT(int16_t(uint16_t(uint64_t(v) & 0xFFFF)));
}

FontPathCoeffs coeffsOf(const POINT* p) {
    auto axis = [](int32_t a, int32_t b, int32_t c, int32_t d, SHORT* out) {
        SHORT k0 = cut16(a);
        SHORT k1 = cut16(3 * (int64_t(b) - a));
        SHORT k2 = cut16(3 * (int64_t(c) - b) - k1);
        SHORT k3 = cut16(int64_t(d) - (int64_t(k0) + k1 + k2));
        out[0] = k0, out[1] = k1, out[2] = k2, out[3] = k3;
    };
    SHORT x[4], y[4];
    axis(p[0].x, p[1].x, p[2].x, p[3].x, x);
    axis(p[0].y, p[1].y, p[2].y, p[3].y, y);
    return FontPathCoeffs{x[0], x[1], x[2], x[3], y[0], y[1], y[2], y[3]};
}

double polyX(const FontPathCoeffs& c, double t) {
    return ((c.x3 * t + c.x2) * t + c.x1) * t + c.x0;
}
double polyY(const FontPathCoeffs& c, double t) {
    return ((c.y3 * t + c.y2) * t + c.y1) * t + c.y0;
}
double derivX(const FontPathCoeffs& c, double t) {
    return (3.0 * c.x3 * t + 2.0 * c.x2) * t + c.x1;
}
double derivY(const FontPathCoeffs& c, double t) {
    return (3.0 * c.y3 * t + 2.0 * c.y2) * t + c.y1;
}
double speedAt(const FontPathCoeffs& c, double t) {
    double dx = derivX(c, t), dy = derivY(c, t);
    return std::sqrt(dx * dx + dy * dy);
}

POINT pointAt(const FontPathCoeffs& c, double t) {
    return POINT{cut16(int64_t(polyX(c, t) + 0.5)), cut16(int64_t(polyY(c, t) + 0.5))};
}

// The 50 cumulative step lengths of one segment, continuing from `base`.
double integrate(const FontPathCoeffs& c, double base, double* out) {
    double t = 0, len = base, prev = speedAt(c, 0);
    for (int i = 0; i < FONT_PATH_STEPS; ++i) {
        t += kStep;
        double s = speedAt(c, t);
        len += (prev + s) / 2 * kStep;
        prev = s;
        if (out)
            out[i] = len;
    }
    return len;
}

std::vector<FontPathCoeffs> coeffsOfList(const FontPathPoints* pts) {
    std::vector<FontPathCoeffs> out;
    if (!pts || !pts->points)
        return out;
    out.reserve(pts->count);
    for (WORD s = 0; s < pts->count; ++s)
        out.push_back(coeffsOf(pts->points + 3 * size_t(s)));
    return out;
}

void extendBounds(const FontPathCoeffs* coeffs, WORD n, const POINT& first, WORD height, RECT* r) {
    *r = RECT{first.x, first.y, first.x, first.y};
    auto add = [r](double x, double y) {
        LONG ix = LONG(x), iy = LONG(y);
        r->left = std::min(r->left, ix);
        r->right = std::max(r->right, ix);
        r->top = std::max(r->top, iy);
        r->bottom = std::min(r->bottom, iy);
    };
    double h = height, half = height / 2;
    for (WORD s = 0; s < n; ++s) {
        const FontPathCoeffs& c = coeffs[s];
        for (double t = 0; t <= 1; t += kStep) {
            double x = double(LONG(polyX(c, t))), y = double(LONG(polyY(c, t)));
            double dx = derivX(c, t), dy = derivY(c, t);
            double sp = std::sqrt(dx * dx + dy * dy);
            if (sp == 0)
                continue;
            add(x - h * dy / sp, y + h * dx / sp);
            add(x + half * dy / sp, y - half * dx / sp);
        }
    }
}

// One walk along a path: finds the point at a distance from the path start,
// going around the path again past its end.
class PathWalk {
public:
    PathWalk(const FontPathCoeffs* coeffs, WORD n, const double* table, double total)
        : m_coeffs(coeffs), m_n(n), m_table(table), m_total(total) {}

    // The point at distance d; `last` with `advance` keeps the last
    // character from wrapping over for less than its own advance.
    POINT place(double d, bool last, double advance) {
        if (m_n == 0)
            return POINT{0, 0};
        if (m_total < 1e-9 || d <= 0)
            return pointAt(m_coeffs[0], 0);
        double laps = std::floor(d / m_total);
        double local = d - laps * m_total;
        if (local <= 0 && laps > 0) { // exactly at the end of a lap
            laps -= 1;
            local = m_total;
        }
        if (last && laps > 0 && d - laps * m_total < advance)
            return pointAt(m_coeffs[m_n - 1], 1.0);
        // Continue from the segment the previous character ended in.
        if (m_seg >= m_n || segmentStart(m_seg) > local)
            m_seg = 0;
        while (m_seg + 1 < m_n &&
               m_table[size_t(m_seg) * FONT_PATH_STEPS + FONT_PATH_STEPS - 1] < local)
            ++m_seg;
        const double* row = m_table + size_t(m_seg) * FONT_PATH_STEPS;
        double before = segmentStart(m_seg);
        if (local <= before)
            return pointAt(m_coeffs[m_seg], 0);
        for (int i = 0; i < FONT_PATH_STEPS; ++i) {
            if (row[i] >= local) {
                double span = row[i] - before;
                double t = i * kStep + (span > 0 ? kStep * (local - before) / span : 0);
                return pointAt(m_coeffs[m_seg], t);
            }
            before = row[i];
        }
        return pointAt(m_coeffs[m_seg], 1.0);
    }

private:
    double segmentStart(WORD s) const {
        return s == 0 ? 0 : m_table[size_t(s) * FONT_PATH_STEPS - 1];
    }
    const FontPathCoeffs* m_coeffs;
    WORD m_n;
    const double* m_table;
    double m_total;
    WORD m_seg = 0;
};

SHORT startDistance(const FontTextState* ts, const FontPathPoints* pts, SHORT slack,
                    SHORT pending) {
    SHORT w = FontWidthDPtoLP(ts->xform, pending);
    double f = pts ? pts->startFactor : 0;
    return cut16(int64_t(w + slack * f));
}

// Measures the text's logical advances into a block of the port's heap (the
// width buffer is reused by the output of each character).
int32_t* measureAdvances(const WCHAR* text, WORD count) {
    auto* adv = static_cast<int32_t*>(
        MMHeapAlloc(gCurPort->heap, (size_t(count) + 1) * sizeof(int32_t), 1));
    if (!adv)
        return nullptr;
    FontMeasure(text, count, adv);
    return adv;
}

} // namespace

double FontPathChordDirection(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    double dx = double(x1) - x0, dy = double(y1) - y0;
    if (dx == 0)
        return dy < 0 ? kThreeHalfPi : kHalfPi;
    double a = std::atan(std::fabs(dy) / std::fabs(dx));
    if (dy == 0 && dx < 0)
        return kPi;
    if (dx > 0 && dy < 0)
        return kTwoPi - a;
    if (dx < 0 && dy < 0)
        return a + kPi;
    if (dx < 0 && dy > 0)
        return kPi - a;
    return a;
}

FontPathRecord* FontPathCreate(GPPort* port, const FontPathPoints* points) {
    GPMakeCurrent(port);
    if (!port || !points || !points->points || points->count == 0)
        return nullptr;
    size_t n = points->count;
    size_t size = sizeof(FontPathRecord) + n * sizeof(FontPathCoeffs) +
                  n * FONT_PATH_STEPS * sizeof(double) + alignof(double);
    auto* block = static_cast<unsigned char*>(MMHeapAlloc(port->heap, size, 1));
    if (!block)
        return nullptr;
    auto* r = reinterpret_cast<FontPathRecord*>(block);
    r->points = points;
    r->count = points->count;
    r->coeffs = reinterpret_cast<FontPathCoeffs*>(block + sizeof(FontPathRecord));
    uintptr_t table = reinterpret_cast<uintptr_t>(r->coeffs + n);
    table = (table + alignof(double) - 1) / alignof(double) * alignof(double);
    r->lengthTable = reinterpret_cast<double*>(table);
    for (size_t s = 0; s < n; ++s)
        r->coeffs[s] = coeffsOf(points->points + 3 * s);
    r->left = r->top = r->right = r->bottom = 0;
    r->length = 0;
    return r;
}

void FontPathFree(GPPort* port, FontPathRecord* record) {
    GPMakeCurrent(port);
    if (record)
        MMHeapFree(record);
}

int32_t FontPathLength(FontPathRecord* r) {
    if (!r)
        return 0;
    if (r->length != 0)
        return r->length;
    double len = 0;
    for (WORD s = 0; s < r->count; ++s)
        len = integrate(r->coeffs[s], len, r->lengthTable + size_t(s) * FONT_PATH_STEPS);
    r->length = int32_t(len);
    return r->length;
}

int32_t FontPathLengthPts(const FontPathPoints* points) {
    std::vector<FontPathCoeffs> c = coeffsOfList(points);
    double len = 0;
    for (const FontPathCoeffs& k : c)
        len = integrate(k, len, nullptr);
    return int32_t(len);
}

RECT FontPathBounds(FontPathRecord* r, WORD height) {
    if (!r)
        return RECT{};
    if (r->left || r->top || r->right || r->bottom)
        return RECT{r->left, r->top, r->right, r->bottom};
    RECT b{};
    extendBounds(r->coeffs, r->count, r->points->points[0], height, &b);
    r->left = b.left, r->top = b.top, r->right = b.right, r->bottom = b.bottom;
    return b;
}

int FontPathBoundsPts(const FontPathPoints* points, WORD height, RECT* out) {
    if (!out)
        return 0;
    *out = RECT{};
    std::vector<FontPathCoeffs> c = coeffsOfList(points);
    if (c.empty())
        return 1;
    extendBounds(c.data(), WORD(c.size()), points->points[0], height, out);
    return 1;
}

int FontPathLayout(GPPort* port, const WCHAR* text, WORD count, FontPathRecord* r, SHORT slack,
                   FontPathLayoutEntry* out) {
    GPMakeCurrent(port);
    FontTextState* ts = gCurTextState;
    if (!ts || !r || (count && !out))
        return 0;
    SHORT pending = ts->pendingAdvance;
    int32_t* adv = measureAdvances(text, count);
    ts->pendingAdvance = pending;
    if (!adv)
        return 0;
    // Layout integrates the lengths itself: the record's table may not be
    // filled yet.
    std::vector<double> table(size_t(r->count) * FONT_PATH_STEPS);
    double total = 0;
    for (WORD s = 0; s < r->count; ++s)
        total = integrate(r->coeffs[s], total, table.data() + size_t(s) * FONT_PATH_STEPS);
    PathWalk walk(r->coeffs, r->count, table.data(), total);
    SHORT start = startDistance(ts, r->points, slack, pending);
    SHORT d = start;
    POINT from = walk.place(d, false, 0);
    for (WORD j = 0; j < count; ++j) {
        d = cut16(int32_t(d) + adv[j]);
        POINT to = walk.place(d, j + 1 == count, adv[j]);
        out[j] = FontPathLayoutEntry{SHORT(from.x), SHORT(from.y),
                                     FontPathChordDirection(from.x, from.y, to.x, to.y)};
        from = to;
    }
    MMHeapFree(adv);
    ts->pendingAdvance = cut16(int32_t(pending) + FontWidthLPtoDP(ts->xform, int32_t(d) - start));
    return 1;
}

int FontPathTextOut(GPPort* port, const WCHAR* text, WORD count, FontPathRecord* r, SHORT slack) {
    GPMakeCurrent(port);
    FontTextState* ts = gCurTextState;
    if (!ts || !r || !ts->cache)
        return 0;
    if (r->length == 0)
        FontPathLength(r); // the table is read below
    SHORT pending = ts->pendingAdvance;
    int32_t posX = ts->posX, posY = ts->posY;
    int32_t* adv = measureAdvances(text, count);
    ts->pendingAdvance = pending;
    std::vector<char> bytes(2 * size_t(count) + 2, 0);
    if (!adv)
        return 0;
    // Path characters never carry underline or strike-out: select the font
    // without them as a cache entry of its own, so the entry that asked for
    // them keeps its key and its fonts.
    BYTE style = BYTE(ts->cache->style & ~(FONT_STYLE_UNDERLINE | FONT_STYLE_STRIKEOUT));
    if (style != ts->cache->style) {
        char face[FONT_FACE_MAX + 1];
        std::memcpy(face, ts->cache->face, sizeof face);
        FontCacheLookup(face, ts->cache->size, style);
    }
    DWORD colour = ts->textColor;
    PBCSetROP2(port, R2_COPYPEN);
    PBCSetTextColor(port, colour);
    PBCSetFill(port, 16, colour, colour);
    PBCSetPen(port, 7, 1, colour);
    if (port->currentDC)
        SetPolyFillMode(port->currentDC, ALTERNATE);
    if (count && text)
        IntlTextToNativeN(bytes.data(), bytes.size(), text, count);
    const FontMetrics* m = FontGetMetrics();
    int breakChar = m ? BYTE(m->breakChar) : -1;

    PathWalk walk(r->coeffs, r->count, r->lengthTable, double(r->length));
    SHORT start = startDistance(ts, r->points, slack, pending);
    SHORT d = start;
    POINT from = walk.place(d, false, 0);
    size_t b = 0;
    for (WORD j = 0; j < count && b < bytes.size() - 1; ++j) {
        d = cut16(int32_t(d) + adv[j]);
        POINT to = walk.place(d, j + 1 == count, adv[j]);
        BYTE c = BYTE(bytes[b]);
        WORD len = IsDBCSLeadByte(c) ? 2 : 1;
        if (len == 2 || c != breakChar) {
            double dir = FontPathChordDirection(from.x, from.y, to.x, to.y);
            GPSetTextAngle(port, SHORT(int32_t(dir * 1800 / kPi)));
            GPTextOutAt(port, bytes.data() + b, len, from);
        }
        b += len;
        from = to;
    }
    MMHeapFree(adv);
    GPMakeCurrent(port);
    // The text position stays where it was; the path text is one advance.
    ts->posX = posX;
    ts->posY = posY;
    ts->pendingAdvance = cut16(int32_t(pending) + FontWidthLPtoDP(ts->xform, int32_t(d) - start));
    return 0;
}
