// This module owns the page geometry of a presentation: the page rectangle
// P (longer side 10000 logical units), the printable rectangle Q, the
// margin rectangle R, the saved printable rectangle S and the logical
// units per inch U, all kept in PrsPageSetup, and the layouts that derive
// them from the page size (0.1 mm) and the output device's margins and
// unprintable bands. Rectangles grow upward (top >= bottom).
//
// k, the logical units per 0.1 mm of a layout, is always a double; insets
// by bands are truncated, insets by margins rounded (+ 0.5), as the stored
// files expect. What a layout needs of pages and owner comes through
// PrsLayoutEnv, so the arithmetic is testable on its own.
#include "presentation/page_geometry.h"

#include "shell/debug_trace.h"
#include "shell/geometry_utils.h"

#include "platform/win32.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Extents of damaged rectangles may not fit 32 bits: they are clamped.
int32_t clamp32(long long v) {
    return int32_t(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}
int32_t width(const GRRect& r) {
    return clamp32((long long)r.right - r.left);
}
// Top minus bottom, because rectangles grow upward; an inverted rectangle gives a negative height.
int32_t height(const GRRect& r) {
    return clamp32((long long)r.top - r.bottom);
}

// The result may point into the device's own data, so it follows later changes there. Without a
// device it points at static zeros, which stay valid after the return.
const int32_t* bandsOf(const PrsPageSetup* setup) {
    static constexpr int32_t kNone[4] = {0, 0, 0, 0};
    return setup->print.device ? setup->print.device->bands : kNone;
}

void raisedMargins(const PrsPageSetup* setup, int32_t out[4]) {
    if (setup->print.device)
        PrnGetMargins(setup->print.device, out, 1);
    else
        std::fill(out, out + 4, 0);
}

// r inset by v x k on each side (left, top, right, bottom), truncated or
// rounded; a negative sign extends instead.
// Margins from files may be anything: amounts and sides saturate.
GRRect inset(const GRRect& r, const int32_t v[4], double k, bool round, int sign = 1) {
    auto amount = [&](int32_t x) -> int64_t {
        // With x = 25 and k = 3.39 the product is 84.75: truncated it gives 84, rounded 85. The
        // sign is applied after the cut, so extending and then insetting by the same values
        // returns to the same rectangle, unless a side saturates.
        double d = x * k + (round ? 0.5 : 0.0);
        return std::isfinite(d) ? sign * int64_t(std::clamp(d, -1e9, 1e9)) : 0;
    };
    auto side = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    return GRRect{side(r.left + amount(v[0])), side(r.top - amount(v[1])),
                  side(r.right - amount(v[2])), side(r.bottom + amount(v[3]))};
}

// Carries one walk over the objects. Without grow the walk only answers whether something clips;
// with grow it visits all objects and collects the adjusted area in grown.
struct ClipTest {
    GRRect newArea;
    GRRect oldArea;
    GRRect grown;
    bool grow;
    bool hit;
};

int visitClip(void* arg, const GRRect& bounds) {
    auto* t = static_cast<ClipTest*>(arg);
    if (!PrsWouldClip(bounds, t->newArea, t->oldArea))
        return 0;
    t->hit = true;
    if (!t->grow)
        return 1; // the first hit decides
    PrsGrowToInclude(t->oldArea, &t->grown, bounds);
    return 0;
}

// The answer is taken from hit, not from the walk's return value, because a growing walk is never
// cut short by the visitor. Without an object walk nothing counts as clipped.
bool clipTest(const PrsLayoutEnv* env, ClipTest* t) {
    if (!env || !env->forEachObject)
        return false;
    DbgTimeMark("[DB] start of clipping test");
    env->forEachObject(env->data, visitClip, t);
    DbgTimeMark("[DB] end of clipping test");
    return t->hit;
}

// An information context is enough to ask for the resolution. If it can't be made or reports
// nothing usable, 96 is assumed, so callers can divide by the result.
LONG displayPixelsPerInch(int index) {
    HDC ic = CreateICA("DISPLAY", nullptr, nullptr, nullptr);
    LONG ppi = ic ? GetDeviceCaps(ic, index) : 0;
    if (ic)
        DeleteDC(ic);
    return ppi > 0 ? ppi : 96;
}

} // namespace

