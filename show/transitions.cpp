// Transition engine: the effects and their frame pacing.
//
// An effect is a plain loop of TransBlt calls (the "sequential" effects) or
// a function that draws the state after step k (the pushes). Before a
// sequential effect plays, it runs once in counting mode (no drawing) so
// the engine knows its number of steps S; playing, step i belongs to the
// frame in which i / S of the effect's duration has passed. Each frame ends
// with a present and a wait for the next frame; the stop bit is read at the
// start of every frame and, once set, turns every later blit into nothing.
//
// Geometry: effects work in area-relative coordinates (0..W, 0..H). A block
// at (x, y) is copied to (left + x, top + y) of the destination from (x, y)
// of the source, except the "same point" effects (dissolves, roller), which
// read the source at the destination point. Every block is clipped to the
// area, so nothing outside it changes, and each effect's loop bounds are
// chosen so that its blocks cover the whole area for any width and height.
#include "show/transitions.h"

#include "platform/kernel/time_api.h"
#include "shell/error_queue.h"
#include "shell/gdi_window_helpers.h"
#include "shell/scoped_handles.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace {

// ---- Module state ---------------------------------------------------------

TransClock g_clock;
bool g_haveClock = false;

WORD g_sizeLevel = 0;
int g_multiplier = 1;
double g_duration = 1.0;
int g_noSizePacing = 0;
int g_noDurationPacing = 0;

uint32_t g_randSeed = 0;

// Pacing of the effect playing now.
struct Pacer {
    TransContext* ctx = nullptr;
    bool counting = false; // dry run: count steps, draw nothing
    bool stopped = false;  // the stop bit was seen; no more drawing
    long long steps = 0;   // total steps (from the dry run)
    long long done = 0;    // steps finished
    long long quota = 0;   // steps this frame may reach
    DWORD start = 0;
    DWORD frameStart = 0;
    DWORD duration = 0;
    DWORD frameMs = TRANS_FRAME_MS;
    int frames = 0;
};
Pacer g_pacer;
int g_lastFrames = 0;

DWORD ClockNow() {
    if (g_haveClock)
        return g_clock.now(g_clock.context);
    return GetTickCount();
}

void ClockSleep(DWORD ms) {
    if (g_haveClock)
        g_clock.sleep(g_clock.context, ms);
    else
        Sleep(ms);
}

// The frame goes to the screen now: the message loop, which otherwise
// shows what was drawn, does not run during an effect.
void ClockPresent(HDC dest) {
    if (g_haveClock && g_clock.present)
        g_clock.present(g_clock.context, dest);
    else
        PlatPresentNow();
}

bool StopRequested(const TransContext* ctx) {
    return ctx->runFlags && (*ctx->runFlags & TRANS_STOP_BIT);
}

long long QuotaAt(DWORD elapsed) {
    Pacer& p = g_pacer;
    if (p.duration == 0)
        return p.steps;
    // The frame shows the state at its end, one frame interval later.
    long long t = (long long)elapsed + p.frameMs;
    long long q = (p.steps * t + p.duration - 1) / p.duration;
    return std::min(q, p.steps);
}

void EndFrame() {
    Pacer& p = g_pacer;
    ClockPresent(p.ctx->destDC);
    p.frames++;
}

// Waits until the next frame and sets its quota. Returns false once the
// stop bit is up (the effect then finishes without drawing).
bool NextFrame() {
    Pacer& p = g_pacer;
    for (;;) {
        DWORD now = ClockNow();
        DWORD inFrame = now - p.frameStart;
        if (inFrame < p.frameMs)
            ClockSleep(p.frameMs - inFrame);
        p.frameStart = ClockNow();
        if (StopRequested(p.ctx)) {
            p.stopped = true;
            return false;
        }
        p.quota = QuotaAt(p.frameStart - p.start);
        if (p.quota > p.done)
            return true;
    }
}

void BeginPacing(TransContext* ctx, long long steps, DWORD durationMs) {
    Pacer& p = g_pacer;
    p.ctx = ctx;
    p.counting = false;
    p.stopped = StopRequested(ctx);
    p.steps = steps;
    p.done = 0;
    double scaled = double(durationMs) * g_duration * std::max(1, g_multiplier);
    p.duration = steps <= 1 ? 0 : DWORD(std::max(0.0, scaled));
    p.frameMs = TransFrameMs(ctx);
    p.start = p.frameStart = ClockNow();
    p.frames = 0;
    p.quota = QuotaAt(0);
}

// ---- Blocks ----------------------------------------------------------------

struct Area {
    int x, y, w, h; // destination left/top and size
};

Area AreaOf(const TransContext* ctx) {
    return Area{ctx->left, ctx->top, ctx->right - ctx->left, ctx->bottom - ctx->top};
}

