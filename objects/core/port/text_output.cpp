// Measuring and drawing text on the current port.
//
// Widths come only from the cache entry's 256 widths, double-byte width and
// kerning pairs read once on the text DC; each logical advance is the
// difference of converted positions, so the advances of a run add up to the
// converted run width without accumulated rounding. Output hands those
// advances to ExtTextOut on the drawing DC, so the same text takes the same
// width on every device.
#include "objects/core/port/text_output.h"

#include "objects/core/port/font_matching.h"
#include "objects/core/port/graphics_port.h"
#include "shell/code_page_record.h"
#include "shell/coord_transform.h"
#include "shell/preferences.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Turns UTF-16 runs into native bytes, sums their widths and draws them through GDI, all against
// the shared current port and text state. Drawing first fixes the run's start from the position
// and the pending advance, then measures, which moves that advance to the run's end. It then picks
// one of two routes: a plain line for tiny display text, or trimming to the clip box followed by
// shadow, underline and glyphs in that order. Callers must have a current text state with a cache
// entry, or nothing is drawn.
constexpr double kTenthsPerRadian = 572.957795128;

// Keeps the low 16 bits, so a value out of range wraps instead of saturating: 40000 becomes
// -25536.
SHORT cut16(int64_t v) {
    return SHORT(int16_t(uint16_t(uint64_t(v) & 0xFFFF)));
}

int32_t logicalX(int32_t deviceX) {
    return FontDPtoLP(gCurTextState->xform, POINT{deviceX, 0}).x;
}

// A zero-filled block of the port's heap, freed at scope end.
struct HeapBlock {
    void* p;
    explicit HeapBlock(size_t size) : p(MMHeapAlloc(gCurPort->heap, size, 1)) {}
    ~HeapBlock() {
        if (p)
            MMHeapFree(p);
    }
    // Two copies would free the same block twice.
    HeapBlock(const HeapBlock&) = delete;
    HeapBlock& operator=(const HeapBlock&) = delete;
};

bool isLead(BYTE b) {
    return IsDBCSLeadByte(b) != 0;
}

} // namespace

int FontMeasure(const WCHAR* text, WORD count, int32_t* advances) {
    FontTextState* ts = gCurTextState;
    FontCacheEntry* h = ts ? ts->cache : nullptr;
    if (!h)
        return 0;
    if (!h->widthsValid)
        FontReadWidths();
    // A pair count of -1 marks kerning as not yet read, so the table is fetched only once a run
    // asks for kerning.
    if (ts->kerning && h->pairCount == -1)
        FontReadKerning();
    const FontMetrics* m = FontGetMetrics();
    if (!m)
        return 0;
    int32_t pos = ts->posX + ts->pendingAdvance;
    // If successive positions convert to 0, 2, 5 and 7, the advances are 2, 3 and 2, and their sum
    // is still 7.
    int32_t prev = advances ? logicalX(pos) : 0;
    size_t size = 2 * size_t(count) + 2;
    HeapBlock bytes(size);
    if (!bytes.p)
        return 0;
    auto* b = static_cast<BYTE*>(bytes.p);
    if (count && text)
        IntlTextToNativeN(reinterpret_cast<char*>(b), size, text, count);
    // The conversion terminates its output; keep the block's last bytes 0 so
    // that walking count units (at most two bytes each) stays inside it.
    b[size - 1] = b[size - 2] = 0;
    BYTE breakChar = BYTE(m->breakChar);
    const BYTE* p = b;
    for (WORD i = 0; i < count; ++i) {
        if (isLead(*p)) {
            pos += h->dbcsWidth;
            ++p;
        } else {
            pos += h->widths[*p];
            BYTE next = p[1];
            // A pair counts only between two single-byte characters of this run, neither being the
            // break character. The bit map rejects first characters without pairs before the
            // lookup: byte 65 tests bit 1 of map byte 8. The kerning goes into the left
            // character's advance.
            if (ts->kerning && i + 1 < count && !isLead(next) &&
                (h->firstCharMap[*p >> 3] & (1u << (*p & 7))) && *p != breakChar &&
                next != breakChar)
                pos += FontKernAmount(*p, next);
        }
        if (advances) {
            int32_t cur = logicalX(pos);
            advances[i] = cur - prev;
            prev = cur;
        }
        ++p;
    }
    // The walk began at the old pending advance, so calls accumulate while posX stays put: posX
    // 100, pending 20 and a run of 30 leave 50 pending.
    ts->pendingAdvance = cut16(int64_t(pos) - ts->posX);
    return 0;
}