// Gives the source the proportions w:h around its centre. Mode 2 keeps the source extent along the
// page's shorter side and recomputes the longer, so the result may reach outside the source; other
// modes stay inside. A source of 10000 x 7500 at the origin with a 2100 x 2970 page becomes 10000
// wide and 14142 high (bottom -3321, top 10821) in mode 2, but 5303 x 7500 in mode 1.
int PrsFitAspect(const GRRect& source, int32_t w, int32_t h, GRRect* out, int mode) {
    GRRect r = source;
    int32_t sw = width(source), sh = height(source);
    if (w > 0 && h > 0 && sw != 0 && sh != 0) {
        bool adjustHeight;
        if (mode == 2)
            adjustHeight = w < h;
        else // keep inside the source: the narrower side decides
            adjustHeight = (long long)sw * h < (long long)w * sh;
        if (adjustHeight) {
            long long nh = (long long)sw * h / w;
            // Half the difference places the bottom and the top is then built from it, so the
            // height is exactly nh even when the difference is odd.
            r.bottom = clamp32(source.bottom + ((long long)sh - nh) / 2);
            r.top = clamp32(r.bottom + nh);
        } else {
            long long nw = (long long)sh * w / h;
            r.left = clamp32(source.left + ((long long)sw - nw) / 2);
            r.right = clamp32(r.left + nw);
        }
    }
    if (out)
        *out = r;
    // Reports whether source and page differ in being wide; a square counts as not wide. With
    // unusable sizes the rectangle passes through unchanged, but this answer is still given.
    return (sw > sh) != (w > h) ? 1 : 0;
}

// True only when the two rectangles lie in opposite directions and the page size agrees with x.
// Squares are neither wide nor high, so they never flip.
int PrsOrientationFlips(const GRRect& x, const GRRect& y, int32_t w, int32_t h) {
    bool xWide = width(x) > height(x), xHigh = height(x) > width(x);
    bool yWide = width(y) > height(y), yHigh = height(y) > width(y);
    return (xWide && yHigh && w > h) || (xHigh && yWide && h > w) ? 1 : 0;
}

// Five units of slack absorb rounding: with outer.left = 100, an inner.left of 95 passes and 94
// does not.
int PrsRectWithin(const GRRect& inner, const GRRect& outer) {
    return inner.left >= outer.left - 5 && inner.right <= outer.right + 5 &&
                   inner.top <= outer.top + 5 && inner.bottom >= outer.bottom - 5
               ? 1
               : 0;
}

// Counts only objects that lay inside the old area and would stick out of the new one. An object
// that already crossed the old edge is not a new loss. The slack is two units.
int PrsWouldClip(const GRRect& b, const GRRect& n, const GRRect& o) {
    bool outOfNew = b.left < n.left - 2 || b.right > n.right + 2 || b.top > n.top + 2 ||
                    b.bottom < n.bottom - 2;
    bool insideOld = b.left >= o.left - 2 && b.right <= o.right + 2 && b.top <= o.top + 2 &&
                     b.bottom >= o.bottom - 2;
    return outOfNew && insideOld ? 1 : 0;
}

// Moves the area rather than widening it: opposite sides shift by the same amount. With sides 100
// and 900, a bound at 60 gives 60 and 860. Bounds beyond the limit are ignored. The tests run in
// order on the moved area, so a later shift can undo part of an earlier one.
void PrsGrowToInclude(const GRRect& limit, GRRect* a, const GRRect& b) {
    if (b.left < a->left && b.left >= limit.left) {
        int32_t d = a->left - b.left;
        a->left -= d;
        a->right -= d;
    }
    if (b.right > a->right && b.right <= limit.right) {
        int32_t d = b.right - a->right;
        a->right += d;
        a->left += d;
    }
    if (b.top > a->top && b.top <= limit.top) {
        int32_t d = b.top - a->top;
        a->top += d;
        a->bottom += d;
    }
    if (b.bottom < a->bottom && b.bottom >= limit.bottom) {
        int32_t d = a->bottom - b.bottom;
        a->bottom -= d;
        a->top -= d;
    }
}