// Clips an area-relative block to the area; false when nothing is left.
bool ClipBlock(const Area& a, int& x, int& y, int& w, int& h) {
    int x0 = std::max(x, 0), y0 = std::max(y, 0);
    int x1 = std::min(x + w, a.w), y1 = std::min(y + h, a.h);
    if (x1 <= x0 || y1 <= y0)
        return false;
    x = x0;
    y = y0;
    w = x1 - x0;
    h = y1 - y0;
    return true;
}

// Area-relative block, source at the area-relative point.
void Block(TransContext* ctx, const Area& a, int x, int y, int w, int h) {
    if (ClipBlock(a, x, y, w, h)) {
        TransBlt(ctx, POINT{a.x + x, a.y + y}, POINT{x, y}, w, h, 1);
    } else {
        TransBlt(ctx, POINT{0, 0}, POINT{0, 0}, 0, 0, 1);
    }
}

// Area-relative block read from the same point of the source.
void SameBlock(TransContext* ctx, const Area& a, int x, int y, int w, int h) {
    if (ClipBlock(a, x, y, w, h))
        TransBlt(ctx, POINT{a.x + x, a.y + y}, POINT{a.x + x, a.y + y}, w, h, 1);
    else
        TransBlt(ctx, POINT{0, 0}, POINT{0, 0}, 0, 0, 1);
}

int CeilDiv(int a, int b) {
    return (a + b - 1) / b;
}

// ---- Sequential effects -------------------------------------------------------

void WipeRight(TransContext* c, const Area& a) {
    for (int x = 0; x < a.w; x++)
        Block(c, a, x, 0, 1, a.h);
}
void WipeLeft(TransContext* c, const Area& a) {
    for (int x = a.w - 1; x >= 0; x--)
        Block(c, a, x, 0, 1, a.h);
}
void WipeDown(TransContext* c, const Area& a) {
    for (int y = 0; y < a.h; y++)
        Block(c, a, 0, y, a.w, 1);
}
void WipeUp(TransContext* c, const Area& a) {
    for (int y = a.h - 1; y >= 0; y--)
        Block(c, a, 0, y, a.w, 1);
}

void BlindsH(TransContext* c, const Area& a) {
    int band = CeilDiv(a.h, 4);
    for (int i = 0; i < band; i++)
        for (int k = 0; k < 4; k++)
            Block(c, a, 0, k * band + i, a.w, 1);
}

// Four seams opening both ways; runs on until the strips reach both edges
// (a width that is not a multiple of 8 leaves a rest at the right).
void BlindsV(TransContext* c, const Area& a) {
    int cw = a.w / 8;
    const int seams[4] = {cw, 3 * cw, 5 * cw, 7 * cw};
    for (int e = 0;; e += 4) {
        for (int s : seams) {
            Block(c, a, s + e, 0, 4, a.h);
            Block(c, a, s - e - 4, 0, 4, a.h);
        }
        if (e + 4 >= cw && 7 * cw + e + 4 >= a.w)
            break;
    }
}

void Checkerboard(TransContext* c, const Area& a) {
    int cw = std::max(1, CeilDiv(a.w, 8)), ch = std::max(1, CeilDiv(a.h, 8));
    int p = std::max(1, (a.w + 3) / 4);
    for (int pass = 0; pass < 2; pass++) {
        int offset = pass == 0 ? 0 : cw;
        for (int y = 0; y < a.h; y += ch) {
            for (int x = offset; x < a.w; x += p)
                Block(c, a, x, y, cw, ch);
            offset ^= cw;
        }
    }
}

// Rings of cells around the centre until a ring encloses the whole area.
void Spiral(TransContext* c, const Area& a) {
    int cw = std::max(1, CeilDiv(a.w, 8)), ch = std::max(1, CeilDiv(a.h, 8));
    int sx = a.w / 2 - cw, sy = a.h / 2 - ch;
    for (int n = 2;; n += 2) {
        for (int i = 0; i < n; i++)
            Block(c, a, sx + i * cw, sy, cw, ch);
        for (int i = 0; i < n; i++)
            Block(c, a, sx + (n - 1) * cw, sy + i * ch, cw, ch);
        for (int i = n - 1; i >= 0; i--)
            Block(c, a, sx + i * cw, sy + (n - 1) * ch, cw, ch);
        for (int i = n - 1; i >= 1; i--)
            Block(c, a, sx, sy + i * ch, cw, ch);
        if (sx <= 0 && sy <= 0 && sx + n * cw >= a.w && sy + n * ch >= a.h)
            break;
        sx -= cw;
        sy -= ch;
    }
}