POINT FontShadowOffset(HDC dc, SHORT direction, SHORT depth, POINT p, int32_t c) {
    // One device pixel in logical units: the distance between the logical
    // images of two neighbouring device pixels, so that the rounding of a
    // single conversion does not shrink it.
    POINT q[2] = {{1, 1}, {1, 1}};
    LPtoDP(dc, q, 1);
    q[1] = POINT{q[0].x + 1, q[0].y + 1};
    DPtoLP(dc, q, 2);
    // The absolute value keeps the size positive when an axis is flipped by the mapping.
    int32_t u = std::abs(q[1].x - q[0].x);
    int32_t s;
    switch (depth) {
    case 0:
        s = std::max(c / 20, u);
        break;
    case 1:
        s = std::max(c / 10, 2 * u);
        break;
    default: // deeper shadows keep the largest defined offset
        // Multiplying before dividing keeps small widths from vanishing: 8 * 3 / 20 is 1, while 8
        // / 20 * 3 would be 0.
        s = std::max(c * 3 / 20, 3 * u);
        break;
    }
    switch (direction) {
    case 1:
        return POINT{p.x + s, p.y - s};
    case 2:
        return POINT{p.x - s, p.y - s};
    case 3:
        return POINT{p.x + s, p.y + s};
    case 4:
        return POINT{p.x - s, p.y + s};
    default:
        return p;
    }
}

int FontExtTextOut(HDC dc, int x, int y, UINT options, const RECT* rect, const WCHAR* text,
                   WORD count, const int32_t* advances) {
    size_t size = 2 * size_t(count) + 2;
    HeapBlock bytes(size);
    // One INT for each byte of the text block, because ExtTextOutA takes its distances per byte,
    // not per character.
    HeapBlock dx(size * sizeof(INT));
    if (!bytes.p || !dx.p)
        return 0;
    auto* b = static_cast<BYTE*>(bytes.p);
    auto* d = static_cast<INT*>(dx.p);
    if (count && text)
        IntlTextToNativeN(reinterpret_cast<char*>(b), size, text, count);
    b[size - 1] = b[size - 2] = 0;
    UINT n = 0;
    // Here i counts UTF-16 units and n counts bytes. A double-byte character puts its whole
    // advance on the lead byte and 0 on the trail byte, so advances 10 and 20 with a double-byte
    // second character become 10, 20, 0 and n is 3.
    for (WORD i = 0; i < count; ++i) {
        d[n] = advances ? advances[i] : 0;
        if (isLead(b[n])) {
            d[n + 1] = 0;
            n += 2;
        } else {
            n += 1;
        }
    }
    return ExtTextOutA(dc, x, y, options, rect, reinterpret_cast<const char*>(b), n, d);
}