void PrsInitialGeometry(PrsPageSetup* setup) {
    int32_t w = setup->print.pageWidth, h = setup->print.pageHeight;
    // Without a usable page size the setup keeps whatever geometry it had.
    if (w <= 0 || h <= 0)
        return;
    GRRect p{0, 0, 0, 0};
    if (h < w) {
        p.right = PRS_PAGE_UNITS;
        p.top = int32_t((long long)h * PRS_PAGE_UNITS / w);
    } else {
        // A 2100 x 2970 page gets top 10000 and right 7070, so k is about 3.367 and unitsPerInch
        // about 855.
        p.top = PRS_PAGE_UNITS;
        p.right = int32_t((long long)w * PRS_PAGE_UNITS / h);
    }
    double k = double(width(p)) / w;
    setup->print.pageRect = p;
    // An inch is 254 tenths of a millimetre, hence the factor between k and U.
    setup->unitsPerInch = k * 254;
    setup->printRect = setup->savedPrintRect = inset(p, bandsOf(setup), k, false);
    int32_t m[4];
    raisedMargins(setup, m);
    setup->marginRect = inset(p, m, k, true);
}

// Fits the page to x, optionally checks for clipped objects and refits, then stores P, U, S and R.
// It leaves printRect alone: the new printable rectangle goes to savedPrintRect, and the caller
// decides whether to adopt it. A size of zero or less returns 0 and changes nothing.
int PrsLayout(PrsPageSetup* setup, const PrsLayoutEnv* env, const GRRect& x, int32_t w, int32_t h,
              const int32_t margins[4], int test, int adjust) {
    if (w <= 0 || h <= 0)
        return 0;
    const int32_t* b = bandsOf(setup);
    const GRRect oldQ = setup->printRect;
    GRRect c{};
    // This flag is what the function returns, even if a later refit replaces the rectangle.
    int flag = PrsFitAspect(x, w, h, &c, 2);
    double k = double(width(c)) / w;
    // The fitted rectangle is the page without its margins, so extending it by them gives the
    // page, and cutting the bands off that page gives the printable part.
    GRRect p = inset(c, margins, k, false, -1);
    GRRect q = inset(p, b, k, false);

    // If the old printable area still fits in the new one, no object can be newly clipped, which
    // saves the walk and the question to the owner.
    if (test && !PrsRectWithin(oldQ, q)) {
        ClipTest t{q, oldQ, q, false, false};
        bool keep = true;
        if (clipTest(env, &t)) {
            // A nonzero answer keeps the layout despite the clipping, as does a missing callback.
            GRParam answer = env->askOwner ? env->askOwner(env->data, PRS_OWNER_CLIPS) : 1;
            keep = answer != 0;
        }
        if (!keep) {
            if (adjust) {
                // From here the fit works on the printable area, so the size loses its bands and k
                // is taken over rw, not w.
                int32_t rw = w - b[0] - b[2], rh = h - b[1] - b[3];
                if (rw > 0 && rh > 0) {
                    PrsFitAspect(oldQ, rw, rh, &c, 2);
                    k = double(width(c)) / rw;
                    p = inset(c, b, k, false, -1);
                    q = inset(p, b, k, false);
                    // The second walk starts from the new printable area and shifts it towards the
                    // objects that would be lost. Mode 1 then fits inside the shifted area, so the
                    // result can't spill over it.
                    ClipTest again{q, oldQ, q, true, false};
                    if (clipTest(env, &again)) {
                        PrsFitAspect(again.grown, rw, rh, &c, 1);
                        k = double(width(c)) / rw;
                        p = inset(c, b, k, false, -1);
                    }
                }
            } else {
                // Same source and margins as the first fit, but mode 1 keeps the result inside the
                // source.
                PrsFitAspect(x, w, h, &c, 1);
                k = double(width(c)) / w;
                p = inset(c, margins, k, false, -1);
            }
            // Both refits may have changed p and k, so the printable rectangle must be derived
            // again before it is stored.
            q = inset(p, b, k, false);
        }
    }
    int32_t m[4];
    raisedMargins(setup, m);
    setup->print.pageRect = p;
    setup->unitsPerInch = k * 254;
    setup->savedPrintRect = q;
    setup->marginRect = inset(p, m, k, true);
    return flag;
}