void Blocks(TransContext* c, const Area& a) {
    int cw = std::max(1, CeilDiv(a.w, 8)), ch = std::max(1, CeilDiv(std::abs(a.h), 8));
    int col[8];
    col[0] = 0;
    col[1] = cw;
    col[2] = 2 * cw;
    col[3] = (a.w + 1) / 2 - cw;
    col[7] = a.w - cw;
    col[4] = a.w - cw - col[3];
    col[5] = a.w - cw - col[2];
    col[6] = a.w - cw - col[1];
    static const int even[8] = {0, 7, 1, 6, 2, 5, 3, 4};
    static const int odd[8] = {3, 4, 2, 5, 1, 6, 0, 7};
    for (int row = 0; row < 8; row++) {
        const int* order = (row % 2) ? odd : even;
        for (int k = 0; k < 8; k++)
            Block(c, a, col[order[k]], row * ch, cw, ch);
    }
}

// Outward rings: each ring's edges are the band between it and the ring
// before; goes on until a ring encloses the area.
void BoxOut(TransContext* c, const Area& a) {
    int x0 = (a.w + 1) / 2 - 2, y0 = (a.h + 1) / 2 - 1, w = 4, h = 3;
    for (;;) {
        Block(c, a, x0, y0, w, 3);
        Block(c, a, x0, y0, 4, h);
        Block(c, a, x0 + w - 4, y0, 4, h);
        Block(c, a, x0, y0 + h - 3, w, 3);
        if (x0 <= 0 && y0 <= 0 && x0 + w >= a.w && y0 + h >= a.h)
            break;
        x0 -= 4;
        y0 -= 3;
        w += 8;
        h += 6;
    }
}

// Inward rings until the inner rectangle is empty.
void BoxIn(TransContext* c, const Area& a) {
    int x = 0, y = 0, w = a.w, h = a.h;
    while (w > 0 && h > 0) {
        int sw = std::min(4, w), sh = std::min(3, h);
        Block(c, a, x, y, sw, h);
        Block(c, a, x + w - sw, y, sw, h);
        Block(c, a, x, y, w, sh);
        Block(c, a, x, y + h - sh, w, sh);
        x += 4;
        y += 3;
        w -= 8;
        h -= 6;
    }
}

void SplitOutLR(TransContext* c, const Area& a) {
    for (int o = (a.w - 1) / 2; o < a.w + 3; o += 4) {
        Block(c, a, o, 0, 4, a.h);
        Block(c, a, a.w - o - 4, 0, 4, a.h);
    }
}
void SplitInLR(TransContext* c, const Area& a) {
    for (int o = 0; o < (a.w + 1) / 2; o += 4) {
        Block(c, a, o, 0, 4, a.h);
        Block(c, a, a.w - o - 4, 0, 4, a.h);
    }
}
void SplitOutTB(TransContext* c, const Area& a) {
    for (int i = (a.h + 1) / 2; i <= a.h; i++) {
        Block(c, a, 0, a.h - i, a.w, 1);
        Block(c, a, 0, i, a.w, 1);
    }
}
void SplitInTB(TransContext* c, const Area& a) {
    for (int i = 0; i < (a.h + 1) / 2; i++) {
        Block(c, a, 0, i, a.w, 1);
        Block(c, a, 0, a.h - i - 1, a.w, 1);
    }
}

// 8 x 8 blocks along anti-diagonals of the block grid: first the diagonals
// that start on the top edge, then those that start on the far side.
void Diagonals(TransContext* c, const Area& a, bool fromRight) {
    int nbx = std::max(1, CeilDiv(a.w, 8)), nby = std::max(1, CeilDiv(a.h, 8));
    for (int d = 0; d <= nbx + nby - 2; d++) {
        int bx = std::min(d, nbx - 1), by = d - bx;
        for (; bx >= 0 && by < nby; bx--, by++) {
            int x = fromRight ? a.w - 8 * (bx + 1) : 8 * bx;
            Block(c, a, x, 8 * by, 8, 8);
        }
    }
}

