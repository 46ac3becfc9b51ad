// Block transfers: BitBlt, StretchBlt, PatBlt, MaskBlt and the DIB-to-
// device calls, all through one transfer routine.
//
// Formats meet as on Win32: a monochrome source on a colour destination
// draws its black bits in the destination's text colour and its white bits
// in its background colour; a colour source on a monochrome destination
// gives white where the source pixel equals the source DC's background
// colour and black elsewhere. A transfer whose device extents differ in
// sign from the source's mirrors the image; a negative extent counts back
// from its origin pixel, which stays included (x, -w covers x-w+1 .. x).
#include "platform/gdi/bitmap.h"
#include "platform/gdi/device_context.h"
#include "platform/gdi/metafile_recorder.h"
#include "platform/gdi/palette.h"
#include "platform/gdi/raster_ops.h"

#include <algorithm>
#include <cstring>

using namespace platform::gdi;

namespace {

DeviceContext* dcOf(HDC h) {
    DeviceContext* dc = DeviceContext::fromHandle(h);
    if (!dc)
        SetLastError(ERROR_INVALID_HANDLE);
    return dc;
}

struct Source {
    enum class Conv { Direct, MonoToColor, ColorToMono, LumaToMono };
    const uint32_t* base = nullptr; // pixel (0, 0)
    ptrdiff_t stride = 0;
    int width = 0;
    int height = 0;
    Conv conv = Conv::Direct;
    uint32_t fg = 0, bg = 0xFFFFFF; // MonoToColor: black bits -> fg, white -> bg
    uint32_t key = 0;               // ColorToMono: this colour -> white
    const uint32_t* row(int y) const { return base + ptrdiff_t(y) * stride; }
    uint32_t convert(uint32_t px) const {
        switch (conv) {
        case Conv::Direct:
            return px;
        case Conv::MonoToColor:
            return px ? bg : fg;
        case Conv::ColorToMono:
            return (px & 0xFFFFFF) == key ? 0xFFFFFF : 0;
        case Conv::LumaToMono: {
            int lum = int((px >> 16 & 0xFF) * 30 + (px >> 8 & 0xFF) * 59 + (px & 0xFF) * 11);
            return lum >= 12800 ? 0xFFFFFF : 0;
        }
        }
        return px;
    }
};

// Combines the source pixels that shrink into one destination pixel.
uint32_t combine(const Source& s, int x0, int x1, int y0, int y1, int mode) {
    if (mode == COLORONCOLOR || (x1 - x0 <= 1 && y1 - y0 <= 1))
        return s.row(y0)[x0];
    if (mode == HALFTONE) {
        uint32_t r = 0, g = 0, b = 0, n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                uint32_t p = s.row(y)[x];
                r += p >> 16 & 0xFF;
                g += p >> 8 & 0xFF;
                b += p & 0xFF;
                ++n;
            }
        return (r / n) << 16 | (g / n) << 8 | (b / n);
    }
    // BLACKONWHITE keeps black (AND), WHITEONBLACK keeps white (OR).
    uint32_t acc = mode == BLACKONWHITE ? 0xFFFFFF : 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            acc = mode == BLACKONWHITE ? (acc & s.row(y)[x]) : (acc | s.row(y)[x]);
    return acc;
}

// Device rectangle with signed extents.
struct Span2 {
    int x, y, w, h;
};