void PrsMakeRescale(const GRRect& a, const GRRect& b, PrsRescale* out) {
    RECT ra{a.left, a.top, a.right, a.bottom}, rb{b.left, b.top, b.right, b.bottom}, rc{};
    GeoFitRectAspect(&ra, &rb, &rc);
    GRRect c{rc.left, rc.top, rc.right, rc.bottom};
    out->fitted = c;
    out->origin = {a.left, a.bottom};
    out->reference = {a.right, a.top};
    // Where A's upper right corner lands after scaling about the origin, before the offset moves
    // it.
    out->target = {a.left + width(c), a.bottom + height(c)};
    out->offset = {c.left - a.left, c.bottom - a.bottom};
    // A zero-width A has no ratio, so the factor falls back to 1.
    out->factor = width(a) ? double(width(c)) / width(a) : 1.0;
    out->flags = 0;
    if (out->offset.x != 0 || out->offset.y != 0)
        out->flags |= PRS_RESCALE_MOVE;
    if (width(c) != width(a))
        out->flags |= PRS_RESCALE_SCALE;
}

// Acts as soon as one side of the margin rectangle reaches the limit: 14999 on both sides is left
// alone, 15000 on either is halved. Each call halves once at most.
int PrsHalveIfLarge(PrsPageSetup* setup, const PrsLayoutEnv* env) {
    GRRect r = setup->marginRect;
    if (width(r) < PRS_HALVE_LIMIT && height(r) < PRS_HALVE_LIMIT)
        return 0;
    // The scale isn't stored on its own, so it is recovered from the units per inch.
    double k = setup->unitsPerInch / 254;
    int32_t m[4];
    raisedMargins(setup, m);
    GRRect t{};
    // The half-size target starts at the halved margins, leaving room for them between the origin
    // and its lower left corner. A margin of 100 at k = 3.367 gives 168.
    t.left = int32_t(m[0] * k * 0.5 + 0.5);
    t.bottom = int32_t(m[3] * k * 0.5 + 0.5);
    t.right = t.left + width(r) / 2;
    t.top = t.bottom + height(r) / 2;
    PrsRescale rescale{};
    PrsMakeRescale(r, t, &rescale);
    // The page lists are rescaled while the setup still holds the old rectangles; a callback that
    // looks there sees the state before halving.
    if (env && env->rescaleLists)
        env->rescaleLists(env->data, rescale);
    const GRRect c = rescale.fitted;
    const GRRect q = setup->printRect;
    // The printable rectangle keeps its place relative to the margin rectangle at half the
    // distance: a left side 40 units outside ends up 20 outside.
    setup->printRect =
        GRRect{c.left + (q.left - r.left) / 2, c.top + (q.top - r.top) / 2,
               c.right + (q.right - r.right) / 2, c.bottom + (q.bottom - r.bottom) / 2};
    setup->marginRect = c;
    GRRect p = inset(c, m, k * 0.5, true, -1);
    setup->print.pageRect = p;
    setup->savedPrintRect = inset(p, m, k * 0.5, true);
    // Halved last, since k above was taken from the old value and the insets already apply the 0.5
    // themselves.
    setup->unitsPerInch /= 2;
    return 1;
}