// Random cells of a bit map, each revealed once; after 300 misses in a row
// the first unrevealed cell in map order is taken, so the effect ends
// whatever the random source does. Columns and rows round up: a rest
// narrower than a cell is revealed with the last column or row.
void Dissolve(TransContext* c, const Area& a) {
    int cell = (a.w > 640 && a.w % 16 == 0 && a.h % 16 == 0) ? 16 : 8;
    int cols = std::max(1, CeilDiv(a.w, cell)), rows = std::max(1, CeilDiv(a.h, cell));
    long long n = (long long)cols * rows;
    int r = (cols + 7) / 8;
    std::vector<BYTE> map(size_t(r) * rows, 0);
    if (cols % 8) {
        BYTE beyond = BYTE(0xFF >> (cols % 8));
        for (int y = 0; y < rows; y++)
            map[size_t(y) * r + r - 1] = beyond;
    }
    auto bitOf = [&](int x, int y) -> std::pair<BYTE*, BYTE> {
        return {&map[size_t(x / 8) + size_t(y) * r], BYTE(0x80 >> (x % 8))};
    };
    TransSrand(0);
    long long revealed = 0;
    int misses = 0;
    while (revealed < n) {
        int x = TransRand() % cols;
        int y = TransRand() % rows;
        auto [byte, bit] = bitOf(x, y);
        if (!(*byte & bit)) {
            *byte |= bit;
            revealed++;
            SameBlock(c, a, x * cell, y * cell, cell, cell);
            continue;
        }
        if (++misses < 300)
            continue;
        misses = 0;
        size_t i = 0;
        while (i < map.size() && map[i] == 0xFF)
            i++;
        if (i == map.size()) {
            SameBlock(c, a, 0, 0, cols * cell, rows * cell);
            return;
        }
        int fy = int(i / r), fx = int(i % r) * 8;
        while (map[i] & (0x80 >> (fx % 8)))
            fx++;
        map[i] |= BYTE(0x80 >> (fx % 8));
        revealed++;
        SameBlock(c, a, fx * cell, fy * cell, cell, cell);
    }
}

// Each 8-wide column starts at a random 4-row band and advances one band
// per pass: the same random sequence in every pass reveals each cell once.
void DissolveBands(TransContext* c, const Area& a) {
    int w = CeilDiv(std::max(a.w, 1), 8) * 8, h = CeilDiv(std::max(a.h, 1), 8) * 8;
    for (int f = 0; f < h; f += 4) {
        TransSrand(0);
        for (int x = 0; x < w; x += 8) {
            int o = ((TransRand() + f) & ~3) & 0xFFFF;
            if (o >= h)
                o = (o % h) & ~3;
            SameBlock(c, a, x, o, 8, 4);
        }
    }
}

// ---- Pictures ----------------------------------------------------------------

// The picture effects' images come from the language resources; without
// them a picture of our own stands in (roller 240 x 64, shade and curtains
// 320 x 240, in their own shading).
HBITMAP MakeStandInPicture(HDC like, int id) {
    int w = id == 97 ? 240 : 320, h = id == 97 ? 64 : 240;
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(like, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bmp || !bits)
        return bmp;
    auto* px = static_cast<uint32_t*>(bits);
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            uint32_t v;
            if (id == 97) // a roll: light in the middle, dark at its edges
                v = uint32_t(90 + 140 * (h / 2 - std::abs(y - h / 2)) / (h / 2));
            else if (id == 96) // curtain folds
                v = uint32_t(100 + ((x / 12) % 2 ? 60 : 0) + (x % 12) * 4);
            else // a shade with a hem
                v = uint32_t(y > h - 12 ? 60 : 170 + (y % 16));
            v = std::min<uint32_t>(v, 255);
            px[size_t(y) * w + x] = id == 96 ? (v << 16) | ((v / 4) << 8) | (v / 4)
                                             : (v << 16) | (v << 8) | (v * 3 / 4);
        }
    }
    return bmp;
}

struct Picture {
    HDC dc = nullptr;
    HBITMAP bmp = nullptr;
    HGDIOBJ oldBmp = nullptr;
    HPALETTE oldPal = nullptr;
    bool palSelected = false;
    int w = 0, h = 0;

    bool load(TransContext* ctx, int id) {
        dc = CreateCompatibleDC(ctx->destDC);
        if (!dc)
            return false;
        bmp = LoadBitmapA(ErrResourceModule(), reinterpret_cast<LPCSTR>(uintptr_t(id)));
        if (!bmp)
            bmp = MakeStandInPicture(ctx->destDC, id);
        if (!bmp)
            return false;
        BITMAP info{};
        GetObjectA(bmp, sizeof info, &info);
        w = info.bmWidth;
        h = std::abs(info.bmHeight);
        oldBmp = SelectObject(dc, bmp);
        if (ctx->palette) {
            oldPal = SelectPalette(dc, ctx->palette, TRUE);
            RealizePalette(dc);
            palSelected = true;
        }
        return w > 0 && h > 0;
    }
    // Replaces the picture by a copy stretched to w2 x h2.
    bool stretch(int w2, int h2) {
        HBITMAP big = CreateCompatibleBitmap(dc, w2, h2);
        HDC tmp = big ? CreateCompatibleDC(dc) : nullptr;
        if (!tmp) {
            if (big)
                DeleteObject(big);
            return false;
        }
        HGDIOBJ old = SelectObject(tmp, big);
        SetStretchBltMode(tmp, 3 /* COLORONCOLOR */);
        StretchBlt(tmp, 0, 0, w2, h2, dc, 0, 0, w, h, SRCCOPY);
        SelectObject(tmp, old);
        DeleteDC(tmp);
        SelectObject(dc, big);
        DeleteObject(bmp);
        bmp = big;
        w = w2;
        h = h2;
        return true;
    }
    ~Picture() {
        if (dc) {
            if (oldBmp)
                SelectObject(dc, oldBmp);
            if (palSelected)
                SelectPalette(dc, static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), TRUE);
            DeleteDC(dc);
        }
        if (bmp)
            DeleteObject(bmp);
    }
};