// Transfers src (may be null for pattern-only codes) into dst.
BOOL transfer(DeviceContext& dst, Span2 d, const Source* src, Span2 s, DWORD rop, int stretchMode) {
    uint8_t f = ropIndex(rop);
    bool needS = ropUsesSource(f);
    if (needS && !src) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    bool mirrorX = false, mirrorY = false;
    if (d.w < 0) {
        d.x += d.w + 1;
        d.w = -d.w;
        mirrorX = !mirrorX;
    }
    if (d.h < 0) {
        d.y += d.h + 1;
        d.h = -d.h;
        mirrorY = !mirrorY;
    }
    if (s.w < 0) {
        s.x += s.w + 1;
        s.w = -s.w;
        mirrorX = !mirrorX;
    }
    if (s.h < 0) {
        s.y += s.h + 1;
        s.h = -s.h;
        mirrorY = !mirrorY;
    }
    if (d.w == 0 || d.h == 0 || (needS && (s.w == 0 || s.h == 0)))
        return TRUE;
    BrushPaint brush = ropUsesPattern(f) ? BrushPaint(dst, dst.state().brush) : BrushPaint();
    if (ropUsesPattern(f) && brush.isNull())
        f = uint8_t((f & 0x0F) | (f & 0x0F) << 4);
    RopRowFn kernel = ropRowKernel(f);
    bool needP = ropUsesPattern(f);

    const RectRegion& clip = dst.deviceClip();
    PixelTarget t = dst.beginDraw();
    if (!t.valid())
        return TRUE;
    bool stretch = needS && (s.w != d.w || s.h != d.h || mirrorX || mirrorY);
    // Source column and row ranges per destination pixel, for the pixels
    // the clip lets through only (a huge destination stays cheap).
    RECT cbox = clip.box();
    int i0 = std::clamp<int>(cbox.left - d.x, 0, d.w),
        i1 = std::clamp<int>(cbox.right - d.x, i0, d.w);
    int j0 = std::clamp<int>(cbox.top - d.y, 0, d.h),
        j1 = std::clamp<int>(cbox.bottom - d.y, j0, d.h);
    std::vector<int> cx0, cx1, ry0, ry1;
    auto ranges = [](int from, int to, int dn, int sn, int so, bool mirror, std::vector<int>& lo,
                     std::vector<int>& hi) {
        lo.resize(size_t(to - from));
        hi.resize(size_t(to - from));
        for (int i = from; i < to; ++i) {
            int64_t a = int64_t(i) * sn / dn, b = int64_t(i + 1) * sn / dn;
            if (sn < dn)
                a = b = (int64_t(2 * i + 1) * sn) / (2 * int64_t(dn)); // centre sample
            b = std::max(b, a + 1);
            int l = int(a), h = int(b);
            if (mirror) {
                int nl = sn - h, nh = sn - l;
                l = nl;
                h = nh;
            }
            lo[size_t(i - from)] = so + l;
            hi[size_t(i - from)] = so + h;
        }
    };
    if (needS && stretch) {
        ranges(i0, i1, d.w, s.w, s.x, mirrorX, cx0, cx1);
        ranges(j0, j1, d.h, s.h, s.y, mirrorY, ry0, ry1);
    }
    RECT area{d.x, d.y, d.x + d.w, d.y + d.h};
    if (needS && !stretch) {
        // Unscaled: the source must exist under every pixel drawn.
        area.left = std::max<LONG>(area.left, d.x + (0 - s.x));
        area.top = std::max<LONG>(area.top, d.y + (0 - s.y));
        area.right = std::min<LONG>(area.right, d.x + (src->width - s.x));
        area.bottom = std::min<LONG>(area.bottom, d.y + (src->height - s.y));
    }
    bool sameBuffer = false;
    if (needS && src) {
        const uint32_t* lo = src->base;
        // Overlap is only possible within one surface; compare row pointers.
        sameBuffer = std::abs(lo - t.base) < ptrdiff_t(1) << 40 && (t.stride == src->stride);
        if (sameBuffer) {
            ptrdiff_t off = t.base - src->base;
            sameBuffer =
                std::abs(off) < std::abs(t.stride) * ptrdiff_t(std::max(src->height, 1) + 4);
        }
    }
    std::vector<uint32_t> srow, prow;
    RECT touched = forEachClipPiece(clip, area, [&](const RECT& a) {
        int n = a.right - a.left;
        srow.resize(size_t(n));
        // Pattern rows repeat with the brush's height: expand each once.
        int ph = needP ? brush.patternHeight() : 0;
        bool cachePattern = ph > 0 && ph <= 64 && a.bottom - a.top > ph;
        std::vector<uint32_t> patRows;
        if (cachePattern) {
            patRows.resize(size_t(n) * ph);
            for (int k = 0; k < ph; ++k)
                brush.fillRow(a.left, a.top + k, n, &patRows[size_t(k) * n]);
        }
        prow.resize(size_t(n));
        bool bottomUp = sameBuffer && !stretch &&
                        (d.y > s.y + (t.base - src->base) / (t.stride ? t.stride : 1));
        if (f == 0xCC && !stretch && !sameBuffer && src->conv == Source::Conv::Direct &&
            t.stride == n && src->stride == n && a.left == 0 && a.left - d.x + s.x == 0) {
            // Whole rows on both sides: one block copy (large copies stream
            // past the cache, which row-sized copies cannot).
            std::memcpy(t.at(0, a.top), src->row(a.top - d.y + s.y),
                        size_t(n) * size_t(a.bottom - a.top) * 4);
            return;
        }
        for (int k = 0; k < a.bottom - a.top; ++k) {
            int y = bottomUp ? a.bottom - 1 - k : a.top + k;
            const uint32_t* sp = nullptr;
            if (needS) {
                if (!stretch) {
                    const uint32_t* row = src->row(y - d.y + s.y) + (a.left - d.x + s.x);
                    if (src->conv == Source::Conv::Direct && (!sameBuffer || f == 0xCC)) {
                        sp = row;
                    } else {
                        for (int x = 0; x < n; ++x)
                            srow[size_t(x)] = src->convert(row[x]);
                        sp = srow.data();
                    }
                } else {
                    int j = y - d.y - j0;
                    int y0 = std::max(0, ry0[size_t(j)]),
                        y1 = std::min(src->height, ry1[size_t(j)]);
                    bool rowOk = y0 < y1;
                    for (int x = 0; x < n; ++x) {
                        int c = a.left + x - d.x - i0;
                        int x0 = std::max(0, cx0[size_t(c)]),
                            x1 = std::min(src->width, cx1[size_t(c)]);
                        srow[size_t(x)] =
                            (rowOk && x0 < x1)
                                ? src->convert(combine(*src, x0, x1, y0, y1, stretchMode))
                                : *t.at(a.left + x, y); // outside the source: kept
                    }
                    sp = srow.data();
                }
            }
            const uint32_t* pp = prow.data();
            if (cachePattern)
                pp = &patRows[size_t((y - a.top) % ph) * n];
            else if (needP)
                brush.fillRow(a.left, y, n, prow.data());
            kernel(t.at(a.left, y), sp, pp, n);
        }
    });
    dst.endDraw(touched);
    return TRUE;
}