void PrsFitToDeviceGeometry(PrsPageSetup* setup, const PrsLayoutEnv* env) {
    int32_t w = setup->print.pageWidth, h = setup->print.pageHeight;
    const int32_t* b = bandsOf(setup);
    int result;
    // When the printable area lies across the page and the page size agrees with it, the layout
    // starts from that area, with the bands as margins. Otherwise it starts from the whole page
    // without margins and may adjust to save clipped objects.
    if (PrsOrientationFlips(setup->printRect, setup->print.pageRect, w, h)) {
        int32_t bands[4] = {b[0], b[1], b[2], b[3]};
        result =
            PrsLayout(setup, env, setup->printRect, w - b[0] - b[2], h - b[1] - b[3], bands, 1, 0);
    } else {
        static constexpr int32_t kZero[4] = {0, 0, 0, 0};
        result = PrsLayout(setup, env, setup->print.pageRect, w, h, kZero, 1, 1);
    }
    // A result of 1 means the first fit met a different orientation; the working printable
    // rectangle then stays as it was, and only the saved one is new.
    if (result == 0)
        setup->printRect = setup->savedPrintRect;
    PrsHalveIfLarge(setup, env);
}

// Treats the printable rectangle as the source for the full page size, without margins or a
// clipping test, and adopts the result whatever the orientation.
void PrsLayout80Geometry(PrsPageSetup* setup, const PrsLayoutEnv* env) {
    static constexpr int32_t kZero[4] = {0, 0, 0, 0};
    PrsLayout(setup, env, setup->printRect, setup->print.pageWidth, setup->print.pageHeight, kZero,
              0, 0);
    setup->printRect = setup->savedPrintRect;
    PrsHalveIfLarge(setup, env);
}

void PrsLayoutMarginsGeometry(PrsPageSetup* setup, const PrsLayoutEnv* env) {
    int32_t raised[4], plain[4] = {0, 0, 0, 0};
    raisedMargins(setup, raised);
    if (setup->print.device)
        PrnGetMargins(setup->print.device, plain, 0);
    // The source stands for the area within the margins: a 2100 wide page with 50 on each side is
    // fitted as 2000.
    int32_t w = setup->print.pageWidth - raised[0] - raised[2];
    int32_t h = setup->print.pageHeight - raised[1] - raised[3];
    GRRect source = setup->printRect;
    // Where the two margin queries differ, the source is first brought to the page's proportions
    // within itself, so the mode 2 fit in PrsLayout has little left to extend.
    if (!std::equal(raised, raised + 4, plain))
        PrsFitAspect(setup->printRect, w, h, &source, 1);
    PrsLayout(setup, env, source, w, h, raised, 0, 0);
    setup->printRect = setup->savedPrintRect;
    PrsHalveIfLarge(setup, env);
}

int PrsFitPictureSize(PrsPageSetup* setup) {
    // The low word is the base width and the high word the base height; 4 horizontal or 8 vertical
    // dialog units make one base unit, hence the divisions below.
    LONG units = GetDialogBaseUnits();
    LONG bx = LOWORD(units), by = HIWORD(units);
    if (bx <= 0 || by <= 0) {
        bx = 8;
        by = 16;
    }
    LONG ppiX = displayPixelsPerInch(LOGPIXELSX), ppiY = displayPixelsPerInch(LOGPIXELSY);
    // 100 x 74 dialog units in pixels, then in 0.1 mm at 82 %.
    long long mmW = (100LL * bx / 4) * 254 / ppiX * 82 / 100;
    long long mmH = (74LL * by / 8) * 254 / ppiY * 82 / 100;
    int32_t w = setup->print.pageWidth, h = setup->print.pageHeight;
    if (w > 0 && h > 0 && mmW > 0 && mmH > 0) {
        // Cross-multiplying compares the proportions without losing digits to integer division.
        if ((long long)w * mmH > (long long)h * mmW)
            mmH = mmW * h / w; // a wider page: shorten the height
        else
            mmW = mmH * w / h;
    }
    // With base units 8 x 16 at 96 pixels per inch the box is 433 x 320; a 2100 x 2970 page
    // narrows it to 226 x 320, which gives 85 x 120 pixels.
    int32_t pw = int32_t(mmW * ppiX / 254), ph = int32_t(mmH * ppiY / 254);
    if (pw == setup->pictureWidth && ph == setup->pictureHeight)
        return 0;
    setup->pictureWidth = pw;
    setup->pictureHeight = ph;
    return 1;
}