// Draws part of the picture (columns px.., rows py..) at an area-relative
// point, clipped to the area. Nothing while counting or stopped.
void DrawPicture(TransContext* c, const Area& a, const Picture& pic, int x, int y, int px, int py,
                 int w, int h) {
    if (g_pacer.counting || g_pacer.stopped)
        return;
    int cx = x, cy = y;
    if (!ClipBlock(a, cx, cy, w, h))
        return;
    BitBlt(c->destDC, a.x + cx, a.y + cy, w, h, pic.dc, px + (cx - x), py + (cy - y), SRCCOPY);
}

// A picture climbs each column; the page is uncovered below it.
bool Roller(TransContext* c, const Area& a, Picture& pic) {
    int bw = pic.w, bh = pic.h;
    if (bw <= 70)
        return false;
    int step = bw - 70;
    for (int x = 0; x < a.w; x += step) {
        for (int y = a.h - bh; y >= -bh; y -= 8) {
            DrawPicture(c, a, pic, x, y, 0, 0, std::min(bw, a.w - x), bh);
            SameBlock(c, a, x, y + bh - 8, step, 8);
        }
    }
    return true;
}

// The shade rolls down over the old page, then back up over the new one.
bool Shade(TransContext* c, const Area& a, Picture& pic) {
    if ((pic.w != a.w || pic.h != a.h) && !pic.stretch(std::max(a.w, 1), std::max(a.h, 1)))
        return false;
    int ph = pic.h;
    for (int o = 8; o <= ph; o += 8) {
        DrawPicture(c, a, pic, 0, 0, 0, ph - o, pic.w, o);
        TransPace();
    }
    for (int n = ph; n > -8; n -= 8) {
        if (n > 0)
            DrawPicture(c, a, pic, 0, 0, 0, ph - n, pic.w, n);
        Block(c, a, 0, n, a.w, 8);
    }
    return true;
}

// Two curtains close from the sides, then open from the centre.
bool Curtains(TransContext* c, const Area& a, Picture& pic) {
    int half = std::max(a.w / 2, 1);
    if ((pic.w != half || pic.h != a.h) && !pic.stretch(half, std::max(a.h, 1)))
        return false;
    int pw = pic.w, h = (a.w + 1) / 2;
    for (int o = 8; o <= h; o += 8) {
        int cols = std::min(o, pw);
        DrawPicture(c, a, pic, 0, 0, pw - cols, 0, cols, a.h);
        DrawPicture(c, a, pic, a.w - o, 0, pw - cols, 0, cols, a.h);
        TransPace();
    }
    for (int o = 8;; o += 8) {
        Block(c, a, h - o, 0, 2 * o, a.h);
        if (o >= h)
            break;
        if (pw - o > 0) {
            DrawPicture(c, a, pic, 0, 0, o, 0, pw - o, a.h);
            DrawPicture(c, a, pic, a.w - (pw - o), 0, 0, 0, pw - o, a.h);
        }
    }
    return true;
}

// ---- State effects (pushes) ---------------------------------------------------