int FontTextOut(const WCHAR* text, WORD count) {
    FontTextState* ts = gCurTextState;
    GPPort* port = gCurPort;
    if (!ts || !ts->cache)
        return 0;
    if (count == 0)
        return 1;
    int32_t* adv = FontWidthBuffer(count);
    if (!adv)
        return 0;
    const FontMetrics* m = FontGetMetrics();
    if (!m)
        return 0;
    HDC dc = port->currentDC;
    if (!dc)
        return 0;
    FontSelectDrawDC();
    FontMetrics metrics = *m; // the cache may not move, but keep a copy anyway

    POINT origin = FontDPtoLP(ts->xform, POINT{ts->posX, ts->posY});
    // Must be computed before FontMeasure below, which moves pendingAdvance to the end of this
    // run.
    POINT start = FontDPtoLP(ts->xform, POINT{ts->posX + ts->pendingAdvance, ts->posY});
    start.y = ts->yInverted ? start.y + metrics.ascent : start.y - metrics.ascent;

    FontMeasure(text, count, adv);

    bool clipTest = true;
    bool small = false;
    POINT end{};
    int tech = GetDeviceCaps(port->primaryDC, TECHNOLOGY);
    if (tech == DT_METAFILE) {
        clipTest = false;
    } else if (tech == DT_RASDISPLAY) {
        // Only devices that are neither metafile nor raster display keep the clip test.
        clipTest = false;
        start.y = origin.y;
        if (std::abs(metrics.ascent + metrics.descent) <= 4) {
            small = true;
            int64_t sum = 0;
            for (WORD i = 0; i < count; ++i)
                sum += adv[i];
            end = POINT{LONG(start.x + sum), start.y};
        } else {
            // On a display the ascent of the font actually selected in the drawing DC replaces the
            // one from the cached metrics.
            TEXTMETRICA tm{};
            if (!GetTextMetricsA(dc, &tm))
                return 0;
            start.y = ts->yInverted ? origin.y + tm.tmAscent : origin.y - tm.tmAscent;
        }
    }
    double a = 0;
    if (ts->angle != 0) {
        // The angle is in tenths of a degree: 900 gives about 1.5708 radians. Rotation is about
        // the text position without the pending advance, so runs drawn one after another stay on
        // one slanted line.
        a = double(WORD(ts->angle)) / kTenthsPerRadian;
        GeoRotatePoints(origin, a, 1, &start, &start);
        if (small)
            GeoRotatePoints(origin, a, 1, &end, &end);
        // The test below compares x alone, which says nothing about a rotated run.
        clipTest = false;
    }
    if (small) {
        if (PBCSetPen(port, 0, 1, ts->textColor) != 0)
            return 0;
        MoveToEx(dc, start.x, start.y, nullptr);
        return LineTo(dc, end.x, end.y);
    }
    PBCSetTextColor(port, ts->textColor);
    PBCSetBkMode(port, TRANSPARENT);
    PBCRelease(port);

    const WCHAR* t = text;
    const int32_t* advances = adv;
    WORD k = count;
    if (clipTest) {
        RECT box{};
        if (GetClipBox(dc, &box) == ERROR)
            return 0;
        // The pending advance now includes this run, so this is its right end. A run wholly
        // outside returns 1 with the advance already moved, as if it had been drawn.
        int32_t endX = logicalX(ts->posX + ts->pendingAdvance);
        if (start.x > box.right || endX < box.left)
            return 1;
        WORD skipped = 0;
        // Text and advances step together so each character keeps its own width. With start 0,
        // advances of 10 and a left edge of 25, two characters are dropped and output starts at
        // 20.
        while (skipped < count && start.x + advances[0] < box.left) {
            start.x += advances[0];
            ++advances;
            ++t;
            ++skipped;
        }
        k = WORD(count - skipped);
        if (endX > box.right) {
            int32_t x = start.x;
            for (WORD i = 0; i < k; ++i) {
                x += advances[i];
                if (x > box.right) {
                    // The character crossing the right edge is kept, since part of it is visible.
                    k = WORD(i + 1);
                    break;
                }
            }
        }
    }
    TEXTMETRICA tm{};
    // A failure here costs only the script shift, shadow and underline; the text is still sent.
    bool haveTm = GetTextMetricsA(dc, &tm) != 0;
    if (ts->scriptMode && haveTm) {
        if (ts->scriptMode & FONT_SCRIPT_SUPER)
            start.y += tm.tmAscent / 2;
        else if (ts->scriptMode & FONT_SCRIPT_SUB)
            start.y -= tm.tmDescent;
    }
    if (haveTm && ts->textShadow.direction != 0) {
        // Drawn before the text so the glyphs cover it, and from the shifted start so it follows
        // super- and subscript.
        POINT sp = FontShadowOffset(dc, ts->textShadow.direction, ts->textShadow.depth, start,
                                    tm.tmAveCharWidth);
        PBCSetTextColor(port, ts->textShadow.color);
        FontExtTextOut(dc, sp.x, sp.y, 0, nullptr, t, k, advances);
        PBCSetTextColor(port, ts->textColor);
    }
    if (haveTm && PrefGetLong(PREF_CONSTANT_UNDERLINE) != 0 && (ts->cache->style & FONT_STYLE_UNDERLINE)) {
        if (PBCSetPen(port, 0, 1, ts->textColor) != 0)
            return 0;
        // Sums only the characters left after trimming, matching the trimmed start.
        int64_t w = 0;
        for (WORD i = 0; i < k; ++i)
            w += advances[i];
        int32_t u = ts->underlineOffset;
        // Measured from the text position because start.y already includes the ascent; the script
        // shift must therefore be applied again.
        int32_t y = origin.y - u;
        if (ts->scriptMode & FONT_SCRIPT_SUPER)
            y += tm.tmAscent / 2;
        else if (ts->scriptMode & FONT_SCRIPT_SUB)
            y -= tm.tmDescent;
        if (ts->angle == 0) {
            MoveToEx(dc, start.x, y, nullptr);
            LineTo(dc, LONG(start.x + w), y);
        } else {
            // From start, the line lies ascent plus offset away at right angles to the run, then
            // extends w along the run's direction.
            double d = double(u) + tm.tmAscent;
            LONG x0 = start.x + LONG(d * std::sin(a));
            LONG y0 = start.y - LONG(d * std::cos(a));
            MoveToEx(dc, x0, y0, nullptr);
            LineTo(dc, x0 + LONG(double(w) * std::cos(a)), y0 + LONG(double(w) * std::sin(a)));
        }
    }
    return FontExtTextOut(dc, start.x, start.y, 0, nullptr, t, k, advances);
}