Source sourceOf(DeviceContext& src, DeviceContext& dst, PixelTarget& st) {
    Source s;
    s.base = st.base;
    s.stride = st.stride;
    s.width = st.bounds.right;
    s.height = st.bounds.bottom;
    // Surface targets may start at a negative device offset; the visible
    // bounds limit what may be read.
    if (st.bounds.left != 0 || st.bounds.top != 0) {
        s.base = st.at(0, 0);
        s.width = st.bounds.right;
        s.height = st.bounds.bottom;
    }
    bool sm = st.mono, dm = dst.isMono();
    if (sm && !dm) {
        s.conv = Source::Conv::MonoToColor;
        s.fg = dst.devicePixel(dst.state().textColor);
        s.bg = dst.devicePixel(dst.state().bkColor);
    } else if (!sm && dm) {
        s.conv = Source::Conv::ColorToMono;
        s.key = src.devicePixel(src.state().bkColor);
    }
    return s;
}

Span2 deviceSpan(DeviceContext& dc, int x, int y, int w, int h) {
    POINT a = dc.toDevice(POINT{x, y});
    POINT b = dc.toDevice(POINT{x + w, y + h});
    return Span2{a.x, a.y, b.x - a.x, b.y - a.y};
}

} // namespace

BOOL StretchBlt(HDC hdest, int x, int y, int w, int h, HDC hsrc, int xs, int ys, int ws, int hs,
                DWORD rop) {
    if (DcRecorder* rec = DcRecorder::of(hdest))
        return rec->blt(x, y, w, h, hsrc, xs, ys, ws, hs, rop);
    DeviceContext* dst = dcOf(hdest);
    if (!dst)
        return FALSE;
    uint8_t f = ropIndex(rop);
    Span2 d = deviceSpan(*dst, x, y, w, h);
    if (!ropUsesSource(f))
        return transfer(*dst, d, nullptr, Span2{}, rop, dst->state().stretchMode);
    DeviceContext* src = dcOf(hsrc);
    if (!src)
        return FALSE;
    PixelTarget st = src->beginDraw();
    if (!st.valid()) {
        src->endDraw(RECT{0, 0, 0, 0});
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Source s = sourceOf(*src, *dst, st);
    // A surface DC's source is limited to its visible part: copy it out when
    // the visible area does not start at the device origin.
    std::vector<uint32_t> copy;
    if (st.bounds.left > 0 || st.bounds.top > 0) {
        int wv = st.bounds.right, hv = st.bounds.bottom;
        copy.assign(size_t(std::max(wv, 0)) * size_t(std::max(hv, 0)), 0);
        for (int yy = std::max<int>(0, st.bounds.top); yy < hv; ++yy)
            for (int xx = std::max<int>(0, st.bounds.left); xx < wv; ++xx)
                copy[size_t(yy) * wv + xx] = *st.at(xx, yy);
        s.base = copy.data();
        s.stride = wv;
    }
    Span2 sr = deviceSpan(*src, xs, ys, ws, hs);
    BOOL ok;
    if (src == dst || st.base == dst->beginDraw().base) {
        dst->endDraw(RECT{0, 0, 0, 0});
        // Same pixels on both sides: transfer from a snapshot of the source.
        std::vector<uint32_t> snap(size_t(std::max(0, s.width)) * size_t(std::max(0, s.height)));
        for (int yy = 0; yy < s.height; ++yy)
            std::memcpy(&snap[size_t(yy) * s.width], s.row(yy), size_t(s.width) * 4);
        Source s2 = s;
        s2.base = snap.data();
        s2.stride = s.width;
        ok = transfer(*dst, d, &s2, sr, rop, dst->state().stretchMode);
    } else {
        dst->endDraw(RECT{0, 0, 0, 0});
        ok = transfer(*dst, d, &s, sr, rop, dst->state().stretchMode);
    }
    src->endDraw(RECT{0, 0, 0, 0});
    return ok;
}

BOOL BitBlt(HDC hdest, int x, int y, int w, int h, HDC hsrc, int xs, int ys, DWORD rop) {
    return StretchBlt(hdest, x, y, w, h, hsrc, xs, ys, w, h, rop);
}

BOOL PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop) {
    if (DcRecorder* rec = DcRecorder::of(hdc))
        return rec->patBlt(x, y, w, h, rop);
    DeviceContext* dc = dcOf(hdc);
    if (!dc)
        return FALSE;
    if (ropUsesSource(ropIndex(rop))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Span2 d = deviceSpan(*dc, x, y, w, h);
    RECT r{std::min(d.x, d.x + d.w), std::min(d.y, d.y + d.h), std::max(d.x, d.x + d.w),
           std::max(d.y, d.y + d.h)};
    patternRect(*dc, r, rop, BrushPaint(*dc, dc->state().brush));
    return TRUE;
}

BOOL MaskBlt(HDC hdest, int x, int y, int w, int h, HDC hsrc, int xs, int ys, HBITMAP mask, int xm,
             int ym, DWORD rop4) {
    if (!mask)
        return BitBlt(hdest, x, y, w, h, hsrc, xs, ys, rop4 & 0xFFFFFF);
    DeviceContext* dst = dcOf(hdest);
    Bitmap* mb = lookupAs<Bitmap>(mask);
    if (!dst || !mb || !mb->mono()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Two passes into a copy of the destination: foreground code where the
    // mask is white, background code where it is black.
    uint8_t fore = uint8_t(rop4 >> 16), back = uint8_t(rop4 >> 24);
    POINT o = dst->toDevice(POINT{x, y});
    HDC tmp = CreateCompatibleDC(hdest);
    HBITMAP a = CreateCompatibleBitmap(hdest, w, h), b = CreateCompatibleBitmap(hdest, w, h);
    if (!tmp || !a || !b) {
        DeleteDC(tmp);
        DeleteObject(a);
        DeleteObject(b);
        return FALSE;
    }
    HGDIOBJ old = SelectObject(tmp, a);
    DeviceContext* t = DeviceContext::fromHandle(tmp);
    t->state().brush = dst->state().brush;
    t->state().brushOrg = POINT{dst->state().brushOrg.x - o.x, dst->state().brushOrg.y - o.y};
    t->state().textColor = dst->state().textColor;
    t->state().bkColor = dst->state().bkColor;
    BitBlt(tmp, 0, 0, w, h, hdest, x, y, SRCCOPY);
    HDC src = hsrc ? hsrc : hdest;
    StretchBlt(tmp, 0, 0, w, h, src, xs, ys, w, h, DWORD(fore) << 16);
    SelectObject(tmp, b);
    BitBlt(tmp, 0, 0, w, h, hdest, x, y, SRCCOPY);
    StretchBlt(tmp, 0, 0, w, h, src, xs, ys, w, h, DWORD(back) << 16);
    t->state().brush = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    SelectObject(tmp, old);
    Bitmap* ba = lookupAs<Bitmap>(a);
    Bitmap* bb = lookupAs<Bitmap>(b);
    const RectRegion& clip = dst->deviceClip();
    PixelTarget pt = dst->beginDraw();
    RECT touched{0, 0, 0, 0};
    for (int yy = 0; yy < h && pt.valid(); ++yy) {
        for (int xx = 0; xx < w; ++xx) {
            int dx = o.x + xx, dy = o.y + yy;
            if (!clip.contains(dx, dy))
                continue;
            int mx = xm + xx, my = ym + yy;
            bool white =
                mx >= 0 && my >= 0 && mx < mb->width() && my < mb->height() && mb->row(my)[mx];
            *pt.at(dx, dy) = white ? ba->row(yy)[xx] : bb->row(yy)[xx];
            RECT px{dx, dy, dx + 1, dy + 1};
            UnionRect(&touched, &touched, &px);
        }
    }
    dst->endDraw(touched);
    DeleteDC(tmp);
    DeleteObject(a);
    DeleteObject(b);
    return TRUE;
}

namespace {

// Decodes the given scan lines of a DIB into a full-height image (rows not
// given stay black) for the device calls.
bool decodeForDevice(DeviceContext& dc, const void* bits, const BITMAPINFO* info, UINT usage,
                     UINT start, UINT lines, DibFormat& fmt, std::vector<uint32_t>& image) {
    if (!bits || !parseDibHeader(info, usage, lookupAs<Palette>(dc.state().palette), fmt)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    bool rle = fmt.compression == BI_RLE8 || fmt.compression == BI_RLE4;
    if (rle) {
        // A compressed stream's length is only known from the header.
        if (info->bmiHeader.biSizeImage == 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        return decodeDib(fmt, bits, info->bmiHeader.biSizeImage, image);
    }
    if (start >= UINT(fmt.height))
        return false;
    lines = std::min<UINT>(lines, UINT(fmt.height) - start);
    if (start == 0 && lines == UINT(fmt.height))
        return decodeDib(fmt, bits, fmt.imageSize(), image);
    DibFormat part = fmt;
    part.height = int(lines);
    std::vector<uint32_t> px;
    if (!decodeDib(part, bits, part.imageSize(), px))
        return false;
    image.assign(size_t(fmt.width) * fmt.height, 0);
    for (int j = 0; j < part.height; ++j) {
        int scan = int(start) + (fmt.topDown ? j : part.height - 1 - j);
        int y = fmt.topDown ? scan : fmt.height - 1 - scan;
        std::memcpy(&image[size_t(y) * fmt.width], &px[size_t(j) * fmt.width],
                    size_t(fmt.width) * 4);
    }
    return true;
}

Source dibSource(DeviceContext& dst, const DibFormat& fmt, const std::vector<uint32_t>& image) {
    Source s;
    s.base = image.data();
    s.stride = fmt.width;
    s.width = fmt.width;
    s.height = fmt.height;
    if (dst.isMono())
        s.conv = Source::Conv::LumaToMono;
    return s;
}

} // namespace

int SetDIBitsToDevice(HDC hdc, int x, int y, DWORD w, DWORD h, int xs, int ys, UINT start,
                      UINT lines, const void* bits, const BITMAPINFO* info, UINT usage) {
    if (DcRecorder* rec = DcRecorder::of(hdc))
        return start == 0 && rec->dibits(x, y, int(w), int(h), xs, ys, int(w), int(h), bits, info,
                                         usage, SRCCOPY)
                   ? int(lines)
                   : 0;
    DeviceContext* dc = dcOf(hdc);
    if (!dc)
        return 0;
    DibFormat fmt;
    std::vector<uint32_t> image;
    if (!decodeForDevice(*dc, bits, info, usage, start, lines, fmt, image))
        return 0;
    Source s = dibSource(*dc, fmt, image);
    // Unscaled: nothing beyond the DIB's own size can be drawn.
    w = std::min<DWORD>(w, DWORD(fmt.width));
    h = std::min<DWORD>(h, DWORD(fmt.height));
    // The source origin counts from the bottom-left of a bottom-up DIB.
    int sy = fmt.topDown ? ys : fmt.height - ys - int(h);
    POINT p = dc->toDevice(POINT{x, y});
    transfer(*dc, Span2{p.x, p.y, int(w), int(h)}, &s, Span2{xs, sy, int(w), int(h)}, SRCCOPY,
             COLORONCOLOR);
    bool rle = fmt.compression == BI_RLE8 || fmt.compression == BI_RLE4;
    return rle ? fmt.height
               : int(std::min<UINT>(lines,
                                    UINT(fmt.height) - std::min<UINT>(start, UINT(fmt.height))));
}

int StretchDIBits(HDC hdc, int x, int y, int w, int h, int xs, int ys, int ws, int hs,
                  const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop) {
    if (DcRecorder* rec = DcRecorder::of(hdc))
        return rec->dibits(x, y, w, h, xs, ys, ws, hs, bits, info, usage, rop) ? hs : 0;
    DeviceContext* dc = dcOf(hdc);
    if (!dc)
        return 0;
    DibFormat fmt;
    std::vector<uint32_t> image;
    if (!decodeForDevice(*dc, bits, info, usage, 0, ~0u, fmt, image))
        return 0;
    Source s = dibSource(*dc, fmt, image);
    int sy = fmt.topDown ? ys : fmt.height - ys - hs;
    Span2 d = deviceSpan(*dc, x, y, w, h);
    if (!transfer(*dc, d, &s, Span2{xs, sy, ws, hs}, rop, dc->state().stretchMode))
        return 0;
    return fmt.height;
}