// The old image scrolls away while the new one slides in behind it. Each
// frame composes the state at its step from a copy of the old area, so a
// frame costs two blits however many steps it covers.
bool Push(TransContext* c, const Area& a, int dx, int dy, DWORD durationMs) {
    if (a.w <= 0 || a.h <= 0)
        return true;
    ScopedMemoryDC copy(c->destDC);
    ScopedGdiObject bmp(copy ? CreateCompatibleBitmap(c->destDC, a.w, a.h) : nullptr);
    if (!bmp)
        return false;
    HDC old = copy.get();
    ScopedSelect select(old, bmp.get());
    BitBlt(old, 0, 0, a.w, a.h, c->destDC, a.x, a.y, SRCCOPY);
    int extent = dx ? a.w : a.h, strip = dx ? 8 : 4;
    long long steps = CeilDiv(extent, strip);
    auto draw = [&](long long k) {
        int o = int(std::min<long long>(k * strip, extent));
        if (dx > 0) { // new page enters at the left
            BitBlt(c->destDC, a.x + o, a.y, a.w - o, a.h, old, 0, 0, SRCCOPY);
            BitBlt(c->destDC, a.x, a.y, o, a.h, c->sourceDC, a.w - o, 0, SRCCOPY);
        } else if (dx < 0) {
            BitBlt(c->destDC, a.x, a.y, a.w - o, a.h, old, o, 0, SRCCOPY);
            BitBlt(c->destDC, a.x + a.w - o, a.y, o, a.h, c->sourceDC, 0, 0, SRCCOPY);
        } else if (dy > 0) {
            BitBlt(c->destDC, a.x, a.y + o, a.w, a.h - o, old, 0, 0, SRCCOPY);
            BitBlt(c->destDC, a.x, a.y, a.w, o, c->sourceDC, 0, a.h - o, SRCCOPY);
        } else {
            BitBlt(c->destDC, a.x, a.y, a.w, a.h - o, old, 0, o, SRCCOPY);
            BitBlt(c->destDC, a.x, a.y + a.h - o, a.w, o, c->sourceDC, 0, 0, SRCCOPY);
        }
    };
    BeginPacing(c, steps, durationMs);
    Pacer& p = g_pacer;
    while (!p.stopped) {
        p.done = p.quota;
        draw(p.done);
        EndFrame();
        if (p.done >= p.steps)
            break;
        if (!NextFrame())
            EndFrame(); // the stop ends the push where it is
    }
    return true;
}

// ---- Direct drawing --------------------------------------------------------------

bool DrawDirect(TransContext* c, bool blackFirst) {
    if (!c->drawPage)
        return false;
    RECT area{c->left, c->top, c->right, c->bottom};
    if (blackFirst)
        FillRect(c->destDC, &area, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    int ok = c->drawPage(c->drawData, c->destDC, &area);
    g_pacer.frames++;
    ClockPresent(c->destDC);
    return ok != 0;
}

// ---- The effect table -----------------------------------------------------------

enum class Effect {
    Cut,
    WipeUp,
    WipeLeft,
    WipeDown,
    WipeRight,
    BlindsH,
    BlindsV,
    Checkerboard,
    Spiral,
    BoxIn,
    Blocks,
    SplitInTB,
    SplitInLR,
    BoxOut,
    SplitOutTB,
    SplitOutLR,
    Dissolve,
    DiagTopLeft,
    DiagTopRight,
    DrawDirect,
    DissolveBands,
    PushRight,
    PushLeft,
    PushDown,
    PushUp,
    Roller,
    Shade,
    Curtains,
    BlackDraw
};

struct EffectInfo {
    Effect effect;
    DWORD durationMs; // how long the effect plays
};

EffectInfo Lookup(WORD code) {
    switch (TransCanonicalCode(code)) {
    case 101:
        return {Effect::WipeUp, 700};
    case 102:
        return {Effect::WipeLeft, 700};
    case 112:
        return {Effect::WipeDown, 700};
    case 103:
        return {Effect::WipeRight, 700};
    case 104:
        return {Effect::BlindsH, 800};
    case 105:
        return {Effect::BlindsV, 800};
    case 106:
        return {Effect::Checkerboard, 900};
    case 107:
        return {Effect::Spiral, 1000};
    case 108:
        return {Effect::BoxIn, 800};
    case 109:
        return {Effect::Blocks, 800};
    case 110:
        return {Effect::SplitInTB, 700};
    case 111:
        return {Effect::SplitInLR, 700};
    case 113:
        return {Effect::BoxOut, 800};
    case 114:
        return {Effect::SplitOutTB, 700};
    case 115:
        return {Effect::SplitOutLR, 700};
    case 116:
        return {Effect::Dissolve, 1200};
    case 117:
        return {Effect::DiagTopLeft, 1000};
    case 118:
        return {Effect::DiagTopRight, 1000};
    case 119:
        return {Effect::PushRight, 600};
    case 120:
        return {Effect::PushLeft, 600};
    case 121:
        return {Effect::PushDown, 600};
    case 122:
        return {Effect::PushUp, 600};
    case 123:
        return {Effect::DrawDirect, 0};
    case 124:
        return {Effect::DissolveBands, 1000};
    case 125:
        return {Effect::Roller, 1300};
    case 126:
        return {Effect::Shade, 1400};
    case 127:
        return {Effect::Curtains, 1400};
    case 128:
        return {Effect::BlackDraw, 0};
    default:
        return {Effect::Cut, 0};
    }
}

// Plays a sequential effect: a dry run counts its steps, then it plays paced.
template <class Fn> void PlayPaced(TransContext* c, DWORD durationMs, Fn&& fn) {
    Pacer& p = g_pacer;
    p.ctx = c;
    p.counting = true;
    p.stopped = false;
    p.done = 0;
    fn();
    long long steps = p.done;
    BeginPacing(c, steps, durationMs);
    fn();
    p.counting = false;
    EndFrame();
}

} // namespace

