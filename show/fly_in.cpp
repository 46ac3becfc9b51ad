/*
 * Plans and plays the flight of an object from beyond the screen edge to its resting place.
 * TransFly asks TransFlyPlanFor for the steps and the list of positions first, and draws nothing
 * if that list is empty. The plan takes its pixels per frame from the object's area, scaled by the
 * screen size, and a diagonal flight adds a slope so that both directions end together. The
 * positions are those of a work image, larger than the object by a margin of one step, so each
 * frame also repaints the background the object has just left.
 */
#include "show/fly_in.h"

#include <algorithm>
#include <cmath>

// Scales the step by the screen's area, with 480000 pixels as the neutral size, so a flight takes
// a similar time on other screens. At 1600 x 1200 a step of 4 becomes 16; at 640 x 480 a step of
// 10 becomes 6 and then 5. The result is at least 1, or a flight would never advance.
int TransFlyScreenScale(int step, int sw, int sh) {
    long long a = (long long)sw * sh;
    if (a != 480000) {
        step = int((double(a) / 480000.0) * step);
        if (a < 480000)
            step -= 1;
    }
    return std::max(step, 1);
}

// Larger objects take larger steps. An object of 200 x 100 pixels gives k = 19, the first limit
// not below it is 32, and the step is 6; above k = 256 it stays 14.
int TransFlyStep(long long area, bool vertical, int sw, int sh) {
    static const int T[] = {4, 16, 32, 64, 96, 112, 128, 152, 200, 256};
    static const int S[] = {1, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    int k = int((area >> 10) & 0xFFFF);
    int step = 14;
    if (k == 0)
        step = 1;
    else if (k <= 256)
        for (int i = 0; i < 10; ++i)
            if (T[i] >= k) {
                step = S[i];
                break;
            }
    // Vertical steps are divided by the screen's height to width ratio: at 800 x 600 a step of 6
    // becomes 8.
    if (vertical && sw > 0 && sh > 0)
        step = std::max(1, int(step / (double(sh) / double(sw)))); // real: landscape gives no zero
    return TransFlyScreenScale(step, sw, sh);
}

// The distances run from the screen edge the code flies in from to the object's far side. With 400
// pixels across, 300 down and a step of 8, the flight has 50 steps of 6 pixels each.
double TransFlySlope(const RECT& r, int s, WORD code, int sw, int sh) {
    double horizontal = (code == 30 || code == 32) ? r.right : sw - r.left;
    double vertical = (code == 29 || code == 30) ? r.bottom : sh - r.top;
    if (s <= 0 || horizontal <= 0)
        return vertical;
    return vertical / (horizontal / s);
}

// Fills in the steps, the offset and the frames; an unknown code gives a plan without frames.
TransFlyPlan TransFlyPlanFor(const RECT& a, WORD code, int sw, int sh) {
    TransFlyPlan p;
    int w = a.right - a.left, h = a.bottom - a.top;
    long long area = (long long)w * h;
    if (code == 27 || code == 28) {
        p.v = TransFlyStep(area, true, sw, sh);
    } else {
        p.s = TransFlyStep(area, false, sw, sh);
        if (code >= 29 && code <= 32) {
            p.d = TransFlySlope(a, p.s, code, sw, sh);
            // A rounded move of d can be a whole pixel more than d: the work
            // image's margin must hold it, or a trail stays behind.
            p.v = int(p.d) + 1;
        }
    }
    const int s = p.s, v = p.v;
    double x = 0, y = 0, dx = 0, dy = 0, fx = 0, fy = 0;
    // Flights to the right or downward put the object one step inside the work image, so the
    // margin behind it covers its last position. Their final position is therefore one step before
    // the object's place.
    switch (code) {
    case 25: x = sw + 1, y = a.top, dx = -s, fx = a.left, fy = a.top; break;
    case 26: x = -w, y = a.top, dx = s, fx = a.left - s, fy = a.top, p.offset = {s, 0}; break;
    case 27: x = a.left, y = sh + 1, dy = -v, fx = a.left, fy = a.top; break;
    case 28: x = a.left, y = -h, dy = v, fx = a.left, fy = a.top - v, p.offset = {0, v}; break;
    case 29: x = sw + 1, y = -h - v, dx = -s, dy = p.d, fx = a.left, fy = a.top - v, p.offset = {0, v}; break;
    case 30: x = -w, y = -h, dx = s, dy = p.d, fx = a.left - s, fy = a.top - v, p.offset = {s, v}; break;
    case 31: x = sw + 1, y = sh + 1, dx = -s, dy = -p.d, fx = a.left, fy = a.top; break;
    case 32: x = -w - s, y = sh + 1, dx = s, dy = -p.d, fx = a.left - s, fy = a.top, p.offset = {s, 0}; break;
    default: return p;
    }
    // The leading edge decides: horizontal flights by x, vertical ones by y.
    bool byX = dx != 0;
    double along = byX ? x : y, step = byX ? dx : dy, final = byX ? fx : fy;
    if ((step < 0 && along <= final) || (step > 0 && along >= final) || step == 0)
        return p; // already at or past its place
    // With a start at 801, a place at 780 and a step of 8 the frames are 801, 793, 785 and 780, so
    // the last move is shortened.
    for (int guard = 0; guard < 100000; ++guard) {
        bool last = step < 0 ? along <= final : along >= final;
        if (last) {
            p.frames.push_back({LONG(fx), LONG(fy)});
            break;
        }
        p.frames.push_back({LONG(x), LONG(std::floor(y + 0.5))});
        x += dx;
        y += dy;
        along = byX ? x : y;
        // Clamp: the frame that would pass the place is drawn at the place.
        if (step < 0 ? along < final : along > final)
            along = final;
    }
    if (code >= 29 && code <= 32) {
        // Heights counted back from the place, so the last frame lands on it
        // without a jump larger than the margin.
        double dir = dy > 0 ? 1 : -1;
        // This replaces the heights from the loop above: four frames with d = 6 going down to 100
        // become 82, 88, 94 and 100.
        size_t n = p.frames.size();
        for (size_t i = 0; i < n; ++i)
            p.frames[i].y = LONG(std::floor(fy - dir * p.d * double(n - 1 - i) + 0.5));
    }
    return p;
}

void TransFly(TransContext* ctx, HDC imageDC, HDC maskDC, WORD code) {
    RECT area{ctx->left, ctx->top, ctx->right, ctx->bottom};
    TransFlyPlan plan = TransFlyPlanFor(area, code, ctx->showWidth, ctx->showHeight);
    if (plan.frames.empty())
        return;
    int w = area.right - area.left, h = area.bottom - area.top;
    // The offset is at most one step, so offset plus block just fits the work image.
    int bw = w + plan.s, bh = h + plan.v;             // the object's block
    int ww = w + 2 * plan.s, wh = h + 2 * plan.v;     // the work image
    HDC work = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(ctx->destDC, ww, wh);
    if (work == nullptr || bitmap == nullptr) {
        if (bitmap)
            DeleteObject(bitmap);
        if (work)
            DeleteDC(work);
        return;
    }
    HGDIOBJ old = SelectObject(work, bitmap);
    HPALETTE oldPalette = ctx->palette ? SelectPalette(work, ctx->palette, FALSE) : nullptr;
    if (ctx->palette)
        RealizePalette(work);
    DWORD frameMs = TransFrameMs(ctx);
    DWORD frameStart = TransClockNow();
    for (const POINT& at : plan.frames) {
        // Checked before drawing, so a stopped flight leaves the last presented frame on the
        // screen.
        if (ctx->runFlags && (*ctx->runFlags & TRANS_STOP_BIT))
            break;
        // Each frame is composed off screen: background, then the mask blackens the object's
        // shape, then the image is ORed into it. The single copy to the destination avoids
        // flicker.
        BitBlt(work, 0, 0, ww, wh, ctx->sourceDC, at.x, at.y, SRCCOPY);
        BitBlt(work, plan.offset.x, plan.offset.y, bw, bh, maskDC, 0, 0, SRCAND);
        BitBlt(work, plan.offset.x, plan.offset.y, bw, bh, imageDC, 0, 0, SRCPAINT);
        BitBlt(ctx->destDC, at.x, at.y, ww, wh, work, 0, 0, SRCCOPY);
        TransClockPresent(ctx->destDC);
        DWORD inFrame = TransClockNow() - frameStart;
        // Only the rest of the frame time is slept: 5 ms of work in a 16 ms frame leaves 11. A
        // late frame is not made up for.
        if (inFrame < frameMs)
            TransClockSleep(frameMs - inFrame);
        frameStart = TransClockNow();
    }
    if (oldPalette)
        SelectPalette(work, oldPalette, FALSE);
    // A bitmap cannot be deleted while it is selected into a DC, so the old one goes back first.
    SelectObject(work, old);
    DeleteObject(bitmap);
    DeleteDC(work);
}