// ---- Entry points ----------------------------------------------------------------

void TransSetClock(const TransClock* clock) {
    if (clock && clock->now && clock->sleep) {
        g_clock = *clock;
        g_haveClock = true;
    } else {
        g_clock = TransClock{};
        g_haveClock = false;
    }
}

DWORD TransFrameMs(const TransContext* ctx) {
    return PlatFrameIntervalMs(ctx ? ctx->showWindow : nullptr);
}

DWORD TransClockNow() {
    return ClockNow();
}
void TransClockSleep(DWORD ms) {
    ClockSleep(ms);
}
void TransClockPresent(HDC dest) {
    ClockPresent(dest);
}

void TransSrand(uint32_t seed) {
    g_randSeed = seed;
}

int TransRand() {
    g_randSeed = g_randSeed * 214013u + 2531011u;
    return int((g_randSeed >> 16) & 0x7FFF);
}

void TransSetPacing(int multiplier, double duration) {
    g_multiplier = multiplier;
    g_duration = duration;
}

void TransSetSizeLevel(TransContext* ctx) {
    static const WORD table[22] = {2,  4,  8,   12,  16,  20,  28,  32,  40,  52,  64,
                                   80, 96, 120, 144, 176, 208, 256, 320, 416, 512, 640};
    if (g_noSizePacing) {
        g_sizeLevel = 0;
        return;
    }
    long long area = (long long)(ctx->bottom - ctx->top) * (ctx->right - ctx->left);
    WORD a = WORD((area >> 10) & 0xFFFF);
    int i = 0;
    while (i < 22 && table[i] < a)
        i++;
    g_sizeLevel = WORD(i == 22 ? 0 : 22 - i);
}

WORD TransGetSizeLevel() {
    return g_sizeLevel;
}

WORD TransCanonicalCode(WORD code) {
    static const WORD build[25] = {100, 100, 101, 102, 112, 103, 104, 106, 107, 108, 109, 110, 111,
                                   113, 114, 115, 116, 117, 118, 123, 100, 100, 100, 105, 124};
    if (code < 25)
        return build[code];
    if (code >= 100 && code <= 128)
        return code;
    return 100;
}

DWORD TransEffectDurationMs(WORD code) {
    return Lookup(code).durationMs;
}

int TransLastFrameCount() {
    return g_lastFrames;
}

void TransPace() {
    Pacer& p = g_pacer;
    p.done++;
    if (p.counting || p.stopped)
        return;
    if (p.done >= p.quota && p.done < p.steps) {
        EndFrame();
        NextFrame();
    }
}

void TransBlt(TransContext* ctx, POINT dest, POINT source, int width, int height, int repeat) {
    if (!g_pacer.counting && !g_pacer.stopped && width > 0 && height > 0 && repeat != 0)
        BitBlt(ctx->destDC, dest.x, dest.y, width, height, ctx->sourceDC, source.x, source.y,
               SRCCOPY);
    TransPace();
}

void TransCopy(TransContext* ctx) {
    TransBlt(ctx, POINT{ctx->left, ctx->top}, POINT{0, 0}, ctx->right - ctx->left,
             ctx->bottom - ctx->top, 1);
}

void TransRun(TransContext* ctx, WORD code, int realize) {
    if (!ctx || !ctx->destDC || !ctx->sourceDC)
        return;
    g_noSizePacing = ctx->noSizePacing;
    g_noDurationPacing = ctx->noDurationPacing;
    g_sizeLevel = 0;
    TransSetSizeLevel(ctx);
    if (ctx->palette) {
        SelectPalette(ctx->destDC, ctx->palette, FALSE);
        if (realize)
            UIRealizePalette(ctx->destDC);
    }
    EffectInfo info = Lookup(code);
    Pacer& p = g_pacer;
    p = Pacer{};
    p.ctx = ctx;
    Area a = AreaOf(ctx);
    bool done = true;

    switch (info.effect) {
    case Effect::Cut:
        g_noSizePacing = g_noDurationPacing = 1;
        PlayPaced(ctx, 0, [&] { TransCopy(ctx); });
        break;
    case Effect::WipeUp:
        PlayPaced(ctx, info.durationMs, [&] { WipeUp(ctx, a); });
        break;
    case Effect::WipeLeft:
        PlayPaced(ctx, info.durationMs, [&] { WipeLeft(ctx, a); });
        break;
    case Effect::WipeDown:
        PlayPaced(ctx, info.durationMs, [&] { WipeDown(ctx, a); });
        break;
    case Effect::WipeRight:
        PlayPaced(ctx, info.durationMs, [&] { WipeRight(ctx, a); });
        break;
    case Effect::BlindsH:
        PlayPaced(ctx, info.durationMs, [&] { BlindsH(ctx, a); });
        break;
    case Effect::BlindsV:
        PlayPaced(ctx, info.durationMs, [&] { BlindsV(ctx, a); });
        break;
    case Effect::Checkerboard:
        PlayPaced(ctx, info.durationMs, [&] { Checkerboard(ctx, a); });
        break;
    case Effect::Spiral:
        PlayPaced(ctx, info.durationMs, [&] { Spiral(ctx, a); });
        break;
    case Effect::BoxIn:
        PlayPaced(ctx, info.durationMs, [&] { BoxIn(ctx, a); });
        break;
    case Effect::Blocks:
        PlayPaced(ctx, info.durationMs, [&] { Blocks(ctx, a); });
        break;
    case Effect::SplitInTB:
        PlayPaced(ctx, info.durationMs, [&] { SplitInTB(ctx, a); });
        break;
    case Effect::SplitInLR:
        PlayPaced(ctx, info.durationMs, [&] { SplitInLR(ctx, a); });
        break;
    case Effect::BoxOut:
        PlayPaced(ctx, info.durationMs, [&] { BoxOut(ctx, a); });
        break;
    case Effect::SplitOutTB:
        PlayPaced(ctx, info.durationMs, [&] { SplitOutTB(ctx, a); });
        break;
    case Effect::SplitOutLR:
        PlayPaced(ctx, info.durationMs, [&] { SplitOutLR(ctx, a); });
        break;
    case Effect::DiagTopLeft:
        PlayPaced(ctx, info.durationMs, [&] { Diagonals(ctx, a, false); });
        break;
    case Effect::DiagTopRight:
        PlayPaced(ctx, info.durationMs, [&] { Diagonals(ctx, a, true); });
        break;
    case Effect::Dissolve:
    case Effect::DissolveBands: {
        // A build dissolve (16, 24) is clipped to its area; both dissolve
        // the whole show area.
        HRGN clip = nullptr;
        if (code == 16 || code == 24) {
            clip = CreateRectRgn(ctx->left, ctx->top, ctx->right, ctx->bottom);
            SelectClipRgn(ctx->destDC, clip);
        }
        ctx->left = ctx->top = 0;
        ctx->right = ctx->showWidth > 0 ? ctx->showWidth : ctx->right;
        ctx->bottom = ctx->showHeight > 0 ? ctx->showHeight : ctx->bottom;
        Area whole = AreaOf(ctx);
        if (info.effect == Effect::Dissolve)
            PlayPaced(ctx, info.durationMs, [&] { Dissolve(ctx, whole); });
        else
            PlayPaced(ctx, info.durationMs, [&] { DissolveBands(ctx, whole); });
        if (clip) {
            DeleteObject(clip);
            RECT client{0, 0, ctx->showWidth, ctx->showHeight};
            if (ctx->showWindow)
                GetClientRect(ctx->showWindow, &client);
            HRGN all = CreateRectRgnIndirect(&client);
            SelectClipRgn(ctx->destDC, ctx->showWindow ? all : nullptr);
            DeleteObject(all);
        }
        break;
    }
    case Effect::PushRight:
        done = Push(ctx, a, 1, 0, info.durationMs);
        break;
    case Effect::PushLeft:
        done = Push(ctx, a, -1, 0, info.durationMs);
        break;
    case Effect::PushDown:
        done = Push(ctx, a, 0, 1, info.durationMs);
        break;
    case Effect::PushUp:
        done = Push(ctx, a, 0, -1, info.durationMs);
        break;
    case Effect::Roller:
    case Effect::Shade:
    case Effect::Curtains: {
        static const int ids[3] = {97, 98, 96};
        int which = info.effect == Effect::Roller ? 0 : info.effect == Effect::Shade ? 1 : 2;
        Picture pic;
        if (!pic.load(ctx, ids[which])) {
            done = false;
            break;
        }
        bool ok = true;
        PlayPaced(ctx, info.durationMs, [&] {
            ok = which == 0   ? Roller(ctx, a, pic)
                 : which == 1 ? Shade(ctx, a, pic)
                              : Curtains(ctx, a, pic);
        });
        done = ok;
        break;
    }
    case Effect::DrawDirect:
        done = DrawDirect(ctx, false);
        break;
    case Effect::BlackDraw:
        done = DrawDirect(ctx, true);
        break;
    }
    // An effect that could not play (no picture, no memory, no page
    // drawing) still leaves the new image in place.
    if (!done && !StopRequested(ctx)) {
        g_pacer = Pacer{};
        PlayPaced(ctx, 0, [&] { TransCopy(ctx); });
    }
    g_lastFrames = g_pacer.frames;
    g_pacer = Pacer{};
}
